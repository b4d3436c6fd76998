// ERR: the kernel's internal error report, its handler stack and interrupts.
//
// Every kernel failure is reported once through `ERR_report`. By its class a
// report returns to the reporter, is deferred, or unwinds: an unwinding report
// throws `ERR_unwind`, which the innermost handler scope of the calling thread
// catches. A fatal report (class 0) also marks the kernel session unusable;
// nothing here ever ends the process.
//
// Surviving a failure. Either
//
//     int result = ERR_protect([&] { return risky(); },
//                              [&](const ERR_record& failure) { return -1; });
//
// or, when the failure path needs the frame's locals:
//
//     ERR_handler_scope handler;
//     try {
//         risky();
//     } catch (const ERR_unwind& failure) {
//         if (!handler.catches(failure)) throw;   // meant for an outer handler
//         ... recover ...
//     }
//
// The scope pushes a handler on construction and pops it by its id when it
// goes out of scope, unless the failure it caught already removed it.
#pragma once

#include "kernel/base/pth.h"
#include "kernel/base/utl.h"

#include <atomic>
#include <exception>
#include <utility>

// ---------------------------------------------------------------------------
// Classes, records and codes
// ---------------------------------------------------------------------------

// `ERR_class`: what a report is and what it does after it is recorded.
inline constexpr int ERR_fatal = 0;               // counted; marks the session unusable, unwinds
inline constexpr int ERR_severe = 1;              // counted; unwinds
inline constexpr int ERR_mild_internal = 2;       // counted; returns
inline constexpr int ERR_recovery_attempted = 3;  // resets the count since recovery; returns
inline constexpr int ERR_mild_interface = 4;      // counted; returns
inline constexpr int ERR_warning = 5;             // returns
inline constexpr int ERR_resignal = 6;            // unwinds
inline constexpr int ERR_verification = 7;        // counted; returns
inline constexpr int ERR_exception = 8;           // unwinds
inline constexpr int ERR_deferred_exception = 9;  // unwinds, or deferred while actions are held

inline constexpr int ERR_ring_size = 20;       // recent reports kept per thread
inline constexpr int ERR_handler_limit = 40;   // handlers per thread
inline constexpr int ERR_repeat_table_size = 64;

// Internal codes raised by this module.
inline constexpr int ERR_code_interrupt = 80;           // an interrupt was performed
inline constexpr int ERR_code_not_available = 5000;     // raised by ERR_not_available_yet alone

// Pending actions.
inline constexpr int ERR_no_action = 0;
inline constexpr int ERR_action_interrupt = 1;
inline constexpr int ERR_action_deferred_exception = 2;

// One report as recorded. The three names are the reporter's static strings.
// The empty record is class 3, three empty strings and zeros.
struct ERR_record {
    int error_class = ERR_recovery_attempted;
    const char* module = "";
    const char* file = "";
    const char* routine = "";
    int code = 0;
    int errors_since_recovery = 0;  // counted errors since the last class-3 report
    int sequence = 0;               // report number within the thread, from 1
    int total_errors = 0;           // counted errors in all
};

// Thrown by an unwinding report; caught by the handler scope whose id it
// names (`handler_id` -1: the thread had no handler).
struct ERR_unwind : std::exception {
    ERR_record record;
    int handler_id = -1;

    ERR_unwind(const ERR_record& r, int id) : record(r), handler_id(id) {}
    const char* what() const noexcept override { return "kernel failure"; }
};

// ---------------------------------------------------------------------------
// Reporting
// ---------------------------------------------------------------------------

// Reports a failure with the reporting module, its file label, the routine,
// the class, an internal code and a message with `$` escapes. Returns 0 for a
// class that returns, and the pending action for a deferred class 9; throws
// `ERR_unwind` for a class that unwinds.
int ERR__vreport(const char* module, const char* file, const char* routine, int error_class,
                 int code, const char* format, UTL_args args);

template <class... Args>
int ERR_report(const char* module, const char* file, const char* routine, int error_class,
               int code, const char* format, const Args&... args)
{
    const auto list = UTL_make_args(args...);
    return ERR__vreport(module, file, routine, error_class, code, format, list);
}

