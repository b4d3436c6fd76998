// Marching of intersection curves into charts and along their charts (not
// built yet: each raises the kernel's "not available yet" failure).
#include "kernel/solve/mar.h"

#include "kernel/base/err.h"

void MAR_chart(INTERSECTION_s*, int) { ERR_not_available_yet("MAR_chart"); }

int MAR_explore(void*, INTERSECTION_s*, box) { ERR_not_available_yet("MAR_explore"); }

void MAR__intersection_control(MAR_result*, cvec*, cvec*, MAR_controls*, const MAR_result_request*,
                               const MAR_step_request*, MAR_external, void*)
{
    ERR_not_available_yet("MAR__intersection_control");
}

vector* MAR__intersection_buffer(MAR_result*, cvec*, cvec*, MAR_controls*, const MAR_buffer_request*, double**)
{
    ERR_not_available_yet("MAR__intersection_buffer");
}
