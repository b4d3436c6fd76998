// IFA_INTERVALS: ordering the ends of a face/curve problem along the curve
// and pairing them into intervals. The ring is sorted along the piece, ends
// that belong at a vertex are moved onto it, stretches along edges that
// the edge tests missed are found, every end gets its role, a ring that
// does not pair up is repaired, and consecutive ends become intervals.
//
// Invariants: every walk over the ring is bounded by its count at the
// start of the walk (plus what the walk itself inserts); the head is moved
// at most once around the ring, so a ring whose ends all lie at one vertex
// keeps its head; a failure clears the problem's ok flag and answers 3.
#include "kernel/intersect/ifa.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr const char* module = "IFA";
constexpr const char* file = "IFA_INTERVALS";

double vertex_tolerance(const VERTEX_s* v) { return IFA__tolerance_or(v->tolerance, IFA__half_precision()); }

vector vertex_point(const VERTEX_s* v) { return v->point != nullptr ? v->point->pvec : vector{NULL_DOUBLE, 0, 0}; }

// The ring from the head as a list, bounded by its count.
std::vector<IFA_e*> ring_of(const IFA_problem_t* problem)
{
    std::vector<IFA_e*> ends;
    IFA_e* e = problem->ring_head;
    for (int k = 0; e != nullptr && k < problem->ring_count; ++k, e = e->ring_next) ends.push_back(e);
    return ends;
}

// The halfedges of the face whose vertex (the one they run to) is `vertex`.
std::vector<HALFEDGE_s*> face_halfedges_at(const FACE_s* face, const VERTEX_s* vertex)
{
    constexpr int limit = 1 << 22;
    std::vector<HALFEDGE_s*> found;
    int n = 0;
    for (LOOP_s* loop = face->loop; loop != nullptr && n < limit; loop = loop->next, ++n) {
        HALFEDGE_s* h = loop->halfedge;
        for (int k = 0; h != nullptr && k < limit; ++k) {
            if (h->vertex == vertex) found.push_back(h);
            h = h->forward;
            if (h == loop->halfedge) break;
        }
    }
    return found;
}

// A vertex without an edge: its face halfedge at it has none.
bool is_lone_vertex(const FACE_s* face, const VERTEX_s* vertex)
{
    if (vertex->halfedge != nullptr) return vertex->halfedge->edge == nullptr;
    const std::vector<HALFEDGE_s*> at = face_halfedges_at(face, vertex);
    return !at.empty() && at.front()->edge == nullptr;
}

tol_cvec tolerant(const cvec& c, double tolerance) { return {c.curve, c.pvec, c.t, tolerance, c.pvec}; }

}  // namespace

// Whether the curve piece between two cvecs runs along the halfedge's edge:
// 0 along in the halfedge's direction, 1 against it, -1 not along. With an
// answer the edge cvecs of the two points are written.
static int IFA__coi(cvec* edge_first, cvec* edge_second, const cvec& first, const cvec& second, double first_tol,
             double second_tol, HALFEDGE_s* halfedge, const IFA_problem_t* problem)
{
    if (halfedge == nullptr || halfedge->edge == nullptr) return -1;
    if (IFA__within(first.pvec, second.pvec, RES_linear())) return -1;
    tol_cvec a = tolerant(first, first_tol), b = tolerant(second, second_tol);
    tol_bounded_curve piece{};
    CNS_tol_bcurve_of_tol_cvecs(&piece, &a, &b, problem->tolerance);
    tol_bounded_curve edge_curve{};
    tol_cvec es{}, ee{};
    bool sense = true;
    if (QTP_tol_bcurve_of_edge(&edge_curve, &sense, &es, &ee, halfedge->edge, true) == nullptr) return -1;
    int answer = COI_bcurve_bcurve_apprx(&piece, &edge_curve);
    if (answer != 0 && answer != 1) return -1;
    if (halfedge->sense != '+') answer = 1 - answer;
    EDGE_s* edge = halfedge->edge;
    // An exact edge between exact vertices takes the curve points as they
    // are; anything tolerant has them relaxed onto the edge.
    bool exact_vertices = true;
    for (HALFEDGE_s* h : {edge->halfedge, edge->halfedge != nullptr ? edge->halfedge->other : nullptr})
        if (h != nullptr && h->vertex != nullptr && IFA__is_set(h->vertex->tolerance)) exact_vertices = false;
    const bool exact = !IFA__is_set(edge->tolerance) && exact_vertices && RES_is_within_half_precision(first_tol) &&
                       RES_is_within_half_precision(second_tol);
    node* curve = edge->curve != nullptr ? edge->curve : (es.curve);
    if (exact && curve != nullptr) {
        *edge_first = {curve, first.pvec, NULL_DOUBLE};
        *edge_second = {curve, second.pvec, NULL_DOUBLE};
        return answer;
    }
    int code = 0;
    const cvec* s = reinterpret_cast<const cvec*>(edge_curve.start);
    const cvec* e = reinterpret_cast<const cvec*>(edge_curve.end);
    // The escape prints a bounded curve record, passed by its address.
    const bounded_curve edge_piece{s, e};
    if (!REL_to_bounded_curve(edge_first, &code, s, e, first.pvec, 0, nullptr)) {
        ERR_report(module, file, "coi", ERR_warning, 0, "Failed to relax from $v to $=bounded_curve", first.pvec,
                   static_cast<const void*>(&edge_piece));
        return -1;
    }
    if (!REL_to_bounded_curve(edge_second, &code, s, e, second.pvec, 0, nullptr)) {
        ERR_report(module, file, "coi", ERR_warning, 0, "Failed to relax from $v to $=bounded_curve", second.pvec,
                   static_cast<const void*>(&edge_piece));
        return -1;
    }
    return answer;
}

