// QCS_PARAMETER_CURVE: isoparameter curves of surfaces.
//
// `QCS_parameter_curve_unb` makes the whole curve traced by a surface with
// one parameter held: an exact LINE or CIRCLE for the analytic kinds (every
// CIRCLE made with a null `x_axis`, so its parameter does not follow the
// surface's), an extracted curve for the generated and spline kinds.
// `QCS_parameter_curve` bounds it between two values of the running
// parameter.
//
// Invariants: the calling thread's `RES_linear` is the session precision
// for the duration of `QCS_parameter_curve_unb` and is put back on every
// exit, an unwind included; cvecs allocated here are freed again whenever
// the answer is not 0.
#include "kernel/geometry/qcs.h"

#include "kernel/construct/cns.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "QCS";
constexpr const char* file_label = "QCS_PARAMETER_CURVE";

// The radial direction at angle theta of a frame with `x_axis` X and axis A.
vector radial(vector x_axis, vector axis, double theta)
{
    const vector y = cross(axis, x_axis);
    return std::cos(theta) * x_axis + std::sin(theta) * y;
}

node* line_node(vector root, vector direction, int allocation)
{
    return reinterpret_cast<node*>(GDS_create_line(root, direction, allocation));
}

// A circle of the surface's own radius (a cylinder's section, a sphere's
// meridian, a torus's tube): made whatever its size, so that a point circle
// is still handed back with its warning.
node* circle_node(vector centre, vector normal, double radius, int allocation)
{
    return reinterpret_cast<node*>(GDS_create_circle(centre, normal, radius, allocation, null_vector));
}

// A circle whose radius the held parameter decides, or null with
// `*too_small` set when that radius is below tol.
node* circle_node(vector centre, vector normal, double radius, double tol, int allocation, bool* too_small)
{
    if (radius < tol) {
        *too_small = true;
        return nullptr;
    }
    return circle_node(centre, normal, radius, allocation);
}

// True when the constant parameter lies beyond a bounded end of its
// direction by more than its tolerance.
bool beyond_bounded_end(const QSU_p_space_class& space, node* surface, int direction, double parameter, double tol)
{
    const int start = direction == 0 ? space.u_start : space.v_start;
    const int end = direction == 0 ? space.u_end : space.v_end;
    const interval range = direction == 0 ? space.u : space.v;
    const bool test_low = start != QSU_periodic && start != QSU_unbounded && range.low != NULL_DOUBLE;
    const bool test_high = end != QSU_periodic && end != QSU_unbounded && range.high != NULL_DOUBLE;
    // Within the range no tolerance can put it beyond: the scales are asked
    // only for a parameter outside.
    const bool below = test_low && parameter < range.low, above = test_high && parameter > range.high;
    if (!below && !above) return false;
    double u_scale = 0.0, v_scale = 0.0;
    QSU_parameter_scale(&u_scale, &v_scale, surface);
    if (std::fabs(100.0 * u_scale) <= tol) u_scale = tol;
    if (std::fabs(100.0 * v_scale) <= tol) v_scale = tol;
    const double tolerance = tol / (direction == 0 ? u_scale : v_scale);
    return (below && parameter < range.low - tolerance) || (above && parameter > range.high + tolerance);
}

