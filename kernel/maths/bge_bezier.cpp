// Bernstein evaluation with derivatives and the kernel binomial table.
//
// A Bernstein coefficient array holds `order` points of `dim` doubles; the
// polynomial has degree d = order - 1 in x on [0, 1]. Derivatives above the
// degree are zero. x within `RES_relative` of an end is evaluated at that
// end from the end coefficients alone.
//
// The kernel binomial table holds rows 0 to 25 exactly (every entry is an
// integer below 2^53); rows beyond are computed on request. It is filled
// before first use and again by `BGE_init_binomial_table` at session start,
// and is read-only in between.
#include "kernel/maths/bge.h"

#include "kernel/maths/res.h"

#include <array>
#include <cmath>

namespace {

constexpr int table_rows = 26;

// Rows r of binomial(r, j), j = 0 to r, stored flat from element r(r+1)/2.
using binomial_rows = std::array<double, table_rows * (table_rows + 1) / 2>;

constexpr int row_start(int r) { return r * (r + 1) / 2; }

constexpr binomial_rows build_binomial_rows()
{
    binomial_rows t{};
    t[0] = 1.0;
    for (int r = 1; r < table_rows; ++r) {
        t[row_start(r)] = 1.0;
        t[row_start(r) + r] = 1.0;
        for (int j = 0; j + 1 < r; ++j)
            t[row_start(r) + j + 1] = t[row_start(r - 1) + j] + t[row_start(r - 1) + j + 1];
    }
    return t;
}

binomial_rows kernel_binomials = build_binomial_rows();

// Replaces `count` rows by their k-th forward differences, in place: rows
// 0 to count - k - 1 hold them afterwards.
void forward_differences(double* rows, int count, int k, int dim)
{
    for (int level = 1; level <= k; ++level)
        for (int i = 0; i < count - level; ++i)
            for (int d = 0; d < dim; ++d) rows[i * dim + d] = rows[(i + 1) * dim + d] - rows[i * dim + d];
}

// d! / (d - k)!.
double falling_factorial(int d, int k)
{
    double f = 1.0;
    for (int i = 0; i < k; ++i) f *= d - i;
    return f;
}

// Value and derivatives at an end: from the first (at 0) or last (at 1)
// k + 1 coefficients, by forward differences in `work`.
void evaluate_at_end(double* out, bool at_one, const double* c, int order, int n, int dim, double* work)
{
    const int d = order - 1;
    for (int k = 0; k <= n; ++k) {
        // The k + 1 coefficients the k-th derivative at this end depends on.
        const int first = at_one ? d - k : 0;
        for (int i = 0; i <= k; ++i)
            for (int e = 0; e < dim; ++e) work[i * dim + e] = c[(first + i) * dim + e];
        forward_differences(work, k + 1, k, dim);
        const double f = falling_factorial(d, k);
        for (int e = 0; e < dim; ++e) out[k * dim + e] = f * work[e];
    }
}

}  // namespace

void BGE_init_binomial_table() { kernel_binomials = build_binomial_rows(); }

double BGE_binomial_extend(int row, int column, double* work)
{
    const int top = column < table_rows - 1 ? column : table_rows - 1;
    for (int j = 0; j <= column; ++j) work[j] = j <= top ? kernel_binomials[row_start(25) + j] : 0.0;
    for (int i = 26; i <= row; ++i) {
        const int high = i < column ? i : column;
        const int low = i + column - row > 1 ? i + column - row : 1;
        for (int j = high; j >= low; --j) work[j] += work[j - 1];
    }
    return work[column];
}

double BGE_binomial(int row, int column)
{
    // Outside the triangle (a column below 0 or past its row) the
    // coefficient is 0, not a read beside the table's row.
    if (row < 0 || column < 0 || column > row) return 0.0;
    if (row < table_rows) return kernel_binomials[row_start(row) + column];
    if (column == 0 || column == row) return 1.0;
    if (column == 1 || column == row - 1) return row;
    if (column >= row / 2) column = row - column;
    double* work = static_cast<double*>(BGE_alloc(static_cast<int>(sizeof(double)) * (column + 1)));
    const double value = BGE_binomial_extend(row, column, work);
    BGE_free(work);
    return value;
}

