// CNS, one part of kernel/construct/cns.h, which includes its parts in order;
// include cns.h, not this header. It holds:
//  - SP-curve sampling: the sample record, the sampling stack that ...
//  - Isoparameter extraction (cns_extracted_curve.cpp), hull clashes ...
//  - The steps of the hull clash test, each callable on its own ...
//  - Sanitising composite curves and surfaces (cns_cpc_cps_support.cpp, ...
//  - Blended edges (cns_blended_edge.cpp and the files of its pieces)
//  - Bezier segment trees (cns_segment_tree.cpp): the cached box, hull ...
//  - SP-curve charts, isoparameter SP lines, extension and joining ...
#pragma once

// ---------------------------------------------------------------------------
// SP-curve sampling: the sample record, the sampling stack that holds a
// quadratic parameter-space polygon, the trial SP-curve
// (cns_sp_sample_stack.cpp); the projection of a curve point and the
// sampling of a curve parameter (cns_sp_sample_utils.cpp); relaxation from a
// start (cns_sp_rel_sample_utils.cpp); seam crossings and degeneracies
// (cns_sp_sample_seams.cpp); the sample makers (cns_sp_sample_makers.cpp);
// the polygon generator (cns_sp_polygon.cpp).
// ---------------------------------------------------------------------------

// One sample of a curve carried into a surface's parameter space. Copied by
// value everywhere. The empty sample has t, target_parm, u, v, du, dv and
// both points null, the three lengths 1.0 and end_copy 0; a sample has a
// position when u is set and a tangent when du is set.
struct pspace_sample {
    double t;            // parameter on the curve being converted
    double target_parm;  // the parameter the SP-curve is to have here
    double u;
    double v;
    double du;  // the curve's direction in parameter space
    double dv;
    double su_length;       // |dS/du| at (u, v)
    double sv_length;       // |dS/dv| at (u, v)
    double tangent_length;  // |C'(t)|
    vector curve_point;
    vector surface_point;
    int end_copy;  // 1 when the end sample of a closed curve copies the start
};

// The empty sample.
pspace_sample CNS_empty_sample();

// How the parameter-box test of a sample goes: box mode 1 widens the box
// by a tenth of its range, 2 makes no test, any other value tests the box
// itself; the outside action for a point outside a non-periodic range is
// 0 accept, 1 clamp, 2 retake forward, 3 retake backward.
struct sample_modes {
    int box_mode;
    int outside_action;
};

// The polygon under construction: samples alternate with the middle
// control points of the quadratic pieces between them; parameters are
// counted from 1. The pointers may point into the record itself, so it is
// never copied. Storage beyond the inline arrays is freed by
// `CNS_sample_stack_release`.
struct CNS_sp_sample_stack {
    int capacity;  // room in samples
    int free;      // samples of room left; depth = capacity - free
    CNS_uv inline_points[401];
    CNS_uv* points;
    CNS_uv* top;
    int inline_mults[203];
    int* mults;
    double inline_parms[203];
    double* parms;
    double* parm_top;
};

// A pending segment between two samples with the period shifts in force.
struct CNS_sp_sample_pair {
    pspace_sample first;
    pspace_sample second;
    double shift_u;
    double shift_v;
    double aux_u;
    double aux_v;
};

// At most two pending pairs.
struct CNS_sp_pair_stack {
    CNS_sp_sample_pair pairs[2];
    int count;
};

CNS_sp_sample_pair CNS_pair_make(const pspace_sample* first, const pspace_sample* second, double shift_u,
                                 double shift_v, double aux_u, double aux_v);
int CNS_pair_stack_count(const CNS_sp_pair_stack* stack);
bool CNS_pair_stack_empty(const CNS_sp_pair_stack* stack);
void CNS_pair_stack_clear(CNS_sp_pair_stack* stack);
void CNS_pair_stack_push(CNS_sp_pair_stack* stack, const CNS_sp_sample_pair* pair);
CNS_sp_sample_pair CNS_pair_stack_pop(CNS_sp_pair_stack* stack);
CNS_sp_sample_pair CNS_pair_stack_top(const CNS_sp_pair_stack* stack);
void CNS_pair_stack_replace_top(CNS_sp_pair_stack* stack, const pspace_sample* first, double shift_u,
                                double shift_v, double aux_u, double aux_v);

bool CNS_sample_stack_init(CNS_sp_sample_stack* stack);
bool CNS_sample_stack_start(CNS_sp_sample_stack* stack, const pspace_sample* sample, const pspace_sample* end_sample,
                            CNS_uv shift);
bool CNS_sample_stack_restart(CNS_sp_sample_stack* stack, const pspace_sample* sample,
                              const pspace_sample* end_sample, CNS_uv shift);
int CNS_sample_stack_depth(const CNS_sp_sample_stack* stack);
void CNS_sample_stack_push(CNS_sp_sample_stack* stack);
void CNS_sample_stack_pop(CNS_sp_sample_stack* stack);
// The current sample's point and parameter; the next sample's (above the
// top, not committed); the control point after the current sample.
CNS_uv CNS_sample_stack_set_top(CNS_sp_sample_stack* stack, const pspace_sample* sample, CNS_uv shift);
CNS_uv CNS_sample_stack_set_next(CNS_sp_sample_stack* stack, const pspace_sample* sample, CNS_uv shift);
CNS_uv CNS_sample_stack_set_mid(CNS_sp_sample_stack* stack, double u, double v, double shift_u, double shift_v);
// The i-th point counted from the top (0 the current sample, 1 its
// control point, 2 the next sample).
CNS_uv CNS_sample_stack_point(const CNS_sp_sample_stack* stack, int i);
CNS_uv* CNS_sample_stack_top(CNS_sp_sample_stack* stack);
// 0.5 x point 1 + 0.25 x (point 0 + point 2).
CNS_uv CNS_sample_stack_smoothed_mid(const CNS_sp_sample_stack* stack);
void CNS_sample_stack_extend(CNS_sp_sample_stack* stack);
void CNS_sample_stack_release(CNS_sp_sample_stack* stack);

// Releases the stack's spilled storage on every exit, an unwind included.
struct CNS_sample_stack_guard {
    CNS_sp_sample_stack* stack;
    explicit CNS_sample_stack_guard(CNS_sp_sample_stack* s) : stack(s) {}
    ~CNS_sample_stack_guard() { CNS_sample_stack_release(stack); }
    CNS_sample_stack_guard(const CNS_sample_stack_guard&) = delete;
    CNS_sample_stack_guard& operator=(const CNS_sample_stack_guard&) = delete;
};

// The trial SP-curve of the options (made once per generation, rewritten
// in place for each candidate piece).
SP_CURVE_s* CNS_make_trial_sp_curve(CNS_sp_options* options, const CNS_sp_surface_info* info, int degree);
bool CNS__modify_segment_shell(CNS_sp_options* options, const CNS_sp_sample_stack* stack);
bool CNS__modify_linear_shell(CNS_sp_options* options, double ua, double va, double ub, double vb);

