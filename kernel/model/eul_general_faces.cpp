// General face operators: a face made from a list of edges (wire edges
// becoming face edges, their wire fins reused), the reversal of faces and
// loops, and laminar rings (a ring edge with one real fin alone in a loop of
// a face and one wire fin).
//
// Invariants kept here (besides those of eul.h):
//  - a face made from edges has the same shell on both sides until the
//    region split that follows it (unless the caller asks for none) gives
//    its front side a shell and region of its own;
//  - after a reversal every edge of a reversed loop is normalised again:
//    the entry fin a '+' fin whose `other` is '-', each end hooked on the
//    vertex at which the fins of that sense now end;
//  - the traversal mark a reversal uses is cleared from every edge and shell
//    it set it on and given back, an unwind included.
#include <vector>

#include "kernel/data/ds_traverse.h"
#include "kernel/data/mod_services.h"
#include "kernel/base/err.h"
#include "kernel/model/eul.h"

namespace {

constexpr const char* module_name = "EUL";
constexpr const char* file_label = "EUL_GENERAL_FACES";

node* as_node(void* n) { return reinterpret_cast<node*>(n); }

bool is_real(const HALFEDGE_s* fin) { return fin->loop != nullptr; }

void change(void* n, int t)
{
    if (n != nullptr) MOD_change_logger(as_node(n), t);
}

// The fin whose `other` is `fin` (the ring holds at least two fins).
HALFEDGE_s* ring_predecessor(HALFEDGE_s* fin)
{
    const std::vector<HALFEDGE_s*> ring = EUL__ring_of(fin->edge);
    for (HALFEDGE_s* h : ring)
        if (h->other == fin) return h;
    return fin;
}

// Takes a fin out of its edge's ring; the edge's entry fin is the caller's
// to set.
void take_out_of_ring(HALFEDGE_s* fin)
{
    HALFEDGE_s* pred = ring_predecessor(fin);
    EUL__w(pred)->other = fin->other;
    EUL__w(fin)->other = nullptr;
}

// Swaps a face's sides: its sense flips, its old front shell becomes its
// back shell and its old back shell its front shell, at the head of both
// chains.
void flip_sides(FACE_s* face)
{
    SHELL_s* back = face->shell;
    SHELL_s* front = face->front_shell;
    EUL__unlink_back_face(back, face);
    EUL__unlink_front_face(front, face);
    EUL__w(face)->sense = face->sense == EUL_plus ? EUL_minus : EUL_plus;
    EUL__push_back_face(front, face);
    EUL__push_front_face(back, face);
}

// Reverses every loop of the faces, then the extra loops: fin senses flip
// and `forward`/`backward` swap; each edge met is then normalised (its ring
// reversed first with `reorder`) and re-hooked on its vertices. The faces'
// sides are swapped first with `flip`.
void reverse_loops(int n_faces, FACE_s* const* faces, const std::vector<LOOP_s*>& extra, bool flip, bool reorder)
{
    if (n_faces <= 0 && extra.empty()) return;
    DS_traverse_scope traversal;
    if (!traversal.claimed())
        ERR_report(module_name, file_label, "EUL_g_reverse_face_loops", ERR_severe, 0, "traverse marks unavailable!");
    if (flip)
        for (int i = 0; i < n_faces; ++i) flip_sides(faces[i]);
    const int mark = traversal.bit();
    auto is = [mark](const void* n) { return DS_traverse_is_set(reinterpret_cast<const node*>(n), mark); };
    auto set = [mark](void* n) { DS_traverse_set(reinterpret_cast<node*>(n), mark); };
    auto unset = [mark](void* n) { DS_traverse_unset(reinterpret_cast<node*>(n), mark); };

    std::vector<LOOP_s*> loops;
    for (int i = 0; i < n_faces; ++i)
        for (LOOP_s* l = faces[i]->loop; l != nullptr; l = l->next)
            if (l->halfedge->edge != nullptr) loops.push_back(l);
    for (LOOP_s* l : extra)
        if (l->halfedge->edge != nullptr) loops.push_back(l);

    for (LOOP_s* l : loops)
        for (HALFEDGE_s* fin : EUL__fins_of_loop(l)) {
            HALFEDGE_s* forward = fin->forward;
            EUL__w(fin)->forward = fin->backward;
            fin->backward = forward;
            fin->sense = fin->sense == EUL_plus ? EUL_minus : EUL_plus;
            set(fin->edge);
        }

    // The extra loops' edges are settled too: left marked and unhooked they
    // would keep fins ending at the vertices they no longer reach.
    for (LOOP_s* l : loops)
        for (HALFEDGE_s* fin : EUL__fins_of_loop(l)) {
            EDGE_s* edge = fin->edge;
            if (!is(edge)) continue;
            unset(edge);
            if (reorder) {
                const std::vector<HALFEDGE_s*> ring = EUL__ring_of(edge);
                const std::size_t n = ring.size();
                for (std::size_t k = 0; k < n; ++k) EUL__w(ring[k])->other = ring[(k + n - 1) % n];
            }
            HALFEDGE_s* entry = edge->halfedge;
            EUL_g_fix_edge_fins(edge, entry->vertex, entry->other->vertex);
            change(edge, 2);
        }

    std::vector<SHELL_s*> shells;
    for (int i = 0; i < n_faces; ++i) {
        FACE_s* face = faces[i];
        change(face, 3);
        for (LOOP_s* l = face->loop; l != nullptr; l = l->next)
            if (l->halfedge->edge != nullptr) change(l, 3);
        for (SHELL_s* s : {face->shell, face->front_shell}) {
            if (is(s)) continue;
            set(s);
            shells.push_back(s);
            change(s, 2);
            change(s->region, 2);
        }
    }
    for (LOOP_s* l : extra)
        if (l->halfedge->edge != nullptr) change(l, 3);
    for (SHELL_s* s : shells) unset(s);
    if (n_faces > 0)
        change(EUL__body_of_face(faces[0]), 2);
    else
        change(EUL__body_of_face(extra.front()->face), 2);
    traversal.end();
}

}  // namespace

