// DS (transfer): the byte and character layer of transmit streams.
//
// A transmit body is a preamble and a node stream made of primitive items
// (char, logical, byte, short, int, double, vector, interval, box and the
// node index `DS_xmt_index`). This header declares the ways an item leaves
// and enters the kernel:
//  - the text output channel (ds_xmt_txt.cpp), with the real formatter;
//  - the binary output channel (ds_xmt_bin.cpp), 'B' in this machine's byte
//    order and 'P' in the neutral one;
//  - the text and binary input channels (ds_rcv_txt.cpp, ds_rcv_bin.cpp);
//  - application I/O, the thirteen routines an application may register in
//    place of files (ds_applio.cpp);
//  - machine number formats: byte order, double representation and
//    character set of the machine that wrote a file (ds_mach.cpp);
//  - the stream kinds and the binary index encoding (ds_xmt_format.cpp).
//
// Every failure is an `ERR_report` of module "DS" that unwinds (class 8,
// with the report codes below) unless a routine says otherwise; closes do
// not report but answer false and set `DS_state`.
//
// Other DS headers: kernel/data/ds.h (nodes, schema, allocation) and
// kernel/model/ds.h (partition marks and deltas). kernel/README.md maps every
// prefix.
#pragma once

#include <span>
#include <vector>

#include "kernel/maths/vec.h"

// ---------------------------------------------------------------------------
// Stream kinds, formats, indices and report codes
// ---------------------------------------------------------------------------

// `xmt_format`: how the body is encoded.
inline constexpr int DS_xmt_format_text = 1;         // 'T'
inline constexpr int DS_xmt_format_binary = 2;       // 'B', this machine's byte order
inline constexpr int DS_xmt_format_neutral = 3;      // 'P', big-endian IEEE ASCII
inline constexpr int DS_xmt_format_applio = 5;       // 'A', application I/O

// `xmt_type`: what the stream carries.
inline constexpr int DS_xmt_type_snapshot = 1;
inline constexpr int DS_xmt_type_part = 2;
inline constexpr int DS_xmt_type_partition = 3;
inline constexpr int DS_xmt_type_deltas = 4;

// A node's 1-based index within one stream; 0 for no node. Indices read
// from a file lie in 0 to `DS_xmt_index_limit` - 1.
using DS_xmt_index = int;
inline constexpr int DS_xmt_index_limit = 0x2000000;

// Report codes of transmit and receive failures.
inline constexpr int DS_code_internal = 161;
inline constexpr int DS_code_applio = 162;
inline constexpr int DS_code_read_error = 163;
inline constexpr int DS_code_corrupt = 164;
inline constexpr int DS_code_bad_name = 167;
inline constexpr int DS_code_not_found = 168;
inline constexpr int DS_code_open_failed = 169;
inline constexpr int DS_code_close_failed = 170;
inline constexpr int DS_code_exists = 171;
inline constexpr int DS_code_disc_full = 180;

// Values of `DS_state` that the channels' closes leave.
inline constexpr int DS_state_close_failed = 5;
inline constexpr int DS_state_disc_full = 20;

// The frustrum file kind of an `xmt_type`: 1 -> 2 (snapshot), 2 -> 4
// (transmit), 3 -> 8 (partition), 4 -> 9 (deltas); 0 for any other value.
int DS_transmit_guise(int xmt_type);

// "Snapshot", "Transmit part", "Transmit partition", "Transmit deltas", or
// "*** UNKNOWN xmt_type ***".
const char* DS_transmit_type_name(int xmt_type);

// The binary form of an index: one short n + 1 for n from 0 to 32766, else
// the two shorts -(n mod 32767) - 1 and n div 32767. Writes the shorts (in
// this machine's order) and returns how many, 1 or 2. `index` must lie in
// 0 to `DS_xmt_index_limit`.
int DS__index_to_shorts(DS_xmt_index index, short shorts[2]);

// The index of a first short, and of the second when the first is
// negative; -1 when the shorts are no index of 0 to `DS_xmt_index_limit` - 1
// (a first short of 0, a negative second short, or a value too large).
DS_xmt_index DS__index_of_shorts(short first, short second);

// Whether an index of the binary form needs a second short.
inline bool DS__index_needs_second_short(short first) { return first < 0; }

// The modeller's build date, "1999-01-12 19:48:02". (The modeller version
// is `DS_modeller_version`, kernel/data/ds.h.)
const char* DS_build_date();

// ---------------------------------------------------------------------------
// Text output channel (ds_xmt_txt.cpp)
// ---------------------------------------------------------------------------

// Opens the text stream `name` (name_length characters) of the file kind of
// `xmt_type` with the header key text of the current schema, makes the
// buffers and fills the formatter's tables. Reports "bad filename:
// $byte_seq" (167), "already exists: $byte_seq" (171), "disc full writing
// header: $byte_seq" (169), "error reading header: $byte_seq" (162) or
// "open fail: $byte_seq" (169).
void DS__open_xmt_txt(const char* name, int name_length, int xmt_type);

