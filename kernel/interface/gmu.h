// GMU: the application interface's own utilities: the token of an interface
// error code, the frame every interface function runs in, interface errors,
// argument checks, interface-owned memory, entity classes and the journal
// hooks of the interface calls.
#pragma once

#include "kernel/interface/gm_error.h"

// Size of the buffer that `GMU_error_code_name` fills, terminator included.
inline constexpr int GMU_error_code_name_size = 68;

// The token of `code`, written into the calling thread's code-name buffer of
// GMU_error_code_name_size bytes, which is returned; the thread's next call
// overwrites it, so a caller that needs two names at once copies the first.
// The token is "GM_ERROR_" and the code's own word when it has one
// ("GM_ERROR_not_in_GM" for 5001), else "GM_ERROR_" and the older
// interface's name of the number less its "KI_" ("GM_ERROR_bad_key" for 565),
// else "Unknown error code (%d)" with the code (up to 32 characters). The
// code -32764 stands for the older interface's last recorded failure code
// (`KIU_error_state`). Reports nothing.
const char* GMU_error_code_name(GM_ERROR_code_t code);

// ===========================================================================
// The interface frame, interface errors, argument checks, interface-owned
// memory, entity classes and the journal hooks of the interface functions.
// ===========================================================================

#include "kernel/data/ds.h"
#include "kernel/base/err.h"
#include "kernel/interface/gm.h"

#include <exception>
#include <string>
#include <type_traits>
#include <vector>

// ---------------------------------------------------------------------------
// Call records (gmu_function.cpp)
// ---------------------------------------------------------------------------

inline constexpr int GMU_arg_name_size = 128;    // bytes of one argument-name slot
inline constexpr int GMU_call_stack_size = 3;    // records; a third nested call is refused
inline constexpr int GMU_tracked_limit = 20;     // tracked allocations per record
inline constexpr int GMU_no_handler = -32764;    // handler id of a record without a handler
inline constexpr int GMU_full_clear_period = 100;  // a count above this before a call triggers a full clear

using GMU_arg_name = char[GMU_arg_name_size];

// One per interface function, static. The name is stored as the first step
// of every call, the argument count and names after the started check. A
// name slot holds the plain name ("n_topols") or a print-escape form
// ("$GMU_int_array(topols , n_topols)"), which the first error naming the
// argument reduces to the plain name in place.
struct GMU_fn_descriptor {
    int argument_count = 0;
    GMU_arg_name* argument_names = nullptr;
    const char* function_name = nullptr;
    // On only for the session stop: a session that a fatal failure made
    // unusable can still be stopped. Every other call returns 948 then.
    bool runs_when_unusable = false;
};

// One entry of the call stack.
struct GMU_call_record {
    GMU_fn_descriptor* descriptor = nullptr;
    int handler_id = GMU_no_handler;   // the call's jump handler, or -32764
    int tracked_count = 0;             // 0 to 20
    void* tracked[GMU_tracked_limit] = {};
    int thread = 0;                    // kernel thread index of the caller
};

// Frame flags, one byte each, all off at load.
extern bool GMU_journalling;   // interface calls are journalled
extern bool GMU_arg_checking;  // arguments are checked
extern bool GMU_call_gate;     // GMU_journalling || GMU_arg_checking

// Outermost heavy calls since the last full temporary clear.
extern int GMU_heavy_call_count;

// Sets argument checking, journalling and the gate (the interface module's
// start: checking on, journalling off, gate on).
void GMU_set_call_flags(bool arg_checking, bool journalling, bool gate);

// Number of records in use: 0 when no interface call runs.
int GMU_call_depth();
// True when an interface call runs.
bool GMU_call_active();
// The innermost call's record; null when no call runs.
GMU_call_record* GMU_top_call();
// The record at index 0 (outermost) to depth - 1; null outside.
GMU_call_record* GMU_call_at(int index);

bool GMU_modeller_started();
void GMU_set_modeller_started(bool on);

// Pushes a record for `descriptor` (handler id -32764, nothing tracked, the
// caller's thread). The stack holds three: pushing beyond them reports class
// 1 and unwinds, which the frame never lets happen.
void GMU__push_call_record(GMU_fn_descriptor* descriptor);
// Pops the top record; false (nothing done) when the depth is 0 or less.
bool GMU__pop_call_record();

// The exit actions of a call: clears the deferred error; an interrupt
// pending now defers 945 and answers false; otherwise the caller takes over
// the tracked allocations. A heavy call then clears temporary memory back to
// `mark` (all of it on every 102nd outermost heavy call) and puts
// `RES_linear` back to the session value.
bool GMU_fn_exit_actions(bool heavy, node* mark);
// Clears temporary memory back to `mark` (null: all) and restores
// `RES_linear`, reporting class 2 when it had drifted. Always true.
bool GMU__heavy_fn_exit_actions(node* mark);

// Frees the tracked allocations of the top record only, or of every record
// from the bottom up; counts stay. Nothing with no call running.
void GMU_free_call_memory(bool current_only);

// ---------------------------------------------------------------------------
// Interface errors (gmu_error_raise.cpp)
// ---------------------------------------------------------------------------

// Internal code with which a deferred interface error is thrown from inside
// the kernel, and the code `KIU_error` unwinds with.
inline constexpr int GMU_code_deferred_jump = 221;
inline constexpr int KIU_code_error = 191;

// Fills an error record, stores it as the last error, reports it (class 2)
// and ends the call through `handle_error`; returns the code the call must
// return (948 when the data structure failed its check).
GM_ERROR_code_t GMU_raise_error_fn(GM_ERROR_code_t code, GM_ERROR_severity_t severity, int argno,
                                   int argindex, int entity);
// Defers an error for the frame to raise; reports it as a warning.
void GMU_defer_error(GM_ERROR_code_t code, GM_ERROR_severity_t severity, int argno, int argindex,
                     int entity);
// Raises the deferred error (900, severity 2, when none is deferred).
GM_ERROR_code_t GMU_raise_deferred_error();
bool GMU_error_deferred();
GM_ERROR_code_t GMU_error_deferred_code();
GM_ERROR_severity_t GMU_error_deferred_severity();
void GMU_error_set_deferred_code(GM_ERROR_code_t code);
void GMU_error_set_deferred_severity(GM_ERROR_severity_t severity);
// Drops the deferred error, if any (first exit action of every call).
void GMU__clear_deferred_error();

