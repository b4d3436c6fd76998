// GM_BB: the application's interface to the bulletin board. It chooses which
// events of which entity classes are recorded, switches and reads recording,
// and hands out the recorded events.
//
// Invariants:
//  - the current bulletin board is the one whose identifier equals
//    `GMU_bb_identifier`; 0 means none has been made since the interface
//    module started, and every function but `GM_BB_create` and `GM_BB_is`
//    then fails with 5066;
//  - `GM_BB_create` switches recording off (emptying the events) before it
//    reads the selection, so a refused selection leaves the filters as they
//    were but recording off and no events held;
//  - every list the bulletin-board module hands over is freed on every way
//    out of the call, an unwind included;
//  - recorded lists are checked against each other before they are indexed:
//    one kind and one entity count per event, the counts summing to the
//    number of entities, node types and user fields; a mismatch is 900.
#include "kernel/interface/gmu.h"

#include "kernel/data/lis.h"
#include "kernel/data/mod_services.h"
#include "kernel/model/mod.h"

#include <array>
#include <vector>

// Counts up with each successful GM_BB_create, so only the newest board is current: once a second
// create has returned 2, identifier 1 is refused as no board.
int GMU_bb_identifier = 0;

// Going back to 0 makes is_current refuse every identifier until the next GM_BB_create. It does
// not touch the filters or the recording state.
void GMU__reset_bb_identifier() { GMU_bb_identifier = 0; }

