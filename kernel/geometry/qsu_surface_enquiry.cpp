// Surface enquiries that are not built yet: each raises the kernel's
// "not available yet" failure until its module provides it.
#include "kernel/geometry/qsu.h"

#include "kernel/base/err.h"

int QSU_intersection_derivs(vector* tangent, vector* second, svec* first_svec, svec* second_svec,
                                   int count)
{
    ERR_not_available_yet("QSU_intersection_derivs");
}

void QSU_all_basic_patches_do(node* tree, int u_order, int v_order, int vertex_dimension, interval u,
                                     interval v, QSU_patch_fn fn, void* data)
{
    ERR_not_available_yet("QSU_all_basic_patches_do");
}

int QSU_any_svec(svec*, node*)
{
    ERR_not_available_yet("QSU_any_svec");
}
