// UTL print tables: the enquiries of the formatted print's escape table,
// registration of a module's printers from a table, and the four ways in
// which type printers lay out an enumeration value.
#pragma once

#include "kernel/base/utl.h"

#include <span>

// The number of escapes in the table, the built-in escapes included.
int UTL_printf_escape_count();

// The position (from 0, in registration order) of the escape `name` in the
// table, matched without regard to case; -1 when it is not registered.
int UTL_printf_escape_position(const char* name);

// One escape of a module's printer table.
struct UTL_escape_entry {
    const char* name;
    UTL_printf_formatter formatter;
    int size;
    int kind;
};

// Registers the escapes of `table` in its order (`UTL_printf_add_escape`).
void UTL_printf_add_escapes(std::span<const UTL_escape_entry> table);

// ---------------------------------------------------------------------------
// Printers of enumerations (utl_enum_print.cpp)
// ---------------------------------------------------------------------------

// The names of an enumeration's consecutive values from `first`; a null
// name marks a value that has none.
struct UTL_enum_names {
    int first;
    std::span<const char* const> names;
};

// The name of `value`, or null when it has none.
const char* UTL_enum_name(const UTL_enum_names& names, long long value);

// The name alone; a value without a name prints "Unknown enum %d".
char* UTL_print_enum_plain(char* out, const UTL_enum_names& names, long long value);

// "name [value]"; a value without a name prints "Unknown enum [value]".
char* UTL_print_enum_numbered(char* out, const UTL_enum_names& names, long long value);

// "name (value)"; a value without a name prints `unknown` in place of the
// name.
char* UTL_print_enum_with_value(char* out, const UTL_enum_names& names, long long value,
                                const char* unknown = "unknown enum");

// The name alone; a value without a name prints `unknown`, a format that
// may convert the value once ("%d" or "$d") or a plain text.
char* UTL_print_enum_or(char* out, const UTL_enum_names& names, long long value, const char* unknown);

