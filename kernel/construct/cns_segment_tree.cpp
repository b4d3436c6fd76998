// Bezier segment trees: the box, convex hull and first-derivative bound
// cached on each basic segment, and the operations on whole trees that PE
// curve approximations and composite curves share (finding the node of an
// interval, copying, rescaling the splits, making permanent, freeing), with
// the box and bound of a PARACURVE's tree.
//
// A tree is a "SUPER_SEGMENT" (`split`, `first` over the lower part, `last`
// over the upper part) or a "BASIC_SEGMENT" leaf (`segment_box`, `t_length`,
// `hull`, `bezier_vertices`). Intervals are not stored: the root covers the
// caller's interval and each split divides its node's.
//
// Invariants:
// - A cached item is computed once, when still null, and a permanent
//   segment is logged before it is stored.
// - A hull has the permanence of its segment: a temporary segment's hull
//   lives in the segment's own frame, so that clearing the frame frees both.
// - Trees come from files. A walk deeper than `QCU_segment_tree_depth_limit`
//   levels, or one that reaches a node a second time (a tree shares no
//   nodes), is the corrupt-file failure (class 8, code 164); the operations
//   on whole trees check the whole tree before they change anything. A
//   leaf's control points are read only when it holds order x dimension
//   values, and a child that is not a segment counts as absent.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/model/mod.h"
#include "kernel/solve/sol.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

bool is_type(const node* n, int type) { return n != nullptr && DS_node_type(n) == type; }

SUPER_SEGMENT_s* as_super(node* n) { return reinterpret_cast<SUPER_SEGMENT_s*>(n); }
BASIC_SEGMENT_s* as_basic(node* n) { return reinterpret_cast<BASIC_SEGMENT_s*>(n); }

// A child that is not a segment counts as absent.
node* segment_or_null(node* n)
{
    return is_type(n, SUPER_SEGMENT_nt) || is_type(n, BASIC_SEGMENT_nt) ? n : nullptr;
}

void check_depth(int depth, const char* routine)
{
    if (depth > QCU_segment_tree_depth_limit) MOD__report_cycle(routine, "segment tree too deep");
}

// Whether the segment holds `order` control points of `dimension` doubles.
bool holds_points(const BASIC_SEGMENT_s* segment, int order, int dimension)
{
    if (segment == nullptr || order < 1 || dimension < 3) return false;
    return DS_variable_length(segment) >= static_cast<long long>(order) * dimension;
}

// The segment nodes of a tree, each parent before its children.
struct tree_nodes {
    std::vector<node*> nodes;
    std::unordered_set<node*> seen;

    void gather(node* n, int depth, const char* routine)
    {
        n = segment_or_null(n);
        if (n == nullptr) return;
        check_depth(depth, routine);
        if (!seen.insert(n).second) MOD__report_cycle(routine, "segment tree reaches a node twice");
        nodes.push_back(n);
        if (is_type(n, SUPER_SEGMENT_nt)) {
            gather(as_super(n)->first, depth + 1, routine);
            gather(as_super(n)->last, depth + 1, routine);
        }
    }
};

tree_nodes nodes_of(node* root, const char* routine)
{
    tree_nodes t;
    t.gather(root, 0, routine);
    return t;
}

// Copies of a checked tree's nodes and hulls, keyed by the original (two
// segments may share a hull).
struct tree_copier {
    int permanence;
    std::unordered_map<node*, node*> copies;

    node* copy(node* n)
    {
        n = segment_or_null(n);
        if (n == nullptr) return nullptr;
        node* c = DS_copy_node(n, permanence);
        copies.emplace(n, c);
        if (is_type(n, SUPER_SEGMENT_nt)) {
            node* first = copy(as_super(n)->first);
            node* last = copy(as_super(n)->last);
            as_super(c)->first = first;
            as_super(c)->last = last;
        } else {
            as_basic(c)->hull = copy_hull(as_basic(n)->hull);
        }
        return c;
    }

    HULL_s* copy_hull(HULL_s* hull)
    {
        node* h = reinterpret_cast<node*>(hull);
        if (!is_type(h, HULL_nt)) return nullptr;
        if (auto found = copies.find(h); found != copies.end()) return reinterpret_cast<HULL_s*>(found->second);
        node* c = DS_copy_node(h, permanence);
        copies.emplace(h, c);
        return reinterpret_cast<HULL_s*>(c);
    }
};

