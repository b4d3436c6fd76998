// Marching intersection curves along their charts: the controller that
// offers every step to the caller's external, the buffer march, their step
// sizing, the skipping of chart points and the regions next to terminators.
// The charts themselves are made by `MAR_chart` (mar_chart_build.cpp)
// with the exploration march (mar_explore.cpp).
//
// Invariants:
// - Chart points are exact points of the curve: a step that ends on one
//   needs no relaxation; only a step that ends between chart points is
//   relaxed onto both surfaces (or, next to a terminator, onto one surface
//   and the plane through the terminator).
// - Parameters move by sense x step, where a step is the parameter distance
//   travelled (never negative); on a periodic curve parameters stay folded
//   into [low, high) and chart indices into [0, index period).
// - A chart index of -1 stands for the start terminator and n for the end
//   one; the region changes only when the march reaches the chart point that
//   bounds a terminator region.
// - A terminator plane lives while the march is in that region and is freed
//   on every way out, an unwind included.
// - An hvec's surface parameters are u of both surfaces, then v of both; a
//   step record's are u, v of the first surface, then u, v of the second.
#include "kernel/solve/mar.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr const char* module_name = "MAR";
constexpr const char* file_label = "MAR_INTERSECTION";
constexpr double half_pi = std::numbers::pi / 2;
constexpr double default_angle = 0.4;
// A curve bending more sharply than this (radius below 0.0000006) cannot be
// marched within the tolerances: the march jumps to the next chart point.
constexpr double sharp_curvature = 1.5e6;

bool coincide(vector a, vector b, double tol) { return MAR__points_coincide(a, b, tol); }

double norm(vector v) { return std::sqrt(dot(v, v)); }

hvec* chart_hvecs(CHART_s* chart) { return GDS_hvecs(chart->hvec); }
hvec* limit_hvecs(LIMIT_s* limit) { return GDS_hvecs(limit->hvec); }

bool is_terminator(const LIMIT_s* limit) { return limit != nullptr && limit->type == 'T'; }

bool same_parameter(double a, double b) { return RES_equal_relative(a, b); }

hvec null_hvec()
{
    hvec h{};
    h.pvec = null_vector;
    h.u[0] = h.u[1] = h.v[0] = h.v[1] = NULL_DOUBLE;
    h.tangent = null_vector;
    h.t = NULL_DOUBLE;
    return h;
}

// The steps a march may take before it gives up: 5000 times k, k doubling
// for each B-surface of a long chart until 512 k covers its vertex counts.
int step_cap_of(INTERSECTION_s* curve, int n)
{
    int k = 1;
    if (n > 499) {
        for (node* s : curve->surface) {
            if (s == nullptr || DS_node_type(s) != B_SURFACE_nt) continue;
            const NURBS_SURF_s* nurbs = reinterpret_cast<B_SURFACE_s*>(s)->nurbs;
            if (nurbs == nullptr) continue;
            const int most = std::max<int>(nurbs->n_u_vertices, nurbs->n_v_vertices);
            while (512 * k < most && k < (1 << 16)) k *= 2;
        }
    }
    return MAR_step_cap * k;
}

// Owns the plane through a terminator while the march is in its region.
class terminator_plane {
public:
    terminator_plane() = default;
    terminator_plane(const terminator_plane&) = delete;
    terminator_plane& operator=(const terminator_plane&) = delete;
    // Makes the plane of `region`'s terminator and points the state's
    // surfaces at it and the surface it pairs with.
    void enter(MAR_intersection_state* s, int region)
    {
        bool used_tangent = false;
        int k = 0;
        PLANE_s* plane = QCU_make_term_plane(&used_tangent, &k, s->curve, region);
        scope_.reset(plane);
        s->surface_index = k;
        s->surfaces[0] = s->curve->surface[k];
        s->surfaces[1] = reinterpret_cast<node*>(plane);
        s->orient = true;
    }
    // Frees the plane and points the state back at the curve's surfaces.
    void leave(MAR_intersection_state* s)
    {
        scope_.reset(nullptr);
        s->surface_index = 0;
        s->surfaces[0] = s->curve->surface[0];
        s->surfaces[1] = s->curve->surface[1];
        s->orient = false;
    }

private:
    DS_block_scope scope_;
};

// ------------------------------------------------------------- parameters

double wrap_parameter(const MAR_intersection_state* s, double t)
{
    return s->periodic ? MAR__make_in_hvec_range(t, 1, s->low, s->high) : t;
}

int wrap_index(const MAR_intersection_state* s, int i)
{
    if (!s->periodic || s->index_period < 1) return i;
    return ((i % s->index_period) + s->index_period) % s->index_period;
}

// The parameter distance travelled from `from` to `to`.
double distance_between(const MAR_intersection_state* s, double from, double to)
{
    if (s->periodic) return s->sense * MAR__make_in_range(to - from, s->sense, s->length);
    return s->sense * (to - from);
}

