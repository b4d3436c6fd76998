// Index tables and field defaults of transmit streams.
//
// The receive index table maps a stream's node indices to tags: a root of
// 4096 block references over blocks of 8192 tags, a block made (cleared) on
// the first index that falls in it. The key table maps tags to indices: a
// root of 1024 references to blocks of 1024 references to blocks of 256
// indices, made on first use. Invariants:
//  - every index held lies in 0 to 0x1FFFFFF and every tag in 0 to
//    0x0FFFFFFF, whatever a file or a delta says: values outside are
//    refused before they address a block;
//  - slot 0 of the receive table holds tag 0, so index 0 names no node;
//  - the highest index of either table is the largest index it holds;
//  - the receive table also lists the indices it holds, so that walks over
//    the records of a stream cost what the stream holds, not its highest
//    index.
// All blocks are temporary blocks of the frame current when the table is
// made; freeing a table frees them all.
#include "kernel/transfer/ds.h"

#include "kernel/data/ds.h"
#include "kernel/base/err.h"
#include "kernel/base/null_values.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr const char* module_name = "DS";
constexpr const char* file_label = "DS_INDEX";

constexpr int index_blocks = 4096;
constexpr int index_block_size = 8192;
constexpr int key_level_size = 1024;
constexpr int key_leaf_size = 256;
constexpr int highest_tag = 0x0FFFFFFF;

// DS_alloc hands its blocks over cleared.
void* cleared_block(int bytes) { return DS_alloc(bytes, 2, nullptr); }

}  // namespace

struct DS_index_table {
    int highest;
    int* blocks[index_blocks];
    int* entered;  // the indices held, in the order entered until sorted
    int n_entered;
    int entered_capacity;
    bool entered_sorted;
};

struct DS_key_table {
    int highest;
    int** levels[key_level_size];
};

// ---------------------------------------------------------------------------
// Receive index table

DS_index_table* DS__new_index_table()
{
    auto* table = static_cast<DS_index_table*>(cleared_block(static_cast<int>(sizeof(DS_index_table))));
    table->entered_sorted = true;
    table->blocks[0] = static_cast<int*>(cleared_block(index_block_size * static_cast<int>(sizeof(int))));
    return table;
}

bool DS__set_tag_of_index(DS_xmt_index index, int tag, DS_index_table* table)
{
    if (index < 0 || index >= DS_xmt_index_limit)
        ERR_report(module_name, file_label, "DS__set_tag_of_index", ERR_exception, DS_code_corrupt,
                   "Too many nodes for receive (>= $d)", DS_xmt_index_limit);
    int*& block = table->blocks[index / index_block_size];
    if (block == nullptr)
        block = static_cast<int*>(cleared_block(index_block_size * static_cast<int>(sizeof(int))));
    if (index > table->highest) table->highest = index;
    int& slot = block[index % index_block_size];
    if (slot != 0) {
        ERR_report(module_name, file_label, "DS__set_tag_of_index", ERR_warning, DS_code_corrupt,
                   "Index $d already used by $tag", index, slot);
        return false;
    }
    slot = tag;
    if (table->n_entered == table->entered_capacity) {
        const int capacity = table->entered_capacity == 0 ? 1024 : 2 * table->entered_capacity;
        auto* grown = static_cast<int*>(DS_alloc(capacity * static_cast<int>(sizeof(int)), 2, nullptr));
        if (table->entered != nullptr) {
            std::memcpy(grown, table->entered, static_cast<std::size_t>(table->n_entered) * sizeof(int));
            DS_free(table->entered);
        }
        table->entered = grown;
        table->entered_capacity = capacity;
    }
    if (table->n_entered > 0 && index < table->entered[table->n_entered - 1]) table->entered_sorted = false;
    table->entered[table->n_entered++] = index;
    return true;
}

