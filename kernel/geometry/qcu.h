// QCU: curve enquiries: the point records, evaluation and parameterisation
// of any curve, parameter spaces and the cached data of B-curves and
// trimmed curves.
//
// `QCU_cvec_at_parm` evaluates any curve at t through the evaluator of its
// kind and `QCU_parameterise_cvec` finds the parameter of a point on one.
// Other QCU headers: kernel/maths/qcu.h (the point of an intersection curve
// on one of its surfaces) and kernel/local_ops/qcu.h (least radius of
// curvature); kernel/README.md maps every prefix.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/base/err.h"
#include "kernel/maths/vec.h"
#include "kernel/maths/gds.h"
#include "kernel/geometry/qsu.h"



// A point on a curve: the curve node, the point and its parameter t. An
// empty record has a null curve; a null t is still to be found.
struct cvec {
    node* curve;
    vector pvec;
    double t;
};

// A cvec with a tolerance and the centre point that goes with it; its
// first three fields read as a cvec.
struct tol_cvec {
    node* curve;
    vector pvec;
    double t;
    double tol;
    vector cntr;
};

// A marched point of an intersection curve: its cvec and the (u, v) pair on
// the curve's first (index 0) and second (index 1) surface; a pair whose u
// is null is not known.
struct intersection_point {
    cvec point;
    double u[2];
    double v[2];
};

// The parameter space of a curve: the class of each end (0 periodic, 1
// bounded, 2 an ordinary limit of an intersection or silhouette curve, 3
// unbounded), the natural parameter interval (bounds null where the curve
// has no ends) and whether its parameterisation is in closed form.
struct QCU_p_space_class {
    int start;
    int end;
    interval range;
    bool closed_form;
};

// Callback of the segment-tree walks, called with a node of the tree (a
// leaf, or a null link, for `QCU_all_basic_segs_do`), its parameter range,
// the walk's two integers and the caller's data. Answers 0 (stop, answer
// 0), 1 (go on) or 2 (stop, answer 2).
using QCU_segment_fn = int (*)(node* segment, double t_low, double t_high, int a, int b, void* data);

// Callback of `QCU_all_bsegs_in_range_do`: the control points of a piece of
// a leaf, the order, the vertex dimension and the caller's data; answers as
// `QCU_segment_fn`.
using QCU_bseg_fn = int (*)(const double* control_points, int order, int dimension, void* data);

// ---------------------------------------------------------------------------
// Point records (qcu_cvec.cpp): the makers copy their arguments verbatim.
// ---------------------------------------------------------------------------

// Fills the record in place and returns it.
cvec* QCU_set_cvec(cvec* out, node* curve, vector pvec, double t);
tol_cvec* QCU_set_tol_cvec(tol_cvec* out, node* curve, vector pvec, double t, double tol, vector cntr);
svec* QCU_set_svec(svec* out, node* surface, vector pvec, double u, double v);

// A new record in work memory of the current temporary frame, freed with
// the frame (or by `DS_free`).
cvec* QCU_new_cvec(node* curve, vector pvec, double t);
svec* QCU_new_svec(node* surface, vector pvec, double u, double v);

// ---------------------------------------------------------------------------
// Evaluation (qcu_deparameterise.cpp)
// ---------------------------------------------------------------------------
// Statuses: 0, 1, 2 evaluated (the cvec filled with the curve, point and t
// as the kind left it); 3 a PE curve extrapolated beyond its range (filled
// for PE curves only); 4 not evaluated (cvec and array untouched). Entry k
// of the array (n + 1 entries) is the k-th derivative; entry 0 the point.

// Evaluates the curve at t; a null t is a mild interface report and 4; a
// B-curve without data is an exception, which unwinds.
int QCU_cvec_at_parm(cvec* out, vector* derivatives, int n, double t, node* curve);

// The same from one side of a join: hand 1 the piece beginning at t, 0 the
// piece ending there.
int QCU_handed_cvec_at_parm(cvec* out, vector* derivatives, int n, double t, node* curve, bool hand);

// ---------------------------------------------------------------------------
// Curve evaluators by kind
// ---------------------------------------------------------------------------
// Each writes the point into `point` and returns it, sets the status (0
// done; 1, 2 finer answers that count as done; 3 beyond a PE curve's range;
// 4 failure) and, with an array and n above 0, fills entries 1 to n.
// Kinds with a parameter out-argument write the parameter that belongs to
// the point. Silhouettes are evaluated in qcu_silhouette.cpp and qcu_silhouette_pipe.cpp.
vector* QCU_deparm_intersection(vector* point, int* status, vector* derivatives, double* parameter, int n,
                                double t, INTERSECTION_s* curve, svec* first, svec* second);
vector* QCU__deparm_silhouette(vector* point, int* status, vector* derivatives, double* parameter, int n,
                               double t, SILHOUETTE_s* curve);
vector* QCU__deparm_obs_sp_curve(vector* point, int* status, vector* derivatives, double* parameter, int n,
                                 double t, OBSOLETE_SP_CURVE_s* curve);
vector* QCU__deparm_pe(vector* point, int* status, vector* derivatives, int n, double t, bool internal,
                       PE_CURVE_s* curve);

// ---------------------------------------------------------------------------
// Parameterisation (qcu_parameterise.cpp)
// ---------------------------------------------------------------------------

// Finds t of the cvec's point when t is null; a null t afterwards means
// none was found. `flag` is passed to SP-curve relaxation.
void QCU_parameterise_cvec(cvec* c, int flag);

// The same with a start guess (null for none).
void QCU_parameterise_cvec_near(cvec* c, double guess);

// Computes t by the curve's kind: 0 found and stored, 1 not found.
int QCU__parameterise_cvec_by_type(cvec* c, double guess, int flag);

// Closed forms: 0; a circle point on the axis is a mild report and 1; an
// ellipse point off the ellipse is decided by coincidence.
int QCU__line_parameter(cvec* c);
int QCU__circle_parameter(cvec* c);
int QCU__ellipse_parameter(cvec* c);

// By relaxation onto the curve (from the guess when given), accepted when
// the relaxed point is the cvec's point: 0 found, 1 not. An offset curve is
// relaxed onto its base curve; a PE curve and a PARACURVE also match their
// end points; a silhouette is decided by coincidence alone; a B-curve that
// does not relax fires three lines through the point at the curve (a
// warning when one finds it, a mild report and null t when none does).
int QCU__offset_parameter(cvec* c, double guess);
int QCU__sp_curve_parameter(cvec* c, double guess, int flag);
int QCU__pe_parameter(cvec* c, double guess);
int QCU__paracurve_parameter(cvec* c, double guess);
int QCU__silhouette_parameter(cvec* c);
int QCU__b_curve_parameter(cvec* c, double guess);

// The parameter interval of the bounded piece of a curve between the two
// cvecs (completed in place), ordered by the curve's sense and widened for
// periodic and closed curves; null bounds when an end has no parameter.
interval QCU_parameterise_b_curve(cvec* start, cvec* end);

// The end classes, natural parameter interval and closed-form flag of the
// curve; an unknown node type is a mild report and leaves `out` untouched.
void QCU_classify_p_space(QCU_p_space_class* out, node* curve);

// The start (end) parameter of a trimmed curve on its basis, computed from
// the point when null, pulled into a periodic basis's period, and stored in
// the node when it differs.
double QCU_trimmed_curve_start_t(TRIMMED_CURVE_s* trimmed);
double QCU_trimmed_curve_end_t(TRIMMED_CURVE_s* trimmed);


// 1 when the parameter-line PE curve runs in u, 2 when in v.
int QCU_pe_parm_line_direction(PE_CURVE_s* curve);


