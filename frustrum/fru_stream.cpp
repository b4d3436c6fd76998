// Frustrum file streams and the text header.
//
// Every kernel file goes through here: a kernel key and a file kind become a
// file name, at most 32 streams are open at once, every file opened for
// writing starts with the fixed text header, and a reader may skip it.
//
// Invariants:
// - Slot i of the identifier table holds i + 1 exactly while a stream with
//   identifier i + 1 is on the list; the open count is the list's length.
// - The list holds streams in the order they were opened (new ones at the
//   tail); it is empty while the frustrum is stopped.
// - A stream's mode is 1 read, 2 write or 3 read-write (the rollback file).
// - No call writes beyond the length the caller gives for its buffer, and no
//   stored name reaches FRU_max_name characters.
//
// Stream states: open (FFOPRD, FRU_open_write, FRU_open_rollback) --FFCLOS
// or the last FSTOP--> closed. A failure after the file was opened (header
// write or skip) leaves the stream open and registered.
#include "frustrum/fru.h"

#include "platform/winsvc.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace {

struct FRU_stream {
    FRU_stream* next = nullptr;
    FRU_stream* previous = nullptr;
    int id = 0;
    FRU_guise kind = 0;
    FRU_format format = 0;
    int mode = 0;
    char full_name[FRU_max_name] = {};
    char given_name[FRU_max_name] = {};
    std::FILE* file = nullptr;
    // A text stream read from is read in blocks: bytes [read_next,
    // read_end) of `read_ahead` are the file's bytes after the caller's
    // position, and the file's own position is read_end bytes further.
    std::unique_ptr<char[]> read_ahead;
    int read_next = 0;
    int read_end = 0;
    // The file's size, the bytes of it last told to the read hook, and the
    // bytes handed to the reader since.
    long long size = -1;
    long long told = -1;
    long long since_told = 0;
};

constexpr int mode_read = 1;
constexpr int mode_write = 2;
constexpr int mode_read_write = 3;

// Bytes a text stream reads from its file at once.
constexpr int read_ahead_bytes = 1 << 16;

FRU_stream* first_stream = nullptr;
FRU_stream* last_stream = nullptr;
int identifier_table[FRU_max_streams] = {};
int open_count = 0;

FRU_read_hook read_hook = nullptr;
void* read_hook_context = nullptr;

// Tells the read hook of a transmit file's bytes read, in steps of at least
// a 500th of its size.
void tell_bytes_read(FRU_stream& stream, int handed)
{
    if (read_hook == nullptr || stream.kind != FRU_guise_transmit) return;
    if (stream.size < 0) {
        struct stat info {};
        stream.size = fstat(fileno(stream.file), &info) == 0 ? static_cast<long long>(info.st_size) : 0;
    }
    // The file's position is asked only once a 500th of it has been handed
    // over since the last telling (a text stream reads a line a call).
    stream.since_told += handed;
    if (stream.told >= 0 && stream.since_told < stream.size / 500) return;
    stream.since_told = 0;
    const long offset = std::ftell(stream.file);
    if (offset < 0 || stream.size <= 0) return;
    const long long read = std::clamp<long long>(offset - (stream.read_end - stream.read_next), 0, stream.size);
    if (stream.told >= 0 && read - stream.told < stream.size / 500 && read < stream.size) return;
    if (read == stream.told) return;
    stream.told = read;
    read_hook(read, stream.size, read_hook_context);
}

// The header's template lines, each 80 characters and a newline.
constexpr std::string_view header_line_1 =
    "**ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz**************************\n";
constexpr std::string_view header_line_2 =
    "**GRAVOLITH !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~0123456789**************************\n";
constexpr std::string_view header_line_3 =
    "**END_OF_HEADER*****************************************************************\n";
static_assert(header_line_1.size() == 81 && header_line_2.size() == 81 &&
              header_line_3.size() == 81);

constexpr std::string_view end_of_header = "**END_OF_HEADER";
// Header lines are read in pieces of at most this many characters.
constexpr int header_read_limit = 287;

