// Pieces of Bezier segments for rendering and the segment-tree walks (not
// built yet: raises the kernel's "not available yet" failure).
#include "kernel/facet/ren.h"

void REN_bezier_subsegment(double*, const double*, int, int, double, double)
{
    ERR_not_available_yet("REN_bezier_subsegment");
}
