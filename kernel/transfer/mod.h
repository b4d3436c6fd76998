// MOD (transfer): the part receive driver, the conversions that bring
// received parts up to the current data model, and the part transmit driver.
//
//  - mod_rcv.cpp (file label "MOD_RCV"): `MOD_receive_part` and the driver
//    `MOD__receive_parts`, with the conversion schedule and the fallback to
//    the earlier modeller's reader;
//  - mod_load.cpp: the load road, `MOD_load_keyed_part` and
//    `MOD_load_part_tree`, through the driver with its load flag;
//  - mod_problems.cpp ("MOD_PROBLEMS"): the problem record of a receive;
//  - mod_rcv_convert_misc.cpp ("MOD_RCV_CONVERT_MISC"): the per-node and
//    per-part conversions;
//  - mod_rcv_sp_pe.cpp ("MOD_RCV_SP_PE"): foreign (PE) geometry, fin curves,
//    intersection charts and surface extents of received parts;
//  - ds_xmt_part.cpp: the part transmit driver `DS_transmit_parts` and its
//    filter (declared here with the driver that undoes what it writes).
//
// Other MOD headers: kernel/data/mod_services.h (iterators, options, loggers,
// copy), kernel/model/mod.h (partitions) and kernel/facet/mod.h (halfedge
// polylines). kernel/README.md maps every prefix.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/data/lis.h"

#include <unordered_set>
#include <vector>

struct QSU_p_space_class;

struct MOD_problems;

// ---------------------------------------------------------------------------
// Receive statuses
// ---------------------------------------------------------------------------

// The result of the part receive: 0 received; the other values name the
// reason a receive failed, and `GM_PART_receive` turns each into its
// interface error.
inline constexpr int MOD_rcv_ok = 0;
inline constexpr int MOD_rcv_already_stored = 1;     // load road: keyed part in memory
inline constexpr int MOD_rcv_cyclic_assembly = 2;    // load road
inline constexpr int MOD_rcv_keyed_type_differs = 3; // load road
inline constexpr int MOD_rcv_attdef_mismatch = 4;
inline constexpr int MOD_rcv_bad_key = 5;
inline constexpr int MOD_rcv_key_not_found = 6;
inline constexpr int MOD_rcv_cant_open = 7;
inline constexpr int MOD_rcv_file_access = 8;
inline constexpr int MOD_rcv_earlier_io = 9;
inline constexpr int MOD_rcv_corrupt = 10;
inline constexpr int MOD_rcv_wrong_version = 11;
inline constexpr int MOD_rcv_usfd_mismatch = 12;
inline constexpr int MOD_rcv_size_mismatch = 13;
inline constexpr int MOD_rcv_schema_access = 14;
inline constexpr int MOD_rcv_schema_corrupt = 15;
inline constexpr int MOD_rcv_wrong_format = 16;
inline constexpr int MOD_rcv_withdrawn_surface = 17;
inline constexpr int MOD_rcv_internal = 18;
inline constexpr int MOD_rcv_fg_failure = 20;
inline constexpr int MOD_rcv_zero_filled = 21;
inline constexpr int MOD_rcv_applio_missing = 22;
inline constexpr int MOD_rcv_more_than_one = 23;
inline constexpr int MOD_rcv_bad_field_conversion = 26;

// The receive status of a `DS_state` value left by a failed node stream:
// 1 -> 5, 2 -> 6, 4 -> 7, 5 to 7 -> 8, 8 -> 10, 9 -> 11, 10 -> 17, 13 -> 12,
// 14 -> 16, 15, 17, 18 -> 14, 19 -> 15, 21 -> 21, 22 -> 22, 23 -> 26, any
// other value 18.
int MOD__rcv_status_of_state(int ds_state);

// ---------------------------------------------------------------------------
// Part receive driver (mod_rcv.cpp)
// ---------------------------------------------------------------------------

