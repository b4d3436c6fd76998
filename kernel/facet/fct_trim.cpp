// FCT_TRIM: imprinting the threads of a face on its facet net.
//
// Every strand of every loop of the face (a thread seen from one fin) is
// laid into the net chord by chord, from knot to knot. Where a chord crosses
// a net edge the edge is split and a temporary (non-permanent) knot is added
// to the thread at the crossing, so that thread and net agree.
//
// Invariants after a successful `FCT__imprint_threads`:
// - every knot of the face's strands taking part in imprinting is located
//   "at vertex" on its fin, with a net halfedge ending at its vertex;
// - a net halfedge along the imprinted boundary carries as `knot` the knot
//   at its head, and both of its end vertices are `imprinted`;
// - a facet beside an imprinted edge is `imprinted`, and `may_be_coarse`
//   when the edge ends at a temporary knot or starts at one;
// - temporary knots stay in their threads (the net's `temporary_knots` says
//   so) until the face road removes them.
// The imprint hint (the halfedge of the last chord) lives in the calling
// thread's run record and is only a first guess for locating a start.
//
// With the run record's `imprint_on_net` a chord instead removes the net
// edges it crosses (never one carrying a knot) and joins its two ends with
// one net edge, so no temporary knot is made; removing a border edge means
// the net is too small, which the run record's `net_too_small` tells the
// imprint's trap. With `local_triangulation` the facets at each strand's
// knots are triangulated on the spot and the net's diagonals flipped.

#include "kernel/facet/fct.h"

#include "kernel/base/null_values.h"
#include "kernel/base/pth.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

constexpr const char* label = "FCT_TRIM";
constexpr double small_real = 9.0 / 562949953421312.0;  // 9 * 2^-49
constexpr double tiny_component = 1e-18;
// A chord can cross only as many net edges as the net has; a walk that
// repeats more often than this has met a broken net.
constexpr int chord_step_cap = 1 << 20;
// Rounds of edge deletion in one step of a chord.
constexpr int deletion_round_cap = 64;

bool is_null(double x) { return x == NULL_DOUBLE; }

// Sentinel owners of the chord's two ends in line queries.
char chord_start_owner;
char chord_end_owner;

bool within_resolution(const vector& a, const vector& b)
{
    vector d = a - b;
    if (std::fabs(d.x) < tiny_component) d.x = 0;
    if (std::fabs(d.y) < tiny_component) d.y = 0;
    if (std::fabs(d.z) < tiny_component) d.z = 0;
    const double res = RES_linear();
    return dot(d, d) <= res * res;
}

// Share of the run's chord tolerance within which a chord's crossing of a
// net edge is taken to be at the chord's end, and share of the chord's own
// length that bounds it.
constexpr double merge_share_of_tolerance = 0.05;
constexpr double merge_share_of_chord = 0.1;

}  // namespace

// A crossing that near the end of a chord is taken as the end itself.
double FCT__merge_distance(double chord)
{
    const FCT_control* control = FCT_run_data()->control;
    double tolerance = 0;
    const auto take = [&](bool set, double t) {
        if (set && !is_null(t) && t > 0 && (tolerance == 0 || t < tolerance)) tolerance = t;
    };
    if (control != nullptr) {
        take(control->surface_tolerances_set, control->surface_distance_tolerance);
        take(control->edge_tolerances_set, control->edge_chord_tolerance);
    }
    return std::max(RES_linear(), std::min(merge_share_of_tolerance * tolerance, merge_share_of_chord * chord));
}

