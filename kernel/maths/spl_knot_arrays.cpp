// SPL_KNOT_ARRAYS: expanded knot arrays and vertex arrays, the work form of
// the spline conversions. Tolerant knot comparison, multiplicities, spans,
// the maps between fractional segment positions and parameters,
// normalisation, clamped and periodic completion, wrapping of periodic
// vertices, transposition of meshes, and unpacking the B-spline forms of
// composite curves and surfaces.
//
// Invariants:
// - Knots of one array are compared with the knot scale, the length of the
//   valid range [knots[k-1], knots[n-k]]; multiplicities compare every copy
//   with the knot itself, so a creeping run stops where it leaves the band.
// - A periodic array of step s has knots[i + s] = knots[i] + period and
//   vertex i + s equal to vertex i throughout.
// - Arrays replaced here are allocated with `DS_alloc` and the old ones
//   freed; the records' final arrays belong to the caller.
// - The unpackers read counts from nodes that came from a file: every count
//   is checked against the others and against the arrays it indexes before
//   anything is copied.
#include "kernel/maths/spl.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr const char* module_name = "SPL";
constexpr const char* file_label = "SPL_KNOT_ARRAYS";

// A count of zero still yields a block of one double. The byte size is worked out in 64 bits and
// capped at the top of the int range, so the cast cannot wrap a large request into a small one.
double* new_doubles(long long count)
{
    const long long bytes = std::max(count, 1LL) * static_cast<long long>(sizeof(double));
    return static_cast<double*>(DS_alloc(static_cast<int>(std::min<long long>(bytes, 0x7FFFFFFF)), 2, nullptr));
}

// Compares bit patterns, so only the exact null value matches; no tolerance or floating-point
// comparison rule comes into it.
bool is_null_bits(double x) { return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(NULL_DOUBLE); }

// Counts the copies from index i onwards, i included. The result is at least 1, even at a null
// knot, and loops that step by it rely on that to advance.
int forward_multiplicity(const double* knots, int n, int i, double scale)
{
    int total = 0;
    int forward = 0;
    SPL_knot_multiplicity(&total, &forward, knots, n, i, scale);
    return forward;
}

int total_multiplicity(const double* knots, int n, int i, double scale)
{
    int total = 0;
    int forward = 0;
    SPL_knot_multiplicity(&total, &forward, knots, n, i, scale);
    return total;
}

[[noreturn]] void report_corrupt(const char* routine, const char* what)
{
    ERR_report(module_name, file_label, routine, ERR_exception, SPL_code_corrupt_data, "corrupt B-spline data: $s",
               what);
    __builtin_unreachable();  // class 8 always unwinds
}

// Checks one knot vector of a received B-spline form for `vertex_count`
// vertices of order k; raises the corrupt-data report on any disagreement.
void check_knot_vector(const KNOT_VECTOR_s* kv, int vertex_count, int k, const char* routine)
{
    // The order of the tests matters: the count is checked against the array length before any
    // knot is read, and the order of the knots before the range is taken from two of them.
    if (kv == nullptr) report_corrupt(routine, "missing knot vector");
    const int n = kv->knot_count;
    if (n != vertex_count + k) report_corrupt(routine, "knot count is not the vertex count plus the order");
    if (n > DS_variable_length(kv)) report_corrupt(routine, "knot count exceeds its array");
    // The negated comparison also refuses a NaN, which would pass a plain test for decreasing
    // knots.
    for (int i = 0; i + 1 < n; ++i)
        if (!(kv->knots[i] <= kv->knots[i + 1])) report_corrupt(routine, "knots decrease");
    // With non-decreasing knots this also refuses fewer vertices than the order: for 3 vertices of
    // order 4 both ends of the range are knots[3], so its length is 0.
    if (!(SPL_knot_range(k, kv->knots, n) > 0.0)) report_corrupt(routine, "empty valid knot range");
}

void check_vertices(const BSPLINE_VERTICES_s* vertices, long long count, const char* routine)
{
    if (vertices == nullptr) report_corrupt(routine, "missing vertices");
    if (count > DS_variable_length(vertices)) report_corrupt(routine, "vertex counts exceed their array");
}

void fill_knot_array(SPL_knot_array* ka, const KNOT_VECTOR_s* kv)
{
    // The count must be set before the copy, because SPL_copy_knots takes its length from the
    // record.
    ka->n_knots = kv->knot_count;
    ka->periodic = kv->periodic;
    SPL_copy_knots(ka, kv->knots);
}

}  // namespace