// Loading of stored parts (the load road): a part in state 5 keeps only
// its key, and its data is in the file of that key. Each answers a receive
// status; 0 and 1 (already in memory) are success.
//
// Receives the part stored under the first `key_length` bytes of `key`
// with the load flag on: the part in memory under that key takes the
// received data (the same tag, state 2, the key kept). A file of several
// parts answers a new assembly in the current partition instancing them in
// file order. A key holding a NUL byte, or empty, is refused with 5.
int MOD_load_keyed_part(node** part, MOD_problems* problems, const char* key, int key_length, int format,
                        bool receive_user_fields);
// Makes `part` and every part it instances, at any depth, present: the
// unloaded ones are loaded by their keys, each key at most once per call,
// the parts to load collected by tag before any is loaded; stops at the
// first failure. `*out` names the part afterwards.
int MOD_load_part_tree(node** out, node* part, int format, bool receive_user_fields);

// ---------------------------------------------------------------------------
// Problem records (mod_problems.cpp)
// ---------------------------------------------------------------------------

// The flag bytes of the receive options, by index in `MOD_problems::options`:
// the mending pass on a part converted from the earlier modeller, and
// leaving out blend surfaces of kinds that are not supported instead of
// failing the receive.
inline constexpr int MOD_option_mend = 0;
inline constexpr int MOD_option_skip_unsupported_blends = 1;

// One recorded problem, a temporary block. `entities` is a pointer list of
// entities for the types that gather entities (1, 4, 5, 6, 9 and 10), else
// the entity itself or null; `position` a point of the problem or the null
// vector.
struct MOD_problem {
    int type;
    node* entities;
    vector position;
    MOD_problem* next;
};

// The optional record in which a receive, the earlier-modeller conversion
// and its mending note problems instead of failing. `options` references
// the two flag bytes above (or is null); `first` and `second` head the two
// chains of problems; `frame`, when not null, is a temporary node whose
// frame every problem and list is moved into, so that they outlive the
// frames of the calls that record them.
struct MOD_problems {
    const unsigned char* options;
    MOD_problem* first;
    MOD_problem* second;
    node* frame;
};

// The largest problem type that callers record.
inline constexpr int MOD_problem_type_max = 11;

// Records a problem of `type` on `entity` (or null) at `position` on the
// first chain, or the second with `second`. A problem of the same type whose
// list holds an entity of the same part takes the entity instead; a type
// above 11 is reported as "Unknown problem type" (class 2) and recorded.
// Nothing for a null record.
void MOD__update_problems(MOD_problems* problems, int type, node* entity, vector position, bool second);

struct cvec;
// Trimming the curve of a tolerant edge to its vertices (mod_trim_edge_curve.cpp).
// `*out` is null unless the result is 0: 0 made (a temporary trimmed curve,
// made permanent by attaching it);
// 1 not needed or not possible (an exact edge, a ring edge on a curve that is
// not periodic, a vertex not found on the curve); 2 a vertex has no point; 3
// an end (t0, t1 given) lies outside its vertex tolerance; 4 the new curve
// runs against the edge. A null t0 finds the ends from the vertex points.
int MOD__trim_tolerant_edge_curve(TRIMMED_CURVE_s** out, node* curve, EDGE_s* edge, bool check, double t0,
                                  double t1);
// Compares the tolerant bounded curve of the two cvecs with the edge's own:
// 4 when they coincide but run against the edge, 2 when the edge has no
// curve, else 0.
int MOD__check_trimmed_edge_curve(EDGE_s* edge, cvec* start, cvec* end);

// 2 when `n` is an "ASSEMBLY" and is `given`, else 0: the visit routine that
// finds a cycle of instances.
int MOD__is_same_assembly(node* n, void* given);

// Receives the parts of the transmit file named by `key` (format 1 text,
// 2 or 3 binary, 5 application I/O) into the current partition. On status
// 0, `*n_parts` and `*parts` hold the top-level parts in file order (an
// array of temporary memory that the caller frees with `DS_free`); on any
// other status both are 0 and null and the node store holds nothing of the
// failed receive. Conversion failures that unwind are caught here and end
// the receive with status 18 (10 for a received body that fails its
// structural check).
int MOD_receive_part(int* n_parts, node*** parts, const char* key, int format,
                     bool receive_user_fields);

