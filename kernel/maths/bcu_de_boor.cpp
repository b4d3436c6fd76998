// B-curve de Boor evaluation: the point and derivatives of a B-curve at one
// parameter from its "NURBS_CURVE" data.
//
// One scheme serves every layout. The span holding t is found by
// `BGE_is_bezier_span`; its p + 1 vertices go into rows, in order when t is
// in the left half of the span and mirrored when in the right half, so that
// every distance used is the one from t to the far knots. The de Boor
// triangle is built in place (row 0 the point, row r the last point of
// level p - r), then derivatives come by one-sided differencing of the
// rows. Rational curves are reduced in homogeneous form and projected with
// the quotient rule, which gives true derivatives of every order, also
// above the degree.
//
// The common low-degree layouts run the same scheme with the degree and
// dimension fixed at compile time, so that it is fully unrolled; they also
// take the span's vertices as they are when t sits on a near knot of
// multiplicity at least p. Evaluations of degree up to 9, up to 4 values
// per vertex and up to 3 derivatives use the calling kernel thread's rows
// and allocate nothing; others use work memory, released before return.
#include "kernel/maths/bcu.h"

#include "kernel/base/pth.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr int thread_rows = 10;
constexpr int row_width = 4;
constexpr int max_thread_degree = 9;
constexpr int max_thread_derivatives = 3;

double row_blocks[PTH_thread_count][thread_rows * row_width];
double* row_pointers[PTH_thread_count][thread_rows];

// Work memory for one evaluation, released when the evaluation ends, also
// when it unwinds.
struct work_block {
    void* block = nullptr;
    explicit work_block(int n_bytes) : block(BGE_alloc(n_bytes)) {}
    ~work_block() { BGE_free(block); }
    work_block(const work_block&) = delete;
    work_block& operator=(const work_block&) = delete;
};

// The span of degree p at t: its first vertex and 2p local knots.
struct span_at {
    int index;
    int left_mult;
    int right_mult;
};

span_at locate_span(const NURBS_CURVE_s* curve, double t, bool on_right, double* local_knots)
{
    span_at s{};
    BGE_is_bezier_span(&s.index, local_knots, &s.left_mult, &s.right_mult, curve->knot_mult->mult,
                       curve->knots->knots, curve->n_knots, curve->degree, curve->n_vertices, t,
                       curve->periodic, on_right);
    return s;
}

bool in_left_half(const double* u, int p, double t) { return p == 0 || t - u[p - 1] < u[p] - t; }

// The de Boor reduction and differencing of one span. `rows` has p + 1 rows
// `stride` doubles apart; L and R hold p doubles each. On return row k holds
// the k-th derivative (homogeneous when rational) for k = 0 to nd <= p.
// Force-inlined so that callers with a fixed degree and dimension unroll.
[[gnu::always_inline]] inline void reduce_span(double* rows, int stride, double* L, double* R,
                                               const double* vertices, int p, int dim,
                                               const double* u, double t, int nd, bool left,
                                               bool on_near_knot)
{
    for (int a = 0; a <= p; ++a) {
        const double* source = vertices + (left ? a : p - a) * dim;
        for (int d = 0; d < dim; ++d) rows[a * stride + d] = source[d];
    }
    bool coincident = on_near_knot;
    for (int i = 0; i < p; ++i) {
        if (left) {
            L[i] = t - u[i];
            R[i] = u[p + i] - t;
        } else {
            L[i] = u[2 * p - 1 - i] - t;
            R[i] = t - u[p - 1 - i];
        }
    }
    if (!coincident) {
        coincident = true;
        for (int i = 0; i < p; ++i)
            if (std::fabs(L[i]) > RES_relative) coincident = false;
    }
    if (!coincident) {
        for (int c = 1; c <= p; ++c)
            for (int i = 0; i <= p - c; ++i) {
                const double l = L[c - 1 + i];
                const double r = R[i];
                const double s = 1.0 / (l + r);
                for (int d = 0; d < dim; ++d)
                    rows[i * stride + d] = (l * rows[(i + 1) * stride + d] + r * rows[i * stride + d]) * s;
            }
    }
    if (!left)
        for (int i = 0; i < p; ++i) R[i] = -R[i];
    for (int i = 1; i <= nd; ++i)
        for (int r = nd; r >= i; --r) {
            const double f = (p - i + 1) / R[r - i];
            for (int d = 0; d < dim; ++d)
                rows[r * stride + d] = f * (rows[r * stride + d] - rows[(r - 1) * stride + d]);
        }
}

// Copies `count` leading values of a row into a vector, missing ones 0.
void row_to_vector(vector& out, const double* row, int count)
{
    out.x = count > 0 ? row[0] : 0.0;
    out.y = count > 1 ? row[1] : 0.0;
    out.z = count > 2 ? row[2] : 0.0;
}

// How many leading values of a vertex are coordinates.
int space_dim(int vertex_dim, bool rational)
{
    if (rational) return vertex_dim - 1;
    return vertex_dim <= 4 ? (vertex_dim > 3 ? 3 : vertex_dim) : 1;
}

