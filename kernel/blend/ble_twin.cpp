// Twinning of blend boundaries: after the imprint every blend boundary
// exists twice, as new edges of the body and as the boundary of the sheet
// that carries the blend faces. For every interval of a blend's blocks the
// body halfedge the imprint made is found and the interval hung on it as its
// twin record (ephemeral class 37). On the way the three result lists of the
// blend fix are filled (blend face, its side-face list, the tag of the edge
// or vertex it replaces) and the halfedges just before and after the
// imprinted boundaries are noted by tag.
//
// Kept true: the three result lists grow together, one entry each per blend
// face, so they stay aligned by position; a tag goes on the before or after
// list at most once; a blend face is listed at most once; every walk over
// records, intervals and loops is bounded. Inconsistent twins raise code
// 155, which the blend fix catches.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/data/lis.h"
#include "kernel/intersect/ifa.h"
#include "kernel/maths/res.h"
#include "kernel/model/mod.h"

#include <algorithm>
#include <vector>

namespace {

constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_TWIN";
constexpr int chain_limit = 100000;
// The flood of a many-edge vertex sheet takes at most this many halfedges.
constexpr int flood_take_limit = 999;
constexpr int flood_accept_limit = 998;

template <class T>
node* N(T* p)
{
    return reinterpret_cast<node*>(p);
}

HALFEDGE_s* as_he(node* n) { return reinterpret_cast<HALFEDGE_s*>(n); }

FACE_s* face_of(const HALFEDGE_s* h) { return BLE__he_face(h); }

void twin_failure(const char* routine, const char* text)
{
    ERR_report(module_name, file_label, routine, ERR_severe, BLE_twin_failure_code, text);
}

double tolerance_or_half_precision(double t) { return t == NULL_DOUBLE ? 0.5 * RES_session_linear() : t; }

void add_tag_once(LIST_s* tags, const void* n)
{
    if (tags == nullptr || n == nullptr) return;
    const int tag = DS_tag_of_node(n);
    if (LIS_find_entry(tags, 1, &tag) == NULL_INT) LIS_append_integer(tags, tag);
}

bool holds(LIST_s* list, const void* p) { return p != nullptr && LIS_holds_pointer(list, p); }

bool is_normal(const BLE_boundary* b) { return b != nullptr && b->type == BLE_normal_bound; }
bool is_degenerate(const BLE_boundary* b) { return b != nullptr && b->type == BLE_degen_bound; }

// The vertex type kept at the end of the record's blend; -1 without a last
// segment.
int end_type(const BLE_he_data* rec) { return rec != nullptr && rec->last != nullptr ? rec->last->vxt : -1; }

bool is_last_segment(const BLE_segment* S) { return S->eph != nullptr && S->eph->last == S; }

// The first interval from I on (forward) or back (backward) with a sheet
// halfedge.
BLE_interval* nearest_with_sheet(BLE_interval* I, bool forward)
{
    for (int n = 0; I != nullptr && n < chain_limit; ++n, I = forward ? I->next : I->previous)
        if (I->sheet != nullptr) return I;
    return nullptr;
}

// The closed test of a blend: a pair of degenerate blocks among the four
// of S and its partner, the ends they give walked to their sheet
// halfedges. 1 closed, 0 open, -1 only one end found.
int closed_blend(BLE_segment* S, BLE_segment* P)
{
    BLE_interval* first = nullptr;
    BLE_interval* last = nullptr;
    bool pair = true;
    if (is_degenerate(S->sbb) && is_degenerate(P->sbb)) {
        first = S->ebb->first;
        last = P->ebb->last;
    } else if (is_degenerate(S->sbb) && is_degenerate(P->ebb)) {
        first = S->ebb->first;
        last = P->sbb->last;
    } else if (is_degenerate(P->sbb) && is_degenerate(S->ebb)) {
        first = S->sbb->first;
        last = P->ebb->last;
    } else if (is_degenerate(S->sbb) && is_degenerate(S->ebb)) {
        first = P->sbb->first;
        last = P->ebb->last;
    } else if (is_degenerate(P->sbb) && is_degenerate(P->ebb)) {
        first = S->sbb->first;
        last = S->ebb->last;
    } else {
        pair = false;
    }
    if (!pair || first == nullptr || last == nullptr) return 0;
    BLE_interval* a = nearest_with_sheet(first, true);
    BLE_interval* b = nearest_with_sheet(last, false);
    if (a != nullptr && b != nullptr) return as_he(a->sheet)->other == as_he(b->sheet) ? 1 : 0;
    if (a == nullptr && b == nullptr) return 1;
    return -1;
}

// The face of the partner of the sheet halfedge of the first interval of
// the block that has one; null when none.
FACE_s* sheet_face_of_block(const BLE_boundary* b)
{
    for (BLE_interval* I : BLE_intervals_of(b))
        if (I->sheet != nullptr) return face_of(as_he(I->sheet)->other);
    return nullptr;
}

FACE_s* first_sheet_face(const BLE_boundary* b)
{
    if (b == nullptr || b->first == nullptr || b->first->sheet == nullptr) return nullptr;
    return face_of(as_he(b->first->sheet)->other);
}

// Whether the block has an interval of the type at its first or last place.
bool ends_with_type(const BLE_boundary* b, int type)
{
    return b != nullptr && ((b->first != nullptr && b->first->type == type) ||
                            (b->last != nullptr && b->last->type == type));
}

bool normal_starting_many(const BLE_boundary* b)
{
    return is_normal(b) && b->first != nullptr && b->first->type == BLE_in_many;
}

// The tag of what the blend face of S replaces.
int origin_tag(HALFEDGE_s* H, BLE_segment* S, BLE_segment* P, bool vertex_origins)
{
    if (!vertex_origins) return DS_tag_of_node(H->edge);
    node* chosen = nullptr;
    if (is_last_segment(S)) {
        const bool at_28 = end_type(S->eph) == 28 && ends_with_type(S->ebb, BLE_in_blend);
        const bool setback = S->type == BLE_setback && (S->previous != nullptr || normal_starting_many(S->ebb));
        if (at_28 || setback) chosen = N(H->vertex);
    }
    if (S->previous == nullptr) {
        const bool at_28 = end_type(P->eph) == 28 && ends_with_type(P->ebb, BLE_in_blend);
        const bool setback = S->type == BLE_setback && (S->next != nullptr || normal_starting_many(P->ebb));
        if (at_28 || setback) chosen = H->other != nullptr ? N(H->other->vertex) : chosen;
    }
    return DS_tag_of_node(chosen != nullptr ? chosen : N(H->edge));
}

// Appends a side-face list to the list of lists, moved into its frame.
void append_side_list(LIST_s* side_face_lists, LIST_s* list)
{
    LIS_reincarnate(list, false, N(side_face_lists));
    LIS_append_pointer(side_face_lists, list);
}

struct twin_lists {
    LIST_s* twinned;
    LIST_s* blend_faces;
    LIST_s* side_face_lists;
    LIST_s* touched;
    LIST_s* before;
    LIST_s* after;
    LIST_s* origins;
};

// The blend faces of a vertex of type 29: the loops of the sheet flooded
// from the many-edge intervals of the records round the vertex, each
// listed with one shared side-face list.
bool vertex_29_blend_faces(const twin_lists& L, BLE_he_data* R, bool vertex_origins)
{
    std::vector<LOOP_s*> end_loops;
    HALFEDGE_s* start = nullptr;
    LIST_s* sides = LIS_create(LIS_pointer_type, LIS_temporary);
    BLE_he_data* rec = R;
    for (int n = 0; rec != nullptr && n < chain_limit; ++n) {
        if (rec->last != nullptr) {
            for (BLE_interval* I : BLE_intervals_of(rec->last->ebb)) {
                HALFEDGE_s* o = as_he(I->sheet_o);
                if (I->type != BLE_in_many || o == nullptr || o->loop == nullptr) continue;
                if (std::find(end_loops.begin(), end_loops.end(), o->loop) == end_loops.end())
                    end_loops.push_back(o->loop);
                if (start == nullptr) start = o->other;
            }
            LIS_append_pointer(sides, side_face_of_segment(rec->last, true));
        }
        BLE_he_data* forward = rec->forward;
        rec = forward != nullptr ? forward->other : nullptr;
        if (rec == R) break;
    }
    std::vector<HALFEDGE_s*> taken;
    std::vector<LOOP_s*> loops;
    bool ok = true;
    if (start != nullptr) taken.push_back(start);
    for (std::size_t k = 0; k < taken.size() && ok; ++k) {
        if (static_cast<int>(k) >= flood_take_limit) {
            ok = false;
            break;
        }
        HALFEDGE_s* h = taken[k];
        if (h->loop == nullptr) {
            ok = false;
            break;
        }
        if (std::find(loops.begin(), loops.end(), h->loop) != loops.end()) continue;
        loops.push_back(h->loop);
        for (HALFEDGE_s* g : BLE__loop_halfedges(h->loop)) {
            HALFEDGE_s* o = g->other;
            if (g == h || o == nullptr || o->loop == nullptr || o->loop->face == nullptr ||
                o->loop->face->surface == nullptr)
                continue;
            if (std::find(end_loops.begin(), end_loops.end(), o->loop) != end_loops.end()) continue;
            if (std::find(taken.begin(), taken.end(), o) != taken.end()) continue;
            taken.push_back(o);
        }
    }
    if (!ok || static_cast<int>(taken.size()) > flood_accept_limit) return false;
    LIS_reincarnate(sides, false, N(L.side_face_lists));
    HALFEDGE_s* he = R->he;
    if (he == nullptr) return false;
    const int tag = DS_tag_of_node(vertex_origins ? N(he->vertex) : N(he->edge));
    bool result = true;
    for (LOOP_s* loop : loops) {
        FACE_s* f = loop->face;
        if (f == nullptr || holds(L.blend_faces, f)) {
            result = false;
            continue;
        }
        LIS_append_pointer(L.blend_faces, f);
        LIS_append_pointer(L.side_face_lists, sides);
        LIS_append_integer(L.origins, tag);
    }
    return result;
}

// The face of the vertex blend at the end of X's record, with its side
// faces and origin, for the vertex types whose end carries one.
bool vertex_end_blend_face(const twin_lists& L, BLE_segment* X, bool closed, bool vertex_origins)
{
    BLE_he_data* R = X->eph;
    const int V = end_type(R);
    if (V != 5 && V != 9 && V != 13 && V != 17 && V != 27 && V != 28 && V != 29) return true;
    const auto sheet_face = [closed](BLE_interval* I) -> HALFEDGE_s* {
        HALFEDGE_s* h = closed ? as_he(I->sheet) : (I->sheet_o != nullptr ? as_he(I->sheet_o)->other : nullptr);
        return h;
    };
    FACE_s* face = nullptr;
    FACE_s* extra = nullptr;
    if (V == 27 || V == 28) {
        for (BLE_interval* I : BLE_intervals_of(X->ebb)) {
            if (I->type != BLE_in_3d && !(V == 28 && I->type == BLE_in_many)) continue;
            HALFEDGE_s* h = sheet_face(I);
            if (h == nullptr) continue;
            face = face_of(h);
            if (I->type == BLE_in_many && BLE_n_edges_at_he_vertex(h) == 2 && h->forward != nullptr &&
                h->forward->forward != nullptr && h->backward != nullptr &&
                h->forward->forward->forward == h->backward->backward && h->backward->backward != nullptr)
                extra = face_of(h->backward->backward->other);
        }
    } else {
        BLE_interval* I = X->ebb != nullptr ? X->ebb->first : nullptr;
        HALFEDGE_s* h = I != nullptr ? sheet_face(I) : nullptr;
        if (h == nullptr || h->loop == nullptr) return true;
        face = face_of(h);
    }
    if (face == nullptr || holds(L.blend_faces, face)) return true;
    if (V == 29) return vertex_29_blend_faces(L, R, vertex_origins);

    HALFEDGE_s* he = R->he;
    if (he == nullptr || R->other == nullptr) return true;
    BLE_he_data* B = BLE_he_data_backward(R->other);
    if (B != nullptr && B->he != nullptr && !BLE_he_is_blended(B->he) && B->other != nullptr)
        B = BLE_he_data_backward(B->other);
    BLE_he_data* forward = BLE_he_data_forward(R);
    BLE_he_data* F = forward != nullptr ? forward->other : nullptr;
    if (F != nullptr && F->he != nullptr && !BLE_he_is_blended(F->he)) {
        BLE_he_data* f2 = BLE_he_data_forward(F);
        F = f2 != nullptr ? f2->other : nullptr;
    }
    // A neighbour without a last segment has no end real set and gives no
    // side face.
    const auto first_end_set = [](BLE_he_data* rec) {
        return rec != nullptr && rec->last != nullptr && rec->last->range != NULL_DOUBLE;
    };
    if ((V == 9 || V == 13 || V == 17 || V == 27) && (first_end_set(F) || first_end_set(B))) return true;
    const auto side_of_last = [](BLE_he_data* rec) -> FACE_s* {
        return rec != nullptr && rec->last != nullptr ? side_face_of_segment(rec->last, true) : nullptr;
    };

    LIS_append_pointer(L.blend_faces, face);
    LIST_s* sides = LIS_create(LIS_pointer_type, LIS_temporary);
    int tag = 0;
    if (X->range == NULL_DOUBLE) {
        tag = DS_tag_of_node(vertex_origins ? N(he->vertex) : N(he->edge));
        LIS_append_pointer(sides, side_face_of_segment(X, true));
        LIS_append_pointer(sides, side_of_last(B));
        LIS_append_pointer(sides, side_of_last(F));
    } else {
        tag = DS_tag_of_node(he->edge);
        FACE_s* partner_side = nullptr;
        BLE_he_data* PR = R->other;
        if (PR != nullptr && PR->last != nullptr && PR->last->ebb != nullptr && PR->last->ebb->first != nullptr &&
            PR->last->ebb->first->imp != nullptr)
            partner_side = face_of(BLE__old_halfedge(PR->last->ebb->first->imp));
        LIS_append_pointer(sides, partner_side);
        LIS_append_pointer(sides, side_of_last(F));
    }
    LIS_append_integer(L.origins, tag);
    append_side_list(L.side_face_lists, sides);
    if (extra != nullptr && !holds(L.blend_faces, extra)) {
        LIS_append_pointer(L.blend_faces, extra);
        LIST_s* nulls = LIS_create(LIS_pointer_type, LIS_temporary);
        for (int k = 0; k < 3; ++k) LIS_append_pointer(nulls, nullptr);
        append_side_list(L.side_face_lists, nulls);
        LIS_append_integer(L.origins, DS_tag_of_node(vertex_origins ? N(he->vertex) : N(he->edge)));
    }
    return true;
}

// Twins the intervals of one side block, collecting the first side face
// from the halfedges found.
void twin_side_block(const twin_lists& L, bool* removed, FACE_s** side, BLE_boundary* b)
{
    for (BLE_interval* I : BLE_intervals_of(b)) {
        HALFEDGE_s* h = twin_interval(removed, L.touched, I);
        if (h == nullptr) continue;
        LIS_append_pointer(L.twinned, h);
        if (*side == nullptr && !(I->imp != nullptr && I->imp->type == 1)) *side = face_of(h);
    }
}

// Twins every blended segment of H's record: side blocks, then for a last
// segment its xbb and end block; the result lists grow by one per blend.
bool twin_boundaries(const twin_lists& L, HALFEDGE_s* H, bool vertex_origins)
{
    BLE_he_data* rec = BLE__he_record(H);
    if (rec == nullptr) return true;
    for (BLE_segment* S : BLE_segments_of(rec)) {
        if (S->type == BLE_unblended) continue;
        bool removed = false;
        BLE_segment* P = S->other;
        if (P == nullptr || S->sbb == nullptr || P->sbb == nullptr) {
            ERR_report(module_name, file_label, "twin_boundaries", ERR_mild_internal, 0, "failed to find sbb");
            return false;
        }
        if (S->ebb == nullptr || P->ebb == nullptr) {
            ERR_report(module_name, file_label, "twin_boundaries", ERR_mild_internal, 0, "failed to find ebb");
            return false;
        }
        const int closed_state = closed_blend(S, P);
        if (closed_state < 0) return false;
        const bool closed = closed_state == 1;
        LIST_s* sides = LIS_create(LIS_pointer_type, LIS_temporary);

        FACE_s* blend_face = nullptr;
        FACE_s* side = nullptr;
        if (is_normal(S->sbb)) blend_face = sheet_face_of_block(S->sbb);
        else side = side_face_of_segment(S, false);
        twin_side_block(L, &removed, &side, S->sbb);
        LIS_append_pointer(sides, side);

        FACE_s* side_2 = nullptr;
        if (blend_face == nullptr && is_normal(P->sbb)) blend_face = sheet_face_of_block(P->sbb);
        else if (!is_normal(P->sbb)) side_2 = side_face_of_segment(P, false);
        twin_side_block(L, &removed, &side_2, P->sbb);
        LIS_append_pointer(sides, side_2);

        if (blend_face == nullptr) blend_face = first_sheet_face(S->ebb);
        if (blend_face == nullptr) blend_face = first_sheet_face(P->ebb);

        if (!closed && !removed) {
            LIS_append_pointer(L.blend_faces, blend_face);
            LIS_append_integer(L.origins, origin_tag(H, S, P, vertex_origins));
            append_side_list(L.side_face_lists, sides);
        } else {
            LIS_free(sides);
        }

        for (BLE_segment* X : {S, P}) {
            if (!is_last_segment(X)) continue;
            const int V = end_type(X->eph);
            bool dummy = false;
            if (V != 26 && V != 10 && V != 14)
                for (BLE_interval* I : BLE_intervals_of(X->xbb))
                    if (HALFEDGE_s* h = twin_interval(&dummy, L.touched, I); h != nullptr)
                        LIS_append_pointer(L.twinned, h);
            for (BLE_interval* I : BLE_intervals_of(X->ebb)) {
                if (HALFEDGE_s* h = twin_interval(&dummy, L.touched, I); h != nullptr)
                    LIS_append_pointer(L.twinned, h);
                record_boundary_ends(L.before, L.after, I, V);
            }
            if (!vertex_end_blend_face(L, X, closed, vertex_origins)) return false;
        }
    }
    return true;
}

}  // namespace

