// The direct imprint of a face's intersection intervals: every interval
// chained to the face (its `IFA_face`, ephemeral class 24) becomes edges
// and vertices of the body in one call, by the imprint steps of the IMP
// module run over a context of this call's own. The blend imprint and the
// local operations call it for every face they intersected.
//
// States of a face's `IFA_face`: chained (flag clear) -> imprinted (flag
// set, detached from the face) in one successful `BLE_direct_imprint`; a
// failed call (3) leaves it chained. Kept true: the lists of one call live
// in the temporary frame it opens and clears, except the faces list, which
// is handed to the caller; the vertex (class 75), edge (class 25) and
// paired-vertex (class 108) records the steps leave stay until
// `BLE_direct_imprint_clear`.
#include "kernel/blend/ble.h"

#include "kernel/data/lis.h"
#include "kernel/intersect/ifa.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/imp.h"
#include "kernel/maths/res.h"
#include "kernel/model/mod.h"

#include <vector>

namespace {

constexpr int walk_limit = 100000;

// The halfedges of the face's loops, each loop walked once round.
std::vector<HALFEDGE_s*> face_halfedges(FACE_s* face)
{
    std::vector<HALFEDGE_s*> out;
    int loops = 0;
    for (LOOP_s* l = face->loop; l != nullptr && ++loops <= walk_limit; l = l->next)
        for (HALFEDGE_s* h : BLE__loop_halfedges(l)) out.push_back(h);
    return out;
}

void update_edge_intervals(EDGE_s* edge)
{
    if (edge != nullptr) IFA_update_intervals(edge);
}

// The last edge at the first vertex that also has a halfedge at the second.
EDGE_s* common_edge_of_vertices(VERTEX_s* first, VERTEX_s* second)
{
    EDGE_s* common = nullptr;
    for (EDGE_s* e : IMP__edges_at(first))
        for (HALFEDGE_s* h : IMP__fins_of(e))
            if (h->vertex == second) common = e;
    return common;
}

// Brings up to date the intervals of the edges that the interval's ends
// lie on or run along.
void update_interval_edges(IFA_i* interval)
{
    if (interval == nullptr || interval->lower == nullptr || interval->upper == nullptr) return;
    switch (interval->type) {
    case IFA_on_edge:
        if (interval->lower->halfedge != nullptr) update_edge_intervals(interval->lower->halfedge->edge);
        return;
    case IFA_point:
    case IFA_in_face:
    case IFA_within:
        for (IFA_e* end : {interval->lower, interval->upper})
            if (end->halfedge != nullptr && end->vertex == nullptr) update_edge_intervals(end->halfedge->edge);
        if (interval->lower->vertex != nullptr && interval->upper->vertex != nullptr)
            update_edge_intervals(common_edge_of_vertices(interval->lower->vertex, interval->upper->vertex));
        return;
    default: return;
    }
}

// Whether the end is in the vertex's chain of imprinted ends already:
// chaining it again would cut the chain after it.
bool chained_at(const VERTEX_s* vertex, const IFA_e* end)
{
    int n = 0;
    for (const IFA_e* e = IMP__vertex_ecvecs(vertex); e != nullptr && ++n <= walk_limit; e = e->next_at_vertex)
        if (e == end) return true;
    return false;
}

// Every interval end of the faces round the vertex that lies at it becomes
// one of the vertex's imprinted ends.
void attach_vertex_interval_ends(VERTEX_s* vertex)
{
    int steps = 0;
    for (HALFEDGE_s* at = vertex->halfedge; at != nullptr && ++steps <= walk_limit; at = at->next_at_vx) {
        if (at->edge == nullptr) continue;
        for (HALFEDGE_s* h : IMP__fins_of(at->edge)) {
            if (h->sense != at->sense || h->loop == nullptr || h->loop->face == nullptr) continue;
            IFA_face* record = IFA__face_chain(h->loop->face, false);
            if (record == nullptr) continue;
            int k = 0;
            for (IFA_i* i = record->head; i != nullptr && ++k <= walk_limit; i = i->next_on_face)
                for (IFA_e* end : {i->lower, i->upper})
                    if (end != nullptr && end->vertex == vertex && !chained_at(vertex, end)) {
                        end->next_at_vertex = nullptr;
                        IMP_chain_ecvecs_at_vertex(vertex, end);
                    }
        }
    }
}

template <class T>
T* pointer_at(LIST_s* list, int i)
{
    return reinterpret_cast<T*>(LIS_pointer_at(list, i));
}

}  // namespace