std::string_view guise_header_name(FRU_guise kind)
{
    switch (kind) {
    case FRU_guise_rollback: return "rollback";
    case FRU_guise_snapshot: return "snapshot";
    case FRU_guise_journal: return "journal";
    case FRU_guise_transmit: return "transmit";
    case FRU_guise_schema: return "schema";
    case FRU_guise_transmit_partition: return "transmit_partition";
    case FRU_guise_transmit_deltas: return "transmit_deltas";
    default: return "unknown";
    }
}

// The extension a name opened for writing gets; `upper` is the form for
// names ending in .x_t.
std::string_view guise_extension(FRU_guise kind, bool upper)
{
    switch (kind) {
    case FRU_guise_snapshot: return upper ? ".N" : ".snp";
    case FRU_guise_journal: return upper ? ".J" : ".jnl";
    case FRU_guise_transmit: return upper ? ".X" : ".xmt";
    case FRU_guise_unnamed: return ".xmt";
    case FRU_guise_schema: return upper ? ".S" : ".sch";
    case FRU_guise_transmit_partition: return upper ? ".P" : ".xmp";
    case FRU_guise_transmit_deltas: return upper ? ".D" : ".xmd";
    default: return "";
    }
}

std::string_view format_header_name(FRU_format format)
{
    switch (format) {
    case FRU_format_binary: return "binary";
    case FRU_format_text: return "text";
    default: return "unknown";
    }
}

std::string_view format_suffix(FRU_format format, bool upper)
{
    switch (format) {
    case FRU_format_binary: return upper ? "_B" : "_bin";
    case FRU_format_text: return upper ? "_T" : "_txt";
    default: return "";
    }
}

// A name ends in .x_t when its last four characters are ".", "x" or "X",
// "_", and "t" or "T".
bool ends_in_x_t(std::string_view name)
{
    if (name.size() < 4)
        return false;
    std::string_view tail = name.substr(name.size() - 4);
    return tail[0] == '.' && (tail[1] == 'x' || tail[1] == 'X') && tail[2] == '_' &&
           (tail[3] == 't' || tail[3] == 'T');
}

// A file name is bytes: folders named in any language (UTF-8 or not) hold
// files a user converts. Only NUL, which ends a name for the system, is
// refused.
bool is_accepted_name_character(char c)
{
    return c != '\0';
}

struct file_names {
    std::string given;
    std::string full;
};

// Turns the caller's key into the name to open. Returns a status: 0 or 1.
int apply_name_rules(FRU_guise kind, FRU_format format, const char* name, int name_length,
                     bool for_writing, file_names& names)
{
    if (name_length < 0 || name_length >= FRU_max_name || (name_length > 0 && !name))
        return FRU_status_bad_name;
    names.given.assign(name, static_cast<std::size_t>(name_length));
    names.full = names.given;

    if (kind == FRU_guise_schema) {
        if (auto directory = platform::get_env("G_SCHEMA")) {
            std::string joined = *directory + "/" + names.given;
            if (joined.size() <= static_cast<std::size_t>(FRU_max_name) - 2)
                names.full = std::move(joined);
        }
    }

    const bool x_t = ends_in_x_t(names.full);
    // Only the file name is re-cased; a directory keeps its case. Both "/"
    // and "\" end a directory.
    std::size_t separator = names.full.find_last_of("/\\");
    std::size_t base = separator == std::string::npos ? 0 : separator + 1;
    std::string file_name = names.full.substr(base);
    if (x_t)
        platform::upper_case_ascii(file_name);
    else
        platform::lower_case_ascii(file_name);
    names.full.replace(base, std::string::npos, file_name);

    if (for_writing) {
        names.full += guise_extension(kind, x_t);
        if (kind != FRU_guise_unnamed)
            names.full += format_suffix(format, x_t);
    }

    if (names.full.size() >= static_cast<std::size_t>(FRU_max_name))
        return FRU_status_bad_name;
    for (char c : names.full)
        if (!is_accepted_name_character(c))
            return FRU_status_bad_name;
    return FRU_status_ok;
}

void copy_name(char (&target)[FRU_max_name], std::string_view source)
{
    std::size_t n = source.size() < FRU_max_name - 1 ? source.size() : FRU_max_name - 1;
    std::memcpy(target, source.data(), n);
    target[n] = '\0';
}

