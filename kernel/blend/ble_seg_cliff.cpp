// The cliff halfedge of a cliff blend's segment: the edge along which the
// blend leaves its face. Kept on the segment (or its partner) once found;
// otherwise named by the blend request's signed id, whose sign tells the
// side: positive on the face of the halfedge, negative on the face of its
// other.
#include "kernel/blend/ble.h"

#include <cstdlib>

bool BLE_find_seg_cliff(HALFEDGE_s** cliff, bool* on_other, const BLE_parameters* params, HALFEDGE_s* he,
                        BLE_segment* seg)
{
    const bool own = he->edge != nullptr && he->edge->halfedge == he;
    if (seg != nullptr && seg->cliff != nullptr) {
        *cliff = seg->cliff;
        *on_other = !own;
        return true;
    }
    if (seg != nullptr && seg->other != nullptr && seg->other->cliff != nullptr) {
        *cliff = seg->other->cliff;
        *on_other = own;
        return true;
    }
    *on_other = params->id < 0;
    node* named = DS_node_of_tag(std::abs(params->id));
    if (named == nullptr || DS_node_type(named) != EDGE_nt) return false;
    auto* edge = reinterpret_cast<EDGE_s*>(named);
    const FACE_s* face = BLE__he_face(*on_other ? he->other : he);
    HALFEDGE_s* found = edge->halfedge;
    if (found == nullptr) return false;
    if (BLE__he_face(found) != face) found = found->other;
    if (found == nullptr || face == nullptr || BLE__he_face(found) != face) return false;
    *cliff = found;
    BLE_segment* keeper = *on_other ? (seg != nullptr ? seg->other : nullptr) : seg;
    if (keeper != nullptr) keeper->cliff = found;
    return true;
}