// The tolerance is relative to the scale, so rescaling all the knots leaves the answers the same
// apart from rounding. With a scale of 0 only identical values match.
bool SPL_knots_equal(double a, double b, double scale) { return std::fabs(a - b) <= RES_angular() * std::fabs(scale); }

double SPL_knot_range(int k, const double* knots, int n) { return knots[n - k] - knots[k - 1]; }

// Gives the record an array of its own, n_knots long. The pointer it held is overwritten and not
// freed, so an array it already owns must be released or kept elsewhere first.
void SPL_copy_knots(SPL_knot_array* ka, const double* source)
{
    ka->knots = new_doubles(ka->n_knots);
    if (ka->n_knots > 0) std::memcpy(ka->knots, source, sizeof(double) * static_cast<std::size_t>(ka->n_knots));
}

// Reads n_vertices and dim from the record, so both must be set beforehand. As with the knots, the
// old pointer is not freed.
void SPL_copy_vertices(SPL_vertex_array* va, const double* source)
{
    const long long count = static_cast<long long>(va->n_vertices) * va->dim;
    va->vertices = new_doubles(count);
    if (count > 0) std::memcpy(va->vertices, source, sizeof(double) * static_cast<std::size_t>(count));
}

// Total counts every copy around index i, forward only those from i upwards. For {0,0,0,1,2,2,2}
// and i = 1 they are 3 and 2, so the first copy sits at i - (total - forward) = 0.
void SPL_knot_multiplicity(int* total, int* forward, const double* knots, int n, int i, double scale)
{
    *total = 1;
    // A null knot stands for a value still to be filled in, so a run of nulls is not counted as
    // one repeated knot.
    if (is_null_bits(knots[i])) {
        *forward = 1;
        return;
    }
    for (int j = i + 1; j < n && SPL_knots_equal(knots[j], knots[i], scale); ++j) ++*total;
    *forward = *total;
    for (int j = i - 1; j >= 0 && SPL_knots_equal(knots[j], knots[i], scale); --j) ++*total;
}

// Counts over the valid range only, both ends included, which is one more than the number of
// non-empty spans. For order 3 and {0,0,0,1,2,2,2} it visits indices 2, 3 and 4 and gives 3.
int SPL_count_distinct_knots(const double* knots, int n, int k)
{
    const double scale = SPL_knot_range(k, knots, n);
    int count = 0;
    for (int i = k - 1; i <= n - k; i += forward_multiplicity(knots, n, i, scale)) ++count;
    return count;
}

// Counting starts at 0 with index k - 1, the start of the valid range, even if earlier copies of
// that knot exist. A j past the last distinct knot gives the last index of the array instead of
// running off it.
int SPL_nth_distinct_knot(int j, int k, const double* knots, int n)
{
    const double scale = SPL_knot_range(k, knots, n);
    int i = k - 1;
    for (int step = 0; step < j && i < n; ++step) i += forward_multiplicity(knots, n, i, scale);
    return std::min(i, n - 1);
}

// Covers the whole array, outer knots included, so its scale is the full length and not the valid
// range. The block has room for n values, of which the first count are set; the caller owns it.
double* SPL_distinct_knots(int* count, const double* knots, int n)
{
    double* out = new_doubles(n);
    const double scale = knots[n - 1] - knots[0];
    int c = 0;
    for (int i = 0; i < n; i += forward_multiplicity(knots, n, i, scale)) out[c++] = knots[i];
    *count = c;
    return out;
}

// Gives an index c whose span [knots[c], knots[c + 1]] holds t. With order 3 and
// {0,0,0,1,1,2,2,2}, t = 0 gives 2, t = 1.5 gives 4 and t = 2 gives 4. At the repeated knot t = 1
// the answer is 2, the span that ends there, whereas a knot that occurs once gives the span that
// starts there.
int SPL_find_span(double t, int k, const double* knots, int n)
{
    const double scale = SPL_knot_range(k, knots, n);
    int i = n - k;
    if (SPL_knots_equal(t, knots[n - k], scale)) {
        // The span that starts at knots[n - k] lies outside the valid range, so the end parameter
        // is looked up from the index before it.
        i = n - k - 1;
    } else {
        for (int j = k - 1; j < n - k; ++j) {
            if ((knots[j] < t && t < knots[j + 1]) || SPL_knots_equal(t, knots[j], scale)) {
                i = j;
                break;
            }
        }
    }
    int total = 0;
    int forward = 0;
    SPL_knot_multiplicity(&total, &forward, knots, n, i, scale);
    // At the start there is no earlier valid span to fall back on, so the last copy of the start
    // knot is taken, where the first non-empty span begins.
    if (SPL_knots_equal(t, knots[k - 1], scale)) return i + forward - 1;
    if (forward <= 1) return i;
    // i + forward - total is the first copy of the repeated knot; one less is the start of the
    // span that ends at it.
    return i + forward - total - 1;
}

