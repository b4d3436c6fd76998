// Composite parametric surfaces (CPS) and their single patches (PARASURF):
// evaluation, parameterisation, the properties of their Bezier patches
// (collapsed sides, closure, end letters, parameter scales) and the cached
// measures of the patches (boxes, hulls, derivative bounds).
//
// A CPS runs over [0, col_count] x [0, row_count], patch (i, j) covering
// [i, i + 1] x [j, j + 1]; a PARASURF runs over [0, 1]^2 on its patch.
// Control points of a patch: u_order x v_order points, u fastest, of
// vertex_dimension doubles (homogeneous with the weight last for 4).
//
// Invariants:
// - Counts, orders, dimensions, patch indices and control-point arrays come
//   from files: each is checked against its node before it indexes
//   anything. A patch that fails the checks is not evaluated (status 1),
//   not parameterised (2), and has no box or scale.
// - Cached measures are written only after their node is logged.
// - Work arrays live on the stack up to 64 doubles and in work memory
//   beyond, freed on every exit.
#include "kernel/geometry/qsu.h"

#include "kernel/maths/spl.h"
#include "kernel/geometry/qcu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/facet/ren.h"
#include "kernel/intersect/sol.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

int type_of(const node* n) { return n == nullptr ? 1 : DS_node_type(n); }

bool coincident(vector a, vector b)
{
    vector d = a - b;
    if (std::fabs(d.x) < 1e-18) d.x = 0.0;
    if (std::fabs(d.y) < 1e-18) d.y = 0.0;
    if (std::fabs(d.z) < 1e-18) d.z = 0.0;
    return dot(d, d) <= RES_linear_squared();
}

// Scratch doubles: on the stack up to 64, in work memory beyond; null when
// the store has no memory left.
class work_array {
public:
    explicit work_array(int count) : data_(local_)
    {
        if (count > 64) {
            data_ = static_cast<double*>(DS_alloc(count * static_cast<int>(sizeof(double)), 2, nullptr));
            block_.reset(data_);
        }
    }
    double* get() { return data_; }

private:
    double local_[64];
    double* data_;
    DS_block_scope block_;
};

// The CPS of a CPS or PARASURF node.
CPS_s* cps_of(node* surface)
{
    if (type_of(surface) == CPS_nt) return reinterpret_cast<CPS_s*>(surface);
    if (type_of(surface) == PARASURF_nt) {
        CPS_s* cps = reinterpret_cast<PARASURF_s*>(surface)->cps;
        return type_of(reinterpret_cast<node*>(cps)) == CPS_nt ? cps : nullptr;
    }
    return nullptr;
}

bool sound_bezier(const BEZIER_SURF_s* b)
{
    return b != nullptr && (b->vertex_dimension == 3 || b->vertex_dimension == 4) && b->u_order >= 2 &&
           b->v_order >= 2 && b->col_count >= 1 && b->row_count >= 1;
}

// The basic patch of column i, row j of a sound Bezier surface, or null
// when the patch array or the patch does not hold it.
const BASIC_PATCH_s* patch_at(const BEZIER_SURF_s* b, int i, int j)
{
    if (i < 0 || j < 0 || i >= b->col_count || j >= b->row_count || b->unsanitised == nullptr) return nullptr;
    const long index = static_cast<long>(i) + static_cast<long>(j) * b->col_count;
    if (index >= DS_variable_length(b->unsanitised)) return nullptr;
    const BASIC_PATCH_s* patch = b->unsanitised->bad_patch[index];
    if (type_of(reinterpret_cast<const node*>(patch)) != BASIC_PATCH_nt) return nullptr;
    const long values = static_cast<long>(b->u_order) * b->v_order * b->vertex_dimension;
    if (DS_variable_length(reinterpret_cast<const node*>(patch)) < values) return nullptr;
    return patch;
}

// Whether the u (v) direction of the CPS is periodic.
bool periodic_in(const CPS_s* cps, bool u)
{
    const BSPLINE_SURF_s* b = cps->bspline;
    if (b == nullptr) return false;
    const KNOT_VECTOR_s* knots = u ? b->row_knots : b->col_knots;
    return knots != nullptr && knots->periodic;
}