int BLE_direct_imprint(LIST_s** faces_out, FACE_s* face, int mode, unsigned char reverse, LIST_s* kept_edges,
                       LIST_s* touched_edges)
{
    *faces_out = nullptr;
    IFA_face* record = IFA__face_chain(face, false);
    if (record == nullptr || record->head == nullptr) return 0;
    if (record->flag != 0) return 2;

    IMP_context_t context{};
    context.intervals_head = record->head;
    context.face = face;
    context.copy_mode = mode;
    context.ok = 1;
    context.fin_side = reverse;
    for (double& b : context.box) b = NULL_DOUBLE;
    context.degenerate_edges = kept_edges;
    context.touched_edges = touched_edges;

    const std::vector<HALFEDGE_s*> halfedges = face_halfedges(face);
    IMP_attach_face_ecvecs(face);
    int k = 0;
    for (IFA_i* i = record->head; i != nullptr && ++k <= walk_limit; i = i->next_on_face) {
        update_interval_edges(i);
        update_interval_edges(IMP__partner(i));
    }
    for (HALFEDGE_s* h : halfedges)
        if (h->edge != nullptr && IFA__edge_chain(h->edge, false) != nullptr) IFA_update_intervals(h->edge);

    // The faces list is handed to the caller: it is made before the mark.
    context.faces = LIS_create(LIS_pointer_type, LIS_temporary);
    LIS_append_pointer(context.faces, face);
    context.mark = DS_temp_mark();
    context.edges = LIS_create(LIS_pointer_type, LIS_temporary);
    context.intervals = LIS_create(LIS_pointer_type, LIS_temporary);
    context.vertices = LIS_create(LIS_pointer_type, LIS_temporary);
    auto fail = [&]() {
        DS_temp_clear(context.mark);
        LIS_free(context.faces);
        return 3;
    };

    for (HALFEDGE_s* h : halfedges) {
        VERTEX_s* v = h->vertex;
        if (v == nullptr || LIS_index_of_entry(context.vertices, 1, &v) != NULL_INT) continue;
        LIS_append_pointer(context.vertices, v);
        if (IMP__vertex_ecvecs(v) == nullptr) attach_vertex_interval_ends(v);
    }
    k = 0;
    for (IFA_i* i = record->head; i != nullptr && ++k <= walk_limit; i = i->next_on_face)
        LIS_append_pointer(context.intervals, i);
    IMP_order_intervals(&context);
    if (!IMP_split_face_edges(&context)) return fail();
    IMP_set_marked_edge_tols(&context, face);
    if (!IMP_imprint_intervals(&context)) return fail();
    IMP_note_touched_edges(&context);

    *faces_out = context.faces;
    DS_temp_clear(context.mark);
    record->flag = 1;
    DS_detach_ephemeral(record);
    return 0;
}

void BLE_direct_imprint_clear(BODY_s* body)
{
    auto clear_vertices = [](VERTEX_s* first) {
        int n = 0;
        for (VERTEX_s* v = first; v != nullptr && ++n <= walk_limit; v = v->next)
        {
            if (IFA_e* chain = IMP__vertex_ecvecs(v); chain != nullptr) DS_detach_ephemeral(chain);
            if (auto* paired = static_cast<LIST_s*>(DS_find_ephemeral(v, IMP_paired_vxs)); paired != nullptr) {
                DS_detach_ephemeral(paired);
                LIS_free(paired);
            }
        }
    };
    auto clear_edges = [](EDGE_s* first) {
        int n = 0;
        for (EDGE_s* e = first; e != nullptr && ++n <= walk_limit; e = e->next)
            if (IFA_edge* record = IFA__edge_chain(e, false); record != nullptr) {
                DS_detach_ephemeral(record);
                if (record->intervals != nullptr) LIS_free(record->intervals);
                DS_free(record);
            }
    };
    clear_vertices(body->vertex);
    clear_edges(body->edge);
    int regions = 0;
    for (REGION_s* r = body->region; r != nullptr && ++regions <= walk_limit; r = r->next) {
        int shells = 0;
        for (SHELL_s* s = r->shell; s != nullptr && ++shells <= walk_limit; s = s->next) {
            clear_edges(s->edge);
            clear_vertices(s->vertex);
        }
    }
}

