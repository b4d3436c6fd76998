// Bounds of surface normals over regions: not built yet; each raises the
// kernel's "not available yet" failure until its module provides it.
#include "kernel/geometry/qsu.h"

#include "kernel/base/err.h"

void QSU_normal_box(box*, const box&, node*) { ERR_not_available_yet("QSU_normal_box"); }
int QSU_reg_normal_bound(box*, QSU_region*, node*, interval, interval, int)
{
    ERR_not_available_yet("QSU_reg_normal_bound");
}
