// REL_EST_SU: the estimate records for relaxing a point onto a surface.
//
// Estimates are chosen by surface kind and made at the session's linear
// precision on the calling thread (the thread's own value is put back on
// every exit). They never fail: a kind without an estimator gives null
// parameters, an unsupported kind an all-null record. An estimate that is
// already exact comes back as a solution, which the relaxation returns
// without iterating.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

// Each component is judged on its own, so a long vector loses its tiny components and keeps the
// rest. A component exactly equal to RES_small stays.
vector zeroed(vector d)
{
    if (std::fabs(d.x) < RES_small) d.x = 0.0;
    if (std::fabs(d.y) < RES_small) d.y = 0.0;
    if (std::fabs(d.z) < RES_small) d.z = 0.0;
    return d;
}

REL_su_est_s* fill(REL_su_est_s* out, node* surface, vector point, vector estimate, double u, double v)
{
    return REL_init_su_est(out, surface, point, estimate, u, v, null_vector, false);
}

// A generated-surface estimate that is exact becomes a solution.
void solution_if_exact(REL_su_est_s* out, int code, node* surface, double u, double v)
{
    // Any other code leaves the parameters the caller has already stored as a plain start value,
    // with the solution mark untouched.
    if (code != 0) return;
    svec at{};
    if (QSU_svec_at_parms(&at, nullptr, 0, 0, u, v, surface, false, false) != 0) return;
    // The surface's own point replaces the estimate, so that the position and the parameters of a
    // solution agree.
    out->estimate_pvec = at.pvec;
    out->solution = true;
}

// The estimate by kind, with `from` the point the parameters are estimated
// for; the record already holds the surface and the points.
void estimate_by_kind(REL_su_est_s* out, node* surface, vector from, int flag, double offset)
{
    // Null is the answer of every path below that finds no estimator, for instance an offset of an
    // unlisted surface kind.
    double u = NULL_DOUBLE, v = NULL_DOUBLE;
    switch (DS_node_type(surface)) {
    case PARASURF_nt: {
        const auto* para = reinterpret_cast<const PARASURF_s*>(surface);
        REL_est_parms_on_parasurf(&u, &v, from, reinterpret_cast<node*>(para->cps), para->col, para->row);
        break;
    }
    case SWEPT_SURF_nt: {
        const int code = REL__parms_for_pvec_by_swept(&u, &v, surface, from);
        // The parameters are stored before the exactness test, because this case returns without
        // reaching the shared assignment at the end.
        out->parms[0] = u, out->parms[1] = v;
        solution_if_exact(out, code, surface, u, v);
        return;
    }
    case SPUN_SURF_nt: {
        const int code = REL__parms_for_pvec_by_spun(&u, &v, surface, from, offset);
        out->parms[0] = u, out->parms[1] = v;
        solution_if_exact(out, code, surface, u, v);
        return;
    }
    case CPS_nt: REL_est_parms_on_cps(&u, &v, from, surface); break;
    case PE_SURF_nt: REL_est_parms_on_pe_surf(&u, &v, from, surface); break;
    case B_SURFACE_nt: {
        vector point = null_vector;
        // The estimator's own answer decides whether the record is a solution. The estimate point
        // is overwritten in either case, and REL_est_parms_on_surface_at puts the caller's point
        // back when it is not a solution.
        out->solution = REL__estimate_surface_gpm(&u, &v, &point, from, surface, flag != 0, offset);
        out->estimate_pvec = point;
        break;
    }
    case OFFSET_SURF_nt: {
        const auto* offset_surf = reinterpret_cast<const OFFSET_SURF_s*>(surface);
        node* under = reinterpret_cast<node*>(offset_surf->surface);
        double d = offset_surf->offset;
        // The requested distance is combined with the surface's own offset, as the search runs on
        // the surface beneath. With an offset of 5 and a request of 2, sense '-' gives 3 and any
        // other sense gives 7; a null request leaves 5.
        if (offset != NULL_DOUBLE) d = offset_surf->sense == '-' ? d - offset : d + offset;
        switch (under == nullptr ? 0 : DS_node_type(under)) {
        case PARASURF_nt: {
            const auto* para = reinterpret_cast<const PARASURF_s*>(under);
            REL_est_parms_on_parasurf(&u, &v, from, reinterpret_cast<node*>(para->cps), para->col, para->row);
            break;
        }
        case CPS_nt: REL_est_parms_on_cps(&u, &v, from, under); break;
        // The return codes are dropped for the surfaces beneath: a point exact there is not a
        // point of the offset surface, so these cases supply parameters and no solution.
        case SWEPT_SURF_nt: REL__parms_for_pvec_by_swept(&u, &v, under, from); break;
        case SPUN_SURF_nt: REL__parms_for_pvec_by_spun(&u, &v, under, from, d); break;
        case B_SURFACE_nt: {
            vector point = null_vector;
            REL__estimate_surface_gpm(&u, &v, &point, from, under, flag != 0, d);
            // The offset surface itself is passed, not the one beneath, because the correction
            // measures distances on the offset.
            REL_est_on_degenerate_end(&u, &v, from, surface);
            break;
        }
        default: break;
        }
        break;
    }
    // The whole record is replaced, the surface pointer included. REL_est_parms_on_surface_at
    // recognises an unsupported kind by that null pointer.
    default: *out = REL_su_est_s{nullptr, null_vector, null_vector, {NULL_DOUBLE, NULL_DOUBLE}, null_vector,
                                 false, nullptr, nullptr};
        return;
    }
    out->parms[0] = u, out->parms[1] = v;
}

