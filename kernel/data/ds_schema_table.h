// The node-type catalogue: every node type of the kernel with its fields, in
// one table. Nothing else in the code lists node types or fields; the records
// of ds.h, the run-time descriptors of ds_tables.cpp, the default fillers and
// the class bits are all expanded from these two macro families.
//
// DS_NODE_TYPES(X) lists every type once:
//     X(code, NAME, "description", transmittable, family)
//   family is the type's place in the class bits: CURVE and SURFACE (the
//   members of CURVE_cl and SURFACE_cl), GEOMETRY (POINT and TRANSFORM),
//   PART (ASSEMBLY and BODY), TOPOLOGY (the other codes 10 to 19), OTHER.
//
// DS_FIELDS_<NAME>(VAL, PTR, CLS) lists the fields of one type, in order:
//     VAL(member, "name", letter, count, transmitted, default)  a value field
//     PTR(member, "name", count, transmitted, TARGET)            pointer to one node type
//     CLS(member, "name", count, transmitted, TARGET_cl)         pointer to a node class
//   count is ONE (a single value), ARR(n) (a fixed array of n values) or VAR
//   (the variable part, always the last field). default is NO_DEFAULT (zero
//   bytes), NULL_DEFAULT (the null double in every double of the field),
//   CHAR_DEFAULT(c) or INT_DEFAULT(n). The member is the field's name, with
//   an underscore appended where the name is a C++ keyword ("new", "delete",
//   "class").
//
// Invariants: codes lie in 1 to 183 and are unique; there are 137 types and
// 1102 fields; a field name is unique within its type; a VAR field is the
// last of its type. ds_tables.cpp checks each of these at compile time.
#pragma once

// Expands X once per row, so a caller turns the catalogue into declarations, tables or checks by
// passing its own X; a row's NAME also picks its field list, as POINT pairs with DS_FIELDS_POINT,
// so a new row needs a matching field macro. Rows are grouped by subject, not sorted by code: 5
// precedes 3, so row position is not the code. Notes inside must be block comments, because lines
// are spliced first and a line comment would swallow every later row. The closing comment lets the
// last row keep its backslash. OBSOLETE_CPC and OBSOLETE_CPS are OTHER, despite opening with the
// curve and surface head fields.
#define DS_NODE_TYPES(X) \
  /* Null and workspace */ \
  X(  1, NULLP,                "Null", 1, OTHER) \
  X(  2, WORKSPACE,            "Workspace", 1, OTHER) \
  /* Root of the session */ \
  X(  5, UNIVERSE,             "Universe", 0, OTHER) \
  /* Partitions, partition marks and session marks */ \
  X(  3, PARTITION,            "Partition", 1, OTHER) \
  X(  4, PMARK,                "Pmark", 1, OTHER) \
  X(  9, MARK,                 "Mark", 0, OTHER) \
  X(170, PMARK_ARRAY,          "Pmark array", 0, OTHER) \
  X(169, PMARK_ARRAY_INTERNAL, "Pmark array internal", 0, OTHER) \
  X(168, CHAIN_HEAD,           "Chain head", 0, OTHER) \
  /* Tag table */ \
  X(  8, ROOT_TAG_TABLE,       "Root Tag Table", 0, OTHER) \
  X(  7, BRANCH_TAG_TABLE,     "Branch Tag Table", 0, OTHER) \
  X(  6, LEAF_TAG_TABLE,       "Leaf Tag Table", 0, OTHER) \
  /* World and keys */ \
  X(101, WORLD,                "World", 1, OTHER) \
  X(102, KEY,                  "Key", 1, OTHER) \
  /* Bulletin board */ \
  X(106, EVENT_FILTER,         "Event Filter", 0, OTHER) \
  X(107, BULLETIN_BOARD,       "Bulletin Board", 0, OTHER) \
  /* Session options */ \
  X(171, ROLL_DATA,            "Roll Data", 0, OTHER) \
  X(172, SESSION_DATA,         "Session Data", 0, OTHER) \
  /* Parts */ \
  X( 10, ASSEMBLY,             "Assembly", 1, PART) \
  X( 11, INSTANCE,             "Instance", 1, TOPOLOGY) \
  X( 12, BODY,                 "Body", 1, PART) \
  /* Topology */ \
  X( 13, SHELL,                "Shell", 1, TOPOLOGY) \
  X( 14, FACE,                 "Face", 1, TOPOLOGY) \
  X( 15, LOOP,                 "Loop", 1, TOPOLOGY) \
  X( 16, EDGE,                 "Edge", 1, TOPOLOGY) \
  X( 17, HALFEDGE,             "Halfedge", 1, TOPOLOGY) \
  X( 18, VERTEX,               "Vertex", 1, TOPOLOGY) \
  X( 19, REGION,               "Region", 1, TOPOLOGY) \
  /* Parameter box */ \
  X(109, PBOX,                 "parameter_box", 0, OTHER) \
  /* Points, transforms and geometric owners */ \
  X( 29, POINT,                "Point", 1, GEOMETRY) \
  X(100, TRANSFORM,            "Transformation", 1, GEOMETRY) \
  X(141, GEOMETRIC_OWNER,      "geometric owner of geometry", 1, OTHER) \
  /* Analytic curves (each opens with the curve head) */ \
  X( 30, LINE,                 "Straight line", 1, CURVE) \
  X( 31, CIRCLE,               "Circle", 1, CURVE) \
  X( 32, ELLIPSE,              "Ellipse", 1, CURVE) \
  X( 33, PARABOLA,             "Parabola", 1, CURVE) \
  X( 34, HYPERBOLA,            "Hyperbola", 1, CURVE) \
  /* Composite and spline curves */ \
  X( 35, PARACURVE,            "Parametric curve", 1, CURVE) \
  X( 36, OBSOLETE_CPC,         "Version 1 CPC (obsolete)", 1, OTHER) \
  X( 48, CPC,                  "Composite parametric curve", 1, CURVE) \
  X( 49, OBSOLETE_SP_CURVE,    "SP curve", 1, CURVE) \
  X(134, B_CURVE,              "B curve", 1, CURVE) \
  X(132, PCURVE,               "General Bspline SP-curve", 1, CURVE) \
  X(137, SP_CURVE,             "SP curve", 1, CURVE) \
  X(133, TRIMMED_CURVE,        "Trimmed Curve", 1, CURVE) \
  X(130, PE_CURVE,             "PE_curve", 1, CURVE) \
  /* Procedural curves */ \
  X( 37, PATCH_BOUND,          "Patch boundary", 1, CURVE) \
  X( 46, OFFSET_CURVE,         "Offset curve", 1, CURVE) \
  /* Intersection and silhouette curves, charts and limits */ \
  X( 38, INTERSECTION,         "Intersection", 1, CURVE) \
  X( 39, SILHOUETTE,           "Silhouette", 1, CURVE) \
  X( 40, CHART,                "Chart", 1, OTHER) \
  X( 41, LIMIT,                "Limit", 1, OTHER) \
  X(138, SP_CHART,             "SP curve chart", 0, OTHER) \
  X(182, HVEC_ARRAY,           "array of hvecs", 0, OTHER) \
  X(183, HVEC_ORDERING,        "hvec ordering", 0, OTHER) \
  /* Analytic surfaces (each opens with the surface head) */ \
  X( 50, PLANE,                "Plane", 1, SURFACE) \
  X( 51, CYLINDER,             "Cylinder", 1, SURFACE) \
  X( 52, CONE,                 "Cone", 1, SURFACE) \
  X( 53, SPHERE,               "Sphere", 1, SURFACE) \
  X( 54, TORUS,                "Torus", 1, SURFACE) \
  /* Blend surfaces */ \
  X( 55, PIPE,                 "Pipe", 1, SURFACE) \
  X( 56, BLENDED_EDGE,         "Blended edge", 1, SURFACE) \
  X( 57, BLENDED_VERTEX,       "Blended vertex", 1, SURFACE) \
  X( 58, BLEND_OVERLAP,        "Blend overlap", 1, SURFACE) \
  X( 59, BLEND_BOUND,          "Blend boundary", 1, SURFACE) \
  /* Generated and derived surfaces */ \
  X( 60, OFFSET_SURF,          "Offset surface", 1, SURFACE) \
  X( 63, SILH_SURF,            "Silhouette surface", 1, SURFACE) \
  X( 67, SWEPT_SURF,           "Swept surface", 1, SURFACE) \
  X( 68, SPUN_SURF,            "Spun surface", 1, SURFACE) \
  /* Composite and spline surfaces */ \
  X( 69, CPS,                  "Compos", 1, SURFACE) \
  X( 61, PARASURF,             "Parametric surface", 1, SURFACE) \
  X( 62, OBSOLETE_CPS,         "Version 1 CPS (obsolete)", 1, OTHER) \
  X(124, B_SURFACE,            "B surface", 1, SURFACE) \
  /* Procedural surfaces and their data */ \
  X(120, PE_SURF,              "PE_surface", 1, SURFACE) \
  X(121, INT_PE_DATA,          "int_PE_data", 1, OTHER) \
  X(122, EXT_PE_DATA,          "ext_pe_data", 1, OTHER) \
  /* NURBS data */ \
  X(136, NURBS_CURVE,          "NURBS curve", 1, OTHER) \
  X(126, NURBS_SURF,           "NURBS surface", 1, OTHER) \
  X( 45, BSPLINE_VERTICES,     "B-spline vertices", 1, OTHER) \
  X(127, KNOT_MULT,            "Knot multiplicities", 1, OTHER) \
  X(128, KNOT_SET,             "Knot set", 1, OTHER) \
  X(129, KNOT_MULT_SUM,        "knot_mult_sum", 0, OTHER) \
  /* B-spline forms of composite geometry */ \
  X( 43, BSPLINE_CURVE,        "B-spline curve", 1, OTHER) \
  X( 66, BSPLINE_SURF,         "B-spline surface", 1, OTHER) \
  X( 44, KNOT_VECTOR,          "Knot vector", 1, OTHER) \
  /* Bezier forms of composite geometry, trees and hulls */ \
  X(103, BEZIER_CURVE,         "Composite Bezier curve", 1, OTHER) \
  X( 42, BASIC_SEGMENT,        "basic segment of CPC", 0, OTHER) \
  X( 47, SUPER_SEGMENT,        "super segment of CPC", 0, OTHER) \
  X(104, BEZIER_SURF,          "Composite Bezier Surface", 1, OTHER) \
  X( 64, BASIC_PATCH,          "Basic Patch", 0, OTHER) \
  X(105, SUPER_PATCH,          "super patch of CPS", 0, OTHER) \
  X(108, UNSANITISED,          "holds array of unsanitised patches", 0, OTHER) \
  X( 65, HULL,                 "Convex hull", 0, OTHER) \
  /* Cached data of B-curves and B-surfaces */ \
  X(135, CURVE_DATA,           "curve_data", 1, OTHER) \
  X(125, SURFACE_DATA,         "surface_data", 1, OTHER) \
  /* Surface forms */ \
  X(150, PLANE_FORM,           "plane_form", 1, OTHER) \
  X(151, CYLINDER_FORM,        "cylinder_form", 1, OTHER) \
  X(152, CONE_FORM,            "cone_form", 1, OTHER) \
  X(153, SPHERE_FORM,          "sphere_form", 1, OTHER) \
  X(154, TORUS_FORM,           "torus_form", 1, OTHER) \
  X(155, SWEPT_FORM,           "swept_form", 1, OTHER) \
  X(156, SWEPT_UV_FORM,        "swept_uv_form", 1, OTHER) \
  X(157, SPUN_FORM,            "spun_form", 1, OTHER) \
  X(158, VAR_RADIUS_PIPE_FORM, "var_radius_pipe_form", 1, OTHER) \
  /* Parameter properties and degeneracies */ \
  X(131, CU_PARAM_PROPS,       "cu_param_props", 0, OTHER) \
  X(123, SU_PARAM_PROPS,       "su_param_props", 0, OTHER) \
  X(159, SU_DEGENERACY,        "su_degeneracy", 0, OTHER) \
  /* Subdivision trees */ \
  X(139, CU_TREE,              "tree", 0, OTHER) \
  X(160, SU_TREE,              "tree", 0, OTHER) \
  /* Polynomial caches */ \
  X(180, POLYNOMIAL_SEGMENTS,  "polynomial rep", 0, OTHER) \
  X(181, POLYNOMIAL_SEGMENT,   "polynomial segment", 0, OTHER) \
  X(161, POLYNOMIAL_PATCHES,   "polynomial cache", 0, OTHER) \
  X(162, POLYNOMIAL_PATCH,     "polynomial patch", 0, OTHER) \
  /* Attribute definitions */ \
  X( 80, ATTRIB_DEF,           "attribute definition", 1, OTHER) \
  X( 79, ATT_DEF_ID,           "name field type for attrib def.", 1, OTHER) \
  X( 78, ATTRIB_CALLBACKS,     "attribute callbacks", 0, OTHER) \
  /* Attributes and features */ \
  X( 81, ATTRIBUTE,            "Attribute", 1, OTHER) \
  X( 90, FEATURE,              "Feature", 1, OTHER) \
  X( 91, MEMBER_OF_FEATURE,    "Member of feature", 1, OTHER) \
  /* Value arrays */ \
  X( 82, INT_VALUES,           "Int values", 1, OTHER) \
  X( 83, REAL_VALUES,          "Real values", 1, OTHER) \
  X( 84, CHAR_VALUES,          "Character values", 1, OTHER) \
  X( 85, POINT_VALUES,         "Point values", 1, OTHER) \
  X( 86, VECTOR_VALUES,        "Vector values", 1, OTHER) \
  X( 87, AXIS_VALUES,          "Axis values", 1, OTHER) \
  X( 88, TAG_VALUES,           "Tag values", 1, OTHER) \
  X( 89, DIRECTION_VALUES,     "Direction values", 1, OTHER) \
  X( 96, SHORT_VALUES,         "Short values", 1, OTHER) \
  X( 97, BOX_VALUES,           "Box values", 1, OTHER) \
  /* Lists */ \
  X( 70, LIST,                 "List Header", 1, OTHER) \
  X( 71, REAL_LIS_BLOCK,       "Real List", 0, OTHER) \
  X( 72, INTEGER_LIS_BLOCK,    "Integer List", 0, OTHER) \
  X( 73, TAG_LIS_BLOCK,        "Tag List", 0, OTHER) \
  X( 74, POINTER_LIS_BLOCK,    "Pointer List", 1, OTHER) \
  /* Face and halfedge sets */ \
  X(111, FACE_SET,             "Face Set", 1, OTHER) \
  X(112, HALFEDGE_SET,         "Halfedge Set", 1, OTHER) \
  X(110, SET_ELEMENT_TAG,      "Set Element Tag", 1, OTHER) \
  /* end of node types */

