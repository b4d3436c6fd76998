// The view property of faces: not built yet; raises the kernel's "not
// available yet" failure until its module provides it.
#include "kernel/geometry/qtp.h"

int QTP_view_property(node*, const REN_view_record*) { ERR_not_available_yet("QTP_view_property"); }
