// The sampling stack of SP-curve approximation and what goes with it: the
// sample pairs awaiting a polygon segment, the trial SP-curve whose shell is
// rewritten for every candidate segment, the conversion of a finished
// polygon into quadratic B-curve data with its closure test, the middle
// control point of a segment, and the parameter-plane vector helpers.
//
// Invariants:
// - A stack of depth d = `capacity` - `free` holds 2d + 1 points (sample,
//   control point, sample, ...) and the parameters `parms`[1..d + 1];
//   `top` is `points` + 2d and `parm_top` is `parms` + d + 1. Its storage
//   holds 2 x `capacity` + 1 points and `capacity` + 3 parameters (the
//   first and the last parameter slot are the extra knots of a periodic
//   polygon).
// - No write through the stack's routines lands outside that storage: a
//   write that would (a push, or a point or parameter above the top, on a
//   full stack) is a severe internal error that unwinds without writing.
//   The caller grows a full stack (`CNS_sample_stack_extend`) first.
// - Storage beyond the inline arrays is work memory until
//   `CNS_sample_stack_release`, which `CNS_sample_stack_guard` calls on
//   every exit.
// - A stored sample point is the sample's (u, v) plus the period shift in
//   force when it was stored; a sample without position stores a null point.
// - The trial SP-curve, once reset, reads as neither periodic nor closed and
//   has no chart or cached scale.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/data/gds_copy.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_SP_CURVE_GENERATOR";

// Sets the inline capacity: 200 pushes fit before the first growth, which by the room functions
// below means 401 points and 203 parameters inline. `CNS_sample_stack_release` also resets the
// capacity to this value, so it must agree with the size of the inline arrays.
constexpr int stack_room = 200;       // samples held inline, and added by each growth
// A periodic polygon of depth d uses d + 3 multiplicities, so 203 serves up to depth 200; one
// segment more makes `CNS_polygon_b_curve_data` allocate.
constexpr int inline_mult_room = 203;  // multiplicities held inline
constexpr double zero_length = 1.6e-14;
constexpr double tiny_component = 1e-18;
// Width assumed for a parameter direction whose box is unbounded, so that the closure tolerance,
// which scales with the width, stays finite.
constexpr double null_extent = 1000.0;
// Bounds the local vertex array in `CNS_make_trial_sp_curve`, which has room for 26 vertices; a
// higher degree is refused there.
constexpr int largest_trial_degree = 25;

// `CNS_polygon_b_curve_data` hands the point array out through a cast to `const double*`, which
// reads properly only if u and v lie next to each other without padding.
static_assert(sizeof(CNS_uv) == 2 * sizeof(double), "points are read as pairs of doubles");

node* as_node(void* p) { return static_cast<node*>(p); }

// Compares with a relative tolerance rather than bit for bit, so a value within rounding of the
// null marker also counts as null.
bool is_null(double x) { return RES_equal_relative(x, NULL_DOUBLE); }

constexpr CNS_uv null_uv{NULL_DOUBLE, NULL_DOUBLE};

CNS_uv operator-(CNS_uv a, CNS_uv b) { return {a.u - b.u, a.v - b.v}; }
CNS_uv operator+(CNS_uv a, CNS_uv b) { return {a.u + b.u, a.v + b.v}; }
CNS_uv operator*(double s, CNS_uv a) { return {s * a.u, s * a.v}; }
double dot(CNS_uv a, CNS_uv b) { return a.u * b.u + a.v * b.v; }
double cross(CNS_uv a, CNS_uv b) { return a.u * b.v - a.v * b.u; }
double length(CNS_uv a) { return std::sqrt(dot(a, a)); }

CNS_uv midpoint(CNS_uv a, CNS_uv b) { return {0.5 * (a.u + b.u), 0.5 * (a.v + b.v)}; }

// Components below 1e-18 in magnitude count as 0.
CNS_uv without_tiny_components(CNS_uv a)
{
    return {std::fabs(a.u) < tiny_component ? 0.0 : a.u, std::fabs(a.v) < tiny_component ? 0.0 : a.v};
}

// ---------------------------------------------------------------------------
// Storage bounds of the stack
// ---------------------------------------------------------------------------

int point_room(const CNS_sp_sample_stack* stack) { return 2 * stack->capacity + 1; }
// Slot 0 and the slot after the last sample's parameter are the two beyond the `capacity` + 1 real
// parameters. At capacity 200 the samples use slots 1 to 201, and slots 0 and 202 are left for the
// periodic knots.
int parm_room(const CNS_sp_sample_stack* stack) { return stack->capacity + 3; }
// Derived from the depth and not from the `top` pointer; it is the index of the current sample, as
// each level adds a control point and a sample.
int top_index(const CNS_sp_sample_stack* stack) { return 2 * CNS_sample_stack_depth(stack); }

void report_overflow(const char* routine)
{
    ERR_report(module_name, file_label, routine, ERR_severe, 0, "Sampling stack has no room for the sample");
}

// The point `offset` places from the top; a place outside the storage is a
// severe internal error, and null should the report come back.
CNS_uv* point_slot(const CNS_sp_sample_stack* stack, int offset, const char* routine)
{
    // On a full stack of 200 the top is index 400 of 401 places, so offset 0 passes while offsets
    // 1 and 2 are refused. Negative offsets reach back to earlier points as far as index 0.
    const int index = top_index(stack) + offset;
    if (index < 0 || index >= point_room(stack)) {
        report_overflow(routine);
        return nullptr;
    }
    return stack->points + index;
}

