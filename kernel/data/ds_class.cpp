// Node classes: the fixed sets of node types, coded 1000 to 1034, that the
// schema's pointer fields and the kernel's argument checks name as targets,
// the class bits they rest on, and the printers of the node-class module.
//
// Invariants:
// - `DS__class_bits` is a constant expanded from the families of the
//   node-type catalogue: bit 0 on the 17 curve types (not OBSOLETE_CPC),
//   bit 1 on the 18 surface types (not OBSOLETE_CPS), bit 2 on every curve
//   and surface and on POINT and TRANSFORM, bit 3 on codes 10 to 19, bit 4
//   on ASSEMBLY and BODY; no other bit is set.
// - `DS_type_in_class` is pure: a rule by bits answers no for codes of 184
//   and above; ANY_BLOCK_cl and ANY_NODE_cl exclude only their listed codes.
// - The four surface-form classes admit the form types stored in the form
//   pointers of SURFACE_DATA, so that a received or rolled-back form passes
//   the pointer checks: SU_ANALYTIC_FORM_cl the analytic forms PLANE_FORM to
//   TORUS_FORM, SU_SWEPT_FORM_cl SWEPT_FORM and SWEPT_UV_FORM,
//   SU_SPUN_FORM_cl SPUN_FORM, SU_BLEND_FORM_cl VAR_RADIUS_PIPE_FORM.
//
// States of the module: stopped --DS_class_init(1)--> started
// --DS_class_init(2)--> stopped. A start while started answers 2.

#include <array>
#include <cstdio>
#include <cstring>

#include "kernel/data/ds.h"
#include "kernel/maths/aga.h"
#include "kernel/base/err.h"
#include "kernel/base/utl.h"