namespace {

double distance_between(const vector& a, const vector& b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

HALFEDGE_s* model(node* h) { return reinterpret_cast<HALFEDGE_s*>(h); }

// A net edge of the facet that passes within `within` of the point p (a
// regular evaluation inside the facet), away from its ends, carrying no
// knot either way and not touching `keep`: the nearest such, or null. Distances are
// taken on the surface at the foot of p on the edge in parameters scaled by
// p's derivatives. `knotless`, when given, holds every halfedge of the facet
// that carries no knot, in walking order, as a walk of its rings that
// changed nothing found them: only those can be taken, and they are looked
// at in the same order.
fct_halfedge* edge_next_to(fct_facet* facet, const fct_fvec& p, const fct_vertex* keep, double within,
                           const fct_net* net, const std::vector<fct_halfedge*>* knotless = nullptr)
{
    if (facet == nullptr || p.singular != 'X' || is_null(p.u) || is_null(p.v)) return nullptr;
    const double su = std::sqrt(dot(p.Pu, p.Pu)), sv = std::sqrt(dot(p.Pv, p.Pv));
    if (!(su > small_real && sv > small_real)) return nullptr;
    const auto near_p = [&](double x, double at, int d) {
        const double period = d == 0 ? net->u_period : net->v_period;
        return is_null(period) || period == 0.0 ? x : x + period * std::floor((at - x) / period + 0.5);
    };
    fct_halfedge* best = nullptr;
    double best_distance = within;
    const auto consider = [&](fct_halfedge* h) {
            const fct_vertex* a = h->backward->vertex;
            const fct_vertex* b = h->vertex;
            const bool usable = h->knot == nullptr && (h->other == nullptr || h->other->knot == nullptr) &&
                                a != keep && b != keep && a->fvec.singular == 'X' &&
                                b->fvec.singular == 'X' && !is_null(a->fvec.u) && !is_null(b->fvec.u);
            if (usable) {
                const double au = near_p(a->fvec.u, p.u, 0), av = near_p(a->fvec.v, p.v, 1);
                const double bu = near_p(b->fvec.u, p.u, 0), bv = near_p(b->fvec.v, p.v, 1);
                const double ax = (au - p.u) * su, ay = (av - p.v) * sv;
                const double dx = (bu - au) * su, dy = (bv - av) * sv;
                const double length2 = dx * dx + dy * dy;
                const double t = length2 > 0 ? -(ax * dx + ay * dy) / length2 : -1.0;
                fct_fvec foot = FCT_null_fvec();
                if (t > 0 && t < 1 &&
                    FCT_fvec_at_parms(&foot, au + t * (bu - au), av + t * (bv - av), net->surface, false)) {
                    const double d = distance_between(foot.pvec, p.pvec);
                    if (d <= best_distance && distance_between(foot.pvec, a->fvec.pvec) > within &&
                        distance_between(foot.pvec, b->fvec.pvec) > within) {
                        best = h;
                        best_distance = d;
                    }
                }
            }
    };
    if (knotless != nullptr) {
        for (fct_halfedge* h : *knotless) consider(h);
        return best;
    }
    for (fct_loop* loop = facet->loop; loop != nullptr; loop = loop->next) {
        fct_halfedge* const first = loop->halfedge;
        fct_halfedge* h = first;
        int steps = 0;
        do {
            consider(h);
            h = h->forward;
        } while (h != first && h != nullptr && ++steps < FCT_ring_step_cap);
    }
    return best;
}

// The model vertex a halfedge starts at.
VERTEX_s* tail_of(HALFEDGE_s* h)
{
    HALFEDGE_s* const first = h->edge != nullptr ? h->edge->halfedge : nullptr;
    if (first == nullptr) return nullptr;
    if (h->sense == '+') return first->other != nullptr ? first->other->vertex : nullptr;
    return first->vertex;
}

fct_facet* facet_of(fct_halfedge* h) { return h->loop != nullptr ? h->loop->facet : nullptr; }

// The next halfedge ending at the same vertex as k, turning round it.
fct_halfedge* turn(fct_halfedge* k) { return k->forward->other; }

// The strand of fin i: start and end knots and the step along it.
struct strand {
    fct_thread* thread;
    int fin;
    int other_fin;  // the other fin of a seam, -1 otherwise
    bool same_sense;
    fct_knot* start;
    fct_knot* end;
    node* halfedge;
    fct_knot* after(fct_knot* k) const { return same_sense ? k->next : k->prev; }
};

bool located(const fct_knot* k, int fin) { return k->evals[fin].where != FCT_outside_facet; }

// Whether knot k takes part in imprinting this strand.
bool takes_part(const strand& s, const fct_knot* k)
{
    if (k->permanent) return true;
    return s.other_fin >= 0 && located(k, s.other_fin);
}

// Parameters of evaluation a completed from b at a singular point and moved
// next to b's by whole periods or across a closed range.
void complete(fct_fvec* a, const fct_fvec* b, const char* routine)
{
    if (a->singular == 'u') a->u = b->u;
    if (a->singular == 'v') a->v = b->v;
    if (is_null(a->u) || is_null(a->v))
        ERR_report("FCT", label, routine, ERR_mild_internal, 0, "Can't get non-singular pt from $fct_fvec and $fct_fvec",
                   a, b);
}

void align_parm(double& a, double& b, double period, const interval& range)
{
    if (is_null(a) || is_null(b)) return;
    if (!is_null(period) && period != 0.0) a += period * std::floor((b - a) / period + 0.5);
    if (interval_is_null(range)) return;
    const double half = (range.high - range.low) / 2.0;
    const double res = RES_linear();
    if (std::fabs(a - range.low) <= res && std::fabs(a - b) > half) a = range.high;
    if (std::fabs(a - range.high) <= res && std::fabs(a - b) > half) a = range.low;
    if (std::fabs(b - range.low) <= res && std::fabs(a - b) > half) b = range.high;
    if (std::fabs(b - range.high) <= res && std::fabs(a - b) > half) b = range.low;
}

void bring_together(fct_fvec* a, fct_fvec* b, const fct_net* net, const char* routine)
{
    complete(a, b, routine);
    complete(b, a, routine);
    align_parm(a->u, b->u, net->u_period, net->closed_uu);
    align_parm(a->v, b->v, net->v_period, net->closed_vv);
}

// Moves both values by whole periods so that their midpoint is nearest t.
void centre_pair(double& a, double& b, double t, double period)
{
    if (is_null(period) || period == 0.0 || is_null(a) || is_null(b) || is_null(t)) return;
    const double k = std::floor((t - (a + b) / 2.0) / period + 0.5);
    a += k * period;
    b += k * period;
}

// Relative equality of two reals: |1 - a/b| within the small real, b the
// larger in magnitude.
bool relatively_equal(double a, double b)
{
    if (a == b) return true;
    if (std::fabs(a) > std::fabs(b)) std::swap(a, b);
    if (b == 0.0) return false;
    return std::fabs(1.0 - a / b) <= small_real;
}

bool const_parm_strand(int* which, fct_fvec* a, fct_fvec* b, const fct_net* net)
{
    bring_together(a, b, net, "const_parm_strand");
    const double res = RES_linear();
    if (std::fabs(a->u - b->u) <= res) {
        *which = 1;
        return true;
    }
    if (std::fabs(a->v - b->v) <= res) {
        *which = 0;
        return true;
    }
    return false;
}

bool same_const_parm_strands(fct_fvec* a, fct_fvec* b, int which, fct_fvec* c, fct_fvec* d, const fct_net* net)
{
    int other = -1;
    if (!const_parm_strand(&other, c, d, net) || other != which) return false;
    bring_together(a, b, net, "same_const_parm_strands");
    centre_pair(a->u, b->u, (c->u + d->u) / 2.0, net->u_period);
    centre_pair(a->v, b->v, (c->v + d->v) / 2.0, net->v_period);
    const double res = RES_linear();
    return which == 1 ? std::fabs(a->u - c->u) <= res : std::fabs(a->v - c->v) <= res;
}

// Offers a halfedge to the deletion list: listed when neither facet is black
// and neither it nor its twin is listed yet.
bool list_edge_for_deletion(LIST_s* list, int* count, fct_halfedge* h)
{
    if (h->other == nullptr) return false;
    if (facet_of(h)->colour == FCT_black || facet_of(h->other)->colour == FCT_black) return false;
    for (int k = 1; k <= *count; ++k) {
        node* listed = LIS_pointer_at(list, k);
        if (listed == reinterpret_cast<node*>(h) || listed == reinterpret_cast<node*>(h->other)) return false;
    }
    LIS_append_pointer(list, h);
    ++*count;
    return true;
}

// The most halfedges a turn round one vertex visits before the corner search
// gives it up for the walk of the facet's rings.
constexpr int vertex_turn_cap = 1 << 12;

// The one halfedge of the facet ending at the head of `at` (a halfedge
// ending at that vertex), found by turning round the vertex; null when the
// facet meets the vertex other than once, or when the turn does not close
// on `at` as a sound net's does.
fct_halfedge* only_corner_round_vertex(fct_facet* facet, fct_halfedge* at)
{
    if (at == nullptr) return nullptr;
    fct_vertex* const vertex = at->vertex;
    fct_halfedge* only = nullptr;
    fct_halfedge* k = at;
    for (int steps = 0;; ++steps) {
        if (steps >= vertex_turn_cap || k->vertex != vertex || k->loop == nullptr || k->forward == nullptr)
            return nullptr;
        if (k->loop->facet == facet) {
            if (only != nullptr) return nullptr;
            only = k;
        }
        k = turn(k);
        if (k == nullptr) return nullptr;
        if (k == at) return only;
    }
}

// The net halfedge of the facet ending at the vertex (the head of `at`),
// choosing among several by the corner that holds the line to `toward`.
// Every halfedge ending at a vertex is met turning round it, so a facet that
// meets the vertex once is answered from the turn; the walk of the facet's
// rings, which gives the first corner in walking order that holds the line,
// is taken otherwise.
fct_halfedge* corner_in_facet(fct_facet* facet, fct_halfedge* at, const fct_fvec& toward, fct_net* net, int* met)
{
    fct_vertex* const vertex = at->vertex;
    if (fct_halfedge* const only = only_corner_round_vertex(facet, at)) {
        // As the walk does, the corner's test is made once, though a single
        // corner is answered whatever it gives.
        *met = 1;
        fct_fvec o = vertex->fvec, a = only->backward->vertex->fvec, t = toward, b = only->forward->vertex->fvec;
        FCT__pspace_line_is_between(&o, &a, &t, &b, net);
        return only;
    }
    fct_halfedge* found = nullptr;
    fct_halfedge* between = nullptr;
    *met = 0;
    for (fct_loop* loop = facet->loop; loop != nullptr; loop = loop->next) {
        fct_halfedge* const first = loop->halfedge;
        if (first == nullptr) continue;
        fct_halfedge* h = first;
        int steps = 0;
        do {
            if (h->vertex == vertex) {
                ++*met;
                if (found == nullptr) found = h;
                fct_fvec o = vertex->fvec, a = h->backward->vertex->fvec, t = toward, b = h->forward->vertex->fvec;
                if (between == nullptr && FCT__pspace_line_is_between(&o, &a, &t, &b, net)) between = h;
            }
            h = h->forward;
        } while (h != first && ++steps < FCT_ring_step_cap);
    }
    return *met > 1 ? between : found;
}

// Where one end of a step lies in the net while it is being imprinted.
struct end_place {
    fct_where where = FCT_outside_facet;
    void* what = nullptr;
    fct_vertex* vertex() const
    {
        return where == FCT_at_vertex ? static_cast<fct_halfedge*>(what)->vertex : nullptr;
    }
    fct_facet* facet() const
    {
        if (where == FCT_inside_facet) return static_cast<fct_facet*>(what);
        if (where == FCT_on_edge || where == FCT_at_vertex) return facet_of(static_cast<fct_halfedge*>(what));
        return nullptr;
    }
};

struct imprint_context {
    fct_net* net;
    strand s;
    fct_knot* out_knot = nullptr;
    int out_fin = -1;
};

// The common facet of the two ends and the corners there; false with the
// reports of the common-facet rules.
bool choose_common_facet(fct_facet** common, const end_place& sp, const end_place& ep, fct_knot* S, fct_knot* E,
                         int severity, const char* routine)
{
    *common = nullptr;
    fct_facet* const start_facet = sp.facet();
    fct_facet* const end_facet = ep.facet();
    if (sp.where == FCT_inside_facet && ep.where == FCT_inside_facet) {
        if (start_facet == end_facet) *common = start_facet;
    } else if (sp.where == FCT_at_vertex && ep.where == FCT_inside_facet) {
        fct_halfedge* k = static_cast<fct_halfedge*>(sp.what);
        for (int steps = 0; k != nullptr && steps < FCT_ring_step_cap; ++steps) {
            if (facet_of(k) == end_facet) {
                *common = end_facet;
                break;
            }
            k = turn(k);
            if (k == sp.what) break;
        }
    } else if (sp.where == FCT_inside_facet && ep.where == FCT_at_vertex) {
        fct_halfedge* k = static_cast<fct_halfedge*>(ep.what);
        for (int steps = 0; k != nullptr && steps < FCT_ring_step_cap; ++steps) {
            if (facet_of(k) == start_facet) {
                *common = start_facet;
                break;
            }
            k = turn(k);
            if (k == ep.what) break;
        }
    } else {
        // Both at vertices: the start's own facet first, then round the
        // start vertex against every facet round the end vertex.
        fct_halfedge* k = static_cast<fct_halfedge*>(sp.what);
        for (int steps = 0; k != nullptr && *common == nullptr && steps < FCT_ring_step_cap; ++steps) {
            fct_halfedge* m = static_cast<fct_halfedge*>(ep.what);
            for (int inner = 0; m != nullptr && inner < FCT_ring_step_cap; ++inner) {
                if (facet_of(m) == facet_of(k) && facet_of(k)->colour != FCT_black) {
                    *common = facet_of(k);
                    break;
                }
                m = turn(m);
                if (m == ep.what) break;
            }
            k = turn(k);
            if (k == sp.what) break;
        }
        if (*common == nullptr) {
            // Only a black facet may be shared: report it as such below.
            k = static_cast<fct_halfedge*>(sp.what);
            for (int steps = 0; k != nullptr && *common == nullptr && steps < FCT_ring_step_cap; ++steps) {
                fct_halfedge* m = static_cast<fct_halfedge*>(ep.what);
                for (int inner = 0; m != nullptr && inner < FCT_ring_step_cap; ++inner) {
                    if (facet_of(m) == facet_of(k)) {
                        *common = facet_of(k);
                        break;
                    }
                    m = turn(m);
                    if (m == ep.what) break;
                }
                k = turn(k);
                if (k == sp.what) break;
            }
        }
    }
    if (*common == nullptr) {
        ERR_report("FCT", label, routine, severity, 0,
                   "Knot $p and knot $p have no common facet.\nknot 1: $fct_knot\nknot 2: $fct_knot\n", S, E, S, E);
        return false;
    }
    if ((*common)->colour == FCT_black) {
        ERR_report("FCT", label, routine, severity, 0,
                   "Common facet of knot $p and knot $p is rubber.\nknot 1: $fct_knot\nknot 2: $fct_knot\n", S, E, S,
                   E);
        return false;
    }
    return true;
}

// Step 13 of a chord step: the marks of an imprinted edge W from S to E.
void mark_imprinted(fct_halfedge* W, fct_knot* S, fct_knot* E, int fin, bool coarse, bool relocate_start)
{
    for (fct_facet* f : {facet_of(W), facet_of(W->other)}) {
        f->imprinted = true;
        if (coarse) f->may_be_coarse = true;
    }
    W->knot = E;
    W->vertex->imprinted = true;
    W->other->knot = S;
    W->other->vertex->imprinted = true;
    FCT_run_data()->imprint_hint = W;
    FCT_set_knot_location(E, fin, FCT_at_vertex, W);
    if (relocate_start) FCT_set_knot_location(S, fin, FCT_at_vertex, W->other);
}

// A chord along a constant-parameter grid line: split the grid edge at E
// and join. 1 imprinted, 0 not handled.
int imprint_const_strand(imprint_context& c, fct_knot* S, fct_knot* E, int const_parm)
{
    const int i = c.s.fin;
    fct_net* const net = c.net;
    if (S->evals[i].where != FCT_at_vertex) {
        ERR_report("FCT", label, "imprint_const_strand", ERR_mild_internal, 0, "Start knot not at facet vertex");
        return 0;
    }
    if (located(E, i))
        ERR_report("FCT", label, "imprint_const_strand", ERR_mild_internal, 0, "End knot not outside facet");
    auto* const at_start = static_cast<fct_halfedge*>(S->evals[i].what);
    fct_vertex* const sv = at_start->vertex;

    // The facet entered at S: the corner at S that holds the chord.
    fct_halfedge* corner = nullptr;
    fct_halfedge* k = at_start;
    for (int steps = 0; k != nullptr && steps < FCT_ring_step_cap; ++steps) {
        fct_fvec o = sv->fvec, a = k->backward->vertex->fvec, t = E->evals[i].fvec, b = k->forward->vertex->fvec;
        if (facet_of(k)->colour != FCT_black && FCT__pspace_line_is_between(&o, &a, &t, &b, net)) {
            corner = k;
            break;
        }
        k = turn(k);
        if (k == at_start) break;
    }
    if (corner == nullptr) return 0;
    fct_facet* const facet = facet_of(corner);
    if (facet->may_be_coarse || facet->loop->next != nullptr) return 0;

    // The knots' own evaluations are brought together, as the strand's later
    // queries read them.
    bring_together(&S->evals[i].fvec, &E->evals[i].fvec, net, "imprint_const_strand");
    fct_fvec s = S->evals[i].fvec, e = E->evals[i].fvec;
    const bool constant_u = const_parm == FCT_first_parm;
    const double mid_u = (s.u + e.u) / 2.0, mid_v = (s.v + e.v) / 2.0;
    fct_halfedge* F = nullptr;
    for (fct_loop* loop = facet->loop; loop != nullptr && F == nullptr; loop = loop->next) {
        fct_halfedge* const first = loop->halfedge;
        fct_halfedge* h = first;
        int steps = 0;
        do {
            if (h->vertex != sv && h->backward->vertex != sv) {
                fct_fvec a = h->backward->vertex->fvec, b = h->vertex->fvec;
                bring_together(&a, &b, net, "imprint_const_strand");
                centre_pair(a.u, b.u, mid_u, net->u_period);
                centre_pair(a.v, b.v, mid_v, net->v_period);
                const double av = constant_u ? a.v : a.u, bv = constant_u ? b.v : b.u, ev = constant_u ? e.v : e.u;
                const double ac = constant_u ? a.u : a.v, bc = constant_u ? b.u : b.v, ec = constant_u ? e.u : e.v;
                if (relatively_equal(av, ev) && relatively_equal(bv, ev) && std::min(ac, bc) <= ec &&
                    ec <= std::max(ac, bc)) {
                    F = h;
                    break;
                }
            }
            h = h->forward;
        } while (h != first && ++steps < FCT_ring_step_cap);
    }
    if (F == nullptr) return 0;

    fct_halfedge* W = nullptr;
    if (F->backward->backward->vertex == sv) {
        W = F->backward;
    } else {
        fct_fvec at_e;
        if (!FCT_fvec_at_parms(&at_e, e.u, e.v, net->surface, true)) return 0;
        fct_halfedge* const split = FCT_make_vertex_on_edge(facet, F, &at_e);
        end_place sp{FCT_at_vertex, at_start}, ep{FCT_at_vertex, split};
        fct_facet* common = nullptr;
        choose_common_facet(&common, sp, ep, S, E, ERR_severe, "imprint_const_strand");
        int met = 0;
        fct_halfedge* s_corner = corner_in_facet(common, at_start, split->vertex->fvec, net, &met);
        W = FCT_make_edge(common, split, nullptr, s_corner, nullptr, true, false);
    }
    if (W == nullptr || W->other->vertex != sv)
        ERR_report("FCT", label, "imprint_const_strand", ERR_severe, 0,
                   "End knot $p isn't located on he which starts at start knot $p\nStart knot : $fct_knot\nEnd knot   : "
                   "$fct_knot\n",
                   E, S, S, E);
    mark_imprinted(W, S, E, i, !S->permanent, false);
    return 1;
}

// The halfedges carrying no knot of facets the imprint of a face has walked
// all the way round, each facet's in walking order, kept while the facet
// stays as it was: any change the Euler operations make to a facet (or a
// facet made or killed at its address) drops its entry. Only a chord's
// step puts one back after its own change, a new imprinted edge whose two
// halfedges both lie in the facet and carry knots, which leaves the
// facet's knotless halfedges as they were, in the same order. An entry may
// hold a halfedge that has taken a knot since; it never misses one without.
struct knotless_sides {
    std::unordered_map<const fct_facet*, std::vector<fct_halfedge*>> of;
};

// The imprint running on this thread, if any.
thread_local knotless_sides* imprint_knotless = nullptr;

// The knotless sides kept for the imprint of one face.
class knotless_scope {
public:
    knotless_scope() : previous_(imprint_knotless)
    {
        imprint_knotless = &own_;
        FCT__imprints_running.fetch_add(1, std::memory_order_relaxed);
    }
    ~knotless_scope()
    {
        FCT__imprints_running.fetch_sub(1, std::memory_order_relaxed);
        imprint_knotless = previous_;
    }
    knotless_scope(const knotless_scope&) = delete;
    knotless_scope& operator=(const knotless_scope&) = delete;

private:
    knotless_sides* previous_;
    knotless_sides own_;
};

const std::vector<fct_halfedge*>* kept_knotless(const fct_facet* facet)
{
    if (imprint_knotless == nullptr) return nullptr;
    const auto it = imprint_knotless->of.find(facet);
    return it != imprint_knotless->of.end() ? &it->second : nullptr;
}

void keep_knotless(const fct_facet* facet, std::vector<fct_halfedge*> sides)
{
    if (imprint_knotless != nullptr) imprint_knotless->of[facet] = std::move(sides);
}

struct step_result {
    int code = 4;
    fct_knot* new_start = nullptr;
};

// The answer of a step whose knot K is not in the net on fin `fin`.
step_result knot_not_in_net(imprint_context& c, fct_knot* K, int fin)
{
    c.out_knot = K;
    c.out_fin = fin;
    step_result result;
    result.code = 3;
    return result;
}

// One step of a chord S->E on fin i while it is being imprinted: where its
// ends lie in the net, and what the walk from the start has learnt.
struct chord_step {
    imprint_context& c;
    fct_knot* S;
    fct_knot* E;
    int i;  // the fin imprinted
    int j;  // the other fin of a seam, -1 otherwise
    fct_net* net;
    bool final_chord;
    end_place sp;
    end_place ep;
    fct_vertex* start_vertex = nullptr;
    bool relocate_start = false;
    bool end_found = false;
    bool short_of_end = false;
    // The halfedges carrying no knot of each facet the last walk round the
    // start went all the way round, in walking order, while that walk
    // changed nothing in the net (`knotless_kept`); `knotless_of` gives each
    // such facet's first place in `knotless`.
    std::vector<fct_halfedge*> knotless{};
    std::vector<std::pair<fct_facet*, int>> knotless_of{};
    bool knotless_kept = false;
    // The kept knotless sides of the facet the step's edge is made in, while
    // the edge is one that leaves them as they were (see `knotless_sides`).
    fct_facet* joined_in = nullptr;
    std::vector<fct_halfedge*> joined_knotless{};
    // The facet the step's edge cuts in two, while the cut leaves its kept
    // knotless sides in it, in their order (see `join_across_common_facet`).
    fct_facet* cut_in = nullptr;
    bool seam() const { return j >= 0; }
    // Those of `facet`, or null when the walk did not keep them.
    const std::vector<fct_halfedge*>* knotless_sides(fct_facet* facet, std::vector<fct_halfedge*>* out) const
    {
        if (!knotless_kept) return nullptr;
        for (std::size_t n = 0; n < knotless_of.size(); ++n) {
            if (knotless_of[n].first != facet) continue;
            const int end = n + 1 < knotless_of.size() ? knotless_of[n + 1].second : static_cast<int>(knotless.size());
            out->assign(knotless.begin() + knotless_of[n].second, knotless.begin() + end);
            return out;
        }
        return nullptr;
    }
};

// Puts the start at a net vertex: located from the hint when it is outside
// every facet, and an edge split under it when it lies on one. False, with
// the report, when it is not in the net.
bool locate_step_start(chord_step& st)
{
    if (st.sp.where == FCT_outside_facet) {
        void* what = nullptr;
        fct_fvec probe = st.S->evals[st.i].fvec;
        st.sp.where = FCT__pspace_point_in_net_periph(&what, &probe, st.net, FCT_run_data()->imprint_hint);
        st.sp.what = what;
        if (st.sp.where == FCT_outside_facet) {
            ERR_report("FCT", label, "imprint_strand", ERR_mild_internal, 0, "knot $p not in net $p\n$fct_knot\n$fct_net\n",
                       st.S, st.net, st.S, st.net);
            return false;
        }
    }
    if (st.sp.where == FCT_on_edge) {
        auto* h = static_cast<fct_halfedge*>(st.sp.what);
        st.sp.what = FCT_make_vertex_on_edge(facet_of(h), h, &st.S->evals[st.i].fvec);
        st.sp.where = FCT_at_vertex;
    }
    return true;
}

// Seam: the net edge from S to E when the chord was imprinted from the
// other side already (the other fin's points then follow this one's), or
// null.
fct_halfedge* edge_imprinted_from_other_side(chord_step& st)
{
    fct_knot* const S = st.S;
    fct_knot* const E = st.E;
    const int i = st.i;
    fct_halfedge* k = static_cast<fct_halfedge*>(st.sp.what);
    for (int steps = 0; k != nullptr && steps < FCT_ring_step_cap; ++steps) {
        if (k->knot == S && k->other != nullptr && k->other->knot == E &&
            within_resolution(S->evals[i].fvec.pvec, k->vertex->fvec.pvec) &&
            within_resolution(E->evals[i].fvec.pvec, k->other->vertex->fvec.pvec)) {
            S->evals[st.j].fvec = S->evals[i].fvec;
            E->evals[st.j].fvec = E->evals[i].fvec;
            return k->other;
        }
        k = turn(k);
        if (k == st.sp.what) break;
    }
    return nullptr;
}

// Constant-parameter shortcut: an unimprinted grid edge leaving the start
// vertex along the chord, split at E when E lies on it; null when there is
// none. Notes whether the end was located or the edge stops short of it.
// The constant-parameter tests complete and align the chord's two knot
// evaluations in place, so that later queries of the strand read the
// representatives chosen here.
fct_halfedge* grid_edge_along_chord(chord_step& st)
{
    fct_knot* const S = st.S;
    fct_knot* const E = st.E;
    const int i = st.i;
    fct_net* const net = st.net;
    fct_halfedge* W = nullptr;
    int which = -1;
    if (!const_parm_strand(&which, &S->evals[i].fvec, &E->evals[i].fvec, net)) return nullptr;
    fct_halfedge* k = static_cast<fct_halfedge*>(st.sp.what);
    for (int steps = 0; k != nullptr && W == nullptr && steps < FCT_ring_step_cap; ++steps) {
        fct_halfedge* const g = k->forward;  // leaves the start vertex
        if (g->knot == nullptr && g->other != nullptr && g->other->knot == nullptr) {
            // The edge's vertices are net vertices shared with other facets:
            // they are compared in copies, so that no test moves one across
            // a closed range (which loses faces) or past its facets' boxes.
            fct_fvec gc = st.start_vertex->fvec, gd = g->vertex->fvec;
            if (same_const_parm_strands(&S->evals[i].fvec, &E->evals[i].fvec, which, &gc, &gd, net)) {
                fct_fvec ca = S->evals[i].fvec, cb = E->evals[i].fvec;
                fct_fvec la = gc, lb = gd;
                fct_line chord{&ca, &chord_start_owner, &cb, &chord_end_owner};
                fct_line line{&la, k, &lb, g};
                fct_x_locn x[2] = {};
                if (FCT__pspace_line_x_line(x, &chord, &line, net, false) == 3) {
                    for (const fct_x_locn& xl : x) {
                        if (xl.a_where == FCT_at_vertex && xl.a_what == &chord_end_owner) {
                            if (xl.b_where == FCT_at_vertex && xl.b_what == g) {
                                W = g;
                            } else {
                                W = FCT_make_vertex_on_edge(facet_of(g), g, &E->evals[i].fvec);
                            }
                            st.end_found = true;
                            break;
                        }
                        if (xl.b_where == FCT_at_vertex && xl.b_what == g && xl.a_where == FCT_on_edge) {
                            W = g;
                            st.short_of_end = true;
                            break;
                        }
                    }
                }
            }
        }
        k = turn(k);
        if (k == st.sp.what) break;
    }
    return W;
}

// The facets round the start (its own facet when it lies inside one), in a
// new temporary list; *count is their number.
LIST_s* facets_round_start(const end_place& sp, int* count)
{
    LIST_s* around = LIS_create(LIS_pointer_type, LIS_temporary);
    int n_around = 0;
    if (sp.where == FCT_inside_facet) {
        LIS_append_pointer(around, sp.what);
        n_around = 1;
    } else {
        fct_halfedge* k = static_cast<fct_halfedge*>(sp.what);
        for (int steps = 0; k != nullptr && steps < FCT_ring_step_cap; ++steps) {
            const void* f = facet_of(k);
            n_around = LIS_add_unique(around, &f);
            k = turn(k);
            if (k == sp.what) break;
        }
        n_around = around->list_length;
    }
    *count = n_around;
    return around;
}

// What meeting one net edge does to the walk of a chord.
enum class edge_met { passed, walk_done, failed };

// The chord meets net halfedge h of `facet` on the walk: an imprinted edge
// may hold the end of the final chord; any other edge the chord crosses
// either ends the walk at a new vertex or at the end, or is listed for
// deletion (failing the walk when it is newly listed).
edge_met meet_edge(chord_step& st, fct_facet* facet, fct_halfedge* h, LIST_s* deletions, int* listed)
{
    fct_knot* const E = st.E;
    const int i = st.i;
    const bool touches = st.start_vertex != nullptr &&
                         (h->vertex == st.start_vertex || h->backward->vertex == st.start_vertex);
    if (touches) {
        // Edges at the start cannot cross the chord.
        return edge_met::passed;
    }
    if (h->knot != nullptr) {
        // Part of an imprinted strand: never crossed.
        if (st.final_chord && !st.end_found) {
            if (within_resolution(h->vertex->fvec.pvec, E->evals[i].fvec.pvec)) {
                st.ep = {FCT_at_vertex, h};
                st.end_found = true;
            } else if (within_resolution(h->backward->vertex->fvec.pvec, E->evals[i].fvec.pvec)) {
                st.ep = {FCT_at_vertex, h->backward};
                st.end_found = true;
            }
        }
        return edge_met::passed;
    }
    fct_fvec ca = st.start_vertex != nullptr ? st.start_vertex->fvec : st.S->evals[i].fvec;
    fct_fvec cb = E->evals[i].fvec;
    fct_fvec la = h->backward->vertex->fvec, lb = h->vertex->fvec;
    fct_line chord{&ca, &chord_start_owner, &cb, &chord_end_owner};
    fct_line line{&la, h->backward, &lb, h};
    fct_x_locn x[2] = {};
    const int r = FCT__pspace_line_x_line(x, &chord, &line, st.net, true);
    if (r == 1 && (st.ep.where == FCT_outside_facet || st.ep.where == FCT_inside_facet) &&
        distance_between(x[0].fvec.pvec, cb.pvec) <= FCT__merge_distance(distance_between(ca.pvec, cb.pvec))) {
        // The crossing is next to the end: the edge is split at the end.
        st.ep = {FCT_at_vertex, FCT_make_vertex_on_edge(facet, h, &E->evals[i].fvec)};
        st.end_found = true;
        return edge_met::walk_done;
    }
    if (r == 1) {
        st.ep = {FCT_at_vertex, FCT_make_vertex_on_edge(facet, h, &x[0].fvec)};
        st.short_of_end = true;
        return edge_met::walk_done;
    }
    if (r == 2) {
        const fct_x_locn& xl = x[0];
        if (xl.a_where == FCT_at_vertex && xl.a_what == &chord_end_owner) {
            if (xl.b_where == FCT_on_edge)
                st.ep = {FCT_at_vertex, FCT_make_vertex_on_edge(facet, h, &E->evals[i].fvec)};
            else
                st.ep = {FCT_at_vertex, xl.b_what};
            st.end_found = true;
            return edge_met::walk_done;
        }
        if (xl.a_where == FCT_at_vertex && xl.a_what == &chord_start_owner) {
            if (list_edge_for_deletion(deletions, listed, h)) return edge_met::failed;
        } else if (xl.b_where == FCT_at_vertex) {
            auto* at = static_cast<fct_halfedge*>(xl.b_what);
            if (!at->vertex->imprinted) {
                st.ep = {FCT_at_vertex, at};
                st.short_of_end = true;
                return edge_met::walk_done;
            }
            if (list_edge_for_deletion(deletions, listed, h)) return edge_met::failed;
        }
        return edge_met::passed;
    }
    if (r == 3 || r == 4) {
        if (list_edge_for_deletion(deletions, listed, h)) return edge_met::failed;
    }
    return edge_met::passed;
}

// Whether `meet_edge` passes h by without a look at its geometry: an edge
// at the start, or an imprinted one where no end is looked for.
inline bool passed_at_once(const chord_step& st, const fct_halfedge* h)
{
    if (st.start_vertex != nullptr && (h->vertex == st.start_vertex || h->backward->vertex == st.start_vertex))
        return true;
    return h->knot != nullptr && !(st.final_chord && !st.end_found);
}

// One walk of the chord over the edges of the facets round the start, up
// to where it ends; true when it failed on an edge it listed for deletion.
bool walk_facets_round_start(chord_step& st, LIST_s* around, int n_around, LIST_s* deletions, int* listed)
{
    bool failed = false;
    bool walk_done = false;
    st.knotless.clear();
    st.knotless_of.clear();
    st.knotless_kept = false;
    for (int n = 1; n <= n_around && !failed && !walk_done; ++n) {
        auto* facet = reinterpret_cast<fct_facet*>(LIS_pointer_at(around, n));
        if (facet->colour == FCT_black) continue;
        const int from = static_cast<int>(st.knotless.size());
        st.knotless_of.emplace_back(facet, from);
        // Where no end is looked for along imprinted edges (a chord before
        // the last, or the last once its end is found), the walk meets only
        // the edges without a knot, in walking order: those kept for the
        // facet will do. A copy, as an edge met may change the facet.
        const std::vector<fct_halfedge*>* const kept =
            st.final_chord && !st.end_found ? nullptr : kept_knotless(facet);
        if (kept != nullptr) {
            const std::vector<fct_halfedge*> sides = *kept;
            for (fct_halfedge* h : sides) {
                if (h->knot == nullptr) st.knotless.push_back(h);
                if (passed_at_once(st, h)) continue;
                const edge_met met = meet_edge(st, facet, h, deletions, listed);
                if (met == edge_met::walk_done) walk_done = true;
                if (met == edge_met::failed) failed = true;
                if (walk_done || failed) break;
            }
            continue;
        }
        for (fct_loop* loop = facet->loop; loop != nullptr && !failed && !walk_done; loop = loop->next) {
            fct_halfedge* const first = loop->halfedge;
            fct_halfedge* h = first;
            int steps = 0;
            do {
                fct_halfedge* const next = h->forward;
                if (h->knot == nullptr) st.knotless.push_back(h);
                const edge_met met = passed_at_once(st, h) ? edge_met::passed : meet_edge(st, facet, h, deletions, listed);
                if (met == edge_met::walk_done) walk_done = true;
                if (met == edge_met::failed) failed = true;
                if (walk_done || failed) break;
                h = next;
            } while (h != first && ++steps < FCT_ring_step_cap);
        }
        // All the way round without a change: the facet's knotless sides.
        if (!failed && !walk_done)
            keep_knotless(facet, std::vector<fct_halfedge*>(st.knotless.begin() + from, st.knotless.end()));
    }
    // A walk that neither failed nor ended at an edge made no change.
    st.knotless_kept = !failed && !walk_done;
    return failed;
}

// E inside one of the facets round the start, for a walk that neither
// located it nor stopped short of it.
void find_end_inside_facets(chord_step& st, LIST_s* around, int n_around)
{
    for (int n = 1; n <= n_around; ++n) {
        auto* facet = reinterpret_cast<fct_facet*>(LIS_pointer_at(around, n));
        if (facet->colour == FCT_black) continue;
        void* what = nullptr;
        fct_fvec probe = st.E->evals[st.i].fvec;
        if (FCT__pspace_pt_in_facet_periph(&what, &probe, facet) != FCT_outside_facet) {
            st.ep = {FCT_inside_facet, facet};
            st.end_found = true;
            break;
        }
    }
}

// General walk over the facets round the start, in rounds: a round that
// fails on crossed edges deletes them and walks again. False, with the
// report, when the end was not located.
bool walk_from_start(chord_step& st)
{
    LIST_s* deletions = LIS_create(LIS_pointer_type, LIS_temporary);
    int listed = 0;
    bool failed = false;
    for (int round = 0; round < deletion_round_cap; ++round) {
        failed = false;
        listed = 0;
        int n_around = 0;
        LIST_s* around = facets_round_start(st.sp, &n_around);
        failed = walk_facets_round_start(st, around, n_around, deletions, &listed);
        if (!failed || listed == 0) {
            // The walk ends when it located E or stopped short; look for E
            // inside the facets round the start otherwise.
            if (!failed && !st.end_found && !st.short_of_end) find_end_inside_facets(st, around, n_around);
            LIS_free(around);
            break;
        }
        LIS_free(around);
        ERR_report("FCT", label, "imprint_strand", ERR_warning, 0, "Imprint error. Delete edges to see if it helps");
        for (int n = 1; n <= listed; ++n)
            FCT_kill_edge(reinterpret_cast<fct_halfedge*>(LIS_pointer_at(deletions, n)), true, true);
        LIS_clear(deletions);
    }
    LIS_free(deletions);
    if (failed) {
        ERR_report("FCT", label, "imprint_strand", ERR_mild_internal, 0, "Failed to locate end knot in net");
        return false;
    }
    return true;
}

// After the walk both ends must lie inside a facet or at a vertex (an end
// on an edge is made a vertex there). The knot that does not, or null.
fct_knot* end_not_placed(chord_step& st)
{
    if (st.sp.where != FCT_inside_facet && st.sp.where != FCT_at_vertex) {
        ERR_report("FCT", label, "imprint_strand", ERR_warning, 0, "Knot not located inside facet or at vertex.\n$fct_knot\n",
                   st.S);
        return st.S;
    }
    if (st.ep.where == FCT_on_edge) {
        auto* h = static_cast<fct_halfedge*>(st.ep.what);
        st.ep = {FCT_at_vertex, FCT_make_vertex_on_edge(facet_of(h), h, &st.E->evals[st.i].fvec)};
    }
    if (st.ep.where != FCT_inside_facet && st.ep.where != FCT_at_vertex) {
        ERR_report("FCT", label, "imprint_strand", ERR_warning, 0, "Knot not located inside facet or at vertex.\n$fct_knot\n",
                   st.E);
        return st.E;
    }
    if (st.ep.where == FCT_inside_facet) {
        // An end a hair from a net edge is put on it, so that the next
        // chord does not cross that edge next to its start.
        auto* facet = static_cast<fct_facet*>(st.ep.what);
        const fct_fvec& p = st.E->evals[st.i].fvec;
        const vector from = st.start_vertex != nullptr ? st.start_vertex->fvec.pvec : st.S->evals[st.i].fvec.pvec;
        const double chord = distance_between(from, p.pvec);
        std::vector<fct_halfedge*> sides;
        if (fct_halfedge* h = edge_next_to(facet, p, st.start_vertex, FCT__merge_distance(chord), st.net,
                                           st.knotless_sides(facet, &sides)))
            st.ep = {FCT_at_vertex, FCT_make_vertex_on_edge(facet, h, &p)};
    }
    return nullptr;
}

// The net edge *W joining the two ends across their common facet, from the
// corners that hold the chord where an end vertex is met more than once;
// false, with the report, when there is no such facet or corner.
bool join_across_common_facet(chord_step& st, fct_halfedge** W)
{
    fct_knot* const S = st.S;
    fct_knot* const E = st.E;
    const int i = st.i;
    fct_facet* common = nullptr;
    if (!choose_common_facet(&common, st.sp, st.ep, S, E, ERR_mild_internal, "imprint_strand")) return false;

    // Corners where a vertex is met more than once on the facet.
    fct_halfedge* start_corner = nullptr;
    fct_halfedge* end_corner = nullptr;
    const fct_fvec start_point = st.start_vertex != nullptr ? st.start_vertex->fvec : S->evals[i].fvec;
    const fct_fvec end_point = st.ep.vertex() != nullptr ? st.ep.vertex()->fvec : E->evals[i].fvec;
    int met_start = 0, met_end = 0;
    if (st.ep.where == FCT_at_vertex) end_corner = corner_in_facet(common, static_cast<fct_halfedge*>(st.ep.what), start_point, st.net, &met_end);
    if (st.sp.where == FCT_at_vertex)
        start_corner = corner_in_facet(common, static_cast<fct_halfedge*>(st.sp.what), end_point, st.net, &met_start);
    if ((st.ep.where == FCT_at_vertex && end_corner == nullptr) ||
        (st.sp.where == FCT_at_vertex && start_corner == nullptr)) {
        ERR_report("FCT", label, "imprint_strand", ERR_mild_internal, 0,
                   "Strand ($p,$p) not between any halfedges of facet.\nStart knot : $fct_knot\nEnd knot   : "
                   "$fct_knot\n",
                   S, E, S, E);
        return false;
    }
    // An edge with a new end (a spur or a loop of its own) splits no ring:
    // once both its halfedges carry knots, the facet's knotless sides are
    // as they were.
    st.joined_in = nullptr;
    st.cut_in = nullptr;
    if (end_corner == nullptr || start_corner == nullptr) {
        if (const std::vector<fct_halfedge*>* kept = kept_knotless(common)) {
            st.joined_in = common;
            st.joined_knotless = *kept;
        }
    } else if (end_corner->loop == start_corner->loop) {
        // An edge between two corners of one ring cuts the facet in two.
        // Where the ring has no knotless side, the facet keeps its other
        // rings, in their order, less those that go with the ring carved
        // off; once the edge's halfedges carry knots, its knotless sides are
        // those kept for it that are still in it.
        const std::vector<fct_halfedge*>* kept = kept_knotless(common);
        const fct_loop* const ring = start_corner->loop;
        const auto in_ring = [&](const fct_halfedge* h) { return h->loop == ring; };
        if (kept != nullptr && std::none_of(kept->begin(), kept->end(), in_ring)) {
            st.cut_in = common;
            st.joined_knotless = *kept;
        }
    }
    *W = FCT_make_edge(common, end_corner, end_corner != nullptr ? nullptr : &E->evals[i].fvec, start_corner,
                       start_corner != nullptr ? nullptr : &S->evals[i].fvec, true, false);
    return true;
}

// A temporary knot of the strand at the head of W, where the step stopped
// short of E; on a seam the other fin's point follows it.
fct_knot* temporary_knot_at(chord_step& st, fct_halfedge* W)
{
    imprint_context& c = st.c;
    st.net->temporary_knots = true;
    fct_knot* const K = FCT_create_knot(c.s.thread, c.s.same_sense ? st.S : st.E);
    fct_vertex* const v = W->vertex;
    FCT_set_knot(K, v->fvec.pvec, NULL_DOUBLE, NULL_DOUBLE);
    K->evals[st.i].fvec = v->fvec;
    K->permanent = false;
    if (st.seam()) {
        K->evals[st.j].fvec = v->fvec;
        auto* const edge = model(c.s.halfedge)->edge;
        if (edge != nullptr && !is_null(edge->tolerance)) FCT_fvec_on_strand(K, st.j);
    }
    return K;
}

// One step of the chord S->E on fin i: 1 imprinted to E, 2 imprinted to a
// new temporary knot (the new start), 3 a knot is not in the net, 4 failed.
step_result imprint_strand(imprint_context& c, fct_knot* S, fct_knot* E)
{
    const int i = c.s.fin;
    chord_step st{c,
                  S,
                  E,
                  i,
                  c.s.other_fin,
                  c.net,
                  E == c.s.end,
                  end_place{S->evals[i].where, S->evals[i].what},
                  end_place{E->evals[i].where, E->evals[i].what}};
    step_result result;
    const bool start_was_located = located(S, i);

    if (!locate_step_start(st)) return knot_not_in_net(c, S, i);
    st.start_vertex = st.sp.vertex();
    st.relocate_start = !start_was_located || S->evals[i].where != FCT_at_vertex;

    fct_halfedge* W = nullptr;
    bool made_temporary = false;

    // Seam: the chord may have been imprinted from the other side already.
    if (st.seam() && st.start_vertex != nullptr) {
        W = edge_imprinted_from_other_side(st);
        if (W != nullptr) {
            mark_imprinted(W, S, E, i, !S->permanent, st.relocate_start);
            result.code = 1;
            return result;
        }
    }

    // Constant-parameter shortcut: an existing grid edge along the chord.
    st.end_found = st.ep.where != FCT_outside_facet;
    if (st.start_vertex != nullptr) W = grid_edge_along_chord(st);

    if (W == nullptr) {
        if (!walk_from_start(st)) return result;
        if (fct_knot* const outside = end_not_placed(st)) return knot_not_in_net(c, outside, i);
        if (!join_across_common_facet(st, &W)) return result;
    }

    fct_knot* end_knot = E;
    if (st.short_of_end) {
        end_knot = temporary_knot_at(st, W);
        made_temporary = true;
        result.new_start = end_knot;
    }

    fct_vertex* const sv = W != nullptr ? W->other->vertex : nullptr;
    if (W == nullptr || W->backward->vertex == nullptr) {
        ERR_report("FCT", label, "imprint_strand", ERR_mild_internal, 0, "Imprinted knot $p is not at vertex.\nKnot : $fct_knot\n",
                   S, S);
        return result;
    }
    if (st.start_vertex != nullptr && sv != st.start_vertex) {
        ERR_report("FCT", label, "imprint_strand", ERR_mild_internal, 0,
                   "End knot $p isn't located on he which starts at start knot $p\nStart knot : $fct_knot\nEnd knot   : "
                   "$fct_knot\n",
                   end_knot, S, S, end_knot);
        return result;
    }
    mark_imprinted(W, S, end_knot, i, made_temporary || !S->permanent, st.relocate_start);
    if (st.joined_in != nullptr && facet_of(W) == st.joined_in && facet_of(W->other) == st.joined_in &&
        W->knot != nullptr && W->other->knot != nullptr)
        keep_knotless(st.joined_in, std::move(st.joined_knotless));
    if (st.cut_in != nullptr && st.cut_in->colour != FCT_black && W->knot != nullptr && W->other->knot != nullptr) {
        std::vector<fct_halfedge*>& sides = st.joined_knotless;
        sides.erase(std::remove_if(sides.begin(), sides.end(),
                                   [&](fct_halfedge* h) { return facet_of(h) != st.cut_in; }),
                    sides.end());
        keep_knotless(st.cut_in, std::move(sides));
    }
    result.code = st.short_of_end ? 2 : 1;
    return result;
}


// ---------------------------------------------------------------------------
// Edge-deletion imprint: instead of splitting the net edges a chord crosses,
// remove them and join the chord's ends directly. Faults raise (class 1);
// failures that let the caller go on report (class 2) and answer false.
// Edges that carry a knot belong to strands imprinted already and are never
// removed: a chord that would need that fails when it is joined.
// ---------------------------------------------------------------------------

// Cap on the removals made for one chord: every round removes a net edge or
// a vertex, so a net cannot need more than it has.
constexpr int removal_round_cap = 1 << 20;

bool is_border(fct_halfedge* h)
{
    return facet_of(h)->colour == FCT_black || (h->other != nullptr && facet_of(h->other)->colour == FCT_black);
}

// The halfedges ending at the head vertex of g, turning round it.
std::vector<fct_halfedge*> around_head(fct_halfedge* g)
{
    std::vector<fct_halfedge*> out;
    fct_halfedge* k = g;
    for (int steps = 0; k != nullptr && steps < FCT_ring_step_cap; ++steps) {
        out.push_back(k);
        if (k->forward->other == nullptr) break;
        k = turn(k);
        if (k == g) break;
    }
    return out;
}

void report_net_too_small(fct_halfedge* h, const char* routine)
{
    FCT_run_data()->net_too_small = true;
    ERR_report("FCT", label, routine, ERR_severe, 0, "Deleting peripheral halfedge!\nNet too small?\n$fct_halfedge", h);
}

// A halfedge that outlives the removal of k's net edge, for finding the
// facet that survives; none when the edge stands alone.
fct_halfedge* survivor_of(fct_halfedge* k)
{
    if (k->backward != k->other) return k->backward;
    if (k->other->backward != k) return k->other->backward;
    return nullptr;
}

// Removes every net edge that ends at the head vertex of g; the facet that
// survives round it (none when nothing is left there).
fct_facet* delete_internal_vertex(fct_halfedge* g)
{
    fct_halfedge* witness = nullptr;
    for (fct_halfedge* k : around_head(g)) {
        if (is_border(k)) report_net_too_small(k, "delete_internal_vertex");
        witness = survivor_of(k);
        FCT_kill_edge(k, true, false);
    }
    return witness != nullptr ? facet_of(witness) : nullptr;
}

// Removes a border vertex, the head of border halfedge g: its inner net
// edges, then the vertex between its two border edges. False when g is not
// on the border or more than two border edges meet there.
bool delete_peripheral_vertex(fct_halfedge* g)
{
    if (!is_border(g)) {
        ERR_report("FCT", label, "delete_peripheral_vertex", ERR_mild_interface, 0, "Expected $fct_halfedge to be peripheral.",
                   g);
        return false;
    }
    fct_halfedge* border = nullptr;
    int borders = 0;
    for (fct_halfedge* k : around_head(g)) {
        if (!is_border(k)) {
            FCT_kill_edge(k, true, false);
        } else {
            ++borders;
            if (facet_of(k)->colour != FCT_black) border = k;
        }
    }
    if (borders != 2 || border == nullptr) {
        ERR_report("FCT", label, "delete_peripheral_vertex", ERR_mild_internal, 0,
                   "Peripheral vertex has more than two peripheral edges");
        return false;
    }
    FCT_kill_vertex(facet_of(border), border);
    return true;
}

// The state of one chord of the edge-deletion imprint.
struct deletion_chord {
    fct_net* net;
    fct_knot* S;
    fct_knot* E;
    int fin;
    fct_vertex* start_vertex = nullptr;  // S at a vertex
    fct_halfedge* start_hint = nullptr;  // a halfedge ending there
    fct_facet* start_facet = nullptr;    // S inside a facet
    fct_halfedge* end_corner = nullptr;  // a halfedge ending at E's vertex, once known
    bool end_placed = false;             // E's vertex made by this chord
    fct_halfedge* imprinted = nullptr;   // an existing edge taken for the whole chord
};

fct_line chord_line(deletion_chord& c, fct_fvec* a, fct_fvec* b)
{
    *a = c.start_vertex != nullptr ? c.start_vertex->fvec : c.S->evals[c.fin].fvec;
    *b = c.end_corner != nullptr ? c.end_corner->vertex->fvec : c.E->evals[c.fin].fvec;
    return {a, &chord_start_owner, b, &chord_end_owner};
}

// S is found inside a facet again after the net changed round it.
void relocate_start(deletion_chord& c, fct_halfedge* hint)
{
    void* what = nullptr;
    fct_fvec probe = c.S->evals[c.fin].fvec;
    const fct_where where = FCT__pspace_point_in_net(&what, &probe, c.net, hint);
    c.start_vertex = nullptr;
    c.start_hint = nullptr;
    c.start_facet = nullptr;
    if (where == FCT_inside_facet) {
        c.start_facet = static_cast<fct_facet*>(what);
    } else if (where == FCT_on_edge) {
        auto* h = static_cast<fct_halfedge*>(what);
        c.start_hint = FCT_make_vertex_on_edge(facet_of(h), h, &c.S->evals[c.fin].fvec);
        c.start_vertex = c.start_hint->vertex;
    } else if (where == FCT_at_vertex) {
        c.start_hint = static_cast<fct_halfedge*>(what);
        c.start_vertex = c.start_hint->vertex;
    } else {
        ERR_report("FCT", label, "imprint_strand_on_net", ERR_severe, 0, "knot $p not in net $p\n$fct_knot\n$fct_net\n",
                   c.S, c.net, c.S, c.net);
    }
}

// Whether the head vertex of g may be removed for the chord: not imprinted,
// no edge there carrying a knot, nor one running to the chord's start
// (unless `start_too`) or to an end this chord placed, whose halfedges are
// held. An end located before lies on a strand's edge, which is kept.
bool removable(const deletion_chord& c, fct_halfedge* g, bool start_too)
{
    if (g->vertex->imprinted) return false;
    for (fct_halfedge* k : around_head(g)) {
        fct_vertex* const far = k->backward->vertex;
        if (k->knot != nullptr || k->other->knot != nullptr) return false;
        if (!start_too && far == c.start_vertex) return false;
        if (c.end_placed && far == c.end_corner->vertex) return false;
    }
    return true;
}

// Halfedge h ends at S's vertex. 0 no answer, 1 the chord is answered (an
// existing edge taken, or E placed on h), 2 the net changed round S, 3 S was
// cast adrift in a facet.
int strand_x_edge_connected(deletion_chord& c, fct_halfedge* h)
{
    fct_fvec ca, cb;
    fct_line chord = chord_line(c, &ca, &cb);
    fct_fvec la = h->vertex->fvec, lb = h->backward->vertex->fvec;
    fct_line line{&la, h, &lb, h->backward};
    fct_x_locn x[2] = {};
    if (FCT__pspace_line_x_line(x, &chord, &line, c.net, false) != 3) return 0;
    const fct_x_locn* far = nullptr;
    for (const fct_x_locn& xl : x)
        if (!(xl.a_where == FCT_at_vertex && xl.a_what == &chord_start_owner)) far = &xl;
    if (far == nullptr) return 0;
    if (far->a_where == FCT_at_vertex && far->a_what == &chord_end_owner) {
        // h runs along the chord to E or past it.
        if (far->b_where == FCT_on_edge) FCT_make_vertex_on_edge(facet_of(h), h, &c.E->evals[c.fin].fvec);
        c.imprinted = h->other;
        return 1;
    }
    if (far->a_where != FCT_on_edge) return 0;
    // h ends before E: its far vertex lies on the chord and goes.
    fct_halfedge* const to_far = h->other;  // ends at the far vertex
    if (!removable(c, to_far, true)) return 0;
    if (!is_border(h)) {
        const bool spur = h->forward == h->other;
        // Another edge at S's vertex outlives the removal.
        fct_halfedge* const keep = spur ? nullptr : to_far->backward;
        fct_facet* const survivor = delete_internal_vertex(to_far);
        if (spur) {
            ERR_report("FCT", label, "strand_x_edge_connected", ERR_warning, 0,
                       "Edge deletion casts start knot adrift in facet.\nThis shouldn't really happen.");
            relocate_start(c, survivor != nullptr && survivor->loop != nullptr ? survivor->loop->halfedge : nullptr);
            return 3;
        }
        c.start_hint = keep;
        return 2;
    }
    fct_halfedge* const keep = to_far->backward;
    if (!delete_peripheral_vertex(to_far)) return 0;
    c.start_hint = keep;
    return 2;
}

// Halfedge h of the facet that holds the chord at its start. True when the
// net changed (an edge or a vertex was removed).
bool strand_x_edge_unconnected(deletion_chord& c, fct_halfedge* h)
{
    if (c.start_vertex != nullptr && (h->vertex == c.start_vertex || h->backward->vertex == c.start_vertex)) return false;
    if (c.end_corner != nullptr && (h->vertex == c.end_corner->vertex || h->backward->vertex == c.end_corner->vertex))
        return false;
    fct_fvec ca, cb;
    fct_line chord = chord_line(c, &ca, &cb);
    fct_fvec la = h->backward->vertex->fvec, lb = h->vertex->fvec;
    fct_line line{&la, h->backward, &lb, h};
    fct_x_locn x[2] = {};
    const int r = FCT__pspace_line_x_line(x, &chord, &line, c.net, true);
    const auto is_end = [](const fct_x_locn& xl) { return xl.a_where == FCT_at_vertex && xl.a_what == &chord_end_owner; };
    // Removes a net vertex found inside the chord, unless it is imprinted.
    const auto remove_vertex = [&](const fct_x_locn& xl) {
        if (xl.a_where != FCT_on_edge || xl.b_where != FCT_at_vertex) return false;
        auto* const g = static_cast<fct_halfedge*>(xl.b_what);
        if (!removable(c, g, false)) return false;
        fct_facet* const survivor = delete_internal_vertex(g);
        if (c.start_vertex == nullptr)
            relocate_start(c, survivor != nullptr && survivor->loop != nullptr ? survivor->loop->halfedge : nullptr);
        return true;
    };
    const auto place_end = [&](const fct_x_locn& xl) {
        if (xl.b_where == FCT_on_edge)
            c.end_corner = FCT_make_vertex_on_edge(facet_of(h), h, &c.E->evals[c.fin].fvec);
        else if (xl.b_where == FCT_at_vertex)
            c.end_corner = static_cast<fct_halfedge*>(xl.b_what);
        c.end_placed = c.end_corner != nullptr;
    };
    switch (r) {
    case 0:
    case 4:
        return false;
    case 1: {
        if (h->knot != nullptr || h->other->knot != nullptr) return false;
        if (is_border(h)) report_net_too_small(h, "strand_x_edge_unconnected");
        fct_halfedge* const witness = survivor_of(h);
        FCT_kill_edge(h, true, false);
        if (c.start_vertex == nullptr) relocate_start(c, witness);
        return true;
    }
    case 2:
        if (is_end(x[0])) {
            place_end(x[0]);
            return false;
        }
        return remove_vertex(x[0]);
    case 3: {
        for (const fct_x_locn& xl : x)
            if (is_end(xl)) place_end(xl);
        for (const fct_x_locn& xl : x)
            if (remove_vertex(xl)) return true;
        return false;
    }
    default:
        ERR_report("FCT", label, "strand_x_edge_unconnected", ERR_mild_internal, 0, "Intersection returned unknown result.");
        return false;
    }
}

// The corner at the vertex in the facet holding the line to `toward`: the
// halfedge ending there for which the line lies between its neighbours.
fct_halfedge* corner_toward(fct_vertex* v, fct_halfedge* any, const fct_fvec& toward, fct_net* net, bool black_too)
{
    for (fct_halfedge* k : around_head(any)) {
        if (!black_too && facet_of(k)->colour == FCT_black) continue;
        fct_fvec o = v->fvec, a = k->backward->vertex->fvec, t = toward, b = k->forward->vertex->fvec;
        if (FCT__pspace_line_is_between(&o, &a, &t, &b, net)) return k;
    }
    return nullptr;
}

// Imprints the chord S->E on fin i by removing the net edges it crosses;
// false after a mild failure, which the caller takes as a failed imprint.
bool imprint_strand_on_net(imprint_context& ctx, fct_knot* S, fct_knot* E)
{
    const int i = ctx.s.fin;
    fct_net* const net = ctx.net;
    deletion_chord c{net, S, E, i};
    const bool start_was_located = located(S, i);
    void* what = S->evals[i].what;
    fct_where where = S->evals[i].where;
    if (where == FCT_outside_facet) {
        fct_fvec probe = S->evals[i].fvec;
        where = FCT__pspace_point_in_net(&what, &probe, net, FCT_run_data()->imprint_hint);
        if (where == FCT_outside_facet) {
            // The caller widens the box round this knot.
            ctx.out_knot = S;
            ctx.out_fin = i;
            ERR_report("FCT", label, "imprint_strand_on_net", ERR_severe, 0,
                       "knot $p not in net $p\n$fct_knot\n$fct_net\n", S, net, S, net);
        }
    }
    if (where == FCT_inside_facet) {
        c.start_facet = static_cast<fct_facet*>(what);
        if (c.start_facet->colour == FCT_black) {
            ERR_report("FCT", label, "imprint_strand_on_net", ERR_mild_internal, 0, "Found start in rubber facet!");
            return false;
        }
    } else if (where == FCT_on_edge) {
        auto* h = static_cast<fct_halfedge*>(what);
        c.start_hint = FCT_make_vertex_on_edge(facet_of(h), h, &S->evals[i].fvec);
        c.start_vertex = c.start_hint->vertex;
    } else {
        c.start_hint = static_cast<fct_halfedge*>(what);
        c.start_vertex = c.start_hint->vertex;
    }
    if (E->evals[i].where == FCT_at_vertex) c.end_corner = static_cast<fct_halfedge*>(E->evals[i].what);

    fct_facet* holder = nullptr;
    for (int round = 0;; ++round) {
        if (round > removal_round_cap) {
            ERR_report("FCT", label, "imprint_strand_on_net", ERR_mild_internal, 0, "Failed to locate end knot in net");
            return false;
        }
        if (c.start_vertex != nullptr) {
            int answer = 0;
            for (fct_halfedge* k : around_head(c.start_hint)) {
                answer = strand_x_edge_connected(c, k);
                if (answer != 0) break;
            }
            if (answer == 1) break;
            if (answer == 2 || answer == 3) continue;
            const fct_fvec toward = c.end_corner != nullptr ? c.end_corner->vertex->fvec : E->evals[i].fvec;
            fct_halfedge* const corner = corner_toward(c.start_vertex, c.start_hint, toward, net, false);
            holder = corner != nullptr ? facet_of(corner) : nullptr;
        } else {
            holder = c.start_facet;
        }
        if (holder == nullptr) break;
        bool changed = false;
        for (fct_loop* loop = holder->loop; loop != nullptr && !changed; loop = loop->next) {
            std::vector<fct_halfedge*> sides;
            fct_halfedge* h = loop->halfedge;
            for (int steps = 0; h != nullptr && steps < FCT_ring_step_cap; ++steps) {
                sides.push_back(h);
                h = h->forward;
                if (h == loop->halfedge) break;
            }
            for (fct_halfedge* side : sides)
                if (strand_x_edge_unconnected(c, side)) {
                    changed = true;
                    break;
                }
        }
        if (!changed) break;
    }

    fct_halfedge* W = c.imprinted;
    if (W == nullptr) {
        if (holder == nullptr) {
            ERR_report("FCT", label, "imprint_strand_on_net", ERR_mild_internal, 0,
                       "Can't order knot $p around vertex $p in facet $p\n$fct_knot\n$fct_halfedge\n$fct_facet", S,
                       c.start_vertex, holder, S, c.start_hint, holder);
            return false;
        }
        // E inside the facet when the scan did not meet it.
        fct_fvec end_fvec = E->evals[i].fvec;
        bool end_inside = false;
        if (c.end_corner == nullptr) {
            void* at = nullptr;
            fct_fvec probe = E->evals[i].fvec;
            const fct_where w = FCT__pspace_pt_in_facet_periph(&at, &probe, holder);
            if (w == FCT_outside_facet) {
                ERR_report("FCT", label, "imprint_strand_on_net", ERR_mild_internal, 0, "Failed to locate end knot in net");
                return false;
            }
            if (w == FCT_on_edge) {
                auto* h = static_cast<fct_halfedge*>(at);
                c.end_corner = FCT_make_vertex_on_edge(facet_of(h), h, &end_fvec);
            } else if (w == FCT_at_vertex) {
                c.end_corner = static_cast<fct_halfedge*>(at);
            } else {
                end_inside = true;
            }
        }
        const fct_fvec start_point = c.start_vertex != nullptr ? c.start_vertex->fvec : S->evals[i].fvec;
        const fct_fvec end_point = c.end_corner != nullptr ? c.end_corner->vertex->fvec : end_fvec;
        fct_halfedge* start_corner = nullptr;
        fct_halfedge* end_corner = nullptr;
        if (c.start_vertex != nullptr) {
            start_corner = corner_toward(c.start_vertex, c.start_hint, end_point, net, false);
            if (start_corner == nullptr || facet_of(start_corner) != holder) {
                ERR_report("FCT", label, "imprint_strand_on_net", ERR_mild_internal, 0,
                           "Can't order knot $p around vertex $p in facet $p\n$fct_knot\n$fct_halfedge\n$fct_facet", S,
                           c.start_vertex, holder, S, c.start_hint, holder);
                return false;
            }
        }
        if (!end_inside) {
            end_corner = corner_toward(c.end_corner->vertex, c.end_corner, start_point, net, false);
            if (end_corner == nullptr || facet_of(end_corner) != holder) {
                ERR_report("FCT", label, "imprint_strand_on_net", ERR_mild_internal, 0,
                           "Can't order knot $p around vertex $p in facet $p\n$fct_knot\n$fct_halfedge\n$fct_facet", E,
                           c.end_corner->vertex, holder, E, c.end_corner, holder);
                return false;
            }
        }
        W = FCT_make_edge(holder, end_corner, end_corner != nullptr ? nullptr : &end_fvec, start_corner,
                          start_corner != nullptr ? nullptr : &S->evals[i].fvec, true, false);
    }
    mark_imprinted(W, S, E, i, false, !start_was_located || S->evals[i].where != FCT_at_vertex);
    return true;
}

}  // namespace

int FCT__fin_index(const fct_thread* thread, const node* halfedge)
{
    if (thread == nullptr) return -1;
    for (int k = 0; k < thread->fin_count; ++k)
        if (thread->fins[k].halfedge == halfedge) return k;
    return -1;
}

int FCT__halfedge_threads(fct_thread* out[3], node* halfedge)
{
    out[0] = out[1] = out[2] = nullptr;
    HALFEDGE_s* const h = model(halfedge);
    if (h == nullptr || h->edge == nullptr) return 0;
    auto* const thread = static_cast<fct_thread*>(DS_find_ephemeral(h->edge, FCT_thread_eph));
    if (thread == nullptr) return 0;
    const bool plus = h->sense == '+';
    fct_thread* const at_start = plus ? thread->backward_spike : thread->forward_spike;
    fct_thread* const at_end = plus ? thread->forward_spike : thread->backward_spike;
    int n = 0;
    if (FCT__fin_index(at_start, halfedge) >= 0) out[0] = at_start, ++n;
    if (thread->type != FCT_thread_null) out[1] = thread, ++n;
    if (FCT__fin_index(at_end, halfedge) >= 0) out[2] = at_end, ++n;
    return n;
}

int FCT__imprint_threads(fct_knot** knot, int* fin, node* face)
{
    *knot = nullptr;
    *fin = -1;
    if (PTH_thread_system_running)
        ERR_report("FCT", label, "FCT__imprint_threads", ERR_severe, 0, "FCT__imprint_threads not ready for SMT");
    FCT_run* const run = FCT_run_data();
    run->imprint_hint = nullptr;
    auto* const net = static_cast<fct_net*>(DS_find_ephemeral(face, FCT_net_eph));
    if (net == nullptr) return 3;
    if (net->su_type == FCT_net_su_simple) return net->facet != nullptr ? 0 : 2;
    FCT_facet_search_scope search(net);
    knotless_scope knotless;

    auto* const f = reinterpret_cast<FACE_s*>(face);
    // Every loop of the face with edges, every halfedge, every thread.
    const auto each_strand = [&](auto visit) {
        int loops = 0;
        for (LOOP_s* loop = f->loop; loop != nullptr && ++loops < FCT_ring_step_cap; loop = loop->next) {
            HALFEDGE_s* const first = loop->halfedge;
            if (first == nullptr || first->edge == nullptr) continue;
            HALFEDGE_s* he = first;
            int steps = 0;
            do {
                fct_thread* threads[3];
                FCT__halfedge_threads(threads, reinterpret_cast<node*>(he));
                for (fct_thread* t : threads)
                    if (t != nullptr && !visit(loop, he, t)) return;
                he = he->forward;
            } while (he != nullptr && he != first && ++steps < FCT_ring_step_cap);
        }
    };

    int strands_to_imprint = 0;
    each_strand([&](LOOP_s*, HALFEDGE_s* he, fct_thread* t) {
        const int i = FCT__fin_index(t, reinterpret_cast<node*>(he));
        if (i < 0) return true;
        ++strands_to_imprint;
        int steps = 0;
        for (fct_knot* k = t->first_knot; k != nullptr && ++steps < FCT_ring_step_cap; k = k->next)
            FCT_reset_knot_location(k, i);
        return true;
    });

    int result = 0;
    bool failed = false;
    bool gap = false;
    int strands = 0;
    LOOP_s* current_loop = nullptr;
    HALFEDGE_s* loop_first = nullptr;
    HALFEDGE_s* loop_last = nullptr;
    vector loop_start_position = null_vector;
    vector last_position = null_vector;
    HALFEDGE_s* last_halfedge = nullptr;
    int chords = 0;

    const auto close_loop = [&] {
        if (current_loop == nullptr || loop_first == nullptr || loop_last == nullptr) return;
        if (loop_last->vertex == tail_of(loop_first)) {
            if (chords < 2 || !within_resolution(loop_start_position, last_position)) gap = true;
        }
    };

    each_strand([&](LOOP_s* loop, HALFEDGE_s* he, fct_thread* t) {
        if (failed) return false;
        const node* const hn = reinterpret_cast<node*>(he);
        imprint_context c{net, {}};
        strand& s = c.s;
        s.thread = t;
        s.fin = FCT__fin_index(t, hn);
        if (s.fin < 0) return true;
        s.other_fin = -1;
        for (int k = 0; k < t->fin_count; ++k) {
            if (k == s.fin) continue;
            auto* const other = model(t->fins[k].halfedge);
            if (other != nullptr && other->loop != nullptr && other->loop->face == f) s.other_fin = k;
        }
        s.same_sense = t->fins[s.fin].same_sense;
        s.start = s.same_sense ? t->first_knot : t->last_knot;
        s.end = s.same_sense ? t->last_knot : t->first_knot;
        s.halfedge = const_cast<node*>(hn);
        if (s.start == nullptr) return true;
        const vector start_position = s.start->evals[s.fin].fvec.pvec;

        if (loop != current_loop) {
            close_loop();
            current_loop = loop;
            loop_first = he;
            loop_start_position = start_position;
            chords = 0;
        } else if (last_halfedge != nullptr && tail_of(he) == last_halfedge->vertex) {
            // Also between two strands of one ring halfedge, which starts
            // where it ends: a spike at its start hands on to its thread.
            if (!within_resolution(last_position, start_position)) gap = true;
        }
        loop_last = he;

        fct_knot* S = s.start;
        int guard = 0;
        while (S != s.end && !failed) {
            fct_knot* E = s.after(S);
            while (E != nullptr && E != s.end && !takes_part(s, E)) E = s.after(E);
            if (E == nullptr || (E == s.end && !takes_part(s, E) && !E->permanent)) {
                ERR_report("FCT", label, "FCT__imprint_threads", ERR_mild_internal, 0, "Thread ends at temporary knot");
                failed = true;
                result = 3;
                break;
            }
            ++chords;
            if (run->imprint_on_net) {
                // A faceter fault fails the imprint: result 1 when the net
                // proved too small for the chord (the face road widens it),
                // else 3. Faults of other modules go on to the caller.
                run->net_too_small = false;
                bool imprinted = false;
                ERR_handler_scope handler;
                try {
                    imprinted = imprint_strand_on_net(c, S, E);
                } catch (const ERR_unwind& failure) {
                    if (!handler.catches(failure)) throw;
                    if (std::string_view(failure.record.module) != "FCT")
                        ERR_report("FCT", label, "FCT__imprint_threads", ERR_resignal, failure.record.code,
                                   "resignalling $s of $s", failure.record.routine, failure.record.module);
                }
                if (!imprinted) {
                    failed = true;
                    result = run->net_too_small ? 1 : 3;
                    *knot = c.out_knot;
                    *fin = c.out_fin;
                    break;
                }
                S = E;
                continue;
            }
            const int const_parm = t->fins[s.fin].const_parm;
            if (s.other_fin < 0 && const_parm != FCT_neither_parm && S != s.start && E != s.end &&
                imprint_const_strand(c, S, E, const_parm) == 1) {
                S = E;
                continue;
            }
            fct_knot* from = S;
            for (;;) {
                if (++guard > chord_step_cap) {
                    ERR_report("FCT", label, "FCT__imprint_threads", ERR_mild_internal, 0, "Unexpected return");
                    failed = true;
                    result = 3;
                    break;
                }
                const step_result r = imprint_strand(c, from, E);
                if (r.code == 1) break;
                if (r.code == 2) {
                    from = r.new_start;
                    continue;
                }
                failed = true;
                if (r.code == 3) {
                    result = 1;
                    *knot = c.out_knot;
                    *fin = c.out_fin;
                } else if (r.code == 4) {
                    result = 3;
                } else {
                    ERR_report("FCT", label, "FCT__imprint_threads", ERR_mild_internal, 0, "Unexpected return");
                    result = 3;
                }
                break;
            }
            S = E;
        }
        if (failed) return false;
        ++strands;
        FCT_face_work(face, FCT_work_stage::imprint, 1.0 / strands_to_imprint);
        last_position = s.end->evals[s.fin].fvec.pvec;
        last_halfedge = he;
        if (run->local_triangulation && net->su_type != FCT_net_su_simple) {
            // The distinct facets at the strand's knots, each triangulated
            // once; the exterior is no facet of the face.
            FCT_heap* const around = FCT_heap_create(20, nullptr);
            int steps = 0;
            for (fct_knot* k = s.start; k != nullptr && ++steps < FCT_ring_step_cap; k = s.after(k)) {
                if (k->evals[s.fin].where == FCT_at_vertex) {
                    fct_facet* const at = facet_of(static_cast<fct_halfedge*>(k->evals[s.fin].what));
                    if (at->colour != FCT_black && !FCT_heap_contains(around, at)) FCT_heap_push(around, at);
                }
                if (k == s.end) break;
            }
            while (void* at = FCT_heap_pop(around)) FCT__triangulate_facet(static_cast<fct_facet*>(at));
            FCT_heap_free(around, nullptr);
            FCT_flip_edges(net);
        }
        return true;
    });
    if (!failed) close_loop();

    if (failed) return result != 0 ? result : 3;
    if (strands == 0) {
        bool needs = false;
        int loops = 0;
        for (LOOP_s* loop = f->loop; loop != nullptr && !needs && ++loops < FCT_ring_step_cap; loop = loop->next) {
            HALFEDGE_s* const first = loop->halfedge;
            if (first == nullptr || first->edge == nullptr) continue;
            HALFEDGE_s* he = first;
            int steps = 0;
            do {
                if (FCT__he_needs_thread(reinterpret_cast<node*>(he))) {
                    needs = true;
                    break;
                }
                he = he->forward;
            } while (he != nullptr && he != first && ++steps < FCT_ring_step_cap);
        }
        if (needs) {
            net->facet = nullptr;
            return 2;
        }
    }
    if (gap) {
        if (strands == 1) {
            net->facet = nullptr;
            return 2;
        }
        if (result == 0) {
            ERR_report("FCT", label, "FCT__imprint_threads", ERR_mild_internal, 0, "Gap in threads, imprint fails");
            result = 3;
        }
    }
    return result;
}

std::atomic<int> FCT__imprints_running{0};

void FCT__imprint_facet_forget(fct_facet* facet)
{
    if (imprint_knotless != nullptr && !imprint_knotless->of.empty()) imprint_knotless->of.erase(facet);
}
