// Knot location and Bezier spans: the span search behind every B-curve and
// B-surface evaluation, the search for the knot nearest a parameter, the
// in-place de Boor reduction of one span and knot insertion into one span.
//
// Invariants:
// - A span found by `BGE_is_bezier_span` lies inside the valid range: its
//   left knot is at or after the low-end knot and its right knot at or
//   before the high-end knot, so its 2p local knots and p + 1 vertices lie
//   inside the arrays of sound data, whatever the parameter and side flag.
// - Parameters within `RES_angular()` of a range end are that end; interior
//   knots are met exactly from the left and within the tolerance from the
//   right.
// Nothing here allocates.
#include "kernel/maths/bge.h"

#include "kernel/base/err.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "BGE";
constexpr const char* file_label = "BGE_DE_BOOR";

// The local knots of the span whose right knot is distinct knot `right`:
// positions p-1 down to 0 going left from knot right-1, p to 2p-1 going
// right from knot right.
void fill_local_knots(double* local, const BGE_mult* mult, const double* knots, int right, int p)
{
    int knot = right - 1;
    int copies = 0;
    for (int pos = p - 1; pos >= 0; --pos) {
        local[pos] = knots[knot];
        if (++copies == mult[knot]) {
            --knot;
            copies = 0;
        }
    }
    knot = right;
    copies = 0;
    for (int pos = p; pos < 2 * p; ++pos) {
        local[pos] = knots[knot];
        if (++copies == mult[knot]) {
            ++knot;
            copies = 0;
        }
    }
}

void combine_rows(double* target, double a, const double* first, double b, const double* second, int dim)
{
    for (int d = 0; d < dim; ++d) target[d] = a * first[d] + b * second[d];
}

void report_miniscule_denominator(const char* routine)
{
    ERR_report(module_name, file_label, routine, ERR_severe, 0, "Miniscule denominator");
}

void insert_to_left(double* rows, double* u, double t, int passes, int p, int dim)
{
    for (int i = 0; i < passes; ++i) {
        for (int k = 0; k <= p - i - 1; ++k) {
            const double denominator = u[p + k] - u[k];
            if (std::fabs(denominator) < RES_relative) report_miniscule_denominator("insert_to_left");
            const double a = (t - u[k]) / denominator;
            combine_rows(rows + k * dim, 1.0 - a, rows + k * dim, a, rows + (k + 1) * dim, dim);
        }
        for (int j = 0; j <= p - 2; ++j) u[j] = u[j + 1];
        t = u[p - 1];
    }
}

void insert_to_right(double* rows, double* u, double t, int passes, int p, int dim)
{
    for (int i = 0; i < passes; ++i) {
        if (i <= p - 1) {
            for (int k = 0; k <= p - i - 1; ++k) {
                const double denominator = u[2 * p - 1 - k] - u[p - 1 - k];
                if (std::fabs(denominator) < RES_relative) report_miniscule_denominator("insert_to_right");
                const double c = (t - u[p - 1 - k]) / denominator;
                combine_rows(rows + (p - k) * dim, c, rows + (p - k) * dim, 1.0 - c,
                             rows + (p - k - 1) * dim, dim);
            }
        }
        for (int j = 2 * p - 1; j >= p + 1; --j) u[j] = u[j - 1];
        t = u[p];
    }
}

}  // namespace

