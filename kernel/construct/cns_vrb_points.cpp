// The evaluation entry of variable-radius blend sections and the routines
// every section evaluator shares: distances from side surfaces and cliff
// curves, apex and weights of circular and conic sections, the collapsed
// section test, spine evaluation and two small vector routines.
//
// Invariants:
// - an evaluation starts with twelve null section points and leaves null
//   whatever its evaluator did not fill;
// - evaluators never unwind on a geometric failure: they report (mild),
//   store the reason in the record's `status` and answer non-zero;
// - "short" and "parallel" snap components below 1e-18 to 0 before
//   comparing against `RES_linear` and the angular precision.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_VRB";

void report(const char* routine, const char* message)
{
    ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, message);
}

double norm(vector v) { return std::sqrt(dot(v, v)); }

// Whether a and b agree coordinate by coordinate to the relative precision.
bool agree_relatively(vector a, vector b)
{
    const auto same = [](double p, double q) {
        const double scale = std::fmax(std::fabs(p), std::fabs(q));
        return std::fabs(p - q) <= RES_relative * scale;
    };
    return same(a.x, b.x) && same(a.y, b.y) && same(a.z, b.z);
}

double sign_beyond_linear(double value)
{
    if (std::fabs(value) <= RES_linear()) return 0.0;
    return value > 0.0 ? 1.0 : -1.0;
}

}  // namespace

bool vrb_short_vector(vector v)
{
    const vector s = MAT_snap_small_components(v);
    const double r = RES_linear();
    return dot(s, s) < r * r;
}

bool vrb_parallel(vector a, vector b)
{
    const vector c = MAT_snap_small_components(cross(a, b));
    return dot(c, c) <= dot(a, a) * dot(b, b) * RES_angular_squared();
}

bool vrb_sense_negative(const node* geometry)
{
    if (geometry == nullptr) return false;
    const int offset = DS_field_offset(DS_node_type(geometry), "sense");
    return offset >= 0 && *(reinterpret_cast<const char*>(geometry) + offset) == '-';
}

bool vrb_relax_to_curve(cvec* out, node* curve, vector point)
{
    REL_cu_est_s record{};
    REL_est_parm_on_curve(&record, curve, point);
    int code = REL_cu_fail;
    return REL_to_curve(out, &code, REL_orthogonal, &record, 1) &&
           (code == REL_cu_converged_normally || code == REL_cu_hit_boundary);
}

int CNS_eval_vrb_points(vector* points, vector* spine_tangent, vector* normal_0, vector* normal_1,
                        unsigned char* flag, CNS_vrb_data* data, double t, void* rib, double rib_position,
                        vector centre_estimate)
{
    for (int i = 0; i < CNS_vrb_n_section_points; ++i) points[i] = null_vector;
    switch (data->vrb_type) {
    case 1:
        return eval_law_vrb_points(points, spine_tangent, normal_0, normal_1, flag, data, t, rib, rib_position,
                                   centre_estimate);
    case 2:
        return eval_thl_points(points, spine_tangent, normal_0, normal_1, flag, data, t);
    case 3:
        if (data->variant != 0) return eval_g2_disc_points(points, spine_tangent, normal_0, normal_1, flag, data, t);
        if (data->section_kind == 3) return eval_g2_points(points, spine_tangent, normal_0, normal_1, flag, data, t);
        return eval_double_hold_points(points, spine_tangent, normal_0, normal_1, flag, data, t);
    default:
        report("CNS_eval_vrb_points", "unexpected vrb type");
        return 1;
    }
}

bool surf_distance(double* distance, vector* gradient, vector point, node* surface, double offset)
{
    char exact = 0;
    double d = NULL_DOUBLE;
    vector g = null_vector;
    const int result = QSU_distance(&exact, &d, &g, nullptr, surface, point, 1, NULL_DOUBLE);
    if (result == 1) {
        *distance = d - offset;
        *gradient = MAT_normalise_scaled(g);
        return true;
    }
    if (result == 0) {
        report("surf_distance", "Failed to get norm of surf");
        *distance = d - offset;
        *gradient = null_vector;
        return true;
    }
    report("surf_distance", "Failed to get dist to surf");
    *distance = NULL_DOUBLE;
    *gradient = null_vector;
    return false;
}

bool cliff_distance(double* distance, vector* gradient, vector point, node* cliff, double offset, bool negate)
{
    cvec foot{};
    if (!vrb_relax_to_curve(&foot, cliff, point)) {
        report("cliff_distance", "Failed to relax to cliff in dist eval");
        *distance = NULL_DOUBLE;
        *gradient = null_vector;
        return false;
    }
    const double s = negate ? -1.0 : 1.0;
    const vector g = s * (point - foot.pvec);
    *distance = s * norm(g) - offset;
    *gradient = agree_relatively(point, foot.pvec) ? null_vector : MAT_normalise(g);
    return true;
}

