// BLE, one part of kernel/blend/ble.h, which includes its parts in order;
// include ble.h, not this header. It holds:
//  - Overflow options of a blend across a stretch of loop ...
//  - Overflow segment services (ble_overflow_segment.cpp)
//  - Forcing an overlap at a vertex (ble_fbb_overlap.cpp)
//  - Climbing end boundaries (ble_climb.cpp): a febb built face by face ...
//  - Overlap of an fbb across its face's loop (ble_fbb_overlap.cpp)
//  - Face intersection of an fbb (ble_fbb_face.cpp)
//  - Overlaps at the ends of an sbb (ble_sbb_end.cpp, ble_sbb_start.cpp)
//  - Corner boundary curves with conjugate end tangents ...
//  - Setback vertex blends (ble_setback.cpp, ble_setback_geometry.cpp)
//  - Continuation joins (ble_fbb.cpp): the start of the blend of record ...
//  - Rescue of a failed blend by its neighbour (ble_fbb.cpp)
//  - Extension of a short fbb (ble_fbb_segment.cpp)
//  - Blend face pairs: look-up and evaluation (ble_face_pair.cpp)
//  - End boundaries over neighbouring blends at a vertex ...
//  - Unit directions in a plane (ble_unit_directions.cpp). A direction ...
#pragma once

// ---------------------------------------------------------------------------
// Overflow options of a blend across a stretch of loop (ble_overflow_options.cpp)
// ---------------------------------------------------------------------------

// The nine overflow options in their order, as indices of the `bool[9]`
// that `BLE_read_blend_flags` fills and `BLE__overflow_options` narrows.
enum BLE_overflow_option {
    BLE_opt_blend_met = 0,             // a halfedge of the stretch is blended
    BLE_opt_roll = 1,                  // roll over the crossed edges onto the neighbouring faces
    BLE_opt_roll_same_convexity = 2,   // roll across an edge of the blend's own convexity
    BLE_opt_notch = 3,                 // cut back by a notch
    BLE_opt_cliff = 4,                 // run along the crossed edges as a cliff
    BLE_opt_roll_allowed = 5,          // rolling possible regardless of cliff and convexity
    BLE_opt_cliff_allowed = 6,         // a cliff possible regardless of convexity
    BLE_opt_extra = 7,                 // carried only
    BLE_opt_cliff_same_convexity = 8,  // a cliff along an edge of the blend's own convexity
};
// Narrows the options at the vertex between h and its backward halfedge
// (`backward`) or its forward one, for the blend range and convexity.
void vertex_overflow_options(bool options[9], HALFEDGE_s* h, bool backward, double range, int convexity);
// Whether a ball of radius |other_range| rolls along the curve piece
// (start, end) touching the offset surface without gouging; false also
// when no sample could be judged.
bool cliff_rolls_along_edge(cvec* start, cvec* end, bool reversed, bool face_forward, double range,
                            double other_range, node* offset_surface, node* face_surface);
// The point, unit tangent, curvature vector and unit binormal of the curve
// at t; false for a null t or when evaluation fails.
bool curve_binormal(vector* point, vector* tangent, vector* curvature, vector* binormal, node* curve, double t);
// The convexity of he's edge over the stretch between the points (the blend
// boundary's ends when null), from its faces at the ends and the middle:
// `BLE_cvx_variable` when they differ, `BLE_cvx_error` when a face has no
// surface, the edge's own convexity when no point can be judged.
int BLE_he_convexity_between(HALFEDGE_s* he, double range, const vector* start_point, const vector* end_point);
// Test seam: the routine the rolling test calls in place of
// `REL_to_three_surfaces` (null: `REL_to_three_surfaces`).
void BLE__set_cliff_relax_seam(BLE_relax_3_sf_fn fn);

// ---------------------------------------------------------------------------
// Overflow segment services (ble_overflow_segment.cpp)
// ---------------------------------------------------------------------------

// The first and last intervals of seg's fbb on seg's face that hold the
// point within the tolerance, with the cvecs there (null and unset when
// none): the run ends at the first interval that does not hold it.
bool BLE__intervals_at_point(BLE_interval** first, BLE_interval** last, cvec* first_cvec, cvec* last_cvec,
                             BLE_segment* seg, vector point, double tolerance);
// The call record of `BLE__partner_intervals_at_end`: the blended halfedge,
// the segment, a point of its boundary and its blend parameters in; the
// matching point on the partner side and the partner's intervals holding
// it out.
struct BLE_partner_at_end {
    vector point;  // out
    BLE_interval* first;  // out
    BLE_interval* last;  // out
    cvec first_cvec;  // out
    cvec last_cvec;  // out
    HALFEDGE_s* he;
    BLE_segment* seg;
    vector P;
    const BLE_parameters* parameters;
};
// The point where the ball at P touches the partner's face and the
// partner fbb's intervals holding it within `RES_linear`; false when the
// partner has no fbb, no point is found or no interval holds it.
bool BLE__partner_intervals_at_end(BLE_partner_at_end* record);
// Redirects the side surfaces of seg's and its partner's blended edges from
// the old surface to the new one (and, for blended edges, their spines'
// references to the old spine).
void replace_edge_blend_surface(BLE_segment* seg, node* old_surface, node* new_surface);

// ---------------------------------------------------------------------------
// Forcing an overlap at a vertex (ble_fbb_overlap.cpp)
// ---------------------------------------------------------------------------

// Reseats a single-segment blend on its own face halfedge and cliff and
// segments its fbbs again in a forcing mode, at the free end (vertex types
// 14, 21) or start (10, 19): 1, 12 when the segment is unsuitable or no end
// may be forced, 3 (with a warning) when the start vertex is unclassified,
// else the failing segmentation's status with the pair restored.
int force_overlap(HALFEDGE_s* he, BLE_segment* seg, bool start_not_free, bool end_not_free);
// Whether a notch cut from the start (`at_start`) or end of seg's boundary
// along the neighbouring edge of he meets the face's boundary at or beyond
// the end halfedge (from the cvec on it onwards).
bool notch_reaches_edge(HALFEDGE_s* he, BLE_segment* seg, HALFEDGE_s* end_he, cvec* at, bool at_start);

// Cuts the overflow intervals off the start (side 0) or end (side 1) of
// seg's fbb: the interval now at that end, the halfedge where the boundary
// crosses its face's edge and the point on the edge curve, and seg's record
// at that end moved there (tolerance raised to the crossing edge's). With
// nothing but overflows, or no face intersection, nothing changes (nulls).
void trim_overflow_end(BLE_interval** interval, HALFEDGE_s** crossing, cvec* crossing_point, HALFEDGE_s* he,
                       BLE_segment* seg, int side);