HALFEDGE_s* twin_interval(bool* removed_sheet_face, LIST_s* touched, BLE_interval* I)
{
    constexpr const char* routine = "twin_interval";
    if (I->imp == nullptr && I->imprint == nullptr) return nullptr;
    if (I->type == BLE_pnt_face && I->imp != nullptr) return nullptr;
    const bool had_sheet = I->sheet != nullptr;
    HALFEDGE_s* found = nullptr;
    if (I->imp != nullptr) {
        HALFEDGE_s* old = BLE__old_halfedge(I->imp);
        if (old != nullptr && !had_sheet) old = old->other;
        I->imprint = N(old);
        found = old;
        auto* prior = old != nullptr && old->other != nullptr
                          ? static_cast<BLE_interval*>(DS_find_ephemeral(old->other, BLE_twin_ephemeral))
                          : nullptr;
        if (old != nullptr && prior != nullptr && BLE_he_is_blended(old)) {
            HALFEDGE_s* sheet = as_he(I->sheet);
            HALFEDGE_s* next = sheet != nullptr ? sheet->forward : nullptr;
            const bool accepted = next != nullptr && next != sheet && next == sheet->backward &&
                                  as_he(prior->sheet) == next && BLE__remove_he_edge(next) == 1 &&
                                  BLE__remove_he_edge(sheet) == 2;
            if (!accepted) twin_failure(routine, "confused twinning");
            I->sheet = nullptr;
            prior->sheet = nullptr;
            *removed_sheet_face = true;
        }
    } else {
        found = as_he(I->imprint);
        if (FACE_s* f = face_of(found); f != nullptr && !holds(touched, f)) LIS_append_pointer(touched, f);
    }
    if (!had_sheet) I->sheet = I->sheet_o;
    if (found != nullptr) {
        DS_attach_ephemeral(found, I, BLE_twin_ephemeral);
        return found;
    }
    HALFEDGE_s* sheet = as_he(I->sheet);
    if (sheet == nullptr) return nullptr;
    node* result = I->imp != nullptr ? I->imp->result : nullptr;
    if (result == nullptr) twin_failure(routine, "vertex has no geometry");
    const int kind = DS_node_type(result);
    const double t_result = tolerance_or_half_precision(
        kind == VERTEX_nt ? reinterpret_cast<VERTEX_s*>(result)->tolerance
                          : kind == EDGE_nt ? reinterpret_cast<EDGE_s*>(result)->tolerance : NULL_DOUBLE);
    VERTEX_s* v = sheet->forward != sheet && sheet->other != nullptr ? sheet->other->vertex : nullptr;
    const int removal = BLE__remove_he_edge(sheet);
    if (removal == 1 && v != nullptr && DS_validate(v, VERTEX_nt)) {
        if (tolerance_or_half_precision(v->tolerance) < t_result) MOD_set_vertex_tol(v, t_result);
        if (kind == VERTEX_nt && v->point != nullptr && reinterpret_cast<VERTEX_s*>(result)->point != nullptr) {
            DS_log_if_old(N(v->point));
            v->point->pvec = reinterpret_cast<VERTEX_s*>(result)->point->pvec;
        }
    } else if (removal == 2) {
        *removed_sheet_face = true;
    }
    return nullptr;
}

