// CNS (construction): bounded curves, spun-surface queries and the
// construction services the geometry transformers call.
//
// The construction subsystem is not built yet: each function below that
// needs it raises the kernel's "not available yet" failure until its module
// provides it.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/geometry/qcu.h"
#include "kernel/base/err.h"

// A piece of a curve between two cvecs.
struct bounded_curve {
    cvec start;
    cvec end;
};

// The bounded curve made of the two cvecs.
inline bounded_curve CNS_bcurve_of_cvecs(const cvec* start, const cvec* end)
{
    (void)start, (void)end;
    ERR_not_available_yet("CNS_bcurve_of_cvecs");
}

// Whether the spun surface's `x_axis` is set (not null).
inline bool CNS_spun_has_x_axis(const SPUN_SURF_s* surface) { return !vector_is_null(surface->x_axis); }

// Fills `rows` ((p + 1) x `vertex_dim` doubles) with the Bezier points of
// the span between distinct knots k - 1 and k (1 <= k < `n_knots`), and
// `local_knots` (2p doubles) with its local knots. Returns 0.
int CNS_bezier_of_span(double* rows, double* local_knots, const NURBS_CURVE_s* curve, int k);
