// BLE_RECORDS: the blend records of halfedges and their segment chains,
// and the navigation round loops and vertices that the blend code walks.
//
// Kept true, for the records R and S of the two halfedges of an edge:
// - R.other is S and S.other is R;
// - every segment G of R's chain has G.other in S's chain with
//   G.other.other = G, the partner chain running the opposite way (the
//   partner of R's first segment is S's last, and the partner of
//   G.previous is the next of G's partner);
// - every segment's `eph` is the record whose chain holds it.
// Records are temporary blocks of the current frame, never logged; the
// class-32 ephemeral on the halfedge is the only link from the model. A
// record links only to neighbours that already have records.
#include "kernel/blend/ble.h"

#include <vector>

#include "kernel/base/null_values.h"
#include "kernel/base/utl.h"
#include "kernel/data/lis.h"
#include "kernel/solve/rel.h"

namespace {

template <class T>
T* new_record()
{
    return static_cast<T*>(DS_alloc(static_cast<int>(sizeof(T)), 2, nullptr));
}

BLE_seg_end* new_seg_end()
{
    auto* end = new_record<BLE_seg_end>();
    end->he = nullptr;
    end->pvec = null_vector;
    end->tol = 0;
    return end;
}

BLE_seg_end* copy_seg_end(const BLE_seg_end* source)
{
    if (source == nullptr) return nullptr;
    auto* end = new_record<BLE_seg_end>();
    *end = *source;
    return end;
}

const BLE_cvec null_blend_point{nullptr, null_vector, NULL_DOUBLE};

void free_intervals(BLE_boundary* list)
{
    for (BLE_interval* i = list->first; i != nullptr;) {
        BLE_interval* next = i->next;
        DS_free(i);
        i = next;
    }
    list->first = list->last = nullptr;
}

// The fins in a vertex's chain, in chain order. A chain that comes back on
// itself is broken topology: the walk stops where it first comes round.
std::vector<HALFEDGE_s*> fins_at_vertex(const VERTEX_s* vertex)
{
    std::vector<HALFEDGE_s*> fins;
    if (vertex == nullptr) return fins;
    UTL_loop_watch<HALFEDGE_s> watch(vertex->halfedge);
    for (HALFEDGE_s* h = vertex->halfedge; h != nullptr;) {
        fins.push_back(h);
        h = h->next_at_vx;
        if (h != nullptr && (h == vertex->halfedge || watch.meets(h))) break;
    }
    return fins;
}

// The fins of an edge's ring from its entry fin, stopping likewise.
std::vector<HALFEDGE_s*> fins_of_edge(const EDGE_s* edge)
{
    std::vector<HALFEDGE_s*> fins;
    HALFEDGE_s* first = edge->halfedge;
    UTL_loop_watch<HALFEDGE_s> watch(first);
    for (HALFEDGE_s* c = first; c != nullptr;) {
        fins.push_back(c);
        c = c->other;
        if (c == nullptr || c == first || watch.meets(c)) break;
    }
    return fins;
}

// Gives `dst` a copy of the intervals of `src`, keeping the block `dst`
// names: a caller that took the segment's boundary before a trial and puts
// the saved segment back still holds the segment's boundary, not a freed
// one. Without a `src` the block is emptied and let go of (it stays in the
// frame, so a holder reads an empty boundary).
void restore_boundary(BLE_boundary*& dst, const BLE_boundary* src)
{
    if (dst == src) return;
    if (dst == nullptr) {
        dst = BLE_copy_boundary(src);
        return;
    }
    free_intervals(dst);
    if (src == nullptr) {
        dst->type = BLE_no_bound;
        dst = nullptr;
        return;
    }
    BLE_boundary* copy = BLE_copy_boundary(src);
    dst->type = copy->type;
    dst->first = copy->first;
    dst->last = copy->last;
    for (BLE_interval* i = dst->first; i != nullptr; i = i->next) i->owner = dst;
    DS_free(copy);
}

LIST_s* copy_list(LIST_s* list) { return list == nullptr ? nullptr : LIS_copy(list, LIS_temporary); }

BLE_he_data* new_he_data(HALFEDGE_s* he)
{
    auto* rec = new_record<BLE_he_data>();
    rec->he = he;
    rec->primary = he->sense == '+';
    return rec;
}

// Links a new record to the neighbours of its halfedge that have records.
void link_to_neighbours(BLE_he_data* rec)
{
    if (BLE_he_data* n = BLE__he_record(BLE_next_he(rec->he)); n != nullptr) BLE_link_he_data(rec, n);
    if (BLE_he_data* p = BLE__he_record(BLE_previous_he(rec->he)); p != nullptr) BLE_link_he_data(p, rec);
}

bool in_loop(const HALFEDGE_s* he) { return he != nullptr && he->loop != nullptr; }

}  // namespace

