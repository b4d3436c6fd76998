// INIT: the module registry of session start and stop, every module's start
// routine, the worker configuration and the debug printers that the starts
// register.
//
// A module start routine takes an action (1 start, 2 stop) and answers 1
// (started now), 2 (already started, nothing done) or 3 (stopped, failed, or
// an action it does not handle). Session start runs the 61 routines of the
// registry in their fixed order with action 1; session stop runs them in the
// same order with action 2.
#pragma once

#include <span>

// ---------------------------------------------------------------------------
// Actions and answers of a module start routine
// ---------------------------------------------------------------------------

inline constexpr int INIT_start = 1;
inline constexpr int INIT_stop = 2;
inline constexpr int INIT_started = 1;
inline constexpr int INIT_already_started = 2;
inline constexpr int INIT_failed = 3;  // also the answer of every stop

using INIT_start_routine = int (*)(int action);
using INIT_presence_test = bool (*)();

// ---------------------------------------------------------------------------
// The registry (init.cpp)
// ---------------------------------------------------------------------------

// One module of the registry: its start routine's name, its presence test
// and its start routine.
struct INIT_module {
    const char* name;
    INIT_presence_test present;
    INIT_start_routine start;
};

inline constexpr int INIT_module_count = 61;

// Positions (0-based) of the modules that other start routines start.
inline constexpr int INIT_DS = 12;
inline constexpr int INIT_ERR = 13;
inline constexpr int INIT_KIU = 28;
inline constexpr int INIT_LIS = 29;
inline constexpr int INIT_MAR = 31;  // the curve and surface point printers
inline constexpr int INIT_MOD = 37;
inline constexpr int INIT_PTH = 42;
inline constexpr int INIT_MARKER = 59;  // the start-all marker routine

// The registry in start order. Start routines that depend on another module
// reach it through this table (its presence test, then its routine); tests
// may wrap entries to watch or replace them and must put them back.
std::span<INIT_module, INIT_module_count> INIT_modules();

// Starts the module at `position` when its presence test answers yes:
// its routine's answer, else 3.
int INIT_start_module(int position, int action);

// Session start of every module: sets the start-all marker, hands the maths
// library its domain hooks and starts each present module in order. Stops at
// the first routine that answers neither 1 nor 2 (or whose start unwinds)
// and answers 3 then; otherwise 1. The caller stops the session.
int INIT_start_all();

// The name of the start routine that made the last `INIT_start_all` fail,
// or null when it did not fail.
const char* INIT_failed_module();
// The routine whose failure unwound that start (the reporter's routine
// name), or null when the start answered 3 without unwinding.
const char* INIT_failed_call();

// Session stop of every module: sets the start-all marker and calls each
// present module's routine with action 2, in the start order. Answers 3.
int INIT_stop_all();

// The common start steps of every module start routine: the maths library's
// domain-error printer (`UTL_debug_printer`) and handler (`UTL_init_option`).
void INIT_common_start_steps();

// Whether the diagnostics switch is on (gated printer registrations).
bool INIT_diagnostics_on();

// The start-all marker routine (position 60): 2 when the marker is set,
// else sets it and answers 1; its stop answers 3 and leaves the marker set.
int TMP_init(int action);
bool INIT_start_all_marker();

// ---------------------------------------------------------------------------
// Module start routines (init_modules.cpp), in start order.
// ---------------------------------------------------------------------------

