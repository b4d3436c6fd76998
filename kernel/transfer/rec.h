// REC: the reader of the earlier modeller's transmit files.
//
// An earlier file carries, after the frustrum's text header, some leading
// material, a schema header, a table of node types with their properties, a
// map of node counts and then one record per node; the text and binary forms
// carry the same values in different encodings. The reader turns the file
// into `REC_node` records in the entry point's temporary frame, with the
// current topology nodes made for them, and hands them to the conversion.
//
// Invariants kept by the reader:
// - one earlier file is open at a time; every exit of an entry point closes
//   it once (the file-open flag) and clears the entry point's frame;
// - every count and length read from the file is bounded by the bytes the
//   file has left before anything is allocated for it;
// - each node index is read once, and each record is claimed by at most one
//   list, so no current node is linked into two chains;
// - a failed `REC_part` leaves no node it made behind.
#pragma once

#include "kernel/data/ds.h"

struct MOD_problems;
struct LIST_s;

// Raising codes of the reader, and the results of `REC_part` they give.
inline constexpr int REC_code_corrupt = 100;           // result 0
inline constexpr int REC_code_wrong_version = 101;     // result 1
inline constexpr int REC_code_io = 102;                // result 2
inline constexpr int REC_code_attrib_defs = 103;       // result 3
inline constexpr int REC_code_invalid_key = 104;       // result 4
inline constexpr int REC_code_not_found = 105;         // result 5
inline constexpr int REC_code_withdrawn_blend = 106;   // result 6
inline constexpr int REC_result_received = 7;

// The warning `REC_part` gives once a file's schema header names the earlier
// modeller's schema: the file is in that layout, and a refusal after it is
// the earlier reader's own (the current reader's refusal before it only
// says the file is not of its layout).
inline constexpr const char* REC_layout_note = "the file is in the earlier modeller's layout";

// Reads the earlier file `key` (key_length bytes; binary form when `binary`)
// and builds its part; answers 0 to 6 for the codes 100 to 106 (with a
// warning naming the key) and 7 with the new part in *root; the warning
// `REC_layout_note` once the file's schema header is read as its layout's. `options` may be
// null: no options. A failure of any other code passes on (resignal) after
// the file is closed, the filters restored and every node made freed.
int REC_part(node** root, MOD_problems* options, const char* key, int key_length, bool binary);

// 7 when `key` is an earlier file of schema "ZENDSCHMA" version 6, with
// *version 100 for update 117 and 200 for update 126; else 0 (corrupt), 2
// (input-output), 4 (invalid key) or 5 (not found), *version left 0.
int REC_version(int* version, const char* key, int key_length, bool binary);

// The two option bytes of the receive options: the mending pass, and
// leaving out blends of unsupported kinds.
struct REC_options {
    bool mend = false;
    bool leave_out_blends = false;
};
// The two flag bytes of a problem record; "no options" for a null record
// or one without flags.
REC_options REC__options_of(const MOD_problems* options);

// ---------------------------------------------------------------------------
// Schema and map (rec_sch.cpp)
// ---------------------------------------------------------------------------

inline constexpr int REC_type_count = 19;   // codes 0..18; 19 is unknown
inline constexpr int REC_unknown_type = 19;
inline constexpr int REC_property_names = 78;   // codes 0..77; 78 is unknown
inline constexpr int REC_name_slot = 17;   // nchar 16 and a terminator

// Earlier node-type codes.
enum REC_type_code : int {
    REC_AS, REC_AT, REC_BY, REC_CS, REC_CU, REC_DM, REC_ED, REC_FA, REC_FF, REC_GP,
    REC_IN, REC_LI, REC_PT, REC_SF, REC_SH, REC_TF, REC_TK, REC_TR, REC_VR
};

// The code of a two-letter property name (78 for any other).
int REC__property_code(const char* name);
// The code of a two-letter node-type name (19 for any other).
int REC__type_code(const char* name);
// The two-letter names.
const char* REC__type_name(int code);

struct REC_property {
    int code = REC_property_names;
    char* name = nullptr;
    int type = 0;          // 1 integer, 2 real, 3 pointer, 4 keyed pointer, 5 text
    int length = 0;        // fixed element count, 0 for a variable one
    bool variable = false;
};

