// The sample makers of SP-curve generation: they turn the generation's
// records into the arguments of `parameter_space_sample` and add what a
// situation needs: both ends of a curve (closed curves end where they
// start), a sample between two others at the first usable fraction, a
// sample retaken from a neighbour's surface point, the first end of a
// bounded curve, the box test of a parameter point, and the guarded
// interpolations between samples. They report nothing: a sample without a
// position is their failure signal.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/geometry/qcu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

// Exact comparison: only the stored sentinel counts as null, not a value computed from it.
bool is_null(double x) { return x == NULL_DOUBLE; }
// Tests u alone and takes v to be set with it; `has_tangent` relies on du and dv in the same way.
bool has_position(const pspace_sample& s) { return !is_null(s.u); }
bool has_tangent(const pspace_sample& s) { return !is_null(s.du); }

// Two points coincide within `tolerance`, coordinate differences below
// `RES_small` counting as 0; a null point coincides with nothing.
bool points_within(vector a, vector b, double tolerance)
{
    if (vector_is_null(a) || vector_is_null(b)) return false;
    // With the small differences flattened, even a tolerance of 0 accepts points that differ only
    // by rounding.
    const auto part = [](double d) { return std::fabs(d) < RES_small ? 0.0 : d; };
    const double x = part(a.x - b.x), y = part(a.y - b.y), z = part(a.z - b.z);
    return x * x + y * y + z * z <= tolerance * tolerance;
}

// How far the sample's surface point lies from its curve point (0 when
// either is missing).
double deviation_of(const pspace_sample& s)
{
    // A missing point reads as a perfect fit, so callers comparing deviations must test for a
    // position as well.
    if (vector_is_null(s.surface_point) || vector_is_null(s.curve_point)) return 0.0;
    const vector d = s.surface_point - s.curve_point;
    return std::sqrt(dot(d, d));
}

// The surface point of a sample as the start of a relaxation.
svec start_of(const pspace_sample& s, const CNS_sp_surface_info* info)
{
    return svec{info->surface, s.surface_point, s.u, s.v};
}

// The parameters of the bounded curve's start and end points; false when
// either has none.
bool end_parameters(double* ts, double* te, bool* closed, const cvec* start, const cvec* end)
{
    // The parameteriser takes non-const pointers, so it works on copies and the caller's records
    // stay unchanged.
    cvec s = *start, e = *end;
    const interval r = QCU_parameterise_b_curve(&s, &e);
    *ts = r.low;
    *te = r.high;
    *closed = points_within(s.pvec, e.pvec, RES_linear());
    // All three outputs are written even when this is false, so the closed flag can still be used.
    return !is_null(r.low) && !is_null(r.high);
}

// Returns -1 without a usable sample, 0 for a position without a tangent and 1 for both. `out` is
// written only in the last two cases.
int first_end(CNS_sp_first_end* out, const cvec* start, const cvec* end, bool curve_on_surface, char sense_char,
              const CNS_sp_surface_info* info, double tolerance, bool project_curve, double target, int step_factor)
{
    double ts = NULL_DOUBLE, te = NULL_DOUBLE;
    bool closed = false;
    if (start == nullptr || end == nullptr || start->curve == nullptr) return -1;
    if (!end_parameters(&ts, &te, &closed, start, end)) return -1;
    node* curve = start->curve;
    // A sense matching the curve's own starts at the low parameter, any other at the high one. For
    // a range 0 to 5 with `step_factor` 1 that gives t = 0 with signs 1 and 1, or t = 5 with signs
    // -1 and -1; `step_factor` -1 flips only the second sign.
    const bool own = sense_char == coi__dup_sense(curve);
    const double t = own ? ts : te;
    const int sense = own ? 1 : -1;
    const sample_modes modes{2, 0};
    const pspace_sample s = parameter_space_sample(info, curve_on_surface, curve, t, target, sense,
                                                   step_factor * sense, tolerance, project_curve, &modes, true,
                                                   nullptr);
    if (!has_position(s)) return -1;
    *out = CNS_sp_first_end{s.surface_point, s.t, s.u, s.v, s.du, s.dv};
    return has_tangent(s) ? 1 : 0;
}

}  // namespace

