// Seams and degeneracies met by the SP-curve sampler: how a step between
// two parameter values stands against a period, where a parameter-space
// segment leaves and re-enters the natural range at a seam, which
// degeneracy of the surface a parameter point lies near with the direction
// leading from it into the surface, and segments that pass a degeneracy.
//
// Every walk over the surface's degeneracy chain stops after the number of
// records the information record counts, so a chain that loops cannot hang
// a search.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_SP_SAMPLE_UTILS";

bool is_null(double x) { return x == NULL_DOUBLE; }

const interval& range_of(const CNS_sp_surface_info* info, int k) { return k == 0 ? info->uv_box.u : info->uv_box.v; }
bool periodic_in(const CNS_sp_surface_info* info, int k) { return (k == 0 ? info->u_periodic : info->v_periodic) != 0; }
double period_of(const CNS_sp_surface_info* info, int k) { return k == 0 ? info->u_period : info->v_period; }

// high - low of a range with both ends set; null otherwise.
double extent_of(const interval& range)
{
    if (is_null(range.low) || is_null(range.high)) return NULL_DOUBLE;
    return range.high - range.low;
}

// The capture window of a degeneracy in one direction: the caller's
// window, widened to a tenth of the degeneracy's own extent.
double degeneracy_window(double window, const interval& extent_range)
{
    const double extent = extent_of(extent_range);
    if (is_null(extent)) return window;
    return std::max(window, 0.1 * extent);
}

// Walks the degeneracy chain of the information record, at most the
// number of records it counts.
template <class Fn>
void for_each_degeneracy(const CNS_sp_surface_info* info, Fn&& fn)
{
    int seen = 0;
    for (const QSU_degeneracy_t* d = info->degeneracies; d != nullptr && seen < info->n_degeneracies; d = d->next) {
        ++seen;
        fn(d);
    }
}

QSU_degeneracy_t none_degeneracy()
{
    QSU_degeneracy_t none{};
    none.next = nullptr;
    none.point = null_vector;
    none.normal = null_vector;
    none.u_range = null_interval;
    none.v_range = null_interval;
    none.type = -1;
    return none;
}

pspace_crossing empty_crossing()
{
    return pspace_crossing{0, {NULL_DOUBLE, NULL_DOUBLE}, {NULL_DOUBLE, NULL_DOUBLE}, {0.0, 0.0}, null_vector};
}

}  // namespace

// ---------------------------------------------------------------------------
// Seams
// ---------------------------------------------------------------------------

int CNS__seam_step_class(const CNS_sp_surface_info* info, double a, double b, double tolerance, int k)
{
    const double d = b - a;
    if (!periodic_in(info, k)) return std::fabs(d) < 5.0 * tolerance ? 3 : 0;
    const double period = period_of(info, k);
    const double base = is_null(range_of(info, k).low) ? 0.0 : range_of(info, k).low;
    if (std::fabs(d) >= period - period / 3.0 && std::fabs((a - base) + (b - base)) - period <= period / 6.0)
        return d <= 0.0 ? 1 : 2;
    return std::fabs(d) <= period / 3.0 ? 3 : 0;
}

CNS_uv CNS__segment_point_at(double ua, double va, double ub, double vb, double x, int k)
{
    // Work in (along, across) = (u, v) for k = 0 and (v, u) for k = 1.
    const double a0 = k == 0 ? ua : va, a1 = k == 0 ? va : ua;
    const double b0 = k == 0 ? ub : vb, b1 = k == 0 ? vb : ub;
    double across;
    if (RES_equal_relative(b0, x)) {
        across = b1;
    } else if (RES_equal_relative(a0, x)) {
        across = a1;
    } else {
        const double s = std::fabs(b0 - a0) < RES_relative ? 1.0 : (x - a0) / (b0 - a0);
        across = s * b1 + (1.0 - s) * a1;
    }
    return k == 0 ? CNS_uv{x, across} : CNS_uv{across, x};
}

