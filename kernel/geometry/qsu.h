// QSU: surface evaluation, parameterisation and enquiries.
//
// `QSU_svec_at_parms` evaluates any surface at (u, v) and `QSU_parameterise_svec`
// finds the parameters of a point on one; both dispatch on the node type to
// the evaluator of that kind. `QSU_classify_p_space` says how each direction
// of a surface's parameter box ends. The B-surface field accessors are in
// kernel/maths/qsu.h; kernel/README.md maps every prefix.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/base/err.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/vec.h"
#include "kernel/construct/bge.h"

// A point on a surface: the surface node, the point and its parameters.
// An empty record has every field null; a null u or v is still to be found.
struct svec {
    node* surface;
    vector pvec;
    double u;
    double v;
};

// Surface end classes of a parameter direction.
inline constexpr int QSU_periodic = 0;
inline constexpr int QSU_bounded = 1;
inline constexpr int QSU_unbounded = 2;
inline constexpr int QSU_degenerate = 3;
inline constexpr int QSU_no_parameterisation = 4;

// The parameter space of a surface, u then v: the class of each end, the
// natural interval (a bound null where the direction does not end that
// way) and whether the direction's parameterisation is in closed form.
struct QSU_p_space_class {
    int u_start;
    int u_end;
    interval u;
    bool u_closed_form;
    int v_start;
    int v_end;
    interval v;
    bool v_closed_form;
};

// The parameter space with, per direction, whether its two ends meet.
struct QSU_p_space_info {
    int u_start;
    int u_end;
    interval u;
    bool u_closed_form;
    bool u_closed;
    int v_start;
    int v_end;
    interval v;
    bool v_closed_form;
    bool v_closed;
};

// Callback of the patch-tree walks: called with a patch and its parameter
// box (u low, u high, v low, v high), the walk's three integers and data;
// answers 0 stop (failure or no), 1 go on, 2 stop (found or done), 3 go on
// without this patch's children.
using QSU_patch_fn = int (*)(node* patch, double u_low, double u_high, double v_low, double v_high, int int1,
                             int int2, int int3, void* data);

// ---------------------------------------------------------------------------
// Evaluation (qsu_parameter_function.cpp)
// ---------------------------------------------------------------------------
// The derivative array holds entry (i, j), the derivative i times in u and
// j times in v, at place j (n_u + 1) + i (square), or, with `triangular`
// (n_u = n_v = n), at place j (n + 1) - j (j - 1) / 2 + i for i + j <= n.
// Statuses: 0 evaluated; 1 not evaluated (svec emptied, array untouched);
// 2 outside the defined region (svec emptied, entry 0 the kind's point,
// null or extrapolated); 3 point valid, derivatives incomplete.

// Evaluates the surface at (u, v) into `out` and, when given, the array of
// derivatives up to (n_u, n_v). A null parameter is a mild interface report
// and status 1 with nothing written; a triangular request with n_u != n_v
// is a severe report, which unwinds. `complete` fills missing entries of
// order up to 2 numerically.
int QSU_svec_at_parms(svec* out, vector* derivatives, int n_u, int n_v, double u, double v, node* surface,
                      bool triangular, bool complete);

// The same, evaluating the piece of a piecewise surface that begins (hand
// 1) or ends (hand 0) at each parameter; the svec keeps the caller's u, v.
int QSU_handed_svec_at_parms(svec* out, vector* derivatives, int n_u, int n_v, double u, double v, node* surface,
                             bool triangular, bool hand_u, bool hand_v);

// Pulls the given parameters of periodic directions into their natural
// interval; false when a pull fails.
bool QSU_pull_parms_into_range(double* u, double* v, node* surface);

// True when (u, v) lies in the natural interval of every non-periodic
// direction, within the angular precision; a null bound is open.
bool QSU_parms_within_range(double u, double v, node* surface);

// True when the surface evaluates at these orders without work memory.
bool QSU_is_simple_surface(node* surface, int n_u, int n_v);

// ---------------------------------------------------------------------------
// Parameterisation (qsu_parameter_function.cpp)
// ---------------------------------------------------------------------------
// Results: 0 found and stored; 1 the point cannot have parameters; 2 not
// found (also for kinds without a parameteriser).

// Finds (u, v) of the svec's point when either is null; with both set, 0
// (a blended edge checks its limits).
int QSU_parameterise_svec(svec* s);

// The same with start guesses (null for none) for the kinds that relax.
int QSU_parameterise_svec_near(svec* s, double u_guess, double v_guess);

// Computes u and v of the svec's point by its surface kind.
int QSU__parameterise_svec_by_type(svec* s, double u_guess, double v_guess);

// ---------------------------------------------------------------------------
// Elementary surfaces (qsu_elementary.cpp)
// ---------------------------------------------------------------------------
// Each writes the point into `point` and returns it, sets the status (0,
// or 2 with a null point outside the defined region) and writes the
// requested derivative entries; orders above 2 in a direction are null.
// All but the plane take u and v by address and bring an angle outside
// its period (within the angular precision) into it.
vector* QSU__svec_at_parms_plane(vector* point, int* status, vector* derivatives, double u, double v, int n_u,
                                 int n_v, PLANE_s* surface, bool triangular);
vector* QSU__svec_at_parms_cylinder(vector* point, int* status, vector* derivatives, double* u, double* v,
                                    int n_u, int n_v, CYLINDER_s* surface, bool triangular);
vector* QSU__svec_at_parms_cone(vector* point, int* status, vector* derivatives, double* u, double* v, int n_u,
                                int n_v, CONE_s* surface, bool triangular);
vector* QSU__svec_at_parms_sphere(vector* point, int* status, vector* derivatives, double* u, double* v, int n_u,
                                  int n_v, SPHERE_s* surface, bool triangular);
vector* QSU__svec_at_parms_torus(vector* point, int* status, vector* derivatives, double* u, double* v, int n_u,
                                 int n_v, TORUS_s* surface, bool triangular);

// Closed-form parameters of the svec's point: 0; the torus answers 1 in
// its excluded zone.
int QSU__parameterise_plane(svec* s);
int QSU__parameterise_cylinder(svec* s);
int QSU__parameterise_cone(svec* s);
int QSU__parameterise_sphere(svec* s);
int QSU__parameterise_torus(svec* s);

// ---------------------------------------------------------------------------
// B-surfaces (qsu_b_surface_parameter.cpp)
// ---------------------------------------------------------------------------

// Evaluates a B-surface: inside its valid ranges through the B-spline
// core, a periodic parameter reduced into its period, and linearly
// extended beyond a non-periodic range. `handed` honours the caller's
// hands (1 from above, 0 from below). Status 0 evaluated, 1 failed.
vector* QSU__svec_at_parms_b_surface(vector* point, int* status, vector* derivatives, int n_u, int n_v, double u,
                                     double v, B_SURFACE_s* surface, bool triangular, bool handed, bool hand_u,
                                     bool hand_v);

// True when a x b is at most 81 and the fixed-workspace test accepts the
// surface's data at orders (a, b).
bool QSU__b_surface_is_small(B_SURFACE_s* surface, int a, int b);

// Relaxes the svec's point onto the B-surface, then inside a box: 0 found,
// 2 not found (u, v null).
int QSU__parameterise_b_surface(svec* s, double u_guess, double v_guess);

// ---------------------------------------------------------------------------
// Parameter spaces and closure (qsu_p_space.cpp)
// ---------------------------------------------------------------------------

// Fills the record for the surface's kind, writing caches of the surface
// (B-surface intervals, ...) on the way; an unknown kind is a mild report
// and leaves the record unchanged.
void QSU_classify_p_space(QSU_p_space_class* out, node* surface);

// How the surface closes on itself: 1 no periodic direction; 2 periodic in
// one direction, the other open; 3 periodic in one, the other degenerate at
// both ends (sphere-like); 4 periodic in one with one degenerate end
// (cone-like); 5 periodic in both directions.
int QSU_closure_type(node* surface);

// Whether the surface closes in u and v (selection 0), u (1) or v (2): the
// codes 0 to 8 (0 both, 1 u, 2 u only, 3 not u, 4 v, 5 v only, 6 not v, 7
// neither, 8 no parameterisation or an invalid selection).
int QSU_check_closure(node* surface, int selection);

// Whether the two u (v) boundary lines of the box coincide, probed at the
// corners and the middle; `probes` are four svec slots shared by both
// checks, evaluated when their surface is null.
bool check_u_closure(svec probes[4], double u_low, double u_high, double v_low, double v_high, node* surface);
bool check_v_closure(svec probes[4], double u_low, double u_high, double v_low, double v_high, node* surface);

// The classification with the closed flags of each direction.
void QSU_p_space_data(QSU_p_space_info* out, node* surface);

// Finds the spine parameters of a blended edge's start and end limits and
// stores them in the limits' hvecs; on a periodic spine the end (start, for
// sense '-') is moved up by whole periods to lie beyond the other.
void QSU__blend_limit_parms(BLENDED_EDGE_s* blend);

// Sets the closed flags of a classified surface kind without a rule of its
// own by probing its boundary lines.
void QSU__closure_by_probing(QSU_p_space_info* info, node* surface);

// ---------------------------------------------------------------------------
// Surface kinds and services of qsu_surface_enquiry.cpp
// ---------------------------------------------------------------------------




// ---------------------------------------------------------------- fields
// Implicit functions and signed distances of surfaces. A field answers 0
// (value only), 1 (value and gradient) or 2 (value, gradient and the nine
// second derivatives row by row) and never more than the order asked; 3 is
// failure. Values are positive on the side of the oriented normal. `offset`
// (the null double for none) views the surface offset by that amount.

// How deep chains of offset and derived geometry are followed before an
// enquiry gives up (curves then answer status 4, fields 3).
inline constexpr int QSU_geometry_depth_limit = 64;

// Counts one level of a chain of derived geometry on the calling thread
// while it lives; `entered` is false (nothing counted) beyond the limit.
struct QSU_depth_guard {
    QSU_depth_guard();
    ~QSU_depth_guard();
    QSU_depth_guard(const QSU_depth_guard&) = delete;
    QSU_depth_guard& operator=(const QSU_depth_guard&) = delete;
    bool entered;
};

// The implicit function of the surface at p: 0 to 2 as above, 3 for a kind
// without a field. An order outside 0 to 2 reaching the fall-back on the
// distance raises a severe internal error.
int QSU_function(double* value, vector* gradient, double* second, node* surface, vector p, int order,
                 double offset);

// The signed distance of p from the surface: 0 to 2 as above, 3 for a kind
// without a field; `exact` is set to 1 for a Euclidean distance and 0 for a
// field that only has the surface as zero set and the right sign.
int QSU_distance(char* exact, double* distance, vector* gradient, double* second, node* surface, vector p,
                 int order, double offset);

// `QSU_function`'s fall-back on `QSU_distance` (sense already applied);
// raises a severe internal error for an order outside 0 to 2.
int use_distance(double* value, vector* gradient, double* second, node* surface, vector p, int order,
                 double offset);

// Interval bounds of the implicit function of a PLANE, CYLINDER or SPHERE
// over an axis box: the value, three gradient and nine second-derivative
// intervals as far as the result says; 3 for any other kind.
int QSU_box_function(interval* value, interval* gradient, interval* second, node* surface, const box& b,
                     int order);

// The closed-form fields of the elementary surfaces, for sense '+'. They
// never fail; at an axis, centre, apex or vertex they give the value only.
int QSU__plane_distance(double* value, vector* gradient, double* second, node* surface, vector p, int order);
int QSU__plane_function(double* value, vector* gradient, double* second, node* surface, vector p, int order);
int QSU__cylinder_distance(double* value, vector* gradient, double* second, node* surface, vector p, int order);
int QSU__cylinder_function(double* value, vector* gradient, double* second, node* surface, vector p, int order);
int QSU__cone_distance(double* value, vector* gradient, double* second, node* surface, vector p, int order);
int QSU__cone_function(double* value, vector* gradient, double* second, node* surface, vector p, int order);
int QSU__sphere_distance(double* value, vector* gradient, double* second, node* surface, vector p, int order);
int QSU__sphere_function(double* value, vector* gradient, double* second, node* surface, vector p, int order);
int QSU__torus_distance(double* value, vector* gradient, double* second, node* surface, vector p, int order);
int QSU__torus_function(double* value, vector* gradient, double* second, node* surface, vector p, int order);

// Interval forms of the plane, cylinder and sphere functions over a box
// (sense '+'); the sphere gives the value only for a box within tolerance
// of its centre.
int QSU__plane_box_function(interval* value, interval* gradient, interval* second, node* surface, const box& b,
                            int order);
int QSU__cylinder_box_function(interval* value, interval* gradient, interval* second, node* surface,
                               const box& b, int order);