// ---------------------------------------------------------------------------
// Faces from edges
// ---------------------------------------------------------------------------

HALFEDGE_s* fixup_halfedges(EDGE_s* edge, bool plus, HALFEDGE_s* after)
{
    const bool wire = EUL__is_wire_edge(edge);
    HALFEDGE_s* t = edge->halfedge;
    HALFEDGE_s* m = t->other;
    VERTEX_s* vp = t->vertex;
    VERTEX_s* vm = m->vertex;

    HALFEDGE_s* fin;
    if (!plus && !is_real(m)) {
        if (after == nullptr) after = t;
        take_out_of_ring(m);
        fin = m;
    } else if (plus && !is_real(t)) {
        if (after == nullptr) after = ring_predecessor(t);
        take_out_of_ring(t);
        fin = t;
    } else {
        if (after == nullptr) after = m;
        fin = EUL__new_node<HALFEDGE_s>(HALFEDGE_nt);
        fin->vertex = plus ? vp : vm;
        fin->edge = edge;
        fin->sense = plus ? EUL_plus : EUL_minus;
    }
    fin->other = after->other;
    EUL__w(after)->other = fin;

    HALFEDGE_s* entry = nullptr;
    HALFEDGE_s* h = t;
    do {
        if (h->sense == EUL_plus && h->other->sense == EUL_minus) {
            entry = h;
            break;
        }
        h = h->other;
    } while (h != t);
    EUL__w(edge)->halfedge = entry;

    if (vp != nullptr && entry != nullptr) {
        if (entry != t) {
            EUL__unlink_fin_from_vertex(vp, t, file_label, "fixup_halfedges");
            EUL__w(entry)->next_at_vx = vp->halfedge;
            EUL__w(vp)->halfedge = entry;
        }
        HALFEDGE_s* minus_rep = entry->other;
        if (minus_rep != m) {
            EUL__unlink_fin_from_vertex(vm, m, file_label, "fixup_halfedges");
            EUL__w(minus_rep)->next_at_vx = vm->halfedge;
            EUL__w(vm)->halfedge = minus_rep;
        }
    }

    if (wire) {
        auto* shell = reinterpret_cast<SHELL_s*>(edge->owner);
        BODY_s* body = shell->region->body;
        EUL__unlink_edge(&EUL__w(shell)->edge, edge);
        EUL__push_edge(&EUL__w(body)->edge, edge);
        edge->owner = as_node(body);
    }
    change(edge, 2);
    return fin;
}

FACE_s* EUL_g_make_face(int n, EDGE_s* const* edges, const bool* plus, HALFEDGE_s* const* after, bool no_split)
{
    EDGE_s* first = edges[0];
    HALFEDGE_s* first_after = after != nullptr ? after[0] : nullptr;
    SHELL_s* shell;
    if (EUL__is_wire_edge(first)) {
        shell = reinterpret_cast<SHELL_s*>(first->owner);
    } else if (first_after != nullptr) {
        FACE_s* f = first_after->loop->face;
        shell = first_after->sense == EUL_plus ? f->front_shell : f->shell;
    } else {
        HALFEDGE_s* entry = first->halfedge;
        HALFEDGE_s* real = is_real(entry) ? entry : entry->other;
        shell = real->loop->face->front_shell;
    }

    auto* face = EUL__new_node<FACE_s>(FACE_nt);
    auto* loop = EUL__new_node<LOOP_s>(LOOP_nt);
    EUL__push_back_face(shell, face);
    EUL__push_front_face(shell, face);
    face->loop = loop;
    loop->face = face;

    HALFEDGE_s* head = nullptr;
    HALFEDGE_s* previous = nullptr;
    for (int i = 0; i < n; ++i) {
        HALFEDGE_s* fin = fixup_halfedges(edges[i], plus[i], after != nullptr ? after[i] : nullptr);
        EUL__w(fin)->loop = loop;
        if (previous == nullptr) {
            head = fin;
            loop->halfedge = fin;
        } else {
            EUL__w(previous)->forward = fin;
            fin->backward = previous;
        }
        previous = fin;
    }
    EUL__w(previous)->forward = head;
    EUL__w(head)->backward = previous;

    if (!no_split) EUL_g_split_region_at_face(face);

    MOD_create_logger(as_node(loop));
    MOD_create_logger(as_node(face));
    change(face->front_shell, 4);
    change(face->shell, 4);
    change(face->front_shell->region, 4);
    change(face->shell->region, 4);
    change(EUL__body_of_face(face), 4);
    return face;
}

