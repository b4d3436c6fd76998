// Walks over Bezier patch trees: callbacks over every leaf, every node or
// the leaves along one side, the descent to the leaf at given parameters
// and the corner control points of a tree.
//
// A SUPER_PATCH splits its parameter box in two at `split` (in u for
// `split_dir` 'U', else in v); its `first` child takes the low side and its
// `last` child the high side; any other node (a BASIC_PATCH, or null) is a
// leaf. Boxes pass by value and nothing is allocated. Trees come from
// received files, so every walk counts its depth: a tree deeper than
// `QSU_patch_tree_depth_limit` levels (one whose SUPER_PATCH reaches back
// to an ancestor never ends) is reported as corrupt and the walk answers 0.
#include "kernel/geometry/qsu.h"

namespace {

constexpr const char* module_name = "QSU";
constexpr const char* file_label = "QSU_PATCH_TREE_UTILS";

bool is_super_patch(const node* n) { return n != nullptr && DS_node_type(n) == SUPER_PATCH_nt; }

void report_too_deep(const char* routine)
{
    ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
               "Patch tree deeper than $d levels: corrupt data", QSU_patch_tree_depth_limit);
}

struct walk {
    int int1, int2, int3;
    QSU_patch_fn callback;
    void* data;
    const char* routine;

    // The callback's answer at a leaf: 3 counts as 1, one outside 0 to 3
    // is reported and stops the walk with 0.
    int leaf(node* n, double ul, double uh, double vl, double vh) const
    {
        const int answer = callback(n, ul, uh, vl, vh, int1, int2, int3, data);
        if (answer >= 0 && answer <= 2) return answer;
        if (answer == 3) return 1;
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Bad return by external function");
        return 0;
    }

    int basic(node* n, double ul, double uh, double vl, double vh, int depth) const
    {
        if (depth > QSU_patch_tree_depth_limit) {
            report_too_deep(routine);
            return 0;
        }
        if (!is_super_patch(n)) return leaf(n, ul, uh, vl, vh);
        const auto* p = reinterpret_cast<const SUPER_PATCH_s*>(n);
        int result;
        if (p->split_dir == 'U') {
            result = basic(p->first, ul, p->split, vl, vh, depth + 1);
            if (result != 1) return result;
            return basic(p->last, p->split, uh, vl, vh, depth + 1);
        }
        result = basic(p->first, ul, uh, vl, p->split, depth + 1);
        if (result != 1) return result;
        return basic(p->last, ul, uh, p->split, vh, depth + 1);
    }

    int all(node* n, double ul, double uh, double vl, double vh, int depth) const
    {
        if (depth > QSU_patch_tree_depth_limit) {
            report_too_deep(routine);
            return 0;
        }
        const int answer = callback(n, ul, uh, vl, vh, int1, int2, int3, data);
        if (answer == 0 || answer == 2) return answer;
        if (answer == 3) return 1;
        if (answer != 1) {
            ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Bad return by external function");
            return 0;
        }
        if (!is_super_patch(n)) return 1;
        const auto* p = reinterpret_cast<const SUPER_PATCH_s*>(n);
        int result;
        if (p->split_dir == 'U') {
            result = all(p->first, ul, p->split, vl, vh, depth + 1);
            if (result != 1) return result;
            return all(p->last, p->split, uh, vl, vh, depth + 1);
        }
        result = all(p->first, ul, uh, vl, p->split, depth + 1);
        if (result != 1) return result;
        return all(p->last, ul, uh, p->split, vh, depth + 1);
    }

    int boundary(node* n, double ul, double uh, double vl, double vh, char direction, bool high_side,
                 int depth) const
    {
        if (depth > QSU_patch_tree_depth_limit) {
            report_too_deep(routine);
            return 0;
        }
        if (!is_super_patch(n)) return leaf(n, ul, uh, vl, vh);
        const auto* p = reinterpret_cast<const SUPER_PATCH_s*>(n);
        const bool in_u = p->split_dir == 'U';
        const double fu = in_u ? p->split : uh, fv = in_u ? vh : p->split;  // first child's high ends
        const double lu = in_u ? p->split : ul, lv = in_u ? vl : p->split;  // last child's low ends
        if (!high_side) {
            const int result = boundary(p->first, ul, fu, vl, fv, direction, false, depth + 1);
            if (p->split_dir == direction || result != 1) return result;
            return boundary(p->last, lu, uh, lv, vh, direction, false, depth + 1);
        }
        if (p->split_dir != direction) {
            const int result = boundary(p->first, ul, fu, vl, fv, direction, true, depth + 1);
            if (result != 1) return result;
        }
        return boundary(p->last, lu, uh, lv, vh, direction, true, depth + 1);
    }
};

}  // namespace