int QSU__sphere_box_function(interval* value, interval* gradient, interval* second, node* surface,
                             const box& b, int order);

// The fields of the generated, blend, parametric and silhouette kinds
// (silhouette fields: qsu_silh_field.cpp, orders 0 and 1 only).
// `cache` is a field cache of the blend-boundary and silhouette fields, null
// for none.
int QSU__spun_surf_function(double* value, vector* gradient, double* second, node* surface, vector p, int order,
                            double offset);
int QSU__spun_surf_distance(double* value, vector* gradient, double* second, node* surface, vector p, int order,
                            double offset);
int QSU__swept_surf_function(double* value, vector* gradient, double* second, node* surface, vector p,
                             int order);
int QSU__swept_surf_distance(double* value, vector* gradient, double* second, node* surface, vector p,
                             int order);
int QSU_silh_surf_function(double* value, vector* gradient, double* second, node* surface, vector p, int order,
                           void* cache);
int QSU_silh_surf_distance(double* value, vector* gradient, double* second, node* surface, vector p, int order,
                           void* cache);
int QSU__blended_edge_function(double* value, vector* gradient, double* second, char* end_flag, node* surface,
                               vector p, int order);
int QSU__blended_edge_distance(double* value, vector* gradient, double* second, char* end_flag, node* surface,
                               vector p, int order, double offset);
int QSU_edge_boundary_function(double* value, vector* gradient, double* second, node* blend_bound, vector p,
                               int order, void* cache);
int QSU_edge_boundary_distance(double* value, vector* gradient, double* second, node* blend_bound, vector p,
                               int order, void* cache);
int QSU__parametric_function(double* value, vector* gradient, double* second, node* surface, vector p,
                             int order, double offset);
int QSU__parametric_distance(double* value, vector* gradient, double* second, node* surface, vector p,
                             int order, double offset, double u_hint, double v_hint);

// ---------------------------------------------------------------- swept and spun fields
// The surface point of a point in space on a swept (spun) surface, found by
// relaxing onto the section (profile): the svec filled with the surface,
// its point at (u, v) and u, v, and a code: 0 relaxed normally, 1 to 4 a
// weaker relaxation or an end point, 5 (swept only) the best sample of the
// section, 6 none (svec untouched; a mild report where the relaxation gave
// an odd status).
int QSU__svec_for_pvec_by_swept(svec* s, SWEPT_SURF_s* surface, vector p);
int QSU__svec_for_pvec_by_spun(svec* s, SPUN_SURF_s* surface, vector p);

// ---------------------------------------------------------------- normals
// A normal direction at a singular point where the ordinary normal fails
// (false when none).
bool QSU_pseudo_normal(vector* normal, svec* at);

// Whether the second surface is an offset of the first, with the signed
// offset and whether it runs against the first's normal
// (qsu_offset_surfaces.cpp; more with the intersectors' surface services
// at the end of this header).
bool QSU_surfaces_offset(double* offset, bool* reversed, node* first, node* second);

// ---------------------------------------------------------------------------
// Surface boxes, discontinuity lines, singularity and scales used by the
// curve enquiries (qsu_box_property.cpp, qsu_b_surface_parameter.cpp,
// qsu_offset_p_space.cpp, qsu_scales.cpp, qsu_singularities.cpp and the
// files named at each)
// ---------------------------------------------------------------------------

// A surface region record (owned by the caller and passed to successive
// region boxes of one surface): the piece of a B-surface last extracted for
// boxing, keyed by the surface and the region it covers, with the capacities
// its data was made with (vertex doubles, u knots, v knots).
struct QSU_region {
    interval u;
    interval v;
    node* surface;
    NURBS_SURF_s* data;
    int n_vertex_doubles;
    int n_u_knots;
    int n_v_knots;
};

// Sets the record to its initial values (null key, no data, capacities 0)
// and returns it.
QSU_region* QSU_init_region(QSU_region* region);
// Frees the record's extracted data, if any; key and capacities stay.
void QSU_free_region(QSU_region* region);

// The box of the whole surface: 0 from control data or patches, 1 in closed
// form, 2 none (null box). An unknown node type is a mild report "received
// unknown surface;- $node" and 2.
int QSU_box(box* out, node* surface);
// The box of the surface over the region u by v (a null interval: the whole
// surface), reusing the extraction cached in `region` (none: a record local
// to the call); span flag 1 boxes B-surface regions of two spans or more
// from their control vertices. 0 found, 2 none (null box).
int QSU_reg_box(box* out, QSU_region* region, node* surface, interval u, interval v, int flag);

// Discontinuities, degeneracies and the rest of the singular-point
// enquiries are declared with the curvature enquiries at the end of this
// header.

// 1 or 2 when the surface is singular at the svec's point.
int QSU_svec_is_singular(const svec* point);
// Whether the surface is worked from its parameters by its type: a
// PARASURF, SWEPT_SURF, SPUN_SURF, CPS, PE_SURF or B_SURFACE, or an offset
// of one of them other than a PE surface.
bool QSU_parametric_by_type(node* surface);

// The global u and v parameter scales of the surface.
void QSU_parameter_scale(double* u_scale, double* v_scale, node* surface);

// Fills a B-surface's natural, original and extended intervals; true when
// it has been extended.
bool QSU_b_surface_intervals(B_SURFACE_s* surface);

// The valid range of one direction of a B-surface's knots: the distinct
// knots at which the multiplicities summed from the front (back) first
// exceed the degree.
interval QSU__b_surface_valid_range(int degree, int n_knots, const KNOT_MULT_s* mult, const KNOT_SET_s* knots);

// ---------------------------------------------------------------------------
// Derivative bounds over parameter boxes (qsu_derivative_bound.cpp)
// ---------------------------------------------------------------------------

// Bounds the first derivative of the given orders ((1, 0) or (0, 1)) over
// the parameter box (a null interval: the natural one): the interval of its
// lengths and a cone holding its directions; either output may be null.
// The knot-span flag bounds B-surfaces over whole knot spans instead of an
// extracted piece. 0 done, 2 failed (unknown kind, invalid request).
int QSU_reg_derivative_bound(interval* magnitude, direction_cone* cone, QSU_region* region, node* surface,
                             int u_order, int v_order, interval u, interval v, int knot_span);

// The smallest cone holding the cone and the unit direction d (an unset
// cone becomes d alone).
void cone_add_direction(direction_cone* cone, vector d);
// A cone holding both cones, or the cone and the unit direction d: the
// wider cone when it holds the other whole, else a cheaper, wider
// enclosure about the plain mean of the axes.
void cone_union(direction_cone* cone, const direction_cone& other);
void cone_widen_to_direction(direction_cone* cone, vector d);

// Services of the region records for the bounds (qsu_box_property.cpp):
// whether the record's extraction is of this surface over this box; the
// extraction of the piece over the box into the record (false when nothing
// was extracted); the knot indices of the spans holding a range.
bool QSU__region_holds(const QSU_region* region, node* surface, interval u, interval v);
bool QSU__region_extract(QSU_region* region, B_SURFACE_s* surface, interval u, interval v);
void QSU__b_surf_span_range(int* first, int* last, const NURBS_SURF_s* nurbs, bool in_u, interval range);


// ===========================================================================
// Generated surfaces: swept, spun and offset surfaces
// ===========================================================================

struct cvec;

// The derivative entries 0 to `order` of a generating curve: a local buffer
// up to order 4, a block of work memory beyond, freed with the buffer.
struct QSU_curve_buffer {
    explicit QSU_curve_buffer(int highest_order);
    QSU_curve_buffer(const QSU_curve_buffer&) = delete;
    QSU_curve_buffer& operator=(const QSU_curve_buffer&) = delete;
    vector local[5];
    vector* entries;
    int order;
    DS_block_scope block;
};

// ------------------------------------------------ swept (qsu_swept_surf_parameter.cpp)
// Evaluates C(u) + v sweep: status 0; 1 with the null point (a mild report)
// when the section fails; 2 beyond a foreign section's range (u kept); 3
// when the section gives no derivatives (u becomes the section's own).
vector* QSU__svec_at_parms_swept(vector* point, int* status, vector* derivatives, double* u, double* v, int n_u,
                                 int n_v, SWEPT_SURF_s* surface, bool triangular);
// Finds (u, v): by a ray along the sweep at a B-curve section, else (or
// when the ray fails) by relaxation. 0 found; 2 not found (u, v null).
int QSU__parameterise_swept_surf(svec* s, double u_guess, double v_guess);
// The crossing callback of the ray firing: accepts the first crossing of
// kind 1 (answer 0); any other call clears the parameters and answers 2.
int QSU__accept_swept_rayfire_hit(void* data, int kind, int count, const cvec* crossings,
                                  const double* line_parameters);

// ------------------------------------------------ spun (qsu_spun_surf_parameter.cpp)
// Evaluates the profile turned by v about the axis; v is pulled into
// [0, 2 pi). Status 0; 1 (null point, a mild report) when the profile
// fails; 2 beyond the profile limits or a foreign profile's range; 3 when
// the profile gives no derivatives.
vector* QSU__svec_at_parms_spun(vector* point, int* status, vector* derivatives, double* u, double* v, int n_u,
                                int n_v, SPUN_SURF_s* surface, bool triangular);
// Finds (u, v) by relaxation: 0 found; 2 not found (u, v null).
int QSU__parameterise_spun_surf(svec* s, double u_guess, double v_guess);

// ------------------------------------------------ offsets (qsu_offset_surf_parameter.cpp)
// Offset statuses: 0 done; 1 failed (null point); 2 extrapolated beyond the
// underlying surface's defined region; 3 the point without every derivative.
// Orders: the general method serves triangular requests up to 3 and square
// ones with n_u + n_v <= 3; beyond that a mild report and the point only.

// The OFFSET_SURF kind of the evaluator: `QSU__evaluate_offset` on its
// underlying surface and distance.
vector* QSU__svec_at_parms_offset(vector* point, int* status, vector* derivatives, int n_u, int n_v, double u,
                                  double v, OFFSET_SURF_s* surface, bool triangular);
// The surface at the signed distance from `surface` along its normal
// (S_u x S_v; the distance is negated for a surface of sense '-'), with
// exact derivatives. Runs with the thread's `RES_linear` at the session
// value, restored on every exit. Chains of offsets deeper than
// `QSU_geometry_depth_limit` give status 1.
vector* QSU__evaluate_offset(vector* point, int* status, vector* derivatives, int n_u, int n_v, double u,
                             double v, node* surface, double distance, bool triangular);
// The offset where the normal degenerates: kind 0 S_u vanishes, 1 S_v
// vanishes, 2 S_u x S_v vanishes; the normal is expanded about the nearer
// end of the moved parameter. `d` is sense-adjusted, `tol` the session
// linear precision. Orders up to 2.
vector* eval_offset_degenerate(vector* point, int* status, vector* derivatives, int n_u, int n_v, double u,
                               double v, node* surface, double d, bool triangular, int kind, double tol);
// Closed forms of offsets of swept surfaces, of spun surfaces with a planar
// profile (its `x_axis` set) and of other spun surfaces. `eval_offset_spun`
// clears `handled` (nothing evaluated) where the profile point lies on the
// axis.
vector* eval_offset_swept(vector* point, int* status, vector* derivatives, int n_u, int n_v, double u, double v,
                          SWEPT_SURF_s* surface, double d, bool triangular, double tol);
vector* eval_offset_spun_planar_prof(vector* point, int* status, vector* derivatives, int n_u, int n_v, double u,
                                     double v, SPUN_SURF_s* surface, double d, bool triangular, double tol);
vector* eval_offset_spun(vector* point, bool* handled, int* status, vector* derivatives, int n_u, int n_v,
                         double u, double v, SPUN_SURF_s* surface, double d, bool triangular, double tol);

// Finds (u, v) of a point on an offset: by relaxation onto the underlying
// surface at the offset distance (onto the offset itself first where the
// underlying surface has a degenerate end), through the composite surface
// of a PARASURF, or by the offset's degenerate corners. 0 found; 1 found
// outside the range (or the underlying answer 1); 2 not found, the svec's
// parameters untouched.
int QSU__parameterise_offset(svec* s, double u_guess, double v_guess);
// The closed route for offsets of spun surfaces with a planar profile:
// the profile parameter of the point turned into the profile's half-plane
// and its angle of turn; the same results.
int QSU__parameterise_offset_spun(svec* s, double tol);

