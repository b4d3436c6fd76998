// Exact B-curves of pieces of lines, circles and ellipses: a line becomes a
// degree-1 B-curve, an arc of a circle or an ellipse one rational cubic
// Bezier span per piece of at most a half turn.
//
// Invariants: the result runs over [0, 1] with knots i / n whatever the
// parameters of the piece; it is periodic and closed exactly when its ends
// meet within `RES_linear`; vertex, knot and multiplicity arrays are work
// memory freed on every path, only the B-curve survives, in the permanence
// asked for.
#include "kernel/construct/std.h"

#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/bsu.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <numbers>

namespace {

// Lengths below this count as 0 when ends and control points are compared.
constexpr double negligible_component = 1e-12;

bool meet(vector a, vector b)
{
    vector d = a - b;
    for (double* c : {&d.x, &d.y, &d.z})
        if (std::fabs(*c) < negligible_component) *c = 0.0;
    return dot(d, d) <= RES_linear() * RES_linear();
}

bool is_null_count(int n) { return n == NULL_INT || n < 1; }

// The most spans whose vertices the B-curve's 16-bit counts can hold; more
// are refused before any work memory is sized for them.
constexpr int most_line_spans = 32766;
constexpr int most_arc_spans = 32766 / 3;

// n + 1 points of the curve evenly spaced in parameter from the start to
// the end of the piece, in work memory; null when the curve does not
// evaluate. A null or non-positive count, or spans no longer than
// `RES_linear` in parameter, make one span.
vector* line_span_points(int* n, const cvec* start, const cvec* end)
{
    const double t0 = start->t;
    const double t1 = end->t;
    if (is_null_count(*n) || !(std::fabs(t1 - t0) / *n > RES_linear())) *n = 1;
    if (*n > most_line_spans) return nullptr;
    auto* points = static_cast<vector*>(DS_alloc(static_cast<int>(sizeof(vector)) * (*n + 1), 2, nullptr));
    DS_block_scope freed(points);
    for (int i = 0; i <= *n; ++i) {
        cvec at{};
        const double t = i == *n ? t1 : t0 + i * (t1 - t0) / *n;
        if (QCU_cvec_at_parm(&at, nullptr, 0, t, start->curve) != 0) return nullptr;
        points[i] = at.pvec;
    }
    return static_cast<vector*>(freed.release());
}

// The 3n + 1 homogeneous vertices (x w, y w, z w, w) of the arc of a circle
// or an ellipse, consecutive spans sharing their end vertex, in work
// memory; null when a span degenerates (two of its control points meet) or
// the curve does not evaluate. Raises the count to the least the arc needs:
// two spans beyond a half turn.
double* conic_arc_vertices(int* n, cvec* start, cvec* end)
{
    const interval piece = QCU_parameterise_b_curve(start, end);
    if (interval_is_null(piece)) return nullptr;
    const char sense = DS_node_type(start->curve) == CIRCLE_nt
                           ? reinterpret_cast<const CIRCLE_s*>(start->curve)->sense
                           : reinterpret_cast<const ELLIPSE_s*>(start->curve)->sense;
    const bool reversed = sense == '-';
    const double a = reversed ? piece.high : piece.low;
    const double b = reversed ? piece.low : piece.high;
    const int least = std::fabs(b - a) > std::numbers::pi + RES_angular() ? 2 : 1;
    if (is_null_count(*n) || *n < least) *n = least;
    if (*n > most_arc_spans) return nullptr;
    const double span = (b - a) / *n;

    auto* vertices = static_cast<double*>(DS_alloc(static_cast<int>(sizeof(double)) * 4 * (3 * *n + 1), 2, nullptr));
    DS_block_scope freed(vertices);
    cvec at{};
    vector derivatives[2];  // the point, then the first derivative
    if (QCU_cvec_at_parm(&at, derivatives, 1, a, start->curve) != 0) return nullptr;
    vector p0 = at.pvec;
    vector t0 = derivatives[1];
    double s = a;
    for (int i = 0; i < *n; ++i) {
        const double e = i + 1 == *n ? b : a + (i + 1) * span;
        if (QCU_cvec_at_parm(&at, derivatives, 1, e, start->curve) != 0) return nullptr;
        double* segment = vertices + 12 * i;
        if (!BSU_arc_segment(segment, p0, s, t0, at.pvec, e, derivatives[1])) return nullptr;
        vector v[4];
        for (int k = 0; k < 4; ++k) {
            const double* h = segment + 4 * k;
            v[k] = {h[0] / h[3], h[1] / h[3], h[2] / h[3]};
        }
        if (meet(v[0], v[1]) || meet(v[1], v[2]) || meet(v[2], v[3]) || meet(v[0], v[3])) return nullptr;
        p0 = at.pvec;
        t0 = derivatives[1];
        s = e;
    }
    return static_cast<double*>(freed.release());
}

// The B-curve over [0, 1] with knots i / n of the given multiplicities
// (end multiplicities degree + 1), refusing only a periodic curve whose ends
// do not join with tangent continuity.
node* make_b_curve(int degree, int n, const double* vertices, int vertex_dim, bool rational, bool closed, int perm)
{
    const int n_vertices = degree * n + 1;
    auto* knots = static_cast<double*>(DS_alloc(static_cast<int>(sizeof(double)) * (n + 1), 2, nullptr));
    const DS_block_scope knots_freed(knots);
    auto* mults = static_cast<int*>(DS_alloc(static_cast<int>(sizeof(int)) * (n + 1), 2, nullptr));
    const DS_block_scope mults_freed(mults);
    for (int i = 0; i <= n; ++i) {
        knots[i] = static_cast<double>(i) / n;
        mults[i] = i == 0 || i == n ? degree + 1 : degree;
    }
    B_CURVE_s* curve = nullptr;
    const CNS_b_curve_result_t made =
        CNS_b_curve(&curve, degree, n_vertices, vertices, n + 1, knots, mults, false, 1, false, true, closed, false,
                    closed, rational, vertex_dim, false, 1, perm);
    if (made != CNS_b_curve_made && curve != nullptr) {
        GDS_delete_node(reinterpret_cast<node*>(curve));
        curve = nullptr;
    }
    return reinterpret_cast<node*>(curve);
}

node* polyline(int n, const cvec* start, const cvec* end, int perm)
{
    vector* points = line_span_points(&n, start, end);
    if (points == nullptr) return nullptr;
    const DS_block_scope freed(points);
    const bool closed = meet(points[0], points[n]);
    return make_b_curve(1, n, reinterpret_cast<const double*>(points), 3, false, closed, perm);
}

}  // namespace