// Each stages one item in its text form. A char that is NUL, line feed or
// carriage return is refused: "trying to transmit non-printing character
// $d" (class 1). A null double, or a vector, interval or box whose tested
// double (x, high, x high) is null, is the single "?".
void DS__op_char_txt(char c);
void DS__op_logical_txt(unsigned char logical);
void DS__op_byte_txt(unsigned char byte);
void DS__op_short_txt(short value);
void DS__op_int_txt(int value);
void DS__op_index_txt(DS_xmt_index index);
void DS__op_double_txt(double value);
void DS__op_vector_txt(const vector& value);
void DS__op_interval_txt(const interval& value);
void DS__op_box_txt(const box& value);

// Stages a text integer: "-" for a negative value, the digits, a blank.
void DS__op_integer_txt(int value);

// Writes the text real of `x` and its blank at `destination` (at most 24
// characters, not terminated) and returns the count. A value that is not
// finite is refused: "trying to transmit non-finite double $f" (class 1).
int DS__format_double(char* destination, double x);

// Flushes and closes the stream; `abort` discards the file. False, with
// `DS_state` 20 (disc full) or 5, when the close failed. Frees the buffers.
bool DS__close_xmt_txt(bool abort);

// ---------------------------------------------------------------------------
// Binary output channel (ds_xmt_bin.cpp)
// ---------------------------------------------------------------------------

// Opens the binary stream; reports as `DS__open_xmt_txt`.
void DS__open_xmt_bin(const char* name, int name_length, int xmt_type);

// Appends n bytes, flushing first when they do not fit; a value longer
// than the free space fills it, is flushed, and goes on in the empty buffer.
void DS__op_bytes_bin(const void* bytes, int n);

// Each appends one item; with `convert` the number is first converted from
// the input to the output descriptor of the conversion pair (the writer of a
// 'P' body sets this machine's descriptor as input, the neutral one as
// output). Chars, logicals and bytes are never converted.
void DS__op_char_bin(char c);
void DS__op_logical_bin(unsigned char logical);
void DS__op_byte_bin(unsigned char byte);
void DS__op_short_bin(short value, bool convert);
void DS__op_int_bin(int value, bool convert);
void DS__op_index_bin(DS_xmt_index index, bool convert);
void DS__op_double_bin(double value, bool convert);
void DS__op_vector_bin(const vector& value, bool convert);
void DS__op_interval_bin(const interval& value, bool convert);
void DS__op_box_bin(const box& value, bool convert);

// Writes the filled bytes and empties the buffer: "disc full" (180) or
// "file write error" (162) on failure.
void DS__flush_buffer_bin();

// Flushes and closes; as `DS__close_xmt_txt`.
bool DS__close_xmt_bin(bool abort);

// Module start (action 1) and stop (2): the stop closes a channel still
// open, discarding its file and freeing its buffer; the start leaves the
// channel closed with no buffer. Answers 1.
int DS__xmt_bin_reset(int action);

// ---------------------------------------------------------------------------
// Text input channel (ds_rcv_txt.cpp), file label "DS_RCV_TXT"
// ---------------------------------------------------------------------------

// Opens `key` (key_length characters) as a text stream of the file kind of
// `xmt_type`, skipping the header. Reports "bad name: $byte_seq" (167), an
// empty message (168) when the file cannot be opened, "bad header :
// $byte_seq" (164), "open_fail: $byte_seq" (169).
void DS__open_rcv_txt(const char* key, int key_length, int xmt_type);

// Each reads one value. Corrupt text is a 164 report naming what was found;
// a failed read "file read error" (163); reading past the end "no more
// characters in buffer: (=> truncated file ?):\n$s" (164). Integers are
// stored in the reader's width without range checks; an index must lie in
// 0 to 0x1FFFFFF ("corrupt pointer-index $d encountered", 164).
void DS__ip_char_txt(char* out);
void DS__ip_logical_txt(unsigned char* out);
void DS__ip_byte_txt(unsigned char* out);
void DS__ip_short_txt(short* out);
void DS__ip_int_txt(int* out);
void DS__ip_index_txt(DS_xmt_index* out);
void DS__ip_double_txt(double* out);
void DS__ip_vector_txt(vector* out);
void DS__ip_interval_txt(interval* out);
void DS__ip_box_txt(box* out);

// Reads `count` chars into `buffer` of `capacity` bytes; a count below 0 or
// above the capacity is "corrupt file: $d characters do not fit in $d"
// (164) and nothing is read.
void DS__ip_chars_txt(char* buffer, int capacity, int count);

// Decodes the real at `text` (NUL-terminated) into `out`: the characters
// used, the terminating blank included, or -32764 when the text is not a
// real. A "+" sign and an upper-case "E" are accepted.
int DS__decode_real_txt(double* out, const char* text);

// Closes the stream and frees the buffer; false when the close failed.
bool DS__close_rcv_txt();

// True when end of file was met and every character was used.
bool DS__rcv_txt_at_end();

// The bytes of the file not yet parsed (held or unread); -1 when unknown.
long long DS__rcv_txt_bytes_left();

// ---------------------------------------------------------------------------
// Binary input channel (ds_rcv_bin.cpp), file label "DS_RCV_BIN"
// ---------------------------------------------------------------------------

// Opens `key` as a binary stream; reports as `DS__open_rcv_txt`.
void DS__open_rcv_bin(const char* key, int key_length, int xmt_type);

// Makes sure that `needed` bytes (at most the buffer's size) are held after
// the read position: "premature end of file reached" (164) when the file
// ends first, "file read error $d" (163) when a read fails.
void DS__refill_buffer_bin(int needed);

