// The draft surface of a tapered face (file label "CNS_DRAFT_SURFACE"):
// exact planes, cylinders and cones for lines, circles and one case of
// ellipses, and the evaluator of the ruled surface through any other curve.
#include "kernel/local_ops/cns.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/check/gch.h"
#include "kernel/construct/cns.h"
#include "kernel/construct/std.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/qsu.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_DRAFT_SURFACE";
constexpr double pi = std::numbers::pi;

node* as_node(void* n) { return static_cast<node*>(n); }

double norm(vector v) { return std::sqrt(dot(v, v)); }
vector unit(vector v) { return (1.0 / norm(v)) * v; }
// Components below 1e-18 count as zero.
vector cleaned(vector v)
{
    for (double* c : {&v.x, &v.y, &v.z})
        if (std::fabs(*c) < 1e-18) *c = 0.0;
    return v;
}

// A unit vector perpendicular to n.
vector perpendicular(vector n)
{
    const vector trial = std::fabs(n.x) < 0.9 ? vector{1, 0, 0} : vector{0, 1, 0};
    return unit(trial - dot(trial, n) * n);
}

struct draft_out {
    node** surface;
    double* parameter;
    bool* has_parameter;
};

// Whether a reference surface rules out the exact plane or cone: one that
// is neither planar nor straight along a fixed direction, and that has no
// symmetry or is a spun surface without an x axis.
bool reference_refuses_exact(node* reference)
{
    if (reference == nullptr) return false;
    vector first{}, second{};
    int kind = 0;
    if (QSU_plane_of_surface(&first, &second, &kind, reference) != 2) return false;
    vector point{}, direction{};
    int around = 0;
    if (QCS_surface_symmetry(&point, &direction, &around, reference) == 2) return true;
    return DS_node_type(reference) == SPUN_SURF_nt && vector_is_null(reinterpret_cast<SPUN_SURF_s*>(reference)->x_axis);
}

int special_line(const draft_out& out, const cvec* start, node* reference, vector d, double angle, bool side)
{
    if (reference_refuses_exact(reference)) return CNS_draft_fit_failed;
    cvec c{};
    vector derivative[2] = {};
    if (QCU_cvec_at_parm(&c, derivative, 1, start->t != NULL_DOUBLE ? start->t : 0.0, start->curve) == 4)
        return CNS_draft_fit_failed;
    const vector t = unit(derivative[1]);
    vector w = cleaned(d - dot(d, t) * t);
    if (norm(w) <= RES_linear()) {
        ERR_report(module_name, file_label, "special_line", ERR_mild_interface, 0,
                   "Straight line and draft direction are parallel");
        return CNS_draft_fit_failed;
    }
    w = unit(w);
    const vector n = cross(t, w);
    double k = std::sin(angle) / dot(d, w);
    if (std::fabs(k - 1.0) <= RES_linear()) k = 1.0;
    if (k > 1.0) return CNS_draft_violated;
    const double s = side ? -1.0 : 1.0;
    const vector normal = unit(k * w + s * std::sqrt(std::max(0.0, 1.0 - k * k)) * n);
    *out.surface = as_node(GDS_create_plane(c.pvec, normal, DS_temporary, perpendicular(normal)));
    *out.parameter = NULL_DOUBLE;
    *out.has_parameter = false;
    return CNS_draft_exact;
}

