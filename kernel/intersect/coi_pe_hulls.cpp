// Whether the Bezier patches of two PE surfaces can meet, from the convex
// hulls of every pair of their basic patches: the contact of one pair, its
// fold into a running result, and the double walk over both patch trees.
//
// Invariants: a result of 2 ("every pair apart") is only given after both
// walks completed over both trees; a missing tree, a walk cut short by a
// corrupt tree or an unexpected code answers 4 (the hulls may touch), so
// that no failure reads as a proof of separation.
#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {
constexpr const char* module_name = "COI";
constexpr const char* surf_hulls_label = "COI_PE_SURF_HULLS";
constexpr const char* parasurf_hulls_label = "COI_PARASURF_HULLS";

// Patches of PE surfaces are 4 by 4 in three dimensions.
constexpr int pe_order = 4;
constexpr int pe_dimension = 3;

// Two points coincide within `linear`, differences below `RES_small`
// taken as 0.
bool points_within(vector a, vector b, double linear)
{
    auto snap = [](double x) { return std::fabs(x) < RES_small ? 0.0 : x; };
    const double dx = snap(a.x - b.x), dy = snap(a.y - b.y), dz = snap(a.z - b.z);
    return dx * dx + dy * dy + dz * dz <= linear * linear;
}

// The four corner control points of a patch, a homogeneous one divided by
// its weight.
void patch_corners(vector corners[4], const BASIC_PATCH_s* patch, int u_order, int v_order, int dimension)
{
    const int index[4] = {0, u_order - 1, (v_order - 1) * u_order, u_order * v_order - 1};
    for (int i = 0; i < 4; ++i) {
        const double* p = patch->bezier_vertices + static_cast<long>(index[i]) * dimension;
        const double w = dimension == 4 && p[3] != 0.0 ? p[3] : 1.0;
        corners[i] = vector{p[0] / w, p[1] / w, p[2] / w};
    }
}

// Every control point of a patch but the one at `skip` lies clear of the
// other hull.
bool others_clear_of(const BASIC_PATCH_s* patch, int u_order, int v_order, int dimension, vector skip,
                     const HULL_s* hull)
{
    const double linear = RES_linear();
    for (int i = 0; i < u_order * v_order; ++i) {
        const double* p = patch->bezier_vertices + static_cast<long>(i) * dimension;
        const double w = dimension == 4 && p[3] != 0.0 ? p[3] : 1.0;
        const vector point{p[0] / w, p[1] / w, p[2] / w};
        if (points_within(point, skip, linear)) continue;
        if (CNS_pvec_in_hull(point, hull)) return false;
    }
    return true;
}

struct outer_record {
    int running;
    bool stopped_by_fold;
    node* second_tree;
};

struct inner_record {
    outer_record* outer;
    node* first_patch;
};

int inner_test1(node* patch, double, double, double, double, int, int, int, void* data)
{
    auto* record = static_cast<inner_record*>(data);
    if (COI__test_hulls(&record->outer->running, record->first_patch, pe_order, pe_order, pe_dimension, patch,
                        pe_order, pe_order, pe_dimension)) {
        record->outer->stopped_by_fold = true;
        return 0;
    }
    return 1;
}

int outer_test1(node* patch, double, double, double, double, int, int, int, void* data)
{
    auto* record = static_cast<outer_record*>(data);
    inner_record inner{record, patch};
    const int answer =
        QSU_all_basic_patches_do(record->second_tree, pe_order, pe_order, pe_dimension, 0.0, 1.0, 0.0, 1.0,
                                 inner_test1, &inner);
    if (answer == 1) return 1;
    if (answer != 0) {
        ERR_report(module_name, surf_hulls_label, "outer_test1", ERR_mild_internal, 0, "Unexpected return");
        record->running = 4;
        record->stopped_by_fold = true;
    }
    return 0;
}
}  // namespace

int COI_patch_hull_contact(node* patch_1, int u_order_1, int v_order_1, int dimension_1, node* patch_2,
                           int u_order_2, int v_order_2, int dimension_2)
{
    auto* p1 = reinterpret_cast<BASIC_PATCH_s*>(patch_1);
    auto* p2 = reinterpret_cast<BASIC_PATCH_s*>(patch_2);
    const HULL_s* h1 = QSU_basic_patch_hull(p1, u_order_1, v_order_1, dimension_1);
    const HULL_s* h2 = QSU_basic_patch_hull(p2, u_order_2, v_order_2, dimension_2);
    // Without both hulls nothing is known: they may clash.
    if (h1 == nullptr || h2 == nullptr) return 1;
    const int code = CNS_hulls_clash(h1, h2);
    const bool solid = h1->dimension == 3 && h2->dimension == 3;
    if (code != 0 && !(code == 1 && solid)) return code;

    vector c1[4], c2[4];
    patch_corners(c1, p1, u_order_1, v_order_1, dimension_1);
    patch_corners(c2, p2, u_order_2, v_order_2, dimension_2);
    const double linear = RES_linear();
    int shared = 0;
    vector at{};
    for (const vector& a : c1)
        for (const vector& b : c2)
            if (points_within(a, b, linear)) {
                ++shared;
                at = a;
            }
    if (shared > 1) return 0;
    if (shared == 1 && others_clear_of(p1, u_order_1, v_order_1, dimension_1, at, h2) &&
        others_clear_of(p2, u_order_2, v_order_2, dimension_2, at, h1))
        return 3;
    return code;
}

bool COI_fold_hull_contact(int* running, int pair_code)
{
    switch (pair_code) {
    case 0:
    case 1: *running = pair_code; return true;
    case 2: return false;
    case 3: *running = *running == 2 ? 3 : 4; return false;
    case 4: *running = 4; return false;
    default:
        ERR_report(module_name, parasurf_hulls_label, "COI__test_hulls", ERR_mild_internal, 0,
                   "Unrecognised COI hulls return enum");
        // Nothing is proved about the pair: the hulls may touch.
        *running = 4;
        return true;
    }
}

bool COI__test_hulls(int* running, node* patch_1, int u_order_1, int v_order_1, int dimension_1, node* patch_2,
                     int u_order_2, int v_order_2, int dimension_2)
{
    return COI_fold_hull_contact(running, COI_patch_hull_contact(patch_1, u_order_1, v_order_1, dimension_1, patch_2,
                                                                 u_order_2, v_order_2, dimension_2));
}

int COI_pe_surf_hulls(node* pe_1, node* pe_2)
{
    node* tree_1 = reinterpret_cast<PE_SURF_s*>(pe_1)->approx;
    node* tree_2 = reinterpret_cast<PE_SURF_s*>(pe_2)->approx;
    if (tree_1 == nullptr || tree_2 == nullptr) return 4;
    outer_record record{2, false, tree_2};
    const int answer =
        QSU_all_basic_patches_do(tree_1, pe_order, pe_order, pe_dimension, 0.0, 1.0, 0.0, 1.0, outer_test1, &record);
    // A walk cut short without a fold stopping it met a corrupt tree.
    if (answer != 1 && !record.stopped_by_fold) return 4;
    return record.running;
}
