// Phase 3 of the phased surface/surface search: the road by request kind,
// the whole-intersection road (terminators, then the parameter tree of the
// control surface and the relaxed points of the leaves nothing explains)
// and the choice of the control surface.
#include <algorithm>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/intersect/iss.h"

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_PHASE3";

bool is_set(double value) { return value != NULL_DOUBLE; }

// Marches of the general and one-point roads hunt for terminators unless
// the given data says the caller has them already.
bool hunting_of(const ISS_given_data* given_data)
{
    return given_data == nullptr || (given_data->flag == 0 && given_data->kind != 3);
}

void pursue_terminators(ISS_results* results, ISS_supp_data* supp, ISS3_tree_node* tree, ISS_stack* stack,
                        node* surface_1, node* surface_2, const box& b, bool hunting, bool control_is_1)
{
    // Terminators appended by a pursuit are pursued in turn: the list is
    // walked once, in order, and only grows at its end.
    for (ISS_supp_terminator* t = supp->terminators; t != nullptr; t = t->next)
        ISS3_pursue_terminator(results, supp, tree, t, stack, surface_1, surface_2, b, hunting, control_is_1, false);
}

double largest_extent(const box& b, double linear)
{
    double largest = linear;
    if (is_set(b.x.low)) {
        largest = std::max({largest, b.x.high - b.x.low, b.y.high - b.y.low, b.z.high - b.z.low});
    }
    return 0.4 * largest;
}
}  // namespace

int ISS3_control_surface_rank(node* surface)
{
    if (surface == nullptr) return 0;
    switch (DS_node_type(surface)) {
    case B_SURFACE_nt: return 30;
    case SPUN_SURF_nt: return 20;
    case SWEPT_SURF_nt: return 10;
    case BLENDED_EDGE_nt: return -10;
    case OFFSET_SURF_nt: {
        node* base = reinterpret_cast<OFFSET_SURF_s*>(surface)->surface;
        if (base == nullptr) return 0;
        switch (DS_node_type(base)) {
        case B_SURFACE_nt: return 29;
        case SPUN_SURF_nt: return 21;
        case SWEPT_SURF_nt: return 11;
        default: return 0;
        }
    }
    default: return 0;
    }
}

node* ISS3_choose_control_surface(ISS_stack* stack, node* surface_1, node* surface_2)
{
    interval u_1{}, v_1{}, u_2{}, v_2{};
    ISS2_surface_ranges(&u_1, &v_1, stack, surface_1);
    ISS2_surface_ranges(&u_2, &v_2, stack, surface_2);
    const bool ranged_1 = is_set(u_1.low) && is_set(v_1.low);
    const bool ranged_2 = is_set(u_2.low) && is_set(v_2.low);
    node* chosen = nullptr;
    if (ranged_1 && ranged_2) {
        const int rank_1 = ISS3_control_surface_rank(surface_1);
        const int rank_2 = ISS3_control_surface_rank(surface_2);
        if (rank_1 != rank_2)
            chosen = rank_1 > rank_2 ? surface_1 : surface_2;
        else
            chosen = QSU_global_scale(surface_2) <= QSU_global_scale(surface_1) ? surface_2 : surface_1;
    } else if (ranged_1) {
        chosen = surface_1;
    } else if (ranged_2) {
        chosen = surface_2;
    }
    if (chosen != nullptr && DS_node_type(chosen) == BLENDED_EDGE_nt) {
        ERR_report(module_name, file_label, "choose_control_surface", ERR_warning, 0,
                   "Should not have blended edge as control sf, give up on tree build");
        return nullptr;
    }
    return chosen;
}

bool ISS__phase3_general(ISS_results* results, ISS_supp_data* supp, ISS_stack* stack, ISS_given_data* given_data,
                         node* surface_1, node* surface_2)
{
    const ISS_frame frame = *stack->top;
    const bool hunting = hunting_of(given_data);
    pursue_terminators(results, supp, nullptr, stack, surface_1, surface_2, frame.b, hunting, true);

    node* control = ISS3_choose_control_surface(stack, surface_1, surface_2);
    if (control != nullptr) {
        // The tree's box: the working ranges, held inside the natural
        // range of an offset B-surface in its non-periodic directions.
        interval u{}, v{};
        ISS2_surface_ranges_clipped(&u, &v, stack, control);
        const bool cone_unbounded = DS_node_type(control) == CONE_nt && (!is_set(v.low) || !is_set(v.high));
        if (!cone_unbounded) {
            const bool control_is_1 = control == surface_1;
            ISS3_tree_context context{};
            context.other_surface = control_is_1 ? surface_2 : surface_1;
            context.leaf_count = 0;
            context.linear = RES_linear();
            context.extent = largest_extent(frame.b, context.linear);
            context.control_scale = QSU_global_scale(control);
            context.other_scale = QSU_global_scale(context.other_surface);
            context.control_svec = nullptr;
            context.other_svec = nullptr;
            context.relaxed = ISS3_no_relaxed_point;
            context.aspect = 1.0;
            QSU_init_region(&context.region);
            struct Owned {
                ISS3_tree_context* context;
                ISS3_tree_node* tree = nullptr;
                ~Owned()
                {
                    ISS3_free_tree(tree);
                    QSU_free_region(&context->region);
                }
            } owned{&context};
            owned.tree = ISS3_parm_tree_build(stack, control, u, v, ISS3_evaluate_leaf, &context);
            ISS3_mark_leaves_of_results(owned.tree, stack, results, control_is_1);
            box grown = frame.b;
            svec svec_1{}, svec_2{};
            // Each seed takes one unvisited leaf for good, so the leaves
            // bound the number of rounds.
            const int bound = 2 * context.leaf_count + 2;
            for (int round = 0; round < bound && owned.tree != nullptr; ++round) {
                if (!ISS3_next_relaxed_svecs(&svec_1, &svec_2, &grown, owned.tree, stack, results, control_is_1))
                    break;
                ISS3_pursue_relaxed_svecs(results, supp, owned.tree, stack, &svec_1, &svec_2, grown, hunting,
                                          control_is_1);
                // As before the tree was built: no tree, only the box grown.
                pursue_terminators(results, supp, nullptr, stack, surface_1, surface_2, grown, hunting,
                                   control_is_1);
            }
        }
    }
    results->code = ISS2_update_result_code(results);
    return false;
}

bool ISS_phase3(ISS_results* results, ISS_supp_data* supp, ISS_stack* stack, ISS_given_data* given_data,
                node* surface_1, node* surface_2)
{
    stack->top->phase = 3;
    switch (stack->top->caller) {
    case ISS_caller_at_pvec: ISS__phase3_at_pvec(results, supp, stack, given_data); return true;
    case ISS_caller_between_pvecs: ISS__phase3_between_pvecs(results, supp, stack); return true;
    case ISS_caller_between_svecs:
        if (supp->terminators != nullptr)
            ISS__phase3_curve_chain(results, supp, stack);
        else
            ISS__phase3_between_pvecs(results, supp, stack);
        return true;
    default: return ISS__phase3_general(results, supp, stack, given_data, surface_1, surface_2);
    }
}