int special_circle(const draft_out& out, const cvec* start, node* reference, vector d, double angle, bool side,
                   double low, double high)
{
    // The angle into [-pi/2, pi/2], the direction reversed with it.
    angle = std::fmod(angle, 2.0 * pi);
    if (std::fabs(angle) > 1.5 * pi) {
        angle -= std::copysign(2.0 * pi, angle);
    } else if (std::fabs(angle) > 0.5 * pi) {
        angle -= std::copysign(pi, angle);
        d = -d;
    }
    const auto* circle = reinterpret_cast<const CIRCLE_s*>(start->curve);
    const vector across = cleaned(cross(d, circle->normal));
    if (dot(across, across) > RES_angular_squared() || reference_refuses_exact(reference)) return CNS_draft_fit_failed;
    if (std::fabs(std::cos(angle)) <= RES_linear()) {
        *out.surface = as_node(GDS_create_plane(circle->centre, d, DS_temporary, perpendicular(d)));
        *out.parameter = NULL_DOUBLE;
        return CNS_draft_exact;
    }
    *out.parameter = 0.0;
    *out.has_parameter = false;
    if (std::fabs(angle) <= RES_angular()) {
        *out.surface = as_node(
            GDS_create_cylinder(circle->centre, circle->normal, circle->radius, '+', DS_temporary, circle->x_axis));
        return CNS_draft_exact;
    }
    cvec c{};
    vector derivative[2] = {};
    QCU_cvec_at_parm(&c, derivative, 1, start->t != NULL_DOUBLE ? start->t : 0.0, start->curve);
    const vector t = unit(derivative[1]);
    const bool outward = dot(c.pvec - circle->centre, cross(t, d)) > 0.0;
    const bool along = (angle > 0.0 && outward == side) || (angle <= 0.0 && outward != side);
    const double a = std::fabs(angle);
    *out.surface = as_node(GDS_create_cone(circle->centre, along ? d : -d, circle->radius, std::sin(a), std::cos(a),
                                           '+', DS_temporary, circle->x_axis));
    const double s = outward != side ? 1.0 : -1.0;
    const double apex = s * circle->radius / std::sin(angle);
    return apex - low > RES_linear() && high - apex > RES_linear() ? CNS_draft_apex_inside : CNS_draft_exact;
}

// Flips the surface when its normal at some point points against d.
void face_along(node* surface, vector d)
{
    svec s{surface, null_vector, 0.0, 0.0};
    if (QSU_svec_at_parms(&s, nullptr, 0, 0, 0.0, 0.0, surface, false, false) != 0) return;
    vector normal{};
    if (QSU_normal(&normal, &s, true) != 0) return;
    if (dot(normal, reinterpret_cast<const vector&>(d)) < -RES_angular()) GDS_flip_sense(surface);
}

// The derivative at x of the quadratic through (x0, v0), (x1, v1), (x2, v2).
vector draft_derivative(double x, double x0, vector v0, double x1, vector v1, double x2, vector v2)
{
    const double l0 = ((x - x1) + (x - x2)) / ((x0 - x1) * (x0 - x2));
    const double l1 = ((x - x0) + (x - x2)) / ((x1 - x0) * (x1 - x2));
    const double l2 = ((x - x0) + (x - x1)) / ((x2 - x0) * (x2 - x1));
    return l0 * v0 + l1 * v1 + l2 * v2;
}

// The curve as an intersection when the reference surface is one of its
// two surfaces, else null.
INTERSECTION_s* intersection_on(node* curve, node* reference)
{
    if (reference == nullptr || DS_node_type(curve) != INTERSECTION_nt) return nullptr;
    auto* ic = reinterpret_cast<INTERSECTION_s*>(curve);
    return ic->surface[0] == reference || ic->surface[1] == reference ? ic : nullptr;
}

