// Wire-frame edges: deleting a wire edge, its end vertices staying.
//
// Invariant: a shell that a deletion may have split in two is fragmented
// when the caller asks for the check, so that every shell stays connected.
#include "kernel/data/mod_services.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"

int EUL_g_delete_wf_edge(EDGE_s* edge, bool no_fragment_check_needed)
{
    auto* shell = reinterpret_cast<SHELL_s*>(edge->owner);
    BODY_s* body = shell->region->body;
    const std::vector<HALFEDGE_s*> fins = EUL__ring_of(edge);
    EUL__release_geometry(reinterpret_cast<node*>(edge), 0);
    for (HALFEDGE_s* fin : fins) EUL__release_geometry(reinterpret_cast<node*>(fin), 0);
    EUL_hand_over_tag(reinterpret_cast<node*>(edge));
    EUL_forget_split(reinterpret_cast<node*>(edge));
    MOD_delete_logger(reinterpret_cast<node*>(edge));
    MOD_change_logger(reinterpret_cast<node*>(shell), 2);
    MOD_change_logger(reinterpret_cast<node*>(shell->region), 2);
    MOD_change_logger(reinterpret_cast<node*>(body), 2);
    HALFEDGE_s* entry = edge->halfedge;
    if (entry->vertex != nullptr) {
        VERTEX_s* minus_vertex = entry->other->vertex;
        EUL__unhook_edge(edge, true, entry->vertex);
        EUL__unhook_edge(edge, false, minus_vertex);
    }
    EUL__unlink_edge(&EUL__w(shell)->edge, edge);
    for (HALFEDGE_s* fin : fins) EUL__free_fin(fin);
    DS_free(edge);
    if (!no_fragment_check_needed) EUL_g_fragment_shell(shell);
    return 0;
}
