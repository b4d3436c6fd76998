// The checks that decide whether a Bezier segment or patch of a composite
// curve or surface is acceptable, the error checkers run on every piece the
// sanitisers make, and the twist test of Bezier patches.
//
// Invariants:
// - the patch checks run under `GCH_check_handler`: the first fault
//   reported ends the check; the error checkers turn a fault into exception
//   181 (segments) or 182 (patches), which unwinds to the sanitiser;
// - no control value is read before the node's array is known to hold
//   u_order x v_order x dimension doubles (fault 134 otherwise);
// - meshes of up to 36 points live on the stack, larger ones and the legs
//   and normals of the twist test in work memory freed on every way out.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/check/gch.h"
#include "kernel/facet/ren.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_CPC_CPS_SUPPORT";
constexpr int mesh_on_stack = 36;

const void* address(const void* p) { return p; }

void set_result(vector* result, vector value)
{
    if (result != nullptr) *result = value;
}

bool holds_mesh(const node* patch, int u_order, int v_order, int dimension)
{
    if (u_order < 1 || v_order < 1 || (dimension != 3 && dimension != 4)) return false;
    return static_cast<long long>(u_order) * v_order * dimension <= DS_variable_length(patch);
}

const double* mesh_values(const node* patch) { return reinterpret_cast<const BASIC_PATCH_s*>(patch)->bezier_vertices; }

// The vector with coordinates of magnitude below `RES_small` taken as 0.
vector small_zeroed(vector v)
{
    const auto zero = [](double x) { return std::fabs(x) < RES_small ? 0.0 : x; };
    return {zero(v.x), zero(v.y), zero(v.z)};
}

bool is_null_length(vector v)
{
    const vector z = small_zeroed(v);
    return dot(z, z) <= RES_linear() * RES_linear();
}

bool is_set(vector v) { return !vector_is_null(v); }

// The point of side `side` (0 column 0, 1 last column, 2 row 0, 3 last row)
// at position `at` along it, and that side's point count.
int side_count(int side, int u_order, int v_order) { return side < 2 ? v_order : u_order; }
int side_index(int side, int at, int u_order, int v_order)
{
    switch (side) {
    case 0: return at * u_order;
    case 1: return at * u_order + u_order - 1;
    case 2: return at;
    default: return (v_order - 1) * u_order + at;
    }
}

// The flag of the side asked: for 'U' side 0 at the start and side 1 at
// the end, for 'V' sides 2 and 3.
bool CNS__side_flag(const QSU_side_flags& sides, bool at_end, char direction)
{
    return sides.side[(direction == 'U' ? 0 : 2) + (at_end ? 1 : 0)];
}

struct leaf_side_search {
    vector* result;
    char direction;
    bool at_end;
    int u_order;
    int v_order;
    int dimension;
    bool all_degenerate = true;
};

int CNS__leaf_side_degenerate(node* patch, double, double, double, double, int, int, int, void* data)
{
    auto* search = static_cast<leaf_side_search*>(data);
    if (DS_node_type(patch) == BASIC_PATCH_nt &&
        holds_mesh(patch, search->u_order, search->v_order, search->dimension)) {
        const QSU_side_flags sides =
            QSU_patch_degenerate_sides(mesh_values(patch), search->u_order, search->v_order, search->dimension);
        if (CNS__side_flag(sides, search->at_end, search->direction)) return 1;
        const int index = search->at_end ? std::min(search->u_order + 1, search->u_order * search->v_order - 1) : 0;
        vector p{};
        CNS__cartesian_points(&p, mesh_values(patch) + static_cast<long long>(index) * search->dimension, 1,
                              search->dimension);
        set_result(search->result, p);
    } else {
        set_result(search->result, null_vector);
    }
    search->all_degenerate = false;
    return 0;
}

}  // namespace

void CNS__cartesian_points(vector* out, const double* values, int count, int dimension)
{
    for (int k = 0; k < count; ++k) {
        double p[4] = {};
        REN_points_from_homogeneous(p, values + static_cast<long long>(k) * dimension, 1, dimension);
        out[k] = {p[0], p[1], p[2]};
    }
}

// ---------------------------------------------------------------------------
// Error checkers
// ---------------------------------------------------------------------------

