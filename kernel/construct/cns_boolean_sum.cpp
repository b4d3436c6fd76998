// Boundary condition sets, Hermite lofts and the Boolean-sum patch. A
// condition set holds the rows of control points along two opposite sides
// of a new B-surface; its loft interpolates the boundary rows with the
// cross derivatives the scales give. The Boolean sum of the lofts of two
// sets, less their common tensor part (taken from each loft and averaged),
// meets all four sides at once.
//
// Invariants:
// - rows made here belong to their set until `CNS__free_curve_array`;
// - every working surface and copy is deleted before return, on every path;
// - nothing reports: failures are results (false, 0).
#include "kernel/construct/cns.h"

#include "kernel/construct/bsu.h"
#include "kernel/data/gds_copy.h"
#include "kernel/facet/bcu.h"
#include "kernel/facet/bsu.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

template <class T>
T* frame_array(int n)
{
    return static_cast<T*>(DS_alloc(static_cast<int>(sizeof(T)) * std::max(n, 1), 2, nullptr));
}

// Deletes the nodes of an array of working surfaces or curves.
template <class T>
void delete_all(T* const* nodes, int n)
{
    for (int i = 0; i < n; ++i)
        if (nodes[i] != nullptr) GDS_delete_node(reinterpret_cast<node*>(nodes[i]));
}

// Distinct knots and multiplicities of one direction of a surface (0 u, 1
// v) or of a curve, as plain arrays.
struct knot_view {
    int degree;
    int count;
    const double* knots;
    const BGE_mult* mults;
};

knot_view surface_knots(const NURBS_SURF_s* s, int direction)
{
    if (direction == 0) return {s->u_degree, s->n_u_knots, s->u_knots->knots, s->u_knot_mult->mult};
    return {s->v_degree, s->n_v_knots, s->v_knots->knots, s->v_knot_mult->mult};
}

knot_view curve_knots(const NURBS_CURVE_s* c) { return {c->degree, c->n_knots, c->knots->knots, c->knot_mult->mult}; }

// The multiplicities as ints in a block of the current frame.
int* int_mults(const knot_view& k)
{
    int* m = frame_array<int>(k.count);
    for (int i = 0; i < k.count; ++i) m[i] = k.mults[i];
    return m;
}

// The index of the first distinct knot not below c by more than the
// angular precision (the count when none).
int first_knot_not_below(const knot_view& k, double c)
{
    const double angular = RES_angular();
    int i = 0;
    while (i < k.count && k.knots[i] < c - angular) ++i;
    return i;
}

// How many times c must be inserted to reach multiplicity m.
int insertions_needed(const knot_view& k, double c, int m)
{
    const int i = first_knot_not_below(k, c);
    if (i < k.count && std::fabs(k.knots[i] - c) <= RES_angular()) return m - k.mults[i];
    return m;
}

B_SURFACE_s* as_surface(node* n) { return reinterpret_cast<B_SURFACE_s*>(n); }

// Gives each of n members the merged knots of them all within [low, high]
// (null for no bound): `knots_of(i)` reads member i's knots, `times_of(i,
// knot, multiplicity)` says how often the knot must go in, `insert(i, knot)`
// inserts it once. False when an insertion fails.
template <typename KnotsOf, typename TimesOf, typename Insert>
bool give_all_merged_knots(int n, double low, double high, KnotsOf knots_of, TimesOf times_of, Insert insert)
{
    const double** knots = frame_array<const double*>(n);
    DS_block_scope knots_guard(knots);
    const int** mults = frame_array<const int*>(n);
    DS_block_scope mults_guard(mults);
    int* lengths = frame_array<int>(n);
    DS_block_scope lengths_guard(lengths);
    for (int i = 0; i < n; ++i) {
        const knot_view k = knots_of(i);
        knots[i] = k.knots;
        mults[i] = int_mults(k);
        lengths[i] = k.count;
    }
    double* merged = nullptr;
    int* merged_mults = nullptr;
    int count = 0;
    CNS__merge_knot_vectors(&merged, &merged_mults, &count, knots, mults, lengths, n, low, high);
    for (int i = 0; i < n; ++i) DS_free(const_cast<int*>(mults[i]));
    DS_block_scope merged_guard(merged);
    DS_block_scope merged_mults_guard(merged_mults);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < count; ++j) {
            const int times = times_of(i, merged[j], merged_mults[j]);
            for (int r = 0; r < times; ++r)
                if (!insert(i, merged[j])) return false;
        }
    return true;
}

}  // namespace

