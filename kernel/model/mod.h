// MOD: the modelling module's services over the node store. This header
// holds the partition maker.
//
// Other MOD headers: kernel/data/mod_services.h (iterators, options, loggers,
// copy), kernel/transfer/mod.h (receive and transmit drivers) and
// kernel/facet/mod.h (halfedge polylines). kernel/README.md maps every prefix.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/base/err.h"
#include "kernel/geometry/qcu.h"

// Makes a new PARTITION with its model data (ROLL_DATA for the session's
// option partition, WORLD otherwise), its first PMARK (id 1, no delta) and
// its three chain heads, and links it into the UNIVERSE: as the first
// partition when there is none, else right after the first. A WORLD is made
// alive. Null when memory ran out (reported by the node store).
PARTITION_s* MOD_make_partition(bool is_option_partition);

// ===========================================================================
// Partitions and their top-level nodes (mod_world.cpp)
// ===========================================================================

// The PARTITION of a node: the one its header names, else that of its
// holder (its part; for a node of no part its owner; none for an
// ATTRIB_DEF). Null, with the mild report "Unable to find partition for
// $node", when neither has one.
PARTITION_s* MOD_partition_of_node(node* n);

// Links a top-level node (ASSEMBLY, BODY, LIST, ATTRIBUTE, or geometry
// through `MOD_attach_geometry`) at the head of its chain of the
// partition's WORLD. 1 linked; 0 not linked: already owned, a kind of node
// a partition does not hold, or the secret first partition (reported
// "Attempt to attach to secret partition.\n$node", mild).
int MOD_attach_to_partition(node* n, PARTITION_s* partition);

// Unlinks a top-level node from its WORLD chain and clears its owner and
// links. False, changing nothing, when no WORLD holds it.
bool MOD_detach_from_partition(node* n);

// Moves a part into another partition: 0 moved (or already there), 1 an
// instance references the part, 2 the part cannot move (some node reached
// from it is not new since its partition's current pmark).
int MOD_move_to_partition(node* part, PARTITION_s* partition);

// ===========================================================================
// Attaching geometry (mod_attach.cpp)
// ===========================================================================

// Result codes of the attach, delete and attribute operations.
inline constexpr int MOD_done = 1;
inline constexpr int MOD_not_compatible = 2;
inline constexpr int MOD_already_set = 3;
inline constexpr int MOD_owned_outside = 4;
inline constexpr int MOD_dependent_conflict = 5;
inline constexpr int MOD_not_legal = 6;

// Checks and attaches `count` geometries to as many entities (faces, edges,
// fins, vertices, parts, instances or WORLD records). 1 attached; 2 not
// compatible; 3 an entity already has geometry; 4 a geometry is used by
// geometry outside the target part; 5 a geometry it depends on is, or is
// held by a partition; 6 a geometry belongs elsewhere. A refused check
// changes nothing; after it passed, pairs are attached in order and the
// first failing pair stops the batch. Log kind 0 records nothing; 1, 2 and
// any other value record changes of kind 0, 1 and 4 on the entities.
int MOD_attach_geometries(node* const* entities, node* const* geometries, int count, int log_kind);
// The same for one pair.
int MOD_attach_geometry(node* entity, node* geometry, int log_kind);
// Whether the curves may be attached to edges of the body (`entity_type`
// EDGE): 1 legal; 6 legal only as a copy (a curve is held or shared
// elsewhere); 2 or 5 illegal (not a curve, a dependent shared in conflict).
// Nothing changes. The first argument is reserved (null).
int MOD_can_attach_geometry(node* reserved, int entity_type, BODY_s* body, node* const* geometries, int n);

// Detaches a face's surface, an edge's curve or a fin's curve; a geometry
// shared with other entities stays with them, one used only here is left to
// the body (on its construction chain when nothing else uses it). With
// `report` the change is recorded (kind 4). 1 done; 2 no such geometry.
int MOD_unattach_geometry(node* entity, bool report);

// Attaches one geometry without the batch check: 1 attached (or already
// there), 2 not compatible, 3 the entity already has geometry, 6 the
// geometry belongs elsewhere. A null geometry raises "geometry is null"
// (class 8).
int MOD_affix_geometry(node* entity, node* geometry, int log_kind);

