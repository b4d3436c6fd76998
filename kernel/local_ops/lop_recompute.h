// LOP, one part of kernel/local_ops/lop.h, which includes its parts in order;
// include lop.h, not this header. It holds:
//  - End points and help points on a new intersection ...
//  - Vertex recomputation after face replacement ...
//  - Vertex points by curve/surface intersection ...
//  - Edge recomputation after face replacement (lop_offset_edges.cpp, ...
//  - Junction curves of growing (lop_grow_junctions.cpp, file label ...
//  - Growing faces over holes (lop_grow.cpp, file label "LOP_GROW"). ...
//  - Growing between the two loops of a rubber face ...
//  - Completing the candidate points round a vertex ...
//  - Splitting vertices of many edges (lop_offset_split_vx.cpp, file ...
//  - Splitting vertices on a sheet's boundary (lop_offset_sheet_vx.cpp, ...
#pragma once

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
// point must lie at a vertex of the edge. At vertex 1 the start pair (vertex
// 2's) is made at the old reference point and the end pair (vertex 1's) at
// the new one; at vertex 2 the start pair (vertex 2's) at the new point and
// the end pair (vertex 1's) at the old one. False otherwise or when the pairs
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
// answer or once `state` fails while `stop_on_failure` is set.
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
// inner failure (of code 12 or any other; an error that ends the session,
// or an interrupt, is passed on). Any answer but 7 leaves no new body and
// the lists as they were (where the caller set no mark) and names where in
// `*err_topol` when it is given (a permanent tag list the caller frees; null
// on success); nothing unwinds out of the call.
int LOP_copy_faces(LIST_s* children, LIST_s* statuses, LIST_s* faces, int heal, bool check,
                   LIST_s** err_topol = nullptr);
// Copies one connected set of faces (all with surfaces, of one body) into a
// new open sheet written to `*sheet` (null unless it answers success).
// Answers 3 done, 2 "Not single connected face set", 4 faces of two bodies,
// 1 "Face is rubber", 0 an inner failure (as `LOP_copy_faces`); a failure
// leaves no sheet and names where in `*err_topol` as `LOP_copy_faces` does.
int LOP_create_sheet_from_faces(BODY_s** sheet, LIST_s* faces, LIST_s** err_topol = nullptr);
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
// The candidate that the comparisons with the bounded curve of `h`'s edge
// make that curve's neighbour round the junction (-1 for none); `*order`
// tells that the curves are to be ordered round the junction instead.
// `junction_is_vertex`: the junction is `h`'s vertex.
int boundary_curve_neighbour(bool* order, const LOP_candidate_curve* candidates, int count, HALFEDGE_s* h,
                             bool junction_is_vertex);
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
// Of the hits on a closed branch curve, the nearest to the junction (the
// point given, else the branch's start) by parameter, both ways round the
// period when the range is known.
bool nearest_hit_on_closed_curve(cvec* out, LOP_junction_record* branch, const std::vector<cvec>& hits,
                                 const vector* junction = nullptr);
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
// Flips the periodic junction curves `c1`, `c2` (either may be null), with
// their copies on the edges `e1`, `e2`, until the face's loop check no
// longer answers fault 14 (else the first senses stay).
void orient_closed_junction_curves(node* c1, node* c2, EDGE_s* e1, EDGE_s* e2, FACE_s* face);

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
// The answer of the step it hands on to: for a one-segment wound whether
// the first attempt was skipped; false for several segments.
bool LOP__grow_2_loops(FACE_SET_s* wound, const box& b, int heal);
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
// Runs `fix_reversed_edge_curve` on every edge of the body: those of its
// own edge chain, then those of each shell's (wire edges).
void LOP_fix_reversed_edge_curves(BODY_s* body);
// Cuts the enclosed face along its intersection with the face beyond the
// rubber face (on `rubber_faces`) round it; `*face` becomes the face of
// its first loop. False when chaining or imprinting failed.
bool reimprint_enclosed_face(FACE_s** face, LIST_s* rubber_faces);
// A test seam: when set, called in place of attaching the flipped curve
// again in `fix_reversed_edge_curve` (answers as `MOD_attach_geometry`).
using LOP_reattach_seam = int (*)(node* edge, node* curve);
LOP_reattach_seam LOP__set_reattach_seam(LOP_reattach_seam seam);
