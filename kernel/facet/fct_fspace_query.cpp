// FCT_FSPACE_QUERY: the model-space twins of the parameter-space queries.
//
// A facet is looked at along a viewing direction, as a rule its own unit
// normal: points and lines are compared after their components along that
// direction are removed, and angles are measured about it. Results use the
// codes and records of the parameter-space queries, so a caller may use
// either family. Nothing is written into the net but the facet-normal cache.

#include "kernel/facet/fct.h"

#include "kernel/base/null_values.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr const char* label = "FCT_FSPACE_QUERY";
constexpr double small_real = 9.0 / 562949953421312.0;  // 9 * 2^-49
constexpr double tiny_component = 1e-18;
constexpr double two_pi = 2.0 * std::numbers::pi;

double length_squared(vector d)
{
    if (std::fabs(d.x) < tiny_component) d.x = 0;
    if (std::fabs(d.y) < tiny_component) d.y = 0;
    if (std::fabs(d.z) < tiny_component) d.z = 0;
    return dot(d, d);
}

// The unit vector, computed after dividing by the largest component; a zero
// vector stays zero.
vector unit_scaled(const vector& v)
{
    const double m = FCT_greater(std::fabs(v.x), FCT_greater(std::fabs(v.y), std::fabs(v.z)));
    if (m == 0.0) return v;
    const vector w = (1.0 / m) * v;
    return (1.0 / std::sqrt(dot(w, w))) * w;
}

int side(const vector& x, const vector& y, const vector& c, double res)
{
    const double d = dot(x - y, c);
    return d > res ? 1 : (d < -res ? -1 : 0);
}

int side(const vector& x, const vector& y, const vector& c) { return side(x, y, c, RES_linear()); }

double signed_distance(const vector& x, const vector& y, const vector& c) { return dot(x - y, c); }

// The angle from a to b about n, in (-pi, pi]; 0 for a difference vector
// not longer than the linear resolution.
double angle_about(const vector& a, const vector& b, const vector& n)
{
    const double res = RES_linear();
    if (length_squared(a) <= res * res || length_squared(b) <= res * res) return 0.0;
    const double y = dot(n, cross(a, b));
    const double x = dot(a, b) - dot(n, a) * dot(n, b);
    if (std::fabs(y) <= small_real && std::fabs(x) <= small_real) return 0.0;
    return std::atan2(y, x);
}

template <class Visit>
void walk_loop(fct_loop* loop, Visit visit)
{
    fct_halfedge* const first = loop->halfedge;
    if (first == nullptr) return;
    fct_halfedge* h = first;
    int steps = 0;
    do {
        if (h->other == nullptr || h->other->loop != loop) visit(h);
        h = h->forward;
    } while (h != nullptr && h != first && ++steps < FCT_ring_step_cap);
}

struct fspace_context {
    vector view;
};

fct_where fspace_end_test(void** what, fct_fvec* p, fct_line* line, void* context)
{
    return FCT__fspace_point_on_line(what, p->pvec, line, static_cast<fspace_context*>(context)->view);
}

// As the parameter-space end contacts: the number found, -2 for the early
// answer 2.
int end_contacts(fct_x_locn x[2], fct_line* a, fct_line* b, const vector& view)
{
    fspace_context context{view};
    const auto contact = [&](fct_x_locn* slot, fct_fvec* end, void* owner, bool end_of_a, fct_line* other) {
        void* what = nullptr;
        const fct_where r = fspace_end_test(&what, end, other, &context);
        (end_of_a ? slot->b_where : slot->a_where) = r;
        (end_of_a ? slot->b_what : slot->a_what) = what;
        if (r != FCT_on_edge && r != FCT_at_vertex) return false;
        slot->fvec = *end;
        (end_of_a ? slot->a_where : slot->b_where) = FCT_at_vertex;
        (end_of_a ? slot->a_what : slot->b_what) = owner;
        return true;
    };
    int n = 0;
    if (contact(&x[n], a->start, a->start_owner, true, b)) ++n;
    if (contact(&x[n], a->end, a->end_owner, true, b)) ++n;
    const bool b_start_known = n == 1 && x[0].b_where == FCT_at_vertex && x[0].b_what == b->start_owner;
    if (n < 2 && !b_start_known)
        if (contact(&x[n], b->start, b->start_owner, false, a)) ++n;
    if (n == 1 && x[0].b_where == FCT_at_vertex && x[0].b_what == b->end_owner) return -2;
    if (n < 2)
        if (contact(&x[n], b->end, b->end_owner, false, a)) ++n;
    return n;
}

}  // namespace

