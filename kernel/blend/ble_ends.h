// BLE, one part of kernel/blend/ble.h, which includes its parts in order;
// include ble.h, not this header. It holds:
//  - Cross curves and help points at blend ends (ble_end_utils.cpp)
//  - Relaxing blend points onto two surfaces (ble_relax_two_surfaces.cpp)
//  - A bounded curve meeting a surface or a curve (ble_bcurve_meet.cpp)
//  - Imprint utilities (ble_imprint_utils.cpp): model changes of the ...
//  - Direct imprint of a face's intersection intervals ...
//  - The coded-node list (ble_errors.cpp)
//  - Drawing data of blended edges (ble_draw.cpp)
//  - Names that other parts of the blending code use for these operations
//  - Blend surfaces of segments (ble_edge.cpp) and variable-radius ...
//  - Ends of face boundary blocks (ble_fbb_start.cpp, ble_fbb_end.cpp): ...
//  - Vertex set-up of the halfedge blend records (ble_vertex_setup.cpp, ...
#pragma once

// ---------------------------------------------------------------------------
// Cross curves and help points at blend ends (ble_end_utils.cpp)
// ---------------------------------------------------------------------------

// The cross curve of a blend at P on F1's surface, between ranges r1 (F1's
// side) and r2 (signed): with `find`, the point Q on F2's side into `*Q`
// (else the caller's Q is used); with `make`, the ball's "CIRCLE" (centre
// P + r1 N, radius |r1|, normal reversed with `flip`) or, for a chamfer, a
// "LINE" from Q towards P (from P towards Q with `flip`) into `*C`. Cliff
// curves (or null) hold the blend on their side. False when the ball or Q
// is not found; Q is then the null vector when it was to be found.
bool BLE_make_cross_curve(node** C, vector* Q, FACE_s* F1, FACE_s* F2, vector P, bool flip, bool make, double r1,
                          double r2, bool chamfer, bool find, node* cliff1, node* cliff2);
// The cross curve of segment S of h at P: a parameter line of the blend
// surface for a B-surface or cliff blend (far end at the opposite side of
// the parameter range), else `BLE_make_cross_curve` between S's and its
// partner's faces. A null tolerance uses the segment's.
bool BLE_seg_cross_curve(node** C, vector* Q, HALFEDGE_s* h, BLE_segment* S, vector P, BLE_parameters parameters,
                         bool side, bool make, bool find, double tolerance);
// The curve along which segment S's cliff blend leaves its face; null when S
// has no cliff, and (after a mild report) for a null segment or a cliff on
// both sides.
node* BLE__ed_cliff_curve(BLE_segment* S);
// A help point near the end of a blend boundary: from the vertex between p
// and q (or the middle of the halfedges between them, or the given cvec)
// into p's face by a multiple of |x|. Written to `*out` and returned; a
// face normal that cannot be found is a warning and counts as zero.
vector BLE__boundary_help(vector* out, HALFEDGE_s* p, HALFEDGE_s* q, double x, const cvec* given);
// A help point at the end of S's blend relaxed onto the plane bisecting
// the boundaries' ends and the surfaces SA and SB: `BLE_fbb_ok` with
// `*out` written, else `BLE_fbb_parm_failure` (the relaxation's result 2)
// or `BLE_fbb_numerical`.
int BLE_relaxed_end_point(vector* out, BLE_parameters parameters, HALFEDGE_s* p, BLE_segment* S, HALFEDGE_s* q,
                          node* SB, node* SA, bool from_p_side);

// ---------------------------------------------------------------------------
// Relaxing blend points onto two surfaces (ble_relax_two_surfaces.cpp)
// ---------------------------------------------------------------------------

// Moves P within t onto the intersection of s1 and s2 (a terminator within
// t first, which sets `moved`), or with `onto_curve` onto the curve; true
// when P is left on both surfaces (on the curve). A null or tiny t, or a
// curve given without `onto_curve`, answers true with P unchanged. A point
// beyond the cross-section of the one blended edge among the surfaces is
// corrected onto its bound.
bool BLE_relax_to_2_sf(vector* P, bool* moved, double t, node* s1, node* s2, node* curve, bool onto_curve);
// Whether the point of X, on a blended edge, lies beyond its cross-section
// (v beyond 0 or 1 by more than the angular precision): a new temporary
// "BLEND_BOUND" on that side in `*bound` (the caller deletes it) and the
// supporting surface there in `*support`.
bool BLE_bound_beyond_blend(BLEND_BOUND_s** bound, node** support, svec* X);

// ---------------------------------------------------------------------------
// A bounded curve meeting a surface or a curve (ble_bcurve_meet.cpp)
// ---------------------------------------------------------------------------

// Where the piece (cs, ce) meets the surface near the reference end (`cs`
// when `from_start`, else `ce`), within tolerance t: 1 with P written, 2
// not found. A blend bound or blended edge confines the search to its
// spine's box grown by the mean range; `force` searches even when the
// surface's box test says no; a hit within twice the vertex's tolerance
// of V is passed over; the end code refuses hits of kind 1 (code 1) or 4
// (code 2), swapped when searching from the end. `single` is set only when
// exactly one acceptable hit remained. The halfedge is not read.
int BLE_bcurve_meet_surface(vector* P, bool* single, cvec* cs, cvec* ce, node* S, HALFEDGE_s* he, bool from_start,
                            double t, bool force, VERTEX_s* V, int code);
