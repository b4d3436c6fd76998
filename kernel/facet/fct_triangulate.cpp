// FCT_TRIANGULATE: cleaving the green facets of an imprinted net until each
// piece keeps the control record's shape rules: no holes (unless allowed),
// convex when asked, no more sides than the maximum, flat within the
// flatness tolerances, and no loop that touches itself.
//
// A cleaver cuts a facet in two with a new net edge between two of its
// vertices; the halves are examined again, each with a record made from its
// parent's. A cut must run inside the facet, cross no edge and leave halves
// whose normals bend apart by no more than twice the surface angle. Where no
// cut meets this in model space the search is repeated in parameter space;
// where none is found at all the facet turns purple and is cut as a fan by
// `triangulate_purple_facets`.
//
// Invariants kept:
// - only green facets are cleaved; a facet that cannot be cut to the rules
//   is purple (and the net's `purple_facets` set) until made green again;
// - a bent cut between two imprinted vertices of one model edge runs
//   through the surface point between them, and the pair is remembered in
//   both vertices' `FCT_vertex_list`, so that no second cut joins them;
// - the four settings (maximum sides, flatness distance and ratio, crease
//   cosine) are fixed per net in the calling thread's run record;
// - a cut refused after it was made is removed again; the facet record
//   that disappears is kept black outside the net's list (never freed
//   while a record may still name it).

#include "kernel/facet/fct.h"

#include "kernel/base/null_values.h"
#include "kernel/data/ds_traverse.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr const char* label = "FCT_TRIANGULATE";
constexpr double two_pi = 2.0 * std::numbers::pi;
constexpr double tiny_component = 1e-18;
constexpr int ring_step_cap = FCT_ring_step_cap;

bool is_null(double x) { return x == NULL_DOUBLE; }
fct_facet* facet_of(fct_halfedge* h) { return h->loop->facet; }
fct_vertex* head(fct_halfedge* h) { return h->vertex; }
fct_vertex* tail(fct_halfedge* h) { return h->backward->vertex; }
const vector& pos(fct_vertex* v) { return v->fvec.pvec; }

struct corner_order;

struct fct_cleave {
    fct_facet* facet;
    bool cut_holes;
    bool make_convex;
    bool limit_sides;
    bool check_flatness;
    bool cut_pinches;
    bool strip_chop;
    fct_halfedge* widest;
    double widest_angle;
    fct_halfedge* start;
    fct_halfedge* end;
    double best_dot;
    fct_halfedge* fallback_start;
    fct_halfedge* fallback_end;
    fct_halfedge* new_edge;
    fct_facet* first_half;
    fct_facet* second_half;
    bool accepted;
    fct_halfedge* blocker;
    bool is_quad;
    corner_order* corners;  // the facet's corners by angle, or none
    int own_memo;           // the angles its widest-corner walk took, or -1
    int parent_memo;        // those of the record it was cut from, or -1
};

// One entry of a vertex's `FCT_vertex_list`.
struct vertex_list_entry {
    fct_vertex* vertex;
    vertex_list_entry* next;
};

int ring_size(fct_halfedge* first)
{
    int n = 0;
    fct_halfedge* h = first;
    do {
        ++n;
        h = h->forward;
    } while (h != first && n < ring_step_cap);
    return n;
}

bool single_loop_triangle(const fct_facet* f)
{
    const fct_loop* l = f->loop;
    return l != nullptr && l->next == nullptr && l->halfedge != nullptr &&
           l->halfedge->forward->forward->forward == l->halfedge;
}

bool listed_in(fct_vertex* v, fct_vertex* wanted)
{
    auto* e = static_cast<vertex_list_entry*>(DS_find_ephemeral(v, FCT_vertex_list));
    for (int steps = 0; e != nullptr && steps < ring_step_cap; ++steps, e = e->next)
        if (e->vertex == wanted) return true;
    return false;
}

void append_to_vertex_list(fct_vertex* v, fct_vertex* added)
{
    auto* entry = static_cast<vertex_list_entry*>(DS_alloc(sizeof(vertex_list_entry), 2, nullptr));
    entry->vertex = added;
    entry->next = nullptr;
    auto* e = static_cast<vertex_list_entry*>(DS_find_ephemeral(v, FCT_vertex_list));
    if (e == nullptr) {
        DS_attach_ephemeral(v, entry, FCT_vertex_list);
        return;
    }
    for (int steps = 0; e->next != nullptr && steps < ring_step_cap; ++steps) e = e->next;
    e->next = entry;
}

const FCT_control& control() { return *FCT_run_data()->control; }

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

// The record blocks given back during one triangulation, taken again by
// the records made after them; freed when the triangulation ends.
struct spare_records {
    std::vector<fct_cleave*> blocks;
    spare_records() = default;
    spare_records(const spare_records&) = delete;
    spare_records& operator=(const spare_records&) = delete;
    ~spare_records()
    {
        for (fct_cleave* r : blocks) DS_free(r);
    }
};
thread_local spare_records* spare_records_in_use = nullptr;

// Points a thread's slot at `value` for the scope, then back at what it held.
template <class T>
class in_use {
public:
    in_use(T*& slot, T* value) : slot_(slot), previous_(slot) { slot_ = value; }
    ~in_use() { slot_ = previous_; }
    in_use(const in_use&) = delete;
    in_use& operator=(const in_use&) = delete;

private:
    T*& slot_;
    T* previous_;
};

void give_back(fct_cleave* r)
{
    if (spare_records_in_use != nullptr)
        spare_records_in_use->blocks.push_back(r);
    else
        DS_free(r);
}

fct_cleave* init_cleave(fct_facet* facet, const fct_cleave* parent)
{
    if (facet == nullptr || facet->colour != FCT_green || facet->loop == nullptr || facet->loop->halfedge == nullptr)
        return nullptr;
    fct_halfedge* const first = facet->loop->halfedge;
    if (single_loop_triangle(facet) || first->backward == first->forward) return nullptr;
    fct_cleave* r = nullptr;
    if (spare_records_in_use != nullptr && !spare_records_in_use->blocks.empty()) {
        r = spare_records_in_use->blocks.back();
        spare_records_in_use->blocks.pop_back();
    } else {
        r = static_cast<fct_cleave*>(DS_alloc(sizeof(fct_cleave), 2, nullptr));
    }
    r->facet = facet;
    if (parent != nullptr) {
        r->cut_holes = parent->cut_holes;
        r->make_convex = parent->make_convex;
        r->limit_sides = parent->limit_sides;
        r->check_flatness = parent->check_flatness;
        r->cut_pinches = parent->cut_pinches;
        r->strip_chop = parent->strip_chop;
    } else {
        const FCT_control& c = control();
        r->cut_holes = !c.holes_allowed;
        r->make_convex = c.convex_facets;
        r->limit_sides = c.max_sides_set && c.max_sides > 0;
        r->check_flatness = true;
        r->cut_pinches = true;
        r->strip_chop = c.want_strips;
    }
    r->widest = nullptr;
    r->widest_angle = NULL_DOUBLE;
    r->start = r->end = nullptr;
    r->best_dot = NULL_DOUBLE;
    r->fallback_start = r->fallback_end = nullptr;
    r->new_edge = nullptr;
    r->first_half = r->second_half = nullptr;
    r->accepted = true;
    r->blocker = nullptr;
    r->corners = nullptr;
    r->own_memo = -1;
    r->parent_memo = -1;
    const fct_net* net = facet->net;
    r->is_quad = !facet->imprinted && facet->loop->next == nullptr && first->forward->forward->forward->forward == first &&
                 net->su_type != FCT_net_su_simple && net->su_type != FCT_net_su_tree;
    return r;
}

double corner_angle(fct_halfedge* h, fct_facet* facet)
{
    if (h->forward == h->other) return two_pi;
    return FCT__fspace_angle_at_vertex(pos(head(h)), pos(head(h->forward)), pos(tail(h)), facet);
}

// ---------------------------------------------------------------------------
// Bounds on corner angles
// ---------------------------------------------------------------------------
//
// A walk that only compares corner angles first bounds each from the
// corner's two sides, without an arc tangent: a corner that surely cannot be
// chosen is passed over, and the exact angle is taken for the others, so
// that every choice is the one the exact angles make. A bound is given only
// where it is sure: both sides longer than twice the linear resolution and
// well apart from parallel in the facet's plane, so that the sides'
// products below are within 1e-9 of the exact angle's and the exact angle's
// guards for short or parallel sides are not met. Each test keeps a margin
// of `bound_margin` on the angle.

constexpr double bound_margin = 1e-4;

// The sides of corners of one facet in its plane, about its normal taken
// when first asked, as the exact angle takes it.
struct corner_sides {
    fct_facet* facet;
    bool started = false;
    bool usable = false;
    vector n{};
    double least_side_squared = 0.0;

    explicit corner_sides(fct_facet* f) : facet(f) {}

    // The angle at o from the side to a round to the side to b is that of
    // (x, y), where the exact angle is sure to be within 1e-9 of it; false
    // where that is not sure.
    bool measure(const vector& o, const vector& a, const vector& b, double* x, double* y)
    {
        if (!started) {
            started = true;
            n = FCT_facet_normal(facet);
            usable = std::fabs(dot(n, n) - 1.0) <= 1e-9;
            least_side_squared = 4.0 * RES_linear() * RES_linear();
        }
        if (!usable) return false;
        const vector p = a - o;
        const vector q = b - o;
        const double pp = dot(p, p);
        const double qq = dot(q, q);
        if (!(pp > least_side_squared) || !(qq > least_side_squared)) return false;
        *y = dot(n, cross(p, q));
        *x = dot(p, q) - dot(n, p) * dot(n, q);
        const double rr = *x * *x + *y * *y;
        // |(x, y)| at least 1e-4 |p| |q| and 1e-13 (the exact angle's
        // small-value guard lies below it).
        return rr >= 1e-8 * pp * qq && rr > 1e-26;
    }
};

