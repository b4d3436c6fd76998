// FCT_EULER_OPS: the operations that change a facet net, and the makers and
// destroyers of nets, loop data and threads.
//
// Invariants kept by every operation:
// - rings: every halfedge is in one loop, and forward/backward close a ring
//   (h->forward->backward == h); a loop's `halfedge` is a member of its ring;
// - head vertices: a halfedge ends at its `vertex` and starts at the `vertex`
//   of its `backward`; vertices are reached only through halfedges;
// - twins: h->other->other == h and the twin runs the other way; only a net
//   still being built has halfedges without twins, `FCT_close_net` ends that;
// - a facet's first loop is its outer boundary, later loops are holes; a new
//   loop is linked second (first in an empty facet);
// - a new facet is pushed at the head of its net's list;
// - a facet whose boundary changes has its normal, centroid, parameter box
//   and largest cosine cleared (`FCT_split_edge` leaves that to its caller);
//   on a plain plane the box is kept where the change leaves the box walk
//   reading the same vertices in the same order (a new loop of one edge, a
//   spur, a vertex on an edge inside a loop, next to settled vertices only),
//   and where it adds only settled vertices strictly inside the box (a cut
//   of a hole that was a tree of spurs, taking no other hole with it).
// The operations check no preconditions: the caller names halfedges and
// facets of one net in the roles stated in fct.h.

#include "kernel/facet/fct.h"

#include "kernel/base/null_values.h"
#include "kernel/data/ds.h"
#include "kernel/maths/mat.h"

#include <cmath>

#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr int ring_step_cap = FCT_ring_step_cap;

template <class T>
T* new_record(int bytes = sizeof(T))
{
    return static_cast<T*>(DS_alloc(bytes, 2, nullptr));
}

void give_ring_loop(fct_halfedge* start, fct_loop* loop)
{
    fct_halfedge* h = start;
    int steps = 0;
    do {
        h->loop = loop;
        h = h->forward;
    } while (h != nullptr && h != start && ++steps < ring_step_cap);
}

// Whether the ring of a is shorter than the ring of b (two distinct rings),
// found by walking both at once: the cost is that of the shorter.
bool ring_is_shorter(fct_halfedge* a, fct_halfedge* b)
{
    fct_halfedge* x = a;
    fct_halfedge* y = b;
    for (int steps = 0; steps < ring_step_cap; ++steps) {
        x = x->forward;
        y = y->forward;
        if (x == nullptr || y == nullptr) return false;
        if (x == a || y == b) return x == a && y != b;
    }
    return false;
}

// Gives the halfedges of a's ring from a up to (not including) `until` the
// loop.
void give_ring_part_loop(fct_halfedge* a, fct_halfedge* until, fct_loop* loop)
{
    int steps = 0;
    for (fct_halfedge* h = a; h != nullptr && h != until && steps < ring_step_cap; h = h->forward, ++steps)
        h->loop = loop;
}

int loop_is_exterior(fct_loop* loop, bool pspace)
{
    return pspace ? FCT__pspace_loop_is_exterior(loop, true) : FCT__fspace_loop_is_exterior(loop);
}

fct_where point_in_facet(fct_vertex* vertex, fct_facet* facet, bool pspace)
{
    void* what = nullptr;
    if (pspace) return FCT__pspace_point_in_facet(&what, &vertex->fvec, facet, nullptr);
    return FCT__fspace_point_in_facet(&what, vertex->fvec.pvec, facet, nullptr);
}

void link_loop(fct_loop* loop, fct_facet* facet)
{
    loop->facet = facet;
    fct_loop* first = facet->loop;
    if (first == nullptr) {
        facet->loop = loop;
        loop->next = loop->prev = nullptr;
        return;
    }
    loop->prev = first;
    loop->next = first->next;
    if (first->next != nullptr) first->next->prev = loop;
    first->next = loop;
}

void unlink_loop(fct_loop* loop)
{
    fct_facet* facet = loop->facet;
    if (facet != nullptr && facet->loop == loop) facet->loop = loop->next;
    if (loop->prev != nullptr) loop->prev->next = loop->next;
    if (loop->next != nullptr) loop->next->prev = loop->prev;
    loop->next = loop->prev = nullptr;
}

// The two halfedges of a new net edge in loop L: e ends at e1 and follows b,
// f ends at e2 and follows a. One ring through a and b falls into two; two
// rings become one; a missing end makes a spur.
fct_halfedge* make_edge_pair(fct_loop* loop, fct_halfedge* a, fct_vertex* e1, fct_halfedge* b, fct_vertex* e2)
{
    auto* e = new_record<fct_halfedge>();
    auto* f = new_record<fct_halfedge>();
    fct_halfedge* const a_next = a != nullptr ? a->forward : nullptr;
    fct_halfedge* const b_next = b != nullptr ? b->forward : nullptr;
    for (fct_halfedge* h : {e, f}) {
        h->loop = loop;
        h->fin_index = -1;
    }
    e->vertex = e1;
    f->vertex = e2;
    e->other = f;
    f->other = e;
    e->backward = b != nullptr ? b : f;
    e->forward = a != nullptr ? a_next : f;
    f->backward = a != nullptr ? a : e;
    f->forward = b != nullptr ? b_next : e;
    if (a != nullptr) {
        a_next->backward = e;
        a->forward = f;
    }
    if (b != nullptr) {
        b_next->backward = f;
        b->forward = e;
    }
    if (loop->halfedge == nullptr) loop->halfedge = e;
    return e;
}