namespace {

// Puts the entered indices in order. Indices lying close together (the
// usual stream, written nearly in order) are ordered through a bit per index
// of their span, in time linear in their count; a sparse or repeated set is
// sorted.
void order_entered(DS_index_table* table)
{
    int* const first = table->entered;
    int* const last = table->entered + table->n_entered;
    const auto [low, high] = std::minmax_element(first, last);
    const auto span = static_cast<std::size_t>(*high - *low) + 1;
    const auto count = static_cast<std::size_t>(table->n_entered);
    if (span <= 4 * count + 8192) {
        const int base = *low;
        std::vector<std::uint64_t> bits((span + 63) / 64, 0);
        bool repeated = false;
        for (const int* i = first; i != last; ++i) {
            const auto at = static_cast<std::size_t>(*i - base);
            std::uint64_t& word = bits[at >> 6];
            const std::uint64_t bit = std::uint64_t{1} << (at & 63);
            repeated = repeated || (word & bit) != 0;
            word |= bit;
        }
        if (!repeated) {
            int* out = first;
            for (std::size_t w = 0; w < bits.size(); ++w)
                for (std::uint64_t word = bits[w]; word != 0; word &= word - 1)
                    *out++ = base + static_cast<int>(64 * w) + std::countr_zero(word);
            return;
        }
    }
    std::sort(first, last);
}

}  // namespace

std::span<const int> DS__entered_indices(DS_index_table* table)
{
    if (!table->entered_sorted) {
        order_entered(table);
        table->entered_sorted = true;
    }
    return {table->entered, static_cast<std::size_t>(table->n_entered)};
}

int DS__tag_of_index(DS_xmt_index index, const DS_index_table* table)
{
    if (index < 0 || index >= DS_xmt_index_limit)
        ERR_report(module_name, file_label, "DS__tag_of_index", ERR_exception, DS_code_corrupt,
                   "corrupt pointer-index $d encountered", index);
    const int* block = table->blocks[index / index_block_size];
    return block == nullptr ? 0 : block[index % index_block_size];
}

int DS__highest_index(const DS_index_table* table) { return table->highest; }

int DS__load_index_table(DS_index_table* table, node* int_values)
{
    const int n = DS_variable_length(int_values);
    const auto* values = reinterpret_cast<const INT_VALUES_s*>(int_values)->values;
    for (int k = 1; k <= n; ++k) DS__set_tag_of_index(k, values[k - 1], table);
    return n;
}

node* DS__convert_index_to_tag_table(const DS_index_table* table)
{
    const int n = table->highest;
    node* result = DS_alloc_node(INT_VALUES_nt, n, DS_permanent, nullptr);
    auto* values = reinterpret_cast<INT_VALUES_s*>(result)->values;
    DS_log_if_old(result);
    std::memset(values, 0, static_cast<std::size_t>(n) * sizeof(int));
    for (int k = 0; k < table->n_entered; ++k) {
        const int index = table->entered[k];
        if (index >= 1) values[index - 1] = DS__tag_of_index(index, table);
    }
    return result;
}

void DS__free_index_table(DS_index_table* table, bool clear_indices)
{
    if (table == nullptr) return;
    for (int*& block : table->blocks) {
        if (block == nullptr) continue;
        if (clear_indices)
            for (int i = 0; i < index_block_size; ++i) {
                node* n = block[i] != 0 ? DS_node_of_tag(block[i]) : nullptr;
                if (n != nullptr && DS__eph_byte(*DS__header_of(n)) == 0) DS__header_of(n)->ring = nullptr;
            }
        DS_free(block);
        block = nullptr;
    }
    if (table->entered != nullptr) DS_free(table->entered);
    DS_free(table);
}

// ---------------------------------------------------------------------------
// Key table

namespace {

void check_tag(int tag, const char* routine)
{
    if (tag < 0 || tag > highest_tag)
        ERR_report(module_name, file_label, routine, ERR_exception, DS_code_corrupt,
                   "corrupt tag $d encountered", tag);
}

// The slot of a tag, made on demand.
DS_xmt_index& key_slot(int tag, DS_key_table* table)
{
    int**& level = table->levels[tag >> 18];
    if (level == nullptr)
        level = static_cast<int**>(cleared_block(key_level_size * static_cast<int>(sizeof(int*))));
    int*& leaf = level[(tag >> 8) & (key_level_size - 1)];
    if (leaf == nullptr) leaf = static_cast<int*>(cleared_block(key_leaf_size * static_cast<int>(sizeof(int))));
    return leaf[tag & (key_leaf_size - 1)];
}

}  // namespace