// QCU: a new "TRIMMED_CURVE" over the curve's natural range (0 on success).
int QCU_trimmed_curve_of_curve(TRIMMED_CURVE_s** out, node* curve, int permanence);

// QCU: rebuilds the surface parameters of an intersection curve's chart
// hvecs from their points and copies the chart ends into its limits
// (qcu_parametrise_intersection.cpp).
void QCU_parametrise_intersection(INTERSECTION_s* curve);

// QCU: the surface parameters of an SP-curve at a parameter; false on
// failure.
bool QCU_sp_curve_uv_at_parm(SP_CURVE_s* curve, double t, double* u, double* v);

// ---------------------------------------------------------------- evaluators
// The per-kind evaluators that `QCU_cvec_at_parm` dispatches to. Each
// returns the point and, when `derivatives` is given, writes the point and
// n derivatives into it (n + 1 vectors); `status` gets 0 (all given), 1
// (point only), 2 (point and first derivative), 3 (t outside the range,
// point extrapolated) or 4 (failed: null point, array untouched).

// A LINE, CIRCLE or ELLIPSE at t (a conic's t already in [0, 2 pi)):
// status 0.
vector QCU__deparm_line(vector* derivatives, int n, double t, node* curve, int* status);
vector QCU__deparm_circle(vector* derivatives, int n, double t, node* curve, int* status);
vector QCU__deparm_ellipse(vector* derivatives, int n, double t, node* curve, int* status);

// A B_CURVE at t on the span `on_right` selects at a knot; a periodic curve
// wraps t into its period (written to `t_out`), an open one continues along
// its end tangent beyond either end (status 0). Status 4 when the NURBS
// data is missing or de Boor refuses t; a null t raises an exception.
vector QCU__deparm_nurb(vector* derivatives, int n, double t, node* curve, double* t_out, bool on_right,
                        int* status);

// Cartesian point and n derivatives from homogeneous rows (x, y, z, w) of
// the point and its n derivatives (rows of four doubles).
void QCU__rational_derivs(vector* out, const double* homogeneous, int n);

// The B-spline span [knot h, knot h + 1] holding t (knots of a spline of
// order `order` over [low, high], spans shorter than the angular precision
// times the range skipped; at a knot the span on the right when `on_right`,
// else on the left). Sets its first local knot h - order + 2 and first
// control point h - order + 1 and answers h; -1 when no span holds t.
int QCU__find_span(double t, int order, double low, double high, const double* knots, int knot_count,
                   bool on_right, int* first_knot, int* first_vertex);

// The start and end parameter of a B-curve's NURBS data: the distinct knots
// at which the multiplicity sum from the front (back) first exceeds the
// degree.
double QCU_b_curve_start(const NURBS_CURVE_s* nurbs);
double QCU_b_curve_end(const NURBS_CURVE_s* nurbs);

// True when the B-curve may take the polynomial fast path for n derivatives:
// degree at most 9, vertex dimension at most 4 and n at most 3.
bool QCU_b_curve_fast_eval_ok(B_CURVE_s* curve, int n);

// ---------------------------------------------------------------- circles
// The circle of a curve that is a circle or an arc of one (a CIRCLE, an
// ELLIPSE with equal radii, a rational B-curve or composite curve all of
// whose spans are arcs of one circle): 0 with its centre, unit axis
// (negated for sense '-') and radius; 1 otherwise with null results. A span
// that would reach past its vertex array is reported (warning) and gives 1.
int QCU_centre(vector* centre, vector* axis, double* radius, node* curve);

// A new `tol_cvec` in the current temporary frame holding the arguments as
// given (the caller frees it with `DS_free`).
tol_cvec* QCU_new_tol_cvec(node* curve, vector pvec, double parm, double tol, vector cntr);

// An OFFSET_CURVE at t: its base curve moved along the oriented unit normal
// of its surface by `offset`. Status 0 with the point (and, for n of 1, the
// first derivative), 1 with the point alone when more derivatives are asked
// or none can be had, 4 with the null point when the base curve or the
// surface fails or the chain of offsets is too deep.
vector QCU__deparm_offset(int* status, vector* derivatives, int n, double t, node* curve);

// ---------------------------------------------------------------- composite curves
// The leaf of a Bezier segment tree holding t over the root range
// [t_low, t_high] (a SUPER_SEGMENT sends t at or above its split to `last`),
// with t mapped to the leaf's own unit range in `local` and the leaf's range
// in `range`; null for a tree deeper than the kernel follows.
node* QCU_segment_at_parm(double* local, interval* range, double t_low, double t_high, node* tree, double t);

// Segment `segment` of a composite curve's Bezier form at local u (outside
// [0, 1] it extrapolates); status 0, or 4 for a damaged form.
vector QCU__deparm_cpc_segment(vector* derivatives, int n, const BEZIER_CURVE_s* bezier, int segment, double u,
                               int* status);

// A PARACURVE or CPC at t (`on_right` picks the segment at a join): status
// 0, 3 beyond the ends of an open composite (the end segment extrapolated),
// 4 for a damaged form. A null t raises an exception.
vector QCU__deparm_parametric(vector* derivatives, int n, double t, node* curve, double* t_out, bool on_right,
                              int* status);
vector QCU__deparm_bezier(vector* derivatives, int n, double t, node* curve, double* t_out, bool on_right,
                          int* status);
vector QCU__deparm_bspline(vector* derivatives, int n, double t, node* curve, double* t_out, int* status);

// A PCURVE's B-spline at t in knot units (derivatives unscaled): status 0,
// or 4 for a damaged form or a t outside its knot range.
vector QCU__deparm_pcurve_bspline(vector* derivatives, int n, double t, node* curve, bool on_right, int* status);

// ---------------------------------------------------------------- SP-curves
// An SP_CURVE at t: its B-curve's (u, v) through its surface, derivatives up
// to the second by the chain rule. With `pull` set a curve periodic by
// closure has t pulled into its interval (written to `t_out`). Status 0;
// 1 the point alone (more than two derivatives asked, or the B-curve or
// surface gave none); 4 the B-curve or surface failed.
vector QCU__deparm_sp_curve(vector* derivatives, int n, double t, node* curve, double* t_out, bool pull,
                            bool fast, int* status);

// As `QCU_cvec_at_parm` for an SP-curve (array set to null vectors first,
// the cvec filled for statuses 0 to 2); returns the status.
int QCU_sp_cvec_at_parm_fast(cvec* out, vector* derivatives, int n, double t, SP_CURVE_s* curve);

// True when the SP-curve may take the fast path for n derivatives: its
// B-curve passes `QCU_b_curve_fast_eval_ok` and its surface is simple at
// n derivatives in each direction (`QSU_is_simple_surface`).
bool QCU_sp_curve_fast_eval_ok(SP_CURVE_s* curve, int n);

// True when the SP-curve's ends meet so that it counts as periodic.
bool QCU_sp_curve_periodic_by_closure(SP_CURVE_s* curve);

