// UTL_PRINTF: the kernel's formatted print. A format is either a printf
// format (its first "%" or "$" is "%") or an escape format, in which "$name"
// hands one typed argument to the formatter registered under that name. The
// formatted text is laid out in lines with a margin and a width and goes to a
// line function, the output hook or standard output, with a copy to the log.
//
// Invariants:
//  - the escape table holds at most 512 escapes, names unique without regard
//    to case, the built-in escapes first; it is filled before any print or
//    registration does anything else;
//  - a format into a buffer of known length never writes past the buffer:
//    every write goes through `put`, which abandons the format with the
//    buffer-full text once the write position enters the last 1000 bytes;
//  - every argument is consumed by a conversion or escape of its own type;
//    a missing or mistyped argument is shown, never read as something else.
//
// Bounded formats nest: each saves the active bound, sets its own, and
// restores the saved one when it ends, however it ends.
#include "kernel/base/utl.h"
#include "kernel/base/utl_print_tables.h"

#include "kernel/base/null_values.h"
#include "kernel/base/pth.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

// ---------------------------------------------------------------------------
// Bounded writing
// ---------------------------------------------------------------------------

constexpr int guard_zone = 1000;
// The text is 36 characters long, so with its NUL it fits many times over into the 1000-byte guard
// zone.
constexpr const char buffer_full_text[] = " ...\n*** UTL printf buffer full ***\n";
// This text and the next stand in the output where the conversion would have printed; the rest of
// the format is still worked through.
constexpr const char missing_argument_text[] = "<missing argument>";
constexpr const char wrong_argument_text[] = "<argument of wrong type>";

// The innermost bounded format of this thread: its buffer and guard start.
struct print_bound {
    // A null end means that no bounded format is running, and then no position is checked.
    char* start = nullptr;
    char* end = nullptr;
    // The guard is the last position `put` may still write to. For a buffer shorter than the guard
    // zone it falls before the start, so the first write already abandons the format.
    char* guard = nullptr;
};
// Each thread needs its own bound because `fn_printf` formats before it takes the print lock, so
// several threads can be formatting at once.
thread_local print_bound active_bound;

// Thrown by `put` when the write position enters the guard zone; caught by
// the bounded format that set the guard.
struct buffer_full {
    // The position at which writing stopped; the buffer-full text is placed there, after
    // everything already written.
    char* at;
};

// The range is half open, so the end itself is outside. A position in some other buffer, such as a
// formatter's own scratch space, is not held to the bound.
bool in_active_buffer(const char* pos)
{
    return active_bound.end != nullptr && pos >= active_bound.start && pos < active_bound.end;
}

// The test is "greater than", so the guard position itself may still be written. With 16000 bytes
// the guard is at offset 15000: a character goes there, and the next one, at 15001, throws.
void check_position(char* pos)
{
    if (in_active_buffer(pos) && pos > active_bound.guard) throw buffer_full{pos};
}

char* put(char* pos, char c)
{
    // The check comes before the store, so a refused character leaves the buffer untouched.
    check_position(pos);
    *pos = c;
    return pos + 1;
}

char* put_text(char* pos, const char* text)
{
    while (*text != '\0') pos = put(pos, *text++);
    return pos;
}

// Copies by the string's length, unlike the C string form, which stops at the first NUL.
char* put_text(char* pos, const std::string& text)
{
    for (char c : text) pos = put(pos, c);
    return pos;
}

// One printf conversion of one value, as text.
template <class T>
std::string convert(const std::string& directive, T value)
{
    // The first call only measures. The second writes into a string of exactly that size, so a
    // wide field or a long text is never cut by a fixed scratch buffer. An error and an empty
    // result both come back as an empty string.
    const int n = std::snprintf(nullptr, 0, directive.c_str(), value);
    if (n <= 0) return {};
    // The extra byte is for the NUL that `snprintf` writes; the resize below takes it off again.
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), directive.c_str(), value);
    text.resize(static_cast<std::size_t>(n));
    return text;
}

// "%" flags letter, with the flags of an escape kept to printf's own
// characters (digits, "-", "+", " ", "#", ".") so that no flags text can
// make the conversion read another argument.
std::string escape_directive(const char* flags, const char* conversion)
{
    std::string directive = "%";
    for (const char* f = flags; *f != '\0'; ++f) {
        // Letters and "*" are dropped here. Flags "-8*" with conversion "s" give "%-8s"; had the
        // "*" been kept, printf would look for a width argument that `convert` does not pass.
        if (std::isdigit(static_cast<unsigned char>(*f)) || std::strchr("-+ #.", *f) != nullptr) {
            directive += *f;
        }
    }
    directive += conversion;
    return directive;
}

// ---------------------------------------------------------------------------
// Escape table
// ---------------------------------------------------------------------------

struct escape_record {
    // One slot of the escape table. For the "[N]" form the size is also the distance between
    // elements of an integer or record array.
    UTL_printf_formatter formatter = nullptr;
    char name[UTL_escape_name_length + 1] = {};
    int size = 0;
    int kind = 0;
};

// The slots are filled from the front and none is removed or moved, so a pointer to a record and
// its position stay valid for the life of the program.
escape_record escape_table[UTL_escape_limit];
int escape_count = 0;

// A linear search from the oldest entry; the result points into the table itself. The table must
// have been filled by `ensure_escape_table` beforehand, which the public routines see to.
const escape_record* find_escape(const char* name)
{
    for (int i = 0; i < escape_count; ++i) {
        if (UTL_strings_match(escape_table[i].name, name)) return &escape_table[i];
    }
    return nullptr;
}

