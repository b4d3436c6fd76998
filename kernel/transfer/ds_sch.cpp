// Schema archive files: the node-type schema of a kernel version kept in a
// file, so that streams of one version can be written and read by another.
//
// The current schema's archive is written, as text, the first time a
// transmit finds it missing; an older schema is read back, from a text
// archive or from the binary image of an older 32-bit writer's descriptor
// block, into the restored schema (one at a time), laid out with this
// target's sizes, its fields linked to the current fields of the same name,
// and the current fields it lacks given default blocks. Invariants:
//  - an archive is outside input: the declared slot, type, field and
//    character counts of a text archive bound every slot index, every field
//    and every string copied; in a binary archive every size and count is
//    checked against its range, and every reference is found inside the
//    descriptor block (a descriptor whole, its fields with it, no two
//    descriptors sharing a byte, a string ended within the block) before it
//    is followed. Nothing is read or stored beyond them, nor past the file;
//  - the restored flag is set only when slots, links and default blocks are
//    complete; a failed restore leaves no restored schema;
//  - every frustrum block the restored schema holds, its default blocks and
//    their table included, hangs from its one record, and goes back to the
//    frustrum when it is freed (a schema held between receives is not
//    theirs; the module's stop gives it back);
//  - the archive stream is closed after every read.
// States of the restored schema:
//   empty --restore_schema--> restored --free_restored_sch_space--> empty
// (`DS__schema_of_key` restores; `DS__sch_init` (2), a start that finds one
// still held, and every new restore free.) The binary image is decoded byte by byte, never overlaid on this
// target's descriptors, whose pointers are 8 bytes.
#include "kernel/transfer/ds.h"

#include "kernel/data/ds.h"
#include "kernel/base/err.h"
#include "kernel/base/utl.h"
#include "frustrum/fru.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr const char* module_name = "DS";
constexpr const char* file_label = "DS_SCH";

constexpr int buffer_capacity = 2048;
constexpr int refill_threshold = 40;
constexpr int header_buffer_capacity = 163;
// The largest descriptor block an archive may ask for, as the binary form
// bounds it: types x 24 + fields x 36 + characters.
constexpr long long largest_block = 100000;
constexpr const char* comment_format = ": SCHEMA FILE created by modeller version %d/%d";

// ---------------------------------------------------------------------------
// The archive stream being read

struct archive_stream {
    bool open = false;
    int stream = 0;
    int format = FRU_format_text;
    char buffer[buffer_capacity + 2] = {};
    int capacity = buffer_capacity;
    int held = 0;
    int position = 0;
    bool at_end = false;
};

archive_stream archive;

// ---------------------------------------------------------------------------
// The restored schema and its storage (frustrum memory)

struct restored_storage {
    DS_restored_schema schema{};
    const DS_type_descriptor** slot_table = nullptr;
    DS_type_descriptor* types = nullptr;
    int n_types = 0;
    DS_field_descriptor* fields = nullptr;
    const DS_field_descriptor** links = nullptr;
    int n_fields = 0;
    char* strings = nullptr;
    int n_chars = 0;
    int key_modeller_version = 0;
    int key_schema_version = 0;
    // The default blocks hung on the current fields: one frustrum block of
    // references, those of type t's fields from default_first[t] on. Held
    // here with the rest, so that every block the restored schema holds
    // hangs from this record until it is given back.
    void** default_blocks = nullptr;
    int n_default_slots = 0;
    int default_first[DS_type_table_size] = {};
};

restored_storage restored;

bool type_pointers[DS_type_table_size] = {};
bool found_current_archive = false;

char key_text_buffer[96];
char header_comment[buffer_capacity + 1];

void* frustrum_alloc(long long bytes, const char* message)
{
    int size = static_cast<int>(bytes > 0 ? bytes : 1);
    void* p = nullptr;
    int status = 0;
    FMALLO(&size, &p, &status);
    if (status != 0)
        ERR_report(module_name, file_label, "restore_schema", ERR_exception, 1, message, status);
    std::memset(p, 0, static_cast<std::size_t>(size));
    return p;
}

bool frustrum_free(void* p, long long bytes)
{
    if (p == nullptr) return true;
    int size = static_cast<int>(bytes > 0 ? bytes : 1);
    int status = 0;
    FMFREE(&size, &p, &status);
    return status == 0;
}

UTL_byte_seq sequence_of(const char* text, int length)
{
    return UTL_byte_seq{reinterpret_cast<const unsigned char*>(text), length};
}

// An archive's text as a message may show it, in a buffer of its own for
// each of the two texts a report may hold.
const char* printable(const char* text, int length = -1, int which = 0)
{
    static char buffers[2][2 * 4 * 96 + 1];
    char* out = buffers[which & 1];
    const int count = length >= 0 ? length : static_cast<int>(std::strlen(text));
    DS__printable_bytes(out, static_cast<int>(sizeof buffers[0]), text, count);
    return out;
}

void report_corrupt(const char* routine, const char* message, int value)
{
    ERR_report(module_name, file_label, routine, ERR_exception, DS_code_sch_corrupt, message, value);
}

// ---------------------------------------------------------------------------
// Opening, reading and closing an archive

// The files the archive opens since the record was last cleared tried and
// could not open, each as the path the frustrum tried (DS_archive_files_tried).
DS_archive_file_tried files_tried[DS_archive_files_tried_kept];
static_assert(sizeof files_tried[0].path == FRU_max_name, "a path the frustrum opens fits");
int n_files_tried = 0;

void forget_files_tried()
{
    n_files_tried = 0;
}

// Opens `name` of `kind` and `format` with the header skipped; when the open
// fails, notes the path it tried among the files tried. The frustrum status.
int open_noting_path(int kind, int format, const char* name, int length, int* stream)
{
    const int skip = 1;
    int status = 0;
    FFOPRD(&kind, &format, name, &length, &skip, stream, &status);
    if (status != 0 && n_files_tried < DS_archive_files_tried_kept) {
        DS_archive_file_tried& tried = files_tried[n_files_tried];
        const int size = static_cast<int>(sizeof tried.path);
        int path_status = 0;
        FRU_path_to_read(&kind, &format, name, &length, tried.path, &size, &path_status);
        tried.status = status;
        ++n_files_tried;
    }
    return status;
}

