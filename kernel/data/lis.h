// LIS: lists of fixed-size entries kept in the node store.
//
// A list is a LIST header node and a chain of block nodes of one block type
// (REAL_LIS_BLOCK, INTEGER_LIS_BLOCK, TAG_LIS_BLOCK, POINTER_LIS_BLOCK), or of
// workspace blocks for a workspace list. Every block holds up to
// `block_length` entries of `size_of_entry` bytes: 8 for real and pointer
// lists, 4 for integer and tag lists. Indices are 1-based; the null integer
// (-32764) as an index means none, or the end of the list where said.
//
// The operations that read, search, append and insert move whole entries of
// the list's own size, so they serve every typed list: sources and
// destinations are arrays of the list's entry type (int, tag, double or
// pointer). Every write to a permanent header or block is logged first.
#pragma once

#include "kernel/data/ds.h"

// List types.
inline constexpr int LIS_real_type = 1;
inline constexpr int LIS_integer_type = 2;
inline constexpr int LIS_tag_type = 3;
inline constexpr int LIS_pointer_type = 4;
inline constexpr int LIS_workspace_type = 6;

// Permanence argument of `LIS_create`: 1 permanent, any other value temporary.
inline constexpr int LIS_permanent = 1;
inline constexpr int LIS_temporary = 2;

// Blocks made by `LIS_create` hold this many entries.
inline constexpr int LIS_standard_block_length = 20;

// Modes of `LIS_insert_entries`.
inline constexpr int LIS_insert_mode = 1;
inline constexpr int LIS_overwrite_mode = 2;

// ---------------------------------------------------------------------------
// Low-level list operations (lis_lists.cpp)
// ---------------------------------------------------------------------------

// Whether `list` is a valid list of `required_type` (0 for any): blocks of
// the right type and permanence, counts adding up, finger in place. A null
// list is reported (class 4, "null list is not valid"); an empty block other
// than the first is reported (class 2) and does not make the list invalid.
bool LIS__validate_list(LIST_s* list, int required_type);

// Moves the finger to the block holding entry list_length (the first block
// of an empty list); when that block is full, adds a block and answers it.
// Answers the tail block.
node* LIS__seek_tail(LIST_s* list);

// Moves the finger to the block holding index `i`. True when the index can
// be read or written there (i at most list_length, or list_length + 1 in a
// block with room); false for the null integer.
bool LIS__seek_index(LIST_s* list, int i);

// Appends an empty block after the finger block and moves the finger to it.
node* LIS__add_block(LIST_s* list);

// Removes `block` from the list and frees it, unless it is the only block,
// which is emptied and kept. Answers the block now before the removed one,
// the emptied block, or null when the first of several blocks was removed.
node* LIS__remove_block(LIST_s* list, node* block);

// Deletes the entries of `block` whose flag byte is non-zero, closing up the
// rest; an emptied block is removed (`LIS__remove_block`'s answer is given).
// Otherwise answers the block. The finger is left for the caller to reset.
node* LIS_delete_flagged_entries(LIST_s* list, node* block, const unsigned char* flags);

// Empties the list, keeping its first block and freeing the others.
void LIS_clear(LIST_s* list);

// Copies up to `n` entries from index `start` into `destination`; answers
// the number copied (0 when `start` is not a readable index).
int LIS_read_entries(void* destination, LIST_s* list, int start, int n);
int LIS_copy_entries(void* destination, LIST_s* list, int start, int n);

// The index of the first entry from `start` on equal to `value` (an entry of
// the list's size at that address), or the null integer.
int LIS_index_of_entry(LIST_s* list, int start, const void* value);
int LIS_search_entry(LIST_s* list, int start, const void* value);

// Appends the entry at `value` unless the list holds it; answers its index.
int LIS_add_unique(LIST_s* list, const void* value);
int LIS_add_entry_once(LIST_s* list, const void* value);

// Writes `n` entries from `source` at index `i` (null integer: append).
// Mode 1 inserts in front of the entry at i, mode 2 overwrites from i on and
// extends the list past its end. Answers n when the entries were appended
// at the end, else 0.
int LIS_insert_entries(LIST_s* list, const void* source, int i, int n, int mode);
int LIS_set_entries(LIST_s* list, const void* source, int i, int n, int mode);

// Moves a temporary list (header, blocks and, for a pointer list, every
// temporary list it points to) into the temporary frame of `contemporary`:
// the header after it when `flag` is set. A permanent list is reported
// (class 2) and not moved.
void LIS_reincarnate(LIST_s* list, bool flag, node* contemporary);

// ---------------------------------------------------------------------------
// Whole lists
// ---------------------------------------------------------------------------

// A new empty list of `list_type` (1 real, 2 integer, 3 tag, 4 pointer) with
// one block of 20 entries; permanent for permanence 1, else temporary.
LIST_s* LIS_create(int list_type, int permanence);

// Frees the header and every block of a list; null does nothing.
void LIS_free(LIST_s* list);

// Makes a temporary list permanent: its header and each of its blocks.
void LIS_make_permanent(LIST_s* list);

// A new temporary integer list of the positions of every entry whose value
// occurs more than once (first occurrence included, ascending), or null
// when no value repeats. The list's finger is left on its first block. Integer, tag and pointer lists
// only: another kind is reported "list has invalid type" (mild) and gives
// null.
LIST_s* LIS_find_duplicates(LIST_s* list);

