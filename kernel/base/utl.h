// UTL: the kernel's formatted print with `$` escapes, its output with margins,
// hooks and a log copy; the memory-event and temporary-clear registries; the
// case-insensitive string comparisons and the Boyer-Moore substring search.
//
// Arguments of every print are typed: the variadic forms turn each argument
// into a `UTL_arg` that says what it is (integer, pointer, real or record), and
// the formatter checks each argument against the escape or conversion that
// consumes it. Nothing is read from an argument list by an assumed size.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <type_traits>

// ---------------------------------------------------------------------------
// Typed print arguments
// ---------------------------------------------------------------------------

// One print argument, tagged with what it holds.
//  - integer: integral and enumeration values (bool, char, short, int, long);
//  - pointer: pointers, `nullptr`, C strings and character arrays;
//  - real:    float and double;
//  - record:  any other trivially copyable object (a vector, a box, an error
//             record, an array of doubles) given by address and size.
// A record argument points at the caller's object, which outlives the call.
struct UTL_arg {
    enum class type : unsigned char { none, integer, pointer, real, record };

    type kind = type::none;
    long long integer = 0;
    const void* pointer = nullptr;  // the pointer, or the record's address
    double real = 0.0;
    int size = 0;                   // bytes of a record; 0 otherwise

    UTL_arg() = default;

    template <class T>
    UTL_arg(const T& value)  // NOLINT: implicit by design, built per argument
    {
        using U = std::remove_cv_t<T>;
        if constexpr (std::is_same_v<U, std::nullptr_t>) {
            kind = type::pointer;
        } else if constexpr (std::is_same_v<U, std::string>) {
            kind = type::pointer;
            pointer = value.c_str();
        } else if constexpr (std::is_enum_v<U>) {
            kind = type::integer;
            integer = static_cast<long long>(value);
        } else if constexpr (std::is_integral_v<U>) {
            kind = type::integer;
            integer = static_cast<long long>(value);
        } else if constexpr (std::is_floating_point_v<U>) {
            kind = type::real;
            real = static_cast<double>(value);
        } else if constexpr (std::is_pointer_v<U>) {
            kind = type::pointer;
            pointer = static_cast<const void*>(value);
        } else if constexpr (std::is_array_v<U> &&
                             std::is_same_v<std::remove_cv_t<std::remove_extent_t<U>>, char>) {
            kind = type::pointer;
            pointer = static_cast<const void*>(value);
        } else {
            static_assert(std::is_trivially_copyable_v<U>,
                          "print arguments are numbers, pointers, strings or plain records");
            kind = type::record;
            pointer = static_cast<const void*>(&value);
            size = static_cast<int>(sizeof(U));
        }
    }
};

using UTL_args = std::span<const UTL_arg>;

// Builds the typed argument list of a variadic print call.
template <class... Args>
std::array<UTL_arg, sizeof...(Args)> UTL_make_args(const Args&... args)
{
    return {UTL_arg(args)...};
}

// ---------------------------------------------------------------------------
// Escape table
// ---------------------------------------------------------------------------

// Argument kinds of an escape.
inline constexpr int UTL_kind_integer = 0;       // integer-like value of size 1, 2 or 4
inline constexpr int UTL_kind_pointer = 1;       // a pointer
inline constexpr int UTL_kind_double = 2;        // a double
inline constexpr int UTL_kind_record = 3;        // a record passed by value
inline constexpr int UTL_kind_double_record = 4; // a record of doubles passed by value
inline constexpr int UTL_kind_none = 5;          // no argument

inline constexpr int UTL_escape_limit = 512;       // escapes in the table
inline constexpr int UTL_escape_name_length = 31;  // characters of an escape name
inline constexpr int UTL_record_size_limit = 192;  // bytes of a kind 3 or 4 record

// An escape's formatter. It writes its text at `out` and returns the end of
// what it wrote (the position of the terminating NUL it leaves there).
// `flags` is the escape's flags text, unchanged ("" when there is none; "="
// asks a type printer for its brief form). `value` is the argument:
//  - kind 0: `integer`, widened from the escape's size (1 and 2 bytes signed);
//  - kind 1: `pointer`;
//  - kind 2: `real`;
//  - kinds 3 and 4: `pointer` to the record's `size` bytes;
//  - kind 5: nothing.
// A formatter writes through `UTL_sprintf` (which keeps to the bounds of the
// print it runs in) or asks `UTL_print_room` how much it may write.
using UTL_printf_formatter = char* (*)(char* out, const char* flags, const UTL_arg& value);

// The record of the built-in escape "byte_seq": a byte pointer and a count.
struct UTL_byte_seq {
    const unsigned char* bytes = nullptr;
    int count = 0;
};