bool BGE_is_bezier_span(int* span_index, double* local_knots, int* left_mult, int* right_mult,
                        const BGE_mult* mult, const double* knots, int n_knots, int p,
                        int n_vertices, double t, bool periodic, bool on_right)
{
    const double tol = RES_angular();
    const int lo = BGE_knot_index_from_start(p + 1, n_knots, mult);
    const int hi = BGE_knot_index_from_end(p + 1, n_knots, mult);
    const double low = knots[lo];
    const double high = knots[hi];

    if (periodic) {
        const double period = high - low;
        if (t > high)
            t -= std::floor((t - low) / period) * period;
        else if (t < low)
            t += (std::floor((low - t) / period) + 1.0) * period;
    } else if (t < low - tol || t > high + tol) {
        const double end = t > high ? high : low;
        const interval range{low, high};
        ERR_report(module_name, file_label, "BGE_is_bezier_span", ERR_warning, 0,
                   "Parameter $f out of range $i\nSnapping to near end $f", t, range, end);
        t = end;
    }

    if (std::fabs(t - low) <= tol) t = low;
    if (std::fabs(t - high) <= tol) t = high;

    if (t == low && !on_right) {
        if (periodic)
            t = high;
        else
            ERR_report(module_name, file_label, "BGE_is_bezier_span", ERR_warning, 0,
                       "Passed parameter at left hand end of range \nwith on_right = false");
    } else if (t == high && on_right) {
        if (periodic)
            t = low;
        else
            ERR_report(module_name, file_label, "BGE_is_bezier_span", ERR_warning, 0,
                       "Passed parameter at right hand end of range \nwith on_right = true");
    }

    int right = 0;
    int sum = 0;
    while (right < n_knots && (knots[right] < t || (on_right && std::fabs(knots[right] - t) <= tol))) {
        sum += mult[right];
        ++right;
    }
    // The span asked for at a closed end does not exist; take the end span.
    if (right <= lo || right > hi) {
        right = right <= lo ? lo + 1 : hi;
        sum = BGE_mult_sum(mult, right - 1);
    }

    *span_index = sum - p - 1;
    *left_mult = mult[right - 1];
    *right_mult = mult[right];
    if (local_knots != nullptr) fill_local_knots(local_knots, mult, knots, right, p);
    return *left_mult >= p && *right_mult >= p;
}

int BGE_span_of_parm(const BGE_mult* mult, const double* knots, int n_knots, int p, int n_vertices,
                     double t, bool periodic, bool on_right)
{
    int span = 0;
    int left_mult = 0;
    int right_mult = 0;
    BGE_is_bezier_span(&span, nullptr, &left_mult, &right_mult, mult, knots, n_knots, p, n_vertices,
                       t, periodic, on_right);
    return span;
}

bool BGE_locate_knot(int* index, const double* knots, int count, double t)
{
    const double tol = RES_angular();
    int i = 0;
    while (i < count - 1 && t - knots[i] > tol) ++i;
    *index = i;
    return std::fabs(t - knots[i]) <= tol;
}

void BGE_de_boor_in_place(double* rows, int dim, int p, const double* u, double t)
{
    for (int i = 0; i < p; ++i) {
        for (int k = 0; k <= p - i - 1; ++k) {
            const double c = (t - u[i + k]) / (u[p + k] - u[i + k]);
            combine_rows(rows + k * dim, c, rows + (k + 1) * dim, 1.0 - c, rows + k * dim, dim);
        }
    }
}

void BGE_insert_knot_in_span(double* rows, int dim, int p, const double* u, double t, int r)
{
    // Level j starts at row level_start(j); level j has p + 1 - j rows.
    auto level_start = [p](int j) { return j * (p + 1) - j * (j - 1) / 2; };
    auto row = [rows, dim](int index) { return rows + index * dim; };

    for (int j = 0; j < r; ++j) {
        const int from = level_start(j);
        const int to = level_start(j + 1);
        for (int k = 0; k <= p - j - 1; ++k) {
            const double h = (t - u[j + k]) / (u[p + k] - u[j + k]);
            combine_rows(row(to + k), 1.0 - h, row(from + k), h, row(from + k + 1), dim);
        }
    }

    auto copy_row = [&](int target, int source) {
        for (int d = 0; d < dim; ++d) row(target)[d] = row(source)[d];
    };
    // Rows 1 to p come from levels 1 to r, all stored after row p; the tail
    // rows p + 1 to p + r - 1 come from the last rows of levels r - 1 down
    // to 1, which all lie at row 2p or beyond, so this order reads every
    // source before it is overwritten.
    for (int j = 1; j <= r - 1; ++j) copy_row(j, level_start(j));
    for (int k = 0; k <= p - r; ++k) copy_row(r + k, level_start(r) + k);
    for (int q = 1; q <= r - 1; ++q) {
        const int j = r - q;
        copy_row(p + q, level_start(j) + p - j);
    }
}

void BGE_insert_knot(double* rows, double* local_knots, double t, int passes, int p, int dim,
                     bool to_right)
{
    if (to_right)
        insert_to_right(rows, local_knots, t, passes, p, dim);
    else
        insert_to_left(rows, local_knots, t, passes, p, dim);
}
