// Normal boxes of composite parametric surfaces (CPS) and their patches
// (PARASURF), from the control points alone: cross products of neighbouring
// control-polygon edges stand for Su x Sv inside a patch, and along a side
// collapsed to a point (the apex) the products of consecutive vectors from
// the apex to the next row of control points stand for the normals of the
// fan around it. The box of all these vectors is turned into a box of unit
// vectors at the end. The boxes are of the natural normal (no sense).
//
// Work memory is taken in a temporary frame that is cleared on every exit,
// an unwind included. Counts, orders and patch indices are file data: each
// is checked against the node that holds it before it is used.
#include "kernel/geometry/qsu.h"

#include "kernel/base/err.h"
#include "kernel/data/ds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/maths/spl.h"

#include <cmath>

namespace {

constexpr const char* module_name = "QSU";
constexpr const char* file_label = "QSU_PARAMETRIC_FIELD";

// Orders above this are not a patch of this system.
constexpr int order_limit = 64;

int type_of(const void* n) { return n == nullptr ? -1 : DS_node_type(n); }

bool sound_orders(const BEZIER_SURF_s* b)
{
    return b != nullptr && (b->vertex_dimension == 3 || b->vertex_dimension == 4) && b->u_order >= 2 &&
           b->v_order >= 2 && b->u_order <= order_limit && b->v_order <= order_limit && b->col_count >= 1 &&
           b->row_count >= 1;
}

// The box of the vectors added so far; null until the first.
void add_direction(box* b, vector c)
{
    const vector snapped = MAT_snap_small_components(c);
    if (dot(snapped, snapped) <= RES_linear_squared()) return;
    if (b->x.low == NULL_DOUBLE) {
        *b = {{c.x, c.x}, {c.y, c.y}, {c.z, c.z}};
        return;
    }
    b->x = {std::fmin(b->x.low, c.x), std::fmax(b->x.high, c.x)};
    b->y = {std::fmin(b->y.low, c.y), std::fmax(b->y.high, c.y)};
    b->z = {std::fmin(b->z.low, c.z), std::fmax(b->z.high, c.z)};
}

// Control point (i, j) of a basic patch, the weight divided out.
vector control_point(const BASIC_PATCH_s* patch, int i, int j, int u_order, int dimension)
{
    const double* p = patch->bezier_vertices + static_cast<long>(dimension) * (i + static_cast<long>(u_order) * j);
    if (dimension == 4) return (1.0 / p[3]) * vector{p[0], p[1], p[2]};
    return {p[0], p[1], p[2]};
}

// The basic patch a walk hands over, when it holds its control points.
const BASIC_PATCH_s* readable_patch(node* patch, int u_order, int v_order, int dimension)
{
    if (type_of(patch) != BASIC_PATCH_nt) return nullptr;
    if (DS_variable_length(patch) < static_cast<long>(u_order) * v_order * dimension) return nullptr;
    return reinterpret_cast<const BASIC_PATCH_s*>(patch);
}

struct edge_context {
    box* directions;
    vector* points;   // u_order x v_order dehomogenised control points
    vector* u_edges;  // (u_order - 1) x v_order
    vector* v_edges;  // u_order x (v_order - 1)
};

int QSU__box_patch_normals(node* node_patch, double, double, double, double, int u_order, int v_order, int dimension,
                           void* data)
{
    auto* c = static_cast<edge_context*>(data);
    const BASIC_PATCH_s* patch = readable_patch(node_patch, u_order, v_order, dimension);
    if (patch == nullptr) return 1;
    const int a = u_order, b = v_order;
    for (int j = 0; j < b; ++j) {
        for (int i = 0; i < a; ++i) {
            const vector p = control_point(patch, i, j, a, dimension);
            c->points[j * a + i] = p;
            if (i > 0) c->u_edges[j * (a - 1) + i - 1] = p - c->points[j * a + i - 1];
            if (j > 0) c->v_edges[(j - 1) * a + i] = p - c->points[(j - 1) * a + i];
        }
    }
    for (int j = 0; j < b; ++j) {
        for (int i = 0; i < a; ++i) {
            vector u_edges[2];
            vector v_edges[2];
            int nu = 0, nv = 0;
            if (i < a - 1) u_edges[nu++] = c->u_edges[j * (a - 1) + i];
            if (i > 0) u_edges[nu++] = c->u_edges[j * (a - 1) + i - 1];
            if (j < b - 1) v_edges[nv++] = c->v_edges[j * a + i];
            if (j > 0) v_edges[nv++] = c->v_edges[(j - 1) * a + i];
            for (int x = 0; x < nu; ++x)
                for (int y = 0; y < nv; ++y) add_direction(c->directions, cross(u_edges[x], v_edges[y]));
        }
    }
    return 1;
}

struct apex_context {
    box directions;
    bool u_side;  // the collapsed side is a u side (constant u)
    bool high;    // the high side of its direction
    vector apex;
};

int QSU__box_apex_normals(node* node_patch, double, double, double, double, int u_order, int v_order, int dimension,
                          void* data)
{
    auto* c = static_cast<apex_context*>(data);
    const BASIC_PATCH_s* patch = readable_patch(node_patch, u_order, v_order, dimension);
    if (patch == nullptr) return 1;
    const int count = c->u_side ? v_order : u_order;
    const int next = c->u_side ? (c->high ? u_order - 2 : 1) : (c->high ? v_order - 2 : 1);
    vector previous{};
    for (int k = 0; k < count; ++k) {
        const vector q = c->u_side ? control_point(patch, next, k, u_order, dimension)
                                   : control_point(patch, k, next, u_order, dimension);
        const vector d = q - c->apex;
        if (k > 0) add_direction(&c->directions, c->high ? cross(d, previous) : cross(previous, d));
        previous = d;
    }
    return 1;
}

// The edge products of every basic patch of one tree into `directions`.
void box_tree_edges(box* directions, node* tree, const BEZIER_SURF_s* b)
{
    const int a = b->u_order, o = b->v_order;
    edge_context c{directions,
                   static_cast<vector*>(DS_alloc(static_cast<int>(sizeof(vector)) * a * o, 2, nullptr)),
                   static_cast<vector*>(DS_alloc(static_cast<int>(sizeof(vector)) * (a - 1) * o, 2, nullptr)),
                   static_cast<vector*>(DS_alloc(static_cast<int>(sizeof(vector)) * a * (o - 1), 2, nullptr))};
    QSU_all_basic_patches_do(tree, a, o, b->vertex_dimension, 0.0, 1.0, 0.0, 1.0, QSU__box_patch_normals, &c);
}

// The apex fan along one side of one tree united into `directions`.
void box_tree_apex(box* directions, node* tree, const BEZIER_SURF_s* b, bool u_side, bool high, vector apex)
{
    if (vector_is_null(apex)) return;
    apex_context c{null_box, u_side, high, apex};
    QSU_all_bdry_basic_patches_do(tree, b->u_order, b->v_order, b->vertex_dimension, 0.0, 1.0, 0.0, 1.0,
                                  u_side ? 'U' : 'V', high, QSU__box_apex_normals, &c);
    if (c.directions.x.low == NULL_DOUBLE) return;
    if (directions->x.low == NULL_DOUBLE) {
        *directions = c.directions;
        return;
    }
    const box both[2] = {*directions, c.directions};
    MAT_box_of_boxes(*directions, both, 2);
}

vector point_at(node* surface, double u, double v)
{
    svec at{};
    const int result = QSU_svec_at_parms(&at, nullptr, 0, 0, u, v, surface, false, false);
    return result == 1 ? null_vector : at.pvec;
}

// The tree of column i, row j of a composite, when the patch array holds it.
node* tree_at(const BEZIER_SURF_s* b, int i, int j)
{
    const long index = static_cast<long>(j) * b->col_count + i;
    if (i < 0 || j < 0 || i >= b->col_count || j >= b->row_count ||
        index >= DS_variable_length(reinterpret_cast<const node*>(b)))
        return nullptr;
    return b->patch[index];
}

void finish(box* out, const box& directions)
{
    if (directions.x.low == NULL_DOUBLE) {
        *out = null_box;
        return;
    }
    MAT_normalise_box(*out, directions);
}

// The PARASURF's patch tree, or null after a report when its patch index
// lies outside its composite's patch array.
node* parasurf_tree(PARASURF_s* surface, const BEZIER_SURF_s** bezier, const char* routine)
{
    CPS_s* cps = surface->cps;
    if (type_of(cps) != CPS_nt || !sound_orders(cps->bezier)) return nullptr;
    const BEZIER_SURF_s* b = cps->bezier;
    node* tree = tree_at(b, surface->col, surface->row);
    if (tree == nullptr) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                   "patch index outside the patch array of its CPS");
        return nullptr;
    }
    *bezier = b;
    return tree;
}

