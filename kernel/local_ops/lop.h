// LOP (local operations): the face-set services that the fragmenting of
// subsystem 6 calls (lop_face_sets.cpp).
//
// Turning patch faces into rubber faces for fragmenting is in
// kernel/model/lop.h. kernel/README.md maps every prefix.
#pragma once

#include "kernel/base/null_values.h"
#include "kernel/data/ds.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/res.h"
#include "kernel/maths/vec.h"

#include <cmath>
#include <vector>

// With the caller's current traversal mark, marks every edge all of whose
// fins lie in faces of the pointer list, and every vertex all of whose edges
// are so marked, and the vertex of each isolated vertex loop of a listed
// face. Fins are marked on the way and cleared again; faces are not marked.
void LOP_mark_set_interior(LIST_s* faces);

// In list order, kills each marked edge of a listed face from that face's
// side: `EUL_kill_ring_face` or `EUL_kill_edge_face` when another face lies
// on the far side (that face is taken out of the list); when the face lies
// on both sides, `EUL_kill_edge_vertex` for a spur ending at a marked vertex,
// `EUL_kill_edge_make_loop` when the two fins share a loop,
// `EUL_kill_edge_loop` when they lie in two loops, `EUL_kill_ring_loops` for
// a ring edge; a vertex loop whose vertex is marked goes with
// `EUL_kill_vertex_loop`. Each connected patch of listed faces ends as one
// face; the list keeps the first face of each patch.
void LOP_merge_listed_faces(LIST_s* faces);

struct HALFEDGE_SET_s;
// Opens the body along the chain its tags name (the first tag's halfedge,
// then the rest of the chain) into a thin sliver face, copying curves and
// points (and vertex tolerances) onto the new edges and vertices; answers
// the sliver face.
FACE_s* LOP_slit_he_set(HALFEDGE_SET_s* set);
// The fragmenting code's name for `LOP_slit_he_set`.
inline FACE_s* LOP__slit_he_set(HALFEDGE_SET_s* set) { return LOP_slit_he_set(set); }

// ---------------------------------------------------------------------------
// Imprinting a trimmed curve on a face (used by the boolean imprint repair)
// ---------------------------------------------------------------------------

struct TRIMMED_CURVE_s;
struct FACE_s;

// Imprints the trimmed curve on the face within `tolerance`, appending the
// edges it makes to `new_edges`; false when it could not. The curve stays
// the caller's, to delete when done (`MOD_delete_unowned_geom` keeps it if
// the imprint gave it to an edge).
bool LOP_imprint_trimmed_curve(LIST_s* new_edges, TRIMMED_CURVE_s* curve, FACE_s* face, double tolerance);

// ===========================================================================
// Face sets, halfedge sets and set element tags (lop_sets.cpp, file label
// "LOP_SETS"). All three are temporary nodes of the current frame. A node's
// ring of face sets is its class-6 ephemeral (circular through `next`); its
// ring of tags is its class-7 ephemeral (circular through `next`). A set's
// members form a circular doubly linked ring through the tags' `forward` and
// `backward`; a face set's halfedge sets one through `next` and `previous`.
// Class matching: a class c matches the bits b when (c & b) == b.
// ===========================================================================

inline constexpr int LOP_eph_face_sets = 6;
inline constexpr int LOP_eph_set_tags = 7;
inline constexpr int LOP_eph_face_integer = 44;

// A new empty face set of `set_class` on `owner`: after `after` in its ring,
// else after the head of the owner's ring, else as the owner's only set.
FACE_SET_s* LOP_create_fa_set(node* owner, FACE_SET_s* after, int set_class);
// A new empty halfedge set of the face set: after `after`, else at the end of
// the ring, else as its only halfedge set.
HALFEDGE_SET_s* LOP_create_he_set(FACE_SET_s* fa_set, HALFEDGE_SET_s* after, int set_class, HALFEDGE_SET_s* co_he_set);
// A new tag of `tag_class` putting `member` (or null) into the set: after
// `set_after` in the set's ring (else at its end), after `node_after` in the
// node's ring (else at its end).
SET_ELEMENT_TAG_s* LOP_add_to_fa_set(FACE_SET_s* set, SET_ELEMENT_TAG_s* node_after, SET_ELEMENT_TAG_s* set_after,
                                     int tag_class, node* member);
SET_ELEMENT_TAG_s* LOP_add_to_he_set(HALFEDGE_SET_s* set, SET_ELEMENT_TAG_s* node_after, SET_ELEMENT_TAG_s* set_after,
                                     int tag_class, node* member);
bool LOP_is_in_fa_set(const node* member, const FACE_SET_s* set);
bool LOP_is_in_he_set(const node* member, const HALFEDGE_SET_s* set);
// The node's tag in the set, or null.
SET_ELEMENT_TAG_s* LOP_find_he_tag(const node* member, const HALFEDGE_SET_s* set);
// Round the vertex at the forward end of the tagged halfedge (from its
// forward halfedge, stepping to the forward of each one's partner, stopping
// before the tagged halfedge's partner): the set's tag of the first halfedge
// met in the set, or null; `count` the number met in the set.
SET_ELEMENT_TAG_s* LOP_find_he_tag_at_vertex(int* count, const SET_ELEMENT_TAG_s* tag, const HALFEDGE_SET_s* set);
// 8 the neighbour is outside the set; 1024 both faces carry differing
// class-44 integers; else 4.
int LOP_classify_fa_in_set(const FACE_s* face, const FACE_s* neighbour, const FACE_SET_s* set);

FACE_SET_s* LOP_find_fa_set_of_class(const node* owner, int bits);
FACE_SET_s* LOP_next_fa_set_of_class(FACE_SET_s* set);
HALFEDGE_SET_s* LOP_find_he_set_of_class(const FACE_SET_s* fa_set, int bits);
HALFEDGE_SET_s* LOP_next_he_set_of_class(HALFEDGE_SET_s* set);
HALFEDGE_SET_s* LOP_nth_he_set_of_class(const FACE_SET_s* fa_set, int n, int bits);
// The face sets of the owner (the halfedge sets of the face set) whose
// class has any of the bits, in ring order, each once: the ring of sets
// wraps round, so the walk stops at the first set met again.
std::vector<FACE_SET_s*> LOP_fa_sets_of_class(const node* owner, int bits);
std::vector<HALFEDGE_SET_s*> LOP_he_sets_of_class(const FACE_SET_s* fa_set, int bits);
// The element tags of the set's ring, from its first tag along `forward`.
std::vector<SET_ELEMENT_TAG_s*> LOP_set_members(const HALFEDGE_SET_s* set);

// Kills a face-set tag; its node must be valid ("invalid face tag", class 8).
void LOP__kill_face_tag(SET_ELEMENT_TAG_s* tag);
void LOP_kill_he_tag(SET_ELEMENT_TAG_s* tag);
void LOP_kill_first_face_tag(node* member);
void LOP_kill_he_tags(node* member);
void LOP_empty_he_set(HALFEDGE_SET_s* set);
void LOP_empty_fa_set(FACE_SET_s* set);
void LOP_delete_he_set(HALFEDGE_SET_s* set);
void LOP_delete_he_sets(FACE_SET_s* fa_set);
void LOP_delete_fa_set(FACE_SET_s* set, node* owner);
void LOP_delete_fa_sets(node* owner);
void LOP_move_tag_to_node(SET_ELEMENT_TAG_s* tag, node* member);
// `set` is a FACE_SET or a HALFEDGE_SET.
void LOP_move_tag_to_set(SET_ELEMENT_TAG_s* tag, node* set, SET_ELEMENT_TAG_s* beside, bool after);
void LOP_move_he_set(FACE_SET_s* to, HALFEDGE_SET_s* set, HALFEDGE_SET_s* after);
void LOP_move_fa_set(node* from, node* to, FACE_SET_s* set, FACE_SET_s* after);
// The fragmenting code's name for `LOP_move_fa_set`.
inline void LOP__move_fa_set(node* from, node* to, FACE_SET_s* set, FACE_SET_s* after)
{
    LOP_move_fa_set(from, to, set, after);
}

// A temporary pointer list of the members' nodes in ring order; null (with a
// class-2 report) for an empty set; tags without a node are reported and
// skipped.
LIST_s* LOP__fa_set_to_list(const FACE_SET_s* set);
// Clears `*regions`, then answers the region enquiry of the boolean code for
// the halfedges of `halfedges`.
int LOP_enquire_regions(LIST_s** regions, LIST_s* halfedges);

// ===========================================================================
// Fixing new geometry and checking healed faces
// ===========================================================================

// Makes the geometry the node's own: a face's surface (the old one deleted
// when no other face uses it), a copy of the curve for an edge (its
// halfedges lose theirs, its tolerance becomes null) or a halfedge, a copy
// of the point for a vertex. The attachment's result; for another node, its
// type minus the face type.
int LOP_attach_fixed_geometry(node* entity, node* geometry);
// Makes each face's trial surface its surface; a face without one is
// reported (class 2) and keeps its surface.
void LOP__fix_faces(FACE_s* const* faces, int count);
// The local check of a face list at the calling thread's check level:
// with `surfaces`, extends surfaces to their faces' parameter boxes; at
// level 1 only the shell check (answer 0); otherwise face checks, face
// pairs (not at level 2; pairs of two listed faces only with
// `pairs_among_listed`; same-set pairs skipped with `same_set_skip`) and
// the shell check. 0 good, 1 the body turned the right way out, 2 a clash,
// 3 a fault, 4 a face with a singular point inside.
int LOP_check_face_list(LIST_s* faces, int same_set_skip, int surfaces, int pairs_among_listed);
// The calling thread's local-check level: 0 full, 1 surfaces and shells
// only, 2 faces and shells, 3 face pairs only.
int LOP_check_level();
// Sets the level for the length of a scope and puts the old one back.
class LOP_check_level_scope {
public:
    explicit LOP_check_level_scope(int level);
    ~LOP_check_level_scope();
    LOP_check_level_scope(const LOP_check_level_scope&) = delete;
    LOP_check_level_scope& operator=(const LOP_check_level_scope&) = delete;

private:
    int saved_;
};
// Sets the level with no restoring (for the replacement inside a scope
// of its caller's).
void LOP__set_check_level(int level);
// The shell check of the local checks: 0 for a general body, a body with a
// face without surface, or good shells; 1 after turning an inside-out body
// the right way out; 3 another shell fault.
int LOP__check_body_shells(BODY_s* body);
struct replace_data;
// The local check of replaced faces: surfaces (with the offset-surface
// check; not at level 3), faces (not at level 3; failing ones appended to
// `failures` with their check code in `results` and point as three reals
// in `points`), face pairs (not at level 2; clashing pairs appended as
// two-face lists) and shells. 0 good, 1 turned, 2 clash, 3 fault.
int LOP__check_offset_facelist(LIST_s* results, LIST_s* points, LIST_s* failures, LIST_s* faces, int max_failures,
                               int repair, int face_option, int surfaces, int kind_one);
// Runs the check above and turns its result into `state` (1: 15, or back
// to 0 from 15; 2: 16; else 17) and its failures into error topology.
int LOP__check_replace_faces(replace_data* rd, LIST_s* results, LIST_s* points, LIST_s* failures, LIST_s* faces,
                             int max_failures, int repair, int face_option);
// Class-22 record of a body: the list of faces to be checked.
inline constexpr int LOP_eph_check_list = 22;
// `LOP_check_face_list` over the body's class-22 list (0 without one).
int LOP__check_body_face_list(BODY_s* body, int same_set_skip);
// 3 when two edges of the body clash, else 0.
int LOP__check_body_edge_clashes(BODY_s* body);
// `LOP_check_face_list` over every face of the body, surfaces extended.
int LOP__check_whole_body(BODY_s* body);
// The number of clashing pairs of a face of `first` with a face of
// `second`; each pair appended to `failures` (when given) as a two-face
// list.
int LOP__check_face_lists_clash(LIST_s* failures, LIST_s* first, LIST_s* second);
// `LOP_check_face_list` whose last step re-sorts the body's shells into
// regions (a solid body's region types alternating from the outside void)
// in place of the shell check; 0 after the sorting.
int LOP__check_face_list_sorting(LIST_s* faces, int same_set_skip, int surfaces, int pairs_among_listed);

// ===========================================================================
// Post-replace repair
// ===========================================================================

// For each face of `failures` whose face-check code (in `results`, in the
// order of the failing faces) is 6 or 9: its exact edges off its surface
// are made tolerant (the needed tolerance when within half `rd->tolerance`,
// then half, one, two and four times it); a face cured whole leaves the
// error topology. Nothing is tried without a positive tolerance. True when
// an edge was made tolerant.
bool LOP__cure_failed_faces(replace_data* rd, LIST_s* failures, LIST_s* results);
// The repair after replacement: cures failed faces (state 17), runs the
// repair phases, checks the part, removes invalid faces, settles split-off
// faces (re-sorting regions when asked) and checks a changed body again.
// Faces the repair made are appended to `faces` and `face_tags`; on failure
// `state` is 17 with the failing faces' sources in the error topology.
// `*changed` tells whether the body changed. True when the repair succeeded.
bool LOP__post_replace_repair(unsigned char* changed, replace_data* rd, LIST_s* faces, LIST_s* face_tags, BODY_s* body,
                              LIST_s* failures, LIST_s* failure_tags, LIST_s* results, LIST_s* points);
// The shells a walk over the body takes, region by region: those that have
// faces or have no front face.
std::vector<SHELL_s*> LOP_shells_to_walk(BODY_s* body);

// ===========================================================================
// Face sets of a face list with their halfedge sets and boundary circuits
// (lop_support_facesets.cpp, file label "LOP_SUPPORT_FACESETS"). Classes:
// face set 1, face element 4; halfedge sets 4 (inside, element 132 for a
// halfedge without edge), 8 (boundary halfedges on the faces outside), 512
// (their partners on the set's faces; the `co_he_set` of the class-8 set,
// running the opposite way), 1024 (faces with differing transforms).
// ===========================================================================

inline constexpr int LOP_eph_edges_at_vx = 45;

// Groups the listed faces into class-1 face sets on their shells (faces
// sharing only a vertex join too), sorts each set's halfedges and, unless the
// set covers a whole shell, splits its boundary into one pair of circuit sets
// per circuit (strict or lenient).
void LOP__make_face_sets(LIST_s* faces, bool lenient);
void LOP_make_he_sets(FACE_SET_s* set);
// Whether every face of some shell of the set's body is in the set; a face
// listed twice is a mild report.
bool LOP__face_set_complete_shell(FACE_SET_s* set);
// Split the set's boundary sets into circuits; a set without boundary and a
// circuit that is not manifold (two boundary halfedges leaving one vertex, in
// strict mode) are severe reports (codes 0 and 11).
void LOP__relink_boundary_circuits(FACE_SET_s* set);
void LOP_lenient_relink_boundary_circuits(FACE_SET_s* set);
bool LOP_circuit_closes_here(const HALFEDGE_s* start, const HALFEDGE_s* current, const HALFEDGE_SET_s* set,
                             bool lenient);
bool LOP_circuit_is_manifold(HALFEDGE_SET_s* set);
// Attaches to the vertex (class 45) five counts of the halfedges at it:
// all, boundary (8 and 512), 1024, inside (4), none or other.
void LOP_count_vertex_set_classes(VERTEX_s* vx);
void LOP_count_set_classes_at_vertices(LIST_s* faces);
// Splits the class-4 set into one per face transform (class-44 record).
void LOP_split_inside_set_by_transform(FACE_SET_s* set);
// The union of the boxes of the faces of an element ring (placed by their
// transforms in the second), made a cube on its centre within the size box.
void LOP_box_of_faces(box* out, SET_ELEMENT_TAG_s* ring);
void LOP_transformed_box_of_faces(box* out, SET_ELEMENT_TAG_s* ring);
// True, and the box unchanged, when it spans the size box; else enlarges it
// by `factor` (snapped to the size box when it then spans it) and false.
bool LOP__enlarge_grow_box(box* b, double factor);
// For each halfedge set of the class, the loop across its first element
// becomes a face of its own when that face has no surface and several loops.
void LOP_face_loops_to_faces(FACE_SET_s* set, int set_class);

// The basis of a trimmed curve, else the curve itself.
inline node* LOP_basis_curve(node* curve)
{
    if (DS_node_type(curve) == TRIMMED_CURVE_nt) return reinterpret_cast<TRIMMED_CURVE_s*>(curve)->basis_curve;
    return curve;
}

// ===========================================================================
// Making room for new points (lop_extend.cpp, file label
// "LOP_OFFSET_UTILS"). A straight SP-curve has a degree-1 B-curve of two
// (u, v) control points, not rational, whose two knots are its range.
// ===========================================================================

