// The data of a new node (internal to kernel/data): written by the node
// allocation from a precomputed image of each type's data (ds_tables.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kernel/data/ds.h"

// The data of a new node of a type with defaults, precomputed: the fixed
// part as zero bytes and defaults, and one element of the variable part
// (uniform when all its bytes are alike, the usual case: zero or a fill
// character). A new node's data is the fixed image and n copies of the
// element image, the same bytes as zeroing and then filling.
struct DS__new_node_image {
    bool built = false;
    std::vector<unsigned char> fixed;
    std::vector<unsigned char> element;
    bool element_uniform = true;
};

// The image of each type code, built with the type table; a type whose
// variable part does not follow its fixed part has none (its filler runs).
extern std::array<DS__new_node_image, DS_type_table_size> DS__images;

// Writes the data of a new node of `type` with n variable elements: zero
// bytes, then the type's defaults when the table is built (the bytes the
// type's filler would give; a permanent node unchanged since the last mark
// is logged first, through the filler).
void DS__write_new_node_data(node* n, int type, int n_elements);

// Fills n bytes with one byte value; runs of 8 to 64 bytes (the usual new
// node) are stored a word at a time without a call, the last word
// overlapping the one before it.
inline void DS__fill_bytes(char* p, unsigned char byte, std::size_t n)
{
    if (n < 8 || n > 64) {
        std::memset(p, byte, n);
        return;
    }
    const std::uint64_t word = 0x0101010101010101ull * byte;
    char* const last = p + n - 8;
    for (; p < last; p += 8) std::memcpy(p, &word, 8);
    std::memcpy(last, &word, 8);
}

// Copies n bytes; runs of 8 to 64 bytes are copied a word at a time without
// a call, the last word overlapping the one before it.
inline void DS__copy_bytes(char* to, const unsigned char* from, std::size_t n)
{
    if (n < 8 || n > 64) {
        std::memcpy(to, from, n);
        return;
    }
    for (std::size_t k = 0; k + 8 < n; k += 8) std::memcpy(to + k, from + k, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
}

// `DS__write_new_node_data` for a caller that has the type's sizes at hand:
// `fixed` bytes of the fixed part and `variable` bytes of n elements. A
// caller that knows the node is temporary passes `temporary`: only a
// permanent node can need logging before its first write.
inline void DS__write_new_node_bytes(node* n, int type, int n_elements, std::size_t fixed, std::size_t variable,
                                     bool temporary = false)
{
    char* const data = reinterpret_cast<char*>(n);
    const DS_filler filler = DS_filler_table[type];
    if (filler == nullptr) {
        DS__fill_bytes(data, 0, fixed + variable);
        return;
    }
    const DS__new_node_image& image = DS__images[static_cast<std::size_t>(type)];
    if (!image.built || (!temporary && DS_header_kind(*DS_header_of(n)) == DS_kind_old)) {
        std::memset(data, 0, fixed + variable);
        filler(n, n_elements);
        return;
    }
    if (fixed > 0) DS__copy_bytes(data, image.fixed.data(), fixed);
    if (variable == 0) return;
    if (image.element_uniform) {
        DS__fill_bytes(data + fixed, image.element.front(), variable);
        return;
    }
    for (char* e = data + fixed; e < data + fixed + variable; e += image.element.size())
        std::memcpy(e, image.element.data(), image.element.size());
}
