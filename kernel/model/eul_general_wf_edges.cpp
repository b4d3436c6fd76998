// Wire-frame edges: making a wire edge from a vertex to a new vertex or
// between two vertices, and deleting one, its end vertices staying.
//
// Invariants kept here (besides those of eul.h):
//  - a wire edge has exactly two wire fins, '+' (its entry fin) and '-',
//    and is owned by the shell that holds the vertices it joins; a vertex
//    that gains an edge stops being an acorn, and two shells that an edge
//    joins become one;
//  - a shell that a deletion may have split in two is fragmented when the
//    caller asks for the check, so that every shell stays connected.
#include "kernel/data/mod_services.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"

namespace {

node* as_node(void* n) { return reinterpret_cast<node*>(n); }

bool is_acorn(const VERTEX_s* vertex) { return vertex->owner != nullptr && DS_node_type(vertex->owner) == SHELL_nt; }

// An acorn vertex becomes an ordinary vertex of its body; its shell keeps
// no vertex.
void end_acorn(VERTEX_s* vertex, BODY_s* body)
{
    if (!is_acorn(vertex)) return;
    auto* shell = reinterpret_cast<SHELL_s*>(vertex->owner);
    EUL__w(shell)->vertex = nullptr;
    EUL__w(vertex)->owner = as_node(body);
}

// A new wire edge owned by `shell`, at the head of its edge chain, with a
// '+' entry fin and a '-' fin, neither hooked on a vertex.
EDGE_s* new_wire_edge(SHELL_s* shell)
{
    auto* edge = reinterpret_cast<EDGE_s*>(DS_alloc_node(EDGE_nt, 0, DS_permanent, nullptr));
    auto* plus = reinterpret_cast<HALFEDGE_s*>(DS_alloc_node(HALFEDGE_nt, 0, DS_permanent, nullptr));
    auto* minus = reinterpret_cast<HALFEDGE_s*>(DS_alloc_node(HALFEDGE_nt, 0, DS_permanent, nullptr));
    plus->sense = EUL_plus;
    plus->edge = edge;
    plus->other = minus;
    minus->sense = EUL_minus;
    minus->edge = edge;
    minus->other = plus;
    edge->halfedge = plus;
    edge->owner = as_node(shell);
    EUL__push_edge(&EUL__w(shell)->edge, edge);
    return edge;
}

}  // namespace

EDGE_s* EUL_g_make_wire_edge_vertex(VERTEX_s* vertex, REGION_s* region)
{
    SHELL_s* shell = EUL__shell_of_vertex_in_region(vertex, region);
    BODY_s* body = region->body;
    auto* created = reinterpret_cast<VERTEX_s*>(DS_alloc_node(VERTEX_nt, 0, DS_permanent, nullptr));
    created->owner = as_node(body);
    EUL__push_vertex(&EUL__w(body)->vertex, created);
    EDGE_s* edge = new_wire_edge(shell);
    const bool was_acorn = vertex->halfedge == nullptr;
    EUL__hook_edge(edge, false, vertex);
    EUL__hook_edge(edge, true, created);
    if (was_acorn) end_acorn(vertex, body);
    MOD_create_logger(as_node(created));
    MOD_create_logger(as_node(edge));
    EUL__log_edge_neighbourhood(edge, 2);
    return edge;
}

EDGE_s* EUL_g_make_wire_edge(VERTEX_s* v1, VERTEX_s* v2, REGION_s* region)
{
    SHELL_s* p = EUL__shell_of_vertex_in_region(v1, region);
    SHELL_s* q = v1 == v2 ? p : EUL__shell_of_vertex_in_region(v2, region);
    BODY_s* body = region->body;
    EDGE_s* edge = new_wire_edge(p);
    EUL__hook_edge(edge, false, v1);
    EUL__hook_edge(edge, true, v2);
    end_acorn(v1, body);
    end_acorn(v2, body);
    if (p != q) EUL_merge_shells(p, q);
    MOD_create_logger(as_node(edge));
    if (p == q) EUL__log_edge_neighbourhood(edge, 4);
    return edge;
}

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