namespace {

constexpr std::uint32_t DS__FAMILY_CURVE = DS_curve_bit | DS_geometry_bit;
constexpr std::uint32_t DS__FAMILY_SURFACE = DS_surface_bit | DS_geometry_bit;
constexpr std::uint32_t DS__FAMILY_GEOMETRY = DS_geometry_bit;
constexpr std::uint32_t DS__FAMILY_PART = DS_topology_bit | DS_part_bit;
constexpr std::uint32_t DS__FAMILY_TOPOLOGY = DS_topology_bit;
constexpr std::uint32_t DS__FAMILY_OTHER = 0;

constexpr std::array<std::uint32_t, DS_type_table_size> DS__class_bits = [] {
    std::array<std::uint32_t, DS_type_table_size> bits{};
#define DS__SET_BITS(code, NAME, description, transmittable, family) bits[code] = DS__FAMILY_##family;
    DS_NODE_TYPES(DS__SET_BITS)
#undef DS__SET_BITS
    return bits;
}();

constexpr bool DS__has_bits(int node_type, std::uint32_t bits)
{
    return node_type >= 0 && node_type < DS_type_table_size && (DS__class_bits[node_type] & bits) != 0;
}

constexpr bool DS__one_of(int node_type, std::initializer_list<int> codes)
{
    for (int code : codes)
        if (node_type == code) return true;
    return false;
}

bool DS__class_started = false;

// Names of the classes 1000 to 1034; 1024 has none. The class printer
// names 1000 to 1033 only (`DS__printed_class_name`); 1034 is named here for
// the schema listings, whose targets must all have a name.
constexpr const char* DS__class_names[] = {
    "ANY_BLOCK_cl", "ANY_NODE_cl", "TOPOLOGY_cl", "GEOMETRY_cl", "MODEL_cl", "PART_cl",
    "SURFACE_cl", "SURFACE_OWNER_cl", "CURVE_cl", "CONIC_cl", "CURVE_OWNER_cl",
    "POINT_OWNER_cl", "LIS_BLOCK_cl", "LIST_OWNER_cl", "ASSOCIATED_DATA_cl",
    "ATTRIBUTE_OWNER_cl", "FEATURE_OWNER_cl", "FEATURE_MEMBER_cl", "FIELD_VALUES_cl",
    "ATTRIB_FEAT_cl", "ENTITY_cl", "SET_cl", "SET_NODE_cl", "TRANSFORM_OWNER_cl", nullptr,
    "SEGMENT_cl", "PATCH_cl", "PE_DATA_cl", "PE_INT_GEOM_cl", "SHELL_OR_BODY_cl",
    "SU_ANALYTIC_FORM_cl", "SU_SWEPT_FORM_cl", "SU_SPUN_FORM_cl", "SU_BLEND_FORM_cl",
    "MODEL_DATA_cl",
};
static_assert(std::size(DS__class_names) == 35);

const char* DS__class_name(int code)
{
    return code >= ANY_BLOCK_cl && code <= MODEL_DATA_cl ? DS__class_names[code - ANY_BLOCK_cl] : nullptr;
}

// Names of the ephemeral types 0 to 113; 69 has none.
constexpr const char* DS__eph_type_names[] = {
    "null",  // 0
    "owner of an",  // 1
    "cloned node pointer",  // 2
    "ISS_extra",  // 3
    "TCH_sig",  // 4
    "GDS_uc",  // 5
    "LOP_fa_set",  // 6
    "LOP_set_elt",  // 7
    "BOO_halfedge",  // 8
    "BOO_face",  // 9
    "BOO_shell",  // 10
    "BOX_edge",  // 11
    "TCH_traverse",  // 12
    "LOP_he_set",  // 13
    "BOO_traverse",  // 14
    "MOD_unshare",  // 15
    "MOD_xmt",  // 16
    "MOD_rec",  // 17
    "REC_one",  // 18
    "EUL_copy_fa",  // 19
    "LOP_trial_geom",  // 20
    "TMP_marker",  // 21
    "LOP_cand_geoms",  // 22
    "BOO_he_copy",  // 23
    "IFA_face",  // 24
    "IFA_edge",  // 25
    "REN_smoothness",  // 26
    "REN_hatch_lines",  // 27
    "HID_edge_line",  // 28
    "HID_vx_xpoints",  // 29
    "BLE_blend_lines",  // 30
    "REC_face_sign",  // 31
    "BLE_boundary",  // 32
    "BLE_geometry",  // 33
    "MAS_prop",  // 34
    "REL_cu_su",  // 35
    "REC_mending",  // 36
    "BLE_twin",  // 37
    "BLE_sheet_gm",  // 38
    "BOO_imprinted_eph",  // 39
    "MAS_length",  // 40
    "COI_blend_box_eph",  // 41
    "FCT_thread_eph",  // 42
    "FCT_net_eph",  // 43
    "LOP_face_transform_eph",  // 44
    "LOP_edges_at_vx_eph",  // 45
    "KIU_cyclic_tree_eph",  // 46
    "LOP_coinc_mark_eph",  // 47
    "LOP_split_lateral_eph",  // 48
    "MND_mending",  // 49
    "MND_accuracy",  // 50
    "MND_data",  // 51
    "EUL_mark_fa_eph",  // 52
    "BOO_knit_patt",  // 53
    "HID_face_occ",  // 54
    "BOO_he_visit",  // 55
    "ISS_patch",  // 56
    "MAR_buffer",  // 57
    "MOD_attach",  // 58
    "REL_estimate",  // 59
    "QSU_scale",  // 60
    "REL_range",  // 61
    "BOO_marker",  // 62
    "QSU_degeneracies",  // 63
    "STD_bloop",  // 64
    "QSU_p_space",  // 65
    "LOP_surf_offset",  // 66
    "LOP_smoothness",  // 67
    "LOP_stored_tag",  // 68
    nullptr,  // 69
    "LOP_thicken_side_data",  // 70
    "QTP_edge_parms",  // 71
    "LOP_trial_cvec_sf",  // 72
    "LOP_split_faset_ed_tg",  // 73
    "SIL_approx_surf_data",  // 74
    "IMP_vertex_ecvec",  // 75
    "BOO_g_face",  // 76
    "BOO_g_region",  // 77
    "REN_curve_of_edge",  // 78
    "BOX_cell_3d",  // 79
    "QTP_loop_heritage",  // 80
    "REN_box_of_loop",  // 81
    "BOO_fi_tool",  // 82
    "BOO_fi_target",  // 83
    "BOO_fi_orig_tag",  // 84
    "BOO_fi_instanced_shell",  // 85
    "FCT_vertex_list",  // 86
    "DS_rcv_curve_tolerance",  // 87
    "FCT_loop_data",  // 88
    "DS_pmark_of_partition",  // 89
    "GTR_is_transformed",  // 90
    "PWL_approximation",  // 91
    "PWL_n_cachers",  // 92
    "FCT_ignore_loop",  // 93
    "BOO_mr_matched_faces",  // 94
    "BOO_mr_matched_topol",  // 95
    "BOO_mr_split_edges",  // 96
    "BOO_mr_trim_edge",  // 97
    "LOP_entity_transform",  // 98
    "LOP_split_face",  // 99
    "LOP_twist_vertex",  // 100
    "LOP_extrude_twin",  // 101
    "LOP_neutral_face_mark",  // 102
    "LOP_face_loop_data",  // 103
    "LOP_loop_data",  // 104
    "CNS_tree",  // 105
    "BOO_complete_hard",  // 106
    "LOP_sx_data",  // 107
    "IMP_paired_vxs",  // 108
    "LOP_recovery_tag",  // 109
    "LOP_ics_cu_p_space",  // 110
    "LOP_traceback lop_view trace debug",  // 111
    "LOP_face_type",  // 112
    "REN_is_ignorable",  // 113
};
static_assert(std::size(DS__eph_type_names) == 114);

const char* DS__printed_class_name(int code) { return code == MODEL_DATA_cl ? nullptr : DS__class_name(code); }

char* DS__print_text(char* out, const char* text)
{
    const std::size_t length = std::strlen(text);
    std::memcpy(out, text, length + 1);
    return out + length;
}

}  // namespace

