// STD: conversion of curves and surfaces to B-spline form.
#pragma once

#include "kernel/construct/cns.h"
#include "kernel/data/ds.h"
#include "kernel/base/err.h"

// Converts the piece of the start's curve from `start` to `end` to a
// "B_CURVE" in `*result` (null on entry) and writes the error of the result
// into `*error` (the tolerance on entry): 1 exact (error `RES_linear`), 2
// approximated within the tolerance, 3 failed with no curve, 5 tolerance
// missed (error null). `cubic` raises lines and low-degree B-curves to
// degree 3 and approximates B-curves of degree 4 or more; `non_rational`
// approximates circles, ellipses and rational B-curves; `sp_exact` lets
// SP-curves on planes convert exactly; `perm` 2 permanent, 3 temporary.
int STD_convert_curve(node** result, double* error, const cvec* start, const cvec* end, double tolerance, bool cubic,
                      bool non_rational, int perm, bool sp_exact);

// Converts the region [u_low, u_high] x [v_low, v_high] of a surface to a
// "B_SURFACE" in `*result` (null unless a surface is made), of permanence
// `perm` (2 permanent, 3 temporary). `cubic_wanted` asks for degrees of at
// most 3 (lower ones raised to 3), `non_rational_wanted` for a non-rational
// result; both send a surface without such an exact form to the general
// approximation within `tolerance`. Returns 1 exact, 2 approximated, 3
// failed or a kind not converted (nothing left behind), or the code of the
// approximation. A result of a '-' surface has sense '-'.
int STD_convert_surface(node** result, node* surface, double u_low, double u_high, double v_low, double v_high,
                        double tolerance, bool cubic_wanted, bool non_rational_wanted, int perm);

// The exact B-curve of the piece of a line, circle or ellipse from `start` to
// `end` (parameters filled when null): degree 1 for lines, rational cubic
// spans for arcs, knots i / n over [0, 1]. `spans` 0 or the null integer lets
// the routine choose; `perm` 2 permanent, 3 temporary. Null for any other
// curve type.
node* STD_convert_line_circle(const cvec* start, const cvec* end, int spans, int perm);

// ---------------------------------------------------------------------------
// SP-curves as cubic B-curves (std_convert_sp_to_bspline.cpp).
// ---------------------------------------------------------------------------

// Replaces the SP-curve over [t0, t1] by a cubic B-curve within `tolerance`
// (at most `RES_linear`: the session precision), interpolated through
// samples at the breaks of its parameter-space curve and between them, more
// of them where a span misses; the B-curve takes the SP-curve's sense.
// `allocation` goes to the B-curve maker. False, `*result` untouched, when a
// break does not evaluate, the samples give no interpolation or no B-curve
// passes before the sample cap.
bool STD__sp_approx(node** result, node* curve, double t0, double t1, double tolerance, int allocation);
// The curve's base period when its parameter space is periodic and [t0, t1]
// reaches past an end of it; else a null interval.
interval STD__sp_period_interval(node* curve, double t0, double t1);
// x pulled into [low, high) by whole periods (low itself within the angular
// precision); x when low or the period is null.
double STD__pull_into_period(double x, double low, double high);
// Calls `visit` on t0, on every knot in (t0, t1) where the Bezier pieces of
// the 2-D B-curve meet, then on t1, until it answers false; its last answer.
bool STD__sp_for_each_break(const NURBS_CURVE_s* data, double t0, double t1, interval period,
                            bool (*visit)(double t, void* context), void* context);
int STD__sp_count_breaks(node* curve, double t0, double t1, interval period);
// Appends the breaks to `breaks` (room for `STD__sp_count_breaks`).
void STD__sp_collect_breaks(node* curve, double t0, double t1, interval period, double* breaks);
// Checks each of the t spans of the B-curve against the SP-curve at test
// points between its samples: a span passes while its points lie within
// half the tolerance; `ratios` the worst deviation per span in tolerances
// (50 for a failed relaxation). True when all pass.
bool STD__check_spans(char* passed, double* ratios, node* b_curve, node* curve, double tolerance, int t,
                      const int* interior, const double* breaks);
