// Salvage of failed marches of the general method. A march that ended
// without a proper end (boundary, terminator, its own start) leaves a curve
// with a chart but no trustworthy end limit. It may be closed on a given
// start pair, trimmed back to the last points on both surfaces, ended at a
// nearby singular point or a hunted terminator, ended at the target of a
// between-points request, or given a pretended terminator and charted again.
//
// The failure count of a run only grows; the 28th failure ends the run.
// Every change of a permanent curve, chart or limit is logged first.
#include "kernel/base/err.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/intersect/iss_march_support.h"
#include "kernel/solve/mar.h"
#include "kernel/solve/rel.h"

using namespace iss_march;

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_G_SALVAGE_SUPPORT";
constexpr int failure_limit = 27;
constexpr long chain_limit = 10000000;

bool blend_kind(node* s)
{
    return s != nullptr && (DS_node_type(s) == BLENDED_EDGE_nt || DS_node_type(s) == BLEND_BOUND_nt);
}

bool valid_on(node* s, const hvec& p, int k)
{
    svec at{s, p.pvec, p.u[k], p.v[k]};
    return COI_svec_valid_region(&at);
}

bool on_surface(vector p, node* s)
{
    svec out{};
    return COI_pvec_surface(&out, p, s);
}

hvec start_hvec(INTERSECTION_s* curve) { return *first_hvec(curve->start); }

// Records the point as a terminator point of the results: through the usual
// route when the list has items, else the list starts with it.
void record_point(ISS_G_context* context, ISS_stack* stack, const hvec& in_order)
{
    if (context->lists->terminator_points != nullptr) {
        ISS_G_record_end_point(context, stack, &in_order);
        return;
    }
    svec* s1 = QCU_new_svec(context->surface_1, in_order.pvec, in_order.u[0], in_order.v[0]);
    svec* s2 = QCU_new_svec(context->surface_2, in_order.pvec, in_order.u[1], in_order.v[1]);
    const int side = 0;
    context->lists->terminator_points = ISS_make_svec_pair_list(stack, 1, &s1, &s2, &side);
}

// Whether the curve starts at the mid-point of a given pair whose branch
// runs along the wall being scanned (kind 2).
bool starts_at_wall_pair(INTERSECTION_s* curve, const ISS_G_context* context)
{
    const hvec* start = first_hvec(curve->start);
    if (start == nullptr) return false;
    long guard = 0;
    for (const ISS_given_pair* g = context->given_pairs; g != nullptr && guard < chain_limit; g = g->next, ++guard) {
        if (g->direction != 2 || g->svec_1 == nullptr || g->svec_2 == nullptr) continue;
        if (ISS__points_coincide(ISS_G_mid_point(g->svec_1, g->svec_2), start->pvec, context->linear)) return true;
    }
    return false;
}

void end_plainly(INTERSECTION_s* curve, const hvec& at, int storage)
{
    set_end(curve, new_limit('L', storage, at));
    refresh_start(curve);
}

// The singular point of either surface nearest P; its distance in `*dist`
// and the other surface in `*test`.
bool nearest_singularity(vector* found, double* dist, node** test, node* s1, node* s2, vector p)
{
    bool any = false;
    *dist = 10.0 * RES_size();
    for (int k = 0; k < 2; ++k) {
        node* s = k == 0 ? s1 : s2;
        int count = 0;
        svec** sings = QSU_singularities(&count, s);
        if (count > 0 && sings != nullptr) any = true;
        for (int i = 0; i < count && sings != nullptr; ++i) {
            const double d = distance(sings[i]->pvec, p);
            if (d < *dist) {
                *dist = d;
                *found = sings[i]->pvec;
                *test = k == 0 ? s2 : s1;
            }
        }
    }
    return any && *test != nullptr;
}

