// The kernel's entry to curve/curve intersection and the records every
// curve/curve method fills. The entry tries the cheap and exact answers in
// a fixed order (coincident curves, a box that is only a point, silhouette
// pairs, lines and conics, parameter lines, blend and offset separation)
// and hands the rest to the general method.
//
// Invariants: every entry first resets the caller's head to the empty
// list (no cvecs, `at_ends` 0, positions and crossing 4, no next); the
// first result is written into the head and later ones appended, all cvecs
// being copies in work memory of the current temporary frame; without a
// caller's surface every crossing of the answer is 4. A failure beneath
// the entry passes on to the caller.
#include "kernel/intersect/icc.h"

#include "kernel/base/err.h"
#include "kernel/construct/fix.h"
#include "kernel/data/gds_copy.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

// The switch of the polyline pre-pass of the general method.
bool pwl_switch = true;

double snapped(double d) { return std::fabs(d) < RES_small ? 0.0 : d; }

vector snapped(vector v) { return {snapped(v.x), snapped(v.y), snapped(v.z)}; }

bool within_linear(vector p, vector q)
{
    const vector d = snapped(p - q);
    return dot(d, d) <= RES_linear_squared();
}

cvec* copy_of(const cvec* c)
{
    auto* copy = static_cast<cvec*>(DS_alloc(sizeof(cvec), 2, nullptr));
    *copy = *c;
    return copy;
}

int type_of(const node* n) { return n == nullptr ? 1 : DS_node_type(n); }

// Status of one end against the other piece: 0 it meets an end of the
// other piece, 1 it lies on the other piece between its ends, -1 it does
// not lie on it; 2 not yet decided.
struct end_status {
    int status = 2;
    cvec on_other{};
};

void test_end(end_status& e, const cvec* end, const cvec* other_start, const cvec* other_end)
{
    cvec found{};
    if (COI_pvec_cvecs(&found, end->pvec, other_start, other_end, NULL_DOUBLE)) {
        e.status = 1;
        e.on_other = found;
    } else {
        e.status = -1;
    }
}

void meet(end_status& a, const cvec* a_end, end_status& b, const cvec* b_end)
{
    a.status = 0;
    a.on_other = *b_end;
    b.status = 0;
    b.on_other = *a_end;
}

bool inside(const end_status& e) { return e.status == 1; }

// One piece examined as the inner one against the other, whose end
// statuses are `other_s` and `other_e`. `first_is_inner` tells which curve
// the inner piece lies on (results keep cvec_1 on the first curve); the
// at_ends bit of the inner piece is `own_bit`.
int examine_inner(ICC_result* results, const cvec* start, const cvec* end, const end_status& s, const end_status& e,
                  const end_status& other_s, const end_status& other_e, const cvec* other_start,
                  const cvec* other_end, bool first_is_inner, bool check_both_off)
{
    const int own_bit = first_is_inner ? 1 : 2;
    auto add_at = [&](const cvec* at, const end_status& st) {
        const int at_ends = st.status == 0 ? 3 : own_bit;
        if (first_is_inner) {
            ICC_add_result(results, at, &st.on_other, at_ends, 4, 4, 4);
        } else {
            ICC_add_result(results, &st.on_other, at, at_ends, 4, 4, 4);
        }
    };
    const bool other_inside = inside(other_s) || inside(other_e);
    if (check_both_off && s.status == -1 && e.status == -1) return ICC_no_intersection;
    if (s.status == -1) {
        if (other_inside) return ICC_overlap;
        add_at(end, e);
        return ICC_isolated_points;
    }
    if (e.status == -1) {
        if (other_inside) return ICC_overlap;
        add_at(start, s);
        return ICC_isolated_points;
    }
    if (!other_inside) {
        cvec middle{};
        cvec a = *start, b = *end;
        cvec on{};
        if (QCU_mid_cvec(&middle, &a, &b, 0) != 4 && !COI_pvec_cvecs(&on, middle.pvec, other_start, other_end, NULL_DOUBLE)) {
            add_at(start, s);
            if (!within_linear(start->pvec, end->pvec)) add_at(end, e);
            return ICC_isolated_points;
        }
    }
    return ICC_overlap;
}

// The analytic pairs of the conic method.
bool is_line_or_conic(const node* curve)
{
    const int t = type_of(curve);
    return t == LINE_nt || t == CIRCLE_nt || t == ELLIPSE_nt;
}

