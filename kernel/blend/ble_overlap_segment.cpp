// The segment pair that carries a blend across one crossed halfedge: rolled
// onto the face beyond it or run along it as a cliff, built between a
// segment and the segment that follows it. The neighbouring segments are
// cut at the piece's ends, their fbbs (and their partners' fbbs) end and
// start there, and a single open segment that the overflow splits is first
// doubled, its old pair getting copies of the blend and bound surfaces. In
// keep mode nothing is built: only the ends of the existing pairs move.
//
// Kept true: every walk over an fbb is bounded by the number of nodes in the
// store; each change of a shared surface's references is logged; nothing is
// restored here on failure: the callers keep a saved copy of the pair and
// put it back, so a failing call may leave a partly built pair in the chain.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcu.h"
#include "kernel/intersect/ifa.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"


namespace {

int overlap_walk_limit() { return DS_highest_tag() + 2; }

bool tolerance_set(double t) { return t != NULL_DOUBLE; }

// The tolerance raised to the segment's when that is set and larger (or
// when the tolerance itself is unset).
double raised_to(double tol, const BLE_segment* s)
{
    if (s == nullptr || !tolerance_set(s->tolerance)) return tol;
    return !tolerance_set(tol) || s->tolerance > tol ? s->tolerance : tol;
}

BLE_cvec* copy_of(const BLE_cvec* c) { return c != nullptr ? QCU_new_cvec(c->curve, c->pvec, c->t) : nullptr; }

// The point relaxed onto the curve; false when it cannot be.
bool onto_curve(cvec* out, node* curve, vector point)
{
    if (curve == nullptr || vector_is_null(point)) return false;
    REL_cu_est_s estimate{};
    REL_est_parm_on_curve(&estimate, curve, point);
    int code = 0;
    return REL_to_curve(out, &code, 0, &estimate, 0);
}

// Cuts the pair of s at the point: the end `at_end` of s (its end, else its
// start) and the opposite end of its partner move to the relaxed cvecs when
// the point lies within s's bounded curve and relaxes onto the partner's
// curve. The piece's ends there are copies of the cut cvecs (true), else
// copies of the far ends of the pair (false).
bool cut_pair(BLE_cvec** piece_own, BLE_cvec** piece_partner, BLE_segment* s, vector point, bool at_end)
{
    BLE_segment* partner = s->other;
    cvec on_own{}, on_partner{};
    const bool cut = s->bcurve.start != nullptr && s->bcurve.end != nullptr && partner != nullptr &&
                     partner->bcurve.start != nullptr && partner->bcurve.end != nullptr &&
                     onto_curve(&on_own, s->bcurve.start->curve, point) &&
                     QCU_cvec_outside_bcurve(&on_own, s->bcurve.start, s->bcurve.end) == 0 &&
                     onto_curve(&on_partner, partner->bcurve.start->curve, point);
    if (cut) {
        (at_end ? s->bcurve.end : s->bcurve.start) = copy_of(&on_own);
        (at_end ? partner->bcurve.start : partner->bcurve.end) = copy_of(&on_partner);
        *piece_own = copy_of(&on_own);
        *piece_partner = copy_of(&on_partner);
        return true;
    }
    *piece_own = copy_of(at_end ? s->bcurve.start : s->bcurve.end);
    *piece_partner = partner != nullptr ? copy_of(at_end ? partner->bcurve.end : partner->bcurve.start) : nullptr;
    return false;
}

void make_point_interval(BLE_interval* iv, BLE_boundary* fbb)
{
    iv->type = BLE_pnt_face;
    iv->start.curve = nullptr;
    iv->end.curve = nullptr;
    if (fbb != nullptr) fbb->type = BLE_degen_bound;
}

bool has_curve(const BLE_interval* iv)
{
    return iv->type != BLE_pnt_face && iv->type != BLE_pnt_face_ext && iv->start.curve != nullptr;
}

// Old nodes (surfaces, spines or curves of a split pair) and their copies,
// in workspace that grows by doubling and goes with the frame.
struct surface_map {
    node** from = nullptr;
    node** to = nullptr;
    int count = 0;
    int capacity = 0;

