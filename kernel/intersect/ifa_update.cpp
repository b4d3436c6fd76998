// IFA_UPDATE: splitting intervals where a point (another interval's end, a
// singular point of a surface) falls inside them, with their partners in
// their segments, so that intervals along one edge or curve meet end to
// end; and the update of all intervals chained along one edge.
//
// Invariants: a split keeps the interval's piece covered exactly by the two
// halves (the old interval ends where the new one starts); a split interval
// with a partner splits its partner at the same point and the two new halves
// share a new segment after the old one; an edge is updated once (its
// updated flag), and every walk over the intervals is bounded.
#include "kernel/intersect/ifa.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <vector>

namespace {

constexpr const char* module = "IFA";
constexpr const char* file = "IFA_UPDATE";

IFA_i* partner_of(const IFA_i* interval)
{
    const IFA_s* s = interval->segment;
    if (s == nullptr) return nullptr;
    return s->first == interval ? s->second : s->first;
}

double curve_tol(const IFA_i* interval) { return IFA__tolerance_or(interval->curve_tolerance, 0.5 * RES_linear()); }

}  // namespace

IFA_cf_type IFA__cf_of_point(cvec* out, vector point, double point_tol, const cvec* start, const cvec* end,
                             double middle_tol, double start_tol, double end_tol)
{
    const double at_start = point_tol + start_tol, at_end = point_tol + end_tol;
    if (IFA__closer_than(point, start->pvec, at_start)) {
        *out = *start;
        return IFA_cf_at_start;
    }
    if (IFA__closer_than(point, end->pvec, at_end)) {
        *out = *end;
        return IFA_cf_at_end;
    }
    cvec found{};
    if (!COI_pvec_cvecs_apprx(&found, point, start, end, point_tol + middle_tol)) return IFA_cf_off_intl;
    if (IFA__closer_than(found.pvec, start->pvec, at_start)) {
        *out = *start;
        return IFA_cf_at_start;
    }
    if (IFA__closer_than(found.pvec, end->pvec, at_end)) {
        *out = *end;
        return IFA_cf_at_end;
    }
    *out = found;
    return IFA_cf_between;
}

namespace {

// Both ends of a ring interval move to the point and lose the ring flag.
void IFA__open_ring(IFA_i* interval, const cvec& at)
{
    for (IFA_e* e : {interval->lower, interval->upper}) {
        e->curve_cvec = at;
        e->ring = 0;
        e->curve_position = IFA_middle_curve;
    }
}

// The point placed on the partner's curve; false when it is not on it.
bool on_partner(cvec* out, const IFA_i* interval, const IFA_i* partner, const cvec& at, double point_tol)
{
    if (partner->curve == interval->curve) {
        *out = at;
        return true;
    }
    return COI_pvec_curve_apprx(out, at.pvec, partner->curve, point_tol + curve_tol(partner), true);
}

void append_to_edge_list(IFA_i* interval)
{
    IFA_e* lower = interval->lower;
    if (lower == nullptr || lower->halfedge == nullptr || lower->halfedge->edge == nullptr) return;
    if (interval->type != IFA_on_edge && interval->type != IFA_point) return;
    IFA__append_to_edge_list(lower->halfedge->edge, interval);
}

// When exactly one of the pair runs along an edge, the other takes that
// edge's tolerance as its curve tolerance.
void IFA__match_split_tolerances(IFA_i* interval, IFA_i* partner)
{
    if (interval == nullptr || partner == nullptr) return;
    if ((interval->type == IFA_on_edge) == (partner->type == IFA_on_edge)) return;
    IFA_i* along = interval->type == IFA_on_edge ? interval : partner;
    IFA_i* other = along == interval ? partner : interval;
    const IFA_e* lower = along->lower;
    if (lower->halfedge == nullptr || lower->halfedge->edge == nullptr) return;
    const double old_tolerance = other->curve_tolerance;
    const double new_tolerance = IFA__tolerance_or(lower->halfedge->edge->tolerance, IFA__half_precision());
    other->curve_tolerance = new_tolerance;
    // A tolerance that grew (or was unset) may put the other's ends on the
    // halfedges they lie on.
    constexpr double relative = 1.125 / 70368744177664.0;  // 1.125 x 2^-46
    const bool grew = !IFA__is_set(old_tolerance) || new_tolerance - old_tolerance > relative * new_tolerance;
    if (!grew || other->lower == nullptr || other->upper == nullptr) return;
    HALFEDGE_s* a = other->lower->halfedge;
    HALFEDGE_s* b = other->upper->halfedge;
    if (a != nullptr) IFA__intl_he_coerce(other, a);
    if (b != nullptr && b != a && other->type != IFA_on_edge) IFA__intl_he_coerce(other, b);
}

}  // namespace