// Whether the list holds a repeated value; in mode 2 every repeat after the
// first occurrence is also deleted. Integer, tag and pointer lists only, as
// `LIS_find_duplicates` (false for another kind).
bool LIS_contains_duplicates(LIST_s* list, int mode);

// One workspace block in the current frame holding all entries in order
// (null for an empty list); the caller frees it with `DS_free`. A list of a
// kind it does not know is reported " list has unknown type" (mild) and
// gives null; so does one too long for one block (" list does not fit one
// workspace block: ...").
void* LIS_list_to_workspace(LIST_s* list);

// Deletes `count` entries from the 1-based `position` on, freeing blocks
// that become empty (the first block is kept); answers the number deleted
// (0 when the position lies outside the list).
int LIS_delete_entries(LIST_s* list, int position, int count);

// The entry at index i of a pointer list (null when i is not an index).
node* LIS_pointer_at(LIST_s* list, int i);

// The number of entries of a list, 0 for no list.
int LIS_length(const LIST_s* list);

// Whether a pointer list (or no list) holds the pointer.
bool LIS_holds_pointer(LIST_s* list, const void* pointer);

// Appends one pointer to a pointer list.
void LIS_append_pointer(LIST_s* list, const void* pointer);

// Appends one integer to an integer list.
void LIS_append_integer(LIST_s* list, int value);

// ---------------------------------------------------------------------------
// Typed lists as whole values (lis_typed.cpp)
// ---------------------------------------------------------------------------

// A new list (permanent for permanence 1, else temporary) with copies of all
// blocks, no owner and its finger reset.
LIST_s* LIS_copy(LIST_s* list, int permanence);
// `first` holding its entries followed by those of `second`, which is
// consumed (its header freed). Blocks of equal length and permanence are
// linked as they are; otherwise the entries are copied.
LIST_s* LIS_append_list(LIST_s* first, LIST_s* second);
// A new list of the same kind and permanence holding the entries from
// `position` (null integer: after the end) on, which leave `list`.
LIST_s* LIS_split(LIST_s* list, int position);
// Copies up to n entries from `first` on into an array of the list's entry
// type; the number copied (0 for a position that is not an entry).
int LIS_get_entries(void* array, LIST_s* list, int first, int n);
int LIS_get_reals(double* array, LIST_s* list, int first, int n);
// Writes n entries at `position` (null integer: append): mode 1 inserts,
// any other value overwrites, extending past the end. Answers n.
int LIS_put_entries(LIST_s* list, const void* array, int position, int n, int mode);
int LIS_put_reals(LIST_s* list, const double* array, int position, int n, int mode);
// The position of the first entry equal to `value` (an entry of the list's
// size) from `start` on, or the null integer.
int LIS_find_entry(LIST_s* list, int start, const void* value);
// The position of the first real x with low <= x <= high from `start` on,
// or the null integer.
int LIS_find_real_in_range(LIST_s* list, int start, double low, double high);
// Whether header and blocks are consistent (`LIS__validate_list`).
bool LIS_validate(LIST_s* list, int required_type);
// A temporary pointer list of the nodes of the tags (null for a dead tag).
LIST_s* LIS_tags_to_node_list(const int* tags, int n);
// Workspace copies of argument arrays (null for n of 0 or less): nodes of
// tags, logical bytes as 0 or 1, vectors, intervals.
node** LIS_tags_to_nodes(const int* tags, int n);
unsigned char* LIS_logicals_to_workspace(const unsigned char* bytes, int n);
vector* LIS_vectors_to_workspace(const vector* vectors, int n);
interval* LIS_intervals_to_workspace(const interval* intervals, int n);
// Interface-owned arrays (null when memory was refused): the tags of a
// pointer list's nodes (0 for null), and the entries of an integer or tag
// list (another kind is reported "list has invalid type", class 2, null).
int* LIS_to_tag_array(LIST_s* list);
int* LIS_to_interface_array(LIST_s* list);
// Two interface arrays of tags from two pointer lists of equal length whose
// entries are nodes or lists of nodes, position by position, the shorter
// entry repeating its last tag. False, with the interface error 5073
// deferred, when they would be longer than the lists and expansion is not
// allowed.
bool LIS_pair_lists_to_tag_arrays(int* count, int** first_tags, int** second_tags, LIST_s* first, LIST_s* second,
                                  bool want_arrays, bool allow_expansion);

// ---------------------------------------------------------------------------
// Lists of fixed-size entries of the caller's own records (lis_entries.cpp)
// ---------------------------------------------------------------------------

// A new temporary workspace list (type 6) of entries of `entry_size` bytes
// in blocks of 20, with one empty block.
LIST_s* LIS_create_entry_list(int entry_size);
// The address of entry `index` (1-based); null for an index outside 1 to
// `list_length` (the null index included).
void* LIS_entry_address(LIST_s* list, int index);
// Opens n zeroed entries at `index` (the null index: after the last
// entry), moving the entries from there on behind them; the address of the
// first. An index outside 1 to `list_length` + 1 or a negative count is a
// severe internal report, which unwinds.
void* LIS_open_entries(LIST_s* list, int index, int n);
