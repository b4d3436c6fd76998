// Lists: a LIST header and a chain of blocks of fixed-size entries.
//
// Invariants of a valid list (checked by `LIS__validate_list`):
//  - the blocks' n_entries add up to list_length; every block holds 0 to
//    block_length entries and only the first block may be empty;
//  - finger_block is one of the blocks and finger_index is 1 plus the
//    number of entries in the blocks before it;
//  - the blocks of a typed list are nodes of the list type's block type with
//    the header's permanence; those of a workspace list are workspace blocks;
//  - the entries of a block beyond n_entries hold no meaning.
// Every block type, and a workspace list's blocks, share one layout: the
// entry count, the next block, then the entries (offsets 0, 8 and 16 here).
// Sequential access is constant time per entry through the finger; a seek
// restarts from the first block only for an index before the finger.
#include "kernel/data/lis.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"

namespace {

constexpr const char* module_name = "LIS";
constexpr const char* file_label = "LIS_LISTS";

// The shared front of every block.
struct block_head {
    std::int32_t n_entries;
    block_head* next_block;
};
constexpr int entries_offset = 16;

static_assert(offsetof(INTEGER_LIS_BLOCK_s, n_entries) == 0);
static_assert(offsetof(INTEGER_LIS_BLOCK_s, next_block) == offsetof(block_head, next_block));
static_assert(offsetof(INTEGER_LIS_BLOCK_s, entries) == entries_offset);
static_assert(offsetof(REAL_LIS_BLOCK_s, entries) == entries_offset);
static_assert(offsetof(TAG_LIS_BLOCK_s, entries) == entries_offset);
static_assert(offsetof(POINTER_LIS_BLOCK_s, entries) == entries_offset);
static_assert(sizeof(((POINTER_LIS_BLOCK_s*)nullptr)->entries[0]) == sizeof(void*));

// Block node type of each list type; 0 for none (the workspace list).
constexpr int block_type_of_list_type[7] = {0, REAL_LIS_BLOCK_nt, INTEGER_LIS_BLOCK_nt, TAG_LIS_BLOCK_nt,
                                            POINTER_LIS_BLOCK_nt, 0, 0};

// Bytes per entry of each typed list type; pointer lists hold pointers.
constexpr int entry_size_of_list_type[5] = {0, sizeof(double), sizeof(int), sizeof(tag), sizeof(void*)};

block_head* head(node* b) { return reinterpret_cast<block_head*>(b); }
node* as_node(block_head* b) { return reinterpret_cast<node*>(b); }
block_head* first_block(LIST_s* list) { return reinterpret_cast<block_head*>(list->list_block); }
block_head* finger(LIST_s* list) { return reinterpret_cast<block_head*>(list->finger_block); }

unsigned char* entry_at(block_head* b, int entry_size, int position)
{
    return reinterpret_cast<unsigned char*>(b) + entries_offset + static_cast<std::ptrdiff_t>(position) * entry_size;
}

bool is_permanent(const void* n) { return DS_node_permanence(n) == DS_permanent; }

// Logs a permanent node before a write; temporary data needs none.
void touch(void* n) { DS_log_if_old(static_cast<node*>(n)); }

void set_finger(LIST_s* list, block_head* block, int start)
{
    if (list->finger_block == as_node(block) && list->finger_index == start) return;
    touch(list);
    list->finger_block = as_node(block);
    list->finger_index = start;
}

void set_length(LIST_s* list, int length)
{
    if (list->list_length == length) return;
    touch(list);
    list->list_length = length;
}

void set_next(block_head* b, block_head* next)
{
    if (b->next_block == next) return;
    touch(b);
    b->next_block = next;
}

void write_entry(LIST_s* list, block_head* b, int position, const void* value)
{
    touch(b);
    std::memcpy(entry_at(b, list->size_of_entry, position), value, static_cast<std::size_t>(list->size_of_entry));
}

// Block n (0-based) after `b` along the chain.
block_head* block_after(block_head* b, int n)
{
    while (n-- > 0 && b != nullptr) b = b->next_block;
    return b;
}

}  // namespace

