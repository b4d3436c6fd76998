// Topology enquiries that are not built yet: each raises the kernel's
// "not available yet" failure until its module provides it.
#include "kernel/geometry/qtp.h"

#include "kernel/base/err.h"

int QTP_point_in_shell(node** out, double x, double y, double z, SHELL_s* shell, int mode, bool quick_test)
{
    ERR_not_available_yet("QTP_point_in_shell");
}