bool IFA__split_interval(IFA_i** out, IFA_i* p, IFA_s* segment, bool chain, const cvec* at, double tolerance)
{
    *out = nullptr;
    const bool on_edge = p->type == IFA_on_edge;
    HALFEDGE_s* halfedge = on_edge ? p->lower->halfedge : nullptr;
    cvec edge_cvec{};
    if (on_edge) {
        if (halfedge == nullptr || halfedge->edge == nullptr || halfedge->edge->curve == nullptr) return false;
        const double reach = IFA__tolerance_or(halfedge->edge->tolerance, IFA__half_precision()) + curve_tol(p) + tolerance;
        if (!COI_pvec_curve_apprx(&edge_cvec, at->pvec, halfedge->edge->curve, reach, true)) return false;
    }
    IFA_e* split = IFA_new_ecvec(halfedge, nullptr, on_edge ? &edge_cvec : nullptr, at, IFA_middle_curve,
                                 on_edge ? IFA_coincident : IFA_singular);
    split->interval_type = IFA_end;
    split->tolerance = std::max(tolerance, curve_tol(p));
    split->interval_ctol = p->curve_tolerance;
    IFA_e* start = IFA_copy_ecvec(split);
    start->interval_type = IFA_start;

    IFA_i* q = IFA_copy_interval(p);
    q->lower = start;
    q->upper = p->upper;
    q->segment = segment;
    q->result = nullptr;
    start->interval = q;
    p->upper->interval = q;
    p->upper = split;
    split->interval = p;
    if (!on_edge) {
        // The new ends go onto a halfedge they lie on, and a half whose ends
        // then share an edge is tried along it.
        for (HALFEDGE_s* h : {q->upper->halfedge, p->lower->halfedge})
            if (h != nullptr && split->halfedge == nullptr && IFA__ecvec_he_coerce(split, h)) {
                start->halfedge = split->halfedge;
                start->edge_cvec = split->edge_cvec;
                start->vertex = split->vertex;
            }
        for (IFA_i* half : {p, q}) {
            HALFEDGE_s* a = half->lower->halfedge;
            HALFEDGE_s* b = half->upper->halfedge;
            if (a != nullptr && b != nullptr && a->edge != nullptr && a->edge == b->edge) IFA__intl_he_coerce(half, a);
        }
    }
    if (segment != nullptr) {
        if (segment->first == nullptr)
            segment->first = q;
        else
            segment->second = q;
    }
    if (!chain) {
        q->next = p->next;
        p->next = q;
    } else {
        IFA__chain_ecvec_to_edge(split);
        IFA__chain_ecvec_to_edge(start);
        q->next_on_face = p->next_on_face;
        p->next_on_face = q;
        q->chained = 1;
        append_to_edge_list(q);
    }
    *out = q;
    return true;
}

