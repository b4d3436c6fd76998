// Sampling a point, rather than a curve parameter, into a surface's
// parameter space: the point is relaxed onto the surface, the model-space
// direction of the curve through it is expressed in the surface's
// parameter directions, and seams and degeneracies are settled with the
// help of the neighbouring samples of the caller's sequence. The surface
// intersector's pair approximation samples each intersection point this
// way on each of its two surfaces.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_SP_SAMPLE_UTILS";

bool is_null(double x) { return x == NULL_DOUBLE; }
bool has_direction(const pspace_point& p) { return !is_null(p.du); }
bool has_position(const pspace_point& p) { return !is_null(p.u) && !is_null(p.v); }

bool any_null(vector v) { return is_null(v.x) || is_null(v.y) || is_null(v.z); }

void clear_direction(pspace_point* p)
{
    p->du = NULL_DOUBLE;
    p->dv = NULL_DOUBLE;
}

// (du, dv) fitting T, less its part along the surface normal, by dS/du and
// dS/dv; both null when the derivatives do not span a plane.
void fit_direction(pspace_point* r, vector tangent, vector su, vector sv)
{
    const vector normal = MAT_normalise(cross(su, sv));
    const vector in_plane = MAT_remove_component(tangent, normal);
    double a = NULL_DOUBLE, b = NULL_DOUBLE;
    MAT_closest_parms_on_lines_or_null(a, b, in_plane, su, sv);
    r->du = a;
    r->dv = b;
}

// The direction of a point without a tangent of its own: the chord back
// to the previous sample, else the chord from the next one; none without
// neighbours.
void chord_direction(pspace_point* r, const pspace_point* previous, const pspace_point* next)
{
    if (previous != nullptr) {
        r->du = previous->u - r->u;
        r->dv = previous->v - r->v;
    } else if (next != nullptr) {
        r->du = r->u - next->u;
        r->dv = r->v - next->v;
    }
}

// The sampler's side choice at a degeneracy or a singular point: the
// point moved onto the degeneracy nearest its neighbour, its seam settled
// by its own direction or by the chord to that neighbour.
void settle_at_degeneracy(pspace_point* r, const pspace_point* previous, const pspace_point* next,
                          const CNS_sp_surface_info* info, bool forward)
{
    const pspace_point* base = previous != nullptr ? previous : next != nullptr ? next : r;
    pspace_point e = CNS__pspace_point_at_degeneracy(base, info, forward);
    if (e.point_status == -1) {
        clear_direction(r);
        return;
    }
    if (CNS__resolve_point_seams(&e, info, forward)) {
        if (previous != nullptr) e = CNS__resolve_point_seams_by_chord(previous, &e, info, forward, true);
        else if (next != nullptr) e = CNS__resolve_point_seams_by_chord(next, &e, info, forward, false);
        else e = CNS_empty_pspace_point();
    }
    if (e.point_status == -1) clear_direction(r);
    else *r = e;
}

}  // namespace

pspace_point CNS_empty_pspace_point()
{
    return pspace_point{null_vector, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, 1.0, 1.0, -1};
}

pspace_point CNS_sample_pspace(const pspace_point* previous, const pspace_point* next, vector point, vector tangent,
                               bool reverse_direction, const CNS_sp_surface_info* info, double target)
{
    const bool forward = !reverse_direction;
    // A neighbour that was not put on the surface gives no chord and no
    // base: its null parameters would read as huge ones.
    if (previous != nullptr && !has_position(*previous)) previous = nullptr;
    if (next != nullptr && !has_position(*next)) next = nullptr;
    const CNS_rel_surface_answer relaxed = CNS__rel_to_surface_from(point, info->surface, true, nullptr);
    if (relaxed.status == 8) return CNS_empty_pspace_point();

    pspace_point r = CNS_empty_pspace_point();
    r.point = relaxed.point.pvec;
    r.u = relaxed.point.u;
    r.v = relaxed.point.v;
    r.point_status = 0;
    bool singular = false;
    if (is_null(r.u) || is_null(r.v)) {
        // Relaxed onto the surface without parameters: nothing to evaluate.
        r.point_status = 3;
        return r;
    }

    svec at{};
    vector derivatives[4]{};
    const int evaluated = QSU_svec_at_parms(&at, derivatives, 1, 1, r.u, r.v, info->surface, false, false);
    if (evaluated == 0 || evaluated == 2) {
        const vector su = derivatives[1], sv = derivatives[2];
        r.su_length = std::sqrt(dot(su, su));
        r.sv_length = std::sqrt(dot(sv, sv));
        if (derivatives_degenerating(su, sv, target) == 0) {
            if (any_null(tangent)) chord_direction(&r, previous, next);
            else fit_direction(&r, tangent, su, sv);
            r.point_status = CNS__resolve_point_seams(&r, info, forward) ? 1 : 0;
        } else {
            settle_at_degeneracy(&r, previous, next, info, forward);
            r.point_status = 3;
        }
    } else if (evaluated == 3) {
        ERR_report(module_name, file_label, "CNS_sample_pspace", ERR_warning, 0,
                   "Failed to get surface tangent space information for projection");
        const int kind = QSU_svec_is_singular(&relaxed.point);
        singular = kind == 1 || kind == 2;
        r.su_length = 1.0;
        r.sv_length = 1.0;
        if (singular) {
            settle_at_degeneracy(&r, previous, next, info, forward);
            r.point_status = 2;
        } else {
            const pspace_point* neighbour = previous != nullptr ? previous : next;
            if (CNS__resolve_point_seams(&r, info, forward) && neighbour != nullptr) {
                // A neighbour that cannot settle the seam either leaves the
                // point where it is rather than losing it.
                const pspace_point settled =
                    CNS__resolve_point_seams_by_chord(neighbour, &r, info, forward, neighbour == previous);
                if (settled.point_status != -1) r = settled;
            }
            r.point_status = 3;
        }
    } else {
        r.point_status = 3;
        return r;
    }
    if (has_direction(r)) {
        const CNS_uv snapped = CNS__snap_pspace_direction(r.du, r.dv);
        r.du = snapped.u;
        r.dv = snapped.v;
    }
    return r;
}

