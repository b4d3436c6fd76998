// DS_SA: the storage allocator, and DS_CP, its chunk layer. Hunks (ds_ha.cpp)
// are cut into chunks for three domains: 1 nodes, 2 workspace blocks and
// temporary marks, 3 rollback copies.
//
// A chunk is an 8-byte prefix and a data area of 8 x units bytes:
//   data - 8: bits 0-30 units of the previous chunk (0 for a hunk's first),
//             bit 31 this chunk's allocation fills its data area exactly;
//   data - 4: bits 0-30 this chunk's units, bit 31 in use.
// A hunk's chunk area ends in a sentinel prefix whose size is 0. When an
// allocation leaves spare bytes (1 to 7), the data area's last byte counts
// them. A free chunk holds its two list links and its units; on this target
// that needs three units, the smallest free chunk.
//
// The domain records, the chunk words and the fast paths (the pop of an
// exact small class, the free of a node-domain chunk) live in
// ds_fast_path.h, so that the node allocators take them inline; every slow
// path is here.
//
// Invariants:
// - every allocation of n bytes gets exactly ceil(n / 8) units;
// - each domain keeps 85 circular free lists: classes 0 to 63 hold chunks of
//   exactly that many units, classes 64 to 84 those of 64 x 2^(c - 64) units
//   upward; the free count of a small class matches its list;
// - node-domain chunks merge with free neighbours when freed, and a hunk
//   whose single chunk is free goes back to the free hunks unless kept;
//   workspace and log chunks go straight onto their lists and merge only in
//   bulk (`DS__SA_merge_domain`) or leave with their whole domain
//   (`DS__SA_release_domain`); a bulk merge walks only the hunks that had a
//   chunk freed to a list, or were taken, since it last walked them;
// - reserve mode is on from the first low-memory warning until 6 hunks are
//   free again;
// - bit k of a domain's large mask is set exactly when the list of class
//   64 + k is not empty, so the large search visits only classes that hold
//   chunks;

#include <bit>
#include <limits>
#include <cstring>

#include "kernel/data/ds.h"
#include "kernel/data/ds_fast_path.h"
#include "kernel/base/err.h"
#include "kernel/base/pth.h"

namespace {

constexpr int DS__min_free_units = 3;
// The miss counter stops here: only whether it is above 16 matters, and a
// long run of misses must not overflow it.
constexpr int DS__miss_ceiling = 1 << 20;

static_assert(sizeof(DS__free_chunk) <= 8 * DS__min_free_units);

}  // namespace

DS__domain DS__domains[4];
int DS__current_domain = 0;

