// DS_PMARK: partition marks and partition rollback.
//
// Each partition keeps a tree of pmarks; changes since its current pmark
// sit in its log (new, del and copy chains). Creating a pmark writes the
// log as the new pmark's backward delta and empties the log; rolling first
// undoes the log in memory, then applies the deltas on the path through the
// tree, each of which flips its direction.
//
// Invariants:
// - the pmarks from the root to `current_pmark` hold backward deltas
//   (`delta_is_forward` 0), every other non-root pmark a forward one;
// - `at_pmark` is set exactly when the log is empty after a pmark, a roll or
//   an undo;
// - every walk over a tree bounds its steps, as trees also come from files.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "kernel/model/ds.h"
#include "kernel/base/err.h"
#include "kernel/base/pth.h"
#include "kernel/base/utl.h"

namespace {

constexpr const char* module_name = "DS";
constexpr const char* file_label = "DS_PMARK";
// No walk through a pmark tree takes more steps than this.
constexpr int most_steps = 1 << 20;
constexpr int cache_reset_before_roll = 2;

// Returns a reference to the chain field in the head node's own header, so callers can walk the
// chain from it and also empty the chain by assigning null to it.
DS_node_header*& first_of(void* chain_head) { return DS__header_of(chain_head)->chain; }

// Makes room for at least `needed` elements: 10 at first, then doubling, so a capacity of 10 with
// 25 needed goes 20, 40. The elements move by memcpy, so T must be trivially copyable, and
// pointers into the old array are dead afterwards.
template <class T>
void grow(T*& array, int& capacity, int needed)
{
    if (needed <= capacity) return;
    int bigger = capacity == 0 ? 10 : capacity;
    while (bigger < needed) bigger *= 2;
    auto* fresh = static_cast<T*>(DS_alloc(bigger * static_cast<int>(sizeof(T)), 2, nullptr));
    if (array != nullptr) {
        // The used count is not known here, so the whole old capacity is copied.
        std::memcpy(fresh, array, static_cast<std::size_t>(capacity) * sizeof(T));
        DS_free(array);
    }
    array = fresh;
    capacity = bigger;
}

// The index of a change record: linear probing from a header's hash;
// removal shifts the entries behind back, so no probe meets a gap early.

std::size_t index_home(const DS_node_header* h, int capacity)
{
    // The hash comes from the header's address, so a header must stay where it is for as long as
    // it is indexed.
    const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(h) >> 3);
    // The mask picks a valid slot only for a power of two, which holds because the capacity starts
    // at 16 and doubles.
    return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> 32) & static_cast<std::size_t>(capacity - 1);
}

// The slot holding h, or null.
DS_roll_index_slot* index_find(const DS_roll_changes* changes, const DS_node_header* h)
{
    if (changes->index_capacity == 0) return nullptr;
    const std::size_t mask = static_cast<std::size_t>(changes->index_capacity - 1);
    // The probe has no step limit: it ends because `index_put` keeps at least half of the slots
    // empty, so a null header is always met. The slot returned is good only until the next put or
    // erase, which may move entries.
    for (std::size_t k = index_home(h, changes->index_capacity);; k = (k + 1) & mask) {
        DS_roll_index_slot& slot = changes->index[k];
        if (slot.header == h) return &slot;
        if (slot.header == nullptr) return nullptr;
    }
}

void index_put(DS_roll_changes* changes, DS_node_header* h, int at);

// Doubles the index (16 slots at first) and enters every header again.
void index_grow(DS_roll_changes* changes)
{
    DS_roll_index_slot* const old = changes->index;
    const int old_capacity = changes->index_capacity;
    const int capacity = old_capacity == 0 ? 16 : 2 * old_capacity;
    changes->index = static_cast<DS_roll_index_slot*>(
        DS_alloc(capacity * static_cast<int>(sizeof(DS_roll_index_slot)), 2, nullptr));
    changes->index_capacity = capacity;
    // `index_put` counts each header again as it enters it. The old entries fill at most a quarter
    // of the doubled table, so these calls cannot make the index grow a second time.
    changes->n_indexed = 0;
    for (int k = 0; k < old_capacity; ++k)
        if (old[k].header != nullptr) index_put(changes, old[k].header, old[k].at);
    if (old != nullptr) DS_free(old);
}