// Adds without looking for a duplicate; `UTL_printf_add_escape` does that first. The built-ins
// come straight here because the public routine would call `ensure_escape_table` again while its
// static is still being initialised, which C++ does not allow.
void UTL__printf_append_escape(const char* name, UTL_printf_formatter formatter, int size, int kind)
{
    // These messages use `std::printf`. The kernel's own print fills the table first, and that
    // filling may be what is running now.
    if (escape_count == UTL_escape_limit) {
        std::printf("*** UTL_printf_add_escape: Table full ***\n"
                    "    There is no room for the sprintf formatter $%s\n",
                    name);
        return;
    }
    // The size limit applies to record kinds alone; the other kinds pass at whatever size they
    // give.
    if ((kind == UTL_kind_record || kind == UTL_kind_double_record) &&
        size > UTL_record_size_limit) {
        std::printf("*** UTL_printf_add_escape: Format \"%s\" ignored ***\n"
                    "    Its size (%d) is too large for internal workspace\n",
                    name, size);
        return;
    }
    escape_record& record = escape_table[escape_count++];
    record.formatter = formatter;
    std::snprintf(record.name, sizeof record.name, "%s", name);
    record.size = size;
    record.kind = kind;
}

// ---------------------------------------------------------------------------
// Built-in escapes
// ---------------------------------------------------------------------------

char* print_null(char* out)
{
    return put_text(out, "null");
}

// The flags serve as printf width and precision, so "$10s" right-justifies in ten columns. A null
// pointer prints as "(null)" under the same flags.
char* print_s(char* out, const char* flags, const UTL_arg& value)
{
    const char* text = value.pointer != nullptr ? static_cast<const char*>(value.pointer) : "(null)";
    return put_text(out, convert(escape_directive(flags, "s"), text));
}

// Serves both "d" and "n", whose values arrive already narrowed to 4 and 2 bytes. The null integer
// is printed as a string with the same flags, so "$6d" gives "  null" and a column of numbers
// stays aligned.
char* print_d(char* out, const char* flags, const UTL_arg& value)
{
    if (value.integer == NULL_INT) return put_text(out, convert(escape_directive(flags, "s"), "null"));
    return put_text(out, convert(escape_directive(flags, "d"), static_cast<int>(value.integer)));
}

// The common printer for the reals of "f", "v", "b" and "i". Without flags it gives up to 15
// significant digits; with flags it switches to fixed notation, so "8.3" becomes "%8.3f". A null
// real prints as "null" and ignores the flags.
char* print_real(char* out, const char* flags, double real)
{
    if (real == NULL_DOUBLE) return print_null(out);
    if (*flags == '\0') return put_text(out, convert("%.15g", real));
    return put_text(out, convert(escape_directive(flags, "f"), real));
}

char* print_f(char* out, const char* flags, const UTL_arg& value)
{
    return print_real(out, flags, value.real);
}

// The address is printed in decimal after "@", and the flags are appended as text instead of being
// used as a width: address 4096 with flags "=" gives "@4096/=".
char* print_p(char* out, const char* flags, const UTL_arg& value)
{
    if (value.pointer == nullptr) return print_null(out);
    const long address = static_cast<long>(reinterpret_cast<std::uintptr_t>(value.pointer));
    std::string text = convert("@%ld", address);
    if (*flags != '\0') text += std::string("/") + flags;
    return put_text(out, text);
}

// The doubles of a record argument, copied out so that no alignment is
// assumed of the caller's bytes.
double record_double(const UTL_arg& value, int index)
{
    double d = 0.0;
    // The index counts doubles and is not compared with the record's size here. The registered
    // sizes cover what the callers read: 24 bytes for indices 0 to 2 of "v", 48 for 0 to 5 of "b",
    // 16 for 0 and 1 of "i".
    std::memcpy(&d, static_cast<const unsigned char*>(value.pointer) + index * sizeof(double),
                sizeof d);
    return d;
}

// Each end of the interval goes through `print_real` separately, so one end can print as "null"
// beside a number at the other.
char* print_interval_at(char* out, const char* flags, double low, double high)
{
    out = put_text(out, "[ ");
    out = print_real(out, flags, low);
    out = put(out, ' ');
    out = print_real(out, flags, high);
    return put_text(out, " ]");
}

char* print_v(char* out, const char* flags, const UTL_arg& value)
{
    // The first double alone decides whether the vector is null; the other two are not looked at.
    if (record_double(value, 0) == NULL_DOUBLE) return put_text(out, "null_vector");
    out = put_text(out, "( ");
    for (int i = 0; i < 3; ++i) {
        if (i > 0) out = put(out, ' ');
        out = print_real(out, flags, record_double(value, i));
    }
    return put_text(out, " )");
}

// The field width of printf flags: the number after the leading flag
// characters, 0 when none is given.
int field_width(const std::string& directive)
{
    // For "%-5c" the "-" is skipped and the result is 5. A "." ends the scan, so a precision is
    // not taken for a width.
    std::size_t at = 1;  // past the "%"
    while (at < directive.size() && std::strchr("-+ #0", directive[at]) != nullptr) ++at;
    int width = 0;
    // The loop stops once the width has reached 100000, so the result is at most 999999 and the
    // multiplication cannot overflow.
    for (; at < directive.size() && std::isdigit(static_cast<unsigned char>(directive[at])) && width < 100000; ++at)
        width = width * 10 + (directive[at] - '0');
    return width;
}

char* print_c(char* out, const char* flags, const UTL_arg& value)
{
    const std::string directive = escape_directive(flags, "c");
    const char c = static_cast<char>(value.integer);
    // A NUL character would end the text there and lose all that follows
    // it (a blank character field of a node dump): it prints as nothing,
    // but its field keeps its width, in blanks.
    if (c == '\0') return put_text(out, std::string(static_cast<std::size_t>(field_width(directive)), ' '));
    return put_text(out, convert(directive, static_cast<int>(c)));
}

// A 1-byte value arrives sign-extended, so byte 200 comes in as -56. The cast to unsigned char
// brings back 200, printed as "C8"; without it the conversion would show FFFFFFC8.
char* print_x(char* out, const char* flags, const UTL_arg& value)
{
    return put_text(out, convert(escape_directive(flags, "X"),
                                 static_cast<unsigned>(static_cast<unsigned char>(value.integer))));
}

// The same cast as in `print_x`, for decimal output: a byte that arrives as -56 prints as 200.
char* print_u(char* out, const char* flags, const UTL_arg& value)
{
    return put_text(out, convert(escape_directive(flags, "d"),
                                 static_cast<int>(static_cast<unsigned char>(value.integer))));
}