// Opens `name` (kind 6, header skipped); on a missing file also the name the
// frustrum gives a written archive (".sch_txt" or ".sch_bin" appended), so
// that an archive written by this kernel is found again. The frustrum
// status.
int open_named_archive(const char* name, bool binary, int* stream)
{
    const int kind = FRU_guise_schema;
    const int format = binary ? FRU_format_binary : FRU_format_text;
    const int status = open_noting_path(kind, format, name, static_cast<int>(std::strlen(name)), stream);
    if (status != FRU_status_cannot_read) return status;
    char written[FRU_max_name + 16];
    const int written_length = std::snprintf(written, sizeof written, "%s%s", name, binary ? ".sch_bin" : ".sch_txt");
    return open_noting_path(kind, format, written, written_length, stream);
}

// The file name the frustrum opens for the archive `name`: the name in
// lower case, as the frustrum names every file but a .x_t one (fru.h),
// which an archive's name never is. A message names this file, which the
// schema folder must hold, rather than the key it was made from. The text
// lives until the thread's next call (each thread receives on its own).
UTL_byte_seq archive_file_name(const char* name)
{
    thread_local char lowered[64];
    int n = 0;
    for (; name[n] != '\0' && n < static_cast<int>(sizeof lowered) - 1; ++n)
        lowered[n] = name[n] >= 'A' && name[n] <= 'Z' ? static_cast<char>(name[n] - 'A' + 'a') : name[n];
    lowered[n] = '\0';
    return sequence_of(lowered, n);
}

// Opens the archive of a key for reading; false when a quiet open failed.
bool open_read_sch_archive(const char* key, int key_length, bool binary, bool quiet)
{
    char key_copy[64] = {};
    const int n = key_length < 0 ? 0 : (key_length < 63 ? key_length : 63);
    std::memcpy(key_copy, key, static_cast<std::size_t>(n));
    char name[64];
    if (!DS_schema_archive_name(name, sizeof name, key_copy)) std::snprintf(name, sizeof name, "%s", key_copy);
    int stream = -1;
    const int status = open_named_archive(name, binary, &stream);
    if (status != 0) {
        if (stream > 0) {
            const int kind = FRU_guise_schema;
            const int action = FRU_close_keep;
            int close_status = 0;
            FFCLOS(&kind, &stream, &action, &close_status);
        }
        if (quiet) return false;
        ERR_report(module_name, file_label, "open_read_sch_archive", ERR_exception, DS_code_sch_open,
                   "Open error $d for schema archive file, $byte_seq", status, archive_file_name(name));
    }
    archive = archive_stream{};
    archive.open = true;
    archive.stream = stream;
    archive.format = binary ? FRU_format_binary : FRU_format_text;
    return true;
}

// Moves the unread characters to the front and reads lines behind them
// until the buffer is full or the file ends; line ends become blanks and a
// blank is added at the end of the file.
void refill_buffer()
{
    const int unread = archive.held - archive.position;
    std::memmove(archive.buffer, archive.buffer + archive.position, static_cast<std::size_t>(unread));
    archive.held = unread;
    archive.position = 0;
    while (!archive.at_end && archive.held < archive.capacity) {
        const int kind = FRU_guise_schema;
        const int room = archive.capacity - archive.held;
        int length = 0;
        int status = 0;
        FFREAD(&kind, &archive.stream, &room, archive.buffer + archive.held, &length, &status);
        if (status == FRU_status_end_of_file) {
            archive.at_end = true;
            archive.buffer[archive.held++] = ' ';
            break;
        }
        if (status != 0)
            ERR_report(module_name, file_label, "refill_buffer", ERR_exception, DS_code_read_error,
                       "file read error");
        if (length < 0 || length > room) length = room;
        for (int i = 0; i < length; ++i) {
            char& c = archive.buffer[archive.held + i];
            if (c == '\n' || c == '\r' || c == '\0') c = ' ';
        }
        archive.held += length;
    }
    archive.buffer[archive.held] = '\0';
}

void ensure_characters()
{
    if (archive.held - archive.position < refill_threshold && !archive.at_end) refill_buffer();
}

void report_truncated()
{
    ERR_report(module_name, file_label, "read_schema_file", ERR_exception, DS_code_corrupt,
               "no more characters in buffer: (=> truncated file ?):\n$s",
               printable(archive.buffer + archive.position, std::clamp(archive.held - archive.position, 0, 192)));
}

void skip_blanks()
{
    for (;;) {
        ensure_characters();
        while (archive.position < archive.held && archive.buffer[archive.position] == ' ') ++archive.position;
        if (archive.position < archive.held) return;
        if (archive.at_end) report_truncated();
    }
}

// The run of decimal digits after any blanks; a run of more than nine
// digits cannot be a count of this archive and is refused.
int read_integer()
{
    skip_blanks();
    long long value = 0;
    int digits = 0;
    while (archive.position < archive.held && archive.buffer[archive.position] >= '0' &&
           archive.buffer[archive.position] <= '9') {
        value = value * 10 + (archive.buffer[archive.position++] - '0');
        if (++digits > 9) report_corrupt("read_integer", "schema archive value $d out of range", 999999999);
    }
    return static_cast<int>(value);
}

// The text after any blanks up to the next ";" (which is passed), copied
// into `out` of `capacity` bytes; its length. Longer text is refused.
int read_string(char* out, int capacity)
{
    skip_blanks();
    for (;;) {
        const char* start = archive.buffer + archive.position;
        const char* end = static_cast<const char*>(
            std::memchr(start, ';', static_cast<std::size_t>(archive.held - archive.position)));
        if (end != nullptr) {
            const int length = static_cast<int>(end - start);
            if (length >= capacity)
                report_corrupt("read_string", "schema archive value $d out of range", length);
            std::memcpy(out, start, static_cast<std::size_t>(length));
            out[length] = '\0';
            archive.position += length + 1;
            return length;
        }
        if (archive.at_end || archive.position == 0) report_truncated();
        refill_buffer();
    }
}

char read_character()
{
    skip_blanks();
    return archive.buffer[archive.position++];
}

// "T", the format code 1 and the comment up to ";".
const char* read_T_schema_header(const char* key)
{
    if (read_character() != 'T')
        ERR_report(module_name, file_label, "read_T_schema_header", ERR_exception, DS_code_sch_corrupt,
                   "first char of schema file not <T>");
    if (read_integer() != 1)
        ERR_report(module_name, file_label, "read_T_schema_header", ERR_exception, DS_code_sch_corrupt,
                   "format code of schema file not 1");
    read_string(header_comment, static_cast<int>(sizeof header_comment));
    return header_comment;
}