// ---------------------------------------------------------------------------
// B-curve data (qcu_b_curve_data.cpp): accessors of the "NURBS_CURVE" of a
// B_CURVE (no argument checks; the array accessors for change log the data
// first) and the cached properties in its "CURVE_DATA".
// ---------------------------------------------------------------------------
int QCU_b_curve_degree(const B_CURVE_s* b);
int QCU_b_curve_n_vertices(const B_CURVE_s* b);
int QCU_b_curve_vertex_dim(const B_CURVE_s* b);
double* QCU_b_curve_vertices(B_CURVE_s* b);
const double* QCU_b_curve_vertex_array(const B_CURVE_s* b);
double QCU_b_curve_vertex(const B_CURVE_s* b, int k);
// Control point i as a point (divided by its weight when rational).
vector QCU_b_curve_control_point(const B_CURVE_s* b, int i);
int QCU_b_curve_n_knots(const B_CURVE_s* b);
int QCU_b_curve_knot_type(const B_CURVE_s* b);
int QCU_b_curve_knot_mult(const B_CURVE_s* b, int i);
double* QCU_b_curve_knots(B_CURVE_s* b);
const double* QCU_b_curve_knot_array(const B_CURVE_s* b);
double QCU_b_curve_knot(const B_CURVE_s* b, int i);
bool QCU_b_curve_is_closed(const B_CURVE_s* b);
bool QCU_b_curve_is_periodic(const B_CURVE_s* b);
bool QCU_b_curve_is_rational(const B_CURVE_s* b);
void QCU_b_curve_set_knot_type(B_CURVE_s* b, int code);
void QCU_b_curve_set_closed(B_CURVE_s* b, bool flag);
void QCU_b_curve_set_periodic(B_CURVE_s* b, bool flag);
// The stored knot type, or the classification of the knots (not stored)
// when it is 1 or `force` is set.
int QCU_b_curve_classify_knots(const B_CURVE_s* b, bool force);
// The distinct knots where the parameter range starts and ends, and their
// values.
int QCU_b_curve_start_knot_index(const B_CURVE_s* b);
int QCU_b_curve_end_knot_index(const B_CURVE_s* b);
double QCU_b_curve_start_parm(const B_CURVE_s* b);
double QCU_b_curve_end_parm(const B_CURVE_s* b);

// The "CURVE_DATA" of a B-curve, made on first use with the curve's
// permanence (under lock 26).
CURVE_DATA_s* QCU_b_curve_init_data(B_CURVE_s* b);
// A bound on |dC/dt| over the curve, computed once.
double QCU_b_curve_parameter_scale(B_CURVE_s* b);
// |C'| at distinct knot i from above (side 1) or below (side 0).
double QCU__b_curve_speed_at_knot(B_CURVE_s* b, int i, bool side);
// [start parameter, end parameter], computed once.
interval QCU_b_curve_interval(B_CURVE_s* b);
// Whether the start (end) is bounded, not periodic; the letter is cached.
bool QCU_b_curve_start_bounded(B_CURVE_s* b);
bool QCU_b_curve_end_bounded(B_CURVE_s* b);
// Builds the polynomial segment cache (freeing any held): true when built.
bool QCU_b_curve_make_poly_data(B_CURVE_s* b, int count, int derivatives);
// Frees the polynomial segment cache, if any (under lock 26).
void QCU_b_curve_free_poly_data(B_CURVE_s* b);
// Marks every segment of the cache unset; the cache, or null when none.
POLYNOMIAL_SEGMENTS_s* QCU_b_curve_reset_poly_data(B_CURVE_s* b);

// ---------------------------------------------------------------------------
// B-curve closure, join and shape tests (qcu_b_curve_checks.cpp). None
// unwinds on its own account; a test that cannot be made is a mild report
// (class 2) and a negative answer.
// ---------------------------------------------------------------------------

// Whether the curve's start and end points coincide within the session's
// linear precision (the calling thread's `RES_linear` is set to it for the
// test and put back on every way out). A failed evaluation is reported
// "QCU cvec at parm failure" and answers false.
bool QCU_check_b_curve_closed(B_CURVE_s* curve);
// Whether the curve's ends join with tangent continuity (tested on a
// clamped copy when the knots are not clamped); a test that cannot be made
// is reported and answers false.
bool QCU_check_b_curve_G1_join(B_CURVE_s* curve);
// Whether the data is a chain of Bezier pieces: knot type 5, or every
// interior distinct knot of multiplicity equal to the degree.
bool QCU_b_curve_is_piecewise_bezier(const NURBS_CURVE_s* nurbs);
// The shape of the control polygon within `RES_linear`: 0 straight (its
// direction, along the curve's sense, in `direction`), 1 planar (the unit
// normal of its plane), 2 neither, or every control point on the first
// (direction untouched). A node that is not a B-curve is reported
// " Unexpected curve type." and answers 2, direction untouched.
int QCU__b_curve_dimension(vector* direction, B_CURVE_s* curve);
// The same for a CPC or a PARACURVE (one segment of its CPC), from the
// Bezier vertices of the segments it covers: 0 straight (unit direction
// along the curve's sense), 1 planar (unit normal), 2 neither or every
// control point on the first, 3 another node or a damaged form (direction
// untouched but for 0 and 1).
int QCU_parametric_curve_plane(vector* direction, node* curve);
// The straight spans of the B-curve's piece between the two cvecs (their
// control points collinear within the angular precision), neighbours
// merged, as `count` intervals in work memory (null when none): 1, or 0
// when the curve is not a B-curve.
int QCU_b_curve_straight_intervals(int* count, interval** list, cvec* start, cvec* end);
// The straight spans and the inflection parameters of the piece of a
// non-rational cubic B-curve, each span extracted as a Bezier piece: 1, or
// 0 (both lists empty) for another curve or when a span cannot be
// examined. Lists are work memory of exactly their lengths.
int QCU_b_curve_inflections(int* straight_count, interval** straight_list, int* inflection_count, double** parms,
                            cvec* start, cvec* end);

// ===========================================================================
// Curve classification, intersection-curve charts and their point cache,
// terminators, tangents and curvature, mid cvecs and cvec order.
// ===========================================================================

// ---------------------------------------------------------------------------
// Bezier segment trees (qcu_segment_tree.cpp). Inner nodes are
// "SUPER_SEGMENT"s; anything else reached by a `first` or `last` link is a
// leaf. A walk goes at most `QCU_segment_tree_depth_limit` levels deep and
// raises an exception (class 8) beyond, so that no tree, however damaged,
// recurses without end.
// ---------------------------------------------------------------------------
inline constexpr int QCU_segment_tree_depth_limit = 64;

// The first three coordinates of a control point, divided by the fourth
// when the dimension is 4; returns `out`.
vector* QCU__bezier_vertex_point(vector* out, const double* control_point, int dimension);

// The first (last) control point of the tree's first (last) leaf; the null
// vector when that leaf is not a "BASIC_SEGMENT" holding order x dimension
// values.
vector* QCU_segment_tree_start_point(vector* out, node* tree, int dimension);
vector* QCU_segment_tree_end_point(vector* out, node* tree, int dimension, int order);

// Calls `fn` on every leaf (or null link) in parameter order; answers 0, 1
// or 2 as described at `QCU_segment_fn`. Another answer of `fn` is a mild
// report "Bad return by external function" and ends the walk with 0.
int QCU_all_basic_segs_do(node* tree, int a, int b, double t_low, double t_high, QCU_segment_fn fn, void* data);

// Calls `fn` on every node, parent before children; as above.
int QCU_all_segs_do(node* tree, int a, int b, double t_low, double t_high, QCU_segment_fn fn, void* data);

// Calls `fn` with the control points of the part of each leaf within
// [t0, t1] (work memory of the current frame); another answer than 0, 1
// or 2 is reported and the walk goes on.
int QCU_all_bsegs_in_range_do(node* tree, int order, int dimension, double t0, double t1, double t_low,
                              double t_high, QCU_bseg_fn fn, void* data);

// ---------------------------------------------------------------------------
// Classification, parameter space and scale (qcu_classify.cpp)
// ---------------------------------------------------------------------------
// Curve classes.
inline constexpr int QCU_periodic = 0;
inline constexpr int QCU_unbounded = 1;
inline constexpr int QCU_open = 2;
inline constexpr int QCU_closed = 3;
inline constexpr int QCU_unrecognised = 4;

// The curve class; 4 after a mild report for an unknown node type. A PE
// curve whose parameter properties cannot be made raises a severe error.
int QCU_classify_curve(node* curve);