// The six doubles are taken as three low and high pairs, (0,1), (2,3) and (4,5), and print as "([
// 0 1 ], [ 0 2 ], [ 0 3 ])". Only the first double is tested for the null box.
char* print_b(char* out, const char* flags, const UTL_arg& value)
{
    if (record_double(value, 0) == NULL_DOUBLE) return put_text(out, "null_box");
    out = put(out, '(');
    for (int i = 0; i < 3; ++i) {
        if (i > 0) out = put_text(out, ", ");
        out = print_interval_at(out, flags, record_double(value, 2 * i), record_double(value, 2 * i + 1));
    }
    return put(out, ')');
}

char* print_e(char* out, const char* flags, const UTL_arg& value)
{
    if (value.real == NULL_DOUBLE) return print_null(out);
    return put_text(out, convert(escape_directive(flags, "e"), value.real));
}

// The value has been cut to its low byte before it gets here, so an argument of 256 prints as
// "false".
char* print_l(char* out, const char* flags, const UTL_arg& value)
{
    return put_text(out, convert(escape_directive(flags, "s"), value.integer != 0 ? "true" : "false"));
}

char* print_i(char* out, const char* flags, const UTL_arg& value)
{
    return print_interval_at(out, flags, record_double(value, 0), record_double(value, 1));
}

char* print_nl(char* out, const char*, const UTL_arg&)
{
    return put(out, '\n');
}

// Writes a control byte, not visible text. `write_log_copy` turns the three bytes into opening a
// fold, closing one and closing all that are open, while `write_line_output` ends the line at each
// of them.
char* print_fold(char* out, const char* flags, const UTL_arg&)
{
    switch (*flags) {
    case '+': return put(out, '\016');
    case '-': return put(out, '\017');
    case '.': return put(out, '\007');
    default: return put(out, ' ');
    }
}

// Both the count and the character come from the flags, so no argument is used: "$10-fill" has the
// flags "10-" and writes ten dashes. Without digits the count is 0 and nothing is written.
char* print_fill(char* out, const char* flags, const UTL_arg&)
{
    long count = 0;
    const char* f = flags;
    while (std::isdigit(static_cast<unsigned char>(*f))) {
        // The count is capped after every digit, so a long row of digits cannot overflow it.
        count = std::min(count * 10 + (*f - '0'), 1000000L);
        ++f;
    }
    const char c = *f != '\0' ? *f : ' ';
    for (long i = 0; i < count; ++i) out = put(out, c);
    return out;
}

// Here the count is the argument and the flags give only the character: "$*nfill" with 3 writes
// "***". A zero or negative count writes nothing.
char* print_nfill(char* out, const char* flags, const UTL_arg& value)
{
    const char c = *flags != '\0' ? *flags : ' ';
    for (long long i = 0; i < value.integer; ++i) out = put(out, c);
    return out;
}

char* print_col(char* out, const char*, const UTL_arg& value)
{
    // The column byte never becomes a NUL, which would end the text.
    const long long column = std::clamp<long long>(value.integer, 1, 255);
    // Byte 6 announces that the next byte is a column number. The two must stay together, because
    // the line layout reads them as a pair; a column of 10 is therefore not mistaken for a
    // newline.
    out = put(out, '\006');
    return put(out, static_cast<char>(static_cast<unsigned char>(column)));
}

char* format_escape_value(char* out, const escape_record& escape, const char* flags,
                          const UTL_arg& value);

// Printable bytes appear as themselves. The first flag character names an escape for the others,
// so "$(x)byte_seq" shows byte 1 as "(1)"; without a known escape such a byte prints as "?". The
// parentheses are needed because a bare letter would be read as the start of the escape's name.
char* print_byte_seq(char* out, const char* flags, const UTL_arg& value)
{
    UTL_byte_seq sequence{};
    // The argument's size was compared with the registered one before this call, so the copy reads
    // exactly one record; copying also assumes no alignment of the source.
    std::memcpy(&sequence, value.pointer, sizeof sequence);
    if (sequence.bytes == nullptr) return print_null(out);
    const escape_record* byte_escape = nullptr;
    if (*flags != '\0') {
        const char name[2] = {flags[0], '\0'};
        byte_escape = find_escape(name);
    }
    for (int i = 0; i < sequence.count; ++i) {
        const unsigned char b = sequence.bytes[i];
        if (std::isprint(b)) {
            out = put(out, static_cast<char>(b));
        } else if (byte_escape != nullptr) {
            out = put(out, '(');
            UTL_arg byte_arg(static_cast<int>(b));
            // The byte goes to the formatter as 0 to 255, without the narrowing that
            // `escape_value_from_arg` applies, so escape "d" shows 200 and not -56.
            out = format_escape_value(out, *byte_escape, "", byte_arg);
            out = put(out, ')');
        } else {
            out = put(out, '?');
        }
    }
    return out;
}

// The order here fixes the positions that `UTL_printf_escape_position` reports, starting from 0
// for "s". The sizes must agree with what each formatter reads.
void register_builtins()
{
    constexpr int pointer_size = static_cast<int>(sizeof(void*));
    UTL__printf_append_escape("s", print_s, pointer_size, UTL_kind_pointer);
    UTL__printf_append_escape("d", print_d, 4, UTL_kind_integer);
    // Shares the printer of "d" but has size 2, so "$n[3]" steps through an array of shorts two
    // bytes at a time.
    UTL__printf_append_escape("n", print_d, 2, UTL_kind_integer);
    UTL__printf_append_escape("f", print_f, 8, UTL_kind_double);
    UTL__printf_append_escape("p", print_p, pointer_size, UTL_kind_pointer);
    UTL__printf_append_escape("v", print_v, 24, UTL_kind_double_record);
    UTL__printf_append_escape("c", print_c, 1, UTL_kind_integer);
    UTL__printf_append_escape("x", print_x, 1, UTL_kind_integer);
    UTL__printf_append_escape("u", print_u, 1, UTL_kind_integer);
    UTL__printf_append_escape("b", print_b, 48, UTL_kind_double_record);
    UTL__printf_append_escape("e", print_e, 8, UTL_kind_double);
    UTL__printf_append_escape("l", print_l, 1, UTL_kind_integer);
    UTL__printf_append_escape("i", print_i, 16, UTL_kind_double_record);
    UTL__printf_append_escape("nl", print_nl, 0, UTL_kind_none);
    UTL__printf_append_escape("fold", print_fold, 0, UTL_kind_none);
    UTL__printf_append_escape("fill", print_fill, 0, UTL_kind_none);
    UTL__printf_append_escape("nfill", print_nfill, 4, UTL_kind_integer);
    UTL__printf_append_escape("col", print_col, 4, UTL_kind_integer);
    UTL__printf_append_escape("byte_seq", print_byte_seq, static_cast<int>(sizeof(UTL_byte_seq)),
                              UTL_kind_record);
}