// ---------------------------------------------------------------------------
// Record makers
// ---------------------------------------------------------------------------

BLE_segment* BLE_create_segment(int convexity, BLE_cvec* start, BLE_cvec* end)
{
    auto* seg = new_record<BLE_segment>();
    seg->bcurve = {start, end};
    seg->convexity = convexity;
    seg->start = new_seg_end();
    seg->end = new_seg_end();
    seg->type = BLE_unblended;
    seg->vxt = BLE_vxt_unset;
    seg->tolerance = NULL_DOUBLE;
    seg->range = NULL_DOUBLE;
    seg->vertex_blend = NULL_DOUBLE;
    return seg;
}

BLE_interval* BLE_create_interval()
{
    auto* interval = new_record<BLE_interval>();
    interval->type = BLE_in_face;
    interval->start = null_blend_point;
    interval->end = null_blend_point;
    return interval;
}

BLE_boundary* BLE_create_boundary()
{
    auto* list = new_record<BLE_boundary>();
    list->type = BLE_no_bound;
    return list;
}

BLE_external_record* BLE_create_external_record(int tag)
{
    auto* rec = new_record<BLE_external_record>();
    rec->tag = tag;
    rec->convexity = BLE_cvx_unknown;
    rec->second_tag = NULL_INT;
    return rec;
}

// ---------------------------------------------------------------------------
// Navigation
// ---------------------------------------------------------------------------

HALFEDGE_s* BLE_next_he(HALFEDGE_s* he)
{
    if (he->forward != nullptr) return he->forward;
    HALFEDGE_s* h = he->other;
    // A turn about the vertex ends where a halfedge has no `backward`; the
    // ring of halfedges round one vertex is finite, and a walk that comes
    // back to its start has met a ring without such a halfedge.
    for (HALFEDGE_s* start = h; h != nullptr && h->backward != nullptr;) {
        h = h->backward->other;
        if (h == start) break;
    }
    return h;
}

HALFEDGE_s* BLE_previous_he(HALFEDGE_s* he)
{
    if (he->backward != nullptr) return he->backward;
    HALFEDGE_s* h = he->other;
    for (HALFEDGE_s* start = h; h != nullptr && h->forward != nullptr;) {
        h = h->forward->other;
        if (h == start) break;
    }
    return h;
}

HALFEDGE_s* BLE_he_across_next(HALFEDGE_s* he)
{
    HALFEDGE_s* next = BLE_next_he(he);
    return next != nullptr ? next->other : nullptr;
}

HALFEDGE_s* BLE_he_across_next_twice(HALFEDGE_s* he)
{
    HALFEDGE_s* once = BLE_he_across_next(he);
    return once != nullptr ? BLE_he_across_next(once) : nullptr;
}

HALFEDGE_s* BLE_previous_he_of_other(HALFEDGE_s* he) { return BLE_previous_he(he->other); }

int BLE_n_edges_at_he_vertex(HALFEDGE_s* he)
{
    if (he->vertex == nullptr) return 0;
    int n = 0;
    for (HALFEDGE_s* h : fins_at_vertex(he->vertex))
        if (h->edge != nullptr) ++n;
    return n;
}

bool BLE_he_face_has_no_surface(HALFEDGE_s* he)
{
    FACE_s* face = BLE__he_face(he);
    return face == nullptr || face->surface == nullptr;
}

bool BLE_face_reversed(const FACE_s* face) { return face != nullptr && face->sense == '-'; }

void BLE_edge_faces(FACE_s** face_1, FACE_s** face_2, EDGE_s* edge)
{
    HALFEDGE_s* he = edge->halfedge;
    *face_1 = BLE__he_face(he);
    *face_2 = he != nullptr ? BLE__he_face(he->other) : nullptr;
}

bool BLE_he_vertex_is_plain(HALFEDGE_s* he)
{
    if (he->vertex == nullptr || he->vertex->halfedge == nullptr) return true;
    int wires = 0;
    int without_surface = 0;
    for (HALFEDGE_s* h : fins_at_vertex(he->vertex)) {
        if (h->edge == nullptr) continue;
        HALFEDGE_s* first = h->edge->halfedge;
        HALFEDGE_s* second = first->other;
        if (!in_loop(first) && !in_loop(second)) ++wires;
        if (BLE_he_face_has_no_surface(first)) ++without_surface;
        if (BLE_he_face_has_no_surface(second)) ++without_surface;
    }
    return wires == 0 && without_surface <= 2;
}