fct_where FCT__fspace_point_on_line(void** what, const vector& point, fct_line* line, const vector& view)
{
    *what = nullptr;
    const vector s = line->start->pvec;
    const vector e = line->end->pvec;
    const vector d = e - s;
    vector c = cross(d, view);
    const double res = RES_linear();
    if (std::sqrt(dot(c, c)) > res) {
        c = unit_scaled(c);
        if (std::fabs(dot(point - s, c)) > res) return FCT_outside_facet;
        const vector u = unit_scaled(d);
        const double pp = dot(point, u), ps = dot(s, u), pe = dot(e, u);
        if (ps - res <= pp && pp <= ps + res) {
            *what = line->start_owner;
            return FCT_at_vertex;
        }
        if (ps + res < pp && pp < pe - res) {
            *what = line->end_owner;
            return FCT_on_edge;
        }
        if (pe - res <= pp && pp <= pe + res) {
            *what = line->end_owner;
            return FCT_at_vertex;
        }
        return FCT_outside_facet;
    }
    const vector off = cross(point - s, view);
    if (std::sqrt(dot(off, off)) <= res) {
        *what = line->end_owner;
        return FCT_on_edge;
    }
    return FCT_outside_facet;
}

fct_where FCT__fspace_point_on_facet_line(void** what, const vector& point, fct_line* line, fct_facet* facet)
{
    return FCT__fspace_point_on_line(what, point, line, FCT_facet_normal(facet));
}

bool FCT__fspace_lines_may_cross(const vector& as, const vector& ae, const vector& bs, const vector& be,
                                 const vector& view)
{
    const vector c1 = unit_scaled(cross(ae - as, view));
    const int s1 = side(bs, as, c1), s2 = side(be, as, c1);
    if ((s1 == 1 && s2 == 1) || (s1 == -1 && s2 == -1)) return false;
    const vector c2 = unit_scaled(cross(be - bs, view));
    const int s3 = side(as, bs, c2), s4 = side(ae, bs, c2);
    return !((s3 == 1 && s4 == 1) || (s3 == -1 && s4 == -1));
}

int FCT__fspace_line_x_line(fct_x_locn x[2], fct_line* a, fct_line* b, fct_facet* facet)
{
    const vector n = FCT_facet_normal(facet);
    const vector as = a->start->pvec, ae = a->end->pvec, bs = b->start->pvec, be = b->end->pvec;
    if (!FCT__fspace_lines_may_cross(as, ae, bs, be, n)) return 0;
    const int contacts = end_contacts(x, a, b, n);
    if (contacts == -2 || contacts == 1) return 2;
    if (contacts == 2) return 3;
    const vector da = unit_scaled(ae - as), db = unit_scaled(be - bs);
    const vector pa = unit_scaled(cross(da, n)), pb = unit_scaled(cross(db, n));
    const double ap = RES_angular();
    if (std::fabs(dot(pb, da)) > ap && std::fabs(dot(pa, db)) > ap) {
        const double s = dot(bs - as, pb) / dot(pb, da);
        const vector x1 = as + s * da;
        const double t = dot(as - bs, pa) / dot(pa, db);
        const vector x2 = bs + t * db;
        if (dot(da, as) < dot(da, x1) && dot(da, x1) < dot(da, ae) && dot(db, bs) < dot(db, x2) &&
            dot(db, x2) < dot(db, be)) {
            x[0].fvec = FCT_null_fvec();
            x[0].fvec.pvec = x1;
            x[0].a_where = FCT_on_edge;
            x[0].a_what = a->end_owner;
            x[0].b_where = FCT_on_edge;
            x[0].b_what = b->end_owner;
            return 1;
        }
    }
    return 0;
}

