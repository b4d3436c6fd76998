// Convexity of an edge: not built yet; raises the kernel's "not available
// yet" failure until its module provides it.
#include "kernel/geometry/qcs.h"

#include "kernel/base/err.h"

int QCS_convexity(bool*, bool*, convexity_piece*, node*, bool, node*, bool, const cvec*, const cvec*, const int*, double,
                  bool)
{
    ERR_not_available_yet("QCS_convexity");
}
