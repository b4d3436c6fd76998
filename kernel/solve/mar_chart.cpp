// Marching of intersection curves into charts (not built yet: raises the
// kernel's "not available yet" failure).
#include "kernel/solve/mar.h"

#include "kernel/base/err.h"

void MAR_chart(INTERSECTION_s*, int) { ERR_not_available_yet("MAR_chart"); }

int MAR_explore(void*, INTERSECTION_s*, box) { ERR_not_available_yet("MAR_explore"); }