// `BLE_bcurve_meet_surface`'s work, within the given box.
int BLE_bcurve_surface_hit(vector* P, bool* single, cvec* cs, cvec* ce, node* S, box region, double t,
                           bool from_start, bool force, VERTEX_s* V, int code);
// Whether the hit is acceptable for the end code and, on a spined blend
// bound, lies on its blend; P = the hit's point, the null vector when
// refused.
bool BLE_accept_bound_hit(vector* P, cvec* H, node* S, double t, int kind, int code);
// Where the pieces A (a1, a2) and B (b1, b2) meet on the surface (or null),
// within t: 1 with P (on A) written, 2 not found. Of several meetings the
// first along B (`b_from_start`) or the last; with `check` the one nearest
// the reference Z when the first along A (`a_from_start`) differs, and Z
// itself when the pieces do not meet but both pass within t of it.
// `single` is set only for a lone meeting.
int BLE_bcurve_meet_bcurve(vector* P, bool* single, cvec* a1, cvec* a2, cvec* b1, cvec* b2, node* surface, double t,
                           bool b_from_start, bool check, bool a_from_start, vector Z);

// Test seam: the routine called in place of `QCU_cvecs_order_on_b_curve`
// (null: `QCU_cvecs_order_on_b_curve`).
using BLE_order_on_b_curve_fn = int (*)(int* out_count, int* order, cvec* start, cvec* end, cvec** cvecs, int count);
void BLE__set_order_on_b_curve_seam(BLE_order_on_b_curve_fn fn);

// ---------------------------------------------------------------------------
// Imprint utilities (ble_imprint_utils.cpp): model changes of the imprint.
// Severe reports unwind; "Imprint error" carries the code the blend fix
// catches.
// ---------------------------------------------------------------------------

// The halfedges of the loop from its first, once round (bounded; a
// missing `forward` ends the walk).
std::vector<HALFEDGE_s*> BLE__loop_halfedges(LOOP_s* loop);

// The code of an imprint failure that the blend fix catches.
inline constexpr int BLE_imprint_failure_code = 151;

// The smallest sphere covering the spheres of the two vertices (each its
// tolerance, half the session precision when exact, about its point): V1's
// point and the larger radius when the points coincide, a sphere holding
// the other unchanged.
void merged_vertex_sphere(vector* centre, double* radius, VERTEX_s* v1, VERTEX_s* v2);
// Removes H's edge by the shape round H, keeping one vertex at the merged
// sphere's centre (with its radius when either vertex was tolerant): 1 the
// edge removed, 2 a face removed with it, 3 the kept vertex could not take
// its point or tolerance.
int BLE__remove_he_edge(HALFEDGE_s* H);
// Fits the edge's curve (and a tolerant edge's halfedge curves) to the
// vertex's point; "can't alter vertex geometry" (severe) when an exact edge's
// curve does not pass near it.
void BLE__trim_edge_to_vertex(EDGE_s* edge, VERTEX_s* vertex);
// Moves H's vertex to P and refits the edge after H, giving it a fresh curve
// when the refitted one fails the geometry check; true ("Failed to attach
// curve to edge" is severe).
bool BLE__move_vertex_geom(HALFEDGE_s* H, vector P);
// Gives the edge the curve of the piece (first, second), a copy when
// reversed or owned elsewhere, trimmed when the edge has a tolerant vertex;
// whether attaching succeeded.
bool attach_cvec_curve(EDGE_s* edge, const cvec* first, const cvec* second, bool reverse);
// Gives the face the surface: 1 when it carries it afterwards (also when it
// did already), 0 when the ring edge between the two is not redundant under
// the mode (the face unchanged). Inverted with `invert`; the intersection
// curves of the face's edges follow with `update_curves`.
int BLE__replace_face_surf(FACE_s* face, node* surface, bool invert, bool redundancy_mode, bool update_curves);
// The intersection curves of the face's edges (but the ring's) on the old
// surface, or on a blend bound of it, move onto the new surface.
void replace_surf_in_curves(FACE_s* face, node* old_surface, node* surface, const HALFEDGE_s* ring);
// Imprints the interval as an edge of the face between the start and end
// halfedges (either may be null), the direction flag choosing its sense;
// the result of attaching its curve (1 for a `BLE_pnt_face_ext` interval,
// which gets none). `*new_region` the new halfedge after a split of a loop
// or face. Halfedges in different faces raise "Imprint error" (code 151).
int BLE__imp_interval(HALFEDGE_s** new_region, FACE_s* face, BLE_interval* interval, HALFEDGE_s* sibling,
                      HALFEDGE_s* start, HALFEDGE_s* end, bool direction);
// The halfedge pair of a join: its result halfedge.
struct BLE_he_pair {
    HALFEDGE_s* result;
};
// Joins the result halfedge and `*second` at one vertex moved to P (the
// edge between them made and collapsed), then resettles the loops; a join
// already made moves the pair on instead.
void join_hes(BLE_he_pair* pair, HALFEDGE_s** second, vector P, bool direction);
// Moves the loops of K's face that lie outside it to the face of K's other;
// 0 when a loop could not be classified.
int resettle_loops(HALFEDGE_s* K);
// An isolated vertex at each singular point of the surface of K's face
// inside it; true.
bool add_singular_vertices(HALFEDGE_s* K);

// The halfedges between which an interval's edge runs (ble_imprint_utils.cpp).
// Every link of the records and topology they follow is checked and every
// turn round a vertex bounded: a broken record raises "imprint failure"
// (class 1, code 151), as does a required search that finds nothing.