void CNS__cpc_error_checker(vector* result, BASIC_SEGMENT_s* segment, int order, int dimension)
{
    vector place = null_vector;
    const int fault = GCH_run_check(
        module_name, "CNS__cpc_error_checker",
        [&](vector* where) { return GCH__full_basic_segment(where, reinterpret_cast<node*>(segment), order, dimension); },
        &place);
    if (fault == 0) return;
    set_result(result, place);
    ERR_report(module_name, file_label, "CNS__cpc_error_checker", ERR_exception, CNS_code_bad_segment, "");
}

void CNS__cps_error_checker(vector* result, BASIC_PATCH_s* patch, int u_order, int v_order, int dimension,
                            double u_low, double u_high, double v_low, double v_high)
{
    node* as_node = reinterpret_cast<node*>(patch);
    vector place = null_vector;
    const int fault = GCH_run_check(
        module_name, "CNS__cps_error_checker",
        [&](vector* where) { return CNS__patch_check(where, as_node, u_order, v_order, dimension); }, &place);
    if (fault != 0) {
        set_result(result, place);
        ERR_report(module_name, file_label, "CNS__cps_error_checker", ERR_exception, CNS_code_bad_patch, "");
    }
    // A degenerate side is accepted only on the top-level patch's boundary.
    const QSU_side_flags sides = QSU_patch_degenerate_sides(patch->bezier_vertices, u_order, v_order, dimension);
    const auto whole = [](double x) { return x - std::floor(x) == 0.0; };
    const bool accepted[4] = {whole(u_low), whole(u_high), whole(v_low), whole(v_high)};
    bool all_accepted = true;
    for (int s = 0; s < 4; ++s) all_accepted = all_accepted && (!sides.side[s] || accepted[s]);
    if (all_accepted) return;
    const int index = sides.side[0] || sides.side[2] ? 0 : u_order * v_order - 1;
    vector p{};
    CNS__cartesian_points(&p, patch->bezier_vertices + static_cast<long long>(index) * dimension, 1, dimension);
    set_result(result, p);
    ERR_report(module_name, file_label, "CNS__cps_error_checker", ERR_exception, CNS_code_bad_patch, "");
}

// ---------------------------------------------------------------------------
// Patch checks
// ---------------------------------------------------------------------------

bool CNS__patch_check(vector* result, node* patch, int u_order, int v_order, int dimension)
{
    bool valid = CNS__basic_patch_check(result, patch, u_order, v_order, dimension) &&
                 !CNS__patch_collapsed(result, patch, u_order, v_order, dimension) &&
                 CNS__patch_tree_sides_check(result, patch, u_order, v_order, dimension);
    if (valid) {
        const int count = u_order * v_order;
        DS_scratch_array<vector, mesh_on_stack> points(count);
        CNS__cartesian_points(points.data(), mesh_values(patch), count, dimension);
        const QSU_side_flags sides = QSU_patch_degenerate_sides(mesh_values(patch), u_order, v_order, dimension);
        valid = CNS__degenerate_sides_coincide(result, points.data(), u_order, v_order, sides) &&
                CNS__corner_chords_check(result, points.data(), u_order, v_order, GCH__end_chords, sides);
    }
    if (valid) return true;
    GCH__report(134, "Invalid $node", address(patch));
    return false;
}

bool CNS__basic_patch_check(vector* result, node* patch, int u_order, int v_order, int dimension)
{
    bool valid = GCH_check_node_type(patch, BASIC_PATCH_nt) && holds_mesh(patch, u_order, v_order, dimension);
    if (valid) {
        const auto* p = reinterpret_cast<const BASIC_PATCH_s*>(patch);
        valid = GCH__box(p->patch_box, 0) && (p->u_length == NULL_DOUBLE || GCH_check_length(p->u_length)) &&
                (p->v_length == NULL_DOUBLE || GCH_check_length(p->v_length));
    }
    const int count = valid ? u_order * v_order : 0;
    const double* values = valid ? mesh_values(patch) : nullptr;
    if (valid && dimension == 4)
        for (int k = 0; k < count && valid; ++k) valid = GCH_check_weight(values[4 * k + 3]);
    for (int k = 0; k < count && valid; ++k) {
        vector p{};
        CNS__cartesian_points(&p, values + static_cast<long long>(k) * dimension, 1, dimension);
        valid = GCH__in_safe_box(p);
        if (!valid) {
            set_result(result, p);
            GCH__report(12, "Bezier vertex outside safe box: $v", p);
        }
    }
    if (valid) return true;
    GCH__report(134, "Invalid $node", address(patch));
    return false;
}

