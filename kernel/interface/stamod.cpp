// STAMOD: session start and stop through the older interface, the entry,
// exit and recovery steps that every older-interface routine shares, the
// last-failure record, and the start routines of KIU, ERR and EUL.
//
// Invariants:
//  - an older-interface routine never unwinds into its caller: a kernel
//    failure below it becomes its failure code (`KIU_err_recover`);
//  - the routine stack (`KIU_routine_top`) is empty between routine calls;
//    every push and pop is told to the temporary frames;
//  - the modeller-started flag is set only by a `STAMOD` that completed,
//    and cleared by `STOMOD` (and by the interface module's stop);
//  - a `STAMOD` that fails after it began to start the session stops
//    everything it started, in the stop order, before it returns: no
//    session, frustrum start or memory is left behind. A `STAMOD` refused
//    because a session runs (932) or a routine runs (934) touches nothing.
//  - no receive outlives the session: `STOMOD` throws away one left in
//    progress before anything of the session is freed.
//
// States of a session:
//   stopped --STAMOD (ifail 0)--> started --STOMOD (ifail 0)--> stopped
//   stopped --STAMOD (ifail not 0)--> stopped
//   started --STAMOD--> started, ifail 932
//   stopped --STOMOD--> stopped, ifail 931
#include "kernel/interface/stamod.h"

#include "kernel/data/ds.h"
#include "kernel/data/mod_services.h"
#include "kernel/base/err.h"
#include "kernel/interface/gmu.h"
#include "kernel/interface/init.h"
#include "kernel/base/pth.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/transfer/ds.h"
#include "frustrum/fru.h"

#include <cstring>

