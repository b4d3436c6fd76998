// Coincidence of PE surfaces. Internal surfaces (a parameter region or an
// offset of other geometry) are settled through their internal geometry
// where that decides; otherwise two PE surfaces are compared through the
// Bezier patch trees that approximate them, first patch for patch, then by
// whether every patch's hull meets some hull of the other surface. A PE
// surface against another kind can only be rejected, by a patch box that
// the other surface cannot pass through.
//
// Invariants: nothing is written, made or kept; answers are in the natural
// orientations (`COI_surface_surface` folds in the senses); every real read
// from the data and every control point read from a patch is first checked
// to lie inside its array, a record too short answering 2; tree walks are
// bounded by `QSU_patch_tree_depth_limit` and chains of internal geometry
// by the depth guard of `COI_surface_surface`.
#include "kernel/intersect/coi.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "COI";
constexpr const char* file_label = "COI_PE_SURFACES";

// Control points of an approximating patch: 4 by 4 of three coordinates.
constexpr int patch_values = 4 * 4 * 3;

int type_of(const node* n) { return n == nullptr ? 1 : DS_node_type(n); }

double snapped(double d) { return std::fabs(d) < RES_small ? 0.0 : d; }

bool within(const double* p, const double* q, double t)
{
    const double dx = snapped(p[0] - q[0]), dy = snapped(p[1] - q[1]), dz = snapped(p[2] - q[2]);
    return dx * dx + dy * dy + dz * dz <= t * t;
}

bool is_internal(const PE_SURF_s* pe) { return pe->type == 'I'; }
bool is_foreign(const PE_SURF_s* pe) { return pe->type == 'E'; }

const INT_PE_DATA_s* internal_data(const PE_SURF_s* pe)
{
    const node* data = pe->data;
    return type_of(data) == INT_PE_DATA_nt ? reinterpret_cast<const INT_PE_DATA_s*>(data) : nullptr;
}

// The internal kind, 0 for data that are not internal PE data.
int internal_kind(const PE_SURF_s* pe)
{
    const INT_PE_DATA_s* data = internal_data(pe);
    return data == nullptr ? 0 : data->geom_type;
}

// The first `count` reals of the internal data, or null when the data hold
// fewer.
const double* leading_reals(const PE_SURF_s* pe, int count)
{
    const INT_PE_DATA_s* data = internal_data(pe);
    if (data == nullptr || type_of(reinterpret_cast<const node*>(data->real_array)) != REAL_VALUES_nt ||
        DS_variable_length(data->real_array) < count)
        return nullptr;
    return data->real_array->values;
}

// Element 0 of the internal geometry, or null.
node* internal_geometry(const PE_SURF_s* pe)
{
    if (DS_variable_length(pe) < 1) return nullptr;
    return pe->internal_geom[0];
}

int unrecognised_kind(const PE_SURF_s* pe)
{
    ERR_report(module_name, file_label, "COI__pe_surf_pe_surf", ERR_mild_internal, 0,
               "Unrecognised internal PE surface type: $node\n", reinterpret_cast<const node*>(pe));
    return 4;
}

bool coi__pe_regions_nest(const double* a, const double* b)
{
    if (RES_equal_relative(a[0], b[0]) && RES_equal_relative(a[1], b[1]) && RES_equal_relative(a[2], b[2]) &&
        RES_equal_relative(a[3], b[3]))
        return true;
    if (b[0] <= a[0] && a[1] <= b[1] && a[2] >= b[2] && a[3] <= b[3]) return true;
    return b[0] >= a[0] && a[1] >= b[1] && a[2] <= b[2] && a[3] >= b[3];
}