// The driver behind `MOD_receive_part`; `load` asks for the load road
// (status 1 when the key's stored part is in memory already).
int MOD__receive_parts(int* n_parts, node*** parts, MOD_problems* problems, const char* key,
                       int format, bool receive_user_fields, bool load);

// As `MOD_receive_part` for a file of one part: status 23 (and the parts
// freed) when it held more.
int MOD_receive_single_part(node** part, const char* key, int format, bool receive_user_fields);

// The bounded structural check a received part passes before the
// conversions walk it: every chain and ring that the conversions and the
// later walks follow ends (or closes) within the part's node count, each
// link names a node of the type its field admits, and each fin of an edge
// names that edge. True when the part passes; a failure is reported as a
// warning (class 5) naming the node. With `ring_may_be_cut` (a body that
// the sweep of unused geometry will visit) the boundary surface chain may
// also lead from its last surface back to its first, which that sweep cuts.
bool MOD__rcv_check_structure(node* part, bool ring_may_be_cut = false);

// No assembly among the received parts instances itself, directly or
// through other assemblies. True when none does; a cycle is reported as a
// warning (class 5) naming the assembly.
bool MOD__rcv_assemblies_acyclic(const std::vector<node*>& parts);

// The received attributes of a part pass the attribute module's rules:
// each value node of an attribute is of the field type its definition
// names, with at least the count of values the field carries, and the
// definition is an "ATTRIB_DEF"; and the part's index of attribute chains
// holds nothing but attributes. True when every attribute passes.
bool MOD__rcv_check_attributes(node* part);

// Every NURBS curve and surface of a part's geometry passes the B-geometry
// validators. True when all pass.
bool MOD__rcv_check_nurbs(node* part);

// ---------------------------------------------------------------------------
// Model services the driver builds on (mod_rcv.cpp)
// ---------------------------------------------------------------------------

// The first part in state 2 (stored) or 5 (unloaded), searching each
// partition's bodies and then its assemblies, whose key equals `key`; null
// when none.
node* MOD_find_keyed_part(const KEY_s* key);

// Records the receive of every node of a part: a bulletin-board create event
// and the attribute callbacks of the receive event.
void MOD_log_received_part(node* part);

// A stored part becomes modified, and with `make_new` new with its key
// freed; a modified part becomes new with its key freed; an anonymous part
// becomes modified (`MOD_set_part_modified`); a new part is unchanged.
void MOD_make_part_new(node* part, bool make_new);

// ---------------------------------------------------------------------------
// Node conversions of received parts (mod_rcv_convert_misc.cpp)
// ---------------------------------------------------------------------------

// Node check of every receive: 4 (stop) for a withdrawn blend surface (a
// "BLENDED_EDGE" or "BLENDED_VERTEX" of `blend_type` 'P' or 'O', and every
// "BLEND_OVERLAP"), else 0.
int MOD__rcv_withdrawn_blend(node* n);

// Node-done routine of every receive: a "CIRCLE", "PLANE", "CYLINDER",
// "CONE", "TORUS" or "SPHERE" whose `x_axis` is null gets one perpendicular
// to its axis (a sphere's axis becomes (1, 0, 0) first). Returns 0.
int MOD__rcv_fill_x_axis(node* n);

// `body_type` 4 becomes 2 (wire), 5 becomes 3 (sheet).
void MOD__rcv_convert_body_type(BODY_s* body);
// Moves shell-owned geometry to the body (files of versions below 5.0).
void MOD__rcv_convert_shell_geometry(BODY_s* body);
void MOD__rcv_move_shell_geometry(BODY_s* body, SHELL_s* shell);
void MOD__rcv_fix_geom_owners(BODY_s* body);
// Fills the parameters of spun surfaces' `start` and `end` points.
void MOD__rcv_convert_spun(node* part);
// Offset surfaces of negative sense on B-surfaces get `check` 'U'.
void MOD__rcv_convert_offsets(node* part);
// Adjusts the help points of terminator limits of intersection curves.
void MOD__rcv_convert_intersections(node* part);
// Cone faces with a half angle of 90 degrees become plane faces.
void MOD__rcv_convert_flat_cones(BODY_s* body, bool all_good);
// A B-surface's `self_int` of 0 or above 4 becomes 1.
void MOD__rcv_reset_self_int(node* part);
// Faces without surface of wire and sheet bodies in manifold form go.
void MOD__rcv_convert_delete_rubber(BODY_s* body);
// Internal PE curves along a constant-parameter line of a surface (kinds 1
// and 4) on the body's chains become SP-curves along that line.
void MOD__rcv_convert_cp_curves(BODY_s* body);

