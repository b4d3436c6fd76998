// Small operations on the charts, limits and hvecs of intersection curves
// shared by the chart march and the loose buffer: completing a limit's
// tangents and surface parameters, reversing a limit's tangents, exchanging
// an hvec's two surfaces, one relaxed step from an hvec, and the search for
// hvecs lying ahead of a point.
//
// Invariants:
// - An hvec stores u on both surfaces, then v on both: the first surface's
//   (u, v) is (u[0], v[0]), the second's (u[1], v[1]).
// - A limit is logged for rollback before its first change, and only when
//   something in it changes.
// - `MAR__step_from_hvec` fills its result only for the codes it documents.
#include "kernel/solve/mar.h"

#include "kernel/base/err.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr const char* module_name = "MAR";
constexpr const char* file_label = "MAR_CHART_TOOLS";

constexpr int no_index = -32764;

// Components below 1e-18 in magnitude count as 0.
double tidy(double x) { return std::fabs(x) < 1e-18 ? 0.0 : x; }

double length_of(vector v) { return std::sqrt(dot(v, v)); }

// A limit's hvecs that the node holds (at most two are read).
int limit_count(const LIMIT_s* limit) { return std::min(DS_variable_length(limit), 2); }

// Logs the limit once before it first changes during one completion.
struct limit_writer {
    LIMIT_s* limit;
    bool logged = false;
    void touch()
    {
        if (!logged) DS_log_if_old(reinterpret_cast<node*>(limit));
        logged = true;
    }
};

bool surface_without_uv(node* surface)
{
    const int type = DS_node_type(surface);
    return type == BLEND_BOUND_nt || type == SILH_SURF_nt;
}

// The tangent of the two surfaces at the hvec, or the null vector.
vector tangent_from_surfaces(const hvec& h, INTERSECTION_s* curve)
{
    hvec copy = h;
    copy.tangent = null_vector;
    if (GDS_hvec_ensure_tangent(curve->surface[0], curve->surface[1], &copy) != 0) return null_vector;
    return copy.tangent;
}

// Evaluates the curve with its first derivative at the low (start) or high
// end of its parameter interval: the evaluator records a terminator's
// missing tangent there itself (logging the limit), and what it records
// stands.
void evaluate_curve_end(INTERSECTION_s* curve, bool at_end)
{
    interval range = null_interval;
    QCU_intersection_interval(&range, NULL_INT, curve);
    if (interval_is_null(range)) return;
    const double t = at_end ? range.high : range.low;
    if (t == NULL_DOUBLE) return;
    cvec c{};
    vector derivatives[2] = {null_vector, null_vector};
    QCU_cvec_at_parm(&c, derivatives, 1, t, reinterpret_cast<node*>(curve));
}

// Whether (u, v) lies beyond a bounded end of the surface's natural range
// by more than the angular precision.
bool beyond_bounded_end(double u, double v, node* surface)
{
    if (surface == nullptr) return false;
    QSU_p_space_class space{};
    space.u = space.v = null_interval;
    space.u_start = space.u_end = space.v_start = space.v_end = QSU_unbounded;
    QSU_classify_p_space(&space, surface);
    const double slack = RES_angular();
    auto beyond = [slack](double x, int start_class, int end_class, interval range) {
        if (x == NULL_DOUBLE) return false;
        if (start_class == QSU_bounded && range.low != NULL_DOUBLE && x < range.low - slack) return true;
        return end_class == QSU_bounded && range.high != NULL_DOUBLE && x > range.high + slack;
    };
    return beyond(u, space.u_start, space.u_end, space.u) || beyond(v, space.v_start, space.v_end, space.v);
}

