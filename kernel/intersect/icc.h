// ICC: curve/curve intersection and the small helpers of sampled problems.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Sampling order and control-value tests (icc_sampling.cpp)
// ---------------------------------------------------------------------------

// The index of the k-th sample of n taken from the middle outwards: m = n/2,
// then m - 1, m + 1, m - 2, ... (k = n and beyond run outside 0 ... n - 1).
int ICC_centre_out_index(int n, int k);

// The number of parameters of a sampled problem of `kind`: 1 for kind 1, 3
// for 2, 2 for 3, 0 for any other kind.
int ICC_n_parms_of_kind(int kind);

// True when each of the n control points (d coordinates, then the weight
// when rational; coordinates stored multiplied by it) lies within
// `tolerance` of zero. True for n = 0.
bool ICC_control_values_near_zero(bool rational, int d, int n, const double* values, double tolerance);

// True when every one of the n control values (each followed by its weight
// when rational, the value stored multiplied by it) lies above `tolerance`,
// or every one below minus it. True for n = 0.
bool ICC_control_values_clear_of_zero(bool rational, int n, const double* values, double tolerance);

// Zeros of a function of one parameter given as a B-spline (degree, distinct
// knots with 16-bit multiplicities, or a list with repeats when they are
// null; n control values as above; periodic or not): 0 it has zeros, or they
// were not excluded; 1 it lies within the tolerance of zero throughout; 2 it
// keeps clear of zero (or the runs reported were declined); 3 a handler
// answered neither 0 nor 1. Every run of knot spans over which it stays
// within the tolerance goes to the handler as (end code, 1, kind 3, the low
// and high parameters) unless both ends of the part are the function's own.
// The tolerance record's flag becomes the piece's user flag. The control
// values are rewritten in place.
struct SOL_scalar_zero_handler;
struct SOL_zero_tolerance;
struct SOL_bspline_piece;
int ICC_bspline_function_zeros(const SOL_scalar_zero_handler* handler, double* values, bool rational, int degree,
                               int n_knots, const double* knots, const std::int16_t* multiplicities, int n,
                               bool periodic, const SOL_zero_tolerance* tolerance);

// The same search on a one-valued piece whose `scale` is the tolerance;
// the piece is changed. The caller's handler record is never changed.
int ICC_bspline_piece_zeros(const SOL_scalar_zero_handler* handler, SOL_bspline_piece* piece);

// ---------------------------------------------------------------------------
// SP-curves against parameter lines of their surface (icc_parm_lines.cpp)
// ---------------------------------------------------------------------------

struct cvec;

// Behaviour of the curve at a line: 0 (u lines) or 4 (v lines) crossing
// with the coordinate increasing, 1 / 5 decreasing, 2 / 6 touching from
// below, 3 / 7 touching from above; 8 running along it, or undecided.
inline constexpr int ICC_behaviour_along = 8;

// One meeting of an SP-curve with a parameter line. The caller holds the
// first record; later ones live in the current temporary frame, chained
// through `next`. A list is empty while its first record has null u, v
// and t.
struct ICC_parm_line_result {
    double u;                  // null for a hit along a line
    double v;
    double t;                  // null for a hit along a line
    unsigned char u_line;      // 1 a constant-u line, 0 a constant-v line
    unsigned char runs_along;  // the curve is the line (an isoparameter curve)
    int at_end;                // 1 when t is an end of the bounded piece
    int behaviour;             // the codes above
    ICC_parm_line_result* next;
};

// Where the bounded piece from `start` to `end` of an SP-curve meets the
// lines of constant u at `u_values` and of constant v at `v_values`
// (increasing; never changed). True when at least one hit was recorded in
// `first` and its chain; false at once, `first` and `*isoparameter`
// untouched, when every line lies outside the piece's parameter box.
// `*isoparameter` tells whether the SP-curve is itself a parameter line
// (not asked when `skip_isoparameter_test` is set: 0). The model is never
// changed. A start cvec not on an SP-curve is an exception that unwinds.
bool ICC_sp_curve_parm_lines(ICC_parm_line_result* first, unsigned char* isoparameter,
                             unsigned char skip_isoparameter_test, const cvec* start, const cvec* end, int n_u,
                             int n_v, const double* u_values, const double* v_values);

// A bounded curve described as a parameter line of a surface: the constant
// value (null: none given), whether u is the constant parameter (else v),
// the degenerate-end code (0 the start lies on a degenerate boundary, 1 the
// end, 2 both, 3 neither) and whether the curve runs towards increasing
// parameter.
struct ICC_parm_line {
    double value;
    bool constant_u;
    int degenerate_end;
    bool increasing;
};

