// Marching of silhouette curves (not built yet: each raises the kernel's
// "not available yet" failure).
#include "kernel/solve/mar.h"

#include "kernel/base/err.h"

void MAR__silhouette_control(MAR_result*, cvec*, cvec*, MAR_controls*, const MAR_result_request*,
                             const MAR_step_request*, MAR_external, void*)
{
    ERR_not_available_yet("MAR__silhouette_control");
}

vector* MAR__silhouette_buffer(MAR_result*, cvec*, cvec*, MAR_controls*, const MAR_buffer_request*, double**)
{
    ERR_not_available_yet("MAR__silhouette_buffer");
}