// ------------------------------------------------ offset parameter spaces (qsu_offset_p_space.cpp)
// Works out and caches the offset's end letters ('P', 'B', 'C', 'D', 'E',
// 'I') and natural intervals, logging the node first.
void QSU__offset_p_space(OFFSET_SURF_s* offset);
// The classification of an offset from its letters (worked out first when
// not yet known); beyond the depth limit a mild report, record unchanged.
void QSU__classify_offset_p_space(QSU_p_space_class* out, OFFSET_SURF_s* offset);
// Re-decides each bounded or degenerate end of the record on the offset:
// degenerate when the offset's boundary line there collapses to a point.
void modify_offset_p_space(QSU_p_space_class* space, OFFSET_SURF_s* offset);
// Moves the end parameter (0 low end, 1 high end) of an inward offset of a
// spun surface to where the offset profile meets the axis: true when found.
bool trim_offset_spun(double* end_parameter, node* profile, vector base, vector axis, vector x_axis, double d,
                      int end);
// The trim's equation at profile parameter t: its value and derivative; 3
// done, 8 (a mild report) when the profile gives no second derivative.
int trim_ext_fn(double* value, double* derivative, double t, node* profile, vector base, vector axis,
                vector x_axis, double d);
// The extended parameter range of any surface kind (the natural one but for
// extended B-surfaces and their offsets); an unknown kind is a mild report.
void QSU_extended_p_range(interval* u, interval* v, node* surface);
// Classes and intervals of the extended range.
void QSU_classify_extended_p_space(QSU_p_space_class* out, node* surface);

// ===========================================================================
// Evaluator-defined (PE) surfaces (qsu_pe_surf_parameter.cpp)
// ===========================================================================

// Evaluates a PE surface on the unit square: status 0; 1 not evaluated
// (unknown kind, failed evaluator, unsound internal data); 2 outside the
// square, continued linearly from its edge. A transform moves the point
// and turns and scales the derivatives.
vector* QSU__svec_at_parms_pe(vector* point, int* status, vector* derivatives, int n_u, int n_v, double u, double v,
                              PE_SURF_s* surface, bool triangular);
// The external kind: the host's evaluator at the parameters clamped to the
// square, extended linearly beyond it.
vector* QSU__svec_at_parms_external_pe(vector* point, int* status, vector* derivatives, int n_u, int n_v, double u,
                                       double v, PE_SURF_s* surface, bool triangular);
// Calls the host's evaluator with each parameter mapped onto its interval of
// the surface's box (mode 1 triangular, 2 square), logging the evaluator's
// data first; derivatives are scaled back to the unit square. Answers the
// evaluator's status (0 done, 2 derivatives incomplete, others failure).
// Missing properties are a severe report, which unwinds.
int deparm_FG(PE_SURF_s* surface, double u, double v, int n_u, int n_v, int mode, vector* array);
// Replaces every null entry by the derivative of the approximating bicubic
// patch that holds (u, v).
void QSU__fill_pe_derivs_from_patch(vector* derivatives, int n_u, int n_v, double u, double v, PE_SURF_s* surface,
                                    bool triangular);
// Internal type 1: the internal PE surface over the box held in the first
// four reals; status 1 when the data is unsound or the inner evaluation
// fails, else 2 outside the unit square, 0 inside.
vector* deparm_reparm(vector* point, int* status, vector* derivatives, int n_u, int n_v, double u, double v,
                      PE_SURF_s* surface, bool triangular);
// Internal type 2: the offset of the internal surface by the first real.
vector* QSU__svec_at_parms_offset_pe(vector* point, int* status, vector* derivatives, int n_u, int n_v, double u,
                                     double v, PE_SURF_s* surface, bool triangular);
// Applies the transform to the point and to each derivative (as a vector).
void QSU__transform_pe_derivs(vector* point, vector* derivatives, int n_u, int n_v, bool triangular,
                              const TRANSFORM_s* transform);
// (u, v) by the corners of the unit square, else by coincidence: 0 or 2.
int QSU__parameterise_pe(svec* s);

// The k-th derivative (k 0 to 3) of the cubic Bernstein polynomial of
// index i (0 to 3) at x.
double QSU__cubic_bernstein(int index, double x, int order);
// The derivative (c in u, d in v) of the bicubic patch of 16 control points
// (three doubles each, u fastest) at (u, v).
vector QSU__bicubic_patch_point(const double* control, double u, double v, int c, int d);
// Writes the point, P_u, P_uu, P_v, P_uv and P_vv as far as (n_u, n_v) ask
// (P_uv left out of a triangular first-order request).
void QSU_bicubic_patch_derivs(const double* patch, vector* derivatives, int n_u, int n_v, double u, double v,
                              node* owner, bool triangular);

// Makes the PE surface's parameter properties: false when its evaluator
// gives none.
bool QSU_pe_param_props(PE_SURF_s* surface);

// ===========================================================================
// Composite surfaces and their patches (qsu_cps_parameter.cpp)
// ===========================================================================

// Side flags of a patch, 1 where a side collapses: u = 0, u = 1, v = 0, v = 1.
struct QSU_side_flags {
    bool side[4];
};

// Closure of a CPS: closed in u, in v, and its collapsed sides.
struct QSU_cps_closure {
    bool closed_u;
    bool closed_v;
    bool u_low_collapsed;
    bool u_high_collapsed;
    bool v_low_collapsed;
    bool v_high_collapsed;
};

// Evaluates a CPS or PARASURF: the patch of (u, v) (a CPS's chosen by the
// hands at patch lines, the end patches extrapolated beyond the surface),
// evaluated in Bernstein form. Status 0; 1 when the CPS's counts, orders,
// dimension, the patch index or the patch's control points are unsound.
vector* QSU__svec_at_parms_cps(vector* point, int* status, vector* derivatives, int n_u, int n_v, double u,
                               double v, node* surface, bool triangular, bool hand_u, bool hand_v);
// The point and derivatives of one Bezier patch at local (s, t); false when
// a rational patch's weight vanishes there.
bool QSU__evaluate_cps_patch(vector* point, vector* derivatives, int n_u, int n_v, double s, double t,
                             const double* control, int u_order, int v_order, int dimension, bool triangular);
// (u, v) of a point on a CPS or PARASURF: the patch corners, then
// coincidence: 0 found, 2 not found.
int QSU__parameterise_cps(svec* s);

// The corner (0 or 1 in each direction) control point of a patch tree,
// dehomogenised; null when the tree's patch is unsound.
vector QSU_patch_tree_corner(const node* tree, int u_corner, int v_corner, int dimension, int u_order,
                             int v_order);
// The collapsed sides of a patch, of a patch tree, of a PARASURF's patch
// (none for a PARASURF outside its CPS).
QSU_side_flags QSU_patch_degenerate_sides(const double* control, int u_order, int v_order, int dimension);
QSU_side_flags QSU_patch_tree_degenerate_sides(const node* tree, int dimension, int u_order, int v_order);
QSU_side_flags QSU_cps_degenerate_sides(PARASURF_s* parasurf);
// The whole patch (column, row) of a Bezier surface's grid, or null when
// the form is unsound, the indices lie outside it, or the grid or the patch
// is too short for its counts.
const BASIC_PATCH_s* QSU_cps_grid_patch(const BEZIER_SURF_s* bezier, int column, int row);
// The patch tree of a PARASURF with its composite's Bezier form in
// `bezier`, or null when its CPS, form or indices are unsound.
node* QSU_parasurf_root_patch(PARASURF_s* parasurf, const BEZIER_SURF_s** bezier);
// The closure record of a CPS.
QSU_cps_closure QSU_patch_corner_normal(CPS_s* cps);
// The seam test of a CPS collapsed at its low side (u: closure in u).
bool QSU__cps_seam_closed(CPS_s* cps, const QSU_cps_closure* record, bool in_u);
// Makes the CPS's parameter properties when it has none; true.
bool QSU__cps_param_props(CPS_s* cps);
// Stores the largest patch lengths as the CPS's parameter scales.
void QSU__cps_parameter_scales(CPS_s* cps);

// Cached measures of Bezier patches: the box of the control points, the
// convex hull (kept in a temporary patch's frame), the bounds on the first
// derivatives (null for a patch shorter than its orders).
box* QSU_basic_patch_box(box* out, BASIC_PATCH_s* patch, int dimension, int count);
box* QSU_parasurf_box(box* out, PARASURF_s* parasurf);
HULL_s* QSU_basic_patch_hull(BASIC_PATCH_s* patch, int u_order, int v_order, int dimension);
double QSU_basic_patch_u_length(BASIC_PATCH_s* patch, int u_order, int v_order, int dimension);
double QSU_basic_patch_v_length(BASIC_PATCH_s* patch, int u_order, int v_order, int dimension);
void QSU__basic_patch_lengths(BASIC_PATCH_s* patch, int u_order, int v_order, int dimension, double* work);
// The parameter scales of a PARASURF's patch tree (null outside its CPS).
double QSU_parasurf_u_scale(PARASURF_s* parasurf);
double QSU_parasurf_v_scale(PARASURF_s* parasurf);
double QSU__patch_tree_scales(node* root, int u_order, int v_order, int dimension, bool in_u);

// ---------------------------------------------------------------------------
// Normals, singular points and degeneracies (qsu_normal.cpp)
// ---------------------------------------------------------------------------
// Result codes of the normal enquiries: 0 found; 1 the point is singular
// (the normal null, or found by the singular-point rules); 2 failure (the
// null vector). A found normal is of unit length.

// One degeneracy of a surface: its point (null when not known), a normal
// oriented by the surface's sense (null or zero for none), the u and v
// extents of the degenerate set and its type (1 a smooth pole, 2 a singular
// point or stretch, 3 to 5 collapsed sides of B-surfaces).
struct QSU_degeneracy_t {
    QSU_degeneracy_t* next;
    vector point;
    vector normal;
    interval u_range;
    interval v_range;
    int type;
};

// A counted list of degeneracy records in work memory of the caller's frame.
struct QSU_degeneracies {
    QSU_degeneracy_t* head;
    int count;
};

// The degeneracies over the whole surface; for a B-surface this fills its
// degeneracy cache in "SURFACE_DATA".
QSU_degeneracies QSU_degeneracy_list(node* surface);

// Frees every record of the list that is a temporary block.
void QSU_free_degeneracies(QSU_degeneracies list);


// A limiting normal at a singular point: true when one was found.
bool QSU_pseudo_normal(vector* normal, svec* s);

// The unit normal at the svec, oriented by the surface's sense when
// `oriented`, else the natural one. The svec may gain its u and v, or have
// one moved along a degenerate line of a B-surface.
int QSU_normal(vector* normal, svec* s, bool oriented);

// The oriented unit normal by surface kind. P_u and P_v are the caller's
// first derivatives at the svec, or null (x the null double) to have the
// kinds that need them evaluate them.
int get_normal(vector* normal, svec* s, vector p_u, vector p_v);

// Reads a cached B-surface degeneracy: true when its stored normal is the
// answer; otherwise the direction (0 a line of constant u, 1 of constant v,
// 3 none) and line flags for `singular_normal`.
bool degeneracy_normal(vector* normal, int* direction, bool* u_line, bool* v_line, SU_DEGENERACY_s* degeneracy);

// The oriented normal at a singular point from the first non-vanishing
// term (orders 1 to 10) of the expansion of P_u x P_v: true when found,
// else the null vector.
bool singular_normal(vector* normal, const svec* s, bool u_line, bool v_line, int direction);

// Evaluates the surface at (u, v) into `out` and the caller's matrix (none
// allowed) of orders (n_u, n_v) and finds the normal there. True when the
// point was evaluated and the matrix filled; `eval_result` is that of
// `QSU_svec_at_parms`, `normal_result` a normal result code.
bool QSU_normal_derivatives(int* eval_result, svec* out, vector* derivatives, int* normal_result, vector* normal,
                            int n_u, int n_v, double u, double v, node* surface, bool triangular, bool complete);

// Copies a scratch matrix of orders (source_n_u, source_n_v) into the
// caller's of orders (n_u, n_v), one of which is 0; false, after a mild
// report, when neither is.
bool convert_derivs(vector* destination, int n_u, int n_v, const vector* source, int source_n_u, int source_n_v,
                    int eval_result, bool triangular);

// False when one order is 0 and the scratch matrix with it raised to 1
// holds at most sixteen vectors; else `QSU_is_simple_surface`.
bool QSU_is_simple_for_derivatives(node* surface, int n_u, int n_v);

// The blended-edge evaluator: the point, the matrix and the spine cvec at
// u (already pulled into range); `result` 1 with a null point on failure.
struct cvec;
vector QSU__svec_at_parms_blded_edge(vector* point, int* result, vector* derivatives, cvec* spine_point, int n_u,
                                     int n_v, double u, double v, node* surface, bool triangular);

// Completes the null entries of a derivative matrix numerically.
void QSU_complete_derivs(vector* derivatives, int n_u, int n_v, double u, double v, node* surface,
                         bool triangular);

// The parameter ranges to which the surface extends beyond its natural
// ones (an end null where unbounded).
void QSU_extended_p_range(interval* u, interval* v, node* surface);

