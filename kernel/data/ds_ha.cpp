// DS_HA: memory hunks. All node-store memory comes from the frustrum in hunks
// of at least 130752 usable bytes; the storage allocator (ds_sa.cpp) cuts
// them into chunks.
//
// A hunk is on exactly one list: 0 the free hunks (newest first), 1 to 3 the
// hunks of the node, workspace and log domains. Invariants:
// - every hunk's tail guard repeats its usable size;
// - the free count and free bytes match list 0, the active count lists 1-3;
// - every hunk lies between the lowest and highest hunk addresses;
// - the active hunks (lists 1-3) are also held in one array sorted by
//   address, so that the hunk of an address is found by binary search;
// - a reserve of free hunks is kept: after start and after each hunk taken,
//   standard hunks are taken from the frustrum until 4 are free;
// - trimming gives free hunks back to the frustrum only above 16 of them,
//   never leaving fewer than 4.
//
// States: stopped --DS__HA_init(1)--> started --DS__HA_init(2)--> stopped
// (every hunk back to the frustrum).

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <vector>

#include "kernel/data/ds.h"
#include "kernel/base/err.h"
#include "frustrum/fru.h"

namespace {

constexpr int DS__reserve_hunks = 4;
constexpr long long DS__standard_alloc = DS_standard_hunk_size + DS_hunk_overhead;

struct DS__hunk_list {
    DS_hunk* head = nullptr;
};

bool DS__started = false;
DS__hunk_list DS__lists[4];
int DS__n_free = 0;
long long DS__free_bytes_total = 0;
int DS__n_active = 0;
long long DS__obtained = 0;
long long DS__peak = 0;
bool DS__from_frustrum = false;
bool DS__frustrum_allowed = true;
const char* DS__low = nullptr;
const char* DS__high = nullptr;
int DS__align = 8;
std::vector<DS_hunk*> DS__active_by_address;

// Lookups by address come in runs within one hunk, so each thread keeps the
// hunk it found last, valid while no hunk has left the index since (the
// count of departures is its check).
std::atomic<unsigned> DS__index_departures{0};
struct DS__found_hunk {
    DS_hunk* hunk = nullptr;
    unsigned departures = 0;
};
thread_local DS__found_hunk DS__last_found;

void DS__index_insert(DS_hunk* h)
{
    DS__active_by_address.insert(
        std::upper_bound(DS__active_by_address.begin(), DS__active_by_address.end(), h, std::less<DS_hunk*>()), h);
}

void DS__index_erase(DS_hunk* h)
{
    const auto at = std::lower_bound(DS__active_by_address.begin(), DS__active_by_address.end(), h, std::less<DS_hunk*>());
    if (at != DS__active_by_address.end() && *at == h) DS__active_by_address.erase(at);
    DS__index_departures.fetch_add(1, std::memory_order_relaxed);
}

void DS__index_clear()
{
    DS__active_by_address.clear();
    DS__index_departures.fetch_add(1, std::memory_order_relaxed);
}

std::uint32_t& DS__tail_guard(DS_hunk* h)
{
    return *reinterpret_cast<std::uint32_t*>(DS__HA_area(h) + h->size);
}

void DS__unlink(DS_hunk* h, int list)
{
    if (h->previous) h->previous->next = h->next;
    else DS__lists[list].head = h->next;
    if (h->next) h->next->previous = h->previous;
    h->next = h->previous = nullptr;
}

void DS__push(DS_hunk* h, int list)
{
    h->previous = nullptr;
    h->next = DS__lists[list].head;
    if (h->next) h->next->previous = h;
    DS__lists[list].head = h;
}

DS_hunk* DS__alloc_virtual_memory(long long size)
{
    if (!DS__frustrum_allowed || size > 0x7FFFFFFF) return nullptr;
    const int bytes = static_cast<int>(size);
    void* memory = nullptr;
    int status = 0;
    FMALLO(&bytes, &memory, &status);
    if (status == FRU_status_no_memory) return nullptr;
    if (status != 0 || memory == nullptr) {
        ERR_report("DS", "DS_HA", "alloc_virtual_memory", ERR_mild_internal, 0,
                   "Unexpected error $d from FMALLO", status);
        return nullptr;
    }
    DS__from_frustrum = true;
    const char* start = static_cast<const char*>(memory);
    if (DS__low == nullptr || start < DS__low) DS__low = start;
    if (DS__high == nullptr || start + size > DS__high) DS__high = start + size;
    DS__obtained += size;
    if (DS__obtained > DS__peak) DS__peak = DS__obtained;
    const int misalign = static_cast<int>(reinterpret_cast<std::uintptr_t>(memory) % 8);
    if (misalign != 0 && misalign < DS__align) DS__align = misalign;
    return static_cast<DS_hunk*>(memory);
}

// Gives a hunk back to the frustrum; false when the frustrum refused.
bool DS__free_virtual_memory(DS_hunk* h, const char* message)
{
    UTL_memory_event(UTL_memory_reorganised);
    const int bytes = static_cast<int>(h->size) + DS_hunk_overhead;
    void* memory = h;
    int status = 0;
    const char* start = reinterpret_cast<const char*>(h);
    FMFREE(&bytes, &memory, &status);
    if (status != 0) {
        ERR_report("DS", "DS_HA", "free_virtual_memory", ERR_mild_internal, 0, message, status,
                   bytes, memory);
        return false;
    }
    DS__obtained -= bytes;
    if (start == DS__low || start + bytes == DS__high) {
        // The hunk lay at an end of the span: the span shrinks to the rest.
        DS__low = DS__high = nullptr;
        for (const DS__hunk_list& list : DS__lists)
            for (DS_hunk* other = list.head; other != nullptr; other = other->next) {
                const char* a = reinterpret_cast<const char*>(other);
                const char* end = a + other->size + DS_hunk_overhead;
                if (DS__low == nullptr || a < DS__low) DS__low = a;
                if (DS__high == nullptr || end > DS__high) DS__high = end;
            }
    }
    return true;
}

void DS__format(DS_hunk* h, std::uint32_t size)
{
    h->size = size;
    h->keep = 0;
    std::memset(h->unused, 0, sizeof h->unused);
    DS__tail_guard(h) = size;
}

void DS__top_up_reserve()
{
    while (DS__n_free < DS__reserve_hunks) {
        DS_hunk* h = DS__alloc_virtual_memory(DS__standard_alloc);
        if (h == nullptr) return;
        DS__format(h, DS_standard_hunk_size);
        DS__push(h, 0);
        ++DS__n_free;
        DS__free_bytes_total += DS_standard_hunk_size;
    }
}

// Gives the oldest free hunks back to the frustrum while the free list holds
// too many of them.
void DS__trim()
{
    // 24 and 6 standard hunks, each counted with its 24-byte frame (S + 24);
    // the free-hunk bytes compared with them count usable sizes.
    constexpr long long byte_bound = 3138624;
    constexpr long long byte_slack = 784656;
    if (!DS__from_frustrum) return;
    if (!(DS__n_free >= 24 || (DS__n_free > 16 && DS__free_bytes_total - byte_bound >= byte_slack)))
        return;
    DS_hunk* oldest = DS__lists[0].head;
    while (oldest && oldest->next) oldest = oldest->next;
    for (DS_hunk* h = oldest; h != nullptr && DS__n_free > DS__reserve_hunks;) {
        const bool count_excess = DS__n_free > 16;
        const bool byte_excess = DS__free_bytes_total > byte_bound;
        if (!count_excess && !byte_excess) break;
        DS_hunk* const newer = h->previous;
        if (count_excess || h->size != static_cast<std::uint32_t>(DS_standard_hunk_size)) {
            DS__unlink(h, 0);
            --DS__n_free;
            DS__free_bytes_total -= h->size;
            DS__free_virtual_memory(h, "error $d from FMFREE freeing hunk of $d bytes at $p");
        }
        h = newer;
    }
}

}  // namespace