// The patch index and local parameter of a finite CPS parameter over m
// patches. A periodic parameter is taken modulo the period first, so that
// on a patch line the low hand takes the patch before it in the period,
// whichever period the parameter lies in.
void locate(double p, int m, bool periodic, bool hand, int& index, double& s)
{
    const double whole = std::floor(p);
    double reduced;
    if (periodic) {
        reduced = std::fmod(whole, static_cast<double>(m));
        if (reduced < 0.0) reduced += m;
        s = p - whole;
    } else {
        reduced = p >= m ? m - 1 : p < 0.0 ? 0.0 : whole;
        s = p - reduced;
    }
    index = static_cast<int>(reduced);
    if (!hand && s == 0.0) {
        if (periodic) {
            index = (index + m - 1) % m;
            s = 1.0;
        } else if (p > 0.0 && p < m) {
            index -= 1;
            s = 1.0;
        }
    }
    index = std::clamp(index, 0, m - 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// Evaluation
// ---------------------------------------------------------------------------

namespace {

// The temporary frame of one patch evaluation: opened on its first block of
// work memory, cleared on every way out of the evaluation.
struct cps_work_frame {
    node* mark = nullptr;
    cps_work_frame() = default;
    ~cps_work_frame()
    {
        // A null mark would clear the whole chain.
        if (mark != nullptr) DS_temp_clear(mark);
    }
    cps_work_frame(const cps_work_frame&) = delete;
    cps_work_frame& operator=(const cps_work_frame&) = delete;
};

}  // namespace

// Scratch doubles of the patch evaluation: `local` (a stack array of
// `local_count`) when `count` fits, else a block of work memory in the
// evaluation's temporary frame, opened on the first such request. Null when
// the store has no memory left.
static double* QSU__cps_work_array(int count, double* local, int local_count, cps_work_frame& frame)
{
    if (count <= local_count) return local;
    if (frame.mark == nullptr) {
        frame.mark = DS_temp_mark();
        if (frame.mark == nullptr) return nullptr;
    }
    return static_cast<double*>(DS_alloc(count * static_cast<int>(sizeof(double)), 2, nullptr));
}

// The Cartesian derivatives S(p, q) (three doubles each, u fastest over
// nu + 1 places per v-order) of a rational patch from its homogeneous
// derivatives (four doubles each, the weight last, same layout): the
// bivariate Leibniz rule on A = w S solved for S, entry by entry, with the
// binomial coefficients built row by row. Only the entries the layout holds
// are read and written. False when the weight vanishes or no work memory is
// left.
static bool QSU__rational_derivatives(double* cartesian, const double* homogeneous, int nu, int nv, bool triangular,
                                      cps_work_frame& frame)
{
    const auto held = [&](int p, int q) { return !triangular || p + q <= nu; };
    const auto h = [&](int p, int q) { return homogeneous + (q * (nu + 1) + p) * 4; };
    const auto S = [&](int p, int q) { return cartesian + (q * (nu + 1) + p) * 3; };
    double weights_local[16], u_row_local[4], u_next_local[4], v_row_local[4], v_next_local[4];
    double* weights = QSU__cps_work_array((nu + 1) * (nv + 1), weights_local, 16, frame);
    double* u_row = QSU__cps_work_array(nu + 1, u_row_local, 4, frame);
    double* u_next = QSU__cps_work_array(nu + 1, u_next_local, 4, frame);
    double* v_row = QSU__cps_work_array(nv + 1, v_row_local, 4, frame);
    double* v_next = QSU__cps_work_array(nv + 1, v_next_local, 4, frame);
    if (weights == nullptr || u_row == nullptr || u_next == nullptr || v_row == nullptr || v_next == nullptr)
        return false;
    const auto W = [&](int p, int q) -> double& { return weights[q * (nu + 1) + p]; };
    for (int q = 0; q <= nv; ++q)
        for (int p = 0; p <= nu; ++p)
            if (held(p, q)) W(p, q) = h(p, q)[3];
    const double w0 = W(0, 0);
    if (w0 == 0.0) return false;
    // The next row of Pascal's triangle from row `n` in `row`.
    const auto next_row = [](const double* row, double* next, int n) {
        next[0] = 1.0;
        for (int m = 1; m <= n; ++m) next[m] = row[m - 1] + row[m];
        next[n + 1] = 1.0;
    };
    v_row[0] = 1.0;  // binomials of row q, then of row p
    for (int q = 0; q <= nv; ++q) {
        if (q > 0) {
            next_row(v_row, v_next, q - 1);
            std::swap(v_row, v_next);
        }
        u_row[0] = 1.0;
        for (int p = 0; p <= nu; ++p) {
            if (p > 0) {
                next_row(u_row, u_next, p - 1);
                std::swap(u_row, u_next);
            }
            if (!held(p, q)) continue;
            for (int k = 0; k < 3; ++k) {
                double sum = h(p, q)[k];
                for (int l = 0; l <= q; ++l)
                    for (int m = 0; m <= p; ++m) {
                        if (l == 0 && m == 0) continue;
                        sum -= u_row[m] * v_row[l] * W(m, l) * S(p - m, q - l)[k];
                    }
                S(p, q)[k] = sum / w0;
            }
        }
    }
    return true;
}

bool QSU__evaluate_cps_patch(vector* point, vector* derivatives, int n_u, int n_v, double s, double t,
                             const double* control, int u_order, int v_order, int dimension, bool triangular)
{
    const int a = u_order, b = v_order, c = dimension;
    const int nu = std::max(n_u, 0), nv = std::max(n_v, 0);
    // Larger arrays share one temporary frame, cleared on every way out.
    cps_work_frame frame;
    double column_local[64], column_derivs_local[64], rows_local[64], out_local[64], homogeneous_local[64],
        cartesian_local[64];
    double* column = QSU__cps_work_array(b * c, column_local, 64, frame);
    double* column_derivs = QSU__cps_work_array((nv + 1) * c, column_derivs_local, 64, frame);
    double* rows = QSU__cps_work_array(a * (nv + 1) * c, rows_local, 64, frame);
    double* out = QSU__cps_work_array((nu + 1) * c, out_local, 64, frame);
    double* homogeneous = QSU__cps_work_array((nu + 1) * (nv + 1) * c, homogeneous_local, 64, frame);
    // S(p, q) of the Cartesian surface, u fastest, (nu + 1)(nv + 1) places.
    double* cartesian = QSU__cps_work_array((nu + 1) * (nv + 1) * 3, cartesian_local, 64, frame);
    if (column == nullptr || column_derivs == nullptr || rows == nullptr || out == nullptr || homogeneous == nullptr ||
        cartesian == nullptr)
        return false;
    // Columns along v, then rows along u; then the quotient by the weight.
    for (int i = 0; i < a; ++i) {
        for (int j = 0; j < b; ++j)
            for (int k = 0; k < c; ++k) column[j * c + k] = control[c * (i + a * j) + k];
        BGE_bezier_eval(column_derivs, t, column, b, nv, c, nullptr);
        for (int q = 0; q <= nv; ++q)
            for (int k = 0; k < c; ++k) rows[(q * a + i) * c + k] = column_derivs[q * c + k];
    }
    for (int q = 0; q <= nv; ++q) {
        const int last = triangular ? nu - q : nu;
        if (last < 0) continue;
        BGE_bezier_eval(out, s, rows + q * a * c, a, last, c, nullptr);
        for (int p = 0; p <= last; ++p)
            for (int k = 0; k < c; ++k) homogeneous[(q * (nu + 1) + p) * c + k] = out[p * c + k];
    }
    const auto S = [&](int p, int q) { return cartesian + (q * (nu + 1) + p) * 3; };
    if (c == 3) {
        for (int q = 0; q <= nv; ++q)
            for (int p = 0; p <= nu; ++p)
                if (!triangular || p + q <= nu)
                    for (int k = 0; k < 3; ++k) S(p, q)[k] = homogeneous[(q * (nu + 1) + p) * 3 + k];
    } else if (!QSU__rational_derivatives(cartesian, homogeneous, nu, nv, triangular, frame)) {
        return false;
    }
    *point = {S(0, 0)[0], S(0, 0)[1], S(0, 0)[2]};
    if (derivatives != nullptr && (n_u > 0 || n_v > 0)) {
        int place = 0;
        for (int q = 0; q <= nv; ++q) {
            const int last = triangular ? nu - q : nu;
            for (int p = 0; p <= last; ++p, ++place) derivatives[place] = {S(p, q)[0], S(p, q)[1], S(p, q)[2]};
        }
    }
    return true;
}

vector* QSU__svec_at_parms_cps(vector* point, int* status, vector* derivatives, int n_u, int n_v, double u,
                               double v, node* surface, bool triangular, bool hand_u, bool hand_v)
{
    *point = null_vector;
    *status = 1;
    // A parameter that is not finite names no patch and no place on one.
    if (!std::isfinite(u) || !std::isfinite(v)) return point;
    CPS_s* cps = cps_of(surface);
    if (cps == nullptr) return point;
    SPL_cps_ensure_bezier(cps);
    if (!sound_bezier(cps->bezier)) return point;
    SPL_cps_ensure_patch_grid(cps);
    const BEZIER_SURF_s* b = cps->bezier;
    int i = 0, j = 0;
    double s = u, t = v;
    if (type_of(surface) == PARASURF_nt) {
        const auto* patch = reinterpret_cast<const PARASURF_s*>(surface);
        i = patch->col;
        j = patch->row;
    } else {
        locate(u, b->col_count, periodic_in(cps, true), hand_u, i, s);
        locate(v, b->row_count, periodic_in(cps, false), hand_v, j, t);
    }
    const BASIC_PATCH_s* patch = patch_at(b, i, j);
    if (patch == nullptr) return point;
    if (!QSU__evaluate_cps_patch(point, derivatives, n_u, n_v, s, t, patch->bezier_vertices, b->u_order, b->v_order,
                                 b->vertex_dimension, triangular)) {
        *point = null_vector;
        return point;
    }
    *status = 0;
    return point;
}

// ---------------------------------------------------------------------------
// Parameterisation
// ---------------------------------------------------------------------------

int QSU__parameterise_cps(svec* s)
{
    const bool single = type_of(s->surface) == PARASURF_nt;
    CPS_s* cps = cps_of(s->surface);
    if (cps == nullptr) return 2;
    if (single) {
        SPL_cps_ensure_bezier(cps);
        if (!sound_bezier(cps->bezier)) return 2;
        SPL_cps_ensure_patch_grid(cps);
        const auto* parasurf = reinterpret_cast<const PARASURF_s*>(s->surface);
        const BASIC_PATCH_s* patch = patch_at(cps->bezier, parasurf->col, parasurf->row);
        if (patch == nullptr) return 2;
        const int corners[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
        const BEZIER_SURF_s* b = cps->bezier;
        for (const auto& corner : corners) {
            const vector p = QSU_patch_tree_corner(reinterpret_cast<const node*>(patch), corner[0], corner[1],
                                                   b->vertex_dimension, b->u_order, b->v_order);
            if (coincident(p, s->pvec)) {
                s->u = corner[0];
                s->v = corner[1];
                return 0;
            }
        }
    }
    svec on{};
    if (COI_pvec_surface(&on, s->pvec, s->surface)) {
        s->u = on.u;
        s->v = on.v;
        return 0;
    }
    if (!single) return 2;
    const auto* parasurf = reinterpret_cast<const PARASURF_s*>(s->surface);
    if (!COI_pvec_surface(&on, s->pvec, reinterpret_cast<node*>(cps))) return 2;
    const double tol = RES_linear();
    const double col = parasurf->col, row = parasurf->row;
    if (!(on.u > col - tol && on.u < col + 1.0 + tol && on.v > row - tol && on.v < row + 1.0 + tol)) return 2;
    s->u = std::clamp(on.u - col, 0.0, 1.0);
    s->v = std::clamp(on.v - row, 0.0, 1.0);
    return 0;
}

// ---------------------------------------------------------------------------
// Patch properties
// ---------------------------------------------------------------------------

vector QSU_patch_tree_corner(const node* tree, int u_corner, int v_corner, int dimension, int u_order, int v_order)
{
    const BASIC_PATCH_s* patch = nullptr;
    if (type_of(tree) == BASIC_PATCH_nt) {
        patch = reinterpret_cast<const BASIC_PATCH_s*>(tree);
    } else {
        double local_u = 0.0, local_v = 0.0;
        interval u_range{}, v_range{};
        node* found = QSU_patch_at_parms(&local_u, &local_v, &u_range, &v_range, 0.0, 1.0, 0.0, 1.0,
                                         const_cast<node*>(tree), u_corner, v_corner);
        if (type_of(found) != BASIC_PATCH_nt) return null_vector;
        patch = reinterpret_cast<const BASIC_PATCH_s*>(found);
    }
    const long values = static_cast<long>(u_order) * v_order * dimension;
    if (u_order < 1 || v_order < 1 || (dimension != 3 && dimension != 4) ||
        DS_variable_length(reinterpret_cast<const node*>(patch)) < values)
        return null_vector;
    const int i = u_corner ? u_order - 1 : 0;
    const int j = v_corner ? v_order - 1 : 0;
    const double* p = patch->bezier_vertices + dimension * (i + u_order * j);
    if (dimension == 4) return (1.0 / p[3]) * vector{p[0], p[1], p[2]};
    return {p[0], p[1], p[2]};
}

namespace {

vector control_point(const double* control, int i, int j, int u_order, int dimension)
{
    const double* p = control + dimension * (i + u_order * j);
    if (dimension == 4) return (1.0 / p[3]) * vector{p[0], p[1], p[2]};
    return {p[0], p[1], p[2]};
}

}  // namespace

QSU_side_flags QSU_patch_degenerate_sides(const double* control, int u_order, int v_order, int dimension)
{
    const int a = u_order, b = v_order;
    const auto P = [&](int i, int j) { return control_point(control, i, j, a, dimension); };
    QSU_side_flags flags{};
    flags.side[0] = coincident(P(0, 0), P(0, 1));
    flags.side[1] = coincident(P(a - 1, b - 1), P(a - 1, b - 2));
    flags.side[2] = coincident(P(0, 0), P(1, 0));
    flags.side[3] = coincident(P(a - 1, b - 1), P(a - 2, b - 1));
    return flags;
}

QSU_side_flags QSU_patch_tree_degenerate_sides(const node* tree, int dimension, int u_order, int v_order)
{
    QSU_side_flags flags{};
    const long values = static_cast<long>(u_order) * v_order * dimension;
    const auto corner_patch = [&](int u_corner, int v_corner) -> const BASIC_PATCH_s* {
        const node* found = tree;
        if (type_of(tree) != BASIC_PATCH_nt) {
            double local_u = 0.0, local_v = 0.0;
            interval u_range{}, v_range{};
            found = QSU_patch_at_parms(&local_u, &local_v, &u_range, &v_range, 0.0, 1.0, 0.0, 1.0,
                                       const_cast<node*>(tree), u_corner, v_corner);
        }
        if (type_of(found) != BASIC_PATCH_nt || DS_variable_length(found) < values) return nullptr;
        return reinterpret_cast<const BASIC_PATCH_s*>(found);
    };
    if (u_order < 2 || v_order < 2 || (dimension != 3 && dimension != 4)) return flags;
    if (const BASIC_PATCH_s* low = corner_patch(0, 0)) {
        const QSU_side_flags f = QSU_patch_degenerate_sides(low->bezier_vertices, u_order, v_order, dimension);
        flags.side[0] = f.side[0];
        flags.side[2] = f.side[2];
    }
    if (const BASIC_PATCH_s* high = corner_patch(1, 1)) {
        const QSU_side_flags f = QSU_patch_degenerate_sides(high->bezier_vertices, u_order, v_order, dimension);
        flags.side[1] = f.side[1];
        flags.side[3] = f.side[3];
    }
    return flags;
}

QSU_side_flags QSU_cps_degenerate_sides(PARASURF_s* parasurf)
{
    CPS_s* cps = cps_of(reinterpret_cast<node*>(parasurf));
    if (cps == nullptr || !sound_bezier(cps->bezier)) return {};
    const BEZIER_SURF_s* b = cps->bezier;
    if (parasurf->col < 0 || parasurf->row < 0 || parasurf->col >= b->col_count || parasurf->row >= b->row_count)
        return {};
    const long index = static_cast<long>(parasurf->col) + static_cast<long>(parasurf->row) * b->col_count;
    if (index >= DS_variable_length(reinterpret_cast<const node*>(b))) return {};
    return QSU_patch_tree_degenerate_sides(b->patch[index], b->vertex_dimension, b->u_order, b->v_order);
}

QSU_cps_closure QSU_patch_corner_normal(CPS_s* cps)
{
    QSU_cps_closure record{};
    SPL_cps_ensure_patch_grid(cps);
    const BEZIER_SURF_s* b = cps->bezier;
    if (!sound_bezier(b)) return record;
    const int cols = b->col_count, rows = b->row_count;
    const int a = b->u_order, o = b->v_order, c = b->vertex_dimension;
    bool v0 = true, v1 = true, u0 = true, u1 = true;
    for (int i = 0; i < cols; ++i) {
        const BASIC_PATCH_s* first = patch_at(b, i, 0);
        const BASIC_PATCH_s* last = patch_at(b, i, rows - 1);
        if (first == nullptr || last == nullptr) return record;
        v0 = v0 && QSU_patch_degenerate_sides(first->bezier_vertices, a, o, c).side[2];
        v1 = v1 && QSU_patch_degenerate_sides(last->bezier_vertices, a, o, c).side[3];
    }
    for (int j = 0; j < rows; ++j) {
        const BASIC_PATCH_s* first = patch_at(b, 0, j);
        const BASIC_PATCH_s* last = patch_at(b, cols - 1, j);
        if (first == nullptr || last == nullptr) return record;
        u0 = u0 && QSU_patch_degenerate_sides(first->bezier_vertices, a, o, c).side[0];
        u1 = u1 && QSU_patch_degenerate_sides(last->bezier_vertices, a, o, c).side[1];
    }
    record.u_low_collapsed = u0;
    record.u_high_collapsed = u1;
    record.v_low_collapsed = v0;
    record.v_high_collapsed = v1;
    const BASIC_PATCH_s* origin = patch_at(b, 0, 0);
    const BASIC_PATCH_s* row_end = patch_at(b, cols - 1, 0);
    const BASIC_PATCH_s* column_end = patch_at(b, 0, rows - 1);
    const auto corner = [&](const BASIC_PATCH_s* p, int uc, int vc) {
        return QSU_patch_tree_corner(reinterpret_cast<const node*>(p), uc, vc, c, a, o);
    };
    record.closed_u = coincident(corner(origin, 0, 0), corner(row_end, 1, 0)) &&
                      (!v0 || QSU__cps_seam_closed(cps, &record, true));
    record.closed_v = coincident(corner(origin, 0, 0), corner(column_end, 0, 1)) &&
                      (!u0 || QSU__cps_seam_closed(cps, &record, false));
    return record;
}

bool QSU__cps_seam_closed(CPS_s* cps, const QSU_cps_closure*, bool in_u)
{
    const BEZIER_SURF_s* b = cps->bezier;
    const int a = b->u_order, o = b->v_order, c = b->vertex_dimension;
    const BASIC_PATCH_s* origin = patch_at(b, 0, 0);
    const BASIC_PATCH_s* other = in_u ? patch_at(b, b->col_count - 1, 0) : patch_at(b, 0, b->row_count - 1);
    if (origin == nullptr || other == nullptr) return false;
    if (in_u)
        return coincident(control_point(origin->bezier_vertices, 0, 1, a, c),
                          control_point(other->bezier_vertices, a - 1, 1, a, c));
    return coincident(control_point(origin->bezier_vertices, 1, 0, a, c),
                      control_point(other->bezier_vertices, 1, o - 1, a, c));
}

bool QSU__cps_param_props(CPS_s* cps)
{
    if (cps->props != nullptr) return true;
    SPL_cps_ensure_bezier(cps);
    const QSU_cps_closure closure = QSU_patch_corner_normal(cps);
    const BEZIER_SURF_s* b = cps->bezier;
    const auto letter = [&](bool collapsed, bool closed, bool periodic) {
        if (collapsed) return 'D';
        if (closed) return (cps->bspline == nullptr || periodic) ? 'P' : 'C';
        return 'B';
    };
    node* self = reinterpret_cast<node*>(cps);
    DS_log_if_old(self);
    auto* props = reinterpret_cast<SU_PARAM_PROPS_s*>(
        DS_alloc_node(SU_PARAM_PROPS_nt, 0, DS_node_permanence(self) == 2 ? 2 : 3, self));
    const bool u_periodic = periodic_in(cps, true), v_periodic = periodic_in(cps, false);
    props->uint = {0.0, static_cast<double>(sound_bezier(b) ? b->col_count : 0)};
    props->vint = {0.0, static_cast<double>(sound_bezier(b) ? b->row_count : 0)};
    props->u_start = letter(closure.u_low_collapsed, closure.closed_u, u_periodic);
    props->u_end = letter(closure.u_high_collapsed, closure.closed_u, u_periodic);
    props->v_start = letter(closure.v_low_collapsed, closure.closed_v, v_periodic);
    props->v_end = letter(closure.v_high_collapsed, closure.closed_v, v_periodic);
    cps->props = props;
    return true;
}

void QSU__cps_parameter_scales(CPS_s* cps)
{
    SPL_cps_ensure_bezier(cps);
    const BEZIER_SURF_s* b = cps->bezier;
    double u_scale = 0.0, v_scale = 0.0;
    if (sound_bezier(b)) {
        PARASURF_s* probe = GDS_create_parasurf(cps, 0, 0, '+', 3);
        const DS_block_scope release(probe);
        for (int i = 0; i < b->col_count; ++i)
            for (int j = 0; j < b->row_count; ++j) {
                probe->col = static_cast<short>(i);
                probe->row = static_cast<short>(j);
                u_scale = std::max(u_scale, QSU_parasurf_u_scale(probe));
                v_scale = std::max(v_scale, QSU_parasurf_v_scale(probe));
            }
    }
    DS_log_if_old(reinterpret_cast<node*>(cps));
    cps->u_parameter_scale = u_scale;
    cps->v_parameter_scale = v_scale;
}

// ---------------------------------------------------------------------------
// Patch measures
// ---------------------------------------------------------------------------

namespace {

struct box_walk {
    box running;
    int count;
    int dimension;
};

// The root patch of a PARASURF, or null when its indices or its CPS are
// unsound.
node* root_patch(PARASURF_s* parasurf, const BEZIER_SURF_s** bezier)
{
    CPS_s* cps = cps_of(reinterpret_cast<node*>(parasurf));
    if (cps == nullptr || !sound_bezier(cps->bezier)) return nullptr;
    const BEZIER_SURF_s* b = cps->bezier;
    if (parasurf->col < 0 || parasurf->row < 0 || parasurf->col >= b->col_count || parasurf->row >= b->row_count)
        return nullptr;
    const long index = static_cast<long>(parasurf->row) * b->col_count + parasurf->col;
    if (index >= DS_variable_length(reinterpret_cast<const node*>(b))) return nullptr;
    *bezier = b;
    return b->patch[index];
}

bool holds_values(const BASIC_PATCH_s* patch, int u_order, int v_order, int dimension)
{
    return DS_variable_length(reinterpret_cast<const node*>(patch)) >=
           static_cast<long>(u_order) * v_order * dimension;
}

}  // namespace

const BASIC_PATCH_s* QSU_cps_grid_patch(const BEZIER_SURF_s* bezier, int column, int row)
{
    if (type_of(reinterpret_cast<const node*>(bezier)) != BEZIER_SURF_nt || !sound_bezier(bezier)) return nullptr;
    return patch_at(bezier, column, row);
}

node* QSU_parasurf_root_patch(PARASURF_s* parasurf, const BEZIER_SURF_s** bezier)
{
    return root_patch(parasurf, bezier);
}

box* QSU_basic_patch_box(box* out, BASIC_PATCH_s* patch, int dimension, int count)
{
    if (interval_is_null(patch->patch_box.x)) {
        box b = null_box;
        SOL_vertices_box(&b, count, dimension, patch->bezier_vertices);
        DS_log_if_old(reinterpret_cast<node*>(patch));
        patch->patch_box = b;
    }
    *out = patch->patch_box;
    return out;
}

namespace {

// Unites a basic patch's box into the running box of the walk (set to it
// while still null).
int QSU__unite_patch_box_cb(node* leaf, double, double, double, double, int, int, int, void* data)
{
    auto* w = static_cast<box_walk*>(data);
    if (leaf == nullptr || DS_node_type(leaf) != BASIC_PATCH_nt) return 1;
    auto* patch = reinterpret_cast<BASIC_PATCH_s*>(leaf);
    if (DS_variable_length(leaf) < w->count * w->dimension) return 1;
    box one{};
    QSU_basic_patch_box(&one, patch, w->dimension, w->count);
    if (interval_is_null(w->running.x)) {
        w->running = one;
    } else {
        const box both[2] = {w->running, one};
        MAT_box_of_boxes(w->running, both, 2);
    }
    return 1;
}

}  // namespace

box* QSU_parasurf_box(box* out, PARASURF_s* parasurf)
{
    *out = null_box;
    const BEZIER_SURF_s* b = nullptr;
    node* root = root_patch(parasurf, &b);
    if (root == nullptr) return out;
    box_walk walk{null_box, b->u_order * b->v_order, b->vertex_dimension};
    QSU_all_basic_patches_do(root, b->u_order, b->v_order, b->vertex_dimension, 0.0, 1.0, 0.0, 1.0,
                             QSU__unite_patch_box_cb, &walk);
    *out = walk.running;
    return out;
}

HULL_s* QSU_basic_patch_hull(BASIC_PATCH_s* patch, int u_order, int v_order, int dimension)
{
    if (patch->hull == nullptr && holds_values(patch, u_order, v_order, dimension)) {
        node* self = reinterpret_cast<node*>(patch);
        const int permanence = DS_node_permanence(self);
        DS_log_if_old(self);
        HULL_s* hull = SOL_bezier_hull(u_order, v_order, dimension, patch->bezier_vertices, permanence);
        if (hull != nullptr && permanence == 3) DS_reincarnate(hull, 2, self);
        patch->hull = hull;
    }
    return patch->hull;
}

void QSU__basic_patch_lengths(BASIC_PATCH_s* patch, int u_order, int v_order, int dimension, double* work)
{
    REN_transpose_point_grid(work, patch->bezier_vertices, dimension, u_order, v_order);
    DS_log_if_old(reinterpret_cast<node*>(patch));
    patch->u_length = SOL_bezier_deriv_bound(u_order, v_order, dimension, patch->bezier_vertices);
    patch->v_length = SOL_bezier_deriv_bound(v_order, u_order, dimension, work);
}

double QSU_basic_patch_u_length(BASIC_PATCH_s* patch, int u_order, int v_order, int dimension)
{
    if (patch->u_length == NULL_DOUBLE && holds_values(patch, u_order, v_order, dimension)) {
        // Without work memory the lengths stay uncomputed (null).
        work_array work(u_order * v_order * dimension);
        if (work.get() != nullptr) QSU__basic_patch_lengths(patch, u_order, v_order, dimension, work.get());
    }
    return patch->u_length;
}

double QSU_basic_patch_v_length(BASIC_PATCH_s* patch, int u_order, int v_order, int dimension)
{
    if (patch->v_length == NULL_DOUBLE && holds_values(patch, u_order, v_order, dimension)) {
        // Without work memory the lengths stay uncomputed (null).
        work_array work(u_order * v_order * dimension);
        if (work.get() != nullptr) QSU__basic_patch_lengths(patch, u_order, v_order, dimension, work.get());
    }
    return patch->v_length;
}

namespace {

// The running scales of a patch-tree walk: the largest length per unit of
// parameter of any basic patch in each direction (null before the first).
struct scale_walk {
    double u = NULL_DOUBLE;
    double v = NULL_DOUBLE;
};

void keep_largest(double* running, double length, double width)
{
    if (length == NULL_DOUBLE || !(width > 0.0)) return;
    const double scale = length / width;
    if (*running == NULL_DOUBLE || scale > *running) *running = scale;
}

int QSU__patch_scale_cb(node* leaf, double ua, double ub, double va, double vb, int u_order, int v_order,
                        int dimension, void* data)
{
    if (leaf == nullptr || type_of(leaf) != BASIC_PATCH_nt) return 1;
    auto* patch = reinterpret_cast<BASIC_PATCH_s*>(leaf);
    auto* walk = static_cast<scale_walk*>(data);
    keep_largest(&walk->u, QSU_basic_patch_u_length(patch, u_order, v_order, dimension), ub - ua);
    keep_largest(&walk->v, QSU_basic_patch_v_length(patch, u_order, v_order, dimension), vb - va);
    return 1;
}

}  // namespace

double QSU__patch_tree_scales(node* root, int u_order, int v_order, int dimension, bool in_u)
{
    // A single patch covers the whole [0, 1]^2: its scales are its lengths.
    if (type_of(root) == BASIC_PATCH_nt) {
        auto* patch = reinterpret_cast<BASIC_PATCH_s*>(root);
        return in_u ? QSU_basic_patch_u_length(patch, u_order, v_order, dimension)
                    : QSU_basic_patch_v_length(patch, u_order, v_order, dimension);
    }
    // A split tree: each basic patch's lengths over the width of its sub-box;
    // a SUPER_PATCH root keeps the largest of each.
    scale_walk walk;
    QSU_all_basic_patches_do(root, u_order, v_order, dimension, 0.0, 1.0, 0.0, 1.0, QSU__patch_scale_cb, &walk);
    if (type_of(root) == SUPER_PATCH_nt) {
        DS_log_if_old(root);
        auto* super = reinterpret_cast<SUPER_PATCH_s*>(root);
        super->u_length = walk.u;
        super->v_length = walk.v;
    }
    return in_u ? walk.u : walk.v;
}

double QSU_parasurf_u_scale(PARASURF_s* parasurf)
{
    const BEZIER_SURF_s* b = nullptr;
    node* root = root_patch(parasurf, &b);
    if (root == nullptr) return NULL_DOUBLE;
    if (type_of(root) == BASIC_PATCH_nt && reinterpret_cast<BASIC_PATCH_s*>(root)->u_length != NULL_DOUBLE)
        return reinterpret_cast<BASIC_PATCH_s*>(root)->u_length;
    if (type_of(root) == SUPER_PATCH_nt && reinterpret_cast<SUPER_PATCH_s*>(root)->u_length != NULL_DOUBLE)
        return reinterpret_cast<SUPER_PATCH_s*>(root)->u_length;
    return QSU__patch_tree_scales(root, b->u_order, b->v_order, b->vertex_dimension, true);
}

double QSU_parasurf_v_scale(PARASURF_s* parasurf)
{
    const BEZIER_SURF_s* b = nullptr;
    node* root = root_patch(parasurf, &b);
    if (root == nullptr) return NULL_DOUBLE;
    if (type_of(root) == BASIC_PATCH_nt && reinterpret_cast<BASIC_PATCH_s*>(root)->v_length != NULL_DOUBLE)
        return reinterpret_cast<BASIC_PATCH_s*>(root)->v_length;
    if (type_of(root) == SUPER_PATCH_nt && reinterpret_cast<SUPER_PATCH_s*>(root)->v_length != NULL_DOUBLE)
        return reinterpret_cast<SUPER_PATCH_s*>(root)->v_length;
    return QSU__patch_tree_scales(root, b->u_order, b->v_order, b->vertex_dimension, false);
}