int intersect(ICC_result* results, bounded_curve first, bounded_curve second, node* surface, box region,
              const ICC_parm_line* parm_lines)
{
    node* curve_1 = first.start->curve;
    node* curve_2 = second.start->curve;

    const int coincidence = COI_curve_curve(curve_1, curve_2, NULL_DOUBLE);
    if (coincidence == 0 || coincidence == 1)
        return ICC_end_contacts(results, first.start, first.end, second.start, second.end);

    if (region.x.low != NULL_DOUBLE) {
        const vector low{region.x.low, region.y.low, region.z.low};
        const vector high{region.x.high, region.y.high, region.z.high};
        if (within_linear(low, high)) {
            const vector m = 0.5 * (low + high);
            cvec on_1{}, on_2{};
            if (!COI_pvec_cvecs(&on_1, m, first.start, first.end, NULL_DOUBLE) ||
                !COI_pvec_cvecs(&on_2, m, second.start, second.end, NULL_DOUBLE) || !within_linear(on_1.pvec, on_2.pvec))
                return ICC_no_intersection;
            int crossing = 4;
            if (surface != nullptr) {
                svec at{};
                QCU_set_svec(&at, surface, m, NULL_DOUBLE, NULL_DOUBLE);
                vector normal{};
                if (QSU_normal(&normal, &at, true) == 0)
                    crossing = ICC_classify_crossing(normal, on_1, on_2, false, false);
            }
            ICC_add_result(results, &on_1, &on_2, ICC_end_kind(first.start, first.end, second.start, second.end, &on_1),
                           crossing, 4, 4);
            return ICC_isolated_points;
        }
    }

    if (type_of(curve_1) == SILHOUETTE_nt && type_of(curve_2) == SILHOUETTE_nt)
        return ICC_end_contacts(results, first.start, first.end, second.start, second.end);

    // A surface found here serves the methods and goes with the call, with
    // the rest of its chain.
    struct found_chain {
        node* first = nullptr;
        ~found_chain()
        {
            for (int guard = 0; first != nullptr && guard < 1000; ++guard) {
                node* next = FIX_next_of(first);
                GDS_delete_node(first);
                first = next;
            }
        }
    } found;
    if (surface == nullptr) {
        int status = 0;
        node* const curves[2] = {curve_1, curve_2};
        surface = found.first = ICC_common_surfaces_of_curves(&status, 2, curves);
    }

    if (surface != nullptr && is_line_or_conic(curve_1) && is_line_or_conic(curve_2))
        return ICC__conic_pair(results, first, second, surface, region);

    int code = ICC_failure;
    if (ICC__parm_lines(&code, results, first, second, surface, region, parm_lines)) return code;
    if (ICC__blend_offset_separation(&code, results, first, second, surface)) return code;

    box searched = region;
    if (region.x.low == NULL_DOUBLE) {
        box box_1{}, box_2{};
        cvec s1 = *first.start, e1 = *first.end, s2 = *second.start, e2 = *second.end;
        if (QCU_box(&box_1, &s1, &e1, false) != 0 || QCU_box(&box_2, &s2, &e2, false) != 0) return ICC_failure;
        if (!MAT_box_intersect(searched, box_1, box_2)) return ICC_no_intersection;
    }
    return ICC__general(results, first, second, surface, searched, false);
}

}  // namespace

void ICC__reset_results(ICC_result* results) { *results = ICC_result{nullptr, nullptr, 0, 4, 4, 4, nullptr}; }

int ICC_add_result(ICC_result* results, const cvec* cvec_a, const cvec* cvec_b, int at_ends, int crossing,
                   int position_1, int position_2)
{
    ICC_result* record = results;
    if (results->cvec_1 != nullptr) {
        ICC_result* last = results;
        while (last->next != nullptr) last = last->next;
        record = static_cast<ICC_result*>(DS_alloc(sizeof(ICC_result), 2, nullptr));
        last->next = record;
    }
    record->cvec_1 = copy_of(cvec_a);
    record->cvec_2 = copy_of(cvec_b);
    record->at_ends = at_ends;
    record->crossing = crossing;
    record->position_1 = position_1;
    record->position_2 = position_2;
    record->next = nullptr;
    return 1;
}