namespace {

constexpr const char* file_label = "GM_BB";

// The fifteen bulletin-board classes, in the order `MOD_bb_set_filters` is
// given them. `code` is the module's class code: a node type, or the curve
// and surface class codes.
enum bb_class : int {
    // The enumerators index `classes` and the per-class arrays of GM_BB_create, so their order and
    // that of the table rows have to change together. n_classes stays last, because it is the
    // count.
    c_body, c_assembly, c_instance, c_shell, c_face, c_loop, c_edge, c_vertex, c_region,
    c_surface, c_curve, c_point, c_group, c_transform, c_attdef, n_classes
};

struct class_row {
    GM_CLASS_t token;
    int code;
};

// Links the public token of a class to the module's code, row by row in the order of bb_class. Row
// c_edge, for instance, pairs 5002 with EDGE_nt. GM_BB_create goes from token to code, and
// GMU_BB_nt_to_class from code to token.
constexpr class_row classes[n_classes] = {
    {5006, BODY_nt},   {5008, ASSEMBLY_nt}, {5007, INSTANCE_nt}, {5005, SHELL_nt},
    {5004, FACE_nt},   {5003, LOOP_nt},     {5002, EDGE_nt},     {5001, VERTEX_nt},
    {5011, REGION_nt}, {2003, SURFACE_cl},  {2002, CURVE_cl},    {2501, POINT_nt},
    {6005, FEATURE_nt}, {2004, TRANSFORM_nt}, {6003, ATTRIB_DEF_nt},
};

// These three tokens stand for groups of classes and have no row in `classes`; classes_of_token
// expands them. GM_BB_ask therefore gives back single classes and never one of these.
constexpr GM_CLASS_t token_part = 5012;
constexpr GM_CLASS_t token_topol = 1002;
constexpr GM_CLASS_t token_geom = 1001;

// The event kind each selection slot selects, and the slot of each kind.
constexpr int kind_of_slot[GM_BB_n_slots] = {MOD_bb_create, MOD_bb_delete, MOD_bb_copy,
                                             MOD_bb_transfer, MOD_bb_merge, MOD_bb_split,
                                             MOD_bb_transform, MOD_bb_change_attribute,
                                             MOD_bb_change};
// The inverse of kind_of_slot, which has to be changed along with it. Kind 2 is the change event
// and belongs to slot 8, while slot 2 holds the copy event, which is kind 6.
constexpr int slot_of_kind[GM_BB_n_slots] = {0, 1, 8, 6, 5, 4, 2, 3, 7};
constexpr GM_BB_event_t token_of_kind[GM_BB_n_slots] = {
    GM_BB_event_create, GM_BB_event_delete,  GM_BB_event_change,
    GM_BB_event_transform, GM_BB_event_split, GM_BB_event_merge,
    GM_BB_event_copy,   GM_BB_event_transfer, GM_BB_event_change_attribute};

// Whether the event of a slot accepts a class.
bool accepts(int slot, int cls)
{
    // Attribute definitions are accepted for creation only. Transfer and change also refuse the
    // two part classes, and merge and split refuse geometry. Delete, copy, transform and attribute
    // change fall to the default, which refuses nothing but attribute definitions.
    switch (slot) {
    case GM_BB_slot_create: return true;
    case GM_BB_slot_transfer:
    case GM_BB_slot_change: return cls != c_body && cls != c_assembly && cls != c_attdef;
    case GM_BB_slot_merge:
    case GM_BB_slot_split:
        return cls != c_curve && cls != c_surface && cls != c_point && cls != c_attdef;
    default: return cls != c_attdef;
    }
}

// The classes a token stands for, superclasses expanded; empty for a token
// that is no bulletin-board class.
std::vector<int> classes_of_token(GM_CLASS_t token)
{
    // GM_BB_create tests each class of an expanded token, so one unsuitable member refuses the
    // whole token. 1002 includes bodies and is therefore refused for the change event, although
    // edges named alone by 5002 are accepted there.
    switch (token) {
    case token_part: return {c_body, c_assembly};
    case token_topol:
        return {c_body, c_assembly, c_instance, c_shell, c_face, c_loop, c_edge, c_vertex, c_region};
    case token_geom: return {c_surface, c_curve, c_point};
    default:
        for (int c = 0; c < n_classes; ++c) {
            if (classes[c].token == token) return {c};
        }
        return {};
    }
}

// Finds exact codes only. The node type of a particular kind of curve or surface is not in the
// table and gives -1, which is why GMU_BB_nt_to_class tests for geometry before coming here.
int class_of_code(int code)
{
    for (int c = 0; c < n_classes; ++c) {
        if (classes[c].code == code) return c;
    }
    return -1;
}

GM_ERROR_code_t raise(GM_ERROR_code_t code, GM_ERROR_severity_t severity = GM_ERROR_mild, int argno = 0)
{
    return GMU_raise_error_fn(code, severity, argno, -1, 0);
}

// Defers the error and raises it at once, for the faults that are to go through the deferred route
// rather than directly through GMU_raise_error_fn.
GM_ERROR_code_t raise_deferred(GM_ERROR_code_t code, int argno = 0)
{
    GMU_defer_error(code, GM_ERROR_mild, argno, -1, 0);
    return GMU_raise_deferred_error();
}

// The test against 0 matters before the first create: the stored identifier is then 0 itself, and
// a caller passing 0 would otherwise match it.
bool is_current(int bb) { return bb != 0 && bb == GMU_bb_identifier; }

// A count and array given whatever the checking switch: a negative count
// or a null array with entries cannot be read.
bool readable(const void* array, int n) { return n >= 0 && (n == 0 || array != nullptr); }

// Asks the module to switch recording; 0, or the code raised for a refusal.
GM_ERROR_code_t bb_set_status(int state)
{
    // A result of 1 is an ordinary refusal and becomes a mild error. Results other than 0 and 1
    // are not expected, so they are reported and raised as a serious system error.
    const int result = MOD_set_bulletin_board_on(state, false);
    if (result == 0) return 0;
    if (result == 1) return raise_deferred(GM_ERROR_bad_state_combn);
    ERR_report("GM", file_label, "bb_set_status", ERR_severe, 0,
               "unexpected return from MOD_set_bulletin_board_on");
    return raise(GM_ERROR_system_error, GM_ERROR_serious);
}

// Lists the module hands over, freed when the call leaves by any way.
class owned_lists {
public:
    owned_lists() = default;
    // Copying is ruled out because two holders of the same pointers would free each list twice.
    owned_lists(const owned_lists&) = delete;
    owned_lists& operator=(const owned_lists&) = delete;
    // Runs on early returns and on exceptions as well, so the bodies can leave at any point after
    // handing a list to hold.
    ~owned_lists()
    {
        for (LIST_s* list : lists_) {
            if (list != nullptr) LIS_free(list);
        }
    }
    // Takes over the list, which the caller may go on using for as long as the holder lives but
    // must not free. A null is dropped, so outputs the module left empty can be passed without a
    // test. The same list must not be held twice.
    void hold(LIST_s* list)
    {
        if (list != nullptr) lists_.push_back(list);
    }

private:
    std::vector<LIST_s*> lists_;
};

// A null list counts as empty, so the callers need not tell a missing list from one without
// entries.
int length_of(LIST_s* list) { return list != nullptr ? list->list_length : 0; }

std::vector<int> entries_of(LIST_s* list)
{
    std::vector<int> values(static_cast<std::size_t>(length_of(list)));
    // List positions start at 1, whereas the vector starts at 0: list entry 1 lands in values[0].
    // A null or empty list skips the read.
    if (!values.empty()) LIS_read_entries(values.data(), list, 1, length_of(list));
    return values;
}

// Gives memory tracked by the current call, which the frame frees if that call fails. The result
// is null when the allocation fails, with the error left deferred for the caller to raise.
int* tracked_ints(std::size_t n)
{
    return static_cast<int*>(GMU_memory_alloc(static_cast<int>(sizeof(int) * n), true));
}

GMU_fn_descriptor create_descriptor;
GMU_arg_name create_args[] = {"bb_sf", "bb"};
GMU_fn_descriptor ask_descriptor;
GMU_arg_name ask_args[] = {"bb", "bb_sf"};
GMU_fn_descriptor ask_status_descriptor;
GMU_arg_name ask_status_args[] = {"bb", "status"};
GMU_fn_descriptor set_status_descriptor;
GMU_arg_name set_status_args[] = {"bb", "status"};
GMU_fn_descriptor is_descriptor;
GMU_arg_name is_args[] = {"bb", "is"};
GMU_fn_descriptor output_descriptor;
GMU_arg_name output_args[] = {"bb",      "empty",  "n_entries", "event_indices",
                              "entities", "events", "classes",  "user_fields"};

// Used for the selection given to GM_BB_create and for the one GM_BB_ask returns.
void journal_selection(const GM_BB_sf& bb_sf)
{
    GMU_journal_record_begin();
    for (const GM_BB_slot& slot : bb_sf.slots) {
        GMU_journal_int(slot.n_classes);
        GMU_journal_array_begin();
        // Arguments are journalled ahead of the check step, so the array may still be null or the
        // count negative. Such a slot is written as its count and an empty array.
        if (readable(slot.classes, slot.n_classes)) {
            for (int i = 0; i < slot.n_classes; ++i) GMU_journal_int(slot.classes[i]);
        }
        GMU_journal_array_end();
    }
    GMU_journal_record_end();
}

}  // namespace