HALFEDGE_s* BLE_vertex_he_on_face(VERTEX_s* vertex, FACE_s* face)
{
    if (vertex->halfedge == nullptr) return nullptr;
    for (HALFEDGE_s* h : fins_at_vertex(vertex)) {
        if (h->edge == nullptr) continue;
        // The fins of the edge that end here share the sense of the chain's
        // own fin; the two ends of an edge collect opposite senses, so the
        // sense is the edge's own, not one for the whole vertex.
        const bool plus = h->sense == '+';
        for (HALFEDGE_s* c : fins_of_edge(h->edge)) {
            if (in_loop(c) && face == nullptr) {
                // An open edge is open at both its ends, whichever of its
                // two fins ends here: the answer is the fin off the loop.
                HALFEDGE_s* o = c->other;
                if (o != nullptr && o != c && o->other == c && o->other->other == o && in_loop(c) != in_loop(o))
                    return o;
            } else if (in_loop(c) && (c->sense == '+') == plus && c->loop->face == face) {
                return c;
            }
        }
    }
    return nullptr;
}

int BLE_list_add_unique(LIST_s* list, const void* item) { return LIS_add_unique(list, &item); }

// ---------------------------------------------------------------------------
// Halfedge records
// ---------------------------------------------------------------------------

BLE_he_data* BLE_get_he_data(HALFEDGE_s* he)
{
    if (BLE_he_data* found = BLE__he_record(he); found != nullptr) return found;
    BLE_he_data* r = new_he_data(he);
    BLE_he_data* s = new_he_data(he->other);
    BLE_pair_he_data(r, s);
    DS_attach_ephemeral(he, r, BLE_he_data_ephemeral);
    DS_attach_ephemeral(he->other, s, BLE_he_data_ephemeral);
    link_to_neighbours(r);
    link_to_neighbours(s);
    return r;
}

BLE_he_data* BLE_he_data_forward(BLE_he_data* rec)
{
    if (rec->forward != nullptr) return rec->forward;
    HALFEDGE_s* next = BLE_next_he(rec->he);
    return next != nullptr ? BLE_get_he_data(next) : nullptr;
}

BLE_he_data* BLE_he_data_backward(BLE_he_data* rec)
{
    if (rec->backward != nullptr) return rec->backward;
    HALFEDGE_s* previous = BLE_previous_he(rec->he);
    return previous != nullptr ? BLE_get_he_data(previous) : nullptr;
}

void BLE_link_he_data(BLE_he_data* a, BLE_he_data* b)
{
    a->forward = b;
    b->backward = a;
}

void BLE_pair_he_data(BLE_he_data* a, BLE_he_data* b)
{
    a->other = b;
    b->other = a;
}

void BLE_join_he_data(BLE_he_data* a, BLE_he_data* b)
{
    a->forward = a->backward = b;
    b->forward = b->backward = a;
    // Records of two edges: their partners are joined in the same way. Each
    // record keeps the partner of its own halfedge; pairing a with b would
    // leave four records whose `other` no longer names the record of their
    // halfedge's partner.
    BLE_he_data* a_other = a->other;
    BLE_he_data* b_other = b->other;
    if (b != a_other && a_other != nullptr && b_other != nullptr) {
        a_other->forward = a_other->backward = b_other;
        b_other->forward = b_other->backward = a_other;
    }
    for (BLE_he_data* rec : {a, b})
        for (BLE_segment* s = rec->first; s != nullptr; s = s->next) s->type = BLE_unblended;
}

int BLE_count_he_data_round_vertex(BLE_he_data* rec, bool at_end)
{
    BLE_he_data* start = at_end ? rec : rec->other;
    // Each step turns one edge round the vertex; a vertex has no more edges
    // than halfedges in the store, so a turn that never closes is broken
    // topology and ends the count.
    const int limit = DS_highest_tag() + 2;
    int n = 0;
    BLE_he_data* r = start;
    do {
        BLE_he_data* forward = BLE_he_data_forward(r);
        if (forward == nullptr) break;
        r = forward->other;
        ++n;
    } while (r != nullptr && r != start && n < limit);
    return n;
}

// ---------------------------------------------------------------------------
// Segment chains
// ---------------------------------------------------------------------------

