// The text input channel of the receive: decimal integers, reals and
// characters parsed out of a text transmit file.
//
// The file is read into one buffer; every refill moves the unread characters
// to the front, reads whole lines behind them and removes each line feed and
// carriage return together with the blanks just before it, so the body
// becomes one run of characters in which values may have straddled lines.
// Invariants:
//  - the characters held are followed by a NUL, and no parser looks past
//    it, so no value is read beyond what the file gave;
//  - every reader first makes sure that `look_ahead` characters are held
//    after the read position, or the file's end is near;
//  - at end of file a blank ends the last value when it lacks one.
// States: closed --DS__open_rcv_txt--> open --DS__close_rcv_txt--> closed.
#include "kernel/transfer/ds.h"
#include "kernel/transfer/ds_channel_stream.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/data/ds.h"
#include "frustrum/fru.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* module_name = "DS";
constexpr const char* file_label = "DS_RCV_TXT";

// Characters a reader wants held after the read position: more than the
// longest valid real (six groups of up to ten digits, a point, signs and an
// exponent), so no value straddles a refill.
constexpr int look_ahead = 128;
constexpr int context_length = 40;
constexpr int invalid_real = -32764;

struct text_input {
    bool open = false;
    int guise = 0;
    int stream = 0;
    char* buffer = nullptr;
    int capacity = 0;  // bytes of the buffer, the terminating NUL included
    int position = 0;
    int held = 0;
    long long unread_in_file = -1;  // bytes of the file not yet read; -1 unknown
    bool end_of_file = false;
    // Where the read position lies in the file, for messages: the bytes
    // before the text (its header, a byte-order mark; -1 unknown), the
    // characters of the text moved out of the buffer by earlier refills,
    // and the characters the text's first line keeps (-1 until its line end
    // is met). Within the first line a character's byte is known.
    long long text_start_byte = -1;
    long long characters_before = 0;
    long long first_line_kept = -1;
    bool blank_appended = false;  // the blank that ends the text at end of file
};

text_input channel;

// Powers of ten of the decoder.
constexpr int power_table_size = 511;
double powers[power_table_size];
int largest_exponent = 308;
int smallest_exponent = 307;
int exact_digits = 16;

