// The frustrum: the host services the kernel calls directly for memory, file
// streams with their text header, foreign-geometry evaluators and graphical
// output.
//
// Every function takes all of its arguments by pointer (the older interface's
// calling convention) and reports through a status out-argument; none raises
// or prints. Integers are 32-bit. Names and data are counted (pointer and
// length), never terminated. The frustrum is process-global state used from
// the kernel's calling thread only.
//
// States: stopped (start count 0, no streams) --FRU_start--> started (count
// above 0) --FSTOP--> ... ; the stop that takes the count back to 0 closes
// every open stream (no file is deleted). Streams, memory and the stream
// functions answer 99 while stopped.
#pragma once

#include <cstddef>

// ---------------------------------------------------------------------------
// Statuses of memory and stream calls.
constexpr int FRU_status_ok = 0;
constexpr int FRU_status_bad_name = 1;        // FRU_max_name characters or more, or a NUL byte
constexpr int FRU_status_cannot_read = 2;     // the file cannot be opened for reading
constexpr int FRU_status_cannot_write = 3;    // the file cannot be opened for writing
constexpr int FRU_status_end_of_file = 4;
constexpr int FRU_status_no_stream = 10;      // 32 streams open, no record memory, no rollback file
constexpr int FRU_status_write_failed = 12;
constexpr int FRU_status_read_error = 13;
constexpr int FRU_status_close_failed = 14;   // close or remove failed, or no such stream to close
constexpr int FRU_status_no_memory = 15;
constexpr int FRU_status_bad_call = 99;       // not started, no such stream, wrong kind or mode

// Statuses of the foreign-geometry calls.
constexpr int FRU_geom_ok = 0;
constexpr int FRU_geom_derivatives_missing = 2; // derivatives of an order not supplied
constexpr int FRU_geom_no_range = 3;            // no parameter range for this evaluator
constexpr int FRU_geom_unknown = 4;             // unknown evaluator (name or cell)
constexpr int FRU_geom_bad_data = 7;            // invalid data for a known name

// File kind given on opening.
using FRU_guise = int;
constexpr FRU_guise FRU_guise_rollback = 1;
constexpr FRU_guise FRU_guise_snapshot = 2;
constexpr FRU_guise FRU_guise_journal = 3;
constexpr FRU_guise FRU_guise_transmit = 4;
constexpr FRU_guise FRU_guise_unnamed = 5;    // a kind without a header name of its own
constexpr FRU_guise FRU_guise_schema = 6;
constexpr FRU_guise FRU_guise_transmit_partition = 8;
constexpr FRU_guise FRU_guise_transmit_deltas = 9;

// Binary or text.
using FRU_format = int;
constexpr FRU_format FRU_format_binary = 1;
constexpr FRU_format FRU_format_text = 2;

// Close actions of FFCLOS.
constexpr int FRU_close_keep = 1;
constexpr int FRU_close_delete = 2;  // deletes a file written through the stream

// Stream limits: identifiers 1 to 32; names shorter than 1024 bytes, so
// that every key the import accepts (1023 characters) names a file.
constexpr int FRU_max_streams = 32;
constexpr int FRU_max_name = 1024;

// Layout flags of a surface evaluation's derivative array.
constexpr int FRU_layout_triangular = 1;  // any flag but 2 is triangular
constexpr int FRU_layout_rectangular = 2;

// ---------------------------------------------------------------------------
// Start, stop and memory.

// Starts the frustrum (counted: each start needs its stop). The first start
// frees every stream identifier. Status 0; returns the new start count.
int FRU_start(int* status);

// Undoes one start; the stop that takes the count to 0 closes every open
// stream without deleting its file.
// Status 99 (nothing done) when not started.
void FSTOP(int* status);

// Memory from malloc: the pointer, status 0; null with 15 when malloc gives
// nothing or the size is negative; null with 99 when not started.
void FMALLO(const int* size, void** pointer, int* status);

// Gives back memory from FMALLO (the size is not used). Status 99, nothing
// released, when not started.
void FMFREE(const int* size, void* const* pointer, int* status);

// The blocks FMALLO handed out that FMFREE has not taken back, whether
// started or not (a block given back while stopped stays out). Status 0.
// So that a caller can tell that what it did gave back all it took.
void FRU_blocks_out(long long* blocks, int* status);

// Does nothing but set the status to 0 (called after recovering from an
// interrupt at the outermost level).
void FRU_status_only(int* status);