// Takes the lowest free identifier and links a new record at the tail; null
// when no memory is left for the record. The caller has checked the count.
FRU_stream* register_stream(std::FILE* file, FRU_guise kind, FRU_format format, int mode,
                            std::string_view full_name, std::string_view given_name)
{
    int slot = 0;
    while (slot < FRU_max_streams && identifier_table[slot] != 0)
        ++slot;
    if (slot == FRU_max_streams)
        return nullptr;
    FRU_stream* stream = new (std::nothrow) FRU_stream;
    if (!stream)
        return nullptr;
    stream->id = slot + 1;
    stream->kind = kind;
    stream->format = format;
    stream->mode = mode;
    copy_name(stream->full_name, full_name);
    copy_name(stream->given_name, given_name);
    stream->file = file;
    stream->previous = last_stream;
    if (last_stream)
        last_stream->next = stream;
    else
        first_stream = stream;
    last_stream = stream;
    identifier_table[slot] = stream->id;
    ++open_count;
    return stream;
}

void unlink_stream(FRU_stream* stream)
{
    if (stream->previous)
        stream->previous->next = stream->next;
    else
        first_stream = stream->next;
    if (stream->next)
        stream->next->previous = stream->previous;
    else
        last_stream = stream->previous;
    identifier_table[stream->id - 1] = 0;
    --open_count;
    delete stream;
}

FRU_stream* find_stream(int id)
{
    for (FRU_stream* stream = first_stream; stream; stream = stream->next)
        if (stream->id == id)
            return stream;
    return nullptr;
}

// The status after a read that delivered nothing.
int failed_read_status(std::FILE* file)
{
    return std::feof(file) ? FRU_status_end_of_file : FRU_status_read_error;
}

// Writes counted text; a single character goes out by itself.
int write_text(std::FILE* file, std::string_view text)
{
    if (text.size() == 1)
        return std::fputc(static_cast<unsigned char>(text[0]), file) == EOF
                   ? FRU_status_write_failed
                   : FRU_status_ok;
    if (text.empty())
        return FRU_status_ok;
    return std::fwrite(text.data(), 1, text.size(), file) == text.size()
               ? FRU_status_ok
               : FRU_status_write_failed;
}

int write_header(const FRU_stream& stream, std::string_view key_text)
{
    const std::string format = std::string(format_header_name(stream.format));
    const std::string guise = std::string(guise_header_name(stream.kind));
    const std::string lines[] = {
        std::string(header_line_1),
        std::string(header_line_2),
        "**PART1;\n",
        "MC=unknown;\n",
        "MC_MODEL=unknown;\n",
        "MC_ID=unknown;\n",
        "OS=unknown;\n",
        "OS_RELEASE=unknown;\n",
        "FRU=zel_gravolith_customer_support;\n",
        "APPL=gravolith_acceptance_tests;\n",
        "SITE=unknown;\n",
        "USER=unknown;\n",
        "FORMAT=" + format + ";\n",
        "GUISE=" + guise + ";\n",
        "KEY=" + std::string(stream.given_name) + ";\n",
        "FILE=" + std::string(stream.full_name) + ";\n",
        "DATE=unknown;\n",
        "**PART2;\n",
    };
    for (const std::string& line : lines)
        if (int status = write_text(stream.file, line))
            return status;

    // The key text becomes one line per ";"-ended piece; a last piece without
    // ";" is not written.
    std::size_t start = 0;
    for (std::size_t end = key_text.find(';'); end != std::string_view::npos;
         end = key_text.find(';', start)) {
        std::string line(key_text.substr(start, end + 1 - start));
        line += '\n';
        if (int status = write_text(stream.file, line))
            return status;
        start = end + 1;
    }

    if (int status = write_text(stream.file, "**PART3;\n"))
        return status;
    return write_text(stream.file, header_line_3);
}