bool LIS__validate_list(LIST_s* list, int required_type)
{
    if (list == nullptr) {
        ERR_report(module_name, file_label, "LIS__validate_list", ERR_mild_interface, 0, "null list is not valid");
        return false;
    }
    if (!DS_validate(list, LIST_nt)) return false;
    if (required_type != 0 && list->list_type != required_type) return false;
    if (list->list_block == nullptr) return false;
    const int type = list->list_type;
    const bool workspace = type == LIS_workspace_type;
    if (!workspace && (type < 1 || type > 4)) return false;
    const int permanence = DS_node_permanence(list);
    int start = 1;
    int total = 0;
    bool finger_found = false;
    for (block_head* b = first_block(list); b != nullptr; b = b->next_block) {
        if (workspace) {
            if (!DS_validate(b, WORKSPACE_nt)) return false;
        } else {
            if (!DS_validate(b, block_type_of_list_type[type])) return false;
            if (DS_node_permanence(b) != permanence) return false;
        }
        if (b->n_entries < 0 || b->n_entries > list->block_length) return false;
        if (b->n_entries == 0 && b != first_block(list)) {
            ERR_report(module_name, file_label, "LIS__validate_list", ERR_mild_internal, 0,
                       " empty block $p in list $p ", static_cast<void*>(b), static_cast<void*>(list));
        }
        if (as_node(b) == list->finger_block) {
            if (list->finger_index != start) return false;
            finger_found = true;
        }
        start += b->n_entries;
        total += b->n_entries;
    }
    return finger_found && total == list->list_length;
}

bool LIS__seek_index(LIST_s* list, int i)
{
    if (i == NULL_INT) return false;
    block_head* b = finger(list);
    int start = list->finger_index;
    if (i < start) {
        b = first_block(list);
        start = 1;
    }
    while (b->next_block != nullptr && i >= start + b->n_entries) {
        start += b->n_entries;
        b = b->next_block;
    }
    set_finger(list, b, start);
    return i <= list->list_length || b->n_entries < list->block_length;
}

node* LIS__add_block(LIST_s* list)
{
    block_head* fb = finger(list);
    const int new_start = list->finger_index + fb->n_entries;
    block_head* b;
    if (list->list_type == LIS_workspace_type) {
        const int bytes = entries_offset + list->block_length * list->size_of_entry;
        b = static_cast<block_head*>(DS_alloc(bytes, 2, reinterpret_cast<node*>(list)));
        std::memset(b, 0, static_cast<std::size_t>(bytes));
    } else {
        const bool permanent = is_permanent(fb);
        b = head(DS_alloc_node(block_type_of_list_type[list->list_type], list->block_length,
                               permanent ? DS_permanent : DS_temporary,
                               permanent ? nullptr : reinterpret_cast<node*>(list)));
    }
    b->n_entries = 0;
    b->next_block = nullptr;
    touch(fb);
    fb->next_block = b;
    set_finger(list, b, new_start);
    return as_node(b);
}

node* LIS__seek_tail(LIST_s* list)
{
    block_head* b = finger(list);
    int start = list->finger_index;
    while (start + b->n_entries <= list->list_length && b->next_block != nullptr) {
        start += b->n_entries;
        b = b->next_block;
    }
    set_finger(list, b, start);
    if (b->n_entries >= list->block_length) return LIS__add_block(list);
    return as_node(b);
}