// Which end of a direction of range [0, top] the parameter is at, within
// the angular precision: 0 low, 1 high, -1 neither.
int end_of(double x, double top)
{
    if (x == NULL_DOUBLE) return -1;
    if (std::fabs(x) <= RES_angular()) return 0;
    if (std::fabs(x - top) <= RES_angular()) return 1;
    return -1;
}

}  // namespace

void QSU__parasurf_normal_box(box* out, node* surface)
{
    DS_temp_scope frame;
    *out = null_box;
    auto* parasurf = reinterpret_cast<PARASURF_s*>(surface);
    const BEZIER_SURF_s* b = nullptr;
    node* tree = parasurf_tree(parasurf, &b, "QSU__parasurf_normal_box");
    if (tree == nullptr) return;
    box directions = null_box;
    box_tree_edges(&directions, tree, b);
    const QSU_side_flags sides = QSU_patch_tree_degenerate_sides(tree, b->vertex_dimension, b->u_order, b->v_order);
    const double mid[4][2] = {{0.0, 0.5}, {1.0, 0.5}, {0.5, 0.0}, {0.5, 1.0}};
    for (int k = 0; k < 4; ++k) {
        if (!sides.side[k]) continue;
        box_tree_apex(&directions, tree, b, k < 2, k % 2 == 1, point_at(surface, mid[k][0], mid[k][1]));
    }
    finish(out, directions);
}