// The ruling direction and the curve point at t, or false.
bool ruling_at(vector* point, vector* ruling, double t, CNS_draft_data* data)
{
    const double a = RES_angular();
    if (data->period != NULL_DOUBLE) {
        if (t < data->t_range.low - a)
            t += data->period;
        else if (t > data->t_range.high + a)
            t -= data->period;
    }
    if (t < data->t_range.low - a || t > data->t_range.high + a) return false;
    node* curve = data->start->curve;
    cvec c{};
    vector derivative[2] = {};
    // An intersection on the reference surface is read from its chart,
    // which keeps the point on that surface with its parameters there.
    svec on_reference{};
    bool reference_parameters = false;
    if (INTERSECTION_s* ic = intersection_on(curve, data->surface)) {
        svec on[2]{};
        vector point = null_vector;
        int status = 4;
        double at = t;
        if (ic->start != nullptr && ic->start->type == 'H') {
            // A closed intersection is read within its one period.
            interval range{};
            QCU_intersection_interval(&range, 0, ic);
            if (!RES_pull_parm_into_zeroth(at, range.low, range.high - range.low)) return false;
        }
        double parameter = at;
        QCU_deparm_intersection(&point, &status, derivative, &parameter, 1, at, ic, &on[0], &on[1]);
        if (status > 2 || vector_is_null(point) || norm(derivative[1]) == 0.0) return false;
        c = {curve, point, parameter};
        on_reference = ic->surface[0] == data->surface ? on[0] : on[1];
        reference_parameters = on_reference.u != NULL_DOUBLE && on_reference.v != NULL_DOUBLE;
    } else if (QCU_cvec_at_parm(&c, derivative, 1, t, curve) == 4 || norm(derivative[1]) == 0.0) {
        return false;
    }
    vector tangent = unit(derivative[1]);
    if (reinterpret_cast<const LINE_s*>(curve)->sense == '-') tangent = -tangent;
    const vector d = data->direction;
    const double theta = data->angle;
    const double from_d = std::acos(std::min(1.0, std::fabs(dot(tangent, d))));
    if (from_d < theta - a) {
        ERR_report(module_name, file_label, "eval_draft_surf", ERR_warning, 0,
                   "Curve tangent $v at $v fails to satisfy draft condition", tangent, c.pvec);
        data->failed = true;
        return false;
    }
    const bool at_limit = from_d < theta + a;
    if (at_limit) data->at_limit = true;
    vector normal = cleaned(cross(tangent, d));
    if (norm(normal) <= RES_linear() && data->surface != nullptr) {
        // A tangent along the direction: the reference surface's own normal
        // there, from the point's parameters on it when the chart gave them,
        // else the gradient of its field (both follow the surface's sense).
        vector on_normal{};
        if (reference_parameters && QSU_normal(&on_normal, &on_reference, true) == 0) {
            normal = cleaned(on_normal);
        } else {
            double value = 0.0, second[9] = {};
            vector gradient{};
            if (QSU_function(&value, &gradient, second, data->surface, c.pvec, 1, NULL_DOUBLE) == 1)
                normal = cleaned(gradient);
        }
    }
    if (norm(normal) <= RES_linear()) return false;
    if (!data->side) normal = -normal;
    vector r{};
    if (std::fabs(std::cos(theta)) <= RES_linear()) {
        r = unit(normal - dot(normal, d) * d);
    } else if (data->surface != nullptr) {
        // On a reference surface the ruling leans from the direction
        // towards the normal, across the curve.
        const vector across = cleaned(normal - dot(normal, d) * d);
        if (norm(across) <= RES_linear()) return false;
        r = std::cos(theta) * d + std::sin(theta) * unit(across);
    } else if (at_limit) {
        r = dot(tangent, d) > 0.0 ? tangent : -tangent;
    } else {
        const vector n = unit(cross(tangent, d));
        const vector b = cross(n, d);
        const double k = dot(tangent, d) * std::tan(theta) / dot(b, tangent);
        const double s = std::sqrt(std::max(0.0, 1.0 - k * k));
        const vector plus = unit(d + std::tan(theta) * (k * b + s * n));
        const vector minus = unit(d + std::tan(theta) * (k * b - s * n));
        r = (dot(plus, cross(tangent, d)) > 0.0) == data->side ? plus : minus;
    }
    *point = c.pvec;
    *ruling = r;
    return true;
}

bool ends_at(vector ends[2], double t, CNS_draft_data* data)
{
    vector point{}, ruling{};
    if (!ruling_at(&point, &ruling, t, data)) return false;
    ends[0] = point + data->range.low * ruling;
    ends[1] = point + data->range.high * ruling;
    return true;
}

}  // namespace

