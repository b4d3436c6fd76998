// BLE_SHEET: the sheet bodies of blends and their bookkeeping. The sheet
// phase walks every blended edge and makes, for each segment whose blend has
// no sheet yet, a sheet body (type 3) whose faces are the blend faces: one
// face after another is built by walking the block intervals round it and
// giving each a sheet edge; an edge shared with a neighbouring blend face
// queues that face, so one sheet holds the whole connected set. Kept here
// too: the module-wide queue of sheet positions, the test whether a
// segment's sheet is still to be made (read from the sheet halfedges its
// blocks already hold), and the replacement of sheet halfedges in every
// block of a body when an edge of a sheet goes away.
//
// Kept true:
// - the queue is emptied when a sheet phase starts; every position queued
//   while a sheet is built is consumed before the sheet is answered;
// - both result lists of the phase are stored before anything can fail;
// - a face that takes no surface fails the sheet (null), never a success
//   with a bare blend face;
// - the queue is first in, first out; a queued position's `next` is null
//   until another is queued behind it, and an empty queue has both ends
//   null;
// - an interval changed by a replacement never shares a permanent curve:
//   its start and end take a copy;
// - walks over blend records, chains and blocks are bounded.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/data/ds.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/lis.h"
#include "kernel/data/mod_services.h"
#include "kernel/intersect/ifa.h"
#include "kernel/maths/res.h"
#include "kernel/model/ass.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"

#include <algorithm>
#include <vector>

namespace {

constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_SHEET";
constexpr int code_sheet = 152;
constexpr int chain_limit = 1 << 20;

BLE_sheet_pos* queue_head = nullptr;
BLE_sheet_pos* queue_tail = nullptr;

node* as_node(const void* p) { return reinterpret_cast<node*>(const_cast<void*>(p)); }

template <class... Args>
void severe(const char* routine, const char* message, const Args&... args)
{
    ERR_report(module_name, file_label, routine, ERR_severe, code_sheet, message, args...);
}

BLE_interval* first_non_point(BLE_boundary* b)
{
    int n = 0;
    for (BLE_interval* I = b->first; I != nullptr && n < chain_limit; I = I->next, ++n)
        if (I->type != BLE_pnt_face && I->type != BLE_pnt_face_ext) return I;
    return nullptr;
}

bool is_permanent(const node* n)
{
    return n != nullptr && DS_header_kind(*DS__header_of(n)) <= DS_kind_mod;
}

// The point kind an sbb interval becomes when its sheet edge goes away.
int point_kind_of(int type)
{
    switch (type) {
    case BLE_in_face_ext: return BLE_pnt_face_ext;
    case BLE_in_blend: return BLE_pnt_blend;
    case BLE_in_3s: return BLE_pnt_3s;
    case BLE_in_3d: return BLE_pnt_3d;
    default: return BLE_pnt_face;
    }
}

// Replaces A and B in the block's sheet halfedges; see
// `update_interval_sheets`.
void replace_in_block(BLE_boundary* b, node* A, node* B, node* for_A, node* for_B, bool side_block, bool keep)
{
    if (b == nullptr) return;
    int n = 0;
    for (BLE_interval* I = b->first; I != nullptr && n < chain_limit; I = I->next, ++n) {
        bool changed = false;
        for (node** slot : {&I->sheet, &I->sheet_o}) {
            if (*slot == nullptr) continue;
            if (*slot == A) {
                *slot = for_A;
                changed = true;
            } else if (*slot == B) {
                *slot = for_B;
                changed = true;
            }
        }
        if (!changed) continue;
        if (is_permanent(I->start.curve)) {
            node* copy = GDS_plagiarize(I->start.curve, DS_temporary);
            I->start.curve = copy;
            I->end.curve = copy;
        }
        if (side_block && !keep) I->type = point_kind_of(I->type);
    }
}

}  // namespace

void BLE__clear_sheet_queue()
{
    queue_head = nullptr;
    queue_tail = nullptr;
}

BLE_sheet_pos* BLE__queue_sheet_pos(BLE_sheet_pos* pos)
{
    pos->next = nullptr;
    if (queue_tail == nullptr)
        queue_head = pos;
    else
        queue_tail->next = pos;
    queue_tail = pos;
    return pos;
}