void ensure_escape_table()
{
    // Initialisation of a local static runs once, and other threads that arrive meanwhile wait for
    // it, so nobody gets past this line with a half-filled table.
    static const bool filled = (register_builtins(), true);
    (void)filled;
}

// ---------------------------------------------------------------------------
// Arguments
// ---------------------------------------------------------------------------

// The value an escape's formatter receives from a plain-form argument, or
// false when the argument is not of the escape's kind and size.
bool escape_value_from_arg(const escape_record& escape, const UTL_arg& arg, UTL_arg& value)
{
    value = UTL_arg();
    switch (escape.kind) {
    case UTL_kind_integer:
        if (arg.kind != UTL_arg::type::integer) return false;
        value.kind = UTL_arg::type::integer;
        // The argument is held as a long long whatever its type was, so it is cut to the escape's
        // size here. 70000 given to "$n" becomes 4464, the same value a short would hold.
        switch (escape.size) {
        case 1: value.integer = static_cast<signed char>(arg.integer); break;
        case 2: value.integer = static_cast<short>(arg.integer); break;
        case 4: value.integer = static_cast<std::int32_t>(arg.integer); break;
        default: value.integer = arg.integer; break;
        }
        return true;
    case UTL_kind_pointer:
        value.kind = UTL_arg::type::pointer;
        if (arg.kind == UTL_arg::type::pointer) {
            value.pointer = arg.pointer;
            return true;
        }
        // An integer 0 counts as a null pointer, and the value's pointer is still null at this
        // point. Other integers are refused.
        return arg.kind == UTL_arg::type::integer && arg.integer == 0;  // a literal 0
    case UTL_kind_double:
        value.kind = UTL_arg::type::real;
        if (arg.kind == UTL_arg::type::real) {
            value.real = arg.real;
            return true;
        }
        // An integer is accepted where a real is expected, so "$f" with 3 prints "3". The reverse
        // does not hold: a real given to "$d" is reported as the wrong type.
        if (arg.kind == UTL_arg::type::integer) {
            value.real = static_cast<double>(arg.integer);
            return true;
        }
        return false;
    case UTL_kind_record:
    case UTL_kind_double_record:
        // The size must match exactly, because the formatter reads a fixed number of bytes: a
        // 16-byte record given to "$v", which reads 24, is refused.
        if (arg.kind != UTL_arg::type::record || arg.size != escape.size) return false;
        value = arg;
        return true;
    default:
        return true;
    }
}

// The value of element `index` of an array the "*" or "[N]" form points at.
UTL_arg escape_value_at(const escape_record& escape, const unsigned char* base, int index)
{
    UTL_arg value;
    switch (escape.kind) {
    case UTL_kind_integer: {
        value.kind = UTL_arg::type::integer;
        // The escape's size is the distance between elements, so index 3 of a 2-byte escape is
        // read at byte 6. The bytes are copied out for sizes above 1, so the array need not be
        // aligned.
        const unsigned char* at = base + static_cast<std::ptrdiff_t>(index) * escape.size;
        if (escape.size == 1) {
            value.integer = static_cast<signed char>(*at);
        } else if (escape.size == 2) {
            short s;
            std::memcpy(&s, at, sizeof s);
            value.integer = s;
        } else {
            std::int32_t i;
            std::memcpy(&i, at, sizeof i);
            value.integer = i;
        }
        break;
    }
    case UTL_kind_pointer: {
        value.kind = UTL_arg::type::pointer;
        std::memcpy(&value.pointer, base + static_cast<std::ptrdiff_t>(index) * sizeof(void*),
                    sizeof(void*));
        break;
    }
    case UTL_kind_double:
        value.kind = UTL_arg::type::real;
        std::memcpy(&value.real, base + static_cast<std::ptrdiff_t>(index) * sizeof(double),
                    sizeof(double));
        break;
    case UTL_kind_record:
    case UTL_kind_double_record:
        value.kind = UTL_arg::type::record;
        // The record is not copied; the value points into the caller's array, and the formatter
        // must take account of its alignment.
        value.pointer = base + static_cast<std::ptrdiff_t>(index) * escape.size;
        value.size = escape.size;
        break;
    default:
        break;
    }
    return value;
}

char* format_escape_value(char* out, const escape_record& escape, const char* flags,
                          const UTL_arg& value)
{
    char* end = escape.formatter(out, flags, value);
    // A formatter that writes to the buffer directly does not pass through `put`. Checking the end
    // it returns catches one that ran into the guard zone, and the format is then abandoned after
    // its text.
    check_position(end);
    return end;
}

// ---------------------------------------------------------------------------
// The format walk
// ---------------------------------------------------------------------------

struct arg_cursor {
    // The position in the argument list, passed by reference down the walk, so that a width given
    // by "*" and the value after it are taken in turn. Once the list is used up, `take` keeps
    // answering null.
    UTL_args args;
    std::size_t next = 0;

    const UTL_arg* take() { return next < args.size() ? &args[next++] : nullptr; }
};

// A real handed to an integer conversion loses its fraction, so 2.9 gives 2. The callers have
// already refused pointers and records, whose integer field says nothing.
long long integer_of(const UTL_arg& arg)
{
    if (arg.kind == UTL_arg::type::real) return static_cast<long long>(arg.real);
    return arg.integer;
}

