// The draft surface of a tapered face (file label "CNS_DRAFT_SURFACE"):
// exact planes, cylinders and cones for lines, circles and one case of
// ellipses, and the evaluator of the ruled surface through any other curve.
#include "kernel/local_ops/cns.h"

#include <cmath>
#include <numbers>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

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

int special_line(const draft_out& out, const cvec* start, vector d, double angle, bool side)
{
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

int special_circle(const draft_out& out, const cvec* start, vector d, double angle, bool side, double low,
                   double high)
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
    if (dot(across, across) > RES_angular_squared()) return CNS_draft_fit_failed;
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
    if (QCU_cvec_at_parm(&c, derivative, 1, t, curve) == 4 || norm(derivative[1]) == 0.0) return false;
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
    if (norm(normal) <= RES_linear()) return false;
    if (!data->side) normal = -normal;
    vector r{};
    if (std::fabs(std::cos(theta)) <= RES_linear()) {
        r = unit(normal - dot(normal, d) * d);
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

interval CNS_draft_maximum_range(bool*, bool*, CNS_draft_data*, bool) { ERR_not_available_yet("maximum_range"); }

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
    switch (DS_node_type(start->curve)) {
    case LINE_nt:
        result = special_line(out, start, direction, angle, side);
        break;
    case CIRCLE_nt:
        result = special_circle(out, start, direction, angle, side, low, high);
        break;
    case ELLIPSE_nt: {
        const auto* e = reinterpret_cast<const ELLIPSE_s*>(start->curve);
        const vector across = cleaned(cross(direction, e->normal));
        if (std::fabs(std::cos(angle)) <= RES_linear() && dot(across, across) <= RES_angular_squared()) {
            *surface = as_node(GDS_create_plane(e->centre, direction, DS_temporary, perpendicular(direction)));
            result = CNS_draft_exact;
        }
        break;
    }
    default:
        break;
    }
    if (result == CNS_draft_fit_failed) {
        // The ruled surface: its regular range, then the fit.
        CNS_draft_data data{direction, angle, start, end, reference, {low, high}, {start->t, end->t},
                            NULL_DOUBLE, side, reference == nullptr, tolerance, false, false, null_interval};
        bool failed = false, singular = false;
        CNS_draft_maximum_range(&failed, &singular, &data, false);
    }
    if (result != CNS_draft_violated && result != CNS_draft_fit_failed && *surface != nullptr)
        face_along(*surface, direction);
    return result;
}
