// MND_ENTITY: the mending driver. It rebuilds every edge that needs it,
// settles the edges left with two candidate curves, refits every vertex
// and tidies the body, collecting each entity's outcome in the caller's
// output lists; and it turns a tolerant edge back into an exact one for the
// offset code.
//
// Invariants:
//  - an entity that fails is never skipped: it goes to a failed list with
//    its code;
//  - `MND_accuracy` lives on an edge only from its edge step to the end of
//    the body's or edge list's mending;
//  - provisional points are removed on every way out of
//    `MND_mend_entities`.
#include "kernel/check/mnd.h"

#include "kernel/base/err.h"

bool MND_mend_entities(const MND_outputs&, LIST_s*, const box&, bool) { ERR_not_available_yet("MND_mend_entities"); }

int MND_replace_etol(EDGE_s*, bool, bool) { ERR_not_available_yet("MND_replace_etol"); }

bool MND_process_sps(EDGE_s*) { ERR_not_available_yet("MND_process_sps"); }

void MND__record_edge(const MND_outputs&, EDGE_s*, int, LIST_s*) { ERR_not_available_yet("MND__record_edge"); }

void MND__record_vertex(const MND_outputs&, VERTEX_s*, int, LIST_s*) { ERR_not_available_yet("MND__record_vertex"); }