namespace {

bool DS__reserve_mode = false;
bool DS__started = false;

const char* const DS__chunk_names[4] = {"", "node-chunk", "workspace-chunk", "logging-chunk"};

bool DS__is_sentinel(const char* c) { return DS__size_word(c) == 0; }

// Sets a chunk's units and the boundary word of the chunk after it.
void DS__set_units(char* c, int units)
{
    DS__size_word(c) = (DS__size_word(c) & DS__high_bit) | static_cast<std::uint32_t>(units);
    std::uint32_t& after = DS__previous_word(DS__next(c));
    after = (after & DS__high_bit) | static_cast<std::uint32_t>(units);
}

void DS__mark_free(char* c)
{
    DS__size_word(c) &= DS__low_bits;
    DS__previous_word(c) &= DS__low_bits;
}

void DS__init_domain(DS__domain& d)
{
    d = DS__domain{};
    for (DS__class_record& r : d.classes) r.next = r.previous = &r;
}

// Puts a free chunk at the head of its class list.
void DS__push_free(DS__domain& d, char* c)
{
    const int units = DS__units(c);
    const int size_class = DS__class_of(units);
    DS__class_record& r = d.classes[size_class];
    auto* f = reinterpret_cast<DS__free_chunk*>(c);
    f->units = static_cast<std::uint32_t>(units);
    f->previous = &r;
    f->next = r.next;
    r.next->previous = f;
    r.next = f;
    if (size_class < DS__small_classes) {
        ++r.free_count;
        d.small_mask |= std::uint64_t{1} << size_class;
        d.misses /= 2;
    } else {
        d.large_mask |= 1u << (size_class - DS__small_classes);
        if (r.largest < units) r.largest = units;
    }
}

// Puts `to` in the place `from` holds on its free list: the same list, the
// same neighbours. Used when a split or a merge leaves a chunk of the same
// class at the head of its list, which is where a push would put it.
void DS__replace_free(DS__domain& d, char* from, char* to, int units)
{
    auto* f = reinterpret_cast<DS__free_chunk*>(from);
    auto* t = reinterpret_cast<DS__free_chunk*>(to);
    DS__link* const next = f->next;
    DS__link* const previous = f->previous;
    t->next = next;
    t->previous = previous;
    t->units = static_cast<std::uint32_t>(units);
    previous->next = t;
    next->previous = t;
    const int size_class = DS__class_of(units);
    if (size_class >= DS__small_classes) {
        DS__class_record& r = d.classes[size_class];
        if (r.largest < units) r.largest = units;
    } else {
        d.misses /= 2;
    }
}

// Whether a free chunk of `units` heads the list of class `size_class`.
bool DS__heads_class(const DS__domain& d, const char* c, int size_class)
{
    return reinterpret_cast<const char*>(d.classes[size_class].next) == c;
}

// Takes a free chunk off its list and hands out its first `units`, putting
// the remainder (at least three units) back at the head of its list. A
// remainder of the class its chunk had, when that chunk headed the list,
// takes the chunk's place without leaving the list.
char* DS__split(DS__domain& d, char* c, int units, long long bytes)
{
    const int whole = DS__units(c);
    if (whole != units) {
        const int rest = whole - units - 1;
        const int size_class = DS__class_of(whole);
        char* remainder = c + 8LL * units + 8;
        const bool in_place = DS__class_of(rest) == size_class && DS__heads_class(d, c, size_class);
        if (!in_place) DS__unlink_free(d, c);
        DS__size_word(c) = static_cast<std::uint32_t>(units);
        DS__previous_word(remainder) = static_cast<std::uint32_t>(units);
        DS__size_word(remainder) = static_cast<std::uint32_t>(rest);
        DS__previous_word(remainder + 8LL * rest + 8) =
            (DS__previous_word(remainder + 8LL * rest + 8) & DS__high_bit) | static_cast<std::uint32_t>(rest);
        if (in_place) DS__replace_free(d, c, remainder, rest);
        else DS__push_free(d, remainder);
    } else {
        DS__unlink_free(d, c);
    }
    DS__mark_in_use(c, bytes);
    return c;
}

}  // namespace

void DS__decay_counts(DS__domain& d)
{
    for (int k = 0; k < DS__small_classes; ++k) d.classes[k].demand = d.classes[k].demand * 2 / 3;
    d.demand_counter = d.demand_counter * 2 / 3;
}