void CNS__init_boundary_conditions(CNS_boundary_conditions* set, int continuity)
{
    set->continuity = continuity;
    set->count = continuity == 1 ? 4 : continuity == 2 ? 6 : 2;
    set->rows = frame_array<B_CURVE_s*>(set->count);
    for (int k = 0; k < set->count; ++k) set->rows[k] = nullptr;
    set->start_scales[0] = set->start_scales[1] = NULL_DOUBLE;
    set->end_scales[0] = set->end_scales[1] = NULL_DOUBLE;
}

void CNS__free_curve_array(int count, B_CURVE_s** rows)
{
    if (rows == nullptr) return;
    delete_all(rows, count);
    DS_free(rows);
}

bool CNS__b_surface_row_curve(B_CURVE_s** out, B_SURFACE_s* surface, int direction, int index)
{
    *out = nullptr;
    const NURBS_SURF_s* s = surface->nurbs;
    const int n_u = s->n_u_vertices, n_v = s->n_v_vertices, dim = s->vertex_dim;
    const int across = direction == 0 ? n_v : n_u;
    if (index < 0 || index >= across) return false;
    const int n = direction == 0 ? n_u : n_v;
    double* vertices = frame_array<double>(n * dim);
    DS_block_scope vertices_guard(vertices);
    const double* net = s->bspline_vertices->vertices;
    for (int i = 0; i < n; ++i) {
        const int at = direction == 0 ? i * n_v + index : index * n_v + i;
        for (int c = 0; c < dim; ++c) vertices[i * dim + c] = net[at * dim + c];
    }
    const knot_view k = surface_knots(s, direction);
    int* mults = int_mults(k);
    DS_block_scope mults_guard(mults);
    const CNS_b_curve_result_t made =
        CNS_b_curve(out, k.degree, n, vertices, k.count, k.knots, mults, true, 0, false, false, false, false, false,
                    s->rational, dim, false, 0, DS_temporary);
    if (made != CNS_b_curve_made) {
        if (*out != nullptr) GDS_delete_node(reinterpret_cast<node*>(*out));
        *out = nullptr;
        return false;
    }
    return true;
}

void CNS__end_derivative_scales(double start_scales[2], double end_scales[2], const B_CURVE_s* curve,
                                bool use_start_span, bool use_end_span)
{
    const knot_view k = curve_knots(curve->nurbs);
    const double d = k.degree;
    const double h0 = use_start_span && k.count >= 2 ? k.knots[1] - k.knots[0] : 1.0;
    const double h1 = use_end_span && k.count >= 2 ? k.knots[k.count - 1] - k.knots[k.count - 2] : 1.0;
    start_scales[0] = d / h0;
    start_scales[1] = (d - 1) * d / (h0 * h0);
    end_scales[0] = d / h1;
    end_scales[1] = (d - 1) * d / (h1 * h1);
}

bool CNS__merge_knot_vectors(double** out_knots, int** out_mults, int* out_count, const double* const* knots,
                             const int* const* mults, const int* lengths, int n, double low, double high)
{
    const double angular = RES_angular();
    int total = 0;
    for (int a = 0; a < n; ++a) total += std::max(lengths[a], 0);
    *out_knots = frame_array<double>(total);
    *out_mults = frame_array<int>(total);
    *out_count = 0;
    int* cursor = frame_array<int>(n);
    DS_block_scope cursor_guard(cursor);
    for (int a = 0; a < n; ++a) cursor[a] = 0;
    // Every round advances at least one cursor, so at most `total` rounds.
    for (int round = 0; round < total; ++round) {
        bool found = false;
        double c = 0.0;
        for (int a = 0; a < n; ++a)
            if (cursor[a] < lengths[a] && (!found || knots[a][cursor[a]] < c)) {
                c = knots[a][cursor[a]];
                found = true;
            }
        if (!found) break;
        int m = 0;
        for (int a = 0; a < n; ++a)
            if (cursor[a] < lengths[a] && std::fabs(knots[a][cursor[a]] - c) <= angular) {
                m = std::max(m, mults[a][cursor[a]]);
                ++cursor[a];
            }
        const bool below = low != NULL_DOUBLE && c < low - angular;
        const bool above = high != NULL_DOUBLE && c > high + angular;
        if (below || above) continue;
        (*out_knots)[*out_count] = c;
        (*out_mults)[*out_count] = m;
        ++*out_count;
    }
    return true;
}