bool CNS__patch_collapsed(vector* result, node* patch, int u_order, int v_order, int dimension)
{
    if (!holds_mesh(patch, u_order, v_order, dimension)) return false;
    const int count = u_order * v_order;
    DS_scratch_array<vector, mesh_on_stack> points(count);
    CNS__cartesian_points(points.data(), mesh_values(patch), count, dimension);
    const vector* p = points.data();
    bool rows_collapsed = true;
    for (int k = 0; k < v_order && rows_collapsed; ++k)
        for (int i = 1; i < u_order && rows_collapsed; ++i)
            rows_collapsed = GCH__points_coincide(p[k * u_order], p[k * u_order + i]);
    bool columns_collapsed = true;
    for (int i = 0; i < u_order && columns_collapsed; ++i)
        for (int k = 1; k < v_order && columns_collapsed; ++k)
            columns_collapsed = GCH__points_coincide(p[i], p[k * u_order + i]);
    if (!rows_collapsed && !columns_collapsed) return false;
    set_result(result, p[0]);
    return true;
}

bool CNS__patch_tree_sides_check(vector* result, node* tree, int u_order, int v_order, int dimension)
{
    const QSU_side_flags sides = QSU_patch_tree_degenerate_sides(tree, dimension, u_order, v_order);
    const bool* s = sides.side;
    const int k = s[0] + s[1] + s[2] + s[3];
    bool accepted = k <= 1;
    if (k == 2 && s[0] && s[1]) accepted = u_order != 2;
    if (k == 2 && s[2] && s[3]) accepted = v_order != 2;
    if (!accepted) {
        // The corner shared by the degenerate sides where there is one.
        const int u_end = s[1] && !s[0] ? 1 : 0;
        const int v_end = s[3] && !s[2] ? 1 : 0;
        vector corner = null_vector;
        QSU_patch_tree_corner(&corner, tree, u_end, v_end, dimension, u_order, v_order);
        set_result(result, corner);
        GCH__report(147, "Invalid edge to patch");
        return false;
    }
    bool valid = true;
    if (s[0]) valid = CNS__side_leaves_degenerate(result, tree, 0, 'U', u_order, v_order, dimension);
    else if (s[2]) valid = CNS__side_leaves_degenerate(result, tree, 0, 'V', u_order, v_order, dimension);
    if (valid && s[1]) valid = CNS__side_leaves_degenerate(result, tree, 1, 'U', u_order, v_order, dimension);
    else if (valid && s[3]) valid = CNS__side_leaves_degenerate(result, tree, 1, 'V', u_order, v_order, dimension);
    if (valid) return true;
    GCH__report(147, "Invalid edge to patch");
    return false;
}

bool CNS__side_leaves_degenerate(vector* result, node* tree, int end, char direction, int u_order, int v_order,
                                 int dimension)
{
    const bool in_u = direction == 'U';
    leaf_side_search search{result, in_u ? 'U' : 'V', end != 0, u_order, v_order, dimension};
    QSU_all_bdry_basic_patches_do(tree, 0, 0, 0, 0.0, 1.0, 0.0, 1.0, in_u ? 'U' : 'V', end != 0,
                                  CNS__leaf_side_degenerate, &search);
    return search.all_degenerate;
}

bool CNS__degenerate_sides_coincide(vector* result, const vector* points, int u_order, int v_order,
                                    const QSU_side_flags& sides)
{
    for (int side = 0; side < 4; ++side) {
        if (!sides.side[side]) continue;
        const int count = side_count(side, u_order, v_order);
        for (int a = 0; a < count; ++a)
            for (int b = a + 1; b < count; ++b) {
                const vector p = points[side_index(side, a, u_order, v_order)];
                if (GCH__points_coincide(p, points[side_index(side, b, u_order, v_order)])) continue;
                set_result(result, p);
                GCH__report(147, "Invalid edge to patch");
                return false;
            }
    }
    return true;
}