// ---------------------------------------------------------------------------
// Walks over Bezier patch trees (qsu_patch_tree_utils.cpp)
// ---------------------------------------------------------------------------
// A SUPER_PATCH splits its box at `split` in u ('U') or v (any other
// letter): `first` takes the low side, `last` the high side. Trees deeper
// than `QSU_patch_tree_depth_limit` levels are corrupt: the walks report
// (class 2) and answer 0, the descent answers no leaf.
inline constexpr int QSU_patch_tree_depth_limit = 100;

// Calls the callback on every leaf, depth first, low side first: 0 stopped
// by a 0 answer (or a bad answer, reported), 1 every leaf visited, 2
// stopped by a 2 answer; an answer 3 counts as 1.
int QSU_all_basic_patches_do(node* tree, int int1, int int2, int int3, double u_low, double u_high, double v_low,
                             double v_high, QSU_patch_fn callback, void* data);

// The same on every node, inner nodes first; an answer 3 skips the node's
// children.
int QSU_all_patches_do(node* tree, int int1, int int2, int int3, double u_low, double u_high, double v_low,
                       double v_high, QSU_patch_fn callback, void* data);

// The same on the leaves along one side of the tree's box: the low side
// (`high_side` false) or the high side of direction `direction` ('U' or
// 'V').
int QSU_all_bdry_basic_patches_do(node* tree, int int1, int int2, int int3, double u_low, double u_high,
                                  double v_low, double v_high, char direction, bool high_side,
                                  QSU_patch_fn callback, void* data);

// The leaf holding (u, v) (a value on a split goes to the high side), with
// (u, v) mapped into its unit square and its u and v intervals; null for a
// tree deeper than the limit (reported).
node* QSU_patch_at_parms(double* local_u, double* local_v, interval* u_range, interval* v_range, double u_low,
                         double u_high, double v_low, double v_high, node* tree, double u, double v);

// The tree's corner control point at (u end, v end), each 0 or 1, with the
// weight divided out when the vertex dimension is above 3; false (point
// null) for a tree deeper than the limit or a leaf too short to hold it.
bool QSU_patch_tree_corner(vector* point, node* tree, int u_end, int v_end, int vertex_dimension, int u_order,
                           int v_order);

// ---------------------------------------------------------------------------
// Field of parametric surfaces at a known foot (qsu_parametric_field.cpp)
// ---------------------------------------------------------------------------

// The signed distance of the svec's point from its surface measured from
// the foot at the svec's (u, v), with gradient (order 1) and Hessian (order
// 2, nine doubles; may be null below order 2), the sense applied. A null
// point stands for the foot, which is written into it. 0 to 2 the order
// reached (0 at an isolated singular foot, at most 1 at a degenerate one),
// 3 failure (a failed evaluation is reported).
int QSU_para_svec_dist(double* distance, vector* gradient, double* hessian, svec* s, int order);

// The same from a triangular derivative array of side n already evaluated
// at the svec's (u, v), without the sense.
int QSU__svec_dist_from_derivs(double* distance, vector* gradient, double* hessian, svec* s, const vector* derivs,
                               int n, int order);

// ---------------------------------------------------------------------------
// Intersection curves of two surfaces (qsu_intersection_derivs.cpp)
// ---------------------------------------------------------------------------

// A field already evaluated at a point, handed to the blend-boundary and
// silhouette fields so that they need not evaluate it again: whether the
// value is an exact distance, the value, gradient, nine second derivatives
// and the order reached.
struct QSU_field_cache_t {
    char exact;
    double value;
    vector gradient;
    double second[9];
    int order;
};

// The unit tangent of the intersection of two surfaces at a point given on
// each (order 1) and its curvature vector (order 2; the output untouched
// and may be null at order 1): 0 found; 1 not defined (a normal too short,
// the surfaces touching, an overflow guard); 2 failure (a field or
// evaluation not had, a silhouette asked for curvature). Both outputs null
// unless 0.
int QSU_intersection_derivs(vector* tangent, vector* curvature, svec* first_svec, svec* second_svec, int order);

// ---------------------------------------------------------------------------
// Surface boxes, Bezier patch measures and the plane enquiry that the
// point tests and the plane of a curve call (qsu_plane_of_surface.cpp).
// ---------------------------------------------------------------------------




// 1 for a planar surface (kind 2, two unit directions spanning the plane),
// 0 when one family of isoparameter lines runs straight along `first`
// (kind 0 or 1 by the parameter along it), 2 otherwise (kind 3).
int QSU_plane_of_surface(vector* first, vector* second, int* kind, node* surface);

// ---------------------------------------------------------------------------
// Analytic distance (qsu_analytic_distance.cpp): the points of a plane,
// cylinder, cone, sphere or torus where the distance from a point is
// stationary.
// ---------------------------------------------------------------------------

// A caller-owned list of new svecs (work memory, u and v null) with tags:
// the dimension of the family of equally good points an entry stands for
// (0 a point, 1 a circle, 2 the whole surface); singular entries tag 0.
// Room: one entry in a minima or maxima list, two in a singular list.
struct QSU_analytic_list {
    int count;
    svec* entries[2];
    int tags[2];
};

// Fills the lists given (any may be null, each count set to 0 first): the
// feet of perpendiculars where the distance is least and greatest, and the
// apexes that are local minima and maxima. 0 for the analytic kinds; 1 for
// any other, reported (class 4, "*** Surface not analytic ***").
int QSU_analytic_distance(QSU_analytic_list* minima, QSU_analytic_list* maxima, QSU_analytic_list* singular_minima,
                          QSU_analytic_list* singular_maxima, vector point, node* surface);

// ---------------------------------------------------------------------------
// Extremes along a direction (qsu_extremes.cpp, qsu_b_surf_extremes.cpp):
// where a surface is highest along a unit direction d, the height of P
// being P . d.
// ---------------------------------------------------------------------------

// One extreme: a curve every point of which is extreme (a LINE, a CIRCLE
// or a moved copy of a spine), or one extreme point. Nodes after the
// caller's first live in work memory.
struct QSU_extreme_t {
    node* curve;
    ::svec* svec;
    unsigned char flag;
    QSU_extreme_t* next;
};

// Result codes of the extreme enquiries.
inline constexpr int QSU_extremes_listed = 0;
inline constexpr int QSU_extremes_unbounded = 1;
inline constexpr int QSU_extremes_level = 2;  // the surface is flat across d; one svec listed
inline constexpr int QSU_extremes_none = 3;
inline constexpr int QSU_extremes_no_answer = 4;

// Lists the extremes of the surface (null: the hint's) along d from the
// caller's first node on, which is cleared first. The hint (may be null)
// gives a representative point or a start; `level` (null for none) drops
// extremes of evaluator-defined surfaces not above it. Codes as above.
int QSU_surface_extremes_along(QSU_extreme_t* first, vector d, svec* hint, node* surface, double level);

// The B-surface and evaluator-defined cases: 0 listed, else 3 (4 when a
// B-surface refinement failed).
int QSU__b_surf_extreme(QSU_extreme_t* first, vector d, B_SURFACE_s* surface);
int QSU__pe_surf_extreme(QSU_extreme_t* first, vector d, PE_SURF_s* surface, double level);

// Chains a new node holding the svec or curve behind `last`; the new node.
QSU_extreme_t* QSU__append_extreme_node(QSU_extreme_t* last, svec* point, node* curve);



// ---------------------------------------------------------------------------
// Nearest points of circles (qsu_analytic_distance.cpp)
// ---------------------------------------------------------------------------

struct cvec;

// Projects the point into the circle's plane: false when the projection
// lies within `tolerance` of the centre (every circle point equally near);
// else true with the nearest and farthest circle points.
bool QSU__circle_near_far_pvecs(vector* nearest, vector* farthest, vector point, const CIRCLE_s* circle,
                                double tolerance);

// The foot of the perpendicular from the point on the piece of the start
// cvec's circle from `start` to `end`. `type` 0: the nearest circle point,
// or failing that the farthest, lies on the piece (the cvec holds it with a
// null parameter); 3: neither does (the farthest point's cvec); 2: the point
// projects onto the centre and the middle of the piece is answered.
cvec* QSU__bounded_circle_foot(cvec* out, int* type, vector point, const cvec* start, const cvec* end,
                               double tolerance);

// ---------------------------------------------------------------------------
// Scales, normals and blend fields used by the general relaxation solver
// (qsu_surface_enquiry.cpp)
// ---------------------------------------------------------------------------

// The surface's global parameter scales: model length per unit of u and of v.
void QSU_parameter_scale(double* u_scale, double* v_scale, node* surface);


// The signed distance of p from underlying surface `side` of a blended
// edge: answers as `QSU_distance`.
int QSU_blend_underlying_distance(char* exact, double* distance, vector* gradient, double* second, node* blend,
                                  int side, vector p, int order, double offset);

// The field direction of a blend at a point of a parametric surface and its
// derivative matrix: 0 to 4.
int QSU_parametric_field(vector* direction, double* matrix, svec* s, vector p, int order);

// ---------------------------------------------------------------------------
// Normals with evaluation, and singular points (asked for by the faceter)
// ---------------------------------------------------------------------------

// Evaluates the surface at (u, v) into `out` and `derivatives` (as
// `QSU_svec_at_parms`, its status in `status`) and finds the unit normal
// there: `normal_status` 0 found, 1 singular point (the normal null or a
// pseudo normal), 2 failure. True when the point was evaluated.
bool QSU_normal_derivatives(int* status, svec* out, vector* derivatives, int* normal_status, vector* normal,
                            int n_u, int n_v, double u, double v, node* surface, bool triangular, bool complete);

// Whether the point is special on its surface: 0 not; 1 a singular point; 2
// a degeneracy where the surface is smooth; 4 where two poles meet.
int QSU_svec_is_singular(const svec* point);

// ---------------------------------------------------------------------------
// Global and regional scales (asked for by the faceter)
// ---------------------------------------------------------------------------

// The surface's global scale (its smallest radius of curvature where its
// kind has one); null for kinds without one.
double QSU_global_scale(node* surface);
// The curve's global scale; null for kinds without one.
double QSU_curve_global_scale(node* curve);
// The surface's curvature scale within a model-space box into `scale`
// (qsu_scale_in_box.cpp): 0 valid for the box; 1 the box reaches a
// singular point (scale 0); 2 failure.
int QSU_scale_in_box(double* scale, node* surface, const box& region);


// ===========================================================================
// Surface region records, analytic region frames and region boxes
// (qsu_box_property.cpp)
// ===========================================================================

struct nabx;

// A region of an analytic surface as a parallelepiped: the points origin +
// s axis[0] + t axis[1] (+ w axis[2]) for s, t, w in the three ranges;
// kind 2 is flat (axis[2] and range[2] unset), kind 3 solid.
struct QSU_region_frame {
    vector axis[3];
    interval range[3];
    vector origin;
    int kind;
};

// A new record in work memory (`DS_alloc`), initialised; and its release
// with its extracted data.
QSU_region* QSU_create_region();
void QSU_delete_region(QSU_region* region);

// The frame of the surface over the region u by v (angle intervals may be
// given either way round).
void QSU_plane_region_frame(QSU_region_frame* frame, const PLANE_s* plane, interval u, interval v);
void QSU_cylinder_region_frame(QSU_region_frame* frame, const CYLINDER_s* cylinder, interval u, interval v);
void QSU_cone_region_frame(QSU_region_frame* frame, const CONE_s* cone, interval u, interval v);
void QSU_sphere_region_frame(QSU_region_frame* frame, const SPHERE_s* sphere, interval u, interval v);
void QSU_torus_region_frame(QSU_region_frame* frame, const TORUS_s* torus, interval u, interval v);
// The box of the frame's four (kind 2) or eight (kind 3) corners.
box QSU__region_frame_box(const QSU_region_frame* frame);

// The box of the spun surface over the region: 0, or 2 (box untouched)
// when the u interval is null or the profile piece has no box.
int QSU__spun_reg_box(box* out, SPUN_SURF_s* spun, interval u, interval v);
// The exact cases (a single angle, a single profile parameter, a line
// profile): true with the box.
bool QSU__spun_reg_box_special(box* out, SPUN_SURF_s* spun, interval u, interval v);
// The profile piece's box at angle v.low, its corners swept about the
// axis: true with the box.
bool QSU__spun_reg_box_by_corners(box* out, SPUN_SURF_s* spun, interval u, interval v);
// Grows the box (of the profile piece at angle v_low) by the arcs its
// corners sweep through the angle v_high - v_low about the axis; true.
bool QSU__sweep_box_about_axis(box* out, const SPUN_SURF_s* spun, double v_low, double v_high);
// Up to eight points standing for the box: its two corners, four or eight
// by the number of axes wider than `RES_linear`, or its mid point.
void QSU__box_corner_points(vector* points, int* count, const box& b);
// Grows the box by each point turned through the angle w about the axis
// (root, unit direction), ends and per-coordinate extremes of its arc.
void QSU__revolve_points_box(box* out, const vector* points, int count, vector root, vector axis, double w);
// Grows the box by the per-coordinate extremes of the arc centre + rho
// (cos t e1 + sin t e2), t in [0, w], that lie on it.
void QSU__arc_extremes_box(box* out, const double* axis_squares, double rho, double w, vector centre, vector e1,
                           vector e2, vector start);