// Records a change of `kind` (`MOD_change_logger`) on an entity and the
// entities that enclose it: a part; an instance and its assembly; a face,
// its loops, shells, regions and body; an edge and the loops, faces, shells
// and regions on its fins' sides (a wire edge: its shell, region, body); a
// fin's edge, loop, face, shells, regions and body; a vertex, its owner and
// the topology around it.
void MOD__record_change(node* entity, int kind);

// Moves a list held by the part's partition into the part's `list` chain:
// 1 done, 6 the list is owned by something else.
int MOD_attach_list_to_part(node* part, LIST_s* list);

// ===========================================================================
// Deleting geometry, parts and shells (mod_delete.cpp)
// ===========================================================================

// 1 deleted with the dependents nothing else uses; 2 kept because other
// geometry uses it (it then leaves the topology that held it).
int MOD_delete_geometry(node* geometry, bool log);
// Releases the geometry of a face, edge, fin or vertex: leaves a shared
// surface or curve ring (1), else deletes the geometry (its result).
int MOD_release_geometry(node* entity, bool log);
// 1 deleted; 3 kept because other geometry uses it.
int MOD_delete_unowned_geom(node* geometry);
// Detaches a face's surface, an edge's curve or a halfedge's curve without
// deleting it (kept as `MOD_detach_entity_geometry` keeps it): 1 done, 2
// when the entity has no such geometry.
int MOD_detach_keep_geometry(node* entity, bool log);
// Removes the geometry of a just-received body that its topology does not
// use, first giving null-owner curves and surfaces of its edges and faces
// their owner (warned). A cycle in the body's geometry chains or in the
// dependents of its geometry raises the corrupt-file failure (class 8,
// code 164), which fails the receive.
void MOD__delete_unused_geom(BODY_s* body);
// Deletes a geometry and the dependents that become unused; the next
// geometry of its chain still alive afterwards.
node* MOD_delete_geom_and_get_next(node* geometry);
// Deletes a shell's single vertex, or its faces and wire edges, through the
// Euler layer; its result.
int MOD_delete_shell(SHELL_s* shell);
// 1 kept (an instance references it); 0 deleted.
int MOD_delete_body(BODY_s* body);
// Deletes a part with its contents, key and partition link; 0.
int MOD_delete_part(node* part);
void MOD_delete_instance(INSTANCE_s* instance);
// Empties a part and marks it unloaded (state 5).
void MOD_unload_part(node* part);
void MOD_delete_construction_geometry(node* part);
void MOD_delete_part_lists(node* part);
// Frees the geometry the WORLD of every partition but the first holds.
void MOD_delete_partition_geometry();

// The failure of a walk that met a cycle in received chains or dependents:
// "corrupt file: $s" with what was walked (class 8, code 164, the code a
// receive turns into a corrupt-file status).
[[noreturn]] void MOD__report_cycle(const char* routine, const char* what);

// ===========================================================================
// Entity boxes and parameter marks (mod_box.cpp; the stored-box writers
// `MOD_set_box`, `MOD_unset_box` and `MOD_ask_box` are in mod_services.h)
// ===========================================================================

// After a merge of any kind but 1: the survivor takes the other's box when
// it is tighter. A survivor tightness other than '?', 'L', 'T', or a type
// without a box, raises "Unexpected value for tightness: $c" (class 8).
void MOD__tighten_boxes(node* survivor, node* other);
// After a merge of kind 1: the union of both boxes, 'T' when both were
// tight, else 'L'; unset when either is unset.
void MOD__merge_boxes(node* survivor, node* other);
void MOD_mark_face(FACE_s* face, char type, interval u, interval v);
void MOD_unset_face_marks(FACE_s* face);
void MOD_mark_loop(LOOP_s* loop, char type, char sense, interval u, interval v);
void MOD_unset_loop_marks(LOOP_s* loop);
// Stores the fin's PBOX; none is made for a fin of an analytic surface
// whose curve is a line, circle or ellipse (or has no curve). A fin without
// a face, or of a face without surface, is reported (mild) and not marked.
void MOD_mark_halfedge(HALFEDGE_s* fin, char type, char sense, interval u, interval v);
void MOD_unset_halfedge_marks(HALFEDGE_s* fin);
void MOD__copy_face_marks(FACE_s* to, FACE_s* from);
void MOD__copy_loop_marks(LOOP_s* to, LOOP_s* from);
void MOD__copy_halfedge_marks(HALFEDGE_s* to, HALFEDGE_s* from);

