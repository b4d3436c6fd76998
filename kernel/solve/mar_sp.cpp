#include "kernel/solve/mar.h"
void MAR__sp_control(MAR_result*, cvec*, cvec*, MAR_controls*, const MAR_result_request*,
                     const MAR_step_request*, MAR_external, void*) { ERR_not_available_yet("MAR__sp_control"); }
