// The SP-curve approximation driver: SP-curves that follow a curve on a
// surface within a tolerance, built by sampling. Both ends are sampled
// first; a piece that is straight in parameter space becomes one linear
// SP-curve, any other is built as a quadratic polygon on the sampling stack
// step by step, restarted where the curve crosses a seam and cut short
// where a sample at its start or end is troublesome.
//
// Invariants:
// - The driver works on a copy of the caller's options whose angular
//   tolerance is 8 degrees; one trial SP-curve lives in that copy for the
//   whole generation and is deleted on every way out, an unwind included.
// - The sampling stack's spilled storage is released on every way out.
// - Every pass of the sampling loop either moves `current` strictly towards
//   the end sample, or is a growth of the stack (at most nine, the tenth
//   full stack ends generation with status 2) or the one re-sampled start;
//   a pass that does neither ends generation with status 1, so the loop
//   always ends.
// - Every SP-curve made has sense '+' and belongs to the result; a failed
//   result has had its pieces freed.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_SP_CURVE_GENERATOR";
constexpr const char* driver_name = "CNS__generate_sp_approx";

// The driver's angular tolerance: 8 degrees.
constexpr double driver_angular_tolerance = 0.13962634;
// Growth of the stack is allowed up to this many retries.
constexpr int retry_limit = 10;
// Components below this count as zero.
constexpr double tiny_component = 1e-18;
// The window of the degeneracy searches, as a fraction of the range.
constexpr double degeneracy_window = 0.02;

// The fit fractions of a straight segment: five when the curve is known to
// lie on the surface, ten otherwise.
constexpr double five_fractions[] = {1.0 / 2.0, 4.0 / 7.0, 2.0 / 5.0, 1.0 / 3.0, 2.0 / 3.0};
constexpr double ten_fractions[] = {2.0 / 5.0, 4.0 / 7.0, 3.0 / 7.0, 2.0 / 3.0,  1.0 / 3.0,
                                    4.0 / 5.0, 1.0 / 5.0, 11.0 / 13.0, 1.0 / 11.0, 15.0 / 17.0};

bool is_null(double x) { return RES_equal_relative(x, NULL_DOUBLE); }
node* as_node(void* p) { return static_cast<node*>(p); }
double zero_if_tiny(double x) { return std::fabs(x) < tiny_component ? 0.0 : x; }
double or_zero(double x) { return is_null(x) ? 0.0 : x; }

// The width of a range; null when an end is.
double width_of(interval range)
{
    return is_null(range.low) || is_null(range.high) ? NULL_DOUBLE : range.high - range.low;
}

CNS_uv uv_of(const pspace_sample& s) { return {s.u, s.v}; }
CNS_uv direction_of(const pspace_sample& s) { return {s.du, s.dv}; }

bool has_direction(const pspace_sample& s)
{
    return !is_null(s.du) && !is_null(s.dv) && (s.du != 0.0 || s.dv != 0.0);
}

// Deletes the trial SP-curve of the options (with its B-curve).
void delete_trial_curve(CNS_sp_options* options)
{
    if (options->trial_sp_curve != nullptr) GDS_delete_node(as_node(options->trial_sp_curve));
    options->trial_sp_curve = nullptr;
}

// Deletes the options' trial SP-curve on every way out.
struct trial_curve_scope {
    CNS_sp_options* options;
    explicit trial_curve_scope(CNS_sp_options* o) : options(o) {}
    ~trial_curve_scope() { delete_trial_curve(options); }
    trial_curve_scope(const trial_curve_scope&) = delete;
    trial_curve_scope& operator=(const trial_curve_scope&) = delete;
};

