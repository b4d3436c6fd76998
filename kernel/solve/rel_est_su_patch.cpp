// Start parameters on surfaces made of Bezier patch trees: the composite
// parametric surface (CPS, through its Bezier form), one patch of it
// (PARASURF) and the procedural surface (PE_SURF, through its tree of
// bicubic approximating patches); and the estimate record of one bicubic
// patch for the coincidence tests.
//
// A walk visits the basic patches of one patch tree over [0, 1] x [0, 1]
// and keeps the nearest surface point found (`patch_walk_s`). A patch is
// skipped when its box is farther from the target than the best distance;
// in the strict pass also unless the target lies in its box grown by
// `RES_linear` and within `RES_linear` of its hull. On a kept patch the
// target is projected onto a net of points (`control_net_estimate`): the
// control points (PARASURF, PE_SURF), or a grid of points on the patch
// (CPS); the surface is evaluated at the mapped parameters. A strict walk
// that found nothing is followed by a lax one.
//
// Invariants:
// - Counts, orders, dimensions and patch indices come from files: a CPS is
//   walked only when its Bezier form is sound (dimension 3 or 4, orders and
//   counts at least 2 and 1) and its arrays hold col_count x row_count
//   patches; a patch's control points are read only when it holds
//   u_order x v_order x dimension values.
// - The best distance only decreases, and a walk's parameters are null
//   until it stores a result.
// - The net buffer and the scratch frame of patch evaluation are freed on
//   every exit, an unwind included.
#include "kernel/solve/rel.h"

#include "kernel/construct/cns.h"
#include "kernel/maths/spl.h"
#include "kernel/facet/ren.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/sol.h"

#include <cmath>
#include <optional>

