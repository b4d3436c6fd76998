// Imprinting and gluing at the twist vertices of the post-replace repair
// (file label "LOP_PRR_IMPRINT"), and the count of marked edges at an edge's
// far vertex that the curve imprint asks for.
//
// Invariants: the walks round a vertex go through its bounded fin chain;
// nothing here changes the model unless it imprints or glues.
#include "kernel/local_ops/eul.h"
#include "kernel/local_ops/lop.h"
#include "kernel/model/eul.h"

namespace {

constexpr const char* file_label = "LOP_PRR_IMPRINT";

}  // namespace

bool LOP__far_vx_marked_eds(EDGE_s* edge, VERTEX_s* vertex)
{
    if (edge == nullptr || edge->halfedge == nullptr) return false;
    VERTEX_s* far = edge->halfedge->vertex;
    if (far == vertex && edge->halfedge->other != nullptr) far = edge->halfedge->other->vertex;
    if (far == nullptr) return false;
    int marked = 0;
    for (HALFEDGE_s* h : EUL__vertex_chain(far, file_label, "LOP__far_vx_marked_eds"))
        if (h->edge != nullptr && DS_find_ephemeral(h->edge, EUL_eph_tmp_marker) != nullptr) ++marked;
    return marked > 2;
}