bool IFA__compare_intl(bool* changed, LIST_s* list, IFA_i* interval, IFA_form form, double lower_tol,
                       double upper_tol, bool chain, vector point, double point_tol, bool quiet, bool retry)
{
    *changed = false;
    cvec at{};
    const cvec* s = &interval->lower->curve_cvec;
    const cvec* e = &interval->upper->curve_cvec;
    IFA_cf_type where = IFA__cf_of_point(&at, point, point_tol, s, e, curve_tol(interval), lower_tol, upper_tol);
    if (where == IFA_cf_off_intl && retry)
        where = IFA__cf_of_point(&at, point, 1.5 * point_tol, s, e, curve_tol(interval), lower_tol, upper_tol);

    IFA_i* partner = partner_of(interval);
    if (form == IFA_ring_intl) {
        if (where == IFA_cf_off_intl) {
            if (!quiet)
                ERR_report(module, file, "compare_intl", ERR_warning, 0,
                           "split point not on interval - don't worry - be happy");
            return true;
        }
        IFA__open_ring(interval, at);
        cvec other{};
        if (partner != nullptr && on_partner(&other, interval, partner, at, point_tol)) IFA__open_ring(partner, other);
        *changed = true;
        return true;
    }
    if (where != IFA_cf_between) return true;
    const auto at_vertex_end = [&](const IFA_e* end, double tol) {
        return end->vertex != nullptr && end->halfedge != nullptr && end->edge_cvec.curve != nullptr &&
               IFA__closer_than(point, end->edge_cvec.pvec, tol + point_tol);
    };
    if (at_vertex_end(interval->lower, lower_tol) || at_vertex_end(interval->upper, upper_tol)) return true;

    cvec partner_at{};
    const bool partner_split = partner != nullptr && on_partner(&partner_at, interval, partner, at, point_tol);
    IFA_s* old_segment = interval->segment;
    const bool interval_is_first = old_segment != nullptr && old_segment->first == interval;
    IFA_i* half = nullptr;
    if (!IFA__split_interval(&half, interval, nullptr, chain, &at, point_tol)) return false;
    *changed = true;
    if (list != nullptr) LIS_append_pointer(list, half);
    // The new segment goes in after the old one only once the interval is
    // split; the new halves take the same slots in it as the old halves in
    // the old one.
    IFA_s* for_interval = nullptr;
    if (partner_split) {
        for_interval = IFA_new_segment();
        for_interval->first_face = old_segment->first_face;
        for_interval->second_face = old_segment->second_face;
        for_interval->chained = 1;
        for_interval->next = old_segment->next;
        old_segment->next = for_interval;
    }
    if (for_interval != nullptr) {
        half->segment = for_interval;
        (interval_is_first ? for_interval->first : for_interval->second) = half;
        IFA_i* partner_half = nullptr;
        if (!IFA__split_interval(&partner_half, partner, nullptr, chain, &partner_at, point_tol)) return false;
        partner_half->segment = for_interval;
        (interval_is_first ? for_interval->second : for_interval->first) = partner_half;
        if (list != nullptr) LIS_append_pointer(list, partner_half);
        IFA__match_split_tolerances(interval, partner);
        IFA__match_split_tolerances(half, partner_half);
    } else {
        half->segment = nullptr;
    }
    return true;
}

