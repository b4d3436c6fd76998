// FCT_CRIMP: what follows imprinting: crimping the threads of a face,
// straightening temporary knots, vertex matching of two-sided threads,
// colouring the imprinted net, smoothing folds and refining coarse edges.
//
// Invariants kept:
// - after crimping, every net that holds a knot "at vertex" has that vertex
//   at the knot's position on fin 0 (with all fins) or on the crimped fin;
// - after colouring, the facets inside the imprinted boundary are green,
//   those just outside it red, and no green two-sided sliver is left;
// - vertex matching changes the two nets of a thread only between its
//   permanent knots, and everything it makes lies between the thread's
//   `vx_start_mark` and `vx_end_mark`;
// - smoothing never moves a vertex on the imprinted boundary, and keeps the
//   parameters of the vertices it moves.
// Every walk is bounded: rings by a step cap, vertex matching by twice the
// thread's knot count, coarse refinement by 8 tries per facet.

#include "kernel/facet/fct.h"

#include "kernel/base/null_values.h"
#include "kernel/data/ds_traverse.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <unordered_set>
#include <vector>

namespace {

constexpr const char* label = "FCT_CRIMP";
// Difference components below this are set to zero before squaring in distance_between, so
// distances smaller than this along each axis measure exactly 0.
constexpr double tiny_component = 1e-18;
// One cap for several kinds of walk: halfedge rings, loops of a face, knot chains and the list of
// spreading colour. Most walks just stop when they reach it; next_vertex instead reports a severe
// error, since it then has no halfedge to return.
constexpr int ring_step_cap = FCT_ring_step_cap;
constexpr int coarse_tries = 8;

HALFEDGE_s* model(node* h) { return reinterpret_cast<HALFEDGE_s*>(h); }
fct_facet* facet_of(fct_halfedge* h) { return h->loop->facet; }
// A halfedge's `vertex` is its head. The forward halfedge leaves that head, so its twin arrives
// there again: repeated turns visit the halfedges that end at one vertex. The result is null where
// the forward side has no twin, and the walks test for that.
fct_halfedge* turn(fct_halfedge* k) { return k->forward->other; }
// next_vertex recognises the imprinted boundary as the place where this answer changes between the
// two sides of an edge, so both nets must carry their colours before vertex matching walks them.
bool inside_colour(const fct_facet* f) { return f->colour == FCT_green || f->colour == FCT_purple; }

double distance_between(const vector& a, const vector& b)
{
    vector d = a - b;
    if (std::fabs(d.x) < tiny_component) d.x = 0;
    if (std::fabs(d.y) < tiny_component) d.y = 0;
    if (std::fabs(d.z) < tiny_component) d.z = 0;
    return std::sqrt(dot(d, d));
}

// The test of `where` must come before the cast: `what` names a halfedge for a knot at a vertex,
// but a facet for a knot inside one. The vertex is the head of the halfedge found.
fct_vertex* vertex_at(const fct_knot* k, int fin)
{
    if (k->evals[fin].where != FCT_at_vertex || k->evals[fin].what == nullptr) return nullptr;
    return static_cast<fct_halfedge*>(k->evals[fin].what)->vertex;
}

fct_thread* edge_thread(EDGE_s* edge)
{
    return edge != nullptr ? static_cast<fct_thread*>(DS_find_ephemeral(edge, FCT_thread_eph)) : nullptr;
}

vector point_of(VERTEX_s* v)
{
    if (v == nullptr || v->point == nullptr) return null_vector;
    return v->point->pvec;
}

// Writes a position into the knot's evaluation on the fins (all, or only
// `fin`) and into the net vertex where each such evaluation lies.
void set_knot_position(fct_knot* k, const vector& position, int fin, bool all_fins)
{
    // The evaluation is written even when the knot is not at a vertex; then there is just no net
    // vertex to move with it. With all_fins set, `fin` is ignored and may be -1.
    const int n = k->thread->fin_count;
    for (int f = 0; f < n; ++f) {
        if (!all_fins && f != fin) continue;
        k->evals[f].fvec.pvec = position;
        if (fct_vertex* v = vertex_at(k, f)) v->fvec.pvec = position;
    }
}

// Every strand of the face: loop, model halfedge, thread, fin index.
template <class Visit>
void each_strand(node* face, Visit visit)
{
    // A seam edge is met once through each of its halfedges, each time with the fin index of that
    // halfedge, so visitors work on the right side of the seam. Loops whose first halfedge has no
    // edge are passed over, as they have no strand.
    auto* const f = reinterpret_cast<FACE_s*>(face);
    int loops = 0;
    for (LOOP_s* loop = f->loop; loop != nullptr && ++loops < ring_step_cap; loop = loop->next) {
        HALFEDGE_s* const first = loop->halfedge;
        if (first == nullptr || first->edge == nullptr) continue;
        HALFEDGE_s* he = first;
        int steps = 0;
        do {
            fct_thread* threads[3];
            FCT__halfedge_threads(threads, reinterpret_cast<node*>(he));
            for (fct_thread* t : threads) {
                if (t == nullptr) continue;
                const int i = FCT__fin_index(t, reinterpret_cast<node*>(he));
                if (i >= 0) visit(he, t, i);
            }
            he = he->forward;
        } while (he != nullptr && he != first && ++steps < ring_step_cap);
    }
}

// Whether the thread has a second fin on the same face (a seam).
bool is_seam(const fct_thread* t, int fin)
{
    // `fin` must be a valid index of the thread. Fins whose halfedge has no loop belong to no face
    // and can't make a seam.
    auto* const h = model(t->fins[fin].halfedge);
    if (h == nullptr || h->loop == nullptr) return false;
    for (int k = 0; k < t->fin_count; ++k) {
        if (k == fin) continue;
        auto* const o = model(t->fins[k].halfedge);
        if (o != nullptr && o->loop != nullptr && o->loop->face == h->loop->face) return true;
    }
    return false;
}

// The knots of a strand's walk: after its start knot up to its end knot.
template <class Visit>
void each_walk_knot(const fct_thread* t, int fin, Visit visit)
{
    // Leaving out the start knot keeps a corner shared by two consecutive strands from being
    // visited twice. With knots K0 to K3, a fin of the same sense gives K1, K2, K3 and one of
    // opposite sense gives K2, K1, K0. A thread whose first and last knots are the same gives
    // nothing.
    const bool same = t->fins[fin].same_sense;
    fct_knot* const start = same ? t->first_knot : t->last_knot;
    fct_knot* const end = same ? t->last_knot : t->first_knot;
    if (start == nullptr || start == end) return;
    int steps = 0;
    for (fct_knot* k = same ? start->next : start->prev; k != nullptr && ++steps < ring_step_cap;
         k = same ? k->next : k->prev) {
        visit(k);
        if (k == end) break;
    }
}

// Projects the net vertices of each run of temporary knots onto the line through the permanent
// knots on either side. With permanent knots at (0,0,0) and (10,0,0), a temporary vertex at
// (4,1,0) goes to (4,0,0). The line is taken from the knots' evaluations, so those must be final
// before this is called. The temporary knots' own evaluations stay as they were, and a run before
// the first or after the last permanent knot is left alone.
void straighten_temporary_knots(fct_thread* thread, node* halfedge)
{
    const int f = FCT__fin_index(thread, halfedge);
    if (f < 0) return;
    fct_knot* before = nullptr;  // the permanent knot before a run of temporaries
    bool run = false;
    int steps = 0;
    for (fct_knot* k = thread->first_knot; k != nullptr && ++steps < ring_step_cap; k = k->next) {
        if (!k->permanent) {
            run = true;
            continue;
        }
        // `before` still names the earlier permanent knot here; it may move on to k only after the
        // run between the two has been projected.
        if (run && before != nullptr) {
            const vector p = before->evals[f].fvec.pvec;
            const vector d = MAT_normalise(k->evals[f].fvec.pvec - p);
            for (fct_knot* m = before->next; m != nullptr && m != k; m = m->next)
                if (fct_vertex* v = vertex_at(m, f)) v->fvec.pvec = MAT_project_point_on_line(v->fvec.pvec, p, d);
        }
        before = k;
        run = false;
    }
}

// ---------------------------------------------------------------------------
// Vertex matching
// ---------------------------------------------------------------------------

[[noreturn]] void lost_thread(fct_halfedge* h, fct_thread* thread, bool primary)
{
    // Stops the matching by unwinding, because the walk has no sensible position to go on from.
    // Being marked noreturn, it lets next_vertex end without a return value.
    ERR_report("FCT", label, "next_vertex", ERR_severe, 0,
               "Can't find halfedge to vertex match\nfrom $s $fct_halfedge\n on $fct_thread",
               primary ? "primary" : "secondary", h, thread);
    throw ERR_unwind(ERR_record{}, -1);  // not reached: a severe report unwinds
}

bool of_thread(const fct_halfedge* k, const fct_thread* thread)
{
    return k->knot != nullptr && k->knot->thread == thread;
}

// Steps along the thread's boundary in one net, using colours and knots to choose among the edges
// at a vertex. The two nets are walked the same way along the thread but with opposite halfedges:
// a primary result leaves the current vertex, so the vertex ahead is its head; a secondary result
// arrives at the current vertex, so the vertex ahead is the head of its twin.
fct_halfedge* next_vertex(fct_halfedge* h, bool primary, fct_thread* thread)
{
    if (primary) {
        // Turns about the head of h and looks for the outer halfedge that arrives there with a
        // knot of the thread. Its twin lies inside and runs on to the next vertex.
        fct_halfedge* k = h;
        for (int steps = 0; k != nullptr && steps < ring_step_cap; ++steps) {
            if (!inside_colour(facet_of(k)) && k->other != nullptr && inside_colour(facet_of(k->other)) &&
                of_thread(k, thread))
                return k->other;
            k = turn(k);
            if (k == h) break;
        }
        lost_thread(h, thread, true);
    }
    // Turns about the tail of h, which is the vertex ahead of the secondary walk, and takes the
    // inner halfedge arriving there. This is why a caller starting from a located halfedge passes
    // its twin.
    fct_halfedge* const from = h->other;
    fct_halfedge* k = from;
    for (int steps = 0; k != nullptr && steps < ring_step_cap; ++steps) {
        if (inside_colour(facet_of(k)) && k->other != nullptr && !inside_colour(facet_of(k->other)) &&
            of_thread(k, thread))
            return k;
        k = turn(k);
        if (k == from) break;
    }
    lost_thread(h, thread, false);
}

// Splits `split` at a new vertex of `fvec`; the halves' knots keep the rule
// that a halfedge's knot is the knot at its head. The new first half.
fct_halfedge* split_for_match(fct_halfedge* split, const fct_fvec& fvec, fct_knot* inserted)
{
    // The twin's knot is read before the split because it has to move. If `split` runs V0 to V1
    // and N is the new vertex, then n runs V0 to N with the inserted knot, `split` runs N to V1
    // and keeps its own, the twin runs V1 to N and takes the inserted knot, and n's twin runs N to
    // V0 with the knot the twin had.
    fct_halfedge* const twin = split->other;
    fct_knot* const twin_knot = twin != nullptr ? twin->knot : nullptr;
    fct_halfedge* const n = FCT_make_vertex_on_edge(facet_of(split), split, &fvec);
    n->knot = inserted;
    n->vertex->imprinted = true;
    if (twin != nullptr) {
        twin->knot = inserted;
        n->other->knot = twin_knot;
    }
    return n;
}

// Chooses the data of a vertex about to be inserted on net `fin`. A permanent knot, or one with a
// `t`, has an evaluation there that can be used whole. Otherwise just the position is taken from
// the other net, and the remaining fields keep their null values.
fct_fvec matching_fvec(fct_knot* k, int fin, const vector& position)
{
    if (k != nullptr && (k->permanent || k->t != NULL_DOUBLE)) return k->evals[fin].fvec;
    fct_fvec f = FCT_null_fvec();
    f.pvec = position;
    return f;
}

// Inserts the secondary walk's vertex into the primary net before p's
// head; the secondary walk advances.
void insert_into_primary(fct_halfedge* p, fct_halfedge*& s, fct_thread* thread)
{
    // The vertex data must be taken before the secondary walk advances, while s's twin still ends
    // at the vertex ahead. After advancing, that vertex is the head of `advanced`, whose knot is
    // then located on fin 0. p needs no step: after the split it is the second half, running from
    // the new vertex to its old head.
    const fct_fvec f = matching_fvec(s->other->knot, 0, s->other->vertex->fvec.pvec);
    fct_halfedge* const advanced = next_vertex(s, false, thread);
    fct_knot* const k = advanced->knot;
    fct_halfedge* const n = split_for_match(p, f, k);
    FCT_set_knot_location(k, 0, FCT_at_vertex, n);
    s = advanced;
}

// Inserts the primary walk's vertex into the secondary net; the new
// halfedge is the secondary walk's new position.
void insert_into_secondary(fct_halfedge* p, fct_halfedge*& s)
{
    // s runs from the vertex ahead back to the current one, so the first half n ends at the new
    // vertex and is already the advanced position. p is not advanced here; the caller does so
    // afterwards, since p's head and knot are what is being copied.
    fct_knot* const k = p->knot;
    const fct_fvec f = matching_fvec(k, 1, p->vertex->fvec.pvec);
    fct_halfedge* const n = split_for_match(s, f, k);
    FCT_set_knot_location(k, 1, FCT_at_vertex, n);
    s = n;
}

// Merges the vertex sequences of both nets between permanent knots A and B, as in merging two
// sorted lists. Say the primary has vertices at 3 and 7, the secondary one at 5, and B lies at 10.
// 3 goes into the secondary, 5 into the primary and 7 into the secondary, after which both walks
// reach B. Failure returns false, and insertions already made remain.
bool vertex_match_strand(fct_knot* A, fct_knot* B, fct_thread* thread)
{
    // With no temporary knot between A and B there is nothing to match.
    if (B == A->next) return true;
    fct_vertex* const primary_target = vertex_at(B, 0);
    fct_vertex* const secondary_target = vertex_at(B, 1);
    // The walks start from A's net halfedges: only a location on an edge or
    // at a vertex names one (inside a facet it names the facet).
    const auto located_halfedge = [](const fct_knot* k, int fin) -> fct_halfedge* {
        const fct_where where = k->evals[fin].where;
        if (where != FCT_on_edge && where != FCT_at_vertex) return nullptr;
        return static_cast<fct_halfedge*>(k->evals[fin].what);
    };
    fct_halfedge* const primary_start = located_halfedge(A, 0);
    fct_halfedge* const secondary_at = located_halfedge(A, 1);
    if (primary_target == nullptr || secondary_target == nullptr || primary_start == nullptr ||
        secondary_at == nullptr || secondary_at->other == nullptr) {
        ERR_report("FCT", label, "vertex_match_strand", ERR_warning, 0, "Vertex matching has failed");
        return false;
    }
    fct_halfedge* p = next_vertex(primary_start, true, thread);
    fct_halfedge* s = next_vertex(secondary_at->other, false, thread);
    // Vertices are compared by their projection on this chord from A to B, which gives one common
    // order even when the two nets' points don't quite coincide.
    const vector d = MAT_normalise(primary_target->fvec.pvec - primary_start->vertex->fvec.pvec);
    // Two nets' grids may cross the edge a hair apart; their two vertices
    // are then one, or the facets between them would be needles.
    const double hair =
        FCT__merge_distance(distance_between(primary_target->fvec.pvec, primary_start->vertex->fvec.pvec));
    // Each step advances at least one walk by a vertex, so this bound ends a walk that would pass
    // its target and go on.
    const int limit = 2 * thread->n_knots;
    for (int step = 0; step < limit; ++step) {
        // The target tests come before the comparison with `hair`. A walk that has arrived waits
        // while the other's remaining vertices are inserted, and the vertex at B is thus never
        // averaged with a temporary vertex close to it.
        const bool p_there = p->vertex == primary_target;
        const bool s_there = s->other->vertex == secondary_target;
        if (p_there && s_there) return true;
        if (p_there) {
            insert_into_primary(p, s, thread);
            continue;
        }
        if (s_there) {
            insert_into_secondary(p, s);
            p = next_vertex(p, true, thread);
            continue;
        }
        // The lead of the primary's vertex over the secondary's along d. If positive, the
        // secondary's vertex comes first and is missing from the primary; if negative, the
        // reverse. With 7 against 5 the lead is 2, so the vertex at 5 is inserted into the
        // primary.
        const double h = dot(p->vertex->fvec.pvec - s->other->vertex->fvec.pvec, d);
        if (h > hair) {
            insert_into_primary(p, s, thread);
        } else if (h < -hair) {
            insert_into_secondary(p, s);
            p = next_vertex(p, true, thread);
        } else {
            // Near-coincident vertices are joined by position, with no split: heads at 5.000 and
            // 5.002 along the chord both go to 5.001 when `hair` is at least 0.002.
            fct_vertex* const pv = p->vertex;
            fct_vertex* const sv = s->other->vertex;
            const vector mean = (pv->fvec.pvec + sv->fvec.pvec) * 0.5;
            pv->fvec.pvec = mean;
            sv->fvec.pvec = mean;
            // The order matters. Once s has advanced, its head is the merged vertex, while p's
            // head still is; only at that moment can each walk's knot be located on the opposite
            // net. Advancing p first would tie the secondary's knot to the following vertex.
            s = next_vertex(s, false, thread);
            if (p->knot != nullptr) FCT_set_knot_location(p->knot, 1, FCT_at_vertex, s);
            if (s->knot != nullptr) FCT_set_knot_location(s->knot, 0, FCT_at_vertex, p);
            p = next_vertex(p, true, thread);
        }
    }
    ERR_report("FCT", label, "vertex_match_strand", ERR_warning, 0, "Vertex matching has failed");
    return false;
}

// ---------------------------------------------------------------------------
// Smoothing folds
// ---------------------------------------------------------------------------

void smooth_vertex(fct_halfedge* h)
{
    // Moves the vertex to the mean of its neighbours, weighted by inverse distance, so near ones
    // count more. For a vertex at 0 with neighbours at -1 and 3, the sum is -1 + 1 and the vertex
    // stays, where a plain mean would move it to 1. Vertices whose `singular` is not 'X' are left
    // alone.
    fct_vertex* const v = h->vertex;
    if (v->fvec.singular != 'X') return;
    const double res = RES_linear();
    vector sum{0, 0, 0};
    double weight = 0.0;
    fct_halfedge* k = h;
    for (int steps = 0; k != nullptr && steps < ring_step_cap; ++steps) {
        if (k->other == nullptr) break;
        const vector& q = k->other->vertex->fvec.pvec;
        const double dist = distance_between(q, v->fvec.pvec);
        // A neighbour within linear resolution is left out, since its weight would be huge or a
        // division by zero. If no neighbour counts, the weight stays 0 and the vertex keeps its
        // place.
        if (dist > res) {
            sum = sum + q * (1.0 / dist);
            weight += 1.0 / dist;
        }
        // The cached data of the facets around the vertex depend on its position and would be
        // stale after the move below.
        FCT_clear_facet_caches(facet_of(k));
        k = turn(k);
        if (k == h) break;
    }
    if (weight > res) v->fvec.pvec = sum * (1.0 / weight);
}

// The distinct non-black facets at which the knots of the face's strands
// lie, in a temporary pointer list.
LIST_s* facets_at_knots(node* face)
{
    // The caller owns the list and must free it with LIS_free. The set is needed only while the
    // list is built.
    LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
    std::unordered_set<const void*> listed;  // spares a walk of the list per knot
    each_strand(face, [&](HALFEDGE_s*, fct_thread* t, int i) {
        each_walk_knot(t, i, [&](fct_knot* k) {
            if (k->evals[i].what == nullptr) return;
            if (k->evals[i].where != FCT_at_vertex && k->evals[i].where != FCT_on_edge) return;
            fct_facet* const f = facet_of(static_cast<fct_halfedge*>(k->evals[i].what));
            if (listed.insert(f).second) LIS_append_pointer(list, f);
        });
    });
    return list;
}

// Removes spurs and zero-length edges without knots in the listed facets.
// A facet that disappears is kept black (never freed here), so that the
// list never names freed memory.
void remove_degenerate_edges(LIST_s* facets)
{
    const double res = RES_linear();
    const int n = facets->list_length;
    for (int i = 1; i <= n; ++i) {
        auto* facet = reinterpret_cast<fct_facet*>(LIS_pointer_at(facets, i));
        // One edge is removed per round and the search starts again, because killing an edge
        // changes the ring that FCT_each_halfedge walks. The facet itself may vanish, so its
        // colour and loop are tested anew each time.
        for (int rounds = 0; rounds < ring_step_cap; ++rounds) {
            if (facet->colour == FCT_black || facet->loop == nullptr) break;
            fct_halfedge* victim = nullptr;
            FCT_each_halfedge(facet, [&](fct_halfedge* h) {
                if (victim != nullptr || h->knot != nullptr || h->other == nullptr) return;
                // A spur is an edge whose two halfedges follow each other in the same ring. A
                // short edge qualifies only when its sides lie in different loops, and a halfedge
                // with a knot is never chosen, so the thread's knots keep the halfedges they name.
                const bool spur = h->other == h->forward || h->other == h->backward;
                const bool short_edge = distance_between(h->vertex->fvec.pvec, h->backward->vertex->fvec.pvec) <= res &&
                                        h->other->loop != h->loop;
                if (spur || short_edge) victim = h;
            });
            if (victim == nullptr) break;
            FCT_kill_edge(victim, false, false);
        }
    }
}

// ---------------------------------------------------------------------------
// Coarse edges
// ---------------------------------------------------------------------------

bool refine_coarse_facet(fct_facet* facet, bool refine)
{
    // Looks for one place where the facet's boundary crosses or touches itself in fspace and, if
    // `refine` is set, refines the edges there. It handles one place per call and returns true, so
    // callers repeat it until it returns false. With `refine` unset it only tests.
    bool found = false;
    FCT_each_halfedge(facet, [&](fct_halfedge* p) {
        // At least one edge of the pair must carry a knot. The visitor can't break off the walk,
        // so `found` turns the remaining visits into no-ops; this also keeps edges from being
        // tested against a ring that has just been refined.
        if (found || p->knot == nullptr) return;
        FCT_each_halfedge(facet, [&](fct_halfedge* s) {
            if (found || s == p) return;
            fct_vertex* const ps = p->backward->vertex;
            fct_vertex* const pe = p->vertex;
            fct_vertex* const ss = s->backward->vertex;
            fct_vertex* const se = s->vertex;
            // Edges that share a vertex meet there by construction, which must not count as a
            // crossing.
            if (ps == ss || ps == se || pe == ss || pe == se) return;
            fct_line a{&ps->fvec, p->backward, &pe->fvec, p};
            fct_line b{&ss->fvec, s->backward, &se->fvec, s};
            fct_x_locn x[2] = {};
            const int r = FCT__fspace_line_x_line(x, &a, &b, facet);
            if (r == 1 || r == 3) {
                found = true;
                if (refine) {
                    FCT__refine_halfedge(p);
                    FCT__refine_halfedge(s);
                }
            } else if (r == 2) {
                // A single touch between two ends needs no refinement. If an end of s touches the
                // inside of p, p is too coarse and is refined; otherwise s is.
                const bool both_ends = x[0].a_where == FCT_at_vertex && x[0].b_where == FCT_at_vertex;
                if (both_ends) return;
                found = true;
                if (refine) FCT__refine_halfedge(x[0].b_where == FCT_at_vertex ? p : s);
            }
        });
    });
    if (found) return true;
    // The first loop is the outer one and the rest are holes. A hole whose first vertex falls
    // outside the facet shows that an outer edge cuts across it, so the edge nearest that vertex
    // is refined.
    for (fct_loop* hole = facet->loop != nullptr ? facet->loop->next : nullptr; hole != nullptr; hole = hole->next) {
        if (hole->halfedge == nullptr) continue;
        const vector point = hole->halfedge->vertex->fvec.pvec;
        void* what = nullptr;
        if (FCT__fspace_point_in_facet(&what, point, facet, hole) != FCT_outside_facet) continue;
        fct_halfedge* const nearest = nearest_facet_edge(point, facet, hole);
        if (nearest == nullptr) return false;
        if (refine) FCT__refine_halfedge(nearest);
        return true;
    }
    return false;
}

// Smoothing and coarse refinement skip planar faces. A face without a surface does not count as
// planar.
bool on_plane(node* face)
{
    node* const surface = reinterpret_cast<FACE_s*>(face)->surface;
    return surface != nullptr && DS_node_type(surface) == PLANE_nt;
}

fct_net* net_of(node* face) { return static_cast<fct_net*>(DS_find_ephemeral(face, FCT_net_eph)); }

}  // namespace

