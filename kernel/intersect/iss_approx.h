// ISS approximate intersection curves: the internal records and routines
// shared by the sources iss_approx*.cpp. The entry `ISS_intersect_approx`
// and its result record are declared in iss.h.
//
// An approximation is a chain of segment pairs (`ISS_sgmnt_pair`), one
// parameter-space segment per surface between two vertex pairs, with a
// 3-space vertex at every boundary. All records are workspace blocks of the
// temporary frame the driver opens; only the output SP-curves, their cvecs
// and the further result records outlive the call.
#pragma once

#include "kernel/construct/cns.h"
#include "kernel/intersect/iss.h"

struct ISS_sgmnt;
struct ISS_sgmnt_pair;

// A point of one SP-curve on one surface.
struct ISS_vrtx {
    ISS_sgmnt* starts;    // segment starting here, or null
    ISS_sgmnt* interior;  // segment holding it as interior vertex, or null
    ISS_sgmnt* ends;      // segment ending here, or null
    vector point;         // 3-space point (null for a constructed control vertex)
    double u;
    double v;
    double du;            // unit parameter-space tangent, null when unknown
    double dv;
    double u_scale;       // |Su| and |Sv| at the vertex, 1.0 by default
    double v_scale;
    int sample_code;      // -1 not sampled, 1 to 4 from the sampler, 0 constructed
    int tangent_status;   // -1 none, 1 estimated, 2 central, 3 from 3-space
    ISS_vrtx* next;       // next interior vertex of the same segment
};

// Two vertices standing for one place of the intersection, surface 1's first.
struct ISS_vrtx_pair {
    ISS_vrtx v[2];
};

// 3-space data at a boundary between spans.
struct ISS_three_space_vrtx {
    ISS_sgmnt_pair* starts;
    ISS_sgmnt_pair* ends;
    vector point;
    vector tangent;
    double uncertainty;  // uncertainty factor (see `ISS__intersection_uncertainty`)
    double curve_parm;   // chordal parameter along the chain, 0 to 1
};

// One parameter-space span of one SP-curve.
struct ISS_sgmnt {
    ISS_sgmnt_pair* owner_1;
    ISS_sgmnt_pair* owner_2;
    ISS_vrtx* start;
    ISS_vrtx* end;
    ISS_vrtx* interior;  // list head; unset (u null) when there is no interior vertex
};

// Status values of a segment pair.
inline constexpr int ISS_pair_new = -2;
inline constexpr int ISS_pair_unshaped = -1;
inline constexpr int ISS_pair_shaped = 0;
inline constexpr int ISS_pair_unshapeable = 1;
inline constexpr int ISS_pair_invalid = 2;
inline constexpr int ISS_pair_valid = 3;

// One span: a segment on each surface.
struct ISS_sgmnt_pair {
    ISS_sgmnt_pair* next;
    ISS_sgmnt_pair* previous;
    ISS_sgmnt_pair* next_in_list;
    ISS_sgmnt* sgmnt[2];
    ISS_three_space_vrtx* start;
    ISS_three_space_vrtx* end;
    double deviation;
    int status;
    int stall;  // NULL_INT when reset
    double worst_parm;
    vector worst_point[2];
    vector worst_tangent[2];
};

// A bounded SP-curve piece.
struct ISS_sp_piece {
    cvec* start;
    cvec* end;
};

// One intersection curve as a chain of segment pairs and, after output,
// its paired SP-curve pieces.
struct ISS_SP_pair {
    ISS_SP_pair* next;
    ISS_sgmnt_pair* first;
    int piece_count;  // -1 until output
    ISS_sp_piece* pieces[2];
};

struct ISS_approx_problem {
    const svec* start[2];
    const svec* end[2];
    const svec* middle[2];
    double tolerance;
    double max_tolerance;
    bool tolerance_is_resolution;
};

struct ISS_approx_control {
    node* opening_mark;
    int lifetime;
    double gap_fraction;
    bool match_closest;
    int refinement_order;
    int size_class;
};

// What one SP-curve gives at a parameter.
struct ISS_tangent_space {
    vector point;
    vector tangent;
    vector normal;
};

