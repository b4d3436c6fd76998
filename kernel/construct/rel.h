// REL (construction share): the two-equation implicit solver with step
// halving, which relaxation onto implicit surfaces, the surface/surface
// intersector and the cliff sections of variable-radius blends share. Its
// work record and status codes are the relaxation subsystem's.
#pragma once

#include "kernel/solve/rel.h"

// `REL_iterate_two_with_halving` answers a `REL_implicit` value or this one:
// the callback said the point left its region in the main iteration.
inline constexpr int REL_impl_left_region = 6;

// Damped Newton iteration moving `*solution` from `start` onto f_1 = f_2 = 0
// of the callback, stepping within the span of the callback's step
// directions G_1, G_2 (gradients grad_1, grad_2, residues f_1, f_2 of the
// record): at most 20 iterations, a step that raised f_1² + f_2² halved back
// at most 10 times, converged once a step is shorter than half of
// `RES_linear`, after one final trial that is kept only when it lowers the
// residue (the record restored otherwise). Answers 0 converged, 2 singular
// (the callback gave values only, or no bounded step), 3 unstable, 4 stopped
// by the callback, 5 failed (`*solution` null), 6 left the region. Reports
// nothing and never unwinds of its own.
int REL_iterate_two_with_halving(vector* solution, REL_iteration_data* data, vector start, REL_point_eval_fn evaluate,
                                 void* user_data);
