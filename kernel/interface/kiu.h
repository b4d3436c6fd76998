// KIU: the older interface's own utilities. This header gives the lookups
// of the failure codes listed in ki.h.
#pragma once

#include "kernel/interface/ki.h"
#include "kernel/base/utl.h"

// Size of the name and message tables: one entry for each code 0 to 1091.
inline constexpr int KIU_ifail_count = 1092;

// The name of failure code `code` ("KI_not_a_tag" for 22): the empty string
// for a code in 0 to 1091 that names no condition, null for any value
// outside 0 to 1091. Never reads outside the table; reports nothing.
const char* KIU_ifail_name(int code);

// The plain message of failure code `code` ("tag is invalid or dead" for 22),
// with the same rules as `KIU_ifail_name`.
const char* KIU_ifail_message(int code);

// ===========================================================================
// The older interface's failure report, its running-routine stack and its
// journal.
// ===========================================================================

struct node;

// ---------------------------------------------------------------------------
// Failure report (kiu_error_fn.cpp)
// ---------------------------------------------------------------------------

// The values recorded by the last `KIU_error`, read back by the older
// interface's recovery. `ifail` is -1 before the first failure.
struct KIU_error_state_t {
    int severity = -1;
    int ifail = -1;
    const char* argument_name = "";
    int first_index = -1;
    int second_index = -1;
    node* entity_node = nullptr;
    int entity_tag = -1;
};
extern KIU_error_state_t KIU_error_state;

// Records the failure and reports it as an exception (class 8, code 191,
// module "KIU", file "KIU_ERROR_FN"): with `message` when it is not empty,
// else "Ifail = $-ki_ifail" with the code. Always unwinds.
[[noreturn]] void KIU__verror(int severity, int ifail, const char* argument_name, int first_index,
                              int second_index, node* entity_node, int entity_tag,
                              const char* message, UTL_args args);

template <class... Args>
[[noreturn]] void KIU_error(int severity, int ifail, const char* argument_name, int first_index,
                            int second_index, node* entity_node, int entity_tag,
                            const char* message, const Args&... args)
{
    const auto list = UTL_make_args(args...);
    KIU__verror(severity, ifail, argument_name, first_index, second_index, entity_node,
                entity_tag, message, list);
}

// ---------------------------------------------------------------------------
// Running older-interface routines (kiu_error_fn.cpp)
// ---------------------------------------------------------------------------

// One older-interface routine in progress. Every routine pushes one on entry
// and pops it on exit; the top names the routine now running.
struct KIU_routine_record {
    KIU_routine_record* below = nullptr;  // the enclosing routine, null outermost
    const char* name = "";
    unsigned char active = 0;
};

// The routine now running, or null between routine calls.
extern KIU_routine_record* KIU_routine_top;

// True while an older-interface routine runs.
bool KIU_routine_running();

// ---------------------------------------------------------------------------
// Journal (kiu_journal.cpp)
// ---------------------------------------------------------------------------

// Opens the journal `name` (name_length characters) through the frustrum:
// 2 opened, 0 the frustrum refused the name (status 1), 1 any other failure.
int KIU_journal_open(const char* name, int name_length);
// Writes ": end of journal file", switches journalling off and closes the
// stream keeping the file; true when the close succeeded.
bool KIU_journal_close();
bool KIU_journal_is_open();
// Sets the older interface's journal level; on also switches interface
// journalling and the gate on.
void KIU_journal_set_level(bool on);
// The older interface's journal level.
bool KIU_journal_level();
// Number of journalled calls begun and not returned.
int KIU_journal_nesting();

// One argument of an older-interface routine as the journal sees it.
// Types: 0 older-interface value, 1 int, 5 string, 6 double, 7 point
// triple, 8 six doubles, anything else a tag.
struct KIU_journal_arg {
    int type = 1;
    bool single = true;      // written without brackets
    int count = 1;           // entries of an array
    const void* values = nullptr;
};

void KIU_journal_ki_begin(const char* routine);
void KIU_journal_ki_args(int count, const KIU_journal_arg* args);
void KIU_journal_ki_end_args(const char* routine);
void KIU_journal_ki_return(const char* routine, int count, const int* return_values);
void KIU_journal_error_exit();