double parameter_of_index(MAR_intersection_state* s, int i)
{
    if (i <= -1) return s->low;
    if (i >= s->n) return s->high;
    return QCU_chart_index_to_parameter(i, s->chart);
}

// Chart hvec i, or the terminator itself for -1 and n, with its parameter.
hvec hvec_of_index(MAR_intersection_state* s, int i)
{
    hvec h;
    if (i <= -1) h = limit_hvecs(s->curve->start)[0];
    else if (i >= s->n) h = limit_hvecs(s->curve->end)[0];
    else h = chart_hvecs(s->chart)[i];
    h.t = parameter_of_index(s, i);
    return h;
}

bool is_chart_index(const MAR_intersection_state* s, int i) { return i >= 0 && i < s->n; }

// The chart interval that holds the current point, from the target ahead.
int interval_of_target(const MAR_intersection_state* s, int target)
{
    return s->sense > 0 ? wrap_index(s, target - 1) : target;
}

// The chord from current to candidate, in the chart's direction.
vector chart_chord(const MAR_intersection_state* s, const hvec& from, const hvec& to)
{
    const vector chord = to.pvec - from.pvec;
    return s->sense > 0 ? chord : -chord;
}

}  // namespace

// ------------------------------------------------------------------ tools

hvec hvec_from_cvec(const cvec* c, double t, double tol, INTERSECTION_s* curve)
{
    hvec h = null_hvec();
    h.pvec = c->pvec;
    h.t = t;
    const int region = QCU_terminator_region(t, curve);
    LIMIT_s* limit = region == QCU_near_start ? curve->start : region == QCU_near_end ? curve->end : nullptr;
    if (limit != nullptr && coincide(c->pvec, limit_hvecs(limit)[0].pvec, tol)) {
        h.tangent = limit_hvecs(limit)[0].tangent;
        return h;
    }
    cvec at = *c;
    at.curve = reinterpret_cast<node*>(curve);
    at.t = t;
    vector tangent = null_vector;
    if (QCU_tangent(&tangent, &at) != 0 || vector_is_null(tangent)) {
        ERR_report(module_name, file_label, "hvec_from_cvec", ERR_warning, 0, "failed to find tangent at $v",
                   c->pvec);
        return h;
    }
    h.tangent = curve->sense == '+' ? tangent : -tangent;
    return h;
}

void MAR__intersection_limits(MAR_intersection_limits* limits, MAR_controls* controls, CHART_s* chart)
{
    if (controls == nullptr) {
        *limits = {0.0, std::sin(default_angle), 0.0};
        return;
    }
    limits->chordal_tol = controls->chordal_tol == NULL_DOUBLE ? 0.002 * RES_size() : controls->chordal_tol;
    const double angle = controls->angular_tol == NULL_DOUBLE ? default_angle : controls->angular_tol;
    limits->sin_angular_tol = angle == 0.0 ? 0.0 : std::sin(angle);
    if (controls->max_step != NULL_DOUBLE) {
        limits->max_step = controls->max_step;
    } else {
        // The mean distance between chart points. A chart of one hvec has
        // no interval to measure: no length limit then.
        const int n = QCU_chart_count(chart);
        limits->max_step = 0.0;
        if (n >= 2) {
            const hvec* h = chart_hvecs(chart);
            double sum = 0.0;
            for (int i = 0; i + 1 < n; ++i) sum += norm(h[i + 1].pvec - h[i].pvec);
            limits->max_step = std::max(sum / (n - 1), RES_linear());
        }
    }
    controls->changed = 0;
}