// ---------------------------------------------------------------------------
// Convexity at one point of a curve shared by two faces (qcu_convexity.cpp)
// ---------------------------------------------------------------------------

inline constexpr int QCU_convex = 0;            // transverse, triple product > 0
inline constexpr int QCU_concave = 1;           // transverse, triple product <= 0
inline constexpr int QCU_smooth_convex = 2;     // tangent, normals agree, both convex or flat
inline constexpr int QCU_smooth_concave = 3;    // tangent, normals agree, both concave
inline constexpr int QCU_smooth_flat = 4;       // tangent, normals agree, both flat
inline constexpr int QCU_smooth_undecided = 5;  // tangent, normals agree, mixed
inline constexpr int QCU_knife_convex = 6;      // opposed normals, summed curvature below -u
inline constexpr int QCU_knife_concave = 7;     // opposed normals, summed curvature above u
inline constexpr int QCU_knife_flat = 8;        // opposed normals, both flat
inline constexpr int QCU_knife_undecided = 9;   // opposed normals, summed curvature within u of 0
inline constexpr int QCU_convexity_failed = 10;

// How the faces on the two surfaces meet at the point given by the svecs
// and the cvec of their shared curve (whose tangent fixes the direction);
// each normal is negated when its reversed flag is set. Mode 0: known
// tangent; 1: the triple product decides; otherwise the intersector
// classifies the point first (only when x is null). x: a tolerance on the
// triple product, or null for the curvature analysis. Answers a code
// above; warns (class 5) when the triple product looks tangent in mode 1.
int QCU_convexity(svec* svec1, bool reversed1, svec* svec2, bool reversed2, cvec* c, int mode, double x);

// Orders n curves leaving or entering a common point on a surface (`into`:
// whether curve k runs into the point; `tolerances` per curve, `tolerance`
// the point's, `check_point` whether it has one of its own): 0 with
// `order[k]` the curve k-th counterclockwise about the surface normal
// (`order[0]` = 0), 1 when no order is found, 2 when the curves leave a
// singular point in opposite directions. `ambiguous` may be null.
struct bounded_curve;
int QCU_curves_order(int* order, int n, const bounded_curve* curves, const bool* into, vector point, node* surface,
                     const double* tolerances, double tolerance, bool check_point, int* ambiguous);

// Model-space length per unit of parameter (a bound where it varies); the
// null double where it is not defined (an offset curve, silently).
double QCU_parameter_scale(node* curve);

// A representative point of the curve with its parameter; an unknown node
// type is a mild report and leaves `out` untouched.
void QCU_any_cvec(cvec* out, node* curve);

// A point of the bounded curve from `start` to `end` at least `clearance`
// (plus each radius) from every sphere and not within L / 8 of both ends;
// false with a null cvec when none was found.
bool QCU_cvec_away_from_ends(cvec* out, cvec* start, cvec* end, double clearance, const vector* centres,
                             const double* radii, double length, int count, bool start_clear, bool end_clear);

// Whether the bounded curve is too short to be a real curve under the
// given tolerances (null: half the session precision) and end centres
// (null: the end points). Runs with the thread's `RES_linear` changed for
// its test and put back on every exit.
bool QCU_short_curve(cvec* start, cvec* end, double start_tolerance, double mid_tolerance, double end_tolerance,
                     const vector* start_centre, const vector* end_centre, bool skip_centre_test);

// ---------------------------------------------------------------------------
// Intersection-curve charts (qcu_chart.cpp). The chart's `chart_count` is
// file data: the receive refuses a count below 1 or above the hvec array;
// the routines here still never index beyond the array.
// ---------------------------------------------------------------------------

// `chart_count` (`extended_chart_count`); a null chart raises an exception
// "given chart is null".
int QCU_chart_count(const CHART_s* chart);
int QCU_e_chart_count(const CHART_s* chart);
// 3 x `chart_count`.
int QCU__extended_chart_limit(const CHART_s* chart);

// The stored chordal error; with `recompute` the largest chord deviation
// of the marched hvecs is stored first when it exceeds the stored value by
// more than `RES_linear`.
double QCU_chart_chordal_error(CHART_s* chart, bool recompute);
// The largest chord deviation over the extended sequence (the stored error
// without extra hvecs).
double QCU_e_chart_chordal_error(CHART_s* chart);

// The curve parameter of chart hvec i, computing and storing the missing
// ones up to i from chord lengths and tangents.
double QCU_chart_index_to_parameter(int i, CHART_s* chart);

// The index of the chart interval holding t and t minus that hvec's
// parameter (a parameter within `RES_linear` of an hvec's belongs to it).
int QCU_chart_parameter_to_index(double* offset, double t, CHART_s* chart);
int QCU_e_chart_parameter_to_index(double* offset, double t, CHART_s* chart);

// Extended hvec k (marched or extra; `is_extra` set for an extra one).
hvec* QCU__e_chart_hvec(CHART_s* chart, int k, bool* is_extra);

// Adds hvecs to the curve's extended sequence: 0 all taken, 1 existing
// extra hvecs dropped, 2 new ones dropped too, 3 an input failed (chart
// unchanged). The inputs are completed in place.
int QCU_insert_hvecs(INTERSECTION_s* curve, hvec* hvecs, int count);

// The curve's parameter interval from its limits and chart (null without
// limits); wrap count -32764 (or below 1) for none.
void QCU_intersection_interval(interval* out, int wrap_count, INTERSECTION_s* curve);

// t carried `wrap_count` times round a closed ('H') chart.
double QCU_intersection_wrap_round(int wrap_count, double t, INTERSECTION_s* curve);

// Gives hvecs 0 to m - 1 parameters backwards from hvec m and resets the
// base parameter and scale.
void QCU_chart_parameterise_start(CHART_s* chart, int m);

// Clears the limit's cached parameters.
void QCU_reset_limit(LIMIT_s* limit);

// A temporary copy of the chart with its extra arrays; frees a chart with
// its extra arrays.
CHART_s* QCU_copy_chart(CHART_s* chart);
void QCU_delete_chart(CHART_s* chart);

// The first marched hvec whose point lies in the box (within `RES_linear`);
// false and an all-null hvec when none.
bool QCU_chart_hvec_in_box(hvec* out, CHART_s* chart, const box& b);

// ---------------------------------------------------------------------------
// Intersection-point cache (qcu_intersection_cache.cpp): ten points per
// curve, an ephemeral of class 65 on its chart. Recording happens only
// while the thread's `RES_linear` equals the session value.
// ---------------------------------------------------------------------------
inline constexpr int QCU_cache_ephemeral = 65;
inline constexpr int QCU_cache_size = 10;

struct QCU_cache_entry {
    double t;
    svec svec1;
    svec svec2;
    vector derivative;
    vector rel_start;
    int region;
    int key;
    int use_count;
};

struct QCU_intersection_cache {
    bool blocked;
    QCU_cache_entry entries[QCU_cache_size];
};

void QCU_block_cache(INTERSECTION_s* curve);
void QCU_unblock_cache(INTERSECTION_s* curve);
void QCU_delete_cache(INTERSECTION_s* curve);
// Blocks the curve's cache for the scope and unblocks it on every way out,
// an unwinding failure included. Whatever chart the curve holds at the end
// is the one unblocked (a chart installed inside the scope has no cache).
class QCU_cache_block {
public:
    explicit QCU_cache_block(INTERSECTION_s* curve) : curve_(curve) { QCU_block_cache(curve); }
    ~QCU_cache_block() { QCU_unblock_cache(curve_); }
    QCU_cache_block(const QCU_cache_block&) = delete;
    QCU_cache_block& operator=(const QCU_cache_block&) = delete;

private:
    INTERSECTION_s* curve_;
};
// Records a point (svecs on the curve's first and second surface).
void QCU_cache_intersection(INTERSECTION_s* curve, int region, int key, double t, const svec* svec1,
                            const svec* svec2, vector derivative, vector rel_start);