// Per-thread evaluation buffers for a segment pair's knots and polygons.
struct ISS_approx_buffers {
    double* knots;
    double* polygon[2];  // (u, v) pairs
};

using ISS_surface_infos = CNS_sp_surface_info[2];

// ---------------------------------------------------------------------------
// Records and small tests (iss_approx.cpp)
// ---------------------------------------------------------------------------

// Whether x lies within the limit: x <= limit, or within `RES_linear` of it
// when `slack`.
bool ISS__within(double x, double limit, bool slack);
// The slack of deviation tests: allowed unless the tolerance is the resolution.
inline bool ISS__deviation_slack(const ISS_approx_problem* p) { return !p->tolerance_is_resolution; }
bool ISS__approx_tol_exceeded(const ISS_approx_problem* p);
void* ISS__approx_alloc(int n_bytes);
void* ISS__approx_alloc_kept(int n_bytes, const ISS_approx_control* c);
// A fresh vertex: no links, null point, parameters and tangent, scales 1.0,
// sample code and tangent status -1.
void ISS__fresh_vrtx(ISS_vrtx* v);
void ISS__fresh_three_space_vrtx(ISS_three_space_vrtx* t);
// A new pair of `kind` (0 none, 1 start, 2 end, 3 both boundary vertices).
ISS_sgmnt_pair* ISS__new_sgmnt_pair(int kind);
int ISS__approx_size_limit(const ISS_approx_control* c);
bool ISS__approx_too_large(const ISS_SP_pair* chain, const ISS_approx_control* c);
bool ISS__sgmnt_simple(const ISS_sgmnt* s);
inline bool ISS__sgmnt_pair_simple(const ISS_sgmnt_pair* p) { return ISS__sgmnt_simple(p->sgmnt[0]); }
bool ISS__has_interior(const ISS_sgmnt* s);
int ISS__interior_count(const ISS_sgmnt* s);
int ISS__sgmnt_order(const ISS_sgmnt* s);
int ISS__sgmnt_vrtx_count(const ISS_sgmnt* s);
// The clamped uniform knots of a segment (order-many 0s, the interior
// knots, order-many 1s) and its (u, v) polygon; the counts written.
int ISS__sgmnt_knots(double* knots, const ISS_sgmnt* s);
int ISS__sgmnt_polygon(double* polygon, const ISS_sgmnt* s);
ISS_three_space_vrtx* ISS__three_space_parent(const ISS_vrtx* v);
// Unsets an interior head (null parameters, no next).
void ISS__unset_interior(ISS_sgmnt* s);
bool ISS__vector_complete(vector v);

// ---------------------------------------------------------------------------
// Evaluation, tangent spaces and closest points (iss_approx_eval.cpp)
// ---------------------------------------------------------------------------

// (u, v) and `n` derivatives of the segment at t (rows of 2).
void ISS__sgmnt_eval(double* out, const ISS_sgmnt* s, double t, int n, const double* knots, const double* polygon);
int ISS__approx_buffers(ISS_approx_buffers* out, const ISS_sgmnt_pair* pair, int mode);
bool ISS__sgmnt_pair_spline_data(ISS_approx_buffers* out, const ISS_sgmnt_pair* pair);
// Empties the buffer records of thread slot `slot`.
void ISS__reset_approx_buffers(int slot);
int ISS__tangent_space(ISS_tangent_space* out, const ISS_sgmnt* s, double t, const CNS_sp_surface_info* info,
                       const double* knots, const double* polygon);
int ISS__sgmnt_pair_tangent_spaces(ISS_tangent_space out[2], const ISS_sgmnt_pair* pair, double t,
                                   const ISS_surface_infos& info, const ISS_approx_control* c,
                                   const ISS_approx_buffers* buffers);
double ISS__stationary_parm_on_sgmnt(const ISS_sgmnt* s, vector x, double t0, const CNS_sp_surface_info* info,
                                     const double* knots, const double* polygon);
bool ISS__outside_parm_box(double u, double v, const CNS_sp_surface_info* info);

