// Typed lists as whole values: copying, appending, splitting, positional
// reads and writes of reals and 4-byte entries, searches, and conversions
// between lists, tag arrays and workspace arrays.
//
// Built on the block operations of lis_lists.cpp; the invariants of a valid
// list hold after every operation here (the blocks' counts add up to
// `list_length`, only the first block may be empty, the finger sits on a
// block of the chain with its index), and every block of a list has the
// permanence of its header. Positions are 1-based; the null integer means
// none in results and the end of the list where an argument says so.
#include <cstddef>
#include <cstring>

#include "kernel/data/lis.h"
#include "kernel/base/err.h"
#include "kernel/interface/gm_error.h"
#include "kernel/interface/gmu.h"
#include "kernel/base/null_values.h"

namespace {

constexpr const char* module_name = "LIS";
// Passed along with the module name to ERR_report, to say where an error was raised.
constexpr const char* file_label = "LIS_TYPED";

// The shared front of every block: the entry count, the next block, then
// the entries.
struct block_head {
    std::int32_t n_entries;
    block_head* next_block;
};
// With 8-byte pointers the count takes 4 bytes, padding 4 and the link 8, so entries begin at byte
// 16. Changing the front of a block means changing this number too, as entry_at and empty_like
// compute with it.
constexpr int entries_offset = 16;
static_assert(offsetof(INTEGER_LIS_BLOCK_s, next_block) == offsetof(block_head, next_block));
static_assert(offsetof(REAL_LIS_BLOCK_s, entries) == entries_offset);
static_assert(offsetof(POINTER_LIS_BLOCK_s, entries) == entries_offset);

block_head* first_block(LIST_s* list) { return reinterpret_cast<block_head*>(list->list_block); }
block_head* finger(LIST_s* list) { return reinterpret_cast<block_head*>(list->finger_block); }
node* as_node(void* p) { return static_cast<node*>(p); }
// The position here is 0-based within the block, unlike the 1-based list positions. With 8-byte
// entries, position 3 lies 16 + 3 * 8 = 40 bytes from the block's start. No bounds are checked.
unsigned char* entry_at(block_head* b, int size, int position)
{
    return reinterpret_cast<unsigned char*>(b) + entries_offset + static_cast<std::ptrdiff_t>(position) * size;
}
// Called on an existing header or block before its fields are changed, so that the log sees the
// node in its old state. Calling it after the write would be too late.
void touch(void* n) { DS_log_if_old(static_cast<node*>(n)); }
bool is_permanent(const void* n) { return DS_node_permanence(n) == DS_permanent; }

// The finger on block b, whose first entry is at position `start`.
void set_finger(LIST_s* list, block_head* b, int start)
{
    // An unchanged finger returns before touch, so a search that ends where the finger already was
    // neither logs nor writes the header.
    if (list->finger_block == reinterpret_cast<node*>(b) && list->finger_index == start) return;
    touch(list);
    list->finger_block = reinterpret_cast<node*>(b);
    list->finger_index = start;
}

void reset_finger(LIST_s* list)
{
    if (list->finger_block == list->list_block && list->finger_index == 1) return;
    touch(list);
    list->finger_block = list->list_block;
    list->finger_index = 1;
}

// Walks the whole chain from the front, so the cost grows with the number of blocks. It relies on
// a list having at least one block, even when it is empty.
block_head* last_block(LIST_s* list)
{
    block_head* b = first_block(list);
    while (b->next_block != nullptr) b = b->next_block;
    return b;
}

// A new empty list of the kind, entry size and permanence of `like`.
LIST_s* empty_like(LIST_s* like)
{
    const int permanence = is_permanent(like) ? LIS_permanent : LIS_temporary;
    // A workspace list takes another path because its block length and entry size belong to the
    // single list and have to be copied from `like`; the other kinds are fully given by their
    // type.
    if (like->list_type != LIS_workspace_type) return LIS_create(like->list_type, permanence);
    auto* list = reinterpret_cast<LIST_s*>(DS_alloc_node(LIST_nt, 0, DS_temporary, nullptr));
    list->list_type = LIS_workspace_type;
    list->block_length = like->block_length;
    list->size_of_entry = like->size_of_entry;
    // For example, 10 entries of 8 bytes need 16 + 80 = 96 bytes.
    const int bytes = entries_offset + like->block_length * like->size_of_entry;
    auto* block = static_cast<block_head*>(DS_alloc(bytes, 2, as_node(list)));
    // Zeroing also sets the count to 0 and the link to null, which is what makes this a valid
    // empty last block.
    std::memset(block, 0, static_cast<std::size_t>(bytes));
    list->list_block = as_node(block);
    list->finger_block = as_node(block);
    list->finger_index = 1;
    return list;
}

int tag_of(const void* n) { return n != nullptr ? DS_tag_of_node(n) : 0; }

// The number of nodes an entry of a paired list stands for, and its k-th
// (1-based, the last one repeated past the end).
bool is_list(node* entry) { return entry != nullptr && DS_node_type(entry) == LIST_nt; }
// A null entry counts as one node, just like a plain node; only a nested list can give 0 or more
// than 1.
int entry_length(node* entry) { return is_list(entry) ? reinterpret_cast<LIST_s*>(entry)->list_length : 1; }
// With a nested list of two nodes, k = 3 gives the tag of the second again. An empty nested list
// and a null entry both give 0, so a pairing always has a number to store.
int kth_tag(node* entry, int k)
{
    if (!is_list(entry)) return tag_of(entry);
    auto* list = reinterpret_cast<LIST_s*>(entry);
    if (list->list_length == 0) return 0;
    return tag_of(LIS_pointer_at(list, k <= list->list_length ? k : list->list_length));
}

}  // namespace

