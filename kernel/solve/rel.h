// REL: relaxation of points onto curves and surfaces.
//
// A relaxation is two calls: an estimate builder fills a request record
// (`REL_cu_est_s` or `REL_su_est_s`), then an entry point relaxes from it and
// answers a logical with a code of its own enumeration through an out
// argument. Codes are handed as int and always read with the enumeration of
// the entry point that produced them.
//
// The two-equation solver that other modules share is in
// kernel/construct/rel.h. kernel/README.md maps every prefix.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/maths/vec.h"

#include "kernel/base/pth.h"
#include "kernel/geometry/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/sol.h"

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
    bool whole_curve;           // an intersection estimate searched over the whole curve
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

// A reference to one leaf of a subdivision tree: its index and the tree.
struct REL_estimate_ref {
    int leaf;
    CNS_tree_t tree;
};

// Fills every field of the record in order: `whole_curve` false, `su_ests`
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
// Choice of the two- and three-surface method (rel_choose_method.cpp)
// ---------------------------------------------------------------------------
// The general solver asks these which method suits the kinds of the surfaces
// and in which order to hand the surfaces over.

// The kind of one surface for the choice. A blend boundary's partner is the
// supporting surface of its blend on which that boundary lies.
enum class REL_su_kind : int {
    implicit = 0,     // any other implicit surface
    parametric = 1,   // fails `REL_surface_is_implicit` (a missing surface too)
    silhouette = 2,   // a `SILH_SURF`
    blend_bound = 3,  // a `BLEND_BOUND`
};

// Two-surface method, named by the kinds of the pair after the swap.
enum REL_two_su_method : int {
    impl_impl = 0,  // implicit, implicit
    impl_parm = 1,  // implicit, parametric
    impl_silh = 2,  // a surface, its silhouette
    parm_parm = 3,  // parametric, parametric
    silh_parm = 4,  // silhouette, parametric
    bb_parm = 5,    // blend boundary, parametric
};

// Three-surface method, named by the kinds of slots 0, 1 and 2 after the
// permutation. Value 8 is not used.
enum REL_three_su_method : int {
    impl_impl_impl = 0,  // no surface is parametric
    silh_impl_impl = 1,  // silhouette, its own surface, third
    impl_impl_parm = 2,
    impl_parm_parm = 3,
    silh_parm_parm = 4,  // silhouette, its own (parametric) surface, parametric
    parm_parm_parm = 5,
    impl_silh_parm = 6,  // implicit, silhouette, its own (parametric) surface
    silh_impl_parm = 7,  // silhouette, its own (implicit) surface, parametric
    impl_bb_parm = 9,    // implicit (or a second blend boundary), blend boundary, its partner
    bb_bb_parm = 10,     // two blend boundaries, the partner of both
    bb_parm_parm = 11,   // blend boundary, its partner, parametric
    no_method = 12,      // nothing chosen yet
};

// The method for relaxing onto the intersection of surfaces a and b. `swap`
// is set when the caller must hand the pair over as b, a. A `control` of
// `REL_quadratic` becomes `REL_loose` when either surface is a `SILH_SURF`,
// `REL_orthogonal` when either is parametric by type, and otherwise stays
// (the answer is then `impl_impl`); every other control is left alone.
// Reports nothing and never fails.
REL_two_su_method REL_choose_two_su_method(bool* swap, int* control, node* a, node* b);

// The method for relaxing onto the common point of three surfaces;
// `permutation[i]` is the index, in the caller's order, of the surface for
// slot i (the identity unless the method needs another order). A blend
// boundary's partner is read only from a `BLENDED_EDGE` blend and a
// `boundary` of 0 or 1; any other has none.
REL_three_su_method REL_choose_three_su_method(int permutation[3], node* const surfaces[3]);

// ---------------------------------------------------------------------------
// Leaves of subdivision trees as start estimates (rel_estimate_cache.cpp)
// ---------------------------------------------------------------------------

// Fills the reference with the tree and leaf index and returns it.
REL_estimate_ref* REL_make_estimate_ref(REL_estimate_ref* ref, CNS_tree_t tree, int leaf);

// 2 for a surface tree (controls 1 to 5), 1 for a curve tree (6, 7), 0 for
// no tree or any other control.
int REL_estimate_parm_kind(CNS_tree_t tree);

// The leaf's u and v intervals (a surface tree) or its t interval in the
// first (a curve tree; the second untouched); for a tree of kind 0 both
// given outputs become null intervals. A null output is skipped.
void REL_nth_estimate(interval* first, interval* second, const REL_estimate_ref* ref);

// Calls test(data, reference to leaf i) for every leaf in index order,
// stopping at the first false answer; false when some call answered false.
bool REL_for_each_estimate(void* data, bool (*test)(void* data, const REL_estimate_ref* ref), CNS_tree_t tree);

// The leaf's point at its parameter centre, or its model-space box.
void REL_estimate_pvec(vector* out, const REL_estimate_ref* ref);
void REL_estimate_box(box* out, const REL_estimate_ref* ref);

// True when the tree carries leaf marks and the leaf's is 'M'.
bool REL_estimate_marked(const REL_estimate_ref* ref);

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
// The B-curve estimate: the parameter, with a 3-space estimate and whether
// it already is the answer.
double REL_est_cu_gpm(vector* estimate, bool* solution, vector point, node* curve);
// The silhouette estimate (rel_est_silhouette.cpp): the parameter of the
// point through the surface's spine or profile, brought into the
// silhouette's range; `estimate` (or null) a cvec on the silhouette near
// the answer. Status 2, or 3 with the null double when none can be given.
double REL_est_parm_on_silhouette(int* status, node* silhouette, const cvec* estimate, vector point);
// The same through the spine of a surface that is not spun, and through the
// profile of a spun surface, given the silhouette's parameter space.
double rel__est_from_spine(int* status, node* silhouette, const cvec* estimate, vector point,
                           const QCU_p_space_class* space);
double rel__est_from_profile(int* status, node* silhouette, const cvec* estimate, vector point,
                             const QCU_p_space_class* space);
// One first-order step from the end parameter t towards the point, scaled
// by the surface's radius (cylinder, cone) or major radius (torus); 0 on
// other surfaces, for a radius of 0, a stationary end, or a step leaving
// the parameter space.
double rel__est_at_degenerate_end(node* silhouette, double t, vector point, const QCU_p_space_class* space);

// ---------------------------------------------------------------------------
// Intersection curves: relaxation through the chart and its terminators
// (rel_intersection.cpp), estimates (rel_est_intersection.cpp) and the
// chart search behind them (rel_ix_chart_search.cpp)
// ---------------------------------------------------------------------------

// A point onto an "INTERSECTION" curve: true with the cvec and its svecs on
// the curve's two surfaces (either svec pointer may be null; an svec the
// relaxation did not reach is all null), `code` a `REL_to_curve` value. An
// estimate flagged as the solution is handed back as it is. Estimates on a
// terminator's branch (status 0 or 1) relax onto one surface and a
// temporary plane through the terminator, which never reaches the caller;
// a point behind the terminator answers the terminator itself. A point
// the chart's chords do not hold is relaxed once more through
// `REL_to_curve` (`flag` clear; at most once per outermost call) or
// searched for along every chord (`flag` set); a two-surface answer that
// still finds no chord goes to the nearer terminator with
// `REL_cu_hit_boundary`. A failed or unstable attempt is tried again from
// the chart's svecs at the estimate's parameter. Raises what the
// two-surface relaxation raises.
bool REL_to_intersection_curve(cvec* out, int* code, REL_cu_est_s* record, svec* first, svec* second, int control,
                               int flag);

// P against the segment from A to B along the unit direction d: -1 behind
// A (clamped point A), 1 beyond B (clamped point B), else 0 with the foot.
int REL_segment_clamp(vector* clamped, vector p, vector a, vector b, vector d, double tolerance);
// Whether P belongs to the chord from A to B: its projection falls inside,
// or P or its projection lies at an end.
bool REL_chord_test(vector p, vector a, vector b, double tolerance);
// The parameter of Q on the first chord (then terminator segment) that
// holds it and whose curve point there lies within the tolerance of Q.
bool REL_chord_search(double* t, vector q, INTERSECTION_s* curve, double tolerance);

// Intersection-curve estimates: over the whole curve (the only one that
// sets `whole_curve`), over a piece, near a known cvec. Never fail: the
// record says what was found.
REL_cu_est_s REL_est_parm_on_intersection(vector point, node* curve);
REL_cu_est_s REL_est_parm_on_bounded_intersection(vector point, const cvec* start, const cvec* end);
REL_cu_est_s REL_est_parm_near_intersection_cvec(const cvec* known, vector displacement);

// The hvecs around a known cvec of an intersection curve and where it lies
// (0 before the chart on the start terminator's branch, 1 after it on the
// end's, 2 on the chart); a null pointer where no hvec is there.
void bracket_cvec_in_chart(const hvec** a, const hvec** b, int* status, const cvec* known, double tolerance);
// The foot of Q along A's tangent, when it falls between A and B.
bool project_onto_chord(vector* foot, const hvec* a, const hvec* b, vector q);
// The curve parameter of X from the chord at `index`, else the chords next
// to it (wrapping round a periodic chart); null when none holds X.
double parm_near_chart_index(vector x, INTERSECTION_s* curve, int index);
// The point of both svecs' surfaces whose offset from P is perpendicular to
// the curve, by Newton iteration from the svecs: 0 with the solved svecs
// (null parameters on an implicit surface), 1 failure.
int foot_on_intersection(const svec* first, const svec* second, vector p, double tolerance, svec solved[2]);

// A candidate of the chart search. An empty record has every real and
// vector null, null hvecs, `index` -32764, `status` 2 and no flag set.
struct ix_est_record {
    vector pvec;               // the estimate point
    vector offset;             // the target minus `pvec`
    hvec hvec_a;               // start of the chord holding the estimate (or the branch hvec)
    int index;                 // chart index of that chord; -32764 none
    hvec hvec_b;               // end of the chord
    double dist_sq;            // squared distance of the target from `pvec`
    double deviation;          // how far the chart may stray from the curve here
    int status;                // 0 start branch, 1 end branch, 2 chart
    bool comparable;           // may be compared with another by relaxing both
    bool parms_made;           // the fields below were derived
    double hvec_a_dist_sq;
    double hvec_b_dist_sq;
    double parameter;
    double underlying[4];      // u, v on the first surface, u, v on the second
    bool relaxed;
    bool relax_ok;
    bool relaxed_loose;
    bool hit_boundary;
    bool deferred;             // a deferred candidate is held below
    vector deferred_pvec;
    vector deferred_offset;
    double deferred_dist_sq;
    int deferred_index;
    hvec deferred_hvec_a;
    hvec deferred_hvec_b;
};

ix_est_record ix_empty_record();
// The best start estimate for P over [t_lo, t_hi] of the curve's chart
// and terminator branches.
void search_intersection_chart(ix_est_record* out, vector p, INTERSECTION_s* curve, double t_lo, double t_hi,
                               double tolerance);
// The relaxation record of a search record (its surface parameters and
// parameter derived once per record).
REL_cu_est_s ix_record_to_estimate(ix_est_record* record, vector p, INTERSECTION_s* curve);
// Relaxes the record's estimate (strictly, or loosely with `loose`), at
// most once per mode; true when it converged or hit a boundary, the
// record then holding the relaxed point.
bool relax_ix_record(ix_est_record* record, vector p, INTERSECTION_s* curve, bool loose);
// Where P lies along the unit direction u about B, between the previous
// and next points (either may be null): -3 to 3, with the foot.
int classify_along_chord(vector* foot, const vector* previous, vector b, const vector* next, vector u, vector p,
                         bool halve, double tolerance);