// ---------------------------------------------------------------------------
// Foreign geometry, fin curves, charts and surface extents (mod_rcv_sp_pe.cpp)
// ---------------------------------------------------------------------------

// The PE pre-pass over the PE surfaces, then the PE curves, of the partition
// (or null) and of every part of `parts`: external ones are regenerated
// (a missing evaluator clears `*all_good` and marks the node with
// "ZEL/RADA_BAD_FG"), internal ones go on `deferred`, and an internal curve
// of the SP kind sets `*sp_kind`. False when a node could not be handled.
bool MOD__rcv_prepare_pe(PARTITION_s* partition, LIST_s* parts, LIST_s* deferred,
                         unsigned char* sp_kind, unsigned char* all_good);
// The same over a WORLD's own surface and curve chains (the free geometry a
// received partition brings) before those of the parts.
bool MOD__rcv_prepare_pe_of_world(WORLD_s* world, LIST_s* parts, LIST_s* deferred, unsigned char* sp_kind,
                                  unsigned char* all_good);
bool MOD__rcv_prepare_pe_surf(node* surface, LIST_s* deferred, unsigned char* all_good);
bool MOD__rcv_prepare_pe_curve(node* curve, LIST_s* deferred, unsigned char* sp_kind,
                               unsigned char* all_good);
// True when `n` (a "PE_CURVE" or "PE_SURF") carries "ZEL/RADA_BAD_FG"
// afterwards or needs none.
bool MOD__mark_bad_fg(node* n, KEY_s* key, int key_length);
// True when the part (given, or the part of `n`) is no "ASSEMBLY" or "BODY",
// or carries a "ZEL/RADA_BAD_FG" attribute.
bool MOD__part_has_bad_fg(node* n, node* part);
// Frees the derived data of the PE geometry of one part.
void MOD__rcv_free_pe_caches(node* part);
// A new "SP_CURVE" equal to an internal PE curve of the SP kind, or null.
node* MOD__convert_pe_sp(PE_CURVE_s* curve);
// Converts the fin curves of received bodies: 0 done, 1 a fin curve was not
// converted, 2 an edge without two fins was met.
int MOD__rcv_convert_sp(LIST_s* parts, bool all_good, int modeller_version);

// The deferred regeneration: intersection charts and internal PE geometry,
// each after the geometry it depends on. False when a regeneration failed;
// entries still blocked (a dependency cycle among them) stay on `deferred`.
// `*cyclic` (when given) is set when a cycle among dependents was met; the
// call then returns false and the receive is refused as corrupt.
bool MOD__rcv_fill_charts(PARTITION_s* partition, LIST_s* parts, LIST_s* deferred, bool all_good,
                          int modeller_version, bool* cyclic = nullptr);
bool MOD__rcv_fill_charts_of_world(WORLD_s* world, LIST_s* parts, LIST_s* deferred, bool all_good,
                                   int modeller_version, bool* cyclic = nullptr);
void MOD__rcv_extend_face_surfaces(BODY_s* body, bool all_good);
// Raises the tolerance of each vertex and edge of a received body (of a file
// before version 10.0.0) that a face round it does not meet within the
// default tolerance; a body whose faces carry no tolerance is left alone.
void MOD__rcv_fix_tolerances(BODY_s* body);
void MOD__rcv_reextend_b_surfaces(node* part, bool all_good);

