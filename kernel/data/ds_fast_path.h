// The node store's fast paths (internal to kernel/data): the records of the
// storage allocator (ds_sa.cpp owns them and every slow path) with the
// allocator's inline fast paths, and the allocation of a new temporary node
// in one call (ds_tm.cpp).
//
// The node allocators that run at a high rate (temporary nodes, workspace
// blocks and marks in ds_tm.cpp, the free of a block in ds_node.cpp) take
// the allocator's fast paths inline: the pop of an exact small class and
// the free of a node-domain chunk. The chunk format and the classes are
// those ds_sa.cpp describes.
#pragma once

#include <bit>
#include <cstdint>

#include "kernel/data/ds.h"

inline constexpr int DS__small_classes = 64;

struct DS__link {
    DS__link* next;
    DS__link* previous;
};

struct DS__free_chunk : DS__link {
    std::uint32_t units;
};

struct DS__class_record : DS__link {
    int largest = 0;
    int demand = 0;
    int free_count = 0;
};

struct DS__domain {
    long long frees = 0;
    long long frees_at_merge = 0;
    long long units_freed = 0;
    long long units_freed_at_merge = 0;
    int misses = 0;
    int demand_counter = 0;
    std::uint32_t large_mask = 0;
    // Bit k: the list of small class k holds a chunk (as `large_mask` for the
    // large classes), so that a search for a donor reads only lists that
    // can serve.
    std::uint64_t small_mask = 0;
    DS__class_record classes[DS_size_classes];
};

// Domains 1 node, 2 workspace, 3 log (0 unused), and the domain the last
// entry point worked on.
extern DS__domain DS__domains[4];
extern int DS__current_domain;

// ---------------------------------------------------------------------------
// Chunk words
// ---------------------------------------------------------------------------

inline std::uint32_t& DS__previous_word(char* c) { return *reinterpret_cast<std::uint32_t*>(c - 8); }
inline std::uint32_t& DS__size_word(char* c) { return *reinterpret_cast<std::uint32_t*>(c - 4); }
inline std::uint32_t DS__previous_word(const char* c) { return *reinterpret_cast<const std::uint32_t*>(c - 8); }
inline std::uint32_t DS__size_word(const char* c) { return *reinterpret_cast<const std::uint32_t*>(c - 4); }
inline constexpr std::uint32_t DS__high_bit = 0x80000000u;
inline constexpr std::uint32_t DS__low_bits = 0x7FFFFFFFu;

inline int DS__units(const char* c) { return static_cast<int>(DS__size_word(c) & DS__low_bits); }
inline int DS__previous_units(const char* c) { return static_cast<int>(DS__previous_word(c) & DS__low_bits); }
inline bool DS__in_use(const char* c) { return (DS__size_word(c) & DS__high_bit) != 0; }
inline char* DS__next(char* c) { return c + 8LL * DS__units(c) + 8; }
inline char* DS__previous(char* c) { return c - 8 - 8LL * DS__previous_units(c); }

// Spare trailing bytes of an allocation and its length in bytes.
inline int DS__spare(const char* c)
{
    if (DS__previous_word(c) & DS__high_bit) return 0;
    return static_cast<unsigned char>(c[8LL * DS__units(c) - 1]);
}
inline long long DS__allocation_bytes(const char* c) { return 8LL * DS__units(c) - DS__spare(c); }

inline void DS__mark_in_use(char* c, long long bytes)
{
    const long long capacity = 8LL * DS__units(c);
    DS__size_word(c) |= DS__high_bit;
    if (capacity == bytes) {
        DS__previous_word(c) |= DS__high_bit;
    } else {
        DS__previous_word(c) &= DS__low_bits;
        c[capacity - 1] = static_cast<char>(capacity - bytes);
    }
}

inline int DS__class_of(long long units)
{
    if (units < DS__small_classes) return static_cast<int>(units);
    const int size_class =
        DS__small_classes - 1 + static_cast<int>(std::bit_width(static_cast<unsigned long long>(units / 64)));
    return size_class < DS_size_classes ? size_class : DS_size_classes - 1;
}

inline bool DS__list_empty(const DS__class_record& r) { return r.next == &r; }

// ---------------------------------------------------------------------------
// Slow paths (ds_sa.cpp)
// ---------------------------------------------------------------------------

