// The polyline pre-pass of the general curve/curve method. Before a pair is
// reduced to a curve/surface intersection, cached polyline approximations
// of the two pieces are intersected and each polyline hit is turned into a
// true common point: by relaxation onto the curve and the chosen surface
// for a clean crossing, by a two-curve refinement when that fails, and by a
// small curve/surface intersection of short brackets around the hit
// otherwise. Only when the pre-pass fails does the direct route run. Two
// SP-curves take a simpler writer.
//
// The polyline enumeration hands the writer one region at a time: a
// crossing point, or a stretch where the polylines run together. A
// stretch over the whole of either polyline runs "along" it; any other
// stretch is an overlap. The writer answers 0 when the region was resolved
// and 1 when it was not, which stops the enumeration as a failure.
//
// Invariants: the approximations and the enumeration's list are freed on
// every way out; the caller's list keeps the polyline results only when
// the direct route found nothing and the pair met at a shallow angle.
#include "kernel/intersect/icc.h"

#include "kernel/base/err.h"
#include "kernel/facet/pwl.h"
#include "kernel/geometry/cns.h"
#include "kernel/geometry/qcs.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/mat.h"
#include "kernel/solve/rel.h"

#include <cmath>
#include <numbers>

namespace {

constexpr const char* module_name = "ICC";
constexpr const char* file_label = "ICC_PWL";

int type_of(const node* n) { return n == nullptr ? 0 : DS_node_type(n); }

// The writer's context.
struct pwl_context {
    ICC_result* results;
    int found;
    bounded_curve piece_1;  // the pieces as approximated: piece_1 with poly_1
    const pwl_approximation* poly_1;
    bounded_curve piece_2;
    const pwl_approximation* poly_2;
    bounded_curve first;  // the caller's pieces, first and second
    bounded_curve second;
    node* chosen;
    node* surface;
    int method;
    box region;
    bool general_ics;
    bool shallow_seen;
    bool overlap_seen;
    bool along_1_seen;
    bool along_2_seen;
};

bool stretch(const pwl_ipp_result* hit) { return hit->is_point == 0; }
bool along_1(const pwl_ipp_result* hit) { return stretch(hit) && hit->covers_all_1 != 0; }
bool along_2(const pwl_ipp_result* hit) { return stretch(hit) && hit->covers_all_2 != 0; }
bool overlap(const pwl_ipp_result* hit) { return stretch(hit) && !along_1(hit) && !along_2(hit); }

// The crossing class from the side codes before and after the hit.
int crossing_of_sides(const pwl_ipp_result* hit)
{
    const int before = hit->end_code_start, after = hit->end_code_end;
    if (before == 0 && after == 0) return 0;
    if (before == 0 && after == 1) return 2;
    if (before == 1 && after == 0) return 3;
    if (before == 1 && after == 1) return 1;
    return 4;
}

interval ordered(double a, double b) { return a <= b ? interval{a, b} : interval{b, a}; }

// An intersection curve and an SP-curve, in either order: the intersection
// curve's index (0 or 1), else -1.
int intersection_with_sp(node* curve_1, node* curve_2)
{
    if (type_of(curve_1) == INTERSECTION_nt && type_of(curve_2) == SP_CURVE_nt) return 0;
    if (type_of(curve_2) == INTERSECTION_nt && type_of(curve_1) == SP_CURVE_nt) return 1;
    return -1;
}

// The ICS curve and the in-surface curve of the context's pieces: the
// approximated piece 1 is always the ICS curve.
bool ics_is_first(const pwl_context& c) { return c.method != ICC_method_second_on_first; }

bool clean_crossing(const pwl_context& c, const pwl_ipp_result* hit)
{
    if (hit->end_code_start == hit->end_code_end && (hit->end_code_start == 0 || hit->end_code_start == 1))
        return false;
    const interval range_1 = ordered(hit->t1_start, hit->t1_end);
    const interval range_2 = ordered(hit->t2_start, hit->t2_end);
    vector axis_1 = hit->direction1, axis_2 = hit->direction2;
    double angle_1 = 0.0, angle_2 = 0.0;
    if (axis_1.x == NULL_DOUBLE || axis_2.x == NULL_DOUBLE || hit->cone1 == NULL_DOUBLE || hit->cone2 == NULL_DOUBLE) {
        direction_cone cone_1{}, cone_2{};
        if (QCU_reg_derivative_bound(nullptr, &cone_1, c.piece_1.start->curve, 1, range_1.low, range_1.high, false,
                                     nullptr) != 0 ||
            QCU_reg_derivative_bound(nullptr, &cone_2, c.piece_2.start->curve, 1, range_2.low, range_2.high, false,
                                     nullptr) != 0)
            return false;
        if (cone_1.cosine == NULL_DOUBLE || cone_2.cosine == NULL_DOUBLE) return false;
        axis_1 = cone_1.axis;
        axis_2 = cone_2.axis;
        angle_1 = AGA_acos(cone_1.cosine);
        angle_2 = AGA_acos(cone_2.cosine);
    } else {
        angle_1 = AGA_acos(hit->cone1);
        angle_2 = AGA_acos(hit->cone2);
    }
    double a = AGA_acos(dot(MAT_normalise(axis_1), MAT_normalise(axis_2)));
    if (a > 0.5 * std::numbers::pi) a = std::numbers::pi - a;
    return a - (angle_1 + angle_2) > RES_angular();
}

void add_result(pwl_context& c, const cvec& on_ics, const cvec& on_other, int crossing)
{
    const bool first_is_ics = ics_is_first(c);
    const cvec& on_1 = first_is_ics ? on_ics : on_other;
    const cvec& on_2 = first_is_ics ? on_other : on_ics;
    const int position_1 = ICC__position_on(on_1.pvec, c.first);
    const int position_2 = ICC__position_on(on_2.pvec, c.second);
    const int at_ends = (position_1 != 0 ? 1 : 0) + (position_2 != 0 ? 2 : 0);
    if (!duplicate_result(c.results, on_1.pvec))
        ICC_add_result(c.results, &on_1, &on_2, at_ends, crossing, position_1, position_2);
    c.found = 1;
}

// Relaxes the hit onto the ICS curve and the chosen surface together;
// `found` when a result was recorded (or the hit shown to hold none).
void relax_pwl_hit(bool* found, bool* ok, pwl_context& c, const pwl_ipp_result* hit, const cvec& ics_estimate)
{
    *found = false;
    *ok = false;
    REL_cu_est_s curve_estimate{};
    REL_est_parm_near_cvec(&curve_estimate, &ics_estimate, vector{0, 0, 0});
    REL_su_est_s surface_estimate{};
    REL_est_parms_on_surface(&surface_estimate, c.chosen, ics_estimate.pvec, 0, NULL_DOUBLE);
    cvec on_curve{};
    svec on_surface{};
    int code = 0;
    if (!REL_to_curve_and_surface(&on_curve, &on_surface, &code, &curve_estimate, &surface_estimate, 0) || code == 5)
        return;
    // Its partner on the in-surface piece.
    cvec partner{};
    if (!COI_pvec_cvecs(&partner, on_curve.pvec, c.piece_2.start, c.piece_2.end, NULL_DOUBLE)) {
        cvec beyond{};
        if (COI_pvec_curve(&beyond, on_curve.pvec, c.piece_2.start->curve, NULL_DOUBLE) && beyond.t != NULL_DOUBLE) {
            // On the in-surface curve beyond its piece: no result here.
            *found = true;
            *ok = true;
        }
        return;
    }
    // The relaxed point must lie on its own piece (at the session
    // precision), or at one of its ends.
    bool outside = false;
    {
        const RES_linear_scope session(RES_session_linear());
        outside = QCU_cvec_outside_bcurve(&on_curve, c.piece_1.start, c.piece_1.end) != 0;
    }
    if (outside) {
        if (ICC__within_linear(on_curve.pvec, c.piece_1.start->pvec)) {
            on_curve = *c.piece_1.start;
        } else if (ICC__within_linear(on_curve.pvec, c.piece_1.end->pvec)) {
            on_curve = *c.piece_1.end;
        } else {
            if (partner.t != NULL_DOUBLE) {
                *found = true;
                *ok = true;
            }
            return;
        }
    }
    int crossing = crossing_of_sides(hit);
    if (crossing == 4 && c.surface != nullptr) {
        svec at{};
        vector normal{};
        if (COI_pvec_surface(&at, on_curve.pvec, c.surface) && QSU_normal(&normal, &at, true) == 0) {
            const bool first_is_ics = ics_is_first(c);
            crossing = ICC_classify_crossing(normal, first_is_ics ? on_curve : partner, first_is_ics ? partner : on_curve,
                                             false, false);
        }
    }
    add_result(c, on_curve, partner, crossing);
    *found = true;
    *ok = true;
}

// Two-curve refinement from the two estimates, when both lie inside their
// pieces.
void add_common_point(bool* found, bool* ok, const cvec& estimate_1, const cvec& estimate_2, pwl_context& c)
{
    *found = false;
    *ok = false;
    cvec e1 = estimate_1, e2 = estimate_2;
    if (QCU_cvec_outside_bcurve(&e1, c.piece_1.start, c.piece_1.end) != 0 ||
        QCU_cvec_outside_bcurve(&e2, c.piece_2.start, c.piece_2.end) != 0)
        return;
    cvec a{}, b{};
    if (!refine_common_point(&a, &b, &e1, &e2, c.piece_1, c.piece_2)) return;
    *found = true;
    *ok = true;
    add_result(c, a, b, 4);
}

// The brackets of both curves around the hit intersected through the
// curve/surface route: 0 resolved, 1 not. `code` receives the route's
// curve/surface code.
int bracket_route(pwl_context& c, const pwl_ipp_result* hit, ICS_intersect_t* code)
{
    cvec before_1{}, after_1{}, before_2{}, after_2{};
    const interval range_1 = ordered(hit->t1_start, hit->t1_end);
    const interval range_2 = ordered(hit->t2_start, hit->t2_end);
    if (!PWL_step_along_polyline(&before_1, &after_1, c.poly_1, range_1.low, range_1.high, NULL_DOUBLE) ||
        !PWL_step_along_polyline(&before_2, &after_2, c.poly_2, range_2.low, range_2.high, NULL_DOUBLE))
        return 1;
    box box_1{}, box_2{};
    if (QCU_box(&box_1, &before_1, &after_1, false) == 0 && QCU_box(&box_2, &before_2, &after_2, false) == 0 &&
        !MAT_boxes_clash(box_1, box_2))
        return 0;
    const bool first_is_ics = ics_is_first(c);
    const bounded_curve bracket_ics{&before_1, &after_1};
    const bounded_curve bracket_other{&before_2, &after_2};
    ICC_via_ics_args args{c.results,
                          code,
                          first_is_ics ? bracket_ics : bracket_other,
                          first_is_ics ? bracket_other : bracket_ics,
                          c.first,
                          c.second,
                          c.surface,
                          c.chosen,
                          c.method,
                          c.region,
                          true,
                          false,
                          true};
    const int answer = icc_via_ics(args);
    if (answer == ICC_isolated_points) {
        c.found = 1;
        return 0;
    }
    return answer == ICC_no_intersection ? 0 : 1;
}

int result_writer(void* data, pwl_ipp_result* hit)
{
    auto& c = *static_cast<pwl_context*>(data);
    if (overlap(hit)) {
        c.overlap_seen = true;
        return 1;
    }
    bool bracket = false;
    if (along_1(hit) || along_2(hit)) {
        const int which = intersection_with_sp(c.piece_1.start->curve, c.piece_2.start->curve);
        if (which >= 0) {
            node* curve = which == 0 ? c.piece_1.start->curve : c.piece_2.start->curve;
            node* sp = which == 0 ? c.piece_2.start->curve : c.piece_1.start->curve;
            const interval range =
                which == 0 ? ordered(hit->t1_start, hit->t1_end) : ordered(hit->t2_start, hit->t2_end);
            node* sp_surface = reinterpret_cast<SP_CURVE_s*>(sp)->surface;
            const auto* x = reinterpret_cast<const INTERSECTION_s*>(curve);
            node* other = x->surface[0] == sp_surface ? x->surface[1] : x->surface[0];
            c.shallow_seen = inter_surfs_non_ortho(range.low, range.high, curve, sp_surface, other);
        }
        if (!c.shallow_seen) return 1;
        bracket = true;
    } else if (clean_crossing(c, hit)) {
        cvec e1{}, e2{};
        if (!PWL_cvec_at_poly_parm(&e1, c.poly_1, hit->t1, nullptr) ||
            !PWL_cvec_at_poly_parm(&e2, c.poly_2, hit->t2, nullptr))
            return 1;
        bool found = false, ok = false;
        relax_pwl_hit(&found, &ok, c, hit, e1);
        if (!found) {
            add_common_point(&found, &ok, e1, e2, c);
            ERR_report(module_name, file_label, "result_writer", ERR_warning, 0,
                       "cu_su REL failed, but two cu stuff gave $l\n", found ? 1 : 0);
        }
        if (found) return 0;
        bracket = true;
    } else {
        bracket = true;
    }
    if (!bracket) return 1;
    ICS_intersect_t code = ICS_nointersection;
    const int answer = bracket_route(c, hit, &code);
    if (code == ICS_coincidence && c.shallow_seen) {
        cvec at{};
        if (QCU_cvec_at_parm(&at, nullptr, 0, hit->t1, c.piece_1.start->curve) == 4) {
            c.shallow_seen = false;
        } else {
            bool found = false, ok = false;
            relax_pwl_hit(&found, &ok, c, hit, at);
        }
        return 1;
    }
    return answer;
}

int sp_result_writer(void* data, pwl_ipp_result* hit)
{
    auto& c = *static_cast<pwl_context*>(data);
    if (overlap(hit)) return 1;
    if (along_1(hit) || along_2(hit)) {
        c.along_1_seen = c.along_1_seen || along_1(hit);
        c.along_2_seen = c.along_2_seen || along_2(hit);
        return 0;
    }
    if (clean_crossing(c, hit)) {
        cvec e1{}, e2{};
        if (!PWL_cvec_at_poly_parm(&e1, c.poly_1, hit->t1, nullptr) ||
            !PWL_cvec_at_poly_parm(&e2, c.poly_2, hit->t2, nullptr))
            return 1;
        bool found = false, ok = false;
        add_common_point(&found, &ok, e1, e2, c);
    }
    return 0;
}

bool skip_pre_pass(node* ics_curve, node* in_surface_curve, node* chosen, bool bad)
{
    if (intersection_with_sp(ics_curve, in_surface_curve) >= 0 && RES_linear() > RES_session_linear()) return false;
    if (bad) return false;
    const int st = type_of(chosen);
    if (st != PLANE_nt && st != CYLINDER_nt && st != CONE_nt && st != SPHERE_nt && st != TORUS_nt) return false;
    if (type_of(ics_curve) != B_CURVE_nt) return true;
    const auto* b = reinterpret_cast<const B_CURVE_s*>(ics_curve);
    if (st == PLANE_nt && b->nurbs != nullptr && !b->nurbs->rational) return true;
    CNS_tree_t tree = CNS_build_curve_tree(ics_curve, 6);
    return tree != nullptr && *tree != nullptr && (*tree)->n_leaves < 11;
}

}  // namespace