void QCU_increment_cache(INTERSECTION_s* curve, int k);
// Lookups: true with the nearest entry (by svec1 point, parameter, or
// relaxation start point); outputs may be null.
bool QCU_closest_cached_svecs(INTERSECTION_s* curve, vector point, int* k, double* t, svec* svec1, svec* svec2,
                              vector* derivative);
bool QCU_closest_parm_cached_svecs(INTERSECTION_s* curve, double t, int region, int key, int* k, double* t_out,
                                   svec* svec1, svec* svec2, vector* derivative);
bool QCU_closest_rel_cached_svecs(INTERSECTION_s* curve, vector point, vector* rel_start, int* k, double* t,
                                  svec* svec1, svec* svec2, vector* derivative);

// ---------------------------------------------------------------------------
// Terminators and branches of intersection curves (qcu_terminator.cpp)
// ---------------------------------------------------------------------------
inline constexpr int QCU_near_start = 0;
inline constexpr int QCU_near_end = 1;
inline constexpr int QCU_between = 2;

// 0 before the first chart hvec towards a 'T' start, 1 after the last
// towards a 'T' end, 2 otherwise.
int QCU_terminator_region(double t, INTERSECTION_s* curve);
// True when t is a chart point or an interval end, with its index.
bool QCU_parameter_at_chart_point(int* index, double t, INTERSECTION_s* curve);
// A parameter estimate for a point between two hvecs (which: 0 near the
// start terminator, 1 near the end one, 2 the chart chord at `index`), or
// the null double.
double QCU_intersection_parm_estimate(vector point, INTERSECTION_s* curve, int index, int which);
// The svecs of the curve at t on surface `k` (A) and on the other (B),
// between the hvecs that `index` and `which` choose (as for the parameter
// estimate); false when every relaxation failed. Accepted points are
// recorded in the curve's point cache.
bool QCU_svecs_from_parm(svec* a, svec* b, node* surface_a, node* surface_b, double t, INTERSECTION_s* curve,
                         int index, int which, int k);
// How far the curve strays from its surfaces near the terminator of
// `region` (0 or 1; any other region raises a severe error).
double QCU_branch_error(INTERSECTION_s* curve, int region);
// Whether the branch from h1 through h2 is a valid intersection branch of
// s1 and s2; the temporary curve built for the test goes to `out` (null
// when its march failed).
bool QCU_check_branch_valid(INTERSECTION_s** out, hvec h1, hvec h2, node* s1, node* s2);
// A temporary plane through the terminator of `end` (0 start, 1 end).
PLANE_s* QCU_make_term_plane(bool* used_tangent, int* surface_number, INTERSECTION_s* curve, int end);

// ---------------------------------------------------------------------------
// Tangent and curvature (qcu_tangent.cpp). Tangents point along the
// curve's direction of travel; the null vector when none can be given.
// ---------------------------------------------------------------------------

// 0 found, 1 undefined, 2 failure.
int QCU_tangent(vector* tangent, cvec* c);
// 0 both found, 1 tangent only, 2 tangent undefined, 3 failure.
int QCU__intersection_tangent(vector* curvature, vector* tangent, svec* pair, cvec* c, bool tangent_only,
                              double tolerance);
// The tangent forward (hand set) or backward along the curve; 0, 1, 2 as
// `QCU_tangent` (2 with a null tangent for kinds without a rule).
int QCU_handed_tangent(vector* tangent, cvec* c, bool hand);
// Evaluates the curve at t with n derivatives and its tangent (code 0
// found, 1 zero length, 2 failed); the result of the evaluation.
int QCU_cvec_and_tangent_at_parm(cvec* out, vector* derivatives, int* tangent_code, vector* tangent, int n,
                                 double t, node* curve);
// 0 found, 1 not found.
int QCU_curvature(vector* curvature, cvec* c);
// 0 both, 1 tangent only, 2 tangent undefined, 3 failure.
int QCU_curvature_and_tangent(vector* curvature, vector* tangent, cvec* c, svec* pair);
int QCU_handed_curv_and_tan(vector* curvature, vector* tangent, cvec* c, bool hand);
// 0 at a terminator, 2 between a terminator and its chart, 3 neither, 4
// on the curve without a parameter.
int QCU_classify_pvec_at_ends(vector point, node* curve);
// 1 full frame, 2 point and tangent only, 0 failure.
int QCU_curve_frame_at_parm(vector* point, vector* tangent, vector* normal, vector* binormal, node* curve,
                            double t, bool hand);
// The intersector's per-kind curve test (`ISS__curve_kind_test`) of the
// curve, `option` handed on unchanged; its answer.
bool QCU_curve_kind_test(node* curve, int option);

// ---------------------------------------------------------------------------
// Mid cvec and cvec order (qcu_mid_cvec.cpp)
// ---------------------------------------------------------------------------

// The middle of the bounded curve by mode (0 parametric, 1 and 2 moved to
// a nearby knot or chart point, 3 kept twice `RES_linear` from the ends);
// 4 failure, otherwise success.
int QCU_mid_cvec(cvec* out, cvec* start, cvec* end, int mode);
// 1 when M lies outside the bounded curve, 0 otherwise.
int QCU_cvec_outside_bcurve(cvec* m, cvec* start, cvec* end);
// The same for ends the caller holds read-only: the test works on copies,
// so that their parameters are found without writing to them.
inline int QCU_cvec_outside_bcurve(cvec* m, const cvec* start, const cvec* end)
{
    cvec s = *start, e = *end;
    return QCU_cvec_outside_bcurve(m, &s, &e);
}
// The order of the cvecs along their curve; 1 with a mild report for a
// null pointer, else 0.
int QCU_cvecs_order(int* order, cvec** cvecs, int count);
// The indices of the cvecs on the bounded curve in order along it; 1 with
// a mild report for a null pointer, else 0.
int QCU_cvecs_order_on_b_curve(int* out_count, int* order, cvec* start, cvec* end, cvec** cvecs, int count);

// ---------------------------------------------------------------------------
// Enquiries of SP-curves that the curve module's other files read here.
// ---------------------------------------------------------------------------
// SP-curve class (0, 2, 3), periodic flag and parameter scale.
int QCU_sp_curve_class(SP_CURVE_s* curve);
bool QCU_sp_curve_is_periodic(SP_CURVE_s* curve);
double QCU_sp_curve_parameter_scale(SP_CURVE_s* curve);
// Makes the parameter properties of a PE curve; true on success.
bool QCU_pe_param_props(PE_CURVE_s* curve);
// The larger distance of each hvec's point from the other's tangent line.
double QCU_hvec_chord_deviation(const hvec* a, const hvec* b);
// The parameter scale of a PARACURVE's Bezier segment, cached with it.
double QCU__paracurve_segment_scale(PARACURVE_s* curve);

// ===========================================================================
// SP-curve flags and enquiries, trimmed curves, regional boxes, boxes of
// bounded curves, discontinuities and derivative bounds.
// ===========================================================================

struct bounded_curve;

// ---------------------------------------------------------------- SP-curves (qcu_sp_curve.cpp)
// The SP-curve's `periodic` (0 unknown, 1 periodic, 2 not) and `class` (1
// closed and tangent-continuous, 3 open, 4 closed with a corner; any other
// value unknown) are worked out by evaluation on first use and cached.

// What `QCU_sp_curve_isoparameter` finds: the constant value, whether u
// (1) or v (0) is constant, which ends lie on singular points of the
// surface (0 start only, 1 end only, 2 both, 3 neither) and whether the
// curve with its sense runs towards increasing values of the other
// parameter.
struct QCU_sp_iso_info {
    double value;
    unsigned char constant_u;
    int singular_ends;
    unsigned char same_direction;
};

