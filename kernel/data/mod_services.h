// MOD: model structure services of the node store: apply-to iterators,
// session option setters, model-change loggers, features and owned lists,
// node ids and geometry ownership, and copying parts, instances and
// geometry. Also declares the partition, box, mark and bulletin-board
// services of the modelling subsystem that these call.
//
// Other MOD headers: kernel/model/mod.h (partitions), kernel/transfer/mod.h
// (receive and transmit drivers) and kernel/facet/mod.h (halfedge polylines).
// kernel/README.md maps every prefix.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/data/lis.h"
#include "kernel/model/mod.h"

// ---------------------------------------------------------------------------
// Apply-to iterators (mod_apply_to.cpp)
// ---------------------------------------------------------------------------

// Callback codes: 2 stops the iteration with result 1, 3 with result 2;
// anything else goes on. A complete iteration answers 0.
using MOD_apply_fn = int (*)(node* n, void* data);
using MOD_apply_body_fn = int (*)(BODY_s* body, TRANSFORM_s* transform, void* data);

int MOD_apply_to_sub_instances(ASSEMBLY_s* assembly, MOD_apply_fn fn, void* data);
// Each part instanced below `part`, breadth first, once per instance; the
// parts of an ASSEMBLY for which fn answered 0 are added while the level
// limit is not reached.
int MOD_apply_to_instanced_parts(node* part, int level_limit, MOD_apply_fn fn, void* data);
// As above, calling back only for parts whose state is 1 (new) or 4.
int MOD_apply_to_new_instanced_parts(node* part, int level_limit, MOD_apply_fn fn, void* data);
// Each BODY reached through instances, with the composed instance transform;
// a depth limit of 0 means none.
int MOD_apply_to_instanced_bodies(node* part, int depth_limit, MOD_apply_body_fn fn, void* data);
// Each assembly that instances the part, once per instance.
int MOD_apply_to_referencing_assemblies(node* part, MOD_apply_fn fn, void* data);
// The assemblies and then the bodies of every partition's model data.
int MOD_apply_to_world_parts(MOD_apply_fn fn, void* data);

// ---------------------------------------------------------------------------
// Session option setters (mod_options.cpp)
// ---------------------------------------------------------------------------

// Each answers 0 when done (also when the value was already stored) or a
// refusal code; a refused value changes nothing. A changed value logs the
// option node first.
int MOD_set_receive_user_fld(bool value);
int MOD_set_local_check_on(bool value);
int MOD_set_data_check_on(bool value);
int MOD_set_self_int_check_on(bool value);
int MOD_set_generated_surfs_on(bool value);
int MOD_set_general_topology_on(bool value);
int MOD_set_keep_edge_curve_on(bool value);
// 0 off, 1 on, 2 on in the second mode; 1 when out of range or when the
// bulletin board refuses the switch.
int MOD_set_bulletin_board_on(int value, bool force);
int MOD_set_binary_text(int value);           // 1 to 12, else 1
int MOD_set_snapshot_binary_text(int value);  // 1 to 4, else 1
int MOD_set_continuity_check(int value);      // 0 or 1, else 1
// 1 when `RES_set_precision` refuses the value.
int MOD_set_angular_prec(double value);
// Never refused; passes the value to `RES_set_session_precision` always.
int MOD_set_linear_prec(double value);
int MOD_set_current_partition(PARTITION_s* partition);
int MOD_set_bulletin_board(BULLETIN_BOARD_s* board);
int DS_set_attrib_def_chain(ATTRIB_DEF_s* first, int unused = 0);
// 3 while the mark system is on or a roll file is open.
int MOD_set_roll_forward(bool value);
// 2 for a non-zero limit below the highest tag in use.
int MOD_set_tag_limit(int limit);
// 4 in partition-rollback mode, with the mark system on or for a size the
// roll file refuses; 5 when the roll file cannot be opened.
int MOD_set_rollback_size(int bytes);
// Setters of the session-data fields that no option changes: take a value,
// change nothing, answer 0.
int MOD_set_parameter_check_on(bool value);
int MOD_set_journal_on(bool value);
int MOD_set_journal_open(int value);
// Pass the stored options to their setters again, so that the modules'
// own state follows the option nodes; answer the last setter's result.
int MOD_resync_roll_data();
int MOD_resync_session_data();

