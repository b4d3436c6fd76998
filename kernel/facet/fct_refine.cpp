// FCT_REFINE: refinement of threads and loops, and spike threads.
//
// Before a face's threads are imprinted on its net their chords, seen in
// the face's parameter space, must not cross each other nor swallow a
// smaller loop, and must follow their curves where the net's grid needs it.
// This module divides segments (adds knots) and, where two threads meet at
// a shared vertex, deletes the knot next to it, until that holds; where two
// edges leave a vertex together it cuts both threads back and hands the
// common run to a spike thread. It also splits single net halfedges at
// their parametric middle.
//
// Invariants kept:
// - every change of a thread's knots marks the nets of its fin entries as
//   not `refined` and sets the caller's changed flag;
// - knots added by divisions and halfedge splits are temporary; knots added
//   by marching (missing loops) and at run ends of spikes are permanent;
// - every iteration is bounded: 3 passes for curve trimming, 10 tries per
//   segment for missing loops, 200 times the larger knot count per thread
//   pair, and a deletion budget of the two threads' knot counts;
// - a spike thread has exactly two knots, from the vertex to the end of the
//   run, and fin entries for the halfedges of both edges on other faces.

#include "kernel/facet/fct.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>
#include <vector>

namespace {

constexpr const char* label = "FCT_REFINE";
// Bounds the walks along linked rings and chains: after 1,048,576 steps a walk stops even if the
// ring never comes back to its start, so a broken chain ends in a partial walk and not in a hang.
constexpr int walk_cap = 1 << 20;
// About 1.6e-14. A box scale at or below it is not divided by in fin_boxes_overlap, and that
// direction then cannot prove two boxes apart.
constexpr double small_real = 9.0 / 562949953421312.0;  // 9 * 2^-49

bool is_null(double x) { return x == NULL_DOUBLE; }

// Component differences under 1e-18 count as exactly zero, so two points apart by no more than
// that give exactly 0 and not a tiny rest.
double distance_squared(const vector& a, const vector& b)
{
    double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    if (std::fabs(dx) < 1e-18) dx = 0;
    if (std::fabs(dy) < 1e-18) dy = 0;
    if (std::fabs(dz) < 1e-18) dz = 0;
    return dx * dx + dy * dy + dz * dz;
}
double distance(const vector& a, const vector& b) { return std::sqrt(distance_squared(a, b)); }
// Compares squares and so needs no root, which means d must not be negative: its sign is lost. The
// test is strict: points exactly d apart are not farther, so `coincide` includes its own boundary.
bool farther_than(const vector& a, const vector& b, double d) { return distance_squared(a, b) > d * d; }
bool coincide(const vector& a, const vector& b) { return !farther_than(a, b, RES_linear()); }

HALFEDGE_s* as_halfedge(node* h) { return reinterpret_cast<HALFEDGE_s*>(h); }

// The thread hangs on the model edge, not on the halfedge, so both halfedges of an edge give the
// same thread. refine_loop_pair relies on this to tell the two sides of a seam from two real
// neighbours.
fct_thread* thread_of(const HALFEDGE_s* h)
{
    if (h == nullptr || h->edge == nullptr) return nullptr;
    return static_cast<fct_thread*>(DS_find_ephemeral(h->edge, FCT_thread_eph));
}

// A thread has one fin entry per model halfedge it serves, and the index also picks the evaluation
// in its knots (`evals[fin]`). -1 stands for a null thread or a halfedge the thread has no entry
// for; callers must test it before indexing.
int fin_of(const fct_thread* t, const HALFEDGE_s* h)
{
    if (t == nullptr) return -1;
    for (int i = 0; i < t->fin_count; ++i)
        if (t->fins[i].halfedge == reinterpret_cast<const node*>(h)) return i;
    return -1;
}

FACE_s* face_of(const HALFEDGE_s* h) { return h != nullptr && h->loop != nullptr ? h->loop->face : nullptr; }

fct_net* net_of_face(const FACE_s* face)
{
    return face == nullptr ? nullptr : static_cast<fct_net*>(DS_find_ephemeral(face, FCT_net_eph));
}

double tolerance_or_half_precision(double t) { return is_null(t) ? 0.5 * RES_session_linear() : t; }

// The threads of a model halfedge with its fin index in each: spike at its
// start, own thread, spike at its end (`reversed`: the spikes swapped).
int threads_of_halfedge(const HALFEDGE_s* h, fct_thread* out[3], int fins[3], bool reversed = false)
{
    return FCT__threads_of_halfedge(h, out, fins, reversed);
}

// The halfedges of a loop in ring order (at most `walk_cap`).
template <class Visit>
bool each_halfedge(LOOP_s* loop, Visit visit)
{
    HALFEDGE_s* const first = loop->halfedge;
    HALFEDGE_s* h = first;
    int steps = 0;
    while (h != nullptr && steps++ < walk_cap) {
        // The next halfedge is read after the visit, so the visitor may work on `h` but must leave
        // its ring links in order. A false from the visitor ends the walk at once; callers that
        // need a reason carry it out in a captured flag.
        if (!visit(h)) return false;
        h = h->forward;
        if (h == first) break;
    }
    return true;
}

fct_loop_data* loop_data_of(LOOP_s* loop) { return static_cast<fct_loop_data*>(DS_find_ephemeral(loop, FCT_loop_data)); }

// A loop without data of its own takes part; data has to say explicitly that its threads are not
// to be refined.
bool loop_takes_part(LOOP_s* loop)
{
    const fct_loop_data* data = loop_data_of(loop);
    return data == nullptr || data->refine_threads;
}

// Goes over the fins on other faces too: a thread's knots are shared by the faces around its edge,
// so a knot added for one face also makes the neighbouring nets out of date.
void mark_thread_nets_unrefined(fct_thread* t)
{
    for (int i = 0; i < t->fin_count; ++i)
        if (t->fins[i].net != nullptr) t->fins[i].net->refined = false;
}

bool surface_is_plane(const FACE_s* face)
{
    return face != nullptr && face->surface != nullptr && DS_node_type(face->surface) == PLANE_nt;
}

// Settles singular parameters, periods and closed seams of two evaluations
// so that the segment between them is the short way in the net.
void settle_pair(fct_fvec* k, fct_fvec* n, const fct_net* net, const char* routine)
{
    // At a singular point one parameter is arbitrary, so it is taken from the other end. The
    // segment then runs along a line of constant parameter there instead of slanting to a
    // meaningless value. If the other end has no value either, the parameter stays null and is
    // caught below.
    if (k->singular == 'u' && !is_null(n->u)) k->u = n->u;
    if (k->singular == 'v' && !is_null(n->v)) k->v = n->v;
    if (n->singular == 'u' && !is_null(k->u)) n->u = k->u;
    if (n->singular == 'v' && !is_null(k->v)) n->v = k->v;
    // After the report both evaluations keep their null parameters, so callers have to test for
    // null again before they take a middle.
    if (is_null(k->u) || is_null(k->v) || is_null(n->u) || is_null(n->v)) {
        const bool k_first = is_null(k->u) || is_null(k->v);
        ERR_report("FCT", label, routine, ERR_mild_internal, 0, "Can't get non-singular pt from $fct_fvec and $fct_fvec",
                   k_first ? k : n, k_first ? n : k);
        return;
    }
    const double r = RES_linear();
    auto settle = [&](double& a, double& b, double period, interval closed) {
        // Moves `a` by whole periods to the copy nearest to `b`; `b` stays. With period 10, a = 9
        // and b = 1, floor(-0.8 + 0.5) is -1, so a becomes -1 and the segment has length 2 instead
        // of 8.
        if (!is_null(period)) a += std::floor((b - a) / period + 0.5) * period;
        if (!interval_is_null(closed)) {
            const double h = (closed.high - closed.low) / 2;
            // On a closed direction only a value lying on the seam may change sides. With the
            // range 0 to 10, a = 0 and b = 9, the gap 9 exceeds half the range, so a becomes 10
            // and the gap 1. `b` gets its turn below only if the gap is still too wide.
            if (std::fabs(a - b) > h) {
                if (std::fabs(a - closed.low) <= r)
                    a = closed.high;
                else if (std::fabs(a - closed.high) <= r)
                    a = closed.low;
            }
            if (std::fabs(a - b) > h) {
                if (std::fabs(b - closed.low) <= r)
                    b = closed.high;
                else if (std::fabs(b - closed.high) <= r)
                    b = closed.low;
            }
        }
    };
    settle(k->u, n->u, net->u_period, net->closed_uu);
    settle(k->v, n->v, net->v_period, net->closed_vv);
}

// Evaluates one new knot on the fin; true unless the visit gave 4.
bool visit_knot(fct_knot* knot, fct_thread* t, int fin)
{
    return FCT__visit_strand_on_surface(knot, knot, t->fins[fin].halfedge, t) != 4;
}

void grow_fin_box(fct_thread* t, fct_knot* from, fct_knot* to, int fin)
{
    interval box[2];
    double us = NULL_DOUBLE, vs = NULL_DOUBLE;
    FCT__pspace_ext_thread_box(box, &us, &vs, t, from, to, fin, true);
}

}  // namespace

// ---------------------------------------------------------------------------
// Backward loops
// ---------------------------------------------------------------------------