// Raises the interior sample counts of the failed spans (by max(count, 3)
// beyond 25 tolerances, else by 1); the new number of samples.
int STD__refine_span_counts(int* interior, const char* passed, const double* ratios, int t);

// ---------------------------------------------------------------------------
// Conversion of curves.
// ---------------------------------------------------------------------------

// Results of the curve and surface conversions to B-spline form.
inline constexpr int STD_conversion_exact = 1;
inline constexpr int STD_conversion_approximated = 2;
inline constexpr int STD_conversion_failed = 3;
inline constexpr int STD_conversion_tolerance_missed = 5;

// `STD_convert_curve` of a bounded piece, first replacing a piece that runs
// along a constant-parameter line of a B-surface (the first or second
// surface of an intersection, the surface of an SP-curve) by the exact
// extracted curve; circles and ellipses with `non_rational` try the cubic
// arc approximations before the general one. Same codes; the error is not
// returned.
int STD_convert_curve_new(node** result, const bounded_curve* piece, double tolerance, bool cubic, bool non_rational,
                          int perm, bool sp_exact);

// Marches the start's curve from `start` to `end` with the step tolerance
// and interpolates the marched points (`interpolate`) into `*result`: 2 made,
// 3 failed ("Failed to complete march"), 5 the march cannot reach the end.
int approximate_by_marching(node** result, const cvec* start, const cvec* end, double tolerance, int perm);

// The non-rational cubic B-curve through the n points with the given
// tangent directions: per interval the point and two handles a third of the
// chord along the tangents, knot multiplicities 4, 3, ..., 3, 4 at the given
// parameters (3n - 2 vertices, n distinct knots), closed when the ends meet
// within `RES_linear` and periodic when their tangents are also parallel.
// Null, after "Failed to construct B curve", when the maker refuses.
B_CURVE_s* interpolate(int n, const vector* points, const vector* tangents, const double* parameters, int perm);

// ---------------------------------------------------------------------------
// Conversion of surfaces, revolved and extruded.
// ---------------------------------------------------------------------------

// The conversion of each surface kind (std_convert_surface.cpp), with the
// arguments and results of `STD_convert_surface`. A plane region becomes a
// B-surface over [0, 1] x [0, 1] whatever the region: bilinear on its
// corners, or bicubic on a regular 4 x 4 grid with `cubic_wanted` (3 and the
// mild report "Cannot make B surface" when the maker refuses).
int convert_plane(node** result, node* plane, double u_low, double u_high, double v_low, double v_high,
                  bool cubic_wanted, int perm);
int convert_offset_surface(node** result, node* surface, double u_low, double u_high, double v_low, double v_high,
                           double tolerance, bool cubic_wanted, bool non_rational_wanted, int perm);
int convert_b_surface(node** result, node* surface, double u_low, double u_high, double v_low, double v_high,
                      double tolerance, bool cubic_wanted, bool non_rational_wanted, int perm);
int convert_blended_edge(node** result, node* surface, double u_low, double u_high, double v_low, double v_high,
                         double tolerance, bool cubic_wanted, bool non_rational_wanted, int perm);
// Whether the region reaches past the natural ends of a B-surface
// direction that is not periodic by more than 1000 times the angular
// precision.
bool b_surface_range_outside(node* surface, double u_low, double u_high, double v_low, double v_high);
// The constant radius law of a rolling-ball blend: a temporary degree-1
// B-curve over [u_low, u_high] with both vertices (|range[0]|, |range[0]|,
// 0), periodic when `periodic`; null when it cannot be made.
node* blend_radius_law(const BLENDED_EDGE_s* blend, double u_low, double u_high, bool periodic);

// A region of a surface to remake with an exact motion and a B-curve
// moving along it: the line flag asks for cubic B-curves and a cubic
// sweep, the curve option for a non-rational moving curve; `permanence` is
// that of the result (intermediate curves are always temporary).
struct STD_region_conversion {
    node* surface;
    double u_low, u_high, v_low, v_high;
    double tolerance;
    bool line_flag;
    bool curve_option;
    int permanence;
};

