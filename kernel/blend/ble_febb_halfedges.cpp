// BLE_FEBB_HALFEDGES: the end boundary (febb) of a blend at a vertex of many
// edges (vertex type 26), built halfedge by halfedge round the vertex: a
// climb as far as it goes, then one interval per face where the blend
// meets the blend boundary along the next halfedge; when that fails, a
// backward boundary from the partner's side, and when both stay partial,
// their join.
//
// Kept true:
// - on result 1 the febb runs from the end of the segment's fbb to the start
//   of the partner's, and holds no climb marker (type `BLE_many_face_ext`
//   with a halfedge in its imprint);
// - a failed interval leaves the febb cut back to its state before the
//   failed step;
// - the steps of each pass are bounded by twice the number of edges at the
//   vertex, and a search along a spill by two further vertices.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/maths/res.h"

namespace {

constexpr int stop_unbounded = 1 << 20;

bool is_null(double t) { return t == NULL_DOUBLE; }

node* surface_of(const FACE_s* face) { return face != nullptr ? face->surface : nullptr; }
FACE_s* face_of(const HALFEDGE_s* he) { return he != nullptr ? BLE__he_face(he) : nullptr; }

// The vertex at the start of he.
VERTEX_s* start_vertex(const HALFEDGE_s* he) { return he != nullptr && he->other != nullptr ? he->other->vertex : nullptr; }

bool is_marker(const BLE_interval* i)
{
    return i != nullptr && i->type == BLE_many_face_ext && i->imprint != nullptr &&
           DS_node_type(i->imprint) == HALFEDGE_nt;
}

// Unlinks the interval at the boundary's tail (head).
void unlink_end(BLE_boundary* b, bool at_head)
{
    BLE_interval* end = at_head ? b->first : b->last;
    if (end == nullptr) return;
    if (b->first == b->last) {
        b->first = b->last = nullptr;
        b->type = BLE_no_bound;
    } else if (at_head) {
        b->first = end->next;
        b->first->previous = nullptr;
    } else {
        b->last = end->previous;
        b->last->next = nullptr;
    }
    end->next = end->previous = nullptr;
    end->owner = nullptr;
}

// Drops the intervals beyond `keep` at the growing end (all when null).
void cut_back_to(BLE_boundary* b, BLE_interval* keep, bool at_head)
{
    for (int n = 0; n < stop_unbounded; ++n) {
        BLE_interval* end = at_head ? b->first : b->last;
        if (end == nullptr || end == keep) return;
        unlink_end(b, at_head);
    }
}

// Whether the walk from he along its loop (backwards with `backwards`, else
// forwards) over vertices of two edges reaches the blended vertex.
bool walk_reaches_vertex(HALFEDGE_s* he, VERTEX_s* V, bool backwards)
{
    const int limit = DS_highest_tag() + 2;
    for (int n = 0; he != nullptr && n < limit; ++n) {
        if ((backwards ? start_vertex(he) : he->vertex) == V) return true;
        HALFEDGE_s* next = backwards ? BLE_previous_he(he) : BLE_next_he(he);
        HALFEDGE_s* at = backwards ? next : he;
        if (next == nullptr || BLE_n_edges_at_he_vertex(at) != 2) return false;
        he = next;
    }
    return false;
}

double edge_tolerance_or_half(const HALFEDGE_s* he)
{
    const double t = he != nullptr && he->edge != nullptr ? he->edge->tolerance : NULL_DOUBLE;
    return is_null(t) ? RES_session_linear() / 2.0 : t;
}

// Where the blend boundary along he meets the blend surface.
bool meeting_along(vector* P, HALFEDGE_s* he, node* blend, bool direction)
{
    BLE_cvec s{}, e{};
    BLE_he_bcurve_ends(&s, &e, he);
    if (s.curve == nullptr) return false;
    bool flag = false;
    return BLE_bcurve_x_surface(P, &flag, &s, &e, blend, he, direction, edge_tolerance_or_half(he), 0) == 1;
}

// One pass round the vertex, forward (from the current halfedge to the last)
// or backward (from the last to the current), adding one interval per face.
struct pass {
    BLE_boundary* boundary;
    bool backward;
    HALFEDGE_s* from;     // the halfedge the pass stands at
    HALFEDGE_s* towards;  // the halfedge where it ends
    vector point;         // the current point
    double tol;           // its tolerance (null when unset)
    vector goal;          // the point at `towards`
    double goal_tol;
};

int run_pass(node** culprit, pass& w, HALFEDGE_s* blended, BLE_segment* seg, node* blend, int step_limit)
{
    int result = BLE_febb_ok;
    HALFEDGE_s* spill_start = nullptr;
    BLE_interval* cut_point = nullptr;
    int spill_count = 0;
    bool spilling = false;
    int steps = 0;
    BLE_he_data* record = BLE_get_he_data(blended);
    const double seg_t = is_null(seg->tolerance) ? 0.0 : seg->tolerance;
    auto turn = [&](HALFEDGE_s* he) { return w.backward ? BLE_previous_he(he) : BLE_next_he(he); };

    while (w.from != w.towards && result == BLE_febb_ok) {
        if (w.from == nullptr || w.from->other == nullptr) return BLE_febb_failure;
        HALFEDGE_s* N = turn(w.from->other);
        if (N == nullptr) return BLE_febb_failure;
        if (spill_start == nullptr) {
            spill_start = N->other;
            cut_point = w.backward ? w.boundary->first : w.boundary->last;
        }

        // The end point of this step.
        vector end = null_vector;
        double end_tol = NULL_DOUBLE;
        if (N == w.towards) {
            end = w.goal;
            end_tol = w.goal_tol;
        } else {
            bool found = false;
            for (int n = 0; n <= step_limit && !found; ++n) {
                if (spilling) ++spill_count;
                if (meeting_along(&end, N, blend, !w.backward)) {
                    if (spill_count > 2) return BLE_febb_failure;
                    // The pass has found its own meeting point: the far
                    // end's tolerance no longer applies to the steps left.
                    w.goal_tol = NULL_DOUBLE;
                    found = true;
                    break;
                }
                HALFEDGE_s* at = w.backward ? (N->other != nullptr ? N->other : N) : N;
                if (BLE_n_edges_at_he_vertex(at) > 2) {
                    ++spill_count;
                    spilling = true;
                }
                HALFEDGE_s* next = turn(N);
                if (next == nullptr || spill_count > 2 || surface_of(face_of(spill_start)) == nullptr ||
                    N->other == nullptr || surface_of(face_of(N->other)) == nullptr || next == w.from->other)
                    return BLE_febb_failure;
                N = next;
                if (N == w.towards) {
                    end = w.goal;
                    end_tol = w.goal_tol;
                    found = true;
                }
            }
            if (!found) return BLE_febb_failure;
        }

        double t0 = 0.0, t1 = 0.0, t2 = 0.0;
        const double tol_from = w.backward ? end_tol : w.tol;
        const double tol_to = w.backward ? w.tol : end_tol;
        BLE_end_point_tolerances(&t0, &t1, &t2, reinterpret_cast<node*>(blended), nullptr, w.from, N, tol_from,
                                 tol_to);
        const vector P0 = w.backward ? end : w.point;
        const vector P1 = w.backward ? w.point : end;
        FACE_s* face = face_of(N);
        int built;
        if (surface_of(face) == nullptr) {
            built = BLE__sheet_edge_interval(w.boundary, blend, P0, P1, w.backward ? N : w.from->other, false,
                                             w.backward ? w.from->other : N, false, blended, record,
                                             static_cast<unsigned char>(!w.backward), t1, t2, w.backward);
        } else {
            built = BLE__febb_interval(culprit, w.boundary, blend, face->surface, P0, P1, !BLE_face_reversed(face),
                                       BLE_in_face, face, nullptr, blended, t1, t2, seg_t, w.backward, false, nullptr,
                                       nullptr);
        }

        if (built != BLE_febb_ok) {
            result = built;
            cut_back_to(w.boundary, cut_point, w.backward);
            BLE_interval* end_interval = w.backward ? w.boundary->first : w.boundary->last;
            if (end_interval != nullptr) w.point = w.backward ? end_interval->start.pvec : end_interval->end.pvec;
            if (spilling && spill_start->other != nullptr &&
                (face_of(spill_start) != face || surface_of(face) == nullptr)) {
                HALFEDGE_s* before =
                    w.backward ? BLE_next_he(spill_start->other) : BLE_previous_he(spill_start->other);
                if (before != nullptr && before->other != nullptr) w.from = before->other;
            }
        } else {
            w.point = end;
            w.tol = NULL_DOUBLE;
            if (N == w.towards || spilling) {
                w.from = N;
            } else {
                w.from = spill_start->other;
                spill_start = nullptr;
                spill_count = 0;
                spilling = false;
            }
        }
        if (++steps > step_limit) return BLE_febb_failure;
    }
    return result;
}

// The edges beside the blended edge at its vertex are one convex and one
// concave.
bool one_convex_one_concave(HALFEDGE_s* blended)
{
    HALFEDGE_s* after = BLE_he_across_next(blended);
    HALFEDGE_s* before = BLE_previous_he_of_other(blended);
    if (after == nullptr || before == nullptr) return false;
    const int a = BLE_get_he_convexity(after, false);
    const int b = BLE_get_he_convexity(before, false);
    return (a == BLE_convex && b == BLE_concave) || (a == BLE_concave && b == BLE_convex);
}

}  // namespace

