// QCS: points between curves and the surfaces that carry them.
//
// `QCS_svec_from_cvec` gives the svec on a surface of a point known on a
// curve lying on it, reading the surface parameters the curve already
// carries wherever it can; `QCS_cvec_from_svec` goes the other way.
#pragma once

#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"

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
