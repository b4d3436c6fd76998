// The polynomial segment cache of a B-curve: knot spans converted to power
// form with the coefficients of their first and second derivatives, so that
// repeated evaluation in a span needs no de Boor recursion; and the test
// whether a span is too short for the power form to be accurate.
//
// Invariants:
// - An empty entry has `last_used` 1 and null `knot_index`, `tint` and
//   `scale`; a filled one names its span by the distinct knots k - 1, k.
// - An entry of degree p serving n derivatives keeps `C` (p + 1), `Cdt`
//   (p, n >= 1) and `Cd2t` (p - 1, n = 2) vectors, and the `W` reals alike
//   for a rational curve; the arrays keep their sizes for life.
// - The cache, its entries and arrays have the permanence of the curve
//   data; temporary ones live in its frame. A permanent node is logged
//   before its first store.
// - Degrees are 0 to 9 (the Bernstein-power matrix); a cache is refused for
//   higher degrees.
#include "kernel/maths/bcu.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr const char* module_name = "BCU";
constexpr const char* file_label = "BCU_POLYNOMIAL_UTILS";

void log_before_write(void* n)
{
    if (n != nullptr) DS_log_if_old(static_cast<node*>(n));
}

void adopt(void* sub, const NURBS_CURVE_s* curve, int permanence)
{
    if (sub != nullptr && permanence != DS_permanent)
        DS_reincarnate(sub, 2, reinterpret_cast<node*>(const_cast<NURBS_CURVE_s*>(curve)));
}

void free_if_present(void* n)
{
    if (n != nullptr) DS_free(n);
}

int entry_count(const POLYNOMIAL_SEGMENTS_s* cache)
{
    const int length = DS_variable_length(cache);
    return cache->n_segments < length ? cache->n_segments : length;
}

char* print_polynomial(char* out, const char*, const UTL_arg& value)
{
    char buffer[32];
    return UTL_sprintf(out, "%s", BCU_polynomial_name(static_cast<int>(value.integer), buffer));
}

}  // namespace

const char* BCU_polynomial_name(int result, char* buffer)
{
    switch (result) {
    case BCU_polynomial_success: return "BCU_polynomial_success";
    case BCU_polynomial_no_data: return "BCU_polynomial_no_data";
    case BCU_polynomial_out_of_range: return "BCU_polynomial_out_of_range";
    case BCU_polynomial_failure: return "BCU_polynomial_failure";
    default: std::snprintf(buffer, 32, "Unknown enum %d", result); return buffer;
    }
}

void BCU_register_polynomial_escape()
{
    UTL_printf_add_escape("BCU_polynomial", &print_polynomial, 4, UTL_kind_integer);
}

int BCU_create_polynomial_segments(POLYNOMIAL_SEGMENTS_s** out, int n_entries, int n_derivatives,
                                   const NURBS_CURVE_s* curve)
{
    if (n_entries < 1 || n_derivatives < 0) return 1;
    if (curve->degree < 0 || curve->degree >= BGE_power_matrix_size) return 1;
    if (n_derivatives > 2) n_derivatives = 2;
    const int permanence = DS_node_permanence(curve) == DS_permanent ? DS_permanent : DS_temporary;
    auto* cache = reinterpret_cast<POLYNOMIAL_SEGMENTS_s*>(
        DS_alloc_node(POLYNOMIAL_SEGMENTS_nt, n_entries, permanence, nullptr));
    log_before_write(cache);
    adopt(cache, curve, permanence);
    cache->n_segments = n_entries;
    for (int i = 0; i < n_entries; ++i) {
        auto* entry = reinterpret_cast<POLYNOMIAL_SEGMENT_s*>(DS_alloc_node(POLYNOMIAL_SEGMENT_nt, 0, permanence, nullptr));
        log_before_write(entry);
        adopt(entry, curve, permanence);
        BCU_init_polynomial_segment(entry, n_derivatives, curve->degree, curve->rational, curve, permanence);
        cache->segment[i] = entry;
    }
    *out = cache;
    return 0;
}