bool CNS__corner_chords_check(vector* result, const vector* points, int u_order, int v_order,
                              CNS_polyline_check check, const QSU_side_flags& sides)
{
    for (const int side : {2, 3, 0, 1}) {
        if (sides.side[side]) continue;
        const int first = side_index(side, 0, u_order, v_order);
        const int stride = side < 2 ? u_order : 1;
        bool passed = false;
        {
            // The polyline's own fault only warns: the fault of the patch is
            // the null chord at its corner.
            const GCH_level_scope quiet(ERR_warning);
            passed = check(result, points + first, side_count(side, u_order, v_order), stride);
        }
        if (passed) continue;
        GCH__report(149, "Null chord at corner(s)");
        return false;
    }
    return true;
}

bool CNS__super_patch_check(vector* result, node* patch)
{
    bool valid = GCH_check_node_type(patch, SUPER_PATCH_nt);
    if (valid) {
        const auto* p = reinterpret_cast<const SUPER_PATCH_s*>(patch);
        valid = DS_type_in_class(DS_node_type(p->first), PATCH_cl) &&
                DS_type_in_class(DS_node_type(p->last), PATCH_cl) && GCH_check_split_direction(p->split_dir) &&
                GCH_check_split_parm(p->split);
    }
    if (valid) return true;
    set_result(result, null_vector);
    GCH__report(133, "Invalid $node", address(patch));
    return false;
}

// ---------------------------------------------------------------------------
// Twist test
// ---------------------------------------------------------------------------

namespace {

// The quadrants of a mesh point: +u+v, -u+v, -u-v, +u-v.
constexpr int quadrant_du[4] = {+1, -1, -1, +1};
constexpr int quadrant_dv[4] = {+1, +1, -1, -1};

bool quadrant_exists(int q, int i, int k, int u_order, int v_order)
{
    const bool u_ok = quadrant_du[q] > 0 ? i < u_order - 1 : i > 0;
    const bool v_ok = quadrant_dv[q] > 0 ? k < v_order - 1 : k > 0;
    return u_ok && v_ok;
}

bool is_null_normal(vector n)
{
    const vector z = small_zeroed(n);
    return dot(z, z) <= RES_linear() * RES_linear();
}

// More than a right angle apart beyond the precision.
bool opposed(vector a, vector b)
{
    const double d = dot(a, b);
    return d < 0.0 && d * d > RES_angular_squared() * dot(a, a) * dot(b, b);
}

// Parallel within the precision and not running the same way.
bool folded(vector a, vector b)
{
    const vector c = cross(a, b);
    return dot(c, c) <= RES_angular_squared() * dot(a, a) * dot(b, b) && dot(a, b) <= 0.0;
}

bool usable(vector n) { return is_set(n) && !is_null_normal(n); }

}  // namespace

bool CNS__patch_twist_check(vector* result, node* patch, int u_order, int v_order, int dimension)
{
    bool valid = GCH_check_node_type(patch, BASIC_PATCH_nt) && holds_mesh(patch, u_order, v_order, dimension);
    if (valid) {
        const int count = u_order * v_order;
        DS_scratch_array<vector, mesh_on_stack> points(count);
        CNS__cartesian_points(points.data(), mesh_values(patch), count, dimension);
        const QSU_side_flags sides = u_order >= 2 && v_order >= 2
                                         ? QSU_patch_degenerate_sides(mesh_values(patch), u_order, v_order, dimension)
                                         : QSU_side_flags{};
        valid = CNS__twist_test(result, points.data(), u_order, v_order, sides, patch);
    }
    if (valid) return true;
    GCH__report(150, "Invalid $node", address(patch));
    return false;
}