namespace {

bool is_type(const void* n, int type) { return n != nullptr && DS_node_type(n) == type; }

// Which points a visit projects the target onto.
enum class net_kind { control_points, patch_grid };

// Work memory for the points of one net, grown on demand and freed when
// the buffer goes out of scope.
class net_buffer {
public:
    net_buffer() = default;
    net_buffer(const net_buffer&) = delete;
    net_buffer& operator=(const net_buffer&) = delete;
    // Room for `count` points; earlier contents are not kept.
    vector* reserve(int count)
    {
        if (count > capacity_) {
            block_.reset(nullptr);
            points_ = static_cast<vector*>(DS_alloc(count * static_cast<int>(sizeof(vector)), 2, nullptr));
            block_.reset(points_);
            capacity_ = count;
        }
        return points_;
    }

private:
    vector* points_ = nullptr;
    int capacity_ = 0;
    DS_block_scope block_;
};

// The walk over one patch tree.
struct patch_walk_s {
    bool lax;               // false in the strict pass, true in the lax one
    vector target;
    node* surface;          // evaluated: the CPS for PARASURF and CPS, else the PE_SURF
    int column_offset;      // added to the local parameters before evaluation
    int row_offset;
    double best_distance;   // null at start
    double best_u;          // local to the tree's root box; null until stored
    double best_v;
    net_buffer* net;
    double tolerance;       // `RES_linear` of the calling thread
};

vector snapped(vector d)
{
    if (std::fabs(d.x) < RES_small) d.x = 0.0;
    if (std::fabs(d.y) < RES_small) d.y = 0.0;
    if (std::fabs(d.z) < RES_small) d.z = 0.0;
    return d;
}

double squared_distance(vector a, vector b)
{
    const vector d = snapped(a - b);
    return dot(d, d);
}

// A control point of `dimension` doubles as a 3-D point.
vector point_of(const double* p, int dimension)
{
    vector out;
    REN_points_from_homogeneous(&out.x, p, 1, dimension);
    return out;
}

// True unless the target is, along one axis or in all, farther from the
// box than the squared distance `best` allows.
bool box_within_reach(const box& b, double best, vector target, double tolerance)
{
    if (best == NULL_DOUBLE) return true;
    const double allowed = tolerance * tolerance;
    const interval axes[3] = {b.x, b.y, b.z};
    const double coordinates[3] = {target.x, target.y, target.z};
    double total = 0.0;
    for (int k = 0; k < 3; ++k) {
        double excess = 0.0;
        if (coordinates[k] < axes[k].low) excess = axes[k].low - coordinates[k];
        else if (coordinates[k] > axes[k].high) excess = coordinates[k] - axes[k].high;
        if (excess * excess - best > allowed) return false;
        total += excess * excess;
    }
    return total - best <= allowed;
}

// The point of the Bezier patch at (s, t): each row of u_order points
// evaluated at s, then those v_order points at t, divided by the weight for
// dimension 4. Scratch beyond 64 doubles lives in a temporary frame.
vector bezier_patch_point(const double* control, int u_order, int v_order, int dimension, double s, double t)
{
    const int order = u_order > v_order ? u_order : v_order;
    const int rows = v_order * dimension;
    const int work = order * (dimension + 2);
    const int needed = rows + work + dimension;
    double local[64];
    double* scratch = local;
    std::optional<DS_temp_scope> frame;
    if (needed > 64) {
        frame.emplace();
        scratch = static_cast<double*>(DS_alloc(needed * static_cast<int>(sizeof(double)), 2, nullptr));
    }
    double* row_points = scratch;
    double* bge_work = scratch + rows;
    double* result = bge_work + work;
    for (int j = 0; j < v_order; ++j)
        BGE_bezier_eval(row_points + j * dimension, s, control + static_cast<std::ptrdiff_t>(j) * u_order * dimension,
                        u_order, 0, dimension, bge_work);
    BGE_bezier_eval(result, t, row_points, v_order, 0, dimension, bge_work);
    return point_of(result, dimension);
}

// The net of a patch: its control points, or a grid of n_s x n_t points on
// it whose corners are the corner control points.
void fill_net(vector* net, const double* control, int u_order, int v_order, int dimension, net_kind kind)
{
    const int count = u_order * v_order;
    if (kind == net_kind::control_points) {
        for (int k = 0; k < count; ++k) net[k] = point_of(control + static_cast<std::ptrdiff_t>(k) * dimension, dimension);
        return;
    }
    for (int j = 0; j < v_order; ++j) {
        for (int i = 0; i < u_order; ++i) {
            const bool corner = (i == 0 || i == u_order - 1) && (j == 0 || j == v_order - 1);
            const int k = j * u_order + i;
            net[k] = corner ? point_of(control + static_cast<std::ptrdiff_t>(k) * dimension, dimension)
                            : bezier_patch_point(control, u_order, v_order, dimension,
                                                 static_cast<double>(i) / (u_order - 1),
                                                 static_cast<double>(j) / (v_order - 1));
        }
    }
}

// The surface point at (u, v), or false when the surface does not evaluate
// there.
bool surface_point(vector* out, node* surface, double u, double v)
{
    svec at{};
    vector d[1] = {null_vector};
    const int status = QSU_svec_at_parms(&at, d, 0, 0, u, v, surface, false, false);
    if (status != 0 && status != 2) return false;
    *out = status == 0 ? at.pvec : d[0];
    return !vector_is_null(*out);
}

// The part of a visit common to the three surfaces: 1 to go on, 0 to stop.
int patch_estimate(node* leaf, double a, double b, double c, double d, int u_order, int v_order, int dimension,
                   patch_walk_s* walk, net_kind kind, bool stop_within_resolution)
{
    if (!is_type(leaf, BASIC_PATCH_nt) || u_order < 2 || v_order < 2 || dimension < 3 || dimension > 4) return 1;
    auto* patch = reinterpret_cast<BASIC_PATCH_s*>(leaf);
    const int count = u_order * v_order;
    if (DS_variable_length(patch) < static_cast<long long>(count) * dimension) return 1;
    box patch_box{};
    QSU_basic_patch_box(&patch_box, patch, dimension, count);
    if (!MAT_point_near_box(patch_box, walk->best_distance, walk->target)) return 1;
    if (!walk->lax) {
        if (!COI_pvec_in_box(walk->target, patch_box, NULL_DOUBLE)) return 1;
        const HULL_s* hull = QSU_basic_patch_hull(patch, u_order, v_order, dimension);
        if (hull == nullptr || !CNS_pvec_in_hull(walk->target, hull)) return 1;
    }
    vector* net = walk->net->reserve(count);
    fill_net(net, patch->bezier_vertices, u_order, v_order, dimension, kind);
    double s = 0.0, t = 0.0;
    control_net_estimate(&s, &t, walk->target, net, u_order, v_order, walk->tolerance);
    const double u = a + (b - a) * s;
    const double v = c + (d - c) * t;
    vector on{};
    if (!surface_point(&on, walk->surface, u + walk->column_offset, v + walk->row_offset)) return 1;
    const double distance = std::sqrt(squared_distance(on, walk->target));
    if (walk->best_distance == NULL_DOUBLE || distance < walk->best_distance) {
        walk->best_distance = distance;
        walk->best_u = u;
        walk->best_v = v;
    }
    if (stop_within_resolution) return distance <= RES_linear() ? 0 : 1;
    return distance == 0.0 ? 0 : 1;
}

int parasurf_patch_estimate(node* leaf, double a, double b, double c, double d, int u_order, int v_order,
                            int dimension, void* data)
{
    return patch_estimate(leaf, a, b, c, d, u_order, v_order, dimension, static_cast<patch_walk_s*>(data),
                          net_kind::control_points, true);
}

int cps_patch_estimate(node* leaf, double a, double b, double c, double d, int u_order, int v_order, int dimension,
                       void* data)
{
    return patch_estimate(leaf, a, b, c, d, u_order, v_order, dimension, static_cast<patch_walk_s*>(data),
                          net_kind::patch_grid, true);
}

int pe_patch_estimate(node* leaf, double a, double b, double c, double d, int u_order, int v_order, int dimension,
                      void* data)
{
    return patch_estimate(leaf, a, b, c, d, u_order, v_order, dimension, static_cast<patch_walk_s*>(data),
                          net_kind::control_points, false);
}

// Walks the tree strictly, then laxly when the strict walk stored nothing.
void walk_strict_then_lax(patch_walk_s* walk, node* tree, int u_order, int v_order, int dimension, QSU_patch_fn visit)
{
    walk->lax = false;
    QSU_all_basic_patches_do(tree, u_order, v_order, dimension, 0.0, 1.0, 0.0, 1.0, visit, walk);
    if (walk->best_u != NULL_DOUBLE) return;
    walk->lax = true;
    QSU_all_basic_patches_do(tree, u_order, v_order, dimension, 0.0, 1.0, 0.0, 1.0, visit, walk);
}

// The Bezier form of a CPS when it passes the checks on received data,
// else null: sound counts, orders and dimension, and patch trees and
// unsanitised patches for every column and row.
const BEZIER_SURF_s* checked_bezier(node* surface)
{
    if (!is_type(surface, CPS_nt)) return nullptr;
    auto* cps = reinterpret_cast<CPS_s*>(surface);
    SPL_cps_ensure_bezier(cps);
    const BEZIER_SURF_s* b = cps->bezier;
    if (!is_type(b, BEZIER_SURF_nt)) return nullptr;
    if ((b->vertex_dimension != 3 && b->vertex_dimension != 4) || b->u_order < 2 || b->v_order < 2 ||
        b->col_count < 1 || b->row_count < 1)
        return nullptr;
    const long long patches = static_cast<long long>(b->col_count) * b->row_count;
    if (DS_variable_length(b) < patches) return nullptr;
    SPL_cps_ensure_patch_grid(cps);
    if (!is_type(b->unsanitised, UNSANITISED_nt) || DS_variable_length(b->unsanitised) < patches) return nullptr;
    return b;
}

// The unsanitised patch (i, j) when it holds its control points, else null.
BASIC_PATCH_s* whole_patch(const BEZIER_SURF_s* b, int i, int j)
{
    BASIC_PATCH_s* patch = b->unsanitised->bad_patch[i + j * b->col_count];
    if (!is_type(patch, BASIC_PATCH_nt)) return nullptr;
    const long long values = static_cast<long long>(b->u_order) * b->v_order * b->vertex_dimension;
    return DS_variable_length(patch) >= values ? patch : nullptr;
}

patch_walk_s new_walk(vector target, node* surface, int column, int row, double best, net_buffer* net)
{
    return {false, target, surface, column, row, best, NULL_DOUBLE, NULL_DOUBLE, net, RES_linear()};
}

}  // namespace

