// In-place edits of "NURBS_CURVE" data: reversal, linear reparameterisation,
// making rational, scaling and copying; the clamped copy of a curve and the
// test for tangent continuity across the seam of a closed curve.
//
// Invariants:
// - Every store into permanent data is logged first; a target's arrays are
//   checked to hold what is copied into them.
// - Reversal and reparameterisation keep the knots strictly increasing and
//   the curve's point set; a refused reparameterisation changes nothing.
#include "kernel/maths/bcu.h"

#include "kernel/base/err.h"
#include "kernel/construct/bcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <utility>

namespace {

// Takes an untyped pointer so that the curve and its arrays, which are different node types, can
// all go through it; null is skipped.
void log_before_write(void* n)
{
    if (n != nullptr) DS_log_if_old(static_cast<node*>(n));
}

// The vertices, knots and multiplicities are nodes of their own, so logging the curve alone would
// not cover stores into them.
void log_data(NURBS_CURVE_s* curve)
{
    log_before_write(curve);
    log_before_write(curve->bspline_vertices);
    log_before_write(curve->knots);
    log_before_write(curve->knot_mult);
}

// The valid range begins at knot p + 1 counted with multiplicity from the start and ends at knot p
// + 1 from the back. A cubic with end multiplicity 4 gives its first and last distinct knots; with
// simple knots the low end is index 3.
double range_end(const NURBS_CURVE_s* c, bool high)
{
    const int i = high ? BGE_knot_index_from_end(c->degree + 1, c->n_knots, c->knot_mult->mult)
                       : BGE_knot_index_from_start(c->degree + 1, c->n_knots, c->knot_mult->mult);
    return c->knots->knots[i];
}

// Vertex i as a point (weight divided out) and its weight.
vector point_of(const NURBS_CURVE_s* c, int i, double* weight)
{
    const int dim = c->vertex_dim;
    const double* p = c->bspline_vertices->vertices + static_cast<long long>(i) * dim;
    const double w = c->rational ? p[dim - 1] : 1.0;
    const int values = c->rational ? dim - 1 : dim;
    double x[3] = {0.0, 0.0, 0.0};
    // Coordinates past the third are dropped and missing ones stay 0: the rational triple (2, 4,
    // 2) gives the point (1, 2, 0) with weight 2.
    for (int k = 0; k < values && k < 3; ++k) x[k] = p[k] / w;
    *weight = w;
    return {x[0], x[1], x[2]};
}

vector zero_tiny(vector v)
{
    if (std::fabs(v.x) < RES_small) v.x = 0.0;
    if (std::fabs(v.y) < RES_small) v.y = 0.0;
    if (std::fabs(v.z) < RES_small) v.z = 0.0;
    return v;
}

// Compares squared lengths, so no root is needed; a length equal to the tolerance still counts as
// negligible.
bool negligible(vector v)
{
    v = zero_tiny(v);
    const double tolerance = RES_session_linear();
    return dot(v, v) <= tolerance * tolerance;
}

}  // namespace

int BCU_reverse(NURBS_CURVE_s* curve)
{
    // Both ends must be read before the swaps, because `range_end` depends on the knots and
    // multiplicities that the loops below rearrange.
    const double low = range_end(curve, false);
    const double high = range_end(curve, true);
    log_data(curve);
    const int n = curve->n_vertices;
    const int dim = curve->vertex_dim;
    double* v = curve->bspline_vertices->vertices;
    // Whole vertices trade places, weight included; with an odd count the middle one stays put.
    for (int i = 0; i < n / 2; ++i)
        for (int c = 0; c < dim; ++c) std::swap(v[i * dim + c], v[(n - 1 - i) * dim + c]);
    double* k = curve->knots->knots;
    BGE_mult* m = curve->knot_mult->mult;
    const int nk = curve->n_knots;
    for (int i = 0; i < nk / 2; ++i) {
        std::swap(k[i], k[nk - 1 - i]);
        std::swap(m[i], m[nk - 1 - i]);
    }
    // The swap left the knots decreasing; reflecting them within the range makes them increase
    // again. Knots 0, 1, 4 become 4, 1, 0 and then 0, 3, 4.
    for (int i = 0; i < nk; ++i) k[i] = low + (high - k[i]);
    return 0;
}

