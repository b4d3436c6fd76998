// BLE_TRACE_BOUNDARY: running one boundary of a blend over the faces of a
// blend corner. From a point on a face it intersects the face's surface
// with the blend surface, cuts the curve where it meets another boundary of
// the corner, reaches the end point or leaves the face, and appends one
// interval per face to the boundary, face after face.
//
// Kept true: at most ten steps are taken; every walk over results, chains,
// loops and boundaries is bounded; the boundary's chain stays consistent
// (owner, first and last, next and previous) after every step, and
// intervals made before a failure stay in it except when the trace ends on
// the wrong corner side, where only the first step's interval is kept. The
// work records are read, never changed; geometry made here is temporary.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/ifa.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/model/mod.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Bounds the list walks below. A walk that reaches the bound just stops, and whatever lies further
// along the list is treated as absent.
constexpr int trace_walk_limit = 1 << 16;
constexpr int trace_step_limit = 10;

bool is_set(double t) { return t != NULL_DOUBLE; }

// Shared by all traces. While it is null, trace_step uses ISS_intersect_at_pvec.
BLE_trace_intersector_fn trace_intersector = nullptr;

double half_session() { return 0.5 * RES_session_linear(); }

// The tolerance, or half the session linear precision when it is null or
// tiny.
double step_tolerance(double t) { return !is_set(t) || RES_is_within_half_precision(t) ? half_session() : t; }

double gap(vector a, vector b) { return BLE__snapped_length(a - b); }

node* face_surface(const FACE_s* f) { return f != nullptr ? f->surface : nullptr; }

FACE_s* face_across(const HALFEDGE_s* he) { return he != nullptr ? BLE__he_face(he->other) : nullptr; }

// Null when the face or its shell is missing, so code comparing two bodies has to rule out null
// first, or two faces without a body would count as belonging together.
node* body_of(const FACE_s* f)
{
    return f != nullptr && f->shell != nullptr ? reinterpret_cast<node*>(f->shell->body) : nullptr;
}

// Null stands both for a missing edge and for an edge without its own tolerance. Callers test the
// answer with is_set before comparing it.
double edge_tolerance(const HALFEDGE_s* he)
{
    return he != nullptr && he->edge != nullptr ? he->edge->tolerance : NULL_DOUBLE;
}

// One branch of intersection curve followed from the current point, with
// the kind of end a meeting gave it (0 none, 2 to 5 the boundary met).
struct branch {
    // The two ends follow the sense of the curve, not the direction of the trace. near_end and
    // far_end choose between them: going forward the trace leaves from start, going backward from
    // end.
    cvec start;
    cvec end;
    // 2 and 3 stand for side[0] and side[1] of the work record, 4 and 5 for cap[0] and cap[1].
    int kind;
    // The interval of the other boundary that was hit. It is set and cleared together with kind.
    BLE_interval* met;
    // The neighbouring record on which the trace goes on after a cap meeting. Null there makes the
    // trace stop with the kind as its answer.
    BLE_vertex_work_record* next_record;
};

// Returns a reference, so that assigning to the result moves that end of the branch itself.
cvec& near_end(branch& b, bool forward) { return forward ? b.start : b.end; }
cvec& far_end(branch& b, bool forward) { return forward ? b.end : b.start; }

// The work record's tolerance in distance tests: the session linear
// precision when it is null or tiny.
double record_test_tolerance(const BLE_vertex_work_record* w)
{
    // Falls back to the whole session precision, where step_tolerance falls back to half of it.
    const double t = w->tolerance;
    return !is_set(t) || RES_is_within_half_precision(t) ? RES_session_linear() : t;
}

// Coinciding ends do not mean an empty branch: once trace_step has tied a periodic curve to the
// current point, both ends lie there and the branch stands for the full turn.
bool is_point(const branch& b) { return BLE__coincide(b.start.pvec, b.end.pvec, RES_linear()); }

// Adds the box of the boundary's intervals (a point interval by the middle
// of its ends) to `region`.
void add_boundary_box(box& region, const BLE_boundary* b)
{
    if (b == nullptr) return;
    int n = 0;
    for (const BLE_interval* i = b->first; i != nullptr && n < trace_walk_limit; i = i->next, ++n) {
        // The range test relies on the point types lying next to each other in the enumeration.
        if (i->type >= BLE_pnt_face && i->type <= BLE_pnt_face_ext) {
            MAT_box_add_point(region, 0.5 * (i->start.pvec + i->end.pvec));
            continue;
        }
        cvec s = i->start, e = i->end;
        box piece = null_box;
        if (s.curve != nullptr && QCU_box(&piece, &s, &e, false) == 0) {
            // Two opposite corners are enough to widen the region by the whole box of the piece.
            MAT_box_add_point(region, {piece.x.low, piece.y.low, piece.z.low});
            MAT_box_add_point(region, {piece.x.high, piece.y.high, piece.z.high});
        } else {
            // Without a curve or a box only the two ends count, so any bulge of the curve between
            // them is not covered.
            MAT_box_add_point(region, s.pvec);
            MAT_box_add_point(region, e.pvec);
        }
    }
}

// The box margin from the work record's point pairs; null when it has none.
double point_pair_margin(const BLE_vertex_work_record* w)
{
    // Ends up as the largest value over the usable pairs; pairs with a null point are passed over.
    double margin = NULL_DOUBLE;
    for (const BLE_he_point_pair* p : w->pairs) {
        if (p == nullptr || vector_is_null(p->pv[0]) || vector_is_null(p->pv[1])) continue;
        // Two points 3 apart without a spine point give 6. With a spine point 2 from one and 2.5
        // from the other the pair gives 4.5.
        const double m = vector_is_null(p->spine_point) ? 2.0 * gap(p->pv[0], p->pv[1])
                                                        : gap(p->pv[0], p->spine_point) + gap(p->pv[1], p->spine_point);
        if (!is_set(margin) || m > margin) margin = m;
    }
    return margin;
}

