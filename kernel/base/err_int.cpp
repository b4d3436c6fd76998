// ERR_INT: pending actions, interrupts and holds.
//
// One pending action is shared by all kernel threads: none, an interrupt, or
// a deferred exception with its code. Each thread has a hold count; while it
// is above 0 the thread performs no pending action and its class-9 reports
// are deferred. The interrupt check performs a due action, else calls the
// poll hook.
//
// States of the pending action:
//   none --ERR_request_interrupt / ERR_interrupt under a hold--> interrupt
//   none --class-9 report under a hold (ERR__defer_exception)--> deferred
//   interrupt --ERR_clear_interrupt--> none
//   any --ERR__do_pending_action (thread system not running)--> none, and the
//         action is performed: an interrupt or the deferred exception unwinds
//   any --ERR_clear_pending / ERR_init--> none
#include "kernel/base/err.h"

#include "kernel/base/pth.h"

#include <atomic>
#include <exception>

ERR__hold_state ERR__holds;

namespace {

std::atomic<int>& pending_action = ERR__holds.pending_action;
std::atomic<int> deferred_code{0};
int (&hold_count)[PTH_thread_count] = ERR__holds.hold_count;
ERR_hook& poll_hook = ERR__holds.poll_hook;
ERR_record unrecovered_error;  // class 3 when none

int thread_or_calling(int thread)
{
    if (thread < 0 || thread >= PTH_thread_count) return PTH_self();
    return thread;
}

}  // namespace

bool ERR_request_interrupt()
{
    return pending_action.exchange(ERR_action_interrupt) != ERR_action_interrupt;
}

bool ERR_interrupt_pending()
{
    return pending_action == ERR_action_interrupt;
}

void ERR_clear_interrupt()
{
    int expected = ERR_action_interrupt;
    pending_action.compare_exchange_strong(expected, ERR_no_action);
}

void ERR_clear_pending()
{
    pending_action = ERR_no_action;
}

void ERR__do_pending_action()
{
    if (ERR_actions_held(-1)) return;
    const int action = pending_action;
    if (!PTH_thread_system_running) pending_action = ERR_no_action;
    if (action == ERR_action_interrupt) {
        ERR_interrupt();
    } else if (action == ERR_action_deferred_exception) {
        ERR_report("ERR", "ERR_INT", "ERR__do_pending_action", ERR_exception, deferred_code.load(),
                   "performing deferred exception longjump");
    }
}

void ERR_interrupt()
{
    if (ERR_actions_held(-1)) {
        pending_action = ERR_action_interrupt;
        return;
    }
    ERR_report("ERR", "ERR_INT", "ERR_interrupt", ERR_severe, ERR_code_interrupt, "Interrupt");
}

void ERR_interrupt_check(int thread)
{
    thread = thread_or_calling(thread);
    if (pending_action == ERR_no_action || hold_count[thread] > 0) {
        if (poll_hook != nullptr) poll_hook();
        return;
    }
    ERR__do_pending_action();
}

bool ERR_actions_held(int thread)
{
    return hold_count[thread_or_calling(thread)] > 0;
}

void ERR_hold_actions()
{
    ERR_interrupt_check(-1);
    ++hold_count[PTH_self()];
}

void ERR_release_actions()
{
    int& count = hold_count[PTH_self()];
    if (count > 0) --count;
    ERR_interrupt_check(-1);
}

void ERR__leave_hold_scope()
{
    if (std::uncaught_exceptions() > 0) return;
    ERR_interrupt_check(-1);
}

ERR_hook ERR_set_poll_hook(ERR_hook hook)
{
    const ERR_hook previous = poll_hook;
    poll_hook = hook;
    return previous;
}

void ERR_note_unrecovered_error(int thread)
{
    if (!PTH_thread_system_running) {
        ERR_report("ERR", "ERR_INT", "ERR_note_unrecovered_error", ERR_mild_interface, 0,
                   "Threads not running: ignored");
        return;
    }
    PTH_get_lock(PTH_lock_ERR, "ERR", "ERR_note_unrecovered_error", -1);
    if (unrecovered_error.error_class == ERR_recovery_attempted) ERR_last_error(&unrecovered_error);
    int expected = ERR_no_action;
    pending_action.compare_exchange_strong(expected, ERR_action_interrupt);
    PTH_free_lock(PTH_lock_ERR);
}

void ERR_ask_unrecovered_error(ERR_record* out)
{
    *out = unrecovered_error;
}

void ERR__reset_worker_state()
{
    for (int thread = 1; thread <= PTH_worker_count && thread < PTH_thread_count; ++thread) {
        ERR__reset_thread_state(thread);
    }
    unrecovered_error = ERR_record{};
}

int ERR__defer_exception(int code)
{
    int expected = ERR_no_action;
    if (pending_action.compare_exchange_strong(expected, ERR_action_deferred_exception)) {
        deferred_code = code;
    }
    return pending_action;
}

void ERR__release_holds(int thread)
{
    hold_count[thread_or_calling(thread)] = 0;
}

void ERR__reset_actions()
{
    for (int& count : hold_count) count = 0;
    pending_action = ERR_no_action;
    deferred_code = 0;
}