// ---------------------------------------------------------------------------
// File streams. Names follow these rules: for the schema kind the name is
// joined to the directory in G_SCHEMA with "/"; both "/" and "\" separate
// directories; the file name alone (never a directory) is upper-cased when
// the name ends in .x_t and lower-cased otherwise; opening for writing adds
// the kind's extension and the format's suffix.

// Opens `name` (name_length characters) for reading; skip_header 1 skips the
// text header (a file without one is read from its first byte). Identifier
// 1..32 or -1. Status 1, 2, 10, 99; 4 or 13 when the header skip fails (the
// stream then stays open and its identifier is returned).
void FFOPRD(const FRU_guise* kind, const FRU_format* format, const char* name,
            const int* name_length, const int* skip_header, int* stream, int* status);

// The path FFOPRD opens for `name` (name_length characters) of `kind`: the
// name rules above, then the match without regard to case that the open
// makes (platform/winsvc.h); the path as the rules make it when nothing
// matches. Into `path`, at most path_size - 1 bytes and a NUL. Status 0, or
// 1 for a name the rules refuse (`path` then empty).
void FRU_path_to_read(const FRU_guise* kind, const FRU_format* format, const char* name,
                      const int* name_length, char* path, const int* path_size, int* status);

// Creates the file for `name` and writes the text header, with `key_text`
// (key_length characters) cut into lines after each ";". Identifier or -1.
// Status 1 (also for a negative key length), 3, 10, 99; 12 when the header
// cannot be written (the stream then stays open and its identifier is
// returned).
void FRU_open_write(const FRU_guise* kind, const FRU_format* format, const char* name,
                    const int* name_length, const char* key_text, const int* key_length,
                    int* stream, int* status);

// Creates "rollback.001" in the current directory for reading and writing,
// without a header. Kind must be 1. The granted size is the requested size.
// Status 10 when it cannot be created or no stream is free, 99 otherwise.
void FRU_open_rollback(const FRU_guise* kind, const int* smallest_size,
                       const int* requested_size, int* granted_size, int* stream,
                       int* status);

// Reads from a stream opened for reading (kind must match): binary streams
// up to max_length bytes; text streams one line of at most max_length
// characters, newline included, unterminated. Never writes beyond
// max_length bytes of `buffer`. Status 4 at end of file, 13 on a read error
// (also when max_length is 0), 99 for a bad stream, kind or mode or a
// negative max_length.
void FFREAD(const FRU_guise* kind, const int* stream, const int* max_length, char* buffer,
            int* length, int* status);

// Told, as a transmit file (kind 4) is read, how many of its bytes are read
// and how many it has: at the first read and then at every 500th of it or
// more, on the reading thread. Null: nobody is told. For a caller that shows
// progress; the hook must not call the frustrum.
using FRU_read_hook = void (*)(long long read, long long size, void* context);
void FRU_set_read_hook(FRU_read_hook hook, void* context);

// Writes `length` bytes of `data` to a stream opened for writing (kind must
// match). Status 12 when the write fails, 99 for a bad stream, kind, mode or
// a negative length.
void FRU_write(const FRU_guise* kind, const int* stream, const int* length, const char* data,
               int* status);

// The bytes of a read stream's file after what has been read of it, so that
// a reader can refuse counts its file cannot hold. Status 99 for a stream
// that is not open for reading or whose size cannot be told.
void FRU_bytes_left(const FRU_guise* kind, const int* stream, long long* bytes, int* status);

// The bytes of a read stream's file before what is read next (after the
// header skip of an open, the bytes of the header and of a byte-order mark),
// so that a reader can say where in the file a fault lies. Status 99 for a
// stream that is not open for reading or whose position cannot be told.
void FRU_bytes_read(const FRU_guise* kind, const int* stream, long long* bytes, int* status);

// Position of a rollback stream (kind 1 only). Status 99 otherwise.
void FFTELL(const FRU_guise* kind, const int* stream, int* position, int* status);

// Moves a rollback stream (kind 1 only) to `position` bytes from the start.
// Status 99 for any other case or a failed seek.
void FFSEEK(const FRU_guise* kind, const int* stream, const int* position, int* status);

// Closes a stream and frees its identifier. The file is deleted for the
// rollback stream, and for a write stream when `action` is 2. Status 14 when
// there is no such stream or the close or removal fails, 99 when stopped.
void FFCLOS(const FRU_guise* kind, const int* stream, const int* action, int* status);