// A non-axis-aligned box: the kernel's `nabx` record (kernel/maths/vec.h):
// kind 3, centre, x, y and z axes, half-widths.
using MOD_nabox = nabx;
void MOD_nabx_of_local_box(MOD_nabox* out, vector origin, vector z_axis, vector x_axis, vector low, vector high);

// ===========================================================================
// Bulletin board (mod_bb.cpp)
// ===========================================================================

// Event kinds, in the order of the board's filter fields.
enum MOD_bb_event_t : int {
    MOD_bb_create = 0,
    MOD_bb_delete = 1,
    MOD_bb_change = 2,
    MOD_bb_transform = 3,
    MOD_bb_split = 4,
    MOD_bb_merge = 5,
    MOD_bb_copy = 6,
    MOD_bb_transfer = 7,
    MOD_bb_change_attribute = 8,
};

// Makes a fresh empty board in ROLL_DATA; recording, suppression and
// user-field mode off.
void MOD_bb_reset();
// Switches recording: 0 off (empties the board), 1 on, 2 on with user
// fields. False, changing nothing, for another mode, or when a change
// between 1 and 2 with events held is not forced.
bool MOD_bb_set_state(int mode, bool force);
// While set no hook records anything; one clear ends it.
void MOD_bb_suppress(bool flag);
// Empties the board while recording; false when off.
bool MOD_bb_clear();
void MOD_bb_clear_states();
void MOD_bb_refresh();
// Replaces every filter: the i-th class code gets the event kinds of the
// i-th integer list. Unknown kinds and codes are reported (class 2).
void MOD_bb_set_filters(const int* codes, int count, LIST_s* const* lists);
// New temporary lists: class codes, and a pointer list of integer lists of
// their event kinds.
void MOD_bb_ask_filters(LIST_s** codes, LIST_s** lists);
bool MOD_bb_set_face_merge(bool flag);

// Hooks of the model-change loggers; each returns at once while recording
// is off or suppressed.
void MOD_bb_create_event(node* entity);
void MOD_bb_delete_event(node* entity);
void MOD_bb_change_event(node* entity);
void MOD_bb_transform_event(node* entity);
void MOD_bb_change_attribute_event(node* entity);
void MOD_bb_split_event(node* entity, node* new_piece);
void MOD_bb_merge_event(node* survivor, node* victim);
void MOD_bb_copy_event(node* copy, node* source);
void MOD_bb_transfer_event(node* entity, node* old_part);
// The attribute-change hook under the name the loggers call.
inline void MOD_bb_attrib_event(node* entity) { MOD_bb_change_attribute_event(entity); }

// Hands out the recorded events, pruned, as new permanent lists; with
// `take` the board is emptied. `usfld` is null outside user-field mode.
void MOD_bb_output_events(bool take, LIST_s** events, LIST_s** entities, LIST_s** n_entities,
                          LIST_s** entity_nt, LIST_s** usfld);
// The simple output form: 0 done, 1 the filters are not the simple
// configuration, 2 recording is off or suppressed.
int MOD_bb_outbub(LIST_s** created_tags, LIST_s** changed_tags, LIST_s** deleted_tags, LIST_s** created_types,
                  LIST_s** changed_types, LIST_s** deleted_types, LIST_s** created_usfld, LIST_s** changed_usfld,
                  LIST_s** deleted_usfld, bool empty);
// Accessors of the recorded events (1-based).
int MOD__bb_n_events();
bool MOD__bb_is_empty();
int MOD__bb_event_kind(int i);
int MOD__bb_event_entity(int i);
int MOD__bb_entity_type(int i);
// Copies the user-field words recorded for entity i (from 1) into `buffer`
// (the session's user-field length of ints); leaves it alone when no words
// were recorded for that entity.
void MOD__bb_entity_usfld(int i, int* buffer);
// The board node the module works on.
BULLETIN_BOARD_s* MOD__bb_node();

// ===========================================================================
// Walks round vertices, edges and loops (mod_tolerances.cpp)
// ===========================================================================