BLE_sheet_pos* BLE__next_sheet_pos()
{
    BLE_sheet_pos* pos = queue_head;
    if (pos == nullptr) return nullptr;
    queue_head = pos->next;
    if (queue_head == nullptr) queue_tail = nullptr;
    return pos;
}

bool BLE__not_processed(HALFEDGE_s* he, BLE_segment* seg)
{
    const char* routine = "BLE__not_processed";
    BLE_boundary* sbb = seg->sbb;
    if (sbb == nullptr) {
        severe(routine, "failed to get sbb for $=node", as_node(he));
        return false;
    }
    if (sbb->type != BLE_degen_bound) {
        BLE_interval* I = first_non_point(sbb);
        if (I != nullptr) return I->sheet == nullptr;
    }
    BLE_boundary* ebb = seg->ebb;
    if (ebb == nullptr) {
        severe(routine, "failed to get ebb for $=node", as_node(he));
        return false;
    }
    if (ebb->type == BLE_degen_bound) {
        ebb = seg->other != nullptr ? seg->other->ebb : nullptr;
        if (ebb == nullptr || ebb->type == BLE_degen_bound) {
            severe(routine, "both ebbs and a sbb both degenerate for $=node", as_node(he));
            return false;
        }
    }
    if (ebb->type == BLE_normal_bound) return ebb->first == nullptr || ebb->first->sheet == nullptr;
    BLE_boundary* other_sbb = seg->other != nullptr ? seg->other->sbb : nullptr;
    if (other_sbb == nullptr) {
        severe(routine, "failed to get sbb for other $=node", as_node(he->other));
        return false;
    }
    if (other_sbb->type == BLE_degen_bound) {
        severe(routine, "both sbb's are degenerate");
        return false;
    }
    return other_sbb->first == nullptr || other_sbb->first->sheet == nullptr;
}

bool ring_interval(const BLE_interval* interval)
{
    if (!BLE__coincide(interval->start.pvec, interval->end.pvec, RES_linear())) return false;
    return interval->imp == nullptr || interval->imp->type != IFA_point;
}

void update_interval_sheets(node* body, HALFEDGE_s* A, HALFEDGE_s* B, bool keep)
{
    node* for_A = keep && B != nullptr ? as_node(B->other) : nullptr;
    node* for_B = keep && A != nullptr ? as_node(A->other) : nullptr;
    LIST_s* attribs = ASS_attribs_of_part(body, BLE_blend_attdef());
    const int n = attribs != nullptr ? LIS_length(attribs) : 0;
    for (int i = 1; i <= n; ++i) {
        auto* a = reinterpret_cast<ATTRIBUTE_s*>(LIS_pointer_at(attribs, i));
        if (a == nullptr || ASS_field_length(a, 1) < 1 || a->owner == nullptr) continue;
        if (DS_node_type(a->owner) != EDGE_nt) continue;
        EDGE_s* edge = reinterpret_cast<EDGE_s*>(a->owner);
        for (HALFEDGE_s* he : {edge->halfedge, edge->halfedge != nullptr ? edge->halfedge->other : nullptr}) {
            const BLE_he_data* rec = BLE__he_record(he);
            int m = 0;
            for (BLE_segment* s = rec != nullptr ? rec->first : nullptr; s != nullptr && m < chain_limit;
                 s = s->next, ++m) {
                if (s->type == BLE_unblended) continue;
                replace_in_block(s->sbb, as_node(A), as_node(B), for_A, for_B, true, keep);
                replace_in_block(s->ebb, as_node(A), as_node(B), for_A, for_B, false, keep);
            }
        }
    }
    if (attribs != nullptr) LIS_free(attribs);
}

// ---------------------------------------------------------------------------
// Sheet making
// ---------------------------------------------------------------------------

namespace {

BLE_sheet_attach_fn sheet_attach_seam = nullptr;

// The failure of the sheet being made, for the fix to name it; a nested fix
// run while a sheet is made may overwrite it, so it is set where the sheet
// fails, after anything the sheet called.
thread_local BLE_sheet_failure last_sheet_failure{};
thread_local bool many_edge_face_failed = false;

template <class... Args>
void mild(const char* routine, const char* message, const Args&... args)
{
    ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, message, args...);
}