void control_net_estimate(double* s, double* t, vector target, const vector* net, int n_s, int n_t,
                          double tolerance)
{
    *s = 0.0;
    *t = 0.0;
    if (n_s < 1 || n_t < 1) return;
    double best = squared_distance(net[0], target);
    for (int k = 1; k < n_s * n_t; ++k) best = std::min(best, squared_distance(net[k], target));
    best += tolerance * tolerance;
    const double ds = n_s > 1 ? 1.0 / (n_s - 1) : 0.0;
    const double dt = n_t > 1 ? 1.0 / (n_t - 1) : 0.0;
    for (int j = 0; j + 1 < n_t; ++j) {
        for (int i = 0; i + 1 < n_s; ++i) {
            const REL_fan_corner corners[4] = {
                {net[j * n_s + i], i * ds, j * dt},
                {net[j * n_s + i + 1], (i + 1) * ds, j * dt},
                {net[(j + 1) * n_s + i + 1], (i + 1) * ds, (j + 1) * dt},
                {net[(j + 1) * n_s + i], i * ds, (j + 1) * dt},
            };
            const double cell[12] = {corners[0].pvec.x, corners[0].pvec.y, corners[0].pvec.z,
                                     corners[1].pvec.x, corners[1].pvec.y, corners[1].pvec.z,
                                     corners[2].pvec.x, corners[2].pvec.y, corners[2].pvec.z,
                                     corners[3].pvec.x, corners[3].pvec.y, corners[3].pvec.z};
            box cell_box{};
            SOL_vertices_box(&cell_box, 4, 3, cell);
            if (!box_within_reach(cell_box, best, target, tolerance)) continue;
            const vector centre = 0.25 * (corners[0].pvec + corners[1].pvec + corners[2].pvec + corners[3].pvec);
            proj_onto_quad_fan(s, t, &best, centre, (i + 0.5) * ds, (j + 0.5) * dt, corners, target);
        }
    }
    const double low = 0.0, high = 1.0;
    REL_clamp_to_interval(s, &low, &high);
    REL_clamp_to_interval(t, &low, &high);
}