// Parameter slot `offset` places from the current one, checked likewise.
double* parm_slot(const CNS_sp_sample_stack* stack, int offset, const char* routine)
{
    // On a full stack of 200, offset 1 gives index 202, which passes because that slot exists for
    // the periodic knot. In `CNS_sample_stack_set_next` it is therefore the point check that stops
    // a write above a full stack.
    const int index = CNS_sample_stack_depth(stack) + 1 + offset;
    if (index < 0 || index >= parm_room(stack)) {
        report_overflow(routine);
        return nullptr;
    }
    return stack->parms + index;
}

CNS_uv shifted_point(const pspace_sample* sample, CNS_uv shift)
{
    // One null coordinate voids the whole point. The shift is not added to a null, because the sum
    // might no longer be recognised as null.
    if (is_null(sample->u) || is_null(sample->v)) return null_uv;
    return {sample->u + shift.u, sample->v + shift.v};
}

// A pair of two empty samples and four zeros.
CNS_sp_sample_pair empty_pair()
{
    const pspace_sample empty = CNS_empty_sample();
    return {empty, empty, 0.0, 0.0, 0.0, 0.0};
}

// ---------------------------------------------------------------------------
// The trial SP-curve's shell
// ---------------------------------------------------------------------------

// The shell's vertex data when it is a 2-D B-curve of `degree` + 1
// vertices whose node holds them; null otherwise.
double* shell_vertices(B_CURVE_s* shell, int degree)
{
    if (shell == nullptr || shell->nurbs == nullptr) return nullptr;
    NURBS_CURVE_s* nurbs = shell->nurbs;
    // The callers write `degree` + 1 pairs without further checks, so a shell of another dimension
    // or vertex count has to be turned away here.
    if (nurbs->bspline_vertices == nullptr || nurbs->vertex_dim != 2 || nurbs->n_vertices != degree + 1)
        return nullptr;
    // The node's real length is checked besides the curve's own vertex count, since it is the
    // length that limits what may be written.
    if (DS_variable_length(nurbs->bspline_vertices) < 2 * (degree + 1)) return nullptr;
    return nurbs->bspline_vertices->vertices;
}

B_CURVE_s* trial_shell(const CNS_sp_options* options)
{
    return options->trial_sp_curve != nullptr ? options->trial_sp_curve->b_curve : nullptr;
}

// A missing shell gives degree 0, which fails the degree tests of both modify routines and is the
// number shown in their error report.
int shell_degree(const B_CURVE_s* shell)
{
    return shell != nullptr && shell->nurbs != nullptr ? shell->nurbs->degree : 0;
}

// After its shell changed: the B-curve is told, and the SP-curve loses its
// chart and cached scales and reads as not periodic and not closed.
void reset_trial_curve(CNS_sp_options* options)
{
    SP_CURVE_s* trial = options->trial_sp_curve;
    if (trial == nullptr) return;
    // Announces the new shape to the B-curve, so this must come after the vertices have been
    // written, as it does in both modify routines.
    if (trial->b_curve != nullptr) GDS_change(as_node(trial->b_curve), GDS_change_shape);
    DS_log_if_old(as_node(trial));
    trial->parameter_scale = NULL_DOUBLE;
    trial->scale = NULL_DOUBLE;
    // The chart describes the old shape. It is unhooked from the curve before being freed, so the
    // curve never points at released memory.
    if (trial->chart != nullptr) {
        SP_CHART_s* chart = trial->chart;
        trial->chart = nullptr;
        DS_free(chart);
    }
    trial->periodic = 2;
    trial->class_ = 3;
}

// `vertices` must come from `shell_vertices` for this same shell and `n` must be its degree + 1;
// nothing is checked here. The vertex node is logged before its first change, and the points are
// stored as u, v, u, v.
void write_shell_vertices(B_CURVE_s* shell, double* vertices, const CNS_uv* points, int n)
{
    DS_log_if_old(as_node(shell->nurbs->bspline_vertices));
    for (int i = 0; i < n; ++i) {
        vertices[2 * i] = points[i].u;
        vertices[2 * i + 1] = points[i].v;
    }
}

// A box bound, the other bound -/+ 1 standing in for a null one, 0 and 1
// for both.
interval finite_range(interval r)
{
    // The trial shell needs finite vertices even on an unbounded surface. A range with null low
    // and high 5 becomes 4 to 5.
    const bool low_null = is_null(r.low), high_null = is_null(r.high);
    if (low_null && high_null) return {0.0, 1.0};
    if (low_null) return {r.high - 1.0, r.high};
    if (high_null) return {r.low, r.low + 1.0};
    return r;
}

// ---------------------------------------------------------------------------
// Middle control point
// ---------------------------------------------------------------------------

