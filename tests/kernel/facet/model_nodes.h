// Model faces built node by node, for the faceter's tests and benchmarks:
// vertices at points, edges with two halfedges (the '+' one along the edge),
// faces and loops closed into rings. Every node is temporary.
#pragma once

#include "kernel/data/ds.h"

#include <cstddef>
#include <vector>

namespace model_nodes {

template <class T>
T* make(int type)
{
    return reinterpret_cast<T*>(DS_alloc_node(type, 0, DS_temporary, nullptr));
}

inline VERTEX_s* vertex(vector at)
{
    auto* point = make<POINT_s>(POINT_nt);
    point->pvec = at;
    auto* v = make<VERTEX_s>(VERTEX_nt);
    v->point = point;
    return v;
}

// An edge on the curve from `from` to `to` (none: a ring edge); its '+'
// halfedge runs from `from` to `to`.
inline EDGE_s* edge(node* curve, VERTEX_s* from, VERTEX_s* to)
{
    auto* e = make<EDGE_s>(EDGE_nt);
    auto* plus = make<HALFEDGE_s>(HALFEDGE_nt);
    auto* minus = make<HALFEDGE_s>(HALFEDGE_nt);
    e->curve = curve;
    e->halfedge = plus;
    plus->edge = minus->edge = e;
    plus->sense = '+';
    minus->sense = '-';
    plus->other = minus;
    minus->other = plus;
    plus->vertex = to;
    minus->vertex = from;
    if (from != nullptr && from->halfedge == nullptr) from->halfedge = minus;
    if (to != nullptr && to->halfedge == nullptr) to->halfedge = plus;
    return e;
}

inline FACE_s* face(node* surface)
{
    auto* f = make<FACE_s>(FACE_nt);
    f->surface = surface;
    f->sense = '+';
    return f;
}

// A loop of the face through the halfedges in ring order, appended to the
// face's loops.
inline LOOP_s* loop(FACE_s* f, const std::vector<HALFEDGE_s*>& ring)
{
    auto* l = make<LOOP_s>(LOOP_nt);
    l->face = f;
    l->halfedge = ring.front();
    LOOP_s** at = &f->loop;
    while (*at != nullptr) at = &(*at)->next;
    *at = l;
    const std::size_t n = ring.size();
    for (std::size_t i = 0; i < n; ++i) {
        ring[i]->loop = l;
        ring[i]->forward = ring[(i + 1) % n];
        ring[i]->backward = ring[(i + n - 1) % n];
    }
    return l;
}

} // namespace model_nodes
