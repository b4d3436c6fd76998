// DS_MARK: session marks, which freeze every partition at once by naming
// one pmark per partition that changed, and the arrays of pmarks they hold
// (PMARK_ARRAY).
//
// Invariants: `length` entries of the internal array are in use and the
// rest are null; `size` is the internal array's capacity, 10 at first and
// doubled (into a new internal array, the old one freed) when an append
// finds it full; a pmark's `mark_use_count` counts the array entries that
// refer to it, which the raise and lower operations keep.

#include <algorithm>
#include <cstdio>

#include "kernel/model/ds.h"
#include "kernel/base/err.h"
#include "kernel/base/utl.h"

namespace {

// The growth rule in the append depends on this value too: it is the smallest capacity an internal
// array is ever given.
constexpr int first_capacity = 10;

node* as_node(void* p) { return static_cast<node*>(p); }

PMARK_ARRAY_INTERNAL_s* new_internal(int size)
{
    return reinterpret_cast<PMARK_ARRAY_INTERNAL_s*>(DS_alloc_node(PMARK_ARRAY_INTERNAL_nt, size, DS_permanent, nullptr));
}

}  // namespace

// An array starts with no entries and room for ten. Null comes back when the header node can't be
// allocated, so a caller that can meet that must test for it.
PMARK_ARRAY_s* DS__pmark_array_new()
{
    auto* array = reinterpret_cast<PMARK_ARRAY_s*>(DS_alloc_node(PMARK_ARRAY_nt, 0, DS_permanent, nullptr));
    if (array == nullptr) return nullptr;
    array->array = new_internal(first_capacity);
    array->size = first_capacity;
    array->length = 0;
    return array;
}

// Returns the new length, or the old length if a bigger internal array can't be had, in which case
// nothing is stored. Use counts are not touched: whoever keeps the array raises them with
// DS__pmark_array_use.
int DS__pmark_array_append(PMARK_ARRAY_s* array, PMARK_s* pmark)
{
    DS_log_if_old(as_node(array));
    if (array->array == nullptr || array->length >= array->size) {
        // Doubling keeps repeated appends cheap: an eleventh entry finds length 10 equal to size
        // 10, so 20 slots are made and the ten old entries copied over.
        const int size = std::max(first_capacity, 2 * array->size);
        PMARK_ARRAY_INTERNAL_s* bigger = new_internal(size);
        if (bigger == nullptr) return array->length;
        if (array->array != nullptr) {
            std::copy(array->array->pmarks, array->array->pmarks + array->length, bigger->pmarks);
            DS_free(array->array);
        }
        array->array = bigger;
        array->size = size;
    }
    // The internal array is a node of its own, so the log call on the header above doesn't cover
    // this store.
    DS_log_if_old(as_node(array->array));
    array->array->pmarks[array->length++] = pmark;
    return array->length;
}

bool DS__pmark_array_contains(const PMARK_ARRAY_s* array, const PMARK_s* pmark)
{
    if (array == nullptr || array->array == nullptr) return false;
    for (int k = 0; k < array->length; ++k)
        if (array->array->pmarks[k] == pmark) return true;
    return false;
}

// Empties the array but keeps its capacity. Use counts stay as they are, so they must be lowered
// beforehand, while the entries can still be read.
void DS__pmark_array_clear(PMARK_ARRAY_s* array)
{
    DS_log_if_old(as_node(array));
    if (array->array != nullptr) {
        DS_log_if_old(as_node(array->array));
        // Fills up to `size`, not `length`, so that no slot keeps a stale pmark.
        std::fill(array->array->pmarks, array->array->pmarks + array->size, nullptr);
    }
    array->length = 0;
}

// Frees the header and the internal array but not the pmarks, and lowers no use count. An array
// whose entries were counted needs DS__pmark_array_use with -1 first.
void DS__pmark_array_free(PMARK_ARRAY_s* array)
{
    if (array == nullptr) return;
    if (array->array != nullptr) DS_free(array->array);
    DS_free(array);
}