// Works out and stores `periodic` and `class` when either is unknown
// (logging the node first); a failed evaluation gives the open flags with a
// warning. Never fails.
void force_flags(SP_CURVE_s* curve);
bool QCU_sp_curve_is_periodic(SP_CURVE_s* curve);
// True when `class` is 1 or 4 (flags worked out first).
bool QCU_sp_curve_is_closed(SP_CURVE_s* curve);
// The curve class (0 periodic, 2 open, 3 closed) from the SP-curve's flags.
int QCU_sp_curve_class(SP_CURVE_s* curve);
// True when the curve is tangent-continuous at t; warnings and false when
// t lies outside a non-periodic curve or an evaluation fails.
bool QCU_sp_curve_g1_at_parm(SP_CURVE_s* curve, double t);
// True, with `out` filled, when the bounded SP-curve is an isoparameter
// line of `surface`.
bool QCU_sp_curve_isoparameter(QCU_sp_iso_info* out, node* surface, const cvec* start, const cvec* end);
// The natural parameter interval of the SP-curve's B-curve.
void QCU_sp_curve_interval(interval* out, SP_CURVE_s* curve);
// The largest tangent length over the chart, computed once and stored.
double QCU_sp_curve_parameter_scale(SP_CURVE_s* curve);
// The smallest radius of curvature over the chart (at most 1 / RES_linear),
// computed once and stored.
double QCU_sp_curve_scale(SP_CURVE_s* curve);
// A copy of the SP-curve's B-curve with its vertex dimension raised.
B_CURVE_s* QCU_sp_curve_3d_b_curve(SP_CURVE_s* curve);
// Which end steps of the chart are tiny: 0 both, 1 first, 2 last, 3 neither.
int QCU_sp_curve_short_end_steps(SP_CURVE_s* curve);
// The (u, v) box of the bounded SP-curve, shifted into the surface's base
// period when `shift` is set: true on success.
bool QCU_sp_curve_uv_box(interval* u, interval* v, const cvec* start, const cvec* end, bool shift);
// The overall and per-piece (u, v) boxes of the bounded SP-curve, split at
// the seam of a periodic SP-curve: true on success (outputs null otherwise).
bool uv_box(interval* u, interval* v, interval* u1, interval* v1, interval* u2, interval* v2, const cvec* start,
            const cvec* end);
// 0 a straight Bezier curve (out: its direction), 1 planar (out: the
// normal), 2 neither or the control points could not be visited.
int QCU_bezier_curve_plane(vector* out, node* curve);
// Whether two derivatives make a tangent-continuous join within e.
bool QCU__tangents_g1(vector d1, vector d2, double e);

// ---------------------------------------------------------------- trimmed curves (qcu_trimmed_curve.cpp)
// A trimmed curve's stored ends are computed when missing and stored back
// (the node logged before its first change since a mark).

// The start (end) point; null, with a warning, when it cannot be evaluated.
vector QCU_trimmed_curve_start(vector* out, TRIMMED_CURVE_s* trimmed);
vector QCU_trimmed_curve_end(vector* out, TRIMMED_CURVE_s* trimmed);
// The two ends as cvecs on the basis curve and the bounded curve of them.
bounded_curve QCU_trimmed_curve_bcurve(cvec* start, cvec* end, TRIMMED_CURVE_s* trimmed);
// A new trimmed curve of the cvecs' curve between them (permanence 2 makes
// a temporary basis permanent first); 0 on success.
int QCU_make_trimmed_curve(TRIMMED_CURVE_s** out, const cvec* start, const cvec* end, int permanence);

// ---------------------------------------------------------------- regional enquiries (qcu_regional_enquiries.cpp)

// Keeps the B-curve piece extracted for the last interval so that repeated
// enquiries about one interval extract it once. Its owner frees the piece
// with `QCU_free_region`.
struct QCU_region {
    interval range;
    NURBS_CURVE_s* piece;
    int spare[2];
};

// `nabx`, a box in an axis frame of its own, is the record of
// kernel/maths/vec.h.

void QCU_init_region(QCU_region* region);
void QCU_free_region(QCU_region* region);
// A new initialised record in work memory, and its release with its piece.
QCU_region* QCU_new_region();
void QCU_delete_region(QCU_region* region);

// Frees the piece of a region on every exit of a scope.
class QCU_region_scope {
public:
    explicit QCU_region_scope(QCU_region* region) : region_(region) {}
    ~QCU_region_scope() { QCU_free_region(region_); }
    QCU_region_scope(const QCU_region_scope&) = delete;
    QCU_region_scope& operator=(const QCU_region_scope&) = delete;

private:
    QCU_region* region_;
};

// The box of the curve over [t0, t1] (null t0: the whole curve): 0 done, 2
// failed (box null at first). A TRIMMED_CURVE is boxed by its basis. For
// B-curves the knot flag boxes the control points of the knot spans and a
// clear flag extracts the piece (kept in `region`, or a local one).
int QCU_reg_box(box* out, node* curve, double t0, double t1, bool knot_flag, QCU_region* region);
// The non-aligned box of the curve over [t0, t1]: 0 done, 2 failed.
int QCU_reg_non_aligned_box(nabx* out, node* curve, double t0, double t1);
// Normalises the interval against the B-curve's knot range (null: the whole
// range): per end class -1 before, 0 inside, 1 beyond; 1 when both are 0.
char QCU__normalise_b_curve_interval(int* start_class, int* end_class, interval* range, const NURBS_CURVE_s* nurbs);
// The range of sin t and of cos t for t between a and b.
interval QCU__sine_interval(interval* out, double a, double b);
interval QCU__cosine_interval(interval* out, double a, double b);

// ---------------------------------------------------------------- boxes of bounded curves (qcu_box_property.cpp)

// The model box of the bounded curve from start to end (the quick flag
// accepts a looser box sooner): 0 done, 1 failed.
int QCU_box(box* out, cvec* start, cvec* end, bool quick);
// `out` low ends lowered and high ends raised to hold `other`.
void QCU__unite_box(box* out, box other);

// ---------------------------------------------------------------- discontinuities (qcu_discontinuity.cpp)

// One discontinuity: kind 0 geometric, 1 parametric; order 1 tangent or
// first derivative, 2 curvature or second derivative. Work memory.
struct QCU_discontinuity {
    QCU_discontinuity* next;
    double parameter;
    int kind;
    int order;
};

// A caller-owned counted list; in first-only mode the caller sets `head`
// to a record of its own, which receives the first discontinuity.
struct QCU_discontinuity_list {
    QCU_discontinuity* head;
    int count;
};

// Lists the discontinuities of the curve in [t0, t1] (mode 0 geometric, 1
// parametric; order 1 or 2): 0 done, 2 not available or failed.
int QCU_reg_discontinuities(QCU_discontinuity_list* list, node* curve, int mode, int order, double t0, double t1,
                            bool first_only);
// Frees the list's `count` records (the caller's own record is not in it
// outside first-only mode; in first-only mode the list is not freed).
void QCU_free_discontinuities(QCU_discontinuity_list* list);
// True when t lies in [low, high] within the angular precision (a null
// bound is open), after reduction by whole periods when `period` is not 0.
bool QCU__parm_in_range(double t, double low, double high, double period);
// The first and last distinct knots in [low, high] within the angular
// precision (NULL_INT when none): true when some knot lies there.
bool get_relevant_knots(int* first, int* last, int count, const double* knots, double low, double high);

// ---------------------------------------------------------------- derivative bounds (qcu_derivative_bound.cpp)

// An interval holding |C'| and a cone holding C' / |C'| over [t0, t1]
// (null t0: the whole curve); either output may be null: 0 done, 2 failed.
int QCU_reg_derivative_bound(interval* magnitude, direction_cone* cone, node* curve, int order, double t0, double t1,
                             bool knot_flag, QCU_region* region);