void record_boundary_ends(LIST_s* before, LIST_s* after, BLE_interval* I, int V)
{
    HALFEDGE_s* P = as_he(I->imprint);
    const auto face_kind = [](const BLE_interval* J) { return J->type == BLE_in_face || J->type == BLE_pnt_face; };
    if (P != nullptr) {
        bool after_side = false;
        if (I->next != nullptr)
            after_side = !face_kind(I->next);
        else
            after_side = V == 10 || (V == 26 && I->type == BLE_many_face_ext &&
                                     (I->previous == nullptr || I->previous->type != I->type));
        if (after_side && P->forward != nullptr) add_tag_once(after, P->forward);
        bool before_side = false;
        if (I->previous != nullptr)
            before_side = !face_kind(I->previous);
        else
            before_side = V == 14 || (V == 26 && I->type == BLE_many_face_ext &&
                                      (I->next == nullptr || I->next->type != I->type));
        if (before_side && P->backward != nullptr) add_tag_once(before, P->backward);
    }
    HALFEDGE_s* sheet = as_he(I->sheet);
    if (sheet != nullptr && sheet->other != nullptr) {
        if (I->previous != nullptr && I->next == nullptr) add_tag_once(after, sheet->other);
        if (I->next != nullptr && I->previous == nullptr) add_tag_once(before, sheet->other);
    }
}