// Adds `change` once per entry, so a pmark held twice moves by twice as much. Callers pass 1 when
// an array starts to be held and -1 before it is altered, emptied or freed; each raise must be
// matched by one lowering over the same entries.
void DS__pmark_array_use(PMARK_ARRAY_s* array, int change)
{
    if (array == nullptr || array->array == nullptr) return;
    for (int k = 0; k < array->length; ++k)
        if (PMARK_s* m = array->array->pmarks[k]) {
            DS_log_if_old(as_node(m));
            m->mark_use_count += change;
        }
}

// ---------------------------------------------------------------------------
// Session marks
// ---------------------------------------------------------------------------
//
// A session mark refers, for each partition that changed since its
// neighbouring marks, to the pmark the partition had at the mark. The
// UNIVERSE's `current_mark` is the mark the session stands at (or last
// passed) and `pmarks_at_current` collects the pmarks of partitions that
// changed since.

namespace {

constexpr const char* module_name = "DS";
constexpr const char* file_label = "DS_MARK";
// Bounds the walks along chains of marks and partitions to 1048576 steps, so that a chain that
// loops can't hang them.
constexpr int most_marks = 1 << 20;
constexpr int cache_reset_on_mark = 1;
constexpr int cache_reset_before_roll = 2;

PARTITION_s* partition_of(PMARK_s* m) { return DS_partition_of_node(m); }

// Every store below into a mark, a pmark, a partition or the UNIVERSE is
// logged first, as any store into a permanent node. With partition rollback
// on these nodes sit on no chain and never count as unchanged, so logging
// them makes no copy: no delta holds one, and no roll puts back an old image
// of the pmark tree or of a use count.
template <class T>
T* logged(T* n)
{
    DS_log_if_old(as_node(n));
    return n;
}

void set_at_current_mark(PARTITION_s* p, bool value) { logged(p)->at_current_mark = value; }

// Whether the node of tag `a` was made after that of tag `b`. Marks and
// pmarks take high tags, which the tag table issues downward.
bool made_after(int a, int b) { return a < b; }

// Gives 0 for a null array or one without an internal array, which lets the loops below run over a
// mark's absent side without a test.
int n_entries(const PMARK_ARRAY_s* array) { return array == nullptr || array->array == nullptr ? 0 : array->length; }
PMARK_s* entry(const PMARK_ARRAY_s* array, int k) { return array->array->pmarks[k]; }

// Compares partitions, not pmarks: a different pmark of the same partition still counts as a
// match. This keeps arrays to one pmark per partition.
bool has_partition(const PMARK_ARRAY_s* array, const PARTITION_s* p)
{
    for (int k = 0; k < n_entries(array); ++k)
        if (entry(array, k) != nullptr && partition_of(entry(array, k)) == p) return true;
    return false;
}

// Appends to `to` the entries of `from` for partitions `to` does not hold.
void complete_with(PMARK_ARRAY_s* to, const PMARK_ARRAY_s* from)
{
    // Entries already in `to` win, so the order in which sources are added decides the outcome.
    // Use counts don't change here; for a counted `to`, callers lower the whole array before this
    // and raise it afterwards, so that old and new entries end up counted once each.
    for (int k = 0; k < n_entries(from); ++k)
        if (PMARK_s* m = entry(from, k); m != nullptr && !has_partition(to, partition_of(m))) DS__pmark_array_append(to, m);
}

// The copy's entries are not counted. A caller that keeps it must raise them; one that only reads
// it can free it directly.
PMARK_ARRAY_s* copy_of(const PMARK_ARRAY_s* array)
{
    PMARK_ARRAY_s* copy = DS__pmark_array_new();
    for (int k = 0; k < n_entries(array); ++k) DS__pmark_array_append(copy, entry(array, k));
    return copy;
}

// Lowers the counts before freeing, since the lowering reads the arrays. Neighbouring marks are
// not relinked, so this suits only marks that the remaining chain no longer refers to.
void free_mark(MARK_s* m)
{
    DS__pmark_array_use(m->pmarks_from_preceding, -1);
    DS__pmark_array_use(m->pmarks_from_following, -1);
    DS__pmark_array_free(m->pmarks_from_preceding);
    DS__pmark_array_free(m->pmarks_from_following);
    DS_free(m);
}

void free_empty_partitions()
{
    PARTITION_s* p = DS_universe()->first_partition;
    for (int k = 0; p != nullptr && k < most_marks; ++k) {
        // Read before the call, because `p` may be gone after it.
        PARTITION_s* next = p->next;
        DS__free_empty_partition(p);
        p = next;
    }
}

// Reports the pmarks that are left, the count formatted into the message
// first so that it prints that many.
void report_left(const char* routine, const char* message, PMARK_s** left, int n_left)
{
    char format[96];
    // `message` must hold exactly one integer conversion. With 12 pmarks left, "$node[%d]" becomes
    // "$node[12]", which ERR_report then applies to the `left` array; the number is capped at
    // 1000.
    std::snprintf(format, sizeof format, message, std::min(n_left, 1000));
    ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, format, static_cast<void*>(left));
}

}  // namespace