// Registers the escape `name` with its formatter, argument size (bytes) and
// kind. A name already registered (without regard to case) with the same
// formatter is accepted silently; with another formatter, a full table, or a
// kind 3 or 4 record above 192 bytes, a message goes to standard output and
// nothing is registered.
void UTL_printf_add_escape(const char* name, UTL_printf_formatter formatter, int size, int kind);

// The size in bytes of the argument the escape text (its name, optionally
// followed by "*" or "[N]") consumes: the size for the plain form, minus the
// size (4 for a kind without size) for "*", minus size * N for "[N]"; 0 for
// an unknown escape.
int UTL_printf_arg_size(const char* escape);

// ---------------------------------------------------------------------------
// Formatting into a buffer
// ---------------------------------------------------------------------------

// Formats into `buffer`. `length` is the buffer's size in bytes, or -1 when it
// is unknown. A format whose first "%" or "$" is "%" is a printf format;
// otherwise it is an escape format. With a known length, output that reaches
// the last 1000 bytes abandons the rest of the format and ends it with
// " ...\n*** UTL printf buffer full ***\n"; no write ever passes the end.
// Returns the position of the terminating NUL.
char* UTL__vformat(char* buffer, int length, const char* format, UTL_args args);

// Formats into a buffer of unknown length (bounded only by the print this
// runs inside, when it runs inside one). Returns the end of the text.
char* UTL_vsprintf(char* buffer, const char* format, UTL_args args);

template <class... Args>
char* UTL_sprintf(char* buffer, const char* format, const Args&... args)
{
    const auto list = UTL_make_args(args...);
    return UTL_vsprintf(buffer, format, list);
}

// Bytes that may still be written at `out` (terminating NUL included) inside
// the innermost bounded print whose buffer holds `out`; a very large number
// when `out` lies in no bounded buffer.
std::size_t UTL_print_room(const char* out);

// ---------------------------------------------------------------------------
// Output
// ---------------------------------------------------------------------------

// Receives one output line, with its terminator ("\n", or "\r" for byte 13).
using UTL_line_fn = void (*)(const char* line);

// Receives formatted text and the caller's data; its answer is the print's.
using UTL_text_callback = int (*)(const char* text, void* user_data);

// Formats into a 16000-byte buffer and sends the text to the line output
// (`line_fn`, else the output hook, else standard output) and to the log
// copy. A leading "}" sends the text to the log copy only, "{" to the line
// output only. Holds lock 47 "UTL_print" while the thread system runs.
void fn_printf(UTL_line_fn line_fn, const char* format, UTL_args args);
void UTL_fn_vprintf(UTL_line_fn line_fn, const char* format, UTL_args args);

template <class... Args>
void UTL_printf_fn(UTL_line_fn line_fn, const char* format, const Args&... args)
{
    const auto list = UTL_make_args(args...);
    fn_printf(line_fn, format, list);
}

// As `fn_printf` with no line function.
void UTL_vprintf(const char* format, UTL_args args);

template <class... Args>
void UTL_printf(const char* format, const Args&... args)
{
    const auto list = UTL_make_args(args...);
    UTL_vprintf(format, list);
}

// Formats into a 16000-byte buffer and returns callback(text, user_data).
int UTL_vprintf_to_callback(UTL_text_callback callback, void* user_data, const char* format,
                            UTL_args args);
int UTL_vprintf_to_callback2(UTL_text_callback callback, void* user_data, const char* format,
                             UTL_args args);

template <class... Args>
int UTL_printf_to_callback(UTL_text_callback callback, void* user_data, const char* format,
                           const Args&... args)
{
    const auto list = UTL_make_args(args...);
    return UTL_vprintf_to_callback(callback, user_data, format, list);
}

// Sets the margin column (1 at start) and the line width (79 at start).
void UTL_set_margins(int margin, int width);

// The hook that receives each output line when no line function is given
// (none at start).
void UTL_set_output_hook(UTL_line_fn hook);
UTL_line_fn UTL_ask_output_hook();

// With `on` and a name other than the current one, reopens the standard
// error stream on that file for writing and remembers the name; sets the
// log-copy flag to `on`.
void UTL_set_log_file(const char* name, bool on);

// ---------------------------------------------------------------------------
// Memory-event and temporary-clear registries
// ---------------------------------------------------------------------------

inline constexpr int UTL_callback_limit = 69;  // callbacks per registry

// Event codes of `UTL_memory_event`.
inline constexpr int UTL_memory_mark_created = 1;
inline constexpr int UTL_memory_reorganised = 2;

using UTL_memory_callback = void (*)(int event);
using UTL_temp_clear_callback = void (*)(int thread);

