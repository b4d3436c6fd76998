// ASS_ATTDEF: attribute definitions.
//
// The session keeps its definitions in one chain headed by SESSION_DATA's
// `attrib_def`, newest first; definitions are never deleted within a
// session. Invariants:
//  - no two definitions of the chain have equal identifiers;
//  - every action byte holds one of its accepted values;
//  - a definition's number of fields is the length of `fields` less its
//    trailing zero bytes;
//  - the system definitions exist from the attribute module's start (one
//    `ASS_create_system_attdefs` per session start) until the session stops.
#include <cstring>

#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "kernel/data/mod_services.h"
#include "kernel/base/err.h"
#include "kernel/model/ass.h"

namespace {

// Every change to a definition or callbacks node below calls this first, ahead of the write.
// Taking an untyped pointer lets both node structs pass without a cast at the call.
void logged(const void* n) { DS_log_if_old(const_cast<node*>(static_cast<const node*>(n))); }

// Accepted values of each action byte.
bool action_accepted(int byte, unsigned char value)
{
    // Byte 4 takes 0, 1 or 3 but not 2, and byte 5 skips 2 and 3, so neither can become a plain
    // range test. The default covers bytes 6 and 7, which are on or off.
    switch (byte) {
    case 0: case 1: case 2: case 3: return value <= 2;
    case 4: return value == 0 || value == 1 || value == 3;
    case 5: return value == 0 || value == 1 || value == 4 || value == 5 || value == 6;
    default: return value <= 1;
    }
}

// Owner flags of the system definitions, by slot.
enum owner_bits : unsigned {
    // Each bit is 1 shifted by its slot, so face | edge is 16 + 64 = 80. These bits must follow
    // the slot constants, because the flags are unpacked by slot number.
    face = 1u << ASS_face_slot,
    edge = 1u << ASS_edge_slot,
    body = 1u << ASS_body_slot,
    vertex = 1u << ASS_vertex_slot,
    region = 1u << ASS_region_slot,
    any_surface = 1u << ASS_surface_slot,
    any_curve = 1u << ASS_curve_slot,
    // Thirteen slots give 8191, bits 0 to 12 all set.
    all_slots = (1u << ASS_n_owner_slots) - 1,
};

// One row per system definition, packed as bits and digits and expanded into the full argument
// arrays by `ASS_create_system_attdefs`.
struct system_attdef {
    int type_id;
    const char* name;
    unsigned owners;
    // One character per field in field order: "2125" is four fields of types 2, 1, 2 and 5. The
    // expansion buffer holds eight, so a longer string would overrun it.
    const char* fields;  // field type codes as digits
    unsigned char merge_action;  // byte 5; byte 4 is 3 unless all bytes are 0
};

// In the order of creation (8017 last).
constexpr system_attdef system_attdefs[] = {
    {8001, "ZEL/RADA_COLOUR", face | edge, "2", 5},
    {8002, "ZEL/RADA_BLEND", edge, "21", 5},
    {8003, "ZEL/RADA_HATCHING", face, "21", 5},
    {8004, "ZEL/RADA_DENSITY", body, "23", 5},
    {8005, "ZEL/RADA_PLINES", face, "2", 5},
    {8006, "ZEL/RADA_PHULL", face | edge, "3", 5},
    {8013, "ZEL/RADA_REGION", face, "3", 5},
    {8014, "ZEL/RADA_REFLECTIVITY", face, "21", 5},
    {8015, "ZEL/RADA_TRANSLUCENCY", face, "2", 5},
    {8018, "ZEL/RADA_BLEND_V5", edge, "2125", 5},
    {8019, "ZEL/RADA_BAD_FG", any_surface | any_curve, "31", 5},
    {8020, "ZEL/RADA_DELETED_FACES", body, "1", 6},
    {8021, "ZEL/RADA_PLANAR_HATCH", face, "2", 6},
    {8022, "ZEL/RADA_BLEND_V9", edge, "21258", 6},
    {8023, "ZEL/RADA_REGION_DENSITY", region, "23", 6},
    {8024, "ZEL/RADA_FACE_DENSITY", face, "23", 6},
    {8025, "ZEL/RADA_EDGE_DENSITY", edge, "23", 6},
    {8026, "ZEL/RADA_VERTEX_DENSITY", vertex, "23", 6},
    {8027, "ZEL/RADA_RADIAL_HATCH", face, "2", 6},
    {8028, "ZEL/RADA_PARAM_HATCH", face, "2", 6},
    {8017, "ZEL/RADA_NAME", all_slots, "3", 0},
};

const char* system_name_of(int type_id)
{
    // The type has a row in the table, so it must be turned away before the search or its name
    // would be found.
    if (type_id == 8020) return nullptr;
    for (const system_attdef& d : system_attdefs)
        if (d.type_id == type_id) return d.name;
    return nullptr;
}

int name_length(const ATT_DEF_ID_s* id) { return id != nullptr ? DS_variable_length(id) : 0; }

// Makes the node on demand, so a definition whose callbacks were never set carries a null pointer,
// which the ask functions read as null functions and false switches.
ATTRIB_CALLBACKS_s* callbacks_node(ATTRIB_DEF_s* definition)
{
    if (definition->callbacks == nullptr) {
        auto* callbacks = reinterpret_cast<ATTRIB_CALLBACKS_s*>(
            DS_alloc_node(ATTRIB_CALLBACKS_nt, 0, DS_permanent, nullptr));
        // Only the path that changes the pointer logs the definition; when the node exists
        // already, the setters log just that node.
        logged(definition);
        definition->callbacks = callbacks;
    }
    return definition->callbacks;
}

}  // namespace