pspace_crossing CNS__seam_crossing(double ua, double va, double ub, double vb, const CNS_sp_surface_info* info,
                                   double tolerance)
{
    pspace_crossing crossing = empty_crossing();
    const int h = CNS__seam_step_class(info, ua, ub, tolerance, 0);
    const int l = CNS__seam_step_class(info, va, vb, tolerance, 1);
    const bool u_crosses = h == 1 || h == 2, v_crosses = l == 1 || l == 2;
    if (!(u_crosses && (v_crosses || l == 3)) && !(h == 3 && v_crosses)) return crossing;

    const double ulo = info->uv_box.u.low, uhi = info->uv_box.u.high;
    const double vlo = info->uv_box.v.low, vhi = info->uv_box.v.high;
    const double shift_u = h == 1 ? info->u_period : h == 2 ? -info->u_period : 0.0;
    const double shift_v = l == 1 ? info->v_period : l == 2 ? -info->v_period : 0.0;

    // The u at which the segment leaves (first) and re-enters (second) the
    // range, and the same for v; the other coordinate where only one
    // direction crosses comes from the unwrapped segment.
    double first_u, second_u, first_v, second_v;
    if (u_crosses) {
        first_u = h == 1 ? uhi : ulo;
        second_u = h == 1 ? ulo : uhi;
    } else {
        first_u = second_u = CNS__segment_point_at(ua, va, ub, vb + shift_v, l == 1 ? vhi : vlo, 1).u;
    }
    if (v_crosses) {
        first_v = l == 1 ? vhi : vlo;
        second_v = l == 1 ? vlo : vhi;
    } else {
        first_v = second_v = CNS__segment_point_at(ua, va, ub + shift_u, vb, h == 1 ? uhi : ulo, 0).v;
    }
    crossing.kind = 2;
    crossing.first_uv = {first_u, first_v};
    crossing.second_uv = {second_u, second_v};
    crossing.shift = {shift_u, shift_v};
    return crossing;
}

// ---------------------------------------------------------------------------
// Degeneracies
// ---------------------------------------------------------------------------

CNS_uv CNS__degeneracy_inward_direction(const QSU_degeneracy_t* degeneracy, const CNS_sp_surface_info* info)
{
    const double eps = RES_angular();
    const interval& du = degeneracy->u_range;
    const bool spans_u = is_null(du.low) || is_null(du.high) || std::fabs(du.high - du.low) > eps;
    // Into the surface: towards the high end unless the degeneracy lies at it.
    const auto sign = [eps](double surface_high, double degeneracy_high) {
        if (is_null(surface_high)) return 1.0;
        if (is_null(degeneracy_high)) return -1.0;
        return surface_high > degeneracy_high + eps ? 1.0 : -1.0;
    };
    if (spans_u) return {0.0, sign(info->uv_box.v.high, degeneracy->v_range.high)};
    return {sign(info->uv_box.u.high, du.high), 0.0};
}

QSU_degeneracy_t CNS__nearest_degeneracy(double u, double v, const CNS_sp_surface_info* info, double tolerance,
                                         double su_length, double sv_length, double window_fraction)
{
    if (is_null(u) || is_null(v)) return none_degeneracy();
    double cu = tolerance / std::max(su_length, 1e-7);
    double cv = tolerance / std::max(sv_length, 1e-7);
    const double u_extent = extent_of(info->uv_box.u), v_extent = extent_of(info->uv_box.v);
    if (!is_null(u_extent)) cu = std::max(cu, window_fraction * u_extent);
    if (!is_null(v_extent)) cv = std::max(cv, window_fraction * v_extent);

    const QSU_degeneracy_t* chosen = nullptr;
    double distance = 0.0, scale = 0.0;
    for_each_degeneracy(info, [&](const QSU_degeneracy_t* d) {
        const CNS_uv inward = CNS__degeneracy_inward_direction(d, info);
        const CNS_uv clamped = CNS_clamp_uv(u, v, d);
        const double dU = clamped.u - u, dV = clamped.v - v;
        if (std::fabs(dU) > degeneracy_window(cu, d->u_range) || std::fabs(dV) > degeneracy_window(cv, d->v_range))
            return;
        if (chosen == nullptr) {
            distance = std::sqrt(dU * dU + dV * dV);
        } else {
            const double along = std::fabs(dV * inward.v + dU * inward.u);
            if (!(along < distance)) return;
            distance = along;
        }
        chosen = d;
        scale = sv_length * inward.v + su_length * inward.u;
    });
    // The inward direction is signed; its scale is a length per parameter
    // whatever the side of the range the degeneracy lies on.
    if (chosen == nullptr || !(std::fabs(scale) * distance < tolerance)) return none_degeneracy();
    return *chosen;
}

