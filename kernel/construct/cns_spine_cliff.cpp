// Cliff contact trimming: a ball rolling against a cliff edge, or over a
// side blend towards that blend's own pipe, touches the pipe only along
// part of its path. The candidates for the ends of that part are the
// points of the blend's spine S where the pipe's surface parameter turns;
// the run about the spine point is found among them, and both S and the
// pipe's spine are cut to it (file "CNS_BLENDED_EDGE").
//
// Invariants:
//  - at most two attempts; the second only when the first cut B's spine
//    but missed the target point, and it starts from the target point;
//  - the turning-point lists are freed after each attempt;
//  - a failing attempt leaves B's spine and B's side surfaces as they were
//    (B's old spine put back, its replacement and the pipe's cut spine
//    deleted); B and its side blend are logged before they change;
//  - a line or circle made for a cylinder or torus pipe is deleted before
//    the answer.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Below this a product of two tangent cosines counts as a change of sign.
constexpr double sign_change_product = 1.5987211554602254e-14;

double distance_between(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

bool coincide(const cvec& a, const cvec& b) { return distance_between(a.pvec, b.pvec) <= RES_linear(); }

// The point relaxed onto the curve, with its parameter: true when found.
bool relaxed_onto(cvec* out, node* curve, vector point)
{
    REL_cu_est_s estimate{};
    REL_est_parm_on_curve(&estimate, curve, point);
    *out = cvec{curve, null_vector, NULL_DOUBLE};
    int code = REL_cu_fail;
    if (!REL_to_curve(out, &code, REL_orthogonal, &estimate, 0)) return false;
    out->curve = curve;
    if (out->t == NULL_DOUBLE) QCU_parameterise_cvec(out, 1);
    return !vector_is_null(out->pvec) && out->t != NULL_DOUBLE;
}

int tangent_dot_at(double* value, double t, void* curves)
{
    return cliff_tangent_dot(value, t, static_cast<node* const*>(curves));
}

// The svec of the cvec's point on the pipe, with parameters: true when
// found.
bool on_pipe(svec* out, node* pipe, cvec* at)
{
    if (QCS_svec_from_cvec(out, pipe, at) != 0) return false;
    return QSU_parameterise_svec(out) != 2 && out->u != NULL_DOUBLE && out->v != NULL_DOUBLE;
}

// Moves the candidate to where the tangents of S and of the pipe's spine
// turn from one side to the other, when they do so within its chart
// interval.
void move_to_sign_change(cvec* candidate, node* const curves[2])
{
    node* s = curves[0];
    if (DS_node_type(s) != INTERSECTION_nt || candidate->t == NULL_DOUBLE) return;
    CHART_s* chart = reinterpret_cast<INTERSECTION_s*>(s)->chart;
    if (chart == nullptr) return;
    const int count = std::min(static_cast<int>(chart->chart_count), DS_variable_length(chart));
    if (count < 2) return;
    double offset = 0.0;
    const int i = std::clamp(QCU_chart_parameter_to_index(&offset, candidate->t, chart), 0, count - 2);
    const double before = QCU_chart_index_to_parameter(i, chart);
    const double after = QCU_chart_index_to_parameter(i + 1, chart);
    if (before == NULL_DOUBLE || after == NULL_DOUBLE || !(after - before > RES_linear())) return;
    double a = 0.0, b = 0.0;
    if (cliff_tangent_dot(&a, before, curves) != 0 || cliff_tangent_dot(&b, after, curves) != 0) return;
    if (!(a * b < sign_change_product)) return;
    double root = NULL_DOUBLE;
    if (REL_two_point(&root, before, after, 0.1, NULL_DOUBLE, tangent_dot_at, &a, &b, true,
                      const_cast<node**>(curves)) != 0)
        return;
    cvec moved{};
    if (QCU_cvec_at_parm(&moved, nullptr, 0, root, s) == 4) return;
    moved.curve = s;
    *candidate = moved;
}

// The run of S in contact with the pipe, chosen among the ordered
// candidates about c (at position `at`): false when there is none.
bool contact_run(cvec run[2], std::vector<cvec>& ordered, int at, bool periodic, node* pipe)
{
    const int n = static_cast<int>(ordered.size());
    const auto step = [&](int i, int by) {
        const int j = i + by;
        if (periodic) return ((j % n) + n) % n;
        return std::clamp(j, 0, n - 1);
    };
    int prev = step(at, -1), next = step(at, 1);
    cvec& c = ordered[static_cast<size_t>(at)];
    const bool at_extreme = coincide(c, ordered[static_cast<size_t>(prev)]) ||
                            coincide(c, ordered[static_cast<size_t>(next)]);
    if (!at_extreme || !(periodic || (at != 0 && at != n - 1))) {
        run[0] = ordered[static_cast<size_t>(prev)];
        run[1] = ordered[static_cast<size_t>(next)];
        return true;
    }
    if (coincide(c, ordered[static_cast<size_t>(prev)]) && (periodic || prev > 0)) prev = step(prev, -1);
    if (coincide(c, ordered[static_cast<size_t>(next)]) && (periodic || next < n - 1)) next = step(next, 1);

    svec at_c{}, at_prev{}, at_next{};
    if (!on_pipe(&at_c, pipe, &c)) return false;
    const bool prev_on = on_pipe(&at_prev, pipe, &ordered[static_cast<size_t>(prev)]);
    const bool next_on = on_pipe(&at_next, pipe, &ordered[static_cast<size_t>(next)]);
    if (!prev_on && !next_on) return false;
    if (!prev_on || !next_on) {
        run[0] = prev_on ? ordered[static_cast<size_t>(prev)] : c;
        run[1] = prev_on ? c : ordered[static_cast<size_t>(next)];
        return true;
    }

    // The pipe's parameter across its tube (u of a cylinder, v of the
    // others) decides on which side of c the contact runs.
    const bool across_u = DS_node_type(pipe) == CYLINDER_nt;
    const auto across = [&](const svec& s) { return across_u ? s.u : s.v; };
    double L = across(at_c) - across(at_prev);
    double K = across(at_c) - across(at_next);
    vector curvature = null_vector;
    if (QCU_curvature(&curvature, &c) != 0 || vector_is_null(curvature)) return false;
    const double kappa = std::sqrt(dot(curvature, curvature));
    if (!(kappa > RES_linear())) return false;
    svec evaluated{};
    vector derivatives[4];
    if (QSU_svec_at_parms(&evaluated, derivatives, 1, 1, at_c.u, at_c.v, pipe, false, false) != 0) return false;
    const vector d = across_u ? derivatives[1] : derivatives[2];
    if (vector_is_null(d)) return false;
    const double d_length = std::sqrt(dot(d, d));
    if (!(d_length > 0.0)) return false;
    if (!(dot(curvature, d) / (kappa * d_length) < -RES_linear())) {
        L = -L;
        K = -K;
    }
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, pipe);
    const bool pipe_periodic = across_u ? space.u_start == QSU_periodic : space.v_start == QSU_periodic;
    const interval range = across_u ? space.u : space.v;
    if (pipe_periodic && range.low != NULL_DOUBLE && range.high != NULL_DOUBLE) {
        const double period = range.high - range.low;
        if (L < 0.0) L += period;
        if (K < 0.0) K += period;
    }
    if (K > L) {
        run[0] = ordered[static_cast<size_t>(prev)];
        run[1] = c;
    } else {
        run[0] = c;
        run[1] = ordered[static_cast<size_t>(next)];
    }
    return true;
}