int calculate_apex_weight(vector* apex, vector* weights, vector p0, vector p1, vector centre, vector n0, vector n1,
                          CNS_vrb_data* data)
{
    const double l0 = norm(centre - p0);
    const double l1 = norm(centre - p1);
    const double r = RES_linear();
    const bool degenerate = l0 <= r || l1 <= r;
    const bool parallel = vrb_short_vector(n0 - n1);

    const bool conic = data->section_kind == 2;
    const double rho = data->law_z;
    if (conic && (rho == NULL_DOUBLE || rho <= 0.0 || rho >= 1.0)) {
        report("calculate_apex_weight", "Invalid rho value");
        data->status = 6;
        *apex = null_vector;
        *weights = null_vector;
        return 1;
    }

    double theta = 0.0;
    if (!parallel) {
        theta = std::fabs(signed_angle(n0, n1, n0)) / 2.0;
        if (theta > M_PI / 2.0) theta = M_PI - theta;
    }
    if (conic) {
        *weights = {rho / (1.0 - rho), rho, 0.0};
    } else {
        const double w = parallel ? 1.0 : std::cos(theta);
        *weights = {w, w, w};
    }

    if (!degenerate && !parallel && !vrb_short_vector(10.0 * theta * (l0 * n0 - l1 * n1))) {
        const vector e0 = MAT_normalise(centre - p0);
        const vector e1 = MAT_normalise(centre - p1);
        const double s0 = sign_beyond_linear(dot(e0, n0));
        const double s1 = sign_beyond_linear(dot(e1, n1));
        const double c = dot(e0, e1);
        const double a[4] = {1.0, c, c, 1.0};
        const double b[2] = {l0, l1};
        double x[2] = {0.0, 0.0};
        if (MAT_solve_linear_system(x, a, b, 2, 1) && x[0] * s0 >= 0.0 && x[1] * s1 >= 0.0) {
            *apex = centre - x[0] * e0 - x[1] * e1;
            return 0;
        }
        data->status = data->cliff_type != 0 ? 9 : 8;
        *apex = null_vector;
        return 1;
    }
    *apex = 0.5 * (p0 + p1);
    return 0;
}

bool section_collapsed(const vector* points, vector spine_tangent, double t, const CNS_vrb_data* data)
{
    const bool g2 = data->section_kind == 3;
    const vector centre = points[g2 ? 8 : 2];
    if (!vrb_short_vector(points[0] - centre) || !vrb_short_vector(points[g2 ? 7 : 1] - centre)) return false;

    const double a = RES_angular();
    const double start = data->start_parm, end = data->end_parm;
    if (start != NULL_DOUBLE && std::fabs(t - start) <= a) return false;
    if (end != NULL_DOUBLE && std::fabs(t - end) <= a) return false;

    // A spine that does not move gives an unbounded parameter step: never
    // collapsed away from the range end.
    const double speed = norm(spine_tangent);
    const double d = speed > 0.0 ? 3e-6 / speed : HUGE_VAL;
    if (end != NULL_DOUBLE && t + d > end + a) return false;
    if (start == NULL_DOUBLE || t - d >= start - a) return true;
    return false;
}

bool eval_spine(vector* point_and_derivative, vector* curvature, svec* surface_point_0, svec* surface_point_1,
                double t, node* spine, bool allow_chart)
{
    point_and_derivative[0] = point_and_derivative[1] = null_vector;
    if (curvature != nullptr) *curvature = null_vector;
    if (surface_point_0 != nullptr) *surface_point_0 = {nullptr, null_vector, NULL_DOUBLE, NULL_DOUBLE};
    if (surface_point_1 != nullptr) *surface_point_1 = {nullptr, null_vector, NULL_DOUBLE, NULL_DOUBLE};

    cvec c{spine, null_vector, NULL_DOUBLE};
    vector d[2] = {null_vector, null_vector};
    int result = 4;
    if (DS_node_type(spine) == INTERSECTION_nt && allow_chart) {
        auto* curve = reinterpret_cast<INTERSECTION_s*>(spine);
        if (curve->start != nullptr && curve->start->type == 'H') {
            QCU_p_space_class space{};
            QCU_classify_p_space(&space, spine);
            const double low = space.range.low, high = space.range.high;
            if (low != NULL_DOUBLE && high != NULL_DOUBLE) {
                const double period = high - low;
                if (t < low - RES_angular())
                    t += period;
                else if (t > high + RES_angular())
                    t -= period;
            }
        }
        svec first{}, second{};
        double parameter = NULL_DOUBLE;
        vector point = null_vector;
        int status = 4;
        QCU_deparm_intersection(&point, &status, d, &parameter, 1, t, curve, &first, &second);
        // Statuses 1 and 2 are finer answers that count as done.
        result = status <= 2 ? 0 : status;
        c.pvec = point;
        c.t = parameter;
        if (result == 0) {
            if (surface_point_0 != nullptr) *surface_point_0 = first;
            if (surface_point_1 != nullptr) *surface_point_1 = second;
        }
    } else {
        result = QCU_cvec_at_parm(&c, d, 1, t, spine);
    }

    if (result != 0 && result != 3) {
        ERR_report(module_name, file_label, "eval_spine", ERR_mild_internal, 0, "QCU_cvec_at_parm_failure: $d", result);
        return false;
    }
    if (c.t == NULL_DOUBLE || vector_is_null(c.pvec) || vector_is_null(d[1])) {
        ERR_report(module_name, file_label, "eval_spine", ERR_mild_internal, 0,
                   "QCU_cvec_at_parm on spine gives null-vector at $f", t);
        return false;
    }
    if (vrb_short_vector(d[1])) {
        report("eval_spine", "zero spine derivative");
        return false;
    }
    point_and_derivative[0] = c.pvec;
    point_and_derivative[1] = d[1];
    if (curvature != nullptr) QCU_curvature(curvature, &c);
    return true;
}

double signed_angle(vector a, vector b, vector axis)
{
    if (vrb_short_vector(a) || vrb_short_vector(b)) return 0.0;
    const vector ua = MAT_normalise(a);
    const vector ub = MAT_normalise(b);
    const vector n = cross(ua, ub);
    const double s = norm(n);
    const double along = vector_is_null(axis) ? 0.0 : dot(n, MAT_normalise(axis));
    return std::atan2(along < 0.0 ? -s : s, dot(ua, ub));
}

vector perp_unit(vector a, vector d)
{
    const vector w = a - dot(a, d) * d;
    if (vrb_short_vector(w)) return {0.0, 0.0, 0.0};
    return MAT_normalise(w);
}