void BLE_insert_segment_pair(BLE_segment* seg, BLE_segment* partner, BLE_he_data* rec, BLE_he_data* partner_rec,
                             BLE_segment* prev, BLE_segment* next)
{
    seg->other = partner;
    partner->other = seg;
    seg->previous = prev;
    seg->next = next;
    seg->eph = rec;
    partner->eph = partner_rec;

    if (prev == nullptr && partner_rec->last != nullptr) partner->vxt = partner_rec->last->vxt;
    if (next == nullptr && rec->last != nullptr) seg->vxt = rec->last->vxt;

    if (prev != nullptr) {
        prev->vxt = BLE_vxt_joint;
        partner->vxt = BLE_vxt_joint;
        prev->next = seg;
        prev->other->previous = partner;
        partner->next = prev->other;
        seg->type = prev->type;
        partner->type = prev->other->type;
    } else {
        rec->first = seg;
        partner->next = nullptr;
        partner_rec->last = partner;
    }

    if (next != nullptr) {
        next->other->vxt = BLE_vxt_joint;
        seg->vxt = BLE_vxt_joint;
        next->previous = seg;
        next->other->next = partner;
        partner->previous = next->other;
        seg->type = next->type;
        partner->type = next->other->type;
    } else {
        rec->last = seg;
        partner->previous = nullptr;
        partner_rec->first = partner;
    }

    if (prev != nullptr && next == nullptr) {
        seg->parameters = prev->parameters;
        partner->parameters = prev->other->parameters;
    } else if (prev == nullptr && next != nullptr) {
        seg->parameters = next->parameters;
        partner->parameters = next->other->parameters;
    } else if (prev != nullptr && next != nullptr && prev->parameters == next->parameters) {
        seg->parameters = next->parameters;
        partner->parameters = next->other->parameters;
    } else {
        seg->parameters = BLE_segment_parameters(seg);
    }
}

void BLE_copy_segment(BLE_segment* dst, const BLE_segment* src)
{
    dst->blend = src->blend;
    dst->bound = src->bound;
    dst->vxt = src->vxt;
    dst->face_he = src->face_he;
    dst->type = src->type;
    dst->parameters = src->parameters;
    dst->eph = src->eph;
    dst->tolerance = src->tolerance;
    dst->law = src->law;
    dst->cliff = src->cliff;
    dst->previous = src->previous;
    dst->next = src->next;
    dst->vertex_blend = src->vertex_blend;
    dst->start = copy_seg_end(src->start);
    dst->end = copy_seg_end(src->end);
    restore_boundary(dst->fbb, src->fbb);
    restore_boundary(dst->febb, src->febb);
    dst->xbb = BLE_copy_boundary(src->xbb);
    dst->sbb = nullptr;
    dst->ebb = nullptr;
    dst->whole_edge_hes = copy_list(src->whole_edge_hes);
    dst->part_edge_hes = copy_list(src->part_edge_hes);
}

BLE_boundary* BLE_copy_boundary(const BLE_boundary* list)
{
    if (list == nullptr) return nullptr;
    BLE_boundary* copy = BLE_create_boundary();
    copy->type = list->type;
    for (const BLE_interval* i = list->first; i != nullptr; i = i->next) {
        // Everything but the links: a copy that is put back over its
        // original (the undoing of a trial on a segment) must give back the
        // interval as it was.
        BLE_interval* c = BLE_create_interval();
        *c = *i;
        c->next = nullptr;
        c->owner = copy;
        c->previous = copy->last;
        if (copy->last != nullptr)
            copy->last->next = c;
        else
            copy->first = c;
        copy->last = c;
    }
    return copy;
}

BLE_segment* BLE_copy_segment_pair(BLE_segment* dst, const BLE_segment* src)
{
    const BLE_segment* src_partner = src->other;
    if (dst != nullptr) {
        dst->bcurve = src->bcurve;
        dst->convexity = src->convexity;
        dst->other->bcurve = src_partner->bcurve;
        dst->other->convexity = src_partner->convexity;
    } else {
        auto copy = [](const BLE_cvec* c) { return QCU_new_cvec(c->curve, c->pvec, c->t); };
        dst = BLE_create_segment(src->convexity, copy(src->bcurve.start), copy(src->bcurve.end));
        BLE_segment* partner = BLE_create_segment(src_partner->convexity, copy(src_partner->bcurve.start),
                                                  copy(src_partner->bcurve.end));
        dst->other = partner;
        partner->other = dst;
    }
    BLE_copy_segment(dst, src);
    BLE_copy_segment(dst->other, src_partner);
    return dst;
}