namespace {

// The line of a segment P->Q as the crossing tests take it: its ends (the
// vertices' positions where given) and the unit normal of its line across
// the view.
struct crossing_line {
    fct_vertex* pv;
    fct_vertex* qv;
    vector pp, qq, c;
    const vector& view;
    double res;
};

crossing_line line_of(fct_vertex* pv, fct_vertex* qv, const vector& p, const vector& q, const vector& view)
{
    const vector pp = pv != nullptr ? pv->fvec.pvec : p;
    const vector qq = qv != nullptr ? qv->fvec.pvec : q;
    return {pv, qv, pp, qq, unit_scaled(cross(qq - pp, view)), view, RES_linear()};
}

// Whether the line's segment crosses the halfedge h, as the loop walk tests
// each side. `measured` and `measured_side` carry the side of the last head
// measured from one call to the next along a ring: the next halfedge's tail
// as a rule, whose side is then not measured again (the side of a vertex is
// the same however often it is measured).
bool crosses(const crossing_line& l, fct_halfedge* h, const fct_vertex*& measured, int& measured_side)
{
    fct_vertex* const head = h->vertex;
    fct_vertex* const tail = h->backward->vertex;
    const bool at_segment_end =
        (l.pv != nullptr && (l.pv == head || l.pv == tail)) || (l.qv != nullptr && (l.qv == head || l.qv == tail));
    if (at_segment_end) return false;
    const vector& pp = l.pp;
    const vector& qq = l.qq;
    const vector& c = l.c;
    const double res = l.res;
    const vector a = head->fvec.pvec, b = tail->fvec.pvec;
    const int sb = tail == measured ? measured_side : side(b, pp, c, res);
    const int sa = side(a, pp, c, res);
    measured = head;
    measured_side = sa;
    if (sb * sa > 0) return false;
    const vector c2 = unit_scaled(cross(a - b, l.view));
    const int sp = side(pp, b, c2, res), sq = side(qq, b, c2, res);
    if (sp * sq > 0) return false;
    const bool collinear = std::fabs(signed_distance(b, pp, c)) <= res && std::fabs(signed_distance(a, pp, c)) <= res &&
                           std::fabs(signed_distance(pp, b, c2)) <= res && std::fabs(signed_distance(qq, b, c2)) <= res;
    if (!collinear) return true;
    const vector along = qq - pp;
    const vector e = unit_scaled(along - dot(along, l.view) * l.view);
    const double tb = dot(b - pp, e), ta = dot(a - pp, e), tq = dot(qq - pp, e);
    const auto clear_of = [&](double t) { return std::fabs(t) > res && std::fabs(t - tq) > res && (t <= 0 || t >= tq); };
    return !(clear_of(tb) && clear_of(ta));
}

double largest_magnitude(const vector& v) { return FCT_greater(std::fabs(v.x), FCT_greater(std::fabs(v.y), std::fabs(v.z))); }

// Whether every point of the box [low, high] lies surely to one side of the
// line: the box's least and greatest distances from it, taken at its
// corners, both beyond the margin on one side. The margin covers the
// rounding of both those and a vertex's own measure, each a few units in
// the last place of the coordinates (`magnitude` is the largest of them).
double surely_aside_margin(const crossing_line& l, double magnitude)
{
    return l.res + 1e-12 * (1.0 + FCT_greater(magnitude, largest_magnitude(l.pp)));
}
bool box_surely_to_one_side(const crossing_line& l, const vector& low_corner, const vector& high_corner, double margin)
{
    double least = 0.0, greatest = 0.0;
    const double low[3] = {low_corner.x - l.pp.x, low_corner.y - l.pp.y, low_corner.z - l.pp.z};
    const double high[3] = {high_corner.x - l.pp.x, high_corner.y - l.pp.y, high_corner.z - l.pp.z};
    const double c[3] = {l.c.x, l.c.y, l.c.z};
    for (int i = 0; i < 3; ++i) {
        const double u = c[i] * low[i], w = c[i] * high[i];
        least += FCT_lesser(u, w);
        greatest += FCT_greater(u, w);
    }
    return least > margin || greatest < -margin;
}

}  // namespace

bool FCT__fspace_line_x_loop(fct_halfedge** out, fct_vertex* pv, fct_vertex* qv, const vector& p, const vector& q,
                             fct_loop* loop, const vector& view)
{
    *out = nullptr;
    const crossing_line l = line_of(pv, qv, p, q, view);
    fct_halfedge* const first = loop->halfedge;
    if (first == nullptr) return false;
    fct_halfedge* h = first;
    int steps = 0;
    const fct_vertex* measured = nullptr;
    int measured_side = 0;
    do {
        if (crosses(l, h, measured, measured_side)) {
            *out = h;
            return true;
        }
        h = h->forward;
    } while (h != nullptr && h != first && ++steps < FCT_ring_step_cap);
    return false;
}

// The sides are kept in runs of `run_sides` in walking order, each run with
// the box of its sides' ends, and the runs' boxes in a binary tree whose
// node k has the children 2k and 2k + 1 (the root is node 1, the runs the
// nodes from `first_run_`). A query descends the tree first child first and
// passes over a node whose box lies surely on one side of the line by more
// than the linear resolution: no side in it can then pass the walk's first
// test. The rest are tested as the walk tests them, in walking order, so
// the first found is the walk's.
namespace {
constexpr std::size_t run_sides = 8;
}

// Widens the box to hold the box from `low` to `high`, every coordinate
// finite.
void FCT_fspace_crossing_index::widen(run_box& b, const vector& low, const vector& high)
{
    b.low = {std::min(b.low.x, low.x), std::min(b.low.y, low.y), std::min(b.low.z, low.z)};
    b.high = {std::max(b.high.x, high.x), std::max(b.high.y, high.y), std::max(b.high.z, high.z)};
}

