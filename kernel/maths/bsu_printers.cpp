// BSU_PRINTERS: the debug printer of the B-surface polynomial-patch result,
// registered by the module start while diagnostics are on.
#include "kernel/maths/bsu.h"

#include "kernel/base/utl_print_tables.h"

namespace {

constexpr const char* polynomial_names[] = {"BSU_polynomial_success", "BSU_polynomial_no_data",
                                            "BSU_polynomial_out_of_range", "BSU_polynomial_failure"};

char* print_polynomial(char* out, const char*, const UTL_arg& value)
{
    return UTL_print_enum_plain(out, {0, polynomial_names}, value.integer);
}

}  // namespace

void BSU_register_printers()
{
    UTL_printf_add_escape("BSU_polynomial", &print_polynomial, 4, UTL_kind_integer);
}