    // The copy of the node, or null when it has none.
    node* find(const node* n) const
    {
        for (int i = 0; i < count; ++i)
            if (from[i] == n) return to[i];
        return nullptr;
    }
    bool has(const node* n) const { return n != nullptr && find(n) != nullptr; }
    bool empty() const { return count == 0; }
    void add(node* f, node* t)
    {
        if (count == capacity) {
            const int grown = capacity == 0 ? 8 : 2 * capacity;
            auto** f2 = static_cast<node**>(DS_alloc(int(sizeof(node*)) * grown, 2, nullptr));
            auto** t2 = static_cast<node**>(DS_alloc(int(sizeof(node*)) * grown, 2, nullptr));
            for (int i = 0; i < count; ++i) {
                f2[i] = from[i];
                t2[i] = to[i];
            }
            from = f2;
            to = t2;
            capacity = grown;
        }
        from[count] = f;
        to[count] = t;
        ++count;
    }
};

node* deep_copy(node* surface, surface_map& copies)
{
    if (surface == nullptr) return nullptr;
    if (node* known = copies.find(surface)) return known;
    node* copy = GDS_plagiarize(surface, DS_temporary);
    copies.add(surface, copy);
    return copy;
}

// Gives the pair of s deep copies of its blend surfaces (with a blended
// edge's spine) and of its bound surfaces, each bound tied to the copied
// blend.
void copy_pair_surfaces(BLE_segment* s, surface_map& copies)
{
    for (BLE_segment* side : {s, s->other}) {
        if (side == nullptr) continue;
        node* old_blend = side->blend;
        if (old_blend != nullptr && !copies.has(old_blend)) {
            node* copy = deep_copy(old_blend, copies);
            if (DS_node_type(copy) == BLENDED_EDGE_nt) {
                auto* b = reinterpret_cast<BLENDED_EDGE_s*>(copy);
                b->spine = deep_copy(b->spine, copies);
            }
        }
        side->blend = deep_copy(old_blend, copies);
    }
    for (BLE_segment* side : {s, s->other}) {
        if (side == nullptr || side->bound == nullptr) continue;
        const bool fresh = !copies.has(side->bound);
        node* copy = deep_copy(side->bound, copies);
        if (fresh && DS_node_type(copy) == BLEND_BOUND_nt) {
            auto* b = reinterpret_cast<BLEND_BOUND_s*>(copy);
            if (node* tied = copies.find(b->blend)) b->blend = tied;
        }
        side->bound = copy;
    }
}

// The curve referring to the copied surfaces in place of the old ones: an
// intersection or SP-curve on an old surface is copied and re-pointed;
// any other curve is kept.
node* rebound_curve(node* curve, surface_map& copies, surface_map& curve_copies)
{
    if (curve == nullptr) return nullptr;
    if (node* done = curve_copies.find(curve)) return done;
    node* result = curve;
    const int type = DS_node_type(curve);
    if (type == INTERSECTION_nt) {
        auto* x = reinterpret_cast<INTERSECTION_s*>(curve);
        if (copies.has(x->surface[0]) || copies.has(x->surface[1])) {
            result = GDS_plagiarize(curve, DS_temporary);
            auto* y = reinterpret_cast<INTERSECTION_s*>(result);
            for (node*& s : y->surface)
                if (copies.has(s)) s = copies.find(s);
        }
    } else if (type == SP_CURVE_nt) {
        auto* p = reinterpret_cast<SP_CURVE_s*>(curve);
        if (copies.has(p->surface)) {
            result = GDS_plagiarize(curve, DS_temporary);
            reinterpret_cast<SP_CURVE_s*>(result)->surface = copies.find(p->surface);
        }
    }
    curve_copies.add(curve, result);
    return result;
}

// Re-points the curves of the fbb's intervals (and of their face
// intersection ends) to copies on the copied surfaces.
void rebind_fbb_curves(BLE_boundary* fbb, surface_map& copies)
{
    if (fbb == nullptr || copies.empty()) return;
    surface_map curve_copies;
    const int limit = overlap_walk_limit();
    int n = 0;
    for (BLE_interval* iv = fbb->first; iv != nullptr && n < limit; iv = iv->next, ++n) {
        iv->start.curve = rebound_curve(iv->start.curve, copies, curve_copies);
        iv->end.curve = rebound_curve(iv->end.curve, copies, curve_copies);
        if (iv->imp == nullptr) continue;
        iv->imp->curve = rebound_curve(iv->imp->curve, copies, curve_copies);
        for (IFA_e* e : {iv->imp->lower, iv->imp->upper})
            if (e != nullptr) e->curve_cvec.curve = rebound_curve(e->curve_cvec.curve, copies, curve_copies);
    }
}

// A boundary of copies of the intervals from `from` to the end of the list.
BLE_boundary* copy_from(BLE_interval* from)
{
    BLE_boundary* b = BLE_create_boundary();
    b->type = BLE_normal_bound;
    const int limit = overlap_walk_limit();
    int n = 0;
    for (const BLE_interval* i = from; i != nullptr && n < limit; i = i->next, ++n) {
        BLE_interval* c = BLE_create_interval();
        *c = *i;
        c->owner = b;
        c->next = nullptr;
        c->previous = b->last;
        if (b->last != nullptr) b->last->next = c;
        else b->first = c;
        b->last = c;
    }
    return b;
}

// Copies the record's contents into the target record (kept when null).
void copy_end_record(BLE_seg_end* to, const BLE_seg_end* from)
{
    if (to != nullptr && from != nullptr) *to = *from;
}

// The split of a single segment by an overflow: a new pair, a copy of the
// segment's, is linked after it and takes the fbb from the entry interval
// on; the old pair gets copies of the surfaces. Returns the new segment.
BLE_segment* split_segment(BLE_segment* seg, HALFEDGE_s* he, BLE_interval* entry, surface_map& copies)
{
    BLE_segment* partner = seg->other;
    BLE_he_data* record = seg->eph != nullptr ? seg->eph : BLE__he_record(he);
    if (partner == nullptr || record == nullptr || record->other == nullptr) return nullptr;
    BLE_segment* T = BLE_create_segment(seg->convexity, copy_of(seg->bcurve.start), copy_of(seg->bcurve.end));
    BLE_segment* Tp =
        BLE_create_segment(partner->convexity, copy_of(partner->bcurve.start), copy_of(partner->bcurve.end));
    const bool was_last = seg->next == nullptr;
    const bool was_first = seg->previous == nullptr;
    BLE_insert_segment_pair(T, Tp, record, record->other, seg, seg->next);
    for (auto [to, from] : {std::pair{T, seg}, std::pair{Tp, partner}}) {
        to->face_he = from->face_he;
        to->law = from->law;
        to->tolerance = from->tolerance;
        to->cliff = from->cliff;
        to->vertex_blend = from->vertex_blend;
        to->blend = from->blend;
        to->bound = from->bound;
    }

    node* old_blend = seg->blend;
    copy_pair_surfaces(seg, copies);
    node* new_blend = seg->blend;
    if (old_blend != nullptr && new_blend != old_blend) {
        auto redirect = [&](HALFEDGE_s* h, bool first) {
            if (h == nullptr || !BLE_he_is_blended(h)) return;
            BLE_he_data* r = BLE__he_record(h);
            BLE_segment* s = r != nullptr ? (first ? r->first : r->last) : nullptr;
            if (s != nullptr) replace_edge_blend_surface(s, old_blend, new_blend);
        };
        HALFEDGE_s* across = he->other;
        if (was_last) {
            redirect(he->forward, true);
            redirect(across != nullptr ? across->backward : nullptr, false);
        }
        if (was_first) {
            redirect(he->backward, false);
            redirect(across != nullptr ? across->forward : nullptr, true);
        }
    }

    T->fbb = copy_from(entry);
    copy_end_record(T->end, seg->end);
    if (partner->fbb != nullptr) {
        Tp->fbb = copy_from(partner->fbb->first);
        Tp->fbb->type = partner->fbb->type;
    }
    copy_end_record(Tp->start, partner->start);
    copy_end_record(Tp->end, partner->end);
    return T;
}

// Settles the point onto the interval's curve within the tolerance.
void settle_onto(vector* point, const BLE_interval* iv, double tol)
{
    if (iv == nullptr || vector_is_null(*point) || !has_curve(iv)) return;
    bool moved = false;
    BLE_settle_end_point(point, &moved, tol, nullptr, nullptr, iv->start.curve, true);
}

// The partner side of a piece end: the point where the ball at P touches
// the partner's face cuts the partner's fbb (its start when `at_start`,
// else its end). False when that cannot be done.
bool partner_side(node** error, HALFEDGE_s* he, BLE_segment* s, vector P, double tol,
                  const BLE_parameters& parameters, bool at_start, bool keep, bool wrapped_split,
                  surface_map& copies, bool split)
{
    BLE_segment* partner = s->other;
    if (partner == nullptr) return false;
    vector Q = null_vector;
    if (partner->fbb == nullptr || !BLE_opposite_contact_point(&Q, he, s, P, parameters, true)) {
        if (!keep && partner != nullptr) partner->fbb = nullptr;
        return false;
    }
    BLE_seg_end* own = at_start ? s->end : s->start;
    BLE_seg_end* across = at_start ? partner->start : partner->end;
    if (own != nullptr && across != nullptr) across->tol = own->tol;
    BLE_interval *first = nullptr, *last = nullptr;
    cvec first_cvec{}, last_cvec{};
    if (!BLE__intervals_at_point(&first, &last, &first_cvec, &last_cvec, partner, Q, RES_linear())) {
        if (keep) return false;
        partner->fbb = nullptr;
        return BLE__segment_fbb(error, he->other, partner, 3) == 1;
    }
    BLE_set_seg_end(partner, nullptr, Q, tol, at_start);
    BLE_boundary* fbb = partner->fbb;
    // The partner runs the other way: at the piece's start its fbb starts at
    // the point (the last holding interval stays), at the piece's end it ends
    // there (the first holding interval stays).
    BLE_interval* held = at_start ? last : first;
    const cvec at = at_start ? last_cvec : first_cvec;
    BLE_cvec& near_end = at_start ? held->start : held->end;
    if (has_curve(held)) {
        const bool lone = held->next == nullptr && held->previous == nullptr;
        if (!wrapped_split) {
            if (!BLE__coincide(Q, near_end.pvec, RES_linear())) near_end = at;
            if (BLE__coincide(held->start.pvec, held->end.pvec, RES_linear())) make_point_interval(held, fbb);
        } else if (!lone) {
            // A closed chain of intervals: opened again at the point.
            if (!BLE__coincide(Q, held->start.pvec, RES_linear())) {
                BLE_interval* after = BLE__split_interval(held, Q, RES_linear());
                if (after == nullptr) return false;
                if (at_start) held = after;
            }
            fbb->last->next = fbb->first;
            fbb->first->previous = fbb->last;
            BLE_interval* open_before = at_start ? held : held->next;
            if (open_before == nullptr) open_before = fbb->first;
            fbb->last = open_before->previous;
            fbb->first = open_before;
            fbb->last->next = nullptr;
            open_before->previous = nullptr;
            if (partner->start != nullptr) partner->start->he = nullptr;
            if (partner->end != nullptr) partner->end->he = nullptr;
        } else {
            held->start = at;
            held->end = at;
        }
    }
    if (at_start) {
        fbb->first = held;
        held->previous = nullptr;
    } else {
        fbb->last = held;
        held->next = nullptr;
    }
    held->imp = nullptr;
    if (split) rebind_fbb_curves(fbb, copies);
    return true;
}

}  // namespace

