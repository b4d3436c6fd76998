// REL: relaxation of points onto curves and surfaces.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/maths/vec.h"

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

// ---------------------------------------------------------------------------
// Relaxation onto single curves and surfaces, and ray firing at B-curves,
// as the surface parameterisers use them.
// ---------------------------------------------------------------------------

struct svec;
struct cvec;

// A start estimate for relaxing a point onto a surface: the surface, the
// point to relax from, its 3-space estimate, a plane's normal (null vector
// otherwise) and the parameter guesses (null when unknown), which a caller
// may overwrite before relaxing.
struct REL_su_est {
    node* surface;
    vector point;
    vector estimate;
    vector normal;
    double u;
    double v;
};

// A start estimate for relaxing a point onto a curve.
struct REL_cu_est {
    node* curve;
    vector point;
    double t;
};

// Fills the estimate for relaxing `point` onto the surface; with a distance
// that is not null, onto the surface offset by that distance.
void REL_est_parms_on_surface(REL_su_est* estimate, node* surface, vector point, int flag, double distance);

// Relaxes the estimate's point onto its surface: true when it converged, the
// svec then holding the foot point and its u and v; `status` 0 on success.
bool REL_to_surface(svec* out, int* status, int flag, REL_su_est* estimate);

// Fills the estimate for relaxing `point` onto the curve.
void REL_est_parm_on_curve(REL_cu_est* estimate, node* curve, vector point);

// Relaxes the estimate's point onto its curve: true when it converged, the
// cvec then holding the relaxed point and parameter; `status` 0 on success.
bool REL_to_curve(cvec* out, int* status, int mode, REL_cu_est* estimate, int flag);

// A ray: its start point and unit direction.
struct REL_ray {
    vector point;
    vector direction;
};

// The tolerance of a ray firing: a length and a flag.
struct REL_ray_tolerance {
    double linear;
    int flag;
};

// Called for each crossing of a fired ray with (data, crossing kind, the
// crossing cvec, the address of the distance along the ray); 0 accepts the
// crossing and ends the search.
struct REL_crossing_callback {
    int (*fn)(void* data, int kind, const cvec* crossing, double* distance);
    void* data;
};

// Fires the ray at a B-curve: 0 a crossing accepted, 1 the ray runs along
// the curve, 2 missed, 3 the curve is not a B-curve.
int REL_est_parm_on_b_curve(const REL_crossing_callback* callback, const REL_ray* ray, node* curve,
                            const REL_ray_tolerance* tolerance);
