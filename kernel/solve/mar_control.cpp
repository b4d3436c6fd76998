// Marching along bounded curves: not built yet; raises the kernel's "not
// available yet" failure until its module provides it.
#include "kernel/solve/mar.h"

#include "kernel/base/err.h"

void MAR_control(MAR_control_result*, const cvec*, const cvec*, MAR_step_controls*, void*, void*, MAR_step_fn, void*)
{
    ERR_not_available_yet("MAR_control");
}