// Deletes those pmarks of the universe's first partition that nothing uses any more, sparing the
// current one and any without a predecessor. Call it after use counts have been lowered, or the
// pmarks just given up still look used. Returns 0 when there is nothing to delete, otherwise the
// deletion's result.
int purge_secret_pmarks()
{
    PARTITION_s* secret = DS_universe()->first_partition;
    PMARK_s** all = nullptr;
    const int n = DS_pmarks_of_partition(&all, secret);
    int k = 0;
    // Survivors of the test are packed to the front of the same array; `k` never passes `i`, so no
    // unread entry is overwritten.
    for (int i = 0; i < n; ++i)
        if (!DS_pmark_in_use(all[i]) && all[i]->preceding != nullptr && all[i] != secret->current_pmark) all[k++] = all[i];
    int result = 0;
    if (k > 0) {
        int n_left = 0;
        PMARK_s** left = nullptr;
        result = DS_delete_pmarks(all, k, &n_left, &left);
        if (n_left > 0) report_left("purge_secret_pmarks", "Failed to delete secret pmarks:\n$node[%d]", left, n_left);
        if (left != nullptr) DS_free(left);
    }
    DS_free(all);
    return result;
}

// The first mark needs a pmark in every partition; a later one only visits the partitions listed
// in `pmarks_at_current`. Returns null if a pmark can't be made, with `current_mark` left as it
// was.
MARK_s* DS_create_mark()
{
    UTL_memory_event(cache_reset_on_mark);
    UNIVERSE_s* u = DS_universe();
    MARK_s* made = nullptr;
    {
        ERR_hold_scope hold;
        if (u->current_mark == nullptr) {
            for (PARTITION_s* p = u->first_partition; p != nullptr; p = p->next) {
                if (!p->at_pmark && DS__create_pmark(p, false) == nullptr) {
                    ERR_report(module_name, file_label, "DS_create_mark", ERR_warning, 0, "Failed to create pmark in $=node",
                               reinterpret_cast<node*>(p));
                    // Some partitions were already flagged by this loop, so the flag is taken off
                    // all of them: there is still no current mark to be at.
                    for (PARTITION_s* q = u->first_partition; q != nullptr; q = q->next) set_at_current_mark(q, false);
                    return nullptr;
                }
                set_at_current_mark(p, true);
            }
            made = reinterpret_cast<MARK_s*>(DS_alloc_node(MARK_nt, 0, DS_permanent, nullptr));
            logged(u)->current_mark = made;
            // An empty array here means that nothing has changed since the mark.
            u->pmarks_at_current = DS__pmark_array_new();
        } else {
            MARK_s* current = u->current_mark;
            PMARK_ARRAY_s* gathered = DS__pmark_array_new();
            for (int k = 0; k < n_entries(u->pmarks_at_current); ++k) {
                PARTITION_s* p = partition_of(entry(u->pmarks_at_current, k));
                // A partition already standing at a pmark reuses it, which avoids a second pmark
                // for the same state.
                PMARK_s* m = p->at_pmark ? p->current_pmark : DS__create_pmark(p, false);
                if (m == nullptr) {
                    ERR_report(module_name, file_label, "DS_create_mark", ERR_warning, 0, "Failed to create pmark in $=node",
                               reinterpret_cast<node*>(p));
                    for (int j = 0; j < n_entries(gathered); ++j) {
                        PARTITION_s* q = partition_of(entry(gathered, j));
                        if (q->at_current_mark) DS__leave_current_mark(q);
                    }
                    // No lowering is needed, as the counts of `gathered` are raised only once the
                    // whole loop has succeeded.
                    DS__pmark_array_free(gathered);
                    ERR_report(module_name, file_label, "DS_create_mark", ERR_warning, 0,
                               "Could not create all pmarks when creating a mark");
                    return nullptr;
                }
                DS__pmark_array_append(gathered, m);
            }
            DS__pmark_array_use(gathered, 1);
            for (int k = 0; k < n_entries(gathered); ++k) set_at_current_mark(partition_of(entry(gathered, k)), true);
            made = reinterpret_cast<MARK_s*>(DS_alloc_node(MARK_nt, 0, DS_permanent, nullptr));
            made->preceding = current;
            made->pmarks_from_preceding = gathered;
            // A forward array exists here when the session went back to an older mark and kept the
            // later ones. A new mark starts another future from this point, so the old one is
            // dropped.
            if (current->pmarks_from_following != nullptr) {
                DS__pmark_array_use(current->pmarks_from_following, -1);
                DS__pmark_array_free(current->pmarks_from_following);
                logged(current)->pmarks_from_following = nullptr;
                purge_secret_pmarks();
            }
            MARK_s* discarded = current->following;
            // The array changes owner with its counts intact, so no raise or lowering is needed.
            // For example, partition P is at pmark 1 at mark A and then changes; making mark B
            // gives P pmark 2. A's `pmarks_from_following` becomes [1], the way back to A, and B's
            // `pmarks_from_preceding` is [2], the way forward to B.
            logged(current)->pmarks_from_following = u->pmarks_at_current;
            logged(u)->pmarks_at_current = DS__pmark_array_new();
            current->following = made;
            u->current_mark = made;
            // The abandoned marks are freed only after `current` points to the new mark, so the
            // live chain never leads to a freed node.
            for (int k = 0; discarded != nullptr && k < most_marks; ++k) {
                MARK_s* next = discarded->following;
                free_mark(discarded);
                discarded = next;
            }
        }
    }
    DS__SA_tidy(DS_domain_log, true);
    DS__empty_global_del_chain();
    return made;
}