// Takes one halfedge out of its ring; its loop's `halfedge` moves on to the
// successor when it was this one.
void unlink_halfedge(fct_halfedge* h)
{
    fct_halfedge* const before = h->backward;
    fct_halfedge* const after = h->forward;
    before->forward = after;
    after->backward = before;
    if (h->loop != nullptr && h->loop->halfedge == h) h->loop->halfedge = after != h ? after : nullptr;
}

// Bypasses and frees a net edge's two halfedges: the predecessor of each is
// linked to the successor of the other.
void kill_halfedge_pair(fct_halfedge* h)
{
    fct_halfedge* const t = h->other;
    fct_halfedge* const ph = h->backward;
    fct_halfedge* const sh = h->forward;
    fct_halfedge* const pt = t->backward;
    fct_halfedge* const st = t->forward;
    for (fct_halfedge* x : {h, t}) {
        fct_loop* loop = x->loop;
        if (loop == nullptr || loop->halfedge != x) continue;
        fct_halfedge* next = x->forward;
        if (next == h || next == t) next = next->forward;
        loop->halfedge = (next == h || next == t) ? nullptr : next;
    }
    if (ph != t) {
        ph->forward = st == h ? sh : st;
        (st == h ? sh : st)->backward = ph;
    }
    if (pt != h) {
        pt->forward = sh == t ? st : sh;
        (sh == t ? st : sh)->backward = pt;
    }
    DS_free(h);
    DS_free(t);
}

void kill_vertex_links(fct_halfedge* h)
{
    fct_halfedge* const t = h->other;
    fct_vertex* const v = h->vertex;
    unlink_halfedge(h);
    if (t != nullptr) {
        fct_vertex* const u = t->vertex;
        unlink_halfedge(t);
        t->backward->vertex = u;
        DS_free(t);
    }
    DS_free(h);
    DS_free(v);
}

// Exchanges the successors of two halfedges of one ring, cutting it in two.
void splice_loops(fct_halfedge* h1, fct_halfedge* h2)
{
    fct_halfedge* const s1 = h1->forward;
    fct_halfedge* const s2 = h2->forward;
    h1->forward = s2;
    s2->backward = h1;
    h2->forward = s1;
    s1->backward = h2;
}

void clear_caches(fct_facet* facet)
{
    if (facet != nullptr) FCT_clear_facet_caches(facet);
}

// A vertex whose evaluation a box walk reads as it is, needing nothing from
// the vertex after it: regular, with both parameters set.
bool settled(const fct_vertex* vertex)
{
    const fct_fvec& f = vertex->fvec;
    return f.singular == 'X' && f.u != NULL_DOUBLE && f.v != NULL_DOUBLE;
}

// Whether a facet's parameter box may outlive a change of its boundary:
// the box is set, and the net is a plane without a period or a closed
// range, so that the box walk reads each vertex's parameters as they are
// (a plane has no singular points, whose free parameter the walk would give
// again from the vertex after them).
bool box_may_be_kept(const fct_facet* facet)
{
    const fct_net* const net = facet->net;
    if (net == nullptr || net->surface == nullptr || DS_node_type(net->surface) != PLANE_nt) return false;
    if (!FCT_net_is_plain(net)) return false;
    return !interval_is_null(facet->p_box[0]) && !interval_is_null(facet->p_box[1]);
}

// Clears a facet's caches after a change of its boundary; with `same_walk`
// (the change adds only halfedges the box walk passes by, and makes a new
// vertex follow only settled ones) the box walk would read the same vertices
// in the same order as before, so the box is kept. True when it was.
bool clear_caches_keeping_box(fct_facet* facet, bool same_walk)
{
    if (facet == nullptr) return false;
    const interval box[2] = {facet->p_box[0], facet->p_box[1]};
    const bool keep = same_walk && box_may_be_kept(facet);
    FCT_clear_facet_caches(facet);
    if (!keep) return false;
    facet->p_box[0] = box[0];
    facet->p_box[1] = box[1];
    return true;
}

// Whether the walks of a loop pass by every one of its halfedges (each is
// paired within the loop: the loop is a tree of spurs).
bool loop_unread(const fct_loop* loop)
{
    fct_halfedge* const first = loop->halfedge;
    if (first == nullptr) return true;
    const fct_halfedge* h = first;
    int steps = 0;
    do {
        if (h->other == nullptr || h->other->loop != loop) return false;
        h = h->forward;
    } while (h != nullptr && h != first && ++steps < ring_step_cap);
    return h == first;
}

