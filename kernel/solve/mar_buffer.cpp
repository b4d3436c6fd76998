// Loose marches into point buffers: not built yet; raises the kernel's "not
// available yet" failure until its module provides it.
#include "kernel/solve/mar.h"

#include "kernel/base/err.h"

vector* MAR_loose_buffer(MAR_buffer_result*, int*, int*, const cvec*, const cvec*, int, const unsigned char*)
{
    ERR_not_available_yet("MAR_loose_buffer");
}