bool MAR__relax_at_parameter(hvec* candidate, node* surface_a, node* surface_b, double t, INTERSECTION_s* curve,
                             int chart_index, int region, int surface_index, bool orient)
{
    svec a{}, b{};
    if (!QCU_svecs_from_parm(&a, &b, surface_a, surface_b, t, curve, chart_index, region, surface_index))
        return false;
    // The relaxation may leave a surface's parameters unset (a plane's):
    // they are found from the point, so that every marched hvec carries
    // its surfaces' parameters.
    for (svec* on : {&a, &b})
        if ((on->u == NULL_DOUBLE || on->v == NULL_DOUBLE) && on->surface != nullptr &&
            DS_node_type(on->surface) == PLANE_nt)
            QSU_parameterise_svec(on);
    vector tangent = null_vector;
    if (QSU_intersection_derivs(&tangent, nullptr, &a, &b, 1) != 0 || vector_is_null(tangent)) return false;
    hvec h = null_hvec();
    h.pvec = a.pvec;
    h.t = t;
    if (region == QCU_between) {
        h.u[0] = a.u, h.v[0] = a.v;
        h.u[1] = b.u, h.v[1] = b.v;
    } else {
        const int k = surface_index == 1 ? 1 : 0;
        h.u[k] = a.u, h.v[k] = a.v;
    }
    // The tangent runs along the chart: against a reference tangent (the
    // terminator limit's next to a terminator, else the nearer chart hvec's)
    // it is turned round.
    vector reference = null_vector;
    if (region != QCU_between) {
        if (orient) {
            LIMIT_s* limit = region == QCU_near_start ? curve->start : curve->end;
            reference = limit_hvecs(limit)[0].tangent;
        }
    } else {
        CHART_s* chart = curve->chart;
        const int n = QCU_chart_count(chart);
        if (chart_index >= 0 && chart_index < n) {
            const hvec* hv = chart_hvecs(chart);
            int nearer = chart_index;
            if (chart_index + 1 < n &&
                norm(hv[chart_index + 1].pvec - h.pvec) < norm(hv[chart_index].pvec - h.pvec))
                nearer = chart_index + 1;
            reference = hv[nearer].tangent;
        }
    }
    if (!vector_is_null(reference) && dot(tangent, reference) < 0.0) tangent = -tangent;
    h.tangent = tangent;
    *candidate = h;
    return true;
}

double MAR__check_step(MAR_intersection_state* s, const MAR_intersection_limits* limits, const bool wanted[3],
                       bool force)
{
    MAR_step_errors& e = s->errors;
    e = {NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE};
    const hvec& from = s->current;
    const hvec& to = s->candidate;
    if (coincide(from.pvec, to.pvec, s->tol)) {
        e = {0.0, 0.0, 0.0};
        return 1.0;
    }
    const bool sized = !force && !s->jumped;
    const bool between = s->region == QCU_between;
    double ratio = 1.0;
    if (limits->max_step > 0.0 || wanted[2]) {
        e.length = norm(to.pvec - from.pvec);
        if (limits->max_step > 0.0 && sized && e.length / limits->max_step > 1.0) ratio = e.length / limits->max_step;
    }
    if (limits->sin_angular_tol > 0.0 || wanted[1]) {
        e.sine = MAR__find_sin_atol(from.tangent, to.tangent, chart_chord(s, from, to), s->tol, nullptr);
        if (between && sized && limits->sin_angular_tol > 0.0 && e.sine / limits->sin_angular_tol > ratio)
            ratio = e.sine / limits->sin_angular_tol;
    }
    if (limits->chordal_tol > 0.0 || wanted[0]) {
        e.chordal = QCU_hvec_chord_deviation(&from, &to);
        if (between && sized && limits->chordal_tol > 0.0 && e.chordal / limits->chordal_tol > ratio * ratio)
            return std::sqrt(e.chordal / limits->chordal_tol);
    }
    return ratio;
}

namespace {

bool relax_candidate(MAR_intersection_state* s, double step)
{
    const double t = wrap_parameter(s, s->current.t + s->sense * step);
    return MAR__relax_at_parameter(&s->candidate, s->surfaces[0], s->surfaces[1], t, s->curve, s->chart_index,
                                   s->region, s->surface_index, s->orient);
}

// Replaces the curve's point cache by the intersection point in `slot`.
void recache(MAR_intersection_state* s, const hvec& slot)
{
    INTERSECTION_s* curve = s->curve;
    svec first{}, second{};
    QCU_set_svec(&first, curve->surface[0], slot.pvec, slot.u[0], slot.v[0]);
    QCU_set_svec(&second, curve->surface[1], slot.pvec, slot.u[1], slot.v[1]);
    QCU_delete_cache(curve);
    QCU_cache_intersection(curve, s->region, s->surface_index, slot.t, &first, &second, null_vector, null_vector);
}

// The curve bends so sharply at the candidate that no step meets the
// tolerances: the candidate becomes the chart point ahead, forced. False
// (with ok cleared) when that cannot be done.
bool jump_to_chart_point(bool* ok, MAR_intersection_state* s)
{
    const int ahead = s->target;
    const hvec point = is_chart_index(s, ahead) ? hvec_of_index(s, ahead) : null_hvec();
    if (!is_chart_index(s, ahead) || coincide(point.pvec, s->current.pvec, s->tol)) {
        ERR_report(module_name, file_label, "find_step", ERR_mild_internal, 0, "Cannot step to next chart point.");
        *ok = false;
        return false;
    }
    s->candidate = point;
    s->step = distance_between(s, s->current.t, point.t);
    // A jump beyond what is left of the march would put points past its
    // end.
    if (s->remaining <= s->step) {
        ERR_report(module_name, file_label, "find_step", ERR_mild_internal, 0,
                   "Cannot jump to next chart point, as it lies beyond end of curve.");
        *ok = false;
    }
    ERR_report(module_name, file_label, "find_step", ERR_warning, 0,
               "Radius of curvature < 0.0000006, marching cannot succeed with specified atol and ctol. "
               "Jumping to the next chart point.");
    s->jumped = true;
    return true;
}

}  // namespace