int BLE__febb_by_halfedges(BLE_boundary* febb, BLE_boundary* spare, node** culprit, HALFEDGE_s* blended,
                           BLE_segment* seg, BLE_boundary* fbb, BLE_boundary* partner_fbb)
{
    if (febb == nullptr || blended == nullptr || blended->other == nullptr || seg == nullptr || seg->other == nullptr ||
        fbb == nullptr || fbb->last == nullptr || partner_fbb == nullptr || partner_fbb->first == nullptr)
        return BLE_febb_failure;
    BLE_segment* partner = seg->other;
    VERTEX_s* V = blended->vertex;
    vector A = fbb->last->end.pvec;
    double tol_A = seg->end != nullptr ? seg->end->tol : NULL_DOUBLE;
    vector B = partner_fbb->first->start.pvec;
    double tol_B = partner->start != nullptr ? partner->start->tol : NULL_DOUBLE;
    HALFEDGE_s* seg_end_he = seg->end != nullptr ? seg->end->he : nullptr;
    HALFEDGE_s* partner_start_he = partner->start != nullptr ? partner->start->he : nullptr;
    HALFEDGE_s* current = seg_end_he != nullptr ? seg_end_he : blended->other;
    HALFEDGE_s* last =
        partner_start_he != nullptr && partner_start_he->other != nullptr ? partner_start_he->other : blended->other;
    node* blend = nullptr;
    bool concave = false;
    BLE__extract_blended_edge(&blend, &concave, seg, false);
    const int step_limit = 2 * BLE_n_edges_at_he_vertex(blended);

    // The forward climb, as far as it goes.
    int result = BLE_febb_ok;
    if (current == blended->other) {
        result = BLE_febb_failure;
    } else if (!walk_reaches_vertex(current, V, true)) {
        result = BLE__multi_2_febb(febb, culprit, blended, seg, A, B, seg_end_he, partner_start_he, tol_A, tol_B,
                                   false, true, V);
        if (result == BLE_febb_ok) {
            if (is_marker(febb->last)) {
                current = reinterpret_cast<HALFEDGE_s*>(febb->last->imprint);
                unlink_end(febb, false);
                if (febb->last != nullptr) A = febb->last->end.pvec;
                tol_A = NULL_DOUBLE;
            } else {
                current = last;
            }
        }
    }
    if (result == BLE_febb_ok && blend == nullptr && current != last) result = BLE_febb_failure;

    // Halfedge by halfedge to the last halfedge.
    HALFEDGE_s* const forward_start = current;
    pass forward{febb, false, current, last, A, tol_A, B, tol_B};
    if (result == BLE_febb_ok) result = run_pass(culprit, forward, blended, seg, blend, step_limit);
    if (result == BLE_febb_ok) return BLE_febb_ok;
    current = forward.from;
    A = forward.point;

    // The backward pass from the partner's side.
    BLE_boundary* back = BLE_create_boundary();
    int back_result = BLE_febb_ok;
    if (last == blended->other || blend == nullptr) {
        back_result = BLE_febb_failure;
    } else if (!walk_reaches_vertex(last, V, false)) {
        back_result = BLE__multi_2_febb(back, culprit, blended, seg, fbb->last->end.pvec, B, current,
                                        partner_start_he, NULL_DOUBLE, tol_B, false, false, V);
        if (back_result == BLE_febb_ok && is_marker(back->first)) {
            unlink_end(back, true);
            if (back->first != nullptr) B = back->first->start.pvec;
            tol_B = NULL_DOUBLE;
            HALFEDGE_s* before = BLE_previous_he(blended->other);
            if (partner->face_he != nullptr && start_vertex(partner->face_he) == V)
                before = BLE_previous_he(partner->face_he);
            last = before != nullptr ? before->other : nullptr;
        } else if (back_result == BLE_febb_ok) {
            last = current;
        }
    }
    HALFEDGE_s* const backward_start = last;
    if (back_result == BLE_febb_ok && last != nullptr) {
        pass backward_pass{back, true, last, current, B, tol_B, A, NULL_DOUBLE};
        back_result = run_pass(culprit, backward_pass, blended, seg, blend, step_limit);
    } else if (last == nullptr) {
        back_result = BLE_febb_failure;
    }

    if (back_result == BLE_febb_ok ||
        join_partial_febbs(culprit, febb, back, spare, blended, seg, fbb, partner_fbb, forward_start, backward_start)) {
        if (back->first != nullptr) {
            int n = 0;
            for (BLE_interval* i = back->first; i != nullptr && n < stop_unbounded; i = i->next, ++n) i->owner = febb;
            if (febb->last != nullptr) {
                febb->last->next = back->first;
                back->first->previous = febb->last;
            } else {
                febb->first = back->first;
            }
            febb->last = back->last;
            if (febb->type == BLE_no_bound) febb->type = back->type != BLE_no_bound ? back->type : BLE_normal_bound;
            back->first = back->last = nullptr;
        }
        return BLE_febb_ok;
    }

    // A four-edge vertex whose edge two round has the segment's convexity.
    BLE_he_data* record = seg->eph != nullptr ? seg->eph : BLE__he_record(blended);
    if (record != nullptr && BLE_count_he_data_round_vertex(record, true) == 4) {
        HALFEDGE_s* two_round = BLE_he_across_next_twice(blended);
        if (two_round != nullptr && two_round->edge != nullptr &&
            BLE_get_he_convexity(two_round, false) == seg->convexity && !one_convex_one_concave(blended)) {
            *culprit = reinterpret_cast<node*>(two_round->edge);
            return 16;
        }
    }
    return result;
}
