// Dense linear solvers: square systems with several right-hand sides by
// Gaussian elimination with scaled partial pivoting (a 2x2 system with one
// right-hand side by Cramer's rule), and over-determined systems in at most
// six variables by the normal equations and a Cholesky factorisation.
//
// Invariants:
// - a solver never divides by a pivot that is negligible by `RES_relative`:
//   it answers false instead, with no report, and leaves its output as it
//   was;
// - the caller's A and b are never changed (`MAT_eliminate` and
//   `MAT_cholesky`, which work in place, are given copies);
// - work arrays live on the stack while they fit; larger ones come from a
//   temporary frame of the node store opened on first need and cleared
//   before the solver returns (a solver answers false when the store has no
//   memory for them, or when they are larger than one block of the store
//   may be: their sizes are counted in 64 bits). No fixed array is indexed
//   beyond its size.
#include "kernel/maths/mat.h"

#include "kernel/data/ds.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

// Stack capacities of the elimination's work arrays, in doubles.
constexpr int matrix_capacity = 36;
constexpr int rhs_capacity = 6;
constexpr int scale_capacity = 6;

// Whether p and q cancel: their signed ratio (the smaller magnitude over the
// larger) is within `RES_relative` of 1; equal magnitudes cancel only when
// p == q.
bool products_cancel(double p, double q) { return RES_equal_relative(p, q); }

// Work memory of the node store comes from the current temporary frame.
constexpr int work_placement = 2;

// Whether `count` doubles fit one block of the node store: larger work
// arrays are never asked for (a solver answers false, as when the store
// has no memory for them).
bool fits_one_block(long long count)
{
    return count >= 0 && count <= DS_max_allocation_bytes / static_cast<long long>(sizeof(double));
}

// Releases the temporary frame of a solve, and every block taken in it,
// when one was opened.
void clear_work(node* mark, bool mark_taken)
{
    if (mark_taken) DS_temp_clear(mark);
}

bool solve_two_by_two(double* x, const double* a, const double* b)
{
    const double p1 = a[3] * a[0];
    const double p2 = a[1] * a[2];
    const double det = p1 - p2;
    const double x0n = a[3] * b[0] - a[1] * b[1];
    const double x1n = a[0] * b[1] - b[0] * a[2];
    if (std::fabs(det) < 1.0) {
        const double bound = RES_huge * std::fabs(det);
        if (std::fabs(x0n) >= bound || std::fabs(x1n) >= bound) return false;
        if (products_cancel(p1, p2)) return false;
        if (std::fabs(det) <= RES_relative) return false;
    }
    x[0] = x0n / det;
    x[1] = x1n / det;
    return true;
}

}  // namespace

double* MAT_work_array(node*& mark, bool& mark_taken, double* stack_buffer, int capacity, int needed)
{
    if (needed <= capacity && needed >= 0) return stack_buffer;
    if (!fits_one_block(needed)) return nullptr;
    // Work memory of the node store: a temporary frame opened on first need,
    // then a block of the current frame, freed when the frame is cleared.
    if (!mark_taken) {
        // A null mark would clear the whole chain: no frame, no block.
        mark = DS_temp_mark();
        if (mark == nullptr) return nullptr;
        mark_taken = true;
    }
    return static_cast<double*>(
        DS_alloc(static_cast<int>(needed * static_cast<long long>(sizeof(double))), work_placement, nullptr));
}

void MAT_copy_reals(double* to, const double* from, int count) { std::copy(from, from + count, to); }

void MAT_swap_reals(double& a, double& b) { std::swap(a, b); }

bool MAT_solve_linear_system(double* x, const double* a, const double* b, int n, int m)
{
    if (n < 1 || m < 1) return false;
    if (n == 2 && m == 1) return solve_two_by_two(x, a, b);

    node* mark = nullptr;
    bool mark_taken = false;
    double a_stack[matrix_capacity];
    double b_stack[rhs_capacity];
    // Counted in 64 bits: a system whose arrays no block can hold is not
    // solved, and nothing of it is read.
    const long long a_count = static_cast<long long>(n) * n;
    const long long b_count = static_cast<long long>(n) * m;
    if (!fits_one_block(a_count) || !fits_one_block(b_count)) return false;
    double* a_work = MAT_work_array(mark, mark_taken, a_stack, matrix_capacity, static_cast<int>(a_count));
    double* b_work = MAT_work_array(mark, mark_taken, b_stack, rhs_capacity, static_cast<int>(b_count));
    if (a_work == nullptr || b_work == nullptr) {
        // No work memory (the store has reported, or the size passed one
        // block): nothing is solved.
        clear_work(mark, mark_taken);
        return false;
    }
    MAT_copy_reals(a_work, a, n * n);
    MAT_copy_reals(b_work, b, n * m);
    const bool solved = MAT_eliminate(a_work, b_work, n, m);
    if (solved) MAT_back_substitute(x, a_work, b_work, n, m);
    clear_work(mark, mark_taken);
    return solved;
}