// Writes the n + 1 outputs from rows 0 to nd and, for a rational curve,
// applies the quotient rule C(k) = (A(k) - sum binomial(k, i) w(i) C(k - i))
// / w(0) for every k to n, with A and w zero above the degree.
void write_outputs(vector* out, const double* rows, int stride, int dim, bool rational, int nd, int n)
{
    const int coordinates = space_dim(dim, rational);
    for (int k = 0; k <= nd; ++k) row_to_vector(out[k], rows + k * stride, coordinates);
    if (!rational) return;

    const double inverse_w0 = 1.0 / rows[dim - 1];
    out[0] = inverse_w0 * out[0];
    if (n == 0) return;
    const double* binomials = BCU_binomial_table(BCU_binomials_get, n);
    for (int k = 1; k <= n; ++k) {
        vector sum = k <= nd ? out[k] : vector{0.0, 0.0, 0.0};
        const int top = k < nd ? k : nd;
        for (int i = 1; i <= top; ++i)
            sum = sum - (binomials[k * (k + 1) / 2 + i] * rows[i * stride + dim - 1]) * out[k - i];
        out[k] = inverse_w0 * sum;
    }
    BCU_binomial_table(BCU_binomials_release, n);
}

// The fixed-layout evaluation of degree P and DIM values per vertex.
template <int P, int DIM, bool RATIONAL>
void evaluate_fixed(vector* out, const NURBS_CURVE_s* curve, const double* u, span_at span, double t,
                    int n, bool left)
{
    double rows[(P + 1) * DIM];
    double L[P];
    double R[P];
    const double near_knot = left ? u[P - 1] : u[P];
    const int near_mult = left ? span.left_mult : span.right_mult;
    const bool on_near_knot = std::fabs(t - near_knot) <= RES_angular() && (near_mult >= P || P == 1);
    const int nd = n < P ? n : P;
    reduce_span(rows, DIM, L, R, curve->bspline_vertices->vertices + span.index * DIM, P, DIM, u, t, nd,
                left, on_near_knot);
    write_outputs(out, rows, DIM, DIM, RATIONAL, nd, n);
}

using fixed_routine = void (*)(vector*, const NURBS_CURVE_s*, const double*, span_at, double, int);

#define BCU__FIXED_PAIR(NAME, P, DIM, RATIONAL)                                                       \
    void NAME##_left(vector* out, const NURBS_CURVE_s* c, const double* u, span_at s, double t, int n) \
    {                                                                                                 \
        evaluate_fixed<P, DIM, RATIONAL>(out, c, u, s, t, n, true);                                   \
    }                                                                                                 \
    void NAME##_right(vector* out, const NURBS_CURVE_s* c, const double* u, span_at s, double t, int n) \
    {                                                                                                 \
        evaluate_fixed<P, DIM, RATIONAL>(out, c, u, s, t, n, false);                                  \
    }

BCU__FIXED_PAIR(BCU_eval_3d_rational_cubic, 3, 4, true)
BCU__FIXED_PAIR(BCU_eval_3d_cubic, 3, 3, false)
BCU__FIXED_PAIR(BCU_eval_3d_quadratic, 2, 3, false)
BCU__FIXED_PAIR(BCU_eval_3d_linear, 1, 3, false)
BCU__FIXED_PAIR(BCU_eval_2d_cubic, 3, 2, false)
BCU__FIXED_PAIR(BCU_eval_2d_quadratic, 2, 2, false)
BCU__FIXED_PAIR(BCU_eval_2d_linear, 1, 2, false)
#undef BCU__FIXED_PAIR

// The left-half and right-half routines of a layout, or none.
struct fixed_pair {
    fixed_routine left;
    fixed_routine right;
};

fixed_pair fixed_routines_for(int p, int vertex_dim, bool rational)
{
    if (rational) {
        if (vertex_dim == 4 && p == 3) return {BCU_eval_3d_rational_cubic_left, BCU_eval_3d_rational_cubic_right};
        return {nullptr, nullptr};
    }
    if (vertex_dim == 3) {
        switch (p) {
        case 3: return {BCU_eval_3d_cubic_left, BCU_eval_3d_cubic_right};
        case 2: return {BCU_eval_3d_quadratic_left, BCU_eval_3d_quadratic_right};
        case 1: return {BCU_eval_3d_linear_left, BCU_eval_3d_linear_right};
        default: break;
        }
    } else if (vertex_dim == 2) {
        switch (p) {
        case 3: return {BCU_eval_2d_cubic_left, BCU_eval_2d_cubic_right};
        case 2: return {BCU_eval_2d_quadratic_left, BCU_eval_2d_quadratic_right};
        case 1: return {BCU_eval_2d_linear_left, BCU_eval_2d_linear_right};
        default: break;
        }
    }
    return {nullptr, nullptr};
}