// Removes a mark and merges its pmarks into its neighbours, so that rolling between them still
// covers each partition that changed. Returns false, changing nothing, when the mark is current
// and has later marks but no earlier one to become current in its place.
bool DS_delete_mark(MARK_s* m)
{
    UNIVERSE_s* u = DS_universe();
    if (u->current_mark == m && m->preceding == nullptr && m->following != nullptr) {
        ERR_report(module_name, file_label, "DS_delete_mark", ERR_mild_interface, 0,
                   "Mark is current and at left end of chain, but isn't only mark.");
        return false;
    }
    {
        ERR_hold_scope hold;
        MARK_s* before = m->preceding;
        MARK_s* after = m->following;
        if (u->current_mark == m) {
            PMARK_ARRAY_s* detached = u->pmarks_at_current;
            logged(u)->pmarks_at_current = nullptr;
            DS__pmark_array_use(detached, -1);
            u->current_mark = before;
            if (before != nullptr) {
                // This copy must be taken before the array is altered or freed further down. If
                // `before` holds P at pmark 1, and P at 2 and Q at 5 are detached, the result is P
                // at 1 and Q at 5: Q did not change between the two marks, so 5 was its pmark at
                // `before` as well.
                PMARK_ARRAY_s* running = copy_of(before->pmarks_from_following);
                complete_with(running, detached);
                DS__pmark_array_use(running, 1);
                for (int k = 0; k < n_entries(running); ++k) set_at_current_mark(partition_of(entry(running, k)), false);
                u->pmarks_at_current = running;
            } else {
                // The only mark is going, so no partition can be at the current mark, and the next
                // mark made is treated as a first one.
                for (PARTITION_s* p = u->first_partition; p != nullptr; p = p->next) set_at_current_mark(p, false);
            }
            DS__pmark_array_free(detached);
        }
        if (before != nullptr) {
            DS__pmark_array_use(before->pmarks_from_following, -1);
            if (after != nullptr) {
                // Each neighbour's own entries win. Say P went from pmark 1 to 2 before `m`, and Q
                // from 5 to 6 after it: `before` then holds P at 1 and Q at 5, and `after` holds Q
                // at 6 and P at 2.
                complete_with(before->pmarks_from_following, m->pmarks_from_following);
                DS__pmark_array_use(before->pmarks_from_following, 1);
                DS__pmark_array_use(after->pmarks_from_preceding, -1);
                complete_with(after->pmarks_from_preceding, m->pmarks_from_preceding);
                DS__pmark_array_use(after->pmarks_from_preceding, 1);
            } else {
                DS__pmark_array_free(before->pmarks_from_following);
                logged(before)->pmarks_from_following = nullptr;
            }
            DS__pmark_array_use(m->pmarks_from_preceding, -1);
            DS__pmark_array_free(m->pmarks_from_preceding);
            logged(m)->pmarks_from_preceding = nullptr;
            logged(before)->following = after;
        } else if (after != nullptr) {
            DS__pmark_array_use(after->pmarks_from_preceding, -1);
            DS__pmark_array_free(after->pmarks_from_preceding);
            logged(after)->pmarks_from_preceding = nullptr;
        }
        if (after != nullptr) {
            DS__pmark_array_use(m->pmarks_from_following, -1);
            DS__pmark_array_free(m->pmarks_from_following);
            logged(m)->pmarks_from_following = nullptr;
            logged(after)->preceding = before;
        }
        free_empty_partitions();
    }
    // Runs after all the lowering above, so pmarks that only this mark held can now go.
    purge_secret_pmarks();
    // Arrays already freed above were set to null, and freeing a null array does nothing.
    DS__pmark_array_free(m->pmarks_from_preceding);
    DS__pmark_array_free(m->pmarks_from_following);
    DS_free(m);
    return true;
}