// On false the outputs may be partly filled: a failed second end still leaves the sampled start in
// `start` and the positionless sample in `end`.
bool CNS__sample_curve_ends(pspace_sample* start, pspace_sample* end, unsigned char* periodic_closed,
                            unsigned char* closed, const CNS_sp_curve_data* data, const CNS_sp_surface_info* info,
                            const CNS_sp_options* options)
{
    *start = CNS_empty_sample();
    *end = CNS_empty_sample();
    *periodic_closed = 0;
    *closed = 0;
    if (data->start == nullptr || data->end == nullptr || data->start->curve == nullptr) return false;
    node* curve = data->start->curve;

    double ts = NULL_DOUBLE, te = NULL_DOUBLE;
    bool is_closed = false;
    // The result is held back until both closed flags are written, so a caller gets them even when
    // the parameters are missing.
    const bool parameterised = end_parameters(&ts, &te, &is_closed, data->start, data->end);
    const int sense = data->sense < 0 ? -1 : 1;
    // The ends follow the direction of travel: range 0 to 5 with sense -1 gives first = 5 and
    // second = 0. A sense of 0 counts as forward.
    const double first = sense > 0 ? ts : te, second = sense > 0 ? te : ts;
    QCU_p_space_class space{-1, -1, null_interval, false};
    QCU_classify_p_space(&space, curve);
    const bool is_periodic_closed = space.start == 0 && is_closed;
    *closed = is_closed ? 1 : 0;
    *periodic_closed = is_periodic_closed ? 1 : 0;
    if (!parameterised) return false;

    const bool on_surface = data->parameterise_on_surface != 0;
    const bool separate_ends = data->on_surface != 0;
    const double tolerance = options->tolerance;
    const bool project_curve = options->sampler_flag != 0;
    const sample_modes modes = CNS__sample_modes(options->sample_mode);

    // The second sign is `sense` here and `-sense` at the other end, so each points from its end
    // into the curve.
    pspace_sample a = parameter_space_sample(info, on_surface, curve, first, options->sample_interval.low, sense,
                                             sense, tolerance, project_curve, &modes, true, nullptr);
    *start = a;
    if (!has_position(a)) return false;
    // Unit lengths make the tolerance a plain parameter distance. At a degeneracy one surface
    // point has many parameter pairs, so a start lying there must not lend its u and v to the end.
    const bool start_degenerate = CNS__nearest_degeneracy(a.u, a.v, info, tolerance, 1.0, 1.0, 0.02).type != -1;

    pspace_sample b;
    if (!start_degenerate && is_periodic_closed && !separate_ends) {
        // The end of a periodic closed curve is its start, seen from the
        // side of the seam from which the curve arrives.
        b = a;
        // The copy still carries the start's parameter and target, so both are replaced by those
        // of the far end.
        b.t = second;
        b.target_parm = options->sample_interval.high;
        b.end_copy = 1;
        CNS__resolve_seams(nullptr, &b, info, has_tangent(b), false);
    } else {
        b = parameter_space_sample(info, on_surface, curve, second, options->sample_interval.high, sense, -sense,
                                   tolerance, project_curve, &modes, true, nullptr);
        *end = b;
        if (!has_position(b)) return false;
        // Only closed curves that are not periodic closed get here with these conditions. The end
        // keeps its own sampled tangent but takes the start's u and v, so the two ends meet
        // exactly in parameter space.
        if (!start_degenerate && is_closed && !separate_ends) {
            b.u = a.u;
            b.v = a.v;
        }
    }
    // A missing tangent is replaced by the chord from start to end, at either end: (0, 0) to (2,
    // 1) gives (2, 1). It must follow the seam and closing steps above, which can still move b.
    if (!has_tangent(a)) {
        a.du = b.u - a.u;
        a.dv = b.v - a.v;
    }
    if (!has_tangent(b)) {
        b.du = b.u - a.u;
        b.dv = b.v - a.v;
    }
    *start = a;
    *end = b;
    return true;
}

// Tries first from a's surface point, then without a starting point if that fails or fits badly,
// and keeps the better result. A count of 0 gives an empty sample.
pspace_sample CNS__sample_at_fractions(const pspace_sample* a, const pspace_sample* b, node* curve,
                                       bool curve_on_surface, int sense, const double* fractions, double count,
                                       const CNS_sp_surface_info* info, const CNS_sp_options* options)
{
    const double deviation = std::max(deviation_of(*a), deviation_of(*b));
    const svec a_start = start_of(*a, info);
    const sample_modes modes = CNS__sample_modes(options->sample_mode);
    const auto pass = [&](const svec* start) {
        pspace_sample m = CNS_empty_sample();
        // The order of the fractions is the order of preference: a later one is tried only when
        // those before it gave no position.
        for (int i = 0; i < count; ++i) {
            const double f = fractions[i];
            m = parameter_space_sample(info, curve_on_surface, curve, CNS__sample_t_at_fraction(a, b, f),
                                       CNS__sample_target_at_fraction(a, b, f), sense, -sense, options->tolerance,
                                       options->sampler_flag != 0, &modes, false, start);
            if (has_position(m)) break;
        }
        return m;
    };

    pspace_sample m = CNS_empty_sample();
    // When both curve points coincide, the pass started from a is skipped and only the unseeded
    // one runs.
    if (!points_within(a->curve_point, b->curve_point, RES_linear())) {
        m = pass(has_position(*a) ? &a_start : nullptr);
        if (has_position(m)) {
            // Only on a B-surface is the fit of the first result questioned.
            if (DS_node_type(info->surface) != B_SURFACE_nt) return m;
            const double own = deviation_of(m);
            // The neighbours' worse deviation sets the scale. If it is 0.001, a deviation of 0.02
            // passes (limit 0.025), while 0.03 leads to a second pass unless the tolerance allows
            // it. With exact neighbours the tolerance alone decides.
            if (own <= options->tolerance || own <= 25.0 * deviation) return m;
        }
    }
    const pspace_sample m2 = pass(nullptr);
    // A tie keeps the first result. The position test is needed because a failed second sample may
    // show deviation 0 and would otherwise win.
    if (has_position(m)) return deviation_of(m) <= deviation_of(m2) || !has_position(m2) ? m : m2;
    return m2;
}

