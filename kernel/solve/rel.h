// REL: relaxation of points onto curves and surfaces.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/maths/vec.h"

#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"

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

// ---------------------------------------------------------------------------
// Relaxation onto curves and surfaces, start estimates and the general
// solver (not built yet: each raises the "not available yet" failure).
// The records below carry what the surface enquiries fill and read.
// ---------------------------------------------------------------------------
#include "kernel/maths/vec.h"

struct svec;
struct cvec;

// A start estimate for relaxing a point onto a surface: the surface, the
// point to relax, a model-space estimate and its parameters.
struct REL_su_est_s {
    node* surface;
    vector point;
    vector estimate;
    double u;
    double v;
    vector plane_normal;
};

// A start estimate for relaxing a point onto a curve.
struct REL_cu_est_s {
    node* curve;
    vector point;
    vector estimate;
    double t;
};

// Statuses of `REL_to_surface`.
inline constexpr int REL_su_converged_normally = 0;
inline constexpr int REL_su_singular = 3;
inline constexpr int REL_su_hit_boundary = 5;
inline constexpr int REL_su_fail = 8;

// Statuses of `REL_general`.
inline constexpr int REL_gen_converged_normally = 0;
inline constexpr int REL_gen_fail = 10;

// The general solver's records: its callbacks, header, work record, result
// and per-surface parameter data.
struct REL_gen_external_s {
    void* evaluate;
    void* check;
    void* common;
    int n_unknowns;
    int n_equations;
};
struct REL_gen_header_s {
    int relation;
    int n_unknowns;
    int n_equations;
};
struct REL_gen_work_s {
    double values[16];
};
struct REL_gen_result_s {
    double parms[4];  // u and v on convergence
};
struct REL_su_parm_data_s {
    node* surface;
    double u;
    double v;
};

// Relaxes the estimate's point onto its surface within the parameter
// range: true with the svec filled; the status of the enumeration above.
bool REL_to_surface(svec* out, int* status, int mode, REL_su_est_s* estimate);
// Start estimates by surface kind, and near a known svec displaced by d.
REL_su_est_s* REL_est_parms_on_surface(REL_su_est_s* out, node* surface, vector point, int flag, double offset);
REL_su_est_s* REL_est_parms_near_svec(REL_su_est_s* out, const svec* known, vector displacement);
void REL_est_parms_on_cps(double* u, double* v, vector point, node* cps);
void REL_est_parms_on_cps_patch(double* u, double* v, vector point, node* cps, int column, int row);
void REL_est_parms_on_pe_surf(double* u, double* v, vector point, node* pe_surf);
void REL_init_su_est(REL_su_est_s* out, node* surface, vector point, vector estimate, double u, double v,
                     const vector* plane_normal, int flag);
// Relaxes the estimate's point onto its curve: true with the cvec filled.
bool REL_to_curve(cvec* out, int* status, int flag, REL_cu_est_s* estimate, int flag2);
REL_cu_est_s* REL_est_parm_on_curve(REL_cu_est_s* out, node* curve, vector point);
// The general solver under relation 1 (the orthogonal projection of a point
// onto a surface): status `REL_gen_converged_normally` with u and v in the
// result record.
void REL_gen_setup_external(REL_gen_external_s* external, REL_gen_header_s* header, int relation);
void REL_init_gen_workspace(REL_gen_work_s* work);
void REL_init_su_parm_data(REL_su_parm_data_s* data, const double* estimate, int a, int b, int n_unknowns,
                           node* const* surfaces, int c, int d, int flag);
void REL_general(void* a, void* b, int* status, REL_gen_result_s* result, REL_gen_work_s* work,
                 REL_gen_header_s* header, const double* estimate, node* const* surfaces,
                 REL_su_parm_data_s* data, REL_su_est_s* su_estimate, REL_gen_external_s* external, int c,
                 int pass_limit, int d);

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