namespace {

// Unlinks and frees `target`, the block after `before`, whose first entry
// is at position `before_start`; the finger goes to the block after it, or
// to `before` when it was the last.
node* unlink_block_after(LIST_s* list, block_head* before, int before_start, block_head* target)
{
    const int target_start = before_start + before->n_entries;
    set_next(before, target->next_block);
    if (target->next_block != nullptr)
        set_finger(list, target->next_block, target_start);
    else
        set_finger(list, before, before_start);
    DS_free(target);
    return as_node(before);
}

// Drops the flagged entries of `b`, the later ones moving down, and clears
// the slots freed; gives the number kept.
int drop_flagged_entries(LIST_s* list, block_head* b, const unsigned char* flags)
{
    const int size = list->size_of_entry;
    const int n = b->n_entries;
    int kept = 0;
    touch(b);
    for (int r = 0; r < n; ++r) {
        if (flags[r] != 0) continue;
        if (kept != r) std::memmove(entry_at(b, size, kept), entry_at(b, size, r), static_cast<std::size_t>(size));
        ++kept;
    }
    set_length(list, list->list_length - (n - kept));
    b->n_entries = kept;
    std::memset(entry_at(b, size, kept), 0, static_cast<std::size_t>(n - kept) * static_cast<std::size_t>(size));
    return kept;
}

}  // namespace

node* LIS__remove_block(LIST_s* list, node* block)
{
    block_head* target = head(block);
    block_head* first = first_block(list);
    if (target == first) {
        if (target->next_block != nullptr) {
            touch(list);
            list->list_block = as_node(target->next_block);
            set_finger(list, target->next_block, 1);
            DS_free(target);
            return nullptr;
        }
        touch(target);
        std::memset(entry_at(target, list->size_of_entry, 0), 0,
                    static_cast<std::size_t>(target->n_entries) * static_cast<std::size_t>(list->size_of_entry));
        target->n_entries = 0;
        set_finger(list, target, 1);
        return as_node(target);
    }
    block_head* before = first;
    int before_start = 1;
    while (before->next_block != target) {
        before_start += before->n_entries;
        before = before->next_block;
    }
    return unlink_block_after(list, before, before_start, target);
}

node* LIS_delete_flagged_entries(LIST_s* list, node* block, const unsigned char* flags)
{
    if (drop_flagged_entries(list, head(block), flags) == 0) return LIS__remove_block(list, block);
    return block;
}

void LIS_clear(LIST_s* list)
{
    block_head* first = first_block(list);
    block_head* rest = first->next_block;
    touch(first);
    first->n_entries = 0;
    first->next_block = nullptr;
    if (list->list_type >= 1 && list->list_type <= 4)
        std::memset(entry_at(first, list->size_of_entry, 0), 0,
                    static_cast<std::size_t>(list->block_length) * static_cast<std::size_t>(list->size_of_entry));
    set_finger(list, first, 1);
    set_length(list, 0);
    while (rest != nullptr) {
        block_head* next = rest->next_block;
        DS_free(rest);
        rest = next;
    }
}

int LIS_read_entries(void* destination, LIST_s* list, int start, int n)
{
    // Entries count from 1: an index before the first is not readable.
    if (start < 1 || !LIS__seek_index(list, start)) return 0;
    const int size = list->size_of_entry;
    block_head* b = finger(list);
    int block_start = list->finger_index;
    int position = start - block_start;
    int copied = 0;
    auto* out = static_cast<unsigned char*>(destination);
    while (copied < n && start + copied <= list->list_length) {
        if (position >= b->n_entries) {
            if (b->next_block == nullptr) break;
            block_start += b->n_entries;
            b = b->next_block;
            position = 0;
            continue;
        }
        // A block's entries lie side by side: copy the run this block holds.
        int run = b->n_entries - position;
        if (run > n - copied) run = n - copied;
        if (run > list->list_length + 1 - start - copied) run = list->list_length + 1 - start - copied;
        std::memcpy(out + static_cast<std::ptrdiff_t>(copied) * size, entry_at(b, size, position),
                    static_cast<std::size_t>(run) * static_cast<std::size_t>(size));
        position += run;
        copied += run;
    }
    set_finger(list, b, block_start);
    return copied;
}

int LIS_copy_entries(void* destination, LIST_s* list, int start, int n)
{
    return LIS_read_entries(destination, list, start, n);
}