void CNS_eval_draft_surf(int* status, vector ends[2], vector end_derivatives[2], double t, bool derivatives,
                         CNS_draft_data* data)
{
    *status = 1;
    ends[0] = ends[1] = null_vector;
    if (derivatives) end_derivatives[0] = end_derivatives[1] = null_vector;
    if (!ends_at(ends, t, data)) return;
    if (derivatives) {
        cvec c{};
        vector derivative[2] = {};
        QCU_cvec_at_parm(&c, derivative, 1, t, data->start->curve);
        const double t0 = data->t_range.low, t1 = data->t_range.high;
        const double speed = norm(derivative[1]);
        const double h = speed > RES_linear() ? 1e-6 / speed : 1e-6 * std::fabs(t1 - t0);
        double x1 = t - h, x2 = t + h;
        if (t + h > t1) x1 = t - h, x2 = t - 2 * h;
        if (t - h < t0) x1 = t + h, x2 = t + 2 * h;
        vector e1[2], e2[2];
        if (!ends_at(e1, x1, data) || !ends_at(e2, x2, data)) return;
        for (int k = 0; k < 2; ++k) end_derivatives[k] = draft_derivative(t, t, ends[k], x1, e1[k], x2, e2[k]);
    }
    *status = 0;
}

namespace {

vector horizontal(vector v, vector d) { return v - dot(v, d) * d; }

// The state of one range march beside the record.
struct range_march {
    CNS_draft_data* data;
    bool first;
    bool last_seen;
};

void warn_flat(const cvec* at)
{
    ERR_report(module_name, file_label, "max_external", ERR_warning, 0,
               "Zero curve derivative or infinite curvature in plane\nat $cvec", at);
}

int max_external(MAR_controls*, MAR_step** ring, void* user)
{
    auto* m = static_cast<range_march*>(user);
    CNS_draft_data* data = m->data;
    const cvec here = *ring[0]->cvec;
    if (m->first) {
        m->first = false;
        data->low_start = data->low_end = data->high_start = data->high_end = {nullptr, null_vector, NULL_DOUBLE};
        data->previous = here;
        data->low_moved = data->high_moved = false;
    }
    CNS_draft_data unit_range = *data;
    unit_range.range = {0.0, 1.0};
    int status = 1;
    vector ends[2], derivatives[2];
    const double t = ring[0]->parameter != NULL_DOUBLE ? ring[0]->parameter : here.t;
    CNS_eval_draft_surf(&status, ends, derivatives, t, true, &unit_range);
    data->failed = data->failed || unit_range.failed;
    data->at_limit = data->at_limit || unit_range.at_limit;
    if (status != 0) return MAR_stop;
    const vector d = data->direction;
    const vector r = ends[1] - ends[0];
    const vector a = horizontal(derivatives[0], d);
    const vector b = horizontal(derivatives[1] - derivatives[0], d);
    bool moved_low = false, moved_high = false;
    // The side a value may limit is that of the fold it comes from (w0 or
    // w1), whatever the sign of the value offered.
    auto offer = [&](double w, bool low_side) {
        if (low_side && w > data->valid.low) data->valid.low = w, moved_low = true;
        if (!low_side && w < data->valid.high) data->valid.high = w, moved_high = true;
    };
    if (norm(a) > 0.0) {
        const vector u = unit(a);
        const double bu = dot(b, u);
        if (std::fabs(bu) > RES_linear()) {
            const double w0 = -norm(a) / bu;
            if (std::fabs(w0) <= RES_linear())
                warn_flat(&here);
            else
                offer(w0 + 1e-5 / bu, w0 < 0.0);
        }
    }
    const vector rh = horizontal(r, d);
    const vector c1 = cross(rh, b), c2 = cross(rh, a);
    if (dot(c1, c1) > RES_linear()) {
        const double w1 = -dot(c1, c2) / dot(c1, c1);
        if (std::fabs(w1) <= RES_linear())
            warn_flat(&here);
        else
            offer(w1, w1 < 0.0);
    }
    const bool last = ring[0]->cvec != nullptr && m->last_seen;
    if (moved_low) data->low_start = data->previous;
    if (moved_high) data->high_start = data->previous;
    if ((data->low_moved && !moved_low) || (last && (data->low_moved || moved_low))) data->low_end = here;
    if ((data->high_moved && !moved_high) || (last && (data->high_moved || moved_high))) data->high_end = here;
    if (moved_low) data->low_end = here;
    if (moved_high) data->high_end = here;
    data->low_moved = moved_low;
    data->high_moved = moved_high;
    data->previous = here;
    return MAR_accept;
}

// Marches the piece (start, end) with the range external; false when the
// march stopped early.
bool march_range(CNS_draft_data* data, const cvec& start, const cvec& end, bool nested)
{
    range_march m{data, true, false};
    cvec s = start, e = end;
    MAR_result result{};
    MAR_controls controls{NULL_DOUBLE, nested ? 0.05 : 0.4, NULL_DOUBLE, 0, 0};
    const MAR_result_request result_request{};
    MAR_step_request step_request{};
    step_request.parameter = 0;
    MAR_control(&result, &s, &e, &controls, &result_request, &step_request, &max_external, &m);
    return result.status == MAR_stopped_at_end;
}

}  // namespace

