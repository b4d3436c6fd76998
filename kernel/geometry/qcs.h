// QCS: points between curves and the surfaces that carry them.
//
// `QCS_svec_from_cvec` gives the svec on a surface of a point known on a
// curve lying on it, reading the surface parameters the curve already
// carries wherever it can; `QCS_cvec_from_svec` goes the other way.
#pragma once

#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/base/null_values.h"

// The per-thread cache of the last B-curve point put on a B-surface: the
// result svec, the cvec it came from and the two node types (124 and 134
// while the slot is valid; 1 and 1 when cleared). Nodes are held by
// address only and never followed before being compared with the call's.
struct QCS_svec_cache_t {
    svec result;
    cvec point;
    int surface_type;
    int curve_type;
};

// The svec on `surface` of a point on a curve (the point's curve may be
// null; the point's t may be found on the way). 0 the result is filled,
// its u and v possibly null for a surface that is not parametric; 1 handed
// on from a parameterisation that answered 1; 2 failure (warnings as
// described at the routine).
int QCS_svec_from_cvec(svec* result, node* surface, cvec* point);

// The cvec on `curve` of a point known on a surface: 0 filled (t may be
// null); 1 failure (reported as a warning).
int QCS_cvec_from_svec(cvec* result, node* curve, svec* point);

// True for every surface that is not PARASURF, CPS, PE_SURF, B_SURFACE or
// an offset of one of these, and for a null surface.
bool QCS__surface_not_parametric(node* surface);
// True for PLANE, CYLINDER, CONE, SPHERE and TORUS.
bool QCS__surface_is_analytic(node* surface);

// Clears one slot (a kernel thread index, 0 to 8) of the svec cache.
void QCS__clear_svec_cache(int slot);

// The module's start work: clears slot 0, registers the routine clearing
// the workers' slots before they start and the one clearing slot 0 when
// the memory store is reset or rollback marks are made or gone to.
void QCS__start();

// Registers the eleven escapes of the loop test's enumerations and records
// (qcs_printers.cpp): "QCS_loop_class", "QCS__parm_line",
// "QCS_flip_test_ray", "QCS__ray_status", "QCS__ray", "QCS__point",
// "QCS__chord", "QCS__crossing", "QCS__bc_approx", "QCS__sorted_bcurve",
// "QCS__sort_data". A record printer prints "null" for a null pointer.
void QCS_register_printers();

// ---------------------------------------------------------------------------
// Isoparameter curves (qcs_parameter_curve.cpp). Direction 0 holds u and
// runs in v; direction 1 holds v and runs in u.
// ---------------------------------------------------------------------------

struct bounded_curve;

// Makes the whole isoparameter curve into `*curve` (over the extended
// range when `extended`), run with the session precision as `RES_linear`.
// 0 made; 1 a blend kind without such curves; 2 none (parameter beyond a
// bounded end, circle below tolerance, nothing extracted); 3 an
// unsupported kind or a point circle (warnings; the circle stays made).
int QCS_parameter_curve_unb(node** curve, node* surface, int direction, double parameter, bool extended,
                            bool option, int allocation);

// The isoparameter curve bounded between the running values `start` and
// `end` (null: that end of the whole curve) into `*out`, its cvecs the
// caller's or new ones in work memory. 0 made, else the result of
// `QCS_parameter_curve_unb` or 2 (null parameter, reported class 4; a
// bound off the surface; an empty blend cross-section).
int QCS_parameter_curve(bounded_curve* out, node* surface, int direction, double parameter, double start,
                        double end, int allocation, cvec* start_cvec, cvec* end_cvec);

// ---------------------------------------------------------------------------
// Symmetry (qcs_symmetry.cpp)
// ---------------------------------------------------------------------------