// Whether the geometry `n` waits for a dependent that is not yet filled
// (an intersection whose chart is not filled, PE geometry without its
// approximation), searched through the dependents at any depth. A cycle
// among the dependents is met once: `*cyclic` is then set and the answer is
// true.
bool MOD__rcv_blocked(node* n, bool all_good, bool* cyclic);

// ---------------------------------------------------------------------------
// Part transmit driver (ds_xmt_part.cpp)
// ---------------------------------------------------------------------------

// Result codes of the part transmit: 0 written; 1 to 4 refusals of the store
// mode; 5 bad file name; 6 the file exists; 8 schema archive error; 10 file
// access error; 11 any other failure; 12 disc full; 13 application I/O not
// registered; 14 a part given twice; 16 a version that cannot be written;
// 17 a field that does not convert.
inline constexpr int DS_xmt_parts_ok = 0;
inline constexpr int DS_xmt_parts_twice = 14;
inline constexpr int DS_xmt_parts_bad_version = 16;

// Writes the parts (each with the parts its assemblies instance) to the file
// named by `key`. `version` 0 writes the current version. Unless
// `keep_tolerant_curves`, the curves of tolerant edges are left out of the
// file; they are back on their edges afterwards, also after a failure.
// Afterwards the written parts are new and have no key; after a failure
// every part has its key and state of before.
int DS_transmit_parts(int n_parts, node* const* parts, const char* key, int xmt_format,
                      bool transmit_user_fields, int version, bool keep_tolerant_curves);

// The part transmitter of the interface's `GM_PART_transmit`: the parts in
// the current version, tolerant-edge curves left out. The two zeros and the
// options' fourth field are passed through by the interface and not used.
int MOD_transmit_parts(int n_parts, node* const* parts, const char* key, int format, int zero,
                       bool user_field, void* fourth, int zero_too);

// The driver; `store_mode` writes an assembly with its new parts and refers
// to stored parts by key.
int DS__transmit_parts(int n_parts, node* const* parts, const char* key, int xmt_format,
                       bool store_mode, bool transmit_user_fields, int version,
                       bool keep_tolerant_curves);

// One part, current version, no user fields, tolerant-edge curves kept.
int DS_transmit_part_with_curves(node* part, const char* key, int xmt_format);

// 1 when the part is neither new nor modified, 2 when it is modified and its
// key is `key`; else the driver in store mode.
int DS_store_part(node* part, const char* key, int xmt_format);

// Whether the key's characters are exactly `text`.
bool DS_key_equals(const KEY_s* key, const char* text);

// The filter of a part transmit (0 write, 1 never, 2 not through this
// reference).
int DS__part_transmit_filter(node* n, node* from, void* context);

// Store mode's records of one transmit: `DS__mark_store_root` marks a part
// with the assembly being stored (unless it is marked already) and
// `DS__store_root_of` reads the mark (null when none); `DS__mark_met` keeps
// a node out of the stream, pointers to it written as no node.
void DS__mark_store_root(node* part, node* root);
node* DS__store_root_of(node* part);
void DS__mark_met(node* n);

// ---------------------------------------------------------------------------
// Partition transmit driver (ds_xmt_part.cpp)
// ---------------------------------------------------------------------------

// Result 15: deltas were asked for while the partition is not at a mark.
inline constexpr int DS_xmt_partition_not_at_pmark = 15;

// Writes the partition's WORLD, with the session's attribute definitions,
// the partition's highest id and its current mark's id, to the file `key`;
// with `deltas_mode` 1 (every mark) or 2 (the marks on the path from the
// current mark back to the first) then writes the PARTITION with its marks
// and their deltas as a deltas stream to a second file of the same key
// (frustrum file kinds 8 and 9). 0 mode writes no deltas. Results as the
// part driver's: 0 written, 5, 6, 8, 10, 12, 13, any other failure 11, and
// 15 (nothing written) for deltas asked of a partition not at a mark. A
// failed write leaves no index word behind.
int DS_transmit_partition(PARTITION_s* partition, const char* key, int xmt_format, bool transmit_user_fields,
                          int deltas_mode);

