// Lists of fixed-size entries: growable temporary arrays of a caller's own
// records on a LIST node of type 6, addressed by 1-based index, kept in a
// chain of zero-filled workspace blocks of 20 entries with a finger on the
// last block visited.
//
// Invariants:
// - `list_length` is the sum of the blocks' used counts; the finger
//   block's first entry has index `finger_index`.
// - Entries keep their order along the chain; opened entries are zeroed.
// - No index outside the list is ever used to address memory: addressing
//   answers null there and opening raises a severe report.
#include "kernel/data/lis.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr const char* module_name = "LIS";
constexpr const char* file_label = "LIS_ENTRIES";
constexpr int entries_offset = 16;

struct block_head {
    std::int32_t n_entries;
    block_head* next_block;
};

unsigned char* entry_at(block_head* b, int size, int position)
{
    return reinterpret_cast<unsigned char*>(b) + entries_offset + std::ptrdiff_t(position) * size;
}

block_head* new_block(LIST_s* list)
{
    const int bytes = entries_offset + list->block_length * list->size_of_entry;
    auto* b = static_cast<block_head*>(DS_alloc(bytes, 2, reinterpret_cast<node*>(list)));
    std::memset(b, 0, std::size_t(bytes));
    return b;
}

void log_list(LIST_s* list) { DS_log_if_old(reinterpret_cast<node*>(list)); }

}  // namespace

LIST_s* LIS_create_entry_list(int entry_size)
{
    auto* list = reinterpret_cast<LIST_s*>(DS_alloc_node(LIST_nt, 0, DS_temporary, nullptr));
    log_list(list);
    list->list_type = LIS_workspace_type;
    list->size_of_entry = entry_size;
    list->block_length = LIS_standard_block_length;
    list->list_length = 0;
    list->finger_index = 1;
    block_head* first = new_block(list);
    list->list_block = reinterpret_cast<node*>(first);
    list->finger_block = reinterpret_cast<node*>(first);
    return list;
}

void* LIS_entry_address(LIST_s* list, int index)
{
    if (index == NULL_INT || index < 1 || index > list->list_length) return nullptr;
    if (!LIS__seek_index(list, index)) return nullptr;
    auto* b = reinterpret_cast<block_head*>(list->finger_block);
    return entry_at(b, list->size_of_entry, index - list->finger_index);
}

void* LIS_open_entries(LIST_s* list, int index, int n)
{
    if (index == NULL_INT) index = list->list_length + 1;
    if (index < 1 || index > list->list_length + 1 || n < 0) {
        ERR_report(module_name, file_label, "LIS_open_entries", ERR_severe, 0, "entries $d to open at $d outside list",
                   n, index);
        return nullptr;
    }
    const int size = list->size_of_entry;
    const int capacity = list->block_length;
    if (!LIS__seek_index(list, index)) {
        // The index is one past the last entry and the last block is full.
        LIS__seek_tail(list);
    }
    auto* fb = reinterpret_cast<block_head*>(list->finger_block);
    const int finger_start = list->finger_index;
    const int k = index - finger_start;
    const int used = fb->n_entries;

    if (used + n <= capacity) {
        std::memmove(entry_at(fb, size, k + n), entry_at(fb, size, k), std::size_t(used - k) * std::size_t(size));
        std::memset(entry_at(fb, size, k), 0, std::size_t(n) * std::size_t(size));
        fb->n_entries = used + n;
    } else {
        // The entries from k on move behind the opened ones, into new blocks
        // after the finger block; the finger block keeps those before k and
        // as many opened entries as it can hold.
        const int moved = used - k;
        std::vector<unsigned char> saved(std::size_t(moved) * std::size_t(size));
        if (moved > 0) std::memcpy(saved.data(), entry_at(fb, size, k), saved.size());
        const int in_finger = std::min(capacity - k, n);
        std::memset(entry_at(fb, size, k), 0, std::size_t(capacity - k) * std::size_t(size));
        fb->n_entries = k + in_finger;
        const int rest = (n - in_finger) + moved;  // slots needed in new blocks
        block_head* after = fb->next_block;
        block_head* last = fb;
        int placed = 0;
        int from_saved = 0;
        int opened_left = n - in_finger;
        while (placed < rest) {
            block_head* b = new_block(list);
            last->next_block = b;
            last = b;
            int count = 0;
            while (count < capacity && placed < rest) {
                if (opened_left > 0) {
                    --opened_left;  // zeroed already
                } else {
                    std::memcpy(entry_at(b, size, count), saved.data() + std::size_t(from_saved) * std::size_t(size),
                                std::size_t(size));
                    ++from_saved;
                }
                ++count;
                ++placed;
            }
            b->n_entries = count;
        }
        last->next_block = after;
    }
    log_list(list);
    list->list_length += n;
    list->finger_block = reinterpret_cast<node*>(fb);
    list->finger_index = finger_start;
    return entry_at(fb, size, k);
}