// One printf conversion `directive` (from "%" to the conversion letter, length
// modifiers included) with its arguments.
char* printf_conversion(char* out, const char* directive, std::size_t directive_length, arg_cursor& args)
{
    // The directive is split because the argument no longer has the type its length modifier
    // speaks of. The value is narrowed by hand as the modifier asks, then printed with a modifier
    // that matches the type really passed to `convert`.
    std::string flags_width;  // "%", flags, width and precision
    std::string length;       // the length modifier
    const char conversion = directive[directive_length - 1];
    for (std::size_t i = 0; i + 1 < directive_length; ++i) {
        const char c = directive[i];
        // The width or precision is written into the directive as digits, so `convert` has only
        // one value to pass: "%-*d" with 8 and 5 becomes "%-8lld" with 5.
        if (c == '*') {
            const UTL_arg* arg = args.take();
            if (arg == nullptr) return put_text(out, missing_argument_text);
            if (arg->kind != UTL_arg::type::integer) return put_text(out, wrong_argument_text);
            flags_width += std::to_string(static_cast<int>(arg->integer));
        } else if (std::strchr("hlLqjzt", c) != nullptr) {
            length += c;
        } else {
            flags_width += c;
        }
    }
    // This comes before an argument is taken, so "%%" uses none.
    if (conversion == '%') return put(out, '%');
    const UTL_arg* arg = args.take();
    if (arg == nullptr) return put_text(out, missing_argument_text);
    const bool is_number = arg->kind == UTL_arg::type::integer || arg->kind == UTL_arg::type::real;
    switch (conversion) {
    case 'd':
    case 'i': {
        if (!is_number) return put_text(out, wrong_argument_text);
        long long v = integer_of(*arg);
        // Without a modifier the value is cut to an int, as printf would read it: 4294967297
        // prints as 1. The modifiers "l" and "ll" leave it whole.
        if (length.empty()) v = static_cast<int>(v);
        else if (length == "h") v = static_cast<short>(v);
        else if (length == "hh") v = static_cast<signed char>(v);
        return put_text(out, convert(flags_width + "lld", v));
    }
    case 'u':
    case 'o':
    case 'x':
    case 'X': {
        if (!is_number) return put_text(out, wrong_argument_text);
        unsigned long long v = static_cast<unsigned long long>(integer_of(*arg));
        // The width matters for negative numbers: -1 prints as 4294967295 with "%u" and as ff with
        // "%hhx".
        if (length.empty()) v = static_cast<unsigned>(v);
        else if (length == "h") v = static_cast<unsigned short>(v);
        else if (length == "hh") v = static_cast<unsigned char>(v);
        return put_text(out, convert(flags_width + "ll" + conversion, v));
    }
    case 'c':
        if (arg->kind != UTL_arg::type::integer) return put_text(out, wrong_argument_text);
        return put_text(out, convert(flags_width + "c", static_cast<int>(static_cast<unsigned char>(arg->integer))));
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A': {
        if (!is_number) return put_text(out, wrong_argument_text);
        const double v = arg->kind == UTL_arg::type::real ? arg->real : static_cast<double>(arg->integer);
        // The modifier is left out, so "%Lf" is printed as "%f"; `convert` passes a double, and
        // "L" would make printf read a long double.
        return put_text(out, convert(flags_width + conversion, v));
    }
    case 's': {
        // Only a pointer argument is accepted here. An integer 0, which "$s" takes as a null
        // pointer, is reported as the wrong type.
        if (arg->kind != UTL_arg::type::pointer) return put_text(out, wrong_argument_text);
        const char* text = arg->pointer != nullptr ? static_cast<const char*>(arg->pointer) : "(null)";
        return put_text(out, convert(flags_width + "s", text));
    }
    case 'p':
        if (arg->kind != UTL_arg::type::pointer) return put_text(out, wrong_argument_text);
        return put_text(out, convert(flags_width + "p", arg->pointer));
    case 'n':
        // The argument has been taken all the same, so the conversions that follow stay in step
        // with theirs.
        return out;  // writes nothing into the caller's memory
    default:
        // An unknown conversion letter is shown as it was written, and its argument counts as
        // used.
        return put_text(out, std::string(directive, directive_length));
    }
}

// Finds each conversion by its parts in order: flags, width and precision, length modifier, then
// one letter. Everything else is copied, "$" included, since escapes have no meaning in a printf
// format.
char* printf_format(char* out, const char* format, arg_cursor& args)
{
    for (const char* f = format; *f != '\0';) {
        if (*f != '%') {
            out = put(out, *f++);
            continue;
        }
        const char* start = f++;
        while (*f != '\0' && std::strchr("-+ #0'", *f) != nullptr) ++f;
        while (*f != '\0' && (std::isdigit(static_cast<unsigned char>(*f)) || *f == '*' || *f == '.')) ++f;
        while (*f != '\0' && std::strchr("hlLqjzt", *f) != nullptr) ++f;
        // "100%" at the end of a format therefore prints as "100%", and no argument is taken.
        if (*f == '\0') {
            out = put_text(out, std::string(start));  // an unfinished conversion is text
            break;
        }
        ++f;
        out = printf_conversion(out, start, static_cast<std::size_t>(f - start), args);
    }
    return out;
}