// The cone alone (no whole-curve cache for B-curves).
int QCU_reg_tangent_cone(direction_cone* cone, node* curve, int order, double t0, double t1, bool knot_flag,
                         QCU_region* region);
// Widens the cone to hold the unit vector v.
void QCU__widen_cone(direction_cone* cone, vector v, double tolerance);
// a becomes a cone holding both a and b.
void QCU__unite_cones(direction_cone* a, const direction_cone& b);

// ---------------------------------------------------------------- services of other curve enquiries
// The union of the boxes of all basic segments of the PARACURVE's Bezier
// segment, and that segment's parameter scale (the bound on the length of
// its first derivative, cached with the segment); null when the CPC has no
// such segment (qcu_paracurve_segment.cpp). A CPC without its Bezier form
// gets it first.
void QCU__paracurve_segment_box(box* out, PARACURVE_s* curve);
double QCU__paracurve_segment_scale(PARACURVE_s* curve);

// ---------------------------------------------------------------------------
// Charts, terminators and the point cache of intersection curves
// ---------------------------------------------------------------------------
struct svec;

// The curve's CHART, marched on first use; null when none can be made.
CHART_s* QCU_ensure_chart(INTERSECTION_s* curve);
// The same for callers that cannot go on without it: a chart that cannot
// be made raises the severe "Failed to calculate chart" (class 1, unwinds).
CHART_s* QCU_required_chart(INTERSECTION_s* curve);
// The curve parameter of chart hvec `index`, worked out on first use.
double QCU_chart_index_to_parameter(int index, CHART_s* chart);

// The index of the chart hvec at or before t: true when t lies within a
// tenth of `RES_linear` of its parameter, or of an end of the curve's
// interval (the index then one step outwards); as
// `QCU_parameter_at_chart_point` (qcu_terminator.cpp).
bool QCU_chart_index_at_parm(int* index, double t, INTERSECTION_s* curve);
// 0 in the start terminator region, 1 in the end one, 2 within the chart.
int QCU_terminator_region(double t, INTERSECTION_s* curve);
// The two svecs at t by relaxation from the chart around `index`, in
// `region` (2 the chart; 0, 1 a terminator region with surface b and the
// terminator plane): true on success.
bool QCU_svecs_from_parm(svec* a, svec* b, node* surface_a, node* surface_b, double t, INTERSECTION_s* curve,
                         int index, int region, int surface_index);
void QCU_increment_cache(INTERSECTION_s* curve, int index);

// ---------------------------------------------------------------------------
// Evaluation of intersection curves (qcu_intersection.cpp)
// ---------------------------------------------------------------------------
struct hvec;

// The larger of the distances of each hvec's point from the line through
// the other along its tangent.
double QCU_hvec_chord_deviation(const hvec* a, const hvec* b);

// ---------------------------------------------------------------------------
// Curve enquiries the point tests, bounded curves and curve checks call.
// ---------------------------------------------------------------------------



// Some valid point of the curve with its parameter.
void QCU_any_cvec(cvec* out, node* curve);

// The curve parameter of chart hvec `index`.
double QCU_chart_index_to_parameter(int index, CHART_s* chart);


// Steps the use count of entry `index` of the curve's point cache.
void QCU_increment_cache(INTERSECTION_s* curve, int index);



struct ICC_parm_line;

// ---------------------------------------------------------------------------
// Points against bounded curves (qcu_cvec_order.cpp)
// ---------------------------------------------------------------------------


// QCU: the curve's global parameter scale (model length per unit parameter);
// null where it is not defined.
double QCU_parameter_scale(node* curve);

// ===========================================================================
// Extreme points of a bounded curve along a direction (qcu_extreme.cpp)
// ===========================================================================

struct MAR_controls;
struct MAR_step;

// The cvecs of the piece start..end where the point's projection on the
// direction (x, y, z) is greatest: the highest ones (mode false) or every
// local maximum met (true), at most ten, in an array in work memory with
// their count. 0 listed; 1 the piece is level along the direction; 2 no
// extreme inside the piece; 3 the search failed.
int QCU_extreme_cvec(cvec*** list, int* length, cvec* start, cvec* end, double x, double y, double z,
                     bool all_maxima);
// The marched search (any curve) and the search over the Bezier segments
// of a PE curve's approximation; results as above.
int QCU__extreme_by_march(cvec*** list, int* length, cvec* start, cvec* end, vector direction, bool all_maxima);
int QCU__extreme_by_segments(cvec*** list, int* length, cvec* start, cvec* end, vector direction);
// The march callback of the search (1 go on, 2 halve the step, 0 stop),
// the recording of a candidate (0 when the list is full) and the slope of
// the curve along the direction at t (null when it cannot be evaluated).
int QCU__extreme_march_step(MAR_controls* controls, MAR_step** ring, void* search);
int QCU__extreme_record(void* search, const cvec* candidate);
double QCU__extreme_slope(node* curve, vector direction, double t);
// The march's step record for the piece; false when it marches without.
bool QCU__extreme_step_limit(MAR_controls* control, cvec* start, cvec* end);

// ---------------------------------------------------------------- degeneracies (qcu_regional_enquiries.cpp)

// One place where a curve stops moving: a stretch over which it stays at one
// point, or a single parameter (low = high) where its first derivative
// vanishes; kind 2. Work memory.
struct QCU_degeneracy {
    QCU_degeneracy* next;
    interval range;
    int kind;
};

// A caller-owned counted list of degeneracy records.
struct QCU_degeneracy_list {
    QCU_degeneracy* head;
    int count;
};

// The degeneracies of the curve in [t0, t1] (only B-curves have any; the
// procedural kinds answer 2); the flag is passed on unread, `region` (or
// null) caches the extracted B-curve piece: 0 done, 2 not available or
// failed. The list is emptied first.
int QCU_reg_degeneracies(QCU_degeneracy_list* list, node* curve, double t0, double t1, char flag, QCU_region* region);

// Frees every record of the list that is a valid block.
void QCU_free_degeneracies(QCU_degeneracy_list* list);

// True when t lies below every record's low end or above its high end by
// more than the angular precision.
bool QCU__parm_outside_degeneracies(double t, const QCU_degeneracy_list* list);

// Self-intersections of the curve over [t0, t1]: no curve kind can answer
// yet, so `answer` is set to 0 (none found) and the result is 2 (not
// available); a kind that is not a curve is also reported (mild internal).
int QCU_reg_self_intersections(char* answer, node* curve, double t0, double t1);

// ---------------------------------------------------------------------------
// Chart ends of SP-curves (qcu_sp_curve.cpp)
// ---------------------------------------------------------------------------

// Builds the SP-curve's chart when it has none; 3 for a chart of fewer than
// 4 points, else bit value 2 when the chart's first interval is not below
// 0.001 x |t_first - t_last| and bit value 1 when its last interval is not.
int QCU_sp_chart_ends(SP_CURVE_s* curve);


// ---------------------------------------------------------------------------
// Boxes of curve pieces in axes of their own (qcu_nabx_curves.cpp)
// ---------------------------------------------------------------------------
// Every builder clears the nabx first and answers 0 (made) or 2 (failed);
// the nabx holds half side lengths along its axes.

