// GMU_FUNCTION: the frame every interface function runs in, its call records
// and its exit actions.
//
// A call pushes a record on a stack of three and pops it on every way out:
// normally in `GMU__leave_call`, on an error in `handle_error`, and when
// something else leaves the frame (an application handler that throws) in
// the frame guard. The frame itself is `GMU_call` in gmu.h.
//
// Invariants:
//  - depth 0 means no interface call runs; records 0 to depth - 1 are live;
//  - a record's handler id is -32764 except while its work runs under the
//    call's jump handler;
//  - tracked allocations belong to the call until its exit actions hand them
//    to the caller (count set to 0); an error frees them;
//  - a heavy call clears temporary memory back to its own mark, so a nested
//    call never frees what the outer call still uses; every 102nd outermost
//    heavy call clears it all;
//  - after a fatal failure every call (but the session stop) returns 948
//    until the session is stopped, and a heavy call made while no session
//    runs returns 931 whether or not the call gate is on: there is no data
//    structure for it to work on.
//
// States of the call stack:
//   idle (depth 0) --GMU__enter_call--> one call --nested GMU__enter_call-->
//   two calls --third GMU__enter_call--> refused with 5004, back to two;
//   each --GMU__leave_call / handle_error / frame guard--> one level less.
#include "kernel/interface/gmu.h"

#include "kernel/interface/kiu.h"
#include "kernel/base/pth.h"
#include "kernel/maths/res.h"

namespace {

GMU_call_record call_records[GMU_call_stack_size];
int call_depth = 0;
bool modeller_started = false;

// Every change of the depth goes through here: the temporary frames take the
// first mark of an outermost call as its outer mark.
void set_depth(int depth)
{
    call_depth = depth;
    DS_note_interface_call(depth, KIU_routine_running());
}

}  // namespace

bool GMU_journalling = false;
bool GMU_arg_checking = false;
bool GMU_call_gate = false;
int GMU_heavy_call_count = 0;

void GMU_set_call_flags(bool arg_checking, bool journalling, bool gate)
{
    GMU_arg_checking = arg_checking;
    GMU_journalling = journalling;
    GMU_call_gate = gate;
}

int GMU_call_depth()
{
    return call_depth;
}

bool GMU_call_active()
{
    return call_depth > 0;
}

GMU_call_record* GMU_top_call()
{
    return call_depth > 0 ? &call_records[call_depth - 1] : nullptr;
}

GMU_call_record* GMU_call_at(int index)
{
    return index >= 0 && index < call_depth ? &call_records[index] : nullptr;
}

bool GMU_modeller_started()
{
    return modeller_started;
}

void GMU_set_modeller_started(bool on)
{
    modeller_started = on;
}

void GMU__push_call_record(GMU_fn_descriptor* descriptor)
{
    if (call_depth >= GMU_call_stack_size) {
        ERR_report("GMU", "GMU_FUNCTION", "GMU__push_call_record", ERR_severe, 0,
                   "interface call stack overflow");
    }
    GMU_call_record& record = call_records[call_depth];
    set_depth(call_depth + 1);
    record.descriptor = descriptor;
    record.handler_id = GMU_no_handler;
    record.tracked_count = 0;
    record.thread = PTH_thread_system_running ? PTH_self() : 0;
}

bool GMU__pop_call_record()
{
    if (call_depth <= 0) return false;
    set_depth(call_depth - 1);
    return true;
}

void GMU__reset_call_state()
{
    set_depth(0);
    GMU__reset_journal_nesting();
    GMU__clear_handler_active();
}

