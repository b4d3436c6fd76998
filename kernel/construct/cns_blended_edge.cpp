// Blended-edge surfaces: not built yet; the construction raises the
// kernel's "not available yet" failure until its module provides it.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"

node* CNS_blended_edge(int*, CNS_blend_sides*, vector, const vector*, const box*, const box*, int, vector, vector)
{
    ERR_not_available_yet("CNS_blended_edge");
}