// ---------------------------------------------------------------------------
// Corners by angle
// ---------------------------------------------------------------------------
//
// A long ring of a planar net is cut many times, each cut taking off a few
// corners. Its corners are kept in angle order so that the widest is found
// without a walk of the ring: a cut changes only the corners at its two ends
// and drops the corners it takes off, and the order goes on with the larger
// half. Each corner keeps its place in walking order as a sequence number,
// so that among equal angles the first in walking order from the loop's
// first halfedge is chosen, as a walk would choose it. The angles are taken
// about the normal of the facet the order was built for: on a plane the
// halves of a facet have its normal.

// Fewer sides than this are walked, as building the order would cost more.
constexpr int corner_order_least_sides = 32;

struct corner_order {
    struct by_angle {
        bool operator()(const std::pair<double, int>& a, const std::pair<double, int>& b) const
        {
            return a.first > b.first || (a.first == b.first && a.second < b.second);
        }
    };
    fct_facet* facet = nullptr;  // the facet whose only ring this is
    int sides = 0;
    vector normal{};
    std::set<std::pair<double, int>, by_angle> order;  // (angle, sequence)
    std::unordered_map<fct_halfedge*, std::pair<double, int>> corner;
    std::vector<fct_halfedge*> at_sequence;
    std::size_t slot = 0;
};

// ---------------------------------------------------------------------------
// Angles remembered from the record a facet was cut from
// ---------------------------------------------------------------------------
//
// The widest-corner walk of a facet with one ring keeps the exact angle of
// each corner with the corner's three positions and the facet's normal. A
// half cut from it whose normal is the same takes the angle of each corner
// whose positions are the same from there, in its own walk or when its
// corners are put in order: the exact angle is a function of those alone,
// so it comes out the same. The corners are looked for in the parent's
// walking order, which a half keeps but for the corners at its cut. The
// remembered angles of one root facet are dropped when its triangulation
// ends, and no more are kept past a cap.

struct angle_memo_entry {
    fct_halfedge* h;
    vector o, a, b;  // the corner's head, the next head and its tail
    double angle;
};

struct angle_memo {
    vector normal;
    std::size_t first;
    std::size_t count;
};

// The most angles kept for one root facet: a long ring cut a corner at a
// time keeps no more than this.
constexpr std::size_t memo_entry_cap = std::size_t{1} << 16;

bool same_bits(const vector& p, const vector& q) { return std::memcmp(&p, &q, sizeof(vector)) == 0; }

// The orders of one triangulation, each held by at most one record; those
// left at an error are freed with the store.
struct corner_store {
    std::vector<std::unique_ptr<corner_order>> orders;
    std::vector<angle_memo> memos;
    std::vector<angle_memo_entry> memo_entries;
};
thread_local corner_store* corner_store_in_use = nullptr;

// The halfedges in walking order of the facet whose holes are being joined,
// kept through the joins (none outside a triangulation), for a facet of at
// least `side_tree_least_sides`.
thread_local FCT_facet_side_tree* side_tree_in_use = nullptr;
constexpr int side_tree_least_sides = 512;

// The tree of the facet, when it holds the facet as it stands.
const FCT_facet_side_tree* side_tree_of(const fct_facet* facet)
{
    const FCT_facet_side_tree* const t = side_tree_in_use;
    return t != nullptr && t->built_for(facet) ? t : nullptr;
}

// The kept angles' arrays of the last triangulation on this thread, emptied
// but with their room, so that the next triangulation neither takes fresh
// pages for them nor copies them as they grow again; a nested one finds
// none and makes its own. Room beyond `spare_entry_room` entries is given
// back.
thread_local std::vector<angle_memo> spare_memos;
thread_local std::vector<angle_memo_entry> spare_memo_entries;
constexpr std::size_t spare_entry_room = std::size_t{1} << 15;

// Lends a store the spare arrays for its life and takes them back emptied.
class spare_angle_arrays {
public:
    explicit spare_angle_arrays(corner_store& store) : store_(store)
    {
        store_.memos.swap(spare_memos);
        store_.memo_entries.swap(spare_memo_entries);
    }
    ~spare_angle_arrays()
    {
        store_.memos.clear();
        store_.memo_entries.clear();
        if (store_.memo_entries.capacity() > spare_entry_room) {
            std::vector<angle_memo_entry>().swap(store_.memo_entries);
            std::vector<angle_memo>().swap(store_.memos);
        }
        if (store_.memo_entries.capacity() >= spare_memo_entries.capacity()) {
            spare_memos.swap(store_.memos);
            spare_memo_entries.swap(store_.memo_entries);
        }
    }
    spare_angle_arrays(const spare_angle_arrays&) = delete;
    spare_angle_arrays& operator=(const spare_angle_arrays&) = delete;

private:
    corner_store& store_;
};

void drop_corners(fct_cleave* r)
{
    if (r->corners == nullptr) return;
    if (corner_store_in_use != nullptr) corner_store_in_use->orders[r->corners->slot].reset();
    r->corners = nullptr;
}

bool planar_single_ring(const fct_facet* facet)
{
    const fct_net* net = facet->net;
    return net != nullptr && net->surface != nullptr && DS_node_type(net->surface) == PLANE_nt &&
           facet->loop != nullptr && facet->loop->next == nullptr && facet->loop->halfedge != nullptr;
}

// The record's order when it still describes the record's facet.
corner_order* corners_of(fct_cleave* r)
{
    corner_order* const c = r->corners;
    if (c == nullptr) return nullptr;
    if (c->facet != r->facet || !planar_single_ring(r->facet)) {
        drop_corners(r);
        return nullptr;
    }
    return c;
}

void add_corner(corner_order* c, fct_halfedge* h, double angle, int sequence)
{
    c->order.emplace(angle, sequence);
    c->corner[h] = {angle, sequence};
    c->at_sequence[static_cast<std::size_t>(sequence)] = h;
}

void remove_corner(corner_order* c, fct_halfedge* h)
{
    const auto found = c->corner.find(h);
    if (found == c->corner.end()) return;
    c->order.erase(found->second);
    c->corner.erase(found);
}

// The exact angles of the corners of one walk of a record's facet, taken
// from its parent's walk where they come out the same, and kept for its
// halves when asked.
class walk_angles {
public:
    walk_angles(fct_cleave* r, bool keep) : r_(r), store_(corner_store_in_use)
    {
        if (store_ == nullptr) return;
        keep_ = keep;
        first_ = store_->memo_entries.size();
        if (r->parent_memo >= 0 && static_cast<std::size_t>(r->parent_memo) < store_->memos.size())
            parent_ = r->parent_memo;
    }

    double at(fct_halfedge* h)
    {
        if (h->forward == h->other) return two_pi;
        const vector o = pos(head(h));
        const vector a = pos(head(h->forward));
        const vector b = pos(tail(h));
        if (!normal_known_) {
            normal_known_ = true;
            normal_ = FCT_facet_normal(r_->facet);
            if (parent_ >= 0 && !same_bits(normal_, store_->memos[static_cast<std::size_t>(parent_)].normal))
                parent_ = -1;
        }
        double angle = 0.0;
        if (!remembered(h, o, a, b, &angle)) angle = corner_angle(h, r_->facet);
        if (keep_) {
            if (store_->memo_entries.size() < memo_entry_cap)
                store_->memo_entries.push_back({h, o, a, b, angle});
            else
                keep_ = false;
        }
        return angle;
    }

    // Keeps the walk's angles for the record's halves.
    void finish()
    {
        if (!keep_ || !normal_known_) return;
        r_->own_memo = static_cast<int>(store_->memos.size());
        store_->memos.push_back({normal_, first_, store_->memo_entries.size() - first_});
    }

private:
    bool remembered(fct_halfedge* h, const vector& o, const vector& a, const vector& b, double* angle)
    {
        if (parent_ < 0) return false;
        const angle_memo& m = store_->memos[static_cast<std::size_t>(parent_)];
        std::size_t k = m.count;
        if (cursor_ < m.count && store_->memo_entries[m.first + cursor_].h == h) {
            k = cursor_;
        } else {
            // Look round the parent's walk; a search that keeps failing
            // gives up the remembered angles.
            for (std::size_t j = 0; j < m.count; ++j)
                if (store_->memo_entries[m.first + j].h == h) {
                    k = j;
                    break;
                }
            searched_ += m.count;
            if (searched_ > 4 * m.count + 64) parent_ = -1;
        }
        if (k == m.count) return false;
        const angle_memo_entry& e = store_->memo_entries[m.first + k];
        cursor_ = k + 1 < m.count ? k + 1 : 0;
        if (!same_bits(e.o, o) || !same_bits(e.a, a) || !same_bits(e.b, b)) return false;
        *angle = e.angle;
        return true;
    }

    fct_cleave* r_;
    corner_store* store_;
    bool keep_ = false;
    bool normal_known_ = false;
    vector normal_{};
    int parent_ = -1;
    std::size_t first_ = 0;
    std::size_t cursor_ = 0;
    std::size_t searched_ = 0;
};

// Builds the order of a long ring of a planar facet from one walk, the
// angles as the walk of `find_widest` takes them; none for a short ring, a
// ring with an angle that is not a number, or outside a triangulation.
corner_order* build_corners(fct_cleave* r)
{
    if (corner_store_in_use == nullptr || !planar_single_ring(r->facet)) return nullptr;
    fct_halfedge* const first = r->facet->loop->halfedge;
    const int n = ring_size(first);
    if (n < corner_order_least_sides || n >= ring_step_cap) return nullptr;
    auto made = std::make_unique<corner_order>();
    corner_order* const c = made.get();
    c->facet = r->facet;
    c->sides = n;
    c->at_sequence.assign(static_cast<std::size_t>(n), nullptr);
    c->corner.reserve(static_cast<std::size_t>(n));
    fct_halfedge* h = first;
    walk_angles angles(r, false);
    for (int k = 0; k < n; ++k, h = h->forward) {
        const double a = angles.at(h);
        if (std::isnan(a)) return nullptr;
        add_corner(c, h, a, k);
    }
    c->normal = FCT_facet_normal(r->facet);
    c->slot = corner_store_in_use->orders.size();
    corner_store_in_use->orders.push_back(std::move(made));
    r->corners = c;
    return c;
}

