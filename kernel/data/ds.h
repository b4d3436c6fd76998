// The kernel's data structure: nodes, their hidden header, the run-time
// schema of the 137 node types and the node classes.
//
// Every kernel record is a `node` of one node type. The node types and their
// fields are listed once, in ds_schema_table.h; this header expands that list
// into the C++ record of each type (`ASSEMBLY_s`, `FACE_s`, ...), the type
// codes (`ASSEMBLY_nt`) and the class codes (`CURVE_cl`), and declares the
// schema's run-time descriptors and lookups (ds_tables.cpp) and the node
// classes (ds_class.cpp).
//
// Other DS headers: kernel/data/ds_traverse.h (traversal), kernel/model/ds.h
// (partition marks and deltas) and kernel/transfer/ds.h (transmit streams).
// kernel/README.md maps every prefix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "kernel/data/ds_schema_table.h"
#include "kernel/maths/vec.h"

// ---------------------------------------------------------------------------
// Nodes and the hidden header
// ---------------------------------------------------------------------------

// A node of any type. A node pointer points at the node's first field; it is
// never dereferenced as a `node` but cast to the record of its type.
struct node;

// Names a permanent node across interface calls; at most 28 bits, 0 for none.
using tag = int;

// The header in front of every node's first field. The six words of the
// header are kept in order; the three words that hold links (2, 3 and, for
// temporary data, 4) are pointer-sized on this target. Words 4 and 5 share
// one pointer-sized slot: temporary data keeps its back link there, a
// permanent node (and its rollback copy) its tag and its partition's tag,
// so the node's data stays 8-byte aligned behind 32 bytes. Temporary data
// has no partition.
struct DS_node_header {
    // Word 0: bits 0-7 node kind, 8-15 bulletin-board state, 16-31 node type.
    std::uint32_t kind_bb_type;
    // Word 1: bits 0-7 ephemeral byte, 8-15 traversal bits, 16-22 traversal
    // copy state, 23 transmit flag, 24-31 owner thread of temporary data.
    std::uint32_t eph_traverse_transmit;
    // Word 2: ephemeral ring link, traversal copy, or the node a rollback
    // copy copies.
    DS_node_header* ring;
    // Word 3: next member of the temporary chain, link of the rollback chain,
    // or the rollback copy of a changed permanent node.
    DS_node_header* chain;
    union {
        // Words 4 and 5 of temporary data: previous member of the temporary
        // chain.
        DS_node_header* previous;
        struct {
            // Word 4: the node's tag (permanent nodes and their rollback
            // copies).
            tag node_tag;
            // Word 5: tag of the PARTITION the node belongs to, 0 for none.
            tag partition_tag;
        };
    };
};
static_assert(sizeof(DS_node_header) % 8 == 0, "node data must stay 8-byte aligned");
static_assert(sizeof(DS_node_header) == 32, "a temporary link shares its slot with the two tags");

inline constexpr std::uint32_t DS_header_kind_mask = 0xFFu;
inline constexpr int DS_header_type_shift = 16;
inline constexpr std::uint32_t DS_header_transmit_bit = 1u << 23;

// The header in front of a node.
inline DS_node_header* DS_header_of(node* n)
{
    return reinterpret_cast<DS_node_header*>(reinterpret_cast<char*>(n) - sizeof(DS_node_header));
}

// The node kind (low byte of word 0): 0 permanent and unchanged since the
// last mark, 1 new, 2 changed, 3 deleted, 4 rollback copy, 5 workspace
// block, 6 temporary node, 7 temporary mark, 8 template or dead copy.
inline int DS_header_kind(const DS_node_header& header)
{
    return static_cast<int>(header.kind_bb_type & DS_header_kind_mask);
}

// Bytes of the hidden header on this target: six words, of which the three
// link words are pointer-sized and words 4 and 5 share one of them.
inline constexpr int DS_header_size = static_cast<int>(sizeof(DS_node_header));

// Node kinds (low byte of word 0).
inline constexpr int DS_kind_old = 0;        // permanent, unchanged since the last mark
inline constexpr int DS_kind_new = 1;        // permanent, made since the last mark
inline constexpr int DS_kind_mod = 2;        // permanent, changed since the last mark
inline constexpr int DS_kind_deleted = 3;    // deleted, kept for rollback
inline constexpr int DS_kind_copy = 4;       // rollback copy (log domain)
inline constexpr int DS_kind_workspace = 5;  // untyped temporary block
inline constexpr int DS_kind_temp_node = 6;  // temporary node
inline constexpr int DS_kind_mark = 7;       // temporary mark
inline constexpr int DS_kind_dead = 8;       // header template, dead copy or dead frame

// Whether a kind is temporary data (workspace block, temporary node or
// mark), whose words 4 and 5 hold its back link rather than tags.
inline bool DS__is_temporary_kind(int kind) { return kind >= DS_kind_workspace && kind <= DS_kind_mark; }

// The header of a node, and the node of a header.
inline DS_node_header* DS__header_of(const void* n)
{
    return reinterpret_cast<DS_node_header*>(const_cast<char*>(static_cast<const char*>(n)) -
                                             sizeof(DS_node_header));
}
inline node* DS__node_of_header(const DS_node_header* h)
{
    return reinterpret_cast<node*>(const_cast<DS_node_header*>(h) + 1);
}

inline void DS__set_kind(DS_node_header& h, int kind)
{
    h.kind_bb_type = (h.kind_bb_type & ~DS_header_kind_mask) | (static_cast<std::uint32_t>(kind) & 0xFFu);
}
// The type bits of word 0 (no null or workspace rule).
inline int DS__header_type(const DS_node_header& h) { return static_cast<int>(h.kind_bb_type >> 16); }
inline void DS__set_header_type(DS_node_header& h, int type)
{
    h.kind_bb_type = (h.kind_bb_type & 0xFFFFu) | (static_cast<std::uint32_t>(type) << 16);
}
inline int DS__bb_byte(const DS_node_header& h) { return static_cast<int>((h.kind_bb_type >> 8) & 0xFFu); }
inline void DS__set_bb_byte(DS_node_header& h, int bb)
{
    h.kind_bb_type = (h.kind_bb_type & ~0xFF00u) | ((static_cast<std::uint32_t>(bb) & 0xFFu) << 8);
}
inline int DS__eph_byte(const DS_node_header& h) { return static_cast<int>(h.eph_traverse_transmit & 0xFFu); }
inline void DS__set_eph_byte(DS_node_header& h, int byte)
{
    h.eph_traverse_transmit = (h.eph_traverse_transmit & ~0xFFu) | (static_cast<std::uint32_t>(byte) & 0xFFu);
}
inline int DS__traversal_bits(const DS_node_header& h) { return static_cast<int>((h.eph_traverse_transmit >> 8) & 0xFFu); }
inline void DS__set_traversal_bits(DS_node_header& h, int bits)
{
    h.eph_traverse_transmit = (h.eph_traverse_transmit & ~0xFF00u) | ((static_cast<std::uint32_t>(bits) & 0xFFu) << 8);
}
inline int DS__owner_thread(const DS_node_header& h) { return static_cast<int>(h.eph_traverse_transmit >> 24); }
inline void DS__set_owner_thread(DS_node_header& h, int thread)
{
    h.eph_traverse_transmit = (h.eph_traverse_transmit & 0x00FFFFFFu) | (static_cast<std::uint32_t>(thread) << 24);
}

