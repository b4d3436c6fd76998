// Dimension increase of B-curve data: a planar curve's control points gain
// a zero z, so that it can meet space curves and surfaces.
//
// Invariants:
// - The curve's shape does not change: (x, y) becomes (x, y, 0) and a
//   rational (w x, w y, w) becomes (w x, w y, 0, w), weights kept.
// - The new vertex array has the permanence of the curve data; the curve
//   data is logged before it is changed. Any other layout is left alone.
#include "kernel/maths/bcu.h"

#include "kernel/base/err.h"

namespace {

constexpr const char* module_name = "BCU";
constexpr const char* file_label = "BCU_INCREASE_DIM";

}  // namespace

int BCU_increase_dim(NURBS_CURVE_s* curve)
{
    const int d = curve->vertex_dim;
    const bool planar = (!curve->rational && d == 2) || (curve->rational && d == 3);
    if (!planar) {
        ERR_report(module_name, file_label, "BCU_increase_dim", ERR_mild_internal, 0,
                   "Function callled in unexpected circumstances. Do nothing");
        return 0;
    }
    const int n = curve->n_vertices;
    const int new_dim = d + 1;
    auto* grown = reinterpret_cast<BSPLINE_VERTICES_s*>(
        DS_alloc_node(BSPLINE_VERTICES_nt, new_dim * n, DS_node_permanence(curve), reinterpret_cast<node*>(curve)));
    if (grown == nullptr) return 0;  // the allocator has reported
    const double* old = curve->bspline_vertices->vertices;
    for (int i = 0; i < n; ++i) {
        double* to = grown->vertices + i * new_dim;
        const double* from = old + i * d;
        to[0] = from[0];
        to[1] = from[1];
        to[2] = 0.0;
        if (curve->rational) to[3] = from[2];
    }
    DS_free(curve->bspline_vertices);
    DS_log_if_old(reinterpret_cast<node*>(curve));
    curve->bspline_vertices = grown;
    curve->vertex_dim = static_cast<decltype(curve->vertex_dim)>(new_dim);
    return 0;
}
