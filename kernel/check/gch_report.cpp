// The geometry checker's fault report. Every check reports a fault through
// `GCH__report` at the level of the innermost active check of the calling
// thread: under a trap the report unwinds (class 8, the fault as the code,
// an empty message) to that trap; under an assertion, or with no check
// active, it is a mild internal report with the check's own message, which
// returns so that the check goes on.
#include "kernel/check/gch.h"

int GCH__vreport(int fault, const char* format, UTL_args args)
{
    const int level = GCH_check_level();
    if (level == GCH_level_trap) return ERR__vreport("GCH", "GCH_REPORT", "GCH__report", level, fault, "", args);
    return ERR__vreport("GCH", "GCH_REPORT", "GCH__report", level, fault, format, args);
}
