// ICS: numerical solvers of the curve intersections.
#pragma once

// The function of a minimisation: with `with_gradient` fills values[0]
// with f(x) and values[1..n] with its gradient, else values[0] only; false
// when it cannot be evaluated at x.
using ICS_function_fn = bool (*)(double* values, void* data, const double* x, bool with_gradient);

// Minimises the function of n variables from `start` (BFGS with line
// search, restarted from the last result until the gain is within
// `tolerance` or n + 1 restarts), the minimiser in `solution` and the
// least value in `*value`: 0 or 1 when a minimum was found. (Interim body
// in ics_minimise.cpp until its module provides it.)
int ICS_minimise_with_restarts(double* value, double* solution, int n, const double* start, ICS_function_fn fn,
                               void* data, double tolerance, int option);