// ---------------------------------------------------------------------------
// Curve/curve intersection (icc_general.cpp)
// ---------------------------------------------------------------------------

struct bounded_curve;
struct tol_bounded_curve;
struct box;
struct node;

// One intersection of two bounded curves; the list chains through `next`.
// The caller owns the head; later records and the cvec copies live in the
// current temporary frame.
struct ICC_result {
    cvec* cvec_1;     // the point on the first curve
    cvec* cvec_2;     // the point on the second curve
    int at_ends;      // 0 inside both, 1 at an end of the first, 2 of the second, 3 both
    int position_1;   // 0 inside, 1 start, 2 end, 3 both, 4 not worked out
    int position_2;
    int crossing;     // 3, 2 crossings by the sign of the triple product; 1, 0 touching; 4 unclassified
    ICC_result* next;
};

// Intersects two bounded curves on `surface` (or null) within `region`
// (null box: none), the parameter lines (or null) describing each as a
// parameter line of the surface: 0 no meeting, 1 points in the list, 2 an
// overlap, 4 failure (no method applied).
int ICC_intersect_bcurves(ICC_result* results, bounded_curve first, bounded_curve second, node* surface, box region,
                          const ICC_parm_line* parm_lines);

// The same for two tolerant bounded curves under the caller's tolerance
// (null: `RES_linear`): 2 at once when the pieces coincide within half of
// it at their ends and middles; otherwise the entry above runs with the
// thread's `RES_linear` set to the tolerance (4 when that is refused), the
// caller's value back on every way out, and every point of an answer 1 is
// checked on its own piece again (4 when one fails).
int ICC_intersect_tol_bcurves(ICC_result* results, tol_bounded_curve first, tol_bounded_curve second, node* surface,
                              box region, double tolerance);

// ===========================================================================
// Curve/curve intersection: the entry, its results and its exact cases
// (icc_intersect.cpp, icc_special_cases.cpp, icc_via_ics.cpp,
// icc_conic_support.cpp, icc_planar.cpp, icc_non_planar.cpp)
// ===========================================================================

#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/vec.h"

// Result codes of the entry and of its methods.
inline constexpr int ICC_no_intersection = 0;
inline constexpr int ICC_isolated_points = 1;
inline constexpr int ICC_overlap = 2;
inline constexpr int ICC_failure = 4;

// Statuses of the analytic line and conic cases: no point, the points in
// the outputs (tangency points first), the curves coincide, not decided
// here (the general method decides).
inline constexpr int ICC_conic_none = 0;
inline constexpr int ICC_conic_points = 1;
inline constexpr int ICC_conic_coincident = 2;
inline constexpr int ICC_conic_undecided = 4;

// Resets the head to the empty list: no cvecs, `at_ends` 0, positions 4,
// crossing 4, no next.
void ICC__reset_results(ICC_result* results);

// Copies the two cvecs into new work memory, appends a record (the head
// itself while it is empty) and returns 1. `crossing` comes before the
// two positions.
int ICC_add_result(ICC_result* results, const cvec* cvec_a, const cvec* cvec_b, int at_ends, int crossing,
                   int position_1, int position_2);

// How the curves meet at the two cvecs about the normal: 3 or 2 a crossing
// by the sign of normal . (t1 x t2), 1 or 0 a touching by the sign of the
// relative curvature, 4 not classified (a failed tangent or curvature, too
// small a product, points apart across the normal). Never fails.
int ICC_classify_crossing(vector normal, cvec cvec_a, cvec cvec_b, bool touching, bool skip_separation);

// The `at_ends` code of a point of the first curve: bit 0 when it lies at
// an end of the first piece, bit 1 at an end of the second.
int ICC_end_kind(const cvec* start_1, const cvec* end_1, const cvec* start_2, const cvec* end_2, const cvec* point);

// Frees every record and cvec copy of the list but the head and resets the
// head to the empty list.
void ICC_free_results(ICC_result* results);

// The meeting of two pieces of one underlying curve from their ends alone:
// 0 apart, 1 isolated points (results at the ends that meet, crossing 4),
// 2 they share a stretch.
int ICC_end_contacts(ICC_result* results, const cvec* start_1, const cvec* end_1, const cvec* start_2,
                     const cvec* end_2);