int LIS_index_of_entry(LIST_s* list, int start, const void* value)
{
    // Entries count from 1: a search from before the first starts there.
    if (start != NULL_INT && start < 1) start = 1;
    if (!LIS__seek_index(list, start)) return NULL_INT;
    const int size = list->size_of_entry;
    block_head* b = finger(list);
    int block_start = list->finger_index;
    int position = start - block_start;
    for (;;) {
        for (; position < b->n_entries; ++position) {
            if (std::memcmp(entry_at(b, size, position), value, static_cast<std::size_t>(size)) == 0) {
                set_finger(list, b, block_start);
                return block_start + position;
            }
        }
        if (b->next_block == nullptr) break;
        block_start += b->n_entries;
        b = b->next_block;
        position = 0;
    }
    set_finger(list, b, block_start);
    return NULL_INT;
}

int LIS_search_entry(LIST_s* list, int start, const void* value)
{
    return LIS_index_of_entry(list, start, value);
}

int LIS_add_unique(LIST_s* list, const void* value)
{
    if (list->list_length > 0) {
        const int found = LIS_index_of_entry(list, 1, value);
        if (found != NULL_INT) return found;
    }
    block_head* b = finger(list);
    if (list->list_length >= list->finger_index + b->n_entries || b->n_entries >= list->block_length)
        b = head(LIS__seek_tail(list));
    write_entry(list, b, b->n_entries, value);
    b->n_entries += 1;
    set_length(list, list->list_length + 1);
    return list->list_length;
}

int LIS_add_entry_once(LIST_s* list, const void* value) { return LIS_add_unique(list, value); }

namespace {

// Appends n entries after the tail's last entry, adding blocks as they fill.
int append_entries(LIST_s* list, const unsigned char* source, int n)
{
    const int size = list->size_of_entry;
    block_head* b = head(LIS__seek_tail(list));
    // A block's room at a time.
    for (int k = 0; k < n;) {
        if (b->n_entries >= list->block_length) b = head(LIS__add_block(list));
        const int run = std::min(n - k, list->block_length - b->n_entries);
        touch(b);
        std::memcpy(entry_at(b, size, b->n_entries), source + static_cast<std::ptrdiff_t>(k) * size,
                    static_cast<std::size_t>(run) * static_cast<std::size_t>(size));
        b->n_entries += run;
        set_length(list, list->list_length + run);
        k += run;
    }
    return n;
}

// Mode 1 into a block `b` starting at list index `b_start`, position e.
void insert_into_block(LIST_s* list, block_head* b, int b_start, int e, const unsigned char* source, int n)
{
    const int size = list->size_of_entry;
    const int bl = list->block_length;
    const int old_n = b->n_entries;
    touch(b);
    if (old_n + n <= bl) {
        std::memmove(entry_at(b, size, e + n), entry_at(b, size, e),
                     static_cast<std::size_t>(old_n - e) * static_cast<std::size_t>(size));
        std::memcpy(entry_at(b, size, e), source, static_cast<std::size_t>(n) * static_cast<std::size_t>(size));
        b->n_entries = old_n + n;
        set_length(list, list->list_length + n);
        set_finger(list, b, b_start);
        return;
    }
    // The fewest new blocks after b that hold what b cannot.
    const int overflow = old_n + n - bl;
    const int k = (overflow + bl - 1) / bl;
    block_head* old_next = b->next_block;
    set_finger(list, b, b_start);
    block_head* first_new = nullptr;
    block_head* last_new = nullptr;
    for (int j = 0; j < k; ++j) {
        last_new = head(LIS__add_block(list));
        if (first_new == nullptr) first_new = last_new;
    }
    last_new->next_block = old_next;
    // Entries of b from e on move into the new blocks: to the start of the
    // first one when the new entries fit into b, else right behind the
    // place of the last new entry.
    const int moved = old_n - e;
    const int spill = e + n <= bl ? 0 : n - (bl - e);
    for (int t = 0; t < moved;) {
        const int offset = spill + t;
        block_head* target = block_after(first_new, offset / bl);
        const int run = std::min(moved - t, bl - offset % bl);
        std::memcpy(entry_at(target, size, offset % bl), entry_at(b, size, e + t),
                    static_cast<std::size_t>(run) * static_cast<std::size_t>(size));
        t += run;
    }
    std::memset(entry_at(b, size, e), 0, static_cast<std::size_t>(moved) * static_cast<std::size_t>(size));
    b->n_entries = e;
    // The new entries: b from e, then the new blocks from their start.
    int written = std::min(n, bl - e);
    std::memcpy(entry_at(b, size, e), source, static_cast<std::size_t>(written) * static_cast<std::size_t>(size));
    b->n_entries = e + written;
    for (int t = 0; written < n;) {
        block_head* target = block_after(first_new, t / bl);
        const int run = std::min(n - written, bl - t % bl);
        std::memcpy(entry_at(target, size, t % bl), source + static_cast<std::ptrdiff_t>(written) * size,
                    static_cast<std::size_t>(run) * static_cast<std::size_t>(size));
        written += run;
        t += run;
    }
    const int in_new_blocks = moved + spill;
    block_head* nb = first_new;
    for (int j = 0; j < k; ++j, nb = nb->next_block) nb->n_entries = std::clamp(in_new_blocks - j * bl, 0, bl);
    set_length(list, list->list_length + n);
    set_finger(list, b, b_start);
}

}  // namespace