// Brings net vertices at knots to common positions for the edge's thread and its spikes. With
// all_fins it treats every one of these threads that has a net on all its fins; without it, only a
// tolerant edge thread without spikes, and only on the fin of `halfedge`. The result is true even
// when there is nothing to crimp.
bool FCT__crimp_halfedge(node* halfedge, bool all_fins)
{
    HALFEDGE_s* const h = model(halfedge);
    EDGE_s* const e = h != nullptr ? h->edge : nullptr;
    fct_thread* const thread = edge_thread(e);
    if (thread == nullptr || e->halfedge == nullptr) return true;
    const int i = FCT__fin_index(thread, halfedge);
    VERTEX_s* const v1 = e->halfedge->vertex;
    VERTEX_s* const v0 = e->halfedge->other != nullptr ? e->halfedge->other->vertex : nullptr;
    // A tolerance on the edge or on either end vertex makes the edge tolerant. Only then are knots
    // pulled to the model vertices, and only then is the edge's own thread crimped at all; spikes
    // are crimped in either case.
    const bool tolerant = e->tolerance != NULL_DOUBLE || (v0 != nullptr && v0->tolerance != NULL_DOUBLE) ||
                          (v1 != nullptr && v1->tolerance != NULL_DOUBLE);
    fct_thread* const backward = thread->backward_spike;
    fct_thread* const forward = thread->forward_spike;

    // Whether a spike's end knot at the edge's vertex is its last knot: its
    // first fin belongs to e and runs against its halfedge's sense.
    const auto spike_flipped = [&](const fct_thread* spike) {
        auto* const fh = model(spike->fins[0].halfedge);
        return spike->fin_count > 0 && fh != nullptr && fh->edge == e &&
               spike->fins[0].same_sense != (fh->sense == '+');
    };

    for (fct_thread* t : {backward, static_cast<fct_thread*>(thread), forward}) {
        if (t == nullptr) continue;
        const bool is_edge_thread = t == thread;
        if (is_edge_thread && !tolerant) continue;
        int fin = -1;
        if (all_fins) {
            bool nets = true;
            for (int k = 0; k < t->fin_count; ++k)
                if (t->fins[k].net == nullptr) nets = false;
            if (!nets) continue;
        } else {
            if (!is_edge_thread || i < 0 || t->fins[i].net == nullptr || backward != nullptr || forward != nullptr)
                continue;
            fin = i;
        }
        if (t->first_knot == nullptr) continue;

        // An edge that closes on one vertex is left out, as are edges lacking a vertex at either
        // end.
        if (tolerant && v0 != v1 && v0 != nullptr && v1 != nullptr) {
            if (is_edge_thread) {
                // An end of the edge thread is pinned to its model vertex only where no spike
                // continues from it. Where there is one, the spike reaches the vertex and is
                // pinned instead.
                if (backward == nullptr) set_knot_position(t->first_knot, point_of(v0), fin, all_fins);
                if (forward == nullptr) set_knot_position(t->last_knot, point_of(v1), fin, all_fins);
            } else {
                const bool flipped = spike_flipped(t);
                const bool at_start = t == backward;
                VERTEX_s* const own = at_start ? v0 : v1;
                VERTEX_s* const far = at_start ? v1 : v0;
                // A backward spike starts at v0, so its first knot is the near end; a forward
                // spike finishes at v1, so its last knot is. A flipped spike swaps these: a
                // flipped forward spike has its first knot at v1.
                fct_knot* const near_end = at_start != flipped ? t->first_knot : t->last_knot;
                fct_knot* const far_end = near_end == t->first_knot ? t->last_knot : t->first_knot;
                set_knot_position(near_end, point_of(own), fin, all_fins);
                // With a null edge thread and no spike at the opposite end, this spike alone spans
                // the edge, so its far end must be pinned to the other vertex too.
                if (thread->type == FCT_thread_null && (at_start ? forward == nullptr : backward == nullptr))
                    set_knot_position(far_end, point_of(far), fin, all_fins);
            }
        }
        int steps = 0;
        for (fct_knot* k = t->first_knot; k != nullptr && k != t->last_knot && ++steps < ring_step_cap; k = k->next) {
            if (!k->permanent) continue;
            // Fin 0's evaluation is the master position, even when another fin is being crimped;
            // in that case fin 0 is only read. This runs after the ends have been pinned, so
            // pinned positions are what spreads.
            const vector position = k->evals[0].fvec.pvec;
            for (int f = 0; f < t->fin_count; ++f) {
                if (!all_fins && f != fin) continue;
                if (f != 0) k->evals[f].fvec.pvec = position;
                if (fct_vertex* v = vertex_at(k, f)) v->fvec.pvec = position;
            }
        }
        // Straightening comes last because its lines run through the permanent knots' evaluations,
        // which the steps above have just set on each fin.
        if (all_fins && is_edge_thread && tolerant) {
            for (int f = 0; f < t->fin_count; ++f) {
                auto* const fh = model(t->fins[f].halfedge);
                if (fh != nullptr && fh->loop != nullptr) straighten_temporary_knots(t, t->fins[f].halfedge);
            }
        }
    }
    return true;
}