// The first of a chain of temporary surfaces that hold all `count` curves
// (chained through their `next` and `previous` fields; two put in order of
// simplicity), with the status 0 none, 1 one, 2 several, 3 a failed search.
// Candidates that do not hold every curve are unlinked and deleted.
node* ICC_common_surfaces_of_curves(int* status, int count, node* const* curves);

// Sets the switch of the polyline pre-pass; returns its previous value.
bool ICC_set_pwl_switch(bool on);
// Whether the polyline pre-pass is on.
bool ICC_pwl_switch();

// The general method: the pair reduced to a curve against a surface that
// holds the other curve, or SP-curve pairs in parameter space, or coplanar
// B-curves as plane curves. `general_ics` sends its curve/surface
// intersections straight to the general curve/surface method.
int ICC__general(ICC_result* results, bounded_curve first, bounded_curve second, node* surface, box region,
                 bool general_ics);

// The analytic method for two lines, circles or ellipses on a surface;
// a code of the entry.
int ICC__conic_pair(ICC_result* results, bounded_curve first, bounded_curve second, node* surface, box region);

// Two parameter lines of one surface: true when it decided, the code in
// `code`.
bool ICC__parm_lines(int* code, ICC_result* results, bounded_curve first, bounded_curve second, node* surface,
                     box region, const ICC_parm_line* parm_lines);

// Curves on rolling-ball blends and offsets that can be shown to meet only
// at their ends or not at all: true when it decided, the code in `code`.
bool ICC__blend_offset_separation(int* code, ICC_result* results, bounded_curve first, bounded_curve second,
                                  node* surface);

// Tries the end of a piece against the other piece: true when the end
// lies on it, having merged it into a record that holds it (or the stretch
// to it) or appended a record (crossing 4, positions 4); `count` follows
// the records added and dropped.
bool ICC__add_end_contact(int* count, ICC_result* results, const cvec* end, const cvec* other_start,
                          const cvec* other_end, bool is_start, bool on_first);

// ---------------------------------------------------------------------------
// Conic support (icc_conic_support.cpp). A conic matrix is a symmetric 3x3
// matrix of x^T M x = 0 in homogeneous frame coordinates (x, y, 1); a 2-D
// line is (a, b, c) of a x + b y + c = 0.
// ---------------------------------------------------------------------------

// A frame in the conics' plane: an origin and two orthonormal axes.
struct ICC_frame {
    vector origin;
    vector x_axis;
    vector y_axis;
};

// The common points of a circle and an ellipse, or of two ellipses, in one
// plane, touching points first: 0 none, 1 points found, 4 failure (no real
// line pair in their pencil, or line points that do not agree).
int ICC_conic_pair_points(int* touches, int* crossings, vector* points, node* conic_1, node* conic_2);

// Two lines whose pair is a degenerate member of the pencil of A and B;
// false when the member has no real lines.
bool ICC_factor_two_matrices(double* line_1, double* line_2, const double* a, const double* b);

// The matrix of an ellipse in the frame.
void ICC_ellipse_matrix(double* m, node* ellipse, const ICC_frame& frame);

// The matrix of centre + a cos t + b sin t in the coordinates of the axes
// X and Y (dot products with them).
void ICC_conic_matrix_of_vectors(double* m, vector centre, vector a, vector b, vector x_axis, vector y_axis);

// The 0, 1 (a tangency) or 2 points where the line meets the conic.
void ICC_line_conic_points(int* count, double* p1, double* p2, const double* line, const double* m);

// The point of the conic whose tangent runs parallel to the line (the
// nearer of two); false, p = (size, size), when there is none.
bool ICC_conic_tangent_point(double* p, const double* m, const double* line);

// Whether the 2-D point lies on the line within `RES_linear`.
bool ICC_point_on_line(const double* point, const double* line);

// The points of one line of the pencil on both conics, paired: false on
// a failure (counts that differ, or pairs apart).
bool ICC_line_conics_points(int* crossings, int* touch, double* p1, double* p2, const double* m1, const double* m2,
                            const double* line);

// The conic as centre + a cos t + b sin t.
void ICC_conic_vectors(vector* centre, vector* a, vector* b, node* conic);

// Where centre + a cos t + b sin t meets the plane normal . P + d = 0: the
// point pushed furthest towards the plane and 0 or 2 points (equal on a
// tangency).
void ICC_conic_plane_points(vector* nearest, int* count, vector* points, vector centre, vector a, vector b,
                            vector normal, double d);

