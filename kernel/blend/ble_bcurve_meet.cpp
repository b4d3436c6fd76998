// Where a bounded piece of curve meets a surface or another bounded piece:
// the searches that end blend boundaries at a neighbour's bound surface or
// at another boundary curve. Both look only near where the caller expects
// the meeting and choose among several meetings in a fixed way: from the
// reference end along the piece.
//
// Kept true: a search answers 1 only with its point written; the
// single-hit flag is set only when exactly one acceptable meeting
// remained; a refused bound hit leaves the null vector; the surface search
// never runs outside the curve's box (intersected with the blend spine's
// box grown by the mean range for a blend bound); up to ten hits are
// ordered in fixed arrays, more in work memory freed before return.
// Nothing reports.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/icc.h"
#include "kernel/intersect/ics.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {

BLE_order_on_b_curve_fn order_seam = nullptr;

int order_on_b_curve(int* out_count, int* order, cvec* start, cvec* end, cvec** cvecs, int count)
{
    if (order_seam != nullptr) return order_seam(out_count, order, start, end, cvecs, count);
    return QCU_cvecs_order_on_b_curve(out_count, order, start, end, cvecs, count);
}

double distance(vector a, vector b)
{
    const vector d = MAT_snap_small_components(a - b);
    return std::sqrt(dot(d, d));
}

void grow(box& b, double w)
{
    if (b.x.low == NULL_DOUBLE) return;
    b.x.low -= w;
    b.x.high += w;
    b.y.low -= w;
    b.y.high += w;
    b.z.low -= w;
    b.z.high += w;
}

bool is_set(double t) { return t != NULL_DOUBLE; }

// Whether t is small enough for exact work: half of it within half the
// session precision.
bool tolerance_is_tiny(double t) { return !is_set(t) || RES_is_within_half_precision(t / 2.0); }

// The blended edge of a "BLEND_BOUND" or a "BLENDED_EDGE" surface, null
// for any other kind.
BLENDED_EDGE_s* blend_of(node* surface)
{
    if (surface == nullptr) return nullptr;
    if (DS_node_type(surface) == BLENDED_EDGE_nt) return reinterpret_cast<BLENDED_EDGE_s*>(surface);
    if (DS_node_type(surface) != BLEND_BOUND_nt) return nullptr;
    node* blend = reinterpret_cast<BLEND_BOUND_s*>(surface)->blend;
    if (blend == nullptr || DS_node_type(blend) != BLENDED_EDGE_nt) return nullptr;
    return reinterpret_cast<BLENDED_EDGE_s*>(blend);
}

bool is_bound(node* surface) { return surface != nullptr && DS_node_type(surface) == BLEND_BOUND_nt; }

// A "BLEND_BOUND" whose blend has a spine.
bool is_spined_bound(node* surface)
{
    if (!is_bound(surface)) return false;
    const BLENDED_EDGE_s* blend = blend_of(surface);
    return blend != nullptr && blend->spine != nullptr;
}

// A "BLEND_BOUND" whose blend has no spine.
bool is_unspined_bound(node* surface) { return is_bound(surface) && !is_spined_bound(surface); }

// The vertex's tolerance, half the session precision when it has none.
double vertex_tolerance(const VERTEX_s* v)
{
    return v->tolerance == NULL_DOUBLE ? 0.5 * RES_session_linear() : v->tolerance;
}

// One hit of the surface search, copied out of the intersector's list.
struct hit {
    cvec c;
    svec s;
    int kind;
};

// Fixed storage for up to `held` entries, work memory beyond.
template <class T, int held>
class work_array {
public:
    explicit work_array(int n) : data_(fixed_)
    {
        if (n > held) {
            data_ = static_cast<T*>(DS_alloc(static_cast<int>(sizeof(T)) * n, 2, nullptr));
            freed_.reset(data_);
        }
    }
    T& operator[](int i) { return data_[i]; }
    T* data() { return data_; }

private:
    T fixed_[held]{};
    T* data_;
    DS_block_scope freed_;
};

constexpr int held_hits = 10;

// Relaxes a hit near an end of the piece again onto the curve and the
// surface; false when the moved hit leaves the piece.
bool tidy_end_hit(hit& h, cvec* cs, cvec* ce, node* S, double t)
{
    const double linear = RES_linear();
    if (distance(h.c.pvec, cs->pvec) > linear && distance(h.c.pvec, ce->pvec) > linear) return true;
    REL_cu_est_s curve_estimate{};
    REL_est_parm_on_curve(&curve_estimate, cs->curve, h.c.pvec);
    REL_su_est_s surface_estimate{};
    REL_est_parms_on_surface(&surface_estimate, S, h.c.pvec, 0, NULL_DOUBLE);
    cvec on_curve{};
    svec on_surface{};
    int code = -1;
    if (!REL_to_curve_and_surface(&on_curve, &on_surface, &code, &curve_estimate, &surface_estimate, 0) ||
        code != 0 || distance(on_curve.pvec, h.c.pvec) <= linear)
        return true;
    h.c = on_curve;
    h.s = on_surface;
    cvec on_piece{};
    return COI_pvec_cvecs_apprx(&on_piece, h.c.pvec, cs, ce, t);
}

}  // namespace

