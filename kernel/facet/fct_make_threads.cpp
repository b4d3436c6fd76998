// FCT_MAKE_THREADS: the knots of threads and the hand-over of end-knot
// locations at model vertices.
//
// A thread's knots form one doubly linked list from `first_knot` to
// `last_knot`, `n_knots` long; each knot is sized once for its thread's fin
// count, so its evaluations never move. The end knots of all threads that
// meet at a model vertex stand for one net point: a location found for one
// end knot is handed to the touching end knot of the next thread round the
// loop (never further).

#include "kernel/facet/fct.h"

#include "kernel/base/null_values.h"

namespace {

// The thread of a model halfedge's edge, or none.
fct_thread* thread_of(HALFEDGE_s* h)
{
    if (h == nullptr || h->edge == nullptr) return nullptr;
    return static_cast<fct_thread*>(DS_find_ephemeral(h->edge, FCT_thread_eph));
}

// The vertex a model halfedge starts at.
VERTEX_s* tail_of(HALFEDGE_s* h)
{
    HALFEDGE_s* const first = h->edge->halfedge;
    if (h->sense == '+') return first->other != nullptr ? first->other->vertex : nullptr;
    return first->vertex;
}

int fin_of(const fct_thread* thread, const HALFEDGE_s* h)
{
    if (thread == nullptr) return -1;
    for (int k = 0; k < thread->fin_count; ++k)
        if (thread->fins[k].halfedge == reinterpret_cast<const node*>(h)) return k;
    return -1;
}

// Twelve slots: for each of four halfedges met round the loop, its edge's
// spikes and thread in the order the walk meets them.
struct slots {
    fct_thread* thread[12] = {};
    int fin[12];
};

// `forward` walks along `forward` from h; else along `backward`.
bool adjacent_end_knot(fct_knot** knot, int* fin, node* halfedge, fct_thread* thread, bool forward)
{
    *knot = nullptr;
    *fin = -1;
    auto* const start = reinterpret_cast<HALFEDGE_s*>(halfedge);
    HALFEDGE_s* hs[4] = {start, nullptr, nullptr, nullptr};
    for (int g = 1; g < 4; ++g) {
        HALFEDGE_s* const previous = hs[g - 1];
        if (previous == nullptr) break;
        VERTEX_s* const meet = forward ? previous->vertex : tail_of(previous);
        HALFEDGE_s* h = forward ? previous->forward : previous->backward;
        int steps = 0;
        while (h != nullptr && h != start && ++steps < (1 << 20)) {
            const bool touches = forward ? tail_of(h) == meet : h->vertex == meet;
            if (touches && thread_of(h) != nullptr) break;
            h = forward ? h->forward : h->backward;
        }
        hs[g] = (h == nullptr || h == start) ? nullptr : h;
    }
    slots s;
    for (int g = 0; g < 4; ++g) {
        fct_thread* const edge_thread = thread_of(hs[g]);
        if (edge_thread == nullptr) continue;
        const bool plus = hs[g]->sense == '+';
        fct_thread* const first_spike = plus == forward ? edge_thread->backward_spike : edge_thread->forward_spike;
        fct_thread* const last_spike = plus == forward ? edge_thread->forward_spike : edge_thread->backward_spike;
        s.thread[3 * g] = first_spike;
        s.thread[3 * g + 1] = edge_thread->type == FCT_thread_null ? nullptr : edge_thread;
        s.thread[3 * g + 2] = last_spike;
    }
    for (int i = 0; i < 12; ++i) s.fin[i] = fin_of(s.thread[i], hs[i / 3]);
    int found = -1;
    for (int i = 0; i < 12 && found < 0; ++i)
        if (s.thread[i] == thread) found = i;
    if (found < 0) return false;
    for (int i = found + 1; i < 12; ++i) {
        if (s.thread[i] == nullptr || s.fin[i] == -1) continue;
        const fct_thread* t = s.thread[i];
        const bool same = t->fins[s.fin[i]].same_sense;
        *knot = forward ? (same ? t->first_knot : t->last_knot) : (same ? t->last_knot : t->first_knot);
        *fin = s.fin[i];
        return true;
    }
    return false;
}

}  // namespace