// ---------------------------------------------------------------------------
// Partition and delta receive (mod_partition_rcv.cpp)
// ---------------------------------------------------------------------------

// Statuses of these receives besides the part receive's.
inline constexpr int MOD_rcv_no_rollback_data = 24;   // the partition was not received for rollback
inline constexpr int MOD_rcv_rollback_refused = 25;   // the file's version cannot be rolled here

// Receives the partition stream of `key` into a new partition (`*out`).
// `*mode` 2 asks for a partition received for rollback (its key, tag list,
// format and user-field choice kept for `MOD_receive_deltas`, and a mark
// made after the receive with the file's current mark id); it is 0 after
// the call. Status 0, or the part receive's statuses (10 for a root that is
// no WORLD or a part failing its checks, 13 sizes, 4 definitions, 20
// foreign geometry) and 25 (the file's schema cannot be rolled here, or
// another major version without `allow_other_version`). A failure leaves no
// partition or node of the receive.
int MOD_receive_partition(PARTITION_s** out, const char* key, int format, bool receive_user_fields, int* mode,
                          bool allow_other_version);

// Receives the deltas stream of a partition received for rollback and
// splices its marks around the partition's current mark, which takes the
// place of the stream's current mark. Status 0; 24 when the partition was
// not received for rollback; 11 for an incompatible schema; 10 for a root
// that is no PARTITION or a mark tree that is not sound; the part receive's
// statuses for stream failures. A failure leaves no node or delta of the
// receive.
int MOD_receive_deltas(PARTITION_s* partition);

// 2 when schema `s` is the current one; 3 when the rollback data changed
// between them; else 1 when modeller version `v` has the running major
// version, 0 when not.
int MOD__rcv_compatibility(int v, int s);
// The major version of a modeller version: v / 100000.
int MOD__major_version(int v);
// Whether a change of the rollback data (schema 9008) lies between two
// schema numbers.
bool MOD__schema_change_between(int a, int b);

// The filter of a partition transmit: PE approximations only from the
// node they approximate, a LIST only as a part's `attribute_chains`.
int DS__partition_transmit_filter(node* n, node* from, void* context);

// Conversions of the oldest file versions: obsolete composite geometry,
// composite sanitising, offset and parametric senses, blend limits and
// ranges, blend attributes, bounding of intersections, B-geometry, and the
// tolerance fix of files older than version 10.
//
// Obsolete composites, composite sanitising and senses (mod_rcv_para.cpp):
// Replaces every "OBSOLETE_CPC" and "OBSOLETE_CPS" reachable from a
// top-level part by a current "CPC" or "CPS" (`DS_traverse_substitute` with
// the two routines below) and answers the part or its replacement. A count
// that the obsolete node's array does not hold is a corrupt file (class 8,
// 164); a replacement that fails its sanitising is "Failed to sanitise cpc
// $node" or "... cps $node" (class 1): both unwind.
node* MOD__rcv_substitute_top_part(node* part);
// The substitution routine: replaces an obsolete composite (via
// `DS_substitute_node`); answers 0 (follow the node's pointers).
int MOD__rcv_substitute_obsolete(node* n, node* from, void* data);
// The replacements, of the old node's permanence, holding its node id,
// attributes, owner, chain links, sense and geometric-owner ring.
CPC_s* MOD__convert_obsolete_cpc(OBSOLETE_CPC_s* old);
CPS_s* MOD__convert_obsolete_cps(OBSOLETE_CPS_s* old);
// The disposal routine: sanitises the replacement, then frees the replaced
// node. Answers 0.
int MOD__free_replaced_node(node* replacement, node* replaced, void* data);
// Sanitises every "CPS" of the part's surface chains (super patches made
// basic first).
void MOD__rcv_sanitise_cps_chains(node* part);
void MOD__rcv_sanitise_cps(CPS_s* cps);
// Every "OFFSET_SURF" of the part's surface chains takes its underlying
// surface's sense.
void MOD__rcv_convert_offset_sense(node* part);
// The CPS of every "PARASURF" and the CPC of every "PARACURVE" of the
// part's chains take the sense of the node that holds them.
void MOD__rcv_convert_para_sense(node* part);

