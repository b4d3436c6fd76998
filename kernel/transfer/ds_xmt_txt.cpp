// The text output channel of transmit streams and the real formatter.
//
// Items are formatted straight into a staging buffer; `flush_buffer` cuts
// the staged characters into lines of 80 characters, each ended by a line
// feed, and hands them to the frustrum. Invariants:
//  - before an item of at most 80 characters is staged, at least 80
//    characters are free (a vector, interval or box checks before each of
//    its doubles, since a box can need 138 characters);
//  - no full line ends with a blank: the trailing blanks of a full line go
//    to the start of the next one (a line of blanks only is the one
//    exception: it cannot be carried, so it is ended as it stands);
//  - the line being built is kept across flushes, so the lines do not
//    depend on where the flushes fall; the last line is written by the
//    final flush of `DS__close_xmt_txt`.
// States: closed --DS__open_xmt_txt--> open --DS__close_xmt_txt--> closed.
#include "kernel/transfer/ds.h"
#include "kernel/transfer/ds_channel_stream.h"

#include "kernel/data/ds.h"
#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "frustrum/fru.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* module_name = "DS";
constexpr const char* file_label = "DS_XMT_TXT";
constexpr int line_width = 80;
constexpr int item_room = 80;

struct text_channel {
    bool open = false;
    int guise = 0;
    int stream = 0;
    char* staging = nullptr;
    int staging_capacity = 0;
    int staged = 0;
    char* lines = nullptr;
    int lines_capacity = 0;
    int lines_filled = 0;
    char line[line_width] = {};
    int line_length = 0;  // columns used on the current line
};

text_channel channel;

// ---------------------------------------------------------------------------
// Formatter tables

constexpr int power_table_size = 512;
double powers[power_table_size];
int largest_exponent = 0;
int smallest_exponent = 0;
int exact_digits = 0;
int chunk_digits = 0;
constexpr int chunk_count = 5;
bool tables_filled = false;

constexpr double exact_powers[38] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11, 1e12,
    1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e23, 1e24, 1e25,
    1e26, 1e27, 1e28, 1e29, 1e30, 1e31, 1e32, 1e33, 1e34, 1e35, 1e36, 1e37};

void init_double_globals()
{
    for (int i = 0; i < 38; ++i) powers[i] = exact_powers[i];
    largest_exponent = 0;
    smallest_exponent = 0;
    // Repeated squaring from the exact constants: 10^i = (10^(i div 2))^2,
    // times 10 for an odd i. The table stops where the powers overflow.
    for (int i = 38; i < power_table_size; ++i) {
        powers[i] = powers[i / 2] * powers[i / 2];
        if (i % 2 != 0) powers[i] *= 10.0;
    }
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
    exact_digits = 0;
    for (int k = 1; k < 40; ++k) {
        const volatile double scaled = powers[k] * 9.9999999999;
        const volatile double plus_one = scaled + 1.0;
        if (plus_one - scaled != 1.0) {
            exact_digits = k;
            break;
        }
    }
    chunk_digits = 0;
    for (long long product = 1; product < 214748364; product *= 10) ++chunk_digits;
    if (chunk_count * chunk_digits < exact_digits)
        ERR_report(module_name, file_label, "init_double_globals", ERR_severe, DS_code_internal,
                   "g_ints_for_dbl_c (=$d)is too small", chunk_count);
    tables_filled = true;
}

// ---------------------------------------------------------------------------
// Frustrum failures

void report_open_status(int status, const char* name, int name_length)
{
    ds_channel_stream::report_write_open_status(file_label, "DS__open_xmt_txt", status, name, name_length);
}

void free_buffers()
{
    int status = 0;
    if (channel.staging) FMFREE(&channel.staging_capacity, reinterpret_cast<void* const*>(&channel.staging), &status);
    if (channel.lines) FMFREE(&channel.lines_capacity, reinterpret_cast<void* const*>(&channel.lines), &status);
    channel = text_channel{};
}

void write_lines()
{
    if (channel.lines_filled == 0) return;
    ds_channel_stream::write(file_label, "flush_buffer", &channel.guise, &channel.stream,
                         &channel.lines_filled, channel.lines);
}

void emit(const char* text, int n)
{
    if (channel.lines_filled + n > channel.lines_capacity) write_lines();
    std::memcpy(channel.lines + channel.lines_filled, text, static_cast<std::size_t>(n));
    channel.lines_filled += n;
}

// Ends the current line, which is full, before its trailing blanks; they
// begin the next line.
void end_full_line()
{
    int blanks = 0;
    while (blanks < line_width && channel.line[line_width - 1 - blanks] == ' ') ++blanks;
    if (blanks == line_width) blanks = 0;
    emit(channel.line, line_width - blanks);
    emit("\n", 1);
    std::memset(channel.line, ' ', static_cast<std::size_t>(blanks));
    channel.line_length = blanks;
}