// The middle control point of the piece from a (current) to b (next),
// stored after the top: 0 none, 1 from the tangent lines, 2 mirrored or
// straight. b's direction may be replaced.
int CNS_segment_mid_control(CNS_sp_sample_stack* stack, const pspace_sample* a, pspace_sample* b, double tolerance,
                            double angular_tolerance);

// Parameter-plane helpers.
bool CNS_uv_points_coincide(double ua, double va, double ub, double vb, double u_extent, double v_extent);
bool CNS_uv_parallel(CNS_uv a, CNS_uv b);
bool CNS_uv_parallel_within(CNS_uv a, CNS_uv b, double s);
int CNS_uv_parallel_sign(CNS_uv a, CNS_uv b, double s);
CNS_uv CNS_uv_normalise(double x, double y);
CNS_uv CNS_uv_perpendicular(double x, double y);
CNS_uv CNS_uv_reflect(double x, double y, double dx, double dy);
double CNS_clamp(double x, double low, double high);
CNS_uv CNS_clamp_uv(double u, double v, const QSU_degeneracy_t* degeneracy);
// Parallel within the square of the angular precision.
bool CNS_uv_parallel_default(CNS_uv a, CNS_uv b);
// Whether d0, d1 and the chord p1 - p0 are pairwise parallel within the
// tolerance squared; `*same_sense` true exactly when all three agree in
// sense (false when they are not parallel).
bool CNS_uv_chord_consistent(bool* same_sense, CNS_uv p0, CNS_uv d0, CNS_uv p1, CNS_uv d1, double tolerance);
// The sign of x with a dead band of 1.6e-14: 1, -1 or 0.
int CNS_uv_sign(double x);
// Whether the product of the two integers is negative (without forming it).
bool CNS_product_negative(int a, int b);
// The distance from `point` to the line through `through` along
// `direction`; 0 when the two points are equal, their distance when the
// direction is zero.
double CNS_uv_line_distance(CNS_uv point, CNS_uv through, CNS_uv direction);
// Copies the record into `*out`; returns `out`.
svec* CNS_make_svec(svec* out, svec record);

// The closure test of a polygon of `n_points` points: `*closed` and
// `*periodic` ask for the test and receive its answer. Closed when the
// first and last points coincide within the angular precision of the
// surface box's widths; periodic when closed and the two end legs are
// parallel. Fewer than three points are neither.
void CNS_polygon_closure(bool* closed, bool* periodic, const CNS_sp_surface_info* info, int n_points,
                         const CNS_uv* points);
// The quadratic B-curve data of the polygon on the stack: vertices (2d + 1
// points of dimension 2), knots and multiplicities, all pointing into the
// stack (valid until it changes or is released); `*closed` and
// `*periodic` as for `CNS_polygon_closure`. False, with every count 0,
// for a stack of depth 0.
bool CNS_polygon_b_curve_data(int* n_vertices, const double** vertices, int* n_knots, const double** knots,
                              const int** mults, bool* closed, bool* periodic, CNS_sp_sample_stack* stack,
                              const CNS_sp_surface_info* info);

// Answer of `CNS__rel_to_surface_from`: status as `REL_to_surface`'s (8
// failure); first_mode 0 when the second relaxation mode gave it.
struct CNS_rel_surface_answer {
    svec point;
    int status;
    int first_mode;
};
// Answer of `CNS__rel_to_curve_between`.
struct CNS_rel_curve_answer {
    cvec point;
    int status;
    unsigned char first_mode;
};
CNS_rel_surface_answer CNS__rel_to_surface_from(vector point, node* surface, bool second_mode_allowed,
                                                const svec* start);
CNS_rel_curve_answer CNS__rel_to_curve_between(const pspace_sample* a, const pspace_sample* b, vector point,
                                               node* curve, bool second_mode_allowed);
bool CNS__parm_into_interval(double* out, double t, double low, double high, node* curve);

// The projection of one evaluated curve point (derivs: point and
// sense-oriented first derivative): result code 0 to 6.
int project_into_parameter_space(pspace_sample* out, int classes[2], const cvec* point, const vector derivs[2],
                                 double t, double target_parm, const CNS_sp_surface_info* info,
                                 bool curve_on_surface, double tolerance, bool project_curve,
                                 const sample_modes* modes, bool leading, const svec* start);
// 0, or 3 to 6 when the first derivatives cannot carry a direction.
int derivatives_degenerating(vector su, vector sv, double target);
// The sample of the curve at t; without position when none was found.
pspace_sample parameter_space_sample(const CNS_sp_surface_info* info, bool curve_on_surface, node* curve, double t,
                                     double target_parm, int sense, int step_sense, double tolerance,
                                     bool project_curve, const sample_modes* modes, bool orient_by_travel,
                                     const svec* start);
// Classes of u and v against the natural box widened by margin.
void CNS__uv_box_classes(int classes[2], double u, double v, const CNS_sp_surface_info* info, double margin);
// The modes the box setting of the options gives.
sample_modes CNS__sample_modes(int sample_mode);
// Moves a sample on a seam to the side its direction leaves into; true
// when a direction stayed undecided. on_seam may be null.
bool CNS__resolve_seams(bool* on_seam, pspace_sample* sample, const CNS_sp_surface_info* info, bool has_tangent,
                        bool leading);
CNS_uv CNS__snap_pspace_direction(double du, double dv);

// The steps of the projection and of the sampling, each callable alone.
// Position classes of a value against [low, high] (either bound null for
// open): -1 null, 0 below, 1 at low, 2 inside (or periodic), 3 at high, 5
// above, all within the angular precision; the margin widens a bounded
// range by that fraction of it on each side.
int CNS__parm_class(double value, double low, double high);
int CNS__parm_class_with_margin(double value, double low, double high, double margin);
double CNS__clamp_parm_with_margin(double value, double low, double high, double margin);
CNS_uv CNS__clamp_uv_with_margin(double u, double v, const CNS_sp_surface_info* info, double margin);
// The tangent with a component that points out of the box at a bound of a
// non-periodic direction set to 0 (only when `leading`).
CNS_uv CNS__clip_pspace_tangent(double du, double dv, const int classes[2], bool leading,
                                const CNS_sp_surface_info* info);
// |point - svec's point|, or with `across_only` its part across the normal
// (the one given when it is usable, else the surface's).
double CNS__point_surface_distance(const svec* s, vector point, bool across_only, const vector* normal);
// The outside action of the modes for code 1, else 0.
int CNS__outside_action(int code, const sample_modes* modes);
// True when the surfaces are duplicates in either sense (b's sense is put
// back); `CNS__flip_surface_sense` toggles the sense (an offset surface's
// base and offset with it) and returns the new one.
bool CNS__same_surface_any_sense(node* a, node* b);
char CNS__flip_surface_sense(node* surface);
double CNS__geometric_mean(double a, double b);
// The surface point of the curve point (null point, u and v when none).
svec CNS__surface_point_of_cvec(const cvec* point, const CNS_sp_surface_info* info, bool curve_on_surface,
                                double tolerance, const svec* start);