// The surface's rotational symmetry: 0 an axis (a point and the unit
// direction), 1 a plane ((0, 0, 0) and the unit normal) or a centre (and
// (0, 0, 1)), 2 none (null vectors). `around` is the parameter running
// round it: 0 u, 1 v, 2 both, 3 neither.
int QCS_surface_symmetry(vector* point, vector* direction, int* around, node* surface);

// ===========================================================================
// Isoparameter lines and parameter extremes of bounded curves
// (qcs_isoparameter_utils.cpp, qcs_analytic_isoparameter.cpp,
// qcs_extremes.cpp)
// ===========================================================================

struct tol_bounded_curve;

// An isoparameter line: the constant value, which parameter is constant (0
// u, 1 v, 2 unset), the span of the running parameter, which ends lie on
// degenerate points (0 start, 1 end, 2 both, 3 neither, 4 unset) and the
// sense against the running parameter (0 increasing, 1 decreasing, 2
// unset). Unset reals are null.
struct QCS_isoparm {
    double value = NULL_DOUBLE;
    int u_or_v = 2;
    interval span{NULL_DOUBLE, NULL_DOUBLE};
    int degenerate_ends = 4;
    int sense = 2;
};

// The question: the bounded curve (both cvecs on one curve), its surface
// and which optional fields are wanted.
struct QCS_isoparm_query {
    cvec* start;
    cvec* end;
    node* surface;
    unsigned char want_span;
    unsigned char want_ends;
    unsigned char want_sense;
};

// Completes a record whose `u_or_v` is set; the mid-point flag reads the
// value and sense at the curve's middle. False when a point, tangent or
// derivative cannot be had (fields already written stay).
bool QCS__isoparameter_results(QCS_isoparm* record, const QCS_isoparm_query* query, bool mid_point);
// The interval of the running parameter (u when `along_u`) covered by a
// bounded isoparameter line, growing from start to end when `forward`;
// both ends null on failure (warnings).
interval QCS_parm_span_of_isoparm(cvec* start, cvec* end, node* surface, bool along_u, bool forward);
// Which ends of the bounded curve lie on degenerate points: 0 start, 1
// end, 2 both, 3 neither.
int QCS__isoparm_degenerate_ends(node* surface, const cvec* start, const cvec* end);

// The tests by surface type: 0 an isoparameter line (record filled), 1
// not, 2 undecided, 3 recognised but not completed.
int QCS__plane_isoparameter(QCS_isoparm* record, const QCS_isoparm_query* query);
int QCS__cylinder_isoparameter(QCS_isoparm* record, const QCS_isoparm_query* query);
int QCS__cone_isoparameter(QCS_isoparm* record, const QCS_isoparm_query* query);
int QCS__sphere_isoparameter(QCS_isoparm* record, const QCS_isoparm_query* query);
int QCS__torus_isoparameter(QCS_isoparm* record, const QCS_isoparm_query* query);
int QCS__b_surface_isoparameter(QCS_isoparm* record, const QCS_isoparm_query* query);
// Boundary curves of a blend (v constant: its bounds' intersections, the
// spine of a degenerate inner blend) and its cross-section circles (u
// constant); 0, 2 (undecided) or 3 (recognised, record not completed).
int QCS__blend_isoparameter(QCS_isoparm* record, const QCS_isoparm_query* query);
// Lines of a swept surface (v constant: planar curves parallel to its
// section; u constant: straight lines along the sweep), circles of a spun
// surface at right angles to its axis (u constant), the parameter lines of
// an offset surface (held by internal evaluator curves, or the sweep and
// section lines of an offset swept surface, the circles and meridians of an
// offset spun one) and the internal evaluator curves that are parameter
// lines of an evaluator-defined surface; 0, 2 (undecided) or 3
// (recognised, record not completed).
int QCS__swept_isoparameter(QCS_isoparm* record, const QCS_isoparm_query* query);
int QCS__spun_isoparameter(QCS_isoparm* record, const QCS_isoparm_query* query);
int QCS__offset_isoparameter(QCS_isoparm* record, const QCS_isoparm_query* query);
int QCS__pe_isoparameter(QCS_isoparm* record, const QCS_isoparm_query* query);
// True when the line through `point` along `axis` lies in the plane (unit
// `normal`) of the bounded curve.
bool QCS__axis_in_bc_plane(vector point, vector axis, const cvec* start, const cvec* end, vector normal);
// The isoparameter test under the session resolution: 0 a line, 1 not, 2
// undecided, 3 recognised but not completed.
int QCS__test_isoparameter(QCS_isoparm* record, const QCS_isoparm_query* query);
// True when the bounded curve is an isoparameter line of the query's
// surface and the record is complete; undecided cases are settled by the
// parameter extremes.
bool QCS_bcurve_isoparameter(QCS_isoparm* record, const QCS_isoparm_query* query);