// Lengthens (fraction > 0) or shortens the straight SP-curve (or the basis
// of a trimmed one) at its start (0), end (1) or both (null integer) by the
// fraction of its length, keeping its parameter speed; a lengthened end
// stops at a wall of the surface's parameter range (a cone's apex, a
// sphere's poles, a blended edge's u limits). True at once for a fraction
// within the angular precision; false for another curve or end; a segment
// shorter than the angular precision is severe ("Serious error") and leaves
// the curve unchanged. A lengthening its SP check refuses is undone.
bool LOP__extend_sp_curve(node* curve, double fraction, int end);
// Re-ranges a straight SP-curve (the basis of a trimmed one in the second)
// to [t0, t1] along the same line.
bool LOP_set_sp_line_range(node* curve, double t0, double t1);
bool LOP_set_sp_curve_range(node* curve, double t0, double t1);
// A B-curve lengthened at both ends by `factor` of its parameter length, an
// SP-curve through `LOP__extend_sp_curve`; false for other curves.
bool LOP_extend_curve_by_factor(node* curve, double factor);
// Widens the surface of an SP-curve (a swept or spun B-curve surface, a
// B-surface, offsets of these, a blended edge's spine) to hold the curve.
void LOP_extend_surface_under_sp_curve(node* curve);
// Whether the point lies on every surface from `first` to before `end` but
// `skip` and nulls, within `tol` + half `RES_linear`; a failing extendable
// surface or blended edge is widened once (never with `test_only`).
bool LOP__fit_surfaces_to_point(POINT_s* point, node** surfaces, const box* b, int skip, int first, int end,
                                double tol, bool test_only);
// The preference of `LOP_move_point_with_one_face` by pass: 0 plane,
// cylinder, sphere, torus; 1 B-surface; 2 not a cone or blended edge; 3 not
// a cone; 4 on any surface (a null surface never passes).
bool LOP_transfer_face_test(node* surface, int pass);
// The vertex point carried from the present surface of the preferred face
// round the vertex (rotation from its halfedge, `count` faces) onto that
// face's new surface at the same (u, v) (relaxed onto it for a cone): a new
// temporary POINT and its index. False when no face has a surface.
bool LOP_move_point_with_one_face(POINT_s** out, int* index, VERTEX_s* vx, node** new_surfaces, int count);
// Cuts an offset's B-surface back to the box of the surface's class-107
// record when the surface fails its check, widening it again to the face's
// curves; the record is detached. A surface that passes keeps both.
void LOP__shrink_surface_of_face(FACE_s* face);

// ===========================================================================
// Vertex and edge services of tweaking (lop_tweak_utils.cpp, file label
// "LOP_TWEAK_UTILS").
// ===========================================================================

struct bounded_curve;
struct cvec;
struct POINT_s;
struct TRANSFORM_s;

// A workspace array of `count` surfaces round the halfedge's vertex (from
// `he`, each next the `other` of the last one's `forward`): each face's trial
// surface, else its surface; null for a count below 1. A halfedge without
// loop is severe ("$=node is a dummy halfedge.").
node** LOP__number_surfs_at_vx(HALFEDGE_s* he, int count);
// The point relaxed onto the curve (the basis of a trimmed curve), or the
// null vector with a warning.
vector* LOP__bound_edge_help(vector* out, node* curve, vector point);
// The piece of the curve in the box about the help point (null ends when
// none), or, without a help point or on an SP-curve, the whole curve; ends in
// new workspace blocks.
bounded_curve LOP_bounded_piece_in_box(node* curve, vector help, box b, int mode);
// 0 convex, 2 concave, 1 otherwise at the curve's middle; a knife-flat or
// failed convexity is severe (code 10).
int LOP__find_curve_convexity(node* s1, int sense1, node* s2, int sense2, bounded_curve curve, int e);
// Keeps the owner's candidate curves (its trial list) ordered by key, then
// by score (or, with `by_tangent`, before the first equal key whose curve
// runs with the owner); a trimmed SP-curve goes alone onto the owner edge's
// first halfedge (or its partner).
void LOP_add_candidate_curve(LIST_s* keys, LIST_s* scores, node* owner, node* curve, int key, double score,
                             bool by_tangent, bool on_first);
// Keeps the vertex's candidate points ordered by distance from its point
// (through `t` when given); distances within `RES_linear` by x, then y, z.
void LOP_add_candidate_point(LIST_s* distances, VERTEX_s* vx, POINT_s* candidate, const TRANSFORM_s* t);
// The sum of the three steps from the bounded curve's middle relaxed three
// times onto `other`; 0 when a step fails.
double LOP_curve_detour(const cvec* start, const cvec* end, bounded_curve other);

// ===========================================================================
// Replace data (lop_replace_data.cpp): the record one face-replacing local
// operation carries from its entry through every phase, check and repair.
// It lives with the caller for one operation; `err_topol` (a permanent tag
// list) outlives it for the caller to read.
// ===========================================================================

struct replace_data {
    // 0 success so far; 15 a mild local-check fault (phases go on); 1 failure
    // with error topology; 5 failed edge or edge marked for recovery; 16 face
    // clash; 17 face check failed; 18 edge shared with a face without
    // surface; 19 merge failed. Phases go on while it is 0 or 15.
    int state;
    // 1 draft of faces, 4 the list entries, 5 the offset entry (2 is tested
    // by the replacement; no entry sets it).
    int kind;
    // The parameters of the kind share one place.
    union {
        struct {
            vector direction;
            double angle;  // radians
        } draft;
        struct {
            unsigned char offset_checked;  // set once the trial-curve check passed
            int n_loops;
            LOOP_s** loops;                 // the loops that check goes through
            unsigned char no_containment;  // skips the face-across test of that check
            LIST_s* result_faces;          // kind 5: the final face list
        } offset;
    };
    double tolerance;
    LIST_s* err_topol;           // permanent tag list, or null
    unsigned char err_topol_full;  // a phase stops at the first failing set when set
    int max_err_topol;           // failing faces the local check collects; 0 no limit
    int edge_pass;               // cleared by the edge callback before each edge
    unsigned char sort_regions;  // the post-replace repair re-sorts changed regions
    HALFEDGE_s* first_split_halfedge;  // null until the operation's first vertex split
};

// Clears every field (state 0, no error topology, no parameters); returns
// the record.
replace_data* LOP__init_replace_data(replace_data* rd);

// ===========================================================================
// Error topology (lop_err_topol.cpp, file label "LOP_OFFSET_UTILS"): where a
// local operation failed, as tags of the caller's body. A work node names its
// original through its class-68 stored tag; the original then gets a
// class-109 recovery tag naming the work node. Nodes carrying class-107
// self-intersection data are entered under their own tag.
// ===========================================================================

inline constexpr int LOP_eph_stored_tag = 68;  // the class of `LOP_note_original_tag`
inline constexpr int LOP_eph_sx_data = 107;
inline constexpr int LOP_eph_recovery_tag = 109;
inline constexpr int LOP_eph_face_type = 112;

// The record of the hollow operation: its state, a word not read here, and
// its error-topology list.
struct hollow_data {
    int state;
    int reserved;
    LIST_s* err_topol;
};

// Only 0 and 15 are accepted: the state is stored and the list freed; any
// other state is a warning and changes nothing.
void LOP__reset_err_topol(replace_data* rd, int state);
// Sets `state`, then offers one entry for a face, edge, vertex or face pair
// (a list of two faces); sets `err_topol_full` when the list's length then
// equals `max_err_topol`. Never unwinds.
replace_data* LOP__add_err_topol(replace_data* rd, node* topol, int state);
// The face-pair entry of the hollow operation, its faces mapped through the
// parallel pointer lists `keys` to `images`.
void LOP__add_hollow_err_topol(hollow_data* hd, node* pair, int state, LIST_s* images, LIST_s* keys);
// Lays back links of stored tags from `from`'s faces to `to`'s when `from`'s
// first face has none, and answers through `out` a new temporary pointer list
// of the partners of the listed faces, marking each with `face_type`.
void LOP_map_faces_by_stored_tag(LIST_s** out, BODY_s* from, BODY_s* to, LIST_s* faces, int face_type);

// ===========================================================================
// Trial geometry (lop_trial_geometry.cpp, file label "LOP_TRIAL_GEOM"): the
// geometry a local operation computes for an entity waits in the entity's
// class-20 slot until checked. The slot holds either a trial record (a
// workspace block of one pointer: a surface for a face, a curve for an edge
// or halfedge, a point for a vertex; null while still to be computed) or a
// trial list (a LIST node); the two are told apart by node type.
// ===========================================================================

inline constexpr int LOP_eph_trial_geometry = 20;
inline constexpr int LOP_eph_original_tag = 68;

struct LOP_trial_record {
    node* geometry;
};

// True when the entity's class-20 slot is occupied.
bool LOP_has_trial_pt_on_vx(const VERTEX_s* vertex);
bool LOP_has_trial_cu_on_he(const HALFEDGE_s* halfedge);
bool LOP_has_trial_cu_on_ed(const EDGE_s* edge);
bool LOP_has_trial_su_on_fa(const FACE_s* face);
// Attaches a new trial record holding the node; an entity whose slot is
// already occupied is refused (class-2 report, null).
LOP_trial_record* LOP_set_trial_pt_on_vx(VERTEX_s* vertex, node* point);
LOP_trial_record* LOP_set_trial_cu_on_he(HALFEDGE_s* halfedge, node* curve);
LOP_trial_record* LOP_set_trial_cu_on_ed(EDGE_s* edge, node* curve);
LOP_trial_record* LOP_set_trial_su_on_fa(FACE_s* face, node* surface);
// Detaches and frees the record, if any; the geometry stays.
void LOP_remove_trial_pt_on_vx(VERTEX_s* vertex);
void LOP_remove_trial_cu_on_he(HALFEDGE_s* halfedge);
void LOP_remove_trial_cu_on_ed(EDGE_s* edge);
void LOP_remove_trial_su_on_fa(FACE_s* face);

// The trial record of the node, or null (also when the slot holds a list).
LOP_trial_record* LOP_get_trial_data(const node* entity);
void LOP_attach_trial_list(node* entity, LIST_s* list);
LIST_s* LOP_find_trial_list(const node* entity);
void LOP_free_trial_list(node* entity);
// Attaches the entity's own tag as its class-68 record (one int).
void LOP_note_original_tag(node* entity);

// Checked readers: a null geometry is a warning (class 5) and the record is
// still answered; an invalid surface, or an intersection curve whose
// surfaces are not both valid, unwinds (class 1).
LOP_trial_record* LOP__get_trial_su_on_fa(FACE_s* face);
LOP_trial_record* LOP__get_trial_cu_on_he(HALFEDGE_s* halfedge);
LOP_trial_record* LOP__get_trial_cu_on_ed(EDGE_s* edge);

// Reverses the curve and logs the change for the edge that owns it (its
// faces once each, their shells and regions, the edge's owner, the edge).
void LOP_log_curve_change(node* curve);
// Reverses a bounded curve given by references to its start and end cvecs
// (the two are exchanged) and logs the change as above.
void LOP_log_curve_pair_change(void* ends[2]);

// The halfedges with an edge in the chain of the halfedge's vertex.
int LOP_n_edges_at_he_vertex(const HALFEDGE_s* halfedge);
// That number, less one when some face at the vertex has no surface.
int LOP_n_edges_at_he_vertex_adjusted(const HALFEDGE_s* halfedge);
// Deletes a face, edge or vertex with the entities that bound it.
void LOP_delete_entity(node* entity);

// Replacing setters (a node's old trial record is freed first). The vertex
// setter and the edge setter drop the node's class-67 smoothness mark; the
// edge setter, when the edge had a trial curve, points the cvecs of its two
// halfedges' class-72 lists at the new curve (its basis for a trimmed
// curve) with null parameters.
inline constexpr int LOP_eph_smoothness = 67;
inline constexpr int LOP_eph_trial_cvecs = 72;
void LOP_set_trial_geom(node* entity, node* geometry);
void LOP_set_edge_trial_curve(EDGE_s* edge, node* curve);
void LOP_set_halfedge_trial_curve(HALFEDGE_s* halfedge, node* curve);
// Attaches the eight words as the node's class-107 record unless it has one.
void LOP_attach_sx_data(node* entity, const double words[8]);
// Over the smooth edges at the vertex: true when there is none. Otherwise
// false, `*halfedge` the first halfedge of the first smooth edge, and, for
// a smooth intersection edge whose blend boundary's blend duplicates one of
// its faces' surfaces (a face's trial surface being a blended edge), the
// trial (or present) surface of that face and a new temporary BLEND_BOUND on
// it; a second such edge clears both and answers false at once.
struct BLEND_BOUND_s;
bool LOP_find_smooth_blend_at_vertex(HALFEDGE_s** halfedge, node** surface, BLEND_BOUND_s** bound, VERTEX_s* vx);

// Brings the face's isolated vertices into line with the singular points of
// its surface: a point on an edge splits it, one inside the face gets an
// isolated vertex unless one is near, isolated vertices near a point outside
// or on the boundary away from every point go. Answers a new temporary
// pointer list of the vertices made on edges.
LIST_s* LOP_fix_singular_vertices(FACE_s* face);

// ===========================================================================
// Hole circuits and their segments (lop_hole_circuits.cpp, file label
// "LOP_HOLE_CIRCUITS"). A wound is a face set of class 32 (parent body) or
// 64 (offspring or copy) whose one member is the rubber face; its circuit
// (class 8 or 512) hangs on it as the class-13 ephemeral. Segments are
// class-16 halfedge sets of the wound; the element class of the wound's
// member tag is its segment count and its `surfaces` field an array of one
// surface per segment (a temporary block), each carrying the class-47 tag
// of the surface it was copied from.
// ===========================================================================

struct cvec;

inline constexpr int LOP_set_segment = 16;
inline constexpr int LOP_set_parent_wound = 32;
inline constexpr int LOP_set_child_wound = 64;
inline constexpr int LOP_eph_he_set = 13;
inline constexpr int LOP_eph_coinc_mark = 47;

// The class-13 block of a wound.
struct LOP_he_set {
    HALFEDGE_SET_s* circuit;
};

// The wound's circuit, or null.
HALFEDGE_SET_s* LOP_wound_circuit(const FACE_SET_s* wound);
// Hangs the circuit on the wound as its class-13 ephemeral.
void LOP_hang_wound_circuit(FACE_SET_s* wound, HALFEDGE_SET_s* circuit);
// Whether two consecutive circuit halfedges lie in one segment (one face, or
// faces on coincident surfaces with agreeing senses); keeps the segment's
// representative face (an analytic surface preferred) in `*representative`.
// A face without surface raises "Unable to grow from rubber faces" (class 1,
// code 50 beside a parent wound, else 52).
bool halfedges_in_same_segment(FACE_s** representative, HALFEDGE_s* first, HALFEDGE_s* second);
// Segments the wound's circuit (`side` 0 walking it, 1 walking its linked
// circuit), fills the surfaces array and renumbers coincident segments; with
// `both`, segments the wound on the other side of the same edges alike and
// shares the array with it. A segment face without surface raises "Unable
// to grow from rubber faces" (code 52).
void LOP__segment_circuit(FACE_SET_s* wound, int side, bool both);
// Merges segment `second` into `first` (its last member taking the place of
// `first`'s) and deletes `second`.
void LOP__merge_segments(HALFEDGE_SET_s* first, HALFEDGE_SET_s* second);
// Removes a segment from its wound, merging its neighbours when they carry
// one number, else moving their ends onto `start` and `end` when given; the
// wound's segment count drops with each segment gone.
void LOP__remove_segment(HALFEDGE_SET_s* segment, HALFEDGE_s* start, HALFEDGE_s* end);
// Flips the curve of the two cvecs (logged on its edge) when they run
// against its sense.
void LOP__orient_bcurve(cvec* start, cvec* end);

// ===========================================================================
// Healing wounds by capping or growing (lop_heal.cpp, file label
// "LOP_HEAL"). `level` is the local-operation check level the healed-face
// checker runs at (0 full, 1 light). Each driver appends per body, in list
// order, a check result to `results` (`check_now`) or a healed-face list to
// `face_lists`.
// ===========================================================================

struct box;

// Caps the rubber face: with the one surface its own SP-curves lie on (1),
// else with a fitted surface (1, 2 or 3 by the fit's status); the surface
// kept is the first that passes the face check (the face turned over when
// the check asks for it). 0, and the face as it was, when no surface fits.
int cap_face(FACE_s* face);
// Sets the tolerance of every tolerant edge of the face again to its value.
void reset_edge_tolerances(FACE_s* face);
// Caps the face afresh: its old surface is given back when capping fails
// and released after a success. Answers the capping result; on success
// writes the healed-face checker's verdict (0, 1 or 2) to `status`. A
// failure of code 12 answers 0; any other is resignalled.
int LOP_fix_face(int* status, FACE_s* face, bool check);
// Caps the rubber face of every class-1 face set of every body ("failed to
// cap wound on parent", code 51, or "on child", code 53, class 1), makes a
// child body a solid, deletes the wound face sets, then checks or collects.
void LOP__cap_bodies(LIST_s* results, LIST_s* face_lists, LIST_s* bodies, bool parent, bool check_now, int level);
// Extends the blended-edge segment surfaces of the wound to cover the box,
// rebuilding an open spine that became an intersection over its range less
// a hundredth at each end.
void extend_segment_spines(FACE_SET_s* wound, const box& b);
// Segments and grows every parent wound (class 32) of every body.
void LOP__grow_bodies(LIST_s* results, LIST_s* face_lists, LIST_s* bodies, const box& b, int heal, bool check_now,
                      int level);
// Makes every body a solid, segments (`side` as `LOP__segment_circuit`) and
// grows its child wounds (class 64).
void LOP__grow_children(LIST_s* results, LIST_s* face_lists, LIST_s* bodies, const box& b, int side, bool check_now,
                        int level);
// Segments each parent wound together with its child wound, then grows
// the parents and the children.
void LOP__grow_parents_and_children(LIST_s* parent_results, LIST_s* child_results, LIST_s* parent_lists,
                                    LIST_s* child_lists, LIST_s* parents, LIST_s* children, const box& b,
                                    bool check_now, int level);
