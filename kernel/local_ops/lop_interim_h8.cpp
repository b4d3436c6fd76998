// Interim bodies for what the imprint's joinable-end search calls and the
// twist-vertex gluing builds.
#include "kernel/local_ops/lop.h"

#include "kernel/base/err.h"

bool LOP__far_vx_marked_eds(EDGE_s*, VERTEX_s*) { ERR_not_available_yet("LOP__far_vx_marked_eds"); }