int LIS_insert_entries(LIST_s* list, const void* source, int i, int n, int mode)
{
    const auto* src = static_cast<const unsigned char*>(source);
    if (i == NULL_INT) i = list->list_length + 1;
    // Entries count from 1: an index before the first inserts at the front.
    if (i < 1) i = 1;
    // Past the entry after the last there is no place to write to.
    if (i > list->list_length + 1) return 0;
    // A failed seek leaves the finger on a full tail block: appending adds
    // the block behind it.
    if (!LIS__seek_index(list, i)) return append_entries(list, src, n);
    if (list->list_length == 0) return append_entries(list, src, n);
    block_head* b = finger(list);
    const int b_start = list->finger_index;
    const int e = i - b_start;
    if (mode == LIS_insert_mode) {
        insert_into_block(list, b, b_start, e, src, n);
        return 0;
    }
    // Overwrite: within each block's entries, then past the list's end.
    const int size = list->size_of_entry;
    int position = e;
    int start = b_start;
    for (int k = 0; k < n; ++k) {
        for (;;) {
            if (b->next_block != nullptr && position >= b->n_entries) {
                start += b->n_entries;
                b = b->next_block;
                position = 0;
                continue;
            }
            if (b->next_block == nullptr && position >= list->block_length) {
                set_finger(list, b, start);
                start += b->n_entries;
                b = head(LIS__add_block(list));
                position = 0;
                continue;
            }
            break;
        }
        write_entry(list, b, position, src + static_cast<std::ptrdiff_t>(k) * size);
        if (position >= b->n_entries) {
            b->n_entries = position + 1;
            set_length(list, list->list_length + 1);
        }
        ++position;
    }
    set_finger(list, b, start);
    return 0;
}

int LIS_set_entries(LIST_s* list, const void* source, int i, int n, int mode)
{
    return LIS_insert_entries(list, source, i, n, mode);
}

void LIS_reincarnate(LIST_s* list, bool flag, node* contemporary)
{
    if (is_permanent(list)) {
        ERR_report(module_name, file_label, "LIS_reincarnate", ERR_mild_internal, 0,
                   "Argument `list' must be temporary: $node", static_cast<void*>(list));
        return;
    }
    DS_reincarnate(list, flag ? 2 : 1, contemporary);
    for (block_head* b = first_block(list); b != nullptr; b = b->next_block)
        DS_reincarnate(b, 2, reinterpret_cast<node*>(list));
    if (list->list_type != LIS_pointer_type) return;
    for (block_head* b = first_block(list); b != nullptr; b = b->next_block) {
        for (int p = 0; p < b->n_entries; ++p) {
            node* entry = *reinterpret_cast<node**>(entry_at(b, sizeof(void*), p));
            if (entry != nullptr && DS_validate(entry, LIST_nt) && !is_permanent(entry))
                LIS_reincarnate(reinterpret_cast<LIST_s*>(entry), true, reinterpret_cast<node*>(list));
        }
    }
}

// ---------------------------------------------------------------------------
// Whole lists
// ---------------------------------------------------------------------------