pspace_sample CNS__resample_from_neighbour(const pspace_sample* a, const pspace_sample* b, node* curve,
                                           bool curve_on_surface, int sense, const CNS_sp_surface_info* info,
                                           const CNS_sp_options* options, bool from_second)
{
    // `from` lends its surface point and `at` is the sample retaken: `from_second` true starts at
    // b and replaces a.
    const pspace_sample& from = from_second ? *b : *a;
    const pspace_sample& at = from_second ? *a : *b;
    const svec start = start_of(from, info);
    const sample_modes modes = CNS__sample_modes(options->sample_mode);
    const pspace_sample s = parameter_space_sample(info, curve_on_surface, curve, at.t, at.target_parm, sense, -sense,
                                                   options->tolerance, options->sampler_flag != 0, &modes, false,
                                                   has_position(from) ? &start : nullptr);
    // Stricter than the other makers: a position without a tangent is also turned into the empty
    // failure sample.
    return has_position(s) && has_tangent(s) ? s : CNS_empty_sample();
}

bool CNS__uv_inside_box(double u, double v, const CNS_sp_surface_info* info, const CNS_sp_options* options)
{
    const int setting = options->sample_mode;
    // Settings 0 and 2 switch the box test off, so every point passes.
    if (setting == 0 || setting == 2) return true;
    // Class 2 is not an outside class, so a direction left unclassified does not reject the point.
    int classes[2] = {2, 2};
    CNS__uv_box_classes(classes, u, v, info, setting == 4 ? 0.0 : 0.1);
    const auto outside = [](int c) { return c == 0 || c == 5; };
    // A periodic direction cannot reject the point, since a value beyond its range can be wrapped
    // back.
    if (!info->u_periodic && outside(classes[0])) return false;
    if (!info->v_periodic && outside(classes[1])) return false;
    return true;
}

double CNS__sample_t_at_fraction(const pspace_sample* a, const pspace_sample* b, double f)
{
    // Exact at f = 0 and f = 1. From t = 2 to t = 6, f = 0.25 gives 3. Null parameters are not
    // caught here.
    return (1.0 - f) * a->t + f * b->t;
}

double CNS__sample_target_at_fraction(const pspace_sample* a, const pspace_sample* b, double f)
{
    // The same weights as for t keep target and parameter in step: targets 10 and 20 at f = 0.25
    // give 12.5.
    return (1.0 - f) * a->target_parm + f * b->target_parm;
}

int CNS__sample_first_end(CNS_sp_first_end* out, const cvec* start, const cvec* end, bool curve_on_surface,
                          char sense, const CNS_sp_surface_info* info, double tolerance, bool project_curve,
                          double target)
{
    return first_end(out, start, end, curve_on_surface, sense, info, tolerance, project_curve, target, 1);
}

int CNS__sample_first_end_opposed(CNS_sp_first_end* out, const cvec* start, const cvec* end, bool curve_on_surface,
                                  char sense, const CNS_sp_surface_info* info, double tolerance, bool project_curve,
                                  double target)
{
    // Differs from `CNS__sample_first_end` only in the -1, which turns the second sign outwards
    // from the curve while end and sense stay the same.
    return first_end(out, start, end, curve_on_surface, sense, info, tolerance, project_curve, target, -1);
}

// The value at c on the line that has a at d and b at e. With a = 10, b = 20, c = 3, d = 1, e = 5
// the result is 10 + 10 * 2 / 4 = 15. c is not clamped, so c = 7 extrapolates to 25.
double CNS__interpolate_value(double a, double b, double c, double d, double e)
{
    const auto is_null_value = [](double x) { return RES_equal_relative(x, NULL_DOUBLE); };
    if (is_null_value(a) || is_null_value(b) || is_null_value(c) || is_null_value(d) || is_null_value(e))
        return NULL_DOUBLE;
    const double eps = RES_angular();
    if (std::fabs(b - a) <= eps) return a;
    // The first test guards the division; when d and e coincide, or c lies at d, the result is a.
    if (std::fabs(e - d) > eps && std::fabs(d - c) > eps) {
        // Returns b itself at the far end, free of rounding from the formula.
        if (std::fabs(e - c) <= eps) return b;
        return a + (b - a) * (c - d) / (e - d);
    }
    return a;
}