bool FCT__refine_backward_loops(bool* changed, node* face)
{
    // A thread of two knots is a single chord. In a loop of two curved edges, say two half
    // circles, both chords would lie on one another and enclose nothing, so the loop would have no
    // direction to tell. One knot in between gives such a thread a bend.
    auto* f = reinterpret_cast<FACE_s*>(face);
    bool result = true;
    int loops = 0;
    for (LOOP_s* loop = f->loop; loop != nullptr && loops++ < walk_cap; loop = loop->next) {
        if (!loop_takes_part(loop)) continue;
        each_halfedge(loop, [&](HALFEDGE_s* h) {
            if (h->edge == nullptr) return true;
            fct_thread* threads[3];
            int fins[3];
            const int n = threads_of_halfedge(h, threads, fins);
            for (int i = 0; i < n; ++i) {
                fct_thread* const t = threads[i];
                bool sense = true;
                node* const curve = QTP_unbounded_curve_of_edge(&sense, h->edge);
                if (curve == nullptr)
                    ERR_report("FCT", label, "FCT__refine_backward_loops", ERR_severe, 0, "Curve of edge is unobtainable");
                // A straight edge on a plane is its own chord, in space and in parameters alike,
                // so another knot would add nothing.
                if (DS_node_type(curve) == LINE_nt && surface_is_plane(f)) continue;
                if (t->type != FCT_thread_edge || t->forward_spike != nullptr || t->backward_spike != nullptr ||
                    t->fins[fins[i]].const_parm != FCT_neither_parm)
                    continue;
                // Makes the pass settle by itself: a thread divided once has three knots, and a
                // later call passes it by without setting the changed flag.
                if (t->n_knots != 2) continue;
                if (!FCT__divide_segment(t->last_knot, true)) continue;
                *changed = true;
                mark_thread_nets_unrefined(t);
                result = visit_knot(t->last_knot->prev, t, fins[i]);
            }
            return true;
        });
    }
    return result;
}

// ---------------------------------------------------------------------------
// Refinement for curve trimming
// ---------------------------------------------------------------------------

namespace {

// Whether the parameter span from a to b crosses one of the ascending grid
// values (a period, when set, repeats them).
bool segment_crosses_grid_lines(const double* values, int count, double period, double a, double b)
{
    const double r = RES_linear();
    // Without grid lines there is nothing to rule a segment out by, so it counts as crossing and
    // the caller goes on to measure it.
    if (count == 0) return true;
    if (std::fabs(b - a) <= r) return false;
    double lo = std::min(a, b), hi = std::max(a, b);
    if (!is_null(period) && period > 0) {
        const double last = values[count - 1], first = values[0];
        if (!(lo < last - r)) {
            const double k = std::floor((lo - (last - r)) / period) + 1;
            lo -= k * period;
            hi -= k * period;
        }
        if (!(hi > first + r)) {
            const double k = std::floor((first + r - hi) / period) + 1;
            lo += k * period;
            hi += k * period;
        }
    }
    int h = count - 1;
    for (int i = 0; i < count; ++i)
        if (values[i] > lo + r) {
            h = i;
            break;
        }
    for (int j = h; j < count; ++j)
        if (values[j] > hi + r) return h < j;
    return !is_null(period);
}

// Compares the surface point at the parameter middle of each segment with the thread's curve
// between the two knots, and divides where they are farther apart than the tolerance. False comes
// back only when a new knot cannot be evaluated; a face without a net counts as done.
bool refine_thread_for_curve_trim(bool* changed, fct_thread* t, int fin, HALFEDGE_s* h, FACE_s* face,
                                  double chord_tolerance)
{
    fct_net* const net = net_of_face(face);
    if (net == nullptr) return true;
    // The larger tolerance wins, so an edge that is itself known only loosely is not refined
    // beyond its own precision.
    const double tolerance = std::max(tolerance_or_half_precision(h->edge->tolerance), chord_tolerance);
    // The grid stays null for the other kinds of net, and then each segment is measured. With a
    // grid, a segment inside one cell in both directions is left as it is.
    const rectangle_grid* grid = nullptr;
    if (net->su_type == FCT_net_su_swept || net->su_type == FCT_net_su_spun || net->su_type == FCT_net_su_blend)
        grid = static_cast<const rectangle_grid*>(net->rectangle_data);
    // Within a pass the walk goes on from the old end knot, so the halves of a divided segment
    // wait for the next pass. One segment thus becomes at most 2, 4 and then 8 pieces.
    for (int pass = 0; pass < 3; ++pass) {
        bool pass_changed = false;
        int steps = 0;
        for (fct_knot* k = t->first_knot; k != nullptr && k != t->last_knot && steps++ < walk_cap;) {
            fct_knot* const n = k->next;
            if (n == nullptr) break;
            fct_fvec& a = k->evals[fin].fvec;
            fct_fvec& b = n->evals[fin].fvec;
            // `a` and `b` are references, so the settled parameters are written back into the
            // knots and the segment is stored as the short way, not just measured that way.
            settle_pair(&a, &b, net, "refine_thread_for_curve_trim");
            const bool needs = grid == nullptr ||
                               segment_crosses_grid_lines(grid->u_values, grid->u_count, net->u_period, a.u, b.u) ||
                               segment_crosses_grid_lines(grid->v_values, grid->v_count, net->v_period, a.v, b.v);
            // A parameter that could not be settled leaves no middle to test.
            if (needs && !is_null(a.u) && !is_null(b.u) && !is_null(a.v) && !is_null(b.v)) {
                fct_fvec middle = FCT_null_fvec();
                if (FCT_fvec_at_parms(&middle, (a.u + b.u) / 2, (a.v + b.v) / 2, net->surface, false)) {
                    cvec start{}, end{};
                    bool copied = false;
                    const bounded_curve piece = FCT__b_curve_of_strand(&copied, &start, &end, k, n);
                    cvec foot{};
                    int code = 0;
                    const bool relaxed = piece.start != nullptr &&
                                         REL_to_bounded_curve(&foot, &code, &start, &end, middle.pvec, 1, nullptr);
                    // The curve may be a copy made for this one projection. It has to live until
                    // the projection is done and is deleted here whether or not a foot was found;
                    // after this only the foot's point is read, not its curve.
                    if (copied) GDS_delete_node(start.curve);
                    if (relaxed && farther_than(foot.pvec, middle.pvec, tolerance) && FCT__divide_segment(n, false)) {
                        *changed = true;
                        mark_thread_nets_unrefined(t);
                        // The division puts its knot before `n`, so `n->prev` is the new one. It
                        // needs its evaluation on this fin before the next pass reads it as the
                        // end of a segment.
                        if (!visit_knot(n->prev, t, fin)) return false;
                        pass_changed = true;
                    }
                }
            }
            k = n;
        }
        if (!pass_changed) break;
    }
    return true;
}

}  // namespace

bool FCT__refine_threads_for_curve_trim(bool* changed, node* face)
{
    const FCT_control* control = FCT_run_data()->control;
    auto* f = reinterpret_cast<FACE_s*>(face);
    // The pass has work only when net refinement is switched off and a chord tolerance other than
    // zero has been given. Otherwise, and on planar faces, it reports success and leaves the
    // threads untouched.
    if (control == nullptr || !control->no_net_refinement || !control->refine_for_curve_trim ||
        !control->edge_tolerances_set || control->edge_chord_tolerance == 0.0 ||
        is_null(control->edge_chord_tolerance) || surface_is_plane(f))
        return true;
    bool ok = true;
    int loops = 0;
    for (LOOP_s* loop = f->loop; loop != nullptr && ok && loops++ < walk_cap; loop = loop->next) {
        if (!loop_takes_part(loop)) continue;
        each_halfedge(loop, [&](HALFEDGE_s* h) {
            fct_thread* threads[3];
            int fins[3];
            const int n = threads_of_halfedge(h, threads, fins);
            // Spikes have a fixed pair of knots and fins along a constant parameter need no
            // following of the curve, so both are passed over.
            for (int i = 0; i < n && ok; ++i)
                if (threads[i]->type == FCT_thread_edge && threads[i]->fins[fins[i]].const_parm == FCT_neither_parm)
                    ok = refine_thread_for_curve_trim(changed, threads[i], fins[i], h, f,
                                                      control->edge_chord_tolerance);
            return ok;
        });
    }
    return ok;
}

// ---------------------------------------------------------------------------
// Missing loops
// ---------------------------------------------------------------------------