bool CNS__make_b_curves_compatible(B_CURVE_s** out, B_CURVE_s* const* curves, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = reinterpret_cast<B_CURVE_s*>(GDS_plagiarize(reinterpret_cast<node*>(curves[i]), DS_temporary));
    return give_all_merged_knots(
        n, NULL_DOUBLE, NULL_DOUBLE, [&](int i) { return curve_knots(out[i]->nurbs); },
        [&](int i, double knot, int mult) { return insertions_needed(curve_knots(out[i]->nurbs), knot, mult); },
        [&](int i, double knot) { return BCU_insert_knot_in_place(out[i], knot); });
}

bool CNS__loft_boundary_conditions(B_SURFACE_s** out, int count, B_CURVE_s* const* rows, int continuity,
                                   double start_first, double start_second, double end_first, double end_second,
                                   double e, double f, int direction, int vertex_dim, bool make_compatible)
{
    *out = nullptr;
    const int wanted = continuity == 0 ? 2 : continuity == 1 ? 4 : continuity == 2 ? 6 : 0;
    if (wanted == 0 || count != wanted) return false;
    for (int k = 0; k < count; ++k)
        if (rows[k] == nullptr) return false;

    B_CURVE_s** copies = nullptr;
    if (make_compatible) {
        copies = frame_array<B_CURVE_s*>(count);
        for (int k = 0; k < count; ++k) copies[k] = nullptr;
    }
    struct copies_cleanup {
        B_CURVE_s** copies;
        int count;
        ~copies_cleanup()
        {
            if (copies == nullptr) return;
            delete_all(copies, count);
            DS_free(copies);
        }
    } cleanup{copies, count};
    if (make_compatible && !CNS__make_b_curves_compatible(copies, rows, count)) return false;
    B_CURVE_s* const* J = make_compatible ? copies : rows;

    const NURBS_CURVE_s* first = J[0]->nurbs;
    const int t = first->n_vertices;
    for (int k = 0; k < count; ++k)
        if (J[k]->nurbs->n_vertices != t || J[k]->nurbs->vertex_dim != vertex_dim ||
            J[k]->nurbs->degree != first->degree)
            return false;

    // The loft direction.
    const double delta = f - e;
    int loft_degree = 1;
    double loft_knots[4] = {e, f, 0, 0};
    int loft_mults[4] = {2, 2, 0, 0};
    int n_loft_knots = 2;
    if (continuity == 1) {
        loft_degree = 3;
        loft_mults[0] = loft_mults[1] = 4;
    } else if (continuity == 2) {
        loft_degree = 3;
        n_loft_knots = 4;
        const double knots2[4] = {e, e + delta / 3, e + 2 * delta / 3, f};
        const int mults2[4] = {4, 1, 1, 4};
        std::copy(knots2, knots2 + 4, loft_knots);
        std::copy(mults2, mults2 + 4, loft_mults);
    }

    const int dim = vertex_dim;
    double* net = frame_array<double>(count * t * dim);
    DS_block_scope net_guard(net);
    const double a = start_first, b = start_second, c = end_first, d = end_second;
    for (int i = 0; i < t; ++i)
        for (int q = 0; q < dim; ++q) {
            double Jv[6], P[6];
            for (int k = 0; k < count; ++k) Jv[k] = J[k]->nurbs->bspline_vertices->vertices[i * dim + q];
            if (continuity == 0) {
                P[0] = Jv[0];
                P[1] = Jv[1];
            } else if (continuity == 1) {
                P[0] = Jv[0];
                P[1] = Jv[0] + (delta * a / 3) * (Jv[1] - Jv[0]);
                P[2] = Jv[3] + (delta * c / 3) * (Jv[2] - Jv[3]);
                P[3] = Jv[3];
            } else {
                P[0] = Jv[0];
                P[1] = Jv[0] + (delta * a / 9) * (Jv[1] - Jv[0]);
                P[2] = (delta * delta * b / 27) * (Jv[0] - 2 * Jv[1] + Jv[2]) - 2 * Jv[0] + 3 * P[1];
                P[5] = Jv[5];
                P[4] = Jv[5] + (delta * c / 9) * (Jv[4] - Jv[5]);
                P[3] = (delta * delta * d / 27) * (Jv[5] - 2 * Jv[4] + Jv[3]) - 2 * Jv[5] + 3 * P[4];
            }
            for (int k = 0; k < count; ++k) {
                // Direction 0: u index the loft row, v index the row vertex.
                const int at = direction == 0 ? k * t + i : i * count + k;
                net[at * dim + q] = P[k];
            }
        }

    const knot_view row_knots = curve_knots(first);
    int* row_mults = int_mults(row_knots);
    DS_block_scope row_mults_guard(row_mults);
    const bool in_u = direction == 0;
    const CNS_b_surface_result_t made = CNS_b_surface(
        out, in_u ? loft_degree : row_knots.degree, in_u ? row_knots.degree : loft_degree, in_u ? count : t,
        in_u ? t : count, net, in_u ? n_loft_knots : row_knots.count, in_u ? row_knots.count : n_loft_knots,
        in_u ? loft_knots : row_knots.knots, in_u ? row_knots.knots : loft_knots, in_u ? loft_mults : row_mults,
        in_u ? row_mults : loft_mults, true, 0, 0, false, false, false, false, false, false, false, first->rational,
        dim, false, 0, false, 0, '+', DS_temporary);
    if (made == CNS_b_surface_error) {
        if (*out != nullptr) GDS_delete_node(reinterpret_cast<node*>(*out));
        *out = nullptr;
        return false;
    }
    return *out != nullptr;
}