// The widest corner by the order: the first in walking order from the
// loop's first halfedge among those of the greatest angle.
bool widest_by_order(fct_cleave* r)
{
    corner_order* c = corners_of(r);
    if (c == nullptr) c = build_corners(r);
    if (c == nullptr || c->order.empty()) return false;
    const auto first = c->corner.find(r->facet->loop->halfedge);
    if (first == c->corner.end()) {
        drop_corners(r);
        return false;
    }
    const double greatest = c->order.begin()->first;
    auto pick = c->order.lower_bound({greatest, first->second.second});
    if (pick == c->order.end() || pick->first != greatest) pick = c->order.begin();
    r->widest = c->at_sequence[static_cast<std::size_t>(pick->second)];
    r->widest_angle = pick->first;
    return true;
}

// What a cut of a ring with an order leaves: the half the order goes on
// with (that of `kept`, the new halfedge of the larger ring) and its sides.
struct ring_cut {
    fct_halfedge* kept = nullptr;
    int sides = 0;
};

// Measures the two rings of the new edge `w` by walking both at once until
// the shorter closes, and gives the larger half the order's normal.
ring_cut measure_cut(const corner_order* c, fct_halfedge* w)
{
    fct_halfedge* a = w;
    fct_halfedge* b = w->other;
    int steps = 0;
    do {
        a = a->forward;
        b = b->forward;
        ++steps;
    } while (a != w && b != w->other && steps < ring_step_cap);
    ring_cut cut;
    // Of equal rings the order goes on with the new edge's own.
    cut.kept = a == w && b != w->other ? w->other : w;
    cut.sides = c->sides + 2 - steps;
    fct_facet* const larger = facet_of(cut.kept);
    if (cut.sides >= corner_order_least_sides) larger->normal = c->normal;
    return cut;
}

// Moves the order on to the larger half after the accepted cut `w` from the
// head of `start` to the head of `end`: the corners of the other ring go,
// the corner at the cut's end in the larger ring is taken again, and the
// new halfedge takes the place of the corner it cut off.
void follow_cut(fct_cleave* r, const ring_cut& cut, fct_halfedge* start, fct_halfedge* end, fct_halfedge* w)
{
    corner_order* const c = r->corners;
    if (c == nullptr) return;
    if (cut.sides < corner_order_least_sides) {
        drop_corners(r);
        return;
    }
    const bool new_edge_kept = cut.kept == w;
    fct_halfedge* const changed = new_edge_kept ? start : end;
    fct_halfedge* const replaced = new_edge_kept ? end : start;
    const auto known = c->corner.find(replaced);
    const auto known_changed = c->corner.find(changed);
    if (known == c->corner.end() || known_changed == c->corner.end()) {
        drop_corners(r);
        return;
    }
    const int sequence = known->second.second;
    const int changed_sequence = known_changed->second.second;
    fct_halfedge* const gone_ring = cut.kept->other;
    int steps = 0;
    for (fct_halfedge* h = gone_ring->forward; h != gone_ring && steps < ring_step_cap; h = h->forward, ++steps)
        remove_corner(c, h);
    remove_corner(c, changed);
    fct_facet* const larger = facet_of(cut.kept);
    const double changed_angle = corner_angle(changed, larger);
    const double kept_angle = corner_angle(cut.kept, larger);
    if (std::isnan(changed_angle) || std::isnan(kept_angle)) {
        drop_corners(r);
        return;
    }
    add_corner(c, changed, changed_angle, changed_sequence);
    add_corner(c, cut.kept, kept_angle, sequence);
    c->facet = larger;
    c->sides = cut.sides;
}

void find_widest(fct_cleave* r)
{
    if (r->widest != nullptr) return;
    if (widest_by_order(r)) return;
    // The angles of a facet with holes are seldom asked again: its halves
    // come after the holes are joined, and put their corners in order.
    walk_angles angles(r, r->facet->loop->next == nullptr);
    FCT_each_halfedge(r->facet, [&](fct_halfedge* h) {
        const double a = angles.at(h);
        if (r->widest == nullptr || a > r->widest_angle) {
            r->widest = h;
            r->widest_angle = a;
        }
        return false;
    });
    angles.finish();
}

// Whether every corner of a plain quadrilateral is surely narrower than the
// least angle counted as reflex, pi less the angular resolution. Its widest
// corner is asked for nothing else, and stays unknown.
bool quad_surely_convex(fct_cleave* r)
{
    if (!r->is_quad || r->widest != nullptr || r->corners != nullptr) return false;
    // A corner whose (x, y) has y > 0 and x * d + y > 0 is narrower than
    // pi - atan(d), which is below pi - RES_angular() - bound_margin.
    const double tolerance = RES_angular();
    if (!(tolerance <= 1e-3)) return false;
    const double d = tolerance + 2.0 * bound_margin;
    corner_sides sides(r->facet);
    fct_halfedge* const first = r->facet->loop->halfedge;
    fct_halfedge* h = first;
    for (int k = 0; k < 4; ++k, h = h->forward) {
        double x = 0.0, y = 0.0;
        if (h->forward == h->other || !sides.measure(pos(head(h)), pos(head(h->forward)), pos(tail(h)), &x, &y))
            return false;
        if (!(y * y >= 1e-8 * (x * x + y * y)) || !(y > 0.0) || !(x * d + y > 0.0)) return false;
    }
    return h == first;
}

bool reflex_angle(double a) { return a > std::numbers::pi || std::fabs(a - std::numbers::pi) <= RES_angular(); }

// The corners a facet with holes looks at for a reflex one before it walks
// them all for the widest.
constexpr int reflex_look_ahead = 8;

// Whether the widest corner of a facet with holes, its widest not yet
// known, is surely reflex by one of its first corners in walking order: the
// widest is at least as wide as any, and the test is monotone in the angle.
// The first corner's angle must be a number, as the widest walk takes the
// first corner whatever its angle and passes over later ones that are not
// numbers. The facet's widest corner stays unknown. Only for the search of
// a cut that joins a hole, which ends at the first join and takes the
// widest before any other cut and before a search in parameter space (see
// `cleave_imprinted`): until then the facet and its normal are as the
// search found them, so that each angle here, and the widest when taken,
// are those the widest walk of the first question would have given; after
// a join the widest is forgotten.
bool holed_surely_reflex(fct_cleave* r)
{
    if (r->widest != nullptr || r->facet->loop->next == nullptr) return false;
    // As the widest walk would, give up an order that no longer fits.
    corners_of(r);
    int looked = 0;
    bool first = true;
    bool reflex = false;
    bool walk = true;
    FCT_each_halfedge(r->facet, [&](fct_halfedge* h) {
        const double a = corner_angle(h, r->facet);
        if (first && std::isnan(a)) {
            walk = false;
            return true;
        }
        first = false;
        if (reflex_angle(a)) {
            reflex = true;
            return true;
        }
        return ++looked >= reflex_look_ahead;
    });
    return walk && reflex;
}

bool is_reflex(fct_cleave* r)
{
    if (quad_surely_convex(r)) return false;
    find_widest(r);
    return reflex_angle(r->widest_angle);
}