// 2-D vectors: (u, v) differences.
struct ISS_v2 {
    double u;
    double v;
};
double ISS__angle_2d(ISS_v2 a, ISS_v2 b);
ISS_v2 ISS__unit_2d(ISS_v2 a);
ISS_v2 ISS__mirror_about_chord(ISS_v2 t, ISS_v2 c);
bool ISS__parallel_2d(ISS_v2 a, ISS_v2 b);
bool ISS__parallel_scaled(ISS_v2 a, ISS_v2 b);
bool ISS__parallel_within(ISS_v2 a, ISS_v2 b, double s2);
int ISS__parallel_sense(ISS_v2 a, ISS_v2 b, double s2);
bool ISS__parms_coincide(ISS_v2 p, ISS_v2 q, double width_u, double width_v);
bool ISS__parms_within_tol(ISS_v2 p, ISS_v2 q, double u_scale, double v_scale, double limit);

// ---------------------------------------------------------------------------
// Sampling (iss_approx_sample_utils.cpp)
// ---------------------------------------------------------------------------

double ISS__intersection_uncertainty(vector n1, vector n2, double tol);
bool ISS__nearly_tangent(vector n1, vector n2, double tol);
double ISS__vrtx_uncertainty(const ISS_three_space_vrtx* t, double tol);
bool ISS__vrtx_nearly_tangent(const ISS_three_space_vrtx* t, double tol);
int ISS__sample_code_to_cns(int code);
int ISS__sample_code_from_cns(int code);
pspace_point ISS__vrtx_to_sample_hint(const ISS_vrtx* v);
void ISS__sample_to_vrtx(ISS_vrtx* v, const pspace_point* s);
// Samples a vertex pair and its 3-space vertex; false (with a warning)
// when neither a complete point nor two svecs say where.
bool ISS__sample_vrtxs(ISS_vrtx_pair* out, ISS_three_space_vrtx* t, const double point[3], const double direction[3],
                       const svec* const* svecs, bool sampler_flag, ISS_vrtx* const* first, ISS_vrtx* const* second,
                       const ISS_surface_infos& info, double tol, int tangent_mode);
struct ISS_relaxed_point {
    svec point;
    int status;
    bool first_try;
};
void ISS__relax_point_to_surface(ISS_relaxed_point* out, vector point, node* surface, const svec* previous,
                                 bool retry);

// ---------------------------------------------------------------------------
// Validity (iss_approx_fit_utils.cpp)
// ---------------------------------------------------------------------------

int ISS__sgmnt_pair_validity(ISS_sgmnt_pair* pair, ISS_approx_problem* p, const ISS_surface_infos& info,
                             const ISS_approx_control* c);
int ISS__validate_sgmnt_pair(ISS_sgmnt_pair* pair, ISS_approx_problem* p, const ISS_surface_infos& info,
                             const ISS_approx_control* c);
double ISS__sample_deviation(const ISS_tangent_space ts[2], double tol, const ISS_approx_control* c);
double ISS__validation_parm(int c, int i, int j);
void ISS__note_stall(ISS_sgmnt_pair* pair, double previous);
bool ISS__stalled(const ISS_sgmnt_pair* pair);

// ---------------------------------------------------------------------------
// Shaping (iss_approx_shape.cpp)
// ---------------------------------------------------------------------------

int ISS__shape_sgmnt_pair(ISS_sgmnt_pair* pair, ISS_approx_problem* p, const ISS_surface_infos& info,
                          const ISS_approx_control* c, int start_mode, int end_mode);
bool ISS__end_tangents(ISS_sgmnt_pair* pair, ISS_approx_problem* p, const ISS_surface_infos& info,
                       const ISS_approx_control* c, int start_mode, int end_mode);
// The control vertex's (u, v); false when none can be built.
bool ISS__quadratic_control_vrtx(ISS_v2* out, const ISS_sgmnt* s);
// The tangent at V from its neighbours; false when there is none.
bool ISS__vrtx_tangent(ISS_v2* out, bool* estimated, const ISS_vrtx* v, const ISS_vrtx* other, const ISS_vrtx* third,
                       int mode);
ISS_v2 ISS__vrtx_central_tangent(const ISS_vrtx* v);
vector ISS__vrtx_3_space_tangent(const ISS_vrtx* v, const ISS_vrtx* other, const ISS_vrtx* third,
                                 const CNS_sp_surface_info* info);
