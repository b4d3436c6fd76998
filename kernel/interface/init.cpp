// INIT: the module registry and the session start and stop of every module.
//
// The registry lists the 61 module start routines in the one order used both
// to start and to stop them. A start routine that needs another module
// reaches it through the registry (`INIT_start_module`), so that a module is
// always started by the same routine whoever asks for it.
//
// Invariants:
//  - every module's presence test answers yes in this kernel;
//  - the start-all marker, once set, stays set for the life of the process;
//  - `INIT_start_all` starts nothing after the first start that fails: the
//    modules started before it are stopped by the caller (`STAMOD`), which
//    leaves no session behind.
//
// States of the modules:
//   stopped --INIT_start_all (all answer 1 or 2)--> started
//   stopped --INIT_start_all (a start fails)--> partly started, answer 3
//   started or partly started --INIT_stop_all--> stopped
#include "kernel/interface/init.h"

#include "kernel/data/ds.h"
#include "kernel/base/err.h"
#include "kernel/interface/stamod.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/res.h"

namespace {

bool start_all_marker = false;

bool present()
{
    return true;
}

INIT_module registry[INIT_module_count] = {
    {"ALL_init", present, ALL_init},
    {"ASS_init", present, ASS_init},
    {"BCU_init", present, BCU_init},
    {"BGE_init_workspace", present, BGE_init_workspace},
    {"BLE_init", present, BLE_init},
    {"BOO_init", present, BOO_init},
    {"BOX_init", present, BOX_init},
    {"BSU_init", present, BSU_init},
    {"CLO_init", present, CLO_init},
    {"COI_init", present, COI_init},
    {"CNS_init", present, CNS_init},
    {"DIS_init", present, DIS_init},
    {"DS_init", present, DS_init},
    {"ERR_module_init", present, ERR_module_init},
    {"EUL_init", present, EUL_init},
    {"FCT_init", present, FCT_init},
    {"FIX_init", present, FIX_init},
    {"GCH_init", present, GCH_init},
    {"GDS_init", present, GDS_init},
    {"GTR_init", present, GTR_init},
    {"HID_init", present, HID_init},
    {"ICC_init", present, ICC_init},
    {"ICS_init", present, ICS_init},
    {"IFA_init", present, IFA_init},
    {"IMP_init", present, IMP_init},
    {"ISS1_init", present, ISS1_init},
    {"ISS_init", present, ISS_init},
    {"KI_init", present, KI_init},
    {"KIU_init", present, KIU_init},
    {"LIS_init", present, LIS_init},
    {"LOP_init", present, LOP_init},
    {"MAR_init", present, MAR_init},
    {"MAS_init", present, MAS_init},
    {"MCH_init", present, MCH_init},
    {"MAT_init", present, MAT_init},
    {"MDU_init", present, MDU_init},
    {"MND_init", present, MND_init},
    {"MOD_init", present, MOD_init},
    {"GM_init", present, GM_init},
    {"GMF_init", present, GMF_init},
    {"GMU_init", present, GMU_init},
    {"PART_init", present, PART_init},
    {"PTH_init", present, PTH_init},
    {"PWL_init", present, PWL_init},
    {"QCS_init", present, QCS_init},
    {"QCU_init", present, QCU_init},
    {"QSU_init", present, QSU_init},
    {"QTP_init", present, QTP_init},
    {"REC_init", present, REC_init},
    {"REL_init", present, REL_init},
    {"REN_init", present, REN_init},
    {"RES_init", present, RES_init},
    {"DS_class_init", present, DS_class_init},
    {"SCL_init", present, SCL_init},
    {"SIL_init", present, SIL_init},
    {"SIM_init", present, SIM_init},
    {"SOL_init", present, SOL_init},
    {"SPL_init", present, SPL_init},
    {"STD_init", present, STD_init},
    {"TMP_init", present, TMP_init},
    {"UTL_init", present, UTL_init},
};

int failed_position = -1;
const char* failed_call = nullptr;

}  // namespace

std::span<INIT_module, INIT_module_count> INIT_modules()
{
    return std::span<INIT_module, INIT_module_count>(registry);
}

int INIT_start_module(int position, int action)
{
    const INIT_module& module = registry[position];
    return module.present() ? module.start(action) : INIT_failed;
}

void INIT_common_start_steps()
{
    AGA_set_domain_printer(UTL_debug_printer());
    AGA_set_domain_handler(UTL_init_option());
}

bool INIT_diagnostics_on()
{
    return ERR_diagnostics_switch(-1) > 0;
}

int INIT_start_all()
{
    start_all_marker = true;
    failed_position = -1;
    failed_call = nullptr;
    INIT_common_start_steps();
    for (int position = 0; position < INIT_module_count; ++position) {
        const INIT_module& module = registry[position];
        if (!module.present()) continue;
        // A start that unwinds has failed as surely as one that answers 3.
        const int answer = ERR_protect([&] { return module.start(INIT_start); },
                                       [](const ERR_record& failure) {
                                           failed_call = failure.routine;
                                           return INIT_failed;
                                       });
        if (answer != INIT_started && answer != INIT_already_started) {
            failed_position = position;
            return INIT_failed;
        }
    }
    return INIT_started;
}

const char* INIT_failed_module()
{
    return failed_position >= 0 ? registry[failed_position].name : nullptr;
}

const char* INIT_failed_call()
{
    return failed_call;
}

int INIT_stop_all()
{
    start_all_marker = true;
    for (int position = 0; position < INIT_module_count; ++position) {
        const INIT_module& module = registry[position];
        if (module.present()) module.start(INIT_stop);
    }
    return INIT_failed;
}

int TMP_init(int action)
{
    if (action != INIT_start) return INIT_failed;
    if (start_all_marker) return INIT_already_started;
    start_all_marker = true;
    return INIT_started;
}

bool INIT_start_all_marker()
{
    return start_all_marker;
}