// The Bezier form and segment tree `seg` of a PARACURVE's CPC, or null
// when the CPC has no such tree.
const BEZIER_CURVE_s* paracurve_tree(node** root, PARACURVE_s* paracurve)
{
    *root = nullptr;
    if (!is_type(reinterpret_cast<node*>(paracurve), PARACURVE_nt)) return nullptr;
    const CPC_s* cpc = paracurve->cpc;
    if (!is_type(reinterpret_cast<const node*>(cpc), CPC_nt)) return nullptr;
    const BEZIER_CURVE_s* bezier = cpc->bezier;
    if (!is_type(reinterpret_cast<const node*>(bezier), BEZIER_CURVE_nt)) return nullptr;
    // The segment index and count come from files.
    const int held = std::min<int>(bezier->segment_count, DS_variable_length(bezier));
    if (paracurve->seg < 0 || paracurve->seg >= held) return nullptr;
    if (bezier->order < 1 || bezier->vertex_dimension < 3) return nullptr;
    *root = segment_or_null(bezier->segment[paracurve->seg]);
    return *root == nullptr ? nullptr : bezier;
}

int unite_leaf_box(node* leaf, double, double, int order, int dimension, void* data)
{
    if (!is_type(leaf, BASIC_SEGMENT_nt)) return 1;
    box b{};
    CNS_ensure_seg_box(&b, as_basic(leaf), order, dimension);
    if (!interval_is_null(b.x)) MAT_box_unite(*static_cast<box*>(data), b);
    return 1;
}

int raise_to_leaf_bound(node* leaf, double, double, int order, int dimension, void* data)
{
    if (!is_type(leaf, BASIC_SEGMENT_nt)) return 1;
    const double bound = CNS_ensure_seg_deriv_bound(as_basic(leaf), order, dimension);
    auto* greatest = static_cast<double*>(data);
    if (bound != NULL_DOUBLE && (*greatest == NULL_DOUBLE || bound > *greatest)) *greatest = bound;
    return 1;
}

}  // namespace

// Two parameters are equal when the smaller magnitude over the larger is
// within 72 double epsilons of 1; equal magnitudes only when identical.
bool CNS_same_parameter(double x, double y)
{
    const double ax = std::fabs(x), ay = std::fabs(y);
    if (ax == ay) return x == y;
    const double smaller = ax < ay ? x : y;
    const double larger = ax < ay ? y : x;
    return std::fabs(1.0 - smaller / larger) <= RES_relative;
}

box* CNS_ensure_seg_box(box* out, BASIC_SEGMENT_s* segment, int order, int dimension)
{
    *out = null_box;
    if (segment == nullptr) return out;
    if (interval_is_null(segment->segment_box.x)) {
        if (!holds_points(segment, order, dimension)) return out;
        box b{};
        SOL_vertices_box(&b, order, dimension, segment->bezier_vertices);
        DS_log_if_old(reinterpret_cast<node*>(segment));
        segment->segment_box = b;
    }
    *out = segment->segment_box;
    return out;
}

HULL_s* CNS_ensure_seg_hull(BASIC_SEGMENT_s* segment, int order, int dimension)
{
    if (segment == nullptr) return nullptr;
    if (segment->hull == nullptr && holds_points(segment, order, dimension)) {
        node* self = reinterpret_cast<node*>(segment);
        const bool permanent = DS_node_permanence(self) == DS_permanent;
        HULL_s* hull = SOL_bezier_hull(order, 1, dimension, segment->bezier_vertices,
                                       permanent ? DS_permanent : DS_temporary);
        if (hull == nullptr) return nullptr;
        if (!permanent) DS_reincarnate(hull, 2, self);
        DS_log_if_old(self);
        segment->hull = hull;
    }
    return segment->hull;
}

double CNS_ensure_seg_deriv_bound(BASIC_SEGMENT_s* segment, int order, int dimension)
{
    if (segment == nullptr) return NULL_DOUBLE;
    if (segment->t_length == NULL_DOUBLE && holds_points(segment, order, dimension)) {
        const double bound = SOL_bezier_deriv_bound(order, 1, dimension, segment->bezier_vertices);
        DS_log_if_old(reinterpret_cast<node*>(segment));
        segment->t_length = bound;
    }
    return segment->t_length;
}