// The halfedge of the edge the face intersection interval's imprint made
// (by its result sense); null for a point interval, and null after a
// class-4 report when the result is not an edge.
HALFEDGE_s* BLE__old_halfedge(IFA_i* interval);
// Turning about H's end vertex and crossing blended edges: the halfedge
// where the turn comes back to its marker or to H (null when a halfedge
// is missing).
HALFEDGE_s* last_blend_crossing(HALFEDGE_s* H);
// The halfedge at the interval's start (side 0) or end (side 1) vertex on a
// face carrying the interval's face's surface; of two at a three-edge
// vertex the later round for a start, the earlier for an end; null at a
// vertex of another number of edges with two.
HALFEDGE_s* he_at_interval_vertex(BLE_interval* interval, int side);
// Walks H's loop (forward or backward) for the halfedge whose vertex
// (vertex mode) or bounded curve holds Q within T (or `RES_linear`),
// splitting its edge there in curve mode with `split`; the `other` of the
// halfedge found, never H's; null when the walk comes back to H.
HALFEDGE_s* find_he_round_loop(HALFEDGE_s* H, bool forward, vector Q, double T, bool vertex_mode, bool split);
// The interval next to (or before) B among the record's boundaries, crossing
// to the adjacent boundary at a boundary's end; `*boundary` and `*segment`
// (a given segment skips the search) left at the answer's.
BLE_interval* adjacent_interval(BLE_boundary** boundary, BLE_segment** segment, BLE_he_data* record,
                                BLE_interval* B, bool by_identity, bool next);
// The halfedge after which (before which) the edge of interval B starts
// (ends), H the halfedge of B's blend, P the start halfedge found; null when
// none, "imprint failure" (severe) when `required`. A non-required search
// may join two vertices that neighbouring imprints left apart, recording
// the shared vertex in both intervals.
HALFEDGE_s* BLE__prev_he(HALFEDGE_s* H, BLE_interval* B, bool required);
HALFEDGE_s* BLE__next_he(HALFEDGE_s* H, BLE_interval* B, HALFEDGE_s* P, bool required);

// ---------------------------------------------------------------------------
// Direct imprint of a face's intersection intervals (ble_direct_imprint.cpp)
// ---------------------------------------------------------------------------

// Imprints every interval chained to the face's `IFA_face` into the body by
// the imprint steps, in one go: 0 done (`*faces` the list of faces the face
// became, handed to the caller) or nothing to do (`*faces` null), 2 the
// face was imprinted before, 3 an imprint step failed (its work freed,
// model changes kept). `mode` is the steps' copy mode, `reverse` their fin
// side; the steps add to `kept_edges` the edges they leave to the caller,
// and edges at imprinted vertices go onto `touched_edges` (either list may
// be null). The record is flagged and detached on success.
int BLE_direct_imprint(LIST_s** faces, FACE_s* face, int mode, unsigned char reverse, LIST_s* kept_edges,
                       LIST_s* touched_edges);
// Removes from the body's vertices their imprinted ends (class 75) and
// paired-vertex lists (class 108), and from its edges and every shell's
// their `IFA_edge` records (class 25) with their lists.
void BLE_direct_imprint_clear(BODY_s* body);

// ---------------------------------------------------------------------------
// The coded-node list (ble_errors.cpp)
// ---------------------------------------------------------------------------

// Starts a new empty list of (code, node) entries and returns it.
LIST_s* BLE_reset_error_list();
// Appends one entry to the current list; its new length.
int BLE_add_coded_node(int code, node* n);
// The current list (null before the first reset).
LIST_s* BLE_error_list();
// Forgets the current list and the cached attribute definition; the
// module start and stop call it.
void BLE__reset_module_state();

// ---------------------------------------------------------------------------
// Drawing data of blended edges (ble_draw.cpp)
// ---------------------------------------------------------------------------

// One piece of line drawn for a blended edge: a visible piece of the edge
// ('E') or a piece of a blend boundary ('b'), from `start` to `end` on the
// polyline of its rendering curve.
struct BLE_ren_curve_item {
    BLE_ren_curve_item* next;
    char letter;
    ren_cvec* start;
    ren_cvec* end;
};

// A visible piece of an edge.
struct BLE_ren_piece {
    BLE_cvec start;
    BLE_cvec end;
    BLE_ren_piece* next;
};

// The drawing data of an edge (ephemeral class 30).
struct BLE_ren_edge_data {
    bool hidden;  // draw nothing of the edge
    BLE_ren_piece* first;
};

// Kind letters of curve items.
inline constexpr char BLE_ren_edge_letter = 'E';
inline constexpr char BLE_ren_boundary_letter = 'b';

