// Surface normals with evaluation: not built yet; raises the kernel's
// "not available yet" failure until the module provides it.
#include "kernel/geometry/qsu.h"

#include "kernel/base/err.h"

bool QSU_normal_derivatives(int* status, svec* out, vector* derivatives, int* normal_status, vector* normal,
                            int n_u, int n_v, double u, double v, node* surface, bool triangular, bool complete)
{
    ERR_not_available_yet("QSU_normal_derivatives");
}