// ---------------------------------------------------------------------------
// Model-change loggers (mod_loggers.cpp)
// ---------------------------------------------------------------------------

// Part states.
inline constexpr int MOD_part_new = 1;
inline constexpr int MOD_part_stored = 2;
inline constexpr int MOD_part_modified = 3;
inline constexpr int MOD_part_anonymous = 4;
inline constexpr int MOD_part_unloaded = 5;

// Entity classes of the loggers (pure).
bool MOD_is_part(const node* n);
bool MOD_is_attributed(const node* n);
bool MOD_is_feature_member(const node* n);
bool MOD_is_bb_entity(const node* n);

void MOD_create_logger(node* entity);
// Sub-types 0 to 4; a larger one is reported (class 2) for parts, faces,
// loops and edges.
void MOD_change_logger(node* entity, int sub_type);
void MOD_delete_logger(node* entity);
// Mode 1 marks a topological change.
void MOD_merge_logger(node* survivor, node* merged, int mode);
void MOD_split_logger(node* split, node* created, int mode);
void MOD_copy_logger(node* copy, node* source);
void MOD_transfer_logger(node* entity, node* old_part, node* new_part);
void MOD_transform_logger(node* entity, TRANSFORM_s* transform);
void MOD_attrib_change_logger(node* entity);
// The merge processing of two parts.
void MOD__merge_parts(node* survivor, node* merged);

// 0, or 3 when the part or a part referencing it is unloaded.
int MOD_set_part_modified(node* part);
void MOD_process_part_receive(node* part);
void MOD_process_part_transmit(node* part);
using MOD_node_fn = void (*)(node* n);
void MOD_apply_to_part(node* part, MOD_node_fn fn);
void MOD_set_face_sense(FACE_s* face, char sense);
void MOD_invert_face_sense(FACE_s* face);
void MOD_invert_loop_type(LOOP_s* loop);
void MOD_unset_loop_type(LOOP_s* loop);
// The owning BODY or ASSEMBLY of an entity, or null.
node* MOD_part_of_entity(const node* entity);
BODY_s* MOD_body_of_topol(const node* entity);
node* MOD_stored_part_of(node* part);
KEY_s* MOD_make_key(const char* bytes, int length, int permanence);
void MOD__free_node(node* n);
bool MOD_same_key(const KEY_s* a, const KEY_s* b);
node* MOD_find_part_by_key(const KEY_s* key);
node* MOD_next_sharing(node* entity);
// A new model partition (`MOD_make_partition` for a WORLD).
PARTITION_s* MOD_make_model_partition();
PMARK_s* MOD_partition_pmark(PARTITION_s* partition, bool* at_pmark);
int MOD_partition_delta_size(PARTITION_s* partition);

// ---------------------------------------------------------------------------
// Features and owned lists (mod_features.cpp)
// ---------------------------------------------------------------------------

FEATURE_s* MOD_create_feature(node* part, int type);
void MOD_delete_feature(FEATURE_s* feature);
FEATURE_s* MOD_copy_feature(FEATURE_s* feature);
bool MOD_check_feature(FEATURE_s* feature);
// A temporary pointer list of the FEATUREs on the entity's chain.
LIST_s* MOD_features_of_entity(node* entity);
// 1 allowed, 2 wrong type, 3 already a member, 5 of another part.
int MOD_member_allowed(FEATURE_s* feature, node* entity, bool check_duplicate);
void MOD_add_member(FEATURE_s* feature, node* entity);
int MOD_add_member_checked(FEATURE_s* feature, node* entity);
int* MOD_add_members(FEATURE_s* feature, LIST_s* entities);
// 1 removed, 4 not a member.
int MOD_remove_member(FEATURE_s* feature, node* entity);
int MOD_count_members(FEATURE_s* feature);
LIST_s* MOD_members_of_feature(FEATURE_s* feature);
// 1 member, 4 allowed but not a member, 2 wrong type.
int MOD_member_status(FEATURE_s* feature, node* entity);
void MOD_delete_list(LIST_s* list);
void MOD_delete_world_lists();

