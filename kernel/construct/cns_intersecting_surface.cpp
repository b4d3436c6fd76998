// A surface cutting a given surface along a curve: not built yet; raises
// the kernel's "not available yet" failure until its module provides it.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"

node* CNS_intersecting_surface(node*, const cvec*, const cvec*, bool)
{
    ERR_not_available_yet("CNS_intersecting_surface");
}