// The junction end record of S's blend end for a cross boundary, with an
// end cap and a start cap across the blend when asked and missing (S and
// its partner get empty normal fbbs when they have none).
BLE_junction_end* make_end_record(HALFEDGE_s* H, BLE_segment* S, bool end_cap, bool start_cap);
// Relabels a freshly built cross boundary: face-extension intervals become
// side intervals, vertex marks set where consecutive side intervals run
// along different halfedges, imprint fields cleared.
void BLE__relabel_cross_boundary(BLE_boundary* cross);
// Closes an overflowing end of H's blend (side 0 its start, 1 its end):
// the overflow is cut off, the boundary carried over the face beyond the
// crossing to the vertex and the end given an xbb. 1 capped, 2 nothing to
// cap, 3 not capped (the crossing edge at fault; the overflow stays cut).
int BLE__cap_fbb_overflow(node** failure, HALFEDGE_s* H, int side);
// The intervals of a cross boundary from P over the face towards another
// blend end or boundary (ble_febb_boundary.cpp): a boundary trace of the
// end record's blend (or `surface`), forward at side 0 and backward at side
// 1, meeting the record's caps in modes 1 and 2 and only the other face in
// mode 0. 1 the other face reached, 3 failure (or a side boundary met), 4
// and 5 the end or start cap met; the interval at which it stopped.
int BLE__febb_boundary(BLE_boundary* boundary, LIST_s* scratch, BLE_interval** returned, vector P, FACE_s* face,
                       double tolerance, BLE_junction_end* end, int side, bool not_convex, node* surface,
                       bool surface_reversed, FACE_s* other_face, double end_tolerance, int mode, HALFEDGE_s* he,
                       double range);

// ---------------------------------------------------------------------------
// Climbing end boundaries (ble_climb.cpp): a febb built face by face round
// the end vertex of a blended halfedge.
// ---------------------------------------------------------------------------

// Whether the record's halfedge is transparent to the climb: on he's edge
// (he may be null), or, with surfaces on both its faces, on an edge of the
// climbed list that joins the same two faces (in either order).
bool he_on_listed_edge(LIST_s* climbed, HALFEDGE_s* he, BLE_he_data* record);
// The vertex type as seen from the partner side: 10 and 14, 18 and 20
// exchanged; any other type unchanged.
int BLE__partner_vx_type(int type);
// The climb decision by vertex type: 2, 6, 10, 18, 26 climb when the
// blended and next convexities differ, 14 when they agree, 20 answers the
// neighbour-face-test flag when the halfedge across lies at the neighbour
// face (else as 2); false (no decision) for any other type.
bool BLE__climb_by_vertex_type(bool* climb, int type, int blended_convexity, int next_convexity,
                               bool across_at_neighbour_face, bool neighbour_test_on);
// The convexity of a climb step's interval: the far edge's, tangent when a
// tolerant end had to be relaxed onto the blend and the face, then the
// opposite of the blended edge's at the neighbour face or when the step's
// other end point lies outside the face at a tangent start (first step) or
// target (last step) halfedge (`first_outside`, `last_outside`).
int BLE__climb_interval_convexity(int far_convexity, int blended_convexity, bool relaxed, bool at_neighbour,
                                  bool first_outside, bool last_outside);
// The constant-parameter section of seg's blend surface at the blend's end
// on he's edge (at its first parameter end with `at_first`); false when
// there is none.
bool BLE_blend_end_section(bounded_curve* out, HALFEDGE_s* he, BLE_segment* seg, bool at_first);
// Builds the febb of seg from A (end of seg's fbb, on he_A) to B (start of
// the partner's fbb, on he_B) over the faces round the blended halfedge's
// end vertex; appended at the tail with `forward`, else prepended from B to
// A. 1 done (a `BLE_many_face_ext` marker interval at the growing end, its
// imprint the bounding halfedge, when the stop vertex was met); 10 failure
// ("failed to find list of bounding halfedges" when the walk repeats); 15
// with the face to build through in `*culprit`; else the interval
// builder's status. Intervals added before a failure stay in the febb.
int BLE__multi_2_febb(BLE_boundary* febb, node** culprit, HALFEDGE_s* blended, BLE_segment* seg, vector A, vector B,
                      HALFEDGE_s* he_A, HALFEDGE_s* he_B, double tol_A, double tol_B, bool neighbour_test_off,
                      bool forward, VERTEX_s* stop);
// Cuts a notch into an fbb across the loop stretch from start_he to the
// target: intervals linked after `before`, the last one to `after`, each
// on a face round the stretch (a sheet edge where a face has no surface).
// 1 done; 9 failure (the intervals made stay linked); or the failing
// status of the sheet-edge curve. The first argument is not written.
int BLE__notch_fbb(node** caller_out, HALFEDGE_s* blended, BLE_segment* seg, HALFEDGE_s* start_he, HALFEDGE_s* target,
                   BLE_interval* before, BLE_interval* after);
// The convexity of he's edge over the stretch between the points (the
// blend boundary's ends when null), from its faces' normals; 5 when a face
// has no surface.
int BLE_he_convexity_between(HALFEDGE_s* he, double range, const vector* start_point, const vector* end_point);

// ---------------------------------------------------------------------------
// Overlap of an fbb across its face's loop (ble_fbb_overlap.cpp)
// ---------------------------------------------------------------------------

// The call record of `BLE__overlap_segment`: one new segment pair carrying
// the blend across one crossed halfedge, between `segment` and `following`.
struct BLE_overlap_segment_args {
    node** error_entity;      // out: for the caller's report
    BLE_segment* segment;     // the segment before the new piece, or null
    BLE_segment* following;   // the segment after it, or null
    HALFEDGE_s* he;           // the blended halfedge
    BLE_interval* exit;       // interval of segment's fbb ending at the piece's start, or null
    BLE_interval* entry;      // interval at the piece's end, or null
    bool first;               // the piece is the first of a stretch
    bool last;                // the piece is the last of a stretch
    vector start_point;
    double start_tol;
    vector end_point;
    double end_tol;
    HALFEDGE_s* face_he;      // face halfedge of the new segment
    HALFEDGE_s* cliff;        // set for a cliff piece, else null
    bool wrap;                // the following segment is the halfedge's first
    bool keep;                // move the ends of the existing pair only
};
// Builds (or, keeping, moves) the pair and segments the affected fbbs
// again: true when done.
bool BLE__overlap_segment(BLE_overlap_segment_args* args);
// Resolves one overflow run of seg's fbb, from the exit interval (its IFA
// interval's upper end leaves the face) to the entry interval (lower end
// comes back): the neighbouring blend is met, the blend rolls or runs as a
// cliff across the stretch, or a notch is cut. True with the segment and
// interval where the scan resumes; false leaves those unwritten. The edge
// of the exit halfedge goes to `*error_edge`; a null exit halfedge raises
// "overlap halfedge is null" (class 8). A failed roll or cliff leaves the
// segment pair as it was.
bool BLE__overlap(BLE_segment** out_seg, BLE_interval** out_interval, node** error_edge, HALFEDGE_s* he,
                  BLE_segment* seg, BLE_interval* exit, BLE_interval* entry, IFA_i* exit_ifa, IFA_i* entry_ifa,
                  bool wrap);