// Solves p + s·dp = q + r·dq for (s, r).
bool meet_lines(double* s, double* r, CNS_uv p, CNS_uv dp, CNS_uv q, CNS_uv dq)
{
    // The equation rearranged is s·dp - r·dq = q - p, stored as one row for u and one for v; the
    // minus sign on dq is what makes r come out in the direction of dq.
    const double a[] = {dp.u, -dq.u, dp.v, -dq.v};
    const CNS_uv rhs = q - p;
    const double b[] = {rhs.u, rhs.v};
    double x[2];
    // When the solver finds no solution, as for parallel lines, `s` and `r` keep the values the
    // caller gave them.
    if (!MAT_solve_linear_system(x, a, b, 2, 1)) return false;
    *s = x[0];
    *r = x[1];
    return true;
}

// The parameter along d at which the line through p along d meets the
// perpendicular bisector of the chord from pa to pb.
bool meet_bisector(double* s, CNS_uv p, CNS_uv d, CNS_uv pa, CNS_uv pb)
{
    // The bisector starts at the chord's midpoint and runs along the chord turned by a quarter;
    // the parameter along it is discarded. For pa (0, 0), pb (2, 0) and a line from pa along (1,
    // 1), `s` is 1 and the meeting point (1, 1).
    const CNS_uv chord = pb - pa;
    const CNS_uv across{-chord.v, chord.u};
    double q = 0.0;
    return meet_lines(s, &q, p, d, midpoint(pa, pb), across);
}

bool is_zero_direction(CNS_uv d) { return length(d) <= zero_length; }

}  // namespace

// ---------------------------------------------------------------------------
// Sample pairs
// ---------------------------------------------------------------------------

CNS_sp_sample_pair CNS_pair_make(const pspace_sample* first, const pspace_sample* second, double shift_u,
                                 double shift_v, double aux_u, double aux_v)
{
    // Both samples are copied into the pair, so later changes to the caller's samples do not reach
    // it.
    return {*first, *second, shift_u, shift_v, aux_u, aux_v};
}

int CNS_pair_stack_count(const CNS_sp_pair_stack* stack) { return stack->count; }

bool CNS_pair_stack_empty(const CNS_sp_pair_stack* stack) { return stack->count < 1; }

void CNS_pair_stack_clear(CNS_sp_pair_stack* stack) { stack->count = 0; }

void CNS_pair_stack_push(CNS_sp_pair_stack* stack, const CNS_sp_sample_pair* pair)
{
    // A negative count is treated as empty, in line with `CNS_pair_stack_empty`, so the index
    // below cannot be negative.
    if (stack->count < 0) stack->count = 0;
    // The stack holds at most two pairs. A third push leaves it unchanged and gives no report, so
    // a caller that needs to know must look at the count beforehand.
    if (stack->count >= 2) return;
    stack->pairs[stack->count++] = *pair;
}

// Takes the pair pushed last. An empty stack yields a pair of empty samples and zero shifts
// instead of an error, which the caller can tell by the null position of its samples.
CNS_sp_sample_pair CNS_pair_stack_pop(CNS_sp_pair_stack* stack)
{
    if (CNS_pair_stack_empty(stack)) return empty_pair();
    // A count above 2 is cut to 2 first, which keeps the index within the two places.
    const int last = std::min(stack->count, 2) - 1;
    stack->count = last;
    return stack->pairs[last];
}

CNS_sp_sample_pair CNS_pair_stack_top(const CNS_sp_pair_stack* stack)
{
    if (CNS_pair_stack_empty(stack)) return empty_pair();
    return stack->pairs[std::min(stack->count, 2) - 1];
}

// Exchanges the first sample, the shifts and the aux values of the top pair while its second
// sample stays, so the pair keeps its far end. On an empty stack nothing happens.
void CNS_pair_stack_replace_top(CNS_sp_pair_stack* stack, const pspace_sample* first, double shift_u,
                                double shift_v, double aux_u, double aux_v)
{
    if (CNS_pair_stack_empty(stack)) return;
    CNS_sp_sample_pair& top = stack->pairs[std::min(stack->count, 2) - 1];
    top.first = *first;
    top.shift_u = shift_u;
    top.shift_v = shift_v;
    top.aux_u = aux_u;
    top.aux_v = aux_v;
}

// ---------------------------------------------------------------------------
// Sampling stack
// ---------------------------------------------------------------------------

bool CNS_sample_stack_init(CNS_sp_sample_stack* stack)
{
    // Depth is `capacity` - `free`, so equal values mean depth 0: one sample place and no
    // segments. The storage pointers are overwritten without being freed, hence a stack that has
    // grown must be released before it comes here.
    stack->capacity = stack_room;
    stack->free = stack_room;
    stack->points = stack->inline_points;
    stack->top = stack->points;
    stack->mults = stack->inline_mults;
    stack->parms = stack->inline_parms;
    // Parameters start at slot 1, because slot 0 is kept for the knot that a periodic polygon
    // needs before its first sample.
    stack->parm_top = stack->parms + 1;
    // The current and the next sample read as null until they are set. The control point between
    // them, `points`[1], is not touched and must be set before it is read.
    stack->points[0] = null_uv;
    stack->points[2] = null_uv;
    stack->parms[1] = NULL_DOUBLE;
    stack->parms[2] = NULL_DOUBLE;
    return true;
}

