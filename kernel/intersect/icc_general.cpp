// The general curve/curve method: not built yet; it raises the kernel's
// "not available yet" failure until its module provides it, which the
// entry answers with 4 (no method applied).
#include "kernel/intersect/icc.h"

#include "kernel/base/err.h"

int ICC__general(ICC_result*, bounded_curve, bounded_curve, node*, box, bool) { ERR_not_available_yet("ICC__general"); }
