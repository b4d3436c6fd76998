// SPL_INTERPOLATION_CURVE_SETS: tests of sets of composite curves handed to
// an interpolation (their B-spline forms completed first), and the knot
// vector operations of the same input checks.
//
// None of these reports: each answers a flag (true = the input has the
// fault, unless its comment says otherwise) that the callers' argument
// checks turn into fault numbers. Counts read from the forms are checked
// against the arrays they index before use.
#include "kernel/maths/spl.h"

#include "kernel/check/gch.h"
#include "kernel/construct/cns.h"
#include "kernel/facet/ren.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

// The B-spline form of a composite, completed when missing; null when it
// cannot be, or when its counts disagree with its arrays.
const BSPLINE_CURVE_s* bspline_of(CPC_s* cpc)
{
    if (cpc == nullptr) return nullptr;
    if (cpc->bspline == nullptr) CNS_cpc_ensure_bspline(cpc);
    // The pointer is read again here because CNS_cpc_ensure_bspline may have filled it; if it is
    // still null, the composite has no usable form.
    const BSPLINE_CURVE_s* b = cpc->bspline;
    if (b == nullptr || b->knot_vector == nullptr || b->bspline_vertices == nullptr) return nullptr;
    if (b->order < 1 || b->vertex_count < 1 || b->vertex_dimension < 1) return nullptr;
    // A cubic (order 4) with 7 vertices must have exactly 11 knots. The callers index knots by
    // order and count on the strength of this.
    if (DS_variable_length(b->knot_vector) < b->knot_vector->knot_count ||
        b->knot_vector->knot_count != b->vertex_count + b->order)
        return nullptr;
    if (DS_variable_length(b->bspline_vertices) < b->vertex_count * b->vertex_dimension) return nullptr;
    return b;
}

// Averages the cartesian distance between vertices of equal index. HUGE_VAL comes back when b has
// fewer vertices than a, so b is not read past its end and the tolerance test in
// SPL_curves_coincide fails for that pair.
double mean_vertex_distance(const BSPLINE_CURVE_s* a, const BSPLINE_CURVE_s* b)
{
    const int n = a->vertex_count;
    if (b->vertex_count < n || n < 1) return HUGE_VAL;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        double p[3], q[3];
        REN_points_from_homogeneous(p, a->bspline_vertices->vertices + i * a->vertex_dimension, 1,
                                    a->vertex_dimension);
        REN_points_from_homogeneous(q, b->bspline_vertices->vertices + i * b->vertex_dimension, 1,
                                    b->vertex_dimension);
        sum += std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
    }
    return sum / n;
}

}  // namespace

// Compares neighbours rather than every pair. With n = 3 the pairs are 0-1 and 1-2, and closed
// adds 2-0 through (i + 1) % n. A single curve has no neighbour and gives false.
bool SPL_curves_coincide(CPC_s* const* curves, int n, bool closed)
{
    for (int i = 0; i + 1 < n || (closed && i < n && n > 1); ++i) {
        const BSPLINE_CURVE_s* a = bspline_of(curves[i]);
        const BSPLINE_CURVE_s* b = bspline_of(curves[(i + 1) % n]);
        // A curve without a usable form is passed over here, whereas SPL_knots_incompatible and
        // SPL_degrees_differ count it as a fault.
        if (a == nullptr || b == nullptr) continue;
        if (mean_vertex_distance(a, b) <= RES_linear()) return true;
        if (i + 1 >= n) break;
    }
    return false;
}

bool SPL__invalid_curves(CPC_s* const* curves, int n)
{
    // The lambda stops at the first curve that GCH__curve rejects; any nonzero code from the
    // handler then counts as invalid.
    const int fault = GCH_check_handler("SPL", "SPL__invalid_curves", [&] {
        for (int i = 0; i < n; ++i)
            if (!GCH__curve(static_cast<node*>(static_cast<void*>(curves[i])))) return false;
        return true;
    });
    return fault != 0;
}