// The walk callback that unites the boxes of the basic patches meeting the
// region of its context (a patch_box_context); always 1.
int QSU__pe_patch_box_cb(node* patch, double u_low, double u_high, double v_low, double v_high, int int1, int int2,
                         int int3, void* data);

// The region box of a B-surface: regions inside the natural ranges boxed
// directly, crossing ones split, ones beyond a boundary extrapolated. 0 or
// 2; a crossing region that fits no split is a mild report and 2.
int b_surface_boxing(box* out, QSU_region* region, B_SURFACE_s* surface, interval u, interval v, int span_flag);
// Places the region against the natural ranges of `space` (moving periodic
// ends by whole periods, snapping ends within the angular precision) and
// writes the side of each end (-1 below, 0 inside, 1 above): true when all
// four are 0.
bool QSU_b_surf_region_sides(int u_sides[2], int v_sides[2], interval* u, interval* v,
                             const QSU_p_space_class* space);
// The box of a region inside the natural ranges: from the control vertices
// of its spans (span flag), one point, an iso-curve, or the extraction
// cached in the record. 0 or 2.
int QSU__b_surf_reg_box(box* out, QSU_region* region, B_SURFACE_s* surface, interval u, interval v, int span_flag);
// Grows the (null) box by points extrapolated linearly from the net of the
// region clipped to the natural ranges, for a region wholly beyond a
// boundary in u or v. 0, or 2 when extraction fails.
int QSU__b_surf_extension_box(box* out, QSU_region* region, B_SURFACE_s* surface, interval u, interval v,
                              const int u_sides[2], const int v_sides[2], const QSU_p_space_class* space);
// A control vertex of `dimension` doubles as a Cartesian point and weight.
void QSU__vertex_point_weight(vector* point, double* weight, const double* vertex, int dimension, bool rational);

// The box of the region in axes of the surface's own, by node type: 0
// found, 2 none; an unknown type is a mild report, 2 and an empty nabx.
int QSU_reg_non_aligned_box(nabx* out, node* surface, interval u, interval v);

// Boxes in own axes by surface kind: 0 made, 2 failed (qsu_nabx_surfaces.cpp).
int QSU__reg_nabx_plane(nabx* out, node* surface, interval u, interval v);
int QSU__reg_nabx_cylinder(nabx* out, node* surface, interval u, interval v);
int QSU__reg_nabx_cone(nabx* out, node* surface, interval u, interval v);
int QSU__reg_nabx_sphere(nabx* out, node* surface, interval u, interval v);
int QSU__reg_nabx_torus(nabx* out, node* surface, interval u, interval v);
int QSU__reg_nabx_swept(nabx* out, node* surface, interval u, interval v);
int QSU__reg_nabx_spun(nabx* out, node* surface, interval u, interval v);
int QSU__reg_nabx_blend(nabx* out, node* surface, interval u, interval v);
int QSU__reg_nabx_offset(nabx* out, node* surface, interval u, interval v);
int QSU__reg_nabx_pe(nabx* out, node* surface, interval u, interval v);
// The axes of a B-surface region's own box, and its box in them.
int QSU__bsurf_nabx_axes(nabx* out, node* surface, interval u, interval v);
// The B-surface region's box in the frame given by `out->axis` on entry,
// from the control points of the Bezier patch of each knot span: 0 made; 2
// (nabx unchanged) when the region leaves a non-periodic range, a patch
// cannot be extracted ("B geometry conversion failed", class 2) or every
// span is shorter than `RES_linear`.
int QSU_reg_nabx_bsurf(nabx* out, node* surface, interval u, interval v);

// The toolkit of the boxes in own axes above (qsu_nabx_surfaces.cpp); the
// boxes made hold half-extents (centre +- extent i along axis i).
// The eight corners of the box: corner k takes the minus sign on axis i+1
// when bit i of k is set (corner 0 all plus, corner 7 all minus).
void QSU__nabx_corners(vector corners[8], const nabx* b);
// The corner farthest from the line through `point` along the unit
// `direction`; ties keep the earlier corner.
vector QSU__nabx_farthest_corner(const nabx* b, vector point, vector direction);
// Widens extent interval i to hold the point's projection on axis i.
void QSU__extend_extents(interval extents[3], const vector axes[3], vector point);
// The box in the axes whose centre is the middle of the extents and whose
// half-extents are `factor` times their widths; its kind counts the
// half-extents above `RES_linear`.
void QSU__nabx_of_extents(nabx* out, const interval extents[3], const vector axes[3], double factor);
// The box of an analytic region frame (kind copied; a flat frame's third
// axis is the zero vector).
void QSU__nabx_of_region_frame(nabx* out, const QSU_region_frame* frame);
// The box of the curve piece [t_lo, t_hi] turned about the line through
// `point` along the unit `direction` from angle a0 to a1: 0 made, 2 when
// the piece has no box.
int QSU__nabx_of_revolved_curve(nabx* out, node* curve, vector direction, vector point, double a0, double a1,
                                double t_lo, double t_hi);
// The orthonormal frame with axis 1 from p0 to p1 and axis 3 normal to the
// plane of the three points; the model axes when they span none.
void QSU__axes_of_points(vector axes[3], vector p0, vector p1, vector p2);
// The factor by which the extents of an offset's facet approximation of
// tolerance `tolerance` are widened into half-extents, `length` being the
// length of the vector of the extents' widths: at least 0.55.
double QSU__offset_extent_factor(double tolerance, double length);

// ---------------------------------------------------------------------------
// Normal bounds over boxes (qsu_normal_bound.cpp)
// ---------------------------------------------------------------------------

// The box of the unit normal's components over the part of the surface
// inside a model box; [-1, 1] on every axis where nothing is known (an
// unknown kind also reports "received unknown surface $node", class 2).
void QSU_normal_box(box* out, const box& region, node* surface);
// The box of the unit normal's components over a parameter box, oriented by
// the surface's sense: 0, or 2 when the bounds do not meet.
int QSU_reg_normal_bound(box* out, QSU_region* region, node* surface, interval u, interval v, int span_flag);
// Whether the normals of the two surface pieces can be parallel within the
// angle tolerance: yes also whenever nothing could be bounded.
bool QSU_reg_tangency_possible(node* surface1, interval u1, interval v1, node* surface2, interval u2, interval v2,
                               double angle_tolerance);
// While one is open on the thread, `QSU_reg_tangency_possible` keeps the
// tangent cones it bounds and answers a piece asked about again from them:
// for a pass that tries one face against many while no geometry changes.
// The cones go when the outermost scope closes.
class QSU_tangent_cone_scope {
public:
    QSU_tangent_cone_scope();
    ~QSU_tangent_cone_scope();
    QSU_tangent_cone_scope(const QSU_tangent_cone_scope&) = delete;
    QSU_tangent_cone_scope& operator=(const QSU_tangent_cone_scope&) = delete;
};

// Cone operations of the normal bounds: the cone of u x v for u and v in
// the two cones (no information when they can be parallel); the range of
// cosines between vectors of two cones; the cone of directions from a
// point to a box; the box of the components of a cone's unit vectors; the
// box of unit vectors perpendicular to some vector of a cone.
void normal_cone_of_tangent_cones(direction_cone* out, direction_cone cone1, direction_cone cone2);
void cone_cosine_range(interval* out, direction_cone cone1, direction_cone cone2);
void cone_from_point_to_box(direction_cone* out, const box& region, vector point);
void cone_component_box(box* out, direction_cone cone);
void cone_perpendicular_box(box* out, direction_cone cone);

// The box of unit normals of a parametric patch and of a whole composite
// surface, from their patch data.
void QSU__parasurf_normal_box(box* out, node* surface);
void QSU__cps_normal_box(box* out, node* surface);

// ===========================================================================
// Curvatures, discontinuities, degeneracies, singular points, pseudo
// normals and general properties of surfaces
// ===========================================================================

// ---------------------------------------------------------------- general properties (qsu_general_property.cpp)

// Some point of the surface with its parameters: 0 found, 1 none (PIPE and
// blend kinds silently; an unknown node with a mild report).
int QSU_any_svec(svec* out, node* surface);

// The middle of [low, high] in u (v): 1 written (a B-surface's moved onto a
// nearby knot strictly inside), 0 for kinds without an answer (an unknown
// node reports).
int QSU_mid_u(double* middle, double low, double high, node* surface);
int QSU_mid_v(double* middle, double low, double high, node* surface);

// True when value lies in [low, high] of the u (`in_u`) or v direction, a
// periodic direction's interval possibly wrapping round its end; false for
// a null low end.
bool QSU_parm_in_range(double value, double low, double high, bool in_u, node* surface);

// Shifts a parameter of a periodic direction into its base period.
void QSU_pull_parm_into_range(double* parameter, bool in_u, node* surface);

// Pulls both ends of each non-null interval of a periodic direction into the
// base period, never leaving one reversed or empty.
void QSU_pull_intervals_into_range(interval* u, interval* v, node* surface);

// Carries (u[i], v[i]) of the first surface to parameters of the second
// through their common point; out values null where that fails. The number
// carried.
int QSU_transfer_parms(node* first, node* second, int count, const double* u, const double* v, double* out_u,
                       double* out_v);

// ---------------------------------------------------------------- curvatures (qsu_curvatures.cpp)
// Curvatures are positive where the surface bends away from its (oriented)
// normal. Principal results: 0 two principal curvatures, 1 umbilic (the
// directions any orthonormal tangent pair), 2 failure (reported), 3 not
// defined at this point. Normal-curvature results: 0 found, 1 not defined,
// 2 failure.

// The principal directions and curvatures at the svec, the first of smaller
// magnitude unless the kind says otherwise.
int QSU_curvatures(vector* first_direction, vector* second_direction, double* first, double* second, svec* s,
                   bool oriented);

// The same for a parametric surface at (u, v) against its natural normal,
// with the point; outputs null as far as not reached.
int QSU__curvatures_at_parms(vector* point, vector* first_direction, vector* second_direction, double* first,
                             double* second, node* surface, double u, double v);

// The normal curvature at the svec along a tangent direction (its normal
// part ignored for parametric kinds).
int QSU_normal_curvature(double* curvature, svec* s, vector direction);

// The normal curvatures along u and along v, evaluated from the chosen side
// (hand 1 from above, 0 from below) of a parameter discontinuity.
int QSU__handed_normal_curvature(double* along_u, double* along_v, svec* s, bool hand_u, bool hand_v);

// ---------------------------------------------------------------- discontinuities (qsu_regional_enquiries.cpp)

// One line of constant u (direction 1: start u = end u) or of constant v
// (direction 2) across which the surface is less smooth than asked; the
// parameter running along the line has the ends of the surface kind (null:
// unbounded). Kind 0 found by evaluating, 1 from control points; level 1
// the first derivatives jump, 2 only the second.
struct QSU_discontinuity_t {
    QSU_discontinuity_t* next;
    double start_u;
    double start_v;
    double end_u;
    double end_v;
    int direction;
    int kind;
    int level;
};

// A counted list of discontinuity records in work memory of the caller's frame.
struct QSU_discontinuity_list {
    QSU_discontinuity_t* head;
    int count;
};

// The discontinuity lines of the surface inside the box (mode 0 evaluate, 1
// control points, 2 both; level 1 or 2; factor and flag read by B-surfaces
// only, callers pass 1.0 and 0): 0 answered, 2 not answerable here (empty).
int QSU_reg_discontinuities(QSU_discontinuity_list* list, node* surface, int mode, int level, interval u, interval v,
                            double factor, int flag);

// Frees every record of the list that is a temporary block.
void QSU_free_discontinuities(QSU_discontinuity_list list);

// The discontinuities over the surface's natural box; a null head and count
// -1 when the enquiry failed.
QSU_discontinuity_list QSU_discontinuities(node* surface, int level, int mode);

// ---------------------------------------------------------------- illegal parameter lines (qsu_continuity.cpp)
// A parameter line is a discontinuity record: direction 1 a constant-u
// line, 2 a constant-v line; lines added for degeneracies and closure carry
// kind 0 and level 1.
using QSU_parm_line = QSU_discontinuity_t;
using QSU_parm_line_list = QSU_discontinuity_list;