int ASS_owner_slot(int t)
{
    switch (t) {
    case ASSEMBLY_nt: return ASS_assembly_slot;
    case INSTANCE_nt: return ASS_instance_slot;
    case BODY_nt: return ASS_body_slot;
    case SHELL_nt: return ASS_shell_slot;
    case FACE_nt: return ASS_face_slot;
    case LOOP_nt: return ASS_loop_slot;
    case EDGE_nt: return ASS_edge_slot;
    case VERTEX_nt: return ASS_vertex_slot;
    case FEATURE_nt: return ASS_feature_slot;
    case POINT_nt: return ASS_point_slot;
    case REGION_nt: return ASS_region_slot;
    default:
        // The range is tested before the class bits are looked up, so a type outside the table
        // gives -1 without a lookup.
        if (t <= 0 || t >= DS_type_table_size) return -1;
        if ((DS_class_bits_of(t) & DS_surface_bit) != 0) return ASS_surface_slot;
        if ((DS_class_bits_of(t) & DS_curve_bit) != 0) return ASS_curve_slot;
        return -1;
    }
}

// The action bytes are checked before the identifier, so 3 wins when both are wrong. On 1 the
// definition keeps the identifier pointer itself, not a copy; on 2 or 3 the node stays unattached
// with the caller and *definition is not written.
int ASS_create_attdef(ATTRIB_DEF_s** definition, int type_id, ATT_DEF_ID_s* identifier,
                      const unsigned char actions[8], const bool legal_owners[13], int n_fields,
                      const unsigned char* field_types)
{
    for (int byte = 0; byte < 8; ++byte)
        if (!action_accepted(byte, actions[byte])) return 3;
    // Two null identifiers compare equal, so at most one definition without a name can exist.
    if (ASS_find_attdef_by_id(identifier) != nullptr) return 2;
    const int n = n_fields > 0 ? n_fields : 0;
    auto* d = reinterpret_cast<ATTRIB_DEF_s*>(DS_alloc_node(ATTRIB_DEF_nt, n, DS_permanent, nullptr));
    // The node may hold a different number of field bytes than asked for. Clearing them first
    // makes any surplus trailing zeros, which the field count leaves out.
    if (DS_variable_length(d) != n) std::memset(d->fields, 0, static_cast<std::size_t>(DS_variable_length(d)));
    // The old head is linked behind the new node before the node becomes the head, so no
    // definition drops out of the chain.
    d->next = DS_session_data()->attrib_def;
    DS_set_attrib_def_chain(d);
    d->type_id = type_id == 0 ? ASS_interface_type_id : type_id;
    d->identifier = identifier;
    std::memcpy(d->actions, actions, 8);
    for (int slot = 0; slot < ASS_n_owner_slots; ++slot) d->legal_owners[slot] = legal_owners[slot];
    for (int k = 0; k < n; ++k) d->fields[k] = field_types[k];
    MOD_create_logger(reinterpret_cast<node*>(d));
    if (definition != nullptr) *definition = d;
    return 1;
}