// Accepts both kinds of code that reach it: the class codes of the filters read by GM_BB_ask, and
// the node types of recorded entities in GM_BB_output_events. A type of curve or surface is
// reduced to the general class, 2002 or 2003.
GM_CLASS_t GMU_BB_nt_to_class(int node_type)
{
    if (node_type == CURVE_cl) return 2002;
    if (node_type == SURFACE_cl) return 2003;
    // The class codes have been dealt with above, and the range test keeps other codes from
    // outside the type table away from DS_class_bits_of.
    if (node_type > 0 && node_type < DS_type_table_size) {
        const int bits = DS_class_bits_of(node_type);
        if ((bits & DS_curve_bit) != 0) return 2002;
        if ((bits & DS_surface_bit) != 0) return 2003;
    }
    // What is neither curve nor surface has to match a row exactly: BODY_nt, for example, finds
    // row 0 and gives 5006.
    const int c = class_of_code(node_type);
    if (c >= 0) return classes[c].token;
    ERR_report("GM", file_label, "nt_to_class", ERR_severe, 0, "unknown bb class: $node_type", node_type);
    return GM_CLASS_null;
}

// Turns the module's event kinds into public tokens, one per list entry and in the same order. The
// array is tracked by the current call, so this has to run inside one; null means that the
// allocation failed.
GM_BB_event_t* GMU_BB_event_return_list(LIST_s* kinds)
{
    const std::vector<int> values = entries_of(kinds);
    int* tokens = tracked_ints(values.size());
    if (tokens == nullptr) return nullptr;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i] < 0 || values[i] >= GM_BB_n_slots) {
            ERR_report("GM", file_label, "GMU_BB_event_return_list", ERR_severe, 0, "unknown MOD_bb_event_t");
            continue;
        }
        tokens[i] = token_of_kind[values[i]];
    }
    return tokens;
}