void BLE__set_order_on_b_curve_seam(BLE_order_on_b_curve_fn fn) { order_seam = fn; }

int BLE_bcurve_meet_surface(vector* P, bool* single, cvec* cs, cvec* ce, node* S, HALFEDGE_s* he, bool from_start,
                            double t, bool force, VERTEX_s* V, int code)
{
    (void)he;
    *single = false;
    box region = null_box;
    if (QCU_box(&region, cs, ce, false) != 0) region = null_box;
    BLENDED_EDGE_s* blend = blend_of(S);
    if (blend != nullptr && blend->spine != nullptr) {
        cvec spine_start{}, spine_end{};
        CNS_bound_whole_curve(&spine_start, &spine_end, blend->spine);
        box spine_box = null_box;
        if (QCU_box(&spine_box, &spine_start, &spine_end, false) == 0) {
            grow(spine_box, (std::fabs(blend->range[0]) + std::fabs(blend->range[1])) / 2.0);
            if (is_set(t) && !RES_is_within_half_precision(t)) grow(region, t);
            box common = null_box;
            if (!MAT_box_intersect(common, spine_box, region)) return 2;
            region = common;
        }
    }
    return BLE_bcurve_surface_hit(P, single, cs, ce, S, region, t, from_start, force, V, code);
}

int BLE_bcurve_x_surface(vector* point, bool* flag, const BLE_cvec* start, const BLE_cvec* end, node* surface,
                         HALFEDGE_s* he, bool direction, double tolerance, int flags)
{
    if (start == nullptr || end == nullptr || start->curve == nullptr || end->curve == nullptr || surface == nullptr) {
        *flag = false;
        return 2;
    }
    cvec cs = *start, ce = *end;
    return BLE_bcurve_meet_surface(point, flag, &cs, &ce, surface, he, direction, tolerance, false, nullptr, flags);
}

int BLE_bcurve_surface_hit(vector* P, bool* single, cvec* cs, cvec* ce, node* S, box region, double t,
                           bool from_start, bool force, VERTEX_s* V, int code)
{
    *single = false;
    t = is_set(t) ? std::fmax(t, RES_session_linear()) : RES_session_linear();
    const int may_meet = COI_surface_box(S, region, NULL_DOUBLE);
    if (may_meet != 0 && may_meet != 1 && !force) return 2;

    cvec* reference = from_start ? cs : ce;
    bool reference_counts = false;
    if (!RES_is_within_half_precision(t / 2.0) && !is_unspined_bound(S)) {
        svec on{};
        reference_counts = COI_pvec_surface_apprx(&on, reference->pvec, S, t, false);
    }

    ICS_results first{};
    const bool found =
        ICS_intersect(&first, cs, ce, S, region, 0, force ? 0 : 2, nullptr, nullptr, 1, nullptr) == ICS_intersections;
    int n = 0;
    if (found)
        for (ICS_results* r = &first; r != nullptr && r->cvec != nullptr; r = r->next) {
            ++n;
            if (reference_counts && distance(r->cvec->pvec, reference->pvec) <= t) reference_counts = false;
        }
    if (!reference_counts && n == 0) return 2;

    work_array<hit, held_hits> hits(n + 1);
    int count = 0;
    if (reference_counts) hits[count++] = hit{*reference, svec{S, reference->pvec, NULL_DOUBLE, NULL_DOUBLE}, 14};
    if (found)
        for (ICS_results* r = &first; r != nullptr && r->cvec != nullptr; r = r->next)
            hits[count++] = hit{*r->cvec, r->svec != nullptr ? *r->svec : svec{S, r->cvec->pvec, NULL_DOUBLE, NULL_DOUBLE},
                                r->kind};

    int effective_code = code;
    if (code != 0 && !from_start) effective_code = code == 1 ? 2 : code == 2 ? 1 : code;

    // Hits at the ends of the piece are relaxed again; one that leaves the
    // piece goes.
    int kept = 0;
    for (int i = 0; i < count; ++i)
        if (tidy_end_hit(hits[i], cs, ce, S, t)) hits[kept++] = hits[i];
    count = kept;
    if (count == 0) return 2;

    if (count == 1) {
        if (!BLE_accept_bound_hit(P, &hits[0].c, S, t, hits[0].kind, effective_code)) return 2;
        *single = true;
        return 1;
    }

    work_array<int, held_hits> order(count);
    work_array<cvec*, held_hits> cvecs(count);
    for (int i = 0; i < count; ++i) cvecs[i] = &hits[i].c;
    int ordered = 0;
    if (order_on_b_curve(&ordered, order.data(), cs, ce, cvecs.data(), count) != 0) return 2;
    int result = 2;
    for (int k = 0; k < ordered && result != 1; ++k) {
        const int i = order[from_start ? k : ordered - 1 - k];
        if (i < 0 || i >= count) continue;
        if (!BLE_accept_bound_hit(P, &hits[i].c, S, t, hits[i].kind, effective_code)) continue;
        result = 1;
        if (!is_spined_bound(S) && V != nullptr && V->point != nullptr &&
            BLE__coincide(*P, V->point->pvec, 2.0 * vertex_tolerance(V)))
            result = 2;
    }
    return result;
}

