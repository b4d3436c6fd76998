// Seam crossings of the curve through one point. A B-surface, or a swept or
// spun surface whose profile is a B-curve, may meet itself at an end of its
// natural parameter range without being periodic; a march through the point
// then runs on past that end onto the surface's extension. The scan finds
// where a marched chart passes such an end and relaxes the crossing point
// from both parameter positions (the one beyond the range and the one moved
// to the opposite end) together with the other surface. For each crossing
// it then records how each marched curve passes it, as the hvecs just
// before and after, and those hvecs become the stops of repeated marches,
// so that the curve ends at the seam.
//
// Invariants: the exit records and their passage records are work memory
// held through pointer lists and freed together by
// `ISS3_free_range_exits`; every copy of a curve made to study a passage is
// deleted before the next chart step; the stops are in the order
// (surface 1, surface 2) of the request, whichever curve they came from,
// and no two stops share a point.
#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/data/lis.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/intersect/iss_march_support.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>

using namespace iss_march;

namespace {

bool set(double x) { return x != NULL_DOUBLE; }

hvec null_hvec() { return GDS_bare_hvec(null_vector); }

bool hvec_made(const hvec& h) { return !vector_is_null(h.pvec); }

// The parameter interval of one direction, with whether it is ever left:
// a periodic direction never is, nor an end without a bound.
struct direction_range {
    bool periodic;
    interval range;
};

struct range_of_surface {
    direction_range u;
    direction_range v;
};

range_of_surface range_of(node* surface)
{
    QSU_p_space_class c{};
    c.u = c.v = null_interval;
    c.u_start = c.u_end = c.v_start = c.v_end = QSU_no_parameterisation;
    QSU_classify_p_space(&c, surface);
    return {{c.u_start == QSU_periodic || c.u_end == QSU_periodic, c.u},
            {c.v_start == QSU_periodic || c.v_end == QSU_periodic, c.v}};
}

// Beyond an end of the range by more than the angular precision.
bool beyond(double x, const direction_range& d)
{
    if (d.periodic || !set(x)) return false;
    const double a = RES_angular();
    return (set(d.range.low) && x < d.range.low - a) || (set(d.range.high) && x > d.range.high + a);
}

bool outside(double u, double v, const range_of_surface& r) { return beyond(u, r.u) || beyond(v, r.v); }

// The parameter moved to the opposite end when it lies at or beyond one
// (within the angular precision); unchanged otherwise.
double moved_to_opposite_end(double x, const direction_range& d)
{
    if (d.periodic || !set(x) || !set(d.range.low) || !set(d.range.high)) return x;
    const double a = RES_angular();
    if (x >= d.range.high - a) return d.range.low;
    if (x <= d.range.low + a) return d.range.high;
    return x;
}

// The parameter pulled back onto the end of the range it lies beyond.
double pulled_to_range(double x, const direction_range& d)
{
    if (!beyond(x, d)) return x;
    if (set(d.range.low) && x < d.range.low) return d.range.low;
    if (set(d.range.high) && x > d.range.high) return d.range.high;
    return x;
}

// The span of the surface's parameters over the chart, widened on each side
// by the width of the natural interval (unlimited where that is unbounded).
struct parameter_span {
    interval u;
    interval v;
};

interval widened(double low, double high, const direction_range& d)
{
    if (!set(low) || !set(d.range.low) || !set(d.range.high)) return {-RES_huge, RES_huge};
    const double w = d.range.high - d.range.low;
    return {low - w, high + w};
}

parameter_span span_over_chart(const hvec* h, int n, int k, const range_of_surface& r)
{
    double u_low = NULL_DOUBLE, u_high = NULL_DOUBLE, v_low = NULL_DOUBLE, v_high = NULL_DOUBLE;
    auto take = [](double x, double& low, double& high) {
        if (!set(x)) return;
        if (!set(low) || x < low) low = x;
        if (!set(high) || x > high) high = x;
    };
    for (int i = 0; i < n; ++i) {
        take(h[i].u[k], u_low, u_high);
        take(h[i].v[k], v_low, v_high);
    }
    return {widened(u_low, u_high, r.u), widened(v_low, v_high, r.v)};
}

bool within(double x, interval i) { return set(x) && x >= i.low && x <= i.high; }

bool within_span(const svec& s, const parameter_span& span) { return within(s.u, span.u) && within(s.v, span.v); }

ISS3_range_exit* exit_at(LIST_s* exits, int i) { return reinterpret_cast<ISS3_range_exit*>(LIS_pointer_at(exits, i)); }

bool already_listed(LIST_s* exits, vector p)
{
    for (int i = 1; i <= exits->list_length; ++i) {
        const ISS3_range_exit* e = exit_at(exits, i);
        if (e != nullptr && ISS__points_coincide(e->outside.pvec, p, RES_linear())) return true;
    }
    return false;
}

// Tries a crossing at the chart hvec lying outside the range of surface k
// of the curve: relaxes the point from both parameter positions on that
// surface and from the hvec's parameters on the other; appends an exit
// record when the two positions differ, both lie near the chart's
// parameters and the point is new.
void try_crossing(LIST_s* exits, INTERSECTION_s* curve, int k, const hvec& h, const range_of_surface& r,
                  const parameter_span& span)
{
    node* bounded = curve->surface[k];
    node* other = curve->surface[1 - k];
    const double u = h.u[k], v = h.v[k];
    if (!set(u) || !set(v)) return;
    const double moved_u = moved_to_opposite_end(u, r.u);
    const double moved_v = moved_to_opposite_end(v, r.v);
    svec opposite{};
    const int status = QSU_svec_at_parms(&opposite, nullptr, 0, 0, moved_u, moved_v, bounded, false, false);
    if (status == 1 || status == 2 || vector_is_null(opposite.pvec)) return;
    opposite.u = moved_u;
    opposite.v = moved_v;

    // The relaxations keep to the natural range: the estimate from beyond it
    // starts at the end the march passed.
    const vector no_displacement{0, 0, 0};
    const svec beyond_range{bounded, h.pvec, pulled_to_range(u, r.u), pulled_to_range(v, r.v)};
    const svec on_other{other, h.pvec, h.u[1 - k], h.v[1 - k]};
    REL_su_est_s estimates[3]{};
    REL_est_parms_near_svec(&estimates[0], &beyond_range, no_displacement);
    REL_est_parms_near_svec(&estimates[1], &opposite, no_displacement);
    REL_est_parms_near_svec(&estimates[2], &on_other, no_displacement);
    svec a{}, b{}, c{};
    int code = REL_three_su_fail;
    if (!REL_to_three_surfaces(&a, &b, &c, &code, estimates, 0) || code != REL_three_su_converged_normally) return;

    const double linear = RES_linear();
    const bool two_positions = (set(a.u) && set(b.u) && std::fabs(a.u - b.u) > linear) ||
                               (set(a.v) && set(b.v) && std::fabs(a.v - b.v) > linear);
    if (!two_positions || !within_span(a, span) || !within_span(b, span)) return;
    if (already_listed(exits, a.pvec)) return;

    auto* e = static_cast<ISS3_range_exit*>(DS_alloc(int(sizeof(ISS3_range_exit)), 2, nullptr));
    e->outside = a;
    e->opposite = b;
    e->other = c;
    e->branches = LIS_create(LIS_pointer_type, LIS_temporary);
    e->outside_count = 0;
    e->inside_count = 0;
    LIS_append_pointer(exits, e);
}

// The hvec of the curve at t (tangent along increasing t), or the null hvec
// when the curve cannot be evaluated there.
hvec hvec_at(INTERSECTION_s* curve, double t)
{
    vector point = null_vector;
    vector d[2] = {null_vector, null_vector};
    double parameter = NULL_DOUBLE;
    int status = 4;
    svec first{}, second{};
    QCU_deparm_intersection(&point, &status, d, &parameter, 1, t, curve, &first, &second);
    if (status > 2 || vector_is_null(point) || !set(parameter)) return null_hvec();
    hvec h = null_hvec();
    h.pvec = point;
    h.u[0] = first.u;
    h.v[0] = first.v;
    h.u[1] = second.u;
    h.v[1] = second.v;
    h.t = parameter;
    if (!vector_is_null(d[1]) && dot(d[1], d[1]) > 0.0) h.tangent = (1.0 / std::sqrt(dot(d[1], d[1]))) * d[1];
    return h;
}

// Whether the point, relaxed onto the surface from the parameters of hvec
// i (failing that, of hvec i + 1), has parameters outside its range. A
// relaxation that does not land on the point with its parameters set
// counts as inside.
bool relaxed_outside(node* surface, int k, const hvec* h, int i, vector p, const range_of_surface& r)
{
    for (int j : {i, i + 1}) {
        if (!set(h[j].u[k]) || !set(h[j].v[k])) continue;
        REL_su_est_s estimate{};
        if (REL_est_parms_on_surface(&estimate, surface, p, 0, NULL_DOUBLE) == nullptr) continue;
        estimate.parms[0] = h[j].u[k];
        estimate.parms[1] = h[j].v[k];
        svec foot{};
        int status = REL_su_fail;
        if (!REL_to_surface(&foot, &status, REL_orthogonal, &estimate)) continue;
        if (!set(foot.u) || !set(foot.v) || !ISS__points_coincide(foot.pvec, p, RES_linear())) return false;
        return outside(foot.u, foot.v, r);
    }
    return false;
}

// Whether the curve runs outside the natural range of one of its bounded
// surfaces at the crossing near chart step i.
bool runs_outside(INTERSECTION_s* curve, const hvec* h, int i, vector p)
{
    for (int k = 0; k < 2; ++k) {
        node* surface = curve->surface[k];
        if (!ISS3_range_bounded_surface(surface)) continue;
        const range_of_surface r = range_of(surface);
        if (outside(h[i].u[k], h[i].v[k], r) && outside(h[i + 1].u[k], h[i + 1].v[k], r)) return true;
        if (relaxed_outside(surface, k, h, i, p, r)) return true;
    }
    return false;
}

// The passage of the curve near chart step i past the crossing point, made
// on a copy of the curve trimmed to the chart steps around it; false when
// the point is not on that stretch.
bool passage_near(ISS3_exit_branch* out, INTERSECTION_s* curve, int i, int last, vector p)
{
    node* copy = GDS_plagiarize(ISS__node(curve), DS_temporary);
    struct Deleted {
        node* n;
        ~Deleted() { GDS_delete_node(n); }
    } deleted{copy};
    auto* c = reinterpret_cast<INTERSECTION_s*>(copy);
    const hvec* h = chart_hvecs(curve->chart);
    out->inside = runs_outside(curve, h, i, p) ? 0 : 1;

    const int from = i > 0 ? i - 1 : 0;
    const int to = std::min(i + 2, last);
    cvec start{}, end{};
    if (QCU_cvec_at_parm(&start, nullptr, 0, QCU_chart_index_to_parameter(from, c->chart), copy) > 2) return false;
    if (QCU_cvec_at_parm(&end, nullptr, 0, QCU_chart_index_to_parameter(to, c->chart), copy) > 2) return false;
    const int trimmed = CNS_trim_intersection_chart(c, &start, &end, 1);
    if (trimmed != 0 && trimmed != 1) return false;

    cvec located{};
    if (!COI_pvec_curve(&located, p, copy, RES_linear()) || !set(located.t)) return false;
    const double step = 100.0 * RES_session_linear();
    const double a = RES_angular();
    out->before = hvec_at(c, located.t - step);
    if (!hvec_made(out->before) || !(out->before.t < located.t - a)) out->before = null_hvec();
    out->after = hvec_at(c, located.t + step);
    if (!hvec_made(out->after) || !(out->after.t > located.t + a)) out->after = null_hvec();
    return true;
}

// Records the passages of one curve near the crossing: at most one per
// four chart steps. `reverse`: the curve's surfaces are in the other order,
// so its hvecs are reversed.
void passages_of(ISS3_range_exit* e, INTERSECTION_s* curve, bool reverse)
{
    if (curve == nullptr || curve->chart == nullptr) return;
    const int n = chart_count(curve->chart);
    const int last = n - 1;
    const vector p = e->outside.pvec;
    for (int i = 0; i < last;) {
        if (!set(QCU_intersection_parm_estimate(p, curve, i, QCU_between))) {
            ++i;
            continue;
        }
        ISS3_exit_branch passage{null_hvec(), null_hvec(), 0};
        if (!passage_near(&passage, curve, i, last, p)) {
            ++i;
            continue;
        }
        if (reverse) {
            if (hvec_made(passage.before)) ISS_reverse_hvec(&passage.before);
            if (hvec_made(passage.after)) ISS_reverse_hvec(&passage.after);
        }
        auto* b = static_cast<ISS3_exit_branch*>(DS_alloc(int(sizeof(ISS3_exit_branch)), 2, nullptr));
        *b = passage;
        LIS_append_pointer(e->branches, b);
        if (b->inside != 0)
            ++e->inside_count;
        else
            ++e->outside_count;
        i += 4;
    }
}

}  // namespace