struct REC_node_type {
    int code = REC_unknown_type;
    char* name = nullptr;
    int property_count = 0;
    REC_property* properties = nullptr;
};

struct REC_schema {
    int type_count = 0;
    int archived_nodes = 0;
    int archived_properties = 0;
    char* name = nullptr;
    int version = 0;
    int update = 0;
    int nchar = 0;
    REC_node_type* types = nullptr;
};

struct REC_node;

struct REC_map {
    REC_schema* schema = nullptr;
    int* counts = nullptr;       // per transmitted type
    int total = 0;               // node records
    REC_node** nodes = nullptr;  // nodes[k - 1] is the record of index k
    int made_loops = 0;
};

// ---------------------------------------------------------------------------
// Node records (rec_node.cpp)
// ---------------------------------------------------------------------------

// One record of the file. Which fields a record uses depends on its type;
// the others stay zero or none.
struct REC_node {
    int type = REC_unknown_type;
    char name[REC_name_slot] = {};
    node* current = nullptr;        // AS ASSEMBLY, BY BODY, CU EDGE, ED HALFEDGE, FA FACE,
                                    // IN INSTANCE, PT VERTEX, SH SHELL
    node* made = nullptr;           // made by the conversion: POINT, surface, curve,
                                    // TRANSFORM, FEATURE
    // AS and BY: geometry lists (first records of chains); BY: topology chains.
    REC_node* gp_list = nullptr;
    REC_node* tr_list = nullptr;
    REC_node* sf_list = nullptr;
    node* face_chain = nullptr;
    node* edge_chain = nullptr;
    node* vertex_chain = nullptr;
    // GP, SF, TR: the next record of their list.
    REC_node* next = nullptr;
    // AT type number, FF feature type, SF and TR type TY.
    int number = 0;
    // AT IR, SF and TR EQ, TF TV, GP CO.
    int real_count = 0;
    double* reals = nullptr;
    // AT II.
    int int_count = 0;
    int* ints = nullptr;
    // AT IC (CS records, null for none); SF SD (dependent SF records).
    int record_count = 0;
    REC_node** records = nullptr;
    // AT: the owner record (from the owner's AL list).
    REC_node* owner = nullptr;
    // CS: the text.
    int char_count = 0;
    char* text = nullptr;
    // CU: its TR record; TR: its first and second surfaces and the CU record
    // that uses it; FA: its SF record; PT: its GP record; IN: TK and TF
    // records; TK: the CS record of its key; VR: the VR record named by BV.
    REC_node* track = nullptr;
    REC_node* surface = nullptr;
    REC_node* second_surface = nullptr;
    REC_node* user = nullptr;
    REC_node* position = nullptr;
    REC_node* token = nullptr;
    REC_node* transform = nullptr;
    REC_node* key = nullptr;
    REC_node* corner = nullptr;
    // ED reversed, TK kind 1, SF constructional.
    bool flag = false;
    // FF: the BODY it belongs to and its member list (references).
    node* body = nullptr;
    LIST_s* members = nullptr;
    // TK: the part; VR: incoming and outgoing HALFEDGE, VERTEX, LOOP.
    node* part = nullptr;
    node* incoming = nullptr;
    node* outgoing = nullptr;
    node* vertex = nullptr;
    node* loop = nullptr;
    // SF and TR: reference point or start and end points, box (null doubles
    // until set).
    double start[3];
    double end[3];
    double box[6];
    // The reader's own marks: the index was read; a list has claimed it.
    bool read = false;
    bool listed = false;
    // The conversion's marks: the geometry was made (once), and the status
    // it answered.
    bool geometry_done = false;
    int status = 0;
};

// The record of a node index: any type (expected < 0) or that type, which
// must then be present.
REC_node* REC__get_map(const REC_map& map, int index, int expected);
// Makes the records of the map, type by type, with their current nodes.
void REC__alloc_nodes(REC_map& map);
// Reads every node record.
void REC__read_nodes(REC_map& map);
// Frees every current node the records hold (a failed read).
void REC__free_made_nodes(REC_map& map);

// ---------------------------------------------------------------------------
// Schema steps (rec_sch.cpp)
// ---------------------------------------------------------------------------

REC_schema* REC__read_schema_header();
void REC__read_schema(REC_schema* schema);
void REC__check_schema(const REC_schema* schema);
REC_map* REC__read_map(REC_schema* schema);

