// MAR: marching along curves into charts (not built yet: each function
// raises the kernel's "not available yet" failure).
#pragma once

#include "kernel/data/ds.h"
#include "kernel/maths/vec.h"

// Marches the intersection curve between its limits and stores the chart.
void MAR_chart(INTERSECTION_s* curve, int flag);

// Marches the intersection curve's chart within the box: 0 done.
int MAR_explore(void* result, INTERSECTION_s* curve, box b);