// The pointer entries of a turning-point list as cvecs.
void append_cvecs(std::vector<cvec>* out, LIST_s* list)
{
    if (list == nullptr) return;
    const int n = list->list_length;
    for (int i = 1; i <= n; ++i)
        if (auto* c = reinterpret_cast<cvec*>(LIS_pointer_at(list, i)); c != nullptr) out->push_back(*c);
}

struct attempt_result {
    bool cut = false;         // B's spine was replaced
    bool on_target = true;    // the target point lies on B (or none was given)
};

}  // namespace

int cliff_tangent_dot(double* value, double t, node* const curves[2])
{
    cvec on_first{};
    if (QCU_cvec_at_parm(&on_first, nullptr, 0, t, curves[0]) == 4) return 2;
    on_first.curve = curves[0];
    vector first = null_vector, second = null_vector;
    if (QCU_tangent(&first, &on_first) != 0 || vector_is_null(first)) return 2;
    cvec on_second{};
    if (!relaxed_onto(&on_second, curves[1], on_first.pvec)) return 2;
    if (QCU_tangent(&second, &on_second) != 0 || vector_is_null(second)) return 2;
    *value = dot(first, second);
    return 0;
}

int cliff_distance_test(vector point, node* curve, node* surface, double a, double b)
{
    cvec at{curve, point, NULL_DOUBLE};
    vector tangent = null_vector;
    if (QCU_tangent(&tangent, &at) != 0 || vector_is_null(tangent)) return -2;
    char exact = 0;
    double distance = NULL_DOUBLE;
    vector gradient = null_vector;
    const int found = QSU_distance(&exact, &distance, &gradient, nullptr, surface, point, 1, NULL_DOUBLE);
    if ((found != 1 && found != 2) || distance == NULL_DOUBLE || vector_is_null(gradient)) return -2;
    // Blend-bound and silhouette fields do not have unit gradients.
    const double gradient_length = std::sqrt(dot(gradient, gradient));
    if (!(gradient_length > 0.0)) return -2;
    const vector across = cross((1.0 / gradient_length) * gradient, tangent);
    const double w = std::fabs(a - distance) - std::sqrt(dot(across, across)) * b;
    if (std::fabs(w) <= RES_linear()) return 1;
    return w > 0.0 ? 0 : -1;
}

