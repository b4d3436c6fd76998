// CNS (construction): bounded curves, spun-surface queries and the
// construction services the geometry transformers call.
//
// Other CNS headers: kernel/geometry/cns.h (the cached subdivision trees of
// curves and surfaces) and kernel/local_ops/cns.h (draft surfaces and folds
// of offset surfaces); kernel/README.md maps every prefix.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/geometry/qcu.h"
#include "kernel/base/err.h"

// A piece of a curve: pointers to the cvecs at which it starts and ends,
// `start` preceding `end` along the curve's sense. The record owns nothing:
// the cvecs belong to whoever made it and must outlive every copy; either
// pointer may be null. A closed curve bounded whole has two distinct cvecs
// with equal contents.
struct bounded_curve {
    const cvec* start;
    const cvec* end;
};

// The tolerant form: pointers to the end tol_cvecs and the tolerance that
// holds along the interior of the piece. The records are writable: the
// approximate coincidence tests write their defaults into them.
struct tol_bounded_curve {
    tol_cvec* start;
    tol_cvec* end;
    double mid_tol;
};

// The bounded curve {start, end}; nothing is validated or copied.
bounded_curve CNS_bcurve_of_cvecs(const cvec* start, const cvec* end);

// Whether the spun surface's `x_axis` is set (not null).
inline bool CNS_spun_has_x_axis(const SPUN_SURF_s* surface) { return !vector_is_null(surface->x_axis); }


// ---------------------------------------------------------------------------
// Vertex fitting (cns_vertex.cpp)
// ---------------------------------------------------------------------------
// Moves a vertex to the mean of the ends of the trimmed curves of its fins
// and edges, with a tolerance (`MOD_set_vertex_tol`) covering them: their
// largest distance from the mean plus 2 x the session precision, at least
// the largest edge tolerance at it; cleared when below the session
// precision. With `keep_old` the old point stays when its tolerance already
// covers every end, and a new tolerance also covers the old point. 0 fitted
// or kept; 1 a vertex without edges (an isolated vertex in a loop takes its
// face's tolerance); 2 no curve end found, unless the vertex has a point
// and no tolerance (0).
int fit_vertex(VERTEX_s* vertex, bool keep_old);
// `fit_vertex` without keeping the old point.
int CNS_fit_vertex(VERTEX_s* vertex);
// `fit_vertex` keeping the old point when it still fits.
int CNS_fit_vertex_keep_old(VERTEX_s* vertex);

// ---------------------------------------------------------------------------
// B-curve and B-surface makers and their checks (cns_b_curve.cpp,
// cns_b_surface.cpp). Every flag is read as true when non-zero; permanence
// 2 makes permanent nodes, 3 temporary ones. A maker stores the node it made
// in `*out` and hands it back whatever the checks answer; only counts or
// multiplicities outside 1 to 32767 (degrees outside 0 to 32767), which the
// 16-bit fields cannot hold, make no node: a mild report (class 2), `*out`
// null and the unspecified error.
// ---------------------------------------------------------------------------

// Results of the B-curve makers: made with every requested check passed; a
// degenerate parameter range (nothing classified or checked); periodic but
// open; periodic with an end join that is not tangent continuous; an
// unspecified error.
enum CNS_b_curve_result_t : int {
    CNS_b_curve_made = 0,
    CNS_b_curve_degenerate_range = 1,
    CNS_b_curve_periodic_open = 2,
    CNS_b_curve_not_g1 = 3,
    CNS_b_curve_error = 4,
};

// Results of the B-surface makers: the degenerate parameter ranges, the
// periodic directions that are open, those whose seam is not tangent
// continuous, and an unspecified error (a closure or seam test answered
// outside its set).
enum CNS_b_surface_result_t : int {
    CNS_b_surface_made = 0,
    CNS_b_surface_u_degenerate = 1,
    CNS_b_surface_v_degenerate = 2,
    CNS_b_surface_both_degenerate = 3,
    CNS_b_surface_u_open = 4,
    CNS_b_surface_v_open = 5,
    CNS_b_surface_both_open = 6,
    CNS_b_surface_u_not_g1 = 7,
    CNS_b_surface_v_not_g1 = 8,
    CNS_b_surface_both_not_g1 = 9,
    CNS_b_surface_error = 10,
};

// Makes a "B_CURVE" in `permanence` from NURBS data given by parts: the
// vertices (n_vertices x vertex_dim doubles), the n_knots distinct knots
// and their multiplicities, the periodic, closed and rational flags and
// `curve_form` stored as given (knot type 1), then runs the checks the
// flags ask for (`perform_curve_checks`). The knot type and the form flag
// are accepted and not used.
CNS_b_curve_result_t CNS_b_curve(B_CURVE_s** out, int degree, int n_vertices, const double* vertices, int n_knots,
                                 const double* knots, const int* multiplicities, bool classify_knots, int knot_type,
                                 bool check_periodic_closed, bool check_periodic_g1, bool periodic,
                                 bool classify_closure, bool closed, bool rational, int vertex_dim,
                                 bool classify_form, int curve_form, int permanence);

// Wraps the NURBS data (taken over, not copied) into a new B-curve of the
// data's class in `*out`, then runs the checks the flags ask for.
CNS_b_curve_result_t CNS_b_curve_from_nurbs(B_CURVE_s** out, NURBS_CURVE_s* nurbs, bool classify_knots,
                                            bool check_periodic_closed, bool check_periodic_g1,
                                            bool classify_closure, bool classify_form);
// The checks of a made B-curve, in this order, the first failure ending
// them: a parameter range no longer than the angular precision (1); the
// knots classified into `knot_type`; `closed` worked out from the geometry;
// periodic but not closed (2); periodic without a G1 join (3). The form
// flag is accepted and not used.
CNS_b_curve_result_t perform_curve_checks(B_CURVE_s* curve, bool classify_knots, bool check_periodic_closed,
                                          bool check_periodic_g1, bool classify_closure, bool classify_form);

// Makes a "B_SURFACE" of `sense` in `permanence` from NURBS data given by
// parts in u and v (vertices n_u_vertices x n_v_vertices x vertex_dim
// doubles, u running slowest), knot types and surface form 1, then runs
// `perform_checks`. The knot types, surface form and convexity given are
// accepted and not stored.
CNS_b_surface_result_t CNS_b_surface(B_SURFACE_s** out, int u_degree, int v_degree, int n_u_vertices,
                                     int n_v_vertices, const double* vertices, int n_u_knots, int n_v_knots,
                                     const double* u_knots, const double* v_knots, const int* u_multiplicities,
                                     const int* v_multiplicities, bool classify_knots, int u_knot_type,
                                     int v_knot_type, bool check_periodic_closed, bool check_periodic_g1,
                                     bool u_periodic, bool v_periodic, bool classify_closure, bool u_closed,
                                     bool v_closed, bool rational, int vertex_dim, bool classify_form,
                                     int surface_form, bool classify_convexity, int convexity, char sense,
                                     int permanence);
// Wraps the NURBS data (taken over) into a new B-surface of the data's
// class in `*out`, then runs `perform_checks`.
CNS_b_surface_result_t CNS_b_surface_from_nurbs(B_SURFACE_s** out, NURBS_SURF_s* nurbs, bool classify_knots,
                                                bool check_periodic_closed, bool check_periodic_g1,
                                                bool classify_closure, bool classify_form, bool classify_convexity);
// The checks of a made B-surface, in this order: degenerate ranges (1, 2,
// 3); the knot types classified; `u_closed` and `v_closed` from
// `QSU_check_closure` (an answer outside its set is a mild report "invalid
// return from closure check" and 10); periodic directions that are open (4,
// 5, 6); periodic seams that are not G1 (7, 8, 9; 10 when the seam test
// gives no answer); the form and convexity flags only warn ("surface form
// not implemented yet", "convexity not implemented yet").
CNS_b_surface_result_t perform_checks(B_SURFACE_s* surface, bool classify_knots, bool check_periodic_closed,
                                      bool check_periodic_g1, bool classify_closure, bool classify_form,
                                      bool classify_convexity);

// The multiplicity of knots[index] in an array of n knots of a spline of
// order k: `total` counts every copy, `forward` those from the index on
// (itself included); knots within the angular precision times the valid
// range's length are equal. A null knot gives 1 and 1.
void CNS_knot_multiplicity(int* total, int* forward, int order, const double* knots, int n, int index);
// The number of non-empty spans of the CPC's B-spline form (0 when its
// knots give no valid range).
int CNS_cpc_span_count(const CPC_s* cpc);


// ---------------------------------------------------------------------------
// Intersection charts reshaped in place: trimming, rotation, extension
// (cns_chart.cpp) and appending (cns_append.cpp), file "CNS_APPEND_EXTEND".
// Every change of a chart is made with the curve's point cache blocked; the
// curve and its limits are logged before they change; a temporary curve's
// new chart and limits go into its frame. A chart whose `chart_count` is
// below 1 or beyond its hvec array, or whose parameters fall anywhere, is
// refused (2, or false) untouched.
// ---------------------------------------------------------------------------

// Cuts the intersection's chart down to the hvecs between the two cvecs
// (`inside` set: within the two points; clear: covering them). 0 cut with
// both new ends on the cvecs' points within `RES_linear`; 1 cut but an end
// off its point; 2 refused (not an intersection, a cvec without parameter,
// coinciding or reversed parameters, an index outside the chart, nothing to
// cut); 3 with `inside` set and the start index not below the end index.
int CNS_trim_intersection_chart(INTERSECTION_s* curve, const cvec* start, const cvec* end, int inside);

// Moves the seam of a closed intersection curve half a period away from the
// cvec's point: true when rotated. A period or parameter that is null (or
// a period within `RES_linear` of 0) is a mild report "Haven't got valid
// period or parameter - failing!" and false.
bool CNS__rotate_chart(INTERSECTION_s* curve, cvec* point, double natural_start, double natural_end);

// Extends a blend's intersection spine until it covers the box grown by the
// larger of the blend's two ranges: 0 done or nothing needed (a plane,
// cylinder or cone; a blended edge with a line spine); 1 nothing to do (any
// other surface, blend type "E", no spine, a spine neither a line nor an
// intersection with an "L" limit, or a periodic or closed spine the marcher
// could not extend); 2, 3, 4 for the marcher's results 4, 5, 6; 5 any other.
int CNS_extend_blend_spine(node* surface, box b);

// The bound surface of `blend` on `surface_b`: a surface through the
// blend's boundary on B that crosses B there, oriented by `surface_a` (A),
// made with `node_kind` (2 permanent, 3 temporary). Planes, cones and
// cylinders for chamfer-like and rolling-ball blends, a "BLEND_BOUND" node
// (or the one the blend holds) for a "BLENDED_EDGE", a flipped copy of a
// blend of type "E" when B is not one of its sides. `point` (null or the
// null vector for none) picks the boundary; the distances are a chamfer's
// offsets of B and of A, or for a torus the ball radius on B and on A.
// `*status` a `CNS_blend_bound_status`; null unless 0 or 3. Reports but
// never unwinds, apart from the failures of what it calls.
node* CNS_blend_bound(int* status, node* blend, node* surface_a, node* surface_b, const vector* point,
                      int node_kind, double distance_1 = NULL_DOUBLE, double distance_2 = NULL_DOUBLE);

// Appends the old intersection curve onto the new one where they are
// the same geometry, in place: 0 when the new curve was extended, 1 when
// there was nothing to do, 2 when they do not coincide or the merge failed
// (the new curve's chart and limits then unchanged).
int CNS_append_curve(node* new_curve, node* old_curve);
// `CNS_append_curve` of the two blended edges' spines; 1 unless both are
// "BLENDED_EDGE" nodes.
int CNS_append_blended_edges(node* blend, node* other_blend);

// The chart's `chart_count` when the hvec array holds it and it is at
// least 1, else -1.
int CNS__checked_chart_count(const CHART_s* chart);
// A new chart of `count` hvecs for the curve: permanent for a permanent
// curve, else a temporary in the curve's frame.
CHART_s* CNS__new_curve_chart(INTERSECTION_s* curve, int count, double chordal_error, double angular_error,
                              const double* parameter_error, double base_parameter, double base_scale);
// A new one-hvec "LIMIT" of the type for the curve, placed as its chart.
LIMIT_s* CNS__new_curve_limit(INTERSECTION_s* curve, char type, int hvec_count);
// The parameter step over the chord between the two hvecs; 1.0 when the
// chord is not longer than `RES_linear` or a parameter is null.
double CNS__chord_scale(CHART_s* chart, int first, int second);
// With the curve's cache blocked by the caller: deletes the cache, frees the
// old chart with its extra arrays, installs the new one (curve logged) and
// clears the curve's `scale`.
void CNS__install_chart(INTERSECTION_s* curve, CHART_s* chart);

// ---------------------------------------------------------------------------
// Reversed curves (cns_reversed_curve.cpp)
// ---------------------------------------------------------------------------

// A permanent curve along the same points against the curve's defining
// direction, sense "+", attached to the given curve's part or partition:
// lines, circles, ellipses, intersections, B-curves and SP-curves; null for
// any other curve or a failed reversal.
node* CNS_reversed_curve(node* curve);

// ---------------------------------------------------------------------------
// Extension of B-curves and B-surfaces in place (cns_extend.cpp). The node
// keeps its tag; its data is replaced and its caches told. Status: 0 every
// requested end extended, 1 refused or failed, 2 some ends extended, 3
// nothing to do. Data whose counts disagree with its arrays raises the
// corrupt-data failure (class 8, `SPL_code_corrupt_data`).
// ---------------------------------------------------------------------------

// Extends a B-surface, the B-curve section (profile) of a swept (spun)
// surface, or the surface under an offset, so that its range reaches the
// four values. A request beyond the surface's extension limits is cut back
// to them, and then refused (1) unless `allow_clipped`; a cut request
// answers 2 when something was extended, else 1. Other surface types warn
// "Surface type not supported but should be" and answer 1.
int CNS_extend_surface_uv(node* surface, double u_low, double u_high, double v_low, double v_high,
                          bool allow_clipped);

// Extends a B-curve to [t_low, t_high]: each end asked to move out grows
// by at least 1 % of the natural range and 20 x `RES_linear` of length, as
// a straight segment continuing the end tangent. Periodic, closed and
// unbounded curves answer 3.
int CNS_extend_b_curve(B_CURVE_s* curve, double t_low, double t_high);

// The parameter at which a cone, sphere or torus ends or degenerates on the
// asked side (v or u, high or low) into `*value`, with its class: 2 the
// range ends there, 3 the surface degenerates there (a sphere's poles at
// v = +-pi/2, a cone's apex), 4 no parameterisation beyond; 0 (value null)
// for no such limit or another surface (cns_degenerate_limit.cpp).
int CNS_degenerate_parameter_limit(double* value, node* surface, bool v_side, bool high_side, int option);

// Extends a B-surface to cover the box, going on after cutting the request
// back to the surface's limits (then 2, or 1 when nothing was extended). A
// rational surface whose edge weight ratios vary keeps its data, records
// the widened range in its cached data and answers 3.
int CNS_extend_b_surface_to_box(B_SURFACE_s* surface, double u_low, double u_high, double v_low,
                                double v_high);

// A new surface covering the box [u] x [v] of `surface`, in `node_class`
// (2 permanent, any other value temporary), or null: a B-surface cut to the
// box (its bounds first pushed off nearby knots), a swept or spun surface
// over its profile cut to `u` (the whole sweep or revolution kept), an
// offset surface over the region of its base. `*extraction_flag` and
// `curve_flag` go to the B-surface and curve-interval extractions; for an
// offset surface `*extraction_flag` receives the `CNS_offset_surface`
// status. A result of a '-' surface other than an offset has sense '-'.
// Failures are mild reports (class 2) with a null result and leave no node
// behind; a B-surface whose extracted data cannot be wrapped is the severe
// report "CNS_b_surface_from_nurbs failed", which unwinds.
node* CNS_extract_surface_region(node* surface, interval u, interval v, int* extraction_flag, int node_class,
                                 int curve_flag);
// CNS: the piece of a curve over [t_low, t_high] as a new curve of B-spline
// form (a B-curve or SP-curve cut, a circle or ellipse converted), running
// the way the curve runs, or null; `option` is the extraction option,
// `permanence` 2 permanent or 3 temporary.
node* CNS_extract_curve_interval(node* curve, double t_low, double t_high, int option, int permanence,
                                 bool make_knots);
// Fills `rows` ((p + 1) x `vertex_dim` doubles) with the Bezier points of
// the span between distinct knots k - 1 and k (1 <= k < `n_knots`), and
// `local_knots` (2p doubles) with its local knots. Returns 0.
int CNS_bezier_of_span(double* rows, double* local_knots, const NURBS_CURVE_s* curve, int k);
// ---------------------------------------------------------------------------
// Elliptic and circular arcs as non-rational cubic B-curves (cns_ellipse.cpp,
// cns_conic_approximation.cpp, over the arc builders of bge_approx.cpp).
// ---------------------------------------------------------------------------

#include "kernel/maths/bge.h"

// An ellipse: its centre, unit normal, unit major and minor axis directions
// and the radii along them.
struct CNS_ellipse_data {
    vector centre;
    vector normal;
    vector major_axis;
    vector minor_axis;
    double major_radius;
    double minor_radius;
};

// New temporary "NURBS_CURVE" data of degree 3, `vertex_dim` 3, not
// rational, curve form 2, periodic and closed as `closed`, its knot type
// classified and its valid range mapped onto [0, 1]. Null when the arrays
// hold no arc (no vertices).
NURBS_CURVE_s* nurbs_curve_of_arc(int n_vertices, const double* vertices, int n_knots, const double* knots,
                                  const BGE_mult* mults, bool closed);

// New cubic B-curve data of the elliptic arc over `angles` (radians; the
// arc of the mirrored angles, clockwise, when `sense` is false) with n
// extra subdivisions; null for an arc no longer than the angular
// precision. Its work memory is released on every path.
NURBS_CURVE_s* CNS_ellipse_b_curve(const CNS_ellipse_data* ellipse, interval angles, bool sense, int n);

// Approximates `curve` over [t0, t1] (t0 null: its whole bounded range)
// within `tolerance` by a tree of Bezier segments ("SUPER_SEGMENT" inner
// nodes, "BASIC_SEGMENT" leaves), straight (type 0) or cubic Hermite (type
// 1), left in `*tree`; `*deviation` (null at the start) the largest
// deviation found. 0 success, 1 unbounded curve, 2 failure, 4 no
// convergence (the curve cannot be approximated this way).
int CNS_approx_curve(node** tree, double* deviation, node* curve, double t0, double t1, double tolerance,
                     int type);

// New non-rational cubic "NURBS_CURVE" data of the circular arc about
// `centre` (unit `normal`, `radius`) from the point `start` at t0 to t1,
// taken clockwise when `sense` is false, with e extra subdivisions (0 to 8).
NURBS_CURVE_s* CNS_cubic_circle(vector centre, vector normal, double radius, vector start, double t0, double t1,
                                bool sense, int e);

// ---------------------------------------------------------------------------
// Composite curves and surfaces: flattened Bezier forms, flat copies, single
// segments and patches, and the ensure and discard operations on their forms
// (cns_cpc.cpp, cns_cps.cpp). Every node made takes the permanence asked for
// or that of the composite; a segment or patch tree deeper than
// `QCU_segment_tree_depth_limit` (`QSU_patch_tree_depth_limit`), one that
// reaches a node twice, a leaf holding fewer values than its orders and
// dimension ask, or counts that disagree with the arrays they index, raise
// the corrupt-data failure (class 8, `SPL_code_corrupt_data`) before
// anything is made.
// ---------------------------------------------------------------------------

// Deletes a temporary geometry node (`GDS_delete_node`) when the scope ends,
// an unwind included, unless `release` handed it on first.
class CNS_temporary_geometry {
public:
    explicit CNS_temporary_geometry(void* geometry = nullptr) : geometry_(geometry) {}
    ~CNS_temporary_geometry() { reset(nullptr); }
    CNS_temporary_geometry(const CNS_temporary_geometry&) = delete;
    CNS_temporary_geometry& operator=(const CNS_temporary_geometry&) = delete;
    node* get() const { return static_cast<node*>(geometry_); }
    // Deletes what was held (unless it is the new node) and holds the new.
    void reset(void* geometry);
    void* release()
    {
        void* g = geometry_;
        geometry_ = nullptr;
        return g;
    }

private:
    void* geometry_;
};

// Raises the corrupt-data failure (class 8, `SPL_code_corrupt_data`,
// "corrupt composite: " and `what`) for a composite curve or surface, in
// the name of `module` and `file`; the composite files share it.
[[noreturn]] void CNS__report_corrupt_composite(const char* module, const char* file, const char* routine,
                                                const char* what);

// Raises the corrupt-data failure for a segment tree (patch tree) deeper
// than its limit or reaching a node twice; nothing else is examined.
void CNS_check_segment_tree(node* root, const char* routine);
void CNS_check_patch_tree(node* root, const char* routine);

// A new "BASIC_SEGMENT" (order control points of `dimension` doubles) equal
// to the whole top-level segment: a basic segment copied, a tree rebuilt
// from the leaf with the largest `t_length` (the first of equals). `buffer`
// holds order x dimension doubles. Null for a node of another type.
BASIC_SEGMENT_s* CNS_flatten_segment(double* buffer, node* segment, int order, int dimension, int permanence);
// Replaces a Bezier form holding any super segment by one of basic segments
// only (`check` 'U'); a form without super segments is left alone.
void CNS_flatten_cpc_bezier(CPC_s* cpc);
// A copy of the CPC in `permanence` whose Bezier form is flattened; the
// caller deletes it.
CPC_s* CNS_flat_cpc_copy(CPC_s* cpc, int permanence);
// A new CPC of the CPC's `sense` whose Bezier form holds only its top-level
// segment `segment`, flattened (`check` kept for a basic segment, else 'U'),
// and no B-spline form. The CPC must have its Bezier form; a segment number
// outside it raises the corrupt-data failure.
CPC_s* CNS_cpc_single_segment(CPC_s* cpc, int segment, int permanence);

// The CPS twins: a patch tree becomes its widest leaf (largest `u_length`
// x `v_length`) re-parametrised over the whole patch; `buffer` holds
// u_order x v_order x dimension doubles.
BASIC_PATCH_s* CNS_flatten_patch(double* buffer, node* patch, int u_order, int v_order, int dimension,
                                 int permanence);
void CNS_flatten_cps_bezier(CPS_s* cps);
CPS_s* CNS_flat_cps_copy(CPS_s* cps, int permanence);
// The patch in `column` and `row`; no `unsanitised` list.
CPS_s* CNS_cps_single_patch(CPS_s* cps, int column, int row, int permanence);

// Completion (`SPL_complete_cpc`, `SPL_complete_cps`) when the form named is
// missing; discarding deletes the Bezier form and sets `bezier` to none.
void CNS_cpc_ensure_bspline(CPC_s* cpc);
void CNS_cpc_ensure_bezier(CPC_s* cpc);
void CNS_cpc_discard_bezier(CPC_s* cpc);
void CNS_cps_ensure_bspline(CPS_s* cps);
void CNS_cps_ensure_bezier(CPS_s* cps);
void CNS_cps_discard_bezier(CPS_s* cps);

// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// Bounded curves (cns_bounded_curve.cpp)
// ---------------------------------------------------------------------------

// Stores start, end and the mid tolerance into `out` and returns it.
tol_bounded_curve* CNS_tol_bcurve_of_tol_cvecs(tol_bounded_curve* out, tol_cvec* start, tol_cvec* end,
                                               double mid_tol);

// Fills the two cvecs so that they bound the whole curve, running along its
// sense (for sense '-' the start holds the high parameter), and returns
// their bounded curve. A closed curve gives two cvecs with equal contents.
// Curve kinds without a case leave the cvecs as they were. A null curve
// raises the exception "curve is null"; a trimmed curve of sense '-' is a
// mild report "not supported for -ve sense tc's" and is still bounded.
bounded_curve CNS_bound_whole_curve(cvec* start, cvec* end, node* curve);

// A temporary surface that holds the piece of curve from `start` to `end`
// (the curve is the start's) and cuts `surface` transversally along it;
// null when none is found. `allow_sweep` allows the general sweep for PE
// curves and B-curves. Lines, circles and ellipses get a plane or circular
// cylinder, intersection and silhouette curves one of their own surfaces.
node* CNS_intersecting_surface(node* surface, const cvec* start, const cvec* end, bool allow_sweep);

// True when the sweep of the swept surface is at right angles to its
// section curve (within the angular precision); false for a section that is
// not planar.
bool CNS_sweep_normal_to_profile(const SWEPT_SURF_s* swept);

// The bounded curve of the spun surface's profile between its `start_param`
// and `end_param`, the whole profile standing in for an end that is null
// or does not evaluate.
bounded_curve CNS_spun_profile_bcurve(cvec* start, cvec* end, const SPUN_SURF_s* spun);

// ---------------------------------------------------------------------------
// Convex hull tests (cns_hull.cpp).
// ---------------------------------------------------------------------------

// True when the point lies within `RES_linear` of the convex hull.
bool CNS_pvec_in_hull(vector point, const HULL_s* hull);
// True when the point lies within 2 `RES_linear` plus the allowance of the
// segment's line and its foot between the ends (each within `RES_linear`).
bool CNS_pvec_near_segment(vector point, vector start, vector end, double allowance);
// 2 when the box and the hull are apart within `RES_linear`, 1 when they
// may clash.
int CNS_box_hull_clash(box b, const HULL_s* hull);

// ---------------------------------------------------------------------------
// Spines and radii of pipe-like surfaces (cns_blend_utils.cpp) and offset
// surfaces (cns_offset.cpp).
// ---------------------------------------------------------------------------

// The spine of a pipe-like surface: a new temporary line through a
// cylinder's pvec along its axis, a new temporary circle for a torus (radius
// the magnitude of the major radius, x axis negated when that is negative),
// the stored spine of a "PIPE" or "BLENDED_EDGE" (not a copy). The caller
// owns a line or circle made here. Any other surface: a mild report (class
// 2, "Spine for surface is not defined") and null.
node* CNS_spine(node* surface);

// The tube radius of a pipe-like surface: the radius of a cylinder, sphere
// or pipe, the minor radius of a torus, the magnitude of a blended edge's
// first range. Any other surface: a mild report (class 2, "Pipe radius for
// surface is not defined") and the null double.
double CNS_pipe_radius(node* surface);

