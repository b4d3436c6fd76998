// Facet output: not built yet; raises the kernel's "not available yet"
// failure until the faceter provides it.
#include "kernel/facet/fct.h"

#include "kernel/base/err.h"

void FCT_box_for_segment(box*, node*, node*)
{
    ERR_not_available_yet("FCT_box_for_segment");
}
