// The fixed-workspace test of B-surface evaluation: whether an evaluation
// of given orders fits the evaluator's per-thread buffers, so that callers
// can keep their own work arrays on the stack.
#include "kernel/maths/bsu.h"

bool BSU_small_evaluation(const NURBS_SURF_s* surf, int a, int b)
{
    const int p = surf->u_degree;
    const int q = surf->v_degree;
    const int d = surf->vertex_dim;
    if (p > 9 || q > 9 || d > 4 || a > 3 || b > 3) return false;
    if (d * ((a + 1) * (q + b + 2) + (p + 1) * (q + 1)) > 624) return false;
    const int longest = p > q ? p + 1 : q + 1;
    return longest * (d * (q + 1) + 2) < 421;
}