fct_halfedge* choose_cleave_end(fct_cleave* r)
{
    fct_halfedge* const s = r->start;
    fct_vertex* const a_vertex = head(s);
    const double a = s == r->widest && !is_null(r->widest_angle) ? r->widest_angle : corner_angle(s, r->facet);
    fct_halfedge* best = nullptr;
    double best_gap = 0.0;
    // An end is passed over when its direction from the start is surely
    // more than the best gap so far (and the margin) round from the halving
    // direction, either way: its gap is then larger still. The cosine of
    // that turn is `least_cosine`, below -1 while no end is passed over.
    // The direction to an end, p from the start, is measured as the exact
    // angle measures it, by x = p . q' and y = p . (q x n) for the side q to
    // the tail of the start and its part q' across the normal n; `along`
    // and `across` are (x, y) turned by the half angle. The bound is only
    // used where the exact angle is that of (x, y) within 1e-9: both sides
    // longer than twice the linear resolution and (x, y) at least 1e-4 of
    // |p| |q| and above the exact angle's small-value guard.
    const double half = a / 2.0;
    double least_cosine = -2.0;
    bool bounds_started = false;
    bool bounded = false;
    vector along_dir{}, across_dir{};
    double qq = 0.0, least_side_squared = 0.0;
    const auto start_bounds = [&] {
        bounds_started = true;
        const vector n = FCT_facet_normal(r->facet);
        if (!(std::fabs(dot(n, n) - 1.0) <= 1e-9)) return;
        const vector q = pos(tail(s)) - pos(a_vertex);
        const vector x_dir = q - dot(n, q) * n;
        const vector y_dir = cross(q, n);
        const double c = std::cos(half), sn = std::sin(half);
        along_dir = c * x_dir + sn * y_dir;
        across_dir = c * y_dir - sn * x_dir;
        qq = dot(q, q);
        least_side_squared = 4.0 * RES_linear() * RES_linear();
        bounded = qq > least_side_squared;
    };
    const auto visit = [&](fct_halfedge* h) {
        if (head(h) == a_vertex || tail(h) == a_vertex || head(h->forward) == a_vertex) return false;
        if (least_cosine >= -1.0 && h != s->other) {
            if (!bounds_started) start_bounds();
            if (bounded) {
                const vector p = pos(head(h)) - pos(a_vertex);
                const double pp = dot(p, p);
                const double along = dot(p, along_dir);
                const double across = dot(p, across_dir);
                const double rr = along * along + across * across;
                if (pp > least_side_squared && rr >= 1e-8 * pp * qq && rr > 1e-26) {
                    const double bound = least_cosine * least_cosine * rr;
                    if (least_cosine >= 0.0 ? along < 0.0 || along * along < bound
                                            : along < 0.0 && along * along > bound)
                        return false;
                }
            }
        }
        const double angle = h == s->other ? two_pi
                                           : FCT__fspace_angle_at_vertex(pos(a_vertex), pos(head(h)), pos(tail(s)), r->facet);
        const double gap = std::fabs(angle - half);
        if (best == nullptr || gap < best_gap) {
            best = h;
            best_gap = gap;
            // A turn of more than 3 is not bounded, nor one from a gap that
            // is not a number.
            const double turn = best_gap + bound_margin;
            least_cosine = turn <= 3.0 ? std::cos(turn) : -2.0;
        }
        return false;
    };
    const FCT_facet_side_tree* const tree = side_tree_of(r->facet);
    if (tree == nullptr) {
        FCT_each_halfedge(r->facet, visit);
        return best != nullptr ? best : s->forward->forward;
    }
    // The walk of the tree passes over a box whose every point p, from the
    // start, lies surely outside the cone about the halving direction whose
    // half angle is a gap known to be taken (the best so far, or that of an
    // end tried before the walk) and `box_margin`, and is far enough
    // from the start and from the normal's line for the bound above to
    // hold: each end there would be passed over, or its exact angle is
    // further round than that gap, and it is not the first end of the least
    // gap, which the walk finds. The box's least and greatest values of a
    // linear measure are taken at its corners; `slack` covers their
    // rounding.
    const vector o = pos(a_vertex);
    const double slack = 1e-12 * (1.0 + FCT_greater(tree->magnitude(), FCT_greater(std::fabs(o.x), FCT_greater(std::fabs(o.y), std::fabs(o.z)))));
    const auto range = [&](const FCT_facet_side_tree::box& b, const vector& d, double* least, double* greatest) {
        const double low[3] = {b.low.x - o.x, b.low.y - o.y, b.low.z - o.z};
        const double high[3] = {b.high.x - o.x, b.high.y - o.y, b.high.z - o.z};
        const double c[3] = {d.x, d.y, d.z};
        double l = 0.0, g = 0.0, size = 0.0;
        for (int i = 0; i < 3; ++i) {
            const double u = c[i] * low[i], w = c[i] * high[i];
            l += FCT_lesser(u, w);
            g += FCT_greater(u, w);
            size += std::fabs(c[i]);
        }
        *least = l - slack * size;
        *greatest = g + slack * size;
    };
    double known_gap = 0.0;
    bool known = false;
    // The measures across the cone's sides, for the turn they were made for.
    double sides_turn = -1.0;
    vector side_a{}, side_b{};
    const auto pass = [&](const FCT_facet_side_tree::box& b) {
        double limit = 0.0;
        if (least_cosine >= -1.0)
            limit = known && known_gap < best_gap ? known_gap : best_gap;
        else if (known)
            limit = known_gap;
        else
            return false;
        if (!bounds_started) start_bounds();
        if (!bounded) return false;
        // The bound holds the exact angle within 1e-9 of that of (x, y).
        constexpr double box_margin = 1e-7;
        const double turn = limit + box_margin;
        if (!(turn <= 3.0)) return false;
        // The nearest and furthest points of the box from the start.
        double near = 0.0, far = 0.0;
        const double low[3] = {b.low.x - o.x, b.low.y - o.y, b.low.z - o.z};
        const double high[3] = {b.high.x - o.x, b.high.y - o.y, b.high.z - o.z};
        for (int i = 0; i < 3; ++i) {
            const double gap = FCT_greater(0.0, FCT_greater(low[i], -high[i]));
            const double reach = FCT_greater(std::fabs(low[i]), std::fabs(high[i]));
            near += gap * gap;
            far += reach * reach;
        }
        if (!(near > 1.01 * least_side_squared + slack)) return false;
        far = far * 1.01 + slack;
        const double clear = FCT_greater(1.01e-4 * std::sqrt(far * qq), 1.01e-13);
        double least = 0.0, greatest = 0.0;
        const double quarter = std::numbers::pi / 2.0;
        const bool narrow = turn < quarter - 1e-3;
        if (!narrow && !(turn > quarter + 1e-3)) return false;
        if (turn != sides_turn) {
            sides_turn = turn;
            if (narrow) {
                const double c = std::cos(turn), sn = std::sin(turn);
                side_a = c * across_dir - sn * along_dir;
                side_b = -c * across_dir - sn * along_dir;
            } else {
                const double back = std::numbers::pi - turn;
                const double c = std::cos(back), sn = std::sin(back);
                side_a = c * across_dir + sn * along_dir;
                side_b = -c * across_dir + sn * along_dir;
            }
        }
        if (narrow) {
            // Outside a cone narrower than a half plane: behind the start,
            // or past either of its sides.
            range(b, along_dir, &least, &greatest);
            if (greatest < -clear) return true;
            range(b, side_a, &least, &greatest);
            if (least > clear) return true;
            range(b, side_b, &least, &greatest);
            return least > clear;
        }
        // Inside the cone about the opposite direction whose half angle is
        // pi less the turn: within both its sides.
        range(b, side_a, &least, &greatest);
        if (!(greatest < -clear)) return false;
        range(b, side_b, &least, &greatest);
        return greatest < -clear;
    };
    // A gap to start from: the ends in the boxes turned least from the
    // halving direction are tried first, a few of them, as the walk would
    // try each (the least gap found is one the walk meets too).
    if (std::isfinite(half)) {
        const auto turned = [&](const FCT_facet_side_tree::box& b) {
            if (!bounds_started) start_bounds();
            if (!bounded) return 0.0;
            double al = 0.0, ag = 0.0, cl = 0.0, cg = 0.0;
            range(b, along_dir, &al, &ag);
            range(b, across_dir, &cl, &cg);
            if (cl <= 0.0 && cg >= 0.0 && ag >= 0.0) return 0.0;
            double least_turn = 4.0;
            for (const double x : {al, ag})
                for (const double y : {cl, cg}) least_turn = FCT_lesser(least_turn, std::fabs(std::atan2(y, x)));
            return least_turn;
        };
        const auto try_end = [&](fct_halfedge* h) {
            if (head(h) == a_vertex || tail(h) == a_vertex || head(h->forward) == a_vertex) return false;
            const double angle =
                h == s->other ? two_pi
                              : FCT__fspace_angle_at_vertex(pos(a_vertex), pos(head(h)), pos(tail(s)), r->facet);
            const double gap = std::fabs(angle - half);
            if (std::isfinite(gap) && (!known || gap < known_gap)) {
                known = true;
                known_gap = gap;
            }
            return false;
        };
        tree->nearest_first(turned, try_end, [&] { return known ? known_gap : 4.0; }, 16);
    }
    tree->each(pass, visit);
    return best != nullptr ? best : s->forward->forward;
}

// ---------------------------------------------------------------------------
// Checks of a candidate cut
// ---------------------------------------------------------------------------

bool single_loop_quad(const fct_facet* f)
{
    const fct_loop* l = f->loop;
    return l->next == nullptr && l->halfedge->forward->forward->forward->forward == l->halfedge;
}

// The crossings of the candidate cuts of one facet while its rings stay as
// they are: the first cuts asked are walked (most searches ask no more),
// the index is built when more are asked. Whoever changes the facet calls
// `changed` before the next cut is asked.
constexpr int walked_cuts = 3;

struct cut_crossings {
    FCT_fspace_crossing_index index;
    int asked = 0;
    void changed()
    {
        index.clear();
        asked = 0;
    }
};

// The first side of the facet the cut between the vertices crosses, in the
// order of its loops and of each ring from the loop's first halfedge.
fct_halfedge* first_crossing(cut_crossings* crossings, fct_facet* facet, fct_vertex* A, fct_vertex* B)
{
    const vector n = FCT_facet_normal(facet);
    if (const FCT_facet_side_tree* const tree = side_tree_of(facet)) return tree->first_crossing(A, B, pos(A), pos(B), n);
    if (crossings != nullptr && ++crossings->asked > walked_cuts) {
        if (crossings->index.built_for(facet) || crossings->index.build(facet))
            return crossings->index.first_crossing(A, B, pos(A), pos(B), n);
    }
    for (fct_loop* loop = facet->loop; loop != nullptr; loop = loop->next) {
        fct_halfedge* crossed = nullptr;
        if (FCT__fspace_line_x_loop(&crossed, A, B, pos(A), pos(B), loop, n)) return crossed;
    }
    return nullptr;
}

