// INIT_MODULES: the start routine of every kernel module, and the worker
// configuration that the thread module's start applies.
//
// A standard start routine, given action 1, answers 2 when its module is
// started already; otherwise it does the common start steps (the maths
// library's domain hooks), its module's own steps and answers 1. Given 2 it
// clears its started flag; every action but 1 answers 3. A routine without a
// flag redoes its steps on every start and answers 1. Printer registrations
// marked gated happen only while the diagnostics switch is on.
//
// Routines of modules that keep no caches or constants of their own do the
// common steps and the steps other modules register with them (ephemeral
// type flags of the data structure, thread routines).
//
// Invariants: started flags are set only by a start that answered 1 and
// cleared by a stop; a stop undoes nothing else, except `ASS_init` (stops the
// modelling module), `GMF_init` (clears the delta callbacks) and `GMU_init`
// (clears the modeller-started flag).
#include "kernel/geometry/qcs.h"
#include "kernel/check/qtp.h"
#include "kernel/geometry/qtp.h"
#include "kernel/interface/init.h"

#include "kernel/data/ds.h"
#include "kernel/data/mod_services.h"
#include "kernel/base/err.h"
#include "kernel/interface/gmu.h"
#include "kernel/base/pth.h"
#include "kernel/check/gch.h"
#include "kernel/interface/stamod.h"
#include "kernel/facet/fct.h"
#include "kernel/facet/hid.h"
#include "kernel/facet/ren.h"
#include "kernel/blend/ble.h"
#include "kernel/intersect/boo.h"
#include "kernel/intersect/iss.h"
#include "kernel/facet/sil.h"
#include "kernel/maths/bcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/bsu.h"
#include "kernel/model/ass.h"
#include "kernel/model/mod.h"
#include "kernel/model/gmf.h"
#include "kernel/solve/rel.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/icc.h"
#include "kernel/intersect/ics.h"
#include "kernel/intersect/ifa.h"
#include "platform/winsvc.h"

#include <cstdlib>
#include <cstring>