// Forms the short name "D", the kind's upper-case extension without its
// dot, "_o" for kind 5 or the format's upper-case suffix, then "_" and the
// two digits of |n| (|n| at most 20, else "___"), then "V" (n not negative)
// or "\X \BAD". At most `capacity` characters are written to `name`; status
// 99 when the name does not fit or reaches FRU_max_name characters.
void FRU_short_name(const FRU_guise* kind, const FRU_format* format, const int* n,
                    const int* capacity, char* name, int* name_length, int* status);

// ---------------------------------------------------------------------------
// Foreign geometry. The evaluator cell identifies one of the frustrum's own
// evaluators; the kernel keeps it with the geometry and hands it back.

struct FRU_evaluator;
using FRU_evaluator_cell = const FRU_evaluator*;

// Finds a curve evaluator by name: "ZEL/sine" (exactly 2 reals, the second
// above 0) and "ZEL/helix". A name matches when it is a non-empty prefix of
// the evaluator's name, without regard to case. The cell is null unless
// found. Status 4 unknown name, 7 invalid data.
void FRU_lookup_curve(const char* name, const int* name_length, const int* int_count,
                      const int* ints, const int* real_count, const double* reals,
                      const int* data_count, FRU_evaluator_cell* cell, int* status);

// As FRU_lookup_curve for "ZEL/franke", "ZEL/incline" and "ZEL/corrugated"
// (exactly 3 reals, the second and third above 0).
void FRU_lookup_surface(const char* name, const int* name_length, const int* int_count,
                        const int* ints, const int* real_count, const double* reals,
                        const int* data_count, FRU_evaluator_cell* cell, int* status);

// Evaluates a curve at t: `out` gets the point, then the first and second
// derivatives as far as `derivatives` asks, three doubles each. Status 2
// when more than two derivatives are asked (the first two are written), 4
// when the cell is not a curve evaluator of the frustrum.
void FRU_evaluate_curve(const int* ints, const double* reals, const FRU_evaluator_cell* cell,
                        const double* t, const int* derivatives, double* out, int* status);

// Evaluates a surface at (u, v): vector (i, j) = d^i/du^i d^j/dv^j P goes to
// index j (nu + 1) + i for layout 2 and to j (nu + 1) - j (j - 1) / 2 + i in
// the triangular layout; only orders up to 2 are written. Status 2 when
// nu + nv exceeds 2 (layout 2) or nu or nv exceeds 2 (triangular), 4 when
// the cell is not a surface evaluator of the frustrum.
void FRU_evaluate_surface(const int* ints, const double* reals, const FRU_evaluator_cell* cell,
                          const double* u, const double* v, const int* nu, const int* nv,
                          const int* layout, double* out, int* status);

// The sine curve's parameter interval [0, second real] (two doubles) and
// flag 1. Status 3 for any other evaluator.
void FRU_curve_params(const int* ints, const double* reals, const FRU_evaluator_cell* cell,
                      double* interval, int* flag, int* status);

// The corrugated surface's intervals u in [0, second real] and v in
// [0, third real] (four doubles: u low, u high, v low, v high) and two flags
// 1. Status 3 for any other evaluator.
void FRU_surface_params(const int* ints, const double* reals, const FRU_evaluator_cell* cell,
                        double* intervals, int* flags, int* status);

// ---------------------------------------------------------------------------
// Graphical output: accepts everything, draws nothing, status 0.

void GO_open_segment(const int* segment_type, const int* tag_count, const int* tags,
                     const int* geometry_count, const double* geometry,
                     const int* integer_count, const int* integers, int* status);
void GO_close_segment(const int* segment_type, const int* tag_count, const int* tags,
                      const int* geometry_count, const double* geometry,
                      const int* integer_count, const int* integers, int* status);
void GO_output_segment(const int* segment_type, const int* tag_count, const int* tags,
                       const int* geometry_count, const double* geometry,
                       const int* integer_count, const int* integers, int* status);

// The three further graphical-output entries of four arguments each; no
// caller in this system uses them.
void GO_further_entry_1(const void* a, const void* b, const void* c, const void* d, int* status);
void GO_further_entry_2(const void* a, const void* b, const void* c, const void* d, int* status);
void GO_further_entry_3(const void* a, const void* b, const void* c, const void* d, int* status);

// ---------------------------------------------------------------------------
// Shared between the frustrum's own files.

// True while the start count is above 0.
bool FRU__started();
// First start: frees every stream identifier.
void FRU__streams_first_start();
// The stop that takes the count to 0: closes every stream and releases its
// record (no file is deleted).
void FRU__streams_stop(bool last_stop);