// Called by the frame when a kernel failure has unwound to the call's
// handler: maps the failure to an interface code and ends the call.
GM_ERROR_code_t GMU_error_recover();
// True when the data structure is still sound after an error (see
// gmu_error_raise.cpp).
bool GMU__check_after_error(bool forced);

// Copies the last error to `out` when there is one; answers whether it did.
bool GMU_ask_last_error(GM_ERROR_sf* out);
// Forgets the last error; answers whether there was one.
bool GMU_clear_last_error();
void GMU__reset_error_state();
void GMU__reset_call_state();
// Registers (or with null removes) the application's error handler.
void GMU_register_error_handler(GM_ERROR_handler_t handler);
bool GMU_error_handler_active();
void GMU__clear_handler_active();

// The interface functions of the error module (light calls; never fail).
GM_ERROR_code_t GM_ERROR_register_callbacks(GM_ERROR_handler_t handler);
GM_ERROR_code_t GM_ERROR_ask_last(GM_LOGICAL_t* was_error, GM_ERROR_sf* error);
GM_ERROR_code_t GM_ERROR_clear_last(GM_LOGICAL_t* was_error);

// The token of a severity: "GM_ERROR_none?", "GM_ERROR_mild",
// "GM_ERROR_serious", "GM_ERROR_fatal", or null for any other value.
const char* GMU_severity_token(GM_ERROR_severity_t severity);

// ---------------------------------------------------------------------------
// Argument checks (gmu_check.cpp). Each answers false after deferring an
// error that names the argument `argno` (1-based) and, for arrays, the entry.
// ---------------------------------------------------------------------------

bool GMU_check_started();
bool GMU_check_tag_arg(int tag_value, int node_type_or_class, int class_token, int argno,
                       bool allow_null, int argindex);
bool GMU_check_tag_array(const int* tags, int n, int node_type_or_class, int class_token, int argno,
                         bool allow_null_entries, bool allow_empty);
bool GMU_check_class(int token, int argno);
bool GMU_check_class_array(const int* tokens, int n, int argno);
bool GMU_check_distinct(const int* values, int n);
bool GMU_check_token_array(const int* tokens, int n, int argno);

bool GMU_check_VECTOR1(GM_VECTOR1_t vector, int argno, int argindex);
bool GMU_check_BOX(GM_BOX_t box, int argno, int argindex);
bool GMU_check_UVBOX(GM_UVBOX_t box, int argno, int argindex);
bool GMU_check_UV(GM_UV_t uv, int argno, int argindex);
bool GMU_check_ERROR_sf(GM_ERROR_sf error, int argno, int argindex);
bool GMU_check_AXIS1_sf(GM_AXIS1_sf_t axis, int argno, int argindex);
bool GMU_check_AXIS2_sf(GM_AXIS2_sf_t axes, int argno, int argindex);
bool GMU_check_PARAM_sf(GM_PARAM_sf param, int argno, int argindex);
bool GMU_check_AXIS2_box(GM_AXIS2_sf_t axes, GM_BOX_t box, int argno, int argindex);

// Token checks: true for a token of the range, else 5014 deferred (index
// -1). Only the transmit format (18220 to 18223) has callers here: the part
// receive and transmit functions.
bool GMU_check_transmit_format(int token, int argno);
bool GMU_check_token_1823x(int token, int argno);  // 18230 to 18232
bool GMU_check_token_1824x(int token, int argno);  // 18240 to 18241
bool GMU_check_token_1826x(int token, int argno);  // 18260 to 18262
// 21020 to 21023, then 21030 to 21032 (5014), then the tag names an entity
// (the tag check's code, with the tag).
bool GMU_check_token_pair_and_tag(int first, int second, int tag, int argno);
// 21040 to 21042, 21050 to 21051, 21060 to 21061; 5014 for the first out.
bool GMU_check_token_triple(int first, int second, int third, int argno);

// Both bytes 0 or 1, else 908 with `argindex`.
bool GMU_check_two_logicals(GM_LOGICAL_t first, GM_LOGICAL_t second, int argno, int argindex);

// An array of tags with its count.
struct GMU_tag_array {
    int n = 0;
    const int* tags = nullptr;
};

// Two PLANE tags, then every entry of the five arrays (each may be empty)
// an EDGE: the tag check's code (an entry's code names its index and tag);
// a negative count, or no array with entries, defers 9999.
bool GMU_check_planes_and_edges(int plane_1, int plane_2, const GMU_tag_array edges[5], int argno);

// A record of a logical, three entity tags, a token 8500 to 8505 and two
// logicals sharing one word, checked in that order: 908, the tag check's
// code, 5014, 908 (index -1 each).
struct GMU_tags_token_record {
    GM_LOGICAL_t logical = 0;
    int tags[3] = {};
    int token = 8500;
    GM_LOGICAL_t logicals[2] = {};
};
bool GMU_check_tags_token_record(const GMU_tags_token_record& record, int argno);

// A token 18490 to 18492 (5014), a curve tag, three records as above and a
// B-curve tag, checked in that order; the inner checks' codes.
struct GMU_curve_records {
    int token = 18490;
    int curve = 0;
    GMU_tags_token_record records[3];
    int b_curve = 0;
};
bool GMU_check_curve_records(const GMU_curve_records& record, int argno);

// A record of seven tokens and a logical after the third: 18410 to 18411,
// 18420 to 18421, 18430 to 18431, the logical (908 with `argindex`), 18440
// to 18442, 18450 to 18452, 18460 or 18461, 18470 to 18471 (5014).
struct GMU_eight_token_record {
    int first[3] = {18410, 18420, 18430};
    GM_LOGICAL_t logical = 0;
    int last[4] = {18440, 18450, 18460, 18470};
};
bool GMU_check_eight_token_record(const GMU_eight_token_record& record, int argno, int argindex);

// Parallel arrays of `n` entries. A negative count, or a null array with
// entries, defers 9999 before any entry is read.
//
// Each tag an EDGE (the tag check's code, with the entry's index and tag),
// each logical 0 or 1 (908).
bool GMU_check_edges_with_logicals(int n, const int* edges, const GM_LOGICAL_t* logicals, int argno);
// Each tag an SP-curve whose interval's low end is not above its high end
// (9999).
bool GMU_check_sp_curves_with_intervals(int n, const int* sp_curves, const GM_INTERVAL_t* intervals,
                                        int argno);
