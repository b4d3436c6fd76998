// The inner steps of knot removal from a B-spline curve (Tiller's method):
// new control points computed from the left and from the right of the knot,
// and the commit that accepts a removal when the two estimates agree.
//
// Invariants: control points never move while knots are removed; a removal
// marks exactly one point and lowers one multiplicity by one, so live
// positions and expanded knot positions stay in step. A refused commit
// changes nothing. A removal pass whose end lies behind its fixed neighbour
// (or before the first row) is refused with a mild report.
#include "kernel/maths/bge.h"

#include "kernel/base/err.h"

#include <algorithm>

namespace {

double squared_distance(const double* a, const double* b, int dim)
{
    double sum = 0.0;
    for (int j = 0; j < dim; ++j) sum += (a[j] - b[j]) * (a[j] - b[j]);
    return sum;
}

}  // namespace

int BGE__live_row(const unsigned char* marks, int position)
{
    int row = 0;
    for (int live = -1;; ++row) {
        if (marks[row] == 0 && ++live == position) return row;
    }
}

double BGE__removal_weight(int i, double u, const double* knots, const BGE_mult* mult, int n, int side)
{
    const double a = knots[BGE_knot_index_past(mult, i)];
    const double b = knots[BGE_knot_index_past(mult, i + n)];
    return side == 0 ? (b - a) / (u - a) : (b - a) / (b - u);
}

int BGE__removal_points_one_side(int* count, double* out, int start, int end, const double* vertices,
                                 const unsigned char* marks, double u, const double* knots, const BGE_mult* mult,
                                 int n, int dim, int side)
{
    const int step = side == 0 ? 1 : -1;
    int k = start - step;
    *count = 0;
    // The walk only reaches `end` stepping away from the fixed neighbour; an
    // end behind it, or a position before the first row, would walk (and
    // write) without bound.
    if (k < 0 || end < 0 || (end - k) * step < 0) {
        ERR_report("BGE", "BGE_KNOT_REMOVAL", "BGE__removal_points_one_side", ERR_mild_internal, 0,
                   "Removal pass from $d to $d cannot be walked on side $d", start, end, side);
        return -1;
    }
    const double* fixed = vertices + static_cast<std::ptrdiff_t>(BGE__live_row(marks, k)) * dim;
    std::copy(fixed, fixed + dim, out);
    int c = 0;
    while (k != end) {
        k += step;
        const double x = BGE__removal_weight(k, u, knots, mult, n, side);
        const double* p = vertices + static_cast<std::ptrdiff_t>(BGE__live_row(marks, k)) * dim;
        const double* previous = out + static_cast<std::ptrdiff_t>(c) * dim;
        double* next = out + static_cast<std::ptrdiff_t>(c + 1) * dim;
        for (int j = 0; j < dim; ++j) next[j] = (1.0 - x) * previous[j] + x * p[j];
        ++c;
    }
    *count = c;
    return c;
}

int BGE__commit_knot_removal(double* vertices, unsigned char* marks, BGE_mult* mult, const double* left,
                             const double* right, int position, int knot_index, int dim, double tolerance)
{
    const double tolerance_squared = tolerance * tolerance;
    if (squared_distance(left + dim, right, dim) > tolerance_squared) return 0;
    if (squared_distance(left, right + dim, dim) > tolerance_squared) return 0;
    const int below = BGE__live_row(marks, position - 1);
    const int removed = BGE__live_row(marks, position);
    const int above = BGE__live_row(marks, position + 1);
    marks[removed] = 1;
    std::copy(left, left + dim, vertices + static_cast<std::ptrdiff_t>(below) * dim);
    std::copy(right, right + dim, vertices + static_cast<std::ptrdiff_t>(above) * dim);
    --mult[knot_index];
    return 1;
}