// ---------------------------------------------------------------------------
// Line and conic cases (icc_planar.cpp in one plane, icc_non_planar.cpp in
// space). Each writes a tangency count, a crossing count and at most four
// points, tangency points first, and returns an `ICC_conic_...` status. A
// line comes first in a line/conic pair and a circle before an ellipse.
// ---------------------------------------------------------------------------

int ICC__pla_line_line(int* crossings, vector* points, node* line_1, node* line_2);
int ICC__pla_line_circle(int* tangencies, int* crossings, vector* points, node* line, node* circle);
int ICC__pla_line_ellipse(int* tangencies, int* crossings, vector* points, node* line, node* ellipse);
int ICC__pla_circle_circle(int* tangencies, int* crossings, vector* points, node* circle_1, node* circle_2);
int ICC__pla_circle_ellipse(int* tangencies, int* crossings, vector* points, node* circle, node* ellipse);
int ICC__pla_ellipse_ellipse(int* tangencies, int* crossings, vector* points, node* ellipse_1, node* ellipse_2);

int ICC__circles_and_ellipses(int* tangencies, int* crossings, vector* points, node* conic_1, node* conic_2);
int ICC__line_circle(int* tangencies, int* crossings, vector* points, node* line, node* circle);
int ICC__line_ellipse(int* tangencies, int* crossings, vector* points, node* line, node* ellipse);

// 1 when the two conics lie in one plane, else 0; `may_meet` 0 only for
// distinct parallel planes.
int ICC__conics_coplanar(unsigned char* may_meet, node* conic_1, node* conic_2);

// The distance below which two candidate points of the two conics cannot
// be told apart.
double ICC__conic_near_tolerance(node* conic_1, node* conic_2);

// ---------------------------------------------------------------------------
// Surfaces through circles and lines (icc_surfaces_through.cpp)
//
// Candidate surfaces holding the curves at the first one, two or three of
// `count` indices into `curves` (all circles, or all lines): temporary
// nodes of sense '+', chained through `next` and `previous`. `*code`
// receives 0 none (null), 1 one surface, 2 a chain of several candidates,
// 3 one surface chosen among infinitely many (kept without a check).
// ---------------------------------------------------------------------------


// Planes, cylinders, cones, spheres and tori through circles.
node* ICC__surface_through_circles(int* code, const int* indices, int count, node* const* curves);

// Planes, cylinders and cones through lines; null for skew lines.
node* ICC__surface_through_lines(int* code, const int* indices, int count, node* const* curves);

// The circle through three points: false, with null outputs, when two of
// them coincide, they lie on one line, or the radius is below `RES_linear`
// or above ten times the modelling size.
bool ICC__circle_of_three_points(vector* centre, double* radius, vector* normal, const vector points[3]);

// ---------------------------------------------------------------------------
// Strip answers as curve/curve results (icc_strip_results.cpp)
// ---------------------------------------------------------------------------

struct SOL_strip_result;

// Turns the strip answers under the head cell `list` into results at one
// model-space point each, in list order: SP-curve pairs (curve 1 an
// SP_CURVE) by their parameter-space answers, coplanar B-curves by theirs
// within `region` (null box: none) about the plane normal `normal`.
// Repeats of the previous result and points off either piece give none.
// True when the result list holds at least one result.
bool ICC_process_strip_results(ICC_result* results, const SOL_strip_result* list, bounded_curve piece_1,
                               bounded_curve piece_2, vector normal, box region);

// With no record, a new one (next null); a record without cvec copies
// gets two new cvecs. Records and cvecs are blocks of the current frame.
ICC_result* ICC_next_record(ICC_result* record);

// Where the point lies on the piece: 0 inside, 1 at the start, 2 at the
// end, 3 at both (within `RES_linear`).
int ICC_position_on_piece(const cvec* point, bounded_curve piece);

// Adds results at the degenerate points of the common surface of two
// SP-curve pieces that lie on both pieces and in `region`, unless the list
// already holds that point; true when one was added.
bool ICC_degenerate_point_results(ICC_result* results, bounded_curve piece_1, bounded_curve piece_2, node* surface,
                                  box region);

// ===========================================================================
// The general method's choice of method and surface (icc_general.cpp), its
// curve/surface route (icc_via_ics.cpp), its polyline pre-pass
// (icc_pwl.cpp), SP-curve pairs and silhouettes (icc_sp_curves.cpp) and
// coplanar B-curves (icc_coplanar.cpp)
// ===========================================================================