// Every finite power of ten as the compiler reads its literal, correctly
// rounded: a product of squares drifts by a few units in the last place
// near 10^300, enough to refuse the largest double that the text channel
// writes ("1797693134862315e293"). Read from a table rather than worked out
// by the C library at the first receive of every process.
constexpr int finite_powers = 309;
constexpr double correctly_rounded_powers[finite_powers] = {
    1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9,
    1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19,
    1e20, 1e21, 1e22, 1e23, 1e24, 1e25, 1e26, 1e27, 1e28, 1e29,
    1e30, 1e31, 1e32, 1e33, 1e34, 1e35, 1e36, 1e37, 1e38, 1e39,
    1e40, 1e41, 1e42, 1e43, 1e44, 1e45, 1e46, 1e47, 1e48, 1e49,
    1e50, 1e51, 1e52, 1e53, 1e54, 1e55, 1e56, 1e57, 1e58, 1e59,
    1e60, 1e61, 1e62, 1e63, 1e64, 1e65, 1e66, 1e67, 1e68, 1e69,
    1e70, 1e71, 1e72, 1e73, 1e74, 1e75, 1e76, 1e77, 1e78, 1e79,
    1e80, 1e81, 1e82, 1e83, 1e84, 1e85, 1e86, 1e87, 1e88, 1e89,
    1e90, 1e91, 1e92, 1e93, 1e94, 1e95, 1e96, 1e97, 1e98, 1e99,
    1e100, 1e101, 1e102, 1e103, 1e104, 1e105, 1e106, 1e107, 1e108, 1e109,
    1e110, 1e111, 1e112, 1e113, 1e114, 1e115, 1e116, 1e117, 1e118, 1e119,
    1e120, 1e121, 1e122, 1e123, 1e124, 1e125, 1e126, 1e127, 1e128, 1e129,
    1e130, 1e131, 1e132, 1e133, 1e134, 1e135, 1e136, 1e137, 1e138, 1e139,
    1e140, 1e141, 1e142, 1e143, 1e144, 1e145, 1e146, 1e147, 1e148, 1e149,
    1e150, 1e151, 1e152, 1e153, 1e154, 1e155, 1e156, 1e157, 1e158, 1e159,
    1e160, 1e161, 1e162, 1e163, 1e164, 1e165, 1e166, 1e167, 1e168, 1e169,
    1e170, 1e171, 1e172, 1e173, 1e174, 1e175, 1e176, 1e177, 1e178, 1e179,
    1e180, 1e181, 1e182, 1e183, 1e184, 1e185, 1e186, 1e187, 1e188, 1e189,
    1e190, 1e191, 1e192, 1e193, 1e194, 1e195, 1e196, 1e197, 1e198, 1e199,
    1e200, 1e201, 1e202, 1e203, 1e204, 1e205, 1e206, 1e207, 1e208, 1e209,
    1e210, 1e211, 1e212, 1e213, 1e214, 1e215, 1e216, 1e217, 1e218, 1e219,
    1e220, 1e221, 1e222, 1e223, 1e224, 1e225, 1e226, 1e227, 1e228, 1e229,
    1e230, 1e231, 1e232, 1e233, 1e234, 1e235, 1e236, 1e237, 1e238, 1e239,
    1e240, 1e241, 1e242, 1e243, 1e244, 1e245, 1e246, 1e247, 1e248, 1e249,
    1e250, 1e251, 1e252, 1e253, 1e254, 1e255, 1e256, 1e257, 1e258, 1e259,
    1e260, 1e261, 1e262, 1e263, 1e264, 1e265, 1e266, 1e267, 1e268, 1e269,
    1e270, 1e271, 1e272, 1e273, 1e274, 1e275, 1e276, 1e277, 1e278, 1e279,
    1e280, 1e281, 1e282, 1e283, 1e284, 1e285, 1e286, 1e287, 1e288, 1e289,
    1e290, 1e291, 1e292, 1e293, 1e294, 1e295, 1e296, 1e297, 1e298, 1e299,
    1e300, 1e301, 1e302, 1e303, 1e304, 1e305, 1e306, 1e307, 1e308,
};
bool tables_filled = false;

void init_double_globals()
{
    // Room for any int exponent, so that no text can be cut short: the
    // powers past the largest double are infinite.
    for (int i = 0; i < power_table_size; ++i)
        powers[i] = i < finite_powers ? correctly_rounded_powers[i] : HUGE_VAL;
    for (int i = 37; i < power_table_size; ++i)
        if (powers[i] > 1.7976931348623158e307) {
            largest_exponent = i;
            break;
        }
    for (int i = 37; i < power_table_size; ++i)
        if (1.0 / powers[i] < 2.2250738585072014e-307) {
            smallest_exponent = i;
            break;
        }
    for (int j = 1; j < 40; ++j) {
        const volatile double scaled = powers[j - 1] * 9.9999999999;
        const volatile double plus_one = scaled + 1.0;
        if (plus_one - scaled != 1.0) {
            exact_digits = j;
            break;
        }
    }
    int group_digits = 0;
    for (long long product = 1; product < 214748363; product *= 10) ++group_digits;
    if (exact_digits >= 5 * group_digits)
        ERR_report(module_name, file_label, "init_double_globals", ERR_severe, DS_code_internal,
                   "g_ints_for_dbl_c (=$d)is too small", 5);
    tables_filled = true;
}

// A short excerpt of the text at the read position, for messages; where
// there is none to show (the file ends there, or a NUL is held there), the
// place in words.
struct context_text {
    char text[context_length + 160];
};

