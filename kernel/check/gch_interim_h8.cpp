// Interim body: the curve smoothness test for edge attachment is built
// elsewhere.
#include "kernel/check/gch.h"

#include "kernel/base/err.h"

bool GCH_curve_is_smooth(node*) { ERR_not_available_yet("GCH_curve_is_smooth"); }
