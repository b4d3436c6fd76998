// REL: relaxation of points onto curves and surfaces.
#pragma once

#include "kernel/data/ds.h"

// REL: hunts a terminator near a point; 0 found, 1 keep the old help point.
// The branch hvecs come back in `branches` (a workspace block), `*n_branches`
// of them.
int REL_terminator_hunter(double terminator[11], node* first, node* second, const double hvec[11],
                          double** branches, int* n_branches);

// ---------------------------------------------------------------------------
// Relaxation of points onto curves, surfaces and their intersections (not
// built yet: each raises the "not available yet" failure).
// ---------------------------------------------------------------------------
#include "kernel/maths/vec.h"

struct svec;
struct cvec;
struct hvec;

// A start estimate for relaxing a point onto a surface: the surface, the
// point to relax from, its 3-space estimate, u and v estimates (null when
// unknown) and, for a plane, its normal.
struct REL_su_est_s {
    node* surface;
    vector point;
    vector estimate;
    double u;
    double v;
    vector normal;
};

// Start estimates on two surfaces.
struct REL_two_su_est_s {
    REL_su_est_s first;
    REL_su_est_s second;
};

// A start estimate for relaxing a point onto a curve.
struct REL_cu_est_s {
    node* curve;
    vector point;
    double t;
};

REL_su_est_s* REL_est_parms_near_svec(REL_su_est_s* out, const svec* at, vector displacement);
REL_su_est_s* REL_est_parms_on_surface(REL_su_est_s* out, node* surface, vector point, int flag, double distance);
REL_su_est_s* REL_init_su_est(REL_su_est_s* out, node* surface, vector point, vector estimate, vector normal,
                              double u, double v, int flag);
REL_two_su_est_s* REL_su_est_from_hvec(REL_two_su_est_s* out, const hvec* h, node* first, node* second,
                                       double step, vector direction);
REL_cu_est_s* REL_est_parm_on_curve(REL_cu_est_s* out, node* curve, vector point);
// True when the estimate relaxed onto the surface (intersection of two,
// common point of three, the curve); the status 0 when it converged
// cleanly.
bool REL_to_surface(svec* out, int* status, int flag, const REL_su_est_s* estimate);
bool REL_to_two_surfaces(svec* first, svec* second, int* status, int mode, const REL_two_su_est_s* estimate);
bool REL_to_three_surfaces(svec* first, svec* second, svec* third, int* status, const REL_su_est_s* estimates,
                           int flag);
bool REL_to_curve(cvec* out, int* status, int mode, const REL_cu_est_s* estimate, int flag);
