// Detaching the geometry of a face, edge or halfedge while keeping the
// node: the blend imprint replaces an edge's curve by a trimmed one without
// losing a curve that other geometry may still use.
#include "kernel/data/mod_services.h"
#include "kernel/model/mod.h"

int MOD_detach_keep_geometry(node* entity, bool log)
{
    if (entity == nullptr) return 2;
    node* geometry = nullptr;
    switch (DS_node_type(entity)) {
    case FACE_nt: geometry = reinterpret_cast<FACE_s*>(entity)->surface; break;
    case EDGE_nt: geometry = reinterpret_cast<EDGE_s*>(entity)->curve; break;
    case HALFEDGE_nt: geometry = reinterpret_cast<HALFEDGE_s*>(entity)->curve; break;
    default: break;
    }
    if (geometry == nullptr) return 2;
    return MOD_detach_entity_geometry(entity, log);
}