void ASS_create_system_attdefs()
{
    for (const system_attdef& s : system_attdefs) {
        unsigned char actions[8] = {};
        // With merge action 5 the bytes become 0 0 0 0 3 5 0 0. The row with 0 keeps all eight at
        // 0.
        if (s.merge_action != 0) {
            actions[4] = 3;
            actions[5] = s.merge_action;
        }
        bool owners[ASS_n_owner_slots] = {};
        for (int slot = 0; slot < ASS_n_owner_slots; ++slot) owners[slot] = (s.owners & (1u << slot)) != 0;
        unsigned char fields[8] = {};
        const int n = static_cast<int>(std::strlen(s.fields));
        for (int k = 0; k < n; ++k) fields[k] = static_cast<unsigned char>(s.fields[k] - '0');
        ASS_create_attdef(nullptr, s.type_id, ASS_make_attdef_id(s.name, static_cast<int>(std::strlen(s.name))),
                          actions, owners, n, fields);
    }
}

ATT_DEF_ID_s* ASS_make_attdef_id(const char* text, int length)
{
    if (length <= 0) return nullptr;
    auto* id = reinterpret_cast<ATT_DEF_ID_s*>(DS_alloc_node(ATT_DEF_ID_nt, length, DS_permanent, nullptr));
    for (int k = 0; k < length; ++k) {
        const char c = text[k];
        // Replacement is one for one, so the length holds: A, line feed, B is stored as A?B with
        // length 3. No terminator is added; readers go by the node's length.
        id->string[k] = c == '\0' || c == '\n' || c == '\r' ? '?' : c;
    }
    return id;
}

ATTRIB_DEF_s* ASS_find_attdef_by_name(const char* text, int length)
{
    if (text == nullptr) return nullptr;
    // A positive length is taken as given, so the text then needs no NUL. Empty text and a
    // negative length both find nothing.
    if (length == 0) length = static_cast<int>(std::strlen(text));
    if (length <= 0) return nullptr;
    for (ATTRIB_DEF_s* d = DS_session_data()->attrib_def; d != nullptr; d = d->next) {
        const ATT_DEF_ID_s* id = d->identifier;
        if (name_length(id) != length) continue;
        // Compares from the last character back, and k reaches -1 only when all match. Names
        // sharing a prefix such as ZEL/RADA_ tend to differ sooner this way.
        int k = length - 1;
        while (k >= 0 && id->string[k] == text[k]) --k;
        if (k < 0) return d;
    }
    return nullptr;
}

ATTRIB_DEF_s* ASS_find_attdef_by_id(const ATT_DEF_ID_s* identifier)
{
    for (ATTRIB_DEF_s* d = DS_session_data()->attrib_def; d != nullptr; d = d->next)
        if (ASS_attdef_ids_equal(d->identifier, identifier)) return d;
    return nullptr;
}

// Type ids need not be unique: definitions made with type id 0 all share 9000. The newest one is
// returned, since the chain runs newest first.
ATTRIB_DEF_s* ASS_find_attdef_by_type(int type_id)
{
    for (ATTRIB_DEF_s* d = DS_session_data()->attrib_def; d != nullptr; d = d->next)
        if (d->type_id == type_id) return d;
    return nullptr;
}