// A frame fitted to the piece [t0, t1]: X along the chord (or to the middle
// point when the ends meet), Y normal to X and the start tangent, Z = Y x X.
// 0 found; 2 (axes null, a mild report) when the curve cannot be evaluated.
int QCU__create_nabx_curve_axis(vector* first, vector* second, vector* third, node* curve, double t0, double t1);
// A line piece: kind 1 along `direction` about the middle point (kind 0 for
// an empty interval).
int QCU__reg_nabx_line(nabx* out, node* curve, double t0, double t1);
// A circle or ellipse piece in its plane (kind 2): the whole conic about
// its centre, an arc in the frame of its bisector (circle) or chord
// (ellipse); an interval running backwards wraps over the seam; 2 when an
// end cannot be pulled into the period or a point cannot be evaluated.
int QCU__reg_nabx_circle(nabx* out, node* curve, double t0, double t1);
int QCU__reg_nabx_ellipse(nabx* out, node* curve, double t0, double t1);
// An intersection-curve piece in the frame (a, b, c), from the control
// polygons of cubic Hermite pieces between its marched points; 2 when an
// end cannot be evaluated (mild report) or the march fails.
int QCU__reg_nabx_intersection(nabx* out, node* curve, double t0, double t1, vector a, vector b, vector c);
// The B-curve piece over `range` (t0 <= t1 in parameter order; on a
// periodic curve a piece may wrap over the seam, t1 below t0) in the three
// unit axes, from the Bezier control polygons of the halves of its knot
// spans. 2 when the piece leaves an open curve's range or runs backwards on
// it, an end cannot be pulled into the period, or a span cannot be
// converted; the caller then boxes the piece some other way.
int QCU_reg_nabx_bcurve(nabx* out, node* curve, interval range, vector axis1, vector axis2, vector axis3);


// ---------------------------------------------------------------------------
// Surface parameters of intersection hvecs (qcu_parametrise_intersection.cpp,
// qcu_chart.cpp, qcu_terminator.cpp)
// ---------------------------------------------------------------------------

// True for a surface whose (u, v) an hvec carries: PARASURF, SWEPT_SURF,
// SPUN_SURF, CPS, PE_SURF, B_SURFACE, and an OFFSET_SURF of one of these but
// a PE_SURF. An hvec lacks parameters when such a surface's u is null.
bool QCU_hvec_surface_is_parametric(const node* surface);

// An SP- or PE-curve piece in the frame (a, b, c), from its ends and its
// extreme points along the six frame directions; an SP-curve whose
// extremes cannot be found is boxed by marched points, 5 per cent wider.
// 2 when an end cannot be evaluated (mild report) or no box is found.
int QCU__reg_nabx_sp_curve(nabx* out, node* curve, double t0, double t1, vector a, vector b, vector c);
int QCU__reg_nabx_pe_curve(nabx* out, node* curve, double t0, double t1, vector a, vector b, vector c);

// ---------------------------------------------------------------------------
// PE curves (qcu_deparm_pe.cpp, qcu_pe_props.cpp) and the SP-curve fast
// surface point (qcu_deparm_sp.cpp)
// ---------------------------------------------------------------------------
// `QCU__deparm_pe` (declared with the evaluators by kind) is built: with
// `internal` clear t is the kernel parameter over [0, 1], mapped onto the
// evaluator's interval; set, t is already in it. Statuses 0 to 4, status 3
// beyond the interval along the end tangent. `QCU_pe_param_props` is
// built: true when the properties are known; false, with `props` left
// null, when the frustrum fails; a test evaluation that fails raises
// "PE curve evaluator failed in properties function." (severe), also with
// `props` left null.

// The natural interval of an internal PE curve's evaluator: the running
// surface interval of a parameter line (type 1), the knot range of a
// PCURVE (type 5), [0, 1] for every other curve and for damaged data.
void QCU__pe_internal_interval(interval* out, PE_CURVE_s* curve);

// The point (and n derivatives in each direction as a triangular matrix,
// at most 2) of a B-surface at (u, v) from a polynomial patch already
// cached on it; false, with nothing evaluated, when the surface is not a
// B-surface of degrees up to 9 with a cached patch for the spans and
// sides of (u, v) holding n derivatives, or the evaluation fails.
bool QCU__sp_fast_surface_point(vector* derivatives, node* surface, double u, double v, int n);

// ----------------------------------------------------------------------
// Silhouette curves of spun and pipe-like surfaces; splitting along a direction.
// ----------------------------------------------------------------------

// A SILHOUETTE is evaluated by the kind of its surface: a SPUN_SURF in
// closed form along the profile parameter, any other surface as a pipe (a
// circle swept along a spine) along the spine parameter. At most the point
// and the first derivative; statuses 0, 1 (more derivatives asked, point
// only), 3 (outside the limits' range, no point), 4 (failure, no point).
vector* QCU__deparm_spun_silhouette(vector* point, int* status, vector* derivatives, double* parameter, int n,
                                    double t, SILHOUETTE_s* curve);
vector* QCU__deparm_pipe_silhouette(vector* point, int* status, vector* derivatives, double* parameter, int n,
                                    double t, SILHOUETTE_s* curve);

// The spine of a pipe-like silhouette at t: point, first and (k = 2) second
// derivative, the pipe radius and the spine parameter used (a torus's
// angle brought into [0, 2 pi)). `status` is that of the spine evaluation:
// 0 done, 4 failure (a surface without a spine or radius included).
struct QCU_silhouette_spine {
    vector point;
    vector first;
    vector second;
    double radius;
    double parameter;
};
void QCU__silhouette_spine_data(QCU_silhouette_spine* out, int* status, int k, double t, SILHOUETTE_s* curve);

// Kinds of the pieces `QCU_split_along_direction` makes.
inline constexpr int QCU_split_ordinary = 1;  // an ordinary end
inline constexpr int QCU_split_curve_end = 2; // an end at a closed or degenerate end of the curve
inline constexpr int QCU_split_parallel = 4;  // the tangent is parallel to the direction

// One cut of the split list, in march order: the parameter where the piece
// starts, its kind and the next cut (temporary memory, `DS_free` each).
struct QCU_split_piece {
    double t;
    int kind;
    QCU_split_piece* next;
};

// Called at every march point (and at every cut found between two) with
// the point and whether it is the march's first.
using QCU_split_point_fn = void (*)(const cvec* point, bool first, void* data);

// Marches the bounded piece from `start` to `end` (or the whole curve when
// `start` is null) and cuts it where the tangent turns parallel to
// `direction`, the tangent scaled by `r` against `RES_linear`. `level` is
// set when the whole piece runs along the direction (no list), `closed`
// when the list starts and ends at one cut of a closed curve. `x` not zero
// sets the march step from the tangent's turn away from the direction.
QCU_split_piece* QCU_split_along_direction(unsigned char* level, unsigned char* closed, node* curve, double r,
                                           vector direction, QCU_split_point_fn callback, void* data,
                                           const cvec* start, const cvec* end, double x);

// Which component changed sign between (a, b) and (c, d), each judged
// positive, negative or zero against `RES_linear`: 0 the first, 1 the
// second, 2 no split.
int QCU__split_sign_change(double a, double b, double c, double d);

// ----------------------------------------------------------------------
// Debug printers of the curve enquiries.
// ----------------------------------------------------------------------

// Registers the escape "QCU_fire" (qcu_printers.cpp): the result of firing
// a ray at a curve, "QCU_fire[n]" for another value.
void QCU_register_printers();

// ---------------------------------------------------------------------------
// Distance to analytic curves (qcu_analytic_distance.cpp)
// ---------------------------------------------------------------------------

// The points of a line, circle or ellipse where the distance from the point
// is stationary: minima and maxima (up to two each, new cvecs in temporary
// memory) for the arrays given; a count is written only with its array.
// 0 found; 1 every point of the curve is equally far (the counts asked for
// 0); 2 a search failed (the cvecs made are freed, counts 0), or the curve
// is of another kind ("*** Curve not analytic ***", a mild interface
// error).
int QCU_analytic_distance(int* n_minima, int* n_maxima, cvec** minima, cvec** maxima, vector point, node* curve);
