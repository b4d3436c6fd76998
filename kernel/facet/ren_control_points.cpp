// REN_CONTROL_POINTS: small routines on arrays of control points shared by
// many modules: homogeneous and Cartesian forms, the spread of rational
// weights, sub-segments, splits and halves of Bezier control polygons, and
// the transpose of a grid of points.
//
// A control point has `dim` doubles: (x, y, z), or (X, Y, Z, w) for
// rational geometry, the Cartesian point being (X / w, Y / w, Z / w).
// Order is the number of points of a Bezier segment over [0, 1]. No routine
// reads beyond `count` (or order) points of its input.
#include "kernel/facet/ren.h"

#include "kernel/base/err.h"
#include "kernel/data/ds.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Work memory for `n` doubles: on the stack up to the local size, else a
// block of the current temporary frame freed on every exit.
template <int local_size>
class scratch_doubles {
public:
    explicit scratch_doubles(int n)
    {
        if (n > local_size) {
            block_ = DS_alloc(static_cast<int>(sizeof(double)) * n, 2, nullptr);
            data_ = static_cast<double*>(block_);
        }
    }
    ~scratch_doubles()
    {
        if (block_ != nullptr) DS_free(block_);
    }
    scratch_doubles(const scratch_doubles&) = delete;
    scratch_doubles& operator=(const scratch_doubles&) = delete;
    double* data() { return data_; }

private:
    double local_[local_size];
    double* data_ = local_;
    void* block_ = nullptr;
};

double binomial(int n, int k)
{
    double c = 1.0;
    for (int j = 1; j <= k; ++j) c = c * (n - k + j) / j;
    return c;
}

// Fills t[j] = C(n, j) x^j (1 - x)^(n - j) for j = 0 .. last. Each term
// follows from the one before by the ratio (n - j) / (j + 1) x / (1 - x)
// while the product stays above small_product in size; a smaller one is
// recomputed from integer powers, where the ratios would lose it to
// underflow or divide by 1 - x = 0.
void bernstein_products(double* t, int n, double x, int last)
{
    constexpr double small_product = 1.5987211554602254e-14;
    const double y = 1.0 - x;
    double coefficient = 1.0;
    t[0] = AGA_int_power(y, n);
    for (int j = 0; j < last; ++j) {
        coefficient = coefficient * (n - j) / (j + 1);
        double next = 0.0;
        bool by_ratio = std::fabs(t[j]) > small_product && y != 0.0;
        if (by_ratio) {
            next = t[j] * (static_cast<double>(n - j) / (j + 1)) * (x / y);
            by_ratio = std::fabs(next) > small_product;
        }
        if (!by_ratio) next = coefficient * AGA_int_power(x, j + 1) * AGA_int_power(y, n - j - 1);
        t[j + 1] = next;
    }
}

}  // namespace

void REN_points_to_homogeneous(double* out, const double* in, int count)
{
    for (int i = 0; i < count; ++i) {
        const double w = in[4 * i + 3];
        out[4 * i] = in[4 * i] * w;
        out[4 * i + 1] = in[4 * i + 1] * w;
        out[4 * i + 2] = in[4 * i + 2] * w;
        out[4 * i + 3] = w;
    }
}

void REN_points_from_homogeneous(double* out, const double* in, int count, int dim)
{
    if (count <= 0) return;
    if (dim != 4) {
        std::copy(in, in + static_cast<std::size_t>(count) * dim, out);
        return;
    }
    for (int i = 0; i < count; ++i) {
        const double w = in[4 * i + 3] == 0.0 ? 1.0 : in[4 * i + 3];
        out[3 * i] = in[4 * i] / w;
        out[3 * i + 1] = in[4 * i + 1] / w;
        out[3 * i + 2] = in[4 * i + 2] / w;
    }
}

bool REN_weights_nearly_uniform(const double* points, int count)
{
    // No point to read: no spread of weights.
    if (count <= 0) return true;
    scratch_doubles<3 * 36> cartesian(3 * count);
    double* p = cartesian.data();
    REN_points_from_homogeneous(p, points, count, 4);
    vector centre{0.0, 0.0, 0.0};
    for (int i = 0; i < count; ++i) centre = centre + vector{p[3 * i], p[3 * i + 1], p[3 * i + 2]};
    centre = (1.0 / count) * centre;
    double spread = 0.0;
    for (int i = 0; i < count; ++i) {
        const vector d = vector{p[3 * i], p[3 * i + 1], p[3 * i + 2]} - centre;
        spread = std::max(spread, std::sqrt(dot(d, d)));
    }
    double low = points[3], high = points[3];
    for (int i = 1; i < count; ++i) {
        low = std::min(low, points[4 * i + 3]);
        high = std::max(high, points[4 * i + 3]);
    }
    return std::fabs((high - low) * spread) <= RES_linear();
}

