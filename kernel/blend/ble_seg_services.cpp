// BLE_SEG_SERVICES: small services that the overlap and boundary-block code
// share: the vertex type seen from the other end of a halfedge, and the
// face halfedge at an end of a face-intersection interval.
//
// Kept true: nothing here changes the model or the blend records; every
// walk round a loop is bounded by the number of nodes in the store.
#include "kernel/blend/ble.h"

#include "kernel/intersect/ifa.h"

int BLE__reverse_vx_type(int type)
{
    if (type == 19) return 21;
    if (type == 21) return 19;
    return type;
}

HALFEDGE_s* BLE__ifa_end_halfedge(IFA_i* interval, HALFEDGE_s* he, bool upper)
{
    const IFA_e* end = interval != nullptr ? (upper ? interval->upper : interval->lower) : nullptr;
    if (end == nullptr) return nullptr;
    HALFEDGE_s* H = end->halfedge;
    VERTEX_s* V = end->vertex;
    if (H != nullptr) {
        if (V == nullptr) return H;
        if (IFA__is_coincident(end)) return upper ? H->backward : H->forward;
        if (!upper && V == H->vertex) H = H->forward;
        if (upper && H != nullptr && H->other != nullptr && V == H->other->vertex) return H->backward;
        return H;
    }
    if (V == nullptr || he == nullptr || he->loop == nullptr || he->loop->face == nullptr) return nullptr;
    const int limit = DS_highest_tag() + 2;
    int n = 0;
    for (LOOP_s* loop = he->loop->face->loop; loop != nullptr && n < limit; loop = loop->next, ++n) {
        HALFEDGE_s* first = loop->halfedge;
        HALFEDGE_s* h = first;
        do {
            if (h->vertex == V) return upper ? h : h->forward;
            h = h->forward;
        } while (h != nullptr && h != first && ++n < limit);
    }
    return nullptr;
}