// ---------------------------------------------------------------------------
// Node type codes and node class codes
// ---------------------------------------------------------------------------

#define DS__TYPE_CODE(code, NAME, description, transmittable, family) NAME##_nt = code,
// The code of every node type, 1 to 183 with gaps: `PLANE_nt` is 50.
enum DS_node_type : int { DS_NODE_TYPES(DS__TYPE_CODE) };
#undef DS__TYPE_CODE

// The node classes 1000 to 1034, the targets of pointer fields naming a set
// of node types. 1024 names no node type and has no name.
enum DS_node_class : int {
    ANY_BLOCK_cl = 1000,
    ANY_NODE_cl = 1001,
    TOPOLOGY_cl = 1002,
    GEOMETRY_cl = 1003,
    MODEL_cl = 1004,
    PART_cl = 1005,
    SURFACE_cl = 1006,
    SURFACE_OWNER_cl = 1007,
    CURVE_cl = 1008,
    CONIC_cl = 1009,
    CURVE_OWNER_cl = 1010,
    POINT_OWNER_cl = 1011,
    LIS_BLOCK_cl = 1012,
    LIST_OWNER_cl = 1013,
    ASSOCIATED_DATA_cl = 1014,
    ATTRIBUTE_OWNER_cl = 1015,
    FEATURE_OWNER_cl = 1016,
    FEATURE_MEMBER_cl = 1017,
    FIELD_VALUES_cl = 1018,
    ATTRIB_FEAT_cl = 1019,
    ENTITY_cl = 1020,
    SET_cl = 1021,
    SET_NODE_cl = 1022,
    TRANSFORM_OWNER_cl = 1023,
    SEGMENT_cl = 1025,
    PATCH_cl = 1026,
    PE_DATA_cl = 1027,
    PE_INT_GEOM_cl = 1028,
    SHELL_OR_BODY_cl = 1029,
    SU_ANALYTIC_FORM_cl = 1030,
    SU_SWEPT_FORM_cl = 1031,
    SU_SPUN_FORM_cl = 1032,
    SU_BLEND_FORM_cl = 1033,
    MODEL_DATA_cl = 1034,
};

// Node type codes index tables of this many entries (codes 0 to 183).
inline constexpr int DS_type_table_size = 184;

// ---------------------------------------------------------------------------
// Records of the node types
// ---------------------------------------------------------------------------

// The values a field's letter stands for: the kernel's `vector`, `interval`
// and `box`; an hvec is eleven doubles (pvec, u and v on the first and on
// the second surface, tangent, curve parameter t).
using DS_hvec_data = double[11];
using DS_routine = void (*)();  // letter q

#define DS__CTYPE_c char
#define DS__CTYPE_u unsigned char
#define DS__CTYPE_l bool
#define DS__CTYPE_n std::int16_t
#define DS__CTYPE_d std::int32_t
#define DS__CTYPE_t ::tag
#define DS__CTYPE_q DS_routine
#define DS__CTYPE_f double
#define DS__CTYPE_i ::interval
#define DS__CTYPE_v ::vector
#define DS__CTYPE_b ::box
#define DS__CTYPE_h DS_hvec_data

// The array bound a count puts after a member; the variable part is a
// zero-length trailing array whose elements follow the fixed part.
#define DS__DIM_ONE
#define DS__DIM_VAR [0]
#define DS__DIM_ARR(n) [n]

#define DS__VALUE_MEMBER(member, name, letter, count, transmitted, def) \
    DS__CTYPE_##letter member DS__DIM_##count;
#define DS__TYPE_POINTER_MEMBER(member, name, count, transmitted, TARGET) \
    TARGET##_s* member DS__DIM_##count;
#define DS__CLASS_POINTER_MEMBER(member, name, count, transmitted, TARGET) \
    ::node* member DS__DIM_##count;

#define DS__DECLARE_RECORD(code, NAME, description, transmittable, family) struct NAME##_s;
DS_NODE_TYPES(DS__DECLARE_RECORD)
#undef DS__DECLARE_RECORD

#define DS__DEFINE_RECORD(code, NAME, description, transmittable, family) \
    struct NAME##_s {                                                      \
        DS_FIELDS_##NAME(DS__VALUE_MEMBER, DS__TYPE_POINTER_MEMBER, DS__CLASS_POINTER_MEMBER) \
    };
DS_NODE_TYPES(DS__DEFINE_RECORD)
#undef DS__DEFINE_RECORD

// ---------------------------------------------------------------------------
// Schema descriptors (ds_tables.cpp)
// ---------------------------------------------------------------------------

// One field of a node type.
struct DS_field_descriptor {
    const char* name;     // lower case, unique within its type
    const char* type;     // the one-letter type string: "d", "p", "f", ...
    bool transmitted;     // written to and read from transmit files
    int reserved;         // always 0
    bool is_pointer;      // exactly when the letter is p
    int target;           // p fields: node type code or node class code; else 0
    int n_elements;       // 0 one value, 1 the variable part, n > 1 an array of n
    int offset;           // bytes from the node's first field
    int size;             // element size; n x element size for an array of n
};

// One node type.
struct DS_type_descriptor {
    const char* name;          // "PLANE", "NURBS_SURF", "BODY"
    const char* description;   // "Plane", "NURBS surface", "Body"
    bool transmittable;        // nodes of the type are written to transmit files
    int n_fields;
    int fixed_size;            // bytes of the fixed part; start of the variable part
    int element_size;          // bytes of one variable-part element; 0 for none
    const DS_field_descriptor* fields;  // n_fields records in field order
};

