// REL, one part of kernel/solve/rel.h, which includes its parts in order;
// include rel.h, not this header. It holds:
//  - Request records, boundary records, result codes and estimate ...
//  - Choice of the two- and three-surface method (rel_choose_method.cpp)
//  - Leaves of subdivision trees as start estimates ...
//  - Closed-form closest points (rel_simple_cases.cpp)
//  - Points onto curves (rel_special_cu.cpp) and onto bounded curves ...
//  - Curve parameter estimates (rel_est_parm_cu_utils.cpp)
//  - Solver services used here (the general solver's modules)
//  - Intersection curves: relaxation through the chart and its ...
//  - Terminators
#pragma once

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