namespace {

// The standard routine with its module's own steps.
template <class OwnSteps>
int standard_start(bool& started, int action, OwnSteps own_steps)
{
    // The action is tested before the flag, so only a start can reach the module's own steps. A
    // stop clears the flag; an unknown action, say 7, also answers 3 but leaves a started module
    // started.
    if (action != INIT_start) {
        if (action == INIT_stop) started = false;
        return INIT_failed;
    }
    // A second start returns before the domain hooks and the module's own steps, so whatever those
    // steps reset keeps its present state while the session runs.
    if (started) return INIT_already_started;
    INIT_common_start_steps();
    own_steps();
    // Set only after the own steps have returned. A step that unwinds, as the exception in
    // LOP__edge_attdefs_init does, leaves the flag clear, and the next start runs all the steps
    // again.
    started = true;
    return INIT_started;
}

// For modules with no steps of their own: a start does no more than hand over the domain hooks and
// set the flag.
int standard_start(bool& started, int action)
{
    return standard_start(started, action, [] {});
}

// A routine without a started flag.
template <class OwnSteps>
int flagless_start(int action, OwnSteps own_steps)
{
    // There is no flag to clear, so a stop changes nothing. The own steps run on every start call,
    // which means that a step added through this helper has to bear being repeated within one
    // session.
    if (action != INIT_start) return INIT_failed;
    INIT_common_start_steps();
    own_steps();
    return INIT_started;
}

// The standard routine of the modules that report an unknown action.
int reporting_start(bool& started, int action, const char* module, const char* file, const char* routine)
{
    // An unknown action is reported and answered here, before standard_start sees it, so the flag
    // is not touched: action 5 gives the report "Unknown action 5" and the answer 3. Start and
    // stop pass through without a report.
    if (action != INIT_start && action != INIT_stop) {
        ERR_report(module, file, routine, ERR_mild_interface, 0, "Unknown action $d\n", action);
        return INIT_failed;
    }
    return standard_start(started, action);
}

// Starts the thread module if need be; both 1 and 2 count as yes. Callers ask this before they
// register a prestart routine, because PTH_init empties the routine registries when it really
// starts, and a registration made earlier would be lost.
bool pth_started()
{
    return INIT_start_module(INIT_PTH, INIT_start) != INIT_failed;
}

// The same question for the data structure, asked by REL_init and REN_init before they set their
// ephemeral type flags. A start already done (answer 2) counts as yes.
bool ds_started()
{
    return INIT_start_module(INIT_DS, INIT_start) != INIT_failed;
}

// One flag for each routine that remembers its start. BOO, FCT, HID, MAS, PWL, QCU and QTP have
// none here, because they redo their steps on every start call.
bool all_started = false, ass_started = false, bcu_started = false, bge_started = false,
     ble_started = false, box_started = false, bsu_started = false, clo_started = false,
     coi_started = false, cns_started = false, dis_started = false, fix_started = false,
     gch_started = false, gds_started = false, gtr_started = false, icc_started = false,
     ics_started = false, ifa_started = false, imp_started = false, iss1_started = false,
     iss_started = false, ki_started = false, ki_rollback_started = false, lis_started = false,
     lop_started = false, mar_started = false, mch_started = false, mat_started = false,
     mdu_started = false, mnd_started = false, mod_started = false, gm_started = false,
     gmf_started = false, gmu_started = false, part_started = false, pth_module_started = false,
     qcs_started = false, qsu_started = false, rec_started = false, rel_started = false,
     ren_started = false, scl_started = false, sil_started = false, sim_started = false,
     sol_started = false, spl_started = false, std_started = false, utl_started = false;

// The node types that take user fields, in registration order.
constexpr int user_field_types[] = {
    ASSEMBLY_nt,   INSTANCE_nt,  TRANSFORM_nt,      BODY_nt,         REGION_nt,       SHELL_nt,
    FACE_nt,       LOOP_nt,      HALFEDGE_nt,       EDGE_nt,         VERTEX_nt,       POINT_nt,
    LINE_nt,       CIRCLE_nt,    ELLIPSE_nt,        CPC_nt,          OBSOLETE_SP_CURVE_nt,
    INTERSECTION_nt, PE_CURVE_nt, PCURVE_nt,        TRIMMED_CURVE_nt, B_CURVE_nt,     SP_CURVE_nt,
    PLANE_nt,      CYLINDER_nt,  CONE_nt,           SPHERE_nt,       TORUS_nt,        CPS_nt,
    BLENDED_EDGE_nt, SWEPT_SURF_nt, SPUN_SURF_nt,   PE_SURF_nt,      OFFSET_SURF_nt,  B_SURFACE_nt,
    FEATURE_nt,    ATTRIBUTE_nt, ATTRIB_DEF_nt,     LIST_nt,         WORLD_nt,        PARTITION_nt,
    PMARK_nt,      MARK_nt,
};
// Ties the table to the count stated in init.h. MOD_init passes the array's own size on, so an
// added or removed type stops the build here until the number is brought into line.
static_assert(std::size(user_field_types) == 43);

// ---------------------------------------------------------------------------
// Worker configuration
// ---------------------------------------------------------------------------

int config_mode = 0;
// With mode 0 the count yields no workers, so multiprocessing stays off until another
// configuration has been accepted and applied.
int config_count = 1;
// Lets workers be used even when only one processor is active; see PTH_apply_worker_config.
bool config_flag = false;
// Written by PTH_set_worker_count alone; a direct PTH_set_worker_config leaves it as it was.
bool negative_request = false;
int active_processors_override = 0;

// The override counts only when positive; 0 or a negative value falls back to the machine's count.
int active_processors()
{
    if (active_processors_override > 0) return active_processors_override;
    return static_cast<int>(platform::active_processor_count());
}

// For example, on 4 processors mode 1 with count 2 derives 8 workers, while mode 2 with count 3
// derives 3 whatever the processors. Any other mode derives 0. No limit is applied here: the
// callers compare the result with PTH_max_workers.
int derived_workers(int mode, int count, int processors)
{
    if (mode == 1) return count * processors;
    if (mode == 2) return count;
    return 0;
}

}  // namespace

std::span<const int> MOD_user_field_types()
{
    return user_field_types;
}

// Answers from the stored configuration without the cap: mode 1 with count 2 gives 12 for 6
// processors, although PTH_apply_worker_config would then set only 8 workers.
int PTH_derived_workers(int processors)
{
    return derived_workers(config_mode, config_count, processors);
}