namespace {

// Appends the halfedges of every loop of `facet`, in walking order, to
// `sides`; answers false at a broken ring, or one the walk gives up on.
bool facet_sides_in_walking_order(fct_facet* facet, std::vector<fct_halfedge*>& sides)
{
    for (fct_loop* loop = facet->loop; loop != nullptr; loop = loop->next) {
        fct_halfedge* const first = loop->halfedge;
        if (first == nullptr) continue;
        fct_halfedge* h = first;
        int steps = 0;
        do {
            sides.push_back(h);
            h = h->forward;
        } while (h != nullptr && h != first && ++steps < FCT_ring_step_cap);
        if (h != first) return false;
    }
    return true;
}

}  // namespace

bool FCT_fspace_crossing_index::build(fct_facet* facet)
{
    clear();
    // A broken ring, or one the walk gives up on, is walked as it is.
    if (!facet_sides_in_walking_order(facet, sides_)) {
        clear();
        return false;
    }
    const std::size_t runs = (sides_.size() + run_sides - 1) / run_sides;
    std::size_t width = 1;
    while (width < runs) width *= 2;
    first_run_ = width;
    boxes_.assign(2 * width, run_box{});
    double magnitude = 0.0;
    for (std::size_t k = 0; k < runs; ++k) {
        run_box& b = boxes_[width + k];
        const std::size_t end = std::min(sides_.size(), (k + 1) * run_sides);
        for (std::size_t i = k * run_sides; i < end; ++i)
            for (const fct_vertex* v : {sides_[i]->vertex, sides_[i]->backward->vertex}) {
                const vector& x = v->fvec.pvec;
                if (!std::isfinite(x.x) || !std::isfinite(x.y) || !std::isfinite(x.z)) {
                    clear();
                    return false;
                }
                if (b.empty) {
                    b.low = b.high = x;
                    b.empty = false;
                } else {
                    widen(b, x, x);
                }
                magnitude = std::max(magnitude, std::max({std::fabs(x.x), std::fabs(x.y), std::fabs(x.z)}));
            }
    }
    for (std::size_t k = width - 1; k >= 1; --k) {
        const run_box& l = boxes_[2 * k];
        const run_box& r = boxes_[2 * k + 1];
        run_box& b = boxes_[k];
        if (l.empty || r.empty) {
            b = l.empty ? r : l;
            continue;
        }
        b = l;
        widen(b, r.low, r.high);
    }
    magnitude_ = magnitude;
    facet_ = facet;
    return true;
}

void FCT_fspace_crossing_index::clear()
{
    facet_ = nullptr;
    sides_.clear();
    boxes_.clear();
    first_run_ = 0;
    magnitude_ = 0.0;
}

