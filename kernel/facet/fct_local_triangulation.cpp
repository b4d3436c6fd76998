// FCT_LOCAL_TRIANGULATION: triangulation of single imprinted facets in the
// net's parameter space, and the flipping of diagonals that follows it.
//
// `FCT__triangulate_facet` sweeps the facet's halfedges in order of their
// head vertex (smallest u, then smallest v), clipping the ear at each head,
// joining it to a vertex inside the ear, or, at a reflex corner, joining it
// to a vertex across the facet. `FCT_flip_edges` swaps the diagonal of a
// pair of triangles when that makes the worse of the two less slender.
//
// Invariants:
// - every change of the net goes through the Euler operations, so rings,
//   twins and facet caches stay consistent; a facet only ever splits, so
//   the triangles made cover exactly the facet that was triangulated;
// - a new net edge between two imprinted vertices is split at the surface
//   point of its parameter mid-point (left whole when that point cannot be
//   evaluated), so that no triangle side runs straight across the surface
//   between two boundary vertices;
// - the sweep is bounded: at most 20 pops per initial halfedge plus 100,
//   beyond which it stops with a faceter fault;
// - an edge carrying a knot, or beside the black exterior, is never flipped.
// Angles and orientation tests are taken in the (u, v) plane, differences in
// a periodic direction within half a period, and reversed on a net of
// sense '-'.
#include "kernel/facet/fct.h"

#include "kernel/base/null_values.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <functional>
#include <numbers>
#include <string_view>