interval CNS_draft_maximum_range(bool* failed, bool* singular, CNS_draft_data* data, bool nested)
{
    const double big = RES_ten_size();
    const interval all{-big, big};
    data->valid = all;
    if (!march_range(data, *data->start, *data->end, nested)) {
        *failed = data->failed;
        *singular = data->at_limit;
        return all;
    }
    interval found = data->valid;
    if (found.high - found.low < RES_linear()) {
        ERR_report(module_name, file_label, "maximum_range", ERR_mild_internal, 0,
                   "Valid range appears to be null interval");
        return all;
    }
    if (!nested) {
        const cvec low_start = data->low_start, low_end = data->low_end;
        const cvec high_start = data->high_start, high_end = data->high_end;
        // Each refinement marches a copy, so that the upper step is still the
        // one the first march remembered; a tangent it finds failing (or at
        // its limit) between the first march's points is the record's.
        bool f = false, g = false;
        const auto refine = [&](const cvec& from, const cvec& to) {
            CNS_draft_data again = *data;
            again.start = &from, again.end = &to;
            const interval refined = CNS_draft_maximum_range(&f, &g, &again, true);
            data->failed = data->failed || again.failed;
            data->at_limit = data->at_limit || again.at_limit;
            return refined;
        };
        if (low_start.curve != nullptr && low_end.curve != nullptr && found.low > -big + RES_linear())
            found.low = refine(low_start, low_end).low;
        if (high_start.curve != nullptr && high_end.curve != nullptr && found.high < big - RES_linear())
            found.high = refine(high_start, high_end).high;
        if (found.high < big - RES_linear()) found.high -= data->tolerance;
        if (found.low > -big + RES_linear()) found.low += data->tolerance;
    }
    *singular = data->at_limit;
    if (found.low > -big + RES_linear()) found.low *= 0.98;
    if (found.high < big - RES_linear()) found.high *= 0.98;
    return found;
}