// Begins a polygon on the inline storage, with `sample` as its first point.
// `CNS_sample_stack_restart` does the same but keeps storage that has already grown.
bool CNS_sample_stack_start(CNS_sp_sample_stack* stack, const pspace_sample* sample, const pspace_sample*,
                            CNS_uv shift)
{
    CNS_sample_stack_init(stack);
    CNS_sample_stack_set_top(stack, sample, shift);
    return true;
}

// Needs a stack that was started before: it drops back to depth 0 by giving all places free again,
// and leaves capacity and storage as they are.
bool CNS_sample_stack_restart(CNS_sp_sample_stack* stack, const pspace_sample* sample, const pspace_sample*,
                              CNS_uv shift)
{
    stack->free = stack->capacity;
    stack->top = stack->points;
    stack->parm_top = stack->parms + 1;
    CNS_sample_stack_set_top(stack, sample, shift);
    return true;
}

// Equals the number of finished segments. Capacity 400 with 390 free is depth 10, that is 21
// points and 11 parameters.
int CNS_sample_stack_depth(const CNS_sp_sample_stack* stack) { return stack->capacity - stack->free; }

// Writes no data: the sample stored earlier by `CNS_sample_stack_set_next` becomes the current one
// merely because the tops move. The next sample and the control point must therefore be in place
// before the push.
void CNS_sample_stack_push(CNS_sp_sample_stack* stack)
{
    // Tested before any field changes, so a refused push leaves the count and both top pointers in
    // agreement.
    if (stack->free < 1) {
        report_overflow("CNS_sample_stack_push");
        return;
    }
    stack->free -= 1;
    stack->top += 2;
    stack->parm_top += 1;
}

// The inverse of a push. The popped point and parameter stay in storage and are again what offset
// 2 and the following parameter slot refer to.
void CNS_sample_stack_pop(CNS_sp_sample_stack* stack)
{
    // The first sample is not a segment and cannot be popped; at depth 0 the stack stays as it is.
    if (CNS_sample_stack_depth(stack) < 1) {
        ERR_report(module_name, file_label, "CNS_sample_stack_pop", ERR_severe, 0, "Sampling stack is empty");
        return;
    }
    stack->free += 1;
    stack->top -= 2;
    stack->parm_top -= 1;
}

CNS_uv CNS_sample_stack_set_top(CNS_sp_sample_stack* stack, const pspace_sample* sample, CNS_uv shift)
{
    constexpr const char* routine = "CNS_sample_stack_set_top";
    CNS_uv* point = point_slot(stack, 0, routine);
    double* parm = parm_slot(stack, 0, routine);
    // Both places are looked up before either is written, so a point and its parameter change
    // together or not at all.
    if (point == nullptr || parm == nullptr) return null_uv;
    *point = shifted_point(sample, shift);
    *parm = sample->target_parm;
    return *point;
}

// Stores the candidate end of the segment two points and one parameter above the top, without
// changing the depth. On a full stack the point place does not exist, so the stack has to be
// extended first.
CNS_uv CNS_sample_stack_set_next(CNS_sp_sample_stack* stack, const pspace_sample* sample, CNS_uv shift)
{
    constexpr const char* routine = "CNS_sample_stack_set_next";
    CNS_uv* point = point_slot(stack, 2, routine);
    double* parm = parm_slot(stack, 1, routine);
    if (point == nullptr || parm == nullptr) return null_uv;
    *point = shifted_point(sample, shift);
    *parm = sample->target_parm;
    return *point;
}

// Stores the control point between the current and the next sample. If either coordinate is null
// the stored point is wholly null and the shift is left out.
CNS_uv CNS_sample_stack_set_mid(CNS_sp_sample_stack* stack, double u, double v, double shift_u, double shift_v)
{
    CNS_uv* point = point_slot(stack, 1, "CNS_sample_stack_set_mid");
    if (point == nullptr) return null_uv;
    *point = is_null(u) || is_null(v) ? null_uv : CNS_uv{u + shift_u, v + shift_v};
    return *point;
}

// `i` counts from the top: 0 is the current sample, 1 the pending control point, 2 the next
// sample, and -2 the previous sample.
CNS_uv CNS_sample_stack_point(const CNS_sp_sample_stack* stack, int i)
{
    const CNS_uv* point = point_slot(stack, i, "CNS_sample_stack_point");
    return point != nullptr ? *point : null_uv;
}

// The pointer goes straight into the storage, so it goes stale when the stack is extended or
// released and refers to an older sample after a push.
CNS_uv* CNS_sample_stack_top(CNS_sp_sample_stack* stack) { return stack->top; }

// This is the pending quadratic segment at its middle parameter, (p0 + 2·p1 + p2) / 4. Points (0,
// 0), (1, 2) and (2, 0) give (1, 1). All three must have been stored.
CNS_uv CNS_sample_stack_smoothed_mid(const CNS_sp_sample_stack* stack)
{
    const CNS_uv p0 = CNS_sample_stack_point(stack, 0);
    const CNS_uv p1 = CNS_sample_stack_point(stack, 1);
    const CNS_uv p2 = CNS_sample_stack_point(stack, 2);
    return {0.5 * p1.u + 0.25 * (p0.u + p2.u), 0.5 * p1.v + 0.25 * (p0.v + p2.v)};
}

