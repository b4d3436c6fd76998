// The kernel's data structure: nodes, their hidden header, the run-time
// schema of the 137 node types and the node classes.
//
// Every kernel record is a `node` of one node type. The node types and their
// fields are listed once, in ds_schema_table.h; this header expands that list
// into the C++ record of each type (`ASSEMBLY_s`, `FACE_s`, ...), the type
// codes (`ASSEMBLY_nt`) and the class codes (`CURVE_cl`), and declares the
// schema's run-time descriptors and lookups (ds_tables.cpp) and the node
// classes (ds_class.cpp).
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
// temporary data, 4) are pointer-sized on this target, and a spare word keeps
// the node's data 8-byte aligned.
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
    // Word 4: previous member of the temporary chain (temporary data) or the
    // node's tag (permanent nodes and their rollback copies).
    union {
        DS_node_header* previous;
        tag node_tag;
    };
    // Word 5: tag of the PARTITION the node belongs to, 0 for none.
    tag partition_tag;
    std::uint32_t spare;
};
static_assert(sizeof(DS_node_header) % 8 == 0, "node data must stay 8-byte aligned");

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

// Makes the rollback copy of a permanent node whose kind is 0, before its
// first change since the last mark. Writers test the kind byte first.
void DS__log(node* n);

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
