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
// SP-curves as cubic B-curves.
// ---------------------------------------------------------------------------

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