// Takes `count` raw bytes into `buffer` of `capacity` bytes; a count below
// 0 or above the capacity is "corrupt file: $d bytes do not fit in $d"
// (164) and nothing is read.
void DS__ip_bytes_bin(void* buffer, int capacity, int count);

// Each reads one item; with `convert` the number is converted from the
// input to the output descriptor of the conversion pair (the receive sets
// the file's descriptor as input, this machine's as output).
void DS__ip_char_bin(char* out, bool convert);
void DS__ip_logical_bin(unsigned char* out);
void DS__ip_byte_bin(unsigned char* out);
void DS__ip_short_bin(short* out, bool convert);
void DS__ip_int_bin(int* out, bool convert);
void DS__ip_index_bin(DS_xmt_index* out, bool convert);
void DS__ip_double_bin(double* out, bool convert);
void DS__ip_vector_bin(vector* out, bool convert);
void DS__ip_interval_bin(interval* out, bool convert);
void DS__ip_box_bin(box* out, bool convert);

// Reads `count` chars (converted with `convert`) into a buffer of
// `capacity` bytes; refused as `DS__ip_bytes_bin`.
void DS__ip_chars_bin(char* buffer, int capacity, int count, bool convert);

// Closes the stream, frees the buffer; false with `DS_state` 5 when the
// close failed.
bool DS__close_rcv_bin();

// True when a refill cannot provide one more byte.
bool DS__rcv_bin_at_end();

// The bytes of the file not yet taken (held or unread); -1 when unknown.
long long DS__rcv_bin_bytes_left();

// True when at least 1024 unread bytes are held and all of them are zero.
bool DS__rcv_zero_run();

// Module start (action 1) and stop (2): the stop closes a channel still
// open, keeping its file and freeing its buffer; the start leaves the
// channel closed with no buffer. Answers 1.
int DS__rcv_bin_init(int action);

// ---------------------------------------------------------------------------
// Application I/O (ds_applio.cpp), file label "DS_APPLIO"
// ---------------------------------------------------------------------------

// The thirteen routines, in registration order; each returns 0 on success.
struct DS_applio_routines {
    int (*open_for_receive)(int key_length, const char* key, int* stream);
    int (*open_for_transmit)(int key_length, const char* key, int* stream);
    int (*read_chars)(int stream, int count, char* buffer);
    int (*read_bytes)(int stream, int count, unsigned char* buffer);
    int (*read_shorts)(int stream, int count, short* buffer);
    int (*read_ints)(int stream, int count, int* buffer);
    int (*read_reals)(int stream, int count, double* buffer);
    int (*write_chars)(int stream, int count, const char* buffer);
    int (*write_bytes)(int stream, int count, const unsigned char* buffer);
    int (*write_shorts)(int stream, int count, const short* buffer);
    int (*write_ints)(int stream, int count, const int* buffer);
    int (*write_reals)(int stream, int count, const double* buffer);
    int (*close)(int stream, int abort);
};

// Statuses of the routines that the kernel tells apart.
inline constexpr int DS_applio_bad_name = 1;
inline constexpr int DS_applio_exists = 3;
inline constexpr int DS_applio_disc_full = 11;
inline constexpr int DS_applio_header_write = 12;
inline constexpr int DS_applio_header_read = 13;

// Stores the routines, replacing any earlier registration.
void DS_register_applio(const DS_applio_routines& routines);
// Copies the registered routines out (all null before a registration).
void DS_ask_applio(DS_applio_routines* routines);
// Whether every one of the thirteen routines is registered.
bool DS_applio_registered();

// Open the stream of the current receive or transmit through routine 1 or
// 2. Receive: status 1 "bad filename: $byte_seq" (167), 13 "error reading
// header: $byte_seq" (163), other "open fail: $byte_seq" (169). Transmit:
// 1 (167), 3 "already exists: $byte_seq" (171), 11 "disc full writing
// header: $byte_seq" (169), 12 "error reading header: $byte_seq" (162),
// other "open fail: $byte_seq" (169).
void DS__open_rcv_applio(const char* key, int key_length);
void DS__open_xmt_applio(const char* key, int key_length);

// Close through routine 13. False on failure, with `DS_state` 5 (receive),
// or 20 for disc full and 5 otherwise (transmit).
bool DS__close_rcv_applio();
bool DS__close_xmt_applio(bool abort);

// Reports a failed read or write routine: "disc full" (180) for status 11,
// "file write error" (162) for any other; both unwind.
void DS__applio_report_ifail(int status);

// Hand `count` items to the write routine of their kind.
void DS__op_chars_applio(int count, const char* chars);
void DS__op_bytes_applio(int count, const unsigned char* bytes);
void DS__op_shorts_applio(int count, const short* values);
void DS__op_ints_applio(int count, const int* values);
void DS__op_reals_applio(int count, const double* values);

// Read `count` items through the read routine of their kind into a buffer
// of `capacity` items; a count below 0 or above the capacity is "corrupt
// file: $d items do not fit in $d" (164).
void DS__ip_chars_applio(char* buffer, int capacity, int count);
void DS__ip_bytes_applio(unsigned char* buffer, int capacity, int count);
void DS__ip_shorts_applio(short* buffer, int capacity, int count);
void DS__ip_ints_applio(int* buffer, int capacity, int count);
void DS__ip_reals_applio(double* buffer, int capacity, int count);

