// STAMOD and STOMOD: the older-interface routines that start and stop a
// kernel session, the entry, exit and recovery steps of older-interface
// routines, the last-failure record, and the start routines of the modules
// the session start itself needs first (KIU, the data structure, ERR, EUL).
//
// Older-interface routines take every argument by pointer and end with a
// failure code (`ki_ifail`, ki.h): 0 for success. They never unwind into
// their caller.
#pragma once

#include "kernel/interface/kiu.h"
#include "kernel/interface/kiu_args.h"

// ---------------------------------------------------------------------------
// Session start and stop (stamod.cpp)
// ---------------------------------------------------------------------------

// Starts a session: the frustrum, the data structure, the user-field length
// `usrfld` (0 to 16 words), every module's start in the fixed order, the
// journal `jfilnm` (`nchars` characters) when `kijon` is 1, argument
// checking and the call gate on, the session options at their defaults and
// the modeller-started flag. Outputs: `world`, the tag of the WORLD node
// (1), and `kivrsn`, the modeller version. `ifail`: 0, 934 (an older
// routine runs), 932 (a session runs), 933 (bad user-field length), 561 and
// 27 (journal), 948 (a module did not start), or an internal failure's
// code. After any failure once the session had begun to start, everything
// started is stopped again: no session is left behind.
void STAMOD(const int* kijon, const int* nchars, const char* jfilnm, const int* usrfld, int* world,
            int* kivrsn, int* ifail);

// Stops the session: closes the journal, stops the frustrum's first start
// and every module in the start order. `ifail`: 0, 931 when no session
// runs, 934 when called inside another routine or an interface function.
void STOMOD(int* ifail);

// ---------------------------------------------------------------------------
// The last older-interface failure (stamod.cpp)
// ---------------------------------------------------------------------------

struct KIU_last_failure_t {
    unsigned char flags[3] = {};
    const KIU_routine_record* routine = nullptr;  // the failing routine's record, null when none
    const char* routine_name = "";
    const char* argument_name = "";
    int argument_number = -1;
    int array_index = -1;
    int second_index = -1;
    int entity_tag = -1;
    int severity = -1;
    int ifail = -1;
};

// The record of the last failure of an older-interface routine (all -1 and
// empty when none since the last session start).
const KIU_last_failure_t& KIU_last_failure();
// The `KI_` name and plain message of a failure code; -32764 asks for the
// last failure's code. Null for a code outside 0 to 1091.
const char* KIU_last_failure_name(int code);
const char* KIU_last_failure_message(int code);

// ---------------------------------------------------------------------------
// Entry, exit and recovery of older-interface routines (stamod.cpp)
// ---------------------------------------------------------------------------

// The descriptors of `STAMOD` (4 inputs, 2 outputs) and `STOMOD` (none).
const KIU_routine_descriptor& KIU_stamod_descriptor();
const KIU_routine_descriptor& KIU_stomod_descriptor();

// Maps the kernel failure that ended a routine to its failure code, records
// it as the last failure, clears the outputs and pops the routine record.
// True when the frustrum's status-only entry must be called afterwards.
bool KIU_err_recover(const KIU_routine_descriptor& descriptor, KIU_routine_record& record,
                     KIU_arg_record* arguments, int* ifail);

// ---------------------------------------------------------------------------
// Start routines of the modules the session start needs first
// ---------------------------------------------------------------------------

// KIU (kiu_init in stamod.cpp): starts the frustrum, the start-all marker
// routine and the error module, and registers "ki_ifail"; its stop stops the
// frustrum and empties the routine stack.
int KIU_init(int action);

// The error module: `ERR_init` once per session, and its thread routines.
int ERR_module_init(int action);

// The Euler module: its state reset at every start.
int EUL_init(int action);

// The data structure (ds_init.cpp): the frustrum, node classes, the error
// module, the storage allocator, temporary and permanent memory, the node-
// type table, the schema archive, tags, user-field types, the binary receive
// buffer and the UNIVERSE; its stop undoes them in reverse and stops the
// frustrum.
int DS_init(int action);
// Whether the data structure is started.
bool DS_is_started();
