// The rigid-transform test: not built yet; raises the kernel's
// "not available yet" failure until its module provides it.
#include "kernel/maths/gtr.h"

#include "kernel/base/err.h"

bool GTR_transform_is_rigid(const TRANSFORM_s*)
{
    ERR_not_available_yet("GTR_transform_is_rigid");
}