namespace {

DS_hunk* DS__hunk_of_area(char* area) { return reinterpret_cast<DS_hunk*>(area) - 1; }

// A hunk's first spare header byte: 1 once a chunk of it has gone to a free
// list unmerged (or the hunk is new) since the last merge pass walked it.
// A merge pass walks only such hunks: in any other hunk every free chunk
// already lies between chunks in use or the hunk's ends, as the last pass
// or a split left it.
std::uint8_t& DS__freed_since_merge(DS_hunk* h) { return h->unused[0]; }
char* DS__first_chunk(DS_hunk* h) { return DS__HA_area(h) + 8; }
char* DS__sentinel(DS_hunk* h) { return DS__HA_area(h) + h->size; }

// Formats a new hunk's area as one free chunk and its sentinel; returns it.
char* DS__CP_new_chunk(DS__domain& d, char* area, int size)
{
    char* c = area + 8;
    const int units = size / 8 - 2;
    DS__previous_word(c) = 0;
    DS__size_word(c) = static_cast<std::uint32_t>(units);
    char* sentinel = c + 8LL * units + 8;
    DS__previous_word(sentinel) = static_cast<std::uint32_t>(units);
    DS__size_word(sentinel) = 0;
    DS__freed_since_merge(DS__hunk_of_area(area)) = 1;
    DS__push_free(d, c);
    return c;
}

// Which domain's list a hunk is on, 0 for none of the three.
int DS__domain_of_hunk(const DS_hunk* target)
{
    for (int domain = 1; domain <= 3; ++domain)
        for (DS_hunk* h = DS__HA_first(domain); h != nullptr; h = h->next)
            if (h == target) return domain;
    return 0;
}

// Whether `c` is a chunk boundary of its hunk: inside the area, aligned,
// and its end lands on a prefix that repeats its size.
bool DS__boundary_ok(DS_hunk* h, const char* c)
{
    const char* area = DS__HA_area(h);
    if (c < area + 8 || c >= area + h->size || (c - area) % 8 != 0) return false;
    const long long units = DS__units(c);
    if (units <= 0) return false;
    const char* end = c + 8 * units + 8;
    if (end > area + h->size) return false;
    return DS__previous_units(end) == units;
}

char* DS__bad_chunks[128];
int DS__n_bad_chunks = 0;

void DS__record_bad(char* c)
{
    if (DS__n_bad_chunks < 128) DS__bad_chunks[DS__n_bad_chunks++] = c;
}

// Walks a hunk from the front and from the back; false when the boundary
// words disagree.
bool DS__walk_hunk(DS_hunk* h)
{
    char* c = DS__first_chunk(h);
    char* const sentinel = DS__sentinel(h);
    if (DS__previous_units(c) != 0) {
        DS__record_bad(c);
        return false;
    }
    while (c != sentinel) {
        const int units = DS__units(c);
        char* next = c + 8LL * units + 8;
        if (units <= 0 || next > sentinel || DS__previous_units(next) != units) {
            DS__record_bad(c);
            return false;
        }
        c = next;
    }
    if (!DS__is_sentinel(c)) {
        DS__record_bad(c);
        return false;
    }
    c = sentinel;
    char* const first = DS__first_chunk(h);
    while (c != first) {
        const int units = DS__previous_units(c);
        char* previous = c - 8 - 8LL * units;
        if (units <= 0 || previous < first || DS__units(previous) != units) {
            DS__record_bad(c);
            return false;
        }
        c = previous;
    }
    return true;
}

}  // namespace

int DS__chunk_units(const char* chunk) { return DS__units(chunk); }

int DS__chunk_spare(const char* chunk) { return DS__spare(chunk); }

bool DS__chunk_in_use(const char* chunk) { return DS__in_use(chunk); }

int DS__SA_class_of_units(long long units) { return DS__class_of(units); }

bool DS__SA_reserve_mode() { return DS__reserve_mode; }

bool DS__chunk_valid(const void* chunk)
{
    const char* c = static_cast<const char*>(chunk);
    DS_hunk* h = DS__HA_hunk_of(c);
    if (h == nullptr) return false;
    return DS__boundary_ok(h, c) && DS__in_use(c);
}

namespace {
bool DS__CP_started = false;
}  // namespace

// The hunk service's start and stop, with a started mark of its own: a
// start answers 1 also when the hunk module was already started.
int DS__CP_init(int action)
{
    if (action == 1) {
        if (DS__CP_started) return 2;
        if (DS__HA_init(1) == 3) return 3;
        DS__CP_started = true;
        return 1;
    }
    DS__HA_init(2);
    DS__CP_started = false;
    return 3;
}

int DS__SA_init(int action)
{
    if (action == 1) {
        if (DS__started) return 2;
        for (DS__domain& d : DS__domains) DS__init_domain(d);
        DS__reserve_mode = false;
        const int result = DS__CP_init(1);
        if (result == 3) return 3;
        DS__started = true;
        return 1;
    }
    DS__CP_init(2);
    for (DS__domain& d : DS__domains) DS__init_domain(d);
    DS__started = false;
    return 3;
}

char* DS__SA_alloc(int domain, long long bytes, int thread)
{
    return DS__SA_fast_alloc(domain, bytes, thread);
}