namespace {

void add_unique(std::vector<IFA_i*>& list, IFA_i* interval)
{
    if (interval != nullptr && std::find(list.begin(), list.end(), interval) == list.end()) list.push_back(interval);
}

// The on-edge intervals on the lists of the edges that an on-edge
// interval's ends lie on.
void add_listed_beside(std::vector<IFA_i*>& found, const IFA_i* interval, int limit)
{
    if (interval->type != IFA_on_edge) return;
    EDGE_s* seen = nullptr;
    for (const IFA_e* end : {interval->lower, interval->upper}) {
        if (end == nullptr || end->halfedge == nullptr || end->halfedge->edge == nullptr) continue;
        EDGE_s* e = end->halfedge->edge;
        if (e == seen) continue;
        seen = e;
        IFA_edge* beside = IFA__edge_chain(e, false);
        if (beside == nullptr || beside->intervals == nullptr) continue;
        for (int k = 1; k < limit; ++k) {
            node* entry = LIS_pointer_at(beside->intervals, k);
            if (entry == nullptr) break;
            IFA_i* listed = reinterpret_cast<IFA_i*>(entry);
            if (listed->type == IFA_on_edge) add_unique(found, listed);
        }
    }
}

// The intervals along the edge: those chained on its faces with an end at
// one of its vertices (with, for those along an edge, the stretches listed
// on the edges their ends lie on), those on its list and the owners of its
// ends.
std::vector<IFA_i*> IFA__intervals_along_edge(EDGE_s* edge, IFA_edge* chain)
{
    constexpr int limit = 1 << 20;
    std::vector<IFA_i*> found;
    HALFEDGE_s* first = edge->halfedge;
    VERTEX_s* v0 = first != nullptr ? first->vertex : nullptr;
    VERTEX_s* v1 = first != nullptr && first->other != nullptr ? first->other->vertex : nullptr;
    HALFEDGE_s* h = first;
    for (int k = 0; h != nullptr && k < limit; ++k) {
        if (h->loop != nullptr && h->loop->face != nullptr) {
            if (IFA_face* faces = IFA__face_chain(h->loop->face, false); faces != nullptr) {
                IFA_i* i = faces->head;
                for (int j = 0; i != nullptr && j <= faces->count && j < limit; ++j, i = i->next_on_face) {
                    const auto at_vertex = [&](const IFA_e* e) {
                        return e != nullptr && e->vertex != nullptr && (e->vertex == v0 || e->vertex == v1);
                    };
                    if (at_vertex(i->lower) || at_vertex(i->upper)) {
                        add_unique(found, i);
                        add_listed_beside(found, i, limit);
                    }
                }
            }
        }
        h = h->other;
        if (h == first) break;
    }
    if (chain->intervals != nullptr)
        for (int k = 1;; ++k) {
            node* entry = LIS_pointer_at(chain->intervals, k);
            if (entry == nullptr || k >= limit) break;
            add_unique(found, reinterpret_cast<IFA_i*>(entry));
        }
    IFA_e* e = chain->head;
    for (int k = 0; e != nullptr && k <= chain->count && k < limit; ++k, e = e->next_on_edge) add_unique(found, e->interval);
    return found;
}

// The two end vertices of an interval, in either order.
bool same_end_vertices(const IFA_i* a, const IFA_i* b)
{
    const VERTEX_s* a0 = a->lower->vertex;
    const VERTEX_s* a1 = a->upper->vertex;
    const VERTEX_s* b0 = b->lower->vertex;
    const VERTEX_s* b1 = b->upper->vertex;
    if (a0 == nullptr || a1 == nullptr) return false;
    return (a0 == b0 && a1 == b1) || (a0 == b1 && a1 == b0);
}

// An in-face interval between the vertices of a looser on-edge interval
// takes its curve tolerance and is tried along the edge; it keeps its own
// tolerance when it does not go onto the edge.
void IFA__share_segment_tolerances(const std::vector<IFA_i*>& list)
{
    for (IFA_i* along : list) {
        if (along->type != IFA_on_edge || along->lower->halfedge == nullptr || along->lower->halfedge->edge == nullptr)
            continue;
        const double edge_tol = IFA__tolerance_or(along->lower->halfedge->edge->tolerance, IFA__half_precision());
        if (!IFA__is_set(along->curve_tolerance) || along->curve_tolerance <= edge_tol + RES_linear()) continue;
        for (IFA_i* other : list) {
            if (other->type != IFA_in_face || !same_end_vertices(along, other)) continue;
            const double old = other->curve_tolerance;
            if (IFA__is_set(old) && old >= along->curve_tolerance - RES_linear()) continue;
            other->curve_tolerance = along->curve_tolerance;
            IFA__intl_he_coerce(other, along->lower->halfedge);
            if (other->type != IFA_on_edge) other->curve_tolerance = old;
        }
    }
}

}  // namespace