const QSU_degeneracy_t* CNS__degeneracy_nearest_box(CNS_uv* clamped, double u, double v,
                                                    const CNS_sp_surface_info* info)
{
    *clamped = {NULL_DOUBLE, NULL_DOUBLE};
    if (is_null(u) || is_null(v)) return nullptr;
    const QSU_degeneracy_t* nearest = nullptr;
    double best = 0.0;
    for_each_degeneracy(info, [&](const QSU_degeneracy_t* d) {
        const CNS_uv c = CNS_clamp_uv(u, v, d);
        if (is_null(c.u) || is_null(c.v)) return;
        const double distance = std::hypot(c.u - u, c.v - v);
        if (nearest != nullptr && !(distance < best)) return;
        nearest = d;
        best = distance;
        *clamped = c;
    });
    return nearest;
}

int CNS__degeneracy_touches_ends(const QSU_degeneracy_t* degeneracy, const CNS_sp_surface_info* info, int k)
{
    const interval& range = range_of(info, k);
    const interval& own = k == 0 ? degeneracy->u_range : degeneracy->v_range;
    int ends = 0;
    if (CNS_clamp(range.high, own.low, own.high) == range.high) ends += 2;
    if (CNS_clamp(range.low, own.low, own.high) == range.low) ends += 1;
    return ends;
}

pspace_crossing CNS__degen_irregularity(double ua, double va, double ub, double vb, const CNS_sp_surface_info* info,
                                        double tolerance, double window_fraction)
{
    pspace_crossing crossing = empty_crossing();
    if (is_null(ua) || is_null(va) || is_null(ub) || is_null(vb)) return crossing;
    const double u_extent = extent_of(info->uv_box.u), v_extent = extent_of(info->uv_box.v);
    const double cu = is_null(u_extent) ? tolerance : std::max(tolerance, window_fraction * u_extent);
    const double cv = is_null(v_extent) ? tolerance : std::max(tolerance, window_fraction * v_extent);

    const QSU_degeneracy_t* chosen = nullptr;
    CNS_uv first{}, second{};
    double best = 0.0;
    for_each_degeneracy(info, [&](const QSU_degeneracy_t* d) {
        const double wu = degeneracy_window(cu, d->u_range), wv = degeneracy_window(cv, d->v_range);
        const CNS_uv a = CNS_clamp_uv(ua, va, d);
        if (std::fabs(a.u - ua) > wu || std::fabs(a.v - va) > wv) return;
        const CNS_uv b = CNS_clamp_uv(ub, vb, d);
        if (std::fabs(b.u - ub) > wu || std::fabs(b.v - vb) > wv) return;
        const double distance = std::hypot(a.u - ua, a.v - va) + std::hypot(b.u - ub, b.v - vb);
        if (chosen != nullptr && !(distance < best)) return;
        chosen = d;
        best = distance;
        first = a;
        second = b;
    });
    if (chosen == nullptr) return crossing;

    crossing.kind = 1;
    crossing.degenerate_point = chosen->point;
    crossing.first_uv = first;
    crossing.second_uv = second;

    // Passing over the degeneracy may also cross the seam of the direction
    // along it: the shift keeps the polygon continuous.
    const double eps = RES_angular();
    const auto at_or_below = [eps](double d) { return d <= eps; };
    const auto at_or_above = [eps](double d) { return d >= -eps; };
    const auto interior = [&] {
        ERR_report(module_name, file_label, "CNS__degen_irregularity", ERR_mild_internal, 0,
                   "Degeneracy in interior of surface at $i x $i", chosen->u_range, chosen->v_range);
    };
    if (!info->u_periodic && info->v_periodic && CNS__degeneracy_touches_ends(chosen, info, 1) != 0) {
        const int r = CNS__degeneracy_touches_ends(chosen, info, 0);
        const double d = first.v - second.v;
        if (r == 1) {
            if (at_or_below(d)) crossing.shift = {0.0, -info->v_period};
        } else if (r == 2) {
            if (at_or_above(d)) crossing.shift = {0.0, info->v_period};
        } else {
            interior();
        }
    } else if (info->u_periodic && CNS__degeneracy_touches_ends(chosen, info, 0) != 0) {
        const int s = CNS__degeneracy_touches_ends(chosen, info, 1);
        const double d = first.u - second.u;
        if (s == 1) {
            if (at_or_above(d)) crossing.shift = {info->u_period, 0.0};
        } else if (s == 2) {
            if (at_or_below(d)) crossing.shift = {-info->u_period, 0.0};
        } else {
            interior();
        }
    }
    return crossing;
}