// Whether the tangent lines of the two hvecs meet about as far from each
// hvec as the projected P lies from them.
bool tangents_meet_evenly(const hvec* a, const hvec* b, vector p);

// ---------------------------------------------------------------------------
// Terminators
// ---------------------------------------------------------------------------

// `REL_terminator_hunter` and its records: see the end of this header.


// ===========================================================================
// The general solver: relations, their records and the iteration.
//
// A relation is E equations (residues) in U unknowns (curve and surface
// parameters) over G entities (curves and surfaces). The solver moves the
// unknowns by minus the solution of Jacobian x step = residues until the
// residues settle, and sees the relation only through the four callbacks of
// its `REL_eval_set`.
// ===========================================================================

inline constexpr int REL_max_equations = 6;
inline constexpr int REL_max_unknowns = 6;
inline constexpr int REL_max_entities = 3;
inline constexpr int REL_slot_vectors = 10;

// The default iteration cap of the relaxation drivers.
inline constexpr int REL_iteration_cap = 20;

// Ephemeral class of the per-thread parameter ranges of a surface.
inline constexpr int REL_range_eph_class = 61;

// The relation types of `REL_gen_setup_external` (16, 17 and 18 unused).
enum REL_relation : int {
    REL_rel_su_coi = 0,
    REL_rel_su_ortho = 1,
    REL_rel_cu_ortho = 2,
    REL_rel_cu_cu_view = 3,
    REL_rel_cu_su_ortho = 4,
    REL_rel_impl_parm_ortho = 5,
    REL_rel_silh_parm_loose = 6,
    REL_rel_silh_parm_ortho = 7,
    REL_rel_parm_parm_ortho = 8,
    REL_rel_impl_parm_in_plane = 9,
    REL_rel_silh_parm_in_plane = 10,
    REL_rel_parm_parm_in_plane = 11,
    REL_rel_impl_impl_parm = 12,
    REL_rel_impl_parm_parm = 13,
    REL_rel_parm_parm_parm = 14,
    REL_rel_impl_silh_parm = 15,
    REL_rel_bb_parm_ortho = 19,
    REL_rel_bb_parm_in_plane = 20,
    REL_rel_su_ruled = 21,
    REL_rel_impl_skoff_skoff = 22,
    REL_rel_impl_impl_skoff = 23,
    REL_rel_su_skoff = 24,
    REL_rel_cu_iso_blend = 25,
    REL_rel_cu_su_ruled = 26
};

// The shape of one relation and the unknowns its evaluator holds.
struct REL_gen_header {
    int equations;      // E, at most 6
    int entities;       // G, at most 3
    int unknowns;       // U, at most 6
    int free_unknowns;  // F: the Jacobian's columns; U unless some are held
    bool some_held;
    bool held[REL_max_unknowns];
    vector centres[REL_max_entities];  // bounding-sphere centre per entity, null for none
    double radius_squared;              // null for no bounding sphere
};

// The work record of one solve. Cleared by `REL_init_gen_workspace`.
struct REL_gen_workspace {
    bool singular;       // the step stayed infinite after singular recovery
    bool huge;           // the step stayed huge after the descent fall-back
    bool no_recovery;    // a `REL_recover` verdict ends the solve as a failure
    bool allow_restart;  // the default recovery may restart the convergence record once
    int final_degree;    // `REL_degree` of the evaluation in the final small step
    double step[REL_max_unknowns];  // the unknowns move by minus the step
    double previous_step[REL_max_unknowns];
    int derivative_order[REL_max_entities];
    vector slots[REL_max_entities][REL_slot_vectors];  // each entity's point and derivatives
    vector previous_points[REL_max_entities];          // entity points after the last accepted step
    double previous_sum;  // null when none
    double current_sum;   // null when none
    int stalled_once;
    bool slow;
    int updates;
    bool updated;
    double residues[REL_max_equations];
    double jacobian[REL_max_equations * REL_max_unknowns];  // row i, free column j at i F + j
    int descent_count;
    bool retreated;
    double saved_step[REL_max_unknowns];
    bool reversed;
};

// The parameter data of the unknowns of one solve (one or two per curve or
// surface). Curves and surfaces share the record.
struct REL_parm_entry {
    double start;
    bool pe;                   // the unknown belongs to procedural geometry
    bool step_limited;         // the unknown's step is bounded by `step_limit`
    double step_limit;         // the period, or five range lengths; null when not limited
    double scale;              // model length per unit of the parameter
    bool freeze_on_huge_step;  // dropped from a step that is too large
    bool closed;
    bool periodic;
    bool boundary_given;  // the unknown must stay within `boundary`
    interval boundary;    // either end null when open
    interval range;       // the natural interval (the zeroth period when periodic)
    double period;        // the natural interval's length
};

struct REL_cu_parm_data {
    REL_parm_entry parm[REL_max_unknowns];
    bool region_flag;
    const interval* region;  // one interval per unknown the unknowns must not leave
};
using REL_su_parm_data = REL_cu_parm_data;

// The callbacks of a relation.
using REL_evals_fn = REL_external (*)(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns,
                                      node** geometry, void* relation_data, int degree);
using REL_residue_fn = REL_residue (*)(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns,
                                       REL_cu_parm_data* parms, void* relation_data);
using REL_recover_fn = REL_external (*)(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns,
                                        node** geometry, REL_cu_parm_data* parms, void* relation_data,
                                        REL_evals_fn evals);
using REL_check_fn = bool (*)(void* first_output, void* second_output, int* result, double* unknowns,
                              REL_gen_workspace* ws, node** geometry, void* relation_data, int flag);

struct REL_eval_set {
    REL_evals_fn evals;
    REL_residue_fn simple_residue;
    REL_recover_fn recover;
    REL_check_fn check;  // null: the driver answers no whatever the result
};

// The relation data of a solve held on a parameter boundary.
struct REL_bdry_rel_data {
    REL_eval_set* callbacks;  // of the relation held on the boundary
    void* relation_data;      // that relation's own data
    double selector[REL_max_unknowns];  // 1.0 at the held unknown, 0.0 elsewhere
    int held_index;
    unsigned char mode;  // 1: the held unknown's own equation holds it; 0: the second equation
};

// Which entities of a boundary solve get an output svec.
struct REL_bdry_output_list {
    node** geometry;
    int first_output;        // first entity with an output
    int first_with_unknowns;  // first entity whose output also carries two unknowns
    int last_output;          // last entity with an output
};

// The relation data of relation 25.
struct REL_cu_iso_blend_data {
    vector relax_pvec;
    double first_offset;
    double second_offset;
    double spare;
    vector centre;        // the spine point, written by the evaluator
    vector second_point;  // the point on the second surface
};

// The per-thread parameter ranges of a surface (ephemeral class 61): per
// kernel thread the u and v extents and the u and v working intervals,
// which relaxation keeps to. A null u extent and working interval: none.
struct REL_range_slot {
    interval u_extent;
    interval v_extent;
    interval u_working;
    interval v_working;
};
struct REL_range_s {
    REL_range_slot slot[PTH_thread_count];
};

// Sets aside the surface's "REL_range" ephemeral while it lives. Without
// worker threads the whole ephemeral is detached and attached again; with
// them only the calling thread's slot is nulled (u extent and u working
// interval) and then put back, since other threads may be reading theirs.
class REL_hidden_range {
public:
    explicit REL_hidden_range(node* surface)
        : surface_(surface), range_(static_cast<REL_range_s*>(DS_find_ephemeral(surface, REL_range_eph_class)))
    {
        if (range_ == nullptr) return;
        if (PTH_thread_system_running) {
            thread_ = PTH_self();
            saved_ = range_->slot[thread_];
            const interval none{NULL_DOUBLE, NULL_DOUBLE};
            range_->slot[thread_].u_extent = none;
            range_->slot[thread_].u_working = none;
        } else {
            DS_detach_ephemeral(range_);
        }
    }
    ~REL_hidden_range()
    {
        if (range_ == nullptr) return;
        if (thread_ >= 0)
            range_->slot[thread_] = saved_;
        else
            DS_attach_ephemeral(surface_, range_, REL_range_eph_class);
    }
    REL_hidden_range(const REL_hidden_range&) = delete;
    REL_hidden_range& operator=(const REL_hidden_range&) = delete;

private:
    node* surface_;
    REL_range_s* range_;
    int thread_ = -1;
    REL_range_slot saved_{};
};

// Widens the slot's working intervals to take (u, v) with a margin: the
// larger of 10 `RES_linear` and a tenth of the extent; a null u or v leaves
// that side unchanged (file "REL_TERMINATOR_HUNTER").
void widen_rel_range(REL_range_slot* slot, double u, double v);

// ---------------------------------------------------------------- set-up
// (file "REL_GEN_INIT")

// Fills the four callbacks; an empty judge becomes `REL_default_residue`
// and an empty recovery `REL_default_recover`. A null evaluator is a mild
// report "missing evaluation function" and the answer false (the slots are
// written all the same).
bool REL_init_externals(REL_eval_set* set, REL_evals_fn evals, REL_residue_fn simple_residue,
                        REL_recover_fn recover, REL_check_fn check);

// Sets E, G and U (F = U), clears the held flags and centres, and stores the
// square of the radius (null for a null radius). True.
bool REL_init_gen_header(REL_gen_header* header, int equations, int entities, int unknowns, double radius);

// Clears the work record: flags, counts and arrays 0, except the first
// value of the step, 1.0, and the two sums, null. True.
bool REL_init_gen_workspace(REL_gen_workspace* ws);

// Fills the parameter data of `n_curves` curve unknowns from index `first`:
// start, scale, natural interval, the period for a periodic curve, the
// bounds [lo - 4L, hi + 4L] (or [lo, hi] for a closed curve and, without
// `extend`, for PE- and SP-curves) for a bounded one, the start pulled into
// them. `region` (may be null) becomes the record's region. With `init` the
// whole record is reset first. Raises what the curve enquiries raise. True.
bool REL_init_cu_parm_data(REL_cu_parm_data* parms, const double* starts, const interval* region, int first,
                           int n_curves, node* const* curves, bool extend, bool init);

// The same for `n_unknowns` surface unknowns from index `first` (u then v
// of each surface): the class rules of each end, the linear (freeze) flag
// of a degree-1 B-surface direction and the calling thread's "REL_range"
// working intervals. True.
bool REL_init_su_parm_data(REL_su_parm_data* parms, const double* starts, const interval* region, int first,
                           int n_unknowns, node* const* surfaces, bool first_flag, bool second_flag, bool init);

// ---------------------------------------------------------------- driver
// (file "REL_GENERAL")

// Runs `REL_gen_parm` (once more from the unknowns reached after slow
// convergence), maps its result into `*result` (a `REL_general_code`) and,
// when the set has a checker, calls it after convergence (with `control`),
// slow convergence or a boundary hit (with 0; the unknowns first clamped to
// their boundaries when `clamp`); answers the checker's answer, else false.
bool REL_general(void* first_output, void* second_output, int* result, double* unknowns, REL_gen_workspace* ws,
                 REL_gen_header* header, const double* starts, node** geometry, REL_cu_parm_data* parms,
                 void* relation_data, REL_eval_set* set, int control, int cap, bool clamp);

