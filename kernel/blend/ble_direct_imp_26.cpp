// The imprint of blend intervals at a many-edge blend end (vertex type 26),
// whose end and cross blocks hold merged and many-face-extension
// intervals: the halfedges before and after each interval are found from
// the neighbouring end intervals (imprinting on the way when needed), the
// vertices there split or slit as the new edge requires, and cross-block
// intervals made by splitting the vertex between their halfedges.
//
// Kept true: every split checks that its two halfedges share a vertex and
// raises "imprint failure" (class 1, code 151) otherwise; recursion along
// the end block is bounded by its length; mild reports (class 4) answer
// false and leave the blend fix to fail.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/ifa.h"
#include "kernel/intersect/imp.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"

#include <cmath>

namespace {

constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_DIRECT_IMP_26";
constexpr int recursion_limit = 1000;
// Bound on a walk round the halfedges at one vertex.
constexpr int vertex_ring_limit = 100000;

void severe(const char* routine, const char* text)
{
    ERR_report(module_name, file_label, routine, ERR_severe, BLE_imprint_failure_code, text);
}

void mild(const char* routine, const char* text)
{
    ERR_report(module_name, file_label, routine, ERR_mild_interface, 0, text);
}

template <class T>
node* N(T* p)
{
    return reinterpret_cast<node*>(p);
}

HALFEDGE_s* as_he(node* n) { return reinterpret_cast<HALFEDGE_s*>(n); }
FACE_s* face_of(const HALFEDGE_s* h) { return BLE__he_face(h); }
HALFEDGE_s* old_of(const BLE_interval* I)
{
    return I != nullptr && I->imp != nullptr ? BLE__old_halfedge(I->imp) : nullptr;
}
bool coincide(vector a, vector b) { return BLE__coincide(a, b, RES_linear()); }

// Follows the steps (o other, f forward, b backward) from h; "imprint
// failure" when a link is missing.
HALFEDGE_s* walk(HALFEDGE_s* h, const char* steps, const char* routine)
{
    for (const char* s = steps; *s != '\0'; ++s) {
        if (h == nullptr) severe(routine, "imprint failure");
        h = *s == 'o' ? h->other : *s == 'f' ? h->forward : h->backward;
    }
    if (h == nullptr) severe(routine, "imprint failure");
    return h;
}

struct end_blocks {
    HALFEDGE_s* H;
    BLE_he_data* R;
    BLE_segment* L;
    BLE_boundary* sbb;
    BLE_boundary* E;
    BLE_boundary* X;
};

bool in_x(const end_blocks& c, const BLE_interval* B) { return c.X != nullptr && B->owner == c.X; }

// The first interval of the ebb that starts (by_start) or ends at p, or null.
BLE_interval* ebb_interval_at(const end_blocks& c, vector p, bool by_start)
{
    int n = 0;
    for (BLE_interval* I = c.E != nullptr ? c.E->first : nullptr; I != nullptr && n < recursion_limit;
         I = I->next, ++n)
        if (coincide(by_start ? I->start.pvec : I->end.pvec, p)) return I;
    return nullptr;
}
BLE_interval* x_first(const end_blocks& c) { return c.X != nullptr ? c.X->first : nullptr; }
BLE_interval* x_last(const end_blocks& c) { return c.X != nullptr ? c.X->last : nullptr; }

// The new vertex of a split: the end of the new fin's edge that is not old.
VERTEX_s* fresh_vertex(HALFEDGE_s* fin, VERTEX_s* old)
{
    if (fin == nullptr) return nullptr;
    if (fin->vertex != nullptr && fin->vertex != old) return fin->vertex;
    if (fin->other != nullptr && fin->other->vertex != old) return fin->other->vertex;
    return nullptr;
}

void give_point_and_tolerance(VERTEX_s* v, vector p, double tolerance)
{
    if (v == nullptr) return;
    MOD_attach_geometry(N(v), N(EUL_create_point(p, DS_permanent)), 1);
    if (tolerance != NULL_DOUBLE) {
        DS_log_if_old(N(v));
        v->tolerance = tolerance;
    }
}

// Separates the vertex fans at A and B (which must share a vertex); with
// the surface check and A and B in different faces, a new edge is made
// between the fans first and joined away afterwards.
void split_vertex(HALFEDGE_s* A, HALFEDGE_s* B, bool surface_check)
{
    constexpr const char* routine = "split_vertex";
    if (A == nullptr || B == nullptr || A->vertex == nullptr || A->vertex != B->vertex)
        severe(routine, "imprint failure");
    bool split = false;
    if (surface_check && face_of(A) != face_of(B)) {
        VERTEX_s* old = A->vertex;
        const vector p = old->point != nullptr ? old->point->pvec : vector{};
        HALFEDGE_s* fin = EUL_split_vertex(A, B);
        if (fin == nullptr) severe(routine, "imprint failure");
        split = true;
        give_point_and_tolerance(fresh_vertex(fin, old), p, old->tolerance);
        if (face_of(fin) != face_of(fin->other)) {
            HALFEDGE_s* slit = EUL_slit_edge(fin);
            FACE_s* sliver = face_of(fin);
            FACE_s* donor = face_of(A->other);
            if (slit == nullptr || sliver == nullptr || donor == nullptr || donor->surface == nullptr ||
                MOD_attach_geometry(N(sliver), donor->surface, 1) != 1)
                severe(routine, "imprint failure");
        }
        FACE_s* fa = face_of(A);
        FACE_s* fb = face_of(B);
        if (fa != nullptr && fb != nullptr && fa->surface != nullptr && fb->surface != nullptr)
            BLE__replace_face_surf(fb, fa->surface, fa->sense != fb->sense, true, false);
    }
    MOD_g_split_vertex_kill_edge(A, B);
    if (split && A->forward != nullptr) EUL_join_edges(A->forward);
}

// Splits the vertex between A and B after bringing them to one vertex;
// the new edge's fin, null when they cannot be brought together.
HALFEDGE_s* split_vertex_between(HALFEDGE_s* A, HALFEDGE_s* B)
{
    if (A == nullptr || B == nullptr) return nullptr;
    if (A->vertex != B->vertex) {
        if (B->backward != nullptr && B->backward->vertex == A->vertex) {
            B = B->backward;
        } else if (A->forward != nullptr &&
                   (A->forward->vertex == B->vertex ||
                    (B->backward != nullptr && A->forward->vertex == B->backward->vertex))) {
            A = A->forward;
            if (A->vertex != B->vertex) B = B->backward;
        } else {
            return nullptr;
        }
    }
    return EUL_split_vertex(B, A);
}

// Joins the wire halfedge W (its forward is its other) into a face: one
// loop gets a new face, two loops are joined; the new halfedge (flag 0) or
// its backward (flag 1).
HALFEDGE_s* process_in_face_wire(HALFEDGE_s* H, HALFEDGE_s* W, int flag)
{
    constexpr const char* routine = "process_in_face_wire";
    HALFEDGE_s* partner = flag == 0 ? walk(H, "ob", routine) : H;
    if (face_of(partner) != face_of(W)) {
        partner = partner->vertex != nullptr ? BLE_he_at_vertex_in_face(partner->vertex, face_of(W)) : nullptr;
        if (partner == nullptr) severe(routine, "can't find end halfedge");
    }
    HALFEDGE_s* made = nullptr;
    if (partner->loop == W->loop) {
        FACE_s* old_face = face_of(W);
        made = EUL_make_edge_face(W, partner);
        if (made != nullptr && old_face != nullptr && old_face->surface != nullptr) {
            for (HALFEDGE_s* h : {made, made->other})
                if (FACE_s* f = face_of(h); f != nullptr && f != old_face && f->surface == nullptr)
                    MOD_attach_geometry(N(f), old_face->surface, 1);
        }
    } else {
        made = EUL_add_edge_kill_loop(W, partner);
    }
    if (made == nullptr) severe(routine, "imprint failure");
    return flag == 0 ? made : made->backward;
}

void detach_blend_records(HALFEDGE_s* h)
{
    if (h == nullptr) return;
    DS_detach_any_ephemeral(h, BLE_he_data_ephemeral);
    if (h->other != nullptr) DS_detach_any_ephemeral(h->other, BLE_he_data_ephemeral);
}

// Slits the edge after (before) H and separates the fans at the end of
// that edge away from H; a short piece is collapsed when the edge's other
// vertex lies on the edge beyond the split.
void slit_edge(HALFEDGE_s* H, bool at_start)
{
    constexpr const char* routine = "slit_edge";
    HALFEDGE_s* F = at_start ? walk(H, "f", routine) : walk(H, "b", routine);
    HALFEDGE_s* Fo = walk(F, "o", routine);
    MOD_g_slit_edge(Fo);
    // The slit pairs F with the new sliver fin: F's other is read again
    // here. The split takes the two halfedges that end at the vertex:
    // after H that is F's end, met by the halfedge across the edge after F
    // and by the sliver's other fin; before H it is F's start, met by the
    // halfedge across the edge before F and by the new fin itself.
    if (at_start)
        split_vertex(walk(F, "fo", routine), walk(F, "of", routine), false);
    else
        split_vertex(walk(F, "bob", routine), walk(F, "o", routine), false);
    HALFEDGE_s* beyond = at_start ? F->forward : F->backward;
    EDGE_s* beyond_edge = beyond != nullptr ? beyond->edge : nullptr;
    // F's end away from the split: its start after H, its end before H.
    VERTEX_s* v = at_start ? (F->other != nullptr ? F->other->vertex : nullptr) : F->vertex;
    bool on_curve = false;
    if (beyond_edge != nullptr && beyond_edge->tolerance == NULL_DOUBLE && v != nullptr && v->point != nullptr &&
        beyond_edge->curve != nullptr) {
        const double t = 0.5 * RES_linear() + (v->tolerance == NULL_DOUBLE ? 0.0 : v->tolerance);
        cvec c{};
        on_curve = COI_pvec_curve(&c, v->point->pvec, beyond_edge->curve, t);
    }
    if (on_curve) {
        detach_blend_records(F);
        MOD_release_geometry(N(F->vertex), true);
        MOD_g_collapse_edge(F);
        // The vertex that survived, at the end of the next edge that met F.
        VERTEX_s* kept = at_start ? (beyond->other != nullptr ? beyond->other->vertex : nullptr) : beyond->vertex;
        if (beyond_edge != nullptr && kept != nullptr) BLE__trim_edge_to_vertex(beyond_edge, kept);
    } else if (F->edge != nullptr && F->edge->tolerance != NULL_DOUBLE) {
        MOD_set_edge_tol(nullptr, F->edge, F->edge->tolerance, true, true, true);
    }
}

void slit_edge_at_start(HALFEDGE_s* H) { slit_edge(H, true); }
void slit_edge_at_end(HALFEDGE_s* H) { slit_edge(H, false); }

HALFEDGE_s* find_fol_he_26(const end_blocks& c, BLE_interval* B, HALFEDGE_s* P, bool required, int depth);

HALFEDGE_s* find_prev_he_26(const end_blocks& c, BLE_interval* B, bool required, int depth)
{
    constexpr const char* routine = "find_prev_he_26";
    if (depth > recursion_limit) severe(routine, "imprint failure");
    HALFEDGE_s* H = c.H;
    if (in_x(c, B)) {
        BLE_interval* V = ebb_interval_at(c, B->end.pvec, false);
        if (V != nullptr && V->type == BLE_in_face) {
            HALFEDGE_s* answer = walk(old_of(V), "obob", routine);
            if (answer->forward == answer->other) answer = process_in_face_wire(H, answer, 1);
            return answer;
        }
        const bool long_step = V != nullptr && (V->type == BLE_in_face_ext || V->type == BLE_pnt_face_ext);
        if (V != nullptr && V->imprint != nullptr)
            return long_step ? walk(as_he(V->imprint), "obobob", routine) : as_he(V->imprint);
        if (V != nullptr) {
            HALFEDGE_s* answer = walk(find_prev_he_26(c, V, required, depth + 1), "f", routine);
            if (long_step) {
                if (V->previous != nullptr) answer = walk(answer, "f", routine);
                answer = walk(answer, "fo", routine);
            }
            return answer;
        }
        HALFEDGE_s* P = BLE__prev_he(H, B, true);
        if (c.L->end != nullptr && c.L->end->he != nullptr) return P;
        HALFEDGE_s* end = H;
        if (face_of(H) != face_of(P)) {
            HALFEDGE_s* n_o = walk(BLE_next_he(H), "o", routine);
            if (face_of(n_o) == face_of(P)) end = n_o;
        }
        HALFEDGE_s* region = nullptr;
        if (BLE__imp_interval(&region, face_of(P), B, H, P, end, false) == 0) return P->backward;
        if (region != nullptr) add_singular_vertices(region);
        HALFEDGE_s* imprint = as_he(B->imprint);
        B->imprint = nullptr;
        if (imprint != nullptr) return imprint->backward;
        return walk(BLE_next_he(H), "o", routine);
    }
    if (B->previous != nullptr && B->previous->type == BLE_many_face_ext) {
        if (x_first(c) == nullptr) return walk(as_he(B->previous->imprint), "fo", routine);
        if (x_first(c)->imprint != nullptr) return as_he(x_first(c)->imprint);
        if (HALFEDGE_s* o = old_of(x_first(c)); o != nullptr) return walk(o, "o", routine);
        return H;
    }
    HALFEDGE_s* P = BLE__prev_he(H, B, required);
    if ((B->next != nullptr && B->next->type == BLE_many_face_ext) || P == nullptr || face_of(P) == B->face) return P;
    if (P->forward == P->other) P = process_in_face_wire(H, P, 1);
    if (x_first(c) != nullptr) {
        if (B->type == BLE_in_merged) return P;
        if (x_last(c) != nullptr && coincide(B->end.pvec, x_last(c)->end.pvec)) return P;
        BLE_interval* F = x_first(c);
        if (F->imprint != nullptr) return as_he(F->imprint);
        if (F->imp != nullptr) return walk(old_of(F), "oo", routine);
        return nullptr;
    }
    if (B->type == BLE_in_merged) return P;
    slit_edge_at_start(P);
    return walk(P, "fo", routine);
}

HALFEDGE_s* find_fol_he_26(const end_blocks& c, BLE_interval* B, HALFEDGE_s* P, bool required, int depth)
{
    constexpr const char* routine = "find_fol_he_26";
    if (depth > recursion_limit) severe(routine, "imprint failure");
    HALFEDGE_s* H = c.H;
    if (in_x(c, B)) {
        BLE_interval* V = ebb_interval_at(c, B->end.pvec, true);
        if (V != nullptr && V->type == BLE_in_face) {
            HALFEDGE_s* answer = walk(old_of(V), "ofo", routine);
            if (answer->forward == answer->other) answer = process_in_face_wire(H, answer, 0);
            return answer;
        }
        const bool long_step = V != nullptr && (V->type == BLE_in_face_ext || V->type == BLE_pnt_face_ext);
        if (V != nullptr && V->imprint != nullptr) {
            HALFEDGE_s* answer = walk(as_he(V->imprint), "b", routine);
            return long_step ? walk(answer, "ofofo", routine) : answer;
        }
        if (V != nullptr) {
            HALFEDGE_s* answer = walk(find_fol_he_26(c, V, P, required, depth + 1), "b", routine);
            if (long_step) {
                if (V->next != nullptr) answer = walk(answer, "b", routine);
                answer = walk(answer, "ob", routine);
            }
            return answer;
        }
        HALFEDGE_s* Nh = BLE__next_he(H, B, nullptr, true);
        BLE_segment* LP = c.L->other;
        if (LP != nullptr && LP->start != nullptr && LP->start->he != nullptr) return Nh;
        HALFEDGE_s* Ho = walk(H, "o", routine);
        HALFEDGE_s* G = Ho;
        if (face_of(Ho) != face_of(Nh)) {
            HALFEDGE_s* p_o = walk(BLE_previous_he(Ho), "o", routine);
            if (face_of(p_o) == face_of(Nh)) G = p_o;
        }
        HALFEDGE_s* region = nullptr;
        if (BLE__imp_interval(&region, face_of(Nh), B, Ho, G->backward, Nh, false) == 0) return Nh;
        if (region != nullptr) add_singular_vertices(region);
        HALFEDGE_s* imprint = as_he(B->imprint);
        B->imprint = nullptr;
        if (imprint != nullptr) return imprint;
        return BLE_previous_he(walk(BLE_previous_he(Ho), "o", routine));
    }
    if (B->next != nullptr && B->next->type == BLE_many_face_ext) {
        if (x_first(c) == nullptr) {
            if (B->type == BLE_in_merged) return nullptr;
            return P != nullptr ? P->forward : nullptr;
        }
        if (B->type == BLE_in_merged) return nullptr;
        if (x_first(c)->imp != nullptr) return walk(old_of(x_first(c)), "b", routine);
        if (x_first(c)->imprint != nullptr) return walk(as_he(x_first(c)->imprint), "ob", routine);
        return nullptr;
    }
    HALFEDGE_s* Nh = BLE__next_he(H, B, P, required);
    if (Nh == nullptr || face_of(Nh) == B->face) return Nh;
    if (B->previous != nullptr && B->previous->type == BLE_many_face_ext) return Nh;
    if (Nh->forward == Nh->other) Nh = process_in_face_wire(H, Nh, 0);
    if (x_first(c) == nullptr) {
        if (B->type == BLE_in_merged) return Nh;
        slit_edge_at_end(walk(Nh, "f", routine));
        return walk(Nh, "fbob", routine);
    }
    if (x_last(c) != nullptr && coincide(B->start.pvec, x_last(c)->end.pvec)) return Nh;
    BLE_interval* F = x_first(c);
    if (F->imprint != nullptr) return walk(as_he(F->imprint), "ob", routine);
    if (HALFEDGE_s* o = old_of(F); o != nullptr) return walk(o, "b", routine);
    if (F->imp != nullptr && F->imp->result != nullptr && DS_node_type(F->imp->result) == VERTEX_nt) {
        FACE_s* face = P != nullptr ? face_of(P) : B->face;
        if (HALFEDGE_s* h = BLE_he_at_vertex_in_face(reinterpret_cast<VERTEX_s*>(F->imp->result), face); h != nullptr)
            return h;
    }
    if (P != nullptr && P->forward != nullptr) return P->forward;
    severe(routine, "can't find end halfedge");
    return nullptr;
}

// The first (or last) interval of the block of the type.
BLE_interval* interval_of_type(const BLE_boundary* b, int type, bool from_last)
{
    if (b == nullptr) return nullptr;
    int n = 0;
    for (BLE_interval* I = from_last ? b->last : b->first; I != nullptr && n < recursion_limit;
         I = from_last ? I->previous : I->next, ++n)
        if (I->type == type) return I;
    return nullptr;
}

// Gives the new edge of a split B's start curve.
void give_start_curve(HALFEDGE_s* fin, BLE_interval* B)
{
    if (fin != nullptr && fin->edge != nullptr && B->start.curve != nullptr)
        attach_cvec_curve(fin->edge, &B->start, &B->end, false);
}

// Sets the tolerance of each tolerant vertex of the edge again, so that
// the curves of its edges are trimmed anew.
void retrim_vertices(HALFEDGE_s* fin)
{
    if (fin == nullptr) return;
    for (VERTEX_s* v : {fin->vertex, fin->other != nullptr ? fin->other->vertex : nullptr}) {
        if (v == nullptr || v->tolerance == NULL_DOUBLE) continue;
        const double t = v->tolerance;
        MOD_set_vertex_tol(v, NULL_DOUBLE);
        MOD_set_vertex_tol(v, t);
    }
}

// Step 1's repair where X's first interval was imprinted beside H.
bool repair_beside(const end_blocks& c, BLE_interval* B)
{
    constexpr const char* routine = "BLE__imp_type_26";
    HALFEDGE_s* H = c.H;
    BLE_interval* XF = x_first(c);
    HALFEDGE_s* K = old_of(XF);
    if (K == nullptr || XF->imp->type == IFA_point) return true;
    const bool forward_case = (K->other != nullptr && K->other->forward == H->other) ||
                              (B->next != nullptr && B->next->type == BLE_in_face && B->next->face == XF->face);
    const bool backward_case = K->backward == H ||
                               (B->previous != nullptr && B->previous->type == BLE_in_face &&
                                B->previous->face == XF->face);
    if (!forward_case && !backward_case) return true;
    HALFEDGE_s* first = K->edge != nullptr ? K->edge->halfedge : nullptr;
    VERTEX_s* k_vertex = first == nullptr ? nullptr
                         : K->sense == '+' ? (first->other != nullptr ? first->other->vertex : nullptr)
                                           : first->vertex;
    if (forward_case) {
        BLE_interval* C = interval_of_type(c.E, BLE_many_face_ext, false);
        if (C == nullptr) severe(routine, "imprint failure");
        HALFEDGE_s* P = BLE__prev_he(H, C, true);
        HALFEDGE_s* target = P->vertex == k_vertex ? walk(P, "f", routine) : walk(H, "fo", routine);
        MOD_g_slit_edge(walk(K, "o", routine));
        split_vertex(target, K->other, false);
    } else {
        BLE_interval* C = interval_of_type(c.E, BLE_many_face_ext, true);
        if (C == nullptr) severe(routine, "imprint failure");
        HALFEDGE_s* Nh = BLE__next_he(H, C, nullptr, true);
        HALFEDGE_s* n_first = Nh->edge != nullptr ? Nh->edge->halfedge : nullptr;
        VERTEX_s* n_vertex = n_first == nullptr ? nullptr
                             : Nh->sense == '+' ? (n_first->other != nullptr ? n_first->other->vertex : nullptr)
                                                : n_first->vertex;
        HALFEDGE_s* target = n_vertex == walk(K, "o", routine)->vertex ? walk(Nh, "b", routine)
                                                                     : walk(H, "obob", routine);
        MOD_g_slit_edge(K);
        split_vertex(target, walk(K, "b", routine), false);
    }
    if (K->edge != nullptr && K->edge->tolerance != NULL_DOUBLE && x_last(c) != nullptr) {
        const double t = K->edge->tolerance;
        attach_cvec_curve(K->edge, &x_last(c)->start, &x_last(c)->end, K->sense == '-');
        MOD_set_edge_tol(nullptr, K->edge, NULL_DOUBLE, true, true, true);
        return MOD_set_edge_tol(nullptr, K->edge, t, true, true, true) == 7;
    }
    return true;
}

}  // namespace