// Writes a type's defaults into a new node whose data is all zero bytes;
// n is the node's number of variable-part elements.
using DS_filler = void (*)(node* n, int n_elements);

// The descriptor of each node type code 0 to 183, null for a code without a
// type; set by `DS_init_table`, cleared by `DS_free_table`.
extern const DS_type_descriptor* DS_type_table[DS_type_table_size];

// The default filler of each node type code, null for a code without a type
// and for a type whose new nodes keep all zero bytes.
extern DS_filler DS_filler_table[DS_type_table_size];

// Fills `DS_type_table` and `DS_filler_table` from the catalogue and marks
// the table built. Called at data-structure start.
void DS_init_table();

// Clears both tables and the built mark. Called at data-structure stop.
void DS_free_table();

// Whether the table is built.
bool DS_table_built();

// The version of this schema, 10004.
int DS_schema_version();

// The modeller version, 1001123, written into transmit, journal and schema
// files and used in the schema key.
int DS_modeller_version();

// Writes the schema key "SCH_<modeller version>_<schema version>" of this
// kernel ("SCH_1001123_10004") into `buffer` of `size` bytes, cut to fit and
// NUL-terminated; returns the key's full length.
int DS_schema_key(char* buffer, int size);

// The offset of the field `name` (exact, case-sensitive) of node type
// `node_type`, or -1 when the code has no type or the type no such field.
// Builds the table first when it is not built.
int DS_field_offset(int node_type, const char* name);

// The descriptor of a node type code, or null for a code without a type
// (including codes outside 0 to 183). Reads the catalogue, built or not.
const DS_type_descriptor* DS_type_descriptor_of(int node_type);

// The code of the node type named `name` ("NURBS_SURF"), or 0 when no type
// bears that name.
int DS_type_code_of_name(const char* name);

// The field `name` of node type `node_type`, or null.
const DS_field_descriptor* DS_find_field(int node_type, const char* name);

// Whether a new permanent node of the type starts with its header's transmit
// flag set: the type's `transmittable`, except that LIST and the value arrays
// INT_VALUES, REAL_VALUES, CHAR_VALUES, POINT_VALUES, VECTOR_VALUES,
// SHORT_VALUES and BOX_VALUES start clear until their user sets the flag.
bool DS_type_starts_transmitted(int node_type);

// The name of a node type or node class code as the schema prints it
// ("FACE", "CURVE_cl"), or null for a code that names neither.
const char* DS_target_name(int code);

// The whole schema as text, in ascending type code: one "type" line per
// node type and one "field" line per field with its letter, flags, target,
// element count, offset, size and default.
std::string DS_schema_dump();

// ---------------------------------------------------------------------------
// Layout rule
// ---------------------------------------------------------------------------

// Element size and alignment of a type letter, with pointers (letters p and
// q) of `pointer_bytes` bytes; {0, 0} for an unknown letter.
struct DS_letter_layout {
    int size;
    int alignment;
};
constexpr DS_letter_layout DS_layout_of_letter(char letter, int pointer_bytes)
{
    switch (letter) {
    case 'c': case 'u': case 'l': return {1, 1};
    case 'n': return {2, 2};
    case 'd': case 't': return {4, 4};
    case 'p': case 'q': return {pointer_bytes, pointer_bytes};
    case 'f': return {8, 8};
    case 'i': return {16, 8};
    case 'v': return {24, 8};
    case 'b': return {48, 8};
    case 'h': return {88, 8};
    default: return {0, 0};
    }
}

struct DS_type_layout {
    int fixed_size;
    int element_size;
};

// Lays out `fields` by the schema's rule, writing each field's offset and
// size, and answers the type's fixed part and element size: each field at the
// running offset raised to its letter's alignment; the variable part (always
// last) starts the unpadded fixed part; otherwise the fixed part is padded to
// the largest alignment; a type without fields has one byte. The kernel's own
// layout uses 8-byte pointers; the layout of a schema archive, whose
// pointers count 4 bytes, uses 4.
constexpr DS_type_layout DS_lay_out_fields(std::span<DS_field_descriptor> fields, int pointer_bytes)
{
    if (fields.empty()) return {1, 0};
    int running = 0;
    int largest_alignment = 1;
    for (DS_field_descriptor& field : fields) {
        const DS_letter_layout letter = DS_layout_of_letter(field.type[0], pointer_bytes);
        if (letter.alignment > largest_alignment) largest_alignment = letter.alignment;
        running = (running + letter.alignment - 1) / letter.alignment * letter.alignment;
        field.offset = running;
        if (field.n_elements == 1) {
            field.size = letter.size;
            return {running, letter.size};
        }
        field.size = letter.size * (field.n_elements > 1 ? field.n_elements : 1);
        running += field.size;
    }
    return {(running + largest_alignment - 1) / largest_alignment * largest_alignment, 0};
}

// ---------------------------------------------------------------------------
// Node classes (ds_class.cpp)
// ---------------------------------------------------------------------------

// Class bits of the node types (`DS_class_bits`): curve, surface, geometry,
// topology and part.
inline constexpr std::uint32_t DS_curve_bit = 1u << 0;
inline constexpr std::uint32_t DS_surface_bit = 1u << 1;
inline constexpr std::uint32_t DS_geometry_bit = 1u << 2;
inline constexpr std::uint32_t DS_topology_bit = 1u << 3;
inline constexpr std::uint32_t DS_part_bit = 1u << 4;

// Whether node type `node_type` belongs to `class_or_type`: a node class
// 1000 to 1034 by its rule, otherwise equality of the two codes. Pure.
bool DS_type_in_class(int node_type, int class_or_type);

// The class bits of a node type code; 0 for codes without a type and for
// codes outside 0 to 183.
std::uint32_t DS_class_bits_of(int node_type);

// Start (action 1) and stop (action 2) of the node-class module: start
// answers 2 when already started, else runs the common module start steps,
// marks the module started and answers 1; stop clears the mark and answers
// 3; any other action answers 3.
int DS_class_init(int action);

// The common start steps of the node-class module: hand the maths library
// its domain-error printer and handler.
void DS__load_null_values();