bool inter_surfs_non_ortho(double t0, double t1, node* curve, node* a, node* b)
{
    auto* x = reinterpret_cast<INTERSECTION_s*>(curve);
    // Surfaces in the curve's own order, so that each svec takes the right
    // hvec parameters.
    node* s0 = x->surface[0] == b ? b : a;
    node* s1 = s0 == a ? b : a;
    bool shallow = false;
    const double slack = RES_angular();
    for (const LIMIT_s* limit : {x->start, x->end}) {
        if (limit == nullptr || limit->type != 'T') continue;
        const double t = GDS_hvecs(const_cast<LIMIT_s*>(limit)->hvec)[0].t;
        if (t != NULL_DOUBLE && t >= t0 - slack && t <= t1 + slack) shallow = true;
    }
    // A branch point in the stretch decides at once; otherwise the chart
    // and then both ends of the stretch are tested, the ends even when the
    // chart has already shown the surfaces shallow.
    const bool at_branch = shallow;
    const auto shallow_at = [&](const hvec& h) {
        svec on_0{}, on_1{};
        QCU_set_svec(&on_0, s0, h.pvec, h.u[0], h.v[0]);
        QCU_set_svec(&on_1, s1, h.pvec, h.u[1], h.v[1]);
        vector n0{}, n1{};
        if (QSU_normal(&n0, &on_0, true) != 0 || QSU_normal(&n1, &on_1, true) != 0) return true;
        return std::fabs(dot(n0, n1)) > 0.9;
    };
    if (!shallow) {
        CHART_s* chart = QCU_ensure_chart(x);
        if (chart != nullptr) {
            const hvec* points = GDS_hvecs(chart->hvec);
            const int n = QCU_chart_count(chart);
            for (int i = 0; i < n && !shallow; ++i)
                if (points[i].t > t0 && points[i].t < t1) shallow = shallow_at(points[i]);
        }
    }
    if (!at_branch) {
        for (const double t : {t0, t1}) {
            cvec at{};
            if (QCU_cvec_at_parm(&at, nullptr, 0, t, curve) == 4) {
                // The stretch does not start on the curve: shallow, with
                // nothing to report. One that starts on it but cannot be
                // evaluated at its end is a failure of the curve.
                if (t == t0) return true;
                ERR_report(module_name, file_label, "inter_surfs_non_ortho", ERR_severe, 0,
                           "Failed to find cvec at param $f on curve $=node", t, curve);
            }
            hvec h = GDS_bare_hvec(at.pvec);
            if (shallow_at(h)) shallow = true;
        }
    }
    if (shallow)
        ERR_report(module_name, file_label, "inter_surfs_non_ortho", ERR_warning, 0,
                   "Surfaces $=node, $=node of $=node are not very orthogonal", s0, s1, curve);
    return shallow;
}

