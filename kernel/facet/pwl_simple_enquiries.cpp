// PWL_SIMPLE_ENQUIRIES: small enquiries on approximations that other
// modules use without knowing their layout: a triangle's normal and
// sphere, its parameter ranges, the grid cell holding given parameters,
// and the boxes of a whole approximation and of the part of a grid over a
// sub-box.
//
// Grid rows run along u (vertex i × n_cols + j has u of row i and v of
// column j); the row search reads the first vertex of each row, the column
// search the first row. A parameter on a grid value (within the angular
// precision) falls into the cell beyond it.
#include "kernel/facet/pwl.h"

#include "kernel/base/null_values.h"
#include "kernel/base/pth.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "PWL";
constexpr const char* file_label = "PWL_SIMPLE_ENQUIRIES";

bool is_grid(const pwl_surface_tail& s) { return s.n_rows != NULL_INT && s.n_cols != NULL_INT; }

// Whether the grid's counts fit its vertex block (a record made elsewhere
// is read only within what it holds).
bool grid_fits(const pwl_surface_tail& s)
{
    return is_grid(s) && s.n_rows > 0 && s.n_cols > 0 && s.points != nullptr && s.u_parms != nullptr &&
           s.v_parms != nullptr && static_cast<long long>(s.n_rows) * s.n_cols <= s.n_points;
}

void widen(box& b, double dtol)
{
    if (b.x.high == NULL_DOUBLE || dtol == NULL_DOUBLE) return;
    b.x.low -= dtol;
    b.x.high += dtol;
    b.y.low -= dtol;
    b.y.high += dtol;
    b.z.low -= dtol;
    b.z.high += dtol;
}

// The first index in [0, count) whose value at `value_of(index)` is at
// least `limit`; `count` when none.
template <class Value>
int first_at_least(int count, double limit, Value value_of)
{
    for (int i = 0; i < count; ++i)
        if (value_of(i) >= limit) return i;
    return count;
}

}  // namespace

void PWL_triangle_normal(pwl_triangle* triangle, vector* const* points)
{
    const vector* p = *points;
    const vector a = p[triangle->vertices[0]], b = p[triangle->vertices[1]], c = p[triangle->vertices[2]];
    triangle->normal = MAT_normalise_scaled(cross(b - a, c - a));
}

void PWL_triangle_sphere(pwl_triangle* triangle, vector* const* points)
{
    const vector* p = *points;
    const vector a = p[triangle->vertices[0]], b = p[triangle->vertices[1]], c = p[triangle->vertices[2]];
    const vector centre = (1.0 / 3.0) * (a + b + c);
    double r2 = 0.0;
    for (const vector& corner : {a, b, c}) r2 = std::max(r2, dot(corner - centre, corner - centre));
    triangle->centroid = centre;
    triangle->radius = std::sqrt(r2);
}

void PWL_triangle_parm_ranges(interval* u, interval* v, const pwl_triangle* triangle, const double* u_parms,
                              const double* v_parms)
{
    *u = {u_parms[triangle->vertices[0]], u_parms[triangle->vertices[0]]};
    *v = {v_parms[triangle->vertices[0]], v_parms[triangle->vertices[0]]};
    for (int k = 1; k < 3; ++k) {
        const int i = triangle->vertices[k];
        u->low = std::min(u->low, u_parms[i]);
        u->high = std::max(u->high, u_parms[i]);
        v->low = std::min(v->low, v_parms[i]);
        v->high = std::max(v->high, v_parms[i]);
    }
}

void PWL_index_into_approximation(int* row, int* column, double u, double v, const pwl_approximation* approximation)
{
    if (row != nullptr) *row = NULL_INT;
    if (column != nullptr) *column = NULL_INT;
    if (approximation == nullptr || approximation->geometry == nullptr) {
        ERR_report(module_name, file_label, "PWL_index_into_approximation", ERR_severe, 0, "Duff approximation");
        return;
    }
    if (PWL_is_curve_approximation(approximation)) {
        ERR_report(module_name, file_label, "PWL_index_into_approximation", ERR_severe, 0,
                   "Not implemented for curve approximations");
        return;
    }
    const pwl_surface_tail& s = approximation->surface;
    // A plane or a blended edge has no rows and columns to name.
    if (!grid_fits(s)) return;
    const double eps = RES_angular();
    const int rows = s.n_rows, cols = s.n_cols, last = s.n_points - 1;
    int i = NULL_INT;
    if (u > s.u_parms[0] - eps && u < s.u_parms[last] + eps) {
        i = rows - 1;
        for (int r = 1; r < rows; ++r)
            if (s.u_parms[r * cols] - eps >= u) {
                i = r;
                break;
            }
    }
    const int k = i == NULL_INT ? 0 : i * cols;
    int j = NULL_INT;
    if (v > s.v_parms[k] - eps && v < s.v_parms[last] + eps) {
        j = cols - 1;
        for (int c = 1; c < cols; ++c)
            if (s.v_parms[c] - eps >= v) {
                j = c;
                break;
            }
    }
    if (row != nullptr) *row = i;
    if (column != nullptr) *column = j;
}

box PWL_box_of_approximation(const pwl_approximation* approximation)
{
    box out = null_box;
    if (approximation == nullptr || approximation->geometry == nullptr) return out;
    if (PWL_is_curve_approximation(approximation)) {
        const pwl_full_polyline& p = approximation->curve.polyline;
        if (p.points == nullptr || p.n < 0) return out;
        MAT_box_add_points(out, p.points, p.n + 1);
    } else {
        const pwl_surface_tail& s = approximation->surface;
        if (s.points == nullptr || s.n_points <= 0) return out;
        MAT_box_add_points(out, s.points, s.n_points);
    }
    widen(out, approximation->dtol);
    return out;
}

box PWL_box_of_approximation_region(const pwl_approximation* approximation, double u_low, double u_high,
                                    double v_low, double v_high)
{
    if (approximation == nullptr || approximation->geometry == nullptr || PWL_is_curve_approximation(approximation))
        return null_box;
    const pwl_surface_tail& s = approximation->surface;
    if (!is_grid(s)) return PWL_box_of_approximation(approximation);
    if (!grid_fits(s)) return null_box;
    const double eps = RES_angular();
    const int rows = s.n_rows, cols = s.n_cols;
    const auto row_u = [&](int r) { return s.u_parms[r * cols]; };
    const auto col_v = [&](int c) { return s.v_parms[c]; };
    const int r_low = first_at_least(rows, u_low - eps, row_u);
    const int i_low = r_low == 0 || r_low == rows ? 0 : r_low - 1;
    const int r_high = first_at_least(rows, u_high - eps, row_u);
    const int i_high = r_high == rows ? rows - 1 : r_high;
    const int c_low = first_at_least(cols, v_low - eps, col_v);
    const int j_low = c_low == 0 || c_low == cols ? 0 : c_low - 1;
    const int c_high = first_at_least(cols, v_high - eps, col_v);
    const int j_high = c_high == cols ? cols - 1 : c_high;
    box out = null_box;
    for (int i = i_low; i <= i_high; ++i)
        for (int j = j_low; j <= j_high; ++j) MAT_box_add_point(out, s.points[i * cols + j]);
    widen(out, approximation->dtol);
    return out;
}