bool ISS3_range_bounded_surface(node* surface)
{
    if (surface != nullptr && DS_node_type(surface) == OFFSET_SURF_nt)
        surface = reinterpret_cast<OFFSET_SURF_s*>(surface)->surface;
    if (surface == nullptr) return false;
    const int type = DS_node_type(surface);
    if (type == B_SURFACE_nt) return true;
    node* profile = nullptr;
    if (type == SWEPT_SURF_nt) profile = reinterpret_cast<SWEPT_SURF_s*>(surface)->section;
    if (type == SPUN_SURF_nt) profile = reinterpret_cast<SPUN_SURF_s*>(surface)->profile;
    return profile != nullptr && DS_node_type(profile) == B_CURVE_nt;
}

LIST_s* ISS3_new_range_exits() { return LIS_create(LIS_pointer_type, LIS_temporary); }

void ISS3_free_range_exits(LIST_s* exits)
{
    if (exits == nullptr) return;
    for (int i = 1; i <= exits->list_length; ++i) {
        ISS3_range_exit* e = exit_at(exits, i);
        if (e == nullptr) continue;
        if (e->branches != nullptr) {
            for (int j = 1; j <= e->branches->list_length; ++j)
                if (node* b = LIS_pointer_at(e->branches, j)) DS_free(b);
            LIS_free(e->branches);
        }
        DS_free(e);
    }
    LIS_free(exits);
}