namespace {

const char* const module_name = "KIU";
const char* const file_label = "STAMOD";

constexpr int max_user_field_length = 16;
constexpr int light_clear_period = 101;

const KIU_arg_descriptor stamod_inputs[] = {
    {"kijon", KIU_kind_token, 2, 1, 0, 0, 0},
    {"nchars", KIU_kind_int, 109, 1, 1, 0, 0},
    {"jfilnm", KIU_kind_string, 89, 0, 0, 0, 0},
    {"usrfld", KIU_kind_int, 104, 1, 0, 0, 0},
};
const KIU_arg_descriptor stamod_outputs[] = {
    {"world", KIU_kind_tag, 133, 1, 0, 0, 0},
    {"kivrsn", KIU_kind_int, 104, 1, 0, 0, 0},
};
const KIU_routine_descriptor stamod_descriptor{"STAMOD", 4, stamod_inputs, 2, stamod_outputs, false, false};
const KIU_routine_descriptor stomod_descriptor{"STOMOD", 0, nullptr, 0, nullptr, false, false};

KIU_last_failure_t last_failure;
bool kiu_started = false;
bool err_started = false;
// A recursive-call failure leaves the data structure unchecked until the
// outermost routine's exit checks it.
bool recursion_suspect = false;
int light_exits = 0;

void note_routine_stack()
{
    DS_note_interface_call(GMU_call_depth(), KIU_routine_running());
}

void push_routine(KIU_routine_record& record)
{
    KIU_routine_top = &record;
    note_routine_stack();
}

void pop_routine(KIU_routine_record& record)
{
    if (KIU_routine_top == &record) KIU_routine_top = record.below;
    note_routine_stack();
}

void restore_session_resolution()
{
    const double session = RES_session_linear();
    if (RES_linear() != session) RES_set_length_scale(session, false, -1);
}

bool data_structure_sound()
{
    return ERR_protect([] { return DS_check_all(true) && DS_check(2); },
                       [](const ERR_record&) { return false; });
}

// Where an older-interface routine may run: not inside another one, and
// inside an interface function only when it is nestable.
void check_not_recursive(const KIU_routine_descriptor& descriptor, const KIU_routine_record& record)
{
    const char* enclosing = nullptr;
    if (record.below != nullptr) {
        enclosing = record.below->name;
    } else if (GMU_call_active() && !descriptor.nestable) {
        const GMU_call_record* top = GMU_top_call();
        enclosing = top->descriptor != nullptr && top->descriptor->function_name != nullptr
                        ? top->descriptor->function_name
                        : "";
    }
    if (enclosing != nullptr) {
        KIU_error(4, KI_recursive_call, "", 0, NULL_INT, nullptr, NULL_INT, "Recursive call to %s from %s",
                  descriptor.name, enclosing);
    }
}

void journal_inputs(const KIU_routine_descriptor& descriptor, const KIU_arg_record* arguments)
{
    KIU_journal_ki_begin(descriptor.name);
    KIU_journal_arg args[8];
    const int n = descriptor.n_inputs < 8 ? descriptor.n_inputs : 8;
    for (int i = 0; i < n; ++i) {
        const KIU_arg_descriptor& d = descriptor.inputs[i];
        args[i].type = d.kind == KIU_kind_token ? 0 : d.kind;
        args[i].single = d.single != 0;
        args[i].count = arguments[i].count;
        args[i].values = arguments[i].caller;
    }
    KIU_journal_ki_args(n, args);
    KIU_journal_ki_end_args(descriptor.name);
}

// The entry of every older-interface routine other than `STAMOD`.
void KIU_start(const KIU_routine_descriptor& descriptor, const KIU_routine_record& record,
               KIU_arg_record* arguments)
{
    if (!GMU_modeller_started()) {
        KIU_error(4, KI_modeller_not_started, "", 0, NULL_INT, nullptr, NULL_INT, "Modeller not started");
    }
    check_not_recursive(descriptor, record);
    // Called back from inside an application function (graphical output):
    // only routines that may be called from there run.
    if (UTL_in_application && !descriptor.nestable) {
        KIU_error(4, KI_recursive_call, "", 0, NULL_INT, nullptr, NULL_INT, "Recursive call to %s from application",
                  descriptor.name);
    }
    if (!UTL_in_application && record.below == nullptr && !GMU_call_active()) UTL_application_calls = 0;
    if (GMU_arg_checking) {
        const int n = descriptor.n_inputs + descriptor.n_outputs;
        for (int i = 0; i < n; ++i) {
            const KIU_arg_descriptor& d =
                i < descriptor.n_inputs ? descriptor.inputs[i] : descriptor.outputs[i - descriptor.n_inputs];
            KIU_arg_record& r = arguments[i];
            if (r.count < 0) {
                ERR_report(module_name, file_label, "KIU_start", ERR_warning, 0,
                           "argument %s of KI routine %s has negative length %d", d.name, descriptor.name,
                           r.count);
                r.count = 0;
            }
            if (r.count > 0 && r.caller == nullptr) {
                KIU_error(4, 906, d.name, 0, NULL_INT, nullptr, NULL_INT,
                          "argument %s of length %d of KI routine %s has null address", d.name, r.count,
                          descriptor.name);
            }
        }
    }
    journal_inputs(descriptor, arguments);
    KIU_convert_args(descriptor.n_inputs, descriptor.inputs, arguments, record.below != nullptr);
    if (GMU_arg_checking) KIU_validate_args(descriptor.n_inputs, descriptor.inputs, arguments);
    if (descriptor.n_outputs > 0) {
        KIU_provide_outputs(descriptor.n_outputs, descriptor.outputs, arguments + descriptor.n_inputs,
                            record.below != nullptr);
    }
}

// The entry of `STAMOD`: the checks, the argument steps, then the first
// starts. `begun` becomes true before anything is started.
void KIU_start_stamod(const KIU_routine_record& record, KIU_arg_record* arguments, bool& begun)
{
    check_not_recursive(stamod_descriptor, record);
    if (GMU_modeller_started()) {
        KIU_error(4, KI_modeller_not_stopped, "", 0, NULL_INT, nullptr, NULL_INT, "Modeller not stopped");
    }
    journal_inputs(stamod_descriptor, arguments);
    KIU_convert_args(stamod_descriptor.n_inputs, stamod_descriptor.inputs, arguments, false);
    KIU_validate_args(stamod_descriptor.n_inputs, stamod_descriptor.inputs, arguments);

    begun = true;
    const int kiu = INIT_start_module(INIT_KIU, INIT_start);
    if (kiu != INIT_started && kiu != INIT_already_started) {
        KIU_error(5, KI_fatal_error, "", 0, NULL_INT, nullptr, NULL_INT, "KIU didn't start!");
    }
    const int ds = ERR_protect([] { return INIT_start_module(INIT_DS, INIT_start); },
                               [](const ERR_record& failure) {
                                   ERR_report(module_name, file_label, "KIU_start_stamod", ERR_resignal,
                                              failure.code, "DS start failed");
                                   return INIT_failed;
                               });
    if (ds != INIT_started && ds != INIT_already_started) {
        KIU_error(5, KI_fatal_error, "", 0, NULL_INT, nullptr, NULL_INT, "DS didn't start!");
    }
    last_failure = KIU_last_failure_t{};
}

// The exit of every older-interface routine.
void routine_exit(const KIU_routine_descriptor& descriptor, KIU_routine_record& record,
                  KIU_arg_record* outputs)
{
    KIU_convert_outputs(descriptor.n_outputs, descriptor.outputs, outputs);
    const bool outermost = record.below == nullptr && !GMU_call_active();
    if (outermost && recursion_suspect) {
        recursion_suspect = false;
        if (!data_structure_sound()) {
            KIU_error(5, KI_fatal_error, "", 0, NULL_INT, nullptr, NULL_INT,
                      "reset or check of DS following a recursive call error has failed!");
        }
    }
    if (outermost && DS_is_started() && (!descriptor.light || ++light_exits >= light_clear_period)) {
        light_exits = 0;
        DS_temp_clear(nullptr);
    }
    restore_session_resolution();
    const int success = 0;
    KIU_journal_ki_return(descriptor.name, 1, &success);
    pop_routine(record);
}

// The stop steps shared by `STOMOD` and a failed `STAMOD`.
void stop_session()
{
    if (KIU_journal_is_open()) KIU_journal_close();
    INIT_start_module(INIT_KIU, INIT_stop);
    GMU_set_modeller_started(false);
    GMU_set_call_flags(true, false, true);
    INIT_stop_all();
}

// The argument number (inputs from 1, then outputs) of a recorded name.
int argument_number(const KIU_routine_descriptor& descriptor, const char* name)
{
    if (name == nullptr || *name == '\0') return -1;
    for (int i = 0; i < descriptor.n_inputs; ++i) {
        if (std::strcmp(descriptor.inputs[i].name, name) == 0) return i + 1;
    }
    for (int i = 0; i < descriptor.n_outputs; ++i) {
        if (std::strcmp(descriptor.outputs[i].name, name) == 0) return descriptor.n_inputs + i + 1;
    }
    return -1;
}

int reported_entity(int value)
{
    if (value <= 0 || !DS_is_started() || value > DS_highest_tag()) return -1;
    return DS_node_of_tag(value) != nullptr ? value : -1;
}

void set_session_options()
{
    MOD_set_bulletin_board_on(0, false);
    MOD_set_roll_forward(false);
    MOD_set_binary_text(1);
    MOD_set_snapshot_binary_text(4);
    MOD_set_local_check_on(true);
    MOD_set_data_check_on(false);
    MOD_set_receive_user_fld(true);
    MOD_set_self_int_check_on(true);
    MOD_set_continuity_check(0);
    MOD_set_tag_limit(0);
    MOD_set_generated_surfs_on(false);
    MOD_set_general_topology_on(false);
    MOD_set_angular_prec(RES_angular());
    MOD_set_linear_prec(RES_linear());
}

}  // namespace

