// GMU_MEMORY: memory that the interface hands to the application.
//
// Result arrays come from the allocator the application registered
// (`malloc` until then) and are tracked in the running call's record until
// the call succeeds; an error frees them, so a failing call hands nothing
// back. The application frees them with the matching freer.
//
// Invariants:
//  - a record tracks at most 20 allocations; a slot cleared by a free stays
//    null and the count is not lowered;
//  - the callbacks change only inside an outermost call that tracks
//    nothing, so no tracked memory is freed by a freer that did not allocate
//    it.
#include "kernel/interface/gmu.h"

#include "kernel/data/lis.h"

#include <cstdlib>

namespace {

void* standard_allocate(int bytes)
{
    return std::malloc(static_cast<std::size_t>(bytes));
}

void standard_free(void* pointer)
{
    std::free(pointer);
}

GMU_allocator_t allocator = &standard_allocate;
GMU_freer_t freer = &standard_free;

}  // namespace

void GMU_set_memory_callbacks(GMU_allocator_t new_allocator, GMU_freer_t new_freer)
{
    if (new_allocator != nullptr && new_freer != nullptr) {
        allocator = new_allocator;
        freer = new_freer;
    } else {
        allocator = &standard_allocate;
        freer = &standard_free;
    }
}

bool GMU_memory_callbacks_changeable()
{
    return GMU_call_depth() == 1 && GMU_top_call()->tracked_count == 0;
}

void* GMU_memory_alloc(int bytes, bool track)
{
    GMU_call_record* top = GMU_top_call();
    ERR_interrupt_check(top != nullptr ? top->thread : -1);
    if (track && (top == nullptr || top->tracked_count >= GMU_tracked_limit)) {
        GMU_defer_error(GM_ERROR_system_error, GM_ERROR_mild, 0, -1, 0);
        return nullptr;
    }
    void* pointer = allocator(bytes);
    if (pointer == nullptr) {
        if (track) GMU_defer_error(GM_ERROR_memory_full, GM_ERROR_mild, 0, -1, 0);
        return nullptr;
    }
    if (track) top->tracked[top->tracked_count++] = pointer;
    return pointer;
}

void GMU_memory_free(void* pointer, bool untrack)
{
    if (pointer == nullptr) return;
    freer(pointer);
    if (!untrack) return;
    for (int index = 0; index < GMU_call_depth(); ++index) {
        GMU_call_record& record = *GMU_call_at(index);
        for (int slot = 0; slot < record.tracked_count; ++slot) {
            if (record.tracked[slot] == pointer) {
                record.tracked[slot] = nullptr;
                return;
            }
        }
    }
}

void* GMU_alloc_array_from_list(node* list, bool track)
{
    auto* header = reinterpret_cast<LIST_s*>(list);
    const int n = header->list_length;
    switch (header->list_type) {
    case 1: {
        auto* reals = static_cast<double*>(GMU_memory_alloc(8 * n, track));
        if (reals != nullptr) LIS_get_reals(reals, header, 1, n);
        return reals;
    }
    case 2: {
        auto* entries = static_cast<int*>(GMU_memory_alloc(4 * n, track));
        if (entries != nullptr) LIS_get_entries(entries, header, 1, n);
        return entries;
    }
    case 3: {
        auto* tags = static_cast<int*>(GMU_memory_alloc(4 * n, track));
        if (tags != nullptr) LIS_copy_entries(tags, header, 1, n);
        return tags;
    }
    case 4: {
        auto* tags = static_cast<int*>(GMU_memory_alloc(4 * n, track));
        if (tags == nullptr) return nullptr;
        int filled = 0;
        for (const auto* block = reinterpret_cast<const POINTER_LIS_BLOCK_s*>(header->list_block);
             block != nullptr && filled < n; block = block->next_block) {
            for (int i = 0; i < block->n_entries && filled < n; ++i) {
                const node* entry = block->entries[i];
                tags[filled++] = entry != nullptr ? DS_tag_of_node(entry) : 0;
            }
        }
        return tags;
    }
    default:
        ERR_report("GMU", "GMU_MEMORY", "GMU_alloc_array_from_list", ERR_mild_interface, 0,
                   "list $list has unsupported list type", static_cast<const void*>(list));
        return nullptr;
    }
}
