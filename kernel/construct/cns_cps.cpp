// Composite surfaces: the flattening of their Bezier forms (each patch tree
// rebuilt whole from its widest leaf), flat copies, one-patch composites and
// the ensure and discard operations on their forms. The sanitiser is in
// cns_cps_sanitise.cpp.
//
// Invariants:
// - a patch tree deeper than `QSU_patch_tree_depth_limit`, one that reaches
//   a node twice, a leaf holding fewer than u_order x v_order x dimension
//   values, or a patch count that disagrees with its array, is the
//   corrupt-data failure (class 8), raised before anything is made;
// - a flattened form replaces the old one whole (`GDS_replace_bezier_surf`)
//   and keeps copies of its `unsanitised` list; a copy being built is
//   deleted on every way out, an unwind included;
// - a node that is neither a basic nor a super patch is not flattened: its
//   slot of the flat form is empty; a tree with a leaf interval no longer
//   than the angular precision is not flattened either, and a flat form
//   keeps a copy of it.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/data/gds_copy.h"
#include "kernel/facet/ren.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/maths/spl.h"

#include <vector>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_CPS";

bool is_type(const node* n, int type) { return n != nullptr && DS_node_type(n) == type; }

[[noreturn]] void report_corrupt(const char* routine, const char* what)
{
    CNS__report_corrupt_composite(module_name, file_label, routine, what);
}

struct widest_patch {
    BASIC_PATCH_s* leaf = nullptr;
    double area = 0.0;
    double u_low = 0.0;
    double u_high = 1.0;
    double v_low = 0.0;
    double v_high = 1.0;
    int u_order = 0;
    int v_order = 0;
    int dimension = 0;
    bool degenerate = false;
};

int CNS__widest_leaf_patch(node* patch, double u_low, double u_high, double v_low, double v_high, int, int, int,
                           void* data)
{
    auto* w = static_cast<widest_patch*>(data);
    if (!is_type(patch, BASIC_PATCH_nt)) return 1;
    auto* leaf = reinterpret_cast<BASIC_PATCH_s*>(patch);
    if (DS_variable_length(leaf) < w->u_order * w->v_order * w->dimension)
        report_corrupt("CNS_flatten_patch", "short patch");
    if (!(u_high - u_low > RES_angular()) || !(v_high - v_low > RES_angular())) w->degenerate = true;
    // A length left uncomputed (null: no work memory) makes the leaf no
    // wider than any other, rather than a product of two null values.
    const double u_length = QSU_basic_patch_u_length(leaf, w->u_order, w->v_order, w->dimension);
    const double v_length = QSU_basic_patch_v_length(leaf, w->u_order, w->v_order, w->dimension);
    const double area = u_length == NULL_DOUBLE || v_length == NULL_DOUBLE ? 0.0 : u_length * v_length;
    if (w->leaf == nullptr || area > w->area) {
        w->leaf = leaf;
        w->area = area;
        w->u_low = u_low;
        w->u_high = u_high;
        w->v_low = v_low;
        w->v_high = v_high;
    }
    return 1;
}

int patch_count_checked(const BEZIER_SURF_s* bezier, const char* routine)
{
    const long long count = static_cast<long long>(bezier->col_count) * bezier->row_count;
    if (bezier->col_count < 1 || bezier->row_count < 1 || count > DS_variable_length(bezier))
        report_corrupt(routine, "patch counts disagree with their array");
    if (bezier->u_order < 1 || bezier->v_order < 1 || bezier->vertex_dimension < 1)
        report_corrupt(routine, "order or dimension below 1");
    return static_cast<int>(count);
}

// Frees new patches on an unwind unless kept.
struct made_patches {
    std::vector<node*>& patches;
    bool kept = false;
    ~made_patches()
    {
        if (kept) return;
        for (node* n : patches)
            if (n != nullptr) DS_free(n);
    }
};

}  // namespace

BASIC_PATCH_s* CNS_flatten_patch(double* buffer, node* patch, int u_order, int v_order, int dimension,
                                 int permanence)
{
    const int values = u_order * v_order * dimension;
    if (is_type(patch, BASIC_PATCH_nt)) {
        auto* basic = reinterpret_cast<BASIC_PATCH_s*>(patch);
        if (DS_variable_length(basic) < values) report_corrupt("CNS_flatten_patch", "short patch");
        return GDS_create_basic_patch(dimension, u_order, v_order, basic->bezier_vertices, permanence);
    }
    if (!is_type(patch, SUPER_PATCH_nt)) return nullptr;
    CNS_check_patch_tree(patch, "CNS_flatten_patch");
    widest_patch w;
    w.u_order = u_order;
    w.v_order = v_order;
    w.dimension = dimension;
    QSU_all_basic_patches_do(patch, 0, 0, 0, 0.0, 1.0, 0.0, 1.0, CNS__widest_leaf_patch, &w);
    if (w.leaf == nullptr || w.degenerate) return nullptr;
    // Along u row by row into `buffer`, then along v with whole rows as the
    // polygon's points.
    const int row_values = u_order * dimension;
    const double u_width = w.u_high - w.u_low;
    const double v_width = w.v_high - w.v_low;
    std::vector<double> along_u(static_cast<std::size_t>(values));
    for (int k = 0; k < v_order; ++k)
        REN_bezier_subsegment(along_u.data() + static_cast<std::size_t>(k) * row_values,
                              w.leaf->bezier_vertices + static_cast<std::size_t>(k) * row_values, dimension, u_order,
                              -w.u_low / u_width, (1.0 - w.u_low) / u_width);
    REN_bezier_subsegment(buffer, along_u.data(), row_values, v_order, -w.v_low / v_width,
                          (1.0 - w.v_low) / v_width);
    return GDS_create_basic_patch(dimension, u_order, v_order, buffer, permanence);
}

