// PWL_POLY_CURVE_SURFACE: exact geometry at a polyline parameter of a curve
// approximation: the curve point near it, the curve points one step
// outside a parameter range, the surface point and the surface normal
// there; and the midpoint of the common perpendicular of two lines.
//
// Invariants:
// - A polyline parameter is the curve parameter that the polyline carries,
//   linear along each chord; the polyline point at t is read with the
//   segment choice set, so a parameter on a vertex takes the chord before.
// - A curve point handed back as found lies within `dtol` of the point it
//   was asked for; otherwise the answer is the null cvec.
// - Nothing here unwinds of its own; relaxation failures become null
//   answers.
#include "kernel/facet/pwl.h"

#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/facet/fct.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "PWL";
constexpr const char* file_label = "PWL_POLY_CURVE_SURFACE";

// Points closer than this to a polyline end take the end's parameter.
constexpr double end_snap = 1e-8;

double distance_squared(vector a, vector b)
{
    const vector d = a - b;
    return dot(d, d);
}

constexpr cvec null_cvec{nullptr, null_vector, NULL_DOUBLE};

// The polyline's point at t (the chord before a vertex when t is on one).
vector polyline_point(const pwl_approximation* approximation, double t)
{
    vector p[1];
    PWL_evaluate_on_polyline(p, 0, t, &approximation->curve.polyline, 1);
    return p[0];
}

// The point asked about in the curve's own space: the given one or the
// polyline's, taken back through the approximation's transform.
vector curve_space_point(const pwl_approximation* approximation, double t, const vector* point)
{
    vector p = point != nullptr ? *point : polyline_point(approximation, t);
    if (approximation->curve.transform != nullptr)
        MAT_inverse_transform_point(p, reinterpret_cast<const TRANSFORM_s*>(approximation->curve.transform));
    return p;
}

void failed_to_relax()
{
    ERR_report(module_name, file_label, "PWL_cvec_at_poly_parm", ERR_mild_internal, 0,
               "Failed to relax within tolerance");
}

bool is_simple_surface(int type)
{
    return type == PLANE_nt || type == CYLINDER_nt || type == CONE_nt || type == SPHERE_nt || type == TORUS_nt;
}

// The kinds whose normal comes from their parameterisation.
bool has_parametric_normal(node* surface)
{
    switch (DS_node_type(surface)) {
    case PARASURF_nt:
    case SWEPT_SURF_nt:
    case SPUN_SURF_nt:
    case CPS_nt:
    case PE_SURF_nt:
    case B_SURFACE_nt: return true;
    case OFFSET_SURF_nt: {
        const int base = DS_node_type(reinterpret_cast<OFFSET_SURF_s*>(surface)->surface);
        return base == PARASURF_nt || base == SWEPT_SURF_nt || base == SPUN_SURF_nt || base == CPS_nt ||
               base == B_SURFACE_nt;
    }
    default: return false;
    }
}