// The blend of a face pair (ble_face_pair_blend.cpp)
// ---------------------------------------------------------------------------

// The description of a face pair's blend: its type (5 after the tolerant
// cliff fall-back), for an exact rolling ball the "BLEND_BOUND" surface on
// each side's face (null otherwise), and the box where it is sought.
struct BLE_fp_blend {
    int type;
    node* bound[2];
    box region;
};
// Describes the face pair's blend; false when the pair cannot be blended.
bool face_pair_blend(BLE_fp_blend* blend, BLE_face_pair* pair, BLE_face_blend* context);
// A tolerant cliff-edge blend made as a variable-radius blend of constant
// law along the cliff halfedge's curve (the pair's own `vrb`); false with a
// report when no cliff side has a tolerance above `RES_linear` or the law
// cannot be made.
bool tol_cliff_rb(BLE_fp_blend* blend, BLE_face_pair* pair, BLE_face_blend* context);
// Chooses the isoparameter direction of an isoparameter pair: its `iso`
// status 2 (u), 3 (v) or 1 (failed).
void choose_isoparm(BLE_face_pair* pair, BLE_face_blend* context);

// Crossing boundary blocks at blended vertices (ble_xbb.cpp)
// ---------------------------------------------------------------------------

// Fills the empty boundary with the fxbb that H's end vertex needs (vertex
// types 10, 14, 17 and 28; any other type leaves it empty): a
// `BLE_febb_enum` value, 1 also when none is needed. `*crossed` is the edge
// the fxbb would cross, set only with 4, 8 and 12. Reports on failure.
int BLE__find_fxbb(BLE_boundary* boundary, node** crossed, HALFEDGE_s* H);
// Stores face and tolerance in the interval, checks an in-face interval
// against the face's fbbs and edges and links it (or its parts) at the end
// of the boundary (`bound_type` set with the first interval): 1, 4 (the
// crossed edge in `*crossed`), 8, 12 or 10. At vertex type 17 a gap only
// across the vertex turns it into one `BLE_in_face_ext` interval; at type 26
// a second interval gives 10.
int BLE__add_face_interval(node** crossed, BLE_boundary* boundary, BLE_interval* interval, FACE_s* face,
                           double tolerance, HALFEDGE_s* H, int bound_type);
// A new interval from P0 to P1: along E's edge curve when E is given and
// both points lie on it, else the isoparameter curve of S2 (with
// `single_surface`, the low u end when `sense`) or the intersection of S1
// and S2 (order swapped by `sense`): 1, or a `BLE_febb_enum` failure.
int interval_between_points(BLE_interval** out, vector P0, vector P1, node* S1, node* S2, HALFEDGE_s* H, int type,
                            node* other, double t0, double t1, bool sense, bool single_surface, HALFEDGE_s* E);
// Whether both blends are exact or variable rolling balls whose side ranges
// differ in size by more than `RES_linear` on either side.
bool BLE_blend_ranges_differ(const BLE_parameters* p0, HALFEDGE_s* h0, const BLE_parameters* p1, HALFEDGE_s* h1);
// Where the blend boundary piece from start to end meets the surface within
// the tolerance: 1 with the point, 2 when the boxes miss (a blend surface
// boxed by its spine grown by its range) or none is found (also for a piece
// without curve). The hit nearest the start is taken when `direction` is
// set, else the one nearest the end; `flags` is the end code of
// `BLE_bcurve_meet_surface`; `*flag` tells whether one hit alone was
// acceptable.
int BLE_bcurve_x_surface(vector* point, bool* flag, const BLE_cvec* start, const BLE_cvec* end, node* surface,
                         HALFEDGE_s* he, bool direction, double tolerance, int flags);

// ---------------------------------------------------------------------------
// Face intersection of an fbb (ble_fbb_face.cpp)
// ---------------------------------------------------------------------------

// The interval before (after = false) or after iv: its list neighbour, else
// the last (first) interval of seg's previous (next) segment, else, when the
// halfedge before (after) he is blended, the last (first) interval of its
// last (first) segment; else null.
BLE_interval* neighbour_interval(HALFEDGE_s* he, BLE_segment* seg, BLE_interval* iv, bool after);
// Whether seg's blend record is met walking forward round the records of
// its face halfedge's loop.
bool BLE__seg_eph_on_face_chain(BLE_segment* seg);
// Intersects every `BLE_in_face` and `BLE_pnt_face` interval of seg's fbb
// that has no IFA interval with its face: pieces on the face get their IFA
// intervals, runs off it become `BLE_in_overflow`, the blend's ends are
// settled; `BLE_fbb_ok`, else a `BLE_fbb_enum` failure with the segment pair
// restored (after trying `force_overlap` where an end was free). `changed`
// is set when segments were replaced; `error` names the entity at fault.
int BLE__ifa_fbb(node** error, bool* changed, HALFEDGE_s* he, BLE_segment* seg, BLE_boundary* fbb);
inline int BLE__intersect_fbb_intervals(node** error, bool* changed, HALFEDGE_s* he, BLE_segment* seg,
                                        BLE_boundary* fbb)
{
    return BLE__ifa_fbb(error, changed, he, seg, fbb);
}
inline bool BLE_seg_face_in_own_loop(BLE_segment* seg) { return BLE__seg_eph_on_face_chain(seg); }
// Reseats a segment whose boundary misses its face over the crossed
// halfedge (found by sectioning the face when null); `BLE_fbb_ok` with the
// first interval of the new fbb, 9 or 12 on failure.
int reseat_missing_segment(BLE_interval** out, node** error, HALFEDGE_s* he, BLE_segment* seg, BLE_interval* iv,
                           BLE_cvec* curve_start, BLE_cvec* curve_end, HALFEDGE_s* crossed);
// Settles a boundary leaving its face at the start or end of the blend by
// rolling, cliffing or notching across the edge at the IFA interval's end;
// the interval the walk goes on from, false with the edge as error entity.
bool overflow_at_end(BLE_interval** out, node** error, HALFEDGE_s* he, BLE_segment* seg, BLE_interval* iv, IFA_i* r,
                     bool at_start);
// Links a restored segment back between its neighbours (or at the ends of
// its record's chain) without touching its own fields.
void BLE__relink_segment(BLE_segment* s);

// ---------------------------------------------------------------------------
// Overlaps at the ends of an sbb (ble_sbb_end.cpp, ble_sbb_start.cpp)
// ---------------------------------------------------------------------------