// `widest_deferred`, given by a search for a join, is set when the facet was
// found reflex without its widest corner.
bool pre_cleave_check(fct_cleave* r, bool model_space, bool* widest_deferred, cut_crossings* crossings)
{
    fct_vertex* const A = head(r->start);
    fct_vertex* const B = head(r->end);
    r->accepted = true;
    r->blocker = nullptr;
    if (A == B || listed_in(A, B) || listed_in(B, A)) return r->accepted = false;
    fct_facet* const facet = r->facet;
    const bool quad = single_loop_quad(facet);
    if (model_space) {
        const bool deferred = widest_deferred != nullptr && holed_surely_reflex(r);
        if (deferred) *widest_deferred = true;
        if (!deferred && !is_reflex(r)) return true;
        if (!FCT__fspace_line_is_between(pos(A), pos(tail(r->start)), pos(B), pos(head(r->start->forward)), facet))
            return r->accepted = false;
        if (!quad &&
            !FCT__fspace_line_is_between(pos(B), pos(tail(r->end)), pos(A), pos(head(r->end->forward)), facet))
            return r->accepted = false;
        if (!quad) {
            fct_halfedge* const crossed = first_crossing(crossings, facet, A, B);
            if (crossed != nullptr) {
                r->blocker = crossed;
                return r->accepted = false;
            }
        }
        return true;
    }
    fct_net* const net = facet->net;
    bool ok = true;
    FCT_each_halfedge(facet, [&](fct_halfedge* h) {
        fct_fvec* f = &head(h)->fvec;
        if (!FCT_parameterise_fvec(f, net->surface, NULL_DOUBLE)) {
            ok = false;
            return true;
        }
        if (is_null(f->u_scale)) {
            if (vector_is_null(f->Pu)) {
                ERR_report("FCT", label, "pre_cleave_check", ERR_warning, 0,
                           "Request for u_scale when u_scale and Pu are both null in:\n    $fct_fvec", f);
                if (!FCT_fvec_at_parms(f, f->u, f->v, net->surface, true)) {
                    ok = false;
                    return true;
                }
            }
            if (!vector_is_null(f->Pu)) f->u_scale = std::sqrt(dot(f->Pu, f->Pu));
        }
        return false;
    });
    if (!ok) return r->accepted = false;
    const auto between = [&](fct_vertex* o, fct_halfedge* at, fct_vertex* t) {
        fct_fvec fo = o->fvec, fa = tail(at)->fvec, ft = t->fvec, fb = head(at->forward)->fvec;
        return FCT__pspace_line_is_between(&fo, &fa, &ft, &fb, net);
    };
    if (!between(A, r->start, B)) return r->accepted = false;
    if (!quad && !between(B, r->end, A)) return r->accepted = false;
    if (!quad) {
        FCT_each_halfedge(facet, [&](fct_halfedge* h) {
            fct_vertex* const s = tail(h);
            fct_vertex* const e = head(h);
            if (s == A || s == B || e == A || e == B) return false;
            fct_fvec fa = A->fvec, fb = B->fvec, fs = s->fvec, fe = e->fvec;
            fct_line ab{&fa, r->start, &fb, r->end};
            fct_line side{&fs, h->backward, &fe, h};
            fct_x_locn x[2] = {};
            const int code = FCT__pspace_line_x_line(x, &ab, &side, net, false);
            if (code != 0 && code != 4) {
                r->blocker = h;
                r->accepted = false;
                return true;
            }
            return false;
        });
    }
    return r->accepted;
}

double smallest_altitude(fct_facet* f)
{
    fct_halfedge* const h = f->loop->halfedge;
    const vector p[3] = {pos(head(h)), pos(head(h->forward)), pos(head(h->forward->forward))};
    double smallest = -1.0;
    for (int i = 0; i < 3; ++i) {
        const vector& c = p[i];
        const vector& a = p[(i + 1) % 3];
        const vector& b = p[(i + 2) % 3];
        const vector ab = b - a;
        const double len = std::sqrt(dot(ab, ab));
        const double d = len > 0 ? std::sqrt(dot(cross(c - a, ab), cross(c - a, ab))) / len
                                 : std::sqrt(dot(c - a, c - a));
        if (smallest < 0 || d < smallest) smallest = d;
    }
    return smallest;
}

bool accept_cleave(fct_cleave* r)
{
    const double d = dot(FCT_facet_normal(r->first_half), FCT_facet_normal(r->second_half));
    bool ok = d > FCT_run_data()->tri_crease_cosine;
    for (fct_facet* half : {r->first_half, r->second_half})
        if (ok && single_loop_triangle(half) && smallest_altitude(half) <= RES_linear()) ok = false;
    if (!ok && (is_null(r->best_dot) || d > r->best_dot)) {
        r->best_dot = d;
        r->fallback_start = r->start;
        r->fallback_end = r->end;
    }
    return ok;
}

// Whether the cut between the heads of a and b must be bent through the
// surface; the bending point goes to `point` (null when none is good).
bool split_cleave(fct_fvec* point, fct_halfedge* a, fct_halfedge* b)
{
    *point = FCT_null_fvec();
    fct_facet* const facet = facet_of(a);
    fct_net* const net = facet->net;
    if (!control().shell_threads) return false;
    if (net->surface == nullptr || DS_node_type(net->surface) == PLANE_nt) return false;
    fct_vertex* const A = head(a);
    fct_vertex* const B = head(b);
    if (!A->imprinted || !B->imprinted || a->loop != b->loop) return false;
    const auto edge_of = [](fct_halfedge* h) -> node* {
        for (fct_knot* k : {h->knot, h->forward->knot}) {
            if (k == nullptr || k->thread == nullptr || k->thread->fin_count < 1) continue;
            auto* const mh = reinterpret_cast<HALFEDGE_s*>(k->thread->fins[0].halfedge);
            if (mh != nullptr && mh->edge != nullptr) return reinterpret_cast<node*>(mh->edge);
        }
        return nullptr;
    };
    const auto edge_of_first = [](fct_halfedge* h) -> node* {
        fct_knot* const k = h->knot;
        if (k == nullptr || k->thread == nullptr || k->thread->fin_count < 1) return nullptr;
        auto* const mh = reinterpret_cast<HALFEDGE_s*>(k->thread->fins[0].halfedge);
        return mh != nullptr ? reinterpret_cast<node*>(mh->edge) : nullptr;
    };
    node* const ea = edge_of(a);
    node* const eb1 = edge_of_first(b);
    node* const eb2 = b->forward->knot != nullptr ? edge_of_first(b->forward) : nullptr;
    if (ea == nullptr || (ea != eb1 && ea != eb2)) return false;
    int ab = 0, ba = 0;
    for (fct_halfedge* h = a; h != b && ab < ring_step_cap; h = h->forward) ++ab;
    for (fct_halfedge* h = b; h != a && ba < ring_step_cap; h = h->forward) ++ba;
    if (ab < 4 && ba < 4) return false;

    // A bend is wanted: look for the point.
    vector d = pos(A) - pos(B);
    if (std::fabs(d.x) < tiny_component) d.x = 0;
    if (std::fabs(d.y) < tiny_component) d.y = 0;
    if (std::fabs(d.z) < tiny_component) d.z = 0;
    if (std::sqrt(dot(d, d)) <= RES_linear()) return true;
    if (!FCT_parameterise_fvec(&A->fvec, net->surface, NULL_DOUBLE) ||
        !FCT_parameterise_fvec(&B->fvec, net->surface, NULL_DOUBLE))
        return true;
    fct_fvec fa = A->fvec, fb = B->fvec;
    if (fa.singular == 'u') fa.u = fb.u;
    if (fa.singular == 'v') fa.v = fb.v;
    if (fb.singular == 'u') fb.u = fa.u;
    if (fb.singular == 'v') fb.v = fa.v;
    if (is_null(fa.u) || is_null(fa.v) || is_null(fb.u) || is_null(fb.v)) {
        ERR_report("FCT", label, "split_cleave", ERR_mild_internal, 0, "Can't get non-singular pt from $fct_fvec and $fct_fvec",
                   &fa, &fb);
        return true;
    }
    const double res = RES_linear();
    const auto align = [&](double& x, double& y, double period, const interval& range) {
        if (!is_null(period) && period != 0.0) x += period * std::floor((y - x) / period + 0.5);
        if (interval_is_null(range)) return;
        const double half = (range.high - range.low) / 2.0;
        const auto flip = [&](double& p, double q) {
            if (std::fabs(p - range.low) <= res && std::fabs(p - q) > half)
                p = range.high;
            else if (std::fabs(p - range.high) <= res && std::fabs(p - q) > half)
                p = range.low;
        };
        flip(x, y);
        flip(y, x);
    };
    align(fa.u, fb.u, net->u_period, net->closed_uu);
    align(fa.v, fb.v, net->v_period, net->closed_vv);
    fct_fvec mid;
    if (!FCT_fvec_at_parms(&mid, (fa.u + fb.u) / 2.0, (fa.v + fb.v) / 2.0, net->surface, false)) return true;
    const vector& m = mid.pvec;
    if (!FCT__fspace_line_is_between(pos(A), pos(tail(a)), m, pos(head(a->forward)), facet)) return true;
    if (!FCT__fspace_line_is_between(pos(B), pos(tail(b)), m, pos(head(b->forward)), facet)) return true;
    const vector n = FCT_facet_normal(facet);
    for (fct_loop* loop = facet->loop; loop != nullptr; loop = loop->next) {
        fct_halfedge* crossed = nullptr;
        if (FCT__fspace_line_x_loop(&crossed, A, nullptr, pos(A), m, loop, n)) return true;
        if (FCT__fspace_line_x_loop(&crossed, nullptr, B, m, pos(B), loop, n)) return true;
    }
    *point = mid;
    return true;
}

void bend_cut(fct_halfedge* w, const fct_fvec& point)
{
    fct_vertex* const a = tail(w);
    fct_vertex* const b = head(w);
    append_to_vertex_list(a, b);
    append_to_vertex_list(b, a);
    FCT_make_vertex_on_edge(facet_of(w), w, &point);
}

void set_halves(fct_cleave* r, fct_halfedge* w)
{
    r->new_edge = w;
    r->first_half = facet_of(w);
    r->second_half = facet_of(w->other);
}

void clear_result(fct_cleave* r)
{
    r->new_edge = nullptr;
    r->first_half = r->second_half = nullptr;
}

int count_halfedges(fct_facet* facet)
{
    int total = 0;
    FCT_each_halfedge(facet, [&](fct_halfedge*) {
        ++total;
        return false;
    });
    return total;
}

// The facet's sides in walking order (each loop's ring from its first
// halfedge), each with whether it is a tried end of the search, so that a
// long run of tried ends is passed over in this array instead of round the
// rings. Built only for a facet whose every ring closes; the search keeps
// the marks in step and drops the copy whenever it changes the rings.
struct tried_ring_copy {
    bool built = false;
    // Steps taken round the rings since the copy was last dropped: the copy
    // is built once they come to the facet's size, so that it never costs
    // more than the walks it saves.
    int walked = 0;
    std::vector<fct_halfedge*> sides;
    std::vector<int> ring_first;  // for each side, the place of its ring's first side
    std::vector<int> ring_length;  // for each side, its ring's size
    std::vector<char> tried;
    std::unordered_map<fct_halfedge*, int> place;
    // For the search of the next untried side: `onward[k]` is k for an
    // untried side, else a later place of its ring from which to look on,
    // or the number of sides when none is left to the end of the ring
    // (halved as it is followed). An end unmarked leaves it stale until
    // it is laid again.
    std::vector<int> onward;
    bool onward_stale = true;