// Compares knot vectors up to a shift and a uniform scale: multiplicities must match and the ratio
// of corresponding spans must stay constant. For k = 4, 0,0,0,0,1,3,3,3,3 against
// 0,0,0,0,2,6,6,6,6 gives ratios 0.5 and 0.5, so no difference; against 0,0,0,0,2,4,4,4,4 it gives
// 0.5 and 1, so true.
bool SPL_knot_vectors_differ(const double* a, int na, const double* b, int nb, int k, bool periodic)
{
    if (na != nb) return true;
    // Below 2 * k knots there is no range from k - 1 to na - k to walk, which is reported as a
    // difference.
    if (na < 2 * k) return true;
    const double scale_a = SPL_knot_range(k, a, na), scale_b = SPL_knot_range(k, b, nb);
    const double eps = RES_angular();
    double previous_ratio = 0.0;
    bool have_ratio = false;
    int i = k - 1;
    // Each step moves past one distinct knot, so the walk ends within na.
    while (i < na - k) {
        int ta = 0, fa = 0, tb = 0, fb = 0;
        SPL_knot_multiplicity(&ta, &fa, a, na, i, scale_a);
        SPL_knot_multiplicity(&tb, &fb, b, nb, i, scale_b);
        // A forward count below 1 must leave as well, since i would not advance and the loop would
        // not end.
        if (ta != tb || fa != fb || fa < 1) return true;
        const int next = i + fa;
        if (next >= na) break;
        const double span_a = a[next] - a[i], span_b = b[next] - b[i];
        if (span_b != 0.0) {
            const double ratio = span_a / span_b;
            // Multiplying by the shorter span turns the change of ratio into a length, so a tiny
            // span whose ratio is mostly rounding does not fail the test.
            const double g = std::min(std::fabs(span_a), std::fabs(span_b));
            if (have_ratio && std::fabs(g * ratio - g * previous_ratio) > eps) return true;
            previous_ratio = ratio;
            have_ratio = true;
        }
        i = next;
    }
    if (periodic) {
        // The spans past the end of the valid range repeat those inside:
        // compare them too.
        for (int j = std::max(0, na - k); j + 1 < na; ++j) {
            // Tail spans are held against the last ratio the walk found, which this loop leaves
            // unchanged. A zero span in b gives no ratio and is skipped.
            const double span_a = a[j + 1] - a[j], span_b = b[j + 1] - b[j];
            const double g = std::min(std::fabs(span_a), std::fabs(span_b));
            if (span_b != 0.0 && have_ratio && std::fabs(g * (span_a / span_b) - g * previous_ratio) > eps) return true;
        }
    }
    return false;
}

bool SPL_knots_incompatible(CPC_s* const* curves, int n)
{
    for (int i = 0; i + 1 < n; ++i) {
        const BSPLINE_CURVE_s* a = bspline_of(curves[i]);
        const BSPLINE_CURVE_s* b = bspline_of(curves[i + 1]);
        if (a == nullptr || b == nullptr) return true;
        // Orders must agree before the knots are compared, because SPL_knot_vectors_differ takes
        // one k for both vectors.
        if (a->order != b->order) return true;
        if (SPL_knot_vectors_differ(a->knot_vector->knots, a->knot_vector->knot_count, b->knot_vector->knots,
                                    b->knot_vector->knot_count, a->order, a->knot_vector->periodic))
            return true;
    }
    return false;
}

// Curve 0 is the reference. With two or more curves, a missing form is reported as a difference;
// with fewer, the loop does not run and the answer is false.
bool SPL_degrees_differ(CPC_s* const* curves, int n)
{
    const BSPLINE_CURVE_s* first = n > 0 ? bspline_of(curves[0]) : nullptr;
    for (int i = 1; i < n; ++i) {
        const BSPLINE_CURVE_s* b = bspline_of(curves[i]);
        if (first == nullptr || b == nullptr || b->order != first->order) return true;
    }
    return false;
}

int SPL_max_vertex_count(bool* differ, CPC_s* const* curves, int n)
{
    int most = 0;
    *differ = false;
    for (int i = 0; i < n; ++i) {
        const BSPLINE_CURVE_s* b = bspline_of(curves[i]);
        const int count = b == nullptr ? 0 : b->vertex_count;
        // Until the first difference, most equals the common count, so counts 5, 7, 5 set the flag
        // at the second curve. Testing i > 0 keeps the initial 0 from counting as a difference. A
        // missing form counts as 0 vertices.
        if (i > 0 && count != most) *differ = true;
        most = std::max(most, count);
    }
    return most;
}

bool SPL_periodic_flags_differ(CPC_s* const* curves, int n)
{
    const BSPLINE_CURVE_s* first = n > 0 ? bspline_of(curves[0]) : nullptr;
    for (int i = 1; i < n; ++i) {
        const BSPLINE_CURVE_s* b = bspline_of(curves[i]);
        if (first == nullptr || b == nullptr || b->knot_vector->periodic != first->knot_vector->periodic) return true;
    }
    return false;
}

bool SPL_flags_differ(const unsigned char* flags, int n)
{
    for (int i = 1; i < n; ++i)
        if (flags[i] != flags[0]) return true;
    return false;
}

