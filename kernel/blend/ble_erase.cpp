// Erasing what the blends replace: removing the edges on the border of an
// erased region (joining bare edges where two meet at a vertex, killing
// rings, removing edges whose ends lie within their tolerances) and
// releasing the blend records of the halfedges, edges and vertices that go.
//
// Kept true: an edge leaves the features and loses its attributes and
// blend records before it is removed; a halfedge alone in its loop is
// removed with the ring it makes, whatever lies on its other side; every
// walk along a list or a loop is bounded by its length.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/data/ass.h"
#include "kernel/data/lis.h"
#include "kernel/data/mod_services.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"

#include <vector>

namespace {

template <class T>
node* as_node(T* p)
{
    return reinterpret_cast<node*>(p);
}

double erase_tolerance(double t) { return t == NULL_DOUBLE ? 0.5 * RES_session_linear() : t; }

// Whether both vertices have points within the sum of their tolerances,
// coordinate differences below 1e-18 counted as 0.
bool ends_within_tolerances(const VERTEX_s* a, const VERTEX_s* b)
{
    if (a == nullptr || b == nullptr || a->point == nullptr || b->point == nullptr) return false;
    const vector p = a->point->pvec, q = b->point->pvec;
    const double d[3] = {p.x - q.x, p.y - q.y, p.z - q.z};
    double sum = 0.0;
    for (double c : d)
        if (c > 1e-18 || c < -1e-18) sum += c * c;
    const double reach = erase_tolerance(a->tolerance) + erase_tolerance(b->tolerance);
    return sum <= reach * reach;
}

bool face_has_surface(const HALFEDGE_s* h)
{
    return h != nullptr && h->loop != nullptr && h->loop->face != nullptr && h->loop->face->surface != nullptr;
}

// A halfedge neither of whose curves nor its edge's curve exists, with no
// surface on either side unless `keep` lets surfaced faces pass.
bool bare(const HALFEDGE_s* h, bool keep)
{
    if (h == nullptr || h->edge == nullptr || h->other == nullptr) return false;
    if (h->edge->curve != nullptr || h->curve != nullptr || h->other->curve != nullptr) return false;
    return keep || (!face_has_surface(h) && !face_has_surface(h->other));
}

// The 1-based position of the halfedge in the entries, or 0.
int position_of(const std::vector<HALFEDGE_s*>& entries, const HALFEDGE_s* h)
{
    for (size_t k = 0; k < entries.size(); ++k)
        if (entries[k] == h) return static_cast<int>(k) + 1;
    return 0;
}

void release_edge_geometry(HALFEDGE_s* x)
{
    EDGE_s* edge = x->edge;
    if (edge->curve != nullptr) MOD_release_geometry(as_node(edge), true);
    if (x->curve != nullptr) MOD_release_geometry(as_node(x), true);
    if (x->other->curve != nullptr) MOD_release_geometry(as_node(x->other), true);
    if (edge->tolerance != NULL_DOUBLE) {
        DS_log_if_old(as_node(edge));
        edge->tolerance = NULL_DOUBLE;
    }
}

// Removes the edge of a halfedge whose two ends are one vertex.
void remove_closed_edge(HALFEDGE_s* x)
{
    if (x->forward == x) {
        kill_ring_halfedge(x);
        return;
    }
    EDGE_s* edge = x->edge;
    const bool plus = edge->halfedge == x;
    EUL_g_make_face(1, &edge, &plus, nullptr, false);
    EUL_kill_edge_face(x);
}

bool only_loop_of_face(const LOOP_s* loop) { return loop->face->loop == loop && loop->next == nullptr; }

}  // namespace

void release_blend_records(HALFEDGE_s* he, bool keep)
{
    if (he == nullptr) return;
    auto release = [keep](void* owner, int kind) {
        if (owner == nullptr) return;
        if (keep) DS_detach_any_ephemeral(owner, kind);
        else DS_free_any_ephemeral(owner, kind);
    };
    release(he, BLE_he_data_ephemeral);
    if (he->edge != nullptr && he->edge->halfedge == he) release(he->edge, BLE_vertex_blend_ephemeral);
    release(he->vertex, BLE_vertex_blend_ephemeral);
}

void kill_ring_halfedge(HALFEDGE_s* x)
{
    if (x->vertex != nullptr) EUL_kill_vertex_make_ring(x->vertex);
    HALFEDGE_s* partner = x->other;
    if (partner->loop == nullptr) {
        EUL_g_kill_laminar_ring(x->edge, false);
    } else if (only_loop_of_face(partner->loop)) {
        EUL_kill_ring_face(x);
    } else if (only_loop_of_face(x->loop)) {
        // Moving the partner's loop over and killing the ring's loops would
        // leave this face without a loop: the face goes with the ring.
        EUL_kill_ring_face(partner);
    } else {
        EUL_transfer_loop(partner->loop, x->loop->face);
        EUL_kill_ring_loops(x);
    }
}

void erase_edges(LIST_s* halfedges, bool keep)
{
    if (halfedges == nullptr) return;
    std::vector<HALFEDGE_s*> entries;
    const int n = LIS_length(halfedges);
    for (int i = 1; i <= n; ++i) entries.push_back(reinterpret_cast<HALFEDGE_s*>(LIS_pointer_at(halfedges, i)));

    for (HALFEDGE_s* h : entries) {
        if (h == nullptr || h->edge == nullptr) continue;
        MOD_remove_from_features(as_node(h->edge));
        ASS_delete_attribs_of_owner(as_node(h->edge));
        release_blend_records(h, true);
        release_blend_records(h->other, true);
    }

    // Tags keep the walk safe from halfedges that earlier joins removed.
    std::vector<int> tags;
    for (HALFEDGE_s* h : entries) tags.push_back(h != nullptr ? DS_tag_of_node(h) : 0);
    auto alive = [&](int k) { return reinterpret_cast<HALFEDGE_s*>(tags[k] != 0 ? DS_node_of_tag(tags[k]) : nullptr); };

    for (int k = 0; k < n; ++k) {
        const int i = k + 1;
        HALFEDGE_s* X = alive(k);
        if (X == nullptr || X->edge == nullptr || X->other == nullptr) continue;
        entries[k] = X;
        release_edge_geometry(X);
        if (X->forward == X) {
            kill_ring_halfedge(X);
            continue;
        }
        HALFEDGE_s* F = X->forward;
        HALFEDGE_s* B = X->backward;
        const int f_position = position_of(entries, F);
        bool replaced = false;
        if (bare(F, keep) && BLE_n_edges_at_he_vertex(X) == 2) {
            if (f_position != 0) EUL_join_edges(X->other);
            X = F;
            replaced = true;
        }
        if (B != F && bare(B, keep) && BLE_n_edges_at_he_vertex(B) == 2) {
            const int b_position = position_of(entries, B);
            if (b_position != 0 && b_position < i) EUL_join_edges(B->other);
        }
        if (replaced && !(f_position != 0 && f_position <= i)) continue;
        if (X->edge == nullptr || X->other == nullptr) continue;
        VERTEX_s* end = X->vertex;
        VERTEX_s* start = X->other->vertex;
        if (end == start) remove_closed_edge(X);
        else if (ends_within_tolerances(end, start)) BLE__remove_he_edge(X);
    }
}