// Grows the faces round every wound of `wound_class` on the body over it.
void LOP__grow_over_holes_on_body(BODY_s* body, int wound_class, const box& b, int heal);

// ===========================================================================
// Deleting faces (lop_delete.cpp, file label "LOP_DELETE").
// ===========================================================================

// Deletes the listed faces (a pointer list, all of one body, at least one)
// and heals the holes: `heal` 0 caps, 1 or 4 grows, 3 leaves rubber faces,
// any other value heals nothing. With `split` given the remainder is split
// into parent and offspring bodies. `bodies` receives the body, then every
// offspring; `statuses` one status per body (0 good, 1 good after its shells
// were corrected, 2 faulty). Answers 8 done, 7 or 6 a grown or capped body
// failed, 5 a wire body, 4 a boundary circuit not linked, 3 faces from more
// than one shell, 2 faces of two bodies, 1 every face of the body (also
// with repeated entries), 0 an inner failure of code 12; any other failure
// is resignalled with its code. `check` true checks fully after healing,
// false lightly at once.
int LOP_delete_faces(LIST_s* bodies, LIST_s* statuses, LIST_s* faces, int heal, const void* split, bool check);
// Takes the faces out of their bodies: mode 0 copies them into new bodies
// (`children`), 1 deletes them, 2 moves them into new bodies, 3 deletes
// them and splits the rest into parent and offspring (appended to
// `bodies`). Whole shells go at once (`*all_shells` set when an outer shell
// of a solid went); other faces leave wounds. True when only whole shells
// were taken.
bool LOP__extract_faces(bool* all_shells, LIST_s* bodies, LIST_s* children, LIST_s* faces, int mode);
// Removes the edges of a healed circuit (with `if_redundant`, only those
// between faces on one surface) and the vertices left redundant, then
// deletes the circuit; `face_lists` follow the surviving faces.
void LOP__kill_circuit_edges(LIST_s* face_lists, HALFEDGE_SET_s* circuit, bool if_redundant);
// The number of segments of a circuit (1 for a circuit of one segment).
int count_circuit_segments(HALFEDGE_SET_s* circuit);
// Copies each class-1 face set of the body, with its circuits, into a new
// body appended to `children`.
void copy_face_sets(LIST_s* children, BODY_s* body);
// Clean-ups of growing (lop_hole_circuits.cpp).
// Renews the curves of the fins of the face's first loop: each fin's own
// curve is released; a fin whose opposite fin has an SP-curve on the
// face's surface (or the face has none) takes a reversed copy of it (its
// SP-curve moved onto the face's surface node); otherwise the edge's
// tolerance is set again. A failed attachment is a mild report.
void LOP__purge_sps(FACE_s* face);
// Trims the edge's curve to its vertices when one of them is tolerant (the
// points relaxed onto the curve; warnings and "$=node left untrimmed" when
// they will not go), or gives an exact edge its untrimmed basis back.
void LOP__trim_edge_curve(EDGE_s* edge);

// ===========================================================================
// Recomputing after face replacement, utilities (lop_smoothness.cpp,
// lop_he_set_passes.cpp, lop_trim_edge.cpp, lop_fit_vertex.cpp,
// lop_check_edges.cpp; file label "LOP_OFFSET_UTILS"): smoothness of edges
// and vertices, the walker over halfedge sets and its passes, trimming edge
// curves to their vertices, fitting vertices to their edges and checking and
// mending edges after replacement.
// ===========================================================================

struct cvec;
struct HALFEDGE_SET_s;

inline constexpr int LOP_eph_surf_offset = 66;
inline constexpr int LOP_eph_reversed_curve = 42;

// The class-66 record of a face: the distance its surface is offset by.
struct LOP_surf_offset {
    double distance;
};

// The halfedges round a vertex: for each halfedge of its chain with an edge,
// every halfedge of the edge's ring that has a loop and the same sense
// ('+' or not); a halfedge without edge itself when `with_edgeless`.
std::vector<HALFEDGE_s*> LOP_halfedges_round_vertex(VERTEX_s* vx, bool with_edgeless);

// Whether the edge of `he` counts as smooth after the operation, by the
// faces' offsets (class 66) and the tangency test; may give the edge a
// tolerance (the found gap, or the operation's option) and then puts the
// halfedges of edges the change split off into the sets. A split-off edge
// that cannot be placed unwinds (class 1).
bool LOP__smooth_edge(replace_data* rd, HALFEDGE_s* he);
// Whether the vertex stays smooth: its point moved with one face lies on
// the other new surfaces round it and the offset test of the vertex passes.
// False for at most one edge, or two under `strict`.
bool vertex_smooth_test(replace_data* rd, VERTEX_s* vx, bool strict);
// Puts `new_he` into the halfedge set (class 4, 512, then 8) holding
// `old_he`, and `new_he`'s partner into the one holding `old_he`'s; true
// when both were placed.
bool LOP__add_split_hes_to_sets(HALFEDGE_s* old_he, HALFEDGE_s* new_he);
// The point of the whole curve nearest `point`, with its parameter.
bool closest_cvec_on_curve(cvec* out, node* curve, vector point);

// The operation's tolerance option, or null when none was given (a record
// zeroed by its creator holds 0 there, which counts as none).
inline double LOP_tolerance_option(const replace_data* rd)
{
    return rd->tolerance != NULL_DOUBLE && rd->tolerance > 0 ? rd->tolerance : NULL_DOUBLE;
}

// The owner of a curve (every curve starts with the same geometry header).
inline node* LOP_curve_owner(node* curve) { return reinterpret_cast<LINE_s*>(curve)->owner; }

// The walker over the halfedge sets of the body's class-1 face sets: each
// face set's class-4 set (`first` 1), then, unless the face set is a whole
// shell, its class-8 boundary sets in ring order (`first` 0); stops between
// face sets and boundary sets at a nonzero answer or once `state` is a
// failure while `err_topol_full` is set. Clears `err_topol_full` after every
// pass but `probe_smooth_vertices`. Answers the last nonzero answer, else 0.
using LOP_he_set_pass = int (*)(replace_data* rd, HALFEDGE_SET_s* set, int first);
int LOP__process_he_sets(replace_data* rd, BODY_s* body, LOP_he_set_pass pass);

// Passes for the walker, in the order the replace operation runs them (its
// hub knows them as prepare, fix vertex geometry, fix edge geometry, fix
// faces, trim edges and check edges). Each answers 0 to go on.
// Sets `err_topol_full` when some element's vertex carries a smoothness byte.
int probe_smooth_vertices(replace_data* rd, HALFEDGE_SET_s* set, int first);
// Gives each vertex and edge of the set a class-67 smoothness byte (0 for
// any nonzero kind, untested); a vertex left at 0 is retried with the
// tolerance option and put back when still 0.
int mark_smoothness_pass(replace_data* rd, HALFEDGE_SET_s* set, int first);
// Makes each vertex's trial point its point (a point equal to its own is
// left alone); a vertex without one is entered with state 4.
int install_trial_vertices(replace_data* rd, HALFEDGE_SET_s* set, int first);
// Installs each edge's trial curve (cutting an intersection's chart to the
// vertices) or its halfedges' trial curves, making an exact edge tolerant
// (the option, else 1e-6); a missing halfedge curve or a refused tolerance
// is entered with state 5. Trial blocks are detached, not freed.
int install_trial_edges(replace_data* rd, HALFEDGE_SET_s* set, int first);
// Detaches each vertex's trial block and makes the vertex exact when its
// point lies on all its curves (or its face's surface).
int retry_exact_vertices(replace_data* rd, HALFEDGE_SET_s* set, int first);

// True when some halfedge round the vertex carries no set element of class
// 4; false when its first halfedge has no edge.
bool vertex_outside_interior_sets(VERTEX_s* vx);
// Cuts the chart of the edge's intersection curve to its vertices.
void trim_intersection_edge(EDGE_s* edge);
// Reverses (once, class-42 byte) each exact periodic curve at the vertex
// whose run from the far vertex turns round with the new point.
void flip_reversed_edge_curves(VERTEX_s* vx, POINT_s* new_point);
// Clears the vertex's tolerance when its point lies on every edge curve at
// it (or on its face's surface when it has no edge); no edge there tolerant.
void try_exact_vertex(VERTEX_s* vx);

// Detaches the curve of an edge or halfedge and leaves it free to attach
// again (owned by nothing); the curve, or null when the entity had none or
// the detach was refused.
node* LOP_detach_curve(node* entity);
// The vertex point's place on the curve: relaxed onto it, else the nearest
// point of the whole curve; false when both fail.
bool LOP_place_on_curve(cvec* out, node* curve, vector point);
// Trims the curve of `he`'s edge to its vertices: a trimmed curve between
// the vertices' places on the basis (on a reversed copy when they come out
// in reverse order), the basis back when both vertices are exact, or, for a
// tolerant edge, its halfedges' trimmed curves. A geometry exchange that
// fails unwinds ("Failed to replace geom").
void LOP__trim_edge(HALFEDGE_s* he);
// Pass: trims each edge of the set (and, for a boundary set, the edges at
// its vertices outside every set). Answers 0.
int trim_pass(replace_data* rd, HALFEDGE_SET_s* set, int first);

// End status of the curve of `he` at the vertex (the curve's end when
// `end_flag` is set, else its start): 1 good, 2 the curve passes nearer than
// its end (trim it), 3 the end is too far (lengthen it). True when the
// caller must act; `index` is not used for the decision.
bool sp_curve_end_status(int* status, VERTEX_s* vx, HALFEDGE_s* he, int index, bool end_flag, bool try_relax);
// Lengthens by 0.15 at both ends each curve of the tolerant edge of `he`
// that stops short of the vertex at that end (`at_start`: `he`'s vertex),
// counting those of `he` and of the others, then trims the edge when
// something changed or must be trimmed. True when some curve was lengthened
// or must be trimmed.
bool extend_sp_curves_at_vertex(int* count_own, int* count_other, HALFEDGE_s* he, bool at_start);
// Regenerates the first curve of the edge whose end at that vertex is too
// far, then trims the edge; true when one was regenerated.
bool regenerate_failing_sp_curves(HALFEDGE_s* he, bool at_start);
// A new SP-curve for `he` on its face's surface from another halfedge's
// curve with good ends at both vertices; false when there is none or the
// generation does not give exactly one curve.
bool regenerate_sp_curve(HALFEDGE_s* he, int index, bool end_flag);
// The point relaxed onto the curve (within its range, else beyond it), or
// an end of the curve that is nearer by more than `RES_linear`.
bool relax_point_to_curve_or_end(cvec* out, node* curve, vector point);
// Moves the vertex to the best point of its edge ends (at most 21 passes)
// and gives it the tolerance that covers them (at least the largest edge
// tolerance there); nothing changes when that exceeds `max_tol` (null: no
// limit). Edges other than `skip` have short SP-curves lengthened first.
bool fit_vertex_to_edges(VERTEX_s* vx, double max_tol, EDGE_s* skip);
// Whether the mending service replaced the tolerant edge's tolerance and
// geometry; false for an exact edge.
bool mend_edge_tolerance(EDGE_s* edge);

// Checks the edge of `he` (`QTP_check_edge`) and mends what it finds, at
// most ten counted attempts. An edge that cannot be mended, still fails
// after ten attempts or answers a result without a mend becomes the only
// entry of the error topology (7, 9, 11 to 14) with `err_topol_full` set;
// vertex steps enter vertices with 8 (and 4 under kind 2). Answers 1 when
// the edge or a vertex of it still carries a smoothness byte (nothing is
// checked), else 0.
int check_edge(replace_data* rd, HALFEDGE_s* he);
// Pass: `check_edge` on each edge of the set (for a boundary set also on
// the edges at its vertices outside every set); the first nonzero answer.
int edge_check_pass(replace_data* rd, HALFEDGE_SET_s* set, int first);
// The vertex step of the edge check at one end of `he`: vertex tolerance,
// lengthening, fitting, mending and regenerating; a vertex it cannot mend
// is entered with 8.
void check_edge_vertex(replace_data* rd, bool* extended, bool* regenerated, int* count_own, int* count_other,
                       HALFEDGE_s* he, bool at_start);
// Moves parameters of the edge's trimmed curves (the halfedges' of a
// tolerant edge) that lie outside a bounded basis's range onto its ends;
// true when one moved.
bool clamp_edge_trimmed_curves(EDGE_s* edge);
bool clamp_trimmed_curve(TRIMMED_CURVE_s* tc);
// Gives an exact vertex off a surface round it the tolerance it needs (else
// the option); entered with 4 when neither can be set.
void check_vertex_on_faces(replace_data* rd, VERTEX_s* vx);
// The attach through which the edge check gives an edge its reversed curve
// (`MOD_attach_geometry` with logging); a test may put its own in place.
extern int (*LOP_check_edge_attach)(EDGE_s* edge, node* curve);

// ===========================================================================
// Orientation of new edge curves (lop_edge_orientation.cpp, file label
// "LOP_OFFSET_EDGES"): each check may only flip the new curve's sense.
// ===========================================================================

// Decided when the tangents are not perpendicular within the angular
// precision; then flips the curve when they point apart (a.b <= 0).
void flip_if_opposed(bool* decided, vector old_tangent, vector new_tangent, node* curve);
// The unit tangent (along the curve's travel) where the point relaxes onto
// the curve (a trimmed curve's basis); false when either step fails.
bool tangent_at_point(vector* tangent, node* curve, vector point);
// `flip_if_opposed` on the new curve with the old curve's tangent at the
// old point and the new curve's at the new point; undecided when either is
// missing.
void align_tangents(bool* decided, vector old_point, vector new_point, node* old_curve, node* new_curve);
// For a periodic or closed new curve: the tangents at the halfedge's vertex
// (new and old points, the present point standing in for a missing one),
// then, when undecided, at the other vertex's trial point. Whether decided.
bool check_vertex_tangent(HALFEDGE_s* he, node* new_curve, const POINT_s* new_point, const POINT_s* old_point,
                          VERTEX_s* other_vertex);
// For an edge whose old curve is periodic between two vertices: flips the
// new curve when the chord between the trial points turns against the
// present chord (cosine below -0.866).
void check_chord_direction(HALFEDGE_s* he, node* new_curve);
// Turns the new curve (of the bounded curve's start cvec) to run with the
// halfedge whose vertex's trial point lies on it: by its ends at that point,
// else by the order of the branches leaving the point with the next
// halfedge's curve. True when settled or nothing had to be done; false when
// neither vertex's trial point lies on the curve or no order is found. A
// missing curve of the next halfedge unwinds ("No new curve available for
// edge", "No curve from external edge available").
// For a periodic new curve on a closed edge (one vertex at both ends): the
// first face of the edge's two halfedges with a surface and a trial surface
// whose point on another loop lies on one side of the old curve on the old
// surface and, relaxed onto the trial surface, on the other side of the new
// curve on the trial surface flips the new curve (same sides keep it); when
// no face decides, the tangents at the vertex's present and trial points
// do; else the sense stays. `reserved` and `flag` are not read.
void check_closed_curve_sense(replace_data* rd, HALFEDGE_s* he, node* new_curve, void* reserved, int flag);
struct bounded_curve;
bool set_curve_sense(replace_data* rd, bool enabled, HALFEDGE_s* he, bounded_curve new_curve, void* data1,
                     void* data2);

// ===========================================================================
// Splitting edges during recomputation (lop_edge_split.cpp, file label
// "LOP_OFFSET_EDGES"). A piece carries the tag of the edge it was split
// from (class 73); at most ten edges of one parent exist in a body.
// ===========================================================================

inline constexpr int LOP_eph_split_parent = 73;

// The tag of the edge the edge was split from, else its own tag.
int LOP_split_parent_tag(const EDGE_s* edge);
// Splits the edge of `he` at `at` (an exact edge) or at one cvec per fin
// (`at` for `he`, `other_at` for the other; a tolerant edge); the piece at
// `he`'s forward end gets the parent tag, both pieces new smoothness bytes,
// the new vertex a trial point at `point` (or, without one, a smoothness
// byte of its own). A refused split enters the edge with 5. Answers 0.
int split_edge(replace_data* rd, HALFEDGE_s* he, const vector* point, const cvec* at, const cvec* other_at,
               bool relax_vertex, int tag);
// Splits the edge at each point in turn along `he` (only flagged ones with
// `only_flagged`), skipping points within the tolerance of an end vertex or
// off a tolerant edge's curve; a split that would make an eleventh edge of
// one parent is refused (the edge entered with 5, `err_topol_full` set).
// Stops once the edge turned tolerant or smooth. `split_done` is set when a
// split was made.
int split_edge_at_points(replace_data* rd, bool* split_done, HALFEDGE_s* he, const cvec* points,
                         const unsigned char* flags, int count, bool only_flagged);
// The pair of svecs on the two new surfaces at the point: relaxed from
// estimates at the point (mode 1), else from the point placed on the
// halfedge's bounded curve. False when neither converges.
struct svec;
bool pair_at_point(svec* first, svec* second, HALFEDGE_s* he, node* surface1, node* surface2, vector point);
// Results of `split_edge_at_pvec`.
enum LOP_split_at_pvec : int { LOP_split_made, LOP_split_not_needed, LOP_split_failed };
// Splits the edge of `he` where the point, taken onto both new surfaces,
// falls on the old curve; the new vertex gets that common point as its
// trial point (also in `new_point`). Not needed when the point is within
// `RES_linear` of an end's new point or the split would fall at an end
// vertex; a failed pair, curve check or placement outside the edge, a
// refused split and an eleventh piece enter the edge with 5 (the last also
// sets `err_topol_full`).
int split_edge_at_pvec(replace_data* rd, HALFEDGE_s* he, vector point, node* surface1, node* surface2,
                       vector* new_point);

