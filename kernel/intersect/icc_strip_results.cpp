// Strip answers as curve/curve results: each pair of parameter intervals
// from the strip intersector becomes at most one result at a model-space
// point with a cvec on each curve, refined onto the curves when the
// answer's middles do not meet, and classified as a crossing. SP-curve
// pairs also gain results at the degenerate points of their common
// surface.
//
// Invariants:
// - a result is made only when both cvecs lie on their pieces and at one
//   point within `RES_linear`;
// - an answer that repeats the previous result gives none;
// - the degenerate-point search works in a temporary frame of its own and
//   leaves behind only the records it adds.
#include "kernel/intersect/icc.h"

#include "kernel/base/err.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/sol.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

namespace {

constexpr const char* module_name = "ICC";
constexpr const char* file_label = "ICC_UTILS_SEDERBERG";
constexpr int current_frame = 2;

// Degenerate points of one surface taken at most (poles and apexes: a
// handful).
constexpr int degenerate_capacity = 16;

// Compares squared lengths, so no root is taken, and a gap of exactly the tolerance still counts
// as equal. The relation does not chain: a may equal b and b equal c while a and c lie further
// apart than `RES_linear`.
bool equal_points(vector a, vector b)
{
    const vector d = MAT_snap_small_components(a - b);
    const double tol = RES_linear();
    return dot(d, d) <= tol * tol;
}

// Code 4 alone counts as failure; every other code from the evaluator is accepted.
bool evaluate(cvec* out, node* curve, double t) { return QCU_cvec_at_parm(out, nullptr, 0, t, curve) != 4; }

// The answer's middles on both curves: both are evaluated, and each one
// that fails is warned of; false when either failed.
bool middles(cvec* c1, cvec* c2, const SOL_strip_result& answer, bounded_curve piece_1, bounded_curve piece_2,
             const char* routine)
{
    // Each curve is taken at the centre of its own interval: 0.2 to 0.4 on the first and 0.6 to
    // 0.8 on the second give tm = 0.3 and sm = 0.7.
    const double tm = 0.5 * (answer.interval_1.low + answer.interval_1.high);
    const double sm = 0.5 * (answer.interval_2.low + answer.interval_2.high);
    const bool first = evaluate(c1, piece_1.start->curve, tm);
    if (!first) ERR_report(module_name, file_label, routine, ERR_warning, 0, "first eval failed");
    const bool second = evaluate(c2, piece_2.start->curve, sm);
    if (!second) ERR_report(module_name, file_label, routine, ERR_warning, 0, "second eval failed");
    return first && second;
}

// The point relaxed onto the piece, accepted when it moved no more than
// `RES_linear`.
bool relaxed_onto(cvec* out, vector point, bounded_curve piece)
{
    // `out` may have been written even when the answer is false, so callers pass a scratch cvec
    // and copy it only on success.
    int code = 0;
    if (!REL_to_bounded_curve(out, &code, piece.start, piece.end, point, REL_orthogonal, nullptr)) return false;
    return equal_points(out->pvec, point);
}

// Positions are compared, not parameters, so one point reached at two parameters of a closed curve
// counts as a repeat. Both curves' points must match.
bool repeats(const ICC_result* previous, const cvec& c1, const cvec& c2)
{
    return previous != nullptr && previous->cvec_1 != nullptr && equal_points(previous->cvec_1->pvec, c1.pvec) &&
           equal_points(previous->cvec_2->pvec, c2.pvec);
}

bool on_pieces(const cvec& c1, const cvec& c2, bounded_curve piece_1, bounded_curve piece_2)
{
    // The test takes non-const pointers; working on copies keeps the caller's cvecs as they were.
    cvec a = c1, b = c2;
    return QCU_cvec_outside_bcurve(&a, piece_1.start, piece_1.end) == 0 &&
           QCU_cvec_outside_bcurve(&b, piece_2.start, piece_2.end) == 0;
}

// `head` must not be null. The walk is linear in the length of the list.
ICC_result* last_of(ICC_result* head)
{
    ICC_result* last = head;
    while (last->next != nullptr) last = last->next;
    return last;
}

// Appends the result and answers it.
ICC_result* append(ICC_result* head, const cvec& c1, const cvec& c2, bounded_curve piece_1, bounded_curve piece_2,
                   int crossing, int position_1, int position_2)
{
    // The end kind is judged from the point on the first curve alone, which stands for both
    // because the two cvecs agree within tolerance by now.
    const int at_ends = ICC_end_kind(piece_1.start, piece_1.end, piece_2.start, piece_2.end, &c1);
    ICC_add_result(head, &c1, &c2, at_ends, crossing, position_1, position_2);
    return last_of(head);
}

// Keeps the middle of one curve and replaces the other by its relaxed point, trying the second
// piece first. Null means that the answer gave no result, and the list is then unchanged.
ICC_result* process_R2_to_R3(ICC_result* head, const ICC_result* previous, const SOL_strip_result& answer,
                             bounded_curve piece_1, bounded_curve piece_2)
{
    cvec c1{}, c2{};
    if (!middles(&c1, &c2, answer, piece_1, piece_2, "process_R2_to_R3")) return nullptr;
    if (!equal_points(c1.pvec, c2.pvec)) {
        cvec relaxed{};
        if (relaxed_onto(&relaxed, c1.pvec, piece_2))
            c2 = relaxed;
        else if (relaxed_onto(&relaxed, c2.pvec, piece_1))
            c1 = relaxed;
        else
            return nullptr;
    }
    if (repeats(previous, c1, c2) || !on_pieces(c1, c2, piece_1, piece_2)) return nullptr;

    // The code stays 4 when the surface parameters or a usable normal cannot be had; the result is
    // still added.
    int crossing = 4;
    // The cast holds because ICC_process_strip_results comes here only when the first piece's
    // curve is an SP-curve. The normal is therefore taken on the first curve's surface.
    auto* sp = reinterpret_cast<SP_CURVE_s*>(c1.curve);
    double u = NULL_DOUBLE, v = NULL_DOUBLE;
    if (QCU_sp_curve_uv_at_parm(sp, c1.t, &u, &v)) {
        svec at{sp->surface, c1.pvec, u, v};
        vector normal{};
        if (QSU_normal(&normal, &at, true) == 0 && !vector_is_null(normal))
            crossing = ICC_classify_crossing(normal, c1, c2, false, false);
    }
    return append(head, c1, c2, piece_1, piece_2, crossing, 4, 4);
}

// Tries ever costlier ways to a common point and stops at the first that succeeds: the middles,
// the interval ends, then relaxation. The crossing is classified with the caller's normal, not one
// evaluated here.
ICC_result* process_b_curve_results(ICC_result* head, const ICC_result* previous, const SOL_strip_result& answer,
                                    bounded_curve piece_1, bounded_curve piece_2, vector normal, box region)
{
    cvec m1{}, m2{};
    if (!middles(&m1, &m2, answer, piece_1, piece_2, "process_b_curve_results")) return nullptr;
    node* curve_1 = piece_1.start->curve;
    node* curve_2 = piece_2.start->curve;

    cvec c1{}, c2{};
    bool found = false;
    if (equal_points(m1.pvec, m2.pvec)) {
        c1 = m1, c2 = m2, found = true;
    }
    // The ends that meet crosswise.
    const double ends[2][2] = {{answer.interval_1.high, answer.interval_2.low},
                               {answer.interval_1.low, answer.interval_2.high}};
    // With intervals 0.2 to 0.4 and 0.6 to 0.8 the pairs tried are (0.4, 0.6) and then (0.2, 0.8).
    // Low with low and high with high are not tried.
    for (int k = 0; k < 2 && !found; ++k) {
        cvec a{}, b{};
        if (evaluate(&a, curve_1, ends[k][0]) && evaluate(&b, curve_2, ends[k][1]) && equal_points(a.pvec, b.pvec))
            c1 = a, c2 = b, found = true;
    }
    cvec relaxed{};
    // Relaxation starts from the middles, not from the interval ends. The second attempt may
    // overwrite `relaxed`, which is harmless because a successful first attempt has already been
    // copied and sets `found`.
    if (!found && relaxed_onto(&relaxed, m1.pvec, piece_2)) c1 = m1, c2 = relaxed, found = true;
    if (!found && relaxed_onto(&relaxed, m2.pvec, piece_1)) c1 = relaxed, c2 = m2, found = true;
    if (!found || repeats(previous, c1, c2)) return nullptr;
    // A null x interval stands for no box at all. Both points are tested, since they may differ by
    // up to the tolerance and so fall on different sides of its boundary.
    if (!interval_is_null(region.x) &&
        (!COI_pvec_in_box(c1.pvec, region, RES_linear()) || !COI_pvec_in_box(c2.pvec, region, RES_linear())))
        return nullptr;
    if (!on_pieces(c1, c2, piece_1, piece_2)) return nullptr;

    const int crossing = ICC_classify_crossing(normal, c1, c2, false, false);
    return append(head, c1, c2, piece_1, piece_2, crossing, ICC_position_on_piece(&c1, piece_1),
                  ICC_position_on_piece(&c2, piece_2));
}

}  // namespace