// ---------------------------------------------------------------- relations
// (file "REL_GEN_SETUP_EXTERNAL")

// Fills the callback set and header of a relation type; false (nothing
// changed, a mild report "unknown ewxternal $d") for an unknown type.
bool REL_gen_setup_external(REL_eval_set* set, REL_gen_header* header, int type);

// The residue judges. Each answers `REL_converged` on exact zero residues,
// else `REL__residue` with its own settling test.
REL_residue REL_default_residue(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns,
                                REL_cu_parm_data* parms, void* relation_data);
REL_residue REL_su_simple_residue(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns,
                                  REL_cu_parm_data* parms, void* relation_data);
REL_residue REL_cu_ortho_residue(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns,
                                 REL_cu_parm_data* parms, void* relation_data);
REL_residue REL_cu_iso_blend_residue(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns,
                                     REL_cu_parm_data* parms, void* relation_data);
REL_residue REL_two_su_simple_residue(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns,
                                      REL_cu_parm_data* parms, void* relation_data);
REL_residue REL_three_su_simple_residue(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns,
                                        REL_cu_parm_data* parms, void* relation_data);

// The checker of relation 25: the cvec of the solution in `first_output`;
// true when the spine point and the second point lie at the two offsets
// from it within RES_linear.
bool REL_cu_iso_blend_check(void* first_output, void* second_output, int* result, double* unknowns,
                            REL_gen_workspace* ws, node** geometry, void* relation_data, int flag);

// ---------------------------------------------------------------- iteration
// (files "REL_GEN_PARM", "REL_GEN_EXTERNAL", "REL_ONE_STEP")

// One solve of at most `cap` iterations from `starts`; a `REL_gen_parm_code`.
// The unknowns hold the answer, or nulls after a failed evaluation.
int REL_gen_parm(double* unknowns, REL_gen_workspace* ws, REL_gen_header* header, const double* starts,
                 node** geometry, REL_cu_parm_data* parms, void* relation_data, REL_eval_set* set, int cap);

// One evaluation and/or judged step by mode (0 residues, 1 with derivatives,
// 2 step only, 3 both); an unknown mode is a mild report "default".
REL_external REL_gen_external(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns, node** geometry,
                              REL_cu_parm_data* parms, void* relation_data, REL_eval_set* set, int mode);

// Judges the residues just evaluated and takes the step that follows.
REL_external process_step(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns, node** geometry,
                          REL_cu_parm_data* parms, void* relation_data, REL_eval_set* set);

// Classifies the sum of the E residues against the convergence record and
// updates it: converged, last step, proceed, recover or stalled.
REL_residue REL__residue(REL_gen_workspace* ws, int n_residues, bool settled);

// True when the current sum exists and the new one decreases it by a
// relative amount below 0.001.
bool REL__stalled(REL_gen_workspace* ws, double sum);

// Records a new sum (status 0 judged, 1 restart, 2 plain); the update count.
int REL__update_convergence_data(REL_gen_workspace* ws, int status, double value);

// The region, boundary and bounding-sphere tests of the unknowns; false
// (with `*result` made left region or hit boundary) when one fires.
bool REL__check_region(REL_external* result, const double* unknowns, REL_gen_workspace* ws,
                       REL_gen_header* header, REL_cu_parm_data* parms);

// One Newton iteration from the start values: a `REL_parametric` value.
int REL__one_NR_iter(double* unknowns, REL_gen_workspace* ws, REL_gen_header* header, const double* starts,
                     node** geometry, REL_cu_parm_data* parms, void* relation_data, REL_eval_set* set);

// Copies the unknowns, moving each one outside its boundary onto the bound
// it passed; the index of the last one moved, or NULL_INT.
int REL_clamp_parms(double* out, const double* in, REL_gen_header* header, REL_cu_parm_data* parms);

// Solves the relation with one unknown at a time held on its bound (the
// boundary relation `set` with `data`); fills `outputs` per `list`.
int REL_gen_parm_on_boundary(svec* outputs, double* unknowns, const double* starts, REL_gen_header* header,
                             REL_cu_parm_data* parms, REL_eval_set* set, REL_bdry_rel_data* data,
                             const REL_bdry_output_list* list);

// ---------------------------------------------------------------- steps
// (file "REL_STEP_UTILS")

// Computes, classifies and takes the step of the current linearisation;
// `last` after a `REL_last_step` verdict.
REL_external REL__compute_step(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns, node** geometry,
                               REL_cu_parm_data* parms, void* relation_data, bool last, REL_evals_fn evals);

// One small step, refused when it would raise the residue sum.
void REL__final_step(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns, node** geometry,
                     REL_cu_parm_data* parms, void* relation_data, REL_evals_fn evals);

// small, valid or huge by the model-space length of each unknown's move.
REL_step REL__classify_step(const double* step, const REL_cu_parm_data* parms, int n);

// Solves matrix x solution = right side (n unknowns); infinite when singular.
REL_step REL__solve_step(double* solution, const double* matrix, const double* right, int n,
                         const REL_cu_parm_data* parms);

// Spreads the F free values of the step over the U unknowns (held ones 0).
REL_step REL__expand_step(REL_gen_workspace* ws, REL_gen_header* header, const REL_cu_parm_data* parms);

// Replaces an infinite step (normal equations, then steepest descent).
REL_step REL__singular_recovery(REL_gen_workspace* ws, REL_gen_header* header, const REL_cu_parm_data* parms);

// Replaces a huge step (frozen unknowns, else steepest descent); at most
// four times a solve.
REL_step REL__descent_fallback(REL_gen_workspace* ws, REL_gen_header* header, const double* matrix,
                               const double* right, int n, const REL_cu_parm_data* parms);

// Drops the unknowns marked freeze-on-huge-step from the step.
bool REL__freeze_unknowns(REL_step* cls, REL_gen_workspace* ws, REL_gen_header* header,
                          const REL_cu_parm_data* parms);

// The steepest-descent step of M (rows x columns) and r; the factor.
double REL__steepest_descent(double* step, const double* matrix, const double* right, int rows, int columns);

// The normal equations of M and r, dependent rows first removed when asked.
void REL__general_inverse(double* normal, double* normal_right, int* rows, double* matrix, int columns,
                          double* right, bool remove);

// Drops each row proportional to an earlier kept row, with its residue.
void REL__remove_dependent_rows(double* matrix, double* right, int* rows, int columns);

// a * b, or 1e36 with the warning "overflow $f $f" when it would overflow.
double REL__guarded_product(double a, double b, const char* routine);

// Sum of squares of n values; 1e36 as soon as one exceeds 1e18.
double REL__sum_of_squares(const double* values, int n);

// How a new residue sum compares with the current one (null: none).
enum class REL_sum_change : int { zero, unchanged, decreased, not_decreased };
REL_sum_change REL__sum_change(double sum, double current);

// Copies each entity's point into its previous point.
void REL__remember_points(REL_gen_workspace* ws, const REL_gen_header* header);

// ---------------------------------------------------------------- recovery
// (file "REL_LINE_SEARCH")

// The default recovery: back to the last accepted point and a line search
// along the failed step.
REL_external REL_default_recover(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns,
                                 node** geometry, REL_cu_parm_data* parms, void* relation_data,
                                 REL_evals_fn evals);

bool REL__line_search(double* unknowns, REL_gen_workspace* ws, REL_gen_header* header, double fraction,
                      int limit, node** geometry, REL_cu_parm_data* parms, void* relation_data,
                      REL_evals_fn evals);

double REL__trial_sum(double* trial, double* step_copy, REL_gen_workspace* ws, REL_gen_header* header,
                      const double* unknowns, double factor, node** geometry, void* relation_data,
                      REL_evals_fn evals);

bool check_step(double* sum, double* trial, REL_gen_workspace* ws, REL_gen_header* header, const double* step,
                double old_length_squared, const double* unknowns, node** geometry, REL_cu_parm_data* parms,
                void* relation_data, REL_evals_fn evals);

// ---------------------------------------------------------------- access
// (files "REL_GEN_UTILS", "REL_GEN_EXT_UTILS", "REL_GEN_PARM")

// True when the value lies below the low or above the high bound (each may
// be null) by more than the angular precision; `*below` says which.
bool REL_parm_outside_range(bool* below, double value, double low, double high);

// Moves the value onto the bound it passed; whether it moved.
bool REL_clamp_parm(double* value, double low, double high);

// Pulls the periodic unknowns into their zeroth period; false (reported)
// after more than 1000 shifts.
bool pull_parms_into_zeroth(double* unknowns, REL_gen_header* header, REL_cu_parm_data* parms);

bool REL__get_cvec(cvec* out, vector* derivatives, node* curve, double t, int order);
bool REL__get_svec(svec* out, vector* derivatives, node* surface, double u, double v, int order, bool flag);

// Evaluate the curve (surface) of an entity at unknown `index` (and
// `index` + 1) into its slot, to the entity's recorded order.
bool REL__calc_cu_derivs(REL_gen_workspace* ws, const double* unknowns, int index, node** geometry, int entity);
bool REL__calc_su_derivs(REL_gen_workspace* ws, const double* unknowns, int index, node** geometry, int entity);

// A blend-bound surface's function at a point of a parametric surface: 0
// or 1 value, 2 with gradient, 3 with second derivatives, 4 nothing.
int REL__calc_bb_derivs(double* value, vector* gradient, double* second, node* blend_bound, node* parametric,
                        const vector* point, const double* uv, int request);

// Holds the unknown when the derivative vector is no longer than RES_linear.
void REL__hold_if_degenerate(REL_gen_header* header, vector derivative, int index);

// ---------------------------------------------------------------- external step
// (file "REL_EXTERNAL_STEP")

// The step of an external relation: 0 converged, 3 proceed, 4 function
// only, 8 fail (as `REL_external` values).
int take_external_step(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns, node** geometry,
                       REL_cu_parm_data* parms, void* relation_data, bool cautious, REL_evals_fn evals);

// Applies the step unless it raises the residue sum.
void apply_step_if_better(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns, node** geometry,
                          void* relation_data, REL_evals_fn evals);

// `REL__compute_step`'s step computation alone: the step of the current
// linearisation and its kind.
REL_step REL_gen_step(REL_gen_workspace* ws, REL_gen_header* header, const REL_cu_parm_data* parms);

// ---------------------------------------------------------------- root finder
// (file "REL_GEN_TWO_POINT")

// Callback of `REL_two_point`: 0 value given; 1 or 2 failure.
using REL_two_point_fn = int (*)(double* value, double t, void* data);

// A root of the callback on [a, b] by regula falsi (Illinois) then
// bisection: 0 found, 1 or 3 callback failure, 2 no convergence, 3 not a
// bracket ("Initial interval doesn't bracket a root").
int REL_two_point(double* root, double a, double b, double scale, double tolerance, REL_two_point_fn fn,
                  const double* fa, const double* fb, bool interpolate, void* data);

double REL__two_point_next(double fa, double fb, double a, double b, bool interpolate);

// ---------------------------------------------------------------- point iterations
// (files "REL_ITERATE", "REL_TRI_UTILS")