DS_key_table* DS__make_key_table()
{
    return static_cast<DS_key_table*>(cleared_block(static_cast<int>(sizeof(DS_key_table))));
}

void DS__free_key_table(DS_key_table* table)
{
    if (table == nullptr) return;
    for (int**& level : table->levels) {
        if (level == nullptr) continue;
        for (int i = 0; i < key_level_size; ++i)
            if (level[i] != nullptr) DS_free(level[i]);
        DS_free(level);
        level = nullptr;
    }
    DS_free(table);
}

void DS__record_key_index(int tag, DS_xmt_index index, DS_key_table* table)
{
    check_tag(tag, "DS__record_key_index");
    if (tag == 0 || index <= 0 || index >= DS_xmt_index_limit) return;
    DS_xmt_index& slot = key_slot(tag, table);
    if (slot != 0 && slot != index) return;
    slot = index;
    if (index > table->highest) table->highest = index;
}

DS_xmt_index DS__key_index_of_tag(int tag, DS_key_table* table)
{
    check_tag(tag, "DS__key_index_of_tag");
    if (tag == 0) return 0;
    DS_xmt_index& slot = key_slot(tag, table);
    if (slot != 0) return slot;
    if (table->highest + 1 >= DS_xmt_index_limit)
        ERR_report(module_name, file_label, "DS__key_index_of_tag", ERR_exception, DS_code_internal,
                   "Too many nodes to save");
    slot = ++table->highest;
    return slot;
}

int DS__key_table_highest(const DS_key_table* table) { return table->highest; }

// ---------------------------------------------------------------------------
// Field defaults

namespace {

struct defaults {
    double box[6];
    char character;
    int integer;
    double real;
    double hvec[11];
    double interval[2];
    bool logical;
    short shortint;
    void* pointer;
    unsigned char byte;
    double vector[3];
};

const defaults& the_defaults()
{
    static const defaults values = [] {
        defaults d{};
        for (double& x : d.box) x = NULL_DOUBLE;
        d.character = '?';
        d.real = NULL_DOUBLE;
        for (int i = 0; i < 10; ++i) d.hvec[i] = NULL_DOUBLE;
        d.hvec[10] = 0.0;
        d.interval[0] = d.interval[1] = NULL_DOUBLE;
        for (double& x : d.vector) x = NULL_DOUBLE;
        return d;
    }();
    return values;
}

}  // namespace

const void* DS__default_for_datatype(int* size, char letter)
{
    const defaults& d = the_defaults();
    switch (letter) {
    case 'b': *size = 48; return d.box;
    case 'c': *size = 1; return &d.character;
    case 'd': *size = 4; return &d.integer;
    case 'f': *size = 8; return &d.real;
    case 'h': *size = 88; return d.hvec;
    case 'i': *size = 16; return d.interval;
    case 'l': *size = 1; return &d.logical;
    case 'n': *size = 2; return &d.shortint;
    case 'p':
    case 'q': *size = static_cast<int>(sizeof(void*)); return &d.pointer;
    case 't': *size = 4; return &d.integer;
    case 'u': *size = 1; return &d.byte;
    case 'v': *size = 24; return d.vector;
    default: {
        const char text[2] = {letter, '\0'};
        ERR_report(module_name, file_label, "DS__default_for_datatype", ERR_severe, 0, "unknown datatype $s",
                   text);
        *size = 0;
        return nullptr;
    }
    }
}

const void* DS__default_for_missing_field(int* element_count, int* repeat_count, int* size,
                                          int modeller_version, int schema_version,
                                          char type_character, const char* field_name,
                                          char letter, int n_elements)
{
    static const int block_length = 20;
    static const unsigned char check = 85;
    *element_count = 1;
    *repeat_count = 1;
    if (std::strcmp(field_name, "block_length") == 0 && type_character == 'F' &&
        modeller_version <= 100 && schema_version <= 1000) {
        *size = 4;
        return &block_length;
    }
    if (std::strcmp(field_name, "check") == 0 && type_character == '<' &&
        (modeller_version < 400000 || schema_version <= 4032)) {
        *size = 1;
        return &check;
    }
    *repeat_count = n_elements > 1 ? n_elements : 1;
    return DS__default_for_datatype(size, letter);
}