void QSU__cps_normal_box(box* out, node* surface)
{
    auto* cps = reinterpret_cast<CPS_s*>(surface);
    // The Bezier form outlives the work frame.
    SPL_cps_ensure_bezier(cps);
    DS_temp_scope frame;
    *out = null_box;
    const BEZIER_SURF_s* b = cps->bezier;
    if (!sound_orders(b)) return;
    const int cols = b->col_count, rows = b->row_count;
    box directions = null_box;
    for (int i = 0; i < cols; ++i) {
        for (int j = 0; j < rows; ++j) {
            node* tree = tree_at(b, i, j);
            if (tree == nullptr) {
                ERR_report(module_name, file_label, "QSU__cps_normal_box", ERR_mild_internal, 0,
                           "patch index outside the patch array of its CPS");
                *out = null_box;
                return;
            }
            box_tree_edges(&directions, tree, b);
            const QSU_side_flags sides =
                QSU_patch_tree_degenerate_sides(tree, b->vertex_dimension, b->u_order, b->v_order);
            const double apex[4][2] = {{0.0, j + 0.5}, {double(cols), j + 0.5}, {i + 0.5, 0.0}, {i + 0.5, double(rows)}};
            for (int k = 0; k < 4; ++k) {
                if (!sides.side[k]) continue;
                box_tree_apex(&directions, tree, b, k < 2, k % 2 == 1, point_at(surface, apex[k][0], apex[k][1]));
            }
        }
    }
    finish(out, directions);
}