// Calls fn on each distinct face round a vertex (faces of its vertex loops,
// then of the fins of each edge at it with the sense of the chain's fin), in
// that order: 0 every face visited; 1 stopped by an answer 2; 2 by an answer 3.
using MOD_face_fn = int (*)(FACE_s* face, void* data);
int MOD_for_faces_at_vertex(VERTEX_s* vertex, MOD_face_fn fn, void* data);
// Calls fn on the face of each fin of the edge that lies in a loop, in ring
// order from the entry fin; answers 0 (fn's answers are ignored).
int MOD_for_faces_of_edge(EDGE_s* edge, MOD_face_fn fn, void* data);
// Calls fn on each fin of a loop from its entry fin along `forward`: 0, 1 or
// 2 as `MOD_for_faces_at_vertex`.
using MOD_fin_fn = int (*)(HALFEDGE_s* fin, void* data);
int MOD_for_fins_of_loop(LOOP_s* loop, MOD_fin_fn fn, void* data);

// Partition rollback: gives every node reached from the part (other parts and
// attribute definitions apart) the new partition, moving their entries of
// the old partition's new chain, when all are new since the old partition's
// current pmark; false (nothing moved) otherwise. True outside
// partition-rollback mode (mod_partition.cpp).
bool MOD_move_part_to_partition(node* part, PARTITION_s* old, PARTITION_s* partition);

// ===========================================================================
// Tolerant vertices and edges (mod_tolerances.cpp)
// ===========================================================================
// Result codes of the tolerance operations (callers compare with 7).
inline constexpr int MOD_tol_done = 7;
inline constexpr int MOD_tol_too_short = 6;
inline constexpr int MOD_tol_below_edge = 2;
// The ephemeral class `MOD_surfaced_faces_at_vertex` leaves on a vertex it saw.
inline constexpr int MOD_seen_vertex_ephemeral = 43;

// Sets a vertex's tolerance (null clears it): the curves of its edges are
// trimmed to the vertex (or, on clearing, get their basis back where the
// other end has no tolerance either). 7 done; 2 refused, nothing changed:
// the tolerance is below that of an edge at the vertex, or clearing while
// an edge there is tolerant.
int MOD_set_vertex_tol(VERTEX_s* vertex, double tolerance);
// Makes an edge tolerant, changes its tolerance or clears it (null). With
// `make_sp_curves`, an edge becoming tolerant gets trimmed SP-curves on the
// surfaces of its fins in place of its curve (which it keeps, trimmed, when
// its body keeps nominal geometry and `drop_edge_curve` is set, and loses
// otherwise with that flag), split into several edges where the pieces of
// the two sides need it; with `check_vertices`, its vertices are raised to
// at least the edge's tolerance; a ring edge that became tolerant gets a
// vertex at the start of its fin curves. The new edges go to `*new_edges`
// (a temporary list, null when none; `new_edges` may be null). 7 done;
// refusals before anything changes: 6 too short, 0 no fin in a face with a
// surface, 1 no curve; after the tolerance was stored: 2 a vertex refused
// its tolerance, 4 the fin curves were not made (a non-manifold edge, or
// the construction failed), 5 the tolerance was too tight or the pieces of
// the two sides did not match, 6 every piece was short. A refusal leaves
// the model as it was: fin curves, edge splits, the edge curve and the
// vertex tolerances are put back, and the old tolerance restored.
int MOD_set_edge_tol(LIST_s** new_edges, EDGE_s* edge, double tolerance, bool check_vertices, bool make_sp_curves,
                     bool drop_edge_curve);
// 6 when the edge's bounded curve is too short for the tolerances at its
// ends (`QCU_short_curve`, `flag` passed on), else 7. A tolerance of zero
// means the edge's own (the default one when it has none).
int MOD_check_edge_ends(EDGE_s* edge, double tolerance, bool flag);
// The tolerance the vertex needs for the ends of its curves and the
// surfaces of its faces: measured distances above `RES_linear` times 1.1,
// at least 10 x `RES_linear` and the largest edge tolerance at it. 7, or 6
// when a neighbouring vertex's tolerance ball is within reach.
int MOD_vertex_tol_needed(double* tolerance, VERTEX_s* vertex);
// The tolerance the edge needs for the surfaces of its faces, marched along
// its curve: distances above `RES_linear` times 3, at least 10 x
// `RES_linear`. 7; 1 the march failed; 2 a distance could not be evaluated.
int MOD_edge_tol_needed(double* tolerance, EDGE_s* edge);
// Marks the vertex seen (a one-byte ephemeral of class 43) and makes a new
// temporary list in `*faces`. True when a face at one of its edges has no
// surface; the list then holds the faces round the vertex that have one
// (and those of its vertex loops), each once.
bool MOD_surfaced_faces_at_vertex(LIST_s** faces, VERTEX_s* vertex);

