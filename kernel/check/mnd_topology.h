// Walks and small helpers the mending files share: the halfedges of an
// edge and at a vertex, an edge's end vertices, the vertices of a body,
// and the default of a null tolerance. Every walk is bounded: a ring
// stops at the bound, a chain that meets a record twice is a damaged body.
#pragma once

#include "kernel/base/null_values.h"
#include "kernel/data/ds.h"
#include "kernel/maths/res.h"
#include "kernel/maths/vec.h"
#include "kernel/model/mod.h"

#include <cmath>
#include <unordered_set>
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

// The records of a chain linked by `next`, appended to `out`. A record met
// a second time (`seen` holds those of earlier chains of the same walk) is a
// damaged body: the corrupt-file failure, naming `routine` and `what`.
template <class T>
void chain_of(std::vector<T*>& out, std::unordered_set<const void*>& seen, T* first, const char* routine,
              const char* what)
{
    for (T* x = first; x != nullptr; x = x->next) {
        if (!seen.insert(x).second) MOD__report_cycle(routine, what);
        out.push_back(x);
    }
}

// The shells of the body, region by region, each chain bounded.
inline std::vector<SHELL_s*> shells_of(BODY_s* body, const char* routine)
{
    std::vector<REGION_s*> regions;
    std::unordered_set<const void*> seen;
    chain_of(regions, seen, body->region, routine, "region chain of a body does not end");
    std::vector<SHELL_s*> shells;
    for (REGION_s* region : regions) chain_of(shells, seen, region->shell, routine, "shell chain does not end");
    return shells;
}

// The records of the body's own chain, else of its shells' chains, region
// by region (`chain` picks the chain's first record of a body or shell).
template <class T, class Chain>
std::vector<T*> body_chain(BODY_s* body, Chain&& chain, const char* routine, const char* what)
{
    std::vector<T*> out;
    std::unordered_set<const void*> seen;
    if (chain(body) != nullptr) {
        chain_of(out, seen, chain(body), routine, what);
        return out;
    }
    for (SHELL_s* shell : shells_of(body, routine)) chain_of(out, seen, chain(shell), routine, what);
    return out;
}

// The faces of the body, shell by shell, each chain bounded.
inline std::vector<FACE_s*> faces_of(BODY_s* body, const char* routine)
{
    std::vector<FACE_s*> out;
    std::unordered_set<const void*> seen;
    for (SHELL_s* shell : shells_of(body, routine)) chain_of(out, seen, shell->face, routine, "face chain does not end");
    return out;
}

// The vertices of the body: its vertex chain, else its shells' chains.
inline std::vector<VERTEX_s*> vertices_of(BODY_s* body)
{
    return body_chain<VERTEX_s>(
        body, [](auto* holder) { return holder->vertex; }, "MND__vertices_of", "vertex chain does not end");
}

}  // namespace mnd_topology