HALFEDGE_s* as_he(node* n) { return reinterpret_cast<HALFEDGE_s*>(n); }

// A temporary list of the given type that goes on every way out.
class scoped_list {
public:
    explicit scoped_list(int type) : list_(LIS_create(type, LIS_temporary)) {}
    ~scoped_list() { LIS_free(list_); }
    scoped_list(const scoped_list&) = delete;
    scoped_list& operator=(const scoped_list&) = delete;
    LIST_s* get() const { return list_; }

private:
    LIST_s* list_;
};

// The blended edges of the body: owners of the blend attributes whose
// second field holds a value, in the order of the definition's chain.
std::vector<EDGE_s*> blended_edges_of_body(node* body)
{
    std::vector<EDGE_s*> out;
    ATTRIB_DEF_s* definition = BLE_blend_attdef();
    if (body == nullptr || definition == nullptr) return out;
    LIST_s* attribs = ASS_attribs_of_part(body, definition);
    const int n = attribs != nullptr ? LIS_length(attribs) : 0;
    for (int i = 1; i <= n; ++i) {
        auto* a = reinterpret_cast<ATTRIBUTE_s*>(LIS_pointer_at(attribs, i));
        if (a == nullptr || ASS_field_length(a, 1) < 1 || a->owner == nullptr) continue;
        if (DS_node_type(a->owner) == EDGE_nt) out.push_back(reinterpret_cast<EDGE_s*>(a->owner));
    }
    if (attribs != nullptr) LIS_free(attribs);
    return out;
}

// The sheet halfedge of the interval on the side a face type builds:
// `sheet` for a blended-edge face, `sheet_o` for a blended-vertex face.
node*& side_slot(BLE_interval* I, int f_type) { return f_type == BLE_bln_vertex ? I->sheet_o : I->sheet; }
HALFEDGE_s* side_sheet(BLE_interval* I, int f_type) { return I != nullptr ? as_he(side_slot(I, f_type)) : nullptr; }

// The face a position builds: that of the partner of its sheet halfedge.
FACE_s* face_of_position(BLE_sheet_pos* P)
{
    HALFEDGE_s* X = P->intvl != nullptr ? side_sheet(P->intvl, P->f_type) : nullptr;
    return X != nullptr && X->other != nullptr ? BLE__he_face(X->other) : nullptr;
}

// A sheet edge is complete once it has a curve and no tolerance.
bool edge_complete(const EDGE_s* e) { return e != nullptr && e->tolerance == NULL_DOUBLE && e->curve != nullptr; }

BLE_sheet_pos* new_sheet_pos()
{
    return static_cast<BLE_sheet_pos*>(DS_alloc(static_cast<int>(sizeof(BLE_sheet_pos)), 2, nullptr));
}

FACE_s* first_face_of(BODY_s* body)
{
    int guard = 0;
    for (REGION_s* r = body->region; r != nullptr && guard < chain_limit; r = r->next, ++guard)
        for (SHELL_s* sh = r->shell; sh != nullptr && guard < chain_limit; sh = sh->next, ++guard)
            if (sh->face != nullptr) return sh->face;
    return nullptr;
}

int face_count_of(BODY_s* body)
{
    int n = 0, guard = 0;
    for (REGION_s* r = body->region; r != nullptr && guard < chain_limit; r = r->next, ++guard)
        for (SHELL_s* sh = r->shell; sh != nullptr && guard < chain_limit; sh = sh->next, ++guard)
            for (FACE_s* f = sh->face; f != nullptr && guard < chain_limit; f = f->next, ++guard) ++n;
    return n;
}

// The body of the blended edge: through the region of its shell for an edge
// without faces, else its owner.
node* body_of_blended_edge(EDGE_s* edge)
{
    node* owner = edge->owner;
    if (owner != nullptr && DS_node_type(owner) == SHELL_nt) {
        REGION_s* region = reinterpret_cast<SHELL_s*>(owner)->region;
        return region != nullptr ? as_node(region->body) : nullptr;
    }
    return owner;
}

