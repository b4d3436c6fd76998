// Walks and small helpers the mending files share: the halfedges of an
// edge and at a vertex, an edge's end vertices, the vertices of a body,
// and the default of a null tolerance. Every walk is bounded.
#pragma once

#include "kernel/base/null_values.h"
#include "kernel/data/ds.h"
#include "kernel/maths/res.h"
#include "kernel/maths/vec.h"

#include <cmath>
#include <vector>

namespace mnd_topology {

// Bound of the walks round rings and along chains.
inline constexpr int walk_limit = 1000000;

template <class T>
node* as_node(T* p)
{
    return reinterpret_cast<node*>(p);
}

inline int type_of(const void* n) { return n == nullptr ? 0 : DS_node_type(n); }

inline double length_of(vector v) { return std::sqrt(dot(v, v)); }

// A null tolerance on an edge or vertex counts as half the session linear
// precision.
inline double tolerance_or_default(double tolerance)
{
    return tolerance == NULL_DOUBLE ? 0.5 * RES_session_linear() : tolerance;
}

// The vertex at the end of the edge (its first halfedge's) and at its start.
inline VERTEX_s* end_vertex(const EDGE_s* edge)
{
    return edge->halfedge == nullptr ? nullptr : edge->halfedge->vertex;
}
inline VERTEX_s* start_vertex(const EDGE_s* edge)
{
    const HALFEDGE_s* h = edge->halfedge;
    return h == nullptr || h->other == nullptr ? nullptr : h->other->vertex;
}

// The halfedges of the edge's ring.
inline std::vector<HALFEDGE_s*> halfedges_of(const EDGE_s* edge)
{
    std::vector<HALFEDGE_s*> out;
    HALFEDGE_s* first = edge->halfedge;
    HALFEDGE_s* h = first;
    for (int n = 0; h != nullptr && n < walk_limit; ++n) {
        out.push_back(h);
        h = h->other;
        if (h == first) break;
    }
    return out;
}

// The halfedges at the vertex, in ring order.
inline std::vector<HALFEDGE_s*> halfedges_at(const VERTEX_s* vertex)
{
    std::vector<HALFEDGE_s*> out;
    HALFEDGE_s* first = vertex->halfedge;
    HALFEDGE_s* h = first;
    for (int n = 0; h != nullptr && n < walk_limit; ++n) {
        out.push_back(h);
        h = h->next_at_vx;
        if (h == first) break;
    }
    return out;
}

// The vertices of the body: its vertex chain, else its shells' chains.
inline std::vector<VERTEX_s*> vertices_of(BODY_s* body)
{
    std::vector<VERTEX_s*> out;
    const auto walk = [&](VERTEX_s* v) {
        for (int n = 0; v != nullptr && n < walk_limit; v = v->next, ++n) out.push_back(v);
    };
    if (body->vertex != nullptr) {
        walk(body->vertex);
        return out;
    }
    for (REGION_s* region = body->region; region != nullptr; region = region->next)
        for (SHELL_s* shell = region->shell; shell != nullptr; shell = shell->next) walk(shell->vertex);
    return out;
}

}  // namespace mnd_topology