// Reads an index, one int; bounded as `DS__ip_index_txt`.
void DS__ip_index_applio(DS_xmt_index* out);

// ---------------------------------------------------------------------------
// Machine number formats (ds_mach.cpp), file label "DS_MACH"
// ---------------------------------------------------------------------------

// Byte 0 byte order (0 big-endian, 1 little-endian), byte 1 double
// representation (0 IEEE 754 binary64, 1 VAX D-floating), byte 2 character
// set (0 ASCII, 1 EBCDIC).
struct DS_mach_descriptor {
    unsigned char byte_order;
    unsigned char double_representation;
    unsigned char character_set;
};

inline constexpr unsigned char DS_mach_big_endian = 0;
inline constexpr unsigned char DS_mach_little_endian = 1;
inline constexpr unsigned char DS_mach_ieee = 0;
inline constexpr unsigned char DS_mach_vax_d = 1;
inline constexpr unsigned char DS_mach_ascii = 0;
inline constexpr unsigned char DS_mach_ebcdic = 1;

// This machine (little-endian, IEEE, ASCII) and the neutral machine.
inline constexpr DS_mach_descriptor DS_mach_this_machine{DS_mach_little_endian, DS_mach_ieee,
                                                         DS_mach_ascii};
inline constexpr DS_mach_descriptor DS_mach_neutral{DS_mach_big_endian, DS_mach_ieee,
                                                    DS_mach_ascii};

// Stores the conversion pair; true when any of the three bytes differ.
bool DS_mach_set_descriptors(const DS_mach_descriptor& input, const DS_mach_descriptor& output);

// Copies a descriptor.
void DS_mach_copy_descriptor(DS_mach_descriptor* to, const DS_mach_descriptor& from);

// Spreads a descriptor held in one word into its three bytes, low byte
// first.
DS_mach_descriptor DS_mach_pack_descriptor(int word);

// Marks whether a receive is in progress: conversion failures of doubles
// then carry report code 164 (corrupt file) instead of 161. The receive sets
// it when its stream opens and clears it when the stream closes.
void DS_mach_set_receiving(bool receiving);

// Character-set conversion from the input to the output set of the pair;
// nothing when the sets agree.
char DS_mach_convert_char(char c);
void DS_mach_convert_chars(int count, char* buffer);
void DS_mach_convert_string(char* text);

// Byte-order conversion: reverses the bytes of each value when the pair's
// byte orders differ.
int DS_mach_swap_int(int value);
void DS_mach_swap_ints(int count, int* buffer);
short DS_mach_swap_short(short value);
void DS_mach_swap_shorts(int count, short* buffer);

// Converts the eight bytes of one double in place from the input to the
// output representation and byte order. Reports (class 8; code 164 while
// a receive is in progress, else 161) "IEEE Infinity and NaN not
// supported", "Invalid VAX D number - reserved operand", "Floating point
// conversion overflow - exponent %d"; "Unknown double representation %d"
// and "Unknown output double representation %d" (161). Fraction bits that
// do not fit are cut off.
void DS_mach_convert_double(double* value);

// Converts `count` doubles; nothing when byte order and representation
// agree.
void DS_mach_convert_doubles(int count, double* buffer);

// ===========================================================================
// Index tables, pointer repair and field defaults (ds_index.cpp, file label
// "DS_INDEX"; ds_ptr_fix.cpp, "DS_PTR_FIX")
// ===========================================================================

struct node;

// The receive index table: index to tag, for indices 0 to
// `DS_xmt_index_limit` - 1. Slot 0 holds tag 0 from the start.
struct DS_index_table;

// The key table: tag (28 bits) to index, handing out indices 1, 2, 3, ...
// in the order tags are first asked for.
struct DS_key_table;

// An empty receive index table (temporary blocks of the current frame).
DS_index_table* DS__new_index_table();

// Enters `tag` as the tag of `index`. An index below 0 or of 0x2000000 or
// more is "Too many nodes for receive (>= $d)" (164). When the slot holds a
// tag already: the warning "Index $d already used by $tag" (class 5, 164)
// and false; else true.
bool DS__set_tag_of_index(DS_xmt_index index, int tag, DS_index_table* table);

// The tag of an index, 0 when none was entered; an index outside 0 to
// 0x1FFFFFF is "corrupt pointer-index $d encountered" (164).
int DS__tag_of_index(DS_xmt_index index, const DS_index_table* table);

// The highest index entered, 0 for an empty table.
int DS__highest_index(const DS_index_table* table);

// The indices entered in the table, ascending, once each; the span holds
// until the next entry.
std::span<const int> DS__entered_indices(DS_index_table* table);

// Enters value k (from 1) of an "INT_VALUES" node as the tag of index k for
// every value; returns the count.
int DS__load_index_table(DS_index_table* table, node* int_values);

// A new permanent "INT_VALUES" node of as many values as the highest index,
// value k the tag of index k (0 for a free index).
node* DS__convert_index_to_tag_table(const DS_index_table* table);