// Raises a severe internal error naming `routine` with the code
// `ERR_code_not_available`, which unwinds like any other kernel failure. No
// kernel routine calls it; tests, and the fuzz build's stand-ins for the
// interface services it leaves out, raise it.
[[noreturn]] void ERR_not_available_yet(const char* routine);

// Copies the calling thread's newest record that is neither a warning nor a
// resignal, looking back over the last 20 reports; the empty record if none.
void ERR_last_error(ERR_record* out);

// Copies the calling thread's report number n (n below 1 counts back from
// the newest: 0 the newest); the empty record when it is no longer kept.
void ERR_ask_nth_error(ERR_record* out, int n);

// True after a fatal report or an unwind with no handler, until `ERR_init`
// (run by every session start) or `ERR_clear_session_unusable`.
bool ERR_session_unusable();
void ERR_clear_session_unusable();

// ---------------------------------------------------------------------------
// Handler stack
// ---------------------------------------------------------------------------

// Pushes a handler on the calling thread's stack and returns its id (from 1
// up). With all 40 slots in use the id is 0: no failure ever unwinds to it,
// so failures under it unwind to the 40th handler.
int ERR_push_handler();

// Removes the handler with that id and every handler above it; id 0 does
// nothing.
void ERR_pop_handler(int id);

bool ERR_handler_stack_empty();
// Empties the calling thread's handler stack; returns the thread index.
int ERR_empty_handler_stack();

// A handler for the lifetime of the object. See the top of this file.
class ERR_handler_scope {
public:
    ERR_handler_scope() : id_(ERR_push_handler()) {}
    ~ERR_handler_scope()
    {
        if (!caught_) ERR_pop_handler(id_);
    }
    ERR_handler_scope(const ERR_handler_scope&) = delete;
    ERR_handler_scope& operator=(const ERR_handler_scope&) = delete;

    int id() const { return id_; }

    // True when the failure unwinds to this handler (its slot was removed by
    // the report, so it is not popped again).
    bool catches(const ERR_unwind& failure)
    {
        if (id_ == 0 || failure.handler_id != id_) return false;
        caught_ = true;
        return true;
    }

private:
    int id_;
    bool caught_ = false;
};

// Runs fn(); when a kernel failure unwinds to the handler pushed around it,
// returns on_failure(record) instead. Failures meant for outer handlers, and
// every other exception, pass on.
template <class Fn, class OnFailure>
auto ERR_protect(Fn&& fn, OnFailure&& on_failure) -> decltype(fn())
{
    ERR_handler_scope handler;
    try {
        return std::forward<Fn>(fn)();
    } catch (const ERR_unwind& failure) {
        if (!handler.catches(failure)) throw;
        return std::forward<OnFailure>(on_failure)(failure.record);
    }
}

// ---------------------------------------------------------------------------
// Pending actions, interrupts and holds
// ---------------------------------------------------------------------------

// Sets the pending action to interrupt; true when it was not one already.
bool ERR_request_interrupt();
bool ERR_interrupt_pending();
// Clears a pending interrupt (a pending deferred exception stays).
void ERR_clear_interrupt();
// Sets the pending action to none.
void ERR_clear_pending();

// Performs the pending action for the calling thread unless it holds actions:
// an interrupt (`ERR_interrupt`), or the deferred exception, which unwinds.
void ERR__do_pending_action();

// Performs an interrupt: class 1, code 80, "Interrupt", which unwinds; while
// the thread holds actions it only makes the interrupt pending.
void ERR_interrupt();

// The interrupt check run between steps of long work: performs a pending
// action due for `thread` (below 0: the calling thread), else calls the poll
// hook if one is set.
void ERR_interrupt_check(int thread);

// Whether the thread's hold count is above 0 (below 0: the calling thread).
bool ERR_actions_held(int thread);

// A critical region: the interrupt check, then one more hold on entry; one
// hold less (never below 0), then the interrupt check on exit.
void ERR_hold_actions();
void ERR_release_actions();