// ===========================================================================
// End points and help points on a new intersection (lop_edge_end_points.cpp,
// file label "LOP_OFFSET_EDGES"): pairs of svecs, one on each new surface
// at the same place, that the intersector takes as a new edge curve's ends
// and as the points naming its branch.
// ===========================================================================

struct svec;
struct TRANSFORM_s;

inline constexpr int LOP_eph_body_transform = 90;    // `GTR_is_transformed`: one word, a TRANSFORM
inline constexpr int LOP_eph_entity_transform = 98;  // `LOP_entity_transform`: one word, a TRANSFORM

// The old edge's bounded curve, made on first use and kept by the caller;
// its ends point into the record, which therefore stays where it was made.
struct LOP_edge_bcurve {
    bool made = false;
    bool sense = true;
    cvec start{};
    cvec end{};
    bounded_curve curve{nullptr, nullptr};
};
// Makes the cached bounded curve of the edge once (null ends when it has
// none).
void LOP_edge_bcurve_of(LOP_edge_bcurve* cache, EDGE_s* edge);
// The transform that moves old geometry of the halfedge's edge: its body's
// class-90 one, else the edge's class-98 one, else null.
const TRANSFORM_s* LOP_edge_transform(const HALFEDGE_s* he);

// The point relaxed onto the intersection of the two surfaces (mode 1);
// relaxed again in mode 3 when that fails, a normal is missing or the
// surfaces are nearly tangent there (|N1.N2| > 0.98). False for a null point.
bool LOP__relax_to_surface_pair(svec* svec1, svec* svec2, node* surface1, node* surface2, const vector* point);
// A vertex's new point as a pair: as it stands for an exact vertex whose
// point parameterises on both surfaces, else relaxed; with
// `tangent_fallback`, a tolerant vertex on nearly tangent surfaces takes the
// two feet within its tolerance. False with the svecs reset.
bool end_point_on_surfaces(svec* svec1, svec* svec2, const VERTEX_s* vertex, vector point, node* surface1,
                           node* surface2, bool tangent_fallback);
// The start pair at vertex 1's new point and the end pair at vertex 2's;
// false unless both are found more than `RES_linear` apart.
bool find_end_points(svec* start1, svec* start2, svec* end1, svec* end2, const VERTEX_s* vertex1,
                     const POINT_s* data1, const VERTEX_s* vertex2, const POINT_s* data2, node* surface1,
                     node* surface2, bool tangent_fallback);
// The end pairs of an edge along a blend's reference end: the old reference
// point must lie at a vertex of the edge; false otherwise or when the pairs
// are not more than `RES_linear` apart.
bool find_blend_end_points(svec* start1, svec* start2, svec* end1, svec* end2, vector old_ref, vector new_ref,
                           EDGE_s* edge, const VERTEX_s* vertex1, const POINT_s* data1, const VERTEX_s* vertex2,
                           const POINT_s* data2, node* surface1, node* surface2);
// The point at the first degenerate end of the surface's parameter space;
// false when there is none or it does not evaluate.
bool surface_reference_svec(svec* out, node* surface);
// A help pair: between `point_a` and `point_b` (fractions 0.5, 0.6, 0.4,
// ...), on the old edge's curve (its middle, then fractions 0.4, 0.6, 0.7,
// 0.3, 0.2, 0.8, 0.9, 0.1, moved by the edge's transform), or at the
// halfedge's vertex (`from_vertex`). Widens extendable surfaces once when
// the curve gives nothing. False with the outputs reset.
bool find_help_point(svec* out1, svec* out2, LOP_edge_bcurve* cache, HALFEDGE_s* he, node* surface1,
                     node* surface2, bool from_vertex, bool rubber, node* old_curve, const vector* point_a,
                     const vector* point_b, const vector* point_c);
// The pair at the start point when it relaxes, else a help pair on the old
// curve.
bool help_point_or_start(svec* out1, svec* out2, LOP_edge_bcurve* cache, HALFEDGE_s* he, node* surface1,
                         node* surface2, bool closed, bool rubber, node* old_curve, const vector* start_point,
                         const vector* other_point);
// Doubles each finite interval of the surface's extended parameter space on
// both sides (a degenerate end stays); false when the widening is refused.
bool extend_surface_range(node* surface);

// ===========================================================================
// Vertex recomputation after face replacement (lop_modify_vertex.cpp, file
// label "LOP_OFFSET_VERTICES"): the trial point of a vertex from the trial
// geometry round it. A vertex is finished when it has a trial point and its
// class-67 mark is gone.
// ===========================================================================

struct BLEND_BOUND_s;

// The vertex recomputation of the vertex of `he` (0 go on, else stop):
// full mode (`by_intersection`) by edge count (1 gives 1, 2 the meeting of
// the two new edge curves, else the intersection method); otherwise only a
// marked vertex: a smooth one moved with one face (1 when that fails), one
// beside a face without surface from one face or three of four surfaces,
// two edges on a second pass from two surfaces, three edges from three
// (with the degeneracy guess and the smooth-edge adjustment). A vertex
// placed from one face that cannot be is entered with state 4. `retry` may
// be null; it is cleared on entry.

// ===========================================================================
// Vertex points by curve/surface intersection (lop_offset_vertices.cpp, file
// label "LOP_OFFSET_VERTICES"). One curve through the vertex (a new edge
// curve, or the unchanged curve of an edge outside the operation's sets) is
// intersected with the surface of a face not containing it. A vertex of
// three surfaces takes the first acceptable hit; elsewhere the hits are
// recorded on the halfedge (class 72) for the vertex splitting.
// ===========================================================================
struct ICS_results;
struct BLEND_BOUND_s;
// The marker (no data) of a curve whose parameter space was classified
// during the operation.
inline constexpr int LOP_eph_ics_cu_p_space = 110;
// One candidate point of a vertex in a halfedge's class-72 list (a
// temporary pointer list): the point on the curve (its own copy, first, so
// that the entry reads as a cvec; a placeholder has a null curve and
// point), the surface the curve was intersected with (none for points made
// by meeting two curves) and whether the hit was nearly tangential.
struct LOP_trial_cvec {
    cvec cv;
    node* surface;
    unsigned char doubtful;
};
// The halfedge's class-72 list, or null; with `make` an empty one is
// attached when missing.
LIST_s* LOP_trial_cvec_list(HALFEDGE_s* he, bool make);
// Appends a new temporary record to the list; answers it.
LOP_trial_cvec* LOP_append_trial_cvec(LIST_s* list, const cvec& cv, node* surface, bool doubtful);
// The full method of vertex recomputation: attempts, each with one curve
// and its candidate faces, until the vertex has a trial point, its hits are
// handed to the splitting, or no curve is left. 1 for a curve that is not
// a curve ("bad curve found for ics", class 2) or gives no bounded piece;
// the splitting's result when it ran; else 0. `retry` is left set when the
// last attempt found no acceptable point. A tolerant edge is mended at
// most once per call.
int find_trial_vx_geom_with_ics(replace_data* rd, bool* retry, HALFEDGE_s* he, int n_surfs, int n_edges,
                                bool no_split);
// The one candidate face round the vertex of `h` (steps from `h`, each the
// `other` of the last one's `forward`) whose normal makes the smallest sine
// with the curve of `h` at the vertex; the face across `h`'s edge and faces
// without surface are passed over. 0 when none qualifies.
void choose_surf(int* index, double* sine, HALFEDGE_s* h);
// Every candidate face round the vertex of `h` (as `choose_surf`), sine 0.
void collect_candidate_faces(std::vector<int>* index, int* count, std::vector<double>* sine, HALFEDGE_s* h);
// Intersects the piece from `start` to `end` with `s` inside the box; a
// curve along a boundary of a blend lying on `s` gives only its own end
// points (kind 14). Codes as `ICS_intersect`; with `three` a coincidence is
// kept only when the vertex lies on `s`, else 5.
int ics_trial_curve(ICS_results* results, cvec* start, cvec* end, node* s, box b, bool transversal, vector help,
                    VERTEX_s* v, bool three);
// The hit to take, or null: one hit (refused under `check_direction` where
// the curve runs back), else by the normals of `f`'s trial surface, then by
// distance from the vertex, then by `f`'s box centre (a tie on a cone, or
// without `f`, takes nothing). In a solid the hit must also pass the edge
// curves and `check_tolerant_edge_point` (which may change `basis` and
// `curve`).
ICS_results* choose_ics_result(ICS_results* results, VERTEX_s* v, FACE_s* f, node** basis, node** curve,
                               HALFEDGE_s* curve_he, double tol, bool check_direction);
// 1 (and the edge of `curve_he` handed to the mending, its curve taken as
// the new `curve`) when p lies off the far face's surface or off the far
// halfedge's curve by more than `tol`; 0 otherwise or for an exact edge.
int check_tolerant_edge_point(node** basis, node** curve, HALFEDGE_s* curve_he, vector p, double tol);
// Whether p lies on s and on c, each within tol + half `RES_linear`.
bool vx_on_surface_and_curve(vector p, node* s, node* c, double tol);
// The face whose normals break ties between hits: in trial-curve mode
// `face_with_trial_surface_at_he(h)`, else `face_with_surface_at_vx(v, s)`.
FACE_s* face_for_intersection(bool trial_curve, HALFEDGE_s* h, VERTEX_s* v, node* s);
FACE_s* face_with_trial_surface_at_he(HALFEDGE_s* h);
FACE_s* face_with_surface_at_vx(VERTEX_s* v, node* s);
// Whether the blend surface's side named by the boundary coincides with s.
bool bb_on_surface(BLEND_BOUND_s* bb, node* s);
// The vertex phase of the replace operation: `LOP__modify_vertex` for the
// vertex of each element of the set in ring order, stopping at a nonzero
// answer or once `state` fails while `err_topol_full` is set.
int modify_vertices_of_he_set(replace_data* rd, HALFEDGE_SET_s* set, bool in_he_set);
// The mending the method hands a tolerant edge to (`mend_edge_tolerance`);
// a test may put its own in place.
extern bool (*LOP_ics_mend_edge)(EDGE_s* edge);
// Services of vertex recomputation and splitting used by the method above.
// The vertex recomputation of one vertex (0 go on, else stop).
int LOP__modify_vertex(bool* retry, replace_data* rd, HALFEDGE_s* he, bool in_he_set, bool by_intersection,
                       bool no_split, bool second_pass);
// True when fewer than k halfedges round the vertex lie outside every set;
// else false with the k-th such halfedge in `out`.
bool find_he_not_in_set(HALFEDGE_s** out, VERTEX_s* vx, int k);
// Whether p lies within `tol` of the trial curve of every edge at the
// vertex, counting the edges and the misses.
bool check_vx_against_edge_curves(int* n_edges, int* n_misses, VERTEX_s* vx, vector p, double tol);
// Moves the point of a smooth edge between two offset B-surface faces (r's
// face and its partner's, offset by `o`) so that both offsets meet the
// third surface; false when nothing moves (within `RES_linear` with
// `check_move`) or a step fails.
bool adjust_vx_at_smooth_edge(vector* out, vector p, HALFEDGE_s* r, bool check_move, double o);
// The points where p relaxes onto s1 and s3, and onto s2 and s3; false
// when either fails or is unstable.
bool relax_onto_two_face_pairs(vector* a, vector* b, node* s1, node* s2, node* s3, vector p);
// The full method of vertex recomputation by curve/surface intersection.
int find_trial_vx_geom_with_ics(replace_data* rd, bool* retry, HALFEDGE_s* he, int n_surfs, int n_edges,
                                bool no_split);

// ===========================================================================
// Edge recomputation after face replacement (lop_offset_edges.cpp,
// lop_edge_special.cpp, lop_edge_split.cpp; file label "LOP_OFFSET_EDGES").
// An edge is finished when its class-67 mark is detached: its new curve
// hangs on it (or on both halfedges of a tolerant edge) as trial geometry.
// An edge every path failed keeps the mark and is entered with state 5.
// ===========================================================================

struct ISS_svec_pair;
struct B_CURVE_s;

// Recomputes the edge of `he` (nothing unless `he` is its edge's first
// halfedge under `only_if_first`): its end vertices first where smooth
// blends meet them, then by its kind (sheet boundary, tolerant smooth,
// plain). 0, or the nonzero result of a vertex recomputation (stop).
int LOP__modify_edge(replace_data* rd, HALFEDGE_s* he, bool only_if_first);
// The per-loop callback: `LOP__modify_edge` on each halfedge of the loop
// once round (`edge_pass` cleared before each), stopping at a nonzero
// result or when the operation may not go on.
int modify_edge_callback(replace_data* rd, LOOP_s* loop, bool only_if_first);
// Recomputes the marked end vertices of the halfedge's edge in full mode
// (the far one only for an edge between two vertices, after a 0 answer);
// the last answer.
int modify_edge_vertices(replace_data* rd, bool* first_flag, bool* second_flag, HALFEDGE_s* he, bool only_if_first,
                         bool vertex_arg, bool skip_lookup);
// The handler of an edge between two faces with surfaces: the blend
// circle, the smooth-edge forms, `iss`, the tolerant retry; an edge left
// unfinished is entered with 5.
int modify_plain_edge(replace_data* rd, HALFEDGE_s* he, bool only_if_first, bool smooth, bool rubber);
// The intersection driver: the between-vertices, approximate, delayed,
// blend-end, single-point, vector-line and analytic passes in turn until
// one hangs the new curve (`*done` set).
int iss(replace_data* rd, bool* done, HALFEDGE_s* he, bool only_if_first, bool smooth, bool rubber, node* old_curve);
// Whether the new curve must run against the surfaces' order: by the
// faces' senses, and for a sharp edge by its convexity.
bool swap_surface_order(LOP_edge_bcurve* cache, HALFEDGE_s* he, bool smooth, bool rubber, node* old_curve,
                        FACE_s* f1, FACE_s* f2, node* s1, node* s2);
// False for a smooth edge and for an intersection edge between faces offset
// alike (within `RES_linear`); true otherwise.
bool offset_mismatch(HALFEDGE_s* he, bool smooth, FACE_s* f1, FACE_s* f2);
// Whether the circle's centre lies on both spines and the spines' tangents
// there and the circle's normal are parallel.
bool circle_on_spines(node* spine1, node* spine2, const CIRCLE_s* circle);

// Coincident new surfaces and blend boundaries.
// For a smooth edge along a blend's boundary: the new blend's boundary in
// the old boundary's place and the other new surface beside it (the new
// blend's support on that side made that surface). False when it does not
// apply.
bool substitute_blend_bound(node** new1, node** new2, bool smooth, bool rubber, node* old_curve, node* trial1,
                            node* trial2, node* surface1, node* surface2);
// Makes `surface` the blend's support on `side`, deleting the old support.
void replace_blend_support(node* blend, node* surface, int side);
// When the two new surfaces coincide: keeps the old curve (kinds 1, 3, 4,
// 5, when it lies on them), else makes the edge tolerant and recomputes it,
// else enters it with 5. True when the surfaces coincide (`*result` the
// recomputation's answer).
bool coincident_surfaces(int* result, replace_data* rd, HALFEDGE_s* he, bool only_if_first, node* surface1,
                         node* surface2);
// A trimmed curve over the whole curve, or null.
node* trimmed_whole_curve(node* curve);

// Sheet-boundary, cone and smooth edges.
int ed_on_sheet_boundary(replace_data* rd, HALFEDGE_s* he, bool only_if_first);
int tol_smooth_ed(replace_data* rd, HALFEDGE_s* he, bool only_if_first);
// The edge's curve moved with a parallel plane, scaled with a concentric
// sphere, or (an SP-curve) put onto the new surface; null otherwise.
node* special_case(HALFEDGE_s* he, node* new_surface);
int special_case_edge(replace_data* rd, bool* done, HALFEDGE_s* he, bool only_if_first, node* trial1, node* trial2);
// A copy of the B-curve shifted in v for an inward offset of a cone face
// beyond the angular precision; null when no shift applies.
B_CURVE_s* shift_cone_b_curve(const FACE_s* face, node* new_surface, B_CURVE_s* b_curve);
// The v shift between two cones (0 when it is positive or fails; a
// warning when either is no cone).
double get_v_shift(node* old_cone, node* new_cone);
int smooth_edge_on_iso_line(replace_data* rd, bool* done, HALFEDGE_s* he, bool only_if_first, node* trial1,
                            node* trial2);
bool iso_line_on_new_surface(replace_data* rd, HALFEDGE_s* h, node* new_surface);
bool iso_parameter_of_halfedge(double* value, bool* constant_u, HALFEDGE_s* h, node* new_surface);
bool iso_parameter_from_old_curve(double* value, node* old_curve, node* surface, bool constant_u);

// Splitting during recomputation.
// The points where an equal-offset sharp edge changes convexity, along the
// halfedge, each flagged when the edge is tolerant or the surfaces touch
// there. Workspace arrays the caller frees.
bool convexity_change_points(cvec** points, unsigned char** flags, int* count, HALFEDGE_s* he, bool smooth,
                             bool rubber, FACE_s* face1, FACE_s* face2, node* surface1, node* surface2);
// Splits the edge at each terminator away from its ends; the first two
// new vertices and their points; `retry` set when something split.
int split_at_terminators(replace_data* rd, bool* retry, VERTEX_s* made[2], vector positions[2], HALFEDGE_s* he,
                         ISS_svec_pair* terminators, node* surface1, node* surface2);