bool MAT_eliminate(double* a, double* b, int n, int m)
{
    if (n < 1 || m < 1) return false;
    node* mark = nullptr;
    bool mark_taken = false;
    double s_stack[scale_capacity];
    double* s = MAT_work_array(mark, mark_taken, s_stack, scale_capacity, n);
    if (s == nullptr) {
        // No work memory (the store has reported, or the size passed one
        // block): nothing is eliminated.
        clear_work(mark, mark_taken);
        return false;
    }

    bool regular = true;
    for (int i = 0; i < n && regular; ++i) {
        s[i] = 0.0;
        for (int j = 0; j < n; ++j) s[i] = std::max(s[i], std::fabs(a[i * n + j]));
        if (s[i] <= RES_relative) regular = false;
    }
    for (int c = 0; c + 1 < n && regular; ++c) {
        int pivot = c;
        double largest = std::fabs(a[c * n + c]) / s[c];
        for (int r = c + 1; r < n; ++r) {
            const double scaled = std::fabs(a[r * n + c]) / s[r];
            if (scaled > largest) {
                largest = scaled;
                pivot = r;
            }
        }
        if (largest <= RES_relative) {
            regular = false;
            break;
        }
        if (pivot != c) {
            for (int j = 0; j < n; ++j) MAT_swap_reals(a[pivot * n + j], a[c * n + j]);
            for (int j = 0; j < m; ++j) MAT_swap_reals(b[pivot * m + j], b[c * m + j]);
            MAT_swap_reals(s[pivot], s[c]);
        }
        for (int i = c + 1; i < n; ++i) {
            const double f = a[i * n + c] / a[c * n + c];
            for (int j = c; j < n; ++j) a[i * n + j] -= f * a[c * n + j];
            for (int j = 0; j < m; ++j) b[i * m + j] -= f * b[c * m + j];
        }
    }
    if (regular && !(std::fabs(a[(n - 1) * n + (n - 1)]) / s[n - 1] > RES_relative)) regular = false;
    clear_work(mark, mark_taken);
    return regular;
}

void MAT_back_substitute(double* x, const double* a, const double* b, int n, int m)
{
    for (int col = 0; col < m; ++col) {
        for (int i = n - 1; i >= 0; --i) {
            double sum = b[i * m + col];
            for (int j = i + 1; j < n; ++j) sum -= a[i * n + j] * x[j * m + col];
            x[i * m + col] = sum / a[i * n + i];
        }
    }
}

void MAT_normal_matrix(double* out, const double* a, const double* b, int rows, int n, int n2)
{
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n2; ++j) {
            double sum = 0.0;
            for (int k = 0; k < rows; ++k) sum += a[k * n + i] * b[k * n2 + j];
            out[i * n2 + j] = sum;
        }
    }
}

void MAT_normal_rhs(double* out, const double* a, const double* b, int rows, int n)
{
    for (int i = 0; i < n; ++i) {
        double sum = 0.0;
        for (int k = 0; k < rows; ++k) sum += a[k * n + i] * b[k];
        out[i] = sum;
    }
}

bool MAT_cholesky(double* nm, int n)
{
    for (int i = 0; i < n; ++i) {
        double q = 0.0;
        for (int k = 0; k < i; ++k) q += nm[i * n + k] * nm[i * n + k];
        const double d = nm[i * n + i];
        // The pivot d - q must be positive and not lost in the rounding of
        // d and q; otherwise the matrix is not (numerically) positive
        // definite.
        if (products_cancel(q, d) || !(d - q > 0.0)) return false;
        nm[i * n + i] = AGA_sqrt(d - q);
        for (int j = i + 1; j < n; ++j) {
            double v = nm[j * n + i];
            for (int k = 0; k < i; ++k) v -= nm[j * n + k] * nm[i * n + k];
            v /= nm[i * n + i];
            nm[i * n + j] = v;
            nm[j * n + i] = v;
        }
    }
    return true;
}

void MAT_forward_substitute(double* y, const double* l, const double* c, int n)
{
    for (int i = 0; i < n; ++i) {
        double sum = c[i];
        for (int k = 0; k < i; ++k) sum -= l[i * n + k] * y[k];
        y[i] = sum / l[i * n + i];
    }
}

bool MAT_least_squares(double* x, const double* a, const double* b, int rows, int n)
{
    if (n < 1 || n > MAT_least_squares_max || rows < 1) return false;
    double normal[MAT_least_squares_max * MAT_least_squares_max];
    double rhs[MAT_least_squares_max];
    double y[MAT_least_squares_max];
    MAT_normal_matrix(normal, a, a, rows, n, n);
    MAT_normal_rhs(rhs, a, b, rows, n);
    if (!MAT_cholesky(normal, n)) return false;
    MAT_forward_substitute(y, normal, rhs, n);
    MAT_back_substitute(x, normal, y, n, 1);
    return true;
}