// Whether the sbb interval, where it crosses the edge after (before) the
// blended halfedge, runs into the blend of the next (previous) halfedge,
// then handed back in `out`: `BLE_sbb_ok`; `BLE_sbb_illegal_ovlp` when it
// runs into the blend beyond the crossed edge; `BLE_sbb_failure` when a
// neighbouring fbb cannot be found. `out` is cleared on entry.
int BLE__sbb_end_overlap(HALFEDGE_s** out, HALFEDGE_s* he, BLE_interval* sbb);
int BLE__sbb_start_overlap(HALFEDGE_s** out, HALFEDGE_s* he, BLE_interval* sbb);
inline int BLE_sbb_end_overlap(HALFEDGE_s** out, HALFEDGE_s* he, BLE_interval* sbb)
{
    return BLE__sbb_end_overlap(out, he, sbb);
}
inline int BLE_sbb_start_overlap(HALFEDGE_s** out, HALFEDGE_s* he, BLE_interval* sbb)
{
    return BLE__sbb_start_overlap(out, he, sbb);
}
// The checks themselves, once the vertex type has called for them.
int spot_end_overlap(HALFEDGE_s** out, HALFEDGE_s* he, BLE_interval* sbb);
int spot_start_overlap(HALFEDGE_s** out, HALFEDGE_s* he, BLE_interval* sbb);
// The single blended ring halfedge of the other loop of he's face (which
// has exactly two loops); false (out cleared) when there is none.
bool blended_ring_of_other_loop(HALFEDGE_s** out, HALFEDGE_s* he);
// Whether the section from the start of seg's boundary to the start of the
// sbb interval crosses the ring interval away from the section's end.
bool ring_boundaries_cross(BLE_segment* seg, BLE_interval* sbb, BLE_interval* ring);
// Shared by both ends: the piece of f's curve from the vertex given (the
// one f shares with the blended halfedge) to the crossing point; the fbb at the start or end of
// h's blend, reporting "Cannot find fbb" for the routine when it is missing;
// whether a point lies on the piece away from the crossing point.
bool BLE__sbb_piece_from_crossing(cvec piece[2], HALFEDGE_s* f, const cvec& p, const VERTEX_s* near_vertex);
int BLE__sbb_neighbour_fbb(BLE_boundary** fbb, HALFEDGE_s* h, bool at_start, const char* file, const char* routine);
bool BLE__sbb_point_on_piece(vector point, const cvec piece[2], vector crossing);

// ---------------------------------------------------------------------------
// Corner boundary curves with conjugate end tangents (ble_corner_curves.cpp)
// ---------------------------------------------------------------------------

struct svec;

// One curve of a corner: from `first` to `second` on one face surface. The
// first svec of record i and the second svec of record (i + 1) mod n are
// the two sides of one corner; `flip` reverses the surface normals of this
// record, `fixed` makes both end tangents of its curve their chord
// estimates. `first` may be null (no curve). A tangent given at an end
// (neither null nor zero) is known there: the curve leaves `first` (reaches
// `second`) with exactly that derivative, and the corner solves only the
// tangent on its other side.
struct BLE_corner_curve_record {
    unsigned char flip;
    unsigned char fixed;
    svec* first;
    vector first_reference;
    svec* second;
    vector second_reference;
    vector first_tangent{0, 0, 0};
    vector second_tangent{0, 0, 0};
};

// Makes curves[i] for each of the n records: a cubic Bezier SP-curve on the
// first svec's surface from its parameters to the second svec's, with end
// tangents made conjugate through the faces' distance Hessian at each
// corner; null for a record without first svec. May move a second svec's
// periodic parameter by one period. False when a curve or corner failed;
// curves already made stay in the frame.
bool BLE__corner_sp_curves(node** curves, int n, BLE_corner_curve_record* records);
// The start tangent of the curve leaving a corner and the end tangent of
// the curve arriving there (null vector on entry: unknown, computed),
// sized by their chord estimates X1 and X2; true when the pair is valid.
bool end_tangents(vector* start, vector* end, vector E1, vector E2, svec* s1, svec* s2, vector X1, vector X2,
                  vector V1, vector V2, vector N);
// The first svec's distance Hessian less the second's (their sum when the
// distance gradients oppose); false when a distance fails.
bool distance_hessian(double M[9], svec* s1, svec* s2);
// Whether t1 and t2 run along G1 and G2, turn positively about R, meet at
// more than about 28.4 degrees (t1 . t2 <= 0.88) and, where given, run with
// T1 and T2; also into `*valid`.
bool tangents_valid(bool* valid, vector t1, vector t2, vector G1, vector G2, vector R, const vector* T1,
                    const vector* T2);
// Unit t1 = V1 + x V3 and t2 = V2 + y V4 conjugate through M, (x, y) the
// nearest such pair to the origin; V1 and V2 as they are when already
// conjugate. False when no pair exists.
bool make_conjugate(vector* t1, vector* t2, vector V1, vector V2, vector V3, vector V4, const double M[9]);
// The point of A x y + B x + C y + D = 0 nearest to (a, b); false when the
// curve has no point.
bool nearest_on_hyperbola(double* x, double* y, double a, double b, double A, double B, double C, double D);
// A pair conjugate through M whose end tangent lies in the plane of e1 and
// e2 and meets the start tangent at the cone angle (sine s, cosine k);
// false with the last candidate when none is found.
bool conjugate_fallback(vector* start, vector* end, const double M[9], vector e1, vector e2, double s, double k);
// A cubic Bezier SP-curve on `surface` (temporary) over the four (u, v)
// vertices, knots 0 and 1 of multiplicity 4; null when it cannot be made.
node* BLE__bezier_sp_curve(node* surface, const double vertices[8]);
// The unit directions (xs[i], ys[i]) with C x^2 + B x y + A y^2 = 0, null
// slots without one; true (arrays untouched) when every direction solves it.
bool BLE__quadratic_unit_directions(double xs[4], double ys[4], double A, double B, double C);

// ---------------------------------------------------------------------------
// Setback vertex blends (ble_setback.cpp, ble_setback_geometry.cpp)
// ---------------------------------------------------------------------------

// The frame of a corner at a point of a boundary curve on a face.
struct BLE_corner_normals {
    vector tangent;               // of the curve
    vector second_derivative;     // of the curve
    vector direction;             // across the curve in the face: normal x tangent
    vector direction_derivative;  // along the curve, without its part along the direction
    vector normal;                // unit normal of the face
};

// The curve on the face from one set-back edge's section to the next's.
struct BLE_setback_boundary {
    cvec start;            // where this edge's section meets the face
    cvec end;              // where the next edge's section meets it
    vector start_tangent;
    vector end_tangent;
    cvec curve_start;      // the bounded SP-curve between them
    cvec curve_end;
};

// The corner between two consecutive set-back edges: the corner point on
// each face, the unit normals and the first and second derivatives the
// corner curves and patches meet there.
struct BLE_setback_corner {
    bool made;
    cvec point[2];         // on the face before and after the corner
    vector normal[2];
    vector direction[2];
    vector second_derivative;
    node* curves[2];       // the closing curves leaving the corner (this record's) and
                           // arriving there (the next record's)
    vector middle;         // the middle of the point pair
    double curvature;      // signed normal curvature of the closing curves there
    double length;         // the common length of the two first derivatives
};