bool trim_to_cliff(BLENDED_EDGE_s* blend, node* pipe, int side, vector spine_point, node* other_side,
                   double other_range, double radius_sum, const vector* target, int permanence)
{
    if (blend == nullptr || pipe == nullptr || side < 0 || side > 1) return false;
    if (blend->blend_type != 'E' && other_side == nullptr) return false;
    node* spine = blend->spine;
    if (spine == nullptr || (DS_node_type(spine) != INTERSECTION_nt && DS_node_type(spine) != ELLIPSE_nt))
        return false;

    // A cylinder's or torus's spine is made here and deleted at the end.
    node* pipe_spine = CNS_spine(pipe);
    if (pipe_spine == nullptr) return false;
    const bool own_pipe_spine = DS_node_type(pipe) == CYLINDER_nt || DS_node_type(pipe) == TORUS_nt;
    const bool pipe_spine_cuttable =
        DS_node_type(pipe) == BLENDED_EDGE_nt && DS_node_type(pipe_spine) == INTERSECTION_nt;

    cvec whole_start{}, whole_end{};
    CNS_bound_whole_curve(&whole_start, &whole_end, spine);
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, spine);
    const bool periodic = space.start == 0;
    node* const curves[2] = {spine, pipe_spine};

    vector from = spine_point;
    const vector* aim = target;
    bool succeeded = false;
    for (int attempt = 0; attempt < 2 && !succeeded; ++attempt) {
        attempt_result result;
        LIST_s* u_turns = nullptr;
        LIST_s* v_turns = nullptr;
        node* old_spine = blend->spine;
        node* new_spine = nullptr;
        node* cut_pipe_spine = nullptr;
        BLENDED_EDGE_s* carrier = nullptr;  // the copied side blend given the cut pipe spine
        [&] {
            cvec c{};
            if (!relaxed_onto(&c, spine, from)) return;
            svec on_p{pipe, c.pvec, NULL_DOUBLE, NULL_DOUBLE};
            cvec extremes[4]{};
            bool exact = false;
            const bool listed = QCS_bcurve_extreme_cvecs(&extremes[0], &extremes[1], &extremes[2], &extremes[3],
                                                        &u_turns, &v_turns, &exact, &on_p, &whole_start, &whole_end);
            if (!listed) return;
            std::vector<cvec> candidates;
            append_cvecs(&candidates, DS_node_type(pipe) == CYLINDER_nt ? v_turns : u_turns);
            for (cvec& candidate : candidates) move_to_sign_change(&candidate, curves);
            candidates.push_back(c);
            const int count = static_cast<int>(candidates.size());
            if (count < 3) return;
            std::vector<cvec*> pointers;
            for (cvec& candidate : candidates) pointers.push_back(&candidate);
            std::vector<int> order(static_cast<size_t>(count), -1);
            int ordered_count = 0;
            if (QCU_cvecs_order_on_b_curve(&ordered_count, order.data(), &whole_start, &whole_end, pointers.data(),
                                           count) != 0)
                return;
            std::vector<cvec> ordered;
            int at = -1;
            for (int i = 0; i < std::min(ordered_count, count); ++i) {
                const int k = order[static_cast<size_t>(i)];
                if (k < 0 || k >= count) continue;
                if (k == count - 1) at = static_cast<int>(ordered.size());
                ordered.push_back(candidates[static_cast<size_t>(k)]);
            }
            if (ordered.size() < 3 || at < 0) return;

            cvec run[2];
            if (!contact_run(run, ordered, at, periodic, pipe)) return;
            if (other_side != nullptr) {
                for (int end = 0; end < 2; ++end) {
                    if (cliff_distance_test(run[end].pvec, spine, other_side, other_range, radius_sum) != 1)
                        continue;
                    if (periodic) return;
                    run[end] = end == 0 ? whole_start : whole_end;
                }
            }
            if ((coincide(run[0], whole_start) && coincide(run[1], whole_end)) || coincide(run[0], run[1])) return;

            // Cut the pipe's spine, then B's spine from a copy of S whose
            // side blend on the pipe's spine carries the cut one.
            if (pipe_spine_cuttable && !trim_spine(&cut_pipe_spine, run[0].pvec, run[1].pvec, pipe_spine))
                cut_pipe_spine = nullptr;
            node* copy = GDS_copy_with_dependents(spine, permanence);
            if (cut_pipe_spine != nullptr && DS_node_type(copy) == INTERSECTION_nt) {
                auto* copied = reinterpret_cast<INTERSECTION_s*>(copy);
                for (node* s : copied->surface) {
                    if (s == nullptr || DS_node_type(s) != BLENDED_EDGE_nt) continue;
                    auto* copied_blend = reinterpret_cast<BLENDED_EDGE_s*>(s);
                    const int same = COI_curve_curve(copied_blend->spine, pipe_spine, NULL_DOUBLE);
                    if (same != 0 && same != 1) continue;
                    DS_log_if_old(s);
                    GDS_delete_node(copied_blend->spine);
                    copied_blend->spine = cut_pipe_spine;
                    carrier = copied_blend;
                    break;
                }
            }
            const bool cut = trim_spine(&new_spine, run[0].pvec, run[1].pvec, copy);
            GDS_delete_node(copy);
            if (!cut || new_spine == nullptr) return;
            DS_log_if_old(reinterpret_cast<node*>(blend));
            blend->spine = new_spine;
            result.cut = true;
            if (aim != nullptr) {
                svec on_blend{};
                result.on_target = COI_pvec_surface(&on_blend, *aim, reinterpret_cast<node*>(blend));
            }
        }();
        if (u_turns != nullptr) LIS_free(u_turns);
        if (v_turns != nullptr) LIS_free(v_turns);

        if (result.cut && result.on_target) {
            node* k_side = blend->surface[side];
            if (cut_pipe_spine != nullptr && k_side != nullptr && DS_node_type(k_side) == BLENDED_EDGE_nt) {
                DS_log_if_old(k_side);
                reinterpret_cast<BLENDED_EDGE_s*>(k_side)->spine = cut_pipe_spine;
            }
            succeeded = true;
            break;
        }
        // A failed attempt leaves B as it was and frees what it made.
        if (result.cut) {
            blend->spine = old_spine;
            GDS_delete_node(new_spine);
        }
        if (carrier != nullptr) carrier->spine = nullptr;
        if (cut_pipe_spine != nullptr) GDS_delete_node(cut_pipe_spine);
        if (!result.cut || result.on_target || target == nullptr) break;
        from = *target;
        aim = &spine_point;
    }
    if (own_pipe_spine) GDS_delete_node(pipe_spine);
    return succeeded;
}