#define DS_FIELDS_NULLP(VAL, PTR, CLS) \
  /* end of NULLP */

#define DS_FIELDS_WORKSPACE(VAL, PTR, CLS) \
  VAL(ws, "ws", c, VAR, 1, NO_DEFAULT) \
  /* end of WORKSPACE */

#define DS_FIELDS_UNIVERSE(VAL, PTR, CLS) \
  PTR(first_partition, "first_partition", ONE, 1, PARTITION) \
  PTR(current_mark, "current_mark", ONE, 1, MARK) \
  PTR(pmarks_at_current, "pmarks_at_current", ONE, 1, PMARK_ARRAY) \
  PTR(root_tag_table, "root_tag_table", ONE, 1, ROOT_TAG_TABLE) \
  PTR(session_data, "session_data", ONE, 1, SESSION_DATA) \
  PTR(new_, "new", ONE, 1, CHAIN_HEAD) \
  PTR(del, "del", ONE, 1, CHAIN_HEAD) \
  /* end of UNIVERSE */

#define DS_FIELDS_PARTITION(VAL, PTR, CLS) \
  PTR(next, "next", ONE, 0, PARTITION) \
  PTR(previous, "previous", ONE, 0, PARTITION) \
  CLS(model_data, "model_data", ONE, 0, MODEL_DATA_cl) \
  PTR(current_pmark, "current_pmark", ONE, 1, PMARK) \
  PTR(new_, "new", ONE, 0, CHAIN_HEAD) \
  PTR(del, "del", ONE, 0, CHAIN_HEAD) \
  PTR(copy, "copy", ONE, 0, CHAIN_HEAD) \
  VAL(n_live_in_new, "n_live_in_new", d, ONE, 0, NO_DEFAULT) \
  VAL(n_dead_in_new, "n_dead_in_new", d, ONE, 0, NO_DEFAULT) \
  VAL(n_dead_in_copy, "n_dead_in_copy", d, ONE, 0, NO_DEFAULT) \
  VAL(n_live_in_copy, "n_live_in_copy", d, ONE, 0, NO_DEFAULT) \
  VAL(at_pmark, "at_pmark", l, ONE, 0, INT_DEFAULT(1)) \
  VAL(at_current_mark, "at_current_mark", l, ONE, 0, INT_DEFAULT(1)) \
  VAL(highest_id, "highest_id", d, ONE, 1, NO_DEFAULT) \
  PTR(rcv_key, "rcv_key", ONE, 0, KEY) \
  VAL(rcv_format, "rcv_format", d, ONE, 0, NO_DEFAULT) \
  PTR(rcv_tags, "rcv_tags", ONE, 0, INT_VALUES) \
  VAL(rcv_user_fields, "rcv_user_fields", l, ONE, 0, NO_DEFAULT) \
  /* end of PARTITION */

#define DS_FIELDS_PMARK(VAL, PTR, CLS) \
  PTR(preceding, "preceding", ONE, 1, PMARK) \
  PTR(first_following, "first_following", ONE, 1, PMARK) \
  PTR(next_sibling, "next_sibling", ONE, 1, PMARK) \
  PTR(prev_sibling, "prev_sibling", ONE, 1, PMARK) \
  VAL(mark_use_count, "mark_use_count", d, ONE, 0, NO_DEFAULT) \
  VAL(n_new_nodes, "n_new_nodes", d, ONE, 1, NO_DEFAULT) \
  VAL(n_del_nodes, "n_del_nodes", d, ONE, 1, NO_DEFAULT) \
  VAL(n_copy_mod_nodes, "n_copy_mod_nodes", d, ONE, 1, NO_DEFAULT) \
  VAL(delta_key, "delta_key", d, ONE, 1, NO_DEFAULT) \
  VAL(delta_is_forward, "delta_is_forward", l, ONE, 1, NO_DEFAULT) \
  VAL(id, "id", d, ONE, 1, NO_DEFAULT) \
  /* end of PMARK */

#define DS_FIELDS_MARK(VAL, PTR, CLS) \
  PTR(following, "following", ONE, 1, MARK) \
  PTR(preceding, "preceding", ONE, 1, MARK) \
  PTR(pmarks_from_preceding, "pmarks_from_preceding", ONE, 1, PMARK_ARRAY) \
  PTR(pmarks_from_following, "pmarks_from_following", ONE, 1, PMARK_ARRAY) \
  /* end of MARK */

#define DS_FIELDS_PMARK_ARRAY(VAL, PTR, CLS) \
  VAL(length, "length", d, ONE, 1, NO_DEFAULT) \
  VAL(size, "size", d, ONE, 1, NO_DEFAULT) \
  PTR(array, "array", ONE, 1, PMARK_ARRAY_INTERNAL) \
  /* end of PMARK_ARRAY */

#define DS_FIELDS_PMARK_ARRAY_INTERNAL(VAL, PTR, CLS) \
  PTR(pmarks, "pmarks", VAR, 1, PMARK) \
  /* end of PMARK_ARRAY_INTERNAL */

#define DS_FIELDS_CHAIN_HEAD(VAL, PTR, CLS) \
  VAL(dummy, "dummy", c, ONE, 1, CHAR_DEFAULT('?')) \
  /* end of CHAIN_HEAD */

#define DS_FIELDS_ROOT_TAG_TABLE(VAL, PTR, CLS) \
  PTR(branch, "branch", ARR(1024), 1, BRANCH_TAG_TABLE) \
  VAL(tag_limit, "tag_limit", d, ONE, 1, NO_DEFAULT) \
  PTR(null_branch, "null_branch", ONE, 1, BRANCH_TAG_TABLE) \
  PTR(null_leaf, "null_leaf", ONE, 1, LEAF_TAG_TABLE) \
  VAL(next_low_tag, "next_low_tag", d, ONE, 1, NO_DEFAULT) \
  VAL(next_high_tag, "next_high_tag", d, ONE, 1, NO_DEFAULT) \
  /* end of ROOT_TAG_TABLE */

#define DS_FIELDS_BRANCH_TAG_TABLE(VAL, PTR, CLS) \
  PTR(leaf, "leaf", ARR(1024), 1, LEAF_TAG_TABLE) \
  /* end of BRANCH_TAG_TABLE */

#define DS_FIELDS_LEAF_TAG_TABLE(VAL, PTR, CLS) \
  CLS(entity, "entity", ARR(256), 1, ANY_NODE_cl) \
  VAL(n_live, "n_live", d, ONE, 1, NO_DEFAULT) \
  /* end of LEAF_TAG_TABLE */

#define DS_FIELDS_WORLD(VAL, PTR, CLS) \
  PTR(assembly, "assembly", ONE, 1, ASSEMBLY) \
  PTR(attribute, "attribute", ONE, 1, ATTRIBUTE) \
  PTR(body, "body", ONE, 1, BODY) \
  PTR(list, "list", ONE, 0, LIST) \
  PTR(transform, "transform", ONE, 1, TRANSFORM) \
  CLS(surface, "surface", ONE, 1, SURFACE_cl) \
  CLS(curve, "curve", ONE, 1, CURVE_cl) \
  PTR(point, "point", ONE, 1, POINT) \
  VAL(alive, "alive", l, ONE, 1, NO_DEFAULT) \
  PTR(attrib_def, "attrib_def", ONE, 1, ATTRIB_DEF) \
  VAL(highest_id, "highest_id", d, ONE, 1, NO_DEFAULT) \
  VAL(current_id, "current_id", d, ONE, 1, NO_DEFAULT) \
  /* end of WORLD */

#define DS_FIELDS_KEY(VAL, PTR, CLS) \
  VAL(string, "string", c, VAR, 1, CHAR_DEFAULT('?')) \
  /* end of KEY */

#define DS_FIELDS_EVENT_FILTER(VAL, PTR, CLS) \
  VAL(face, "face", l, ONE, 1, NO_DEFAULT) \
  VAL(edge, "edge", l, ONE, 1, NO_DEFAULT) \
  VAL(vertex, "vertex", l, ONE, 1, NO_DEFAULT) \
  VAL(loop, "loop", l, ONE, 1, NO_DEFAULT) \
  VAL(shell, "shell", l, ONE, 1, NO_DEFAULT) \
  VAL(region, "region", l, ONE, 1, NO_DEFAULT) \
  VAL(instance, "instance", l, ONE, 1, NO_DEFAULT) \
  VAL(body, "body", l, ONE, 1, NO_DEFAULT) \
  VAL(assembly, "assembly", l, ONE, 1, NO_DEFAULT) \
  VAL(point, "point", l, ONE, 1, NO_DEFAULT) \
  VAL(curve, "curve", l, ONE, 1, NO_DEFAULT) \
  VAL(surface, "surface", l, ONE, 1, NO_DEFAULT) \
  VAL(transform, "transform", l, ONE, 1, NO_DEFAULT) \
  VAL(feature, "feature", l, ONE, 1, NO_DEFAULT) \
  VAL(att_def, "att_def", l, ONE, 1, NO_DEFAULT) \
  /* end of EVENT_FILTER */

#define DS_FIELDS_BULLETIN_BOARD(VAL, PTR, CLS) \
  PTR(create, "create", ONE, 1, EVENT_FILTER) \
  PTR(delete_, "delete", ONE, 1, EVENT_FILTER) \
  PTR(change, "change", ONE, 1, EVENT_FILTER) \
  PTR(transform, "transform", ONE, 1, EVENT_FILTER) \
  PTR(split, "split", ONE, 1, EVENT_FILTER) \
  PTR(merge, "merge", ONE, 1, EVENT_FILTER) \
  PTR(copy, "copy", ONE, 1, EVENT_FILTER) \
  PTR(transfer, "transfer", ONE, 1, EVENT_FILTER) \
  PTR(change_attribute, "change_attribute", ONE, 1, EVENT_FILTER) \
  PTR(event, "event", ONE, 1, LIST) \
  PTR(entities, "entities", ONE, 1, LIST) \
  PTR(n_entities, "n_entities", ONE, 1, LIST) \
  PTR(entity_nt, "entity_nt", ONE, 1, LIST) \
  PTR(entity_usfld, "entity_usfld", ONE, 1, LIST) \
  /* end of BULLETIN_BOARD */

#define DS_FIELDS_ROLL_DATA(VAL, PTR, CLS) \
  PTR(current_partition, "current_partition", ONE, 1, PARTITION) \
  PTR(bulletin_board, "bulletin_board", ONE, 1, BULLETIN_BOARD) \
  VAL(linear_prec, "linear_prec", f, ONE, 1, NO_DEFAULT) \
  VAL(angular_prec, "angular_prec", f, ONE, 1, NO_DEFAULT) \
  VAL(receive_user_fld, "receive_user_fld", l, ONE, 1, NO_DEFAULT) \
  VAL(local_check_on, "local_check_on", l, ONE, 1, NO_DEFAULT) \
  VAL(data_check_on, "data_check_on", l, ONE, 1, NO_DEFAULT) \
  VAL(self_int_check_on, "self_int_check_on", l, ONE, 1, NO_DEFAULT) \
  VAL(generated_surfs_on, "generated_surfs_on", l, ONE, 1, NO_DEFAULT) \
  VAL(general_topology_on, "general_topology_on", l, ONE, 1, NO_DEFAULT) \
  VAL(keep_edge_curve_on, "keep_edge_curve_on", l, ONE, 1, NO_DEFAULT) \
  VAL(bulletin_board_on, "bulletin_board_on", d, ONE, 1, NO_DEFAULT) \
  VAL(binary_text, "binary_text", d, ONE, 1, NO_DEFAULT) \
  VAL(snapshot_binary_text, "snapshot_binary_text", d, ONE, 1, NO_DEFAULT) \
  VAL(continuity_check, "continuity_check", d, ONE, 1, NO_DEFAULT) \
  /* end of ROLL_DATA */

#define DS_FIELDS_SESSION_DATA(VAL, PTR, CLS) \
  PTR(attrib_def, "attrib_def", ONE, 1, ATTRIB_DEF) \
  VAL(parameter_check_on, "parameter_check_on", l, ONE, 1, NO_DEFAULT) \
  VAL(journal_on, "journal_on", l, ONE, 1, NO_DEFAULT) \
  VAL(roll_forward, "roll_forward", l, ONE, 1, INT_DEFAULT(1)) \
  VAL(journal_open, "journal_open", d, ONE, 1, NO_DEFAULT) \
  VAL(rollback_size, "rollback_size", d, ONE, 1, NO_DEFAULT) \
  VAL(tag_limit, "tag_limit", d, ONE, 1, NO_DEFAULT) \
  /* end of SESSION_DATA */