// One edge at a setback vertex, in order round the vertex.
struct BLE_vertex_edge {
    HALFEDGE_s* halfedge;           // the halfedge of the edge ending at the vertex
    BLE_parameters parameters;      // of the halfedge
    BLE_parameters other_parameters;  // of its other halfedge
    BLE_segment* segment;           // the last segment of the halfedge's blend
    int status;                     // bit 1: setback towards the next edge, bit 2: from the previous one
    double radius;                  // the larger magnitude of the two side ranges
    cvec section[2];                // the setback section's start and end
    node* section_surface;
    cvec section_curve[2];
    node* patch_surface;            // the set-back segment's new blend surface
    BLE_setback_boundary boundary;  // towards the next edge
    BLE_setback_corner corner;      // the corner after this edge (the next edge's corner before)
    double tolerance;               // the setback tolerance, null until set
    bool xbb;                       // the face towards the next edge gets a direct curve
    cvec face_curve[2];             // that curve's start and end
    BLE_corner_normals start_frame;  // at the start of the boundary curve (own mark)
    BLE_corner_normals end_frame;    // at the end of the previous record's boundary curve
    cvec closing[2];                // the patch's side across the corner region: its end on
                                    // the segment's face and its end on the partner's face
};

// At a vertex whose edges are all blended: 1 when it needs nothing (an
// edge without blend record, last segment or fbb, or a blend already set
// back), else the result of `setback_vertex_blend` in mode 2.
int setback_vertex(node** crossed, HALFEDGE_s* he);
// Sets blends back from the vertex and fills the corner with patches; the
// model changes only once every geometry stage succeeded. 1 done (or
// nothing marked), 9 failed, 19 a given setback distance cannot be placed
// (`*crossed` the segment's face halfedge). Mode 3 sets back every edge.
int setback_vertex_blend(node** crossed, HALFEDGE_s* he, int n_edges, int mode);
// Fills `count` records round the vertex from `he`; false when a blend's
// parameters are not usable (the walk still completes).
bool init_vertex_edges(BLE_vertex_edge* records, HALFEDGE_s* he, int count, int mode);
// Decides the statuses from the section lengths and the setback distances;
// false when an edge with a distance lies between two edges of zero
// distance. `*marked` says whether any edge was marked.
bool classify_setbacks(bool* marked, BLE_vertex_edge* records, int count);
// The marks from each record's section length (null when unknown) and side
// code (0 none, 1 towards the next edge, 2 from the previous, 3 both), with
// the setback distances read from the segments.
bool mark_setbacks(bool* marked, BLE_vertex_edge* records, int count, double* lengths, int* codes);
// The length of the blend's section at its end and the side of the
// setback the ends' offset asks for (0 none, 1, 2); null length and 0 when
// the sections fail.
void setback_side(double* length, int* code, BLE_vertex_edge* record);
// The blend's sections at the segment's end point and at the partner's
// start point: ball centres and section directions; false on failure.
bool blend_end_sections(vector centre[2], vector direction[2], BLE_vertex_edge* record);
// Joins neighbouring set-back blends that do not meet well on the face
// between them by a curve there; false when a point or curve fails.
bool connect_face_neighbours(BLE_vertex_edge* records, int count);
// A cubic SP-curve on `surface` from A to B with the end tangents given
// (sized by `bezier_tangents`), bounded by new cvecs at 0 and 1 into `out`;
// false when a point is off the surface or the curve cannot be made.
bool sp_bezier_between(cvec out[2], node* surface, vector A, vector tA, vector B, vector tB, double tol_A,
                       double tol_B);
// Sizes the end tangents of a cubic from P0 to P3 along their directions:
// half the chord each when the lines are parallel or meet behind an end.
bool bezier_tangents(vector* t0, vector* t3, vector P0, vector P3);

// The geometry stages, each over the records round the vertex; true when
// done. The section stage may set `*result` 19 with `*crossed`.
bool setback_sections(int* result, node** crossed, BLE_vertex_edge* records, int count);
bool balance_corners(BLE_vertex_edge* records, int count);
bool corner_frames(BLE_vertex_edge* records, int count);
bool section_surfaces(BLE_vertex_edge* records, int count);
bool setback_patches(BLE_vertex_edge* records, int count);
// The setback distance of record i: its segment's distance when that
// exceeds `RES_linear` (`*given` set), else a quarter of twice its radius
// plus its neighbours' radii.
double setback_distance(bool* given, const BLE_vertex_edge* records, int count, int i);
// Brings a periodic curve's parameter of c between those of start and end
// (within the angular precision); true when c then lies inside the bounded
// curve from start to end.
bool param_between(cvec* c, cvec* start, cvec* end);
// The six control points of a section boundary from P0 to P5 with end
// derivatives T0, T1 and second-order terms A, B (knots 0, 0.25, 0.75, 1 of
// multiplicities 4, 1, 1, 4).
void section_polygon(vector out[6], vector P0, vector P5, vector T0, vector T1, vector A, vector B);
// Moves the middle points of polygon B so that its point and derivative at
// 0.5 are those of polygon A plus X and Y.
void match_mid_polygon(vector B[6], const vector A[6], vector X, vector Y);
// The start tangent and the signed curvature at P0 of the cubic joining
// two corner points across their normals; false with zero outputs when
// the tangents cannot be sized.
bool corner_curvature(vector* T0, double* curvature, vector P0, vector N0, vector P3, vector N3);

// Corner balancing along a boundary curve: the stretch of the curve between
// `start` and `end` (bounded cvecs), the face surface it lies on (its normal
// turned when `reversed`) and the two reference points either side.
struct BLE_setback_balance {
    cvec start;
    cvec end;
    node* surface;
    bool reversed;
    vector before;  // towards the start of the stretch
    vector after;   // towards its end
};
// At s in [0, 1] along the stretch: the component, across the curve in the
// face, of the direction towards `before` less that towards `after`; false
// when the curve or the face cannot be evaluated there.
bool balance_value(double* value, const BLE_setback_balance* data, double s);
// Root callback of `balance_point` (data a `BLE_setback_balance`).
int balance_root(double* value, double s, void* data);
// The point of the stretch where the balance value changes sign: an end
// whose value is below 0.001 in magnitude, else the root between opposite
// end values. False (corner untouched) when there is none.
bool balance_point(cvec* corner, const BLE_setback_balance* data);

// Fills `block` at cvec `at` of a curve on `surface`; `flip` turns the
// direction, its derivative and the normal. False when the surface gives no
// second derivatives there or the tangent or the gradient is not longer
// than the linear resolution.
bool corner_normals(BLE_corner_normals* block, cvec at, node* surface, bool flip);
// At the middle of the bounded curve from `start` to `end` (of negative
// sense when `negative`) and at 0.5 of `second`: the chord between the two
// points scaled to length L, and the difference of their derivatives times
// L over the chord length, at most L/2 long. False with zero outputs when
// the chord is not longer than the linear resolution.
bool section_mid_tangent(vector* chord, vector* derivative, cvec start, cvec end, bool negative, node* second,
                         double L);