#include "kernel/intersect/ics.h"
#include "kernel/maths/res.h"

#include <cmath>

// Methods of the general method.
inline constexpr int ICC_method_first_on_second = 0;  // the first curve against a surface holding the second
inline constexpr int ICC_method_second_on_first = 1;  // the second against a surface holding the first
inline constexpr int ICC_method_end_contacts = 2;     // two silhouette-like curves
inline constexpr int ICC_method_sp_sil = 3;           // an SP-curve and a silhouette-like curve
inline constexpr int ICC_method_sp_sp = 4;            // SP-curves on duplicate surfaces
inline constexpr int ICC_method_sp_sp_copy = 5;       // the second re-expressed on the first's surface
inline constexpr int ICC_method_sp_polylines = 6;     // SP-curves on coincident surfaces, by polylines
inline constexpr int ICC_method_coplanar_b_curves = 7;
inline constexpr int ICC_method_none = 8;

// Small tests shared by the methods: points within `RES_linear` (each
// coordinate difference below 1e-18 taken as 0); where a point lies on a
// piece (0 inside, 1 at its start, 2 at its end, 3 both); a piece whose
// ends meet.
inline bool ICC__within_linear(vector p, vector q)
{
    const auto snap = [](double d) { return d > -1e-18 && d < 1e-18 ? 0.0 : d; };
    const vector d{snap(p.x - q.x), snap(p.y - q.y), snap(p.z - q.z)};
    return dot(d, d) <= RES_linear_squared();
}
int ICC__position_on(vector point, bounded_curve piece);
inline double ICC__length(vector v) { return std::sqrt(dot(v, v)); }
inline bool ICC__piece_closed(bounded_curve piece) { return ICC__within_linear(piece.start->pvec, piece.end->pvec); }

// An intersection curve with a 'T' (branch) start or end limit.
bool ICC__has_branch_end(const node* curve);

// The temporary candidate surfaces made while choosing a method, which the
// caller deletes once the method has run.
struct ICC_made_surfaces {
    node* surface[4];
    int count;
};
// The method for the pair, with the chosen surface and its bad-choice
// flag, and for method 5 the re-expressed temporary copy of the second
// SP-curve (the caller deletes it); candidates made are listed in `made`
// (or left to the frame when it is null).
int get_su_and_b_cu(node** chosen, bool* bad, node** copy, bounded_curve first, bounded_curve second, node* surface,
                    ICC_made_surfaces* made = nullptr);
// The cost of intersecting a curve of this kind with a surface; of a
// surface as the intersecting surface for the curve (or none).
int code_curve(node* curve);
int code_surface(node* surface, node* curve);
// Whether the candidate meets the surface at a shallow angle along the
// piece (normals within acos 0.9 at its ends, or a failed evaluation); a
// bad candidate is reported as a warning.
bool bad_choice_surf(const cvec* start, const cvec* end, node* candidate, node* surface);
// A surface holding the piece: one cutting the caller's surface along it,
// or, without one, the first common surface of the piece's curve alone.
node* choose_surface_through_curve(bool* bad, node* surface, const cvec* start, const cvec* end, bool may_construct);
// A non-rational B-curve piece inside its curve's natural parameter range.
bool b_curve_within_range(const cvec* start, const cvec* end);

// Which piece ends the results meet, for the end contacts and the overlap
// rule.
struct ICC_end_flags {
    bool start_1, end_1, start_2, end_2;
};
// Sets the end flags of the two positions.
void ICC__note_positions(ICC_end_flags* flags, int position_1, int position_2);
// Adds the end contacts of the non-closed pieces whose ends are not yet met
// (inside `region` when given), in the order start 1, end 1, start 2,
// end 2, then applies the overlap rule to the `count` results: 2 when one
// result meets both ends of an open piece or (with `ends_apart_rule`) ends
// of both pieces lying apart, else 1 with results and 0 without.
int ICC__finish_results(ICC_result* results, int count, ICC_end_flags flags, bounded_curve first,
                        bounded_curve second, box region, bool ends_apart_rule = true);