REL_su_est_s* estimate_at_session_precision(REL_su_est_s* out, node* surface, vector point, vector estimate,
                                            vector from, int flag, double offset)
{
    // Filling comes first so that each early return below still hands back a complete record with
    // null parameters.
    fill(out, surface, point, estimate, NULL_DOUBLE, NULL_DOUBLE);
    if (REL_surface_is_implicit(surface)) return out;
    const double session = RES_session_linear();
    if (session <= 0.0) return out;
    // The scope must be open before any estimator runs, since they compare against the thread's
    // linear precision.
    RES_linear_scope precision(session);
    if (!precision.accepted()) return out;
    estimate_by_kind(out, surface, from, flag, offset);
    return out;
}

// The end value of a collapsed side on which the parameter lies, if any.
bool on_collapsed_end(double* end, double value, int start_class, int end_class, interval range)
{
    const double length = range.low != NULL_DOUBLE && range.high != NULL_DOUBLE ? range.high - range.low : NULL_DOUBLE;
    // The tolerance grows with the range: a length of 10 allows 10 times RES_angular. Without two
    // bounds there is no length, and a fixed 1000 times RES_angular is used.
    const double tolerance = length == NULL_DOUBLE ? 1000.0 * RES_angular() : RES_angular() * length;
    // The low end is tested first and wins if a very short range puts the value within reach of
    // both.
    if (start_class == QSU_degenerate && range.low != NULL_DOUBLE && std::fabs(value - range.low) <= tolerance) {
        *end = range.low;
        return true;
    }
    if (end_class == QSU_degenerate && range.high != NULL_DOUBLE && std::fabs(value - range.high) <= tolerance) {
        *end = range.high;
        return true;
    }
    return false;
}

}  // namespace

REL_su_est_s* REL_est_parms_on_surface(REL_su_est_s* out, node* surface, vector point, int flag, double distance)
{
    return estimate_at_session_precision(out, surface, point, point, point, flag, distance);
}

