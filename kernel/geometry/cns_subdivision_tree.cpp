// Subdivision trees of curves and surfaces: not built yet; each raises the
// kernel's "not available yet" failure until its module provides it.
#include "kernel/geometry/cns.h"

#include "kernel/base/err.h"

void CNS_delete_curve_tree(node* curve, void* unused, int flag)
{
    ERR_not_available_yet("CNS_delete_curve_tree");
}

void CNS_delete_surface_tree(node* surface, void* unused, int flag)
{
    ERR_not_available_yet("CNS_delete_surface_tree");
}

void CNS_ensure_curve_tree(node* curve, int flag)
{
    ERR_not_available_yet("CNS_ensure_curve_tree");
}
