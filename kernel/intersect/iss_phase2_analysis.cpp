// Boundary points of phase 2 told apart before they are pursued: a point at
// a known terminator, or on one of its branches, belongs to it; any other
// point gets the class of the second-order analysis there. Also the hvecs
// at which the marches of the pursuit stop, and the lookup of a parameter
// point in the phase-3 tree.
//
// Invariants: the analysis walks the list once, in order, and writes only
// the status, owner and direction of each point and the frame's clean
// flag; a point that a terminator claims is never analysed.
#include "kernel/base/err.h"
#include "kernel/intersect/iss.h"

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_PHASE2_ANALYSIS";

// The terminator that the point belongs to, at it (index null) or on one of
// its branches (that branch's index).
ISS_supp_terminator* owning_terminator(int* index, ISS_supp_data* terminators, ISS2_bdry_pvec* p, vector mid)
{
    *index = NULL_INT;
    if (ISS_supp_terminator* t = ISS_terminator_at_pvec(terminators, mid)) return t;
    const ISS_pvec_pair pair{p->svec_1, p->svec_2};
    return ISS_terminator_with_branch(index, terminators, &pair, 2);
}

bool stops_point(const ISS2_bdry_pvec* p)
{
    return p->status != 2 && p->status != ISS_conic_on_branch && p->type != ISS2_bdry_undirected;
}

bool stops_branch(int state, int direction)
{
    return (direction == 0 && state == ISS_branch_approaching) || (direction == 1 && state == ISS_branch_leaving);
}

}  // namespace

void ISS2_bdry_data_analysis(ISS2_bdry_pvec* points, ISS_supp_data* terminators, ISS_stack* stack)
{
    for (ISS2_bdry_pvec* p = points; p != nullptr; p = p->next) {
        const vector mid = ISS_G_mid_point(p->svec_1, p->svec_2);
        int index = NULL_INT;
        if (ISS_supp_terminator* t = owning_terminator(&index, terminators, p, mid)) {
            if (t->branch_count >= 1) {
                p->owner = t;
                p->status = index == NULL_INT ? 2 : ISS_conic_on_branch;
                stack->top->clean_flag = 0;
            } else {
                p->status = ISS_conic_isolated;
            }
            continue;
        }
        if (p->done) continue;
        vector out = null_vector;
        const int status =
            ISS3_conic_analysis(&out, terminators, stack, p->svec_1, p->svec_2, NULL_DOUBLE, true, false);
        p->status = status;
        switch (status) {
        case ISS_conic_terminator:
            stack->top->clean_flag = 0;
            p->owner = ISS_terminator_at_pvec(terminators, mid);
            if (p->owner == nullptr)
                ERR_report(module_name, file_label, "ISS2_bdry_data_analysis", ERR_severe, 0,
                           "Impossible: conic analysis has found terminator NOT corresponding to given svecs AT "
                           "the given svecs");
            break;
        case ISS_conic_on_branch:
            stack->top->clean_flag = 0;
            p->owner = owning_terminator(&index, terminators, p, mid);
            if (p->owner == nullptr)
                ERR_report(module_name, file_label, "ISS2_bdry_data_analysis", ERR_severe, 0,
                           "Impossible: conic analysis has found terminator but it thinks it is NOT near the given "
                           "svecs");
            break;
        case ISS_conic_tangent_curve:
            p->direction = out;
            stack->top->clean_flag = 0;
            break;
        case ISS_conic_indistinct:
            stack->top->clean_flag = 0;
            ERR_report(module_name, file_label, "ISS2_bdry_data_analysis", ERR_mild_internal, 0,
                       "Quadratically indistinguishable surfaces");
            break;
        case ISS_conic_failure:
            stack->top->clean_flag = 0;
            ERR_report(module_name, file_label, "ISS2_bdry_data_analysis", ERR_mild_internal, 0,
                       "Conic analysis failure; possibly muddled svecs ?");
            break;
        default:
            break;
        }
    }
}

hvec* collect_stop_hvecs(int* count, ISS2_bdry_pvec* points, ISS_supp_data* terminators, int direction)
{
    int n = 0;
    for (const ISS2_bdry_pvec* p = points; p != nullptr; p = p->next)
        if (stops_point(p)) ++n;
    for (const ISS_supp_terminator* t = terminators->terminators; t != nullptr; t = t->next) {
        if (t->analysed >= t->branch_count) continue;
        for (int i = 0; i < t->branch_count; ++i)
            if (stops_branch(t->states[i], direction)) ++n;
    }
    *count = n;
    if (n == 0) return nullptr;
    auto* stops = static_cast<hvec*>(DS_alloc(int(sizeof(hvec)) * n, 2, nullptr));
    int k = 0;
    for (const ISS2_bdry_pvec* p = points; p != nullptr; p = p->next)
        if (stops_point(p)) ISS_hvec_of_svec_pair(&stops[k++], p->svec_1, p->svec_2);
    for (const ISS_supp_terminator* t = terminators->terminators; t != nullptr; t = t->next) {
        if (t->analysed >= t->branch_count) continue;
        for (int i = 0; i < t->branch_count; ++i)
            if (stops_branch(t->states[i], direction)) stops[k++] = t->branches[i];
    }
    if (direction == 1)
        for (int i = 0; i < n; ++i) ISS_reverse_hvec(&stops[i]);
    return stops;
}

ISS3_tree_node* ISS2__find_tree_leaf(ISS3_tree_node* tree, double u, double v, node* surface)
{
    // Depth first on an explicit stack: a tree of at most the builder's
    // depth limit holds no deeper path, but a damaged one must not recurse
    // without end.
    constexpr int deepest = 64;
    ISS3_tree_node* pending[deepest + 1];
    int n = 0;
    if (tree != nullptr) pending[n++] = tree;
    while (n > 0) {
        ISS3_tree_node* t = pending[--n];
        if (!ISS2_parms_in_ranges(u, v, interval{t->u_low, t->u_high}, interval{t->v_low, t->v_high}, surface))
            continue;
        if (t->first_child == nullptr) return t;
        if (n + 2 > deepest) continue;
        if (t->second_child != nullptr) pending[n++] = t->second_child;
        pending[n++] = t->first_child;
    }
    return nullptr;
}