int ALL_init(int action);
// Starts the modelling module, then makes the system attribute definitions;
// its stop stops the modelling module.
int ASS_init(int action);
int BCU_init(int action);
int BGE_init_workspace(int action);
int BLE_init(int action);
int BOO_init(int action);
int BOX_init(int action);
int BSU_init(int action);
int CLO_init(int action);
// Reports an action other than 1 or 2 (class 4, "Unknown action $d\n").
int COI_init(int action);
// Marks ephemeral type 105 ("CNS_tree") to be adopted by the main thread.
int CNS_init(int action);
int DIS_init(int action);
int FCT_init(int action);
int FIX_init(int action);
// Starts on every call: 2 when its flag was set, else 1.
int GCH_init(int action);
int GDS_init(int action);
int GTR_init(int action);
int HID_init(int action);
int ICC_init(int action);
int ICS_init(int action);
int IFA_init(int action);
int IMP_init(int action);
int ISS1_init(int action);
// Clears its flag for every action but 1; reports an action other than 1 or
// 2 (class 2, "Bad action requested: $d").
int ISS_init(int action);
int KI_init(int action);
// The older interface's rollback sub-start: 1 started, 2 already started;
// action 2 answers 3; any other action answers itself.
int KI__init_rollback(int action);
// 3 unless the data structure is present.
int LIS_init(int action);
int LOP_init(int action);
// Makes the two local-operation edge attribute definitions; a definition
// not made is an exception (class 8), which unwinds.
void LOP__edge_attdefs_init();
int MAR_init(int action);
// Needs the routine before it (the point printers); keeps no flag.
int MAS_init(int action);
int MCH_init(int action);
int MAT_init(int action);
int MDU_init(int action);
int MND_init(int action);
// Needs the data structure and the list module; makes the first model
// partition and the bulletin board.
int MOD_init(int action);
int GM_init(int action);
int GMF_init(int action);
// Argument checking on, journalling off, the call gate on; the interface
// errors reset. Its stop clears the modeller-started flag.
int GMU_init(int action);
int PART_init(int action);
// The thread module: thread state, locks, registries emptied, the worker
// configuration applied.
int PTH_init(int action);
int PWL_init(int action);
int QCS_init(int action);
int QCU_init(int action);
int QSU_init(int action);
int QTP_init(int action);
int REC_init(int action);
int REL_init(int action);
int REN_init(int action);
int SCL_init(int action);
int SIL_init(int action);
int SIM_init(int action);
int SOL_init(int action);
int SPL_init(int action);
int STD_init(int action);
int UTL_init(int action);

// The node types that take user fields, in the order the modelling module's
// start registers them (43 types).
std::span<const int> MOD_user_field_types();

// ---------------------------------------------------------------------------
// Worker configuration (init_modules.cpp)
// ---------------------------------------------------------------------------

// Mode 1: count x active processors; mode 2: count; any other: none. 0
// accepted, 2 refused (negative count, or more than 8 workers derived).
int PTH_set_worker_config(int mode, int count, bool flag);
// n 0: one worker per active processor; 1: none; else abs(n) workers.
int PTH_set_worker_count(int n);
// The configuration; answers the count.
int PTH_ask_worker_config(int* mode, int* count, bool* flag);
// Whether the last one-integer request was negative.
bool PTH_worker_request_negative();
// Applies the configuration again: the worker count and the multiprocessing
// flag. Answers as `PTH_set_worker_config`.
int PTH_apply_worker_config();
// The number of workers the configuration derives for that many active
// processors.
int PTH_derived_workers(int active_processors);
// Sets the active processor count used instead of the machine's (0: the
// machine's); for tests.
void PTH_set_active_processors(int count);

// ---------------------------------------------------------------------------
// Debug printers of kernel types (init_printers.cpp). Each registers its
// escape with the formatted print; see the escapes' texts there.
// ---------------------------------------------------------------------------

// "GM_error_sf" and "GM_error_code_t".
void INIT_register_error_printers();
// "GM_axis1_sf" and "GM_axis2_sf".
void INIT_register_axis_printers();
// "matrix" and "i_matrix".
void INIT_register_matrix_printers();
// "svec", "cvec", "tol_cvec", "bounded_curve", "tol_bounded_curve" and
// "under_data", in that order.
void INIT_register_point_printers();
// "list".
void INIT_register_list_printer();
// "ki_ifail".
void INIT_register_ifail_printer();
// "GCH_err".
void INIT_register_check_printer();
// "bounded_curve" and "tol_bounded_curve".
void INIT_register_bounded_curve_printers();

// The scanner's "all_scanner_result" and "all_user_func_ret"
// (all_printers.cpp).
void ALL_register_printers();

// The text of geometry-check fault `code` ("No error" for 0, "???" for an
// unknown code).
const char* INIT_check_fault_text(int code);