LIST_s* LIS_copy(LIST_s* list, int permanence)
{
    // Any value other than LIS_permanent gives a temporary copy.
    const int perm = permanence == LIS_permanent ? DS_permanent : DS_temporary;
    // The copied header still points at the source's blocks until the loop below replaces them.
    auto* copy = reinterpret_cast<LIST_s*>(DS_copy_node(as_node(list), perm));
    block_head* previous = nullptr;
    for (block_head* b = first_block(list); b != nullptr; b = b->next_block) {
        auto* c = reinterpret_cast<block_head*>(DS_copy_node(as_node(b), perm));
        // The copied link leads into the source's chain. Cutting it here keeps the two lists
        // apart, and the next round sets it to the new block if there is one.
        c->next_block = nullptr;
        if (previous == nullptr)
            copy->list_block = as_node(c);
        else
            previous->next_block = c;
        previous = c;
    }
    // These links describe the source's place among its owner's lists, not the copy's, so the copy
    // starts unattached.
    copy->owner = nullptr;
    copy->next = nullptr;
    copy->previous = nullptr;
    copy->finger_block = copy->list_block;
    copy->finger_index = 1;
    return copy;
}

// Moves the entries of `second` to the end of `first` and consumes `second`: its header is freed
// on all paths, so the caller must not use it afterwards. Blocks are relinked when both lists have
// the same block length and permanence, and otherwise copied entry by entry.
LIST_s* LIS_append_list(LIST_s* first, LIST_s* second)
{
    if (!is_permanent(first) && second->list_length > 0 && !is_permanent(second))
        LIS_reincarnate(second, true, as_node(first));
    LIS__seek_index(first, first->list_length > 0 ? first->list_length : 1);
    // Blocks can change hands only if they would fit the receiving list: its block length must
    // match, and a block must have the permanence of its header.
    const bool same_blocks =
        first->block_length == second->block_length && is_permanent(first) == is_permanent(second);
    if (first->list_length > 0 && second->list_length > 0) {
        if (same_blocks) {
            block_head* tail = last_block(first);
            touch(tail);
            tail->next_block = first_block(second);
        } else {
            // Entries are copied one block at a time, then the blocks go.
            for (block_head* b = first_block(second); b != nullptr;) {
                // The link is read before the block is freed, as it can't be read afterwards.
                block_head* next = b->next_block;
                // Only a first block can be empty, and it has nothing to insert.
                if (b->n_entries > 0)
                    LIS_insert_entries(first, entry_at(b, second->size_of_entry, 0), NULL_INT, b->n_entries,
                                       LIS_overwrite_mode);
                DS_free(b);
                b = next;
            }
            // The insertions have already counted these entries in `first`. Zero here keeps the
            // addition near the end from counting them twice.
            second->list_length = 0;
        }
    } else if (second->list_length > 0) {
        if (same_blocks) {
            // The empty block of `first` goes before the chain of `second` takes its place; left
            // in the list's front it would be lost when list_block is overwritten.
            DS_free(first->list_block);
            touch(first);
            first->list_block = second->list_block;
            first->finger_block = second->list_block;
            first->finger_index = 1;
            first->block_length = second->block_length;
        } else {
            for (block_head* b = first_block(second); b != nullptr;) {
                block_head* next = b->next_block;
                LIS_insert_entries(first, entry_at(b, second->size_of_entry, 0), NULL_INT, b->n_entries,
                                   LIS_overwrite_mode);
                DS_free(b);
                b = next;
            }
            second->list_length = 0;
        }
    } else {
        // Nothing to move, so the unused block of `second` is freed here and its header below.
        DS_free(second->list_block);
    }
    // Still above zero only where blocks were relinked, since that path doesn't update the length
    // itself.
    if (second->list_length > 0) {
        touch(first);
        first->list_length += second->list_length;
    }
    DS_free(second);
    reset_finger(first);
    return first;
}

