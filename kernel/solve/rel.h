// REL: relaxation of points onto curves and surfaces.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"

// REL: hunts a terminator near a point; 0 found, 1 keep the old help point.
// The branch hvecs come back in `branches` (a workspace block), `*n_branches`
// of them.
int REL_terminator_hunter(double terminator[11], node* first, node* second, const double hvec[11],
                          double** branches, int* n_branches);

// ---------------------------------------------------------------------------
// Estimates and relaxations onto curves and surfaces that the point tests
// call (interim bodies in rel_point.cpp until the relaxation module
// provides them).
// ---------------------------------------------------------------------------

// The request and estimate for relaxing a point onto a curve.
struct REL_cu_est_s {
    node* curve;
    node* derived_curve;        // may be null
    vector relax_pvec;          // the point to relax from
    vector estimate_pvec;       // 3-space estimate of the result; may be null
    double parm;                // parameter estimate; may be null
    int chart_index;            // into an intersection curve's chart; -32764 when none
    double underlying_parms[4]; // (u, v) on the first surface, (u, v) on the second; may be null
    int estimate_status;        // a `REL_to_curve` value describing the estimate (2 ordinary)
    bool solution;              // `estimate_pvec` and `parm` are the answer
    bool retry_flag;
    void* su_ests;              // attached surface estimates; not used by relaxation itself
    void* cu_ests;              // attached curve estimates; not used by relaxation itself
};

// The request and estimate for relaxing a point onto a surface.
struct REL_su_est_s {
    node* surface;
    vector relax_pvec;
    vector estimate_pvec;       // may be null
    double parms[2];            // u, v; may be null
    vector plane_normal;        // for `REL_in_plane`; may be null
    bool solution;
    void* su_ests;
    void* cu_ests;
};

// Start estimates of a point's parameter on a curve, from one Bezier
// segment of it, on a surface (flag and offset as the surface estimate
// asks; callers pass 0 and the null double) and from one basic patch.
REL_cu_est_s* REL_est_parm_on_curve(REL_cu_est_s* out, node* curve, vector point);
REL_cu_est_s* REL_est_parm_basic_seg(REL_cu_est_s* out, node* curve, BASIC_SEGMENT_s* segment, vector point,
                                     interval range);
REL_su_est_s* REL_est_parms_on_surface(REL_su_est_s* out, node* surface, vector point, int flag, double offset);
REL_su_est_s* REL_est_parms_basic_patch(REL_su_est_s* out, node* surface, BASIC_PATCH_s* patch, vector point,
                                        interval u, interval v);

// Relaxes the estimate's point onto the curve (surface) under `control`
// (0 loose, 1 orthogonal): true with the point and its parameter(s) and a
// result code (0 converged normally).
bool REL_to_curve(cvec* out, int* code, int control, REL_cu_est_s* estimate, int extension);
bool REL_to_surface(svec* out, int* code, int control, REL_su_est_s* estimate);

// Called with each crossing of a line with a B-curve: its kind (1 an
// isolated point), the curve point and the parameter along the line;
// answers 0 to accept it, 2 to refuse it, 1 to ask for the next.
using REL_crossing_fn = int (*)(void* data, int kind, const cvec* crossing, double line_parm);

// Offers each crossing of the line through `point` along `direction` with a
// B-curve within the tolerance to `fn`: 0 one was accepted, 2 one was
// refused, 1 none to offer, 3 not a B-curve or not worked out.
int REL_est_parm_on_b_curve(REL_crossing_fn fn, void* data, vector point, vector direction, node* curve,
                            double tolerance, int flag);
