// The geometry-check trap: a check run under `GCH_check_handler` reports
// its fault through `GCH__report`, which unwinds (class 8, the fault as the
// code) to the innermost trap of the calling thread; the trap answers that
// code. Invariants: the trap depth of a thread counts the traps open on it
// and returns to its value on entry whichever way a check ends; every
// temporary node made by a check dies with the trap's frame.
#include "kernel/check/gch.h"

#include <cstring>

namespace {

// Checks under way on this thread inside a trap.
thread_local int trap_depth = 0;

}  // namespace

int GCH__vreport(int fault, const char* format, UTL_args args)
{
    // The geometry checker's own reporting mode (faults gathered for a
    // whole check run) belongs to the checker; only the trap is provided.
    if (trap_depth == 0) ERR_not_available_yet("GCH__report");
    return ERR__vreport("GCH", "GCH_REPORT", "GCH__report", ERR_exception, fault, format, args);
}

int GCH_check_handler(const char* module, const char* routine, const std::function<bool()>& check)
{
    (void)module;
    (void)routine;
    node* mark = DS_temp_mark();
    int fault = 0;
    ++trap_depth;
    {
        ERR_handler_scope handler;
        try {
            check();
        } catch (const ERR_unwind& failure) {
            if (!handler.catches(failure)) {
                --trap_depth;
                DS_temp_clear(mark);
                throw;
            }
            if (std::strcmp(failure.record.module, "GCH") != 0) {
                --trap_depth;
                DS_temp_clear(mark);
                // Not a geometry fault: raise it again for the caller's handler.
                ERR_report(failure.record.module, failure.record.file, failure.record.routine, ERR_resignal,
                           failure.record.code, "Resignalled from GCH_check_handler");
            }
            fault = failure.record.code;
        }
    }
    --trap_depth;
    DS_temp_clear(mark);
    return fault;
}