// The rational B-surface of revolution of the region of a spun surface, an
// offset of one, or a sphere, cone or torus (any surface with an axis of
// symmetry), into `*result` (cleared first): a profile curve converted to
// a B-curve and spun about the axis through the region's angle. Returns
// the curve conversion's code (1 exact, 2 approximated), that code when it
// is 3 or 5, or 3 when any other step fails; every intermediate curve is
// deleted and nothing but a "B_SURFACE" result is left behind.
int STD_convert_revolved(node** result, STD_region_conversion args);
// The B-surface of the region of a cylinder, a swept surface or an offset
// of a swept surface: the constant-v curve at v low converted to a B-curve
// and swept through the region along the sweep direction (two control rows,
// four with the line flag). Codes and clean-up as `STD_convert_revolved`;
// any other surface answers 3.
int STD_convert_extruded(node** result, STD_region_conversion args);
// The profile a revolved conversion spins: the temporary constant-v curve
// at v low over [u_low, u_high] of a spun surface (or an offset of one),
// else the constant-u curve at u low over [v_low, v_high] reversed (its
// sense flipped and its ends exchanged), in `*profile` with the caller's
// cvecs. False when no curve is made.
bool revolved_profile(bounded_curve* profile, cvec* start, cvec* end, node* surface, double u_low, double u_high,
                      double v_low, double v_high);
// The angle a revolved conversion spins through: v_high - v_low for a spun
// surface (or an offset of one), u_high - u_low otherwise.
double revolved_angle(node* surface, double u_low, double u_high, double v_low, double v_high);
// The axis of a surface of revolution: a sphere's centre and axis, else the
// axis `QCS_surface_symmetry` finds; false when there is none.
bool surface_axis(vector* point, vector* direction, node* surface);

// ---------------------------------------------------------------------------
// General approximation of surface regions (std_general.cpp).
// ---------------------------------------------------------------------------

struct QSU_p_space_class;
struct svec;
// The arguments of the approximation (passed by value). Every caller in
// this system passes interpolate and own parameters false, ratio null,
// maximum net size null, no required splits, free on failure set, and no
// evaluator or classifier.
struct STD_approx_args {
    node** result;
    node* surface;
    double u_low, u_high, v_low, v_high;
    double tolerance;
    int allocation;        // 2 permanent, 3 temporary
    bool interpolate;      // false: bicubic Bezier cells; true: mesh interpolation
    bool own_parameters;   // mesh interpolation chooses its own parameters
    double ratio;          // smallest cell span = region span / ratio; null double: 1e6
    int max_net_size;      // cells; the null integer: 10000
    const CNS_approx_splits* required_splits;
    int free_on_failure;
    int (*evaluator)(svec*, vector*, int, int, double, double, node*, bool, bool);  // null: QSU_svec_at_parms
    void (*classifier)(QSU_p_space_class*, node*);                                 // null: QSU_classify_p_space
};

// What the cell tests of the approximation are handed: the squared
// tolerances of the inside and edge tests, the smallest u and v spans of a
// cell, and the kernel thread of the call.
struct STD_approx_test_data {
    double inside_tolerance_squared;
    double edge_tolerance_squared;
    double min_u_span;
    double min_v_span;
    int thread;
};

// Approximates the region within the tolerance by a bicubic B-surface in
// `*args.result`: an adaptive cell net with the surface's point, first
// derivatives and twist at every grid point, each cell then a Bezier patch
// (or, with `interpolate`, the grid points interpolated). 2 done; 6 made
// from a net that did not pass every test; 3 failed, nothing stored (no
// net, or no surface from the net).
int STD_approx_surface(STD_approx_args args);

// The point at fractions (a, b) of the cell of the grid point (u along its
// `right` edge, v along its `up` edge) on the bicubic Hermite patch of the
// data at the cell's four corners; along an edge (b = 0 or a = 0) the cubic
// Hermite curve of that edge's two corners.
vector cell_hermite_point(const CNS_net_cell* point, double a, double b);

// Hands each cell test and the deparameterisation function of the
// approximation to `registration` with its name ("STD_GENERAL/test_inside",
// ...) and a description.
using STD_callback_registration = void (*)(void (*callback)(), const char* name, const char* description);
void register_approx_callbacks(STD_callback_registration registration);