// Whether the segment (or its partner) is a chamfer on a cone.
bool chamfer_on_cone(BLE_segment* seg)
{
    if (BLE_seg_blend_type(BLE_unblended, seg) != BLE_chamfer) return false;
    node* surface = nullptr;
    bool concave = false;
    if (!BLE__extract_blended_edge(&surface, &concave, seg, false) || surface == nullptr) return false;
    return DS_node_type(surface) == CONE_nt;
}

// Merges the end vertex of the new edge E into its start vertex, the end
// vertex's point going first.
void collapse_new_edge(HALFEDGE_s* E)
{
    VERTEX_s* gone = E->vertex;
    if (gone != nullptr && gone->point != nullptr) MOD_delete_geometry(as_node(gone->point), true);
    EUL_collapse_edge(E);
}

// The single loop of F when it holds exactly two halfedges, its first
// halfedge answered; else null.
HALFEDGE_s* two_edge_sliver(FACE_s* F)
{
    LOOP_s* L = F->loop;
    if (L == nullptr || L->next != nullptr) return nullptr;
    HALFEDGE_s* H1 = L->halfedge;
    if (H1 == nullptr || H1->forward == H1 || H1->forward->forward != H1) return nullptr;
    return H1;
}

// Removes the edge's entry from the parallel edge and tolerance lists.
void unlist_edge(LIST_s* edges, LIST_s* tolerances, EDGE_s* e)
{
    const int n = LIS_length(edges);
    for (int i = 1; i <= n; ++i) {
        if (reinterpret_cast<EDGE_s*>(LIS_pointer_at(edges, i)) != e) continue;
        LIS_delete_entries(edges, i, 1);
        LIS_delete_entries(tolerances, i, 1);
        return;
    }
}

// Appends a temporary block with the tags of the two faces.
void append_face_pair(LIST_s* pairs, const FACE_s* a, const FACE_s* b)
{
    if (pairs == nullptr) return;
    auto* tags = static_cast<int*>(DS_alloc(static_cast<int>(2 * sizeof(int)), 2, nullptr));
    tags[0] = DS_tag_of_node(a);
    tags[1] = DS_tag_of_node(b);
    LIS_append_pointer(pairs, tags);
}

// At every tolerant vertex of the loop of a many-edge vertex face, the two
// surfaced faces met there (when exactly two) go to the pair list.
void record_many_edge_pairs(LIST_s* pairs, BLE_sheet_pos* D)
{
    BLE_interval* I = D->intvl->previous != nullptr ? D->intvl->previous : D->intvl;
    HALFEDGE_s* start = as_he(I->sheet_o) != nullptr ? as_he(I->sheet_o)->other : nullptr;
    if (start == nullptr) return;
    int guard = 0;
    HALFEDGE_s* h = start;
    do {
        VERTEX_s* V = h->vertex;
        if (V != nullptr && V->tolerance != NULL_DOUBLE) {
            std::vector<FACE_s*> met;
            bool more = false;
            int m = 0;
            for (HALFEDGE_s* at = V->halfedge; at != nullptr && m < chain_limit; at = at->next_at_vx, ++m) {
                for (HALFEDGE_s* side : {at, at->other}) {
                    FACE_s* f = side != nullptr ? BLE__he_face(side) : nullptr;
                    if (f == nullptr || f->surface == nullptr) continue;
                    if (std::find(met.begin(), met.end(), f) != met.end()) continue;
                    if (met.size() == 2) more = true;
                    else met.push_back(f);
                }
                if (at->next_at_vx == V->halfedge) break;
            }
            if (met.size() == 2 && !more) append_face_pair(pairs, met[0], met[1]);
        }
        h = h->backward;
    } while (h != nullptr && h != start && ++guard < chain_limit);
}