// ---------------------------------------------------------------------------
// Reading operations (rec_io.cpp)
// ---------------------------------------------------------------------------

// Opens the earlier file for reading (kind 5, its header skipped); raises
// 104, 105 or 102 for the frustrum's refusals.
void REC__open(const char* key, int key_length, bool binary);
// Closes the file when it is open (raises 102 when the frustrum refuses).
void REC__close();
// Closes the file when it is open, ignoring the frustrum's answer (a path
// that is already failing).
void REC__close_quietly();
bool REC__file_open();
bool REC__binary();
int REC__read_int();
int REC__read_int_ge(int minimum);
double REC__read_double();
// A new block of the current frame holding the string and its terminator.
char* REC__read_string();
// A new block of count + 1 bytes holding the text and its terminator, or
// null for count 0.
char* REC__read_complex_string(int* count);
// Text form only: the next line, in the module's line buffer.
const char* REC__read_line();
// Raises corrupt contents when `count` elements, each taking at least
// `smallest` bytes in the text form (`smallest_binary` in the binary form),
// cannot fit in what the file has left.
void REC__check_count(long long count, int smallest_text, int smallest_binary, const char* routine);

// Raises a reader failure (class 8, code 100 unless given).
[[noreturn]] void REC__corrupt(const char* file, const char* routine, const char* message);
template <class... Args>
[[noreturn]] void REC__fail(const char* file, const char* routine, int error_class, int code, const char* format,
                            const Args&... args);

// ---------------------------------------------------------------------------
// Conversion (rec_convert.cpp)
// ---------------------------------------------------------------------------

// Turns the records into the current part: the ASSEMBLY or BODY of node 1,
// in state 2, holding the file key and the part's name. A failure frees
// every node the conversion made (the records' own nodes stay for the
// caller). `options` may be null.
node* REC__convert(MOD_problems* options, REC_map* map, const char* key, int key_length, const char* name);
// The receive options of the conversion running (null outside one).
MOD_problems* REC__conversion_options();
// Notes a geometry node the conversion made, freed if it fails.
void REC__note_made(node* geometry);
// Makes the geometry of a GP, SF, TF or TR record once: 0, or 1 when a
// blend of an unsupported kind was left out under options allowing it.
int REC__create_geometry(REC_node* record);
struct FACE_s;
// The reference point of a face's surface record: the middle of the
// bounded curve of the first fin of the face's first loop, or the point of
// that fin's vertex when the fin has no edge, no bounded curve comes back
// or no middle can be found (the null vector when it has no point either).
vector REC__face_reference_point(FACE_s* face);

// ---------------------------------------------------------------------------
// Geometry from equation arrays (rec_geometry.cpp)
// ---------------------------------------------------------------------------

struct POINT_s;
struct TRANSFORM_s;
struct BODY_s;

// Whether two points coincide within `RES_linear` (components below 1e-18
// taken as 0).
bool REC__coincident(vector a, vector b);
POINT_s* REC__mak_point(int count, const double* reals);
TRANSFORM_s* REC__mak_transform(int count, const double* reals);
node* REC__mak_surface(MOD_problems* options, int* status, int type, int n_eq, const double* eq, int n_sd,
                       node* const* dependents, vector point, box within, bool constructional);
node* REC__mak_curve(int type, int n_eq, const double* eq, vector start, vector end, int n_sf, node* const* surfaces);
// 'O', 'P', 'R' or 'C' for 0, 1, 2 or 3 within `RES_linear`.
char REC__convert_blend_type(double value);
// Extends the blend spines under an intersection curve until its chart can
// be made.
void REC__extend_track_spines(node* curve);
// Extends the spines of the body's blended-edge faces over the faces' boxes.
void REC__extend_body_spines(BODY_s* body);

// A seam for tests: when set, `REC_part` calls it after reading the nodes,
// so that a failure of any code can be raised inside it.
extern void (*REC__after_read_hook)(REC_map* map);

// ---------------------------------------------------------------------------

#include "kernel/base/err.h"

template <class... Args>
[[noreturn]] void REC__fail(const char* file, const char* routine, int error_class, int code, const char* format,
                            const Args&... args)
{
    ERR_report("REC", file, routine, error_class, code, format, args...);
    __builtin_unreachable();  // classes 1 and 8 unwind
}