// Work record of the point iterations.
struct REL_iteration_data {
    double first;
    double second;
    double spare1[6];
    vector G_1;
    vector G_2;
    double spare2[3];
    int status_1, status_2, status_3;
    unsigned char side_1, side_2, side_3;
    unsigned char spare_byte;
    int spare_ints[2];
    double spare3[3];
    vector grad_1, grad_2, grad_3;
    double H_1[9];
    double H_2[9];
    double spare4[20];
    vector centre;
    double f_1, f_2, f_3;
    double spare5[21];
    int spare_ints2[2];
};

using REL_point_eval_fn = REL_external (*)(REL_iteration_data* data, double x, double y, double z,
                                           void* relation_data);

// Clears the record; 1.
int REL_init_iteration_data(REL_iteration_data* data);

// Newton steps along the callback's G_1 until f_1 vanishes, halving back
// when the residue grows: 0 converged, 2 stopped early, 3 not converged,
// 4 stopped by the callback, 5 failed (point null).
int REL_iterate_with_halving(vector* point, REL_iteration_data* data, vector start, REL_point_eval_fn fn,
                             void* relation_data);

// Solves three equations in the coordinates of a point from `start` by
// Newton steps (Cramer's rule), at most 20 iterations; the callback fills
// f_1 to f_3 and their gradients grad_1 to grad_3 in the record. A rise of
// the sum of squares is halved back towards the previous point at most 10
// times. Degenerate gradients fall back on a step along the first gradient
// whose value is not negligible (warning "orthogonality problem"). A
// `REL_implicit` value: 0 converged, 2 singular (a huge step, or a gradient
// missing), 3 unstable (also when the iterations run out), 4 stopped by the
// callback, 5 failed (the solution null).
int REL_to_three_equations(vector* solution, REL_iteration_data* data, vector start, REL_point_eval_fn fn,
                           void* relation_data);

// Callback data of `REL_line_impl_point`: the surface and the line's
// direction, along which the halving iteration steps.
struct REL_line_impl_data {
    node* surface;
    vector direction;
};

// Callback data of the point evaluators on two implicit surfaces: the
// surfaces, two step vectors (the plane axes in the plane, copied into G_1
// and G_2 by `REL_impl_impl_vec_point`), the point Q to relax from and the
// squared radius of the sphere about Q the point may not leave (null:
// none). Its first two fields read as `REL_impl_silh_data`.
struct REL_impl_impl_data {
    node* surfaces[2];
    vector vectors[2];
    vector point;
    double radius_squared;
};

// The point evaluators: signed distances (`QSU_distance`) to surfaces into
// f_1, f_2, f_3 with their gradients and states (-1 not evaluated, 0
// value, 1 with gradient, 2 with second derivatives). Each answers
// `REL_proceed_normally` with every gradient, `REL_function_only` when one
// is missing (later surfaces are then asked for values only),
// `REL_left_region` outside the data's sphere (nothing evaluated) and
// `REL_fail` when a distance fails.
// One surface (`REL_line_impl_data`); G_1 the line's direction.
REL_external REL_line_impl_point(REL_iteration_data* data, double x, double y, double z, void* relation_data);
// One surface, the data itself (or the first field of the data); G_1 the
// gradient.
REL_external REL_impl_point(REL_iteration_data* data, double x, double y, double z, void* relation_data);
REL_external REL_impl_point_ref(REL_iteration_data* data, double x, double y, double z, void* relation_data);
// Two surfaces (`REL_impl_impl_data`); G_1 and G_2 the gradients.
REL_external REL_impl_impl_sphere_point(REL_iteration_data* data, double x, double y, double z,
                                        void* relation_data);
// Two surfaces (`REL_impl_impl_data`); G_1 and G_2 the data's vectors.
REL_external REL_impl_impl_vec_point(REL_iteration_data* data, double x, double y, double z, void* relation_data);
// Two surfaces with second derivatives (H_1, H_2) and the third equation
// (g1 x g2) . (Q - P), with its exact gradient when both surfaces gave
// second derivatives (else `REL_function_only`); `REL_stop` when a surface
// gives its distance only.
REL_external REL_impl_impl_triple_point(REL_iteration_data* data, double x, double y, double z,
                                        void* relation_data);
// Three surfaces (an array of three nodes).
REL_external REL_three_impl_evals(REL_iteration_data* data, double x, double y, double z, void* relation_data);
// The implicit functions (`QSU_function`) of two surfaces with second
// derivatives; each state the order reached. `REL_function_only` when
// both are degenerate (no second derivatives, or a gradient no longer than
// the angular precision).
REL_external REL_impl_impl_second_point(REL_iteration_data* data, double x, double y, double z,
                                        void* relation_data);

// The common point of three implicit surfaces (two implicit surfaces and
// the silhouette in slot 0 of the second's) in space from `start`: true
// with the svecs (points only) when all three values lie within
// `RES_linear`; `result` a `REL_to_three_surfaces` value (8 when an
// evaluation failed).
bool REL_three_impl_point(svec outputs[3], int* result, node* const surfaces[3], vector start);
bool REL_impl_impl_silh_point(svec outputs[3], int* result, node* const surfaces[3], vector start);

// Relation data of `REL_eval_impl_silh_along`: the implicit and the
// silhouette surface, then the two step directions.
struct REL_impl_silh_data {
    node* surfaces[2];
    vector directions[2];
};

REL_external REL_eval_impl_silh_along(REL_iteration_data* data, double x, double y, double z,
                                      void* relation_data);
REL_external REL_eval_impl_silh(REL_iteration_data* data, double x, double y, double z, void* relation_data);
REL_external REL_eval_silh_impl_impl(REL_iteration_data* data, double x, double y, double z,
                                     void* relation_data);

// Triangle and segment projections keeping the nearest candidate.
void proj_onto_triangle(double* u, double* v, double* best, vector p, vector e1, vector e2, double u0, double u1,
                        double u2, double v0, double v1, double v2);
void proj_onto_segment(double* u, double* v, double* best, vector point, vector segment, double u_start,
                       double v_start, double u_end, double v_end);
int classify_triangle(vector e1, vector e2, vector e3, double l1, double l2, double l3);

// A corner of a quad fan: its point and values.
struct REL_fan_corner {
    vector pvec;
    double u;
    double v;
};
void proj_onto_quad_fan(double* u, double* v, double* best, vector centre, double u_centre, double v_centre,
                        const REL_fan_corner corners[4], vector target);

// The end classes and natural interval of one parameter.
struct REL_parm_ends {
    int start_class;
    int end_class;
    interval range;
};

bool REL_clamp_to_interval(double* value, const double* low, const double* high);
bool REL_bound_crossed(double* bound, double trial, const REL_parm_ends* ends, bool hard);
int REL_step_within_bounds(char* flags, double* values, const REL_parm_ends* ends, const double* scales,
                           const double* step, int count, bool hard);

// ---------------------------------------------------------------- surface relations
// (file "REL_GEN_SU_EXT")

REL_external REL_su_coi_evals(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns, node** geometry,
                              void* relation_data, int degree);
REL_external REL_su_ortho_evals(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns,
                                node** geometry, void* relation_data, int degree);
REL_external REL_su_ruled_evals(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns,
                                node** geometry, void* relation_data, int degree);
REL_external REL_su_skoff_evals(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns,
                                node** geometry, void* relation_data, int degree);
// Holds one unknown on its bound for `REL_gen_parm_on_boundary`; the
// relation data is a `REL_bdry_rel_data`.
REL_external REL_bdry_evals(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns, node** geometry,
                            void* relation_data, int degree);

bool REL_su_coi_check(void* first_output, void* second_output, int* result, double* unknowns,
                      REL_gen_workspace* ws, node** geometry, void* relation_data, int flag);
bool REL_su_ortho_check(void* first_output, void* second_output, int* result, double* unknowns,
                        REL_gen_workspace* ws, node** geometry, void* relation_data, int flag);
bool REL_su_skoff_check(void* first_output, void* second_output, int* result, double* unknowns,
                        REL_gen_workspace* ws, node** geometry, void* relation_data, int flag);
bool REL_su_ruled_check(void* first_output, void* second_output, int* result, double* unknowns,
                        REL_gen_workspace* ws, node** geometry, void* relation_data, int flag);

// The ruled surface C(t) + s grad d(C(t)) of curve geometry[entity] and
// surface geometry[entity + 1] into the entity's slot.
bool calc_ruled_derivs(REL_gen_workspace* ws, const double* unknowns, int index, node** geometry, int entity);

// The skew offset S + d Q/|Q| (Q the normal less its part along the
// direction carrier's normal) of surface geometry[entity] into its slot.
bool REL__calc_skoff_derivs(REL_gen_workspace* ws, const double* unknowns, int index, node** geometry, int entity,
                            node* direction, double distance);

// After a failed final evaluation of relation 21: true (the result set to
// converged) only when the estimate's point lies within RES_linear of the
// target.
bool test_initial_ruled(cvec* c, svec* s, void* buffer, int* result, void* relation_data, node** geometry);

// ---------------------------------------------------------------- shared by the relations
// (file "REL_GEN_REL_UTILS")

// The vector with each component below 1e-18 in magnitude made 0.
vector REL__zeroed(vector v);
// Short: zeroed, its squared length is at most `RES_linear` squared. Two
// points are close when their difference is short.
bool REL__short_vector(vector v);
bool REL__close_points(vector a, vector b);
// The hold rule: F = U, the some-held flag cleared, then
// `REL__hold_if_degenerate` on the derivative vector of each of the U
// unknowns in order; when every unknown ends up held, nothing is.
void REL__apply_hold_rule(REL_gen_header* header, const vector* derivatives);
// Writes Jacobian row `row` (stride F) from one entry per unknown, the
// held unknowns' entries left out.
void REL__write_jacobian_row(REL_gen_workspace* ws, const REL_gen_header* header, int row, const double* entries);

// ---------------------------------------------------------------- other relations
// The callbacks of the curve, curve/surface, two-curve, two-surface and
// three-surface relations.
//
// Two-surface relations (file "REL_GEN_TWO_SU_EXT", types 5 to 11, 19 and
// 20): the relation data is the two estimates in entity order, of which
// the first record's point to relax from and plane normal are read; the
// checkers' second output is an array of two svecs, one per entity.
//
// Three-surface relations (file "REL_GEN_THREE_SU_EXT"): the checkers'
// second output is an array of three svecs, one per entity. Types 22 and
// 23 read their offsets as doubles from the relation data (type 23 one,
// type 22 two) and take the skew direction from entity 0, which must be a
// PLANE ("Failure in QSU_svec_at_parms" and `REL_fail` otherwise); their
// checkers fill the skew-offset entities' svecs with the surface points at
// the solution's parameters whatever the result, and answer no when that
// fails.
//
// Relation 3 (file "REL_GEN_TWO_CU_EXT") reads a `REL_cu_cu_view_data`.

// Relation data of relation 3: `V` is a view direction when `parallel` is
// set, an eye point otherwise.
struct REL_cu_cu_view_data {
    bool parallel;
    vector V;
};

#define REL__EVALS_DECL(name)                                                                            \
    REL_external name(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns, node** geometry, \
                      void* relation_data, int degree);
#define REL__CHECK_DECL(name)                                                                             \
    bool name(void* first_output, void* second_output, int* result, double* unknowns, REL_gen_workspace* ws, \
              node** geometry, void* relation_data, int flag);

REL__EVALS_DECL(REL_cu_ortho_evals)
REL__CHECK_DECL(REL_cu_ortho_check)
REL_external REL_cu_ortho_recover(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns,
                                  node** geometry, REL_cu_parm_data* parms, void* relation_data,
                                  REL_evals_fn evals);
