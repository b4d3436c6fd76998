// DS (partition rollback): partition marks and their deltas
// (ds_pmark.cpp, ds_delta.cpp).
//
// Every partition rolls back and forward on its own through a tree of
// partition marks (PMARK). The root stands for the partition's first
// state; every other pmark holds a delta, stored by the application behind
// the delta callbacks (kernel/model/gmf.h), that turns the state of its
// preceding pmark into its own, or back. Changes since the current pmark
// sit in the partition's three log chains (new, del, copy) until the next
// pmark writes them out as a delta. None of this runs unless the node
// store's partition-rollback mode is on.
//
// Other DS headers: kernel/data/ds.h (nodes, schema, allocation) and
// kernel/transfer/ds.h (transmit streams). kernel/README.md maps every prefix.
#pragma once

#include "kernel/data/ds.h"

// One entry of a roll change record's index: a listed header and its
// position in its list plus 1 (0 for an empty slot).
struct DS_roll_index_slot {
    DS_node_header* header;
    int at;
};

// What a roll created, changed and removed. In partition-rollback mode
// listed headers carry kind 1 (created) or 2 (changed) while listed; with
// that mode off the kind byte is the session-wide rollback's and the record
// leaves it alone. Which list holds a header, and where, is found through
// the index, an open-addressed table of the listed headers (a power of two
// of slots, at most half of them taken). The removed tags are entity tags
// only.
struct DS_roll_changes {
    DS_node_header** created = nullptr;
    int n_created = 0;
    int created_capacity = 0;
    DS_node_header** changed = nullptr;
    int n_changed = 0;
    int changed_capacity = 0;
    int* removed = nullptr;
    int n_removed = 0;
    int removed_capacity = 0;
    DS_roll_index_slot* index = nullptr;
    int index_capacity = 0;
    int n_indexed = 0;
};

// Enters a removed node's tag (entity types only). Enters a created node
// (kind 1). Enters a changed node not listed yet (kind 2; never a WORLD).
// The kinds are set in partition-rollback mode only.
void add_del_to_change(DS_roll_changes* changes, DS_node_header* h);
void add_new_to_change(DS_roll_changes* changes, DS_node_header* h);
void add_changed_to_change(DS_roll_changes* changes, DS_node_header* h);
// The list that holds a header: 1 created, 2 changed, 0 none.
constexpr int DS_roll_list_none = 0;
constexpr int DS_roll_list_created = 1;
constexpr int DS_roll_list_changed = 2;
int DS__roll_list_of(const DS_roll_changes* changes, const DS_node_header* h);
// Takes a listed header off its list (kind 0 again in partition-rollback
// mode).
void DS__take_off_change_list(DS_roll_changes* changes, DS_node_header* h);
// Makes room for `n` more removed tags.
void DS__reserve_removed(DS_roll_changes* changes, int n);
// Clears the kind of every listed header (partition-rollback mode) and
// frees the arrays and the index.
void DS__release_roll_changes(DS_roll_changes* changes);
// Hands the caller the tags of the created and changed entities (interface
// types only) and the removed tags, each in a new workspace array (null when
// empty); releases nothing.
void DS__roll_change_tags(const DS_roll_changes* changes, int* n_created, int** created, int* n_changed,
                          int** changed, int* n_removed, int** removed);

// A new pmark of the partition, its log written as the pmark's delta; null
// when the delta could not be stored. With `record_for_mark` a partition
// standing at the current session mark records its pmark there first.
// Other failures are reported again as "resignalling error $d" (class 6).
PMARK_s* DS__create_pmark(PARTITION_s* partition, bool record_for_mark);
// `DS__create_pmark` with the flag set; then, without a session mark, the
// rollback-log pool is tidied.
PMARK_s* DS_new_pmark(PARTITION_s* partition);
// Rolls the target's partition to the target: the unsaved log is undone,
// then deltas are applied up to the junction and down to the target. 0, or
// the delta error 1 or 2 of `DS__apply_and_reverse_delta`. Tree faults are
// class 1 reports ("Can't find junction pmark", ...).
int DS__goto_pmark(DS_roll_changes* changes, PMARK_s* target, bool full);
// `DS__goto_pmark` with the full flag after the cache resets (action 2);
// on success the created, changed and removed entity tags are returned in
// workspace arrays (null when empty); on failure the outputs are untouched.
int DS_roll_to_pmark(PMARK_s* target, int* n_created, int** created, int* n_changed, int** changed,
                     int* n_removed, int** removed);
// The root of the partition's pmark tree.
PMARK_s* DS_root_pmark(PARTITION_s* partition);
// The pmarks of the partition in a workspace array: the root, its first
// followers downward, each followed by the subtrees of its later siblings.
// Answers their number.
int DS_pmarks_of_partition(PMARK_s*** pmarks, PARTITION_s* partition);
// Undoes the partition's unsaved log in memory (first step of every roll);
// with a record the restored and removed nodes are entered.
void DS__undo_log(PARTITION_s* partition, DS_roll_changes* changes);
// Empties the partition's log after its delta was written; sets `at_pmark`.
void DS__clear_log(PARTITION_s* partition);

// The buffered delta writer: one delta open for writing at a time through
// an 8192-byte workspace buffer. Opening answers the new key.
int DS__delta_open_for_write(PMARK_s* pmark);
void DS__delta_write(const void* bytes, long long n);
// Hands over the rest and closes (success), or closes quietly without
// handing anything over (failure).
void DS__delta_close_write(bool success);
bool DS__delta_writing();
// Reads `n` bytes of a delta into `buffer`; a negative or huge count is a
// corrupt delta (class 8, code 164).
void DS__delta_read(int key, void* buffer, long long n);

