// Boxes, hulls and derivative bounds of Bezier control nets: not built yet;
// each raises the kernel's "not available yet" failure until its module
// provides it.
#include "kernel/intersect/sol.h"

#include "kernel/base/err.h"

void SOL_vertices_box(box*, int, int, const double*) { ERR_not_available_yet("SOL_vertices_box"); }

HULL_s* SOL_vertices_hull(int, int, int, const double*, int) { ERR_not_available_yet("SOL_vertices_hull"); }

double SOL_bezier_deriv_bound(int, int, int, const double*) { ERR_not_available_yet("SOL_bezier_deriv_bound"); }