// 0 usable, 1 outside the box, 2 too far from the curve point, 6 no point.
int CNS__check_sample_position(int classes[2], const svec* s, const cvec* point, const CNS_sp_surface_info* info,
                               double tolerance, bool project_curve, const sample_modes* modes);
// What to do with a sample of code 1: 0 accept (clamped into the box when
// the action is 1; the code becomes 0), 2 retake forward, 3 backward.
int CNS__apply_outside_action(pspace_sample* sample, int* code, int classes[2], const CNS_sp_surface_info* info,
                              double tolerance, bool project_curve, const sample_modes* modes, bool leading);
// One direction (k 0 for u, 1 for v) of `CNS__resolve_seams`.
bool CNS__resolve_seam(bool* on_seam, pspace_sample* sample, const CNS_sp_surface_info* info, int k,
                       bool has_tangent, bool leading);
// p with its seam side decided by its tangent or else by the chord to the
// neighbour; the empty sample when undecided.
pspace_sample CNS__resolve_seams_by_chord(const pspace_sample* neighbour, const CNS_sp_surface_info* info,
                                          const pspace_sample* p, bool has_tangent, bool leading);
// c moved onto the nearest degeneracy with its inward direction; the
// empty sample when there is none.
pspace_sample CNS__sample_at_degeneracy(const pspace_sample* c, const CNS_sp_surface_info* info, bool leading);
// The direction at the accepted sample p from the later sample c.
CNS_uv CNS__direction_from_samples(const pspace_sample* c, const pspace_sample* p, int p_code,
                                   const CNS_sp_surface_info* info, const QSU_degeneracy_t* degeneracy, bool leading,
                                   double tolerance);

// Seam crossings and degeneracies (the existing `CNS__degen_irregularity`
// belongs here too).
int CNS__seam_step_class(const CNS_sp_surface_info* info, double a, double b, double tolerance, int k);
pspace_crossing CNS__seam_crossing(double ua, double va, double ub, double vb, const CNS_sp_surface_info* info,
                                   double tolerance);
// A copy of the degeneracy near (u, v), or the none record (type -1).
QSU_degeneracy_t CNS__nearest_degeneracy(double u, double v, const CNS_sp_surface_info* info, double tolerance,
                                         double su_length, double sv_length, double window_fraction);
CNS_uv CNS__degeneracy_inward_direction(const QSU_degeneracy_t* degeneracy, const CNS_sp_surface_info* info);
// The point of the segment from (ua, va) to (ub, vb) whose parameter in
// direction k (0 u, 1 v) is x.
CNS_uv CNS__segment_point_at(double ua, double va, double ub, double vb, double x, int k);
// Which ends of the surface's natural range in direction k the
// degeneracy's interval reaches: 1 the low end, 2 the high end, 3 both, 0
// neither.
int CNS__degeneracy_touches_ends(const QSU_degeneracy_t* degeneracy, const CNS_sp_surface_info* info, int k);
// The degeneracy whose box lies nearest (u, v) in parameter distance (the
// first of equals), with (u, v) clamped into its box in `clamped`; null
// when the surface has none or (u, v) is null.
const QSU_degeneracy_t* CNS__degeneracy_nearest_box(CNS_uv* clamped, double u, double v,
                                                    const CNS_sp_surface_info* info);

// The sample makers.
bool CNS__sample_curve_ends(pspace_sample* start, pspace_sample* end, unsigned char* periodic_closed,
                            unsigned char* closed, const CNS_sp_curve_data* data, const CNS_sp_surface_info* info,
                            const CNS_sp_options* options);
pspace_sample CNS__sample_at_fractions(const pspace_sample* a, const pspace_sample* b, node* curve,
                                       bool curve_on_surface, int sense, const double* fractions, double count,
                                       const CNS_sp_surface_info* info, const CNS_sp_options* options);
pspace_sample CNS__resample_from_neighbour(const pspace_sample* a, const pspace_sample* b, node* curve,
                                           bool curve_on_surface, int sense, const CNS_sp_surface_info* info,
                                           const CNS_sp_options* options, bool from_second);
bool CNS__uv_inside_box(double u, double v, const CNS_sp_surface_info* info, const CNS_sp_options* options);
double CNS__sample_t_at_fraction(const pspace_sample* a, const pspace_sample* b, double f);
double CNS__sample_target_at_fraction(const pspace_sample* a, const pspace_sample* b, double f);
// As `CNS__sample_first_end`, retaking the sample towards the start of the
// curve rather than into it.
int CNS__sample_first_end_opposed(CNS_sp_first_end* out, const cvec* start, const cvec* end, bool curve_on_surface,
                                  char sense, const CNS_sp_surface_info* info, double tolerance, bool project_curve,
                                  double target);

// A point carried into a surface's parameter space with the direction of
// the curve sampled through it (cns_sp_sample_point.cpp). point_status -1
// not put on the surface, 0 regular, 1 on a seam whose side stayed open, 2
// at a singular point, 3 tangent space degenerate or not available.
struct pspace_point {
    vector point;
    double u;
    double v;
    double du;
    double dv;
    double su_length;
    double sv_length;
    int point_status;
};
// Null point, parameters and direction, lengths 1.0, status -1.
pspace_point CNS_empty_pspace_point();
// The sample of point P with model-space direction T (may be null) on the
// surface; `previous` and `next` are the neighbouring samples of the
// caller's sequence or null (a neighbour without (u, v) counts as none).
pspace_point CNS_sample_pspace(const pspace_point* previous, const pspace_point* next, vector point, vector tangent,
                               bool reverse_direction, const CNS_sp_surface_info* info, double target);
// Moves a point on a seam to the side its direction leaves into; true when
// a direction stayed undecided.
bool CNS__resolve_point_seams(pspace_point* point, const CNS_sp_surface_info* info, bool forward);
// One direction (k 0 for u, 1 for v) of `CNS__resolve_point_seams`.
bool CNS__resolve_point_seam(pspace_point* point, const CNS_sp_surface_info* info, int k, bool forward);
// Decides the seam side of `point` from the chord to its neighbour; the
// empty record when even that leaves it open, or when either point has
// no (u, v) to make a chord from.
pspace_point CNS__resolve_point_seams_by_chord(const pspace_point* neighbour, const pspace_point* point,
                                               const CNS_sp_surface_info* info, bool forward,
                                               bool neighbour_is_previous);
// `base` moved onto the degeneracy nearest to it, leaving it inwards.
pspace_point CNS__pspace_point_at_degeneracy(const pspace_point* base, const CNS_sp_surface_info* info, bool forward);

// The polygon generator's answer (status 0 reached, 1 stack full, 2 resume
// behind a degeneracy, 3 seam, 4 degeneracy, 6 end re-projected, 7 failed).
struct CNS_polygon_result {
    int status;
    double shift_u;
    double shift_v;
    pspace_sample first;
    pspace_sample second;
    double seam_shift_u;
    double seam_shift_v;
};
// One fit test of the trial piece.
struct CNS_fit_verdict {
    unsigned char unfit;
    double percent;
    double distance;
};
CNS_polygon_result CNS__polygon_between_samples(CNS_sp_sample_stack* stack, pspace_sample start, pspace_sample end,
                                                double shift_u, double shift_v, node* curve, int sense,
                                                bool curve_on_surface, const CNS_sp_surface_info* info,
                                                CNS_sp_options* options, int depth);