// Expects a box that already holds something, since the limits of a null box are null values and
// not numbers to shift. trace_step checks for this before calling.
void grow(box& b, double d)
{
    b.x.low -= d;
    b.y.low -= d;
    b.z.low -= d;
    b.x.high += d;
    b.y.high += d;
    b.z.high += d;
}

// The halfedge with an open edge at the vertex (through any face's loops
// at it); null when none.
HALFEDGE_s* open_halfedge_at(VERTEX_s* v) { return v != nullptr ? BLE_vertex_open_halfedge(v, nullptr) : nullptr; }

// Detaches the IFA interval from its result list.
void detach_ifa(IFA_i** list, IFA_i* target)
{
    // Walks the links rather than the nodes, so taking out the head needs no case of its own. If
    // the target is not in the list, nothing changes.
    int n = 0;
    for (IFA_i** at = list; *at != nullptr && n < trace_walk_limit; at = &(*at)->next, ++n)
        if (*at == target) {
            *at = target->next;
            target->next = nullptr;
            return;
        }
}

// Links the interval into the boundary at the head or the tail.
void link_interval(BLE_boundary* b, BLE_interval* i, bool at_tail)
{
    // Forward traces add at the tail and backward ones at the head, so the chain reads in the
    // sense of the curves whichever way it was traced.
    i->owner = b;
    if (b->first == nullptr) {
        b->first = b->last = i;
        i->next = i->previous = nullptr;
    } else if (at_tail) {
        i->previous = b->last;
        i->next = nullptr;
        b->last->next = i;
        b->last = i;
    } else {
        i->next = b->first;
        i->previous = nullptr;
        b->first->previous = i;
        b->first = i;
    }
}

// The intersection-curve pieces of a step as branches.
bool intersection_branches(std::vector<branch>* out, const ISS_segment& results, vector P, bool forward,
                           bool override_given, bool start_he_given, bool* refused)
{
    std::vector<const ISS_segment*> pieces;
    int n = 0;
    // The chain begins with a structure held by value, so a head without a start is how an empty
    // result shows itself.
    for (const ISS_segment* s = &results; s != nullptr && s->start != nullptr && n < trace_walk_limit;
         s = s->next, ++n)
        if (s->end != nullptr) pieces.push_back(s);
    if (pieces.empty()) return false;
    // With several pieces, only those whose near end lies at the current point can carry the trace
    // on, and at most two come out. If none starts there the step fails.
    if (pieces.size() > 1) {
        const ISS_segment* first = nullptr;
        const ISS_segment* second = nullptr;
        for (const ISS_segment* s : pieces) {
            const cvec* near = forward ? s->start : s->end;
            if (!BLE__coincide(near->pvec, P, RES_linear())) continue;
            if (first == nullptr)
                first = s;
            else
                second = s;
        }
        if (first != nullptr) out->push_back({*first->start, *first->end, 0, nullptr, nullptr});
        if (second != nullptr) out->push_back({*second->start, *second->end, 0, nullptr, nullptr});
        return !out->empty();
    }
    const ISS_segment* s = pieces.front();
    out->push_back({*s->start, *s->end, 0, nullptr, nullptr});
    // A flagged single piece may be followed in either direction, so a second branch running the
    // opposite way is offered beside it.
    if (s->check_duplicates != 0) {
        if (!override_given && start_he_given) {
            *refused = true;
            return false;
        }
        // The flip has to act on a copy, because the first branch still uses the original curve in
        // its own sense.
        node* copy = GDS_plagiarize(s->start->curve, DS_temporary);
        if (copy != nullptr) {
            GDS_flip_sense(copy);
            // The reversed curve runs from the old end to the old start, so the points change
            // places. The old parameters do not hold on it, so they are left null and computed by
            // the two calls below.
            branch b{{copy, s->end->pvec, NULL_DOUBLE}, {copy, s->start->pvec, NULL_DOUBLE}, 0, nullptr, nullptr};
            QCU_parameterise_cvec(&b.start, 0);
            QCU_parameterise_cvec(&b.end, 0);
            out->push_back(b);
        }
    }
    return true;
}

}  // namespace

// Takes effect from the next step of any trace. Passing null brings back the default intersector.
void BLE__set_trace_intersector_seam(BLE_trace_intersector_fn fn) { trace_intersector = fn; }

// This numbering is relied on by meet_other_boundaries, which turns index 0, 1, 2 or 3 into
// meeting kind 2, 3, 4 or 5.
BLE_boundary* work_boundary(int index, BLE_vertex_work_record* record)
{
    if (record == nullptr) return nullptr;
    switch (index) {
    case 0:
    case 1:
        return record->side[index];
    case 2:
    case 3:
        return record->cap[index - 2];
    default:
        return nullptr;
    }
}

// Looks for the one face at a vertex that is neither the current face nor one of the record's two
// junction faces. With faces A (current), F0, F1 and X it finds X. A second different candidate Y
// gives 2, because the way on would be ambiguous. trace_step also fails when nothing was found.
int other_face_at_vertex(FACE_s* face, void* context)
{
    auto* c = static_cast<BLE_other_face_context*>(context);
    if (c == nullptr || face == nullptr || face == c->current) return 0;
    const BLE_junction_faces* faces = c->record != nullptr ? c->record->faces : nullptr;
    if (faces != nullptr && (face == faces->face[0] || face == faces->face[1])) return 0;
    // The same face may be reported more than once, for instance through two loops at the vertex,
    // and that is no conflict.
    if (c->found == nullptr || c->found == face) {
        c->found = face;
        return 0;
    }
    return 2;
}

