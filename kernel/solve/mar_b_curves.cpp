// Coincidence of two B-curves by their control polygons. Each curve is cut
// to its valid range with clamped ends (its end knots inserted until they
// are full), the second is laid over the first's range (reversed for the
// opposite test), the interior knots each lacks are inserted into it, and
// the two polygons, now on one knot sequence, are compared point by point.
// A curve and a copy of it with extra knots therefore coincide.
//
// Invariants: the curves' data are read, never written; the working
// polygons live in work memory freed on every way out; data whose counts
// disagree with the lengths of their arrays are never indexed and count as
// different curves.
#include "kernel/solve/mar.h"

#include "kernel/base/err.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <cstring>

namespace {

// A clamped working copy of one curve: knots[0 .. n + p] and n control
// points of `dim` doubles, with room for `capacity` points.
struct polygon {
    int p = 0;
    int dim = 0;
    int n = 0;
    int capacity = 0;
    bool rational = false;
    double* points = nullptr;
    double* knots = nullptr;
};

double snapped(double d) { return std::fabs(d) < RES_small ? 0.0 : d; }

// Data that can be walked safely: counts positive and within the lengths
// of their arrays, multiplicities that add up to the vertex count plus the
// order.
bool readable(const NURBS_CURVE_s* d)
{
    if (d == nullptr || d->bspline_vertices == nullptr || d->knot_mult == nullptr || d->knots == nullptr) return false;
    if (d->degree < 1 || d->n_vertices <= d->degree || d->n_knots < 2 || d->vertex_dim < 2 || d->vertex_dim > 4)
        return false;
    if (DS_variable_length(d->bspline_vertices) < d->n_vertices * d->vertex_dim) return false;
    if (DS_variable_length(d->knot_mult) < d->n_knots || DS_variable_length(d->knots) < d->n_knots) return false;
    long long sum = 0;
    for (int i = 0; i < d->n_knots; ++i) {
        if (d->knot_mult->mult[i] < 1) return false;
        sum += d->knot_mult->mult[i];
    }
    return sum == d->n_vertices + d->degree + 1;
}

// Inserts t once (Boehm), keeping the polygon clamped where it was.
bool insert_knot(polygon& g, double t)
{
    if (g.n + 1 > g.capacity) return false;
    const int p = g.p;
    int k = p;
    while (k + 1 < g.n && g.knots[k + 1] <= t) ++k;
    const int dim = g.dim;
    for (int i = g.n; i >= k + 1; --i) std::memcpy(g.points + i * dim, g.points + (i - 1) * dim, sizeof(double) * dim);
    for (int i = k; i >= k - p + 1; --i) {
        const double span = g.knots[i + p] - g.knots[i];
        const double alpha = span > 0.0 ? (t - g.knots[i]) / span : 0.0;
        for (int c = 0; c < dim; ++c)
            g.points[i * dim + c] = alpha * g.points[i * dim + c] + (1.0 - alpha) * g.points[(i - 1) * dim + c];
    }
    for (int i = g.n + p; i >= k + 1; --i) g.knots[i + 1] = g.knots[i];
    g.knots[k + 1] = t;
    ++g.n;
    return true;
}

int multiplicity(const polygon& g, double t)
{
    int m = 0;
    for (int i = 0; i <= g.n + g.p; ++i)
        if (g.knots[i] == t) ++m;
    return m;
}

// Fills the polygon from the curve (reversed and negated when `reversed`)
// and cuts it to its valid range with full end knots.
bool load(polygon& g, const NURBS_CURVE_s* d, bool reversed)
{
    const int p = d->degree, dim = d->vertex_dim, n = d->n_vertices;
    const short* mult = d->knot_mult->mult;
    const double* distinct = d->knots->knots;
    int at = 0;
    for (int i = 0; i < d->n_knots; ++i) {
        const int src = reversed ? d->n_knots - 1 - i : i;
        const double value = reversed ? -distinct[src] : distinct[src];
        for (int r = 0; r < mult[src]; ++r) g.knots[at++] = value;
    }
    for (int i = 0; i < n; ++i) {
        const int src = reversed ? n - 1 - i : i;
        std::memcpy(g.points + i * dim, d->bspline_vertices->vertices + src * dim, sizeof(double) * dim);
    }
    g.p = p;
    g.dim = dim;
    g.n = n;
    g.rational = d->rational;
    const double s = g.knots[p], e = g.knots[n];
    if (!(s < e)) return false;
    while (multiplicity(g, s) < p)
        if (!insert_knot(g, s)) return false;
    while (multiplicity(g, e) < p)
        if (!insert_knot(g, e)) return false;
    int last_s = -1, first_e = -1;
    for (int i = 0; i <= g.n + p; ++i) {
        if (g.knots[i] == s) last_s = i;
        if (g.knots[i] == e && first_e < 0) first_e = i;
    }
    const int first_point = last_s - p;
    const int count = first_e - first_point;
    if (first_point < 0 || count < p + 1) return false;
    std::memmove(g.points, g.points + first_point * dim, sizeof(double) * count * dim);
    double* k = g.knots;
    const int interior = first_e - last_s - 1;
    std::memmove(k + p + 1, k + last_s + 1, sizeof(double) * interior);
    for (int i = 0; i <= p; ++i) k[i] = s;
    for (int i = 0; i <= p; ++i) k[p + 1 + interior + i] = e;
    g.n = count;
    return true;
}

vector point_of(const polygon& g, int i)
{
    const double* q = g.points + i * g.dim;
    const int coordinates = g.rational ? g.dim - 1 : g.dim;
    const double w = g.rational ? q[g.dim - 1] : 1.0;
    vector v{q[0] / w, q[1] / w, coordinates > 2 ? q[2] / w : 0.0};
    return v;
}

bool control_points_coincide(const polygon& a, const polygon& b, int i)
{
    const vector d = point_of(a, i) - point_of(b, i);
    const double dx = snapped(d.x), dy = snapped(d.y), dz = snapped(d.z);
    return dx * dx + dy * dy + dz * dz <= RES_linear_squared();
}

bool weights_proportional(const polygon& a, const polygon& b)
{
    auto weight = [](const polygon& g, int i) { return g.points[i * g.dim + g.dim - 1]; };
    if (a.rational && b.rational) {
        const double ratio = weight(a, 0) / weight(b, 0);
        for (int i = 1; i < a.n; ++i)
            if (std::fabs(weight(a, i) / weight(b, i) - ratio) > RES_angular()) return false;
        return true;
    }
    const polygon* only = a.rational ? &a : b.rational ? &b : nullptr;
    if (only == nullptr) return true;
    for (int i = 1; i < only->n; ++i)
        if (std::fabs(weight(*only, i) - weight(*only, 0)) > RES_linear()) return false;
    return true;
}

// Lays b over a's range, gives each the interior knots of the other and
// compares the polygons.
bool merge_control_polygons(polygon& a, polygon& b)
{
    const int p = a.p;
    const double s1 = a.knots[0], e1 = a.knots[a.n + p];
    const double s2 = b.knots[0], e2 = b.knots[b.n + p];
    for (int i = 0; i <= b.n + p; ++i) b.knots[i] = s1 + (b.knots[i] - s2) * (e1 - s1) / (e2 - s2);
    const double tolerance = RES_angular() * (e1 - s1);
    int i = p + 1, j = p + 1;
    while (i < a.n || j < b.n) {
        const double ka = i < a.n ? a.knots[i] : e1;
        const double kb = j < b.n ? b.knots[j] : e1;
        if (i < a.n && j < b.n && std::fabs(ka - kb) <= tolerance) {
            b.knots[j] = ka;
            ++i, ++j;
        } else if (i < a.n && (j >= b.n || ka < kb)) {
            if (!insert_knot(b, ka)) return false;
            ++i, ++j;
        } else {
            if (!insert_knot(a, kb)) return false;
            ++i, ++j;
        }
    }
    if (a.n != b.n) return false;
    for (int k = 0; k < a.n; ++k)
        if (!control_points_coincide(a, b, k)) return false;
    return true;
}

struct work_polygon {
    polygon g;
    DS_block_scope points;
    DS_block_scope knots;
    work_polygon(int capacity, int dim, int p)
    {
        g.capacity = capacity;
        g.points = static_cast<double*>(DS_alloc(static_cast<int>(sizeof(double)) * capacity * dim, 2, nullptr));
        points.reset(g.points);
        g.knots = static_cast<double*>(DS_alloc(static_cast<int>(sizeof(double)) * (capacity + p + 2), 2, nullptr));
        knots.reset(g.knots);
    }
};

// One test, same direction or reversed: 0/1 by `reversed` when the
// polygons match with proportional weights, 2 when only the weights
// differ, -1 when the polygons differ.
int compare(const NURBS_CURVE_s* d1, const NURBS_CURVE_s* d2, bool reversed)
{
    const int p = d1->degree;
    const int capacity = d1->n_vertices + d2->n_vertices + 4 * p + 4;
    work_polygon a(capacity, d1->vertex_dim, p), b(capacity, d2->vertex_dim, p);
    if (a.g.points == nullptr || a.g.knots == nullptr || b.g.points == nullptr || b.g.knots == nullptr) return -1;
    if (!load(a.g, d1, false) || !load(b.g, d2, reversed)) return -1;
    if (!merge_control_polygons(a.g, b.g)) return -1;
    if (!weights_proportional(a.g, b.g)) return 2;
    return reversed ? 1 : 0;
}

}  // namespace

int b_curves_coincide(B_CURVE_s* curve_1, B_CURVE_s* curve_2)
{
    const NURBS_CURVE_s* d1 = curve_1 != nullptr ? curve_1->nurbs : nullptr;
    const NURBS_CURVE_s* d2 = curve_2 != nullptr ? curve_2->nurbs : nullptr;
    if (d1 != nullptr && d2 != nullptr && d1->degree != d2->degree) return 2;
    if (!readable(d1) || !readable(d2)) return 3;
    const int same = compare(d1, d2, false);
    if (same >= 0) return same;
    const int opposite = compare(d1, d2, true);
    if (opposite >= 0) return opposite;
    return 3;
}

int MAR_b_curves_match(B_CURVE_s* curve_1, B_CURVE_s* curve_2) { return b_curves_coincide(curve_1, curve_2); }