// ---------------------------------------------------------------------------
// Descriptors and the last failure
// ---------------------------------------------------------------------------

const KIU_routine_descriptor& KIU_stamod_descriptor()
{
    return stamod_descriptor;
}

const KIU_routine_descriptor& KIU_stomod_descriptor()
{
    return stomod_descriptor;
}

const KIU_last_failure_t& KIU_last_failure()
{
    return last_failure;
}

const char* KIU_last_failure_name(int code)
{
    return KIU_ifail_name(code == NULL_INT ? last_failure.ifail : code);
}

const char* KIU_last_failure_message(int code)
{
    return KIU_ifail_message(code == NULL_INT ? last_failure.ifail : code);
}

// ---------------------------------------------------------------------------
// Recovery
// ---------------------------------------------------------------------------

bool KIU_err_recover(const KIU_routine_descriptor& descriptor, KIU_routine_record& record,
                     KIU_arg_record* arguments, int* ifail)
{
    ERR_record failure;
    ERR_last_error(&failure);
    const bool outermost = record.below == nullptr;

    int code = KI_system_error;
    int severity = 4;
    const char* argument_name = "";
    int argno = -1;
    int index = -1;
    int second = -1;
    int entity = -1;
    bool status_only = false;
    switch (failure.code) {
    case 1: code = KI_memory_full; break;
    case 80:
        code = KI_aborted;
        status_only = outermost;
        break;
    case 81: code = KI_fatal_error; severity = 5; break;
    case 82: code = 947; break;
    case 84: code = 1065; break;
    case 85: code = 1085; break;
    case 179: code = 1049; break;
    case KIU_code_error:
        code = KIU_error_state.ifail;
        severity = KIU_error_state.severity;
        argument_name = KIU_error_state.argument_name;
        argno = argument_number(descriptor, argument_name);
        index = KIU_error_state.first_index;
        second = KIU_error_state.second_index;
        entity = reported_entity(KIU_error_state.entity_tag);
        break;
    default: break;
    }

    if (code == KI_recursive_call) {
        recursion_suspect = true;
    } else if (code != KI_modeller_not_started && failure.code != KIU_code_error && DS_is_started() &&
               !data_structure_sound()) {
        code = KI_fatal_error;
    }
    if (outermost && !GMU_call_active() && DS_is_started()) DS_temp_clear(nullptr);
    KIU_journal_error_exit();
    restore_session_resolution();

    last_failure = KIU_last_failure_t{};
    last_failure.flags[0] = 1;
    last_failure.routine = &record;
    last_failure.routine_name = descriptor.name;
    last_failure.argument_name = argument_name;
    last_failure.argument_number = argno;
    last_failure.array_index = index;
    last_failure.second_index = second;
    last_failure.entity_tag = entity;
    last_failure.severity = severity;
    last_failure.ifail = code;

    if (arguments != nullptr) {
        KIU_clear_outputs(descriptor.n_outputs, descriptor.outputs, arguments + descriptor.n_inputs);
    }
    pop_routine(record);
    last_failure.routine = nullptr;  // the record lived in the routine's frame
    *ifail = code;
    return status_only;
}

