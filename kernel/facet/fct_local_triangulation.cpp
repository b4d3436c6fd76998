// Local triangulation of single facets: not built yet; reached only through
// the run record's `local_triangulation`, which nothing sets. Each raises
// the kernel's "not available yet" failure.
#include "kernel/facet/fct.h"

#include "kernel/base/err.h"

void FCT__triangulate_facet(fct_facet* facet) { ERR_not_available_yet("FCT__triangulate_facet"); }

int FCT_flip_edges(fct_net* net) { ERR_not_available_yet("FCT_flip_edges"); }
