// General surface properties: a representative point of any surface, the
// middle of a parameter interval, whether a parameter lies in an interval of
// a possibly periodic direction, the pulling of parameters and intervals into
// the base period, and the carrying of parameter pairs between surfaces.
//
// Invariants:
// - Parameters are compared with the angular precision.
// - A value is brought into the base period by whole periods in one step,
//   so that a value far outside (the null double, 1e300) costs no more than
//   one near it; a period that is not positive shifts nothing.
// - Nothing here unwinds: failures are reported (mild, or a warning) and
//   answered by the result code.
#include "kernel/geometry/qsu.h"

#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "QSU";
constexpr const char* file_label = "QSU_GENERAL_PROPERTY";

int type_of(const node* n) { return n == nullptr ? 1 : DS_node_type(n); }

bool coincide(double a, double b) { return std::fabs(a - b) <= RES_angular(); }

// Evaluates the point only; true on status 0.
bool point_at(svec* out, node* surface, double u, double v)
{
    svec at{};
    if (QSU_svec_at_parms(&at, nullptr, 0, 0, u, v, surface, true, false) != 0) return false;
    QCU_set_svec(out, surface, at.pvec, u, v);
    return true;
}

int spun_any_svec(svec* out, SPUN_SURF_s* spun)
{
    constexpr const char* routine = "QSU_any_svec";
    node* surface = reinterpret_cast<node*>(spun);
    cvec start{}, end{}, middle{};
    CNS_spun_profile_bcurve(&start, &end, spun);
    if (QCU_mid_cvec(&middle, &start, &end, 0) == 4) return 1;
    const double t = middle.t;
    // Outside the surface's range (status 2) the svec comes back empty and
    // the point the profile gives there only in the first derivative entry.
    svec at{};
    vector point_at_t[1] = {null_vector};
    const int status = QSU_svec_at_parms(&at, point_at_t, 0, 0, t, 0.0, surface, true, false);
    if (status == 0 || status == 3) {
        QCU_set_svec(out, surface, at.pvec, t, 0.0);
        return 0;
    }
    if (status == 1) {
        ERR_report(module_name, file_label, routine, ERR_warning, 0, "QSU_svec_at_parms failed.");
        return 1;
    }
    // The curve enquiry shifted the middle by a period: put it back.
    QCU_p_space_class profile_space{};
    QCU_classify_p_space(&profile_space, spun->profile);
    if (profile_space.start != 0) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                   "QCU has shifted a parameter under our feet:\nunfortunately, the curve is not periodic!");
        return 1;
    }
    const double period = profile_space.range.high - profile_space.range.low;
    const char profile_sense = reinterpret_cast<const LINE_s*>(spun->profile)->sense;
    const int s = profile_sense == '+' ? 1 : -1;
    const double d = start.t - t;
    const int sign_d = std::fabs(d) <= RES_angular() ? 0 : (d > 0.0 ? 1 : -1);
    const double u = sign_d == s ? t + s * period : t - s * period;
    if (vector_is_null(point_at_t[0])) return 1;
    QCU_set_svec(out, surface, point_at_t[0], u, 0.0);
    return 0;
}

// The middle of [low, high] moved onto a nearby distinct knot.
double knot_middle(double low, double high, const double* knots, int count)
{
    const double tol = RES_angular();
    double m = (low + high) * 0.5;
    int i = 0;
    const bool on_knot = BGE_locate_knot(&i, knots, count, m);
    // The locator stops at the last knot: when even that lies below the
    // middle, no knot is at or above it and the middle stays.
    if (!on_knot && i == count - 1 && knots[i] < m) return m;
    if (i == 0 || i >= count) return m;
    if (on_knot) {
        const double k = knots[i];
        if (k > low && k < high && std::fabs(k - low) > tol && std::fabs(k - high) > tol) m = k;
        return m;
    }
    const double below = knots[i - 1], above = knots[i];
    if (m - below < above - m) {
        if (below > low && std::fabs(below - low) > tol) m = below;
    } else {
        if (above < high && std::fabs(above - high) > tol) m = above;
    }
    return m;
}

