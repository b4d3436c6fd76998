// Boxes in axes of their own: moving one by a transform. Not built yet: the
// entry raises the kernel's "not available yet" failure until it is.
#include "kernel/geometry/box.h"

#include "kernel/base/err.h"

void BOX_nabx_apply_transform(nabx*, const TRANSFORM_s*) { ERR_not_available_yet("BOX_nabx_apply_transform"); }
