// The minimum radius of curvature of a curve over an interval (file label
// "QCU_MIN_RADIUS_CURVATURE"): closed forms for lines, circles and
// ellipses; a march with a window of three samples otherwise, refined by a
// one-dimensional minimiser only at a sampled local minimum.
#include "kernel/local_ops/qcu.h"

#include <cmath>
#include <numbers>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/geometry/qcu.h"
#include "kernel/intersect/sol.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"

namespace {

constexpr const char* module_name = "QCU";
constexpr const char* file_label = "QCU_MIN_RADIUS_CURVATURE";
constexpr double two_pi = 2.0 * std::numbers::pi;

vector point_at(node* curve, double t)
{
    cvec c{};
    if (t == NULL_DOUBLE || QCU_cvec_at_parm(&c, nullptr, 0, t, curve) == 4) return null_vector;
    return c.pvec;
}

// The radius of curvature at t; ten times the modelling size where the
// curve does not bend or the curvature cannot be found.
double gen_scale(node* curve, double t)
{
    const double none = RES_ten_size();
    cvec c{};
    if (QCU_cvec_at_parm(&c, nullptr, 0, t, curve) == 4) return none;
    vector kappa{};
    if (QCU_curvature(&kappa, &c) != 0) {
        ERR_report(module_name, file_label, "gen_scale", ERR_warning, 0, "Failed to find curvature on curve ($=node).",
                   curve);
        return none;
    }
    const double k = std::sqrt(dot(kappa, kappa));
    return k >= 1.0 / none ? 1.0 / k : none;
}

double ellipse_parameter(double t0, double t1)
{
    const double a = RES_angular();
    const double pi = std::numbers::pi;
    double t = 0.0;
    if (t1 - two_pi >= -a) {
        t = 0.0;
    } else if (t1 - pi >= -a && t0 - pi <= a) {
        t = pi;
    } else {
        const double s = t1 <= pi ? t0 + t1 - pi : t0 + t1 - 3.0 * pi;
        t = std::fabs(s) <= a ? t0 : s > 0.0 ? t1 : t0;
    }
    if (t - two_pi > a) t -= two_pi;
    return t;
}

struct search_state {
    node* curve;
    double best_radius;
    double best_t;
    bool no_refine;
    double window_t[3];
    double window_r[3];
    bool have_first;
    double first_t;
    double first_r;
};

void min_radius_value(double* values, int* status, int, double x, void* data)
{
    values[0] = gen_scale(static_cast<search_state*>(data)->curve, x);
    *status = 0;
}

void update_and_check(search_state* s, double t, double r)
{
    for (int k = 0; k < 2; ++k) {
        s->window_t[k] = s->window_t[k + 1];
        s->window_r[k] = s->window_r[k + 1];
    }
    s->window_t[2] = t;
    s->window_r[2] = r;
    if (r < s->best_radius) {
        s->best_radius = r;
        s->best_t = t;
    }
    if (s->no_refine || s->window_t[0] == NULL_DOUBLE) return;
    const double* w = s->window_r;
    if (!(w[1] < w[0] && w[1] <= w[2])) return;
    double bracket[3] = {s->window_t[0], s->window_t[1], s->window_t[2]};
    if (bracket[0] > bracket[2]) std::swap(bracket[0], bracket[2]);
    double minimum = NULL_DOUBLE, at = NULL_DOUBLE;
    if (SOL_minimum_of_1d_fn(&minimum, &at, bracket, &min_radius_value, s, nullptr, nullptr, nullptr) != 0) {
        ERR_report(module_name, file_label, "update_and_check", ERR_warning, 0,
                   "SOL_minimum_of_1d_fn has failed to find minimum scale.");
        return;
    }
    if (minimum < s->best_radius) {
        s->best_radius = minimum;
        s->best_t = at;
    }
}

int min_radius_march_step(MAR_controls*, MAR_step** ring, void* data)
{
    auto* s = static_cast<search_state*>(data);
    const MAR_step* step = ring[0];
    const double t = step->parameter != NULL_DOUBLE ? step->parameter : step->cvec->t;
    if (t == NULL_DOUBLE) return MAR_accept;
    const double r = gen_scale(s->curve, t);
    if (!s->have_first) {
        s->have_first = true;
        s->first_t = t;
        s->first_r = r;
    }
    update_and_check(s, t, r);
    return MAR_accept;
}

// False when an end of the interval does not evaluate.
bool search_min_radius(QCU_min_radius_answer* answer, node* curve, double t0, double t1, bool no_refine,
                       const QCU_p_space_class& space)
{
    cvec start{}, end{};
    if (t0 == NULL_DOUBLE || t1 == NULL_DOUBLE || QCU_cvec_at_parm(&start, nullptr, 0, t0, curve) == 4 ||
        QCU_cvec_at_parm(&end, nullptr, 0, t1, curve) == 4)
        return false;
    // The piece runs from the t0 end to the t1 end along a curve of sense
    // '+', the other way along one of sense '-'.
    const char sense = reinterpret_cast<const LINE_s*>(curve)->sense;
    if (sense == '-') std::swap(start, end);
    search_state s{curve, answer->radius, answer->t, no_refine, {NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE},
                   {NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE}, false, NULL_DOUBLE, NULL_DOUBLE};
    MAR_result result{};
    MAR_controls controls{NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, 0, 0};
    const MAR_result_request result_request{};
    MAR_step_request step_request{};
    step_request.parameter = 0;
    MAR_control(&result, &start, &end, &controls, &result_request, &step_request, &min_radius_march_step, &s);
    const vector gap = end.pvec - start.pvec;
    const bool closed = dot(gap, gap) <= RES_linear_squared();
    if (closed && space.end == 0 && s.have_first && !interval_is_null(space.range))
        update_and_check(&s, s.first_t + (space.range.high - space.range.low), s.first_r);
    answer->radius = s.best_radius;
    answer->t = s.best_t;
    return true;
}

}  // namespace

