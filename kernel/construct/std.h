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

// Converts the parameter box of a surface to a B-surface within the
// tolerance, leaving it in `*result`: 1 and 2 are successes.
int STD_convert_surface(node** result, node* surface, interval u, interval v, double tolerance, int perm);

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