char* DS__SA_alloc_generic(long long bytes, int units, int size_class, int domain, int thread)
{
    DS__current_domain = domain;
    DS__domain& d = DS__domains[domain];
    if (units < DS__min_free_units) units = DS__min_free_units;

    // 1-2: the reserve watch.
    if (DS__HA_free_hunks() <= 3) {
        const bool reserve_on_entry = DS__reserve_mode;
        DS__SA_merge_domain(DS_domain_workspace, false, thread);
        DS__SA_merge_domain(DS_domain_log, false, thread);
        DS__current_domain = domain;
        int large_free = 0;
        for (int k = 71; k < DS_size_classes; ++k)
            for (DS__link* l = d.classes[k].next; l != &d.classes[k]; l = l->next) ++large_free;
        if (!(large_free > 1 || DS__HA_free_hunks() >= 16)) {
            bool warn = false;
            if (!DS__reserve_mode) {
                DS__reserve_mode = true;
                warn = true;
            } else if (domain == DS_domain_node && DS__HA_free_hunks() <= 2) {
                warn = true;
            }
            if (warn)
                ERR_report("DS", "DS_SA", "DS__SA_alloc_generic", ERR_deferred_exception,
                           DS_code_out_of_memory,
                           "DS ran out of memory (allocating $s of $d bytes)\nreserve_mode was $l on "
                           "entry; free_hunks now = $d",
                           DS__chunk_names[domain], static_cast<int>(bytes), reserve_on_entry,
                           DS__HA_free_hunks());
        }
    }
    if (DS__reserve_mode && DS__HA_free_hunks() >= 6) DS__reserve_mode = false;

    {
        int first_large = DS__small_classes;
        if (size_class < DS__small_classes) {
            // 3: an exact chunk.
            if (!DS__list_empty(d.classes[size_class])) return DS__take_first(d, size_class, bytes);
            // 4: split a donor of a small class.
            if (d.misses <= 16 && 2 * size_class + 1 < DS__small_classes) {
                // Donors in rising order, only the classes that hold chunks.
                for (std::uint64_t pending = d.small_mask >> (2 * size_class + 1) << (2 * size_class + 1);
                     pending != 0; pending &= pending - 1) {
                    const int donor = std::countr_zero(pending);
                    const DS__class_record& r = d.classes[donor];
                    const int rest = donor - units - 1;
                    const DS__class_record& t = d.classes[rest];
                    if (static_cast<long long>(t.demand + 1) * r.free_count >
                        static_cast<long long>(r.demand + 1) * t.free_count) {
                        char* c = DS__split(d, reinterpret_cast<char*>(r.next), units, bytes);
                        d.misses /= 2;
                        return c;
                    }
                }
            }
            if (d.misses < DS__miss_ceiling) ++d.misses;
        } else {
            first_large = size_class;
        }

        // 5: the large search, over the classes that hold chunks: a chunk
        // of exactly the units is taken at once; otherwise the last chunk of
        // the class with room for the request and a free remainder is split,
        // and the class's hint becomes the largest size its walk saw.
        for (std::uint32_t pending = d.large_mask >> (first_large - DS__small_classes)
                                     << (first_large - DS__small_classes);
             pending != 0; pending &= pending - 1) {
            DS__class_record& r = d.classes[DS__small_classes + std::countr_zero(pending)];
            if (r.largest < units) continue;
            int largest = 0;
            char* chosen = nullptr;
            for (DS__link* l = r.next; l != &r; l = l->next) {
                char* c = reinterpret_cast<char*>(l);
                const int have = DS__units(c);
                if (have == units) return DS__split(d, c, units, bytes);
                if (have >= units + 1 + DS__min_free_units) chosen = c;
                if (have > largest) largest = have;
            }
            r.largest = largest;
            if (chosen != nullptr) return DS__split(d, chosen, units, bytes);
        }
    }

    // 6: a new hunk; when none is to be had, merge the workspace and log
    // domains, whose emptied hunks go back only when merged, and try again.
    const long long room = 8LL * (units + 1 + DS__min_free_units) + 16;
    int size = 0;
    char* area = DS__HA_new_hunk(domain, room, &size);
    if (area == nullptr) {
        DS__SA_merge_domain(DS_domain_workspace, false, thread);
        DS__SA_merge_domain(DS_domain_log, false, thread);
        DS__current_domain = domain;
        area = DS__HA_new_hunk(domain, room, &size);
    }
    if (area == nullptr) {
        ERR_report("DS", "DS_SA", "DS__SA_alloc_generic", ERR_deferred_exception,
                   DS_code_out_of_memory,
                   "DS system ran out of virtual memory (allocating large chunk $s of $d bytes)",
                   DS__chunk_names[domain], static_cast<int>(bytes));
        return nullptr;
    }
    char* c = DS__CP_new_chunk(d, area, size);
    return DS__split(d, c, units, bytes);
}