namespace {

constexpr const char* label = "FCT_LOCAL_TRIANGULATION";
constexpr double small_real = 9.0 / 562949953421312.0;  // 9 * 2^-49
constexpr double min_turn = 0.001;
constexpr double max_turn = 3.1405926535897932;       // pi - 0.001
constexpr double max_off_square = 1.5697963267948967;  // pi/2 - 0.001
constexpr int sweep_capacity = 20;
constexpr int flip_capacity = 100;
constexpr int clash_attempts = 10;
constexpr int ring_cap = 1 << 24;

fct_facet* facet_of(const fct_halfedge* h) { return h->loop->facet; }

bool in_triangle(const fct_halfedge* h) { return h->forward->forward->forward == h; }

bool periodic(double period) { return period != NULL_DOUBLE && period > 0.0; }

// A parameter difference brought into [-period/2, period/2].
double half_period(double d, double period)
{
    if (!periodic(period)) return d;
    return d - period * std::floor(d / period + 0.5);
}

// A parameter moved by whole periods to within half a period of `near`.
double beside(double value, double near, double period) { return near + half_period(value - near, period); }


double vec2_angle(double d1u, double d1v, double d2u, double d2v, const fct_net* net)
{
    d1u = half_period(d1u, net->u_period);
    d1v = half_period(d1v, net->v_period);
    d2u = half_period(d2u, net->u_period);
    d2v = half_period(d2v, net->v_period);
    const double l1 = std::hypot(d1u, d1v), l2 = std::hypot(d2u, d2v);
    if (l1 == 0.0) ERR_report("FCT", label, "vec2_angle", ERR_severe, 0, "d1 has zero length!");
    if (l2 == 0.0) ERR_report("FCT", label, "vec2_angle", ERR_severe, 0, "d2 has zero length!");
    const double au = d1u / l1, av = d1v / l1, bu = d2u / l2, bv = d2v / l2;
    const double c = std::fmax(-1.0, std::fmin(1.0, au * bu + av * bv));
    double angle = std::acos(c);
    if (au * bv - av * bu < 0.0) angle = -angle;
    return net->sense == '+' ? angle : -angle;
}

// The angle turned from the direction a->b to the direction c->d.
double turn_angle(const fct_vertex* a, const fct_vertex* b, const fct_vertex* c, const fct_vertex* d,
                  const fct_net* net)
{
    return vec2_angle(b->fvec.u - a->fvec.u, b->fvec.v - a->fvec.v, d->fvec.u - c->fvec.u, d->fvec.v - c->fvec.v, net);
}

// Sweep order: the smaller u of the head vertex first, then the smaller v;
// u values relatively equal count as equal.
bool sweep_after(void* x, void* y)
{
    const fct_fvec& a = static_cast<fct_halfedge*>(x)->vertex->fvec;
    const fct_fvec& b = static_cast<fct_halfedge*>(y)->vertex->fvec;
    bool same_u = a.u == b.u;
    if (!same_u) {
        const double sa = std::fabs(a.u), sb = std::fabs(b.u);
        if (sa != sb) same_u = std::fabs(1.0 - std::fmin(sa, sb) / std::fmax(sa, sb)) <= small_real;
    }
    if (!same_u) return a.u > b.u;
    return a.v > b.v;
}

bool line_is_between(fct_vertex* o, fct_vertex* a, fct_vertex* t, fct_vertex* b, fct_net* net)
{
    fct_fvec fo = o->fvec, fa = a->fvec, ft = t->fvec, fb = b->fvec;
    return FCT__pspace_line_is_between(&fo, &fa, &ft, &fb, net);
}

// Of the halfedges ending at the head of c, the one in h's facet whose
// corner holds the line from there to the head of h; none with a warning.
fct_halfedge* correct_end_halfedge(fct_halfedge* h, fct_halfedge* c, fct_net* net)
{
    if (c->forward == c->other) return c;
    fct_vertex* const v = c->vertex;
    fct_facet* const facet = facet_of(h);
    fct_halfedge* g = c;
    for (int steps = 0; g != nullptr && steps < ring_cap; ++steps) {
        if (facet_of(g) == facet && line_is_between(v, g->backward->vertex, h->vertex, g->forward->vertex, net))
            return g;
        if (g->forward->other == nullptr) break;
        g = g->forward->other;
        if (g == c) break;
    }
    ERR_report("FCT", label, "correct_end_halfedge", ERR_warning, 0,
               "Unable to locate correct halfedge\nStart: $fct_halfedge\nApproximate end: $fct_halfedge\nFacet: "
               "$fct_facet",
               h, c, facet);
    return nullptr;
}

// Every halfedge of every loop of the facet, in loop order, while `fn`
// answers true.
template <class Fn>
void each_halfedge(fct_facet* facet, Fn&& fn)
{
    FCT_each_halfedge(facet, [&](fct_halfedge* h) { return !fn(h); });
}

void split_edge(fct_halfedge* e, FCT_heap* heap, fct_net* net);

// The new edge's two sides go on the heap; an edge between two imprinted
// vertices is split at its mid-point.
void push_new_edge(fct_halfedge* e, FCT_heap* heap, fct_net* net)
{
    FCT_heap_push(heap, e);
    FCT_heap_push(heap, e->other);
    if (e->vertex->imprinted && e->other->vertex->imprinted) split_edge(e, heap, net);
}

// Cuts the four-sided loop of g (a triangle with the head of g on one side)
// from g's head to the opposite vertex.
void cut_from(fct_halfedge* g, fct_net* net)
{
    (void)net;
    FCT_make_edge(facet_of(g), g, nullptr, g->forward->forward, nullptr, true, false);
}

bool four_sided(const fct_halfedge* g) { return g->forward->forward->forward->forward == g; }

double mid_parameter(double a, double b, double period)
{
    if (periodic(period)) {
        double& low = a < b ? a : b;
        double& high = a < b ? b : a;
        for (int k = 0; k < 64 && high - low > period / 2.0; ++k) low += period;
    }
    return (a + b) / 2.0;
}

void split_edge(fct_halfedge* e, FCT_heap* heap, fct_net* net)
{
    const fct_fvec& a = e->other->vertex->fvec;
    const fct_fvec& b = e->vertex->fvec;
    const double u = mid_parameter(a.u, b.u, net->u_period);
    const double v = mid_parameter(a.v, b.v, net->v_period);
    fct_fvec mid = FCT_null_fvec();
    if (!FCT_fvec_at_parms(&mid, u, v, net->surface, true)) {
        // No usable point: the edge stays whole.
        ERR_report("FCT", label, "split_edge", ERR_mild_internal, 0, "Can't create mid fvec for:\n    $fct_halfedge", e);
        return;
    }
    fct_halfedge* const g = FCT_make_vertex_on_edge(facet_of(e), e, &mid);
    fct_halfedge* const after = g->other;
    if (four_sided(g))
        cut_from(g, net);
    else
        FCT_heap_push(heap, g);
    if (four_sided(after))
        cut_from(after->backward, net);
    else
        FCT_heap_push(heap, after);
}

void connect_reflex_vertex(fct_halfedge* h, FCT_heap* heap, fct_net* net)
{
    fct_vertex* const p = h->backward->vertex;
    fct_vertex* const q = h->vertex;
    const double d_u = q->fvec.u - p->fvec.u, d_v = q->fvec.v - p->fvec.v;
    const bool spike = h->forward == h->other;
    fct_facet* const facet = facet_of(h);

    fct_halfedge* chosen = nullptr;
    double best = RES_ten_size();
    each_halfedge(facet, [&](fct_halfedge* g) {
        fct_vertex* const v = g->vertex;
        if (v == q) return true;
        const double e_u = v->fvec.u - q->fvec.u, e_v = v->fvec.v - q->fvec.v;
        const double a = std::fabs(vec2_angle(d_u, d_v, e_u, e_v, net) - std::numbers::pi / 2.0);
        const double score = std::hypot(e_u, e_v) * a * a * a;
        if (score >= best || a >= max_off_square) return true;
        if (!spike && !line_is_between(q, p, v, h->forward->vertex, net)) return true;
        best = score;
        chosen = g;
        return true;
    });
    if (chosen == nullptr)
        ERR_report("FCT", label, "connect_reflex_vertex", ERR_severe, 0, "Can't find opposite vertex for $fct_halfedge",
                   h);

    for (int attempt = 1;; ++attempt) {
        if (attempt > clash_attempts)
            ERR_report("FCT", label, "connect_reflex_vertex", ERR_severe, 0,
                       "Unable to find non-clashing connection after $d attempts!\n", attempt);
        fct_vertex* const target = chosen->vertex;
        fct_halfedge* clash = nullptr;
        each_halfedge(facet, [&](fct_halfedge* k) {
            fct_vertex* const head = k->vertex;
            fct_vertex* const start = k->backward->vertex;
            if (head == q || start == q) return true;
            fct_fvec la = q->fvec, lb = target->fvec, ka = head->fvec, kb = start->fvec;
            fct_line line{&la, h, &lb, chosen};
            fct_line side{&ka, k, &kb, k->other};
            fct_x_locn x[2] = {};
            const int r = FCT__pspace_line_x_line(x, &line, &side, net, false);
            const bool touches_target = head == target || start == target;
            if (r == 1 || r == 3 || (r == 2 && !touches_target)) {
                clash = k;
                return false;
            }
            return true;
        });
        if (clash == nullptr) break;
        chosen = clash;
    }
    fct_halfedge* const end = correct_end_halfedge(h, chosen, net);
    if (end == nullptr)
        ERR_report("FCT", label, "connect_reflex_vertex", ERR_severe, 0, "Can't find correct halfedge in non-clash case");
    fct_halfedge* const e = FCT_make_edge(facet, h, nullptr, end, nullptr, true, false);
    push_new_edge(e, heap, net);
}

void triangulate_halfedge(fct_halfedge* h, fct_net* net, FCT_heap* heap)
{
    fct_vertex* const p = h->backward->vertex;
    fct_vertex* const q = h->vertex;
    fct_vertex* r = h->forward->vertex;
    fct_vertex* const o = h->backward->backward->vertex;
    fct_vertex* const t = h->forward->forward->vertex;

    double a1 = NULL_DOUBLE, a2 = NULL_DOUBLE, a3 = NULL_DOUBLE;
    bool good = h->forward != h->other;
    if (good) {
        a1 = turn_angle(p, q, q, r, net);
        good = a1 >= min_turn;
    }
    if (good) {
        a2 = turn_angle(o, p, p, r, net);
        good = std::fabs(a2) <= max_turn;
    }
    if (good) {
        a3 = turn_angle(p, r, r, t, net);
        good = std::fabs(a3) <= max_turn;
    }
    if (!good) {
        ERR_report("FCT", label, "triangulate_halfedge", ERR_warning, 0,
                   "Halfedges $p and $p are at a reflex angle.\nDon't worry; I'll fix it.\nAngles were: $f $f $f", h,
                   h->forward, a1, a2, a3);
        connect_reflex_vertex(h, heap, net);
        r = h->forward->vertex;
        if (in_triangle(h)) return;
    }

    // Ear test over the heap's storage order, the triangle P, Q, R near P.
    const double qu = beside(q->fvec.u, p->fvec.u, net->u_period), qv = beside(q->fvec.v, p->fvec.v, net->v_period);
    const double ru = beside(r->fvec.u, p->fvec.u, net->u_period), rv = beside(r->fvec.v, p->fvec.v, net->v_period);
    const double corner_u[3] = {p->fvec.u, qu, ru}, corner_v[3] = {p->fvec.v, qv, rv};
    const double sign = net->sense == '+' ? 1.0 : -1.0;
    fct_halfedge* inside = nullptr;
    for (int k = 0; k < heap->count && inside == nullptr; ++k) {
        auto* const c = static_cast<fct_halfedge*>(heap->items[k]);
        fct_vertex* const x = c->vertex;
        if (x == p || x == q || x == r) continue;
        const double xu = beside(x->fvec.u, qu, net->u_period), xv = beside(x->fvec.v, qv, net->v_period);
        bool in = true;
        for (int i = 0; i < 3 && in; ++i) {
            const int j = (i + 1) % 3;
            const double cross = (corner_u[i] - xu) * (corner_v[j] - xv) - (corner_v[i] - xv) * (corner_u[j] - xu);
            in = sign * cross >= 0.0;
        }
        if (in) inside = c;
    }

    fct_facet* const facet = facet_of(h);
    if (inside == nullptr) {
        fct_halfedge* const clipped = h->forward;
        fct_halfedge* const e = FCT_make_edge(facet, h->backward, nullptr, clipped, nullptr, true, false);
        FCT_heap_push(heap, e->other);
        FCT_heap_remove(heap, clipped);
        if (e->vertex->imprinted && e->other->vertex->imprinted) split_edge(e, heap, net);
        return;
    }
    fct_halfedge* const end = correct_end_halfedge(h, inside, net);
    if (end == nullptr) {
        connect_reflex_vertex(h, heap, net);
        return;
    }
    fct_halfedge* const e = FCT_make_edge(facet, h, nullptr, end, nullptr, true, false);
    FCT_heap_push(heap, h);
    push_new_edge(e, heap, net);
}

// Flip order: the edge beside the most slender triangle first. A facet that
// is no single-loop triangle has no key of its own.
double slenderness(fct_facet* f)
{
    if (f->loop == nullptr || f->loop->next != nullptr || !in_triangle(f->loop->halfedge)) return -2.0;
    if (f->maximum_cosine == NULL_DOUBLE) {
        const fct_halfedge* h = f->loop->halfedge;
        f->maximum_cosine =
            FCT_triangle_max_cosine(h->vertex->fvec.pvec, h->forward->vertex->fvec.pvec, h->backward->vertex->fvec.pvec);
    }
    return f->maximum_cosine;
}

double flip_key(fct_halfedge* h) { return std::fmax(slenderness(facet_of(h)), slenderness(facet_of(h->other))); }

bool flip_after(void* x, void* y)
{
    return flip_key(static_cast<fct_halfedge*>(x)) < flip_key(static_cast<fct_halfedge*>(y));
}

bool single_triangle(const fct_facet* f)
{
    return f->colour != FCT_black && f->loop != nullptr && f->loop->next == nullptr && in_triangle(f->loop->halfedge);
}

bool flip_improves(fct_halfedge* h)
{
    if (!single_triangle(facet_of(h)) || !single_triangle(facet_of(h->other))) return false;
    fct_vertex* const va = h->other->vertex;
    fct_vertex* const vb = h->vertex;
    fct_vertex* const vc = h->forward->vertex;
    fct_vertex* const vd = h->other->forward->vertex;
    if (vc->imprinted && vd->imprinted) return false;
    const vector& A = va->fvec.pvec;
    const vector& B = vb->fvec.pvec;
    const vector& C = vc->fvec.pvec;
    const vector& D = vd->fvec.pvec;
    const vector n1 = cross(C - B, D - C);
    const vector n2 = cross(D - A, C - D);
    const double l1 = std::sqrt(dot(n1, n1)), l2 = std::sqrt(dot(n2, n2));
    if (l1 == 0.0 || l2 == 0.0 || dot(n1, n2) / (l1 * l2) < 0.5) return false;
    const double now = std::fmax(slenderness(facet_of(h)), slenderness(facet_of(h->other)));
    const double flipped = std::fmax(FCT_triangle_max_cosine(B, C, D), FCT_triangle_max_cosine(A, D, C));
    return flipped < now - RES_angular();
}

}  // namespace