FACE_s* side_face_of_segment(BLE_segment* S, bool at_end)
{
    BLE_interval* I = nullptr;
    if (is_normal(S->sbb)) {
        I = at_end ? S->sbb->last : S->sbb->first;
    } else if (S->next != nullptr && is_normal(S->next->sbb)) {
        I = S->next->sbb->first;
    } else if (S->previous != nullptr && is_normal(S->previous->sbb)) {
        I = S->previous->sbb->last;
    } else if (S->next == nullptr && S->eph != nullptr && S->eph->forward != nullptr &&
               S->eph->forward->first != nullptr && is_normal(S->eph->forward->first->sbb)) {
        I = S->eph->forward->first->sbb->first;
    } else if (S->previous == nullptr && S->eph != nullptr && S->eph->backward != nullptr &&
               S->eph->backward->last != nullptr && is_normal(S->eph->backward->last->sbb)) {
        I = S->eph->backward->last->sbb->last;
    }
    if (I == nullptr) return nullptr;
    if (I->imp != nullptr && I->imp->type != 1) return face_of(BLE__old_halfedge(I->imp));
    if (I->imprint != nullptr) return face_of(as_he(I->imprint));
    return nullptr;
}

bool twin_blends(LIST_s** twinned, LIST_s* blend_faces, LIST_s* side_face_lists, LIST_s** touched, LIST_s** before,
                 LIST_s** after, LIST_s* origins, BODY_s* body, bool vertex_origins)
{
    *twinned = LIS_create(LIS_pointer_type, LIS_temporary);
    *touched = LIS_create(LIS_pointer_type, LIS_temporary);
    *before = LIS_create(LIS_integer_type, LIS_temporary);
    *after = LIS_create(LIS_integer_type, LIS_temporary);
    const twin_lists L{*twinned, blend_faces, side_face_lists, *touched, *before, *after, origins};
    bool result = false;
    for (EDGE_s* edge : BLE__blended_edges(body)) {
        if (edge->halfedge == nullptr) continue;
        result = twin_boundaries(L, edge->halfedge, vertex_origins);
        if (!result) break;
    }
    return result;
}