// Old blend data (mod_rcv_blend.cpp):
// Rolling-ball "BLENDED_EDGE"s of the body's boundary surfaces on an
// elliptic spine get their limits from a new blend surface made on their
// two sides; "BAD blend data $node" (class 1) unwinds when it cannot be made.
void MOD__rcv_convert_blend_limits(BODY_s* body);
struct GDS_blend_side;
// Side 0 (`first_side`) or side 1 of a blended edge, with its blend type.
void MOD__blend_side(GDS_blend_side* out, const BLENDED_EDGE_s* blend, bool first_side);
// The ranges of old blend attributes (field 1 starting 4) become offsets
// measured along the faces' normals; an attribute whose ranges cannot be
// found keeps them (warnings).
void MOD__rcv_convert_blend_ranges(BODY_s* body);
// The body's "ZEL/RADA_BLEND_V5" and "ZEL/RADA_BLEND" attributes become
// "ZEL/RADA_BLEND_V9" attributes (`old_coding`: files before version
// 6.0.190 code the last integer differently). An attribute whose fields do
// not hold the values read stays, with a warning naming it. A chain of
// attributes that loops is a corrupt file (class 8, 164).
void MOD__convert_blend_attributes(BODY_s* body, bool old_coding);

// Intersection curves of files of versions 4.3 to 4.99 that run off their
// composite surfaces (mod_rcv_convert_old.cpp): each such curve is bounded
// to what its edge or blends use, and every composite concerned is then
// grown by a column or row of patches at each open end
// (mod_rcv_grow_composite.cpp), its users' surface parameters cleared.
void MOD__rcv_bound_intersections(node* part, bool all_good);
// True when (u, v) lies outside the natural box by more than the angular
// precision in a direction that is not periodic (null values are inside).
bool MOD__uv_outside_box(double u, double v, const QSU_p_space_class& space);
// True when a limit or chart hvec of the curve lies outside the natural box
// of a composite or blend surface of the curve (a blend bound's points
// placed on its blend's boundary surface). With `composites`, entry s gets
// the composite of side s (a "CPS", or the "CPS" of a "PARASURF"), null
// when that side has none, whether or not a point was outside.
bool MOD__intersection_runs_outside(INTERSECTION_s* curve, CPS_s** composites = nullptr);
// Widens the blend interval (null: set) by `added`, shifted by one period
// (`period` 0: not periodic) when that makes the union strictly shorter
// than both the unshifted union and the union shifted the other way.
void MOD__add_to_blend_interval(interval* blend, interval added, double period);
// Moves `high` on by whole periods, in one step, until it exceeds `low` by
// more than the angular precision; false, leaving it, for a period that is
// not a positive finite number.
bool MOD__spine_high_past_low(double* high, double low, double period);
// Bounds the curve to run from `from` to `to`: true when it now does or
// already did (nothing changed), false after the warning "Failed to bound".
bool MOD__bound_intersection(INTERSECTION_s* curve, vector from, vector to);
// Bounds the curve to the stretch of its parameters in `range` (low end
// set); false when it was not bounded.
bool MOD__trim_to_interval(INTERSECTION_s* curve, interval range);
// Bounds a curve on an edge to the edge's vertices (a ring edge: nothing to
// bound, true); the curve's composites join the list when it runs outside.
bool MOD__trim_to_edge(std::vector<CPS_s*>* list, INTERSECTION_s* curve);
// The composite of a surface joins the list once: a "CPS" itself, the
// "CPS" of a "PARASURF"; any other surface adds nothing. For a curve on a
// two-sided edge, the first neighbour surface coincident with `surface`
// joins as well (on the same terms).
void MOD__update_list(std::vector<CPS_s*>* list, node* surface, INTERSECTION_s* curve);
// The parameters on the blend's surface `boundary` of the point of the
// other boundary surface under `point`, moved along that surface's normal
// by the blend's range; null (reported) when the point cannot be placed.
void MOD__parms_on_surf(double* u, double* v, vector point, BLENDED_EDGE_s* blend, int boundary);
// Sets null the side parameters of the curve for `surface` (side 0 when it
// is the curve's first surface, else side 1) in its limits and chart.
void MOD__clear_side_parameters(INTERSECTION_s* curve, node* surface);
// Recomputes the tangents of the curve's limits and chart hvecs from its
// two surfaces, keeping the old tangent where none is found.
void MOD__recompute_tangents(INTERSECTION_s* curve);
// Grows the composite by a column or row of patches at each open end of
// its natural box, and brings its users along: the side parameters of the
// intersections on it (and on its offsets) are cleared, a "PARASURF" on it
// has its `col` (`row`) moved past an added first column (row).
void MOD__grow_composite(CPS_s* cps);
// Grows the composite's patch grid to reach composite parameters (u, v):
// a column before the first for u < 0, after the last for u past the
// column count, rows likewise with v; the extension reproduces the edge
// patches' polynomials. False when a new composite could not be made.
bool MOD__grow_cps_at(CPS_s* cps, double u, double v);