// Printers of the node-class module. Each writes into `out` and returns the
// end of what it wrote (a NUL is stored there); `out` must hold 96 bytes.
// `$node_class`: the class name ("CURVE_cl") or "unknown:%d".
char* DS_print_node_class(char* out, int code);
// `$eph_type`: the name of ephemeral type 0 to 113 or "<bad-eph-type %d>".
char* DS_print_eph_type(char* out, int eph_type);
// `$part_state`, `$assembly_type`, `$instance_type`, `$body_type`.
char* DS_print_part_state(char* out, int state);
char* DS_print_assembly_type(char* out, int type);
char* DS_print_instance_type(char* out, int type);
char* DS_print_body_type(char* out, int type);
// The formatter of the `$part_state` escape, for every module that reports
// with it: one formatter under the name, whichever module registers first.
struct UTL_arg;
char* DS_part_state_escape(char* out, const char* flags, const UTL_arg& value);

// ===========================================================================
// The node store
// ===========================================================================

// ---------------------------------------------------------------------------
// Limits and codes
// ---------------------------------------------------------------------------

inline constexpr int DS_max_allocation_bytes = 0x3FFFFFB8;  // largest data size of one allocation
inline constexpr int DS_standard_hunk_size = 130752;       // usable bytes of a standard hunk
inline constexpr int DS_stream_buffer_bytes = 130688;      // transmit and receive buffers
inline constexpr int DS_tag_limit_none = 0x0FFFFFFF;       // the 28-bit limit; "no tag limit"
inline constexpr int DS_highest_high_tag = 0x0FFFFFFE;

// Internal failure codes of the node store.
inline constexpr int DS_code_invalid = 0;          // invalid node or address (class 8)
inline constexpr int DS_code_out_of_memory = 1;    // class 9
inline constexpr int DS_code_too_large = 2;        // allocation above the limit (class 8)
inline constexpr int DS_code_tag = 179;            // tag limit, tag space, refused tag (class 9)

// Allocation domains of the storage allocator.
inline constexpr int DS_domain_node = 1;
inline constexpr int DS_domain_workspace = 2;
inline constexpr int DS_domain_log = 3;
inline constexpr int DS_size_classes = 85;

// ---------------------------------------------------------------------------
// Memory hunks (ds_ha.cpp)
// ---------------------------------------------------------------------------

// A hunk: one frustrum allocation of `size` usable bytes plus this record
// in front and an 8-byte tail guard (the size again) behind.
struct DS_hunk {
    DS_hunk* next;
    DS_hunk* previous;
    std::uint32_t size;
    std::uint8_t keep;  // 1: an emptied hunk stays with its domain
    std::uint8_t unused[3];
};
inline constexpr int DS_hunk_overhead = static_cast<int>(sizeof(DS_hunk)) + 8;

// Start (1) and stop (2) of the hunk layer: 1 started, 2 already started,
// 3 stopped. Start clears the lists, allows frustrum allocation and tops the
// reserve up to 4 free hunks; stop returns every hunk to the frustrum.
int DS__HA_init(int action);
// Takes a hunk of at least max(bytes, 130752) usable bytes for `domain`,
// from the free hunks or the frustrum; returns its chunk area and sets
// `size`, or null when a larger request cannot be met. A failing standard
// hunk is the severe report "DS-fault: Ran out of memory in critical region".
char* DS__HA_new_hunk(int domain, long long bytes, int* size);
// Returns the emptied hunk of a chunk area to the free-hunk list, then trims.
void DS__HA_free_hunk(char* area, int list);
void DS__HA_keep_hunks(int list);
void DS__HA_unkeep_hunks(int list);
bool DS__HA_check();
// The first hunk of list 0 (free) to 3, the chunk area of a hunk, and the
// hunk holding an address (null when none does).
DS_hunk* DS__HA_first(int list);
inline char* DS__HA_area(DS_hunk* h) { return reinterpret_cast<char*>(h + 1); }
DS_hunk* DS__HA_hunk_of(const void* address);
int DS__HA_free_hunks();
long long DS__HA_free_bytes();
long long DS__HA_obtained_bytes();
// The most bytes held from the frustrum at once since the start or the last
// reset; the reset starts it again from what is held now.
long long DS__HA_peak_bytes();
void DS__HA_reset_peak();
int DS__HA_active_hunks();
int DS__HA_alignment();
// Whether the address lies strictly inside the span of all hunks.
bool DS__HA_in_span(const void* address);
// Allows or refuses frustrum allocation (a refused one answers null).
void DS__HA_allow_frustrum(bool allow);

// ---------------------------------------------------------------------------
// Storage allocator (ds_sa.cpp)
// ---------------------------------------------------------------------------

// Start (1) and stop (2): resets the three domains and the hunk layer.
int DS__SA_init(int action);
int DS__CP_init(int action);
// Takes `bytes` (header included) from a domain: the fast path of an exact
// small class, else the generic search. Null when no memory was found (the
// allocator has reported).
char* DS__SA_alloc(int domain, long long bytes, int thread);
char* DS__SA_alloc_generic(long long bytes, int units, int size_class, int domain, int thread);
// Allocates the chunk that starts at `address` in a domain (restoring a node
// at its old address); null when the address is not inside a free chunk.
char* DS__SA_alloc_at(char* address, long long bytes, int domain);
// Frees a node-domain chunk, merging with free neighbours.
void DS__SA_free_chunk(char* chunk, int thread);
// Puts a workspace or log chunk straight back on its class list.
void DS__SA_free_to_list(int domain, char* chunk);
bool DS__SA_merge_domain(int domain, bool force, int thread);
void DS__SA_tidy(int domain, bool release_allowed);
void DS__SA_release_domain(int domain);
// The next chunk in use after `chunk` (null: the first) over the given
// domains (0 ends the list), each hunk from its last chunk to its first.
char* DS__SA_next_chunk(char* chunk, int d1, int d2, int d3);
void DS__SA_memory_usage(long long* bytes_used, long long* count_used, long long* free_chunks,
                         long long* free_bytes, long long* total_bytes);
bool DS__SA_check();
bool DS__CP_check();
bool DS_tidy_memory();
// Chunk words: size in 8-byte units, spare trailing bytes, whether in use.
int DS__chunk_units(const char* chunk);
int DS__chunk_spare(const char* chunk);
bool DS__chunk_in_use(const char* chunk);
// Bytes of an allocation: 8 x units - spare.
inline long long DS__chunk_bytes(const char* chunk) { return 8LL * DS__chunk_units(chunk) - DS__chunk_spare(chunk); }
// Whether `chunk` is the data area of a chunk in use of the hunks, checked
// through its boundary words.
bool DS__chunk_valid(const void* chunk);
// The bad chunks the last chunk check recorded (at most 128).
int DS__CP_bad_chunks(char** out, int capacity);
// The size class of a count of units; the free hunk count the reserve
// watch and the sweep policies read.
int DS__SA_class_of_units(long long units);
// The domain's free-list statistics: chunks and units on its lists.
void DS__SA_domain_free(int domain, long long* chunks, long long* units);
bool DS__SA_reserve_mode();

