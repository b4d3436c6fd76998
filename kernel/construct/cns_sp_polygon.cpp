// The SP polygon generator: extends the quadratic parameter-space polygon
// on the sampling stack from its top point (the start sample) to the end
// sample. One quadratic piece is tried and tested against the curve at a
// few fractions of its span; a piece that does not follow the curve is
// split at an interior sample and both halves are made recursively through
// a two-entry stack of pending segments, or handed to the difficult-segment
// handler, which recognises periodic seams, surface degeneracies,
// re-projected ends and two-piece bridges.
//
// Invariants:
// - Nothing is allocated: samples, results and the pending segments are
//   values of each call; the trial SP-curve of the options is rewritten in
//   place for every test.
// - A piece that fits is committed by a push; one that does not leaves
//   only the uncommitted entry above the top. `CNS__fit_two_piece_g1` pops
//   its first piece again whenever it fails.
// - Recursion ends at depth 30 (the difficult-segment handler takes over)
//   and one split handles at most 100 pending segments.
// - At least two free stack entries are there before anything is written
//   above the top.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_SP_POLYGON_GENERATOR";

constexpr int deepest_split = 30;
constexpr int most_segments = 99;  // the hundredth pending segment fails
// The same window goes to the nearest-degeneracy search and to the irregularity search, so both
// judge closeness to a degeneracy with one setting.
constexpr double window_fraction = 0.02;
// Ends closer than this in (u, v) get no two-piece bridge, because its legs and tangent at the
// join are all built from the direction and length of the chord.
constexpr double tiny_parm_step = 3e-11;
// Slightly above cos 72 degrees, so that exactly 72 degrees is a sharp turn.
constexpr double sharp_turn_cosine = 0.309016994375;

// Null is a marker value, so it has to be tested before any arithmetic: a null that enters a
// product or a mean would pass for an ordinary number.
bool is_null(double x) { return RES_equal_relative(x, NULL_DOUBLE); }

node* as_node(void* p) { return static_cast<node*>(p); }

bool evaluated(int code) { return code == 0 || code == 1 || code == 3; }

double length_of(vector v) { return std::sqrt(dot(v, v)); }

double distance_between(vector a, vector b) { return length_of(a - b); }

// A vector with every component below `RES_small` in magnitude set to 0.
vector without_dust(vector v)
{
    auto clean = [](double x) { return std::fabs(x) < RES_small ? 0.0 : x; };
    return {clean(v.x), clean(v.y), clean(v.z)};
}

// sqrt(su_length x sv_length), or null when either is null or the product
// negative.
double metric_scale(const pspace_sample& s)
{
    if (is_null(s.su_length) || is_null(s.sv_length)) return NULL_DOUBLE;
    const double product = s.su_length * s.sv_length;
    return product < 0.0 ? NULL_DOUBLE : std::sqrt(product);
}

// Status 0 means the end was reached, 1 no stack room, 2 stopped at a degeneracy, 3 a seam and 4 a
// degeneracy to be crossed, 6 stopped at an intermediate sample, 7 failure. The shifts start at
// zero and are filled in by the callers that have one to report.
CNS_polygon_result polygon_answer(int status, const pspace_sample& first, const pspace_sample& second)
{
    return {status, 0.0, 0.0, first, second, 0.0, 0.0};
}

CNS_polygon_result failure() { return polygon_answer(7, CNS_empty_sample(), CNS_empty_sample()); }

// A test that cannot be carried out counts as unfit, so the piece is split or refused instead of
// being committed unchecked.
CNS_fit_verdict failed_test() { return {1, 100.0, 0.0}; }

// The percentage is taken against the tolerance, not against the limit. With tolerance 0.01 and
// limit 0.008, a distance of 0.009 reads 90 percent and is still unfit; a distance equal to the
// limit fits.
CNS_fit_verdict verdict_of(double d, double tolerance, double limit)
{
    CNS_fit_verdict v{};
    v.unfit = d > limit ? 1 : 0;
    v.percent = 100.0 * d / tolerance;
    v.distance = d;
    return v;
}

bool has_position(const pspace_sample& s) { return !is_null(s.u) && !is_null(s.v); }

bool has_tangent(const pspace_sample& s) { return !is_null(s.du) && !is_null(s.dv); }

CNS_uv uv_of(const pspace_sample& s) { return {s.u, s.v}; }

pspace_sample with_uv(pspace_sample s, CNS_uv uv)
{
    s.u = uv.u;
    s.v = uv.v;
    return s;
}

double uv_distance(CNS_uv a, CNS_uv b) { return std::hypot(b.u - a.u, b.v - a.v); }

// The surface point at (u, v); false when the surface cannot be evaluated.
bool surface_point_at(vector* out, CNS_uv uv, const CNS_sp_surface_info* info)
{
    // On failure the output is left untouched, so callers must test the result before using the
    // point. Code 1, which the curve evaluations here accept, is refused for the surface.
    svec s{};
    const int code = QSU_svec_at_parms(&s, nullptr, 0, 0, uv.u, uv.v, info->surface, false, false);
    if (code != 0 && code != 3) return false;
    *out = s.pvec;
    return true;
}

bool degeneracy_near(const pspace_sample& s, const CNS_sp_surface_info* info, double tolerance, double su,
                     double sv)
{
    return CNS__nearest_degeneracy(s.u, s.v, info, tolerance, su, sv, window_fraction).type != -1;
}