void CNS_sample_stack_extend(CNS_sp_sample_stack* stack)
{
    // Read before `capacity` or `free` change, because the depth is their difference and also
    // fixes how much is copied.
    const int depth = CNS_sample_stack_depth(stack);
    const int capacity = stack->capacity + stack_room;
    auto* points = static_cast<CNS_uv*>(DS_alloc(static_cast<int>(sizeof(CNS_uv)) * (2 * capacity + 1), 2, nullptr));
    auto* parms = static_cast<double*>(DS_alloc(static_cast<int>(sizeof(double)) * (capacity + 3), 2, nullptr));
    // Only points up to the current sample are carried over. A control point or next sample
    // waiting above the top is lost, so extending has to come before those are set.
    std::copy(stack->points, stack->points + 2 * depth + 1, points);
    // Copies slots 1 to depth + 1. Slot 0 is skipped, since it is computed only when a periodic
    // polygon is finished.
    std::copy(stack->parms + 1, stack->parms + depth + 2, parms + 1);
    // The inline arrays are part of the stack itself and must not go to `DS_free`; only storage
    // from an earlier growth does.
    if (stack->points != stack->inline_points) DS_free(stack->points);
    if (stack->parms != stack->inline_parms) DS_free(stack->parms);
    stack->points = points;
    stack->parms = parms;
    stack->capacity = capacity;
    // Capacity and free places rise by the same 200, which keeps the depth: a full stack goes from
    // 200 and 0 to 400 and 200.
    stack->free += stack_room;
    stack->top = points + 2 * depth;
    stack->parm_top = parms + depth + 1;
}

void CNS_sample_stack_release(CNS_sp_sample_stack* stack)
{
    // A stack never started has nothing of its own to free.
    if (stack->points == nullptr && stack->parms == nullptr && stack->mults == nullptr) return;
    if (stack->points != nullptr && stack->points != stack->inline_points) DS_free(stack->points);
    if (stack->parms != nullptr && stack->parms != stack->inline_parms) DS_free(stack->parms);
    if (stack->mults != nullptr && stack->mults != stack->inline_mults) DS_free(stack->mults);
    // Taken before `capacity` is reset and limited to what the inline arrays hold, so depth 350
    // becomes 200. The points of the work memory are not copied back, so the polygon must be used
    // before the release.
    const int depth = std::clamp(CNS_sample_stack_depth(stack), 0, stack_room);
    // With the pointers back on the inline arrays, a second release finds nothing to free.
    stack->points = stack->inline_points;
    stack->parms = stack->inline_parms;
    stack->mults = stack->inline_mults;
    // What stays is the inline storage: the stack is left within it.
    stack->capacity = stack_room;
    stack->free = stack_room - depth;
    stack->top = stack->points + 2 * depth;
    stack->parm_top = stack->parms + depth + 1;
}

// ---------------------------------------------------------------------------
// Trial SP-curve
// ---------------------------------------------------------------------------

SP_CURVE_s* CNS_make_trial_sp_curve(CNS_sp_options* options, const CNS_sp_surface_info* info, int degree)
{
    // The previous trial curve goes first, and `options` forgets it before the deletion. A refused
    // degree or a failed construction below therefore leaves `options` with no trial curve.
    if (options->trial_sp_curve != nullptr) {
        SP_CURVE_s* old = options->trial_sp_curve;
        options->trial_sp_curve = nullptr;
        GDS_delete_node(as_node(old));
    }
    if (degree < 1 || degree > largest_trial_degree) return nullptr;

    const interval u = finite_range(info->uv_box.u), v = finite_range(info->uv_box.v);
    const double du = u.high - u.low, dv = v.high - v.low;
    double vertices[2 * (largest_trial_degree + 1)];
    for (int i = 0; i <= degree; ++i) {
        // Evenly spaced vertices on a straight line, so the shell starts with distinct points. For
        // a unit box and degree 2 they are (0.25, 0.75), (0.75, 0.25) and (1.25, -0.25). The
        // modify routines later overwrite them for the degrees they support.
        vertices[2 * i] = u.low + du / 4.0 + i * du / degree;
        vertices[2 * i + 1] = v.high - dv / 4.0 - i * dv / degree;
    }
    const double knots[] = {0.0, 1.0};
    // Full multiplicity at both ends makes the shell a single segment over 0 to 1. For degree 2
    // the sum 3 + 3 = 6 equals the vertex count 3 plus degree plus 1.
    const int mults[] = {degree + 1, degree + 1};
    B_CURVE_s* shell = nullptr;
    if (CNS_b_curve(&shell, degree, degree + 1, vertices, 2, knots, mults, true, 1, true, false, false, true, false,
                    false, 2, false, 1, DS_temporary) != CNS_b_curve_made) {
        if (shell != nullptr) GDS_delete_node(as_node(shell));
        return nullptr;
    }
    options->trial_sp_curve = GDS_create_sp_curve(shell, info->surface, DS_temporary);
    return options->trial_sp_curve;
}

