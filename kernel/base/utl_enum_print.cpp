// UTL_ENUM_PRINT: the four ways in which type printers lay out an
// enumeration value: the name alone, the name with the value in square
// brackets, the name with the value in parentheses, and the name alone with
// a printer's own text for a value without a name.
//
// Every form writes through `UTL_sprintf`, so it stays inside the bounds of
// the print it runs in; a value outside the name table is never used as an
// index.
#include "kernel/base/utl_print_tables.h"

#include <cstring>

const char* UTL_enum_name(const UTL_enum_names& names, long long value)
{
    const long long index = value - names.first;
    if (index < 0 || index >= static_cast<long long>(names.names.size())) return nullptr;
    return names.names[static_cast<std::size_t>(index)];
}

char* UTL_print_enum_plain(char* out, const UTL_enum_names& names, long long value)
{
    const char* name = UTL_enum_name(names, value);
    if (name == nullptr) return UTL_sprintf(out, "Unknown enum %d", static_cast<int>(value));
    return UTL_sprintf(out, "%s", name);
}

char* UTL_print_enum_numbered(char* out, const UTL_enum_names& names, long long value)
{
    const char* name = UTL_enum_name(names, value);
    return UTL_sprintf(out, "$s [$d]", name == nullptr ? "Unknown enum" : name, static_cast<int>(value));
}

char* UTL_print_enum_with_value(char* out, const UTL_enum_names& names, long long value, const char* unknown)
{
    const char* name = UTL_enum_name(names, value);
    return UTL_sprintf(out, "$s ($d)", name == nullptr ? unknown : name, static_cast<int>(value));
}

char* UTL_print_enum_or(char* out, const UTL_enum_names& names, long long value, const char* unknown)
{
    const char* name = UTL_enum_name(names, value);
    if (name != nullptr) return UTL_sprintf(out, "%s", name);
    if (std::strpbrk(unknown, "%$") != nullptr) return UTL_sprintf(out, unknown, static_cast<int>(value));
    return UTL_sprintf(out, "%s", unknown);
}