bool IFA__update_needed(EDGE_s* edge)
{
    constexpr int limit = 1 << 20;
    IFA_edge* chain = IFA__edge_chain(edge, false);
    if (chain == nullptr) return false;
    // The points: the ends chained on the edge, then the vertex ends of the
    // on-edge intervals on its list (with their owners, to pair them up).
    std::vector<cvec> points;
    std::vector<const IFA_i*> owner;  // null for a chained end
    IFA_e* e = chain->head;
    for (int k = 0; e != nullptr && k <= chain->count && k < limit; ++k, e = e->next_on_edge) {
        points.push_back(e->curve_cvec);
        owner.push_back(nullptr);
    }
    bool listed = false;
    if (chain->intervals != nullptr)
        for (int k = 1; k < limit; ++k) {
            node* entry = LIS_pointer_at(chain->intervals, k);
            if (entry == nullptr) break;
            const IFA_i* i = reinterpret_cast<const IFA_i*>(entry);
            if (i->type != IFA_on_edge) continue;
            for (const IFA_e* end : {i->lower, i->upper})
                if (end != nullptr && end->vertex != nullptr) {
                    points.push_back(end->edge_cvec.curve != nullptr ? end->edge_cvec : end->curve_cvec);
                    owner.push_back(i);
                    listed = true;
                }
        }
    const int n = static_cast<int>(points.size());
    if (n == 0) return false;
    if (n == 1) return true;

    bool sense = true;
    cvec bs{}, be{};
    const bounded_curve b = QTP_bcurve_of_edge(&sense, &bs, &be, edge, true);
    if (b.start == nullptr || b.end == nullptr) return true;
    cvec start = *b.start, end = *b.end;
    std::vector<cvec> on_edge = points;
    for (cvec& c : on_edge)
        if (c.curve != start.curve) {
            cvec placed{};
            if (!COI_pvec_cvecs_apprx(&placed, c.pvec, &start, &end, IFA__half_precision() + RES_linear())) return true;
            c = placed;
        }
    std::vector<cvec*> refs;
    for (cvec& c : on_edge) refs.push_back(&c);
    std::vector<int> order(n, 0);
    int placed = 0;
    if (QCU_cvecs_order_on_b_curve(&placed, order.data(), &start, &end, refs.data(), n) != 0 || placed != n)
        return true;
    for (int k = 0; k < n; ++k)
        if (order[k] < 0 || order[k] >= n) return true;

    // Points within `RES_linear` of each other form a group; a lone point
    // away from the edge's vertices needs the update.
    const auto near_vertex = [&](vector p) {
        for (HALFEDGE_s* h : {edge->halfedge, edge->halfedge != nullptr ? edge->halfedge->other : nullptr})
            if (h != nullptr && h->vertex != nullptr && h->vertex->point != nullptr &&
                !(IFA__squared_distance(p, h->vertex->point->pvec) > RES_linear() * RES_linear()))
                return true;
        return false;
    };
    int group_start = 0;
    for (int k = 1; k <= n; ++k) {
        const bool closes = k == n || IFA__squared_distance(on_edge[order[k]].pvec, on_edge[order[k - 1]].pvec) >
                                          RES_linear() * RES_linear();
        if (!closes) continue;
        if (k - group_start == 1 && !near_vertex(on_edge[order[group_start]].pvec)) return true;
        group_start = k;
    }
    if (!listed) return false;
    // Each listed interval's end is followed by its other end with at most
    // one other point between.
    for (int k = 0; k < n; ++k) {
        const IFA_i* i = owner[order[k]];
        if (i == nullptr) continue;
        bool paired = false;
        for (int j = k + 1; j <= k + 2 && j < n && !paired; ++j) paired = owner[order[j]] == i;
        for (int j = k - 1; j >= k - 2 && j >= 0 && !paired; --j) paired = owner[order[j]] == i;
        if (!paired) return true;
    }
    return false;
}

node* IFA__other_surface(const IFA_i* interval)
{
    if (interval == nullptr || interval->curve == nullptr || DS_node_type(interval->curve) != INTERSECTION_nt)
        return nullptr;
    const INTERSECTION_s* curve = static_cast<const INTERSECTION_s*>(static_cast<const void*>(interval->curve));
    const node* own = interval->face != nullptr ? interval->face->surface : nullptr;
    if (curve->surface[0] == own) return curve->surface[1];
    if (curve->surface[1] == own) return curve->surface[0];
    return nullptr;
}