// The answer of the per-kind step: 0 made, 1 kind without curves, 2 none,
// 3 unsupported kind.
int make_curve(node** curve, node* surface, int direction, double p, bool extended, bool option, int allocation,
               double tol)
{
    bool too_small = false;
    switch (DS_node_type(surface)) {
        case PLANE_nt: {
            const auto* s = reinterpret_cast<const PLANE_s*>(surface);
            const vector y = cross(s->normal, s->x_axis);
            *curve = direction == 0 ? line_node(s->pvec + p * s->x_axis, y, allocation)
                                    : line_node(s->pvec + p * y, s->x_axis, allocation);
            return 0;
        }
        case CYLINDER_nt: {
            const auto* s = reinterpret_cast<const CYLINDER_s*>(surface);
            *curve = direction == 0
                         ? line_node(s->pvec + s->radius * radial(s->x_axis, s->axis, p), s->axis, allocation)
                         : circle_node(s->pvec + p * s->axis, s->axis, s->radius, allocation);
            break;
        }
        case CONE_nt: {
            const auto* s = reinterpret_cast<const CONE_s*>(surface);
            if (direction == 0) {
                const vector e = radial(s->x_axis, s->axis, p);
                *curve = line_node(s->pvec + s->radius * e, s->sin_half_angle * e + s->cos_half_angle * s->axis,
                                   allocation);
            } else {
                const double rho = s->radius + p * s->sin_half_angle / s->cos_half_angle;
                *curve = circle_node(s->pvec + p * s->axis, s->axis, rho, tol, allocation, &too_small);
            }
            break;
        }
        case SPHERE_nt: {
            const auto* s = reinterpret_cast<const SPHERE_s*>(surface);
            if (direction == 0)
                *curve = circle_node(s->centre, cross(radial(s->x_axis, s->axis, p), s->axis), s->radius, allocation);
            else
                *curve = circle_node(s->centre + (s->radius * std::sin(p)) * s->axis, s->axis,
                                     s->radius * std::cos(p), tol, allocation, &too_small);
            break;
        }
        case TORUS_nt: {
            const auto* s = reinterpret_cast<const TORUS_s*>(surface);
            if (direction == 0) {
                const vector e = radial(s->x_axis, s->axis, p);
                *curve = circle_node(s->centre + s->major_radius * e, cross(e, s->axis), s->minor_radius, allocation);
            } else {
                *curve = circle_node(s->centre + (s->minor_radius * std::sin(p)) * s->axis, s->axis,
                                     s->major_radius + s->minor_radius * std::cos(p), tol, allocation, &too_small);
            }
            break;
        }
        case BLENDED_EDGE_nt:
        case OFFSET_SURF_nt:
        case PARASURF_nt:
        case SWEPT_SURF_nt:
        case SPUN_SURF_nt:
        case CPS_nt:
        case PE_SURF_nt:
        case B_SURFACE_nt:
            *curve = CNS_extracted_curve(surface, direction, p, extended, !option, allocation);
            return *curve == nullptr ? 2 : 0;
        case BLENDED_VERTEX_nt:
        case BLEND_OVERLAP_nt:
        case BLEND_BOUND_nt:
            return 1;
        default:
            ERR_report(module_name, file_label, "QCS_parameter_curve_unb", ERR_warning, 0,
                       "function not yet implemented for this surface\n");
            return 3;
    }
    return too_small ? 2 : 0;
}

bool is_parametric_curve(const node* curve)
{
    switch (DS_node_type(curve)) {
        case PARACURVE_nt:
        case CPC_nt:
        case PE_CURVE_nt:
        case B_CURVE_nt:
        case SP_CURVE_nt:
            return true;
        default:
            return false;
    }
}

bool within(vector a, vector b, double tol)
{
    vector d = a - b;
    for (double* c : {&d.x, &d.y, &d.z})
        if (std::fabs(*c) < 1e-18) *c = 0.0;
    return dot(d, d) <= tol * tol;
}

// Puts the cvec at the surface point of the running parameter `at`: the
// curve's own point and t where it evaluates there and agrees within tol,
// else the surface point with a null t. False when the surface point is
// null.
bool set_bound(cvec* out, node* curve, node* surface, int direction, double parameter, double at, double tol)
{
    svec s{};
    const double u = direction == 0 ? parameter : at;
    const double v = direction == 0 ? at : parameter;
    QSU_svec_at_parms(&s, nullptr, 0, 0, u, v, surface, false, false);
    if (vector_is_null(s.pvec)) return false;
    if (is_parametric_curve(curve)) {
        cvec c{};
        if (QCU_cvec_at_parm(&c, nullptr, 0, at, curve) == 0 && within(c.pvec, s.pvec, tol)) {
            QCU_set_cvec(out, curve, c.pvec, at);
            return true;
        }
    }
    QCU_set_cvec(out, curve, s.pvec, NULL_DOUBLE);
    return true;
}

bool beyond_bounded(int start_class, int end_class, interval range, double value, double tol, bool low_side)
{
    if (low_side) return start_class == QSU_bounded && value < range.low - tol;
    return end_class == QSU_bounded && value > range.high + tol;
}

}  // namespace