// Changes no worker count by itself; the new number is used the next time a configuration is set
// or applied.
void PTH_set_active_processors(int count)
{
    active_processors_override = count;
}

int PTH_set_worker_config(int mode, int count, bool flag)
{
    // Tested before anything is stored, so a refused request leaves the previous configuration
    // whole. Mode 1 with count 3 is refused on 4 processors (12 workers against a limit of 8) but
    // accepted on 2 (6 workers). A mode that derives no workers passes with any count that is not
    // negative.
    if (count < 0 || derived_workers(mode, count, active_processors()) > PTH_max_workers) return 2;
    // These lines only remember the request. PTH_worker_count and PTH_multiprocessing_available
    // change when PTH_apply_worker_config runs, which PTH_init does on a real start; in a running
    // session the caller has to apply the configuration itself.
    config_mode = mode;
    config_count = count;
    config_flag = flag;
    return 0;
}

// Translates the one-integer request into a mode and a count. The sign does not alter the number
// of workers except at 1: n = 1 means none, whereas n = -1 goes to mode 2 with count 1 and so asks
// for one worker.
int PTH_set_worker_count(int n)
{
    // Recorded before the request is judged, so it describes the last request whether that was
    // accepted or refused. For n = -4 it becomes true and 4 workers are configured.
    negative_request = n < 0;
    if (n == 0) return PTH_set_worker_config(1, 1, false);
    if (n == 1) return PTH_set_worker_config(0, 1, false);
    return PTH_set_worker_config(2, std::abs(n), false);
}

// All three pointers are written without a test, so none may be null.
int PTH_ask_worker_config(int* mode, int* count, bool* flag)
{
    *mode = config_mode;
    *count = config_count;
    *flag = config_flag;
    return config_count;
}

bool PTH_worker_request_negative()
{
    return negative_request;
}

