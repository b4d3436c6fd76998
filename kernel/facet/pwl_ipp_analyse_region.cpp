// PWL_IPP_ANALYSE_REGION: one region of the polyline intersection, as the
// merge found it, decided and delivered: a crossing point or a stretch
// where the approximations run together, with its box, representative
// point, end codes, direction cones and flags, handed to the caller's
// callback as a `pwl_ipp_result` in curve parameters.
//
// Invariants:
// - A region whose box misses the search box is counted as dropped and
//   never delivered.
// - Every delivery counts one point or one stretch, whether or not there
//   is a callback; the callback's answer is kept for the merge.
// - Distances are plain outside view mode and measured across the line of
//   sight in it.
#include "kernel/facet/pwl.h"

#include "kernel/base/null_values.h"
#include "kernel/facet/fct.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "PWL";
constexpr const char* file_label = "PWL_IPP_ANALYSE_REGION";

// Positions at most this big count as the polyline's start.
constexpr double at_start = 1.6e-14;

int sign_within(double d, double tolerance)
{
    if (std::fabs(d) <= tolerance) return 0;
    return d > 0.0 ? 1 : -1;
}

// What one analysis reads: both polylines, the request and the tolerances.
struct region_context {
    const pwl_approximation* a1;
    const pwl_approximation* a2;
    const pwl_full_polyline* q1;
    const pwl_full_polyline* q2;
    const pwl_ipp_control* control;
    double tol;
    double ptol;
    pwl_ipp_hit* start;
    pwl_ipp_hit* after;
};

bool in_view(const region_context& c) { return c.control->mode == PWL_ipp_in_view; }

// The size of a difference: across the line of sight in view mode (`mid`
// is where the line of sight from an eye point is taken), else plain.
double measure(const region_context& c, vector a, vector b)
{
    const vector d = a - b;
    if (!in_view(c)) return std::sqrt(dot(d, d));
    const vector view = c.control->in_view.view;
    const vector sight = c.control->in_view.by_direction ? view : MAT_normalise(0.5 * (a + b) - view);
    const vector across = cross(d, sight);
    return std::sqrt(dot(across, across));
}

double depth_of(const region_context& c, vector p)
{
    const vector view = c.control->in_view.view;
    if (c.control->in_view.by_direction) return dot(p, view);
    const vector d = p - view;
    return std::sqrt(dot(d, d));
}

double single_or_middle(double single, double start, double end)
{
    return single != NULL_DOUBLE ? single : 0.5 * (start + end);
}

// The length of the polyline between chord positions a <= b.
double poly_length(const region_context& c, const pwl_full_polyline* q, double a, double b)
{
    const int i = PWL__ipp_chord_of(q, a), j = PWL__ipp_chord_of(q, b);
    if (j < i)
        ERR_report(module_name, file_label, "poly_length", ERR_severe, 0, "Bad parameter interval");
    const auto chord = [&](int k) {
        if (k < 0 || k > q->n - 1) return 0.0;
        return measure(c, q->points[k + 1], q->points[k]);
    };
    if (i == j) return (b - a) * chord(i);
    double length = (1.0 - (a - i)) * chord(i) + (b - j) * chord(j);
    for (int k = i + 1; k < j; ++k) length += chord(k);
    return length;
}

// The position on approximation 2 matching position a on approximation 1
// among the region's records; null when none qualifies.
double second_position(const region_context& c, double a)
{
    double best = NULL_DOUBLE, best_gap = 0.0;
    const pwl_ipp_hit* stop = c.after != nullptr ? c.after->next : nullptr;
    for (const pwl_ipp_hit* r = c.start; r != stop; r = r->next) {
        if (r->code == 0) continue;
        if (!(r->s1_start - c.ptol < a && a < r->s1_end + c.ptol)) continue;
        const double gap = std::fabs((r->s1 != NULL_DOUBLE ? r->s1 : r->s1_start) - a);
        if (best == NULL_DOUBLE || gap < best_gap) {
            best = r->s2 != NULL_DOUBLE ? r->s2 : r->s2_start;
            best_gap = gap;
        }
    }
    return best;
}