char* DS__SA_alloc_at(char* address, long long bytes, int domain)
{
    DS__current_domain = domain;
    DS__domain& d = DS__domains[domain];
    DS_hunk* h = DS__HA_hunk_of(address);
    if (h == nullptr || DS__domain_of_hunk(h) != domain) return nullptr;
    const int units = static_cast<int>((bytes + 7) / 8);
    char* const sentinel = DS__sentinel(h);
    for (char* c = DS__first_chunk(h); c != sentinel; c = DS__next(c)) {
        char* next = DS__next(c);
        if (address < c || address >= next) continue;
        if (DS__in_use(c)) return nullptr;
        const long long front = (address - c) / 8;  // units before the address's prefix
        const long long back = (next - address) / 8 - 1 - units;
        if ((address - c) % 8 != 0 || back < 0 || (front != 0 && front - 1 < DS__min_free_units) ||
            (back != 0 && back - 1 < DS__min_free_units))
            return nullptr;
        ERR_hold_scope hold;
        DS__unlink_free(d, c);
        if (front != 0) {
            // c keeps the units before the address's prefix.
            const int front_units = static_cast<int>(front - 1);
            const int rest_units = static_cast<int>((next - address) / 8 - 1);
            DS__size_word(c) = static_cast<std::uint32_t>(front_units);
            DS__previous_word(address) = static_cast<std::uint32_t>(front_units);
            DS__size_word(address) = static_cast<std::uint32_t>(rest_units);
            DS__set_units(address, rest_units);
            DS__push_free(d, c);
        }
        // The chunk now starts at the address; cut its tail off.
        const int whole = DS__units(address);
        if (whole != units) {
            DS__size_word(address) = static_cast<std::uint32_t>(units);
            char* rest = address + 8LL * units + 8;
            DS__previous_word(rest) = static_cast<std::uint32_t>(units);
            DS__size_word(rest) = 0;
            DS__set_units(rest, whole - units - 1);
            DS__push_free(d, rest);
        }
        DS__mark_in_use(address, bytes);
        return address;
    }
    return nullptr;
}

void DS__SA_free_chunk(char* chunk, int thread)
{
    ERR_hold_scope hold;
    DS__SA_free_node_chunk_held(chunk);
}

void DS__free_and_merge(DS__domain& d, char* c)
{
    DS__mark_free(c);
    // The free neighbour whose list place the merged chunk may take.
    char* listed = nullptr;
    if (DS__previous_units(c) != 0) {
        char* before = DS__previous(c);
        if (!DS__in_use(before)) {
            listed = before;
            DS__set_units(before, DS__units(before) + 1 + DS__units(c));
            c = before;
        }
    }
    char* after = DS__next(c);
    if (!DS__is_sentinel(after) && !DS__in_use(after)) {
        if (listed == nullptr) {
            listed = after;
        } else {
            DS__unlink_free(d, after);
        }
        DS__set_units(c, DS__units(c) + 1 + DS__units(after));
    }
    const int units = DS__units(c);
    if (listed != nullptr) {
        // The neighbour's list still knows it by its old size.
        const int listed_units = static_cast<int>(reinterpret_cast<DS__free_chunk*>(listed)->units);
        const int size_class = DS__class_of(listed_units);
        const bool whole_hunk = DS__previous_units(c) == 0 && DS__is_sentinel(DS__next(c));
        if (!whole_hunk && DS__class_of(units) == size_class && DS__heads_class(d, listed, size_class)) {
            DS__replace_free(d, listed, c, units);
            return;
        }
        // The listed neighbour leaves its list under its old size.
        auto* f = reinterpret_cast<DS__free_chunk*>(listed);
        f->previous->next = f->next;
        f->next->previous = f->previous;
        DS__note_unlinked(d, size_class);
    }
    if (DS__previous_units(c) == 0 && DS__is_sentinel(DS__next(c))) {
        DS_hunk* h = DS__hunk_of_area(c - 8);
        if (h->keep != 1) {
            DS__HA_free_hunk(c - 8, DS_domain_node);
            return;
        }
    }
    DS__push_free(d, c);
}