int IFA_update_intervals(EDGE_s* edge)
{
    IFA_edge* chain = IFA__edge_chain(edge, false);
    if (chain == nullptr) return 0;
    if (chain->updated) return 2;
    chain->updated = 1;
    // A straight edge without tolerance is only worked on when its points
    // do not already meet end to end.
    const bool straight_exact = !IFA__is_set(edge->tolerance) && edge->curve != nullptr &&
                                DS_node_type(edge->curve) == LINE_nt;
    if (straight_exact && !IFA__update_needed(edge)) return 0;
    std::vector<IFA_i*> work = IFA__intervals_along_edge(edge, chain);
    IFA__share_segment_tolerances(work);
    // New halves join the work list; the list cannot grow past a bound
    // that every honest set of intervals stays far below.
    const std::size_t bound = 16 * work.size() + 64;
    bool split_any = false;
    for (std::size_t i = 0; i < work.size(); ++i) {
        for (std::size_t j = 0; j < work.size(); ++j) {
            if (i == j) continue;
            IFA_i* a = work[i];
            IFA_i* b = work[j];
            for (IFA_e* end : {a->lower, a->upper}) {
                if (end == nullptr || b->lower == nullptr || b->upper == nullptr) continue;
                // A point a little off is tried again when both pieces
                // lie on intersections with one other surface.
                node* other = IFA__other_surface(a);
                const bool retry = other != nullptr && other == IFA__other_surface(b);
                LIST_s* fresh = LIS_create(4, 0);
                bool changed = false;
                const bool done = IFA__compare_intl(&changed, fresh, b, IFA_form_of_interval(b), IFA_tol_of_ecvec(b->lower),
                                                    IFA_tol_of_ecvec(b->upper), true, end->curve_cvec.pvec,
                                                    IFA_tol_of_ecvec(end), false, retry);
                for (int k = 1;; ++k) {
                    node* entry = LIS_pointer_at(fresh, k);
                    if (entry == nullptr) break;
                    if (work.size() < bound) add_unique(work, reinterpret_cast<IFA_i*>(entry));
                }
                LIS_free(fresh);
                if (!done) return 3;
                split_any = split_any || changed;
            }
        }
    }
    return split_any ? 1 : 0;
}

int IFA__test_singularities(IFA_i* result, int n_points, const double* points)
{
    if (points == nullptr || n_points <= 0) return 0;
    bool changed_any = false;
    for (int k = n_points - 1; k >= 0; --k) {
        const vector point{points[3 * k], points[3 * k + 1], points[3 * k + 2]};
        int guard = 0;
        for (IFA_i* i = result; i != nullptr && guard < (1 << 20); i = i->next, ++guard) {
            if (i->type == IFA_point) continue;
            bool changed = false;
            if (!IFA__compare_intl(&changed, nullptr, i, IFA_form_of_interval(i), IFA_tol_of_ecvec(i->lower),
                                   IFA_tol_of_ecvec(i->upper), false, point, 0.5 * RES_linear(), true, false))
                return 3;
            changed_any = changed_any || changed;
        }
    }
    return changed_any ? 1 : 0;
}