// Feature bookkeeping of the loggers.
void MOD_delete_features_of_owner(node* entity);
void MOD_remove_from_features(node* entity);
void MOD_merge_part_features(node* survivor, node* merged);
void MOD_merge_memberships(node* survivor, node* merged);
void MOD_split_part_features(node* split, node* created);
void MOD_split_memberships(node* split, node* created);
void MOD_transfer_memberships(node* entity, node* new_part);
void MOD_transform_part_features(node* part, TRANSFORM_s* transform);

// ---------------------------------------------------------------------------
// Node ids and geometry ownership (mod_geometry_owner.cpp)
// ---------------------------------------------------------------------------

bool validate_node_id_in_part(node* n, node* part);
// A temporary pointer list of the part's entities whose identifiers repeat
// or lie outside the part's range; null when there are none.
LIST_s* MOD_nodes_with_duplicate_ids(node* part);
// Gives each listed entity its part's next identifier; a temporary list of
// their previous identifiers in the same order. Null, changing nothing,
// when a part's identifiers would pass the largest int.
LIST_s* MOD_renumber_nodes(LIST_s* nodes);
void MOD_attach_geometric_owner(node* shared, node* owner);
void MOD_detach_geometric_owner(node* shared, node* owner);
bool MOD_part_has_geometry(node* part, node* geometry);
void MOD_move_to_construction_chain(node* geometry, int type, BODY_s* body);
int MOD_detach_list(LIST_s* list);
int MOD_detach_geometry(node* geometry, bool log);
int MOD_detach_entity_geometry(node* entity, bool log);
int MOD_unhook_entity_geometry(node* entity, bool log);
void MOD_reverse_trimmed_bases(int n_faces, FACE_s* const* faces, int n_nodes, node* const* nodes);
void MOD_reverse_face_set(int n_faces, FACE_s* const* faces);
void MOD_reverse_face_set_and_nodes(int n_faces, FACE_s* const* faces, int n_nodes, node* const* nodes);
void MOD_face_to_front(FACE_s* face);
void MOD_edge_to_front(EDGE_s* edge);

// ---------------------------------------------------------------------------
// Copying parts, instances and geometry (mod_copy.cpp)
// ---------------------------------------------------------------------------

// 0 done (the copy in *copy), 1 refused.
int MOD_copy_part(node** copy, node* part, bool follow_ephemerals);
INSTANCE_s* MOD_copy_instance(INSTANCE_s* instance);
node* MOD_copy_geometry(node* geometry);
// A workspace array of `count` copies.
node** MOD_copy_geometries(node* const* nodes, int count);
LIST_s* MOD_copy_geometry_list(LIST_s* list);

// ---------------------------------------------------------------------------
// Services of the modelling subsystem: the partition, attach, box, mark and
// bulletin-board services are declared in kernel/model/mod.h; the stored-box
// writers are built here, in mod_loggers.cpp.
// ---------------------------------------------------------------------------

// The stored box and tightness ('T' tight, 'L' loose) of an ASSEMBLY, BODY,
// FACE or EDGE; other types have none.
void MOD_set_box(node* entity, const box& b, char tightness);
void MOD_unset_box(node* entity);
// The stored box (null when none) and its tightness letter ('?' when none).
bool MOD_ask_box(const node* entity, box* b, char* tightness);