// Puts the pending segment of the stack into the trial curve, so the next sample must be set, and
// for degree 2 the control point too. A degree 1 shell takes the two samples only.
bool CNS__modify_segment_shell(CNS_sp_options* options, const CNS_sp_sample_stack* stack)
{
    constexpr const char* routine = "CNS__modify_segment_shell";
    B_CURVE_s* shell = trial_shell(options);
    const int degree = shell_degree(shell);
    double* vertices = shell_vertices(shell, degree);
    bool done = false;
    if ((degree == 1 || degree == 2) && vertices != nullptr) {
        const CNS_uv current = CNS_sample_stack_point(stack, 0);
        const CNS_uv next = CNS_sample_stack_point(stack, 2);
        if (degree == 1) {
            const CNS_uv points[] = {current, next};
            write_shell_vertices(shell, vertices, points, 2);
        }
        else {
            const CNS_uv points[] = {current, CNS_sample_stack_point(stack, 1), next};
            write_shell_vertices(shell, vertices, points, 3);
        }
        done = true;
    }
    else {
        // Also reached with a supported degree if the vertex node does not have the expected
        // layout. The report is a mild one and the caller learns of it by the false result.
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                   "Degree of SP-segment ($d) not compatible with polygon", degree);
    }
    // Done whether or not vertices were written, so no chart or scale from before the call is left
    // on an existing trial curve.
    reset_trial_curve(options);
    return done;
}

bool CNS__modify_linear_shell(CNS_sp_options* options, double ua, double va, double ub, double vb)
{
    B_CURVE_s* shell = trial_shell(options);
    const int degree = shell_degree(shell);
    double* vertices = shell_vertices(shell, degree);
    bool done = false;
    // Takes bare coordinates instead of the stack, and only a degree 1 shell, as there is no
    // control point to place.
    if (degree == 1 && vertices != nullptr) {
        const CNS_uv points[] = {{ua, va}, {ub, vb}};
        write_shell_vertices(shell, vertices, points, 2);
        done = true;
    }
    else {
        ERR_report(module_name, file_label, "CNS__modify_linear_shell", ERR_mild_internal, 0,
                   "Degree of SP-segment ($d) not compatible with data", degree);
    }
    reset_trial_curve(options);
    return done;
}

// ---------------------------------------------------------------------------
// Polygon to B-curve data
// ---------------------------------------------------------------------------

void CNS_polygon_closure(bool* closed, bool* periodic, const CNS_sp_surface_info* info, int n_points,
                         const CNS_uv* points)
{
    // `closed` and `periodic` carry the wish on entry and the finding on return. They can only go
    // from true to false here, and a polygon that is not closed is never periodic.
    if (!*closed) {
        *periodic = false;
        return;
    }
    // With one point the first and the last are the same and would pass as closed, so fewer than
    // three points are ruled out.
    if (n_points < 3) {
        *closed = false;
        *periodic = false;
        return;
    }
    const interval u = info->uv_box.u, v = info->uv_box.v;
    const double u_extent = is_null(u.low) || is_null(u.high) ? NULL_DOUBLE : u.high - u.low;
    const double v_extent = is_null(v.low) || is_null(v.high) ? NULL_DOUBLE : v.high - v.low;
    const CNS_uv first = points[0], last = points[n_points - 1];
    *closed = CNS_uv_points_coincide(first.u, first.v, last.u, last.v, u_extent, v_extent);
    // Coinciding ends are enough for closed. Periodic also needs the first and the last control
    // leg to be parallel, so that the tangent line carries over the join.
    if (!*closed)
        *periodic = false;
    else if (*periodic)
        *periodic = CNS_uv_parallel(points[1] - first, last - points[n_points - 2]);
}

bool CNS_polygon_b_curve_data(int* n_vertices, const double** vertices, int* n_knots, const double** knots,
                              const int** mults, bool* closed, bool* periodic, CNS_sp_sample_stack* stack,
                              const CNS_sp_surface_info* info)
{
    const int d = CNS_sample_stack_depth(stack);
    // One sample alone makes no curve. All outputs are then set to empty values, so a caller that
    // ignores the false result does not read stale pointers.
    if (d < 1 || d > stack->capacity) {
        *n_vertices = 0;
        *n_knots = 0;
        *vertices = nullptr;
        *knots = nullptr;
        *mults = nullptr;
        *closed = false;
        *periodic = false;
        return false;
    }
    if (d + 3 > inline_mult_room) {
        // Spilled multiplicities are remade for each polygon, sized by its
        // depth.
        if (stack->mults != stack->inline_mults) DS_free(stack->mults);
        // Pointing back to the inline array before allocating means that, if the allocation
        // unwinds, a later release does not free the old block twice.
        stack->mults = stack->inline_mults;
        stack->mults = static_cast<int*>(DS_alloc(static_cast<int>(sizeof(int)) * (2 * d + 3), 2, nullptr));
    }
    // Must run before the knots are chosen, as its answer on `periodic` decides between the two
    // layouts.
    CNS_polygon_closure(closed, periodic, info, 2 * d + 1, stack->points);

    double* parms = stack->parms;
    int* m = stack->mults;
    if (*periodic) {
        // The extra knots repeat the neighbouring spans one period away. With parameters 0, 1, 3
        // (d = 2) the span is 3, so slot 0 becomes 1 - 3 = -2 and slot 4 becomes 1 + 3 = 4. Slot d
        // + 2 is also where a pending next parameter would lie, and that is overwritten.
        const double span = parms[d + 1] - parms[1];
        parms[0] = parms[d] - span;
        parms[d + 2] = parms[2] + span;
        // For d = 2 the multiplicities are 1, 2, 2, 2, 1 with sum 8, which equals the 5 vertices
        // plus degree 2 plus 1.
        m[0] = 1;
        for (int i = 1; i <= d + 1; ++i) m[i] = 2;
        m[d + 2] = 1;
        *knots = parms;
        *n_knots = d + 3;
    }
    else {
        // The curve ends on its first and last points through multiplicity 3. For d = 3 this gives
        // 3, 2, 2, 3, sum 10, which is 7 vertices plus 3; for d = 1 the loop is empty and only the
        // two end values remain.
        m[0] = 3;
        for (int i = 1; i < d; ++i) m[i] = 2;
        m[d] = 3;
        *knots = parms + 1;
        *n_knots = d + 1;
    }
    *mults = m;
    *n_vertices = 2 * d + 1;
    *vertices = reinterpret_cast<const double*>(stack->points);
    // Knots, multiplicities and vertices are the stack's own arrays, not copies, so they hold only
    // until the stack is changed, extended or released.
    return true;
}