// Splits the edge at its middle and hangs on the new piece the
// intersection through the point; false when no split was made.
bool split_and_intersect(replace_data* rd, HALFEDGE_s* he, VERTEX_s* new_vertex, vector point, node* surface1,
                         node* surface2);
// The point on (or within `tolerance` of, relaxed onto) a trial curve of
// an edge at the vertex.
bool vertex_point_on_trial_curves(VERTEX_s* vertex, vector* point_out, vector point, double tolerance);

// Post-replace repair: loop data (lop_prr_loop_data.cpp), twists in faces
// (lop_prr_twist.cpp), imprinting and gluing at twist vertices
// (lop_prr_imprint.cpp) and deleting regions of faces (lop_prr_regions.cpp).
// Every list of faces that may die in between holds tags; a dead tag is
// skipped. The records below are workspace blocks hung on permanent nodes
// and live until the repair driver frees them.
// ===========================================================================

inline constexpr int LOP_eph_split_face = 99;
inline constexpr int LOP_eph_twist_vertex = 100;
inline constexpr int LOP_eph_face_loop_data = 103;
inline constexpr int LOP_eph_loop_data = 104;

// The record of one post-replace repair, made by the repair driver and
// handed to every phase.
struct LOP_prr_record {
    replace_data* operation;       // its kind and tolerance option are read
    BODY_s* body;
    int body_type;                 // 1 solid, 2 wire, 3 sheet, 6 general
    unsigned char changed;         // set whenever a repair changes the topology
    LIST_s* faces;                 // pointer list of the faces to repair
    LIST_s* face_tags;             // tag list of the same faces
    LIST_s* glued_faces;           // tags of the faces round the ends of glued edges
    LIST_s* invalid_loop_faces;    // tags of the faces with an invalid loop
    LIST_s* collapsed_loop_faces;  // tags of the faces with a loop collapsed onto itself
    LIST_s* merge_vertices;        // tags of vertices to merge away at the end
    unsigned char sort_regions;    // a changing repair re-sorts the body's regions
};

// Class 103 on a face.
struct LOP_face_loop_data {
    int loop_count;
    LOOP_s* outer_loop;            // the loop found to contain all others, or null
    unsigned char has_positive;    // set together with `outer_loop`
    unsigned char invalid_loop;    // some loop failed its check
    unsigned char has_collapsed;   // a loop collapsed onto itself (kept across re-checks)
    unsigned char has_unsigned;    // some loop is simple unsigned
};

// Class 104 on a loop.
struct LOP_loop_data {
    int loop_type;                 // `QTP_loop_status_t`
    unsigned char valid;
    unsigned char slit;            // the loop collapsed onto itself
};

// Class 99 on a face; several records on one face chain through `next`.
struct LOP_split_face {
    int new_face;                  // tag of the face split off
    int old_face;                  // tag of the face it came from
    int root;                      // tag of the first ancestor
    LIST_s* family;                // tags of the faces split from the root, or null
    unsigned char root_flag;       // on the old face's record when the old face is a root
    unsigned char kind;            // 1 a split made by twist processing
    int split_vertex;              // tag of the twist vertex of the split, or 0
    LOP_split_face* next;
    unsigned char failed;          // the face failed the repair's final check
};

// Class 100 on a vertex; also chained, newest first, through the repair's
// list of twist vertices.
struct LOP_twist_vertex {
    int vertex;                    // tag of the twist vertex
    int partner;                   // tag of the vertex at the far end of a coincident stretch, or 0
    FACE_s* face_a;                // the face split off here, or null
    FACE_s* face_b;                // the face it was split from
    LIST_s* faces;                 // the other faces round the vertex (pointer list)
    unsigned char done;
    LOP_twist_vertex* next;
};

// --- Loop data (file label "LOP_PRR_LOOP_DATA") ---

// Gives every face of the record face-loop data and every loop of a face
// with a surface loop data, checking each loop; faces with an invalid loop
// go onto the invalid-loop list. Answers 1.
int LOP__prr_init_loop_data(LOP_prr_record* prr);
// Sets the loop's type and validity in its loop data (made, with a warning,
// when missing) and updates the face-loop data `data`; the validity.
bool check_loop(LOP_face_loop_data* data, LOOP_s* loop);
// Re-checks every live face with a surface on the record's face tag list;
// the answer of the last face (1 when none).
bool LOP__prr_check_loops(LOP_prr_record* prr, bool mark_singular);
// Re-checks the face's loops (first marking its surface's singular points
// under `mark_singular`), keeps the invalid-loop and collapsed-loop lists up
// to date, then re-checks each face split from it.
bool recheck_face_loops(FACE_s* face, LOP_prr_record* prr, bool mark_singular);
// The valid and slit bytes of a loop's loop data; a loop without one is
// severe ("Loop type was not stored").
bool loop_is_valid(LOOP_s* loop);
bool loop_is_slit(LOOP_s* loop);
// True when the face has no face-loop data or its invalid-loop byte is clear.
bool face_loops_valid(FACE_s* face);
// The face-loop data of a face and the loop data of a loop, or null.
LOP_face_loop_data* LOP_find_face_loop_data(const FACE_s* face);
LOP_loop_data* LOP_find_loop_data(const LOOP_s* loop);

// --- Imprinting and gluing at twist vertices (file label "LOP_PRR_IMPRINT") ---

// Whether the vertex at the other end of the edge from `vertex` has more
// than two halfedges whose edges carry a class-21 marker.
bool LOP__far_vx_marked_eds(EDGE_s* edge, VERTEX_s* vertex);
// Records that `new_face` was split from `old_face` (at `split`, a twist
// vertex or edge, or null; `kind` 1 for twist processing): a split record on
// each, face-loop data for the new face (and for the old one when it had
// none) and loop data for their loops, copied from `loop_data` when the old
// face had face-loop data. A face with a surface whose old face has
// face-loop data needs `loop_data` ("No face loop data here", severe).
// Answers 1.
int label_split_face(LOP_loop_data* loop_data, FACE_s* old_face, FACE_s* new_face, node* split, int kind);

// --- Twists in faces (file label "LOP_PRR_TWIST") ---

// The node's chain of class-99 split records: 1 and the first record, or 0
// and null.
int LOP__find_split_face(LOP_split_face** out, node* n);
// Makes the face's split record when missing (its own tag as new, old and
// root face, root flag 1) and its family list when missing (the root's tag
// first), then appends every entry of `list`, or else `tag`, to the family.
void LOP__add_to_split_face_list(int tag, LIST_s* list, FACE_s* face);

// --- Deleting regions of faces (file label "LOP_PRR_REGIONS") ---

// The counts by which a region of faces (faces reachable across plain edges)
// is judged for deletion.
struct LOP_region_counts {
    int faces;          // in the region
    int surfaced;       // with a surface
    int split;          // with a split record
    int invalid;        // invalid-loop byte without has-positive
    int invalid_split;  // invalid and with a split record
    int collapsed;      // has-collapsed byte and exactly one loop
    int split_off;      // whose only split record is not a root
    int rubber;         // without surface
    bool mixed;         // cleared when the region has an invalid face and every other face a split record
};

// Whether the edge is plain: exactly two halfedges, both in loops.
bool LOP_is_plain_edge(EDGE_s* edge);
// The counts of a region of faces.
LOP_region_counts count_region_faces(const std::vector<FACE_s*>& region);
// The choice between two regions R0 and R1 by their counts: 0, 1, or -1 for
// neither; `of_three` when the two came from three regions.
int LOP_pick_of_two_regions(const LOP_region_counts& r0, const LOP_region_counts& r1, bool of_three);
// Deletes the regions of faces that the body's non-manifold edges enclose
// and that are to go; without such edges and with `search`, deletes the
// regions of faces proposed by the repair's lists. False when a deletion
// failed.
bool LOP__delete_regions(LOP_prr_record* prr, bool search);
// Takes the listed faces out of the repair's glued-faces list, moves them
// into shells of their own and deletes them with their bounding entities;
// false ("Failed to separate faces into new shell") when they cannot be
// moved.
bool LOP__delete_region_faces(LIST_s* faces, LOP_prr_record* prr);
// Splits the edge at the point (`plus` as `EUL_g_split_edge`), the curves
// of its halfedges and its trimmed curve with it; a ring edge gets its first
// vertex there. Answers the new edge's first halfedge (a ring edge's own)
// and the new vertex, which carries a point at the split and is fitted to
// the curves of a tolerant edge, exact otherwise.
void LOP__split_edge_at_pvec(HALFEDGE_s** new_halfedge, VERTEX_s** new_vertex, EDGE_s* edge, bool plus,
                             vector point);
// Joins the edge with the other edge at its end vertex (`at_end`) or start
// vertex, first making their geometry agree: a closed edge loses its vertex
// instead. False, and nothing changed, when the vertex does not join exactly
// two edge ends.
bool join_edges_at_vertex(EDGE_s* edge, bool at_end);
// Finds the twists of the face (where its boundary crosses, touches or runs
// along itself) and removes each by splitting the face or joining two of its
// loops at one twist vertex, recorded on the head of `twist_vertices`; the
// faces split off are repaired in turn. 1 when the face and every face split
// from it are consistent; 0 on a failure (the topology as far as changed).
int LOP__repair_face_consistency(LOP_prr_record* prr, LOP_twist_vertex** twist_vertices, FACE_s* face);
// Collapses the edges of the face that have shrunk to nothing and deletes a
// face reduced to one closed edge (`killed` set). Answers 1.
int LOP__collapse_short_edges(bool* killed, FACE_s* face, LOP_prr_record* prr);
struct IFA_i;
struct IFA_s;
// Cuts both faces along the intersection curves (each bounded by a start and
// an end cvec; `points` n_points singular points of three doubles, or
// none) and glues the edges made on the two faces pairwise, under a
// temporary frame of its own. False on a failed overlap, imprint or glue.
bool imprint_and_glue(LOP_prr_record* prr, LOP_twist_vertex* record, int n_points, const double* points,
                      FACE_s* first, FACE_s* second, int n_curves, const bounded_curve* curves);
// Imprints one interval on the face (an interval on an edge splits that
// edge at its ends), appending the edge it leaves to `edges`; a split face
// is labelled. False on a failure ("t_he null for ed_to_glue $=node",
// "Failure from IMP").
bool imprint_interval(bool* imprinted, LIST_s* edges, IFA_i* interval, FACE_s* face, node* twist_vertex,
                      bool new_face_on_right);
// Which side of an imprinted curve keeps the face's identity.
bool new_face_is_on_right(LOP_twist_vertex* record, FACE_s* face, FACE_s* other, IFA_s* segment);
// Lays the edge of `halfedge` onto the coincident face, imprinting it there
// and gluing the new edge to it; a face across the edge left bounded by the
// new face's edges alone is deleted. False on a failure.
bool imprint_edge_and_glue(LOP_prr_record* prr, HALFEDGE_s* halfedge, FACE_s* face, LOP_twist_vertex* record);
// Whether two edges are glued with the same sense: by their vertices, then
// by vertices within their tolerances, then (ring edges) by the tangents of
// their curves. False with `*decided` clear when a tangent could not be
// had ("Failed to compute same_sense"); an undecidable pair of edges with
// vertices is severe ("Cannot compute same_sense").
bool LOP_glue_same_sense(bool* decided, EDGE_s* first, EDGE_s* second);

// Copying faces into new bodies and making a sheet from faces
// (lop_copy_faces.cpp, file label "LOP_COPY_FACES").
// ===========================================================================

// Copies the listed faces (one body) into new bodies appended to
// `children`: whole shells into marked bodies that need no healing, every
// other connected set closed by a rubber face and healed (`heal` 0 capping;
// 1 growing with the surfaces round the faces in the source body, 2 with
// the copy's own boundary faces; 3 none). One status per new body (0 good,
// 1 good after its shells were turned, 2 faulty). Answers 7 done, 6 or 5 a
// grown or capped copy failed, 4 a wire body, 3 a boundary circuit not
// linked, 2 faces from more than one shell, 1 faces of two bodies, 0 an
// inner failure of code 12; any other failure is resignalled.
int LOP_copy_faces(LIST_s* children, LIST_s* statuses, LIST_s* faces, int heal, bool check);
// Copies one connected set of faces (all with surfaces, of one body) into a
// new open sheet written to `*sheet` (null until success). Answers 3 done,
// 2 "Not single connected face set", 4 faces of two bodies, 1 "Face is
// rubber", 0 an inner failure of code 12.
int LOP_create_sheet_from_faces(BODY_s** sheet, LIST_s* faces);
// Copies the `count` entities of one body into a new body (`*body`), each
// copy at its index in `copies` when given, and sorts the new shells into
// regions. Answers 3.
int LOP__copy_to_new_body(BODY_s** body, node** copies, int count, node* const* entities);
// Whether the listed faces form one connected set: across edges, or at a
// vertex that an edge of one of them meets. One face is connected.
bool faces_are_connected(LIST_s* faces);

// ===========================================================================
// Junction curves of growing (lop_grow_junctions.cpp, file label
// "LOP_GROW_JUNCTIONS"). A junction is the vertex of a segment's last
// halfedge, where the next segment begins; its tolerance t is half
// `RES_linear` plus the vertex tolerance (half the session precision for an
// exact vertex). Record codes: 0 nothing found; 1 the two junctions
// disagree; 2 a point only; 3 a curve but no branch chosen; 4 the surfaces
// coincide; 5 a branch starting at the junction; 6 the same on a whole
// curve or an alternative branch (only with `accept_whole_curve`); 7 the
// curves at a segment's two ends do not meet; 8 their meeting is refused.
// ===========================================================================

struct LOP_junction_record {
    int code;
    bool has_curve;  // without a curve `start.pvec` is the junction point
    cvec start;
    cvec end;
    double tolerance;
};

// A candidate branch at a junction: `away` when it runs away from the
// junction as stored (else it is reversed when chosen).
struct LOP_candidate_curve {
    cvec start;
    cvec end;
    bool away;
    double tol;
};

// The surface of the segment: its wound's `surfaces` entry at the
// segment's number; null for a number outside the array.
node* LOP_segment_surface(const HALFEDGE_SET_s* segment);
// The branch of the intersection of the two consecutive segments' surfaces
// that leaves their junction into the hole.
void grow_curve_out_from_segments(LOP_junction_record* rec, HALFEDGE_SET_s* first, HALFEDGE_SET_s* second,
                                  const box& b, bool accept_whole_curve);
// The curve from the junction before `first` to the junction after `last`.
void find_edge_curve_between_junctions(LOP_junction_record* rec, HALFEDGE_SET_s* first, HALFEDGE_SET_s* last,
                                       const box& b, bool accept_whole_curve);
// The branches at both ends of the segment (`end_rec` at its end junction,
// `start_rec` at its start) cut where they meet; the meeting point is the
// end of the start record's curve, or the far junction when
// `*meets_at_junction` (one branch then remains).
void find_meeting_of_junction_curves(bool* meets_at_junction, LOP_junction_record* end_rec,
                                     LOP_junction_record* start_rec, HALFEDGE_SET_s* segment, const box& b,
                                     bool accept_whole_curve);
// True when `QCU_curves_order` orders the curves round P (result not 1).
bool curves_ordered(int* order, int count, const bounded_curve* curves, const bool* into, vector P, node* surface,
                    const double* tolerances, double vertex_tolerance, bool exact);
// Another candidate than `chosen` lying, round the junction, between both
// neighbouring faces' boundary curves and the chosen one: its index.
bool alternative_branch(int* position, HALFEDGE_SET_s* first, HALFEDGE_SET_s* second,
                        const LOP_candidate_curve* candidates, int count, vector P, bool exact, int chosen);
// Of the hits on the branch's curve, the first along it from the junction.
bool first_hit_along_curve(cvec* out, const cvec* junction_at, LOP_junction_record* branch,
                           const std::vector<cvec>& hits);
// Of the hits on a closed branch curve, the nearest to the junction by
// parameter (both ways round the period when the range is known).
bool nearest_hit_on_closed_curve(cvec* out, LOP_junction_record* branch, const std::vector<cvec>& hits);
// Chooses the more likely of two meeting points (tangents agreeing with
// those at the junctions, away from both) for both, with a warning; false
// when neither will do.
bool better_int_pvec(cvec* X1, cvec* X2, vector PA, vector PB, node* C1, node* C2);
// Whether the piece meets the surface of a segment from after `after` round
// to before `before` away from its ends, or lies on it through one of its
// vertices.
bool junction_curve_clashes(HALFEDGE_SET_s* before, HALFEDGE_SET_s* after, cvec* start, cvec* end, const box& b);

// ===========================================================================
// Growing faces over holes (lop_grow.cpp, file label "LOP_GROW"). The
// wound's segment count stays equal to its segments; growing's faces are
// entered into the operation's class-1 face set; edges made or lengthened
// in neighbouring faces carry the grown-edge mark (class 47, one byte 1).
// `LOP__grow_over_holes_on_body` is declared with the healing drivers.
// ===========================================================================

// Cuts the wound along the curve from the junction before B to the one
// after C (A before B, D after C; B, C on one surface index, A, D on
// another): 0 the wound changed, 1 nothing could be done, 2 the grow box is
// too small. A wound face set without circuit raises "Failed to find
// halfedge set" (class 1); a curve that cannot be attached "Couldnt attach
// geometry $=node to $=node" (class 1).
int add_edge_hole(HALFEDGE_SET_s* A, HALFEDGE_SET_s* B, HALFEDGE_SET_s* C, HALFEDGE_SET_s* D, const box& b,
                  bool accept_whole_curve);
