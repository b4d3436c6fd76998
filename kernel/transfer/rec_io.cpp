// REC_IO: the byte and token layer of the earlier modeller's files.
//
// Bytes come from the frustrum 81 at a time (in the text guise one line with
// its line feed). The text form is read as tokens and lines; the binary form
// as a 48-byte block that is skipped and then records, each a word count w
// and 4w bytes, whose concatenated data carry the values, so a value may run
// across a record boundary.
//
// States: closed --REC__open--> open --REC__close--> closed. While open:
// - `position` is -1 exactly when the buffer is used up;
// - binary: `record_counter` is -1 exactly when the next byte begins a new
//   record, else the bytes of the current record already consumed, always
//   below `record_length`.
#include "kernel/transfer/rec.h"

#include "frustrum/fru.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* file_label = "REC_IO";
constexpr int buffer_size = 81;
constexpr int token_limit = 80;
constexpr int binary_skip = 48;
constexpr FRU_guise kind = FRU_guise_unnamed;

struct reader_state {
    int stream = -1;
    bool binary = false;
    char buffer[buffer_size] = {};
    int size = 0;
    int position = -1;
    long long record_length = 0;
    long long record_counter = -1;
    bool skipped = false;
    char token[token_limit + 1] = {};
    char line[token_limit + 1] = {};
    bool open = false;
};

reader_state reader;

UTL_byte_seq sequence_of(const char* text, int length)
{
    return UTL_byte_seq{reinterpret_cast<const unsigned char*>(text), length < 0 ? 0 : length};
}

bool separator(int c) { return c == ' ' || c == '\r' || c == '\n'; }

// Refills the buffer and answers its first byte; -1 at the end of the file
// when `end_allowed`.
int read_new_buffer(bool end_allowed)
{
    int length = 0;
    int status = 0;
    const int max_length = buffer_size;
    FFREAD(&kind, &reader.stream, &max_length, reader.buffer, &length, &status);
    if (status == FRU_status_end_of_file || (status == 0 && length <= 0)) {
        reader.size = 0;
        reader.position = -1;
        if (end_allowed) return -1;
        REC__fail(file_label, "read_new_buffer", ERR_exception, REC_code_corrupt,
                  "FFREAD returns unexpected end of file");
    }
    if (status == FRU_status_read_error)
        REC__fail(file_label, "read_new_buffer", ERR_exception, REC_code_io, "FFREAD returns read failure");
    if (status != 0)
        REC__fail(file_label, "read_new_buffer", ERR_exception, REC_code_io, "FFREAD returns unexpected ifail");
    reader.size = length;
    reader.position = length <= 1 ? -1 : 1;
    return static_cast<unsigned char>(reader.buffer[0]);
}

// The next byte of the file as stored; -1 at its end when `end_allowed`.
int raw_byte(bool end_allowed)
{
    if (reader.position < 0) return read_new_buffer(end_allowed);
    const int c = static_cast<unsigned char>(reader.buffer[reader.position++]);
    if (reader.position >= reader.size) reader.position = -1;
    return c;
}

// The next byte of the binary form's record data.
int binary_byte(bool end_allowed)
{
    if (!reader.skipped) {
        for (int i = 0; i < binary_skip; ++i) raw_byte(false);
        reader.skipped = true;
    }
    while (reader.record_counter < 0) {
        unsigned int w = 0;
        for (int i = 0; i < 4; ++i) {
            const int c = raw_byte(end_allowed && i == 0);
            if (c < 0) return -1;
            w |= static_cast<unsigned int>(c) << (8 * i);
        }
        const auto words = static_cast<int>(w);
        if (words < 0)
            REC__fail(file_label, "next_byte", ERR_exception, REC_code_corrupt, "Record of $d words", words);
        if (words == 0) continue;  // an empty record holds nothing
        reader.record_length = 4LL * words;
        reader.record_counter = 0;
    }
    const int c = raw_byte(false);
    if (++reader.record_counter == reader.record_length) reader.record_counter = -1;
    return c;
}

int next_byte(bool end_allowed = false) { return reader.binary ? binary_byte(end_allowed) : raw_byte(end_allowed); }

// The next token of the text form in the token buffer.
const char* get_token()
{
    int c = next_byte();
    while (separator(c)) c = next_byte();
    int n = 0;
    while (c >= 0 && !separator(c)) {
        if (n == token_limit) REC__corrupt(file_label, "get_token", "token too long");
        reader.token[n++] = static_cast<char>(c);
        c = next_byte(true);
    }
    reader.token[n] = '\0';
    return reader.token;
}

