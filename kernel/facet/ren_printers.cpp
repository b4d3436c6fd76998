// REN_PRINTERS: the debug printers of the rendering module's curve/curve
// crossing results, registered by the module start while diagnostics are
// on. The visibility and the behaviour are one-byte values: only their low
// byte counts.
#include "kernel/facet/ren.h"

#include "kernel/base/utl_print_tables.h"

namespace {

constexpr const char* visibility_names[] = {"REN_icc_first_in_front", "REN_icc_first_coi_in_front",
                                            "REN_icc_equal_depth", "REN_icc_second_coi_in_front",
                                            "REN_icc_second_in_front"};
constexpr const char* behaviour_names[] = {"REN_icc_left", "REN_icc_right", "REN_icc_tangent",
                                           "REN_icc_coincident", "REN_icc_at_bound"};
constexpr const char* intersect_names[] = {"REN_icc_no_intersections", "REN_icc_intersections",
                                           "REN_icc_coincidence", "REN_icc_partial_coincidence",
                                           "REN_icc_partial_plus_ints", "REN_icc_first_blocked",
                                           "REN_icc_second_blocked"};

long long low_byte(const UTL_arg& value) { return static_cast<unsigned char>(value.integer); }

char* print_visibility(char* out, const char*, const UTL_arg& value)
{
    return UTL_print_enum_or(out, {0, visibility_names}, low_byte(value), "REN_icc_unclassified_vis");
}

char* print_behaviour(char* out, const char*, const UTL_arg& value)
{
    return UTL_print_enum_or(out, {0, behaviour_names}, low_byte(value), "REN_icc_unclassified");
}

char* print_intersect(char* out, const char*, const UTL_arg& value)
{
    return UTL_print_enum_or(out, {0, intersect_names}, value.integer, "REN_icc_failure");
}

constexpr UTL_escape_entry printers[] = {
    {"ren_icc_visibility", &print_visibility, 1, UTL_kind_integer},
    {"ren_icc_behaviour", &print_behaviour, 1, UTL_kind_integer},
    {"ren_icc_intersect", &print_intersect, 4, UTL_kind_integer},
};

}  // namespace

void REN_register_printers() { UTL_printf_add_escapes(printers); }