REL__EVALS_DECL(REL_cu_iso_blend_evals)
REL__EVALS_DECL(REL_cu_cu_view_evals)
REL__EVALS_DECL(REL_cu_su_ortho_evals)
REL__CHECK_DECL(REL_cu_su_ortho_check)
REL__EVALS_DECL(REL_cu_su_ruled_evals)
REL__CHECK_DECL(REL_cu_su_ruled_check)
REL__EVALS_DECL(REL_impl_parm_ortho_evals)
REL__CHECK_DECL(REL_impl_parm_ortho_check)
REL__EVALS_DECL(REL_silh_parm_loose_evals)
REL__CHECK_DECL(REL_silh_parm_loose_check)
REL__EVALS_DECL(REL_silh_parm_ortho_evals)
REL__CHECK_DECL(REL_silh_parm_ortho_check)
REL__EVALS_DECL(REL_parm_parm_ortho_evals)
REL__CHECK_DECL(REL_parm_parm_ortho_check)
REL__EVALS_DECL(REL_impl_parm_in_plane_evals)
REL__CHECK_DECL(REL_impl_parm_in_plane_check)
REL__EVALS_DECL(REL_silh_parm_in_plane_evals)
REL__CHECK_DECL(REL_silh_parm_in_plane_check)
REL__EVALS_DECL(REL_parm_parm_in_plane_evals)
REL__CHECK_DECL(REL_parm_parm_in_plane_check)
REL__EVALS_DECL(REL_impl_impl_parm_evals)
REL__CHECK_DECL(REL_impl_impl_parm_check)
REL__EVALS_DECL(REL_impl_parm_parm_evals)
REL__CHECK_DECL(REL_impl_parm_parm_check)
REL__EVALS_DECL(REL_parm_parm_parm_evals)
REL__CHECK_DECL(REL_parm_parm_parm_check)
REL__EVALS_DECL(REL_impl_silh_parm_evals)
REL__CHECK_DECL(REL_impl_silh_parm_check)
REL__EVALS_DECL(REL_bb_parm_ortho_evals)
REL__CHECK_DECL(REL_bb_parm_ortho_check)
REL__EVALS_DECL(REL_bb_parm_in_plane_evals)
REL__CHECK_DECL(REL_bb_parm_in_plane_check)
REL__EVALS_DECL(REL_impl_skoff_skoff_evals)
REL__CHECK_DECL(REL_impl_skoff_skoff_check)
REL__EVALS_DECL(REL_impl_impl_skoff_evals)
REL__CHECK_DECL(REL_impl_impl_skoff_check)
// The members installed by the three-surface solver with one or two
// blend boundaries (checkers `REL_impl_impl_parm_check` and
// `REL_impl_parm_parm_check`).
REL__EVALS_DECL(REL_impl_bb_parm_evals)
REL__EVALS_DECL(REL_bb_bb_parm_evals)
REL__EVALS_DECL(REL_bb_parm_parm_evals)
// The point where a curve meets an implicit surface: one unknown t, the
// signed distance of C(t) as residue (no checker).
REL__EVALS_DECL(REL_cu_su_parm_impl_evals)

#undef REL__EVALS_DECL
#undef REL__CHECK_DECL



// ---------------------------------------------------------------------------
// Relaxation onto surfaces, their intersections and B-curves by ray, and
// parameter estimates on surfaces.
// ---------------------------------------------------------------------------

// Start estimates on two surfaces.
struct REL_two_su_est_s {
    REL_su_est_s first;
    REL_su_est_s second;
};

// Fills the estimate for relaxing `point` onto the surface (flag as the
// caller's relaxation asks); with a distance that is not null, onto the
// surface offset by that distance. The parameter slots may be overwritten
// by the caller's guesses before relaxing.
REL_su_est_s* REL_est_parms_on_surface(REL_su_est_s* out, node* surface, vector point, int flag, double distance);
// The estimate near a known svec displaced by `displacement`.
REL_su_est_s* REL_est_parms_near_svec(REL_su_est_s* out, const svec* known, vector displacement);
// Estimates on the two surfaces of an hvec, stepped along `direction`.
REL_two_su_est_s* REL_su_est_from_hvec(REL_two_su_est_s* out, const hvec* h, node* first, node* second,
                                       double step, vector direction);

// True when the estimate relaxed onto the surface (the intersection of two,
// the common point of three); the status a `REL_to_surface` value (0 when
// it converged normally).
bool REL_to_surface(svec* out, int* status, int control, REL_su_est_s* estimate);
bool REL_to_two_surfaces(svec* first, svec* second, int* status, int mode, const REL_two_su_est_s* estimate);
bool REL_to_three_surfaces(svec* first, svec* second, svec* third, int* status, const REL_su_est_s* estimates,
                           int flag);

// ===========================================================================
// Firing a line at a B-curve (file "REL_EST_B_CURVE")
//
// The curve is projected into the plane across the line, where the line is
// the origin, and the zeros of the projected B-spline within the tolerance
// are the crossings.
// ===========================================================================

// A line: a point on it and its direction, of any non-zero length; the line
// parameter of a point X is (X - point) . direction / (direction . direction).
struct REL_ray {
    vector point;
    vector direction;
};

// The zero finder's tolerance record: the distance within which the curve
// meets the line, and whether a converging run is reported as one point.
using REL_ray_tolerance = SOL_zero_tolerance;

// Receives each finding: (data, kind (1 an isolated crossing, 2 three
// parameters, 3 a run along the line between two), the number of cvecs, the
// cvecs on the curve and their line parameters). Answers 0 (accept), 1
// (reject) or any other value (stop).
struct REL_crossing_callback {
    int (*fn)(void* data, int kind, int count, const cvec* crossings, const double* line_parameters);
    void* data;
};

// Finds where the B-curve meets the line and hands each finding to the
// callback: 0 after the findings (the callback's 0 and 1 are 0 and 1, any
// other answer 2), 1 when the whole curve lies within the tolerance of the
// line, 2 when it keeps clear of it, 3 for a curve that is not a sound
// cubic-space B-curve (or a null one) or a zero direction.
int REL_est_parm_on_b_curve(const REL_crossing_callback* callback, const REL_ray* ray, node* curve,
                            const REL_ray_tolerance* tolerance);

// ---------------------------------------------------------------------------
// Relaxation onto surfaces (rel_special_su.cpp, rel_gen_su.cpp,
// rel_special_su_utils.cpp, rel_special_two_su.cpp, rel_special_three_su.cpp)
// ---------------------------------------------------------------------------

// True for the surfaces relaxed through their implicit function: node
// types 50 to 59 and 63, and offsets of those; false for a null surface.
bool REL_surface_is_implicit(node* surface);
// True for swept and spun surfaces and offsets of them.
bool REL_surface_is_generated(node* surface);

// The general solver on the record's surface parameters (relation 0 under
// `REL_coincidence`, else 1) from the record's (u, v), within `region`
// (null for none): a `REL_to_surface` code; `REL_loose` answers the surface
// point at the estimate without iterating. A solve that leaves the
// parameter box is repeated held on the bound it passed (code 5). The box
// runs over the linear extension of a bounded direction unless `confined`,
// which holds every direction to its natural interval.
bool REL__gen_su(svec* out, int* code, int control, const interval* region, REL_su_est_s* record,
                 bool confined = false);

// The point iterated onto an implicit surface (loose: onto it; orthogonal:
// to the foot of the normal); null parameters. Any other control, or a
// result that is not accepted, answers false with `REL_su_fail`.
bool REL__to_implicit_surf(svec* out, int* code, node* surface, vector point, int control);

// The point onto a swept or spun surface (or an offset of one) by a solve
// on the generating curve's parameter from (u, v); `REL_loose` evaluates
// at (u, v). A target on a spin axis gives `REL_su_soln_not_unique`.
bool REL__to_gen_surf(svec* out, int* code, node* surface, vector point, double u, double v, int control);

// Maps a `REL_general` code onto `REL_to_surface`, reporting (file,
// routine) "invalid return $d" for a code the surface relaxation never
// expects (then `REL_su_fail`).
int REL_su_code_of_general(int general, const char* file, const char* routine);

// As `REL_to_two_surfaces`, within a sphere of the given radius about the
// estimate (null: none).
bool REL_to_two_su_in_sphere(svec* first, svec* second, int* status, int control, double radius,
                             const REL_two_su_est_s* estimate);

// The general two-surface solver: the chooser's method for the surfaces of
// the two estimates, then `REL__two_su_by_method`. `region` is null or
// holds a (u, v) box per surface, two intervals each, in the caller's
// order; a null `radius` sets no bounding sphere, else both points must
// stay within it of the first estimate's point to relax from. True with
// one svec per surface (output i for estimate i); `code` a
// `REL_to_two_surfaces` value, written on every answer. Raises what the
// special cases raise.
bool REL__gen_two_su(svec* first, svec* second, int* code, int control, const interval* region, double radius,
                     const REL_su_est_s* estimates);
// The solve by a given method (a `REL_two_su_method`) and control, the
// estimates taken in swapped order when `swap`: the blended-edge special
// cases first for `impl_impl` and `impl_parm`, then `REL__impl_impl`,
// `REL__impl_silh` or the general solver on relation 5, 6, 7, 8, 9, 10,
// 11, 19 or 20 (a solve that leaves a box re-solved held on its bound,
// code `REL_two_su_hit_boundary`). A method outside the table is a mild
// report "not a suitable surface combination" and false with
// `REL_two_su_fail`, the outputs untouched.
bool REL__two_su_by_method(svec* first, svec* second, int* code, int control, const interval* region,
                           double radius, const REL_su_est_s* estimates, int method, bool swap);
// The evaluator of a two-parametric solve held on a boundary (relation
// data a `REL_bdry_rel_data` of relation 8 or 11): the held relation's
// evaluation with its last residue 0 and its last Jacobian row the
// selector, so that the held unknown does not move; the held evaluator's
// answer.
REL_external REL_parm_parm_bdry_evals(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns,
                                      node** geometry, void* relation_data, int degree);

// Special cases of the two-surface solver, tried before its general method.
// Points onto two implicit surfaces (`REL__impl_impl`: from E, controlled by
// `control`, within the squared radius `sq_radius` about P when not null, in
// the plane through E with normal N for `REL_in_plane`) and onto an implicit
// surface and its silhouette (`REL__impl_silh`, from the record's estimate
// point). Results carry the point with null parameters; `code` a
// `REL_to_two_surfaces` value.
bool REL__impl_impl(svec* first, svec* second, int* code, node* first_surface, node* second_surface, vector P,
                    double sq_radius, vector E, vector N, int control, double tolerance);
bool REL__impl_silh(svec* first, svec* second, int* code, node* implicit_surface, node* silhouette,
                    const REL_su_est_s* estimate, int control);

// Whether the surface is a blended edge whose spine is an intersection
// curve: the blends the special cases below evaluate by pipe distance.
bool REL_blend_on_intersection_spine(node* surface);

// Blended edges on intersection spines, evaluated through their pipe
// distance: a and b implicit (each maybe such a blend), or a such a blend and
// b parametric from (us, vs). True on convergence; `code` in the
// `REL_to_curve` numbering plus 9 (the special case gave up).
bool REL_blend_impl_impl_ortho(svec* a_out, svec* b_out, int* code, node* a, node* b, vector P, vector Q0);
bool REL_blend_impl_impl_in_plane(svec* a_out, svec* b_out, int* code, node* a, node* b, vector P, vector Q0,
                                  vector N);
