// STD: conversion of curves and surfaces to B-spline form.
#pragma once

#include "kernel/construct/cns.h"
#include "kernel/data/ds.h"
#include "kernel/base/err.h"

// Converts the bounded piece of a curve to a B-curve within the tolerance,
// leaving it in `*result`: 1 and 2 are successes, other values failures.
int STD_convert_curve(node** result, double tolerance, const bounded_curve* piece, int perm);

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

// ---------------------------------------------------------------------------
// Conversion of surfaces, revolved and extruded.
// ---------------------------------------------------------------------------