// Enters h at position `at` (from 1), or moves it there.
void index_put(DS_roll_changes* changes, DS_node_header* h, int at)
{
    if (DS_roll_index_slot* slot = index_find(changes, h)) {
        slot->at = at;
        return;
    }
    // Grows before the table would be more than half full: with 16 slots the eighth header still
    // fits (16 > 16 is false) and the ninth doubles it (18 > 16). An empty index of capacity 0
    // gets its first slots here too. The mask and home below must be computed after this, as both
    // depend on the capacity.
    if (2 * (changes->n_indexed + 1) > changes->index_capacity) index_grow(changes);
    const std::size_t mask = static_cast<std::size_t>(changes->index_capacity - 1);
    std::size_t k = index_home(h, changes->index_capacity);
    while (changes->index[k].header != nullptr) k = (k + 1) & mask;
    changes->index[k] = {h, at};
    ++changes->n_indexed;
}

void index_erase(DS_roll_changes* changes, const DS_node_header* h)
{
    DS_roll_index_slot* slot = index_find(changes, h);
    if (slot == nullptr) return;
    const std::size_t mask = static_cast<std::size_t>(changes->index_capacity - 1);
    std::size_t gap = static_cast<std::size_t>(slot - changes->index);
    for (std::size_t k = (gap + 1) & mask; changes->index[k].header != nullptr; k = (k + 1) & mask) {
        // An entry moves into the gap unless its home lies cyclically in
        // (gap, k], where a probe from the home meets it before the gap.
        const std::size_t home = index_home(changes->index[k].header, changes->index_capacity);
        // The second form handles a probe run that wraps past the end. With 16 slots, gap 14 and k
        // 1, an entry with home 15 stays, since its probe starts after the gap; one with home 14
        // moves, since its probe would stop at the gap and miss it.
        const bool stays = gap <= k ? (gap < home && home <= k) : (gap < home || home <= k);
        if (stays) continue;
        changes->index[gap] = changes->index[k];
        gap = k;
    }
    // Each move leaves a new gap behind, so only the last one is emptied, and that may be a
    // different slot from the one h was in.
    changes->index[gap] = {nullptr, 0};
    --changes->n_indexed;
}

// In partition-rollback mode the kind byte marks a listed header; with the
// mode off it is the session-wide rollback's.
void set_listed_kind(DS_node_header* h, int kind)
{
    if (DS_partition_rollback_mode()) DS__set_kind(*h, kind);
}

// Adds h at the end of one of the two lists. The caller must have made sure that h is in neither,
// as nothing here looks for duplicates. The index gets n after the increment, so stored positions
// count from 1.
void append(DS_roll_changes* changes, DS_node_header**& list, int& n, int& capacity, DS_node_header* h, int kind)
{
    grow(list, capacity, n + 1);
    list[n] = h;
    ++n;
    set_listed_kind(h, kind);
    index_put(changes, h, n);
}

// The position of a listed header in its list, and the list, or -1 and
// none. Found through the index alone: with partition rollback off the
// kind byte says nothing of the record.
int listed_at(const DS_node_header* h, const DS_roll_changes* changes, int* list = nullptr)
{
    if (list != nullptr) *list = DS_roll_list_none;
    if (changes == nullptr) return -1;
    const DS_roll_index_slot* slot = index_find(changes, h);
    if (slot == nullptr) return -1;
    // The index does not record which list a header is in, so the position is tried in both and
    // the entry itself decides. For a stored 3, `created[2]` is compared with h, then
    // `changed[2]`.
    const int at = slot->at - 1;
    if (at >= 0 && at < changes->n_created && changes->created[at] == h) {
        if (list != nullptr) *list = DS_roll_list_created;
        return at;
    }
    if (at >= 0 && at < changes->n_changed && changes->changed[at] == h) {
        if (list != nullptr) *list = DS_roll_list_changed;
        return at;
    }
    return -1;
}

bool listed(const DS_node_header* h, const DS_roll_changes* changes) { return listed_at(h, changes) >= 0; }

// The number of `preceding` links from a pmark to its root; -1 when the
// walk does not end.
int depth_of(const PMARK_s* pmark)
{
    int depth = 0;
    for (const PMARK_s* x = pmark->preceding; x != nullptr; x = x->preceding)
        if (++depth > most_steps) return -1;
    return depth;
}

[[noreturn]] void tree_fault(const char* routine, const char* message)
{
    ERR_report(module_name, file_label, routine, ERR_severe, 0, message);
    __builtin_unreachable();  // class 1 unwinds
}

