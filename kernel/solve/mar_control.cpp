// Marching a bounded curve point by point: not built yet; raises the
// kernel's "not available yet" failure until its module provides it.
#include "kernel/solve/mar.h"

#include "kernel/base/err.h"

int MAR_control(MAR_control_result*, const cvec*, const cvec*, MAR_step_control*, const MAR_options*, MAR_step_fn,
                void*)
{
    ERR_not_available_yet("MAR_control");
}