// Gives F its surface: the blended-edge surface of the segment (or its
// partner's) or the blended-vertex surface. False after a report when
// there is none or it cannot be attached.
bool give_face_surface(LIST_s* faces, BLE_sheet_pos* P, FACE_s* F)
{
    const char* routine = "BLE__make_sheet";
    node* surface = nullptr;
    bool reverse = false;
    if (P->f_type == BLE_bln_edge) {
        bool concave = false;
        if (!BLE__extract_blended_edge(&surface, &concave, P->seg, true) || surface == nullptr) return false;
        reverse = P->seg->convexity == BLE_concave;
    } else if (!BLE__get_blended_vertex(&surface, &reverse, P->c_he) || surface == nullptr) {
        mild(routine, "failed to find surface for blended vertex");
        return false;
    }
    const int got = sheet_attach_seam != nullptr ? sheet_attach_seam(as_node(F), surface, 3)
                                                 : MOD_affix_geometry(as_node(F), surface, 3);
    if (got != 1) {
        // A blend face left without surface would be put into the body by
        // the later phases; the sheet fails instead.
        mild(routine, "failed to attach $=node to $=node code $d", surface, as_node(F), got);
        return false;
    }
    if (reverse) MOD_invert_face_sense(F);
    if (faces != nullptr) LIS_append_pointer(faces, F);
    return true;
}

// Gives the listed sheet edges their tolerances; false when one cannot take
// it. Edges are held by tag, as removing one may kill another.
bool set_edge_tolerances(LIST_s* pairs, LIST_s* edges, LIST_s* tolerances, EDGE_s* blended_edge)
{
    const int n = LIS_length(edges);
    std::vector<int> tags(static_cast<std::size_t>(n));
    std::vector<double> tols(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i) {
        tags[i - 1] = DS_tag_of_node(LIS_pointer_at(edges, i));
        LIS_get_reals(&tols[i - 1], tolerances, i, 1);
    }
    for (int i = 0; i < n; ++i) {
        node* alive = DS_node_of_tag(tags[i]);
        if (alive == nullptr || DS_node_type(alive) != EDGE_nt) continue;
        auto* E = reinterpret_cast<EDGE_s*>(alive);
        const double T = tols[i];
        LIST_s* fresh = nullptr;
        const int r = MOD_set_edge_tol(&fresh, E, T, true, E->tolerance == NULL_DOUBLE && E->curve != nullptr, true);
        const bool made_edges = fresh != nullptr && LIS_length(fresh) > 0;
        if (fresh != nullptr) LIS_free(fresh);
        HALFEDGE_s* h = E->halfedge;
        FACE_s* f1 = h != nullptr ? BLE__he_face(h) : nullptr;
        FACE_s* f2 = h != nullptr && h->other != nullptr ? BLE__he_face(h->other) : nullptr;
        const bool surfaced = f1 != nullptr && f2 != nullptr && f1->surface != nullptr && f2->surface != nullptr;
        if (r == 7) {
            if (made_edges && !surfaced) return false;
            continue;
        }
        if (r != 6) return false;
        if (!surfaced) {
            DS_log_if_old(as_node(E));
            E->tolerance = T;
            continue;
        }
        if (h->forward == h->other || h->backward == h->other) return false;
        append_face_pair(pairs, f1, f2);
        update_interval_sheets(body_of_blended_edge(blended_edge), h, h->other, false);
        if (BLE__remove_he_edge(h) != 1) return false;
    }
    return true;
}

}  // namespace

void BLE__set_sheet_attach_seam(BLE_sheet_attach_fn fn) { sheet_attach_seam = fn; }