LIST_s* LIS_create(int list_type, int permanence)
{
    if (list_type < 1 || list_type > 4)
        ERR_report(module_name, file_label, "LIS_create", ERR_severe, 0, "bad list type $d", list_type);
    const bool permanent = permanence == LIS_permanent;
    auto* list = reinterpret_cast<LIST_s*>(
        DS_alloc_node(LIST_nt, 0, permanent ? DS_permanent : DS_temporary, nullptr));
    list->list_type = list_type;
    list->list_length = 0;
    list->block_length = LIS_standard_block_length;
    list->size_of_entry = entry_size_of_list_type[list_type];
    node* block = DS_alloc_node(block_type_of_list_type[list_type], LIS_standard_block_length,
                                permanent ? DS_permanent : DS_temporary,
                                permanent ? nullptr : reinterpret_cast<node*>(list));
    list->list_block = block;
    list->finger_block = block;
    list->finger_index = 1;
    return list;
}

void LIS_free(LIST_s* list)
{
    if (list == nullptr) return;
    block_head* b = first_block(list);
    while (b != nullptr) {
        block_head* next = b->next_block;
        DS_free(b);
        b = next;
    }
    DS_free(list);
}

void LIS_make_permanent(LIST_s* list)
{
    DS_make_permanent(reinterpret_cast<node*>(list));
    for (block_head* b = first_block(list); b != nullptr; b = b->next_block) DS_make_permanent(as_node(b));
}

namespace {

// The duplicate searches take integer, tag and pointer lists only.
bool duplicates_searchable(LIST_s* list, const char* routine)
{
    const int t = list->list_type;
    if (t == LIS_integer_type || t == LIS_tag_type || t == LIS_pointer_type) return true;
    ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "list has invalid type");
    return false;
}

bool is_prime(int n)
{
    if (n < 2) return false;
    for (int d = 2; d <= n / d; ++d)
        if (n % d == 0) return false;
    return true;
}

// An open hash table of the entries met so far: each value with the
// position where it was first seen. The bucket count is the first of a
// short table of primes that holds the list; a longer list takes the first
// prime at least its length, so that chains stay short and the search
// linear at any length. Every cell lives in the caller's temporary frame.
class seen_entries {
public:
    explicit seen_entries(int n_entries)
    {
        static constexpr int bucket_counts[] = {241, 883, 1237, 1607, 1999, 2381, 2767, 3181, 3203, 3571};
        n_buckets_ = 0;
        for (int count : bucket_counts)
            if (count >= n_entries) {
                n_buckets_ = count;
                break;
            }
        if (n_buckets_ == 0) {
            n_buckets_ = n_entries;
            while (!is_prime(n_buckets_)) ++n_buckets_;
        }
        buckets_ = static_cast<cell**>(DS_alloc(DS_block_bytes(n_buckets_, sizeof(cell*)), 2, nullptr));
        std::memset(buckets_, 0, static_cast<std::size_t>(n_buckets_) * sizeof(cell*));
        cells_ = static_cast<cell*>(DS_alloc(DS_block_bytes(n_entries, sizeof(cell)), 2, nullptr));
    }

    // The position where `value` was first seen, or 0 when this is its
    // first sight (it is then entered with `position`).
    int first_seen(std::uint64_t value, int position)
    {
        cell*& head = buckets_[value % static_cast<std::uint64_t>(n_buckets_)];
        for (const cell* c = head; c != nullptr; c = c->next)
            if (c->value == value) return c->position;
        cell* c = &cells_[n_used_++];
        *c = {value, position, head};
        head = c;
        return 0;
    }

private:
    struct cell {
        std::uint64_t value;
        int position;
        cell* next;
    };
    int n_buckets_ = 0;
    int n_used_ = 0;
    cell** buckets_ = nullptr;
    cell* cells_ = nullptr;
};

std::uint64_t entry_value(block_head* b, int size, int p)
{
    std::uint64_t value = 0;
    std::memcpy(&value, entry_at(b, size, p), static_cast<std::size_t>(std::min(size, 8)));
    return value;
}

}  // namespace