void DS__SA_free_to_list(int domain, char* chunk)
{
    DS__domain& d = DS__domains[domain];
    ++d.frees;
    d.units_freed += DS__units(chunk);
    DS__mark_free(chunk);
    DS__push_free(d, chunk);
    if (DS_hunk* h = DS__HA_hunk_of(chunk)) DS__freed_since_merge(h) = 1;
}

bool DS__SA_merge_domain(int domain, bool force, int thread)
{
    DS__current_domain = domain;
    DS__domain& d = DS__domains[domain];
    const long long frees = d.frees - d.frees_at_merge;
    const long long units = d.units_freed - d.units_freed_at_merge;
    if (force) {
        if (frees <= 0) return false;
    } else {
        const int free_hunks = DS__HA_free_hunks();
        const long long frees_bound = free_hunks <= 1 ? 10 : free_hunks == 2 ? 100 : 1000;
        const long long units_bound = free_hunks <= 1 ? 10216 : free_hunks == 2 ? 20433 : 40867;
        if (frees <= frees_bound && units <= units_bound) return false;
    }
    d.frees_at_merge = d.frees;
    d.units_freed_at_merge = d.units_freed;
    for (DS_hunk* h = DS__HA_first(domain); h != nullptr;) {
        DS_hunk* const next_hunk = h->next;
        if (DS__freed_since_merge(h) == 0) {
            h = next_hunk;
            continue;
        }
        DS__freed_since_merge(h) = 0;
        char* const sentinel = DS__sentinel(h);
        for (char* c = DS__first_chunk(h); c != sentinel; c = DS__next(c)) {
            if (DS__in_use(c)) continue;
            ERR_hold_scope hold;
            char* after = DS__next(c);
            if (after != sentinel && !DS__in_use(after)) {
                DS__unlink_free(d, c);
                while (after != sentinel && !DS__in_use(after)) {
                    DS__unlink_free(d, after);
                    DS__set_units(c, DS__units(c) + 1 + DS__units(after));
                    after = DS__next(c);
                }
                DS__push_free(d, c);
            }
            if (c == DS__first_chunk(h) && DS__next(c) == sentinel) {
                DS__unlink_free(d, c);
                DS__HA_free_hunk(DS__HA_area(h), domain);
                break;
            }
        }
        h = next_hunk;
    }
    return true;
}

namespace {

// Counts the free chunks of `domain` and their units until the count
// passes `max_chunks` chunks or `max_units` units; false when it stopped
// there. After a large call the lists hold many thousands of chunks, spread
// through memory: a caller that asks only whether a bound is passed need not
// read them all.
bool DS__count_free(int domain, long long max_chunks, long long max_units, long long* chunks, long long* units)
{
    *chunks = *units = 0;
    const DS__domain& d = DS__domains[domain];
    for (const DS__class_record& r : d.classes)
        for (const DS__link* l = r.next; l != &r; l = l->next) {
            *units += static_cast<const DS__free_chunk*>(l)->units;
            if (++*chunks > max_chunks || *units > max_units) return false;
        }
    return true;
}

}  // namespace

void DS__SA_domain_free(int domain, long long* chunks, long long* units)
{
    constexpr long long no_bound = std::numeric_limits<long long>::max();
    DS__count_free(domain, no_bound, no_bound, chunks, units);
}

void DS__SA_tidy(int domain, bool release_allowed)
{
    DS__current_domain = domain;
    DS__domain& d = DS__domains[domain];
    if (DS__SA_nothing_to_tidy(d)) return;
    const long long units = d.units_freed - d.units_freed_at_merge;
    const long long frees = d.frees - d.frees_at_merge;
    if (units > DS__tidy_units || (frees > DS__tidy_frees && DS__HA_free_hunks() >= DS__tidy_free_hunks)) {
        long long chunks = 0, free_units = 0;
        if (DS__count_free(domain, DS__tidy_frees, DS__tidy_units, &chunks, &free_units)) return;
    }
    if (release_allowed) DS__SA_release_domain(domain);
    else DS__SA_merge_domain(domain, true, PTH_self());
}

