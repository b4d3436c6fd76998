// Facet output tables: not built yet; raises the kernel's "not available
// yet" failure until the faceter provides it.
#include "kernel/facet/fct.h"

#include "kernel/base/err.h"

void FCT_tab_mark_body() { ERR_not_available_yet("FCT_tab_mark_body"); }