GM_ERROR_code_t GMU__enter_call(GMU_fn_descriptor& descriptor, const char* name, int argument_count,
                                GMU_arg_name* argument_names, bool heavy, int null_argno)
{
    descriptor.function_name = name;
    GMU__push_call_record(&descriptor);

    if (call_depth >= GMU_call_stack_size) {
        return GMU_raise_error_fn(GM_ERROR_recursion_depth, GM_ERROR_mild, 0, -1, 0);
    }
    if (null_argno > 0) {
        // The error names the argument, so the names are in place first.
        descriptor.argument_count = argument_count;
        descriptor.argument_names = argument_names;
        return GMU_raise_error_fn(GM_ERROR_null_arg_address, GM_ERROR_mild, null_argno, -1, 0);
    }
    if ((GMU_call_gate || heavy) && !GMU_check_started()) return GMU_raise_deferred_error();
    if (ERR_session_unusable() && !descriptor.runs_when_unusable) {
        return GMU_raise_error_fn(GM_ERROR_fatal_error, GM_ERROR_fatal, 0, -1, 0);
    }
    descriptor.argument_count = argument_count;
    descriptor.argument_names = argument_names;
    return 0;
}

GM_ERROR_code_t GMU__leave_call(bool heavy, node* mark)
{
    if (!GMU_fn_exit_actions(heavy, mark)) return GMU_raise_deferred_error();
    if (!GMU__pop_call_record()) {
        return GMU_raise_error_fn(GM_ERROR_system_error, GM_ERROR_mild, 0, -1, 0);
    }
    return 0;
}

bool GMU_fn_exit_actions(bool heavy, node* mark)
{
    GMU__clear_deferred_error();
    bool result = true;
    if (ERR_interrupt_pending()) {
        ERR_clear_interrupt();
        GMU_defer_error(GM_ERROR_aborted, GM_ERROR_mild, 0, -1, 0);
        result = false;
    } else if (GMU_call_record* top = GMU_top_call()) {
        top->tracked_count = 0;
    }
    if (!heavy) return result;

    if (call_depth == 1 && !KIU_routine_running()) {
        const int before = GMU_heavy_call_count++;
        if (before > GMU_full_clear_period) {
            GMU_heavy_call_count = 0;
            mark = nullptr;
        }
    }
    if (!result) return false;
    return GMU__heavy_fn_exit_actions(mark);
}

bool GMU__heavy_fn_exit_actions(node* mark)
{
    DS_temp_clear(mark);
    const double current = RES_linear();
    const double session = RES_session_linear();
    if (current != session) {
        ERR_report("GMU", "GMU_FUNCTION", "GMU__heavy_fn_exit_actions", ERR_mild_internal, 0,
                   "RES_linear ($f) disagrees with $f", current, session);
        RES_set_length_scale(session, false, -1);
    }
    return true;
}

void GMU_free_call_memory(bool current_only)
{
    if (call_depth <= 0) return;
    const int first = current_only ? call_depth - 1 : 0;
    for (int index = first; index < call_depth; ++index) {
        GMU_call_record& record = call_records[index];
        for (int slot = record.tracked_count - 1; slot >= 0; --slot) {
            if (record.tracked[slot] != nullptr) GMU_memory_free(record.tracked[slot], true);
        }
    }
}

void GMU__frame_guard::restore() noexcept
{
    GMU__clear_handler_active();
    if (call_depth <= index_) return;
    try {
        while (call_depth > index_) {
            GMU_call_record& record = call_records[call_depth - 1];
            if (record.handler_id != GMU_no_handler) {
                ERR_pop_handler(record.handler_id);
                record.handler_id = GMU_no_handler;
            }
            GMU_free_call_memory(true);
            set_depth(call_depth - 1);
        }
        if (journalled_) GMU__journal_unwound_call();
        if (marked_) DS_temp_clear(mark_);
    } catch (...) {
        // A failure while restoring must not replace the exception that is
        // leaving the frame; the state restored so far stands.
    }
}

GM_ERROR_code_t GMU__raised_by_work(int index, GM_ERROR_code_t code)
{
    if (call_depth <= index) return code;
    return GMU_raise_error_fn(code, GM_ERROR_serious, 0, -1, 0);
}