fct_knot* FCT_create_knot(fct_thread* thread, fct_knot* after)
{
    const int n = thread->fin_count;
    auto* knot = static_cast<fct_knot*>(DS_alloc(FCT_knot_size(n), 2, nullptr));
    knot->thread = thread;
    if (after == nullptr) after = thread->last_knot;
    knot->prev = after;
    if (after != nullptr) {
        knot->next = after->next;
        after->next = knot;
    }
    if (knot->next != nullptr) knot->next->prev = knot;
    if (thread->first_knot == nullptr) {
        thread->first_knot = thread->last_knot = knot;
    } else if (after == thread->last_knot) {
        thread->last_knot = knot;
    }
    ++thread->n_knots;
    knot->t = knot->ctol = NULL_DOUBLE;
    knot->point_index = -1;
    for (int i = 0; i < n; ++i) {
        knot->evals[i].fvec = FCT_null_fvec();
        knot->evals[i].where = FCT_outside_facet;
        knot->evals[i].what = nullptr;
    }
    return knot;
}

void FCT_delete_knot(fct_knot* knot)
{
    fct_thread* const thread = knot->thread;
    if (thread->first_knot == knot) thread->first_knot = knot->next;
    if (thread->last_knot == knot) thread->last_knot = knot->prev;
    if (knot->prev != nullptr) knot->prev->next = knot->next;
    if (knot->next != nullptr) knot->next->prev = knot->prev;
    --thread->n_knots;
    DS_free(knot);
}

void FCT_reset_knot_location(fct_knot* knot, int fin)
{
    knot->evals[fin].where = FCT_outside_facet;
    knot->evals[fin].what = nullptr;
}

void FCT_set_knot_location(fct_knot* knot, int fin, fct_where where, void* what)
{
    knot->evals[fin].where = where;
    knot->evals[fin].what = what;
    fct_thread* const thread = knot->thread;
    if (knot != thread->first_knot && knot != thread->last_knot) return;
    auto* const h = reinterpret_cast<HALFEDGE_s*>(thread->fins[fin].halfedge);
    if (h != nullptr && h->edge != nullptr && h->edge->halfedge != nullptr && h->edge->halfedge->vertex == nullptr) {
        fct_knot* const other_end = knot == thread->first_knot ? thread->last_knot : thread->first_knot;
        other_end->evals[fin].where = where;
        other_end->evals[fin].what = what;
        return;
    }
    FCT__copy_location_to_adjacent_knot(knot, fin, where, what);
}

void FCT__copy_location_to_adjacent_knot(fct_knot* knot, int fin, fct_where where, void* what)
{
    fct_thread* const thread = knot->thread;
    node* const h = thread->fins[fin].halfedge;
    const int j = fin_of(thread, reinterpret_cast<HALFEDGE_s*>(h));
    const fct_knot* const head = j >= 0 && thread->fins[j].same_sense ? thread->last_knot : thread->first_knot;
    fct_knot* adjacent = nullptr;
    int k = -1;
    const bool found = knot == head ? FCT__adjacent_end_knot_forward(&adjacent, &k, h, thread)
                                    : FCT__adjacent_end_knot_backward(&adjacent, &k, h, thread);
    if (!found || adjacent == nullptr) return;
    adjacent->evals[k].where = where;
    adjacent->evals[k].what = what;
}

bool FCT__adjacent_end_knot_backward(fct_knot** knot, int* fin, node* halfedge, fct_thread* thread)
{
    return adjacent_end_knot(knot, fin, halfedge, thread, false);
}

bool FCT__adjacent_end_knot_forward(fct_knot** knot, int* fin, node* halfedge, fct_thread* thread)
{
    return adjacent_end_knot(knot, fin, halfedge, thread, true);
}

bool FCT__he_needs_thread(node* halfedge) { ERR_not_available_yet("FCT__he_needs_thread"); }
