// Bounds of the first derivative of a B-curve over a range of its knot
// spans: a cone of directions holding every tangent and a bound of its
// length, from the legs of the control polygon (the derivative's control
// polygon is p (P(i+1) - P(i)) / (k(i+p+1) - k(i+1))).
//
// Invariants: legs no longer than 0.01 RES_linear carry no direction and
// add nothing to the cone; a cone whose cosine falls below RES_angular (past
// a half-space) becomes every direction (-1), as for B-surfaces, since the
// tangents are positive mixtures of the legs; legs over a zero knot width add nothing to the
// bound; a refused request leaves the caller's outputs untouched.
#include "kernel/maths/bcu.h"

#include "kernel/base/err.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "BCU";
constexpr const char* file_label = "BCU_BOUND_DERIVS";

// Vertex i as a point: up to three coordinates, divided by the weight.
vector point_of(const NURBS_CURVE_s* curve, int i)
{
    const int dim = curve->vertex_dim;
    const double* p = curve->bspline_vertices->vertices + static_cast<long long>(i) * dim;
    const int values = curve->rational ? dim - 1 : dim;
    double c[3] = {0.0, 0.0, 0.0};
    for (int k = 0; k < values && k < 3; ++k) c[k] = curve->rational ? p[k] / p[dim - 1] : p[k];
    return {c[0], c[1], c[2]};
}

// Walks the legs of the window, widening the cone and raising the bound
// (either may be null).
void bound_legs(direction_cone* cone, double* bound, const NURBS_CURVE_s* curve, int first_vertex, int count)
{
    const int p = curve->degree;
    const BGE_mult* m = curve->knot_mult->mult;
    const double* knots = curve->knots->knots;
    const double min_leg = 0.01 * RES_linear();
    direction_cone c = null_direction_cone;
    double b = 0.0;
    for (int i = first_vertex; i + 1 < first_vertex + count; ++i) {
        const vector d = point_of(curve, i + 1) - point_of(curve, i);
        const double length = std::sqrt(dot(d, d));
        if (cone != nullptr && length > min_leg && c.cosine != -1.0) {
            BGE_extend_direction_cone(&c, (1.0 / length) * d);
            // A cone past a half-space is not convex: positive mixtures of
            // its legs, which the tangents are, may leave it.
            if (c.cosine < RES_angular()) c.cosine = -1.0;
        }
        if (bound != nullptr) {
            const double width = knots[BGE_knot_index_past(m, i + p + 1)] - knots[BGE_knot_index_past(m, i + 1)];
            if (width != 0.0 && length / width > b) b = length / width;
        }
    }
    if (cone != nullptr) *cone = c;
    if (bound != nullptr) *bound = b * p;
}

}  // namespace

int BCU_bound_derivs(direction_cone* cone, double* bound, const NURBS_CURVE_s* curve, int order, int first,
                     int last)
{
    if (order != 1)
        ERR_report(module_name, file_label, "BCU_bound_derivs", ERR_mild_internal, 0,
                   "As yet only implemented for 1st derivative.");
    if (cone == nullptr && bound == nullptr) {
        ERR_report(module_name, file_label, "BCU_bound_derivs", ERR_mild_internal, 0, "No information requested.");
        return 1;
    }
    int first_vertex = 0;
    int count = 0;
    if (!BGE_vertex_window(&first_vertex, &count, curve->knot_mult->mult, curve->degree, curve->n_knots,
                           curve->n_vertices, first, last)) {
        ERR_report(module_name, file_label, "BCU_bound_derivs", ERR_mild_internal, 0,
                   "Unsuitable knot indices - exiting");
        return 1;
    }
    if (cone != nullptr && bound != nullptr)
        BCU_bound_first_derivs(cone, bound, curve, first_vertex, count);
    else if (cone != nullptr)
        BCU_derivative_cone(cone, curve, first_vertex, count);
    else
        BCU_derivative_bound(bound, curve, first_vertex, count);
    return 0;
}

void BCU_bound_first_derivs(direction_cone* cone, double* bound, const NURBS_CURVE_s* curve, int first_vertex,
                            int count)
{
    bound_legs(cone, bound, curve, first_vertex, count);
}

void BCU_derivative_cone(direction_cone* cone, const NURBS_CURVE_s* curve, int first_vertex, int count)
{
    bound_legs(cone, nullptr, curve, first_vertex, count);
}

void BCU_derivative_bound(double* bound, const NURBS_CURVE_s* curve, int first_vertex, int count)
{
    bound_legs(nullptr, bound, curve, first_vertex, count);
}
