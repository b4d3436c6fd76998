// Toleranced curve points in work memory: a `tol_cvec` made in the calling
// thread's current temporary frame and filled from its arguments unchanged.
#include "kernel/geometry/qcu.h"

tol_cvec* QCU_new_tol_cvec(node* curve, vector pvec, double parm, double tol, vector cntr)
{
    auto* out = static_cast<tol_cvec*>(DS_alloc(static_cast<int>(sizeof(tol_cvec)), 2, nullptr));
    *out = {curve, pvec, parm, tol, cntr};
    return out;
}