// ---------------------------------------------------------------------------
// The imprint of one blend interval near a blend end, by the vertex type
// there: the dispatch and the handlers of ends where the next blend
// continues (17, 29) and of ends whose xbb gives the missing halfedge (10,
// 14). Every walk is bounded; a vertex walk past vertices of two edges
// takes at most ten steps.
// ---------------------------------------------------------------------------

namespace {

constexpr const char* module_name = "BLE";
constexpr const char* dispatch_label = "BLE_DIRECT_IMPRINT";
constexpr int two_edge_step_limit = 10;

void severe_151(const char* routine, const char* text)
{
    ERR_report(module_name, dispatch_label, routine, ERR_severe, BLE_imprint_failure_code, text);
}

HALFEDGE_s* as_he(node* n) { return reinterpret_cast<HALFEDGE_s*>(n); }
HALFEDGE_s* other_of(HALFEDGE_s* h) { return h != nullptr ? h->other : nullptr; }

// The segment of the record whose block (by the selector) owns B; the last
// segment when none does.
template <class Block>
BLE_segment* segment_owning(BLE_he_data* R, const BLE_interval* B, Block block)
{
    int n = 0;
    for (BLE_segment* s = R->first; s != nullptr && n < walk_limit; s = s->next, ++n) {
        if (block(s) != nullptr && B->owner == block(s)) return s;
        if (s == R->last) break;
    }
    return R->last;
}

// The halfedge of the face whose vertex point lies at P; null for none,
// and the severe report when more than one does.
HALFEDGE_s* unique_he_at_point(FACE_s* face, vector P, const char* text)
{
    if (face == nullptr) return nullptr;
    HALFEDGE_s* found = nullptr;
    for (HALFEDGE_s* h : face_halfedges(face)) {
        if (h->vertex == nullptr || h->vertex->point == nullptr) continue;
        if (!BLE__coincide(h->vertex->point->pvec, P, RES_linear())) continue;
        if (found != nullptr) severe_151("imp_type_17_29", text);
        found = h;
    }
    return found;
}

// Ends where the next halfedge's blend continues.
bool imp_type_17_29(HALFEDGE_s* H, BLE_interval* B, BLE_segment* S)
{
    BLE_he_data* R = BLE__he_record(H);
    BLE_interval* own_last = S != nullptr && S->sbb != nullptr ? S->sbb->last : nullptr;
    BLE_he_data* forward = R != nullptr ? R->forward : nullptr;
    BLE_interval* next_first = forward != nullptr && forward->first != nullptr && forward->first->sbb != nullptr
                                   ? forward->first->sbb->first
                                   : nullptr;
    if (own_last == nullptr || next_first == nullptr) severe_151("imp_type_17_29", "adjacent intervals don't exist");
    BLE_interval* A = B->next != nullptr ? B->next : own_last;
    BLE_interval* Z = B->previous != nullptr ? B->previous : next_first;

    HALFEDGE_s* P = as_he(A->imprint);
    if (P == nullptr && A->imp != nullptr) P = BLE__old_halfedge(A->imp);
    if (P == nullptr && B->next == nullptr)
        P = unique_he_at_point(A->face != nullptr ? A->face : BLE__he_face(H), B->end.pvec,
                               "no (unique) start halfedge");
    HALFEDGE_s* N = other_of(as_he(Z->imprint));
    if (N == nullptr && Z->imp != nullptr) N = other_of(BLE__old_halfedge(Z->imp));
    if (N == nullptr && B->previous == nullptr)
        N = unique_he_at_point(Z->face != nullptr ? Z->face : BLE__he_face(H), B->start.pvec,
                               "no (unique) end halfedge");
    if (P != nullptr && N != nullptr && BLE__he_face(P) != BLE__he_face(N) && P->other != nullptr)
        P = P->other->backward;
    FACE_s* face = BLE__he_face(P);
    if (face == nullptr) face = BLE__he_face(N);
    if (face == nullptr) face = BLE__he_face(H);
    HALFEDGE_s* region = nullptr;
    const int result = BLE__imp_interval(&region, face, B, H, P, N, true);
    return BLE__finish_imp(result, region);
}

// Whether the two faces carry the same geometry (a missing surface counts
// as different).
bool same_surface(FACE_s* a, FACE_s* b)
{
    if (a == nullptr || b == nullptr || a->surface == nullptr || b->surface == nullptr) return false;
    return a->surface == b->surface || COI_duplicate_surface(a->surface, b->surface, 0.0);
}

void add_vertex_tag(LIST_s* merged, VERTEX_s* v)
{
    if (merged != nullptr && v != nullptr) LIS_append_integer(merged, DS_tag_of_node(v));
}

// An end whose xbb's last interval gives the missing end halfedge: the
// vertex fans of the xbb's imprinted edges are separated first.
bool imp_type_10(LIST_s* merged, HALFEDGE_s* H, BLE_interval* B)
{
    BLE_he_data* R = BLE__he_record(H);
    BLE_segment* L = R != nullptr ? R->last : nullptr;
    if (L == nullptr) severe_151("imp_type_10", "imprint failure");
    BLE_segment* LP = L->other;
    if (B->next == nullptr && LP != nullptr && LP->start != nullptr && LP->start->he == nullptr &&
        B->owner != L->xbb) {
        HALFEDGE_s* turn = last_blend_crossing(H);
        HALFEDGE_s* C = turn != nullptr ? BLE_next_he(turn) : nullptr;
        for (int k = 0; C != nullptr && C->other != nullptr && BLE_n_edges_at_he_vertex(C->other) == 2 &&
                        k < two_edge_step_limit;
             ++k)
            C = BLE_next_he(C);
        HALFEDGE_s* Q = other_of(C);
        if (Q != nullptr && BLE__he_face(Q) != B->face && !same_surface(BLE__he_face(Q), B->face) &&
            turn->vertex != nullptr)
            if (HALFEDGE_s* in_face = BLE_he_at_vertex_in_face(turn->vertex, B->face); in_face != nullptr)
                Q = in_face;
        int n = 0;
        BLE_interval* X = L->xbb != nullptr ? L->xbb->first : nullptr;
        for (; X != nullptr && Q != nullptr && n < walk_limit; X = X->next, ++n) {
            HALFEDGE_s* I = BLE__imprinted_he(X);
            if (I == nullptr) break;
            MOD_g_slit_edge(I);
            if (I->other == nullptr || I->other->vertex != Q->vertex) break;
            MOD_g_split_vertex_kill_edge(Q, I->other);
            Q = Q->forward;
            add_vertex_tag(merged, I->other->vertex);
            if (X == L->xbb->last) break;
        }
    }
    return BLE__imp_type_2_18_20(H, B, L);
}

// The mirror image of type 10 at the start of the xbb.
bool imp_type_14(LIST_s* merged, HALFEDGE_s* H, BLE_interval* B)
{
    BLE_he_data* R = BLE__he_record(H);
    BLE_segment* L = R != nullptr ? R->last : nullptr;
    if (L == nullptr) severe_151("imp_type_14", "imprint failure");
    if (B->previous == nullptr && L->end != nullptr && L->end->he == nullptr && B->owner != L->xbb) {
        HALFEDGE_s* turn = last_blend_crossing(H);
        HALFEDGE_s* C = turn != nullptr && turn->other != nullptr ? BLE_previous_he(turn->other) : nullptr;
        for (int k = 0; C != nullptr && BLE_n_edges_at_he_vertex(C) == 2 && k < two_edge_step_limit; ++k)
            C = BLE_previous_he(C);
        HALFEDGE_s* Q = other_of(C);
        if (Q != nullptr && BLE__he_face(Q) != B->face && !same_surface(BLE__he_face(Q), B->face) &&
            turn->vertex != nullptr)
            if (HALFEDGE_s* in_face = BLE_he_at_vertex_in_face(turn->vertex, B->face); in_face != nullptr)
                Q = BLE_next_he(in_face);
        int n = 0;
        BLE_interval* X = L->xbb != nullptr ? L->xbb->last : nullptr;
        for (; X != nullptr && Q != nullptr && n < walk_limit; X = X->previous, ++n) {
            HALFEDGE_s* I = BLE__imprinted_he(X);
            if (I == nullptr) break;
            MOD_g_slit_edge(I);
            HALFEDGE_s* ob = I->other != nullptr ? I->other->backward : nullptr;
            if (Q->backward == nullptr || ob == nullptr || Q->backward->vertex != ob->vertex) return false;
            MOD_g_split_vertex_kill_edge(Q->backward, ob);
            Q = Q->backward;
            add_vertex_tag(merged, I->vertex);
            if (X == L->xbb->first) break;
        }
    }
    return BLE__imp_type_2_18_20(H, B, L);
}

}  // namespace