// The inputs of the curve/surface route.
struct ICC_via_ics_args {
    ICC_result* results;
    ICS_intersect_t* ics_code;     // receives the curve/surface code (may be null)
    bounded_curve first;           // the pieces intersected
    bounded_curve second;
    bounded_curve result_first;    // the pieces the results are judged on
    bounded_curve result_second;
    node* surface;                 // the caller's surface, or null
    node* chosen;                  // holds the in-surface curve
    int method;                    // 0: the first curve is the ICS curve; 1: the second
    box region;
    bool general_ics;
    bool use_pwl;
    bool no_coincidence;           // a coincidence answer is a failure
};
int icc_via_ics(const ICC_via_ics_args& args);
// Whether the in-surface intersection curve leaves the natural parameter
// box of the B-surface at either end.
bool curve_outside_range(const cvec* start, const cvec* end, node* surface);
// The hits (or none) as results on the two pieces; `found` counts the
// records already in the list when there are no hits. 0, 1 or 2.
int process_ics_results(ICC_result* results, const ICS_results* hits, bool ics_is_first, bounded_curve first,
                        bounded_curve second, node* surface, bool found, box region);
// The hit and its partner on the in-surface piece, refined to a common
// point when needed: false when the hit does not lie on the piece.
bool find_partner_cvec(cvec* hit_out, cvec* partner, bounded_curve ics_piece, bounded_curve in_surface,
                       const ICS_results* hit);
// Moves the estimates on the two pieces together (at most 10 iterations):
// true with a common point within `RES_linear`.
bool refine_common_point(cvec* out_a, cvec* out_b, const cvec* estimate_a, const cvec* estimate_b,
                         bounded_curve a_piece, bounded_curve b_piece);
// Whether a result already has its first point at the point (a warning).
bool duplicate_result(const ICC_result* results, vector point);
// Whether a touching hit lies at a terminator of either curve.
bool touching_at_terminator(const ICS_results* hit, const cvec* in_surface_point, bool at_piece_end);
// Folds results beyond a branch end of an intersection curve into the
// result at that end ("Fudging ICC results over branch").
void fudge_results_over_branch(ICC_result* results);

// The polyline pre-pass of the curve/surface route, then the direct route.
int pwl_analysis(ICC_result* results, bounded_curve first, bounded_curve second, node* surface, node* chosen,
                 bool bad, int method, box region, bool general_ics);
// Two SP-curves by their polylines alone: 0, 1, 2 or 4.
int pwl_analysis_sp(ICC_result* results, bounded_curve first, bounded_curve second, box region, bool general_ics);
// Whether the intersection curve's two surfaces (`a` the SP-curve's, `b` the
// other) come near tangency over [t0, t1] of it (a warning when they do).
bool inter_surfs_non_ortho(double t0, double t1, node* curve, node* a, node* b);

// Two SP-curves on one surface, in its parameter space: 0, 1, 2 or 4.
int ICC__sp_sp(ICC_result* results, bounded_curve first, bounded_curve second, node* surface, box region);
struct SOL_bspline_piece;
// Period data of a surface direction.
struct ICC_period {
    bool periodic;
    double period;
    interval range;
};
// The 2-D piece of the SP-curve between t0 and t1, brought towards the
// surface's natural parameter box: false on a failure (an unordered
// interval is a warning).
bool extract_clip_sp_curve(const cvec* start, const cvec* end, double t0, double t1, double scale,
                           const ICC_period* u, const ICC_period* v, SOL_bspline_piece* piece);
// An SP-curve against a silhouette-like curve: 0, 1 or 4.
int ICC__sp_sil(ICC_result* results, bounded_curve first, bounded_curve second, node* surface, box region);
// Whether an SP-curve and an intersection curve on one surface are better
// intersected as two SP-curves (a tolerance other than the session's).
bool needs_icc_with_sps(bounded_curve first, bounded_curve second, int method);
void icc_with_sps(int* code, ICC_result* results, ICS_intersect_t* ics_code, bounded_curve first,
                  bounded_curve second, box region);

// Two non-rational B-curves in the plane: 0, 1, 2 or 4.
int ICC__coplanar_b_curves(ICC_result* results, bounded_curve first, bounded_curve second, node* plane, box region);
// The overlap of two intervals with the angular precision as slack, or the
// null interval.
interval interval_overlap(interval a, interval b);
// Strip answers found twice across the seam of a closed periodic piece:
// of two whose intervals on the curve (`second`: the second curve) overlap,
// the shorter is unlinked (the earlier when they are as long).
void ICC__merge_seam_repeats(SOL_strip_result* head, bool second);
// A strip record of the piece for the strip solver: level 0, nothing
// cached, no shifts, the curve and the plane normal (the z axis for 2-D
// pieces).
struct SOL_strip;
SOL_strip ICC__strip_of(SOL_bspline_piece* piece, node* curve, vector normal);