void QSU__parasurf_normal_at_sing(box* out, PARASURF_s* surface, svec* point)
{
    *out = null_box;
    QSU_parameterise_svec(point);
    DS_temp_scope frame;
    const BEZIER_SURF_s* b = nullptr;
    node* tree = parasurf_tree(surface, &b, "QSU__parasurf_normal_at_sing");
    if (tree == nullptr) return;
    const QSU_side_flags sides = QSU_patch_tree_degenerate_sides(tree, b->vertex_dimension, b->u_order, b->v_order);
    const bool u_side = sides.side[0] || sides.side[1];
    const int end = u_side ? end_of(point->u, 1.0) : end_of(point->v, 1.0);
    // A point without parameters, or not at either end, is on no side.
    if (end < 0) return;
    box directions = null_box;
    box_tree_apex(&directions, tree, b, u_side, end == 1, point->pvec);
    finish(out, directions);
}

void QSU__cps_normal_at_sing(box* out, CPS_s* surface, svec* point)
{
    *out = null_box;
    QSU_parameterise_svec(point);
    const QSU_cps_collapsed_sides_t collapsed = QSU_cps_collapsed_sides(surface);
    DS_temp_scope frame;
    const BEZIER_SURF_s* b = surface->bezier;
    if (!sound_orders(b)) return;
    const int cols = b->col_count, rows = b->row_count;
    const bool whole[4] = {collapsed.u_low, collapsed.u_high, collapsed.v_low, collapsed.v_high};
    const char* partial[4] = {"CPS is partially degenerate u_low", "CPS is partially degenerate u_high",
                              "CPS is partially degenerate v_low", "CPS is partially degenerate v_high"};
    for (int k = 0; k < 4; ++k)
        if (!whole[k] && collapsed.count[k] > 0)
            ERR_report(module_name, file_label, "QSU__cps_normal_at_sing", ERR_warning, 0, partial[k]);
    const bool u_side = whole[0] || whole[1];
    if (u_side && (whole[2] || whole[3]))
        ERR_report(module_name, file_label, "QSU__cps_normal_at_sing", ERR_warning, 0,
                   "CPS is completely degen in U and V");
    const int end = u_side ? end_of(point->u, cols) : end_of(point->v, rows);
    if (end < 0) return;
    box directions = null_box;
    const int along = u_side ? rows : cols;
    for (int k = 0; k < along; ++k) {
        const int i = u_side ? (end == 0 ? 0 : cols - 1) : k;
        const int j = u_side ? k : (end == 0 ? 0 : rows - 1);
        node* tree = tree_at(b, i, j);
        if (tree == nullptr) {
            ERR_report(module_name, file_label, "QSU__cps_normal_at_sing", ERR_mild_internal, 0,
                       "patch index outside the patch array of its CPS");
            return;
        }
        box_tree_apex(&directions, tree, b, u_side, end == 1, point->pvec);
    }
    finish(out, directions);
}

QSU_cps_collapsed_sides_t QSU_cps_collapsed_sides(CPS_s* cps)
{
    QSU_cps_collapsed_sides_t out{};
    SPL_cps_ensure_bezier(cps);
    const BEZIER_SURF_s* b = cps->bezier;
    if (!sound_orders(b)) return out;
    const int cols = b->col_count, rows = b->row_count;
    // Side k of the composite runs along `length[k]` patches; patch n along
    // it is the tree (column, row) below.
    const int length[4] = {rows, rows, cols, cols};
    bool readable[4] = {true, true, true, true};
    for (int k = 0; k < 4; ++k) {
        for (int n = 0; n < length[k]; ++n) {
            const int i = k == 0 ? 0 : k == 1 ? cols - 1 : n;
            const int j = k == 2 ? 0 : k == 3 ? rows - 1 : n;
            node* tree = tree_at(b, i, j);
            if (tree == nullptr) {
                readable[k] = false;
                continue;
            }
            if (QSU_patch_tree_degenerate_sides(tree, b->vertex_dimension, b->u_order, b->v_order).side[k])
                ++out.count[k];
        }
    }
    out.u_low = readable[0] && out.count[0] == length[0];
    out.u_high = readable[1] && out.count[1] == length[1];
    out.v_low = readable[2] && out.count[2] == length[2];
    out.v_high = readable[3] && out.count[3] == length[3];
    return out;
}
