// Bezier segment trees of composite curves: the first and last control
// points of a tree, walks that call a caller's function on every leaf, on
// every node, or on the pieces of the leaves within a parameter range.
//
// Parameter ranges are not stored: each walk carries the range of the node
// it visits, starting from the caller's range for the root, and splits it
// at each inner node's `split`. Trees come from files; every walk stops at
// `QCU_segment_tree_depth_limit` levels with an exception, and leaves are
// read only when they hold order x dimension values. The walks allocate
// nothing but the scratch control points of the range walk.
#include "kernel/geometry/qcu.h"

#include "kernel/facet/ren.h"

#include <cstring>

namespace {

constexpr const char* module_name = "QCU";
constexpr const char* file_label = "QCU_SEGMENT_TREE";

bool is_super(const node* n) { return n != nullptr && DS_node_type(n) == SUPER_SEGMENT_nt; }

const SUPER_SEGMENT_s* super_of(const node* n) { return reinterpret_cast<const SUPER_SEGMENT_s*>(n); }

void check_depth(int depth, const char* routine)
{
    if (depth > QCU_segment_tree_depth_limit)
        ERR_report(module_name, file_label, routine, ERR_exception, 0,
                   "segment tree deeper than $d levels", QCU_segment_tree_depth_limit);
}

// The control points of a leaf holding at least `values` doubles, or null.
const double* leaf_vertices(const node* leaf, int values)
{
    if (leaf == nullptr || DS_node_type(leaf) != BASIC_SEGMENT_nt || values < 1) return nullptr;
    if (DS_variable_length(leaf) < values) return nullptr;
    return reinterpret_cast<const BASIC_SEGMENT_s*>(leaf)->bezier_vertices;
}

// A callback answer that is none of 0, 1 and 2 is reported.
bool valid_answer(int answer, const char* routine)
{
    if (answer >= 0 && answer <= 2) return true;
    ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Bad return by external function");
    return false;
}

int basic_segs(node* tree, int a, int b, double t_low, double t_high, QCU_segment_fn fn, void* data, int depth)
{
    check_depth(depth, "QCU_all_basic_segs_do");
    if (is_super(tree)) {
        const double split = super_of(tree)->split;
        const int first = basic_segs(super_of(tree)->first, a, b, t_low, split, fn, data, depth + 1);
        if (first != 1) return first;
        return basic_segs(super_of(tree)->last, a, b, split, t_high, fn, data, depth + 1);
    }
    const int answer = fn(tree, t_low, t_high, a, b, data);
    return valid_answer(answer, "QCU_all_basic_segs_do") ? answer : 0;
}

int all_segs(node* tree, int a, int b, double t_low, double t_high, QCU_segment_fn fn, void* data, int depth)
{
    check_depth(depth, "QCU_all_segs_do");
    const int answer = fn(tree, t_low, t_high, a, b, data);
    if (!valid_answer(answer, "QCU_all_segs_do")) return 0;
    if (answer != 1 || !is_super(tree)) return answer;
    const double split = super_of(tree)->split;
    const int first = all_segs(super_of(tree)->first, a, b, t_low, split, fn, data, depth + 1);
    if (first != 1) return first;
    return all_segs(super_of(tree)->last, a, b, split, t_high, fn, data, depth + 1);
}

struct range_walk {
    int order;
    int dimension;
    double t0;
    double t1;
    QCU_bseg_fn fn;
    void* data;
};

int bsegs_in_range(node* tree, const range_walk& w, double t_low, double t_high, int depth)
{
    check_depth(depth, "QCU_all_bsegs_in_range_do");
    if (is_super(tree)) {
        const double split = super_of(tree)->split;
        if (!(w.t0 >= split && w.t1 >= split)) {
            const int first = bsegs_in_range(super_of(tree)->first, w, t_low, split, depth + 1);
            if (first != 1) return first;
        }
        if (!(w.t0 < split && w.t1 < split)) return bsegs_in_range(super_of(tree)->last, w, split, t_high, depth + 1);
        return 1;
    }
    const int values = w.order * w.dimension;
    const double* vertices = leaf_vertices(tree, values);
    if (vertices == nullptr) return 1;  // a damaged leaf has no piece to offer
    const double width = t_high - t_low;
    const double s0 = (w.t0 - t_low) / width;
    const double s1 = (w.t1 - t_low) / width;
    const bool t0_inside = t_low <= w.t0 && w.t0 <= t_high;
    const bool t1_inside = t_low <= w.t1 && w.t1 <= t_high;
    auto* piece = static_cast<double*>(DS_alloc(static_cast<int>(sizeof(double)) * values, 2, nullptr));
    if (t0_inside && t1_inside)
        REN_bezier_subsegment(piece, vertices, w.dimension, w.order, s0, s1);
    else if (t0_inside)
        REN_bezier_subsegment(piece, vertices, w.dimension, w.order, s0, 1.0);
    else if (t1_inside)
        REN_bezier_subsegment(piece, vertices, w.dimension, w.order, 0.0, s1);
    else
        std::memcpy(piece, vertices, sizeof(double) * static_cast<std::size_t>(values));
    const int answer = w.fn(piece, w.order, w.dimension, w.data);
    if (!valid_answer(answer, "QCU_all_bsegs_in_range_do")) return 1;
    return answer;
}

}  // namespace

vector* QCU__bezier_vertex_point(vector* out, const double* control_point, int dimension)
{
    *out = {control_point[0], control_point[1], control_point[2]};
    if (dimension == 4) *out = (1.0 / control_point[3]) * *out;
    return out;
}

vector* QCU_segment_tree_start_point(vector* out, node* tree, int dimension)
{
    *out = null_vector;
    node* at = tree;
    for (int depth = 0; is_super(at); ++depth) {
        check_depth(depth, "QCU_segment_tree_start_point");
        at = super_of(at)->first;
    }
    if (const double* v = leaf_vertices(at, dimension)) QCU__bezier_vertex_point(out, v, dimension);
    return out;
}

vector* QCU_segment_tree_end_point(vector* out, node* tree, int dimension, int order)
{
    *out = null_vector;
    node* at = tree;
    for (int depth = 0; is_super(at); ++depth) {
        check_depth(depth, "QCU_segment_tree_end_point");
        at = super_of(at)->last;
    }
    if (const double* v = leaf_vertices(at, dimension * order))
        QCU__bezier_vertex_point(out, v + static_cast<std::ptrdiff_t>(order - 1) * dimension, dimension);
    return out;
}

int QCU_all_basic_segs_do(node* tree, int a, int b, double t_low, double t_high, QCU_segment_fn fn, void* data)
{
    return basic_segs(tree, a, b, t_low, t_high, fn, data, 0);
}

int QCU_all_segs_do(node* tree, int a, int b, double t_low, double t_high, QCU_segment_fn fn, void* data)
{
    return all_segs(tree, a, b, t_low, t_high, fn, data, 0);
}

int QCU_all_bsegs_in_range_do(node* tree, int order, int dimension, double t0, double t1, double t_low,
                              double t_high, QCU_bseg_fn fn, void* data)
{
    const range_walk walk{order, dimension, t0, t1, fn, data};
    return bsegs_in_range(tree, walk, t_low, t_high, 0);
}