// The position on one approximation (`first` chooses approximation 1)
// nearest the point at x on the other, from the estimate and the region's
// records that hold x on the other.
double refined_position(const region_context& c, bool first, double estimate, double x)
{
    const pwl_full_polyline* here = first ? c.q1 : c.q2;
    const vector target = PWL__ipp_point_at(first ? c.q2 : c.q1, x);
    double best = measure(c, PWL__ipp_point_at(here, estimate), target);
    const double eps = RES_angular();
    for (const pwl_ipp_hit* r = c.start; r != c.after; r = r->next) {
        const double other_start = first ? r->s2_start : r->s1_start;
        const double other_end = first ? r->s2_end : r->s1_end;
        if (other_start > x + eps || other_end < x - eps) continue;
        const double candidate = first ? single_or_middle(r->s1, r->s1_start, r->s1_end)
                                       : single_or_middle(r->s2, r->s2_start, r->s2_end);
        const double gap = measure(c, PWL__ipp_point_at(here, candidate), target);
        if (gap < best) {
            best = gap;
            estimate = candidate;
        }
    }
    return estimate;
}

// One step of the view classification: the current result by the depth
// order of the next record (5 none yet; 1 and 3 are final).
int view_step(int current, int order)
{
    switch (current) {
    case 5: return order;
    case 0: return order == 0 ? 0 : order == 2 ? 1 : 5;
    case 2: return order == 0 ? 1 : order == 2 ? 2 : 3;
    case 4: return order == 0 ? 5 : order == 2 ? 3 : 4;
    default: return current;
    }
}

// The view classification of the region over [lo2, hi2].
int view_classify(const region_context& c, double lo2, double hi2)
{
    const double F = 4.0 * c.tol;
    const double eps = RES_angular();
    int code = 5;
    for (const pwl_ipp_hit* r = c.start; r != c.after; r = r->next) {
        if (r->s2_start < lo2 - eps || r->s2_end > hi2 + eps) continue;
        const double d1 = depth_of(c, PWL__ipp_point_at(c.q1, single_or_middle(r->s1, r->s1_start, r->s1_end)));
        const double d2 = depth_of(c, PWL__ipp_point_at(c.q2, single_or_middle(r->s2, r->s2_start, r->s2_end)));
        code = view_step(code, d1 < d2 - F ? 0 : d1 > d2 + F ? 4 : 2);
        if (code == 1 || code == 3) return code;
    }
    return code;
}

bool is_silhouette_of_pipe(node* curve)
{
    if (DS_node_type(curve) != SILHOUETTE_nt) return false;
    return DS_node_type(reinterpret_cast<SILHOUETTE_s*>(curve)->surface) == PIPE_nt;
}

// The side code of the region's end at position s of approximation 1:
// 0 or 1 the side of approximation 2 it lies on, 4 at a polyline end, 5
// undecided. `side` is shared between the two ends of a region.
int classify_end(const region_context& c, double s, double lo2, double hi2, vector* side)
{
    const vector P = PWL__ipp_point_at(c.q1, s);
    const int n1 = c.q1->n, n2 = c.q2->n;

    // The matching position on approximation 2: lo2, the vertices inside,
    // hi2, the first nearest.
    double s2 = lo2;
    double nearest = measure(c, P, PWL__ipp_point_at(c.q2, lo2));
    const int first_vertex = std::max(0, static_cast<int>(std::floor(lo2)) + 1);
    for (int k = first_vertex; k < hi2 && k <= n2; ++k) {
        if (!(k > lo2)) continue;
        const double gap = measure(c, P, c.q2->points[k]);
        if (gap < nearest) nearest = gap, s2 = k;
    }
    if (measure(c, P, PWL__ipp_point_at(c.q2, hi2)) < nearest) s2 = hi2;

    int code = 5;
    const pwl_ipp_control* control = c.control;
    bool decided = false;
    if (control->mode == PWL_ipp_on_surface && !is_silhouette_of_pipe(c.a1->geometry) &&
        !is_silhouette_of_pipe(c.a2->geometry)) {
        const pwl_ipp_iso_line& iso_1 = control->on_surface.iso_line_1;
        const pwl_ipp_iso_line& iso_2 = control->on_surface.iso_line_2;
        node* surface = control->on_surface.surface;
        if (iso_1.code != 4 && iso_1.code != 5 && iso_2.code != 4 && iso_2.code != 5) {
            svec at{};
            PWL_svec_at_poly_parm(&at, c.a1, PWL__ipp_parm_at(c.q1, s), surface, &P);
            QSU_parameterise_svec(&at);
            double parameter = iso_2.u_or_v == 0 ? at.v : at.u;
            if (parameter != NULL_DOUBLE) {
                QSU_p_space_class space{};
                QSU_classify_p_space(&space, surface);
                const bool periodic = iso_2.u_or_v == 0 ? space.v_start == QSU_periodic : space.u_start == QSU_periodic;
                const interval range = iso_2.u_or_v == 0 ? space.v : space.u;
                if (periodic && !interval_is_null(range)) {
                    const double period = range.high - range.low;
                    for (double moved : {parameter - period, parameter + period})
                        if (std::fabs(moved - iso_2.value) < std::fabs(parameter - iso_2.value)) parameter = moved;
                }
                const int side_of_iso = iso_2.value - parameter > c.ptol ? 1 : 0;
                const bool same = (iso_2.u_or_v == iso_2.sense) == (FCT__sense_of(surface) == '+');
                code = (same && side_of_iso != 1) || (!same && side_of_iso == 1) ? 1 : 0;
                decided = true;
            }
        }
    }
    if (!decided) {
        if (vector_is_null(*side)) {
            if (control->mode == PWL_ipp_on_surface)
                PWL_normal_at_poly_parm(side, c.a1, PWL__ipp_parm_at(c.q1, s), control->on_surface.surface, &P);
            else if (control->mode == PWL_ipp_in_view)
                *side = control->in_view.by_direction ? -control->in_view.view
                                                      : MAT_normalise(control->in_view.view - P);
        }
        if (!vector_is_null(*side)) {
            const int j = PWL__ipp_chord_of(c.q2, s2);
            const vector d2 = MAT_normalise(c.q2->points[j + 1] - c.q2->points[j]);
            const vector w = P - PWL__ipp_point_at(c.q2, s2);
            const double v = dot(cross(*side, d2), w);
            code = std::fabs(v) < 0.1 * c.tol ? 5 : v < 0.0 ? 1 : 0;
        }
    }
    if (sign_within(s, c.ptol) <= 0 || sign_within(s2, c.ptol) <= 0 || sign_within(s - n1, c.ptol) >= 0 ||
        sign_within(s2 - n2, c.ptol) >= 0)
        code = 4;
    return code;
}

}  // namespace