int super_saver(ISS_stack* stack, INTERSECTION_s* curve, ISS_G_context* context, ISS_supp_data* general)
{
    const double linear = context->linear;
    const int storage = context->node_kind;
    node* s1 = curve->surface[0];
    node* s2 = curve->surface[1];
    const int n = chart_count(curve->chart);
    int last = n > 0 ? n - 1 : 0;
    hvec* h = n > 0 ? chart_hvecs(curve->chart) : nullptr;
    const hvec start = start_hvec(curve);
    hvec p = n > 0 ? h[last] : start;
    const hvec previous = last >= 1 ? h[last - 1] : start;
    const double step = last == 0 ? 0.0 : distance(p.pvec, previous.pvec);
    if (!on_surface(p.pvec, s1) || !on_surface(p.pvec, s2)) {
        p = previous;
        if (last > 0) --last;
    }
    const hvec last_hvec = n > 0 ? h[last] : start;

    // A singular point close by, or near and ahead.
    vector sing = null_vector;
    double dist = 0.0;
    node* test = nullptr;
    if (nearest_singularity(&sing, &dist, &test, s1, s2, p.pvec) &&
        (dist <= 1000.0 * step || (dist <= 1e6 * linear && sine_off_tangent(p.pvec, sing, p.tangent) < 0.2)) &&
        on_surface(sing, test)) {
        const bool at_own_start =
            n == 1 && limit_type(curve->start) == 'T' && ISS__points_coincide(sing, start.pvec, linear);
        if (!at_own_start) {
            hvec t{};
            t = GDS_bare_hvec(sing);
            end_with_terminator(curve, t, p, storage);
            return 0;
        }
    }

    // A march on a tangent curve is not salvaged: its curve is discarded.
    if (context->help_given) {
        end_at_start(curve);
        ERR_report(module_name, file_label, "super_saver", ERR_mild_internal, 0,
                   "Salvage called in tangent case, just discard $node", ISS__node(curve));
        return 1;
    }

    // A terminator hunted from P.
    REL_terminator_s found{};
    const int hunt = REL_terminator_hunter(&found, s1, s2, p, NULL_DOUBLE, true, null_vector, false);
    if (hunt == REL_hunt_found || hunt == REL_hunt_found_branch_failed) {
        const hvec in_curve_order = found.hvec;
        const double to_found = distance(found.hvec.pvec, p.pvec);
        if (context->surface_1 != s1) {
            ISS_reverse_hvec(&found.hvec);
            for (int i = 0; i < found.n_branches; ++i) ISS_reverse_hvec(&found.branches[i]);
        }
        ISS__process_terminator(general, context, stack, &found.hvec, found.n_branches, found.branches,
                                context->working_box);
        ISS_supp_terminator* listed = ISS_terminator_at_pvec(general, found.hvec.pvec);
        int branch = NULL_INT;
        if (listed != nullptr) {
            double best = 0.0;
            for (int i = 0; i < listed->branch_count; ++i) {
                const double d = distance(listed->branches[i].pvec, p.pvec);
                if (branch == NULL_INT || d < best) {
                    branch = i;
                    best = d;
                }
            }
        }
        if (found.n_branches > 0 && to_found <= 1000.0 * step) {
            end_with_terminator(curve, in_curve_order, p, storage);
            if (branch != NULL_INT) mark_done(listed, branch);
            return 0;
        }
    }

    // What the point is locally.
    const bool natural = context->surface_1 == s1;
    svec a{context->surface_1, p.pvec, natural ? p.u[0] : p.u[1], natural ? p.v[0] : p.v[1]};
    svec b{context->surface_2, p.pvec, natural ? p.u[1] : p.u[0], natural ? p.v[1] : p.v[0]};
    hvec out{};
    const int code = ISS__conic_analysis(&out, general, context, stack, &a, &b);
    const bool plain = code == 0 || code == 1 || code == 3;
    if (code == 5) ++context->local_coincidences;

    if (ISS__which_caller(stack) == ISS_caller_between_pvecs) {
        const ISS_frame* frame = stack->top;
        const bool toward_end =
            frame->start_pair != nullptr && frame->start_pair->svec_1 != nullptr && frame->start_pair->svec_1->surface == s1;
        const ISS_pvec_pair* pair = toward_end ? frame->end_pair : frame->start_pair;
        if (pair != nullptr && pair->svec_1 != nullptr && pair->svec_2 != nullptr) {
            const vector target = ISS_G_mid_point(pair->svec_1, pair->svec_2);
            if (ISS__points_coincide(target, p.pvec, linear)) {
                end_plainly(curve, last_hvec, storage);
                return 0;
            }
            const double d = distance(target, p.pvec);
            if (d < 1e6 * linear - linear && sine_off_tangent(p.pvec, target, p.tangent) < 0.2) {
                const hvec t = GDS_bare_hvec(target);
                end_with_terminator(curve, t, p, storage);
                ISS_G_record_end_point(context, stack, &t);
                return 0;
            }
            end_plainly(curve, last_hvec, storage);
            return 2;
        }
    }
    if (plain) return ISS__trim_failed_march(curve, context);
    if (last < 1) {
        end_at_start(curve);
        ERR_report(module_name, file_label, "super_saver", ERR_mild_internal, 0,
                   "Stump curve $node is entirely bad!!!", ISS__node(curve));
        return 1;
    }
    // Pretend a terminator at P and chart the curve again.
    end_with_terminator(curve, p, last_hvec, storage);
    free_chart(curve);
    if (MAR_chart(curve, 1) != 0) {
        ERR_report(module_name, file_label, "super_saver", ERR_mild_internal, 0,
                   "Terminator pretence has failed: rechart failure");
        return 2;
    }
    refresh(curve);
    record_point(context, stack, in_problem_order(p, curve, context));
    return 0;
}
}  // namespace