// Whether the vertices the walks of a loop read (the heads of its halfedges
// not paired within it) are all settled and lie strictly inside the box: a
// box walk taking them in, wherever in its order, gives the box bit for bit
// (no one of them can be, or tie with, a least or greatest value).
bool loop_reads_strictly_inside(const fct_loop* loop, const interval box[2])
{
    fct_halfedge* const first = loop->halfedge;
    if (first == nullptr) return true;
    const fct_halfedge* h = first;
    int steps = 0;
    do {
        if (h->other == nullptr || h->other->loop != loop) {
            const fct_vertex* const v = h->vertex;
            if (!settled(v)) return false;
            const double x[2] = {v->fvec.u, v->fvec.v};
            for (int d = 0; d < 2; ++d)
                if (!(box[d].low < x[d] && x[d] < box[d].high)) return false;
        }
        h = h->forward;
    } while (h != nullptr && h != first && ++steps < ring_step_cap);
    return h == first;
}

// Holds the search's side index of a facet through an Euler operation on
// it; released (kept or forgotten) when it goes.
struct side_index_hold {
    const fct_facet* facet;
    bool held;
    bool kept = false;
    fct_loop* added = nullptr;
    explicit side_index_hold(const fct_facet* f) : facet(f), held(FCT__side_index_hold(f)) {}
    side_index_hold(const side_index_hold&) = delete;
    side_index_hold& operator=(const side_index_hold&) = delete;
    ~side_index_hold()
    {
        if (held) FCT__side_index_release(facet, kept, added);
    }
};

// The box of a facet's only ring across its normal, in model space: a point
// well outside it is outside the facet. Every side of the ring is seen from
// the point at more than a micrometre, so that the winding walk's angles
// are sure to the last few places and each is less than a half turn; they
// sum to all but nothing, and the winding count is none.
struct ring_shadow {
    bool usable = false;
    vector u{}, v{};
    double low_u = 0.0, high_u = 0.0, low_v = 0.0, high_v = 0.0, margin = 0.0;
    bool surely_outside(const vector& p) const
    {
        if (!usable) return false;
        const double pu = dot(p, u), pv = dot(p, v);
        return pu < low_u - margin || pu > high_u + margin || pv < low_v - margin || pv > high_v + margin;
    }
};

bool finite_vector(const vector& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

ring_shadow shadow_of_ring(fct_facet* facet)
{
    ring_shadow s;
    if (facet->loop == nullptr || facet->loop->next != nullptr || facet->loop->halfedge == nullptr) return s;
    const vector n = FCT_facet_normal(facet);
    if (!finite_vector(n) || !(std::fabs(dot(n, n) - 1.0) <= 1e-9)) return s;
    const vector w = MAT_perpendicular(n);
    const double ww = dot(w, w);
    if (!std::isfinite(ww) || !(ww > 0.0)) return s;
    s.u = (1.0 / std::sqrt(ww)) * w;
    s.v = cross(n, s.u);
    if (!finite_vector(s.u) || !finite_vector(s.v) || std::fabs(dot(s.u, n)) > 1e-9 || std::fabs(dot(s.v, s.v) - 1.0) > 1e-9)
        return s;
    double magnitude = 0.0;
    bool first = true;
    fct_halfedge* const start = facet->loop->halfedge;
    fct_halfedge* h = start;
    int steps = 0;
    do {
        const vector& p = h->vertex->fvec.pvec;
        if (!finite_vector(p)) return s;
        const double pu = dot(p, s.u), pv = dot(p, s.v);
        s.low_u = first ? pu : std::fmin(s.low_u, pu);
        s.high_u = first ? pu : std::fmax(s.high_u, pu);
        s.low_v = first ? pv : std::fmin(s.low_v, pv);
        s.high_v = first ? pv : std::fmax(s.high_v, pv);
        first = false;
        magnitude = std::fmax(magnitude, std::fmax(std::fabs(p.x), std::fmax(std::fabs(p.y), std::fabs(p.z))));
        h = h->forward;
    } while (h != nullptr && h != start && ++steps < ring_step_cap);
    if (h != start) return s;
    s.margin = 1e-6 + 1e-9 * (1.0 + magnitude);
    s.usable = true;
    return s;
}

// Moves to `added` (a facet just split off `facet`, holding one ring) the
// holes of `facet` but `split` that lie inside it. Where the tests read the
// net without changing it (in model space, or on a plane), every hole is
// tested against `added` as it was split off and the holes inside are moved
// after: the holes of a facet lie clear of one another, so a hole moved in
// first never changes the answer for the next, and testing each against the
// holes moved before it made a split of a facet of n holes cost n squared.
// Elsewhere the winding walks set the vertices' parameters in walk order,
// so the holes are moved as they are found. True when a hole was moved.
bool move_holes_inside(fct_facet* facet, fct_loop* split, fct_facet* added, bool pspace)
{
    const fct_net* const net = facet->net;
    const bool read_only = !pspace || (net != nullptr && net->surface != nullptr &&
                                       DS_node_type(net->surface) == PLANE_nt && FCT_net_is_plain(net));
    std::vector<fct_loop*> inside;
    if (read_only && pspace) {
        // Every hole asked in turn, as below, in one call.
        std::vector<fct_loop*> holes;
        std::vector<fct_fvec*> points;
        for (fct_loop* hole = facet->loop != nullptr ? facet->loop->next : nullptr; hole != nullptr; hole = hole->next) {
            if (hole == split) continue;
            holes.push_back(hole);
            points.push_back(&hole->halfedge->vertex->fvec);
        }
        std::vector<fct_where> where(points.size());
        FCT__pspace_points_in_facet(where.data(), points.data(), static_cast<int>(points.size()), added);
        bool moved = false;
        for (std::size_t k = 0; k < holes.size(); ++k)
            if (where[k] == FCT_inside_facet) {
                FCT_move_loop(holes[k], added);
                moved = true;
            }
        return moved;
    }
    const ring_shadow shadow = !pspace && facet->loop != nullptr && facet->loop->next != nullptr
                                   ? shadow_of_ring(added)
                                   : ring_shadow{};
    bool moved = false;
    for (fct_loop* hole = facet->loop != nullptr ? facet->loop->next : nullptr; hole != nullptr;) {
        fct_loop* const next = hole->next;
        if (hole != split && !shadow.surely_outside(hole->halfedge->vertex->fvec.pvec) &&
            point_in_facet(hole->halfedge->vertex, added, pspace) == FCT_inside_facet) {
            if (read_only)
                inside.push_back(hole);
            else
                FCT_move_loop(hole, added);
            moved = true;
        }
        hole = next;
    }
    for (fct_loop* hole : inside) FCT_move_loop(hole, added);
    return moved;
}

}  // namespace