    void drop()
    {
        built = false;
        walked = 0;
        sides.clear();
        ring_first.clear();
        ring_length.clear();
        tried.clear();
        place.clear();
        onward.clear();
        onward_stale = true;
    }
    int count() const { return static_cast<int>(sides.size()); }
    int next_in_ring(int k) const { return k + 1 < ring_first[k] + ring_length[k] ? k + 1 : count(); }
    void lay_onward()
    {
        onward.resize(sides.size() + 1);
        for (int k = 0; k < count(); ++k) onward[k] = tried[k] ? next_in_ring(k) : k;
        onward[count()] = count();
        onward_stale = false;
    }
    // The first untried place from k to the end of k's ring, or the count.
    int untried_from(int k)
    {
        if (onward_stale) lay_onward();
        while (k != count() && onward[k] != k) {
            const int next = onward[k];
            onward[k] = onward[next];
            k = next;
        }
        return k;
    }
    // Steps from k to the next untried side of its ring going round it (its
    // ring's size when k alone is untried), or -1 when none is untried.
    int steps_to_untried(int k)
    {
        const int first = ring_first[k], length = ring_length[k];
        int j = k + 1 < first + length ? untried_from(k + 1) : count();
        if (j == count()) j = untried_from(first);
        if (j == count()) return -1;
        const int d = ((j - k) % length + length) % length;
        return d == 0 ? length : d;
    }
    bool build(fct_facet* facet, int bit)
    {
        drop();
        for (fct_loop* loop = facet->loop; loop != nullptr; loop = loop->next) {
            fct_halfedge* const first = loop->halfedge;
            if (first == nullptr) continue;
            const int begin = static_cast<int>(sides.size());
            fct_halfedge* h = first;
            int steps = 0;
            do {
                sides.push_back(h);
                h = h->forward;
                if (h == nullptr || ++steps >= ring_step_cap) {
                    drop();
                    return false;
                }
            } while (h != first);
            const int length = static_cast<int>(sides.size()) - begin;
            ring_first.insert(ring_first.end(), length, begin);
            ring_length.insert(ring_length.end(), length, length);
        }
        place.reserve(sides.size());
        tried.reserve(sides.size());
        for (int k = 0; k < static_cast<int>(sides.size()); ++k) {
            // A side met twice is no ring of a sound facet.
            if (!place.emplace(sides[k], k).second) {
                drop();
                return false;
            }
            tried.push_back(DS_traverse_is_set(reinterpret_cast<node*>(sides[k]), bit) ? 1 : 0);
        }
        built = true;
        return true;
    }
    int place_of(fct_halfedge* h) const
    {
        const auto it = place.find(h);
        return it != place.end() ? it->second : -1;
    }
    void set(fct_halfedge* h, bool is_tried)
    {
        if (!built) return;
        const int k = place_of(h);
        if (k < 0) return;
        tried[k] = is_tried ? 1 : 0;
        if (!is_tried)
            onward_stale = true;
        else if (!onward_stale)
            onward[k] = next_in_ring(k);
    }
};

// What one search of `cleave_imprinted` did.
enum cleave_outcome { cleave_none = 0, cleave_split = 1, cleave_joined = 2 };

// Searches and makes one cut of the record's facet, from `start` with the
// first candidate end `end`: split (halves set, `new_edge` none only for a
// loop split at a shared vertex), joined (two loops of the facet made one;
// only with `accept_join`), or none (the facet may have turned purple).
cleave_outcome cleave_imprinted(bool* first_choice, fct_cleave* r, bool accept_join, bool pspace)
{
    *first_choice = true;
    clear_result(r);
    fct_halfedge* const first_start = r->start;
    // Traversal bits mark tried ends; they are set only on the facet's
    // halfedges and cleared before every return.
    DS_traverse_scope claim;
    if (!claim.claimed()) return cleave_none;
    const int bit = claim.bit();
    if (pspace) drop_corners(r);
    const corner_order* const order_at_start = corners_of(r);
    const FCT_facet_side_tree* const tree_at_start = side_tree_of(r->facet);
    int total = order_at_start != nullptr ? order_at_start->sides
                : tree_at_start != nullptr ? tree_at_start->size()
                                           : count_halfedges(r->facet);
    int n_tried = 0;
    // The halfedges marked, each once: every mark is on a halfedge of the
    // facet or its halves, and none of them is freed while marked.
    std::vector<fct_halfedge*> marked;
    marked.reserve(32);  // one block for the marks of most searches
    const auto tried = [&](fct_halfedge* h) { return DS_traverse_is_set(reinterpret_cast<node*>(h), bit); };
    tried_ring_copy copy;
    const auto mark = [&](fct_halfedge* h) {
        if (tried(h)) return;
        DS_traverse_set(reinterpret_cast<node*>(h), bit);
        copy.set(h, true);
        marked.push_back(h);
        ++n_tried;
    };
    const auto unmark = [&](fct_halfedge* h) {
        DS_traverse_unset(reinterpret_cast<node*>(h), bit);
        copy.set(h, false);
    };
    const auto clear_marks = [&] {
        for (fct_halfedge* h : marked) unmark(h);
        marked.clear();
        n_tried = 0;
    };
    const auto mark_start = [&] {
        mark(r->start->backward);
        mark(r->start);
        mark(r->start->forward);
    };
    // The next end in walking order: round its loop, then the next loop.
    // The walk has gone round when it is back where it started, as long as
    // the ring is the one it started on; after a join it counts its steps
    // against the size of the ring.
    fct_loop* walk_loop = r->end->loop;
    int walk_steps = 0;
    fct_halfedge* walk_origin = r->end;
    bool walk_ring_changed = false;
    const auto restart_walk = [&] {
        walk_loop = r->end->loop;
        walk_steps = 0;
        walk_origin = r->end;
        walk_ring_changed = false;
    };
    const auto step_end = [&] {
        r->end = r->end->forward;
        ++walk_steps;
        const bool round =
            walk_ring_changed ? walk_steps >= ring_size(walk_loop->halfedge) : r->end == walk_origin;
        if (round) {
            walk_loop = walk_loop->next != nullptr ? walk_loop->next : r->facet->loop;
            r->end = walk_loop->halfedge;
            restart_walk();
        }
    };

    cut_crossings crossings;
    bool widest_deferred = false;
    mark_start();
    cleave_outcome outcome = cleave_none;
    bool exhausted = false;
    // Past about 23,000 sides the cap is more than an int holds.
    const long long cap = (total + 4LL) * (total + 4LL) * 4 + 64;
    for (long long trials = 0; trials < cap; ++trials) {
        // The side the refused cut crossed gives the next end, tried or
        // not: a tried one moves the walk on to the ends after it.
        if (r->blocker != nullptr && r->blocker->loop != nullptr && r->blocker->loop->facet == r->facet) {
            r->end = r->blocker;
            restart_walk();
            *first_choice = false;
        }
        r->blocker = nullptr;
        if (n_tried >= total) {
            // Every end tried for this start: the next start.
            *first_choice = false;
            clear_marks();
            r->start = r->start->forward;
            if (r->start == first_start) {
                exhausted = true;
                break;
            }
            mark_start();
            r->end = choose_cleave_end(r);
            restart_walk();
            continue;
        }
        // Past the tried ends, at most total + 3 steps, round the rings or,
        // once the walks come to the facet's size, in the copy of its sides.
        int steps = 0;
        int at = -1;
        for (; tried(r->end) && steps <= total + 2; ++steps) {
            if (!walk_ring_changed && !copy.built && copy.walked >= total) copy.build(r->facet, bit);
            if (!walk_ring_changed && copy.built && (at = copy.place_of(r->end)) >= 0) break;
            *first_choice = false;
            step_end();
            ++copy.walked;
        }
        if (at >= 0) {
            // As `step_end` would step, from the side at `at` (the walk does
            // not start over on a changed ring here): on round the ring to
            // the first of the next untried side, the walk's origin (where
            // it turns to the next loop) and the last step allowed.
            while (copy.tried[at] && steps <= total + 2) {
                *first_choice = false;
                const int length = copy.ring_length[at];
                const int first = copy.ring_first[at];
                int k = total + 3 - steps;
                const int to_untried = copy.steps_to_untried(at);
                if (to_untried >= 0) k = std::min(k, to_untried);
                const int origin = copy.place_of(walk_origin);
                if (origin >= first && origin < first + length) {
                    const int d = ((origin - at) % length + length) % length;
                    k = std::min(k, d == 0 ? length : d);
                }
                at = first + (at - first + k) % length;
                r->end = copy.sides[at];
                walk_steps += k;
                steps += k;
                if (r->end == walk_origin) {
                    walk_loop = walk_loop->next != nullptr ? walk_loop->next : r->facet->loop;
                    r->end = walk_loop->halfedge;
                    restart_walk();
                    at = copy.place_of(r->end);
                    if (at < 0) break;
                }
            }
            // A loop outside the copy: on round the rings.
            for (; at < 0 && tried(r->end) && steps <= total + 2; ++steps) {
                *first_choice = false;
                step_end();
            }
        }
        if (tried(r->end)) {
            n_tried = total;
            continue;
        }
        mark(r->end);
        if (head(r->start) == head(r->end)) {
            const bool one_loop = r->start->loop == r->end->loop;
            const bool self_twin = (r->start->other != nullptr && r->start->other->loop == r->start->loop) ||
                                   (r->end->other != nullptr && r->end->other->loop == r->end->loop);
            if (one_loop && !self_twin && r->fallback_start == nullptr) {
                r->fallback_start = r->start;
                r->fallback_end = r->end;
            }
            continue;
        }
        if (!pre_cleave_check(r, !pspace, accept_join ? &widest_deferred : nullptr, &crossings)) continue;
        const bool joins = r->start->loop != r->end->loop;
        // A search for a join leaves the widest corner unknown while it only
        // asks whether the facet is reflex (`holed_surely_reflex`), and a
        // join ends it. A split may be undone and the search go on; the cut
        // clears the facet's normal, which the corner angles are measured
        // about, so the widest is taken before it, from the facet as the
        // search found it, as any later question of the search takes it.
        if (widest_deferred && !joins) find_widest(r);
        fct_fvec point;
        const bool bend = !pspace && split_cleave(&point, r->end, r->start);
        // The tree of the facet's halfedges follows a join; any other cut
        // empties it.
        FCT_facet_side_tree* const tree =
            side_tree_in_use != nullptr && side_tree_in_use->built_for(r->facet) ? side_tree_in_use : nullptr;
        if (tree != nullptr) {
            if (joins)
                tree->joining(r->end, r->start);
            else
                tree->cutting(r->end, r->start);
        }
        fct_halfedge* const w = FCT_make_edge(r->facet, r->end, nullptr, r->start, nullptr, false, false);
        if (tree != nullptr) {
            if (joins)
                tree->joined(w);
            else
                tree->cut(w);
        }
        // Whether kept or undone, the cut changes the rings.
        crossings.changed();
        copy.drop();
        if (joins) {
            drop_corners(r);
            // The loop of the end may be the one merged away.
            walk_loop = r->end->loop;
            walk_ring_changed = true;
            r->new_edge = nullptr;
            mark(w);
            mark(w->other);
            if (accept_join) {
                outcome = cleave_joined;
                break;
            }
            // The search goes on over the joined ring.
            total = count_halfedges(r->facet);
            continue;
        }
        set_halves(r, w);
        // A refused cut leaves the ring as it was, in the facet that keeps
        // it; the loop it was walked in may be the one removed.
        const auto undo_cut = [&] {
            unmark(w);
            unmark(w->other);
            FCT_kill_edge(w, false, false);
            r->facet = facet_of(r->start);
            walk_loop = r->end->loop;
            if (r->corners != nullptr) r->corners->facet = r->facet;
            clear_result(r);
        };
        const ring_cut cut = r->corners != nullptr ? measure_cut(r->corners, w) : ring_cut{};
        if (!accept_cleave(r)) {
            undo_cut();
            continue;
        }
        if (!bend) follow_cut(r, cut, r->start, r->end, w);
        if (bend) {
            *first_choice = false;
            if (!vector_is_null(point.pvec)) {
                drop_corners(r);
                bend_cut(w, point);
            } else {
                undo_cut();
                r->fallback_start = r->start;
                r->fallback_end = r->end;
                r->best_dot = 1.0;
                continue;
            }
        }
        outcome = cleave_split;
        break;
    }
    if (!exhausted && outcome == cleave_none) exhausted = true;  // the trial cap: a broken facet
    clear_marks();
    if (exhausted) {
        drop_corners(r);
        fct_facet* const facet = r->facet;
        if (r->fallback_start != nullptr && is_null(r->best_dot)) {
            FCT_make_edge(facet, r->fallback_start, nullptr, r->fallback_end, nullptr, pspace, true);
            r->new_edge = nullptr;
            r->first_half = facet_of(r->fallback_start);
            r->second_half = facet_of(r->fallback_end);
            ERR_report("FCT", label, "cleave_imprinted", ERR_warning, 0, "Splitting loop");
            outcome = cleave_split;
        } else if (r->fallback_start != nullptr) {
            fct_fvec point;
            const bool bend = !pspace && split_cleave(&point, r->fallback_end, r->fallback_start);
            ERR_report("FCT", label, "cleave_imprinted", ERR_warning, 0, "Making creased facet");
            r->start = r->fallback_start;
            r->end = r->fallback_end;
            fct_halfedge* const w = FCT_make_edge(facet, r->fallback_end, nullptr, r->fallback_start, nullptr, false, false);
            set_halves(r, w);
            if (bend) {
                if (!vector_is_null(point.pvec))
                    bend_cut(w, point);
                else
                    ERR_report("FCT", label, "cleave_imprinted", ERR_warning, 0, "Can't split cleave");
            }
            outcome = cleave_split;
        } else if (!pspace) {
            ERR_report("FCT", label, "cleave_imprinted", ERR_warning, 0,
                       "No valid 3-space cleave for facet $p.\n $fct_facet\nTry parameter space cleave", facet, facet);
            claim.end();
            // The widest the search left unknown, as it would have been
            // taken: the model-space search made no cut that stayed.
            if (widest_deferred) find_widest(r);
            r->start = first_start;
            r->end = first_start->forward->forward;
            bool ignored = false;
            outcome = cleave_imprinted(&ignored, r, accept_join, true);
        } else {
            r->cut_holes = r->make_convex = r->limit_sides = r->check_flatness = r->cut_pinches = false;
            facet->colour = FCT_purple;
            facet->net->purple_facets = true;
            ERR_report("FCT", label, "cleave_imprinted", ERR_warning, 0,
                       "Facet $p can not be triangulated to meet tolerances.\n$fct_facet", facet, facet);
        }
        *first_choice = false;
    }
    if (pspace) *first_choice = false;
    return outcome;
}