namespace {

// The state of one trace between its steps.
struct trace_state {
    BLE_trace_request* q;
    BLE_boundary* boundary;
    // Moves to the exit point after each step that makes an interval, and is settled onto both
    // surfaces again at the start of the next one.
    vector P;
    FACE_s* face;
    // Starts as the request's record and moves to a neighbour after a cap meeting, so it can
    // differ from q->record.
    BLE_vertex_work_record* record;
    HALFEDGE_s* he;  // the current halfedge of a walk, or null
    // Counted up before each step, so the first step sees 1.
    int steps;
    int beside;  // the fbb boundary (0 or 1) the trace started beside, or -1
    BLE_interval* first_interval;
    // This and the three fields after it, other than first_visited, hold a meeting accepted in the
    // first step. They are needed when the trace later turns out to end on the wrong corner side.
    bool remembered;
    BLE_interval* remembered_met;
    vector remembered_point;
    int remembered_kind;
    int first_visited;  // the visited list's length before the trace
};

// What a branch's step found: the exit and the interval's makings.
struct step_exit {
    bool found;
    bool walk;           // along a halfedge rather than across the face
    IFA_i* ifa;          // the face intersection's interval (face steps)
    IFA_i* ifa_list;
    // Stays null until a step finds an exit. trace_step then puts the far end of the branch in its
    // place.
    vector point;
    HALFEDGE_s* he;
    VERTEX_s* vertex;
    HALFEDGE_s* step_he; // kept for the interval's imprint
    HALFEDGE_s* next_he; // the current halfedge of the next step (walks)
    FACE_s* next_face;   // set by a walk that moved onto P's face
    bool reached;        // the end point was reached on the branch
    int result;          // 1, or 7 for a walk that stopped short
    double tol;
};

// The halfedge walk of one branch (the current halfedge set).
int walk_step(step_exit* x, trace_state& s, branch& b, double tol, double wtol, node* blend)
{
    const bool forward = s.q->forward;
    const BLE_junction_faces* faces = s.record->faces;
    HALFEDGE_s* H = s.he;
    FACE_s* face_b = faces != nullptr ? faces->face[1] : nullptr;
    // True when the junction faces differ in convexity and the current halfedge lies on the body
    // of the second one. The loop is then walked the other way round.
    const bool S = faces != nullptr && faces->convex[0] != faces->convex[1] &&
                   body_of(BLE__he_face(H)) != nullptr && body_of(BLE__he_face(H)) == body_of(face_b);
    const auto next_of = [&](HALFEDGE_s* h) -> HALFEDGE_s* {
        if (h == nullptr) return nullptr;
        // A forward trace with S false follows h->forward. Changing either one of the two turns
        // the walk to h->backward, and changing both restores it.
        return forward == S ? h->backward : h->forward;
    };
    HALFEDGE_s* N = next_of(H);
    HALFEDGE_s* step_he = nullptr;
    bool meeting = false;
    vector meeting_point = null_vector;
    if (H == s.q->start_he) {
        step_he = H;
    } else {
        step_he = N;
        // The branch is first tried against the edge right after the current halfedge. Only if it
        // does not cross that edge is the one beyond it taken.
        if (!x->reached && N != nullptr && N->other != nullptr) {
            bool sense = false;
            cvec ns{}, ne{};
            QTP_bcurve_of_halfedge(&sense, &ns, &ne, N->other, true);
            bool single = false;
            vector X = null_vector;
            if (ns.curve != nullptr &&
                BLE_bcurve_meet_bcurve(&X, &single, &b.start, &b.end, &ns, &ne, blend, tol, true, false, forward,
                                       s.P) == 1) {
                meeting = true;
                meeting_point = X;
            } else {
                N = next_of(N);
            }
        }
    }
    // A negative answer makes trace_step set its result to 0 and try the next branch.
    if (N == nullptr || N->other == nullptr || step_he == nullptr) return -1;
    HALFEDGE_s* Ph = N->other;
    // A halfedge's vertex is its end. When the walk follows forward links, the partner of N ends
    // where N starts, so its own vertex is the one the walk arrives at. In the other direction it
    // is the partner's start.
    VERTEX_s* reached_vertex =
        forward != S ? Ph->vertex : (Ph->other != nullptr ? Ph->other->vertex : nullptr);
    HALFEDGE_s* P_next = next_of(Ph);
    bool sense = false;
    cvec cs{}, ce{};
    QTP_bcurve_of_halfedge(&sense, &cs, &ce, x->reached ? step_he : Ph, true);
    x->walk = true;
    x->he = Ph;
    x->vertex = reached_vertex;
    int L = 0;
    if (x->reached) {
        double etol = edge_tolerance(step_he);
        // A null edge tolerance counts as half the session precision, but a tiny one counts as the
        // whole of it.
        etol = !is_set(etol) ? half_session() : RES_is_within_half_precision(etol) ? RES_session_linear() : etol;
        cvec on{};
        // 1 if the end point lies on the halfedge's curve. Otherwise 0, which trace_step turns
        // into a walk that stopped short; the exit is the end point either way.
        L = cs.curve != nullptr && COI_pvec_cvecs_apprx(&on, s.q->end_point, &cs, &ce, std::max(wtol, etol)) ? 1 : 0;
        x->point = s.q->end_point;
        x->he = step_he;
    } else if (meeting) {
        cvec on{};
        L = COI_pvec_cvecs(&on, meeting_point, &b.start, &b.end, NULL_DOUBLE) ? 1 : 0;
        x->point = meeting_point;
        if (L == 1) x->next_face = BLE__he_face(Ph);
        // Without a next halfedge the following step is a face step, on the face across the edge
        // that was met.
        x->next_he = nullptr;
    } else {
        node* p_surface = face_surface(BLE__he_face(Ph));
        // The walk can only pass round the vertex when the edge beyond has the same convexity, the
        // edge between has no tolerance of its own, and exactly three edges meet there. Otherwise
        // it stays on the current halfedge and counts as stopped short.
        const bool back = p_surface == nullptr || P_next == nullptr ||
                          BLE_get_he_convexity(P_next, false) != BLE_get_he_convexity(step_he, false) ||
                          is_set(edge_tolerance(Ph)) ||
                          BLE_n_edges_at_he_vertex(reached_vertex == Ph->vertex ? Ph : Ph->other) != 3 ||
                          reached_vertex == nullptr || reached_vertex->point == nullptr;
        if (back) {
            x->next_he = H;
            L = 0;
        } else {
            // The vertex position is only a first guess. The exit has to lie on the blend, on the
            // current halfedge's surface and on a third surface at once.
            vector X = reached_vertex->point->pvec;
            node* third = p_surface;
            // Across a tangent edge the two face surfaces hardly differ in direction and would not
            // pin down a point. A surface cutting through the edge's curve takes the place of the
            // third one if it can be made.
            if (BLE_get_he_convexity(Ph, false) == BLE_tangent && cs.curve != nullptr) {
                node* cutting = CNS_intersecting_surface(p_surface, &cs, &ce, false);
                if (cutting != nullptr) third = cutting;
            }
            if (BLE__relax_to_3_sf(&X, blend, face_surface(BLE__he_face(H)), third, H, false) != 0) {
                x->next_he = H;
                L = 2;
            } else {
                cvec on{};
                if (COI_pvec_cvecs_apprx(&on, X, &b.start, &b.end, tol)) {
                    // A point on the branch but off the edge's curve gives 3, which trace_step
                    // treats as a failure of this branch.
                    L = BLE__point_on_edge_curve(Ph, X, tol, false, false) ? 1 : 3;
                    x->next_he = Ph;
                    x->next_face = BLE__he_face(Ph);
                    x->point = X;
                } else {
                    x->next_he = H;
                    L = 2;
                }
            }
        }
        if (vector_is_null(x->point)) x->point = far_end(b, forward).pvec;
    }
    // Left null on the start halfedge, at the end point and at a meeting, so intervals from those
    // steps get no imprint.
    x->step_he = H != s.q->start_he && !x->reached && !meeting ? step_he : nullptr;
    return L;
}

// The face step of one branch (no current halfedge): the face intersection.
int face_step(step_exit* x, trace_state& s, branch& b, double tol, double itol)
{
    const bool forward = s.q->forward;
    IFA_i* list = nullptr;
    const bool point = is_point(b);
    // A one-point branch stands for its whole closed curve, intersected from
    // the current point so that a piece of the result starts there.
    const double from[3] = {b.start.pvec.x, b.start.pvec.y, b.start.pvec.z};
    const int L = IFA_face_x_curve(&list, s.face, &b.start, &b.end, point ? 1 : IFA_no_singular_points,
                                   point ? from : nullptr, itol, nullptr, nullptr, false, 0, 0);
    // A branch wholly inside the face ends there (at the end point or a
    // meeting): its interval is chosen as for a crossing branch.
    if (L != IFA_normal && !(L == IFA_inside_face && !point)) return L;
    // Any other code has gone back to the caller as it came; trace_step sorts these codes by
    // number together with those of walk_step.
    std::vector<IFA_i*> found;
    for (IFA_i* i = list; i != nullptr && static_cast<int>(found.size()) < trace_walk_limit; i = i->next)
        found.push_back(i);
    if (found.empty()) return -1;
    // lower and upper follow the curve, so going backward the interval is entered at its upper
    // end.
    const auto near_record = [&](IFA_i* i) { return forward ? i->lower : i->upper; };
    const auto far_record = [&](IFA_i* i) { return forward ? i->upper : i->lower; };
    IFA_i* chosen = nullptr;
    if (point) {
        for (IFA_i* i : found)
            if (near_record(i) != nullptr && BLE__coincide(near_record(i)->curve_cvec.pvec, s.P, 2 * tol)) {
                chosen = i;
                break;
            }
        if (chosen == nullptr) {
            // No piece starts at the current point, so the first one is taken if the point lies
            // within it. Its near end is then pulled up to the point, which drops the stretch
            // before it.
            IFA_i* i = found.front();
            cvec on{};
            if (i->lower == nullptr || i->upper == nullptr ||
                !COI_pvec_cvecs_apprx(&on, s.P, &i->lower->curve_cvec, &i->upper->curve_cvec, 2 * tol))
                return -1;
            near_record(i)->curve_cvec = on;
            chosen = i;
        }
    } else {
        // The results are taken to be in order along the curve, so a forward trace enters by the
        // first and a backward trace by the last.
        const size_t k = forward ? 0 : found.size() - 1;
        chosen = found[k];
        if (near_record(chosen) == nullptr || far_record(chosen) == nullptr ||
            !BLE__coincide(near_record(chosen)->curve_cvec.pvec, s.P, 2 * tol))
            return -1;
        // A touch at a single point is accepted only if the neighbouring interval begins where it
        // ends, which shows that the curve goes on through the face. The touch itself remains the
        // chosen interval.
        if (chosen->type == IFA_point) {
            IFA_i* following = forward ? (k + 1 < found.size() ? found[k + 1] : nullptr) : (k > 0 ? found[k - 1] : nullptr);
            if (following == nullptr || near_record(following) == nullptr ||
                !BLE__coincide(near_record(following)->curve_cvec.pvec, far_record(chosen)->curve_cvec.pvec,
                               2 * tol))
                return -1;
        }
    }
    // The chosen interval becomes the imprint of the boundary interval, so it has to leave the
    // result list before that list is put aside.
    detach_ifa(&list, chosen);
    x->ifa = chosen;
    x->ifa_list = list;
    IFA_e* far = far_record(chosen);
    if (far == nullptr) return -1;
    // The far end tells how the face is left: through a vertex, across a halfedge, or, with
    // neither, at a point inside the face. trace_step looks at them in that order.
    x->point = far->curve_cvec.pvec;
    x->he = far->halfedge;
    x->vertex = far->vertex;
    return 1;
}

// Tries the meetings of the branch with the other boundaries of the corner.
void meet_other_boundaries(trace_state& s, branch& b, double wtol, node* blend, bool orientation_flag)
{
    const bool forward = s.q->forward;
    // Caps come before sides. Each accepted meeting shortens the branch, so later candidates have
    // to lie on what is left, and the last one accepted is the nearest to the current point within
    // the tolerance.
    const int order[4] = {2, 3, 0, 1};
    const BLE_junction_faces* faces = s.record->faces;
    const bool lacks_caps = s.record->cap[0] == nullptr || s.record->cap[1] == nullptr;
    // Without a usable record tolerance the point has to lie on the other interval exactly;
    // otherwise the record's tolerance is allowed.
    const bool exact_on_met = !is_set(s.record->tolerance) || RES_is_within_half_precision(s.record->tolerance);
    for (int k : order) {
        BLE_boundary* other = work_boundary(k, s.record);
        if (other == nullptr) continue;
        int n = 0;
        for (BLE_interval* i = other->first; i != nullptr && n < trace_walk_limit; i = i->next, ++n) {
            if (i->type == BLE_pnt_face || i->start.curve == nullptr) continue;
            // An interval that only touches the face at one point has no length that could be
            // crossed.
            if (i->type == BLE_in_face && i->imp != nullptr && i->imp->type == IFA_point &&
                BLE__coincide(i->start.pvec, i->end.pvec, RES_linear()))
                continue;
            vector X = null_vector;
            bool single = false;
            cvec is = i->start, ie = i->end;
            if (BLE_bcurve_meet_bcurve(&X, &single, &b.start, &b.end, &is, &ie, blend, wtol, true, false, forward,
                                       s.P) != 1)
                continue;
            cvec on{};
            if (!COI_pvec_cvecs_apprx(&on, X, &b.start, &b.end, wtol)) continue;
            // This is the place the branch sets out from and not a new meeting. If the boundary is
            // still empty and the other one is a side, it is noted that the trace started beside
            // that side.
            if (BLE__coincide(X, near_end(b, forward).pvec, wtol)) {
                if (s.boundary->first == nullptr && (k == 0 || k == 1)) s.beside = k;
                continue;
            }
            // When a cap is missing, the direction in which the other boundary is crossed decides
            // whether the meeting counts. If a tangent or the normal cannot be computed, the
            // meeting is accepted without this test.
            if (lacks_caps) {
                cvec on_met{};
                const bool on_it = exact_on_met
                                       ? COI_pvec_cvecs(&on_met, X, &is, &ie, NULL_DOUBLE)
                                       : COI_pvec_cvecs_apprx(&on_met, X, &is, &ie, wtol);
                if (on_it) {
                    vector tb{}, tm{}, nb{};
                    cvec at_b{b.start.curve, X, NULL_DOUBLE};
                    QCU_parameterise_cvec(&at_b, 0);
                    svec at_s{blend, X, NULL_DOUBLE, NULL_DOUBLE};
                    if (QCU_tangent(&tb, &at_b) == 0 && QCU_tangent(&tm, &on_met) == 0 &&
                        QSU_normal(&nb, &at_s, true) == 0) {
                        const bool same = faces != nullptr && orientation_flag == (faces->convex[0] != 0);
                        const double sign = same ? 1.0 : -1.0;
                        // With tb = (1,0,0), tm = (0,1,0) and nb = (0,0,1) the triple product is
                        // 1. It passes with sign 1 and is rejected with sign -1. Nearly parallel
                        // curves give about 0 and pass.
                        if (sign * dot(cross(tb, tm), nb) < -RES_linear()) continue;
                    }
                }
            }
            cvec& far = far_end(b, forward);
            // Cutting the branch here is what makes the later candidates compete for a nearer
            // place.
            far = cvec{far.curve, X, NULL_DOUBLE};
            QCU_parameterise_cvec(&far, 0);
            b.kind = k == 2 ? 4 : k == 3 ? 5 : k == 0 ? 2 : 3;
            b.met = i;
            b.next_record = nullptr;
            // A cap leads on to another record only when the corner side agrees: cap[0] to the
            // previous record with side 2, cap[1] to the next with side 1. In other cases the
            // trace stops at the cap.
            if (k == 2 && s.q->corner_side == 2) b.next_record = s.record->previous;
            if (k == 3 && s.q->corner_side == 1) b.next_record = s.record->next;
            // Each accepted meeting of the first step overwrites the one before, so the shortest
            // cut is what is remembered for a branch.
            if (s.steps == 1) {
                s.remembered = true;
                s.remembered_met = i;
                s.remembered_point = X;
                s.remembered_kind = b.kind;
            }
        }
    }
}

// Passes the type and imprint of a new extension interval on to the
// intervals next to it on the same face.
void pass_on_type(BLE_interval* made, bool at_tail)
{
    // Only extension intervals pass their type on; one made by a face intersection leaves its
    // neighbours as they are.
    if (made->type != BLE_in_face_ext && made->type != BLE_side_face_ext) return;
    int n = 0;
    for (BLE_interval* i = at_tail ? made->previous : made->next; i != nullptr && n < trace_walk_limit;
         i = at_tail ? i->previous : i->next, ++n) {
        // Stops at the first interval on another face or already of this type, so only the
        // unbroken run next to the new interval is changed.
        if (i->face != made->face || i->type == made->type) break;
        i->type = made->type;
        i->imprint = made->imprint;
    }
}

// One step of the trace: the result (1 goes on).
int trace_step(trace_state& s)
{
    BLE_trace_request* q = s.q;
    const bool forward = q->forward;
    // May grow further down, when a branch's curve lies further from the current point than this.
    double tol = step_tolerance(q->tolerance);
    node* blend = q->blend != nullptr ? q->blend : s.record->blend;
    node* surface = face_surface(s.face);
    const BLE_junction_faces* faces = s.record->faces;
    if (blend == nullptr || surface == nullptr) return 0;
    // Each condition reverses the choice once, and the outcome settles which surface is handed to
    // the intersector first. Orientation 1 without a start halfedge gives true; a nonzero
    // convex[0] makes it false, and a reversed face makes it true again.
    bool orientation = (q->orientation != 0) == (q->start_he == nullptr);
    if (faces != nullptr && faces->convex[0] != 0) orientation = !orientation;
    if (BLE_face_reversed(s.face)) orientation = !orientation;
    const double wtol = record_test_tolerance(s.record);
    const double own = is_set(s.record->tolerance) ? s.record->tolerance : 0.0;
    // The record's tolerance describes its own blend surface, so with a different blend in the
    // request the face is intersected with 0.
    const double itol = q->blend == nullptr || q->blend == s.record->blend ? own : 0.0;

    bool moved = false;
    // The point has to lie on both surfaces before the intersector starts from it, so the two
    // surface points below are built only after it has been settled.
    if (!BLE_settle_end_point(&s.P, &moved, 2 * tol, surface, blend, nullptr, false)) return 0;
    svec on_face{surface, s.P, NULL_DOUBLE, NULL_DOUBLE};
    svec on_blend{blend, s.P, NULL_DOUBLE, NULL_DOUBLE};

    box region = null_box;
    // A walk leaves the trimmed face, so the face's box would be too small. The region is taken
    // from the corner's boundaries instead.
    if (q->start_he != nullptr) {
        for (int k = 0; k < 4; ++k) add_boundary_box(region, work_boundary(k, s.record));
        // Has to be asked before the current point goes in, since after that the box no longer
        // looks empty.
        const bool empty = region.x.low == NULL_DOUBLE;
        MAT_box_add_point(region, s.P);
        const double margin = is_set(q->box_margin) ? q->box_margin : point_pair_margin(s.record);
        if (!empty && is_set(margin)) grow(region, margin);
    } else if (BOX_topol_item(&region, reinterpret_cast<node*>(s.face), 0) != 0) {
        return 0;
    }

    ISS_segment results{};
    ISS_svec_pair* isolated = nullptr;
    ISS_svec_pair* terminators = nullptr;
    const BLE_trace_intersector_fn intersect = trace_intersector != nullptr ? trace_intersector : ISS_intersect_at_pvec;
    if (intersect(&results, &isolated, &terminators, orientation ? &on_face : &on_blend,
                  orientation ? &on_blend : &on_face, region, DS_temporary) != 0)
        return 0;
    std::vector<branch> branches;
    bool refused = false;
    if (!intersection_branches(&branches, results, s.P, forward, q->blend != nullptr, q->start_he != nullptr,
                               &refused))
        return 0;
    // The wanted direction only settles which of two branches is tried first, and only in the
    // first step. Both remain available.
    if (s.steps == 1 && !vector_is_null(q->start_direction) && branches.size() == 2) {
        cvec at{branches[0].start.curve, s.P, NULL_DOUBLE};
        QCU_parameterise_cvec(&at, 0);
        vector t{};
        const vector d = q->start_direction;
        if (QCU_tangent(&t, &at) == 0) {
            const double td = dot(t, d);
            // Swaps only for a clearly opposed direction. With unit vectors, a dot product of -0.5
            // gives 0.25, well above the squared angular precision, while directions at right
            // angles leave the order alone.
            if (td < 0 && td * td > dot(t, t) * dot(d, d) * RES_angular_squared()) std::swap(branches[0], branches[1]);
        }
    }

    // Each branch is tied to the current point.
    std::vector<branch> kept;
    for (branch& b : branches) {
        const double btol = std::max(tol, is_set(q->largest_tolerance) ? q->largest_tolerance : 0.0);
        cvec c{};
        if (b.start.curve == nullptr || !COI_pvec_curve_apprx(&c, s.P, b.start.curve, btol, true)) continue;
        // Widened to the distance actually found, so that the later comparisons with the current
        // point do not reject a branch accepted here. The wider value also applies to the branches
        // that follow.
        tol = std::max(tol, gap(s.P, c.pvec));
        cvec& near = near_end(b, forward);
        if (gap(near.pvec, c.pvec) > RES_linear()) {
            if (is_point(b) || QCU_classify_curve(b.start.curve) != QCU_periodic) {
                near = c;
            } else {
                // Starting anywhere on a periodic curve, the whole turn from the current point is
                // open to the trace, so both ends are placed there.
                b.start = c;
                b.end = c;
            }
        }
        kept.push_back(b);
    }
    if (q->corner_side != 0)
        for (branch& b : kept) meet_other_boundaries(s, b, wtol, blend, q->orientation != 0);

    // Stays 0 if no branch gets anywhere. The first branch that yields an interval returns from
    // inside the loop, so the second is tried only when the first was passed over.
    int result = 0;
    for (branch& b : kept) {
        step_exit x{};
        x.point = null_vector;
        x.result = 1;
        if (!vector_is_null(q->end_point)) {
            const double etol = step_tolerance(q->end_tolerance);
            cvec at{};
            // Meetings have already shortened the branch by now, so an end point lying beyond a
            // meeting is not found.
            if (COI_pvec_cvecs_apprx(&at, q->end_point, &b.start, &b.end, 2 * std::max(etol, wtol))) {
                far_end(b, forward) = at;
                x.reached = true;
            }
        }
        const bool walking = s.he != nullptr;
        const int L = walking ? walk_step(&x, s, b, tol, wtol, blend) : face_step(&x, s, b, tol, itol);
        if (L == 1) {
            x.result = 1;
        } else if (L == 2) {
            // For a face step, code 2 makes no interval and moves on to the next branch. For a
            // walk it means stopped short, as code 0 does.
            if (is_point(b)) continue;
            if (!walking) {
                result = 1;
                continue;
            }
            x.result = 7;
        } else if (L == 0) {
            if (!walking) continue;
            x.result = 7;
        } else {
            result = 0;
            continue;
        }
        if (walking && x.he == nullptr) continue;

        // The exit.
        double exit_tol = half_session();
        // The exit tolerance is the largest of half the session precision, the tolerance of the
        // exit itself and the record's test tolerance.
        if (x.ifa != nullptr) {
            IFA_e* far = forward ? x.ifa->upper : x.ifa->lower;
            if (far != nullptr && is_set(far->tolerance)) exit_tol = std::max(exit_tol, far->tolerance);
        } else if (x.he != nullptr && is_set(edge_tolerance(x.he))) {
            exit_tol = std::max(exit_tol, edge_tolerance(x.he));
        }
        exit_tol = std::max(exit_tol, wtol);
        if (vector_is_null(x.point)) x.point = far_end(b, forward).pvec;
        // The branch was cut at the meeting. If the face was left at some other place, the meeting
        // was never reached and must not steer the rest of the step.
        if (b.kind != 0 && !BLE__coincide(far_end(b, forward).pvec, x.point, 2 * exit_tol)) {
            b.kind = 0;
            b.met = nullptr;
            b.next_record = nullptr;
        }
        {
            // The interval has to end at the exit, so the far end is moved onto the curve point
            // nearest to the rule above: the exit once it has been settled on the curve.
            cvec& far = far_end(b, forward);
            vector at = x.point;
            bool settled_moved = false;
            if (BLE_settle_end_point(&at, &settled_moved, itol, nullptr, nullptr, far.curve, true)) {
                far = cvec{far.curve, at, NULL_DOUBLE};
                QCU_parameterise_cvec(&far, 0);
            }
        }
        bool ended = false;
        int end_result = 1;
        FACE_s* next_face = nullptr;
        if (!vector_is_null(q->end_point) && BLE__coincide(x.point, q->end_point, 2 * exit_tol)) ended = true;
        if (!ended) {
            if (x.walk) {
                next_face = x.next_face != nullptr ? x.next_face : s.face;
                if (q->target_face != nullptr && next_face == q->target_face) ended = true;
            } else if (x.vertex != nullptr) {
                if (q->target_face != nullptr) {
                    // An open edge of the target face at the vertex is the normal end. An open
                    // edge of another face ends the trace with 6, and with no open edge at all the
                    // step fails.
                    if (BLE_vertex_open_halfedge(x.vertex, q->target_face) != nullptr) {
                        ended = true;
                    } else if (open_halfedge_at(x.vertex) != nullptr) {
                        ended = true;
                        end_result = 6;
                    } else {
                        return 0;
                    }
                } else {
                    BLE_other_face_context c{s.record, s.face, nullptr};
                    if (MOD_for_faces_at_vertex(x.vertex, other_face_at_vertex, &c) != 0 || c.found == nullptr)
                        return 0;
                    next_face = c.found;
                }
            } else if (x.he != nullptr) {
                FACE_s* across = face_across(x.he);
                // A face without a surface cannot be traced over. With a target face this ends the
                // trace with 6 unless the end point was reached; without one the step fails below.
                if (face_surface(across) != nullptr) next_face = across;
                if (q->target_face != nullptr) {
                    if (face_surface(across) == nullptr && !x.reached) {
                        ended = true;
                        end_result = 6;
                    } else if (across == q->target_face) {
                        ended = true;
                    }
                }
            } else if (b.kind != 0) {
                next_face = s.face;  // a meeting inside the face
            }
            if (!ended && next_face == nullptr) return 0;
        }

        // A meeting with the fbb the trace started beside is checked first.
        if ((b.kind == 2 || b.kind == 3) && b.kind - 2 == s.beside &&
            genuine_fbb_meeting(q->record, q->start_point, q->tolerance, s.record, b.met, s.beside, forward,
                                q->visited, s.boundary, &b.start, &b.end) == 0)
            return 0;

        // The interval of the step.
        BLE_interval* made = BLE_create_interval();
        // Created only after all the checks that can abandon the step, so a step that returns
        // early leaves no loose interval behind.
        made->start = b.start;
        made->end = b.end;
        made->face = s.face;
        made->tolerance = itol > 0.0 ? itol : 0.0;
        if (x.ifa != nullptr) {
            made->type = BLE_in_face;
            made->imp = x.ifa;
            IFA_e* far = forward ? x.ifa->upper : x.ifa->lower;
            IFA_e* near = forward ? x.ifa->lower : x.ifa->upper;
            // End tolerances are only ever raised here, to the exit tolerance at the far end and
            // the step tolerance at the near one.
            if (far != nullptr && (!is_set(far->tolerance) || far->tolerance < exit_tol)) far->tolerance = exit_tol;
            if (near != nullptr && (!is_set(near->tolerance) || near->tolerance < tol)) near->tolerance = tol;
        } else {
            // A walk that stopped short extends the current face, while a completed one runs along
            // a side face.
            made->type = x.result == 7 ? BLE_in_face_ext : BLE_side_face_ext;
            HALFEDGE_s* imprint = x.step_he;
            if (made->type == BLE_in_face_ext && !q->keep_imprint) imprint = nullptr;
            // Under the same condition that reverses the walk in walk_step, the imprint is the
            // partner halfedge.
            if (imprint != nullptr && faces != nullptr && faces->convex[0] != faces->convex[1] &&
                body_of(BLE__he_face(imprint)) != nullptr &&
                body_of(BLE__he_face(imprint)) == body_of(faces->face[1]))
                imprint = imprint->other;
            made->imprint = reinterpret_cast<node*>(imprint);
        }
        link_interval(s.boundary, made, forward);
        pass_on_type(made, forward);
        // One entry for each interval made, added before the record can change. The clean-up after
        // a wrong corner side counts on this.
        if (q->visited != nullptr) LIS_append_pointer(q->visited, s.record);
        s.boundary->type = BLE_normal_bound;
        if (s.steps == 1) s.first_interval = made;
        if (b.met != nullptr && q->met != nullptr) *q->met = b.met;

        result = x.result;
        if (!ended) {
            // With a neighbouring record at hand the result stays as it was and the trace carries
            // on there. Otherwise the cap's kind becomes the answer and stops the loop.
            if (b.kind == 4 || b.kind == 5) {
                if (b.next_record != nullptr)
                    s.record = b.next_record;
                else
                    result = b.kind;
            } else if (b.kind == 2 || b.kind == 3) {
                result = b.kind;
            }
            // Stopping short anywhere but at the end of the trace is a failure, though the
            // interval just linked stays in the boundary.
            if (result == 7) result = 0;
        } else {
            // A walk along the start halfedge that stopped short of every
            // halfedge curve keeps its 7 at the end of the trace. A meeting
            // where the trace has ended (at its end point or target face)
            // neither moves it on nor changes its answer.
            if (end_result != 1) result = end_result;
        }
        s.P = x.point;
        if (next_face != nullptr) s.face = next_face;
        s.he = x.walk ? x.next_he : nullptr;
        // -1 tells the loop that the trace is complete, as 1 would start another step.
        // BLE__trace_boundary turns it back into 1.
        if (ended && result == 1) return -1;  // the trace has reached its end
        return result;
    }
    return result;
}

// Cuts intersection charts down to the traced pieces and parameterises the
// face intersection's end cvecs again.
void finish_intervals(BLE_boundary* b)
{
    int n = 0;
    for (BLE_interval* i = b->first; i != nullptr && n < trace_walk_limit; i = i->next, ++n) {
        node* curve = i->start.curve;
        if (curve != nullptr && DS_node_type(curve) == INTERSECTION_nt) {
            // Works on copies, so putting the parameters in order for trimming does not turn the
            // interval round.
            cvec s = i->start, e = i->end;
            QCU_parameterise_cvec(&s, 0);
            QCU_parameterise_cvec(&e, 0);
            if (is_set(s.t) && is_set(e.t)) {
                if (s.t > e.t) std::swap(s, e);
                QCU_p_space_class natural{};
                QCU_classify_p_space(&natural, curve);
                if (natural.start != QCU_periodic && natural.range.low != NULL_DOUBLE) {
                    for (cvec* c : {&s, &e}) {
                        // A parameter closer to a range limit than RES_angular is set to that
                        // limit: on a range from 0 to 5, one just short of 5 becomes 5. This
                        // avoids trimming off a meaningless remnant.
                        if (std::fabs(c->t - natural.range.low) < RES_angular()) c->t = natural.range.low;
                        if (std::fabs(c->t - natural.range.high) < RES_angular()) c->t = natural.range.high;
                    }
                }
                if (e.t - s.t > RES_linear())
                    CNS_trim_intersection_chart(reinterpret_cast<INTERSECTION_s*>(curve), &s, &e, 1);
            }
        }
        if (i->imp != nullptr) {
            for (IFA_e* end : {i->imp->lower, i->imp->upper}) {
                if (end == nullptr || end->curve_cvec.curve == nullptr) continue;
                // The old parameter is dropped so that a new one is computed on the curve as it
                // stands after trimming.
                end->curve_cvec.t = NULL_DOUBLE;
                QCU_parameterise_cvec(&end->curve_cvec, 0);
            }
        }
    }
}

}  // namespace