// Works in three stages: switch recording off, sort the selection into event kinds per class, then
// give the module one list of kinds per class. The identifier moves on only at the very end, so
// after a refused selection the previous board is still the current one.
GM_ERROR_code_t GM_BB_create(const GM_BB_sf* bb_sf, int* bb)
{
    return GMU_call(
        create_descriptor, "GM_BB_create", 2, create_args, true,
        GMU_steps{[&] { journal_selection(*bb_sf); },
                  [&] {
                      for (const GM_BB_slot& slot : bb_sf->slots) {
                          if (!GMU_check_class_array(slot.classes, slot.n_classes, 1)) return false;
                      }
                      return true;
                  },
                  [&]() -> GM_ERROR_code_t {
                      // If the switch is refused the call ends here, before the filters or the
                      // identifier are touched.
                      if (const GM_ERROR_code_t code = bb_set_status(0)) return code;
                      // The caller's structure lists classes per event, while the module wants
                      // events per class, so the selection is turned round here. Create and delete
                      // slots that both name 5004 leave two kinds under c_face.
                      std::array<std::vector<int>, n_classes> kinds;
                      for (int slot = 0; slot < GM_BB_n_slots; ++slot) {
                          const GM_BB_slot& given = bb_sf->slots[slot];
                          // Repeats part of the check step, because with checking off an
                          // unreadable array would otherwise be walked in the loop below.
                          if (!readable(given.classes, given.n_classes)) {
                              return raise(GM_ERROR_invalid_object, GM_ERROR_mild, 1);
                          }
                          for (int i = 0; i < given.n_classes; ++i) {
                              const std::vector<int> named = classes_of_token(given.classes[i]);
                              if (named.empty()) return raise_deferred(GM_ERROR_bad_entity_event_comb);
                              for (int c : named) {
                                  // One class that does not suit its event refuses the whole
                                  // selection. The loops finish before any filter list is made, so
                                  // nothing has reached the module by then.
                                  if (!accepts(slot, c)) return raise_deferred(GM_ERROR_bad_entity_event_comb);
                                  kinds[c].push_back(kind_of_slot[slot]);
                              }
                          }
                      }
                      owned_lists held;
                      std::vector<int> codes;
                      std::vector<LIST_s*> lists;
                      // Classes that no slot named are left out altogether, so `codes` and `lists`
                      // grow together and stay parallel: entry i of one belongs to entry i of the
                      // other.
                      for (int c = 0; c < n_classes; ++c) {
                          if (kinds[c].empty()) continue;
                          LIST_s* list = LIS_create(LIS_integer_type, LIS_temporary);
                          held.hold(list);
                          for (int kind : kinds[c]) LIS_append_integer(list, kind);
                          codes.push_back(classes[c].code);
                          lists.push_back(list);
                      }
                      // The lists are freed when `held` goes out of scope, and the two vectors go
                      // with it, so the module has to take what it needs during this call.
                      MOD_bb_set_filters(codes.data(), static_cast<int>(codes.size()), lists.data());
                      *bb = ++GMU_bb_identifier;
                      return 0;
                  },
                  [&] { GMU_journal_int(*bb); }});
}