fct_facet* FCT_make_facet(fct_net* net)
{
    auto* facet = new_record<fct_facet>();
    facet->net = net;
    facet->colour = FCT_amber;
    FCT_clear_facet_caches(facet);
    facet->next = net->facet;
    if (net->facet != nullptr) net->facet->prev = facet;
    net->facet = facet;
    FCT__facet_search_made(facet);
    FCT__imprint_facet_changed(facet);
    return facet;
}

fct_loop* FCT_make_loop(fct_facet* facet)
{
    FCT__side_tree_facet_changed(facet);
    auto* loop = new_record<fct_loop>();
    link_loop(loop, facet);
    return loop;
}

fct_halfedge* FCT_make_halfedge(fct_loop* loop, fct_halfedge* forward, fct_halfedge* backward,
                                fct_halfedge* other, fct_vertex* vertex)
{
    if (loop != nullptr) FCT__side_tree_facet_changed(loop->facet);
    auto* h = new_record<fct_halfedge>();
    h->loop = loop;
    h->forward = forward;
    h->backward = backward;
    h->other = other;
    h->vertex = vertex;
    h->fin_index = -1;
    if (loop->halfedge == nullptr) loop->halfedge = h;
    if (forward != nullptr) forward->backward = h;
    if (backward != nullptr) backward->forward = h;
    if (other != nullptr) other->other = h;
    return h;
}

fct_vertex* FCT_make_vertex(const fct_fvec* fvec)
{
    auto* vertex = new_record<fct_vertex>();
    vertex->fvec = fvec != nullptr ? *fvec : FCT_null_fvec();
    return vertex;
}

fct_facet* FCT_make_polygon_facet(fct_net* net, int n, fct_halfedge* const* halfedges, const fct_fvec* fvecs)
{
    fct_facet* facet = FCT_make_facet(net);
    fct_loop* loop = FCT_make_loop(facet);
    fct_halfedge* first = nullptr;
    fct_halfedge* previous = nullptr;
    int next_fvec = 0;
    for (int i = 0; i < n; ++i) {
        fct_halfedge* const mine = halfedges != nullptr ? halfedges[i] : nullptr;
        fct_halfedge* const following = halfedges != nullptr ? halfedges[(i + 1) % n] : nullptr;
        fct_vertex* head;
        if (mine != nullptr)
            head = mine->backward->vertex;
        else if (following != nullptr)
            head = following->vertex;
        else
            head = FCT_make_vertex(&fvecs[next_fvec++]);
        fct_halfedge* side = FCT_make_halfedge(loop, i == n - 1 ? first : nullptr, previous, mine, head);
        if (first == nullptr) first = side;
        previous = side;
    }
    return facet;
}

fct_loop_data* FCT_make_loop_data()
{
    auto* data = new_record<fct_loop_data>();
    data->refine_threads = true;
    data->scale = NULL_DOUBLE;
    return data;
}

fct_thread* FCT_make_edge_thread(node* edge)
{
    auto* e = reinterpret_cast<EDGE_s*>(edge);
    int n = 0;
    HALFEDGE_s* const start = e->halfedge;
    for (HALFEDGE_s* h = start; h != nullptr && n < ring_step_cap;) {
        if (h->loop != nullptr) ++n;
        h = h->other;
        if (h == start) break;
    }
    auto* thread = new_record<fct_thread>(FCT_thread_size(n));
    thread->max_ctol = NULL_DOUBLE;
    thread->type = FCT_thread_edge;
    thread->fin_count = n;
    int k = 0;
    for (HALFEDGE_s* h = start; h != nullptr && k < n;) {
        if (h->loop != nullptr) {
            fct_fin& fin = thread->fins[k++];
            fin.halfedge = reinterpret_cast<node*>(h);
            fin.p_box[0] = fin.p_box[1] = null_interval;
            fin.min_u_scale = fin.min_v_scale = NULL_DOUBLE;
            fin.const_parm = FCT_neither_parm;
            fin.same_sense = h->sense == '+';
        }
        h = h->other;
        if (h == start) break;
    }
    DS_attach_ephemeral(edge, thread, FCT_thread_eph);
    return thread;
}