// ---------------------------------------------------------------------------
// Reading binary archives. Every number of the file is a 4-byte little-endian
// word, as the 32-bit writer held it.

// Reads exactly `bytes` bytes of the archive into `buffer`; a file that ends
// first is refused.
void read_from_schema_file(unsigned char* buffer, int bytes)
{
    int got = 0;
    while (got < bytes) {
        const int kind = FRU_guise_schema;
        const int room = bytes - got;
        int length = 0;
        int status = 0;
        FFREAD(&kind, &archive.stream, &room, reinterpret_cast<char*>(buffer) + got, &length, &status);
        if (status == FRU_status_end_of_file) break;
        if (status != 0)
            ERR_report(module_name, file_label, "read_from_schema_file", ERR_exception, DS_code_sch_read,
                       "Read error %d for schema archive file", status);
        if (length <= 0 || length > room) break;
        got += length;
    }
    if (got < bytes)
        ERR_report(module_name, file_label, "read_from_schema_file", ERR_exception, DS_code_sch_corrupt,
                   "premature eof: tried to read %d bytes, got only %d bytes", bytes, got);
}

std::uint32_t word_at(const unsigned char* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

int signed_word_at(const unsigned char* bytes) { return static_cast<int>(static_cast<std::int32_t>(word_at(bytes))); }

int read_signed_word()
{
    unsigned char bytes[4];
    read_from_schema_file(bytes, 4);
    return signed_word_at(bytes);
}

// The header comment of a binary archive: "B", the header length and the
// header. The oldest archive, of key "SCH_0_14", has none in its file and
// takes the fixed comment of its versions.
const char* read_schema_header(const char* key)
{
    int modeller = 0, schema = 0;
    if (DS_parse_schema_key(key, &modeller, &schema) && modeller == 0 && schema == 14) {
        std::snprintf(header_comment, sizeof header_comment, comment_format, 0, 14);
        return header_comment;
    }
    unsigned char first = 0;
    read_from_schema_file(&first, 1);
    if (first != 'B')
        ERR_report(module_name, file_label, "read_schema_header", ERR_exception, DS_code_sch_corrupt,
                   "first char of schema file not <B>");
    const int length = read_signed_word();
    if (length < 40 || length > 99)
        ERR_report(module_name, file_label, "read_schema_header", ERR_exception, DS_code_sch_corrupt,
                   "bad header length (%d)", length);
    read_from_schema_file(reinterpret_cast<unsigned char*>(header_comment), length);
    header_comment[length] = '\0';
    return header_comment;
}

// ---------------------------------------------------------------------------
// Writing the text archive

struct archive_writer {
    int stream = -1;
    void line(const char* text) const
    {
        const int kind = FRU_guise_schema;
        const int length = static_cast<int>(std::strlen(text));
        int status = 0;
        FRU_write(&kind, &stream, &length, text, &status);
        if (status != 0)
            ERR_report(module_name, file_label, "dump_text_schema", ERR_exception, DS_code_sch_write,
                       "schema write error %d", status);
    }
};

void dump_descriptors(const archive_writer& out, const DS_type_descriptor* const* slots, int slot_count,
                      int modeller_version, int schema_version, const char* key)
{
    char text[512];
    int n_types = 0, n_fields = 0, n_chars = 0;
    for (int t = 0; t < slot_count; ++t) {
        const DS_type_descriptor* d = slots[t];
        if (d == nullptr) continue;
        ++n_types;
        n_chars += static_cast<int>(std::strlen(d->name) + std::strlen(d->description)) + 2;
        for (int f = 0; f < d->n_fields; ++f) {
            ++n_fields;
            n_chars += static_cast<int>(std::strlen(d->fields[f].name) + std::strlen(d->fields[f].type)) + 2;
        }
    }
    out.line("T \n");
    out.line("1 \n");
    std::snprintf(text, sizeof text, ": SCHEMA FILE created by modeller version %d/%d; \n", modeller_version,
                  schema_version);
    out.line(text);
    std::snprintf(text, sizeof text, "%d %d %d %d \n", slot_count, n_types, n_fields, n_chars);
    out.line(text);
    for (int t = 0; t < slot_count; ++t) {
        const DS_type_descriptor* d = slots[t];
        if (d == nullptr) continue;
        const bool variable = d->n_fields > 0 && d->fields[d->n_fields - 1].n_elements == 1;
        std::snprintf(text, sizeof text, "%d %s; %s; %d %d %d \n", t, d->name, d->description,
                      d->transmittable ? 1 : 0, d->n_fields, variable ? 1 : 0);
        out.line(text);
        for (int f = 0; f < d->n_fields; ++f) {
            const DS_field_descriptor& field = d->fields[f];
            std::snprintf(text, sizeof text, "%s; %s; %d %d %d \n", field.name, field.type,
                          field.transmitted ? 1 : 0, field.target, field.n_elements);
            out.line(text);
        }
    }
    std::snprintf(text, sizeof text, "**************** end of schema %s **************** \n", key);
    out.line(text);
}

void dump_text_schema(const char* key)
{
    const DS_type_descriptor* const* slots = DS_type_table;
    int slot_count = DS_type_table_size;
    int modeller_version = DS_modeller_version();
    int schema_version = DS_schema_version();
    char current_key[32];
    DS_schema_key(current_key, sizeof current_key);
    if (!DS_same_schema(key, current_key)) {
        const DS_restored_schema* schema = DS__schema_of_key(key);
        if (schema == nullptr) {
            ERR_report(module_name, file_label, "dump_text_schema", ERR_warning, DS_code_sch_open,
                       "Unable to read binary schema: %s", key);
            return;
        }
        slots = schema->slots;
        slot_count = schema->slot_count;
        modeller_version = restored.key_modeller_version;
        schema_version = restored.key_schema_version;
    }
    char name[64];
    DS_schema_archive_name(name, sizeof name, key);
    const int kind = FRU_guise_schema;
    const int format = FRU_format_text;
    const int name_length = static_cast<int>(std::strlen(name));
    const int key_length = static_cast<int>(std::strlen(key));
    archive_writer out;
    int status = 0;
    FRU_open_write(&kind, &format, name, &name_length, key, &key_length, &out.stream, &status);
    if (status != 0) {
        if (out.stream > 0) {
            const int action = FRU_close_delete;
            int close_status = 0;
            FFCLOS(&kind, &out.stream, &action, &close_status);
        }
        const char* routine = "dump_text_schema";
        switch (status) {
        case FRU_status_bad_name:
            ERR_report(module_name, file_label, routine, ERR_exception, DS_code_bad_name, "bad filename: $s", key);
            break;
        case FRU_status_cannot_write:
            ERR_report(module_name, file_label, routine, ERR_exception, DS_code_exists, "already exists: $s", key);
            break;
        case 11:
            ERR_report(module_name, file_label, routine, ERR_exception, DS_code_sch_open,
                       "disc full writing header: $s", key);
            break;
        case FRU_status_write_failed:
            ERR_report(module_name, file_label, routine, ERR_exception, DS_code_sch_write,
                       "error reading header: $s", key);
            break;
        default:
            ERR_report(module_name, file_label, routine, ERR_exception, DS_code_sch_open, "open fail: $s", key);
        }
    }
    ERR_handler_scope handler;
    try {
        dump_descriptors(out, slots, slot_count, modeller_version, schema_version, key);
    } catch (const ERR_unwind& failure) {
        if (!handler.catches(failure)) throw;
        const int action = FRU_close_delete;
        int close_status = 0;
        FFCLOS(&kind, &out.stream, &action, &close_status);
        ERR_report(module_name, file_label, "dump_text_schema", ERR_resignal, failure.record.code, "");
    }
    const int action = FRU_close_keep;
    FFCLOS(&kind, &out.stream, &action, &status);
    if (status != 0)
        ERR_report(module_name, file_label, "dump_text_schema", ERR_warning, DS_code_sch_close,
                   "error closing file");
}

// ---------------------------------------------------------------------------
// Restoring

// Gives back the default blocks of `storage` and their table; false when
// the frustrum refused one.
bool free_default_blocks(restored_storage& storage)
{
    bool ok = true;
    for (int i = 0; i < storage.n_default_slots; ++i) {
        void* block = storage.default_blocks[i];
        if (block == nullptr) continue;
        std::uint32_t bytes = 0;
        std::memcpy(&bytes, block, 4);
        ok = frustrum_free(block, static_cast<long long>(bytes) + 8) && ok;
    }
    ok = frustrum_free(storage.default_blocks, static_cast<long long>(storage.n_default_slots) * 8) && ok;
    storage.default_blocks = nullptr;
    storage.n_default_slots = 0;
    return ok;
}

// Gives back every block of the restored schema and leaves none restored;
// false when the frustrum refused one.
bool release_restored_storage()
{
    restored_storage old = restored;
    restored = restored_storage{};
    bool ok = frustrum_free(old.slot_table, static_cast<long long>(old.schema.slot_count) * 8);
    ok = frustrum_free(old.types, static_cast<long long>(old.n_types) * sizeof(DS_type_descriptor)) && ok;
    ok = frustrum_free(old.fields, static_cast<long long>(old.n_fields) * sizeof(DS_field_descriptor)) && ok;
    ok = frustrum_free(old.links, static_cast<long long>(old.n_fields) * 8) && ok;
    ok = frustrum_free(old.strings, old.n_chars) && ok;
    return free_default_blocks(old) && ok;
}

void free_restored_sch_space()
{
    if (!release_restored_storage())
        ERR_report(module_name, file_label, "free_restored_sch_space", ERR_exception, DS_code_internal,
                   "Error freeing space for restored schema");
}

// Copies a string read from the archive into the string block, within the
// declared character count; the copy.
const char* keep_string(const char* text, int* used)
{
    const int length = static_cast<int>(std::strlen(text));
    if (*used + length + 1 > restored.n_chars)
        report_corrupt("restore_schema", "schema archive value $d out of range", *used + length + 1);
    char* copy = restored.strings + *used;
    std::memcpy(copy, text, static_cast<std::size_t>(length) + 1);
    *used += length + 1;
    return copy;
}

// Lays out a restored type's fields from offset 0 with this target's sizes.
void lay_out(DS_type_descriptor& type, DS_field_descriptor* fields)
{
    long long offset = 0;
    bool variable = false;
    type.element_size = 0;
    for (int f = 0; f < type.n_fields; ++f) {
        DS_field_descriptor& field = fields[f];
        const DS_letter_layout letter = DS_layout_of_letter(field.type[0], 8);
        if (letter.size == 0)
            ERR_report(module_name, file_label, "restore_schema", ERR_exception, DS_code_sch_corrupt,
                       "type (%s) in field is not known", printable(field.type));
        offset = (offset + letter.alignment - 1) / letter.alignment * letter.alignment;
        field.offset = static_cast<int>(offset);
        if (field.n_elements == 1) {
            field.size = letter.size;
            type.fixed_size = static_cast<int>(offset);
            type.element_size = letter.size;
            variable = true;
        } else {
            const int count = field.n_elements == 0 ? 1 : field.n_elements;
            field.size = count * letter.size;
            offset += field.size;
        }
        if (offset > largest_block) report_corrupt("restore_schema", "schema archive value $d out of range", field.n_elements);
    }
    if (!variable) type.fixed_size = static_cast<int>(offset);
}

void read_text_schema(const char* key)
{
    const int slot_count = read_integer();
    if (slot_count < 100 || slot_count > 1000)
        report_corrupt("restore_schema", "size of node table ($d) not within acceptable range", slot_count);
    const int n_types = read_integer();
    const int n_fields = read_integer();
    const int n_chars = read_integer();
    if (n_types > slot_count ||
        24LL * n_types + 36LL * n_fields + static_cast<long long>(n_chars) > largest_block)
        report_corrupt("restore_schema", "schema archive value $d out of range",
                       static_cast<int>(24LL * n_types + 36LL * n_fields + n_chars > 999999999
                                            ? 999999999
                                            : 24LL * n_types + 36LL * n_fields + n_chars));
    restored.schema.slot_count = slot_count;
    restored.slot_table = static_cast<const DS_type_descriptor**>(
        frustrum_alloc(static_cast<long long>(slot_count) * 8, "Can't allocate space for restored node map array, ifail $d"));
    restored.n_types = n_types;
    restored.n_fields = n_fields;
    restored.n_chars = n_chars;
    const char* block_message = "Can't allocate space for restored node map array, ifail $d \n";
    restored.types = static_cast<DS_type_descriptor*>(
        frustrum_alloc(static_cast<long long>(n_types) * sizeof(DS_type_descriptor), block_message));
    restored.fields = static_cast<DS_field_descriptor*>(
        frustrum_alloc(static_cast<long long>(n_fields) * sizeof(DS_field_descriptor), block_message));
    restored.links = static_cast<const DS_field_descriptor**>(
        frustrum_alloc(static_cast<long long>(n_fields) * 8, block_message));
    restored.strings = static_cast<char*>(frustrum_alloc(n_chars, block_message));
    restored.schema.slots = restored.slot_table;

    int used_chars = 0;
    int used_fields = 0;
    char text[buffer_capacity];
    for (int t = 0; t < n_types; ++t) {
        const int slot = read_integer();
        if (slot >= slot_count || restored.slot_table[slot] != nullptr)
            report_corrupt("restore_schema", "schema archive value $d out of range", slot);
        DS_type_descriptor& type = restored.types[t];
        read_string(text, sizeof text);
        type.name = keep_string(text, &used_chars);
        read_string(text, sizeof text);
        type.description = keep_string(text, &used_chars);
        type.transmittable = read_integer() != 0;
        const int field_count = read_integer();
        read_integer();  // the variable-part flag follows from the fields
        if (field_count > n_fields - used_fields)
            report_corrupt("restore_schema", "schema archive value $d out of range", field_count);
        type.n_fields = field_count;
        DS_field_descriptor* fields = restored.fields + used_fields;
        type.fields = fields;
        for (int f = 0; f < field_count; ++f) {
            DS_field_descriptor& field = fields[f];
            read_string(text, sizeof text);
            field.name = keep_string(text, &used_chars);
            read_string(text, sizeof text);
            if (text[0] == 'q') text[0] = 'p';
            field.type = keep_string(text, &used_chars);
            field.transmitted = read_integer() != 0;
            field.target = read_integer();
            field.is_pointer = field.target != 0;
            field.n_elements = read_integer();
            if (field.n_elements > largest_block)
                report_corrupt("restore_schema", "schema archive value $d out of range", field.n_elements);
        }
        used_fields += field_count;
        lay_out(type, fields);
        restored.slot_table[slot] = &type;
    }
    (void)key;
}

// The binary archive's descriptor block, as its writer held it at address
// `base`: every reference in it is an address in the writer's memory, moved
// here by (this block's address - base). Nothing is followed before it is
// found inside the block.
class binary_block {
public:
    binary_block(const unsigned char* bytes, long long size, std::uint32_t base)
        : bytes_(bytes), size_(size), base_(base)
    {
    }

    // The block offset a reference stands for (negative or beyond the block
    // when it lies outside).
    long long offset_of(std::uint32_t reference) const
    {
        return static_cast<long long>(reference) - static_cast<long long>(base_);
    }

    const unsigned char* at(long long offset) const { return bytes_ + offset; }

    // The string whose reference is the word at `offset`; it must start
    // inside the block and end there.
    const char* string_at(long long offset, int node_type) const
    {
        const long long start = offset_of(word_at(at(offset)));
        if (start < 0 || start >= size_)
            report_corrupt("restore_schema", "string of node type ($d) lies outside the schema block", node_type);
        const void* end = std::memchr(at(start), '\0', static_cast<std::size_t>(size_ - start));
        if (end == nullptr)
            report_corrupt("restore_schema", "string of node type ($d) has no end inside the schema block",
                           node_type);
        return reinterpret_cast<const char*>(at(start));
    }

private:
    const unsigned char* bytes_;
    long long size_;
    std::uint32_t base_;
};

// The 32-bit writer's descriptors: a type takes 24 bytes (name, description,
// transmit flag, field count, fixed size, element size) and each of its
// fields, directly after it, 36 (name, letters, transmit flag, reserved,
// pointer flag, target, element count, offset, size). Offsets and sizes are
// the writer's; they are laid out again with this target's sizes.
constexpr long long binary_type_bytes = 24;
constexpr long long binary_field_bytes = 36;

// Where one type's descriptor lies in the block.
struct binary_extent {
    long long start;
    long long end;
    int node_type;
};

void read_binary_schema()
{
    const int block_size = read_signed_word();
    if (block_size < 20000 || block_size > 100000)
        report_corrupt("restore_schema", "size of node table ($d) is not within acceptable range", block_size);
    unsigned char base_bytes[4];
    read_from_schema_file(base_bytes, 4);
    const std::uint32_t base = word_at(base_bytes);
    const int slot_count = read_signed_word();
    if (slot_count < 100 || slot_count > 1000)
        report_corrupt("restore_schema", "length of node table ($d) not within acceptable range", slot_count);
    unsigned char slot_words[4 * 1000];
    read_from_schema_file(slot_words, 4 * slot_count);
    const char* block_message = "Can't allocate space for restored node map array, ifail $d \n";
    restored.schema.slot_count = slot_count;
    restored.slot_table = static_cast<const DS_type_descriptor**>(
        frustrum_alloc(static_cast<long long>(slot_count) * 8, block_message));
    restored.schema.slots = restored.slot_table;
    restored.n_chars = block_size;
    restored.strings = static_cast<char*>(frustrum_alloc(block_size, block_message));
    auto* bytes = reinterpret_cast<unsigned char*>(restored.strings);
    read_from_schema_file(bytes, block_size);
    const binary_block block(bytes, block_size, base);

    // Each type's descriptor with its fields whole inside the block, and no
    // two sharing a byte: the fields to decode are then bounded by the block.
    std::vector<binary_extent> extents;
    long long n_fields = 0;
    for (int t = 0; t < slot_count; ++t) {
        const std::uint32_t reference = word_at(slot_words + 4 * t);
        if (reference == 0) continue;
        const long long start = block.offset_of(reference);
        if (start < 0 || start > block_size - binary_type_bytes)
            report_corrupt("restore_schema", "descriptor of node type ($d) lies outside the schema block", t);
        const int field_count = signed_word_at(block.at(start + 12));
        if (field_count < 0 || field_count > (block_size - start - binary_type_bytes) / binary_field_bytes)
            report_corrupt("restore_schema", "fields of node type ($d) do not fit the schema block", t);
        extents.push_back({start, start + binary_type_bytes + binary_field_bytes * field_count, t});
        n_fields += field_count;
    }
    std::vector<binary_extent> by_place = extents;
    std::sort(by_place.begin(), by_place.end(),
              [](const binary_extent& a, const binary_extent& b) { return a.start < b.start; });
    for (std::size_t i = 1; i < by_place.size(); ++i)
        if (by_place[i].start < by_place[i - 1].end)
            report_corrupt("restore_schema", "descriptor of node type ($d) overlaps another", by_place[i].node_type);

    restored.n_types = static_cast<int>(extents.size());
    restored.n_fields = static_cast<int>(n_fields);
    restored.types = static_cast<DS_type_descriptor*>(
        frustrum_alloc(static_cast<long long>(restored.n_types) * sizeof(DS_type_descriptor), block_message));
    restored.fields = static_cast<DS_field_descriptor*>(
        frustrum_alloc(n_fields * static_cast<long long>(sizeof(DS_field_descriptor)), block_message));
    restored.links = static_cast<const DS_field_descriptor**>(frustrum_alloc(n_fields * 8, block_message));

    int used_fields = 0;
    for (int i = 0; i < restored.n_types; ++i) {
        const binary_extent& extent = extents[static_cast<std::size_t>(i)];
        const long long start = extent.start;
        DS_type_descriptor& type = restored.types[i];
        type.name = block.string_at(start, extent.node_type);
        type.description = block.string_at(start + 4, extent.node_type);
        type.transmittable = *block.at(start + 8) != 0;
        type.n_fields = signed_word_at(block.at(start + 12));
        DS_field_descriptor* fields = restored.fields + used_fields;
        type.fields = fields;
        for (int f = 0; f < type.n_fields; ++f) {
            const long long at = start + binary_type_bytes + binary_field_bytes * f;
            DS_field_descriptor& field = fields[f];
            field.name = block.string_at(at, extent.node_type);
            field.type = block.string_at(at + 4, extent.node_type);
            if (field.type[0] == 'q') field.type = "p";
            field.transmitted = *block.at(at + 8) != 0;
            field.target = signed_word_at(block.at(at + 20));
            field.is_pointer = field.target != 0;
            field.n_elements = signed_word_at(block.at(at + 24));
            if (field.target < 0)
                report_corrupt("restore_schema", "schema archive value $d out of range", field.target);
            if (field.n_elements < 0 || field.n_elements > largest_block)
                report_corrupt("restore_schema", "schema archive value $d out of range", field.n_elements);
        }
        used_fields += type.n_fields;
        lay_out(type, fields);
        restored.slot_table[extent.node_type] = &type;
    }
}

void link_to_current()
{
    const int limit = restored.schema.slot_count < DS_type_table_size ? restored.schema.slot_count : DS_type_table_size;
    for (int t = 0; t < limit; ++t) {
        const DS_type_descriptor* old_type = restored.slot_table[t];
        const DS_type_descriptor* current = DS_type_descriptor_of(t);
        if (old_type == nullptr || current == nullptr) continue;
        for (int f = 0; f < old_type->n_fields; ++f) {
            const DS_field_descriptor& field = old_type->fields[f];
            const DS_field_descriptor* link = DS_find_field(t, field.name);
            if (link == nullptr && t == FEATURE_nt && std::strcmp(field.name, "attributes") == 0)
                link = DS_find_field(t, "attributes_features");
            restored.links[&field - restored.fields] = link;
        }
    }
}

bool restored_type_has_field(const DS_type_descriptor* type, const char* name)
{
    for (int f = 0; f < type->n_fields; ++f)
        if (std::strcmp(type->fields[f].name, name) == 0) return true;
    return false;
}

void set_ptrs_to_default_values()
{
    if (!free_default_blocks(restored))
        ERR_report(module_name, file_label, "free_restored_sch_space", ERR_exception, DS_code_internal,
                   "Error freeing space for restored schema");
    int n_slots = 0;
    for (int t = 0; t < DS_type_table_size; ++t) {
        restored.default_first[t] = n_slots;
        if (const DS_type_descriptor* current = DS_type_descriptor_of(t)) n_slots += current->n_fields;
    }
    restored.default_blocks = static_cast<void**>(frustrum_alloc(
        static_cast<long long>(n_slots) * 8, "Can't allocate space for default values, ifail $d\n"));
    restored.n_default_slots = n_slots;
    const int limit = restored.schema.slot_count < DS_type_table_size ? restored.schema.slot_count : DS_type_table_size;
    for (int t = 0; t < limit; ++t) {
        const DS_type_descriptor* old_type = restored.slot_table[t];
        const DS_type_descriptor* current = DS_type_descriptor_of(t);
        if (old_type == nullptr || current == nullptr) continue;
        for (int f = 0; f < current->n_fields; ++f) {
            const DS_field_descriptor& field = current->fields[f];
            if (restored_type_has_field(old_type, field.name)) continue;
            if (t == FEATURE_nt && std::strcmp(field.name, "attributes_features") == 0 &&
                restored_type_has_field(old_type, "attributes"))
                continue;
            int element_count = 0, repeat_count = 0, size = 0;
            const void* value = DS__default_for_missing_field(
                &element_count, &repeat_count, &size, restored.key_modeller_version,
                restored.key_schema_version, field.type[0], field.name, field.type[0], field.n_elements);
            if (value == nullptr) continue;
            const std::uint32_t bytes = static_cast<std::uint32_t>(repeat_count * element_count * size);
            auto* block = static_cast<char*>(
                frustrum_alloc(static_cast<long long>(bytes) + 8, "Can't allocate space for default values, ifail $d\n"));
            std::memcpy(block, &bytes, 4);
            for (int r = 0; r < repeat_count; ++r)
                std::memcpy(block + 4 + static_cast<std::size_t>(r) * element_count * size, value,
                            static_cast<std::size_t>(element_count) * size);
            restored.default_blocks[restored.default_first[t] + f] = block;
        }
    }
}

void restore_schema(const char* key, int key_length)
{
    free_restored_sch_space();
    forget_files_tried();
    const bool text = open_read_sch_archive(key, key_length, false, true);
    if (!text) open_read_sch_archive(key, key_length, true, false);
    const char* comment = text ? read_T_schema_header(key) : read_schema_header(key);
    int key_modeller = 0, key_schema = 0;
    DS_parse_schema_key(key, &key_modeller, &key_schema);
    int modeller = 0, schema = 0;
    const int numbers = std::sscanf(comment, comment_format, &modeller, &schema);
    if (modeller == 220) modeller = 210;
    if (numbers != 2 || key_schema != schema || (key_modeller < 1000 && key_modeller != modeller))
        ERR_report(module_name, file_label, "restore_schema", ERR_exception, DS_code_sch_corrupt,
                   "corrupt header $s", printable(comment, std::min(static_cast<int>(std::strlen(comment)), 192)));
    restored.key_modeller_version = key_modeller;
    restored.key_schema_version = key_schema;
    if (text)
        read_text_schema(key);
    else
        read_binary_schema();
    if (!DS__close_sch_archive(1))
        ERR_report(module_name, file_label, "restore_schema", ERR_exception, DS_code_sch_close,
                   "error closing file");
    std::snprintf(restored.schema.key, sizeof restored.schema.key, "%s", key);
    link_to_current();
    set_ptrs_to_default_values();
    restored.schema.restored = true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Keys

const char* DS_schema_key_text()
{
    std::snprintf(key_text_buffer, sizeof key_text_buffer, "SCH=SCH_%d_%d;USFLD_SIZE=%d;", DS_modeller_version(),
                  DS_schema_version(), DS_user_field_length());
    return key_text_buffer;
}

bool DS_parse_schema_key(const char* key, int* modeller_version, int* schema_version)
{
    if (key == nullptr || std::strncmp(key, "SCH_", 4) != 0) return false;
    const char* p = key + 4;
    long long numbers[2] = {0, 0};
    int found = 0;
    for (;;) {
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            numbers[found] = numbers[found] * 10 + (*p++ - '0');
            if (++digits > 9) return false;
        }
        if (digits == 0) return false;
        ++found;
        if (*p != '_' || found == 2) break;
        ++p;
    }
    if (*p != '\0') return false;
    if (found == 2) {
        *modeller_version = static_cast<int>(numbers[0]);
        *schema_version = static_cast<int>(numbers[1]);
        return true;
    }
    const long long n = numbers[0];
    if (n < 3000 || n > 99999) return false;
    *schema_version = static_cast<int>(n);
    *modeller_version = n == DS_schema_version() ? DS_modeller_version() : static_cast<int>(n / 1000 * 100000);
    return true;
}

bool DS_schema_archive_name(char* buffer, int size, const char* key)
{
    int modeller = 0, schema = 0;
    if (!DS_parse_schema_key(key, &modeller, &schema)) return false;
    if (modeller > 299999)
        std::snprintf(buffer, static_cast<std::size_t>(size), "SCH_%d", schema);
    else
        std::snprintf(buffer, static_cast<std::size_t>(size), "%s", key);
    return true;
}

int DS_archive_files_tried(const DS_archive_file_tried** tried)
{
    *tried = files_tried;
    return n_files_tried;
}

bool DS_same_schema(const char* a, const char* b)
{
    char name_a[64], name_b[64];
    return DS_schema_archive_name(name_a, sizeof name_a, a) && DS_schema_archive_name(name_b, sizeof name_b, b) &&
           std::strcmp(name_a, name_b) == 0;
}

// ---------------------------------------------------------------------------
// Archives

bool DS__close_sch_archive(int action)
{
    if (!archive.open) return true;
    const int kind = FRU_guise_schema;
    int status = 0;
    FFCLOS(&kind, &archive.stream, &action, &status);
    archive.open = false;
    return status == 0;
}

void DS__ensure_schema_archived()
{
    if (found_current_archive) return;
    char key[32];
    DS_schema_key(key, sizeof key);
    char name[64];
    DS_schema_archive_name(name, sizeof name, key);
    int stream = -1;
    forget_files_tried();
    const int status = open_named_archive(name, false, &stream);
    if (stream > 0) {
        const int kind = FRU_guise_schema;
        const int action = FRU_close_keep;
        int close_status = 0;
        FFCLOS(&kind, &stream, &action, &close_status);
    }
    if (status == 0)
        found_current_archive = true;
    else if (status == FRU_status_cannot_read)
        dump_text_schema(key);
    else
        ERR_report(module_name, file_label, "DS__ensure_schema_archived", ERR_exception, DS_code_sch_open,
                   "Error $d checking existence of schema archive file $byte_seq", status,
                   sequence_of(name, static_cast<int>(std::strlen(name))));
}

const DS_restored_schema* DS__schema_of_key(const char* key)
{
    char current[32];
    DS_schema_key(current, sizeof current);
    if (DS_same_schema(key, current)) return nullptr;
    if (restored.schema.restored && DS_same_schema(key, restored.schema.key)) return &restored.schema;
    ERR_handler_scope handler;
    try {
        restore_schema(key, static_cast<int>(std::strlen(key)));
    } catch (const ERR_unwind& failure) {
        if (!handler.catches(failure)) throw;
        DS__close_sch_archive(2);
        free_restored_sch_space();
        ERR_report(module_name, file_label, "DS__schema_of_key", ERR_resignal, failure.record.code, "");
    }
    return &restored.schema;
}

const DS_field_descriptor* DS__restored_field_link(const DS_field_descriptor* field)
{
    if (restored.fields == nullptr || field < restored.fields || field >= restored.fields + restored.n_fields)
        return nullptr;
    return restored.links[field - restored.fields];
}

const void* DS__field_default_block(int node_type, int field_index)
{
    if (restored.default_blocks == nullptr || node_type < 0 || node_type >= DS_type_table_size) return nullptr;
    const DS_type_descriptor* current = DS_type_descriptor_of(node_type);
    if (current == nullptr || field_index < 0 || field_index >= current->n_fields) return nullptr;
    return restored.default_blocks[restored.default_first[node_type] + field_index];
}

const char* DS_read_schema_header(const char* key, int key_length, bool binary)
{
    ERR_handler_scope handler;
    forget_files_tried();
    try {
        open_read_sch_archive(key, key_length, binary, false);
        char key_copy[64] = {};
        std::memcpy(key_copy, key, static_cast<std::size_t>(key_length < 63 ? (key_length < 0 ? 0 : key_length) : 63));
        if (!binary) archive.capacity = header_buffer_capacity;
        const char* comment = binary ? read_schema_header(key_copy) : read_T_schema_header(key_copy);
        DS__close_sch_archive(1);
        return comment;
    } catch (const ERR_unwind& failure) {
        if (!handler.catches(failure)) throw;
        DS__close_sch_archive(2);
        ERR_record last;
        ERR_last_error(&last);
        const char* message = nullptr;
        switch (last.code) {
        case DS_code_sch_read: DS__set_state(15); message = "receive failed due to: schema read error"; break;
        case DS_code_sch_open: DS__set_state(17); message = "receive failed due to: schema open error"; break;
        case DS_code_sch_close: DS__set_state(18); message = "receive failed due to: schema close error"; break;
        case DS_code_sch_corrupt: DS__set_state(19); message = "receive failed due to: schema corrupt error"; break;
        default:
            DS__set_state(11);
            ERR_report(module_name, file_label, "DS_read_schema_header", ERR_resignal, last.code, "");
        }
        ERR_report(module_name, file_label, "DS_read_schema_header", ERR_mild_internal, last.code, message);
        return nullptr;
    }
}

// ---------------------------------------------------------------------------
// Enquiries on the current schema

int DS_fixed_size_of_type(int node_type)
{
    const DS_type_descriptor* d = DS_type_descriptor_of(node_type);
    return d == nullptr ? -32764 : d->fixed_size;
}

int DS_element_size_of_type(int node_type)
{
    const DS_type_descriptor* d = DS_type_descriptor_of(node_type);
    return d == nullptr ? -32764 : d->element_size;
}

long long DS_size_of_node(int node_type, int n_elements)
{
    const DS_type_descriptor* d = DS_type_descriptor_of(node_type);
    if (d == nullptr) return -32764;
    const long long user = DS_type_has_user_field(node_type) ? 4LL * DS_user_field_length() : 0;
    return d->fixed_size + static_cast<long long>(n_elements) * d->element_size + user;
}

int DS_element_count_from_size(int node_type, int n_bytes)
{
    const DS_type_descriptor* d = DS_type_descriptor_of(node_type);
    if (d == nullptr || d->element_size == 0) return 0;
    const int user = DS_type_has_user_field(node_type) ? 4 * DS_user_field_length() : 0;
    const int bytes = n_bytes - d->fixed_size - user;
    return bytes <= 0 ? 0 : bytes / d->element_size;
}

char DS_field_letter_of_name(int node_type, const char* field_name)
{
    const DS_field_descriptor* f = DS_find_field(node_type, field_name);
    return f == nullptr ? '\0' : f->type[0];
}

int DS_field_count_of_name(int node_type, const char* field_name)
{
    const DS_field_descriptor* f = DS_find_field(node_type, field_name);
    return f == nullptr ? -32764 : f->n_elements;
}

bool DS_type_has_pointers(int node_type)
{
    if (node_type < 0 || node_type >= DS_type_table_size) return false;
    const DS_type_descriptor* d = DS_type_descriptor_of(node_type);
    if (d == nullptr) return false;
    for (int f = 0; f < d->n_fields; ++f)
        if (d->fields[f].is_pointer) return true;
    return false;
}

node* DS_nth_geometric_owner(node* geometry, int n)
{
    const int offset = DS_field_offset(DS_node_type(geometry), "geometric_owner");
    if (offset < 0 || n < 1) return nullptr;
    auto* record = *reinterpret_cast<GEOMETRIC_OWNER_s**>(reinterpret_cast<char*>(geometry) + offset);
    for (int i = 1; i < n && record != nullptr; ++i) record = record->next;
    return record == nullptr ? nullptr : record->owner;
}

char* DS_print_node_type(char* out, int node_type)
{
    if (node_type < 0) return out + std::snprintf(out, 96, "negative node-type (%d)", node_type);
    if (node_type >= DS_type_table_size) return DS_print_node_class(out, node_type);
    const DS_type_descriptor* d = DS_type_descriptor_of(node_type);
    if (d == nullptr) return out + std::snprintf(out, 96, "unknown node-type (%d)", node_type);
    return out + std::snprintf(out, 96, "%s", d->description);
}

namespace {

char* print_node_type_escape(char* out, const char*, const UTL_arg& value)
{
    char text[96];
    DS_print_node_type(text, static_cast<int>(value.integer));
    return UTL_sprintf(out, "%s", text);
}

// A record of the receive in progress as the file numbers it ("EDGE record
// 8"); any other node by its type and tag, as "node_name" names it.
char* print_node_record_escape(char* out, const char*, const UTL_arg& value)
{
    const auto* n = static_cast<const node*>(value.pointer);
    const auto address = reinterpret_cast<std::uintptr_t>(n);
    if (address > static_cast<std::uintptr_t>(DS_header_size) && DS_node_is_live(n))
        if (const int record = DS__rcv_index_of_node(n); record != 0)
            if (const DS_type_descriptor* d = DS_type_descriptor_of(DS_node_type(const_cast<node*>(n))))
                return UTL_sprintf(out, "$s record $d", d->name, record);
    return UTL_sprintf(out, "$node_name", value.pointer);
}

}  // namespace

int DS__sch_init(int action)
{
    if (action == 2) {
        free_restored_sch_space();
        return 3;
    }
    // A schema still held (a start without the stop before it) is given
    // back rather than dropped.
    release_restored_storage();
    // The schema folder may be another this session: look for the current
    // archive there again before the first transmit relies on it.
    found_current_archive = false;
    for (int t = 0; t < DS_type_table_size; ++t) type_pointers[t] = DS_type_has_pointers(t);
    UTL_printf_add_escape("node_type", &print_node_type_escape, 4, UTL_kind_integer);
    UTL_printf_add_escape("node_record", &print_node_record_escape, static_cast<int>(sizeof(void*)), UTL_kind_pointer);
    return 1;
}

void DS__printable_bytes(char* out, int capacity, const char* bytes, int count)
{
    if (capacity <= 0) return;
    int n = 0;
    for (int i = 0; i < count && bytes[i] != '\0'; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        char piece[5];
        const bool plain = b >= 0x20 && b < 0x7f && b != '\\';
        const int length = plain ? 1 : std::snprintf(piece, sizeof piece, "\\x%02X", b);
        if (plain) piece[0] = static_cast<char>(b);
        if (n + length >= capacity) break;
        std::memcpy(out + n, piece, static_cast<std::size_t>(length));
        n += length;
    }
    out[n] = '\0';
}