// ---------------------------------------------------------------------------
// Compatible surfaces and the Boolean sum.
// ---------------------------------------------------------------------------

namespace {

// The copy with its degree in one direction raised by `amount`.
void raise_degree(B_SURFACE_s* copy, int direction, int amount)
{
    NURBS_SURF_s* in = copy->nurbs;
    const int n_u = in->n_u_vertices, n_v = in->n_v_vertices;
    const int rows = direction == 0 ? n_u + amount * (in->n_u_knots - 1) : n_u;
    const int columns = direction == 0 ? n_v : n_v + amount * (in->n_v_knots - 1);
    NURBS_SURF_s* raised = BGE_create_nurbs_surf(rows * columns * in->vertex_dim, in->n_u_knots, in->n_v_knots);
    if (direction == 0) BSU_raise_u_degree(raised, in, amount, nullptr, 0);
    else BSU_raise_v_degree(raised, in, amount, nullptr, 0);
    GDS_set_b_surface_nurbs(copy, raised);
    GDS_change(reinterpret_cast<node*>(copy), GDS_change_shape);
}

// Gives every copy the merged knots of one direction within [low, high].
bool merge_direction(B_SURFACE_s** copies, int n, int direction, double low, double high)
{
    return give_all_merged_knots(
        n, low, high, [&](int i) { return surface_knots(copies[i]->nurbs, direction); },
        [&](int i, double knot, int mult) {
            const knot_view k = surface_knots(copies[i]->nurbs, direction);
            return insertions_needed(k, knot, std::min(mult, k.degree));
        },
        [&](int i, double knot) { return BSU_insert_knot_in_place(copies[i], direction, knot); });
}

// Inserts the knot at distinct index `index` once more when it is single.
bool double_single_knot(B_SURFACE_s* surface, int direction, int index)
{
    const knot_view k = surface_knots(surface->nurbs, direction);
    if (index < 0 || index >= k.count || k.mults[index] != 1) return true;
    return BSU_insert_knot_in_place(surface, direction, k.knots[index]);
}

// Fills the rows of a tensor set from the rows (direction 0) or columns
// (direction 1) of a loft: k and count - 1 - k from each end of its net.
bool tensor_rows(CNS_boundary_conditions* set, B_SURFACE_s* loft, int direction)
{
    const NURBS_SURF_s* s = loft->nurbs;
    const int n = direction == 0 ? s->n_v_vertices : s->n_u_vertices;
    for (int k = 0; k < set->count / 2; ++k)
        if (!CNS__b_surface_row_curve(&set->rows[k], loft, direction, k) ||
            !CNS__b_surface_row_curve(&set->rows[set->count - 1 - k], loft, direction, n - 1 - k))
            return false;
    return true;
}

// The scales of a curve taken from a row of a surface, both spans used.
bool scales_of_row(double start[2], double end[2], B_SURFACE_s* surface, int direction, int index)
{
    B_CURVE_s* row = nullptr;
    if (!CNS__b_surface_row_curve(&row, surface, direction, index)) return false;
    CNS__end_derivative_scales(start, end, row, true, true);
    GDS_delete_node(reinterpret_cast<node*>(row));
    return true;
}

double distance_snapped(const double* p, const double* q, int dim, bool rational)
{
    // Weights divided out; coordinate differences below 1e-18 count as 0.
    const double wp = rational ? p[dim - 1] : 1.0, wq = rational ? q[dim - 1] : 1.0;
    double sum = 0.0;
    for (int c = 0; c < 3; ++c) {
        double d = p[c] / wp - q[c] / wq;
        if (std::fabs(d) < 1e-18) d = 0.0;
        sum += d * d;
    }
    return std::sqrt(sum);
}

}  // namespace