// Results of `CNS_offset_surface`.
enum CNS_offset_status_t : int {
    CNS_offset_done = 0,
    CNS_offset_refused = 1,         // illegal parameter lines or singular points, a blend
                                    // boundary, a kind without offsets, a failed blend side
    CNS_offset_self_intersects = 2, // beyond the smallest radius on that side, a degeneracy
                                    // forbids it, or the offset PE surface failed its check
    CNS_offset_to_point = 4,        // a sphere shrunk to its centre
    CNS_offset_to_curve = 5,        // a cylinder, torus tube or blend shrunk to its spine
};

// Makes into `*result` the surface at the signed distance `offset` along
// the oriented normal of `surface`, and returns its `CNS_offset_status_t`
// (`*result` null unless 0). Analytic surfaces get analytic offsets with the
// given sense and x axis, blended edges a new blended edge over offset
// sides, PE surfaces an internal offset PE surface, swept, spun and
// B-surfaces an "OFFSET_SURF" over them, and an offset surface one offset of
// its base. `node_class` 2 makes permanent nodes, any other value temporary
// ones; intermediates are deleted. With `check`, swept, spun, B- and PE
// surfaces with illegal parameter lines, forbidding degeneracies or
// singular points are refused. A negligible offset (at most `RES_linear`)
// gives the surface itself, or a copy with its dependents when `copy` is
// set. A blend boundary is reported (class 4) and refused; blended edges
// nested deeper than `CNS_offset_nesting_limit` are refused. Nothing the
// status table covers unwinds.
int CNS_offset_surface(node** result, node* surface, double offset, int node_class, int check, int copy);

// How many blended-edge or offset-surface offsets one offset may nest
// (a received blend whose side is itself would never end).
inline constexpr int CNS_offset_nesting_limit = 16;

// ---------------------------------------------------------------------------
// Step estimates of the exploration march (cns_step_estimates.cpp)
// ---------------------------------------------------------------------------

// The first step length at the hvec: the smaller local scale of the two
// surfaces at its parameters (1 for a "SILH_SURF" or where the scale cannot
// be had), lowered by each surface's `surface_size_estimate`, never below
// ten times `RES_linear`.
double initial_step_length(const hvec* h, node* first_surface, node* second_surface);

// A length across the surface: its bounded v extent times the v parameter
// scale (for a "BLENDED_EDGE" instead the width across its cross-section at
// the svec, which may lack parameters), lowered by its bounded u extent
// times the u scale; the null double when no direction is bounded.
double surface_size_estimate(const svec* at, node* surface);

// (point - hvec point) . hvec tangent, the tangent as stored.
double distance_along_tangent(vector point, const hvec* h);

// ---------------------------------------------------------------------------
// SP-curve charts (cns_sp_curve.cpp)
// ---------------------------------------------------------------------------

// Builds the SP-curve's chart when it has none.
void CNS_sp_ensure_chart(SP_CURVE_s* curve);

// ---------------------------------------------------------------------------
// SP-curve generation: the records (cns_sp_typedef_utils.cpp), the front
// end, duplication, SP-curves of parameter-space B-curves split where their
// surface is not smooth, and straight pieces (cns_sp_curve_generator.cpp).
// The sampler's routines are in cns_sp_sample_utils.cpp and the
// approximation driver in cns_sp_approx.cpp (interim bodies until their
// modules are built, except `CNS__interpolate_value`). Logical flags are
// bytes, true when non-zero; unset reals are the null double. Permanence 2
// makes permanent nodes, 3 temporary ones; every SP-curve made has sense
// '+'.
// ---------------------------------------------------------------------------

struct QSU_degeneracy_t;
struct QSU_discontinuity_t;

// A (u, v) pair; both null when not given.
struct CNS_uv {
    double u;
    double v;
};

// What generation needs to know of the target surface. The lists, the
// cvec and line arrays and the parameter plane are owned by the record
// until `CNS_free_surface_info`.
struct CNS_sp_surface_info {
    node* surface;
    unsigned char u_periodic;
    unsigned char v_periodic;
    double u_period;  // high minus low of a periodic direction, else null
    double v_period;
    uvbox uv_box;  // the natural ranges, null ends kept
    unsigned char u_low_open;
    unsigned char u_high_open;
    unsigned char v_low_open;
    unsigned char v_high_open;
    QSU_degeneracy_t* degeneracies;
    int n_degeneracies;
    QSU_discontinuity_t* discontinuities;
    int n_discontinuities;
    cvec* discontinuity_cvecs;            // two per discontinuity
    bounded_curve* discontinuity_lines;   // one per discontinuity
    PLANE_s* parameter_plane;             // null without discontinuities
};

// The piece of curve to convert and how.
struct CNS_sp_curve_data {
    const cvec* start;
    const cvec* end;
    unsigned char parameterise_on_surface;
    unsigned char on_surface;
    CNS_uv start_uv;
    CNS_uv end_uv;
    int sense;  // +1 along increasing curve parameter, -1 against it
    int caller_value;
};

// How to convert it.
struct CNS_sp_options {
    double tolerance;
    double angular_tolerance;
    unsigned char sampler_flag;
    CNS_uv period_shift;
    CNS_uv reference_uv;
    unsigned char accumulate_shifts;
    unsigned char check_degeneracy;
    unsigned char split_g1;
    unsigned char not_periodic;
    int sample_mode;  // 2, 3 and 4 forbid extending the surface
    interval sample_interval;
    SP_CURVE_s* trial_sp_curve;
};

// Status of a result: made, failed, tolerances too tight.
inline constexpr int CNS_sp_made = 0;
inline constexpr int CNS_sp_failed = 1;
inline constexpr int CNS_sp_too_tight = 2;

// The SP-curves made, in the order of the input curve, and the input
// curve's parameters where they meet (`count` + 1). The arrays are work
// memory: 10 pieces and 11 parameters at first, doubling; their room is
// never stored, so it is worked out from `count` as the smallest size of
// that sequence that holds it, which never exceeds the room made.
struct CNS_sp_result {
    int status;
    int count;
    SP_CURVE_s** pieces;
    double* parms;
    CNS_uv period_shift;
};

// One entry of a parameter list: curve parameter and surface parameters.
struct CNS_sp_parm {
    double t;
    double u;
    double v;
};

// A growable list of entries, the first 25 held in the record itself.
struct CNS_sp_parm_list {
    CNS_sp_parm inline_entries[25];
    CNS_sp_parm* entries;
    int capacity;
    int last;  // index of the last entry set, -1 when empty
};

// Fills `out` for the surface: periodic directions and periods, natural
// box, which ends generated parameters may pass, degeneracies and
// discontinuity lines (each counted against its list; a count the list
// does not hold is cut to the entries present), and for the latter their
// straight parameter lines in a temporary parameter plane. A line maker
// refusing is the severe report "CNS_b_curve failed". Returns `out`.
CNS_sp_surface_info* CNS_surface_info(CNS_sp_surface_info* out, node* surface);
// Frees what `CNS_surface_info` made; the pointers become null.
void CNS_free_surface_info(CNS_sp_surface_info* info);
// The information of a surface, freed however the scope ends.
struct CNS_surface_info_scope {
    CNS_sp_surface_info info{};
    explicit CNS_surface_info_scope(node* surface) { CNS_surface_info(&info, surface); }
    ~CNS_surface_info_scope() { CNS_free_surface_info(&info); }
    CNS_surface_info_scope(const CNS_surface_info_scope&) = delete;
    CNS_surface_info_scope& operator=(const CNS_surface_info_scope&) = delete;
};

// Fills `out`: null uv pointers give null pairs; `sense` +1 when `forward`
// agrees with the sense of the start's curve being '+', else -1.
CNS_sp_curve_data* CNS_init_sp_curve_data(CNS_sp_curve_data* out, const cvec* start, const cvec* end,
                                          bool parameterise_on_surface, bool forward, bool on_surface,
                                          const CNS_uv* start_uv, const CNS_uv* end_uv, int caller_value);
// Fills `out`: a tolerance that is null or below `RES_linear` becomes
// 0.0001; the angular tolerance is 0.001 of the tolerance kept.
CNS_sp_options* CNS_init_sp_options(CNS_sp_options* out, double tolerance, bool check_degeneracy, bool sampler_flag,
                                    bool split_g1, int sample_mode, bool not_periodic, CNS_uv reference_uv,
                                    CNS_uv period_shift, bool accumulate_shifts, interval sample_interval);

// The whole-period shift that brings (u, v) within half a period of the
// options' reference point (kept in `options->period_shift` too).
CNS_uv* CNS_uv_into_period(CNS_uv* out, CNS_sp_options* options, double u, double v, const CNS_sp_surface_info* info);
// Per periodic direction, floor((x - low) / period) x period; 0 otherwise.
CNS_uv* CNS_period_offsets(CNS_uv* out, double u, double v, const CNS_sp_surface_info* info);

// Result arrays: whether the result failed; push a piece with its
// parameters (a null piece marks the result failed); make or double the
// arrays; whether a push must grow them first; move the pieces of `last`
// onto `first`; free every piece with its B-curve and both arrays.
bool CNS_sp_result_failed(const CNS_sp_result* result);
CNS_sp_result* CNS_sp_result_push(CNS_sp_result* result, SP_CURVE_s* piece, double t0, double t1);
void CNS_sp_result_grow(CNS_sp_result* result);
bool CNS_sp_result_full(const CNS_sp_result* result);
void CNS_sp_result_append(CNS_sp_result* first, CNS_sp_result* last, bool free_last);
void CNS_free_sp_result(CNS_sp_result* result);
// The room the arrays have for pieces (0 without arrays).
int CNS_sp_result_room(const CNS_sp_result* result);

// Parameter lists: init, free, last index, entry i (a null entry outside),
// set entry i (growing), grow to hold entry i, insert in ascending t unless
// an entry is equal by `equal`.
void CNS_parm_list_init(CNS_sp_parm_list* list);
void CNS_parm_list_free(CNS_sp_parm_list* list);
int CNS_parm_list_last(const CNS_sp_parm_list* list);
CNS_sp_parm CNS_parm_list_get(const CNS_sp_parm_list* list, int i);
void CNS_parm_list_set(CNS_sp_parm_list* list, int i, CNS_sp_parm entry);
void CNS_parm_list_grow(CNS_sp_parm_list* list, int i);
void CNS_parm_list_insert(CNS_sp_parm_list* list, CNS_sp_parm entry, bool (*equal)(double, double));
// Whether two curve parameters differ by no more than the angular precision.
bool CNS_parms_equal(double a, double b);

// The front end: generation between the given parameter points when the
// curve is known to lie on the surface and both are given, else
// duplication of a low-degree SP-curve on the same surface, else the
// approximation driver. A failed result has its pieces freed.
CNS_sp_result* CNS_generate_sp_curve(CNS_sp_result* out, const CNS_sp_curve_data* data,
                                     const CNS_sp_surface_info* info, CNS_sp_options* options, int permanence);
// Copies an SP-curve of degree 1 or 2 on the same surface (or the piece
// asked): status 0 with pieces when copied, 0 without when it does not
// apply, 1 when the extraction failed. A maker refusing the piece is the
// severe report "CNS_b_curve_from_nurbs failed".
CNS_sp_result* CNS__duplicate_sp_approx(CNS_sp_result* out, const CNS_sp_curve_data* data,
                                        const CNS_sp_surface_info* info, CNS_sp_options* options, int permanence);
// Whether two surfaces are the same geometry whatever their senses (the
// second is flipped for the comparison and back); a null surface is the
// warning "one of the surfaces is null" and false.
bool CNS__duplicate_surfaces(node* surface1, node* surface2);
// Toggles the surface's sense; an offset surface also its base's and the
// sign of its offset.
void CNS_flip_surface_sense(node* surface);
// The (u, v) of the SP-curve at t; null when it cannot be evaluated.
CNS_uv* CNS_sp_uv_at_parm(CNS_uv* out, SP_CURVE_s* sp_curve, double t);
// Whether an existing SP-curve's start agrees with the sampler's in every
// periodic direction (Part of duplication).
bool CNS_duplicate_start_agrees(CNS_uv old_uv, CNS_uv sample_uv, const CNS_sp_options* options,
                                const CNS_sp_surface_info* info);

// The curve parameters where the SP-curve must be split: its two ends
// (entries 0 and 1) and its crossings of the surface's discontinuity lines.
void CNS__sp_curve_non_G1_parms(CNS_sp_parm_list* list, SP_CURVE_s* sp_curve, const CNS_sp_surface_info* info);
// SP-curves of the 2-D B-curve on the surface, split at those parameters:
// their number with the array (work memory) in `*out_pieces`, or -1.
int CNS_sp_from_b_curve(SP_CURVE_s*** out_pieces, B_CURVE_s* b_curve, const CNS_sp_surface_info* info,
                        int permanence);
// As `CNS_sp_from_b_curve`, pushing the pieces with parameters mapped onto
// [t0, t1]; a failure frees the result's pieces and marks it failed.
CNS_sp_result* CNS__elevate_in_G1_pieces(CNS_sp_result* result, B_CURVE_s* b_curve, double t0, double t1,
                                         const CNS_sp_surface_info* info, int permanence);
// The straight SP-curve from (ua, va) to (ub, vb) over [t0, t1], split when
// asked, the spline-based surface extended over the segment's box when
// `extend` and an end lies outside it.
CNS_sp_result* CNS__sp_uv_segment(CNS_sp_result* result, double ua, double va, double ub, double vb, double t0,
                                  double t1, const CNS_sp_surface_info* info, bool extend, bool split_g1,
                                  int permanence);
// Generation between two parameter points: empty when `check_degeneracy`
// finds a degeneracy between them, else the straight piece in the period
// of the first point; the result's `period_shift` is set.
CNS_sp_result* CNS__sp_between_parm_points(CNS_sp_result* result, CNS_uv first_uv, CNS_uv second_uv, double t0,
                                           double t1, const CNS_sp_surface_info* info, CNS_sp_options* options,
                                           int permanence);
// The variant that passes over a degeneracy; nothing calls it.
CNS_sp_result* CNS__sp_across_degeneracy(CNS_sp_result* result, CNS_uv first_uv, CNS_uv second_uv,
                                         const CNS_sp_surface_info* info, CNS_sp_options* options, int permanence);
// Whether (u, v) lies inside the surface's ranges (periodic directions
// always; a slack of `RES_linear` over the parameter scale, 100 times that
// on a B-surface, at most 0.1).
bool CNS_uv_inside_surface(double u, double v, const CNS_sp_surface_info* info);
bool CNS_parm_inside_range(double x, const CNS_sp_surface_info* info, int direction);
// Whether the surface is spline-based (an offset judged by its base).
bool CNS_surface_is_spline_based(node* surface);
// Moves each line value by whole periods into [low, high]; one that cannot
// be moved is the warning "Parameter $f invalid, should abort" and stays.
void pull_parm_lines_into_uv_box(double* lines, int count, interval box, double period, int direction);
// The number of values `CNS_replicate_parm_lines` gives: each line with its
// copies by whole periods inside [low, high] widened by the angular
// precision; a line that would have more than `CNS_max_line_copies` copies
// (or a box that is null or not finite) keeps its value alone.
int CNS_replicated_parm_count(const double* values, int count, double box_low, double box_high,
                              const CNS_sp_surface_info* info, int direction);
inline constexpr int CNS_max_line_copies = 10000;
// Adds those copies (at most `room` values in all) and sorts the values;
// `*count` becomes their number. A line over the limit is the warning
// "Too many copies of parameter line $f" and is left alone.
void CNS_replicate_parm_lines(double* values, int* count, int room, double box_low, double box_high,
                              const CNS_sp_surface_info* info, int direction);
// Ascending shell sort; values equal within `RES_relative` stay in place.
void CNS_sort_parms(double* values, int n);
// Whether the SP-curve is a straight line of constant u or v.
bool CNS_sp_is_straight_iso(SP_CURVE_s* sp_curve);
// Whether a discontinuity entry splits the SP-curve (class 0 and 2; 1 only
// off straight isoparameter lines).
bool CNS_discontinuity_applies(const QSU_discontinuity_t* entry, bool straight_iso);

// What the sampler reports of a segment passing a surface degeneracy
// (kind 1) or a seam (kind 2); kind 0 none.
struct pspace_crossing {
    int kind;
    CNS_uv first_uv;
    CNS_uv second_uv;
    CNS_uv shift;
    vector degenerate_point;
};

// The first sample of a bounded curve in one direction: its surface point,
// curve parameter, (u, v) and parameter-space direction.
struct CNS_sp_first_end {
    vector surface_point;
    double t;
    double u;
    double v;
    double du;
    double dv;
};

// The sampler: the first sample of the piece from `start` to `end` in the
// direction of the sense character: -1 none, 0 without tangent, 1 with.
int CNS__sample_first_end(CNS_sp_first_end* out, const cvec* start, const cvec* end, bool curve_on_surface,
                          char sense, const CNS_sp_surface_info* info, double tolerance, bool project_curve,
                          double target);
// The sampler: a degeneracy of the surface passed by the segment between
// the two parameter points (kind 1), else the empty record.
pspace_crossing CNS__degen_irregularity(double ua, double va, double ub, double vb, const CNS_sp_surface_info* info,
                                        double tolerance, double window_fraction);
// The value at c of the line through (d, a) and (e, b): null when any is
// null; a when b and a agree, or d and e, or d and c, within the angular
// precision; b when e and c agree.
double CNS__interpolate_value(double a, double b, double c, double d, double e);
// The approximation driver: SP-curves that follow the curve on the surface
// within the tolerance, by sampling.
CNS_sp_result* CNS__generate_sp_approx(CNS_sp_result* out, const CNS_sp_curve_data* data,
                                       const CNS_sp_surface_info* info, CNS_sp_options* options, int permanence);

// ---------------------------------------------------------------------------
// SP-curve sampling: the sample record, the sampling stack that holds a
// quadratic parameter-space polygon, the trial SP-curve
// (cns_sp_sample_stack.cpp); the projection of a curve point and the
// sampling of a curve parameter (cns_sp_sample_utils.cpp); relaxation from a
// start (cns_sp_rel_sample_utils.cpp); seam crossings and degeneracies
// (cns_sp_sample_seams.cpp); the sample makers (cns_sp_sample_makers.cpp);
// the polygon generator (cns_sp_polygon.cpp).
// ---------------------------------------------------------------------------

// One sample of a curve carried into a surface's parameter space. Copied by
// value everywhere. The empty sample has t, target_parm, u, v, du, dv and
// both points null, the three lengths 1.0 and end_copy 0; a sample has a
// position when u is set and a tangent when du is set.
struct pspace_sample {
    double t;            // parameter on the curve being converted
    double target_parm;  // the parameter the SP-curve is to have here
    double u;
    double v;
    double du;  // the curve's direction in parameter space
    double dv;
    double su_length;       // |dS/du| at (u, v)
    double sv_length;       // |dS/dv| at (u, v)
    double tangent_length;  // |C'(t)|
    vector curve_point;
    vector surface_point;
    int end_copy;  // 1 when the end sample of a closed curve copies the start
};

// The empty sample.
pspace_sample CNS_empty_sample();

// How the parameter-box test of a sample goes: box mode 1 widens the box
// by a tenth of its range, 2 makes no test, any other value tests the box
// itself; the outside action for a point outside a non-periodic range is
// 0 accept, 1 clamp, 2 retake forward, 3 retake backward.
struct sample_modes {
    int box_mode;
    int outside_action;
};

// The polygon under construction: samples alternate with the middle
// control points of the quadratic pieces between them; parameters are
// counted from 1. The pointers may point into the record itself, so it is
// never copied. Storage beyond the inline arrays is freed by
// `CNS_sample_stack_release`.
struct CNS_sp_sample_stack {
    int capacity;  // room in samples
    int free;      // samples of room left; depth = capacity - free
    CNS_uv inline_points[401];
    CNS_uv* points;
    CNS_uv* top;
    int inline_mults[203];
    int* mults;
    double inline_parms[203];
    double* parms;
    double* parm_top;
};

// A pending segment between two samples with the period shifts in force.
struct CNS_sp_sample_pair {
    pspace_sample first;
    pspace_sample second;
    double shift_u;
    double shift_v;
    double aux_u;
    double aux_v;
};

// At most two pending pairs.
struct CNS_sp_pair_stack {
    CNS_sp_sample_pair pairs[2];
    int count;
};

CNS_sp_sample_pair CNS_pair_make(const pspace_sample* first, const pspace_sample* second, double shift_u,
                                 double shift_v, double aux_u, double aux_v);
int CNS_pair_stack_count(const CNS_sp_pair_stack* stack);
bool CNS_pair_stack_empty(const CNS_sp_pair_stack* stack);
void CNS_pair_stack_clear(CNS_sp_pair_stack* stack);
void CNS_pair_stack_push(CNS_sp_pair_stack* stack, const CNS_sp_sample_pair* pair);
CNS_sp_sample_pair CNS_pair_stack_pop(CNS_sp_pair_stack* stack);
CNS_sp_sample_pair CNS_pair_stack_top(const CNS_sp_pair_stack* stack);
void CNS_pair_stack_replace_top(CNS_sp_pair_stack* stack, const pspace_sample* first, double shift_u,
                                double shift_v, double aux_u, double aux_v);

bool CNS_sample_stack_init(CNS_sp_sample_stack* stack);
bool CNS_sample_stack_start(CNS_sp_sample_stack* stack, const pspace_sample* sample, const pspace_sample* end_sample,
                            CNS_uv shift);
bool CNS_sample_stack_restart(CNS_sp_sample_stack* stack, const pspace_sample* sample,
                              const pspace_sample* end_sample, CNS_uv shift);
int CNS_sample_stack_depth(const CNS_sp_sample_stack* stack);
void CNS_sample_stack_push(CNS_sp_sample_stack* stack);
void CNS_sample_stack_pop(CNS_sp_sample_stack* stack);
// The current sample's point and parameter; the next sample's (above the
// top, not committed); the control point after the current sample.
CNS_uv CNS_sample_stack_set_top(CNS_sp_sample_stack* stack, const pspace_sample* sample, CNS_uv shift);
CNS_uv CNS_sample_stack_set_next(CNS_sp_sample_stack* stack, const pspace_sample* sample, CNS_uv shift);
CNS_uv CNS_sample_stack_set_mid(CNS_sp_sample_stack* stack, double u, double v, double shift_u, double shift_v);
// The i-th point counted from the top (0 the current sample, 1 its
// control point, 2 the next sample).
CNS_uv CNS_sample_stack_point(const CNS_sp_sample_stack* stack, int i);
CNS_uv* CNS_sample_stack_top(CNS_sp_sample_stack* stack);
// 0.5 x point 1 + 0.25 x (point 0 + point 2).
CNS_uv CNS_sample_stack_smoothed_mid(const CNS_sp_sample_stack* stack);
void CNS_sample_stack_extend(CNS_sp_sample_stack* stack);
void CNS_sample_stack_release(CNS_sp_sample_stack* stack);

// Releases the stack's spilled storage on every exit, an unwind included.
struct CNS_sample_stack_guard {
    CNS_sp_sample_stack* stack;
    explicit CNS_sample_stack_guard(CNS_sp_sample_stack* s) : stack(s) {}
    ~CNS_sample_stack_guard() { CNS_sample_stack_release(stack); }
    CNS_sample_stack_guard(const CNS_sample_stack_guard&) = delete;
    CNS_sample_stack_guard& operator=(const CNS_sample_stack_guard&) = delete;
};

// The trial SP-curve of the options (made once per generation, rewritten
// in place for each candidate piece).
SP_CURVE_s* CNS_make_trial_sp_curve(CNS_sp_options* options, const CNS_sp_surface_info* info, int degree);
bool CNS__modify_segment_shell(CNS_sp_options* options, const CNS_sp_sample_stack* stack);
bool CNS__modify_linear_shell(CNS_sp_options* options, double ua, double va, double ub, double vb);

// The middle control point of the piece from a (current) to b (next),
// stored after the top: 0 none, 1 from the tangent lines, 2 mirrored or
// straight. b's direction may be replaced.
int CNS_segment_mid_control(CNS_sp_sample_stack* stack, const pspace_sample* a, pspace_sample* b, double tolerance,
                            double angular_tolerance);

// Parameter-plane helpers.
bool CNS_uv_points_coincide(double ua, double va, double ub, double vb, double u_extent, double v_extent);
bool CNS_uv_parallel(CNS_uv a, CNS_uv b);
bool CNS_uv_parallel_within(CNS_uv a, CNS_uv b, double s);
int CNS_uv_parallel_sign(CNS_uv a, CNS_uv b, double s);
CNS_uv CNS_uv_normalise(double x, double y);
CNS_uv CNS_uv_perpendicular(double x, double y);
CNS_uv CNS_uv_reflect(double x, double y, double dx, double dy);
double CNS_clamp(double x, double low, double high);
CNS_uv CNS_clamp_uv(double u, double v, const QSU_degeneracy_t* degeneracy);
// Parallel within the square of the angular precision.
bool CNS_uv_parallel_default(CNS_uv a, CNS_uv b);
// Whether d0, d1 and the chord p1 - p0 are pairwise parallel within the
// tolerance squared; `*same_sense` true exactly when all three agree in
// sense (false when they are not parallel).
bool CNS_uv_chord_consistent(bool* same_sense, CNS_uv p0, CNS_uv d0, CNS_uv p1, CNS_uv d1, double tolerance);
// The sign of x with a dead band of 1.6e-14: 1, -1 or 0.
int CNS_uv_sign(double x);
// Whether the product of the two integers is negative (without forming it).
bool CNS_product_negative(int a, int b);
// The distance from `point` to the line through `through` along
// `direction`; 0 when the two points are equal, their distance when the
// direction is zero.
double CNS_uv_line_distance(CNS_uv point, CNS_uv through, CNS_uv direction);
// Copies the record into `*out`; returns `out`.
svec* CNS_make_svec(svec* out, svec record);

// The closure test of a polygon of `n_points` points: `*closed` and
// `*periodic` ask for the test and receive its answer. Closed when the
// first and last points coincide within the angular precision of the
// surface box's widths; periodic when closed and the two end legs are
// parallel. Fewer than three points are neither.
void CNS_polygon_closure(bool* closed, bool* periodic, const CNS_sp_surface_info* info, int n_points,
                         const CNS_uv* points);