// The byte of the file of the character `index` of its text; -1 when it
// cannot be told (past the first line, whose line ends the text drops).
long long byte_of_text_character(long long index)
{
    if (channel.text_start_byte < 0) return -1;
    if (channel.first_line_kept >= 0 && index >= channel.first_line_kept) return -1;
    return channel.text_start_byte + index;
}

// "byte B" or "character N of the text" for the character `index` of the
// text; `at_end` when it is the place where the file ends.
void append_place(context_text& c, long long index, bool at_end)
{
    const std::size_t used = std::strlen(c.text);
    char* const out = c.text + used;
    const std::size_t room = sizeof c.text - used;
    long long byte = -1;
    if (at_end && channel.end_of_file) {
        int status = 0;
        FRU_bytes_read(&channel.guise, &channel.stream, &byte, &status);
        if (status != 0) byte = -1;
    } else if (!at_end) {
        byte = byte_of_text_character(index);
    }
    // Line ends not counted, nor the blank the reader adds at the end.
    const long long kept = index - (channel.blank_appended ? 1 : 0);
    constexpr const char* no_text =
        "the file ends before any text (it is empty, or cut in or just after its header)";
    if (at_end && index == 0 && byte >= 0)
        std::snprintf(out, room, "byte %lld: %s", byte, no_text);
    else if (at_end && index == 0)
        std::snprintf(out, room, "the start of the text: %s", no_text);
    else if (at_end && byte >= 0)
        std::snprintf(out, room, "byte %lld: the file ends after %lld characters of its text", byte, kept);
    else if (at_end)
        std::snprintf(out, room, "the end of what was read, after %lld characters of the text", kept);
    else if (byte >= 0)
        std::snprintf(out, room, "byte %lld", byte);
    else
        std::snprintf(out, room, "character %lld of the text (line ends not counted)", index + 1);
}

context_text context()
{
    context_text c{};
    if (channel.buffer == nullptr) return c;
    const int held_after = channel.held - channel.position;
    int n = held_after < context_length ? held_after : context_length;
    if (n > 0) std::memcpy(c.text, channel.buffer + channel.position, static_cast<std::size_t>(n));
    if (c.text[0] != '\0') return c;
    std::memset(c.text, 0, sizeof c.text);
    const long long index = channel.characters_before + channel.position;
    append_place(c, index, held_after <= 0);
    if (held_after <= 0) return c;
    // A NUL at the read position: what follows it.
    n = held_after - 1 < context_length ? held_after - 1 : context_length;
    const char* const after = channel.buffer + channel.position + 1;
    std::size_t shown = n > 0 ? strnlen(after, static_cast<std::size_t>(n)) : 0;
    // The blank that ends the text at end of file is not the file's.
    while (shown > 0 && after[shown - 1] == ' ') --shown;
    const std::size_t used = std::strlen(c.text);
    if (shown > 0)
        std::snprintf(c.text + used, sizeof c.text - used, ", before \"%.*s\"", static_cast<int>(shown), after);
    else if (channel.end_of_file &&
             std::all_of(after, static_cast<const char*>(channel.buffer + channel.held), [](char k) { return k == ' '; }))
        std::snprintf(c.text + used, sizeof c.text - used, ", the last character of the file");
    return c;
}

// Reports corrupt text with its arguments and the context; unwinds. Kept
// out of the readers, so that they carry no frame for the context.
template <class... Arguments>
[[noreturn, gnu::cold, gnu::noinline]] void report_corrupt(const char* routine, const char* message,
                                 const Arguments&... arguments)
{
    const context_text c = context();
    ERR_report(module_name, file_label, routine, ERR_exception, DS_code_corrupt, message,
               arguments..., c.text);
    std::abort();  // not reached: a class 8 report always unwinds
}

// The next `wanted` character (a line feed or carriage return) at or after
// `from` in [from, end), or end.
const char* next_of(const char* from, const char* end, char wanted)
{
    const void* found = std::memchr(from, wanted, static_cast<std::size_t>(end - from));
    return found != nullptr ? static_cast<const char*>(found) : end;
}