// Finds the deepest pmark that is an ancestor of both or one of the two itself. The deeper side
// first climbs to the other's depth, then both climb together: from depths 5 and 3, a takes two
// steps alone before the comparing starts.
PMARK_s* junction_of(PMARK_s* a, PMARK_s* b)
{
    int da = depth_of(a);
    int db = depth_of(b);
    if (da < 0 || db < 0) tree_fault("DS__goto_pmark", "Can't find junction pmark");
    while (da > db) {
        a = a->preceding;
        --da;
    }
    while (db > da) {
        b = b->preceding;
        --db;
    }
    while (a != b) {
        if (a == nullptr || b == nullptr) tree_fault("DS__goto_pmark", "Can't find junction pmark");
        a = a->preceding;
        b = b->preceding;
    }
    // Pmarks of two separate trees reach null at the same step, which ends the loop with a equal
    // to b, so this case is caught only here.
    if (a == nullptr) tree_fault("DS__goto_pmark", "Can't find junction pmark");
    return a;
}

// Walks a pmark tree in listing order: the root, then its first followers
// downward, after each of them the subtrees of its later siblings. Calls
// visit(pmark) for each until it answers false or the steps run out.
template <class Visit>
void walk_tree(PMARK_s* root, Visit&& visit)
{
    // A `subtree` entry leaves its pmark's siblings alone, because the `siblings` entry that
    // pushed it handles them; a `chain` entry covers its later siblings as well. Visiting a first
    // follower as `subtree` would lose its siblings, and a sibling as `chain` would list some
    // pmarks twice.
    enum step_kind { subtree, chain, siblings };
    struct step {
        step_kind kind;
        PMARK_s* pmark;
    };
    step local[64];
    step* stack = local;
    int capacity = 64;
    int n = 0;
    auto push = [&](step_kind k, PMARK_s* p) {
        if (p == nullptr) return;
        if (n == capacity) {
            auto* bigger = static_cast<step*>(DS_alloc(2 * capacity * static_cast<int>(sizeof(step)), 2, nullptr));
            std::memcpy(bigger, stack, static_cast<std::size_t>(n) * sizeof(step));
            if (stack != local) DS_free(stack);
            stack = bigger;
            capacity *= 2;
        }
        stack[n++] = {k, p};
    };
    push(subtree, root);
    int steps = 0;
    while (n > 0 && ++steps <= most_steps) {
        // The last entry pushed is taken first, so later siblings pushed after the next chain
        // entry come out before it. For root R with followers A and B, where C follows A and D
        // follows B, the order is R, A, B, D, C.
        const step s = stack[--n];
        if (s.kind == siblings) {
            push(siblings, s.pmark->next_sibling);
            push(subtree, s.pmark);
            continue;
        }
        // The pmark's links are read after the visit, so a visitor must not free the pmark or
        // change its links.
        if (!visit(s.pmark)) break;
        if (s.kind == subtree) {
            push(chain, s.pmark->first_following);
        } else {
            push(chain, s.pmark->first_following);
            push(siblings, s.pmark->next_sibling);
        }
    }
    if (stack != local) DS_free(stack);
}

}  // namespace

// ---------------------------------------------------------------------------
// The roll change record
// ---------------------------------------------------------------------------

void DS__reserve_removed(DS_roll_changes* changes, int n)
{
    // Lets `DS__undo_log` get the memory before it starts changing the model: the next n calls of
    // `add_del_to_change` then find room and allocate nothing.
    if (changes != nullptr && n > 0) grow(changes->removed, changes->removed_capacity, changes->n_removed + n);
}

void add_del_to_change(DS_roll_changes* changes, DS_node_header* h)
{
    if (changes == nullptr || !DS_is_interface_type(DS__header_type(*h))) return;
    grow(changes->removed, changes->removed_capacity, changes->n_removed + 1);
    // The tag is kept and not the header, because the node is about to be killed. The call must
    // therefore come before the kill.
    changes->removed[changes->n_removed++] = h->node_tag;
}

// Being created outranks being changed: a header already listed as changed moves to the created
// list, while one already created is left as it is. A null record means that the caller wants no
// report.
void add_new_to_change(DS_roll_changes* changes, DS_node_header* h)
{
    if (changes == nullptr) return;
    const int list = DS__roll_list_of(changes, h);
    if (list == DS_roll_list_created) return;
    if (list == DS_roll_list_changed) DS__take_off_change_list(changes, h);
    append(changes, changes->created, changes->n_created, changes->created_capacity, h, DS_kind_new);
}