CNS_fit_verdict CNS__rel_unfit_at_fraction(pspace_sample start, pspace_sample end, node* curve,
                                           bool curve_on_surface, const CNS_sp_surface_info* info,
                                           CNS_sp_options* options, double fraction);

// The approximation driver's own steps (cns_sp_approx.cpp).
//
// Whether the piece from `start_sample` to `end_sample` is one straight
// segment in parameter space that follows the curve: on success the end
// sample may have moved by whole periods and the start sample onto the
// tangent at a degeneracy. Uses (and restores) the options' trial curve.
bool CNS__sp_straight_test(pspace_sample* start_sample, pspace_sample* end_sample, const CNS_sp_curve_data* data,
                           const CNS_sp_surface_info* info, CNS_sp_options* options);
// The SP-curve of the polygon on the stack (nothing for depth 0), pushed
// with (t0, t1) or split into its G1 pieces, the spline-based surface
// extended to its box when `extend`; a maker refusing it fails the result.
CNS_sp_result* CNS__sp_polygon_piece(CNS_sp_result* result, CNS_sp_sample_stack* stack, double t0, double t1,
                                     const CNS_sp_surface_info* info, bool extend, bool split_g1, bool closed,
                                     bool periodic, int permanence);
// The polygon step the sampling loop calls (`CNS__polygon_between_samples`
// in generation).
using CNS_polygon_step = CNS_polygon_result (*)(CNS_sp_sample_stack* stack, pspace_sample start, pspace_sample end,
                                               double shift_u, double shift_v, node* curve, int sense,
                                               bool curve_on_surface, const CNS_sp_surface_info* info,
                                               CNS_sp_options* options, int depth);
// The sampling loop of the driver from the two end samples (`closed` and
// `periodic` as the end sampler found them) on `options`, the driver's copy
// (angular tolerance 8 degrees), with `step` as the polygon step: the
// pieces pushed onto `out`, status 1 when a pass neither grows the stack
// nor moves towards the end, 2 at the tenth full stack; `out`'s
// `period_shift` is the shift in force at the end.
CNS_sp_result* CNS__sp_approx_polygon(CNS_sp_result* out, const pspace_sample* start_sample,
                                      const pspace_sample* end_sample, bool closed, bool periodic,
                                      const CNS_sp_curve_data* data, const CNS_sp_surface_info* info,
                                      CNS_sp_options* options, int permanence, CNS_polygon_step step);
// Whether two samples lie far enough apart along the curve (|dt| x scale
// against the tolerance, a degeneracy between them deciding near it) to
// form a piece.
bool CNS_samples_apart(const pspace_sample* a, const pspace_sample* b, const CNS_sp_surface_info* info, double scale,
                       double tolerance);
// Whether the straight segment from a to b stays within the tolerance of
// the curve at each of the n fractions (false for a segment too short).
bool CNS_segment_fits(const pspace_sample* a, const pspace_sample* b, node* curve, bool parameterise_on_surface,
                      const CNS_sp_surface_info* info, CNS_sp_options* options, const double* fractions, int n);
// Whether the model length of the segment from a to b, estimated with the
// samples' scales, is within `RES_linear` or below twice the tolerance.
bool CNS_segment_too_short(const pspace_sample* a, const pspace_sample* b, const CNS_sp_options* options);
// The parameter box of the 2-D B-curve as an SP-curve on the surface.
bool CNS_piece_uv_box(CNS_uv* box_low, CNS_uv* box_high, B_CURVE_s* b_curve, node* surface);
// Whether the box lies inside the surface's ranges; each side inside is
// moved to the range end on that side when that end is set.
bool CNS_box_inside_surface(CNS_uv* box_low, CNS_uv* box_high, const CNS_sp_surface_info* info);
// 1 when a > |b|, -1 when a < -|b|, 0 otherwise.
int CNS_sign_beyond(double a, double b);
// Moves end samples lying next to a degeneracy of the surface onto the
// curve's tangent there; true when one moved. `*coincident` is set when
// both lie next to degeneracies at one model point.
bool CNS_degenerate_end_samples(bool* coincident, pspace_sample* a, pspace_sample* b, node* curve,
                                bool parameterise_on_surface, int sense, const CNS_sp_surface_info* info,
                                const CNS_sp_options* options);
// Moves x along the degeneracy's axis to where s's tangent line meets it,
// when that lies in the surface's box; true when moved.
bool CNS_tangent_meets_degeneracy(pspace_sample* x, const pspace_sample* s, const QSU_degeneracy_t* degeneracy,
                                  const CNS_sp_surface_info* info);
// (0, 1) for a degeneracy at one u, (1, 0) otherwise.
CNS_uv CNS_degeneracy_axis(const QSU_degeneracy_t* degeneracy);
// Where the line through p along d meets the line through q along e; lines
// that are one line meet at q; parallel ones do not meet.
bool CNS_uv_lines_meet(CNS_uv* out, CNS_uv p, CNS_uv d, CNS_uv q, CNS_uv e);
// Whether (u, v) lies in the surface's box (slack of the angular
// precision; null ends and periodic directions do not limit).
bool CNS_uv_in_surface_box(double u, double v, const CNS_sp_surface_info* info);

// The fractions of a piece's curve span at which it is tested, in order.
inline constexpr double CNS__test_fractions[5] = {1.0 / 2.0, 1.0 / 3.0, 2.0 / 3.0, 2.0 / 5.0, 4.0 / 7.0};
// Split positions in order of preference: row 0 when no failing fraction is
// known, row i + 1 when the piece failed first at test fraction i.
inline constexpr double CNS__split_fractions[6][5] = {
    {1.0 / 2.0, 4.0 / 7.0, 2.0 / 5.0, 1.0 / 3.0, 2.0 / 3.0}, {1.0 / 2.0, 4.0 / 7.0, 2.0 / 5.0, 1.0 / 3.0, 2.0 / 3.0},
    {4.0 / 7.0, 2.0 / 3.0, 1.0 / 2.0, 2.0 / 5.0, 1.0 / 3.0}, {2.0 / 5.0, 1.0 / 3.0, 1.0 / 2.0, 4.0 / 7.0, 2.0 / 3.0},
    {1.0 / 3.0, 2.0 / 5.0, 1.0 / 2.0, 4.0 / 7.0, 2.0 / 3.0}, {2.0 / 3.0, 4.0 / 7.0, 1.0 / 2.0, 2.0 / 5.0, 1.0 / 3.0}};

// Rewrites the trial SP-curve from the piece on top of the stack and tests
// it at the test fractions in order: the index of the first unfit one, or
// -1 when it fits at all five (0 when the trial curve cannot be rewritten).
int CNS__first_unfit_fraction(CNS_sp_sample_stack* stack, const pspace_sample* start, const pspace_sample* end,
                              node* curve, bool curve_on_surface, const CNS_sp_surface_info* info,
                              CNS_sp_options* options);

