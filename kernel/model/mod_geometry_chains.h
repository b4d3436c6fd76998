// Helpers of the MOD source files that attach and delete geometry (internal
// to kernel/model): the owner, chain and ring links of geometry nodes, the
// chains a holder keeps them on, and bounded walks of dependents and rings.
//
// Every curve and surface starts with the same geometry header (node_id,
// attributes_features, owner, next, previous, geometric_owner), so a LINE
// record reads the links of any of them; POINT and TRANSFORM have owner,
// next and previous of their own and no ring.
//
// Walks of received data must end: a dependent met again on its own path of
// dependents, or a ring that never returns to its first record, is a corrupt
// model and raises the corrupt-file failure (`MOD__report_cycle`).
#pragma once

#include <vector>

#include "kernel/data/ds.h"
#include "kernel/data/gds_copy.h"
#include "kernel/model/mod.h"

namespace mod_chains {

inline int type_of(const node* n) { return DS_node_type(n); }
inline void logged(const void* n) { DS_log_if_old(const_cast<node*>(static_cast<const node*>(n))); }
template <class T>
inline node* as_node(T* p) { return reinterpret_cast<node*>(p); }
inline bool is_curve(int t) { return t > 0 && t < DS_type_table_size && (DS_class_bits_of(t) & DS_curve_bit) != 0; }
inline bool is_surface(int t) { return t > 0 && t < DS_type_table_size && (DS_class_bits_of(t) & DS_surface_bit) != 0; }

enum class geometry_kind { none, surface, curve, point, transform };

inline geometry_kind kind_of(const node* g)
{
    const int t = type_of(g);
    if (t == POINT_nt) return geometry_kind::point;
    if (t == TRANSFORM_nt) return geometry_kind::transform;
    if (is_surface(t)) return geometry_kind::surface;
    if (is_curve(t)) return geometry_kind::curve;
    return geometry_kind::none;
}

inline node*& owner_of(node* g)
{
    switch (type_of(g)) {
    case POINT_nt: return reinterpret_cast<POINT_s*>(g)->owner;
    case TRANSFORM_nt: return reinterpret_cast<TRANSFORM_s*>(g)->owner;
    default: return reinterpret_cast<LINE_s*>(g)->owner;
    }
}

inline node*& next_of(node* g)
{
    switch (type_of(g)) {
    case POINT_nt: return reinterpret_cast<node*&>(reinterpret_cast<POINT_s*>(g)->next);
    case TRANSFORM_nt: return reinterpret_cast<node*&>(reinterpret_cast<TRANSFORM_s*>(g)->next);
    default: return reinterpret_cast<LINE_s*>(g)->next;
    }
}

inline node*& previous_of(node* g)
{
    switch (type_of(g)) {
    case POINT_nt: return reinterpret_cast<node*&>(reinterpret_cast<POINT_s*>(g)->previous);
    case TRANSFORM_nt: return reinterpret_cast<node*&>(reinterpret_cast<TRANSFORM_s*>(g)->previous);
    default: return reinterpret_cast<LINE_s*>(g)->previous;
    }
}

// The ring of GEOMETRIC_OWNER records of a curve or surface.
inline GEOMETRIC_OWNER_s*& ring_of(node* g) { return reinterpret_cast<LINE_s*>(g)->geometric_owner; }
inline bool has_ring(node* g)
{
    const int t = type_of(g);
    return (is_curve(t) || is_surface(t)) && ring_of(g) != nullptr;
}

// The geometry's holder (its owner; null when unheld).
inline node* holder_of(node* g) { return g != nullptr ? owner_of(g) : nullptr; }

// The plain chain of a part or WORLD for g's kind (a WORLD also holds
// transforms), or null.
inline node** construction_head(node* holder, node* g)
{
    const int t = type_of(g);
    switch (type_of(holder)) {
    case BODY_nt: {
        auto* b = reinterpret_cast<BODY_s*>(holder);
        if (t == POINT_nt) return reinterpret_cast<node**>(&b->point);
        if (is_surface(t)) return &b->surface;
        return is_curve(t) ? &b->curve : nullptr;
    }
    case ASSEMBLY_nt: {
        auto* a = reinterpret_cast<ASSEMBLY_s*>(holder);
        if (t == POINT_nt) return reinterpret_cast<node**>(&a->point);
        if (is_surface(t)) return &a->surface;
        return is_curve(t) ? &a->curve : nullptr;
    }
    case WORLD_nt: {
        auto* w = reinterpret_cast<WORLD_s*>(holder);
        if (t == POINT_nt) return reinterpret_cast<node**>(&w->point);
        if (t == TRANSFORM_nt) return reinterpret_cast<node**>(&w->transform);
        if (is_surface(t)) return &w->surface;
        return is_curve(t) ? &w->curve : nullptr;
    }
    default: return nullptr;
    }
}

// The boundary chain of a body for g's kind.
inline node** boundary_head(BODY_s* body, node* g)
{
    const int t = type_of(g);
    if (t == POINT_nt) return reinterpret_cast<node**>(&body->boundary_point);
    return is_surface(t) ? &body->boundary_surface : &body->boundary_curve;
}

// Takes g off the chain headed at `head` of `holder`; its links cleared.
inline void unlink_geometry(node* holder, node** head, node* g)
{
    node* next = next_of(g);
    node* previous = previous_of(g);
    if (next != nullptr) {
        logged(next);
        previous_of(next) = previous;
    }
    if (previous != nullptr) {
        logged(previous);
        next_of(previous) = next;
    } else if (head != nullptr && *head == g) {
        logged(holder);
        *head = next;
    }
    logged(g);
    next_of(g) = nullptr;
    previous_of(g) = nullptr;
}

// Puts g at the head of the chain headed at `head` of `holder`.
inline void push_geometry(node* holder, node** head, node* g)
{
    logged(g);
    next_of(g) = *head;
    previous_of(g) = nullptr;
    if (*head != nullptr) {
        logged(*head);
        previous_of(*head) = g;
    }
    logged(holder);
    *head = g;
}

// Calls fn on each non-null dependent of g (none for POINT and TRANSFORM).
// The dependents are read before the first call, so fn may change them.
template <class Fn>
void for_each_dependent(node* g, Fn&& fn)
{
    const int t = type_of(g);
    if (t == POINT_nt || t == TRANSFORM_nt || !(is_curve(t) || is_surface(t))) return;
    node* dependents[8] = {};
    const int n = GDS_n_dependents(g);
    int k = 0;
    for (int i = 1; i <= n && k < 8; ++i)
        if (node* d = GDS_read_nth_dependent(g, t, i); d != nullptr) dependents[k++] = d;
    for (int i = 0; i < k; ++i) fn(dependents[i]);
}

// The chain of geometry being walked down through dependents; meeting a
// node that is already on it is a cycle.
class dependent_path {
public:
    void enter(node* g, const char* routine)
    {
        check_not_ancestor(g, routine);
        path_.push_back(g);
    }
    void leave() { path_.pop_back(); }
    void check_not_ancestor(node* g, const char* routine) const
    {
        for (node* n : path_)
            if (n == g) MOD__report_cycle(routine, "geometry depends on itself");
    }

private:
    std::vector<node*> path_;
};

// Calls fn with the `owner` of each record of g's ring, once around. A ring
// that breaks or loops without returning to its first record is corrupt.
template <class Fn>
void for_each_ring_owner(node* g, const char* routine, Fn&& fn)
{
    if (!has_ring(g)) return;
    GEOMETRIC_OWNER_s* first = ring_of(g);
    GEOMETRIC_OWNER_s* r = first;
    GEOMETRIC_OWNER_s* slow = first;
    for (long steps = 1;; ++steps) {
        fn(r->owner);
        r = r->next;
        if (r == first) return;
        if (r == nullptr) MOD__report_cycle(routine, "geometric owner ring is broken");
        if ((steps & 1) == 0) slow = slow->next;
        if (r == slow) MOD__report_cycle(routine, "geometric owner ring does not close");
    }
}

}  // namespace mod_chains