int SPL_knot_span_index(double t, int k, const double* knots, int n) { return SPL_find_span(t, k, knots, n); }

// The whole part of s selects a distinct knot and the rest moves linearly towards the next one.
// With order 3 and {0,0,0,1,3,3,3}, s = 1.5 starts at knot 1 and goes half of the way to 3, giving
// 2. A negative s extends the first span backwards.
double SPL_knot_at_fraction(double s, int k, const double* knots, int n)
{
    const int c = SPL_count_distinct_knots(knots, n, k);
    int lo = 0;
    int hi = 0;
    double base = 0.0;
    if (s < 0.0) {
        lo = k - 1;
        hi = k;
    } else if (s <= c - 1) {
        const int whole = static_cast<int>(AGA_floor(s));
        base = whole;
        lo = SPL_nth_distinct_knot(whole, k, knots, n);
        const int f = forward_multiplicity(knots, n, lo, SPL_knot_range(k, knots, n));
        // A knot repeated k times at the end has no knot after it: in the example above, lo = 4
        // and f = 3 would give index 7 of a 7-knot array. The last copy is used instead, which
        // makes the step zero.
        hi = f == k ? lo + f - 1 : lo + f;
    } else {
        lo = n - k;
        hi = n - k + 1;
        base = c - 1;
    }
    // An end knot repeated beyond the order would put hi past the array.
    hi = std::min(hi, n - 1);
    return knots[lo] + (knots[hi] - knots[lo]) * (s - base);
}

// The inverse of SPL_knot_at_fraction within the valid range: for order 3 and {0,0,0,1,3,3,3}, t =
// 2 stops at i = 4 with f = 2 and gives 1 + (2 - 1) / (3 - 1) = 1.5. Outside the range the first
// or last span is extended, so t = 4 gives 2.5.
double SPL_fraction_at_parm(double t, int k, const double* knots, int n)
{
    const double scale = SPL_knot_range(k, knots, n);
    const int a = k - 1;
    const int e = n - k;
    int i = 0;
    int f = 0;
    if (t <= knots[a] || SPL_knots_equal(t, knots[a], scale)) {
        i = k;
        f = 1;
    } else if (t >= knots[e] || SPL_knots_equal(t, knots[e], scale)) {
        i = e;
        f = SPL_count_distinct_knots(knots, n, k) - 1;
    } else {
        i = a;
        // Leaves i at the first distinct knot not below t and f at the number of distinct knots
        // before it, so the span wanted is the one from knots[i - 1] to knots[i].
        while (i < e) {
            if (t <= knots[i] || SPL_knots_equal(t, knots[i], scale)) break;
            i += forward_multiplicity(knots, n, i, scale);
            ++f;
        }
    }
    return (f - 1) + (t - knots[i - 1]) / (knots[i] - knots[i - 1]);
}

// Only the end of the valid range is moved, and it goes to the start, the same point on a closed
// curve. Values at interior knots come back unchanged.
double SPL_snap_to_knot(const SPL_knot_array* ka, int k, double t)
{
    const int n = ka->n_knots;
    if (SPL_knots_equal(t, ka->knots[n - k], SPL_knot_range(k, ka->knots, n))) return ka->knots[k - 1];
    return t;
}

// Maps the whole array to [0, 1], so {2,3,6} becomes {0,0.25,1}. The first knot is saved because
// the loop overwrites it, and the last must be greater than the first.
void SPL_normalise_knots(double* knots, int n)
{
    const double first = knots[0];
    const double factor = 1.0 / (knots[n - 1] - first);
    for (int i = 0; i < n; ++i) knots[i] = (knots[i] - first) * factor;
}