int mid_parameter(double* middle, double low, double high, node* surface, bool in_u)
{
    const char* routine = in_u ? "QSU_mid_u" : "QSU_mid_v";
    // Offsets of offsets are followed down to the first surface that is not.
    for (int depth = 0; depth <= QSU_geometry_depth_limit; ++depth) {
        switch (type_of(surface)) {
        case PLANE_nt:
        case CYLINDER_nt:
        case CONE_nt:
        case SPHERE_nt:
        case TORUS_nt:
        case BLENDED_EDGE_nt:
        case PARASURF_nt:
        case SWEPT_SURF_nt:
        case SPUN_SURF_nt:
        case CPS_nt:
        case PE_SURF_nt:
            *middle = (low + high) * 0.5;
            return 1;
        case PIPE_nt:
        case BLEND_BOUND_nt:
        case SILH_SURF_nt:
            return 0;
        case OFFSET_SURF_nt:
            surface = reinterpret_cast<OFFSET_SURF_s*>(surface)->surface;
            continue;
        case B_SURFACE_nt: {
            const NURBS_SURF_s* nurbs = reinterpret_cast<B_SURFACE_s*>(surface)->nurbs;
            if (nurbs == nullptr) {
                *middle = (low + high) * 0.5;
                return 1;
            }
            *middle = in_u ? knot_middle(low, high, nurbs->u_knots->knots, nurbs->n_u_knots)
                           : knot_middle(low, high, nurbs->v_knots->knots, nurbs->n_v_knots);
            return 1;
        }
        default:
            ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "received unknown surface $-node\n",
                       static_cast<void*>(surface));
            return 0;
        }
    }
    return 0;
}

// Moves x by whole periods into the base period of [natural low, natural
// high]: first down while it lies at or above the high end, then up while
// it lies below the low end (coincidence within the angular precision).
void shift_into_period(double* x, double natural_low, double natural_high)
{
    const double period = natural_high - natural_low;
    if (!(period > 0.0) || !std::isfinite(*x)) return;
    const double tol = RES_angular();
    auto at_or_above_high = [&](double t) { return t > natural_high || std::fabs(t - natural_high) <= tol; };
    auto below_low = [&](double t) { return t < natural_low && std::fabs(t - natural_low) > tol; };
    if (at_or_above_high(*x)) {
        const double n = std::floor((*x - natural_high) / period) + 1.0;
        *x -= n * period;
        // Rounding may leave it one period off either way.
        for (int i = 0; i < 2 && at_or_above_high(*x); ++i) *x -= period;
    }
    if (below_low(*x)) {
        const double n = std::ceil((natural_low - *x) / period);
        *x += n * period;
        for (int i = 0; i < 2 && below_low(*x); ++i) *x += period;
        for (int i = 0; i < 2 && at_or_above_high(*x) && !below_low(*x - period); ++i) *x -= period;
    }
}

}  // namespace

int QSU_any_svec(svec* out, node* surface)
{
    constexpr const char* routine = "QSU_any_svec";
    switch (type_of(surface)) {
    case PLANE_nt: {
        auto* s = reinterpret_cast<PLANE_s*>(surface);
        QCU_set_svec(out, surface, s->pvec, 0.0, 0.0);
        return 0;
    }
    case CYLINDER_nt: {
        auto* s = reinterpret_cast<CYLINDER_s*>(surface);
        QCU_set_svec(out, surface, s->pvec + s->radius * s->x_axis, 0.0, 0.0);
        return 0;
    }
    case CONE_nt: {
        auto* s = reinterpret_cast<CONE_s*>(surface);
        if (std::fabs(s->radius) > RES_linear()) {
            QCU_set_svec(out, surface, s->pvec + s->radius * s->x_axis, 0.0, 0.0);
        } else {
            const double r = s->radius + s->sin_half_angle / s->cos_half_angle;
            QCU_set_svec(out, surface, s->pvec + s->axis + r * s->x_axis, 0.0, 1.0);
        }
        return 0;
    }
    case SPHERE_nt: {
        auto* s = reinterpret_cast<SPHERE_s*>(surface);
        QCU_set_svec(out, surface, s->centre + s->radius * s->x_axis, 0.0, 0.0);
        return 0;
    }
    case TORUS_nt: {
        auto* s = reinterpret_cast<TORUS_s*>(surface);
        QCU_set_svec(out, surface, s->centre + (s->major_radius + s->minor_radius) * s->x_axis, 0.0, 0.0);
        return 0;
    }
    case SWEPT_SURF_nt: {
        auto* s = reinterpret_cast<SWEPT_SURF_s*>(surface);
        cvec c{};
        QCU_any_cvec(&c, s->section);
        if (c.curve == nullptr || c.t == NULL_DOUBLE) return 1;
        return point_at(out, surface, c.t, 0.0) ? 0 : 1;
    }
    case SPUN_SURF_nt:
        return spun_any_svec(out, reinterpret_cast<SPUN_SURF_s*>(surface));
    case OFFSET_SURF_nt: {
        QSU_depth_guard depth;
        if (!depth.entered) return 1;
        auto* s = reinterpret_cast<OFFSET_SURF_s*>(surface);
        svec under{};
        const int result = QSU_any_svec(&under, s->surface);
        if (result != 0) return result;
        vector n{};
        if (QSU_normal(&n, &under, true) != 0 || vector_is_null(n)) return 1;
        QCU_set_svec(out, surface, under.pvec + s->offset * n, under.u, under.v);
        return 0;
    }
    case PARASURF_nt:
    case CPS_nt:
    case B_SURFACE_nt:
    case PE_SURF_nt: {
        QSU_p_space_class space{};
        QSU_classify_p_space(&space, surface);
        if (interval_is_null(space.u) || interval_is_null(space.v) || space.u.high == NULL_DOUBLE ||
            space.v.high == NULL_DOUBLE)
            return 1;
        return point_at(out, surface, (space.u.low + space.u.high) * 0.5, (space.v.low + space.v.high) * 0.5) ? 0 : 1;
    }
    case PIPE_nt:
    case BLENDED_EDGE_nt:
    case BLEND_BOUND_nt:
    case SILH_SURF_nt:
        return 1;
    default:
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "received unknown surface $-node\n",
                   static_cast<void*>(surface));
        return 1;
    }
}

