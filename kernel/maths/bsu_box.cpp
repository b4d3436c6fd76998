// The box of a B-surface, whole or over ranges of its knot spans, from the
// control vertices that influence the ranges (the convex-hull property),
// and the parameter box and bounding sphere of a triangle of a
// parameter-space triangulation.
//
// Invariants: the box holds every point of the surface over the ranges;
// an unsuitable range is reported and leaves the caller's box untouched.
#include "kernel/maths/bsu.h"

#include "kernel/base/err.h"
#include "kernel/maths/bge.h"

#include <cmath>

namespace {

// The rows (u) and columns (v) of control vertices of the two ranges:
// false, after the report naming the unsuitable direction, when a range is
// unsuitable.
bool select_vertices(int* rows, int* n_rows, int* columns, int* n_columns, const NURBS_SURF_s* surf, int u_first,
                     int u_last, int v_first, int v_last, const char* file, const char* routine)
{
    if (!BGE_vertex_window(rows, n_rows, surf->u_knot_mult->mult, surf->u_degree, surf->n_u_knots,
                           surf->n_u_vertices, u_first, u_last)) {
        ERR_report("BSU", file, routine, ERR_mild_internal, 0, "Unsuitable u knot indices - exiting");
        return false;
    }
    if (!BGE_vertex_window(columns, n_columns, surf->v_knot_mult->mult, surf->v_degree, surf->n_v_knots,
                           surf->n_v_vertices, v_first, v_last)) {
        ERR_report("BSU", file, routine, ERR_mild_internal, 0, "Unsuitable v knot indices - exiting");
        return false;
    }
    return true;
}

}  // namespace

int BSU__select_vertices(int* rows, int* n_rows, int* columns, int* n_columns, const NURBS_SURF_s* surf,
                         int u_first, int u_last, int v_first, int v_last, const char* file, const char* routine)
{
    return select_vertices(rows, n_rows, columns, n_columns, surf, u_first, u_last, v_first, v_last, file, routine)
               ? 0
               : 1;
}

int BSU_box(box* out, const NURBS_SURF_s* surf, int u_first, int u_last, int v_first, int v_last)
{
    int row = 0;
    int n_rows = 0;
    int column = 0;
    int n_columns = 0;
    if (!select_vertices(&row, &n_rows, &column, &n_columns, surf, u_first, u_last, v_first, v_last, "BSU_BOX",
                         "BSU_box"))
        return 1;
    const int dim = surf->vertex_dim;
    auto row_start = [&](int i) {
        return surf->bspline_vertices->vertices +
               (static_cast<long long>(i) * surf->n_v_vertices + column) * dim;
    };
    box b = BGE_box_of_vertices(n_columns, dim, row_start(row), surf->rational);
    for (int i = row + 1; i < row + n_rows; ++i)
        BGE_extend_box_by_vertices(&b, n_columns, dim, row_start(i), surf->rational);
    *out = b;
    return 0;
}

void BSU_triangle_uvbox(interval* u, interval* v, const BSU_triangle* triangle, const BSU_point_set* set)
{
    const int* k = triangle->index;
    auto range = [k](const double* values) {
        interval r{values[k[0]], values[k[0]]};
        for (int i = 1; i < 3; ++i) {
            if (values[k[i]] < r.low) r.low = values[k[i]];
            if (values[k[i]] > r.high) r.high = values[k[i]];
        }
        return r;
    };
    *u = range(set->u);
    *v = range(set->v);
}

void BSU_triangle_bound(BSU_triangle* triangle, const BSU_point_set* set)
{
    const vector p[3] = {set->points[triangle->index[0]], set->points[triangle->index[1]],
                         set->points[triangle->index[2]]};
    const vector centre = (1.0 / 3.0) * (p[0] + p[1] + p[2]);
    double largest = 0.0;
    for (const vector& q : p) {
        const vector d = q - centre;
        if (dot(d, d) > largest) largest = dot(d, d);
    }
    triangle->centre = centre;
    triangle->radius = std::sqrt(largest);
}