fct_halfedge* FCT_make_edge(fct_facet* facet, fct_halfedge* h1, const fct_fvec* f1, fct_halfedge* h2,
                            const fct_fvec* f2, bool pspace, bool splice)
{
    // A new loop of one edge, or a spur from a vertex of the facet to a new
    // vertex, adds only halfedges paired within their loop, which the box
    // walk passes by; the vertex the spur leaves is now followed by the new
    // one, so it must need nothing from its successor.
    bool keep_box = false;
    if (h1 == nullptr && h2 == nullptr)
        keep_box = true;
    else if (h1 == nullptr && f2 == nullptr)
        keep_box = h2->loop->facet == facet && settled(h2->vertex);
    else if (h2 == nullptr && f1 == nullptr)
        keep_box = h1->loop->facet == facet && settled(h1->vertex);
    // A cut of a hole that was a tree of spurs, at two of its vertices: the
    // box walk reads the same vertices as before and, in the hole's ring
    // kept, new ones; those all strictly inside the box leave it as it was,
    // when no other hole goes with the ring carved off.
    const bool cut_of_spurs = !splice && h1 != nullptr && h2 != nullptr && f1 == nullptr && f2 == nullptr &&
                              h1->loop == h2->loop && h1->loop->facet == facet && h1->loop != facet->loop &&
                              box_may_be_kept(facet) && loop_unread(h1->loop);
    const interval box_before[2] = {facet->p_box[0], facet->p_box[1]};
    side_index_hold hold(keep_box || cut_of_spurs ? facet : nullptr);

    fct_vertex* e1 = nullptr;
    if (f1 == nullptr) {
        e1 = h1->vertex;
    } else {
        e1 = FCT_make_vertex(f1);
        if (h1 != nullptr) h1 = FCT_split_edge(h1, e1);
    }
    fct_vertex* e2 = nullptr;
    if (f2 == nullptr) {
        e2 = h2->vertex;
    } else {
        e2 = FCT_make_vertex(f2);
        if (h2 != nullptr) h2 = FCT_split_edge(h2, e2);
    }

    fct_halfedge* result = nullptr;
    fct_facet* twin_facet = facet;
    if (h1 == nullptr) {
        fct_loop* loop = h2 != nullptr ? h2->loop : FCT_make_loop(facet);
        result = make_edge_pair(loop, nullptr, e1, h2, e2);
    } else if (h2 == nullptr) {
        result = make_edge_pair(h1->loop, h1, e1, nullptr, e2);
    } else if (h1->loop != h2->loop) {
        fct_loop* const first = facet->loop;
        fct_loop* kept = h1->loop;
        fct_loop* gone = h2->loop;
        if (h2->loop == first) std::swap(kept, gone);
        result = make_edge_pair(kept, h1, e1, h2, e2);
        // The joined ring runs from the new halfedge after the kept loop's
        // halfedge round the other ring to its twin; only those change loop.
        fct_halfedge* const into = kept == h1->loop ? result->other : result;
        give_ring_part_loop(into->forward, into->other, kept);
        FCT_kill_loop(gone);
    } else {
        fct_loop* const split = h1->loop;
        fct_facet* added = FCT_make_facet(facet->net);
        added->colour = facet->colour;
        added->may_be_coarse = facet->may_be_coarse;
        added->imprinted = facet->imprinted;
        fct_loop* carved = FCT_make_loop(added);
        if (splice) {
            splice_loops(h1, h2);
            carved->halfedge = h1;
            split->halfedge = h2;
        } else {
            result = make_edge_pair(split, h1, e1, h2, e2);
            carved->halfedge = result;
            split->halfedge = result->other;
            twin_facet = added;
        }
        if (!splice && split == facet->loop) {
            // Both rings are still labelled `split`; only the shorter is
            // relabelled. When that is the twin's ring the two loop records
            // change places, so that the new facet still holds the ring of
            // the new halfedge and the facet the ring of its twin.
            if (ring_is_shorter(result->other, result)) {
                carved->facet = facet;
                carved->next = split->next;
                carved->prev = nullptr;
                if (split->next != nullptr) split->next->prev = carved;
                facet->loop = carved;
                split->facet = added;
                split->next = split->prev = nullptr;
                added->loop = split;
                split->halfedge = result;
                carved->halfedge = result->other;
                give_ring_loop(carved->halfedge, carved);
            } else {
                give_ring_loop(carved->halfedge, carved);
            }
        } else {
            if (split != facet->loop && loop_is_exterior(carved, pspace) == 1)
                std::swap(carved->halfedge, split->halfedge);
            give_ring_loop(carved->halfedge, carved);
            give_ring_loop(split->halfedge, split);
        }
        const bool moved = move_holes_inside(facet, split, added, pspace);
        clear_caches(added);
        if (cut_of_spurs && !moved && loop_reads_strictly_inside(split, box_before)) {
            keep_box = true;
            hold.added = split;
        }
    }
    hold.kept = clear_caches_keeping_box(facet, keep_box);
    if (!splice && twin_facet != facet) clear_caches(twin_facet);
    return result;
}