// The blend drawing of the edge: true with the drawing entity to box
// (`*drawing`) or the list of items (`*items`) when the edge has drawing
// data; false with both null when it has none (also when a blended edge's
// boundary blocks are missing).
bool BLE_ren_edge_pieces(node** drawing, BLE_ren_curve_item** items, EDGE_s* edge);
// Pushes an item for the curve piece from start to end at the head of the
// list.
void BLE_ren_add_piece(BLE_ren_curve_item** items, const BLE_cvec* start, const BLE_cvec* end, char letter);
// Pushes a 'b' item for each interval from `first` on that is not a point
// interval.
void BLE__draw_intervals(BLE_ren_curve_item** items, const BLE_interval* first);
// The module list of sheet bodies made for drawing: made empty, and at the
// close merged into its first body, which is deleted, and freed.
LIST_s* BLE_ren_open();
void BLE_ren_close();
LIST_s* BLE_ren_bodies();
// Marks he's edge hidden unless it has drawing data already.
void BLE_ren_hide_edge(HALFEDGE_s* he);
// Keeps the visible part of he's edge up to the point (from it, for the
// edge's other halfedge); false, with no drawing data left from this call,
// when the edge's ends or the point on its curve cannot be found.
bool clip_halfedge(HALFEDGE_s* he, vector point);
// Attaches the hatching attribute ("ZEL/RADA_HATCHING") for the face's
// surface kind; a spacing within `RES_linear` becomes the smaller of the
// edge's blend ranges 1 and 4.
void BLE_ren_hatch_face(FACE_s* face, double spacing, EDGE_s* edge);
// Whether the sheet of the segment is still to be made, and the sheet body
// made for it (the face pair and face lists may be null; with the drawing
// flag the drawing behaviour); null on failure. Built with the sheet code.
bool BLE__not_processed(HALFEDGE_s* he, BLE_segment* seg);
BODY_s* BLE__make_sheet(LIST_s* pairs, LIST_s* faces, EDGE_s* edge, BLE_segment* seg, bool always_curves,
                        bool drawing);
// Clips the neighbouring edges of the edge's blend back to where its
// boundary blocks meet them and hides the edges it swallows: true when the
// blocks are in order and every clip was made.
bool BLE_ren_clip_neighbours(EDGE_s* edge);
// One sheet body for the segments of the edge's blend still to be made,
// its surfaced faces hatched (a sheet without such a face is taken apart);
// null when none is kept.
BODY_s* BLE_ren_make_sheets(EDGE_s* edge, double spacing);
// Prepares the edge for drawing as if blended: true when it may be drawn
// (also when it has no request); the sheet body made goes on the module
// list and onto the edge (class 32). Error 152 while sheets are made gives
// false and deletes the sheet made so far; any other error is signalled
// again, the sheet made before it kept on the module list.
bool BLE_ren_pre_process(EDGE_s* edge, int mode, double a, double b);

// Registers the escapes of the blending enumerations and records
// (ble_printers.cpp), in the order of the module start: "BLE_error_code",
// "BLE_type", "BLE_x_type", "BLE_interval_type", "BLE_bound_type",
// "BLE_face_type", "BLE_aff_enum", "BLE_convexity_enum", "BLE_fbb_enum",
// "BLE_sbb_enum", "BLE_ebb_enum", "BLE_febb_enum", "BLE_vxe_enum",
// "BLE_fp_enum", "BLE_create_enum", "BLE_he_position", "BLE_entry",
// "BLE_sp_dir", then the records "BLE_cvec", "BLE_parameters", "BLE_x_pnt",
// "BLE_interval", "BLE_boundary", "BLE_segment", "BLE_he_data".
void BLE_register_printers();

// ---------------------------------------------------------------------------
// Names that other parts of the blending code use for these operations
// ---------------------------------------------------------------------------

inline HALFEDGE_s* BLE_he_at_vertex_in_face(VERTEX_s* vertex, FACE_s* face)
{
    return BLE_vertex_he_on_face(vertex, face);
}
inline bool BLE_vertex_is_regular(HALFEDGE_s* he) { return BLE_he_vertex_is_plain(he); }
inline int BLE_add_unique(LIST_s* list, const void* item) { return BLE_list_add_unique(list, item); }
inline int BLE_drawn_blend_type(HALFEDGE_s* he) { return BLE_he_blend_type(he); }
inline void BLE_delete_blend_attrib(EDGE_s* edge) { BLE_remove_blend_attrib(edge); }
inline int BLE_set_edge_blends(LIST_s* done, BLE_parameters* params, LIST_s* edges, int n, const vector* points,
                               const vector* vectors, bool carry_on)
{
    return BLE_attach_blend_attribs(done, params, edges, n, points, vectors, carry_on);
}
inline bool BLE_seg_is_cliff_blend(const BLE_parameters* parameters, const BLE_segment* seg)
{
    return BLE_seg_is_cliff(parameters, seg);
}
inline int BLE_classify_he_end(HALFEDGE_s* he) { return BLE_he_end_class(he); }
inline double BLE_across_face_range(HALFEDGE_s* he) { return BLE_he_other_face_radius(he); }
inline int BLE_he_face_overrun(BLE_he_data* rec) { return BLE_range_exceeds_face_radius(rec); }
inline bool BLE_move_seg_ends_to_point(BLE_segment* seg, vector point) { return BLE_collapse_segment_pair(seg, point); }
inline LIST_s* BLE_start_coded_nodes() { return BLE_reset_error_list(); }
inline LIST_s* BLE_coded_nodes() { return BLE_error_list(); }

// ---------------------------------------------------------------------------
// Blend surfaces of segments (ble_edge.cpp) and variable-radius blends
// (ble_variable.cpp)
// ---------------------------------------------------------------------------

struct CNS_blend_sides;

// The argument record of `BLE__variable_blend`: the result (set null
// first), the request, the edge, the segment, a kind (3, not read) and, for
// a chamfer, the spine of the rolling-ball surface made before.
struct BLE_vrb_args {
    node** result;
    BLE_parameters* parameters;
    EDGE_s* edge;
    BLE_segment* segment;
    int kind;
    node* spine;
};