// ---------------------------------------------------------------------------
// Address diagnosis and the data-structure print escapes (ds_sa.cpp,
// ds_debug.cpp)
// ---------------------------------------------------------------------------

// Whether a header address lies inside the span of the hunks and on the
// allocator's 8-byte unit.
bool DS__SA_plausible_address(const void* header);
// The result of walking one hunk's chunks: sound, or the first chunk whose
// boundary words disagree and the fence (its prefix) before it.
struct DS_hunk_walk {
    bool sound = true;
    char* first_bad = nullptr;
    char* fence = nullptr;
    bool from_start = false;  // the hunk's first chunk is already bad
};
DS_hunk_walk DS__CP_walk_hunk(DS_hunk* h);
// The chunk of a hunk whose data area holds `address`, or whose 8-byte
// prefix does (`in_prefix` set; the chunk after the prefix is answered).
// Walks from the hunk's start and answers null when the walk meets a size
// that leaves the hunk before reaching the address.
char* DS__CP_chunk_at(DS_hunk* h, const void* address, bool* in_prefix);
// Whether `chunk` starts a chunk whose size and trailer agree (in use or
// free).
bool DS__CP_is_boundary(const void* chunk);

// The domain (1 node, 2 workspace, 3 log) whose hunk holds an address; 0
// for none.
int DS__domain_of_address(const void* address);
// Registers the escapes "t", "tag", "node", "frame" and "ds_domain" of the
// formatted print. Run at every data-structure start.
void DS__register_print_escapes();

// ---------------------------------------------------------------------------
// Nodes (ds_node.cpp)
// ---------------------------------------------------------------------------

// Permanence codes.
inline constexpr int DS_null_permanence = 1;
inline constexpr int DS_permanent = 2;
inline constexpr int DS_temporary = 3;

// Allocates a node of `type` with `n` variable elements: permanent (2, tagged)
// or temporary (any other value, placed after `contemporary` or at the end of
// the calling thread's chain). Its data is zeroed and its defaults written.
// Null when memory or the tag space ran out (the allocator or the tag table
// has reported). Raises "requested allocation too large" (class 8, code 2).
node* DS_alloc_node(int type, int n, int permanence, node* contemporary);
node* DS__alloc_node(int type, int n, int permanence, node* contemporary, int thread);
// A copy of a node (same type and variable length) or of a workspace block.
node* DS_copy_node(node* n, int permanence);
// Makes a temporary node permanent in place and tags it.
void DS_make_permanent(node* n);
// Frees a permanent node (through rollback bookkeeping) or temporary data.
void DS_free(void* block);

// The free-fill switch, a diagnostic for reads of freed memory, off at
// load: while on, the data bytes of a node or block are overwritten with the
// word 0xDEADBEEF as it dies (temporary data as it is freed, the UNIVERSE's
// new chain as it is emptied, permanent frames of the change chains as they
// become dead), so a stale reference reads an unmistakable pattern. Only
// the data is filled; the header and the allocator's words are kept.
extern bool DS_free_fill;
inline constexpr std::uint32_t DS_free_fill_word = 0xDEADBEEFu;
// Fills the data bytes behind `h` (its allocation less the header) with the
// word, a last partial word with its leading bytes, whatever the switch.
void DS__fill_freed(DS_node_header* h);
// The one test of the switch on every free path.
inline void DS__free_fill(DS_node_header* h)
{
    if (DS_free_fill) DS__fill_freed(h);
}

// Frees a block (workspace or temporary node) when the scope ends, an unwind
// included, unless `release` handed it on first.
class DS_block_scope {
public:
    explicit DS_block_scope(void* block = nullptr) : block_(block) {}
    ~DS_block_scope()
    {
        if (block_ != nullptr) DS_free(block_);
    }
    DS_block_scope(const DS_block_scope&) = delete;
    DS_block_scope& operator=(const DS_block_scope&) = delete;
    void reset(void* block)
    {
        if (block_ != nullptr) DS_free(block_);
        block_ = block;
    }
    void* release()
    {
        void* b = block_;
        block_ = nullptr;
        return b;
    }

private:
    void* block_;
};
// Whether `address` is a live block of `expected`: a node type, a node class,
// 2 (workspace), 1000 (any live block) or 1001 (any node).
bool DS_validate(const void* address, int expected);
// Whether `address` is a live node of the store (permanent or temporary),
// asked quietly: false for null, a freed node or any other address.
bool DS_node_is_live(const void* address);
int DS_node_permanence(const void* n);
int DS_node_category(const void* n);
// Data bytes of a node or block (user field excluded); its variable length.
int DS_node_size(const void* n);
int DS_variable_length(const void* n);
// The node type of a node: 1 for null, 2 for a workspace block. Inline:
// every walk over the model asks it of each node it meets.
inline int DS_node_type(const void* n)
{
    if (n == nullptr) return NULLP_nt;
    const DS_node_header& h = *DS__header_of(n);
    if (DS_header_kind(h) == DS_kind_workspace) return WORKSPACE_nt;
    return DS__header_type(h);
}
// The data size of `n` elements of a type: fixed + n x element, computed
// without overflow; -1 for a code without a type, and for a negative count
// of a type with a variable part (its node would be shorter than its fixed
// part).
inline long long DS__data_size_of(const DS_type_descriptor* d, long long n)
{
    if (d == nullptr || (n < 0 && d->element_size > 0)) return -1;
    return d->fixed_size + n * d->element_size;
}
long long DS__data_size(int type, long long n);