REL_su_est_s* REL_est_parms_on_surface_at(REL_su_est_s* out, node* surface, vector point, vector estimate, int flag,
                                          double distance)
{
    estimate_at_session_precision(out, surface, point, estimate, estimate, flag, distance);
    // The B-surface case has overwritten the estimate point with the one it found. A solution must
    // keep that point, while a mere start value goes back to the caller's position.
    if (out->surface != nullptr && !out->solution) out->estimate_pvec = estimate;
    return out;
}

// On a collapsed side of the surface beneath, every value of the other parameter gives the same
// point, so the estimate of that parameter is arbitrary. The offset can open that point into a
// curve, and sampling along it finds a meaningful value.
void REL_est_on_degenerate_end(double* u, double* v, vector point, node* offset)
{
    node* under = reinterpret_cast<node*>(reinterpret_cast<OFFSET_SURF_s*>(offset)->surface);
    if (under == nullptr || *u == NULL_DOUBLE || *v == NULL_DOUBLE) return;
    QSU_p_space_class space;
    QSU_classify_p_space(&space, under);
    double end;
    bool in_u = false;
    if (on_collapsed_end(&end, *u, space.u_start, space.u_end, space.u)) {
        in_u = true;
    } else if (!on_collapsed_end(&end, *v, space.v_start, space.v_end, space.v)) {
        return;
    }
    const interval other = in_u ? space.v : space.u;
    if (other.low == NULL_DOUBLE || other.high == NULL_DOUBLE) return;
    double best = NULL_DOUBLE, best_value = NULL_DOUBLE;
    for (int i = 0; i <= 8; ++i) {
        // Nine samples include both ends: a range of 0 to 4 is tried at 0, 0.5, 1 and so on up to
        // 4.
        const double value = other.low + i * (other.high - other.low) / 8.0;
        svec s{};
        const int status = in_u ? QSU_svec_at_parms(&s, nullptr, 0, 0, end, value, offset, false, false)
                                : QSU_svec_at_parms(&s, nullptr, 0, 0, value, end, offset, false, false);
        // One failed sample abandons the correction. Both parameters are still as they came in,
        // because they are written after the loop.
        if (status != 0) return;
        const vector d = s.pvec - point;
        const double gap = dot(d, d);
        if (best == NULL_DOUBLE || gap < best) best = gap, best_value = value;
    }
    // The parameter lying on the collapsed side keeps its own value and is not snapped to the end;
    // the sampled one is replaced.
    if (in_u) *v = best_value;
    else *u = best_value;
}

REL_su_est_s* REL_est_parms_near_svec(REL_su_est_s* out, const svec* known, vector displacement)
{
    node* surface = known->surface;
    const vector p = known->pvec + displacement;
    if (REL_surface_is_implicit(surface)) {
        const vector d = zeroed(displacement);
        const bool near = dot(d, d) <= RES_linear_squared();
        // An implicit surface keeps the old parameters only for a displacement within linear
        // precision. Beyond that they would belong to another point, so null is stored.
        return fill(out, surface, p, p, near ? known->u : NULL_DOUBLE, near ? known->v : NULL_DOUBLE);
    }
    double u, v;
    if (REL__project_onto_tgt_plane(&u, &v, known, displacement)) return fill(out, surface, p, p, u, v);
    // When the tangent plane gives no answer, the estimate is made afresh by surface kind, with no
    // required distance.
    return REL_est_parms_on_surface(out, surface, p, 0, NULL_DOUBLE);
}

REL_two_su_est_s* REL_su_est_from_hvec(REL_two_su_est_s* out, const hvec* h, node* first, node* second, double step,
                                       vector direction)
{
    const vector d = step * direction;
    const vector p = h->pvec + d;
    // The four values come in pairs, u and v on the first surface and then u and v on the second,
    // both for the same displaced point.
    double parms[4];
    REL__est_parms_from_hvec(parms, h, first, second, d);
    REL_init_su_est(&out->first, first, p, p, parms[0], parms[1], direction, false);
    REL_init_su_est(&out->second, second, p, p, parms[2], parms[3], direction, false);
    return out;
}