// Every entity lies in the body of the first (a body in itself; its shells,
// faces, loops, edges, fins, vertices and regions through their owners):
// 357 with the failing entry's index and tag; an entry in no body fails.
// Fewer than two entries pass.
bool GMU_check_entities_of_one_body(int n, const int* entities, int argno);
// Every entry has the first entry's owning part (none for all of them
// counts as the same): 357 with the failing entry's index and tag; a tag
// that names nothing fails.
bool GMU_check_entries_with_one_owner(int n, const int* entries, int argno);
// Every entry lies in the partition of `entity` (0: of the first entry):
// 1086 with the failing entry's index and tag.
bool GMU_check_entries_in_one_partition(int n, const int* entries, int entity, int argno);
// Each curve may be attached to an edge (`GCH_curve_attachable`), each
// surface to a face (no illegal parameter line), the test run under the
// geometry check handler: 999 with the failing entry's index and tag.
bool GMU_check_curves_attachable(int n, const int* curves, int argno);
bool GMU_check_surfaces_attachable(int n, const int* surfaces, int argno);

// Token converters (no callers here). 8500 to 8505 are the numbers 1 to
// 6; 8550 to 8552 the numbers 1 to 3, and the number 4 is also 8551. An
// unknown value gives the range's first value and, while arguments are
// checked, defers 5014.
int GMU_token_850x_to_number(int token);
int GMU_number_to_token_850x(int number);
int GMU_token_855x_to_number(int token);
int GMU_number_to_token_855x(int number);

// Array checks: `_array` needs at least one element, `_array0` allows none;
// a negative count, or a null array with a positive count, defers 9999;
// element tests defer their own codes with the failing index.
using GMU_string_t = const char*;
using GMU_pointer_t = void*;
#define GMU_CHECK_ARRAY_TYPES(X) \
  X(int, int) \
  X(double, double) \
  X(char, char) \
  X(string, GMU_string_t) \
  X(LOGICAL, GM_LOGICAL_t) \
  X(VECTOR, GM_VECTOR_t) \
  X(INTERVAL, GM_INTERVAL_t) \
  X(BOX, GM_BOX_t) \
  X(UVBOX, GM_UVBOX_t) \
  X(UV, GM_UV_t) \
  X(POINTER, GMU_pointer_t) \
  X(VECTOR1, GM_VECTOR1_t) \
  X(size, void) \
  X(ERROR_sf, GM_ERROR_sf) \
  X(AXIS1_sf, GM_AXIS1_sf_t) \
  X(AXIS2_sf, GM_AXIS2_sf_t) \
  X(PARAM_sf, GM_PARAM_sf)

#define GMU__DECLARE_ARRAY_CHECK(name, element) \
  bool GMU_check_##name##_array(const element* array, int n, int argno); \
  bool GMU_check_##name##_array0(const element* array, int n, int argno);
GMU_CHECK_ARRAY_TYPES(GMU__DECLARE_ARRAY_CHECK)
#undef GMU__DECLARE_ARRAY_CHECK

// ---------------------------------------------------------------------------
// Interface-owned memory (gmu_memory.cpp)
// ---------------------------------------------------------------------------

using GMU_allocator_t = void* (*)(int bytes);
using GMU_freer_t = void (*)(void* pointer);

// Both given: they become the callbacks; either null: malloc and free.
void GMU_set_memory_callbacks(GMU_allocator_t allocator, GMU_freer_t freer);
// True when exactly one call runs and it tracks no allocation.
bool GMU_memory_callbacks_changeable();
// Memory from the allocator; with `track`, held in the top record until the
// call succeeds. Null after deferring 900 (21st tracked allocation) or 901
// (allocator gave none, tracked).
void* GMU_memory_alloc(int bytes, bool track);
// Frees through the freer; with `untrack`, also stops tracking it.
void GMU_memory_free(void* pointer, bool untrack);
// A new array of the entries of a kernel list, or null.
void* GMU_alloc_array_from_list(node* list, bool track);

// ---------------------------------------------------------------------------
// Entity classes (gmu_interface.cpp)
// ---------------------------------------------------------------------------

using GM_CLASS_t = int;
inline constexpr GM_CLASS_t GM_CLASS_null = 500;

// The class of a node (null: 500). A node type without a class reports
// class 2 and gives 500.
GM_CLASS_t GMU_ENTITY_ask_class(const void* n);
// The node's identifier (its `node_id`); 0 for null and for node types
// without one.
int GMU_entity_identifier(const node* n);
// The node type of a class; a class without one reports class 2 and gives 1.
int GMU_CLASS_ask_nodetype(GM_CLASS_t class_token);
// The class name of a node: copied into `buffer` with every character after
// the ninth in lower case when it fits, else the constant upper-case name;
// null for a node type without a class.
const char* GMU_ENTITY_ask_class_name(const void* n, char* buffer, int buffer_length);

// ---------------------------------------------------------------------------
// Journal hooks of the interface calls (kiu_journal.cpp). Every writer does
// nothing while `GMU_journalling` is off.
// ---------------------------------------------------------------------------

// Switching on without an open journal defers 566 and answers false.
bool GMU_set_journalling(bool on);
void GMU_journal_begin(const char* name);
void GMU_journal_end_args();
void GMU_journal_return();
void GMU_journal_end_return();
void GMU_journal_break();
void GMU_journal_note(const char* format, ...) __attribute__((format(printf, 1, 2)));
void GMU_journal_error_return(const GM_ERROR_sf& error);

void GMU_journal_int(int value);
void GMU_journal_tag(int value);
void GMU_journal_ki_code(int value);
void GMU_journal_double(double value);
void GMU_journal_logical(int value);
void GMU_journal_char(char value);
void GMU_journal_string(const char* text);
void GMU_journal_name(const char* text);
void GMU_journal_pointer(const void* pointer);
void GMU_journal_vector(const double* xyz);
void GMU_journal_interval(const double* low_high);
void GMU_journal_box(const double* six);
void GMU_journal_array_begin();
// An array of `n` tags in brackets; a null array, or n <= 0, as an empty
// one, so that an argument array no check has seen yet is never read
// through a null pointer.
void GMU_journal_tags(const int* tags, int n);
void GMU_journal_array_end();
void GMU_journal_record_begin();
void GMU_journal_record_end();
void GMU_journal_severity(GM_ERROR_severity_t severity);
void GMU_journal_error_sf(const GM_ERROR_sf& error);
// Sets the journal nesting count to 0.
void GMU__reset_journal_nesting();
// The nesting count goes down by one for a journalled call that an exception
// took out of its frame (no return line is written for it).
void GMU__journal_unwound_call();