bool REL_blend_impl_impl_loose(svec* a_out, svec* b_out, int* code, node* a, node* b, vector P, vector Q0,
                               double sq_radius);
bool REL_blend_impl_parm_ortho(svec* a_out, svec* b_out, int* code, node* a, node* b, vector P, vector Q0,
                               double us, double vs);
bool REL_blend_impl_parm_in_plane(svec* a_out, svec* b_out, int* code, node* a, node* b, vector P, vector Q0,
                                  double us, double vs, vector N);

// ---------------------------------------------------------------------------
// Quadratic two-equation solver, the halving iteration on two equations and
// the pipe distance of blended edges (rel_quadratic.cpp,
// rel_quadratic_utils.cpp, rel_impl_impl.cpp, rel_special_blend.cpp,
// rel_blend_two_su.cpp)
// ---------------------------------------------------------------------------

// Whether equation 1 or 2 (`which`) of the record is singular for the
// quadratic solver: no second derivatives (state below 2) or a gradient no
// longer than the angular precision. Derived from the states, so no flag
// byte of the record is spent on it.
bool REL__q_singular(const REL_iteration_data* data, int which);

// Second-order steps on the point from `start` until f_1 = f_2 = 0, or to
// the touching point of two tangent surfaces (a local minimum of
// f_1² + f_2²); at most 20 iterations, a rise of the residue sum halved
// back at most 10 times. A `REL__q_implicit` value; the point null after a
// failed evaluation.
int REL__q_two_eqns(vector* point, REL_iteration_data* data, vector start, REL_point_eval_fn fn,
                    void* relation_data);

// The quadratic step of the record's equations: 0 converged (the step below
// half of `RES_linear`), 1 local minimum or no step, 2 no usable step, 3 take
// the step. The flags say the step came from touching surfaces (`tangent`)
// and that the next step may raise the residue sum (`no_descent`).
int REL__q_calc_step(vector* step, bool* tangent, bool* no_descent, const REL_iteration_data* data);
// The step of one equation alone (0, 2 or 3 as above).
int single_eqn_step(vector* step, double f, vector g);
// The step of both equations (0 to 3 as above).
int non_singular_step(vector* step, bool* tangent, bool* no_descent, const REL_iteration_data* data);
// The analysis of nearly touching surfaces from the difference function's
// value d, gradient D and second derivative Hd, S the sum's gradient: 0 to
// 5; `v` null unless set.
int tangency_step(vector* v, double d, vector D, const double* Hd, vector S);

// Cramer's rule for the 3 x 3 system with rows `rows` and right-hand side
// `rhs`: false when the system is singular or its solution longer than ten
// times the modelling size; else `correction` = minus the solution.
bool REL__cramer_correction(vector* correction, const vector rows[3], const double rhs[3]);

// A parametric surface at (u, v) with derivatives to `order` (1 or 2) into
// `derivs` (point, Su, Sv, Suu, Suv, Svv): false unless the point was formed
// and both first derivatives are longer than `RES_linear`.
bool REL__blend_svec_at_parms(vector derivs[6], node* surface, const double uv[2], int order);
// Su x Sv / (|Su| |Sv|) from such derivatives, and its rate of change for
// the parameter rates (du, dv) with the scale held fixed.
vector REL__blend_normal(const vector derivs[6]);
vector REL__blend_normal_rate(const vector derivs[6], double du, double dv);

// Where a foot point lies on a blend spine.
enum class rel_1_step_region_t : int {
    before_start, beyond_end, start_piece, end_piece, interior_piece, unlocated
};

// One foot-point state on a blend spine.
struct rel_1_step_slot {
    bool evaluated;
    int piece;                  // null until located
    int hint;                   // the piece location starts from
    rel_1_step_region_t region;
    vector spine_point;         // both spine surfaces implicit
    unsigned char status_a, status_b;
    double distance_a, distance_b;
    vector gradient_a, gradient_b;
    double hessian_a[9], hessian_b[9];
    double uv_a[2], uv_b[2];
    vector derivs_a[6], derivs_b[6]; // point, Su, Sv, Suu, Suv, Svv
};

// The pipe record of a blended edge: the foot point of `point` on the spine
// followed from step to step. A value in the caller's frame.
struct rel_1_step_data {
    node* surface_a;            // implicit whenever either spine surface is
    node* surface_b;
    bool swapped;
    node* spine;
    bool bounded, start_terminator, end_terminator;
    hvec start_hvec, end_hvec;
    double radius;
    bool implicit_a, implicit_b;
    vector point;
    bool oblique;
    int source, result;
    rel_1_step_slot slots[2];
    rel_1_step_slot start_slot, end_slot;
};

// Fills the record from a curve estimate on an intersection spine and the
// ball radius. False when the spine has no chart of two points or more.
// "Classify curve failed" unwinds.
bool rel_1_step_init(rel_1_step_data* record, const REL_cu_est_s* estimate, double radius);
// The signed distance of `point` from `surface` with its gradient and
// (order 2) Hessian: through the pipe record when `use_pipe`, else
// `QSU_distance`. False on failure.
bool rel_1_step_distance(unsigned char* status, bool* foot_converged, double* distance, vector* gradient,
                         double* hessian, node* surface, vector point, bool use_pipe, int order,
                         rel_1_step_data* record, bool want_converged);
void rel_1_step_advance(rel_1_step_data* record);
void rel_1_step_set_point(rel_1_step_data* record, vector point);
// One foot-point step: 0 stepped, 1 converged (or beyond an open end), 2
// failed.
int rel_1_step_take_step(rel_1_step_data* record);
// Locates the source (`use_source`) or result slot's foot point among the
// spine's pieces; false when the spine's points cannot be read.
bool rel_1_step_locate(bool use_source, rel_1_step_data* record);
// Puts the surface data at the end of the spine into a slot lying before
// the start or beyond the end; false on failure.
bool rel_1_step_end_data(bool use_source, rel_1_step_data* record);
// The distance of the record's point from the pipe, read at the result
// slot, written only on success. False when it cannot be formed, including
// for a slot whose region is not located.
bool rel_1_step_pipe_distance(rel_1_step_data* record, int order, unsigned char* status, double* distance,
                              vector* gradient, double* hessian);
// Unit tangent and curvature vector of the spine at a foot point.
bool tangent_and_curvature(vector* tangent, vector* curvature, const bool implicit_flags[2],
                           const vector normals[2], const double* const hessians[2],
                           const vector* const derivs[2]);
// out = scale (c1 m1 + c2 m2 + ...), the list ending at the first null
// matrix; out may be m1.
void rel_1_step_matrix_sum(double* out, double scale, double c1, const double* m1, double c2 = 0.0,
                           const double* m2 = nullptr, double c3 = 0.0, const double* m3 = nullptr,
                           double c4 = 0.0, const double* m4 = nullptr, double c5 = 0.0,
                           const double* m5 = nullptr);
// The surface's normal at its point with first derivatives (point, Su, Sv),
// negated for a parametric surface of sense '-'.
vector rel_1_step_oriented_normal(vector normal, node* surface);
// The foot-point steps by kind of spine: 0 stepped, 1 already converged, 2
// failed.
int rel_1_step_impl_impl(rel_1_step_data* record);
int rel_1_step_impl_parm(rel_1_step_data* record);
int rel_1_step_parm_parm(rel_1_step_data* record);

// The five blended-edge special cases.
enum class REL_blend_case : int { impl_impl_ortho, impl_impl_in_plane, impl_impl_loose, impl_parm_ortho,
                                  impl_parm_in_plane };

// The shared body of the blended-edge special cases: as the entry points,
// with the curve estimate of each flagged surface's spine given in
// `spine_estimates` (null entries: made from Q0 by `REL_est_parm_on_curve`).
bool REL__blend_two_su(svec* a_out, svec* b_out, int* code, REL_blend_case kind, node* a, node* b, vector P,
                       vector Q0, double us, double vs, vector N, double sq_radius,
                       const REL_cu_est_s* const spine_estimates[2]);

// The general three-surface solver (rel_gen_three_su.cpp): the chooser's
// method and order of the three estimates' surfaces, then
// `REL__three_su_by_method`. `region` is null or holds a (u, v) box per
// surface, two intervals each, in the caller's order; `flag` is the
// workspace's no-recovery flag. True with one svec per surface (output i
// for estimate i); `code` a `REL_to_three_surfaces` value.
bool REL__gen_three_su(svec* first, svec* second, svec* third, int* code, const interval* region,
                       const REL_su_est_s* estimates, int flag);
// The solve by a given method (a `REL_three_su_method`), slot i taking the
// caller's surface permutation[i]: methods 0 and 1 in space from the first
// slot's estimate point (its `estimate_pvec`, else its `relax_pvec`), the
// others by the general solver (cap 20) in the parametric surfaces'
// parameters. A method outside the table is a mild report "unknown method
// $d" and false with `REL_three_su_fail`.
bool REL__three_su_by_method(svec* first, svec* second, svec* third, int* code, const interval* region,
                             const REL_su_est_s* estimates, int flag, int method, const int permutation[3]);

// The projections onto swept and spun surfaces (relation data: the
// `REL_su_est_s` whose `plane_normal` is the unit sweep, or the unit radial
// direction towards the target; null on the spin axis). The checkers write
// the second surface parameter into unknowns[1] and the surface point into
// the second output; `test_initial_parms` accepts the estimate's
// parameters when they already give the target.
REL_external REL_su_swept_evals(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns, node** geometry,
                                void* relation_data, int degree);
REL_external REL_su_spun_axis_evals(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns,
                                    node** geometry, void* relation_data, int degree);
REL_external REL_su_spun_evals(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns, node** geometry,
                               void* relation_data, int degree);
bool REL_su_swept_check(void* first_output, void* second_output, int* result, double* unknowns,
                        REL_gen_workspace* ws, node** geometry, void* relation_data, int flag);
bool REL_su_spun_axis_check(void* first_output, void* second_output, int* result, double* unknowns,
                            REL_gen_workspace* ws, node** geometry, void* relation_data, int flag);
bool REL_su_spun_check(void* first_output, void* second_output, int* result, double* unknowns,
                       REL_gen_workspace* ws, node** geometry, void* relation_data, int flag);
bool test_initial_parms(svec* s, void* buffer, int* result, void* relation_data, int order);

// ---------------------------------------------------------------------------
// Leaves of subdivision trees as start estimates (interim bodies in
// rel_estimate_refs.cpp until the subdivision tree module provides them)
// ---------------------------------------------------------------------------

using CNS_tree_t = CNS_tree**;

// Calls test(data, reference to leaf i) for every leaf in index order,
// stopping at the first false answer; false when some call answered false.
bool REL_for_each_estimate(void* data, bool (*test)(void* data, const REL_estimate_ref* ref), CNS_tree_t tree);

// The leaf's u and v intervals (a surface tree) or its t interval in the
// first (a curve tree; the second untouched).
void REL_nth_estimate(interval* first, interval* second, const REL_estimate_ref* ref);

// The leaf's point, or its model-space box.
void REL_estimate_pvec(vector* out, const REL_estimate_ref* ref);
void REL_estimate_box(box* out, const REL_estimate_ref* ref);

// ---------------------------------------------------------------------------
// Surface parameter estimates (rel_est_su.cpp, rel_est_su_utils.cpp,
// rel_est_su_gpm.cpp) and the surface-estimate cache (rel_estimate_cache.cpp)
// ---------------------------------------------------------------------------

