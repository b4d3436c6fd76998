// Polynomial forms of spline spans: the values and derivatives of the
// B-spline basis functions of one span and the span evaluated from them,
// rows scaled by powers, the matrix that rewrites Bernstein products in
// powers of the parameter, Horner evaluation of power-form patches, and the
// null-filled arrays of the polynomial caches.
//
// Invariants:
// - The Bernstein-power matrix has rows of `BGE_power_matrix_size` doubles:
//   it is built only for degrees 0 to 9, and a higher degree is refused
//   before anything is written.
// - Work memory taken for a high-degree basis is given back before return;
//   the basis array itself is the caller's.
// - Sizes of the basis and its work table are counted in 64 bits; one past
//   what the store may hold is refused by the store before anything is
//   written, never asked for in a wrapped size, and nothing taken is kept.
#include "kernel/maths/bcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/bsu.h"

#include "kernel/base/err.h"
#include "kernel/data/ds.h"

#include <cmath>

namespace {

constexpr const char* module_name = "BGE";
constexpr const char* file_label = "BGE_POLY";

// Degrees whose triangle tables fit on the stack.
constexpr int stack_degree_limit = 12;

double binomial(const double* table, int row, int column) { return table[row * (row + 1) / 2 + column]; }

// The basis of degree p and its derivatives up to n (n <= p) on the span of
// the local knots, into ders[(n + 1) x (p + 1)], with the triangle `ndu` of
// (p + 1)^2 doubles, knot distances `left` and `right` of p + 1 and the
// two rows `a` of 2 (p + 1). The table ndu holds the basis functions of
// each degree (upper triangle) and the knot differences (lower triangle).
void basis_and_derivatives(double* ders, double t, const double* knots, int p, int n, double* ndu, double* left,
                           double* right, double* a)
{
    const int w = p + 1;
    auto at = [w](double* table, int r, int c) -> double& { return table[r * w + c]; };
    at(ndu, 0, 0) = 1.0;
    for (int j = 1; j <= p; ++j) {
        left[j] = t - knots[p - j];
        right[j] = knots[p - 1 + j] - t;
        double saved = 0.0;
        for (int r = 0; r < j; ++r) {
            at(ndu, j, r) = right[r + 1] + left[j - r];
            const double temp = at(ndu, r, j - 1) / at(ndu, j, r);
            at(ndu, r, j) = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        at(ndu, j, j) = saved;
    }
    for (int j = 0; j <= p; ++j) ders[j] = at(ndu, j, p);

    double* rows[2] = {a, a + w};
    for (int r = 0; r <= p; ++r) {
        int s1 = 0;
        int s2 = 1;
        rows[0][0] = 1.0;
        for (int k = 1; k <= n; ++k) {
            double d = 0.0;
            const int rk = r - k;
            const int pk = p - k;
            if (r >= k) {
                rows[s2][0] = rows[s1][0] / at(ndu, pk + 1, rk);
                d = rows[s2][0] * at(ndu, rk, pk);
            }
            const int j1 = rk >= -1 ? 1 : -rk;
            const int j2 = r - 1 <= pk ? k - 1 : p - r;
            for (int j = j1; j <= j2; ++j) {
                rows[s2][j] = (rows[s1][j] - rows[s1][j - 1]) / at(ndu, pk + 1, rk + j);
                d += rows[s2][j] * at(ndu, rk + j, pk);
            }
            if (r <= pk) {
                rows[s2][k] = -rows[s1][k - 1] / at(ndu, pk + 1, r);
                d += rows[s2][k] * at(ndu, r, pk);
            }
            ders[k * w + r] = d;
            s1 = 1 - s1;
            s2 = 1 - s2;
        }
    }
    double factor = p;
    for (int k = 1; k <= n; ++k) {
        for (int j = 0; j <= p; ++j) ders[k * w + j] *= factor;
        factor *= p - k;
    }
}

}  // namespace

double* BCU_span_basis(double t, const double* local_knots, int k, int n)
{
    const int p = k - 1;
    const long long order = k;
    const int result_bytes = DS_block_bytes((static_cast<long long>(n) + 1) * order, sizeof(double));
    const int work_bytes =
        p < stack_degree_limit ? 0 : DS_block_bytes(static_cast<long long>(order) * order + 4LL * order, sizeof(double));
    auto* result = static_cast<double*>(BGE_alloc(result_bytes));
    const int values = result_bytes / static_cast<int>(sizeof(double));
    for (int i = 0; i < values; ++i) result[i] = 0.0;  // rows above the degree stay zero
    const int orders = n < p ? n : p;
    if (p < stack_degree_limit) {
        double ndu[stack_degree_limit * stack_degree_limit];
        double left[stack_degree_limit];
        double right[stack_degree_limit];
        double a[2 * stack_degree_limit];
        basis_and_derivatives(result, t, local_knots, p, orders, ndu, left, right, a);
    } else {
        DS_block_scope result_block(result);  // given back when the work table is refused
        auto* work = static_cast<double*>(BGE_alloc(work_bytes));
        const int w = k;
        basis_and_derivatives(result, t, local_knots, p, orders, work, work + w * w, work + w * w + w,
                              work + w * w + 2 * w);
        BGE_free(work);
        result_block.release();
    }
    return result;
}

void BCU_span_eval(double* out, double t, const double* local_knots, const double* coefficients, int k, int w,
                   int n)
{
    for (int i = 0; i < (n + 1) * w; ++i) out[i] = 0.0;
    double* basis = BCU_span_basis(t, local_knots, k, n);
    for (int r = 0; r <= n; ++r)
        for (int i = 0; i < k; ++i) {
            const double b = basis[r * k + i];
            for (int c = 0; c < w; ++c) out[r * w + c] += b * coefficients[i * w + c];
        }
    BGE_free(basis);
}

void BCU_scale_by_powers(double* rows, double x, int w, int m)
{
    double f = 1.0;
    for (int r = 0; r < m; ++r) {
        f *= x;
        for (int c = 0; c < w; ++c) rows[r * w + c] *= f;
    }
}

double BGE_bernstein_power_entry(int d, int i, int j, const double* a_powers, const double* b_powers,
                                 const double* binomials)
{
    const int low = i + j - d > 0 ? i + j - d : 0;
    const int high = i < j ? i : j;
    double sum = 0.0;
    for (int l = low; l <= high; ++l)
        sum += binomial(binomials, j, l) * binomial(binomials, d - j, i - l) * a_powers[j - l] *
               b_powers[d - i - j + l];
    return (i + j) % 2 == 0 ? sum : -sum;
}

void BGE_bernstein_power_matrix(double (*matrix)[BGE_power_matrix_size], int d, double a, double b, bool normalise,
                                const double* binomials)
{
    if (d < 0 || d >= BGE_power_matrix_size)
        ERR_report(module_name, file_label, "BGE_bernstein_power_matrix", ERR_severe, 0,
                   "degree $d does not fit the Bernstein-power matrix", d);
    // With a and b both zero there is nothing to scale by: they stay zero.
    const double largest = std::fabs(a) > std::fabs(b) ? std::fabs(a) : std::fabs(b);
    if (normalise && largest > 0.0) {
        const double s = 1.0 / largest;
        a *= s;
        b *= s;
    }
    double a_powers[BGE_power_matrix_size];
    double b_powers[BGE_power_matrix_size];
    a_powers[0] = 1.0;
    b_powers[0] = 1.0;
    for (int k = 1; k <= d; ++k) {
        a_powers[k] = a_powers[k - 1] * a;
        b_powers[k] = b_powers[k - 1] * b;
    }
    for (int i = 0; i <= d; ++i)
        for (int j = 0; j <= d; ++j) matrix[i][j] = BGE_bernstein_power_entry(d, i, j, a_powers, b_powers, binomials);
}

void BSU_poly_patch_point(vector* out, const vector* coefficients, int n, int m, double x, double y, vector* work)
{
    for (int i = 0; i < m; ++i) {
        const vector* row = coefficients + i * n;
        vector value = row[n - 1];
        for (int j = n - 2; j >= 0; --j) value = value * y + row[j];
        work[i] = value;
    }
    vector value = work[m - 1];
    for (int i = m - 2; i >= 0; --i) value = value * x + work[i];
    *out = value;
}

double BSU_poly_patch_value(const double* coefficients, int n, int m, double x, double y, double* work)
{
    for (int i = 0; i < m; ++i) {
        const double* row = coefficients + i * n;
        double value = row[n - 1];
        for (int j = n - 2; j >= 0; --j) value = value * y + row[j];
        work[i] = value;
    }
    double value = work[m - 1];
    for (int i = m - 2; i >= 0; --i) value = value * x + work[i];
    return value;
}

void BSU_poly_patch_point_by_columns(vector* out, const vector* coefficients, int n, int m, double x, double y,
                                     vector* work)
{
    for (int j = 0; j < n; ++j) {
        vector value = coefficients[(m - 1) * n + j];
        for (int i = m - 2; i >= 0; --i) value = value * x + coefficients[i * n + j];
        work[j] = value;
    }
    vector value = work[n - 1];
    for (int j = n - 2; j >= 0; --j) value = value * y + work[j];
    *out = value;
}

double BSU_poly_patch_value_by_columns(const double* coefficients, int n, int m, double x, double y, double* work)
{
    for (int j = 0; j < n; ++j) {
        double value = coefficients[(m - 1) * n + j];
        for (int i = m - 2; i >= 0; --i) value = value * x + coefficients[i * n + j];
        work[j] = value;
    }
    double value = work[n - 1];
    for (int j = n - 2; j >= 0; --j) value = value * y + work[j];
    return value;
}

VECTOR_VALUES_s* BGE_alloc_null_vectors(int n, bool temporary)
{
    if (n <= 0) return nullptr;
    node* array = DS_alloc_node(VECTOR_VALUES_nt, n, temporary ? DS_temporary : DS_permanent, nullptr);
    DS_log_if_old(array);
    auto* values = reinterpret_cast<VECTOR_VALUES_s*>(array);
    for (int i = 0; i < n; ++i) values->values[i] = null_vector;
    return values;
}

REAL_VALUES_s* BGE_alloc_null_reals(int n, bool temporary)
{
    if (n <= 0) return nullptr;
    node* array = DS_alloc_node(REAL_VALUES_nt, n, temporary ? DS_temporary : DS_permanent, nullptr);
    DS_log_if_old(array);
    auto* values = reinterpret_cast<REAL_VALUES_s*>(array);
    for (int i = 0; i < n; ++i) values->values[i] = NULL_DOUBLE;
    return values;
}