// The quadratic B-curve data of the polygon on the stack: vertices (2d + 1
// points of dimension 2), knots and multiplicities, all pointing into the
// stack (valid until it changes or is released); `*closed` and
// `*periodic` as for `CNS_polygon_closure`. False, with every count 0,
// for a stack of depth 0.
bool CNS_polygon_b_curve_data(int* n_vertices, const double** vertices, int* n_knots, const double** knots,
                              const int** mults, bool* closed, bool* periodic, CNS_sp_sample_stack* stack,
                              const CNS_sp_surface_info* info);

// Answer of `CNS__rel_to_surface_from`: status as `REL_to_surface`'s (8
// failure); first_mode 0 when the second relaxation mode gave it.
struct CNS_rel_surface_answer {
    svec point;
    int status;
    int first_mode;
};
// Answer of `CNS__rel_to_curve_between`.
struct CNS_rel_curve_answer {
    cvec point;
    int status;
    unsigned char first_mode;
};
CNS_rel_surface_answer CNS__rel_to_surface_from(vector point, node* surface, bool second_mode_allowed,
                                                const svec* start);
CNS_rel_curve_answer CNS__rel_to_curve_between(const pspace_sample* a, const pspace_sample* b, vector point,
                                               node* curve, bool second_mode_allowed);
bool CNS__parm_into_interval(double* out, double t, double low, double high, node* curve);

// The projection of one evaluated curve point (derivs: point and
// sense-oriented first derivative): result code 0 to 6.
int project_into_parameter_space(pspace_sample* out, int classes[2], const cvec* point, const vector derivs[2],
                                 double t, double target_parm, const CNS_sp_surface_info* info,
                                 bool curve_on_surface, double tolerance, bool project_curve,
                                 const sample_modes* modes, bool leading, const svec* start);
// 0, or 3 to 6 when the first derivatives cannot carry a direction.
int derivatives_degenerating(vector su, vector sv, double target);
// The sample of the curve at t; without position when none was found.
pspace_sample parameter_space_sample(const CNS_sp_surface_info* info, bool curve_on_surface, node* curve, double t,
                                     double target_parm, int sense, int step_sense, double tolerance,
                                     bool project_curve, const sample_modes* modes, bool orient_by_travel,
                                     const svec* start);
// Classes of u and v against the natural box widened by margin.
void CNS__uv_box_classes(int classes[2], double u, double v, const CNS_sp_surface_info* info, double margin);
// The modes the box setting of the options gives.
sample_modes CNS__sample_modes(int sample_mode);
// Moves a sample on a seam to the side its direction leaves into; true
// when a direction stayed undecided. on_seam may be null.
bool CNS__resolve_seams(bool* on_seam, pspace_sample* sample, const CNS_sp_surface_info* info, bool has_tangent,
                        bool leading);
CNS_uv CNS__snap_pspace_direction(double du, double dv);

// The steps of the projection and of the sampling, each callable alone.
// Position classes of a value against [low, high] (either bound null for
// open): -1 null, 0 below, 1 at low, 2 inside (or periodic), 3 at high, 5
// above, all within the angular precision; the margin widens a bounded
// range by that fraction of it on each side.
int CNS__parm_class(double value, double low, double high);
int CNS__parm_class_with_margin(double value, double low, double high, double margin);
double CNS__clamp_parm_with_margin(double value, double low, double high, double margin);
CNS_uv CNS__clamp_uv_with_margin(double u, double v, const CNS_sp_surface_info* info, double margin);
// The tangent with a component that points out of the box at a bound of a
// non-periodic direction set to 0 (only when `leading`).
CNS_uv CNS__clip_pspace_tangent(double du, double dv, const int classes[2], bool leading,
                                const CNS_sp_surface_info* info);
// |point - svec's point|, or with `across_only` its part across the normal
// (the one given when it is usable, else the surface's).
double CNS__point_surface_distance(const svec* s, vector point, bool across_only, const vector* normal);
// The outside action of the modes for code 1, else 0.
int CNS__outside_action(int code, const sample_modes* modes);
// True when the surfaces are duplicates in either sense (b's sense is put
// back); `CNS__flip_surface_sense` toggles the sense (an offset surface's
// base and offset with it) and returns the new one.
bool CNS__same_surface_any_sense(node* a, node* b);
char CNS__flip_surface_sense(node* surface);
double CNS__geometric_mean(double a, double b);
// The surface point of the curve point (null point, u and v when none).
svec CNS__surface_point_of_cvec(const cvec* point, const CNS_sp_surface_info* info, bool curve_on_surface,
                                double tolerance, const svec* start);
// 0 usable, 1 outside the box, 2 too far from the curve point, 6 no point.
int CNS__check_sample_position(int classes[2], const svec* s, const cvec* point, const CNS_sp_surface_info* info,
                               double tolerance, bool project_curve, const sample_modes* modes);
// What to do with a sample of code 1: 0 accept (clamped into the box when
// the action is 1; the code becomes 0), 2 retake forward, 3 backward.
int CNS__apply_outside_action(pspace_sample* sample, int* code, int classes[2], const CNS_sp_surface_info* info,
                              double tolerance, bool project_curve, const sample_modes* modes, bool leading);
// One direction (k 0 for u, 1 for v) of `CNS__resolve_seams`.
bool CNS__resolve_seam(bool* on_seam, pspace_sample* sample, const CNS_sp_surface_info* info, int k,
                       bool has_tangent, bool leading);
// p with its seam side decided by its tangent or else by the chord to the
// neighbour; the empty sample when undecided.
pspace_sample CNS__resolve_seams_by_chord(const pspace_sample* neighbour, const CNS_sp_surface_info* info,
                                          const pspace_sample* p, bool has_tangent, bool leading);
// c moved onto the nearest degeneracy with its inward direction; the
// empty sample when there is none.
pspace_sample CNS__sample_at_degeneracy(const pspace_sample* c, const CNS_sp_surface_info* info, bool leading);
// The direction at the accepted sample p from the later sample c.
CNS_uv CNS__direction_from_samples(const pspace_sample* c, const pspace_sample* p, int p_code,
                                   const CNS_sp_surface_info* info, const QSU_degeneracy_t* degeneracy, bool leading,
                                   double tolerance);

// Seam crossings and degeneracies (the existing `CNS__degen_irregularity`
// belongs here too).
int CNS__seam_step_class(const CNS_sp_surface_info* info, double a, double b, double tolerance, int k);
pspace_crossing CNS__seam_crossing(double ua, double va, double ub, double vb, const CNS_sp_surface_info* info,
                                   double tolerance);
// A copy of the degeneracy near (u, v), or the none record (type -1).
QSU_degeneracy_t CNS__nearest_degeneracy(double u, double v, const CNS_sp_surface_info* info, double tolerance,
                                         double su_length, double sv_length, double window_fraction);
CNS_uv CNS__degeneracy_inward_direction(const QSU_degeneracy_t* degeneracy, const CNS_sp_surface_info* info);
// The point of the segment from (ua, va) to (ub, vb) whose parameter in
// direction k (0 u, 1 v) is x.
CNS_uv CNS__segment_point_at(double ua, double va, double ub, double vb, double x, int k);
// Which ends of the surface's natural range in direction k the
// degeneracy's interval reaches: 1 the low end, 2 the high end, 3 both, 0
// neither.
int CNS__degeneracy_touches_ends(const QSU_degeneracy_t* degeneracy, const CNS_sp_surface_info* info, int k);
// The degeneracy whose box lies nearest (u, v) in parameter distance (the
// first of equals), with (u, v) clamped into its box in `clamped`; null
// when the surface has none or (u, v) is null.
const QSU_degeneracy_t* CNS__degeneracy_nearest_box(CNS_uv* clamped, double u, double v,
                                                    const CNS_sp_surface_info* info);

// The sample makers.
bool CNS__sample_curve_ends(pspace_sample* start, pspace_sample* end, unsigned char* periodic_closed,
                            unsigned char* closed, const CNS_sp_curve_data* data, const CNS_sp_surface_info* info,
                            const CNS_sp_options* options);
pspace_sample CNS__sample_at_fractions(const pspace_sample* a, const pspace_sample* b, node* curve,
                                       bool curve_on_surface, int sense, const double* fractions, double count,
                                       const CNS_sp_surface_info* info, const CNS_sp_options* options);
pspace_sample CNS__resample_from_neighbour(const pspace_sample* a, const pspace_sample* b, node* curve,
                                           bool curve_on_surface, int sense, const CNS_sp_surface_info* info,
                                           const CNS_sp_options* options, bool from_second);
bool CNS__uv_inside_box(double u, double v, const CNS_sp_surface_info* info, const CNS_sp_options* options);
double CNS__sample_t_at_fraction(const pspace_sample* a, const pspace_sample* b, double f);
double CNS__sample_target_at_fraction(const pspace_sample* a, const pspace_sample* b, double f);
// As `CNS__sample_first_end`, retaking the sample towards the start of the
// curve rather than into it.
int CNS__sample_first_end_opposed(CNS_sp_first_end* out, const cvec* start, const cvec* end, bool curve_on_surface,
                                  char sense, const CNS_sp_surface_info* info, double tolerance, bool project_curve,
                                  double target);

// A point carried into a surface's parameter space with the direction of
// the curve sampled through it (cns_sp_sample_point.cpp). point_status -1
// not put on the surface, 0 regular, 1 on a seam whose side stayed open, 2
// at a singular point, 3 tangent space degenerate or not available.
struct pspace_point {
    vector point;
    double u;
    double v;
    double du;
    double dv;
    double su_length;
    double sv_length;
    int point_status;
};
// Null point, parameters and direction, lengths 1.0, status -1.
pspace_point CNS_empty_pspace_point();
// The sample of point P with model-space direction T (may be null) on the
// surface; `previous` and `next` are the neighbouring samples of the
// caller's sequence or null.
pspace_point CNS_sample_pspace(const pspace_point* previous, const pspace_point* next, vector point, vector tangent,
                               bool reverse_direction, const CNS_sp_surface_info* info, double target);
// Moves a point on a seam to the side its direction leaves into; true when
// a direction stayed undecided.
bool CNS__resolve_point_seams(pspace_point* point, const CNS_sp_surface_info* info, bool forward);
// One direction (k 0 for u, 1 for v) of `CNS__resolve_point_seams`.
bool CNS__resolve_point_seam(pspace_point* point, const CNS_sp_surface_info* info, int k, bool forward);
// Decides the seam side of `point` from the chord to its neighbour; the
// empty record when even that leaves it open.
pspace_point CNS__resolve_point_seams_by_chord(const pspace_point* neighbour, const pspace_point* point,
                                               const CNS_sp_surface_info* info, bool forward,
                                               bool neighbour_is_previous);
// `base` moved onto the degeneracy nearest to it, leaving it inwards.
pspace_point CNS__pspace_point_at_degeneracy(const pspace_point* base, const CNS_sp_surface_info* info, bool forward);

// The polygon generator's answer (status 0 reached, 1 stack full, 2 resume
// behind a degeneracy, 3 seam, 4 degeneracy, 6 end re-projected, 7 failed).
struct CNS_polygon_result {
    int status;
    double shift_u;
    double shift_v;
    pspace_sample first;
    pspace_sample second;
    double seam_shift_u;
    double seam_shift_v;
};
// One fit test of the trial piece.
struct CNS_fit_verdict {
    unsigned char unfit;
    double percent;
    double distance;
};
CNS_polygon_result CNS__polygon_between_samples(CNS_sp_sample_stack* stack, pspace_sample start, pspace_sample end,
                                                double shift_u, double shift_v, node* curve, int sense,
                                                bool curve_on_surface, const CNS_sp_surface_info* info,
                                                CNS_sp_options* options, int depth);
CNS_fit_verdict CNS__rel_unfit_at_fraction(pspace_sample start, pspace_sample end, node* curve,
                                           bool curve_on_surface, const CNS_sp_surface_info* info,
                                           CNS_sp_options* options, double fraction);

// The approximation driver's own steps (cns_sp_approx.cpp).
//
// Whether the piece from `start_sample` to `end_sample` is one straight
// segment in parameter space that follows the curve: on success the end
// sample may have moved by whole periods and the start sample onto the
// tangent at a degeneracy. Uses (and restores) the options' trial curve.
bool CNS__sp_straight_test(pspace_sample* start_sample, pspace_sample* end_sample, const CNS_sp_curve_data* data,
                           const CNS_sp_surface_info* info, CNS_sp_options* options);
// The SP-curve of the polygon on the stack (nothing for depth 0), pushed
// with (t0, t1) or split into its G1 pieces, the spline-based surface
// extended to its box when `extend`; a maker refusing it fails the result.
CNS_sp_result* CNS__sp_polygon_piece(CNS_sp_result* result, CNS_sp_sample_stack* stack, double t0, double t1,
                                     const CNS_sp_surface_info* info, bool extend, bool split_g1, bool closed,
                                     bool periodic, int permanence);
// The polygon step the sampling loop calls (`CNS__polygon_between_samples`
// in generation).
using CNS_polygon_step = CNS_polygon_result (*)(CNS_sp_sample_stack* stack, pspace_sample start, pspace_sample end,
                                               double shift_u, double shift_v, node* curve, int sense,
                                               bool curve_on_surface, const CNS_sp_surface_info* info,
                                               CNS_sp_options* options, int depth);
// The sampling loop of the driver from the two end samples (`closed` and
// `periodic` as the end sampler found them) on `options`, the driver's copy
// (angular tolerance 8 degrees), with `step` as the polygon step: the
// pieces pushed onto `out`, status 1 when a pass neither grows the stack
// nor moves towards the end, 2 at the tenth full stack; `out`'s
// `period_shift` is the shift in force at the end.
CNS_sp_result* CNS__sp_approx_polygon(CNS_sp_result* out, const pspace_sample* start_sample,
                                      const pspace_sample* end_sample, bool closed, bool periodic,
                                      const CNS_sp_curve_data* data, const CNS_sp_surface_info* info,
                                      CNS_sp_options* options, int permanence, CNS_polygon_step step);
// Whether two samples lie far enough apart along the curve (|dt| x scale
// against the tolerance, a degeneracy between them deciding near it) to
// form a piece.
bool CNS_samples_apart(const pspace_sample* a, const pspace_sample* b, const CNS_sp_surface_info* info, double scale,
                       double tolerance);
// Whether the straight segment from a to b stays within the tolerance of
// the curve at each of the n fractions (false for a segment too short).
bool CNS_segment_fits(const pspace_sample* a, const pspace_sample* b, node* curve, bool parameterise_on_surface,
                      const CNS_sp_surface_info* info, CNS_sp_options* options, const double* fractions, int n);
// Whether the model length of the segment from a to b, estimated with the
// samples' scales, is within `RES_linear` or below twice the tolerance.
bool CNS_segment_too_short(const pspace_sample* a, const pspace_sample* b, const CNS_sp_options* options);
// The parameter box of the 2-D B-curve as an SP-curve on the surface.
bool CNS_piece_uv_box(CNS_uv* box_low, CNS_uv* box_high, B_CURVE_s* b_curve, node* surface);
// Whether the box lies inside the surface's ranges; each side inside is
// moved to the range end on that side when that end is set.
bool CNS_box_inside_surface(CNS_uv* box_low, CNS_uv* box_high, const CNS_sp_surface_info* info);
// 1 when a > |b|, -1 when a < -|b|, 0 otherwise.
int CNS_sign_beyond(double a, double b);
// Moves end samples lying next to a degeneracy of the surface onto the
// curve's tangent there; true when one moved. `*coincident` is set when
// both lie next to degeneracies at one model point.
bool CNS_degenerate_end_samples(bool* coincident, pspace_sample* a, pspace_sample* b, node* curve,
                                bool parameterise_on_surface, int sense, const CNS_sp_surface_info* info,
                                const CNS_sp_options* options);
// Moves x along the degeneracy's axis to where s's tangent line meets it,
// when that lies in the surface's box; true when moved.
bool CNS_tangent_meets_degeneracy(pspace_sample* x, const pspace_sample* s, const QSU_degeneracy_t* degeneracy,
                                  const CNS_sp_surface_info* info);
// (0, 1) for a degeneracy at one u, (1, 0) otherwise.
CNS_uv CNS_degeneracy_axis(const QSU_degeneracy_t* degeneracy);
// Where the line through p along d meets the line through q along e; lines
// that are one line meet at q; parallel ones do not meet.
bool CNS_uv_lines_meet(CNS_uv* out, CNS_uv p, CNS_uv d, CNS_uv q, CNS_uv e);
// Whether (u, v) lies in the surface's box (slack of the angular
// precision; null ends and periodic directions do not limit).
bool CNS_uv_in_surface_box(double u, double v, const CNS_sp_surface_info* info);

// The fractions of a piece's curve span at which it is tested, in order.
inline constexpr double CNS__test_fractions[5] = {1.0 / 2.0, 1.0 / 3.0, 2.0 / 3.0, 2.0 / 5.0, 4.0 / 7.0};
// Split positions in order of preference: row 0 when no failing fraction is
// known, row i + 1 when the piece failed first at test fraction i.
inline constexpr double CNS__split_fractions[6][5] = {
    {1.0 / 2.0, 4.0 / 7.0, 2.0 / 5.0, 1.0 / 3.0, 2.0 / 3.0}, {1.0 / 2.0, 4.0 / 7.0, 2.0 / 5.0, 1.0 / 3.0, 2.0 / 3.0},
    {4.0 / 7.0, 2.0 / 3.0, 1.0 / 2.0, 2.0 / 5.0, 1.0 / 3.0}, {2.0 / 5.0, 1.0 / 3.0, 1.0 / 2.0, 4.0 / 7.0, 2.0 / 3.0},
    {1.0 / 3.0, 2.0 / 5.0, 1.0 / 2.0, 4.0 / 7.0, 2.0 / 3.0}, {2.0 / 3.0, 4.0 / 7.0, 1.0 / 2.0, 2.0 / 5.0, 1.0 / 3.0}};

// Rewrites the trial SP-curve from the piece on top of the stack and tests
// it at the test fractions in order: the index of the first unfit one, or
// -1 when it fits at all five (0 when the trial curve cannot be rewritten).
int CNS__first_unfit_fraction(CNS_sp_sample_stack* stack, const pspace_sample* start, const pspace_sample* end,
                              node* curve, bool curve_on_surface, const CNS_sp_surface_info* info,
                              CNS_sp_options* options);

// A reference for `CNS__deviation_verdict`: a point with a unit direction,
// two reference chords (start and end each), a fraction and the tolerance.
struct CNS_deviation_reference {
    vector point;
    vector direction;
    vector chord_starts[2];
    vector chord_ends[2];
    double fraction;
    double tolerance;
};
// A when t is below `RES_relative`, b when above 1 - `RES_relative`, else
// the point at t on the segment. Nothing calls it but the verdict below.
vector CNS__interpolate_points_clamped(vector a, vector b, double t);
// The verdict of x against the reference: mode 1 measures x - point,
// without its component along the direction when `remove_along`; mode 2
// accepts x near a chord's end while the point is near its start, else
// measures x - point without its component along the chords' directions
// interpolated at the fraction. Nothing in the generator calls it.
CNS_fit_verdict CNS__deviation_verdict(vector x, const CNS_deviation_reference* reference, int mode,
                                       bool remove_along);

// Places the control point of the top piece and tests it: 0 fits, 1 no
// control point or a corrected tangent, 2 unfit or badly shaped, 3 a sharp
// turn at a degeneracy. `*failing` gets the first unfit test fraction (-1
// when none was found). The samples are copied back on success only.
int CNS__fit_polygon_segment(CNS_sp_sample_stack* stack, pspace_sample* start, pspace_sample* end, node* curve,
                             bool curve_on_surface, const CNS_sp_surface_info* info, CNS_sp_options* options,
                             int* failing);
// Whether the control polygon of the top piece runs wild: its midpoint
// far off or far along the chord, or a leg's midpoint out of the box.
bool CNS__segment_shape_bad(const CNS_sp_sample_stack* stack, const pspace_sample* start, const pspace_sample* end,
                            const CNS_sp_surface_info* info, const CNS_sp_options* options);
// Whether the tangents turn by more than 72 degrees with a degeneracy near
// either end.
bool CNS__turn_at_degeneracy(const pspace_sample* start, const pspace_sample* end, const CNS_sp_surface_info* info,
                             const CNS_sp_options* options);
// Whether both ends lie at a surface degeneracy (within 3 x tolerance).
bool CNS__ends_at_degeneracies(const pspace_sample* start, const pspace_sample* end,
                               const CNS_sp_surface_info* info, const CNS_sp_options* options);
// Depth 30 reached, or the piece shorter than `CNS__min_segment_length`.
bool CNS__segment_too_short(const pspace_sample* start, const pspace_sample* end, int depth, double tolerance);
// max(chord of the curve points, mean speed x parameter span); speeds are
// at least `floor`, 1.0 when neither end knows its own.
double CNS__segment_length_estimate(const pspace_sample* start, const pspace_sample* end, double floor);
// max(0.1 x tolerance, 10 x `RES_linear`).
double CNS__min_segment_length(double tolerance);

// The continuation of the split loop after the piece of `segment` gave r:
// the new running result; may push, re-base or clear pending segments.
// `committed` counts the polygon points this split has committed.
CNS_polygon_result CNS__continue_after_piece(CNS_sp_sample_stack* stack, CNS_sp_pair_stack* segments,
                                             const CNS_sp_sample_pair* segment, const CNS_polygon_result* r,
                                             CNS_uv accumulated, CNS_uv input_shift,
                                             const CNS_polygon_result* running, int depth, int loop_count,
                                             int committed, double tolerance);
CNS_polygon_result CNS__continue_after_fit(CNS_sp_pair_stack* segments, const CNS_sp_sample_pair* segment,
                                           const CNS_polygon_result* r, CNS_uv accumulated,
                                           const CNS_polygon_result* running, int depth, int loop_count,
                                           int committed);
CNS_polygon_result CNS__continue_after_seam(CNS_sp_sample_stack* stack, CNS_sp_pair_stack* segments,
                                            const CNS_sp_sample_pair* segment, const CNS_polygon_result* r,
                                            CNS_uv accumulated, const CNS_polygon_result* running, int depth,
                                            int loop_count, int committed, double tolerance);
CNS_polygon_result CNS__continue_after_degeneracy(CNS_sp_sample_stack* stack, CNS_sp_pair_stack* segments,
                                                  const CNS_sp_sample_pair* segment, const CNS_polygon_result* r,
                                                  CNS_uv accumulated, CNS_uv input_shift,
                                                  const CNS_polygon_result* running, int depth, int loop_count,
                                                  int committed, double tolerance);
// Whether two samples stand for one point: target parameters within the
// angular precision, or surface points nearer than max(0.01 x tolerance,
// `RES_linear`).
bool CNS__samples_coincide(const pspace_sample* first, const pspace_sample* second, double tolerance);

// The answer for a piece that neither fits nor may be split: a seam
// crossing (3), a re-projected end (6), a two-piece bridge (0), a
// degeneracy (4), else failure (7).
CNS_polygon_result CNS__resolve_difficult_segment(CNS_sp_sample_stack* stack, int r, pspace_sample start,
                                                  pspace_sample end, double shift_u, double shift_v, node* curve,
                                                  bool curve_on_surface, int sense, const CNS_sp_surface_info* info,
                                                  CNS_sp_options* options);
// Bridges the samples by two quadratic pieces meeting with one tangent: on
// success the first is committed and the second written above the top.
// Needs two free stack entries.
bool CNS__fit_two_piece_g1(CNS_sp_sample_stack* stack, pspace_sample* start, pspace_sample* end, double shift_u,
                           double shift_v, node* curve, bool curve_on_surface, const CNS_sp_surface_info* info,
                           CNS_sp_options* options);
// Whether the piece bends too much on the surface to be tried as one.
bool CNS__segment_too_curved(const pspace_sample* start, const pspace_sample* end, const CNS_sp_surface_info* info,
                             const CNS_sp_options* options);

// ---------------------------------------------------------------------------
// Isoparameter extraction (interim bodies in cns_extracted_curve.cpp until
// its module provides it), hull clashes (cns_hull.cpp) used by the surface
// enquiries, and the point-near-segment test
// (cns_point_near_segment.cpp).
// ---------------------------------------------------------------------------

// A new curve of the surface at constant u (direction 0: the curve runs
// along v) or v (any other direction), in the simplest exact form the
// surface allows: a copy of the section or profile, a line, a circle, a
// B-curve, a blend boundary curve, a PE curve, else a straight parameter
// line as an SP-curve (`force_sp_line`, or a parameter outside the natural
// range with `allow_extended`). Every node made takes `permanence` (2
// permanent, 3 temporary). Null for analytic surfaces, at a degenerate end
// and wherever the line does not exist.
node* CNS_extracted_curve(node* surface, int direction, double parameter, bool allow_extended, bool force_sp_line,
                          int permanence);
// The straight parameter line of the surface as an SP-curve over the
// natural or (`use_extended`) the extended range of the other direction.
node* CNS_extracted_sp_line(node* surface, int direction, double parameter, bool use_extended, int permanence);
// The extracted curves by surface kind.
node* CNS_extracted_swept(SWEPT_SURF_s* swept, int direction, double parameter, int permanence);
node* CNS_extracted_spun(SPUN_SURF_s* spun, int direction, double parameter, int permanence);
node* CNS_extracted_offset_swept(OFFSET_SURF_s* offset, int direction, double parameter, int permanence);
node* CNS_extracted_offset_spun(OFFSET_SURF_s* offset, int direction, double parameter, int permanence);
node* CNS_extracted_b_surface(B_SURFACE_s* b_surface, int direction, double parameter, int permanence);
node* CNS_extracted_blended_edge(BLENDED_EDGE_s* blend, int direction, double parameter, int permanence);
// The boundary curve of a blended edge on `side` (0 or 1), oriented along
// the blend's u; null when none is found.
node* extract_blend_edge(BLENDED_EDGE_s* blend, int side, int permanence);

// The isoparameter SP-curve at c = `parameter` of u (`constant_u`) or v
// over [t0, t1] of the other parameter.
node* CNS_sp_curve_uv_line(node* surface, double parameter, double t0, double t1, bool constant_u, int permanence);