// A cut of an unimprinted quadrilateral by its diagonal, without search.
bool cut_quad_diagonal(fct_cleave* r)
{
    fct_halfedge* const h0 = r->facet->loop->halfedge;
    fct_halfedge* const w = FCT_make_edge(r->facet, h0->forward->forward, nullptr, h0, nullptr, false, false);
    if (w == nullptr) return false;
    set_halves(r, w);
    return true;
}

bool cut_from_widest(fct_cleave* r)
{
    find_widest(r);
    r->start = r->widest;
    r->end = choose_cleave_end(r);
    bool first = false;
    return cleave_imprinted(&first, r, false, false) == cleave_split;
}

// ---------------------------------------------------------------------------
// The five cleavers
// ---------------------------------------------------------------------------

bool cleave_holes(fct_cleave* r)
{
    if (!(r->cut_holes || r->make_convex) || r->is_quad) return false;
    bool split = false;
    for (int rounds = 0; rounds < ring_step_cap; ++rounds) {
        fct_loop* const hole = r->facet->loop->next;
        if (hole == nullptr || split) break;
        // A large facet of several holes is searched again for each: its
        // halfedges are put in a tree that follows the joins. A smaller one
        // is walked, which costs less.
        if (hole->next != nullptr && side_tree_in_use != nullptr && !side_tree_in_use->built_for(r->facet) &&
            r->facet->net->surface != nullptr && DS_node_type(r->facet->net->surface) == PLANE_nt) {
            int sides = 0;
            FCT_each_halfedge(r->facet, [&](fct_halfedge*) { return ++sides >= side_tree_least_sides; });
            if (sides >= side_tree_least_sides) side_tree_in_use->build(r->facet);
        }
        const vector n = FCT_facet_normal(r->facet);
        const vector dir = MAT_perpendicular(n);
        double best = -RES_size();
        fct_halfedge* start = nullptr;
        fct_halfedge* h = hole->halfedge;
        int steps = 0;
        do {
            const double p = dot(pos(head(h)), dir);
            if (p > best) {
                best = p;
                start = h;
            }
            h = h->forward;
        } while (h != hole->halfedge && ++steps < ring_step_cap);
        if (start == nullptr) start = hole->halfedge;
        r->start = start;
        r->widest = nullptr;
        r->end = choose_cleave_end(r);
        bool first = false;
        const int loops_before = [&] {
            int n_loops = 0;
            for (fct_loop* l = r->facet->loop; l != nullptr; l = l->next) ++n_loops;
            return n_loops;
        }();
        const cleave_outcome made = cleave_imprinted(&first, r, true, false);
        if (made == cleave_split) {
            split = true;
            break;
        }
        int loops_after = 0;
        for (fct_loop* l = r->facet->loop; l != nullptr; l = l->next) ++loops_after;
        if (made != cleave_joined || loops_after >= loops_before || r->facet->colour != FCT_green) break;
        r->widest = nullptr;
    }
    r->cut_holes = split;
    if (!split) r->start = r->end = nullptr;
    return split;
}

bool cleave_convex(fct_cleave* r)
{
    if (!r->make_convex) return false;
    // A plain quadrilateral with more sides than allowed is cut along the
    // same diagonal (into two triangles) here when reflex and by the sides'
    // cleaver when not, and that cut always succeeds: whether it is reflex
    // makes no difference, and it is not asked.
    if (r->is_quad && r->limit_sides && FCT_run_data()->tri_max_sides < 4) {
        r->make_convex = false;
        return false;
    }
    if (!is_reflex(r)) {
        r->make_convex = false;
        return false;
    }
    if (r->is_quad) return cut_quad_diagonal(r);
    if (cut_from_widest(r)) return true;
    r->start = r->end = nullptr;
    return false;
}