bool find_step(bool* ok, MAR_intersection_state* s, hvec* slot, const MAR_intersection_limits* limits,
               const bool wanted[3], const double* first_ratio)
{
    *ok = true;
    double ratio = first_ratio != nullptr ? *first_ratio : MAR__check_step(s, limits, wanted, false);
    bool result = ratio == 1.0;
    const double first_step = s->step;
    const double ratio_0 = ratio;
    bool cache_used = false;
    for (int tries = 0; *ok && ratio != 1.0; ++tries) {
        s->step = s->step * 0.9 / ratio;
        bool relaxed = relax_candidate(s, s->step);
        bool forced = false;
        if (tries > 0) {
            if (s->step <= RES_angular()) {
                if (slot != nullptr && !vector_is_null(slot->pvec) && !cache_used) {
                    recache(s, *slot);
                    cache_used = true;
                    s->step = first_step * 0.81 / (ratio_0 * ratio_0);
                    relaxed = relax_candidate(s, s->step);
                } else {
                    ERR_report(module_name, file_label, "find_step", ERR_mild_internal, 0,
                               "Zero parameter step. Stop marching ");
                    *ok = false;
                    break;
                }
            } else if (relaxed && coincide(s->candidate.pvec, s->current.pvec, s->tol)) {
                cvec at{};
                vector curvature = null_vector;
                const bool sharp = QCU_cvec_at_parm(&at, nullptr, 0, s->candidate.t, reinterpret_cast<node*>(s->curve)) < 4 &&
                                   QCU_curvature(&curvature, &at) == 0 && !vector_is_null(curvature) &&
                                   norm(curvature) > sharp_curvature;
                if (!sharp) {
                    ERR_report(module_name, file_label, "find_step", ERR_mild_internal, 0, "Zero step. Stop marching ");
                    *ok = false;
                    break;
                }
                result = jump_to_chart_point(ok, s);
                if (!*ok) break;
                forced = true;
            }
        }
        if (!relaxed && !forced) {
            ERR_report(module_name, file_label, "find_step", ERR_warning, 0, "Failed to relax between hvecs");
            ratio = 2.0;
            continue;
        }
        ratio = MAR__check_step(s, limits, wanted, forced);
    }
    if (*ok && slot != nullptr) *slot = s->candidate;
    return result;
}

double MAR__check_chart_interval(double* angle, double* total_length, const MAR_intersection_state* s,
                                 const hvec& previous, const hvec& next, double length_so_far, double angle_so_far,
                                 const MAR_intersection_limits* limits)
{
    *total_length = length_so_far;
    if (coincide(previous.pvec, next.pvec, s->tol)) {
        *angle = 0.0;
        return 1.0;
    }
    const vector chord = next.pvec - previous.pvec;
    *total_length = length_so_far + norm(chord);
    double ratio = 1.0;
    if (limits->max_step > 0.0 && *total_length / limits->max_step > 1.0) ratio = *total_length / limits->max_step;
    const double sine = MAR__find_sin_atol(previous.tangent, next.tangent, chart_chord(s, previous, next), s->tol,
                                           nullptr);
    *angle = AGA_asin(sine);
    if (limits->sin_angular_tol > 0.0 && std::sin(angle_so_far + *angle) / limits->sin_angular_tol > ratio)
        return sine / limits->sin_angular_tol;
    return ratio;
}

bool MAR__skip_chart_points(double* first_ratio, MAR_intersection_state* s, const MAR_intersection_limits* limits,
                            const bool wanted[3])
{
    // The chart point itself first, with a right angle as the angular
    // limit when the controls set none.
    MAR_intersection_limits checked = *limits;
    if (checked.sin_angular_tol == 0.0) checked.sin_angular_tol = 1.0;
    const bool wanted_here[3] = {wanted[0], true, true};
    const double ratio = MAR__check_step(s, &checked, wanted_here, false);
    if (ratio != 1.0) {
        *first_ratio = ratio;
        return false;
    }
    double step = s->step;
    double length = s->errors.length;
    double angle = AGA_asin(s->errors.sine);
    int index = s->target;
    hvec remembered = s->candidate;
    for (;;) {
        const int next_index = wrap_index(s, index + s->sense);
        if (!is_chart_index(s, next_index)) break;
        const hvec next = hvec_of_index(s, next_index);
        const double next_step = distance_between(s, remembered.t, next.t);
        if (step + next_step >= s->remaining || same_parameter(next.t, s->end_t)) break;
        double interval_angle = 0.0, total = 0.0;
        const double interval_ratio =
            MAR__check_chart_interval(&interval_angle, &total, s, remembered, next, length, angle, &checked);
        if (interval_ratio != 1.0 || angle + interval_angle > half_pi) break;
        step += next_step;
        angle += interval_angle;
        length = total;
        remembered = next;
        index = next_index;
    }
    s->candidate = remembered;
    s->step = step;
    s->target = index;
    s->errors.length = norm(remembered.pvec - s->current.pvec);
    s->errors.chordal = NULL_DOUBLE;
    s->errors.sine = wanted[1] ? MAR__find_sin_atol(s->current.tangent, remembered.tangent,
                                                    chart_chord(s, s->current, remembered), s->tol, nullptr)
                               : NULL_DOUBLE;
    if (!wanted[2]) s->errors.length = NULL_DOUBLE;
    return true;
}

