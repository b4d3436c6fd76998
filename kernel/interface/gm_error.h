// The application interface's error codes, `GM_ERROR_code_t`, and their
// severities.
//
// Every `GM_` function returns 0 or one of these codes. Codes below 5000 are
// the older interface's failure numbers for the same condition (ki.h), codes
// 5000 to 5121 belong to this interface alone, and 9999 is
// `GM_ERROR_invalid_object`.
//
// A code's token, its printed name, is "GM_ERROR_" and a word. The codes of
// GM_ERROR_OWN_TOKEN_TABLE carry a word of their own; some of them rename an
// older condition (22 is the older `KI_not_a_tag`). Every other code takes
// the older name of its number with "GM_ERROR_" in place of "KI_" (565
// `KI_bad_key` is "GM_ERROR_bad_key"). `GMU_error_code_name` (gmu.h) applies
// the rule.
//
// Each code the system names is a constant below, listed once in one of the
// two tables: GM_ERROR_OWN_TOKEN_TABLE for the codes with a word of their
// own, GM_ERROR_OLDER_NAME_TABLE for the codes whose name follows from the
// older one. A row of the second table is checked at compile time against
// the older constant of the same word and number, so its constant's name is
// always its token.
#pragma once

#include "kernel/interface/ki.h"

using GM_ERROR_code_t = int;

using GM_ERROR_severity_t = int;
inline constexpr GM_ERROR_severity_t GM_ERROR_none = 0;
inline constexpr GM_ERROR_severity_t GM_ERROR_mild = 1;
inline constexpr GM_ERROR_severity_t GM_ERROR_serious = 2;
inline constexpr GM_ERROR_severity_t GM_ERROR_fatal = 3;

// X(code, word) for the 135 codes whose token is "GM_ERROR_" and a word of
// their own, in ascending code order.
#define GM_ERROR_OWN_TOKEN_TABLE(X) \
  X(  22, not_an_entity) \
  X(  55, impossible_spin) \
  X( 357, wrong_entity_in_array) \
  X( 506, existing_attdef) \
  X( 507, R1_R2_mismatch) \
  X( 511, duplicate_array_item) \
  X( 512, not_in_group) \
  X( 513, wrong_class_for_group) \
  X( 519, array_too_short) \
  X( 520, already_in_group) \
  X(1014, no_closest_approach) \
  X(1089, applio_not_registered) \
  X(5000, not_implemented) \
  X(5001, not_in_GM) \
  X(5002, unknown_class) \
  X(5003, frustrum_failure) \
  X(5004, recursion_depth) \
  X(5005, not_a_part) \
  X(5006, bad_mark) \
  X(5007, mark_ki_started) \
  X(5008, mark_not_started) \
  X(5009, num_derivs_not_equal) \
  X(5010, memory_not_empty) \
  X(5011, no_last_error) \
  X(5012, zero_bytes_required) \
  X(5013, bad_field_number) \
  X(5014, field_of_wrong_type) \
  X(5015, invalid_group_class) \
  X(5016, unhandleable_condition) \
  X(5017, wrong_group_class) \
  X(5018, eval_failure) \
  X(5019, not_a_unit_vector) \
  X(5020, existing_attrib) \
  X(5021, solid_region) \
  X(5022, o_t_version_unknown) \
  X(5023, mark_gm_started) \
  X(5024, vectors_are_parallel) \
  X(5025, sum_of_offsets_eq_0) \
  X(5026, distance_too_small) \
  X(5027, vectors_not_orthogonal) \
  X(5028, zero_interval) \
  X(5029, periodic_open) \
  X(5030, periodic_not_smooth) \
  X(5031, cant_get_point) \
  X(5032, cant_get_curve) \
  X(5033, edge_didnt_vanish) \
  X(5034, face_face_check_fails) \
  X(5035, face_check_fails) \
  X(5036, not_a_hand) \
  X(5037, bad_interval) \
  X(5038, bad_uvbox) \
  X(5039, cannot_make_current) \
  X(5040, bb_not_empty) \
  X(5041, bad_class) \
  X(5042, bad_class_combn) \
  X(5043, o_t_version_incorrect) \
  X(5044, bad_boolean_function) \
  X(5045, bad_boolean_region) \
  X(5046, distancing_failed) \
  X(5047, no_overlap) \
  X(5048, rollback_not_started) \
  X(5049, rollback_started) \
  X(5050, cant_get_surf) \
  X(5051, bad_section_fence) \
  X(5052, bad_boolean_fence) \
  X(5053, cant_get_side_curve) \
  X(5054, cant_get_side_surf) \
  X(5055, sewing_failed) \
  X(5056, duplicate_parts) \
  X(5057, deltas_not_available) \
  X(5058, not_at_pmark) \
  X(5059, bad_boolean_match) \
  X(5060, invalid_match_region) \
  X(5061, check_error) \
  X(5062, check_failure) \
  X(5063, no_approx_data) \
  X(5064, not_general) \
  X(5065, cant_merge_regions) \
  X(5066, not_a_bb) \
  X(5067, bad_bb_status) \
  X(5068, unsupported_operation) \
  X(5069, bad_end_condition) \
  X(5070, bad_boolean_select) \
  X(5071, bad_thread) \
  X(5072, no_intersect) \
  X(5073, obsolete_function) \
  X(5074, reverse_edge_failed) \
  X(5075, orientation_failed) \
  X(5076, bad_edge) \
  X(5077, curve_nmnl_off) \
  X(5078, bad_pattern_check) \
  X(5079, bad_pattern_status) \
  X(5080, bad_pattern_result) \
  X(5081, wrong_version_delta) \
  X(5082, edge_not_open) \
  X(5083, edge_not_manifold) \
  X(5084, vertex_not_manifold) \
  X(5085, no_common_vertex) \
  X(5086, fin_not_at_vertex) \
  X(5087, bad_fin) \
  X(5088, not_laminar_side) \
  X(5089, wireframe_edge) \
  X(5090, different_shells) \
  X(5091, face_contains_loop) \
  X(5092, only_one_loop) \
  X(5093, invalid_face) \
  X(5094, fins_not_distinct) \
  X(5095, bad_check_topol) \
  X(5096, bad_check_su_X) \
  X(5097, bad_change_topol) \
  X(5098, bad_local_status) \
  X(5099, bad_topol_track) \
  X(5100, fin_not_in_loop) \
  X(5101, too_many_edges) \
  X(5102, loop_not_isolated) \
  X(5103, loops_not_same_face) \
  X(5104, bad_boolean_report) \
  X(5105, bad_boolean_result) \
  X(5106, bad_section_report) \
  X(5107, bad_section_result) \
  X(5108, edge_is_wire) \
  X(5109, bad_boolean_check_fa) \
  X(5110, bad_section_check_fa) \
  X(5111, inconsistent_offset) \
  X(5112, inconsistent_thicken) \
  X(5113, bad_twist_law) \
  X(5114, bad_scale_law) \
  X(5115, bad_profile_matching) \
  X(5116, bad_end_conditions) \
  X(5117, loft_failed) \
  X(5118, sweep_failed) \
  X(5119, different_loops) \
  X(5120, edge_is_ring) \
  X(5121, loops_not_distinct) \
  X(9999, invalid_object)