int ISS__trim_failed_march(INTERSECTION_s* curve, ISS_G_context* context)
{
    const double linear = context->linear;
    const int storage = context->node_kind;
    // A march that left a blend's valid region no longer counts as one way.
    context->one_way = 0;
    int n = chart_count(curve->chart);
    int provisional = 0;
    if (curve->chart != nullptr) {
        if (n > 2) set_chart_count(curve->chart, --n);
        n = drop_unfit_tail(curve, n, linear);
        const hvec end = n > 0 ? chart_hvecs(curve->chart)[n - 1] : start_hvec(curve);
        set_end(curve, new_limit('L', storage, end));
        refresh_start(curve);
    } else {
        set_end(curve, new_limit('L', storage, start_hvec(curve)));
        provisional = 2;
    }
    if (ISS__points_coincide(first_hvec(curve->start)->pvec, first_hvec(curve->end)->pvec, linear)) {
        if (n < 2) {
            start_at_end(curve);
            return 1;
        }
        set_type(curve->start, 'H');
        set_type(curve->end, 'H');
        return 0;
    }
    return provisional;
}

int ISS__may_salvage(ISS_stack* stack, INTERSECTION_s* curve, ISS_G_context* context, ISS_supp_data* general,
                     int march_answer)
{
    const int n = chart_count(curve->chart);
    const hvec p = n > 1 ? chart_hvecs(curve->chart)[n - 1] : start_hvec(curve);
    if (++context->marching_failures > failure_limit)
        ERR_report(module_name, file_label, "ISS__may_salvage", ERR_severe, 0, "Too many marching failures = $d",
                   context->marching_failures);

    node* s1 = curve->surface[0];
    node* s2 = curve->surface[1];
    int trimmed = 2;
    if (context->pe) {
        // The parametric method: while a wall is scanned, a march that
        // failed may have come back to a pair where a branch runs along the
        // wall; started there, it closes.
        if (context->check_closure && starts_at_wall_pair(curve, context)) {
            end_at_start(curve);
            return 1;
        }
        return super_saver(stack, curve, context, general);
    }
    if (blend_kind(s1)) {
        if (valid_on(s1, p, 0)) return super_saver(stack, curve, context, general);
        if (blend_kind(s2) && valid_on(s2, p, 1)) return super_saver(stack, curve, context, general);
        trimmed = ISS__trim_failed_march(curve, context);
    } else if (blend_kind(s2)) {
        if (valid_on(s2, p, 1)) return super_saver(stack, curve, context, general);
        trimmed = ISS__trim_failed_march(curve, context);
    } else {
        return super_saver(stack, curve, context, general);
    }
    if (trimmed != 2) return trimmed;
    return super_saver(stack, curve, context, general);
}