namespace {

// The smallest measure of the loop: of its curves' own scales and the distances between the ends
// of its open edges, starting from the size of the model space. The result is stored in the loop's
// data, when there is any, and is not computed again.
double loop_scale(fct_loop_data* data, LOOP_s* loop)
{
    if (data != nullptr && !is_null(data->scale)) return data->scale;
    double scale = RES_size();
    each_halfedge(loop, [&](HALFEDGE_s* h) {
        if (thread_of(h) == nullptr) return true;
        bool copied = false, ring = false;
        cvec start{}, end{};
        if (!FCT__b_curve_of_edge(&copied, &ring, &start, &end, reinterpret_cast<node*>(h->edge))) return true;
        const double global = QSU_curve_global_scale(start.curve);
        if (!is_null(global)) scale = std::min(scale, global);
        // An edge whose first halfedge follows itself closes on one vertex. Its two ends coincide,
        // and their distance would pull the scale to zero and have the loop tested against chords
        // of whatever tolerance.
        if (h->edge->halfedge == nullptr || h->edge->halfedge->forward != h->edge->halfedge)
            scale = std::min(scale, distance(start.pvec, end.pvec));
        if (copied) GDS_delete_node(start.curve);
        return true;
    });
    if (data != nullptr) data->scale = scale;
    return scale;
}

// Unknown tolerances are passed over, so a loop without known ones gives 0. No scale is below
// that, and the loop's chords are then not tested against other loops.
double loop_max_ctol(LOOP_s* loop)
{
    double largest = 0;
    if (loop->halfedge == nullptr || loop->halfedge->edge == nullptr) return 0;
    each_halfedge(loop, [&](HALFEDGE_s* h) {
        fct_thread* threads[3];
        int fins[3];
        const int n = threads_of_halfedge(h, threads, fins);
        for (int i = 0; i < n; ++i)
            if (!is_null(threads[i]->max_ctol)) largest = std::max(largest, threads[i]->max_ctol);
        return true;
    });
    return largest;
}

// Whether the chord A-B of width w comes near every chord of the loop.
bool chord_swallows_loop(LOOP_s* r, const vector& a, const vector& b, double w)
{
    if (r->halfedge == nullptr || r->halfedge->edge == nullptr) return true;
    bool swallows = true;
    each_halfedge(r, [&](HALFEDGE_s* h) {
        if (h->edge == nullptr) return true;
        fct_thread* threads[3];
        int fins[3];
        const int n = threads_of_halfedge(h, threads, fins);
        for (int i = 0; i < n && swallows; ++i) {
            int steps = 0;
            for (fct_knot* q = threads[i]->first_knot; q != nullptr && q->next != nullptr && steps++ < walk_cap;
                 q = q->next) {
                const double width = is_null(q->next->ctol) ? 0.0 : q->next->ctol;
                // A result of 2 is taken as the two widened segments keeping clear of one another.
                // One such segment is enough to show that the loop reaches out of the chord's
                // strip, and the rest need not be looked at. Widths that are not known count as
                // zero.
                if (CNS_segments_clash(q->evals[0].fvec.pvec, q->next->evals[0].fvec.pvec, width, a, b, w) == 2) {
                    swallows = false;
                    break;
                }
            }
        }
        return swallows;
    });
    return swallows;
}

// Marches further knots into the chords of p until none of those tested swallows r. It fails when
// a chord has shrunk to a point, when marching or evaluating gives 4, or when the tries run out
// with the loop still swallowed.
bool loop_ex_loop(bool* changed, LOOP_s* p, LOOP_s* r)
{
    bool ok = true;
    each_halfedge(p, [&](HALFEDGE_s* h) {
        fct_thread* threads[3];
        int fins[3];
        const int n = threads_of_halfedge(h, threads, fins);
        for (int i = 0; i < n; ++i) {
            fct_thread* const t = threads[i];
            if (t->type != FCT_thread_edge) continue;
            const int fin = fins[i];
            bool thread_changed = false;
            int steps = 0;
            for (fct_knot* l = t->first_knot; ok && l != nullptr && l->next != nullptr && steps++ < walk_cap;) {
                // Taken before any march: new knots go in behind `l`, and `l->next` then no longer
                // names the old end from which the walk has to go on.
                fct_knot* const following = l->next;
                vector a = l->evals[0].fvec.pvec;
                vector b = following->evals[0].fvec.pvec;
                double w = is_null(following->ctol) ? 0.0 : following->ctol;
                bool settled = false;
                for (int tries = 0; tries < 10; ++tries) {
                    // Two coincident ends leave no room for a knot between them, so more tries
                    // could not help and the whole loop pair fails.
                    if (coincide(a, b)) {
                        ERR_report("FCT", label, "loop_ex_loop", ERR_mild_internal, 0,
                                   "Chord too short to refine, length = $f\nfrom $fct_knot\nto   $fct_knot",
                                   distance(a, b), static_cast<void*>(l), static_cast<void*>(l->next));
                        ok = false;
                        break;
                    }
                    if (!chord_swallows_loop(r, a, b, w)) {
                        settled = true;
                        break;
                    }
                    // Read anew on each try. After a march `l->next` is the nearest new knot, so
                    // the tries close in on `l` and the march covers an ever shorter stretch.
                    fct_knot* const end = l->next;
                    if (FCT__march_strand_add_knots(l, end, reinterpret_cast<node*>(h)) == 4 ||
                        FCT__visit_strand_on_surface(l, end, reinterpret_cast<node*>(h), t) == 4) {
                        ok = false;
                        break;
                    }
                    grow_fin_box(t, l, end, fin);
                    b = l->next->evals[0].fvec.pvec;
                    w = is_null(l->next->ctol) ? 0.0 : l->next->ctol;
                    *changed = true;
                    thread_changed = true;
                }
                // The last march may have settled the chord: fail only when the
                // loop is still swallowed by it.
                if (ok && !settled && chord_swallows_loop(r, a, b, w)) ok = false;
                l = following;
            }
            // Comes before the failure return on purpose: knots added before a failure stay in the
            // thread, so its nets are out of date in that case too.
            if (thread_changed) mark_thread_nets_unrefined(t);
            if (!ok) return false;
        }
        return true;
    });
    return ok;
}

// The model box of an entity; false when it cannot be had.
bool model_box(box* out, node* entity)
{
    *out = null_box;
    const int code = BOX_topol_item(out, entity, 0);
    return (code == 0 || code == 1) && !interval_is_null(out->x);
}

// The model box of a loop: the united boxes of its edges; false when the
// box of one of them cannot be had.
bool loop_model_box(box* out, LOOP_s* loop)
{
    *out = null_box;
    bool have = true, any = false;
    each_halfedge(loop, [&](HALFEDGE_s* h) {
        if (h->edge == nullptr) return true;
        box b;
        if (!model_box(&b, reinterpret_cast<node*>(h->edge)) || interval_is_null(b.y) || interval_is_null(b.z)) {
            // A box made from only some of the edges would be too small and could show two loops
            // apart that do meet. One missing box therefore makes the whole box unknown, and the
            // caller does without the shortcut.
            have = false;
            return false;
        }
        if (!any) {
            *out = b;
            any = true;
        } else {
            for (auto [o, e] : {std::pair{&out->x, &b.x}, std::pair{&out->y, &b.y}, std::pair{&out->z, &b.z}}) {
                o->low = std::min(o->low, e->low);
                o->high = std::max(o->high, e->high);
            }
        }
        return true;
    });
    return have && any;
}

// The loops of a face in chain order as the pair walks take them: the
// first `walk_cap` loops, each paired with at most `walk_cap` loops after
// it. What the walks ask of a loop (whether it takes part, its box, its
// largest chord tolerance) is asked once and kept, since a face of many
// loops asks it of every pair; `forget_knot_facts` drops what a change of
// the threads' knots can move.
class face_loops {
public:
    explicit face_loops(FACE_s* face)
    {
        // Twice the cap is as far as the pair walks can reach: the last first loop has index
        // walk_cap - 1, and walk_cap loops after it end at index 2 * walk_cap - 1.
        const std::size_t most = 2 * static_cast<std::size_t>(walk_cap);
        for (LOOP_s* l = face->loop; l != nullptr && chain_.size() < most; l = l->next) chain_.push_back(l);
        takes_.assign(chain_.size(), unknown);
        boxed_.assign(chain_.size(), unknown);
        boxes_.resize(chain_.size());
        // Null marks a tolerance not asked for yet. It cannot be mistaken for an answer, because
        // loop_max_ctol starts from 0 and gives 0 when nothing is known.
        ctols_.assign(chain_.size(), NULL_DOUBLE);
    }
    std::size_t firsts() const { return std::min(chain_.size(), static_cast<std::size_t>(walk_cap)); }
    std::size_t end_after(std::size_t i) const
    {
        return std::min(chain_.size(), i + 1 + static_cast<std::size_t>(walk_cap));
    }
    LOOP_s* operator[](std::size_t i) const { return chain_[i]; }
    bool takes_part(std::size_t i)
    {
        if (takes_[i] == unknown) takes_[i] = loop_takes_part(chain_[i]) ? 1 : 0;
        return takes_[i] == 1;
    }
    // The pointer handed out stays good for the life of the object, since the box vector gets its
    // size in the constructor and is not resized later. Failures are remembered as well, so a box
    // that cannot be had is not asked for again.
    const box* model_box_of(std::size_t i)
    {
        if (boxed_[i] == unknown) boxed_[i] = loop_model_box(&boxes_[i], chain_[i]) ? 1 : 0;
        return boxed_[i] == 1 ? &boxes_[i] : nullptr;
    }
    double max_ctol(std::size_t i)
    {
        if (is_null(ctols_[i])) ctols_[i] = loop_max_ctol(chain_[i]);
        return ctols_[i];
    }
    // Only the tolerances go: boxes come from the model edges and taking part comes from the loop
    // data, and neither depends on knots.
    void forget_knot_facts() { std::fill(ctols_.begin(), ctols_.end(), NULL_DOUBLE); }

private:
    static constexpr signed char unknown = -1;
    std::vector<LOOP_s*> chain_;
    std::vector<signed char> takes_;
    std::vector<signed char> boxed_;
    std::vector<box> boxes_;
    std::vector<double> ctols_;
};

}  // namespace