// Each successful call allocates another permanent node, even when a definition of that name
// exists.
ATT_DEF_ID_s* ASS_attdef_id_of_type(int type_id)
{
    if (const char* name = system_name_of(type_id); name != nullptr)
        return ASS_make_attdef_id(name, static_cast<int>(std::strlen(name)));
    if (type_id < 9001 || type_id > 9999) return nullptr;
    // For 9042 the number is 42, and its digits 0, 4 and 2 go to positions 9 to 11, giving
    // ZEL/TYUA_042.
    const int number = type_id - 9000;
    char name[] = "ZEL/TYUA_000";
    name[9] = static_cast<char>('0' + number / 100);
    name[10] = static_cast<char>('0' + number / 10 % 10);
    name[11] = static_cast<char>('0' + number % 10);
    return ASS_make_attdef_id(name, 12);
}

bool ASS_attdef_ids_equal(const ATT_DEF_ID_s* a, const ATT_DEF_ID_s* b)
{
    if (a == nullptr || b == nullptr) return a == b;
    const int n = name_length(a);
    // Lengths are compared first, so the byte comparison never runs past the shorter name.
    return n == name_length(b) && std::memcmp(a->string, b->string, static_cast<std::size_t>(n)) == 0;
}

bool ASS_attdefs_equal(const ATTRIB_DEF_s* a, const ATTRIB_DEF_s* b)
{
    if (a->type_id != b->type_id || !ASS_attdef_ids_equal(a->identifier, b->identifier)) return false;
    // The count leaves out trailing zero bytes, so definitions whose nodes differ only in padding
    // still compare equal.
    const int n = ASS_n_fields(a);
    if (n != ASS_n_fields(b)) return false;
    for (int k = 0; k < n; ++k)
        if (a->fields[k] != b->fields[k]) return false;
    if (std::memcmp(a->actions, b->actions, 8) != 0) return false;
    for (int slot = 0; slot < ASS_region_slot; ++slot)
        if (a->legal_owners[slot] != b->legal_owners[slot]) return false;
    return true;
}

void ASS_set_callbacks(ATTRIB_DEF_s* definition, const DS_routine functions[6])
{
    ATTRIB_CALLBACKS_s* c = callbacks_node(definition);
    logged(c);
    c->split_fn = functions[0];
    c->merge_fn = functions[1];
    c->delete_fn = functions[2];
    c->copy_fn = functions[3];
    c->transmit_fn = functions[4];
    c->receive_fn = functions[5];
    // Happens on every call, even with six null functions, and nothing in this module switches it
    // back on. Setting the switches alone leaves it untouched.
    EUL_set_tag_keeping(false);
}

// The index order must mirror `ASS_set_callbacks`, so that functions read here can be handed back
// unchanged.
void ASS_ask_callbacks(const ATTRIB_DEF_s* definition, DS_routine functions[6])
{
    const ATTRIB_CALLBACKS_s* c = definition->callbacks;
    functions[0] = c != nullptr ? c->split_fn : nullptr;
    functions[1] = c != nullptr ? c->merge_fn : nullptr;
    functions[2] = c != nullptr ? c->delete_fn : nullptr;
    functions[3] = c != nullptr ? c->copy_fn : nullptr;
    functions[4] = c != nullptr ? c->transmit_fn : nullptr;
    functions[5] = c != nullptr ? c->receive_fn : nullptr;
}

// Leaves the six functions as they are: a switch can be on while its function is null, and setting
// functions does not turn any switch on.
void ASS_set_callback_flags(ATTRIB_DEF_s* definition, const bool flags[6])
{
    ATTRIB_CALLBACKS_s* c = callbacks_node(definition);
    logged(c);
    c->split_on = flags[0];
    c->merge_on = flags[1];
    c->delete_on = flags[2];
    c->copy_on = flags[3];
    c->transmit_on = flags[4];
    c->receive_on = flags[5];
}

void ASS_ask_callback_flags(const ATTRIB_DEF_s* definition, bool flags[6])
{
    const ATTRIB_CALLBACKS_s* c = definition->callbacks;
    flags[0] = c != nullptr && c->split_on;
    flags[1] = c != nullptr && c->merge_on;
    flags[2] = c != nullptr && c->delete_on;
    flags[3] = c != nullptr && c->copy_on;
    flags[4] = c != nullptr && c->transmit_on;
    flags[5] = c != nullptr && c->receive_on;
}