// The geometric-owner rings walked by one step of a conversion: over the
// walks made through one `MOD_owner_walks`, each ring record is met at
// most once, so rings of a damaged file that share records, or that name
// one owner again and again, cost no more than the records they hold
// (nested walks stay linear). `records` answers the records of the ring of
// `geometry` from its head, stopping before the first record met already
// by any walk of this set (a ring closes there too).
class MOD_owner_walks {
public:
    std::vector<GEOMETRIC_OWNER_s*> records(node* geometry);

private:
    std::unordered_set<const void*> met_;
};
// The ring records met by every `MOD_owner_walks` so far (the tests read
// it to see that a walk stays linear).
extern long long MOD__owner_walk_steps;
// Whether `owner` names `geometry` among its dependents: a record of the
// ring of `geometry` whose owner does not is one a damaged file added, and
// the conversions pass over it (walking the rings of such owners once for
// every node that lists them would cost the product of the two).
bool MOD__owner_depends_on(node* owner, node* geometry);

// Conversion of composite geometry to B-geometry (mod_rcv_convert_b_geom.cpp).
// True unless the body conversion failed: a construction surface not owned
// by the body, or a "PARACURVE" `seg` or "PARASURF" `col` / `row` outside
// its composite's counts (nothing changed then). Bulletin-board records are
// suppressed for its duration; a piece that cannot be extracted is the
// severe "B geometry conversion failed" and unwinds.
bool MOD__convert_b_geom_part(node* part);
bool convert_b_geom_body(BODY_s* body);
// A surface parameter (direction 0 u, 1 v) in terms of composite geometry
// as a B-spline parameter of the geometry that replaces it; null stays null.
double convert_surf_parameter(double value, int direction, node* surface);
// Every "SWEPT_SURF" or "SPUN_SURF" owner of `old` made an owner of
// `fresh` and re-pointed at it; other owners are left, with a warning.
void reset_curve_geom_owners(node* fresh, node* old);
// The piece of the composite between two composite parameters, taken from
// its whole B-geometry, as a new permanent "B_CURVE" or "B_SURFACE".
node* extract_curve(CPC_s* composite, B_CURVE_s* whole, double low, double high);
node* extract_surf(CPS_s* composite, B_SURFACE_s* whole, double u_low, double u_high, double v_low, double v_high);

// ---------------------------------------------------------------------------
// Nominal geometry of tolerant edges
// ---------------------------------------------------------------------------

// Whether the body keeps the nominal curves of its tolerant edges
// (`nom_geom_state` 2); false for no body.
inline bool MOD__keeps_nominal_geometry(const BODY_s* body) { return body != nullptr && body->nom_geom_state == 2; }
// The same test under the name the geometric Euler wrappers use.
inline bool MOD_body_keeps_nominal_geometry(const BODY_s* body) { return MOD__keeps_nominal_geometry(body); }