int QSU_mid_u(double* middle, double low, double high, node* surface)
{
    return mid_parameter(middle, low, high, surface, true);
}

int QSU_mid_v(double* middle, double low, double high, node* surface)
{
    return mid_parameter(middle, low, high, surface, false);
}

bool QSU_parm_in_range(double value, double low, double high, bool in_u, node* surface)
{
    if (low == NULL_DOUBLE) return false;
    if (coincide(high, low)) return coincide(value, low);
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    const int start_class = in_u ? space.u_start : space.v_start;
    const interval natural = in_u ? space.u : space.v;
    const bool periodic = start_class == QSU_periodic && !interval_is_null(natural) && natural.high != NULL_DOUBLE;
    if (periodic) {
        shift_into_period(&value, natural.low, natural.high);
        shift_into_period(&low, natural.low, natural.high);
        shift_into_period(&high, natural.low, natural.high);
    }
    auto inside = [&](double a, double b) { return coincide(value, a) || coincide(value, b) || (value > a && value < b); };
    if (low < high && !coincide(low, high)) return inside(low, high);
    // The interval wraps round the end of the period, or covers all of it.
    if (interval_is_null(natural) || natural.high == NULL_DOUBLE) return inside(low, high);
    return inside(low, natural.high) || inside(natural.low, high);
}

void QSU_pull_parm_into_range(double* parameter, bool in_u, node* surface)
{
    if (*parameter == NULL_DOUBLE) return;
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    const int start_class = in_u ? space.u_start : space.v_start;
    const interval natural = in_u ? space.u : space.v;
    if (start_class != QSU_periodic || interval_is_null(natural)) return;
    RES_pull_parm_into_zeroth(*parameter, natural.low, natural.high - natural.low);
}

void QSU_pull_intervals_into_range(interval* u, interval* v, node* surface)
{
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    auto pull = [](interval* range, int start_class, interval natural) {
        if (range == nullptr || interval_is_null(*range) || start_class != QSU_periodic || interval_is_null(natural))
            return;
        const double period = std::fabs(natural.high - natural.low);
        RES_pull_parm_into_zeroth(range->low, natural.low, period);
        RES_pull_parm_into_zeroth(range->high, natural.low, period);
        if (range->high < range->low || std::fabs(range->high - range->low) <= RES_angular()) range->high += period;
    };
    pull(u, space.u_start, space.u);
    pull(v, space.v_start, space.v);
}

int QSU_transfer_parms(node* first, node* second, int count, const double* u, const double* v, double* out_u,
                       double* out_v)
{
    for (int i = 0; i < count; ++i) out_u[i] = out_v[i] = NULL_DOUBLE;
    int carried = 0;
    for (int i = 0; i < count; ++i) {
        svec on_first{};
        if (QSU_svec_at_parms(&on_first, nullptr, 0, 0, u[i], v[i], first, true, false) != 0) continue;
        svec on_second{};
        QCU_set_svec(&on_second, second, on_first.pvec, NULL_DOUBLE, NULL_DOUBLE);
        if (QSU_parameterise_svec(&on_second) != 0) continue;
        out_u[i] = on_second.u;
        out_v[i] = on_second.v;
        ++carried;
    }
    return carried;
}