// Stores a B-surface point (an offset's as the point of its underlying
// surface) with its parameters in the calling thread's cache: over the
// surface's entry, else in the first empty one, else after dropping the
// oldest. Ignored for other kinds and for null parameters.
void REL_remember_svec(const svec* point);

// True when the thread's cache has an entry for the svec's surface whose
// point the surface still passes through (within `RES_linear`); the svec
// then gets that point and the entry's parameters. An entry that no longer
// holds is removed.
bool REL_recall_svec(svec* point);

// The parameters of known + displacement from a linear step in the tangent
// plane at the known point, or from the full surface estimate when that
// step is too long to trust; false (outputs untouched) when the known point
// cannot be parameterised or evaluated.
bool REL__project_onto_tgt_plane(double* u, double* v, const svec* known, vector displacement);

// The four parameters (u, v on each surface) of the hvec's point moved by
// the displacement; a displacement within `RES_linear` only completes
// missing hvec parameters; implicit surfaces get null parameters.
void REL__est_parms_from_hvec(double out[4], const hvec* h, node* first, node* second, vector displacement);

// As `REL_est_parms_on_surface` with the parameters estimated from the
// estimate point, which becomes the record's `estimate_pvec`.
REL_su_est_s* REL_est_parms_on_surface_at(REL_su_est_s* out, node* surface, vector point, vector estimate, int flag,
                                          double distance);

// Refines (u, v) that sit on a collapsed side of the offset surface's
// underlying surface: the other parameter becomes the nearest of nine
// samples along that side.
void REL_est_on_degenerate_end(double* u, double* v, vector point, node* offset);

// The start parameters on a B-surface for the target: a search over the
// thread's cached point, the corners, the centre, a tangent-plane step with
// relaxation and the subdivision tree's leaves. With a required signed
// distance (null for none) the target is to lie at that distance from the
// surface; with `prefer_on` an estimate inside the natural range is
// preferred. Answers whether the estimate already is a relaxed solution
// (1 also when a corner or the centre hit the target).
bool REL__estimate_surface_gpm(double* u, double* v, vector* point, vector target, node* surface, bool prefer_on,
                               double required_distance);

// The swept- and spun-surface estimates of (u, v) for the point (the spun
// one for the surface offset by `offset`, null for none): 0 when the
// parameters are already a solution, else an informational code.
int REL__parms_for_pvec_by_swept(double* u, double* v, node* surface, vector point);
int REL__parms_for_pvec_by_spun(double* u, double* v, node* surface, vector point, double offset);

// The parameters of a point already on a swept surface or B-surface, by
// short lines fired through it (100 `RES_linear` either side, along
// (1, 1, 1), (-1, 0, 1) and (1, -2, 1) in turn): 0 found (written into the
// svec's u and v, its point unchanged), 2 not (the svec unchanged).
int REL_to_surface_in_box(svec* point);
// One firing of the line at the surface: 1 when `region` is given and the
// line misses its box; a SWEPT_SURF answers a hit at line parameter 0 when
// the line runs along the sweep; a B_SURFACE is fired at; 3 for any other
// surface. Results as `QSU_fire_b_surface`.
int REL_to_surface_fallback(const QSU_ray_hit_callback* callback, const QSU_ray_record* line, node* surface,
                            const QSU_ray_options* region);
// Whether the line's segment over [start, end] meets the box grown by
// `RES_linear` on every side.
bool REL_line_meets_box(const QSU_ray_record* line, const box& region);
// The hit callback of `REL_to_surface_in_box` (data: the svec receiving the
// hit): takes a crossing within `RES_linear` of the line's point, answering
// 2 (stop); 1 (go on) for any other hit.
int REL_accept_near_hit(void* data, int side, int ray_class, int kind, const svec* hit, double line_parameter);

// ---------------------------------------------------------------------------
// Relaxation onto parametric curves (rel_gen_cu.cpp, rel_gen_cu_ext.cpp)
// ---------------------------------------------------------------------------

// One Newton iteration of the orthogonal projection onto the curve from *t
// (updated): a `REL_parametric` value.
int REL_cu_one_NR_iter(double* t, node* curve, vector point);

// The parameters on a swept surface of the ray's point, from the crossing
// of the ray with the B-curve section when the ray runs along the sweep:
// 1 found (u and v in `parms`), 3 not applicable.
int REL_swept_parm_estimate(const REL_ray* ray, node* swept, double parms[2]);

// The singular foot point: residue ((T - C) . C') ((T - C) . C'' - |C'|^2),
// zero at a foot and where T is a centre of curvature; its checker is that
// of relation 2.
REL_external REL_cu_singular_evals(REL_gen_workspace* ws, REL_gen_header* header, double* unknowns, node** geometry,
                                   void* relation_data, int degree);
bool REL_cu_singular_check(void* first_output, void* second_output, int* result, double* unknowns,
                           REL_gen_workspace* ws, node** geometry, void* relation_data, int flag);

// The recovery of relation 2: a step that does not lower the residues is
// halved (at most `tries` times), an oscillation is undone, and the
// unknown retreats by a limited step once and then the other way.
void REL_cu_limit_step(REL_gen_workspace* ws, REL_gen_header* header, const double* values,
                       const REL_cu_parm_data* parms, bool moved);
bool REL_cu_ortho_retreat(double* next, REL_gen_workspace* ws, REL_gen_header* header, const double* previous,
                          const REL_cu_parm_data* parms);
double REL_cu_scaled_step(double* next, REL_gen_workspace* ws, REL_gen_header* header, const double* previous,
                          double factor, node** geometry, void* relation_data, REL_evals_fn evals);
bool REL_cu_ortho_line_search(double* next, bool* flag, REL_gen_workspace* ws, REL_gen_header* header,
                              const double* previous, double factor, int tries, node** geometry,
                              REL_cu_parm_data* parms, void* relation_data, REL_evals_fn evals);

// The signed distance of `point` from the surface offset by `offset` along
// the skew direction (its unit normal and the foot's parameters on the
// surface); false when no foot was found. Temporary nodes are freed.
bool REL__skoff_distance(double* distance, vector* normal, double parms_out[2], node* surface, double offset,
                         vector direction, vector point);
// The estimate for the skew-offset foot: the point relaxed onto the surface
// and the plane through it; false when that relaxation fails.
bool REL__skoff_estimate(REL_su_est_s* out, vector point, node* surface, node* plane);

// ---------------------------------------------------------------------------
// A point common to a curve and a surface (rel_special_cu_su.cpp)
// ---------------------------------------------------------------------------

// Relaxes from the two estimates onto the meeting point of the curve and
// the surface: true with the point on each in `on_curve` and `on_surface`,
// `code` a `REL_to_curve_and_surface` value (0 converged). A surface with
// an implicit function (node types 50 to 59 and 63) is met in space by a
// line, a conic or an intersection curve of two such surfaces, and on the
// curve parameter by any other curve; any other surface is met in the
// curve and surface parameters together (the estimates must then carry t,
// u and v), an intersection curve through its two surfaces. The flag is
// the curve's parameter-data flag (exact range without extension).
bool REL_to_curve_and_surface(cvec* on_curve, svec* on_surface, int* code, REL_cu_est_s* curve_estimate,
                              REL_su_est_s* surface_estimate, int parm_data_flag);

// The routines it chooses, with its outputs. In space, a point off the
// geometry by more than `RES_linear` answers false with the outputs
// untouched; on an intersection curve the point must also lie between the
// curve's terminators. The conic's temporary plane and cutting surface are
// deleted on every path.
bool REL_line_impl_meet(cvec* on_curve, svec* on_surface, int* code, REL_cu_est_s* curve_estimate,
                        REL_su_est_s* surface_estimate);
bool REL_conic_impl_meet(cvec* on_curve, svec* on_surface, int* code, REL_cu_est_s* curve_estimate,
                         REL_su_est_s* surface_estimate);
bool REL_int_impl_meet(cvec* on_curve, svec* on_surface, int* code, REL_cu_est_s* curve_estimate,
                       REL_su_est_s* surface_estimate);
bool REL_int_surface_meet(cvec* on_curve, svec* on_surface, int* code, REL_cu_est_s* curve_estimate,
                          REL_su_est_s* surface_estimate);
// One unknown, the curve parameter, with the signed distance from the
// implicit surface as residue (cap 5); the outputs on convergence or a
// boundary hit.
bool relax_to_parm_impl(cvec* on_curve, svec* on_surface, int* code, REL_cu_est_s* curve_estimate,
                        REL_su_est_s* surface_estimate, int parm_data_flag);
// Relation 4 in (t, u, v) (cap 5); a null t ("No curve estimate
// parameter") or u or v ("No surface estimate parameters") answers false
// with `REL_cu_su_fail` before any solve. The answer is the checker's.
bool relax_general(cvec* on_curve, svec* on_surface, int* code, REL_cu_est_s* curve_estimate,
                   REL_su_est_s* surface_estimate, int parm_data_flag);

// ===========================================================================
// Estimates on composite and procedural patch surfaces (file
// "REL_EST_SU_PATCH")
//
// The CPS (through its Bezier form), a single patch of one (PARASURF) and
// the PE surface (through its tree of bicubic approximating patches) are
// estimated by walking the basic patches of their patch trees: patches
// whose box is too far from the target are skipped, a first strict pass
// takes only patches whose box and hull hold the target, and a second lax
// pass runs when the strict one found nothing. On each patch the target is
// projected onto a net of points (`control_net_estimate`), the surface is
// evaluated there and the nearest result is kept. Received counts and patch
// indices are checked first: a surface that fails the checks gets null
// estimates without a walk. Work memory is freed on every exit.
// ===========================================================================

// (u, v) local to patch (column, row) of the CPS for `target`; null when
// the CPS or the indices fail the checks or nothing was found.
void REL_est_parms_on_parasurf(double* u, double* v, vector target, node* cps, int column, int row);
// (u, v) on the CPS for `target`: a coarse start from the patch centres,
// then the walks of the patches within reach, stopping within `RES_linear`.
void REL_est_parms_on_cps(double* u, double* v, vector target, node* cps);
// (u, v) on the PE surface from its tree of bicubic patches; null without
// the tree.
void REL_est_parms_on_pe_surf(double* u, double* v, vector target, node* pe_surf);
// The surface-estimate record for `target` from one bicubic patch covering
// the parameter box `u` x `v` of the surface: `control_net_estimate` on its
// 16 control points mapped into the box (null parameters for a patch
// holding fewer). Returns `out`.
REL_su_est_s* REL_su_est_from_patch(REL_su_est_s* out, node* surface, vector target, interval u, interval v,
                                    BASIC_PATCH_s* patch);
// Local parameters (s, t) in [0, 1] x [0, 1] of `target` on a net of
// n_s x n_t points (s running fastest): the nearest of the net points and
// of the projections onto the four triangles fanned from each cell's
// centre, parameters interpolated linearly; projections count when nearer
// than the nearest net point plus `tolerance` squared.
void control_net_estimate(double* s, double* t, vector target, const vector* net, int n_s, int n_t,
                          double tolerance);

// ===========================================================================
// Start parameters on swept and spun surfaces (file "REL_GENERATED_SU_UTILS")
//
// `REL__parms_for_pvec_by_swept` and `REL__parms_for_pvec_by_spun` (declared
// above) carry the point back to the generating curve and answer one of the
// estimate codes below. Straight and circular spun profiles have closed
// forms; everything else searches samples of the profile kept on the
// surface as a class-59 "REL_estimate" ephemeral.
// ===========================================================================