int DS__HA_init(int action)
{
    if (action == 1) {
        if (DS__started) return 2;
        for (DS__hunk_list& l : DS__lists) l.head = nullptr;
        DS__n_free = DS__n_active = 0;
        DS__free_bytes_total = DS__obtained = DS__peak = 0;
        DS__from_frustrum = false;
        DS__frustrum_allowed = true;
        DS__low = DS__high = nullptr;
        DS__align = 8;
        DS__index_clear();
        DS__started = true;
        // Caches derived from an earlier session's memory are stale now.
        UTL_memory_event(UTL_memory_reorganised);
        DS__top_up_reserve();
        return 1;
    }
    if (!DS__started) return 3;
    for (int list = 1; list <= 3; ++list)
        while (DS_hunk* h = DS__lists[list].head) {
            DS__unlink(h, list);
            DS__push(h, 0);
            --DS__n_active;
            ++DS__n_free;
            DS__free_bytes_total += h->size;
        }
    DS__index_clear();
    if (DS__from_frustrum) {
        while (DS_hunk* h = DS__lists[0].head) {
            DS__unlink(h, 0);
            --DS__n_free;
            DS__free_bytes_total -= h->size;
            DS__free_virtual_memory(h, "error $d from FMFREE freeing $d at $p");
        }
    }
    DS__started = false;
    return 3;
}