// The blended edge's normal from the foot of the point on its spine; false
// when there is no spine to use or the point does not relax onto it.
bool blended_edge_normal(vector* out, const pwl_approximation* approximation, double t, node* surface, vector point)
{
    double ctol = NULL_DOUBLE;
    node* spine = CNS_approx_spine(surface, NULL_DOUBLE, &ctol);
    if (spine == nullptr) return false;
    node* curve = approximation->geometry;
    REL_cu_est_s estimate{};
    bool estimated = false;
    if (DS_node_type(curve) == SILHOUETTE_nt) {
        node* silhouetted = reinterpret_cast<SILHOUETTE_s*>(curve)->surface;
        if (DS_node_type(silhouetted) == PIPE_nt && reinterpret_cast<PIPE_s*>(silhouetted)->spine == spine) {
            // The silhouette of a pipe on this spine shares its parameter.
            cvec on_spine = null_cvec;
            if (QCU_cvec_at_parm(&on_spine, nullptr, 0, t, spine) >= 4) return false;
            REL_est_parm_near_cvec(&estimate, &on_spine, {0.0, 0.0, 0.0});
            estimated = true;
        }
    }
    if (!estimated) REL_est_parm_on_curve(&estimate, spine, point);
    const REL_cu_est_s second_try = estimate;
    cvec foot = null_cvec;
    int code = 0;
    bool relaxed = REL_to_curve(&foot, &code, REL_orthogonal, &estimate, 0);
    if (!relaxed) {
        REL_cu_est_s loose = second_try;
        relaxed = REL_to_curve(&foot, &code, REL_loose, &loose, 0);
    }
    if (!relaxed || vector_is_null(foot.pvec)) return false;
    const vector outwards = point - foot.pvec;
    if (dot(outwards, outwards) == 0.0) return false;
    const vector n = MAT_normalise(outwards);
    *out = FCT__sense_of(surface) == '-' ? -n : n;
    return true;
}

}  // namespace

unsigned char PWL_cvec_at_poly_parm(cvec* out, const pwl_approximation* approximation, double t,
                                    const vector* point)
{
    const pwl_full_polyline& polyline = approximation->curve.polyline;
    node* curve = approximation->geometry;
    const vector poly_point = point != nullptr ? *point : polyline_point(approximation, t);
    const vector p = curve_space_point(approximation, t, &poly_point);
    *out = null_cvec;

    // At either end of the polyline the end's own parameter holds.
    const int n = polyline.n;
    double end_parameter = NULL_DOUBLE;
    if (n >= 0 && distance_squared(poly_point, polyline.points[0]) < end_snap * end_snap)
        end_parameter = polyline.parameters[0];
    else if (n >= 0 && distance_squared(poly_point, polyline.points[n]) < end_snap * end_snap)
        end_parameter = polyline.parameters[n];
    if (end_parameter != NULL_DOUBLE) {
        QCU_p_space_class space{};
        space.end = QCU_open;
        QCU_classify_p_space(&space, curve);
        if (space.end == QCU_periodic && !interval_is_null(space.range) &&
            end_parameter >= space.range.high - RES_angular())
            end_parameter -= space.range.high - space.range.low;
        QCU_set_cvec(out, curve, p, end_parameter);
        return 1;
    }

    cvec at_t = null_cvec;
    if (QCU_cvec_at_parm(&at_t, nullptr, 0, t, curve) >= 4) {
        ERR_report(module_name, file_label, "PWL_cvec_at_poly_parm", ERR_mild_internal, 0,
                   "Failed to evaluate estimate");
        failed_to_relax();
        return 0;
    }
    const double dtol = approximation->dtol;
    if (approximation->curve.transform == nullptr && distance_squared(at_t.pvec, p) - dtol * dtol < 1e-16) {
        *out = at_t;
        return 1;
    }

    REL_cu_est_s estimate{};
    REL_est_parm_near_cvec(&estimate, &at_t, p - at_t.pvec);
    cvec relaxed = null_cvec;
    int code = 0;
    if (REL_to_curve(&relaxed, &code, REL_orthogonal, &estimate, 0)) {
        if (relaxed.t == NULL_DOUBLE) QCU_parameterise_cvec(&relaxed, 0);
        if (relaxed.t != NULL_DOUBLE && distance_squared(relaxed.pvec, p) < dtol * dtol) {
            *out = relaxed;
            return 1;
        }
    }
    failed_to_relax();
    *out = null_cvec;
    return 0;
}

