// The older interface's failure codes, `ki_ifail`.
//
// Every routine of the older interface (`STAMOD`, `STOMOD` and the KI_
// layer) ends with one of these codes: 0 when it succeeded, otherwise the
// number of the condition that stopped it. The codes run from 0 to 1091; 315
// of them name a condition and carry a plain message, the others are unused.
// Application-interface error codes below 5000 are these same numbers for the
// same conditions (gm_error.h).
//
// KI_IFAIL_TABLE is the only list of the named codes: each row gives the
// code, its name and its message. The constants below and the name and
// message tables behind `KIU_ifail_name` and `KIU_ifail_message` (kiu.h) are
// generated from it, so a code, its name and its message cannot drift apart.
// Rows are in ascending code order. The messages are the modeller's own
// texts, byte for byte: some start with a capital, and those of 510 and 1004
// end with a blank.
#pragma once

// X(code, name, message) for every named failure code.
#define KI_IFAIL_TABLE(X) \
  X(   0, KI_no_errors,               "Operation was successful") \
  X(   1, KI_bad_angle,               "angle out of range") \
  X(   2, KI_buffer_overflow,         "array too small to hold results") \
  X(   3, KI_radii_both_0,            "both radii are zero") \
  X(   4, KI_cone_too_sharp,          "cone cannot be distinguished from a cylinder") \
  X(   7, KI_has_no_name,             "entity has no name") \
  X(   8, KI_has_no_owner,            "entity has no owner so cannot be named") \
  X(  10, KI_wrong_entity,            "entity is not of type expected") \
  X(  11, KI_bad_name,                "name is invalid") \
  X(  12, KI_bad_type_combn,          "invalid combination of types") \
  X(  13, KI_not_unique,              "not unique") \
  X(  14, KI_distance_lt_0,           "distance is negative") \
  X(  15, KI_distance_le_0,           "distance is zero or negative") \
  X(  16, KI_radius_le_0,             "radius is zero or negative") \
  X(  18, KI_radius_lt_0,             "radius is negative") \
  X(  19, KI_not_found,               "specified entity not found") \
  X(  20, KI_not_connected,           "no such connection") \
  X(  22, KI_not_a_tag,               "tag is invalid or dead") \
  X(  25, KI_null_axis,               "axis vector has zero length") \
  X(  27, KI_cant_open_jrnl,          "journal file could not be opened") \
  X(  28, KI_has_parent,              "entity already has a parent") \
  X(  29, KI_bad_index,               "invalid index") \
  X(  30, KI_bad_type,                "invalid type") \
  X(  31, KI_null_direction,          "direction vector has zero length") \
  X(  32, KI_rot_angle_eq_0,          "zero angle rotation asked for") \
  X(  33, KI_lt_3_sides,              "number of sides is less than 3") \
  X(  34, KI_is_attached,             "geometric entity is attached to topology") \
  X(  35, KI_dont_intersect,          "no intersection") \
  X(  36, KI_majaxi_not_perpn,        "major axis and axis not perpendicular") \
  X(  37, KI_wrong_transf,            "transformation is unsuitable for operation") \
  X(  38, KI_bad_selection_code,      "invalid selection code") \
  X(  39, KI_bad_value,               "value is not as expected") \
  X(  40, KI_sc_factor_le_0,          "scale must be greater than zero") \
  X(  41, KI_su_are_coincident,       "coincident surfaces") \
  X(  42, KI_bulletinb_is_off,        "bulletin board is not active") \
  X(  48, KI_none_mergeable,          "no mergeable entities") \
  X(  50, KI_cant_do_tweak,           "tweak cannot be performed") \
  X(  51, KI_inconsistent_geom,       "geometry is inconsistent with neighbours") \
  X(  54, KI_not_on_face,             "not within resolution distance of face") \
  X(  55, KI_impossible_swing,        "cannot determine swung geometry") \
  X(  57, KI_impossible_sweep,        "cannot determine swept geometry") \
  X(  58, KI_key_not_found,           "key not found") \
  X(  59, KI_not_in_same_part,        "entities do not all belong to the same part") \
  X(  61, KI_no_geometry,             "no geometry attached") \
  X(  62, KI_geom_topol_mismatch,     "geometry/topology mismatch") \
  X(  63, KI_receive_failed,          "receive failed") \
  X(  64, KI_geom_not_needed,         "topological entity already owns geometry") \
  X(  67, KI_not_on_curve,            "not within resolution distance of curve") \
  X(  68, KI_still_referenced,        "argument is still referenced") \
  X(  73, KI_fragment,                "operation would cause sheet to break apart") \
  X(  77, KI_cant_find_su,            "unable to find a surface") \
  X(  79, KI_empty_list,              "empty list not valid for this operation") \
  X(  80, KI_not_a_list,              "a list was not provided when one was required") \
  X(  82, KI_mass_eq_0,               "bodies have zero total mass") \
  X(  85, KI_density_le_0,            "a body has zero or negative density") \
  X(  87, KI_dont_make_solid,         "unable to make solid from faces") \
  X(  96, KI_missing_geom,            "a topological entity lacks geometry") \
  X(  99, KI_attr_not_found,          "attribute of required type not found") \
  X( 101, KI_not_solid,               "a body is not solid") \
  X( 103, KI_corrupt_body,            "model datastructure is corrupt") \
  X( 105, KI_bad_geom_topol,          "geometry inconsistent with topology") \
  X( 106, KI_negative_body,           "body is inside out") \
  X( 109, KI_bad_char_string,         "invalid character string") \
  X( 110, KI_bad_spec_code,           "spec code is out of range") \
  X( 111, KI_weight_le_0,             "weights are not all strictly positive") \
  X( 116, KI_illegal_degeneracy,      "illegal degeneracy") \
  X( 120, KI_bad_parameter,           "parameter out of range") \
  X( 129, KI_discontinuous_surface,   "adjacent patches do not meet") \
  X( 131, KI_discontinuous_curve,     "adjacent curve segments do not meet") \
  X( 132, KI_order_lt_2,              "order is less than 2") \
  X( 135, KI_bad_dimension,           "invalid dimension") \
  X( 141, KI_su_self_intersect,       "would produce a self_intersecting surface") \
  X( 157, KI_cant_do_intersect,       "unable to perform requested intersection") \
  X( 330, KI_cant_fix_blends,         "could not fix blends in body") \
  X( 334, KI_bad_blend_bound,         "illegal blend boundary") \
  X( 335, KI_not_blended,             "no blend on edge") \
  X( 336, KI_blend_didnt_check,       "blend fixed but failed checker") \
  X( 350, KI_bad_request_code,        "invalid request code") \
  X( 357, KI_wrong_entity_in_list,    "entity of wrong type in list") \
  X( 359, KI_not_same_length,         "lists should be the same length but are not") \
  X( 360, KI_bad_view_mx,             "invalid view matrix") \
  X( 361, KI_bad_pixel_map,           "mapping from model to pixel-space is invalid") \
  X( 364, KI_bad_light_source,        "invalid light-source definition") \
  X( 367, KI_eye_in_box,              "eye-point may not be inside box of entity") \
  X( 503, KI_cyclic_assy,             "operation would cause cyclic reference") \
  X( 504, KI_anon_sub_part,           "instance of anonymous sub-part of stored part") \
  X( 505, KI_different_types,         "entities in list are not all of same type") \
  X( 506, KI_existing_attr_type,      "attribute type already defined") \
  X( 507, KI_majrad_minrad_mismatch,  "incompatible values for major and minor radii") \
  X( 508, KI_radius_sum_le_0,         "majrad < zero and majrad + minrad <= zero") \
  X( 509, KI_wrong_list_type,         "list is not of the expected type") \
  X( 510, KI_bad_tag_in_list,         "list contains dead or invalid tag ") \
  X( 511, KI_duplicate_list_item,     "list contains duplicate item") \
  X( 512, KI_not_in_feat,             "entity not found in feature") \
  X( 513, KI_wrong_type_for_feat,     "entity type is inconsistent with feature type") \
  X( 519, KI_list_too_short,          "not enough items in list") \
  X( 520, KI_already_in_feat,         "entity is already in feature") \
  X( 522, KI_attr_mismatch,           "attribute properties inconsistent with defn") \
  X( 523, KI_list_wrong_length,       "list not of expected length or is too long") \
  X( 524, KI_part_not_keyed,          "part is not keyed and cannot be unloaded") \
  X( 525, KI_cant_heal_wound,         "cannot heal wound - impossible geometry") \
  X( 528, KI_already_loaded,          "part with key already loaded") \
  X( 529, KI_already_saved,           "part is already stored in archive") \
  X( 530, KI_key_in_use,              "key already used in archive") \
  X( 531, KI_closed_faces,            "cannot make solid from closed set of faces") \
  X( 532, KI_at_singularity,          "coords at singularity of surface") \
  X( 533, KI_size_mismatch,           "archived part has different size settings") \
  X( 540, KI_duplicate_tools,         "duplication in list of tool bodies") \
  X( 541, KI_instanced_tools,         "instanced tool bodies") \
  X( 542, KI_mixed_sheets_solids,     "mixture of sheet and solid tool bodies") \
  X( 543, KI_cant_unite_solid_sheet,  "cannot unite solid with sheet") \
  X( 545, KI_same_tool_and_target,    "target body cannot also be a tool body") \
  X( 546, KI_invalid_bodies,          "boolean failure or invalid bodies") \
  X( 547, KI_non_manifold,            "non-manifold body or boundary") \
  X( 549, KI_t_sheet,                 "T-sheet") \
  X( 553, KI_wrong_sub_type,          "sub-type of entity is unsuitable") \
  X( 555, KI_attr_defn_mismatch,      "archived attribute defns don't match current") \
  X( 557, KI_cant_find_file,          "cannot find file") \
  X( 558, KI_get_snapshot_failed,     "failed to restore snapshot") \
  X( 560, KI_transmit_failed,         "transmit failed") \
  X( 561, KI_bad_filename,            "character string is not a valid file name") \
  X( 562, KI_save_snapshot_failed,    "failed to save snapshot") \
  X( 565, KI_bad_key,                 "key has invalid syntax") \
  X( 566, KI_journal_not_open,        "journal file not open") \
  X( 570, KI_bad_state_combn,         "new state is incompatible with original state") \
  X( 850, KI_rollmark_failed,         "failed to set rollmark") \
  X( 854, KI_no_rollmark,             "no previous roll-mark exists") \
  X( 855, KI_roll_is_off,             "logging for roll-back is disabled") \
  X( 856, KI_roll_forward_fail,       "roll forward failure") \
  X( 860, KI_impossible_taper,        "taper cannot be performed") \
  X( 900, KI_system_error,            "modeller error: please report fault") \
  X( 901, KI_memory_full,             "modeller has run out of virtual memory") \
  X( 902, KI_nitems_lt_0,             "number of items is negative") \
  X( 903, KI_nitems_le_0,             "number of items is zero or negative") \
  X( 904, KI_modified_sub_part,       "part has modified sub-part") \
  X( 905, KI_part_not_isolated,       "part not isolated") \
  X( 906, KI_null_arg_address,        "argument address given as zero") \
  X( 907, KI_bad_option_data,         "option data not valid for relevant option") \
  X( 908, KI_not_a_logical,           "value is not KI_true (1) or KI_false (0)") \
  X( 909, KI_bad_box,                 "box is too small or too large") \
  X( 911, KI_bad_position,            "position lies outside modeller resolution") \
  X( 912, KI_empty_assy,              "assembly instances no bodies") \
  X( 913, KI_keyed_part_mismatch,     "archived part not same type as part in memory") \
  X( 914, KI_unsuitable_entity,       "entity unsuitable for requested operation") \
  X( 915, KI_not_on_surface,          "not within resolution distance of surface") \
  X( 916, KI_bad_shared_entity,       "entity would become illegally shared") \
  X( 917, KI_bad_shared_dep,          "dependent of entity would be illegally shared") \
  X( 919, KI_attr_type_not_defined,   "attribute type not defined") \
  X( 920, KI_bad_blend_param,         "blend parameter out of range") \
  X( 921, KI_bad_sharing,             "sharing prohibits operation") \
  X( 922, KI_corrupt_file,            "invalid file contents") \
  X( 923, KI_wrong_version,           "file is incompatible with this version") \
  X( 924, KI_not_at_rollmark,         "state of model changed since last roll-mark") \
  X( 925, KI_radius_eq_0,             "radius is zero or very near to zero") \
  X( 926, KI_radius_too_large,        "radius is too large for modeller resolution") \
  X( 927, KI_distance_too_large,      "distance too large for modeller resolution") \
  X( 928, KI_cant_open_file,          "failed to open file") \
  X( 929, KI_at_terminator,           "coords at terminator of curve") \
  X( 930, KI_bad_precision,           "precision does not lie within allowed range") \
  X( 931, KI_modeller_not_started,    "STAMOD must be first call to KI") \
  X( 932, KI_modeller_not_stopped,    "calling STAMOD twice without calling STOMOD") \
  X( 933, KI_bad_user_field_size,     "specified user-field size not in range 0 - 16") \
  X( 934, KI_recursive_call,          "calling KI before the previous call completes") \
  X( 935, KI_bad_hull,                "Bezier hull is too complicated") \
  X( 936, KI_usfd_mismatch,           "file has wrong user-field size") \
  X( 937, KI_wrong_format,            "trying to open file in wrong format") \
  X( 938, KI_wire_body,               "wire or acorn body is unsuitable for this operation") \
  X( 939, KI_not_sheet,               "body is not a sheet") \
  X( 940, KI_bad_wire,                "invalid wire would result") \
  X( 941, KI_bad_end_points,          "curve not defined between end points") \
  X( 942, KI_crossing_edge,           "curve crosses edge") \
  X( 943, KI_crossing_vertex,         "curve crosses vertex") \
  X( 944, KI_bad_vertex,              "too many edges at vertex") \
  X( 945, KI_aborted,                 "operation aborted following an interrupt") \
  X( 946, KI_not_interrupted,         "kernel has not been interrupted") \
  X( 947, KI_run_time_error,          "non fatal run-time error") \
  X( 948, KI_fatal_error,             "irrecoverable run-time error") \
  X( 949, KI_no_user_fields,          "user fields are not in use") \
  X( 950, KI_wrong_surface,           "wrong type of surface for operation") \
  X( 951, KI_opposed_sheets,          "attempt to unite opposed sheets") \
  X( 952, KI_coplanar,                "directions are coplanar") \
  X( 956, KI_bad_accuracy,            "accuracy out of range") \
  X( 957, KI_coincident,              "start and end coincide but curve not closed") \
  X( 958, KI_atol_too_small,          "invalid angular control set") \
  X( 959, KI_ctol_too_small,          "invalid chordal control set") \
  X( 960, KI_stol_too_small,          "invalid step length control set") \
  X( 961, KI_wrong_direction,         "start and end in wrong order") \
  X( 962, KI_non_orth_matrix,         "non-orthogonal matrix") \
  X( 963, KI_bad_component,           "array positions 12 13 14 must be zero") \
  X( 964, KI_bad_rollfile_size,       "size for rollback file too large or too small") \
  X( 965, KI_cant_be_aborted,         "roll-operations cannot be aborted") \
  X( 966, KI_hulls_intersect,         "invalid intersection between convex hulls") \
  X( 967, KI_abort_from_go,           "a GO routine returned status-code <abort>") \
  X( 969, KI_all_faces_in_body,       "not valid for all faces in the body") \
  X( 970, KI_schema_access_error,     "open/close/read/write error for schema file") \
  X( 971, KI_schema_corrupt,          "contents of schema file not as expected") \
  X( 972, KI_cant_intsc_solid_sheet,  "cannot intersect solid target with sheet tool") \
  X( 973, KI_file_access_error,       "unexpected file-access error from Frustrum") \
  X( 974, KI_bad_file_format,         "invalid value given for file format") \
  X( 975, KI_bad_file_guise,          "invalid value given for file guise") \
  X( 976, KI_bad_rolling_ball,        "rolling ball blend is not allowed on edge") \
  X( 977, KI_coincident_points,       "Coincident control or spline points") \
  X( 978, KI_bad_knots,               "Invalid knot-vector") \
  X( 979, KI_bad_derivative,          "derivative vector too big") \
  X( 980, KI_wrong_number_knots,      "Knot vector is too long or too short") \
  X( 981, KI_wrong_number_derivs,     "Too many or too few derivatives supplied") \
  X( 982, KI_incompatible_props,      "Combination of properties is impossible or ambiguous") \
  X( 983, KI_repeated_knots,          "Repeated knots in knot vector invalid in this context") \
  X( 984, KI_curves_dont_meet,        "Curves are not sequent") \
  X( 985, KI_insufficient_curves,     "Too many or too few curves") \
  X( 986, KI_bad_curves,              "Curves invalid for this operation") \
  X( 987, KI_bad_order,               "Invalid order for operation") \
  X( 988, KI_insufficient_points,     "Insufficient control or spline points") \
  X( 989, KI_bad_parametric_prop,     "Bad parametric property code") \
  X( 990, KI_illegal_owner,           "Specified owner is inappropriate or invalid") \
  X( 991, KI_unchecked_entity,        "Entity unchecked and may be invalid for this operation") \
  X( 992, KI_incompatible_curves,     "Curves not compatible for this operation") \
  X( 993, KI_cant_make_bspline,       "Failure to represent entity in B-spline form") \
  X( 994, KI_cu_are_coincident,       "Coincident curves") \
  X( 995, KI_withdrawn_surface,       "Part contains a withdrawn blend surface") \
  X( 996, KI_face_not_planar,         "Can only find cofg/inertia for planar faces") \
  X( 997, KI_request_not_supported,   "Requested mass properties not implemented") \
  X( 998, KI_contradictory_request,   "Contradictory or unknown requests") \
  X( 999, KI_invalid_geometry,        "Geometry fails to pass checks") \
  X(1000, KI_file_already_exists,     "Can't create file of same name as existing one") \
  X(1001, KI_too_many_control_pts,    "parametric entity has too many control points") \
  X(1002, KI_bad_string,              "string is invalid") \
  X(1003, KI_mend_attempt_failure,    "mending attempt has failed") \
  X(1004, KI_bad_tag_in_list_tree,    "list tree contains dead or invalid tag ") \
  X(1005, KI_bad_list_tree,           "lists do not form a valid tree") \
  X(1006, KI_cyclic_list_reference,   "lists refer to each other cyclically") \
  X(1007, KI_empty_list_in_tree,      "empty list found in list tree") \
  X(1008, KI_cant_make_trimmed_sf,    "failed to make trimmed surface") \
  X(1009, KI_bad_entity_event_comb,   "Bad combination of entity/event") \
  X(1010, KI_too_many_derivatives,    "Too many derivatives requested") \
  X(1011, KI_bad_deriv_vertices,      "bad vertex list for derivative curve") \
  X(1012, KI_bad_degen_vertices,      "bad vertex list for degenerate curve") \
  X(1013, KI_not_on_edge,             "not within resolution distance of edge") \
  X(1014, KI_closest_approach_failed, "failed to find closest approach") \
  X(1015, KI_cant_do_clash,           "clash failure or invalid bodies") \
  X(1016, KI_targ_faces_many_bodies,  "target faces in list are from more than one body") \
  X(1017, KI_tool_faces_many_bodies,  "tool faces in list are from more than one body") \
  X(1018, KI_cant_do_imprint,         "imprint failure") \
  X(1019, KI_topol_not_from_body,     "topology is not from expected body") \
  X(1020, KI_inconsistent_facesets,   "failure to identify facesets") \
  X(1021, KI_FG_evaluator_not_found,  "foreign geometry evaluator does not exist") \
  X(1022, KI_FG_data_alloc_error,     "foreign geometry evaluator space allocation fault") \
  X(1023, KI_FG_data_not_found,       "could not access foreign geometry data") \
  X(1024, KI_FG_evaluator_error,      "foreign geometry evaluator failure") \
  X(1025, KI_FG_modelling_error,      "cannot model with instance of foreign geometry") \
  X(1026, KI_solid_body,              "solid body is unsuitable for this operation") \
  X(1027, KI_different_bodies,        "vertices on different bodies") \
  X(1028, KI_wrong_number_edges,      "only 2 edges at vertex permissible") \
  X(1029, KI_cant_blend_vertex,       "could not blend vertices as requested") \
  X(1030, KI_blends_overlap,          "blends would overlap with each other") \
  X(1031, KI_edges_intersect,         "edges would intersect") \
  X(1032, KI_not_in_same_body,        "entities do not all belong to the same body") \
  X(1033, KI_unsuitable_topology,     "topology is unsuitable") \
  X(1034, KI_cu_self_intersect,       "curve self-intersects") \
  X(1035, KI_linear_multi_seg,        "linear B-spline with >1 seg not allowed") \
  X(1036, KI_no_eds_from_target,      "no knitting pattern edges from target") \
  X(1037, KI_cant_offset,             "underlying surface cannot be offset") \
  X(1038, KI_FG_real_data_error,      "foreign geometry real data error") \
  X(1039, KI_FG_integer_data_error,   "foreign geometry integer data error") \
  X(1040, KI_partial_coi_found,       "failure due to detection of a partial coincidence") \
  X(1041, KI_bodies_dont_knit,        "bodies have no coincident edges") \
  X(1042, KI_pattern_invalid,         "pattern would produce invalid body") \
  X(1043, KI_bad_tolerance,           "tolerance unsuitable for entity") \
  X(1044, KI_cant_extract_geom,       "failure to extract necessary geometry to make body") \
  X(1045, KI_bad_basis_surf,          "SP-curve not defined on supplied basis surface") \
  X(1046, KI_FG_receive_failure,      "Archived part contains foreign geometry which fails to receive") \
  X(1047, KI_FG_snapshot_failure,     "Snapshot contains foreign geometry which fails re-initialisation") \
  X(1048, KI_cant_create_pattern,     "Failed to create knitting pattern") \
  X(1049, KI_tag_limit_exceeded,      "Tag limit would be exceeded") \
  X(1050, KI_tag_limit_out_of_range,  "Invalid tag limit") \
  X(1051, KI_cant_find_extreme,       "Failed to find extreme point") \
  X(1052, KI_disc_full,               "Disc is full") \
  X(1053, KI_cant_find_derivs,        "Failure to evaluate derivatives") \
  X(1054, KI_too_many_targets,        "More than one target body provided") \
  X(1055, KI_duplicate_targets,       "duplication in list of target bodies") \
  X(1056, KI_curve_already_trimmed,   "Trying to trim a trimmed curve") \
  X(1057, KI_curve_too_short,         "Trimmed curve is shorter than tolerance") \
  X(1058, KI_boolean_failure,         "Inconsistent arguments, or internal error") \
  X(1059, KI_duplicate_item,          "Duplicate item given") \
  X(1060, KI_failed_to_trim,          "failed to trim sheet") \
  X(1061, KI_unsuitable_loop,         "loop is unsuitable type") \
  X(1062, KI_failed_to_replace,       "failed to replace surface of sheet") \
  X(1063, KI_failed_to_create_sp,     "failed to create sp_curve") \
  X(1064, KI_tolerances_too_tight,    "couldn't meet tolerances on curve") \
  X(1065, KI_fru_error,               "Frustrum error") \
  X(1067, KI_partial_no_intersect,    "Partial boolean does not intersect") \
  X(1068, KI_none_shared,             "No shareable entities") \
  X(1069, KI_cant_hollow,             "Failed to hollow body") \
  X(1070, KI_not_in_same_shell,       "faces must come from same shell") \
  X(1071, KI_general_body,            "function not supported for general bodies") \
  X(1072, KI_bad_thickness,           "thickness is zero") \
  X(1073, KI_non_smooth_edge,         "normals discontinuous across edge") \
  X(1074, KI_degenerate_vertex,       "degenerate vertex not allowed") \
  X(1075, KI_cant_thicken,            "failed to thicken sheet") \
  X(1076, KI_crossing_face,           "curve crosses face") \
  X(1077, KI_not_in_region,           "not inside region") \
  X(1078, KI_empty_body,              "empty general body") \
  X(1079, KI_sheet_untrimmed,         "trim curves didn't remove any part of sheet") \
  X(1080, KI_fxf_blend_failed,        "failed to create face face blend") \
  X(1081, KI_fxf_blend_bad_token,     "failed to create face face blend") \
  X(1082, KI_file_read_corruption,    "corrupt data read, perhaps an NFS problem") \
  X(1083, KI_trim_loop_degenerate,    "Trimming loop degenerates at given tolerance") \
  X(1084, KI_solid_has_void,          "solid body contains void") \
  X(1085, KI_fru_missing,             "Frustrum function not registered") \
  X(1086, KI_not_in_same_partition,   "Entities are not all in the same partition") \
  X(1087, KI_instanced_body,          "Body is instanced") \
  X(1088, KI_entity_not_new,          "An entity was not created since the last roll operation") \
  X(1089, KI_applio_not_registered,   "The transmit/receive i/o functions have not been registered") \
  X(1090, KI_more_than_one_part,      "More than one part in transmit file") \
  X(1091, KI_bad_field_conversion,    "Fieldsize incompatible between versions")

// One constant per named failure code, e.g. `KI_not_a_tag` (22).
#define KI_IFAIL_CONSTANT(code, name, message) inline constexpr int name = code;
// Expands each row into one constant: the row for 22 becomes inline constexpr int KI_not_a_tag =
// 22, and the message is dropped. Being inline, the constants can sit in a header included by many
// sources; being constexpr, they can serve as case labels. A repeated name stops the build, but a
// repeated code does not. The helper macro is undefined straight after use, while KI_IFAIL_TABLE
// stays defined so that other sources can expand the rows in their own way. Each row but the last
// needs its closing backslash, or the table ends early.
KI_IFAIL_TABLE(KI_IFAIL_CONSTANT)
#undef KI_IFAIL_CONSTANT
