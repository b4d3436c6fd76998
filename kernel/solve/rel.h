// REL: relaxation of points onto curves and surfaces.
//
// A relaxation is two calls: an estimate builder fills a request record
// (`REL_cu_est_s` or `REL_su_est_s`), then an entry point relaxes from it and
// answers a logical with a code of its own enumeration through an out
// argument. Codes are handed as int and always read with the enumeration of
// the entry point that produced them.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/maths/vec.h"

#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"

#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/vec.h"

// ---------------------------------------------------------------------------
// Request records, boundary records, result codes and estimate caches
// (rel_estimate_cache.cpp)
// ---------------------------------------------------------------------------

// The chart index of a curve estimate that has none.
inline constexpr int REL_no_chart_index = -32764;
// Entries of each per-thread estimate cache.
inline constexpr int REL_est_cache_size = 6;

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

// One link of a chain of curve boundaries of the general solver.
struct REL_cu_bdry {
    node* curve;
    char low_or_high;
    double value;
    REL_cu_bdry* next;
};

// `REL_bdry_type`: the kind of a surface boundary.
enum REL_bdry_type : int { REL_bounded, REL_degenerate, REL_periodic };

// One link of a chain of surface boundaries of the general solver.
struct REL_su_bdry {
    node* surface;
    char level;
    char low_or_high;
    double value;
    REL_bdry_type boundary;
    REL_su_bdry* next;
};

// What a relaxed point must satisfy besides lying on the geometry.
enum REL_control : int { REL_loose, REL_orthogonal, REL_in_plane, REL_quadratic, REL_coincidence };

enum REL_to_curve : int {
    REL_cu_converged_normally, REL_cu_converged_loosely, REL_cu_soln_not_unique, REL_cu_singular,
    REL_cu_unstable, REL_cu_hit_boundary, REL_cu_left_region, REL_cu_loose_failed, REL_cu_fail
};

// As `REL_to_curve` with `REL_b_cu_soln_outside_bdry` inserted at 3.
enum REL_to_b_curve : int {
    REL_b_cu_converged_normally, REL_b_cu_converged_loosely, REL_b_cu_soln_not_unique, REL_b_cu_soln_outside_bdry,
    REL_b_cu_singular, REL_b_cu_unstable, REL_b_cu_hit_boundary, REL_b_cu_left_region, REL_b_cu_loose_failed,
    REL_b_cu_fail
};

enum REL_to_two_curves : int {
    REL_two_cu_converged_normally, REL_two_cu_converged_loosely, REL_two_cu_soln_not_unique, REL_two_cu_singular,
    REL_two_cu_unstable, REL_two_cu_hit_boundary, REL_two_cu_left_region, REL_q_two_cu_tangent,
    REL_two_cu_loose_failed, REL_two_cu_fail
};

enum REL_to_surface : int {
    REL_su_converged_normally, REL_su_converged_loosely, REL_su_soln_not_unique, REL_su_singular,
    REL_su_unstable, REL_su_hit_boundary, REL_su_left_region, REL_su_loose_failed, REL_su_fail
};

enum REL_to_two_surfaces : int {
    REL_two_su_converged_normally, REL_two_su_converged_loosely, REL_two_su_soln_not_unique, REL_two_su_singular,
    REL_two_su_unstable, REL_two_su_hit_boundary, REL_two_su_left_region, REL_q_two_su_tangent,
    REL_two_su_loose_failed, REL_two_su_fail
};

enum REL_to_three_surfaces : int {
    REL_three_su_converged_normally, REL_three_su_converged_loosely, REL_three_su_soln_not_unique,
    REL_three_su_singular, REL_three_su_unstable, REL_three_su_hit_boundary, REL_three_su_left_region,
    REL_three_su_loose_failed, REL_three_su_fail
};

enum REL_to_curve_and_surface : int {
    REL_cu_su_converged_normally, REL_cu_su_converged_loosely, REL_cu_su_soln_not_unique, REL_cu_su_singular,
    REL_cu_su_unstable, REL_cu_su_hit_boundary, REL_cu_su_left_region, REL_cu_su_loose_failed, REL_cu_su_fail
};