// ---------------------------------------------------------------------------
// The frame (gmu_function.cpp and the template below)
// ---------------------------------------------------------------------------

// The steps a function hands to its frame, called in this order:
//   null_argument()   optional; the number of a required pointer argument
//                     that is null (refused with 906 before the started
//                     check), 0 when none is;
//   journal_args()    writes the input arguments (journalling on);
//   check_args()      checks them (checking on); false after a deferral;
//   prepare()         optional; preparation undone by undo();
//   work()            the work: 0, or the result of raising an error
//                     (`GMU_raise_error_fn`, `GMU_raise_deferred_error`);
//   undo()            optional;
//   journal_results() writes the output arguments (journalling on).
template <class JournalArgs, class CheckArgs, class Work, class JournalResults>
struct GMU_steps {
    JournalArgs journal_args;
    CheckArgs check_args;
    Work work;
    JournalResults journal_results;
};

// Entry of every call: steps 1 to 5 of the frame. 0 when the call may go
// on, else the code it returns (its record is gone then).
// A `null_argno` above 0 is refused with 906 on that argument once the
// depth is accepted.
GM_ERROR_code_t GMU__enter_call(GMU_fn_descriptor& descriptor, const char* name, int argument_count,
                                GMU_arg_name* argument_names, bool heavy, int null_argno = 0);
// Exit of a call that did its work: journal return already written; runs
// the exit actions and pops the record. Returns 0 or the code raised.
GM_ERROR_code_t GMU__leave_call(bool heavy, node* mark);

// Restores the frame's state when anything other than a kernel failure
// meant for the call (an application handler that throws, a failure meant
// for an outer handler) leaves the frame: records down to the call's own are
// popped with their tracked memory freed, temporary memory is cleared back
// to the call's mark, and the journal nesting and the handler flag are
// restored. Disarmed on every ordinary way out.
class GMU__frame_guard {
public:
    explicit GMU__frame_guard(int index) : index_(index) {}
    ~GMU__frame_guard()
    {
        if (armed_ && std::uncaught_exceptions() > entry_exceptions_) restore();
    }
    GMU__frame_guard(const GMU__frame_guard&) = delete;
    GMU__frame_guard& operator=(const GMU__frame_guard&) = delete;
    void disarm() { armed_ = false; }
    void set_mark(node* mark) { mark_ = mark; marked_ = true; }
    void set_journalled() { journalled_ = true; }

private:
    void restore() noexcept;
    int index_;
    node* mark_ = nullptr;
    bool marked_ = false;
    bool journalled_ = false;
    bool armed_ = true;
    int entry_exceptions_ = std::uncaught_exceptions();
};

// The code a call returns when its work answered `code` instead of 0: the
// result of the error the work raised, which ended the call. A work that
// answered a code without raising it (its record at `index` is still on the
// stack) has it raised now, with severity 2.
GM_ERROR_code_t GMU__raised_by_work(int index, GM_ERROR_code_t code);

// The body of `GMU_call` once the call is entered; see there.
template <class Steps>
GM_ERROR_code_t GMU__call_body(int index, const char* name, bool heavy, Steps& steps)
{
    GMU__frame_guard guard(index);

    if (GMU_call_gate) {
        if (GMU_journalling) {
            GMU_journal_begin(name);
            guard.set_journalled();
            steps.journal_args();
        }
        if (GMU_arg_checking && !steps.check_args()) {
            guard.disarm();
            return GMU_raise_deferred_error();
        }
        if (GMU_journalling) GMU_journal_end_args();
    }

    node* mark = nullptr;
    if (heavy) {
        if constexpr (requires { steps.prepare(); }) steps.prepare();
        GMU_call_record& record = *GMU_call_at(index);
        record.handler_id = ERR_push_handler();
        const int handler = record.handler_id;
        try {
            mark = DS_temp_mark();
            guard.set_mark(mark);
            ERR_interrupt_check(record.thread);
            if (GM_ERROR_code_t raised = steps.work()) {
                guard.disarm();
                return GMU__raised_by_work(index, raised);
            }
            ERR_interrupt_check(record.thread);
        } catch (const ERR_unwind& failure) {
            if (handler == 0 || failure.handler_id != handler) throw;
            guard.disarm();
            return GMU_error_recover();
        }
        ERR_pop_handler(handler);
        record.handler_id = GMU_no_handler;
        if constexpr (requires { steps.undo(); }) steps.undo();
    } else {
        if (GM_ERROR_code_t raised = steps.work()) {
            guard.disarm();
            return GMU__raised_by_work(index, raised);
        }
    }

    if (GMU_call_gate && GMU_journalling) {
        GMU_journal_return();
        steps.journal_results();
        GMU_journal_end_return();
    }
    guard.disarm();
    return GMU__leave_call(heavy, mark);
}

// Ends a call that a kernel failure left with no jump handler to catch it
// (the session is unusable then): the last error becomes 948, severity 3,
// naming `function`, which is returned.
GM_ERROR_code_t GMU__unhandled_failure(const char* function);

// Runs an interface function in the frame: `steps` (a `GMU_steps` or a
// record of the same members) runs in the order of the frame. A heavy
// function (`heavy` true) runs its work under a jump handler with a
// temporary frame of its own; a light one (one that cannot fail inside the
// kernel) does not. Returns 0 or a `GM_ERROR_code_t`; no kernel failure ever
// leaves it. An exception of the application's own (thrown by its error
// handler) passes on after the frame's state is restored.
template <class Steps>
GM_ERROR_code_t GMU_call(GMU_fn_descriptor& descriptor, const char* name, int argument_count,
                         GMU_arg_name* argument_names, bool heavy, Steps&& steps)
{
    int null_argno = 0;
    if constexpr (requires { steps.null_argument(); }) null_argno = steps.null_argument();
    if (GM_ERROR_code_t refused =
            GMU__enter_call(descriptor, name, argument_count, argument_names, heavy, null_argno)) {
        return refused;
    }
    try {
        return GMU__call_body(GMU_call_depth() - 1, name, heavy, steps);
    } catch (const ERR_unwind& failure) {
        if (failure.handler_id != -1) throw;
        return GMU__unhandled_failure(name);
    }
}

