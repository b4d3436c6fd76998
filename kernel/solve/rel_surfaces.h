// REL, one part of kernel/solve/rel.h, which includes its parts in order;
// include rel.h, not this header. It holds:
//  - Relaxation onto surfaces (rel_special_su.cpp, rel_gen_su.cpp, ...
//  - Quadratic two-equation solver, the halving iteration on two ...
//  - Leaves of subdivision trees as start estimates (rel_estimate_cache.cpp)
//  - Surface parameter estimates (rel_est_su.cpp, rel_est_su_utils.cpp, ...
//  - Relaxation onto parametric curves (rel_gen_cu.cpp, rel_gen_cu_ext.cpp)
//  - A point common to a curve and a surface (rel_special_cu_su.cpp)
//  - Estimates on composite and procedural patch surfaces (file ...
//  - Start parameters on swept and spun surfaces (file ...
//  - Terminator hunting (files "REL_TERMINATOR_HUNTER")
#pragma once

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
// which holds every direction to its natural interval. Without
// `on_boundary` a solve that leaves the box ends where it stopped (code 5),
// not solved again along the bound.
bool REL__gen_su(svec* out, int* code, int control, const interval* region, REL_su_est_s* record,
                 bool confined = false, bool on_boundary = true);

// The point iterated onto an implicit surface (loose: onto it; orthogonal:
// to the foot of the normal); null parameters. Any other control, or an
// orthogonal result with a flagged residue too big, answers false with the
// code untouched; a failed iteration gives `REL_su_fail`; otherwise the
// code follows the iteration's answer and the answer is whether the point
// was accepted.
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
// Their last steps: the code from the iteration's answer `answer` (an
// answer the iteration should not give is reported) and whether the point
// it reached is taken, from the values and gradients of `data` (P the
// point relaxed from, for the orthogonal control) or, for the silhouette
// pair, the point's distances when the values are not all there.
bool REL__impl_impl_accept(int* code, int answer, const REL_iteration_data* data, vector P, vector point, int control,
                           double tolerance);
bool REL__impl_silh_accept(int* code, int answer, const REL_iteration_data* data, node* implicit_surface,
                           node* silhouette, vector point);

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
// Leaves of subdivision trees as start estimates (rel_estimate_cache.cpp)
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
// unrelaxed. `along_direction` is set on return when a branch was kept
// along `direction` (always, without one); it starts afresh each call.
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

// The conic step and the recovery search a hunt uses (a seam for tests),
// and the hunt with them.
struct REL_hunt_steps {
    decltype(&conic_step) step = conic_step;
    decltype(&retry_terminator_search) recover = retry_terminator_search;
};
int REL_terminator_hunter(REL_terminator_s* result, node* surface_1, node* surface_2, hvec estimate, double radius,
                          bool want_branches, vector direction, bool allow_recovery, const REL_hunt_steps& steps);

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