// Result of the general solver driver.
enum REL_general : int {
    REL_gen_converged_normally, REL_gen_converged_loosely, REL_gen_soln_not_unique, REL_gen_slow_convergence,
    REL_gen_singular, REL_gen_unstable, REL_gen_stopped_by_ext, REL_gen_left_region, REL_gen_hit_boundary,
    REL_gen_loose_failed, REL_gen_fail
};

// Result of the iteration proper.
enum REL_gen_parm : int {
    REL_gen_parm_converged_normally, REL_gen_parm_soln_not_unique, REL_gen_parm_slow_convergence,
    REL_gen_parm_singular, REL_gen_parm_unstable, REL_gen_parm_stopped_by_ext, REL_gen_parm_hit_boundary,
    REL_gen_parm_left_region, REL_gen_parm_fail
};

enum REL_parametric : int {
    REL_parm_converged_normally, REL_parm_converged_loosely, REL_parm_soln_not_unique, REL_parm_singular,
    REL_parm_unstable, REL_parm_stopped_by_ext, REL_parm_hit_boundary, REL_parm_left_region,
    REL_parm_loose_failed, REL_parm_fail
};

enum REL_implicit : int {
    REL_impl_converged_normally, REL_impl_soln_not_unique, REL_impl_singular, REL_impl_unstable,
    REL_impl_stopped_by_ext, REL_impl_fail
};

// Result of the quadratic implicit solver; 5 prints "REL_q_impl_fail".
enum REL__q_implicit : int {
    REL__q_impl_single_root, REL__q_impl_local_min, REL__q_impl_singular, REL__q_impl_unstable,
    REL__q_impl_stopped_by_ext, REL__q_impl_fail
};

// Answer of an evaluation callback.
enum REL_external : int {
    REL_converged, REL_stalled, REL_soln_not_unique, REL_proceed_normally, REL_function_only, REL_left_region,
    REL_hit_boundary, REL_stop, REL_fail
};

// Verdict on one solver step. Scoped: three of its names are also names of
// `REL_external` values.
enum class REL_residue : int { REL_converged, REL_stalled, REL_last_step, REL_proceed, REL_recover, REL_fail };

// How much an evaluation must deliver.
enum REL_degree : int { REL_function, REL_first, REL_second };

// Kind of a solver step.
enum REL_step : int { small_step, infinite_step, valid_step, huge_step };

enum REL_action_at_bdry : int { REL_ignore_bdrys, REL_list_bdrys, REL_get_bdry_soln };

// A subdivision tree of a curve or surface (kept on the geometry node).
struct CNS_tree;

// A reference to one leaf of a subdivision tree.
struct REL_estimate_ref {
    int leaf;
    CNS_tree* tree;
};

// Fills every field of the record in order: `retry_flag` false, `su_ests`
// and `cu_ests` null; the four underlying parameters are copied (null: all
// four null). Returns the record.
REL_cu_est_s* REL_init_cu_est(REL_cu_est_s* record, node* curve, node* derived_curve, vector relax_pvec,
                              vector estimate_pvec, double parm, int chart_index, const double* underlying_parms,
                              int estimate_status, bool solution);

// Fills every field of the record; `su_ests` and `cu_ests` null. Returns it.
REL_su_est_s* REL_init_su_est(REL_su_est_s* record, node* surface, vector relax_pvec, vector estimate_pvec,
                              double u, double v, vector plane_normal, bool solution);

// Makes all six entries of the thread's curve (surface) estimate cache
// empty; a thread index outside 0 to 8 does nothing.
void REL_reset_cu_est_cache(int thread);
void REL_reset_su_est_cache(int thread);

// Both caches of thread 0 emptied: the memory-event hook (the model's
// memory was set up, released, rolled or marked).
void REL_reset_main_caches(int event);
// Both caches of `thread` emptied: the temporary-clear hook.
void REL_reset_thread_caches(int thread);
// Both caches of every worker emptied: run before workers start.
void REL_init_threads();

// Stores a relaxed point of a curve in the calling thread's cache: in place
// over the entry of the same curve, else in the first empty entry, else at
// the end after dropping the oldest. Answers the slot (thread x 6 + entry),
// or -1 without storing when the cvec's parameter is null.
int REL_remember_cvec(const cvec* point);

// True when the calling thread's cache holds an entry for the cvec's curve
// whose point the curve still passes through (within `RES_linear`) at the
// entry's parameter; the cvec then gets that parameter and the evaluated
// point. An entry that no longer holds is removed and the answer is false.
bool REL_recall_cvec(cvec* point);