// A reference for `CNS__deviation_verdict`: a point with a unit direction,
// two reference chords (start and end each), a fraction and the tolerance.
struct CNS_deviation_reference {
    vector point;
    vector direction;
    vector chord_starts[2];
    vector chord_ends[2];
    double fraction;
    double tolerance;
};
// A when t is below `RES_relative`, b when above 1 - `RES_relative`, else
// the point at t on the segment. Nothing calls it but the verdict below.
vector CNS__interpolate_points_clamped(vector a, vector b, double t);
// The verdict of x against the reference: mode 1 measures x - point,
// without its component along the direction when `remove_along`; mode 2
// accepts x near a chord's end while the point is near its start, else
// measures x - point without its component along the chords' directions
// interpolated at the fraction. Nothing in the generator calls it.
CNS_fit_verdict CNS__deviation_verdict(vector x, const CNS_deviation_reference* reference, int mode,
                                       bool remove_along);

// Places the control point of the top piece and tests it: 0 fits, 1 no
// control point or a corrected tangent, 2 unfit or badly shaped, 3 a sharp
// turn at a degeneracy. `*failing` gets the first unfit test fraction (-1
// when none was found). The samples are copied back on success only.
int CNS__fit_polygon_segment(CNS_sp_sample_stack* stack, pspace_sample* start, pspace_sample* end, node* curve,
                             bool curve_on_surface, const CNS_sp_surface_info* info, CNS_sp_options* options,
                             int* failing);
// Whether the control polygon of the top piece runs wild: its midpoint
// far off or far along the chord, or a leg's midpoint out of the box.
bool CNS__segment_shape_bad(const CNS_sp_sample_stack* stack, const pspace_sample* start, const pspace_sample* end,
                            const CNS_sp_surface_info* info, const CNS_sp_options* options);
// Whether the tangents turn by more than 72 degrees with a degeneracy near
// either end.
bool CNS__turn_at_degeneracy(const pspace_sample* start, const pspace_sample* end, const CNS_sp_surface_info* info,
                             const CNS_sp_options* options);
// Whether both ends lie at a surface degeneracy (within 3 x tolerance).
bool CNS__ends_at_degeneracies(const pspace_sample* start, const pspace_sample* end,
                               const CNS_sp_surface_info* info, const CNS_sp_options* options);
// Depth 30 reached, or the piece shorter than `CNS__min_segment_length`.
bool CNS__segment_too_short(const pspace_sample* start, const pspace_sample* end, int depth, double tolerance);
// max(chord of the curve points, mean speed x parameter span); speeds are
// at least `floor`, 1.0 when neither end knows its own.
double CNS__segment_length_estimate(const pspace_sample* start, const pspace_sample* end, double floor);
// max(0.1 x tolerance, 10 x `RES_linear`).
double CNS__min_segment_length(double tolerance);

// The continuation of the split loop after the piece of `segment` gave r:
// the new running result; may push, re-base or clear pending segments.
// `committed` counts the polygon points this split has committed.
CNS_polygon_result CNS__continue_after_piece(CNS_sp_sample_stack* stack, CNS_sp_pair_stack* segments,
                                             const CNS_sp_sample_pair* segment, const CNS_polygon_result* r,
                                             CNS_uv accumulated, CNS_uv input_shift,
                                             const CNS_polygon_result* running, int depth, int loop_count,
                                             int committed, double tolerance);
CNS_polygon_result CNS__continue_after_fit(CNS_sp_pair_stack* segments, const CNS_sp_sample_pair* segment,
                                           const CNS_polygon_result* r, CNS_uv accumulated,
                                           const CNS_polygon_result* running, int depth, int loop_count,
                                           int committed);
CNS_polygon_result CNS__continue_after_seam(CNS_sp_sample_stack* stack, CNS_sp_pair_stack* segments,
                                            const CNS_sp_sample_pair* segment, const CNS_polygon_result* r,
                                            CNS_uv accumulated, const CNS_polygon_result* running, int depth,
                                            int loop_count, int committed, double tolerance);
CNS_polygon_result CNS__continue_after_degeneracy(CNS_sp_sample_stack* stack, CNS_sp_pair_stack* segments,
                                                  const CNS_sp_sample_pair* segment, const CNS_polygon_result* r,
                                                  CNS_uv accumulated, CNS_uv input_shift,
                                                  const CNS_polygon_result* running, int depth, int loop_count,
                                                  int committed, double tolerance);
// Whether two samples stand for one point: target parameters within the
// angular precision, or surface points nearer than max(0.01 x tolerance,
// `RES_linear`).
bool CNS__samples_coincide(const pspace_sample* first, const pspace_sample* second, double tolerance);

// The answer for a piece that neither fits nor may be split: a seam
// crossing (3), a re-projected end (6), a two-piece bridge (0), a
// degeneracy (4), else failure (7).
CNS_polygon_result CNS__resolve_difficult_segment(CNS_sp_sample_stack* stack, int r, pspace_sample start,
                                                  pspace_sample end, double shift_u, double shift_v, node* curve,
                                                  bool curve_on_surface, int sense, const CNS_sp_surface_info* info,
                                                  CNS_sp_options* options);
// Bridges the samples by two quadratic pieces meeting with one tangent: on
// success the first is committed and the second written above the top.
// Needs two free stack entries.
bool CNS__fit_two_piece_g1(CNS_sp_sample_stack* stack, pspace_sample* start, pspace_sample* end, double shift_u,
                           double shift_v, node* curve, bool curve_on_surface, const CNS_sp_surface_info* info,
                           CNS_sp_options* options);
// Whether the piece bends too much on the surface to be tried as one.
bool CNS__segment_too_curved(const pspace_sample* start, const pspace_sample* end, const CNS_sp_surface_info* info,
                             const CNS_sp_options* options);

// ---------------------------------------------------------------------------
// Isoparameter extraction (cns_extracted_curve.cpp), hull clashes
// (cns_hull.cpp) used by the surface
// enquiries, and the point-near-segment test
// (cns_point_near_segment.cpp).
// ---------------------------------------------------------------------------

// A new curve of the surface at constant u (direction 0: the curve runs
// along v) or v (any other direction), in the simplest exact form the
// surface allows: a copy of the section or profile, a line, a circle, a
// B-curve, a blend boundary curve, a PE curve, else a straight parameter
// line as an SP-curve (`force_sp_line`, or a parameter outside the natural
// range with `allow_extended`). Every node made takes `permanence` (2
// permanent, 3 temporary). Null for analytic surfaces, at a degenerate end
// and wherever the line does not exist.
node* CNS_extracted_curve(node* surface, int direction, double parameter, bool allow_extended, bool force_sp_line,
                          int permanence);