int QCU_min_radius_of_curvature(QCU_min_radius_answer* answer, node* curve, double t0, double t1, bool no_refine)
{
    const double a = RES_angular();
    *answer = {RES_ten_size(), null_vector, NULL_DOUBLE};
    switch (DS_node_type(curve)) {
    case LINE_nt:
        return 0;
    case CIRCLE_nt: {
        double tm = 0.5 * (t0 + t1);
        if (tm - two_pi > a) tm -= two_pi;
        answer->radius = reinterpret_cast<const CIRCLE_s*>(curve)->radius;
        answer->t = tm;
        answer->point = point_at(curve, tm);
        return 0;
    }
    case ELLIPSE_nt: {
        const auto* e = reinterpret_cast<const ELLIPSE_s*>(curve);
        const double ma = e->major_radius, mb = e->minor_radius;
        const double t = ellipse_parameter(t0, t1);
        const double sn = std::sin(t), cs = std::cos(t);
        answer->radius = (ma * ma / mb) * AGA_exponent(sn * sn + (mb * mb) / (ma * ma) * cs * cs, 1.5);
        answer->t = t;
        answer->point = point_at(curve, t);
        return 0;
    }
    case INTERSECTION_nt:
    case PE_CURVE_nt:
    case B_CURVE_nt:
    case SP_CURVE_nt: {
        QCU_p_space_class space{};
        space.range = null_interval;
        QCU_classify_p_space(&space, curve);
        if (!search_min_radius(answer, curve, t0, t1, no_refine, space)) return 2;
        const double hi = space.range.high, lo = space.range.low;
        if (answer->t != NULL_DOUBLE && hi != NULL_DOUBLE && lo != NULL_DOUBLE && answer->t - hi >= -a)
            answer->t -= hi - lo;
        answer->point = point_at(curve, answer->t);
        return 0;
    }
    default:
        return 2;
    }
}

bool QCU_void_region_has_several_shells(const BODY_s* body)
{
    for (const REGION_s* r = body->region; r != nullptr; r = r->next)
        if (r->type != 'S' && r->shell != nullptr && r->shell->next != nullptr) return true;
    return false;
}