// Reads the filters back from the module rather than from a stored copy of the selection, and
// turns them round again into classes per event. A selection made with 1001 therefore comes back
// as the three tokens 2002, 2003 and 2501, in the order the module lists them.
GM_ERROR_code_t GM_BB_ask(int bb, GM_BB_sf* bb_sf)
{
    return GMU_call(
        ask_descriptor, "GM_BB_ask", 2, ask_args, true,
        GMU_steps{[&] { GMU_journal_int(bb); }, [] { return true; },
                  [&]() -> GM_ERROR_code_t {
                      if (!is_current(bb)) return raise(GM_ERROR_not_a_bb);
                      // Takes the list of codes, the list of lists and each inner list of kinds,
                      // since freeing the outer list is not relied on to free the inner ones.
                      owned_lists held;
                      LIST_s* codes = nullptr;
                      LIST_s* kind_lists = nullptr;
                      MOD_bb_ask_filters(&codes, &kind_lists);
                      held.hold(codes);
                      held.hold(kind_lists);
                      const int n = length_of(codes);
                      for (int i = 1; i <= n; ++i) held.hold(reinterpret_cast<LIST_s*>(LIS_pointer_at(kind_lists, i)));
                      if (length_of(kind_lists) != n) return raise(GM_ERROR_system_error, GM_ERROR_serious);

                      // Gathered in vectors first, because the number of classes per slot is known
                      // only after all filters have been walked.
                      std::array<std::vector<GM_CLASS_t>, GM_BB_n_slots> tokens;
                      const std::vector<int> class_codes = entries_of(codes);
                      for (int i = 0; i < n; ++i) {
                          const GM_CLASS_t token = GMU_BB_nt_to_class(class_codes[i]);
                          // List positions start at 1 and the vector of codes at 0, hence the i +
                          // 1 for the entry that belongs to class_codes[i].
                          LIST_s* kinds = reinterpret_cast<LIST_s*>(LIS_pointer_at(kind_lists, i + 1));
                          for (int kind : entries_of(kinds)) {
                              // The kind indexes slot_of_kind, so a value outside the table has to
                              // be passed over before the lookup.
                              if (kind < 0 || kind >= GM_BB_n_slots) continue;
                              tokens[slot_of_kind[kind]].push_back(token);
                          }
                      }
                      // Built apart from the caller's structure and copied over only at the end,
                      // so a failed allocation leaves `bb_sf` as it was. A slot without classes
                      // keeps a null array and a count of 0.
                      GM_BB_sf answer{};
                      for (int slot = 0; slot < GM_BB_n_slots; ++slot) {
                          if (tokens[slot].empty()) continue;
                          int* copy = tracked_ints(tokens[slot].size());
                          if (copy == nullptr) return GMU_raise_deferred_error();
                          std::copy(tokens[slot].begin(), tokens[slot].end(), copy);
                          answer.slots[slot] = {copy, static_cast<int>(tokens[slot].size())};
                      }
                      *bb_sf = answer;
                      return 0;
                  },
                  [&] { journal_selection(*bb_sf); }});
}

GM_ERROR_code_t GM_BB_ask_status(int bb, GM_BB_status_t* status)
{
    return GMU_call(ask_status_descriptor, "GM_BB_ask_status", 2, ask_status_args, false,
                    GMU_steps{[&] { GMU_journal_int(bb); }, [] { return true; },
                              [&]() -> GM_ERROR_code_t {
                                  if (!is_current(bb)) return raise(GM_ERROR_not_a_bb);
                                  const int on = DS_roll_data()->bulletin_board_on;
                                  // The state is checked before it is turned into a token: 0, 1
                                  // and 2 are added to GM_BB_status_off. This relies on the tokens
                                  // for off, on and user field being consecutive and in that
                                  // order.
                                  if (on < 0 || on > 2) return raise(GM_ERROR_system_error, GM_ERROR_serious);
                                  *status = GM_BB_status_off + on;
                                  return 0;
                              },
                              [&] { GMU_journal_int(*status); }});
}