void FCT_kill_edge(fct_halfedge* h, bool pspace, bool free_facet)
{
    fct_halfedge* const t = h->other;
    fct_loop* const p = h->loop;
    fct_loop* const q = t->loop;
    fct_facet* const f = p->facet;
    fct_facet* const g = q->facet;
    FCT_clear_facet_caches(f);
    FCT_clear_facet_caches(g);
    if (f == g) {
        if (t == h->forward) {
            fct_vertex* const free_end = h->vertex;
            if (t == h->backward) {
                fct_vertex* const other_end = t->vertex;
                p->halfedge = nullptr;
                FCT_kill_loop(p);
                DS_free(h);
                DS_free(t);
                DS_free(other_end);
            } else {
                kill_halfedge_pair(h);
            }
            DS_free(free_end);
            return;
        }
        if (t == h->backward) {
            fct_vertex* const free_start = t->vertex;
            kill_halfedge_pair(h);
            DS_free(free_start);
            return;
        }
        fct_halfedge* const ph = h->backward;
        fct_halfedge* const pt = t->backward;
        kill_halfedge_pair(h);
        fct_loop* d = FCT_make_loop(f);
        d->halfedge = pt;
        p->halfedge = ph;
        if (p == f->loop && loop_is_exterior(p, pspace) != 0) {
            p->halfedge = pt;
            d->halfedge = ph;
        }
        give_ring_loop(d->halfedge, d);
        give_ring_loop(p->halfedge, p);
        return;
    }
    fct_facet* kept = f;
    fct_facet* gone = g;
    fct_loop* kept_loop = p;
    if (q != g->loop) {
        kept = g;
        gone = f;
        kept_loop = q;
    }
    fct_halfedge* const survivor = h->backward != t ? h->backward : t->backward;
    // Only the halfedges of the ring going away change loop.
    fct_halfedge* const leaving = kept_loop == p ? t : h;
    if (leaving->forward != leaving) give_ring_part_loop(leaving->forward, leaving, kept_loop);
    kill_halfedge_pair(h);
    if (kept_loop->halfedge == nullptr) kept_loop->halfedge = survivor;
    fct_loop* gone_first = gone->loop;
    FCT_kill_loop(gone_first);
    while (gone->loop != nullptr) FCT_move_loop(gone->loop, kept);
    FCT_kill_facet(gone, free_facet);
}

fct_halfedge* FCT_split_edge(fct_halfedge* h, fct_vertex* vertex)
{
    fct_halfedge* const t = h->other;
    if (h->loop != nullptr) FCT__side_tree_facet_changed(h->loop->facet);
    if (t != nullptr && t->loop != nullptr) FCT__side_tree_facet_changed(t->loop->facet);
    fct_halfedge* n = FCT_make_halfedge(h->loop, h, h->backward, nullptr, vertex);
    if (t != nullptr) {
        fct_vertex* const start = t->vertex;
        t->vertex = vertex;
        FCT_make_halfedge(t->loop, t->forward, t, n, start);
    }
    return n;
}

fct_halfedge* FCT_make_vertex_on_edge(fct_facet* facet, fct_halfedge* h, const fct_fvec* fvec)
{
    fct_vertex* vertex = FCT_make_vertex(fvec);
    if (h->knot != nullptr) vertex->imprinted = true;
    // The new vertex V splits A->B. An edge paired within its loop is passed
    // by the box walk, and so are its two new halves; V now follows A on one
    // side and B on the other, so both must need nothing from the vertex
    // after them. Any other edge adds V to what the walk reads.
    fct_halfedge* const t = h->other;
    const bool same_walk = t != nullptr && t->loop == h->loop && facet == h->loop->facet && settled(h->vertex) &&
                           settled(h->backward->vertex);
    side_index_hold hold(same_walk ? facet : nullptr);
    fct_halfedge* n = FCT_split_edge(h, vertex);
    hold.kept = clear_caches_keeping_box(facet, same_walk);
    if (t != nullptr && t->loop->facet != facet) clear_caches(t->loop->facet);
    return n;
}

void FCT_kill_vertex(fct_facet* facet, fct_halfedge* h)
{
    FCT_clear_facet_caches(facet);
    if (h->other != nullptr) clear_caches(h->other->loop->facet);
    kill_vertex_links(h);
}