LIST_s* LIS_find_duplicates(LIST_s* list)
{
    if (!duplicates_searchable(list, "LIS_find_duplicates")) return nullptr;
    const int n = list->list_length;
    LIST_s* result = nullptr;
    if (n >= 2) {
        // Made before the frame of the search, which its clearing frees.
        result = LIS_create(LIS_integer_type, LIS_temporary);
        node* const mark = DS_temp_mark();
        seen_entries seen(n);
        const int size = list->size_of_entry;
        // Positions in the order the repeats are met: at each repeat its
        // value's first position, unless listed before, then its own.
        std::vector<unsigned char> listed(static_cast<std::size_t>(n), 0);
        int position = 1;
        for (block_head* b = first_block(list); b != nullptr; b = b->next_block)
            for (int p = 0; p < b->n_entries; ++p, ++position) {
                const int first = seen.first_seen(entry_value(b, size, p), position);
                if (first == 0) continue;
                if (listed[static_cast<std::size_t>(first - 1)] == 0) {
                    listed[static_cast<std::size_t>(first - 1)] = 1;
                    LIS_append_integer(result, first);
                }
                LIS_append_integer(result, position);
            }
        DS_temp_clear(mark);
        if (result->list_length == 0) {
            LIS_free(result);
            result = nullptr;
        } else {
            set_finger(result, first_block(result), 1);
        }
    }
    set_finger(list, first_block(list), 1);
    return result;
}

bool LIS_contains_duplicates(LIST_s* list, int mode)
{
    if (!duplicates_searchable(list, "LIS_contains_duplicates")) return false;
    const int n = list->list_length;
    if (n < 2) return false;
    node* const mark = DS_temp_mark();
    seen_entries seen(n);
    auto* later_repeat = static_cast<unsigned char*>(DS_alloc(n, 2, nullptr));
    std::memset(later_repeat, 0, static_cast<std::size_t>(n));
    const int size = list->size_of_entry;
    bool any = false;
    int position = 1;
    for (block_head* b = first_block(list); b != nullptr && !(any && mode != 2); b = b->next_block)
        for (int p = 0; p < b->n_entries; ++p, ++position) {
            if (seen.first_seen(entry_value(b, size, p), position) == 0) continue;
            any = true;
            if (mode != 2) break;
            later_repeat[position - 1] = 1;
        }
    if (any && mode == 2) {
        // The first sight of each value stays. The walk keeps the block
        // before the one it is at, so that a block emptied here is unlinked
        // at once rather than found again from the list's start: a list whose
        // later blocks are all repeats costs no more than a walk.
        position = 1;
        block_head* before = nullptr;
        int before_start = 1;
        block_head* b = first_block(list);
        while (b != nullptr) {
            const int count = b->n_entries;
            bool flagged = false;
            for (int p = 0; p < count; ++p) flagged = flagged || later_repeat[position - 1 + p] != 0;
            block_head* next = b->next_block;
            if (flagged && before == nullptr) {
                node* kept = LIS_delete_flagged_entries(list, as_node(b), later_repeat + position - 1);
                next = kept != nullptr ? head(kept)->next_block : first_block(list);
                if (kept == nullptr) b = nullptr;
            } else if (flagged) {
                if (drop_flagged_entries(list, b, later_repeat + position - 1) == 0) {
                    unlink_block_after(list, before, before_start, b);
                    b = nullptr;
                }
            }
            if (b != nullptr) {
                if (before != nullptr) before_start += before->n_entries;
                before = b;
            }
            position += count;
            b = next;
        }
    }
    DS_temp_clear(mark);
    set_finger(list, first_block(list), 1);
    return any;
}

