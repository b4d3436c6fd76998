// The phased method's overseer: coincidence, the special step (the swept
// and spun tangency step, then the special-pair gateway or the singular
// points), phase 2 and phase 3, in that order; the first step that settles
// the request ends the search.
//
// Invariants: the whole search runs under one error frame, so that a
// failure of modules "ISS" or "MAR" becomes code 6 with the results found
// so far, and any other failure passes on; while the special step runs the
// surfaces' "REL_range" data is set aside, and it is put back on every way
// out of the step, an unwinding failure included.
#include "kernel/base/err.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/solve/rel.h"

#include <cstring>

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_OVERSEER";

bool is_swept_or_spun(node* s)
{
    const int t = DS_node_type(s);
    return t == SWEPT_SURF_nt || t == SPUN_SURF_nt;
}

// A blend bound whose blended edge has an elliptical spine with both ends
// set, or an intersection spine ending at a terminator.
bool bound_of_special_blend(node* s)
{
    if (DS_node_type(s) != BLEND_BOUND_nt) return false;
    node* blend = reinterpret_cast<BLEND_BOUND_s*>(s)->blend;
    if (DS_node_type(blend) != BLENDED_EDGE_nt) return false;
    const auto* be = reinterpret_cast<BLENDED_EDGE_s*>(blend);
    node* spine = be->spine;
    if (DS_node_type(spine) == ELLIPSE_nt) return be->start != nullptr && be->end != nullptr;
    if (DS_node_type(spine) == INTERSECTION_nt) {
        const auto* x = reinterpret_cast<const INTERSECTION_s*>(spine);
        return (x->start != nullptr && x->start->type == 'T') || (x->end != nullptr && x->end->type == 'T');
    }
    return false;
}

void search(ISS_results* results, ISS_supp_data* supp, ISS_given_data* given, ISS_special_outcome* outcome,
            ISS_stack* stack, node* surface_1, node* surface_2)
{
    const int coincidence = COI_surface_surface(surface_1, surface_2);
    if (coincidence == 0 || coincidence == 1) {
        results->code = ISS_code_coincident;
        return;
    }
    if (ISS_seek_special(results, given, outcome, stack, surface_1, surface_2)) return;
    if (ISS__phase2(results, supp, outcome, stack, given, surface_1, surface_2)) return;
    ISS_phase3(results, supp, stack, given, surface_1, surface_2);
}
}  // namespace

void ISS__oversee_search(ISS_results* results, ISS_stack* stack, node* surface_1, node* surface_2)
{
    ISS_supp_data supp{nullptr, nullptr, surface_1, surface_2};
    auto* given = static_cast<ISS_given_data*>(DS_alloc(int(sizeof(ISS_given_data)), 2, nullptr));
    given->flag = 0;
    given->kind = 4;
    given->known_terminators = nullptr;
    given->given_pairs = nullptr;
    ISS_special_outcome outcome{};
    outcome.surface[0].spine_start = outcome.surface[0].spine_end = nullptr;
    outcome.surface[1].spine_start = outcome.surface[1].spine_end = nullptr;
    ERR_handler_scope handler;
    try {
        search(results, &supp, given, &outcome, stack, surface_1, surface_2);
    } catch (const ERR_unwind& failure) {
        if (!handler.catches(failure)) throw;
        ERR_record last;
        ERR_last_error(&last);
        if (std::strcmp(last.module, "ISS") == 0 || std::strcmp(last.module, "MAR") == 0) {
            results->code = ISS_code_failure;
            return;
        }
        ERR_report(module_name, file_label, "ISS__oversee_search", ERR_resignal, last.code, "");
    }
}

bool ISS_seek_special(ISS_results* results, ISS_given_data* given_data, ISS_special_outcome* outcome,
                      ISS_stack* stack, node* surface_1, node* surface_2)
{
    ISS_frame* frame = stack->top;
    frame->phase = 1;
    ISS_lists lists{};
    bool tangency = false, gateway_settled = false, between_answered = false;
    bool settle = false;
    int a = ISS_code_failure;
    {
        // The relaxation of the special step works on whole surfaces.
        REL_hidden_range hidden_1(surface_1);
        REL_hidden_range hidden_2(surface_2);
        tangency = ISS1__seek_swept_spun(results, &lists, given_data, outcome, stack, surface_1, surface_2, frame->b,
                                         frame->result_storage);
        if (tangency) {
            a = outcome->code;
            settle = true;
        } else if (outcome->special_done) {
            a = ISS_code_failure;
            settle = true;
        } else if (ISS_special_pair_applies(surface_1, surface_2, frame->caller)) {
            const int code = ISS__seek_intersections(&lists, stack, surface_1, surface_2, frame->b,
                                                     frame->result_storage, nullptr);
            if (frame->given_data != nullptr) {
                *given_data = *frame->given_data;
                DS_free(frame->given_data);
                frame->given_data = nullptr;
            }
            const bool between = frame->caller == ISS_caller_between_pvecs || frame->caller == ISS_caller_between_svecs;
            if (code != ISS_code_failure) {
                a = code;
                gateway_settled = true;
                settle = true;
            } else if (between && lists.result_curves != nullptr) {
                settle = true;
            }
        } else {
            ISS__process_sings(&lists, given_data, stack, surface_1, surface_2, frame->b, frame->result_storage);
        }
        if (!settle) {
            if (frame->caller == ISS_caller_whole || frame->caller == ISS_caller_between_svecs) {
                results->isolated_points = lists.isolated_points;
                results->terminator_points = lists.terminator_points;
            }
        } else if (outcome->code_only) {
            results->code = a;
        } else {
            if (frame->results != nullptr) results->first = *frame->results;
            between_answered = ISS_finish_special(results, &lists, stack, a, surface_1, surface_2);
            ISS_append_results(results, lists.result_curves);
            results->isolated_points = lists.isolated_points;
            results->terminator_points = lists.terminator_points;
        }
        if (results->first.start != nullptr || results->isolated_points != nullptr) frame->clean_flag = 0;
    }
    return tangency || gateway_settled || between_answered;
}

bool ISS_special_pair_applies(node* surface_1, node* surface_2, int caller)
{
    bool applies = true;
    const int t1 = DS_node_type(surface_1), t2 = DS_node_type(surface_2);
    if (t1 == B_SURFACE_nt || t2 == B_SURFACE_nt || t1 == SILH_SURF_nt || t2 == SILH_SURF_nt) applies = false;
    if ((caller == ISS_caller_at_pvec || caller == ISS_caller_between_pvecs) &&
        ((is_swept_or_spun(surface_1) && t2 == PLANE_nt) || (is_swept_or_spun(surface_2) && t1 == PLANE_nt)))
        applies = false;
    if (bound_of_special_blend(surface_1) || bound_of_special_blend(surface_2)) applies = true;
    return applies;
}
