// A cube whose first edge is cut into many collinear edges on the edge's
// own line, built node by node like the cube it starts from: the edges share
// that line through one ring (`next_on_curve` / `previous_on_curve`) whose
// first member, the line's owner, is the cube's first edge, and the body
// keeps every rule of the topology. Each cut adds a vertex on its point, an
// edge and a fin in each of the two loops along the edge. Beside it, a cube
// whose first edge is given many more fins, each alone in a loop of its own,
// as a damaged file may hold them, and cubes in which thousands of holders
// head one chain that only one of them may hold.
#pragma once

#include "cube_fixture.h"
#include "solid_scaffold.h"

#include <vector>

namespace ringed_cube_fixture {

using solid_scaffold::alloc;

// Cuts `edge` at `at`: the edge keeps its start and ends at a new vertex
// there, and a new edge on the same curve runs on from that vertex to the
// old end, after the edge in the body's edge chain and in the curve's ring.
// Each of the two loops along the edge gains a fin of the new edge.
inline EDGE_s* cut_edge_for_ring(BODY_s* body, EDGE_s* edge, vector at)
{
    HALFEDGE_s* p = edge->halfedge;  // runs start to end
    HALFEDGE_s* q = p->other;        // runs end to start
    VERTEX_s* end = p->vertex;

    auto* v = alloc<VERTEX_s>(VERTEX_nt);
    auto* point = alloc<POINT_s>(POINT_nt);
    v->node_id = ++body->highest_node_id;
    point->node_id = ++body->highest_node_id;
    v->owner = reinterpret_cast<node*>(body);
    v->point = point;
    point->owner = reinterpret_cast<node*>(v);
    point->pvec = at;
    v->next = body->vertex;
    body->vertex->previous = v;
    body->vertex = v;
    point->next = body->boundary_point;
    body->boundary_point->previous = point;
    body->boundary_point = point;

    auto* added = alloc<EDGE_s>(EDGE_nt);
    added->node_id = ++body->highest_node_id;
    added->owner = reinterpret_cast<node*>(body);
    added->curve = edge->curve;
    added->next = edge->next;
    if (edge->next != nullptr) edge->next->previous = added;
    added->previous = edge;
    edge->next = added;
    EDGE_s* after = edge->next_on_curve != nullptr ? edge->next_on_curve : edge;
    added->next_on_curve = after;
    after->previous_on_curve = added;
    added->previous_on_curve = edge;
    edge->next_on_curve = added;

    auto* p2 = alloc<HALFEDGE_s>(HALFEDGE_nt);
    auto* q2 = alloc<HALFEDGE_s>(HALFEDGE_nt);
    p2->loop = p->loop;
    p2->edge = added;
    p2->sense = '+';
    p2->vertex = end;
    p2->backward = p;
    p2->forward = p->forward;
    p->forward->backward = p2;
    p->forward = p2;
    p->vertex = v;
    q2->loop = q->loop;
    q2->edge = added;
    q2->sense = '-';
    q2->vertex = v;
    q2->forward = q;
    q2->backward = q->backward;
    q->backward->forward = q2;
    q->backward = q2;
    p2->other = q2;
    q2->other = p2;
    added->halfedge = p2;

    // At the old end the new edge's fin stands where the edge's was; the
    // new vertex holds the edge's fin and the new edge's other.
    for (HALFEDGE_s** link = &end->halfedge; *link != nullptr; link = &(*link)->next_at_vx)
        if (*link == p) {
            p2->next_at_vx = p->next_at_vx;
            *link = p2;
            break;
        }
    p->next_at_vx = q2;
    q2->next_at_vx = nullptr;
    v->halfedge = p;
    return added;
}

// The cube with its first edge cut into `count` edges on its line; the
// edges of the ring in ring order from the first edge (the line's owner).
struct ringed_cube {
    cube_nodes cube;
    std::vector<EDGE_s*> ring;
};

inline ringed_cube build_ringed_cube(int count)
{
    ringed_cube out;
    out.cube = build_cube(false);
    auto* body = reinterpret_cast<BODY_s*>(out.cube.body);
    auto* first = reinterpret_cast<EDGE_s*>(out.cube.edges[0]);
    const vector start = first->halfedge->other->vertex->point->pvec;
    const vector end = first->halfedge->vertex->point->pvec;
    // Cut nearer the start each time, so the first edge always runs from
    // the start and the cuts made before stay on the far side.
    for (int k = 1; k < count; ++k) {
        const double t = static_cast<double>(count - k) / count;
        cut_edge_for_ring(body, first, {start.x + t * (end.x - start.x), start.y + t * (end.y - start.y),
                                        start.z + t * (end.z - start.z)});
    }
    EDGE_s* e = first;
    do {
        out.ring.push_back(e);
        e = e->next_on_curve;
    } while (e != nullptr && e != first && out.ring.size() <= static_cast<std::size_t>(count));
    return out;
}

// Gives the cube's first edge `count` more fins, each the only fin of a loop
// of its own on the face of the edge's entry fin, running the edge's way;
// all of them join the edge's ring of fins. The fins end at no vertex, or,
// `at_the_edge_end`, where the edge's entry fin ends.
inline void add_lone_fins_to_first_edge(cube_nodes& cube, int count, bool at_the_edge_end = false)
{
    auto* edge = reinterpret_cast<EDGE_s*>(cube.edges[0]);
    HALFEDGE_s* entry = edge->halfedge;
    FACE_s* face = entry->loop->face;
    HALFEDGE_s* last = entry->other;
    for (int k = 0; k < count; ++k) {
        auto* fin = alloc<HALFEDGE_s>(HALFEDGE_nt);
        auto* loop = alloc<LOOP_s>(LOOP_nt);
        loop->face = face;
        loop->halfedge = fin;
        loop->next = face->loop->next;
        face->loop->next = loop;
        fin->loop = loop;
        fin->forward = fin->backward = fin;
        fin->edge = edge;
        fin->sense = '+';
        if (at_the_edge_end) fin->vertex = entry->vertex;
        fin->other = last->other;
        last->other = fin;
        last = fin;
    }
}

// Gives a face of the cube (the first when null) `count` more faces after
// it on the back shell's face chain, each heading the face's loop chain.
inline void share_loop_chain(cube_nodes& cube, int count, FACE_s* face = nullptr)
{
    auto* body = reinterpret_cast<BODY_s*>(cube.body);
    FACE_s* first = face != nullptr ? face : reinterpret_cast<FACE_s*>(cube.faces[0]);
    for (int k = 0; k < count; ++k) {
        auto* f = alloc<FACE_s>(FACE_nt);
        f->node_id = ++body->highest_node_id;
        f->shell = first->shell;
        f->front_shell = first->front_shell;
        f->sense = first->sense;
        f->loop = first->loop;
        f->next = first->next;
        if (first->next != nullptr) first->next->previous = f;
        f->previous = first;
        first->next = f;
    }
}

// Gives the back shell's region `count` more shells after the back shell,
// each heading the back shell's chain of faces (`faces`), of front faces
// (`front_faces`) or of wire edges, which it takes from the body's edge
// chain (`edges`).
enum class shell_chain { faces, front_faces, edges };
inline void share_shell_chain(cube_nodes& cube, int count, shell_chain chain)
{
    auto* body = reinterpret_cast<BODY_s*>(cube.body);
    SHELL_s* back = reinterpret_cast<FACE_s*>(cube.faces[0])->shell;
    SHELL_s* front = reinterpret_cast<FACE_s*>(cube.faces[0])->front_shell;
    for (int k = 0; k < count; ++k) {
        auto* s = alloc<SHELL_s>(SHELL_nt);
        s->node_id = ++body->highest_node_id;
        s->body = back->body;
        s->region = back->region;
        if (chain == shell_chain::faces) s->face = back->face;
        if (chain == shell_chain::front_faces) s->front_face = front->front_face;
        if (chain == shell_chain::edges) s->edge = body->edge;
        s->next = back->next;
        back->next = s;
    }
}

// Gives the cube's first vertex `count` more fins at the end of its fin
// chain, in no loop and of no edge, and the body `count` more vertices,
// each heading that chain.
inline void share_vertex_fin_chain(cube_nodes& cube, int count)
{
    auto* body = reinterpret_cast<BODY_s*>(cube.body);
    auto* first = reinterpret_cast<VERTEX_s*>(cube.vertices[0]);
    HALFEDGE_s* last = first->halfedge;
    while (last->next_at_vx != nullptr) last = last->next_at_vx;
    for (int k = 0; k < count; ++k) {
        auto* fin = alloc<HALFEDGE_s>(HALFEDGE_nt);
        fin->vertex = first;
        last->next_at_vx = fin;
        last = fin;
        auto* v = alloc<VERTEX_s>(VERTEX_nt);
        v->node_id = ++body->highest_node_id;
        v->owner = reinterpret_cast<node*>(body);
        v->halfedge = first->halfedge;
        v->next = body->vertex;
        body->vertex->previous = v;
        body->vertex = v;
    }
}

// Gives the body `count` construction lines, all holding one ring of
// `count` geometric owners, one naming each line, whose shared geometry is
// the first line.
inline void share_geometric_owner_ring(cube_nodes& cube, int count)
{
    auto* body = reinterpret_cast<BODY_s*>(cube.body);
    std::vector<LINE_s*> lines;
    for (int k = 0; k < count; ++k) {
        auto* line = alloc<LINE_s>(LINE_nt);
        line->node_id = ++body->highest_node_id;
        line->owner = reinterpret_cast<node*>(body);
        line->sense = '+';
        line->pvec = {0, 0, 0.001 * k};
        line->direction = {1, 0, 0};
        line->next = body->curve;
        if (body->curve != nullptr) reinterpret_cast<LINE_s*>(body->curve)->previous = reinterpret_cast<node*>(line);
        body->curve = reinterpret_cast<node*>(line);
        lines.push_back(line);
    }
    std::vector<GEOMETRIC_OWNER_s*> ring;
    for (LINE_s* line : lines) {
        auto* record = alloc<GEOMETRIC_OWNER_s>(GEOMETRIC_OWNER_nt);
        record->owner = reinterpret_cast<node*>(line);
        record->shared_geometry = reinterpret_cast<node*>(lines.front());
        ring.push_back(record);
    }
    for (std::size_t k = 0; k < ring.size(); ++k) {
        ring[k]->next = ring[(k + 1) % ring.size()];
        ring[(k + 1) % ring.size()]->previous = ring[k];
    }
    for (LINE_s* line : lines) line->geometric_owner = ring.front();
}

}  // namespace ringed_cube_fixture
