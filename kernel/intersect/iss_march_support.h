// Small shared pieces of the general method's marching routines: limit and
// chart access, new limits, curve refresh and deletion, the lookup of an
// unfinished terminator branch at a point.
#pragma once

#include <cmath>

#include "kernel/base/null_values.h"
#include "kernel/data/ds.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcu.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"

namespace iss_march {

inline double distance(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

// |unit(to - from) x unit(tangent)|; 1 when either is null.
inline double sine_off_tangent(vector from, vector to, vector tangent)
{
    if (vector_is_null(tangent)) return 1.0;
    const vector d = to - from;
    const double ld = std::sqrt(dot(d, d));
    const double lt = std::sqrt(dot(tangent, tangent));
    if (ld == 0.0 || lt == 0.0) return 1.0;
    const vector c = cross((1.0 / ld) * d, (1.0 / lt) * tangent);
    return std::sqrt(dot(c, c));
}

inline INTERSECTION_s* as_intersection(node* curve)
{
    return curve != nullptr && DS_node_type(curve) == INTERSECTION_nt ? reinterpret_cast<INTERSECTION_s*>(curve)
                                                                      : nullptr;
}

inline hvec* first_hvec(LIMIT_s* limit)
{
    return limit != nullptr && DS_variable_length(limit) >= 1 ? &GDS_hvecs(limit->hvec)[0] : nullptr;
}

inline hvec* second_hvec(LIMIT_s* limit)
{
    return limit != nullptr && DS_variable_length(limit) >= 2 ? &GDS_hvecs(limit->hvec)[1] : nullptr;
}

inline char limit_type(const LIMIT_s* limit) { return limit != nullptr ? limit->type : '_'; }

// The hvecs the chart holds (never more than its storage).
inline int chart_count(const CHART_s* chart)
{
    if (chart == nullptr) return 0;
    const int n = chart->chart_count;
    const int held = DS_variable_length(chart);
    return n < 0 ? 0 : (n < held ? n : held);
}

inline hvec* chart_hvecs(CHART_s* chart) { return GDS_hvecs(chart->hvec); }

// Sets the chart's count (logged first).
inline void set_chart_count(CHART_s* chart, int n)
{
    DS_log_if_old(reinterpret_cast<node*>(chart));
    chart->chart_count = n;
}

// A new limit of `n` hvecs, the first `first` (and the second `second`
// when given).
inline LIMIT_s* new_limit(char type, int storage, const hvec& first, const hvec* second = nullptr)
{
    auto* limit = reinterpret_cast<LIMIT_s*>(DS_alloc_node(LIMIT_nt, second != nullptr ? 2 : 1, storage, nullptr));
    limit->type = type;
    GDS_hvecs(limit->hvec)[0] = first;
    if (second != nullptr) GDS_hvecs(limit->hvec)[1] = *second;
    return limit;
}

// The curve's start limit becomes `limit` (the curve logged first); an old
// start limit of its own is freed, unless it still serves as the end.
inline void set_start(INTERSECTION_s* curve, LIMIT_s* limit)
{
    DS_log_if_old(reinterpret_cast<node*>(curve));
    LIMIT_s* old = curve->start;
    curve->start = limit;
    if (old != nullptr && old != limit && old != curve->end) DS_free(old);
}

// The curve's end limit becomes `limit` (the curve logged first); an old end
// limit of its own is freed.
inline void set_end(INTERSECTION_s* curve, LIMIT_s* limit)
{
    DS_log_if_old(reinterpret_cast<node*>(curve));
    LIMIT_s* old = curve->end;
    curve->end = limit;
    if (old != nullptr && old != limit && old != curve->start) DS_free(old);
}

// The curve's end limit becomes its start limit.
inline void end_at_start(INTERSECTION_s* curve) { set_end(curve, curve->start); }

// Sets a limit's type (logged first).
inline void set_type(LIMIT_s* limit, char type)
{
    if (limit == nullptr) return;
    DS_log_if_old(reinterpret_cast<node*>(limit));
    limit->type = type;
}

// Frees the curve's chart and clears its pointer (logged).
inline void free_chart(INTERSECTION_s* curve)
{
    if (curve->chart == nullptr) return;
    DS_log_if_old(reinterpret_cast<node*>(curve));
    CHART_s* old = curve->chart;
    curve->chart = nullptr;
    QCU_delete_chart(old);
}

// Evaluates the curve at the high end of its interval, and at the low end
// too when its start is a terminator.
inline void refresh(INTERSECTION_s* curve)
{
    interval range{};
    QCU_intersection_interval(&range, NULL_INT, curve);
    cvec at{};
    QCU_cvec_at_parm(&at, nullptr, 0, range.high, reinterpret_cast<node*>(curve));
    if (limit_type(curve->start) == 'T') QCU_cvec_at_parm(&at, nullptr, 0, range.low, reinterpret_cast<node*>(curve));
}

// Evaluates the curve at the low end of its interval when its start is a
// terminator.
inline void refresh_start(INTERSECTION_s* curve)
{
    if (limit_type(curve->start) != 'T') return;
    interval range{};
    QCU_intersection_interval(&range, NULL_INT, curve);
    cvec at{};
    QCU_cvec_at_parm(&at, nullptr, 0, range.low, reinterpret_cast<node*>(curve));
}

// Deletes a curve made by the method, with its extra record.
inline void delete_curve(node* curve)
{
    if (curve == nullptr) return;
    ISS_free_extra(static_cast<ISS_extra*>(DS_find_ephemeral(curve, ISS_extra_eph_class)));
    GDS_delete_node(curve);
}

// The first terminator in list order (at `origin` when given) with branches
// not yet done and a branch not yet done at the point; the branch's index
// in `*index`. A done branch is never matched: a branch counts done once.
inline ISS_supp_terminator* open_branch_at(int* index, ISS_supp_data* general, vector point, double linear,
                                           const vector* origin = nullptr)
{
    *index = NULL_INT;
    long guard = 0;
    for (ISS_supp_terminator* t = general->terminators; t != nullptr && guard < 10000000; t = t->next, ++guard) {
        if (t->analysed >= t->branch_count) continue;
        if (origin != nullptr && !ISS__points_coincide(t->point.pvec, *origin, linear)) continue;
        for (int i = 0; i < t->branch_count; ++i)
            if (t->states[i] != ISS_branch_analysed && ISS__points_coincide(t->branches[i].pvec, point, linear)) {
                *index = i;
                return t;
            }
    }
    return nullptr;
}

// Marks the branch done, counting it once (a branch stopping both ways stays
// as it is and is never counted).
inline void mark_done(ISS_supp_terminator* t, int index)
{
    if (t == nullptr || index < 0 || index >= t->branch_count) return;
    if (t->states[index] == ISS_branch_analysed || t->states[index] == ISS_branch_both) return;
    t->states[index] = ISS_branch_analysed;
    ++t->analysed;
}

// True when a set u lies beyond a bounded end of the u range by more than
// the angular precision, or v likewise.
inline bool parms_beyond_bounded_end(double u, double v, const QSU_p_space_class& c)
{
    const double a = RES_angular();
    auto beyond = [a](double x, int start, int end, interval range) {
        if (x == NULL_DOUBLE) return false;
        return (start == 1 && x < range.low - a) || (end == 1 && x > range.high + a);
    };
    return beyond(u, c.u_start, c.u_end, c.u) || beyond(v, c.v_start, c.v_end, c.v);
}

// Whether the hvec's point is where each surface puts it: an svec at the
// point is parameterised and evaluated there; a surface that cannot do
// either passes it.
inline bool fits_surfaces(const hvec& h, node* s1, node* s2, double linear)
{
    for (node* s : {s1, s2}) {
        svec at{s, h.pvec, NULL_DOUBLE, NULL_DOUBLE};
        if (QSU_parameterise_svec(&at) == 2) continue;
        svec back{};
        if (QSU_svec_at_parms(&back, nullptr, 0, 0, at.u, at.v, s, false, false) == 1) continue;
        if (!ISS__points_coincide(back.pvec, h.pvec, linear)) return false;
    }
    return true;
}

// Drops trailing chart hvecs while more than two are left and the last lies
// within twice `linear` of the one before or off a surface; the count left.
inline int drop_unfit_tail(INTERSECTION_s* curve, int n, double linear)
{
    hvec* h = chart_hvecs(curve->chart);
    while (n > 2) {
        if (distance(h[n - 1].pvec, h[n - 2].pvec) >= 2 * linear && fits_surfaces(h[n - 1], curve->surface[0], curve->surface[1], linear)) break;
        --n;
        set_chart_count(curve->chart, n);
    }
    return n;
}

// The curve's start limit becomes its end limit (the old start freed).
inline void start_at_end(INTERSECTION_s* curve)
{
    DS_log_if_old(reinterpret_cast<node*>(curve));
    LIMIT_s* old = curve->start;
    curve->start = curve->end;
    if (old != nullptr && old != curve->end) DS_free(old);
}

// The hunting option of the general method's marches: off when given data
// is flagged or of kind 3.
inline unsigned char hunting(const ISS_G_context* context)
{
    const ISS_given_data* g = context->given_data;
    return g != nullptr && (g->flag != 0 || g->kind == 3) ? 0 : 1;
}

// Explores the curve inside the box, stopping at the context's stopping
// hvecs; the march's code.
inline int explore(INTERSECTION_s* curve, const ISS_G_context* context, box b, explore_output* out)
{
    explore_args args{};
    args.output = out;
    args.curve = curve;
    args.b = b;
    args.n_stops = context->stop_count;
    args.stops = context->stops;
    args.return_terminator = hunting(context);
    args.conic_analysis = 1;
    args.length_budget = NULL_DOUBLE;
    return ISS__general_explore(args);
}

// The hvec in the problem's surface order (the curve's may be exchanged).
inline hvec in_problem_order(hvec h, const INTERSECTION_s* curve, const ISS_G_context* context)
{
    if (curve->surface[0] != context->surface_1) ISS_reverse_hvec(&h);
    return h;
}

// The hvec in the curve's surface order from the problem's.
inline hvec in_curve_order(hvec h, const INTERSECTION_s* curve, const ISS_G_context* context)
{
    return in_problem_order(h, curve, context);
}

// A new "T" end limit: the terminator point (tangent and curve parameter
// null) then the approach; the curve is evaluated at its new end.
inline void end_with_terminator(INTERSECTION_s* curve, const hvec& point, const hvec& approach, int storage)
{
    hvec t = point;
    t.tangent = null_vector;
    t.t = NULL_DOUBLE;
    set_end(curve, new_limit('T', storage, t, &approach));
    refresh(curve);
}

}  // namespace iss_march