bool ISS__sgmnt_straight(bool* same_sense, const ISS_sgmnt* s, double angle);
bool ISS__tangents_along_chord(const ISS_sgmnt* s);

// ---------------------------------------------------------------------------
// Refinement (iss_approx_refine.cpp)
// ---------------------------------------------------------------------------

ISS_sgmnt_pair* ISS__invalid_sgmnt_pairs(ISS_SP_pair* chains, ISS_approx_problem* p, const ISS_surface_infos& info,
                                         const ISS_approx_control* c);
ISS_sgmnt_pair* ISS__refine_sgmnt_pairs(ISS_sgmnt_pair** work, ISS_approx_problem* p, const ISS_surface_infos& info,
                                        const ISS_approx_control* c);
ISS_sgmnt_pair* ISS__next_pair_to_refine(ISS_sgmnt_pair** work, const ISS_approx_control* c);
bool ISS__refine_sgmnt_pair(ISS_sgmnt_pair** work, ISS_sgmnt_pair** done, ISS_sgmnt_pair* pair,
                            ISS_approx_problem* p, const ISS_surface_infos& info, const ISS_approx_control* c);
bool ISS__split_sgmnt_pair(ISS_sgmnt_pair** done, ISS_sgmnt_pair* pair, ISS_approx_problem* p,
                           const ISS_surface_infos& info, const ISS_approx_control* c, bool shape);
bool ISS__pair_split_point(double point[3], double direction[3], svec hints[2], ISS_sgmnt_pair* pair,
                           ISS_approx_problem* p, const ISS_surface_infos& info, const ISS_approx_control* c);
int ISS__improve_vrtx_pair(ISS_vrtx_pair* out, ISS_three_space_vrtx* out_t, const ISS_vrtx_pair* current,
                           ISS_vrtx* const* end_neighbours, ISS_vrtx* const* start_neighbours, ISS_approx_problem* p,
                           const ISS_surface_infos& info, const ISS_approx_control* c);
bool ISS__split_at_vrtx_pair(ISS_sgmnt_pair* pair, ISS_vrtx_pair* vp, ISS_three_space_vrtx* t, ISS_approx_problem* p,
                             const ISS_surface_infos& info, const ISS_approx_control* c, bool shape);
bool ISS__needs_recovery(const ISS_sgmnt_pair* pair, const ISS_approx_problem* p, const ISS_approx_control* c);
bool ISS__attempt_recovery(ISS_sgmnt_pair** done, ISS_sgmnt_pair* pair, ISS_approx_problem* p,
                           const ISS_surface_infos& info, const ISS_approx_control* c);
bool ISS__sgmnt_pair_jumps_seam(const ISS_sgmnt_pair* pair, const ISS_approx_problem* p,
                                const ISS_surface_infos& info);
bool ISS__sgmnt_pair_reverses(const ISS_sgmnt_pair* pair, int at_start);
ISS_sgmnt_pair* ISS__insert_ordered(ISS_sgmnt_pair* list, ISS_sgmnt_pair* pair, int order);
ISS_sgmnt_pair* ISS__remove_from_list(ISS_sgmnt_pair* list, ISS_sgmnt_pair* pair);
ISS_sgmnt_pair* ISS__push_done(ISS_sgmnt_pair* done, ISS_sgmnt_pair* pair);
int ISS__distance_to_valid(const ISS_sgmnt_pair* pair);
// -1 nearer, +1 farther, 0 tie.
int ISS__compare_nearness(const ISS_sgmnt_pair* a, const ISS_sgmnt_pair* b);
// Mean of the known single ratios for the working tolerance `tol` (null
// when none); the three into `single`.
double ISS__length_ratio(double single[3], const ISS_sgmnt_pair* pair, double tol);
double ISS__span_chord(const ISS_sgmnt_pair* pair);
// Gap of a vertex pair: distance of its two points (null when incomplete).
double ISS__vrtx_pair_gap(const ISS_vrtx_pair* vp);
bool ISS__gap_good(double gap, const ISS_approx_problem* p, const ISS_approx_control* c);
bool ISS__gap_acceptable(double gap, const ISS_approx_problem* p, const ISS_approx_control* c);
// At most ten improvement steps of a new vertex pair, keeping the best one
// in `best` and `best_t`.
void ISS__improve_to_acceptable(ISS_vrtx_pair* best, ISS_three_space_vrtx* best_t, ISS_vrtx* const* end_n,
                                ISS_vrtx* const* start_n, ISS_approx_problem* p, const ISS_surface_infos& info,
                                const ISS_approx_control* c);