int LIS_delete_entries(LIST_s* list, int position, int count)
{
    // Entries count from 1: an index before the first deletes nothing.
    if (count <= 0 || position < 1 || position > list->list_length) return 0;
    const int last = std::min(position + count - 1, list->list_length);
    LIS__seek_index(list, position);
    block_head* const seek_block = finger(list);
    const int seek_start = list->finger_index;
    auto* flags = static_cast<unsigned char*>(DS_alloc(list->block_length, 2, nullptr));
    // The block of the run's first entry when it keeps entries before it,
    // and the later block the run ends inside, when there is one.
    block_head* head_kept = nullptr;
    int head_start = 0;
    block_head* tail_kept = nullptr;
    bool removed = false;
    int start = seek_start;
    block_head* b = seek_block;
    while (b != nullptr && start <= last) {
        const int n = b->n_entries;
        bool any = false;
        for (int p = 0; p < n; ++p) {
            const int index = start + p;
            flags[p] = index >= position && index <= last ? 1 : 0;
            any = any || flags[p] != 0;
        }
        block_head* next = b->next_block;
        if (any) {
            const bool whole = start >= position && start + n - 1 <= last;
            const bool only = b == first_block(list) && next == nullptr;
            LIS_delete_flagged_entries(list, as_node(b), flags);
            if (whole) {
                removed = removed || !only;
            } else if (start < position) {
                head_kept = b;
                head_start = start;
            } else {
                tail_kept = b;
            }
        }
        start += n;
        b = next;
    }
    DS_free(flags);
    // What is left of the run's last block joins the block before the run
    // when both fit in one block.
    if (head_kept != nullptr && tail_kept != nullptr && head_kept->next_block == tail_kept &&
        head_kept->n_entries + tail_kept->n_entries <= list->block_length) {
        const int size = list->size_of_entry;
        touch(head_kept);
        std::memcpy(entry_at(head_kept, size, head_kept->n_entries), entry_at(tail_kept, size, 0),
                    static_cast<std::size_t>(tail_kept->n_entries) * static_cast<std::size_t>(size));
        head_kept->n_entries += tail_kept->n_entries;
        unlink_block_after(list, head_kept, head_start, tail_kept);
        removed = true;
    }
    if (removed)
        set_finger(list, first_block(list), 1);
    else
        set_finger(list, seek_block, seek_start);
    return last - position + 1;
}

void* LIS_list_to_workspace(LIST_s* list)
{
    const int t = list->list_type;
    if (t != LIS_real_type && t != LIS_integer_type && t != LIS_tag_type && t != LIS_pointer_type &&
        t != LIS_workspace_type) {
        ERR_report(module_name, file_label, "LIS_list_to_workspace", ERR_mild_internal, 0, " list has unknown type");
        return nullptr;
    }
    const int n = list->list_length;
    if (n == 0) return nullptr;
    // The size is counted in 64 bits: a long list of wide entries passes
    // the int range (2^27 entries of 32 bytes are 4 GB), and one block
    // cannot hold more than the largest allocation.
    const long long bytes = static_cast<long long>(n) * list->size_of_entry;
    if (n < 0 || list->size_of_entry < 0 || bytes > DS_max_allocation_bytes) {
        ERR_report(module_name, file_label, "LIS_list_to_workspace", ERR_mild_internal, 0,
                   " list does not fit one workspace block: $d entries of $d bytes", n, list->size_of_entry);
        return nullptr;
    }
    void* block = DS_alloc(static_cast<int>(bytes), 2, nullptr);
    LIS_read_entries(block, list, 1, n);
    return block;
}

node* LIS_pointer_at(LIST_s* list, int i)
{
    node* entry = nullptr;
    if (LIS_read_entries(&entry, list, i, 1) != 1) return nullptr;
    return entry;
}

int LIS_length(const LIST_s* list) { return list == nullptr ? 0 : list->list_length; }

bool LIS_holds_pointer(LIST_s* list, const void* pointer)
{
    return list != nullptr && LIS_index_of_entry(list, 1, &pointer) != NULL_INT;
}

void LIS_append_pointer(LIST_s* list, const void* pointer)
{
    const void* entry = pointer;
    LIS_insert_entries(list, &entry, NULL_INT, 1, LIS_insert_mode);
}

void LIS_append_integer(LIST_s* list, int value) { LIS_insert_entries(list, &value, NULL_INT, 1, LIS_insert_mode); }