// ---------------------------------------------------------------------------
// STAMOD and STOMOD
// ---------------------------------------------------------------------------

void STAMOD(const int* kijon, const int* nchars, const char* jfilnm, const int* usrfld, int* world,
            int* kivrsn, int* ifail)
{
    KIU_routine_record record{KIU_routine_top, "STAMOD", 1};
    node* world_node = nullptr;
    const int name_length = *nchars > 0 ? *nchars : 0;
    KIU_arg_record arguments[6] = {
        {1, const_cast<int*>(kijon), const_cast<int*>(kijon)},
        {1, const_cast<int*>(nchars), const_cast<int*>(nchars)},
        {name_length, const_cast<char*>(jfilnm), const_cast<char*>(jfilnm)},
        {1, const_cast<int*>(usrfld), const_cast<int*>(usrfld)},
        {1, world, &world_node},
        {1, kivrsn, kivrsn},
    };
    bool begun = false;
    *ifail = 0;

    ERR_handler_scope handler;
    try {
        push_routine(record);
        KIU_start_stamod(record, arguments, begun);

        if (*usrfld < 0 || *usrfld > max_user_field_length) {
            KIU_error(2, KI_bad_user_field_size, "usrfld", 0, NULL_INT, nullptr, NULL_INT,
                      "User field length %d is negative or greater than maximum %d", *usrfld,
                      max_user_field_length);
        }
        // Every session sets its own length: a length left by an earlier
        // session would otherwise survive a start asking for none.
        DS_set_user_field_length(*usrfld);

        if (INIT_start_all() != INIT_started) {
            KIU_error(5, KI_fatal_error, "", 0, NULL_INT, nullptr, NULL_INT, "%s didn't start!",
                      INIT_failed_module());
        }
        world_node = DS_node_of_tag(1);

        if (*kijon == 1) {
            const int opened = KIU_journal_open(jfilnm, name_length);
            if (opened == 0) {
                KIU_error(2, KI_bad_filename, "jfilnm", 0, NULL_INT, nullptr, NULL_INT,
                          "Character string is not a valid file name");
            } else if (opened != 2) {
                KIU_error(2, KI_cant_open_jrnl, "jfilnm", 0, NULL_INT, nullptr, NULL_INT,
                          "Journal file could not be opened");
            }
        }
        GMU_set_call_flags(true, GMU_journalling, true);
        set_session_options();
        GMU_clear_last_error();
        *kivrsn = DS_modeller_version();

        routine_exit(stamod_descriptor, record, arguments + stamod_descriptor.n_inputs);
        GMU_set_modeller_started(true);
    } catch (const ERR_unwind& failure) {
        if (!handler.catches(failure)) throw;
        if (KIU_err_recover(stamod_descriptor, record, arguments, ifail)) {
            int status = 0;
            FRU_status_only(&status);
        }
        if (begun) stop_session();
    }
}