unsigned char PWL_step_along_polyline(cvec* before, cvec* after, const pwl_approximation* approximation, double t1,
                                      double t2, double step)
{
    const interval range = approximation->curve.range;
    const double span = std::fabs(range.high - range.low);
    const double s = step == NULL_DOUBLE || step < approximation->dtol ? approximation->dtol : step;
    const bool forwards = FCT__sense_of(approximation->geometry) != '-';
    // The parameter step that moves the polyline point by s at t.
    const auto parameter_step = [&](double t) {
        vector p[2];
        PWL_evaluate_on_polyline(p, 1, t, &approximation->curve.polyline, 1);
        const double speed = std::sqrt(dot(p[1], p[1]));
        return std::min(speed > 1e-8 ? s / speed : s, span);
    };
    const double dt1 = parameter_step(t1);
    const double t_before = forwards ? std::max(t1 - dt1, range.low) : std::min(t1 + dt1, range.high);
    const double dt2 = parameter_step(t2);
    const double t_after = forwards ? std::min(t2 + dt2, range.high) : std::max(t2 - dt2, range.low);
    *after = null_cvec;
    if (!PWL_cvec_at_poly_parm(before, approximation, t_before, nullptr)) return 0;
    return PWL_cvec_at_poly_parm(after, approximation, t_after, nullptr);
}

void PWL_svec_at_poly_parm(svec* out, const pwl_approximation* approximation, double t, node* surface,
                           const vector* point)
{
    const vector p = curve_space_point(approximation, t, point);
    if (!is_simple_surface(DS_node_type(surface))) {
        cvec on_curve = null_cvec;
        if (PWL_cvec_at_poly_parm(&on_curve, approximation, t, point)) {
            svec s{surface, on_curve.pvec, NULL_DOUBLE, NULL_DOUBLE};
            if (QCS_svec_from_cvec(&s, surface, &on_curve) != 2)
                *out = s;
            else
                QCU_set_svec(out, surface, on_curve.pvec, NULL_DOUBLE, NULL_DOUBLE);
            return;
        }
    }
    REL_su_est_s estimate{};
    REL_est_parms_on_surface(&estimate, surface, p, 0, NULL_DOUBLE);
    svec relaxed{surface, p, NULL_DOUBLE, NULL_DOUBLE};
    int status = 0;
    if (REL_to_surface(&relaxed, &status, REL_orthogonal, &estimate)) {
        *out = relaxed;
        return;
    }
    QCU_set_svec(out, surface, p, NULL_DOUBLE, NULL_DOUBLE);
}

void PWL_normal_at_poly_parm(vector* out, const pwl_approximation* approximation, double t, node* surface,
                             const vector* point)
{
    const vector p = curve_space_point(approximation, t, point);
    *out = null_vector;
    if (DS_node_type(surface) == BLENDED_EDGE_nt && blended_edge_normal(out, approximation, t, surface, p)) return;
    if (has_parametric_normal(surface)) {
        cvec on_curve = null_cvec;
        if (PWL_cvec_at_poly_parm(&on_curve, approximation, t, point)) {
            svec s{surface, on_curve.pvec, NULL_DOUBLE, NULL_DOUBLE};
            vector n = null_vector;
            if (QCS_svec_from_cvec(&s, surface, &on_curve) != 2 && QSU_normal(&n, &s, true) == 0) *out = n;
            return;
        }
    }
    double value = 0.0;
    vector gradient{0.0, 0.0, 0.0};
    const int order = QSU_function(&value, &gradient, nullptr, surface, p, 1, NULL_DOUBLE);
    if (order >= 1 && order <= 2 && dot(gradient, gradient) > 0.0) *out = MAT_normalise(gradient);
}

unsigned char PWL_line_line_midpoint(int* flag, vector* point, node* line_1, node* line_2)
{
    const LINE_s* a = reinterpret_cast<const LINE_s*>(line_1);
    const LINE_s* b = reinterpret_cast<const LINE_s*>(line_2);
    vector on_a{}, on_b{};
    if (!MAT_closest_points_on_lines(on_a, on_b, a->pvec, a->direction, b->pvec, b->direction)) return 0;
    *flag = 1;
    *point = 0.5 * (on_a + on_b);
    return 1;
}