// The u and v ranges of the bounded curve (start, end) on the surface of
// `point`; `exact` on entry asks the march to stop once u and v both
// change, on return tells the ranges describe an isoparameter line exactly.
// `point` returns a surface point of the curve with parameters (the end on
// the isoparameter path, else the start). False after a failure (reports
// "failed to parameterise svec\n", "Can't bound face in u|v").
bool QCS_bcurve_extremes(interval* u_range, interval* v_range, bool* exact, svec* point, cvec* start, cvec* end,
                         bool try_isoparameter);
// The same for a tolerant bounded curve, whose end tolerances and centres
// help find surface points near its ends.
bool QCS_tol_bcurve_extremes(interval* u_range, interval* v_range, bool* exact, svec* point, tol_bounded_curve curve,
                             bool try_isoparameter);
// The march behind both: also the curve parameters at the least and
// greatest u and v. References may be null.
// With turning-point lists (pointer lists of cvecs, or null), each gets the
// cvecs where its parameter turns back, and an open piece's two ends.
bool QCS__extreme_of_b_curve(interval* u_range, interval* v_range, double* t_u_min, double* t_u_max, double* t_v_min,
                             double* t_v_max, LIST_s* u_turns, LIST_s* v_turns, bool* exact, svec* point, cvec* start,
                             cvec* end, double start_tolerance, double end_tolerance, const vector* start_reference,
                             const vector* end_reference);
// The cvecs of the bounded curve at its least and greatest u and v on the
// surface of `point`, and two new temporary pointer lists of its turning
// cvecs in u and in v (as `QCS__extreme_of_b_curve`); false when the march
// fails or a cvec cannot be evaluated.
bool QCS_bcurve_extreme_cvecs(cvec* at_u_min, cvec* at_u_max, cvec* at_v_min, cvec* at_v_max, LIST_s** u_turns,
                              LIST_s** v_turns, bool* exact, svec* point, cvec* start, cvec* end);
// The (u, v) box of a tolerant bounded curve on the surface of `point`,
// whether it runs along a parameter line, and a surface point of it with
// parameters; false on failure.
bool QCS_b_curve_uv_box(interval* u, interval* v, bool* along_isoparameter, svec* point, tol_bounded_curve curve);
// The (u, v) box of a bounded curve on a surface as the isoparameter test
// gives it: true with u and v (one of them a single value) when the curve
// runs along a parameter line, else false.
bool QCS_bcurve_uv_box(interval* u, interval* v, const QCS_isoparm_query* query);

// ===========================================================================
// Point in a loop of bounded curves by parameter-space rays
// (qcs_inside_loop.cpp, qcs_choose_rays.cpp, qcs_boundary_crossed.cpp,
// qcs_loop_resolve_results.cpp, qcs_refine_crossings.cpp,
// qcs_loop_utils.cpp, qcs_march.cpp)
// ===========================================================================
// A loop runs positive when it runs anticlockwise in (u, v) on a surface of
// sense '+'; on a surface of sense '-' inside and outside swap. Test points
// get result bytes 1 (inside) or 0 (outside).