void FCT_collapse_edge(fct_halfedge* h)
{
    fct_halfedge* const t = h->other;
    fct_vertex* const s = h->backward->vertex;
    int steps = 0;
    for (fct_halfedge* x = h->forward->other; x != nullptr && x != h && ++steps < ring_step_cap;
         x = x->forward->other)
        x->vertex = s;

    fct_halfedge* restart = nullptr;
    for (fct_halfedge* x : {h, t}) {
        if (x == nullptr) continue;
        fct_loop* const loop = x->loop;
        fct_halfedge* const before = x->backward;
        fct_halfedge* const after = x->forward;
        if (after == x) {
            fct_facet* const facet = loop->facet;
            FCT__imprint_facet_changed(facet);
            FCT__side_tree_facet_changed(facet);
            loop->halfedge = nullptr;
            FCT_kill_loop(loop);
            if (facet->loop == nullptr) FCT_kill_facet(facet, false);
            continue;
        }
        before->forward = after;
        after->backward = before;
        if (loop->halfedge == x) loop->halfedge = before;
        if (x == h) restart = before;
    }
    DS_free(h);
    if (t != nullptr) DS_free(t);
    if (restart == nullptr) return;
    steps = 0;
    fct_halfedge* x = restart;
    do {
        clear_caches(x->loop->facet);
        if (x->forward->other == nullptr) break;
        x = x->forward->other;
    } while (x != restart && ++steps < ring_step_cap);
}

void FCT_kill_digon(fct_facet* facet)
{
    fct_halfedge* const p = facet->loop->halfedge;
    fct_halfedge* const q = p->forward;
    fct_halfedge* const outer_p = p->other;
    fct_halfedge* const outer_q = q->other;
    if (outer_p != nullptr) {
        outer_p->other = outer_q;
        if (outer_p->knot == nullptr) outer_p->knot = q->knot;
    }
    if (outer_q != nullptr) {
        outer_q->other = outer_p;
        if (outer_q->knot == nullptr) outer_q->knot = p->knot;
    }
    FCT_kill_facet(facet, true);
}

void FCT_kill_facet(fct_facet* facet, bool free_it)
{
    fct_net* const net = facet->net;
    if (net != nullptr && net->facet == facet) net->facet = facet->next;
    if (facet->prev != nullptr) facet->prev->next = facet->next;
    if (facet->next != nullptr) facet->next->prev = facet->prev;
    facet->next = facet->prev = nullptr;
    FCT__facet_search_killed(facet);
    FCT__imprint_facet_changed(facet);
    FCT__side_tree_facet_changed(facet);
    if (free_it)
        DS_free(facet);
    else
        facet->colour = FCT_black;
}

void FCT_kill_loop(fct_loop* loop)
{
    FCT__side_tree_facet_changed(loop->facet);
    unlink_loop(loop);
    DS_free(loop);
}

void FCT_move_loop(fct_loop* loop, fct_facet* facet)
{
    FCT__side_tree_facet_changed(loop->facet);
    FCT__side_tree_facet_changed(facet);
    unlink_loop(loop);
    link_loop(loop, facet);
}

void FCT_clear_facet_caches(fct_facet* facet)
{
    facet->normal = null_vector;
    facet->centroid = null_vector;
    facet->p_box[0] = facet->p_box[1] = null_interval;
    facet->maximum_cosine = NULL_DOUBLE;
    FCT__facet_search_changed(facet);
    FCT__imprint_facet_changed(facet);
    FCT__side_tree_facet_changed(facet);
}

void FCT_reverse_net(fct_net* net)
{
    for (fct_facet* facet = net->facet; facet != nullptr; facet = facet->next) {
        for (fct_loop* loop = facet->loop; loop != nullptr; loop = loop->next) {
            fct_halfedge* const first = loop->halfedge;
            if (first == nullptr) continue;
            fct_vertex* start = first->backward->vertex;
            fct_halfedge* h = first;
            int steps = 0;
            do {
                fct_halfedge* const next = h->forward;
                fct_vertex* const head = h->vertex;
                h->vertex = start;
                start = head;
                std::swap(h->forward, h->backward);
                h = next;
            } while (h != first && ++steps < ring_step_cap);
        }
        // The walks behind these caches run the other way now.
        FCT__imprint_facet_changed(facet);
        FCT__side_tree_facet_changed(facet);
        facet->normal = null_vector;
        facet->centroid = null_vector;
        facet->p_box[0] = facet->p_box[1] = null_interval;
    }
    net->sense = net->sense == '-' ? '+' : '-';
}

