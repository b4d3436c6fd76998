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

// ---------------------------------------------------------------------------
// Points against loops of bounded curves (qcs_inside_loop.cpp)
// ---------------------------------------------------------------------------

struct QTP_loop_data;

// Classes of a loop found by the parameter-space loop test.
enum QCS_loop_class : int {
    QCS_simple_positive = 0,
    QCS_simple_negative = 1,
    QCS_simple_unsigned = 2,
    QCS_winding_positive = 3,
    QCS_winding_negative = 4,
    QCS_non_manifold_wrap = 5,
    QCS_separable = 6,
    QCS_single_non_sep = 7,
    QCS_pair_non_sep = 8,
    QCS_intn_failed = 9,
    QCS_error = 10,
};

// Classifies the n points (answer byte 1 inside, 0 outside; both arrays may
// be null with n 0) and the loop of the record on `surface`; `signed_class`
// asks for the loop's signed class, `retry` allows one retry on tolerant
// gaps.
QCS_loop_class QCS_inside_loop_data(unsigned char* answers, svec** points, QTP_loop_data* loop, int n, node* surface,
                                    bool signed_class, bool retry);
// The same for two loops taken together.
QCS_loop_class QCS_inside_loop_pair(unsigned char* answers, svec** points, int n, node* surface, QTP_loop_data* first,
                                    QTP_loop_data* second, bool signed_class, bool retry);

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
bool QCS__extreme_of_b_curve(interval* u_range, interval* v_range, double* t_u_min, double* t_u_max, double* t_v_min,
                             double* t_v_max, bool* exact, svec* point, cvec* start, cvec* end, double start_tolerance,
                             double end_tolerance, const vector* start_reference, const vector* end_reference);
// The (u, v) box of a tolerant bounded curve on the surface of `point`,
// whether it runs along a parameter line, and a surface point of it with
// parameters; false on failure.
bool QCS_b_curve_uv_box(interval* u, interval* v, bool* along_isoparameter, svec* point, tol_bounded_curve curve);
// The (u, v) box of a bounded curve on a surface as the isoparameter test
// gives it: true with u and v (one of them a single value) when the curve
// runs along a parameter line, else false.
bool QCS_bcurve_uv_box(interval* u, interval* v, const QCS_isoparm_query* query);