#include "kernel/construct/cns.h"

struct LIST_s;
struct MAR_controls;

enum QCS_loop_class : int {
    QCS_simple_positive,
    QCS_simple_negative,
    QCS_simple_unsigned,
    QCS_winding_positive,
    QCS_winding_negative,
    QCS_non_manifold_wrap,
    QCS_separable,
    QCS_single_non_sep,
    QCS_pair_non_sep,
    QCS_intn_failed,
    QCS_error
};

enum QCS_flip_test_ray : int { QCS_flip_disallowed, QCS_flip_positive, QCS_flip_negative };

enum QCS__ray_status : int { QCS__ray_unknown, QCS__ray_resolved, QCS__ray_unreliable, QCS__ray_failure };

// Whether a bounded curve is a line of constant parameter (the enumeration
// shares its name with its first value, so it is kept as plain codes).
inline constexpr int QCS__parm_line = 0;
inline constexpr int QCS__non_parm_line = 1;
inline constexpr int QCS__parm_line_unknown = 2;

// A point of the loop test: model point, surface parameters and curve
// parameter (null when it has none). A null point has a null `pvec`.
struct QCS__point {
    vector pvec;
    double u;
    double v;
    double t;
};
inline constexpr QCS__point QCS__null_point{null_vector, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE};

// A straight piece in parameter space standing for a curve within `ctol`;
// `sense` true when it runs along the loop.
struct QCS__chord {
    QCS__point start;
    QCS__point end;
    double ctol;
    bool sense;
};

// Where a ray crossed a chord; `curve` null for a chord of the extra list.
struct QCS__crossing {
    node* curve;
    double tolerance;
    QCS__chord chord;
    QCS__point x_point;
    bool refined;
    bool unreliable;
};

struct QCS__sorted_bcurve;

// A ray of the test: from `start` along `direction` in (u, v), aimed at
// `point` on `curve`; `crossings` a pointer list of `QCS__crossing`.
struct QCS__ray {
    double start[2];
    double direction[2];
    QCS__point point;
    bool infinite;
    double angle;
    QCS__ray_status status;
    QCS__sorted_bcurve* sbc;
    int split_level;
    bool active;
    node* curve;
    bool clash;
    LIST_s* crossings;
    bool flipped;
};

// One per bounded curve of the loop. `polyline` is the caller's array of
// seven doubles per point (pvec, u, v, t, chordal tolerance to the next).
struct QCS__bc_approx {
    node* curve;
    double tolerance;
    bool sense;
    const double* polyline;
    QCS__point near_mid;
    QCS__point exact_mid;
    int isoparm;
    int u_or_v;
};

// A candidate piece for targets; `start` and `end` are used once split.
struct QCS__sorted_bcurve {
    QCS__sorted_bcurve* next;
    bounded_curve bc;
    cvec start;
    cvec end;
    QCS__bc_approx* bc_approx;
    int split_at;
};

struct QCS__sort_data {
    int max_subdivisions;
    int n_subdivisions;
    int array_length;
    int n_used;
    int split_level;
    QCS__sorted_bcurve* sorted_bcurves;
};

// Ray i belongs to test point i; the loop-type ray, when there is one, is
// the last (`loop_type` its index, else NULL_INT).
struct QCS__rays {
    int n_rays;
    int loop_type;
    QCS__ray* rays;
    QCS_flip_test_ray flip;
};

// The topology of a surface's parameter space. Kinds: 0 open; 1
// sphere-like; 2 doubly closed with one singular point of code 4; 3
// cylinder-like; 4 cone-like; 5 doubly closed otherwise; 6 unclassified;
// 7 open with one direction closing through its poles. Ray direction: 0
// +u, 1 -u, 2 +v, 3 -v, 4 none. A direction is periodic when its period is
// set.
struct QCS__pspace_info {
    bool open;
    interval u_range;
    interval v_range;
    double u_period;
    double v_period;
    int ray_direction;
    int kind;
    double u_res;
    double v_res;
};