bool CNS__resolve_point_seam(pspace_point* point, const CNS_sp_surface_info* info, int k, bool forward)
{
    // The seam rule of the curve sampler, on the point's own fields: it has
    // a tangent exactly when it has a direction.
    pspace_sample s = CNS_empty_sample();
    s.u = point->u;
    s.v = point->v;
    s.du = point->du;
    s.dv = point->dv;
    s.su_length = point->su_length;
    s.sv_length = point->sv_length;
    bool on_seam = false;
    const bool undecided = CNS__resolve_seam(&on_seam, &s, info, k, has_direction(*point), forward);
    point->u = s.u;
    point->v = s.v;
    return undecided;
}

bool CNS__resolve_point_seams(pspace_point* point, const CNS_sp_surface_info* info, bool forward)
{
    const bool u_open = CNS__resolve_point_seam(point, info, 0, forward);
    const bool v_open = CNS__resolve_point_seam(point, info, 1, forward);
    return u_open || v_open;
}

pspace_point CNS__resolve_point_seams_by_chord(const pspace_point* neighbour, const pspace_point* point,
                                               const CNS_sp_surface_info* info, bool forward,
                                               bool neighbour_is_previous)
{
    if (has_direction(*point)) {
        pspace_point r = *point;
        if (!CNS__resolve_point_seams(&r, info, forward)) return r;
    }
    if (!has_position(*neighbour) || !has_position(*point)) return CNS_empty_pspace_point();
    // The chord runs to the neighbour's nearer image across a periodic
    // range: the raw difference from a point on the far end of the range
    // would span the whole period and keep the point on that end.
    double to[2] = {neighbour->u - point->u, neighbour->v - point->v};
    for (int k = 0; k < 2; ++k) {
        const double period = k == 0 ? info->u_period : info->v_period;
        const bool periodic = (k == 0 ? info->u_periodic : info->v_periodic) != 0;
        if (!periodic || is_null(period) || !(period > 0.0)) continue;
        if (to[k] > 0.5 * period) to[k] -= period;
        else if (to[k] < -0.5 * period) to[k] += period;
    }
    pspace_point copy = *point;
    copy.du = neighbour_is_previous ? to[0] : -to[0];
    copy.dv = neighbour_is_previous ? to[1] : -to[1];
    if (CNS__resolve_point_seams(&copy, info, forward)) return CNS_empty_pspace_point();
    if (has_direction(*point)) {
        copy.du = point->du;
        copy.dv = point->dv;
    }
    return copy;
}

pspace_point CNS__pspace_point_at_degeneracy(const pspace_point* base, const CNS_sp_surface_info* info, bool forward)
{
    CNS_uv clamped{};
    const QSU_degeneracy_t* degeneracy = CNS__degeneracy_nearest_box(&clamped, base->u, base->v, info);
    if (degeneracy == nullptr || is_null(clamped.u) || is_null(clamped.v)) return CNS_empty_pspace_point();
    svec at{};
    const int evaluated = QSU_svec_at_parms(&at, nullptr, 0, 0, clamped.u, clamped.v, info->surface, false, false);
    if (evaluated != 0 && evaluated != 3) return CNS_empty_pspace_point();
    const CNS_uv inward = CNS__degeneracy_inward_direction(degeneracy, info);
    const double sign = forward ? 1.0 : -1.0;
    pspace_point e = *base;
    e.point = at.pvec;
    e.u = clamped.u;
    e.v = clamped.v;
    e.du = sign * inward.u;
    e.dv = sign * inward.v;
    e.point_status = 2;
    return e;
}
