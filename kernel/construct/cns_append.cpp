// Appending intersection curves: not built yet; raises the kernel's "not
// available yet" failure until its module provides it.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"

int CNS_append_curve(node*, node*) { ERR_not_available_yet("CNS_append_curve"); }