// The straight parameter line of the surface as an SP-curve over the
// natural or (`use_extended`) the extended range of the other direction.
node* CNS_extracted_sp_line(node* surface, int direction, double parameter, bool use_extended, int permanence);
// The extracted curves by surface kind.
node* CNS_extracted_swept(SWEPT_SURF_s* swept, int direction, double parameter, int permanence);
node* CNS_extracted_spun(SPUN_SURF_s* spun, int direction, double parameter, int permanence);
node* CNS_extracted_offset_swept(OFFSET_SURF_s* offset, int direction, double parameter, int permanence);
node* CNS_extracted_offset_spun(OFFSET_SURF_s* offset, int direction, double parameter, int permanence);
node* CNS_extracted_b_surface(B_SURFACE_s* b_surface, int direction, double parameter, int permanence);
node* CNS_extracted_blended_edge(BLENDED_EDGE_s* blend, int direction, double parameter, int permanence);
// The boundary curve of a blended edge on `side` (0 or 1), oriented along
// the blend's u; null when none is found.
node* extract_blend_edge(BLENDED_EDGE_s* blend, int side, int permanence);

// The isoparameter SP-curve at c = `parameter` of u (`constant_u`) or v
// over [t0, t1] of the other parameter.
node* CNS_sp_curve_uv_line(node* surface, double parameter, double t0, double t1, bool constant_u, int permanence);

// The clash code of two hulls: 0 one lies in the other (a point hull in
// the other, a corner of one solid inside the other, or solid centres
// closer than half their shortest edges), 1 they may clash, 2 apart, 3 one
// corner of one touches the other and its other corners lie outside, 4
// several corners lie on a face of the other and the rest outside.
int CNS_hulls_clash(const HULL_s* first, const HULL_s* second);

// True when the point lies closer than w + 2 `RES_linear` to the line
// through a and b and its foot lies between a and b (each end within
// `RES_linear`); when a and b coincide, true when the point lies closer
// than w + 2 `RES_linear` to a.
bool CNS_point_near_segment(vector point, vector a, vector b, double w);

// ---------------------------------------------------------------------------
// The steps of the hull clash test, each callable on its own
// (cns_hull.cpp). r is the tolerance; hulls that are null or whose counts
// do not fit their vectors are never excluded.
// ---------------------------------------------------------------------------

// Runs `CNS_hull_face_against_corners` over the planes of hull_a in order
// while it answers 4 (undecided); the last answer (4 for no planes).
int CNS_hull_faces_against_corners(vector* contact, const HULL_s* hull_a, const HULL_s* hull_b, double r);
// The corners of hull_b against plane `index` of hull_a: 0 all outside it,
// 1 one touches hull_a (stored in `contact`) and the rest lie outside, 2 one
// touches and not all the rest lie outside, 3 several touch and the rest
// lie outside, 4 undecided (also a corner inside hull_a beyond the plane,
// or an index out of range). Plane 0 of a planar hull_a answers 4 when
// `CNS_corners_meet_plane`, else 0.
int CNS_hull_face_against_corners(vector* contact, const HULL_s* hull_a, const HULL_s* hull_b, int index, double r);
// True unless every corner of hull_b lies more than r from plane 0 of
// hull_a, all on one side.
bool CNS_corners_meet_plane(const HULL_s* hull_a, const HULL_s* hull_b, double r);
// The corners of `hull` against the oriented box at `corner` with face
// normals `normal_a`, `normal_b` (and their cross product) and edge lengths
// a, b, c along them: 0 a corner lies inside, 2 all corners lie beyond one
// face, 1 otherwise.
int CNS_box_corners_against_slabs(const HULL_s* hull, vector corner, vector normal_a, vector normal_b,
                                  double length_a, double length_b, double length_c, double r);

// ---------------------------------------------------------------------------
// Sanitising composite curves and surfaces (cns_cpc_cps_support.cpp,
// cns_cpc_sanitise.cpp, cns_cps_sanitise.cpp).
//
// The sanitisers split every Bezier segment or patch of a composite whose
// control polygon has a null chord, bulges, turns through more than a right
// angle or (patches) twists, until each piece is acceptable, and record the
// outcome in the Bezier form's `check`: 'U' unexamined, 'S' subdivided, 'V'
// valid, 'I' invalid; 'V' and 'I' are final. Split halves take the
// composite's node class; a split records its parameter in the unit range
// (square) of its top-level segment (patch). Subdivision under one top-level
// piece stops at `CNS_sanitise_depth_limit` levels: a deeper split is a
// failure of this module. Counts, orders and dimension of the form, and the
// trees under it, are checked against their arrays before anything is read:
// a mismatch gives 5 and 'I'.
//
// The patch checks run under `GCH_check_handler`: a fault reported ends the
// check with its code; `result` (three doubles, set null first by the
// handler) receives the place of the fault. Points coincide when
// `GCH__points_coincide` says so; control points are compared with their
// weights divided out.
// ---------------------------------------------------------------------------

struct QSU_side_flags;

inline constexpr int CNS_sanitise_depth_limit = 50;
// The exceptions of the error checkers (class 8, module "CNS").
inline constexpr int CNS_code_bad_segment = 181;
inline constexpr int CNS_code_bad_patch = 182;

// `count` control points of `dimension` doubles as Cartesian points (the
// weight divided out for dimension 4).
void CNS__cartesian_points(vector* out, const double* values, int count, int dimension);

// Runs `GCH__full_basic_segment` on a new segment under `GCH_check_handler`;
// on a fault copies its result vector into `result` and raises exception 181.
void CNS__cpc_error_checker(vector* result, BASIC_SEGMENT_s* segment, int order, int dimension);
// Runs `CNS__patch_check` on a new patch whose box in its top-level patch is
// [u_low, u_high] x [v_low, v_high]; a fault, or a degenerate side that does
// not lie on the top-level patch's boundary (a whole-number parameter),
// raises exception 182 with the place in `result`.
void CNS__cps_error_checker(vector* result, BASIC_PATCH_s* patch, int u_order, int v_order, int dimension,
                            double u_low, double u_high, double v_low, double v_high);

// The patch checks, for use under `GCH_check_handler`: true when
// acceptable. `CNS__patch_check` runs the basic check, the collapse test,
// the tree's side test, the coincidence of degenerate sides and the corner
// chords; a failure that reported nothing is fault 134 "Invalid $node".
bool CNS__patch_check(vector* result, node* patch, int u_order, int v_order, int dimension);
// Node type (16), box, lengths above `RES_linear` when set (3), weights
// above 0 (17), control points in the safe box (12), else fault 134.
bool CNS__basic_patch_check(vector* result, node* patch, int u_order, int v_order, int dimension);
// True (the first control point in `result`) when every row, or every
// column, of the mesh is one point; reports nothing.
bool CNS__patch_collapsed(vector* result, node* patch, int u_order, int v_order, int dimension);
// The degenerate sides of the whole tree: none, one, or two opposite ones
// across an order above 2; each must be degenerate in every leaf along it
// (fault 147 with a corner or leaf control point).
bool CNS__patch_tree_sides_check(vector* result, node* tree, int u_order, int v_order, int dimension);
// Every point of a degenerate side coincides with every later one (fault
// 147 with the earlier point). `points`: the Cartesian mesh, row by row.
bool CNS__degenerate_sides_coincide(vector* result, const vector* points, int u_order, int v_order,
                                    const QSU_side_flags& sides);
