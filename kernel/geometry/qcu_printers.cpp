// QCU_PRINTERS: the debug printer of the result of firing a ray at a curve,
// registered by the module start while diagnostics are on. Like every
// printer it writes through `UTL_sprintf`, so a value printed near the end
// of a bounded print stays inside its buffer.
#include "kernel/geometry/qcu.h"

#include "kernel/base/utl_print_tables.h"

namespace {

constexpr const char* fire_names[] = {"hits_found", "coincidence", "no_hits", "failure"};

char* print_fire(char* out, const char*, const UTL_arg& value)
{
    return UTL_print_enum_or(out, {0, fire_names}, value.integer, "QCU_fire[%d]");
}

}  // namespace

void QCU_register_printers() { UTL_printf_add_escape("QCU_fire", &print_fire, 4, UTL_kind_integer); }