// Whether a degeneracy lies at the sample: found around its (u, v) and, when
// its model-space point is known, nearer than the tolerance to the sample's
// surface point.
bool at_degeneracy(const pspace_sample& s, const CNS_sp_surface_info* info, double tolerance)
{
    // An unknown scale is replaced by 1, so the search then treats a parameter step as a model
    // length of the same size.
    const double su = is_null(s.su_length) ? 1.0 : s.su_length;
    const double sv = is_null(s.sv_length) ? 1.0 : s.sv_length;
    const QSU_degeneracy_t d = CNS__nearest_degeneracy(s.u, s.v, info, tolerance, su, sv, window_fraction);
    // Type -1 is the answer for no degeneracy found. One found without a model-space point is
    // accepted on its (u, v) closeness alone, since there is no distance to check.
    if (d.type == -1) return false;
    return vector_is_null(d.point) || distance_between(d.point, s.surface_point) < tolerance;
}

// The shift belongs to the segment and takes effect when it is popped: the split loop adds it to
// its running shift, so it also holds for the segments processed afterwards. The stack is last in,
// first out, so the later part of the curve has to be pushed first.
void push_segment(CNS_sp_pair_stack* segments, const pspace_sample& first, const pspace_sample& second,
                  double shift_u, double shift_v)
{
    const CNS_sp_sample_pair pair = CNS_pair_make(&first, &second, shift_u, shift_v, 0.0, 0.0);
    CNS_pair_stack_push(segments, &pair);
}

// Status 7 at the segment limit, keeping the segment's samples when the
// running result is 0 or 2.
CNS_polygon_result too_many_segments(CNS_sp_pair_stack* segments, const CNS_sp_sample_pair* segment,
                                     const CNS_polygon_result* running)
{
    // Emptying the pending stack is what ends the caller's split loop; without it the loop would
    // go on after the failure.
    CNS_pair_stack_clear(segments);
    if (running->status == 0 || running->status == 2) return polygon_answer(7, segment->first, segment->second);
    return failure();
}

