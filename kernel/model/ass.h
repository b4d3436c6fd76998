// ASS: attribute definitions and attributes of the modelling module. The
// attribute event processing and the chain primitives it shares with this
// module are declared in kernel/data/ass.h, included here.
#pragma once

#include "kernel/data/ass.h"
#include "kernel/data/ds.h"

// Owner slots: the index into an ATTRIB_DEF's `legal_owners`.
inline constexpr int ASS_n_owner_slots = 13;
inline constexpr int ASS_assembly_slot = 0;
inline constexpr int ASS_instance_slot = 1;
inline constexpr int ASS_body_slot = 2;
inline constexpr int ASS_shell_slot = 3;
inline constexpr int ASS_face_slot = 4;
inline constexpr int ASS_loop_slot = 5;
inline constexpr int ASS_edge_slot = 6;
inline constexpr int ASS_vertex_slot = 7;
inline constexpr int ASS_feature_slot = 8;
inline constexpr int ASS_surface_slot = 9;
inline constexpr int ASS_curve_slot = 10;
inline constexpr int ASS_point_slot = 11;
inline constexpr int ASS_region_slot = 12;

// Type id of definitions made through the interface (and of type id 0).
inline constexpr int ASS_interface_type_id = 9000;

// The slot of a node type (any surface 9, any curve 10), or -1 for a type
// that never owns attributes (HALFEDGE, TRANSFORM, WORLD, ...).
int ASS_owner_slot(int node_type);

// ---------------------------------------------------------------------------
// Definitions (ass_attdef.cpp)
// ---------------------------------------------------------------------------

// Makes a definition first in the session's chain: 1 made (in *definition),
// 2 a definition with an equal identifier exists, 3 an action byte is not
// accepted; nothing is made on 2 or 3. Type id 0 gives 9000.
int ASS_create_attdef(ATTRIB_DEF_s** definition, int type_id, ATT_DEF_ID_s* identifier,
                      const unsigned char actions[8], const bool legal_owners[13], int n_fields,
                      const unsigned char* field_types);
// Makes the system definitions ("ZEL/RADA_COLOUR" and the others) at
// session start.
void ASS_create_system_attdefs();
// A new permanent name node of `length` characters (NUL, line feed and
// carriage return stored as '?'), or null for a length of 0 or less.
ATT_DEF_ID_s* ASS_make_attdef_id(const char* text, int length);
// The first definition of the chain with that name (length 0: up to the
// NUL), identifier or type id; null when none.
ATTRIB_DEF_s* ASS_find_attdef_by_name(const char* text, int length);
ATTRIB_DEF_s* ASS_find_attdef_by_id(const ATT_DEF_ID_s* identifier);
ATTRIB_DEF_s* ASS_find_attdef_by_type(int type_id);
// A new name node for a system type id (8020 excepted) or a user type id
// 9001 to 9999 ("ZEL/TYUA_042"); null otherwise.
ATT_DEF_ID_s* ASS_attdef_id_of_type(int type_id);
// Equal type ids, identifiers, field types, action bytes and owner flags of
// slots 0 to 11 (the region flag is not compared).
bool ASS_attdefs_equal(const ATTRIB_DEF_s* a, const ATTRIB_DEF_s* b);
// Both null, or the same characters.
bool ASS_attdef_ids_equal(const ATT_DEF_ID_s* a, const ATT_DEF_ID_s* b);

// The six callbacks and their six switches, in the order split, merge,
// delete, copy, transmit, receive. Setting makes the ATTRIB_CALLBACKS node
// on first use; setting the callbacks switches the Euler tracking off.
void ASS_set_callbacks(ATTRIB_DEF_s* definition, const DS_routine functions[6]);
void ASS_ask_callbacks(const ATTRIB_DEF_s* definition, DS_routine functions[6]);
void ASS_set_callback_flags(ATTRIB_DEF_s* definition, const bool flags[6]);
void ASS_ask_callback_flags(const ATTRIB_DEF_s* definition, bool flags[6]);

// ---------------------------------------------------------------------------
// Attributes (ass_attrib.cpp)
// ---------------------------------------------------------------------------

// A new unattached ATTRIBUTE with a null slot per field of the definition.
ATTRIBUTE_s* ASS_make_attrib(ATTRIB_DEF_s* definition);
// Attaches an attribute to an entity or to a WORLD record: 1 attached, 3
// the owner already has one of this definition (one allowed), 4 the
// attribute is already owned, 6 the owner may not own it. A refusal
// changes nothing.
int ASS_attach_attrib(node* owner, ATTRIBUTE_s* attribute);
// Detaches an attribute from the entity that owns it into that entity's
// partition (owner the partition's WORLD): 1 detached; 4 it had no owner or
// a partition kept it already, and nothing changes. The owner's attribute
// change and the attribute's move out of its part are logged, and the part
// is marked modified.
int ASS_detach_attrib(ATTRIBUTE_s* attribute);
// Deletes an attribute with its value nodes, the part given.
void ASS_delete_attrib_of_part(ATTRIBUTE_s* attribute, node* part);
// The first attribute of the owner's chain of that definition (any when
// null), or null.
ATTRIBUTE_s* ASS_find_attrib(node* owner, const ATTRIB_DEF_s* definition);
// Temporary pointer lists of the owner's, or the part's, attributes of the
// definition (all when null); null when there are none.
LIST_s* ASS_attribs_of_owner(node* owner, const ATTRIB_DEF_s* definition);
LIST_s* ASS_attribs_of_part(node* part, const ATTRIB_DEF_s* definition);
// Whether the entity may own attributes of the definition.
bool ASS_legal_owner(node* entity, const ATTRIB_DEF_s* definition);
// The field's values: copied into `buffer` (returned) or, without one, the
// value node itself; null with a count of 0 for an empty field. Axes count
// once per axis. A field type outside 1 to 8 is a severe "unknown field type".
const void* ASS_read_field(int* count, const ATTRIBUTE_s* attribute, int field, void* buffer);
// Replaces the field's values (a count of 0 empties it).
void ASS_set_field(ATTRIBUTE_s* attribute, int field, int count, const void* values);
int ASS_field_length(const ATTRIBUTE_s* attribute, int field);
// The field type of field `field` of the attribute's definition (0 beyond).
int ASS_field_type(const ATTRIBUTE_s* attribute, int field);
// Whether the attribute is well formed (for the model checker).
bool ASS_check_attrib(const ATTRIBUTE_s* attribute);
