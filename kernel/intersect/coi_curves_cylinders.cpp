// Curves against cylinders: not built yet; each raises the kernel's "not
// available yet" failure until its module provides it.
#include "kernel/intersect/coi.h"

#include "kernel/base/err.h"

int COI__line_cylinder(node*, node*, double) { ERR_not_available_yet("COI__line_cylinder"); }
int COI__circle_cylinder(node*, node*, double) { ERR_not_available_yet("COI__circle_cylinder"); }
int COI__ellipse_cylinder(node*, node*, double) { ERR_not_available_yet("COI__ellipse_cylinder"); }
