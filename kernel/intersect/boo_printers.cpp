// BOO_PRINTERS: the debug printers of the boolean module's result codes and
// face classes, registered by the module start while diagnostics are on. A
// value without a name prints as the bare number.
#include "kernel/intersect/boo.h"

#include "kernel/base/utl_print_tables.h"

namespace {

// The array position is the code being named: 0 prints "no_errors" and 2 prints "user_error". A
// new name must go at the position of its enum value, not simply at the end.
constexpr const char* result_names[] = {
    "no_errors", "no_errors_no_imprint", "user_error", "not_implemented", "duplicate_tools",
    "instanced_tools", "mixed_sheets_solids", "cant_unite_solid_sheet", "cant_intersect_solid_sheet",
    "same_tool_and_target", "invalid_bodies", "non_manifold", "opposed_sheets", "t_sheet", "wrong_surface",
    "missing_geom", "wire_body", "targ_faces_many_bodies", "tool_faces_many_bodies", "cant_do_imprint",
    "topol_not_from_body", "inconsistent_facesets", "unsuitable_topology", "invalid_bodies_partial_coi",
    "unsuitable_entity", "too_many_targets", "duplicate_targets", "partial_no_intersect", "not_sheet",
    "not_solid", "invalid_match_region", "illegal_void", "imprint_failed", "intersection_failed",
    "bad_face_detected"};
// Only the length is tied to the enum here; two names in the wrong order would still compile.
static_assert(std::size(result_names) == BOO_c_count);

constexpr const char* face_set_result_names[] = {
    "fi_no_errors", "fi_no_errors_no_imprint", "fi_mixed_tool_faces", "fi_mixed_target_faces",
    "fi_target_general_body", "fi_tool_general_body", "fi_same_tool_and_target", "fi_target_sheet",
    "fi_tool_sheet", "fi_duplicate_targets", "fi_duplicate_tools", "fi_instanced_tool",
    "fi_bad_region_selector", "fi_invalid_bodies", "fi_non_manifold", "fi_missing_geom",
    "fi_cant_do_imprint", "fi_invalid_bods_partial_coi", "fi_partial_no_intersect", "fi_failure"};
static_assert(std::size(face_set_result_names) == BOO_fi_c_count);

// This table has no length check, so a class added to the enum needs its name added here by hand.
constexpr const char* face_class_names[] = {"BOO__unclassified", "BOO__inside",   "BOO__outside",
                                            "BOO__parallel",     "BOO__opposite", "BOO__backface"};

// The table is a template argument, so each instantiation is a plain function whose address can
// stand in the printers table.
template <const auto& names>
char* print_name_or_number(char* out, const char*, const UTL_arg& value)
{
    // The 0 gives the value of the first name, and "$d" is the format for values outside the
    // table.
    return UTL_print_enum_or(out, {0, names}, value.integer, "$d");
}

constexpr UTL_escape_entry printers[] = {
    {"BOO_c", &print_name_or_number<result_names>, 4, UTL_kind_integer},
    {"BOO_fi_c", &print_name_or_number<face_set_result_names>, 4, UTL_kind_integer},
    {"BOO__face_class_t", &print_name_or_number<face_class_names>, 4, UTL_kind_integer},
};

}  // namespace

// The table has static storage, so it stays valid after this call returns.
void BOO_register_printers() { UTL_printf_add_escapes(printers); }