// A box cut along its illegal lines: n_u x n_v pieces, the breaks of each
// direction ascending from its low to its high end, piece (i, j) at index
// n_v i + j (null where not made). Arrays and pieces are the caller's.
struct QSU_split_pieces {
    int n_u;
    int n_v;
    double* u_breaks;
    double* v_breaks;
    node** pieces;
};

// True when the surface has no illegal parameter line over its natural box
// (always for kinds other than swept, spun and B-surfaces).
bool QSU_check_continuity(node* surface);

// The illegal parameter lines of the box: discontinuities and inner
// degeneracies (looked for when `force` is set or the session's
// `continuity_check` is 0), and a middle line of a closed direction that is
// not periodic, or of a periodic one whose only line lies on the seam.
// `on_boundary` tells whether u low, u high, v low and v high lie on the
// natural boundary. Touching corners are reported as warnings and treat
// the direction as closed; a corner that does not evaluate touches nothing.
QSU_parm_line_list illegal_parm_lines(node* surface, double u_low, double u_high, double v_low, double v_high,
                                      const bool on_boundary[4], const QSU_p_space_class* space,
                                      const QSU_p_space_info* info, bool force);

// Cuts the box of a swept, spun or B-surface along its illegal lines into
// extracted pieces: 0 nothing to split (other kinds, or one piece; the
// record stays empty), 1 split, 2 invalid box (a mild interface report),
// 4 a piece could not be extracted (the pieces made stay in the record).
int QSU_split_at_illegal_parm_lines(QSU_split_pieces* out, node* surface, double u_low, double u_high, double v_low,
                                    double v_high, bool force);

// Snaps the ends of the box within the angular precision (or null) to the
// natural ends, setting `flags` (u low, u high, v low, v high on the
// boundary), clips non-periodic directions to the natural interval and
// takes a whole period as the natural interval. False, after a mild
// interface report, for an invalid box.
bool analyse_parm_ranges(bool flags[4], interval* u, interval* v, const QSU_p_space_class* space);

// True when t lies in [low, high] within the angular precision (a null
// bound is open), reduced by whole periods when the period is not 0.
bool parm_in_interval(double t, double low, double high, double period);

// [low, high] cut to the range (period 0; the null interval when nothing is
// left), or moved by whole periods to start in [range low, range low +
// period) (the whole range when at least a period long).
interval clip_interval_to_range(double low, double high, double range_low, double range_high, double period);

// ---------------------------------------------------------------- degeneracies (qsu_regional_enquiries.cpp)

// Where the parameterisation of the surface collapses inside the box: 0
// answered, 2 not answerable or failed (empty). `region` caches a
// B-surface's extracted piece (initialised and freed by the caller); the
// flag is passed on unread. Runs at the session linear precision, the
// caller's put back on every exit.
int QSU_reg_degeneracies(QSU_degeneracies* list, node* surface, interval u, interval v, int flag,
                         QSU_region* region);

// Gives a record without a point the surface's point at its ranges' low
// ends (null when that does not evaluate).
void fill_degeneracy_point(QSU_degeneracy_t* record, node* surface);

// ---------------------------------------------------------------- singular points (qsu_singularities.cpp)

// The singular points of the surface: count pointers to separately
// allocated svecs in the caller's frame (null when none).
svec** QSU_singularities(int* count, node* surface);

// The degeneracies as a contiguous array of svecs, and the direction of the
// last one (0 a line of constant u, 1 of constant v, 2 no line).
svec* QSU_surface_degeneracies(int* count, int* direction, node* surface);

// Singular points and degeneracies combined by kind, without duplicates.
svec* QSU_singularities_and_degeneracies(int* count, node* surface);

// The singularity code of a point known to be singular, from the surface
// where that suffices.
int QSU_singularity_kind(const svec* point);

// The u of an offset of a spun surface at the pole from the profile's start
// (end), or the null double.
double QSU_offset_spun_start_parm(node* offset);
double QSU_offset_spun_end_parm(node* offset);

// The collapsed sides of a whole CPS: whether its side u low, u high, v low,
// v high collapses in every patch along it, and in how many patches along
// each it collapses (the corner flags are not read here).
struct QSU_cps_collapsed_sides_t {
    bool corner[2];
    bool u_low;
    bool u_high;
    bool v_low;
    bool v_high;
    int count[4];
};
QSU_cps_collapsed_sides_t QSU_cps_collapsed_sides(CPS_s* cps);

// ===========================================================================
// Scales, blend evaluation, derivative completion and grid evaluation
// ===========================================================================

// ------------------------------------------------ services of other modules
// (qsu_curvatures.cpp, qsu_min_radii_curvature.cpp,
// qsu_generated_su_scale.cpp, qsu_edge_boundary_field.cpp)

// The principal directions and curvatures at the svec (oriented by the
// surface's sense when `oriented`): 0 or 1 found, 2 or 3 failure.
int QSU_curvatures(vector* first_direction, vector* second_direction, double* first, double* second, svec* at,
                   bool oriented);

// The smallest radii of curvature of a whole surface on its concave and
// convex sides, with where they occur; a radius is null on a side where the
// surface does not bend.
struct QSU_min_radii_t {
    double concave_radius;
    double convex_radius;
    vector concave_pvec;
    vector convex_pvec;
    double concave_uv[2];
    double convex_uv[2];
};
// The record of the surface; `fine` asks for the denser B-surface sampling,
// `list`/`want_list` for the sample list (callers here pass 0).
QSU_min_radii_t QSU_min_radii(node* surface, int fine, void* list, int want_list);

// Regional radii of a swept (spun) surface over the u interval [low, high]
// (either end null): concave and convex radius, and where each occurs;
// 0 done, 2 failed.
int QSU__swept_surf_reg_scales(double* concave, double* convex, double* concave_parm, double* convex_parm,
                               SWEPT_SURF_s* surface, double low, double high, bool quick);
int QSU__spun_surf_reg_scales(double* concave, double* convex, double* concave_parm, double* convex_parm,
                              SPUN_SURF_s* surface, double low, double high, bool quick);


// ------------------------------------------------ scales (qsu_scales.cpp)
// `QSU_parameter_scale`, `QSU_global_scale` and `QSU_curve_global_scale`
// are declared with the services above; caches are logged before writing.

// ------------------------------------------------ blend fields (qsu_edge_boundary_field.cpp)

// Folds a distance (and the gradient and second derivatives given) from a
// CYLINDER, TORUS or BLENDED_EDGE for an offset `offset` that passes
// through its axis, centre circle or spine: the distance becomes
// -2 D - distance and the derivatives are negated. Other kinds unchanged.
void QSU_fold_offset_distance(double* distance, vector* gradient, double* second, node* surface, double offset,
                              double tolerance);

// ------------------------------------------------ blended-edge and blend-boundary fields
// (qsu_edge_boundary_field.cpp, qsu_distance_bound.cpp)
//
// `QSU__blended_edge_distance` and `QSU__blended_edge_function` (declared
// with the fields above) measure the tube about the spine: the distance
// from the spine's foot minus |range[0]|; the value alone where the foot is
// not unique; beyond an end of the spine (end flag set) the distance from
// the ring in which the tube ends, plus the caller's offset, and for the
// function the distance from the end-tangent line (value and gradient
// only). No foot gives 3 from the distance and the spine bound below (value
// only) or 3 from the function. `QSU_edge_boundary_distance` and
// `QSU_edge_boundary_function` answer 3 unless the BLEND_BOUND's `boundary`
// is 0 or 1 and its `blend` a BLENDED_EDGE; the distance also needs a
// `blend_type` 'E' or 'R' and exact underlying distances (a mild report and
// 3 otherwise). Their `cache` is a `QSU_field_cache_t` of the other side's
// field at the point, used when it reaches the order needed.

// A lower bound on the distance from p to a BLENDED_EDGE whose spine is an
// INTERSECTION, from capsules about the spine's chart widened by `offset`
// (null for 0), plus `offset`: true with the bound; false with bound 0 for
// any other surface or spine, when p lies in a capsule, or when the chart
// or a limit holds fewer hvecs than it claims. A spine whose chart cannot
// be made raises the severe "Failed to calculate chart".
bool QSU_blend_distance_bound(double* bound, node* surface, vector p, double offset);

// Whether the BLENDED_EDGE folds over itself at spine parameter t: 0 with
// the fold point written, 1 when it does not (any other surface answers 1),
// `QSU_fold_not_evaluated` when the spine is missing or a spine point, its
// curvature or the contact directions cannot be evaluated, so that no
// caller takes an untested parameter for one without a fold. The ball
// radius is |range[0]|, doubled when `doubling`. The contact directions
// come from the blend's points at (t, v0) and (t, v1) when v0 is not null,
// else from the spine surfaces' normals at chart hvec `chart_index` of an
// INTERSECTION spine (null index for none; an index outside the chart is
// not evaluated), else from the underlying distances.
inline constexpr int QSU_fold_not_evaluated = 2;
int QSU_blend_fold_check(vector* fold, node* surface, double t, int chart_index, bool doubling, double v0,
                         double v1);

// Whether the BLENDED_EDGE is free of self-intersection at spine parameter
// t (qsu_blend_regular.cpp): true when its ball radius |range[0]|, doubled
// when `doubling`, is within the spine's radius of curvature there (plus
// `RES_linear`); otherwise the contact geometry decides, as
// `QSU_blend_fold_check` with the cross-section range `v_range` (null: the
// contacts from the chart hvec `chart_index` of an INTERSECTION spine, or
// from the underlying distances). At a chart hvec whose parameter is t the
// curvature comes from the hvec's surface parameters, without relaxing onto
// the spine. False for any other surface, a blend without spine, a null t,
// a spine that cannot be evaluated or has no curvature there, and a fold
// check that could not evaluate its contacts.
bool QSU_blend_regular_at(node* surface, double t, int chart_index, bool doubling, const interval* v_range);

// ------------------------------------------------ rolling-ball blends (qsu_blended_edge.cpp)

// The cross-section of a blend at one spine parameter: the spine point, the
// vectors from it to the contacts on the first and second side, the spine
// parameter, the angle between the contact vectors and the factors 1/sin
// and cos/sin of that angle (null when the angle vanishes).
struct QSU_r_ball_section {
    vector centre;
    vector start;
    vector end;
    double u;
    double theta;
    double inverse_sine;
    double cotangent;
};

// Evaluates the blend at (u, v) under the caller's `RES_linear`, filling
// the spine cvec and, when given, the section record. Status 0 all asked
// for; 1 failure (null point); 3 the point without every derivative
// (entries written in array order up to the first that cannot be had).
vector QSU_svec_at_parms_r_ball(vector* point, int* status, vector* derivatives, cvec* spine_point,
                                QSU_r_ball_section* section, int n_u, int n_v, double u, double v, node* surface,
                                bool triangular);

// The parameters of the svec's point on its blend: 0 inside the
// cross-section, 1 outside it, 2 failure (u and v null).
int QSU__parameterise_blded_edge(svec* s);

// Whether set parameters lie on the blend: 0 inside, 1 outside, 2 when u
// or v is null or the surface is not a blended edge.
int QSU__check_blend_parms(svec* s);

// Whether the svec's u lies between the blend's limit parameters (moved by
// a period next to their middle on a periodic spine): 0 inside, 1 outside.
// A point record within `tolerance` of a limit point puts u on it.
int QSU__blend_u_in_limits(svec* s, const cvec* at, double tolerance);

// Computes and stores the spine parameters of the blend's limits.
void QSU__set_blend_limit_parms(BLENDED_EDGE_s* blend);

// ------------------------------------------------ grid evaluation (qsu_grid.cpp)

// Evaluates the surface at every (u_values[j], v_values[k]). Grid point
// (j, k) has index k n_uvals + j: its svec (when `svecs` is given) at that
// index, its block of t vectors in `derivatives` at that index times t, t
// the size of the derivative array of orders (n_u, n_v). Every path gives
// the point; B-surfaces and swept surfaces also the first u (n_u = 1) and
// v (n_v = 1) derivatives, spun surfaces every entry; the entries a path
// does not give are null. 0 done; 1 failure; 2 a grid point without a
// surface point; evaluation stops at the first failing point. A triangular
// request with n_u != n_v is a severe report, which unwinds.
int QSU_svecs_at_grid_parms(svec* svecs, vector* derivatives, int n_u, int n_v, int n_uvals, const double* u_values,
                            int n_vvals, const double* v_values, node* surface, bool triangular);

// ------------------------------------------------ regional scales (qsu_reg_scale.cpp)