int ICC_classify_crossing(vector normal, cvec cvec_a, cvec cvec_b, bool touching, bool skip_separation)
{
    vector t1{}, t2{};
    if (QCU_tangent(&t1, &cvec_a) != 0 || QCU_tangent(&t2, &cvec_b) != 0) return 4;
    const double epsilon = RES_ten_size_inverse();
    if (!touching) {
        t1 = snapped(t1);
        t2 = snapped(t2);
        const vector x = snapped(cross(t2, t1));
        if (dot(x, x) > RES_angular_squared()) {
            const double b = dot(normal, cross(t1, t2));
            int code = 4;
            if (std::fabs(0.02 * b) > epsilon) code = b > 0.0 ? 3 : 2;
            if (!skip_separation && std::fabs(b) > epsilon) {
                const vector d = cross(cvec_a.pvec - cvec_b.pvec, normal);
                if (std::sqrt(dot(d, d)) > RES_linear() * std::fabs(b)) code = 4;
            }
            return code;
        }
    }
    vector k1{}, k2{};
    if (QCU_curvature(&k1, &cvec_a) != 0 || QCU_curvature(&k2, &cvec_b) != 0) return 4;
    const double d = dot(k1 - k2, cross(normal, t1));
    if (std::fabs(0.02 * d) > epsilon) return d > 0.0 ? 1 : 0;
    return 4;
}

int ICC_end_kind(const cvec* start_1, const cvec* end_1, const cvec* start_2, const cvec* end_2, const cvec* point)
{
    int kind = 0;
    if (within_linear(point->pvec, start_1->pvec) || within_linear(point->pvec, end_1->pvec)) kind |= 1;
    if (within_linear(point->pvec, start_2->pvec) || within_linear(point->pvec, end_2->pvec)) kind |= 2;
    return kind;
}

void ICC_free_results(ICC_result* results)
{
    ICC_result* record = results;
    int guard = 0;
    while (record != nullptr) {
        ICC_result* next = record->next;
        if (record->cvec_1 != nullptr) DS_free(record->cvec_1);
        if (record->cvec_2 != nullptr) DS_free(record->cvec_2);
        if (record != results) DS_free(record);
        record = next;
        // A list longer than any method makes is broken: stop rather than walk on.
        if (++guard > 1000000) break;
    }
    ICC__reset_results(results);
}

int ICC_end_contacts(ICC_result* results, const cvec* start_1, const cvec* end_1, const cvec* start_2,
                     const cvec* end_2)
{
    end_status s1, e1, s2, e2;
    // 1. The first piece's start.
    if (within_linear(start_1->pvec, start_2->pvec)) {
        meet(s1, start_1, s2, start_2);
    } else if (within_linear(start_1->pvec, end_2->pvec)) {
        meet(s1, start_1, e2, end_2);
    } else {
        test_end(s1, start_1, start_2, end_2);
    }
    // 2. The first piece's end, then the second's start if still open.
    if (within_linear(end_1->pvec, start_2->pvec)) {
        meet(e1, end_1, s2, start_2);
    } else if (within_linear(end_1->pvec, end_2->pvec)) {
        meet(e1, end_1, e2, end_2);
    } else {
        test_end(e1, end_1, start_2, end_2);
    }
    if (s2.status == 2) test_end(s2, start_2, start_1, end_1);
    // 3. The second piece's end, if still open.
    if (e2.status == 2) {
        const bool start_met_an_end = s1.status == 0;
        if (start_met_an_end && within_linear(end_2->pvec, start_1->pvec)) {
            e2.status = 0;
            e2.on_other = *start_1;
        } else if (e1.status != 0) {
            test_end(e2, end_2, start_1, end_1);
        } else if (within_linear(end_2->pvec, end_1->pvec)) {
            e2.status = 0;
            e2.on_other = *end_1;
        } else {
            test_end(e2, end_2, start_1, end_1);
        }
    }
    // 4. The piece with more of its ends on the other is the inner one.
    const int p = s1.status + e1.status;
    const int q = s2.status + e2.status;
    if (q < p) return examine_inner(results, start_1, end_1, s1, e1, s2, e2, start_2, end_2, true, false);
    return examine_inner(results, start_2, end_2, s2, e2, s1, e1, start_1, end_1, false, true);
}

