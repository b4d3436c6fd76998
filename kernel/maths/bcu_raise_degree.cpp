// Degree raising of B-curve data: the same curve one or more degrees higher,
// every distinct knot's multiplicity raised by the same amount.
//
// Invariants:
// - The curve is first given clamped ends (multiplicity p + 1); each step
//   raises the degree by one by blossoming, so the shape does not change.
// - The target is checked to hold the result before its first write and
//   logged when permanent; blocks taken here are given back on every path.
// - Sizes are counted in 64 bits; a block past what may be taken, or a
//   result whose degree or counts pass their 16-bit fields, is refused
//   (result 1) before the raised vertices are written (the target may by
//   then hold the clamped copy it was used for).
#include "kernel/maths/bcu.h"

#include "kernel/base/err.h"
#include "kernel/facet/bcu.h"
#include "kernel/maths/bge.h"

#include <algorithm>

namespace {

constexpr const char* module_name = "BCU";
constexpr const char* file_label = "BCU_RAISE_DEGREE";

void log_before_write(void* n)
{
    if (n != nullptr) DS_log_if_old(static_cast<node*>(n));
}

// Writes the knots of `c`, each m_i + extra times, from out[1] (1-based).
void expand(double* out, const NURBS_CURVE_s* c, int extra)
{
    int pos = 1;
    for (int i = 0; i < c->n_knots; ++i)
        for (int r = 0; r < c->knot_mult->mult[i] + extra; ++r) out[pos++] = c->knots->knots[i];
}

bool clamped_at_both_ends(const NURBS_CURVE_s* c)
{
    const int k = c->degree + 1;
    const BGE_mult* m = c->knot_mult->mult;
    return m[0] == k && (c->periodic || m[c->n_knots - 1] == k);
}

}  // namespace

void BCU_elevate_vertex(double* out, const double* in, const NURBS_CURVE_s* clamped, int s, int j,
                        const double* u, const double* ubar, double* tables)
{
    const int d = clamped->vertex_dim;
    const int k = clamped->degree + s + 1;
    const int n_s = clamped->n_vertices + s * (clamped->n_knots - 1);
    const BGE_mult* m = clamped->knot_mult->mult;

    // The distinct knot whose group in the new vector holds position j, and
    // the position in the old vector of that knot's last copy.
    int L = 0;
    for (int i = 0, reach = 0; i < clamped->n_knots; ++i) {
        reach += m[i] + s + 1;
        L += m[i] + s;
        if (reach >= j) break;
    }

    double* A = tables;          // rows 1 ... k at A + r * d
    double* B = tables + (k + 1) * d;
    for (int r = 1; r <= k; ++r)
        for (int c = 0; c < d; ++c) A[r * d + c] = B[r * d + c] = 0.0;
    const int first = std::max(k - L + 1, 1);
    const int last = std::min(n_s - L + k, k);
    for (int r = first; r <= last; ++r)
        for (int c = 0; c < d; ++c) A[r * d + c] = B[r * d + c] = in[(r - k + L - 1) * d + c];

    for (int l = k - 1; l >= 1; --l) {
        const double x1 = ubar[j + l];
        const double x2 = ubar[j + l + 1];
        const int top = std::min(k, 2 * k - l - L + n_s);
        const int bottom = std::max(k - L + 1, k - l + 1);
        for (int r = top; r >= bottom; --r) {
            const double a = u[r - k + L];
            const double b = u[r - k + L + l];
            for (int c = 0; c < d; ++c) {
                A[r * d + c] = ((x2 - a) * A[r * d + c] + (b - x2) * A[(r - 1) * d + c]) / (b - a);
                B[r * d + c] = ((x1 - a) * B[r * d + c] + (b - x1) * B[(r - 1) * d + c]) / (b - a) + A[r * d + c];
            }
        }
    }
    for (int c = 0; c < d; ++c) out[(j - 1) * d + c] = B[k * d + c] / k;
}