void CNS_flatten_cps_bezier(CPS_s* cps)
{
    constexpr const char* routine = "CNS_flatten_cps_bezier";
    BEZIER_SURF_s* bezier = cps->bezier;
    if (bezier == nullptr) return;
    const long long held = DS_variable_length(bezier);
    const long long asked = static_cast<long long>(std::max<int>(bezier->col_count, 0)) *
                            std::max<int>(bezier->row_count, 0);
    bool any_super = false;
    for (long long i = 0; i < std::min(held, asked); ++i)
        any_super = any_super || is_type(bezier->patch[i], SUPER_PATCH_nt);
    if (!any_super) return;
    const int count = patch_count_checked(bezier, routine);
    const int u_order = bezier->u_order;
    const int v_order = bezier->v_order;
    const int dimension = bezier->vertex_dimension;
    for (int i = 0; i < count; ++i) CNS_check_patch_tree(bezier->patch[i], routine);
    const UNSANITISED_s* old_list = bezier->unsanitised;
    if (old_list != nullptr && DS_variable_length(old_list) < count)
        report_corrupt(routine, "unsanitised list shorter than its patch grid");

    const int permanence = DS_node_permanence(cps);
    DS_scratch_array<double, 288> buffer(u_order * v_order * dimension);
    std::vector<node*> patches(static_cast<std::size_t>(count), nullptr);
    std::vector<node*> whole(old_list != nullptr ? static_cast<std::size_t>(count) : 0, nullptr);
    made_patches patch_guard{patches};
    made_patches whole_guard{whole};
    for (int i = 0; i < count; ++i) {
        node* flat = reinterpret_cast<node*>(
            CNS_flatten_patch(buffer.data(), bezier->patch[i], u_order, v_order, dimension, permanence));
        // A tree that cannot be flattened is kept as it stands.
        if (flat == nullptr && is_type(bezier->patch[i], SUPER_PATCH_nt))
            flat = GDS__copy_patch_tree(bezier->patch[i], permanence);
        patches[static_cast<std::size_t>(i)] = flat;
    }
    for (std::size_t i = 0; i < whole.size(); ++i)
        whole[i] = GDS__copy_patch_tree(reinterpret_cast<node*>(old_list->bad_patch[i]), permanence);
    BEZIER_SURF_s* flat = GDS_create_bezier_surf(
        static_cast<short>(dimension), bezier->col_count, bezier->row_count, static_cast<short>(u_order),
        static_cast<short>(v_order), patches.data(),
        whole.empty() ? nullptr : reinterpret_cast<BASIC_PATCH_s* const*>(whole.data()), 'U', permanence);
    patch_guard.kept = true;
    whole_guard.kept = true;
    GDS_replace_bezier_surf(cps, flat);
}

CPS_s* CNS_flat_cps_copy(CPS_s* cps, int permanence)
{
    // The copy would repeat a shared node, and never end on a cycle.
    if (const BEZIER_SURF_s* bezier = cps->bezier; bezier != nullptr) {
        const int held = DS_variable_length(bezier);
        for (int i = 0; i < held; ++i) CNS_check_patch_tree(bezier->patch[i], "CNS_flat_cps_copy");
    }
    auto* copy = reinterpret_cast<CPS_s*>(GDS_plagiarize(reinterpret_cast<node*>(cps), permanence));
    CNS_temporary_geometry guard(copy);
    CNS_flatten_cps_bezier(copy);
    guard.release();
    return copy;
}

CPS_s* CNS_cps_single_patch(CPS_s* cps, int column, int row, int permanence)
{
    constexpr const char* routine = "CNS_cps_single_patch";
    const BEZIER_SURF_s* bezier = cps->bezier;
    if (bezier == nullptr) report_corrupt(routine, "no Bezier form");
    patch_count_checked(bezier, routine);
    if (column < 0 || column >= bezier->col_count || row < 0 || row >= bezier->row_count)
        report_corrupt(routine, "patch outside the composite");
    const int u_order = bezier->u_order;
    const int v_order = bezier->v_order;
    const int dimension = bezier->vertex_dimension;
    node* top = bezier->patch[row * bezier->col_count + column];
    DS_scratch_array<double, 288> buffer(2 * u_order * v_order * dimension);
    node* flat =
        reinterpret_cast<node*>(CNS_flatten_patch(buffer.data(), top, u_order, v_order, dimension, permanence));
    DS_block_scope flat_guard(flat);
    const char check = is_type(top, BASIC_PATCH_nt) ? bezier->check : 'U';
    BEZIER_SURF_s* single = GDS_create_bezier_surf(static_cast<short>(dimension), 1, 1, static_cast<short>(u_order),
                                                   static_cast<short>(v_order), &flat, nullptr, check, permanence);
    DS_block_scope single_guard(single);
    CPS_s* result = GDS_create_cps(single, nullptr, cps->sense, permanence);
    single_guard.release();
    flat_guard.release();
    return result;
}

void CNS_cps_ensure_bspline(CPS_s* cps)
{
    if (cps->bspline == nullptr) SPL_complete_cps(cps);
}

void CNS_cps_ensure_bezier(CPS_s* cps)
{
    if (cps->bezier == nullptr) SPL_complete_cps(cps);
}

void CNS_cps_discard_bezier(CPS_s* cps)
{
    if (cps->bezier != nullptr) GDS_replace_bezier_surf(cps, nullptr);
}