bool FCT__refine_missing_loops(bool* changed, node* face)
{
    auto* f = reinterpret_cast<FACE_s*>(face);
    bool ok = true;
    face_loops loops(f);
    // A march adds knots, which may raise a thread's largest chord
    // tolerance: what the loops' tolerances were is then asked again.
    const auto ex_loop = [&](LOOP_s* p, LOOP_s* r) {
        // A flag of its own tells whether this one call added knots. The caller's flag may already
        // be set from earlier work and could not say so.
        bool marched = false;
        ok = loop_ex_loop(&marched, p, r);
        if (marched) {
            *changed = true;
            loops.forget_knot_facts();
        }
    };
    for (std::size_t i = 0; i < loops.firsts(); ++i) {
        LOOP_s* const p = loops[i];
        for (std::size_t j = i + 1; j < loops.end_after(i); ++j) {
            LOOP_s* const r = loops[j];
            // One loop taking part is enough, because a loop that is not itself refined can still
            // swallow, or be swallowed by, one that is.
            if (!loops.takes_part(i) && !loops.takes_part(j)) continue;
            // A loop can vanish inside a chord only if it is smaller than the other loop's loosest
            // chord. A hole of scale 0.5 is tested against a loop with tolerance 2 but not against
            // one with 0.1. Both directions are asked, and after a failure `ok` keeps further
            // pairs from being marched.
            if (ok && loop_scale(loop_data_of(r), r) < loops.max_ctol(i)) ex_loop(p, r);
            if (ok && loop_scale(loop_data_of(p), p) < loops.max_ctol(j)) ex_loop(r, p);
        }
    }
    if (!ok) ERR_report("FCT", label, "FCT__refine_missing_loops", ERR_mild_internal, 0, "Missing loops not refined");
    return ok;
}

// ---------------------------------------------------------------------------
// Thread pairs
// ---------------------------------------------------------------------------

