// Halfedge polylines: storing a halfedge's parameter-space polyline and
// computing the polylines of a chain of halfedges. Not built yet: each entry
// raises the kernel's "not available yet" failure until it is.
#include "kernel/facet/mod.h"

#include "kernel/base/err.h"

unsigned char MOD_set_halfedge_polyline(HALFEDGE_s*, const double*, int, bool)
{
    ERR_not_available_yet("MOD_set_halfedge_polyline");
}

MOD_pspace_polyline* MOD_halfedge_pspace_polylines(const bounded_curve*, int, const unsigned char*,
                                                   const unsigned char*, node*, int)
{
    ERR_not_available_yet("MOD_halfedge_pspace_polylines");
}
