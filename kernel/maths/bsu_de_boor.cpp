// B-surface de Boor evaluation: the point and a matrix of partial
// derivatives of a "NURBS_SURF" at (u, v), with a one-entry span cache.
//
// Flow: a corner of a clamped surface is returned as its vertex; otherwise
// both spans are located (from the cache, or by `BGE_is_bezier_span`), the
// span's vertices are gathered into a vertex table and reduced either as a
// Bezier patch (both spans Bezier, degrees 1 to 3) or by the de Boor scheme
// (one-sided differencing over the de Boor triangle, the lower-degree
// direction reduced first). Rational surfaces are reduced in homogeneous
// form and projected with the quotient rule over every requested order, so
// both schemes give the true derivatives, also above the degrees.
//
// Invariants:
// - The span cache holds either nothing (tag 0) or the spans of a live
//   permanent "NURBS_SURF" node named by its tag: it is emptied whenever
//   such data is changed, replaced, freed or given a tag, since tags are
//   reused. It is read and written only from per-thread storage evaluations
//   while no worker threads are configured.
// - An evaluation that passes the fit test allocates nothing; any other
//   releases all its work memory before it returns or unwinds.
#include "kernel/maths/bsu.h"

#include "kernel/base/err.h"
#include "kernel/base/pth.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/res.h"

#include <cmath>

BSU_eval_cache_record BSU_eval_cache;