void DS__SA_release_domain(int domain)
{
    ERR_hold_scope hold;
    while (DS_hunk* h = DS__HA_first(domain)) DS__HA_free_hunk(DS__HA_area(h), domain);
    DS__init_domain(DS__domains[domain]);
}

char* DS__SA_next_chunk(char* chunk, int d1, int d2, int d3)
{
    const int order[3] = {d1, d2, d3};
    int index = 0;
    DS_hunk* h = nullptr;
    char* c = chunk;
    bool need_hunk = true;
    if (chunk != nullptr) {
        h = DS__HA_hunk_of(chunk);
        if (h == nullptr) return nullptr;
        const int domain = DS__domain_of_hunk(h);
        while (index < 3 && order[index] != domain) ++index;
        if (index == 3) return nullptr;
        need_hunk = false;
    } else if (order[0] == 0) {
        return nullptr;
    }
    for (;;) {
        if (!need_hunk && DS__previous_units(c) != 0) {
            c = DS__previous(c);
        } else {
            h = need_hunk ? DS__HA_first(order[index]) : h->next;
            need_hunk = false;
            while (h == nullptr) {
                if (++index >= 3 || order[index] == 0) return nullptr;
                h = DS__HA_first(order[index]);
            }
            c = DS__previous(DS__sentinel(h));
        }
        if (DS__in_use(c)) return c;
    }
}

void DS__SA_memory_usage(long long* bytes_used, long long* count_used, long long* free_chunks,
                         long long* free_bytes, long long* total_bytes)
{
    *bytes_used = *count_used = *free_chunks = *free_bytes = 0;
    for (char* c = DS__SA_next_chunk(nullptr, 1, 2, 3); c != nullptr;
         c = DS__SA_next_chunk(c, 1, 2, 3)) {
        *bytes_used += DS__chunk_bytes(c);
        ++*count_used;
    }
    for (int domain = 1; domain <= 3; ++domain) {
        long long chunks = 0, units = 0;
        DS__SA_domain_free(domain, &chunks, &units);
        *free_chunks += chunks;
        *free_bytes += 8 * units;
    }
    *total_bytes = DS__HA_obtained_bytes();
    *free_bytes += DS__HA_free_bytes();
}

bool DS__CP_check()
{
    DS__n_bad_chunks = 0;
    if (!DS__HA_check()) {
        ERR_report("DS", "DS_CP", "DS__CP_check", ERR_mild_internal, 0, "hunk structure is corrupt");
        return false;
    }
    for (int domain = 1; domain <= 3; ++domain)
        for (DS_hunk* h = DS__HA_first(domain); h != nullptr; h = h->next) DS__walk_hunk(h);
    return DS__n_bad_chunks == 0;
}

int DS__CP_bad_chunks(char** out, int capacity)
{
    const int n = DS__n_bad_chunks < capacity ? DS__n_bad_chunks : capacity;
    for (int k = 0; k < n; ++k) out[k] = DS__bad_chunks[k];
    return DS__n_bad_chunks;
}

