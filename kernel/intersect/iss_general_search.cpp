// The whole-box road of the general method: known points first, then the
// working box is widened, the walls are scanned for terminators, a tree of
// boxes (or of parameter boxes of a PE control surface) is built, known
// data is pursued, the tree is shaken and what is left is pursued.
//
// Invariants: the working box only grows, except that after the growth by
// 20 `RES_linear` it is cut back to the size box; the call's box is left as
// given and serves the known-points step and the model-space tree; every
// tree built here is freed before the road ends (wall trees at once, the
// search tree after shaking); the local one-leaf tree is never freed.
#include "kernel/base/err.h"
#include "kernel/data/gds_copy.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_GENERAL_SEARCH";
constexpr long chain_limit = 10000000;
constexpr int pe_surface_order = 4;

double length(const interval& i) { return i.high - i.low; }

interval& axis(box& b, int k) { return k == 0 ? b.x : (k == 1 ? b.y : b.z); }
const interval& axis(const box& b, int k) { return k == 0 ? b.x : (k == 1 ? b.y : b.z); }

// Step 2, the known points; true when the road ends here.
bool trace_known_points(bool* trace_failed, ISS_supp_data* general, ISS_G_context* context, ISS_stack* stack, box b)
{
    ISS__store_known_terminators(general, context, stack, b);
    bool search_needed = false;
    long guard = 0;
    for (ISS_svec_pair* t = context->lists->terminator_points; t != nullptr && guard < chain_limit;
         t = t->next, ++guard) {
        if (!COI_pvec_in_box(t->svec_1->pvec, b, context->linear)) {
            search_needed = true;
            continue;
        }
        const vector m = ISS_G_mid_point(t->svec_1, t->svec_2);
        if (ISS_terminator_at_pvec(general, m) == nullptr) continue;
        if (!*trace_failed && !ISS__make_and_add_x(context, general, stack, t->svec_1, t->svec_2, b))
            *trace_failed = true;
    }
    if (search_needed) return false;
    ISS_G_prune_terminator_points(context->lists, context->linear);
    return !*trace_failed;
}

int order_of(node* surface)
{
    if (DS_node_type(surface) == PE_SURF_nt) return pe_surface_order;
    ERR_report(module_name, file_label, "ISS_G_search_box", ERR_mild_internal, 0,
               "Can't find max order of surface: $node", surface);
    return 0;
}

// Step 3: the control surface, the PE flags and the depth limit.
void set_up_pe(ISS_G_context* context)
{
    node* other = nullptr;
    context->control_surface = ISS__control_surface(&other, context->surface_1, context->surface_2);
    context->other_surface = other;
    context->other_not_pe = other != nullptr && DS_node_type(other) != PE_SURF_nt;
    int order = context->control_surface != nullptr ? order_of(context->control_surface) : 0;
    if (other != nullptr && DS_node_type(other) == PE_SURF_nt) order = std::max(order, order_of(other));
    // 1 + trunc(2 log2(order - 1)): 4 for the order of a PE surface.
    context->pe_depth_limit = order > 1 ? 1 + int(2.0 * std::log2(double(order - 1))) : 1;
    if (other != nullptr && DS_node_type(other) == SILH_SURF_nt) {
        context->silhouette_copy = DS_copy_node(other, DS_temporary);
        context->silhouette_copied = 1;
        ++context->pe_depth_limit;
    }
}

}  // namespace

void ISS_G_grow_to_size_box(box* working, double linear)
{
    const box size = RES_size_box();
    for (int k = 0; k < 3; ++k) {
        interval& i = axis(*working, k);
        const interval& s = axis(size, k);
        i.low -= 20.0 * linear;
        i.high += 20.0 * linear;
        if (i.low < s.low - linear) i.low = s.low;
        if (i.high > s.high + linear) i.high = s.high;
    }
}

namespace {
void scan_walls(ISS_supp_data* general, ISS_G_context* context, ISS_stack* stack)
{
    static constexpr vector in_plane_1[3] = {{0, 1, 0}, {1, 0, 0}, {1, 0, 0}};
    static constexpr vector in_plane_2[3] = {{0, 0, 1}, {0, 0, 1}, {0, 1, 0}};
    context->check_closure = 1;
    for (int k = 0; k < 3; ++k) {
        for (int high = 0; high < 2; ++high) {
            box wall = context->working_box;
            interval& i = axis(wall, k);
            const double bound = high ? i.high : i.low;
            i = interval{bound, bound};
            vector normal{0, 0, 0};
            (k == 0 ? normal.x : (k == 1 ? normal.y : normal.z)) = high ? 1.0 : -1.0;
            context->leaf_count = 0;
            ISS_G_tree_node* tree = ISS__box_tree_build(wall, ISS__tree_stopper, context);
            if (tree == nullptr) continue;
            ISS_G_tree_node* saved = context->tree;
            context->tree = tree;
            ISS__locate_boundary_data(general, context, stack, in_plane_1[k], in_plane_2[k], normal);
            context->tree = saved;
            ISS__free_tree(tree);
            context->single_point = 0;
        }
    }
}
}  // namespace

