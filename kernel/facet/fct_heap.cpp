// FCT_HEAP: the faceter's binary heap of untyped pointers.
//
// Invariants:
// - item i has children 2i + 1 and 2i + 2, and `compare`(parent, child) is
//   false for every child: the first item is the next to come out;
// - `count` never exceeds `capacity`; the array only grows, by doubling, and
//   lives in the temporary frame that was current at creation or growth;
// - a removal refills its slot with the last item and sifts it up or down,
//   so that pops after it keep the order.
#include "kernel/facet/fct.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace {

constexpr const char* label = "FCT_HEAP";

// The default order: the lower address comes out first.
bool by_address(void* x, void* y)
{
    return reinterpret_cast<std::uintptr_t>(x) > reinterpret_cast<std::uintptr_t>(y);
}

void** new_array(int slots)
{
    return static_cast<void**>(DS_alloc(static_cast<int>(sizeof(void*)) * slots, 2, nullptr));
}

// The sifts carry the moving item in hand and write it once where it stops;
// each comparison is the one a swap at every step would make.
void sift_up(FCT_heap* heap, int i)
{
    void** const a = heap->items;
    void* const item = a[i];
    while (i > 0) {
        const int parent = (i - 1) / 2;
        if (!heap->compare(a[parent], item)) break;
        a[i] = a[parent];
        i = parent;
    }
    a[i] = item;
}

void sift_down(FCT_heap* heap, int i)
{
    void** const a = heap->items;
    const int count = heap->count;
    void* const item = a[i];
    for (int c = 2 * i + 1; c < count; c = 2 * i + 1) {
        if (c + 1 < count && heap->compare(a[c], a[c + 1])) ++c;
        if (!heap->compare(item, a[c])) break;
        a[i] = a[c];
        i = c;
    }
    a[i] = item;
}

}  // namespace

FCT_heap* FCT_heap_create(int capacity, FCT_heap_compare compare)
{
    // A heap of no slots could never grow by doubling.
    if (capacity < 1) capacity = 1;
    auto* const heap = static_cast<FCT_heap*>(DS_alloc(static_cast<int>(sizeof(FCT_heap)), 2, nullptr));
    heap->capacity = capacity;
    heap->count = 0;
    heap->items = new_array(capacity);
    heap->compare = compare != nullptr ? compare : by_address;
    return heap;
}

void FCT_heap_push(FCT_heap* heap, void* item)
{
    if (heap->count == heap->capacity) {
        if (heap->capacity > INT_MAX / 2 / static_cast<int>(sizeof(void*)))
            ERR_report("FCT", label, "FCT_heap_push", ERR_severe, 0, "Heap of $d items cannot grow", heap->count);
        void** const grown = new_array(heap->capacity * 2);
        std::memcpy(grown, heap->items, sizeof(void*) * static_cast<std::size_t>(heap->count));
        DS_free(heap->items);
        heap->items = grown;
        heap->capacity *= 2;
    }
    heap->items[heap->count] = item;
    ++heap->count;
    sift_up(heap, heap->count - 1);
}

void* FCT_heap_pop(FCT_heap* heap)
{
    if (heap->count == 0) return nullptr;
    void* const first = heap->items[0];
    --heap->count;
    heap->items[0] = heap->items[heap->count];
    sift_down(heap, 0);
    return first;
}

bool FCT_heap_remove(FCT_heap* heap, void* item)
{
    int slot = 0;
    while (slot < heap->count && heap->items[slot] != item) ++slot;
    if (slot == heap->count) return false;
    --heap->count;
    if (slot == heap->count) return true;
    heap->items[slot] = heap->items[heap->count];
    if (slot > 0 && heap->compare(heap->items[(slot - 1) / 2], heap->items[slot]))
        sift_up(heap, slot);
    else
        sift_down(heap, slot);
    return true;
}

bool FCT_heap_contains(const FCT_heap* heap, const void* item)
{
    for (int k = 0; k < heap->count; ++k)
        if (heap->items[k] == item) return true;
    return false;
}

void FCT_heap_free(FCT_heap* heap, void (*each)(void* item))
{
    if (heap == nullptr) return;
    if (each != nullptr)
        for (int k = 0; k < heap->count; ++k) each(heap->items[k]);
    DS_free(heap->items);
    DS_free(heap);
}

FCT_heap* FCT_heap_copy(const FCT_heap* heap)
{
    const int slots = heap->count > 1 ? heap->count : 1;
    auto* const copy = static_cast<FCT_heap*>(DS_alloc(static_cast<int>(sizeof(FCT_heap)), 2, nullptr));
    copy->capacity = slots;
    copy->count = heap->count;
    copy->items = new_array(slots);
    std::memcpy(copy->items, heap->items, sizeof(void*) * static_cast<std::size_t>(slots));
    copy->compare = heap->compare;
    return copy;
}