// Frees the table; with `clear_indices` the transmit index word of every
// live node an entered tag names is cleared first.
void DS__free_index_table(DS_index_table* table, bool clear_indices);

DS_key_table* DS__make_key_table();
void DS__free_key_table(DS_key_table* table);

// Stores `index` for `tag` unless the tag holds another index, and raises
// the highest index. A tag outside 1 to 0x0FFFFFFF is "corrupt tag $d
// encountered" (164); an index outside 1 to 0x1FFFFFF is ignored.
void DS__record_key_index(int tag, DS_xmt_index index, DS_key_table* table);

// 0 for tag 0; the tag's index; else the highest index + 1, stored. A tag
// outside 0 to 0x0FFFFFFF is "corrupt tag $d encountered" (164); a table
// whose next index would pass 0x1FFFFFF raises "Too many nodes to save"
// (161).
DS_xmt_index DS__key_index_of_tag(int tag, DS_key_table* table);

// The highest index of a key table.
int DS__key_table_highest(const DS_key_table* table);

// The default value of a type letter (`b c d f h i l n p q t u v`) and its
// size in bytes on this target (pointers 8). Any other letter is "unknown
// datatype $s" (class 1) and gives null.
const void* DS__default_for_datatype(int* size, char letter);

// The value a field missing from an archived schema (`modeller_version`,
// `schema_version`) takes: the two fixed values of old versions
// ("block_length", "check"), else the letter's default with `repeat_count`
// its element count (at least 1) and `element_count` 1.
const void* DS__default_for_missing_field(int* element_count, int* repeat_count, int* size,
                                          int modeller_version, int schema_version,
                                          char type_character, const char* field_name,
                                          char letter, int n_elements);

// Pointer repair of a receive. `DS__register_ptr_fix` notes a node whose
// field the receive nulled (fields and types outside the repair lists are
// ignored); `DS__rcv_ptr_fix_process` makes the repairs a received node's
// own fields allow (run on every received node while problems remain);
// `DS__rcv_ptr_fix_resolve_slow` makes the rest and warns about what is
// left; `DS__reset_ptr_fixes` forgets every pending repair. Every repair and
// every unresolved problem is a warning (class 5).
void DS__register_ptr_fix(node* n, const char* field_name);
void DS__group_other_fixes();
void DS__rcv_ptr_fix_process(node* n);
void DS__rcv_ptr_fix_resolve_slow();
void DS__reset_ptr_fixes();
// The number of problems not yet repaired.
int DS__ptr_fix_count();

// ===========================================================================
// Schema archive files (ds_sch.cpp, file label "DS_SCH")
// ===========================================================================

struct DS_type_descriptor;
struct DS_field_descriptor;

// Report codes of schema archives.
inline constexpr int DS_code_sch_read = 174;
inline constexpr int DS_code_sch_write = 175;
inline constexpr int DS_code_sch_open = 176;
inline constexpr int DS_code_sch_close = 177;
inline constexpr int DS_code_sch_corrupt = 178;

// A schema restored from its archive: one descriptor per node-type code
// below `slot_count` (null for unused codes), laid out with this target's
// sizes; each field may be linked to the current field of the same name.
struct DS_restored_schema {
    char key[32];
    int slot_count;
    const DS_type_descriptor* const* slots;
    bool restored;
};

// The restored schema of `key` ("SCH_%d_%d" or the short form): null when
// the key names the current schema; the loaded one when it is already
// restored for the same archive name; else the archive is read (reports
// 163, 164, 174 to 178; 176 when no archive opens).
const DS_restored_schema* DS__schema_of_key(const char* key);

// The current field a restored field stands for, or null.
const DS_field_descriptor* DS__restored_field_link(const DS_field_descriptor* restored_field);

// The first `count` bytes of `bytes` (up to a NUL) as text a message may
// show: printable ASCII as it is, a backslash and every other byte as
// "\xNN". Archive and file bytes reach messages through it, so that no
// control character or stray byte reaches the user's terminal. The text is
// cut, never past `capacity` bytes with its NUL.
void DS__printable_bytes(char* out, int capacity, const char* bytes, int count);

// The default block of a current field that the restored schema lacks: a
// 32-bit byte count followed by the value repeated; null when none.
const void* DS__field_default_block(int node_type, int field_index);

// Writes the archive of the current schema unless it exists (checked once
// per process): "Error $d checking existence of schema archive file
// $byte_seq" (176); open, write and close failures of the archive as their
// codes (167, 171, 175, 176; a failed close is a warning, 177).
void DS__ensure_schema_archived();

// Reads only the header comment of an archive; null with `DS_state` set
// (15, 17, 18, 19; else 11 and the report passed on) when it fails.
const char* DS_read_schema_header(const char* key, int key_length, bool binary);

// Closes the archive stream when one is open (action 1 keep, 2 abandon);
// false when the close failed.
bool DS__close_sch_archive(int action);

// The header key text "SCH=SCH_%d_%d;USFLD_SIZE=%d;".
const char* DS_schema_key_text();

// Parses "SCH_<v>_<s>" or the short form "SCH_<s>" (3000 <= s <= 99999).
bool DS_parse_schema_key(const char* key, int* modeller_version, int* schema_version);

// The archive name of a key into `buffer` (`size` bytes): "SCH_<s>" for a
// modeller version above 299999, else the key itself; false for no key.
bool DS_schema_archive_name(char* buffer, int size, const char* key);