node* CNS_find_segment_of_interval(double low, double high, node* tree, double want_low, double want_high)
{
    node* at = segment_or_null(tree);
    for (int depth = 0; at != nullptr; ++depth) {
        check_depth(depth, "CNS_find_segment_of_interval");
        if (CNS_same_parameter(low, want_low) && CNS_same_parameter(high, want_high)) return at;
        if (!is_type(at, SUPER_SEGMENT_nt)) return nullptr;
        const double split = as_super(at)->split;
        if (want_high > split) {
            low = split;
            at = segment_or_null(as_super(at)->last);
        } else {
            high = split;
            at = segment_or_null(as_super(at)->first);
        }
    }
    return nullptr;
}

node* CNS_copy_segment_tree(node* root, int permanence)
{
    nodes_of(root, "CNS_copy_segment_tree");
    tree_copier copier{permanence == DS_permanent ? DS_permanent : DS_temporary, {}};
    return copier.copy(root);
}

void CNS_rescale_segment_tree(double* max, node* root, double a, double b, double c, double d)
{
    for (node* n : nodes_of(root, "CNS_rescale_segment_tree").nodes) {
        double t_length = NULL_DOUBLE;
        if (is_type(n, SUPER_SEGMENT_nt)) {
            SUPER_SEGMENT_s* super = as_super(n);
            DS_log_if_old(n);
            super->split = c + (d - c) * (super->split - a) / (b - a);
            t_length = super->t_length;
        } else {
            t_length = as_basic(n)->t_length;
        }
        if (t_length != NULL_DOUBLE && (*max == NULL_DOUBLE || t_length > *max)) *max = t_length;
    }
}

void CNS_make_segment_tree_permanent(node* root)
{
    for (node* n : nodes_of(root, "CNS_make_segment_tree_permanent").nodes) {
        if (DS_node_permanence(n) != DS_permanent) DS_make_permanent(n);
        if (!is_type(n, BASIC_SEGMENT_nt)) continue;
        node* hull = reinterpret_cast<node*>(as_basic(n)->hull);
        if (is_type(hull, HULL_nt) && DS_node_permanence(hull) != DS_permanent) DS_make_permanent(hull);
    }
}

void CNS_free_segment_tree(node* root)
{
    const tree_nodes tree = nodes_of(root, "CNS_free_segment_tree");
    std::unordered_set<node*> hulls;
    for (node* n : tree.nodes) {
        if (!is_type(n, BASIC_SEGMENT_nt)) continue;
        node* hull = reinterpret_cast<node*>(as_basic(n)->hull);
        if (is_type(hull, HULL_nt)) hulls.insert(hull);
    }
    for (node* hull : hulls) DS_free(hull);
    for (node* n : tree.nodes) DS_free(n);
}

box* CNS_paracurve_box(box* out, PARACURVE_s* paracurve)
{
    *out = null_box;
    node* root = nullptr;
    const BEZIER_CURVE_s* bezier = paracurve_tree(&root, paracurve);
    if (bezier == nullptr) return out;
    QCU_all_basic_segs_do(root, bezier->order, bezier->vertex_dimension, 0.0, 1.0, unite_leaf_box, out);
    return out;
}

double CNS_paracurve_deriv_bound(PARACURVE_s* paracurve)
{
    node* root = nullptr;
    const BEZIER_CURVE_s* bezier = paracurve_tree(&root, paracurve);
    if (bezier == nullptr) return NULL_DOUBLE;
    if (is_type(root, BASIC_SEGMENT_nt))
        return CNS_ensure_seg_deriv_bound(as_basic(root), bezier->order, bezier->vertex_dimension);
    SUPER_SEGMENT_s* super = as_super(root);
    if (super->t_length != NULL_DOUBLE) return super->t_length;
    double greatest = NULL_DOUBLE;
    QCU_all_basic_segs_do(root, bezier->order, bezier->vertex_dimension, 0.0, 1.0, raise_to_leaf_bound, &greatest);
    if (greatest != NULL_DOUBLE) {
        DS_log_if_old(root);
        super->t_length = greatest;
    }
    return greatest;
}
