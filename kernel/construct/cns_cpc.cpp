// Composite curves: the flattening of their Bezier forms (each top-level
// segment rebuilt whole from its widest leaf), flat copies, one-segment
// composites, the ensure and discard operations through which other modules
// reach the two forms, and the checks of received segment trees. The
// sanitiser is in cns_cpc_sanitise.cpp.
//
// Invariants:
// - a tree deeper than `QCU_segment_tree_depth_limit`, one that reaches a
//   node twice, or a leaf holding fewer than order x dimension values, is
//   the corrupt-data failure (class 8), raised before anything is made;
// - a flattened form is new: the old form is deleted only when the new one
//   replaces it (`GDS_replace_bezier_curve`), and a copy being built is
//   deleted on every way out, an unwind included;
// - a node that is neither a basic nor a super segment is not flattened:
//   its slot of the flat form is empty; a tree with a leaf interval no
//   longer than the angular precision is not flattened either, and a flat
//   form keeps a copy of it.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/data/gds_copy.h"
#include "kernel/facet/ren.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/maths/spl.h"

#include <unordered_set>
#include <vector>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_CPC";

bool is_type(const node* n, int type) { return n != nullptr && DS_node_type(n) == type; }

[[noreturn]] void report_corrupt(const char* routine, const char* what)
{
    CNS__report_corrupt_composite(module_name, file_label, routine, what);
}

// Every node of a tree of `super_type` inner nodes is met once, at most
// `limit` levels down.
void check_tree(node* n, int super_type, int limit, int depth, std::unordered_set<node*>& seen, const char* routine)
{
    if (n == nullptr) return;
    if (depth > limit) report_corrupt(routine, "tree too deep");
    if (!seen.insert(n).second) report_corrupt(routine, "tree reaches a node twice");
    if (!is_type(n, super_type)) return;
    if (super_type == SUPER_SEGMENT_nt) {
        auto* s = reinterpret_cast<SUPER_SEGMENT_s*>(n);
        check_tree(s->first, super_type, limit, depth + 1, seen, routine);
        check_tree(s->last, super_type, limit, depth + 1, seen, routine);
    } else {
        auto* s = reinterpret_cast<SUPER_PATCH_s*>(n);
        check_tree(s->first, super_type, limit, depth + 1, seen, routine);
        check_tree(s->last, super_type, limit, depth + 1, seen, routine);
    }
}

// The leaf of the largest `t_length` met so far and its interval.
struct widest_leaf {
    BASIC_SEGMENT_s* leaf = nullptr;
    double t_length = 0.0;
    double low = 0.0;
    double high = 1.0;
    int order = 0;
    int dimension = 0;
    bool degenerate = false;
};

int CNS__widest_leaf_segment(node* segment, double t_low, double t_high, int, int, void* data)
{
    auto* w = static_cast<widest_leaf*>(data);
    if (!is_type(segment, BASIC_SEGMENT_nt)) return 1;
    auto* leaf = reinterpret_cast<BASIC_SEGMENT_s*>(segment);
    if (DS_variable_length(leaf) < w->order * w->dimension) report_corrupt("CNS_flatten_segment", "short segment");
    if (!(t_high - t_low > RES_angular())) w->degenerate = true;
    const double length = CNS_ensure_seg_deriv_bound(leaf, w->order, w->dimension);
    if (w->leaf == nullptr || length > w->t_length) {
        w->leaf = leaf;
        w->t_length = length;
        w->low = t_low;
        w->high = t_high;
    }
    return 1;
}

int segment_count_checked(const BEZIER_CURVE_s* bezier, const char* routine)
{
    if (bezier->segment_count < 1 || bezier->segment_count > DS_variable_length(bezier))
        report_corrupt(routine, "segment count disagrees with its array");
    if (bezier->order < 1 || bezier->vertex_dimension < 1) report_corrupt(routine, "order or dimension below 1");
    return bezier->segment_count;
}

}  // namespace

[[noreturn]] void CNS__report_corrupt_composite(const char* module, const char* file, const char* routine,
                                                const char* what)
{
    ERR_report(module, file, routine, ERR_exception, SPL_code_corrupt_data, "corrupt composite: $s", what);
    __builtin_unreachable();  // class 8 always unwinds
}

void CNS_temporary_geometry::reset(void* geometry)
{
    if (geometry_ != nullptr && geometry_ != geometry) GDS_delete_node(static_cast<node*>(geometry_));
    geometry_ = geometry;
}

void CNS_check_segment_tree(node* root, const char* routine)
{
    std::unordered_set<node*> seen;
    check_tree(root, SUPER_SEGMENT_nt, QCU_segment_tree_depth_limit, 0, seen, routine);
}

void CNS_check_patch_tree(node* root, const char* routine)
{
    std::unordered_set<node*> seen;
    check_tree(root, SUPER_PATCH_nt, QSU_patch_tree_depth_limit, 0, seen, routine);
}