// The clash code of two hulls: 0 one lies in the other (a point hull in
// the other, a corner of one solid inside the other, or solid centres
// closer than half their shortest edges), 1 they may clash, 2 apart, 3 one
// corner of one touches the other and its other corners lie outside, 4
// several corners lie on a face of the other and the rest outside.
int CNS_hulls_clash(const HULL_s* first, const HULL_s* second);

// True when the point lies closer than w + 2 `RES_linear` to the line
// through a and b and its foot lies between a and b (each end within
// `RES_linear`); when a and b coincide, true when the point lies closer
// than w + 2 `RES_linear` to a.
bool CNS_point_near_segment(vector point, vector a, vector b, double w);

// ---------------------------------------------------------------------------
// The steps of the hull clash test, each callable on its own
// (cns_hull.cpp). r is the tolerance; hulls that are null or whose counts
// do not fit their vectors are never excluded.
// ---------------------------------------------------------------------------

// Runs `CNS_hull_face_against_corners` over the planes of hull_a in order
// while it answers 4 (undecided); the last answer (4 for no planes).
int CNS_hull_faces_against_corners(vector* contact, const HULL_s* hull_a, const HULL_s* hull_b, double r);
// The corners of hull_b against plane `index` of hull_a: 0 all outside it,
// 1 one touches hull_a (stored in `contact`) and the rest lie outside, 2 one
// touches and not all the rest lie outside, 3 several touch and the rest
// lie outside, 4 undecided (also a corner inside hull_a beyond the plane,
// or an index out of range). Plane 0 of a planar hull_a answers 4 when
// `CNS_corners_meet_plane`, else 0.
int CNS_hull_face_against_corners(vector* contact, const HULL_s* hull_a, const HULL_s* hull_b, int index, double r);
// True unless every corner of hull_b lies more than r from plane 0 of
// hull_a, all on one side.
bool CNS_corners_meet_plane(const HULL_s* hull_a, const HULL_s* hull_b, double r);
// The corners of `hull` against the oriented box at `corner` with face
// normals `normal_a`, `normal_b` (and their cross product) and edge lengths
// a, b, c along them: 0 a corner lies inside, 2 all corners lie beyond one
// face, 1 otherwise.
int CNS_box_corners_against_slabs(const HULL_s* hull, vector corner, vector normal_a, vector normal_b,
                                  double length_a, double length_b, double length_c, double r);

// ---------------------------------------------------------------------------
// Sanitising composite curves and surfaces (cns_cpc_cps_support.cpp,
// cns_cpc_sanitise.cpp, cns_cps_sanitise.cpp).
//
// The sanitisers split every Bezier segment or patch of a composite whose
// control polygon has a null chord, bulges, turns through more than a right
// angle or (patches) twists, until each piece is acceptable, and record the
// outcome in the Bezier form's `check`: 'U' unexamined, 'S' subdivided, 'V'
// valid, 'I' invalid; 'V' and 'I' are final. Split halves take the
// composite's node class; a split records its parameter in the unit range
// (square) of its top-level segment (patch). Subdivision under one top-level
// piece stops at `CNS_sanitise_depth_limit` levels: a deeper split is a
// failure of this module. Counts, orders and dimension of the form, and the
// trees under it, are checked against their arrays before anything is read:
// a mismatch gives 5 and 'I'.
//
// The patch checks run under `GCH_check_handler`: a fault reported ends the
// check with its code; `result` (three doubles, set null first by the
// handler) receives the place of the fault. Points coincide when
// `GCH__points_coincide` says so; control points are compared with their
// weights divided out.
// ---------------------------------------------------------------------------

struct QSU_side_flags;

inline constexpr int CNS_sanitise_depth_limit = 50;
// The exceptions of the error checkers (class 8, module "CNS").
inline constexpr int CNS_code_bad_segment = 181;
inline constexpr int CNS_code_bad_patch = 182;

// `count` control points of `dimension` doubles as Cartesian points (the
// weight divided out for dimension 4).
void CNS__cartesian_points(vector* out, const double* values, int count, int dimension);

// Runs `GCH__full_basic_segment` on a new segment under `GCH_check_handler`;
// on a fault copies its result vector into `result` and raises exception 181.
void CNS__cpc_error_checker(vector* result, BASIC_SEGMENT_s* segment, int order, int dimension);
// Runs `CNS__patch_check` on a new patch whose box in its top-level patch is
// [u_low, u_high] x [v_low, v_high]; a fault, or a degenerate side that does
// not lie on the top-level patch's boundary (a whole-number parameter),
// raises exception 182 with the place in `result`.
void CNS__cps_error_checker(vector* result, BASIC_PATCH_s* patch, int u_order, int v_order, int dimension,
                            double u_low, double u_high, double v_low, double v_high);

// The patch checks, for use under `GCH_check_handler`: true when
// acceptable. `CNS__patch_check` runs the basic check, the collapse test,
// the tree's side test, the coincidence of degenerate sides and the corner
// chords; a failure that reported nothing is fault 134 "Invalid $node".
bool CNS__patch_check(vector* result, node* patch, int u_order, int v_order, int dimension);
// Node type (16), box, lengths above `RES_linear` when set (3), weights
// above 0 (17), control points in the safe box (12), else fault 134.
bool CNS__basic_patch_check(vector* result, node* patch, int u_order, int v_order, int dimension);
// True (the first control point in `result`) when every row, or every
// column, of the mesh is one point; reports nothing.
bool CNS__patch_collapsed(vector* result, node* patch, int u_order, int v_order, int dimension);
// The degenerate sides of the whole tree: none, one, or two opposite ones
// across an order above 2; each must be degenerate in every leaf along it
// (fault 147 with a corner or leaf control point).
bool CNS__patch_tree_sides_check(vector* result, node* tree, int u_order, int v_order, int dimension);
// Every point of a degenerate side coincides with every later one (fault
// 147 with the earlier point). `points`: the Cartesian mesh, row by row.
bool CNS__degenerate_sides_coincide(vector* result, const vector* points, int u_order, int v_order,
                                    const QSU_side_flags& sides);
// The polyline check of a count of points taken `stride` apart.
using CNS_polyline_check = bool (*)(vector* result, const vector* points, int count, int stride);
// Each boundary polyline of a side that is not degenerate (row 0, last row,
// column 0, last column) passes `check`, whose own fault only warns; a
// failure is fault 149 "Null chord at corner(s)".
bool CNS__corner_chords_check(vector* result, const vector* points, int u_order, int v_order,
                              CNS_polyline_check check, const QSU_side_flags& sides);
// True when every leaf of the tree along the side (end 0 start, 1 end, of
// direction 'U' or 'V') is degenerate there; otherwise `result` holds a
// control point of the first leaf that is not. Reports nothing.
bool CNS__side_leaves_degenerate(vector* result, node* tree, int end, char direction, int u_order, int v_order,
                                 int dimension);
// A "SUPER_PATCH" with patch halves, split direction and split parameter
// (fault 133 "Invalid $node", result null).
bool CNS__super_patch_check(vector* result, node* patch);

// The twist test of a Bezier patch (fault 150): the legs of the mesh as
// unit vectors, a corner normal for each quadrant at each point. A point
// whose every quadrant has parallel legs running one way, two normals of a
// cell more than a right angle apart, or antiparallel normals meeting at a
// point (a fold) fail; `result` holds the mesh point.
bool CNS__patch_twist_check(vector* result, node* patch, int u_order, int v_order, int dimension);
bool CNS__twist_test(vector* result, const vector* points, int u_order, int v_order, const QSU_side_flags& sides,
                     node* patch);
// `normals`: four per mesh point in the quadrant order +u+v, -u+v, -u-v,
// +u-v; a missing quadrant's slot is the null vector.
bool CNS__twist_cell_test(vector* result, const vector* points, const vector* normals, int u_order, int v_order,
                          const QSU_side_flags& sides);
bool CNS__twist_fold_test(vector* result, const vector* points, const vector* normals, int u_order, int v_order,
                          const QSU_side_flags& sides);

// Sanitises a CPC: 0 valid ('V', or 'S' when both flags are 0; a CPC marked
// 'V' is not touched), 1 a bad weight, 2 a null end chord (its point in
// `result`), 3 subdivision failed in this module, 4 the full check of the
// result failed, 5 marked 'I' already, damaged counts, or another fault.
// Every code but 0 leaves 'I'. An error of another module is passed on
// (class 6) after `check` is set to 'I'. Receive passes (0, 1).
int CNS_sanitise_cpc(vector* result, CPC_s* cpc, int self_intersection, int validate);
// The segment over [start, end] of its top-level segment, or a new
// "SUPER_SEGMENT" of sanitised halves replacing it (the segment freed);
// `depth` levels below the top. Unwinds on a failure.
node* CNS__sanitise_segment(vector* result, node* segment, int order, int dimension, double start, double end,
                            int permanence, int depth);
// The parameter splitting a null chord i at (i + 0.5) / (order - 1).
bool CNS__null_chord_split_parm(double* t, const BASIC_SEGMENT_s* segment, int order, int dimension);
// The parameter at which the two halves turn equally, for a polygon
// turning more than a right angle plus the angular precision.
bool CNS__turning_split_parm(double* t, BASIC_SEGMENT_s* segment, int order, int dimension);
// Splits at t into checked halves (`CNS__cpc_error_checker`) joined by a new
// "SUPER_SEGMENT" whose `split` is start + (end - start) t.
SUPER_SEGMENT_s* CNS__split_segment(vector* result, const BASIC_SEGMENT_s* segment, int order, int dimension,
                                    double t, double start, double end, int permanence);
// The first null chord of `count` points of `dimension` doubles: the last
// chord, then chords 0 up to count - 4, then chord count - 3.
bool CNS__null_chord(int* index, const double* vertices, int count, int dimension);
// The turning angle of the control polygon, weights divided out.
double CNS__polygon_turning(const double* vertices, int count, int dimension);
// The parameter in (0, 1) at which the two halves of a polygon of total
// turning `turning` turn equally (`REL_two_point` at `scale`); 0.5 when the
// root finder fails.
double CNS__turning_balance_parm(const double* vertices, int count, int dimension, double turning, double scale);

// Sanitises a CPS: 0 valid ('V'), 1 a bad weight, 2 a chord or side fault
// (62, 147, 149), 3 subdivision failed in this module, 5 marked 'I'
// already, damaged counts, or another fault; every code but 0 leaves 'I'.
// The self-intersection flag only warns "Self-intersection check requested
// of CNS_sanitise_cps" on success; the validate flag has no effect.
int CNS_sanitise_cps(vector* result, CPS_s* cps, int self_intersection, int validate);
// The patch over [u_low, u_high] x [v_low, v_high] of its top-level patch,
// or a new "SUPER_PATCH" of sanitised halves replacing it (the patch
// freed). `columns`: the direction flag (set: lines along v examined
// first). Unwinds on a failure.
node* CNS__sanitise_patch(vector* result, node* patch, int u_order, int v_order, int dimension, double u_low,
                          double u_high, double v_low, double v_high, bool columns, int permanence, int depth);
// Splits at t (in u when `in_u`) into checked halves joined by a new
// "SUPER_PATCH"; the halves' boxes are returned.
SUPER_PATCH_s* CNS__split_patch(vector* result, interval* first_u, interval* first_v, interval* last_u,
                                interval* last_v, const BASIC_PATCH_s* patch, int u_order, int v_order,
                                int dimension, double t, bool in_u, interval u_range, interval v_range,
                                int permanence);
// The split tests of a patch: a null chord (its split direction in
// `*in_u`), a bulging line, a turning line, each over the lines of
// direction `columns` (set: columns, lines along v).
bool CNS__patch_null_chord_split_parm(double* t, bool* in_u, const BASIC_PATCH_s* patch, int u_order, int v_order,
                                      int dimension, bool columns);
bool CNS__patch_bulge_split_parm(double* t, BASIC_PATCH_s* patch, int u_order, int v_order, int dimension,
                                 bool columns);
bool CNS__patch_turning_split(double* t, const BASIC_PATCH_s* patch, int u_order, int v_order, int dimension,
                              bool columns);
// Copies column `index` (`columns` set) or row `index` of the mesh, as
// stored (dimension doubles a point).
void CNS__patch_mesh_line(double* out, const BASIC_PATCH_s* patch, int u_order, int v_order, int dimension,
                          bool columns, int index);
// A new CPS of `col_count` x `row_count` patches from their vertices
// (u_order x v_order x dimension doubles a patch, column fastest), each
// checked and sanitised; `check` 'V' with `validate`, else 'S'; permanent
// for permanence 2. None when a patch fails its check or subdivision fails
// in this module; an error of another module is passed on (class 6).
CPS_s* cps_internal(int dimension, int col_count, int row_count, int u_order, int v_order, const double* vertices,
                    char sense, int permanence, bool validate);
// `cps_internal` in a temporary frame, cleared when it makes none.
CPS_s* CNS_create_cps(int dimension, int col_count, int row_count, int u_order, int v_order, const double* vertices,
                      char sense, int permanence, bool validate);

// ---------------------------------------------------------------------------
// Blended edges (cns_blended_edge.cpp and the files of its pieces)
// ---------------------------------------------------------------------------

struct GDS_blend_side;
struct box;

// The sides of a blend: side 0 and side 1, and per side a companion (the
// second surface of a cliff edge), null unless that side is a cliff edge.
// The records are read and rewritten in place.
struct CNS_blend_sides {
    GDS_blend_side* side[2];
    GDS_blend_side* companion[2];
};

// The surface swept by a ball rolling on the two sides, sought near
// `help_point` within `within` (null: anywhere), its nodes of `permanence`
// (2 permanent, 3 temporary), starting and ending at `start` and `end` when
// these are not null vectors. `*status` 0 made; 1 failed; 2 an offset went
// beyond its limit; 6 a chamfer made only as a temporary construction
// surface. Answers the new surface or null.
node* CNS_blended_edge(int* status, CNS_blend_sides* sides, vector help_point, const vector* side_help_points,
                       const box* within, const box* side_boxes, int permanence, vector start, vector end);

// ---------------------------------------------------------------------------
// Bezier segment trees (cns_segment_tree.cpp): the cached box, hull and
// derivative bound of a basic segment, the search, copy, rescaling,
// permanence and freeing of whole trees, and the box and bound of a
// PARACURVE's tree. A tree deeper than `QCU_segment_tree_depth_limit`, or
// one that reaches a node twice, is corrupt: the tree operations raise the
// corrupt-file failure (class 8, code 164) for it before changing anything.
// A segment holding fewer than order x dimension values has no box, hull or
// bound.
// ---------------------------------------------------------------------------

// The segment's `segment_box` (control points of `order` x `dimension`
// doubles, weights divided out), computed and stored (logged) when still
// null, copied to `out`; `out` null for a short segment. Returns `out`.
box* CNS_ensure_seg_box(box* out, BASIC_SEGMENT_s* segment, int order, int dimension);
// The segment's `hull`, built and attached when still null: permanent for a
// permanent segment (logged first), else moved into the segment's own
// temporary frame. Null for a short segment.
HULL_s* CNS_ensure_seg_hull(BASIC_SEGMENT_s* segment, int order, int dimension);
// The segment's `t_length`, set to `SOL_bezier_deriv_bound` of its control
// points (logged) when still null.
double CNS_ensure_seg_deriv_bound(BASIC_SEGMENT_s* segment, int order, int dimension);

// The node of the tree whose interval is [want_low, want_high] (ends equal
// to 72 double epsilons), starting from `tree` over [low, high]; null when
// no node has that interval.
node* CNS_find_segment_of_interval(double low, double high, node* tree, double want_low, double want_high);
// A copy of the tree in the permanence asked (2 permanent, else temporary),
// the hull of every basic segment copied with it.
node* CNS_copy_segment_tree(node* root, int permanence);
// Maps every `split` of the tree from [a, b] to [c, d] (logged) and raises
// `*max` (null: none yet) to the largest `t_length` in the tree.
void CNS_rescale_segment_tree(double* max, node* root, double a, double b, double c, double d);
// Makes every node of the tree, and the hull of every basic segment,
// permanent (tagged); nodes already permanent are left alone.
void CNS_make_segment_tree_permanent(node* root);
// Frees every node of the tree and the hull of every basic segment.
void CNS_free_segment_tree(node* root);

// The union of the ensured boxes of the basic segments of segment tree `seg`
// of the PARACURVE's CPC; null when the CPC has no such tree or no box.
box* CNS_paracurve_box(box* out, PARACURVE_s* paracurve);
// The `t_length` of the root of that tree when set; otherwise the largest
// ensured `t_length` of its basic segments, stored into a super-segment
// root. Null when the CPC has no such tree.
double CNS_paracurve_deriv_bound(PARACURVE_s* paracurve);

// ---------------------------------------------------------------------------
// SP-curve charts, isoparameter SP lines, extension and joining
// (cns_sp_curve.cpp), and the curve utilities they use (cns_vertex.cpp)
// ---------------------------------------------------------------------------

// A new chart of the SP-curve in its node class: points from the start to
// the end of its interval, every chord turning less than 0.4 radians from
// the curve's tangents (`angular_error` 0.4), `chordal_error` the largest
// distance of the curve from a chord found (at least `RES_linear`). Built
// with the thread's `RES_linear` at the session value, put back on every
// exit; null when that value is refused. The working list is cleared.
SP_CHART_s* CNS_sp_build_chart(SP_CURVE_s* curve);

// Lengthens a straight SP line (a 2-D B-curve of degree 1 with two
// vertices, not rational, not an isoparameter line of its surface) to the
// parameter box (null: none), completed from the surface's natural ranges
// and narrowed to the nearest discontinuity lines beyond its ends. An end
// moves at most ten times the line's parameter length, also towards a side
// the box leaves open; towards a bounding side without limit when
// `allow_unbounded` is set. A crossing inside the old range is a warning
// ("Knot doesn't extend domain when expected to!") and leaves that end.
// True when the curve changed: its chart is then freed, its scales null and
// its flags unknown.
bool CNS_extend_sp_curve(SP_CURVE_s* curve, const uvbox* box, bool allow_unbounded);

// The two B-curves joined at the end of the first and the start of the
// second, in `permanence`: same degree, vertex dimension and rationality,
// not periodic, each with a knot of full multiplicity at the joint (else
// null). The second's knots are shifted to start at the first's last knot;
// the vertices are concatenated with the joint vertex once and the joint
// knot of multiplicity degree. Two straight pieces of degree 1 whose joint
// lies within `RES_linear` of the line through their outer ends give that
// line of two vertices. Counts beyond 32767 are reported (class 2), null.
B_CURVE_s* CNS_join_b_curves_2d(B_CURVE_s* const pair[2], int permanence);

// The SP-curve in `permanence` of the two bounded SP-curve pieces joined:
// both on the same surface, sense '+', the end of the first and the start
// of the second relaxed together when further apart than `RES_linear`
// (session value), the B-curves cut to the pieces, which must meet keeping
// their direction. Null when any of that fails; the cut pieces are deleted.
SP_CURVE_s* CNS_join_sp_pieces(bounded_curve first, bounded_curve second, int permanence);

// A new permanent B-curve of the piece of the B-curve between the two
// parameters (clamped ends); null when the extraction fails.
B_CURVE_s* b_curve_of_interval(B_CURVE_s* curve, double t_low, double t_high);

// Whether two vectors point the same way: their unit vectors, times the
// larger length (at least 100 `RES_linear`), lie within `RES_linear`; false
// for a vector of (scaled) unit length at most 1.6e-14.
bool same_direction(vector a, vector b);

// ---------------------------------------------------------------------------
// Safe extension limits of surfaces (cns_extension_limit.cpp), knot
// clamping and data renewal of B-geometry (cns_b_geometry_renewal.cpp),
// for the extension of B-curves and B-surfaces
// ---------------------------------------------------------------------------
// Codes of the extension limits: 0 no limit at this end, 1 none could be
// determined, 2 a limit beyond the natural end, 4 the natural end itself
// is the limit, 5 the end must not be passed (no value). The limit is set
// exactly for 2 and 4, else null. Direction 0 u, 1 v; end 0 low, 1 high.
// Nothing is reported.

// The safe limit of one end of one direction of the surface, by its type.
// `closed_flag` goes to the swept and spun cases.
int surface_extension_limit(double* limit, node* surface, int direction, int end, bool closed_flag);

// The limit of the profile direction u of a swept surface (or an offset of
// one) and of a spun surface (or an offset of one).
int swept_extension_limit(double* limit, node* surface, int end, bool closed_flag);
int spun_extension_limit(double* limit, node* surface, int end, bool closed_flag);

// Computes `safe_u_range` and `safe_v_range` of the B-surface's
// SURFACE_DATA once (logged before the store): each end moved out to where
// the surface's extension lines along that side meet, or by 100 times the
// range when they do not, or kept at a corner that cannot be evaluated.
void b_surface_safe_ranges(B_SURFACE_s* surface);

// When the surface has a direction with unclamped knots (types 2, 3) that
// is not closed, replaces its data by the data of its natural region; the
// node is logged, the old data freed, the caches told. Returns 0.
int clamp_b_surface_knots(B_SURFACE_s* surface);

// The same for a B-curve with unclamped knots (closed or not). Returns 0.
int clamp_b_curve_knots(B_CURVE_s* curve);

// Gives the node new, unfilled NURBS data of the sizes asked (vertex
// counts per direction and distinct knot counts), keeping degrees, vertex
// dimension, closed, periodic and rational flags; knot types 1, form 1.
// The old data is freed, the node logged and its caches told.
void renew_b_surface_nurbs(B_SURFACE_s* surface, int n_u_vertices, int n_v_vertices, int n_u_knots,
                           int n_v_knots);
void renew_b_curve_nurbs(B_CURVE_s* curve, int n_vertices, int n_knots);

// ---------------------------------------------------------------------------
// Knot removal from fitted B-curves (cns_crvfit_remove_knots.cpp), the
// plane of a planar B-surface (cns_plane_of_surface.cpp), and SP-curves and
// geometry moved to a coincident surface (cns_sp_substitute_coi_surf.cpp)
// ---------------------------------------------------------------------------

// Thins the knots of the curve within the tolerance (scaled for rational
// data by the smallest weight over one more than the largest point
// length): 0 with *out new workspace data of fewer knots, 1 when nothing
// could be removed (a single Bezier span among them; *out untouched). The
// input is only read.
int CNS_crvfit_remove_knots(NURBS_CURVE_s** out, const NURBS_CURVE_s* curve, double tolerance);

// The plane of the surface: a "PLANE" itself; for a "B_SURFACE" whose
// control points lie in one plane within `RES_linear`, a new plane of the
// allocation kind through its first control point, x axis towards the
// first control point of the last u row; otherwise (also for none or a
// deleted node) null.
node* CNS_plane_of_surface(node* surface, int permanence);

// Re-expresses the SP-curve's control points in the parameters of the
// coincident new surface of the same kind (plane, cylinder, cone, sphere,
// torus) and hangs it on that surface (logged, caches told): true. False,
// with nothing changed, for other kinds or kinds that differ, a rational
// B-curve or one not in two dimensions, spheres whose axes are not
// parallel, or a failing first point. A plane's control points are all
// mapped before any is written; a failing one is the severe report "Oh
// dear", which unwinds with the curve unchanged.
bool CNS_sp_substitute_coi_surf(SP_CURVE_s* sp, node* new_surface);

// Replaces the geometry node by the coincident new one everywhere: in the
// faces or edges on it, in the geometry built on it and, recursively (at
// most 64 levels, else the corrupt-data failure), between their own
// dependents; every node written is logged first and the changes are told
// to the model-change loggers. Then deletes the old node and answers what
// `MOD_delete_geom_and_get_next` answers.
node* CNS_substitute_coi_surface(node* old_node, node* new_node);

// Whether the dependent b may replace a: when b is an offset surface, or
// not both carry an offset surface.
bool CNS_coi_substitute_allowed(node* a, node* b);

// Whether an offset surface is built on the node.
bool CNS_has_offset_owner(node* geometry);

// Moves a node the part holds on its surface (or curve) chain, and then the
// nodes it is built on, to the head of the part's boundary surface (curve)
// chain, logging every node touched; nothing for a node not held there.
void CNS_move_to_boundary_chain(node* geometry, node* part);

// ---------------------------------------------------------------------------
// Uniform sampling parameters (bge_uniform_parms.cpp)
// ---------------------------------------------------------------------------

// The n + 1 parameters k / n, k = 0 .. n, with the first exactly 0 and the
// last exactly 1: on the stack up to 25 values, else in work memory
// released with the record. Empty for n below 1.
class BGE_uniform_parms {
public:
    explicit BGE_uniform_parms(int n);
    ~BGE_uniform_parms();
    BGE_uniform_parms(const BGE_uniform_parms&) = delete;
    BGE_uniform_parms& operator=(const BGE_uniform_parms&) = delete;
    const double* values() const { return values_; }
    int count() const { return count_; }
    bool allocated() const { return values_ != nullptr && values_ != local_; }

private:
    static constexpr int local_size = 25;
    double local_[local_size];
    double* values_ = nullptr;
    int count_ = 0;
};

// Samples the B-curve data at n + 1 uniform parameters into `out` through
// `CNS_sample_at_parms` (flag 1), passing `data` and `extra` through, and
// answers its result. n below 1 is a mild internal report (class 2) and
// answers 0 without sampling.
int BGE__uniform_parms_interval(interval* out, int n, void* data, void* extra);

// The B-curve sampler fed with parameters: `data` the B-curve, `extra` (may
// be null: 0) a pointer to the coordinate index 0, 1 or 2; `parms` (count
// values) are curve parameters, or with `flag` fractions of the curve's
// range. `*out` the least and largest value of that coordinate of the
// points there. 1 sampled; 0 (out untouched) for no B-curve, no
// parameters, a coordinate out of range or a failed evaluation.
int CNS_sample_at_parms(interval* out, const double* parms, int count, void* data, void* extra, bool flag);

// ---------------------------------------------------------------------------
// PE (evaluator-defined) curves and surfaces: makers, generation and
// regeneration (cns_pe_curve.cpp, cns_pe_surf.cpp), their Bezier segment and
// bicubic patch tree approximations, and the segment trees of PE parameter
// lines (cns_pe_parm_line.cpp).
//
// Result codes of generation, handed back by every maker in `*status`: 0
// made; 1 unknown evaluator (or internal kind); 2, 3, 8, 9 the frustrum's
// initialisation statuses 5, 6, 7 (bad evaluator data), 8; 4 no first
// derivatives; 5 the approximation failed, or a degenerate or
// self-intersecting curve; 6 invalid maker arguments; 7 any other failure
// (damaged internal data among them). Every maker builds temporary nodes and
// makes them permanent after success when `permanence` is 2; it returns the
// new node, or null when the result is not 0.
// ---------------------------------------------------------------------------