// Returns 1 when the trace reached its end, 0 on failure, 2 to 5 for the kind of boundary it
// stopped at, 6 when it ran into an open edge instead of the target, and 7 when its last walk
// stopped short.
int BLE__trace_boundary(BLE_trace_request* q)
{
    if (q == nullptr || q->boundary == nullptr || q->record == nullptr || q->start_face == nullptr) return 0;
    // A boundary passed in is extended, and a new one is handed back through the request even if
    // the trace then fails.
    if (*q->boundary == nullptr) *q->boundary = BLE_create_boundary();
    if (q->met != nullptr) *q->met = nullptr;
    trace_state s{};
    s.q = q;
    s.boundary = *q->boundary;
    s.P = q->start_point;
    s.face = q->start_face;
    s.record = q->record;
    s.he = q->start_he;
    s.beside = -1;
    s.first_visited = LIS_length(q->visited);

    int result = 1;
    while (result == 1) {
        // An eleventh step is refused and the trace fails.
        if (++s.steps > trace_step_limit) {
            result = 0;
            break;
        }
        result = trace_step(s);
    }
    if (result == -1) result = 1;

    // Ended on the wrong corner side: only the first step's interval stays.
    if ((result == 5 && q->corner_side != 1) || (result == 4 && q->corner_side != 2)) {
        BLE_boundary* b = s.boundary;
        // Null if the first step made no interval; the boundary then ends up empty and is marked
        // as no bound.
        BLE_interval* keep = s.first_interval;
        int n = 0;
        for (BLE_interval* i = b->first; i != nullptr && n < trace_walk_limit; ++n) {
            // Read before the interval is freed. Everything in the chain except the kept interval
            // goes, including what was there before the trace.
            BLE_interval* next = i->next;
            if (i != keep) DS_free(i);
            i = next;
        }
        b->first = b->last = keep;
        if (keep != nullptr) keep->next = keep->previous = nullptr;
        if (s.remembered && keep != nullptr) {
            keep->type = BLE_in_face_ext;
            cvec& far = q->forward ? keep->end : keep->start;
            // The kept interval is cut back to the meeting remembered from the first step, and
            // that meeting's kind becomes the answer.
            far = cvec{far.curve, s.remembered_point, NULL_DOUBLE};
            if (q->met != nullptr) *q->met = s.remembered_met;
            // Keeps the first entry this trace added. With 3 entries before and 6 now, entries 4
            // to 6 are new, and deleting 2 from position 5 leaves entry 4.
            if (q->visited != nullptr && LIS_length(q->visited) > s.first_visited + 1)
                LIS_delete_entries(q->visited, s.first_visited + 2, LIS_length(q->visited) - s.first_visited - 1);
            result = s.remembered_kind;
        }
        if (b->first == nullptr) b->type = BLE_no_bound;
    }
    // After a failure the intervals remain as the steps left them, with their curves untrimmed.
    if (result != 0) finish_intervals(s.boundary);
    return result;
}