// ===========================================================================
// Facets, facet tables, classes and interface memory.
// ===========================================================================

struct FCT_control;
struct FCT_work_lists;
struct FCT_merge_candidate;
struct REN_view_record;
struct TRANSFORM_s;

// ---------------------------------------------------------------------------
// Facet interface (gmu_facet.cpp)
// ---------------------------------------------------------------------------

// Projection and split callbacks of view-dependent refinement.
using GMU_view_dot_t = double (*)(double x, double y, double z, const vector* direction);
using GMU_view_split_t = int (*)(double first_value, double second_value, double distance,
                                 double angle, const vector* first_point,
                                 const vector* second_point, const vector* first_normal,
                                 const vector* second_normal);

// The view-dependent refinement record the faceter gets (temporary memory).
struct GM_facet_view_record {
    int one = 1;
    double view_dist = 0.0;     // metres
    double view_angle = 0.0;    // radians; 0 when not used
    GMU_view_dot_t dot = nullptr;
    GMU_view_split_t split_test = nullptr;
    unsigned char byte_one = 1;
    unsigned char byte_zero = 0;
    vector* direction = nullptr;  // a copy of the view direction
};

// Facets bodies and faces (tags `topols`, each with its TRANSFORM tag in
// `topol_transfs_array` when that is not null) into the tables chosen in
// `options->choice`; `view_transf` is a TRANSFORM tag or 0. Heavy. Returns 0
// or the code of the failure: 906 null options; 5043, 5014, 902, 33, 908,
// 5026, 1043 bad options (argument 5); 963 a transform with perspective
// (argument 3) or a bad view (argument 4); 511 a repeated topology; 1071 a
// general body with match 20522; 901 no memory for the tables.
GM_ERROR_code_t GM_TOPOL_facet(int n_topols, const int* topols, const int* topol_transfs_array,
                               int view_transf, const GM_facet_options* options,
                               GM_facet_tables* tables);

// As `GM_TOPOL_facet`, sending the facets to graphical output; 39 for a
// render option value of 1 or less, 967 when graphical output asked to stop.
GM_ERROR_code_t GM_TOPOL_render_facet(int n_topols, const int* topols,
                                      const int* topol_transfs_array, int view_transf,
                                      const GM_facet_render_options* options);

// Checks of the option records; each defers its error (severity 1, the
// given argument, index -1) and answers false at the first fault.
bool GMU__check_facet_options(const GM_facet_options& options, int argno);
bool GMU__check_facet_options(const GM_facet_render_options& options, int argno);
bool GMU__check_facet_choice(const GM_facet_choice& choice, int argno);
bool GMU__check_render_choice(const GM_facet_render_choice& choice, int argno);
bool GMU__check_facet_request(const GM_facet_options& options, int argno);
bool GMU__check_render_request(const GM_facet_render_options& options, int argno);

// The checks of the arguments against the model: transforms without
// perspective, no repeated topology without transforms, a valid view, and
// with match 20522 no general body and no view test. Defers and answers
// false; may unwind (run it under a handler).
bool GMU__check_facet_args(int n_topols, const int* topols, const int* transforms,
                           int view_transf, int match, int view_test);

// Fills `control` from the options (the fields the faceter reads). `*view`
// points at the call's view record on entry; it is built from `view_transf`
// (null: none) when the options ask for a view, else set to null. The
// refinement record and the loop marks go in temporary memory.
void GMU__facet_control_from_options(const GM_facet_options& options,
                                     const TRANSFORM_s* view_transf, REN_view_record** view,
                                     FCT_control* control);
void GMU__facet_control_from_options(const GM_facet_render_options& options,
                                     const TRANSFORM_s* view_transf, REN_view_record** view,
                                     FCT_control* control);

// Set the control record's output bytes from a table choice or a render
// choice.
void GMU__facet_output_flags(const GM_facet_choice& choice, FCT_control* control);
void GMU__render_output_flags(const GM_facet_render_choice& choice, FCT_control* control);

// Copies the sixteen choice bytes, as 0 or 1, into `flags`.
void GMU__facet_choice_flags(int flags[GM_facet_n_tables], const GM_facet_choice& choice);

// x·d0 + y·d1 + z·d2.
double GMU__view_dot(double x, double y, double z, const vector* direction);
// 1 to split the facet edge between the two points, 2 not to.
int GMU__view_split_test(double first_value, double second_value, double distance, double angle,
                         const vector* first_point, const vector* second_point,
                         const vector* first_normal, const vector* second_normal);

// ---------------------------------------------------------------------------
// Facet tables (gmu_facet_tables.cpp)
// ---------------------------------------------------------------------------

// Forgets the state a faceting call shares with the tables: the copied
// counts, the open-fin triples, the point identities and the pseudo fins.
void GMU__reset_facet_tables_state();

// Fills `tables` from the faceter's work lists of the calling thread
// (`GMU__facet_tables_from_lists`). `general`: a facetted topology is a
// general body or a face of one.
bool GMU__facet_tables_return(bool general, GM_facet_tables* tables);

// Copies the work lists into interface-owned arrays tracked by the running
// call (freeing each list), merges coincident points of each body in
// `data_point` and pairs the open fins of `fin_fin`. False after deferring
// 901 (or 900) when an array cannot be allocated; the arrays made so far
// stay tracked and go with the failing call.
bool GMU__facet_tables_from_lists(FCT_work_lists& work, bool general, GM_facet_tables* tables);

// Merges coincident merge candidates: `map` holds one int per point, -1 for
// a point not yet merged or the point it is known to be. Candidates of one
// body (`body_marks` gives the number of candidates reached after each body;
// one mark or none: one body) are compared in order; a later candidate
// within `RES_linear` of an earlier surviving one (and whose coordinate-sum
// key differs by at most 1) is mapped to the earliest such point. Linear in
// the candidates for points spread in space.
void GMU__merge_facet_points(const FCT_merge_candidate* candidates, int n_candidates,
                             const int* body_marks, int n_marks, int* map);

