// Boxes of topological items: not built yet; raises the kernel's
// "not available yet" failure until its module provides it.
#include "kernel/geometry/box.h"

#include "kernel/base/err.h"

int BOX_topol_item(box* out, node* entity, int flag)
{
    ERR_not_available_yet("BOX_topol_item");
}
