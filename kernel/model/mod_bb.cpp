// MOD_BB: the bulletin board, which records model events while switched on.
//
// The board is a BULLETIN_BOARD node in ROLL_DATA with nine EVENT_FILTER
// nodes (one per event kind, one flag per entity class) and five parallel
// permanent lists: `event` (kinds), `entities` (tags), `n_entities` (per
// event), `entity_nt` (per entity) and, in user-field mode, `entity_usfld`.
// Invariants:
//  - `event` and `n_entities` have equal lengths, and the sum of
//    `n_entities` is the length of `entities` and of `entity_nt`;
//  - in user-field mode `entity_usfld` holds the user-field length's words
//    for every entity, else it is empty;
//  - every node named since the board was last emptied carries the state
//    byte of what was recorded for it (1 created, 2 changed, 3 transformed,
//    4 split/merge/copy, 5 transferred, 6 attribute changed);
//  - nothing is recorded while recording is off or suppressed.
// States:   off --MOD_bb_set_state(1|2)--> on --MOD_bb_set_state(0)--> off
// (emptied); on(1) <--> on(2) with events held needs force.
// The module keeps the recording, user-field-mode and suppression flags and
// the board's nodes, reloaded whenever ROLL_DATA names another board.
#include <cstring>
#include <vector>

#include "kernel/data/lis.h"
#include "kernel/data/mod_services.h"
#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/base/pth.h"
#include "kernel/model/mod.h"