// Crimps one fin at a time, that of the face's own halfedges, so the nets of neighbouring faces
// are not moved.
bool FCT__crimp_face(node* face)
{
    auto* const f = reinterpret_cast<FACE_s*>(face);
    int loops = 0;
    for (LOOP_s* loop = f->loop; loop != nullptr && ++loops < ring_step_cap; loop = loop->next) {
        HALFEDGE_s* const first = loop->halfedge;
        if (first == nullptr || first->edge == nullptr) continue;
        HALFEDGE_s* he = first;
        int steps = 0;
        do {
            FCT__crimp_halfedge(reinterpret_cast<node*>(he), false);
            he = he->forward;
        } while (he != nullptr && he != first && ++steps < ring_step_cap);
    }
    return true;
}

// Nets without temporary knots are skipped, as there would be no vertex to straighten. The strands
// cover spikes as well as edge threads.
bool FCT__straighten_face_strands(node* face)
{
    fct_net* const net = net_of(face);
    if (net == nullptr || !net->temporary_knots) return true;
    each_strand(face, [&](HALFEDGE_s* he, fct_thread* t, int) {
        straighten_temporary_knots(t, reinterpret_cast<node*>(he));
    });
    return true;
}

bool FCT__vertex_match_thread(fct_thread* thread)
{
    // Matching needs exactly two fins with a net on each. For other threads there is nothing to
    // do, which counts as success and leaves the marks untouched.
    if (thread == nullptr || thread->fin_count != 2 || thread->fins[0].net == nullptr ||
        thread->fins[1].net == nullptr)
        return true;
    thread->vx_start_mark = DS_temp_mark();
    bool all = true;
    fct_knot* a = thread->first_knot;
    while (a != nullptr && !a->permanent) a = a->next;
    int steps = 0;
    // Each pair of consecutive permanent knots bounds one strand, and the end of one is the start
    // of the next. The first strand that fails ends the loop, so later strands are then left
    // unmatched.
    while (a != nullptr && ++steps < ring_step_cap) {
        fct_knot* b = a->next;
        while (b != nullptr && !b->permanent) b = b->next;
        if (b == nullptr) break;
        if (!vertex_match_strand(a, b, thread)) {
            all = false;
            break;
        }
        a = b;
    }
    // Set after success and after a failed strand alike. An unwind from next_vertex passes over
    // this line, leaving the end mark unset by this call.
    thread->vx_end_mark = DS_temp_mark();
    return all;
}