void MAR__count_intersection_step(MAR_result* result, const MAR_intersection_state* s,
                                  const MAR_result_request* request)
{
    MAR__update_result(result, &s->errors, request);
}

int MAR__intersection_step_cap(INTERSECTION_s* curve)
{
    CHART_s* chart = QCU_ensure_chart(curve);
    return step_cap_of(curve, chart == nullptr ? 0 : QCU_chart_count(chart));
}

namespace {

// The set-up shared by both marches. False when nothing can be marched
// (status `MAR_failure`, reported).
bool set_up(MAR_intersection_state* s, cvec* start, cvec* end, MAR_controls* controls, bool buffer,
            bool* skipping_allowed)
{
    auto* curve = reinterpret_cast<INTERSECTION_s*>(start->curve);
    *s = {};
    s->curve = curve;
    s->tol = RES_linear();
    s->chart = QCU_ensure_chart(curve);
    if (s->chart == nullptr) {
        ERR_report(module_name, file_label, "MAR__intersection_control", ERR_severe, 0, "failed to calcuate chart");
        return false;
    }
    interval range{};
    QCU_intersection_interval(&range, NULL_INT, curve);
    if (range.low == NULL_DOUBLE || range.high == NULL_DOUBLE) {
        ERR_report(module_name, file_label, "MAR__intersection_control", ERR_warning, 0, "Failed to parameterise: $node",
                   static_cast<const void*>(curve));
        return false;
    }
    if (range.high - range.low <= RES_relative) {
        ERR_report(module_name, file_label, "MAR__intersection_control", ERR_warning, 0,
                   "Zero parameter interval for : $node", static_cast<const void*>(curve));
        return false;
    }
    s->low = range.low;
    s->high = range.high;
    s->length = range.high - range.low;
    s->sense = curve->sense == '+' ? 1 : -1;
    s->n = QCU_chart_count(s->chart);
    s->index_period = s->n - 1 + (is_terminator(curve->start) ? 1 : 0) + (is_terminator(curve->end) ? 1 : 0);
    s->periodic = QCU_classify_curve(reinterpret_cast<node*>(curve)) == QCU_periodic;
    s->step_cap = step_cap_of(curve, s->n);

    const interval ends = QCU_parameterise_b_curve(start, end);
    const bool bad = ends.low == NULL_DOUBLE || ends.high == NULL_DOUBLE ||
                     (buffer ? std::fabs(ends.high - ends.low) <= RES_relative : ends.high == ends.low);
    if (bad) {
        const bounded_curve piece{start, end};
        ERR_report(module_name, file_label, "MAR__intersection_control", ERR_warning, 0,
                   "Failed to parameterise: $bounded_curve", static_cast<const void*>(&piece));
        return false;
    }
    s->span = ends.high - ends.low;
    s->remaining = s->span;
    const double t_start = wrap_parameter(s, s->sense > 0 ? ends.low : ends.high);
    s->end_t = wrap_parameter(s, s->sense > 0 ? ends.high : ends.low);
    s->start_hvec = hvec_from_cvec(start, t_start, s->tol, curve);
    s->end_hvec = hvec_from_cvec(end, s->end_t, s->tol, curve);
    s->current = s->start_hvec;

    s->region = QCU_terminator_region(t_start, curve);
    if (s->region == QCU_between) {
        double offset = 0.0;
        int index = QCU_chart_parameter_to_index(&offset, t_start, s->chart);
        if (s->sense < 0 && std::fabs(offset) <= s->tol) index = wrap_index(s, index - 1);
        s->target = s->sense > 0 ? wrap_index(s, index + 1) : index;
        if (s->target == -1) s->region = QCU_near_start;
        if (s->target == s->n) s->region = QCU_near_end;
    } else if (s->region == QCU_near_start) {
        s->target = s->sense > 0 ? 0 : -1;
    } else {
        s->target = s->sense > 0 ? s->n : s->n - 1;
    }
    if ((s->region == QCU_near_start && !is_terminator(curve->start)) ||
        (s->region == QCU_near_end && !is_terminator(curve->end))) {
        ERR_report(module_name, file_label, "MAR__intersection_control", ERR_warning, 0,
                   "region set to near terminator when none present: fail");
        return false;
    }
    // Ends in the wrong order for the curve's sense leave nothing to march.
    if (!(s->span > 0.0)) {
        const bounded_curve piece{start, end};
        ERR_report(module_name, file_label, "MAR__intersection_control", ERR_warning, 0,
                   "Failed to parameterise: $bounded_curve", static_cast<const void*>(&piece));
        return false;
    }
    s->chart_index = interval_of_target(s, s->target);
    s->surfaces[0] = curve->surface[0];
    s->surfaces[1] = curve->surface[1];
    s->surface_index = 0;
    *skipping_allowed = true;
    if (controls != nullptr && controls->angular_tol != NULL_DOUBLE && controls->angular_tol < -0.1) {
        controls->angular_tol = default_angle;
        *skipping_allowed = false;
    }
    return true;
}

// The planned candidate of a normal step towards the target: the end hvec
// when the step would reach the end, else the target's hvec. Sets the
// state's candidate and step; true when the candidate is the end.
bool plan_candidate(MAR_intersection_state* s)
{
    const double t_target = parameter_of_index(s, s->target);
    const double step = distance_between(s, s->current.t, t_target);
    if (s->remaining <= step || same_parameter(t_target, s->end_t)) {
        s->candidate = s->end_hvec;
        s->step = s->remaining;
        return true;
    }
    s->candidate = hvec_of_index(s, s->target);
    s->step = step;
    return false;
}

// After the planned chart point was reached: the target moves on and the
// region follows. False (status `MAR_failure`, reported) when the curve's
// terminators do not allow the move.
bool move_target_on(MAR_intersection_state* s, terminator_plane* plane, const char* routine)
{
    s->target = wrap_index(s, s->target + s->sense);
    s->chart_index = interval_of_target(s, s->target);
    INTERSECTION_s* curve = s->curve;
    if (s->region == QCU_near_start) {
        if (s->sense < 0) {
            ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                       "Trying to step back to before a start terminator.\n"
                       "Curve bounds are probably incorrect - FLT16338\nReturning MAR_failure.");
            return false;
        }
        s->region = QCU_between;
        if (plane != nullptr) plane->leave(s);
    } else if (s->region == QCU_near_end) {
        if (s->sense > 0) {
            ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                       "Trying to step forward to after an end terminator.\n"
                       "Curve bounds are probably incorrect - FLT16338\nReturning MAR_failure.");
            return false;
        }
        s->region = QCU_between;
        if (plane != nullptr) plane->leave(s);
    }
    // Between terminators (also just after leaving one region, which on a
    // chart of one hvec leads straight into the other).
    int entering = -1;
    if (s->target == -1) entering = QCU_near_start;
    if (s->target == s->n) entering = QCU_near_end;
    if (entering < 0) return true;
    if (!is_terminator(entering == QCU_near_start ? curve->start : curve->end)) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                   "Getting desperate - pretending there is a terminator when there isn't.\n"
                   "This won't work, so we fail now.");
        return false;
    }
    s->region = entering;
    if (plane != nullptr) plane->enter(s, entering);
    return true;
}