// The second-order terms at (u, v) of `surface` along tangent t and, mixed,
// along t and w, each without its part in the surface's tangent plane
// (along Su and Sv, and along t and w). False when the surface cannot be
// evaluated or t or w is not a combination of its derivatives there.
bool section_directions(vector* second_order, vector* mixed, node* surface, double u, double v, vector t, vector w);
// The unit normal of the segment's face at the point, turned for a reversed
// face; false when the face or its surface is missing or gives none.
bool setback_face_normal(vector* normal, const BLE_segment* seg, vector point);
// The section on its arc from `start` to `end` (short way on a closed
// curve) over [0, 1]: its end points and derivatives and its point and
// derivative at the middle. False when the arc cannot be evaluated there.
bool section_mid_point(vector ends[2], vector end_derivatives[2], vector* mid, vector* mid_derivative, cvec start,
                       cvec end);
// The unit direction along the blend towards the vertex at the record's
// section, normal to the plane of the section's end tangents; false when
// they are parallel.
bool section_frame(vector* along, BLE_vertex_edge* record, vector T0, vector T1);
// A temporary cubic Bezier B-curve from P0 to P3 with end derivatives d0
// and d3, bounded by `ends` at 0 and 1; null when it cannot be made.
node* closing_cubic(cvec ends[2], vector P0, vector d0, vector P3, vector d3);

// Meeting blends at a vertex (ble_fbb.cpp): H1's blend (record Q1, last
// segment U) ends at the vertex where H2's blend (record Q2, first segment
// W) starts. A failed attempt puts both segment pairs and both vertex
// types back.
// ---------------------------------------------------------------------------

// The nine blend options of the four ends at a meeting.
struct meeting_option_records {
    bool u_end[9];    // U's end
    bool u_start[9];  // U's partner's start
    bool w_start[9];  // W's start
    bool w_end[9];    // W's partner's end
};
// Whether the blends of H1 and H2 already meet; the two flags say how
// (the first lets a cliff attempt follow, the second makes a failure 2).
bool ends_meet(bool* first_flag, bool* second_flag, HALFEDGE_s* H1, HALFEDGE_s* H2, BLE_he_data* Q1, BLE_he_data* Q2,
               int vertex_type, bool straight);
// How the end of `ending` meets the start of `starting`: 1 across an edge,
// 2 one way only, 3 both still at the vertex's own halfedges, 4 neither
// has a halfedge and both lie on one face, 5 anything else; `*he` the
// halfedge found for classes 1 and 2.
int classify_end_pair(HALFEDGE_s** he, HALFEDGE_s* H1, HALFEDGE_s* H2, BLE_segment* ending, BLE_segment* starting);
// The options of S's end (side 0) or start (side 1) and of its partner's
// corresponding end; an end whose point does not map across the blend
// while the other's does gets none.
void meeting_end_options(bool end_options[9], bool partner_options[9], HALFEDGE_s* G, BLE_segment* S, int side,
                         bool fixed, bool corner, BLE_segment* other);
// Maps the vertex type for a meeting (straight: 3, 15 to 21; 4, 12 to 19;
// 25 to 24; others kept; else 25), stores it at the end of the record's
// blend and returns it.
int set_meeting_vertex_type(int type, BLE_he_data* record, bool straight);
// One attempt (0 first, 1 second) at carrying both blends on until they
// meet; false with both pairs and vertex types put back.
bool merge_meeting_fbbs(node** failure, HALFEDGE_s* H1, HALFEDGE_s* H2, BLE_segment* U, BLE_segment* W,
                        BLE_he_data* Q1, BLE_he_data* Q2, meeting_option_records* options, bool straight, int attempt);
// Carries S's end (or its partner's start) on, at most six rounds: 1
// nothing to carry, 2 no progress (the pair put back), 3 the ends reached
// a listed face pair, 4 an end reached its stop halfedge, 5 both wanted
// to move, no loop across an end, or six rounds; `*out` the segment now
// at the end.
int advance_to_meeting(node** failure, BLE_segment** out, BLE_segment* S, HALFEDGE_s* G, BLE_he_data* R,
                       bool end_options[9], bool start_options[9], const FACE_s* const list_a[2],
                       const FACE_s* const list_b[2], int n_listed, HALFEDGE_s* end_stop_he,
                       HALFEDGE_s* start_stop_he, BLE_he_data* neighbour, bool end_stop, bool start_stop,
                       BLE_segment* other);
// Brings U's end and W's start together (cutting or segmenting again);
// true when they coincide afterwards within their tolerances.
bool reconcile_meeting(BLE_segment** U_out, BLE_segment** W_out, BLE_segment* U0, BLE_segment* U, BLE_segment* W,
                       BLE_segment* W0, BLE_he_data* Q1, BLE_he_data* Q2, vector vertex_point, bool met, bool u_flag,
                       bool w_flag);
// Cuts S's fbb at the point in interval I (side 0 its end, 1 its start),
// sets S's record there and relinks the pair as last (first) of the
// record's chains; the partner is segmented again when its end there has
// no halfedge. True when done.
bool cut_fbb_at_point(BLE_segment** out, vector point, double tolerance, HALFEDGE_s* he, BLE_segment* S,
                      BLE_interval* I, BLE_he_data* record, int side);

// ---------------------------------------------------------------------------
// Continuation joins (ble_fbb.cpp): the start of the blend of record P
// (first segment W) and the end of the blend of the record before it in
// its loop (B, last segment U). `join_fbbs_at_vertex` is declared with the
// fbb junctions above.
// ---------------------------------------------------------------------------

// Carries W's start back from the start crossing S (at most five steps)
// and U's end on from the end crossing E (at most six), settles the ends
// that do not carry, and checks them; false with both pairs put back.
bool join_segments_at_vertex(node** failure, BLE_he_data* P, BLE_he_data* B, HALFEDGE_s* S, cvec* start_point,
                             HALFEDGE_s* E, cvec* end_point, bool end_open, bool start_open, bool start_option_7,
                             bool end_option_7, bool second);
// Test seam: the routine `join_fbbs_at_vertex` calls in place of
// `join_segments_at_vertex` (null: that one).
using BLE_join_segments_fn = bool (*)(node** failure, BLE_he_data* P, BLE_he_data* B, HALFEDGE_s* S,
                                      cvec* start_point, HALFEDGE_s* E, cvec* end_point, bool end_open,
                                      bool start_open, bool start_option_7, bool end_option_7, bool second);
void BLE__set_join_segments_seam(BLE_join_segments_fn fn);
// Test seam: the routine the cross boundaries of end caps and continuation
// joins are built with in place of `BLE__febb_boundary` (null: that one).
using BLE_febb_boundary_fn = int (*)(BLE_boundary* boundary, LIST_s* scratch, BLE_interval** returned, vector P,
                                     FACE_s* face, double tolerance, BLE_junction_end* end, int side, bool not_convex,
                                     node* surface, bool surface_reversed, FACE_s* other_face, double end_tolerance,
                                     int mode, HALFEDGE_s* he, double range);