// Estimate codes of the swept and spun estimates.
inline constexpr int REL_gen_est_solution = 0;      // a relaxation converged onto the point
inline constexpr int REL_gen_est_ordinary = 1;
inline constexpr int REL_gen_est_on_axis = 2;       // on the spin axis, or a solution not unique
inline constexpr int REL_gen_est_at_pole = 3;       // at a pole, or singular or on the profile's end
inline constexpr int REL_gen_est_unstable = 4;
inline constexpr int REL_gen_est_hit_boundary = 5;
inline constexpr int REL_gen_est_none = 6;          // no estimate could be made

// The ephemeral class of the profile samples.
inline constexpr int REL_estimate_ephemeral = 59;

// One profile sample in the surface's planar coordinates: (distance from
// the axis, height along it) on a spun surface, the two coordinates across
// the unit sweep on a swept surface; `t` the profile parameter.
struct REL_profile_sample {
    double a;
    double b;
    double t;
};

// The samples of one surface: a count followed, in the same block, by
// `count` samples in marching order.
struct profile_samples {
    int count;
    int spare;
};

// The samples that follow the record.
inline REL_profile_sample* profile_samples_array(profile_samples* p)
{
    return reinterpret_cast<REL_profile_sample*>(p + 1);
}

// Parameters (u, v) of the point by the profile-sample search: 0 when a
// relaxation onto the surface converged onto the point, 1 an estimate; 6
// (after the class-2 report "Marching has not found estimates for spun
// surface.") with the outputs untouched when the samples give nothing.
int seek_estimate(double* u, double* v, vector point, node* surface);

// The surface's samples, marched along its profile (a spun surface's
// between `start_param` and `end_param`) and attached on first use, under
// lock 37 while kernel threads run. The block lives in the outermost
// temporary frame; a change of the surface frees it.
profile_samples* get_ephemeral(node* surface, int thread);

// The v of the point for profile parameter u: the sweep offset (over the
// sweep's squared length), or the angle in [0, 2 pi) from the profile point
// about the axis (0 when that profile point is on the axis).
double v_parm_for_pvec(vector point, double u, node* surface);

// The foot of the point (pa, pb) on the chord from sample `first` to
// `second`: 0 strictly inside (the foot with its interpolated parameter),
// -1 at or before the first sample or for a chord not longer than
// `RES_linear` (the first sample), 1 at or past the second (the second).
int foot_on_chord(double* a, double* b, double* t, const REL_profile_sample* first,
                  const REL_profile_sample* second, double pa, double pb);

// Closed form on a spun surface without `x_axis` whose profile is a line:
// 1 an estimate, 2 the point on the axis; 6 (outputs untouched) for a line
// at right angles to the axis, one meeting the axis with a bounded profile,
// or no root. A whole line through the axis gives the nearer foot on its
// two halves. With a
// required signed distance (null for none) the nearer nappe is chosen.
int parms_by_spun_line(double* u, double* v, node* surface, vector point, double required_distance);

// The angle of the meridian problem of a spun line: the root of
// `spun_line_angle_function` with (a, b) from the point's distance rho from
// the axis, its height h, the lines' distance delta and |cot| k of the
// line's angle to the axis; null when no root is found.
double spun_line_angle(double rho, double h, double delta, double k);

// sin t cos t + a sin t + b cos t, with (a, b) the two doubles of `data`: 0.
int spun_line_angle_function(double* value, double t, void* data);

// Closed form on a spun surface without `x_axis` whose profile is a circle:
// `handled` says whether the answer (1, 2 on the axis, 6) is to be used.
int parms_by_spun_circle(bool* handled, double* u, double* v, node* surface, vector point);

// ---------------------------------------------------------------------------
// Terminator hunting (files "REL_TERMINATOR_HUNTER")
// ---------------------------------------------------------------------------

// The terminator of an intersection near an estimate (file
// "REL_TERMINATOR_HUNTER"): the terminator, whether the hunt stopped on a
// converged hyperbola (then `hvec` holds its centre), and the branch hvecs
// leaving it, in temporary memory (class 2) that the caller owns.
struct REL_terminator_s {
    ::hvec hvec;
    unsigned char hyperbolic;
    int n_branches;
    ::hvec* branches;
};

// The hunt states of `REL_terminator_hunter`.
enum REL_hunt_state : int {
    REL_hunt_found = 0,             // found; every requested branch relaxed
    REL_hunt_found_branch_failed = 1,  // found; a branch kept unrelaxed
    REL_hunt_not_found = 2,
    REL_hunt_conic_failed = 3,      // the conic analysis failed on the final iteration
    REL_hunt_tangential = 4         // a tangential intersection, recovery not allowed
};

// Hunts the terminator (branch point or isolated common point) of the two
// surfaces' intersection near `estimate`: the hunt state. `radius` null for
// no limit; `direction` null or a preferred unit branch direction. On
// entry `result` is set null; it holds a terminator only on states 0 and 1
// (or the hyperbola centre on state 2). The surfaces' "REL_range"
// ephemerals are set aside during the hunt and put back on every exit; on
// state 0 their working ranges are widened by what was found.
int REL_terminator_hunter(REL_terminator_s* result, node* surface_1, node* surface_2, hvec estimate, double radius,
                          bool want_branches, vector direction, bool allow_recovery);

// ---------------------------------------------------------------- conic steps
// The intersection conic of two surfaces at a point with its frame, local
// quadratic model and class (status = the classifier's second code, kind
// = its class).
struct REL_conic_picture {
    QSU_conic conic;
    QSU_conic_frame frame;
    QSU_conic_values values;
    int status;
    int kind;
};

// Builds and classifies (in `mode`) the conic at `at`; a stale flag tells
// that the hvec's parameters on that surface are not valid. False when no
// conic could be made.
bool REL_represent_conic(REL_conic_picture* out, node* surface_1, node* surface_2, const hvec& at, bool stale_1,
                         bool stale_2, int mode);

// The all-null hvec.
hvec REL_null_hvec();
// Distance between two points, coordinate differences below `RES_small`
// taken as 0; within `RES_linear` by that distance.
double REL_distance(vector a, vector b);
bool REL_within_linear(vector a, vector b);

// One conic step from `current`: the step code (0 crossing lines, 1 ellipse
// or hyperbola, 2 or 3 a point conic on both surfaces or not, 4 no first-
// or second-order terms, 5 coincident lines, 6 no usable conic), the new
// centre in `output`, the conic's own centre in `raw_centre`. A centre
// whose surface evaluation fails answers 6.
int conic_step(hvec* output, vector* raw_centre, bool* hyperbola, bool* stale_1, bool* stale_2, node* surface_1,
               node* surface_2, hvec current);

// The centre of the conic made at `origin` (null position when the carrier
// surface cannot be evaluated there) and, with `want_points`, up to four
// branch points at the conic's branch distance into `points`.
hvec get_conic_centre(bool* stale_1, bool* stale_2, vector* raw_centre, int* n_points, vector* points,
                      const REL_conic_picture& picture, hvec origin, node* surface_1, node* surface_2,
                      bool want_points);

// Branch points about `origin`'s position for a model-space frame. True.
bool get_branches(int* n_points, vector* points, const REL_conic_picture& picture, hvec origin, node* surface_1,
                  node* surface_2);

// One Newton step along the model's gradient onto its zero set, for a
// centre at `offset` from the model's origin.
vector conic_centre_correction(double c33, const QSU_conic_values& model, vector offset);

// base + step kept inside the surface's parameter space (class 3 ends
// always, class 1 ends with `silhouette`); `step_parms_inside` refuses (and
// leaves `out` alone) a step that a limit shortened.
void step_parms(double out[2], const double base[2], const double step[2], const QSU_p_space_class& p_space,
                const double scales[2], bool silhouette);
bool step_parms_inside(double out[2], const double base[2], const double step[2], const QSU_p_space_class& p_space,
                       const double scales[2], bool silhouette);

// Whether the point relaxes onto the surface (and with `on_surface` lies
// within `RES_linear` of it).
bool pvec_relaxes_to_surface(vector point, node* surface, bool on_surface);

// ---------------------------------------------------------------- branches
enum class REL_branch_variant { final, cycle, stall };

// The two-surface relaxation used for branches (a seam for tests).
using REL_two_su_relax_fn = bool (*)(svec* first, svec* second, int* status, int mode,
                                     const REL_two_su_est_s* estimate);

// Relaxes a branch hvec from each branch point into `result`'s branch
// array (temporary memory); true when a branch failed and was kept
// unrelaxed. `along_direction` is the hunt's along-direction flag.
bool REL_relax_branches(REL_terminator_s* result, const hvec& terminator, const vector* points, int n_points,
                        node* surface_1, node* surface_2, bool on_both, vector direction, int step_code,
                        REL_branch_variant variant, bool* along_direction,
                        REL_two_su_relax_fn relax = REL_to_two_surfaces);

// Two branch hvecs that lie on one branch: tangents within 0.99 and
// positions closer than their mean distance from the terminator.
bool branch_hvecs_coincide(hvec first, hvec second, hvec terminator);
// Replaces duplicate branches (at blend boundaries) by fresh ones relaxed
// along four directions in the tangent plane; the count does not change.
bool check_branch_hvecs(hvec* branches, int n, hvec terminator, node* surface_1, node* surface_2, bool on_both);

// ---------------------------------------------------------------- tangential terminators
// (rel_terminator_tangential.cpp)

// The analysis of a tangential contact at E: 2 no contact (record
// untouched), 0 contact without branch directions, 1 with them.
int tangential_terminator(REL_terminator_s* result, node* surface_1, node* surface_2, hvec estimate,
                          bool want_branches, vector reference);
// True when the point lies on both surfaces with parallel normals there.
bool tangent_contact(vector* normal_1, vector* normal_2, svec* point_1, svec* point_2, bool* same_sense, vector p,
                     node* surface_1, node* surface_2);
// Reorders the eight vectors by angle about the axis.
void sort_directions_about_axis(vector directions[8], vector axis);
// Whether the last of the `n` candidates is acceptable at the two surface
// points with their first partial derivatives.
bool branch_direction_ok(const vector* candidates, int n, const svec points[2], const vector su[2],
                         const vector sv[2]);
bool branch_at_distance(hvec* branch, bool* relaxed, hvec estimate, node* surface_1, node* surface_2,
                        double distance, vector direction);
bool branch_is_valid(node* surface_1, node* surface_2, vector axis, hvec estimate, const hvec& branch);

// The recovery of a failing hunt near the edges of the surfaces' parameter
// spaces: true when it produced a start (or set the state).
bool retry_terminator_search(hvec* start, int* state, REL_terminator_s* result, node* surface_1, node* surface_2,
                             hvec estimate, bool want_branches, double radius, bool relax_1, bool relax_2);

// One parameter-space edge near a point.
struct REL_boundary_entry {
    double parms[2];
    int fixed;  // 0 u fixed, 1 v fixed
    node* surface;
    node* other;
    bool degenerate;
    bool invalid;
    double segment[2];
    svec point;
    vector su;
    vector sv;
};
// Appends the entries of the surface's edges within 2 % of its parameter
// range from (u, v), at most one per direction: whether it appended any.
bool collect_p_space_boundaries(REL_boundary_entry* entries, int* n, node* surface, const double parms[2],
                                node* other);