// ---------------------------------------------------------------------------
// Middle control point
// ---------------------------------------------------------------------------

int CNS_segment_mid_control(CNS_sp_sample_stack* stack, const pspace_sample* a, pspace_sample* b, double,
                            double angular_tolerance)
{
    // The ends come from the stack, already shifted, so the top and the next sample must be set.
    // The answer is 0 for no control point, 1 for one placed, and 2 for one placed after the end
    // tangent of `b` was replaced.
    const CNS_uv pa = CNS_sample_stack_point(stack, 0), pb = CNS_sample_stack_point(stack, 2);
    const CNS_uv da{a->du, a->dv};
    CNS_uv db{b->du, b->dv};
    const bool a_zero = is_null(da.u) || is_null(da.v) || is_zero_direction(da);
    const bool b_zero = is_null(db.u) || is_null(db.v) || is_zero_direction(db);

    // The shift is zero here because the points taken from the stack already contain it.
    auto place = [stack](CNS_uv p, int answer) {
        CNS_sample_stack_set_mid(stack, p.u, p.v, 0.0, 0.0);
        return answer;
    };
    // Stores a null control point along with answer 0, so none from an earlier candidate remains.
    auto none = [stack] {
        CNS_sample_stack_set_mid(stack, NULL_DOUBLE, NULL_DOUBLE, 0.0, 0.0);
        return 0;
    };

    // Without any direction the segment is made straight, with its control point halfway.
    if (a_zero && b_zero) return place(midpoint(pa, pb), 1);
    double s = 0.0, r = 0.0;
    if (a_zero) {
        // Only one tangent is known, so the control point is put at equal distance from both ends.
        // It must lie behind `pb` along its direction: for pa (0, 0), pb (2, 0) and db (1, -1), r
        // is -1 and the point (1, 1).
        if (meet_bisector(&r, pb, db, pa, pb) && r < 0.0) return place(pb + r * db, 1);
        return none();
    }
    if (b_zero) {
        if (meet_bisector(&s, pa, da, pa, pb) && s > 0.0) return place(pa + s * da, 1);
        return none();
    }

    bool same_sense = false;
    const bool consistent = CNS_uv_chord_consistent(&same_sense, pa, da, pb, db, angular_tolerance);
    // Both tangents run along the chord, but not all in the same sense, so the segment would have
    // to turn back on itself; no control point is offered.
    if (consistent && !same_sense) return none();

    const double apart = length(CNS_uv{b->u - a->u, b->v - a->v});
    // The least leg length is capped at a quarter of the distance between the samples, so that
    // close samples are not refused merely for being close.
    const double m = std::min(100.0 * RES_session_linear(), 0.25 * apart);
    const double e = 10.0 * RES_linear();
    // The tangent lines must meet ahead of the start and behind the end, with both legs long
    // enough; otherwise the polygon would run backwards or nearly lose a leg.
    if (meet_lines(&s, &r, pa, da, pb, db) && s > e && length(s * da) > m && r < -e && length(r * db) > m)
        return place(pa + s * da, 1);

    // What is left can be mended only if tangents and chord agree in direction within the
    // tolerance. A sample with `end_copy` set must keep its tangent, so it is not changed.
    if (!same_sense || b->end_copy != 0) return none();
    const CNS_uv chord = pb - pa;
    // Mirroring the start tangent in the chord gives a symmetric arc. With chord (2, 0) and da (1,
    // 0.001), db becomes (1, -0.001) and the lines meet at (1, 0.001). The new tangent is written
    // into `b`, which answer 2 tells the caller.
    db = CNS_uv_reflect(da.u, da.v, chord.u, chord.v);
    b->du = db.u;
    b->dv = db.v;
    if (meet_lines(&s, &r, pa, da, pb, db) && s > zero_length && r < -zero_length) return place(pa + s * da, 2);
    // Reached for instance when da lies exactly on the chord: its mirror image is itself, the
    // lines do not meet, and the segment becomes straight.
    return place(midpoint(pa, pb), 2);
}

// ---------------------------------------------------------------------------
// Parameter-plane helpers
// ---------------------------------------------------------------------------

