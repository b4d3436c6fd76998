// Pieces of Bezier segments for rendering and the segment-tree walks (not
// built yet: raises the kernel's "not available yet" failure).
#include "kernel/facet/ren.h"