void DS_set_user_field_length(int words);
int DS_user_field_length();
void DS_set_user_field_types(const int* types, int count);
int DS_ask_user_field_types(int* types, int capacity);
bool DS_type_has_user_field(int type);
bool DS_node_has_user_field(const void* n);
bool DS_ask_user_field(const void* n, int* values);
bool DS_set_user_field(node* n, const int* values);
bool DS__clear_user_field(node* n);
bool DS__swap_user_fields(tag a, tag b);
// The user field of a node: its last words before the spare bytes (no
// alignment is promised: copy it with memcpy).
void* DS__user_field_of(const void* n);
void DS_set_type_flag(node* n, bool on);
bool DS_check(int level);
bool DS_check_all(bool reset);
node* DS__find_node_of_type(int type);
void* DS_next_node(void* n);
int DS_max_allocation();
int DS_stream_buffer_size();
int DS_state();
void DS__set_state(int state);
// Flags of a receive and transmit in progress, which `DS_check_all` abandons.
void DS__set_receive_in_progress(bool on);
void DS__set_transmit_in_progress(bool on);
// Counts of the store: blocks, bytes and tags (22 words).
struct DS_statistics_t {
    int permanent_blocks, temporary_blocks, ephemeral_blocks, system_blocks;
    long long permanent_bytes, temporary_bytes, free_bytes, system_bytes, total_bytes;
    int highest_low_tag, live_tags, empty_slots, bb_flags;
    int traversal_marks[8];
};
void DS_statistics(DS_statistics_t* out);
void DS_print_statistics();

// The number and bytes of the permanent and of the temporary nodes of one
// node type (a diagnostic).
struct DS_nt_statistics_t {
    int permanent_nodes, temporary_nodes;
    long long permanent_bytes, temporary_bytes;
};
void DS_nt_statistics_d(int node_type, DS_nt_statistics_t* out);
// Prints the memory in use, the hunks of the free list and of each domain,
// and a table of the node types that have permanent, temporary or rollback
// nodes, with their counts, bytes and a bar scaled to the largest row.
void DS_print_nt_statistics_d();
// Start (1) and stop (2) of the node-type usage counters: a start registers
// with the thread module their reset, run before workers start, and their
// print ("DS-US-STATS node ..." per node type), run after the workers
// finish; both act only while the thread statistics are on. Nothing counts
// into them. Answers as a module start (1 started, 3 on stop).
int DS__US_init(int action);

// Prints one node as "$node" and a newline, or with the print escape
// `escape` (its first 255 characters) in place of "node": to the formatted
// print, or through the caller's line function (null: the formatted print).
void DS_print_node(const void* n, const char* escape = nullptr);
void DS_fn_print_node(void (*line_fn)(const char* line), const void* n, const char* escape = nullptr);

// A diagnostic watch on tags: while set, making a permanent node whose tag
// is one of `tags` calls `on_alloc` with the tag, and freeing a permanent
// node whose tag is one of them calls `on_free` with it (either routine may
// be null). The caller keeps the array alive while the watch is set; a
// count of 0 or below, or a null array, ends the watch.
using DS_tag_watch_fn = void (*)(int tag);
void DS_set_tag_watch(const int* tags, int count, DS_tag_watch_fn on_alloc, DS_tag_watch_fn on_free);

// Abandon a receive or a transmit in progress (the transfer modules); true
// when everything closed.
bool DS__rcv_abort();
bool DS__xmt_abort();
// Appends a pmark to a pmark array, growing it by doubling (partition
// rollback; kernel/model/ds_mark.cpp); the new length.
int DS__pmark_array_append(PMARK_ARRAY_s* array, PMARK_s* pmark);

// ---------------------------------------------------------------------------
// Temporary frames and ephemerals (ds_tm.cpp)
// ---------------------------------------------------------------------------

int DS__TM_init(int action);
// Opens a frame at the end of the calling thread's chain.
node* DS_temp_mark();
// Frees the mark (null: the whole chain) and every member after it.
void DS_temp_clear(node* mark);
void DS_temp_clear_between(node* first, node* last, int mode, const int* types, int count);
// Opens a frame at construction and clears the store back to it on every
// way out of the scope, an unwinding failure included.
class DS_temp_scope {
public:
    DS_temp_scope() : mark_(DS_temp_mark()) {}
    ~DS_temp_scope() { DS_temp_clear(mark_); }
    DS_temp_scope(const DS_temp_scope&) = delete;
    DS_temp_scope& operator=(const DS_temp_scope&) = delete;

private:
    node* mark_;
};
// Untyped temporary memory of n_bytes, cleared to zero, placed by
// `placement` (2 current frame, 1 outer frame, 0 outermost) or next to
// `contemporary`.
void* DS_alloc(int n_bytes, int placement, node* contemporary);
void DS_reincarnate(void* block, int placement, node* contemporary);
void DS__tm_free(DS_node_header* h, int thread);
void DS__tm_unlink(DS_node_header* h);
void DS_attach_ephemeral(void* owner, void* temp, int eph_type);
void* DS_find_ephemeral(const void* n, int eph_type);
void* DS_owner_of_ephemeral(const void* ephemeral);
void DS_detach_ephemeral(void* ephemeral);
void* DS_detach_any_ephemeral(void* n, int eph_type);
bool DS_free_any_ephemeral(void* n, int eph_type);
bool DS__validate_eph_chain(DS_node_header* h, bool copies_allowed);
bool DS__tm_check();
// Whether `h` is the header of an allocation of frame class 0 to 13.
bool DS__fr_validate(const DS_node_header* h, int frame_class);
int DS_set_eph_relocate_type(int eph_type);
int DS_set_eph_adopt_type(int eph_type);
// Dissolves the ephemeral links of a header (owner or ephemeral).
void DS__release_ephemerals(DS_node_header* h);
// The header template every new header is filled from.
const DS_node_header& DS__header_template();
// Whether the calling thread's chain (or thread t's) is empty.
bool DS__tm_chain_empty(int thread);
// Makes every thread's chain empty and forgets the outer mark.
void DS__tm_reset_chains();
// The final routine that moves the workers' temporaries onto thread 0.
void DS__tm_adopt_worker_temporaries();
// The outer mark of the interface call (thread 0), or null.
node* DS__outer_mark();
// Told by the interface call frame on entry and exit: the call depth and
// whether an older-interface routine runs. The first mark of thread 0 at
// depth 1 with no older routine becomes the outer mark.
void DS_note_interface_call(int depth, bool older_interface_active);

// ---------------------------------------------------------------------------
// Tags (ds_tag.cpp)
// ---------------------------------------------------------------------------