// The blend surface of seg's pair, found in the pair or built with the two
// bound surfaces, all stored in the pair: 1 (`*surface` the blend,
// `*concave` seg is concave), 2 the construction's offset went beyond its
// limit, 3 failure, 4 the cliff halfedge of a cliff blend is not known.
// "failed to box $=node " (mild) when a face has no box.
int BLE__get_blended_edge(node** surface, bool* concave, HALFEDGE_s* he, BLE_segment* seg);
// The `blend` of seg, else of its partner, with `*concave`; false when
// neither has one, after the mild "Cannot find blend surface in fbb_int"
// when `report` is set.
bool BLE__extract_blended_edge(node** surface, bool* concave, BLE_segment* seg, bool report);
// The point moved by `distance` along the unit gradient of the surface's
// signed distance there; the point itself when that cannot be evaluated.
vector BLE_offset_along_gradient(vector point, double distance, node* surface);
// Turns a PLANE bound of seg's blend so that it faces away from the blend
// at the end of seg's boundary: whether the test could be made.
bool BLE_orient_planar_bound(node* bound, BLE_segment* seg, HALFEDGE_s* he);
// The tolerance a chamfer of zero tolerance is rebuilt with as a variable
// blend: 9.99e-6, or a tenth of the larger of ranges 1 and 4 when that is
// smaller by more than `RES_linear` (not below the session precision).
double BLE__chamfer_fallback_tolerance(const BLE_parameters* params);
// Test seam: the routine called in place of `CNS_blended_edge` (null:
// `CNS_blended_edge`).
using BLE_blended_edge_maker_fn = node* (*)(int* status, CNS_blend_sides* sides, vector help_point,
                                            const vector* side_help_points, const box* within,
                                            const box* side_boxes, int permanence, vector start, vector end);
void BLE__set_blended_edge_seam(BLE_blended_edge_maker_fn fn);

// The variable-radius surface (or, given a spine, the chamfer) of the
// segment's pair through `*args->result`; false when none was made.
bool BLE__variable_blend(BLE_vrb_args* args);
// Whether the variable request of the edge (its law points, or the law its
// ranges make) keeps one radius on both sides with a circular section all
// along it: then its blend is a rolling ball of that radius (`*radius`).
bool BLE__constant_circular_law(double* radius, EDGE_s* edge, const BLE_parameters* p);

// The spine of a variable blend (passed by value): the curve, the law, the
// parameter interval used (the centred period of a periodic spine; null
// ends for a non-periodic B-curve or SP-curve), the sense (+1, or -1 for a
// curve of sense '-'), the seam point at `t_low` of a periodic spine (null
// otherwise) and the spine points where the blend starts and ends.
struct BLE_vrb_spine {
    node* curve;
    node* law;
    double t_low;
    double t_high;
    int sense;
    bool periodic;
    vector seam;
    cvec* start;
    cvec* end;
};

struct OFFSET_SURF_s;
struct PLANE_s;
struct CYLINDER_s;

// The data of `rel_external`: the offsets of the two face surfaces and the
// spine's normal plane are rewritten at every evaluation.
struct BLE_rel_external_data {
    node* surface_1;
    node* surface_2;
    node* spine;
    node* law;
    node* target;
    OFFSET_SURF_s* offset_1;
    OFFSET_SURF_s* offset_2;
    int sign_1;
    int sign_2;
    PLANE_s* normal_plane;
    unsigned char valid;
    int side;  // 1: the contact on `offset_2` is tested
};

// The data of `cliff_rel_external`.
struct BLE_cliff_rel_external_data {
    node* surface;
    node* spine;
    node* law;
    vector origin;     // the cliff point
    vector axis;       // unit tangent of the target curve there
    vector direction;  // the face normal there times the cliff side's sign
    PLANE_s* plane;
    OFFSET_SURF_s* offset_surface;
    CYLINDER_s* cylinder;
    int scale;
    unsigned char second;  // the law's second radius is used
    unsigned char valid;
};

// The argument record of `find_parm`.
struct BLE_find_parm_args {
    cvec* result;
    BLE_segment* segment;
    HALFEDGE_s* he;      // sense '+': the segment is worked on, else its partner
    HALFEDGE_s* target;  // its bounded curve is the curve to reach
    BLE_vrb_spine spine;
    int sign_1;
    int sign_2;
    vector cliff_point;  // null vector unless the end is at a cliff
    cvec* trial_0;       // null: the spine point at the segment's start
    cvec* trial_1;       // null: the spine point at the segment's end
};

// Completes a spine record whose curve, law, start and end are set.
void BLE__init_vrb_spine(BLE_vrb_spine* spine);
// Gives the spine point its parameter within the spine's period (the seam
// point `t_low` or `t_high` by the sense and `at_end`).
void BLE__pull_spine_cvec(cvec* c, const BLE_vrb_spine* spine, bool at_end);
// Lengthens an intersection spine over the box of he's faces and relaxes
// the point (when given) onto it into `result`: 1, or 9 on failure.
int BLE__extend_vrb_spine(cvec* result, BLE_vrb_spine* spine, HALFEDGE_s* he, const vector* point);
// Fill the data of the two relations, making their temporary nodes
// (valid 1); the free routines delete those nodes.
void BLE__init_rel_external_data(BLE_rel_external_data* data, BLE_segment* seg, const BLE_vrb_spine* spine,
                                 node* target, int side, int sign_1, int sign_2);
void BLE__init_cliff_rel_external_data(BLE_cliff_rel_external_data* data, BLE_segment* seg,
                                       const BLE_vrb_spine* spine, vector origin, vector axis, vector normal,
                                       int sign_1, int sign_2);