bool CNS__make_b_surfaces_compatible(B_SURFACE_s** out, B_SURFACE_s* const* surfaces, int n, double u_low,
                                     double u_high, double v_low, double v_high)
{
    for (int i = 0; i < n; ++i) out[i] = nullptr;
    int u_degree = 0, v_degree = 0;
    for (int i = 0; i < n; ++i) {
        u_degree = std::max<int>(u_degree, surfaces[i]->nurbs->u_degree);
        v_degree = std::max<int>(v_degree, surfaces[i]->nurbs->v_degree);
    }
    for (int i = 0; i < n; ++i) {
        out[i] = as_surface(GDS_plagiarize(reinterpret_cast<node*>(surfaces[i]), DS_temporary));
        if (out[i]->nurbs->u_degree < u_degree) raise_degree(out[i], 0, u_degree - out[i]->nurbs->u_degree);
        if (out[i]->nurbs->v_degree < v_degree) raise_degree(out[i], 1, v_degree - out[i]->nurbs->v_degree);
    }
    return merge_direction(out, n, 0, u_low, u_high) && merge_direction(out, n, 1, v_low, v_high);
}

bool CNS__combine_b_surfaces(B_SURFACE_s** out, int n, B_SURFACE_s* const* surfaces, const double* weights,
                             int perm)
{
    *out = nullptr;
    if (n < 1) return false;
    const NURBS_SURF_s* first = surfaces[0]->nurbs;
    const int size = first->n_u_vertices * first->n_v_vertices * first->vertex_dim;
    for (int k = 1; k < n; ++k) {
        const NURBS_SURF_s* s = surfaces[k]->nurbs;
        if (s->n_u_vertices * s->n_v_vertices * s->vertex_dim != size || s->vertex_dim != first->vertex_dim)
            return false;
    }
    double* net = frame_array<double>(size);
    DS_block_scope net_guard(net);
    for (int q = 0; q < size; ++q) {
        double sum = 0.0;
        for (int k = 0; k < n; ++k) sum += weights[k] * surfaces[k]->nurbs->bspline_vertices->vertices[q];
        net[q] = sum;
    }
    const knot_view u = surface_knots(first, 0), v = surface_knots(first, 1);
    int* u_mults = int_mults(u);
    DS_block_scope u_guard(u_mults);
    int* v_mults = int_mults(v);
    DS_block_scope v_guard(v_mults);
    const CNS_b_surface_result_t made =
        CNS_b_surface(out, u.degree, v.degree, first->n_u_vertices, first->n_v_vertices, net, u.count, v.count,
                      u.knots, v.knots, u_mults, v_mults, true, 0, 0, false, false, false, false, false, false, false,
                      first->rational, first->vertex_dim, false, 0, false, 0, '+', perm);
    if (made != CNS_b_surface_made) {
        if (*out != nullptr) GDS_delete_node(reinterpret_cast<node*>(*out));
        *out = nullptr;
        return false;
    }
    return true;
}

int CNS__compare_b_surface_nets(const B_SURFACE_s* a, const B_SURFACE_s* b, double tolerance)
{
    const NURBS_SURF_s* p = a->nurbs;
    const NURBS_SURF_s* q = b->nurbs;
    if (p->n_u_vertices != q->n_u_vertices || p->n_v_vertices != q->n_v_vertices) return 0;
    const int n_u = p->n_u_vertices, n_v = p->n_v_vertices;
    // A mismatch on the boundary means the patch misses its boundary data,
    // whatever is found inside.
    bool inside = false;
    for (int i = 0; i < n_u; ++i)
        for (int j = 0; j < n_v; ++j) {
            const double* x = p->bspline_vertices->vertices + (i * n_v + j) * p->vertex_dim;
            const double* y = q->bspline_vertices->vertices + (i * n_v + j) * q->vertex_dim;
            if (p->vertex_dim != q->vertex_dim) return 0;
            if (distance_snapped(x, y, p->vertex_dim, p->rational) <= tolerance) continue;
            const bool on_boundary = i == 0 || i == n_u - 1 || j == 0 || j == n_v - 1;
            if (on_boundary) return 0;
            inside = true;
        }
    return inside ? 3 : 2;
}