int pwl_analysis(ICC_result* results, bounded_curve first, bounded_curve second, node* surface, node* chosen,
                 bool bad, int method, box region, bool general_ics)
{
    const bool first_is_ics = method != ICC_method_second_on_first;
    const bounded_curve ics_piece = first_is_ics ? first : second;
    const bounded_curve other_piece = first_is_ics ? second : first;
    bool shallow_seen = false, overlap_seen = false;
    if (ICC_pwl_switch() && !skip_pre_pass(ics_piece.start->curve, other_piece.start->curve, chosen, bad)) {
        PWL_ipp_scope scope;
        if (PWL_approximate_curve(&scope.approximation[0], nullptr, nullptr, ics_piece.start, ics_piece.end,
                                  NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, 1) != PWL_curve_made ||
            PWL_approximate_curve(&scope.approximation[1], nullptr, nullptr, other_piece.start, other_piece.end,
                                  NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, 1) != PWL_curve_made) {
            ERR_report(module_name, file_label, "pwl_analysis", ERR_mild_internal, 0,
                       "Failed to find PWL approximations");
        } else {
            pwl_context c{results, 0,       ics_piece, &scope.approximation[0],
                          other_piece, &scope.approximation[1], first, second,
                          chosen,      surface, method,  region,
                          general_ics, false,   false,   false,
                          false};
            pwl_ipp_control control{};
            control.mode = PWL_ipp_plain;
            control.want_cones = 1;
            const int answer = PWL_ipp_intersect(&c, result_writer, scope.crossings(), &scope.approximation[0],
                                                 &scope.approximation[1], &control, NULL_DOUBLE, NULL_DOUBLE,
                                                 nullptr);
            if (answer == PWL_ipp_none) return ICC_no_intersection;
            if (answer == PWL_ipp_points || answer == PWL_ipp_stretches || answer == PWL_ipp_points_and_stretches)
                return c.found != 0 ? ICC_isolated_points : ICC_no_intersection;
            shallow_seen = c.shallow_seen;
            overlap_seen = c.overlap_seen;
        }
    }
    // The direct route into a fresh list.
    ICC_result local{};
    ICC__reset_results(&local);
    ICC_via_ics_args args{&local, nullptr, first,       second,       first, second, surface,
                          chosen, method,  region,      general_ics, overlap_seen, false};
    const int answer = icc_via_ics(args);
    if (shallow_seen && answer == ICC_no_intersection && results->cvec_1 != nullptr && results->cvec_1->t != NULL_DOUBLE) {
        ERR_report(module_name, file_label, "pwl_analysis", ERR_warning, 0,
                   "Returned PWL results instead of ICS results.");
        ICC_free_results(&local);
        return ICC_isolated_points;
    }
    ICC_free_results(results);
    *results = local;
    return answer;
}