// A header in either list stays where it is, so a node created during a roll and changed by a
// later step is still reported as created.
void add_changed_to_change(DS_roll_changes* changes, DS_node_header* h)
{
    if (changes == nullptr || DS__header_type(*h) == WORLD_nt || listed(h, changes)) return;
    append(changes, changes->changed, changes->n_changed, changes->changed_capacity, h, DS_kind_mod);
}

int DS__roll_list_of(const DS_roll_changes* changes, const DS_node_header* h)
{
    int list = DS_roll_list_none;
    listed_at(h, changes, &list);
    return list;
}

void DS__take_off_change_list(DS_roll_changes* changes, DS_node_header* h)
{
    if (changes == nullptr) return;
    int which = DS_roll_list_none;
    const int at = listed_at(h, changes, &which);
    if (at < 0) return;
    const bool created = which == DS_roll_list_created;
    DS_node_header** list = created ? changes->created : changes->changed;
    int& n = created ? changes->n_created : changes->n_changed;
    // The last entry fills the hole, so the lists keep no order. With four entries and h at 1, the
    // entry at 3 moves to 1 and its stored position becomes 2.
    list[at] = list[n - 1];
    index_put(changes, list[at], at + 1);
    --n;
    set_listed_kind(h, DS_kind_old);
    // This must come after the `index_put` above: when h is itself the last entry, that call
    // enters h again, and only a later erase removes it.
    index_erase(changes, h);
}

void DS__release_roll_changes(DS_roll_changes* changes)
{
    if (changes == nullptr) return;
    // With partition rollback on, this writes to each listed header, so the headers must still
    // exist when the record is released.
    for (int k = 0; k < changes->n_created; ++k) set_listed_kind(changes->created[k], DS_kind_old);
    for (int k = 0; k < changes->n_changed; ++k) set_listed_kind(changes->changed[k], DS_kind_old);
    for (void* block : {static_cast<void*>(changes->created), static_cast<void*>(changes->changed),
                        static_cast<void*>(changes->removed), static_cast<void*>(changes->index)})
        if (block != nullptr) DS_free(block);
    *changes = DS_roll_changes{};
}

// Copies the lists out as arrays of tags that the caller owns; an empty list gives count 0 and a
// null array. The created and changed lists are filtered here to interface types, so the counts
// can be smaller than the lists, while the removed tags were filtered when added. It reads the
// listed headers, so it has to run before the record is released.
void DS__roll_change_tags(const DS_roll_changes* changes, int* n_created, int** created, int* n_changed,
                          int** changed, int* n_removed, int** removed)
{
    auto entity_tags = [](DS_node_header** list, int n, int* count, int** out) {
        int k = 0;
        for (int i = 0; i < n; ++i)
            if (DS_is_interface_type(DS__header_type(*list[i]))) ++k;
        *count = k;
        *out = nullptr;
        if (k == 0) return;
        *out = static_cast<int*>(DS_alloc(4 * k, 2, nullptr));
        k = 0;
        for (int i = 0; i < n; ++i)
            if (DS_is_interface_type(DS__header_type(*list[i]))) (*out)[k++] = list[i]->node_tag;
    };
    entity_tags(changes->created, changes->n_created, n_created, created);
    entity_tags(changes->changed, changes->n_changed, n_changed, changed);
    *n_removed = changes->n_removed;
    *removed = nullptr;
    if (changes->n_removed > 0) {
        *removed = static_cast<int*>(DS_alloc(4 * changes->n_removed, 2, nullptr));
        std::memcpy(*removed, changes->removed, 4 * static_cast<std::size_t>(changes->n_removed));
    }
}

// ---------------------------------------------------------------------------
// Clearing and undoing the log
// ---------------------------------------------------------------------------