bool BLE__direct_imprint(LIST_s* merged, HALFEDGE_s* H, BLE_interval* B)
{
    constexpr const char* routine = "BLE__direct_imprint";
    BLE_he_data* R = BLE__he_record(H);
    BLE_segment* L = R != nullptr ? R->last : nullptr;
    if (L == nullptr || B == nullptr) severe_151(routine, "imprint failure");
    const auto sbb_of = [](BLE_segment* s) { return s->sbb; };
    const auto ebb_of = [](BLE_segment* s) { return s->ebb; };
    const bool first_of_sbb = (L->sbb != nullptr && L->sbb->first == B) ||
                              (L->other != nullptr && L->other->sbb != nullptr && L->other->sbb->first == B);
    if (B->type == BLE_side_face_ext || (B->type == BLE_pnt_face_ext && first_of_sbb))
        return BLE__imp_type_2_18_20(H, B, segment_owning(R, B, sbb_of));
    BLE_segment* S = segment_owning(R, B, ebb_of);
    int T = -1;
    BLE__get_vx_type(&T, H, false);
    const auto has_two_after = [](const BLE_interval* I) { return I->next != nullptr && I->next->next != nullptr; };
    const auto has_two_before = [](const BLE_interval* I) {
        return I->previous != nullptr && I->previous->previous != nullptr;
    };
    switch (T) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
    case 18:
    case 20:
        return BLE__imp_type_2_18_20(H, B, S);
    case 10:
        return imp_type_10(merged, H, B);
    case 12:
        return has_two_after(B) ? BLE__imp_type_2_18_20(H, B, S) : imp_type_12_15_25(merged, H, B, T, 1);
    case 14:
        return imp_type_14(merged, H, B);
    case 15:
        return has_two_before(B) ? BLE__imp_type_2_18_20(H, B, S) : imp_type_12_15_25(merged, H, B, T, 0);
    case 17:
    case 29:
        return imp_type_17_29(H, B, S);
    case 25:
        if (B->next != nullptr && B->next->type == BLE_in_blend) return imp_type_12_15_25(merged, H, B, T, 1);
        if (B->previous != nullptr && B->previous->type == BLE_in_blend) return imp_type_12_15_25(merged, H, B, T, 0);
        return BLE__imp_type_2_18_20(H, B, S);
    case 26:
        if (B->type == BLE_in_merged || B->type == BLE_many_face_ext) return BLE__imp_type_26(H, B, L->sbb);
        return BLE__imp_type_2_18_20(H, B, S);
    default:
        ERR_report(module_name, dispatch_label, routine, ERR_severe, BLE_imprint_failure_code,
                   "should be imprinted via IMP (vxt $d)", T);
        return false;
    }
}