#define DS_FIELDS_ASSEMBLY(VAL, PTR, CLS) \
  VAL(highest_node_id, "highest_node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  PTR(attribute_chains, "attribute_chains", ONE, 1, LIST) \
  PTR(list, "list", ONE, 1, LIST) \
  CLS(surface, "surface", ONE, 1, SURFACE_cl) \
  CLS(curve, "curve", ONE, 1, CURVE_cl) \
  PTR(point, "point", ONE, 1, POINT) \
  PTR(key, "key", ONE, 1, KEY) \
  VAL(res_size, "res_size", f, ONE, 1, NULL_DEFAULT) \
  VAL(res_linear, "res_linear", f, ONE, 1, NULL_DEFAULT) \
  VAL(assembly_box, "assembly_box", b, ONE, 0, NULL_DEFAULT) \
  PTR(ref_instance, "ref_instance", ONE, 1, INSTANCE) \
  PTR(next, "next", ONE, 1, ASSEMBLY) \
  PTR(previous, "previous", ONE, 1, ASSEMBLY) \
  VAL(assembly_box_tightness, "assembly_box_tightness", c, ONE, 0, CHAR_DEFAULT('?')) \
  VAL(state, "state", u, ONE, 1, INT_DEFAULT(1)) \
  PTR(owner, "owner", ONE, 1, WORLD) \
  VAL(type, "type", u, ONE, 1, NO_DEFAULT) \
  PTR(sub_instance, "sub_instance", ONE, 1, INSTANCE) \
  /* end of ASSEMBLY */

#define DS_FIELDS_INSTANCE(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  VAL(type, "type", u, ONE, 1, NO_DEFAULT) \
  CLS(part, "part", ONE, 1, PART_cl) \
  PTR(transform, "transform", ONE, 1, TRANSFORM) \
  PTR(assembly, "assembly", ONE, 1, ASSEMBLY) \
  PTR(next_in_part, "next_in_part", ONE, 1, INSTANCE) \
  PTR(prev_in_part, "prev_in_part", ONE, 1, INSTANCE) \
  PTR(next_of_part, "next_of_part", ONE, 1, INSTANCE) \
  PTR(prev_of_part, "prev_of_part", ONE, 1, INSTANCE) \
  /* end of INSTANCE */

#define DS_FIELDS_BODY(VAL, PTR, CLS) \
  VAL(highest_node_id, "highest_node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  PTR(attribute_chains, "attribute_chains", ONE, 1, LIST) \
  PTR(list, "list", ONE, 0, LIST) \
  CLS(surface, "surface", ONE, 1, SURFACE_cl) \
  CLS(curve, "curve", ONE, 1, CURVE_cl) \
  PTR(point, "point", ONE, 1, POINT) \
  PTR(key, "key", ONE, 1, KEY) \
  VAL(res_size, "res_size", f, ONE, 1, NULL_DEFAULT) \
  VAL(res_linear, "res_linear", f, ONE, 1, NULL_DEFAULT) \
  VAL(body_box, "body_box", b, ONE, 0, NULL_DEFAULT) \
  PTR(ref_instance, "ref_instance", ONE, 1, INSTANCE) \
  PTR(next, "next", ONE, 1, BODY) \
  PTR(previous, "previous", ONE, 1, BODY) \
  VAL(body_box_tightness, "body_box_tightness", c, ONE, 0, CHAR_DEFAULT('?')) \
  VAL(state, "state", u, ONE, 1, INT_DEFAULT(1)) \
  PTR(owner, "owner", ONE, 1, WORLD) \
  VAL(body_type, "body_type", u, ONE, 1, INT_DEFAULT(6)) \
  VAL(nom_geom_state, "nom_geom_state", u, ONE, 1, INT_DEFAULT(1)) \
  PTR(shell, "shell", ONE, 1, SHELL) \
  CLS(boundary_surface, "boundary_surface", ONE, 1, SURFACE_cl) \
  CLS(boundary_curve, "boundary_curve", ONE, 1, CURVE_cl) \
  PTR(boundary_point, "boundary_point", ONE, 1, POINT) \
  PTR(region, "region", ONE, 1, REGION) \
  PTR(edge, "edge", ONE, 1, EDGE) \
  PTR(vertex, "vertex", ONE, 1, VERTEX) \
  /* end of BODY */

#define DS_FIELDS_SHELL(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  PTR(body, "body", ONE, 1, BODY) \
  PTR(next, "next", ONE, 1, SHELL) \
  PTR(face, "face", ONE, 1, FACE) \
  PTR(edge, "edge", ONE, 1, EDGE) \
  PTR(vertex, "vertex", ONE, 1, VERTEX) \
  PTR(region, "region", ONE, 1, REGION) \
  PTR(front_face, "front_face", ONE, 1, FACE) \
  /* end of SHELL */

#define DS_FIELDS_FACE(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  VAL(face_box, "face_box", b, ONE, 0, NULL_DEFAULT) \
  VAL(tolerance, "tolerance", f, ONE, 1, NULL_DEFAULT) \
  PTR(next, "next", ONE, 1, FACE) \
  PTR(previous, "previous", ONE, 1, FACE) \
  PTR(loop, "loop", ONE, 1, LOOP) \
  PTR(shell, "shell", ONE, 1, SHELL) \
  CLS(surface, "surface", ONE, 1, SURFACE_cl) \
  VAL(sense, "sense", c, ONE, 1, CHAR_DEFAULT('+')) \
  VAL(type, "type", c, ONE, 0, CHAR_DEFAULT('?')) \
  VAL(face_box_tightness, "face_box_tightness", c, ONE, 0, CHAR_DEFAULT('?')) \
  VAL(u_int, "u_int", i, ONE, 0, NULL_DEFAULT) \
  VAL(v_int, "v_int", i, ONE, 0, NULL_DEFAULT) \
  PTR(next_on_surface, "next_on_surface", ONE, 1, FACE) \
  PTR(previous_on_surface, "previous_on_surface", ONE, 1, FACE) \
  PTR(next_front, "next_front", ONE, 1, FACE) \
  PTR(previous_front, "previous_front", ONE, 1, FACE) \
  PTR(front_shell, "front_shell", ONE, 1, SHELL) \
  /* end of FACE */

#define DS_FIELDS_LOOP(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  PTR(halfedge, "halfedge", ONE, 1, HALFEDGE) \
  PTR(face, "face", ONE, 1, FACE) \
  PTR(next, "next", ONE, 1, LOOP) \
  VAL(type, "type", c, ONE, 0, CHAR_DEFAULT('?')) \
  PTR(pbox, "pbox", ONE, 0, PBOX) \
  /* end of LOOP */

#define DS_FIELDS_EDGE(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  VAL(edge_box, "edge_box", b, ONE, 0, NULL_DEFAULT) \
  VAL(tolerance, "tolerance", f, ONE, 1, NULL_DEFAULT) \
  VAL(edge_box_tightness, "edge_box_tightness", c, ONE, 0, CHAR_DEFAULT('?')) \
  PTR(halfedge, "halfedge", ONE, 1, HALFEDGE) \
  PTR(previous, "previous", ONE, 1, EDGE) \
  PTR(next, "next", ONE, 1, EDGE) \
  CLS(curve, "curve", ONE, 1, CURVE_cl) \
  PTR(next_on_curve, "next_on_curve", ONE, 1, EDGE) \
  PTR(previous_on_curve, "previous_on_curve", ONE, 1, EDGE) \
  CLS(owner, "owner", ONE, 1, SHELL_OR_BODY_cl) \
  /* end of EDGE */

#define DS_FIELDS_HALFEDGE(VAL, PTR, CLS) \
  PTR(loop, "loop", ONE, 1, LOOP) \
  PTR(forward, "forward", ONE, 1, HALFEDGE) \
  PTR(backward, "backward", ONE, 1, HALFEDGE) \
  PTR(vertex, "vertex", ONE, 1, VERTEX) \
  PTR(other, "other", ONE, 1, HALFEDGE) \
  PTR(edge, "edge", ONE, 1, EDGE) \
  CLS(curve, "curve", ONE, 1, CURVE_cl) \
  PTR(pbox, "pbox", ONE, 0, PBOX) \
  PTR(next_at_vx, "next_at_vx", ONE, 1, HALFEDGE) \
  PTR(polyline, "polyline", ONE, 0, REAL_VALUES) \
  VAL(sense, "sense", c, ONE, 1, CHAR_DEFAULT('?')) \
  /* end of HALFEDGE */

#define DS_FIELDS_VERTEX(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  PTR(halfedge, "halfedge", ONE, 1, HALFEDGE) \
  PTR(previous, "previous", ONE, 1, VERTEX) \
  PTR(next, "next", ONE, 1, VERTEX) \
  PTR(point, "point", ONE, 1, POINT) \
  VAL(tolerance, "tolerance", f, ONE, 1, NULL_DEFAULT) \
  CLS(owner, "owner", ONE, 1, SHELL_OR_BODY_cl) \
  /* end of VERTEX */

#define DS_FIELDS_REGION(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  PTR(body, "body", ONE, 1, BODY) \
  PTR(next, "next", ONE, 1, REGION) \
  PTR(previous, "previous", ONE, 1, REGION) \
  PTR(shell, "shell", ONE, 1, SHELL) \
  VAL(type, "type", c, ONE, 1, CHAR_DEFAULT('V')) \
  /* end of REGION */

#define DS_FIELDS_PBOX(VAL, PTR, CLS) \
  VAL(type, "type", c, ONE, 1, CHAR_DEFAULT('?')) \
  VAL(sense, "sense", c, ONE, 1, CHAR_DEFAULT('?')) \
  VAL(u_int, "u_int", i, ONE, 1, NULL_DEFAULT) \
  VAL(v_int, "v_int", i, ONE, 1, NULL_DEFAULT) \
  /* end of PBOX */

#define DS_FIELDS_POINT(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  CLS(owner, "owner", ONE, 1, POINT_OWNER_cl) \
  PTR(next, "next", ONE, 1, POINT) \
  PTR(previous, "previous", ONE, 1, POINT) \
  VAL(pvec, "pvec", v, ONE, 1, NO_DEFAULT) \
  /* end of POINT */

#define DS_FIELDS_TRANSFORM(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(owner, "owner", ONE, 1, TRANSFORM_OWNER_cl) \
  PTR(next, "next", ONE, 1, TRANSFORM) \
  PTR(previous, "previous", ONE, 1, TRANSFORM) \
  VAL(rotation_matrix, "rotation_matrix", f, ARR(9), 1, NO_DEFAULT) \
  VAL(translation_vector, "translation_vector", v, ONE, 1, NO_DEFAULT) \
  VAL(scale, "scale", f, ONE, 1, NO_DEFAULT) \
  VAL(flag, "flag", d, ONE, 1, NO_DEFAULT) \
  VAL(max_scale, "max_scale", f, ONE, 0, NO_DEFAULT) \
  VAL(perspective_vector, "perspective_vector", v, ONE, 1, NO_DEFAULT) \
  /* end of TRANSFORM */

#define DS_FIELDS_GEOMETRIC_OWNER(VAL, PTR, CLS) \
  CLS(owner, "owner", ONE, 1, GEOMETRY_cl) \
  PTR(next, "next", ONE, 1, GEOMETRIC_OWNER) \
  PTR(previous, "previous", ONE, 1, GEOMETRIC_OWNER) \
  CLS(shared_geometry, "shared_geometry", ONE, 1, GEOMETRY_cl) \
  /* end of GEOMETRIC_OWNER */

#define DS_FIELDS_LINE(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  CLS(owner, "owner", ONE, 1, CURVE_OWNER_cl) \
  CLS(next, "next", ONE, 1, CURVE_cl) \
  CLS(previous, "previous", ONE, 1, CURVE_cl) \
  PTR(geometric_owner, "geometric_owner", ONE, 1, GEOMETRIC_OWNER) \
  VAL(sense, "sense", c, ONE, 1, CHAR_DEFAULT('+')) \
  VAL(pvec, "pvec", v, ONE, 1, NO_DEFAULT) \
  VAL(direction, "direction", v, ONE, 1, NO_DEFAULT) \
  /* end of LINE */

#define DS_FIELDS_CIRCLE(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  CLS(owner, "owner", ONE, 1, CURVE_OWNER_cl) \
  CLS(next, "next", ONE, 1, CURVE_cl) \
  CLS(previous, "previous", ONE, 1, CURVE_cl) \
  PTR(geometric_owner, "geometric_owner", ONE, 1, GEOMETRIC_OWNER) \
  VAL(sense, "sense", c, ONE, 1, CHAR_DEFAULT('+')) \
  VAL(centre, "centre", v, ONE, 1, NO_DEFAULT) \
  VAL(normal, "normal", v, ONE, 1, NO_DEFAULT) \
  VAL(x_axis, "x_axis", v, ONE, 1, NO_DEFAULT) \
  VAL(radius, "radius", f, ONE, 1, NO_DEFAULT) \
  /* end of CIRCLE */

#define DS_FIELDS_ELLIPSE(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  CLS(owner, "owner", ONE, 1, CURVE_OWNER_cl) \
  CLS(next, "next", ONE, 1, CURVE_cl) \
  CLS(previous, "previous", ONE, 1, CURVE_cl) \
  PTR(geometric_owner, "geometric_owner", ONE, 1, GEOMETRIC_OWNER) \
  VAL(sense, "sense", c, ONE, 1, CHAR_DEFAULT('+')) \
  VAL(centre, "centre", v, ONE, 1, NO_DEFAULT) \
  VAL(normal, "normal", v, ONE, 1, NO_DEFAULT) \
  VAL(x_axis, "x_axis", v, ONE, 1, NO_DEFAULT) \
  VAL(major_radius, "major_radius", f, ONE, 1, NO_DEFAULT) \
  VAL(minor_radius, "minor_radius", f, ONE, 1, NO_DEFAULT) \
  /* end of ELLIPSE */

#define DS_FIELDS_PARABOLA(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  CLS(owner, "owner", ONE, 1, CURVE_OWNER_cl) \
  CLS(next, "next", ONE, 1, CURVE_cl) \
  CLS(previous, "previous", ONE, 1, CURVE_cl) \
  PTR(geometric_owner, "geometric_owner", ONE, 1, GEOMETRIC_OWNER) \
  VAL(sense, "sense", c, ONE, 1, CHAR_DEFAULT('+')) \
  VAL(origin, "origin", v, ONE, 1, NO_DEFAULT) \
  VAL(normal, "normal", v, ONE, 1, NO_DEFAULT) \
  VAL(x_axis, "x_axis", v, ONE, 1, NO_DEFAULT) \
  VAL(focal_length, "focal_length", f, ONE, 1, NO_DEFAULT) \
  /* end of PARABOLA */

#define DS_FIELDS_HYPERBOLA(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  CLS(owner, "owner", ONE, 1, CURVE_OWNER_cl) \
  CLS(next, "next", ONE, 1, CURVE_cl) \
  CLS(previous, "previous", ONE, 1, CURVE_cl) \
  PTR(geometric_owner, "geometric_owner", ONE, 1, GEOMETRIC_OWNER) \
  VAL(sense, "sense", c, ONE, 1, CHAR_DEFAULT('+')) \
  VAL(origin, "origin", v, ONE, 1, NO_DEFAULT) \
  VAL(normal, "normal", v, ONE, 1, NO_DEFAULT) \
  VAL(x_axis, "x_axis", v, ONE, 1, NO_DEFAULT) \
  VAL(transverse_radius, "transverse_radius", f, ONE, 1, NO_DEFAULT) \
  VAL(conjugate_radius, "conjugate_radius", f, ONE, 1, NO_DEFAULT) \
  /* end of HYPERBOLA */

#define DS_FIELDS_PARACURVE(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  CLS(owner, "owner", ONE, 1, CURVE_OWNER_cl) \
  CLS(next, "next", ONE, 1, CURVE_cl) \
  CLS(previous, "previous", ONE, 1, CURVE_cl) \
  PTR(geometric_owner, "geometric_owner", ONE, 1, GEOMETRIC_OWNER) \
  VAL(sense, "sense", c, ONE, 1, CHAR_DEFAULT('+')) \
  VAL(seg, "seg", n, ONE, 1, NO_DEFAULT) \
  PTR(cpc, "cpc", ONE, 1, CPC) \
  /* end of PARACURVE */

#define DS_FIELDS_OBSOLETE_CPC(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  CLS(owner, "owner", ONE, 1, CURVE_OWNER_cl) \
  CLS(next, "next", ONE, 1, CURVE_cl) \
  CLS(previous, "previous", ONE, 1, CURVE_cl) \
  PTR(geometric_owner, "geometric_owner", ONE, 1, GEOMETRIC_OWNER) \
  VAL(sense, "sense", c, ONE, 1, CHAR_DEFAULT('+')) \
  VAL(vertex_dimension, "vertex_dimension", n, ONE, 1, NO_DEFAULT) \
  VAL(segment_count, "segment_count", n, ONE, 1, NO_DEFAULT) \
  VAL(order, "order", n, ONE, 1, NO_DEFAULT) \
  CLS(segment, "segment", VAR, 1, SEGMENT_cl) \
  /* end of OBSOLETE_CPC */

#define DS_FIELDS_CPC(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  CLS(owner, "owner", ONE, 1, CURVE_OWNER_cl) \
  CLS(next, "next", ONE, 1, CURVE_cl) \
  CLS(previous, "previous", ONE, 1, CURVE_cl) \
  PTR(geometric_owner, "geometric_owner", ONE, 1, GEOMETRIC_OWNER) \
  VAL(sense, "sense", c, ONE, 1, CHAR_DEFAULT('+')) \
  PTR(bezier, "bezier", ONE, 1, BEZIER_CURVE) \
  PTR(bspline, "bspline", ONE, 1, BSPLINE_CURVE) \
  /* end of CPC */

#define DS_FIELDS_OBSOLETE_SP_CURVE(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  CLS(owner, "owner", ONE, 1, CURVE_OWNER_cl) \
  CLS(next, "next", ONE, 1, CURVE_cl) \
  CLS(previous, "previous", ONE, 1, CURVE_cl) \
  PTR(geometric_owner, "geometric_owner", ONE, 1, GEOMETRIC_OWNER) \
  VAL(sense, "sense", c, ONE, 1, CHAR_DEFAULT('+')) \
  VAL(const_param, "const_param", l, ONE, 1, NO_DEFAULT) \
  VAL(segment_count, "segment_count", n, ONE, 1, NO_DEFAULT) \
  VAL(order, "order", n, ONE, 1, NO_DEFAULT) \
  CLS(surface, "surface", ONE, 1, SURFACE_cl) \
  VAL(bezier_vertices, "bezier_vertices", f, VAR, 1, NO_DEFAULT) \
  /* end of OBSOLETE_SP_CURVE */

#define DS_FIELDS_B_CURVE(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  CLS(owner, "owner", ONE, 1, CURVE_OWNER_cl) \
  CLS(next, "next", ONE, 1, CURVE_cl) \
  CLS(previous, "previous", ONE, 1, CURVE_cl) \
  PTR(geometric_owner, "geometric_owner", ONE, 1, GEOMETRIC_OWNER) \
  VAL(sense, "sense", c, ONE, 1, CHAR_DEFAULT('+')) \
  PTR(nurbs, "nurbs", ONE, 1, NURBS_CURVE) \
  PTR(data, "data", ONE, 1, CURVE_DATA) \
  /* end of B_CURVE */

#define DS_FIELDS_PCURVE(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  CLS(owner, "owner", ONE, 1, CURVE_OWNER_cl) \
  CLS(next, "next", ONE, 1, CURVE_cl) \
  CLS(previous, "previous", ONE, 1, CURVE_cl) \
  PTR(geometric_owner, "geometric_owner", ONE, 1, GEOMETRIC_OWNER) \
  VAL(sense, "sense", c, ONE, 1, CHAR_DEFAULT('+')) \
  VAL(bsp_parms, "bsp_parms", l, ONE, 1, NO_DEFAULT) \
  CLS(surface, "surface", ONE, 1, SURFACE_cl) \
  PTR(bspline, "bspline", ONE, 1, BSPLINE_CURVE) \
  /* end of PCURVE */

#define DS_FIELDS_SP_CURVE(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  CLS(owner, "owner", ONE, 1, CURVE_OWNER_cl) \
  CLS(next, "next", ONE, 1, CURVE_cl) \
  CLS(previous, "previous", ONE, 1, CURVE_cl) \
  PTR(geometric_owner, "geometric_owner", ONE, 1, GEOMETRIC_OWNER) \
  VAL(sense, "sense", c, ONE, 1, CHAR_DEFAULT('+')) \
  VAL(periodic, "periodic", u, ONE, 0, NO_DEFAULT) \
  VAL(class_, "class", u, ONE, 0, NO_DEFAULT) \
  PTR(chart, "chart", ONE, 0, SP_CHART) \
  VAL(scale, "scale", f, ONE, 0, NO_DEFAULT) \
  VAL(parameter_scale, "parameter_scale", f, ONE, 0, NO_DEFAULT) \
  CLS(surface, "surface", ONE, 1, SURFACE_cl) \
  PTR(b_curve, "b_curve", ONE, 1, B_CURVE) \
  CLS(original, "original", ONE, 1, CURVE_cl) \
  VAL(tolerance_to_original, "tolerance_to_original", f, ONE, 1, NULL_DEFAULT) \
  /* end of SP_CURVE */

#define DS_FIELDS_TRIMMED_CURVE(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  CLS(owner, "owner", ONE, 1, CURVE_OWNER_cl) \
  CLS(next, "next", ONE, 1, CURVE_cl) \
  CLS(previous, "previous", ONE, 1, CURVE_cl) \
  PTR(geometric_owner, "geometric_owner", ONE, 1, GEOMETRIC_OWNER) \
  VAL(sense, "sense", c, ONE, 1, CHAR_DEFAULT('+')) \
  CLS(basis_curve, "basis_curve", ONE, 1, CURVE_cl) \
  VAL(point_1, "point_1", v, ONE, 1, NO_DEFAULT) \
  VAL(point_2, "point_2", v, ONE, 1, NO_DEFAULT) \
  VAL(parm_1, "parm_1", f, ONE, 1, NO_DEFAULT) \
  VAL(parm_2, "parm_2", f, ONE, 1, NO_DEFAULT) \
  /* end of TRIMMED_CURVE */

#define DS_FIELDS_PE_CURVE(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  CLS(owner, "owner", ONE, 1, CURVE_OWNER_cl) \
  CLS(next, "next", ONE, 1, CURVE_cl) \
  CLS(previous, "previous", ONE, 1, CURVE_cl) \
  PTR(geometric_owner, "geometric_owner", ONE, 1, GEOMETRIC_OWNER) \
  VAL(sense, "sense", c, ONE, 1, CHAR_DEFAULT('+')) \
  VAL(type, "type", c, ONE, 1, NO_DEFAULT) \
  CLS(data, "data", ONE, 1, PE_DATA_cl) \
  VAL(global_scale, "global_scale", f, ONE, 0, NO_DEFAULT) \
  VAL(parameter_scale, "parameter_scale", f, ONE, 0, NO_DEFAULT) \
  PTR(tf, "tf", ONE, 1, TRANSFORM) \
  PTR(props, "props", ONE, 0, CU_PARAM_PROPS) \
  CLS(approx, "approx", ONE, 0, SEGMENT_cl) \
  CLS(internal_geom, "internal_geom", VAR, 1, PE_INT_GEOM_cl) \
  /* end of PE_CURVE */

#define DS_FIELDS_PATCH_BOUND(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  CLS(owner, "owner", ONE, 1, CURVE_OWNER_cl) \
  CLS(next, "next", ONE, 1, CURVE_cl) \
  CLS(previous, "previous", ONE, 1, CURVE_cl) \
  PTR(geometric_owner, "geometric_owner", ONE, 1, GEOMETRIC_OWNER) \
  VAL(sense, "sense", c, ONE, 1, CHAR_DEFAULT('+')) \
  VAL(boundary, "boundary", c, ONE, 1, NO_DEFAULT) \
  PTR(lh_patch, "lh_patch", ONE, 1, PARASURF) \
  PTR(rh_patch, "rh_patch", ONE, 1, PARASURF) \
  /* end of PATCH_BOUND */

#define DS_FIELDS_OFFSET_CURVE(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  CLS(owner, "owner", ONE, 1, CURVE_OWNER_cl) \
  CLS(next, "next", ONE, 1, CURVE_cl) \
  CLS(previous, "previous", ONE, 1, CURVE_cl) \
  PTR(geometric_owner, "geometric_owner", ONE, 1, GEOMETRIC_OWNER) \
  VAL(sense, "sense", c, ONE, 1, CHAR_DEFAULT('+')) \
  CLS(surface, "surface", ONE, 1, SURFACE_cl) \
  CLS(curve, "curve", ONE, 1, CURVE_cl) \
  VAL(offset, "offset", f, ONE, 1, NO_DEFAULT) \
  /* end of OFFSET_CURVE */

#define DS_FIELDS_INTERSECTION(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  CLS(owner, "owner", ONE, 1, CURVE_OWNER_cl) \
  CLS(next, "next", ONE, 1, CURVE_cl) \
  CLS(previous, "previous", ONE, 1, CURVE_cl) \
  PTR(geometric_owner, "geometric_owner", ONE, 1, GEOMETRIC_OWNER) \
  VAL(sense, "sense", c, ONE, 1, CHAR_DEFAULT('+')) \
  CLS(surface, "surface", ARR(2), 1, SURFACE_cl) \
  PTR(chart, "chart", ONE, 1, CHART) \
  PTR(start, "start", ONE, 1, LIMIT) \
  PTR(end, "end", ONE, 1, LIMIT) \
  VAL(scale, "scale", f, ONE, 0, NULL_DEFAULT) \
  /* end of INTERSECTION */

#define DS_FIELDS_SILHOUETTE(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  CLS(owner, "owner", ONE, 1, CURVE_OWNER_cl) \
  CLS(next, "next", ONE, 1, CURVE_cl) \
  CLS(previous, "previous", ONE, 1, CURVE_cl) \
  PTR(geometric_owner, "geometric_owner", ONE, 1, GEOMETRIC_OWNER) \
  VAL(sense, "sense", c, ONE, 1, CHAR_DEFAULT('+')) \
  VAL(analytic_root, "analytic_root", c, ONE, 1, NO_DEFAULT) \
  VAL(from_infinity, "from_infinity", l, ONE, 1, NO_DEFAULT) \
  CLS(surface, "surface", ONE, 1, SURFACE_cl) \
  PTR(start, "start", ONE, 1, LIMIT) \
  PTR(end, "end", ONE, 1, LIMIT) \
  VAL(eye, "eye", v, ONE, 1, NO_DEFAULT) \
  /* end of SILHOUETTE */

#define DS_FIELDS_CHART(VAL, PTR, CLS) \
  VAL(base_parameter, "base_parameter", f, ONE, 1, NO_DEFAULT) \
  VAL(base_scale, "base_scale", f, ONE, 1, NO_DEFAULT) \
  VAL(chart_count, "chart_count", n, ONE, 1, NO_DEFAULT) \
  VAL(extended_chart_count, "extended_chart_count", n, ONE, 0, NO_DEFAULT) \
  VAL(chordal_error, "chordal_error", f, ONE, 1, NO_DEFAULT) \
  VAL(angular_error, "angular_error", f, ONE, 1, NO_DEFAULT) \
  VAL(parameter_error, "parameter_error", f, ARR(2), 1, NO_DEFAULT) \
  PTR(extra_hvecs, "extra_hvecs", ONE, 0, HVEC_ARRAY) \
  PTR(extended_chart_order, "extended_chart_order", ONE, 0, HVEC_ORDERING) \
  VAL(hvec, "hvec", h, VAR, 1, NO_DEFAULT) \
  /* end of CHART */

#define DS_FIELDS_LIMIT(VAL, PTR, CLS) \
  VAL(type, "type", c, ONE, 1, CHAR_DEFAULT('?')) \
  VAL(hvec, "hvec", h, VAR, 1, NO_DEFAULT) \
  /* end of LIMIT */

#define DS_FIELDS_SP_CHART(VAL, PTR, CLS) \
  VAL(chart_count, "chart_count", d, ONE, 1, NO_DEFAULT) \
  VAL(chordal_error, "chordal_error", f, ONE, 1, NO_DEFAULT) \
  VAL(angular_error, "angular_error", f, ONE, 1, NO_DEFAULT) \
  VAL(hvec, "hvec", h, VAR, 1, NULL_DEFAULT) \
  /* end of SP_CHART */

#define DS_FIELDS_HVEC_ARRAY(VAL, PTR, CLS) \
  VAL(hvec, "hvec", h, VAR, 1, NULL_DEFAULT) \
  /* end of HVEC_ARRAY */

#define DS_FIELDS_HVEC_ORDERING(VAL, PTR, CLS) \
  VAL(order, "order", d, VAR, 1, NO_DEFAULT) \
  /* end of HVEC_ORDERING */

#define DS_FIELDS_PLANE(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  CLS(owner, "owner", ONE, 1, SURFACE_OWNER_cl) \
  CLS(next, "next", ONE, 1, SURFACE_cl) \
  CLS(previous, "previous", ONE, 1, SURFACE_cl) \
  PTR(geometric_owner, "geometric_owner", ONE, 1, GEOMETRIC_OWNER) \
  VAL(sense, "sense", c, ONE, 1, CHAR_DEFAULT('+')) \
  VAL(pvec, "pvec", v, ONE, 1, NO_DEFAULT) \
  VAL(normal, "normal", v, ONE, 1, NO_DEFAULT) \
  VAL(x_axis, "x_axis", v, ONE, 1, NO_DEFAULT) \
  /* end of PLANE */

#define DS_FIELDS_CYLINDER(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  CLS(owner, "owner", ONE, 1, SURFACE_OWNER_cl) \
  CLS(next, "next", ONE, 1, SURFACE_cl) \
  CLS(previous, "previous", ONE, 1, SURFACE_cl) \
  PTR(geometric_owner, "geometric_owner", ONE, 1, GEOMETRIC_OWNER) \
  VAL(sense, "sense", c, ONE, 1, CHAR_DEFAULT('+')) \
  VAL(pvec, "pvec", v, ONE, 1, NO_DEFAULT) \
  VAL(axis, "axis", v, ONE, 1, NO_DEFAULT) \
  VAL(radius, "radius", f, ONE, 1, NO_DEFAULT) \
  VAL(x_axis, "x_axis", v, ONE, 1, NO_DEFAULT) \
  /* end of CYLINDER */

#define DS_FIELDS_CONE(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  CLS(owner, "owner", ONE, 1, SURFACE_OWNER_cl) \
  CLS(next, "next", ONE, 1, SURFACE_cl) \
  CLS(previous, "previous", ONE, 1, SURFACE_cl) \
  PTR(geometric_owner, "geometric_owner", ONE, 1, GEOMETRIC_OWNER) \
  VAL(sense, "sense", c, ONE, 1, CHAR_DEFAULT('+')) \
  VAL(pvec, "pvec", v, ONE, 1, NO_DEFAULT) \
  VAL(axis, "axis", v, ONE, 1, NO_DEFAULT) \
  VAL(radius, "radius", f, ONE, 1, NO_DEFAULT) \
  VAL(sin_half_angle, "sin_half_angle", f, ONE, 1, NO_DEFAULT) \
  VAL(cos_half_angle, "cos_half_angle", f, ONE, 1, NO_DEFAULT) \
  VAL(x_axis, "x_axis", v, ONE, 1, NO_DEFAULT) \
  /* end of CONE */

#define DS_FIELDS_SPHERE(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  CLS(owner, "owner", ONE, 1, SURFACE_OWNER_cl) \
  CLS(next, "next", ONE, 1, SURFACE_cl) \
  CLS(previous, "previous", ONE, 1, SURFACE_cl) \
  PTR(geometric_owner, "geometric_owner", ONE, 1, GEOMETRIC_OWNER) \
  VAL(sense, "sense", c, ONE, 1, CHAR_DEFAULT('+')) \
  VAL(centre, "centre", v, ONE, 1, NO_DEFAULT) \
  VAL(radius, "radius", f, ONE, 1, NO_DEFAULT) \
  VAL(axis, "axis", v, ONE, 1, NO_DEFAULT) \
  VAL(x_axis, "x_axis", v, ONE, 1, NO_DEFAULT) \
  /* end of SPHERE */

#define DS_FIELDS_TORUS(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  CLS(owner, "owner", ONE, 1, SURFACE_OWNER_cl) \
  CLS(next, "next", ONE, 1, SURFACE_cl) \
  CLS(previous, "previous", ONE, 1, SURFACE_cl) \
  PTR(geometric_owner, "geometric_owner", ONE, 1, GEOMETRIC_OWNER) \
  VAL(sense, "sense", c, ONE, 1, CHAR_DEFAULT('+')) \
  VAL(centre, "centre", v, ONE, 1, NO_DEFAULT) \
  VAL(axis, "axis", v, ONE, 1, NO_DEFAULT) \
  VAL(major_radius, "major_radius", f, ONE, 1, NO_DEFAULT) \
  VAL(minor_radius, "minor_radius", f, ONE, 1, NO_DEFAULT) \
  VAL(x_axis, "x_axis", v, ONE, 1, NO_DEFAULT) \
  /* end of TORUS */

#define DS_FIELDS_PIPE(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  CLS(owner, "owner", ONE, 1, SURFACE_OWNER_cl) \
  CLS(next, "next", ONE, 1, SURFACE_cl) \
  CLS(previous, "previous", ONE, 1, SURFACE_cl) \
  PTR(geometric_owner, "geometric_owner", ONE, 1, GEOMETRIC_OWNER) \
  VAL(sense, "sense", c, ONE, 1, CHAR_DEFAULT('+')) \
  CLS(spine, "spine", ONE, 1, CURVE_cl) \
  VAL(radius, "radius", f, ONE, 1, NO_DEFAULT) \
  /* end of PIPE */

#define DS_FIELDS_BLENDED_EDGE(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  CLS(owner, "owner", ONE, 1, SURFACE_OWNER_cl) \
  CLS(next, "next", ONE, 1, SURFACE_cl) \
  CLS(previous, "previous", ONE, 1, SURFACE_cl) \
  PTR(geometric_owner, "geometric_owner", ONE, 1, GEOMETRIC_OWNER) \
  VAL(sense, "sense", c, ONE, 1, CHAR_DEFAULT('+')) \
  VAL(blend_type, "blend_type", c, ONE, 1, NO_DEFAULT) \
  CLS(surface, "surface", ARR(2), 1, SURFACE_cl) \
  CLS(spine, "spine", ONE, 1, CURVE_cl) \
  VAL(range, "range", f, ARR(2), 1, NO_DEFAULT) \
  VAL(thumb_weight, "thumb_weight", f, ARR(2), 1, NO_DEFAULT) \
  CLS(boundary, "boundary", ARR(2), 1, SURFACE_cl) \
  PTR(start, "start", ONE, 1, LIMIT) \
  PTR(end, "end", ONE, 1, LIMIT) \
  CLS(approx_spine, "approx_spine", ONE, 0, CURVE_cl) \
  VAL(approx_spine_ctol, "approx_spine_ctol", f, ONE, 0, NULL_DEFAULT) \
  /* end of BLENDED_EDGE */

#define DS_FIELDS_BLENDED_VERTEX(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  CLS(owner, "owner", ONE, 1, SURFACE_OWNER_cl) \
  CLS(next, "next", ONE, 1, SURFACE_cl) \
  CLS(previous, "previous", ONE, 1, SURFACE_cl) \
  PTR(geometric_owner, "geometric_owner", ONE, 1, GEOMETRIC_OWNER) \
  VAL(sense, "sense", c, ONE, 1, CHAR_DEFAULT('+')) \
  VAL(blend_type, "blend_type", c, ONE, 1, NO_DEFAULT) \
  CLS(surface, "surface", ARR(3), 1, SURFACE_cl) \
  CLS(sub_surface, "sub_surface", ARR(3), 1, SURFACE_cl) \
  CLS(boundary, "boundary", ARR(3), 1, SURFACE_cl) \
  VAL(range, "range", f, ARR(3), 1, NO_DEFAULT) \
  VAL(thumb_weight, "thumb_weight", f, ARR(3), 1, NO_DEFAULT) \
  VAL(centre, "centre", v, ONE, 1, NO_DEFAULT) \
  /* end of BLENDED_VERTEX */

#define DS_FIELDS_BLEND_OVERLAP(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  CLS(owner, "owner", ONE, 1, SURFACE_OWNER_cl) \
  CLS(next, "next", ONE, 1, SURFACE_cl) \
  CLS(previous, "previous", ONE, 1, SURFACE_cl) \
  PTR(geometric_owner, "geometric_owner", ONE, 1, GEOMETRIC_OWNER) \
  VAL(sense, "sense", c, ONE, 1, CHAR_DEFAULT('+')) \
  CLS(surface, "surface", ARR(2), 1, SURFACE_cl) \
  CLS(sub_surface, "sub_surface", ARR(4), 1, SURFACE_cl) \
  VAL(range, "range", f, ARR(4), 1, NO_DEFAULT) \
  VAL(thumb_weight, "thumb_weight", f, ARR(4), 1, NO_DEFAULT) \
  VAL(blend_type, "blend_type", c, ARR(2), 1, NO_DEFAULT) \
  VAL(overlap_type, "overlap_type", c, ONE, 1, NO_DEFAULT) \
  VAL(swap_u_v, "swap_u_v", l, ONE, 1, NO_DEFAULT) \
  /* end of BLEND_OVERLAP */

#define DS_FIELDS_BLEND_BOUND(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  CLS(owner, "owner", ONE, 1, SURFACE_OWNER_cl) \
  CLS(next, "next", ONE, 1, SURFACE_cl) \
  CLS(previous, "previous", ONE, 1, SURFACE_cl) \
  PTR(geometric_owner, "geometric_owner", ONE, 1, GEOMETRIC_OWNER) \
  VAL(sense, "sense", c, ONE, 1, CHAR_DEFAULT('+')) \
  VAL(boundary, "boundary", n, ONE, 1, NO_DEFAULT) \
  CLS(blend, "blend", ONE, 1, SURFACE_cl) \
  /* end of BLEND_BOUND */

#define DS_FIELDS_OFFSET_SURF(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  CLS(owner, "owner", ONE, 1, SURFACE_OWNER_cl) \
  CLS(next, "next", ONE, 1, SURFACE_cl) \
  CLS(previous, "previous", ONE, 1, SURFACE_cl) \
  PTR(geometric_owner, "geometric_owner", ONE, 1, GEOMETRIC_OWNER) \
  VAL(sense, "sense", c, ONE, 1, CHAR_DEFAULT('+')) \
  VAL(check, "check", c, ONE, 1, NO_DEFAULT) \
  VAL(true_offset, "true_offset", l, ONE, 1, NO_DEFAULT) \
  CLS(surface, "surface", ONE, 1, SURFACE_cl) \
  VAL(offset, "offset", f, ONE, 1, NO_DEFAULT) \
  VAL(scale, "scale", f, ONE, 1, NO_DEFAULT) \
  VAL(uint, "uint", i, ONE, 0, NO_DEFAULT) \
  VAL(vint, "vint", i, ONE, 0, NO_DEFAULT) \
  VAL(u_start, "u_start", c, ONE, 0, NO_DEFAULT) \
  VAL(u_end, "u_end", c, ONE, 0, NO_DEFAULT) \
  VAL(v_start, "v_start", c, ONE, 0, NO_DEFAULT) \
  VAL(v_end, "v_end", c, ONE, 0, NO_DEFAULT) \
  PTR(tree, "tree", ONE, 0, SU_TREE) \
  /* end of OFFSET_SURF */

#define DS_FIELDS_SILH_SURF(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  CLS(owner, "owner", ONE, 1, SURFACE_OWNER_cl) \
  CLS(next, "next", ONE, 1, SURFACE_cl) \
  CLS(previous, "previous", ONE, 1, SURFACE_cl) \
  PTR(geometric_owner, "geometric_owner", ONE, 1, GEOMETRIC_OWNER) \
  VAL(sense, "sense", c, ONE, 1, CHAR_DEFAULT('+')) \
  VAL(from_infinity, "from_infinity", l, ONE, 1, NO_DEFAULT) \
  CLS(surface, "surface", ONE, 1, SURFACE_cl) \
  VAL(eye, "eye", v, ONE, 1, NO_DEFAULT) \
  /* end of SILH_SURF */

#define DS_FIELDS_SWEPT_SURF(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  CLS(owner, "owner", ONE, 1, SURFACE_OWNER_cl) \
  CLS(next, "next", ONE, 1, SURFACE_cl) \
  CLS(previous, "previous", ONE, 1, SURFACE_cl) \
  PTR(geometric_owner, "geometric_owner", ONE, 1, GEOMETRIC_OWNER) \
  VAL(sense, "sense", c, ONE, 1, CHAR_DEFAULT('+')) \
  CLS(section, "section", ONE, 1, CURVE_cl) \
  VAL(sweep, "sweep", v, ONE, 1, NO_DEFAULT) \
  VAL(scale, "scale", f, ONE, 1, NO_DEFAULT) \
  /* end of SWEPT_SURF */

#define DS_FIELDS_SPUN_SURF(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  CLS(owner, "owner", ONE, 1, SURFACE_OWNER_cl) \
  CLS(next, "next", ONE, 1, SURFACE_cl) \
  CLS(previous, "previous", ONE, 1, SURFACE_cl) \
  PTR(geometric_owner, "geometric_owner", ONE, 1, GEOMETRIC_OWNER) \
  VAL(sense, "sense", c, ONE, 1, CHAR_DEFAULT('+')) \
  CLS(profile, "profile", ONE, 1, CURVE_cl) \
  VAL(base, "base", v, ONE, 1, NO_DEFAULT) \
  VAL(axis, "axis", v, ONE, 1, NO_DEFAULT) \
  VAL(start, "start", v, ONE, 1, NO_DEFAULT) \
  VAL(end, "end", v, ONE, 1, NO_DEFAULT) \
  VAL(start_param, "start_param", f, ONE, 1, NO_DEFAULT) \
  VAL(end_param, "end_param", f, ONE, 1, NO_DEFAULT) \
  VAL(x_axis, "x_axis", v, ONE, 1, NO_DEFAULT) \
  VAL(scale, "scale", f, ONE, 1, NO_DEFAULT) \
  /* end of SPUN_SURF */

#define DS_FIELDS_CPS(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  CLS(owner, "owner", ONE, 1, SURFACE_OWNER_cl) \
  CLS(next, "next", ONE, 1, SURFACE_cl) \
  CLS(previous, "previous", ONE, 1, SURFACE_cl) \
  PTR(geometric_owner, "geometric_owner", ONE, 1, GEOMETRIC_OWNER) \
  VAL(sense, "sense", c, ONE, 1, CHAR_DEFAULT('+')) \
  PTR(bezier, "bezier", ONE, 1, BEZIER_SURF) \
  PTR(bspline, "bspline", ONE, 1, BSPLINE_SURF) \
  PTR(props, "props", ONE, 0, SU_PARAM_PROPS) \
  VAL(u_parameter_scale, "u_parameter_scale", f, ONE, 0, NO_DEFAULT) \
  VAL(v_parameter_scale, "v_parameter_scale", f, ONE, 0, NO_DEFAULT) \
  /* end of CPS */

#define DS_FIELDS_PARASURF(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  CLS(owner, "owner", ONE, 1, SURFACE_OWNER_cl) \
  CLS(next, "next", ONE, 1, SURFACE_cl) \
  CLS(previous, "previous", ONE, 1, SURFACE_cl) \
  PTR(geometric_owner, "geometric_owner", ONE, 1, GEOMETRIC_OWNER) \
  VAL(sense, "sense", c, ONE, 1, CHAR_DEFAULT('+')) \
  VAL(col, "col", n, ONE, 1, NO_DEFAULT) \
  VAL(row, "row", n, ONE, 1, NO_DEFAULT) \
  PTR(cps, "cps", ONE, 1, CPS) \
  /* end of PARASURF */

#define DS_FIELDS_OBSOLETE_CPS(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  CLS(owner, "owner", ONE, 1, SURFACE_OWNER_cl) \
  CLS(next, "next", ONE, 1, SURFACE_cl) \
  CLS(previous, "previous", ONE, 1, SURFACE_cl) \
  PTR(geometric_owner, "geometric_owner", ONE, 1, GEOMETRIC_OWNER) \
  VAL(sense, "sense", c, ONE, 1, CHAR_DEFAULT('+')) \
  VAL(vertex_dimension, "vertex_dimension", n, ONE, 1, NO_DEFAULT) \
  VAL(col_count, "col_count", n, ONE, 1, NO_DEFAULT) \
  VAL(row_count, "row_count", n, ONE, 1, NO_DEFAULT) \
  VAL(u_order, "u_order", n, ONE, 1, NO_DEFAULT) \
  VAL(v_order, "v_order", n, ONE, 1, NO_DEFAULT) \
  CLS(patch, "patch", VAR, 1, PATCH_cl) \
  /* end of OBSOLETE_CPS */

#define DS_FIELDS_B_SURFACE(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  CLS(owner, "owner", ONE, 1, SURFACE_OWNER_cl) \
  CLS(next, "next", ONE, 1, SURFACE_cl) \
  CLS(previous, "previous", ONE, 1, SURFACE_cl) \
  PTR(geometric_owner, "geometric_owner", ONE, 1, GEOMETRIC_OWNER) \
  VAL(sense, "sense", c, ONE, 1, CHAR_DEFAULT('+')) \
  PTR(nurbs, "nurbs", ONE, 1, NURBS_SURF) \
  PTR(data, "data", ONE, 1, SURFACE_DATA) \
  /* end of B_SURFACE */

#define DS_FIELDS_PE_SURF(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  CLS(owner, "owner", ONE, 1, SURFACE_OWNER_cl) \
  CLS(next, "next", ONE, 1, SURFACE_cl) \
  CLS(previous, "previous", ONE, 1, SURFACE_cl) \
  PTR(geometric_owner, "geometric_owner", ONE, 1, GEOMETRIC_OWNER) \
  VAL(sense, "sense", c, ONE, 1, CHAR_DEFAULT('+')) \
  VAL(type, "type", c, ONE, 1, NO_DEFAULT) \
  VAL(min_radii_curvature, "min_radii_curvature", f, ARR(2), 0, NO_DEFAULT) \
  VAL(u_parameter_scale, "u_parameter_scale", f, ONE, 0, NO_DEFAULT) \
  VAL(v_parameter_scale, "v_parameter_scale", f, ONE, 0, NO_DEFAULT) \
  CLS(data, "data", ONE, 1, PE_DATA_cl) \
  PTR(tf, "tf", ONE, 1, TRANSFORM) \
  PTR(props, "props", ONE, 0, SU_PARAM_PROPS) \
  PTR(tree, "tree", ONE, 0, SU_TREE) \
  CLS(approx, "approx", ONE, 0, PATCH_cl) \
  CLS(internal_geom, "internal_geom", VAR, 1, PE_INT_GEOM_cl) \
  /* end of PE_SURF */

#define DS_FIELDS_INT_PE_DATA(VAL, PTR, CLS) \
  VAL(geom_type, "geom_type", d, ONE, 1, NO_DEFAULT) \
  PTR(real_array, "real_array", ONE, 1, REAL_VALUES) \
  PTR(int_array, "int_array", ONE, 1, INT_VALUES) \
  /* end of INT_PE_DATA */

#define DS_FIELDS_EXT_PE_DATA(VAL, PTR, CLS) \
  PTR(key, "key", ONE, 1, KEY) \
  PTR(real_array, "real_array", ONE, 1, REAL_VALUES) \
  PTR(int_array, "int_array", ONE, 1, INT_VALUES) \
  VAL(data, "data", f, VAR, 0, NO_DEFAULT) \
  /* end of EXT_PE_DATA */

#define DS_FIELDS_NURBS_CURVE(VAL, PTR, CLS) \
  VAL(degree, "degree", n, ONE, 1, NO_DEFAULT) \
  VAL(n_vertices, "n_vertices", n, ONE, 1, NO_DEFAULT) \
  VAL(vertex_dim, "vertex_dim", n, ONE, 1, NO_DEFAULT) \
  VAL(n_knots, "n_knots", n, ONE, 1, NO_DEFAULT) \
  VAL(knot_type, "knot_type", u, ONE, 1, NO_DEFAULT) \
  VAL(periodic, "periodic", l, ONE, 1, NO_DEFAULT) \
  VAL(closed, "closed", l, ONE, 1, NO_DEFAULT) \
  VAL(rational, "rational", l, ONE, 1, NO_DEFAULT) \
  VAL(curve_form, "curve_form", u, ONE, 1, NO_DEFAULT) \
  PTR(bspline_vertices, "bspline_vertices", ONE, 1, BSPLINE_VERTICES) \
  PTR(knot_mult, "knot_mult", ONE, 1, KNOT_MULT) \
  PTR(knots, "knots", ONE, 1, KNOT_SET) \
  PTR(knot_mult_sum, "knot_mult_sum", ONE, 0, KNOT_MULT_SUM) \
  /* end of NURBS_CURVE */

#define DS_FIELDS_NURBS_SURF(VAL, PTR, CLS) \
  VAL(u_periodic, "u_periodic", l, ONE, 1, NO_DEFAULT) \
  VAL(v_periodic, "v_periodic", l, ONE, 1, NO_DEFAULT) \
  VAL(u_degree, "u_degree", n, ONE, 1, NO_DEFAULT) \
  VAL(v_degree, "v_degree", n, ONE, 1, NO_DEFAULT) \
  VAL(n_u_vertices, "n_u_vertices", n, ONE, 1, NO_DEFAULT) \
  VAL(n_v_vertices, "n_v_vertices", n, ONE, 1, NO_DEFAULT) \
  VAL(u_knot_type, "u_knot_type", u, ONE, 1, NO_DEFAULT) \
  VAL(v_knot_type, "v_knot_type", u, ONE, 1, NO_DEFAULT) \
  VAL(n_u_knots, "n_u_knots", n, ONE, 1, NO_DEFAULT) \
  VAL(n_v_knots, "n_v_knots", n, ONE, 1, NO_DEFAULT) \
  VAL(rational, "rational", l, ONE, 1, NO_DEFAULT) \
  VAL(u_closed, "u_closed", l, ONE, 1, NO_DEFAULT) \
  VAL(v_closed, "v_closed", l, ONE, 1, NO_DEFAULT) \
  VAL(surface_form, "surface_form", u, ONE, 1, NO_DEFAULT) \
  VAL(vertex_dim, "vertex_dim", n, ONE, 1, NO_DEFAULT) \
  PTR(bspline_vertices, "bspline_vertices", ONE, 1, BSPLINE_VERTICES) \
  PTR(u_knot_mult, "u_knot_mult", ONE, 1, KNOT_MULT) \
  PTR(v_knot_mult, "v_knot_mult", ONE, 1, KNOT_MULT) \
  PTR(u_knots, "u_knots", ONE, 1, KNOT_SET) \
  PTR(v_knots, "v_knots", ONE, 1, KNOT_SET) \
  PTR(u_knot_mult_sum, "u_knot_mult_sum", ONE, 0, KNOT_MULT_SUM) \
  PTR(v_knot_mult_sum, "v_knot_mult_sum", ONE, 0, KNOT_MULT_SUM) \
  /* end of NURBS_SURF */

#define DS_FIELDS_BSPLINE_VERTICES(VAL, PTR, CLS) \
  VAL(vertices, "vertices", f, VAR, 1, NO_DEFAULT) \
  /* end of BSPLINE_VERTICES */

#define DS_FIELDS_KNOT_MULT(VAL, PTR, CLS) \
  VAL(mult, "mult", n, VAR, 1, NO_DEFAULT) \
  /* end of KNOT_MULT */

#define DS_FIELDS_KNOT_SET(VAL, PTR, CLS) \
  VAL(knots, "knots", f, VAR, 1, NO_DEFAULT) \
  /* end of KNOT_SET */

#define DS_FIELDS_KNOT_MULT_SUM(VAL, PTR, CLS) \
  VAL(mult, "mult", n, VAR, 1, NO_DEFAULT) \
  /* end of KNOT_MULT_SUM */

#define DS_FIELDS_BSPLINE_CURVE(VAL, PTR, CLS) \
  PTR(knot_vector, "knot_vector", ONE, 1, KNOT_VECTOR) \
  VAL(vertex_dimension, "vertex_dimension", n, ONE, 1, NO_DEFAULT) \
  VAL(vertex_count, "vertex_count", n, ONE, 1, NO_DEFAULT) \
  VAL(order, "order", n, ONE, 1, NO_DEFAULT) \
  PTR(bspline_vertices, "bspline_vertices", ONE, 1, BSPLINE_VERTICES) \
  /* end of BSPLINE_CURVE */

#define DS_FIELDS_BSPLINE_SURF(VAL, PTR, CLS) \
  PTR(row_knots, "row_knots", ONE, 1, KNOT_VECTOR) \
  PTR(col_knots, "col_knots", ONE, 1, KNOT_VECTOR) \
  VAL(vertex_dimension, "vertex_dimension", n, ONE, 1, NO_DEFAULT) \
  VAL(col_count, "col_count", n, ONE, 1, NO_DEFAULT) \
  VAL(row_count, "row_count", n, ONE, 1, NO_DEFAULT) \
  VAL(u_order, "u_order", n, ONE, 1, NO_DEFAULT) \
  VAL(v_order, "v_order", n, ONE, 1, NO_DEFAULT) \
  PTR(bspline_vertices, "bspline_vertices", ONE, 1, BSPLINE_VERTICES) \
  /* end of BSPLINE_SURF */

#define DS_FIELDS_KNOT_VECTOR(VAL, PTR, CLS) \
  VAL(periodic, "periodic", l, ONE, 1, NO_DEFAULT) \
  VAL(knot_count, "knot_count", n, ONE, 1, INT_DEFAULT(2)) \
  VAL(knots, "knots", f, VAR, 1, NO_DEFAULT) \
  /* end of KNOT_VECTOR */

#define DS_FIELDS_BEZIER_CURVE(VAL, PTR, CLS) \
  VAL(vertex_dimension, "vertex_dimension", n, ONE, 1, NO_DEFAULT) \
  VAL(segment_count, "segment_count", n, ONE, 1, NO_DEFAULT) \
  VAL(order, "order", n, ONE, 1, NO_DEFAULT) \
  VAL(check, "check", c, ONE, 1, NO_DEFAULT) \
  CLS(segment, "segment", VAR, 1, SEGMENT_cl) \
  /* end of BEZIER_CURVE */

#define DS_FIELDS_BASIC_SEGMENT(VAL, PTR, CLS) \
  VAL(segment_box, "segment_box", b, ONE, 0, NO_DEFAULT) \
  VAL(t_length, "t_length", f, ONE, 1, NO_DEFAULT) \
  PTR(hull, "hull", ONE, 0, HULL) \
  VAL(bezier_vertices, "bezier_vertices", f, VAR, 1, NO_DEFAULT) \
  /* end of BASIC_SEGMENT */

#define DS_FIELDS_SUPER_SEGMENT(VAL, PTR, CLS) \
  VAL(split, "split", f, ONE, 1, NO_DEFAULT) \
  CLS(first, "first", ONE, 1, SEGMENT_cl) \
  CLS(last, "last", ONE, 1, SEGMENT_cl) \
  VAL(t_length, "t_length", f, ONE, 1, NO_DEFAULT) \
  /* end of SUPER_SEGMENT */

#define DS_FIELDS_BEZIER_SURF(VAL, PTR, CLS) \
  VAL(vertex_dimension, "vertex_dimension", n, ONE, 1, NO_DEFAULT) \
  VAL(col_count, "col_count", n, ONE, 1, NO_DEFAULT) \
  VAL(row_count, "row_count", n, ONE, 1, NO_DEFAULT) \
  VAL(u_order, "u_order", n, ONE, 1, NO_DEFAULT) \
  VAL(v_order, "v_order", n, ONE, 1, NO_DEFAULT) \
  VAL(check, "check", c, ONE, 1, NO_DEFAULT) \
  PTR(unsanitised, "unsanitised", ONE, 0, UNSANITISED) \
  CLS(patch, "patch", VAR, 1, PATCH_cl) \
  /* end of BEZIER_SURF */

#define DS_FIELDS_BASIC_PATCH(VAL, PTR, CLS) \
  VAL(patch_box, "patch_box", b, ONE, 0, NO_DEFAULT) \
  VAL(u_length, "u_length", f, ONE, 1, NO_DEFAULT) \
  VAL(v_length, "v_length", f, ONE, 1, NO_DEFAULT) \
  PTR(hull, "hull", ONE, 0, HULL) \
  VAL(scale, "scale", f, ONE, 0, NO_DEFAULT) \
  VAL(bezier_vertices, "bezier_vertices", f, VAR, 1, NO_DEFAULT) \
  /* end of BASIC_PATCH */

#define DS_FIELDS_SUPER_PATCH(VAL, PTR, CLS) \
  VAL(split, "split", f, ONE, 1, NO_DEFAULT) \
  VAL(split_dir, "split_dir", c, ONE, 1, NO_DEFAULT) \
  CLS(first, "first", ONE, 1, PATCH_cl) \
  CLS(last, "last", ONE, 1, PATCH_cl) \
  VAL(u_length, "u_length", f, ONE, 1, NO_DEFAULT) \
  VAL(v_length, "v_length", f, ONE, 1, NO_DEFAULT) \
  /* end of SUPER_PATCH */

#define DS_FIELDS_UNSANITISED(VAL, PTR, CLS) \
  PTR(bad_patch, "bad_patch", VAR, 1, BASIC_PATCH) \
  /* end of UNSANITISED */

#define DS_FIELDS_HULL(VAL, PTR, CLS) \
  VAL(dimension, "dimension", n, ONE, 1, NO_DEFAULT) \
  VAL(plane_count, "plane_count", n, ONE, 1, NO_DEFAULT) \
  VAL(corner_count, "corner_count", n, ONE, 1, NO_DEFAULT) \
  VAL(vecs, "vecs", v, VAR, 1, NO_DEFAULT) \
  /* end of HULL */

#define DS_FIELDS_CURVE_DATA(VAL, PTR, CLS) \
  VAL(safe_range, "safe_range", i, ONE, 0, NULL_DEFAULT) \
  VAL(bx, "bx", b, ONE, 0, NULL_DEFAULT) \
  VAL(scale, "scale", f, ONE, 0, NULL_DEFAULT) \
  VAL(parameter_scale, "parameter_scale", f, ONE, 0, NULL_DEFAULT) \
  VAL(tangent_half_angle, "tangent_half_angle", f, ONE, 0, NULL_DEFAULT) \
  VAL(tint, "tint", i, ONE, 0, NULL_DEFAULT) \
  VAL(self_int, "self_int", u, ONE, 1, INT_DEFAULT(1)) \
  VAL(t_start, "t_start", c, ONE, 0, CHAR_DEFAULT('?')) \
  VAL(t_end, "t_end", c, ONE, 0, CHAR_DEFAULT('?')) \
  PTR(tree, "tree", ONE, 0, CU_TREE) \
  PTR(polynomial_segments, "polynomial_segments", ONE, 0, POLYNOMIAL_SEGMENTS) \
  /* end of CURVE_DATA */

#define DS_FIELDS_SURFACE_DATA(VAL, PTR, CLS) \
  VAL(safe_u_range, "safe_u_range", i, ONE, 0, NULL_DEFAULT) \
  VAL(safe_v_range, "safe_v_range", i, ONE, 0, NULL_DEFAULT) \
  VAL(bx, "bx", b, ONE, 0, NULL_DEFAULT) \
  VAL(scale, "scale", f, ONE, 0, NULL_DEFAULT) \
  VAL(u_parameter_scale, "u_parameter_scale", f, ONE, 0, NULL_DEFAULT) \
  VAL(v_parameter_scale, "v_parameter_scale", f, ONE, 0, NULL_DEFAULT) \
  VAL(u_tangent_half_angle, "u_tangent_half_angle", f, ONE, 0, NULL_DEFAULT) \
  VAL(v_tangent_half_angle, "v_tangent_half_angle", f, ONE, 0, NULL_DEFAULT) \
  VAL(uint, "uint", i, ONE, 0, NULL_DEFAULT) \
  VAL(vint, "vint", i, ONE, 0, NULL_DEFAULT) \
  VAL(original_uint, "original_uint", i, ONE, 1, NULL_DEFAULT) \
  VAL(original_vint, "original_vint", i, ONE, 1, NULL_DEFAULT) \
  VAL(extended_uint, "extended_uint", i, ONE, 1, NULL_DEFAULT) \
  VAL(extended_vint, "extended_vint", i, ONE, 1, NULL_DEFAULT) \
  VAL(convexity, "convexity", u, ONE, 0, INT_DEFAULT(1)) \
  VAL(continuity, "continuity", u, ONE, 0, INT_DEFAULT(1)) \
  VAL(self_int, "self_int", u, ONE, 1, INT_DEFAULT(1)) \
  VAL(u_start, "u_start", c, ONE, 0, CHAR_DEFAULT('?')) \
  VAL(u_end, "u_end", c, ONE, 0, CHAR_DEFAULT('?')) \
  VAL(v_start, "v_start", c, ONE, 0, CHAR_DEFAULT('?')) \
  VAL(v_end, "v_end", c, ONE, 0, CHAR_DEFAULT('?')) \
  VAL(original_u_start, "original_u_start", c, ONE, 1, CHAR_DEFAULT('?')) \
  VAL(original_u_end, "original_u_end", c, ONE, 1, CHAR_DEFAULT('?')) \
  VAL(original_v_start, "original_v_start", c, ONE, 1, CHAR_DEFAULT('?')) \
  VAL(original_v_end, "original_v_end", c, ONE, 1, CHAR_DEFAULT('?')) \
  VAL(extended_u_start, "extended_u_start", c, ONE, 1, CHAR_DEFAULT('?')) \
  VAL(extended_u_end, "extended_u_end", c, ONE, 1, CHAR_DEFAULT('?')) \
  VAL(extended_v_start, "extended_v_start", c, ONE, 1, CHAR_DEFAULT('?')) \
  VAL(extended_v_end, "extended_v_end", c, ONE, 1, CHAR_DEFAULT('?')) \
  VAL(degeneracy_status, "degeneracy_status", c, ONE, 0, CHAR_DEFAULT('?')) \
  VAL(analytic_form_type, "analytic_form_type", c, ONE, 1, CHAR_DEFAULT('?')) \
  VAL(swept_form_type, "swept_form_type", c, ONE, 1, CHAR_DEFAULT('?')) \
  VAL(spun_form_type, "spun_form_type", c, ONE, 1, CHAR_DEFAULT('?')) \
  VAL(blend_form_type, "blend_form_type", c, ONE, 1, CHAR_DEFAULT('?')) \
  PTR(degeneracy, "degeneracy", ONE, 0, SU_DEGENERACY) \
  PTR(tree, "tree", ONE, 0, SU_TREE) \
  PTR(polynomial_patches, "polynomial_patches", ONE, 0, POLYNOMIAL_PATCHES) \
  CLS(analytic_form, "analytic_form", ONE, 1, SU_ANALYTIC_FORM_cl) \
  CLS(swept_form, "swept_form", ONE, 1, SU_SWEPT_FORM_cl) \
  CLS(spun_form, "spun_form", ONE, 1, SU_SPUN_FORM_cl) \
  CLS(blend_form, "blend_form", ONE, 1, SU_BLEND_FORM_cl) \
  /* end of SURFACE_DATA */

#define DS_FIELDS_PLANE_FORM(VAL, PTR, CLS) \
  VAL(pvec, "pvec", v, ONE, 1, NULL_DEFAULT) \
  VAL(normal, "normal", v, ONE, 1, NULL_DEFAULT) \
  /* end of PLANE_FORM */

#define DS_FIELDS_CYLINDER_FORM(VAL, PTR, CLS) \
  VAL(pvec, "pvec", v, ONE, 1, NULL_DEFAULT) \
  VAL(axis, "axis", v, ONE, 1, NULL_DEFAULT) \
  VAL(radius, "radius", f, ONE, 1, NULL_DEFAULT) \
  VAL(sense, "sense", c, ONE, 1, CHAR_DEFAULT('?')) \
  /* end of CYLINDER_FORM */

#define DS_FIELDS_CONE_FORM(VAL, PTR, CLS) \
  VAL(pvec, "pvec", v, ONE, 1, NULL_DEFAULT) \
  VAL(axis, "axis", v, ONE, 1, NULL_DEFAULT) \
  VAL(radius, "radius", f, ONE, 1, NULL_DEFAULT) \
  VAL(sin_half_angle, "sin_half_angle", f, ONE, 1, NO_DEFAULT) \
  VAL(cos_half_angle, "cos_half_angle", f, ONE, 1, NULL_DEFAULT) \
  VAL(sense, "sense", c, ONE, 1, CHAR_DEFAULT('?')) \
  /* end of CONE_FORM */

#define DS_FIELDS_SPHERE_FORM(VAL, PTR, CLS) \
  VAL(centre, "centre", v, ONE, 1, NULL_DEFAULT) \
  VAL(radius, "radius", f, ONE, 1, NULL_DEFAULT) \
  VAL(sense, "sense", c, ONE, 1, CHAR_DEFAULT('?')) \
  /* end of SPHERE_FORM */

#define DS_FIELDS_TORUS_FORM(VAL, PTR, CLS) \
  VAL(centre, "centre", v, ONE, 1, NULL_DEFAULT) \
  VAL(axis, "axis", v, ONE, 1, NULL_DEFAULT) \
  VAL(major_radius, "major_radius", f, ONE, 1, NULL_DEFAULT) \
  VAL(minor_radius, "minor_radius", f, ONE, 1, NULL_DEFAULT) \
  VAL(sense, "sense", c, ONE, 1, CHAR_DEFAULT('?')) \
  /* end of TORUS_FORM */

#define DS_FIELDS_SWEPT_FORM(VAL, PTR, CLS) \
  VAL(sweep, "sweep", v, ONE, 1, NULL_DEFAULT) \
  VAL(subtype, "subtype", c, ONE, 1, CHAR_DEFAULT('?')) \
  /* end of SWEPT_FORM */

#define DS_FIELDS_SWEPT_UV_FORM(VAL, PTR, CLS) \
  VAL(sweep_u, "sweep_u", v, ONE, 1, NULL_DEFAULT) \
  VAL(sweep_v, "sweep_v", v, ONE, 1, NULL_DEFAULT) \
  VAL(subtype_u, "subtype_u", c, ONE, 1, CHAR_DEFAULT('?')) \
  VAL(subtype_v, "subtype_v", c, ONE, 1, CHAR_DEFAULT('?')) \
  /* end of SWEPT_UV_FORM */

#define DS_FIELDS_SPUN_FORM(VAL, PTR, CLS) \
  VAL(base, "base", v, ONE, 1, NULL_DEFAULT) \
  VAL(axis, "axis", v, ONE, 1, NULL_DEFAULT) \
  VAL(subtype, "subtype", c, ONE, 1, CHAR_DEFAULT('?')) \
  /* end of SPUN_FORM */

#define DS_FIELDS_VAR_RADIUS_PIPE_FORM(VAL, PTR, CLS) \
  VAL(max_radius, "max_radius", f, ONE, 1, NULL_DEFAULT) \
  VAL(min_radius, "min_radius", f, ONE, 1, NULL_DEFAULT) \
  VAL(max_radius_bdry, "max_radius_bdry", c, ONE, 1, CHAR_DEFAULT('?')) \
  VAL(min_radius_bdry, "min_radius_bdry", c, ONE, 1, CHAR_DEFAULT('?')) \
  /* end of VAR_RADIUS_PIPE_FORM */

#define DS_FIELDS_CU_PARAM_PROPS(VAL, PTR, CLS) \
  VAL(tint, "tint", i, ONE, 1, NULL_DEFAULT) \
  VAL(t_start, "t_start", c, ONE, 1, CHAR_DEFAULT('?')) \
  VAL(t_end, "t_end", c, ONE, 1, CHAR_DEFAULT('?')) \
  /* end of CU_PARAM_PROPS */

#define DS_FIELDS_SU_PARAM_PROPS(VAL, PTR, CLS) \
  VAL(uint, "uint", i, ONE, 1, NULL_DEFAULT) \
  VAL(vint, "vint", i, ONE, 1, NULL_DEFAULT) \
  VAL(u_start, "u_start", c, ONE, 1, CHAR_DEFAULT('?')) \
  VAL(u_end, "u_end", c, ONE, 1, CHAR_DEFAULT('?')) \
  VAL(v_start, "v_start", c, ONE, 1, CHAR_DEFAULT('?')) \
  VAL(v_end, "v_end", c, ONE, 1, CHAR_DEFAULT('?')) \
  /* end of SU_PARAM_PROPS */

#define DS_FIELDS_SU_DEGENERACY(VAL, PTR, CLS) \
  VAL(pvec, "pvec", v, ONE, 1, NO_DEFAULT) \
  VAL(normal, "normal", v, ONE, 1, NO_DEFAULT) \
  VAL(u_range, "u_range", i, ONE, 1, NO_DEFAULT) \
  VAL(v_range, "v_range", i, ONE, 1, NO_DEFAULT) \
  VAL(type, "type", d, ONE, 1, NO_DEFAULT) \
  PTR(next, "next", ONE, 1, SU_DEGENERACY) \
  /* end of SU_DEGENERACY */

#define DS_FIELDS_CU_TREE(VAL, PTR, CLS) \
  VAL(n_pvecs, "n_pvecs", n, ONE, 1, NO_DEFAULT) \
  VAL(n_branches, "n_branches", n, ONE, 1, NO_DEFAULT) \
  VAL(n_leaves, "n_leaves", n, ONE, 1, NO_DEFAULT) \
  VAL(chordal_error, "chordal_error", f, ONE, 1, NO_DEFAULT) \
  VAL(angular_error, "angular_error", f, ONE, 1, NO_DEFAULT) \
  PTR(regular_pvecs, "regular_pvecs", ONE, 1, POINT_VALUES) \
  PTR(split_parms, "split_parms", ONE, 1, REAL_VALUES) \
  PTR(branch_parents, "branch_parents", ONE, 1, SHORT_VALUES) \
  PTR(branch_lo_children, "branch_lo_children", ONE, 1, SHORT_VALUES) \
  PTR(branch_hi_children, "branch_hi_children", ONE, 1, SHORT_VALUES) \
  PTR(leaf_parents, "leaf_parents", ONE, 1, SHORT_VALUES) \
  /* end of CU_TREE */

#define DS_FIELDS_SU_TREE(VAL, PTR, CLS) \
  VAL(n_u_pvecs, "n_u_pvecs", n, ONE, 1, NO_DEFAULT) \
  VAL(n_v_pvecs, "n_v_pvecs", n, ONE, 1, NO_DEFAULT) \
  VAL(n_branches, "n_branches", n, ONE, 1, NO_DEFAULT) \
  VAL(n_leaves, "n_leaves", n, ONE, 1, NO_DEFAULT) \
  VAL(distance_error, "distance_error", f, ONE, 1, NO_DEFAULT) \
  VAL(angular_error, "angular_error", f, ONE, 1, NO_DEFAULT) \
  PTR(regular_pvecs, "regular_pvecs", ONE, 1, POINT_VALUES) \
  PTR(split_parms, "split_parms", ONE, 1, REAL_VALUES) \
  PTR(split_dirs, "split_dirs", ONE, 1, CHAR_VALUES) \
  PTR(branch_parents, "branch_parents", ONE, 1, SHORT_VALUES) \
  PTR(branch_lo_children, "branch_lo_children", ONE, 1, SHORT_VALUES) \
  PTR(branch_hi_children, "branch_hi_children", ONE, 1, SHORT_VALUES) \
  PTR(leaf_parents, "leaf_parents", ONE, 1, SHORT_VALUES) \
  PTR(leaf_boxes, "leaf_boxes", ONE, 1, BOX_VALUES) \
  PTR(leaf_pvecs, "leaf_pvecs", ONE, 1, POINT_VALUES) \
  PTR(leaf_u_lo, "leaf_u_lo", ONE, 1, REAL_VALUES) \
  PTR(leaf_u_hi, "leaf_u_hi", ONE, 1, REAL_VALUES) \
  PTR(leaf_v_lo, "leaf_v_lo", ONE, 1, REAL_VALUES) \
  PTR(leaf_v_hi, "leaf_v_hi", ONE, 1, REAL_VALUES) \
  PTR(bucket_chars, "bucket_chars", ONE, 1, CHAR_VALUES) \
  PTR(bucket_shorts, "bucket_shorts", ONE, 1, SHORT_VALUES) \
  PTR(bucket_ints, "bucket_ints", ONE, 1, INT_VALUES) \
  PTR(bucket_reals, "bucket_reals", ONE, 1, REAL_VALUES) \
  PTR(leaf_u_splits, "leaf_u_splits", ONE, 1, SHORT_VALUES) \
  PTR(leaf_v_splits, "leaf_v_splits", ONE, 1, SHORT_VALUES) \
  /* end of SU_TREE */

#define DS_FIELDS_POLYNOMIAL_SEGMENTS(VAL, PTR, CLS) \
  VAL(n_segments, "n_segments", d, ONE, 1, NO_DEFAULT) \
  PTR(segment, "segment", VAR, 1, POLYNOMIAL_SEGMENT) \
  /* end of POLYNOMIAL_SEGMENTS */

#define DS_FIELDS_POLYNOMIAL_SEGMENT(VAL, PTR, CLS) \
  VAL(last_used, "last_used", d, ONE, 1, NO_DEFAULT) \
  VAL(n_derivatives, "n_derivatives", d, ONE, 1, NO_DEFAULT) \
  VAL(knot_index, "knot_index", n, ONE, 1, NO_DEFAULT) \
  VAL(tint, "tint", i, ONE, 1, NO_DEFAULT) \
  VAL(scale, "scale", f, ONE, 1, NO_DEFAULT) \
  VAL(on_right, "on_right", l, ONE, 1, NO_DEFAULT) \
  PTR(C, "C", ONE, 1, VECTOR_VALUES) \
  PTR(Cdt, "Cdt", ONE, 1, VECTOR_VALUES) \
  PTR(Cd2t, "Cd2t", ONE, 1, VECTOR_VALUES) \
  PTR(W, "W", ONE, 1, REAL_VALUES) \
  PTR(Wdt, "Wdt", ONE, 1, REAL_VALUES) \
  PTR(Wd2t, "Wd2t", ONE, 1, REAL_VALUES) \
  /* end of POLYNOMIAL_SEGMENT */

#define DS_FIELDS_POLYNOMIAL_PATCHES(VAL, PTR, CLS) \
  VAL(n_patches, "n_patches", d, ONE, 1, NO_DEFAULT) \
  PTR(patch, "patch", VAR, 1, POLYNOMIAL_PATCH) \
  /* end of POLYNOMIAL_PATCHES */

#define DS_FIELDS_POLYNOMIAL_PATCH(VAL, PTR, CLS) \
  VAL(last_used, "last_used", d, ONE, 1, NO_DEFAULT) \
  VAL(n_derivatives, "n_derivatives", d, ONE, 1, NO_DEFAULT) \
  VAL(triangular, "triangular", l, ONE, 1, NO_DEFAULT) \
  VAL(u_knot_index, "u_knot_index", n, ONE, 1, NO_DEFAULT) \
  VAL(v_knot_index, "v_knot_index", n, ONE, 1, NO_DEFAULT) \
  VAL(uint, "uint", i, ONE, 1, NO_DEFAULT) \
  VAL(vint, "vint", i, ONE, 1, NO_DEFAULT) \
  VAL(u_scale, "u_scale", f, ONE, 1, NO_DEFAULT) \
  VAL(v_scale, "v_scale", f, ONE, 1, NO_DEFAULT) \
  VAL(u_on_right, "u_on_right", l, ONE, 1, NO_DEFAULT) \
  VAL(v_on_right, "v_on_right", l, ONE, 1, NO_DEFAULT) \
  PTR(C, "C", ONE, 1, VECTOR_VALUES) \
  PTR(Cdu, "Cdu", ONE, 1, VECTOR_VALUES) \
  PTR(Cdv, "Cdv", ONE, 1, VECTOR_VALUES) \
  PTR(Cd2u, "Cd2u", ONE, 1, VECTOR_VALUES) \
  PTR(Cdudv, "Cdudv", ONE, 1, VECTOR_VALUES) \
  PTR(Cd2v, "Cd2v", ONE, 1, VECTOR_VALUES) \
  PTR(Cd2udv, "Cd2udv", ONE, 1, VECTOR_VALUES) \
  PTR(Cd2vdu, "Cd2vdu", ONE, 1, VECTOR_VALUES) \
  PTR(Cd2ud2v, "Cd2ud2v", ONE, 1, VECTOR_VALUES) \
  PTR(W, "W", ONE, 1, REAL_VALUES) \
  PTR(Wdu, "Wdu", ONE, 1, REAL_VALUES) \
  PTR(Wdv, "Wdv", ONE, 1, REAL_VALUES) \
  PTR(Wd2u, "Wd2u", ONE, 1, REAL_VALUES) \
  PTR(Wdudv, "Wdudv", ONE, 1, REAL_VALUES) \
  PTR(Wd2v, "Wd2v", ONE, 1, REAL_VALUES) \
  PTR(Wd2udv, "Wd2udv", ONE, 1, REAL_VALUES) \
  PTR(Wd2vdu, "Wd2vdu", ONE, 1, REAL_VALUES) \
  PTR(Wd2ud2v, "Wd2ud2v", ONE, 1, REAL_VALUES) \
  /* end of POLYNOMIAL_PATCH */

#define DS_FIELDS_ATTRIB_DEF(VAL, PTR, CLS) \
  PTR(next, "next", ONE, 1, ATTRIB_DEF) \
  PTR(identifier, "identifier", ONE, 1, ATT_DEF_ID) \
  VAL(type_id, "type_id", d, ONE, 1, NO_DEFAULT) \
  VAL(actions, "actions", u, ARR(8), 1, NO_DEFAULT) \
  PTR(callbacks, "callbacks", ONE, 0, ATTRIB_CALLBACKS) \
  VAL(legal_owners, "legal_owners", l, ARR(13), 1, NO_DEFAULT) \
  VAL(fields, "fields", u, VAR, 1, NO_DEFAULT) \
  /* end of ATTRIB_DEF */

#define DS_FIELDS_ATT_DEF_ID(VAL, PTR, CLS) \
  VAL(string, "string", c, VAR, 1, CHAR_DEFAULT('?')) \
  /* end of ATT_DEF_ID */

#define DS_FIELDS_ATTRIB_CALLBACKS(VAL, PTR, CLS) \
  VAL(split_fn, "split_fn", q, ONE, 1, NO_DEFAULT) \
  VAL(merge_fn, "merge_fn", q, ONE, 1, NO_DEFAULT) \
  VAL(delete_fn, "delete_fn", q, ONE, 1, NO_DEFAULT) \
  VAL(copy_fn, "copy_fn", q, ONE, 1, NO_DEFAULT) \
  VAL(transmit_fn, "transmit_fn", q, ONE, 1, NO_DEFAULT) \
  VAL(receive_fn, "receive_fn", q, ONE, 1, NO_DEFAULT) \
  VAL(split_on, "split_on", l, ONE, 1, NO_DEFAULT) \
  VAL(merge_on, "merge_on", l, ONE, 1, NO_DEFAULT) \
  VAL(delete_on, "delete_on", l, ONE, 1, NO_DEFAULT) \
  VAL(copy_on, "copy_on", l, ONE, 1, NO_DEFAULT) \
  VAL(transmit_on, "transmit_on", l, ONE, 1, NO_DEFAULT) \
  VAL(receive_on, "receive_on", l, ONE, 1, NO_DEFAULT) \
  /* end of ATTRIB_CALLBACKS */

#define DS_FIELDS_ATTRIBUTE(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  PTR(definition, "definition", ONE, 1, ATTRIB_DEF) \
  CLS(owner, "owner", ONE, 1, ATTRIBUTE_OWNER_cl) \
  CLS(next, "next", ONE, 1, ATTRIB_FEAT_cl) \
  CLS(previous, "previous", ONE, 1, ATTRIB_FEAT_cl) \
  PTR(next_of_type, "next_of_type", ONE, 1, ATTRIBUTE) \
  PTR(previous_of_type, "previous_of_type", ONE, 1, ATTRIBUTE) \
  CLS(fields, "fields", VAR, 1, FIELD_VALUES_cl) \
  /* end of ATTRIBUTE */

#define DS_FIELDS_FEATURE(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(attributes_features, "attributes_features", ONE, 1, ATTRIB_FEAT_cl) \
  CLS(owner, "owner", ONE, 1, PART_cl) \
  CLS(next, "next", ONE, 1, ATTRIB_FEAT_cl) \
  CLS(previous, "previous", ONE, 1, ATTRIB_FEAT_cl) \
  VAL(type, "type", u, ONE, 1, NO_DEFAULT) \
  PTR(first_member, "first_member", ONE, 1, MEMBER_OF_FEATURE) \
  /* end of FEATURE */

#define DS_FIELDS_MEMBER_OF_FEATURE(VAL, PTR, CLS) \
  VAL(dummy_node_id, "dummy_node_id", d, ONE, 1, NO_DEFAULT) \
  PTR(owning_feature, "owning_feature", ONE, 1, FEATURE) \
  CLS(owner, "owner", ONE, 1, FEATURE_MEMBER_cl) \
  CLS(next, "next", ONE, 1, ATTRIB_FEAT_cl) \
  CLS(previous, "previous", ONE, 1, ATTRIB_FEAT_cl) \
  PTR(next_member, "next_member", ONE, 1, MEMBER_OF_FEATURE) \
  PTR(previous_member, "previous_member", ONE, 1, MEMBER_OF_FEATURE) \
  /* end of MEMBER_OF_FEATURE */

#define DS_FIELDS_INT_VALUES(VAL, PTR, CLS) \
  VAL(values, "values", d, VAR, 1, NO_DEFAULT) \
  /* end of INT_VALUES */

#define DS_FIELDS_REAL_VALUES(VAL, PTR, CLS) \
  VAL(values, "values", f, VAR, 1, NO_DEFAULT) \
  /* end of REAL_VALUES */

#define DS_FIELDS_CHAR_VALUES(VAL, PTR, CLS) \
  VAL(values, "values", c, VAR, 1, CHAR_DEFAULT('?')) \
  /* end of CHAR_VALUES */

#define DS_FIELDS_POINT_VALUES(VAL, PTR, CLS) \
  VAL(values, "values", v, VAR, 1, NULL_DEFAULT) \
  /* end of POINT_VALUES */

#define DS_FIELDS_VECTOR_VALUES(VAL, PTR, CLS) \
  VAL(values, "values", v, VAR, 1, NULL_DEFAULT) \
  /* end of VECTOR_VALUES */

#define DS_FIELDS_AXIS_VALUES(VAL, PTR, CLS) \
  VAL(values, "values", v, VAR, 1, NULL_DEFAULT) \
  /* end of AXIS_VALUES */

#define DS_FIELDS_TAG_VALUES(VAL, PTR, CLS) \
  VAL(values, "values", t, VAR, 1, NO_DEFAULT) \
  /* end of TAG_VALUES */

#define DS_FIELDS_DIRECTION_VALUES(VAL, PTR, CLS) \
  VAL(values, "values", v, VAR, 1, NULL_DEFAULT) \
  /* end of DIRECTION_VALUES */

#define DS_FIELDS_SHORT_VALUES(VAL, PTR, CLS) \
  VAL(values, "values", n, VAR, 1, NO_DEFAULT) \
  /* end of SHORT_VALUES */

#define DS_FIELDS_BOX_VALUES(VAL, PTR, CLS) \
  VAL(values, "values", b, VAR, 1, NULL_DEFAULT) \
  /* end of BOX_VALUES */

#define DS_FIELDS_LIST(VAL, PTR, CLS) \
  VAL(node_id, "node_id", d, ONE, 1, NO_DEFAULT) \
  CLS(owner, "owner", ONE, 1, LIST_OWNER_cl) \
  PTR(next, "next", ONE, 1, LIST) \
  PTR(previous, "previous", ONE, 1, LIST) \
  VAL(list_type, "list_type", d, ONE, 1, NO_DEFAULT) \
  VAL(list_length, "list_length", d, ONE, 1, NO_DEFAULT) \
  VAL(block_length, "block_length", d, ONE, 1, INT_DEFAULT(20)) \
  VAL(size_of_entry, "size_of_entry", d, ONE, 1, NO_DEFAULT) \
  CLS(list_block, "list_block", ONE, 1, LIS_BLOCK_cl) \
  CLS(finger_block, "finger_block", ONE, 1, LIS_BLOCK_cl) \
  VAL(finger_index, "finger_index", d, ONE, 1, NO_DEFAULT) \
  VAL(notransmit, "notransmit", l, ONE, 1, INT_DEFAULT(1)) \
  /* end of LIST */

#define DS_FIELDS_REAL_LIS_BLOCK(VAL, PTR, CLS) \
  VAL(n_entries, "n_entries", d, ONE, 1, NO_DEFAULT) \
  PTR(next_block, "next_block", ONE, 1, REAL_LIS_BLOCK) \
  VAL(entries, "entries", f, VAR, 1, NO_DEFAULT) \
  /* end of REAL_LIS_BLOCK */

#define DS_FIELDS_INTEGER_LIS_BLOCK(VAL, PTR, CLS) \
  VAL(n_entries, "n_entries", d, ONE, 1, NO_DEFAULT) \
  PTR(next_block, "next_block", ONE, 1, INTEGER_LIS_BLOCK) \
  VAL(entries, "entries", d, VAR, 1, NO_DEFAULT) \
  /* end of INTEGER_LIS_BLOCK */

#define DS_FIELDS_TAG_LIS_BLOCK(VAL, PTR, CLS) \
  VAL(n_entries, "n_entries", d, ONE, 1, NO_DEFAULT) \
  PTR(next_block, "next_block", ONE, 1, TAG_LIS_BLOCK) \
  VAL(entries, "entries", t, VAR, 1, NO_DEFAULT) \
  /* end of TAG_LIS_BLOCK */

#define DS_FIELDS_POINTER_LIS_BLOCK(VAL, PTR, CLS) \
  VAL(n_entries, "n_entries", d, ONE, 1, NO_DEFAULT) \
  PTR(next_block, "next_block", ONE, 1, POINTER_LIS_BLOCK) \
  CLS(entries, "entries", VAR, 1, ANY_NODE_cl) \
  /* end of POINTER_LIS_BLOCK */

#define DS_FIELDS_FACE_SET(VAL, PTR, CLS) \
  PTR(tag, "tag", ONE, 1, SET_ELEMENT_TAG) \
  PTR(next, "next", ONE, 1, FACE_SET) \
  VAL(class_, "class", d, ONE, 1, NO_DEFAULT) \
  PTR(he_set, "he_set", ONE, 1, HALFEDGE_SET) \
  CLS(surfaces, "surfaces", ONE, 1, SURFACE_cl) \
  /* end of FACE_SET */

#define DS_FIELDS_HALFEDGE_SET(VAL, PTR, CLS) \
  PTR(tag, "tag", ONE, 1, SET_ELEMENT_TAG) \
  PTR(next, "next", ONE, 1, HALFEDGE_SET) \
  PTR(previous, "previous", ONE, 1, HALFEDGE_SET) \
  VAL(class_, "class", d, ONE, 1, NO_DEFAULT) \
  PTR(fa_set, "fa_set", ONE, 1, FACE_SET) \
  PTR(co_he_set, "co_he_set", ONE, 1, HALFEDGE_SET) \
  /* end of HALFEDGE_SET */

#define DS_FIELDS_SET_ELEMENT_TAG(VAL, PTR, CLS) \
  PTR(next, "next", ONE, 1, SET_ELEMENT_TAG) \
  PTR(forward, "forward", ONE, 1, SET_ELEMENT_TAG) \
  PTR(backward, "backward", ONE, 1, SET_ELEMENT_TAG) \
  VAL(class_, "class", d, ONE, 1, NO_DEFAULT) \
  CLS(set, "set", ONE, 1, SET_cl) \
  CLS(node, "node", ONE, 1, SET_NODE_cl) \
  /* end of SET_ELEMENT_TAG */