int IFA__sp_curve_for_interval(IFA_i* interval, IFA_i* result, node* surface, double tolerance)
{
    (void)result;
    if (interval == nullptr || interval->lower == nullptr || interval->upper == nullptr || surface == nullptr)
        return 3;
    IFA_i* partner = partner_of(interval);
    cvec start = interval->lower->curve_cvec;
    cvec end = interval->upper->curve_cvec;
    if (start.curve == nullptr || end.curve == nullptr) return 3;
    // A piece lying on the surface along a parameter line goes to the
    // generator as that line, from the parameters of its ends.
    CNS_uv start_uv{NULL_DOUBLE, NULL_DOUBLE}, end_uv{NULL_DOUBLE, NULL_DOUBLE};
    const bool along_line = IFA__sp_piece_parameter_line(&start_uv, &end_uv, &start, &end, surface, tolerance);
    // An SP-curve on another surface is fitted afresh at half the tolerance.
    const bool already_sp = interval->curve != nullptr && DS_node_type(interval->curve) == SP_CURVE_nt &&
                            static_cast<SP_CURVE_s*>(static_cast<void*>(interval->curve))->surface == surface;
    const IFA_form form = IFA_form_of_interval(interval);
    CNS_sp_result made{};
    if (!IFA__generate_sp_curves(&made, &start, &end, surface, already_sp ? tolerance : 0.5 * tolerance,
                                 form != IFA_ring_intl, along_line, along_line ? &start_uv : nullptr,
                                 along_line ? &end_uv : nullptr))
        return 0;
    const int count = made.count;
    std::vector<node*> pieces;
    for (int k = 0; k < count; ++k)
        if (made.pieces[k] != nullptr) pieces.push_back(static_cast<node*>(static_cast<void*>(made.pieces[k])));
    // The arrays are work memory; the pieces stay with the intervals.
    if (made.pieces != nullptr) DS_free(made.pieces);
    if (made.parms != nullptr) DS_free(made.parms);
    if (pieces.empty()) return 0;

    const double point_tol = IFA__tolerance_or(interval->curve_tolerance, 0.5 * RES_linear());
    IFA_i* current = interval;
    IFA_i* current_partner = partner;
    const int n = static_cast<int>(pieces.size());
    for (int k = 0; k < n; ++k) {
        TRIMMED_CURVE_s* trimmed = nullptr;
        if (QCU_trimmed_curve_of_curve(&trimmed, pieces[k], DS_temporary) != 0 || trimmed == nullptr) return 3;
        cvec ps{}, pe{};
        QCU_trimmed_curve_bcurve(&ps, &pe, trimmed);
        if (ps.curve == nullptr || pe.curve == nullptr) return 3;
        current->curve = ps.curve;
        if (k == 0 && (form == IFA_ring_intl || n > 1)) {
            IFA__open_ring(current, ps);
            cvec other{};
            if (current_partner != nullptr && on_partner(&other, current, current_partner, ps, point_tol))
                IFA__open_ring(current_partner, other);
        }
        // Every half's lower end lies on its own piece.
        current->lower->curve_cvec = ps;
        if (k + 1 < n) {
            cvec partner_at{};
            const bool split_partner = current_partner != nullptr &&
                                       on_partner(&partner_at, current, current_partner, pe, point_tol);
            IFA_s* old_segment = current->segment;
            const bool is_first = old_segment != nullptr && old_segment->first == current;
            IFA_i* half = nullptr;
            if (!IFA__split_interval(&half, current, nullptr, false, &pe, point_tol)) return 3;
            half->segment = nullptr;
            IFA_i* partner_half = nullptr;
            if (split_partner) {
                if (!IFA__split_interval(&partner_half, current_partner, nullptr, false, &partner_at, point_tol))
                    return 3;
                IFA_s* segment = IFA_new_segment();
                segment->first_face = old_segment->first_face;
                segment->second_face = old_segment->second_face;
                segment->chained = 1;
                segment->next = old_segment->next;
                old_segment->next = segment;
                (is_first ? segment->first : segment->second) = half;
                (is_first ? segment->second : segment->first) = partner_half;
                half->segment = segment;
                partner_half->segment = segment;
            }
            current->upper->curve_cvec = pe;
            current->lower->curve_position = IFA_start_curve;
            current->upper->curve_position = IFA_end_curve;
            if (QCU_short_curve(&current->lower->curve_cvec, &current->upper->curve_cvec,
                                IFA_tol_of_ecvec(current->lower), NULL_DOUBLE, IFA_tol_of_ecvec(current->upper),
                                nullptr, nullptr, false))
                current->type = IFA_point;
            current = half;
            current_partner = partner_half;
            continue;
        }
        current->upper->curve_cvec = pe;
        current->lower->curve_position = IFA_start_curve;
        current->upper->curve_position = IFA_end_curve;
        if (QCU_short_curve(&current->lower->curve_cvec, &current->upper->curve_cvec, IFA_tol_of_ecvec(current->lower),
                            NULL_DOUBLE, IFA_tol_of_ecvec(current->upper), nullptr, nullptr, false))
            current->type = IFA_point;
    }
    return 1;
}

int IFA__test_sp_curves(IFA_i* result, node* surface, double tolerance)
{
    bool changed_any = false;
    int guard = 0;
    for (IFA_i* i = result; i != nullptr && guard < (1 << 20); ++guard) {
        IFA_i* next = i->next;  // the halves of a split are skipped
        const bool on_surface_sp = i->curve != nullptr && DS_node_type(i->curve) == SP_CURVE_nt &&
                                   static_cast<SP_CURVE_s*>(static_cast<void*>(i->curve))->surface == surface;
        if (i->type != IFA_point && !on_surface_sp) {
            const int answer = IFA__sp_curve_for_interval(i, result, surface, tolerance);
            if (answer == 3) return 3;
            changed_any = changed_any || answer == 1;
        }
        i = next;
    }
    return changed_any ? 1 : 0;
}