void BLE__set_cross_boundary_seam(BLE_febb_boundary_fn fn);
// Test seam: the routine that links a continuation join's cross boundary
// into its end records, in place of `BLE__link_cross_boundary`.
using BLE_link_cross_boundary_fn = int (*)(BLE_relink_request* request);
void BLE__set_join_link_seam(BLE_link_cross_boundary_fn fn);

// ---------------------------------------------------------------------------
// Rescue of a failed blend by its neighbour (ble_fbb.cpp)
// ---------------------------------------------------------------------------

// One more chance for the fbbs of H's blend when one end runs on into a
// neighbouring blend and the other stands alone: the blend is cut back to
// its first pair and rebuilt as the neighbour's continuation, or merged
// with it. 9 when the rescue does not apply or fails, else the status of
// its last step (1 success). The chains stay edited either way.
int BLE__rescue_fbb(node** failure, HALFEDGE_s* H);

// ---------------------------------------------------------------------------
// Extension of a short fbb (ble_fbb_segment.cpp)
// ---------------------------------------------------------------------------

// Test seam: the search for the far end of a short fbb's extension in
// place of the end cases of vertex types 28 and 27 (null: those). Answers
// a `BLE_fbb_enum` status with the point, halfedge and tolerance.
using BLE_small_fbb_end_fn = int (*)(vector* X, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* q, BLE_segment* U,
                                     bool at_start, bool next_blended);
void BLE__set_small_fbb_end_seam(BLE_small_fbb_end_fn fn);

// Face-pair point search and isoparameter choice (ble_find_points.cpp,
// ble_isoparm.cpp)
// ---------------------------------------------------------------------------

// The record of one point search over a face pair's halfedges.
struct BLE_fp_search {
    BLE_face_pair* pair;
    BLE_fp_blend* blend;
    BLE_face_blend* context;
    void* caller;         // null, or a `BLE_isoparm_caller`
    LIST_s* coincident;   // pointer list of halfedges lying along the blend boundary
};
// The record of a caller of `BLE__find_isoparm_rhs`: its first word is the
// face pair; the two flags reverse the entries found on face 1 when they
// differ.
struct BLE_isoparm_caller {
    BLE_face_pair* pair;
    unsigned char flag[2];
};
// The end record of the cliff-end routines: the face pair, a blend type and
// the curve the end's centre is settled onto.
struct BLE_cliff_end_record {
    BLE_face_pair* pair;
    int type;  // `BLE_type`
    node* curve;
};
// The section record of `thl_cliff_refine`.
struct BLE_cliff_section {
    vector points[3];  // out: the point, the other contact point and the centre
    vector point;
    vector centre;
    int side;
};

// The visitor of a face's halfedges (`QTP_visit_face_halfedges`, data a
// `BLE_fp_search`): files the point pairs where the blend boundary crosses
// or runs along the halfedge; 2 stops the visit (a halfedge of neither face,
// reported), 0 goes on.
int find_points(node* halfedge, void* search);
// Frees the face pair's listed point pairs and its `current_pair`.
void BLE__free_face_pair_points(BLE_face_pair* pair);
// Makes the pair's `current_pair` through the guide point G within the box;
// true when it was made.
bool guide_point_pair(BLE_face_pair* pair, BLE_face_blend* context, vector G, const box& region);
// The point on the cliff side (on the cliff halfedge's edge) and the centre
// of the blend rolled against the face across the cliff halfedge.
bool cliff_side_points(vector* point, vector* centre, int side, BLE_cliff_end_record* end, BLE_face_blend* context);
// The section through the cliff-side point between the pair's two faces,
// whose centre lies within `RES_linear` of the given one.
bool thl_cliff_refine(BLE_cliff_section* section, BLE_cliff_end_record* end, BLE_face_blend* context);
// A transition pair on the cliff halfedge at the end of an exact rolling
// ball with one cliff side; true with the pair when it was filed.
bool thl_cliff_end(BLE_he_point_pair** pair, BLE_cliff_end_record* end, BLE_face_blend* context);
// The visit data of `find_coi_bounds`.
struct BLE_coi_bounds {
    BLE_face_pair* pair;
    BLE_face_blend* context;
    node* spine;
    interval bounds;     // null ends are unset
    double period;       // null for an open spine
    HALFEDGE_s* last;    // the last halfedge found coincident
};
// The visitor (data a `BLE_coi_bounds`) that narrows the spine interval of
// an isoparameter choice to the halfedges coincident with the spine; never
// stops the walk.
int find_coi_bounds(node* halfedge, void* data);
// Runs the point search over face 1 of the caller's isoparameter pair
// (reports "Failed to get blend on rhs of isoparm!!" when its blend cannot
// be described).
void BLE__find_isoparm_rhs(BLE_isoparm_caller* caller, BLE_face_blend* context);

// ---------------------------------------------------------------------------
// Blend face pairs: look-up and evaluation (ble_face_pair.cpp)
// ---------------------------------------------------------------------------

// The face pair of the two faces (with the bounding halfedges, specials and
// flips given) from the context's list, else evaluated: 0 it has point
// pairs in its list, 1 none (also when its blend cannot be described), 2 no
// face pair (refused: `*pair` null; or emptied by cleaning), 3 only a
// `current_pair`.
int BLE__find_face_pair(BLE_face_pair** pair, FACE_s* face_0, FACE_s* face_1, HALFEDGE_s* halfedge_0,
                        HALFEDGE_s* halfedge_1, int special_0, int special_1, char flip_0, char flip_1,
                        BLE_face_blend* context, bool allow_flip_0, bool allow_flip_1, bool allow_cliff_flip);
// Evaluates a new face pair and links it at the head of the context's
// `pairs` (unless its blend cannot be described); the result as above.
int BLE__make_face_pair(BLE_face_pair** pair, FACE_s* face_0, FACE_s* face_1, HALFEDGE_s* halfedge_0,
                        HALFEDGE_s* halfedge_1, int special_0, int special_1, char flip_0, char flip_1,
                        BLE_face_blend* context, bool allow_flip_0, bool allow_flip_1, bool allow_cliff_flip);
// The number of face-pair evaluations made so far (a test seam).
int BLE__face_pair_evaluations();
// Whether the unbounded side's range is beyond the face's radius (a sphere
// face also when they are equal).
bool range_beyond_face(FACE_s* face, HALFEDGE_s* he, double range, bool negate);
// Whether a side with special 2 or 3 is excluded by its edge list.
bool side_excluded(const BLE_face_pair* pair, const BLE_face_blend_data* data);
// True unless the pair's type is 7, 8 or 9.
bool surface_blend_type(const BLE_face_pair* pair);
// The spine parameter (with the section's twelve points) of the section of
// a law-driven blend through X, a point of a bounding curve of tangent
// `tangent`; false when it is not found within `RES_linear`.
bool vrb_section_through_point(double* parameter, vector* points, vector X, vector tangent, node* spine,
                               interval window, double period, CNS_vrb_data* data);