namespace {

bool fin_boxes_overlap(fct_thread* t1, fct_thread* t2, int i1, int i2)
{
    interval b1[2], b2[2];
    double u1 = NULL_DOUBLE, v1 = NULL_DOUBLE, u2 = NULL_DOUBLE, v2 = NULL_DOUBLE;
    FCT__pspace_fin_box(b1, &u1, &v1, t1, i1);
    FCT__pspace_fin_box(b2, &u2, &v2, t2, i2);
    // An unknown box cannot rule anything out, so the answer is overlap and all segment pairs get
    // compared.
    if (interval_is_null(b1[0]) || interval_is_null(b2[0])) return true;
    const fct_net* net = t1->fins[i1].net;
    const double periods[2] = {net != nullptr ? net->u_period : NULL_DOUBLE, net != nullptr ? net->v_period : NULL_DOUBLE};
    const double scales[2] = {u1, v1};
    for (int d = 0; d < 2; ++d) {
        interval a = b1[d];
        if (!is_null(periods[d]) && periods[d] > 0) {
            // Shifts the first box by whole periods so that the two centres come closest. With
            // period 10, boxes 0 to 2 and 9 to 11 give floor(0.9 + 0.5) = 1, the first becomes 10
            // to 12, and the overlap across the seam is seen.
            const double shift =
                std::floor(((b2[d].low + b2[d].high) - (a.low + a.high)) / 2 / periods[d] + 0.5) * periods[d];
            a.low += shift;
            a.high += shift;
        }
        if (!is_null(scales[d]) && scales[d] > small_real) {
            // The scale turns the linear tolerance into a parameter distance, so boxes that only
            // just miss each other in space still count as overlapping. Being apart in one
            // direction is enough for the answer false.
            const double widen = RES_linear() / scales[d];
            if (a.high + widen < b2[d].low || a.low - widen > b2[d].high) return false;
        }
    }
    return true;
}

// Which ends of the two threads lie at the vertex the two halfedges share.
struct shared_ends {
    bool t1_first = false, t1_last = false, t2_first = false, t2_last = false;
};

// Whether the thread reaches the halfedge's head (or tail) vertex.
bool thread_reaches(const fct_thread* t, const HALFEDGE_s* h, bool head)
{
    const fct_thread* own = thread_of(h);
    if (own == nullptr) return false;
    // The forward spike sits at the end of the edge, which is the head of a '+' halfedge and the
    // tail of a '-' one. Where a spike sits, the edge's own thread was cut back and stops short of
    // the vertex, so the spike is the thread that reaches it.
    const bool plus = h->sense == '+';
    const fct_thread* spike = head == plus ? own->forward_spike : own->backward_spike;
    if (t == own) return spike == nullptr;
    return t == spike;
}

// Sets the first/last flags of the thread's knot at the vertex.
void flag_end(bool* first, bool* last, const fct_thread* t, int fin, bool head)
{
    // A thread running with its fin ends at the halfedge's head; one running against it starts
    // there. So head with same sense, or tail with opposite sense, means the last knot.
    const bool same = t->fins[fin].same_sense;
    if (head == same)
        *last = true;
    else
        *first = true;
}

shared_ends shared_vertex_flags(fct_thread* t1, fct_thread* t2, int i1, int i2)
{
    shared_ends s;
    const auto* h1 = as_halfedge(t1->fins[i1].halfedge);
    const auto* h2 = as_halfedge(t2->fins[i2].halfedge);
    if (h1 == nullptr || h2 == nullptr) return s;
    // h1 ends where h2 starts, or h2 ends where h1 starts.
    const bool h1_then_h2 = h1->forward == h2;
    const bool h2_then_h1 = h2->forward == h1;
    if (h1_then_h2 && thread_reaches(t1, h1, true) && thread_reaches(t2, h2, false)) {
        flag_end(&s.t1_first, &s.t1_last, t1, i1, true);
        flag_end(&s.t2_first, &s.t2_last, t2, i2, false);
    }
    // Not an alternative to the test above: in a loop of two halfedges each follows the other, the
    // threads meet at both vertices, and flags for both ends get set.
    if (h2_then_h1 && thread_reaches(t2, h2, true) && thread_reaches(t1, h1, false)) {
        flag_end(&s.t2_first, &s.t2_last, t2, i2, true);
        flag_end(&s.t1_first, &s.t1_last, t1, i1, false);
    }
    return s;
}

// What to do about the first clash found. Action 0 is nothing, 1 divides both segments, 2 deletes
// a knot of the first thread and 3 one of the second. `kind` is the raw answer of the segment
// test, `a_end` and `b_end` are the later knots of the two segments, and `doomed` is set only with
// actions 2 and 3.
struct refine_action {
    int action = 0;
    int kind = 0;
    fct_knot* a_end = nullptr;
    fct_knot* b_end = nullptr;
    fct_knot* doomed = nullptr;
};

// A segment is named by its start knot, here and in the search below, so the last segment is the
// one whose next knot is the thread's last.
bool is_first_segment(const fct_knot* p) { return p == p->thread->first_knot; }
bool is_last_segment(const fct_knot* p) { return p->next == p->thread->last_knot; }

// Returns the first segment pair that needs work, searching from the given start knots. Only the
// first outer segment begins at start2, the later ones compare with the whole second thread. The
// caller can thus go on where the last clash was instead of comparing earlier pairs again.
refine_action find_refine_action(fct_knot* start1, fct_knot* start2, fct_thread* t1, fct_thread* t2, int i1, int i2,
                                 bool overlap, const shared_ends& s, fct_net* net)
{
    refine_action found;
    int outer = 0;
    for (fct_knot* p = start1; p != nullptr && p->next != nullptr && outer++ < walk_cap; p = p->next) {
        const bool a_end_segment = is_first_segment(p) || is_last_segment(p);
        // When the fin boxes are apart, inner segments are not compared. The end segments still
        // are, since threads that share a vertex can clash there.
        if (!overlap && !a_end_segment) continue;
        int inner = 0;
        for (fct_knot* q = p == start1 ? start2 : t2->first_knot; q != nullptr && q->next != nullptr && inner++ < walk_cap;
             q = q->next) {
            if (!overlap && !(is_first_segment(q) || is_last_segment(q))) continue;
            fct_line a{&p->evals[i1].fvec, p, &p->next->evals[i1].fvec, p->next};
            fct_line b{&q->evals[i2].fvec, q, &q->next->evals[i2].fvec, q->next};
            fct_x_locn x[2];
            const int kind = FCT__pspace_line_x_line(x, &a, &b, net, false);
            int action = 0;
            fct_knot* doomed = nullptr;
            if (kind == 1) {
                action = 1;
            } else if (kind == 2) {
                const bool at_a_end = x[0].a_where == FCT_at_vertex;
                const bool at_b_end = x[0].b_where == FCT_at_vertex;
                // Both segments meet in a knot of each, which is how neighbouring threads are
                // meant to meet, so there is nothing to refine.
                if (at_a_end && at_b_end) continue;
                const fct_knot* t1_next_to_last = t1->last_knot != nullptr ? t1->last_knot->prev : nullptr;
                const fct_knot* t2_next_to_last = t2->last_knot != nullptr ? t2->last_knot->prev : nullptr;
                // One thread's segment at the vertex touches the knot next to the vertex on the
                // other thread. Dividing would leave that knot in the way, so it is marked for
                // deletion and its thread then runs more directly to the vertex. More than two
                // knots are required so that the doomed one is not an end knot; the cases below do
                // the same for the other pairings of ends.
                if (s.t1_first && s.t2_last && is_first_segment(p) && q->next == t2_next_to_last && at_b_end &&
                    t2->n_knots > 2) {
                    action = 3;
                    doomed = t2->last_knot->prev;
                } else if (!s.t1_last) {
                    action = 1;
                } else if (s.t2_first && p->next == t1_next_to_last && is_first_segment(q) && at_a_end &&
                           t1->n_knots > 2) {
                    action = 2;
                    doomed = t1->last_knot->prev;
                } else if (s.t2_last && is_last_segment(p) && q->next == t2_next_to_last && at_b_end &&
                           t2->n_knots > 2) {
                    action = 3;
                    doomed = t2->last_knot->prev;
                } else if (s.t2_last && p->next == t1_next_to_last && is_last_segment(q) && at_a_end &&
                           t1->n_knots > 2) {
                    action = 2;
                    doomed = t1->last_knot->prev;
                } else {
                    action = 1;
                }
            } else if (kind == 3) {
                const bool a_at_vertex = (is_first_segment(p) && s.t1_first) || (is_last_segment(p) && s.t1_last);
                const bool b_at_vertex = (is_first_segment(q) && s.t2_first) || (is_last_segment(q) && s.t2_last);
                action = 1;
                // Two segments leave the shared vertex on one another. The knot at the far end of
                // the shorter one goes: with lengths 1 and 4 the first thread loses its knot, so
                // its next segment reaches further out and can take another direction. Equal
                // lengths fall to the second thread. A thread of two knots has none to spare, and
                // then both segments are divided.
                if (a_at_vertex && b_at_vertex) {
                    const double la = distance(p->evals[i1].fvec.pvec, p->next->evals[i1].fvec.pvec);
                    const double lb = distance(q->evals[i2].fvec.pvec, q->next->evals[i2].fvec.pvec);
                    if (la < lb) {
                        if (t1->n_knots > 2) {
                            action = 2;
                            doomed = is_first_segment(p) && s.t1_first ? p->next : p;
                        }
                    } else if (t2->n_knots > 2) {
                        action = 3;
                        doomed = is_first_segment(q) && s.t2_first ? q->next : q;
                    }
                }
            } else {
                continue;
            }
            found.action = action;
            found.kind = kind;
            found.a_end = p->next;
            found.b_end = q->next;
            found.doomed = doomed;
            return found;
        }
    }
    return found;
}

// Divides the segment ending at `end` of an edge thread and evaluates and
// boxes the new knot; false on failure.
bool divide_and_visit(fct_knot* end, int fin)
{
    fct_thread* const t = end->thread;
    // Spikes keep their two knots. This counts as success so that the other thread of the pair can
    // still be divided.
    if (t->type != FCT_thread_edge) return true;
    if (!FCT__divide_segment(end, false)) return false;
    fct_knot* const added = end->prev;
    if (!visit_knot(added, t, fin)) return false;
    grow_fin_box(t, added, added, fin);
    return true;
}

bool refine_threads(bool* changed, fct_thread* t1, fct_thread* t2, int i1, int i2, bool deletions, fct_net* net)
{
    if (t1 == nullptr || t2 == nullptr) return true;
    // Neither of two spikes can be divided, so a clash between them could not be changed here and
    // would just use up the iterations.
    if (t1->type == FCT_thread_spike && t2->type == FCT_thread_spike) return true;
    // Set from the knot counts on entry and not raised as knots are added: threads of 5 and 8
    // knots get 1600 rounds.
    int limit = 200 * std::max(t1->n_knots, t2->n_knots);
    if (limit == 0) {
        ERR_report("FCT", label, "refine_threads", ERR_mild_internal, 0, "max_iter zero ");
        limit = 10;
    }
    const int budget = t1->n_knots + t2->n_knots;
    int deleted = 0;
    // A false is asked again after each division, since a new knot can widen a fin's box. Once
    // true it stays true, and from then on the inner segments are compared as well.
    bool overlap = fin_boxes_overlap(t1, t2, i1, i2);
    const shared_ends shared = shared_vertex_flags(t1, t2, i1, i2);
    fct_knot* start1 = t1->first_knot;
    fct_knot* start2 = t2->first_knot;
    bool special_done = false;
    for (int iteration = 0;; ++iteration) {
        if (iteration >= limit) {
            ERR_report("FCT", label, "refine_threads", ERR_mild_internal, 0, " Refining threads not converged");
            return false;
        }
        const refine_action found = find_refine_action(start1, start2, t1, t2, i1, i2, overlap, shared, net);
        if (found.action == 0) return true;
        *changed = true;
        // Done before the change is tried, so the nets are marked even when the division or the
        // evaluation then fails.
        mark_thread_nets_unrefined(t1);
        mark_thread_nets_unrefined(t2);
        // These are the start knots of the two clashing segments. New knots go in behind them, so
        // they stay valid through a division and the next search begins with the halves just made.
        start1 = found.a_end->prev;
        start2 = found.b_end->prev;
        int action = found.action;
        const bool end_segment = start1 == t1->first_knot || found.a_end == t1->last_knot ||
                                 start2 == t2->first_knot || found.b_end == t2->last_knot;
        // Once per thread pair, a clash of kind 3 at a thread's end is met by dividing one segment
        // alone, before a knot may be deleted. The longer one is chosen, so lengths 4 and 1 divide
        // the first thread's, unless one thread is a spike; then the other thread is divided
        // whatever its length.
        if (!special_done && found.kind == 3 && end_segment) {
            special_done = true;
            fct_knot* target = nullptr;
            int fin = i2;
            if (t1->type == FCT_thread_spike) {
                target = found.b_end;
            } else if (t2->type == FCT_thread_spike) {
                target = found.a_end;
                fin = i1;
            } else {
                const double la = distance(start1->evals[i1].fvec.pvec, found.a_end->evals[i1].fvec.pvec);
                const double lb = distance(start2->evals[i2].fvec.pvec, found.b_end->evals[i2].fvec.pvec);
                if (la > lb) {
                    target = found.a_end;
                    fin = i1;
                } else {
                    target = found.b_end;
                }
            }
            if (!divide_and_visit(target, fin)) return false;
            if (!overlap) overlap = fin_boxes_overlap(t1, t2, i1, i2);
            continue;
        }
        // Deletions turn into divisions when the caller forbids them or the budget is used up.
        // This keeps a pair from going on deleting the knots that its divisions put in.
        if ((action == 2 || action == 3) && (!deletions || deleted > budget)) action = 1;
        if (action == 1) {
            if (!divide_and_visit(found.a_end, i1)) return false;
            if (!divide_and_visit(found.b_end, i2)) return false;
            if (!overlap) overlap = fin_boxes_overlap(t1, t2, i1, i2);
        } else if ((action == 2 || action == 3) && found.doomed != nullptr) {
            ERR_report("FCT", label, "refine_threads", ERR_warning, 0, "Going to delete a knot to see if it helps");
            fct_knot* const doomed = found.doomed;
            // The chord tolerance of a knot belongs to the segment ending there. The segment after
            // the deleted knot takes over both stretches, so the two are added: 0.2 and 0.3 give
            // 0.5.
            if (doomed->next != nullptr && !is_null(doomed->ctol))
                doomed->next->ctol = (is_null(doomed->next->ctol) ? 0.0 : doomed->next->ctol) + doomed->ctol;
            // The search must not start from a deleted knot, so the start steps back before the
            // knot goes. If that leads off the front of the thread, the search begins at the first
            // knot again.
            if (doomed == start1) start1 = doomed->prev;
            if (doomed == start2) start2 = doomed->prev;
            FCT_delete_knot(doomed);
            ++deleted;
            if (start1 == nullptr) start1 = t1->first_knot;
            if (start2 == nullptr) start2 = t2->first_knot;
        } else {
            ERR_report("FCT", label, "refine_threads", ERR_mild_internal, 0, "Unexpected refine action");
        }
    }
}

bool halfedge_curve_is_line(HALFEDGE_s* h)
{
    bool sense = true;
    node* curve = QTP_unbounded_curve_of_halfedge(&sense, h);
    return curve != nullptr && DS_node_type(curve) == LINE_nt;
}

// One count for the whole process, shared by the execution threads that refine faces. Relaxed
// order will do, because no other data is published through it.
std::atomic<long> loop_pairs_walked{0};

// `pb` and `rb` are the loops' boxes, null when they cannot be had.
bool refine_loop_pair(bool* changed, LOOP_s* p, LOOP_s* r, const box* pb, const box* rb, bool deletions,
                      FACE_s* face, fct_net* net)
{
    // Boxes may rule pairs out only on a plane. There a straight parameter segment is straight in
    // space too, so a chord between points of an edge stays inside the edge's box. On a curved
    // surface the image of the segment can leave that box.
    const bool plane = surface_is_plane(face);
    // A loop's box always meets itself.
    if (plane && p != r && pb != nullptr && rb != nullptr && !MAT_boxes_clash(*pb, *rb)) return true;
    loop_pairs_walked.fetch_add(1, std::memory_order_relaxed);
    bool ok = true;
    each_halfedge(p, [&](HALFEDGE_s* s) {
        bool after_s = false;
        each_halfedge(r, [&](HALFEDGE_s* e) {
            // Within one loop the inner walk waits until it has passed `s`, so each pair is taken
            // once: three halfedges give 1-2, 1-3 and 2-3.
            if (p == r) {
                if (e == s) {
                    after_s = true;
                    return true;
                }
                if (!after_s) return true;
            }
            fct_thread* const ts = thread_of(s);
            fct_thread* const te = thread_of(e);
            // The same thread on both sides means the two halves of one edge, such as a seam. It
            // shares its knots with itself, and dividing it against itself would not settle.
            if (ts == nullptr || te == nullptr || ts == te) return true;
            if (halfedge_curve_is_line(s) && halfedge_curve_is_line(e)) return true;
            if (plane) {
                box bs, be;
                if (model_box(&bs, reinterpret_cast<node*>(s->edge)) && model_box(&be, reinterpret_cast<node*>(e->edge)) &&
                    !MAT_boxes_clash(bs, be))
                    return true;
            }
            fct_thread* threads_s[3];
            fct_thread* threads_e[3];
            int fins_s[3], fins_e[3];
            const int ns = threads_of_halfedge(s, threads_s, fins_s, true);
            const int ne = threads_of_halfedge(e, threads_e, fins_e, true);
            // Both sides may bring an own thread and a spike at either end, so one halfedge pair
            // can mean up to nine thread pairs. The first failure stops them all.
            for (int i = 0; i < ns && ok; ++i)
                for (int j = 0; j < ne && ok; ++j)
                    ok = refine_threads(changed, threads_s[i], threads_e[j], fins_s[i], fins_e[j], deletions, net);
            return ok;
        });
        return ok;
    });
    return ok;
}

}  // namespace