char* DS__HA_new_hunk(int domain, long long bytes, int* size)
{
    const long long request = bytes > DS_standard_hunk_size ? bytes : DS_standard_hunk_size;
    DS_hunk* best = nullptr;
    for (DS_hunk* h = DS__lists[0].head; h != nullptr; h = h->next) {
        if (h->size < request) continue;
        if (best == nullptr || h->size < best->size) best = h;
        if (h->size == request) break;
    }
    if (best != nullptr) {
        DS__unlink(best, 0);
        --DS__n_free;
        DS__free_bytes_total -= best->size;
    } else if (request > DS_standard_hunk_size) {
        const long long rounded =
            (request + DS_standard_hunk_size - 1) / DS_standard_hunk_size * DS_standard_hunk_size;
        long long usable = rounded;
        best = DS__alloc_virtual_memory(rounded + DS_hunk_overhead);
        if (best == nullptr) {
            usable = (request + 7) / 8 * 8;
            best = DS__alloc_virtual_memory(usable + DS_hunk_overhead);
        }
        if (best == nullptr) return nullptr;
        DS__format(best, static_cast<std::uint32_t>(usable));
    } else {
        best = DS__alloc_virtual_memory(DS__standard_alloc);
        if (best == nullptr) {
            ERR_report("DS", "DS_HA", "DS__HA_new_hunk", ERR_severe, DS_code_out_of_memory,
                       "DS-fault: Ran out of memory in critical region");
            return nullptr;
        }
        DS__format(best, DS_standard_hunk_size);
    }
    DS__tail_guard(best) = best->size;
    best->keep = 0;
    DS__push(best, domain);
    DS__index_insert(best);
    ++DS__n_active;
    *size = static_cast<int>(best->size);
    DS__top_up_reserve();
    return DS__HA_area(best);
}

void DS__HA_free_hunk(char* area, int list)
{
    DS_hunk* h = reinterpret_cast<DS_hunk*>(area) - 1;
    DS__unlink(h, list);
    DS__index_erase(h);
    --DS__n_active;
    DS__push(h, 0);
    ++DS__n_free;
    DS__free_bytes_total += h->size;
    DS__trim();
}

void DS__HA_keep_hunks(int list)
{
    for (DS_hunk* h = DS__lists[list].head; h != nullptr && h->keep != 1; h = h->next) h->keep = 1;
}

void DS__HA_unkeep_hunks(int list)
{
    for (DS_hunk* h = DS__lists[list].head; h != nullptr; h = h->next) h->keep = 0;
}

