// Which printers the module starts register, and when: with diagnostics off
// only the loop type's printer of the modules below; with them on, each
// module's printers in its order; and a second session start registers
// nothing more and reports nothing.
//
// Registrations last for the life of the process, so each test needs a
// process in which no session has run (ctest runs every test in a process
// of its own); otherwise it skips.
#include "kernel/base/err.h"
#include "kernel/base/utl_print_tables.h"
#include "kernel/interface/gm_session.h"
#include "frustrum/fru.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct module_printers {
    const char* start_routine;
    std::vector<const char*> escapes;  // in registration order
};

const module_printers gated[] = {
    {"ALL_init", {"all_scanner_result", "all_user_func_ret"}},
    {"BCU_init", {"BCU_polynomial"}},
    {"BLE_init",
     {"BLE_error_code", "BLE_type", "BLE_x_type", "BLE_interval_type", "BLE_bound_type", "BLE_face_type",
      "BLE_aff_enum", "BLE_convexity_enum", "BLE_fbb_enum", "BLE_sbb_enum", "BLE_ebb_enum", "BLE_febb_enum",
      "BLE_vxe_enum", "BLE_fp_enum", "BLE_create_enum", "BLE_he_position", "BLE_entry", "BLE_sp_dir",
      "BLE_cvec", "BLE_parameters", "BLE_x_pnt", "BLE_interval", "BLE_boundary", "BLE_sheet_pos",
      "BLE_shell_list", "BLE_segment", "BLE_he_type", "BLE_he_point_pair", "BLE_he_data"}},
    {"BOO_init", {"BOO_c", "BOO_fi_c", "BOO__face_class_t"}},
    {"BSU_init", {"BSU_polynomial"}},
    {"GM_init", {"GM_axis1_sf", "GM_axis2_sf", "GM_CLASS_t"}},
    {"HID_init",
     {"hid_face_class", "hid_line_class", "hid_line_block", "hid_xpoint", "hid_line", "hid_face_occ",
      "hid_body_occ"}},
    {"ICS_init", {"ICS_intersect"}},
    {"IFA_init", {"IFA_s", "IFA_i", "IFA_e"}},
    {"ISS_init", {"ISS_seed_type"}},
    {"MAR_init", {"svec", "cvec", "tol_cvec", "bounded_curve", "tol_bounded_curve", "under_data"}},
    {"QCS_init",
     {"QCS_loop_class", "QCS__parm_line", "QCS_flip_test_ray", "QCS__ray_status", "QCS__ray", "QCS__point",
      "QCS__chord", "QCS__crossing", "QCS__bc_approx", "QCS__sorted_bcurve", "QCS__sort_data"}},
    {"QCU_init", {"QCU_fire"}},
    {"QTP_init", {"QTP_loop_type", "QTP_convexity_enum"}},
    {"REL_init",
     {"REL_control", "REL_external", "REL__q_implicit", "REL_implicit", "REL_parametric", "REL_to_curve",
      "REL_to_b_curve", "REL_to_two_curves", "REL_to_surface", "REL_to_two_surfaces", "REL_to_three_surfaces",
      "REL_to_curve_and_surface", "REL_cu_est_s", "REL_su_est_s", "REL_action_at_bdry", "REL_bdry_type",
      "REL_cu_bdry", "REL_su_bdry", "REL_general", "REL_gen_parm", "REL_degree", "REL_residue", "REL_step"}},
    {"REN_init",
     {"ren_polyline", "ren_full_polyline", "ren_bounded_polyline", "ren_curve", "ren_cvec", "ren_bounded_curve",
      "ren_icc_visibility", "ren_icc_behaviour", "ren_icc_intersect", "ren_icc_result", "ren_ifc_ecvec"}},
};

// The one printer of these modules registered whatever the switch.
bool always_registered(const std::string& escape) { return escape == "QTP_loop_type"; }

bool any_registered()
{
    for (const module_printers& m : gated) {
        for (const char* escape : m.escapes) {
            if (!always_registered(escape) && UTL_printf_escape_position(escape) >= 0) return true;
        }
    }
    return false;
}

// Starts and stops a session with the diagnostics switch as given; false
// when this process cannot run one.
bool run_session(int diagnostics)
{
    ERR_set_printing(0);
    const int saved = ERR_diagnostics_switch(diagnostics);
    GM_session_start_options options;
    const bool ran = GM_session_start(&options) == 0;
    if (ran) GM_session_stop();
    ERR_diagnostics_switch(saved);
    return ran;
}

TEST(PrintersOfModuleStarts, DiagnosticsOffRegistersOnlyTheLoopType)
{
    if (FRU__started() || any_registered()) GTEST_SKIP() << "printers or a session from another test";
    ASSERT_TRUE(run_session(0));
    for (const module_printers& m : gated) {
        for (const char* escape : m.escapes) {
            EXPECT_EQ(UTL_printf_escape_position(escape) >= 0, always_registered(escape))
                << m.start_routine << " " << escape;
        }
    }
}

TEST(PrintersOfModuleStarts, DiagnosticsOnRegistersEachModulesPrintersInOrder)
{
    if (FRU__started()) GTEST_SKIP() << "another suite's session runs in this process";
    ASSERT_TRUE(run_session(1));
    for (const module_printers& m : gated) {
        int previous = -1;
        for (const char* escape : m.escapes) {
            const int position = UTL_printf_escape_position(escape);
            EXPECT_GT(position, previous) << m.start_routine << " registers " << escape << " in its order";
            previous = position;
        }
    }

    const int count = UTL_printf_escape_count();
    ERR_record before;
    ERR_last_error(&before);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(run_session(1));
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(UTL_printf_escape_count(), count) << "a second session registers nothing new";
    EXPECT_EQ(said.find("Duplicate escape"), std::string::npos) << said;
    ERR_record after;
    ERR_last_error(&after);
    EXPECT_EQ(after.total_errors, before.total_errors) << "and reports nothing: " << after.routine;
}

}  // namespace