int CNS__boolean_sum_patch(B_SURFACE_s** out, CNS_boundary_conditions* sets, bool make_compatible, double tolerance,
                           int perm)
{
    *out = nullptr;
    CNS_boundary_conditions& S = sets[0];
    CNS_boundary_conditions& R = sets[1];
    if (S.rows == nullptr || R.rows == nullptr || S.rows[0] == nullptr || R.rows[0] == nullptr) return 0;
    QCU_p_space_class su{}, rv{};
    QCU_classify_p_space(&su, reinterpret_cast<node*>(S.rows[0]));
    QCU_classify_p_space(&rv, reinterpret_cast<node*>(R.rows[0]));
    const double ua = su.range.low, ub = su.range.high, va = rv.range.low, vb = rv.range.high;
    const int dim = S.rows[0]->nurbs->vertex_dim;

    // L1, L2, T1', T2' and their four compatible copies.
    B_SURFACE_s* work[8] = {};
    struct work_cleanup {
        B_SURFACE_s** work;
        ~work_cleanup() { delete_all(work, 8); }
    } cleanup{work};
    B_SURFACE_s*& L1 = work[0];
    B_SURFACE_s*& L2 = work[1];
    if (!CNS__loft_boundary_conditions(&L1, S.count, S.rows, S.continuity, S.start_scales[0], S.start_scales[1],
                                       S.end_scales[0], S.end_scales[1], va, vb, 1, dim, make_compatible) ||
        !CNS__loft_boundary_conditions(&L2, R.count, R.rows, R.continuity, R.start_scales[0], R.start_scales[1],
                                       R.end_scales[0], R.end_scales[1], ua, ub, 0, dim, make_compatible))
        return 0;

    // The tensor part from each loft: T1 across u from the columns of L1,
    // T2 across v from the rows of L2.
    CNS_boundary_conditions T1{}, T2{};
    CNS__init_boundary_conditions(&T1, R.continuity);
    CNS__init_boundary_conditions(&T2, S.continuity);
    struct sets_cleanup {
        CNS_boundary_conditions* a;
        CNS_boundary_conditions* b;
        ~sets_cleanup()
        {
            CNS__free_curve_array(a->count, a->rows);
            CNS__free_curve_array(b->count, b->rows);
        }
    } sets_guard{&T1, &T2};
    if (R.continuity == 2 && (!double_single_knot(L1, 0, 1) || !double_single_knot(L1, 0, L1->nurbs->n_u_knots - 2)))
        return 0;
    if (S.continuity == 2 && (!double_single_knot(L2, 1, 1) || !double_single_knot(L2, 1, L2->nurbs->n_v_knots - 2)))
        return 0;
    if (!tensor_rows(&T1, L1, 1) || !tensor_rows(&T2, L2, 0)) return 0;
    if (!scales_of_row(T1.start_scales, T1.end_scales, L1, 0, 0) ||
        !scales_of_row(T2.start_scales, T2.end_scales, L2, 1, 0))
        return 0;
    B_SURFACE_s*& T1p = work[2];
    B_SURFACE_s*& T2p = work[3];
    if (!CNS__loft_boundary_conditions(&T1p, T1.count, T1.rows, T1.continuity, T1.start_scales[0],
                                       T1.start_scales[1], T1.end_scales[0], T1.end_scales[1], ua, ub, 0, dim,
                                       false) ||
        !CNS__loft_boundary_conditions(&T2p, T2.count, T2.rows, T2.continuity, T2.start_scales[0],
                                       T2.start_scales[1], T2.end_scales[0], T2.end_scales[1], va, vb, 1, dim, false))
        return 0;

    const int result = tolerance != NULL_DOUBLE ? CNS__compare_b_surface_nets(T1p, T2p, tolerance) : 2;
    if (!CNS__make_b_surfaces_compatible(work + 4, work, 4, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE))
        return 0;
    const double weights[4] = {1.0, 1.0, -0.5, -0.5};
    if (!CNS__combine_b_surfaces(out, 4, work + 4, weights, perm)) return 0;
    return result;
}