// Cuts off a face carrying the segment's surface where the curves at its
// two junctions meet and takes the segment out of the wound: 0 changed, 1
// nothing could be done, 2 the box is too small, 3 put off (one curve
// bounded, the other whole, before the final pass).
int add_face_reduce_hole(HALFEDGE_SET_s* segment, const box& b, bool accept_whole_curve, bool final_pass);
// The segment to start from when whole curves are accepted: the first from
// the second with the most planes (its own counting 2, each neighbour 1).
HALFEDGE_SET_s* pick_start_segment(FACE_SET_s* wound);
// Extends every B-surface segment surface (and the body's faces on
// coincident surfaces) to three times its range; true when the last
// extension succeeded.
bool extend_hole_b_surfaces(BODY_s* body, FACE_SET_s* wound);
// Asks for [low - span, high + span] in u and v (an end of class 3 keeps
// its bound); false for results 1 and 3 of the extension.
bool extend_b_surface(node* surface);
void recount_segments(FACE_SET_s* wound);
void mark_grown_edge(EDGE_s* edge);
void drop_grown_mark(EDGE_s* edge);
// 0 the point inside the edge, 1 at one of its vertices, 2 off it (half
// `RES_linear`).
int point_on_edge_class(vector point, EDGE_s* edge);
// 1 on the side edge at the segment's start junction, 2 on the one at its
// end, 3 at a side edge's vertex or on another segment's side edge, 0 else.
int meeting_point_on_side_edges(vector point, HALFEDGE_SET_s* segment);
// Kills the new edge of `h` with its face, then merges away the dangling
// edges that follow in the loop up to `last`.
bool kill_new_edge_face(HALFEDGE_s* h, HALFEDGE_s* last);
void strip_fin_curves(FACE_s* face);
// Whether the edge of `h` coincides with the piece; `*differ` when a vertex
// of the edge is far from both ends of the piece. The reversed form gives
// the edge first to the coincidence test.
bool edge_lies_on_bcurve(bool* differ, HALFEDGE_s* h, const LOP_junction_record& piece);
bool edge_lies_on_bcurve_reversed(bool* differ, HALFEDGE_s* h, const LOP_junction_record& piece);
// An edge round the vertex of `h`, in `h`'s face, lying on the piece (its
// halfedge in that face), or null; `*reversed_only` when only the reversed
// test found it.
HALFEDGE_s* find_face_edge_on_curve(bool* differ, bool* reversed_only, HALFEDGE_s* h,
                                    const LOP_junction_record& piece);
bool relax_point_onto_edge_curve(cvec* out, vector point, EDGE_s* edge);
// Flips periodic junction curves on the two edges until the face's loop
// check no longer answers fault 14 (else the first senses stay).
void orient_closed_junction_curves(EDGE_s* e1, EDGE_s* e2, FACE_s* face);

// ===========================================================================
// Growing between the two loops of a rubber face (lop_grow_2_loops.cpp,
// file label "LOP_GROW_2_LOOPS"). Every refusal is class 1, code 50.
// ===========================================================================

// What growing finds for one segment: the junction piece from the junction
// at the segment's end down to the drop point on the inner surface, and the
// curve of the segment's surface with the inner surface through that point.
struct LOP_two_loop_segment {
    cvec junction_start;
    cvec junction_end;
    node* inner_curve;
    IFA_i* interval;  // where that curve runs between the drop points on the segment's face, when it does
};

// Grows a rubber face of two loops: a ring face takes the inner loop, the
// ring edge is split once per segment and each segment's face cut off
// ("Face has more than two loops", "Vertex has three or more edges").
void LOP__grow_2_loops(FACE_SET_s* wound, const box& b, int heal);
void grow_multi_segment_2_loops(FACE_SET_s* wound, const box& b, HALFEDGE_s* ring_he, HALFEDGE_s* inner_he,
                                node* inner);
// Closes a one-segment wound by a closed curve of the outer and inner
// surfaces (or by the outer surface alone when they coincide); true when
// the first attempt was skipped.
bool grow_single_segment_hole(FACE_SET_s* wound, const box& b, HALFEDGE_s* ring_he, HALFEDGE_s* inner_he,
                              node* inner, int heal);
bool grow_segment(LOP_two_loop_segment* record, HALFEDGE_SET_s* S, HALFEDGE_SET_s* N, node* inner, const box& b);
// The index of the hit nearest the point (the first on ties), -1 for none.
int nearest_hit(vector point, const std::vector<cvec>& hits);
// Gives the face's fins on tolerant edges (but `except`) reversed copies of
// their partners' SP-curves moved onto the face's surface.
void sort_out_sps(FACE_s* face, EDGE_s* except);
// Whether the piece of each segment's curve with the inner surface between
// its two drop points runs through the segment's face as one interval ending
// at those points (a periodic curve is tried both ways); the intervals are
// kept in the records.
bool segment_curves_run_inside_faces(FACE_SET_s* wound, LOP_two_loop_segment* records);
// Closes the wound by imprinting each segment's interval into its face: the
// pieces cut off towards the hole, the rubber face and the ring face become
// one face on the inner surface, bounded by the imprinted edges and the
// inner loop; segment surfaces left unowned are deleted ("imprinting
// failed", code 50).
void ifa_case(FACE_SET_s* wound, LOP_two_loop_segment* records, HALFEDGE_s* ring_he, node* inner);
bool curve_is_periodic(node* curve);
// Tries the candidate closed curves on the ring edge E until the ring face
// checks and no other candidate lies inside two test faces; `*out` when the
// last candidate failed the face check.
bool try_ring_curves(bool* out, EDGE_s* E, FACE_s* face, FACE_s* ring_face, const std::vector<node*>& candidates,
                     node* outer, node* inner, FACE_s* test1, FACE_s* test2, bool attach_both,
                     bool detach_on_failure);

// Splits or places a vertex of many edges from its recorded hits.
int LOP__process_multi_edge_vx(replace_data* rd, HALFEDGE_s* he, node** surfaces, int n_surfaces, box b);
// Splits or places a vertex on a sheet's boundary from its recorded hits.
int LOP__process_sheet_bdry_vx(bool* finished, HALFEDGE_s** extended, replace_data* rd, HALFEDGE_s* he,
                               node** surfaces, int n_surfaces, box b);
// ===========================================================================
// Completing the candidate points round a vertex (lop_offset_trial_cvecs.cpp,
// file label "LOP_OFFSET_TRIAL_CVECS").
// ===========================================================================
// The halfedge's class-72 list, an empty one attached when missing.
LIST_s* get_trial_cvec_list(HALFEDGE_s* he);
// The curve used for the halfedge's edge: its edge's trial curve, the
// trial curve of the edge's first halfedge, the edge's curve, that
// halfedge's curve (the basis of a trimmed one); null when none.
node* curve_of_he_edge(HALFEDGE_s* he);
// Makes the hit lists of the n halfedges round the vertex (from `he`)
// consistent: links coincident points of neighbouring faces, projects or
// meets missing partners (new entries appended), prunes threads that lead
// nowhere or away from the vertex's old point (their entries taken out).
// Always 1; its work memory is gone when it returns.
int complete_trial_cvecs(HALFEDGE_s* he, int n);
// A point on a's curve and one on `curve` within `RES_linear` of each
// other, near a; false for two curves along boundaries of one blend.
bool meet_curve(cvec* out_a, cvec* out_b, cvec a, node* curve);
// The damped walk from a and b (on two curves) to their closest common
// point; true when it ends within `RES_linear`.
bool converge_curves(cvec* out_a, cvec* out_b, cvec a, cvec b);
// ===========================================================================
// Splitting vertices of many edges (lop_offset_split_vx.cpp, file label
// "LOP_OFFSET_SPLIT_VX"), reading the completed hit lists round the vertex.
// Unless said otherwise the results are those of
// `LOP__process_multi_edge_vx`: 1 the vertex is not for this method, 0
// placed or left alone, else `LOP__modify_edge`'s result for the new edge.
// ===========================================================================
// Whether the point lies within `tol` of every surface of the array.
bool test_vx_point(VERTEX_s* v, POINT_s* point, node** surfaces, int n_surfaces, box b, double tol);
// Among the halfedge's hits (unflagged ones only when asked), the first met
// travelling along its edge's curve from the far vertex towards this one;
// null without hits. A missing curve is severe ("No curve available for ICS
// splitting method", "No new curve available for ICS splitting method").
LOP_trial_cvec* determine_trial_cv(HALFEDGE_s* he, bool unflagged_only);
// Walks round the vertex for a clump of neighbouring halfedges whose hits
// coincide and splits the vertex between the clump and the rest; without
// a clump an unflagged hit that fits becomes the point. "flt17632:
// determine_trial_cv failed on $=node" (class 8) and "New edge was not
// inserted" (class 1) unwind.
int clump_and_split(replace_data* rd, HALFEDGE_s* he, node** surfaces, int n_surfaces, box b, double larger);
// Two hits, one of each halfedge, at one point: without a reference the
// first coincident pair; with one, the pair (projections onto the other
// curve included) whose midpoint is at the reference, else the nearest,
// none when both kinds exist.
bool common_trial_cvec(LOP_trial_cvec** out_first, LOP_trial_cvec** out_second, HALFEDGE_s* first,
                       HALFEDGE_s* second, const vector* reference);
// For four surfaces with two hits on each halfedge: which neighbouring
// pairs are joined; the halfedge before the clump and the clump's hits.
bool choose_four_edge_pairing(LOP_trial_cvec** out_record, LOP_trial_cvec** out_other, HALFEDGE_s** in_out_he);
// Puts the new edge's halfedges into the halfedge sets of the face set
// holding the faces of `reference` (else of the new halfedge); true when
// placed, `out_interior` set for an edge inside a face set.
bool insert_new_hes(bool* out_interior, HALFEDGE_s* new_he, HALFEDGE_s* reference);
// Deletes from the lists of the halfedges from next(last) round to first
// the hits found with the surfaces of the faces from first to last.
void drop_cross_cvecs(HALFEDGE_s* first, HALFEDGE_s* last);
// Records the change of a new vertex or edge and of the entities round it.
void log_split_change(node* entity);
// The recomputation of one edge's curve and its vertices (0 go on).
int LOP__modify_edge(replace_data* rd, HALFEDGE_s* he, bool only_if_first);
// ===========================================================================
// Splitting vertices on a sheet's boundary (lop_offset_sheet_vx.cpp, file
// label "LOP_OFFSET_SHEET_VX").
// ===========================================================================
// Splits the vertex by a new edge along the interior edge's new curve, the
// boundary edges ending at their own hits; when the hits are off that
// curve, lengthens the other edges' curves by a tenth at both ends instead,
// clears `finished` and names in `extended` a halfedge of the last one
// other than `he`'s edge. 1 ("No interior halfedge", class 2) when every
// halfedge has hits; a missing interior curve ("No new curve available for
// ICS sheet boundary splitting method") and a split edge no face set takes
// ("New edge was not inserted") are severe.
int split_sht_bdry_vx(bool* finished, HALFEDGE_s** extended, replace_data* rd, HALFEDGE_s* he);

// --- Repair of twist vertices (file label "LOP_PRR_TWIST_VERTICES") ---

// Offers the halfedge's edge to the collapse test of short edges (as
// `LOP__collapse_short_edges` does for each halfedge of a face); true when
// the edge was collapsed.
bool LOP__offer_edge_for_collapse(LOP_prr_record* prr, FACE_s* face, HALFEDGE_s* halfedge);
// Repairs the twist vertices of the list in three passes (swapped
// vertices, then two-face cuts, then new vertices), each stopping at its
// first failure; false when a pass failed.
bool LOP__process_twist_vertices(LOP_prr_record* prr, LOP_twist_vertex* first);
// Cuts the record's two faces along their intersection through the vertex
// (or, for a dead vertex or a pseudo record of vertex tag 0, within their
// parameter boxes) and glues the new edges; `imprinted` set when curves were
// handed to the imprint. Always marks the record done; false ("Anomalous
// ISS returns") on an unexpected intersector answer or a failed imprint.
bool LOP__clash_four_face_vertex(LOP_prr_record* prr, LOP_twist_vertex* record, bool* imprinted);
// Removes the two slivers left where two vertices swapped places along an
// edge, giving the edge between them the larger neighbouring tolerance and
// mending it. True when nothing was to be done; false when a tolerance or
// the mend was refused.
bool fix_swapped_verts(LOP_prr_record* prr, LOP_twist_vertex* record);
// Collapses short edges at the vertex, then glues coincident edges (four
// faces round it) or glues or imprints the common edge (three faces);
// false ("Cannot handle twist vertex configuration") for other counts.
bool deal_with_new_vertex(LOP_prr_record* prr, LOP_twist_vertex* record);
// Puts the edge onto the intersection of its two faces' surfaces: an exact
// intersection curve when one is found, else a pair of trimmed SP-curves
// within `operation_tolerance` ("ISS approx failed to get new curve geom -
// failing", false).
bool mend_edge(EDGE_s* edge, double operation_tolerance);
// The edge of the record's third face at the vertex that borders one of
// the two coincident faces, and the other coincident face to imprint it
// on; false ("Could not find coi faces at vertex", "Failed to find common
// edge") when there is none.
bool find_common_edge(EDGE_s** edge, FACE_s** face, LOP_twist_vertex* record);
// A test seam: when set and answering true, `mend_edge` passes over the
// exact intersection. Answers the seam it replaces.
using LOP_exact_mend_seam = bool (*)();
LOP_exact_mend_seam LOP__set_exact_mend_seam(LOP_exact_mend_seam seam);

// --- Twist, clash and loop phases (file label "LOP_PRR_PHASES") ---

// Makes the repair's body general for the life of the scope and gives it
// back the record's body type at its end, an unwind included.
class LOP_general_body_scope {
public:
    explicit LOP_general_body_scope(LOP_prr_record* prr);
    ~LOP_general_body_scope();
    LOP_general_body_scope(const LOP_general_body_scope&) = delete;
    LOP_general_body_scope& operator=(const LOP_general_body_scope&) = delete;

private:
    LOP_prr_record* prr_;
};

// The twist phase: short edges collapsed, twists of every face removed,
// twist vertices repaired, glued faces clashed and regions deleted; the
// split-off faces' edges merged on success. False when a step failed (the
// failing face in the error topology, 17).
bool LOP__prr_repair_twists(LOP_prr_record* prr);
// The clash phase: the neighbours of faces with invalid loops (and the
// glued faces) are cut where they pass through each other, regions
// deleted (searching unless `keep_regions`), collapsed loops unslit and
// merged. False when a cut or a deletion failed.
bool LOP__prr_clash_faces(LOP_prr_record* prr, bool keep_regions);
// Phase 3: loops of the listed root faces that no longer belong to their
// face become faces of their own; regions deleted; new and split-off
// faces' edges merged. False when the deletion failed; a face without
// face-loop data is severe ("No face loop data").
bool LOP__prr_phase_3(LOP_prr_record* prr, LIST_s* face_tags, bool keep_regions);
// Merges away every redundant edge of the face; true when it has no live
// edge or its last edge examined was merged.
bool merge_face_edges(FACE_s* face);
// Merges the edge away when redundant, the surviving face taking the dying
// face's family: 1 merged; 2 not merged, or refused for faces of different
// `LOP_face_type` values or an edge without two faces.
int merge_edge_families(EDGE_s* edge);
// Cuts every pair of live listed faces that share no edge; false at the
// first failed cut.
bool clash_face_list(LOP_prr_record* prr, LIST_s* face_tags);
// Cuts two faces along their intersection (through a pseudo twist-vertex
// record), else across the one hole of one of them that borders sound
// faces; false when a cut failed.
bool clash_two_faces(LOP_prr_record* prr, FACE_s* f, FACE_s* g);
// Turns the loop into the only loop of a new face in its face's shell,
// with the face's surface and sense.
void make_face_from_loop(FACE_s** new_face, LOOP_s* loop);

// --- Removal of invalid faces and phase 5 (file label "LOP_PRR_INVALID_FACES") ---

// Deletes the faces whose loops stayed invalid (with split-off faces next
// to them and the faces they enclose) and heals the gap by growing; every
// edge of the body then has a reversed curve put right. False, with
// nothing deleted, when every surfaced face (or, in a sheet, a face next
// to a rubber face) would go; false when a deletion did not answer 8
// (what it did stays).
bool LOP__prr_delete_invalid_faces(LOP_prr_record* prr);
// Phase 5: collapsed split-off slivers are unslit; split-off faces on the
// wrong side are turned over (operations of kind other than 0, where the
// faces at their split vertex carry no trial geometry) or deleted with
// growing, and their split-off neighbours checked. The phase flag.
bool LOP__prr_phase_5(LOP_prr_record* prr);
// Whether a split-off face stays; `phase_flag` cleared when its old face
// cannot be classified against it.
bool keep_split_face(bool* phase_flag, FACE_s* face);
// True when the face and every face across its halfedges lie on planes
// and each neighbour's normal is perpendicular to the face's.
bool faces_round_are_perpendicular_planes(FACE_s* face);
// Flips the curve of an exact edge whose check finds its vertices in the
// wrong order on it (a shared curve is copied first). True when flipped;
// an edge whose curve cannot be attached again keeps the curve it had.
bool fix_reversed_edge_curve(EDGE_s* edge);
// Cuts the enclosed face along its intersection with the face beyond the
// rubber face (on `rubber_faces`) round it; `*face` becomes the face of
// its first loop. False when chaining or imprinting failed.
bool reimprint_enclosed_face(FACE_s** face, LIST_s* rubber_faces);
// A test seam: when set, called in place of attaching the flipped curve
// again in `fix_reversed_edge_curve` (answers as `MOD_attach_geometry`).
using LOP_reattach_seam = int (*)(node* edge, node* curve);
LOP_reattach_seam LOP__set_reattach_seam(LOP_reattach_seam seam);