// The key of a point for merging: the truncated |x + y + z| × scale.
long long GMU__facet_point_key(const double position[3], double scale);

// The key scale of merging: 2147483646 / (modelling size × 3) − 1.
double GMU__facet_key_scale();

// Whether two positions merge within `tolerance`: each coordinate difference
// at most the tolerance, and the squared distance (differences below
// `RES_small` counted as 0) at most its square.
bool GMU__facet_points_coincide(const double a[3], const double b[3], double tolerance);

// The partner of an open fin among the open-fin triples, searching after
// `*cursor` (start at -1); -1 when it has none. With more than two fins on
// one edge (general bodies) the partner is a pseudo fin above `n_fins`.
int GMU__merge_facet_fins(int fin, bool general, int* cursor);

// ---------------------------------------------------------------------------
// Class interface (gmu_class.cpp)
// ---------------------------------------------------------------------------

// The superclass of a class token; 500 for tokens without one (500, 5009
// and every token not in the class tree).
GM_CLASS_t GMU_CLASS_superclass(GM_CLASS_t class_token);
// The word of a class token ("body" for 5006), or null when it has none.
const char* GMU_CLASS_word(GM_CLASS_t class_token);

// The superclass of `class_token` (light). 5002 for a token the check
// refuses or one without a superclass.
GM_ERROR_code_t GM_CLASS_ask_superclass(GM_CLASS_t class_token, GM_CLASS_t* superclass);
// Whether `may_be_subclass` lies strictly below `class_token` in the class
// tree (light). 5002 for a refused token, or one met on the walk up that has
// no superclass.
GM_ERROR_code_t GM_CLASS_is_subclass(GM_CLASS_t may_be_subclass, GM_CLASS_t class_token,
                                     GM_LOGICAL_t* is_subclass);

// Registers the print escape "GM_CLASS_t" while the diagnostics switch is
// on; always true.
bool GMU__register_class_printer();
// The escape's formatter: "GM_CLASS_" and the token's word, or
// "GM_CLASS_<<unknown class (%d)>>".
char* GMU__print_class(char* out, const char* flags, const UTL_arg& token);

// ---------------------------------------------------------------------------
// Part loading and data-structure errors (gmu_misc.cpp)
// ---------------------------------------------------------------------------

// Makes sure a part's data is in memory. With `reload` the part and every
// part it instances are loaded (`MOD_load_part_tree`); without, only a BODY
// or ASSEMBLY in state 5 (unloaded) is loaded by its key
// (`MOD_load_keyed_part`), and an unloaded part without a key is reported
// (class 4) and counts as a bad key. The
// receive format and user-field flag come from the session's ROLL_DATA.
// True when the part is in memory; false after deferring the load's code
// (503, 913, 555, 565, 58, 63, 922, 923, 936, 533, 937, 1082 or 1089, mild,
// argument 0). A load result with no code is reported as severe (class 1).
bool GMU_ensure_part_loaded(node* part, bool reload);
// The same, with `reload`, for every part of the partition in state 5, in
// the order of its chains, stopping at the first failure.
bool GMU_ensure_partition_loaded(PARTITION_s* partition);

// Defers the interface code of the data structure's error state (561, 557,
// 928, 973, 922, 970, 1082 or 1089, mild) and answers true; a state with no
// code is reported (class 2, "Unknown DS error code") and answers false.
bool GMU_convert_DS_err_to_GM_ERROR();

// Sets the data structure's free-fill switch (`DS_free_fill`): while on,
// freed node memory is overwritten with 0xDEADBEEF. Nothing here calls it.
void GMU_set_free_fill(bool on);

// ---------------------------------------------------------------------------
// Interface memory (gm_memory.cpp)
// ---------------------------------------------------------------------------

// Frees interface-owned memory through the registered freer. No call
// record, no checks and no error record: 906 for a null pointer, else 0.
GM_ERROR_code_t GM_MEMORY_free(void* pointer);

// ---------------------------------------------------------------------------
// Entity interface (gm_entity.cpp). Tags name entities; 22 for a tag that
// names no node. Arrays returned are interface-owned memory tracked by the
// call, freed by the caller with GM_MEMORY_free.
// ---------------------------------------------------------------------------

// The entity's attributes, of `attdef` only when it is not 0, most recently
// attached first: their number and, when `attribs` is given and there are
// any, an array of their tags (else `*attribs` null). 0 attributes for an
// entity that cannot own any. Light.
GM_ERROR_code_t GM_ENTITY_ask_attribs(int entity, int attdef, int* n_attribs, int** attribs);
// The most recently attached attribute of `attdef`, or 0. Light.
GM_ERROR_code_t GM_ENTITY_ask_first_attrib(int entity, int attdef, int* attrib);
// Deletes the entity's attributes of `attdef`; how many. Heavy.
GM_ERROR_code_t GM_ENTITY_delete_attribs(int entity, int attdef, int* n_deleted);
// Whether the entity may own attributes of `attdef`. Light.
GM_ERROR_code_t GM_ENTITY_may_own_attdef(int entity, int attdef, GM_LOGICAL_t* may_own);
// The groups the entity is a member of, in chain order. Light.
GM_ERROR_code_t GM_ENTITY_ask_owning_groups(int entity, int* n_groups, int** groups);
// The entity's class token. Light.
GM_ERROR_code_t GM_ENTITY_ask_class(int entity, GM_CLASS_t* class_token);
// The entity's node identifier, 0 for node types without one. Light.
GM_ERROR_code_t GM_ENTITY_ask_identifier(int entity, int* identifier);
// The tag of the partition holding the entity; 5048 outside partition
// rollback mode. Light.
GM_ERROR_code_t GM_ENTITY_ask_partition(int entity, int* partition);
// Reads or writes the entity's user field (the session's user-field length
// of ints); 949 when the session has no user fields, 900 (serious) for a
// node type without one. Reading is light, writing heavy.
GM_ERROR_code_t GM_ENTITY_ask_user_field(int entity, int* user_field);
GM_ERROR_code_t GM_ENTITY_set_user_field(int entity, const int* user_field);
// Deletes parts, instances, lists, attributes, groups and geometry. 10
// (argument 2, its index) before anything is deleted when an entry may not
// be deleted; 68 when entries are still referenced after every pass, mild
// when nothing was deleted, serious when some were. Heavy.
GM_ERROR_code_t GM_ENTITY_delete(int n_entities, const int* entities);
// Whether a value is the tag of a live entity with an interface class.
GM_ERROR_code_t GM_ENTITY_is(int may_be_entity, GM_LOGICAL_t* is);
// Whether the entity is a curve, a surface, topology, a part, or geometry
// other than a transform. Light.
GM_ERROR_code_t GM_ENTITY_is_curve(int entity, GM_LOGICAL_t* is);
GM_ERROR_code_t GM_ENTITY_is_surf(int entity, GM_LOGICAL_t* is);
GM_ERROR_code_t GM_ENTITY_is_topol(int entity, GM_LOGICAL_t* is);
GM_ERROR_code_t GM_ENTITY_is_part(int entity, GM_LOGICAL_t* is);
GM_ERROR_code_t GM_ENTITY_is_geom(int entity, GM_LOGICAL_t* is);
// A copy of the entity (a part, instance, group, point, transform, curve or
// surface) with what it depends on; 10 for any other entity, 905 for a part
// that cannot be copied on its own. Heavy.
GM_ERROR_code_t GM_ENTITY_copy(int entity, int* copy);
// A text describing the node of `tag` (the empty text for tag 0): a head
// line of its class and tag, then the node printer's lines with references
// given as tags; interface-owned memory the caller frees. 906 for a null
// options or description, 5022 for an options version other than 1, 22 for
// a tag without node. Heavy.
GM_ERROR_code_t GM_ENTITY_ask_description(int tag, const GM_ENTITY_ask_description_o_t* options,
                                          char** description);

