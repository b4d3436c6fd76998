// KIU_ERROR_FN: the older interface's failure report and its stack of
// running routines.
//
// `KIU_error` records the failure where the older interface's recovery reads
// it back, then reports it as an exception, which always unwinds: it never
// returns to its caller. An interface frame that catches such a failure
// answers 900.
//
// Invariants:
//  - `KIU_error_state` holds the values of the last `KIU_error` (failure code
//    -1 before the first);
//  - `KIU_routine_top` is null between older-interface routine calls; each
//    routine pushes its record on entry and pops it on exit.
#include "kernel/interface/kiu.h"

#include "kernel/base/err.h"
#include "kernel/interface/gmu.h"

KIU_error_state_t KIU_error_state;
KIU_routine_record* KIU_routine_top = nullptr;

bool KIU_routine_running()
{
    return KIU_routine_top != nullptr;
}

void KIU__verror(int severity, int ifail, const char* argument_name, int first_index,
                 int second_index, node* entity_node, int entity_tag, const char* message,
                 UTL_args args)
{
    KIU_error_state.severity = severity;
    KIU_error_state.ifail = ifail;
    KIU_error_state.argument_name = argument_name != nullptr ? argument_name : "";
    KIU_error_state.first_index = first_index;
    KIU_error_state.second_index = second_index;
    KIU_error_state.entity_node = entity_node;
    KIU_error_state.entity_tag = entity_tag;
    if (message != nullptr && *message != '\0') {
        ERR__vreport("KIU", "KIU_ERROR_FN", "KIU_error", ERR_exception, KIU_code_error, message, args);
    } else {
        ERR_report("KIU", "KIU_ERROR_FN", "KIU_error", ERR_exception, KIU_code_error,
                   "Ifail = $-ki_ifail", ifail);
    }
    // A class-8 report always unwinds; this line is never reached.
    throw ERR_unwind(ERR_record{}, -1);
}