// ---------------------------------------------------------------------------
// Imprinting curves into faces and bodies (lop_imprint.cpp, file label
// "LOP_IMPRINT")
// ---------------------------------------------------------------------------

// One face still to visit in an imprint's walk: the face, a point on or
// near the curve there (null when unknown) and its curve parameter (null).
struct LOP_imprint_entry {
    FACE_s* face;
    vector point;
    double t;
};

// The stack of faces still to visit, one per imprint call: 20 entries in
// place; a push that finds it full moves it to a block for twice the count
// (capacity, the last usable index, then twice the count less one). A grown
// block is freed by `release` and by the destructor, an unwind included.
struct LOP_imprint_stack {
    LOP_imprint_entry room[20];
    LOP_imprint_entry* entries = room;
    int count = 0;
    int capacity = 19;
    LOP_imprint_stack() = default;
    LOP_imprint_stack(const LOP_imprint_stack&) = delete;
    LOP_imprint_stack& operator=(const LOP_imprint_stack&) = delete;
    ~LOP_imprint_stack();
    void push(FACE_s* face, vector point, double t);
    // The top entry; "Local stack underflow" (class 1, unwinds) when empty.
    LOP_imprint_entry pop();
    void release();
};

// Imprints each curve into the FACE or BODY `entity`, walking it from face
// to face; the edges made are appended to `new_edges` and lose their marker
// attributes on the way out. 0 when this call made an edge, else 1.
// Reports of class 1 (" VEC failure - give up now ", ...) unwind.
int LOP__imprint_curves(node* entity, int n, node* const* curves, double tolerance, LIST_s* new_edges);
// Rebuilds, from the basis curve over its interval, each trimmed fin curve
// of a tolerant edge that fails the curve check; "Failed to attach new
// trimmed curve" (class 2) when the new one cannot be attached.
void LOP__check_n_fix_sps_ed(EDGE_s* edge);
struct PLANE_s;
// Imprints the plane's intersections with the body's faces; the edges made
// are appended to `edges` (once each). 0 when `edges` is not empty at the
// end, else 1. Construction curves made on the way are deleted.
int LOP__imprint_plane(BODY_s* body, PLANE_s* plane, double tolerance, LIST_s* edges);
// Imprints into the body the intersections of its faces with each given
// face (of this or another body), only where they lie on both; the edges
// made are appended to `edges`. 0 when `edges` is not empty at the end,
// else 1. Geometry shared with the given faces' bodies is unshared.
int LOP__imprint_faces(BODY_s* body, int n, FACE_s* const* faces, double tolerance, LIST_s* edges);
// Deletes the regions an imprint without a tool made, keeping those the
// faces select (the others with `choice`): 0 or 1 (1: more than one region
// kept and the first region has more than one shell) after deleting, 2
// when there was one region in all, 3 when nothing could be deleted.
int LOP__delete_imprint_regions(BODY_s* body, int n_faces, FACE_s* const* faces, int n_edges, EDGE_s* const* edges,
                                bool choice);
// Appends to `vertices` the free ends of the given edges (one given edge
// there, no open edge) that another edge of the faces round them comes
// closer to than `tolerance`.
void find_joinable_ends(int n, EDGE_s* const* edges, double tolerance, LIST_s* vertices);
// Whether the vertex at the other end of the edge from `vertex` has more
// than two edges carrying a `TMP_marker` (class 21).
bool LOP__far_vx_marked_eds(EDGE_s* edge, VERTEX_s* vertex);

// ---------------------------------------------------------------------------
// Scribing B-curves onto a face; attachable B-curve pieces (lop_scribe.cpp,
// file label "LOP_SCRIBE"; lop_scribe_utils.cpp, "LOP_SCRIBE_UTILS")
// ---------------------------------------------------------------------------

struct B_CURVE_s;

// A bounded piece of one curve.
struct LOP_cvec_pair {
    cvec start;
    cvec end;
};

// Cuts the B-curve between the two cvecs into attachable pieces (between
// kept discontinuities, or the two halves of a closed curve), each on a new
// B_CURVE: `*out` a workspace array of `*count` pairs, last first for a '-'
// curve. An open curve without discontinuities is the mild report "Only
// one segment for open non-attachable B curve?" and false.
bool LOP__make_attachable_b_curves(int* count, LOP_cvec_pair** out, const cvec* start, const cvec* end);
// The piece of the B-curve over [t0, t1] as a new permanent B_CURVE of the
// curve's sense and self-intersection mark; "BCU curve extraction failed"
// and "CNS_b_curve_from_nurbs failed" unwind (class 1).
B_CURVE_s* extract_curve(B_CURVE_s* curve, double t0, double t1);
// Imprints the pieces, which must lie in the face's surface, into the face
// and into the faces split off so far (appended to `faces`), appending the
// new edges to `new_edges`. False when a direct imprint fails; "Face does
// not have a surface" (code 72) and "the curves must lie in the surface of
// the face" (code 65) unwind (class 1).
bool LOP_scribe_bcurves_on_face(FACE_s* face, int n, const LOP_cvec_pair* pieces, LIST_s* new_edges, LIST_s* faces);
// `LOP_scribe_bcurves_on_face`; "no new edges will be formed" (class 1,
// code 64) when `new_edges` is still empty.
bool scribe_face(FACE_s* face, int n, const LOP_cvec_pair* pieces, LIST_s* new_edges, LIST_s* faces);

// ---------------------------------------------------------------------------
// Scribing curves onto wire bodies, regions and faces (lop_scribe.cpp)
// ---------------------------------------------------------------------------

// The first option word of `LOP_scribe`: general bodies must not arise;
// check the new edges against the region's faces and wire edges.
struct LOP_scribe_options {
    unsigned char no_general;
    unsigned char check_new_edges;
};
// The second: a curve shared elsewhere may be replaced by a copy.
struct LOP_scribe_copy {
    unsigned char copy_shared;
};

// Scribes each curve, between its start and end point, onto the wire body,
// region or face as new edges (appended to `new_edges`; faces made to
// `new_faces`). 0 success; 1 a refused target or curve count (and a
// trimmed curve, nothing scribed); 4 and 5 crossings of edges and faces; 6
// no new edge; 7 a curve off the face's surface; 8 zero length or ends in
// the wrong order; 9 an end off the curve; 10 invalid sharing; 11 not in
// the region; 12 and 13 general bodies refused; 14 a face without surface.
// Other failures are passed on (class 6).
int LOP_scribe(node* entity, int n, node* const* curves, const vector* starts, const vector* ends, LIST_s* new_edges,
               LIST_s* new_faces, LOP_scribe_options options, LOP_scribe_copy copy);


// ===========================================================================
// Records of faces whose new surfaces intersect themselves, and the small
// operations of scribing them before a replacement (lop_sx_data.cpp, file
// label "LOP_SX_DATA"). The records are class-107 ephemerals in the current
// temporary frame.
// ===========================================================================

struct CNS_self_x_record;

struct LOP_sx_face_data {
    unsigned char piece;     // 1 on a piece made by scribing
    unsigned char doomed;    // the face is to be removed
    unsigned char enclosed;  // set by the repair's face analysis
    int n_loops;             // filled by the repair
    LOOP_s* peripheral;      // filled by the repair
    double offset;           // the face's offset distance, or the null double
};
inline constexpr int LOP_sx_edge_goes = 0;
inline constexpr int LOP_sx_edge_survives = 1;
inline constexpr int LOP_sx_edge_unclassified = 2;
struct LOP_sx_edge_data {
    int kind;                  // LOP_sx_edge_goes, _survives or _unclassified
    unsigned char on_curve;    // the edge lies on a self-intersection curve
    unsigned char boundary;    // the edge bounds the doomed region
    unsigned char convexity;   // set by the repair
    double radius;             // a radius of curvature
};
struct LOP_sx_vertex_data {
    int face_tag;  // the face that gave the vertex its record
};

// The node's record, or null.
LOP_sx_face_data* LOP_sx_face_data_of(const FACE_s* face);
LOP_sx_edge_data* LOP_sx_edge_data_of(const EDGE_s* edge);
LOP_sx_vertex_data* LOP_sx_vertex_data_of(const VERTEX_s* vertex);
// Gives the face a record (not doomed, no loops) unless it has one.
void attach_face_data(FACE_s* face, unsigned char piece, double offset);
// Gives each vertex of the face a record naming the face and each edge an
// unclassified record (radius ten times the modelling size), where they
// have none; with `flag_edges`, the listed edges are flagged on a curve.
void attach_edge_and_vertex_data(FACE_s* face, LIST_s* edges, bool flag_edges);
// Whether the interval box lies within the ranges to `RES_linear`; a null
// range bound limits nothing on its side.
bool box_within_range(double u_low, double u_high, double u_range_low, double u_range_high, double v_low,
                      double v_high, double v_range_low, double v_range_high);
// Whether an edge of the face lies on the curve (as its curve or its trimmed
// curve's basis).
bool face_has_edge_on_curve(FACE_s* face, node* curve);
// Zeroes the smoothness marks (class 67) of the loop's edges and vertices.
void clear_loop_smooth_markers(LOOP_s* loop);
// Frees a chain of self-intersection records.
void free_sx_list(CNS_self_x_record* chain);
// Marks the pieces doomed by the self-intersection type (0, 1, 2) from the
// face's own doomed flag, which is cleared, and classifies the doomed
// pieces' edges; false on an unknown type ("Unknown sx type", class 2) or a
// missing edge record ("No edge data", class 5). A missing face record
// unwinds ("No face data").
bool update_face_and_edge_data(FACE_s* face, const std::vector<FACE_s*>& pieces, int n, const bounded_curve* curves,
                               int type);
// The edges of a piece doomed by a degenerate self-intersection: those
// beside an edge on the curve survive, the others go.
bool update_edge_data_degen(FACE_s* face);
// The edges of a doomed piece: with two curves, an unclassified edge on a
// curve survives and the face's other edges on that curve go; the rest go.
bool update_edge_data_sx_in_1st(FACE_s* face, int n);
// Gives the face the surface as its trial surface when it has none, or in
// place of the one it has when `replace` is set.
void set_face_surface(FACE_s* face, node* surface, bool replace);
// Whether a curve of the loop's halfedges meets one of the curves on the
// loop's face surface (a crossing or an overlap).
bool loop_meets_curves(LOOP_s* loop, int n, const bounded_curve* curves);
// Whether the face's parameter box lies within the surface's natural ranges
// (u bounds of a swept or spun face carried onto its own surface first, and
// tried a period either way when they come out reversed); false for a null
// surface or a face without a box.
bool face_in_surface_range(FACE_s* face, node* surface);

// ---------------------------------------------------------------------------
// Small services shared by the local operations (lop_shared.cpp)
// ---------------------------------------------------------------------------

inline node* LOP_as_node(const void* p) { return reinterpret_cast<node*>(const_cast<void*>(p)); }
// The distance of two points, coordinate differences below 1e-18 counted 0.
double LOP_snapped_distance(vector a, vector b);
inline double LOP_distance(vector a, vector b) { return std::sqrt(dot(a - b, a - b)); }
// The tolerance, or half the session precision when it is null.
inline double LOP_half_session_if_null(double tol) { return tol == NULL_DOUBLE ? 0.5 * RES_session_linear() : tol; }
// The first and last halfedge of a halfedge set.
inline HALFEDGE_s* LOP_set_first_halfedge(const HALFEDGE_SET_s* s) { return reinterpret_cast<HALFEDGE_s*>(s->tag->node); }
inline HALFEDGE_s* LOP_set_last_halfedge(const HALFEDGE_SET_s* s)
{
    SET_ELEMENT_TAG_s* last = s->tag->forward != nullptr ? s->tag->forward : s->tag;
    return reinterpret_cast<HALFEDGE_s*>(last->node);
}
// The halfedge's trial cvec records in list order (none when it has none).
std::vector<LOP_trial_cvec*> LOP_trial_cvec_entries(HALFEDGE_s* h);
// The face of a tag, null when the tag names none; whether a face pointer
// still names a live face.
FACE_s* LOP_live_face(int tag);
// The point relaxed onto the surface and parameterised into `out`; false
// when no foot is found or it cannot be parameterised.
bool LOP_relax_onto(svec* out, node* surface, vector p);
bool LOP_is_live_face(const FACE_s* f);
// The integers of a list (none for a null list).
std::vector<int> LOP_tags_of(LIST_s* list);
// Every face of the body, region by region and shell by shell.
std::vector<FACE_s*> LOP_faces_of_body(BODY_s* body);
// The faces of the body without surface.
std::vector<FACE_s*> LOP_rubber_faces_of(const BODY_s* body);
// Deletes those of the faces that are still rubber faces of the body.
void LOP_delete_rubber_faces_among(BODY_s* body, const std::vector<FACE_s*>& faces);

// ---------------------------------------------------------------------------
// Scribing faces whose new surfaces fold over themselves, before a
// replacement (lop_sx_scribe.cpp, file label "LOP_SX_SCRIBE"). An edge
// survives when its record's kind is not 0.
// ---------------------------------------------------------------------------

// (`LOP__pre_replace_repair` is declared with the replacement below.)
// Asks for the face's self-intersection records (kind 0 offset, 1 draft;
// another `rd->kind` is reported, class 2, and runs as 0) and scribes the
// face by each; without records an offset face is doomed whole, a draft
// face refused by the constructor is a warning (true) and a failing one
// false.
bool process_single_face(LIST_s* new_faces, replace_data* rd, FACE_s* face);
// Scribes each face of `faces` along the record's curves, gives the faces
// and pieces their trial surfaces and chooses the faces the next record
// works on; false when a scribing fails or on an unknown next type ("Unknown
// sx type", class 2). A new piece without a record unwinds ("No face data").
bool process_self_intersection(LIST_s* new_faces, std::vector<FACE_s*>& faces, CNS_self_x_record* record,
                               replace_data* rd, int kind, double offset);
// Scribes the face along the curves into pieces with records (piece flag 1,
// the face's offset, its tag as their original tag with `rd->kind` 0),
// dooms pieces by `type` and puts crossed holes back beside a doomed piece.
// No other face in the shell unwinds ("Could not find a transfer face").
bool scribe_self_int_face(LIST_s* new_faces, FACE_s* face, int n, const bounded_curve* curves, int type,
                          bool flag_edges, replace_data* rd);
// Whether a halfedge of the face crosses the loop: a surviving one first
// (answered), else a going one (the face's surviving halfedge answered, or
// none after "Did not set surviving he", class 2). A halfedge without edge
// record unwinds ("No edge data").
bool new_face_intersects_hole(HALFEDGE_s** halfedge, FACE_s* face, LOOP_s* loop);
// The first edge of the loop whose record says it survives, or null.
EDGE_s* surviving_edge_of_loop(LOOP_s* loop);

// ---------------------------------------------------------------------------
// Deleting doomed faces (lop_sx_delete.cpp, file label "LOP_SX_DELETE")
// ---------------------------------------------------------------------------

// Deletes the face by Euler operators, its neighbours closing over it; its
// entry in `faces` becomes null ("Face is not in falist", class 5, when it
// has none). False, with the body unchanged, for a rubber loop ("Rubber
// loop in face - failing") or an unknown loop type ("Spurious return from
// QTP_loop_type - failing"); false when the loops cannot be disposed of.
bool delete_whole_face(FACE_s* face, LIST_s* faces, replace_data* rd);
// Deletes the face of the loop, its only loop: merged into its neighbours,
// or its going edges collapsed and the two left joined into one. More than
// two surviving edges: "Can't delete face - failing" (class 5), false.
bool delete_single_loop_face(LOOP_s* loop, LIST_s* faces, replace_data* rd);
// The loop's first two surviving halfedges, and whether the faces across
// them (both without face record) lie on one surface, orientation and
// senses taken together.
bool face_is_mergeable(HALFEDGE_s** first, HALFEDGE_s** second, LOOP_s* loop);
// Whether the faces reached across `first` (not through holes) never lead
// to `second`.
bool loops_separated(LOOP_s* first, LOOP_s* second);
// Whether the point of the edge's halfedge's vertex, relaxed onto the trial
// surfaces of the edge's two faces, moves farther than 5 |distance|; false
// when the faces lack trial surfaces or the relaxation fails.
bool vertex_moves_far(EDGE_s* edge, double distance);
// Trims the edge of every halfedge round the vertex to its vertices.
void trim_edges_at_vertex(VERTEX_s* vertex);
// A test seam: when set, the loop classification of the deletion calls it
// in place of `QTP_loop_type`. Answers the seam it replaces.
using LOP_sx_loop_type_seam = int (*)(LOOP_s* loop);
LOP_sx_loop_type_seam LOP__set_sx_loop_type_seam(LOP_sx_loop_type_seam seam);

// ---------------------------------------------------------------------------
// Removing doomed faces after a replacement (lop_sx_repair.cpp, file label
// "LOP_SX_REPAIR")
// ---------------------------------------------------------------------------