// Null gives a new record with cvecs; a record without cvecs gets them; a filled one comes back
// unchanged. The cvecs' contents are left for the caller to write. `cvec_1` alone marks a record
// as filled, so the two cvecs must be set together.
ICC_result* ICC_next_record(ICC_result* record)
{
    if (record == nullptr) {
        record = static_cast<ICC_result*>(DS_alloc(sizeof(ICC_result), current_frame, nullptr));
        record->at_ends = 0;
        record->position_1 = 4;
        record->position_2 = 4;
        record->crossing = 4;
        record->next = nullptr;
    }
    if (record->cvec_1 == nullptr) {
        record->cvec_1 = static_cast<cvec*>(DS_alloc(sizeof(cvec), current_frame, nullptr));
        record->cvec_2 = static_cast<cvec*>(DS_alloc(sizeof(cvec), current_frame, nullptr));
    }
    return record;
}

int ICC_position_on_piece(const cvec* point, bounded_curve piece)
{
    // Gives 0 for neither end, 1 for the start, 2 for the end and 3 for both, as on a closed piece
    // whose ends coincide.
    if (equal_points(point->pvec, piece.start->pvec)) return equal_points(point->pvec, piece.end->pvec) ? 3 : 1;
    return equal_points(point->pvec, piece.end->pvec) ? 2 : 0;
}