bool BLE__overlap_segment(BLE_overlap_segment_args* a)
{
    BLE_segment* seg = a->segment;
    BLE_segment* following = a->following;
    HALFEDGE_s* he = a->he;
    if ((seg == nullptr && following == nullptr) || he == nullptr) return false;
    node* scratch_error = nullptr;
    node** error = a->error_entity != nullptr ? a->error_entity : &scratch_error;

    // 1. The segment that comes next and the interval at the piece's end.
    BLE_segment* next = a->wrap ? nullptr : following;
    BLE_interval* end_iv = a->entry;
    if (a->wrap) end_iv = following != nullptr && following->fbb != nullptr ? following->fbb->first : nullptr;
    const int convexity = seg != nullptr ? seg->convexity : following->convexity;

    // 2, 3. Tolerances and the blend parameters.
    const double end_tol = raised_to(a->end_tol, following);
    const double start_tol = raised_to(a->start_tol, seg);
    BLE_parameters parameters{};
    BLE_he_blend_parameters_with_convexity(&parameters, he, convexity);

    // 4. The end intervals lose their face intersections; the points settle.
    vector start_point = a->start_point;
    vector end_point = a->end_point;
    if (!a->keep) {
        if (end_iv != nullptr) {
            if (end_iv->type != BLE_pnt_face) end_iv->imp = nullptr;
            if (following != nullptr) settle_onto(&end_point, end_iv, end_tol);
        }
        if (a->exit != nullptr) {
            if (a->exit->type != BLE_pnt_face) a->exit->imp = nullptr;
            settle_onto(&start_point, a->exit, start_tol);
        }
    }

    // 5. A single segment split by the overflow is doubled first. With the
    // wrap flag it is a closed ring whose fbb starts at the entry: the piece
    // runs from the exit back round to the segment's own start and is the
    // last of the chain, so the segment is its own following segment and no
    // double is made (one could be linked nowhere, and its fbb, from the
    // entry on, would cover the segment's whole boundary again).
    const bool split = seg != nullptr && seg == following;
    surface_map copies;
    if (split) {
        if (!a->first || a->keep) return false;
        if (!a->wrap) {
            BLE_segment* T = split_segment(seg, he, a->entry, copies);
            if (T == nullptr) return false;
            following = T;
            next = T;
            end_iv = T->fbb->first;
        }
    }

    // 6, 7. The neighbouring segments are cut at the piece's ends.
    BLE_cvec *start_own = nullptr, *start_partner = nullptr, *end_own = nullptr, *end_partner = nullptr;
    BLE_cvec* far_end = seg != nullptr ? copy_of(seg->bcurve.end) : nullptr;
    BLE_cvec* far_partner_start = seg != nullptr && seg->other != nullptr ? copy_of(seg->other->bcurve.start) : nullptr;
    if (seg != nullptr) {
        cut_pair(&start_own, &start_partner, seg, start_point, true);
    } else {
        start_own = copy_of(following->bcurve.start);
        start_partner = following->other != nullptr ? copy_of(following->other->bcurve.end) : nullptr;
    }
    if (next != nullptr && !a->keep) {
        cut_pair(&end_own, &end_partner, next, end_point, false);
    } else {
        end_own = far_end;
        end_partner = far_partner_start;
    }

    // 8, 9. The new pair (none in keep mode).
    BLE_segment* piece = nullptr;
    HALFEDGE_s* recorded = a->cliff != nullptr ? a->cliff : a->face_he;
    if (!a->keep) {
        BLE_segment* source = seg != nullptr ? seg : following;
        BLE_segment* source_partner = source->other;
        BLE_he_data* record = source->eph != nullptr ? source->eph : BLE__he_record(he);
        if (record == nullptr || record->other == nullptr || source_partner == nullptr || start_own == nullptr ||
            end_own == nullptr || start_partner == nullptr || end_partner == nullptr)
            return false;
        piece = BLE_create_segment(convexity, start_own, end_own);
        BLE_segment* piece_partner = BLE_create_segment(convexity, end_partner, start_partner);
        BLE_insert_segment_pair(piece, piece_partner, record, record->other, seg, next);
        piece->cliff = a->cliff;
        piece->law = source->law;
        piece->vertex_blend = source->vertex_blend;
        piece->tolerance = source->tolerance;
        piece_partner->law = source_partner->law;
        piece_partner->vertex_blend = source_partner->vertex_blend;
        piece_partner->tolerance = source_partner->tolerance;
        piece_partner->cliff = source_partner->cliff;
        piece->face_he = a->face_he;
        BLE_segment* partner_side_of = following != nullptr && following->other != nullptr ? following : seg;
        piece_partner->face_he = partner_side_of != nullptr && partner_side_of->other != nullptr
                                     ? partner_side_of->other->face_he
                                     : nullptr;
        if (a->cliff == nullptr) {
            piece->part_edge_hes = LIS_create(LIS_pointer_type, LIS_temporary);
            LIS_append_pointer(piece->part_edge_hes, a->face_he);
        }
        piece_partner->whole_edge_hes = nullptr;
    }

    // 10, 11. The segment's fbb ends at the piece's start.
    if ((a->first || a->keep) && a->exit != nullptr && seg != nullptr && seg->fbb != nullptr) {
        BLE_boundary* fbb = seg->fbb;
        BLE_interval* exit = a->exit;
        exit->next = nullptr;
        fbb->last = exit;
        exit->end = cvec{exit->end.curve != nullptr ? exit->end.curve : exit->start.curve, start_point, NULL_DOUBLE};
        BLE_set_seg_end(seg, recorded != nullptr ? recorded->other : nullptr, start_point, start_tol, false);
        if (piece != nullptr) BLE_set_seg_end(piece, recorded, start_point, start_tol, true);
        if (BLE__coincide(exit->start.pvec, exit->end.pvec, RES_linear())) {
            BLE_interval* before = exit->previous;
            if (before == nullptr) {
                make_point_interval(exit, fbb);
            } else if (!(split && before->type == BLE_in_overflow)) {
                before->next = nullptr;
                fbb->last = before;
                exit->previous = nullptr;
            }
        }
        if (split) rebind_fbb_curves(fbb, copies);
        const bool wrapped_split = a->wrap && split;
        if (!partner_side(error, he, seg, start_point, start_tol, parameters, true, a->keep, wrapped_split, copies,
                          split))
            return false;
    }

    // 12. The following segment's fbb starts at the piece's end.
    if ((a->last || a->keep) && following != nullptr) {
        if (end_iv != nullptr && following->fbb != nullptr) {
            BLE_boundary* fbb = following->fbb;
            fbb->first = end_iv;
            end_iv->previous = nullptr;
            end_iv->start = cvec{end_iv->start.curve, end_point, NULL_DOUBLE};
            if (BLE__coincide(end_iv->start.pvec, end_iv->end.pvec, RES_linear())) {
                BLE_interval* after = end_iv->next;
                if (after == nullptr) {
                    make_point_interval(end_iv, fbb);
                } else if (!(split && after->type == BLE_in_overflow)) {
                    after->previous = nullptr;
                    fbb->first = after;
                    end_iv->next = nullptr;
                }
            }
        }
        BLE_set_seg_end(following, recorded != nullptr ? recorded->other : nullptr, end_point, end_tol, true);
        if (piece != nullptr) BLE_set_seg_end(piece, recorded, end_point, end_tol, false);
        // The partner's fbb is only cut here: after a wrapped split it is the
        // segment's own partner, already opened at the piece's start.
        if (!partner_side(error, he, following, end_point, end_tol, parameters, false, a->keep, false, copies,
                          false))
            return false;
    }
    return true;
}