// The step cap of the intersection march, with its warning.
bool intersection_cap_passed(MAR_result* result, int cap, const char* routine)
{
    if (result->n_steps <= cap) return false;
    result->status = MAR_too_many_steps;
    ERR_report(module_name, file_label, routine, ERR_warning, 0, "$d steps is too many, stopping marching\n",
               result->n_steps);
    return true;
}

}  // namespace

// ------------------------------------------------------------- controller

void MAR__intersection_control(MAR_result* result, cvec* start, cvec* end, MAR_controls* controls,
                               const MAR_result_request* result_request, const MAR_step_request* step_request,
                               MAR_external external, void* user_data)
{
    constexpr const char* routine = "MAR__intersection_control";
    MAR_intersection_state s{};
    bool skipping_allowed = true;
    if (!set_up(&s, start, end, controls, false, &skipping_allowed)) {
        result->status = MAR_failure;
        return;
    }
    node* curve = reinterpret_cast<node*>(s.curve);
    terminator_plane plane;
    if (s.region != QCU_between) plane.enter(&s, s.region);

    MAR_intersection_limits limits{};
    MAR__intersection_limits(&limits, controls, s.chart);
    bool wanted[3] = {false, false, false};
    MAR__merge_requests(wanted, result_request, step_request);

    MAR_step_ring* ring = MAR__make_step_ring(step_request != nullptr ? step_request->history : 0);
    const DS_block_scope ring_scope(ring);
    result->n_steps = 0;
    int action = MAR_accept;
    bool stop = false;
    bool failed = false;
    int idle = 0;
    bool from_skip = false;
    int planned_target = s.target;
    double travelled = 0.0;
    for (;;) {
        MAR_step** slot = MAR__ring_current(ring);
        MAR_step* step = slot[0];
        const bool halve = MAR__halve_granted(action, result->n_steps, file_label, "MAR_control");
        bool reached = false;
        bool made = true;
        if (halve) {
            if (from_skip) {
                s.target = planned_target;
                s.candidate = hvec_of_index(&s, s.target);
                s.step = distance_between(&s, s.current.t, s.candidate.t);
                reached = true;
            } else {
                s.step *= 0.5;
                if (!relax_candidate(&s, s.step)) {
                    ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                               "Failed to relax between hvecs, stopping march");
                    made = false;
                }
            }
            from_skip = false;
            if (made) MAR__check_step(&s, &limits, wanted, true);
        } else {
            s.jumped = false;
            if (controls != nullptr && controls->changed) MAR__intersection_limits(&limits, controls, s.chart);
            MAR__merge_requests(wanted, result_request, step_request);
            if (action == MAR_restep && from_skip) s.target = planned_target;
            from_skip = false;
            planned_target = s.target;
            if (result->n_steps == 0) {
                s.candidate = s.start_hvec;
                s.step = 0.0;
                s.errors = {0.0, 0.0, 0.0};
            } else {
                const bool at_end = plan_candidate(&s);
                const bool chart_point = !at_end && is_chart_index(&s, s.target);
                bool sized = false;
                double first_ratio = 1.0;
                bool have_first_ratio = false;
                if (limits.chordal_tol == 0.0 && !wanted[0] && s.region == QCU_between && chart_point &&
                    skipping_allowed) {
                    if (MAR__skip_chart_points(&first_ratio, &s, &limits, wanted)) {
                        sized = reached = from_skip = true;
                    } else {
                        have_first_ratio = true;
                    }
                }
                if (!sized) {
                    bool ok = true;
                    reached = find_step(&ok, &s, nullptr, &limits, wanted, have_first_ratio ? &first_ratio : nullptr);
                    made = ok;
                }
            }
        }
        if (!made) {
            failed = true;
            break;
        }

        // The step record: the candidate's point and parameter, the four
        // surface parameters (u, v of the first surface, then of the
        // second), and what the request asks for.
        step->cvec->curve = curve;
        step->cvec->pvec = s.candidate.pvec;
        step->cvec->t = s.candidate.t;
        MAR__fill_step(step, &s.errors, s.sense * s.candidate.tangent, step_request);
        if (step_request != nullptr && step_request->curvature && vector_is_null(step->curvature))
            ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                       "Curvature not implemented for this intersection curve");
        step->index = result->n_steps;
        step->parameter = step_request != nullptr && step_request->parameter == 0
                              ? s.start_hvec.t + s.sense * (travelled + s.step)
                              : NULL_DOUBLE;
        step->surface_parms[0] = s.candidate.u[0];
        step->surface_parms[1] = s.candidate.v[0];
        step->surface_parms[2] = s.candidate.u[1];
        step->surface_parms[3] = s.candidate.v[1];

        action = external(controls, slot, user_data);
        if (MAR__external_controls_bad(controls, result, file_label, "MAR_control")) stop = true;
        if (action == MAR_accept && !stop) {
            const bool first = result->n_steps == 0;
            MAR__count_intersection_step(result, &s, result_request);
            idle = 0;
            s.current = s.candidate;
            s.remaining -= s.step;
            travelled += s.step;
            s.current.t = wrap_parameter(&s, s.current.t);
            MAR__ring_advance(ring);
            if (!first && coincide(s.current.pvec, end->pvec, s.tol)) {
                stop = true;
            } else if (reached && !first) {
                if (!move_target_on(&s, &plane, routine)) {
                    failed = true;
                    break;
                }
            }
            from_skip = false;
        } else if (action != MAR_stop &&
                   MAR__idle_pass_cap_passed(result, &idle, stop, file_label, "MAR_control")) {
            stop = true;
        }
        if (intersection_cap_passed(result, s.step_cap, "MAR_control")) stop = true;
        if (action == MAR_stop) {
            MAR__count_intersection_step(result, &s, result_request);
            break;
        }
        if (stop) break;
    }
    if (failed) {
        result->status = MAR_failure;
        if (result->angular_error != NULL_DOUBLE) result->angular_error = AGA_asin(result->angular_error);
        return;
    }
    MAR__finish_result(result, stop, true);
}