// X(code, word) for the named codes whose token is the older name of the
// same number with "GM_ERROR_" in place of "KI_", in ascending code order.
// The word must be that of `KI_`word, which must have the same number.
#define GM_ERROR_OLDER_NAME_TABLE(X) \
  X(  10, wrong_entity) \
  X(  11, bad_name) \
  X(  19, not_found) \
  X(  20, not_connected) \
  X(  28, has_parent) \
  X(  29, bad_index) \
  X(  33, lt_3_sides) \
  X(  39, bad_value) \
  X(  42, bulletinb_is_off) \
  X(  58, key_not_found) \
  X(  63, receive_failed) \
  X(  68, still_referenced) \
  X( 350, bad_request_code) \
  X( 503, cyclic_assy) \
  X( 530, key_in_use) \
  X( 533, size_mismatch) \
  X( 555, attr_defn_mismatch) \
  X( 557, cant_find_file) \
  X( 561, bad_filename) \
  X( 565, bad_key) \
  X( 566, journal_not_open) \
  X( 570, bad_state_combn) \
  X( 900, system_error) \
  X( 901, memory_full) \
  X( 902, nitems_lt_0) \
  X( 905, part_not_isolated) \
  X( 906, null_arg_address) \
  X( 908, not_a_logical) \
  X( 913, keyed_part_mismatch) \
  X( 916, bad_shared_entity) \
  X( 917, bad_shared_dep) \
  X( 922, corrupt_file) \
  X( 923, wrong_version) \
  X( 928, cant_open_file) \
  X( 931, modeller_not_started) \
  X( 936, usfd_mismatch) \
  X( 937, wrong_format) \
  X( 945, aborted) \
  X( 947, run_time_error) \
  X( 948, fatal_error) \
  X( 949, no_user_fields) \
  X( 963, bad_component) \
  X( 967, abort_from_go) \
  X( 970, schema_access_error) \
  X( 971, schema_corrupt) \
  X( 973, file_access_error) \
  X( 990, illegal_owner) \
  X( 995, withdrawn_surface) \
  X( 999, invalid_geometry) \
  X(1009, bad_entity_event_comb) \
  X(1043, bad_tolerance) \
  X(1046, FG_receive_failure) \
  X(1049, tag_limit_exceeded) \
  X(1052, disc_full) \
  X(1065, fru_error) \
  X(1071, general_body) \
  X(1082, file_read_corruption) \
  X(1085, fru_missing) \
  X(1086, not_in_same_partition) \
  X(1091, bad_field_conversion)

#define GM_ERROR_CONSTANT(code, word) inline constexpr GM_ERROR_code_t GM_ERROR_##word = code;
GM_ERROR_OWN_TOKEN_TABLE(GM_ERROR_CONSTANT)
GM_ERROR_OLDER_NAME_TABLE(GM_ERROR_CONSTANT)
#undef GM_ERROR_CONSTANT

#define GM_ERROR_SAME_AS_OLDER(code, word) \
  static_assert(GM_ERROR_##word == KI_##word, "GM_ERROR_" #word " must keep the number of KI_" #word);
GM_ERROR_OLDER_NAME_TABLE(GM_ERROR_SAME_AS_OLDER)
#undef GM_ERROR_SAME_AS_OLDER

// The error record handed to the application (`GM_ERROR_ask_last`, the
// application's error handler). 116 bytes; nothing in it is a pointer, so it
// is the same on every target.
struct GM_ERROR_sf {
    char function[32];          // the interface function that failed
    GM_ERROR_code_t code;
    char code_token[32];        // the code's token (`GMU_error_code_name`), cut to 31 characters
    GM_ERROR_severity_t severity;
    int argument_number;        // 1-based argument at fault; 0 when none
    char argument_name[32];     // its plain name; empty when none
    int argument_index;         // entry of an array argument; -1 or 0 when none
    int entity;                 // tag of the entity at fault; 0 when none
};
static_assert(sizeof(GM_ERROR_sf) == 116, "the error record is 116 bytes");

// The application's error handler: called with the record of each error an
// interface call returns. It may return, or leave by throwing.
using GM_ERROR_handler_t = void (*)(GM_ERROR_sf* error);