namespace {

constexpr const char* file_label = "BSU_DE_BOOR";
constexpr int storage_doubles = 624;
constexpr int bezier_work_doubles = 420;
constexpr int table_side = 10;
constexpr int table_width = 4;
constexpr int max_cached_degree = 9;

// A vertex table: entry (a, b) of `n` doubles at data + (a * cols + b) * n.
struct vertex_table {
    double* data;
    int cols;
    int n;
    double* entry(int a, int b) const { return data + (a * cols + b) * n; }
};

// Lays out a table of r + 1 rows and c + 1 columns of n values over a block.
vertex_table BSU__layout_vertex_table(double* block, int r, int c, int n)
{
    (void)r;
    return {block, c + 1, n};
}

// A thread's table is laid out over its block when asked for, so that a
// session's start writes nothing into the storage of threads that never
// evaluate (each block is a page of the process's own to fault in).
struct thread_storage {
    double block[storage_doubles];
    vertex_table table() { return BSU__layout_vertex_table(block, table_side - 1, table_side - 1, table_width); }
};
thread_storage storage[PTH_thread_count];
bool storage_laid_out = false;

void lay_out_storage() { storage_laid_out = true; }

void reset_cache()
{
    BSU_eval_cache.tag = 0;
    BSU_eval_cache.vertex_offset = NULL_INT;
    BSU_eval_cache.row_gap = NULL_INT;
    BSU_eval_cache.span_u = NULL_INT;
    BSU_eval_cache.span_v = NULL_INT;
    for (int i = 0; i < 18; ++i) {
        BSU_eval_cache.u_knots[i] = NULL_DOUBLE;
        BSU_eval_cache.v_knots[i] = NULL_DOUBLE;
    }
    BSU_eval_cache.u_bezier = false;
    BSU_eval_cache.v_bezier = false;
    BSU_eval_cache.u_on_right = false;
    BSU_eval_cache.v_on_right = false;
}

// The tag of a permanent node, 0 for temporary data. Read from the header:
// kinds 0 to 2 are live permanent nodes, whose word 4 is the tag.
tag permanent_tag(const void* n)
{
    const DS_node_header* header = DS_header_of(static_cast<node*>(const_cast<void*>(n)));
    const int kind = DS_header_kind(*header);
    return kind <= 2 ? header->node_tag : 0;
}

bool worker_mode() { return PTH_worker_count > 0 || PTH_thread_system_running; }

// Work memory for one evaluation, released at the end of the evaluation,
// also when it unwinds; empty when the evaluation fits per-thread storage.
struct work_blocks {
    void* blocks[3] = {nullptr, nullptr, nullptr};
    int used = 0;
    double* take(int n_doubles)
    {
        blocks[used] = BGE_alloc(static_cast<int>(sizeof(double)) * (n_doubles > 0 ? n_doubles : 1));
        return static_cast<double*>(blocks[used++]);
    }
    ~work_blocks()
    {
        for (int i = 0; i < used; ++i) BGE_free(blocks[i]);
    }
};

bool BSU__fits_thread_storage(int pu, int pv, int dim, int n_u, int n_v)
{
    const int bigger = pu > pv ? pu + 1 : pv + 1;
    return pu <= 9 && pv <= 9 && dim <= 4 && n_u <= 3 && n_v <= 3 &&
           dim * ((n_u + 1) * (pv + n_v + 2) + (pu + 1) * (pv + 1)) <= storage_doubles &&
           bigger * (dim * (pv + 1) + 2) <= bezier_work_doubles;
}

// The located spans of one evaluation.
struct spans {
    int span_u;
    int span_v;
    bool u_bezier;
    bool v_bezier;
    int vertex_offset;
    double* ku;  // 2 u_degree local u knots
    double* kv;
};

interval knot_range(int p, int n_knots, const BGE_mult* m, const double* knots)
{
    return {knots[BGE_knot_index_from_start(p + 1, n_knots, m)], knots[BGE_knot_index_from_end(p + 1, n_knots, m)]};
}

bool strictly_inside(double x, const double* k, int p, double tol)
{
    return k[p - 1] != NULL_DOUBLE && k[p] != NULL_DOUBLE && x > k[p - 1] + tol && x < k[p] - tol;
}

void BSU__locate_spans(spans& s, const NURBS_SURF_s* surf, double u, double v, bool u_on_right, bool v_on_right,
                       bool cache_allowed)
{
    const int pu = surf->u_degree;
    const int pv = surf->v_degree;
    const int dim = surf->vertex_dim;
    const tag surf_tag = cache_allowed ? permanent_tag(surf) : 0;
    cache_allowed = cache_allowed && surf_tag != 0 && pu >= 1 && pv >= 1 && !worker_mode();

    if (cache_allowed) {
        const BSU_eval_cache_record& c = BSU_eval_cache;
        const double tol = RES_angular();
        if (c.tag == surf_tag && c.u_on_right == u_on_right && c.v_on_right == v_on_right &&
            strictly_inside(u, c.u_knots, pu, tol) && strictly_inside(v, c.v_knots, pv, tol)) {
            s.span_u = c.span_u;
            s.span_v = c.span_v;
            s.u_bezier = c.u_bezier;
            s.v_bezier = c.v_bezier;
            s.vertex_offset = c.vertex_offset;
            for (int i = 0; i < 2 * pu; ++i) s.ku[i] = c.u_knots[i];
            for (int i = 0; i < 2 * pv; ++i) s.kv[i] = c.v_knots[i];
            return;
        }
    }

    int left_mult = 0;
    int right_mult = 0;
    s.u_bezier = BGE_is_bezier_span(&s.span_u, s.ku, &left_mult, &right_mult, surf->u_knot_mult->mult,
                                    surf->u_knots->knots, surf->n_u_knots, pu, surf->n_u_vertices, u,
                                    surf->u_periodic, u_on_right);
    s.v_bezier = BGE_is_bezier_span(&s.span_v, s.kv, &left_mult, &right_mult, surf->v_knot_mult->mult,
                                    surf->v_knots->knots, surf->n_v_knots, pv, surf->n_v_vertices, v,
                                    surf->v_periodic, v_on_right);
    s.vertex_offset = dim * (surf->n_v_vertices * s.span_u + s.span_v);

    if (cache_allowed) {
        BSU_eval_cache_record& c = BSU_eval_cache;
        c.u_bezier = s.u_bezier;
        c.v_bezier = s.v_bezier;
        c.vertex_offset = s.vertex_offset;
        c.row_gap = dim * (surf->n_v_vertices - pv - 1);
        c.span_u = s.span_u;
        c.span_v = s.span_v;
        c.u_on_right = u_on_right;
        c.v_on_right = v_on_right;
        for (int i = 0; i < 18; ++i) {
            c.u_knots[i] = i < 2 * pu ? s.ku[i] : NULL_DOUBLE;
            c.v_knots[i] = i < 2 * pv ? s.kv[i] : NULL_DOUBLE;
        }
        c.tag = surf_tag;
    }
}

// Index of derivative (i, j) in the result.
struct result_layout {
    int n_u;
    int n_v;
    bool triangular;
    int index(int i, int j) const
    {
        return triangular ? j * (n_u + 1) - j * (j - 1) / 2 + i : j * (n_u + 1) + i;
    }
    int count() const { return triangular ? (n_u + 1) * (n_u + 2) / 2 : (n_u + 1) * (n_v + 1); }
    int top_u(int j) const { return triangular ? n_u - j : n_u; }
};

// One direction of the de Boor scheme: half, distances, coincidence.
struct direction {
    int p;
    bool lower;  // natural order; otherwise mirrored
    bool coincident;
    double* Lp;
    double* Rp;
};

void set_up_direction(direction& d, int p, const double* k, double x, double* L, double* R)
{
    d.p = p;
    d.Lp = L;
    d.Rp = R;
    d.lower = p == 0 || x - k[p - 1] < k[p] - x;
    d.coincident = true;
    const double tol = RES_angular();
    for (int m = 0; m < p; ++m) {
        if (d.lower) {
            L[m] = x - k[m];
            R[m] = k[p + m] - x;
        } else {
            L[m] = k[2 * p - 1 - m] - x;
            R[m] = x - k[p - 1 - m];
        }
        if (std::fabs(L[m]) > tol) d.coincident = false;
    }
}

// Reduces one line of p + 1 entries, `stride` doubles apart, in place.
void reduce_line(double* line, int stride, int n, const direction& d)
{
    const int p = d.p;
    for (int i = 1; i <= p; ++i)
        for (int m = 0; m <= p - i; ++m) {
            const double l = d.Lp[m + i - 1];
            const double r = d.Rp[m];
            const double s = 1.0 / (l + r);
            double* e = line + m * stride;
            const double* next = e + stride;
            for (int c = 0; c < n; ++c) e[c] = (l * next[c] + r * e[c]) * s;
        }
}

// Replaces entries 0 to K of a line by derivatives 0 to K.
void difference_line(double* line, int stride, int n, const direction& d, int K)
{
    for (int j = 1; j <= K; ++j)
        for (int m = K; m >= j; --m) {
            const double f = (d.p - j + 1) / d.Rp[m - j];
            double* e = line + m * stride;
            const double* before = e - stride;
            for (int c = 0; c < n; ++c) e[c] = f * (e[c] - before[c]);
        }
}

int min_of(int a, int b) { return a < b ? a : b; }

// The rational quotient rule over the requested derivatives: S(i, j) =
// (A(i, j) - sum C(i,k) C(j,l) w(k,l) S(i-k, j-l)) / w(0,0), with A and w
// zero above the degrees. A and w come from `homogeneous(i, j)`; S is
// written into the result, in order of j, then i.
template <class Homogeneous>
void quotient_rule(double* result, const result_layout& out, int d, int pu, int pv, Homogeneous homogeneous)
{
    const double inverse_w0 = 1.0 / homogeneous(0, 0)[d];
    for (int j = 0; j <= out.n_v; ++j)
        for (int i = 0; i <= out.top_u(j); ++i) {
            double* s = result + out.index(i, j) * d;
            double sum[3] = {0.0, 0.0, 0.0};
            if (i <= pu && j <= pv)
                for (int c = 0; c < d; ++c) sum[c] = homogeneous(i, j)[c];
            for (int l = 0; l <= min_of(j, pv); ++l)
                for (int k = 0; k <= min_of(i, pu); ++k) {
                    if (k == 0 && l == 0) continue;
                    const double f = BGE_binomial(i, k) * BGE_binomial(j, l) * homogeneous(k, l)[d];
                    const double* earlier = result + out.index(i - k, j - l) * d;
                    for (int c = 0; c < d; ++c) sum[c] -= f * earlier[c];
                }
            for (int c = 0; c < d; ++c) s[c] = sum[c] * inverse_w0;
        }
}

void BSU__lee_evaluate(double* result, const result_layout& out, const NURBS_SURF_s* surf, const spans& s,
                       double u, double v, const vertex_table& table)
{
    const int pu = surf->u_degree;
    const int pv = surf->v_degree;
    const int dim = surf->vertex_dim;
    const int d = surf->rational ? dim - 1 : dim;
    const int n_u = out.n_u;
    const int n_v = out.n_v;
    const bool tri = out.triangular;

    double Lu[2 * max_cached_degree + 2], Ru[2 * max_cached_degree + 2];
    double Lv[2 * max_cached_degree + 2], Rv[2 * max_cached_degree + 2];
    work_blocks work;
    double* lu = pu <= max_cached_degree ? Lu : work.take(2 * pu);
    double* ru = lu == Lu ? Ru : lu + pu;
    double* lv = pv <= max_cached_degree ? Lv : work.take(2 * pv);
    double* rv = lv == Lv ? Rv : lv + pv;
    direction du{};
    direction dv{};
    set_up_direction(du, pu, s.ku, u, lu, ru);
    set_up_direction(dv, pv, s.kv, v, lv, rv);

    const double* vertices = surf->bspline_vertices->vertices + s.vertex_offset;
    const int row_step = dim * surf->n_v_vertices;
    for (int a = 0; a <= pu; ++a) {
        const double* row = vertices + (du.lower ? a : pu - a) * row_step;
        for (int b = 0; b <= pv; ++b) {
            const double* vertex = row + (dv.lower ? b : pv - b) * dim;
            double* e = table.entry(a, b);
            for (int c = 0; c < dim; ++c) e[c] = vertex[c];
        }
    }

    const int along_v = table.n;               // stride between entries of a row
    const int along_u = table.n * table.cols;  // stride between entries of a column
    if (pv < pu) {
        if (!dv.coincident)
            for (int a = 0; a <= pu; ++a) reduce_line(table.entry(a, 0), along_v, dim, dv);
        if (!du.coincident)
            for (int b = 0; b <= min_of(pv, n_v); ++b) reduce_line(table.entry(0, b), along_u, dim, du);
    } else {
        if (!du.coincident)
            for (int b = 0; b <= pv; ++b) reduce_line(table.entry(0, b), along_u, dim, du);
        if (!dv.coincident)
            for (int a = 0; a <= min_of(pu, n_u); ++a) reduce_line(table.entry(a, 0), along_v, dim, dv);
    }

    if (!(n_u <= 0 && (n_v <= 0 || tri))) {
        if (!du.lower)
            for (int m = 0; m < pu; ++m) ru[m] = -ru[m];
        if (!dv.lower)
            for (int m = 0; m < pv; ++m) rv[m] = -rv[m];
        const int last_column = min_of(tri ? n_u : n_v, pv);
        for (int c = 0; c <= last_column; ++c)
            difference_line(table.entry(0, c), along_u, dim, du, min_of(pu, tri ? n_u - c : n_u));
        const int last_row = min_of(tri ? n_v : n_u, pu);
        for (int r = 0; r <= last_row; ++r)
            difference_line(table.entry(r, 0), along_v, dim, dv, min_of(pv, tri ? n_v - r : n_v));
    }

    if (!surf->rational) {
        for (int j = 0; j <= min_of(n_v, pv); ++j)
            for (int i = 0; i <= min_of(out.top_u(j), pu); ++i) {
                const double* e = table.entry(i, j);
                double* r = result + out.index(i, j) * d;
                for (int c = 0; c < d; ++c) r[c] = e[c];
            }
        return;
    }
    quotient_rule(result, out, d, pu, pv, [&](int i, int j) -> const double* { return table.entry(i, j); });
}

void BSU__bezier_patch_eval(double* result, const result_layout& out, const NURBS_SURF_s* surf, const spans& s,
                            double u, double v, bool fits)
{
    const int pu = surf->u_degree;
    const int pv = surf->v_degree;
    const int dim = surf->vertex_dim;
    const int d = surf->rational ? dim - 1 : dim;
    const int n_u = out.n_u;
    const int n_v = out.n_v;
    const int row_doubles = (pv + 1) * dim;
    const int bigger = pu > pv ? pu + 1 : pv + 1;

    // Patch rows, the rows evaluated in u, and the table A(i, j) of
    // (n_u + 1)(n_v + 1) entries; then the Bernstein work area and, for a
    // rational patch, the derivatives R of 1/w.
    const int area = (pu + 1) * row_doubles + (n_u + 1) * row_doubles + (n_u + 1) * (n_v + 1) * dim;
    const int bezier_work = bigger * (row_doubles + 2);
    const int r_doubles = (n_u + 1) * (n_v + 1);
    double stack_area[storage_doubles];
    double stack_work[bezier_work_doubles];
    double stack_r[16];
    work_blocks work;
    double* patch = fits ? stack_area : work.take(area);
    double* bezier = fits ? stack_work : work.take(bezier_work);
    double* R = r_doubles <= 16 ? stack_r : work.take(r_doubles);
    double* urows = patch + (pu + 1) * row_doubles;
    double* A = urows + (n_u + 1) * row_doubles;

    const double* vertices = surf->bspline_vertices->vertices + s.vertex_offset;
    for (int a = 0; a <= pu; ++a) {
        const double* row = vertices + a * dim * surf->n_v_vertices;
        for (int c = 0; c < row_doubles; ++c) patch[a * row_doubles + c] = row[c];
    }
    const double su = 1.0 / (s.ku[pu] - s.ku[0]);
    const double sv = 1.0 / (s.kv[pv] - s.kv[0]);
    const double x = su * (u - s.ku[0]);
    const double y = sv * (v - s.kv[0]);

    BGE_bezier_eval(urows, x, patch, pu + 1, n_u, row_doubles, bezier);
    auto a_entry = [&](int i, int j) { return A + (i * (n_v + 1) + j) * dim; };
    for (int i = 0; i <= n_u; ++i) BGE_bezier_eval(a_entry(i, 0), y, urows + i * row_doubles, pv + 1,
                                            out.triangular ? n_v - i : n_v, dim, bezier);

    auto scale = [&](int i, int j) {
        double f = 1.0;
        for (int k = 0; k < i; ++k) f *= su;
        for (int k = 0; k < j; ++k) f *= sv;
        return f;
    };

    if (!surf->rational) {
        for (int j = 0; j <= n_v; ++j)
            for (int i = 0; i <= out.top_u(j); ++i) {
                const double f = scale(i, j);
                double* r = result + out.index(i, j) * d;
                for (int c = 0; c < d; ++c) r[c] = f * a_entry(i, j)[c];
            }
        return;
    }

    auto r_at = [&](int i, int j) -> double& { return R[i * (n_v + 1) + j]; };
    const double inverse_w0 = 1.0 / a_entry(0, 0)[d];
    for (int j = 0; j <= n_v; ++j)
        for (int i = 0; i <= out.top_u(j); ++i) {
            if (i == 0 && j == 0) {
                r_at(0, 0) = inverse_w0;
                continue;
            }
            double sum = 0.0;
            for (int l = 0; l <= j; ++l)
                for (int k = 0; k <= i; ++k)
                    if (k != 0 || l != 0)
                        sum += BGE_binomial(i, k) * BGE_binomial(j, l) * a_entry(k, l)[d] * r_at(i - k, j - l);
            r_at(i, j) = -inverse_w0 * sum;
        }
    for (int j = 0; j <= n_v; ++j)
        for (int i = 0; i <= out.top_u(j); ++i) {
            const double f = scale(i, j);
            double* r = result + out.index(i, j) * d;
            for (int c = 0; c < d; ++c) {
                double sum = 0.0;
                for (int l = 0; l <= j; ++l)
                    for (int k = 0; k <= i; ++k)
                        sum += BGE_binomial(i, k) * BGE_binomial(j, l) * a_entry(k, l)[c] * r_at(i - k, j - l);
                r[c] = f * sum;
            }
        }
}

// The index of the first or last of `count` vertices, for a parameter at
// the low or high end of `range` within `tol`; false for any other.
static bool end_vertex_index(double t, interval range, double tol, int count, int& index)
{
    if (std::fabs(t - range.low) <= tol)
        index = 0;
    else if (std::fabs(t - range.high) <= tol)
        index = count - 1;
    else
        return false;
    return true;
}

// The corner vertex when (u, v) is a corner of a surface clamped in both
// directions, else null.
const double* corner_vertex(const NURBS_SURF_s* surf, double u, double v)
{
    if (!BGE_knot_type_is_clamped(surf->u_knot_type) || !BGE_knot_type_is_clamped(surf->v_knot_type))
        return nullptr;
    const double tol = RES_angular();
    const interval ur = knot_range(surf->u_degree, surf->n_u_knots, surf->u_knot_mult->mult, surf->u_knots->knots);
    const interval vr = knot_range(surf->v_degree, surf->n_v_knots, surf->v_knot_mult->mult, surf->v_knots->knots);
    int a;
    int b;
    if (!end_vertex_index(u, ur, tol, surf->n_u_vertices, a) || !end_vertex_index(v, vr, tol, surf->n_v_vertices, b))
        return nullptr;
    return surf->bspline_vertices->vertices + (a * surf->n_v_vertices + b) * surf->vertex_dim;
}

}  // namespace