// Appends the callback unless it is registered already. A registration
// beyond 69 callbacks reports class 2 and is not added.
void UTL_register_memory_callback(UTL_memory_callback callback);

// Calls every memory-event callback with the code, in registration order.
void UTL_memory_event(int code);

// The same for the callbacks told that a thread's temporary memory is about
// to be cleared; `thread` is its kernel thread index.
void UTL_register_temp_clear_callback(UTL_temp_clear_callback callback);
void UTL_temp_clear_event(int thread);

// ---------------------------------------------------------------------------
// Strings
// ---------------------------------------------------------------------------

// True when the strings are equal without regard to case.
bool UTL_strings_match(const char* a, const char* b);

// True when the first n characters match without regard to case, or when
// both strings end together before n characters.
bool UTL_strings_match_n(const char* a, const char* b, int n);

// A pattern prepared for the Boyer-Moore search.
struct UTL_bm_pattern {
    std::string pattern;
    unsigned short length = 0;
    unsigned short bad_character[128] = {};  // shift per character code 0 to 127
    std::basic_string<unsigned short> good_suffix;  // shift per pattern position
};

// Prepares `pattern` for `UTL_bm_search` (patterns of at most 65535 chars).
UTL_bm_pattern UTL_bm_prepare(const char* pattern);

// The first occurrence of the pattern in `text`, or null. Characters with
// codes above 127 have no entry in the bad-character table: a mismatch on one
// moves the search by the good-suffix shift alone, so no match is skipped.
const char* UTL_bm_search(const char* text, const UTL_bm_pattern& pattern);

// ---------------------------------------------------------------------------
// Debug print and the maths library's domain hooks
// ---------------------------------------------------------------------------

// A print routine taking a format and its typed arguments (`UTL_vprintf`).
using UTL_print_routine = void (*)(const char* format, UTL_args args);
// The routine handed to the maths library as its domain-error handler.
using UTL_domain_handler = void (*)();

// With 0 or 1 sets the debug-print switch (off at load); any other value only
// reads it. Returns the previous setting.
char UTL_debug_print_switch(int value);

// `UTL_vprintf` while the debug-print switch is on, else null.
UTL_print_routine UTL_debug_printer();

// The init option word: null (no handler) until `UTL_set_init_option` stores
// one; the first ask fixes an unset word at null.
UTL_domain_handler UTL_init_option();
void UTL_set_init_option(UTL_domain_handler word);

// ---------------------------------------------------------------------------
// Calls out into the application
// ---------------------------------------------------------------------------

// Set while the kernel runs an application function (graphical output), so
// that an interface routine called back from it is recognised; and the
// number of such calls made. Code that calls out adds one to the count and
// inverts the flag before the call and inverts it again after.
extern bool UTL_in_application;
extern int UTL_application_calls;

// ---------------------------------------------------------------------------
// Chains and rings of linked records
// ---------------------------------------------------------------------------

// A walk along links watches for a loop by keeping one record to compare
// with and moving it to where the walk has got to each time the steps since
// it was kept reach a power of two (Brent's cycle test): a loop brings the
// walk back to the kept record within twice the loop's length, so no set of
// the records met is needed and each record of a sound chain is read once.
template <class T>
class UTL_loop_watch {
public:
    // Watches a walk whose kept record starts as `first` (null: none yet).
    explicit UTL_loop_watch(T* first) : kept_(first) {}

    // Whether `n`, the record the walk has just reached, is the kept one:
    // the walk has come round a loop. Otherwise keeps `n` when it is due.
    bool meets(T* n)
    {
        if (n == kept_) return true;
        if (++since_ == power_) {
            kept_ = n;
            power_ *= 2;
            since_ = 0;
        }
        return false;
    }

private:
    T* kept_;
    unsigned long power_ = 1;
    unsigned long since_ = 0;
};

// Whether the chain from `first` along `next` ends in a null link rather
// than coming back on itself.
template <class T, class Next>
bool UTL_chain_ends(T* first, Next&& next)
{
    if (first == nullptr) return true;
    UTL_loop_watch<T> watch(first);
    for (T* n = next(first); n != nullptr; n = next(n))
        if (watch.meets(n)) return false;
    return true;
}

// Whether the ring from `first` along `next` returns to `first` without
// meeting another record twice, and has no null link (a null `first` is an
// empty ring).
template <class T, class Next>
bool UTL_ring_closes(T* first, Next&& next)
{
    if (first == nullptr) return true;
    UTL_loop_watch<T> watch(first);
    for (T* n = next(first);; n = next(n)) {
        if (n == nullptr) return false;
        if (n == first) return true;
        if (watch.meets(n)) return false;
    }
}