int pwl_analysis_sp(ICC_result* results, bounded_curve first, bounded_curve second, box region, bool general_ics)
{
    PWL_ipp_scope scope;
    if (PWL_approximate_curve(&scope.approximation[0], nullptr, nullptr, first.start, first.end, NULL_DOUBLE,
                              NULL_DOUBLE, NULL_DOUBLE, 1) != PWL_curve_made ||
        PWL_approximate_curve(&scope.approximation[1], nullptr, nullptr, second.start, second.end, NULL_DOUBLE,
                              NULL_DOUBLE, NULL_DOUBLE, 1) != PWL_curve_made) {
        ERR_report(module_name, file_label, "pwl_analysis_sp", ERR_mild_internal, 0,
                   "Failed to find PWL approximations");
        return ICC_failure;
    }
    pwl_context c{results, 0,       first,  &scope.approximation[0], second, &scope.approximation[1],
                  first,   second,  nullptr, nullptr,                ICC_method_sp_polylines,
                  region,  general_ics, false, false, false, false};
    pwl_ipp_control control{};
    control.mode = PWL_ipp_plain;
    control.want_cones = 1;
    const int answer = PWL_ipp_intersect(&c, sp_result_writer, scope.crossings(), &scope.approximation[0],
                                         &scope.approximation[1], &control, NULL_DOUBLE, NULL_DOUBLE,
                                         nullptr);
    switch (answer) {
    case PWL_ipp_none: return ICC_no_intersection;
    case PWL_ipp_points:
    case PWL_ipp_points_and_stretches: return c.found != 0 ? ICC_isolated_points : ICC_no_intersection;
    case 2:
    case PWL_ipp_stretches: {
        if (!c.along_1_seen && !c.along_2_seen) return c.found != 0 ? ICC_isolated_points : ICC_no_intersection;
        int code = 3;
        if (c.along_1_seen) code = COI_cvecs_cvecs_apprx(first.start, first.end, second.start, second.end);
        if ((code != 0 && code != 1) && c.along_2_seen)
            code = COI_cvecs_cvecs_apprx(second.start, second.end, first.start, first.end);
        if (code == 0 || code == 1) return ICC_overlap;
        ICC_free_results(results);
        return ICC_failure;
    }
    default: ICC_free_results(results); return ICC_failure;
    }
}