// Untracked interface-owned memory of `n_bytes`. No call record and no
// error record: 5012 (pointer null) for 0 bytes, 901 when none is
// available, else 0.
GM_ERROR_code_t GM_MEMORY_alloc(int n_bytes, void** pointer);
// Replaces the allocator and freer (either null: malloc and free); 5010
// while tracked memory is held or inside another call. Needs no session.
GM_ERROR_code_t GM_MEMORY_register_callbacks(GM_MEMORY_callbacks_t callbacks);

// ---------------------------------------------------------------------------
// Attribute-definition and attribute interface (gm_attrib.cpp)
// ---------------------------------------------------------------------------

// The definition named exactly `name` (case counts), or 0. Light; a null
// name finds nothing.
GM_ERROR_code_t GM_ATTDEF_find(const char* name, int* attdef);
// (gm_attdef.cpp) The contents of a definition: name, owner tokens and
// field tokens in interface-owned memory (null when empty); 22 for no
// node, 900 for action bytes of no class. Light.
GM_ERROR_code_t GM_ATTDEF_ask(int attdef, GM_ATTDEF_sf* attdef_sf);
// A new definition from the record, at the head of the session's chain; its
// errors (all with argument 1) are 11 for a bad or reserved name, 350 for a
// class or field token outside its table, 19 without owners, 357 and 511
// for an unknown or repeated owner token, 990 for geometry owners of a
// class that refuses them, 519 for a negative field count and 506 for a
// name already defined. Heavy.
GM_ERROR_code_t GM_ATTDEF_create(const GM_ATTDEF_sf* attsf, int* attdef);
// Store or read a definition's six routines and their on-flags; 22 for no
// node, 10 for a node other than an ATTRIB_DEF (argument 1).
GM_ERROR_code_t GM_ATTDEF_register_callbacks(int attdef, GM_ATTDEF_callbacks_sf callbacks);
GM_ERROR_code_t GM_ATTDEF_ask_callbacks(int attdef, GM_ATTDEF_callbacks_sf* callbacks);
GM_ERROR_code_t GM_ATTDEF_set_callback_flags(int attdef, GM_ATTDEF_callback_flags_sf flags);
GM_ERROR_code_t GM_ATTDEF_ask_callback_flags(int attdef, GM_ATTDEF_callback_flags_sf* flags);

// A new attribute of `attdef` with empty fields on `entity`: 5020 when the
// definition allows one per owner and the entity has one, 10 when the
// entity may not own it. Heavy.
GM_ERROR_code_t GM_ATTRIB_create_empty(int entity, int attdef, int* attrib);
GM_ERROR_code_t GM_ATTRIB_ask_owner(int attrib, int* owner);
GM_ERROR_code_t GM_ATTRIB_ask_attdef(int attrib, int* attdef);

// The values of field `field_no` (0-based): 5013 for a field number outside
// the definition, 5014 for a field of another type, 29 for an index outside
// the field's values. The array enquiries give the count and, when there
// are values, a tracked copy (else null); a string is NUL-terminated. Light.
GM_ERROR_code_t GM_ATTRIB_ask_ints(int attrib, int field_no, int* n_ints, int** ints);
GM_ERROR_code_t GM_ATTRIB_ask_doubles(int attrib, int field_no, int* n_doubles, double** doubles);
GM_ERROR_code_t GM_ATTRIB_ask_string(int attrib, int field_no, char** string);
GM_ERROR_code_t GM_ATTRIB_ask_vectors(int attrib, int field_no, int* n_vectors, GM_VECTOR_t** vectors);
GM_ERROR_code_t GM_ATTRIB_ask_axes(int attrib, int field_no, int* n_axes, GM_AXIS1_sf_t** axes);
GM_ERROR_code_t GM_ATTRIB_ask_nth_int(int attrib, int field_no, int index, int* value);
GM_ERROR_code_t GM_ATTRIB_ask_nth_double(int attrib, int field_no, int index, double* value);
GM_ERROR_code_t GM_ATTRIB_ask_nth_vector(int attrib, int field_no, int index, GM_VECTOR_t* value);
GM_ERROR_code_t GM_ATTRIB_ask_nth_axis(int attrib, int field_no, int index, GM_AXIS1_sf_t* value);