void BLE__free_rel_external_data(BLE_rel_external_data* data);
void BLE__free_cliff_rel_external_data(BLE_cliff_rel_external_data* data);
// The relations in the spine parameter t (data: their records): 0 with the
// value (null when `rel_external` does not trust it), 2 when an evaluation
// fails (`valid` cleared). "No law curve!!" (severe) without a law.
int rel_external(double* value, double t, void* data);
int cliff_rel_external(double* value, double t, void* data);
// Halves (a, b) from the invalid end towards the valid one, at most 10
// times, until the relation (the cliff one when `cliff` is given) has a
// value: whether one was found, the point in `work`.
bool BLE__find_valid_trial_point(cvec* work, double* value, cvec* a, cvec* b, bool move_a,
                                 BLE_cliff_rel_external_data* cliff, BLE_rel_external_data* plain);
// The spine point where the blend's boundary reaches the target (or its
// ball the cliff point): true with `*args->result`; false after a warning
// when no value or no root is found.
bool find_parm(BLE_find_parm_args* args);

struct bounded_curve;
struct CNS_vrb_data;

// The record the blend fix fills for an entity; made by
// `BLE_create_external_point`.
struct BLE_external_point {
    node* entity;
    int flags;
    double real_1;
    int code;
    int word;
    vector point;
    double real_2;
    int words[2];
};

// Ascending order of the parameters by index (a Shell sort with halving
// gaps; parameters within the relative precision keep their order).
void BLE__sort_law_indices(int* indices, int count, const double* parms);
// Whether the circular option is set, both surfaces are planes and neither
// side has a cliff curve.
bool BLE__exact_circular_case(node* surface_1, node* surface_2, bool circular, bool cliff_1, bool cliff_2);
// The spine point in the plane normal to the edge at the edge point; false
// (point null) when the tangent or the relaxation fails.
bool BLE__chamfer_spine_point(cvec* result, node* spine, cvec* edge_point);
// The end parameter t moved by `step` (kept within the spine's range
// unless `fixed`), stopped where a component of the spine's derivative
// changes sign and, with a variable-blend record, drawn back until the
// sections evaluate (at most 5 passes).
double BLE__refine_vrb_end_parm(double t, double step, const BLE_vrb_spine* spine, CNS_vrb_data* data, bool fixed);
// Makes the side bound surfaces of the last segment pair of a neighbouring
// blended halfedge that has none (a variable blend without its own range
// also when it has them): whether they were made. The clear routine sets
// them back to null unless the pair holds a blended edge that is not
// variable.
bool BLE__make_neighbour_bounds(HALFEDGE_s* n);
void BLE__clear_neighbour_bounds(HALFEDGE_s* n);
// A corner of a variable blend by `find_parm` against the neighbour's
// boundary, the next face halfedge or the cliff: 1 (a null point when the
// segment lies on the halfedge's face and has no cliff), 9 not found. The
// halfedge's sense selects the side worked on, as for `find_parm`.
int BLE__vrb_corner_by_search(cvec* corner, HALFEDGE_s* H, BLE_segment* S, BLE_segment* N, BLE_vrb_spine spine,
                              int s1, int s2, bool at_start);
// A corner from the boundary-block end case at the vertex, with the face
// halfedge (and cliff) that case chose: 1, or the case's failure status
// (9 when the point cannot be put on the spine). The segment's own
// `face_he`, `cliff` and halfedge lists are restored.
int BLE__vrb_corner_at_vertex(cvec* corner, HALFEDGE_s** face_he, HALFEDGE_s** cliff, HALFEDGE_s* H, BLE_segment* S,
                              int vertex_type, const BLE_parameters* p, BLE_vrb_spine* spine, bool at_start);
// The isoparameter boundary curve of the blend surface of seg (the first
// or last segment of he's record when null) at the end of its first
// parameter range where the edge's first boundary end lies; false when the
// surface or the curve cannot be had.
bool BLE__blend_edge_param_curve(bounded_curve* out, HALFEDGE_s* he, BLE_segment* seg, bool at_first);
// Lengthens the outward step at an end of a variable blend (its parameter
// t) when the law's radius there exceeds the neighbouring blend's range:
// to where `find_parm` meets the target from a point moved out by the
// excess, plus the margin.
void BLE__extend_vrb_end_for_law(double* step, BLE_segment* seg, HALFEDGE_s* H, HALFEDGE_s* neighbour,
                                  HALFEDGE_s* target, BLE_vrb_spine* spine, double t, bool at_start, double margin,
                                  int s1, int s2);
// A new temporary record for the blend fix naming the entity.
BLE_external_point* BLE_create_external_point(node* entity);

// ---------------------------------------------------------------------------
// Ends of face boundary blocks (ble_fbb_start.cpp, ble_fbb_end.cpp): where a
// segment's blend boundary starts and stops on its face, and the services
// that the end cases share. Statuses are `BLE_fbb_enum` values.
// ---------------------------------------------------------------------------

// One of the two boundaries whose meeting point ends an fbb: a bounded curve
// (`curve` set) or a surface (given, or the segment's bound when null).
// Lives in temporary memory of the current frame.
struct BLE_end_side {
    HALFEDGE_s* he;        // may be null
    BLE_segment* segment;  // null for a bare edge curve
    bool curve;
    const cvec* curve_start;
    const cvec* curve_end;
    node* surface;
    bool bound;  // the given surface is a blend boundary surface
    VERTEX_s* vertex;
};