// The holds' shared state, owned by ERR_INT and read here only by the inline
// fast path of `ERR_hold_scope`: while no action is pending and no poll hook
// is set, the interrupt check does nothing, so entering and leaving a hold
// only counts.
struct ERR__hold_state {
    std::atomic<int> pending_action{ERR_no_action};
    int hold_count[PTH_thread_count] = {};
    void (*poll_hook)() = nullptr;

    bool quiet() const
    {
        return pending_action.load(std::memory_order_relaxed) == ERR_no_action && poll_hook == nullptr;
    }
};
extern ERR__hold_state ERR__holds;

// Leaves one hold of an `ERR_hold_scope` when it is not quiet: the interrupt
// check, unless another failure is unwinding (the check may unwind itself).
void ERR__leave_hold_scope();

class ERR_hold_scope {
public:
    ERR_hold_scope()
    {
        if (ERR__holds.quiet()) {
            ++ERR__holds.hold_count[PTH_self()];
        } else {
            ERR_hold_actions();
        }
    }
    ~ERR_hold_scope() noexcept(false)
    {
        int& count = ERR__holds.hold_count[PTH_self()];
        if (count > 0) --count;
        if (!ERR__holds.quiet()) ERR__leave_hold_scope();
    }
    ERR_hold_scope(const ERR_hold_scope&) = delete;
    ERR_hold_scope& operator=(const ERR_hold_scope&) = delete;
};

// Used by a worker whose task failed: keeps its last error as the
// unrecovered error and makes an interrupt pending for the other workers.
void ERR_note_unrecovered_error(int thread);
// The unrecovered error of the thread system (class 3 when none).
void ERR_ask_unrecovered_error(ERR_record* out);

// ---------------------------------------------------------------------------
// Switches, limits and hooks
// ---------------------------------------------------------------------------

void ERR_set_repeat_limit(int n);   // 10 at start; 0 or less: none
void ERR_set_message_limit(int n);  // 1000 at start; 0: none

// With 0 or 1 sets the report printing switch; any other value only reads
// it. Returns the previous setting.
int ERR_set_printing(int value);

// The kernel's diagnostics switch, owned by the modeller start: with 0 or 1
// sets it, any other value only reads it; returns the previous value.
int ERR_diagnostics_switch(int value);

// Asked about every report; answering 0 makes it unwind with code 0.
using ERR_report_filter = int (*)(int error_class, int code, const char* module, const char* file,
                                  const char* routine, const char* format, UTL_args args);
using ERR_print_callback = void (*)(int error_class);
using ERR_hook = void (*)();

void ERR_set_report_filter(ERR_report_filter filter);
void ERR_set_print_callback(ERR_print_callback callback);
// The no-handler hook; returns the previous hook or null.
ERR_hook ERR_set_unhandled_hook(ERR_hook hook);
// The poll hook of the interrupt check; returns the previous hook.
ERR_hook ERR_set_poll_hook(ERR_hook hook);

// ---------------------------------------------------------------------------
// Shared between the report (err_report.cpp) and the pending actions
// (err_int.cpp); not for other modules.
// ---------------------------------------------------------------------------

// Defers an exception with `code` when nothing is pending; returns the
// pending action then in effect.
int ERR__defer_exception(int code);
// Sets the thread's hold count to 0 (an unwinding report releases holds).
void ERR__release_holds(int thread);
// Sets every hold count to 0, the pending action to none and the deferred
// code to 0.
void ERR__reset_actions();
// Empties the handler stack and the ring of one kernel thread.
void ERR__reset_thread_state(int thread);

// ---------------------------------------------------------------------------
// Lifecycle
// ---------------------------------------------------------------------------

// Resets the engine: rings, holds, counts, pending action, limits and the
// repeat table; the first time also the handler stacks. Clears the session's
// unusable mark.
void ERR_init();

// Empties the handler stacks and rings of the workers and clears the
// unrecovered error; run before workers start.
void ERR__reset_worker_state();