void DS__clear_log(PARTITION_s* p)
{
    ERR_hold_scope hold;
    const bool keep_dead = DS__session_mark_exists();
    const int thread = PTH_self();
    for (DS_node_header* h = first_of(p->del); h != nullptr;) {
        DS_node_header* next = h->chain;
        // A deleted node outlives the log only while a session mark exists and its tag is free in
        // both lookups. If another node holds the tag, registering this one would clash with it,
        // so its chunk is freed instead.
        const bool kept = DS_header_kind(*h) == DS_kind_deleted && keep_dead && DS_node_of_tag(h->node_tag) == nullptr &&
                          DS__node_of_tag_raw(h->node_tag) == nullptr;
        if (kept) {
            DS__add_to_global_del_chain(h);
            DS__register_tag(DS__node_of_header(h), thread);
        } else {
            if (DS__eph_byte(*h) == 1) DS__release_ephemerals(h);
            DS__SA_free_chunk(reinterpret_cast<char*>(h), thread);
        }
        h = next;
    }
    first_of(p->del) = nullptr;
    // The loop below gives kind old to every header still on the chain without testing its kind,
    // so anything that must not become an ordinary node has to be off the chain by then.
    DS__sweep_new_chain(p);
    for (DS_node_header* h = first_of(p->new_); h != nullptr;) {
        DS_node_header* next = h->chain;
        DS__set_kind(*h, DS_kind_old);
        h->chain = nullptr;
        h = next;
    }
    first_of(p->new_) = nullptr;
    p->n_live_in_new = 0;
    p->n_dead_in_new = 0;
    // The loop reads `c->chain` after killing c, so it depends on a killed copy staying linked
    // until the sweep below.
    for (DS_node_header* c = first_of(p->copy); c != nullptr; c = c->chain)
        if (DS_header_kind(*c) == DS_kind_copy) DS__kill_copy(p, c);
    DS__sweep_copy_chain(p);
    p->at_pmark = true;
}

// Takes the partition back to its current pmark by means of the log alone: deleted nodes return,
// new ones are killed, and changed ones get their copies' contents back. The order matters, since
// restoring the deleted nodes first marks the new nodes whose tags they reclaim. With a record,
// each step also reports what it did.
void DS__undo_log(PARTITION_s* p, DS_roll_changes* changes)
{
    ERR_hold_scope hold;
    const int thread = PTH_self();
    DS__reserve_removed(changes, p->n_live_in_new);
    for (DS_node_header* h = first_of(p->del); h != nullptr;) {
        DS_node_header* next = h->chain;
        // Entries that no longer have the deleted kind hold nothing to restore, so only their
        // memory is released.
        if (DS_header_kind(*h) != DS_kind_deleted) {
            DS__SA_free_chunk(reinterpret_cast<char*>(h), thread);
            h = next;
            continue;
        }
        DS__set_kind(*h, DS_kind_old);
        h->chain = nullptr;
        node* holder = DS_node_of_tag(h->node_tag);
        if (holder != nullptr) {
            // A new node took the tag after the deletion: the restored node
            // counts as changed, and the new node is killed below.
            DS__set_kind(*DS__header_of(holder), DS_kind_mod);
            DS__free_tag(h->node_tag, thread);
        }
        // The tag is looked up again because `DS__free_tag` may just have run; the restored node
        // is registered only if nothing holds the tag now.
        if (DS__node_of_tag_raw(h->node_tag) == nullptr) DS__register_tag(DS__node_of_header(h), thread);
        if (holder != nullptr)
            add_changed_to_change(changes, h);
        else
            add_new_to_change(changes, h);
        h = next;
    }
    first_of(p->del) = nullptr;
    for (DS_node_header* h = first_of(p->new_); h != nullptr; h = h->chain) {
        const int kind = DS_header_kind(*h);
        if (kind != DS_kind_new && kind != DS_kind_mod) continue;
        // Kind mod here is the mark set above on a new node that lost its tag. If tag 7 was
        // deleted and taken again, 7 is reported as changed through the restored node, and
        // reporting it as removed too would contradict that. The kind goes back to new before the
        // kill.
        if (kind != DS_kind_mod) add_del_to_change(changes, h);
        DS__set_kind(*h, DS_kind_new);
        if (DS__eph_byte(*h) == 1) DS__release_ephemerals(h);
        DS__kill_new(p, h);
    }
    DS__sweep_new_chain(p);
    DS__sweep_copy_chain(p);
    for (DS_node_header* c = first_of(p->copy); c != nullptr; c = c->chain) {
        if (DS_header_kind(*c) != DS_kind_copy) continue;
        DS__restore_from_copy(c);
        DS__kill_copy(p, c);
        // The ring of a copy leads to the node it was taken from, and that node is the one
        // reported. It is read after the kill but before the sweep.
        add_changed_to_change(changes, c->ring);
    }
    DS__sweep_copy_chain(p);
    p->at_pmark = true;
}