fct_halfedge* FCT_fspace_crossing_index::first_crossing(fct_vertex* pv, fct_vertex* qv, const vector& p,
                                                        const vector& q, const vector& view) const
{
    if (facet_ == nullptr || sides_.empty()) return nullptr;
    const crossing_line l = line_of(pv, qv, p, q, view);
    const fct_vertex* measured = nullptr;
    int measured_side = 0;
    const auto finite = [](const vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
    if (!finite(l.pp) || !finite(l.c)) {
        for (fct_halfedge* h : sides_)
            if (crosses(l, h, measured, measured_side)) return h;
        return nullptr;
    }
    // Every vertex measured lies within the box of its run.
    const double margin = surely_aside_margin(l, magnitude_);
    const auto surely_to_one_side = [&](const run_box& b) { return box_surely_to_one_side(l, b.low, b.high, margin); };
    const std::size_t runs = (sides_.size() + run_sides - 1) / run_sides;
    // Depth-first, first child first, with an explicit stack of nodes.
    std::size_t stack[64];
    int top = 0;
    stack[top++] = 1;
    while (top > 0) {
        const std::size_t k = stack[--top];
        const run_box& b = boxes_[k];
        if (b.empty || surely_to_one_side(b)) continue;
        if (k < first_run_) {
            stack[top++] = 2 * k + 1;
            stack[top++] = 2 * k;
            continue;
        }
        const std::size_t run = k - first_run_;
        if (run >= runs) continue;
        const std::size_t end = std::min(sides_.size(), (run + 1) * run_sides);
        for (std::size_t i = run * run_sides; i < end; ++i)
            if (crosses(l, sides_[i], measured, measured_side)) return sides_[i];
    }
    return nullptr;
}

double FCT__fspace_angle_at_vertex(const vector& o, const vector& a, const vector& b, fct_facet* facet)
{
    double r = angle_about(a - o, b - o, FCT_facet_normal(facet));
    if (r < 0) r += two_pi;
    return r;
}

bool FCT__fspace_line_is_between(const vector& o, const vector& a, const vector& t, const vector& b,
                                 fct_facet* facet)
{
    const vector n = FCT_facet_normal(facet);
    double alpha = angle_about(a - o, t - o, n);
    double beta = angle_about(a - o, b - o, n);
    const double ap = RES_angular();
    if (std::fabs(alpha) < ap) return false;
    if (alpha < 0) alpha += two_pi;
    if (beta < 0) beta += two_pi;
    return alpha - beta > ap;
}

int FCT__fspace_dizzy_of_loop(const vector& point, fct_loop* loop)
{
    const vector n = FCT_facet_normal(loop->facet);
    double sum = 0.0;
    walk_loop(loop, [&](fct_halfedge* h) {
        sum += angle_about(h->backward->vertex->fvec.pvec - point, h->vertex->fvec.pvec - point, n);
    });
    return static_cast<int>(std::floor(sum / two_pi + 0.5));
}

int FCT__fspace_loop_is_exterior(fct_loop* loop)
{
    vector area{0, 0, 0};
    walk_loop(loop, [&](fct_halfedge* h) { area = area + cross(h->backward->vertex->fvec.pvec, h->vertex->fvec.pvec); });
    const double res = RES_linear();
    if (length_squared(area) <= res * res) {
        ERR_report("FCT", label, "FCT__fspace_loop_is_exterior", ERR_warning, 0, "loop $p has zero normal\n$fct_loop\n",
                   loop, loop);
        return 2;
    }
    return FCT_same_direction(unit_scaled(area), FCT_facet_normal(loop->facet)) ? 0 : 1;
}

fct_where FCT__fspace_point_in_facet(void** what, const vector& point, fct_facet* facet, fct_loop* left_out)
{
    *what = facet;
    for (fct_loop* loop = facet->loop; loop != nullptr; loop = loop->next) {
        if (loop == left_out) continue;
        const int w = FCT__fspace_dizzy_of_loop(point, loop);
        if ((loop == facet->loop && w == 0) || (loop != facet->loop && w == -1)) {
            *what = nullptr;
            return FCT_outside_facet;
        }
    }
    return FCT_inside_facet;
}

// ---------------------------------------------------------------------------
// The halfedges of a facet in walking order, kept through joins
// ---------------------------------------------------------------------------
//
// A tree whose in-order is the walking order, each node's priority above
// those of its children (drawn from a fixed sequence, so that a run is
// repeatable), with the size and the box of the subtree below it.

std::atomic<int> FCT__side_trees_held{0};

namespace {

thread_local FCT_facet_side_tree* side_tree_of_thread = nullptr;

bool finite_point(const vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

void FCT_facet_side_tree::facet_changed(const fct_facet* facet)
{
    FCT_facet_side_tree* const tree = side_tree_of_thread;
    if (tree != nullptr && tree->facet_ == facet && !tree->expecting_) tree->clear();
}

void FCT_facet_side_tree::clear()
{
    if (side_tree_of_thread == this) {
        side_tree_of_thread = nullptr;
        FCT__side_trees_held.fetch_sub(1, std::memory_order_relaxed);
    }
    facet_ = nullptr;
    nodes_.clear();
    where_.clear();
    root_ = -1;
    magnitude_ = 0.0;
    expecting_ = false;
    cutting_ = false;
    kept_at_ = gone_at_ = nullptr;
    gone_first_ = gone_length_ = 0;
    drop_products();
}

void FCT_facet_side_tree::drop_products()
{
    side_products_.clear();
    products_kept_ = false;
}

namespace {

vector side_product(const fct_halfedge* h) { return cross(h->backward->vertex->fvec.pvec, h->vertex->fvec.pvec); }

}  // namespace

bool FCT_facet_side_tree::side_product_sum(const fct_facet* facet, vector* sum)
{
    FCT_facet_side_tree* const tree = side_tree_of_thread;
    if (tree == nullptr || tree->facet_ != facet || tree->expecting_ || !tree->products_kept_ ||
        tree->side_products_.empty())
        return false;
    // Added one by one from zero, in walking order, as the walk adds them:
    // the same sum bit for bit.
    vector running{0, 0, 0};
    for (const vector& product : tree->side_products_) running = running + product;
    *sum = running;
    return true;
}

int FCT_facet_side_tree::add(fct_halfedge* h)
{
    const vector& a = h->vertex->fvec.pvec;
    const vector& b = h->backward->vertex->fvec.pvec;
    if (!finite_point(a) || !finite_point(b)) return -1;
    if (!where_.emplace(h, static_cast<int>(nodes_.size())).second) return -1;
    item it;
    it.h = h;
    it.own.low = {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
    it.own.high = {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
    it.all = it.own;
    seed_ ^= seed_ << 13;
    seed_ ^= seed_ >> 17;
    seed_ ^= seed_ << 5;
    it.priority = seed_;
    magnitude_ = std::max(magnitude_, std::max({std::fabs(a.x), std::fabs(a.y), std::fabs(a.z), std::fabs(b.x),
                                                std::fabs(b.y), std::fabs(b.z)}));
    nodes_.push_back(it);
    return static_cast<int>(nodes_.size()) - 1;
}

void FCT_facet_side_tree::update(int k)
{
    item& it = nodes_[static_cast<std::size_t>(k)];
    it.size = 1;
    it.all = it.own;
    for (const int c : {it.left, it.right}) {
        if (c < 0) continue;
        const item& child = nodes_[static_cast<std::size_t>(c)];
        it.size += child.size;
        it.all.low = {std::min(it.all.low.x, child.all.low.x), std::min(it.all.low.y, child.all.low.y),
                      std::min(it.all.low.z, child.all.low.z)};
        it.all.high = {std::max(it.all.high.x, child.all.high.x), std::max(it.all.high.y, child.all.high.y),
                       std::max(it.all.high.z, child.all.high.z)};
    }
}

int FCT_facet_side_tree::merge(int a, int b)
{
    if (a < 0) return b;
    if (b < 0) return a;
    item& x = nodes_[static_cast<std::size_t>(a)];
    item& y = nodes_[static_cast<std::size_t>(b)];
    if (x.priority > y.priority) {
        const int r = merge(x.right, b);
        nodes_[static_cast<std::size_t>(a)].right = r;
        nodes_[static_cast<std::size_t>(r)].parent = a;
        update(a);
        return a;
    }
    const int l = merge(a, y.left);
    nodes_[static_cast<std::size_t>(b)].left = l;
    nodes_[static_cast<std::size_t>(l)].parent = b;
    update(b);
    return b;
}

// The first `count` halfedges of the subtree t to `first`, the rest to
// `rest`; both roots without a parent.
void FCT_facet_side_tree::split(int t, int count, int* first, int* rest)
{
    if (t < 0) {
        *first = *rest = -1;
        return;
    }
    item& it = nodes_[static_cast<std::size_t>(t)];
    const int left_size = it.left < 0 ? 0 : nodes_[static_cast<std::size_t>(it.left)].size;
    if (count <= left_size) {
        int l = -1;
        split(it.left, count, first, &l);
        nodes_[static_cast<std::size_t>(t)].left = l;
        if (l >= 0) nodes_[static_cast<std::size_t>(l)].parent = t;
        update(t);
        *rest = t;
    } else {
        int r = -1;
        split(it.right, count - left_size - 1, &r, rest);
        nodes_[static_cast<std::size_t>(t)].right = r;
        if (r >= 0) nodes_[static_cast<std::size_t>(r)].parent = t;
        update(t);
        *first = t;
    }
    if (*first >= 0) nodes_[static_cast<std::size_t>(*first)].parent = -1;
    if (*rest >= 0) nodes_[static_cast<std::size_t>(*rest)].parent = -1;
}

int FCT_facet_side_tree::rank(int k) const
{
    const auto size_of = [&](int c) { return c < 0 ? 0 : nodes_[static_cast<std::size_t>(c)].size; };
    int r = size_of(nodes_[static_cast<std::size_t>(k)].left);
    for (int p = nodes_[static_cast<std::size_t>(k)].parent; p >= 0; k = p, p = nodes_[static_cast<std::size_t>(p)].parent)
        if (nodes_[static_cast<std::size_t>(p)].right == k) r += size_of(nodes_[static_cast<std::size_t>(p)].left) + 1;
    return r;
}

int FCT_facet_side_tree::node_of(const fct_halfedge* h) const
{
    const auto it = where_.find(h);
    return it != where_.end() ? it->second : -1;
}

bool FCT_facet_side_tree::build(fct_facet* facet)
{
    clear();
    if (side_tree_of_thread != nullptr) return false;
    std::vector<fct_halfedge*> sides;
    if (!facet_sides_in_walking_order(facet, sides) || sides.empty()) return false;
    nodes_.reserve(sides.size() + sides.size() / 4);
    where_.reserve(sides.size() + sides.size() / 4);
    for (fct_halfedge* h : sides)
        if (add(h) < 0) {
            clear();
            return false;
        }
    // The tree of the order in one pass: the nodes on the right spine so
    // far are stacked, and each new node takes as its left subtree those of
    // lower priority it lifts off.
    std::vector<int> spine;
    for (int k = 0; k < static_cast<int>(nodes_.size()); ++k) {
        int last = -1;
        while (!spine.empty() && nodes_[static_cast<std::size_t>(spine.back())].priority < nodes_[static_cast<std::size_t>(k)].priority) {
            last = spine.back();
            spine.pop_back();
        }
        nodes_[static_cast<std::size_t>(k)].left = last;
        if (last >= 0) nodes_[static_cast<std::size_t>(last)].parent = k;
        if (!spine.empty()) {
            nodes_[static_cast<std::size_t>(spine.back())].right = k;
            nodes_[static_cast<std::size_t>(k)].parent = spine.back();
        }
        spine.push_back(k);
    }
    root_ = spine.front();
    // Sizes and boxes from the leaves up: a node's children come before it
    // in an order of decreasing depth, which a walk from the root gives
    // reversed.
    std::vector<int> order;
    order.reserve(nodes_.size());
    order.push_back(root_);
    for (std::size_t i = 0; i < order.size(); ++i) {
        const item& it = nodes_[static_cast<std::size_t>(order[i])];
        if (it.left >= 0) order.push_back(it.left);
        if (it.right >= 0) order.push_back(it.right);
    }
    for (auto k = order.rbegin(); k != order.rend(); ++k) update(*k);
    side_products_.reserve(sides.size() + sides.size() / 4);
    for (fct_halfedge* h : sides) side_products_.push_back(side_product(h));
    products_kept_ = true;
    facet_ = facet;
    side_tree_of_thread = this;
    FCT__side_trees_held.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void FCT_facet_side_tree::joining(fct_halfedge* h1, fct_halfedge* h2)
{
    expecting_ = false;
    cutting_ = false;
    if (facet_ == nullptr) return;
    fct_loop* const l1 = h1->loop;
    fct_loop* const l2 = h2->loop;
    if (l1 == l2 || l1->facet != facet_ || l2->facet != facet_) {
        clear();
        return;
    }
    // As `FCT_make_edge` chooses the loop kept.
    fct_loop* kept = l1;
    fct_loop* gone = l2;
    if (l2 == facet_->loop) std::swap(kept, gone);
    kept_at_ = kept == l1 ? h1 : h2;
    gone_at_ = kept == l1 ? h2 : h1;
    const int first = gone->halfedge != nullptr ? node_of(gone->halfedge) : -1;
    const int at = node_of(gone_at_);
    if (first < 0 || at < 0 || node_of(kept_at_) < 0) {
        clear();
        return;
    }
    gone_first_ = rank(first);
    int end = size();
    for (fct_loop* l = gone->next; l != nullptr; l = l->next) {
        if (l->halfedge == nullptr) continue;
        const int k = node_of(l->halfedge);
        if (k < 0) {
            clear();
            return;
        }
        end = rank(k);
        break;
    }
    gone_length_ = end - gone_first_;
    const int offset = rank(at) - gone_first_;
    if (gone_length_ <= 0 || offset < 0 || offset >= gone_length_) {
        clear();
        return;
    }
    expecting_ = true;
}

void FCT_facet_side_tree::joined(fct_halfedge* made)
{
    if (facet_ == nullptr) return;
    if (!expecting_ || cutting_ || made == nullptr || made->other == nullptr) {
        clear();
        return;
    }
    expecting_ = false;
    // The new halfedge after the kept ring's joined halfedge, and its twin
    // after the other's.
    fct_halfedge* const x = made->backward == kept_at_ ? made : made->other;
    fct_halfedge* const y = x->other;
    if (x->backward != kept_at_ || y->backward != gone_at_ || x->loop != kept_at_->loop || y->loop != x->loop ||
        x->loop->facet != facet_) {
        clear();
        return;
    }
    const int offset = rank(node_of(gone_at_)) - gone_first_;
    int before = -1, rest = -1, block = -1, after = -1, upto = -1, past = -1;
    split(root_, gone_first_, &before, &rest);
    split(rest, gone_length_, &block, &after);
    split(block, offset + 1, &upto, &past);
    const int turned = merge(past, upto);
    root_ = merge(before, after);
    const int kept_rank = rank(node_of(kept_at_));
    split(root_, kept_rank + 1, &before, &after);
    const int xn = add(x);
    const int yn = add(y);
    if (xn < 0 || yn < 0) {
        clear();
        return;
    }
    root_ = merge(merge(merge(before, xn), turned), merge(yn, after));
    nodes_[static_cast<std::size_t>(root_)].parent = -1;
    // A walk goes at most `FCT_ring_step_cap` steps round a ring: from
    // there on the tree might no longer answer as the walk.
    if (size() >= FCT_ring_step_cap) {
        clear();
        return;
    }
    if (products_kept_) {
        // The same moves on the products: the gone ring out, turned to
        // start after its joined halfedge, and in after the kept ring's
        // between the new halfedge and its twin.
        const auto first = side_products_.begin() + gone_first_;
        std::vector<vector> gone(first, first + gone_length_);
        std::rotate(gone.begin(), gone.begin() + offset + 1, gone.end());
        side_products_.erase(first, first + gone_length_);
        gone.insert(gone.begin(), side_product(x));
        gone.push_back(side_product(y));
        side_products_.insert(side_products_.begin() + kept_rank + 1, gone.begin(), gone.end());
    }
}

fct_halfedge* FCT_facet_side_tree::first_crossing(fct_vertex* pv, fct_vertex* qv, const vector& p, const vector& q,
                                                  const vector& view) const
{
    if (facet_ == nullptr || root_ < 0) return nullptr;
    const crossing_line l = line_of(pv, qv, p, q, view);
    const fct_vertex* measured = nullptr;
    int measured_side = 0;
    fct_halfedge* found = nullptr;
    const auto test = [&](fct_halfedge* h) {
        if (!crosses(l, h, measured, measured_side)) return false;
        found = h;
        return true;
    };
    if (!finite_point(l.pp) || !finite_point(l.c)) {
        each([](const box&) { return false; }, test);
        return found;
    }
    // As the index of runs passes over a run's box.
    const double margin = surely_aside_margin(l, magnitude_);
    const auto surely_to_one_side = [&](const box& b) { return box_surely_to_one_side(l, b.low, b.high, margin); };
    each(surely_to_one_side, test);
    return found;
}

// Drops the entries of the halfedges of the subtree t.
void FCT_facet_side_tree::forget(int t)
{
    std::vector<int> pending;
    if (t >= 0) pending.push_back(t);
    while (!pending.empty()) {
        const item& it = nodes_[static_cast<std::size_t>(pending.back())];
        pending.pop_back();
        where_.erase(it.h);
        if (it.left >= 0) pending.push_back(it.left);
        if (it.right >= 0) pending.push_back(it.right);
    }
}

void FCT_facet_side_tree::cutting(fct_halfedge* h1, fct_halfedge* h2)
{
    expecting_ = false;
    cutting_ = false;
    if (facet_ == nullptr) return;
    if (h1 == h2 || facet_->loop == nullptr || facet_->loop->next != nullptr || h1->loop != facet_->loop ||
        h2->loop != facet_->loop || facet_->loop->halfedge == nullptr || node_of(facet_->loop->halfedge) < 0 ||
        rank(node_of(facet_->loop->halfedge)) != 0 || node_of(h1) < 0 || node_of(h2) < 0) {
        clear();
        return;
    }
    kept_at_ = h1;
    gone_at_ = h2;
    expecting_ = true;
    cutting_ = true;
}

void FCT_facet_side_tree::cut(fct_halfedge* made)
{
    if (facet_ == nullptr) return;
    if (!expecting_ || !cutting_ || made == nullptr || made->other == nullptr) {
        clear();
        return;
    }
    expecting_ = false;
    cutting_ = false;
    // The ring kept starts at a new halfedge: the products are dropped, and
    // the facet's normal is walked from here on.
    drop_products();
    // `FCT_make_edge` leaves the ring from the new halfedge e (after h2)
    // on to h2 in a new facet, e first, and the ring from its twin f (after
    // h1) on to h1 in the facet, f first.
    fct_halfedge* const h1 = kept_at_;
    fct_halfedge* const h2 = gone_at_;
    fct_halfedge* const e = made;
    fct_halfedge* const f = made->other;
    fct_facet* const new_facet = e->loop != nullptr ? e->loop->facet : nullptr;
    if (e->backward != h2 || f->backward != h1 || f->loop == nullptr || f->loop->facet != facet_ ||
        new_facet == nullptr || new_facet == facet_ || facet_->loop != f->loop || f->loop->halfedge != f ||
        facet_->loop->next != nullptr || new_facet->loop != e->loop || e->loop->halfedge != e ||
        e->loop->next != nullptr) {
        clear();
        return;
    }
    const int i1 = rank(node_of(h1));
    const int i2 = rank(node_of(h2));
    int before = -1, rest = -1, middle = -1, after = -1;
    int of_e = -1, of_f = -1;  // the runs after e and after f
    if (i2 < i1) {
        split(root_, i2 + 1, &before, &rest);
        split(rest, i1 - i2, &middle, &after);
        of_f = middle;
        of_e = merge(after, before);
    } else {
        split(root_, i1 + 1, &before, &rest);
        split(rest, i2 - i1, &middle, &after);
        of_e = middle;
        of_f = merge(after, before);
    }
    root_ = -1;
    const auto size_of = [&](int t) { return t < 0 ? 0 : nodes_[static_cast<std::size_t>(t)].size; };
    const bool keep_f = size_of(of_f) >= size_of(of_e);
    forget(keep_f ? of_e : of_f);
    const int first = add(keep_f ? f : e);
    if (first < 0) {
        clear();
        return;
    }
    root_ = merge(first, keep_f ? of_f : of_e);
    nodes_[static_cast<std::size_t>(root_)].parent = -1;
    facet_ = keep_f ? facet_ : new_facet;
}