// Maps the valid range to [0, 1]; outer knots of an unclamped array land below 0 or above 1.
void SPL_normalise_valid_range(double* knots, int n, bool periodic, int k)
{
    const double start = knots[k - 1];
    const double factor = 1.0 / (knots[n - k] - start);
    for (int i = 0; i < n; ++i) knots[i] = (knots[i] - start) * factor;
    if (periodic) {
        // The record only borrows the caller's array, which is changed in place. Rebuilding the
        // outer knots from the scaled inner ones stops rounding from breaking the periodic
        // relation.
        SPL_knot_array ka{knots, n, true};
        SPL_fix_periodic_knots(&ka, k);
    }
}

// Adds k - 1 copies at each end whatever is already there, so it expects each end knot once: for
// order 3, {0,1,2} becomes {0,0,0,1,2,2,2}.
void SPL_add_end_knots(SPL_knot_array* ka, int k)
{
    const int n = ka->n_knots;
    const int grown = n + 2 * (k - 1);
    double* knots = new_doubles(grown);
    for (int i = 0; i < k - 1; ++i) {
        knots[i] = ka->knots[0];
        knots[grown - 1 - i] = ka->knots[n - 1];
    }
    std::memcpy(knots + (k - 1), ka->knots, sizeof(double) * static_cast<std::size_t>(n));
    DS_free(ka->knots);
    ka->knots = knots;
    ka->n_knots = grown;
}

// Only a non-periodic array gets repeated end knots. A periodic one, given from start to end of
// its period, is extended by neighbouring knots shifted by the period.
void SPL_clamp_knots(SPL_knot_array* ka, int k)
{
    if (!ka->periodic) {
        SPL_add_end_knots(ka, k);
        return;
    }
    double* knots = nullptr;
    int n = 0;
    SPL_make_periodic_knots(&knots, &n, nullptr, nullptr, ka->knots, ka->n_knots, nullptr, 0, k, 0);
    DS_free(ka->knots);
    ka->knots = knots;
    ka->n_knots = n;
}

// Rebuilds the outer knots from the valid range and returns the step s, the number of independent
// vertices. For order 3, {null,null,0,1,2,2,null} has period 2, end multiplicity 2 and s = 2 + 7 -
// 6 = 3, and becomes {-1,0,0,1,2,2,3}. Outer entries may be null on entry, but the valid range
// must be complete.
int SPL_fix_periodic_knots(SPL_knot_array* ka, int k)
{
    double* knots = ka->knots;
    const int n = ka->n_knots;
    const double scale = SPL_knot_range(k, knots, n);
    int m_s = 0, f_s = 0, m_e = 0, f_e = 0;
    SPL_knot_multiplicity(&m_s, &f_s, knots, n, k - 1, scale);
    SPL_knot_multiplicity(&m_e, &f_e, knots, n, n - k, scale);
    const int m = std::max(m_s, m_e);
    const double p = knots[n - k] - knots[k - 1];
    const int s = m + n - 2 * k;
    // A step below 1 has no period to copy from: the array is not periodic.
    if (s < 1) return s;
    // Both ends are the same knot one period apart, so they need equal multiplicity. The end with
    // fewer copies receives the missing ones from the other, shifted by one period.
    if (m_e < m_s) {
        const int i0 = k - 1 - (m_s - f_s);
        for (int j = 0; j < m_s - m_e; ++j)
            if (i0 + s + j < n) knots[i0 + s + j] = knots[i0 + j] + p;
    }
    if (m_s < m_e) {
        const int i1 = n - k - (m_e - f_e);
        for (int j = 0; j < m_e - m_s; ++j)
            if (i1 + j - s >= 0) knots[i1 + j - s] = knots[i1 + j] - p;
    }
    for (int i = 0; i <= k - 2; ++i) {
        // q is (k - 1 - i) / s rounded up, the fewest whole steps that bring the source index into
        // the valid range. It exceeds 1 when the step is shorter than the run of outer knots.
        const int q = (k - 1 - i + s - 1) / s;
        if (i + q * s < n) knots[i] = knots[i + q * s] - q * p;
        if (n - 1 - i - q * s >= 0) knots[n - 1 - i] = knots[n - 1 - i - q * s] + q * p;
    }
    return s;
}

