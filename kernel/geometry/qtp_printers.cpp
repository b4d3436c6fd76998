// QTP_PRINTERS: the debug printer of the edge convexity, registered by the
// module start while diagnostics are on (the loop type's printer, which the
// start registers always, lives with the loop enquiries).
#include "kernel/geometry/qtp.h"

#include "kernel/base/utl_print_tables.h"

namespace {

constexpr const char* convexity_names[] = {"QTP__convex",     "QTP__concave",      "QTP__tangent",
                                           "QTP__cvx_rubber", "QTP__cvx_error",    "QTP__cvx_unknown",
                                           "QTP__cvx_variable"};

char* print_convexity(char* out, const char*, const UTL_arg& value)
{
    return UTL_print_enum_with_value(out, {1, convexity_names}, value.integer);
}

}  // namespace

void QTP_register_printers()
{
    UTL_printf_add_escape("QTP_convexity_enum", &print_convexity, 4, UTL_kind_integer);
}