namespace {

// ---------------------------------------------------------------------------
// order_cvecs
// ---------------------------------------------------------------------------

bool order_cvecs(IFA_problem_t* problem)
{
    const std::vector<IFA_e*> ends = ring_of(problem);
    const int n = static_cast<int>(ends.size());
    DS_scratch_array<cvec*, 8> points(n);
    DS_scratch_array<int, 8> order(n);
    for (IFA_e* e : ends) {
        points.add(&e->curve_cvec);
        order.add(0);
    }
    cvec s = *problem->start, e = *problem->end;
    int placed = 0;
    if (QCU_cvecs_order_on_b_curve(&placed, order.data(), &s, &e, points.data(), n) != 0) return false;
    if (placed < n) {
        // On a periodic curve the whole-curve order has no start to go by.
        if (problem->start->curve != nullptr && QCU_classify_curve(problem->start->curve) == QCU_periodic) return false;
        if (QCU_cvecs_order(order.data(), points.data(), n) != 0) return false;
        ERR_report(module, file, "order_cvecs", ERR_warning, 0, "Fudged ordering by doing it on unbounded curve");
    }
    for (int k = 0; k < n; ++k)
        if (order.data()[k] < 0 || order.data()[k] >= n) return false;
    for (int k = 0; k < n; ++k) {
        IFA_e* a = ends[order.data()[k]];
        IFA_e* b = ends[order.data()[(k + 1) % n]];
        a->ring_next = b;
        b->ring_previous = a;
    }
    problem->ring_head = ends[order.data()[0]];
    // Keep a group of ends at one vertex from straddling the head: move the
    // head past the group, at most once around the ring. When every end
    // lies at the one vertex there is nowhere to move it to.
    IFA_e* head = problem->ring_head;
    if (head->vertex != nullptr && head->ring_previous->vertex == head->vertex) {
        IFA_e* x = head;
        for (int k = 0; k < n; ++k, x = x->ring_next) {
            if (x->ring_next->vertex != head->vertex) {
                problem->ring_head = x->ring_next;
                break;
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Ends moved onto vertices at the curve's ends
// ---------------------------------------------------------------------------

void coerce_ecvec_to_vx(IFA_e* end, double* largest, VERTEX_s* vertex)
{
    end->vertex = vertex;
    cvec bs{}, be{};
    bool sense = true;
    const bounded_curve b = QTP_bcurve_of_halfedge(&sense, &bs, &be, end->halfedge, true);
    if (b.start == nullptr) return;
    const vector p = vertex_point(vertex);
    const cvec nearer = IFA__squared_distance(b.start->pvec, p) <= IFA__squared_distance(b.end->pvec, p) ? *b.start : *b.end;
    if (end->edge_cvec.curve != nullptr) {
        const double distance = std::sqrt(IFA__squared_distance(end->edge_cvec.pvec, nearer.pvec));
        if (distance > RES_linear() && distance > *largest) *largest = distance;
    }
    end->edge_cvec = nearer;
    ERR_report(module, file, "coerce_ecvec_to_vx", ERR_warning, 0, "Coerce ecvec to $=node", vertex);
}

void coerce_group(IFA_problem_t* problem, const std::vector<IFA_e*>& group)
{
    VERTEX_s* vertex = nullptr;
    for (IFA_e* e : group)
        if (e->vertex != nullptr) {
            vertex = e->vertex;
            break;
        }
    if (vertex == nullptr) return;
    double largest = 0;
    for (IFA_e* e : group) {
        if (e->vertex != nullptr || e->halfedge == nullptr) continue;
        VERTEX_s* own = e->halfedge->vertex;
        VERTEX_s* other = e->halfedge->other != nullptr ? e->halfedge->other->vertex : nullptr;
        if (own == vertex || other == vertex) coerce_ecvec_to_vx(e, &largest, vertex);
    }
    if (largest > RES_linear())
        for (IFA_e* e : group)
            if (e->vertex == vertex && (!IFA__is_set(e->tolerance) || e->tolerance < largest)) e->tolerance = largest;
    (void)problem;
}

void IFA__coerce_ends_to_vertex(IFA_problem_t* problem)
{
    const std::vector<IFA_e*> ends = ring_of(problem);
    std::vector<IFA_e*> group;
    for (IFA_e* e : ends) {
        if (e->curve_position != IFA_start_curve) break;
        group.push_back(e);
    }
    coerce_group(problem, group);
    group.clear();
    for (auto it = ends.rbegin(); it != ends.rend(); ++it) {
        if ((*it)->curve_position != IFA_end_curve) break;
        group.push_back(*it);
    }
    coerce_group(problem, group);
}

// ---------------------------------------------------------------------------
// Missed coincidences
// ---------------------------------------------------------------------------

// A coincident end of the ring at the vertex that arrives there (the
// stretch ends at it) or leaves it (the stretch starts at it).
IFA_e* IFA__coincident_end_at(const IFA_problem_t* problem, const VERTEX_s* vertex, bool arriving)
{
    const std::vector<IFA_e*> ends = ring_of(problem);
    const int n = static_cast<int>(ends.size());
    for (int k = 0; k < n; ++k) {
        IFA_e* e = ends[k];
        if (e->vertex != vertex || !IFA__is_coincident(e)) continue;
        if (e->interval_type == IFA_end && arriving) return e;
        if (e->interval_type == IFA_start && !arriving) return e;
        if (e->interval_type != IFA_unset) continue;
        // The partner of the stretch on the same halfedge, before or after.
        for (int j = 0; j < n; ++j) {
            if (j == k || ends[j]->halfedge != e->halfedge || !IFA__is_coincident(ends[j])) continue;
            if (ends[j]->vertex == vertex) continue;
            if ((j < k) == arriving) return e;
        }
    }
    return nullptr;
}

bool IFA__edge_already_coincident(const IFA_problem_t* problem, const EDGE_s* edge)
{
    for (IFA_e* e : ring_of(problem))
        if (IFA__is_coincident(e) && e->halfedge != nullptr && e->halfedge->edge == edge) return true;
    return false;
}

// Makes the coincident end for `end` (the first or second of a stretch).
void make_coincident_end(IFA_problem_t* problem, IFA_e* end, HALFEDGE_s* halfedge, const cvec& edge_cvec,
                         unsigned char type, bool first)
{
    const auto coincident_copy = [&](unsigned char role) {
        IFA_e* c = IFA_copy_ecvec(end);
        c->halfedge = halfedge;
        c->edge_cvec = edge_cvec;
        c->type = type;
        c->interval_type = role;
        return c;
    };
    const auto become = [&](unsigned char role) {
        end->halfedge = halfedge;
        end->edge_cvec = edge_cvec;
        end->type = type;
        end->interval_type = role;
    };
    const unsigned char own = first ? IFA_start : IFA_end;
    if (first ? end->curve_position == IFA_start_curve : end->curve_position == IFA_end_curve) {
        become(own);
    } else if (end->vertex != nullptr) {
        IFA_link_ecvec(problem, end, coincident_copy(own));
        if (!first) {
            // The copy goes in before the vertex end; nothing more.
        }
    } else if (end->type == IFA_external || end->type == (first ? IFA_enter : IFA_leave)) {
        become(own);
    } else if (end->type == IFA_singular || end->type == IFA_unusable || end->type >= IFA_vertex) {
        // left alone
    } else if (first) {
        end->interval_type = IFA_end;
        IFA_e* c = coincident_copy(IFA_start);
        IFA_e* head = problem->ring_head;
        IFA_link_ecvec(problem, end->ring_next, c);
        problem->ring_head = head;
    } else {
        end->interval_type = IFA_start;
        IFA_link_ecvec(problem, end, coincident_copy(IFA_end));
    }
}

void IFA__coincident_between(IFA_problem_t* problem, IFA_e* a, IFA_e* b, LIST_s*)
{
    FACE_s* face = problem->face;
    if ((a->vertex != nullptr && is_lone_vertex(face, a->vertex)) ||
        (b->vertex != nullptr && is_lone_vertex(face, b->vertex)))
        return;
    if (a->vertex != nullptr && IFA__coincident_end_at(problem, a->vertex, false) != nullptr) return;
    if (b->vertex != nullptr && IFA__coincident_end_at(problem, b->vertex, true) != nullptr) return;
    const double ta = IFA__ecvec_tol(problem, a), tb = IFA__ecvec_tol(problem, b);
    cvec ea{}, eb{};
    HALFEDGE_s* shared = nullptr;
    int answer = -1;
    const auto try_halfedge = [&](HALFEDGE_s* h) {
        if (h == nullptr || h->edge == nullptr) return false;
        answer = IFA__coi(&ea, &eb, a->curve_cvec, b->curve_cvec, ta, tb, h, problem);
        if (answer < 0) return false;
        shared = h;
        return true;
    };
    if (a->vertex != nullptr && b->vertex != nullptr) {
        // A halfedge of the face whose edge joins the two vertices.
        for (HALFEDGE_s* h : face_halfedges_at(face, b->vertex)) {
            if (h->edge == nullptr || h->other == nullptr) continue;
            HALFEDGE_s* far = h->edge->halfedge == h ? h->other : h->edge->halfedge;
            const bool joins = (h->other->vertex == a->vertex) || (far != nullptr && far->vertex == a->vertex);
            if (!joins || IFA__edge_already_coincident(problem, h->edge)) continue;
            if (try_halfedge(h)) break;
        }
        if (shared == nullptr)
            for (HALFEDGE_s* h : face_halfedges_at(face, a->vertex)) {
                if (h->edge == nullptr || h->other == nullptr) continue;
                if (h->forward == nullptr || h->forward->vertex != b->vertex) continue;
                if (IFA__edge_already_coincident(problem, h->forward->edge)) continue;
                if (try_halfedge(h->forward)) break;
            }
    } else if (a->vertex != nullptr || b->vertex != nullptr) {
        IFA_e* on_edge = a->vertex != nullptr ? b : a;
        VERTEX_s* v = a->vertex != nullptr ? a->vertex : b->vertex;
        HALFEDGE_s* h = on_edge->halfedge;
        if (h != nullptr && (h->vertex == v || (h->other != nullptr && h->other->vertex == v))) try_halfedge(h);
    } else if (a->halfedge != nullptr && b->halfedge != nullptr && a->halfedge->edge == b->halfedge->edge) {
        try_halfedge(a->halfedge);
    }
    if (shared == nullptr) return;
    const unsigned char type = answer == 0 ? IFA_coincident : IFA_coincident_reversed;
    make_coincident_end(problem, a, shared, ea, type, true);
    make_coincident_end(problem, b, shared, eb, type, false);
}

void IFA__find_missed_coincidences(IFA_problem_t* problem, LIST_s* along)
{
    const std::vector<IFA_e*> ends = ring_of(problem);
    const int n = static_cast<int>(ends.size());
    if (n < 2) return;
    for (int k = 0; k + 1 < n; ++k)
        if (ends[k]->vertex == nullptr || ends[k]->vertex != ends[k + 1]->vertex)
            IFA__coincident_between(problem, ends[k], ends[k + 1], along);
    IFA_e* last = ends[n - 1];
    IFA_e* head = ends[0];
    const bool closing = problem->periodic ||
                         (problem->ends_coincide && (IFA__within(head->curve_cvec.pvec, problem->start->pvec, RES_linear()) ||
                                                     IFA__within(last->curve_cvec.pvec, problem->start->pvec, RES_linear())));
    if (closing && (last->vertex == nullptr || last->vertex != head->vertex))
        IFA__coincident_between(problem, last, head, along);
}

// ---------------------------------------------------------------------------
// massage_ecvecs
// ---------------------------------------------------------------------------

IFA_e* copy_with(const IFA_e* e, unsigned char type, unsigned char role, HALFEDGE_s* halfedge)
{
    IFA_e* c = IFA_copy_ecvec(e);
    c->type = type;
    c->interval_type = role;
    c->halfedge = halfedge;
    if (halfedge == nullptr) c->edge_cvec = {nullptr, {NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE}, NULL_DOUBLE};
    return c;
}

// Whether the halfedge of the face is followed in its loop by another
// halfedge of its own edge lying in the face: it runs to the tip of a spur.
bool is_spur(const FACE_s* face, const HALFEDGE_s* h)
{
    const HALFEDGE_s* next = h->forward;
    return h->edge != nullptr && next != nullptr && next != h && next->edge == h->edge && next->loop != nullptr &&
           next->loop->face == face;
}

// The curve to order round a vertex: the whole piece, or, on a periodic
// curve passing the vertex, the whole curve from the vertex round to
// itself. `s` and `e` receive its ends.
bounded_curve piece_at_vertex(cvec* s, cvec* e, const IFA_problem_t* problem, vector at, double vertex_tol)
{
    cvec on{};
    if (problem->periodic && COI_pvec_cvecs_apprx(&on, at, problem->start, problem->end, vertex_tol + problem->tolerance)) {
        *s = on;
        *e = on;
    } else {
        *s = *problem->start;
        *e = *problem->end;
    }
    return CNS_bcurve_of_cvecs(s, e);
}

// The face's halfedge running to the vertex whose corner (between it and
// the halfedge after it) holds the curve arriving from inside the face
// (side 0) or leaving into it (side 1), by ordering the two boundary
// curves at the vertex and the curve around it; null when none. Either
// side answers the halfedge running to the vertex.
HALFEDGE_s* IFA__side_by_geometry(IFA_problem_t* problem, IFA_e*, VERTEX_s* vertex, int side)
{
    FACE_s* face = problem->face;
    const std::vector<HALFEDGE_s*> at_vertex = face_halfedges_at(face, vertex);
    // The tip of a spur that meets nothing else of the face's boundary:
    // the curve lies in the face on both sides of it, where ordering round
    // the two halfedges of one edge cannot tell. A tip that the loop also
    // passes elsewhere is left to the ordering: the curve may lie outside
    // the face on one side of it.
    if (!at_vertex.empty() && is_spur(face, at_vertex.front()) &&
        std::all_of(at_vertex.begin(), at_vertex.end(),
                    [&](const HALFEDGE_s* h) { return h->edge == at_vertex.front()->edge; }))
        return at_vertex.front();
    const double vtol = vertex_tolerance(vertex);
    const vector p = vertex_point(vertex);
    cvec cs{}, ce{};
    const bounded_curve piece = piece_at_vertex(&cs, &ce, problem, p, vtol);
    for (HALFEDGE_s* h : at_vertex) {
        if (h->edge == nullptr) continue;
        HALFEDGE_s* next = h->forward;
        if (next == nullptr || next->edge == nullptr) continue;
        cvec hs{}, he{}, ns{}, ne{};
        bool hsense = true, nsense = true;
        const bounded_curve hb = QTP_bcurve_of_halfedge(&hsense, &hs, &he, h, true);
        const bounded_curve nb = QTP_bcurve_of_halfedge(&nsense, &ns, &ne, next, true);
        if (hb.start == nullptr || nb.start == nullptr) continue;
        bounded_curve curves[3];
        bool into[3];
        double tolerances[3];
        const double htol = IFA__tolerance_or(h->edge->tolerance, IFA__half_precision());
        const double ntol = IFA__tolerance_or(next->edge->tolerance, IFA__half_precision());
        if (face->sense == '+') {
            curves[0] = nb;
            tolerances[0] = ntol;
            curves[2] = hb;
            tolerances[2] = htol;
        } else {
            curves[0] = hb;
            tolerances[0] = htol;
            curves[2] = nb;
            tolerances[2] = ntol;
        }
        curves[1] = piece;
        tolerances[1] = problem->tolerance;
        // A halfedge's bounded curve runs its way when the sense flag is
        // set, against it otherwise; that tells which end lies at the vertex
        // even on a closed edge, whose two ends both lie there.
        into[0] = face->sense == '+' ? !nsense : hsense;
        into[1] = side == 0;
        into[2] = face->sense == '+' ? hsense : !nsense;
        int order[3] = {0, 0, 0};
        const double common = std::max(vtol, problem->tolerance);
        const int answer =
            QCU_curves_order(order, 3, curves, into, p, face->surface, tolerances, common, IFA__is_set(vertex->tolerance), nullptr);
        if (answer == 1 || answer == 2) continue;
        if (order[1] == 1 && order[2] == 2) return h;
    }
    return nullptr;
}

}  // namespace

// Whether the side was decided from the types of the ends at the vertex.
bool IFA__side_from_neighbours(HALFEDGE_s** out, IFA_problem_t* problem, IFA_e* end, VERTEX_s* vertex, int side,
                               bool other_side_coincident)
{
    *out = nullptr;
    std::vector<HALFEDGE_s*> face_halfedges;
    for (HALFEDGE_s* h : face_halfedges_at(problem->face, vertex))
        if (h->edge != nullptr) face_halfedges.push_back(h);
    if (face_halfedges.size() != 1) return false;
    // A spur: the halfedge arriving at its tip is followed in its loop by
    // the other halfedge of the same edge, which answers either side.
    for (HALFEDGE_s* h : face_halfedges) {
        HALFEDGE_s* next = h->forward;
        if (next != nullptr && next != h && next->edge == h->edge && next->loop != nullptr && next->loop->face == problem->face) {
            *out = next;
            return true;
        }
    }
    // The face's halfedge at the vertex (the one running to it) answers
    // either side.
    HALFEDGE_s* at_vertex = face_halfedges.front();
    int enters = 0, leaves = 0;
    IFA_e* e = end;
    for (int k = 0; k < problem->ring_count && e->vertex == vertex; ++k) {
        if (e->type == IFA_enter) ++enters;
        if (e->type == IFA_leave) ++leaves;
        e = e->ring_next;
        if (e == problem->ring_head) break;
    }
    const auto decide = [&](bool entering) {
        if (entering)
            *out = side == 1 ? at_vertex : nullptr;
        else
            *out = side == 0 ? at_vertex : nullptr;
        return true;
    };
    if (other_side_coincident) {
        if (enters > 0) return decide(true);
        if (leaves > 0) return decide(false);
    } else {
        if (enters == 2) return decide(true);
        if (leaves == 2) return decide(false);
    }
    // A curve that starts (or ends) at a point of the surface without
    // parameters, such as an apex, is not inside the face on that side.
    bool rest_at_vertex = true;
    e = end->ring_next;
    for (int k = 0; k < problem->ring_count && e != problem->ring_head; ++k, e = e->ring_next)
        if (e->vertex != vertex) rest_at_vertex = false;
    if ((side == 0 && end == problem->ring_head) || (side == 1 && rest_at_vertex)) {
        svec s{};
        s.surface = problem->face->surface;
        s.pvec = side == 0 ? problem->start->pvec : problem->end->pvec;
        s.u = s.v = NULL_DOUBLE;
        if (QSU_parameterise_svec(&s) == 1) {
            *out = nullptr;
            return true;
        }
    }
    return false;
}

namespace {

void give_role_by_position(IFA_problem_t* problem, IFA_e* e)
{
    if (e->curve_position == IFA_start_curve) {
        e->interval_type = IFA_start;
    } else if (e->curve_position == IFA_end_curve) {
        e->interval_type = IFA_end;
    } else {
        e->interval_type = IFA_start;
        IFA_link_ecvec(problem, e, copy_with(e, e->type, IFA_end, e->halfedge));
    }
}

void make_contact_pair(IFA_problem_t* problem, IFA_e* e)
{
    e->type = IFA_contact_point;
    e->interval_type = IFA_end_p;
    IFA_link_ecvec(problem, e, copy_with(e, IFA_contact_point, IFA_start_p, e->halfedge));
}

// Whether the vertex sits at the apex of a horn torus (major and minor
// radii equal within `RES_linear`), at its centre.
bool IFA__at_torus_apex(const FACE_s* face, const VERTEX_s* vertex)
{
    if (face->surface == nullptr || DS_node_type(face->surface) != TORUS_nt) return false;
    const auto* torus = static_cast<const TORUS_s*>(static_cast<const void*>(face->surface));
    if (std::fabs(torus->major_radius - torus->minor_radius) > RES_linear()) return false;
    return IFA__within(vertex_point(vertex), torus->centre, RES_linear());
}

// A halfedge of the along list whose edge ends at the vertex, or null.
HALFEDGE_s* listed_halfedge_at(LIST_s* along, const VERTEX_s* vertex)
{
    if (along == nullptr) return nullptr;
    for (int k = 1; k <= (1 << 20); ++k) {
        auto* h = reinterpret_cast<HALFEDGE_s*>(LIS_pointer_at(along, k));
        if (h == nullptr) return nullptr;
        if (h->vertex == vertex || (h->other != nullptr && h->other->vertex == vertex)) return h;
    }
    return nullptr;
}

// Where the middle of the problem's piece lies against the face.
int middle_in_face(const IFA_problem_t* problem)
{
    cvec s = *problem->start, e = *problem->end, mid{};
    if (QCU_mid_cvec(&mid, &s, &e, 0) == 4) return QTP_point_failed;
    svec at{};
    at.surface = problem->face->surface;
    at.pvec = mid.pvec;
    at.u = at.v = NULL_DOUBLE;
    int result = QTP_point_failed;
    node* topology = nullptr;
    QTP_point_in_face(&result, &topology, &at, 1, problem->face, nullptr);
    return result;
}

// The provisional role of an apex end among others, settled after the walk.
constexpr unsigned char provisional_role = 5;

// Walks the ring once and gives every end its role; false on failure.
bool massage_ecvecs(IFA_problem_t* problem, LIST_s* along)
{
    FACE_s* face = problem->face;
    const std::vector<IFA_e*> snapshot = ring_of(problem);
    const int n = static_cast<int>(snapshot.size());
    std::vector<char> removed(n, 0);
    IFA_e* last_entry_pair = nullptr;  // the second end of the entry contact merged last
    const auto index_of = [&](const IFA_e* e) {
        for (int k = 0; k < n; ++k)
            if (!removed[k] && snapshot[k] == e) return k;
        return -1;
    };
    for (int k = 0; k < n; ++k) {
        if (removed[k]) continue;
        IFA_e* end = snapshot[k];
        if (end->interval_type != IFA_unset) continue;
        VERTEX_s* vertex = end->vertex;
        if (vertex != nullptr && !is_lone_vertex(face, vertex)) {
            const double reach = vertex_tolerance(vertex) + problem->tolerance;
            const bool at_start = !problem->ends_coincide && IFA__within(vertex_point(vertex), problem->start->pvec, reach);
            const bool at_end = !problem->ends_coincide && IFA__within(vertex_point(vertex), problem->end->pvec, reach);
            IFA_e* arriving_coi = at_start ? nullptr : IFA__coincident_end_at(problem, vertex, true);
            IFA_e* leaving_coi = at_end ? nullptr : IFA__coincident_end_at(problem, vertex, false);
            HALFEDGE_s* arriving = nullptr;
            HALFEDGE_s* leaving = nullptr;
            // On a vertex with one halfedge of the face, a listed halfedge
            // along which the curve runs decides the side at its ends.
            bool listed_leaving = false, listed_arriving = false;
            if (HALFEDGE_s* listed = listed_halfedge_at(along, vertex); listed != nullptr) {
                int n_at = 0;
                for (HALFEDGE_s* h : face_halfedges_at(face, vertex)) n_at += h->edge != nullptr ? 1 : 0;
                HALFEDGE_s* via = listed->vertex == vertex ? listed : listed->backward;
                if (n_at == 1 && at_start && leaving_coi == nullptr) {
                    leaving = via;
                    listed_leaving = true;
                }
                if (n_at == 1 && at_end && arriving_coi == nullptr) {
                    arriving = via;
                    listed_arriving = true;
                }
            }
            if (!listed_arriving && arriving_coi == nullptr && !at_start &&
                !IFA__side_from_neighbours(&arriving, problem, end, vertex, 0, leaving_coi != nullptr))
                arriving = IFA__side_by_geometry(problem, end, vertex, 0);
            if (!listed_leaving && leaving_coi == nullptr && !at_end &&
                !IFA__side_from_neighbours(&leaving, problem, end, vertex, 1, arriving_coi != nullptr))
                leaving = IFA__side_by_geometry(problem, end, vertex, 1);
            bool gave = false;
            if (arriving_coi != nullptr) {
                IFA_link_ecvec(problem, end, copy_with(arriving_coi, arriving_coi->type, IFA_end, arriving_coi->halfedge));
                gave = true;
            } else if (arriving != nullptr) {
                IFA_e* c = copy_with(end, IFA_leave, IFA_end, arriving);
                IFA_link_ecvec(problem, end, c);
                gave = true;
            }
            if (leaving_coi != nullptr) {
                IFA_link_ecvec(problem, end, copy_with(leaving_coi, leaving_coi->type, IFA_start, leaving_coi->halfedge));
                gave = true;
            } else if (leaving != nullptr) {
                IFA_link_ecvec(problem, end, copy_with(end, IFA_enter, IFA_start, leaving));
                gave = true;
            }
            if (!gave) {
                IFA_link_ecvec(problem, end, copy_with(end, IFA_contact_point, IFA_start_p, nullptr));
                IFA_link_ecvec(problem, end, copy_with(end, IFA_contact_point, IFA_end_p, nullptr));
                // The start_p copy went in first, so it precedes the end_p one.
            }
            // Unlink the end and the ends after it at the same vertex.
            IFA_e* e = end;
            for (int guard = 0; guard < n && e != nullptr && e->vertex == vertex && e->interval_type == IFA_unset; ++guard) {
                IFA_e* next = e->ring_next;
                const int at = index_of(e);
                if (at < 0) break;
                removed[at] = 1;
                const bool last = problem->ring_count == 1;
                IFA_unlink_ecvec(problem, e);
                if (last) break;
                e = next;
            }
            // Coincident ends at this vertex were copied; drop their originals.
            for (int j = 0; j < n; ++j) {
                if (removed[j] || snapshot[j]->vertex != vertex || !IFA__is_coincident(snapshot[j])) continue;
                if (snapshot[j] != arriving_coi && snapshot[j] != leaving_coi) continue;
                removed[j] = 1;
                IFA_unlink_ecvec(problem, snapshot[j]);
            }
            continue;
        }
        if (vertex != nullptr) {  // a lone vertex
            if (!IFA__at_torus_apex(face, vertex)) {
                give_role_by_position(problem, end);
            } else if (problem->ring_count == 1) {
                const int where = middle_in_face(problem);
                if (where == QTP_point_inside)
                    give_role_by_position(problem, end);
                else if (where == QTP_point_outside)
                    make_contact_pair(problem, end);
                else
                    return false;
            } else {
                end->interval_type = provisional_role;
            }
            continue;
        }
        // Two close ends without vertices.
        IFA_e* next = end->ring_next;
        if (next != end && next->vertex == nullptr && next->interval_type == IFA_unset &&
            IFA__squared_distance(end->curve_cvec.pvec, next->curve_cvec.pvec) <
                std::pow(IFA__ecvec_tol(problem, end) + IFA__ecvec_tol(problem, next), 2)) {
            const bool ca = IFA__is_coincident(end) || end->type == IFA_unset_ecvec;
            const bool cb = IFA__is_coincident(next) || next->type == IFA_unset_ecvec;
            if ((!ca && !cb) || (ca && cb && end->type == next->type)) {
                const bool entry = (end->type == IFA_enter && next->type != IFA_leave) ||
                                   (next->type == IFA_enter && end->type != IFA_leave);
                const bool exit = (end->type == IFA_leave && next->type != IFA_enter) ||
                                  (next->type == IFA_leave && end->type != IFA_enter);
                end->type = next->type = IFA_contact_point;
                end->interval_type = IFA_start_p;
                next->interval_type = IFA_end_p;
                // Between an entry contact and the exit contact right after
                // it the curve lies inside the face.
                if (exit && last_entry_pair != nullptr && last_entry_pair->ring_next == end &&
                    last_entry_pair->curve_position != IFA_end_curve && end->curve_position != IFA_start_curve &&
                    !IFA__within(last_entry_pair->curve_cvec.pvec, end->curve_cvec.pvec,
                            IFA__ecvec_tol(problem, last_entry_pair) + IFA__ecvec_tol(problem, end))) {
                    IFA_link_ecvec(problem, end, copy_with(last_entry_pair, IFA_enter, IFA_start, last_entry_pair->halfedge));
                    IFA_link_ecvec(problem, end, copy_with(end, IFA_leave, IFA_end, end->halfedge));
                }
                last_entry_pair = entry ? next : nullptr;
                continue;
            }
            IFA_e* drop = ca && cb ? next : (ca ? next : end);
            const int at = index_of(drop);
            if (at >= 0) removed[at] = 1;
            IFA_unlink_ecvec(problem, drop);
            if (drop == end) continue;
        }
        switch (end->type) {
        case IFA_coincident:
        case IFA_coincident_reversed:
        case IFA_unset_ecvec:
            give_role_by_position(problem, end);
            break;
        case IFA_internal:
            if (end->curve_position == IFA_start_curve) {
                end->interval_type = IFA_start;
            } else if (end->curve_position == IFA_end_curve) {
                end->interval_type = IFA_end;
            } else if ((end->ring_previous->type == IFA_leave && end->ring_next->type == IFA_enter)) {
                ERR_report(module, file, "massage_ecvecs", ERR_warning, 0, "Going into dodgy recovery code");
                make_contact_pair(problem, end);
            } else if (problem->tolerance > RES_linear() && end->ring_next->type == IFA_enter &&
                       end->ring_next != problem->ring_head) {
                make_contact_pair(problem, end);
            } else {
                end->interval_type = IFA_start;
                IFA_link_ecvec(problem, end, copy_with(end, IFA_internal, IFA_end, end->halfedge));
            }
            break;
        case IFA_external:
            make_contact_pair(problem, end);
            break;
        case IFA_enter:
            if (end->curve_position == IFA_end_curve)
                make_contact_pair(problem, end);
            else
                end->interval_type = IFA_start;
            break;
        case IFA_leave:
            if (end->curve_position == IFA_start_curve)
                make_contact_pair(problem, end);
            else
                end->interval_type = IFA_end;
            break;
        default:
            break;
        }
    }
    if (problem->ring_head == nullptr) return true;
    for (IFA_e* e : ring_of(problem)) {
        if (e->interval_type != provisional_role) continue;
        if (e->ring_next->interval_type == IFA_end)
            e->interval_type = IFA_start;
        else if (e->ring_previous->interval_type == IFA_start)
            e->interval_type = IFA_end;
    }

    // The curve starts or ends inside the face.
    IFA_e* head = problem->ring_head;
    const bool head_at_start = IFA__within(head->curve_cvec.pvec, problem->start->pvec, RES_linear()) ||
                               IFA__within(head->ring_previous->curve_cvec.pvec, problem->start->pvec, RES_linear());
    if (!problem->periodic && !(problem->ends_coincide && head_at_start)) {
        if (head->interval_type == IFA_end) {
            IFA_e* s = IFA_new_ecvec(nullptr, nullptr, nullptr, problem->start, IFA_start_curve, IFA_unusable);
            s->interval_type = IFA_start;
            // Along the head's edge from the curve's start: a coincident
            // stretch, whose type the head takes too.
            cvec es{}, ee{};
            const int along = head->halfedge == nullptr ? -1
                              : IFA__coi(&es, &ee, *problem->start, head->curve_cvec, problem->tolerance,
                                         IFA__ecvec_tol(problem, head), head->halfedge, problem);
            if (along >= 0) {
                s->halfedge = head->halfedge;
                s->edge_cvec = es;
                s->type = along == 0 ? IFA_coincident : IFA_coincident_reversed;
                head->type = s->type;
            }
            IFA_link_ecvec(problem, head, s);
        }
        IFA_e* last = problem->ring_head->ring_previous;
        if (last->interval_type == IFA_start) {
            IFA_e* e = IFA_new_ecvec(nullptr, nullptr, nullptr, problem->end, IFA_end_curve, IFA_unusable);
            e->interval_type = IFA_end;
            cvec es{}, ee{};
            const int along = last->halfedge == nullptr ? -1
                              : IFA__coi(&es, &ee, last->curve_cvec, *problem->end, IFA__ecvec_tol(problem, last),
                                         problem->tolerance, last->halfedge, problem);
            if (along >= 0) {
                e->halfedge = last->halfedge;
                e->edge_cvec = ee;
                e->type = along == 0 ? IFA_coincident : IFA_coincident_reversed;
                last->type = e->type;
            }
            IFA_e* keep = problem->ring_head;
            IFA_link_ecvec(problem, keep, e);
            problem->ring_head = keep;
        }
    } else if (problem->ends_coincide && head->interval_type == IFA_end) {
        problem->ring_head = head->ring_next;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Pairs and repairs
// ---------------------------------------------------------------------------

bool pair_ok(const IFA_e* lower, const IFA_e* upper)
{
    if (lower->interval_type == IFA_start_p) return upper->interval_type == IFA_end_p;
    if (lower->interval_type != IFA_start || upper->interval_type != IFA_end) return false;
    const auto lower_ok = [](int t) { return t == IFA_unusable || t == IFA_internal || t == IFA_enter || t == IFA_vertex; };
    const auto upper_ok = [](int t) { return t == IFA_unusable || t == IFA_internal || t == IFA_leave || t == IFA_vertex; };
    if (lower_ok(lower->type) && upper_ok(upper->type)) return true;
    return IFA__is_coincident(lower) && lower->type == upper->type && lower->halfedge == upper->halfedge;
}

bool IFA__ring_pairs_ok(const IFA_problem_t* problem)
{
    if (problem->ring_count % 2 != 0) return false;
    const std::vector<IFA_e*> ends = ring_of(problem);
    for (std::size_t k = 0; k + 1 < ends.size(); k += 2)
        if (!pair_ok(ends[k], ends[k + 1])) return false;
    return true;
}

bool IFA__repair_unset_ends(IFA_problem_t* problem)
{
    bool changed = false;
    for (IFA_e* e : ring_of(problem)) {
        if (e->type != IFA_unset_ecvec) continue;
        const int next = e->ring_next->type, previous = e->ring_previous->type;
        const bool at_start = e->curve_position == IFA_start_curve &&
                              (next == IFA_external || next == IFA_enter || next == IFA_contact_point);
        const bool at_end = e->curve_position == IFA_end_curve &&
                            (previous == IFA_external || previous == IFA_leave || previous == IFA_contact_point);
        if (at_start || at_end) {
            make_contact_pair(problem, e);
            changed = true;
        }
    }
    return changed && IFA__ring_pairs_ok(problem);
}

bool IFA__repair_enter_leave(IFA_problem_t* problem)
{
    if (problem->ring_count < 3 || problem->ring_count % 2 == 0) return false;
    IFA_e* head = problem->ring_head;
    IFA_e* last = head->ring_previous;
    if ((head->type == IFA_vertex || (head->type == IFA_enter && head->vertex != nullptr)) &&
        head->ring_next->type == IFA_enter) {
        make_contact_pair(problem, head);
    } else if ((last->type == IFA_vertex || (last->type == IFA_leave && last->vertex != nullptr)) &&
               last->ring_previous->type == IFA_leave) {
        make_contact_pair(problem, last);
    } else {
        const std::vector<IFA_e*> ends = ring_of(problem);
        const int n = static_cast<int>(ends.size());
        bool changed = false;
        for (int k = 0; k + 2 < n; ++k)
            if (ends[k]->type == IFA_enter && ends[k + 1]->type == IFA_contact_point &&
                ends[k + 2]->type == IFA_contact_point) {
                IFA_link_ecvec(problem, ends[k + 1], copy_with(ends[k + 1], IFA_leave, IFA_end, ends[k + 1]->halfedge));
                changed = true;
                break;
            }
        for (int k = n - 1; k >= 2; --k)
            if (ends[k]->type == IFA_leave && ends[k - 1]->type == IFA_contact_point &&
                ends[k - 2]->type == IFA_contact_point) {
                IFA_link_ecvec(problem, ends[k], copy_with(ends[k - 1], IFA_enter, IFA_start, ends[k - 1]->halfedge));
                changed = true;
                break;
            }
        if (!changed) return false;
    }
    return IFA__ring_pairs_ok(problem);
}

// Whether the vertex point lies on an edge of the face that does not end
// at the vertex.
bool IFA__vertex_on_other_edge(const IFA_problem_t* problem, const VERTEX_s* vertex)
{
    constexpr int limit = 1 << 22;
    const double vtol = vertex_tolerance(vertex);
    int n = 0;
    for (LOOP_s* loop = problem->face->loop; loop != nullptr && n < limit; loop = loop->next, ++n) {
        HALFEDGE_s* h = loop->halfedge;
        for (int k = 0; h != nullptr && k < limit; ++k) {
            const VERTEX_s* far = h->other != nullptr ? h->other->vertex : nullptr;
            if (h->edge != nullptr && h->vertex != vertex && far != vertex) {
                tol_bounded_curve piece{};
                tol_cvec ts{}, te{};
                bool sense = true;
                cvec on{};
                if (QTP_tol_bcurve_of_halfedge(&piece, &sense, &ts, &te, h, true) != nullptr &&
                    COI_pvec_bcurve_apprx(&on, vertex_point(vertex), vtol, &piece))
                    return true;
            }
            h = h->forward;
            if (h == loop->halfedge) break;
        }
    }
    return false;
}

bool IFA__repair_stray_vertices(IFA_problem_t* problem)
{
    if (problem->ring_count <= 2) return false;
    bool changed = false;
    for (int round = 0, rounds = problem->ring_count; round < rounds && !IFA__ring_pairs_ok(problem); ++round) {
        const std::vector<IFA_e*> ends = ring_of(problem);
        IFA_e* stray = nullptr;
        for (std::size_t k = 0; k < ends.size() && stray == nullptr; k += 2) {
            IFA_e* a = ends[k];
            IFA_e* b = ends[(k + 1) % ends.size()];
            if (k + 1 < ends.size() && pair_ok(a, b)) continue;
            for (IFA_e* e : {a, b})
                if (stray == nullptr && e->vertex != nullptr && !IFA__is_coincident(e) &&
                    IFA__vertex_on_other_edge(problem, e->vertex))
                    stray = e;
        }
        if (stray == nullptr) break;
        IFA_unlink_ecvec(problem, stray);
        changed = true;
    }
    return changed && IFA__ring_pairs_ok(problem);
}

}  // namespace

// The halfedge of the face from vertex a to vertex b, else from b to a;
// null when no edge of the face joins them.
HALFEDGE_s* IFA__halfedge_between_vertices(const FACE_s* face, const VERTEX_s* a, const VERTEX_s* b)
{
    for (HALFEDGE_s* h : face_halfedges_at(face, b))
        if (h->edge != nullptr && h->other != nullptr && h->other->vertex == a) return h;
    for (HALFEDGE_s* h : face_halfedges_at(face, a))
        if (h->edge != nullptr && h->other != nullptr && h->other->vertex == b) return h;
    return nullptr;
}

double IFA__repair_tolerance(const IFA_problem_t* problem, const EDGE_s* edge)
{
    double t = NULL_DOUBLE;
    if (IFA__is_set(problem->coincidence_tolerance)) {
        t = problem->coincidence_tolerance;
    } else {
        const double edge_tol = edge != nullptr ? IFA__tolerance_or(edge->tolerance, IFA__half_precision()) : IFA__half_precision();
        t = std::max(2.0 * (edge_tol + problem->tolerance), 1e-6);
    }
    if (IFA__is_set(problem->coincidence_cap)) t = std::min(t, problem->coincidence_cap);
    return t;
}

bool IFA__repair_tolerant_coincidence(IFA_problem_t* problem)
{
    if (problem->ring_count < 2) return false;
    bool changed = false;
    const std::vector<IFA_e*> ends = ring_of(problem);
    const std::size_t n = ends.size();
    for (std::size_t k = 0; k + 1 < n; ++k) {
        IFA_e* a = ends[k];
        IFA_e* b = ends[k + 1];
        if (a->vertex == nullptr || b->vertex == nullptr || a->vertex == b->vertex) continue;
        if (IFA__is_coincident(a) && IFA__is_coincident(b) && a->halfedge == b->halfedge) continue;
        HALFEDGE_s* h = IFA__halfedge_between_vertices(problem->face, a->vertex, b->vertex);
        if (h == nullptr) continue;
        const double repair = IFA__repair_tolerance(problem, h->edge);
        const double ta = std::max(repair, IFA__ecvec_tol(problem, a));
        const double tb = std::max(repair, IFA__ecvec_tol(problem, b));
        if (IFA__within(vertex_point(a->vertex), vertex_point(b->vertex), ta + tb)) continue;
        IFA_problem_t widened = *problem;
        widened.tolerance = std::max(problem->tolerance, repair);
        cvec ea{}, eb{};
        const int along = IFA__coi(&ea, &eb, a->curve_cvec, b->curve_cvec, ta, tb, h, &widened);
        if (along < 0) continue;
        const unsigned char type = along == 0 ? IFA_coincident : IFA_coincident_reversed;
        a->tolerance = ta;
        b->tolerance = tb;
        // The lower end: an end closing the interval before keeps that role
        // and a coincident copy opens the stretch after it.
        IFA_e* lower = a;
        if (a->interval_type == IFA_end || a->interval_type == IFA_end_p) {
            lower = copy_with(a, type, IFA_start, h);
            IFA_link_ecvec(problem, b, lower);
        }
        lower->type = type;
        lower->interval_type = IFA_start;
        lower->halfedge = h;
        lower->edge_cvec = ea;
        lower->interval_ctol = repair;
        IFA_e* upper = b;
        if (b->interval_type == IFA_start || b->interval_type == IFA_start_p) {
            upper = copy_with(b, type, IFA_end, h);
            IFA_link_ecvec(problem, b, upper);
        }
        upper->type = type;
        upper->interval_type = IFA_end;
        upper->halfedge = h;
        upper->edge_cvec = eb;
        upper->interval_ctol = repair;
        IFA_mark_edge_for_tol(h->edge);
        changed = true;
    }
    return changed && IFA__ring_pairs_ok(problem);
}

namespace {

bool IFA__repair_ring(IFA_problem_t* problem)
{
    if (IFA__repair_tolerant_coincidence(problem)) return true;
    if (IFA__repair_unset_ends(problem)) return true;
    if (IFA__repair_enter_leave(problem)) return true;
    if (IFA__repair_stray_vertices(problem)) return true;
    problem->ok = 0;
    return false;
}

int IFA__pair_ecvecs(IFA_i** result, IFA_problem_t* problem)
{
    *result = nullptr;
    IFA_i* last = nullptr;
    const std::vector<IFA_e*> ends = ring_of(problem);
    if (ends.size() % 2 != 0) {
        problem->ok = 0;
        return 3;
    }
    for (std::size_t k = 0; k + 1 < ends.size(); k += 2) {
        IFA_e* lower = ends[k];
        IFA_e* upper = ends[k + 1];
        if (!pair_ok(lower, upper)) {
            *result = nullptr;
            problem->ok = 0;
            return 3;
        }
        if (lower->type == IFA_coincident_reversed) lower->type = IFA_coincident;
        if (upper->type == IFA_coincident_reversed) upper->type = IFA_coincident;
        const double tl = IFA__ecvec_tol(problem, lower), tu = IFA__ecvec_tol(problem, upper);
        lower->tolerance = tl;
        upper->tolerance = tu;
        IFA_i* interval = IFA_new_interval();
        interval->face = problem->face;
        interval->curve = lower->curve_cvec.curve;
        interval->lower = lower;
        interval->upper = upper;
        lower->interval = upper->interval = interval;
        const bool close = !problem->ends_coincide &&
                           IFA__squared_distance(lower->curve_cvec.pvec, upper->curve_cvec.pvec) < (tl + tu) * (tl + tu);
        if (lower->interval_type == IFA_start_p || close)
            interval->type = IFA_point;
        else if (!IFA__is_coincident(lower))
            interval->type = IFA_in_face;
        else
            interval->type = IFA_on_edge;
        double ctol = problem->tolerance;
        if (IFA__is_set(lower->interval_ctol)) ctol = std::max(ctol, lower->interval_ctol);
        if (IFA__is_set(upper->interval_ctol)) ctol = std::max(ctol, upper->interval_ctol);
        if (interval->type == IFA_on_edge && lower->halfedge != nullptr && lower->halfedge->edge != nullptr)
            ctol = std::max(ctol, IFA__tolerance_or(lower->halfedge->edge->tolerance, IFA__half_precision()));
        interval->curve_tolerance = ctol;
        lower->interval_ctol = upper->interval_ctol = ctol;
        if (last == nullptr)
            *result = interval;
        else
            last->next = interval;
        last = interval;
    }
    return *result != nullptr ? 1 : 0;
}

}  // namespace

int IFA__make_intervals(IFA_i** result, IFA_problem_t* problem, LIST_s* along)
{
    *result = nullptr;
    if (!problem->ok) return 3;
    if (problem->ring_count > 1 && !order_cvecs(problem)) {
        problem->ok = 0;
        return 3;
    }
    IFA__coerce_ends_to_vertex(problem);
    IFA__find_missed_coincidences(problem, along);
    if (!massage_ecvecs(problem, along) || !problem->ok) {
        problem->ok = 0;
        return 3;
    }
    if (!IFA__ring_pairs_ok(problem) && !IFA__repair_ring(problem)) return 3;
    return IFA__pair_ecvecs(result, problem);
}