// The work record of one loop test.
struct QCS__loop_data {
    node* surface;
    svec** test_svecs;
    int n_test_svecs;
    LIST_s* extra_chords;
    QCS__rays rays;
    QCS__sort_data sort;
    QCS__point chord_start;
    QCS__point chord_end;
    double ctol;
    int u_winding;
    int v_winding;
    node* curve;
    QCS__bc_approx* bc_approx;
    QCS__pspace_info pspace;
};

// The inputs of one loop test (the caller owns every array).
struct QCS__loop_inputs {
    unsigned char* results;
    const bounded_curve* bcurves;
    int n_curves;
    const unsigned char* senses;
    const interval* u_intervals;
    const interval* v_intervals;
    bool is_signed;
    const double* curve_tols;
    const double* vertex_tols;
    const double* const* polylines;
    bool first_try;
};

// Which side of the loop of bounded curves on `surface` each test svec
// lies (results: 1 inside, 0 outside) and, with `is_signed`, the loop's
// class; without it `QCS_separable`, `QCS_non_manifold_wrap` or
// `QCS_single_non_sep`. `QCS_intn_failed` when rays stayed unresolved
// (reported class 2), `QCS_error` when the test never ran. Only the ends
// of the caller's bounded curves may change (trimmed overlaps).
QCS_loop_class QCS_inside_bcurve_loop(unsigned char* results, const bounded_curve* bcurves, int n_curves,
                                      const unsigned char* senses, const interval* u_intervals,
                                      const interval* v_intervals, node* surface, svec** test_svecs,
                                      int n_test_svecs, bool is_signed, const double* curve_tols,
                                      const double* vertex_tols, const double* const* polylines,
                                      bool first_try, QCS_flip_test_ray flip);

// --- parameter-space utilities (qcs_loop_utils.cpp) ---

// Fills the record for the surface; the ray direction only when asked.
void QCS__init_pspace_info(QCS__pspace_info* info, node* surface, bool want_ray_direction);
// The direction after a failed loop-type ray (kinds 0 and 3 change).
void QCS__next_ray_direction(QCS__loop_data* data);
// Exchanges the u and v directions of the ray direction code.
void QCS__swap_ray_axis(QCS__loop_data* data);
// Whether two parameter-space directions are parallel within `angle`.
bool QCS__chords_parallel(double du1, double dv1, double du2, double dv2, double u_res, double v_res,
                          double angle);
// True when the ray meets the chord from `start` to `end`: `out` the
// crossing (a null pvec, with `unreliable` set, when the surface does not
// evaluate there), `at_end` whether it is an end of the chord.
bool QCS__find_intersection(QCS__point* out, bool* at_end, bool* unreliable, const QCS__ray* ray,
                            const QCS__point* start, const QCS__point* end, const QCS__loop_data* data);
// The point of parameter t of the curve on the surface; false (null point)
// after a warning on failure.
bool QCS__point_at_parm(QCS__point* out, node* curve, node* surface, double t);
// Moves `point` by a period towards `reference` in each periodic direction
// where they are more than half a period apart.
void QCS__shift_point_by_period(QCS__point* point, const QCS__point* reference, const QCS__pspace_info* info);
// The polyline array of a pointer list of chords, ended by the chords' end
// and `end_point` (both with null markers); `*count` doubles, from DS_alloc.
double* QCS__polyline_of_chords(int* count, LIST_s* chords, const QCS__point* end_point);
// A new pointer list of chords joining the polyline's points.
LIST_s* QCS__chords_of_polyline(const double* polyline);

// --- boundary crossings (qcs_boundary_crossed.cpp) ---

// Walks every curve of the loop as chords and records the rays' crossings;
// false when a march failed.
bool QCS__fire_rays_at_bcurves(QCS__loop_data* data, QCS__bc_approx* approx, const QCS__loop_inputs* in,
                               bool doubly_periodic);