bool DS_type_in_class(int node_type, int class_or_type)
{
    switch (class_or_type) {
    case ANY_BLOCK_cl: return node_type != 0 && node_type != NULLP_nt;
    case ANY_NODE_cl: return node_type != 0 && node_type != NULLP_nt && node_type != WORKSPACE_nt;
    case TOPOLOGY_cl: return DS__has_bits(node_type, DS_topology_bit);
    case GEOMETRY_cl: return DS__has_bits(node_type, DS_geometry_bit);
    case MODEL_cl: return DS__has_bits(node_type, DS_topology_bit | DS_geometry_bit);
    case PART_cl: return DS__has_bits(node_type, DS_part_bit);
    case SURFACE_cl: return DS__has_bits(node_type, DS_surface_bit);
    case SURFACE_OWNER_cl: return DS__one_of(node_type, {ASSEMBLY_nt, BODY_nt, SHELL_nt, FACE_nt, WORLD_nt});
    case CURVE_cl: return DS__has_bits(node_type, DS_curve_bit);
    case CONIC_cl: return DS__one_of(node_type, {CIRCLE_nt, ELLIPSE_nt, PARABOLA_nt, HYPERBOLA_nt});
    case CURVE_OWNER_cl:
        return DS__one_of(node_type, {ASSEMBLY_nt, BODY_nt, SHELL_nt, EDGE_nt, HALFEDGE_nt, WORLD_nt});
    case POINT_OWNER_cl: return DS__one_of(node_type, {ASSEMBLY_nt, BODY_nt, SHELL_nt, VERTEX_nt, WORLD_nt});
    case LIS_BLOCK_cl:
        return DS__one_of(node_type, {REAL_LIS_BLOCK_nt, INTEGER_LIS_BLOCK_nt, TAG_LIS_BLOCK_nt, POINTER_LIS_BLOCK_nt});
    case LIST_OWNER_cl: return DS__one_of(node_type, {ASSEMBLY_nt, BODY_nt, WORLD_nt, BULLETIN_BOARD_nt});
    case ASSOCIATED_DATA_cl: return DS__one_of(node_type, {LIST_nt, ATTRIBUTE_nt, FEATURE_nt});
    case ATTRIBUTE_OWNER_cl:
        return DS__one_of(node_type, {ASSEMBLY_nt, INSTANCE_nt, BODY_nt, SHELL_nt, FACE_nt, LOOP_nt, EDGE_nt,
                                      VERTEX_nt, REGION_nt, POINT_nt, FEATURE_nt, WORLD_nt}) ||
               DS__has_bits(node_type, DS_curve_bit | DS_surface_bit);
    case FEATURE_OWNER_cl: return DS__has_bits(node_type, DS_part_bit);
    case FEATURE_MEMBER_cl:
        return DS__one_of(node_type, {INSTANCE_nt, FACE_nt, LOOP_nt, EDGE_nt, VERTEX_nt, REGION_nt, POINT_nt}) ||
               DS__has_bits(node_type, DS_curve_bit | DS_surface_bit);
    case FIELD_VALUES_cl: return node_type >= INT_VALUES_nt && node_type <= DIRECTION_VALUES_nt;
    case ATTRIB_FEAT_cl: return DS__one_of(node_type, {ATTRIBUTE_nt, FEATURE_nt, MEMBER_OF_FEATURE_nt});
    case ENTITY_cl:
        return DS__one_of(node_type, {PARTITION_nt, POINT_nt, LIST_nt, ATTRIB_DEF_nt, ATTRIBUTE_nt, FEATURE_nt,
                                      TRANSFORM_nt, WORLD_nt}) ||
               (node_type >= ASSEMBLY_nt && node_type <= REGION_nt) ||
               DS__has_bits(node_type, DS_curve_bit | DS_surface_bit);
    case SET_cl: return DS__one_of(node_type, {FACE_SET_nt, HALFEDGE_SET_nt});
    case SET_NODE_cl: return DS__one_of(node_type, {FACE_nt, HALFEDGE_nt});
    case TRANSFORM_OWNER_cl: return DS__one_of(node_type, {INSTANCE_nt, WORLD_nt});
    case SEGMENT_cl: return DS__one_of(node_type, {BASIC_SEGMENT_nt, SUPER_SEGMENT_nt});
    case PATCH_cl: return DS__one_of(node_type, {BASIC_PATCH_nt, SUPER_PATCH_nt});
    case PE_DATA_cl: return DS__one_of(node_type, {INT_PE_DATA_nt, EXT_PE_DATA_nt});
    case PE_INT_GEOM_cl: return DS__has_bits(node_type, DS_curve_bit | DS_surface_bit);
    case SHELL_OR_BODY_cl: return DS__one_of(node_type, {BODY_nt, SHELL_nt});
    case SU_ANALYTIC_FORM_cl:
        return DS__one_of(node_type, {PLANE_FORM_nt, CYLINDER_FORM_nt, CONE_FORM_nt, SPHERE_FORM_nt, TORUS_FORM_nt});
    case SU_SWEPT_FORM_cl: return DS__one_of(node_type, {SWEPT_FORM_nt, SWEPT_UV_FORM_nt});
    case SU_SPUN_FORM_cl: return node_type == SPUN_FORM_nt;
    case SU_BLEND_FORM_cl: return node_type == VAR_RADIUS_PIPE_FORM_nt;
    case MODEL_DATA_cl: return DS__one_of(node_type, {WORLD_nt, ROLL_DATA_nt});
    default: return node_type == class_or_type;  // a node type code, 1024, or a code above 1034
    }
}