int BCU_reparameterise(NURBS_CURVE_s* curve, double a, double b)
{
    // Written as a negation so that a NaN bound is refused too, and placed ahead of the logging so
    // that a refusal touches nothing.
    if (!(b - a > RES_angular())) return 1;
    const double low = range_end(curve, false);
    const double high = range_end(curve, true);
    log_data(curve);
    double* k = curve->knots->knots;
    // Taking [2, 6] to [0, 1] gives the ratio 0.25, so knot 3 moves to 0.25. Knots outside the
    // valid range follow the same map and land outside [a, b].
    const double ratio = (b - a) / (high - low);
    for (int i = 0; i < curve->n_knots; ++i) k[i] = a + ratio * (k[i] - low);
    return 0;
}

int BCU_make_rational(NURBS_CURVE_s* curve, double w)
{
    if (curve->rational) return 0;
    const int n = curve->n_vertices;
    const int dim = curve->vertex_dim;
    // The resize comes before `v` is fetched, so that the pointer refers to the enlarged array.
    BGE_resize_nurbs_curve(curve, n * (dim + 1), NULL_INT);
    log_data(curve);
    double* v = curve->bspline_vertices->vertices;
    for (int i = n - 1; i >= 0; --i) {
        // Backwards, so that no old value is overwritten before it is read.
        v[i * (dim + 1) + dim] = w;
        // Coordinates are stored multiplied by the weight, which keeps the points where they were:
        // (3, 5) with w = 2 becomes (6, 10, 2).
        for (int c = dim - 1; c >= 0; --c) v[i * (dim + 1) + c] = w * v[i * dim + c];
    }
    curve->vertex_dim = static_cast<std::int16_t>(dim + 1);
    curve->rational = true;
    return 0;
}

// On rational data the weights are scaled along with the coordinates, so the curve keeps its
// shape; non-rational data is scaled about the origin. Only the vertex array is written, so only
// it is logged.
int BCU_scale_vertices(NURBS_CURVE_s* curve, double factor)
{
    log_before_write(curve->bspline_vertices);
    const long long count = static_cast<long long>(curve->n_vertices) * curve->vertex_dim;
    for (long long i = 0; i < count; ++i) curve->bspline_vertices->vertices[i] *= factor;
    return 0;
}

int BCU_copy_data(NURBS_CURVE_s* destination, const NURBS_CURVE_s* source)
{
    const long long values = static_cast<long long>(source->n_vertices) * source->vertex_dim;
    // Compares allocated lengths, not the counts in use, and does so before the first store, so a
    // short target unwinds unchanged.
    if (DS_variable_length(destination->bspline_vertices) < values ||
        DS_variable_length(destination->knots) < source->n_knots ||
        DS_variable_length(destination->knot_mult) < source->n_knots)
        ERR_report("BCU", "BCU_DATA_UTILS", "BCU_copy_data", ERR_severe, 0, "target data too small");
    if (destination == source) return 0;
    log_data(destination);
    destination->degree = source->degree;
    destination->vertex_dim = source->vertex_dim;
    destination->periodic = source->periodic;
    destination->closed = source->closed;
    destination->rational = source->rational;
    destination->curve_form = source->curve_form;
    for (long long i = 0; i < values; ++i)
        destination->bspline_vertices->vertices[i] = source->bspline_vertices->vertices[i];
    destination->n_vertices = source->n_vertices;
    for (int i = 0; i < source->n_knots; ++i) {
        destination->knots->knots[i] = source->knots->knots[i];
        destination->knot_mult->mult[i] = source->knot_mult->mult[i];
    }
    destination->n_knots = source->n_knots;
    destination->knot_type = source->knot_type;
    return 0;
}