GM_ERROR_code_t GM_BB_set_status(int bb, GM_BB_status_t status)
{
    return GMU_call(set_status_descriptor, "GM_BB_set_status", 2, set_status_args, true,
                    GMU_steps{[&] {
                                  GMU_journal_int(bb);
                                  GMU_journal_int(status);
                              },
                              [&] {
                                  // A range test is enough because the status tokens are
                                  // consecutive, with off as the lowest and user field as the
                                  // highest.
                                  if (status >= GM_BB_status_off && status <= GM_BB_status_user_field) return true;
                                  GMU_defer_error(GM_ERROR_bad_bb_status, GM_ERROR_mild, 2, -1, 0);
                                  return false;
                              },
                              [&]() -> GM_ERROR_code_t {
                                  if (!is_current(bb)) return raise(GM_ERROR_not_a_bb);
                                  // The inverse of the sum in GM_BB_ask_status. With checking off,
                                  // a value that is neither on nor user field comes out as 0 and
                                  // switches recording off.
                                  const int state = status == GM_BB_status_on           ? 1
                                                    : status == GM_BB_status_user_field ? 2
                                                                                        : 0;
                                  return bb_set_status(state);
                              },
                              [] {}});
}

// Answers the question instead of raising an error, so it can be asked before any board exists. An
// outdated identifier and 0 both give 0 with a success code.
GM_ERROR_code_t GM_BB_is(int bb, GM_LOGICAL_t* is)
{
    return GMU_call(is_descriptor, "GM_BB_is", 2, is_args, false,
                    GMU_steps{[&] { GMU_journal_int(bb); }, [] { return true; },
                              [&]() -> GM_ERROR_code_t {
                                  *is = is_current(bb) ? 1 : 0;
                                  return 0;
                              },
                              [&] { GMU_journal_logical(*is); }});
}