std::uint32_t DS_class_bits_of(int node_type)
{
    return node_type >= 0 && node_type < DS_type_table_size ? DS__class_bits[node_type] : 0;
}

const char* DS_target_name(int code)
{
    if (const char* name = DS__class_name(code)) return name;
    const DS_type_descriptor* type = DS_type_descriptor_of(code);
    return type != nullptr ? type->name : nullptr;
}

namespace {

// An escape's text goes through `UTL_sprintf`, which keeps to the bounds of
// the print it runs in.
template <char* (*Printer)(char*, int)>
char* DS__print_escape(char* out, const char*, const UTL_arg& value)
{
    char text[96];
    Printer(text, static_cast<int>(value.integer));
    return UTL_sprintf(out, "%s", text);
}

// "$h": an hvec by value, its point, the parameters on each surface, its
// tangent and its curve parameter.
char* DS__print_hvec(char* out, const char*, const UTL_arg& value)
{
    // Eleven doubles: x, y, z; u on both surfaces; v on both surfaces; the
    // tangent; t.
    double h[11];
    std::memcpy(h, value.pointer, sizeof h);
    const vector tangent{h[7], h[8], h[9]};
    out = UTL_sprintf(out, "( $f $f $f : $f, $f : $f, $f )", h[0], h[1], h[2], h[3], h[5], h[4], h[6]);
    out = UTL_sprintf(out, "$v", tangent);
    return UTL_sprintf(out, " t = $f\n", h[10]);
}

void DS__register_class_printers()
{
    UTL_printf_add_escape("eph_type", &DS__print_escape<DS_print_eph_type>, 4, UTL_kind_integer);
    UTL_printf_add_escape("node_class", &DS__print_escape<DS_print_node_class>, 4, UTL_kind_integer);
    UTL_printf_add_escape("h", &DS__print_hvec, static_cast<int>(sizeof(DS_hvec_data)), UTL_kind_double_record);
    UTL_printf_add_escape("part_state", &DS_part_state_escape, 1, UTL_kind_integer);
    UTL_printf_add_escape("assembly_type", &DS__print_escape<DS_print_assembly_type>, 1, UTL_kind_integer);
    UTL_printf_add_escape("instance_type", &DS__print_escape<DS_print_instance_type>, 1, UTL_kind_integer);
    UTL_printf_add_escape("body_type", &DS__print_escape<DS_print_body_type>, 1, UTL_kind_integer);
}

}  // namespace