// Removes every line feed and carriage return of the characters just read,
// [start, end) of the buffer, each with the blanks held just before it, and
// closes up the rest behind what is held before `start`.
void drop_line_ends(int start, int end)
{
    char* const first = channel.buffer;
    const char* const last = first + end;
    const char* p = first + start;
    char* out = first + start;
    const char* feed = next_of(p, last, '\n');
    const char* carriage = next_of(p, last, '\r');
    while (p < last) {
        const char* stop = feed < carriage ? feed : carriage;
        const std::size_t run = static_cast<std::size_t>(stop - p);
        if (out != p) std::memmove(out, p, run);
        out += run;
        if (stop == last) break;
        p = stop + 1;
        while (out > first && out[-1] == ' ') --out;
        if (channel.first_line_kept < 0) channel.first_line_kept = channel.characters_before + (out - first);
        if (stop == feed)
            feed = next_of(p, last, '\n');
        else
            carriage = next_of(p, last, '\r');
    }
    channel.held = static_cast<int>(out - first);
}

void refill_buffer()
{
    if (!channel.end_of_file) {
        const int kept = channel.held - channel.position;
        channel.characters_before += channel.position;
        std::memmove(channel.buffer, channel.buffer + channel.position, static_cast<std::size_t>(kept));
        channel.position = 0;
        channel.held = kept;
        // Whole lines are read while a line of 80 characters and its line
        // end still fit, so the blanks before a line feed are always held
        // when the line feed is met.
        while (channel.capacity - 1 - channel.held > look_ahead) {
            int max_length = channel.capacity - 1 - channel.held;
            int length = 0;
            int status = 0;
            const int start = channel.held;
            FFREAD(&channel.guise, &channel.stream, &max_length, channel.buffer + start, &length,
                   &status);
            if (status == FRU_status_end_of_file) {
                channel.end_of_file = true;
                break;
            }
            if (status != 0) {
                const context_text c = context();
                ERR_report(module_name, file_label, "refill_buffer", ERR_exception,
                           DS_code_read_error, "file read error", c.text);
            }
            if (channel.unread_in_file >= 0) channel.unread_in_file -= length;
            drop_line_ends(start, start + length);
        }
        if (channel.end_of_file && channel.held > 0 && channel.buffer[channel.held - 1] != ' ') {
            channel.buffer[channel.held++] = ' ';
            channel.blank_appended = true;
        }
    }
    if (channel.position >= channel.held) {
        channel.buffer[channel.held] = '\0';
        report_corrupt("refill_buffer", "no more characters in buffer: (=> truncated file ?):\n$s");
    }
    channel.buffer[channel.held] = '\0';
}

// Makes sure that enough characters are held for the next value.
void ensure_held()
{
    if (channel.held - channel.position < look_ahead) refill_buffer();
}

char* cursor() { return channel.buffer + channel.position; }

// Parses a text integer at the read position: an optional sign, digits, a
// blank. The value is within the int range.
[[gnu::always_inline]] inline long long read_integer(const char* routine)
{
    ensure_held();
    const char* p = cursor();
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    } else if (*p == '+') {
        ++p;
    }
    long long value = 0;
    // Nine digits stay below the int range: only a tenth may overflow.
    for (int n = 0; n < 9; ++n, ++p) {
        const unsigned digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
        if (digit > 9) break;
        value = value * 10 + digit;
    }
    for (; *p != ' '; ++p) {
        if (*p < '0' || *p > '9') {
            channel.position = static_cast<int>(p - channel.buffer);
            report_corrupt(routine, "unexpected character <$d> in integer:\n$s",
                           static_cast<int>(static_cast<unsigned char>(*p)));
        }
        const int digit = *p - '0';
        if (value > 214748363 && value * 10 + digit > 2147483647LL)
            report_corrupt(routine, "$f is too large for an int (max $d):\n$s",
                           static_cast<double>(value * 10 + digit), 2147483647);
        value = value * 10 + digit;
    }
    channel.position = static_cast<int>(p + 1 - channel.buffer);
    return negative ? -value : value;
}