int trees_match(node* a, node* b, double t, int depth)
{
    if (depth > QSU_patch_tree_depth_limit) return 2;
    const int ta = type_of(a);
    if (ta != type_of(b)) return 2;
    if (ta == BASIC_PATCH_nt) {
        if (DS_variable_length(a) < patch_values || DS_variable_length(b) < patch_values) return 2;
        const double* pa = reinterpret_cast<BASIC_PATCH_s*>(a)->bezier_vertices;
        const double* pb = reinterpret_cast<BASIC_PATCH_s*>(b)->bezier_vertices;
        for (int i = 0; i < patch_values; i += 3)
            if (!within(pa + i, pb + i, t)) return 2;
        return 0;
    }
    if (ta != SUPER_PATCH_nt) return 2;
    const auto* sa = reinterpret_cast<SUPER_PATCH_s*>(a);
    const auto* sb = reinterpret_cast<SUPER_PATCH_s*>(b);
    if (sa->split_dir != sb->split_dir || !RES_equal_relative(sa->split, sb->split)) return 2;
    const int r = trees_match(sa->first, sb->first, t, depth + 1);
    if (r != 0) return r;
    return trees_match(sa->last, sb->last, t, depth + 1);
}

int coi__pe_trees_match(node* a, node* b, double t) { return trees_match(a, b, t, 0); }

// ---------------------------------------------------------------- patch walks

struct box_walk {
    node* other;
    double tol;
    int flag;
};

int coi__pe_patch_box_cb(node* patch, double, double, double, double, int, int, int, void* data)
{
    auto* walk = static_cast<box_walk*>(data);
    walk->flag = 1;
    if (type_of(patch) != BASIC_PATCH_nt) return 0;
    const box b = reinterpret_cast<BASIC_PATCH_s*>(patch)->patch_box;
    if (interval_is_null(b.x)) return 0;
    if (COI_surface_box(walk->other, b, walk->tol) == 2) {
        walk->flag = 0;
        return 0;
    }
    return 1;
}

const HULL_s* hull_of(node* patch)
{
    if (type_of(patch) != BASIC_PATCH_nt) return nullptr;
    const HULL_s* h = reinterpret_cast<BASIC_PATCH_s*>(patch)->hull;
    return type_of(reinterpret_cast<const node*>(h)) == HULL_nt ? h : nullptr;
}

struct hull_walk {
    node* other_tree;
    const HULL_s* current;
    bool partner;
};

int coi__pe_hull_inner_cb(node* patch, double, double, double, double, int, int, int, void* data)
{
    auto* walk = static_cast<hull_walk*>(data);
    const HULL_s* h = hull_of(patch);
    // A patch without a hull cannot be shown apart from the current one.
    if (h == nullptr || walk->current == nullptr || CNS_hulls_clash(walk->current, h) != 2) {
        walk->partner = true;
        return 0;
    }
    return 1;
}

int coi__pe_hull_outer_cb(node* patch, double, double, double, double, int, int, int, void* data)
{
    auto* walk = static_cast<hull_walk*>(data);
    walk->current = hull_of(patch);
    walk->partner = false;
    QSU_all_basic_patches_do(walk->other_tree, 0, 0, 0, 0.0, 1.0, 0.0, 1.0, coi__pe_hull_inner_cb, walk);
    return walk->partner ? 1 : 0;
}

// Every patch of `tree` has a hull meeting some hull of `other_tree`.
bool every_patch_meets(node* tree, node* other_tree)
{
    hull_walk walk{other_tree, nullptr, true};
    QSU_all_basic_patches_do(tree, 0, 0, 0, 0.0, 1.0, 0.0, 1.0, coi__pe_hull_outer_cb, &walk);
    return walk.partner;
}

int coi__pe_hulls_overlap(const PE_SURF_s* a, const PE_SURF_s* b)
{
    if (a->approx == nullptr || b->approx == nullptr) return 2;
    if (every_patch_meets(a->approx, b->approx)) return 2;
    return every_patch_meets(b->approx, a->approx) ? 2 : 3;
}

int general_comparison(const PE_SURF_s* a, const PE_SURF_s* b, double t)
{
    const int r = coi__pe_trees_match(a->approx, b->approx, t);
    return r == 2 ? coi__pe_hulls_overlap(a, b) : r;
}