void ISS3_collect_range_exits(LIST_s* exits, INTERSECTION_s* curve)
{
    if (exits == nullptr || curve == nullptr || curve->chart == nullptr) return;
    const int n = chart_count(curve->chart);
    const hvec* h = chart_hvecs(curve->chart);
    for (int k = 0; k < 2; ++k) {
        if (!ISS3_range_bounded_surface(curve->surface[k])) continue;
        const range_of_surface r = range_of(curve->surface[k]);
        if (r.u.periodic && r.v.periodic) continue;
        const parameter_span span = span_over_chart(h, n, k, r);
        int last_tried = NULL_INT;
        bool was_outside = n > 0 && outside(h[0].u[k], h[0].v[k], r);
        for (int i = 1; i < n; ++i) {
            const bool is_outside = outside(h[i].u[k], h[i].v[k], r);
            if (is_outside == was_outside) continue;
            was_outside = is_outside;
            if (last_tried != NULL_INT && i - last_tried <= 3) continue;
            last_tried = i;
            try_crossing(exits, curve, k, is_outside ? h[i] : h[i - 1], r, span);
        }
    }
}

bool ISS3_range_exit_stops(int* count, hvec** stops, INTERSECTION_s* forward, INTERSECTION_s* backward,
                           LIST_s* exits, node* surface_1)
{
    *count = 0;
    *stops = nullptr;
    if (exits == nullptr) return false;
    int made = 0;
    for (int i = 1; i <= exits->list_length; ++i) {
        ISS3_range_exit* e = exit_at(exits, i);
        if (e == nullptr) continue;
        // Each curve's passages are in its own surface order.
        passages_of(e, forward, forward != nullptr && forward->surface[0] != surface_1);
        passages_of(e, backward, backward != nullptr && backward->surface[0] != surface_1);
        made += e->branches->list_length;
    }
    if (made == 0) return false;

    auto* array = static_cast<hvec*>(DS_alloc(int(sizeof(hvec)) * 2 * made, 2, nullptr));
    for (int i = 0; i < 2 * made; ++i) array[i] = null_hvec();
    int n = 0;
    auto take = [&](const hvec& h) {
        if (!hvec_made(h) || n >= 2 * made) return;
        for (int j = 0; j < n; ++j)
            if (ISS__points_coincide(array[j].pvec, h.pvec, RES_linear())) return;
        array[n] = h;
        // A stop is a point on the other march's curve: its parameter here
        // means nothing there.
        array[n].t = NULL_DOUBLE;
        ++n;
    };
    for (int i = 1; i <= exits->list_length; ++i) {
        const ISS3_range_exit* e = exit_at(exits, i);
        if (e == nullptr) continue;
        auto take_passages = [&](unsigned char inside) {
            for (int j = 1; j <= e->branches->list_length; ++j) {
                const auto* b = reinterpret_cast<const ISS3_exit_branch*>(LIS_pointer_at(e->branches, j));
                if (b == nullptr || b->inside != inside) continue;
                take(b->before);
                take(b->after);
            }
        };
        if (e->outside_count >= 1 && e->outside_count + e->inside_count >= 2) take_passages(0);
        if (e->inside_count >= 2) take_passages(1);
    }
    if (n == 0) {
        DS_free(array);
        return false;
    }
    *count = n;
    *stops = array;
    return true;
}