bool BLE__first_interval(BLE_sheet_pos* P, HALFEDGE_s* he, BLE_segment* seg, FACE_s* face, int f_type)
{
    P->f_type = f_type;
    P->c_he = he;
    P->seg = seg;
    P->ring_topol = true;
    P->degen_face = false;
    P->in_xbb = false;
    bool chamfer = false;
    vector chamfer_point{};
    BLE_interval* I = last_in_ebb(&P->ring_topol, he, seg);
    if (I != nullptr) {
        P->sbb = false;
    } else {
        I = last_in_sbb(P);
        P->sbb = true;
        if (I == nullptr) {
            if (!chamfer_on_cone(seg) || seg->sbb == nullptr || seg->sbb->first == nullptr) return false;
            chamfer = true;
            chamfer_point = seg->sbb->first->start.pvec;
        }
    }
    P->intvl = I;
    if (chamfer) {
        // The blend is a single point: it stays in the face as a vertex.
        LOOP_s* loop = EUL_make_vertex_loop(face);
        POINT_s* point = EUL_create_point(chamfer_point, DS_permanent);
        MOD_attach_geometry(as_node(loop->halfedge->vertex), as_node(point), 3);
        return false;
    }
    node*& slot = side_slot(I, f_type);
    if (slot == nullptr) {
        HALFEDGE_s* H = nullptr;
        if (ring_interval(I)) {
            HALFEDGE_s* fin = EUL_make_ring_face(face);
            H = BLE__he_face(fin) == face ? fin : fin->other;
            int vx_type = 0;
            if (he->forward == he) BLE__get_vx_type(&vx_type, he, false);
            if (he->forward != he || vx_type == 1) EUL_make_vertex_on_ring(H);
        } else {
            LOOP_s* loop = EUL_make_vertex_loop(face);
            H = EUL_make_edge_vertex(loop->halfedge)->halfedge;
        }
        slot = as_node(H->other);
        return true;
    }
    FACE_s* existing = as_he(slot)->other != nullptr ? BLE__he_face(as_he(slot)->other) : nullptr;
    if (existing != nullptr && existing != face) {
        // The merged face keeps the given face's surface: when that cannot
        // become the sheet's surface, merging would put the sheet's
        // halfedges on another surface, so the position is refused.
        if (existing->surface != nullptr && face->surface != existing->surface &&
            MOD_affix_geometry(as_node(face), existing->surface, 3) != MOD_done)
            return false;
        EUL_merge_faces(existing, face);
    }
    return true;
}

BLE_sheet_pos* make_sheet_pos(LIST_s* edges, LIST_s* tolerances, HALFEDGE_s* he, BLE_segment* seg, FACE_s* face,
                              int f_type, bool always, bool drawing)
{
    BLE_sheet_pos* P = new_sheet_pos();
    if (he == nullptr || seg == nullptr || !BLE__first_interval(P, he, seg, face, f_type)) {
        DS_free(P);
        return nullptr;
    }
    make_sheet_edge(edges, tolerances, P, side_sheet(P->intvl, f_type)->other, always, drawing);
    return P;
}

FACE_s* complete_face(LIST_s* edges, LIST_s* tolerances, BLE_sheet_pos* P, bool ring, bool always, bool drawing)
{
    const char* routine = "complete_face";
    BLE_interval* start = P->intvl;
    HALFEDGE_s* S = side_sheet(start, P->f_type);
    if (S == nullptr || S->other == nullptr) return nullptr;
    if (!edge_complete(S->edge)) {
        // The partner of `sheet` is the halfedge in the blended-edge face;
        // without one the face's own halfedge stands in.
        HALFEDGE_s* across = start->sheet != nullptr ? as_he(start->sheet)->other : S->other;
        make_sheet_edge(edges, tolerances, P, across, always, drawing);
    }
    HALFEDGE_s* H = S->other;
    BLE_interval* N = BLE__next_interval(P);
    HALFEDGE_s* S2 = side_sheet(N, P->f_type);
    if (S2 != nullptr && S2->vertex != H->vertex) {
        HALFEDGE_s* B = S2->other->backward;
        HALFEDGE_s* E = nullptr;
        if (H->loop == B->loop) {
            E = EUL_make_edge_face(H, B);
        } else if (BLE__he_face(H) == BLE__he_face(B)) {
            ERR_report(module_name, file_label, routine, ERR_severe, 0,
                       "failed to merge vertices because halfedges in different loop");
            return nullptr;
        } else {
            EUL_transfer_loop(H->loop, BLE__he_face(B));
            E = EUL_add_edge_kill_loop(H, B);
        }
        collapse_new_edge(E);
    }
    complete_loop(edges, tolerances, start, H, P, always, drawing);
    FACE_s* F = BLE__he_face(H);
    if (ring && P->ring_topol) {
        HALFEDGE_s* opposite = P->f_type == BLE_bln_edge ? P->c_he->other : as_he(P->intvl->other);
        BLE_segment* partner = P->seg != nullptr ? P->seg->other : nullptr;
        BLE_sheet_pos* Q = make_sheet_pos(edges, tolerances, opposite, partner, F, P->f_type, always, drawing);
        if (Q != nullptr) {
            complete_face(edges, tolerances, Q, false, always, drawing);
            DS_free(Q);
        }
    }
    return F;
}