struct svec;

// An external PE curve on the evaluator named by the key (not a C string),
// with its integer and real data copied and the transform deep-copied.
PE_CURVE_s* CNS_ext_pe_curve(int* status, int key_length, const char* key, int data_length, int int_count,
                             const int* ints, int real_count, const double* reals, TRANSFORM_s* transform,
                             int permanence);
// The constant-parameter line of a PE surface, blended edge or offset
// surface as an internal PE curve (direction 0: the parameter is a u value,
// the line runs along v). An illegal surface is a mild report (class 4),
// status 7 and null.
node* CNS_pe_parameter_line(int* status, node* surface, int direction, double parameter, int permanence);
// The piece [low, high] of a PE curve; `approx_piece`, when given, is the
// subtree of the base's approximation over exactly [low, high].
PE_CURVE_s* CNS_pe_curve_segment(int* status, PE_CURVE_s* base, node* approx_piece, double low, double high,
                                 int permanence);
// A PE curve projected along `vector` through `point` (the vector stored
// normalised).
PE_CURVE_s* CNS_pe_projected_curve(int* status, PE_CURVE_s* curve, vector point, vector direction, int permanence);
// The PE curve of a parameter-space B-spline on a surface (a "PCURVE").
PE_CURVE_s* CNS_pe_curve_of_pcurve(int* status, node* surface, int vertex_dimension, int order, int vertex_count,
                                   const double* vertices, const double* knots, bool periodic, bool bsp_parms,
                                   int permanence);
// The base PE curve trimmed to [low, high], through its seam when periodic.
PE_CURVE_s* CNS_pe_trimmed_curve(int* status, PE_CURVE_s* base, double low, double high, int permanence);
// `*status` = `gen_pe_curve(curve)`; returns the curve.
PE_CURVE_s* CNS_generate_pe_curve(int* status, PE_CURVE_s* curve);
// Checks a PE curve and derives its approximation, scales and parameter
// properties; returns a result code. Unknown data or frustrum answers are
// severe reports, which unwind.
int gen_pe_curve(PE_CURVE_s* curve);
// Receive and rollback: resets the scales (the curve logged first) and
// regenerates; a failure leaves no approximation. Returns the curve.
PE_CURVE_s* CNS_regenerate_pe_curve(int* status, PE_CURVE_s* curve);
// Withdrawn: a severe report naming `CNS_pe_parameter_line`.
int CNS_pe_offset_parm_line();
// Withdrawn: warnings "This function is due to be retired."; 0 and 2.
int CNS_bspline_from_sp();
int CNS_split_pe_sp_curve();

// The approximation of a PE curve by a tree of cubic Bezier segments over
// [0, 1]: at most twelve splitting passes, then one forced pass (which marks
// the curve "ZEL/RADA_BAD_FG"). True when `approx` exists afterwards;
// failures free the run's temporaries.
bool CNS_pe_curve_approx(PE_CURVE_s* curve, bool no_second_derivatives);
// The per-segment step of a pass (a `QCU_segment_fn`; `context` is the run's).
int CNS_pe_approx_segment(node* segment, double t0, double t1, int order, int dimension, void* context);
// Whether no two legs of the cubic control polygon turn between about 72
// and 108 degrees; with `want_estimate` the polygon's curvature estimate is
// stored in `*curvature_estimate`.
bool CNS_bezier_polygon_smooth(double* curvature_estimate, const double* segment, int dimension, bool want_estimate,
                               double tolerance);
// A curvature estimate of the three legs of a cubic control polygon (ten
// times the modelling size when a leg is no longer than the tolerance).
double CNS_bezier_polygon_curvature(const vector legs[3], const double squared_lengths[3], double tolerance);
// The sampling test of a cubic segment over [t0, t1] against the curve at
// seven fractions: false when curvature times distance exceeds 1 (unless
// forced). Raises the three maxima; sets `*failed` when the curve has no
// first derivatives there.
bool check_distance(bool* failed, double* max_distance, double* max_curvature, double* max_derivative_squared,
                    bool* no_second_derivatives, const double* segment, double curvature_estimate, double t0,
                    double t1, PE_CURVE_s* curve, bool force, double tolerance);

// External PE surface, as `CNS_ext_pe_curve`.
PE_SURF_s* CNS_ext_pe_surf(int* status, int key_length, const char* key, int data_length, int int_count,
                           const int* ints, int real_count, const double* reals, TRANSFORM_s* transform,
                           int permanence);
// The surface offset from `base` by `offset` as an internal PE surface.
PE_SURF_s* CNS_pe_offset_surface(int* status, node* base, double offset, int permanence);
// The region [u_low, u_high] x [v_low, v_high] of a PE surface;
// `approx_piece`, when given, is the subtree of the base's patch tree over
// exactly that box.
PE_SURF_s* CNS_pe_surf_region(int* status, PE_SURF_s* base, node* approx_piece, double u_low, double u_high,
                              double v_low, double v_high, int permanence);
// `*status` = `CNS_gen_pe_surf(surface)`; returns the surface.
PE_SURF_s* CNS_generate_pe_surf(int* status, PE_SURF_s* surface);
// Checks a PE surface and derives its approximation, scales and parameter
// properties; returns a result code.
int CNS_gen_pe_surf(PE_SURF_s* surface);
// Receive and rollback, as `CNS_regenerate_pe_curve`.
PE_SURF_s* CNS_regenerate_pe_surf(int* status, PE_SURF_s* surface);

// The bicubic patch tree approximation of a PE surface over [0, 1]^2. True
// when `approx` exists afterwards. Evaluation failures (exception 183) end
// the run without one; other failures are resignalled (class 6).
bool CNS_pe_surf_approx(PE_SURF_s* surface);
// The per-patch step of a pass (a `QSU_patch_fn`).
int CNS_pe_surf_approx_patch(node* patch, double u_low, double u_high, double v_low, double v_high, int u_order,
                             int v_order, int dimension, void* context);
// Evaluates the surface; any status but 0 and 2 raises the exception
// "QSU_svec_at_parms failed to find ..." (class 8, code 183).
int svec_at_parms(svec* out, vector* derivatives, int n_u, int n_v, double u, double v, node* surface,
                  bool triangular);
// The bicubic Bezier patch of four corners of Hermite data (S, Su, Sv, Suv
// each), Su scaled by du, Sv by dv and Suv by du x dv; corners (0, 0),
// (1, 0), (0, 1), (1, 1).
BASIC_PATCH_s* CNS_hermite_patch(const vector c00[4], const vector c10[4], const vector c01[4], const vector c11[4],
                                 double du, double dv, int permanence);
// Splits the box at `fraction` in u or v into a new super patch over two
// new basic patches of the surface (`corner_box`, when given, grows by the
// new corner points). Orders other than 4 by 4 or a dimension other than 3
// are a mild report (class 2).
SUPER_PATCH_s* split_basic(BASIC_PATCH_s* patch, int u_order, int v_order, int dimension, PE_SURF_s* surface,
                           double u_low, double u_high, double v_low, double v_high, bool split_in_u,
                           double fraction, int permanence, box* corner_box);
// `split_basic` for callers outside the approximation; the new patches get
// boxes, hulls and the old patch's `scale`.
SUPER_PATCH_s* CNS_split_basic_patch_pe(BASIC_PATCH_s* patch, int u_order, int v_order, int dimension,
                                        PE_SURF_s* surface, double u_low, double u_high, double v_low,
                                        double v_high, bool split_in_u, double fraction, int permanence);
// The fold test of the border polygons of a patch's control net: true when
// smooth; else `*direction` 1 when the worst fold lies along a row (u), 0
// along a column (v).
bool CNS_patch_polygon_smooth(int* direction, const BASIC_PATCH_s* patch, int dimension, int order);
// Raises `*max` to the largest cos^2 of a pair of legs turning back; true
// when it raised it.
bool CNS_polygon_turning(double* max, const vector legs[3]);
// The sampling test of a patch against the surface at 21 points: false
// when distance times curvature exceeds 0.5 (unless forced). Raises the
// maxima.
bool CNS_pe_patch_check(double* max_distance, double* max_curvature_1, double* max_curvature_2,
                        double* max_su_squared, double* max_sv_squared, const BASIC_PATCH_s* patch, double u_low,
                        double u_high, double v_low, double v_high, PE_SURF_s* surface, bool force);
// Sets `patch_box` to the box of the 16 control points widened by `width`.
void CNS_widen_patch_box(BASIC_PATCH_s* patch, int dimension, double width);
// Marks a surface whose approximation was forced or looks degenerate.
void CNS_pe_surf_quality_check(PE_SURF_s* surface, bool forced, const box* corner_box);
// Attaches "ZEL/RADA_BAD_FG" with the key (or "Internal") and `value`
// unless the surface has one.
void CNS_mark_bad_pe_surf(PE_SURF_s* surface, int value);

// Patch tree utilities, as the segment tree ones above: the node whose box
// equals the wanted box, a copy with hulls, split values mapped between
// boxes (raising `*max_u` and `*max_v`, null meaning none yet, to the
// largest lengths), permanence and freeing.
node* CNS_find_patch_of_box(double u_low, double u_high, double v_low, double v_high, node* tree,
                            double want_u_low, double want_u_high, double want_v_low, double want_v_high);
node* CNS_copy_patch_tree(node* root, int permanence);
void CNS_rescale_patch_tree(double* max_u, double* max_v, node* root, double u_low, double u_high,
                            double target_u_low, double target_u_high, double v_low, double v_high,
                            double target_v_low, double target_v_high);
void CNS_make_patch_tree_permanent(node* root);
void CNS_free_patch_tree(node* root);

// Gives a parameter-line PE curve of a PE surface its scales and its
// segment tree from the surface's patch tree (the general approximation
// when that is one patch); true on success.
bool CNS_pe_parm_line_approx(PE_CURVE_s* curve, PE_SURF_s* surface, bool along_u, double parameter);
// The segment tree of the line over the patch tree under `patch`, whose box
// is [u_low, u_high] x [v_low, v_high]; clears `*ok` on failure.
node* build_pe_segment_tree(node* patch, bool along_u, double parameter, double u_low, double u_high, double v_low,
                            double v_high, int permanence, bool* ok);
// The box of the 16 control points of a basic patch.
box* CNS_patch_control_box(box* out, const BASIC_PATCH_s* patch);

// Pieces the PE curve and surface code shares.
// The data of a new external PE curve or surface (temporary), or null with
// `*status` 6 when the maker's arguments are invalid.
EXT_PE_DATA_s* CNS_new_ext_pe_data(int* status, int key_length, const char* key, int data_length, int int_count,
                                   const int* ints, int real_count, const double* reals);
// A temporary deep copy of a maker's transform; null for none.
TRANSFORM_s* CNS_pe_transform_copy(TRANSFORM_s* transform);
// Logs external data and initialises its evaluator (`kind` 1 for a curve, 2
// for a surface); returns the result code of generation, 7 when the data
// has no slot for the evaluator's handle, and -1 for a status the frustrum
// should not give (the caller reports it).
int CNS_init_pe_evaluator(EXT_PE_DATA_s* data, int kind);
// The control points of the cubic Bezier segment over a unit interval with
// the point and first derivative `start` and `end` at its ends.
void CNS_pe_hermite_segment(double vertices[12], const vector start[2], const vector end[2]);
// Whether two split parameters are the same for the tree searches: the
// smaller magnitude over the larger within `RES_relative` of 1; equal
// magnitudes only when identical.
bool CNS_same_parameter(double x, double y);

// ---------------------------------------------------------------------------
// Spun surfaces and their axis crossings (cns_spun_surface.cpp), projected
// curves (cns_projected_curve.cpp) and swept surfaces
// (cns_swept_surface.cpp). Every node of a result takes the node class
// given (2 permanent, any other value temporary); intermediate geometry
// (the temporary axis line, projections, replacement profiles, refused
// candidates) is deleted before return.
// ---------------------------------------------------------------------------

struct ICC_result;

// What `CNS_spun_surface` makes: a general "SPUN_SURF" always; the exact
// analytic surface of a line, circle or ellipse where one is exact, a
// B-curve profile simplified to a line or circle first; or, as the last
// with every conic whose plane does not hold the axis converted to an exact
// B-curve, and a B-curve profile turned into a B-surface of revolution.
enum CNS_spun_option : int {
    CNS_spun_general = 0,
    CNS_spun_analytic = 1,
    CNS_spun_b_surface = 2,
};

// The surface swept by spinning the piece from `start` to `end` (the
// profile is the end's curve; null parameters are found from the points)
// about the line through `base` along the unit `axis`, into `*result`. The
// piece is first widened to the stretch of the profile between the axis
// crossings around it. `revolution_sine` and `revolution_cosine` give the
// angle of a B-surface of revolution (0 and 1: a full turn). Returns 6 a
// surface made; 0 no surface (a profile other than a line, circle, ellipse
// or B-curve, or a failed "SPUN_SURF" constructor); 4 the piece crosses the
// axis inside while `refuse_crossings` is set, or a closed periodic profile
// given whole does not start at its single crossing; 5 the profile lies
// along the axis. Another option is the severe report "Unknown
// CNS_spun_option enum", which unwinds. Reaches `STD_convert_line_circle`
// for the conics it converts.
int CNS_spun_surface(node** result, const cvec* start, const cvec* end, vector base, vector axis,
                     double revolution_sine, double revolution_cosine, CNS_spun_option option, bool refuse_crossings,
                     int perm);

// Whether the piece lies in a plane normal to the axis (a line whose end
// feet on the axis coincide; a circle or ellipse whose normal runs along
// the axis); false for other curves.
bool profile_normal_to_axis(const cvec* start, const cvec* end, vector base, vector axis);
// Whether the piece lies in a plane that holds the axis.
bool profile_in_axis_plane(const cvec* start, const cvec* end, vector base, vector axis);
// Whether a circle or ellipse must become a B-curve before it is spun: its
// normal line meets the axis off the sphere case (a circle), or along a
// principal direction (an ellipse).
bool conic_needs_b_curve(const cvec* start, const cvec* end, vector base, vector axis);

// Cuts the piece at the profile's axis crossings: fills the cut ends (null
// cvecs for an end of the whole profile) and answers 1, 4 (a refused
// crossing) or 5 (the profile along the axis). A failed intersection is a
// mild report "Failed to intersect spin curve with spin axis" and 1 with
// both cut ends null: the profile is spun whole.
int axis_crossings(cvec* cut_start, cvec* cut_end, const cvec* start, const cvec* end, vector base, vector axis,
                   bool refuse_crossings);
// The cut ends of the piece from the crossings the intersection found
// (`cvec_1` of each record on the profile): the start, the end and the
// crossings ordered along the profile (on the stack up to 5 entries, in
// work memory beyond, with room for the whole-curve end that an open
// profile whose ends meet appends), then lined up (open profiles) or
// circled up (periodic ones) and their parameters repaired to run along
// the sense. Answers 1 or 4.
int cut_at_axis_crossings(cvec* cut_start, cvec* cut_end, const cvec* start, const cvec* end,
                          const ICC_result* crossings, bool refuse_crossings);
// The cut ends chosen from `count` entries (`entries[0]` the start,
// `entries[1]` the end) whose order along the profile is `order` (position
// to index): 1, or 4 for an interior crossing refused.
int line_up_crossings(cvec* cut_start, cvec* cut_end, const cvec* const* entries, const int* order, int count,
                      bool refuse_crossings);
int circle_up_crossings(cvec* cut_start, cvec* cut_end, const cvec* const* entries, const int* order, int count,
                        bool refuse_crossings);

// The exact surfaces of spinning a line (plane, cylinder, cone), a circle
// (plane, sphere, torus) or an ellipse (plane): 6 with the surface, 1 when
// the piece is no such case.
int spin_line(node** result, const cvec* start, const cvec* end, vector base, vector axis, int perm);
int spin_circle(node** result, const cvec* start, const cvec* end, vector base, vector axis, int perm);
int spin_ellipse(node** result, const cvec* start, const cvec* end, vector base, vector axis, int perm);
// The rational B-surface of revolution of the B-curve piece by the angle of
// the given sine and cosine, its sense flipped for a profile of sense '-':
// 6, or 1 with nothing left behind when any step fails.
int spin_b_curve(node** result, const cvec* start, const cvec* end, vector base, vector axis, double revolution_sine,
                 double revolution_cosine, int perm);
// A straight B-curve as a new line, a circular one as a new circle (1, in
// `*replacement`), a B-curve in a plane normal to the axis as that plane
// (6, in `*result`); 0 otherwise.
int simplify_b_profile(node** replacement, node** result, const cvec* start, const cvec* end, vector base, vector axis,
                       int perm);
// The general "SPUN_SURF" over the end's curve between the cut ends (a
// null parameter standing for that end of the whole profile): 6 with the
// surface, 0 with a null result when the constructor fails.
int make_spun_surf(node** result, const cvec* start, const cvec* end, const cvec* cut_start, const cvec* cut_end,
                   vector base, vector axis, int perm);
// The unit `x_axis` of a spun surface of a profile in an axis plane: from
// the axis to a point of the piece that is not a cut end. False, with the
// null vector, when no such point is found ("Unable to compute x_axis. X
// axis set to null !!", a warning, when the middle cannot be found).
bool spun_surf_x_axis(vector* x_axis, vector base, vector axis, const cvec* start, const cvec* end,
                      const cvec* cut_start, const cvec* cut_end);

// The orthogonal projection of the curve onto the plane through `point`
// with unit `normal`, or null: exact lines, circles and ellipses (a circle
// or ellipse with `normal` as its normal, its sense flipped when the old
// normal opposes it), a B-curve copy with projected control points (weights
// kept), an internal projected PE curve. A line along the normal gives
// null; "PARACURVE" and "CPC" are mild reports (class 2), other types "Curve
// not recognised" (class 4), a failed PE projection the warning "Failed to
// project pe curve $node"; each then gives null.
node* CNS_projected_curve(node* curve, vector point, vector normal, int perm);
node* projected_line(node* curve, vector point, vector normal, int perm);
node* projected_circle(node* curve, vector point, vector normal, int perm);
node* projected_ellipse(node* curve, vector point, vector normal, int perm);
node* projected_b_curve(node* curve, vector point, vector normal, int perm);
node* projected_pe_curve(node* curve, vector point, vector normal, int perm);

// The surface swept by moving the piece from `start` to `end` (the profile
// is the start's curve) along `sweep`, into `*result` (null on entry).
// Options: 0 a general "SWEPT_SURF"; 1 the exact plane or cylinder where
// one is; 2 as 1, an oblique circle or ellipse projected into the plane
// normal to the sweep first, a B-curve as a B-surface of two control rows
// along the sweep; 3 as 2 with four rows; another value as 0. PE profiles
// are projected into the plane normal to the sweep whatever the option, the
// projection taking the surface's node class. Returns 4 a surface made; 0
// an unsupported profile; 2 a line (or straight B-curve) along the sweep,
// or a failed PE sweep; 3 a failed projection of a circle or ellipse.
int CNS_swept_surface(node** result, const cvec* start, const cvec* end, vector sweep, int option, int perm);
// The "SWEPT_SURF" over the curve along the unit direction: 4.
int make_swept_surf(node** result, node* curve, vector direction, int perm);
// The plane of a line swept along `sweep`: 4.
int sweep_line(node** result, const LINE_s* line, vector sweep, int perm);
// The plane or cylinder of a circle or ellipse swept along the unit s: 4,
// or 1 when there is none.
int sweep_circle(node** result, const cvec* start, const cvec* end, vector s, int perm);
int sweep_ellipse(node** result, const cvec* start, const cvec* end, vector s, int perm);
// The plane through the end point holding the chord and s (the fallback
// normal for a closed piece or a chord along s): 4.
int swept_plane(node** result, const cvec* start, const cvec* end, vector s, vector fallback_normal, int perm);
bool sweep_in_profile_plane(const node* curve, vector s);
bool sweep_along_circle_normal(const node* curve, vector s);
// Option 1 for a B-curve: the plane of a straight or planar piece, the
// cylinder of a circular one: 4, 2 (straight along the sweep) or 1.
int sweep_b_profile(node** result, const cvec* start, const cvec* end, vector s, int perm);
// The B-surface of the B-curve swept along the full `sweep` (two or four
// control rows): 4, or 1 with nothing left behind.
int sweep_b_curve(node** result, B_CURVE_s* curve, vector sweep, bool four_rows, int perm);
// A PE profile: the "SWEPT_SURF" over its projection (4), else a temporary
// plane through the start holding the sweep and the piece (warning
// "Recovery attempted and succeeded.", 4), else the warning "Recovery
// attempted and failed." and 2 with a null result.
int sweep_pe_curve(node** result, const cvec* start, const cvec* end, vector s, int perm);

// ---------------------------------------------------------------------------
// Variable-radius blends: the work record, its set-up and release.
// ---------------------------------------------------------------------------
// (cns_vrb.cpp, cns_exact_vrb.cpp)

// The section evaluator a variable-radius blend hands to the curve fitter:
// (status out, points out, derivatives out, t, want derivatives, the
// fitter's sample context) -> the number of points written.
using CNS_vrb_evaluator = int (*)(int* status, vector* points, vector* derivatives, double t, int want_derivatives,
                                  void* context);

// The work record of one variable-radius blend: made by `CNS_init_vrb_data`
// as a zeroed block of the current temporary frame (not a node), completed
// by `CNS_vrb_create`, read and updated by the section evaluators, released
// by `CNS_free_vrb_data`. Side 1 is index 0, side 2 index 1. The record owns
// `offset` and `rib_plane` only; surfaces, spine, law, cliff edges and guide
// curves belong to the caller. Field order is shared with the evaluators.
struct CNS_vrb_data {
    int status;                 // 2 good; 1 failed; 3 no isoparameter rib; 4 spine failed ...
    int vrb_type;               // 1 law radii, 2 held on one side by a curve, 3 G2 between guide curves
    node* surface[2];
    bool reversed[2];           // the ball lies on the negative side of surface i
    bool concave[2];            // surface i is circular in section and the ball lies inside it
    node* spine;
    double start_parm, end_parm;  // null until `CNS_vrb_create`
    bool mid_given;
    int spine_on_offsets;       // 1: a constant-radius spine lies on both offsets
    node* law;                  // type 1 radii (x side 1, y side 2, z third value); type 3 second guide
    bool swap_law;              // the law's x belongs to side 2
    interval law_range;         // section kind 2 only
    double law_end_z[2];        // section kind 2 only: the law's z at the ends of `law_range`
    int cliff_type;             // 0 none, 1 side 1, 2 side 2, 3 both
    node* cliff_edge[2];
    vector zero_grads[4];       // end directions of zero-radius sections, two per end; null at set-up
    vector spare_vectors[3];    // null at set-up
    node* hold_curve[2];
    bool hold_side;             // 1: the side-1 guide drives the construction
    bool spare_byte;
    bool hold_line;             // an edge of kind 2 on a record of type other than 3
    int spare_ints[2];
    double g2_length;           // 0 at set-up; written by the G2 evaluators
    interval u_disc_ends[2];    // section kind 3: tangent-discontinuous ends of surface i's u range
    interval v_disc_ends[2];
    double radius[2];           // signed radii at the last spine parameter evaluated
    double law_z;
    node* offset[2];            // owned: offset surface of side i, or a cliff side's placeholder cylinder
    PLANE_s* rib_plane;         // owned: the plane of the current cross-section
    bool end_conditions;        // a start or end direction was given
    double mid_parm;            // null when there is no mid condition
    vector centre_offset[3];    // start, mid, end: spine point to section centre; zero when not given
    vector spine_point[3];      // start, mid, end
    vector plane_normal[3];     // start, mid, end; null at set-up
    CNS_vrb_evaluator evaluator;  // always `eval_vrb`
    int fit_option;             // 0
    double fit_tolerance[2];    // the first is the fitting tolerance
    double spare_double;        // -1.0 at set-up
    bool periodic;
    int section_kind;           // 1, 2 five-point sections; 3 twelve-point sections
    int variant;                // type 1: 0 offsets, 1 disc, 2 isoparameter rib; type 3: second evaluator
    int iso_direction;          // 0 u, 1 v; any other value no isoparameter rib
    bool offsets_adjusted;
    bool spine_derivs;          // the law evaluator also asks for the spine's second derivative
    int section_output;         // what the fit hands back besides the surface
};

// Makes and fills a variable-radius blend record (see `CNS_vrb_data`).
// `curves` are two curves (spine and law, or the two guide curves; either
// may be null where the type allows); `tolerances` two doubles or null;
// `edges` two curves (either null) or null, with `edge_kinds` two ints:
// kind 1 makes a cliff edge of that side, any other kind a guide curve.
// Type 1 variant 0 makes an offset of each side, variant 1 a placeholder
// cylinder for each cliff side; every record gets a temporary rib plane.
// A constant law on a type-1, variant-0, section-kind-1 record without
// cliffs and without `spine_on_offsets` sets the offsets to the radii and
// keeps them there (with `spine_on_offsets` 1) only when the spine lies on
// both; a radius within `RES_linear` draws the mild report "We appear to
// have been asked for a zero radius constant radius vrb" and set-up goes
// on. Never fails otherwise.
CNS_vrb_data* CNS_init_vrb_data(int vrb_type, node* surface_1, node* surface_2, bool reversed_1, bool reversed_2,
                                bool swap_law, node* const curves[2], int section_kind, int variant,
                                const double* tolerances, node* const* edges, const int* edge_kinds,
                                int spine_on_offsets, bool hold_side, int iso_direction);
// Deletes the record's own offsets and rib plane (each when present) and
// frees the record.
void CNS_free_vrb_data(CNS_vrb_data* data);
// The record's status: 2 after set-up, then what the evaluators left.
int CNS_vrb_status(const CNS_vrb_data* data);
// Whether the ball lies on the concave side of the surface: a cylinder,
// cone, sphere, torus, pipe or blended edge (never an offset surface) whose
// sense being '+' equals `flag`.
bool vrb_concave_side(const node* surface, bool flag);
// The radii as the record's sides take them: swapped under `swap_law`, then
// each negated when its side is `reversed`.
void vrb_orient_radii(double* r1, double* r2, const CNS_vrb_data* data);