// (`LOP__sx_repair`, the entry, is declared with the replacement below: a
// repair in which every face with a surface would go answers false with the
// body unchanged.)
// Puts at the front of `doomed` (with a face record, piece flag 0) each
// island face bounded by one boundary circuit of a doomed region with
// several circuits, when it meets the region at an edge that is not smooth
// or is enclosed by it.
void extend_marked_faces(std::vector<FACE_s*>& doomed, BODY_s* body);
// Fills the record's loop count, peripheral loop and enclosed flag (no edge
// on the doomed region's boundary); an edge without record unwinds.
bool analyse_face(FACE_s* face, LOP_sx_face_data* record);
// Classifies the unclassified peripheral edges (convexity, radius of
// curvature against the offset) and keeps at most two survivors; false on
// a missing peripheral record or a failed curvature enquiry (class 2).
bool analyse_edges(FACE_s* face, LOP_sx_face_data* record, replace_data* rd);
// The unit tangent along the halfedge at its start or (`at_end`) its end.
bool halfedge_end_tangent(vector* tangent, HALFEDGE_s* halfedge, bool at_end);
// Deletes every shell all of whose faces are doomed; its faces leave
// `doomed` and their entries of `faces` become null. A body or head shell
// that is not a valid node unwinds (class 8).
void delete_whole_shells(std::vector<FACE_s*>& doomed, LIST_s* faces, BODY_s* body);

// ---------------------------------------------------------------------------
// Draft surfaces and the draft's small enquiries (lop_draft_surface.cpp,
// file label "LOP_DRAFT_SURFACE")
// ---------------------------------------------------------------------------

// The draft surface of the face through its reference curve (the given
// curve, a reference edge's curve, or where a reference surface meets the
// face): 0 success (also at once for a face reference), 1 failure. `*made`
// set for an exact or apex-inside surface; `*parameter` and
// `*direction_flag` the isoparameter line holding the curve. A surface that
// folds over itself sets `*self_intersecting` when given, else gives the
// face a self-intersection record. An unknown reference is a warning
// ("Reference entity type not implemented yet") entered as error topology.
// Ruling distances stay within the modelling size along the direction.
int get_draft_surface(char* made, node** surface, double* parameter, char* direction_flag, replace_data* rd,
                      FACE_s* face, node* reference, vector direction, double angle, double tolerance,
                      const box* given_box, bool reverse, char* self_intersecting, const bounded_curve* given_curve);
// The face's halfedges of the listed edges in loop order into `out`: 0, or
// 1 after a class-4 report ("Edge ref must lie in face", "Edges not all in
// same loop", "Multiple edge references must be adjacent").
int order_halfedges(LIST_s* out, LIST_s* edges, FACE_s* face);
// Whether two unit normals are parallel: within the angular precision for
// two planes, else within 0.2 degrees.
bool normals_parallel(vector n1, vector n2, node* s1, node* s2);
// Whether the edge lies on the surface (at its tolerance when tolerant);
// `*out` (when given) its plain bounded curve.
bool edge_on_surface(EDGE_s* edge, node* surface, bounded_curve* out);
// A test seam: when set, called in place of `CNS_draft_surface`. Answers
// the seam it replaces.
using LOP_draft_surface_maker = int (*)(node** surface, double* parameter, bool* has_parameter, const cvec* start,
                                        const cvec* end, node* reference, vector direction, double angle, bool side,
                                        double tolerance, double low, double high);
LOP_draft_surface_maker LOP__set_draft_surface_seam(LOP_draft_surface_maker seam);
// Splits a face with several reference edges (adjacent in its loop) along
// the curves where the draft surfaces of consecutive references meet (the
// reversed draft direction made tangent to the surface where they touch),
// each piece taking its reference's surface; new pieces between are
// appended to `faces` with a face reference. 0 success, 1 failure (class 5
// reports; "Imprinting did not split face", class 2).
int preprocess_multiple_references(replace_data* rd, LIST_s* faces, LIST_s* references, FACE_s* face,
                                   LIST_s* reference_edges, LIST_s* positions, vector direction, double angle,
                                   double tolerance);
// The face drafted about the parting surface (appended to
// `surface_faces`); its reference edges on the surface get their trial
// geometry, the others are split where they cross it and given sliver faces
// (appended too) whose draft surfaces are tried from pi/2 down to the draft
// angle. 0 success, 1 failure (also for an angle above pi/2).
int preprocess_surface_references(replace_data* rd, LIST_s* faces, LIST_s* references, LIST_s* surface_faces,
                                  node* surface, FACE_s* face, LIST_s* face_references, LIST_s* positions,
                                  vector direction, double angle, double tolerance);

// ---------------------------------------------------------------------------
// Draft of faces (lop_draft.cpp, file label "LOP_DRAFT")
// ---------------------------------------------------------------------------

// Merges the face across the halfedge's edge into the halfedge's face (the
// edge and the other face go), first giving the edges that meet at the
// edge's ends curves that let them become one ("Not implemented for split
// ring" and "Mixture of accurate and approximate edges: can't merge vx" are
// warnings; the merge is still made).
void kill_edge_and_vertices(HALFEDGE_s* halfedge);
// The trial geometry of a reference edge once the face's draft surface is
// its trial surface: its own curve while exact (made tolerant when the
// surfaces part from it), else on the face's halfedge the draft surface's
// isoparameter line at `parameter` (u when `direction_flag`); a new
// smoothness mark, set when both faces share one surface.
void set_ref_edge_geometry(EDGE_s* edge, bool made, double tolerance, FACE_s* face, double parameter,
                           bool direction_flag);
// Whether the edge's mid point lies within the tolerance of its relaxation
// onto the new surfaces of its faces; true when that cannot be told.
bool edge_near_new_surfaces(EDGE_s* edge, double tolerance);
// Reverses a new periodic SP-curve that runs against the trimmed curve it
// replaces; any failure leaves it as it is.
void orient_periodic_sp_curve(node* curve, node* old);
// Replaces the edge's smoothness mark (class 67) with a new one.
void LOP_set_edge_smoothness(EDGE_s* edge, bool smooth);
// Drafts the listed faces, each about its reference (an edge, a parting
// surface or another listed face), by the angle against the direction: fills
// `rd` (kind 1), stores the replace mode as the check level, makes the
// draft surfaces and trial geometry and hands the faces to
// `LOP_replace_faces`. 0 done (`rd->state` says whether every face
// succeeded), 1 failed (a face reference to an undrafted face, a failed
// split of a face with several references, or a failed replacement).
int LOP_draft_faces(replace_data* rd, BODY_s* body, LIST_s* faces, LIST_s* references, vector direction, double angle,
                    int replace_mode, double tolerance, int check_flag);
// The trial points and curves of the vertices and boundary edges of a
// drafted sheet body.
void LOP__draft_sheet_boundary(replace_data* rd, LIST_s* faces, BODY_s* body);

// ---------------------------------------------------------------------------
// Touching draft surfaces (lop_draft_junctions.cpp, file label
// "LOP_DRAFT_JUNCTIONS")
// ---------------------------------------------------------------------------

// The unit tangent at the point of the reference curve that governs the
// halfedge's face; false when it cannot be had (the tangent null).
using LOP_ref_tangent_fn = bool (*)(vector point, HALFEDGE_s* halfedge, void* data, vector* tangent);
// Over the faces and references lists (`data` two lists): the tangent of
// the face's reference edge (its last occurrence) at the point.
bool ref_edge_tangent(vector point, HALFEDGE_s* halfedge, void* data, vector* tangent);
// The direction of the parting line (`data` the parting surface's record):
// the face's normal crossed with the parting surface's.
bool parting_line_tangent(vector point, HALFEDGE_s* halfedge, void* data, vector* tangent);
// Whether every face with trial geometry round the vertex is drafted about
// a reference edge ending there (or is in `only`, when given); true for a
// null vertex or one that has a trial point.
bool vertex_is_hinge(VERTEX_s* vertex, LIST_s* faces, LIST_s* references, LIST_s* only);
// At a hinge vertex: each edge whose faces both have trial surfaces gets
// its own curve when it is a reference, else is checked for touching
// surfaces.
void check_edges_at_vertex(VERTEX_s* vertex, vector direction, double tolerance, LIST_s* faces,
                           LIST_s* references, BODY_s* body);
// Each edge of the face is checked for touching surfaces where it crosses
// the parting surface (its curve extended over twice the body's box when it
// does not); nothing for a sheet body.
void check_parting_vertices(node* surface, FACE_s* face, vector direction, double tolerance, BODY_s* body);
// Where the trial surfaces of the edge's faces touch at the point (normals
// parallel), the edge gets an explicit curve: an exact edge the line down
// the surface against the direction, a tolerant one on each halfedge the
// isoparameter line nearer the reference tangent on a B-surface, elsewhere
// the SP-curve of that line on the side's surface; smoothness mark 1. A
// failed relaxation is reported ("Parallelity test failed", class 2).
void check_smooth_edge(EDGE_s* edge, vector point, LOP_ref_tangent_fn callback, void* data, vector direction,
                       double tolerance, BODY_s* body);
// ===========================================================================
// Replacing the surfaces of faces (lop_replace_faces.cpp, file label
// "LOP_REPLACE_FACES"), the entries that hang new surfaces on faces
// (lop_replace_entries.cpp, "LOP_REPLACE_ENTRIES") and the recovery of
// failed edges on local copies (lop_recover.cpp, "LOP_RECOVER").
// ===========================================================================

// Class 90 on a face given a surface by a list entry: one byte holding 0.
inline constexpr int LOP_eph_list_entry_marker = 90;

// Attaches a smooth-edge marker holding 0 unless the entity has one.
void LOP_attach_zero_marker(void* entity);
// The entity's original tag becomes its own (a stale record freed).
void LOP_note_own_tag(void* entity);
// Replaces the surfaces of the listed faces by their trial surfaces: new
// vertices and edges set by set, failed short edges recovered on local
// copies, the new geometry fixed, the faces checked locally (level 2) and,
// with `repair`, the body repaired (the check level then back to
// `restore_level`). The list keeps step with the live faces; failures are
// `state` and error topology. The result of the last phase that failed, 0
// when none did; an empty list answers 0 with `state` 0 at once.
int LOP_replace_faces(replace_data* rd, BODY_s* body, LIST_s* faces, int restore_level, double tolerance, bool repair);
// Gives the face its own surface as trial surface, and its vertices and
// edges trial geometry equal to their own (markers 0 where missing; entities
// carrying self-intersection data keep theirs). A tolerant edge's halfedge
// without curve unwinds ("Can't attach ephemeral to curve of: $node").
void add_trial_geom_ephs(FACE_s* face);
// Rebuilds, as straight parameter lines, the halfedge SP-curves of tolerant
// edges of the body that fail the SP-curve check.
void fix_up_invalid_geometry(BODY_s* body);
// The operation's passes over halfedge sets (for `LOP__process_he_sets`).
int LOP_he_set_prepare(replace_data* rd, HALFEDGE_SET_s* set, int first);
int LOP_he_set_modify_vertices(replace_data* rd, HALFEDGE_SET_s* set, int first);
// `LOP__modify_edge` on each element (only first halfedges with `first`),
// stopping at a nonzero answer or a failure while `err_topol_full` is set.
int LOP_he_set_modify_edges(replace_data* rd, HALFEDGE_SET_s* set, int first);
int LOP_he_set_fix_vertex_geometry(replace_data* rd, HALFEDGE_SET_s* set, int first);
int LOP_he_set_fix_edge_geometry(replace_data* rd, HALFEDGE_SET_s* set, int first);
int LOP_he_set_fix_faces(replace_data* rd, HALFEDGE_SET_s* set, int first);
int LOP_he_set_trim_edges(replace_data* rd, HALFEDGE_SET_s* set, int first);
int LOP_he_set_check_edges(replace_data* rd, HALFEDGE_SET_s* set, int first);

// Scribes faces whose new surfaces intersect themselves before the
// replacement: `*self_intersecting` set once such a face exists, new pieces
// appended to `new_faces`; true when every such face was processed.
bool LOP__pre_replace_repair(unsigned char* self_intersecting, LIST_s* new_faces, replace_data* rd, BODY_s* body);
// Removes the doomed pieces after the replacement (entries of deleted faces
// become null); true when it succeeded or had nothing to do.
bool LOP__sx_repair(LIST_s* faces, replace_data* rd, BODY_s* body);

// The failure analysis: enters with code 5 every edge of the set whose new
// curve exists but whose end points cannot be found (a short edge between
// two three-edge vertices, alone so at both). Answers 0.
int LOP_he_set_find_failures(replace_data* rd, HALFEDGE_SET_s* set, int first);
// With `state` 5: tries each failed edge on a local copy of its
// neighbourhood and makes the change that worked there on the body; faces
// to add to and drop from the operation go into the two tag lists. `state`
// ends 0 when every entry was recovered, else 5.
void LOP_recover_replace(LIST_s* to_add, LIST_s* to_drop, BODY_s* body, replace_data* rd);

// The options of `LOP_replace_fa_surfs_senses` and what it hands back.
struct LOP_replace_options {
    unsigned char local_check;  // full local checks; clear: shells only
    double tolerance;
};
struct LOP_replace_result {
    int state;
    LIST_s* err_topol;  // permanent tag list, or null; the caller frees it
};
// Gives each listed face the surface at its position (owned surfaces
// copied once, '-' faces sharing a surface with '+' faces a reversed copy)
// and replaces them (kind 4; `local_check` clear: shell checks only). 1
// when the input is refused (warnings, nothing changed), a face could not
// be merged (code 19) or take its surface (code 18), or the replacement
// answered 1; else the replacement's result.
int LOP_replace_fa_surfs(replace_data* rd, LIST_s* faces, LIST_s* surfaces, double tolerance, bool local_check);
// The same on a record of its own, each face taking a surface whose sense
// agrees with its flag in `senses` (an integer list, or null for all set).
int LOP_replace_fa_surfs_senses(LOP_replace_result* out, LIST_s* faces, LIST_s* surfaces, LIST_s* senses,
                                const LOP_replace_options* options);
// Replaces the face's surface in offset mode, the loops in `keep` staying
// as they are: true when the replacement succeeded with `state` 0.
// `*offset_checked` tells whether the offset trial-curve check passed;
// `*result_tags` is an integer list in the caller's frame of the resulting
// faces that are not neighbours of the face, or null.
bool LOP_replace_face_offset(unsigned char* offset_checked, LIST_s** result_tags, FACE_s* face, int n_loops,
                             LOOP_s** keep, unsigned char no_containment, double tolerance, bool local_check);
// The surfaces the list entries hang on the faces, position by position:
// a surface owned by an entity copied once for all its positions; then,
// without `with_senses`, a surface shared by faces of both senses reversed
// (one copy) for the '-' faces, one held by '-' faces alone reversed in
// place; with it, a reversed copy for each face whose surface's sense does
// not agree with its flag in `senses` (null: all flags set).
std::vector<node*> LOP_prepare_list_surfaces(LIST_s* faces, LIST_s* surfaces, LIST_s* senses, bool with_senses);
// True (with class-5 warnings) when the lists cannot be used: empty or of
// different lengths, entries that are no faces or no surfaces, faces of
// different bodies.
bool check_replace_fa_surf_data(LIST_s* faces, LIST_s* surfaces, LIST_s* senses);

// What the attempt on a local copy made there: its vertex A (the first
// halfedge's vertex), the new vertex and edge of the flip, and the edge
// that survived a join.
struct LOP_recovery_copy {
    VERTEX_s* vertex_a;
    VERTEX_s* new_vertex;
    EDGE_s* new_edge;
    EDGE_s* joined_edge;
};
// True when the edge has exactly two halfedges of which one lies in a
// loop, or exactly one of its two faces has a surface; both faces without
// surface unwind ("$=node has no associated surfaces!", class 1).
bool is_boundary_edge(EDGE_s* edge);
// The attempt on the copy edge: 0 flipped edge kept; 1 to 4 flipped edge
// killed in one face, 5 to 8 killed merging two faces (then no joins, a
// join at the second vertex, at the first, at both); 9 and 10 joined with
// its neighbour at a two-edge vertex (its end, its start); 11 no change.
int process_local_copy(LOP_recovery_copy* out, replace_data* rd, EDGE_s* edge);
// The recovery loop over the error topology's edges (see
// `LOP_recover_replace`).
void edge_mod_rec(LIST_s* to_add, LIST_s* to_drop, BODY_s* body, replace_data* rd);

// ---------------------------------------------------------------------------
// The boundary of a drafted sheet body (lop_draft_sheet.cpp, file label
// "LOP_DRAFT_SHEET"): trial points of its boundary vertices and trial
// curves of its boundary and ring edges.
// ---------------------------------------------------------------------------

// Halfedge visitor (`QTP_visit_face_halfedges`, answers 0): the halfedge's
// vertex, when on the sheet's boundary and not yet looked at, gets a trial
// point from the one to three faces with surfaces round it (relaxed onto
// their new surfaces, or slid along an edge that keeps its curve).
int sheet_vertex_point(node* halfedge, void* data);
// Halfedge visitor (answers 0): a boundary edge between two vertices with
// trial points gets the straight parameter line between them on the new
// surface of the halfedge's face, the way round a period nearer its present
// middle. Neither way relaxing that middle is a severe report ("Can't
// relaxe $v on neither $=node nor $=node").
int sp_line_rel_pts(node* halfedge, void* data);
// The SP-curve of the straight parameter line between the two points of one
// surface (parameterised here when not yet), in the temporary frame; null
// when none or more than one piece was made.
SP_CURVE_s* sp_curve_between_svecs(svec* s1, svec* s2);