// The surface's natural (u, v) ranges as relaxation boxes: a direction
// bounded at both ends gets its range, any other direction none. False
// when no direction is bounded at both ends.
bool natural_boxes(interval* boxes, node* surface)
{
    boxes[0] = boxes[1] = null_interval;
    if (surface == nullptr) return false;
    QSU_p_space_class space{};
    space.u = space.v = null_interval;
    space.u_start = space.u_end = space.v_start = space.v_end = QSU_unbounded;
    QSU_classify_p_space(&space, surface);
    auto bounded = [](int start_class, int end_class, interval range) {
        return start_class == QSU_bounded && end_class == QSU_bounded && range.low != NULL_DOUBLE &&
               range.high != NULL_DOUBLE && range.low < range.high;
    };
    if (bounded(space.u_start, space.u_end, space.u)) boxes[0] = space.u;
    if (bounded(space.v_start, space.v_end, space.v)) boxes[1] = space.v;
    return !interval_is_null(boxes[0]) || !interval_is_null(boxes[1]);
}

// Whether a step from x to y in a direction bounded at both ends leapt
// from beyond one end to beyond the other, or by more than half its range.
bool leapt(double x, double y, int start_class, int end_class, interval range)
{
    if (start_class != QSU_bounded || end_class != QSU_bounded) return false;
    if (range.low == NULL_DOUBLE || range.high == NULL_DOUBLE || x == NULL_DOUBLE || y == NULL_DOUBLE) return false;
    if ((x < range.low && y > range.high) || (x > range.high && y < range.low)) return true;
    return std::fabs(y - x) > 0.5 * (range.high - range.low);
}

bool step_leapt(const hvec& from, const svec& to, int k, node* surface)
{
    QSU_p_space_class space{};
    space.u = space.v = null_interval;
    space.u_start = space.u_end = space.v_start = space.v_end = QSU_unbounded;
    QSU_classify_p_space(&space, surface);
    return leapt(from.u[k], to.u, space.u_start, space.u_end, space.u) ||
           leapt(from.v[k], to.v, space.v_start, space.v_end, space.v);
}

// A step that starts on the seam of a surface closed (its two ends meet)
// but not periodic, and whose relaxation stopped at once on that same end
// of the range: the seam is no edge of the surface, so the step is taken
// again from the other end. Moves the start's parameter on that surface to
// the other end and answers true; false when there is no such seam.
bool start_across_seam(hvec* from, const svec& relaxed, int k, node* surface)
{
    if (surface == nullptr) return false;
    QSU_p_space_info info{};
    info.u = info.v = null_interval;
    QSU_p_space_data(&info, surface);
    const double slack = RES_angular();
    auto flip = [slack](double* x, double relaxed_x, bool closed, int start_class, interval range) {
        if (!closed || start_class == QSU_periodic || *x == NULL_DOUBLE || relaxed_x == NULL_DOUBLE ||
            range.low == NULL_DOUBLE || range.high == NULL_DOUBLE || !(range.high - range.low > slack))
            return false;
        const bool at_low = std::fabs(*x - range.low) <= slack && std::fabs(relaxed_x - range.low) <= slack;
        const bool at_high = std::fabs(*x - range.high) <= slack && std::fabs(relaxed_x - range.high) <= slack;
        if (at_low) *x = range.high;
        else if (at_high) *x = range.low;
        return at_low || at_high;
    };
    const bool u = flip(&from->u[k], relaxed.u, info.u_closed, info.u_start, info.u);
    const bool v = flip(&from->v[k], relaxed.v, info.v_closed, info.v_start, info.v);
    return u || v;
}

}  // namespace

// ------------------------------------------------------------------ hvecs

hvec* MAR__swap_hvec_surfaces(hvec* h)
{
    std::swap(h->u[0], h->u[1]);
    std::swap(h->v[0], h->v[1]);
    return h;
}

void MAR__svecs_of_hvec(svec* first, svec* second, node* first_surface, node* second_surface, const hvec* h)
{
    QCU_set_svec(first, first_surface, h->pvec, h->u[0], h->v[0]);
    QCU_set_svec(second, second_surface, h->pvec, h->u[1], h->v[1]);
}

// ------------------------------------------------------------------ limits