void BSU_init_eval_cache()
{
    lay_out_storage();
    reset_cache();
}

void BSU_invalidate_eval_cache(node* n)
{
    if (n == nullptr) return;
    const tag t = permanent_tag(n);
    if (t != 0 && t == BSU_eval_cache.tag) reset_cache();
}

int BSU_lee_pt_and_deriv(double* result, const NURBS_SURF_s* surf, double u, double v, int n_u, int n_v,
                         bool triangular, bool u_on_right, bool v_on_right)
{
    if (triangular && n_u != n_v)
        ERR_report("BSU", file_label, "BSU_lee_pt_and_deriv", ERR_severe, 0, "Probably about to overwrite results");
    if (!storage_laid_out) BSU_init_eval_cache();

    const int pu = surf->u_degree;
    const int pv = surf->v_degree;
    const int dim = surf->vertex_dim;
    const int d = surf->rational ? dim - 1 : dim;
    const result_layout out{n_u, n_v, triangular};

    if (n_u == 0 && n_v == 0) {
        if (const double* corner = corner_vertex(surf, u, v)) {
            const double f = surf->rational ? 1.0 / corner[d] : 1.0;
            for (int c = 0; c < d; ++c) result[c] = f * corner[c];
            return 0;
        }
    }
    for (int i = 0; i < out.count() * d; ++i) result[i] = 0.0;

    const bool fits = BSU__fits_thread_storage(pu, pv, dim, n_u, n_v);
    work_blocks work;
    double local_u[2 * max_cached_degree];
    double local_v[2 * max_cached_degree];
    spans s{};
    s.ku = fits ? local_u : work.take(2 * pu);
    s.kv = fits ? local_v : work.take(2 * pv);
    BSU__locate_spans(s, surf, u, v, u_on_right, v_on_right, fits);

    if (s.u_bezier && s.v_bezier && pu >= 1 && pu <= 3 && pv >= 1 && pv <= 3) {
        BSU__bezier_patch_eval(result, out, surf, s, u, v, fits);
        return 0;
    }
    vertex_table table = fits ? storage[PTH_self()].table()
                              : BSU__layout_vertex_table(work.take((pu + 1) * (pv + 1) * dim), pu, pv, dim);
    BSU__lee_evaluate(result, out, surf, s, u, v, table);
    return 0;
}