bool CNS_uv_points_coincide(double ua, double va, double ub, double vb, double u_extent, double v_extent)
{
    // The tolerance is relative to the box width and applied to each direction on its own: a width
    // of 2 allows a gap of 2p in that direction.
    const double p = RES_angular();
    const double u_width = is_null(u_extent) ? null_extent : std::fabs(u_extent);
    const double v_width = is_null(v_extent) ? null_extent : std::fabs(v_extent);
    return std::fabs(ub - ua) <= p * u_width && std::fabs(vb - va) <= p * v_width;
}

bool CNS_uv_parallel(CNS_uv a, CNS_uv b)
{
    const double p = RES_angular();
    // The limit is squared because `CNS_uv_parallel_within` compares squared sines.
    return CNS_uv_parallel_within(a, b, p * p);
}

// `s` bounds the squared sine of the angle, from |a × b|² = |a|²|b|² sin², so neither a root nor a
// normalisation is needed. Opposite vectors count as parallel, and so does a zero vector with
// anything.
bool CNS_uv_parallel_within(CNS_uv a, CNS_uv b, double s)
{
    a = without_tiny_components(a);
    b = without_tiny_components(b);
    const double c = cross(a, b);
    if (c == 0.0) return true;
    return c * c <= s * dot(a, a) * dot(b, b);
}

bool CNS_uv_parallel_default(CNS_uv a, CNS_uv b) { return CNS_uv_parallel(a, b); }

// Gives 1 for the same sense, -1 for opposite and 0 for not parallel. A zero vector passes as
// parallel with a zero product and so gives -1.
int CNS_uv_parallel_sign(CNS_uv a, CNS_uv b, double s)
{
    if (!CNS_uv_parallel_within(a, b, s)) return 0;
    return dot(a, b) > 0.0 ? 1 : -1;
}

// True says that both directions and the chord are parallel within `tolerance`; `same_sense` then
// says whether all three also point the same way. True with `same_sense` false is thus the case of
// a reversal.
bool CNS_uv_chord_consistent(bool* same_sense, CNS_uv p0, CNS_uv d0, CNS_uv p1, CNS_uv d1, double tolerance)
{
    const double s = tolerance * tolerance;
    const CNS_uv chord = p1 - p0;
    const int directions = CNS_uv_parallel_sign(d0, d1, s);
    const int chord_to_end = CNS_uv_parallel_sign(chord, d1, s);
    const int chord_to_start = CNS_uv_parallel_sign(chord, d0, s);
    if (directions == 0 || chord_to_end == 0 || chord_to_start == 0) {
        *same_sense = false;
        return false;
    }
    *same_sense = directions == 1 && chord_to_end == 1 && chord_to_start == 1;
    return true;
}

CNS_uv CNS_uv_normalise(double x, double y)
{
    // The zero vector stays zero instead of being divided by its length; callers test for that
    // result.
    if (x == 0.0 && y == 0.0) return {0.0, 0.0};
    const double l = std::hypot(x, y);
    return {x / l, y / l};
}

// A quarter turn to the left: (1, 0) gives (0, 1).
CNS_uv CNS_uv_perpendicular(double x, double y) { return CNS_uv_normalise(-y, x); }

// Keeps the part along the line and reverses the part across it, so the length is unchanged: (1,
// 1) mirrored in the direction (2, 0) gives (1, -1).
CNS_uv CNS_uv_reflect(double x, double y, double dx, double dy)
{
    const CNS_uv n = CNS_uv_normalise(dx, dy);
    // No line to mirror in: the vector stays.
    if (n.u == 0.0 && n.v == 0.0) return {x, y};
    const CNS_uv p{x, y};
    return 2.0 * dot(p, n) * n - p;
}

// A null bound does not limit. The low bound is applied first, so `high` wins if the two are in
// the wrong order.
double CNS_clamp(double x, double low, double high)
{
    if (!is_null(low) && x < low) x = low;
    if (!is_null(high) && x > high) x = high;
    return x;
}

CNS_uv CNS_clamp_uv(double u, double v, const QSU_degeneracy_t* degeneracy)
{
    if (degeneracy == nullptr) return {u, v};
    return {CNS_clamp(u, degeneracy->u_range.low, degeneracy->u_range.high),
            CNS_clamp(v, degeneracy->v_range.low, degeneracy->v_range.high)};
}

int CNS_uv_sign(double x)
{
    if (x > zero_length) return 1;
    if (x < -zero_length) return -1;
    return 0;
}

bool CNS_product_negative(int a, int b) { return (a < 0 && b > 0) || (a > 0 && b < 0); }

// The cross product with a unit direction is the distance from the line: offset (3, 4) and
// direction (2, 0) give 4. A zero direction defines no line, and the distance to `through` is
// returned.
double CNS_uv_line_distance(CNS_uv point, CNS_uv through, CNS_uv direction)
{
    const CNS_uv offset = point - through;
    if (offset.u == 0.0 && offset.v == 0.0) return 0.0;
    const CNS_uv unit = CNS_uv_normalise(direction.u, direction.v);
    if (unit.u == 0.0 && unit.v == 0.0) return length(offset);
    return std::fabs(cross(offset, unit));
}

svec* CNS_make_svec(svec* out, svec record)
{
    *out = record;
    return out;
}