void STOMOD(int* ifail)
{
    KIU_routine_record record{KIU_routine_top, "STOMOD", 1};
    *ifail = 0;

    ERR_handler_scope handler;
    try {
        push_routine(record);
        KIU_start(stomod_descriptor, record, nullptr);
        // A receive left unfinished keeps its index table in temporary
        // memory, which the routine exit clears: it is thrown away first,
        // so none outlives the session.
        DS__rcv_stop();
        routine_exit(stomod_descriptor, record, nullptr);
        stop_session();
    } catch (const ERR_unwind& failure) {
        if (!handler.catches(failure)) throw;
        if (KIU_err_recover(stomod_descriptor, record, nullptr, ifail)) {
            int status = 0;
            FRU_status_only(&status);
        }
    }
}

// ---------------------------------------------------------------------------
// Start routines of KIU, ERR and EUL
// ---------------------------------------------------------------------------

int KIU_init(int action)
{
    if (action == INIT_start) {
        if (kiu_started) return INIT_already_started;
        INIT_common_start_steps();
        int status = 0;
        FRU_start(&status);
        if (status != 0) {
            ERR_report(module_name, "KIU_INIT", "KIU_init", ERR_mild_internal, 0, "Frustrum init failed: %d",
                       status);
            return INIT_failed;
        }
        INIT_start_module(INIT_MARKER, INIT_start);
        INIT_start_module(INIT_ERR, INIT_start);
        INIT_register_ifail_printer();
        kiu_started = true;
        return INIT_started;
    }
    if (action == INIT_stop && kiu_started) {
        int status = 0;
        FSTOP(&status);
        if (status != 0) {
            ERR_report(module_name, "KIU_INIT", "KIU_init", ERR_mild_internal, 0,
                       "error closing down Frustrum: %d", status);
        }
        KIU_routine_top = nullptr;
        recursion_suspect = false;
        kiu_started = false;
    }
    return INIT_failed;
}

int ERR_module_init(int action)
{
    if (action == INIT_start) {
        int answer = INIT_already_started;
        if (!err_started) {
            INIT_common_start_steps();
            ERR_init();
            err_started = true;
            answer = INIT_started;
        }
        if (INIT_start_module(INIT_PTH, INIT_start) != INIT_failed) {
            PTH_register_prestartroutine(ERR__reset_worker_state);
            PTH_register_finalroutine(ERR_clear_pending);
        }
        return answer;
    }
    if (action == INIT_stop) err_started = false;
    return INIT_failed;
}

int EUL_init(int action)
{
    if (action != INIT_start) return INIT_failed;
    INIT_common_start_steps();
    // The tag lists of an earlier session went with its memory, and its
    // switch may have been turned off by a registration of callbacks.
    EUL__init_tag_keeping();
    return INIT_started;
}
