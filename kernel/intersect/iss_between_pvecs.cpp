// The intersection curve between two given points of two surfaces,
// optionally through a third, anywhere or inside the caller's box. The
// answers are 0 (the first result piece is the curve between the points),
// 4 (not found, or not one curve) and 5 (no curve there: a given point is
// an isolated point).
//
// Invariants: a 0 is answered only with the first result piece set on the
// one curve that passes through both points (and the via point when one is
// given); every other answer leaves no result piece. Curves of the old
// method that are not returned are deleted.
#include "kernel/base/err.h"
#include "kernel/data/gds_copy.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"


namespace {
vector midpoint(const ISS_pvec_pair* pair) { return 0.5 * (pair->svec_1->pvec + pair->svec_2->pvec); }

bool on_curve(vector point, node* curve)
{
    cvec on{};
    return COI_pvec_curve(&on, point, curve, NULL_DOUBLE);
}

// 0 found, 5 no curve, 4 otherwise, from the phased method's code.
int between_answer(int code)
{
    if (code == ISS_code_curves) return 0;
    if (code == ISS_code_points) return ISS_code_none;
    return ISS_code_not_found;
}

int old_method(ISS_stack* stack, node* surface_1, node* surface_2, int storage)
{
    box wide = RES_size_box();
    for (interval* side : {&wide.x, &wide.y, &wide.z}) *side = {10.0 * side->low, 10.0 * side->high};
    ISS_lists lists{};
    const int code = ISS__seek_intersections(&lists, stack, surface_1, surface_2, wide, storage, nullptr);
    ISS__delete_curves(lists.secondary_curves);
    lists.secondary_curves = nullptr;
    switch (code) {
    case 1:
    case 9:
    case 13: ISS__delete_curves(lists.result_curves); return ISS_code_none;
    case 0:
    case 2:
    case 8:
    case 10:
    case 12:
    case 14: break;
    default: ISS__delete_curves(lists.result_curves); return ISS_code_not_found;
    }
    if (stack->top->results_final == 1) return 0;
    return ISS__between_filter(&lists, stack);
}

int between(ISS_segment* results, svec* start_1, svec* start_2, svec* end_1, svec* end_2, svec* via_1, svec* via_2,
            box b, int between_flag, int storage, int caller)
{
    ISS_stack stack;
    ISS_init_stack(&stack);
    *results = ISS_segment{};
    ISS_pvec_pair start{start_1, start_2}, end{end_1, end_2}, via{via_1, via_2};
    ISS_pvec_pair* via_pair = via_1 != nullptr || via_2 != nullptr ? &via : nullptr;
    const uvbox none{null_interval, null_interval};
    ISS_push_stack(&stack, results, 0, caller, nullptr, nullptr, &start, &end, via_pair, nullptr, nullptr, nullptr, b,
                   none, none, 1, between_flag, 1, 0, storage);
    node* surface_1 = stack.top->surface_1;
    node* surface_2 = stack.top->surface_2;
    bool phased = false;
    if (!ISS__must_use_old_method(surface_1, surface_2))
        phased = caller == ISS_caller_between_pvecs || ISS_surface_parm_ranges_set(&stack, surface_1) ||
                 ISS_surface_parm_ranges_set(&stack, surface_2);
    int answer = ISS_code_not_found;
    if (phased) {
        ISS_results found{};
        found.code = ISS_code_failure;
        ISS__oversee_search(&found, &stack, surface_1, surface_2);
        *results = found.first;
        answer = between_answer(found.code);
    } else {
        answer = old_method(&stack, surface_1, surface_2, storage);
    }
    ISS__pop_frame(&stack);
    return answer;
}
}  // namespace

int ISS__between_filter(ISS_lists* lists, ISS_stack* stack)
{
    const ISS_frame* frame = stack->top;
    const double linear = stack->linear;
    const vector start = midpoint(frame->start_pair);
    const vector end = midpoint(frame->end_pair);
    const bool has_via = frame->via_pair != nullptr && frame->via_pair->svec_1 != nullptr &&
                         frame->via_pair->svec_2 != nullptr;
    const vector via = has_via ? midpoint(frame->via_pair) : null_vector;
    while (lists->isolated_points != nullptr &&
           !ISS__points_coincide(lists->isolated_points->svec_1->pvec, start, linear) &&
           !ISS__points_coincide(lists->isolated_points->svec_2->pvec, end, linear)) {
        ISS_svec_pair* head = lists->isolated_points;
        lists->isolated_points = head->next;
        DS_free(head);
    }
    if (lists->isolated_points != nullptr) {
        for (ISS_svec_pair* p = lists->isolated_points->next; p != nullptr;) {
            ISS_svec_pair* next = p->next;
            DS_free(p);
            p = next;
        }
        lists->isolated_points->next = nullptr;
        ISS__delete_curves(lists->result_curves);
        lists->result_curves = nullptr;
        return ISS_code_none;
    }
    node* kept = nullptr;
    node** tail = &kept;
    int count = 0;
    for (node* curve = lists->result_curves; curve != nullptr;) {
        node* next = ISS__next_curve(curve);
        DS_log_if_old(curve);
        ISS__next_curve(curve) = nullptr;
        if (on_curve(start, curve) && on_curve(end, curve)) {
            *tail = curve;
            tail = &ISS__next_curve(curve);
            ++count;
        } else {
            ISS__delete_curves(curve);
        }
        curve = next;
    }
    lists->result_curves = kept;
    ISS_segment* results = frame->results;
    if (count == 0) return ISS_code_not_found;
    if (count == 1) return ISS__between_bound(results, lists, kept, start, end, via, stack);
    // Two or more curves join the points: only the via point can tell them
    // apart. Without one, or when none passes through it, the request is
    // ambiguous (4), and no curve is handed out.
    if (!has_via) {
        ISS__delete_curves(lists->result_curves);
        lists->result_curves = nullptr;
        return ISS_code_not_found;
    }
    int answer = ISS_code_not_found;
    for (node* curve = lists->result_curves; curve != nullptr;) {
        node* next = ISS__next_curve(curve);
        if (on_curve(via, curve)) {
            answer = ISS__between_bound(results, lists, curve, start, end, via, stack);
        } else {
            ISS_remove_result(lists, curve);
            ISS__next_curve(curve) = nullptr;
            ISS__delete_curves(curve);
        }
        curve = next;
    }
    return answer;
}

int ISS_intersect_between_pvecs(ISS_segment* results, svec* start_1, svec* start_2, svec* end_1, svec* end_2,
                                svec* via_1, svec* via_2, int between_flag, int storage)
{
    return between(results, start_1, start_2, end_1, end_2, via_1, via_2, null_box, between_flag, storage,
                   ISS_caller_between_pvecs);
}

int ISS_intersect_between_svecs(ISS_segment* results, svec* start_1, svec* start_2, svec* end_1, svec* end_2,
                                svec* via_1, svec* via_2, box b, int storage)
{
    return between(results, start_1, start_2, end_1, end_2, via_1, via_2, b, 0, storage, ISS_caller_between_svecs);
}