void read_real(double* out, const char* routine)
{
    ensure_held();
    if (*cursor() == '?') {
        *out = NULL_DOUBLE;
        ++channel.position;
        return;
    }
    const int used = DS__decode_real_txt(out, cursor());
    if (used == invalid_real) report_corrupt(routine, "Error decoding double:\n$s");
    channel.position += used;
}

// Reads n doubles of a composite, null as a whole when its first character
// is '?'.
void read_composite(double* out, int n, const char* routine)
{
    ensure_held();
    if (*cursor() == '?') {
        for (int i = 0; i < n; ++i) out[i] = NULL_DOUBLE;
        ++channel.position;
        return;
    }
    for (int i = 0; i < n; ++i) {
        ensure_held();
        const int used = DS__decode_real_txt(&out[i], cursor());
        if (used == invalid_real) report_corrupt(routine, "Error decoding double:\n$s");
        channel.position += used;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// The decoder

int DS__decode_real_txt(double* out, const char* text)
{
    if (!tables_filled) init_double_globals();
    constexpr int max_groups = 6;
    long long groups[max_groups] = {};
    int digits_to_end[max_groups] = {};
    int n_groups = 0;
    int n_digits = 0;
    int point_position = -1;

    const char* p = text;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    for (;; ++p) {
        if (*p >= '0' && *p <= '9') {
            if (n_groups == 0 || groups[n_groups - 1] > 214748363) {
                if (n_groups == max_groups) return invalid_real;
                ++n_groups;
            }
            groups[n_groups - 1] = groups[n_groups - 1] * 10 + (*p - '0');
            digits_to_end[n_groups - 1] = ++n_digits;
        } else if (*p == '.') {
            if (point_position >= 0) return invalid_real;
            point_position = n_digits;
        } else {
            break;
        }
    }
    long long exponent = 0;
    if (*p == 'e' || *p == 'E') {
        ++p;
        bool exponent_negative = false;
        if (*p == '-' || *p == '+') exponent_negative = *p++ == '-';
        const char* exponent_digits = p;
        for (; *p >= '0' && *p <= '9'; ++p) {
            exponent = exponent * 10 + (*p - '0');
            if (exponent > 2147483647LL) return invalid_real;
        }
        // An exponent mark with no digit after it is no real either.
        if (p == exponent_digits) return invalid_real;
        if (exponent_negative) exponent = -exponent;
    }
    // A real needs a digit: ".", "-", "e5" or "-.e" is what a file that
    // lost its digits holds, not 0.
    if (n_digits == 0 || *p != ' ') return invalid_real;
    if (point_position < 0) point_position = n_digits;
    // A run of digits longer than the table of powers holds no real of this
    // format.
    if (n_digits + 1 >= largest_exponent) return invalid_real;

    const long long e = exponent + point_position;
    double sum = 0.0;
    if (e - n_digits < -smallest_exponent) {
        if (-1 - e > smallest_exponent) {
            sum = 0.0;
        } else {
            for (int g = 0; g < n_groups; ++g)
                sum += static_cast<double>(groups[g]) / powers[digits_to_end[g] + 1];
            sum /= powers[-1 - e];
        }
    } else {
        for (int g = 0; g < n_groups; ++g) {
            const long long shift = e - digits_to_end[g];
            if (shift > largest_exponent) return invalid_real;
            if (groups[g] == 0) continue;
            const auto value = static_cast<double>(groups[g]);
            double term;
            if (shift > 0) {
                if (value > DBL_MAX / powers[shift]) return invalid_real;
                term = value * powers[shift];
            } else if (shift < 0) {
                term = value / powers[-shift];
            } else {
                term = value;
            }
            if (sum <= DBL_MAX - term) {
                sum += term;
            } else if ((sum + term) - DBL_MAX <= sum / powers[exact_digits - 1]) {
                sum = DBL_MAX;
            } else {
                return invalid_real;
            }
        }
    }
    *out = negative ? -sum : sum;
    return static_cast<int>(p + 1 - text);
}

// ---------------------------------------------------------------------------
// Opening and closing

void DS__open_rcv_txt(const char* key, int key_length, int xmt_type)
{
    if (channel.open) DS__close_rcv_txt();
    const ds_channel_stream::opened file = ds_channel_stream::open_read(
        file_label, "DS__open_rcv_txt", key, key_length, xmt_type, FRU_format_text);
    if (!ds_channel_stream::install(channel, file)) {
        DS__close_rcv_txt();
        ds_channel_stream::report_read_open_failed(file_label, "DS__open_rcv_txt", key, key_length);
    }
    channel.buffer[0] = '\0';
    int position_status = 0;
    FRU_bytes_read(&channel.guise, &channel.stream, &channel.text_start_byte, &position_status);
    if (position_status != 0) channel.text_start_byte = -1;
    init_double_globals();
}

bool DS__close_rcv_txt()
{
    if (!channel.open) return true;
    return ds_channel_stream::close_read(channel) == 0;
}

bool DS__rcv_txt_at_end()
{
    return channel.end_of_file && channel.position >= channel.held;
}

// ---------------------------------------------------------------------------
// Readers

void DS__ip_char_txt(char* out)
{
    ensure_held();
    const char c = *cursor();
    if (c == '\0' || c == '\n' || c == '\r')
        report_corrupt("DS__ip_char_txt", "corrupt text file: char is non-printing (value $d) at: \n$s",
                       static_cast<int>(c));
    *out = c;
    ++channel.position;
}

void DS__ip_chars_txt(char* buffer, int capacity, int count)
{
    if (count < 0 || count > capacity)
        report_corrupt("DS__ip_chars_txt", "corrupt file: $d characters do not fit in $d", count,
                       capacity);
    for (int i = 0; i < count; ++i) DS__ip_char_txt(&buffer[i]);
}

void DS__ip_logical_txt(unsigned char* out)
{
    ensure_held();
    const char c = *cursor();
    if (c != 'T' && c != 'F')
        report_corrupt("DS__ip_logical_txt",
                       "corrupt text file: logical (=$d) neither T nor F at:\n$s",
                       static_cast<int>(static_cast<unsigned char>(c)));
    *out = c == 'T' ? 1 : 0;
    ++channel.position;
}

void DS__ip_byte_txt(unsigned char* out)
{
    *out = static_cast<unsigned char>(read_integer("DS__ip_byte_txt"));
}

void DS__ip_short_txt(short* out)
{
    *out = static_cast<short>(static_cast<unsigned short>(read_integer("DS__ip_short_txt")));
}

void DS__ip_int_txt(int* out)
{
    *out = static_cast<int>(read_integer("DS__ip_int_txt"));
}

void DS__ip_index_txt(DS_xmt_index* out)
{
    const long long value = read_integer("DS__ip_index_txt");
    if (value < 0 || value >= DS_xmt_index_limit)
        report_corrupt("DS__ip_index_txt", "corrupt pointer-index $d encountered",
                       static_cast<int>(value));
    *out = static_cast<DS_xmt_index>(value);
}

void DS__ip_double_txt(double* out) { read_real(out, "DS__ip_double_txt"); }
void DS__ip_vector_txt(vector* out) { read_composite(&out->x, 3, "DS__ip_vector_txt"); }
void DS__ip_interval_txt(interval* out) { read_composite(&out->low, 2, "DS__ip_interval_txt"); }
void DS__ip_box_txt(box* out) { read_composite(&out->x.low, 6, "DS__ip_box_txt"); }

long long DS__rcv_txt_bytes_left()
{
    if (!channel.open || channel.unread_in_file < 0) return -1;
    const long long unread = channel.unread_in_file > 0 ? channel.unread_in_file : 0;
    return unread + (channel.held - channel.position);
}