void complete_loop(LIST_s* edges, LIST_s* tolerances, BLE_interval* start, HALFEDGE_s* H, BLE_sheet_pos* P,
                   bool always, bool drawing)
{
    const char* routine = "complete_loop";
    for (int n = 0; P->intvl != start; ++n) {
        if (n >= chain_limit) {
            severe(routine, "face loop of $=node does not close", as_node(P->c_he));
            return;
        }
        BLE_sheet_pos Q = *P;
        BLE_interval* N = BLE__next_interval(&Q);
        BLE_interval* C = P->intvl;
        HALFEDGE_s* NX = side_sheet(N, P->f_type);
        if (side_slot(C, P->f_type) == nullptr) {
            if (NX != nullptr) {
                HALFEDGE_s* B = NX->other->backward;
                if (H->loop == B->loop) {
                    H = EUL_make_edge_face(H, B);
                } else {
                    FACE_s* kept = BLE__he_face(H);
                    FACE_s* gone = BLE__he_face(B);
                    if (kept != gone) EUL_merge_faces(gone, kept);
                    H = EUL_add_edge_kill_loop(H, B);
                }
            } else {
                H = EUL_make_edge_vertex(H)->halfedge;
            }
            side_slot(C, P->f_type) = as_node(H->other);
            make_sheet_edge(edges, tolerances, P, H, always, drawing);
        } else {
            H = as_he(side_slot(C, P->f_type))->other;
            if (NX != nullptr && NX->vertex != H->vertex) {
                HALFEDGE_s* B = NX->forward->other;
                FACE_s* beyond = B != nullptr ? BLE__he_face(B) : nullptr;
                if (beyond == nullptr || beyond->surface != nullptr) B = NX->other->backward;
                if (B->loop != H->loop) {
                    ERR_report(module_name, file_label, routine, ERR_severe, 0,
                               "failed to merge vertices because halfedges in different loop");
                    return;
                }
                collapse_new_edge(EUL_make_edge_face(H, B));
            }
            if (!edge_complete(H->edge)) make_sheet_edge(edges, tolerances, P, H, always, drawing);
        }
        *P = Q;
    }
}