bool BLE__imp_type_26(HALFEDGE_s* H, BLE_interval* B, BLE_boundary* sbb)
{
    constexpr const char* routine = "BLE__imp_type_26";
    BLE_he_data* R = BLE__he_record(H);
    BLE_segment* L = R != nullptr ? R->last : nullptr;
    if (L == nullptr) severe(routine, "imprint failure");
    const end_blocks c{H, R, L, sbb, L->ebb, L->xbb};
    const bool b_in_x = in_x(c, B);

    // 1. Repairs before imprinting.
    if (!b_in_x && !(B->previous != nullptr && B->previous->type == BLE_many_face_ext)) {
        if (x_first(c) != nullptr && x_first(c)->imp != nullptr) {
            if (!repair_beside(c, B)) return false;
        } else if (x_first(c) == nullptr && B->type == BLE_in_merged) {
            HALFEDGE_s* P = find_prev_he_26(c, B, true, 0);
            HALFEDGE_s* Nh = P != nullptr ? find_fol_he_26(c, B, P, true, 0) : nullptr;
            if (P == nullptr || Nh == nullptr) {
                mild(routine, "previous he shouldn't be null");
                return false;
            }
            HALFEDGE_s* Q = P->forward;
            FACE_s* F = face_of(Q);
            // Whether F comes back to the vertex at Q's end: another
            // halfedge there, of the sense of the fan member on its edge,
            // lies in F.
            bool other_in_face = false;
            if (Q != nullptr && Q->vertex != nullptr) {
                int n = 0;
                for (HALFEDGE_s* at = Q->vertex->halfedge; at != nullptr && !other_in_face && n < vertex_ring_limit;
                     at = at->next_at_vx, ++n) {
                    if (at->edge == nullptr) continue;
                    for (HALFEDGE_s* h : IMP__fins_of(at->edge))
                        if (h != Q && h->sense == at->sense && face_of(h) == F) other_in_face = true;
                }
            }
            if (Q != nullptr && (F == nullptr || P->loop != Nh->loop || other_in_face)) {
                HALFEDGE_s* nb = walk(Nh, "b", routine);
                if (Q != nb) split_vertex(Q, nb, true);
                B->face = face_of(P);
            }
        }
    }

    // 2. The halfedges before and after B.
    HALFEDGE_s* P = find_prev_he_26(c, B, b_in_x, 0);
    HALFEDGE_s* Nh = find_fol_he_26(c, B, P, b_in_x, 0);
    if (P == H && (Nh == nullptr || Nh->backward == H)) {
        mild(routine, "following he shouldn't be null");
        return false;
    }

    // 3. An end-block interval: its edge between them.
    if (!b_in_x) {
        HALFEDGE_s* region = nullptr;
        const int result = BLE__imp_interval(&region, B->face, B, H, P, Nh, false);
        bool ok = BLE__finish_imp(result, region);
        if (ok && B->next != nullptr && B->next->type == BLE_many_face_ext && x_first(c) == nullptr &&
            B->imprint != nullptr)
            ok = BLE__move_vertex_geom(as_he(B->imprint), B->end.pvec);
        return ok;
    }

    // 4. A cross-block interval: the vertex split between them.
    BLE_interval* G = interval_of_type(c.E, BLE_many_face_ext, false);
    if (G == nullptr) {
        mild(routine, "should be many-face_ext interval");
        return false;
    }
    HALFEDGE_s* fin = nullptr;
    if (G->next != nullptr && G->next->type == BLE_many_face_ext) {
        fin = split_vertex_between(P, Nh);
        if (fin == nullptr) severe(routine, "imprint failure");
        give_start_curve(fin, B);
        VERTEX_s* v = fin->vertex;
        if (v != nullptr) MOD_attach_geometry(N(v), N(EUL_create_point(B->end.pvec, DS_permanent)), 1);
    } else {
        const vector d1v = G->end.pvec - B->end.pvec;
        const vector d2v = G->start.pvec - B->end.pvec;
        const double d1 = BLE__snapped_length(d1v);
        const double d2 = BLE__snapped_length(d2v);
        if (std::fabs(d1 - d2) <= RES_linear()) {
            mild(routine, "confused about xbb");
            return false;
        }
        if (d1 > d2) {
            if (P == nullptr) severe(routine, "imprint failure");
            HALFEDGE_s* pf = walk(P, "f", routine);
            fin = split_vertex_between(pf, Nh);
            if (fin == nullptr) severe(routine, "imprint failure");
            give_start_curve(fin, B);
            detach_blend_records(pf);
            MOD_g_collapse_edge(pf);
        } else {
            if (Nh == nullptr) severe(routine, "imprint failure");
            fin = split_vertex_between(P, walk(Nh, "b", routine));
            if (fin == nullptr) severe(routine, "imprint failure");
            give_start_curve(fin, B);
            detach_blend_records(Nh);
            MOD_g_collapse_edge(walk(Nh, "o", routine));
        }
    }
    retrim_vertices(fin);
    B->imprint = N(fin);
    return true;
}
