// Coplanar B-curves: two non-rational B-curves in a given plane, inside
// their natural parameter ranges, intersected directly as plane curves by
// the strip solver rather than through a curve/surface intersection.
//
// Invariants: the pieces are set up over the pieces' parameter intervals
// with a fixed scale; the work is released from its mark on every way out
// while the results stay in the caller's frame.
#include "kernel/intersect/icc.h"

#include "kernel/intersect/sol.h"

namespace {

// The set-up of the pieces reports under this module and file.
constexpr const char* module_name = "ICC";
constexpr const char* file_label = "ICC_COPLANAR_B_CURVES";

// The fixed scale carried by the pieces.
constexpr double piece_scale = 1e-8;

}  // namespace

SOL_strip ICC__strip_of(SOL_bspline_piece* piece, node* curve, vector normal)
{
    SOL_strip s{};
    s.piece = piece;
    s.direction = null_vector;
    s.origin = null_vector;
    s.across = null_interval;
    s.along = null_interval;
    s.curve = curve;
    s.normal = normal;
    return s;
}


void ICC__merge_seam_repeats(SOL_strip_result* head, bool second)
{
    const auto range = [second](const SOL_strip_result* r) { return second ? r->interval_2 : r->interval_1; };
    const auto unlink = [](SOL_strip_result* r) {
        r->previous->next = r->next;
        if (r->next != nullptr) r->next->previous = r->previous;
    };
    for (SOL_strip_result* h = head->next; h != nullptr;) {
        SOL_strip_result* next = h->next;
        for (SOL_strip_result* k = h->next; k != nullptr; k = k->next) {
            if (interval_is_null(interval_overlap(range(h), range(k)))) continue;
            if (range(h).high - range(h).low <= range(k).high - range(k).low) {
                unlink(h);
            } else {
                unlink(k);
                next = h->next;
            }
            break;
        }
        h = next;
    }
}

int ICC__coplanar_b_curves(ICC_result* results, bounded_curve first, bounded_curve second, node* plane, box region)
{
    cvec s1 = *first.start, e1 = *first.end, s2 = *second.start, e2 = *second.end;
    const interval range_1 = QCU_parameterise_b_curve(&s1, &e1);
    const interval range_2 = QCU_parameterise_b_curve(&s2, &e2);
    SOL_work_marks marks;
    if (interval_is_null(range_1) || interval_is_null(range_2)) return ICC_failure;
    auto* p1 = static_cast<SOL_bspline_piece*>(DS_alloc(sizeof(SOL_bspline_piece), 2, nullptr));
    auto* p2 = static_cast<SOL_bspline_piece*>(DS_alloc(sizeof(SOL_bspline_piece), 2, nullptr));
    if (!extract_clip_b_curve(&s1, &e1, range_1.low, range_1.high, piece_scale, p1, file_label, module_name) ||
        !extract_clip_b_curve(&s2, &e2, range_2.low, range_2.high, piece_scale, p2, file_label, module_name))
        return ICC_failure;
    const vector normal = reinterpret_cast<const PLANE_s*>(plane)->normal;
    const SOL_strip strip_1 = ICC__strip_of(p1, first.start->curve, normal);
    const SOL_strip strip_2 = ICC__strip_of(p2, second.start->curve, normal);
    SOL_strip_result head{};
    if (!SOL_bspline_intersect(&head, &strip_1, &strip_2)) return ICC_failure;
    if (head.next != nullptr) {
        const auto periodic_closed = [](bounded_curve piece) {
            return QCU_b_curve_is_periodic(reinterpret_cast<const B_CURVE_s*>(piece.start->curve)) &&
                   ICC__piece_closed(piece);
        };
        if (periodic_closed(first)) ICC__merge_seam_repeats(&head, false);
        if (periodic_closed(second)) ICC__merge_seam_repeats(&head, true);
    }
    if (SOL_bspline_whole_overlap(&head, range_1, range_2, first.start->curve, second.start->curve))
        return ICC_overlap;
    marks.take_second();
    return ICC_process_strip_results(results, &head, first, second, normal, region) ? ICC_isolated_points
                                                                                        : ICC_no_intersection;
}