// ---------------------------------------------------------------------------
// Creating pmarks
// ---------------------------------------------------------------------------

PMARK_s* DS__create_pmark(PARTITION_s* p, bool record_for_mark)
{
    if (record_for_mark && p->at_current_mark) DS__leave_current_mark(p);
    auto* pmark = reinterpret_cast<PMARK_s*>(DS_alloc_node(PMARK_nt, 0, DS_permanent, nullptr));
    if (pmark == nullptr) return nullptr;
    DS__set_partition_of_header(DS__header_of(pmark), p);
    pmark->delta_is_forward = false;
    ERR_handler_scope handler;
    try {
        DS__adopt_connected_nodes(p);
        // The pmark is not linked to any other yet, so on failure freeing it is enough and
        // `current_pmark` stays valid.
        if (DS__write_new_delta(pmark) != 0) {
            DS_free(pmark);
            return nullptr;
        }
    } catch (const ERR_unwind& failure) {
        if (!handler.catches(failure)) throw;
        DS_free(pmark);
        ERR_report(module_name, file_label, "DS__create_pmark", ERR_resignal, 0, "resignalling error $d",
                   failure.record.code);
        return nullptr;
    }
    {
        ERR_hold_scope hold;
        PMARK_s* current = p->current_pmark;
        pmark->preceding = current;
        // The new pmark goes to the front of its siblings, so among several branches from one
        // pmark the latest becomes `first_following`, which `walk_tree` follows first. The
        // partition must already have a current pmark, as `current` is used without a test.
        pmark->next_sibling = current->first_following;
        if (current->first_following != nullptr) current->first_following->prev_sibling = pmark;
        pmark->prev_sibling = nullptr;
        current->first_following = pmark;
        p->current_pmark = pmark;
    }
    pmark->id = p->highest_id + 1;
    p->highest_id = pmark->id;
    // The log can be emptied only now, because the delta was written from it.
    DS__clear_log(p);
    return pmark;
}

PMARK_s* DS_new_pmark(PARTITION_s* p)
{
    PMARK_s* pmark = DS__create_pmark(p, true);
    if (!DS__session_mark_exists()) DS__SA_tidy(DS_domain_log, false);
    return pmark;
}

// ---------------------------------------------------------------------------
// Rolling
// ---------------------------------------------------------------------------

int DS__goto_pmark(DS_roll_changes* changes, PMARK_s* target, bool full)
{
    PARTITION_s* p = DS_partition_of_node(target);
    if (full) DS__adopt_connected_nodes(p);
    // The deltas lead from one pmark to the next, so unsaved changes must be gone before the first
    // is applied. If the target is already the current pmark, this is the whole roll.
    DS__undo_log(p, changes);
    if (full && target != p->current_pmark && p->at_current_mark) DS__leave_current_mark(p);
    PMARK_s* junction = junction_of(p->current_pmark, target);
    int result = 0;
    int steps = 0;
    // The climb towards the root applies the delta of the pmark being left. The loop ends only
    // because each successful call also moves `current_pmark`; the step count, shared with the
    // descent, catches a tree where that gets nowhere.
    while (result == 0 && p->current_pmark != junction) {
        if (++steps > most_steps) tree_fault("DS__goto_pmark", "Can't find junction pmark");
        PMARK_s* current = p->current_pmark;
        if (current->delta_is_forward) tree_fault("DS__goto_pmark", "Delta should be backward");
        result = DS__apply_and_reverse_delta(current, changes);
    }
    while (result == 0 && p->current_pmark != target) {
        if (++steps > most_steps) tree_fault("DS__goto_pmark", "Can't find forward pmark");
        // Links lead only upward, so the next pmark on the way down is found by climbing from the
        // target until the preceding one is current. For a path J, A, B, T with J current, the
        // first search from T finds A, the next B, then T itself.
        PMARK_s* next = target;
        int walked = 0;
        while (next != nullptr && next->preceding != p->current_pmark && ++walked <= most_steps) next = next->preceding;
        if (next == nullptr || next->preceding != p->current_pmark) tree_fault("DS__goto_pmark", "Can't find forward pmark");
        if (!next->delta_is_forward) tree_fault("DS__goto_pmark", "Delta should be forward");
        result = DS__apply_and_reverse_delta(next, changes);
    }
    DS__free_empty_partition(p);
    return result;
}

