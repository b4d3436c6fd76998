// Three equations in the coordinates of a point: not built yet; raises the
// kernel's "not available yet" failure until its module provides it.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"

int REL_to_three_equations(vector*, REL_iteration_data*, vector, REL_point_eval_fn, void*)
{
    ERR_not_available_yet("REL_to_three_equations");
}