// Normalises a parameter box against the natural ranges: null intervals
// become the natural ones, periodic intervals are pulled into the base
// period, ends within the angular precision of a natural end are set to
// it; per direction a low-end and a high-end code (-1 below, 0 within, +1
// above; a periodic direction's low code is 0). True when all four are 0.
bool QSU_pbox_in_p_space(int u_codes[2], int v_codes[2], interval* u, interval* v, const QSU_p_space_class* space);

// The regional scale of the surface over the parameter box (null ends
// allowed): 0 a regional scale (or a swept or spun surface asked over a
// whole direction, which gets its global scale); 1 the global scale
// instead; 2 or more the failing part's code, the scale null. `flag` is
// passed to the swept and spun regional radii.
int QSU_reg_scale(double* scale, QSU_region* region, node* surface, double u_low, double u_high, double v_low,
                  double v_high, bool flag);


// ===========================================================================
// Face boxes from surface extremes, ruled-surface tests (qsu_face_box.cpp)
// and B-surface region boxes from control points (qsu_nabx_surfaces.cpp)
// ===========================================================================

// Whether every point of the surface lies on a straight line of it: 0
// ruled, 1 not, 2 undecided (also for the kinds whose orders are not read).
int QSU_surface_is_ruled(node* surface);
// Ruled (low byte) and simple (high byte) flags of the surface.
unsigned QSU__surface_shape_flags(node* surface);
// The side of the face that `direction` points to from the point of `c`, a
// cvec on the halfedge's curve: 0 into the face (to the halfedge's left
// seen from the side the face's normal points to, the side a face lies on;
// also when the halfedge's partner lies on the same face), 1 away from it
// or along the face's normal, 2 undecided (a surface that is not simple, a failed tangent or
// normal, a vertex the face meets more than once, a corner where the two
// edges' tangents cancel across the direction, or a neighbouring edge that
// is tolerant and so has no curve). At a vertex the edge of the face that
// meets the halfedge's there is found by walking round the vertex, and the
// sum of the two tangents decides.
int QSU__halfedge_sense(FACE_s* face, HALFEDGE_s* he, cvec* c, vector direction);
// Widens the box of a face's boundary by the surface's extreme points
// along -x, +x, -y, +y, -z, +z that lie in the face; a reference side
// within `RES_linear` of the box's is taken without a search. False when
// a search failed (extremes kept so far are still added).
bool QSU__face_extremes_into_box(box* b, FACE_s* face, const box* reference);
// Completes a face's boundary box from its surface: by extremes, else the
// surface region over the face's parameter box, else the surface box, else
// the size box.
void QSU_face_box_by_extremes(box* b, FACE_s* face, const box* reference);

// Splits [a, b] of a periodic direction [c, d] into its pieces in the base
// period: true with two pieces; the seam flag set when the piece ends on
// the seam within the angular precision.
bool QSU__periodic_pieces(double a, double b, interval* first, interval* second, double c, double d, bool* seam);
// Widens the running low and high corners (in the frame's coordinates) by
// every row and every column of the Bezier patch's control net. 0.
int QSU__patch_control_box(vector* u_low, vector* u_high, vector* v_low, vector* v_high, const NURBS_SURF_s* patch,
                           const vector frame[3]);
// Widens the extents (largest, smallest; frame coordinates) by one Bezier
// control polygon of `count` points (homogeneous when rational), halving a
// polygon that turns back on itself so that the bound stays close
// (qsu_bezier_polygon.cpp). Always 0.
int QSU_bezier_polygon_extents(vector* largest, vector* smallest, const double* polygon, int count, bool rational,
                               const vector frame[3]);

// ===========================================================================
// Minimum radii of curvature and curvature scales
// ===========================================================================

// ------------------------------------------------ minimum radii (qsu_min_radii_curvature.cpp)
// `QSU_min_radii_t` and `QSU_min_radii` are declared with the services
// above; the sample list that `QSU_min_radii` fills for a B-surface (its
// `list` argument a `QSU_curvature_sample**`) is made of these blocks, in
// sampling order, in work memory of the caller's frame. Curvatures are
// signed against the parametric normal, null where none was found.
struct QSU_curvature_sample {
    double u;
    double v;
    double first;
    double second;
    QSU_curvature_sample* next;
};

// True when t lies in [a, b] for a below b, else when t >= a or t <= b (a
// range wrapping past the end of a period).
bool parm_in_wrapped_range(double t, double a, double b);

// The radii of a SPUN_SURF whose profile is an ELLIPSE, in closed form:
// writes both radii and the u of both parameter pairs. Reports of class 2
// for a tilted or inconsistent profile do not stop it.
void radii_spun_ellipse(QSU_min_radii_t* result, SPUN_SURF_s* spun);

// The smallest concave and convex radii of the surface over the parameter
// box u x v, with points and parameters: 0 done; 2 nothing could be sampled
// or the kind is not handled (radii 0, reported). `unused` is not read;
// `quick` asks for a blend's closed form and no refinement of generated
// surfaces.
int QSU_reg_min_radii(QSU_min_radii_t* result, void* unused, node* surface, interval u, interval v, bool quick);

// ------------------------------------------------ generated surfaces (qsu_generated_su_scale.cpp)

// The radii of a swept (spun) surface over its natural u interval, missing
// sides as ten times the modelling size: true when the enquiry failed.
bool QSU__swept_surf_min_radii(double* concave, double* convex, SWEPT_SURF_s* surface);
bool QSU__spun_surf_min_radii(double* concave, double* convex, SPUN_SURF_s* surface);

// The local scale of a swept surface at one of its points from the bends
// of its section near it: 0 found; 1 the scale is 0 (the surface is
// singular or bends tighter than `RES_linear` there); 2 failed (scale 0).
// An inconsistent circle through three section points is a severe report,
// which unwinds.
int QSU__swept_surf_scale_at_svec(double* scale, svec* at);

// ------------------------------------------------ scales in boxes (qsu_scale_in_box.cpp)

// The scale over a parameter box for the parameter tree: a B-surface by
// `QSU_reg_scale` (its status); a plane, cylinder or sphere by
// `QSU_scale_in_box` over the model box (0, or 2 on failure); any other
// kind likewise but 1 (a bound from the model box only), or 2.
int QSU_scale_in_region(double* scale, QSU_region* region, node* surface, interval u, interval v, const box& b,
                        bool flag);

// ------------------------------------------------ scales at points

// The scale at the svec from its curvature (qsu_general_scale_at_svec.cpp):
// 1/|k2| (ten times the modelling size when that curvature is negligible);
// 0 found, 1 the scale is below `RES_linear` or the point singular (scale
// 0), 2 the curvatures failed (reported).
int QSU__general_scale_at_svec(double* scale, svec* at);

// The local curvature scale of the surface at the svec
// (qsu_scale_at_svec.cpp): 0 found, 1 the point is degenerate for this
// purpose (scale 0), 2 failure (scale 0; an unknown kind reported). A
// B-surface or spun surface whose derivatives cannot be evaluated at its
// own parameters raises a severe report, which unwinds.
int QSU_scale_at_svec(double* scale, svec* at);

// ---------------------------------------------------------------------------
// Parameter properties of PE surfaces (qsu_pe_utils.cpp)
// ---------------------------------------------------------------------------
// `QSU_pe_param_props` (declared above) is built: true when the surface
// has its `props`; false, with `props` left null, when the frustrum fails,
// the internal type is unknown (mild interface report "Unknown internal PE
// surface") or the internal geometry is not a surface. The shape test
// raises "PE evaluator failed in shape evaluation." (severe), also with
// `props` left null.

// What `QSU_pe_shape` finds of a PE surface from its 3 x 3 grid of points.
struct QSU_pe_shape_t {
    interval u;
    interval v;
    bool u_periodic;
    bool v_periodic;
    bool u_closed;
    bool v_closed;
    bool u_start_degenerate;
    bool u_end_degenerate;
    bool v_start_degenerate;
    bool v_end_degenerate;
};

// Fills the closure and degeneracy flags of `shape` from the surface's
// points at u, v in {0, 0.5, 1}; returns the v-closed flag. A failed
// evaluation raises "PE evaluator failed in shape evaluation." (severe).
bool QSU_pe_shape(QSU_pe_shape_t* shape, PE_SURF_s* surface);

// ===========================================================================
// Surface services of the intersectors: the offset relation
// (qsu_offset_surfaces.cpp), the local scale at a point
// (qsu_scale_at_svec.cpp, qsu_general_scale_at_svec.cpp), intersection
// conics (qsu_conic_utils.cpp) and finite parameter ranges
// (qsu_box_property.cpp). `QSU_surfaces_offset` and `QSU_scale_at_svec`
// are declared above with their callers' services.
// ===========================================================================

// ------------------------------------------------ offset relation
// The closed forms of `QSU_surfaces_offset` for two cylinders and for two
// cones: true with the offset along the first's oriented normal and the
// reversed flag; false (offset null) when the pair is not offset.
bool QSU__cylinders_offset(double* offset, bool* reversed, node* first, node* second);
bool QSU__cones_offset(double* offset, bool* reversed, node* first, node* second);

// ------------------------------------------------ local scale at a point
// The general scale `scale` at the svec refined over the parameter
// rectangle of half-sizes scale / |dS/du| by scale / |dS/dv| about it by
// the regional scale, at most three shrinking passes; the refined scale.
double QSU__refine_scale_in_region(svec* at, double scale, double u_length, double v_length);
// A half-size that reaches no further than a degenerate natural end: the
// step is the distance from the parameter to the end, the scale that step
// times the own derivative length, the other step the scale over the other
// derivative length.
void QSU__scale_step_to_end(double* step, double* other_step, double* scale, double natural_end, double parameter,
                            double own_length, double other_length);
// out = h (l Q + m R + o S + t T + v U) for 3 x 3 matrices (nine doubles
// row by row). R to U are optional, and the list ends at the first missing
// one; with h = 1, l = 1 and out the same array as Q the terms are added
// into it. Any output may alias any input.
void QSU__matrix_combination(double* out, double h, double l, const double* Q, double m, const double* R, double o,
                             const double* S, double t, const double* T, double v, const double* U);

// ------------------------------------------------ intersection conics
// A conic A s^2 + C t^2 + 2 D s + 2 E t + F = 0 as the symmetric matrix M
// of (s, t, 1), row by row: A = M[0], C = M[4], D = M[2] = M[6], E = M[5] =
// M[7], F = M[8]. Conics built here have M[1] = M[3] = 0.
struct QSU_conic {
    double M[9];
};

// The frame of a conic's coordinates: kind 0 parameters of `surface`
// along the (u, v) directions `uv_axis1` and `uv_axis2` (their model-space
// images in `axis1` and `axis2`); kind 1 lengths along the model-space
// axes `axis1` and `axis2` of a tangent plane (surface null, uv axes null).
struct QSU_conic_frame {
    int kind;
    vector axis1;
    vector axis2;
    node* surface;
    double uv_axis1[2];
    double uv_axis2[2];
};

// The value, gradient and second derivatives (row by row) of a method's
// auxiliary function at the point.
struct QSU_conic_values {
    double value;
    vector gradient;
    double second[9];
};

// One request for an intersection conic, passed by value: the outputs,
// the two surfaces, the common point with its parameters on each, and per
// surface whether a parametric surface's distance data are found from the
// point rather than from the given parameters.
struct QSU_intersection_conic_args {
    QSU_conic* conic;
    QSU_conic_frame* frame;
    QSU_conic_values* values;
    node* surface1;
    node* surface2;
    hvec point;
    bool from_point[2];
};

// The conic approximating the intersection of the two surfaces at the
// point to second order: by the sum and difference of their distance
// fields, or, with a silhouette surface, by the silhouette function on a
// parametric base surface or by sampling the silhouette over the base's
// tangent plane. True when built; outputs may be partly filled otherwise.
// Reports: "Failure to set basis vectors" (class 2), "Couldn't get function
// at $v" (class 5).
bool QSU_intersection_conic(QSU_intersection_conic_args request);

// The class of the conic (0 two crossing lines, 1 ellipse, 2 and 3 a
// hyperbola opening along the second or first axis, 4 a point or nothing,
// 5 parabola, 6 parallel lines, 7 a double line or nothing, 8 a line, 9 no
// quadratic or linear part, 10 refused by the mode: 0 accepts all, 1 only
// conics whose C is not negligible, others neither) and its second code
// (0 C not negligible, 1 C negligible, 2 class 9).
int QSU_classify_conic(int* second_code, const QSU_conic* conic, int mode);

// The centre origin - (D / A) axis1 - (E / C) axis2 when the flag is 0,
// else the null vector.
void QSU_conic_centre(vector* centre, const QSU_conic* conic, int flag, vector origin, vector axis1, vector axis2);

// The two vertices of a hyperbola of class 2 (on the second axis) or 3 (on
// the first), the centre plus and minus the half-axis: true; any other
// class nulls both and answers false.
bool QSU_conic_vertices(vector* first, vector* second, const QSU_conic* conic, int conic_class, vector origin,
                        vector axis1, vector axis2);

