// MND_VERTEX: refits each vertex where its edges' curves meet: a spur on
// its one edge's curve, a vertex of two or more edges at the meeting of
// their curves, and the deferred vertex loops at the singular points of
// their faces' surfaces.
#include "kernel/check/mnd.h"

#include "kernel/base/err.h"

int MND__vertex(LIST_s*, VERTEX_s*, const MND_options&) { ERR_not_available_yet("MND__vertex"); }

void MND__mend_deferred_vertices(const MND_outputs&, LIST_s*, bool)
{
    ERR_not_available_yet("MND__mend_deferred_vertices");
}

void MND__add_singular_vertices(BODY_s*) { ERR_not_available_yet("MND__add_singular_vertices"); }
