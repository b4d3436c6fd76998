// Topology visitors: walkers that call a caller's visitor on every halfedge
// or loop of a face, or on every face, edge or vertex of a body, with one
// stop protocol (visitor 2 stops: walker 1; 3 aborts: walker 2).
//
// Invariants:
// - The link to the next entity is read before the visitor is called, so
//   a visitor may unlink or delete the entity it is given.
// - Walks over received chains are bounded: a chain that does not end
//   within the cap is a corrupt model and ends the walk as aborted.
#include "kernel/geometry/qtp.h"

namespace {

constexpr long walk_cap = 100000000;

node* as_node(void* p) { return static_cast<node*>(p); }

// 0 go on, 1 stopped, 2 aborted.
int outcome(int answer) { return answer == 2 ? 1 : answer == 3 ? 2 : 0; }

}  // namespace

int QTP_visit_face_halfedges(FACE_s* face, QTP_visitor visitor, void* data)
{
    long steps = 0;
    for (LOOP_s* loop = face->loop; loop != nullptr;) {
        LOOP_s* next_loop = loop->next;
        HALFEDGE_s* first = loop->halfedge;
        HALFEDGE_s* h = first;
        while (h != nullptr) {
            if (++steps > walk_cap) return 2;
            HALFEDGE_s* next = h->forward;
            if (const int r = outcome(visitor(as_node(h), data))) return r;
            if (next == first) break;
            h = next;
        }
        loop = next_loop;
    }
    return 0;
}

int QTP_visit_face_loops(FACE_s* face, QTP_visitor visitor, void* data)
{
    long steps = 0;
    for (LOOP_s* loop = face->loop; loop != nullptr;) {
        if (++steps > walk_cap) return 2;
        LOOP_s* next = loop->next;
        if (const int r = outcome(visitor(as_node(loop), data))) return r;
        loop = next;
    }
    return 0;
}

int QTP_visit_body_faces(BODY_s* body, QTP_visitor visitor, void* data)
{
    long steps = 0;
    for (REGION_s* region = body->region; region != nullptr && ++steps <= walk_cap; region = region->next)
        for (SHELL_s* shell = region->shell; shell != nullptr && ++steps <= walk_cap; shell = shell->next)
            for (FACE_s* face = shell->face; face != nullptr;) {
                if (++steps > walk_cap) return 2;
                FACE_s* next = face->next;
                if (const int r = outcome(visitor(as_node(face), data))) return r;
                face = next;
            }
    return steps > walk_cap ? 2 : 0;
}

int QTP_visit_body_edges(BODY_s* body, QTP_visitor visitor, void* data)
{
    long steps = 0;
    for (EDGE_s* edge = body->edge; edge != nullptr;) {
        if (++steps > walk_cap) return 2;
        EDGE_s* next = edge->next;
        if (const int r = outcome(visitor(as_node(edge), data))) return r;
        edge = next;
    }
    for (REGION_s* region = body->region; region != nullptr && ++steps <= walk_cap; region = region->next)
        for (SHELL_s* shell = region->shell; shell != nullptr && ++steps <= walk_cap; shell = shell->next)
            for (EDGE_s* edge = shell->edge; edge != nullptr;) {
                if (++steps > walk_cap) return 2;
                EDGE_s* next = edge->next;
                if (const int r = outcome(visitor(as_node(edge), data))) return r;
                edge = next;
            }
    return steps > walk_cap ? 2 : 0;
}

int QTP_visit_body_vertices(BODY_s* body, QTP_visitor visitor, void* data)
{
    long steps = 0;
    for (VERTEX_s* vertex = body->vertex; vertex != nullptr;) {
        if (++steps > walk_cap) return 2;
        VERTEX_s* next = vertex->next;
        if (const int r = outcome(visitor(as_node(vertex), data))) return r;
        vertex = next;
    }
    return 0;
}