int DS_roll_to_pmark(PMARK_s* target, int* n_created, int** created, int* n_changed, int** changed, int* n_removed,
                     int** removed)
{
    UTL_memory_event(cache_reset_before_roll);
    DS_roll_changes changes;
    int result = 0;
    try {
        result = DS__goto_pmark(&changes, target, true);
    } catch (...) {
        // Releasing also takes the listed headers back to kind old, so it is needed on the failing
        // paths as well and not just for the memory.
        DS__release_roll_changes(&changes);
        throw;
    }
    // Caches filled while the roll ran name the model before it.
    UTL_memory_event(cache_reset_before_roll);
    // On failure the six output arguments are left unwritten, so the caller must look at the
    // result before using them.
    if (result != 0) {
        DS__release_roll_changes(&changes);
        return result;
    }
    DS__roll_change_tags(&changes, n_created, created, n_changed, changed, n_removed, removed);
    DS__release_roll_changes(&changes);
    return 0;
}

// ---------------------------------------------------------------------------
// The tree
// ---------------------------------------------------------------------------

PMARK_s* DS_root_pmark(PARTITION_s* p)
{
    // A partition without a current pmark gives null, which `walk_tree` accepts as an empty tree.
    PMARK_s* root = p->current_pmark;
    int steps = 0;
    while (root != nullptr && root->preceding != nullptr) {
        if (++steps > most_steps) tree_fault("DS_root_pmark", "Can't find junction pmark");
        root = root->preceding;
    }
    return root;
}

// Walks the tree twice, to count and then to fill, and returns how many were stored. The caller
// owns the array, which is allocated even when there are no pmarks.
int DS_pmarks_of_partition(PMARK_s*** pmarks, PARTITION_s* p)
{
    PMARK_s* root = DS_root_pmark(p);
    int counted = 0;
    walk_tree(root, [&](PMARK_s*) {
        ++counted;
        return true;
    });
    *pmarks = static_cast<PMARK_s**>(DS_alloc(std::max(1, counted) * static_cast<int>(sizeof(PMARK_s*)), 2, nullptr));
    int gathered = 0;
    walk_tree(root, [&](PMARK_s* pmark) {
        // Keeps the second walk within the array should it meet more pmarks than the first.
        if (gathered == counted) return false;
        (*pmarks)[gathered++] = pmark;
        return true;
    });
    if (gathered != counted)
        ERR_report(module_name, file_label, "DS_pmarks_of_partition", ERR_mild_internal, 0,
                   "Counted $d pmarks, but gathered $d", counted, gathered);
    return gathered;
}

// ---------------------------------------------------------------------------
// The size of the next delta
// ---------------------------------------------------------------------------

int DS_delta_size(PARTITION_s* p)
{
    // The sum is kept in 64 bits and capped at the end, so a very large log gives 0x7FFFFFFF and
    // not a negative size.
    long long bytes = 0;
    for (DS_node_header* h = first_of(p->del); h != nullptr; h = h->chain) {
        if (DS_header_kind(*h) != DS_kind_deleted) continue;
        // A deleted node whose tag a new node took is written as a changed
        // node, and the new node as no pair.
        const node* holder = DS_node_of_tag(h->node_tag);
        const bool reused = holder != nullptr && DS_header_kind(*DS__header_of(holder)) == DS_kind_new &&
                            DS__partition_of_header(DS__header_of(holder)) == p;
        // The 6 taken off here cancels the 6 that the next loop adds for the new node holding the
        // tag. With a body of 40 bytes, a plain deletion counts 52; a reused tag counts 44 here
        // and 6 below, 50 in all, the same as a copy with that body.
        bytes += DS__body_bytes(h) + (reused ? 10 - 6 : 12);
    }
    for (DS_node_header* h = first_of(p->new_); h != nullptr; h = h->chain)
        if (DS_header_kind(*h) == DS_kind_new) bytes += 6;
    for (DS_node_header* c = first_of(p->copy); c != nullptr; c = c->chain)
        if (DS_header_kind(*c) == DS_kind_copy) bytes += DS__body_bytes(c) + 10;
    return static_cast<int>(std::min<long long>(bytes, 0x7FFFFFFF));
}