// ===========================================================================
// Undoing the manifold form (mod_euler_interface.cpp)
// ===========================================================================

// Removes the rubber faces of a wire or sheet body's manifold form
// (`EUL_unfill_manifold_holes`); a sheet left with more than one region then
// gets its regions ordered by `fix_closed_sheet_if_neg`. Other bodies are
// left alone.
void MOD_revert_manifold_body(BODY_s* body);
// Orders the regions of a closed sheet by the sign of its first region's
// shell: 2, the second region becomes first; 3, nothing; anything else is
// reported "QTP_shell_sign gave unexpected result or failed, give up"
// (class 2, which returns). A failure of the sign itself unwinds.
void fix_closed_sheet_if_neg(BODY_s* body);

// ===========================================================================
// Splitting edges with geometry (mod_euler_interface.cpp)
// ===========================================================================

// Splits an edge at a new vertex (`EUL_g_split_edge`; the part at the plus
// end becomes `*new_edge`), splitting a trimmed edge curve and, for a
// tolerant edge, each fin curve at its split point; a plain edge curve is
// shared. A ring edge only gets the vertex (`*new_edge` null) and its
// trimmed curves close there. `points` holds one cvec per fin in a loop in
// ring order (the first alone is read for an exact edge); a shorter array
// raises "fewer split points than fins in loops of $=node" (class 8) before
// anything changes. A tolerant edge's new vertex sits at the mean of the fin
// points with a tolerance covering them and the edge's: the result of
// `MOD_set_vertex_tol`; 7 otherwise.
struct cvec;
int MOD_g_split_edge(EDGE_s** new_edge, VERTEX_s** new_vertex, EDGE_s* edge, bool plus, const cvec* points, int n);
// `MOD_g_split_edge` at one cvec, moved onto each fin curve of a tolerant
// edge (`rel_to_curve`).
int MOD_split_edge_at_point(EDGE_s** new_edge, VERTEX_s** new_vertex, EDGE_s* edge, bool plus, const cvec& at);
// The cvec relaxed onto the curve into `*out` (the null cvec after "REL
// failure from $cvec to $node", class 2); on a closed SP-curve near its seam
// (within 1e-5 of an end of its interval) snapped to the start of the
// interval when that is within `tolerance` ("Snapping to special seam.").
cvec* rel_to_curve(cvec* out, const cvec& c, node* curve, double tolerance);
// Both ends of the trimmed curve at the cvec, the node logged first.
void set_trimmed_curve_ends(TRIMMED_CURVE_s* trimmed, const cvec& at);

// ===========================================================================
// Assemblies, instances and offset surfaces (mod_assembly.cpp)
// ===========================================================================

// A new empty ASSEMBLY (state and type 1, box unset, the session's
// modelling size and the thread's `RES_linear`), logged as created and
// attached to `partition`, or to the current partition when null.
ASSEMBLY_s* MOD_create_assembly(PARTITION_s* partition);
// Instances `part` in `assembly`, with `transform` (or none), copied with
// its dependents when `copy_transform`. 0 and the instance, at the head of
// the assembly's `sub_instance` and the part's `ref_instance` chains; else
// a refusal with `*out` null and the model unchanged: 1 the transform is
// not rigid; 2 the part is the assembly or instances it at any depth; 3 a
// part placed elsewhere (state 4) under another top part; 4 without
// `copy_transform`, a transform not owned by a WORLD; 5 the search stopped
// or the transform could not be attached.
int MOD_create_instance(INSTANCE_s** out, ASSEMBLY_s* assembly, node* part, TRANSFORM_s* transform, int type,
                        bool copy_transform);
// Makes the instance place `new_part`: 0, or refusal 2, 3 or 5 as above.
int MOD_change_instanced_part(INSTANCE_s* instance, node* new_part);
// Offsets a surface by a signed distance (an offset surface is offset from
// its base, the offsets added), copying the base first when the result would
// share it with another offset surface. 0 with `*out`; 1 or 2 when the
// construction failed.
int MOD_offset_surface(node** out, node* surface, double distance);
// Whether the geometry, or geometry it depends on at any depth, is used by
// two or more offset surfaces (or internal offset PE surfaces).
bool MOD_offsets_shared(node* geometry);