// An internal surface against a foreign one.
int internal_foreign(const PE_SURF_s* i, const PE_SURF_s* e, double t)
{
    node* geometry = internal_geometry(i);
    node* foreign = reinterpret_cast<node*>(const_cast<PE_SURF_s*>(e));
    switch (internal_kind(i)) {
    case 2: {
        if (geometry == nullptr || leading_reals(i, 1) == nullptr) return 2;
        // The offset lies apart from a surface its base coincides with;
        // any other answer of the base test, a failed one included, leaves
        // the decision to the patch trees.
        const int r = COI_surface_surface(geometry, foreign);
        if (r == 0 || r == 1) return 3;
        return general_comparison(i, e, t);
    }
    case 1:
        if (i->tf != nullptr) return general_comparison(i, e, t);
        if (geometry == nullptr) return 2;
        return COI_surface_surface(geometry, foreign);
    default: return internal_data(i) == nullptr ? 2 : unrecognised_kind(i);
    }
}

int both_internal(const PE_SURF_s* a, const PE_SURF_s* b, double t)
{
    const int ka = internal_kind(a), kb = internal_kind(b);
    if (internal_data(a) == nullptr || internal_data(b) == nullptr) return 2;
    if (ka != 1 && ka != 2) return unrecognised_kind(a);
    if (kb != 1 && kb != 2) return unrecognised_kind(b);
    node* ga = internal_geometry(a);
    node* gb = internal_geometry(b);
    if (ga == nullptr || gb == nullptr) return 2;
    if (ka == 1 && kb == 1) {
        // Geometry outside a part has node_id 0, so only a nonzero id (or
        // the node itself) identifies the other surface.
        const auto same_as = [](node* geometry, const PE_SURF_s* other) {
            if (type_of(geometry) != PE_SURF_nt) return false;
            const int id = reinterpret_cast<PE_SURF_s*>(geometry)->node_id;
            return geometry == reinterpret_cast<const node*>(other) || (id != 0 && id == other->node_id);
        };
        if (a->tf == nullptr && same_as(ga, b)) return 0;
        if (b->tf == nullptr && same_as(gb, a)) return 0;
        if (a->tf == nullptr && b->tf == nullptr) {
            const double* ra = leading_reals(a, 4);
            const double* rb = leading_reals(b, 4);
            if (ra == nullptr || rb == nullptr) return 2;
            if (coi__pe_regions_nest(ra, rb)) return COI_surface_surface(ga, gb);
        }
        return general_comparison(a, b, t);
    }
    if (ka != kb) return general_comparison(a, b, t);
    const double* oa = leading_reals(a, 1);
    const double* ob = leading_reals(b, 1);
    if (oa == nullptr || ob == nullptr) return 2;
    const int r = COI_surface_surface(ga, gb);
    if (r == 4) return 4;
    if (r == 0) return std::fabs(*oa - *ob) <= t ? 0 : 3;
    if (r == 1) return std::fabs(*oa + *ob) <= t ? 0 : 3;
    return 3;
}

double tolerance_or_default(double t) { return t == NULL_DOUBLE ? RES_linear() : t; }

}  // namespace

int coi__pe_surf_other(node* pe, node* other, double tolerance)
{
    const double t = tolerance_or_default(tolerance);
    node* tree = reinterpret_cast<PE_SURF_s*>(pe)->approx;
    if (tree == nullptr) return 2;
    box_walk walk{other, t, 1};
    QSU_all_basic_patches_do(tree, 0, 0, 0, 0.0, 1.0, 0.0, 1.0, coi__pe_patch_box_cb, &walk);
    return walk.flag == 1 ? 2 : 3;
}

int COI__pe_surf_pe_surf(node* first, node* second, double tolerance)
{
    const double t = tolerance_or_default(tolerance);
    const auto* a = reinterpret_cast<const PE_SURF_s*>(first);
    const auto* b = reinterpret_cast<const PE_SURF_s*>(second);
    if (is_internal(a) && is_foreign(b)) return internal_foreign(a, b, t);
    if (is_foreign(a) && is_internal(b)) return internal_foreign(b, a, t);
    if (is_internal(a) && is_internal(b)) return both_internal(a, b, t);
    return general_comparison(a, b, t);
}