// ---------------------------------------------------------------------------
// Reversing faces and loops
// ---------------------------------------------------------------------------

void EUL_g_reverse_face_loops(int n_faces, FACE_s* const* faces, int n_loops, LOOP_s* const* loops)
{
    const std::vector<LOOP_s*> extra(loops, loops + (n_loops > 0 ? n_loops : 0));
    reverse_loops(n_faces, faces, extra, false, true);
}

void EUL_g_reverse_faces(int n_faces, FACE_s* const* faces) { reverse_loops(n_faces, faces, {}, true, false); }

void EUL_g_reverse_face(FACE_s* face) { EUL_g_reverse_faces(1, &face); }

void EUL_reverse_faces_and_nodes(int n_faces, FACE_s* const* faces, int n_nodes, node* const* nodes)
{
    std::vector<LOOP_s*> extra;
    for (int i = 0; i < n_nodes; ++i)
        if (nodes[i] != nullptr && DS_node_type(nodes[i]) == LOOP_nt) extra.push_back(reinterpret_cast<LOOP_s*>(nodes[i]));
    reverse_loops(n_faces, faces, extra, true, false);
}

// ---------------------------------------------------------------------------
// Laminar rings
// ---------------------------------------------------------------------------

EDGE_s* EUL_g_make_laminar_ring(FACE_s* face)
{
    SHELL_s* shell = face->shell;
    SHELL_s* front = face->front_shell;
    BODY_s* body = EUL__body_of_face(face);
    auto* edge = EUL__new_node<EDGE_s>(EDGE_nt);
    auto* real = EUL__new_node<HALFEDGE_s>(HALFEDGE_nt);
    auto* wire = EUL__new_node<HALFEDGE_s>(HALFEDGE_nt);
    auto* loop = EUL__new_node<LOOP_s>(LOOP_nt);
    real->sense = EUL_plus;
    real->loop = loop;
    real->forward = real;
    real->backward = real;
    real->edge = edge;
    real->other = wire;
    wire->sense = EUL_minus;
    wire->edge = edge;
    wire->other = real;
    loop->halfedge = real;
    loop->face = face;
    loop->next = face->loop;
    EUL__w(face)->loop = loop;
    edge->halfedge = real;
    edge->owner = as_node(body);
    EUL__push_edge(&EUL__w(body)->edge, edge);
    if (shell != front) {
        if (shell->region != front->region) EUL_merge_regions(shell->region, front->region);
        EUL_merge_shells(shell, front);
    }
    MOD_create_logger(as_node(edge));
    MOD_create_logger(as_node(loop));
    change(face, 2);
    if (shell == front) {
        change(shell, 4);
        change(shell->region, 4);
    }
    change(body, 2);
    return edge;
}

void EUL_g_kill_laminar_ring(EDGE_s* edge, bool no_split)
{
    HALFEDGE_s* real = is_real(edge->halfedge) ? edge->halfedge : edge->halfedge->other;
    HALFEDGE_s* wire = real->other;
    LOOP_s* loop = real->loop;
    FACE_s* face = loop->face;
    SHELL_s* shell = face->shell;
    BODY_s* body = EUL__body_of_face(face);
    EUL__release_geometry(as_node(edge), 0);
    EUL__release_geometry(as_node(real), 0);
    EUL__release_geometry(as_node(wire), 0);
    EUL_hand_over_tag(as_node(edge));
    EUL_forget_split(as_node(edge));
    MOD_delete_logger(as_node(edge));
    MOD_delete_logger(as_node(loop));
    change(face, 2);
    change(shell, 2);
    change(shell->region, 2);
    change(body, 2);
    EUL__unlink_edge(&EUL__w(body)->edge, edge);
    EUL__unlink_loop_from_face(face, loop, file_label, "EUL_g_kill_laminar_ring");
    DS_free(edge);
    EUL__free_fin(real);
    EUL__free_fin(wire);
    EUL__free_loop(loop);
    if (!no_split) EUL_g_split_region_at_face(face);
}