bool cleave_sides(fct_cleave* r)
{
    if (!r->limit_sides) return false;
    const int max_sides = FCT_run_data()->tri_max_sides;
    const corner_order* const order = corners_of(r);
    const int sides = r->is_quad ? 4 : order != nullptr ? order->sides : count_halfedges(r->facet);
    if (sides <= max_sides) {
        r->limit_sides = false;
        return false;
    }
    if (r->is_quad) return cut_quad_diagonal(r);
    find_widest(r);
    r->start = r->widest;
    fct_halfedge* e = r->widest;
    for (int k = 0; k < max_sides - 1; ++k) e = e->forward;
    r->end = e;
    bool first = false;
    if (cleave_imprinted(&first, r, false, false) != cleave_split) {
        r->start = r->end = nullptr;
        return false;
    }
    if (r->strip_chop && first && r->new_edge != nullptr) {
        // Keep cutting triangles off the two halves alternately.
        drop_corners(r);
        fct_halfedge* old_start = r->start;
        fct_halfedge* w = r->new_edge;
        for (int step = 1; step < ring_step_cap; ++step) {
            fct_facet* const half = step % 2 == 1 ? facet_of(w) : facet_of(w->other);
            fct_facet* const tri = step % 2 == 1 ? facet_of(w->other) : facet_of(w);
            if (!single_loop_triangle(tri) || single_loop_triangle(half)) break;
            fct_cleave sub = *r;
            sub.facet = half;
            sub.corners = nullptr;
            sub.widest = nullptr;
            sub.fallback_start = sub.fallback_end = nullptr;
            sub.best_dot = NULL_DOUBLE;
            if (step % 2 == 1) {
                sub.start = w->forward;
                sub.end = old_start;
            } else {
                sub.start = w->other->backward->backward;
                sub.end = w->other;
            }
            bool taken = false;
            if (cleave_imprinted(&taken, &sub, false, false) != cleave_split || sub.new_edge == nullptr || !taken) break;
            old_start = sub.start;
            w = sub.new_edge;
        }
        // The pieces cut off are triangles; the two sides of the last cut
        // go on as records, the rest of the facet among them.
        set_halves(r, w);
    }
    return true;
}

bool cleave_flatness(fct_cleave* r)
{
    if (!r->check_flatness) return false;
    const FCT_run* run = FCT_run_data();
    const double thickness = FCT_facet_thickness(r->facet);
    const double width = FCT_facet_width(r->facet);
    bool flat = true;
    if (run->tri_flatness_distance != 0.0 && thickness >= run->tri_flatness_distance) flat = false;
    if (run->tri_flatness_ratio != 0.0 && width > 0.0 && thickness / width >= run->tri_flatness_ratio) flat = false;
    if (flat) {
        r->check_flatness = false;
        return false;
    }
    if (r->is_quad) return cut_quad_diagonal(r);
    if (cut_from_widest(r)) return true;
    r->start = r->end = nullptr;
    return false;
}

bool cleave_pinches(fct_cleave* r)
{
    if (!r->cut_pinches || r->is_quad) return false;
    bool self_twin = false;
    FCT_each_halfedge(r->facet, [&](fct_halfedge* h) {
        if (h->other != nullptr && h->other->loop == h->loop) self_twin = true;
        return self_twin;
    });
    if (self_twin && cut_from_widest(r)) return true;
    fct_halfedge* pinch = nullptr;
    FCT_each_halfedge(r->facet, [&](fct_halfedge* h) {
        int count = 0;
        FCT_each_halfedge(r->facet, [&](fct_halfedge* g) {
            if (head(g) == head(h)) ++count;
            return count > 1;
        });
        if (count > 1) pinch = h;
        return pinch != nullptr;
    });
    if (pinch != nullptr) {
        r->start = pinch->forward;
        r->end = pinch->backward;
        bool first = false;
        if (cleave_imprinted(&first, r, false, false) == cleave_split)
            return true;
    }
    r->start = r->end = nullptr;
    return false;
}

// Tries the cleavers in order; true when one cut the facet in two.
bool process_record(fct_cleave* r)
{
    if (cleave_holes(r)) return true;
    if (cleave_convex(r)) return true;
    if (cleave_sides(r)) return true;
    if (cleave_flatness(r)) return true;
    return cleave_pinches(r);
}

void fix_settings(const FCT_control& c)
{
    FCT_run* const run = FCT_run_data();
    run->tri_max_sides = c.max_sides < 3 ? 3 : c.max_sides;
    run->tri_flatness_distance = c.facet_flatness_set ? c.facet_flatness_distance : RES_linear();
    run->tri_flatness_ratio = c.facet_flatness_set ? c.facet_flatness_ratio : RES_angular();
    double a = 0.4;
    if (c.surface_tolerances_set) a = c.surface_angle_tolerance == 0.0 ? 2.0943951023931953 : c.surface_angle_tolerance;
    if (c.shell_threads && a > 0.4) a = 0.4;
    run->tri_crease_cosine = std::cos(2.0 * a);
}

}  // namespace

namespace {

// Tells the face's progress as the records of its triangulation are
// processed. How many there will be is not known before; the corners of the
// facets to triangulate set the scale, and the share told approaches the
// whole as the records pass that scale, never reaching it before the end.
class triangulation_progress {
public:
    triangulation_progress(node* face, const std::vector<fct_facet*>& roots)
        : face_(FCT_face_work_told() ? face : nullptr)
    {
        if (face_ == nullptr) return;
        double corners = 0.0;
        for (fct_facet* facet : roots)
            if (facet->colour == FCT_green) FCT_each_halfedge(facet, [&](fct_halfedge*) {
                    corners += 1.0;
                    return false;
                });
        step_ = std::exp(-static_cast<double>(told_every) / std::max(corners, 1.0));
    }
    void record_processed()
    {
        if (face_ == nullptr || ++records_ % told_every != 0) return;
        const double left = left_ * step_;
        FCT_face_work(face_, FCT_work_stage::triangulate, left_ - left);
        left_ = left;
    }

private:
    static constexpr int told_every = 64;
    node* face_;
    double step_ = 1.0;
    double left_ = 1.0;
    long long records_ = 0;
};

}  // namespace

void triangulate_net(fct_net* net, node* face)
{
    FCT_run* const run = FCT_run_data();
    FCT_control defaults;
    if (run->control == nullptr) run->control = &defaults;
    struct restore {
        FCT_run* run;
        FCT_control* own;
        ~restore()
        {
            if (run->control == own) run->control = nullptr;
        }
    } restore_control{run, &defaults};
    const FCT_control& c = *run->control;
    fix_settings(c);

    // The facets as they are now; cuts push new facets at the head of the
    // net's list, and those are reached through the records. The roots and
    // the pending records are scratch arrays: a node-store list would add
    // and free a block every 20 entries as the stack rises and falls.
    std::vector<fct_facet*> roots;
    for (fct_facet* f = net->facet; f != nullptr; f = f->next) roots.push_back(f);
    const bool breadth_first = net->surface != nullptr && DS_node_type(net->surface) == PLANE_nt && !c.holes_allowed;
    std::vector<fct_cleave*> work;
    corner_store store;
    const spare_angle_arrays lent(store);
    const in_use<corner_store> use_store(corner_store_in_use, &store);
    spare_records spare;
    const in_use<spare_records> use_spare(spare_records_in_use, &spare);
    FCT_facet_side_tree sides;
    const in_use<FCT_facet_side_tree> use_sides(side_tree_in_use, &sides);
    triangulation_progress progress(face, roots);
    for (fct_facet* facet : roots) {
        if (facet->colour != FCT_green) continue;
        fct_cleave* root = init_cleave(facet, nullptr);
        if (root == nullptr) continue;
        work.clear();
        store.memos.clear();
        store.memo_entries.clear();
        work.push_back(root);
        std::size_t next = 0;  // queue position for the breadth-first case
        for (int guard = 0; guard < ring_step_cap; ++guard) {
            fct_cleave* r = nullptr;
            if (breadth_first) {
                if (next >= work.size()) break;
                r = work[next++];
            } else {
                if (work.empty()) break;
                r = work.back();
                work.pop_back();
            }
            if (process_record(r)) {
                fct_cleave* first = init_cleave(r->first_half, r);
                fct_cleave* second = r->second_half != r->first_half ? init_cleave(r->second_half, r) : nullptr;
                const int memo = r->own_memo >= 0 ? r->own_memo : r->parent_memo;
                for (fct_cleave* half : {first, second})
                    if (half != nullptr) half->parent_memo = memo;
                // The corner order goes on with the half it describes.
                for (fct_cleave* half : {first, second})
                    if (half != nullptr && r->corners != nullptr && r->corners->facet == half->facet) {
                        half->corners = r->corners;
                        r->corners = nullptr;
                    }
                if (breadth_first) {
                    if (first != nullptr) work.push_back(first);
                    if (second != nullptr) work.push_back(second);
                } else {
                    if (second != nullptr) work.push_back(second);
                    if (first != nullptr) work.push_back(first);
                }
            }
            drop_corners(r);
            give_back(r);
            progress.record_processed();
        }
    }
}

bool FCT_triangulate_face(node* face)
{
    auto* const net = static_cast<fct_net*>(DS_find_ephemeral(face, FCT_net_eph));
    if (net == nullptr) return false;
    triangulate_net(net, face);
    return true;
}

bool triangulate_purple_facets(node* face)
{
    auto* const net = static_cast<fct_net*>(DS_find_ephemeral(face, FCT_net_eph));
    if (net == nullptr) return false;
    LIST_s* purple = LIS_create(LIS_pointer_type, LIS_temporary);
    for (fct_facet* f = net->facet; f != nullptr; f = f->next)
        if (f->colour == FCT_purple) LIS_append_pointer(purple, f);
    const int n = purple->list_length;
    for (int i = 1; i <= n; ++i) {
        auto* facet = reinterpret_cast<fct_facet*>(LIS_pointer_at(purple, i));
        facet->colour = FCT_green;
        if (single_loop_triangle(facet)) continue;
        for (int joins = 0; facet->loop->next != nullptr && joins < ring_step_cap; ++joins)
            FCT_make_edge(facet, facet->loop->next->halfedge, nullptr, facet->loop->halfedge, nullptr, false, false);
        fct_halfedge* const h0 = facet->loop->halfedge;
        fct_halfedge* target = h0->forward->forward;
        for (int cuts = 0; ring_size(h0) > 3 && cuts < ring_step_cap; ++cuts) {
            fct_halfedge* const w = FCT_make_edge(facet_of(h0), target, nullptr, h0, nullptr, false, false);
            if (w == nullptr) break;
            target = w->forward;
        }
    }
    LIS_free(purple);
    net->purple_facets = false;
    return true;
}