// The polyline check of a count of points taken `stride` apart.
using CNS_polyline_check = bool (*)(vector* result, const vector* points, int count, int stride);
// Each boundary polyline of a side that is not degenerate (row 0, last row,
// column 0, last column) passes `check`, whose own fault only warns; a
// failure is fault 149 "Null chord at corner(s)".
bool CNS__corner_chords_check(vector* result, const vector* points, int u_order, int v_order,
                              CNS_polyline_check check, const QSU_side_flags& sides);
// True when every leaf of the tree along the side (end 0 start, 1 end, of
// direction 'U' or 'V') is degenerate there; otherwise `result` holds a
// control point of the first leaf that is not. Reports nothing.
bool CNS__side_leaves_degenerate(vector* result, node* tree, int end, char direction, int u_order, int v_order,
                                 int dimension);
// A "SUPER_PATCH" with patch halves, split direction and split parameter
// (fault 133 "Invalid $node", result null).
bool CNS__super_patch_check(vector* result, node* patch);

// The twist test of a Bezier patch (fault 150): the legs of the mesh as
// unit vectors, a corner normal for each quadrant at each point. A point
// whose every quadrant has parallel legs running one way, two normals of a
// cell more than a right angle apart, or antiparallel normals meeting at a
// point (a fold) fail; `result` holds the mesh point.
bool CNS__patch_twist_check(vector* result, node* patch, int u_order, int v_order, int dimension);
bool CNS__twist_test(vector* result, const vector* points, int u_order, int v_order, const QSU_side_flags& sides,
                     node* patch);
// `normals`: four per mesh point in the quadrant order +u+v, -u+v, -u-v,
// +u-v; a missing quadrant's slot is the null vector.
bool CNS__twist_cell_test(vector* result, const vector* points, const vector* normals, int u_order, int v_order,
                          const QSU_side_flags& sides);
bool CNS__twist_fold_test(vector* result, const vector* points, const vector* normals, int u_order, int v_order,
                          const QSU_side_flags& sides);

// Sanitises a CPC: 0 valid ('V', or 'S' when both flags are 0; a CPC marked
// 'V' is not touched), 1 a bad weight, 2 a null end chord (its point in
// `result`), 3 subdivision failed in this module, 4 the full check of the
// result failed, 5 marked 'I' already, damaged counts, or another fault.
// Every code but 0 leaves 'I'. An error of another module is passed on
// (class 6) after `check` is set to 'I'. Receive passes (0, 1).
int CNS_sanitise_cpc(vector* result, CPC_s* cpc, int self_intersection, int validate);
// The segment over [start, end] of its top-level segment, or a new
// "SUPER_SEGMENT" of sanitised halves replacing it (the segment freed);
// `depth` levels below the top. Unwinds on a failure.
node* CNS__sanitise_segment(vector* result, node* segment, int order, int dimension, double start, double end,
                            int permanence, int depth);
// The parameter splitting a null chord i at (i + 0.5) / (order - 1).
bool CNS__null_chord_split_parm(double* t, const BASIC_SEGMENT_s* segment, int order, int dimension);
// The parameter at which the two halves turn equally, for a polygon
// turning more than a right angle plus the angular precision.
bool CNS__turning_split_parm(double* t, BASIC_SEGMENT_s* segment, int order, int dimension);
// Splits at t into checked halves (`CNS__cpc_error_checker`) joined by a new
// "SUPER_SEGMENT" whose `split` is start + (end - start) t.
SUPER_SEGMENT_s* CNS__split_segment(vector* result, const BASIC_SEGMENT_s* segment, int order, int dimension,
                                    double t, double start, double end, int permanence);
// The first null chord of `count` points of `dimension` doubles: the last
// chord, then chords 0 up to count - 4, then chord count - 3.
bool CNS__null_chord(int* index, const double* vertices, int count, int dimension);
// The turning angle of the control polygon, weights divided out.
double CNS__polygon_turning(const double* vertices, int count, int dimension);
// The parameter in (0, 1) at which the two halves of a polygon of total
// turning `turning` turn equally (`REL_two_point` at `scale`); 0.5 when the
// root finder fails.
double CNS__turning_balance_parm(const double* vertices, int count, int dimension, double turning, double scale);

// Sanitises a CPS: 0 valid ('V'), 1 a bad weight, 2 a chord or side fault
// (62, 147, 149), 3 subdivision failed in this module, 5 marked 'I'
// already, damaged counts, or another fault; every code but 0 leaves 'I'.
// The self-intersection flag only warns "Self-intersection check requested
// of CNS_sanitise_cps" on success; the validate flag has no effect.
int CNS_sanitise_cps(vector* result, CPS_s* cps, int self_intersection, int validate);
// The patch over [u_low, u_high] x [v_low, v_high] of its top-level patch,
// or a new "SUPER_PATCH" of sanitised halves replacing it (the patch
// freed). `columns`: the direction flag (set: lines along v examined
// first). Unwinds on a failure.
node* CNS__sanitise_patch(vector* result, node* patch, int u_order, int v_order, int dimension, double u_low,
                          double u_high, double v_low, double v_high, bool columns, int permanence, int depth);
// Splits at t (in u when `in_u`) into checked halves joined by a new
// "SUPER_PATCH"; the halves' boxes are returned.
SUPER_PATCH_s* CNS__split_patch(vector* result, interval* first_u, interval* first_v, interval* last_u,
                                interval* last_v, const BASIC_PATCH_s* patch, int u_order, int v_order,
                                int dimension, double t, bool in_u, interval u_range, interval v_range,
                                int permanence);
// `CNS__split_patch` with the same arguments and result.
SUPER_PATCH_s* CNS__split_patch_forward(vector* result, interval* first_u, interval* first_v, interval* last_u,
                                        interval* last_v, const BASIC_PATCH_s* patch, int u_order, int v_order,
                                        int dimension, double t, bool in_u, interval u_range, interval v_range,
                                        int permanence);
// The split tests of a patch: a null chord (its split direction in
// `*in_u`), a bulging line, a turning line, each over the lines of
// direction `columns` (set: columns, lines along v).
bool CNS__patch_null_chord_split_parm(double* t, bool* in_u, const BASIC_PATCH_s* patch, int u_order, int v_order,
                                      int dimension, bool columns);
bool CNS__patch_bulge_split_parm(double* t, BASIC_PATCH_s* patch, int u_order, int v_order, int dimension,
                                 bool columns);
bool CNS__patch_turning_split(double* t, const BASIC_PATCH_s* patch, int u_order, int v_order, int dimension,
                              bool columns);
// Copies column `index` (`columns` set) or row `index` of the mesh, as
// stored (dimension doubles a point).
void CNS__patch_mesh_line(double* out, const BASIC_PATCH_s* patch, int u_order, int v_order, int dimension,
                          bool columns, int index);
// A new CPS of `col_count` x `row_count` patches from their vertices
// (u_order x v_order x dimension doubles a patch, column fastest), each
// checked and sanitised; `check` 'V' with `validate`, else 'S'; permanent
// for permanence 2. None when a patch fails its check or subdivision fails
// in this module; an error of another module is passed on (class 6).
CPS_s* cps_internal(int dimension, int col_count, int row_count, int u_order, int v_order, const double* vertices,
                    char sense, int permanence, bool validate);