// ===========================================================================
// Unsharing geometry (mod_unshare.cpp)
// ===========================================================================

// After topology was distributed among the bodies of `bodies` (a pointer
// list holding `body`): gives `body` the geometry its topology uses. With
// `keep` the body keeps the shared nodes and sharers outside it get
// copies; without, the reverse. Unused chain geometry of the body is
// deleted. Copies are reported through `MOD_copy_logger`, moves between
// bodies through `MOD_transfer_logger`.
void MOD_unshare_geometry(BODY_s* body, LIST_s* bodies, bool keep);
// Makes the surfaces, curves and points of the listed faces, edges, fins
// and vertices (a pointer list) private to them: sharers outside the list
// get copies.
void MOD_unshare_entity_geometry(LIST_s* entities);
// Separates the listed geometry nodes (a pointer list) from what else
// shares them: users not listed move to copies, and dependents that
// something else uses are copied for the listed nodes.
void MOD_unshare_geometry_nodes(LIST_s* nodes);

// ===========================================================================
// Model-level rollback (mod_roll.cpp)
// ===========================================================================

// Regenerates the PE curves and surfaces among the tags that lack an
// approximation, dependents first, in passes over the tags: a pass counts
// when a regeneration left an approximation, and there are at most one more
// passes than PE nodes. Each handled PE node warns "Ignoring status return
// from CNS" (class 5). Dead tags and other nodes are skipped.
void process_pe(const int* tags, int n_tags);
// `DS_roll_to_pmark`, then `process_pe` on the created and the changed tags
// (also after a failed roll, whose outputs the caller has cleared).
int MOD_roll_to_pmark(PMARK_s* target, int* n_created, int** created, int* n_changed, int** changed, int* n_removed,
                      int** removed);
// `DS_goto_mark`, then `process_pe` on the created and the changed tags; the
// three arrays are freed.
int MOD_goto_mark(MARK_s* target, bool keep);

// ===========================================================================
// Geometric Euler wrappers (mod_g_wrappers.cpp): each calls one Euler
// operator and keeps the curve of the new or surviving edge, the point of
// the new or surviving vertex, the tolerances and the stored edge box right.
// A wrapper does not undo its Euler operator when a later geometric step
// reports a failure.
// ===========================================================================

// The point and tolerance of the smallest ball holding the tolerance balls
// of both vertices (a null tolerance counts as the default one). `*point`
// stays null when the survivor keeps its own point: the points lie within
// `RES_linear`, or a vertex has no point (then `*tolerance` is the larger
// tolerance and `*point` the point there is).
void MOD_merged_vertex_point_tol(double* tolerance, vector* point, const VERTEX_s* v, const VERTEX_s* w);
// Reports a box change (sub-type 4) on every edge at the vertex and on the
// loops, faces, shells and regions of the fins on its side.
void MOD_note_vertex_change(VERTEX_s* vertex);
// `MOD_set_edge_tol` without a list, reporting its refusals (class 5); a
// refusal 4 or 5 on an edge that stays tolerant and has a curve is retried
// once at twice the tolerance with the edge curve dropped.
void set_edge_tol(EDGE_s* edge, double tolerance, bool check_vertices, bool make_sp, bool keep_edge_curve);