node* ICC_common_surfaces_of_curves(int* status, int count, node* const* curves)
{
    int found = FIX_no_surface;
    node* first = fix_surface_to_curves(&found, count, curves, nullptr, nullptr, false, false, NULL_DOUBLE);
    if (first == nullptr || found == FIX_no_surface) {
        *status = found == FIX_no_surface ? 0 : 3;
        return first;
    }
    // Keep the candidates that hold every curve; a rejected one is cut out
    // of the chain, its neighbours logged first, and deleted.
    int kept = 0;
    node* head = first;
    for (node* s = first; s != nullptr;) {
        node* next = FIX_next_of(s);
        bool holds_all = true;
        for (int i = 0; i < count && holds_all; ++i) {
            unsigned char partial = 0;
            const int code = COI_curve_surface(&partial, curves[i], s, false);
            holds_all = code == 0 || code == 1;
        }
        if (holds_all) {
            ++kept;
        } else {
            node* previous = FIX_previous_of(s);
            DS_log_if_old(previous);
            DS_log_if_old(next);
            if (previous != nullptr) FIX_next_of(previous) = next;
            if (next != nullptr) FIX_previous_of(next) = previous;
            if (s == head) head = next;
            FIX_next_of(s) = nullptr;
            FIX_previous_of(s) = nullptr;
            GDS_delete_node(s);
        }
        s = next;
    }
    *status = kept == 0 ? 0 : kept == 1 ? 1 : 2;
    if (kept == 2) order_two_surfaces(&head);
    return head;
}

namespace {

// The cvec of a result checked on its own piece: evaluated again at its
// parameter, or found on the piece under the tolerance when it has none.
bool recheck_cvec(cvec* c, const cvec* start, const cvec* end, double tolerance)
{
    if (c == nullptr) return false;
    if (c->t != NULL_DOUBLE) {
        cvec again{};
        const int r = QCU_cvec_at_parm(&again, nullptr, 0, c->t, c->curve);
        if (r != 0 && r != 1) return false;
        *c = again;
        return true;
    }
    cvec found{};
    if (!COI_pvec_cvecs_apprx(&found, c->pvec, start, end, tolerance)) return false;
    *c = found;
    return true;
}

}  // namespace

int ICC_intersect_tol_bcurves(ICC_result* results, tol_bounded_curve first, tol_bounded_curve second, node* surface,
                              box region, double tolerance)
{
    ICC__reset_results(results);
    if (tolerance == NULL_DOUBLE) tolerance = RES_linear();
    if (first.start == nullptr || first.end == nullptr || second.start == nullptr || second.end == nullptr)
        return ICC_failure;
    const double h = tolerance / 2.0;
    // Coincident pieces within the tolerance overlap.
    tol_cvec ends[4];
    const tol_cvec* given[4] = {first.start, first.end, second.start, second.end};
    for (int i = 0; i < 4; ++i)
        QCU_set_tol_cvec(&ends[i], given[i]->curve, given[i]->pvec, given[i]->t, h, given[i]->pvec);
    tol_bounded_curve piece_1{}, piece_2{};
    CNS_tol_bcurve_of_tol_cvecs(&piece_1, &ends[0], &ends[1], h);
    CNS_tol_bcurve_of_tol_cvecs(&piece_2, &ends[2], &ends[3], h);
    const int coincident = COI_bcurve_bcurve_apprx(&piece_1, &piece_2);
    if (coincident == 0 || coincident == 1) return ICC_overlap;
    // The exact entry at the tolerance; the caller's `RES_linear` is back
    // on every way out.
    cvec cvecs[4];
    for (int i = 0; i < 4; ++i) QCU_set_cvec(&cvecs[i], given[i]->curve, given[i]->pvec, given[i]->t);
    int code = ICC_failure;
    {
        const RES_linear_scope scope(tolerance);
        if (!scope.accepted()) return ICC_failure;
        code = ICC_intersect_bcurves(results, {&cvecs[0], &cvecs[1]}, {&cvecs[2], &cvecs[3]}, surface, region,
                                     nullptr);
    }
    if (code != ICC_isolated_points) return code;
    for (ICC_result* r = results; r != nullptr && r->cvec_1 != nullptr; r = r->next) {
        if (!recheck_cvec(r->cvec_1, &cvecs[0], &cvecs[1], tolerance)) return ICC_failure;
        if (!recheck_cvec(r->cvec_2, &cvecs[2], &cvecs[3], tolerance)) return ICC_failure;
    }
    return ICC_isolated_points;
}

bool ICC_pwl_switch() { return pwl_switch; }

bool ICC_set_pwl_switch(bool on)
{
    const bool previous = pwl_switch;
    pwl_switch = on;
    return previous;
}

int ICC_intersect_bcurves(ICC_result* results, bounded_curve first, bounded_curve second, node* surface, box region,
                          const ICC_parm_line* parm_lines)
{
    ICC__reset_results(results);
    const int code = intersect(results, first, second, surface, region, parm_lines);
    if (surface == nullptr)
        for (ICC_result* r = results; r != nullptr && r->cvec_1 != nullptr; r = r->next) r->crossing = 4;
    return code;
}