// Reads one character. Text streams get a carriage return and line feed as
// one line feed, as text files written on Windows are meant to be read.
int read_character(std::FILE* file, bool text)
{
    // One stream is read by one thread at a time: the unlocked reads spare
    // a lock per character.
    int c = getc_unlocked(file);
    if (c == '\r' && text) {
        int following = getc_unlocked(file);
        if (following == '\n')
            return '\n';
        if (following != EOF)
            std::ungetc(following, file);
    }
    return c;
}

// Reads one line of at most `max` characters, newline included, into
// `buffer` (never beyond `max`) a character at a time; the count of
// characters read.
int read_line(std::FILE* file, bool text, char* buffer, int max)
{
    int count = 0;
    while (count < max) {
        int c = read_character(file, text);
        if (c == EOF)
            break;
        buffer[count++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    return count;
}

// Takes the next block of a text stream's file into its read-ahead once the
// read-ahead is used up; false at the end of the file or on a read error
// (the file's flags say which).
bool fill_read_ahead(FRU_stream& stream)
{
    if (stream.read_next < stream.read_end)
        return true;
    const std::size_t got = std::fread(stream.read_ahead.get(), 1,
                                       static_cast<std::size_t>(read_ahead_bytes), stream.file);
    stream.read_next = 0;
    stream.read_end = static_cast<int>(got);
    return got > 0;
}

// The same line as read_line of a text stream gives, taken from the
// stream's read-ahead: a run up to the line feed, the caller's maximum or
// the end of the block. Only a carriage return just before a line feed, or
// in the last place of a run (its line feed may come next), is looked at.
int read_text_line(FRU_stream& stream, char* buffer, int max)
{
    int count = 0;
    while (count < max && fill_read_ahead(stream)) {
        const char* const from = stream.read_ahead.get() + stream.read_next;
        const int available = stream.read_end - stream.read_next;
        const int room = max - count;
        const int span = available < room ? available : room;
        if (const void* feed = std::memchr(from, '\n', static_cast<std::size_t>(span))) {
            int run = static_cast<int>(static_cast<const char*>(feed) - from);
            stream.read_next += run + 1;
            if (run > 0 && from[run - 1] == '\r')
                --run;
            std::memcpy(buffer + count, from, static_cast<std::size_t>(run));
            count += run;
            buffer[count++] = '\n';
            break;
        }
        const bool carriage_last = from[span - 1] == '\r';
        const int run = carriage_last ? span - 1 : span;
        std::memcpy(buffer + count, from, static_cast<std::size_t>(run));
        count += run;
        stream.read_next += span;
        if (!carriage_last)
            continue;
        if (fill_read_ahead(stream) && stream.read_ahead[stream.read_next] == '\n') {
            ++stream.read_next;
            buffer[count++] = '\n';
            break;
        }
        buffer[count++] = '\r';
    }
    return count;
}

// Reads one line of a stream: from the read-ahead of a text stream, a
// character at a time otherwise (a binary stream's later reads take the
// file's bytes straight after the line).
int read_stream_line(FRU_stream& stream, bool text, char* buffer, int max)
{
    if (text && stream.read_ahead)
        return read_text_line(stream, buffer, max);
    return read_line(stream.file, text, buffer, max);
}

bool starts_with(const char* line, int length, std::string_view prefix)
{
    return static_cast<std::size_t>(length) >= prefix.size() &&
           std::memcmp(line, prefix.data(), prefix.size()) == 0;
}

// The next byte of a stream, from its read-ahead when it has one; EOF at
// the end of the file or on a read error.
int next_byte(FRU_stream& stream)
{
    if (!stream.read_ahead)
        return getc_unlocked(stream.file);
    if (!fill_read_ahead(stream))
        return EOF;
    return static_cast<unsigned char>(stream.read_ahead[stream.read_next++]);
}

// Gives back the byte `next_byte` gave last.
void unread_byte(FRU_stream& stream, int c)
{
    if (stream.read_ahead)
        --stream.read_next;
    else
        std::ungetc(c, stream.file);
}

// Reads one line of the header, up to and past its line end: a line feed,
// a carriage return and line feed, or a carriage return alone, as the text
// reader takes them. Keeps at most `max` of its characters, without the
// line end and the blanks before it; -1 when the file holds no more.
int read_header_line(FRU_stream& stream, char* line, int max)
{
    int kept = 0;
    int c = next_byte(stream);
    if (c == EOF)
        return -1;
    for (; c != EOF && c != '\n'; c = next_byte(stream)) {
        if (c == '\r') {
            const int following = next_byte(stream);
            if (following != '\n' && following != EOF)
                unread_byte(stream, following);
            break;
        }
        if (kept < max)
            line[kept++] = static_cast<char>(c);
    }
    while (kept > 0 && line[kept - 1] == ' ')
        --kept;
    return kept;
}

// Starts the file again after `offset` bytes (a byte-order mark).
void rewind_to(FRU_stream& stream, long offset)
{
    std::rewind(stream.file);
    stream.read_next = stream.read_end = 0;
    if (offset > 0)
        std::fseek(stream.file, offset, SEEK_SET);
}

// The UTF-8 byte-order mark a text file may start with.
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// Reads past the text header. A file whose first line is not header line 1
// is rewound and read from its first byte. A UTF-8 byte-order mark before
// it is passed over, and its lines are taken as the text reader takes the
// lines after it: a carriage return alone ends a line as a line feed does,
// and blanks at a line's end are not part of it (line 1 is compared
// without its line end).
int skip_header(FRU_stream& stream, bool)
{
    char line[header_read_limit];
    int length = read_header_line(stream, line, header_read_limit);
    if (length < 0)
        return failed_read_status(stream.file);
    long start = 0;
    if (starts_with(line, length, byte_order_mark)) {
        start = static_cast<long>(byte_order_mark.size());
        length -= static_cast<int>(start);
        std::memmove(line, line + start, static_cast<std::size_t>(length));
    }
    const std::string_view first = header_line_1.substr(0, header_line_1.size() - 1);
    if (std::string_view(line, static_cast<std::size_t>(length)) != first) {
        rewind_to(stream, start);
        return FRU_status_ok;
    }
    for (;;) {
        length = read_header_line(stream, line, header_read_limit);
        if (length < 0)
            return failed_read_status(stream.file);
        if (starts_with(line, length, end_of_header))
            return FRU_status_ok;
    }
}

// The checks both open calls make before touching a name.
int opening_status()
{
    if (!FRU__started())
        return FRU_status_bad_call;
    if (open_count >= FRU_max_streams)
        return FRU_status_no_stream;
    return FRU_status_ok;
}

} // namespace

void FRU__streams_first_start()
{
    for (int& slot : identifier_table)
        slot = 0;
}

void FRU__streams_stop(bool last_stop)
{
    if (!last_stop)
        return;
    while (FRU_stream* stream = first_stream) {
        std::fclose(stream->file);
        first_stream = stream->next;
        delete stream;
    }
    last_stream = nullptr;
    open_count = 0;
}

void FFOPRD(const FRU_guise* kind, const FRU_format* format, const char* name,
            const int* name_length, const int* skip_header_flag, int* stream, int* status)
{
    *stream = -1;
    *status = opening_status();
    if (*status != FRU_status_ok)
        return;
    file_names names;
    *status = apply_name_rules(*kind, *format, name, *name_length, false, names);
    if (*status != FRU_status_ok)
        return;

    std::FILE* file = platform::open_file(names.full, *format == FRU_format_binary ? "rb" : "r");
    if (!file) {
        *status = FRU_status_cannot_read;
        return;
    }
    FRU_stream* record = register_stream(file, *kind, *format, mode_read, names.full, names.given);
    if (!record) {
        std::fclose(file);
        *status = FRU_status_no_stream;
        return;
    }
    // Without memory for its read-ahead a text stream is read a character
    // at a time.
    if (*format == FRU_format_text)
        record->read_ahead.reset(new (std::nothrow) char[read_ahead_bytes]);
    *stream = record->id;
    *status = *skip_header_flag == 1 ? skip_header(*record, *format == FRU_format_text)
                                      : FRU_status_ok;
}

void FRU_path_to_read(const FRU_guise* kind, const FRU_format* format, const char* name,
                      const int* name_length, char* path, const int* path_size, int* status)
{
    file_names names;
    *status = apply_name_rules(*kind, *format, name, *name_length, false, names);
    std::string full;
    if (*status == FRU_status_ok)
        full = platform::resolve_path(names.full, false).value_or(names.full);
    if (*path_size <= 0)
        return;
    const std::size_t n = std::min(full.size(), static_cast<std::size_t>(*path_size - 1));
    std::memcpy(path, full.data(), n);
    path[n] = '\0';
}

void FRU_open_write(const FRU_guise* kind, const FRU_format* format, const char* name,
                    const int* name_length, const char* key_text, const int* key_length,
                    int* stream, int* status)
{
    *stream = -1;
    *status = opening_status();
    if (*status != FRU_status_ok)
        return;
    if (*key_length < 0 || (*key_length > 0 && !key_text)) {
        *status = FRU_status_bad_name;
        return;
    }
    file_names names;
    *status = apply_name_rules(*kind, *format, name, *name_length, true, names);
    if (*status != FRU_status_ok)
        return;

    std::FILE* file = platform::open_file(names.full, "wb");
    if (!file) {
        *status = FRU_status_cannot_write;
        return;
    }
    FRU_stream* record = register_stream(file, *kind, *format, mode_write, names.full, names.given);
    if (!record) {
        std::fclose(file);
        *status = FRU_status_no_stream;
        return;
    }
    *stream = record->id;
    *status = write_header(*record, std::string_view(key_text ? key_text : "",
                                                     static_cast<std::size_t>(*key_length)));
}

void FRU_open_rollback(const FRU_guise* kind, const int* smallest_size,
                       const int* requested_size, int* granted_size, int* stream, int* status)
{
    *stream = -1;
    *granted_size = *requested_size;
    if (*kind != FRU_guise_rollback) {
        *status = FRU_status_bad_call;
        return;
    }
    *status = opening_status();
    if (*status != FRU_status_ok)
        return;
    constexpr std::string_view rollback_file = "rollback.001";
    std::FILE* file = platform::open_file(rollback_file, "wb+");
    if (!file) {
        *status = FRU_status_no_stream;
        return;
    }
    FRU_stream* record = register_stream(file, FRU_guise_rollback, FRU_format_binary,
                                         mode_read_write, rollback_file, "rollback");
    if (!record) {
        std::fclose(file);
        platform::remove_file(rollback_file);
        *status = FRU_status_no_stream;
        return;
    }
    *stream = record->id;
    *status = FRU_status_ok;
}

void FFREAD(const FRU_guise* kind, const int* stream, const int* max_length, char* buffer,
            int* length, int* status)
{
    *length = 0;
    FRU_stream* record = find_stream(*stream);
    if (!record || record->kind != *kind ||
        (record->mode != mode_read && record->mode != mode_read_write) || *max_length < 0 ||
        (*max_length > 0 && !buffer)) {
        *status = FRU_status_bad_call;
        return;
    }
    const int max = *max_length;
    int count = 0;
    if (record->format != FRU_format_text) {
        count = static_cast<int>(std::fread(buffer, 1, static_cast<std::size_t>(max), record->file));
    } else {
        count = read_stream_line(*record, true, buffer, max);
    }
    if (count == 0) {
        *status = failed_read_status(record->file);
        return;
    }
    *length = count;
    *status = FRU_status_ok;
    tell_bytes_read(*record, count);
}

void FRU_set_read_hook(FRU_read_hook hook, void* context)
{
    read_hook = hook;
    read_hook_context = hook != nullptr ? context : nullptr;
}

void FRU_write(const FRU_guise* kind, const int* stream, const int* length, const char* data,
               int* status)
{
    FRU_stream* record = find_stream(*stream);
    if (!record || record->kind != *kind ||
        (record->mode != mode_write && record->mode != mode_read_write) || *length < 0 ||
        (*length > 0 && !data)) {
        *status = FRU_status_bad_call;
        return;
    }
    std::string_view bytes(data ? data : "", static_cast<std::size_t>(*length));
    if (record->format != FRU_format_text) {
        *status = std::fwrite(bytes.data(), 1, bytes.size(), record->file) == bytes.size()
                      ? FRU_status_ok
                      : FRU_status_write_failed;
        return;
    }
    *status = write_text(record->file, bytes);
}

void FRU_bytes_left(const FRU_guise* kind, const int* stream, long long* bytes, int* status)
{
    *bytes = 0;
    *status = FRU_status_bad_call;
    FRU_stream* record = find_stream(*stream);
    if (!record || record->kind != *kind || record->mode != mode_read)
        return;
    struct stat info {};
    const long offset = std::ftell(record->file);
    if (offset < 0 || fstat(fileno(record->file), &info) != 0 || info.st_size < offset)
        return;
    *bytes = static_cast<long long>(info.st_size) - offset + (record->read_end - record->read_next);
    *status = FRU_status_ok;
}

void FRU_bytes_read(const FRU_guise* kind, const int* stream, long long* bytes, int* status)
{
    *bytes = 0;
    *status = FRU_status_bad_call;
    FRU_stream* record = find_stream(*stream);
    if (!record || record->kind != *kind || record->mode != mode_read)
        return;
    const long offset = std::ftell(record->file);
    const long ahead = static_cast<long>(record->read_end - record->read_next);
    if (offset < 0 || offset < ahead)
        return;
    *bytes = static_cast<long long>(offset - ahead);
    *status = FRU_status_ok;
}

void FFTELL(const FRU_guise* kind, const int* stream, int* position, int* status)
{
    *position = 0;
    *status = FRU_status_bad_call;
    FRU_stream* record = find_stream(*stream);
    if (*kind != FRU_guise_rollback || !record || record->kind != FRU_guise_rollback)
        return;
    long offset = std::ftell(record->file);
    if (offset < 0 || offset > INT_MAX)
        return;
    *position = static_cast<int>(offset);
    *status = FRU_status_ok;
}

void FFSEEK(const FRU_guise* kind, const int* stream, const int* position, int* status)
{
    *status = FRU_status_bad_call;
    FRU_stream* record = find_stream(*stream);
    if (*kind != FRU_guise_rollback || !record || record->kind != FRU_guise_rollback)
        return;
    if (std::fseek(record->file, *position, SEEK_SET) == 0)
        *status = FRU_status_ok;
}

void FFCLOS(const FRU_guise* kind, const int* stream, const int* action, int* status)
{
    if (!FRU__started()) {
        *status = FRU_status_bad_call;
        return;
    }
    FRU_stream* record = find_stream(*stream);
    if (!record) {
        *status = FRU_status_close_failed;
        return;
    }
    const bool remove = record->mode == mode_read_write ||
                        (record->mode == mode_write && *action == FRU_close_delete);
    const std::string full_name = record->full_name;
    *status = std::fclose(record->file) == 0 ? FRU_status_ok : FRU_status_close_failed;
    unlink_stream(record);
    if (remove && !platform::remove_file(full_name))
        *status = FRU_status_close_failed;
}

void FRU_short_name(const FRU_guise* kind, const FRU_format* format, const int* n,
                    const int* capacity, char* name, int* name_length, int* status)
{
    *name_length = 0;
    std::string result = "D";
    std::string_view extension = guise_extension(*kind, true);
    if (!extension.empty())
        result += extension.substr(1);
    result += *kind == FRU_guise_unnamed ? std::string_view("_o") : format_suffix(*format, true);
    const long long magnitude = std::llabs(static_cast<long long>(*n));
    if (magnitude <= 20) {
        result += '_';
        result += static_cast<char>('0' + magnitude / 10);
        result += static_cast<char>('0' + magnitude % 10);
    } else {
        result += "___";
    }
    result += *n >= 0 ? "V" : "\\X \\BAD";
    if (result.size() >= static_cast<std::size_t>(FRU_max_name) || *capacity < 0 ||
        result.size() > static_cast<std::size_t>(*capacity) || !name) {
        *status = FRU_status_bad_call;
        return;
    }
    std::memcpy(name, result.data(), result.size());
    *name_length = static_cast<int>(result.size());
    *status = FRU_status_ok;
}