// Replace a field's values as a whole (a count of 0 empties it): 10 for a
// tag that names no ATTRIBUTE, 5013 and 5014 (argument 0) checked whether
// checking is on or off. Heavy.
GM_ERROR_code_t GM_ATTRIB_set_ints(int attrib, int field_no, int n_ints, const int* ints);
GM_ERROR_code_t GM_ATTRIB_set_doubles(int attrib, int field_no, int n_doubles, const double* doubles);
GM_ERROR_code_t GM_ATTRIB_set_string(int attrib, int field_no, const char* string);
GM_ERROR_code_t GM_ATTRIB_set_vectors(int attrib, int field_no, int n_vectors, const GM_VECTOR_t* vectors);
GM_ERROR_code_t GM_ATTRIB_set_axes(int attrib, int field_no, int n_axes, const GM_AXIS1_sf_t* axes);

// The definition "ZEL/LOP/edge/empty" (type id 8000) that the local
// operations make at their start, marking new edges; null before it is made.
ATTRIB_DEF_s* GMU_LOP_edge_empty_attdef();

// ---------------------------------------------------------------------------
// Bulletin-board interface (gm_bb.cpp)
// ---------------------------------------------------------------------------

// Event tokens, one per event kind of the bulletin-board module.
using GM_BB_event_t = int;
inline constexpr GM_BB_event_t GM_BB_event_create = 14401;
inline constexpr GM_BB_event_t GM_BB_event_delete = 14402;
inline constexpr GM_BB_event_t GM_BB_event_change = 14403;
inline constexpr GM_BB_event_t GM_BB_event_split = 14404;
inline constexpr GM_BB_event_t GM_BB_event_merge = 14405;
inline constexpr GM_BB_event_t GM_BB_event_transfer = 14406;
inline constexpr GM_BB_event_t GM_BB_event_copy = 14407;
inline constexpr GM_BB_event_t GM_BB_event_transform = 14408;
inline constexpr GM_BB_event_t GM_BB_event_change_attribute = 14409;

// Recording status tokens: the values 0, 1 and 2 of `bulletin_board_on`.
using GM_BB_status_t = int;
inline constexpr GM_BB_status_t GM_BB_status_off = 14501;
inline constexpr GM_BB_status_t GM_BB_status_on = 14502;
inline constexpr GM_BB_status_t GM_BB_status_user_field = 14503;

// The selection: for each event, the entity classes whose events of that
// kind are recorded (superclasses 5012 part, 1002 topol and 1001 geom
// allowed). Slots in this order.
inline constexpr int GM_BB_slot_create = 0;
inline constexpr int GM_BB_slot_delete = 1;
inline constexpr int GM_BB_slot_copy = 2;
inline constexpr int GM_BB_slot_transfer = 3;
inline constexpr int GM_BB_slot_merge = 4;
inline constexpr int GM_BB_slot_split = 5;
inline constexpr int GM_BB_slot_transform = 6;
inline constexpr int GM_BB_slot_change_attribute = 7;
inline constexpr int GM_BB_slot_change = 8;
inline constexpr int GM_BB_n_slots = 9;
struct GM_BB_slot {
    GM_CLASS_t* classes = nullptr;
    int n_classes = 0;
};
struct GM_BB_sf {
    GM_BB_slot slots[GM_BB_n_slots];
};

// The identifier of the current bulletin board; 0 when none was made since
// the interface module started (`GMU__reset_bb_identifier`, from GM_init).
extern int GMU_bb_identifier;
void GMU__reset_bb_identifier();

// Sets the selection and answers a new identifier; recording is left off.
// 1009 when a slot names a class its event does not accept; a refused
// create changes nothing. 9999 for a negative count or a null array with
// entries, whatever the checking switch; 570 when recording will not
// switch off. Heavy.
GM_ERROR_code_t GM_BB_create(const GM_BB_sf* bb_sf, int* bb);
// The selection of the current board, one tracked array per slot that has
// classes (null and 0 otherwise). 5066 for another identifier. Heavy.
GM_ERROR_code_t GM_BB_ask(int bb, GM_BB_sf* bb_sf);
// Recording status (14501 to 14503); 5066; 900 (serious) for a stored
// value outside 0 to 2. Light.
GM_ERROR_code_t GM_BB_ask_status(int bb, GM_BB_status_t* status);
// Switches recording; 5067 (checking on) for a token outside 14501 to
// 14503, which with checking off switches recording off; 5066; 570 when
// switching between the two recording modes with events held. Heavy.
GM_ERROR_code_t GM_BB_set_status(int bb, GM_BB_status_t status);
// Whether `bb` is the current identifier (never 0). Light.
GM_ERROR_code_t GM_BB_is(int bb, GM_LOGICAL_t* is);
// The recorded events, one entry per entity of each event in recording
// order: the event's index, the entity's tag, the event token and the
// entity's class, and with user-field recording its user field; tracked
// arrays, each only for an output given, all null with no entry. With
// `empty` the board is emptied. 5066; 42 while recording is off; 908 for
// `empty` not 0 or 1; 900 (serious) when the module's lists disagree.
// Heavy.
GM_ERROR_code_t GM_BB_output_events(int bb, GM_LOGICAL_t empty, int* n_entries, int** event_indices,
                                    int** entities, GM_BB_event_t** events, GM_CLASS_t** classes,
                                    int** user_fields);
// The class token of a recorded node type (a curve type 2002, a surface
// type 2003); another type is reported as a severe internal error.
GM_CLASS_t GMU_BB_nt_to_class(int node_type);
// A tracked array of the event token of each kind of an integer list; null
// after 900 or 901 was deferred. A kind outside 0 to 8 is reported severe.
GM_BB_event_t* GMU_BB_event_return_list(LIST_s* kinds);

// ---------------------------------------------------------------------------
// The checks of a received part before it is faceted (gmu_check_received.cpp)
// ---------------------------------------------------------------------------

// Whether the part with tag `part` may be faceted: a body passes the
// checks of `QTP_check_received_body`; an assembly, or a tag that names no
// part, passes. On a fault `*line` (may be null) gets one line naming it:
// the face, edge or vertex with its identifier in the file, the kind of
// its geometry and the fault, e.g. "face 12 (B_SURFACE): Self-intersecting
// patch"; an edge found off its face's surface is named with the distance
// its samples lie from it. An exact edge whose samples lie at most 1
// micrometre off its face (a gap no mesh the host asks for can show) is
// made tolerant over the gap instead, and the part checked again: each
// such heal is told in one line to `*healed` (may be null). Runs outside
// the interface frame; never unwinds.
bool GMU_check_received_part(int part, std::string* line, std::vector<std::string>* healed = nullptr);