// The contact points and centre (in that order) of the constant-radius
// blend through X on side's bounding curve; false when not found.
bool rb_section_through_point(vector points[3], int side, vector X, vector tangent, BLE_face_pair* pair,
                              BLE_face_blend* context);
// Whether a spine section may end at the point: it lies on the surface and
// the law vanishes at the parameter or the two directions are
// perpendicular.
bool section_end_ok(double parameter, vector point, vector a, vector b, node* surface, node* law);

// End boundaries round a vertex of many edges: halfedge by halfedge
// (ble_febb_halfedges.cpp) and the join of two partial boundaries
// (ble_febb_join.cpp).
// ---------------------------------------------------------------------------

// Joins the forward febb and the backward boundary, grown round the blended
// vertex from the segment's fbb end and the partner fbb's start, at a point
// where the blend meets a face reached by each; the passes started at the
// two halfedges given. True when joined (the febb then ends and the backward
// boundary starts at the meeting point, or an fbb end moved there); false
// leaves both boundaries as they were. The spare boundary is emptied.
bool join_partial_febbs(node** culprit, BLE_boundary* febb, BLE_boundary* backward, BLE_boundary* spare,
                        HALFEDGE_s* blended, BLE_segment* seg, BLE_boundary* fbb, BLE_boundary* partner_fbb,
                        HALFEDGE_s* forward_start, HALFEDGE_s* backward_start);
// The febb at a vertex of type 26, from the end of fbb to the start of the
// partner's fbb, face by face round the vertex (a climb first, a backward
// pass and a join when the forward pass fails): 1 done (no climb marker
// left); 10 failure; 16 at a four-edge vertex whose edge two round (in
// `*culprit`) has the segment's convexity; else an interval builder's
// status. The spare boundary is handed to the join.
int BLE__febb_by_halfedges(BLE_boundary* febb, BLE_boundary* spare, node** culprit, HALFEDGE_s* blended,
                           BLE_segment* seg, BLE_boundary* fbb, BLE_boundary* partner_fbb);
// The name the febb search uses (its xbb is the spare boundary).
inline int BLE_climb_febb(BLE_boundary* febb, BLE_boundary* xbb, node** culprit, HALFEDGE_s* blended,
                          BLE_segment* seg, BLE_boundary* fbb, BLE_boundary* partner_fbb)
{
    return BLE__febb_by_halfedges(febb, xbb, culprit, blended, seg, fbb, partner_fbb);
}

// ---------------------------------------------------------------------------
// End boundaries over neighbouring blends at a vertex (ble_febb_multi.cpp).
// Range states of `vertex_range`: 1 the two blends' ends meet in one point
// at the vertex; 2 the meeting lies at the end of the first blend's fbb; 4
// at the start of the second blend's fbb; 5 undecided.
// ---------------------------------------------------------------------------

// The febb at a vertex of type 25 (the neighbour blend two edges round):
// up to three pieces over the neighbour. 1 done; 10 when the first range
// fails (mild "febb at end of $ = node fails" naming the blended
// halfedge) or a later range fails; else the status of the last piece.
int BLE__multi_2_from_4_febb(BLE_boundary* febb, node** culprit, HALFEDGE_s* blended, BLE_segment* seg);
// The same for vertex types 3, 4, 12 and 15 (the neighbour blend on the
// next edge): the status of the last piece built, 10 when the range fails.
int BLE__multi_neighbour_febb(BLE_boundary* febb, node** culprit, HALFEDGE_s* blended, BLE_segment* seg,
                              int vertex_type);
// The name the febb search uses.
inline int BLE_multi_febb(BLE_boundary* febb, node** culprit, HALFEDGE_s* blended, BLE_segment* seg, int vertex_type)
{
    return BLE__multi_neighbour_febb(febb, culprit, blended, seg, vertex_type);
}
// The halfedge where A's blend ends and B's begins, or null.
HALFEDGE_s* shared_end_halfedge(BLE_segment* A, BLE_segment* B);
// The point where the first blend's (record `first`, at its end) boundary
// reaches the second blend (record `second`, at its start) at the vertex,
// with its tolerance and range state: 1, or 10 (state 5) when fbbs, a shared
// halfedge or a placing fail; the warning "COI_pvec_curve_apprx returns
// false" when the point cannot be put on the shared edge's curve.
int vertex_range(int* state, vector* point, double* tol, EDGE_s* edge, HALFEDGE_s* shared, BLE_he_data* second,
                 BLE_he_data* first, bool same_convexity);
// The first piece: from P at the segment's fbb end to the range point R,
// along the fbb and the segment's face (`walk`, range state 2) or climbing
// to the start of the neighbour partner's fbb (state 4). A febb status.
int febb_to_range_start(BLE_boundary* febb, node** culprit, BLE_segment* seg, BLE_segment* nbr, HALFEDGE_s* shared,
                        vector P, vector R, double tol_P, double tol_R, bool same_convexity, bool walk);
// The middle piece from R1 to R2 across the neighbour: its own febb
// reversed when it has one (R2 then its start), else the meeting of the two
// blends (through the third point, when given, if the direct interval
// fails). A febb status.
int febb_between_ranges(BLE_boundary* febb, node** culprit, BLE_segment* seg, BLE_segment* nbr, HALFEDGE_s* shared,
                        vector R1, double tol_1, vector* R2, double tol_2, const vector* third, double tol_3,
                        HALFEDGE_s* walk_1, HALFEDGE_s* walk_2);
// Appends a copy, reversed, of the first blend interval (type 4 or 9) of
// `from` that ends within tolerance of the point; its start into `*start`.
// 1, or 10 when no interval fits.
int copy_reversed_blend_interval(BLE_boundary* febb, vector* start, BLE_boundary* from, HALFEDGE_s* he, vector point,
                                 double tol);
// The last piece: from the range point R to P at the partner fbb's start,
// the mirror of `febb_to_range_start`.
int febb_from_range_end(BLE_boundary* febb, node** culprit, BLE_segment* seg, BLE_segment* nbr, HALFEDGE_s* shared,
                        vector R, vector P, double tol_R, double tol_P, bool same_convexity, bool walk);

// ---------------------------------------------------------------------------
// Unit directions in a plane (ble_unit_directions.cpp). A direction set is
// two arrays of four reals, xs and ys; an empty slot holds the null double.
// ---------------------------------------------------------------------------

// The points of the unit circle on the line a x + b y + c = 0 into slots 0
// and 1 (a tangent line gives one point twice), `*count` 2; count 0 and the
// slots untouched when the line misses the circle (or a = b = 0).
void line_x_unit_circle(double* xs, double* ys, int* count, double a, double b, double c);
// The unit (x, y) with C x^2 + B x y + A y^2 = 0: two directions from each
// factor into slots 0, 1 and 2, 3 (null where a factor has none). True, with
// the arrays untouched, when every direction solves it (A = B = C = 0).
bool BLE__quadratic_unit_directions(double* xs, double* ys, double A, double B, double C);
