// REL, one part of kernel/solve/rel.h, which includes its parts in order;
// include rel.h, not this header. It holds:
//  - The general solver: relations, their records and the iteration.  A ...
//  - Relaxation onto surfaces, their intersections and B-curves by ray, ...
//  - Firing a line at a B-curve (file "REL_EST_B_CURVE")  The curve is ...
#pragma once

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
            try {
                DS_detach_ephemeral(range_);
            } catch (...) {
                // A failure raised by the interrupt check as the detach ends
                // unwinds before this object exists, so no destructor puts
                // the range back: do it here.
                if (DS_find_ephemeral(surface_, REL_range_eph_class) == nullptr)
                    DS_attach_ephemeral(surface_, range_, REL_range_eph_class);
                throw;
            }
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

// Makes the box of each of the first `n` unknowns its boundary (null boxes:
// nothing; a box with both ends null: that unknown left free), so a solve
// that would leave a box ends on it with the hit-boundary code. A boxed
// direction is not periodic any more: the box, not the period, says where
// the parameter may go.
void REL_bound_by_boxes(REL_su_parm_data* parms, const interval* boxes, int n);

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