int BCU_raise_degree(NURBS_CURVE_s* target, const NURBS_CURVE_s* source, int t, double* work, int work_size)
{
    const int p = source->degree;
    const int d = source->vertex_dim;
    const int nk = source->n_knots;
    const int nv = source->n_vertices;
    const BGE_mult* m = source->knot_mult->mult;
    const int m_start = m[BGE_knot_index_from_start(p + 1, nk, m)];
    const int m_end = m[BGE_knot_index_from_end(p + 1, nk, m)];
    const int a = m_start < p ? p - m_start : 0;
    const int b = !source->periodic && m_end < p ? p - m_end : 0;

    // A degree, or a vertex count, past what the curve's 16-bit fields hold
    // is refused, as is a work block past what one block may hold.
    auto refuse = [](const char* why) {
        ERR_report(module_name, file_label, "BCU_raise_degree", ERR_mild_internal, 0, why);
        return 1;
    };
    // The raised ends have multiplicity p + t + 1, which a multiplicity holds.
    if (static_cast<long long>(p) + t + 1 > BGE_most_count) return refuse("raised degree too high");

    // Vertex area, two tables of p + t + 1 rows, and both expanded knot
    // vectors (1-based) of the last step; counted in 64 bits.
    const long long n_most = static_cast<long long>(nk - 1) * t + a + b + nv;
    const long long expanded = n_most + p + t + 2;
    const long long needed = std::max(BGE_insertion_work_size(p, d),
                                      n_most * d + 2LL * (p + t + 1) * d + 2 * (expanded + 1));
    DS_block_scope owned;
    double* const block = BGE_work_block(owned, work, work_size, needed);
    if (block == nullptr) return refuse("degree raising work block too large");
    // The block holds `needed` doubles, so every offset below fits an int.
    double* vertex_area = block;
    double* tables = vertex_area + n_most * d;
    double* u = tables + 2 * (p + t + 1) * d;
    double* ubar = u + expanded + 1;

    const NURBS_CURVE_s* C = nullptr;
    const int clamp_status = BCU_clamp_ends(&C, target, source, block, static_cast<int>(needed));
    if (clamp_status != 0 || !clamped_at_both_ends(C)) return refuse("Failed to convert to bezier end conditions");

    const int n_knots = C->n_knots;
    if (C->n_vertices + static_cast<long long>(t) * (n_knots - 1) > BGE_most_count)
        return refuse("too many vertices after degree raising");
    const int n_final = C->n_vertices + t * (n_knots - 1);
    if (DS_variable_length(target->bspline_vertices) < static_cast<long long>(n_final) * d ||
        DS_variable_length(target->knots) < n_knots || DS_variable_length(target->knot_mult) < n_knots)
        ERR_report(module_name, file_label, "BCU_raise_degree", ERR_severe, 0, "target data too small");
    log_before_write(target);
    log_before_write(target->bspline_vertices);
    log_before_write(target->knots);
    log_before_write(target->knot_mult);

    // Step s reads `from` and writes `to`: C's vertices into the work area,
    // then alternately the target's array and the work area.
    const double* from = C->bspline_vertices->vertices;
    for (int s = 0; s < t; ++s) {
        double* to = s % 2 == 0 ? vertex_area : target->bspline_vertices->vertices;
        expand(u, C, s);
        expand(ubar, C, s + 1);
        const int n_next = C->n_vertices + (s + 1) * (n_knots - 1);
        for (int j = 1; j <= n_next; ++j) BCU_elevate_vertex(to, from, C, s, j, u, ubar, tables);
        from = to;
    }
    if (from != target->bspline_vertices->vertices)
        for (long long i = 0; i < static_cast<long long>(n_final) * d; ++i)
            target->bspline_vertices->vertices[i] = from[i];

    for (int i = 0; i < n_knots; ++i) {
        target->knots->knots[i] = C->knots->knots[i];
        target->knot_mult->mult[i] = static_cast<BGE_mult>(C->knot_mult->mult[i] + t);
    }
    target->periodic = C->periodic;
    target->closed = C->closed;
    target->rational = C->rational;
    target->curve_form = C->curve_form;
    target->degree = static_cast<decltype(target->degree)>(p + t);
    target->vertex_dim = static_cast<decltype(target->vertex_dim)>(d);
    target->n_vertices = static_cast<decltype(target->n_vertices)>(n_final);
    target->n_knots = static_cast<decltype(target->n_knots)>(n_knots);
    target->knot_type = static_cast<decltype(target->knot_type)>(
        BGE_classify_knots(p + t, n_knots, target->knots->knots, target->knot_mult->mult));
    return 0;
}