// `unchanged` is true only if there is a current mark and no partition has been recorded as
// changed since it. With no mark it is false and the result is null.
MARK_s* DS_ask_current_mark(bool* unchanged)
{
    UNIVERSE_s* u = DS_universe();
    *unchanged = u->current_mark != nullptr && n_entries(u->pmarks_at_current) == 0;
    return u->current_mark;
}

// Gathers one pmark per affected partition, rolls each partition to it, then moves `current_mark`.
// Without `keep`, marks and pmarks later than the target are deleted as well. A nonzero result can
// also come from that deletion, after the roll itself has succeeded.
int DS_goto_mark(MARK_s* target, bool keep, int* n_created, int** created, int* n_changed, int** changed,
                 int* n_removed, int** removed)
{
    *n_created = *n_changed = *n_removed = 0;
    *created = *changed = *removed = nullptr;
    DS_roll_changes changes;
    UTL_memory_event(cache_reset_before_roll);
    UNIVERSE_s* u = DS_universe();
    MARK_s* current = u->current_mark;
    // The pmarks to roll to, the first one found for a partition winning.
    PMARK_ARRAY_s* chosen = nullptr;
    bool is_copy = true;
    if (target == current) {
        chosen = u->pmarks_at_current;
        // `chosen` is the UNIVERSE's own array in this case, so it must not be freed here.
        is_copy = false;
    } else {
        chosen = DS__pmark_array_new();
        const bool older = made_after(DS_tag_of_node(current), DS_tag_of_node(target));
        if (older) {
            complete_with(chosen, target->pmarks_from_following);
            // Walking from the target towards the current mark lets the pmark nearest the target
            // win. With marks A, B and C, C current and A the target, A holding P at 1, B holding
            // P at 2 and Q at 5, and R at 7 changed since C, the choice is P at 1, Q at 5 and R at
            // 7.
            for (MARK_s* m = target->following; m != nullptr && m != current; m = m->following)
                complete_with(chosen, m->pmarks_from_following);
        } else {
            complete_with(chosen, target->pmarks_from_preceding);
            for (MARK_s* m = target->preceding; m != nullptr && m != current; m = m->preceding)
                complete_with(chosen, m->pmarks_from_preceding);
        }
        // Added last, since these matter only for partitions that did not change between the two
        // marks; their pmark at the current mark is also the one at the target.
        complete_with(chosen, u->pmarks_at_current);
    }
    // After a failed roll some partitions may have moved, so those still flagged as at the current
    // mark are taken off it. `current_mark` itself stays put.
    auto clean_up = [&]() {
        for (int k = 0; k < n_entries(chosen); ++k) {
            PARTITION_s* p = partition_of(entry(chosen, k));
            if (p->at_current_mark) DS__leave_current_mark(p);
        }
        if (is_copy) DS__pmark_array_free(chosen);
    };
    {
        ERR_hold_scope hold;
        DS__free_universe_new_chain();
        // Every partition is first brought to its own current pmark, before any of them moves on
        // to its chosen one.
        for (int k = 0; k < n_entries(chosen); ++k) {
            PARTITION_s* p = partition_of(entry(chosen, k));
            DS__goto_pmark(&changes, p->current_pmark, false);
        }
    }
    int result = 0;
    ERR_handler_scope handler;
    try {
        for (int k = 0; k < n_entries(chosen) && result == 0; ++k) result = DS__goto_pmark(&changes, entry(chosen, k), false);
    } catch (const ERR_unwind& failure) {
        if (!handler.catches(failure)) throw;
        clean_up();
        DS__release_roll_changes(&changes);
        ERR_report(module_name, file_label, "DS_goto_mark", ERR_resignal, 0,
                   "Resignal after longjump while rolling partitions");
        return 1;
    }
    if (result != 0) {
        clean_up();
        DS__release_roll_changes(&changes);
        return result;
    }
    // The counts and flags are dealt with while the entries are still there; the clear below
    // empties the array.
    DS__pmark_array_use(u->pmarks_at_current, -1);
    for (int k = 0; k < n_entries(u->pmarks_at_current); ++k)
        set_at_current_mark(partition_of(entry(u->pmarks_at_current, k)), true);
    logged(u)->current_mark = target;
    if (is_copy) DS__pmark_array_free(chosen);
    DS__pmark_array_clear(u->pmarks_at_current);
    if (!keep) {
        // Deletes from the newest end backwards. The target is current by now and none of the
        // marks deleted is the target, so the refusal in DS_delete_mark doesn't apply to them.
        for (int k = 0; target->following != nullptr && k < most_marks; ++k) {
            MARK_s* newest = target;
            while (newest->following != nullptr) newest = newest->following;
            if (!DS_delete_mark(newest)) break;
        }
        // Lower tags are newer: against a target tag of 500, a pmark with tag 498 goes and one
        // with 503 stays. DS_create_mark makes its pmarks before the mark node, so the target's
        // own pmarks count as older and survive.
        const int target_tag = DS_tag_of_node(target);
        for (PARTITION_s* p = u->first_partition; p != nullptr && result == 0; p = p->next) {
            PMARK_s** all = nullptr;
            const int n = DS_pmarks_of_partition(&all, p);
            int k = 0;
            for (int i = 0; i < n; ++i)
                if (all[i]->preceding != nullptr && made_after(DS_tag_of_node(all[i]), target_tag)) all[k++] = all[i];
            if (k > 0) {
                int n_left = 0;
                PMARK_s** left = nullptr;
                result = DS_delete_pmarks(all, k, &n_left, &left);
                if (n_left > 0) report_left("DS_goto_mark", "Failed to delete pmarks:\n$node[%d]", left, n_left);
                if (left != nullptr) DS_free(left);
            }
            DS_free(all);
        }
        purge_secret_pmarks();
    }
    free_empty_partitions();
    // The tag lists are drawn from `changes`, so this has to come before the release.
    DS__roll_change_tags(&changes, n_created, created, n_changed, changed, n_removed, removed);
    DS__release_roll_changes(&changes);
    DS__empty_global_del_chain();
    return result;
}