void BCU_init_polynomial_segment(POLYNOMIAL_SEGMENT_s* entry, int n_derivatives, int degree, bool rational,
                                 const NURBS_CURVE_s* curve, int permanence)
{
    log_before_write(entry);
    for (void* array : {static_cast<void*>(entry->C), static_cast<void*>(entry->Cdt), static_cast<void*>(entry->Cd2t),
                        static_cast<void*>(entry->W), static_cast<void*>(entry->Wdt), static_cast<void*>(entry->Wd2t)})
        free_if_present(array);
    entry->last_used = 1;
    entry->n_derivatives = n_derivatives;
    entry->knot_index = static_cast<std::int16_t>(NULL_INT);
    entry->tint = null_interval;
    entry->scale = NULL_DOUBLE;
    entry->on_right = false;
    const bool temporary = permanence != DS_permanent;
    auto vectors = [&](int n) {
        VECTOR_VALUES_s* a = BGE_alloc_null_vectors(n, temporary);
        adopt(a, curve, permanence);
        return a;
    };
    auto reals = [&](int n) {
        REAL_VALUES_s* a = rational ? BGE_alloc_null_reals(n, temporary) : nullptr;
        adopt(a, curve, permanence);
        return a;
    };
    entry->C = vectors(degree + 1);
    entry->W = reals(degree + 1);
    entry->Cdt = n_derivatives >= 1 ? vectors(degree) : nullptr;
    entry->Wdt = n_derivatives >= 1 ? reals(degree) : nullptr;
    entry->Cd2t = n_derivatives >= 2 ? vectors(degree - 1) : nullptr;
    entry->Wd2t = n_derivatives >= 2 ? reals(degree - 1) : nullptr;
}

int BCU_update_segment(POLYNOMIAL_SEGMENT_s* entry, const NURBS_CURVE_s* curve, int k, bool on_right)
{
    if (k < 1 || k >= curve->n_knots) return 1;
    // The span's rows and local knots fit the arrays below only up to the
    // power form's degree; and a span outside the valid range has no Bezier
    // points of its own (the span search would give those of the end span).
    if (curve->degree < 0 || curve->degree >= BGE_power_matrix_size) return 1;
    const BGE_mult* m = curve->knot_mult->mult;
    if (k - 1 < BGE_knot_index_from_start(curve->degree + 1, curve->n_knots, m) ||
        k > BGE_knot_index_from_end(curve->degree + 1, curve->n_knots, m))
        return 1;
    const double a = curve->knots->knots[k - 1];
    const double b = curve->knots->knots[k];
    // Room for the span's rows and the insertions' triangle at degree 9 and
    // four values per vertex.
    double rows[BGE_power_matrix_size * (BGE_power_matrix_size + 1) * 4];
    double local_knots[2 * BGE_power_matrix_size];
    if (CNS_bezier_of_span(rows, local_knots, curve, k) != 0) return 1;
    log_before_write(entry);
    entry->last_used = 0;
    entry->knot_index = static_cast<std::int16_t>(k);
    if (entry->scale != NULL_DOUBLE) entry->scale = std::fabs(a) > std::fabs(b) ? std::fabs(a) : std::fabs(b);
    entry->tint = {a, b};
    entry->on_right = on_right;
    update_segment_from_Bezier(entry, curve, rows, k, a, b);
    return 0;
}

