// QSU: surface evaluation, parameterisation and enquiries.
//
// `QSU_svec_at_parms` evaluates any surface at (u, v) and `QSU_parameterise_svec`
// finds the parameters of a point on one; both dispatch on the node type to
// the evaluator of that kind. `QSU_classify_p_space` says how each direction
// of a surface's parameter box ends. Surface kinds and enquiries not built
// yet raise the kernel's "not available yet" failure.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/base/err.h"
#include "kernel/maths/vec.h"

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

// Callback of `QSU_all_basic_patches_do`, called with each "BASIC_PATCH".
using QSU_patch_fn = void (*)(BASIC_PATCH_s* patch, void* data);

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
// Surface kinds and services not built yet (qsu_surface_enquiry.cpp)
// ---------------------------------------------------------------------------

// The tangent (and, when asked, second derivative) of the intersection of
// two surfaces at a common point: 0 on success, 1 or 2 on failure.
int QSU_intersection_derivs(vector* tangent, vector* second, svec* first_svec, svec* second_svec,
                                   int count);

// Calls `fn` on every "BASIC_PATCH" of a patch tree.
void QSU_all_basic_patches_do(node* tree, int u_order, int v_order, int vertex_dimension, interval u,
                                     interval v, QSU_patch_fn fn, void* data);

// Some valid point of the surface with its parameters: 0 when found.
int QSU_any_svec(svec*, node*);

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

// The fields of the generated, blend and parametric kinds (not built yet:
// each raises the "not available yet" failure). `cache` is a field cache
// of the blend-boundary and silhouette fields, null for none.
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
// The surface's parameter scale within a model-space box into `scale`; 2
// when none can be had.
int QSU_scale_in_box(double* scale, node* surface, const box& region);