// The general evaluation, any degree and layout.
void evaluate_general(vector* out, const NURBS_CURVE_s* curve, double t, bool on_right, int n)
{
    const int p = curve->degree;
    const int dim = curve->vertex_dim;
    const int nd = n < p ? n : p;
    // The rows hold orders 0 to nd only: derivatives asked above the degree
    // need no more of them.
    const bool fits = p <= max_thread_degree && dim <= row_width && nd <= max_thread_derivatives;

    if (fits) {
        double local[2 * max_thread_degree];
        double L[max_thread_degree];
        double R[max_thread_degree];
        double* rows = row_pointers[PTH_self()][0];
        const span_at span = locate_span(curve, t, on_right, local);
        reduce_span(rows, row_width, L, R, curve->bspline_vertices->vertices + span.index * dim, p, dim, local,
                    t, nd, in_left_half(local, p, t), false);
        write_outputs(out, rows, row_width, dim, curve->rational, nd, n);
        return;
    }

    // Local knots, L, R and the rows in one block.
    const int doubles = 2 * p + 2 * p + (p + 1) * dim;
    work_block work(static_cast<int>(sizeof(double)) * (doubles > 0 ? doubles : 1));
    double* local = static_cast<double*>(work.block);
    double* L = local + 2 * p;
    double* R = L + p;
    double* rows = R + p;
    const span_at span = locate_span(curve, t, on_right, local);
    reduce_span(rows, dim, L, R, curve->bspline_vertices->vertices + span.index * dim, p, dim, local, t, nd,
                in_left_half(local, p, t), false);
    write_outputs(out, rows, dim, dim, curve->rational, nd, n);
}

// The range ends of a curve.
interval curve_range(const NURBS_CURVE_s* curve)
{
    const int p = curve->degree;
    const BGE_mult* m = curve->knot_mult->mult;
    const double* knots = curve->knots->knots;
    return {knots[BGE_knot_index_from_start(p + 1, curve->n_knots, m)],
            knots[BGE_knot_index_from_end(p + 1, curve->n_knots, m)]};
}

}  // namespace

void BCU_set_row_pointers(double** pointers, double* block, int count)
{
    for (int i = 0; i < count; ++i) pointers[i] = block + i * row_width;
}

void BCU_init_eval()
{
    for (int thread = 0; thread < PTH_thread_count; ++thread)
        BCU_set_row_pointers(row_pointers[thread], row_blocks[thread], thread_rows);
}

int BCU_de_boor_eval(vector* out, const NURBS_CURVE_s* curve, double t, bool on_right, int n)
{
    if (const int rejected = BCU__check_in_range(t, on_right, curve)) return rejected;
    if (row_pointers[0][0] == nullptr) BCU_init_eval();

    for (int k = 0; k <= n; ++k) out[k] = {0.0, 0.0, 0.0};
    const int p = curve->degree;
    const int dim = curve->vertex_dim;

    if (n == 0 && BGE_knot_type_is_clamped(curve->knot_type)) {
        const interval range = curve_range(curve);
        const double tol = RES_angular();
        const double* vertex = nullptr;
        if (std::fabs(t - range.low) <= tol)
            vertex = curve->bspline_vertices->vertices;
        else if (std::fabs(t - range.high) <= tol)
            vertex = curve->bspline_vertices->vertices + (curve->n_vertices - 1) * dim;
        if (vertex != nullptr) {
            row_to_vector(out[0], vertex, space_dim(dim, curve->rational));
            if (curve->rational) out[0] = (1.0 / vertex[dim - 1]) * out[0];
            return 0;
        }
    }

    const fixed_pair fixed = fixed_routines_for(p, dim, curve->rational);
    if (fixed.left != nullptr) {
        double local[6];
        const span_at span = locate_span(curve, t, on_right, local);
        (in_left_half(local, p, t) ? fixed.left : fixed.right)(out, curve, local, span, t, n);
        return 0;
    }
    evaluate_general(out, curve, t, on_right, n);
    return 0;
}

int BCU_point_at_parm(vector* out, const NURBS_CURVE_s* curve, double t, double* work, int work_size)
{
    const interval range = curve_range(curve);
    const bool on_right = std::fabs(t - range.high) > RES_angular();
    if (const int rejected = BCU__check_in_range(t, on_right, curve)) return rejected;

    const int p = curve->degree;
    const int dim = curve->vertex_dim;
    const int needed = dim * (p + 1) + 2 * p;
    void* own = nullptr;
    if (work == nullptr || work_size < needed) {
        own = BGE_alloc(static_cast<int>(sizeof(double)) * needed);
        work = static_cast<double*>(own);
    }
    double* local = work;
    double* rows = work + 2 * p;
    const span_at span = locate_span(curve, t, on_right, local);
    const double* vertices = curve->bspline_vertices->vertices + span.index * dim;
    for (int i = 0; i < (p + 1) * dim; ++i) rows[i] = vertices[i];
    BGE_de_boor_in_place(rows, dim, p, local, t);

    row_to_vector(*out, rows, space_dim(dim, curve->rational));
    if (curve->rational) *out = (1.0 / rows[dim - 1]) * *out;
    if (own != nullptr) BGE_free(own);
    return 0;
}
