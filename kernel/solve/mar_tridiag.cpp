// Tridiagonal systems of spline interpolation. An open system is solved by
// elimination and back substitution without pivoting; a cyclic one, whose
// corner entries wrap round, is written out as a dense matrix for
// `MAT_solve_linear_system`.
//
// Invariants:
// - A system is refused (false) before anything is divided by a pivot that
//   is 0 or not finite; the right-hand sides are then left as they were.
// - The dense matrix and the solution of a cyclic system stay in the
//   caller's frame while each holds at most 36 values; larger ones take
//   work memory that is freed on every way out.
#include "kernel/solve/mar.h"

#include "kernel/data/ds.h"
#include "kernel/maths/mat.h"

#include <algorithm>
#include <cmath>

namespace {

// Values held in the caller's frame before work memory is taken.
constexpr int on_stack = 36;

bool usable_pivot(double d) { return d != 0.0 && std::isfinite(d); }

}  // namespace

bool solve_tridiagonal(double* rhs, double* sub, double* diag, const double* super, int n, int m)
{
    if (n < 1 || m < 1) return false;
    for (int k = 1; k < n; ++k) {
        if (!usable_pivot(diag[k - 1])) return false;
        const double l = sub[k] / diag[k - 1];
        sub[k] = l;
        diag[k] -= l * super[k - 1];
    }
    if (!usable_pivot(diag[n - 1])) return false;

    for (int j = 0; j < m; ++j) {
        double* y = rhs + j;  // column j: y[k * m]
        for (int k = 1; k < n; ++k) y[k * m] -= sub[k] * y[(k - 1) * m];
        y[(n - 1) * m] /= diag[n - 1];
        for (int k = n - 2; k >= 0; --k) y[k * m] = (y[k * m] - super[k] * y[(k + 1) * m]) / diag[k];
    }
    return true;
}

bool solve_cyclic_tridiagonal(double* rhs, const double* sub, const double* diag, const double* super, int n, int m)
{
    // Below three unknowns the corner entries would fall on the band itself
    // (for one unknown outside the matrix).
    if (n < 3 || m < 1) return false;
    DS_scratch_array<double, on_stack> matrix(n * n);
    DS_scratch_array<double, on_stack> solution(n * m);
    double* a = matrix.data();
    std::fill(a, a + n * n, 0.0);
    for (int k = 0; k < n; ++k) {
        double* row = a + k * n;
        row[k] = diag[k];
        row[k == 0 ? n - 1 : k - 1] = sub[k];
        row[k == n - 1 ? 0 : k + 1] = super[k];
    }
    if (!MAT_solve_linear_system(solution.data(), a, rhs, n, m)) return false;
    std::copy(solution.data(), solution.data() + n * m, rhs);
    return true;
}