// True when C is not negligible and the conic passes within the square
// root of `RES_linear` of its centre.
bool QSU_conic_through_centre(const QSU_conic* conic);

// The eigenvalues and unit directions of [[a, b], [b, c]]: 0 two distinct
// values, the larger magnitude (the negative of equal magnitudes) first;
// 1 no real or equal values (both (a + c) / 2, directions null); 2 the
// roots could not be had.
int QSU__symmetric_2x2_eigen(double* lambda1, double d1[2], double* lambda2, double d2[2], double a, double b,
                             double c);

// ------------------------------------------------ finite parameter ranges
// The surface's natural u and v ranges with each unbounded end replaced so
// that the surface over the rectangle covers the model box; a direction
// whose kind has no rule keeps its ends, with the warning "No code to fix
// u range for $=node" ("... v range ...").
void QSU_finite_uv_range(uvbox* out, node* surface, const box& region);
// Merges the covering interval [low, high] into a natural interval with
// one or two unbounded (null) ends: the overlap of the two; both null when
// they miss each other; with both ends unbounded the covering interval
// held within ten times the modelling size.
void QSU__merge_fixed_range(interval* range, double low, double high);

// ---------------------------------------------------------------------------
// Ray firing at B-surfaces (qsu_fire_b_surface.cpp; the seam, bound and
// winding operations on the 2-D patch in qsu_fire_b_surface_seams.cpp)
//
// The control net is projected onto the plane across the ray, so that a hit
// is a parameter pair where the projected surface passes through the
// origin; the net is clipped by lines through the origin, subdivided when
// clipping stalls, and each converged patch gives a hit polished onto the
// two planes through the ray. Results of the firing: 0 the hit callback
// asked to stop, 1 finished (all hits reported, or none), 2 the callback
// answered 2, 3 failure (the caller then takes its general method).
// ---------------------------------------------------------------------------

// The ray: origin, unit direction and the distances along it it covers.
struct QSU_ray_record {
    vector origin;
    vector direction;
    double start;
    double end;
};

// The ray followed by two unit axes across it: a1 = `MAT_perpendicular` of
// the direction and a2 = direction x a1.
struct QSU_ray_frame {
    QSU_ray_record ray;
    vector a1;
    vector a2;
};

// The options of a firing. `region` (null x.low when unset) bounds the
// wanted hits, grown by `box_tolerance`; `tolerance` is the clipping band's
// half-width; a hit within `start_tolerance` of the ray's start distance is
// at the start (class 1), within `end_tolerance` of its end at the end
// (class 3), between them inside (class 2).
struct QSU_ray_options {
    box region;
    double tolerance;
    double box_tolerance;
    double start_tolerance;
    double end_tolerance;
    bool ignore_side_1;
    bool ignore_side_2;
    bool ignore_touching;
    bool nonconverging_miss;  // a patch that does not converge counts as a miss, not a failure
    bool unsplittable_miss;   // so does a patch that cannot be split
    bool ignore_at_start;
    bool allow_at_end;        // keep hits at the ray's end (class 3)
    int caller_int;
    char caller_byte;
};

// A hit callback: (data, side 0 touching / 1 entering against the normal /
// 2 leaving, class along the ray 1 to 3, kind 1 crossing or 2 touching,
// the surface point, its distance along the ray (point - origin) . d);
// answers 0 stop, 1 go on, 2 stop with result 2.
struct QSU_ray_hit_callback {
    int (*fn)(void* data, int side, int ray_class, int kind, const svec* point, double ray_parameter);
    void* data;
};

// The 2-D patch being clipped. Its arrays sit in one half of `block`
// (counts m = n[0] along u, n[1] along v): the Greville abscissae of u and
// of v, the 2-D points (point (i, j) at 2 (j m + i)), and the per-index
// lowest and highest distances of the last clip; the other half receives
// the next cut. Knot records and blocks are workspace of the current frame,
// released by `QSU__free_ray_patch`.
struct QSU_ray_patch {
    double* block;
    int block_size;    // doubles in the whole block
    int half;          // 0 or 1: the half in use
    BGE_knots knots[2];
    int n[2];
    double* parms[2];
    double* points;
    double* lows;
    double* highs;
    bool seam_tried[2];
    bool periodic[2];   // the surface's direction is periodic
    interval range[2];  // the surface's valid range in each direction
    double tolerance;
    bool rational;
    bool reversed;
};

// Fires the ray at the B-surface: 0 to 3 as above. Answers 3 without firing
// for NURBS data the firing cannot read soundly (refused by
// `BGE_check_nurbs_surf`, a degree below 1, an interior multiplicity above
// the degree, a vertex dimension other than 3, or 4 when rational).
int QSU_fire_b_surface(const QSU_ray_hit_callback* callback, const QSU_ray_record* ray, node* surface,
                       const QSU_ray_options* options);

// Hands a hit to the caller's callback unless the options drop it: side 1
// or side 2 when ignored, a point outside the options' box, a point before
// the ray's start or beyond its end, class 1 when hits at the start are
// ignored, class 3 unless allowed. A dropped hit answers 1, else the
// callback's answer.
int QSU_record_ray_hit(const QSU_ray_hit_callback* callback, int side, int kind, int one, const svec* hit,
                       node* surface, const QSU_ray_options* options, const QSU_ray_record* ray);

// The recursive core on a prepared patch (knot ranges clamped): 0 to 3.
// `found` receives the converged parameter intervals.
int bspline_2d_rayfire(const QSU_ray_hit_callback* callback, QSU_ray_patch* patch, node* surface, interval* found_u,
                       interval* found_v, const QSU_ray_frame* frame, const QSU_ray_options* options, int direction,
                       bool u_converged, bool v_converged, int depth);

// Patch making, storage, cuts and splits (qsu_fire_b_surface.cpp).
void QSU__ray_frame(QSU_ray_frame* out, const QSU_ray_record* ray);
void QSU__make_ray_patch(QSU_ray_patch* patch, const QSU_ray_frame* frame, node* surface,
                         const QSU_ray_options* options);
// Frees knot records and storage, and resets the counts to -32764.
void QSU__free_ray_patch(QSU_ray_patch* patch);
// Points the arrays at storage for the current counts: a fresh block of two
// halves on first use; on reuse the other half, or a block four times the
// need when the old is below twice it (the old block then goes to
// `*retired`, for the caller to free once it has read the old arrays).
void QSU__ray_patch_arrays(QSU_ray_patch* patch, bool reuse, double** retired);
// Recomputes the Greville abscissae of both directions.
void QSU__ray_patch_greville(QSU_ray_patch* patch);
// True when every control point has coordinate `coordinate` (0 s, 1 t)
// beyond the patch tolerance on one side.
bool QSU__ray_patch_misses(const QSU_ray_patch* patch, int coordinate);
// The unit sum of the two border edges of `direction`; false (both null)
// when that sum is not longer than the patch tolerance.
bool QSU__ray_patch_line(double* x, double* y, const QSU_ray_patch* patch, int direction);
bool QSU__ray_patch_converged(int count, const double* lows, const double* highs, double tolerance);
// The interval of `direction` where the hull of each line's distances meets
// the tolerance band: bits 1 (low moved) and 2 (high moved), or 4 empty.
// `converged` tells whether every line's distances kept within ten times
// the tolerance.
int QSU__clip_ray_patch(interval* out, QSU_ray_patch* patch, int direction, int n_lines, const double* xs,
                        const double* ys, bool* converged);
// Cuts `direction` at parameter t (null: at distinct knot `index`; else t
// lies in the span starting there) by knot insertion. side 1 keeps the part
// below the cut, 0 the part above; `second`, when given, receives the
// other part as a patch of its own.
void QSU__ray_patch_insert_knot(QSU_ray_patch* second, QSU_ray_patch* patch, int direction, double t, int index,
                                int side);
// A deep copy (fresh knot records and storage).
void QSU__copy_ray_patch(QSU_ray_patch* out, const QSU_ray_patch* patch);
// Splits at the middle interior distinct knot of `direction` into two new
// patches (the first below the knot); false when there is none.
bool QSU__split_patch_at_knot(QSU_ray_patch* first, QSU_ray_patch* second, const QSU_ray_patch* patch, int direction);
// Splits at the middle of knots first ... last (first NULL_INT: from the
// first knot); false when that range is empty.
bool QSU__split_patch_at_parm(QSU_ray_patch* first, QSU_ray_patch* second, const QSU_ray_patch* patch, int direction,
                              int first_index, int last_index);
// The surface point at (u, v) relaxed onto the two planes through the ray:
// false when evaluation or relaxation fails. Both planes are deleted on
// every exit.
bool QSU__refine_ray_hit(svec* out, node* surface, double u, double v, const QSU_ray_record* ray);

// Seams, bounds and winding (qsu_fire_b_surface_seams.cpp).
// Per row (row-wise: per v index) or per column, the lowest and highest
// a x + b y of its control points.
void QSU__rf_projection_bounds(double* lows, double* highs, const QSU_ray_patch* patch, bool row_wise, double a,
                               double b);
// Whether the line of control points at `index` of `direction` (a column
// for u, a row for v) may pass through the origin.
bool QSU__rf_boundary_hits(const QSU_ray_patch* patch, int direction, int index);
// The same for the iso-line of `direction` at that fraction of distinct
// span `span`.
bool QSU__rf_iso_line_hits(const QSU_ray_patch* patch, int direction, int span, double fraction);
// Open a periodic direction at an interior knot (or at a sampled iso-line
// of spans first ... last) whose iso-line misses the origin: `first`
// receives the part above the cut, `second` the part below, ready for
// `QSU__rf_move_seam`; false (seam-tried byte set) when none served.
bool QSU__rf_open_at_knot(QSU_ray_patch* first, QSU_ray_patch* second, QSU_ray_patch* patch, int direction);
bool QSU__rf_open_at_sample(QSU_ray_patch* first, QSU_ray_patch* second, QSU_ray_patch* patch, int direction,
                            int first_span, int last_span);
// `result` becomes `first` followed by `second` along `direction` (sharing
// its first line with `first`'s last); both inputs are freed. `result` may
// be one of them.
void QSU__rf_join(QSU_ray_patch* result, QSU_ray_patch* first, QSU_ray_patch* second, int direction);
// Shifts `second` to start where `first` ends, then joins.
void QSU__rf_move_seam(QSU_ray_patch* result, QSU_ray_patch* first, QSU_ray_patch* second, int direction);
// Cuts `direction` to its valid knot range.
void QSU__rf_trim(QSU_ray_patch* patch, int direction);
// Turns of the border polygon about the origin: 1, 0 or -1, negated for a
// reversed surface.
int QSU__rf_winding(const QSU_ray_patch* patch);
// True when both ends of `direction` are cut ends (codes 4 or 5).
bool QSU__rf_ends_settled(const QSU_ray_patch* patch, int direction);
// Opens the periodic direction(s) at a seam the ray does not cross, then
// fires: the firing's result, 3 when no seam could be found.
int QSU__rf_fire_one_periodic(const QSU_ray_hit_callback* callback, QSU_ray_patch* patch, node* surface,
                              const QSU_ray_frame* frame, const QSU_ray_options* options, int direction);
int QSU__rf_fire_both_periodic(const QSU_ray_hit_callback* callback, QSU_ray_patch* patch, node* surface,
                               const QSU_ray_frame* frame, const QSU_ray_options* options);

// ----------------------------------------------------------------------
// Silhouette field, composite normal boxes, view properties of surfaces.
// ----------------------------------------------------------------------

// The box of normal directions at a singular point on a collapsed side of
// a PARASURF or a CPS (the fan of the control points next to the side
// around the point); a null box when the point has no parameters or the
// side's patches cannot be read.
void QSU__parasurf_normal_at_sing(box* out, PARASURF_s* surface, svec* point);
void QSU__cps_normal_at_sing(box* out, CPS_s* surface, svec* point);

// A view: `vec` is the view direction (from the viewer into the scene)
// when `from_infinity` is set, the eye point otherwise.
struct QSU_view_t {
    unsigned char from_infinity;
    vector vec;
};

// View codes of `QSU_view`.
inline constexpr int QSU_view_front = 0;   // the oriented normal faces the viewer over the region
inline constexpr int QSU_view_back = 1;    // it faces away over the region
inline constexpr int QSU_view_edge_on = 2; // the region is seen edge-on
inline constexpr int QSU_view_mixed = 3;   // some of each, or undecided

// How the part of the surface inside `region` presents itself to the view.
int QSU_view(node* surface, const box& region, const QSU_view_t& view);

// Whether a surface of this kind can hide parts of itself.
bool QSU_self_obscuring(node* surface);