namespace {

// The ruled fitter's section callback: both rails of the draft surface at
// t (the draft record is the user data of the fitter's sample context).
int draft_section(int* failure, vector* points, vector* derivatives, double t, int need_derivatives, void* context)
{
    auto* data = static_cast<CNS_draft_data*>(static_cast<CNS_crvfit_sample_context*>(context)->user_data);
    int status = 1;
    CNS_eval_draft_surf(&status, points, derivatives, t, need_derivatives != 0, data);
    *failure = status;
    return 0;
}

// Pulls the end's parameter in by the step its curvature allows.
double end_step(node* curve, double t, double span, double tolerance)
{
    cvec c{};
    vector derivative[2] = {};
    if (QCU_cvec_at_parm(&c, derivative, 1, t, curve) == 4) return span / 2;
    vector kappa{};
    const double k = QCU_curvature(&kappa, &c) == 0 ? norm(kappa) : 0.0;
    const double speed = norm(derivative[1]);
    if (100.0 * k <= RES_linear() || 100.0 * speed <= RES_linear()) return span / 2;
    return std::sqrt(tolerance / k) / speed;
}

// The ruled surface through any other curve.
int ruled(const draft_out& out, const cvec* start, const cvec* end, node* reference, vector direction, double angle,
          bool side, double tolerance, double low, double high)
{
    node* curve = start->curve;
    // The piece's parameters, found from the points where the cvecs carry
    // none and ordered and widened for closed and periodic curves; the
    // record points at the completed cvecs.
    cvec piece_start = *start, piece_end = *end;
    const interval parameters = QCU_parameterise_b_curve(&piece_start, &piece_end);
    double t0 = parameters.low, t1 = parameters.high;
    if (t0 == NULL_DOUBLE || t1 == NULL_DOUBLE) return CNS_draft_fit_failed;
    start = &piece_start;
    end = &piece_end;
    QCU_p_space_class space{};
    space.range = null_interval;
    QCU_classify_p_space(&space, curve);
    const bool periodic = space.start == 0 && !interval_is_null(space.range);
    const double period = periodic ? space.range.high - space.range.low : NULL_DOUBLE;
    const bool closed = periodic && std::fabs(period - std::fabs(t1 - t0)) <= RES_angular();
    CNS_draft_data data{direction, angle, start, end, reference, {low, high}, {t0, t1}, period, side,
                        reference == nullptr, tolerance, false, false, null_interval, {}, {}, {}, {}, {}, false,
                        false};
    bool failed = false, singular = false;
    const interval reach = CNS_draft_maximum_range(&failed, &singular, &data, false);
    bool cut = false;
    double g = low, h = high;
    if (reach.high < h - RES_linear()) h = reach.high, cut = true;
    if (reach.low > g + RES_linear()) g = reach.low, cut = true;
    if (singular) {
        ERR_report(module_name, file_label, "CNS_draft_surface", ERR_warning, 0, "Draft surface is singular");
        if (std::fabs(g) <= std::fabs(h))
            g = 0.0;
        else
            h = 0.0;
    }
    if (h - g < tolerance) {
        ERR_report(module_name, file_label, "CNS_draft_surface", ERR_mild_internal, 0,
                   "Can't trim to a non-self-intersecting region");
        // The range as given, still counted as cut: the surface folds.
        g = low, h = high;
    }
    if (singular) {
        const double span = std::fabs(t1 - t0);
        const double step = std::min({end_step(curve, t0, span, tolerance), end_step(curve, t1, span, tolerance),
                                      span * 0.0001});
        t0 += step, t1 -= step;
    }
    data.range = {g, h};
    data.t_range = {t0, t1};
    data.failed = data.failed || failed;
    if (data.failed) return CNS_draft_violated;
    int status = 1;
    const double tolerances[2] = {tolerance, NULL_DOUBLE};
    node* fitted =
        CNS_fit_ruled_surface(&status, &draft_section, &data, t0, t1, closed ? 1 : 2, DS_permanent, tolerances, true);
    if (fitted == nullptr) return data.failed ? CNS_draft_violated : CNS_draft_fit_failed;
    *out.surface = fitted;
    // The fitted surface runs along the rulings in u and along the curve
    // in v.
    QSU_p_space_info fitted_space{};
    QSU_p_space_data(&fitted_space, fitted);
    const interval across = fitted_space.u;
    if (g <= RES_linear() && h >= -RES_linear() && !interval_is_null(across))
        *out.parameter = across.low + (across.high - across.low) * (-g / (h - g));
    if (singular && DS_node_type(fitted) == B_SURFACE_nt && !interval_is_null(across)) {
        const double big = RES_ten_size();
        SURFACE_DATA_s* cached = QSU_b_surf_init_data(reinterpret_cast<B_SURFACE_s*>(fitted));
        if (cached != nullptr) {
            cached->safe_u_range = {reach.low <= RES_linear() - big ? -big : across.low,
                                    reach.high >= big - RES_linear() ? big : across.high};
            cached->safe_v_range = {t0, t1};
        }
    }
    return cut ? CNS_draft_cut_back : CNS_draft_fitted;
}

// Whether the curve may be converted to a B-curve when its ruled surface
// fails its check: an SP-curve, or an intersection on a blend or a
// cylinder.
bool convertible(const node* curve)
{
    const int type = DS_node_type(curve);
    if (type == SP_CURVE_nt) return true;
    if (type != INTERSECTION_nt) return false;
    for (node* on : reinterpret_cast<const INTERSECTION_s*>(curve)->surface) {
        const int t = on == nullptr ? 0 : DS_node_type(on);
        if (t == BLENDED_EDGE_nt || t == CYLINDER_nt) return true;
    }
    return false;
}

// The B-curve of the piece within half the tolerance on the passes that
// convert (an intersection on pass 2, an SP-curve on passes 2 and 3), as
// the whole of the converted curve; false when the pass converts nothing
// or the conversion is not accepted.
bool converted_piece(cvec* start, cvec* end, const cvec* given_start, const cvec* given_end, int pass,
                     double tolerance)
{
    const bool sp_curve = DS_node_type(given_start->curve) == SP_CURVE_nt;
    if (pass != 2 && !(sp_curve && pass == 3)) return false;
    node* curve = nullptr;
    double error = 0.5 * tolerance;
    const bool non_rational = pass == 3;
    const int answer = STD_convert_curve(&curve, &error, given_start, given_end, 0.5 * tolerance, false, non_rational,
                                         DS_temporary, false);
    const bool accepted = answer == STD_conversion_approximated ||
                          (sp_curve && pass == 2 && answer == STD_conversion_exact);
    if (!accepted || curve == nullptr) return false;
    CNS_bound_whole_curve(start, end, curve);
    return start->curve != nullptr;
}

// Whether the new surface passes the geometry check.
bool passes_check(node* surface)
{
    return GCH_run_check(module_name, "CNS_draft_surface",
                         [&](vector* at) { return GCH_check_surface(at, surface, 1); }, nullptr) == 0;
}

}  // namespace