NURBS_CURVE_s* BCU_clamped_copy(const NURBS_CURVE_s* curve)
{
    const int p = curve->degree;
    // Leaves room for p more vertices and one more distinct knot at each end.
    NURBS_CURVE_s* copy = BGE_create_nurbs_curve(curve->vertex_dim * (curve->n_vertices + 2 * p), curve->n_knots + 2);
    int status = 1;
    try {
        status = BCU_extract_interval(copy, curve, range_end(curve, false), range_end(curve, true), true, nullptr, 0, 0);
    } catch (...) {
        BGE_free_nurbs_curve(copy);
        throw;
    }
    if (status != 0) {
        BGE_free_nurbs_curve(copy);
        return nullptr;
    }
    if (DS_node_permanence(curve) == DS_permanent) BGE_make_nurbs_curve_permanent(copy);
    return copy;
}

int BCU_check_g1_seam(const NURBS_CURVE_s* curve)
{
    int kind = curve->knot_type;
    // The classification is used locally and not stored, as the curve is read-only here.
    if (kind == BGE_knots_unclassified)
        kind = BGE_classify_knots(curve->degree, curve->n_knots, curve->knots->knots, curve->knot_mult->mult);
    NURBS_CURVE_s* copy = nullptr;
    // For these kinds the end vertices need not lie on the curve, so the end legs give the end
    // tangents only after clamping.
    if (kind == BGE_knots_general || kind == BGE_knots_uniform) {
        copy = BCU_clamped_copy(curve);
        if (copy == nullptr) return 2;
    }
    const bool match = BCU_end_tangents_match(copy != nullptr ? copy : curve);
    if (copy != nullptr) BGE_free_nurbs_curve(copy);
    return match ? 0 : 1;
}

// Needs at least two vertices and two distinct knots. Only tangents are compared; whether the end
// points meet is not tested.
bool BCU_end_tangents_match(const NURBS_CURVE_s* curve)
{
    const int p = curve->degree;
    const int n = curve->n_vertices;
    const double* k = curve->knots->knots;
    const int last = curve->n_knots - 1;
    double w0 = 1.0, w1 = 1.0, wl1 = 1.0, wl = 1.0;
    const vector p0 = point_of(curve, 0, &w0);
    const vector p1 = point_of(curve, 1, &w1);
    const vector pl1 = point_of(curve, n - 2, &wl1);
    const vector pl = point_of(curve, n - 1, &wl);
    // End derivative of a clamped curve: degree 3, a leg of 0.1 and an end span of 0.5 give length
    // 0.6.
    vector d0 = (p / (k[1] - k[0])) * (p1 - p0);
    vector d1 = (p / (k[last] - k[last - 1])) * (pl - pl1);
    if (curve->rational) {
        // The quotient rule at a clamped end leaves the neighbouring weight over the end weight as
        // a factor on the leg between the divided points.
        d0 = (w1 / w0) * d0;
        d1 = (wl1 / wl) * d1;
    }
    d0 = zero_tiny(d0);
    d1 = zero_tiny(d1);
    const bool small0 = negligible(d0);
    const bool small1 = negligible(d1);
    if (small0 && small1) return true;
    // A vanishing tangent has no direction to match a real one. Past this line both lengths exceed
    // the tolerance, so the divisions below cannot be by zero.
    if (small0 || small1) return false;
    const double l0 = std::sqrt(dot(d0, d0));
    const double l1 = std::sqrt(dot(d1, d1));
    // Speed may differ across the seam, direction may not: (4, 0, 0) and (2, 0, 0) match after
    // scaling, while (2, 0, 0) and (-2, 0, 0) differ by 4 and fail.
    if (l0 > l1)
        d0 = (l1 / l0) * d0;
    else
        d1 = (l0 / l1) * d1;
    return negligible(d0 - d1);
}