// The start (end) of seg's fbb on he's blend: 1 with the point, its face
// halfedge (or null) and tolerance written; 5, 9, 11, 12, 17 or 18 passed up
// from the end case of the vertex type. The outputs are cleared on entry.
int BLE__fbb_start(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* he, BLE_segment* seg, int vertex_type,
                   BLE_parameters parameters, bounded_curve* var_curve, bool no_bound, bool forced);
int BLE__fbb_end(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* he, BLE_segment* seg, int vertex_type,
                 BLE_parameters parameters, bounded_curve* var_curve, bool no_bound, bool forced);
// The end found by walking round the vertex at this end (`at_start`): 1 and
// the end recorded in seg's start or end record, 5 no end on the face and
// no overflow possible (the segment pair as before the call), 9 failure,
// or a status of `find_end_pt`. Overflows may insert segment pairs.
int BLE__end_2(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* he, BLE_parameters parameters,
               bounded_curve* var_curve, bool no_bound, int vertex_type, BLE_segment* seg, bool at_start,
               bool skip_blended, bool forced, bool boundary);
// The start (`at_start`) or end of seg's fbb: `BLE__fbb_start` and
// `BLE__fbb_end` in one, reporting under the file label of each.
int BLE__fbb_settle_end(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* he, BLE_segment* seg,
                        int vertex_type, BLE_parameters parameters, bounded_curve* var_curve, bool no_bound, bool forced,
                        bool at_start);
// The vertex at the start of he, found through its edge's first halfedge
// (null when the topology is missing); the vertex at this end of he (its
// far vertex at the start, its own at the end).
VERTEX_s* BLE__far_vertex(const HALFEDGE_s* he);
VERTEX_s* BLE__vertex_at_end(const HALFEDGE_s* he, bool at_start);
// The tolerance of a vertex in distance tests: half the session linear
// precision for an exact one (or none).
double BLE__vertex_test_tolerance(const VERTEX_s* v);
// A new end side in the current temporary frame.
BLE_end_side* make_end_side(HALFEDGE_s* he, BLE_segment* seg, bool curve, const cvec* curve_start, const cvec* curve_end,
                            node* surface, bool bound, VERTEX_s* vertex);
// Where the two sides meet on side 1's face, within the tolerance t: 1 with
// P and its tolerance written, 9 not found, 11 a relaxation that could not
// be parameterised. Side 2's bare halfedges are noted in side 1's segment's
// met or missed list.
int find_end_pt(vector* P, double* tol, BLE_end_side* side_1, BLE_end_side* side_2, double t, bool at_start,
                VERTEX_s* vertex, bool estimate, bool partner_ends, bool end_choice);
// The start point of a relaxation onto the two sides' surfaces and the face
// (null when none), written to `*out` and returned.
vector estimate_end_pt(vector* out, bool at_start, BLE_segment* seg_1, BLE_segment* seg_2, HALFEDGE_s* he_1,
                       HALFEDGE_s* he_2, const BLE_parameters* parameters_1, const BLE_parameters* parameters_2,
                       bool partner_ends);
// One overflow trial of seg's pair onto new_he (carried over its edge, or
// against it as a cliff with `cliff`): true with the end written. The pair
// is left re-hung either way; the caller restores it after a failure.
bool find_oflow_pt(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* he, BLE_parameters parameters,
                   bounded_curve* var_curve, BLE_segment* seg, bool at_start, HALFEDGE_s* new_he, bool cliff,
                   bool boundary);
// Test seam: the routine the end found round the vertex calls for each
// overflow trial in place of `find_oflow_pt` (null: `find_oflow_pt`).
using BLE_oflow_trial_fn = bool (*)(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* he,
                                    BLE_parameters parameters, bounded_curve* var_curve, BLE_segment* seg,
                                    bool at_start, HALFEDGE_s* new_he, bool cliff, bool boundary);
void BLE__set_oflow_trial_seam(BLE_oflow_trial_fn fn);

// Test seam: the routine the fbb ends call in place of `BLE_make_cross_curve`
// (null: `BLE_make_cross_curve`).
using BLE_cross_curve_fn = bool (*)(node** C, vector* Q, FACE_s* F1, FACE_s* F2, vector P, bool flip, bool make,
                                    double r1, double r2, bool chamfer, bool find, node* cliff1, node* cliff2);
void BLE__set_fbb_cross_curve_seam(BLE_cross_curve_fn fn);

// Services the fbb ends call that are built with other parts of the blend
// code.

// The blend surface of the segment, found or built: 1, 2, 3 or 4 (cliff not
// found); `*concave` whether its convexity is `BLE_concave`.
int BLE__get_blended_edge(node** surface, bool* concave, HALFEDGE_s* he, BLE_segment* seg);
// The blend surface already made for seg or its partner; false when none.
bool BLE__extract_blended_edge(node** surface, bool* concave, BLE_segment* seg, bool report);
// The isoparameter boundary curve of a variable blend's surface at the
// segment (the record's first or last without one); false when not made.
bool BLE__blend_edge_param_curve(bounded_curve* out, HALFEDGE_s* he, BLE_segment* seg, bool at_first);
// The nine blend options for a boundary leaving the face on `first` and
// coming back on `last`: true when worked out and allowed.
bool BLE__overflow_options(bool options[9], HALFEDGE_s* first, HALFEDGE_s* last, cvec* start, cvec* end,
                           BLE_segment* seg, HALFEDGE_s* he, bool force, bool use_ends, bool side_choice);