ROOT_TAG_TABLE_s* DS__init_tags();
// Forgets the tag table, whose storage goes with the node store's stop: no
// tag resolves until the next start builds a table.
void DS__forget_tags();
// Issues and enters a tag for a permanent node; 0 for a tag-table node, or
// when the tag space is exhausted (reported, class 9, code 179; the table
// is left as it was).
int DS__alloc_tag(node* n, int thread);
// Whether a tag for a node of `type` can be issued; reports exhaustion.
bool DS__tag_space_left(int type);
int DS__reserve_tag(bool low);
// Enters a node under the tag in its header; null (refused with code 179)
// for a tag of 0, above 0x0FFFFFFE, or already entered.
ROOT_TAG_TABLE_s* DS__register_tag(node* n, int thread);
void DS__free_tag(int t, int thread);
node* DS_node_of_tag(int t);
node* DS__node_of_tag_raw(int t);
int DS_tag_of_node(const void* n);
void DS_swap_tags(node* a, node* b, bool swap_user_fields);
int DS_highest_tag();
void DS_set_tag_limit(int limit);
ROOT_TAG_TABLE_s* DS__tag_table();
void DS__set_tag_table(ROOT_TAG_TABLE_s* root);
void DS__save_tag_counters();
ROOT_TAG_TABLE_s* DS__restore_tag_table();
void DS__tag_statistics(int* highest_low, int* live, int* empty_slots);

// ---------------------------------------------------------------------------
// Permanent node memory and change chains (ds_pm.cpp)
// ---------------------------------------------------------------------------

// The three change chains.
inline constexpr int DS_new_chain = 0;
inline constexpr int DS_del_chain = 1;
inline constexpr int DS_copy_chain = 2;

int DS_PM_init(int action);
// A new [new] permanent node in `chunk` (or fresh storage) on the new chain;
// null when no storage was found.
node* DS__pm_alloc(int type, int n, DS_node_header* chunk, int thread);
void DS__pm_free(DS_node_header* h, int thread);
void DS_bb_set(node* n, int bb);
void DS__pm_commit(int thread);
void DS__pm_undo(int thread);
void DS__pm_stop_logging(int thread);
bool DS__pm_check();
// Appends a copy to the copy chain (rollback logging).
void DS__pm_append_copy(DS_node_header* copy);
// Sweeps a chain's dead frames back to their domains.
void DS__pm_sweep(int chain);
// Counters of a chain and the change count (null integer: no mark).
int DS__pm_live(int chain);
int DS__pm_dead(int chain);
void DS__pm_set_live(int chain, int count);  // test fixtures and the check's repair
DS_node_header* DS__pm_first(int chain);
int DS_change_count();
void DS__set_change_count(int count);
void DS__count_change();

// ---------------------------------------------------------------------------
// Rollback logging and the UNIVERSE (ds_log.cpp)
// ---------------------------------------------------------------------------

// Makes the rollback copy of a permanent node whose kind is 0, before its
// first change since the last mark. Writers test the kind byte first.
void DS__log(node* n);
// Logs `n` when its kind shows it unchanged since the last mark.
inline void DS_log_if_old(node* n)
{
    if (n != nullptr && DS_header_kind(*DS__header_of(n)) == DS_kind_old) DS__log(n);
}
int DS__init_universe(int action);
UNIVERSE_s* DS_universe();
ROLL_DATA_s* DS_roll_data();
SESSION_DATA_s* DS_session_data();
bool DS_is_first_partition(const PARTITION_s* p);
PARTITION_s* DS_partition_of_node(const void* n);
PARTITION_s* DS__partition_of_header(const DS_node_header* h);
void DS__set_partition_of_header(DS_node_header* h, const PARTITION_s* p);
bool DS_partition_rollback_mode();
void DS_set_partition_rollback_mode();
// Partition-rollback mode.
void DS__roll_log(node* n);
node* DS__alloc_permanent_node(int type, int n, DS_node_header* existing, bool tag_it, int thread);
void DS__free_permanent_node(DS_node_header* h, int thread);
void DS__sweep_new_chain(PARTITION_s* p);
void DS__sweep_copy_chain(PARTITION_s* p);
bool DS__type_kept_per_partition(int type);
// Whether the interface names nodes of the type by tag: partition,
// assembly, instance, body, the topology, point, list, attribute
// definition, attribute, feature, transform and the curve and surface
// types (not WORLD, not blend boundaries).
bool DS_is_interface_type(int type);
// The partition's current pmark is recorded against the current session
// mark (appended to the UNIVERSE's `pmarks_at_current`, its use count
// raised) when that array exists; `at_current_mark` is cleared. (Also
// known as recording the pmark at the mark.)
void DS__leave_current_mark(PARTITION_s* p);
// Whether a pointer field admits a node of `type` (its target type, or a
// member of its target class).
bool DS__field_admits(const DS_field_descriptor& field, int type);
// The body of a node or log copy: the bytes after the hidden header (fixed
// part, variable part and user field).
long long DS__body_bytes(const DS_node_header* h);
// Whether `body_bytes` is the body length of some node of `type` (a type
// with a descriptor); false for anything else.
bool DS__body_fits_type(int type, long long body_bytes);
// A dead node (kind 3, tag 0) of `type` and body length in the partition,
// at the front of its `del` chain. Raises "requested allocation too small:
// n_bytes = $d" (class 1) and "... too large ..." (class 8, code 2); null
// when memory ran out.
node* DS__alloc_del_node(PARTITION_s* p, int type, long long body_bytes, int thread);
// Clears a header's bulletin-board byte, ephemeral link and word 1 but for
// the owner thread and the typed flag. (Also known as resetting a header.)
void DS__clear_header_state(DS_node_header* h);
// Takes a node off the UNIVERSE's new chain when it is on it.
void DS__unlink_universe_new(DS_node_header* h);
// Follows the pointer fields of a new or logged node: a target that is not
// live or does not fit its field is warned ("Field $s of $node is not valid:
// $node", "Entry j in field $s of $node is not valid: $node", class 5) and
// cleared; a new node without a partition joins this partition's `new`
// chain.
void DS__distribute(PARTITION_s* p, DS_node_header* h);
// `distribute_connected_nodes`: `DS__distribute` over every logged and new
// node of the partition, newly adopted ones included.
void DS__adopt_connected_nodes(PARTITION_s* p);
// Frees every node of the UNIVERSE's new chain (tags released, data filled
// while the free-fill switch is on) and empties it.
void DS__free_universe_new_chain();
// A pmark's use count is above 0, or it is the current pmark of a partition
// standing at the current session mark.
bool DS_pmark_in_use(const PMARK_s* pmark);
// Frees a partition that is at its pmark, whose only pmark is an unused
// root, and that is neither the first nor the session's current partition,
// with its WORLD, pmark, chain heads and receive data; false otherwise.
bool DS__free_empty_partition(PARTITION_s* p);
// Copies a log copy's body back over its node, gives the node the copy's
// tag when they differ, and clears its ephemeral link, bulletin-board byte
// and traversal bits.
void DS__restore_from_copy(DS_node_header* copy);
// The copy becomes dead (kind 8) and its node unchanged (kind 0); the
// partition's copy counts follow. (Also known as dropping a copy.)
void DS__kill_copy(PARTITION_s* p, DS_node_header* copy);
// A `new` entry becomes dead (kind 8), its tag released when the table
// still names it; the partition's new counts follow.
void DS__kill_new(PARTITION_s* p, DS_node_header* h);