namespace {

constexpr const char* module_name = "MOD";
constexpr const char* file_label = "MOD_BB";
// Event kinds double as indexes from 0 to 8 into the filter arrays, so the order of the nodes in
// MOD__bb_load and MOD__bb_create must match the MOD_bb_ kind values.
constexpr int n_kinds = 9;
constexpr int n_flags = 15;
constexpr int bb_lock = 16;

// Filters are written as an array of n_flags bytes through flags_of, so the node must be at least
// that large or MOD__bb_clear_filter would write past its end.
static_assert(sizeof(EVENT_FILTER_s) >= n_flags);

bool recording = false;
bool user_field_mode = false;
// Kept apart from `recording` so that suppression can be lifted again with the events, filters and
// mode just as they were.
bool suppressed = false;

struct board_nodes {
    BULLETIN_BOARD_s* board = nullptr;
    EVENT_FILTER_s* filter[n_kinds] = {};
    LIST_s* event = nullptr;
    LIST_s* entities = nullptr;
    LIST_s* n_entities = nullptr;
    LIST_s* entity_nt = nullptr;
    LIST_s* entity_usfld = nullptr;
} cache;

int type_of(const node* n) { return DS_node_type(n); }
// Called before a write to a filter, a list's owner or a board field. A new write to one of these
// nodes should be preceded by it too.
void logged(const void* n) { DS_log_if_old(const_cast<node*>(static_cast<const node*>(n))); }
node* as_node(void* p) { return static_cast<node*>(p); }

// Holds the board lock for the length of one recording, so the appends that make up an event in
// the parallel lists are not interleaved with another thread's.
class bb_lock_scope {
public:
    // The decision to lock is taken once and kept in `held_`. The destructor then frees exactly
    // what was taken, even if the thread system starts or stops in between.
    bb_lock_scope() : held_(PTH_thread_system_running)
    {
        if (held_) PTH_get_lock(bb_lock, module_name, "MOD__bb_record", -1);
    }
    ~bb_lock_scope()
    {
        if (held_) PTH_free_lock(bb_lock);
    }
    bb_lock_scope(const bb_lock_scope&) = delete;
    bb_lock_scope& operator=(const bb_lock_scope&) = delete;

private:
    bool held_;
};

bool* flags_of(EVENT_FILTER_s* f) { return reinterpret_cast<bool*>(f); }

// The filter flag of a class code (a node type, or 1006 / 1008), or -1.
int flag_of_code(int code)
{
    // The result is the flag's offset within an EVENT_FILTER node, so these numbers are part of
    // the stored layout. A new class needs a case here, a larger n_flags and an entry in the
    // `order` table of MOD_bb_ask_filters.
    switch (code) {
    case FACE_nt: return 0;
    case EDGE_nt: return 1;
    case VERTEX_nt: return 2;
    case LOOP_nt: return 3;
    case SHELL_nt: return 4;
    case REGION_nt: return 5;
    case INSTANCE_nt: return 6;
    case BODY_nt: return 7;
    case ASSEMBLY_nt: return 8;
    case POINT_nt: return 9;
    case CURVE_cl: return 10;
    case SURFACE_cl: return 11;
    case TRANSFORM_nt: return 12;
    case FEATURE_nt: return 13;
    case ATTRIB_DEF_nt: return 14;
    default: return -1;
    }
}

// The class code a node type is recorded under.
int class_code_of(int node_type)
{
    // The range check guards the class table lookup. A code outside the table, such as a class
    // code passed in again, comes back unchanged.
    if (node_type > 0 && node_type < DS_type_table_size) {
        if ((DS_class_bits_of(node_type) & DS_surface_bit) != 0) return SURFACE_cl;
        if ((DS_class_bits_of(node_type) & DS_curve_bit) != 0) return CURVE_cl;
    }
    return node_type;
}

void MOD__bb_load(BULLETIN_BOARD_s* b)
{
    // Wiping the cache first means that a null board leaves every node pointer null instead of
    // pointing into the previous board.
    cache = {};
    cache.board = b;
    if (b == nullptr) return;
    EVENT_FILTER_s* filters[n_kinds] = {b->create, b->delete_, b->change, b->transform, b->split,
                                        b->merge, b->copy, b->transfer, b->change_attribute};
    for (int k = 0; k < n_kinds; ++k) cache.filter[k] = filters[k];
    cache.event = b->event;
    cache.entities = b->entities;
    cache.n_entities = b->n_entities;
    cache.entity_nt = b->entity_nt;
    cache.entity_usfld = b->entity_usfld;
}

void MOD__bb_clear_filter(EVENT_FILTER_s* f)
{
    logged(f);
    std::memset(flags_of(f), 0, n_flags);
}

// Builds a complete board with all flags off and five empty lists, but does not attach it. The
// callers pass it to MOD_set_bulletin_board.
BULLETIN_BOARD_s* MOD__bb_create()
{
    auto* b = reinterpret_cast<BULLETIN_BOARD_s*>(DS_alloc_node(BULLETIN_BOARD_nt, 0, DS_permanent, nullptr));
    EVENT_FILTER_s** fields[n_kinds] = {&b->create, &b->delete_, &b->change, &b->transform, &b->split,
                                        &b->merge, &b->copy, &b->transfer, &b->change_attribute};
    for (EVENT_FILTER_s** field : fields) {
        auto* f = reinterpret_cast<EVENT_FILTER_s*>(DS_alloc_node(EVENT_FILTER_nt, 0, DS_permanent, nullptr));
        MOD__bb_clear_filter(f);
        logged(b);
        *field = f;
    }
    // `lists` and `kinds` are matched by position: the second list holds tags and the other four
    // hold integers.
    LIST_s** lists[5] = {&b->event, &b->entities, &b->n_entities, &b->entity_nt, &b->entity_usfld};
    const int kinds[5] = {LIS_integer_type, LIS_tag_type, LIS_integer_type, LIS_integer_type, LIS_integer_type};
    for (int k = 0; k < 5; ++k) {
        LIST_s* list = LIS_create(kinds[k], LIS_permanent);
        logged(list);
        list->owner = as_node(b);
        logged(b);
        *lists[k] = list;
    }
    return b;
}

// The board's nodes, reloaded when ROLL_DATA names another board; a board
// is made when ROLL_DATA has none.
board_nodes& board()
{
    ROLL_DATA_s* roll = DS_roll_data();
    BULLETIN_BOARD_s* b = roll != nullptr ? roll->bulletin_board : nullptr;
    if (b == nullptr && roll != nullptr) {
        b = MOD__bb_create();
        MOD_set_bulletin_board(b);
    }
    // The comparison is by board pointer alone. If the same board's fields may have changed,
    // MOD_bb_refresh has to be used, as it reloads without comparing.
    if (cache.board != b) MOD__bb_load(b);
    return cache;
}

void MOD__bb_clear_filters()
{
    for (EVENT_FILTER_s* f : board().filter) MOD__bb_clear_filter(f);
}

bool active() { return recording && !suppressed; }

int state_of(const node* n) { return DS__bb_byte(*DS__header_of(n)); }

// Fails for a missing filter and for a node type with no flag, so types outside the table in
// flag_of_code are not recorded. A surface node, for example, is mapped to SURFACE_cl and tested
// at flag 11, whatever its exact type.
bool MOD__bb_filter_passes(int node_type, EVENT_FILTER_s* filter)
{
    if (filter == nullptr) return false;
    const int flag = flag_of_code(class_code_of(node_type));
    if (flag < 0) return false;
    return flags_of(filter)[flag];
}

bool passes_kind(int node_type, int kind) { return MOD__bb_filter_passes(node_type, board().filter[kind]); }

void append(LIST_s* list, int value) { LIS_insert_entries(list, &value, NULL_INT, 1, LIS_overwrite_mode); }

// List positions start at 1 throughout this module.
int entry_of(LIST_s* list, int i)
{
    int value = 0;
    LIS_read_entries(&value, list, i, 1);
    return value;
}

// Words are appended even for tag 0, as zeros, so every entity takes up the same room. With a
// length of 2, the words of entity 3 are at positions 5 and 6.
void append_user_field(int t)
{
    const int length = DS_user_field_length();
    int words[16] = {};
    node* n = t != 0 ? DS_node_of_tag(t) : nullptr;
    if (n != nullptr) DS_ask_user_field(n, words);
    for (int k = 0; k < length; ++k) append(board().entity_usfld, words[k]);
}

// Adds one entity to the per-entity lists. The caller must already hold the lock and have appended
// the event's kind and count, or the counts no longer add up. A null node is recorded as tag 0
// with type 1, and state 0 means that the node's byte is left alone.
void name_entity(node* n, int state)
{
    board_nodes& b = board();
    const int t = n != nullptr ? DS_tag_of_node(n) : 0;
    append(b.entities, t);
    if (state > 0 && n != nullptr) DS_bb_set(n, state);
    append(b.entity_nt, n != nullptr ? type_of(n) : 1);
    if (user_field_mode) append_user_field(t);
}

// Records an event that names one entity. The filter and state tests are left to the hooks, since
// this appends unconditionally.
void MOD__bb_bltn_event(node* n, int kind, int state, int node_type)
{
    bb_lock_scope lock;
    board_nodes& b = board();
    const int t = DS_tag_of_node(n);
    append(b.entities, t);
    // A node being deleted gets no new state byte; its recorded tag and type are what remain of
    // it.
    if (kind != MOD_bb_delete) DS_bb_set(n, state);
    append(b.event, kind);
    append(b.n_entities, 1);
    append(b.entity_nt, node_type);
    if (user_field_mode) append_user_field(t);
}

// `pair`: the entity, then the part it came from.
void MOD__bb_bltn_transfer_event(node* const pair[2])
{
    bb_lock_scope lock;
    board_nodes& b = board();
    append(b.event, MOD_bb_transfer);
    append(b.n_entities, 2);
    name_entity(pair[0], 5);
    // State 0 leaves the old part's byte as it was, so being the source of a transfer does not
    // hide later events on the part itself.
    name_entity(pair[1], 0);
}

void MOD__bb_bltn_uncomp_event(node* const* nodes, int kind, int count)
{
    bb_lock_scope lock;
    board_nodes& b = board();
    append(b.event, kind);
    append(b.n_entities, count);
    // State 4 is none of the values that the change, transform or delete hooks skip on, so a later
    // change to one of these nodes is still recorded as an event of its own.
    for (int k = 0; k < count; ++k) name_entity(nodes[k], 4);
}

// With `restore` false, zeroes the byte of every live node named on the board. With `restore`
// true, works the bytes out again from the events, oldest first, so the last event naming a node
// decides: a change followed by a transform leaves 3.
void MOD__bb_reset_entity_states(bool restore)
{
    board_nodes& b = board();
    if (!restore) {
        const int n = b.entities->list_length;
        for (int i = 1; i <= n; ++i)
            if (node* e = DS_node_of_tag(entry_of(b.entities, i)); e != nullptr) DS_bb_set(e, 0);
        return;
    }
    static constexpr int state_of_kind[n_kinds] = {1, 0, 2, 3, 4, 4, 4, 4, 4};
    const int n_events = b.event->list_length;
    // `position` is where the current event's entities begin. For counts 1, 2, 1 the events begin
    // at positions 1, 2 and 4.
    int position = 1;
    for (int i = 1; i <= n_events; ++i) {
        const int kind = entry_of(b.event, i);
        const int count = entry_of(b.n_entities, i);
        int tags[50] = {};
        LIS_read_entries(tags, b.entities, position, count < 50 ? count : 50);
        // Must advance before the `continue` below, or a skipped delete event would shift the
        // entities of all events after it.
        position += count;
        if (kind < 0 || kind >= n_kinds || state_of_kind[kind] == 0) continue;
        for (int k = 0; k < count && k < 50; ++k)
            if (node* e = DS_node_of_tag(tags[k]); e != nullptr) DS_bb_set(e, state_of_kind[kind]);
    }
}

void delete_all(LIST_s* list)
{
    if (list->list_length > 0) LIS_delete_entries(list, 1, list->list_length);
}

void MOD__bb_empty()
{
    // The states go first because `entities` is the record of which nodes carry one. Once the list
    // is emptied, those bytes could no longer be found, and the hooks would go on skipping the
    // nodes.
    MOD__bb_reset_entity_states(false);
    board_nodes& b = board();
    for (LIST_s* list : {b.event, b.entities, b.n_entities, b.entity_nt, b.entity_usfld}) delete_all(list);
}

// The event that names entity position j: the smallest k with
// n_1 + ... + n_k >= j.
int MOD__bb_event_of_entity(LIST_s* n_entities, int j)
{
    // For counts 1, 2, 1 and j = 3 the sums run 1, 3, so the answer is event 2. A position past
    // the last entity gives NULL_INT.
    int sum = 0;
    for (int k = 1; k <= n_entities->list_length; ++k) {
        sum += entry_of(n_entities, k);
        if (sum >= j) return k;
    }
    return NULL_INT;
}

// Drops events that have become meaningless because their entity no longer exists. It edits the
// lists it is given, which must be the copies made for output, and judges each event by its first
// entity alone.
void MOD__bb_prune_events(LIST_s* events, LIST_s* entities, LIST_s* n_entities, LIST_s* entity_nt, LIST_s* usfld)
{
    const int L = DS_user_field_length();
    int i = 1;
    // `i` is the event's index and `b` the position of its first entity. They part company as soon
    // as an event names two entities.
    int b = 1;
    while (i <= events->list_length) {
        const int n = entry_of(n_entities, i);
        const int kind = entry_of(events, i);
        const int t = entry_of(entity_nt, b);
        const int tag = entry_of(entities, b);
        const node* e = tag != 0 ? DS_node_of_tag(tag) : nullptr;
        bool keep;
        // When split, merge or copy is recorded for this class, a dead tag may still be needed to
        // explain a later event, so the rest of the list is consulted before dropping anything.
        if (passes_kind(t, MOD_bb_split) || passes_kind(t, MOD_bb_merge) || passes_kind(t, MOD_bb_copy)) {
            if (e != nullptr) {
                keep = true;
            } else if (kind == MOD_bb_create || kind == MOD_bb_change || kind == MOD_bb_transform ||
                       kind == MOD_bb_transfer || kind == MOD_bb_change_attribute) {
                // Looks for the next mention of the dead tag. With none, a create is dropped and
                // the other kinds are kept.
                const int j = entities->list_length > b ? LIS_index_of_entry(entities, b + 1, &tag) : NULL_INT;
                if (j == NULL_INT) {
                    keep = kind != MOD_bb_create;
                } else {
                    const int later = entry_of(events, MOD__bb_event_of_entity(n_entities, j));
                    // A create is kept because a later event refers to its tag. Another kind is
                    // dropped if the next mention is the delete: change A, delete A comes out as
                    // delete A.
                    keep = kind == MOD_bb_create || later != MOD_bb_delete;
                }
            } else {
                keep = true;
            }
        } else {
            // Without those filters, a dead entity matters only to its delete event.
            keep = e != nullptr || kind == MOD_bb_delete;
        }
        if (keep) {
            ++i;
            b += n;
            continue;
        }
        // `i` and `b` stay put after a removal, since the next event slides into their place. All
        // the lists must be cut together to remain parallel.
        LIS_delete_entries(events, i, 1);
        LIS_delete_entries(n_entities, i, 1);
        LIS_delete_entries(entities, b, n);
        LIS_delete_entries(entity_nt, b, n);
        // With L = 2, b = 3 and n = 2, this removes four words starting at position 5.
        if (usfld != nullptr && L > 0) LIS_delete_entries(usfld, (b - 1) * L + 1, n * L);
    }
}

// True when exactly the five classes below are filtered, each with exactly the kinds given.
// MOD_bb_ask_filters lists a class at most once, so five accepted codes mean that all five are
// present.
bool MOD__bb_filters_are_simple()
{
    LIST_s* codes = nullptr;
    LIST_s* lists = nullptr;
    MOD_bb_ask_filters(&codes, &lists);
    if (codes->list_length != 5) return false;
    for (int i = 1; i <= 5; ++i) {
        const int code = entry_of(codes, i);
        auto* kinds = reinterpret_cast<LIST_s*>(LIS_pointer_at(lists, i));
        std::vector<int> k(static_cast<std::size_t>(kinds->list_length));
        if (!k.empty()) LIS_read_entries(k.data(), kinds, 1, kinds->list_length);
        if (code == ASSEMBLY_nt || code == BODY_nt) {
            // The vectors are compared in order, which relies on MOD_bb_ask_filters listing kinds
            // in ascending order.
            if (k != std::vector<int>{MOD_bb_create, MOD_bb_delete}) return false;
        } else if (code == FACE_nt || code == EDGE_nt || code == VERTEX_nt) {
            if (k != std::vector<int>{MOD_bb_create, MOD_bb_delete, MOD_bb_change}) return false;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Session and switching
// ---------------------------------------------------------------------------

void MOD_bb_reset()
{
    // A new board is made even if one is already attached, so filters and events start out blank
    // along with the flags.
    BULLETIN_BOARD_s* b = MOD__bb_create();
    MOD_set_bulletin_board(b);
    MOD__bb_load(b);
    recording = false;
    suppressed = false;
    user_field_mode = false;
}

bool MOD_bb_set_state(int mode, bool force)
{
    switch (mode) {
    case 0:
        // Emptying touches events and entity states but not the filters, which are still in force
        // when recording is switched on again.
        if (recording) MOD__bb_empty();
        recording = false;
        return true;
    case 1:
    case 2: {
        const bool want_user_fields = mode == 2;
        // Refuses before anything is altered. For example, with mode 1 on and three events held,
        // asking for mode 2 without force returns false, while asking for mode 1 again succeeds.
        if (!force && recording && !MOD__bb_is_empty() && user_field_mode != want_user_fields) return false;
        recording = true;
        user_field_mode = want_user_fields;
        return true;
    }
    default: return false;
    }
}

// Events that happen while suppressed are lost, not queued: the hooks return before looking at the
// node.
void MOD_bb_suppress(bool flag) { suppressed = flag; }

bool MOD_bb_clear()
{
    if (!recording) return false;
    MOD__bb_empty();
    return true;
}

// The events stay on the board, but their nodes look untouched, so the next change to one of them
// is recorded again.
void MOD_bb_clear_states() { MOD__bb_reset_entity_states(false); }

void MOD_bb_refresh()
{
    ROLL_DATA_s* roll = DS_roll_data();
    // Loads directly instead of through board(), which would keep the cached pointers for an
    // unchanged board and would create a board where there is none.
    MOD__bb_load(roll != nullptr ? roll->bulletin_board : nullptr);
    if (cache.board != nullptr) MOD__bb_reset_entity_states(true);
}

// ---------------------------------------------------------------------------
// Filters
// ---------------------------------------------------------------------------

void MOD_bb_set_filters(const int* codes, int count, LIST_s* const* lists)
{
    board_nodes& b = board();
    // The call replaces the whole filter set, so a count of 0 switches every flag off.
    MOD__bb_clear_filters();
    for (int i = 0; i < count; ++i) {
        // Node types are widened to their class: naming one surface type turns the flag on for all
        // surfaces. Codes at or above the table size are taken as class codes already.
        const int code = codes[i] < DS_type_table_size ? class_code_of(codes[i]) : codes[i];
        LIST_s* kinds = lists[i];
        std::vector<int> k(static_cast<std::size_t>(kinds != nullptr ? kinds->list_length : 0));
        if (!k.empty()) LIS_read_entries(k.data(), kinds, 1, kinds->list_length);
        for (int kind : k) {
            if (kind < 0 || kind >= n_kinds) {
                ERR_report(module_name, file_label, "MOD_bb_set_filters", ERR_mild_internal, 0, "Unknown event type ");
                // A bad kind or code is reported and skipped, and the remaining entries still take
                // effect.
                continue;
            }
            const int flag = flag_of_code(code);
            if (flag < 0) {
                ERR_report(module_name, file_label, "MOD_bb_set_filters", ERR_mild_internal, 0,
                           "Unrecognised entity type $d", code);
                continue;
            }
            logged(b.filter[kind]);
            flags_of(b.filter[kind])[flag] = true;
        }
    }
}

// Gives the filters back as two parallel lists: entry i of `lists` holds the kinds switched on for
// entry i of `codes`. Classes with no kind on are left out.
void MOD_bb_ask_filters(LIST_s** codes, LIST_s** lists)
{
    static constexpr int order[n_flags] = {FACE_nt, EDGE_nt,  VERTEX_nt,   BODY_nt,    ASSEMBLY_nt,
                                           SHELL_nt, REGION_nt, LOOP_nt,   INSTANCE_nt, POINT_nt,
                                           CURVE_cl, SURFACE_cl, TRANSFORM_nt, FEATURE_nt, ATTRIB_DEF_nt};
    board_nodes& b = board();
    *codes = LIS_create(LIS_integer_type, LIS_temporary);
    *lists = LIS_create(LIS_pointer_type, LIS_temporary);
    for (int code : order) {
        const int flag = flag_of_code(code);
        LIST_s* kinds = nullptr;
        for (int kind = 0; kind < n_kinds; ++kind) {
            if (!flags_of(b.filter[kind])[flag]) continue;
            if (kinds == nullptr) kinds = LIS_create(LIS_integer_type, LIS_temporary);
            append(kinds, kind);
        }
        if (kinds == nullptr) continue;
        append(*codes, code);
        LIS_append_pointer(*lists, kinds);
    }
}

bool MOD_bb_set_face_merge(bool flag)
{
    board_nodes& b = board();
    const int face = flag_of_code(FACE_nt);
    // Read before either write below, so the return value tells whether face delete and face merge
    // were both on when the call was made.
    const bool both = flags_of(b.filter[MOD_bb_delete])[face] && flags_of(b.filter[MOD_bb_merge])[face];
    if (both) {
        logged(b.filter[MOD_bb_merge]);
        flags_of(b.filter[MOD_bb_merge])[face] = false;
    }
    if (flag) {
        logged(b.filter[MOD_bb_merge]);
        flags_of(b.filter[MOD_bb_merge])[face] = true;
    }
    return both;
}

// ---------------------------------------------------------------------------
// Hooks
// ---------------------------------------------------------------------------

void MOD_bb_create_event(node* n)
{
    // The state must be 0, so a node already named by an earlier event is not reported as new.
    if (!active() || !passes_kind(type_of(n), MOD_bb_create) || state_of(n) != 0) return;
    MOD__bb_bltn_event(n, MOD_bb_create, 1, type_of(n));
}

void MOD_bb_delete_event(node* n)
{
    // A node created since the board was emptied gets no delete event. Its create event still
    // names the dead tag and is weeded out at output.
    if (!active() || state_of(n) == 1) return;
    if (passes_kind(type_of(n), MOD_bb_delete)) MOD__bb_bltn_event(n, MOD_bb_delete, 0, type_of(n));
}

void MOD_bb_change_event(node* n)
{
    if (!active()) return;
    const int s = state_of(n);
    // Repeated changes collapse into one event until another kind moves the state on. With both
    // filters on, change, change, transform, change records change, transform, change.
    if (s == 1 || s == 2) return;
    if (passes_kind(type_of(n), MOD_bb_change)) MOD__bb_bltn_event(n, MOD_bb_change, 2, type_of(n));
}

void MOD_bb_transform_event(node* n)
{
    if (!active()) return;
    const int s = state_of(n);
    if (s == 1 || s == 3) return;
    // A class that does not ask for transforms still hears of them as changes, subject to the
    // change filter and its own state test.
    if (passes_kind(type_of(n), MOD_bb_transform))
        MOD__bb_bltn_event(n, MOD_bb_transform, 3, type_of(n));
    else
        MOD_bb_change_event(n);
}

void MOD_bb_change_attribute_event(node* n)
{
    if (!active()) return;
    const int s = state_of(n);
    // Unlike a transform, an attribute change that is filtered out has no fallback and goes
    // unrecorded.
    if (s == 1 || s == 6) return;
    if (passes_kind(type_of(n), MOD_bb_change_attribute)) MOD__bb_bltn_event(n, MOD_bb_change_attribute, 6, type_of(n));
}

void MOD_bb_split_event(node* entity, node* new_piece)
{
    if (!active()) return;
    if (passes_kind(type_of(entity), MOD_bb_split)) {
        node* nodes[2] = {entity, new_piece};
        MOD__bb_bltn_uncomp_event(nodes, MOD_bb_split, 2);
        return;
    }
    // Without the split filter, the same operation is told as a change and a create, each passing
    // its own filter, so one, both or neither may be recorded.
    MOD_bb_change_event(entity);
    MOD_bb_create_event(new_piece);
}

void MOD_bb_merge_event(node* survivor, node* victim)
{
    if (!active()) return;
    if (passes_kind(type_of(survivor), MOD_bb_merge)) {
        // The survivor goes first because pruning judges an event by its first entity, and the
        // victim is the one expected to disappear.
        node* nodes[2] = {survivor, victim};
        MOD__bb_bltn_uncomp_event(nodes, MOD_bb_merge, 2);
        return;
    }
    MOD_bb_change_event(survivor);
    MOD_bb_delete_event(victim);
}

void MOD_bb_copy_event(node* copy, node* source)
{
    if (!active()) return;
    if (passes_kind(type_of(copy), MOD_bb_copy)) {
        node* nodes[2] = {copy, source};
        MOD__bb_bltn_uncomp_event(nodes, MOD_bb_copy, 2);
        return;
    }
    // The fallback reports just the copy; the source has not changed and gets no event.
    MOD_bb_create_event(copy);
}

void MOD_bb_transfer_event(node* entity, node* old_part)
{
    if (!active()) return;
    const int s = state_of(entity);
    // A node already marked as transferred is not recorded a second time, and a newly created one
    // is covered by its create event.
    if (s == 1 || s == 5) return;
    if (!passes_kind(type_of(entity), MOD_bb_transfer)) {
        MOD_bb_change_event(entity);
        return;
    }
    node* const pair[2] = {entity, old_part};
    MOD__bb_bltn_transfer_event(pair);
}

// ---------------------------------------------------------------------------
// Output
// ---------------------------------------------------------------------------

void MOD_bb_output_events(bool take, LIST_s** events, LIST_s** entities, LIST_s** n_entities, LIST_s** entity_nt,
                          LIST_s** usfld)
{
    board_nodes& b = board();
    // Must run before the lists are emptied below, since it finds the nodes through `entities`.
    if (take) MOD__bb_reset_entity_states(false);
    *events = LIS_copy(b.event, LIS_permanent);
    *entities = LIS_copy(b.entities, LIS_permanent);
    *n_entities = LIS_copy(b.n_entities, LIS_permanent);
    *entity_nt = LIS_copy(b.entity_nt, LIS_permanent);
    *usfld = user_field_mode ? LIS_copy(b.entity_usfld, LIS_permanent) : nullptr;
    if (take)
        for (LIST_s* list : {b.event, b.entities, b.n_entities, b.entity_nt, b.entity_usfld}) delete_all(list);
    // Pruning comes last and works on the copies, so without `take` the board keeps its full
    // record for a later call.
    MOD__bb_prune_events(*events, *entities, *n_entities, *entity_nt, *usfld);
}

int MOD_bb_outbub(LIST_s** created_tags, LIST_s** changed_tags, LIST_s** deleted_tags, LIST_s** created_types,
                  LIST_s** changed_types, LIST_s** deleted_types, LIST_s** created_usfld, LIST_s** changed_usfld,
                  LIST_s** deleted_usfld, bool empty)
{
    // Returns 2 when nothing is being recorded, 1 when the filters are not the simple set and 0 on
    // success. The output arguments are not written in the first two cases.
    if (!active()) return 2;
    if (!MOD__bb_filters_are_simple()) return 1;
    *created_tags = LIS_create(LIS_tag_type, LIS_permanent);
    *changed_tags = LIS_create(LIS_tag_type, LIS_permanent);
    *deleted_tags = LIS_create(LIS_tag_type, LIS_permanent);
    *created_types = LIS_create(LIS_integer_type, LIS_permanent);
    *changed_types = LIS_create(LIS_integer_type, LIS_permanent);
    *deleted_types = LIS_create(LIS_integer_type, LIS_permanent);
    *created_usfld = user_field_mode ? LIS_create(LIS_integer_type, LIS_permanent) : nullptr;
    *changed_usfld = user_field_mode ? LIS_create(LIS_integer_type, LIS_permanent) : nullptr;
    *deleted_usfld = user_field_mode ? LIS_create(LIS_integer_type, LIS_permanent) : nullptr;
    board_nodes& b = board();
    const int L = DS_user_field_length();
    const int n = b.event->list_length;
    for (int i = 1; i <= n; ++i) {
        const int kind = entry_of(b.event, i);
        // The event index serves as the entity position too. That holds because create, delete and
        // change events name one entity each, and the simple filters let no other kind be
        // recorded.
        const int tag = entry_of(b.entities, i);
        const int type = entry_of(b.entity_nt, i);
        LIST_s* tags = nullptr;
        LIST_s* types = nullptr;
        LIST_s* words = nullptr;
        const bool alive = tag != 0 && DS_node_of_tag(tag) != nullptr;
        if (kind == MOD_bb_create) {
            // A node created and since deleted is left out. Deletes are reported without this
            // test, as their tags are expected to be dead.
            if (!alive) continue;
            tags = *created_tags, types = *created_types, words = *created_usfld;
        } else if (kind == MOD_bb_delete) {
            tags = *deleted_tags, types = *deleted_types, words = *deleted_usfld;
        } else if (kind == MOD_bb_change) {
            if (!alive) continue;
            tags = *changed_tags, types = *changed_types, words = *changed_usfld;
        } else {
            ERR_report(module_name, file_label, "MOD_bb_outbub", ERR_mild_internal, 0, "Bulletin board is corrupt");
            continue;
        }
        append(tags, tag);
        append(types, type);
        // The words of event i begin at (i - 1) * L + 1; with L = 2, event 3 supplies positions 5
        // and 6.
        if (words != nullptr)
            for (int k = 0; k < L; ++k) append(words, entry_of(b.entity_usfld, (i - 1) * L + k + 1));
    }
    if (empty) MOD__bb_empty();
    return 0;
}

int MOD__bb_n_events() { return board().event->list_length; }
bool MOD__bb_is_empty() { return MOD__bb_n_events() == 0; }
int MOD__bb_event_kind(int i) { return entry_of(board().event, i); }
// Here `i` is a position among the entities, not an event index. If the first event names two
// entities, the second event's entity is at 3.
int MOD__bb_event_entity(int i) { return entry_of(board().entities, i); }
int MOD__bb_entity_type(int i) { return entry_of(board().entity_nt, i); }

BULLETIN_BOARD_s* MOD__bb_node() { return board().board; }

void MOD__bb_entity_usfld(int i, int* buffer)
{
    const int length = DS_user_field_length();
    LIST_s* words = board().entity_usfld;
    // Leaves `buffer` untouched when entity i has no words, as for any i outside user-field mode.
    // The product is formed in long long so that a large i cannot overflow. With length 2 and six
    // words, i = 3 is read and i = 4 is rejected.
    if (length <= 0 || i < 1 || static_cast<long long>(i) * length > words->list_length) return;
    LIS_read_entries(buffer, words, (i - 1) * length + 1, length);
}