void MAR__reverse_limit_tangents(LIMIT_s* limit)
{
    if (limit == nullptr || DS_variable_length(limit) < 1) return;
    DS_log_if_old(reinterpret_cast<node*>(limit));
    hvec* h = GDS_hvecs(limit->hvec);
    const int last = limit->type == 'T' ? limit_count(limit) : 1;
    for (int k = 0; k < last; ++k)
        if (!vector_is_null(h[k].tangent)) h[k].tangent = -h[k].tangent;
}

bool MAR__complete_limit(LIMIT_s* limit, INTERSECTION_s* curve)
{
    if (limit == nullptr || curve == nullptr || DS_variable_length(limit) < 1) return false;
    hvec* h = GDS_hvecs(limit->hvec);
    const bool terminator = limit->type == 'T' && limit_count(limit) == 2;
    limit_writer writer{limit};
    auto store_tangent = [&](int k, vector tangent) {
        if (vector_is_null(tangent)) return;
        writer.touch();
        h[k].tangent = tangent;
    };

    if (terminator) {
        if (vector_is_null(h[1].tangent)) store_tangent(1, tangent_from_surfaces(h[1], curve));
        if (vector_is_null(h[0].tangent) && curve->chart != nullptr)
            evaluate_curve_end(curve, limit == curve->end && limit != curve->start);
    } else if (vector_is_null(h[0].tangent)) {
        store_tangent(0, tangent_from_surfaces(h[0], curve));
    }

    bool complete = true;
    const int hvecs = terminator ? 2 : 1;
    for (int k = 0; k < 2; ++k) {
        node* surface = curve->surface[k];
        if (surface == nullptr || surface_without_uv(surface)) continue;
        for (int j = 0; j < hvecs; ++j) {
            if (h[j].u[k] != NULL_DOUBLE) continue;
            svec s{};
            QCU_set_svec(&s, surface, h[j].pvec, NULL_DOUBLE, NULL_DOUBLE);
            if (QSU_parameterise_svec(&s) != 0 || s.u == NULL_DOUBLE || s.v == NULL_DOUBLE) {
                complete = false;
                continue;
            }
            writer.touch();
            h[j].u[k] = s.u;
            h[j].v[k] = s.v;
        }
    }
    return complete;
}

// ------------------------------------------------------------------ stepping

