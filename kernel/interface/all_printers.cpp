// ALL_PRINTERS: the debug printers of the part scanner's result and of the
// answer of its user function, registered by the scanner's start while
// diagnostics are on.
#include "kernel/interface/init.h"

#include "kernel/base/utl_print_tables.h"

namespace {

constexpr const char* scanner_result_names[] = {"finished", "stopped", "error"};
constexpr const char* user_func_ret_names[] = {"continue", "no_sub_parts", "stop", "err_stop"};

template <const auto& names>
char* print_name_or_unknown(char* out, const char*, const UTL_arg& value)
{
    return UTL_print_enum_or(out, {0, names}, value.integer, "unknown");
}

constexpr UTL_escape_entry printers[] = {
    {"all_scanner_result", &print_name_or_unknown<scanner_result_names>, 4, UTL_kind_integer},
    {"all_user_func_ret", &print_name_or_unknown<user_func_ret_names>, 4, UTL_kind_integer},
};

}  // namespace

void ALL_register_printers() { UTL_printf_add_escapes(printers); }