// Writes the partition's log as the new pmark's backward delta. 0, or 1 on a
// delta error (codes 162, 163, 169, 170); other failures are reported again
// as "resignalling error $d" (class 6).
int DS__write_new_delta(PMARK_s* pmark);
// Applies the pmark's delta and replaces it by its reverse. 0; 1 when it
// failed with nothing changed; 2 when it failed after the reverse took the
// old delta's place. A delta whose contents do not fit the model is
// refused before anything changes (code 164, result 1).
int DS__apply_and_reverse_delta(PMARK_s* pmark, DS_roll_changes* changes);
// Copies `body_bytes` of a node body with every pointer field replaced by
// the tag of its target (0 for null, and for a target without a tag,
// reported class 2). `out` holds the body length.
void DS__swizzle_to_tags(int type, const void* body, long long body_bytes, void* out);
// Replaces every nonzero tag of a node body by its live node; a dead tag, or
// a node the field does not admit, is reported ("Tag $d at swizzled address
// $p is dead!", class 2), and then the whole node ("Error swizzling $node to
// pointers", class 1, code 164). `owner` names the node in the report.
void DS__swizzle_to_pointers(int type, void* body, long long body_bytes, node* owner);
// Adds a dead node (kind 3) to the front of the global deletion chain, and
// takes one out ("$-frame tag $d not in global del chain", "$-frame
// ($node)\nNot in global del chain", class 2, when it is not there).
void DS__add_to_global_del_chain(DS_node_header* h);
void take_from_global_del_chain(DS_node_header* h);
// Frees every entry of the global deletion chain, tags released.
void DS__empty_global_del_chain();
// Whether a session mark exists.
bool DS__session_mark_exists();
// The delta error codes that come back as results 1 or 2.
bool DS__is_delta_error(int code);

// Deleting pmarks (ds_pmark_delete.cpp) and merging and folding deltas
// (ds_merge.cpp).

// Deletes the given pmarks that may go: leaves first, a partition whose
// every non-root pmark is given is reset to its root, then current leaves,
// then one pass merging pmarks with a single follower. The pmarks still
// alive come back in a workspace array (null when none). 0, or the first
// delta error result.
int DS_delete_pmarks(PMARK_s** pmarks, int n, int* n_left, PMARK_s*** left);
// Deletes one pmark: the current one by folding its delta into the log,
// any other (a leaf) with its delta. 0 or a delta error result.
int DS__delete_pmark(PMARK_s* pmark);
// Makes the root the partition's current pmark, deletes the others and
// turns the partition's contents into new nodes of the root interval; a
// live WORLD is logged afresh with a copy that is not alive.
void DS__reset_to_root(PARTITION_s* partition);
// Folds the current pmark's delta back into the partition's log and frees
// the pmark. The whole delta is read and checked first, so a failure leaves
// log, pmark and delta as they were: 1 on a callback error, 2 when the
// contents do not fit the model.
int delete_current_delta(PMARK_s* pmark);
// Merges a pmark's delta with that of its only follower, which takes its
// place in the tree; the merged pair list is stored sorted (negative
// count). 0, or 1 on a delta error, including contents that disagree (a
// record and a change of one tag with other lengths or types), with the old
// deltas kept.
int DS__merge_deltas(PMARK_s* pmark);
// Unlinks a pmark from its siblings and its parent's first follower.
void DS__unlink_pmark(PARTITION_s* partition, PMARK_s* pmark);

// Session marks (ds_mark.cpp).

// Makes a session mark: a pmark in every partition that changed since the
// current mark (every partition with unsaved changes for the first mark).
// Null, with the mark chain unchanged, when a pmark could not be made.
MARK_s* DS_create_mark();
// Rolls every partition that changed between the current mark and the
// target to its pmark there; unless `keep`, the newer marks and the pmarks
// made after the target are deleted. The tag arrays are workspace. 0 or the
// error result of rolling.
int DS_goto_mark(MARK_s* target, bool keep, int* n_created, int** created, int* n_changed, int** changed,
                 int* n_removed, int** removed);
// Deletes a mark, handing its pmarks on to its neighbours; false (class 4
// "Mark is current and at left end of chain, but isn't only mark.") for the
// current mark while it is the oldest and newer marks exist.
bool DS_delete_mark(MARK_s* mark);
// Deletes the secret partition's pmarks that no mark uses; 0 or the result
// of `DS_delete_pmarks`.
int purge_secret_pmarks();
// The current mark; `unchanged` is true when one exists and no partition
// changed since it.
MARK_s* DS_ask_current_mark(bool* unchanged);

// PMARK_ARRAY (ds_mark.cpp): a new empty array of capacity 10; whether it
// holds a pmark; clearing (length 0, every slot null); freeing (internal
// array, then the array); raising or lowering the use count of every entry
// by `change`. `DS__pmark_array_append` is declared with the node store.
PMARK_ARRAY_s* DS__pmark_array_new();
bool DS__pmark_array_contains(const PMARK_ARRAY_s* array, const PMARK_s* pmark);
void DS__pmark_array_clear(PMARK_ARRAY_s* array);
void DS__pmark_array_free(PMARK_ARRAY_s* array);
void DS__pmark_array_use(PMARK_ARRAY_s* array, int change);