// The fitter's section evaluator of a variable-radius blend (context: the
// fitter's sample context holding the record): the section's points at t
// (5, or 12 for section kind 3; the count is returned) and, when asked,
// their t-derivatives by quadratic differences at steps of 1e-6 / |V| (V
// the section plane vector): forward at the start of an open range,
// backward at its end, central otherwise. A check point (the centre, or
// point 8) that turns by more than about 5 degrees across the samples
// retries with double and triple steps. Section kind 2 gives four
// derivatives and a null fifth. By `cliff_type` (0 both, 1 contact 1, 2
// contact 0, 3 none; other: "Unknown cliff type $d", mild) a contact's
// derivative loses its part along that contact's normal.
// `*status` 0, or the failing evaluation's result.
int eval_vrb(int* status, vector* points, vector* derivatives, double t, int want_derivatives, void* context);
// Fits the blend of a set-up record over [t0, t1] as a B-surface (node
// kind 2 permanent, 3 temporary): the record's status (2 made, 1 failed),
// 11 made with a closed spine whose radii are both zero at its start, 4
// "Cannot evaluate parm spineat start or end!" or "Cannot evaluate parm
// spine at mid!", 5 the law cannot be evaluated at an end, 7 "Cannot make
// up blend with zero length parm spine". Start and end vectors (null:
// none) orient the end sections of law-radius blends. The section outputs
// (count, parameters, count x (5 or 12) points; each may be null) receive
// the fitted sections as `section_output` asks (1 on failure only, 2
// instead of the surface, 3 besides it). `spine_is_u` runs the spine along
// u. Writes the record's range, closure, end-condition and output fields.
int CNS_vrb_create(node** surface, int* n_sections, double** section_parms, vector** section_points,
                   CNS_vrb_data* data, double t0, double t1, vector start_vector, vector end_vector, int fit_mode,
                   int section_output, int node_kind, bool spine_is_u);
// Runs the fit of a record whose range and closure are set (`closure` 0
// decide, 1 periodic, 2 open) and builds the surface: rational quadratic
// across and cubic along (section kinds 1, 2), or quintic of two spans
// across, smoothed across its discontinuities (kind 3). Failures set the
// record's status to 1 ("CNS_crvfit failure", "CNS_vrb failure", mild).
void create_lsq_fit_vrb(node** surface, int* n_sections, double** section_parms, vector** section_points,
                        CNS_vrb_data* data, int fit_mode, int closure, int node_kind, bool spine_is_u);
// The section at t oriented by `start_vector`: its plane vector into
// `*plane_normal` (the record's slot), unit(P2 - P0) x unit(P2 - P1) into
// `*plane_vector` (zero when the contacts coincide), and the offset from
// the spine point to the centre, also returned. Null vectors when the
// section or the spine cannot be evaluated.
vector vrb_end_condition(vector* centre_offset, vector* plane_vector, vector* plane_normal, double t,
                         vector start_vector, CNS_vrb_data* data);
// The rib through one set of section points: a POINT (permanent) when a
// point coincides with point 0; n = 5 the rational quadratic arc, n = 12
// the quintic of two spans (permanent B-curves); otherwise "UNKNOWN RIB
// DATA - HAS create_lsq_fit_vrb BEEN CHANGED?!" (mild) and null.
node* CNS_vrb_make_rib_geom(const vector* points, int n);
// The derivative of the quadratic through (ra, a), (rb, b), (rc, c) at the
// first (mode 1), middle (mode 2) or last (mode 3) sample.
vector vrb_quadratic_derivative(vector a, vector b, vector c, double ra, double rb, double rc, int mode);
// Whether the chords a -> b and b -> c turn by less than about 5 degrees
// (cosine 0.9962, within the angular precision), or either is degenerate.
bool vrb_derivative_smooth(vector a, vector b, vector c);

// The exact rational B-surface of the rolling-ball blend between two planes
// along `spine` (a rational cubic B-curve in Bezier form, vertex dimension
// 4) whose radii follow `law` (x on the second plane's side, y on the
// first's): u degree 2 across (row 0 on the first plane, row 1 the arc's
// middle, row 2 on the second), v the spine's knots, temporary. Break
// values inside the spine become triple knots of the spine (the spine
// changes, logged); within the first (last) piece the radius has zero
// slope at the knots unless `start_flag` (`end_flag`) is set. The spine's
// weights end scaled by the arc's middle weight. True when the surface was
// accepted into `*result`. A law that cannot be evaluated at a knot raises
// "could not get radius from law curve" (severe) with the spine's vertices
// as they came.
bool CNS_exact_vrb(node** result, PLANE_s* plane_1, PLANE_s* plane_2, B_CURVE_s* spine, int n_breaks,
                   const double* breaks, bool start_flag, bool end_flag, node* law);
// Both factors |tan(theta / 2)|, theta the angle between r2 N1 and r1 N2
// (the planes' normals, reversed for sense '-').
void vrb_setback_factor(double* factor_1, double* factor_2, const PLANE_s* plane_1, const PLANE_s* plane_2, double r2,
                        double r1);
// Fills whichever of d1, d2 (null vectors) and w (null double) are still
// null: d1 the unit T x N1 turned away from the second plane, d2 the unit
// T x N2 turned away from the first (T the spine's tangent at t), w the
// sine of half the angle between the signed section directions of the law
// point.
void vrb_section_directions(vector* d1, vector* d2, double* w, const PLANE_s* plane_1, const PLANE_s* plane_2,
                            node* spine, double t, const double* spine_vertex, vector law_point);


// ---------------------------------------------------------------------------
// B-curves through points, SP-curves as cubic B-curves, Bezier segment trees.
// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// Curve intervals as B-curves.
// ---------------------------------------------------------------------------

// Shifts [*t_low, *t_high] by whole periods of [a, b] until t_low lies in
// it. More than 100 shifts report "Parameter $f invalid, abort" (mild) and
// answer false with the values reached.
bool interval_in_zeroth(double* t_low, double* t_high, double a, double b);

// Whether [t_low, t_high], pulled into the natural period of an SP-curve
// that counts as periodic by closure, runs past its end (across the seam).
bool sp_interval_crosses_seam(double t_low, double t_high, SP_CURVE_s* curve);

// The control points of the B-curve's Bezier segments, in the curve's
// sense: `*order` x `*vertex_dim` reals per segment, `*n_segments` of them,
// one after another in `*buffer`. A buffer of `*buffer_size` reals (the
// null integer for none) that is too small is freed and replaced by a new
// workspace block (free it with `DS_free`); a large enough one is reused.
void CNS_b_curve_bezier_segments(int* vertex_dim, int* order, int* n_segments, double** buffer, int* buffer_size,
                                 B_CURVE_s* curve);

// ---------------------------------------------------------------------------
// Surface regions.
// ---------------------------------------------------------------------------

// Widens the box of a B-surface so that no bound lies just past a knot: a
// low bound less than tu = 100 `RES_linear` / (u scale) below a knot moves
// to that knot minus tu (not below the middle of the knot's span), a high
// bound just above a knot to the knot plus tu (not above the middle), and
// likewise in v; a high bound beyond the end of a periodic direction is
// adjusted one period back.
void push_box_off_knots(interval* u, interval* v, B_SURFACE_s* surface);

// ---------------------------------------------------------------------------
// Blend boundary surfaces: chamfers, rolling balls, blended edges and sphere vertex blends.
// ---------------------------------------------------------------------------

// Results of the blend bound makers (`CNS_blend_bound` and those below).
enum CNS_blend_bound_status : int {
    CNS_blend_bound_made = 0,
    CNS_blend_bound_failed = 1,
    CNS_blend_bound_unoriented = 3,  // made, but its sense could not be decided
    CNS_blend_bound_none = 5,        // no bound of this kind exists here
};

// The bound of a chamfer-like PLANE, CYLINDER or CONE blend on B: the
// blend's edge on B is found from the spine where B offset by `distance_1`
// meets A offset by `distance_2`, near `point`; the bound is the plane
// through that edge perpendicular to B, or the cone, cylinder or plane swept
// by B's normal about the blend's axis. `*status` 0, 1 or 5 (A's offset does
// not exist).
node* chamfer_bound(int* status, node* blend, node* surface_a, node* surface_b, const vector* point,
                    double distance_1, double distance_2, int node_kind);

// The surface swept by the line through `p` along `normal_b` turning about
// the axis through `axis_point` along unit `axis`: a PLANE when the line is
// square to the axis, a CYLINDER when parallel, else a CONE; its normal
// agrees with `normal_a` where that is not perpendicular. Null (with a
// report) when the line misses the axis or the cone would be flat or be
// met at its apex.
node* spun_line_chamfer_bound(vector axis_point, vector axis, vector p, vector normal_b, vector normal_a,
                              int node_kind);

// Relaxes `point` onto the intersection of two surfaces: true with the
// point on each in `result`.
bool blend_bound_two_surface_point(svec result[2], node* first, node* second, vector point);

// Which of the `count` surfaces of a blend `surface` is: the same node, else
// a composite surface whose patch mesh matches (any composite when
// `count` is 1), else one coincident with it. NULL_INT when none.
int blend_bound_surface_index(int count, node* const* surfaces, node* surface);

// The bound of a rolling-ball CYLINDER or TORUS blend on B: the plane
// through the cylinder's axis and its contact line with B; for a torus the
// cylinder, plane or cone swept by B's normal at the contact about the
// torus's axis. `distance_1` is the ball radius on B (for a torus of
// negative major radius), `distance_2` that on A. Oriented by A; status 3
// when that cannot be decided. Other kinds: a mild report, status 1.
node* implicit_edge_bound(int* status, node* blend, node* surface_a, node* surface_b, const vector* point,
                          int node_kind, double distance_1, double distance_2);

// The bound of a sphere vertex blend on a pipe-like B (CYLINDER, TORUS,
// BLENDED_EDGE): the plane through the sphere's centre square to B's spine
// there; status 5 when the centre is not on the spine, 1 for other B.
node* sphere_bound(int* status, node* sphere, node* surface_a, node* surface_b, int node_kind);

// The bound of a vertex blend: `chamfer_bound` for a PLANE, `sphere_bound`
// for a SPHERE; other kinds a mild report and status 1.
node* CNS_blended_vertex_bnd(int* status, node* blend, node* surface_a, node* surface_b, const vector* point,
                             int node_kind, double distance_1, double distance_2);

// Relaxes `point` onto the surface: true with the foot in `result`.
bool blend_bound_surface_point(svec* result, node* surface, vector point);

// The contact on `surface` of the ball of radius `radius` centred at spine
// point `centre` of `torus`, with the unit normal there: true when found.
bool blend_bound_contact(svec* result, vector* normal, node* torus, node* surface, double radius, vector centre);

// `surface` offset by `distance` as a temporary node of the current frame,
// repaired to hold `point` (a cone turned inside out at its apex, a torus
// tube crossing its axis given a negative major radius). Null with
// `*status` not 0 when there is no offset or it does not hold the point;
// the offset made then stays in the frame.
node* blend_bound_offset(int* status, node* surface, double distance, vector point);


// ---------------------------------------------------------------------------
// Simplified curves and surfaces; surfaces through curves.
// ---------------------------------------------------------------------------

// The simpler exact form of a curve, a new node of class `perm` (2
// permanent), or null when there is none; the argument is never changed. A
// rational B-curve of constant weights becomes non-rational, a straight open
// B-curve a line, a circular one a circle; an SP-curve along a parameter
// line becomes that parameter curve, a straight one on a plane a line.
// "PARACURVE" and "CPC" are reported (class 2) and give null.
node* CNS_simplified_curve(node* curve, int perm);
// The simpler exact form of a B-surface (non-rational, plane, extrusion or
// surface of revolution of an exact profile, oriented like the B-surface),
// a new node, or null; other kinds give null ("PARASURF" and "CPS" reported,
// class 2).
node* CNS_simplified_surface(node* surface, int perm);
// The B-curve (B-surface) with its weights divided out, when all weights
// are equal; null otherwise or when the maker refuses.
node* nonrational_b_curve(node* curve, int perm);
node* nonrational_b_surface(node* surface, int perm);
// A line or circle equal to the B-curve, or null.
node* simple_form_of_b_curve(node* curve, int perm);
// A plane, or an analytic extrusion or surface of revolution equal to the
// B-surface and oriented like it, or null.
node* simple_form_of_b_surface(node* surface, int perm);
// True with `*plane` the plane of the surface: a plane itself, or a new
// plane for a B-surface whose control points lie in one.
bool try_planar_form(node** plane, node* surface, int perm);

// A new empty temporary "LIST" of pointers.
LIST_s* CNS_new_pointer_list();


// ---------------------------------------------------------------------------
// Blend spines: approximate spines, usable ranges, cliff contact.
// ---------------------------------------------------------------------------

// A B-curve standing in for a pipe-like surface's spine within `tolerance`,
// with the tolerance it meets in `*ctol` (null when there is none)
// (cns_blend_utils.cpp). A null tolerance answers only what a BLENDED_EDGE
// stores (`approx_spine`; a stored ctol not above 1.6e-14 reads as null);
// a stored approximation within tolerance + `RES_linear` is reused. An
// INTERSECTION spine of a BLENDED_EDGE is converted: stored in the surface
// (in its permanence, the surface logged first, an older approximation
// deleted with a warning "Substituting ...") when the chart's chordal error
// exceeds tolerance + `RES_linear`, otherwise handed back as a temporary
// B-curve that the caller owns. Any other spine is answered itself with
// ctol `RES_linear`. A failed conversion is a mild report "Failure to
// approximate spine of $node" and null.
node* CNS_approx_spine(node* surface, double tolerance, double* ctol);

// The usable run of a blend's spine (cns_spine_range.cpp, file
// "CNS_BLENDED_EDGE"). Parameters are compared within the angular
// precision; chart indices are kept within [0, count - 1] of a chart whose
// count its hvec array holds.

// Whether the blend is usable at spine parameter t (chart index `index`, or
// the null integer): without `contact_test` `QSU_blend_regular_at` of the
// blend; with it every side surface that is itself a BLENDED_EDGE must be
// regular (ball doubled) where the spine runs over it, in the cross-section
// range the nearby chart hvecs reach on it.
bool blend_valid_at_parm(BLENDED_EDGE_s* blend, double t, int index, bool contact_test);

// A new spine of `permanence` cut to the usable run of the blend's
// INTERSECTION spine about `help_point` (or, with `start` not null, the
// run that must hold [start, end]): true when `*new_spine` was made (null
// otherwise). `*nothing_to_cut` is set for a spine that is missing or not
// an INTERSECTION, and for a blend usable along its whole chart. Each end
// is found within four halvings of its chart interval.
bool spine_range(node** new_spine, bool* nothing_to_cut, BLENDED_EDGE_s* blend, vector help_point, double start,
                 double end, bool contact_test, int permanence);

// `spine_range` without the contact test, for a surface that must be a
// BLENDED_EDGE (false otherwise).
bool CNS_blend_spine_range(node** new_spine, node* surface, vector help_point, double start, double end,
                           int permanence);

// A copy of the start cvec's spine, of `permanence`, running from the start
// cvec's point to the end cvec's: true with `*new_spine`; false (nothing
// left behind) otherwise. On a periodic spine an end below the start is
// moved to the natural end (`wrapped` clear) or the start to the natural
// start (`wrapped` set); a piece that runs past the natural end is cut
// across the seam.
bool cut_spine(node** new_spine, cvec* start, cvec* end, bool wrapped, int permanence);

// The piece of the spine between the two points as a new curve of the
// spine's permanence (cns_blended_edge.cpp): an INTERSECTION is intersected
// afresh between them (a warning "ISS didn't find a bounded curve.\n" when
// that fails), an ELLIPSE gives the exact B-curve of its arc; false for
// other spines.
bool trim_spine(node** new_curve, vector start, vector end, node* spine);

// Whether the second spine leaves the first: false when the first is
// periodic, true when only the second is, else whether an end of the second
// does not lie on the first.
bool spine_leaves_spine(node* first, node* second);

// Whether an "L" end limit in the box of a side blend's INTERSECTION spine
// lies where that side blend cannot be parameterised or is not regular
// (doubled ball).
bool blend_end_invalid(node* blend, box b);

// Cuts blend B's spine, and the spine of the pipe P on side k, to where the
// ball touches the pipe (cns_spine_cliff.cpp): true when B's spine was
// replaced (B logged first; with the pipe's spine cut, B's side-k blend is
// given it). Only for B of type "E" or with `other_side` given, and a spine
// that is an INTERSECTION or an ELLIPSE. At most two attempts, the second
// from `*target` when the first missed it; a failed attempt leaves B as it
// was and frees what it made. New curves are of `permanence`.
bool trim_to_cliff(BLENDED_EDGE_s* blend, node* pipe, int side, vector spine_point, node* other_side,
                   double other_range, double radius_sum, const vector* target, int permanence);

// The cosine between the unit tangent of curves[0] at t and that of
// curves[1] at the point relaxed onto it: 0 with `*value`, 2 when an
// evaluation fails.
int cliff_tangent_dot(double* value, double t, node* const curves[2]);

// With T the curve's unit tangent at the point and the distance d and unit
// gradient G of the point from the surface, w = |a - d| - |G x T| b: 1 when
// |w| <= `RES_linear`, 0 when w is larger, -1 when smaller; a failed
// tangent or distance answers -2.
int cliff_distance_test(vector point, node* curve, node* surface, double a, double b);


// ---------------------------------------------------------------------------
// Variable-radius blend sections.
// ---------------------------------------------------------------------------
// (cns_vrb_points.cpp, cns_vrb_hold.cpp, cns_vrb_g2.cpp, cns_vrb_g2_disc.cpp)
//
// Record fields by their role here: `reversed` is each side's sense (set:
// the side's normal is reversed), `start_parm`/`end_parm` the spine range
// being evaluated, `rib_plane` the spine's normal plane, `g2_length` the
// largest contact-to-centre distance of G2 sections, `u_disc_ends` and
// `v_disc_ends` the degenerate boundaries of G2 sides, `variant` set on
// type-3 records whose hold lines may break, `hold_curve` the hold lines,
// `cliff_edge` the cliff curves, `hold_side` set when the (driving) hold
// line lies on side 0, `swap_law` the law's first value belongs to side 1,
// and `law_z` the current rho of conic sections.

struct REL_iteration_data;
struct REL_su_est_s;
struct REL_cu_parm_data;
enum REL_external : int;

// The number of section points of one evaluation.
inline constexpr int CNS_vrb_n_section_points = 12;

// The section at spine parameter t: the twelve `points` are set null first;
// circular and conic sections fill 0 (contact 0), 1 (contact 1), 2 (centre),
// 3 (apex) and 4 (weights), G2 sections 0 to 7 (control points from side 0
// to side 1), 8 (centre), 9 (tangent apex), 10 and 11 (construction and
// depth points). `spine_tangent` is the driving curve's derivative along
// its sense, `normal_0`/`normal_1` the unit contact normals. `flag` (may be
// null) is cleared by G2 evaluators; `rib` and `rib_position` are handed to
// the law evaluator; `centre_estimate` is null or a start for the centre.
// 0 success; otherwise non-zero with the reason in the record's `status`.
// An unknown `vrb_type` reports "unexpected vrb type" (mild) and answers 1.
int CNS_eval_vrb_points(vector* points, vector* spine_tangent, vector* normal_0, vector* normal_1,
                        unsigned char* flag, CNS_vrb_data* data, double t, void* rib, double rib_position,
                        vector centre_estimate);
// The section of a law-radius record (vrb type 1) by its `variant`: radii
// and rho from the law, the spine at t, then the continuous, cliff, disc or
// isoparameter section. With a rib record (a `CNS_crvfit_section`) a
// failed section is sought again about the centres found nearby, and a
// section whose centre lies beyond the spine's centre of curvature fails
// (`status` 4, with `spine_derivs`). Zero-radius sides take their
// directions from the contact normals or `calc_zero_grads`; contacts that
// turn over fail ("UNEXPECTED GRAD REVERSAL!", `status` 1); `hold_line`
// holds the hold side's contact on its hold curve. 0, or non-zero with the
// reason in `status`.
int eval_law_vrb_points(vector* points, vector* spine_tangent, vector* normal_0, vector* normal_1,
                        unsigned char* flag, CNS_vrb_data* data, double t, void* rib, double rib_position,
                        vector centre_estimate);

// Whether v is shorter than `RES_linear`, components below 1e-18 in size
// taken as 0.
bool vrb_short_vector(vector v);
// Whether a and b are parallel: |a x b|^2 <= |a|^2 |b|^2 (angular)^2, the
// cross product's components below 1e-18 taken as 0.
bool vrb_parallel(vector a, vector b);
// Whether the curve or surface runs against its natural sense ('-').
bool vrb_sense_negative(const node* geometry);

// The signed distance of `point` from the surface less `offset`, with the
// unit gradient (null when the surface gives none: "Failed to get norm of
// surf"). False with both null when no distance is found ("Failed to get
// dist to surf").
bool surf_distance(double* distance, vector* gradient, vector point, node* surface, double offset);
// The distance of `point` from the cliff curve (negated when `negate`)
// less `offset`, with the unit direction from the foot to the point (the
// null vector when the point lies on the curve). False with both null when
// the point cannot be relaxed onto the curve.
bool cliff_distance(double* distance, vector* gradient, vector point, node* cliff, double offset, bool negate);
// The apex and weights of a circular (w, w, w) or conic (rho/(1 - rho),
// rho, 0) section through the contacts p0, p1 about `centre`: 0 found; 1
// with status 6 for an invalid rho (both null), or 8 (9 with a cliff) when
// the tangents meet behind the contacts.
int calculate_apex_weight(vector* apex, vector* weights, vector p0, vector p1, vector centre, vector n0, vector n1,
                          CNS_vrb_data* data);
// Whether the section has shrunk to a point away from both ends of the
// record's spine range (contacts 0 and 1 with centre 2, or 0 and 7 with
// centre 8 for G2 sections).
bool section_collapsed(const vector* points, vector spine_tangent, double t, const CNS_vrb_data* data);
// The spine's point and first derivative at t (`point_and_derivative`, two
// vectors), with its curvature and, for an intersection spine evaluated
// through its chart (`allow_chart`), its two surface points, each output
// optional. A closed ("H") intersection spine takes t one period back into
// its interval. False, with the outputs null, when the spine gives no
// point or a zero derivative.
bool eval_spine(vector* point_and_derivative, vector* curvature, svec* surface_point_0, svec* surface_point_1,
                double t, node* spine, bool allow_chart);
// The angle from a to b, signed positive about `axis`; 0 for a short a or b.
double signed_angle(vector a, vector b, vector axis);
// The unit part of a across the unit direction d; the zero vector when that
// part is short.
vector perp_unit(vector a, vector d);

// Tangent hold line (vrb type 2): the ball touches side h along the hold
// line (the record's spine) and side o, or its cliff curve. 0 or 1 with
// `status` 1.
int eval_thl_points(vector* points, vector* spine_tangent, vector* normal_0, vector* normal_1, unsigned char* flag,
                    CNS_vrb_data* data, double t);
// Double hold line (vrb type 3, circular or conic; with section kind 3 only
// the centre, contacts and normals): 0, or 1 with `status` 10 when the
// centre is not found.
int eval_double_hold_points(vector* points, vector* spine_tangent, vector* normal_0, vector* normal_1,
                            unsigned char* flag, CNS_vrb_data* data, double t);
// The iteration callback of the tangent-hold-line centre (context private
// to cns_vrb_hold.cpp).
REL_external thl_centre_equation(REL_iteration_data* iteration, double x, double y, double z, void* context);
// The centre on the line through P along D that lies on the normal of
// surface Y at a point (the contact) of curve X: 2 found, 10 not found.
int find_hold_centre(vector* contact, vector* centre, vector P, vector D, node* X, node* Y);
// The three equations of `find_hold_centre` (context private to
// cns_vrb_hold.cpp).
REL_external hold_centre_equations(REL_iteration_data* iteration, double x, double y, double z, void* context);
// The estimate of the foot of `point` on the ruled surface of Y's normals
// along X: parms[0] the curve parameter t, parms[1] the height d, relax_pvec
// `point`, estimate_pvec C(t) + d N. `on_surface` is set when the point
// lies on that normal line already. False when X or Y cannot be reached.
bool hold_ruled_estimate(REL_su_est_s* estimate, bool* on_surface, node* X, node* Y, vector point);
// Relaxes the estimate onto the ruled surface within `region`: the curve
// point, its point on Y and (t, d) in `parms`. False when it fails.
bool relax_to_hold_ruled(cvec* curve_point, svec* surface_point, double* parms, REL_su_est_s* estimate,
                         REL_cu_parm_data* region, node* X, node* Y);
// The unit normal of the ruled surface at (t, d) = parms; the null vector
// when an evaluation fails.
vector hold_ruled_gradient(vector point, const double* parms, node* X, node* Y);
// The solver's parameter data for X's parameter (unknown 0) by its
// parameter-space class; unknown 1 is left free.
void init_curve_region(REL_cu_parm_data* region, node* X);

// Curvature-continuous section between two hold lines (vrb type 3, section
// kind 3), driven by the hold line of side h at t: 0, or 1 ("Failed to
// evaluate G2 points"; `status` 10 when the centre is not found).
int eval_g2_points(vector* points, vector* spine_tangent, vector* normal_0, vector* normal_1, unsigned char* flag,
                   CNS_vrb_data* data, double t);
// Depth and skew of the shape law at the parameter of the hold point
// relaxed onto the spine, each held within a third of the way from the end
// value beyond a bounded end; skew flipped when `flip`. False on failure.
bool shape_at_hold_point(double* depth, double* skew, node* spine, node* law, bool flip, vector hold_point);
// A cubic from A along T_A to D along T_D honouring the normal curvature
// kappa at A. True (failure) when the end tangents, or the depth tangent
// and N, are parallel; the cubic is then not written.
bool approx_by_bezier(vector* cubic, vector A, vector D, vector N, vector v, vector T_A, vector T_D, double kappa);
// A smooth maximum of x and m across the band [m - w, m + w].
double soft_max(double x, double m, double w);
// Moves control points 2 and 5 along the end tangents (end curvatures kept).
void improve_curv_ctrl_points(vector* points, const vector* tangents, const vector* normals, vector D, vector e,
                              vector v);
