// Initial facets of nets: not built yet; raises the kernel's "not available
// yet" failure until the faceter provides it.
#include "kernel/facet/fct.h"

#include "kernel/base/err.h"

bool FCT__make_surface_facets(fct_net* net) { ERR_not_available_yet("FCT__make_surface_facets"); }

fct_halfedge* nearest_facet_edge(const vector& point, fct_facet* facet, fct_loop* excluded)
{
    ERR_not_available_yet("nearest_facet_edge");
}
