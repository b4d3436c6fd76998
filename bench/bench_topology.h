// Faces built by hand for the benchmarks: temporary nodes of the current
// frame, linked as the Euler operators would link them.
#pragma once

#include "kernel/data/ds.h"

#include <vector>

namespace bench_topology {

template <class T>
T* make(int type)
{
    return reinterpret_cast<T*>(DS_alloc_node(type, 0, DS_temporary, nullptr));
}

inline FACE_s* new_face(node* surface)
{
    auto* f = make<FACE_s>(FACE_nt);
    f->surface = surface;
    f->sense = '+';
    f->type = '=';
    return f;
}

// A loop of the face through the halfedges, in ring order.
inline LOOP_s* add_loop(FACE_s* f, const std::vector<HALFEDGE_s*>& ring)
{
    auto* l = make<LOOP_s>(LOOP_nt);
    l->face = f;
    l->next = f->loop;
    f->loop = l;
    const int n = static_cast<int>(ring.size());
    for (int i = 0; i < n; ++i) {
        ring[i]->loop = l;
        ring[i]->forward = ring[(i + 1) % n];
        ring[i]->backward = ring[(i + n - 1) % n];
    }
    l->halfedge = ring.front();
    return l;
}

// An edge on the curve from `from` to `to`; its '+' halfedge ends at `to`.
inline EDGE_s* new_edge(node* curve, VERTEX_s* from, VERTEX_s* to)
{
    auto* e = make<EDGE_s>(EDGE_nt);
    auto* plus = make<HALFEDGE_s>(HALFEDGE_nt);
    auto* minus = make<HALFEDGE_s>(HALFEDGE_nt);
    plus->sense = '+', minus->sense = '-';
    plus->other = minus, minus->other = plus;
    plus->edge = minus->edge = e;
    plus->vertex = to, minus->vertex = from;
    e->halfedge = plus;
    e->curve = curve;
    return e;
}

inline VERTEX_s* vertex(vector at)
{
    auto* v = make<VERTEX_s>(VERTEX_nt);
    auto* p = make<POINT_s>(POINT_nt);
    p->pvec = at;
    v->point = p;
    return v;
}

}  // namespace bench_topology