void BGE_bezier_eval_in(double* out, double x, const double* c, int order, int n, int dim, double* work)
{
    const int d = order - 1;
    for (int k = order; k <= n; ++k)
        for (int e = 0; e < dim; ++e) out[k * dim + e] = 0.0;
    if (n > d) n = d;

    if (std::fabs(x) <= RES_relative || std::fabs(x - 1.0) <= RES_relative) {
        evaluate_at_end(out, std::fabs(x) > RES_relative, c, order, n, dim, work);
        return;
    }

    const double y = 1.0 - x;
    switch (order) {
    case 1:
        for (int e = 0; e < dim; ++e) out[e] = c[e];
        return;
    case 2:
        for (int e = 0; e < dim; ++e) {
            out[e] = y * c[e] + x * c[dim + e];
            if (n >= 1) out[dim + e] = c[dim + e] - c[e];
        }
        return;
    case 3:
        for (int e = 0; e < dim; ++e) {
            const double c0 = c[e], c1 = c[dim + e], c2 = c[2 * dim + e];
            out[e] = y * y * c0 + 2.0 * x * y * c1 + x * x * c2;
            if (n >= 1) out[dim + e] = 2.0 * (x * c2 + (y - x) * c1 - y * c0);
            if (n >= 2) out[2 * dim + e] = 2.0 * (c2 - 2.0 * c1 + c0);
        }
        return;
    case 4:
        for (int e = 0; e < dim; ++e) {
            const double c0 = c[e], c1 = c[dim + e], c2 = c[2 * dim + e], c3 = c[3 * dim + e];
            out[e] = y * y * y * c0 + 3.0 * x * y * y * c1 + 3.0 * x * x * y * c2 + x * x * x * c3;
            if (n >= 1)
                out[dim + e] = 3.0 * (y * y * (c1 - c0) + 2.0 * x * y * (c2 - c1) + x * x * (c3 - c2));
            if (n >= 2) out[2 * dim + e] = 6.0 * (y * (c2 - 2.0 * c1 + c0) + x * (c3 - 2.0 * c2 + c1));
            if (n >= 3) out[3 * dim + e] = 6.0 * (c3 - 3.0 * c2 + 3.0 * c1 - c0);
        }
        return;
    default:
        break;
    }

    // Order 5 and more: powers of x and y after the coefficient rows; the
    // k-th derivative is d!/(d-k)! times the Bernstein sum of degree d - k
    // over the k-th differences of the coefficients.
    double* rows = work;
    double* xp = work + order * dim;
    double* yp = xp + order;
    xp[0] = 1.0;
    yp[0] = 1.0;
    for (int i = 1; i <= d; ++i) {
        xp[i] = xp[i - 1] * x;
        yp[i] = yp[i - 1] * y;
    }
    for (int i = 0; i < order * dim; ++i) rows[i] = c[i];
    for (int k = 0; k <= n; ++k) {
        if (k > 0) forward_differences(rows, order - k + 1, 1, dim);
        const int m = d - k;
        const double f = falling_factorial(d, k);
        for (int e = 0; e < dim; ++e) {
            double sum = 0.0;
            for (int j = 0; j <= m; ++j) sum += BGE_binomial(m, j) * xp[j] * yp[m - j] * rows[j * dim + e];
            out[k * dim + e] = f * sum;
        }
    }
}

void BGE_bezier_eval(double* out, double x, const double* c, int order, int n, int dim, double* work)
{
    if (work != nullptr) {
        BGE_bezier_eval_in(out, x, c, order, n, dim, work);
        return;
    }
    constexpr int stack_size = 72;
    const int needed = order * (dim + 2);
    if (needed <= stack_size) {
        double buffer[stack_size];
        BGE_bezier_eval_in(out, x, c, order, n, dim, buffer);
        return;
    }
    double* block = static_cast<double*>(BGE_alloc(static_cast<int>(sizeof(double)) * needed));
    BGE_bezier_eval_in(out, x, c, order, n, dim, block);
    BGE_free(block);
}