// The files the last archive read (a schema restored for a receive or a
// transmit, a header read) or the check for the current schema's archive
// tried to open and could not, in the order tried: the archive's name,
// then, when no file is there, its written form (".sch_txt"), for the text
// archive and then for the binary one (".sch_bin"); each as the path the
// frustrum tried (FRU_path_to_read). A folder among them is what the open
// met where the archive's file should be; `status` is the frustrum's answer
// to the open (2 no file, 4 the file ends within its header, 13 a read
// failed). The count; `tried` points at them until the next archive is
// opened.
inline constexpr int DS_archive_files_tried_kept = 8;
struct DS_archive_file_tried {
    char path[1024];
    int status;
};
int DS_archive_files_tried(const DS_archive_file_tried** tried);

// Whether two keys name the same archive.
bool DS_same_schema(const char* a, const char* b);

// Enquiries on the current descriptors. -32764 for an unused code where a
// size or count is asked.
int DS_fixed_size_of_type(int node_type);
int DS_element_size_of_type(int node_type);
long long DS_size_of_node(int node_type, int n_elements);
int DS_element_count_from_size(int node_type, int n_bytes);
char DS_field_letter_of_name(int node_type, const char* field_name);
int DS_field_count_of_name(int node_type, const char* field_name);
bool DS_type_has_pointers(int node_type);

// The owner held by the n-th (from 1) record of a geometry node's
// `geometric_owner` chain, or null.
node* DS_nth_geometric_owner(node* geometry, int n);

// `$node_type`: the description of a node type, "negative node-type (%d)",
// "unknown node-type (%d)", or the node class of codes from 184 up. Writes
// into `out` (96 bytes) and returns the end.
char* DS_print_node_type(char* out, int node_type);

// Start (1): forgets the restored schema, fills the pointer table, registers
// `$node_type`; returns 1. Stop (2): frees the restored schema; returns 3.
int DS__sch_init(int action);

// ===========================================================================
// Transmit writer (ds_xmt.cpp, file label "DS_XMT")
// ===========================================================================

// A transmit filter, called as filter(node, referencing node, null): 0
// write and follow, 1 never write (pointers to it become 0), 2 not from
// this reference, `DS_xmt_unlinked` not from this reference and this
// pointer written as 0 (another reference may still write the node).
using DS_xmt_filter = int (*)(node* n, node* from, void* context);
inline constexpr int DS_xmt_unlinked = 3;

// Versions that can be written besides the current one (0, or 101).
inline constexpr int DS_xmt_version_current = 0;

// Writes one transmit stream from `root`: the preamble, the node records in
// traversal order (with the delta sections of partition marks), the
// trailer. True when the stream was written and the traversal met no
// corrupt node; false with `DS_state` set otherwise (22 for application
// I/O that is not registered; the states of the report codes). A report
// code the writer does not know is passed on (class 6) after the state is
// set to 11. With `want_key_table` a key table (the given one, or a new
// one) is filled and handed back through `key_table_out`.
bool DS_transmit(DS_key_table** key_table_out, node* root, const char* comment, const char* name,
                 int name_length, int xmt_type, int xmt_format, bool transmit_user_fields,
                 DS_xmt_filter filter, DS_key_table* key_table, bool want_key_table, int version);

// The clearing callback of a transmit: records the node and the nodes its
// `p` and `t` fields name in `key_table` (a `DS_key_table*`, or null) when
// they hold a transmit index, detaches their ephemerals and clears their
// index words. Returns 0.
int DS__xmt_clear_node(node* n, node* from, void* key_table);

// A node's transmit index word (0 when none); valid while no ephemeral
// hangs on it.
DS_xmt_index DS__xmt_index_word(const node* n);

// The index the next new node of a stream takes is `next_index` + 1; for
// tests of the index limit only.
void DS__xmt_set_next_index(int next_index);

// Abandons an open stream: clears the stream-open flag, abandons the schema
// archive and closes the channel with the abort action (the file is
// discarded). True when both closed. `DS__xmt_abort` of the node store's
// reset is this.
bool DS__xmt_abandon();

// The writer's start with the node store: no stream open, `DS_state` 0, so
// no state of an earlier session's transmit is read in this one.
void DS__xmt_init();

// ===========================================================================
// Node-stream receive (ds_rcv.cpp, file label "DS_RCV"; records under the
// file's schema in ds_rcv_node.cpp, "DS_RCV_NODE")
// ===========================================================================

// Receive states (`DS_state` after a null result of the entry points below).
inline constexpr int DS_state_bad_name = 1;
inline constexpr int DS_state_not_found = 2;
inline constexpr int DS_state_open_failed = 4;
inline constexpr int DS_state_read_error = 6;
inline constexpr int DS_state_applio_failed = 7;
inline constexpr int DS_state_corrupt = 8;
inline constexpr int DS_state_wrong_version = 9;
inline constexpr int DS_state_refused = 10;
inline constexpr int DS_state_internal = 11;
inline constexpr int DS_state_user_field = 13;
inline constexpr int DS_state_wrong_format = 14;
inline constexpr int DS_state_sch_read = 15;
inline constexpr int DS_state_sch_open = 17;
inline constexpr int DS_state_sch_close = 18;
inline constexpr int DS_state_sch_corrupt = 19;
inline constexpr int DS_state_zero_filled = 21;
inline constexpr int DS_state_no_applio = 22;
inline constexpr int DS_state_field_overflow = 23;

