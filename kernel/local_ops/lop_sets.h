// LOP, one part of kernel/local_ops/lop.h, which includes its parts in order;
// include lop.h, not this header. It holds:
//  - Imprinting a trimmed curve on a face (used by the boolean imprint ...
//  - Face sets, halfedge sets and set element tags (lop_sets.cpp, file ...
//  - Fixing new geometry and checking healed faces
//  - Post-replace repair
//  - Face sets of a face list with their halfedge sets and boundary ...
//  - Making room for new points (lop_extend.cpp, file label ...
//  - Vertex and edge services of tweaking (lop_tweak_utils.cpp, file ...
//  - Replace data (lop_replace_data.cpp): the record one face-replacing ...
//  - Error topology (lop_err_topol.cpp, file label "LOP_OFFSET_UTILS"): ...
//  - Trial geometry (lop_trial_geometry.cpp, file label ...
//  - Hole circuits and their segments (lop_hole_circuits.cpp, file ...
//  - Healing wounds by capping or growing (lop_heal.cpp, file label ...
//  - Deleting faces (lop_delete.cpp, file label "LOP_DELETE").
//  - Recomputing after face replacement, utilities (lop_smoothness.cpp, ...
//  - Orientation of new edge curves (lop_edge_orientation.cpp, file ...
//  - Splitting edges during recomputation (lop_edge_split.cpp, file ...
#pragma once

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
// 8 the neighbour is outside the set; 1024 both faces carry class-44
// records naming different transforms; else 4.
int LOP_classify_fa_in_set(const FACE_s* face, const FACE_s* neighbour, const FACE_SET_s* set);
// The transform placing a face: the first word of its class-44 record (a
// block holding one TRANSFORM pointer), or null without one.
struct TRANSFORM_s;
const TRANSFORM_s* LOP_face_transform(const FACE_s* face);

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
// The phases of the repair, in order, as its phase hook is told them.
enum LOP_repair_phase {
    LOP_repair_cure = 1,       // curing failed faces (state 17 only)
    LOP_repair_loop_data,      // loop data of the working faces
    LOP_repair_twists,         // twisted faces
    LOP_repair_clashes,        // clashing faces
    LOP_repair_invalid_loops,  // invalid loops
    LOP_repair_part_check,     // the part's data structure
    LOP_repair_invalid_faces,  // removing invalid faces
    LOP_repair_split_faces,    // settling split-off faces
    LOP_repair_sound_check,    // a changed body checked again
};
// Called as each phase of the repair starts (a test's forced failure);
// answers the hook it replaces. Null: none.
using LOP_repair_phase_hook = void (*)(int phase);
LOP_repair_phase_hook LOP_set_repair_phase_hook(LOP_repair_phase_hook hook);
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
    unsigned char stop_on_failure;  // a phase stops at the first failing set when set
    int max_failures;            // failing faces the local check collects; 0 no limit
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
// (a list of two faces); sets `stop_on_failure` when the list's length then
// equals `max_failures`. Never unwinds.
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
// with repeated entries), 0 an inner failure (of code 12 or any other; an
// error that ends the session, or an interrupt, is passed on). Any answer
// but 8 leaves the body and the lists as they were (where the caller set no
// mark) and names where in `*err_topol` when it is given (a permanent tag
// list the caller frees; null on success); nothing unwinds out of the call.
// `check` true checks fully after healing, false lightly at once.
int LOP_delete_faces(LIST_s* bodies, LIST_s* statuses, LIST_s* faces, int heal, const void* split, bool check,
                     LIST_s** err_topol = nullptr);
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
// failure while `stop_on_failure` is set. Clears `stop_on_failure` after every
// pass but `probe_smooth_vertices`. Answers the last nonzero answer, else 0.
using LOP_he_set_pass = int (*)(replace_data* rd, HALFEDGE_SET_s* set, int first);
int LOP__process_he_sets(replace_data* rd, BODY_s* body, LOP_he_set_pass pass);

// Passes for the walker, in the order the replace operation runs them (its
// hub knows them as prepare, fix vertex geometry, fix edge geometry, fix
// faces, trim edges and check edges). Each answers 0 to go on.
// Sets `stop_on_failure` when some element's vertex carries a smoothness byte.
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
// most ten counted attempts. An edge that cannot be mended becomes the
// only entry of the error topology (7, 9, 11 to 14) with `stop_on_failure`
// set; one still failing after ten attempts is left as it is; vertex steps
// enter vertices with 8 (and 4 under kind 2). Answers 1 when the edge or a
// vertex of it still carries a smoothness byte (nothing is checked) or the
// check gives a result without a mend ("Case not implemented"), else 0.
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
// one parent is refused (the edge entered with 5, `stop_on_failure` set).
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
// sets `stop_on_failure`).
int split_edge_at_pvec(replace_data* rd, HALFEDGE_s* he, vector point, node* surface1, node* surface2,
                       vector* new_point);
