// The intersection curve through one point common to two surfaces. The
// old method's lists are filtered down to the curves through the point, or
// to the point itself when it is an isolated point of the intersection.
//
// Invariants: the request pops the frame it pushed before it returns; the
// secondary curves of the old method are deleted, never returned; a curve
// not through the given point is deleted.
#include "kernel/base/err.h"
#include "kernel/data/gds_copy.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"

namespace {
// Frees the pair and everything linked after it; null is an empty list. The link is read before
// the pair is freed, because it lives inside the pair.
void free_pairs(ISS_svec_pair* pair)
{
    // The count bounds the walk, so a list that links back on itself cannot loop for ever.
    for (int guard = 0; pair != nullptr && guard < 1000000; ++guard) {
        ISS_svec_pair* next = pair->next;
        DS_free(pair);
        pair = next;
    }
}

// A missing svec on either side counts as not near, so the filter can pass a frame's svecs without
// testing them first.
bool near(const svec* a, const svec* b, double linear)
{
    return a != nullptr && b != nullptr && ISS__points_coincide(a->pvec, b->pvec, linear);
}
}  // namespace

// Deletes the chain of curves, each with its extra data.
void ISS__delete_curves(node* chain)
{
    for (long guard = 0; chain != nullptr && guard < 1000000; ++guard) {
        node* next = ISS__next_curve(chain);
        // The extra data is found through the curve, so it has to be freed while the node still
        // exists.
        ISS_free_extra(static_cast<ISS_extra*>(DS_find_ephemeral(chain, ISS_extra_eph_class)));
        GDS_delete_node(chain);
        chain = next;
    }
}

// An isolated point at the given point outranks the curves: it is looked for first, and when one
// is found the curves are deleted unexamined.
int ISS__at_pvec_filter(ISS_lists* lists, ISS_stack* stack)
{
    const ISS_frame* frame = stack->top;
    const double linear = stack->linear;
    // Drops pairs from the head until one matches the frame's pair on either surface. A list that
    // is still non-null after the loop therefore starts with the match.
    while (lists->isolated_points != nullptr && !near(lists->isolated_points->svec_1, frame->svec_1, linear) &&
           !near(lists->isolated_points->svec_2, frame->svec_2, linear)) {
        ISS_svec_pair* head = lists->isolated_points;
        lists->isolated_points = head->next;
        DS_free(head);
    }
    if (lists->isolated_points != nullptr) {
        free_pairs(lists->isolated_points->next);
        lists->isolated_points->next = nullptr;
        ISS__delete_curves(lists->result_curves);
        lists->result_curves = nullptr;
        return ISS_code_points;
    }
    node* kept = nullptr;
    node** tail = &kept;
    for (node* curve = lists->result_curves; curve != nullptr;) {
        // The successor is saved first, since both branches below clear the curve's link.
        node* next = ISS__next_curve(curve);
        cvec on{};
        // The two given points may differ within tolerance, so a curve through either of them is
        // kept.
        if (COI_pvec_curve(&on, frame->svec_1->pvec, curve, NULL_DOUBLE) ||
            COI_pvec_curve(&on, frame->svec_2->pvec, curve, NULL_DOUBLE)) {
            DS_log_if_old(curve);
            ISS__next_curve(curve) = nullptr;
            *tail = curve;
            tail = &ISS__next_curve(curve);
        } else {
            // ISS__delete_curves walks the chain, so without this cut it would also delete the
            // curves not yet examined.
            ISS__next_curve(curve) = nullptr;
            ISS__delete_curves(curve);
        }
        curve = next;
    }
    lists->result_curves = kept;
    return kept != nullptr ? ISS_code_curves : ISS_code_failure;
}

int ISS_intersect_at_pvec(ISS_segment* results, ISS_svec_pair** isolated_points, ISS_svec_pair** terminator_points,
                          svec* svec_1, svec* svec_2, box b, int storage)
{
    ISS_stack stack;
    ISS_init_stack(&stack);
    *results = ISS_segment{};
    *isolated_points = nullptr;
    *terminator_points = nullptr;
    const uvbox none{null_interval, null_interval};
    ISS_push_stack(&stack, results, 0, ISS_caller_at_pvec, svec_1, svec_2, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, b, none, none, 1, 0, 1, 0, storage);
    node* surface_1 = stack.top->surface_1;
    node* surface_2 = stack.top->surface_2;
    bool phased = false;
    // The phased method needs parameter ranges set on at least one surface. If the first call
    // succeeds, the second surface is not asked.
    if (!ISS__must_use_old_method(surface_1, surface_2))
        phased = ISS_surface_parm_ranges_set(&stack, surface_1) || ISS_surface_parm_ranges_set(&stack, surface_2);
    int code = ISS_code_failure;
    if (phased) {
        ISS_results found{};
        found.code = ISS_code_failure;
        ISS__oversee_search(&found, &stack, surface_1, surface_2);
        *results = found.first;
        *isolated_points = found.isolated_points;
        *terminator_points = found.terminator_points;
        code = found.code;
    } else {
        ISS_lists lists{};
        code = ISS__seek_intersections(&lists, &stack, surface_1, surface_2, b, storage, nullptr);
        ISS__delete_curves(lists.secondary_curves);
        lists.secondary_curves = nullptr;
        // A handler that has already written the frame's result pieces sets results_final, as
        // settle_frame does for blends. Filtering and bounding are then skipped, so those pieces
        // stay as they are.
        if (stack.top->results_final == 0) {
            if (code != ISS_code_coincident) code = ISS__at_pvec_filter(&lists, &stack);
            if (code != ISS_code_points && lists.result_curves != nullptr && code != ISS_code_failure) {
                // The midpoint of the two given points stands for the common point when the curves
                // are bounded.
                const vector mid = 0.5 * (svec_1->pvec + svec_2->pvec);
                code = ISS_bound_results(results, &stack, &lists, b, code, surface_1, surface_2, &mid, true);
            }
        }
        *isolated_points = lists.isolated_points;
        *terminator_points = lists.terminator_points;
    }
    ISS__pop_frame(&stack);
    return code;
}