// Report codes of the receive besides the channels' ones.
inline constexpr int DS_code_user_field = 165;
inline constexpr int DS_code_refused = 166;
inline constexpr int DS_code_wrong_format = 172;
inline constexpr int DS_code_wrong_version = 173;
inline constexpr int DS_code_field_overflow = 232;

// The node check of a receive, called with every node as soon as it is
// read; a result of `DS_rcv_stop` stops the receive (`DS_state` 10).
using DS_rcv_node_check = int (*)(node* n);
inline constexpr int DS_rcv_stop = 4;
// The node-done routine of a receive, called with every node once its
// pointers are resolved.
using DS_rcv_node_done = void (*)(node* n);

// Opens the stream `key` (key_length characters) of `xmt_type` (1 snapshot,
// 2 part, 3 partition, 4 deltas) in `xmt_format` (1 text, 2 or 3 binary,
// 5 application I/O), reads and checks the preamble and marks a receive in
// progress; a receive left unfinished is first thrown away with the mild
// report "previous receive was not completed". With
// `receive_user_fields` the file's user-field length is checked against the
// session's and user fields are stored in the new nodes. Returns the file's
// comment as a new temporary block (the caller frees it, `DS_free_temp`), or
// null with `DS_state` set (22 when application I/O is asked for and none
// is registered; the states of the report codes otherwise). A report code
// the receive does not know sets state 11 and is passed on (class 6).
char* DS_receive_start(const char* key, int key_length, int xmt_type, int xmt_format,
                       bool receive_user_fields);

// Reads every node record of the started stream into new nodes, resolves
// and repairs the pointers between them and returns the node of the first
// index of this receive (the root of what was sent). `check` (optional)
// sees every node as it is read and may stop the receive; `done`
// (optional) sees every node once its pointers are resolved; `tag_list`
// (optional, an "INT_VALUES" of an earlier receive) numbers the indices
// already used, so that the new nodes take the ones that follow. On failure
// every node received so far is freed, the stream closed, and null returned
// with `DS_state` set (10 when `check` stopped the receive).
node* DS_receive_continue(DS_rcv_node_check check, DS_rcv_node_done done, node* tag_list);

// The tags of the records the receive in progress has read (not those of
// an earlier receive's tag list), in index order; empty when none is in
// progress. Costs what the file holds, whatever its indices.
std::vector<int> DS__rcv_received_tags();

// The index under which the file of the receive in progress holds the
// record `n` was read from, as the file numbers it; 0 when no receive is in
// progress or `n` is not one of its records. Costs what the file holds.
int DS__rcv_index_of_node(const node* n);

// Closes the stream of the receive and frees its index table; with
// `want_tag_list` first builds the "INT_VALUES" of indices 1 to the highest
// (value n the tag of index n) and returns it, else returns null. Nothing
// when no receive is in progress (null).
node* DS_receive_end(bool want_tag_list);

// Throws a half-done receive away (`DS__rcv_abort`); nothing when none is
// in progress.
void DS_receive_abandon();

// The version number and schema number of the key of the file last
// started; true when that key names the current schema (by schema number
// alone for modeller versions from 300000 on).
bool DS_receive_schema(int* version, int* minor);

// Reads only the preamble of `key`: opens the stream, reads and checks the
// preamble (no user-field check), closes the stream and returns the comment
// as a new temporary block; null with `DS_state` set on failure. Makes no
// index table and leaves no receive in progress.
char* DS_receive_header(const char* key, int key_length, int xmt_type, int xmt_format);

// Frees every node received so far (deleting the deltas of received
// partition marks), frees the index table, clears the in-progress flag and
// closes the schema archive and the input stream. True when both closes
// succeeded.
bool DS__rcv_abort();

// Whether a receive is in progress (started and not yet ended or thrown
// away).
bool DS__rcv_in_progress();

// The session's stop: a receive in progress is thrown away while the
// temporary memory holding its index table is still there. Should that
// fail part way, the receive is forgotten all the same (what it holds goes
// with the session) and its stream closed. True when nothing failed.
bool DS__rcv_stop();

// ---------------------------------------------------------------------------
// Traversal with substitution (ds_tr_subs.cpp)
// ---------------------------------------------------------------------------

struct node;

// The routines of a walk with substitution: the substitution routine gets
// (node, the node it was reached through or null, null) and answers a walk
// code (0 follow its pointers, 1 do not, 2 neither mark nor follow); the
// disposal routine gets (replacement or null, replaced node, null).
using DS_substitute_fn = int (*)(node* n, node* from, void* data);
using DS_dispose_fn = int (*)(node* replacement, node* replaced, void* data);

// Walks every node reachable from `root`, letting `substitute` replace
// nodes (through `DS_substitute_node`); afterwards every pointer to a
// replaced node, in every node visited and in every replacement, points to
// its replacement (null when none), and `dispose` gets each replaced node in
// the order of replacement. Answers the root, or its replacement. A failure
// anywhere unwinds with the substitution state cleared, passed on as a
// resignal (class 6) carrying the failure's code; nodes already replaced
// are not restored. One walk at a time: a walk started inside the routines
// is "walk with substitution already in progress" (class 1).
node* DS_traverse_substitute(node* root, DS_substitute_fn substitute, DS_dispose_fn dispose);