long long bytes_left()
{
    long long left = 0;
    int status = 0;
    FRU_bytes_left(&kind, &reader.stream, &left, &status);
    if (status != 0)
        REC__fail(file_label, "bytes_left", ERR_exception, REC_code_io, "FRU_bytes_left returns unexpected ifail");
    if (reader.position >= 0) left += reader.size - reader.position;
    return left;
}

// Blanks after a binary string up to the next multiple of 4 bytes of the
// record in which it ended.
void skip_padding(const char* routine)
{
    while (reader.record_counter > 0 && reader.record_counter % 4 != 0)
        if (next_byte() != ' ') REC__corrupt(file_label, routine, "padding after string not space");
}

void expect_flag(int expected, const char* routine, const char* message)
{
    const int flag = REC__read_int();
    if (flag != expected) REC__fail(file_label, routine, ERR_exception, REC_code_corrupt, message, flag);
}

}  // namespace

void REC__corrupt(const char* file, const char* routine, const char* message)
{
    REC__fail(file, routine, ERR_exception, REC_code_corrupt, message);
}

void REC__open(const char* key, int key_length, bool binary)
{
    const FRU_format format = binary ? FRU_format_binary : FRU_format_text;
    const int skip_header = 1;
    int stream = -1;
    int status = 0;
    FFOPRD(&kind, &format, key, &key_length, &skip_header, &stream, &status);
    if (status != 0) {
        if (stream > 0) {
            const int keep = FRU_close_keep;
            int ignored = 0;
            FFCLOS(&kind, &stream, &keep, &ignored);
        }
        const UTL_byte_seq name = sequence_of(key, key_length);
        if (status == FRU_status_bad_name)
            REC__fail(file_label, "REC__open", ERR_exception, REC_code_invalid_key,
                      "FFOPRD returns bad transmit file key\nKey: >$byte_seq<", name);
        if (status == FRU_status_cannot_read)
            REC__fail(file_label, "REC__open", ERR_exception, REC_code_not_found,
                      "FFOPRD returns transmit file key not found\nKey: >$byte_seq<", name);
        REC__fail(file_label, "REC__open", ERR_exception, REC_code_io,
                  "FFOPRD returns unknown ifail $d\nKey: >$byte_seq<", status, name);
    }
    reader = reader_state{};
    reader.stream = stream;
    reader.binary = binary;
    reader.open = true;
}

void REC__close()
{
    if (!reader.open) return;
    reader.open = false;
    const int keep = FRU_close_keep;
    int status = 0;
    FFCLOS(&kind, &reader.stream, &keep, &status);
    if (status != 0)
        REC__fail(file_label, "REC__close", ERR_exception, REC_code_io, "FFCLOS returns unexpected ifail $d",
                  status);
}

void REC__close_quietly()
{
    if (!reader.open) return;
    reader.open = false;
    const int keep = FRU_close_keep;
    int status = 0;
    FFCLOS(&kind, &reader.stream, &keep, &status);
}

bool REC__file_open() { return reader.open; }

bool REC__binary() { return reader.binary; }

int REC__read_int()
{
    if (reader.binary) {
        unsigned int v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<unsigned int>(next_byte()) << (8 * i);
        return static_cast<int>(v);
    }
    const char* token = get_token();
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(token, &end, 10);
    if (*token == '\0' || *end != '\0' || errno != 0 || v < INT_MIN || v > INT_MAX)
        REC__corrupt(file_label, "REC__read_int", "Failed to read integer");
    return static_cast<int>(v);
}

int REC__read_int_ge(int minimum)
{
    const int v = REC__read_int();
    if (v < minimum)
        REC__fail(file_label, "REC__read_int_ge", ERR_exception, REC_code_corrupt,
                  "Integer $d read from file: should be >= $d", v, minimum);
    return v;
}

namespace {

// Whether a token is a real in the decimal form the text transmit reader
// takes: an optional sign, digits with at most one decimal point (at least
// one digit), and optionally 'e' or 'E' with an optional sign and digits.
// The library's reader also takes hexadecimal reals and the words "inf"
// and "nan", which no transmit file holds.
bool decimal_real(const char* p)
{
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    if (*p == '-' || *p == '+') ++p;
    int digits = 0;
    bool point = false;
    for (;; ++p) {
        if (is_digit(*p)) ++digits;
        else if (*p == '.' && !point) point = true;
        else break;
    }
    if (digits == 0) return false;
    if (*p == 'e' || *p == 'E') {
        ++p;
        if (*p == '-' || *p == '+') ++p;
        if (!is_digit(*p)) return false;
        while (is_digit(*p)) ++p;
    }
    return *p == '\0';
}

}  // namespace