bool DS__HA_check()
{
    int active = 0;
    for (int list = 1; list <= 3; ++list) {
        DS_hunk* previous = nullptr;
        for (DS_hunk* h = DS__lists[list].head; h != nullptr; previous = h, h = h->next) {
            const char* p = reinterpret_cast<const char*>(h);
            if (p < DS__low || p >= DS__high) {
                ERR_report("DS", "DS_HA", "DS__HA_check", ERR_mild_internal, 0,
                           "active hunk $p not in range ($p to $p); previous hunk $p\n$ds_domain", h,
                           DS__low, DS__high, previous, list);
                return false;
            }
            if (h->size < static_cast<std::uint32_t>(DS_standard_hunk_size)) {
                ERR_report("DS", "DS_HA", "DS__HA_check", ERR_mild_internal, 0,
                           "Hunk $p size $d corrupted - should be at least $d bytes ($ds_domain)", h,
                           static_cast<int>(h->size), DS_standard_hunk_size, list);
                return false;
            }
            if (DS__tail_guard(h) != h->size) {
                ERR_report("DS", "DS_HA", "DS__HA_check", ERR_mild_internal, 0,
                           "hunk $p has been overwritten at its tail $p $ds_domain", h, &DS__tail_guard(h),
                           list);
                return false;
            }
            ++active;
        }
    }
    if (active != DS__n_active) {
        ERR_report("DS", "DS_HA", "DS__HA_check", ERR_mild_internal, 0,
                   "Active hunk lists have $d hunks - should be $d", active, DS__n_active);
        return false;
    }
    int n_free = 0;
    long long bytes = 0;
    DS_hunk* previous = nullptr;
    for (DS_hunk* h = DS__lists[0].head; h != nullptr; previous = h, h = h->next) {
        const char* p = reinterpret_cast<const char*>(h);
        if (p < DS__low || p >= DS__high) {
            ERR_report("DS", "DS_HA", "DS__HA_check", ERR_mild_internal, 0,
                       "free hunk $p not in range ($p to $p); previous hunk $p", h, DS__low,
                       DS__high, previous);
            return false;
        }
        ++n_free;
        bytes += h->size;
    }
    if (n_free != DS__n_free) {
        ERR_report("DS", "DS_HA", "DS__HA_check", ERR_mild_internal, 0,
                   "Free hunk list has $d hunks - should be $d", n_free, DS__n_free);
        return false;
    }
    if (bytes != DS__free_bytes_total) {
        ERR_report("DS", "DS_HA", "DS__HA_check", ERR_mild_internal, 0,
                   "Free hunk list has $d free_bytes - should be $d", static_cast<int>(bytes),
                   static_cast<int>(DS__free_bytes_total));
        return false;
    }
    return true;
}

DS_hunk* DS__HA_first(int list) { return DS__lists[list].head; }

DS_hunk* DS__HA_hunk_of(const void* address)
{
    const char* a = static_cast<const char*>(address);
    if (a <= DS__low || a >= DS__high) return nullptr;
    const unsigned departures = DS__index_departures.load(std::memory_order_relaxed);
    if (DS_hunk* last = DS__last_found.hunk; last != nullptr && DS__last_found.departures == departures) {
        const char* area = DS__HA_area(last);
        if (a >= area && a < area + last->size) return last;
    }
    // The last active hunk that starts at or before the address.
    const auto after = std::upper_bound(DS__active_by_address.begin(), DS__active_by_address.end(), a,
                                        [](const char* x, const DS_hunk* h) { return std::less<const char*>()(x, reinterpret_cast<const char*>(h)); });
    if (after == DS__active_by_address.begin()) return nullptr;
    DS_hunk* h = *(after - 1);
    const char* area = DS__HA_area(h);
    if (a < area || a >= area + h->size) return nullptr;
    DS__last_found = {h, departures};
    return h;
}

int DS__HA_free_hunks() { return DS__n_free; }
long long DS__HA_free_bytes() { return DS__free_bytes_total; }
long long DS__HA_obtained_bytes() { return DS__obtained; }
long long DS__HA_peak_bytes() { return DS__peak; }
void DS__HA_reset_peak() { DS__peak = DS__obtained; }
int DS__HA_active_hunks() { return DS__n_active; }
int DS__HA_alignment() { return DS__align; }

bool DS__HA_in_span(const void* address)
{
    const char* a = static_cast<const char*>(address);
    return DS__low != nullptr && a > DS__low && a < DS__high;
}

void DS__HA_allow_frustrum(bool allow) { DS__frustrum_allowed = allow; }
