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
// Enquiries relating curves to surfaces that are not built yet: each raises
// the kernel's "not available yet" failure until its module provides it.
// ---------------------------------------------------------------------------

// The bounded isoparameter curve of the surface through the svec along
// direction 1 (u) or 2 (v) between the parameters; false when none is made.
bool QCS_parameter_curve(cvec* start, cvec* end, node* surface, int direction, const svec* through, double low,
                         double high);

// The surface's symmetry element, an axis point and direction: the answer
// is 0 with a kind (0 about u, 1 about v, 2 both, 3 planar), else 2.
int QCS_surface_symmetry(vector* point, vector* direction, int* kind, node* surface);
