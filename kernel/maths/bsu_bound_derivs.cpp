// Bounds of a first partial derivative of a B-surface over ranges of its
// knot spans: a cone holding every direction of P_u (or P_v) and a bound of
// its length, from the differences of neighbouring control vertices (the
// control net of the derivative).
//
// Invariants: differences no longer than 0.01 RES_linear carry no
// direction; once the cone's cosine falls below RES_angular it is -1 (every
// direction) and takes no more directions; pairs over a zero knot width add
// nothing to the bound; a refused request leaves the outputs untouched.
#include "kernel/maths/bsu.h"

#include "kernel/base/err.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "BSU";
constexpr const char* file_label = "BSU_BOUND_DERIVS";

vector point_of(const NURBS_SURF_s* surf, int i, int j)
{
    const int dim = surf->vertex_dim;
    const double* p = surf->bspline_vertices->vertices + (static_cast<long long>(i) * surf->n_v_vertices + j) * dim;
    const int values = surf->rational ? dim - 1 : dim;
    double c[3] = {0.0, 0.0, 0.0};
    for (int k = 0; k < values && k < 3; ++k) c[k] = surf->rational ? p[k] / p[dim - 1] : p[k];
    return {c[0], c[1], c[2]};
}

}  // namespace

int BSU_bound_derivs(direction_cone* cone, double* bound, const NURBS_SURF_s* surf, int u_order, int v_order,
                     int u_first, int u_last, int v_first, int v_last)
{
    if (u_order > 1 || v_order > 1 || u_order == v_order)
        ERR_report(module_name, file_label, "BSU_bound_derivs", ERR_mild_internal, 0,
                   "As yet only implemented for 1st derivative.");
    if (cone == nullptr && bound == nullptr) {
        ERR_report(module_name, file_label, "BSU_bound_derivs", ERR_mild_internal, 0, "No information requested.");
        return 1;
    }
    int row = 0;
    int n_rows = 0;
    int column = 0;
    int n_columns = 0;
    if (BSU__select_vertices(&row, &n_rows, &column, &n_columns, surf, u_first, u_last, v_first, v_last, file_label,
                             "BSU_bound_derivs") != 0)
        return 1;

    // Pairs run along the derivative's direction (outer loop), the other
    // direction's lines inside.
    const bool in_u = u_order == 1;
    const int pair_first = in_u ? row : column;
    const int pair_count = in_u ? n_rows : n_columns;
    const int line_first = in_u ? column : row;
    const int line_count = in_u ? n_columns : n_rows;
    const int p = in_u ? surf->u_degree : surf->v_degree;
    const BGE_mult* m = in_u ? surf->u_knot_mult->mult : surf->v_knot_mult->mult;
    const double* knots = in_u ? surf->u_knots->knots : surf->v_knots->knots;
    const double min_difference = 0.01 * RES_linear();
    const double full_cosine = RES_angular();

    if (cone != nullptr) {
        direction_cone c = null_direction_cone;
        for (int i = pair_first; i + 1 < pair_first + pair_count && c.cosine != -1.0; ++i)
            for (int j = line_first; j < line_first + line_count; ++j) {
                const vector d = in_u ? point_of(surf, i + 1, j) - point_of(surf, i, j)
                                      : point_of(surf, j, i + 1) - point_of(surf, j, i);
                const double length = std::sqrt(dot(d, d));
                if (length <= min_difference) continue;
                BGE_extend_direction_cone(&c, (1.0 / length) * d);
                if (c.cosine < full_cosine) {
                    c.cosine = -1.0;
                    break;
                }
            }
        *cone = c;
    }
    if (bound != nullptr) {
        double largest = 0.0;
        for (int i = pair_first; i + 1 < pair_first + pair_count; ++i) {
            const double width = knots[BGE_knot_index_past(m, i + p + 1)] - knots[BGE_knot_index_past(m, i + 1)];
            if (width == 0.0) continue;
            for (int j = line_first; j < line_first + line_count; ++j) {
                const vector d = in_u ? point_of(surf, i + 1, j) - point_of(surf, i, j)
                                      : point_of(surf, j, i + 1) - point_of(surf, j, i);
                const double speed = std::sqrt(dot(d, d)) / width;
                if (speed > largest) largest = speed;
            }
        }
        *bound = p * largest;
    }
    return 0;
}