// A nested split that committed at most one point passes the crossing up:
// that point is taken back and the pending work dropped.
CNS_polygon_result pass_up(int status, CNS_sp_sample_stack* stack, CNS_sp_pair_stack* segments,
                           const CNS_polygon_result* r, CNS_uv accumulated, const CNS_polygon_result* running,
                           int committed)
{
    // The enclosing split will redo the whole segment with the crossing in view, so a point left
    // here would appear twice in the polygon.
    if (committed == 1) CNS_sample_stack_pop(stack);
    CNS_pair_stack_clear(segments);
    if (running->status != 0) return failure();
    // The crossing samples and the seam shift of the piece are kept as they are. The accumulated
    // shift replaces the piece's own because it already includes it, and the enclosing loop adds
    // it to its own total.
    CNS_polygon_result out = *r;
    out.status = status;
    out.shift_u = accumulated.u;
    out.shift_v = accumulated.v;
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Fit test
// ---------------------------------------------------------------------------

CNS_fit_verdict CNS__rel_unfit_at_fraction(pspace_sample start, pspace_sample end, node* curve,
                                           bool curve_on_surface, const CNS_sp_surface_info* info,
                                           CNS_sp_options* options, double fraction)
{
    // The fraction is turned into a curve parameter through the two end samples, while the trial
    // piece is evaluated at the fraction itself. The two points should nearly correspond, which is
    // what makes the estimate below a good start.
    const double t = CNS__sample_t_at_fraction(&start, &end, fraction);
    cvec p{};
    if (!evaluated(QCU_cvec_at_parm(&p, nullptr, 0, t, curve))) {
        ERR_report(module_name, file_label, "CNS__rel_unfit_at_fraction", ERR_mild_internal, 0,
                   "Failed to get point on curve for test");
        return failed_test();
    }

    // The candidate piece is one Bezier span on [0, 1], so the fraction is
    // its own parameter there.
    node* trial = as_node(options->trial_sp_curve);
    if (trial == nullptr) return failed_test();
    cvec q0{};
    REL_cu_est_s estimate{};
    // Starting from the same fraction with the offset to the target keeps the relaxation on the
    // matching part of the piece. The estimate over the whole trial curve is used only when that
    // evaluation fails.
    if (evaluated(QCU_cvec_at_parm(&q0, nullptr, 0, fraction, trial))) {
        q0.curve = trial;
        q0.t = fraction;
        REL_est_parm_near_cvec(&estimate, &q0, p.pvec - q0.pvec);
    } else {
        REL_est_parm_on_curve(&estimate, trial, p.pvec);
    }

    cvec q{};
    int code = REL_cu_fail;
    if (!REL_to_curve(&q, &code, REL_orthogonal, &estimate, 0)) return failed_test();
    // A foot on the boundary is accepted because the nearest point may be an end of the trial
    // span, and a non-unique solution still gives a usable distance. With any other code the piece
    // counts as unfit.
    if (code != REL_cu_converged_normally && code != REL_cu_converged_loosely && code != REL_cu_soln_not_unique &&
        code != REL_cu_hit_boundary)
        return failed_test();

    vector from = p.pvec;
    if (options->sampler_flag && !curve_on_surface) {
        // The curve may lie off the surface: measure from its projection.
        // Without the foot's surface parameters the relaxation starts from
        // its point alone.
        const svec bare{info->surface, q.pvec, NULL_DOUBLE, NULL_DOUBLE};
        svec foot = bare;
        // Code 2 gives no usable foot, so the start is reset to the bare point with null
        // parameters before the projection uses it.
        if (QCS_svec_from_cvec(&foot, info->surface, &q) == 2) foot = bare;
        const CNS_rel_surface_answer on_surface = CNS__rel_to_surface_from(p.pvec, info->surface, false, &foot);
        if (on_surface.status == REL_su_fail) return failed_test();
        from = on_surface.point.pvec;
    }
    // The limit is 0.8 of the tolerance, which leaves a margin for the places between the tested
    // fractions. With tolerance 0.01 a distance of 0.0085 gives 85 percent and is unfit.
    return verdict_of(distance_between(q.pvec, from), options->tolerance, 0.8 * options->tolerance);
}

// Returns the index 0 to 4 of the first fraction that fails, or -1 when the piece passes at all
// five. A trial curve that cannot be rewritten also gives 0, so callers treat it like a miss at
// the first fraction. The piece must already stand above the top of the stack, with its control
// point set, because the trial is built from there.
int CNS__first_unfit_fraction(CNS_sp_sample_stack* stack, const pspace_sample* start, const pspace_sample* end,
                              node* curve, bool curve_on_surface, const CNS_sp_surface_info* info,
                              CNS_sp_options* options)
{
    // A trial curve that cannot hold the piece cannot vouch for it.
    if (!CNS__modify_segment_shell(options, stack)) return 0;
    // The scan stops at the first miss: one is enough to reject the piece, and its index later
    // selects the row of split fractions.
    for (int i = 0; i < 5; ++i)
        if (CNS__rel_unfit_at_fraction(*start, *end, curve, curve_on_surface, info, options, CNS__test_fractions[i])
                .unfit)
            return i;
    return -1;
}

// Close to either end the end point itself is returned, free of rounding, and a parameter outside
// 0 to 1 is clamped rather than extrapolated.
vector CNS__interpolate_points_clamped(vector a, vector b, double t)
{
    if (t < RES_relative) return a;
    if (t > 1.0 - RES_relative) return b;
    return (1.0 - t) * a + t * b;
}

CNS_fit_verdict CNS__deviation_verdict(vector x, const CNS_deviation_reference* reference, int mode,
                                       bool remove_along)
{
    const double tolerance = reference->tolerance;
    vector d = x - reference->point;
    // Mode 1 measures from the reference point, optionally ignoring the part of the offset along
    // the reference direction, so that sliding along it does not count as deviation.
    if (mode == 1) {
        if (remove_along) d = MAT_remove_component(d, MAT_normalise(reference->direction));
        return verdict_of(length_of(d), tolerance, tolerance);
    }
    // Any other mode works with two chords. A chord end may vouch for the point only if the
    // reference point also lies within tolerance of the start of that same chord; the nearer such
    // end is used, and -1 stands for none.
    double nearest = -1.0;
    for (int k = 0; k < 2; ++k) {
        const double at_end = distance_between(x, reference->chord_ends[k]);
        if (at_end <= tolerance && distance_between(reference->point, reference->chord_starts[k]) <= tolerance &&
            (nearest < 0.0 || at_end < nearest))
            nearest = at_end;
    }
    if (nearest >= 0.0) {
        CNS_fit_verdict v = verdict_of(nearest, tolerance, tolerance);
        v.unfit = 0;
        return v;
    }
    // With no matching end only the sideways offset counts. The direction removed is blended from
    // the two unit chords by the fraction, so a long chord weighs no more than a short one.
    const vector along = CNS__interpolate_points_clamped(
        MAT_normalise(reference->chord_ends[0] - reference->chord_starts[0]),
        MAT_normalise(reference->chord_ends[1] - reference->chord_starts[1]), reference->fraction);
    d = MAT_remove_component(d, MAT_normalise(along));
    return verdict_of(length_of(d), tolerance, tolerance);
}

// ---------------------------------------------------------------------------
// One piece between two samples
// ---------------------------------------------------------------------------

int CNS__fit_polygon_segment(CNS_sp_sample_stack* stack, pspace_sample* start, pspace_sample* end, node* curve,
                             bool curve_on_surface, const CNS_sp_surface_info* info, CNS_sp_options* options,
                             int* failing)
{
    *failing = -1;
    // The work is done on copies because the control-point step may adjust the samples. The
    // caller's samples are overwritten only when the piece fits, so after a failure a split starts
    // from the original ones.
    pspace_sample a = *start, b = *end;
    // The answer separates the failures: 1 when there is no control point or its kind is other
    // than 1, 2 when a piece of kind 1 misses, 3 when such a piece fits but turns sharply at a
    // degeneracy. Code 2 lets the split use the failing fraction, and code 1 lets the
    // difficult-segment handler try a two-piece bridge.
    const int k = CNS_segment_mid_control(stack, &a, &b, options->tolerance, options->angular_tolerance);
    if (k == 0) return 1;
    const int unfit = k == 1 ? 2 : 1;
    // This check needs only the control polygon, so it comes before the fit test, which rewrites
    // the trial curve and relaxes a point for each fraction.
    if (CNS__segment_shape_bad(stack, &a, &b, info, options)) return unfit;
    const int f = CNS__first_unfit_fraction(stack, &a, &b, curve, curve_on_surface, info, options);
    *failing = f;
    if (f >= 0) return unfit;
    // Tested last and even for a piece that follows the curve: a small distance in space does not
    // show that the (u, v) direction swings round near a degeneracy.
    if (CNS__turn_at_degeneracy(&a, &b, info, options)) return k == 1 ? 3 : 1;
    *start = a;
    *end = b;
    return 0;
}

bool CNS__segment_shape_bad(const CNS_sp_sample_stack* stack, const pspace_sample* start, const pspace_sample* end,
                            const CNS_sp_surface_info* info, const CNS_sp_options* options)
{
    // Point 0 is the committed top, 1 the control point and 2 the uncommitted end, so the control
    // point must have been set before this is called.
    const CNS_uv p0 = CNS_sample_stack_point(stack, 0);
    const CNS_uv c = CNS_sample_stack_point(stack, 1);
    const CNS_uv p2 = CNS_sample_stack_point(stack, 2);
    const CNS_uv q = CNS_sample_stack_smoothed_mid(stack);
    const CNS_uv e = CNS_uv_normalise(p2.u - p0.u, p2.v - p0.v);

    const double ga = metric_scale(*start), gb = metric_scale(*end);
    // The mean scale turns (u, v) lengths into approximate model lengths for comparison with the
    // size limit. When either end has no scale, plain parameter lengths are compared.
    const double s = is_null(ga) || is_null(gb) ? 1.0 : 0.5 * (ga + gb);
    const double limit = RES_ten_size();
    // The cross product with the unit chord is the height of the smoothed middle above the chord,
    // and the dot product below is its distance from the end along the chord. For a chord from (0,
    // 0) to (4, 0) and a middle at (1, 3) both are 3.
    if (std::fabs(e.u * (q.v - p0.v) - e.v * (q.u - p0.u)) * s > limit) return true;
    if (std::fabs(e.u * (p2.u - q.u) + e.v * (p2.v - q.v)) * s > limit) return true;
    // The midpoints of the two control legs are tested rather than the control point, which may
    // itself lie outside the box while the piece stays inside.
    if (!CNS__uv_inside_box(0.5 * (p0.u + c.u), 0.5 * (p0.v + c.v), info, options)) return true;
    return !CNS__uv_inside_box(0.5 * (c.u + p2.u), 0.5 * (c.v + p2.v), info, options);
}

bool CNS__turn_at_degeneracy(const pspace_sample* start, const pspace_sample* end, const CNS_sp_surface_info* info,
                             const CNS_sp_options* options)
{
    // Without both directions no turn can be measured, so the piece is not refused on this ground.
    if (!has_tangent(*start) || !has_tangent(*end)) return false;
    const double along = start->du * end->du + start->dv * end->dv;
    const double lengths = std::hypot(start->du, start->dv) * std::hypot(end->du, end->dv);
    // The lengths are multiplied in rather than divided out, so a tangent of zero length gives 0 >
    // 0 and counts as no turn. For unit tangents at 90 degrees 0.309 exceeds 0 and the turn is
    // sharp; at 60 degrees the product is 0.5 and it is not.
    if (!(lengths * sharp_turn_cosine > along)) return false;
    const double tolerance = options->tolerance;
    return degeneracy_near(*start, info, tolerance, start->su_length, start->sv_length) ||
           degeneracy_near(*end, info, tolerance, end->su_length, end->sv_length);
}

bool CNS__ends_at_degeneracies(const pspace_sample* start, const pspace_sample* end,
                               const CNS_sp_surface_info* info, const CNS_sp_options* options)
{
    // The search is widened to three tolerances, and both ends have to lie at a degeneracy; one
    // alone is left to ordinary splitting.
    const double tolerance = 3.0 * options->tolerance;
    return at_degeneracy(*start, info, tolerance) && at_degeneracy(*end, info, tolerance);
}

// With tolerance 0.01 the minimum is 0.001, unless ten times the linear resolution is larger. The
// second term stops a very small tolerance from driving the splitting down to lengths that cannot
// be resolved.
double CNS__min_segment_length(double tolerance) { return std::max(0.1 * tolerance, 10.0 * RES_linear()); }

double CNS__segment_length_estimate(const pspace_sample* start, const pspace_sample* end, double floor)
{
    // Known speeds are raised to the floor, so a nearly stationary end does not make the segment
    // look shorter than it is. With neither speed known, 1 is assumed.
    const bool known_a = !is_null(start->tangent_length), known_b = !is_null(end->tangent_length);
    const double speed_a = known_a ? std::max(start->tangent_length, floor) : 0.0;
    const double speed_b = known_b ? std::max(end->tangent_length, floor) : 0.0;
    double speed = 1.0;
    if (known_a && known_b)
        speed = 0.5 * (speed_a + speed_b);
    else if (known_a)
        speed = speed_a;
    else if (known_b)
        speed = speed_b;
    const double chord = distance_between(start->curve_point, end->curve_point);
    // The larger estimate wins because a piece that curls back has a short chord but a long arc.
    // Speeds 2 and 4 over a parameter span of 0.5 give 1.5, which beats a chord of 1.2.
    return std::max(chord, speed * std::fabs(start->t - end->t));
}

bool CNS__segment_too_short(const pspace_sample* start, const pspace_sample* end, int depth, double tolerance)
{
    // The depth limit applies whatever the length, so the recursion ends even where the length
    // estimate does not shrink.
    if (depth >= deepest_split) return true;
    return CNS__segment_length_estimate(start, end, tolerance) < CNS__min_segment_length(tolerance);
}

CNS_polygon_result CNS__polygon_between_samples(CNS_sp_sample_stack* stack, pspace_sample start, pspace_sample end,
                                                double shift_u, double shift_v, node* curve, int sense,
                                                bool curve_on_surface, const CNS_sp_surface_info* info,
                                                CNS_sp_options* options, int depth)
{
    // A segment of no length succeeds without pushing a point. The seam handling relies on this to
    // carry a shift forward without adding a duplicate vertex.
    if (RES_equal_relative(start.target_parm, end.target_parm) && RES_equal_relative(start.t, end.t) &&
        RES_equal_relative(start.u, end.u) && RES_equal_relative(start.v, end.v))
        return polygon_answer(0, end, end);
    if (stack->free < 2) return polygon_answer(1, start, start);

    // The end goes above the top uncommitted, since the fit reads both ends of the piece from the
    // stack. Only the push after a successful fit makes it part of the polygon.
    CNS_sample_stack_set_next(stack, &end, {shift_u, shift_v});
    int failing = -1;
    const int r = CNS__fit_polygon_segment(stack, &start, &end, curve, curve_on_surface, info, options, &failing);
    if (r == 0) {
        CNS_sample_stack_push(stack);
        return polygon_answer(0, end, end);
    }
    // Degenerate ends hand over to the special handler only from depth 2 on; at depths 0 and 1 a
    // segment that is not too short is split first, as its interior may be quite ordinary.
    if (CNS__segment_too_short(&start, &end, depth, options->tolerance) ||
        (depth > 1 && CNS__ends_at_degeneracies(&start, &end, info, options)))
        return CNS__resolve_difficult_segment(stack, r, start, end, shift_u, shift_v, curve, curve_on_surface, sense,
                                              info, options);

    // Row 0 holds the general split fractions, and a miss at fraction i selects row i + 1. A miss
    // at index 2 thus uses row 3, and the range test keeps the index inside the table.
    const int row = r == 2 && failing >= 0 && failing < 5 ? failing + 1 : 0;
    const pspace_sample middle = CNS__sample_at_fractions(&start, &end, curve, curve_on_surface, sense,
                                                          CNS__split_fractions[row], 5.0, info, options);
    if (!has_position(middle)) return polygon_answer(7, start, end);

    // The split loop: the first half on top of the pending segments.
    const int base_depth = CNS_sample_stack_depth(stack);
    // The accumulated shift is what this call reports to its caller, while the shift arguments,
    // updated alongside it, are what the next pieces are stored with. Both must receive the same
    // increments.
    CNS_uv accumulated{0.0, 0.0};
    CNS_polygon_result running = polygon_answer(0, CNS_empty_sample(), CNS_empty_sample());
    CNS_sp_pair_stack segments{};
    CNS_pair_stack_clear(&segments);
    // The second half is pushed first so that the first half is popped first; each piece has to
    // continue from the point its predecessor committed.
    push_segment(&segments, middle, end, 0.0, 0.0);
    push_segment(&segments, start, middle, 0.0, 0.0);
    for (int loop_count = 1; !CNS_pair_stack_empty(&segments); ++loop_count) {
        const CNS_sp_sample_pair segment = CNS_pair_stack_pop(&segments);
        const CNS_polygon_result r_piece =
            CNS__polygon_between_samples(stack, segment.first, segment.second, shift_u + segment.shift_u,
                                         shift_v + segment.shift_v, curve, sense, curve_on_surface, info, options,
                                         depth + 1);
        // Both the segment's own shift and the one picked up inside the nested call are added. If
        // a piece carries 1 and its nested split reports another 1, everything after it is shifted
        // by 2.
        accumulated.u += segment.shift_u + r_piece.shift_u;
        accumulated.v += segment.shift_v + r_piece.shift_v;
        shift_u += segment.shift_u + r_piece.shift_u;
        shift_v += segment.shift_v + r_piece.shift_v;
        // The continuation may push, replace or clear pending segments, and the loop ends when
        // none are left. The count of committed points is taken from the depth before the split,
        // so it covers points added by nested calls.
        running = CNS__continue_after_piece(stack, &segments, &segment, &r_piece, accumulated, {shift_u, shift_v},
                                            &running, depth, loop_count,
                                            CNS_sample_stack_depth(stack) - base_depth, options->tolerance);
    }
    return running;
}

// ---------------------------------------------------------------------------
// The split loop's continuation
// ---------------------------------------------------------------------------

bool CNS__samples_coincide(const pspace_sample* first, const pspace_sample* second, double tolerance)
{
    // Nearly equal target parameters are enough on their own, even if the surface points differ;
    // otherwise the points have to agree to a hundredth of the tolerance or the linear resolution,
    // whichever is larger.
    if (std::fabs(first->target_parm - second->target_parm) <= RES_angular()) return true;
    return distance_between(first->surface_point, second->surface_point) <
           std::max(0.01 * tolerance, RES_linear());
}

CNS_polygon_result CNS__continue_after_piece(CNS_sp_sample_stack* stack, CNS_sp_pair_stack* segments,
                                             const CNS_sp_sample_pair* segment, const CNS_polygon_result* r,
                                             CNS_uv accumulated, CNS_uv input_shift,
                                             const CNS_polygon_result* running, int depth, int loop_count,
                                             int committed, double tolerance)
{
    switch (r->status) {
    case 0:
        return CNS__continue_after_fit(segments, segment, r, accumulated, running, depth, loop_count, committed);
    case 3:
        return CNS__continue_after_seam(stack, segments, segment, r, accumulated, running, depth, loop_count,
                                        committed, tolerance);
    case 4:
        return CNS__continue_after_degeneracy(stack, segments, segment, r, accumulated, input_shift, running, depth,
                                              loop_count, committed, tolerance);
    default:
        break;
    }
    // The remaining statuses cannot be continued here, so the pending work is dropped and the loop
    // ends.
    CNS_pair_stack_clear(segments);
    CNS_polygon_result out = failure();
    // Once the running result is 2, one of these four statuses may still replace it; anything else
    // becomes a failure. The accumulated shift is reported in either case.
    const bool resumable = r->status == 1 || r->status == 2 || r->status == 6 || r->status == 7;
    if (running->status == 0 || (running->status == 2 && resumable)) out = *r;
    out.shift_u = accumulated.u;
    out.shift_v = accumulated.v;
    return out;
}

CNS_polygon_result CNS__continue_after_fit(CNS_sp_pair_stack* segments, const CNS_sp_sample_pair* segment,
                                           const CNS_polygon_result* r, CNS_uv accumulated,
                                           const CNS_polygon_result* running, int, int loop_count, int)
{
    // This was the last piece. If a degeneracy was met earlier, the running result 2 with its
    // samples is returned in place of plain success, so the caller learns that the polygon stops
    // there.
    if (CNS_pair_stack_empty(segments)) {
        if (running->status == 2) return *running;
        if (running->status != 0) return failure();
        CNS_polygon_result out = polygon_answer(0, r->first, r->second);
        out.shift_u = accumulated.u;
        out.shift_v = accumulated.v;
        return out;
    }
    // The limit is tested after the empty case, so a hundredth piece that completes the polygon
    // still succeeds.
    if (loop_count > most_segments) return too_many_segments(segments, segment, running);

    // Where the polygon really ended against where the segment was meant to.
    const pspace_sample& reached = r->second;
    const vector d = without_dust(segment->second.surface_point - reached.surface_point);
    const double linear = RES_linear();
    const bool same_point = dot(d, d) <= linear * linear;
    if (same_point && RES_equal_relative(reached.du, segment->second.du) &&
        RES_equal_relative(reached.dv, segment->second.dv))
        return *running;

    // The next segment starts with the tangent the polygon really arrived with, since the fit may
    // have adjusted it; keeping the planned one could leave a kink at the join.
    CNS_sp_sample_pair next = CNS_pair_stack_pop(segments);
    next.first.du = reached.du;
    next.first.dv = reached.dv;
    if (!same_point) {
        // The position is replaced only when the end moved by more than the linear resolution. The
        // curve parameter and target parameter of the planned start stay as they are.
        next.first.u = reached.u;
        next.first.v = reached.v;
        next.first.surface_point = reached.surface_point;
    }
    CNS_pair_stack_push(segments, &next);
    return *running;
}

CNS_polygon_result CNS__continue_after_seam(CNS_sp_sample_stack* stack, CNS_sp_pair_stack* segments,
                                            const CNS_sp_sample_pair* segment, const CNS_polygon_result* r,
                                            CNS_uv accumulated, const CNS_polygon_result* running, int depth,
                                            int loop_count, int committed, double tolerance)
{
    // A nested split that has got no further than one point leaves the crossing to its caller. At
    // depth 0 there is no enclosing split, so the crossing is always handled here.
    if (depth >= 1 && committed <= 1) return pass_up(3, stack, segments, r, accumulated, running, committed);
    if (loop_count > most_segments) return too_many_segments(segments, segment, running);

    const pspace_sample& s = segment->first;
    const pspace_sample& e = segment->second;
    const double su = r->seam_shift_u, sv = r->seam_shift_v;
    // If the segment already starts on the seam, a bridge to the seam would have no length; the
    // segment is queued again with the shift instead.
    const bool starts_on_seam = CNS__samples_coincide(&s, &r->first, tolerance);
    if (CNS_pair_stack_empty(segments)) {
        if (starts_on_seam) {
            push_segment(segments, s, e, su, sv);
        } else if (CNS__samples_coincide(&e, &r->second, tolerance)) {
            // The segment ends on the seam: bridge to the end in the near
            // period, then carry the shift by a segment of no length.
            pspace_sample near_end = e;
            near_end.u += su;
            near_end.v += sv;
            push_segment(segments, e, e, su, sv);
            push_segment(segments, s, near_end, 0.0, 0.0);
        } else {
            // The far part is pushed first with the shift and the near part on top without it, so
            // the polygon reaches the seam in the old period before the shift takes effect.
            push_segment(segments, r->second, e, su, sv);
            push_segment(segments, s, r->first, 0.0, 0.0);
        }
    } else if (starts_on_seam) {
        push_segment(segments, s, e, su, sv);
    } else {
        // The segment's own end is not queued. The next pending segment is handed the far seam
        // sample and the shift, and the bridge from the start to the seam goes on top of it.
        CNS_pair_stack_replace_top(segments, &r->second, su, sv, 0.0, 0.0);
        push_segment(segments, s, r->first, 0.0, 0.0);
    }
    return *running;
}

CNS_polygon_result CNS__continue_after_degeneracy(CNS_sp_sample_stack* stack, CNS_sp_pair_stack* segments,
                                                  const CNS_sp_sample_pair* segment, const CNS_polygon_result* r,
                                                  CNS_uv accumulated, CNS_uv input_shift,
                                                  const CNS_polygon_result* running, int depth, int loop_count,
                                                  int committed, double tolerance)
{
    if (depth >= 1 && committed <= 1) return pass_up(4, stack, segments, r, accumulated, running, committed);
    if (loop_count > most_segments) return too_many_segments(segments, segment, running);

    // Whatever lies beyond the degeneracy is dropped: the polygon of this call ends there and the
    // caller gets status 2 together with the samples on both sides.
    CNS_pair_stack_clear(segments);
    // If the polygon already stands at the degeneracy, its top point is rewritten with the
    // degeneracy sample. Otherwise one last segment leads to it, and when that fits the running
    // status 2 is what the split returns.
    if (CNS__samples_coincide(&segment->first, &r->first, tolerance))
        CNS_sample_stack_set_top(stack, &r->first, input_shift);
    else
        push_segment(segments, segment->first, r->first, 0.0, 0.0);
    if (running->status != 0 && running->status != 2) return failure();
    CNS_polygon_result out = *r;
    out.status = 2;
    out.shift_u = accumulated.u;
    out.shift_v = accumulated.v;
    return out;
}

// ---------------------------------------------------------------------------
// Difficult segments
// ---------------------------------------------------------------------------

CNS_polygon_result CNS__resolve_difficult_segment(CNS_sp_sample_stack* stack, int r, pspace_sample start,
                                                  pspace_sample end, double shift_u, double shift_v, node* curve,
                                                  bool curve_on_surface, int sense, const CNS_sp_surface_info* info,
                                                  CNS_sp_options* options)
{
    const double tolerance = options->tolerance;
    const CNS_uv shift{shift_u, shift_v};
    const double gs = metric_scale(start), ge = metric_scale(end);
    double ptol = tolerance;
    // Dividing by the geometric mean of the end scales turns the model tolerance into a (u, v)
    // one: tolerance 0.01 with scales 4 and 25 gives 0.01 / 10 = 0.001. Null or nearly zero scales
    // leave the model value, which avoids dividing by almost nothing.
    if (!is_null(gs) && !is_null(ge) && gs > RES_relative && ge > RES_relative) ptol = tolerance / std::sqrt(gs * ge);

    const pspace_crossing seam = CNS__seam_crossing(start.u, start.v, end.u, end.v, info, ptol);
    pspace_crossing degeneracy{};
    // The irregularity is sought only when both ends lie at a degeneracy; otherwise its kind stays
    // at the initial value and the branches for kind 1 are skipped.
    if (CNS__ends_at_degeneracies(&start, &end, info, options))
        degeneracy = CNS__degen_irregularity(start.u, start.v, end.u, end.v, info, ptol, window_fraction);

    if (seam.kind == 2) {
        // The end expressed in the start's period.
        pspace_sample in_period = end;
        // With a start at u = 0.95, an end at 0.05 and a seam shift of 1 the end becomes 1.05: a
        // step of 0.1 across the seam instead of 0.9 back through the whole period.
        in_period.u += seam.shift.u;
        in_period.v += seam.shift.v;
        CNS_sample_stack_set_next(stack, &in_period, shift);
        pspace_sample a = start, b = in_period;
        int failing = -1;
        // The fit only proves that the curve crosses the seam. Nothing is pushed, because the
        // split loop will build the pieces on either side itself.
        bool crossing = CNS__fit_polygon_segment(stack, &a, &b, curve, curve_on_surface, info, options, &failing) == 0;
        if (!crossing) {
            a = start;
            b = in_period;
            if (CNS__fit_two_piece_g1(stack, &a, &b, shift_u, shift_v, curve, curve_on_surface, info, options)) {
                // A successful two-piece fit leaves its first piece committed, and it has to be
                // taken back since it served only as a test.
                CNS_sample_stack_pop(stack);
                crossing = true;
            }
        }
        // Even without a fit the crossing is accepted when the shifted segment is nearly flat and
        // no degeneracy explains the trouble.
        if (!crossing && degeneracy.kind != 1 && !CNS__segment_too_curved(&start, &in_period, info, options))
            crossing = true;
        if (crossing) {
            vector at_seam{};
            if (!surface_point_at(&at_seam, seam.first_uv, info)) return polygon_answer(7, start, end);
            CNS_polygon_result out = polygon_answer(3, with_uv(end, seam.first_uv), with_uv(end, seam.second_uv));
            // Both samples get the same model point because the two (u, v) positions are one place
            // on the surface, seen from either period.
            out.first.surface_point = at_seam;
            out.second.surface_point = at_seam;
            out.seam_shift_u = seam.shift.u;
            out.seam_shift_v = seam.shift.v;
            return out;
        }
    }

    if (CNS__segment_too_curved(&start, &end, info, options)) {
        // A strongly curved segment is retried with a nearer end sampled from the curve, which
        // gives a shorter piece to fit.
        pspace_sample m =
            CNS__resample_from_neighbour(&start, &end, curve, curve_on_surface, sense, info, options, false);
        if (has_position(m)) {
            CNS_sample_stack_set_next(stack, &m, shift);
            pspace_sample a = start;
            int failing = -1;
            if (CNS__fit_polygon_segment(stack, &a, &m, curve, curve_on_surface, info, options, &failing) == 0) {
                // Status 6 tells the caller that the polygon stops at this intermediate sample and
                // not at the requested end. The split loops pass it outwards and drop their
                // pending segments.
                CNS_sample_stack_push(stack);
                return polygon_answer(6, m, m);
            }
        }
    }

    // A bridge is tried only after failure code 1, and only when the ends are apart both in space
    // and in (u, v), since coinciding ends give no chord to build it on.
    if (r == 1 && distance_between(start.surface_point, end.surface_point) > 3.0 * RES_session_linear() &&
        uv_distance(uv_of(start), uv_of(end)) > tiny_parm_step) {
        CNS_sample_stack_set_next(stack, &end, shift);
        pspace_sample a = start, b = end;
        if (CNS__fit_two_piece_g1(stack, &a, &b, shift_u, shift_v, curve, curve_on_surface, info, options)) {
            // The first piece was committed by the fit; this push commits the second, which still
            // stands above the top.
            CNS_sample_stack_push(stack);
            return polygon_answer(0, end, end);
        }
    }

    // The degeneracy comes last, after the seam, the resampled end and the bridge, because status
    // 4 makes the split loop give up everything beyond it. If the surface cannot be evaluated
    // there, the samples keep their own surface points.
    if (degeneracy.kind == 1) {
        CNS_polygon_result out =
            polygon_answer(4, with_uv(start, degeneracy.first_uv), with_uv(end, degeneracy.second_uv));
        vector at_degeneracy_point{};
        if (surface_point_at(&at_degeneracy_point, degeneracy.first_uv, info)) {
            out.first.surface_point = at_degeneracy_point;
            out.second.surface_point = at_degeneracy_point;
        }
        out.seam_shift_u = degeneracy.shift.u;
        out.seam_shift_v = degeneracy.shift.v;
        return out;
    }
    return polygon_answer(7, start, end);
}

bool CNS__fit_two_piece_g1(CNS_sp_sample_stack* stack, pspace_sample* start, pspace_sample* end, double shift_u,
                           double shift_v, node* curve, bool curve_on_surface, const CNS_sp_surface_info* info,
                           CNS_sp_options* options)
{
    // The first piece is pushed while the second is still being tested, so two free entries are
    // needed from the start.
    if (stack->free < 2) return false;
    const pspace_sample a = *start, b = *end;
    const double angular = RES_angular();

    // Continue the polygon with a common tangent where it has a piece below.
    CNS_uv* top = CNS_sample_stack_top(stack);
    // The direction of the last control leg is preferred to the sample's own tangent, as it is the
    // direction in which the stored polygon really arrives.
    const CNS_uv ta = top != stack->points ? CNS_uv_normalise(top[0].u - top[-1].u, top[0].v - top[-1].v)
                                           : CNS_uv_normalise(a.du, a.dv);
    const CNS_uv tb = CNS_uv_normalise(b.du, b.dv);
    const CNS_uv c = CNS_uv_normalise(b.u - a.u, b.v - a.v);
    // A quarter of the chord is how far each control point should advance along it, which puts the
    // join near the middle.
    const double h = 0.25 * uv_distance(uv_of(a), uv_of(b));

    const double cos_a = ta.u * c.u + ta.v * c.v;
    const double cos_b = tb.u * c.u + tb.v * c.v;
    const double ga = metric_scale(a), gb = metric_scale(b);
    // A leg across the chord needs a scale to turn the tolerance into a length.
    if (cos_a <= angular && (is_null(ga) || ga <= RES_relative)) return false;
    if (cos_b <= angular && (is_null(gb) || gb <= RES_relative)) return false;
    const double tolerance = options->tolerance;
    // Dividing by the cosine makes the leg's projection on the chord equal to h. For a chord from
    // (0, 0) to (4, 0) and a tangent at 60 degrees, h is 1, the leg is 2 and the control point is
    // (1, 1.732). A tangent across or against the chord gets a leg worth half the tolerance in
    // model space instead.
    const double leg_a = cos_a > angular ? h / cos_a : 0.5 * tolerance / ga;
    const double leg_b = cos_b > angular ? h / cos_b : 0.5 * tolerance / gb;
    const CNS_uv c1{a.u + leg_a * ta.u, a.v + leg_a * ta.v};
    const CNS_uv c2{b.u - leg_b * tb.u, b.v - leg_b * tb.v};

    pspace_sample m = CNS_empty_sample();
    // The join is the midpoint of the two control points, and its tangent is the line through
    // them, so both pieces share that direction. Control points (1, 1.732) and (3, 1.732) give the
    // join (2, 1.732) with direction (1, 0).
    m.u = 0.5 * (c1.u + c2.u);
    m.v = 0.5 * (c1.v + c2.v);
    const CNS_uv dm = CNS_uv_normalise(c2.u - c1.u, c2.v - c1.v);
    m.du = dm.u;
    m.dv = dm.v;
    // These values are means of the ends, not evaluations of the curve. They serve to map the test
    // fractions to curve parameters, and the fit tests decide whether the guess was good enough.
    m.t = 0.5 * (a.t + b.t);
    m.target_parm = 0.5 * (a.target_parm + b.target_parm);
    m.su_length = 0.5 * (a.su_length + b.su_length);
    m.sv_length = 0.5 * (a.sv_length + b.sv_length);
    m.tangent_length = 0.5 * (a.tangent_length + b.tangent_length);
    m.curve_point = 0.5 * (a.curve_point + b.curve_point);
    m.surface_point = 0.5 * (a.surface_point + b.surface_point);
    if (is_null(m.t) || is_null(m.target_parm) || is_null(m.u) || is_null(m.v)) return false;

    // The end and the control point both have to be in place before the test, which builds the
    // trial curve from the stack.
    CNS_sample_stack_set_next(stack, &m, {shift_u, shift_v});
    CNS_sample_stack_set_mid(stack, c1.u, c1.v, shift_u, shift_v);
    if (CNS__first_unfit_fraction(stack, &a, &m, curve, curve_on_surface, info, options) >= 0) return false;

    // The join becomes the top so that the second piece starts from it. On success it stays
    // committed with the second piece uncommitted above it, and the caller must either push that
    // piece or pop the join.
    CNS_sample_stack_push(stack);
    CNS_sample_stack_set_next(stack, &b, {shift_u, shift_v});
    CNS_sample_stack_set_mid(stack, c2.u, c2.v, shift_u, shift_v);
    if (CNS__first_unfit_fraction(stack, &m, &b, curve, curve_on_surface, info, options) >= 0) {
        // Taking the join back leaves the polygon as it was on entry, so the caller can go on to
        // another method.
        CNS_sample_stack_pop(stack);
        return false;
    }
    *start = a;
    *end = b;
    return true;
}

bool CNS__segment_too_curved(const pspace_sample* start, const pspace_sample* end, const CNS_sp_surface_info* info,
                             const CNS_sp_options* options)
{
    const double tolerance = options->tolerance;
    // Ends closer than the tolerance are never too curved, however much their normals differ; this
    // also keeps tiny segments from being resampled again.
    if (distance_between(end->surface_point, start->surface_point) < tolerance) return false;

    svec sa{info->surface, start->surface_point, start->u, start->v};
    svec sb{info->surface, end->surface_point, end->u, end->v};
    vector na{}, nb{};
    // Code 2 means that no normal was found. The tests that need that normal are then skipped, not
    // counted as curvature.
    const bool found_a = QSU_normal(&na, &sa, false) != 2;
    const bool found_b = QSU_normal(&nb, &sb, false) != 2;
    // A negative product means the normals differ by more than 90 degrees, too much for one piece
    // whatever the distance.
    if (found_a && found_b && dot(na, nb) < 0.0) return true;
    // Without the start's normal the offset from its tangent plane is unknown.
    if (found_a && std::fabs(dot(start->surface_point - end->surface_point, na)) > tolerance) return true;

    const interval u = info->uv_box.u, v = info->uv_box.v;
    // A step over a tenth of the parameter box counts as too curved even on a flat surface: in a
    // box from 0 to 1 a step of 0.15 does, one of 0.05 does not. A direction with a null bound has
    // no extent to compare with and is skipped.
    if (!is_null(u.low) && !is_null(u.high) && std::fabs(end->u - start->u) > 0.1 * (u.high - u.low)) return true;
    return !is_null(v.low) && !is_null(v.high) && std::fabs(end->v - start->v) > 0.1 * (v.high - v.low);
}