// Puts the options' trial SP-curve aside for a degree-1 one made here;
// deletes that and restores the one put aside on every way out.
struct linear_trial_scope {
    CNS_sp_options* options;
    SP_CURVE_s* aside;
    linear_trial_scope(CNS_sp_options* o, const CNS_sp_surface_info* info) : options(o), aside(o->trial_sp_curve)
    {
        options->trial_sp_curve = nullptr;
        CNS_make_trial_sp_curve(options, info, 1);
    }
    ~linear_trial_scope()
    {
        delete_trial_curve(options);
        options->trial_sp_curve = aside;
    }
    linear_trial_scope(const linear_trial_scope&) = delete;
    linear_trial_scope& operator=(const linear_trial_scope&) = delete;
};

void fail(CNS_sp_result* result)
{
    CNS_free_sp_result(result);
    result->status = CNS_sp_failed;
}

// Whether `next_t` lies strictly nearer `end_t` than `from_t`, by more than
// the angular precision.
bool moves_towards(double from_t, double next_t, double end_t)
{
    return std::fabs(end_t - next_t) < std::fabs(end_t - from_t) - RES_angular();
}

// The parameter length that stands in for the curve's when it has none:
// the mean of the samples' tangent lengths, or 1.
double scale_or_estimate(double scale, const pspace_sample& a, const pspace_sample& b)
{
    if (!is_null(scale) && scale > 0.0) return scale;
    const bool ka = !is_null(a.tangent_length), kb = !is_null(b.tangent_length);
    if (ka && kb) return 0.5 * (a.tangent_length + b.tangent_length);
    if (ka) return a.tangent_length;
    if (kb) return b.tangent_length;
    return 1.0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Small tests of samples and segments
// ---------------------------------------------------------------------------

int CNS_sign_beyond(double a, double b)
{
    if (a > std::fabs(b)) return 1;
    if (a < -std::fabs(b)) return -1;
    return 0;
}

bool CNS_samples_apart(const pspace_sample* a, const pspace_sample* b, const CNS_sp_surface_info* info, double scale,
                       double tolerance)
{
    if (RES_equal_relative(a->target_parm, b->target_parm) && RES_equal_relative(a->t, b->t) &&
        RES_equal_relative(a->u, b->u) && RES_equal_relative(a->v, b->v))
        return false;
    const double d = std::fabs(a->t - b->t) * scale;
    if (d > tolerance) return true;
    if (d < 0.1 * tolerance) return false;
    const pspace_crossing crossing =
        CNS__degen_irregularity(a->u, a->v, b->u, b->v, info, tolerance, degeneracy_window);
    return crossing.kind != 1;
}

bool CNS_segment_too_short(const pspace_sample* a, const pspace_sample* b, const CNS_sp_options* options)
{
    const double u_scale = 0.5 * (a->su_length + b->su_length);
    const double v_scale = 0.5 * (a->sv_length + b->sv_length);
    const double du = zero_if_tiny((b->u - a->u) * u_scale);
    const double dv = zero_if_tiny((b->v - a->v) * v_scale);
    const double length = std::sqrt(du * du + dv * dv);
    return length <= RES_linear() || 2.0 * options->tolerance > length;
}

bool CNS_segment_fits(const pspace_sample* a, const pspace_sample* b, node* curve, bool parameterise_on_surface,
                      const CNS_sp_surface_info* info, CNS_sp_options* options, const double* fractions, int n)
{
    if (CNS_segment_too_short(a, b, options)) return false;
    if (!CNS__modify_linear_shell(options, a->u, a->v, b->u, b->v)) return false;
    for (int i = 0; i < n; ++i) {
        const CNS_fit_verdict verdict =
            CNS__rel_unfit_at_fraction(*a, *b, curve, parameterise_on_surface, info, options, fractions[i]);
        if (verdict.unfit) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Samples next to a degeneracy of the surface
// ---------------------------------------------------------------------------

CNS_uv CNS_degeneracy_axis(const QSU_degeneracy_t* degeneracy)
{
    const interval u = degeneracy->u_range;
    if (!is_null(u.low) && !is_null(u.high) && std::fabs(u.high - u.low) <= RES_angular()) return {0.0, 1.0};
    return {1.0, 0.0};
}

bool CNS_uv_lines_meet(CNS_uv* out, CNS_uv p, CNS_uv d, CNS_uv q, CNS_uv e)
{
    const double ld = std::hypot(d.u, d.v), le = std::hypot(e.u, e.v);
    if (ld == 0.0 || le == 0.0) return false;
    vector on_first{}, on_second{};
    const vector root1{p.u, p.v, 0.0}, root2{q.u, q.v, 0.0};
    const vector dir1{d.u / ld, d.v / ld, 0.0}, dir2{e.u / le, e.v / le, 0.0};
    if (MAT_closest_points_on_lines(on_first, on_second, root1, dir1, root2, dir2)) {
        *out = {on_first.x, on_first.y};
        return true;
    }
    // Parallel: they meet (at q) only when they are one line.
    if (std::hypot(on_first.x - on_second.x, on_first.y - on_second.y) <= RES_linear()) {
        *out = q;
        return true;
    }
    return false;
}

bool CNS_uv_in_surface_box(double u, double v, const CNS_sp_surface_info* info)
{
    const double slack = RES_angular();
    const auto within = [slack](double x, interval range) {
        if (!is_null(range.low) && x < range.low - slack) return false;
        if (!is_null(range.high) && x > range.high + slack) return false;
        return true;
    };
    return (info->u_periodic || within(u, info->uv_box.u)) && (info->v_periodic || within(v, info->uv_box.v));
}

bool CNS_tangent_meets_degeneracy(pspace_sample* x, const pspace_sample* s, const QSU_degeneracy_t* degeneracy,
                                  const CNS_sp_surface_info* info)
{
    if (!has_direction(*s)) return false;
    CNS_uv meeting{};
    if (!CNS_uv_lines_meet(&meeting, uv_of(*x), CNS_degeneracy_axis(degeneracy), uv_of(*s), direction_of(*s)))
        return false;
    if (!CNS_uv_in_surface_box(meeting.u, meeting.v, info)) return false;
    x->u = meeting.u;
    x->v = meeting.v;
    return true;
}

bool CNS_degenerate_end_samples(bool* coincident, pspace_sample* a, pspace_sample* b, node* curve,
                                bool parameterise_on_surface, int sense, const CNS_sp_surface_info* info,
                                const CNS_sp_options* options)
{
    *coincident = false;
    // No degeneracy can lie next to either sample of a surface without one.
    if (info->n_degeneracies <= 0) return false;
    const QSU_degeneracy_t near_a = CNS__nearest_degeneracy(a->u, a->v, info, options->tolerance, a->su_length,
                                                            a->sv_length, degeneracy_window);
    const QSU_degeneracy_t near_b = CNS__nearest_degeneracy(b->u, b->v, info, options->tolerance, b->su_length,
                                                            b->sv_length, degeneracy_window);
    const bool at_a = near_a.type != -1, at_b = near_b.type != -1;
    if (!at_a && !at_b) return false;
    if (at_a != at_b) return at_a ? CNS_tangent_meets_degeneracy(a, b, &near_a, info)
                                  : CNS_tangent_meets_degeneracy(b, a, &near_b, info);

    const vector gap{zero_if_tiny(near_a.point.x - near_b.point.x), zero_if_tiny(near_a.point.y - near_b.point.y),
                     zero_if_tiny(near_a.point.z - near_b.point.z)};
    *coincident = std::sqrt(gap.x * gap.x + gap.y * gap.y + gap.z * gap.z) <= RES_linear();
    const pspace_sample between = CNS__sample_at_fractions(a, b, curve, parameterise_on_surface, sense,
                                                           five_fractions, 5.0, info, options);
    if (is_null(between.u) || !has_direction(between)) return false;
    const bool moved_a = CNS_tangent_meets_degeneracy(a, &between, &near_a, info);
    const bool moved_b = CNS_tangent_meets_degeneracy(b, &between, &near_b, info);
    return moved_a || moved_b;
}

// ---------------------------------------------------------------------------
// The straight test
// ---------------------------------------------------------------------------

bool CNS__sp_straight_test(pspace_sample* start_sample, pspace_sample* end_sample, const CNS_sp_curve_data* data,
                           const CNS_sp_surface_info* info, CNS_sp_options* options)
{
    linear_trial_scope trial(options, info);
    if (options->trial_sp_curve == nullptr) return false;
    node* curve = data->start->curve;
    const bool on_curve_params = data->parameterise_on_surface != 0;
    const double bound = options->angular_tolerance * options->angular_tolerance;
    pspace_sample a = *start_sample, b = *end_sample;

    if (CNS_uv_parallel_sign(direction_of(a), direction_of(b), bound) != 1) {
        bool coincident = false;
        CNS_degenerate_end_samples(&coincident, &a, &b, curve, on_curve_params, data->sense, info, options);
        if (coincident) return false;
        const bool fits = data->on_surface ? CNS_segment_fits(&a, &b, curve, on_curve_params, info, options,
                                                              five_fractions, 5)
                                           : CNS_segment_fits(&a, &b, curve, on_curve_params, info, options,
                                                              ten_fractions, 10);
        if (!fits) return false;
        *start_sample = a;
        *end_sample = b;
        return true;
    }

    // The start direction snapped to an axis it runs along serves the
    // period test alone.
    CNS_uv d = direction_of(a);
    if (CNS_uv_parallel_sign(d, {1.0, 0.0}, bound) != 0)
        d.v = 0.0;
    else if (CNS_uv_parallel_sign(d, {0.0, 1.0}, bound) != 0)
        d.u = 0.0;

    bool on_surface = data->on_surface != 0;
    const auto period_move = [&](double chord, double along, double period, double& value) {
        const int i1 = CNS_sign_beyond(chord, options->tolerance);
        const int i2 = CNS_sign_beyond(along, options->tolerance);
        if (i1 != i2) value += i2 * period;
        if (i1 == 0) on_surface = false;
    };
    if (info->u_periodic) period_move(b.u - a.u, d.u, info->u_period, b.u);
    if (info->v_periodic) period_move(b.v - a.v, d.v, info->v_period, b.v);

    const auto chord_agrees = [&](const pspace_sample& p, const pspace_sample& q) {
        bool same_sense = false;
        return CNS_uv_chord_consistent(&same_sense, uv_of(p), direction_of(p), uv_of(q), direction_of(q),
                                       options->angular_tolerance) &&
               same_sense;
    };
    bool start_moved = false;
    if (!chord_agrees(a, b)) {
        bool coincident = false;
        if (info->n_degeneracies <= 0) return false;
        if (!CNS_degenerate_end_samples(&coincident, &a, &b, curve, on_curve_params, data->sense, info, options) ||
            coincident || !chord_agrees(a, b))
            return false;
        start_moved = true;
    }
    // Parallel end directions along the chord do not make a curve straight:
    // one that lies on the surface may still bend between its ends (the
    // S-shaped contact line of a widening blend runs along the chord at both
    // ends and leaves it by far more than the tolerance in between), so it
    // too must fit the segment, unless the segment is too short to test.
    const bool testable = !on_surface || !CNS_segment_too_short(&a, &b, options);
    if (testable && !CNS_segment_fits(&a, &b, curve, on_curve_params, info, options, five_fractions, 5))
        return false;
    *end_sample = b;
    if (start_moved) *start_sample = a;
    return true;
}

// ---------------------------------------------------------------------------
// Pieces of the polygon
// ---------------------------------------------------------------------------

bool CNS_piece_uv_box(CNS_uv* box_low, CNS_uv* box_high, B_CURVE_s* b_curve, node* surface)
{
    SP_CURVE_s* temporary = GDS_create_sp_curve(b_curve, surface, DS_temporary);
    if (temporary == nullptr) return false;
    cvec start{}, end{};
    CNS_bound_whole_curve(&start, &end, as_node(temporary));
    interval u{}, v{};
    const bool found = QCU_sp_curve_uv_box(&u, &v, &start, &end, false);
    // The B-curve is not the temporary's: free the SP-curve node alone.
    temporary->b_curve = nullptr;
    GDS_delete_node(as_node(temporary));
    if (!found) return false;
    *box_low = {u.low, v.low};
    *box_high = {u.high, v.high};
    return true;
}

bool CNS_box_inside_surface(CNS_uv* box_low, CNS_uv* box_high, const CNS_sp_surface_info* info)
{
    bool inside = true;
    const auto side = [&](double& value, int direction, double range_end) {
        if (!CNS_parm_inside_range(value, info, direction)) {
            inside = false;
            return;
        }
        if (!is_null(range_end)) value = range_end;
    };
    side(box_low->u, 0, info->uv_box.u.low);
    side(box_high->u, 0, info->uv_box.u.high);
    side(box_low->v, 1, info->uv_box.v.low);
    side(box_high->v, 1, info->uv_box.v.high);
    return inside;
}

CNS_sp_result* CNS__sp_polygon_piece(CNS_sp_result* result, CNS_sp_sample_stack* stack, double t0, double t1,
                                     const CNS_sp_surface_info* info, bool extend, bool split_g1, bool closed,
                                     bool periodic, int permanence)
{
    if (CNS_sample_stack_depth(stack) == 0) return result;
    int n_vertices = 0, n_knots = 0;
    const double* vertices = nullptr;
    const double* knots = nullptr;
    const int* mults = nullptr;
    bool is_closed = closed, is_periodic = periodic;
    if (!CNS_polygon_b_curve_data(&n_vertices, &vertices, &n_knots, &knots, &mults, &is_closed, &is_periodic, stack,
                                  info)) {
        fail(result);
        return result;
    }
    B_CURVE_s* b_curve = nullptr;
    const CNS_b_curve_result_t made =
        CNS_b_curve(&b_curve, 2, n_vertices, vertices, n_knots, knots, mults, true, 1, true, false, is_periodic, true,
                    is_closed, false, 2, false, 1, permanence);
    if (made != CNS_b_curve_made) {
        if (b_curve != nullptr) GDS_delete_node(as_node(b_curve));
        fail(result);
        return result;
    }

    // The box is taken before the B-curve may be split into pieces.
    const bool want_box = extend && CNS_surface_is_spline_based(info->surface);
    CNS_uv box_low{}, box_high{};
    const bool have_box = want_box && CNS_piece_uv_box(&box_low, &box_high, b_curve, info->surface);

    if (split_g1) {
        CNS__elevate_in_G1_pieces(result, b_curve, t0, t1, info, permanence);
        // Split pieces have B-curves of their own: the whole one is not kept.
        bool held = false;
        for (int i = 0; i < result->count && !held; ++i)
            held = result->pieces != nullptr && result->pieces[i] != nullptr && result->pieces[i]->b_curve == b_curve;
        if (!held) GDS_delete_node(as_node(b_curve));
    } else {
        CNS_sp_result_push(result, GDS_create_sp_curve(b_curve, info->surface, permanence), t0, t1);
    }

    if (have_box && !CNS_sp_result_failed(result) && !CNS_box_inside_surface(&box_low, &box_high, info))
        CNS_extend_surface_uv(info->surface, box_low.u, box_high.u, box_low.v, box_high.v, true);
    return result;
}

// ---------------------------------------------------------------------------
// The driver
// ---------------------------------------------------------------------------

namespace {

// What the sampling loop works with.
struct approximation {
    CNS_sp_result* result;
    const CNS_sp_curve_data* data;
    const CNS_sp_surface_info* info;
    CNS_sp_options* options;  // the driver's copy
    int permanence;
    node* curve;
    double scale;
    bool extend;
    bool split_g1;
    CNS_sp_sample_stack* stack;

    pspace_sample start_sample;
    pspace_sample end_sample;
    pspace_sample current;
    pspace_sample piece_start;
    CNS_uv shift;
    CNS_uv start_shift;
    int retries;
    int restarts;
    bool ends_closed;  // what the end sampler said, kept for the closed-curve test
    bool closed;
    bool periodic;
    bool may_resample_start;
};

enum class pass { go_on, stop };

bool apart(const approximation& g, const pspace_sample& a, const pspace_sample& b)
{
    return CNS_samples_apart(&a, &b, g.info, scale_or_estimate(g.scale, a, b), g.options->tolerance);
}

void add_offset(CNS_uv& shift, double du, double dv)
{
    shift.u += or_zero(du);
    shift.v += or_zero(dv);
}

// Makes `sample` where the next piece starts: current and piece start, the
// stack restarted at it.
void restart_at(approximation& g, const pspace_sample& sample)
{
    g.piece_start = sample;
    g.current = sample;
    CNS_sample_stack_restart(g.stack, &sample, &g.end_sample, g.shift);
}

// Status 2: the piece ends at the step's first sample and the next starts
// at its second.
pass restart_at_seam(approximation& g, const CNS_polygon_result& step)
{
    const CNS_sp_surface_info* info = g.info;
    if (CNS_uv_points_coincide(step.second.u, step.second.v, g.current.u, g.current.v, width_of(info->uv_box.u),
                               width_of(info->uv_box.v)) ||
        !moves_towards(g.current.t, step.second.t, g.end_sample.t)) {
        fail(g.result);
        return pass::stop;
    }
    CNS_uv p1{}, p2{};
    if (g.options->accumulate_shifts) {
        p1 = {step.first.u + g.start_shift.u, step.first.v + g.start_shift.v};
        p2 = {step.second.u + g.start_shift.u + or_zero(step.seam_shift_u),
              step.second.v + g.start_shift.v + or_zero(step.seam_shift_v)};
        g.shift = g.start_shift;
    }
    else {
        const double su = g.shift.u + or_zero(step.shift_u), sv = g.shift.v + or_zero(step.shift_v);
        p1 = {step.first.u + su, step.first.v + sv};
        p2 = {step.second.u + su + or_zero(step.seam_shift_u), step.second.v + sv + or_zero(step.seam_shift_v)};
        CNS_period_offsets(&g.shift, p2.u, p2.v, info);
    }

    const double old_start_t = g.piece_start.t;
    g.piece_start = step.second;
    g.current = step.second;
    g.closed = false;
    g.periodic = false;
    CNS__sp_polygon_piece(g.result, g.stack, old_start_t, step.first.t, info, g.extend, g.split_g1, false, false,
                          g.permanence);
    if (CNS_sp_result_failed(g.result)) return pass::stop;
    if (!apart(g, g.piece_start, g.end_sample)) return pass::stop;

    if (!g.options->check_degeneracy && std::hypot(p2.u - p1.u, p2.v - p1.v) > RES_linear()) {
        CNS__sp_uv_segment(g.result, p1.u, p1.v, p2.u, p2.v, step.first.t, step.second.t, info, g.extend, false,
                           g.permanence);
        if (CNS_sp_result_failed(g.result)) return pass::stop;
    }
    if (CNS__sp_straight_test(&g.piece_start, &g.end_sample, g.data, info, g.options)) {
        CNS__sp_uv_segment(g.result, g.piece_start.u + g.shift.u, g.piece_start.v + g.shift.v,
                           g.end_sample.u + g.shift.u, g.end_sample.v + g.shift.v, g.piece_start.t, g.end_sample.t,
                           info, g.extend, g.split_g1, g.permanence);
        return pass::stop;
    }
    ++g.retries;
    g.restarts += 2;
    CNS_sample_stack_restart(g.stack, &g.piece_start, &g.end_sample, g.shift);
    return pass::go_on;
}

// Status 7: a troublesome sample.
pass cut_troublesome_sample(approximation& g, const CNS_polygon_result& step)
{
    g.closed = false;
    g.periodic = false;
    if (g.ends_closed && !g.options->not_periodic) {
        fail(g.result);
        return pass::stop;
    }
    if (g.restarts == 0 && !apart(g, g.start_sample, step.second)) {
        if (!moves_towards(g.current.t, step.second.t, g.end_sample.t)) {
            fail(g.result);
            return pass::stop;
        }
        restart_at(g, step.second);
        ++g.retries;
        ERR_report(module_name, file_label, driver_name, ERR_warning, 0, "Amputating troublesome start");
        return pass::go_on;
    }
    // With at most one segment on the stack only the start may be cut.
    if (CNS_sample_stack_depth(g.stack) > 1 && !apart(g, step.first, g.end_sample)) {
        add_offset(g.shift, step.shift_u, step.shift_v);
        CNS__sp_polygon_piece(g.result, g.stack, g.piece_start.t, g.end_sample.t, g.info, g.extend, g.split_g1,
                              false, false, g.permanence);
        ERR_report(module_name, file_label, driver_name, ERR_warning, 0, "Amputated troublesome end");
        return pass::stop;
    }
    if (g.restarts != 0 || !g.may_resample_start) {
        fail(g.result);
        return pass::stop;
    }
    const pspace_sample resampled =
        CNS__resample_from_neighbour(&g.piece_start, &g.end_sample, g.curve, g.data->parameterise_on_surface != 0,
                                     g.data->sense, g.info, g.options, true);
    if (is_null(resampled.u) || !has_direction(resampled) ||
        !moves_towards(g.piece_start.t, resampled.t, g.end_sample.t)) {
        fail(g.result);
        return pass::stop;
    }
    // The new start is where the stack and the polygon step both go on from.
    restart_at(g, resampled);
    ++g.retries;
    g.may_resample_start = false;
    return pass::go_on;
}

pass act_on_step(approximation& g, const CNS_polygon_result& step)
{
    switch (step.status) {
    case 0:
        add_offset(g.shift, step.shift_u, step.shift_v);
        CNS__sp_polygon_piece(g.result, g.stack, g.piece_start.t, g.end_sample.t, g.info, g.extend, g.split_g1,
                              g.closed, g.periodic, g.permanence);
        return pass::stop;
    case 1:
        if (++g.retries > retry_limit) {
            CNS_free_sp_result(g.result);
            g.result->status = CNS_sp_too_tight;
            return pass::stop;
        }
        CNS_sample_stack_extend(g.stack);
        add_offset(g.shift, step.shift_u, step.shift_v);
        g.current = step.first;
        CNS_sample_stack_set_next(g.stack, &g.end_sample, g.shift);
        return pass::go_on;
    case 2: return restart_at_seam(g, step);
    case 6:
        if (!moves_towards(g.current.t, step.first.t, g.end_sample.t)) {
            fail(g.result);
            return pass::stop;
        }
        add_offset(g.shift, step.shift_u, step.shift_v);
        g.current = step.first;
        if (!apart(g, step.first, g.end_sample)) {
            CNS__sp_polygon_piece(g.result, g.stack, g.piece_start.t, g.end_sample.t, g.info, g.extend, g.split_g1,
                                  g.closed, g.periodic, g.permanence);
            return pass::stop;
        }
        CNS_sample_stack_set_next(g.stack, &g.end_sample, g.shift);
        return pass::go_on;
    case 7: return cut_troublesome_sample(g, step);
    default: fail(g.result); return pass::stop;
    }
}

}  // namespace

CNS_sp_result* CNS__sp_approx_polygon(CNS_sp_result* out, const pspace_sample* start_sample,
                                      const pspace_sample* end_sample, bool closed, bool periodic,
                                      const CNS_sp_curve_data* data, const CNS_sp_surface_info* info,
                                      CNS_sp_options* options, int permanence, CNS_polygon_step step)
{
    if (out->pieces == nullptr) CNS_sp_result_grow(out);
    trial_curve_scope trial(options);
    CNS_sp_sample_stack stack;
    CNS_sample_stack_init(&stack);
    CNS_sample_stack_guard release(&stack);

    approximation g{};
    g.result = out;
    g.data = data;
    g.info = info;
    g.options = options;
    g.permanence = permanence;
    g.curve = data->start->curve;
    g.scale = QCU_parameter_scale(g.curve);
    g.extend = options->sample_mode != 2 && options->sample_mode != 3 && options->sample_mode != 4;
    g.split_g1 = options->split_g1 != 0;
    g.stack = &stack;
    g.start_sample = *start_sample;
    g.end_sample = *end_sample;
    g.ends_closed = closed;
    g.closed = closed;
    g.periodic = periodic;

    CNS_uv_into_period(&g.start_shift, options, g.start_sample.u, g.start_sample.v, info);
    if (is_null(g.start_shift.u) && is_null(g.start_shift.v)) {
        fail(out);
        return out;
    }
    CNS_sample_stack_start(&stack, &g.start_sample, &g.end_sample, g.start_shift);
    g.piece_start = g.start_sample;
    g.current = g.start_sample;
    g.shift = g.start_shift;
    g.retries = 1;
    g.restarts = 0;
    g.may_resample_start = true;
    if (CNS_make_trial_sp_curve(options, info, 2) == nullptr) {
        fail(out);
        return out;
    }
    for (;;) {
        const CNS_polygon_result answer =
            step(&stack, g.current, g.end_sample, g.shift.u, g.shift.v, g.curve, data->sense,
                 data->parameterise_on_surface != 0, info, options, 0);
        if (act_on_step(g, answer) == pass::stop) break;
    }
    out->period_shift = g.shift;
    if (out->status != CNS_sp_made) CNS_free_sp_result(out);
    return out;
}

CNS_sp_result* CNS__generate_sp_approx(CNS_sp_result* out, const CNS_sp_curve_data* data,
                                       const CNS_sp_surface_info* info, CNS_sp_options* options, int permanence)
{
    *out = {};
    out->period_shift = {0.0, 0.0};
    CNS_sp_result_grow(out);

    CNS_sp_options copy = *options;
    copy.angular_tolerance = driver_angular_tolerance;
    copy.trial_sp_curve = nullptr;

    pspace_sample start_sample = CNS_empty_sample(), end_sample = CNS_empty_sample();
    unsigned char periodic = 0, closed = 0;
    if (!CNS__sample_curve_ends(&start_sample, &end_sample, &periodic, &closed, data, info, &copy)) {
        fail(out);
        return out;
    }
    if (!CNS__sp_straight_test(&start_sample, &end_sample, data, info, &copy))
        return CNS__sp_approx_polygon(out, &start_sample, &end_sample, closed != 0, periodic != 0, data, info, &copy,
                                      permanence, CNS__polygon_between_samples);

    CNS_uv start_shift{};
    CNS_uv_into_period(&start_shift, &copy, start_sample.u, start_sample.v, info);
    if (is_null(start_shift.u) && is_null(start_shift.v)) {
        fail(out);
        return out;
    }
    // The straight piece leaves the shift in force at its end in the result.
    CNS__sp_between_parm_points(out, uv_of(start_sample), uv_of(end_sample), start_sample.t, end_sample.t, info,
                                &copy, permanence);
    if (CNS_sp_result_failed(out)) CNS_free_sp_result(out);
    return out;
}