fct_facet* FCT_close_net(fct_net* net)
{
    fct_facet* exterior = nullptr;
    // The head vertex of each twin of the chain being made that is not yet
    // in a closed ring: the heads are distinct, since a twin whose head is
    // already there closes a ring at once.
    std::unordered_map<fct_vertex*, fct_halfedge*> open_heads;
    for (fct_facet* facet = net->facet; facet != nullptr; facet = facet->next) {
        if (facet == exterior) continue;
        for (fct_loop* loop = facet->loop; loop != nullptr; loop = loop->next) {
            fct_halfedge* const first = loop->halfedge;
            if (first == nullptr) continue;
            fct_halfedge* r0 = first;
            int visited = 0;
            do {
                if (r0->other == nullptr) {
                    if (exterior == nullptr) {
                        exterior = FCT_make_facet(net);
                        exterior->colour = FCT_black;
                    }
                    fct_loop* chain_loop = FCT_make_loop(exterior);
                    fct_halfedge* chain_first = nullptr;
                    fct_halfedge* last = nullptr;
                    open_heads.clear();
                    fct_halfedge* r = r0;
                    int links = 0;
                    while (r != nullptr && ++links < ring_step_cap) {
                        // What follows r's twin: turn about r's start vertex.
                        fct_halfedge* successor = nullptr;
                        fct_halfedge* next_border = nullptr;
                        fct_halfedge* current = r;
                        for (int turns = 0; turns < ring_step_cap; ++turns) {
                            fct_halfedge* const a = current->backward;
                            if (a->other == nullptr) {
                                next_border = a;
                                break;
                            }
                            if (a->other->loop != nullptr && a->other->loop->facet == exterior) {
                                successor = a->other;
                                break;
                            }
                            if (a->other == r) break;
                            current = a->other;
                        }
                        fct_halfedge* c =
                            FCT_make_halfedge(chain_loop, successor, last, r, r->backward->vertex);
                        if (chain_first == nullptr) chain_first = c;
                        last = c;
                        // A border passing a vertex twice closes a ring early:
                        // the twin of the open chain that ends where c ends
                        // (at most one does) is found by its head vertex.
                        const auto [seen, first_visit] = open_heads.try_emplace(c->vertex, c);
                        if (!first_visit) {
                            fct_halfedge* const back = seen->second;
                            fct_halfedge* const after_back = back->forward;
                            c->forward = after_back;
                            after_back->backward = c;
                            back->forward = successor;
                            if (successor != nullptr) successor->backward = back;
                            fct_loop* closed = FCT_make_loop(exterior);
                            closed->halfedge = after_back;
                            give_ring_loop(after_back, closed);
                            // The closed ring leaves the open chain; `back`
                            // stays and keeps its vertex.
                            fct_halfedge* h = after_back;
                            int steps = 0;
                            do {
                                if (h != c) open_heads.erase(h->vertex);
                                h = h->forward;
                            } while (h != after_back && ++steps < ring_step_cap);
                            last = back;
                        }
                        r = next_border;
                    }
                }
                r0 = r0->forward;
            } while (r0 != first && ++visited < ring_step_cap);
        }
    }
    return exterior;
}

void FCT_free_net(node* face, fct_net* net)
{
    if (face != nullptr) {
        net = static_cast<fct_net*>(DS_find_ephemeral(face, FCT_net_eph));
        if (net == nullptr) return;
        DS_detach_ephemeral(net);
        auto* f = reinterpret_cast<FACE_s*>(face);
        int loops = 0;
        for (LOOP_s* loop = f->loop; loop != nullptr && ++loops < ring_step_cap; loop = loop->next) {
            HALFEDGE_s* const first = loop->halfedge;
            if (first == nullptr || first->edge == nullptr) continue;
            HALFEDGE_s* he = first;
            int steps = 0;
            do {
                auto* thread = static_cast<fct_thread*>(DS_find_ephemeral(he->edge, FCT_thread_eph));
                if (thread != nullptr) {
                    fct_thread* const related[3] = {thread->backward_spike, thread->forward_spike,
                                                    thread->type != FCT_thread_null ? thread : nullptr};
                    for (fct_thread* t : related) {
                        if (t == nullptr) continue;
                        for (int k = 0; k < t->fin_count; ++k)
                            if (t->fins[k].halfedge == reinterpret_cast<node*>(he)) {
                                t->fins[k].net = nullptr;
                                break;
                            }
                    }
                }
                he = he->forward;
            } while (he != nullptr && he != first && ++steps < ring_step_cap);
        }
    }
    if (net == nullptr) return;
    const std::pair<node*, node*> pairs[4] = {{net->facet_start_mark, net->facet_end_mark},
                                              {net->trim_start_mark, net->trim_end_mark},
                                              {net->tri_start_mark, net->tri_end_mark},
                                              {net->net_start_mark, net->net_end_mark}};
    for (const auto& [start, end] : pairs)
        if (start != nullptr) DS_temp_clear_between(start, end, 1, nullptr, NULL_INT);
}

void FCT_free_loop_data(node* face)
{
    int loops = 0;
    for (LOOP_s* loop = reinterpret_cast<FACE_s*>(face)->loop; loop != nullptr && ++loops < ring_step_cap;
         loop = loop->next) {
        void* data = DS_find_ephemeral(loop, FCT_loop_data);
        if (data == nullptr) continue;
        DS_detach_ephemeral(data);
        DS_free(data);
    }
}

void FCT_free_thread(fct_thread* thread)
{
    if (thread == nullptr) return;
    if (thread->type != FCT_thread_spike && DS_owner_of_ephemeral(thread) != nullptr) DS_detach_ephemeral(thread);
    int steps = 0;
    for (fct_knot* knot = thread->first_knot; knot != nullptr && steps++ < ring_step_cap;) {
        fct_knot* const next = knot->next;
        DS_free(knot);
        knot = next;
    }
    if (thread->vx_start_mark != nullptr)
        DS_temp_clear_between(thread->vx_start_mark, thread->vx_end_mark, 1, nullptr, NULL_INT);
    DS_free(thread);
}