int PTH_apply_worker_config()
{
    // Asked afresh, because the number of active processors may differ from the one the
    // configuration was accepted with.
    const int processors = active_processors();
    const int derived = derived_workers(config_mode, config_count, processors);
    if (config_count < 0) return 2;
    // The sign of the last one-integer request has its effect here: a negative one turns
    // PTH_statistics on, any other turns it off.
    PTH_statistics = negative_request;
    // One active processor gets no workers unless the configuration's flag insists: mode 2 with
    // count 4 gives 0 workers there with the flag false and 4 with it true. The count and the
    // availability switch are set together in both branches, so multiprocessing is available
    // exactly when there is at least one worker.
    if (derived < 1 || (processors == 1 && !config_flag)) {
        PTH_worker_count = 0;
        PTH_multiprocessing_available = false;
    } else {
        // A count per processor accepted on fewer processors than are now
        // active may come out above the limit: it is capped, not refused.
        PTH_worker_count = derived < PTH_max_workers ? derived : PTH_max_workers;
        PTH_multiprocessing_available = true;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// The start routines, in start order
// ---------------------------------------------------------------------------

int ALL_init(int action)
{
    (void)all_started;
    return flagless_start(action, [] {
        if (INIT_diagnostics_on()) ALL_register_printers();
    });
}

int ASS_init(int action)
{
    if (action == INIT_stop) {
        // Only a started ASS passes the stop on, and only once. In a session stop this happens at
        // position 1, so MOD_init finds its flag already clear when its own turn comes at position
        // 37.
        if (ass_started) {
            INIT_start_module(INIT_MOD, INIT_stop);
            ass_started = false;
        }
        return INIT_failed;
    }
    if (action != INIT_start) return INIT_failed;
    // Done before the flag is tested, unlike in standard_start: a repeated start hands the domain
    // hooks over again and then answers 2.
    INIT_common_start_steps();
    if (ass_started) return INIT_already_started;
    // Brings the modelling module up from position 1, long before its own place, and MOD_init in
    // turn brings up the data structure and the list module. When MOD_init is called again at
    // position 37 it answers 2. On failure the ASS flag stays clear, so a later start tries again.
    if (INIT_start_module(INIT_MOD, INIT_start) == INIT_failed) return INIT_failed;
    ASS_create_system_attdefs();
    ass_started = true;
    return INIT_started;
}

int BCU_init(int action)
{
    return standard_start(bcu_started, action, [] {
        if (INIT_diagnostics_on()) BCU_register_polynomial_escape();
        BCU_init_eval();
    });
}

int BGE_init_workspace(int action)
{
    return standard_start(bge_started, action, [] {
        // Done on the starting thread, whether or not the thread module can be started below.
        BCU_binomial_table(BCU_binomials_build, 0);
        // PTH stands at position 42 but is started from here, position 3. Its later turn answers 2
        // without emptying the registries, so this registration survives. If PTH cannot start, the
        // routine is left unregistered and this module still counts as started.
        if (pth_started()) PTH_register_prestartroutine(BCU_forget_thread_binomials);
    });
}

int BLE_init(int action)
{
    if (action != INIT_start) {
        if (action == INIT_stop) {
            // A stop resets the module state even when the module was not started; an unknown
            // action touches neither the flag nor the state.
            ble_started = false;
            BLE__reset_module_state();
        }
        return INIT_failed;
    }
    // Answered before the reset below, so a repeated start does not wipe the state of a running
    // session.
    if (ble_started) return INIT_already_started;
    ble_started = true;
    BLE__reset_module_state();
    UTL_register_memory_callback(BLE_clear_attdef_cache);
    INIT_common_start_steps();
    if (INIT_diagnostics_on()) BLE_register_printers();
    return INIT_started;
}

int BOO_init(int action)
{
    return flagless_start(action, [] {
        if (INIT_diagnostics_on()) BOO_register_printers();
    });
}
int BOX_init(int action) { return standard_start(box_started, action); }
int BSU_init(int action)
{
    return standard_start(bsu_started, action, [] {
        if (INIT_diagnostics_on()) BSU_register_printers();
        BSU_init_eval_cache();
    });
}
int CLO_init(int action) { return standard_start(clo_started, action); }

int COI_init(int action)
{
    // The answer is taken first, because the option is to be set only for a start that was
    // handled. That includes answer 2: a repeated start switches the option off again.
    const int answer = reporting_start(coi_started, action, "COI", "COI_INIT", "COI_init");
    // The option that skips the surface test's further check is off in
    // every session.
    if (action == INIT_start && answer != INIT_failed) COI_surface_option(true, 0);
    return answer;
}

int CNS_init(int action)
{
    return standard_start(cns_started, action, [] { DS_set_eph_adopt_type(105); });
}

int DIS_init(int action) { return standard_start(dis_started, action); }
int FCT_init(int action)
{
    // Flagless, so each start call sets up the run afresh and makes the thread registration again.
    return flagless_start(action, [] {
        FCT_init_run();
        if (INIT_diagnostics_on()) FCT_register_print_escapes();
        if (pth_started()) PTH_register_prestartroutine(FCT_copy_run_to_threads);
    });
}

int FIX_init(int action)
{
    return reporting_start(fix_started, action, "FIX", "FIX_INIT", "FIX_init");
}

int GCH_init(int action)
{
    if (action != INIT_start) {
        if (action == INIT_stop) gch_started = false;
        return INIT_failed;
    }
    // From here to the printer registration everything is done on each start call, also when the
    // module is already started; the flag decides only the answer.
    INIT_common_start_steps();
    GCH_clear_depth(-1);
    GCH_clear_guards(-1);
    // Registered without asking for the thread module. In a session start, BGE_init_workspace has
    // asked for it at position 3, before this routine runs at position 17.
    PTH_register_prestartroutine(GCH_init_threads);
    if (INIT_diagnostics_on()) INIT_register_check_printer();
    // Read before the flag is set, so the first start answers 1 and the next answers 2, though
    // both have done the same work.
    const bool was_started = gch_started;
    gch_started = true;
    return was_started ? INIT_already_started : INIT_started;
}

int GDS_init(int action) { return standard_start(gds_started, action); }
int GTR_init(int action) { return standard_start(gtr_started, action); }
int HID_init(int action)
{
    return flagless_start(action, [] {
        if (INIT_diagnostics_on()) HID_register_printers();
    });
}
int ICC_init(int action)
{
    // Switched on by every start call, before the flag is tested.
    if (action == INIT_start) ICC_set_pwl_switch(true);
    return standard_start(icc_started, action);
}
int ICS_init(int action)
{
    return standard_start(ics_started, action, [] {
        if (INIT_diagnostics_on()) ICS_register_print_escapes();
    });
}
int IFA_init(int action)
{
    return standard_start(ifa_started, action, [] {
        if (INIT_diagnostics_on()) IFA_register_print_escapes();
        IFA_reset_optimiser();
    });
}
int IMP_init(int action) { return standard_start(imp_started, action); }
int ISS1_init(int action) { return standard_start(iss1_started, action); }

int ISS_init(int action)
{
    if (action != INIT_start) {
        // Unlike in standard_start, an unknown action clears the flag too: after a start, action 5
        // is reported, and the next start runs all the steps again instead of answering 2.
        iss_started = false;
        if (action != INIT_stop) {
            ERR_report("ISS", "ISS_INIT", "ISS_init", ERR_mild_internal, 0, "Bad action requested: $d", action);
        }
        return INIT_failed;
    }
    // The approximation's evaluation buffers start empty on thread 0 and on
    // every worker slot before its workers run.
    return standard_start(iss_started, action, [] {
        ISS_reset_approx_cache(0);
        PTH_register_prestartroutine(ISS_init_threads);
        if (INIT_diagnostics_on()) ISS_register_print_escapes();
    });
}

int KI__init_rollback(int action)
{
    if (action == INIT_start) {
        if (ki_rollback_started) return INIT_already_started;
        ki_rollback_started = true;
        return INIT_started;
    }
    if (action == INIT_stop) {
        ki_rollback_started = false;
        return INIT_failed;
    }
    // An unknown action comes back as its own answer, so the result means something only for start
    // and stop, the two actions KI_init passes.
    return action;
}

int KI_init(int action)
{
    if (action == INIT_start) {
        if (ki_started) return INIT_already_started;
        INIT_common_start_steps();
        // A start of the rollback part answers 1 or 2, and both let KI start: a rollback part that
        // was already started on its own is no failure.
        if (KI__init_rollback(INIT_start) == INIT_failed) {
            ERR_report("KI", "KI_INIT", "KI_init", ERR_mild_internal, 0, "KI__init_rollback failed");
        }
        ki_started = true;
        return INIT_started;
    }
    // The rollback part is stopped only along with a started KI, so a second stop reaches neither
    // flag.
    if (action == INIT_stop && ki_started) {
        KI__init_rollback(INIT_stop);
        ki_started = false;
    }
    return INIT_failed;
}

int LIS_init(int action)
{
    // Requires only that the data structure is present, not that it is started: MOD_init, which
    // needs both, starts it before asking for this module. The test comes before the flag, so it
    // applies to repeated starts as well.
    if (action == INIT_start && !INIT_modules()[INIT_DS].present()) return INIT_failed;
    return standard_start(lis_started, action, [] {
        if (INIT_diagnostics_on()) INIT_register_list_printer();
    });
}

void LOP__edge_attdefs_init()
{
    const unsigned char actions[8] = {0, 0, 0, 0, 3, 5, 0, 0};
    bool owners[ASS_n_owner_slots] = {};
    // Every other owner slot stays false, so edges are the only owners these definitions allow.
    owners[ASS_edge_slot] = true;
    // One field code serves both definitions: the first has one field and uses it, the second has
    // none.
    const unsigned char int_field = 1;
    struct definition {
        const char* name;
        int n_fields;
    };
    for (const definition& d : {definition{"ZEL/LOP/edge/int", 1}, definition{"ZEL/LOP/edge/empty", 0}}) {
        ATTRIB_DEF_s* made = nullptr;
        // The length is passed without the terminating null: 16 for "ZEL/LOP/edge/int".
        ATT_DEF_ID_s* identifier = ASS_make_attdef_id(d.name, static_cast<int>(std::strlen(d.name)));
        const int result = ASS_create_attdef(&made, 8000, identifier, actions, owners, d.n_fields, &int_field);
        // Only 1 counts as made. The exception unwinds out of the loop, so after a failure on the
        // first name the second is not tried; INIT_start_all catches it and takes it as a failed
        // start of LOP_init.
        if (result != 1) {
            ERR_report("LOP", "LOP_EDGE_ATTDEFS", "LOP__edge_attdefs_init", ERR_exception, 0,
                       "create ATTDEF %s failed: %d", d.name, result);
        }
    }
}

int LOP_init(int action)
{
    return standard_start(lop_started, action, [] { LOP__edge_attdefs_init(); });
}

int MAR_init(int action)
{
    return standard_start(mar_started, action, [] {
        if (INIT_diagnostics_on()) INIT_register_point_printers();
    });
}

int MAS_init(int action)
{
    if (action != INIT_start) return INIT_failed;
    // In a session start MAR has run just before, at position 31, so the usual answer here is 2,
    // which passes. Called on its own, this routine starts the point printers' module itself.
    if (!INIT_modules()[INIT_MAR].present() || INIT_start_module(INIT_MAR, INIT_start) == INIT_failed)
        return INIT_failed;
    INIT_common_start_steps();
    return INIT_started;
}

int MCH_init(int action) { return standard_start(mch_started, action); }

int MAT_init(int action)
{
    return standard_start(mat_started, action, [] {
        if (INIT_diagnostics_on()) INIT_register_matrix_printers();
    });
}

int MDU_init(int action) { return standard_start(mdu_started, action); }
int MND_init(int action) { return standard_start(mnd_started, action); }

int MOD_init(int action)
{
    if (action != INIT_start) {
        // Clears the flag and nothing more: the data structure and the list module are left to
        // their own stops, and the next start makes a new partition.
        if (action == INIT_stop && mod_started) mod_started = false;
        return INIT_failed;
    }
    if (mod_started) return INIT_already_started;
    // The order matters: the data structure comes first, then the list module, which refuses to
    // start without it. A failure returns with the flag clear, so a later start goes through both
    // again.
    if (!INIT_modules()[INIT_DS].present() || INIT_start_module(INIT_DS, INIT_start) == INIT_failed ||
        !INIT_modules()[INIT_LIS].present() || INIT_start_module(INIT_LIS, INIT_start) == INIT_failed) {
        return INIT_failed;
    }
    INIT_common_start_steps();
    // Registered before the first partition is made, since PARTITION_nt is itself one of the types
    // that take user fields.
    DS_set_user_field_types(user_field_types, static_cast<int>(std::size(user_field_types)));
    PARTITION_s* partition = MOD_make_partition(false);
    // The flag is still clear here, so the failure is passed on to whoever asked, ASS_init among
    // them, and a new start repeats every step.
    if (partition == nullptr) return INIT_failed;
    MOD_set_current_partition(partition);
    MOD_bb_reset();  // the session's bulletin board, its recording flags clear
    mod_started = true;
    return INIT_started;
}

int GM_init(int action)
{
    return standard_start(gm_started, action, [] {
        // Not gated, unlike the axis printers below: the error printers are registered with the
        // diagnostics switch off as well.
        INIT_register_error_printers();
        if (INIT_diagnostics_on()) INIT_register_axis_printers();
        GMU__reset_bb_identifier();  // no bulletin board made yet this session
        GMU__register_class_printer();
    });
}

int GMF_init(int action)
{
    // The application's delta callbacks are forgotten at every session start.
    if (action == INIT_stop) GMF_init_callbacks(INIT_stop);
    // A stop clears the flag, so the first start after it runs the callback step again; a repeated
    // start within a session leaves the application's callbacks in place.
    return standard_start(gmf_started, action, [] { GMF_init_callbacks(INIT_start); });
}

int GMU_init(int action)
{
    // Done on every stop, even if this module was not started. The start below does not set the
    // flag back.
    if (action == INIT_stop) GMU_set_modeller_started(false);
    return standard_start(gmu_started, action, [] {
        // In order: argument checking, journalling, the call gate. Being behind the started flag,
        // this does not undo a setting changed later in the session when a start is repeated.
        GMU_set_call_flags(true, false, true);
        GMU__reset_error_state();
    });
}

int PART_init(int action) { return standard_start(part_started, action); }

int PTH_init(int action)
{
    if (action == INIT_start) {
        if (pth_module_started) return INIT_already_started;
        // Kept off while the thread state, locks and registries are set up;
        // PTH_apply_worker_config may turn it on once they are ready.
        PTH_multiprocessing_available = false;
        PTH__init_threads();
        PTH__init_locks(INIT_start);
        PTH__stop_threads(INIT_start);  // empties the routine registries
        PTH_apply_worker_config();
        INIT_common_start_steps();
        pth_module_started = true;
        return INIT_started;
    }
    if (action == INIT_stop && pth_module_started) {
        // Threads are stopped before the locks are taken down, the reverse of the start, so that
        // no worker is left running with locks that are gone.
        PTH__stop_threads(INIT_stop);
        PTH__init_locks(INIT_stop);
        PTH_multiprocessing_available = false;
        // Only the applied count is zeroed. The requested mode, count and flag are kept, and the
        // next start applies them again.
        PTH_worker_count = 0;
        pth_module_started = false;
    }
    return INIT_failed;
}

int PWL_init(int action)
{
    return flagless_start(action, [] {
        DS_set_eph_adopt_type(91);
        DS_set_eph_adopt_type(92);
    });
}

int QCS_init(int action)
{
    const int result = reporting_start(qcs_started, action, "QCS", "QCS_INIT", "QCS_init");
    // Answer 1 marks a start made by this very call; a repeated start (2) and a stop (3) skip the
    // module's own steps. They run after the flag has been set, not before it as in
    // standard_start.
    if (result == INIT_started) {
        QCS__start();
        if (INIT_diagnostics_on()) QCS_register_printers();
    }
    return result;
}

int QCU_init(int action)
{
    return flagless_start(action, [] {
        DS_set_eph_relocate_type(65);
        if (INIT_diagnostics_on()) QCU_register_printers();
    });
}

int QSU_init(int action)
{
    return standard_start(qsu_started, action, [] { DS_set_eph_adopt_type(60); });
}

int QTP_init(int action)
{
    return flagless_start(action, [] {
        // Registered whatever the diagnostics switch says; only QTP_register_printers below is
        // gated.
        QTP_register_print_escapes();
        DS_set_eph_adopt_type(71);
        // The factor is about 1.317.
        QTP__init_ordering();  // the distance-bound factor 3.01^0.25
        if (INIT_diagnostics_on()) QTP_register_printers();
    });
}

int REC_init(int action) { return standard_start(rec_started, action); }

int REL_init(int action)
{
    // Thread 0's estimate caches are emptied by every start call, before the
    // flag is tested.
    if (action == INIT_start) {
        // Only thread 0 is dealt with here; REL_init_threads, registered below, is the prestart
        // routine for the workers.
        REL_reset_su_est_cache(0);
        REL_reset_cu_est_cache(0);
    }
    return standard_start(rel_started, action, [] {
        if (INIT_diagnostics_on()) REL_register_printers();
        // Type flags and callbacks are set only if the data structure can be started. If it
        // cannot, they are left out and the module still answers 1.
        if (ds_started()) {
            DS_set_eph_adopt_type(61);
            DS_set_eph_adopt_type(59);
            UTL_register_memory_callback(REL_reset_main_caches);
            UTL_register_temp_clear_callback(REL_reset_thread_caches);
        }
        if (pth_started()) PTH_register_prestartroutine(REL_init_threads);
    });
}

int REN_init(int action)
{
    return standard_start(ren_started, action, [] {
        if (INIT_diagnostics_on()) REN_register_printers();
        if (ds_started()) {
            DS_set_eph_adopt_type(78);
            DS_set_eph_adopt_type(81);
        }
        // Puts the default options back at the first start of a session; a repeated start keeps
        // the options set since.
        REN_set_options(REN_options{});
    });
}

int SCL_init(int action) { return standard_start(scl_started, action); }
int SIL_init(int action)
{
    // The facet algorithm is chosen again at the first start after each stop, so a choice made in
    // one session does not carry over into the next.
    return standard_start(sil_started, action, [] { SIL_control_algorithm(SIL_facet_algorithm); });
}
int SIM_init(int action) { return standard_start(sim_started, action, [] { BGE_init_binomial_table(); }); }
int SOL_init(int action) { return standard_start(sol_started, action); }
int SPL_init(int action) { return standard_start(spl_started, action); }
int STD_init(int action) { return standard_start(std_started, action); }
// Position 60, the last of the registry: last to start and, as stops run in the same order, last
// to stop.
int UTL_init(int action) { return standard_start(utl_started, action); }