bool DS__SA_check()
{
    if (!DS__CP_check()) return false;
    for (int domain = 1; domain <= 3; ++domain) {
        DS__domain& d = DS__domains[domain];
        for (int k = 0; k < DS_size_classes; ++k) {
            DS__class_record& r = d.classes[k];
            DS__link* before = &r;
            for (DS__link* l = r.next; l != &r; before = l, l = l->next) {
                char* c = reinterpret_cast<char*>(l);
                DS_hunk* h = DS__HA_hunk_of(c);
                if (h == nullptr || DS__domain_of_hunk(h) != domain || !DS__boundary_ok(h, c)) {
                    ERR_report("DS", "DS_SA", "DS__SA_check", ERR_mild_internal, 0,
                               "bad chunk $p in ring index $d in $ds_domain\nprevious chunk in list was $p",
                               c, k, domain, before);
                    return false;
                }
                if (l->previous != before) {
                    ERR_report("DS", "DS_SA", "DS__SA_check", ERR_mild_internal, 0,
                               "inconsistent link from chunk $p to $p\nin ring index $d of $ds_domain", c,
                               before, k, domain);
                    return false;
                }
                if (DS__in_use(c)) {
                    ERR_report("DS", "DS_SA", "DS__SA_check", ERR_mild_internal, 0,
                               "chunk $p in ring index $d not marked as free: $ds_domain", c, k, domain);
                    return false;
                }
                const int units = DS__units(c);
                if (units < DS__min_free_units || DS__class_of(units) != k) {
                    ERR_report("DS", "DS_SA", "DS__SA_check", ERR_mild_internal, 0,
                               "chunk $p in ring index $d has bad size $d: $ds_domain", c, k, units,
                               domain);
                    return false;
                }
                const int stored = static_cast<int>(static_cast<DS__free_chunk*>(l)->units);
                if (stored != units) {
                    ERR_report("DS", "DS_SA", "DS__SA_check", ERR_mild_internal, 0,
                               "free chunk $p in ring index $d in $ds_domain:\nfree-size ($d) does not "
                               "match chunk-size ($d)",
                               c, k, domain, stored, units);
                    return false;
                }
            }
            if (k < DS__small_classes && ((d.small_mask >> k) & 1) != (DS__list_empty(r) ? 0u : 1u)) {
                ERR_report("DS", "DS_SA", "DS__SA_check", ERR_mild_internal, 0,
                           "ring index $d of $ds_domain: its bit of the classes holding chunks is wrong", k,
                           domain);
                return false;
            }
        }
    }
    return true;
}

bool DS_tidy_memory()
{
    const long long before = DS__domains[DS_domain_workspace].frees_at_merge +
                             DS__domains[DS_domain_log].frees_at_merge;
    DS__SA_tidy(DS_domain_workspace, false);
    DS__SA_tidy(DS_domain_log, false);
    return DS__domains[DS_domain_workspace].frees_at_merge + DS__domains[DS_domain_log].frees_at_merge !=
           before;
}

// ---------------------------------------------------------------------------
// Diagnosis of addresses for the print escapes (ds_debug.cpp)
// ---------------------------------------------------------------------------

bool DS__SA_plausible_address(const void* header)
{
    const auto value = reinterpret_cast<std::uintptr_t>(header);
    return value % 8 == 0 && DS__HA_in_span(header);
}

DS_hunk_walk DS__CP_walk_hunk(DS_hunk* h)
{
    DS_hunk_walk walk;
    const int before = DS__n_bad_chunks;
    if (DS__walk_hunk(h)) return walk;
    walk.sound = false;
    walk.first_bad = DS__n_bad_chunks > before ? DS__bad_chunks[DS__n_bad_chunks - 1] : DS__first_chunk(h);
    DS__n_bad_chunks = before;
    // The fence is the last boundary word the walk could trust: the prefix
    // of the first bad chunk.
    walk.fence = walk.first_bad - 8;
    walk.from_start = walk.first_bad == DS__first_chunk(h);
    return walk;
}

char* DS__CP_chunk_at(DS_hunk* h, const void* address, bool* in_prefix)
{
    const char* a = static_cast<const char*>(address);
    *in_prefix = false;
    char* c = DS__first_chunk(h);
    char* const sentinel = DS__sentinel(h);
    // Every step moves forward inside the hunk, so the walk ends.
    while (c < sentinel) {
        if (a >= c - 8 && a < c) {
            *in_prefix = true;
            return c;
        }
        const int units = DS__units(c);
        char* next = c + 8LL * units + 8;
        if (units <= 0 || next > sentinel) return nullptr;
        if (a >= c && a < c + 8LL * units) return c;
        c = next;
    }
    if (a >= sentinel - 8 && a < sentinel) {
        *in_prefix = true;
        return sentinel;
    }
    return nullptr;
}

bool DS__CP_is_boundary(const void* chunk)
{
    const char* c = static_cast<const char*>(chunk);
    DS_hunk* h = DS__HA_hunk_of(c);
    return h != nullptr && DS__boundary_ok(h, c);
}
