// BCU (construction part): pieces of B-curve data over parameter intervals.
//
// Other BCU headers: kernel/maths/bcu.h (evaluation), kernel/facet/bcu.h
// (clamped ends) and kernel/geometry/bcu.h (knot removal). kernel/README.md
// maps every prefix.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/maths/bcu.h"

#include <cstdint>

// Fills `answer` with the piece of `source` over [t_low, t_high], its ends
// clamped when `clamp` is set, building it in `work` when that holds the
// capacities given (else in data of its own): 0 extracted; 1 nothing
// extracted (an empty interval, or a failed cut over the seam of a periodic
// curve); another value a failed knot insertion. An interval outside the
// range is first clamped to it; one that is or stays reversed is the
// severe error " Bad t_int $i ", which unwinds.
int BCU_extract_interval(NURBS_CURVE_s* answer, const NURBS_CURVE_s* source, double t_low, double t_high, bool clamp,
                         NURBS_CURVE_s* work, int work_reals, int work_knots);

// The sizes an extraction with the same arguments needs: reals (vertices x
// vertex_dim) and distinct knots, enough for the piece before its ends are
// normalised. An interval that cannot be extracted (reversed, or outside
// the range after clamping) warns "Interval is out of bounds" and gives 1
// vertex and 1 knot.
void BCU_extract_size(int* n_reals, int* n_knots, const NURBS_CURVE_s* curve, double t_low, double t_high,
                      bool clamp);

// Copies into `vertices` the degree + 1 vertices of the span that ends at or
// holds t (the left-hand span at a knot), and its 2 x degree local knots
// into `local_knots`. Periodic parameters are wrapped into the range.
void BCU_span_vertices(double* vertices, double* local_knots, double t, int n_vertices, const double* source_vertices,
                       int n_knots, const double* knots, const std::int16_t* mult, int degree, int vertex_dim,
                       bool periodic);

// The Bezier control points of the curve over [t_a, t_b] into `vertices`
// ((degree + 1) x vertex_dim doubles; `local_knots` 2 x degree): 0 done; 1
// when t_a and t_b do not lie in one span.
int BCU_bezier_between(double* vertices, double* local_knots, const NURBS_CURVE_s* curve, double t_a, double t_b);

// New data of the curve over its natural interval (between the knots at
// expanded position degree + 1 from each end) with clamped ends, permanent
// when the input is; null when the extraction fails. The input is only read.
NURBS_CURVE_s* BCU_natural_interval(const NURBS_CURVE_s* curve);