// Seeds colours along the boundary, then spreads green inwards through amber facets. Red and black
// facets stop the spread. Vertex matching relies on the result to find its way.
bool FCT__colour_imprinted_net(node* face)
{
    fct_net* const net = net_of(face);
    if (net == nullptr) return true;
    // The facets turned green, in the order they turned: the spreading
    // pass below walks this list while it grows. A facet is listed once;
    // the set answers "already listed?" without a walk of the list.
    std::vector<fct_facet*> listed;
    std::unordered_set<const fct_facet*> seen;
    auto list_once = [&](fct_facet* f) {
        if (seen.insert(f).second) listed.push_back(f);
    };
    if (FCT_run_data()->crimp) {
        each_strand(face, [&](HALFEDGE_s*, fct_thread* t, int i) {
            // Both sides of a seam lie in the same face, so colouring one of them red would
            // wrongly cut the interior.
            if (is_seam(t, i)) return;
            each_walk_knot(t, i, [&](fct_knot* k) {
                if (k->evals[i].what == nullptr) return;
                if (k->evals[i].where != FCT_at_vertex && k->evals[i].where != FCT_on_edge) return;
                auto* const h = static_cast<fct_halfedge*>(k->evals[i].what);
                fct_facet* const inside = facet_of(h);
                if (inside->colour != FCT_black) {
                    inside->colour = FCT_green;
                    list_once(inside);
                }
                // The facet across the edge becomes red, the barrier for the spread. A facet met
                // at several knots keeps the last colour given; one listed while green may thus be
                // red later, and the spreading pass checks the colour again for that reason.
                if (h->other != nullptr && h->other->loop != h->loop) {
                    fct_facet* const across = facet_of(h->other);
                    if (across->colour != FCT_black && across != inside) across->colour = FCT_red;
                }
            });
        });
    }
    // With crimping switched off, or with no knot that gives a seed, there is no boundary to
    // separate inside from outside, so the whole net counts as inside.
    if (listed.empty()) {
        for (fct_facet* f = net->facet; f != nullptr; f = f->next)
            if (f->colour != FCT_black) f->colour = FCT_green;
        return true;
    }
    // An index is used because list_once may reallocate the vector during the loop, which would
    // invalidate iterators.
    for (std::size_t n = 0; n < listed.size() && n + 1 < static_cast<std::size_t>(ring_step_cap); ++n) {
        fct_facet* const facet = listed[n];
        if (facet->colour != FCT_green || facet->loop == nullptr) continue;
        fct_halfedge* const first = facet->loop->halfedge;
        // A two-sided green facet is merged away through a side without a knot; if both sides
        // carry knots it stays. The kill may consume this facet, hence the second test of colour
        // and loop before its ring is walked.
        if (first != nullptr && first->forward->forward == first) {
            fct_halfedge* const bare = first->knot == nullptr ? first : first->forward->knot == nullptr ? first->forward
                                                                                                        : nullptr;
            if (bare != nullptr && bare->other != nullptr) FCT_kill_edge(bare, true, false);
            if (facet->colour != FCT_green || facet->loop == nullptr) continue;
        }
        FCT_each_halfedge(facet, [&](fct_halfedge* h) {
            if (h->other == nullptr) return;
            // An amber sliver across the side is collapsed and the side looked at again, as h then
            // has a new twin. With two slivers in front of a triangle, two are killed and the
            // third pass turns the triangle green.
            for (int guard = 0; guard < ring_step_cap; ++guard) {
                fct_halfedge* const across_h = h->other;
                if (across_h == nullptr) return;
                fct_facet* const across = facet_of(across_h);
                if (across == facet || across->colour != FCT_amber) return;
                fct_loop* const al = across->loop;
                const bool digon = al != nullptr && al->next == nullptr && al->halfedge != nullptr &&
                                   al->halfedge->forward->forward == al->halfedge;
                if (!digon) {
                    across->colour = FCT_green;
                    list_once(across);
                    return;
                }
                FCT_kill_digon(across);
            }
        });
    }
    return true;
}