int QSU_all_basic_patches_do(node* tree, int int1, int int2, int int3, double u_low, double u_high, double v_low,
                             double v_high, QSU_patch_fn callback, void* data)
{
    const walk w{int1, int2, int3, callback, data, "QSU_all_basic_patches_do"};
    return w.basic(tree, u_low, u_high, v_low, v_high, 0);
}

int QSU_all_patches_do(node* tree, int int1, int int2, int int3, double u_low, double u_high, double v_low,
                       double v_high, QSU_patch_fn callback, void* data)
{
    const walk w{int1, int2, int3, callback, data, "QSU_all_patches_do"};
    return w.all(tree, u_low, u_high, v_low, v_high, 0);
}

int QSU_all_bdry_basic_patches_do(node* tree, int int1, int int2, int int3, double u_low, double u_high,
                                  double v_low, double v_high, char direction, bool high_side,
                                  QSU_patch_fn callback, void* data)
{
    const walk w{int1, int2, int3, callback, data, "QSU_all_bdry_basic_patches_do"};
    return w.boundary(tree, u_low, u_high, v_low, v_high, direction, high_side, 0);
}

node* QSU_patch_at_parms(double* local_u, double* local_v, interval* u_range, interval* v_range, double u_low,
                         double u_high, double v_low, double v_high, node* tree, double u, double v)
{
    node* n = tree;
    for (int depth = 0; is_super_patch(n); ++depth) {
        if (depth >= QSU_patch_tree_depth_limit) {
            report_too_deep("QSU_patch_at_parms");
            return nullptr;
        }
        const auto* p = reinterpret_cast<const SUPER_PATCH_s*>(n);
        if (p->split_dir == 'U') {
            if (u >= p->split) {
                u_low = p->split;
                n = p->last;
            } else {
                u_high = p->split;
                n = p->first;
            }
        } else if (v >= p->split) {
            v_low = p->split;
            n = p->last;
        } else {
            v_high = p->split;
            n = p->first;
        }
    }
    *local_u = (u - u_low) / (u_high - u_low);
    *local_v = (v - v_low) / (v_high - v_low);
    *u_range = {u_low, u_high};
    *v_range = {v_low, v_high};
    return n;
}

bool QSU_patch_tree_corner(vector* point, node* tree, int u_end, int v_end, int vertex_dimension, int u_order,
                           int v_order)
{
    *point = null_vector;
    node* n = tree;
    for (int depth = 0; is_super_patch(n); ++depth) {
        if (depth >= QSU_patch_tree_depth_limit) {
            report_too_deep("QSU_patch_tree_corner");
            return false;
        }
        const auto* p = reinterpret_cast<const SUPER_PATCH_s*>(n);
        const bool in_u = p->split_dir == 'U';
        if (u_end == 0 && v_end == 0) n = p->first;
        else if (u_end == 1 && v_end == 1) n = p->last;
        else if (u_end == 0) n = in_u ? p->first : p->last;  // (0, 1)
        else n = in_u ? p->last : p->first;                  // (1, 0)
    }
    if (n == nullptr || DS_node_type(n) != BASIC_PATCH_nt) return false;
    const auto* leaf = reinterpret_cast<const BASIC_PATCH_s*>(n);
    const int i = u_end * (u_order - 1);
    const int j = v_end * (v_order - 1);
    const int first = (j * u_order + i) * vertex_dimension;
    // The vertex count is the received length of the leaf's variable part.
    if (vertex_dimension < 3 || first + vertex_dimension > DS_variable_length(leaf)) return false;
    const double* c = leaf->bezier_vertices + first;
    vector p{c[0], c[1], c[2]};
    if (vertex_dimension > 3) p = (1.0 / c[3]) * p;
    *point = p;
    return true;
}