// The first piece's curve type alone picks the treatment; for types other than SP-curve and
// B-curve no answer gives a result.
bool ICC_process_strip_results(ICC_result* results, const SOL_strip_result* list, bounded_curve piece_1,
                               bounded_curve piece_2, vector normal, box region)
{
    const int type = DS_node_type(piece_1.start->curve);
    // Results already in the list take part in the repeat test through their last record. An empty
    // head has no cvecs and gives no previous result.
    const ICC_result* previous = results->cvec_1 != nullptr ? last_of(results) : nullptr;
    // The head of the answer list is skipped; answers start at its `next`.
    for (const SOL_strip_result* answer = list->next; answer != nullptr; answer = answer->next) {
        ICC_result* made = nullptr;
        if (type == SP_CURVE_nt)
            made = process_R2_to_R3(results, previous, *answer, piece_1, piece_2);
        else if (type == B_CURVE_nt)
            made = process_b_curve_results(results, previous, *answer, piece_1, piece_2, normal, region);
        // An answer that gave nothing leaves `previous` alone, so the next one is compared with
        // the last result made, not with the dropped answer.
        if (made != nullptr) previous = made;
    }
    // True also when the results were there before the call.
    return results->cvec_1 != nullptr;
}

bool ICC_degenerate_point_results(ICC_result* results, bounded_curve piece_1, bounded_curve piece_2, node* surface,
                                  box region)
{
    // Held outside the inner block so that the hits outlast the temporary frame; the records are
    // allocated only once that block has closed.
    cvec found[degenerate_capacity][2];
    int n_found = 0;
    {
        DS_temp_scope frame;
        int count = 0;
        int direction = 0;
        const svec* points = QSU_surface_degeneracies(&count, &direction, surface);
        for (int i = 0; points != nullptr && i < count && n_found < degenerate_capacity; ++i) {
            const vector p = points[i].pvec;
            if (!interval_is_null(region.x) && !COI_pvec_in_box(p, region, RES_linear())) continue;
            cvec c1{}, c2{};
            // The point must lie on both pieces; a degenerate point touched by one curve alone
            // gives nothing.
            if (!COI_pvec_cvecs(&c1, p, piece_1.start, piece_1.end, NULL_DOUBLE) ||
                !COI_pvec_cvecs(&c2, p, piece_2.start, piece_2.end, NULL_DOUBLE) || !equal_points(c1.pvec, c2.pvec))
                continue;
            bool known = false;
            // Duplicates are sought among the existing results and then among the hits of this
            // call, by the point on the first curve.
            for (const ICC_result* r = results; r != nullptr && !known; r = r->next)
                known = r->cvec_1 != nullptr && equal_points(r->cvec_1->pvec, c1.pvec);
            for (int k = 0; k < n_found && !known; ++k) known = equal_points(found[k][0].pvec, c1.pvec);
            if (known) continue;
            found[n_found][0] = c1;
            found[n_found][1] = c2;
            ++n_found;
        }
    }
    for (int k = 0; k < n_found; ++k) {
        ICC_result* record = nullptr;
        // An empty head is filled in place, since the caller holds it. Later records go directly
        // behind the head: hits A, B, C on an empty list end up as A, C, B, and an existing tail
        // stays last.
        if (results->cvec_1 == nullptr) {
            record = ICC_next_record(results);
        } else {
            record = ICC_next_record(nullptr);
            record->next = results->next;
            results->next = record;
        }
        *record->cvec_1 = found[k][0];
        *record->cvec_2 = found[k][1];
        record->at_ends = ICC_end_kind(piece_1.start, piece_1.end, piece_2.start, piece_2.end, record->cvec_1);
        record->position_1 = 4;
        record->position_2 = 4;
        record->crossing = 4;
    }
    // Unlike ICC_process_strip_results, this reports only what the call itself added.
    return n_found > 0;
}