int PWL__ipp_analyse_region(pwl_ipp_delivery* delivery, interval interval_1, interval interval_2, pwl_ipp_hit* start,
                            pwl_ipp_hit* after, const pwl_approximation* approximation_1,
                            const pwl_approximation* approximation_2, const pwl_ipp_control* control,
                            double tolerance, box search_box, bool split_on_second, double ptol)
{
    const region_context c{approximation_1, approximation_2, &approximation_1->curve.polyline,
                           &approximation_2->curve.polyline, control, tolerance, ptol, start, after};
    const int n1 = c.q1->n, n2 = c.q2->n;
    const double lo1 = interval_1.low, hi1 = interval_1.high;
    double lo2 = interval_2.low, hi2 = interval_2.high;

    pwl_ipp_result result{};
    box region = null_box, second = null_box;
    PWL_polyline_piece_box(&region, c.q1, lo1, hi1);
    PWL_polyline_piece_box(&second, c.q2, lo2, hi2);
    MAT_box_unite(region, second);
    for (interval* axis : {&region.x, &region.y, &region.z}) axis->low -= tolerance, axis->high += tolerance;
    if (!MAT_boxes_clash(region, search_box)) {
        ++delivery->n_dropped;
        return 0;
    }
    result.box = region;

    result.direction1 = result.direction2 = null_vector;
    result.cone1 = result.cone2 = NULL_DOUBLE;
    if (control->want_cones) {
        PWL_polyline_piece_cone(&result.direction1, &result.cone1, approximation_1, lo1, hi1);
        PWL_polyline_piece_cone(&result.direction2, &result.cone2, approximation_2, lo2, hi2);
    }

    const bool covers_all_1 = std::fabs(lo1) <= ptol && std::fabs(n1 - hi1) <= ptol;
    const bool covers_all_2 = std::fabs(lo2) <= ptol && std::fabs(n2 - hi2) <= ptol;
    const bool is_long = poly_length(c, c.q1, lo1, hi1) > 10.0 * tolerance &&
                         poly_length(c, c.q2, lo2, hi2) > 10.0 * tolerance;

    // The representative point: the single nearest point of a record
    // nearest the middle of interval 1.
    const double lin = RES_linear();
    const double middle_1 = 0.5 * (lo1 + hi1);
    double rep1 = middle_1, rep2 = 0.5 * (lo2 + hi2), best = 0.0;
    bool found = false;
    for (const pwl_ipp_hit* r = start; r != after; r = r->next) {
        if (r->s1 == NULL_DOUBLE || sign_within(r->s2 - lo2, lin) < 0 || sign_within(r->s2 - hi2, lin) > 0) continue;
        const double gap = std::fabs(r->s1 - middle_1);
        if (!found || gap < best) {
            rep1 = r->s1;
            rep2 = r->s2;
            best = gap;
            found = true;
        }
    }

    int view_code = 5;
    bool edge_on = false;
    if (control->mode == PWL_ipp_in_view) {
        view_code = view_classify(c, lo2, hi2);
        edge_on = view_code == 1 || view_code == 2 || view_code == 3;
    }

    // Which ends of the two pieces meet.
    const vector p1_lo = PWL__ipp_point_at(c.q1, lo1), p1_hi = PWL__ipp_point_at(c.q1, hi1);
    const vector p2_lo = PWL__ipp_point_at(c.q2, lo2), p2_hi = PWL__ipp_point_at(c.q2, hi2);
    const double same_width = std::max(measure(c, p1_lo, p2_lo), measure(c, p1_hi, p2_hi));
    const double crossed_width = std::max(measure(c, p1_lo, p2_hi), measure(c, p1_hi, p2_lo));
    bool reversed = crossed_width < same_width;
    const double width = reversed ? crossed_width : same_width;

    if (control->behind_only && width > 2.0 * tolerance) {
        // A position that no record matches keeps the region's own bound.
        const double at_lo = second_position(c, lo1), at_hi = second_position(c, hi1);
        if (at_lo != NULL_DOUBLE) lo2 = at_lo;
        if (at_hi != NULL_DOUBLE) hi2 = at_hi;
        reversed = false;
    }

    vector side = null_vector;
    int end_start = classify_end(c, lo1, lo2, hi2, &side);
    if (is_long) side = null_vector;
    int end_end = classify_end(c, hi1, lo2, hi2, &side);
    if (!control->keep_end_order) {
        if (reversed)
            std::swap(end_start, end_end);
        else
            for (int* code : {&end_start, &end_end})
                if (*code == 0 || *code == 1) *code = 1 - *code;
    }

    const auto deliver = [&](double t1_at, double t2_at, bool is_point) {
        result.t1_start = PWL__ipp_parm_at(c.q1, lo1);
        result.t1_end = PWL__ipp_parm_at(c.q1, hi1);
        result.t2_start = PWL__ipp_parm_at(c.q2, reversed ? hi2 : lo2);
        result.t2_end = PWL__ipp_parm_at(c.q2, reversed ? lo2 : hi2);
        result.t1 = PWL__ipp_parm_at(c.q1, t1_at);
        result.t2 = PWL__ipp_parm_at(c.q2, t2_at);
        result.end_code_start = end_start;
        result.end_code_end = end_end;
        result.view_code = view_code;
        result.is_point = is_point ? 1 : 0;
        result.reversed = reversed ? 1 : 0;
        result.split_on_second = split_on_second ? 1 : 0;
        result.covers_all_1 = !is_point && covers_all_1 ? 1 : 0;
        result.covers_all_2 = !is_point && covers_all_2 ? 1 : 0;
        delivery->callback_result = delivery->callback != nullptr ? delivery->callback(delivery->data, &result) : 0;
        ++(is_point ? delivery->n_points : delivery->n_stretches);
    };

    if (is_long || covers_all_1 || covers_all_2) {
        if (view_code == 0 && covers_all_2) {
            delivery->stop_reason = 2;
            return 1;
        }
        if (view_code == 4 && covers_all_1) {
            delivery->stop_reason = 1;
            return 1;
        }
        deliver(rep1, rep2, false);
        return 0;
    }

    if (control->mode == PWL_ipp_in_view && !found && !edge_on && !(std::fabs(lo1) <= at_start) &&
        !(std::fabs(lo2) <= at_start) && !RES_equal_relative(hi1, n1) && !RES_equal_relative(hi2, n2))
        return 0;

    // A point near the start or end of a polyline is put on it.
    bool moved1 = false, moved2 = false;
    const auto move_to_end = [&](double& rep, bool& moved, const pwl_full_polyline* q, double lo, double hi) {
        const int n = q->n;
        if (std::fabs(lo) <= at_start) {
            if (!found || measure(c, PWL__ipp_point_at(q, rep), q->points[0]) <= 2.0 * tolerance) {
                rep = 0.0;
                moved = true;
            }
        } else if (RES_equal_relative(hi, n)) {
            if (!found || measure(c, PWL__ipp_point_at(q, rep), q->points[n]) <= 2.0 * tolerance) {
                rep = n;
                moved = true;
            }
        }
    };
    move_to_end(rep1, moved1, c.q1, lo1, hi1);
    move_to_end(rep2, moved2, c.q2, lo2, hi2);
    if (moved1 && !moved2) rep2 = refined_position(c, false, rep2, rep1);
    if (moved2 && !moved1) rep1 = refined_position(c, true, rep1, rep2);
    deliver(rep1, rep2, true);
    return 0;
}