// Moves control points 3 and 4 along e towards the depth point.
void improve_depth_ctrl_points(vector* points, const vector* tangents, const vector* normals, vector D, vector e,
                               vector v);
// The G2 construction, control points numbered from side a's contact
// (points[0]) to side b's (points[7]), centre points[8]; `normals` and
// `sides` are those of a and b. Writes control points 1 to 6 and the
// construction points 9 to 11: 0 done; 1 after "Parallel tangents at hold
// lines" for point 10 (points written, reported in the name of `routine`);
// 2 no curvature or no depth point; 3 an end cubic could not be built.
int vrb_g2_section(vector* points, const vector* normals, const int* sides, double skew, double depth,
                   const CNS_vrb_data* data, const char* routine);
// Relaxes `point` onto the curve: true with relaxation code 0 or 5.
bool vrb_relax_to_curve(cvec* out, node* curve, vector point);

// Double hold lines that may break (type 3 with `variant`), driven by the
// spine at t: 0, or 1 (`status` 4 after a spine failure, 1 after a
// collapse).
int eval_g2_disc_points(vector* points, vector* spine_tangent, vector* normal_0, vector* normal_1,
                        unsigned char* flag, CNS_vrb_data* data, double t);
// The point of the curve on the surface near `near`; through the three
// surfaces of an intersection curve when the direct relaxation fails
// (`fallback` set, the parameter null). False when neither finds it.
bool curve_surface_point(cvec* point, bool* fallback, node* curve, node* surface, vector near);
// Depth and skew of the shape law at spine parameter t, held as in
// `shape_at_hold_point`.
bool shape_at_parameter(double* depth, double* skew, double t, node* law, bool flip);


// ----------------------------------------------------------------------
// Joining B-curves; parametrising a chain of curves.
// ----------------------------------------------------------------------
// (cns_join_b_curves.cpp, cns_curve_chain.cpp)

// Results of `CNS_check_join_b_curves`.
enum CNS_join_check_t : int {
    CNS_join_possible = 0,
    CNS_join_nothing = 1,     // fewer than two curves
    CNS_join_bad_curve = 2,   // invalid, closed, periodic, or not evaluable at an end
    CNS_join_gap = 3,         // two consecutive curves do not meet
};

// Whether the n curves, each run along its sense, can be joined into one
// B-curve. Every failure found sets the result, a later one overwriting an
// earlier one; only a failed evaluation is reported (mildly).
int CNS_check_join_b_curves(node* const* curves, int n);

// Joins the n B-curves, each along its sense, into one new "B_CURVE",
// permanent when `node_class` is 2 (else temporary). The count of given
// parameters (null or below 1: none), the parameters, the gap, the
// knot-removal flag and tolerance go to `join_nurbs_curves`. A joined curve
// that closes with a corner stays closed, not periodic, with end codes '?'.
// Every other failure is a severe report, which unwinds.
B_CURVE_s* CNS_join_b_curves(B_CURVE_s* const* curves, int n, int n_parms, const double* parms, double gap,
                             bool remove_knots, double tolerance, int node_class);

// The chain of NURBS data to join, in order, with each member's sense
// ('-': taken reversed) and the join options.
struct CNS_join_nurbs_input {
    const NURBS_CURVE_s* const* curves;
    const char* senses;
    int n;
    int n_parms;
    const double* parms;
    double gap;
    bool remove_knots;
    double tolerance;
};

// New workspace NURBS data of the whole chain (the caller owns it): the
// members brought to one degree with clamped ends, reversed where asked,
// parametrised as a chain, made alike in rationality and concatenated with
// each joint vertex stored once; periodic and closed when the first and last
// vertices meet within `RES_linear`. The inputs are never changed. Null when
// there is nothing to join or a member cannot be brought to clamped ends of
// the common degree and dimension.
NURBS_CURVE_s* join_nurbs_curves(const CNS_join_nurbs_input& input);

// Gives the n members of a chain (one degree) the parameter intervals of
// breaks from 0 to 1 under which consecutive members meet with equal
// first-derivative lengths, breaks pulled onto the m sorted requested
// parameters within `gap` (m null or 0: none), and reparameterises them.
// False, with members possibly reparameterised, when an evaluation fails, a
// derivative at a joint is (nearly) zero or an interval is empty.
bool CNS_parametrise_curve_chain(NURBS_CURVE_s* const* chain, int n, int m, const double* requested, double gap);

// Moves the break b (between `previous` and `next`) to the lower requested
// value lo or the upper hi when it lies within `gap` of it and stays
// strictly between its neighbours; the nearer wins, the upper on a tie.
// True when b moved.
bool CNS__snap_break(double* b, double previous, double next, double lo, double hi, double gap);

// ----------------------------------------------------------------------
// Law-radius blend sections: laws, centre estimates, zero-radius ends, ribs, discs.
// ----------------------------------------------------------------------
// (cns_vrb_law.cpp, cns_vrb_law_estimate.cpp, cns_vrb_law_zero.cpp,
// cns_vrb_law_disc.cpp, cns_vrb_law_iso.cpp; the cliff sections'
// entry in cns_vrb_points.cpp)
//
// Record fields by their role in law-radius sections: `spine_on_offsets` 1
// means constant radii with the offsets fixed at set-up (the spine point is
// the centre); `end_conditions`, `mid_parm`, `mid_given` and the three
// `centre_offset`, `spine_point` and `plane_normal` vectors are the
// centre-estimate data (offsets, spine points and spine derivatives at the
// start, middle and end of the range); `law_range` and `law_end_z` hold a
// conic section's rho outside the law; `variant` is 0 continuous, 1 disc,
// 2 isoparameter rib; `offsets_adjusted` records that blended-edge offsets
// were rebuilt; `spine_derivs` asks for the spine's curvature; `hold_line`
// holds the contact of the hold side on its hold curve.

// One block per fitted component of the curve fitter's section: the four
// Bezier control points, the nine samples at 0, 1/8, ..., 1 of the span and
// their derivatives (null where not found or not asked for).
struct CNS_crvfit_block {
    vector control[4];
    vector sample[9];
    vector derivative[9];
    double max_distance;  // -1 until measured
    double max_angle;     // -1 until measured
};

// One section (span) of the curve fitter's working list. A law-radius
// section reads it as its rib record: the span's parameters, the ball
// centres already found (the samples of component 2), the re-evaluate flag
// (`marked`) and the neighbouring spans (a closed fit links them round).
struct CNS_crvfit_section {
    double t_start, t_end;
    double max_distance_sq;
    double max_angle;
    double max_callback_error;
    unsigned char marked;
    CNS_crvfit_block* blocks;
    CNS_crvfit_section* prev;
    CNS_crvfit_section* next;
};

// The fitter's component of the ball centre of a five-point section.
inline constexpr int CNS_vrb_centre_component = 2;

// ---------------------------------------------------------------------------
// Curve fitting by C1 cubic Bezier sections (cns_crvfit.cpp) and its output
// (cns_crvfit_output.cpp)
// ---------------------------------------------------------------------------

// A component's evaluator: (failure flag out, point out, derivative out, t,
// need derivative, data). A non-zero failure flag means no value at t. An
// evaluator that serves the following kind-1 components writes their
// vectors into the next slots of `point` and `derivative`. The int it
// answers is not read by the fitter.
using CNS_crvfit_evaluator = int (*)(int* failed, vector* point, vector* derivative, double t, int need_derivative,
                                     void* data);

// The context a component's user data is wrapped in (temporary frame): the
// user data, the running sampling's mark flag, the section being sampled,
// the sample's local parameter u and its index. New contexts hold null
// pointers, the null double and -32764. The fitter fills the last four for
// kind-2 components before each evaluation.
struct CNS_crvfit_sample_context {
    void* user_data;
    unsigned char* mark_flag;
    CNS_crvfit_section* section;
    double u;
    int index;
};

// One fitted function. `kind` 1: no evaluator, filled by the preceding
// component of another kind; 2: evaluator handed a filled sample context;
// other: plain evaluator (still handed its wrapped context). `err_method` 0
// none, 1 distance at the same u, 2 distance to the nearest point, 3 the
// composite error of components 0, 1, 3 and 4. `fit` 0 fills the section
// by the fraction rule of conic weights. `weighted`: the section is
// rational with the next component's control x values as weights.
struct CNS_crvfit_component {
    int kind;
    CNS_crvfit_evaluator evaluator;
    void* data;
    int err_method;
    int fit;
    bool weighted;
};

// Distance tolerance, angle tolerance (positive: tangents count), callback
// error tolerance.
struct CNS_crvfit_tolerances {
    double distance;
    double angle;
    double callback;
};

// Per component: 0 fitted; 1 not fitted; 2 its evaluator failed at
// `failure_parm`; 3 a kind-1 follower of such an evaluator; 4 a section
// became too short around `failure_parm`.
struct CNS_crvfit_result {
    int status;
    double max_distance;
    double max_angle;
    double failure_parm;
};

// The error callback: (ok in/out, error out, component count, the
// section's points of every component at one u, their derivatives, data);
// clearing `ok` fails the measurement.
using CNS_crvfit_error_callback = void (*)(int* ok, double* error, int count, const vector* points,
                                           const vector* derivatives, void* data);

// Largest distance, angle and callback errors over a fit's sections (-1
// where none was measured).
struct CNS_crvfit_errors {
    double distance;
    double angle;
    double callback;
};

// Stores the descriptor; a kind-1 descriptor gets no evaluator; non-null
// user data is wrapped into a new sample context of the current frame.
void CNS_crvfit_init_component(CNS_crvfit_component* component, int kind, CNS_crvfit_evaluator evaluator,
                               void* user_data, int err_method, int fit, bool weighted);
// A new sample context around `user_data` (current temporary frame).
CNS_crvfit_sample_context* CNS_crvfit_new_sample_context(void* user_data);

// Fits the `count` components over [t0, t1] by C1 cubic Bezier sections
// sharing their breaks: one section per span of the given expanded knots
// (n_knots of them; none: one span, two when the fit is closed), then, with
// `refine`, halving sections whose errors exceed the tolerances until none
// does or `max_sections` is reached. `closure` 1 closed, 2 open, other:
// tested at the ends. Method: 2 when the angle tolerance is positive, else
// 1; 0 (least squares, no derivatives) without `use_tangents`; 3 when 1
// and both `method_3` and `derivative_lengths`. `*first` receives the
// section list (current temporary frame; free it with
// `CNS_crvfit_free_sections`), `*closed` the closure; `results` (null or
// `count` records) the per-component outcome. 0 fitted, 3 fitted with a
// marked section, 1 failed (no section for an empty or reversed range).
// Raises "Unknown err_method" and "no bezier segments" (severe); reports
// "segment parametrically too short" (mild).
int CNS_crvfit(CNS_crvfit_section** first, unsigned char* closed, CNS_crvfit_result* results, int count,
               CNS_crvfit_component* components, double t0, double t1, int n_knots, const double* knots,
               const CNS_crvfit_tolerances* tolerances, CNS_crvfit_error_callback error_callback,
               void* callback_data, bool use_tangents, int closure, bool method_3, bool derivative_lengths,
               bool refine, int max_sections, bool tolerate_failures);
// Frees every section of the list (once round a circular one) with its
// blocks.
void CNS_crvfit_free_sections(CNS_crvfit_section* first);

// The C1 cubic B-spline form of a fit of r sections: n = 2r + 2 vertices
// per component (`vertices[i]`, n vectors each) and n + 4 expanded knots,
// interior breaks double; closed fits wrap their end vertices and knots.
// The arrays are new blocks of the current frame (`vertices` itself holds
// `count` pointers). `errors` (may be null) the largest errors.
void CNS_crvfit_bspline_form(int* n_vertices, vector*** vertices, int* n_knots, double** knots, int* n_sections,
                             CNS_crvfit_errors* errors, CNS_crvfit_section* first, bool closed, int count);
// The section breaks of a fit and the points of every component there:
// `*parms` (point count doubles) and `*points` (point count x `count`
// vectors, one row per break) new blocks of the current frame. A closed
// fit (all components' ends meeting within `RES_linear`) has one point per
// section, an open one one more. No section, or a null first point, warns
// "no bezier segs found at all!" and gives 0 points.
void CNS_crvfit_extract_sections(int* n_points, double** parms, vector** points, CNS_crvfit_section* first,
                                 bool closed, int count);
// Runs the fit (closure by test) and makes one cubic B-curve per component
// in `curves` (allocation kind `perm`). `*max_sections` holds the limit and
// receives the section count; `*derivative_lengths` the option and then
// the closed flag. 0; the fit's code after "CNS_crvfit returns fail"
// (mild); 1 when a curve could not be made (the others are still made).
int CNS_crvfit_make_curves(B_CURVE_s** curves, CNS_crvfit_errors* errors, CNS_crvfit_result* results,
                           int* max_sections, int count, CNS_crvfit_component* components, double t0, double t1,
                           int n_knots, const double* knots, const CNS_crvfit_tolerances* tolerances,
                           CNS_crvfit_error_callback error_callback, void* callback_data, bool use_tangents,
                           int perm, bool method_3, unsigned char* derivative_lengths, bool refine,
                           bool tolerate_failures);

// Smooths a fitted B-surface across its lines of discontinuity of constant
// u (`in_u`) or v: `*out` a temporary copy with each band replaced, 1 done,
// 0 when the discontinuities cannot be found (`*out` the surface).
int CNS__smooth_b_surface_discontinuities(node** out, node* surface, bool in_u, double scale);

// ---------------------------------------------------------------------------
// Hole patches: the clamp records of their sides (cns_patch_hole.cpp)
// ---------------------------------------------------------------------------

// The two ends of one piece of a side's boundary; the piece's curve is the
// start's curve.
struct CNS_clamp_piece {
    cvec* start;
    cvec* end;
};

// One side of a hole patch: its boundary pieces, the clamp surface of each
// piece, and the map t(s) from the side parameter s in [0, 1] to the
// boundary's parameter, the Bezier polynomial of `map_count` control
// `map_values` (0: identity).
struct CNS_patch_clamp {
    int count;
    CNS_clamp_piece* pieces;
    node** surfaces;
    int map_count;
    double* map_values;
};

// A clamp of one piece (start, end) on `surface`, its arrays and three map
// values new blocks of the current frame. Map kind 0: linear (a, b), or
// (b, a) when `reversed`; kinds 1 and 2: quadratic (a, x, b) with h =
// |b - a| |d - c| / (|b - a| + |d - c|) (negated for b < a), x = b - h
// (kind 1) or a + h (kind 2), the ends exchanged when `reversed`.
void CNS__init_patch_clamp(CNS_patch_clamp* clamp, cvec* start, cvec* end, node* surface, double a, double b,
                           double c, double d, int map_kind, bool reversed);
// The map at s (t, t', t''; each may be null) and the piece serving it:
// the first whose interval holds t within the angular precision; else the
// last when t lies beyond the chain's far end, the first otherwise.
int CNS__clamp_piece_at_parm(double* t, double* dt, double* ddt, double s, const CNS_patch_clamp* clamp);
// The piece nearest the point (0 for one piece, -32764 for none): by the
// squared distance to its foot on the piece's curve when that lies on the
// piece, else to the nearer end; earlier pieces win ties.
int CNS__clamp_piece_nearest(const CNS_patch_clamp* clamp, vector point);
// `QSU_distance` (order 1 value and gradient, 2 also the second
// derivatives) of the clamp surface serving the point: the only one, the
// piece at s (not null), or the piece nearest the point.
int CNS__clamp_distance(char* exact, double* value, vector* gradient, double* second, const CNS_patch_clamp* clamp,
                        vector point, int order, double s);
// `QCS_svec_from_cvec` of the cvec on the clamp surface serving it (the
// only one, the piece at its parameter, or the nearest piece): 0 placed, 2
// failed.
int CNS__clamp_svec(svec* out, const CNS_patch_clamp* clamp, cvec* point);
// The side's boundary at s, with its s-derivative when asked: a parameter
// on a piece end (relatively) without derivative copies that end's cvec;
// otherwise the piece's curve is evaluated and its derivative scaled by
// t'. 0, or the evaluation's failure code (1 and 4 at once).
int CNS__clamp_boundary_at_parm(cvec* out, vector* derivative, bool with_derivative, double s,
                                const CNS_patch_clamp* clamp);
// The normal part -(X_b . H X_a) g of the twist of a surface lying on the
// clamp surface at the boundary point (g, H the gradient and second
// derivatives of its distance function). False when they are not found.
bool CNS__clamp_corner_twist(vector* twist, const cvec* boundary, const CNS_patch_clamp* clamp, vector Xa,
                             vector Xb);

// The initial surface of a four-sided hole (sides 0 v = 0 and 2 v = 1
// running in u, 1 u = 0 and 3 u = 1 running in v, all from 0 to 1): one
// temporary bicubic Bezier patch in Hermite form from the corner points
// (midpoints of the two sides' ends), the sides' corner derivatives and
// corner twists that touch the clamps, improved by
// `CNS__improve_hole_twists`. 2 made; 3 made with two clamps' twists at a
// corner differing beyond the larger side tolerance (null tolerances: the
// other, or the modelling size); 0 failed.
int CNS__initial_hole_surface(node** surface, const CNS_patch_clamp* clamps, const double* tolerances);
// The temporary bicubic B-surface over [0, 1]^2 of the Hermite geometry
// matrix G (16 vectors row by row: rows P(0, j), P(1, j), Pu(0, j), Pu(1, j);
// columns j = P(., 0), P(., 1), Pv(., 0), Pv(., 1)). False when refused.
bool CNS__b_surface_of_hermite(node** surface, const vector* G);
// Gives the twists of G tangential parts from the Bezier net and then
// straightens the net at the corners (at most three passes), corners from
// (0, 0) or, with `first_corner` clear, from (0, 1). False when no surface
// could be made.
bool CNS__improve_hole_twists(vector* G, bool first_corner);

// One side of a hole patch as its rows are fitted: the clamp, the initial
// surface over [0, 1] x [0, 1], whether the side runs in v (`across_u`: the
// cross derivative is d/du) at parameter `constant`, `reversed` (the cross
// derivative negated to point into the patch), the length scaling twice the
// sine of a normal deviation in the error, and the largest cosine allowed
// between the cross derivative and the clamp normal (null: no test).
struct CNS_patch_side {
    CNS_patch_clamp* clamp;
    node* surface;
    bool across_u;
    double constant;
    bool reversed;
    double angle_scale;
    double tangent_limit;
};

// The boundary row (the side over s) and the cross row (the boundary moved
// a third of the initial surface's cross derivative, made tangent to the
// clamp) of the side as two temporary cubic B-curves fitted over [s0, s1]
// to `distance_tolerance` (null: distance errors never refine) and, when
// `callback_tolerance` is not negative, to the clamp errors of
// `CNS__side_curve_error`. A "B_CURVE" `knot_curve` gives the initial
// knots. False when the fit fails (no rows).
bool CNS__fit_side_curves(B_CURVE_s** boundary_row, B_CURVE_s** cross_row, CNS_patch_side* side,
                          double callback_tolerance, double distance_tolerance, node* knot_curve, double s0,
                          double s1);
// The fitter's evaluator of a side (data: a sample context holding the
// side): the boundary point and the cross point at s, with their
// s-derivatives when asked. A cross derivative within the side's tangent
// limit of the clamp normal reports "projection of tangent of initial
// approximation surface into the normal plane of clamp surface is too
// small" (mild) and fails.
int approx_curve_ext(int* failed, vector* points, vector* derivatives, double s, int need_derivative, void* data);
// The fitter's error callback of a side: the signed clamp distance of the
// boundary point, raised to twice the scaled sine between the clamp normal
// and the patch normal estimate; ten times the modelling size and not ok
// when the distance cannot be found.
void CNS__side_curve_error(int* ok, double* error, int count, const vector* points, const vector* derivatives,
                           void* data);

// ---------------------------------------------------------------------------
// Ruled surfaces between two rails (cns_ruled.cpp)
// ---------------------------------------------------------------------------

// The ruled B-surface (u degree 1: row 0 rail 1, row 1 rail 2; v cubic
// with the fit's knots) of the two rails the section callback gives at
// once (its data is wrapped in a sample context), fitted over [low, high]
// (`closure` as `CNS_crvfit`'s) to the distance and angle `tolerances`.
// `*status` the fit's result (0, 3), or 1 when it failed, its knots have
// an interior multiplicity above 3, or the surface is refused (null).
node* CNS_fit_ruled_surface(int* status, CNS_crvfit_evaluator section, void* data, double low, double high,
                            int closure, int perm, const double* tolerances, bool use_tangents);
// The ruled surface between the contact curves of the ball keeping the
// distances r1 and r2 from the two surfaces, its centre on `spine` from
// `start` to `end` (either order): the contacts are the spine point moved
// back along each offset's normal. A range within the angular precision
// gives the plane through the first contact holding the chord and a
// rail's derivative. `*status` 0 made, 1 failed (null). The section plane
// and offsets it makes are temporary and deleted.
node* CNS_ruled_blend(int* status, node* surface_1, node* surface_2, node* spine, double r1, double r2, double start,
                      double end, int perm, const double* tolerances, bool use_tangents);

// The section of a record with cliffs (`cliff_type` non-zero) at spine
// parameter t: `spine` is the spine point and unit tangent, `hints` two
// surface points (either may be null). The ball centre is iterated within
// the plane normal to the tangent until its distances from the two sides
// (surfaces, or cliff curves by `cliff_type`) equal the radii. 0, or 1 with
// the reason in `status`: 1 no centre (also "Unknown cliff_type $d" for a
// type outside 0 to 3), 4 a centre found only loosely while a radius is
// not zero. Never unwinds.
int cliff_vrb_points(vector* points, vector* normal_0, vector* normal_1, CNS_vrb_data* data, double t,
                     const vector* spine, vector centre_estimate, const svec* hints);

// Reads the law at t into `radius` (oriented by `vrb_orient_radii`) and
// `law_z`; a conic section keeps `law_end_z` before and after `law_range`.
// False with both null and `status` 5 when the law cannot be evaluated
// ("QCU_cvec_at_parm_failure:$d", "QCU_cvec_at_parm on law gives
// null_vector at $f", mild).
bool eval_law(CNS_vrb_data* data, double t);

// The section of a continuous law-radius record without cliffs, the ball
// centre found where both offsets meet the plane normal to `spine[1]`
// through `spine[0]`: moves and logs `rib_plane`, writes and logs the
// offsets' distances (unless `spine_on_offsets` is 1), and corrects a
// centre found on the wrong branch between nearly tangent sides. Hints
// (either may be null) seed the relaxation. 0; 1 with `status` 1 (no
// centre) or 3 (no normal at a contact).
int eval_law_section(vector* points, vector* normal_0, vector* normal_1, CNS_vrb_data* data, double t,
                     const vector* spine, vector centre_estimate, const svec* hint_0, const svec* hint_1);

// The offset from the spine point `spine[0]` (unit tangent `spine[1]`) to
// the ball centre at t interpolated from the record's start, middle and end
// conditions; the zero vector without them.
vector estimate_centre_offset(double t, const vector* spine, const CNS_vrb_data* data);

// The sample offset V, taken at spine point P with spine derivative D,
// carried into the normal plane at spine point S with unit tangent T:
// turned about D x T by the angle from D to T (a component along D
// dropped), unchanged for equal directions, turned half about the normal of
// the chord S - P and D for opposite ones (unchanged when that chord is
// zero or along D).
vector combine_offset_estimates(vector V, vector P, vector D, vector S, vector T);

// The weights of b and c for a value a between them: ((c - a)/(c - b),
// (a - b)/(c - b)); (1, 0) when b and c are equal.
void interp_weights(double* w_b, double* w_c, double a, double b, double c);

// Once per record (`offsets_adjusted`, set whatever the outcome): for each
// blended-edge side whose offset surface lies over a blended edge, that
// offset's base becomes a copy of the blended edge with its spine cut near
// `estimate`. True when either side changed.
bool rebuild_blend_offsets(CNS_vrb_data* data, double radius_0, double radius_1, vector estimate);

// The directions from the contacts to the centre of a zero-radius section
// near spine parameter t, from the nearest section whose radii are still
// 2 x `RES_linear`, evaluated on a copy of the record; cached per end of
// the range in `zero_grads`. 0; 1 with `status` 1 (no such section, or a
// nested call).
int calc_zero_grads(vector* direction_0, vector* direction_1, CNS_vrb_data* data, unsigned char* flag, void* rib,
                    double rib_position, vector centre_estimate, vector spine_point, double t);

// The residual of `calc_zero_grads`' search: how far the law's radii at the
// foot of (x, y, z) on the spine are from 2 x `RES_linear` (context private
// to cns_vrb_law_zero.cpp). 3, or 8 after "Failed to evaluate law curve from
// $v" (warning).
REL_external res_lin_law_ext(REL_iteration_data* iteration, double x, double y, double z, void* context);

// Moves the record's `rib_plane` (logged) to the plane through `point`
// normal to the unit `normal`, its x axis `MAT_perpendicular` of the normal.
void vrb_move_rib_plane(CNS_vrb_data* data, vector point, vector normal);

// The section of a disc record (`variant` 1) at t, in the plane normal to
// `spine[1]` through `spine[0]` (written to `rib_plane`, logged), cliff
// sides met where their edges cross that plane: 0, or 1 ("Unknown cliff
// type!" for a `cliff_type` outside 0 to 3; `status` 1 when a cliff edge
// misses the plane).
int disc_vrb_points(vector* points, vector* normal_0, vector* normal_1, CNS_vrb_data* data, double t,
                    const vector* spine, vector start_estimate);
// Moves the cliff cylinder of `side` to where its cliff edge crosses the
// rib plane (axis the plane's normal, radius |`radius`|), logged, giving
// the crossing. False with a null crossing and `status` 1 when the edge
// does not cross the plane.
bool vrb_cliff_cylinder(vector* crossing, CNS_vrb_data* data, int side);
// The coefficients (s, t) of the projection of a onto the plane of u and v.
void vrb_projection_coefficients(double* result, vector a, vector u, vector v);
// Whether b does not lie behind a along c: true when a and b agree within
// `RES_linear`, false only when unit(b - a) (negated by `reverse`) . c is
// below -`RES_linear`.
bool vrb_points_agree(vector a, vector b, bool reverse, vector c);
// Relaxes `point` onto the meeting of the surface and the plane (onto the
// surface alone when that fails): true with the parameterised point.
bool vrb_surface_in_plane(svec* out, vector point, node* surface, node* plane);
// Contact estimates (`estimates`, one per side) of a disc section without
// cliffs for the centre estimate, which it refines in at most three
// passes: 0, or 1 when a relaxation or a normal fails.
int vrb_disc_start(vector* centre, svec* estimates, CNS_vrb_data* data);