void FCT__smooth_folds(node* face)
{
    fct_net* const net = net_of(face);
    if (net == nullptr || on_plane(face) || !net->temporary_knots) return;
    const FCT_control* const control = FCT_run_data()->control;
    double a = 0.4;
    // An angle tolerance of exactly 0 stands for 120 degrees rather than for a zero limit.
    if (control != nullptr && control->surface_tolerances_set)
        a = control->surface_angle_tolerance == 0.0 ? 2.0943951023931953 : control->surface_angle_tolerance;
    // Sides count as folds when the normals' dot product is below this. The default 0.4 gives cos
    // 0.8, about 0.70, so normals more than some 46 degrees apart. With 120 degrees the doubled
    // angle is 240, whose cosine is -0.5, so only normals over 120 degrees apart count.
    const double c = std::cos(2.0 * a);

    LIST_s* facets = facets_at_knots(face);
    const int n = facets->list_length;
    {
        DS_traverse_scope claim;
        // Without a claimed traverse bit no vertex can be marked, so smoothing is skipped; the
        // degenerate edges below are still removed.
        if (claim.claimed()) {
            const int bit = claim.bit();
            const auto mark = [&](fct_vertex* v, bool on) {
                if (on)
                    DS_traverse_set(reinterpret_cast<node*>(v), bit);
                else
                    DS_traverse_unset(reinterpret_cast<node*>(v), bit);
            };
            for (int i = 1; i <= n; ++i) {
                auto* const facet = reinterpret_cast<fct_facet*>(LIS_pointer_at(facets, i));
                const vector normal = FCT_facet_normal(facet);
                // The first pass only marks, moving nothing, so all folds are judged on the same
                // geometry.
                FCT_each_halfedge(facet, [&](fct_halfedge* h) {
                    if (h->knot != nullptr || h->other == nullptr) return;
                    fct_facet* const across = facet_of(h->other);
                    // The exterior facet is no neighbour to fold against:
                    // its normal is the reverse of the net's, so every side
                    // on the net's border would read as a fold and its
                    // vertices would be pulled off the border.
                    if (across->colour == FCT_black) return;
                    if (dot(normal, FCT_facet_normal(across)) < c) {
                        mark(h->vertex, true);
                        mark(h->backward->vertex, true);
                    }
                });
            }
            // Unmarks both ends of every edge that holds a boundary knot. This must follow the
            // whole marking pass, or a later facet could mark a boundary vertex again and it would
            // be pulled off the model edge.
            each_strand(face, [&](HALFEDGE_s*, fct_thread* t, int i) {
                each_walk_knot(t, i, [&](fct_knot* k) {
                    if (k->evals[i].what == nullptr) return;
                    if (k->evals[i].where != FCT_at_vertex && k->evals[i].where != FCT_on_edge) return;
                    auto* const h = static_cast<fct_halfedge*>(k->evals[i].what);
                    mark(h->vertex, false);
                    mark(h->backward->vertex, false);
                });
            });
            for (int i = 1; i <= n; ++i) {
                auto* const facet = reinterpret_cast<fct_facet*>(LIS_pointer_at(facets, i));
                FCT_each_halfedge(facet, [&](fct_halfedge* h) {
                    // Clearing the mark right after the move means a vertex shared by several
                    // listed facets is smoothed once, and no bit is left set. Vertices smoothed
                    // later already see the new positions of earlier ones.
                    if (!DS_traverse_is_set(reinterpret_cast<node*>(h->vertex), bit)) return;
                    smooth_vertex(h);
                    mark(h->vertex, false);
                });
            }
        }
    }
    // Done after smoothing, because moved vertices may now lie within resolution of each other.
    remove_degenerate_edges(facets);
    LIS_free(facets);
}

// Refines green facets flagged as possibly coarse until refine_coarse_facet finds nothing more,
// the facet stops being green, or the tries run out. Using up the tries gives a warning, not a
// failure, and the next facet is still treated.
bool FCT__refine_coarse_edges(node* face)
{
    fct_net* const net = net_of(face);
    if (net == nullptr || on_plane(face)) return true;
    for (fct_facet* facet = net->facet; facet != nullptr; facet = facet->next) {
        if (facet->colour != FCT_green || !facet->may_be_coarse) continue;
        int tries = 0;
        while (tries < coarse_tries && facet->colour == FCT_green && refine_coarse_facet(facet, true)) ++tries;
        if (tries == coarse_tries)
            ERR_report("FCT", label, "FCT__refine_coarse_edges", ERR_warning, 0,
                       "Can't refine coarse edges of facet $p after $d tries\n$fct_facet", facet, coarse_tries, facet);
    }
    return true;
}