int QCS_parameter_curve_unb(node** curve, node* surface, int direction, double parameter, bool extended,
                            bool option, int allocation)
{
    *curve = nullptr;
    const double tol = RES_session_linear();
    int result = 0;
    {
        RES_linear_scope session(tol);
        QSU_p_space_class space{};
        if (extended)
            QSU_classify_extended_p_space(&space, surface);
        else
            QSU_classify_p_space(&space, surface);
        double p = parameter;
        const int start = direction == 0 ? space.u_start : space.v_start;
        if (start == QSU_periodic) {
            if (direction == 0)
                QSU_pull_parms_into_range(&p, nullptr, surface);
            else
                QSU_pull_parms_into_range(nullptr, &p, surface);
        }
        if (beyond_bounded_end(space, surface, direction, p, tol)) return 2;
        result = make_curve(curve, surface, direction, p, extended, option, allocation, tol);
    }
    if (result == 0 && *curve != nullptr && DS_node_type(*curve) == CIRCLE_nt &&
        reinterpret_cast<const CIRCLE_s*>(*curve)->radius < 0.1 * RES_linear()) {
        ERR_report(module_name, file_label, "QCS_parameter_curve_unb", ERR_warning, 0, "Don't return point circle");
        return 3;
    }
    return result;
}

int QCS_parameter_curve(bounded_curve* out, node* surface, int direction, double parameter, double start,
                        double end, int allocation, cvec* start_cvec, cvec* end_cvec)
{
    const double tol = RES_linear();
    if (parameter == NULL_DOUBLE) {
        ERR_report(module_name, file_label, "QCS_parameter_curve", ERR_mild_interface, 0, "null parameter");
        return 2;
    }
    double p = parameter;
    if (direction == 0)
        QSU_pull_parms_into_range(&p, nullptr, surface);
    else
        QSU_pull_parms_into_range(nullptr, &p, surface);
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);

    const int c_start = direction == 0 ? space.u_start : space.v_start;
    const int c_end = direction == 0 ? space.u_end : space.v_end;
    const interval c_range = direction == 0 ? space.u : space.v;
    const int r_start = direction == 0 ? space.v_start : space.u_start;
    const int r_end = direction == 0 ? space.v_end : space.u_end;
    const interval r_range = direction == 0 ? space.v : space.u;
    bool extended = beyond_bounded(c_start, c_end, c_range, p, tol, true) ||
                    beyond_bounded(c_start, c_end, c_range, p, tol, false);
    if (start != NULL_DOUBLE && end != NULL_DOUBLE)
        extended = extended || beyond_bounded(r_start, r_end, r_range, start, tol, true) ||
                   beyond_bounded(r_start, r_end, r_range, end, tol, false);

    node* curve = nullptr;
    const int made = QCS_parameter_curve_unb(&curve, surface, direction, p, extended, true, allocation);
    if (made != 0) return made;

    DS_block_scope own_start, own_end;
    if (start_cvec == nullptr) {
        start_cvec = static_cast<cvec*>(DS_alloc(static_cast<int>(sizeof(cvec)), 2, nullptr));
        own_start.reset(start_cvec);
    }
    if (end_cvec == nullptr) {
        end_cvec = static_cast<cvec*>(DS_alloc(static_cast<int>(sizeof(cvec)), 2, nullptr));
        own_end.reset(end_cvec);
    }
    if (start == NULL_DOUBLE || end == NULL_DOUBLE) CNS_bound_whole_curve(start_cvec, end_cvec, curve);
    if (start != NULL_DOUBLE && !set_bound(start_cvec, curve, surface, direction, p, start, tol)) return 2;
    if (end != NULL_DOUBLE && !set_bound(end_cvec, curve, surface, direction, p, end, tol)) return 2;

    if (DS_node_type(surface) == BLENDED_EDGE_nt && direction == 1) {
        QCU_parameterise_cvec(start_cvec, 1);
        QCU_parameterise_cvec(end_cvec, 1);
        if (start_cvec->t == NULL_DOUBLE || end_cvec->t == NULL_DOUBLE) return 2;
        if (std::fabs(end_cvec->t - start_cvec->t) <= RES_angular() && DS_node_type(curve) == INTERSECTION_nt) {
            const auto* i = reinterpret_cast<const INTERSECTION_s*>(curve);
            if (i->start != i->end) return 2;
        }
    }
    own_start.release();
    own_end.release();
    *out = CNS_bcurve_of_cvecs(start_cvec, end_cvec);
    return 0;
}