void update_segment_from_Bezier(POLYNOMIAL_SEGMENT_s* entry, const NURBS_CURVE_s* curve, const double* bezier, int,
                                double a, double b)
{
    const int p = curve->degree;
    const int dim = curve->vertex_dim;
    const bool rational = curve->rational;
    const bool expected = (!rational && (dim == 2 || dim == 3)) || (rational && (dim == 3 || dim == 4));
    if (!expected || p < 0 || p >= BGE_power_matrix_size) {
        ERR_report(module_name, file_label, "update_segment_from_Bezier", ERR_mild_internal, 0, "unexpected dim $d",
                   dim);
        return;
    }
    const double* binomials = BCU_binomial_table(BCU_binomials_get, p);
    const bool scaled = entry->scale != NULL_DOUBLE;
    double matrix[BGE_power_matrix_size][BGE_power_matrix_size];
    BGE_bernstein_power_matrix(matrix, p, a, b, scaled, binomials);
    // With the matrix in powers of t / s the span's length is (b - a) / s.
    const double s = scaled ? (std::fabs(a) > std::fabs(b) ? std::fabs(a) : std::fabs(b)) : 1.0;
    const double divisor = std::pow((b - a) / s, p);
    const int values = rational ? dim - 1 : dim;

    log_before_write(entry->C);
    log_before_write(entry->W);
    for (int r = 0; r <= p; ++r) {
        double sum[4] = {0.0, 0.0, 0.0, 0.0};
        for (int i = 0; i <= p; ++i) {
            const double m = matrix[r][i] * binomials[p * (p + 1) / 2 + i];
            const double* point = bezier + i * dim;
            for (int c = 0; c < values; ++c) sum[c] += m * point[c];
            if (rational) sum[3] += m * point[dim - 1];
        }
        entry->C->values[r] = {sum[0] / divisor, sum[1] / divisor, values > 2 ? sum[2] / divisor : 0.0};
        if (rational && entry->W != nullptr) entry->W->values[r] = sum[3] / divisor;
    }
    BCU_binomial_table(BCU_binomials_release, 0);

    if (entry->n_derivatives >= 1 && entry->Cdt != nullptr) {
        log_before_write(entry->Cdt);
        log_before_write(entry->Wdt);
        for (int i = 1; i <= p; ++i) {
            entry->Cdt->values[i - 1] = static_cast<double>(i) * entry->C->values[i];
            if (entry->Wdt != nullptr) entry->Wdt->values[i - 1] = i * entry->W->values[i];
        }
    }
    if (entry->n_derivatives >= 2 && entry->Cd2t != nullptr) {
        log_before_write(entry->Cd2t);
        log_before_write(entry->Wd2t);
        for (int i = 1; i <= p - 1; ++i) {
            entry->Cd2t->values[i - 1] = static_cast<double>(i) * entry->Cdt->values[i];
            if (entry->Wd2t != nullptr) entry->Wd2t->values[i - 1] = i * entry->Wdt->values[i];
        }
    }
}

void BCU_free_polynomial_segment(POLYNOMIAL_SEGMENT_s* entry)
{
    for (void* array : {static_cast<void*>(entry->C), static_cast<void*>(entry->Cdt), static_cast<void*>(entry->Cd2t),
                        static_cast<void*>(entry->W), static_cast<void*>(entry->Wdt), static_cast<void*>(entry->Wd2t)})
        free_if_present(array);
    DS_free(entry);
}

void BCU_free_polynomial_segments(POLYNOMIAL_SEGMENTS_s* cache)
{
    for (int i = 0; i < entry_count(cache); ++i)
        if (cache->segment[i] != nullptr) BCU_free_polynomial_segment(cache->segment[i]);
    DS_free(cache);
}

bool BCU_span_too_short(const NURBS_CURVE_s* curve, double t, bool on_right)
{
    const double tolerance = RES_angular();
    const double* knots = curve->knots->knots;
    const int n = curve->n_knots;
    int i = 0;
    if (on_right)
        while (i < n && knots[i] <= t + tolerance) ++i;
    else
        while (i < n && knots[i] < t - tolerance) ++i;
    if (i < 1) i = 1;
    if (i > n - 1) i = n - 1;
    const double d = knots[i] - knots[i - 1];
    const double m = std::fabs(knots[i]) > std::fabs(knots[i - 1]) ? std::fabs(knots[i]) : std::fabs(knots[i - 1]);
    return std::pow(d / m, curve->degree) < 1e-8;
}