// Cuts the list before `position` and returns the rest as a new list. With blocks of 10 and 5
// entries and position 13, the finger block starts at 11, so e = 2 and moved = 3: the tail gets 3
// entries and the list keeps 12.
LIST_s* LIS_split(LIST_s* list, int position)
{
    // The null integer means just past the end, so nothing is cut and the tail comes back empty.
    if (position == NULL_INT) position = list->list_length + 1;
    LIST_s* tail = empty_like(list);
    if (position < 1 || position > list->list_length || !LIS__seek_index(list, position)) return tail;
    const int size = list->size_of_entry;
    block_head* b = finger(list);
    const int e = position - list->finger_index;
    const int moved = b->n_entries - e;
    block_head* t = first_block(tail);
    touch(t);
    std::memcpy(entry_at(t, size, 0), entry_at(b, size, e), static_cast<std::size_t>(moved) * size);
    t->n_entries = moved;
    // Only the cut block's entries are copied; the blocks after it pass to the tail as they are.
    t->next_block = b->next_block;
    // Must be computed before the list's own length is shortened below.
    tail->list_length = list->list_length - position + 1;
    touch(b);
    std::memset(entry_at(b, size, e), 0, static_cast<std::size_t>(moved) * size);
    b->n_entries = e;
    b->next_block = nullptr;
    touch(list);
    list->list_length = position - 1;
    // A cut at a block's first entry leaves that block empty, which is allowed only for the first
    // one. In the example above, position 11 unlinks and frees the second block, while position 1
    // keeps the emptied first block.
    if (e == 0 && b != first_block(list)) {
        block_head* before = first_block(list);
        while (before->next_block != b) before = before->next_block;
        touch(before);
        before->next_block = nullptr;
        DS_free(b);
    }
    // The finger may still point at the block just freed, so it goes back to the front.
    reset_finger(list);
    return tail;
}

int LIS_get_entries(void* array, LIST_s* list, int first, int n) { return LIS_read_entries(array, list, first, n); }

int LIS_get_reals(double* array, LIST_s* list, int first, int n) { return LIS_read_entries(array, list, first, n); }

int LIS_put_entries(LIST_s* list, const void* array, int position, int n, int mode)
{
    // A write starts within the list or right after its end; further out
    // nothing is written.
    if (position != NULL_INT && position > list->list_length + 1) return 0;
    LIS_insert_entries(list, array, position, n, mode);
    return n;
}

int LIS_put_reals(LIST_s* list, const double* array, int position, int n, int mode)
{
    return LIS_put_entries(list, array, position, n, mode);
}

int LIS_find_entry(LIST_s* list, int start, const void* value) { return LIS_index_of_entry(list, start, value); }

// Returns the position of the first real from `start` on that lies within the bounds, both
// included, or the null integer. A NaN entry never matches, as its comparisons are false. The
// entries must be reals, which isn't checked.
int LIS_find_real_in_range(LIST_s* list, int start, double low, double high)
{
    // Entries count from 1: a search from before the first starts there.
    if (start != NULL_INT && start < 1) start = 1;
    // This also covers the empty list, where start 1 is greater than length 0.
    if (!LIS__seek_index(list, start) || start > list->list_length) return NULL_INT;
    block_head* b = finger(list);
    int block_start = list->finger_index;
    int position = start - block_start;
    for (;;) {
        for (; position < b->n_entries; ++position) {
            double x;
            // Copying the bytes out reads a double from raw block storage without casting the
            // pointer.
            std::memcpy(&x, entry_at(b, sizeof(double), position), sizeof x);
            if (low <= x && x <= high) {
                // Leaving the finger on the block of the hit lets a search continued from there
                // start nearby. With a block starting at 11 and a hit at index 3, the result is
                // 14.
                set_finger(list, b, block_start);
                return block_start + position;
            }
        }
        if (b->next_block == nullptr) {
            set_finger(list, b, block_start);
            return NULL_INT;
        }
        // Has to come before the step to the next block, as it needs the count of the block being
        // left.
        block_start += b->n_entries;
        b = b->next_block;
        position = 0;
    }
}

bool LIS_validate(LIST_s* list, int required_type) { return LIS__validate_list(list, required_type); }

LIST_s* LIS_tags_to_node_list(const int* tags, int n)
{
    LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
    for (int k = 0; k < n; ++k) LIS_append_pointer(list, DS_node_of_tag(tags[k]));
    return list;
}