// The chord callback of every point source; always 1.
int QCS__process_chord(const QCS__point* point, const int counts[2], double ctol, void* data);
// The chord from start to end made continuous and split at the seams into
// `chords` (room for 3); `*on_seam` when it lies along a seam.
int QCS__split_chord(QCS__chord* chords, bool* on_seam, const QCS__point* start, const QCS__point* end,
                     const int counts[2], double ctol, bool sense, const QCS__pspace_info* info);
// Records the crossing of ray `index` with the chord; true on a hit.
bool QCS__add_crossing(QCS__loop_data* data, const QCS__chord* chord, int index, bool unreliable);
// Seam count of one direction between parameters a and b (b may move).
int QCS__seam_count(double a, double* b, double period, double res, double lo, double hi);
// Seam count of a parameter-line polyline pair.
int QCS__polyline_seam_count(double* h, double l, double period, int sign, bool coincident, double res,
                             double lo, double hi);
// +1 or -1 when the unit vectors lie within 45 degrees of each other or
// opposite, else 0.
int QCS__direction_sign(vector a, vector b);
// Moves a seam end of the chord (count c of +-1) by a period; see the
// warnings of the routine.
void QCS__process_hit(int c, double* a, double* b, double lo, double period, double res);
// Whether the ray may meet the box (u interval, v interval).
bool QCS__ray_clashes_box(const QCS__ray* ray, interval u, interval v);

// --- gaps and overlaps (qcs_inside_loop.cpp) ---

// Closes the junction after curve i (gap chord or trimmed overlap).
void QCS__process_tolerant_case(bool* go_on, int* run_start, QCS__loop_data* data, const QCS__loop_inputs* in,
                                int i);
// Fires a straight gap chord; its crossings are unreliable.
void QCS__process_gap_chord(QCS__loop_data* data, const QCS__point* start, const QCS__point* end);

// --- targets (qcs_choose_rays.cpp) ---

// True when every ray is resolved or aimed.
bool QCS__choose_rays(QCS__loop_data* data, int mode, bool is_signed);
// Chooses the loop-type ray's target; true when chosen (or there is none).
bool QCS__loop_type_ray(QCS__loop_data* data, int mode);
// Splits the piece at the point (a cvec on its curve).
void QCS__split_sorted_bcurve(QCS__sorted_bcurve** cursor, QCS__sort_data* sort, const cvec* point);
// Reorders the first pieces before the first pass.
void QCS__order_sorted_bcurves(QCS__loop_data* data, const QCS__loop_inputs* in, QCS__bc_approx* approx);
// Fresh values of a ray (with no list: the caller owns the list).
void QCS__fresh_ray(QCS__ray* ray);
// Reverses a ray that is neither resolved nor infinite; false otherwise.
bool QCS__flip_ray(QCS__ray* ray);
// The cost of walking a curve (by its kind; a fifth for parameter lines).
int QCS__curve_cost(node* curve, int isoparm);

// --- decisions (qcs_loop_resolve_results.cpp, qcs_refine_crossings.cpp) ---

// Decides the test points from their rays; false when one stayed open.
bool QCS__resolve_test_points(unsigned char* results, QCS__loop_data* data, char sense);
// The loop's class from its windings or loop-type ray.
QCS_loop_class QCS__resolve_loop_type(QCS__loop_data* data, char sense);
// The class of a test without a signed request.
QCS_loop_class QCS__separability(const QCS__loop_data* data);
// Whether the candidate crossing is preferred to the best at one place.
bool QCS__prefer_crossing(const QCS__crossing* best, const QCS__crossing* candidate, const QCS__ray* ray,
                          const QCS__pspace_info* info);
