// MND_EDGE: gives one edge a curve that fits the surfaces of its faces,
// from the intersection of the two surfaces or a projection onto a plane;
// when the intersection yields several curves the one nearest the old edge
// geometry is attached and the runner-up kept as the alternate.
#include "kernel/check/mnd.h"

#include "kernel/base/err.h"

int MND__edge(LIST_s*, EDGE_s*, const MND_options&) { ERR_not_available_yet("MND__edge"); }

double MND__circle_to_circle(const CIRCLE_s*, const CIRCLE_s*) { ERR_not_available_yet("circle_to_circle"); }

double MND__circle_to_ellipse(const CIRCLE_s*, const ELLIPSE_s*) { ERR_not_available_yet("circle_to_ellipse"); }

double MND__ellipse_to_ellipse(const ELLIPSE_s*, const ELLIPSE_s*) { ERR_not_available_yet("ellipse_to_ellipse"); }