void flush_buffer(bool final)
{
    for (int i = 0; i < channel.staged; ++i) {
        channel.line[channel.line_length++] = channel.staging[i];
        if (channel.line_length == line_width) end_full_line();
    }
    channel.staged = 0;
    if (final && channel.line_length > 0) {
        emit(channel.line, channel.line_length);
        emit("\n", 1);
        channel.line_length = 0;
    }
    write_lines();
}

// The staging position for an item of at most `item_room` characters.
char* room_for_item()
{
    if (channel.staged + item_room > channel.staging_capacity) flush_buffer(false);
    return channel.staging + channel.staged;
}

void stage_double(double value)
{
    char* at = room_for_item();
    channel.staged += DS__format_double(at, value);
}

bool is_null_double(double value)
{
    return std::bit_cast<std::uint64_t>(value) == std::bit_cast<std::uint64_t>(NULL_DOUBLE);
}

void stage_null()
{
    *room_for_item() = '?';
    ++channel.staged;
}

// Writes the decimal digits of v (below 10^18) at `out`; returns the count.
int put_digits(char* out, unsigned long long v)
{
    char reversed[24];
    int n = 0;
    do {
        reversed[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    for (int i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
    return n;
}

// Entries that replace the last digit of the lowest chunk, by the leading
// digit t: 1, 2 to 4, other.
constexpr int noise_table[3][10] = {
    {0, 0, 2, 2, 4, 4, 6, 6, 8, 10},
    {0, 0, 0, 5, 5, 5, 5, 5, 10, 10},
    {0, 0, 0, 0, 0, 10, 10, 10, 10, 10},
};

}  // namespace

// ---------------------------------------------------------------------------
// The real formatter

int DS__format_double(char* destination, double x)
{
    if (!tables_filled) init_double_globals();
    if (!std::isfinite(x))
        ERR_report(module_name, file_label, "DS__format_double", ERR_severe, DS_code_internal,
                   "trying to transmit non-finite double $f", x);
    const bool negative = x < 0.0;
    if (negative) x = -x;
    if (x == 0.0) x = 0.0;  // -0 is written as 0

    const double smallest = 1.0 / powers[smallest_exponent];
    if (x <= smallest && 10.0 * x <= smallest) {
        destination[0] = '0';
        destination[1] = ' ';
        return 2;
    }

    constexpr long long chunk_base = 1000000000LL;
    long long chunks[chunk_count + 1];  // kept chunks, lowest first
    int n_chunks = 0;
    int e = 0;

    bool whole = false;
    if (x + 0.5 < 2147483647.0 && x > 0.9) {
        const double n = std::floor(x + 0.5);
        if (std::fabs(x - n) / x * powers[16] < 10.0) {
            whole = true;
            auto v = static_cast<long long>(n);
            chunks[n_chunks++] = v % chunk_base;
            if (v >= chunk_base) chunks[n_chunks++] = v / chunk_base;
        }
    }
    if (!whole) {
        if (x >= 1.0) {
            int k = 1;
            while (k <= largest_exponent && !(x < powers[k])) ++k;
            e = k - 16;
            if (e > 0)
                x /= powers[e];
            else if (e < 0)
                x *= powers[-e];
        } else {
            int j = 0;
            while (j < largest_exponent && !(x * powers[j] > 0.1)) ++j;
            e = -(j + 16);
            if (-e > largest_exponent)
                x = x * powers[largest_exponent] * powers[-e - largest_exponent];
            else
                x *= powers[-e];
        }
        double v = x + 0.5;
        bool first = true;
        while (v > 0.0 && n_chunks < chunk_count) {
            double q = std::floor(v / static_cast<double>(chunk_base));
            auto r = static_cast<long long>(std::floor(v - q * static_cast<double>(chunk_base)));
            if (first) {
                first = false;
                const auto t = static_cast<long long>(std::floor(x / powers[15] + 0.5));
                const int row = t == 1 ? 0 : (t >= 2 && t <= 4 ? 1 : 2);
                r = (r / 10) * 10 + noise_table[row][r % 10];
                if (r <= 10 * t) {
                    r = 0;
                } else if (chunk_base - r <= 10 * t) {
                    r = 0;
                    q += 1.0;
                }
            }
            if (n_chunks == 0 && r == 0)
                e += 9;
            else
                chunks[n_chunks++] = r;
            v = q;
        }
    }

    if (n_chunks == 0) chunks[n_chunks++] = 0;

    // The digits S, highest chunk first, without leading or trailing zeros.
    char digits[chunk_count * 9 + 2];
    int m = 0;
    for (int i = n_chunks - 1; i >= 0; --i) {
        std::snprintf(digits + m, 10, "%09lld", chunks[i]);
        m += 9;
    }
    int lead = 0;
    while (lead < m - 1 && digits[lead] == '0') ++lead;
    std::memmove(digits, digits + lead, static_cast<std::size_t>(m - lead));
    m -= lead;
    while (m > 1 && digits[m - 1] == '0') {
        --m;
        ++e;
    }

    bool exponent_form;
    if (e >= 0) {
        exponent_form = e >= 2;
    } else {
        char exponent_digits[12];
        const int exponent_length = m + 2 + put_digits(exponent_digits, static_cast<unsigned long long>(-e));
        const int plain_length = -e <= m ? m + 1 : 1 - e;
        exponent_form = exponent_length < plain_length;
    }

    char* out = destination;
    if (negative) *out++ = '-';
    if (exponent_form) {
        std::memcpy(out, digits, static_cast<std::size_t>(m));
        out += m;
        *out++ = 'e';
        if (e < 0) *out++ = '-';
        out += put_digits(out, static_cast<unsigned long long>(e < 0 ? -e : e));
    } else if (e >= 0) {
        std::memcpy(out, digits, static_cast<std::size_t>(m));
        out += m;
        for (int i = 0; i < e; ++i) *out++ = '0';
    } else if (m + e > 0) {
        std::memcpy(out, digits, static_cast<std::size_t>(m + e));
        out += m + e;
        *out++ = '.';
        std::memcpy(out, digits + m + e, static_cast<std::size_t>(-e));
        out += -e;
    } else {
        *out++ = '.';
        for (int i = 0; i < -e - m; ++i) *out++ = '0';
        std::memcpy(out, digits, static_cast<std::size_t>(m));
        out += m;
    }
    *out++ = ' ';
    return static_cast<int>(out - destination);
}

// ---------------------------------------------------------------------------
// Opening and closing

void DS__open_xmt_txt(const char* name, int name_length, int xmt_type)
{
    if (channel.open) DS__close_xmt_txt(true);
    const auto [guise, stream] = ds_channel_stream::open_write(
        file_label, "DS__open_xmt_txt", name, name_length, xmt_type, FRU_format_text);
    int status = 0;
    const int half = DS_stream_buffer_size() / 2;
    text_channel fresh;
    fresh.guise = guise;
    fresh.stream = stream;
    fresh.staging_capacity = half - half / line_width - 2;
    fresh.lines_capacity = half;
    void* staging = nullptr;
    void* lines = nullptr;
    FMALLO(&fresh.staging_capacity, &staging, &status);
    if (status == 0) FMALLO(&fresh.lines_capacity, &lines, &status);
    fresh.staging = static_cast<char*>(staging);
    fresh.lines = static_cast<char*>(lines);
    fresh.open = true;
    channel = fresh;
    if (status != 0) {
        DS__close_xmt_txt(true);
        report_open_status(-1, name, name_length);
    }
    init_double_globals();
}

bool DS__close_xmt_txt(bool abort)
{
    if (!channel.open) return true;
    if (!abort && (channel.staged > 0 || channel.line_length > 0)) flush_buffer(true);
    return ds_channel_stream::close(channel.guise, channel.stream, abort, free_buffers);
}

// ---------------------------------------------------------------------------
// Items

void DS__op_char_txt(char c)
{
    if (c == '\0' || c == '\n' || c == '\r')
        ERR_report(module_name, file_label, "DS__op_char_txt", ERR_severe, 0,
                   "trying to transmit non-printing character $d", static_cast<int>(c));
    *room_for_item() = c;
    ++channel.staged;
}

void DS__op_logical_txt(unsigned char logical)
{
    *room_for_item() = logical != 0 ? 'T' : 'F';
    ++channel.staged;
}

void DS__op_integer_txt(int value)
{
    char* out = room_for_item();
    long long v = value;
    int n = 0;
    if (v < 0) {
        out[n++] = '-';
        v = -v;
    }
    n += put_digits(out + n, static_cast<unsigned long long>(v));
    out[n++] = ' ';
    channel.staged += n;
}

void DS__op_byte_txt(unsigned char byte) { DS__op_integer_txt(byte); }
void DS__op_short_txt(short value) { DS__op_integer_txt(value); }
void DS__op_int_txt(int value) { DS__op_integer_txt(value); }
void DS__op_index_txt(DS_xmt_index index) { DS__op_integer_txt(index); }

void DS__op_double_txt(double value)
{
    if (is_null_double(value))
        stage_null();
    else
        stage_double(value);
}

void DS__op_vector_txt(const vector& value)
{
    if (is_null_double(value.x)) {
        stage_null();
        return;
    }
    stage_double(value.x);
    stage_double(value.y);
    stage_double(value.z);
}

void DS__op_interval_txt(const interval& value)
{
    if (is_null_double(value.high)) {
        stage_null();
        return;
    }
    stage_double(value.low);
    stage_double(value.high);
}

void DS__op_box_txt(const box& value)
{
    if (is_null_double(value.x.high)) {
        stage_null();
        return;
    }
    for (const interval* i : {&value.x, &value.y, &value.z}) {
        stage_double(i->low);
        stage_double(i->high);
    }
}