// Takes knots running from start to end of one period and adds room for the outer ones. For order
// 3, {0,1,2} gives d = 6 + 3 - 2 = 7, is placed as {null,null,0,1,2,null,null} and is completed to
// {-2,-1,0,1,2,3,4}. The caller owns the new arrays; the inputs are not freed.
void SPL_make_periodic_knots(double** out_knots, int* out_n, double** out_vertices, int* out_nv,
                             const double* knots, int n, const double* vertices, int nv, int k, int dim)
{
    const double p = knots[n - 1] - knots[0];
    const int m0 = total_multiplicity(knots, n, 0, p);
    const int m1 = total_multiplicity(knots, n, n - 1, p);
    const int d = 2 * k + n - m0 - m1;
    double* full = new_doubles(d);
    for (int i = 0; i < d; ++i) full[i] = NULL_DOUBLE;
    for (int i = 0; i < n; ++i) {
        // Puts the last copy of the start knot at index k - 1 and the first copy of the end knot
        // at d - k, which is where the valid range is read from.
        const int at = i - m0 + k;
        if (at >= 0 && at < d) full[at] = knots[i];
    }
    SPL_knot_array ka{full, d, true};
    const int s = SPL_fix_periodic_knots(&ka, k);
    *out_knots = full;
    *out_n = d;
    if (vertices == nullptr || out_vertices == nullptr) return;
    SPL_vertex_array va{new_doubles(static_cast<long long>(d - k) * dim), d - k, dim};
    // Copies no more vertices than the new array holds; those from index s onwards are then
    // overwritten with periodic copies.
    const int given = std::clamp(nv, 0, d - k);
    std::memcpy(va.vertices, vertices, sizeof(double) * static_cast<std::size_t>(given) * static_cast<std::size_t>(dim));
    SPL_wrap_vertices(&va, s);
    *out_vertices = va.vertices;
    *out_nv = va.n_vertices;
}

// Must use the same formula as the step in SPL_fix_periodic_knots, but leaves the knots untouched.
// For order 3 and {-1,0,0,1,2,2,3} it gives 2 + 7 - 6 = 3.
int SPL_periodic_vertex_count(const double* knots, int n, int k)
{
    const double scale = SPL_knot_range(k, knots, n);
    const int m_s = total_multiplicity(knots, n, k - 1, scale);
    const int m_e = total_multiplicity(knots, n, n - k, scale);
    return std::max(m_s, m_e) + n - 2 * k;
}

// Moves start up by whole steps until it reaches k - m_s, rounding the number of steps up. With k
// = 4, m_s = 1, start = 0 and step = 2 the target is 3, j is 2 and the result is 4.
int SPL_first_wrapped_index(const double* knots, int n, int k, int start, int step)
{
    const int m_s = total_multiplicity(knots, n, k - 1, SPL_knot_range(k, knots, n));
    const int target = k - m_s;
    if (start >= target || step <= 0) return start;
    const int j = (target - start + step - 1) / step;
    return start + j * step;
}

void SPL_wrap_vertices(SPL_vertex_array* va, int s)
{
    if (s < 1) return;
    const int dim = va->dim;
    // The first s vertices are the source. Going upwards lets later periods copy from ones already
    // written, so an array longer than 2s is filled correctly too.
    for (int i = s; i < va->n_vertices; ++i)
        std::memcpy(va->vertices + static_cast<std::size_t>(i) * dim,
                    va->vertices + static_cast<std::size_t>(i - s) * dim, sizeof(double) * static_cast<std::size_t>(dim));
}

// Moves t into [a, a + p) and returns the signed number of periods added, so the old value plus c
// periods is the new one. With a = 0 and p = 3, t = 7 becomes 1 and c is -2.
int SPL_pull_knot_into_period(double* t, double a, double p)
{
    // Stepping by a zero or negative period, or from an infinite value, would never finish, so t
    // is left as it is.
    if (!(p > 0.0) || !std::isfinite(*t)) return 0;
    int c = 0;
    // A value many periods away jumps most of the way at once, so that the
    // steps below stay few.
    const double periods = std::floor((*t - a) / p);
    if (std::fabs(periods) > 64.0) {
        const double jump = std::clamp(periods, -1e9, 1e9);
        *t -= jump * p;
        c -= static_cast<int>(jump);
    }
    while (*t > a + p) {
        *t -= p;
        --c;
    }
    while (*t < a) {
        *t += p;
        ++c;
    }
    // A value within tolerance of the end counts as the start of the next period, so t = 3 in [0,
    // 3] becomes 0 with c = -1. A value close to the start is set to it exactly and the count
    // stays.
    if (SPL_knots_equal(*t, a + p, p)) {
        *t = a;
        --c;
    } else if (SPL_knots_equal(*t, a, p)) {
        *t = a;
    }
    return c;
}