BLE_seg_end* BLE_set_seg_end(BLE_segment* seg, HALFEDGE_s* he, vector point, double tol, bool at_start)
{
    BLE_seg_end*& end = at_start ? seg->start : seg->end;
    if (end == nullptr) end = new_seg_end();
    end->he = he;
    end->pvec = point;
    end->tol = tol;
    return end;
}

FACE_s* BLE_seg_face(const BLE_segment* seg) { return BLE__he_face(seg->face_he); }

int BLE_seg_blend_type(int default_type, const BLE_segment* seg)
{
    if (seg == nullptr) return default_type;
    if (seg->type == BLE_exact_rb && (seg->cliff != nullptr || (seg->other != nullptr && seg->other->cliff != nullptr)))
        return BLE_cliff_edge;
    return seg->type;
}

bool BLE_seg_is_cliff(const BLE_parameters* parameters, const BLE_segment* seg)
{
    if (BLE_seg_blend_type(parameters->type, seg) == BLE_cliff_edge) return true;
    return parameters->type == BLE_var_rad && seg != nullptr &&
           (seg->cliff != nullptr || (seg->other != nullptr && seg->other->cliff != nullptr));
}

bool BLE_seg_on_he_faces(const BLE_segment* seg, HALFEDGE_s* he)
{
    BLE_parameters params{};
    BLE_he_blend_parameters(&params, he);
    if (BLE_seg_face(seg) != BLE__he_face(he) || BLE_seg_face(seg->other) != BLE__he_face(he->other)) return false;
    return (seg->cliff == nullptr && seg->other->cliff == nullptr) || params.type == BLE_cliff_edge;
}

bool BLE_seg_end_continues(const BLE_segment* seg, int vertex_type, bool flag, bool at_start)
{
    if ((at_start ? seg->previous : seg->next) != nullptr) return true;
    switch (vertex_type) {
    case 1: case 19: case 21: case 22: case 23: case 24: case 28: return true;
    case 5: case 13: case 17: return !flag;
    default: return false;
    }
}

bool BLE_seg_end_breaks(HALFEDGE_s* he, const BLE_segment* seg, int vertex_type, bool at_start)
{
    const BLE_segment* n = at_start ? seg->previous : seg->next;
    if (n == nullptr && vertex_type == 22) {
        const BLE_he_data* rec = BLE__he_record(he);
        if (rec != nullptr) n = at_start ? rec->last : rec->first;
    }
    if (n != nullptr) return !(BLE_seg_face(n) == BLE_seg_face(seg) && n->cliff == seg->cliff);
    switch (vertex_type) {
    case 19: return !at_start;
    case 21: return at_start;
    case 24: case 28: return true;
    default: return false;
    }
}

bool BLE_collapse_segment_pair(BLE_segment* seg, vector point)
{
    BLE_cvec* start = seg->bcurve.start;
    REL_cu_est_s estimate{};
    REL_est_parm_on_curve(&estimate, start->curve, point);
    cvec relaxed{};
    int code = 0;
    if (!REL_to_curve(&relaxed, &code, REL_orthogonal, &estimate, 0)) return false;
    if (relaxed.t == NULL_DOUBLE) QCU_parameterise_cvec(&relaxed, 0);
    if (QCU_cvec_outside_bcurve(&relaxed, seg->bcurve.start, seg->bcurve.end) != 0) return false;
    for (BLE_segment* s : {seg, seg->other}) {
        if (s == nullptr) continue;
        for (BLE_cvec* c : {s->bcurve.start, s->bcurve.end}) {
            if (c == nullptr) continue;
            c->pvec = relaxed.pvec;
            c->t = relaxed.t;
        }
    }
    return true;
}

std::vector<BLE_interval*> BLE_intervals_of(const BLE_boundary* b)
{
    constexpr int chain_limit = 100000;
    std::vector<BLE_interval*> out;
    if (b == nullptr) return out;
    for (BLE_interval* i = b->first; i != nullptr && static_cast<int>(out.size()) < chain_limit; i = i->next) {
        out.push_back(i);
        if (i == b->last) break;
    }
    return out;
}

std::vector<BLE_segment*> BLE_segments_of(const BLE_he_data* rec)
{
    constexpr int chain_limit = 100000;
    std::vector<BLE_segment*> out;
    if (rec == nullptr) return out;
    for (BLE_segment* s = rec->first; s != nullptr && static_cast<int>(out.size()) < chain_limit; s = s->next) {
        out.push_back(s);
        if (s == rec->last) break;
    }
    return out;
}