// ---------------------------------------------------------------------------
// Interior vertex pairs and merging (iss_approx_interior.cpp)
// ---------------------------------------------------------------------------

bool ISS__reshape_unshapeable(ISS_sgmnt_pair** done, ISS_sgmnt_pair* pair, ISS_approx_problem* p,
                              const ISS_surface_infos& info, const ISS_approx_control* c);
bool ISS__add_interior_vrtx_pairs(ISS_sgmnt_pair* pair, ISS_approx_problem* p, const ISS_surface_infos& info,
                                  const ISS_approx_control* c);
ISS_vrtx_pair* ISS__interior_vrtx_pair_near_end(ISS_sgmnt_pair* pair, bool near_start, ISS_approx_problem* p,
                                                const ISS_surface_infos& info, const ISS_approx_control* c);
bool ISS__densify_interior_vrtxs(ISS_sgmnt_pair** done, ISS_sgmnt_pair* pair, ISS_approx_problem* p,
                                 const ISS_surface_infos& info, const ISS_approx_control* c);
bool ISS__vrtxs_close(const ISS_vrtx* a, const ISS_vrtx* b, const ISS_approx_problem* p);
bool ISS__merge_unshapeable_run(ISS_sgmnt_pair** work, ISS_sgmnt_pair** done, ISS_sgmnt_pair* pair,
                                ISS_approx_problem* p, const ISS_surface_infos& info, const ISS_approx_control* c);
bool ISS__merge_sgmnt_pairs(ISS_sgmnt_pair* first, ISS_sgmnt_pair* last, ISS_approx_problem* p,
                            const ISS_surface_infos& info, const ISS_approx_control* c);
bool ISS__long_unshapeable_run(const ISS_sgmnt_pair* pair, const ISS_approx_problem* p);
bool ISS__sgmnt_pair_mergeable(const ISS_sgmnt_pair* pair, const ISS_approx_problem* p, int kind);

// ---------------------------------------------------------------------------
// Output (iss_approx_output.cpp)
// ---------------------------------------------------------------------------

bool ISS__output_SP_pairs(ISS_SP_pair* chains, ISS_approx_problem* p, const ISS_surface_infos& info,
                          const ISS_approx_control* c);
bool ISS__output_SP_pair(ISS_SP_pair* chain, ISS_approx_problem* p, const ISS_surface_infos& info,
                         const ISS_approx_control* c);
void ISS__chord_parametrise(ISS_sgmnt_pair* first);
// The B-curve data of one surface's chain (side 0 or 1): degree, and the
// counts written; `periodic` asks for the periodic form.
int ISS__SP_bspline_data(double* vertices, int* n_vertices, double* knots, int* multiplicities, int* n_knots,
                         const ISS_sgmnt_pair* first, int side, bool periodic);
bool ISS__split_and_pair_off_SPs(ISS_SP_pair* chain, int count_1, int count_2, const ISS_approx_control* c);
bool ISS__approx_results(ISS_approx_result* result, ISS_SP_pair* chains, const ISS_approx_control* c);
double ISS__SP_pair_tolerance(const ISS_SP_pair* chain);

// ---------------------------------------------------------------------------
// The driver (iss_approx.cpp)
// ---------------------------------------------------------------------------

void ISS__init_approx_problem(ISS_approx_problem* p, const svec* start_1, const svec* start_2, const svec* end_1,
                              const svec* end_2, const svec* middle_1, const svec* middle_2, double tol,
                              double max_tol);
bool ISS__first_sgmnt_pair(ISS_SP_pair* chain, ISS_approx_problem* p, const ISS_surface_infos& info,
                           const ISS_approx_control* c);
// The code at the size limit: 0, 1 or 6.
int ISS__accept_at_size_limit(ISS_SP_pair* chain, ISS_approx_problem* p, const ISS_surface_infos& info,
                              const ISS_approx_control* c, double caller_tol);