// The entry of the calling thread's curve (surface) cache; for tests and
// diagnostics.
cvec REL_cu_est_cache_entry(int entry);
svec REL_su_est_cache_entry(int entry);

// Registers the printers of the relaxation enumerations and records.
void REL_register_printers();

// The enumerator's name, or null for a value outside the enumeration.
const char* REL_to_curve_name(int code);
const char* REL_to_b_curve_name(int code);

// ---------------------------------------------------------------------------
// Closed-form closest points (rel_simple_cases.cpp)
// ---------------------------------------------------------------------------
// Each writes the point and a code; `tolerance` is a length (the callers in
// this module pass `RES_linear`). Degenerate targets (on an axis, at a
// centre) give one representative of the equally near points with the
// not-unique code.

// The nearest circle point: code `REL_cu_converged_normally`, or with the
// target on the axis centre + radius x_axis and `REL_cu_soln_not_unique`.
void REL__cl_pvec_on_circle(vector* point, int* code, vector target, const CIRCLE_s* circle, double tolerance);

// The nearest ellipse point: code 0 or 2 (not unique), `REL_cu_fail` when
// no orthogonal point was found (the point is then untouched).
void REL__cl_pvec_on_ellipse(vector* point, int* code, vector target, const ELLIPSE_s* ellipse,
                             double tolerance);

// The nearest point on the arc of the start cvec's ellipse from `start` to
// `end` (parameter null), with a `REL_to_b_curve` code: 0, 2 for equally
// near distinct candidates (the earlier kept), or
// `REL_b_cu_soln_outside_bdry` when no orthogonal point lies on the arc (the
// result is then all null).
void REL__cl_pvec_on_b_ellipse(cvec* out, int* code, vector target, const cvec* start, const cvec* end,
                               double tolerance);

// The nearest surface point with a `REL_to_surface` code: 0; 2 on a
// cylinder's axis (along x_axis), at a sphere's centre (along the model x
// direction) or on a cone's axis; `REL_su_singular` for the apex when it is
// the nearest point of a cone.
void REL__cl_pvec_on_cylinder(vector* point, int* code, vector target, const CYLINDER_s* cylinder,
                              double tolerance);
void REL__cl_pvec_on_sphere(vector* point, int* code, vector target, const SPHERE_s* sphere, double tolerance);
void REL__cl_pvec_on_cone(vector* point, int* code, vector target, const CONE_s* cone, double tolerance);

// The feet of the normals from the target to the ellipse, nearest first,
// in `points` (room for four) and their number in `count` (0: none found).
// With `all` off only the first point is guaranteed. Answers whether the
// nearest foot is unique.
bool ortho_pvecs_on_ellipse(int* count, vector points[4], vector target, const ELLIPSE_s* ellipse, bool all,
                            double tolerance);

// Whether the point's frame coordinates satisfy the ellipse's equation to
// ten times `RES_relative` (the offset along the normal is ignored).
bool pvec_on_ellipse(const ELLIPSE_s* ellipse, vector point);

// ---------------------------------------------------------------------------
// Points onto curves (rel_special_cu.cpp) and onto bounded curves
// (rel_bounded_cu.cpp)
// ---------------------------------------------------------------------------

// Relaxes the record's point onto its curve: true when a point was found,
// `code` (a `REL_to_curve` value) saying how well. Lines, circles and
// ellipses are answered in closed form (parameter null); B-curve results
// are remembered in the calling thread's estimate cache. A missing record
// is a mild internal report; it and an unsupported curve kind answer false
// with `REL_cu_fail`.
bool REL_to_curve(cvec* out, int* code, int control, REL_cu_est_s* record, int extension);

// The estimate record for relaxing the point onto the curve, its parameter
// estimated by the curve's kind (null where no estimate is made).
REL_cu_est_s* REL_est_parm_on_curve(REL_cu_est_s* record, node* curve, vector point);

// The same with the parameter estimated from a separate 3-space estimate.
REL_cu_est_s* REL_est_parm_on_curve_at(REL_cu_est_s* record, node* curve, vector point, vector estimate);

// The estimate record for relaxing known.pvec + displacement onto the
// known cvec's curve: the known parameter for a displacement not longer
// than `RES_linear`, else null, corrected along the tangent for parametric
// kinds.
REL_cu_est_s* REL_est_parm_near_cvec(REL_cu_est_s* record, const cvec* known, vector displacement);

