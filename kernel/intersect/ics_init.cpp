// ICS_INIT: the debug printer of the curve/surface intersector's result
// code, registered by the module start while diagnostics are on.
//
// A code without a name adds nothing to the message it is printed in and is
// reported instead (class 2), so that the bad value is counted and seen.
#include "kernel/intersect/ics.h"

#include "kernel/base/err.h"
#include "kernel/base/utl_print_tables.h"

namespace {

// Names of the codes; 3 and 4 have none.
constexpr const char* intersect_names[] = {"ICS_nointersection", "ICS_intersections", "ICS_coincidence",
                                           nullptr, nullptr, "ICS_failure"};

char* intersect_sprintf(char* out, const char*, const UTL_arg& value)
{
    const char* name = UTL_enum_name({0, intersect_names}, value.integer);
    if (name != nullptr) return UTL_sprintf(out, "%s", name);
    ERR_report("ICS", "ICS_INIT", "intersect_sprintf", ERR_mild_internal, 0, "Bad ICS_intersect_t enum");
    return out;
}

}  // namespace

void ICS_register_print_escapes()
{
    UTL_printf_add_escape("ICS_intersect", &intersect_sprintf, 4, UTL_kind_integer);
}
