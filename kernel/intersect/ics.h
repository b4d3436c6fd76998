// ICS: numerical solvers of the curve intersections.
#pragma once

#include "kernel/maths/vec.h"

// The function of a minimisation: with `with_gradient` fills values[0]
// with f(x) and values[1..n] with its gradient, else values[0] only; false
// when it cannot be evaluated at x.
using ICS_function_fn = bool (*)(double* values, void* data, const double* x, bool with_gradient);

// The most variables a minimisation takes.
inline constexpr int ICS_max_variables = 10;

// Minimises the function of n variables (1 to `ICS_max_variables`) inside
// the box `bounds` (one interval per variable) from `x0`: BFGS with a
// bounded line search, then a coordinate-wise polishing pass that also
// fixes the variables that no longer move, repeated from the last point
// until a BFGS run gains no more than `tolerance` over the polishing or
// after n + 1 runs. `x` receives the minimiser and `*value` f there.
// `use_derivative` lets the line search solve for a root of the slope
// along the line. Answers the code of the last polishing pass: 0 an
// interior minimum; 1 a variable settled at a limit of its line search; 2
// a variable stuck at a bound; 3 the polishing raised f by the tolerance
// or more; 4 the function could not be evaluated where the search needed
// it (x then the last point reached). n outside 1 to 10 is a severe
// internal error (nothing touched).
int ICS_minimise_with_restarts(double* value, double* x, int n, const interval* bounds, const double* x0,
                               ICS_function_fn evaluate, void* data, double tolerance, bool use_derivative);

// ---------------------------------------------------------------------------
// Nearest points of triangulations (interim in ics_nearest_triangle.cpp
// until the hit records of polylines against triangulations land)
// ---------------------------------------------------------------------------

struct pwl_approximation;
struct pwl_triangle;

// The point of the triangle (of the approximation's vertices) nearest to
// `point`, with its interpolated u and v when those are asked for.
void ICS__triangle_closest_point(vector* out, double* u, double* v, pwl_triangle* triangle,
                                 const pwl_approximation* vertex_data, vector point);
// The nearest point to `point` over the approximation's triangles whose
// parameter boxes meet the intervals (null intervals: the whole ranges),
// only the flagged ones when `selected_only`; null when there is none.
void ICS__nearest_triangle(vector* out, double* u, double* v, pwl_approximation* triangulation, vector point,
                           const interval* u_interval, const interval* v_interval, bool selected_only);