// `EUL_slit_edge`: the new edge shares a plain curve, takes a copy of a
// trimmed one, the tolerance and the box (a box of tightness '?' is
// cleared). Answers the new fin.
HALFEDGE_s* MOD_g_slit_edge(HALFEDGE_s* fin);
// `EUL_unslit_edge` of the slit face between fins `a` (whose edge dies) and
// `b`; the surviving edge keeps its own curve when it alone was tolerant.
void MOD_g_unslit_edge(HALFEDGE_s* a, HALFEDGE_s* b);
// `EUL_split_vertex` and the kill of the new edge: the fins from `b` onward
// get a vertex of their own with a copy of the point and the tolerance.
void MOD_g_split_vertex_kill_edge(HALFEDGE_s* a, HALFEDGE_s* b);
// Merges the vertices at which `a` and `b` end into `a`'s, as a merged
// vertex.
void MOD_g_merge_vertices(HALFEDGE_s* a, HALFEDGE_s* b);
// `EUL_collapse_edge`: the start vertex survives as the merged vertex; it is
// made tolerant when either was or the merged ball exceeds 0.75 x
// `RES_linear`.
void MOD_g_collapse_edge(HALFEDGE_s* fin);
// `EUL_open_zip`; answers its new fin.
HALFEDGE_s* MOD_g_open_zip(HALFEDGE_s* a, HALFEDGE_s* z);
// `EUL_close_zip` with curves, tolerances and the merged far vertex; a
// two-edge face left whose edges meet is unslit ("** sliver face - unslit
// **", class 5).
void MOD_close_zip(HALFEDGE_s* fin, bool keep_second);
// `EUL_g_join_edges` (a loop edge: `EUL_g_kill_vertex_make_ring`), with the
// fin curves and the trimmed edge curve of the surviving edge extended over
// the dying one.
void MOD_g_join_edges(EDGE_s* edge, bool plus);
// `EUL_g_glue_vertices`; the kept vertex keeps its point and gets the merged
// tolerance when either vertex was tolerant.
void MOD_g_glue_vertices(VERTEX_s* kept, VERTEX_s* dying, REGION_s* region);
// Reverses the edge and gives it its curve reversed: 0 done (a tolerant
// edge without curve included), 1 an exact edge without curve (reversed,
// with no curve to reverse), 3 the curve could not be reversed (the edge is
// then reversed back and left as it was).
int MOD_reverse_edge_and_curve(EDGE_s* edge);
// Makes every edge of the wire chain through `edge` run its way: 0 done, 2
// not a wire body, or the first failure of `MOD_reverse_edge_and_curve`. A
// walk stops at an edge it met before (a lasso), so it always ends.
int MOD_orient_wire_chain(EDGE_s* edge);
// `EUL_move_shell_to_body`, then the two bodies get unshared geometry.
void MOD_g_move_shell_to_body(SHELL_s* shell, BODY_s* body);

// ===========================================================================
// Glueing edges with geometry (mod_g_glue_edges.cpp)
// ===========================================================================

// Glues `dying` onto `kept` after raising the smaller edge tolerance to the
// larger and giving each pair of meeting vertices their merged point and
// tolerance. Between two open edges, ends that do not meet within their
// tolerances raise "Edges $=node, $=node do not match, same_sense = $l"
// (class 1) before any change; a loop or ring edge's ends are not matched.
void MOD_glue_edges(EDGE_s* kept, EDGE_s* dying, bool same, HALFEDGE_s* fin_1, HALFEDGE_s* fin_2);
// Glues two edges overlapping along one curve over their common part; the
// parts that do not overlap are split off first. The resulting edges go to
// `list` (a pointer list; may be null). Edges that do not overlap come back
// unchanged, touching ones only merge the touching vertices.
void MOD_g_glue_edges(EDGE_s* e1, EDGE_s* e2, LIST_s* list);
// Two vertices of an edge with their cvecs on a reference curve, the one of
// smaller parameter first.
struct MOD_ordered_vertices {
    VERTEX_s* vertex[2];
    cvec at[2];
};
// `a`'s vertices on `b`'s curve within their tolerances, in order along it;
// false when `b` has no curve or a vertex is off it ("Can't find cvec for
// $=node", class 5).
bool order_edge_vertices(EDGE_s* a, EDGE_s* b, MOD_ordered_vertices* out);
// With `want_end`, the first of the edges ending at `vertex`; without, the
// first not ending there; null when none.
EDGE_s* edge_at_vertex(EDGE_s* e1, EDGE_s* e2, VERTEX_s* vertex, bool want_end);
// Glues edges[1..n-1] onto edges[0] (flag i: same direction) and makes it
// tolerant at `tolerance`: 0 and the surviving edges in `*out` (a temporary
// block of `*count`); 1 too short, 2 the fin curves were not made, 3
// another refusal of the tolerance.
int MOD_g_glue_edge_set(EDGE_s*** out, int* count, EDGE_s* const* edges, const unsigned char* same, int n,
                        double tolerance);
// The tolerance of the vertices at one end (0 start, 1 end) of the edges
// about to be glued, set on the first when any was tolerant.
double glue_vertex_tolerance(int end, EDGE_s* const* edges, const unsigned char* same, int n);