int MAR__step_from_hvec(hvec* out, const hvec* start, double step, INTERSECTION_s* curve, int chart_index)
{
    node* first = curve->surface[0];
    node* second = curve->surface[1];
    hvec from = *start;
    if (vector_is_null(from.tangent) && GDS_hvec_ensure_tangent(first, second, &from) != 0) return REL_two_su_fail;
    if (vector_is_null(from.tangent)) return REL_two_su_fail;

    auto hand_back_start = [&] {
        *out = *start;
        ERR_report(module_name, file_label, "MAR__step_from_hvec", ERR_warning, 0,
                   "Problems when start of step is already outside boundary");
        return static_cast<int>(REL_two_su_left_region);
    };
    // A start already outside a surface's bounded range is handed back as
    // it is: there is no step to take from there.
    if (beyond_bounded_end(from.u[0], from.v[0], first) || beyond_bounded_end(from.u[1], from.v[1], second))
        return hand_back_start();

    svec on_first{}, on_second{};
    int code = REL_two_su_fail;
    auto relax_from = [&](const hvec& h) {
        REL_two_su_est_s estimate{};
        REL_su_est_from_hvec(&estimate, &h, first, second, step, h.tangent);
        return REL_to_two_surfaces(&on_first, &on_second, &code, REL_in_plane, &estimate);
    };
    bool relaxed = relax_from(from);
    if (relaxed && code == REL_two_su_hit_boundary) {
        hvec across = from;
        const bool seam_first = start_across_seam(&across, on_first, 0, first);
        const bool seam_second = start_across_seam(&across, on_second, 1, second);
        if (seam_first || seam_second) {
            const svec kept_first = on_first, kept_second = on_second;
            const int kept_code = code;
            if (relax_from(across) && !(code == REL_two_su_hit_boundary &&
                                        MAR__points_coincide(on_first.pvec, from.pvec, RES_linear()))) {
                from = across;
            } else {
                on_first = kept_first, on_second = kept_second, code = kept_code;
            }
        }
    }
    // The relaxation may run a bounded direction on into the surface's
    // extension beyond its end; the walk may not leave the surface there.
    // Such a step is relaxed again within the surfaces' own ranges, so that
    // it stops on the edge as a boundary hit.
    if (relaxed &&
        (beyond_bounded_end(on_first.u, on_first.v, first) || beyond_bounded_end(on_second.u, on_second.v, second))) {
        interval region[4];
        const bool boxed_first = natural_boxes(&region[0], first);
        const bool boxed_second = natural_boxes(&region[2], second);
        if (boxed_first || boxed_second) {
            REL_two_su_est_s estimate{};
            REL_su_est_from_hvec(&estimate, &from, first, second, step, from.tangent);
            relaxed = REL__gen_two_su(&on_first, &on_second, &code, REL_in_plane, region, NULL_DOUBLE,
                                      &estimate.first);
            if (relaxed && code != REL_two_su_hit_boundary &&
                (beyond_bounded_end(on_first.u, on_first.v, first) ||
                 beyond_bounded_end(on_second.u, on_second.v, second)))
                return REL_two_su_fail;
        }
    }
    if (!relaxed) {
        if (code == REL_two_su_left_region) return hand_back_start();
        if (code == REL_two_su_converged_normally || code == REL_two_su_hit_boundary) return REL_two_su_fail;
        return code;
    }
    if (step_leapt(from, on_first, 0, first) || step_leapt(from, on_second, 1, second)) return REL_two_su_fail;

    hvec h{};
    h.pvec = on_first.pvec;
    h.u[0] = on_first.u, h.v[0] = on_first.v;
    h.u[1] = on_second.u, h.v[1] = on_second.v;
    h.tangent = null_vector;
    h.t = NULL_DOUBLE;
    if (GDS_hvec_ensure_tangent(first, second, &h) != 0 || vector_is_null(h.tangent)) code = REL_two_su_singular;
    if (chart_index != no_index)
        h.t = QCU_intersection_parm_estimate(from.pvec + step * from.tangent, curve, chart_index, QCU_between);
    *out = h;
    return code;
}

// ------------------------------------------------------------------ looking ahead

double MAR__forward_distance(const vector* point, const hvec* h, double largest_sine, double shortest)
{
    if (vector_is_null(h->tangent)) return 0.0;
    const double tangent_length = length_of(h->tangent);
    if (!(tangent_length > 0.0)) return 0.0;
    const vector tangent = (1.0 / tangent_length) * h->tangent;
    const vector raw = *point - h->pvec;
    const vector d{tidy(raw.x), tidy(raw.y), tidy(raw.z)};
    const double forward = dot(d, tangent);
    const double distance = length_of(d);
    if (!(forward > 0.0) || !(distance > shortest)) return 0.0;
    const double sine = length_of(cross((1.0 / distance) * d, tangent));
    return sine <= largest_sine ? forward : 0.0;
}

double MAR__forward_distance_of_pvec(vector point, const hvec* h, double largest_sine, double shortest)
{
    const double forward = MAR__forward_distance(&point, h, largest_sine, shortest);
    return forward > shortest ? forward : 0.0;
}

int MAR__nearest_forward_hvec(const hvec* hvecs, int n, const hvec* reference, double largest_sine, double shortest,
                              double* distance)
{
    int best = no_index;
    double best_forward = 0.0;
    double best_gap = 0.0;
    for (int i = 0; i < n; ++i) {
        const double forward = MAR__forward_distance(&hvecs[i].pvec, reference, largest_sine, shortest);
        if (!(forward > 0.0)) continue;
        const double gap = length_of(hvecs[i].pvec - reference->pvec);
        const bool better = best == no_index || forward < best_forward - shortest ||
                            (std::fabs(forward - best_forward) <= shortest && gap < best_gap);
        if (!better) continue;
        best = i;
        best_forward = forward;
        best_gap = gap;
    }
    *distance = best_forward;
    return best;
}