// Remakes seg's pair on the face halfedge and cliff, without blend surface
// or boundary blocks.
void BLE__reseat_segment_pair(BLE_segment* seg, HALFEDGE_s* face_he, HALFEDGE_s* cliff);
// Whether a boundary point at an fbb end lies on the right side of the
// cliff halfedge.
bool BLE__edge_triple_within_tolerance(FACE_s* face, HALFEDGE_s* he, node* surface, vector P);
// The end point of a degenerate boundary: 1 found, 4 not found, 9 no
// gradient.
int BLE__ball_contact_point(vector* P, node* surface, node* other_surface, HALFEDGE_s* he, BLE_segment* seg,
                            HALFEDGE_s* neighbour, bool at_start);
// The end cases of the other vertex types (statuses as `BLE__fbb_start`).
int BLE__end_1(vector* P, HALFEDGE_s** end_he, double* tol, BLE_parameters parameters, HALFEDGE_s* he,
               BLE_segment* seg, bounded_curve* var_curve, node* face_surface, bool no_bound, bool at_start);
int BLE__end_3(vector* P, HALFEDGE_s** end_he, double* tol, BLE_parameters parameters, HALFEDGE_s* he,
               BLE_segment* seg, int vertex_type, bounded_curve* var_curve, node* face_surface, bool no_bound,
               bool at_start, bool swap);
int BLE__end_10(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* he, BLE_parameters parameters,
                bounded_curve* var_curve, bool no_bound, BLE_segment* seg, bool at_start, bool forced, bool end_26);
int BLE__end_19(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* he, BLE_parameters parameters,
                bounded_curve* var_curve, bool no_bound, BLE_segment* seg, bool at_start, bool forced);
int BLE__end_21(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* he, BLE_parameters parameters,
                bounded_curve* var_curve, int vertex_type, bool no_bound, BLE_segment* seg, bool at_start, bool forced);
int BLE__end_22(vector* P, HALFEDGE_s** end_he, double* tol, BLE_parameters parameters, HALFEDGE_s* he,
                BLE_segment* seg, bounded_curve* var_curve, node* face_surface, bool no_bound, bool at_start);
int BLE__end_24(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* he, BLE_parameters parameters,
                BLE_segment* seg, int vertex_type, bounded_curve* var_curve, bool no_bound, bool at_start, bool forced);
int BLE__end_25(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* he, BLE_parameters parameters,
                bounded_curve* var_curve, bool no_bound, int vertex_type, BLE_segment* seg, bool at_start,
                node* face_surface, bool forced);
int BLE__end_26(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* he, BLE_parameters parameters,
                bounded_curve* var_curve, bool no_bound, BLE_segment* seg, bool at_start, bool forced);
int BLE__end_27(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* he, BLE_parameters parameters,
                bounded_curve* var_curve, bool no_bound, BLE_segment* seg, bool at_start);

// ---------------------------------------------------------------------------
// Vertex set-up of the halfedge blend records (ble_vertex_setup.cpp,
// ble_single_blend.cpp): vertex types, links and records taken out of play
// before any boundary block is built. No geometry is made.
// ---------------------------------------------------------------------------

// The first pass for H's blend (V the vertex the recursion came from, or
// null): writes vertex types, relinks or joins records round small faces
// and carries on at three-record vertices. False after recording (0, no
// node) when a vertex type does not read, a triangle cannot be rewired, or
// the recursion passes twice the number of blended edges of the body.
bool link_records_at_vertices(HALFEDGE_s* H, VERTEX_s* V);
// The second pass: relinks H's single-segment blend round a face it
// overruns (types 28 and 27, or 13, 17, 9 and 28 at a three-edge vertex of
// type 27) and resets its segments onto the new faces.
void relink_overrunning_blend(HALFEDGE_s* H);
// A single-segment blend on a face of two edges, the other unblended, takes
// that edge's place (its records joined); types follow at both ends.
void blend_across_two_edge_face(BLE_he_data* P);
// A triangular face with two blended edges and one unblended edge is
// absorbed by the blends round it (its three edges' records joined).
void absorb_triangle_face(BLE_he_data* P);
// The pair of vertex types of the two blends meeting at P's end vertex
// (19/21, 4/3, 16/7, 12/15, 8/11; 23 at a two-record vertex; 26 kept).
void set_vertex_types_at_end(BLE_he_data* P);
// Whether Q's face has a surface and one loop, and turning forward from Q
// comes back after exactly n records.
bool loop_has_n_records(BLE_he_data* Q, int n);
// A blend of P's edge across a triangle whose other two edges are
// unblended: true when the arrangement was found and handled (`*status`
// `BLE_fbb_failure` when it cannot be rewired, else `BLE_fbb_ok`); false
// when not found or given up.
bool blend_across_triangle_face(int* status, BLE_he_data* P);
// Settles H's single-segment blend between typed vertices: leaves it,
// drops it from its vertices, or turns it over onto the neighbouring
// records; true when turned over (or, recursive, when it would be).
bool settle_single_segment_blend(HALFEDGE_s* H, bool recursive);
// The centre of the blend's cross-section at the vertex at h's end (at_end)
// or start, S on h; `*second` a second centre from a walk over unblended
// records, `*walked` whether the vertex is surrounded by blends; null when
// none is found.
vector single_blend_end_point(bool* walked, vector* second, HALFEDGE_s* h, BLE_segment* S, BLE_parameters Pm,
                              bool at_end, bool type_23);

// Test seam: the routine the first pass calls in place of
// `settle_single_segment_blend` (null: that routine).
using BLE_settle_single_blend_fn = bool (*)(HALFEDGE_s* H, bool recursive);
void BLE__set_settle_single_blend_seam(BLE_settle_single_blend_fn fn);