// ------------------------------------------------------------- buffer march

namespace {

struct buffer_march {
    MAR_result* result;
    MAR_point_buffer* buffer;
    const MAR_result_request* request;
    const MAR_intersection_limits* limits;
    const bool* wanted;
    bool skipping_allowed;
    hvec slot;
};

// Marches from the current point to the planned candidate on a copy of the
// state, storing every point reached; the copy comes back in `s` with the
// candidate reached, its target and the step from the current point.
// False when a step failed or the points passed the cap.
bool MAR__buffer_to_chart_target(MAR_intersection_state* s, buffer_march* m, bool at_end)
{
    MAR_intersection_state local = *s;
    terminator_plane plane;
    if (local.region != QCU_between) plane.enter(&local, local.region);
    const hvec goal = local.candidate;
    const double whole = local.step;
    double done = 0.0;
    double first_ratio = 1.0;
    bool have_first_ratio = false;
    bool reached = false;
    if (!at_end && is_chart_index(&local, local.target) && m->limits->chordal_tol == 0.0 && !m->wanted[0] &&
        local.region == QCU_between && m->skipping_allowed) {
        if (MAR__skip_chart_points(&first_ratio, &local, m->limits, m->wanted)) reached = true;
        else have_first_ratio = true;
    }
    if (reached) {
        MAR__buffer_add(m->buffer, local.candidate.pvec, local.candidate.t);
        MAR__count_intersection_step(m->result, &local, m->request);
        m->slot = local.candidate;
        done = local.step;
    }
    while (!reached) {
        bool ok = true;
        reached = find_step(&ok, &local, &m->slot, m->limits, m->wanted, have_first_ratio ? &first_ratio : nullptr);
        have_first_ratio = false;
        if (!ok) return false;
        MAR__buffer_add(m->buffer, local.candidate.pvec, local.candidate.t);
        MAR__count_intersection_step(m->result, &local, m->request);
        if (m->buffer->count > MAR_step_cap) return false;
        done += local.step;
        if (reached) break;
        local.current = local.candidate;
        local.current.t = wrap_parameter(&local, local.current.t);
        local.remaining -= local.step;
        local.candidate = goal;
        local.step = whole - done;
    }
    s->candidate = local.candidate;
    s->target = local.target;
    s->step = done;
    s->errors = local.errors;
    return true;
}

}  // namespace

