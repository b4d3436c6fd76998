// ASS: attributes on model events, and the attribute services they use.
//
// An ATTRIB_DEF's action bytes say per event whether its attributes stay, are
// deleted, copied, moved or transformed; ATTRIB_CALLBACKS, when set and
// switched on, hand the decision to the application, which receives tags
// and counts only.
//
// Other ASS headers: kernel/model/ass.h (definitions and attributes) and
// kernel/transfer/ass.h (the earlier modeller's form). kernel/README.md maps
// every prefix.
#pragma once

#include "kernel/data/ds.h"

// Events of `ASS_process_event` and `callback_on`.
inline constexpr int ASS_split_event = 0;
inline constexpr int ASS_merge_event = 1;
inline constexpr int ASS_delete_event = 2;
inline constexpr int ASS_copy_event = 3;
inline constexpr int ASS_copy_replace_event = 4;
inline constexpr int ASS_transmit_event = 5;
inline constexpr int ASS_receive_event = 6;

// Indices of the action bytes of an ATTRIB_DEF.
inline constexpr int ASS_rotate_action = 0;
inline constexpr int ASS_scale_action = 1;
inline constexpr int ASS_translate_action = 2;
inline constexpr int ASS_reflect_action = 3;
inline constexpr int ASS_split_action = 4;
inline constexpr int ASS_merge_action = 5;
inline constexpr int ASS_transfer_action = 6;
inline constexpr int ASS_change_action = 7;

// Field types of an ATTRIB_DEF.
inline constexpr int ASS_int_field = 1;
inline constexpr int ASS_real_field = 2;
inline constexpr int ASS_char_field = 3;
inline constexpr int ASS_point_field = 4;
inline constexpr int ASS_vector_field = 5;
inline constexpr int ASS_direction_field = 6;
inline constexpr int ASS_axis_field = 7;
inline constexpr int ASS_tag_field = 8;

// The application's callbacks, as stored in ATTRIB_CALLBACKS (cast from
// their `DS_routine` fields).
using ASS_split_fn = void (*)(int entity, int count, const int* attributes, int other);
using ASS_merge_fn = void (*)(int survivor, int n_survivor, const int* survivor_attributes, int merged,
                              int n_merged, const int* merged_attributes);
using ASS_delete_fn = void (*)(int entity, int count, const int* attributes);
using ASS_copy_fn = void (*)(int entity, int count, const int* attributes, int other);
using ASS_transmit_fn = void (*)(int entity, int count, const int* attributes);
using ASS_receive_fn = void (*)(int entity, int count, const int* attributes);

// ---------------------------------------------------------------------------
// Attribute events (ass_events.cpp)
// ---------------------------------------------------------------------------

// Whether the event's function is set and switched on (events 3 and 4 use
// the copy pair). Null callbacks give false; an event above 6 is a severe
// error "Unknown event $d".
bool callback_on(const ATTRIB_CALLBACKS_s* callbacks, int event);

// Runs callbacks or default actions for every attribute of the entity for
// event 0 or 2 to 6; `other` is the second entity (may be null).
void ASS_process_event(node* entity, node* other, int event);

// The default action of one attribute for an event.
void process_event(ATTRIBUTE_s* attribute, node* other, int event);

void ASS_merge_attribs(node* survivor, node* merged);
// Deletes the attributes whose change action is 1.
void ASS_change_attribs(node* entity);
void ASS_transfer_attribs(node* entity, node* new_part, node* old_part);
void ASS_transform_attribs(node* entity, TRANSFORM_s* transform);
// Whether both attributes hold equal field values.
bool ASS_same_values(const ATTRIBUTE_s* a, const ATTRIBUTE_s* b);

// ---------------------------------------------------------------------------
// Attribute services (ass_events.cpp)
// ---------------------------------------------------------------------------

// The number of fields of a definition: the index of its last non-zero
// field-type byte.
int ASS_n_fields(const ATTRIB_DEF_s* definition);
// Deletes every ATTRIBUTE on the entity.
void ASS_delete_attribs_of_owner(node* entity);
// A copy of the attribute (definition and field values), not attached.
ATTRIBUTE_s* ASS_copy_attrib(ATTRIBUTE_s* attribute);
// Takes the attribute off its owner's chain and its part's chain of
// attributes of its definition, leaving it unowned and held nowhere (the
// first half of a move to another owner); 4 when it has no owner or the
// owner is a WORLD, else 1. No logger is called.
int ASS__unlink_attrib(ATTRIBUTE_s* attribute);
// Puts the attribute first on the entity's chain and on the part's chain of
// attributes of its definition.
void ASS_attach_attrib(ATTRIBUTE_s* attribute, node* owner);
// Deletes the attribute with its field values. Owned by an entity, it is
// first taken off the owner's chain and its part's index, the owner's
// attribute change is logged and the part is marked modified; kept by a
// partition, it is taken off the WORLD's chain.
void ASS_delete_attrib(ATTRIBUTE_s* attribute);
// The part's chain of attributes of a definition (kept through the part's
// `attribute_chains` pointer list of chain heads). The index list goes with
// its last entry.
void ASS_unchain_part_attrib(node* part, ATTRIBUTE_s* attribute);
void ASS_chain_part_attrib(node* part, ATTRIBUTE_s* attribute);

// ---------------------------------------------------------------------------
// The attributes_features chain of an entity (ass_events.cpp)
// ---------------------------------------------------------------------------

// The head field of an entity's chain (a WORLD's `attribute` field), or null
// for a type without one.
node** ASS_chain_head(node* entity);
// The member after `member` (an ATTRIBUTE, FEATURE or MEMBER_OF_FEATURE).
node* ASS_chain_next(node* member);
// Makes `member` the first of the entity's chain (nodes logged first).
void ASS_chain_push(node* entity, node* member);
// Takes `member` off the entity's chain and clears its links.
void ASS_chain_unlink(node* entity, node* member);
// Makes `fresh` a member of every feature `old` is a member of (built in
// mod_features.cpp, beside the feature membership records).
void ASS_copy_features(node* fresh, node* old);