bool FCT__refine_face_threads(bool* changed, node* face, bool deletions)
{
    auto* f = reinterpret_cast<FACE_s*>(face);
    fct_net* const net = net_of_face(f);
    const bool plane = surface_is_plane(f);
    face_loops loops(f);
    for (std::size_t i = 0; i < loops.firsts(); ++i) {
        LOOP_s* const p = loops[i];
        const bool p_takes_part = loops.takes_part(i);
        // A loop is first settled against itself and then against those after it, so no pair of
        // loops comes up twice. No boxes are passed here because they could not rule out a loop
        // against itself.
        if (p_takes_part && !refine_loop_pair(changed, p, p, nullptr, nullptr, deletions, f, net)) return false;
        for (std::size_t j = i + 1; j < loops.end_after(i); ++j) {
            if (!p_takes_part && !loops.takes_part(j)) continue;
            // Boxes are asked for on planes only, where they are used, and the second one only if
            // the first is there, since the test needs both. They come from the model edges, so
            // knots added meanwhile do not make them stale.
            const box* pb = plane ? loops.model_box_of(i) : nullptr;
            const box* rb = plane && pb != nullptr ? loops.model_box_of(j) : nullptr;
            if (!refine_loop_pair(changed, p, loops[j], pb, rb, deletions, f, net)) return false;
        }
    }
    return true;
}

// The count runs over all faces since the program started and is not set back here, so a caller
// interested in one piece of work has to take the difference of two readings.
long FCT__refine_loop_pairs_walked() { return loop_pairs_walked.load(std::memory_order_relaxed); }

// ---------------------------------------------------------------------------
// Splitting a net halfedge
// ---------------------------------------------------------------------------