BODY_s* BLE__make_sheet(LIST_s* pairs, LIST_s* faces, EDGE_s* edge, BLE_segment* seg, bool always, bool drawing)
{
    const char* routine = "BLE__make_sheet";
    scoped_list edges(LIS_pointer_type);
    scoped_list tolerances(LIS_real_type);
    LIST_s* E = edges.get();
    LIST_s* T = tolerances.get();

    node* body = body_of_blended_edge(edge);
    PARTITION_s* partition = body != nullptr ? MOD_partition_of_node(body) : nullptr;
    if (partition == nullptr) {
        mild(routine, "no partition for the sheet of $=node", as_node(edge));
        return nullptr;
    }
    BODY_s* sheet = EUL_make_minimal_solid_body(partition);
    EUL_set_body_type(sheet, EUL_sheet_body);
    FACE_s* face = first_face_of(sheet);

    HALFEDGE_s* he = edge->halfedge;
    BLE_sheet_pos* P = make_sheet_pos(E, T, he, seg, face, BLE_bln_edge, always, drawing);
    if (P == nullptr) P = make_sheet_pos(E, T, he->other, seg->other, face, BLE_bln_edge, always, drawing);
    if (P == nullptr) {
        mild(routine, "blend on $=node is only bounded by degen intervals", as_node(edge));
        return nullptr;
    }

    // Positions whose many-edge vertex face is finished last, newest last.
    std::vector<BLE_sheet_pos*> deferred;
    auto deferred_face = [&](const FACE_s* f) {
        for (BLE_sheet_pos* D : deferred)
            if (face_of_position(D) == f) return true;
        return false;
    };
    auto fail = [&] {
        BLE__clear_sheet_queue();
        return static_cast<BODY_s*>(nullptr);
    };
    for (int n = 0; P != nullptr; P = BLE__next_sheet_pos(), ++n) {
        if (n >= chain_limit) return fail();
        FACE_s* F0 = face_of_position(P);
        if (F0 == nullptr || F0->surface != nullptr || deferred_face(F0)) {
            DS_free(P);
            continue;
        }
        FACE_s* F = complete_face(E, T, P, true, always, drawing);
        if (F == nullptr) {
            DS_free(P);
            continue;
        }
        if (HALFEDGE_s* H1 = P->degen_face ? two_edge_sliver(F) : nullptr) {
            HALFEDGE_s* H2 = H1->forward;
            update_interval_sheets(body_of_blended_edge(edge), H1, H2, true);
            HALFEDGE_s* chosen = H1;
            if (edge_complete(H1->edge) && !edge_complete(H2->edge)) {
                chosen = H2;
            } else if (edge_complete(H1->edge) && H1->curve != nullptr) {
                MOD_release_geometry(as_node(H1), true);
            }
            unlist_edge(E, T, chosen->edge);
            EUL_unslit_edge(chosen);
            DS_free(P);
            continue;
        }
        if (F->surface != nullptr) {
            DS_free(P);
            continue;
        }
        if (P->f_type == BLE_bln_vertex && P->intvl->type == BLE_in_many) {
            deferred.push_back(P);
            continue;
        }
        if (!give_face_surface(faces, P, F)) return fail();
        DS_free(P);
    }

    int guard = 0;
    for (VERTEX_s* V = sheet->vertex; V != nullptr && guard < chain_limit; V = V->next, ++guard)
        if (V->tolerance != NULL_DOUBLE) MOD_set_vertex_tol(V, V->tolerance);

    if (!set_edge_tolerances(pairs, E, T, edge)) return fail();

    for (auto it = deferred.rbegin(); it != deferred.rend(); ++it) {
        BLE_sheet_pos* D = *it;
        int vx_type = 0;
        BLE__get_vx_type(&vx_type, D->c_he, false);
        if (!drawing && vx_type == 29) record_many_edge_pairs(pairs, D);
        if (!BLE__many_edge_vx_surface(faces, D)) {
            mild(routine, "failed to find surface for many edge vertex");
            many_edge_face_failed = true;
            return nullptr;
        }
    }

    if (!drawing && face_count_of(sheet) < 2) return nullptr;
    return sheet;
}

BLE_sheet_failure BLE__last_sheet_failure() { return last_sheet_failure; }

int BLE_make_sheets(LIST_s** shells, LIST_s** faces, LIST_s* face_pairs, BODY_s* body)
{
    BLE__clear_sheet_queue();
    *shells = LIS_create_entry_list(static_cast<int>(sizeof(BLE_shell_list)));
    *faces = LIS_create(LIS_pointer_type, LIS_temporary);
    int result = 2;
    for (EDGE_s* edge : blended_edges_of_body(as_node(body))) {
        HALFEDGE_s* he = edge->halfedge;
        const BLE_he_data* rec = he != nullptr ? BLE__he_record(he) : nullptr;
        int n = 0;
        for (BLE_segment* seg = rec != nullptr ? rec->first : nullptr; seg != nullptr && n < chain_limit;
             seg = seg->next, ++n) {
            if (seg->type == BLE_unblended || !BLE__not_processed(he, seg)) continue;
            many_edge_face_failed = false;
            BODY_s* sheet = BLE__make_sheet(face_pairs, *faces, edge, seg, false, false);
            if (sheet == nullptr) {
                last_sheet_failure = {DS_tag_of_node(as_node(edge)),
                                      many_edge_face_failed ? BLE_err_xbb_numerical : BLE_err_internal};
                return 3;
            }
            auto* entry = static_cast<BLE_shell_list*>(LIS_open_entries(*shells, NULL_INT, 1));
            const FACE_s* f = BLE__he_face(he);
            entry->shell = f != nullptr ? f->shell : nullptr;
            entry->body = sheet;
            result = 1;
        }
    }
    return result;
}