bool is_name_char(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Reads "$", flags, a name and an optional "*" or "[N]", so "$8.3f" is escape "f" with flags
// "8.3". A name runs on through letters, digits and underscores: "$dmm" looks for an escape called
// "dmm", not for "d" followed by "mm". A "%" not preceded by "$" is plain text here.
char* escape_format(char* out, const char* format, arg_cursor& args)
{
    // Set for good by the first unknown escape. What argument that escape would have used is not
    // known, so later escapes could no longer be matched to theirs; they are shown by name
    // instead.
    bool suppressed = false;
    const char* f = format;
    while (*f != '\0') {
        if (*f != '$') {
            out = put(out, *f++);
            continue;
        }
        ++f;
        // "$$" and "$%" print the second character. "$%" is also how a format can show a percent
        // sign before its first escape and still be read as an escape format.
        if (*f == '$' || *f == '%') {
            out = put(out, *f++);
            continue;
        }
        while (*f == ' ') ++f;

        // Flags: "(" text ")" or everything up to the first letter.
        char flags[64] = {};
        std::size_t flag_length = 0;
        if (*f == '(') {
            ++f;
            while (*f == ' ') ++f;
            while (*f != '\0' && *f != ')') {
                // The flags keep 63 characters. Longer text is still read to its end, so the name
                // is found in the right place.
                if (flag_length + 1 < sizeof flags) flags[flag_length++] = *f;
                ++f;
            }
            if (*f == ')') ++f;
            while (*f == ' ') ++f;
        } else {
            // Bare flags end at the first letter; flags that contain letters must be put in
            // parentheses. In a "$" at the end of the format both flags and name stay empty.
            while (*f != '\0' && !std::isalpha(static_cast<unsigned char>(*f))) {
                if (flag_length + 1 < sizeof flags) flags[flag_length++] = *f;
                ++f;
            }
        }

        // Name.
        char name[64] = {};
        std::size_t name_length = 0;
        bool name_too_long = false;
        while (is_name_char(*f)) {
            // A name that did not fit is remembered as too long and treated as unknown, so its
            // first 63 characters are never looked up as if they were the whole name.
            if (name_length + 1 < sizeof name) name[name_length++] = *f;
            else name_too_long = true;
            ++f;
        }

        // Form: plain, "*" or "[N]".
        bool by_address = false;
        bool is_array = false;
        long count = 0;
        // A "*" directly after a name is taken as the by-address form, even where it was meant as
        // text.
        if (*f == '*') {
            by_address = true;
            ++f;
        } else if (*f == '[') {
            is_array = true;
            ++f;
            while (*f == ' ') ++f;
            while (std::isdigit(static_cast<unsigned char>(*f))) {
                count = std::min(count * 10 + (*f - '0'), 1000000L);
                ++f;
            }
            while (*f == ' ') ++f;
            if (*f == ']') {
                ++f;
            } else {
                // The message goes to standard output, not into the buffer, and the escape is
                // still printed with the count read so far.
                std::printf("\n\n*** Missing ] in printf format ***\n");
            }
        }

        const escape_record* escape = (suppressed || name_too_long) ? nullptr : find_escape(name);
        if (escape == nullptr) {
            if (!suppressed) out = put_text(out, "*** UNKNOWN CODE, further expansion suppressed >>> ");
            suppressed = true;
            out = put(out, '$');
            out = put_text(out, name);
            continue;
        }

        // In the plain form an escape without an argument is handled before `take`, so "$nl"
        // between two values does not use up the second one.
        if (escape->kind == UTL_kind_none && !by_address && !is_array) {
            out = format_escape_value(out, *escape, flags, UTL_arg());
            continue;
        }
        const UTL_arg* arg = args.take();
        if (arg == nullptr) {
            out = put_text(out, missing_argument_text);
            continue;
        }
        if (by_address || is_array) {
            // An array of doubles given to a print becomes a record argument that holds its
            // address, so "$f[3]" accepts the array itself as well as a pointer to it.
            if (arg->kind != UTL_arg::type::pointer && arg->kind != UTL_arg::type::record) {
                out = put_text(out, wrong_argument_text);
                continue;
            }
            const auto* base = static_cast<const unsigned char*>(arg->pointer);
            // A null address prints one "null", whatever the count.
            if (base == nullptr) {
                out = print_null(out);
                continue;
            }
            // "$d[3]" over 1, 2 and 3 prints "1, 2, 3". A count of 0 prints nothing, though the
            // argument has been taken.
            const long n = by_address ? 1 : count;
            for (long i = 0; i < n; ++i) {
                if (i > 0) out = put_text(out, ", ");
                out = format_escape_value(out, *escape, flags,
                                          escape_value_at(*escape, base, static_cast<int>(i)));
            }
            continue;
        }
        UTL_arg value;
        // The mistyped argument has already been taken, so the next escape still meets its own.
        if (!escape_value_from_arg(*escape, *arg, value)) {
            out = put_text(out, wrong_argument_text);
            continue;
        }
        out = format_escape_value(out, *escape, flags, value);
    }
    return out;
}

// Formats with no bound of its own; the active bound, if the buffer lies in
// it, still applies.
char* unbounded_format(char* buffer, const char* format, UTL_args args)
{
    ensure_escape_table();
    arg_cursor cursor{args};
    // The first special character decides for the whole format; the two styles cannot be mixed. A
    // format with neither is copied as plain text by `escape_format`.
    const char* first_special = std::strpbrk(format, "%$");
    char* end;
    if (first_special != nullptr && *first_special == '%') {
        check_position(buffer);
        end = printf_format(buffer, format, cursor);
    } else {
        end = escape_format(buffer, format, cursor);
    }
    // The NUL below is not written through `put`, so its position is checked here. A formatter
    // that continues from the returned position overwrites this NUL with its next character.
    check_position(end);
    *end = '\0';
    return end;
}

// ---------------------------------------------------------------------------
// Output state
// ---------------------------------------------------------------------------

constexpr int output_line_columns = 80;
// The longer of the two line limits, which is why it sizes the line buffer for both outputs.
constexpr int log_line_columns = 132;
constexpr int print_buffer_size = 16000;

struct line_state {
    // The three extra bytes hold the terminator and the NUL, with one to spare: a full line of 132
    // characters puts them at indices 132 and 133.
    char text[log_line_columns + 3] = {};
    int column = 1;  // the column the next character goes to
};

int margin_column = 1;
int line_width = 79;
// Both lines outlive a print. Text without a terminator waits here and is continued by the next
// print, so a line begun under one line function is delivered whole to the one whose call ends it.
line_state output_line;
line_state log_line;
int log_fold_depth = 0;
bool log_copy = false;
std::string log_file_name;
UTL_line_fn output_hook = nullptr;

void send_output_line(UTL_line_fn line_fn, const char* line)
{
    if (line_fn != nullptr) {
        line_fn(line);
    } else if (output_hook != nullptr) {
        output_hook(line);
    } else {
        std::fputs(line, stdout);
        std::fflush(stdout);
    }
}

// The column is one past the last character used, so the terminator goes at index column - 1.
// Resetting the column to 1 is what empties the line.
void end_output_line(UTL_line_fn line_fn, char terminator)
{
    const int used = output_line.column - 1;
    output_line.text[used] = terminator;
    output_line.text[used + 1] = '\0';
    send_output_line(line_fn, output_line.text);
    output_line.column = 1;
}

// Places one character on a line that holds `limit` columns; `end_line`
// ends it.
template <class EndLine>
void place_character(line_state& line, int limit, char c, EndLine end_line)
{
    // A full line is ended only when another character arrives. With a limit of 79, a text of 79
    // characters followed by a newline gives one line and not an extra empty one.
    if (line.column > limit) end_line('\n');
    // The margin is filled in when the first character arrives, so an empty line carries no
    // blanks. A margin of 5 puts four blanks before the text; the test against the limit keeps at
    // least one column for text.
    if (line.column == 1) {
        while (line.column < margin_column && line.column < limit) line.text[line.column++ - 1] = ' ';
    }
    line.text[line.column++ - 1] = c;
}

void write_line_output(UTL_line_fn line_fn, const char* text)
{
    auto end_line = [line_fn](char terminator) { end_output_line(line_fn, terminator); };
    // A width above 80 set through `UTL_set_margins` is cut to 80, which also keeps the line
    // inside its buffer.
    const int limit = std::min(line_width, output_line_columns);
    for (const char* t = text; *t != '\0'; ++t) {
        const char c = *t;
        if (c == '\006') {
            if (t[1] == '\0') break;
            // Stepping over the column byte here keeps it from being read as a character or a line
            // end. The unsigned cast keeps columns 128 to 255 from turning negative.
            const int target = static_cast<unsigned char>(*++t);
            // Only moves to the right: from column 4 to 10 it writes six blanks, and from column
            // 12 it does nothing. It stops one past the limit, so the next character starts a new
            // line.
            while (output_line.column < target && output_line.column <= limit) {
                output_line.text[output_line.column++ - 1] = ' ';
            }
        } else if (c == '\007' || c == '\n' || c == '\r' || c == '\016' || c == '\017') {
            // Fold marks have no text of their own on this output; each just ends the line, even
            // an empty one. Only a carriage return keeps its own terminator.
            end_line(c == '\r' ? '\r' : '\n');
        } else {
            place_character(output_line, limit, c, end_line);
        }
    }
}

// Log lines go to standard error, the stream that `UTL_set_log_file` points at a file.
void end_log_line(char terminator)
{
    const int used = log_line.column - 1;
    log_line.text[used] = terminator;
    log_line.text[used + 1] = '\0';
    std::fputs(log_line.text, stderr);
    log_line.column = 1;
}

void write_log_copy(const char* text)
{
    auto end_line = [](char terminator) { end_log_line(terminator); };
    // Fold markers must start on a line of their own. Unfinished text is ended first, while an
    // empty line is left alone, so no blank line appears before the marker.
    auto end_if_not_empty = [] {
        if (log_line.column > 1) end_log_line('\n');
    };
    // The log's lines are the log's own width; only the margin is shared
    // with the output lines.
    const int limit = log_line_columns;
    for (const char* t = text; *t != '\0'; ++t) {
        const char c = *t;
        switch (c) {
        case '\006': {
            if (t[1] == '\0') break;
            const int target = static_cast<unsigned char>(*++t);
            while (log_line.column < target && log_line.column <= limit) {
                log_line.text[log_line.column++ - 1] = ' ';
            }
            break;
        }
        case '\n':
        case '\r':
            end_line(c);
            break;
        case '\016':
            end_if_not_empty();
            // The marker is written directly and does not pass through `log_line`, so it gets no
            // margin and does not count towards the line's width.
            std::fputs("\016{{{\n", stderr);
            ++log_fold_depth;
            break;
        case '\017':
            end_if_not_empty();
            // A close without an open fold is reported in the log and leaves the depth at 0, so it
            // does not upset the folds opened after it.
            if (log_fold_depth > 0) {
                std::fputs("\017}}}\n", stderr);
                --log_fold_depth;
            } else {
                std::fputs("******Attempt to close fold****\n", stderr);
            }
            break;
        case '\007':
            end_if_not_empty();
            // Writes one closing marker for each fold still open, which brings the depth back to
            // 0.
            for (; log_fold_depth > 0; --log_fold_depth) std::fputs("\017}}}\n", stderr);
            break;
        default:
            place_character(log_line, limit, c, end_line);
            break;
        }
    }
    // Characters after the last terminator are still in `log_line` and are not written by this
    // flush; they appear when a later print ends the line.
    std::fflush(stderr);
}

// Holds lock 47 while the thread system runs, so that lines of different
// threads do not mix.
struct print_lock {
    // The answer is kept from construction, so the destructor frees the lock exactly when it was
    // taken, even if the thread system starts or stops in between.
    bool taken = PTH_thread_system_running;
    print_lock()
    {
        if (taken) PTH_get_lock(PTH_lock_UTL_print, "UTL", "fn_printf", -1);
    }
    ~print_lock()
    {
        if (taken) PTH_free_lock(PTH_lock_UTL_print);
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// Interfaces
// ---------------------------------------------------------------------------

void UTL_printf_add_escape(const char* name, UTL_printf_formatter formatter, int size, int kind)
{
    // Filling the table first means a module's escape always comes after the built-ins and cannot
    // take one of their names.
    ensure_escape_table();
    if (const escape_record* existing = find_escape(name)) {
        // The size and kind of the repeated registration are not compared; those given the first
        // time stay in force.
        if (existing->formatter == formatter) return;
        std::printf("UTL_printf_add_escape: *** Duplicate escape ***\n");
        std::printf("    Escape $%s is already in use\n", name);
        return;
    }
    UTL__printf_append_escape(name, formatter, size, kind);
}

int UTL_printf_escape_count()
{
    ensure_escape_table();
    return escape_count;
}

int UTL_printf_escape_position(const char* name)
{
    ensure_escape_table();
    const escape_record* escape = find_escape(name);
    return escape == nullptr ? -1 : static_cast<int>(escape - escape_table);
}

void UTL_printf_add_escapes(std::span<const UTL_escape_entry> table)
{
    // The entries are registered one by one, so a refused entry prints its message and the ones
    // after it are still added.
    for (const UTL_escape_entry& e : table) UTL_printf_add_escape(e.name, e.formatter, e.size, e.kind);
}

// A negative result marks an argument given by address. "f" gives 8, "f*" gives -8, "f[3]" gives
// -24, and "nl*", whose escape has no size, gives -4.
int UTL_printf_arg_size(const char* escape_text)
{
    ensure_escape_table();
    char name[64] = {};
    std::size_t length = 0;
    const char* t = escape_text;
    while (is_name_char(*t)) {
        if (length + 1 >= sizeof name) return 0;
        name[length++] = *t++;
    }
    const escape_record* escape = find_escape(name);
    if (escape == nullptr) return 0;
    if (*t == '*') return -(escape->size != 0 ? escape->size : 4);
    if (*t == '[') {
        ++t;
        while (*t == ' ') ++t;
        const int n = std::atoi(t);
        return -(escape->size * n);
    }
    return escape->size;
}

char* UTL__vformat(char* buffer, int length, const char* format, UTL_args args)
{
    // The active bound is left as it is, so a formatter's `UTL_sprintf` into the outer print's
    // buffer is still held to that print's guard.
    if (length < 0) return unbounded_format(buffer, format, args);
    // There is no room even for a NUL, so the buffer is left untouched.
    if (length == 0) return buffer;

    const print_bound saved = active_bound;
    active_bound.start = buffer;
    active_bound.end = buffer + length;
    active_bound.guard = active_bound.end - guard_zone;
    // The bound is put back by a destructor, so this happens on a normal return and on an
    // exception alike. The object belongs to the function and not to the try block, so the handler
    // below still works with this print's own bound.
    struct restore_bound {
        print_bound saved;
        ~restore_bound() { active_bound = saved; }
    } restore{saved};

    try {
        return unbounded_format(buffer, format, args);
    } catch (const buffer_full& full) {
        // The full text goes where the guard was met, moved back only when a
        // buffer smaller than the guard zone leaves it no room there.
        constexpr std::ptrdiff_t text_length = sizeof buffer_full_text - 1;
        // In a 16000-byte buffer stopped at offset 15001 the text fits where it is. In a 20-byte
        // buffer it would have to start before the buffer, so it starts at the first byte and is
        // cut to 19 characters and the NUL.
        char* at = full.at;
        if (active_bound.end - at <= text_length) at = active_bound.end - text_length - 1;
        if (at < buffer) at = buffer;
        const std::ptrdiff_t room = active_bound.end - at - 1;
        const std::ptrdiff_t n = std::min(room, text_length);
        std::memcpy(at, buffer_full_text, static_cast<std::size_t>(n));
        at[n] = '\0';
        return at + n;
    }
}

char* UTL_vsprintf(char* buffer, const char* format, UTL_args args)
{
    return UTL__vformat(buffer, -1, format, args);
}

std::size_t UTL_print_room(const char* out)
{
    if (!in_active_buffer(out)) return std::numeric_limits<std::size_t>::max();
    // Counts up to the end of the buffer and not to the guard. A formatter may use all of it, but
    // if its text ends beyond the guard the rest of the format is abandoned when it returns.
    return static_cast<std::size_t>(active_bound.end - out);
}

void fn_printf(UTL_line_fn line_fn, const char* format, UTL_args args)
{
    bool to_line = true;
    bool to_log = true;
    // The prefix is removed before formatting, so it is not printed and does not affect which
    // style of format is chosen.
    if (*format == '}') {
        to_line = false;
        ++format;
    } else if (*format == '{') {
        to_log = false;
        ++format;
    }
    char buffer[print_buffer_size];
    UTL__vformat(buffer, print_buffer_size, format, args);

    // Formatting is finished before the lock is taken, so formatters run without it. The lock
    // covers the shared line state and the writing; a line function or output hook is therefore
    // called while it is held.
    print_lock lock;
    if (to_line) write_line_output(line_fn, buffer);
    if (to_log && log_copy) write_log_copy(buffer);
}

void UTL_fn_vprintf(UTL_line_fn line_fn, const char* format, UTL_args args)
{
    fn_printf(line_fn, format, args);
}

void UTL_vprintf(const char* format, UTL_args args)
{
    fn_printf(nullptr, format, args);
}

// The callback gets the raw text: no margin, no wrapping, and the control bytes of "$fold" and
// "$col" still in it. No lock is held, and the text is in a local buffer, so a callback that needs
// it later must copy it.
int UTL_vprintf_to_callback(UTL_text_callback callback, void* user_data, const char* format,
                            UTL_args args)
{
    char buffer[print_buffer_size];
    UTL__vformat(buffer, print_buffer_size, format, args);
    return callback(buffer, user_data);
}

int UTL_vprintf_to_callback2(UTL_text_callback callback, void* user_data, const char* format,
                             UTL_args args)
{
    return UTL_vprintf_to_callback(callback, user_data, format, args);
}

// The width affects the line output only; the log copy shares the margin but keeps its own 132
// columns.
void UTL_set_margins(int margin, int width)
{
    margin_column = margin;
    line_width = width;
}

void UTL_set_output_hook(UTL_line_fn hook)
{
    output_hook = hook;
}

UTL_line_fn UTL_ask_output_hook()
{
    return output_hook;
}

void UTL_set_log_file(const char* name, bool on)
{
    // Opening with "w" empties the file, so asking again for the current name must not reopen it;
    // switching the copy off and on therefore keeps the log written so far.
    if (on && name != nullptr && log_file_name != name) {
        // The name is remembered only when the open succeeds, so a later call with the same name
        // tries again.
        if (std::freopen(name, "w", stderr) != nullptr) log_file_name = name;
    }
    // Switching the copy off leaves standard error on the file. Switching it on without a name
    // sends the copy to wherever that stream points at the time.
    log_copy = on;
}