void ISS_G_widen_flat_box(box* working, const box& call_box, double margin, const ISS_given_data* given,
                          double linear)
{
    double running = margin;
    for (int k = 0; k < 3; ++k) {
        interval& i = axis(*working, k);
        const double width = length(axis(call_box, k));
        const bool flat = width <= linear;
        double by;
        if (given != nullptr && given->kind == 1 && !flat) {
            by = RES_size();
        } else {
            running = std::min(running, width);
            by = running;
        }
        i.low -= by;
        i.high += by;
    }
}

void ISS_G_search_box(ISS_supp_data* general, ISS_G_context* context, ISS_stack* stack, box b)
{
    const double linear = context->linear;
    ISS_lists* lists = context->lists;
    ISS_given_data* given = context->given_data;
    int flattened = 0;
    for (int k = 0; k < 3; ++k)
        if (length(axis(b, k)) <= linear) ++flattened;
    bool known_stored = false;
    bool trace_failed = false;
    if (!context->pe && flattened == 0 && given != nullptr && given->kind == 3) {
        known_stored = true;
        if (trace_known_points(&trace_failed, general, context, stack, b)) return;
    }
    if (context->pe) set_up_pe(context);
    const double largest = std::max({length(b.x), length(b.y), length(b.z)});
    context->growth_margin = linear + 0.4 * largest;
    if (flattened > 0) ISS_G_widen_flat_box(&context->working_box, b, context->growth_margin, given, linear);

    bool build_tree = true;
    if (flattened == 0 && !context->pe) {
        if (!trace_failed) ISS_G_grow_to_size_box(&context->working_box, linear);
        scan_walls(general, context, stack);
        build_tree = !trace_failed && (given == nullptr || given->kind == 4 || given->given_pairs == nullptr ||
                                       (given->kind != 0 && given->kind != 1));
    }
    ISS_G_tree_node* tree = nullptr;
    if (build_tree) {
        context->check_closure = 0;
        context->leaf_count = 0;
        if (context->pe) {
            node* control = context->control_surface;
            const ISS_G_patch_stopper stopper = control != nullptr && DS_node_type(control) == PE_SURF_nt
                                              ? ISS__pe_tree_stopper
                                              : ISS__parametric_tree_stopper;
            tree = ISS__parametric_tree_build(control, stopper, context);
        } else {
            tree = ISS__box_tree_build(b, ISS__tree_stopper, context);
        }
        if (tree == nullptr) return;
        context->tree = tree;
    }
    // The kept sum is taken only when the known terminators are stored here;
    // those stored with the known points add nothing to it.
    int kept = 0;
    if (!known_stored) {
        ISS__store_known_terminators(general, context, stack, context->working_box);
        kept = context->known_stored + context->terminators_confirmed;
    }
    int unexplained = 0, pending = 0;
    ISS_G_count_unexplained(context->given_pairs, &unexplained, general, &pending, lists, linear);
    ISS_frame* frame = stack->top;
    if (lists->result_curves != nullptr || lists->secondary_curves != nullptr)
        context->working_code = ISS_bound_results(frame->results, stack, lists, context->working_box,
                                                  lists->isolated_points != nullptr ? 2 : 0, frame->surface_1,
                                                  frame->surface_2, nullptr, false);
    else if (lists->isolated_points != nullptr)
        context->working_code = ISS_code_points;
    if (tree != nullptr) ISS__mark_tree_with_results(tree, frame, frame->results, lists->isolated_points, context);
    if (flattened > 0) context->one_way = 0;
    if (unexplained > 0 || kept > 0) {
        if (context->tree == nullptr) ISS_G_use_local_tree(context);
        ISS_G_pursue_known(general, context, &pending, stack);
    }
    if (context->tree != nullptr &&
        (unexplained == 0 || pending != 0 || given == nullptr || given->kind == 4 || given->kind == 1)) {
        context->check_closure = 0;
        ISS_G_shake_the_tree(general, context, stack, context->tree);
        if (context->tree != &context->local_leaf) ISS__free_tree(context->tree);
    } else if (tree != nullptr) {
        ISS__free_tree(tree);
    }
    ISS_G_use_local_tree(context);
    if (general->terminators != nullptr) ISS_G_pursue_again(stack, general, context);
    if (general->pending_points != nullptr) ISS_G_pursue_pending(general, context, stack);
}