double REC__read_double()
{
    double v = 0.0;
    if (reader.binary) {
        expect_flag(2, "REC__read_double", "Expected flag 2 for binary double, found $d");
        unsigned long long bits = 0;
        for (int i = 0; i < 8; ++i) bits |= static_cast<unsigned long long>(next_byte()) << (8 * i);
        std::memcpy(&v, &bits, sizeof v);
    } else {
        const char* token = get_token();
        if (!decimal_real(token)) REC__corrupt(file_label, "REC__read_double", "Failed to read double");
        char* end = nullptr;
        v = std::strtod(token, &end);
        if (*end != '\0') REC__corrupt(file_label, "REC__read_double", "Failed to read double");
    }
    // No sound file holds an infinity or a NaN, and later arithmetic on the
    // records assumes none.
    if (!std::isfinite(v)) REC__corrupt(file_label, "REC__read_double", "Double read from file not finite");
    return v;
}

char* REC__read_string()
{
    if (!reader.binary) {
        const char* token = get_token();
        const auto n = static_cast<int>(std::strlen(token));
        auto* copy = static_cast<char*>(DS_alloc(n + 1, 2, nullptr));
        std::memcpy(copy, token, static_cast<std::size_t>(n) + 1);
        return copy;
    }
    expect_flag(4, "REC__read_string", "Expected flag 4 for binary string, found $d");
    const int n = REC__read_int();
    if (n < 0) REC__corrupt(file_label, "REC__read_string", "String of length < 0");
    REC__check_count(n, 1, 1, "REC__read_string");
    auto* copy = static_cast<char*>(DS_alloc(n + 1, 2, nullptr));
    for (int i = 0; i < n; ++i) copy[i] = static_cast<char>(next_byte());
    copy[n] = '\0';
    skip_padding("REC__read_string");
    return copy;
}

char* REC__read_complex_string(int* count)
{
    constexpr const char* routine = "REC__read_complex_string";
    *count = 0;
    const int n = REC__read_int();
    if (n < 0) REC__corrupt(file_label, routine, "Complex string of length < 0");
    if (n == 0) return nullptr;
    REC__check_count(n, 1, 1, routine);
    long long expected = 0;
    if (reader.binary) {
        expect_flag(4, routine, "Expected flag 4 for binary string, found $d");
        expected = REC__read_int();
        REC__check_count(expected, 1, 1, routine);
    }
    auto* text = static_cast<char*>(DS_alloc(n + 1, 2, nullptr));
    long long raw = 0;
    int stored = 0;
    bool ended = false;
    while (stored < n + 1 && !ended) {
        int c = next_byte();
        ++raw;
        if (!reader.binary && separator(c)) continue;
        if (c != '*') {
            text[stored++] = static_cast<char>(c);
            continue;
        }
        do {
            c = next_byte();
            ++raw;
        } while (separator(c));
        switch (c) {
        case '*': text[stored++] = '*'; break;
        case 'A': text[stored++] = '@'; break;
        case 'S': text[stored++] = ' '; break;
        case 'E':
            text[stored++] = '\0';
            ended = true;
            break;
        default:
            REC__fail(file_label, routine, ERR_exception, REC_code_corrupt,
                      "Invalid escape sequence in string: >*$c<", static_cast<char>(c));
        }
    }
    if (reader.binary && raw != expected) REC__corrupt(file_label, routine, "read != expected");
    if (!ended) REC__corrupt(file_label, routine, "No *E in complex string");
    if (stored != n + 1) REC__corrupt(file_label, routine, "Complex string of wrong length");
    if (reader.binary) skip_padding(routine);
    *count = n;
    return text;
}

const char* REC__read_line()
{
    int n = 0;
    int c = next_byte();
    while (c >= 0 && c != '\n' && c != '\r') {
        if (n == token_limit) REC__corrupt(file_label, "REC__read_line", "line too long");
        reader.line[n++] = static_cast<char>(c);
        c = next_byte(true);
    }
    // A carriage return and line feed end one line.
    if (c == '\r' && reader.position >= 0 && reader.buffer[reader.position] == '\n') next_byte();
    reader.line[n] = '\0';
    return reader.line;
}

void REC__check_count(long long count, int smallest_text, int smallest_binary, const char* routine)
{
    if (count <= 0) return;
    const long long smallest = reader.binary ? smallest_binary : smallest_text;
    // The last value of the file may end without a separator.
    if (count > bytes_left() / smallest + 1)
        REC__fail(file_label, routine, ERR_exception, REC_code_corrupt, "Count $d larger than the file holds",
                  static_cast<int>(count > INT_MAX ? INT_MAX : count));
}
