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

// ---------------------------------------------------------------------------
// Elliptic arcs as cubic B-curves (cns_ellipse.cpp), over the arc sampler and
// the cubic B-curve maker of the approximation module (interim bodies in
// cns_pending.cpp until that module is built).
// ---------------------------------------------------------------------------

#include "kernel/maths/bge.h"

// An ellipse: its centre, unit normal, unit major and minor axis directions
// and the radii along them.
struct CNS_ellipse_data {
    vector centre;
    vector normal;
    vector major_axis;
    vector minor_axis;
    double major_radius;
    double minor_radius;
};

// Fills the arrays with the control data of a non-rational cubic
// approximation of the elliptic arc over `angles` with n extra subdivisions:
// at most 4n + 5 vertices of 3 values, and `*n_knots` (in: the room, out:
// the count) distinct knots with multiplicities; `*closed` for a whole turn.
void CNS_sample_conic_arc(int* n_vertices, double* vertices, int* n_knots, double* knots, BGE_mult* mults,
                          bool* closed, const CNS_ellipse_data* ellipse, interval angles, bool sense, int n);

// New temporary "NURBS_CURVE" data of degree 3, `vertex_dim` 3, not
// rational, reparameterised onto [0, 1], periodic and closed as `closed`.
NURBS_CURVE_s* CNS_make_cubic_b_curve(int n_vertices, const double* vertices, int n_knots, const double* knots,
                                      const BGE_mult* mults, bool closed);

// New cubic B-curve data of the elliptic arc over `angles` (radians; taken
// clockwise when `sense` is false) with n extra subdivisions. Raises what
// the sampler and the maker raise; its work memory is released on every
// path.
NURBS_CURVE_s* CNS_ellipse_b_curve(const CNS_ellipse_data* ellipse, interval angles, bool sense, int n);