// `cps_internal` in a temporary frame, cleared when it makes none.
CPS_s* CNS_create_cps(int dimension, int col_count, int row_count, int u_order, int v_order, const double* vertices,
                      char sense, int permanence, bool validate);

// ---------------------------------------------------------------------------
// Blended edges (cns_blended_edge.cpp and the files of its pieces)
// ---------------------------------------------------------------------------

struct GDS_blend_side;
struct box;

// The sides of a blend: side 0 and side 1, and per side a companion (the
// second surface of a cliff edge), null unless that side is a cliff edge.
// The records are read and rewritten in place.
struct CNS_blend_sides {
    GDS_blend_side* side[2];
    GDS_blend_side* companion[2];
};

// The surface swept by a ball rolling on the two sides, sought near
// `help_point` within `within` (null: anywhere), its nodes of `permanence`
// (2 permanent, 3 temporary), starting and ending at `start` and `end` when
// these are not null vectors. `*status` 0 made; 1 failed; 2 an offset went
// beyond its limit; 6 a chamfer made only as a temporary construction
// surface. Answers the new surface or null.
node* CNS_blended_edge(int* status, CNS_blend_sides* sides, vector help_point, const vector* side_help_points,
                       const box* within, const box* side_boxes, int permanence, vector start, vector end);

// ---------------------------------------------------------------------------
// Bezier segment trees (cns_segment_tree.cpp): the cached box, hull and
// derivative bound of a basic segment, the search, copy, rescaling,
// permanence and freeing of whole trees, and the box and bound of a
// PARACURVE's tree. A tree deeper than `QCU_segment_tree_depth_limit`, or
// one that reaches a node twice, is corrupt: the tree operations raise the
// corrupt-file failure (class 8, code 164) for it before changing anything.
// A segment holding fewer than order x dimension values has no box, hull or
// bound.
// ---------------------------------------------------------------------------

// The segment's `segment_box` (control points of `order` x `dimension`
// doubles, weights divided out), computed and stored (logged) when still
// null, copied to `out`; `out` null for a short segment. Returns `out`.
box* CNS_ensure_seg_box(box* out, BASIC_SEGMENT_s* segment, int order, int dimension);
// The segment's `hull`, built and attached when still null: permanent for a
// permanent segment (logged first), else moved into the segment's own
// temporary frame. Null for a short segment.
HULL_s* CNS_ensure_seg_hull(BASIC_SEGMENT_s* segment, int order, int dimension);
// The segment's `t_length`, set to `SOL_bezier_deriv_bound` of its control
// points (logged) when still null.
double CNS_ensure_seg_deriv_bound(BASIC_SEGMENT_s* segment, int order, int dimension);

// The node of the tree whose interval is [want_low, want_high] (ends equal
// to 72 double epsilons), starting from `tree` over [low, high]; null when
// no node has that interval.
node* CNS_find_segment_of_interval(double low, double high, node* tree, double want_low, double want_high);
// A copy of the tree in the permanence asked (2 permanent, else temporary),
// the hull of every basic segment copied with it.
node* CNS_copy_segment_tree(node* root, int permanence);
// Maps every `split` of the tree from [a, b] to [c, d] (logged) and raises
// `*max` (null: none yet) to the largest `t_length` in the tree.
void CNS_rescale_segment_tree(double* max, node* root, double a, double b, double c, double d);
// Makes every node of the tree, and the hull of every basic segment,
// permanent (tagged); nodes already permanent are left alone.
void CNS_make_segment_tree_permanent(node* root);
// Frees every node of the tree and the hull of every basic segment.
void CNS_free_segment_tree(node* root);

// The union of the ensured boxes of the basic segments of segment tree `seg`
// of the PARACURVE's CPC; null when the CPC has no such tree or no box.
box* CNS_paracurve_box(box* out, PARACURVE_s* paracurve);
// The `t_length` of the root of that tree when set; otherwise the largest
// ensured `t_length` of its basic segments, stored into a super-segment
// root. Null when the CPC has no such tree.
double CNS_paracurve_deriv_bound(PARACURVE_s* paracurve);

// ---------------------------------------------------------------------------
// SP-curve charts, isoparameter SP lines, extension and joining
// (cns_sp_curve.cpp), and the curve utilities they use (cns_vertex.cpp)
// ---------------------------------------------------------------------------

// A new chart of the SP-curve in its node class: points from the start to
// the end of its interval, every chord turning less than 0.4 radians from
// the curve's tangents (`angular_error` 0.4), `chordal_error` the largest
// distance of the curve from a chord found (at least `RES_linear`). Built
// with the thread's `RES_linear` at the session value, put back on every
// exit; null when that value is refused. The working list is cleared.
SP_CHART_s* CNS_sp_build_chart(SP_CURVE_s* curve);

// Lengthens a straight SP line (a 2-D B-curve of degree 1 with two
// vertices, not rational, not an isoparameter line of its surface) to the
// parameter box (null: none), completed from the surface's natural ranges
// and narrowed to the nearest discontinuity lines beyond its ends. An end
// moves at most ten times the line's parameter length, also towards a side
// the box leaves open; towards a bounding side without limit when
// `allow_unbounded` is set. A crossing inside the old range is a warning
// ("Knot doesn't extend domain when expected to!") and leaves that end.
// True when the curve changed: its chart is then freed, its scales null and
// its flags unknown.
bool CNS_extend_sp_curve(SP_CURVE_s* curve, const uvbox* box, bool allow_unbounded);

// The two B-curves joined at the end of the first and the start of the
// second, in `permanence`: same degree, vertex dimension and rationality,
// not periodic, each with a knot of full multiplicity at the joint (else
// null). The second's knots are shifted to start at the first's last knot;
// the vertices are concatenated with the joint vertex once and the joint
// knot of multiplicity degree. Two straight pieces of degree 1 whose joint
// lies within `RES_linear` of the line through their outer ends give that
// line of two vertices. Counts beyond 32767 are reported (class 2), null.
B_CURVE_s* CNS_join_b_curves_2d(B_CURVE_s* const pair[2], int permanence);

// The SP-curve in `permanence` of the two bounded SP-curve pieces joined:
// both on the same surface, sense '+', the end of the first and the start
// of the second relaxed together when further apart than `RES_linear`
// (session value), the B-curves cut to the pieces, which must meet keeping
// their direction. Null when any of that fails; the cut pieces are deleted.
SP_CURVE_s* CNS_join_sp_pieces(bounded_curve first, bounded_curve second, int permanence);

// A new permanent B-curve of the piece of the B-curve between the two
// parameters (clamped ends); null when the extraction fails.
B_CURVE_s* b_curve_of_interval(B_CURVE_s* curve, double t_low, double t_high);

// Whether two vectors point the same way: their unit vectors, times the
// larger length (at least 100 `RES_linear`), lie within `RES_linear`; false
// for a vector of (scaled) unit length at most 1.6e-14.
bool same_direction(vector a, vector b);