int CNS_draft_surface(node** surface, double* parameter, bool* has_parameter, const cvec* start, const cvec* end,
                      node* reference, vector direction, double angle, bool side, double tolerance, double low,
                      double high)
{
    if (std::fabs(low - high) <= RES_linear()) low -= 1.0, high += 1.0;
    *surface = nullptr;
    *parameter = NULL_DOUBLE;
    *has_parameter = true;
    const draft_out out{surface, parameter, has_parameter};
    int result = CNS_draft_fit_failed;
    // Each pass fits the curve given, or its conversion to a B-curve when
    // the surface of a convertible curve failed its check.
    const bool may_convert = convertible(start->curve);
    double f = tolerance;
    cvec piece_start = *start, piece_end = *end;
    for (int pass = 1;; ++pass) {
        result = CNS_draft_fit_failed;
        switch (DS_node_type(piece_start.curve)) {
        case LINE_nt:
            result = special_line(out, &piece_start, reference, direction, angle, side);
            break;
        case CIRCLE_nt:
            result = special_circle(out, &piece_start, reference, direction, angle, side, low, high);
            break;
        case ELLIPSE_nt: {
            const auto* e = reinterpret_cast<const ELLIPSE_s*>(piece_start.curve);
            const vector across = cleaned(cross(direction, e->normal));
            if (std::fabs(std::cos(angle)) <= RES_linear() && dot(across, across) <= RES_angular_squared()) {
                // No x axis: the plane's constructor picks one.
                *surface = as_node(GDS_create_plane(e->centre, direction, DS_temporary, null_vector));
                result = CNS_draft_exact;
            }
            break;
        }
        default:
            if (may_convert && converted_piece(&piece_start, &piece_end, start, end, pass, f)) f *= 0.5;
            break;
        }
        if (result == CNS_draft_fit_failed)
            result = ruled(out, &piece_start, &piece_end, reference, direction, angle, side, f, low, high);
        const bool fitted = result == CNS_draft_fitted || result == CNS_draft_cut_back;
        if (!may_convert || pass > 3 || !fitted || passes_check(*surface)) break;
        GDS_delete_node(*surface);
        *surface = nullptr;
        *parameter = NULL_DOUBLE;
        if (pass + 1 >= 3) {
            // From the third pass on, the curve as given, at the tolerance
            // as given (doubled back from the conversion's half).
            piece_start = *start;
            piece_end = *end;
            f *= 2.0;
        }
    }
    if (result != CNS_draft_violated && result != CNS_draft_fit_failed && *surface != nullptr)
        face_along(*surface, direction);
    return result;
}
