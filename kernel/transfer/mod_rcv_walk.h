// Helpers shared by the receive driver and the conversions of received
// parts (internal to kernel/transfer): the links of geometry nodes, the
// chains of a part, and walks of chains that a received file may have made
// cyclic.
//
// Every curve and surface starts with the same geometry header (node_id,
// attributes_features, owner, next, previous, geometric_owner, sense), so a
// LINE record reads the links of any of them; POINT has owner, next and
// previous of its own. A chain of received nodes is walked only after the
// receive driver's structural check has passed it; the walks here still
// stop at a repeat, so that no walk of a received part can run forever.
#pragma once

#include <unordered_set>
#include <vector>

#include "kernel/data/ds.h"

namespace mod_rcv {

inline int type_of(const void* n) { return DS_node_type(n); }
inline void logged(const void* n) { DS_log_if_old(const_cast<node*>(static_cast<const node*>(n))); }
template <class T>
inline node* as_node(T* p) { return reinterpret_cast<node*>(p); }
inline bool is_curve(int t) { return t > 0 && t < DS_type_table_size && (DS_class_bits_of(t) & DS_curve_bit) != 0; }
inline bool is_surface(int t) { return t > 0 && t < DS_type_table_size && (DS_class_bits_of(t) & DS_surface_bit) != 0; }
inline bool is_geometry(int t) { return is_curve(t) || is_surface(t) || t == POINT_nt || t == TRANSFORM_nt; }

inline node*& owner_of(node* g)
{
    if (type_of(g) == POINT_nt) return reinterpret_cast<POINT_s*>(g)->owner;
    return reinterpret_cast<LINE_s*>(g)->owner;
}
inline node*& next_of(node* g)
{
    if (type_of(g) == POINT_nt) return reinterpret_cast<node*&>(reinterpret_cast<POINT_s*>(g)->next);
    return reinterpret_cast<LINE_s*>(g)->next;
}
inline node*& previous_of(node* g)
{
    if (type_of(g) == POINT_nt) return reinterpret_cast<node*&>(reinterpret_cast<POINT_s*>(g)->previous);
    return reinterpret_cast<LINE_s*>(g)->previous;
}
inline GEOMETRIC_OWNER_s* ring_of(node* g)
{
    return is_curve(type_of(g)) || is_surface(type_of(g)) ? reinterpret_cast<LINE_s*>(g)->geometric_owner : nullptr;
}

// The nodes of a chain from `first` along `next`, in order, stopping before
// the first node met again.
template <class T, class Next>
std::vector<T*> chain_of(T* first, Next&& next)
{
    std::vector<T*> out;
    std::unordered_set<const void*> met;
    for (T* n = first; n != nullptr && met.insert(n).second; n = next(n)) out.push_back(n);
    return out;
}

// The geometry of a chain of geometry nodes (construction or boundary).
inline std::vector<node*> geometry_chain(node* first)
{
    return chain_of(first, [](node* g) { return next_of(g); });
}

// The geometry chains of a part: the construction chains and, for a body,
// the boundary chains.
inline std::vector<node*> surfaces_of_part(node* part)
{
    std::vector<node*> out;
    if (type_of(part) == BODY_nt) {
        auto* body = reinterpret_cast<BODY_s*>(part);
        out = geometry_chain(body->surface);
        for (node* g : geometry_chain(body->boundary_surface)) out.push_back(g);
    } else if (type_of(part) == ASSEMBLY_nt) {
        out = geometry_chain(reinterpret_cast<ASSEMBLY_s*>(part)->surface);
    }
    return out;
}
inline std::vector<node*> curves_of_part(node* part)
{
    std::vector<node*> out;
    if (type_of(part) == BODY_nt) {
        auto* body = reinterpret_cast<BODY_s*>(part);
        out = geometry_chain(body->curve);
        for (node* g : geometry_chain(body->boundary_curve)) out.push_back(g);
    } else if (type_of(part) == ASSEMBLY_nt) {
        out = geometry_chain(reinterpret_cast<ASSEMBLY_s*>(part)->curve);
    }
    return out;
}

// The shells of a body, region by region; the faces of a body, shell by
// shell; the edges of a body, its own chain first then each shell's.
inline std::vector<SHELL_s*> shells_of(BODY_s* body)
{
    std::vector<SHELL_s*> out;
    for (REGION_s* r : chain_of(body->region, [](REGION_s* x) { return x->next; }))
        for (SHELL_s* s : chain_of(r->shell, [](SHELL_s* x) { return x->next; })) out.push_back(s);
    return out;
}
inline std::vector<FACE_s*> faces_of(BODY_s* body)
{
    std::vector<FACE_s*> out;
    for (SHELL_s* s : shells_of(body))
        for (FACE_s* f : chain_of(s->face, [](FACE_s* x) { return x->next; })) out.push_back(f);
    return out;
}
inline std::vector<EDGE_s*> edges_of(BODY_s* body)
{
    std::vector<EDGE_s*> out = chain_of(body->edge, [](EDGE_s* x) { return x->next; });
    for (SHELL_s* s : shells_of(body))
        for (EDGE_s* e : chain_of(s->edge, [](EDGE_s* x) { return x->next; })) out.push_back(e);
    return out;
}

// The records of a geometric owner ring, once each.
inline std::vector<GEOMETRIC_OWNER_s*> owners_of(node* g)
{
    return chain_of(ring_of(g), [](GEOMETRIC_OWNER_s* x) { return x->next; });
}

}  // namespace mod_rcv
