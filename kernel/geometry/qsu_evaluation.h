// QSU, one part of kernel/geometry/qsu.h, which includes its parts in order;
// include qsu.h, not this header. It holds:
//  - Evaluation (qsu_parameter_function.cpp)
//  - Parameterisation (qsu_parameter_function.cpp)
//  - Elementary surfaces (qsu_elementary.cpp)
//  - B-surfaces (qsu_b_surface_parameter.cpp)
//  - Parameter spaces and closure (qsu_p_space.cpp)
//  - Surface kinds and services of qsu_surface_enquiry.cpp
//  - Surface boxes, discontinuity lines, singularity and scales ...
#pragma once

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