// The section of an isoparameter-rib record (`variant` 2) at t: the
// contact on the driving surface (side 1 under `swap_law`, else side 0)
// runs along its constant-u (`iso_direction` 0) or constant-v curve
// through the spine point. 0; 1 with `status` 3 when the point or its
// curve cannot be had, 1 when the solve fails or `iso_direction` is
// neither 0 nor 1. `rib_plane`'s normal is rewritten (logged).
int vrb_iso_rib_points(vector* points, vector* normal_0, vector* normal_1, CNS_vrb_data* data, double t,
                       const vector* spine);

// The residual callbacks of the cliff sections (context: the record), one
// per `cliff_type` 0 to 3: no cliff, a cliff on side 0, on side 1, on both.
// Each writes f_1, grad_1 (side 0) and f_2, grad_2 (side 1), the distance
// of the point from that side less its radius, and leaves G_1 and G_2 as
// the caller set them. A side's distance is taken within `rib_plane` when
// `variant` is 1. `REL_proceed_normally`; `REL_function_only` with both
// gradients null when either is missing; `REL_fail` after "Failed to
// evaluate distances & grads - failing" (mild) when a distance fails.
// Where the two gradients are parallel, a cliff side's gradient is tilted
// by that side's own surface gradient.
REL_external no_cliff_ext(REL_iteration_data* iteration, double x, double y, double z, void* record);
REL_external left_cliff_ext(REL_iteration_data* iteration, double x, double y, double z, void* record);
REL_external rite_cliff_ext(REL_iteration_data* iteration, double x, double y, double z, void* record);
REL_external double_cliff_ext(REL_iteration_data* iteration, double x, double y, double z, void* record);
// The signed distance of `point` from the curve where the surface meets
// `plane`, less `radius`, with the surface normal there made parallel to
// the plane and normalised (null when that leaves nothing). False when the
// point cannot be relaxed onto that curve or the normal fails.
bool edge_distance(double* distance, vector* gradient, vector point, node* surface, node* plane, double radius);
// The distance of `point` from the point where the cliff curve crosses
// `plane` (negated when `negate`) less `radius`, with the unit direction
// from that crossing to the point (negated likewise; null when the point
// is the crossing). False when the curve does not cross the plane.
bool cliff_plane_distance(double* distance, vector* gradient, vector point, node* cliff, node* plane,
                          double radius, bool negate);


// ----------------------------------------------------------------------
// Blended-edge surfaces: the general construction, chamfers, coaxial and degenerate blends.
// ----------------------------------------------------------------------

// The offsets of a blend's sides: side 0, side 1, companion 0, companion 1,
// each with its `CNS_offset_surface` status (null and 0 where none).
struct CNS_blend_offsets {
    node* surface[4];
    int status[4];
};

// The general construction (cns_blended_edge_general.cpp): the spine is the
// intersection of the two side offsets, between the relaxed start and end
// vectors when both are given and relax, else the branch through the help
// point within `*within` (extended to the spine point; a null box for
// none). Answers a cylinder or torus for a line or circle spine, a chamfer
// surface for side 0 of type "C", else a "BLENDED_EDGE" on the spine.
// `*status` 0 made, 1 failed (null), 6 a chamfer made only as a temporary
// construction "BLENDED_EDGE"; `*relaxed` is set when a relaxation of the
// end vectors needed the fall-back modes.
node* make_blended_edge(int* status, unsigned char* relaxed, CNS_blend_offsets* offsets, CNS_blend_sides* sides,
                        vector help_point, box* within, int permanence, vector start, vector end);

// Relaxes the point onto the intersection of the two surfaces (first the
// orthogonal mode, then the quadratic and the loose modes, which set
// `*flag`): true with the svecs on each surface.
bool relax_to_offsets(unsigned char* flag, svec* on_first, svec* on_second, node* first, node* second,
                      vector point);

// The pipe of `radius` about a LINE (a cylinder) or CIRCLE (a torus) spine,
// of `permanence`, sense "+": 0 with `*surface` and `*status` 0; 1 for any
// other spine (nothing made, `*status` untouched).
int pipe_of_spine(node** surface, int* status, double radius, node* spine, int permanence);

// The terminator limit parameters of a closed spine of period `period`
// whose ranges run `forward` (sense "+"): the end parameter (else the
// start) is raised by the whole number of periods that puts it above the
// other by more than the angular precision. False, nothing changed, when
// the period is not above the angular precision or a parameter is null.
bool raise_limit_parameters(double* start_t, double* end_t, double period, bool forward);

// Chamfers (cns_chamfer.cpp). The exact chamfer through the two contact
// curves found from the spine's svecs on the offsets: `*status` 0 made, 1
// failed before the contact curves were found, 6 the contact curves give no
// plane, cylinder or cone (null). `*sign_changed` is set when a chamfer
// distance has the opposite sign to its side's range. The side records are
// not changed.
node* chamfer_surface(int* status, bool* sign_changed, const GDS_blend_side* side_0, const GDS_blend_side* side_1,
                      node* offset_0, node* offset_1, node* spine, vector help_point, svec* on_offset_0,
                      svec* on_offset_1, int permanence);
// The contact curve of a chamfer on the side's surface: the branch of its
// intersection with the other side's offset through the help point, within
// `distance_sum` of the relaxed point; null when none.
node* chamfer_contact_curve(const GDS_blend_side* side, node* other_offset, vector help_point, double distance_sum,
                            int permanence);
// The plane, cylinder or cone through two parallel lines or two coaxial
// circles: `*status` 0 made, else 6 and null.
node* chamfer_of_contact_curves(int* status, node* contact_0, node* contact_1, int permanence);

// The blend of two surfaces of revolution about one axis
// (cns_blended_edge_coaxial.cpp): a torus or, when the ball's centre lies
// on the axis, a sphere. `*status` 0 made, 2 not applicable or not made
// (null).
node* coaxial_blend(int* status, CNS_blend_sides* sides, vector help_point, int permanence);

// Blends whose side offset collapsed to the side's spine
// (cns_blended_edge_degenerate.cpp): a sphere about the pinning point, or
// for a chamfer a cone there with its apex on the other side. `*status` 0
// made, 1 no pinning point, 2 a chamfer without a valid apex (null).
node* degenerate_blend(int* status, const int offset_status[2], CNS_blend_offsets* offsets, CNS_blend_sides* sides,
                       vector help_point, int permanence);
// Where the two curves meet nearest the help point; the null vector when
// they do not, or when two meeting points are equally near.
vector spines_meeting_point(node* curve_a, node* curve_b, vector help_point);
// Where the curve meets the surface nearest the help point (the help point
// itself when there is no meeting but it lies on both); the null vector
// otherwise, or when two meeting points are equally near.
vector spine_surface_meeting_point(node* curve, node* surface, vector help_point);

// ---------------------------------------------------------------------------
// Newton iteration of a point (cns_iterate_point.cpp)
// ---------------------------------------------------------------------------

// The record the callback fills at each point: up to three residues with
// their gradients, and the directions (none: any direction) whose span the
// steps keep to.
struct CNS_iterate_record {
    int n_equations;
    double residue[3];
    vector gradient[3];
    int n_directions;
    vector direction[3];
};

// The callback at a point: 3 go on (the record filled), 4 singular, 5, 7
// (left the region) or 8 (evaluation failure) end the iteration.
using CNS_iterate_fn = int (*)(CNS_iterate_record* record, vector point, void* data);

// Newton steps from the start point, at most `CNS_iterate_step_limit`,
// halving a step (at most ten times) while the residue grows: 0 converged,
// 2 singular (a step of ten modelling sizes or more, or the callback's 4),
// 3 not converged, 4 the callback's 7, 5 the callback's 8 (point null), 6
// the callback's 5. `out` holds the last point reached.
inline constexpr int CNS_iterate_step_limit = 20;
int CNS__iterate_point(vector* out, CNS_iterate_record* record, vector start, CNS_iterate_fn callback, void* data);

// ---------------------------------------------------------------------------
// Adaptive surface cell net (cns_approx_surface.cpp)
// ---------------------------------------------------------------------------

// One grid point of the net, allocated as one temporary block of the record
// followed by the client's data block (`data` points at it). Rows and
// columns are circular: `right` of a row's last point is its first point,
// `up` of a column's top point its bottom point. A point of state 0, 1, 5
// or 6 is the lower-left corner of the cell it spans with `right`, `up` and
// the `right` of `up`.
struct CNS_net_cell {
    int state;
    void* data;
    CNS_net_cell* right;
    CNS_net_cell* up;
    double u;
    double v;
};

// Cell states.
inline constexpr int CNS_cell_rejected = 0;   // the inside test failed: waits for refinement
inline constexpr int CNS_cell_accepted = 1;   // passed the inside test or lies in an exempt range
inline constexpr int CNS_cell_top_right = 2;  // the top-right corner of the net
inline constexpr int CNS_cell_row_end = 3;    // last point of a row below the top
inline constexpr int CNS_cell_top_row = 4;    // point of the top row other than the last
inline constexpr int CNS_cell_untested = 5;
inline constexpr int CNS_cell_error = 6;      // a client test reported an error for this cell

// Answers of the client's tests.
inline constexpr int CNS_test_reject = 0;
inline constexpr int CNS_test_accept = 1;
inline constexpr int CNS_test_error = 6;

// Result codes of the net.
inline constexpr int CNS_net_passed = 0;    // every test that ran accepted
inline constexpr int CNS_net_returned = 5;  // a net although not every cell or edge passed
inline constexpr int CNS_net_failed = 3;    // no net

// The net (its lower-left grid point, or none), its cell rows (in v) and
// columns (in u), and the result code.
struct CNS_approx_net {
    CNS_net_cell* net;
    int rows;
    int columns;
    int code;
};

// Splits a net must have before it is tested: u and v values, and exempt u
// and v ranges (pairs low, high) whose cells are accepted untested.
struct CNS_approx_splits {
    int n_u_values;
    int n_v_values;
    int n_exempt_u;
    int n_exempt_v;
    const double* u_values;
    const double* v_values;
    const double* exempt_u;
    const double* exempt_v;
};

// A client test of the edge from the point to its `up` neighbour (left), to
// its `right` neighbour (bottom) or of the point's cell (inside): 1 accept,
// 0 reject (split), 6 error.
using CNS_cell_test = int (*)(CNS_net_cell* point, void* context, void* test_data);
// Fills the data block of the grid point for its (u, v): true when done.
using CNS_deparm_fn = bool (*)(void* data, CNS_net_cell* point, void* context);

// Divides [u_low, u_high] x [v_low, v_high] into a grid of cells the tests
// accept, splitting whole rows (at the middle of a rejected left edge or
// rejected cell row) and whole columns, the heavier in rejected cells
// first, within `max_net_size` cells. The required splits (or none) come
// first. `free_on_failure` discards an unfinished net ("Free net and
// fail"), else returns it ("Return net as is"). Code 0 with the net when
// every test that ran accepted; 5 with the net when a limit or a client
// error stopped the refinement and the net is returned; 3 and no net
// otherwise. Reports are warnings or mild; none unwinds. The net is
// temporary and the caller's, to free with `free_net`.
CNS_approx_net CNS_approx_surface(double u_low, double u_high, double v_low, double v_high, void* context,
                                  CNS_cell_test left, CNS_cell_test bottom, CNS_cell_test inside, void* test_data,
                                  CNS_deparm_fn deparm, int data_size, int max_net_size, bool free_on_failure,
                                  const CNS_approx_splits* splits);

// A grid point at (u, v) with `data_size` bytes of data behind it, filled by
// the client; none, after the warning "Client deparameterisation failed!",
// when the client refuses (the point is freed).
CNS_net_cell* construct_cell(double u, double v, void* context, CNS_deparm_fn deparm, int data_size);

// Frees every grid point of a net, row after row; none does nothing.
void free_net(CNS_net_cell* net);

// ---------------------------------------------------------------------------
// Boundary condition sets, Hermite lofts and the Boolean-sum patch
// (cns_boolean_sum.cpp)
// ---------------------------------------------------------------------------

// What a new B-surface must match along two opposite sides: `count` rows
// (2, 4 or 6 B-curves of one degree, from the start side to the end side:
// rows k and count - 1 - k are the k-th rows from each side) for
// `continuity` 0 (position), 1 (tangent) or 2 (curvature), and the first-
// and second-derivative scales turning row differences into cross
// derivatives at each side.
struct CNS_boundary_conditions {
    int count;
    B_CURVE_s** rows;
    int continuity;
    double start_scales[2];
    double end_scales[2];
};

// Count 2, 4 or 6 for continuity 0, 1 or 2 (other values give 2 and make
// any loft fail), a row array of the current frame with every row none, and
// null scales.
void CNS__init_boundary_conditions(CNS_boundary_conditions* set, int continuity);
// Deletes each of the `count` rows that is set and frees the array.
void CNS__free_curve_array(int count, B_CURVE_s** rows);
// The control row of the surface as a new temporary B-curve: direction 0
// the vertices (i, index) with the u degree and knots, direction 1 the
// vertices (index, j) with the v ones, stored values copied raw. False when
// the index lies outside the net or the curve maker reports a fault.
bool CNS__b_surface_row_curve(B_CURVE_s** out, B_SURFACE_s* surface, int direction, int index);
// d / h and (d - 1) d / h^2 at each end of the curve of degree d, h its
// first (last) distinct knot span when that end's flag is set, else 1.
void CNS__end_derivative_scales(double start_scales[2], double end_scales[2], const B_CURVE_s* curve,
                                bool use_start_span, bool use_end_span);
// Merges n sorted arrays of distinct knots (equal within the angular
// precision: the largest multiplicity) into new blocks of the current
// frame, dropping knots below `low` or above `high` by more than the
// angular precision (either bound may be null).
bool CNS__merge_knot_vectors(double** out_knots, int** out_mults, int* out_count, const double* const* knots,
                             const int* const* mults, const int* lengths, int n, double low, double high);
// Temporary copies of the n curves with equal knot vectors (their degrees
// unchanged). False after the first failed knot insertion; the copies made
// are left in `out` for the caller to delete.
bool CNS__make_b_curves_compatible(B_CURVE_s** out, B_CURVE_s* const* curves, int n);
// The Hermite loft of a condition set over [e, f]: a temporary B-surface
// through the boundary rows with the cross derivatives the scales give
// (continuity 0 ruled, 1 one cubic span, 2 three cubic spans). Direction 0
// lofts in u (rows run in v), 1 in v. False when the rows disagree, the
// continuity is unknown or the maker returns 10.
bool CNS__loft_boundary_conditions(B_SURFACE_s** out, int count, B_CURVE_s* const* rows, int continuity,
                                   double start_first, double start_second, double end_first, double end_second,
                                   double e, double f, int direction, int vertex_dim, bool make_compatible);
// The transfinite patch L1 + L2 - T1'/2 - T2'/2 of `sets[0]` (sides v =
// start and end, rows in u) and `sets[1]` (sides u = start and end, rows in
// v), in `perm`. 2 made (tensor parts agree, or null tolerance); 3 made,
// the tensor parts differing only inside; 0 failed, or made with the tensor
// parts differing on their boundary.
int CNS__boolean_sum_patch(B_SURFACE_s** out, CNS_boundary_conditions* sets, bool make_compatible, double tolerance,
                           int perm);
// Temporary copies of the n surfaces raised to the largest degrees and
// given equal knots (merged within the bounds, each may be null). False
// after the first failure; the copies made are left in `out`.
bool CNS__make_b_surfaces_compatible(B_SURFACE_s** out, B_SURFACE_s* const* surfaces, int n, double u_low,
                                     double u_high, double v_low, double v_high);
// The weighted sum of the stored values of n compatible surfaces, with the
// first one's degrees, knots and dimension, in `perm`. False when the
// surfaces are not alike or the maker reports a fault.
bool CNS__combine_b_surfaces(B_SURFACE_s** out, int n, B_SURFACE_s* const* surfaces, const double* weights,
                             int perm);
// Compares the control points of two nets: 0 when their counts differ or
// any point on the boundary of the net differs by more than the tolerance,
// 3 when only interior points differ, 2 when none does.
int CNS__compare_b_surface_nets(const B_SURFACE_s* a, const B_SURFACE_s* b, double tolerance);

// ---------------------------------------------------------------------------
// Smoothing a B-surface across its discontinuities (cns_smooth.cpp)
// ---------------------------------------------------------------------------

// Whether a discontinuity of the kind (1 constant u, 2 constant v) of the
// list lies at x within the angular precision.
bool CNS__discontinuity_at(double x, const QSU_discontinuity_t* list, int count, int kind);
// The B-surface with the region replaced by a Boolean-sum patch meeting the
// rest with continuity `v_continuity` across the sides of constant v and
// `u_continuity` across those of constant u, in `perm`. False (nothing
// made) for a node that is not a live B-surface or when a step fails.
bool CNS__replace_b_surface_region(node** out, node* surface, double u_low, double u_high, double v_low,
                                   double v_high, int v_continuity, int u_continuity, int perm);
// A copy of the surface (in `perm`) whose vertices over the region are the
// patch's; both already compatible over the region. False, nothing made,
// when the patch's net does not fit the region's vertices.
bool CNS__paste_b_surface_net(node** out, B_SURFACE_s* surface, B_SURFACE_s* patch, double u_low, double u_high,
                              double v_low, double v_high, int perm);

// ---------------------------------------------------------------------------
// Hole patches: four-sided patches, grids and sectors (cns_patch_hole.cpp)
// ---------------------------------------------------------------------------

// The surfaces of a patch: 1, 4 (2 x 2) or 9 (3 x 3) "B_SURFACE" nodes, the
// cell of u strip f and v strip i at f + (strips in u) i; count 0 and no
// array until a patch is made.
struct CNS_patch_result {
    int count;
    B_SURFACE_s** surfaces;
};

// Fills the hole bounded by four sides (0 v = 0 and 2 v = 1 running in u, 1
// u = 0 and 3 u = 1 running in v; the pieces of sides 1 and 2 run against
// the patch direction) with a B-surface through the boundaries and tangent
// to each side's clamp surface, or a 3 x 3 grid of them when one would
// exceed `vertex_limit` (-32764: none) and splitting is allowed. 0 failed;
// 1 over the limit without split (nothing made); 2 made; 3 made with
// corner or tensor data disagreeing beyond tolerance.
int CNS_patch_hole(CNS_patch_result* result, const double* distance_tolerances, const double* side_tolerances,
                   node* const* clamp_surfaces, const CNS_clamp_piece* boundary_pieces, double angle_scale,
                   int vertex_limit, bool split_allowed, int perm);
// The rows of the surface before, on and after the split line at the knot
// `a` (direction 0: rows in u at v = a; 1: rows in v at u = a) as new
// temporary B-curves, their ends refitted to the sides' boundary and cross
// rows (either may be none), and the derivative scales before and after the
// line. False when `a` is no knot or an evaluation fails.
bool CNS__side_rows_at_split(B_CURVE_s** before, B_CURVE_s** on, B_CURVE_s** after, double* scale_before,
                             double* scale_after, double a, int direction, B_SURFACE_s* surface,
                             B_CURVE_s* first_boundary, B_CURVE_s* second_boundary, B_CURVE_s* first_cross,
                             B_CURVE_s* second_cross);
// Gives the surface knots of full multiplicity (its degree) at the values;
// no more insertions after the first failure.
bool CNS__split_b_surface_knots(B_SURFACE_s* surface, const double* u_values, const double* v_values, int n_u,
                                int n_v);
// The a x b Boolean-sum patches of a grid: cell (f, i) from the u rows 3i
// ... 3i + 3 cut to [u_f, u_f+1] (scales of v strip i, two per strip) and
// the v rows 3f ... 3f + 3 cut to [v_i, v_i+1] (scales of u strip f), at
// out[f + a i]. 2, 3 (a cell gave 3) or 0 (the remaining cells skipped).
int CNS__sub_patch_grid(B_SURFACE_s** out, B_CURVE_s* const* u_rows, B_CURVE_s* const* v_rows, int a, int b,
                        const double* u_parms, const double* v_parms, double tolerance, const double* u_row_scales,
                        const double* v_row_scales, int perm);

// The curves of one fitted side of a surface: its boundary row and the
// curve of its cross-boundary derivative vectors (both none when unfitted).
struct CNS_side_curves {
    B_CURVE_s* boundary;
    B_CURVE_s* derivative;
};
// Fits, for each side of constant v whose clamp has pieces (side 0 at the
// low v, side 1 at the high v), the boundary row against the clamp
// (tolerance t_k, distance tolerance 10 t_k, tangent limit 0.95) and the
// curve of the cross derivatives 3 (P - C) (side 0) or -3 (P - C) (side 1)
// of its boundary and cross rows, in `perm`. False when a v derivative of
// the surface, a fit or a curve fails.
bool CNS__fit_surface_v_sides(CNS_side_curves* side0, CNS_side_curves* side1, CNS_patch_clamp clamp0,
                              CNS_patch_clamp clamp1, node* surface, const double* tolerances, int perm);

// One four-sided sector of a hole patch around a centre, over [0, 1]^2
// with the centre at (0, 0): its Hermite matrix, its first outer side (v =
// 1, running in u) and second (u = 1, running in v) with their clamps,
// tolerances, side records and fitted rows, its initial surface, the
// correction data (Y1, X1, Y2, X2) of its inner sides u = 0 and v = 0, the
// clamp normal at the boundary end of its side u = 0, its vertex estimate,
// whether it is split, and its result.
struct CNS_hole_sector {
    vector G[16];
    CNS_patch_clamp clamps[2];
    double distance_tolerances[2];
    double side_tolerances[2];
    CNS_patch_side sides[2];
    B_CURVE_s* boundary_rows[2];
    B_CURVE_s* cross_rows[2];
    B_SURFACE_s* surface;
    vector side_u0[4];
    vector side_v0[4];
    vector boundary_normal;
    long estimate;
    bool split;
    CNS_patch_result result;
};

// Fills a hole of 2m boundary pieces with m four-sided sectors meeting at
// a central point (first estimate `centre_x`, ...): sector k's first outer
// side is first_pieces[k] on clamp_surfaces[k], its second second_pieces[k
// + 1] on clamp_surfaces[k + 1] (indices modulo m). `results` (m records)
// receive each sector's patch, or its 2 x 2 grid when it would exceed the
// vertex limit and splitting is allowed. 0 failed; 1 over the limit
// without split; 2 made; 3 made with disagreements beyond tolerance.
int CNS_patch_hole_sectors(CNS_patch_result* results, int m, const double* distance_tolerances,
                           const double* side_tolerances, node* const* clamp_surfaces,
                           const CNS_clamp_piece* first_pieces, const CNS_clamp_piece* second_pieces,
                           double angle_scale, bool split_allowed, int vertex_limit, double centre_x,
                           double centre_y, double centre_z, int perm);
// The initial surfaces of all sectors, sharing the central point, its
// tangent plane and their inner sides. 2, 3 (clamp twists or corner data
// disagreeing beyond tolerance) or 0.
int CNS__initial_sector_surfaces(CNS_hole_sector* sectors, int m, vector centre);
// The central point C and vectors U, V of the weighted least-squares fit
// of parabolas from C (derivative cos U + sin V) to each sector's boundary
// end of its side u = 0, set with the ring of centre twists into every
// sector's matrix. False when the system is singular or U or V is short.
bool CNS__sector_centre(CNS_hole_sector* sectors, int m, vector centre, bool weighted);
// The correction data of every inner side from the surfaces of the two
// sectors sharing it. False when an evaluation fails.
bool CNS__match_inner_sides(CNS_hole_sector* sectors, int m);
// The bicubic correction over [0, 1]^2 that adds Y1, the along-side
// derivative Y2, the cross derivative X1 and the twist X2 at the middle of
// the side v = 0 (`along_u`) or u = 0, vanishing at its ends and far side.
bool CNS__inner_side_correction(B_SURFACE_s** out, const vector data[4], bool along_u);

// ---------------------------------------------------------------------------
// The cliff contact of a double-chamfer or curvature-continuous side
// ---------------------------------------------------------------------------

// (cns_cliff_contact.cpp) The section of a blend held on `curve` (a curve
// of `surface`): the section plane passes through `point` at right angles
// to `direction`. `out_point` is where that plane meets the curve (found
// from the curve point nearest `point`), `out_centre` the centre of the
// section's ball of the signed `range` that passes through it and touches
// the surface there (the contact plus `range` times the surface's natural
// normal, turned into the section plane). 2 when found (both outputs set),
// 10 otherwise (outputs unset).
int CNS_vrb_cliff_contact(vector* out_point, vector* out_centre, vector point, vector direction, node* curve,
                          node* surface, double range);

// ---------------------------------------------------------------------------
// The vertex blend surface where three blended edges meet
// (cns_blended_vertex.cpp)
// ---------------------------------------------------------------------------

// The surface closing the corner of three blended edges: a plane when the
// three edge blends are planes, a sphere about the common point of the
// sides' offsets when side 1 is a rolling ball ('R'), or the sphere of a
// degenerate corner (edge blends that are spheres about one centre).
// `*status` 0 with the surface, 1 with null; the one report is "unexpected
// degeneracy" (class 2). `mode` is the new node's permanence. Makes no other
// node: the sides' offsets are deleted on every exit.
node* CNS_blended_vertex(int* status, node* blend_1, node* blend_2, node* blend_3, GDS_blend_side* side_1,
                         GDS_blend_side* side_2, GDS_blend_side* side_3, vector estimate, int mode);
// The common point of three surfaces relaxed from `estimate`; false when
// the relaxation fails.
bool common_offset_point(vector* point, node* first, node* second, node* third, vector estimate);
// The plane through the three contact points of three chamfer planes (each
// side's surface with the other two offsets, relaxed from `centre`), facing
// away from `centre`; `*status` 0 with it, null (status untouched) when a
// point is not found or the points are collinear.
node* three_plane_blend(int* status, node* const offsets[3], GDS_blend_side* const sides[3], vector centre, int mode);