// The result is a new block held by out. out must not be the same object as in, because it is
// cleared before in is read. Raising 0,0,0,0,1,2,2,2,2 from order 4 to 5 has extra = 1 and 3
// distinct values, so 9 + 3 = 12 knots: five 0s, two 1s, five 2s.
void SPL_raise_knot_multiplicities(SPL_knot_array* out, const SPL_knot_array* in, int old_order, int new_order)
{
    const int extra = std::max(0, new_order - old_order);
    *out = SPL_knot_array{};
    if (in->n_knots < 1) return;
    const double scale = in->knots[in->n_knots - 1] - in->knots[0];
    // Every distinct value gains `extra` copies.
    int distinct = 0;
    for (int i = 0; i < in->n_knots; ++i)
        if (i == 0 || !SPL_knots_equal(in->knots[i], in->knots[i - 1], scale)) ++distinct;
    const int count = in->n_knots + extra * distinct;
    out->knots = static_cast<double*>(DS_alloc(static_cast<int>(sizeof(double)) * count, 2, nullptr));
    out->n_knots = count;
    out->periodic = in->periodic;
    int at = 0;
    for (int i = 0; i < in->n_knots; ++i) {
        // This must stay the same test as in the counting loop above; if the two disagreed, at
        // would not finish at count and could run past the block.
        const bool first_copy = i == 0 || !SPL_knots_equal(in->knots[i], in->knots[i - 1], scale);
        if (first_copy)
            for (int e = 0; e < extra; ++e) out->knots[at++] = in->knots[i];
        out->knots[at++] = in->knots[i];
    }
    if (out->periodic) SPL_fix_periodic_knots(out, new_order);
}

namespace {

// The callers differ in scale, which sets the tolerance for equal knots: SPL_valid_knot_vector
// passes the valid range, SPL_valid_knot_array the whole span. The negated comparison also refuses
// a NaN scale.
bool valid_knots(const double* knots, int count, int order, double scale)
{
    if (order < 1 || count < 2 * order || !(std::fabs(scale) > 0.0)) return false;
    const double range = SPL_knot_range(order, knots, count);
    if (!(range > 0.0) || SPL_knots_equal(knots[order - 1], knots[count - order], scale)) return false;
    for (int i = 1; i < count; ++i)
        if (knots[i] < knots[i - 1] && !SPL_knots_equal(knots[i], knots[i - 1], scale)) return false;
    for (int i = 0; i < count;) {
        int total = 0, forward = 0;
        SPL_knot_multiplicity(&total, &forward, knots, count, i, scale);
        // A group lying wholly at or before order - 1, or starting at or after count - order, may
        // have order copies; others may have order - 1. For order 4 and 12 knots, four equal knots
        // at indices 4 to 7 are refused, while four at 0 to 3 pass.
        const bool end = i + forward - 1 <= order - 1 || i >= count - order;
        if (total > (end ? order : order - 1)) return false;
        i += std::max(forward, 1);
    }
    return true;
}

}  // namespace

bool SPL_valid_knot_vector(const double* knots, int count, int order)
{
    if (order < 1 || count < 2 * order) return false;
    return valid_knots(knots, count, order, SPL_knot_range(order, knots, count));
}

bool SPL_valid_knot_array(const double* knots, int count, int order)
{
    // Keeps the first and last knots readable for the scale; valid_knots makes the stricter test
    // against the order.
    if (count < 2) return false;
    return valid_knots(knots, count, order, knots[count - 1] - knots[0]);
}

// The valid range excludes the outer knots: with order 4 and 9 knots it runs from knots[3] to
// knots[5]. A value just outside still passes if it equals an end within the knot tolerance.
bool SPL_parm_in_knot_range(double t, const double* knots, int count, int order)
{
    if (order < 1 || count < 2 * order) return false;
    const double low = knots[order - 1], high = knots[count - order];
    const double scale = high - low;
    return (t >= low || SPL_knots_equal(t, low, scale)) && (t <= high || SPL_knots_equal(t, high, scale));
}

bool SPL_cpc_parm_valid(CPC_s* cpc, double t)
{
    if (cpc == nullptr) return false;
    const double eps = RES_angular();
    // With a Bezier form the parameter counts segments, so 3 segments accept 0 to 3, widened by
    // eps. Answering here also avoids completing the B-spline form.
    if (cpc->bezier != nullptr) return t >= -eps && t <= cpc->bezier->segment_count + eps;
    const BSPLINE_CURVE_s* b = bspline_of(cpc);
    if (b == nullptr) return false;
    const double* knots = b->knot_vector->knots;
    const int n = b->knot_vector->knot_count;
    return SPL_parm_in_knot_range(SPL_knot_at_fraction(t, b->order, knots, n), knots, n, b->order);
}

bool SPL_cps_parm_valid(CPS_s* cps, bool v, double t)
{
    if (cps == nullptr) return false;
    const double eps = RES_angular();
    if (cps->bezier != nullptr) {
        const int count = v ? cps->bezier->row_count : cps->bezier->col_count;
        return t >= -eps && t <= count + eps;
    }
    // Unlike bspline_of, this does not complete a missing form: a surface with neither form gives
    // false.
    const BSPLINE_SURF_s* b = cps->bspline;
    if (b == nullptr) return false;
    const KNOT_VECTOR_s* kv = v ? b->col_knots : b->row_knots;
    const int order = v ? b->v_order : b->u_order;
    if (kv == nullptr || order < 1 || DS_variable_length(kv) < kv->knot_count) return false;
    return SPL_parm_in_knot_range(SPL_knot_at_fraction(t, order, kv->knots, kv->knot_count), kv->knots,
                                  kv->knot_count, order);
}
