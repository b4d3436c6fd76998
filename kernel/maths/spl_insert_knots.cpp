// SPL_INSERT_KNOTS: knot insertion into expanded knot and vertex arrays, one
// copy of a value at a time (Boehm's rule), several values through two
// alternating buffer pairs, the refresh of periodic copies after an
// insertion, and clamping of unclamped ends by insertion.
//
// Invariants:
// - An insertion never changes the curve on the valid range.
// - An insertion at the start or end knot drops the outer knot and vertex,
//   so both counts stay; any other insertion adds one knot and one vertex.
// - A periodic array stays periodic: after each insertion its outer knots
//   are rebuilt from the valid range and vertex i + s equals vertex i.
#include "kernel/maths/spl.h"

#include <algorithm>
#include <cstring>

namespace {

double* new_doubles(long long count)
{
    return static_cast<double*>(DS_alloc(static_cast<int>(std::max(count, 1LL) * sizeof(double)), 2, nullptr));
}

void copy_vertex(double* to, const double* from, int dim)
{
    std::memmove(to, from, sizeof(double) * static_cast<std::size_t>(dim));
}

// Inserts one copy of t from (knots, n, vertices, nv) into the output
// arrays, which have room for n + 1 knots and nv + 1 vertices; gives the new
// counts and the span the insertion used.
int insert_one(double* out_knots, double* out_vertices, int* out_n, int* out_nv, const double* knots, int n,
               const double* vertices, int nv, int dim, int k, double t)
{
    const double scale = SPL_knot_range(k, knots, n);
    const int c = SPL_find_span(t, k, knots, n);
    const bool at_start = SPL_knots_equal(t, knots[k - 1], scale);
    const bool at_end = !at_start && SPL_knots_equal(t, knots[n - k], scale);

    const auto vertex = [dim](const double* base, int i) { return base + static_cast<std::size_t>(i) * dim; };
    const auto out_vertex = [dim, out_vertices](int i) { return out_vertices + static_cast<std::size_t>(i) * dim; };
    for (int j = 0; j <= c - k + 1; ++j) copy_vertex(out_vertex(j), vertex(vertices, j), dim);
    for (int j = c - k + 2; j <= c; ++j) {
        const double a = (t - knots[j]) / (knots[j + k - 1] - knots[j]);
        const double* p = vertex(vertices, j);
        const double* q = vertex(vertices, j - 1);
        double* r = out_vertex(j);
        for (int d = 0; d < dim; ++d) r[d] = a * p[d] + (1.0 - a) * q[d];
    }
    for (int j = nv - 1; j >= c; --j) copy_vertex(out_vertex(j + 1), vertex(vertices, j), dim);

    std::memmove(out_knots, knots, sizeof(double) * static_cast<std::size_t>(c + 1));
    out_knots[c + 1] = t;
    std::memmove(out_knots + c + 2, knots + c + 1, sizeof(double) * static_cast<std::size_t>(n - c - 1));

    if (at_start) {
        std::memmove(out_knots, out_knots + 1, sizeof(double) * static_cast<std::size_t>(n));
        std::memmove(out_vertices, out_vertices + dim, sizeof(double) * static_cast<std::size_t>(nv) * dim);
        *out_n = n;
        *out_nv = nv;
    } else if (at_end) {
        *out_n = n;
        *out_nv = nv;
    } else {
        *out_n = n + 1;
        *out_nv = nv + 1;
    }
    return c;
}

}  // namespace

void SPL_wrap_periodic_vertices(SPL_knot_array* ka, SPL_vertex_array* va, int c, int k)
{
    const int s = SPL_fix_periodic_knots(ka, k);
    if (s < 1) return;
    const int dim = va->dim;
    double* v = va->vertices;
    for (int i = 0; i < va->n_vertices - s; ++i) {
        double* low = v + static_cast<std::size_t>(i) * dim;
        double* high = v + static_cast<std::size_t>(i + s) * dim;
        if (c < s) copy_vertex(high, low, dim);
        else copy_vertex(low, high, dim);
    }
}

void SPL_insert_knot(SPL_vertex_array* va, SPL_knot_array* ka, int k, double t)
{
    const int n = ka->n_knots;
    const int nv = va->n_vertices;
    const int dim = va->dim;
    double* knots = new_doubles(n + 1);
    double* vertices = new_doubles(static_cast<long long>(nv + 1) * dim);
    int new_n = 0;
    int new_nv = 0;
    const int c = insert_one(knots, vertices, &new_n, &new_nv, ka->knots, n, va->vertices, nv, dim, k, t);
    DS_free(ka->knots);
    DS_free(va->vertices);
    ka->knots = knots;
    ka->n_knots = new_n;
    va->vertices = vertices;
    va->n_vertices = new_nv;
    if (ka->periodic) SPL_wrap_periodic_vertices(ka, va, c, k);
}

void SPL_insert_knots(SPL_vertex_array* va, SPL_knot_array* ka, int k, const double* values, int m)
{
    if (m < 1) return;
    const int dim = va->dim;
    const long long knot_room = static_cast<long long>(ka->n_knots) + m;
    const long long vertex_room = (static_cast<long long>(va->n_vertices) + m) * dim;
    double* knot_buffers[2] = {new_doubles(knot_room), new_doubles(knot_room)};
    double* vertex_buffers[2] = {new_doubles(vertex_room), new_doubles(vertex_room)};

    SPL_knot_array current = *ka;
    SPL_vertex_array current_vertices = *va;
    for (int i = 0; i < m; ++i) {
        const int to = i % 2;
        SPL_knot_array next{knot_buffers[to], 0, ka->periodic};
        SPL_vertex_array next_vertices{vertex_buffers[to], 0, dim};
        const int c = insert_one(next.knots, next_vertices.vertices, &next.n_knots, &next_vertices.n_vertices,
                                 current.knots, current.n_knots, current_vertices.vertices,
                                 current_vertices.n_vertices, dim, k, values[i]);
        if (next.periodic) SPL_wrap_periodic_vertices(&next, &next_vertices, c, k);
        current = next;
        current_vertices = next_vertices;
    }
    const int last = (m - 1) % 2;
    DS_free(knot_buffers[1 - last]);
    DS_free(vertex_buffers[1 - last]);
    DS_free(ka->knots);
    DS_free(va->vertices);
    *ka = current;
    *va = current_vertices;
}

void SPL_clamp_by_insertion(SPL_knot_array* ka, SPL_vertex_array* va, int k)
{
    if (ka->periodic) return;
    const int n = ka->n_knots;
    const double scale = SPL_knot_range(k, ka->knots, n);
    const double a = ka->knots[k - 1];
    const double b = ka->knots[n - k];
    int m_a = 0, m_b = 0, forward = 0;
    SPL_knot_multiplicity(&m_a, &forward, ka->knots, n, k - 1, scale);
    SPL_knot_multiplicity(&m_b, &forward, ka->knots, n, n - k, scale);
    for (int i = m_a; i < k; ++i) SPL_insert_knot(va, ka, k, a);
    for (int i = m_b; i < k; ++i) SPL_insert_knot(va, ka, k, b);
}