bool CNS__twist_test(vector* result, const vector* points, int u_order, int v_order, const QSU_side_flags& sides,
                     node*)
{
    const int a = u_order, b = v_order, n = a * b;
    // One block: u-legs and v-legs (a slot per mesh point) and 4 normals a
    // point.
    DS_scratch_array<vector, 1> block(6 * n);
    vector* u_leg = block.data();
    vector* v_leg = u_leg + n;
    vector* normals = v_leg + n;
    const auto P = [&](int k, int i) { return points[k * a + i]; };
    for (int k = 0; k < b; ++k)
        for (int i = 0; i < a; ++i) {
            const int at = k * a + i;
            u_leg[at] = v_leg[at] = null_vector;
            if (i < a - 1) {
                const vector leg = P(k, i + 1) - P(k, i);
                const bool along_side = (k == 0 && sides.side[2]) || (k == b - 1 && sides.side[3]);
                u_leg[at] = along_side ? leg : is_null_length(leg) ? vector{0, 0, 0} : MAT_normalise(leg);
            }
            if (k < b - 1) {
                const vector leg = P(k + 1, i) - P(k, i);
                const bool along_side = (i == 0 && sides.side[0]) || (i == a - 1 && sides.side[1]);
                v_leg[at] = along_side ? leg : is_null_length(leg) ? vector{0, 0, 0} : MAT_normalise(leg);
            }
        }
    // Every point is judged; each failing point becomes the place reported,
    // so the last one found stands.
    bool valid = true;
    vector failing = null_vector;
    for (int k = 0; k < b; ++k)
        for (int i = 0; i < a; ++i) {
            bool any = false, all_bad = true;
            for (int q = 0; q < 4; ++q) {
                vector& slot = normals[4 * (k * a + i) + q];
                slot = null_vector;
                if (!quadrant_exists(q, i, k, a, b)) continue;
                const vector ul = u_leg[k * a + (quadrant_du[q] > 0 ? i : i - 1)];
                const vector vl = v_leg[(quadrant_dv[q] > 0 ? k : k - 1) * a + i];
                slot = cross(ul, vl);
                any = true;
                const bool bad = is_null_normal(slot) && !is_null_length(ul) && !is_null_length(vl) && dot(ul, vl) >= 0.0;
                all_bad = all_bad && bad;
            }
            if (any && all_bad) {
                failing = P(k, i);
                valid = false;
            }
        }
    if (!valid) set_result(result, failing);
    valid = valid && CNS__twist_cell_test(result, points, normals, a, b, sides) &&
            CNS__twist_fold_test(result, points, normals, a, b, sides);
    if (valid) return true;
    GCH__report(150, "Too much twist");
    return false;
}

bool CNS__twist_cell_test(vector* result, const vector* points, const vector* normals, int u_order, int v_order,
                          const QSU_side_flags& sides)
{
    const int a = u_order, b = v_order;
    const int k_first = sides.side[2] ? 1 : 0, k_last = b - 2 - (sides.side[3] ? 1 : 0);
    const int i_first = sides.side[0] ? 1 : 0, i_last = a - 2 - (sides.side[1] ? 1 : 0);
    for (int k = k_first; k <= k_last; ++k)
        for (int i = i_first; i <= i_last; ++i) {
            // This cell's quadrant at each of its corners.
            const vector corner[4] = {normals[4 * (k * a + i) + 0], normals[4 * (k * a + i + 1) + 1],
                                      normals[4 * ((k + 1) * a + i + 1) + 2], normals[4 * ((k + 1) * a + i) + 3]};
            for (int p = 0; p < 4; ++p)
                for (int q = p + 1; q < 4; ++q) {
                    if (!usable(corner[p]) || !usable(corner[q]) || !opposed(corner[p], corner[q])) continue;
                    set_result(result, points[k * a + i]);
                    return false;
                }
        }
    return true;
}

bool CNS__twist_fold_test(vector* result, const vector* points, const vector* normals, int u_order, int v_order,
                          const QSU_side_flags& sides)
{
    const int a = u_order, b = v_order;
    const auto fails_at = [&](int k, int i) {
        const vector* n = normals + 4 * (k * a + i);
        for (int p = 0; p < 4; ++p)
            for (int q = p + 1; q < 4; ++q)
                if (usable(n[p]) && usable(n[q]) && folded(n[p], n[q])) return true;
        return false;
    };
    const auto fail = [&](int k, int i) {
        set_result(result, points[k * a + i]);
        return false;
    };
    for (int k = 1; k < b - 1; ++k)
        for (int i = 1; i < a - 1; ++i)
            if (fails_at(k, i)) return fail(k, i);
    // Interior points of the sides that are not degenerate: their two
    // quadrants meet there.
    for (int side = 0; side < 4; ++side) {
        if (sides.side[side]) continue;
        const int count = side_count(side, a, b);
        for (int at = 1; at < count - 1; ++at) {
            const int index = side_index(side, at, a, b);
            if (fails_at(index / a, index % a)) return fail(index / a, index % a);
        }
    }
    return true;
}
