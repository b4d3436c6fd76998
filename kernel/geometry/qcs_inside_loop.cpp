// Points against loops of bounded curves in parameter space: not built
// yet; each entry raises the kernel's "not available yet" failure until
// its module provides it.
#include "kernel/geometry/qcs.h"

#include "kernel/base/err.h"

QCS_loop_class QCS_inside_loop_data(unsigned char*, svec**, QTP_loop_data*, int, node*, bool, bool)
{
    ERR_not_available_yet("QCS_inside_loop_data");
}

QCS_loop_class QCS_inside_loop_pair(unsigned char*, svec**, int, node*, QTP_loop_data*, QTP_loop_data*, bool, bool)
{
    ERR_not_available_yet("QCS_inside_loop_pair");
}