// A first-order correction of the known parameter by the displacement along
// the tangent at the cvec, brought into the curve's parameter range; false
// (q untouched) when the tangent is shorter than the angular precision.
bool REL_est_parm_by_tangent(double* q, const cvec* known, vector displacement);

// Relaxes the point onto the piece of the start cvec's curve from `start`
// to `end`: true with a `REL_to_b_curve` code of 0, 2 or
// `REL_b_cu_hit_boundary` (the nearer end, the start on a tie, when the
// solution lies off the piece); false with 4, 5 or 9. A null record is
// made from the point for the call.
bool REL_to_bounded_curve(cvec* out, int* code, const cvec* start, const cvec* end, vector point, int control,
                          REL_cu_est_s* record);

// ---------------------------------------------------------------------------
// Curve parameter estimates (rel_est_parm_cu_utils.cpp)
// ---------------------------------------------------------------------------

// The relative position, 0 to 1, along the polygon of `n` points of the
// polygon point nearest to the point; 0 for fewer than two points.
double REL_polygon_parm(vector point, const vector* polygon, int n);

// True when r is null, else when the point lies within sqrt(r) (and
// `RES_linear`) of the box.
bool REL_point_near_box(const box& b, double r, vector point);

// Estimate on segment tree k of a composite curve (parameters k plus the
// local one); over every tree of a CPC; over a PE curve's tree and over the
// piece of one between two cvecs. Null when nothing was estimated.
double REL_est_parm_on_cpc_tree(vector point, node* composite, int k);
double REL_est_parm_on_cpc(vector point, CPC_s* curve);
double REL_est_parm_on_pe_curve(vector point, PE_CURVE_s* curve);
double REL_est_parm_on_bounded_pe_curve(vector point, const cvec* start, const cvec* end);

// The record for a point near one basic segment of a PE curve spanning
// [t0, t1]; for any other curve kind a mild internal report and an all-null
// record.
REL_cu_est_s* REL_est_parm_basic_seg(REL_cu_est_s* record, node* curve, BASIC_SEGMENT_s* segment, vector point,
                                     double t0, double t1);

// The record for relaxing the point onto an SP-curve, its parameter from
// the chords of the curve's chart split `level` x 10 times.
REL_cu_est_s* REL_est_parm_on_sp_curve(REL_cu_est_s* record, vector point, vector estimate, SP_CURVE_s* curve,
                                       int level);

// Projection of the point on the chord from A (parameter ta) to B (tb) of
// the curve, refined once on a sub-chord at depth 0; the parameter and
// point found (parameter null when none).
void REL_est_parm_on_chord(double* t, vector* q, vector A, vector B, double ta, double tb, node* curve,
                           vector point, int depth);

// ---------------------------------------------------------------------------
// Solver services used here (the general solver's modules)
// ---------------------------------------------------------------------------

// The general solver on a parametric curve (relation 2) from the record.
bool REL__gen_cu(cvec* out, int* code, int control, const interval* region, REL_cu_est_s* record, int parm_data_flag);
// The same relation from a bare start parameter.
bool REL__paracurve(cvec* out, int* code, node* curve, vector point, double start);
// A point onto an "INTERSECTION" curve.
bool REL_to_intersection_curve(cvec* out, int* code, REL_cu_est_s* record, svec* first, svec* second, int control,
                               int flag);
// The B-curve estimate: the parameter, with a 3-space estimate and whether
// it already is the answer.
double REL_est_cu_gpm(vector* estimate, bool* solution, vector point, node* curve);
// The silhouette estimate: the parameter; status 2, or 3 when none.
double REL_est_parm_on_silhouette(int* status, node* silhouette, const cvec* estimate, vector point);
// Intersection-curve estimates: over the whole curve, over a piece, near a
// known cvec.
REL_cu_est_s REL_est_parm_on_intersection(vector point, node* curve);
REL_cu_est_s REL_est_parm_on_bounded_intersection(vector point, const cvec* start, const cvec* end);
REL_cu_est_s REL_est_parm_near_intersection_cvec(const cvec* known, vector displacement);

// ---------------------------------------------------------------------------
// Terminators
// ---------------------------------------------------------------------------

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