// Flattens the events into parallel arrays with one entry per entity. An event with two entities
// followed by one with a single entity gives three entries with event indices 0, 0 and 1. The
// array outputs may be null when not wanted, but `n_entries` is written without a test.
GM_ERROR_code_t GM_BB_output_events(int bb, GM_LOGICAL_t empty, int* n_entries, int** event_indices,
                                    int** entities, GM_BB_event_t** events, GM_CLASS_t** classes_out,
                                    int** user_fields)
{
    return GMU_call(
        output_descriptor, "GM_BB_output_events", 8, output_args, true,
        GMU_steps{[&] {
                      GMU_journal_int(bb);
                      GMU_journal_logical(empty);
                  },
                  [&] {
                      if (empty == 0 || empty == 1) return true;
                      GMU_defer_error(GM_ERROR_not_a_logical, GM_ERROR_mild, 2, -1, 0);
                      return false;
                  },
                  [&]() -> GM_ERROR_code_t {
                      *n_entries = 0;
                      // Cleared before the first refusal, so that a failed call leaves no entries
                      // and no stale pointers.
                      for (int** out : {event_indices, entities, events, classes_out, user_fields}) {
                          if (out != nullptr) *out = nullptr;
                      }
                      if (!is_current(bb)) return raise(GM_ERROR_not_a_bb);
                      const int on = DS_roll_data()->bulletin_board_on;
                      // A board that is off is a mistake of the caller and gets an error of its
                      // own, while a state outside 0 to 2 is a fault inside the system.
                      if (on == 0) return raise_deferred(GM_ERROR_bulletinb_is_off);
                      if (on < 0 || on > 2) return raise(GM_ERROR_system_error, GM_ERROR_serious);

                      owned_lists held;
                      // These start as null so that a list the module does not supply reads as
                      // empty.
                      LIST_s* event_list = nullptr;
                      LIST_s* entity_list = nullptr;
                      LIST_s* count_list = nullptr;
                      LIST_s* type_list = nullptr;
                      LIST_s* usfld_list = nullptr;
                      MOD_bb_output_events(empty == 1, &event_list, &entity_list, &count_list, &type_list,
                                           &usfld_list);
                      for (LIST_s* list : {event_list, entity_list, count_list, type_list, usfld_list}) {
                          held.hold(list);
                      }
                      const std::vector<int> kinds = entries_of(event_list);
                      const std::vector<int> counts = entries_of(count_list);
                      const std::vector<int> tags = entries_of(entity_list);
                      const std::vector<int> types = entries_of(type_list);
                      const std::vector<int> usfld = entries_of(usfld_list);

                      // The lists must agree before any of them is indexed.
                      long long total = 0;
                      bool consistent = kinds.size() == counts.size();
                      // A negative count has to be caught by itself, because the sum could hide
                      // it: counts of 3 and -1 add up to 2 and would match two entities.
                      for (int count : counts) {
                          if (count < 0) consistent = false;
                          total += count;
                      }
                      // User fields are recorded in state 2 only, so their length is left at 0 and
                      // their list unchecked in state 1. With three entities and a length of 4,
                      // the list has to hold 12 values.
                      const long long field_length = on == 2 ? DS_user_field_length() : 0;
                      consistent = consistent && total == static_cast<long long>(tags.size()) &&
                                   total == static_cast<long long>(types.size()) &&
                                   (on != 2 || static_cast<long long>(usfld.size()) == total * field_length);
                      if (!consistent) return raise(GM_ERROR_system_error, GM_ERROR_serious);
                      // No entries is a success with the count at 0 and the arrays null. Leaving
                      // here also avoids asking for arrays of no bytes, whose null result could be
                      // taken for a failure.
                      if (total == 0) return 0;

                      // Repeats the kind of each event once per entity, so that
                      // GMU_BB_event_return_list gives an array parallel to the entities. The
                      // indices count events from 0; an event with no entities adds nothing but
                      // keeps its number, so counts of 0 and 2 give the indices 1 and 1.
                      LIST_s* entry_kinds = LIS_create(LIS_integer_type, LIS_temporary);
                      held.hold(entry_kinds);
                      std::vector<int> indices;
                      for (std::size_t i = 0; i < kinds.size(); ++i) {
                          for (int k = 0; k < counts[i]; ++k) {
                              LIS_append_integer(entry_kinds, kinds[i]);
                              indices.push_back(static_cast<int>(i));
                          }
                      }
                      std::vector<int> class_tokens(types.size());
                      // The module reports exact node types, so a recorded curve is reduced here
                      // to the general curve token.
                      for (std::size_t i = 0; i < types.size(); ++i) class_tokens[i] = GMU_BB_nt_to_class(types[i]);

                      // Arrays go only to the outputs the caller asked for.
                      const auto give = [](int** out, const std::vector<int>& values) {
                          // An output that was not asked for counts as done, so false means a
                          // failed allocation and nothing else.
                          if (out == nullptr) return true;
                          int* array = tracked_ints(values.size());
                          if (array == nullptr) return false;
                          std::copy(values.begin(), values.end(), array);
                          *out = array;
                          return true;
                      };
                      // The frame frees tracked arrays of a failed call: no
                      // output may keep pointing at one.
                      const auto fail = [&] {
                          for (int** out : {event_indices, entities, events, classes_out, user_fields}) {
                              if (out != nullptr) *out = nullptr;
                          }
                          return GMU_raise_deferred_error();
                      };
                      // `n_entries` is still 0 while the arrays are being made and is set only
                      // after the last one has succeeded, so a failure part of the way leaves no
                      // count without its arrays.
                      if (!give(event_indices, indices) || !give(entities, tags) ||
                          !give(classes_out, class_tokens)) {
                          return fail();
                      }
                      // The events output needs its own branch because its array is allocated
                      // inside GMU_BB_event_return_list rather than by `give`.
                      if (events != nullptr) {
                          *events = GMU_BB_event_return_list(entry_kinds);
                          if (*events == nullptr) return fail();
                      }
                      // In state 1, or with a user field length of 0, the output stays null even
                      // when the caller asked for it. Otherwise the values run entity by entity:
                      // with a length of 4, those of entry 2 start at position 8.
                      if (on == 2 && !usfld.empty() && !give(user_fields, usfld)) return fail();
                      *n_entries = static_cast<int>(tags.size());
                      return 0;
                  },
                  [&] { GMU_journal_int(*n_entries); }});
}
