// Knot removal from fitted B-curves: a thinner copy of the data within a
// tolerance. The input is only read; the knot removal works on copies of
// its arrays (on the stack for small curves, in work memory beyond, given
// back on every way out).
#include "kernel/construct/cns.h"

#include "kernel/geometry/bcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr int stack_values = 80;
constexpr int stack_knots = 20;

// Stack room when it suffices, else a work block freed with the scope.
template <class T, int N>
class scratch {
public:
    explicit scratch(int n)
    {
        if (n > N) block_ = static_cast<T*>(BGE_alloc(n * static_cast<int>(sizeof(T))));
    }
    ~scratch()
    {
        if (block_ != nullptr) BGE_free(block_);
    }
    scratch(const scratch&) = delete;
    scratch& operator=(const scratch&) = delete;
    T* get() { return block_ != nullptr ? block_ : local_; }

private:
    T local_[N]{};
    T* block_ = nullptr;
};

// The tolerance on homogeneous vertex values that keeps the points within
// `tolerance`: scaled by the smallest weight over one more than the
// largest point length.
double rational_tolerance(const NURBS_CURVE_s* curve, double tolerance)
{
    const int d = curve->vertex_dim;
    const double* v = curve->bspline_vertices->vertices;
    double largest = 0.0;
    double smallest_weight = RES_size();
    for (int i = 0; i < curve->n_vertices; ++i) {
        const double w = v[i * d + d - 1];
        double sq = 0.0;
        for (int k = 0; k < std::min(d - 1, 3); ++k) sq += (v[i * d + k] / w) * (v[i * d + k] / w);
        largest = std::max(largest, std::sqrt(sq));
        smallest_weight = std::min(smallest_weight, std::fabs(w));
    }
    return tolerance * smallest_weight / (largest + 1.0);
}

}  // namespace

int CNS_crvfit_remove_knots(NURBS_CURVE_s** out, const NURBS_CURVE_s* curve, double tolerance)
{
    const int p = curve->degree;
    const int d = curve->vertex_dim;
    const int n_vertices = curve->n_vertices;
    const int n_knots = curve->n_knots;
    if (n_vertices == p + 1) return 1;

    scratch<double, stack_values> vertices(n_vertices * d);
    scratch<double, stack_knots> knots(n_knots);
    scratch<BGE_mult, stack_knots> mult(n_knots);
    std::copy_n(curve->bspline_vertices->vertices, n_vertices * d, vertices.get());
    std::copy_n(curve->knots->knots, n_knots, knots.get());
    std::copy_n(curve->knot_mult->mult, n_knots, mult.get());
    if (curve->rational) tolerance = rational_tolerance(curve, tolerance);

    int new_vertices = n_vertices;
    int new_knots = n_knots;
    if (!BCU_remove_knots(&new_vertices, &new_knots, vertices.get(), knots.get(), mult.get(), n_vertices, n_knots,
                          p, d, tolerance))
        return 1;

    NURBS_CURVE_s* thin = BGE_create_nurbs_curve(new_vertices * d, new_knots);
    thin->degree = curve->degree;
    thin->vertex_dim = curve->vertex_dim;
    thin->periodic = curve->periodic;
    thin->closed = curve->closed;
    thin->rational = curve->rational;
    thin->curve_form = curve->curve_form;
    thin->n_vertices = static_cast<std::int16_t>(new_vertices);
    thin->n_knots = static_cast<std::int16_t>(new_knots);
    std::copy_n(knots.get(), new_knots, thin->knots->knots);
    std::copy_n(mult.get(), new_knots, thin->knot_mult->mult);
    std::copy_n(vertices.get(), new_vertices * d, thin->bspline_vertices->vertices);
    thin->knot_type = static_cast<decltype(thin->knot_type)>(
        BGE_classify_knots(p, new_knots, thin->knots->knots, thin->knot_mult->mult));
    *out = thin;
    return 0;
}