bool BLE_accept_bound_hit(vector* P, cvec* H, node* S, double t, int kind, int code)
{
    *P = H->pvec;
    bool accept = true;
    if (code != 0 && kind == (code == 1 ? 1 : 4)) {
        accept = false;
    } else if (is_spined_bound(S)) {
        BLENDED_EDGE_s* E = blend_of(S);
        const int b = reinterpret_cast<BLEND_BOUND_s*>(S)->boundary;
        const int side = b == 0 ? 1 : 0;
        svec across{};
        vector normal{};
        if (E->blend_type == 'E' || QCS_svec_from_cvec(&across, E->surface[side], H) == 2 ||
            QSU_normal(&normal, &across, true) != 0) {
            svec on{};
            accept = COI_pvec_surface_apprx(&on, *P, reinterpret_cast<node*>(E), t, false);
        } else {
            const vector Q = *P + E->range[side] * normal;
            cvec on{};
            accept = COI_pvec_curve_apprx(&on, Q, E->spine, t, false);
        }
    }
    if (!accept) *P = null_vector;
    return accept;
}

int BLE_bcurve_meet_bcurve(vector* P, bool* single, cvec* a1, cvec* a2, cvec* b1, cvec* b2, node* surface, double t,
                           bool b_from_start, bool check, bool a_from_start, vector Z)
{
    *single = false;
    box box_a = null_box, box_b = null_box;
    if (QCU_box(&box_a, a1, a2, false) != 0) box_a = null_box;
    if (QCU_box(&box_b, b1, b2, false) != 0) box_b = null_box;
    if (is_set(t) && t > RES_linear()) {
        grow(box_a, t);
        grow(box_b, t);
    }
    box common = null_box;
    ICC_result first{};
    int found = ICC_no_intersection;
    if (MAT_box_intersect(common, box_a, box_b)) {
        if (tolerance_is_tiny(t)) {
            found = ICC_intersect_bcurves(&first, CNS_bcurve_of_cvecs(a1, a2), CNS_bcurve_of_cvecs(b1, b2), surface,
                                          common, nullptr);
        } else {
            tol_cvec ends[4];
            cvec* const given[4] = {a1, a2, b1, b2};
            for (int i = 0; i < 4; ++i)
                QCU_set_tol_cvec(&ends[i], given[i]->curve, given[i]->pvec, given[i]->t, t, given[i]->pvec);
            found = ICC_intersect_tol_bcurves(&first, tol_bounded_curve{&ends[0], &ends[1], t},
                                              tol_bounded_curve{&ends[2], &ends[3], t}, surface, common, t);
        }
    }

    if (found == ICC_isolated_points && first.cvec_1 != nullptr) {
        int n = 0;
        for (ICC_result* r = &first; r != nullptr && r->cvec_1 != nullptr; r = r->next) ++n;
        if (n == 1) {
            *P = first.cvec_1->pvec;
            *single = true;
            return 1;
        }
        work_array<ICC_result*, held_hits> meetings(n);
        work_array<cvec*, held_hits> on_a(n), on_b(n);
        work_array<int, held_hits> order_b(n), order_a(n);
        int k = 0;
        for (ICC_result* r = &first; r != nullptr && r->cvec_1 != nullptr; r = r->next, ++k) {
            meetings[k] = r;
            on_a[k] = r->cvec_1;
            on_b[k] = r->cvec_2;
        }
        int count_b = 0, count_a = 0;
        const bool along_b = order_on_b_curve(&count_b, order_b.data(), b1, b2, on_b.data(), n) == 0 && count_b > 0;
        const bool along_a =
            check && order_on_b_curve(&count_a, order_a.data(), a1, a2, on_a.data(), n) == 0 && count_a > 0;
        // Without an order along B the first meeting listed stands.
        int chosen = 0;
        if (along_b) chosen = order_b[b_from_start ? 0 : count_b - 1];
        if (chosen < 0 || chosen >= n) chosen = 0;
        *P = meetings[chosen]->cvec_1->pvec;
        if (along_a) {
            const int first_along_a = order_a[a_from_start ? 0 : count_a - 1];
            if (first_along_a != chosen) {
                double nearest = distance(*P, Z);
                for (int i = 0; i < n; ++i) {
                    const double d = distance(meetings[i]->cvec_1->pvec, Z);
                    if (d < nearest - RES_linear()) {
                        *P = meetings[i]->cvec_1->pvec;
                        nearest = d;
                    }
                }
            }
        }
        return 1;
    }

    if (!check || tolerance_is_tiny(t)) return 2;
    cvec on_a{}, on_b{};
    if (COI_pvec_cvecs_apprx(&on_a, Z, a1, a2, t) && COI_pvec_cvecs_apprx(&on_b, Z, b1, b2, t)) {
        *P = on_a.pvec;
        *single = false;
        return 1;
    }
    return 2;
}