void REN_bezier_subsegment(double* out, const double* in, int dim, int order, double a, double b)
{
    const int m = order - 1;
    std::fill(out, out + static_cast<std::size_t>(order) * dim, 0.0);
    std::vector<double> ta(static_cast<std::size_t>(order)), tb(static_cast<std::size_t>(order));
    for (int i = 0; i < order; ++i) {
        // Point i is the polar form at a (m - i times) and b (i times): input
        // point p + q weighted by C(m - i, p) a^p (1 - a)^(m - i - p) times
        // C(i, q) b^q (1 - b)^(i - q). At a = 0 only p = 0 remains, at b = 1
        // only q = i.
        const int k = m - i;
        const int pa = a == 0.0 ? 0 : k;
        const int qb = b == 1.0 ? i : 0;
        bernstein_products(ta.data(), k, a, pa);
        if (qb == i) {
            tb[static_cast<std::size_t>(i)] = 1.0;
        } else {
            bernstein_products(tb.data(), i, b, i);
        }
        for (int p = 0; p <= pa; ++p) {
            const double wa = ta[static_cast<std::size_t>(p)];
            if (wa == 0.0) continue;
            for (int q = qb; q <= i; ++q) {
                const double w = wa * tb[static_cast<std::size_t>(q)];
                if (w == 0.0) continue;
                for (int d = 0; d < dim; ++d) out[i * dim + d] += w * in[(p + q) * dim + d];
            }
        }
    }
}

void REN_bezier_split(double* left, double* right, const double* in, int dim, int order, double x)
{
    const int m = order - 1;
    std::fill(left, left + static_cast<std::size_t>(order) * dim, 0.0);
    std::fill(right, right + static_cast<std::size_t>(order) * dim, 0.0);
    for (int i = 0; i <= m; ++i) {
        for (int c = 0; c <= i; ++c) {
            const double coefficient = binomial(i, c);
            // Left point i: the polar form at x (i times) and 0.
            const double wl = coefficient * std::pow(x, c) * std::pow(1.0 - x, i - c);
            // Right point m - i: the polar form at x (i times) and 1; the
            // input point m - c takes weight x^(i - c) (1 - x)^c.
            const double wr = coefficient * std::pow(x, i - c) * std::pow(1.0 - x, c);
            for (int d = 0; d < dim; ++d) {
                left[i * dim + d] += wl * in[c * dim + d];
                right[(m - i) * dim + d] += wr * in[(m - c) * dim + d];
            }
        }
    }
}

void REN_bezier_halve(double* first, double* second, const double* in, int dim, int order)
{
    if (order < 2) {
        ERR_report("REN", "REN_CONTROL_POINTS", "REN_bezier_halve", ERR_mild_internal, 0,
                   "order $d cannot be halved", order);
        return;
    }
    const int m = order - 1;
    // Level 1 reads the input once; the second half's array then holds the
    // working level, which shrinks by one point at its end per level.
    const std::vector<double> start(in, in + dim), last(in + m * dim, in + order * dim);
    for (int j = 0; j < m; ++j)
        for (int d = 0; d < dim; ++d) second[j * dim + d] = 0.5 * (in[j * dim + d] + in[(j + 1) * dim + d]);
    for (int d = 0; d < dim; ++d) first[d] = start[static_cast<std::size_t>(d)];
    for (int d = 0; d < dim; ++d) second[m * dim + d] = last[static_cast<std::size_t>(d)];
    // Working points j = 0 .. width - 1 of the level; the second half's tail
    // is filled from the end of each level.
    std::vector<double> work(second, second + m * dim);
    for (int level = 1; level <= m; ++level) {
        const int width = m - level + 1;
        for (int d = 0; d < dim; ++d) first[level * dim + d] = work[static_cast<std::size_t>(d)];
        for (int d = 0; d < dim; ++d)
            second[(m - level) * dim + d] = work[static_cast<std::size_t>((width - 1) * dim + d)];
        for (int j = 0; j + 1 < width; ++j)
            for (int d = 0; d < dim; ++d)
                work[static_cast<std::size_t>(j * dim + d)] =
                    0.5 * (work[static_cast<std::size_t>(j * dim + d)] +
                           work[static_cast<std::size_t>((j + 1) * dim + d)]);
    }
}

void REN_transpose_point_grid(double* out, const double* in, int dim, int columns, int rows)
{
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            for (int d = 0; d < dim; ++d) out[(c * rows + r) * dim + d] = in[(r * columns + c) * dim + d];
}