node** LIS_tags_to_nodes(const int* tags, int n)
{
    // A count of zero or less allocates nothing, so callers must expect null.
    if (n <= 0) return nullptr;
    auto* nodes = static_cast<node**>(DS_alloc(n * static_cast<int>(sizeof(node*)), 2, nullptr));
    for (int k = 0; k < n; ++k) nodes[k] = DS_node_of_tag(tags[k]);
    return nodes;
}

unsigned char* LIS_logicals_to_workspace(const unsigned char* bytes, int n)
{
    if (n <= 0) return nullptr;
    auto* out = static_cast<unsigned char*>(DS_alloc(n, 2, nullptr));
    // Only the byte 1 counts as true; a 2 or 255 becomes 0.
    for (int k = 0; k < n; ++k) out[k] = bytes[k] == 1 ? 1 : 0;
    return out;
}

vector* LIS_vectors_to_workspace(const vector* vectors, int n)
{
    if (n <= 0) return nullptr;
    auto* out = static_cast<vector*>(DS_alloc(n * static_cast<int>(sizeof(vector)), 2, nullptr));
    std::memcpy(out, vectors, static_cast<std::size_t>(n) * sizeof(vector));
    return out;
}

interval* LIS_intervals_to_workspace(const interval* intervals, int n)
{
    if (n <= 0) return nullptr;
    auto* out = static_cast<interval*>(DS_alloc(n * static_cast<int>(sizeof(interval)), 2, nullptr));
    std::memcpy(out, intervals, static_cast<std::size_t>(n) * sizeof(interval));
    return out;
}

// Entries are read as node pointers without a check, so the list must hold pointers. A null entry
// gives tag 0.
int* LIS_to_tag_array(LIST_s* list)
{
    const int n = list->list_length;
    auto* tags = static_cast<int*>(GMU_memory_alloc(n * 4, true));
    if (tags == nullptr) return nullptr;
    int k = 0;
    for (block_head* b = first_block(list); b != nullptr; b = b->next_block)
        for (int p = 0; p < b->n_entries; ++p) {
            void* entry;
            std::memcpy(&entry, entry_at(b, sizeof(void*), p), sizeof entry);
            // `k` has no bound of its own: it stays within the array because the blocks' counts
            // add up to list_length.
            tags[k++] = tag_of(entry);
        }
    return tags;
}

int* LIS_to_interface_array(LIST_s* list)
{
    // The test is on entry size, not list type, so any kind with 4-byte entries passes.
    if (list->size_of_entry != 4) {
        ERR_report(module_name, file_label, "LIS_to_interface_array", ERR_mild_internal, 0,
                   "list has invalid type");
        return nullptr;
    }
    const int n = list->list_length;
    auto* out = static_cast<int*>(GMU_memory_alloc(n * 4, true));
    if (out == nullptr) return nullptr;
    for (int k = 0; k < n; ++k) LIS_get_entries(&out[k], list, k + 1, 1);
    return out;
}

// Pairs the entries of both lists by position, spreading nested lists. With first = A, (B, C) and
// second = X, Y, the count is 1 + 2 = 3 and the arrays are A, B, C and X, Y, Y. The length of
// `first` drives the loops, so `second` needs an entry for each of its positions.
bool LIS_pair_lists_to_tag_arrays(int* count, int** first_tags, int** second_tags, LIST_s* first, LIST_s* second,
                                  bool want_arrays, bool allow_expansion)
{
    const int n = first->list_length;
    int total = 0;
    for (int i = 1; i <= n; ++i) {
        const int a = entry_length(LIS_pointer_at(first, i));
        const int b = entry_length(LIS_pointer_at(second, i));
        total += a > b ? a : b;
    }
    *count = total;
    // The count is already stored by now, so the caller gets it even when expansion is refused.
    if (total > n && !allow_expansion) {
        GMU_defer_error(5073, GM_ERROR_mild, 0, 0, 0);
        return false;
    }
    // Succeeds without writing the array pointers, so the caller must not read them after a zero
    // count or a count-only call.
    if (total <= 0 || !want_arrays) return true;
    int* a_tags = static_cast<int*>(GMU_memory_alloc(total * 4, true));
    int* b_tags = static_cast<int*>(GMU_memory_alloc(total * 4, true));
    if (a_tags == nullptr || b_tags == nullptr) return false;
    int k = 0;
    for (int i = 1; i <= n; ++i) {
        node* a = LIS_pointer_at(first, i);
        node* b = LIS_pointer_at(second, i);
        // The same rule as in the counting loop, so `k` ends at `total` and the arrays are filled
        // exactly.
        const int longer = entry_length(a) > entry_length(b) ? entry_length(a) : entry_length(b);
        for (int j = 1; j <= longer; ++j, ++k) {
            a_tags[k] = kth_tag(a, j);
            b_tags[k] = kth_tag(b, j);
        }
    }
    *first_tags = a_tags;
    *second_tags = b_tags;
    return true;
}