// Calls fn(field, element, offset) for every pointer slot of a node body of
// `type` and `body_bytes` bytes (user field included): single fields, fixed
// arrays element by element and the variable part counted from the length.
template <class Fn>
void DS__for_each_pointer_slot(int type, long long body_bytes, Fn&& fn)
{
    const DS_type_descriptor* d = DS_type_descriptor_of(type);
    if (d == nullptr) return;
    const long long user = DS_type_has_user_field(type) ? 4LL * DS_user_field_length() : 0;
    const long long data = body_bytes - user;
    for (int f = 0; f < d->n_fields; ++f) {
        const DS_field_descriptor& field = d->fields[f];
        if (!field.is_pointer) continue;
        long long count = field.n_elements == 0 ? 1 : field.n_elements;
        if (field.n_elements == 1)
            count = d->element_size == 0 || data < d->fixed_size ? 0 : (data - d->fixed_size) / d->element_size;
        for (long long k = 0; k < count; ++k) {
            const long long offset = field.offset + k * static_cast<long long>(sizeof(void*));
            if (offset + static_cast<long long>(sizeof(void*)) > data) break;
            fn(field, static_cast<int>(k), static_cast<int>(offset));
        }
    }
}

// ---------------------------------------------------------------------------
// Rollback consistency check (ds_roll_check.cpp)
// ---------------------------------------------------------------------------

bool DS__roll_check();
bool DS__check_global_new_chain();
bool DS__check_global_del_chain();
bool DS__check_new_chain(PARTITION_s* p);
bool DS__check_copy_chain(PARTITION_s* p);
bool DS__check_del_chain(PARTITION_s* p);

// ---------------------------------------------------------------------------
// Roll file (ds_rf.cpp): rollmarks in the frustrum's rollback file
// ---------------------------------------------------------------------------

int DS__rf_init(int action);
bool DS__rf_open_rollfile(int smallest, int largest);
bool DS__rf_close_rollfile();
int DS__rf_size();
int DS__rf_begin_rollmark(int previous);
void DS__rf_begin_section(int section);
bool DS__rf_save_frame(DS_node_header* h, bool address_only);
void DS__rf_end_rollmark(int status);
void DS__rf_start_reading(int rollmark);
void DS__rf_seek_section(int section);
// Reads the next record of the section: mode 1 the address (image skipped),
// 2 the image restored at its address, 3 the image in a chunk; null at the
// section's end.
char* DS__rf_read_frame(int mode);
void DS__rf_end_reading();
int DS__rf_rollmark_state(int rollmark);
int DS__rf_rollmark_distance(int from, int to);
int DS__rf_next_rollmark(int rollmark);
int DS__rf_previous_rollmark(int rollmark);

// ---------------------------------------------------------------------------
// Roll-file rollback and the mark system (ds_roll.cpp)
// ---------------------------------------------------------------------------

int DS_roll_on(int size);
bool DS_roll_off();
int DS_roll_mark(int* mark);
// Adds a routine (once; at most 60) to those run whenever the memory store
// is reset and whenever a rollback mark is made or rolled to, so that
// modules drop caches holding node addresses; false when the list is full.
bool DS_register_reset_routine(DS_routine routine);
// Runs the registered reset routines.
void DS__call_reset_routines();
bool DS_roll_to_mark(int mark);
bool DS_roll_file_open();
bool DS_set_roll_forward(bool on);
bool DS_roll_forward_on();
bool DS_at_roll_mark();
bool DS_roll_mark_valid(int mark);
int DS_mark_start(bool roll_forward);
int DS_mark_create();
int DS_mark_goto(int mark);
int DS_mark_stop();
void DS_mark_status(bool* roll_forward, int* current, bool* at_mark);
int DS__delete_all_marks();
bool DS__mark_system_on();
// Start and stop of the roll module (the roll file and the mark system).
int DS__roll_init(int action);

// The number of bytes the partition's next delta would take
// (kernel/model/ds_pmark.cpp).
int DS_delta_size(PARTITION_s* partition);

// The bytes of `count` items of `item_bytes` each as `DS_alloc` takes them:
// exact while they fit an int, else the int nearest them of the same sign,
// which `DS_alloc` refuses as it would the exact size (too large, or too
// small when negative). No count wraps to a smaller block.
inline int DS_block_bytes(long long count, long long item_bytes)
{
    constexpr long long most = 0x7FFFFFFF;
    if (item_bytes <= 0) return count == 0 ? 0 : static_cast<int>(-most);
    if (count > most / item_bytes) return static_cast<int>(most);
    if (count < -(most / item_bytes)) return static_cast<int>(-most);
    return static_cast<int>(count * item_bytes);
}

// Up to `on_stack` items in the caller's frame, more (up to the capacity
// asked for) in a block of work memory that is freed on every exit. The
// block's bytes are counted in 64 bits, and a capacity the work memory
// cannot give is refused as `DS_alloc` refuses its size, before anything
// is written: a negative one "requested allocation too small" (severe,
// code 0), one whose bytes pass `DS_max_allocation_bytes` "requested
// allocation too large" (class 8, `DS_code_too_large`). No capacity wraps
// to a smaller block, and a negative one never falls back on the items in
// the frame.
template <typename T, int on_stack>
class DS_scratch_array {
public:
    explicit DS_scratch_array(long long capacity)
    {
        if (capacity < 0 || capacity > on_stack) {
            block_ = static_cast<T*>(DS_alloc(DS_block_bytes(capacity, sizeof(T)), 2, nullptr));
            data_ = block_;
        }
    }
    ~DS_scratch_array()
    {
        if (block_ != nullptr) DS_free(block_);
    }
    DS_scratch_array(const DS_scratch_array&) = delete;
    DS_scratch_array& operator=(const DS_scratch_array&) = delete;

    void add(const T& item) { data_[n_++] = item; }
    int size() const { return n_; }
    T* data() { return data_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + n_; }

private:
    T local_[on_stack] = {};
    T* block_ = nullptr;
    T* data_ = local_;
    int n_ = 0;
};