REL_su_est_s* REL_su_est_from_patch(REL_su_est_s* out, node* surface, vector target, interval u, interval v,
                                    BASIC_PATCH_s* patch)
{
    double eu = NULL_DOUBLE, ev = NULL_DOUBLE;
    if (is_type(patch, BASIC_PATCH_nt) && DS_variable_length(patch) >= 16 * 3) {
        vector net[16];
        fill_net(net, patch->bezier_vertices, 4, 4, 3, net_kind::control_points);
        double s = 0.0, t = 0.0;
        control_net_estimate(&s, &t, target, net, 4, 4, RES_linear());
        eu = u.low + (u.high - u.low) * s;
        ev = v.low + (v.high - v.low) * t;
    }
    return REL_init_su_est(out, surface, target, target, eu, ev, null_vector, false);
}

void REL_est_parms_on_parasurf(double* u, double* v, vector target, node* cps, int column, int row)
{
    *u = NULL_DOUBLE;
    *v = NULL_DOUBLE;
    const BEZIER_SURF_s* b = checked_bezier(cps);
    if (b == nullptr || column < 0 || row < 0 || column >= b->col_count || row >= b->row_count) return;
    net_buffer net;
    patch_walk_s walk = new_walk(target, cps, column, row, NULL_DOUBLE, &net);
    walk_strict_then_lax(&walk, b->patch[column + row * b->col_count], b->u_order, b->v_order, b->vertex_dimension,
                         parasurf_patch_estimate);
    *u = walk.best_u;
    *v = walk.best_v;
}

void REL_est_parms_on_cps(double* u, double* v, vector target, node* cps)
{
    *u = NULL_DOUBLE;
    *v = NULL_DOUBLE;
    const BEZIER_SURF_s* b = checked_bezier(cps);
    if (b == nullptr) return;
    const int columns = b->col_count, rows = b->row_count;

    // Coarse start: the nearest of a few patch centres.
    double best = NULL_DOUBLE;
    for (int i = 0; i < columns; i += columns / 4 + 1) {
        for (int j = 0; j < rows; j += rows / 4 + 1) {
            vector on{};
            if (!surface_point(&on, cps, i + 0.5, j + 0.5)) continue;
            const double distance = std::sqrt(squared_distance(on, target));
            if (best == NULL_DOUBLE || distance < best) {
                best = distance;
                *u = i + 0.5;
                *v = j + 0.5;
            }
        }
    }

    net_buffer net;
    const double resolution = RES_linear();
    for (int i = 0; i < columns; ++i) {
        for (int j = 0; j < rows; ++j) {
            if (best != NULL_DOUBLE && best <= resolution) return;
            BASIC_PATCH_s* whole = whole_patch(b, i, j);
            if (whole == nullptr) continue;
            box patch_box{};
            QSU_basic_patch_box(&patch_box, whole, b->vertex_dimension, b->u_order * b->v_order);
            if (!MAT_point_near_box(patch_box, best, target)) continue;
            patch_walk_s walk = new_walk(target, cps, i, j, best, &net);
            walk_strict_then_lax(&walk, b->patch[i + j * columns], b->u_order, b->v_order, b->vertex_dimension,
                                 cps_patch_estimate);
            if (walk.best_u == NULL_DOUBLE) continue;
            best = walk.best_distance;
            *u = walk.best_u + i;
            *v = walk.best_v + j;
        }
    }
}

void REL_est_parms_on_pe_surf(double* u, double* v, vector target, node* pe_surf)
{
    *u = NULL_DOUBLE;
    *v = NULL_DOUBLE;
    if (!is_type(pe_surf, PE_SURF_nt)) return;
    node* tree = reinterpret_cast<PE_SURF_s*>(pe_surf)->approx;
    if (tree == nullptr) return;
    net_buffer net;
    patch_walk_s walk = new_walk(target, pe_surf, 0, 0, NULL_DOUBLE, &net);
    walk_strict_then_lax(&walk, tree, 4, 4, 3, pe_patch_estimate);
    *u = walk.best_u;
    *v = walk.best_v;
}