void FCT__triangulate_facet(fct_facet* facet)
{
    if (facet == nullptr || facet->loop == nullptr) return;
    if (facet->loop->next == nullptr && in_triangle(facet->loop->halfedge)) return;
    fct_net* const net = facet->net;
    FCT_heap* const heap = FCT_heap_create(sweep_capacity, sweep_after);
    int initial = 0;
    each_halfedge(facet, [&](fct_halfedge* h) {
        FCT_heap_push(heap, h);
        ++initial;
        return true;
    });
    // Each step pushes halfedges back and splitting adds vertices: bound the
    // sweep so that a facet whose geometry defeats the tests cannot hold it.
    const long pop_cap = 20L * initial + 100;
    ERR_handler_scope handler;
    try {
        long pops = 0;
        while (fct_halfedge* h = static_cast<fct_halfedge*>(FCT_heap_pop(heap))) {
            if (++pops > pop_cap)
                ERR_report("FCT", label, "FCT__triangulate_facet", ERR_severe, 0,
                           "Local triangulation did not finish after $d steps", static_cast<int>(pop_cap));
            if (in_triangle(h)) continue;
            triangulate_halfedge(h, net, heap);
        }
    } catch (const ERR_unwind& failure) {
        if (!handler.catches(failure)) throw;
        FCT_heap_free(heap, nullptr);
        if (std::string_view(failure.record.module) != "FCT")
            ERR_report("FCT", label, "FCT__triangulate_facet", ERR_resignal, failure.record.code,
                       "resignalling $s of $s", failure.record.routine, failure.record.module);
        ERR_report("FCT", label, "FCT__triangulate_facet", ERR_warning, 0,
                   "Something went wrong with local triangulation.\nHopefully it won't matter.");
        return;
    }
    FCT_heap_free(heap, nullptr);
}

int FCT_flip_edges(fct_net* net)
{
    FCT_heap* const heap = FCT_heap_create(flip_capacity, flip_after);
    for (fct_facet* f = net->facet; f != nullptr; f = f->next)
        each_halfedge(f, [&](fct_halfedge* h) {
            if (h->other != nullptr && std::less<fct_halfedge*>()(h, h->other) && h->knot == nullptr && h->other->knot == nullptr)
                FCT_heap_push(heap, h);
            return true;
        });
    int flips = 0;
    while (fct_halfedge* h = static_cast<fct_halfedge*>(FCT_heap_pop(heap))) {
        if (!flip_improves(h)) continue;
        fct_halfedge* const a = h->forward;
        fct_halfedge* const b = h->other->forward;
        FCT_kill_edge(h, true, false);
        FCT_make_edge(facet_of(a), a, nullptr, b, nullptr, true, false);
        ++flips;
    }
    FCT_heap_free(heap, nullptr);
    return flips;
}