// From inside the substitution routine only: the node being visited is
// replaced by `replacement` (or by nothing); the replacement and the
// `count` further nodes are queued for the pointer fix-up.
void DS_substitute_node(node* replacement, node* const* further, int count);

// Whether a walk with substitution is in progress.
bool DS__subs_in_progress();
// Whether `n` carries substitution state (replaced, or queued for fix-up).
bool DS__subs_has_state(const node* n);

// The state of the one receive of the process (ds_rcv.cpp). The record
// readers of ds_rcv_node.cpp and the delta reader read it; only ds_rcv.cpp
// changes it.
struct DS_rcv_state {
    bool in_progress = false;
    int format = 0;                 // 1 text, 2 binary ('B' or 'P'), 5 application I/O
    bool snapshot = false;
    bool carries_deltas = false;    // a partition or deltas stream: marks may carry deltas
    bool receive_user_fields = false;
    bool convert = false;           // binary numbers are converted from the file's machine
    int file_user_field_length = 0;  // 0 to 16 words after every record
    char schema_key[32] = {};
    const DS_restored_schema* file_schema = nullptr;  // null: the current schema
    DS_index_table* index_table = nullptr;
    int first_index = 1;
    long long file_bytes = -1;      // bytes of the file after its header; -1 unknown (no bound)
    long long node_bytes = 0;       // bytes the received nodes have taken
};
const DS_rcv_state& DS__rcv_state();

// Item readers of the receive's input channel, in the format of the
// receive; binary numbers converted when the file's machine differs.
void DS__rcv_ip_chars(char* buffer, int capacity, int count);
void DS__rcv_ip_short(short* out);
void DS__rcv_ip_int(int* out);
void DS__rcv_ip_index(DS_xmt_index* out);

// The most bytes of data one received node may hold: a variable count read
// from a file that asks for more is refused as a corrupt file before
// anything is allocated.
inline constexpr long long DS_rcv_max_node_bytes = 1LL << 26;

// The memory a receive may take for its nodes: so many bytes per byte of
// the file read so far (the record being read counted at its least), and a
// floor for small files. A file whose records ask for more is corrupt: text
// stands for a whole null vector, box or hvec by one "?", so a file of
// nulls would otherwise take up to 88 times its size.
inline constexpr long long DS_rcv_budget_per_file_byte = 8;
inline constexpr long long DS_rcv_budget_floor = 16LL << 20;

// Takes `bytes` of the receive's budget before a node of that size, whose
// record holds `elements` variable elements, is made. A count that the
// rest of the file cannot hold (each element takes at least one byte in
// every form), or a node past the budget, is a corrupt file (unwinds).
void DS__rcv_take_budget(long long elements, long long bytes, int type);

// Reads the rest of one node record (after its type code) laid out by the
// file's schema into a new node laid out by the current one, of
// `permanence` (2 permanent, 3 temporary), and stores the record's index in
// `index`. `all_fields` reads every field (snapshots), `complete_hvecs`
// all eleven doubles of an hvec, `pointer_logicals` a logical after every
// pointer (delta images). Returns the node, or null when the current schema
// has no such type (the record is read and dropped). A failure frees the
// node being read and unwinds: " Map for node type $d not found in
// transmit schema", "variable count $d of node type $d out of range",
// "Unknown format $s" (164), the conversion overflows (232).
node* read_node(DS_xmt_index* index, int node_type, int permanence, bool all_fields, bool complete_hvecs,
                bool pointer_logicals);

// Reads `count` elements stored in the file as `file_letter` into
// `destination` as `current_letter`: "int %d -> short", "int %d -> byte",
// "short %d -> byte" (232); "Unknown savfmt format %s", "Unknown curfmt
// format %s" (164).
void ip_translate(void* destination, int count, char current_letter, char file_letter);

// The slots of a received node's variable part that hold links: all of
// them, but for a pointer list block only its entries in use (the count in
// its first word, within its length). The slots past them hold no meaning,
// yet every walk of the graph follows them: a node a file names there
// would stay linked where no list operation sees it, and be left dangling
// once the model frees it. The receive and a received delta's images hold
// them empty.
int DS__rcv_linked_slots(const node* n);

// Replaces every index held in the pointer fields of `n` (current schema)
// by the tag of that index, reserving and entering a tag (low for a
// positive index, high for a negative one) for an index without one.
// "corrupt pointer-index $d encountered" (164) for |index| >= 0x2000000.
void convert_indices_to_tags(node* n, DS_index_table* table);

// Reads the delta that follows a received partition mark in a partition or
// deltas stream into a new rollback delta written through the delta
// callbacks, and sets the mark's counts and `delta_key` (each change logged).
// A damaged delta (a bad trailer, a third list longer than announced, a
// record of a type the current schema lacks, a length beyond what the file
// can hold) is a corrupt file (164): the delta written so far is closed with
// abort and deleted, the mark's key is 0, and the failure goes on as the
// resignal "resignalling error $d" (class 6) with the failure's code.
void read_delta(node* pmark, DS_index_table* table);