// Every small class's demand and the demand counter become 2/3 of their
// value.
void DS__decay_counts(DS__domain& d);
// Frees a node-domain chunk with merging, the caller holding interrupts: a
// hunk left whole goes back unless kept.
void DS__free_and_merge(DS__domain& d, char* c);

// ---------------------------------------------------------------------------
// Fast paths
// ---------------------------------------------------------------------------

// Counts a chunk off the list of `size_class` and clears the class's bit
// when the list is left empty.
inline void DS__note_unlinked(DS__domain& d, int size_class)
{
    const bool empty = DS__list_empty(d.classes[size_class]);
    if (size_class < DS__small_classes) {
        --d.classes[size_class].free_count;
        if (empty) d.small_mask &= ~(std::uint64_t{1} << size_class);
    } else if (empty) {
        d.large_mask &= ~(1u << (size_class - DS__small_classes));
    }
}

inline void DS__unlink_free(DS__domain& d, char* c)
{
    auto* f = reinterpret_cast<DS__free_chunk*>(c);
    f->previous->next = f->next;
    f->next->previous = f->previous;
    const int size_class = DS__class_of(DS__units(c));
    DS__note_unlinked(d, size_class);
}

// The miss counter is never negative, so halving it is a shift.
inline void DS__halve_misses(DS__domain& d) { d.misses >>= 1; }

inline char* DS__take_first(DS__domain& d, int size_class, long long bytes)
{
    char* c = reinterpret_cast<char*>(d.classes[size_class].next);
    DS__unlink_free(d, c);
    DS__halve_misses(d);
    DS__mark_in_use(c, bytes);
    return c;
}

// `DS__SA_alloc` with its fast path inline: an exact small class counts its
// demand and pops the head of its list; anything else goes to
// `DS__SA_alloc_generic`.
inline char* DS__SA_fast_alloc(int domain, long long bytes, int thread)
{
    const long long units = (bytes + 7) / 8;
    if (units >= DS__small_classes)
        return DS__SA_alloc_generic(bytes, static_cast<int>(units), DS__class_of(units), domain, thread);
    DS__domain& d = DS__domains[domain];
    const int size_class = static_cast<int>(units);
    DS__class_record& r = d.classes[size_class];
    ++r.demand;
    if (++d.demand_counter > 4096) DS__decay_counts(d);
    if (!DS__list_empty(r)) return DS__take_first(d, size_class, bytes);
    return DS__SA_alloc_generic(bytes, size_class, size_class, domain, thread);
}

// `DS__SA_free_chunk` for a caller that already holds interrupts: the
// chunk merges with its free neighbours at once.
inline void DS__SA_free_node_chunk_held(char* chunk)
{
    DS__current_domain = DS_domain_node;
    DS__domain& d = DS__domains[DS_domain_node];
    ++d.frees;
    d.units_freed += DS__units(chunk);
    DS__free_and_merge(d, chunk);
}

// The tidy's thresholds: units and frees since the last merge pass, and
// the free hunks below which it always tidies.
inline constexpr long long DS__tidy_units = 40867;
inline constexpr long long DS__tidy_frees = 1000;
inline constexpr int DS__tidy_free_hunks = 4;

// Whether `DS__SA_tidy` has nothing to do for `d`: it has freed little since
// its last merge pass and enough hunks are free.
inline bool DS__SA_nothing_to_tidy(const DS__domain& d)
{
    return d.units_freed - d.units_freed_at_merge <= DS__tidy_units && d.frees - d.frees_at_merge <= DS__tidy_frees &&
           DS__HA_free_hunks() >= DS__tidy_free_hunks;
}


// `DS__SA_tidy` with its common answer inline.
inline void DS__SA_tidy_if_due(int domain, bool release_allowed)
{
    if (DS__SA_nothing_to_tidy(DS__domains[domain])) return;
    DS__SA_tidy(domain, release_allowed);
}

// ---------------------------------------------------------------------------
// A new temporary node in one call (ds_tm.cpp)
// ---------------------------------------------------------------------------

// A new temporary node of `type` with n variable elements, for a caller
// that has looked up the type's descriptor `d` (null for a code without a
// type) and its user-field bytes: the checked storage, the header and its
// place in the thread's chain of temporary data, then the data of a new node
// (zero bytes and the type's defaults). Null when the allocator found no
// memory (it has reported).
node* DS__tm_new_node(int type, int n, const DS_type_descriptor* d, long long user, int thread,
                      DS_node_header* place);
