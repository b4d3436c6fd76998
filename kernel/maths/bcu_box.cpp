// The box of a B-curve, whole or over a range of its knot spans, from the
// control vertices that influence the range (the convex-hull property).
//
// Invariants: the box holds every point of the curve over the range; an
// unsuitable range is reported and leaves the caller's box untouched.
#include "kernel/maths/bcu.h"

#include "kernel/base/err.h"
#include "kernel/maths/bge.h"

int BCU_box(box* out, const NURBS_CURVE_s* curve, int first, int last)
{
    int first_vertex = 0;
    int count = 0;
    if (!BGE_vertex_window(&first_vertex, &count, curve->knot_mult->mult, curve->degree, curve->n_knots,
                           curve->n_vertices, first, last)) {
        ERR_report("BCU", "BCU_BOX", "BCU_box", ERR_mild_internal, 0, "Unsuitable knot indices - exiting");
        return 1;
    }
    const int dim = curve->vertex_dim;
    const double* points = curve->bspline_vertices->vertices + static_cast<long long>(first_vertex) * dim;
    box b = null_box;
    if (curve->knot_type == BGE_knots_bezier && !curve->rational && dim > 1 && curve->degree > 1)
        b = BGE_box_of_bezier_polygon(count, dim, points, false, curve->degree);
    // The span-by-span box is made only for vertices of two or three values;
    // any other layout is boxed by its vertices, never answered with no box.
    if (b.x.low == NULL_DOUBLE) b = BGE_box_of_vertices(count, dim, points, curve->rational);
    *out = b;
    return 0;
}