BASIC_SEGMENT_s* CNS_flatten_segment(double* buffer, node* segment, int order, int dimension, int permanence)
{
    const int values = order * dimension;
    if (is_type(segment, BASIC_SEGMENT_nt)) {
        auto* basic = reinterpret_cast<BASIC_SEGMENT_s*>(segment);
        if (DS_variable_length(basic) < values) report_corrupt("CNS_flatten_segment", "short segment");
        return GDS_create_basic_segment(dimension, order, basic->bezier_vertices, permanence);
    }
    if (!is_type(segment, SUPER_SEGMENT_nt)) return nullptr;
    CNS_check_segment_tree(segment, "CNS_flatten_segment");
    widest_leaf w;
    w.order = order;
    w.dimension = dimension;
    QCU_all_basic_segs_do(segment, 0, 0, 0.0, 1.0, CNS__widest_leaf_segment, &w);
    if (w.leaf == nullptr || w.degenerate) return nullptr;
    const double width = w.high - w.low;
    REN_bezier_subsegment(buffer, w.leaf->bezier_vertices, dimension, order, -w.low / width, (1.0 - w.low) / width);
    return GDS_create_basic_segment(dimension, order, buffer, permanence);
}

void CNS_flatten_cpc_bezier(CPC_s* cpc)
{
    constexpr const char* routine = "CNS_flatten_cpc_bezier";
    BEZIER_CURVE_s* bezier = cpc->bezier;
    if (bezier == nullptr) return;
    const int count = std::min<int>(std::max<int>(bezier->segment_count, 0), DS_variable_length(bezier));
    bool any_super = false;
    for (int i = 0; i < count; ++i) any_super = any_super || is_type(bezier->segment[i], SUPER_SEGMENT_nt);
    if (!any_super) return;
    segment_count_checked(bezier, routine);
    const int order = bezier->order;
    const int dimension = bezier->vertex_dimension;
    for (int i = 0; i < count; ++i) CNS_check_segment_tree(bezier->segment[i], routine);

    const int permanence = DS_node_permanence(cpc);
    DS_scratch_array<double, 24> buffer(order * dimension);
    std::vector<node*> segments(static_cast<std::size_t>(count), nullptr);
    // Segments made so far are freed should a later one unwind.
    struct made_segments {
        std::vector<node*>& s;
        bool kept = false;
        ~made_segments()
        {
            if (kept) return;
            for (node* n : s)
                if (n != nullptr) DS_free(n);
        }
    } guard{segments};
    for (int i = 0; i < count; ++i) {
        node* flat =
            reinterpret_cast<node*>(CNS_flatten_segment(buffer.data(), bezier->segment[i], order, dimension, permanence));
        // A tree that cannot be flattened is kept as it stands.
        if (flat == nullptr && is_type(bezier->segment[i], SUPER_SEGMENT_nt))
            flat = CNS_copy_segment_tree(bezier->segment[i], permanence);
        segments[static_cast<std::size_t>(i)] = flat;
    }
    BEZIER_CURVE_s* flat = GDS_create_bezier_curve(static_cast<short>(dimension), count, static_cast<short>(order),
                                                   segments.data(), 'U', permanence);
    guard.kept = true;
    GDS_replace_bezier_curve(cpc, flat);
}

CPC_s* CNS_flat_cpc_copy(CPC_s* cpc, int permanence)
{
    // The copy would repeat a shared node, and never end on a cycle.
    if (const BEZIER_CURVE_s* bezier = cpc->bezier; bezier != nullptr) {
        const int held = DS_variable_length(bezier);
        for (int i = 0; i < held; ++i) CNS_check_segment_tree(bezier->segment[i], "CNS_flat_cpc_copy");
    }
    auto* copy = reinterpret_cast<CPC_s*>(GDS_plagiarize(reinterpret_cast<node*>(cpc), permanence));
    CNS_temporary_geometry guard(copy);
    CNS_flatten_cpc_bezier(copy);
    guard.release();
    return copy;
}

CPC_s* CNS_cpc_single_segment(CPC_s* cpc, int segment, int permanence)
{
    constexpr const char* routine = "CNS_cpc_single_segment";
    const BEZIER_CURVE_s* bezier = cpc->bezier;
    if (bezier == nullptr) report_corrupt(routine, "no Bezier form");
    const int count = segment_count_checked(bezier, routine);
    if (segment < 0 || segment >= count) report_corrupt(routine, "segment number outside the composite");
    const int order = bezier->order;
    const int dimension = bezier->vertex_dimension;
    node* top = bezier->segment[segment];
    DS_scratch_array<double, 48> buffer(2 * order * dimension);
    node* flat = reinterpret_cast<node*>(CNS_flatten_segment(buffer.data(), top, order, dimension, permanence));
    DS_block_scope flat_guard(flat);
    const char check = is_type(top, BASIC_SEGMENT_nt) ? bezier->check : 'U';
    BEZIER_CURVE_s* single = GDS_create_bezier_curve(static_cast<short>(dimension), 1, static_cast<short>(order),
                                                     &flat, check, permanence);
    DS_block_scope single_guard(single);
    CPC_s* result = GDS_create_cpc(single, nullptr, permanence);
    single_guard.release();
    flat_guard.release();
    DS_log_if_old(reinterpret_cast<node*>(result));
    result->sense = cpc->sense;
    return result;
}

void CNS_cpc_ensure_bspline(CPC_s* cpc)
{
    if (cpc->bspline == nullptr) SPL_complete_cpc(cpc);
}

void CNS_cpc_ensure_bezier(CPC_s* cpc)
{
    if (cpc->bezier == nullptr) SPL_complete_cpc(cpc);
}

void CNS_cpc_discard_bezier(CPC_s* cpc)
{
    if (cpc->bezier != nullptr) GDS_replace_bezier_curve(cpc, nullptr);
}