node* STD_convert_line_circle(const cvec* start, const cvec* end, int spans, int perm)
{
    cvec first = *start;
    cvec last = *end;
    node* curve = first.curve;
    if (curve == nullptr) return nullptr;
    const int type = DS_node_type(curve);
    if (type != LINE_nt && type != CIRCLE_nt && type != ELLIPSE_nt) return nullptr;
    QCU_parameterise_cvec(&first, 0);
    QCU_parameterise_cvec(&last, 0);
    if (first.t == NULL_DOUBLE || last.t == NULL_DOUBLE) return nullptr;
    if (type == LINE_nt) return polyline(spans, &first, &last, perm);

    int n = spans;
    double* vertices = conic_arc_vertices(&n, &first, &last);
    // Arcs asked for more spans than the counts hold are refused, not
    // answered by a polyline: only a degenerate arc becomes one.
    if (vertices == nullptr && n > most_arc_spans) return nullptr;
    if (vertices == nullptr) return polyline(n, &first, &last, perm);
    const DS_block_scope freed(vertices);
    const double* p0 = vertices;
    const double* pn = vertices + 12 * n;
    const bool closed = meet({p0[0] / p0[3], p0[1] / p0[3], p0[2] / p0[3]}, {pn[0] / pn[3], pn[1] / pn[3], pn[2] / pn[3]});
    return make_b_curve(3, n, vertices, 4, true, closed, perm);
}