// Refines close crossings onto their curves and marks ambiguous ones.
void QCS__refine_crossings(LIST_s* crossings, const QCS__ray* ray, node* surface, const QCS__pspace_info* info);

// --- marching into parameter space (qcs_march.cpp) ---

// Point callback of the march: (point, seam codes, marker, data) -> go on.
using QCS_march_point_fn = int (*)(const QCS__point* point, const int counts[2], double ctol, void* data);

// Hands the bounded curve's points with their (u, v) to the callback;
// true when the whole curve was sent and the callback never stopped it.
bool QCS_march_bcurve(const cvec* start, const cvec* end, int isoparm, node* surface, MAR_controls* control,
                      QCS_march_point_fn callback, const QCS__pspace_info* info, void* data);
// The largest parameter changes of one march step (null: no limit).
void QCS__march_step_limits(node* surface, const QSU_p_space_info* space, double* u_limit, double* v_limit);
// Splits `*count` chords at the point when it lies near the first; the
// count doubles (room for twice as many). True when split.
bool QCS__split_chords_at_point(QCS__chord* chords, int* count, double marker, QCS__point split, bool known,
                                node* curve, node* surface, const QCS__pspace_info* info);

// --- containment of loop data records (qcs_inside_loop.cpp) ---

struct QTP_loop_data;

// The loop's test through `QCS_inside_bcurve_loop`, retried once with the
// retry option off after `QCS_intn_failed`.
QCS_loop_class QCS_inside_loop_data(unsigned char* results, svec** points, QTP_loop_data* loop, int n_points,
                                    node* surface, bool is_signed, bool retry);
// The same for the union of two loops (no flip hint, no polylines).
QCS_loop_class QCS_inside_loop_pair(unsigned char* results, svec** points, int n_points, node* surface,
                                    QTP_loop_data* first, QTP_loop_data* second, bool is_signed, bool retry);
// `QCS_inside_bcurve_loop`, called once more with first try false when it
// answers `QCS_intn_failed`.
QCS_loop_class QCS__inside_bcurve_loop_retry(unsigned char* results, const bounded_curve* bcurves, int n_curves,
                                             const unsigned char* senses, const interval* u_intervals,
                                             const interval* v_intervals, node* surface, svec** test_svecs,
                                             int n_test_svecs, bool is_signed, const double* curve_tols,
                                             const double* vertex_tols, const double* const* polylines,
                                             bool first_try, QCS_flip_test_ray flip);
// Copies the curves, flags, u and v boxes, edge and vertex tolerances of
// `first` and then of `second` into the six arrays of `total` entries.
void QCS__merge_loop_bcurves(bounded_curve* curves, unsigned char* flags, interval* u_boxes, interval* v_boxes,
                             double* edge_tolerances, double* vertex_tolerances, int total,
                             const QTP_loop_data* first, const QTP_loop_data* second);

// ===========================================================================
// Convexity of an edge (qcs_convexity.cpp)
// ===========================================================================

// One piece of an edge's bounded curve with its convexity code; the first
// is the caller's, later ones temporary memory that the caller frees.
struct convexity_piece {
    bounded_curve curve;
    int code;
    convexity_piece* next;
};

// The convexity of the edge between `surface1` and `surface2` (each with
// whether its face is reversed) along the bounded curve from `start` to
// `end`: 0 convex, 1 concave, 2 to 9 tangent classes, 10 split into the
// pieces of `pieces`, 11 tangency undecided. `hint` may be null; a null
// `tolerance`, or one below the session linear precision, means that
// precision. The two flags tell a tangency point found at the start or end.
int QCS_convexity(bool* start_tangent, bool* end_tangent, convexity_piece* pieces, node* surface1, bool reversed1,
                  node* surface2, bool reversed2, const cvec* start, const cvec* end, const int* hint,
                  double tolerance, bool full_search);
// An entry kept for its callers: reports "This function does nothing"
// (class 2) and answers true.
bool QCS_terms_on_bounded_curve();