bool FCT__refine_halfedge(fct_halfedge* h)
{
    fct_facet* const facet = h->loop->facet;
    fct_net* const net = facet->net;
    // Copies, because settle_pair may move the parameters by a period or across a seam. The
    // vertices in the net must keep theirs; the shifted values serve only to find the middle.
    fct_fvec a = h->backward->vertex->fvec;
    fct_fvec b = h->vertex->fvec;
    // The way out for a halfedge that cannot be split: the facet and its net are marked, so the
    // failure is still known after the return value is gone. It is taken before the net is
    // changed.
    const auto purple = [&] {
        facet->colour = FCT_purple;
        net->purple_facets = true;
        return false;
    };
    if (coincide(a.pvec, b.pvec)) {
        ERR_report("FCT", label, "FCT__refine_halfedge", ERR_mild_internal, 0,
                   "Halfedge too short to refine, length = $f\n", distance(a.pvec, b.pvec));
        return purple();
    }
    settle_pair(&a, &b, net, "FCT__refine_halfedge");
    fct_fvec middle = FCT_null_fvec();
    if (is_null(a.u) || is_null(b.u) || is_null(a.v) || is_null(b.v) ||
        !FCT_fvec_at_parms(&middle, (a.u + b.u) / 2, (a.v + b.v) / 2, net->surface, false))
        return purple();
    // The knots of both sides are taken before the split, while `h` and its twin still run between
    // the old vertices: `old_knot` is at the end of `h`, `twin_knot` at its start.
    fct_knot* const old_knot = h->knot;
    fct_halfedge* const twin = h->other;
    fct_knot* const twin_knot = twin != nullptr ? twin->knot : nullptr;
    fct_halfedge* const n = FCT_make_vertex_on_edge(facet, h, &middle);
    // A halfedge without a knot does not lie on a thread, so the split concerns the net alone and
    // is complete.
    if (old_knot == nullptr || twin == nullptr) return true;
    fct_thread* const t = old_knot->thread;
    int fin = -1;
    for (int i = 0; i < t->fin_count; ++i)
        if (t->fins[i].net == net) {
            fin = i;
            break;
        }
    if (fin < 0) return true;
    // The new knot goes in after the given one. If the thread runs with the fin it passes the
    // start of `h` first, so the twin's knot comes before the new one; if it runs against the fin,
    // the knot at the end of `h` does.
    fct_knot* const knot = FCT_create_knot(t, t->fins[fin].same_sense ? twin_knot : old_knot);
    FCT_set_knot(knot, middle.pvec, NULL_DOUBLE, NULL_DOUBLE);
    knot->evals[fin].fvec = middle;
    knot->evals[fin].where = FCT_at_vertex;
    knot->evals[fin].what = n;
    knot->permanent = false;
    fct_halfedge* const n_twin = n->other;
    // A halfedge carries the knot at its own end. After the split `n` runs from the old start to
    // the middle, and `h` from there to its old end with its old knot. On the other side the twin
    // now stops at the middle and takes the new knot, while the new twin goes on to the old start
    // and inherits `twin_knot`.
    n->knot = knot;
    if (n_twin != nullptr) n_twin->knot = twin_knot;
    twin->knot = knot;
    // A seam: the edge's other fin on this face sees the same point.
    auto* model = as_halfedge(t->fins[fin].halfedge);
    for (int i = 0; i < t->fin_count; ++i) {
        if (i == fin) continue;
        auto* other = as_halfedge(t->fins[i].halfedge);
        if (other == nullptr || face_of(other) != face_of(model)) continue;
        knot->evals[i].fvec = middle;
        knot->evals[i].where = FCT_at_vertex;
        knot->evals[i].what = twin;
        // The old start is now reached on this side by the new twin and no longer by `twin`, so
        // the knot there has to point to the halfedge that really ends at it.
        if (twin_knot != nullptr && n_twin != nullptr) twin_knot->evals[i].what = n_twin;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Spike threads
// ---------------------------------------------------------------------------

namespace {

// Whether the interval spans half the natural range of a periodic direction.
bool spans_half_range(double low, double high, int start_class, interval range)
{
    if (start_class != QSU_periodic || interval_is_null(range)) return false;
    // Exactly half counts too, within the angular tolerance. For a range of 0 to 6.283 a length of
    // 3.2 is over half by about 0.06 and passes, while 3.0 is short by about 0.14 and does not.
    const double excess = (high - low) - (range.high - range.low) / 2;
    return excess > 0 || std::fabs(excess) <= RES_angular();
}

bool halfedge_spans_half_period(HALFEDGE_s* h)
{
    FACE_s* const face = face_of(h);
    if (face == nullptr || face->surface == nullptr) return false;
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, face->surface);
    if (space.u_start != QSU_periodic && space.v_start != QSU_periodic) return false;
    interval u, v;
    if (QTP_parameter_box(&u, &v, reinterpret_cast<node*>(h), 1, nullptr) != 1) return false;
    return spans_half_range(u.low, u.high, space.u_start, space.u) ||
           spans_half_range(v.low, v.high, space.v_start, space.v);
}

// Asks around the edge, because the span is a matter of each face's own parameters: an edge can
// span half a period on one of its faces and not on the next.
bool edge_spans_half_period(EDGE_s* edge)
{
    HALFEDGE_s* const first = edge->halfedge;
    int steps = 0;
    for (HALFEDGE_s* x = first; x != nullptr && steps++ < walk_cap;) {
        if (x->loop != nullptr && halfedge_spans_half_period(x)) return true;
        x = x->other;
        if (x == first) break;
    }
    return false;
}

// The unit tangent of the curve at the point, along the halfedge; null
// when it cannot be had.
vector tangent_along(cvec point, bool along)
{
    vector t = null_vector;
    if (QCU_tangent(&t, &point) != 0) return null_vector;
    // The sign matters to the caller. Of the two halfedges at a vertex one arrives and the other
    // leaves, so where they share a run their tangents point against each other and the dot
    // product is negative.
    if (!along) t = {-t.x, -t.y, -t.z};
    return t;
}

// The last knot of s, walking away from V, that still lies on e's curve.
bool last_coincident_knot(fct_knot** out_knot, cvec* out_foot, bool at_head, HALFEDGE_s* q, HALFEDGE_s* e,
                          fct_thread* s, VERTEX_s* vertex)
{
    *out_knot = nullptr;
    const int qfin = fin_of(s, q);
    if (qfin < 0) return false;
    // The vertex is at the thread's last knot when the halfedge's head is meant and the thread
    // runs with the fin, or when both are reversed. The walk then goes backward through the knots.
    const bool from_last = at_head == s->fins[qfin].same_sense;
    fct_knot* const v_end = from_last ? s->last_knot : s->first_knot;
    if (v_end == nullptr) return false;
    bool q_along = true, e_along = true;
    cvec qs{}, qe{}, es{}, ee{};
    const bounded_curve q_curve = QTP_bcurve_of_halfedge(&q_along, &qs, &qe, q, true);
    const bounded_curve e_curve = QTP_bcurve_of_halfedge(&e_along, &es, &ee, e, true);
    if (q_curve.start == nullptr || e_curve.start == nullptr) return false;
    const double vertex_tol = tolerance_or_half_precision(vertex != nullptr ? vertex->tolerance : NULL_DOUBLE);
    const double run_tol = std::max(1e-7, tolerance_or_half_precision(q->edge->tolerance) +
                                              tolerance_or_half_precision(e->edge->tolerance));
    // When one of the edges spans half a period, the walk stays in the half of the thread nearer
    // the vertex: of 9 knots it looks at 4.
    const int limit = edge_spans_half_period(q->edge) || edge_spans_half_period(e->edge) ? s->n_knots / 2 : s->n_knots;
    const vector v_point = v_end->evals[qfin].fvec.pvec;
    bool first_examined = true;
    int examined = 0;
    for (fct_knot* k = from_last ? v_end->prev : v_end->next; k != nullptr && examined < limit;
         k = from_last ? k->prev : k->next) {
        ++examined;
        const vector p = k->evals[qfin].fvec.pvec;
        cvec foot{};
        int code = 0;
        if (!REL_to_bounded_curve(&foot, &code, e_curve.start, e_curve.end, p, 1, nullptr)) {
            // A knot without a foot is passed over and does not end the run, but it uses up the
            // allowance that the first knot alone gets for a cusp.
            first_examined = false;
            continue;
        }
        cvec on_q{};
        QCU_set_cvec(&on_q, qs.curve, p, k->t);
        const vector tq = tangent_along(on_q, q_along);
        const vector te = tangent_along(foot, e_along);
        const bool both = !vector_is_null(tq) && !vector_is_null(te);
        // Knots within the vertex tolerance are not tested for having parted, since there the
        // distance between the curves says nothing. Further out the curves have parted when the
        // foot is too far off or the tangents no longer oppose each other. Without both tangents
        // the distance alone decides.
        if (distance(p, v_point) >= vertex_tol) {
            const bool apart = distance(foot.pvec, p) >= run_tol || (both && dot(tq, te) >= 0);
            if (apart) {
                const vector c = both ? cross(tq, te) : null_vector;
                // The curves of a cusp leave the vertex almost against each other and may already
                // be apart by more than the run tolerance at the first knot. That knot is let
                // through up to 2e-6 if the sine between the tangents is under 0.005, about 0.29
                // degrees. For later knots the first parting ends the run.
                const bool cusp = first_examined && distance(p, foot.pvec) < 2e-6 && both && dot(tq, te) < 0 &&
                                  std::sqrt(dot(c, c)) < 0.005;
                if (!cusp) break;
            }
        }
        // The run has to lead away from the vertex, or the spike would have no length. Each later
        // knot that qualifies replaces the one before, so the farthest is left at the end.
        if (farther_than(foot.pvec, v_point, RES_linear())) {
            *out_knot = k;
            *out_foot = foot;
        }
        first_examined = false;
    }
    return *out_knot != nullptr;
}

// The foot moved onto the thread's own curve (a tolerant edge seen from a
// fin other than its first); the caller deletes a made copy.
void relax_onto_strand_curve(bool* temporary, cvec* foot, fct_thread* t)
{
    *temporary = false;
    cvec start{}, end{};
    bool copied = false;
    const bounded_curve piece = FCT__b_curve_of_strand(&copied, &start, &end, t->first_knot, t->last_knot);
    if (piece.start == nullptr) return;
    REL_cu_est_s estimate{};
    REL_est_parm_on_curve(&estimate, start.curve, foot->pvec);
    cvec moved{};
    int code = 0;
    // On success the foot lies on the piece's curve, which may be a copy, so the copy passes to
    // the caller together with the flag. If the projection fails the foot stays as it was and the
    // copy is deleted here.
    if (REL_to_curve(&moved, &code, 1, &estimate, 0)) {
        *foot = moved;
        *temporary = copied;
    } else if (copied) {
        GDS_delete_node(start.curve);
    }
}

// The knot of a thread at the halfedge's head (or tail) vertex.
fct_knot* knot_at(const fct_thread* t, const HALFEDGE_s* h, bool head)
{
    const int fin = fin_of(t, h);
    if (fin < 0) return nullptr;
    return head == t->fins[fin].same_sense ? t->last_knot : t->first_knot;
}

// Has to run while both threads still reach the vertex: it reads the evaluations of their knots
// there, and cut_back deletes those. `a` arrives at the vertex and `b` leaves it, which is why the
// tests for their vertex knots are mirrored.
fct_thread* make_spike_thread(fct_thread* ta, fct_thread* tb, fct_knot* end_a, fct_knot* end_b, HALFEDGE_s* a,
                              HALFEDGE_s* b)
{
    // The knots of each thread at the shared vertex.
    fct_knot* const vertex_a = a->sense == '+' ? ta->last_knot : ta->first_knot;
    fct_knot* const vertex_b = b->sense == '+' ? tb->first_knot : tb->last_knot;
    // The entries of `a` and `b` themselves are left out, because on this face the two runs cancel
    // and no thread is wanted there. Two edges with two halfedges each give a spike with 1 + 1 = 2
    // fins.
    int n = 0;
    for (int i = 0; i < ta->fin_count; ++i)
        if (as_halfedge(ta->fins[i].halfedge) != a) ++n;
    for (int i = 0; i < tb->fin_count; ++i)
        if (as_halfedge(tb->fins[i].halfedge) != b) ++n;
    auto* spike = static_cast<fct_thread*>(DS_alloc(FCT_thread_size(n), 2, nullptr));
    spike->type = FCT_thread_spike;
    spike->fin_count = n;
    const double ca = is_null(ta->max_ctol) ? 0.0 : ta->max_ctol;
    const double cb = is_null(tb->max_ctol) ? 0.0 : tb->max_ctol;
    spike->max_ctol = is_null(ta->max_ctol) && is_null(tb->max_ctol) ? NULL_DOUBLE : std::max(ca, cb);
    fct_knot* const first = FCT_create_knot(spike, nullptr);
    fct_knot* const second = FCT_create_knot(spike, first);
    first->t = second->t = NULL_DOUBLE;
    first->permanent = second->permanent = true;
    int k = 0;
    const auto add = [&](fct_thread* t, HALFEDGE_s* resolved, fct_knot* at_vertex, fct_knot* run_end, bool arriving) {
        for (int i = 0; i < t->fin_count; ++i) {
            HALFEDGE_s* const e = as_halfedge(t->fins[i].halfedge);
            if (e == resolved) continue;
            fct_fin& fin = spike->fins[k];
            fin.net = t->fins[i].net;
            fin.halfedge = t->fins[i].halfedge;
            fin.const_parm = FCT_neither_parm;
            // The spike runs away from the vertex, so against `a`, which arrives, and with `b`,
            // which leaves. A halfedge of the other sense on the first edge therefore runs with
            // the spike: '+' and '-' differ and give true. On the second edge the same signs give
            // false.
            fin.same_sense = arriving ? (resolved->sense == '+') != (e->sense == '+')
                                      : (resolved->sense == '+') == (e->sense == '+');
            fin.p_box[0] = fin.p_box[1] = null_interval;
            fin.min_u_scale = fin.min_v_scale = NULL_DOUBLE;
            // Taken fin by fin from the thread that had the entry, so each neighbouring face keeps
            // its own evaluation of the vertex and of the run end.
            first->evals[k].fvec = at_vertex->evals[i].fvec;
            second->evals[k].fvec = run_end->evals[i].fvec;
            ++k;
        }
    };
    add(ta, a, vertex_a, end_a, true);
    add(tb, b, vertex_b, end_b, false);
    return spike;
}

// Deletes knots of the thread from its end at the vertex up to the run end.
void cut_back(fct_thread* t, bool from_last, fct_knot* run_end)
{
    // The run end must be a knot of this thread, as it is what stops the deletion; a knot from
    // elsewhere would let the loop empty the thread.
    int steps = 0;
    while (steps++ < walk_cap) {
        fct_knot* const end = from_last ? t->last_knot : t->first_knot;
        if (end == nullptr || end == run_end) break;
        FCT_delete_knot(end);
    }
    // The run took up the whole edge and a single knot is left, which makes no segment. The type
    // tells the other passes, which look for edge threads, to leave it alone.
    if (t->first_knot == t->last_knot) t->type = FCT_thread_null;
}

void remove_degenerate_threads(FACE_s* face)
{
    int loops = 0;
    for (LOOP_s* loop = face->loop; loop != nullptr && loops++ < walk_cap; loop = loop->next) {
        int count = 0;
        fct_thread* only = nullptr;
        HALFEDGE_s* only_h = nullptr;
        int only_fin = -1;
        each_halfedge(loop, [&](HALFEDGE_s* h) {
            fct_thread* threads[3];
            int fins[3];
            const int n = threads_of_halfedge(h, threads, fins);
            for (int i = 0; i < n; ++i)
                if (threads[i]->type == FCT_thread_edge) {
                    ++count;
                    only = threads[i];
                    only_h = h;
                    only_fin = fins[i];
                }
            return true;
        });
        // Only a loop whose one remaining edge thread is a single chord can have shrunk to a
        // point. With more threads or knots it still has an outline, or the rest of the loop does.
        if (count != 1 || only->n_knots != 2) continue;
        const int i = only_fin;
        if (farther_than(only->first_knot->evals[i].fvec.pvec, only->last_knot->evals[i].fvec.pvec, 2e-6)) continue;
        EDGE_s* const edge = only_h->edge;
        HALFEDGE_s* const h0 = edge->halfedge;
        HALFEDGE_s* const h1 = h0 != nullptr ? h0->other : nullptr;
        fct_knot* doomed = only->last_knot;
        const bool two = h0 != nullptr && h1 != nullptr && h1 != h0 && h1->other == h0 && h0->loop != nullptr &&
                         h1->loop != nullptr;
        HALFEDGE_s* const other_h = only_h == h0 ? h1 : h0;
        if (two && net_of_face(face_of(other_h)) != nullptr && only->fin_count >= 2) {
            // Both ends lie within 2e-6 and one knot goes. On the edge's other face the
            // neighbouring thread still has to meet this one, so its end knot takes over the
            // survivor's evaluation there before the other knot is deleted.
            doomed = i == 1 ? only->last_knot : only->first_knot;
            fct_knot* const survivor = doomed == only->last_knot ? only->first_knot : only->last_knot;
            const int other_fin = i == 1 ? 0 : 1;
            fct_knot* adjacent = nullptr;
            int adjacent_fin = -1;
            if (FCT__adjacent_end_knot_forward(&adjacent, &adjacent_fin, reinterpret_cast<node*>(other_h), only) &&
                adjacent != nullptr)
                adjacent->evals[adjacent_fin].fvec = survivor->evals[other_fin].fvec;
        }
        FCT_delete_knot(doomed);
        only->type = FCT_thread_null;
    }
}

}  // namespace

bool FCT__make_spikes(bool* changed, node* face)
{
    auto* f = reinterpret_cast<FACE_s*>(face);
    bool failed = false;
    bool made = false;
    int loops = 0;
    for (LOOP_s* loop = f->loop; loop != nullptr && !failed && loops++ < walk_cap; loop = loop->next) {
        if (loop->halfedge == nullptr || loop->halfedge->edge == nullptr) continue;
        each_halfedge(loop, [&](HALFEDGE_s* a) {
            HALFEDGE_s* const b = a->forward;
            VERTEX_s* const vertex = a->vertex;
            // `a` ends at the vertex and `b` starts there. A halfedge that follows itself, or a
            // pair on the same edge, has no second edge to share a run with.
            if (!FCT__he_needs_thread(reinterpret_cast<node*>(a)) || b == nullptr || a == b || a->edge == nullptr ||
                b->edge == nullptr || a->edge == b->edge)
                return true;
            fct_thread* const ta = thread_of(a);
            fct_thread* const tb = thread_of(b);
            if (ta == nullptr || tb == nullptr) return true;
            // The head of `a` is the forward end of its thread if the sense is '+', and the tail
            // of `b` is the backward end. A spike already there, perhaps made from another face,
            // has taken the run, and a second one would cut the threads again.
            if ((a->sense == '+' ? ta->forward_spike : ta->backward_spike) != nullptr) return true;
            if ((b->sense == '+' ? tb->backward_spike : tb->forward_spike) != nullptr) return true;
            if (ta->type != FCT_thread_edge || tb->type != FCT_thread_edge) return true;
            const int ia = fin_of(ta, a), ib = fin_of(tb, b);
            if (ia < 0 || ib < 0) return true;
            fct_knot* ka = nullptr;
            fct_knot* kb = nullptr;
            cvec fa{}, fb{};
            // Asked both ways, since knots lie at different places on the two threads and one of
            // them may have a knot in the common run where the other has none. One find is enough.
            const bool found_a = last_coincident_knot(&ka, &fa, true, a, b, ta, vertex);
            const bool found_b = last_coincident_knot(&kb, &fb, false, b, a, tb, vertex);
            if (!found_a && !found_b) return true;
            mark_thread_nets_unrefined(ta);
            mark_thread_nets_unrefined(tb);
            // The passes that skip fins of constant parameter will now consider these threads,
            // whose ends are about to move to the end of the run.
            for (int i = 0; i < ta->fin_count; ++i) ta->fins[i].const_parm = FCT_neither_parm;
            for (int i = 0; i < tb->fin_count; ++i) tb->fins[i].const_parm = FCT_neither_parm;
            const vector v_point = vertex != nullptr && vertex->point != nullptr
                                       ? vertex->point->pvec
                                       : knot_at(ta, a, true)->evals[ia].fvec.pvec;
            // The longer run counts. If the knot on `a` is 2 from the vertex and the one on `b` is
            // 3, the run ends at 3, and the thread of `a` gets a new knot at the foot of that
            // point on its own curve. Equal distances go to `b`.
            const bool far_on_b = !found_a || (found_b && distance(ka->evals[ia].fvec.pvec, v_point) <=
                                                              distance(kb->evals[ib].fvec.pvec, v_point));
            // The knot is needed on the other thread at the foot of the far end.
            fct_thread* const needs = far_on_b ? ta : tb;
            HALFEDGE_s* const needs_h = far_on_b ? a : b;
            const int needs_fin = far_on_b ? ia : ib;
            const cvec foot = far_on_b ? fb : fa;
            // The moved foot serves only to find the place in the strand. The knot itself is
            // evaluated from the unmoved foot, so that it lies on this face's surface where the
            // run was measured.
            cvec moved = foot;
            bool temporary = false;
            if (needs_fin != 0 && !is_null(needs_h->edge->tolerance)) relax_onto_strand_curve(&temporary, &moved, needs);
            fct_knot* k = nullptr;
            const int searched =
                FCT__search_strand_add_knot(&k, &moved, needs->first_knot, needs->last_knot, reinterpret_cast<node*>(needs_h));
            // Before the failure test, so that the copied curve is deleted on both ways out.
            if (temporary) GDS_delete_node(moved.curve);
            if (searched != 0 || k == nullptr) {
                failed = true;
                return false;
            }
            fct_fvec evaluation = FCT_null_fvec();
            if (!FCT_fvec_of_cvec(&evaluation, &foot, f->surface, false, nullptr)) {
                failed = true;
                return false;
            }
            FCT_set_knot(k, evaluation.pvec, NULL_DOUBLE, NULL_DOUBLE);
            k->evals[needs_fin].fvec = evaluation;
            k->permanent = true;
            fct_knot* const run_a = far_on_b ? k : ka;
            fct_knot* const run_b = far_on_b ? kb : k;
            // The order matters: the spike copies the evaluations at the vertex first, and only
            // then do the two cuts delete the knots that held them. The run ends survive as the
            // new end knots of both threads.
            fct_thread* const spike = make_spike_thread(ta, tb, run_a, run_b, a, b);
            cut_back(ta, a->sense == '+', run_a);
            cut_back(tb, b->sense != '+', run_b);
            // The threads now follow each other directly on this face, so their end knots must be
            // one point. If they are not within the linear tolerance, `b` takes the evaluation of
            // `a`.
            if (farther_than(run_a->evals[ia].fvec.pvec, run_b->evals[ib].fvec.pvec, RES_linear()))
                run_b->evals[ib].fvec = run_a->evals[ia].fvec;
            // The run used up the whole second edge, so what follows `a` on this face is now
            // whatever lies beyond that edge. Its near knot has to be brought to the run end, or
            // the loop would have a gap.
            if (tb->type == FCT_thread_null) {
                fct_thread* const far_spike = b->sense == '+' ? tb->forward_spike : tb->backward_spike;
                if (far_spike == nullptr) {
                    HALFEDGE_s* const c = b->forward;
                    fct_thread* const tc = thread_of(c);
                    if (c != nullptr && tc != nullptr) {
                        fct_thread* carrier = nullptr;
                        const bool plus = c->sense == '+';
                        fct_thread* const start_spike = plus ? tc->backward_spike : tc->forward_spike;
                        fct_thread* const end_spike = plus ? tc->forward_spike : tc->backward_spike;
                        const auto on_face = [&](fct_thread* t) {
                            if (t == nullptr) return false;
                            for (int i = 0; i < t->fin_count; ++i)
                                if (face_of(as_halfedge(t->fins[i].halfedge)) == f) return true;
                            return false;
                        };
                        // Goes along `c` from its start: a spike there that serves this face, then
                        // the edge's own thread unless it was used up, then a spike at its far
                        // end. The first one found is what the loop meets next.
                        if (on_face(start_spike))
                            carrier = start_spike;
                        else if (tc->type != FCT_thread_null)
                            carrier = tc;
                        else if (on_face(end_spike))
                            carrier = end_spike;
                        const int cfin = carrier != nullptr ? fin_of(carrier, c) : -1;
                        if (cfin >= 0) {
                            fct_knot* const at_start = carrier->fins[cfin].same_sense ? carrier->first_knot
                                                                                      : carrier->last_knot;
                            if (at_start != nullptr &&
                                farther_than(at_start->evals[cfin].fvec.pvec, run_a->evals[ia].fvec.pvec, RES_linear()))
                                at_start->evals[cfin].fvec = run_a->evals[ia].fvec;
                        }
                    }
                } else {
                    // The spike already at b's far vertex takes the run end there.
                    for (int i = 0; i < far_spike->fin_count; ++i) {
                        if (face_of(as_halfedge(far_spike->fins[i].halfedge)) != f) continue;
                        fct_knot* const near_knot = far_spike->first_knot;
                        if (near_knot != nullptr &&
                            farther_than(near_knot->evals[i].fvec.pvec, run_a->evals[ia].fvec.pvec, RES_linear()))
                            near_knot->evals[i].fvec = run_a->evals[ia].fvec;
                        break;
                    }
                }
            }
            // Hung on only now that both threads are cut. Each edge records the spike at its own
            // end of the vertex, so for the same sense it is the forward spike of the first edge
            // and the backward spike of the second.
            if (a->sense == '+')
                ta->forward_spike = spike;
            else
                ta->backward_spike = spike;
            if (b->sense == '+')
                tb->backward_spike = spike;
            else
                tb->forward_spike = spike;
            *changed = true;
            made = true;
            return true;
        });
    }
    // Waits until all loops have had their spikes, because a later vertex can still shorten a
    // thread, and whether a loop has collapsed can be told only from the threads that are left.
    if (made && !failed) remove_degenerate_threads(f);
    // Set even when a later vertex failed, since the spikes made before it stay in place.
    if (made) FCT_run_data()->tolerant_topology = true;
    return !failed;
}