// Treats each vertex as a row of points of d values, so va->dim must be a multiple of d. Two rows
// of three points become three rows of two: n_vertices goes from 2 to 3 and dim from 3d to 2d. The
// old array is freed, so the record must own it.
void SPL_transpose_vertices(SPL_vertex_array* va, int d)
{
    const int rows = va->n_vertices;
    const int columns = va->dim / d;
    double* out = new_doubles(static_cast<long long>(rows) * columns * d);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            std::memcpy(out + (static_cast<std::size_t>(c) * rows + r) * d,
                        va->vertices + (static_cast<std::size_t>(r) * columns + c) * d,
                        sizeof(double) * static_cast<std::size_t>(d));
    DS_free(va->vertices);
    va->vertices = out;
    va->n_vertices = columns;
    va->dim = rows * d;
}

void SPL_unpack_bspline(SPL_vertex_array* va, SPL_knot_array* ka, int* order, node* curve)
{
    constexpr const char* routine = "SPL_unpack_bspline";
    const BSPLINE_CURVE_s* b = nullptr;
    // The node type is tested before each cast; a null node or one of another type leaves b null
    // and is reported as a missing form.
    if (curve != nullptr && DS_node_type(curve) == CPC_nt) b = reinterpret_cast<CPC_s*>(curve)->bspline;
    else if (curve != nullptr && DS_node_type(curve) == PCURVE_nt) b = reinterpret_cast<PCURVE_s*>(curve)->bspline;
    if (b == nullptr) report_corrupt(routine, "missing B-spline form");
    const int k = b->order;
    const int count = b->vertex_count;
    const int dim = b->vertex_dimension;
    if (k < 1) report_corrupt(routine, "order below 1");
    if (count < 1 || dim < 1) report_corrupt(routine, "no vertices");
    check_vertices(b->bspline_vertices, static_cast<long long>(count) * dim, routine);
    // The outputs are first written after this last check, so a refused curve leaves the caller's
    // records as they were.
    check_knot_vector(b->knot_vector, count, k, routine);

    *order = k;
    va->n_vertices = count;
    va->dim = dim;
    SPL_copy_vertices(va, b->bspline_vertices->vertices);
    fill_knot_array(ka, b->knot_vector);
}

// Presents the mesh as a curve whose vertices are whole rows or columns. With 4 rows, 5 columns
// and dimension 3, direction 1 gives 4 vertices of 15 values with the v order, and direction 0
// gives 5 vertices of 12 values with the u order.
void SPL_unpack_bspline_surf(SPL_vertex_array* va, SPL_knot_array* ka, int* order, node* surface, int direction)
{
    constexpr const char* routine = "SPL_unpack_bspline_surf";
    const BSPLINE_SURF_s* b = nullptr;
    if (surface != nullptr && DS_node_type(surface) == CPS_nt) b = reinterpret_cast<CPS_s*>(surface)->bspline;
    if (b == nullptr) report_corrupt(routine, "missing B-spline form");
    const int rows = b->row_count;
    const int columns = b->col_count;
    const int dim = b->vertex_dimension;
    if (rows < 1 || columns < 1 || dim < 1) report_corrupt(routine, "no vertices");
    check_vertices(b->bspline_vertices, static_cast<long long>(rows) * columns * dim, routine);
    const bool along_v = direction == 1;
    const int k = along_v ? b->v_order : b->u_order;
    if (k < 1) report_corrupt(routine, "order below 1");
    // The knots that run along v are col_knots and belong to the row count, while row_knots belong
    // to the column count; swapping the pairs would refuse meshes that are not square.
    check_knot_vector(along_v ? b->col_knots : b->row_knots, along_v ? rows : columns, k, routine);

    *order = k;
    va->n_vertices = rows;
    va->dim = columns * dim;
    SPL_copy_vertices(va, b->bspline_vertices->vertices);
    // The transposition needs the record filled row by row first; it then replaces both the array
    // and the two counts.
    if (direction == 0) SPL_transpose_vertices(va, dim);
    fill_knot_array(ka, along_v ? b->col_knots : b->row_knots);
}