int DS_class_init(int action)
{
    if (action == 1) {
        if (DS__class_started) return 2;
        DS__load_null_values();
        // The class bits are constants of the catalogue, so a start has
        // nothing to build; the printers are for diagnostics only.
        if (ERR_diagnostics_switch(-1) != 0) DS__register_class_printers();
        DS__class_started = true;
        return 1;
    }
    if (action == 2) DS__class_started = false;
    return 3;
}

char* DS_print_node_class(char* out, int code)
{
    if (const char* name = DS__printed_class_name(code)) return DS__print_text(out, name);
    return out + std::snprintf(out, 96, "unknown:%d", code);
}

char* DS_print_eph_type(char* out, int eph_type)
{
    if (eph_type >= 0 && eph_type < static_cast<int>(std::size(DS__eph_type_names)) &&
        DS__eph_type_names[eph_type] != nullptr)
        return DS__print_text(out, DS__eph_type_names[eph_type]);
    return out + std::snprintf(out, 96, "<bad-eph-type %d>", eph_type);
}

char* DS_print_part_state(char* out, int state)
{
    static constexpr const char* names[] = {"new", "stored", "modified", "anonymous", "unloaded"};
    return DS__print_text(out, state >= 1 && state <= 5 ? names[state - 1] : "bad state");
}

char* DS_print_assembly_type(char* out, int type)
{
    static constexpr const char* names[] = {"collective", "conjunctive", "disjunctive"};
    return DS__print_text(out, type >= 1 && type <= 3 ? names[type - 1] : "bad type");
}

char* DS_print_instance_type(char* out, int type)
{
    return DS__print_text(out, type == 1 ? "positive" : type == 2 ? "negative" : "bad type");
}

char* DS_part_state_escape(char* out, const char* flags, const UTL_arg& value)
{
    return DS__print_escape<DS_print_part_state>(out, flags, value);
}

char* DS_print_body_type(char* out, int type)
{
    switch (type) {
    case 1: return DS__print_text(out, "solid");
    case 2: return DS__print_text(out, "wire");
    case 3: return DS__print_text(out, "sheet");
    case 6: return DS__print_text(out, "general");
    default: return DS__print_text(out, "bad type");
    }
}

// ---------------------------------------------------------------------------
// Common module start steps
// ---------------------------------------------------------------------------

void DS__load_null_values()
{
    AGA_set_domain_printer(UTL_debug_printer());
    AGA_set_domain_handler(UTL_init_option());
}