bool BLE__add_segment_on_halfedge(node** failure, BLE_segment* end_seg, BLE_segment* start_seg, HALFEDGE_s* he,
                                  BLE_interval* last, BLE_interval* first, vector end_point, double end_tol,
                                  vector start_point, double start_tol, HALFEDGE_s* face_he, HALFEDGE_s* edge_he)
{
    // The caller names the face halfedge it walks over; the piece belongs to
    // the blend of the segments' own halfedge.
    const BLE_segment* known = end_seg != nullptr ? end_seg : start_seg;
    HALFEDGE_s* blended = known != nullptr && known->eph != nullptr && known->eph->he != nullptr ? known->eph->he : he;
    BLE_overlap_segment_args args{};
    args.error_entity = failure;
    args.segment = end_seg;
    args.following = start_seg;
    args.he = blended;
    args.exit = last;
    args.entry = first;
    args.first = end_seg != nullptr;
    args.last = start_seg != nullptr;
    args.start_point = end_point;
    args.start_tol = end_tol;
    args.end_point = start_point;
    args.end_tol = start_tol;
    args.face_he = face_he;
    args.cliff = edge_he;
    return BLE__overlap_segment(&args);
}

bool BLE__partner_intervals(vector* point, BLE_interval** first, BLE_interval** second, HALFEDGE_s* he,
                            BLE_segment* seg, vector P, const bool*, const BLE_parameters* parameters)
{
    BLE_partner_at_end record{};
    record.he = he;
    record.seg = seg;
    record.P = P;
    record.parameters = parameters;
    const bool found = BLE__partner_intervals_at_end(&record);
    *point = record.point;
    *first = record.first;
    *second = record.last;
    return found;
}