vector* MAR__intersection_buffer(MAR_result* result, cvec* start, cvec* end, MAR_controls* controls,
                                 const MAR_buffer_request* request, double** parameters)
{
    constexpr const char* routine = "MAR__intersection_buffer";
    if (parameters != nullptr) *parameters = nullptr;
    MAR_intersection_state s{};
    bool skipping_allowed = true;
    if (!set_up(&s, start, end, controls, true, &skipping_allowed)) {
        result->status = MAR_failure;
        return nullptr;
    }
    MAR_intersection_limits limits{};
    MAR__intersection_limits(&limits, controls, s.chart);
    const MAR_result_request wanted_maxima{static_cast<unsigned char>(request != nullptr && request->chordal_error),
                                           static_cast<unsigned char>(request != nullptr && request->angular_error),
                                           static_cast<unsigned char>(request != nullptr && request->step_length)};
    const bool wanted[3] = {wanted_maxima.chordal_error != 0, wanted_maxima.angular_error != 0,
                            wanted_maxima.step_length != 0};

    MAR_point_buffer buffer{};
    MAR__buffer_start(&buffer, NULL_INT);
    struct chunks_freed {
        MAR_point_buffer* b;
        bool finished = false;
        ~chunks_freed()
        {
            if (!finished) MAR__buffer_free(b);
        }
    } guard{&buffer};
    MAR__buffer_add(&buffer, start->pvec, s.current.t);
    buffer_march m{result, &buffer, &wanted_maxima, &limits, wanted, skipping_allowed, null_hvec()};
    result->n_steps = 0;

    bool failed = false;
    for (;;) {
        const bool at_end = plan_candidate(&s);
        if (!MAR__buffer_to_chart_target(&s, &m, at_end)) {
            if (buffer.count > MAR_step_cap)
                ERR_report(module_name, file_label, routine, ERR_warning, 0,
                           "$d steps is too many, stopping marching\n", buffer.count);
            result->status = MAR_too_many_steps;
            break;
        }
        s.remaining -= s.step;
        s.current = s.candidate;
        s.current.t = wrap_parameter(&s, s.current.t);
        if (at_end || coincide(s.current.pvec, end->pvec, s.tol)) {
            result->status = MAR_stopped_at_end;
            break;
        }
        if (!move_target_on(&s, nullptr, routine)) {
            failed = true;
            break;
        }
    }
    if (failed) result->status = MAR_failure;
    if (result->angular_error != NULL_DOUBLE) result->angular_error = AGA_asin(result->angular_error);
    if (!wanted[0]) result->chordal_error = NULL_DOUBLE;
    if (!wanted[1]) result->angular_error = NULL_DOUBLE;
    if (!wanted[2]) result->step_length = NULL_DOUBLE;
    result->n_steps = buffer.count - 1;
    guard.finished = true;
    return MAR__buffer_finish(&buffer, request != nullptr && request->parameters, parameters);
}
