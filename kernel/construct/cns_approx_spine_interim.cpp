// The approximate spine of a blended edge: not built yet, so it raises the
// kernel's "not available yet" failure.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"

node* CNS_approx_spine(node*, double*, double) { ERR_not_available_yet("CNS_approx_spine"); }
