// CNS, one part of kernel/construct/cns.h, which includes its parts in order;
// include cns.h, not this header. It holds:
//  - Vertex fitting (cns_vertex.cpp)
//  - B-curve and B-surface makers and their checks (cns_b_curve.cpp, ...
//  - Intersection charts reshaped in place: trimming, rotation, ...
//  - Reversed curves (cns_reversed_curve.cpp)
//  - Extension of B-curves and B-surfaces in place (cns_extend.cpp). ...
//  - Elliptic and circular arcs as non-rational cubic B-curves ...
//  - Composite curves and surfaces: flattened Bezier forms, flat ...
//  - Bounded curves (cns_bounded_curve.cpp)
//  - Convex hull tests (cns_hull.cpp).
//  - Spines and radii of pipe-like surfaces (cns_blend_utils.cpp) and ...
//  - Step estimates of the exploration march (cns_step_estimates.cpp)
//  - SP-curve charts (cns_sp_curve.cpp)
//  - SP-curve generation: the records (cns_sp_typedef_utils.cpp), the ...
#pragma once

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

// Deletes a node made by an offset of `original`, with the dependents that
// were made for it; what it shares with `original` (the original itself, a
// blend's spine, the base of an offset surface) stays. Nothing when `made`
// is null or `original` itself.
void CNS__delete_made_surface(node* made, node* original);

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
// approximation driver in cns_sp_approx.cpp. Logical flags are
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
// approximation driver. A failed result has its pieces freed; a result
// that holds no piece is made with count 0.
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
// finds a degeneracy between them that maps to one point there (within the
// options' tolerance), else the straight piece in the period of the first
// point; the result's `period_shift` is set.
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
