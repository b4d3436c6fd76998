// General edge and vertex operators: the edge-level forms of the edge and
// vertex Euler operators, for edges with any number of fins (wire edges
// included), and the services all operators share for hooking edge ends
// onto vertices, logging the neighbourhood of an edge or a vertex, glueing
// vertices and edges and normalising an edge's fin ring.
//
// Invariants kept here (besides those of eul.h):
//  - an edge's fins form a ring through `other` holding at least one fin of
//    each sense; a wire fin (no loop) stands in only for a sense without a
//    real fin, at most one per sense;
//  - the entry fin (EDGE `halfedge`) is a '+' fin whose `other` is '-'; the
//    entry fin represents the edge in the chain of the vertex at which the
//    '+' fins end, its `other` in the chain of the other vertex;
//  - an edge whose entry fin and its `other` are both wire fins is a wire
//    edge, owned by a shell and chained in its `edge` chain; any other edge
//    is owned by the body and chained in the body's `edge` chain.
#include <algorithm>

#include "kernel/data/ds_traverse.h"
#include "kernel/data/mod_services.h"
#include "kernel/base/err.h"
#include "kernel/model/eul.h"

namespace {

constexpr const char* module_name = "EUL";
constexpr const char* file_label = "EUL_GENERAL_EDGES_VERTICES";

node* as_node(void* n) { return reinterpret_cast<node*>(n); }

bool is_real(const HALFEDGE_s* fin) { return fin->loop != nullptr; }

void change(void* n, int t)
{
    // Null is accepted so that callers can pass a link without testing it first.
    if (n != nullptr) MOD_change_logger(as_node(n), t);
}

// The head of an edge's owner chain: its shell's wire-edge chain or its
// body's face-edge chain.
EDGE_s** owner_chain(EDGE_s* edge)
{
    if (EUL__is_wire_edge(edge)) return &EUL__w(reinterpret_cast<SHELL_s*>(edge->owner))->edge;
    return &EUL__w(reinterpret_cast<BODY_s*>(edge->owner))->edge;
}

// The answer is right only while the entry fin is '+' and its `other` is '-'. For a ring edge the
// fin returned has a null vertex, which callers use as the test for missing ends.
HALFEDGE_s* representative(const EDGE_s* edge, bool plus) { return plus ? edge->halfedge : edge->halfedge->other; }

// Takes a real fin out of its loop, joining its neighbours; a loop whose
// entry fin it was takes its `backward`.
void take_out_of_loop(HALFEDGE_s* fin)
{
    // The fin's own links and its `loop` are left as they were. A fin that is alone in its loop is
    // its own neighbour, so the loop would still point at it; EUL_g_collapse_edge() sorts such
    // fins out beforehand.
    HALFEDGE_s* back = fin->backward;
    HALFEDGE_s* fwd = fin->forward;
    EUL__w(back)->forward = fwd;
    EUL__w(fwd)->backward = back;
    if (fin->loop->halfedge == fin) EUL__w(fin->loop)->halfedge = back;
}

}  // namespace

// ---------------------------------------------------------------------------
// Hooking and vertex chains
// ---------------------------------------------------------------------------

void EUL__hook_edge(EDGE_s* edge, bool plus, VERTEX_s* vertex)
{
    // One fin per end goes into the vertex chain, at its head, while all fins of that sense get
    // the vertex pointer. An edge with two '+' and two '-' fins thus shows up once in each end's
    // chain. The old `next_at_vx` is overwritten, so an edge still chained elsewhere must be
    // unhooked first, unless that whole chain is being dropped.
    HALFEDGE_s* rep = representative(edge, plus);
    EUL__w(rep)->next_at_vx = vertex->halfedge;
    EUL__w(vertex)->halfedge = rep;
    const char sense = plus ? EUL_plus : EUL_minus;
    for (HALFEDGE_s* fin : EUL__ring_of(edge))
        if (fin->sense == sense) EUL__w(fin)->vertex = vertex;
}

void change_he_at_vx(HALFEDGE_s* new_fin, HALFEDGE_s* old_fin)
{
    // Swaps the fin that represents an edge end. The new fin lands at the head of the chain, not
    // in the old one's place, and its own `vertex` is not set here, so it must already be right. A
    // ring edge has no chain, hence the early return.
    VERTEX_s* vertex = old_fin->vertex;
    if (vertex == nullptr || new_fin == old_fin) return;
    EUL__unlink_fin_from_vertex(vertex, old_fin, file_label, "change_he_at_vx");
    EUL__w(new_fin)->next_at_vx = vertex->halfedge;
    EUL__w(vertex)->halfedge = new_fin;
}

void unlink_vx(EDGE_s* edge, VERTEX_s* vertex)
{
    if (vertex == nullptr) return;
    // The chain is walked as a list taken beforehand, so unlinking inside the loop is harmless.
    // There is no stop at the first hit, because a closed edge is in the chain twice, once for
    // each sense.
    for (HALFEDGE_s* fin : EUL__vertex_chain(vertex, file_label, "unlink_vx"))
        if (fin->edge == edge) EUL__unlink_fin_from_vertex(vertex, fin, file_label, "unlink_vx");
}

// ---------------------------------------------------------------------------
// Neighbourhood logging
// ---------------------------------------------------------------------------

void EUL__log_edge_neighbourhood(EDGE_s* edge, int t)
{
    if (EUL__is_wire_edge(edge)) {
        auto* shell = reinterpret_cast<SHELL_s*>(edge->owner);
        change(shell, t);
        change(shell->region, t);
    } else {
        // One side per fin is enough to reach the shells round the edge: the front of a '+' fin's
        // face and the back of a '-' fin's face both look towards the next fin in the ring, so
        // going round once covers each gap between neighbouring faces.
        for (HALFEDGE_s* fin : EUL__ring_of(edge)) {
            if (!is_real(fin)) continue;
            FACE_s* face = fin->loop->face;
            SHELL_s* shell = fin->sense == EUL_plus ? face->front_shell : face->shell;
            change(fin->loop, t);
            change(face, t);
            change(shell, t);
            change(shell->region, t);
        }
    }
    change(EUL__body_of_edge(edge), t);
}

namespace {

void log_face_sides(FACE_s* face, int t)
{
    change(face->front_shell, t);
    change(face->shell, t);
    change(face->front_shell->region, t);
    change(face->shell->region, t);
}

}  // namespace

void EUL__log_vertex_neighbourhood(VERTEX_s* vertex, int t)
{
    // An acorn has no fins to follow, so its shell and region are all there is to log besides the
    // body.
    if (vertex->owner != nullptr && DS_node_type(vertex->owner) == SHELL_nt) {
        auto* shell = reinterpret_cast<SHELL_s*>(vertex->owner);
        change(shell, t);
        change(shell->region, t);
    } else {
        const std::vector<HALFEDGE_s*> chain = EUL__vertex_chain(vertex, file_label, "EUL__log_vertex_neighbourhood");
        for (HALFEDGE_s* fin : chain) {
            // The chain is walked twice: vertex loops first, through the face that holds them,
            // then the edges.
            if (fin->edge != nullptr) continue;
            change(fin->loop, t);
            change(fin->loop->face, t);
            log_face_sides(fin->loop->face, t);
        }
        for (HALFEDGE_s* fin : chain) {
            EDGE_s* edge = fin->edge;
            if (edge == nullptr) continue;
            change(edge, t);
            if (EUL__is_wire_edge(edge)) {
                auto* shell = reinterpret_cast<SHELL_s*>(edge->owner);
                change(shell, t);
                change(shell->region, t);
                continue;
            }
            for (HALFEDGE_s* f : EUL__ring_of(edge)) {
                // Fins of the other sense end at the other vertex. A closed edge is in the chain
                // once per sense, so between its two entries all its real fins are reached.
                if (!is_real(f) || f->sense != fin->sense) continue;
                change(f->loop, t);
                change(f->loop->face, t);
                log_face_sides(f->loop->face, t);
            }
        }
    }
    change(EUL__body_of_vertex(vertex), t);
}

// ---------------------------------------------------------------------------
// Ring edges
// ---------------------------------------------------------------------------

VERTEX_s* EUL_g_make_vertex_on_ring(EDGE_s* edge)
{
    // Expects a ring edge, whose fins have no vertex yet. Afterwards the edge is closed at one
    // vertex that stands for both its ends.
    BODY_s* body = EUL__body_of_edge(edge);
    auto* vertex = EUL__new_node<VERTEX_s>(VERTEX_nt);
    HALFEDGE_s* entry = edge->halfedge;
    vertex->halfedge = entry;
    vertex->owner = as_node(body);
    EUL__push_vertex(&EUL__w(body)->vertex, vertex);
    for (HALFEDGE_s* fin : EUL__ring_of(edge)) EUL__w(fin)->vertex = vertex;
    // Both ends meet here, so the chain runs from the vertex to the entry fin and on to its
    // `other`, the same two representatives EUL__hook_edge() would have chained.
    EUL__w(entry)->next_at_vx = entry->other;
    MOD_create_logger(as_node(vertex));
    MOD_change_logger(as_node(edge), 2);
    EUL__log_edge_neighbourhood(edge, 2);
    return vertex;
}

void EUL_g_kill_vertex_make_ring(VERTEX_s* vertex)
{
    // The edge is taken from the first chained fin, so this holds for a vertex whose one edge is
    // closed at it; any further edge in the chain would be left pointing at a freed vertex.
    EDGE_s* edge = vertex->halfedge->edge;
    BODY_s* body = EUL__body_of_vertex(vertex);
    EUL__release_geometry(as_node(vertex), 0);
    // Logging comes first, while the vertex, its owner and its edge are still linked.
    MOD_delete_logger(as_node(vertex));
    MOD_change_logger(as_node(edge), 2);
    EUL__log_edge_neighbourhood(edge, 2);
    // The vertex pointers and both chain links are cleared, which brings the edge back to the ring
    // state that other operators recognise by a null vertex on the entry fin.
    for (HALFEDGE_s* fin : EUL__ring_of(edge)) EUL__w(fin)->vertex = nullptr;
    EUL__w(edge->halfedge)->next_at_vx = nullptr;
    EUL__w(edge->halfedge->other)->next_at_vx = nullptr;
    EUL__unlink_vertex(&EUL__w(body)->vertex, vertex);
    DS_free(vertex);
}

// ---------------------------------------------------------------------------
// Splitting, joining, collapsing and reversing edges
// ---------------------------------------------------------------------------

EDGE_s* EUL_g_split_edge(EDGE_s* edge, bool plus)
{
    // `plus` names the end handed to the new edge. For an edge from A to B, with B at the '+' end,
    // a split at V with `plus` true leaves A-V on the old edge and V-B on the new one; with `plus`
    // false the old edge keeps V-B and the new one gets A-V.
    BODY_s* body = EUL__body_of_edge(edge);
    VERTEX_s* plus_vertex = representative(edge, plus)->vertex;
    auto* vertex = EUL__new_node<VERTEX_s>(VERTEX_nt);
    auto* created = EUL__new_node<EDGE_s>(EDGE_nt);
    vertex->owner = as_node(body);
    EUL__push_vertex(&EUL__w(body)->vertex, vertex);
    // The new edge goes right behind the old one in the same owner chain, so the chain's head
    // needs no change and a split wire edge yields two wire edges of the same shell.
    created->owner = edge->owner;
    created->previous = edge;
    created->next = edge->next;
    if (edge->next != nullptr) EUL__w(edge->next)->previous = created;
    EUL__w(edge)->next = created;

    // The fins are copied out before links change. Each gets a twin with the same loop and sense,
    // so both edges bound the same faces in the same order round the ring.
    const std::vector<HALFEDGE_s*> old_fins = EUL__ring_of(edge);
    std::vector<HALFEDGE_s*> twins;
    twins.reserve(old_fins.size());
    for (HALFEDGE_s* fin : old_fins) {
        auto* twin = EUL__new_node<HALFEDGE_s>(HALFEDGE_nt);
        twin->loop = fin->loop;
        twin->sense = fin->sense;
        twin->edge = created;
        twins.push_back(twin);
    }
    // The twins are closed into a ring in the order of the old one. Twin 0 copies the entry fin
    // and twin 1 its `other`, so the new entry is '+' followed by '-' as required.
    for (std::size_t i = 0; i < twins.size(); ++i) twins[i]->other = twins[(i + 1) % twins.size()];
    created->halfedge = twins[0];

    // The old end is unhooked before the edge is hooked to the new vertex, because hooking
    // overwrites the chain link. The new edge needs its ring and entry fin by now, since its
    // representatives are found through them.
    EUL__unhook_edge(edge, plus, plus_vertex);
    EUL__hook_edge(edge, plus, vertex);
    EUL__hook_edge(created, plus, plus_vertex);
    EUL__hook_edge(created, !plus, vertex);

    // The first other fin of the new edge in the same face as `twin`.
    auto twin_in_face = [&twins](HALFEDGE_s* twin) -> HALFEDGE_s* {
        for (HALFEDGE_s* t : twins)
            if (t != twin && t->loop != nullptr && t->loop->face == twin->loop->face) return t;
        return nullptr;
    };
    for (std::size_t i = 0; i < old_fins.size(); ++i) {
        HALFEDGE_s* x = old_fins[i];
        HALFEDGE_s* y = twins[i];
        if (!is_real(x)) continue;
        // Tells whether the fin runs into the end being given away. With `plus` true a '+' fin
        // does, so its twin follows it in the loop; a '-' fin starts there, so its twin comes
        // before it.
        const bool towards_plus_end = (x->sense == EUL_plus) == plus;
        HALFEDGE_s* neighbour = towards_plus_end ? x->forward : x->backward;
        // The loop turns round at the end of a dangling edge, where x is followed by a fin x' of
        // the same edge. The twins must then sit between them, giving x, y, y', x', so y links to
        // the other twin and not to x'. A fin that is its own neighbour is no such turn: its loop
        // simply grows from x to x, y.
        const bool turns_back = neighbour != x && neighbour->edge == edge;
        if (towards_plus_end) {
            if (turns_back) {
                y->forward = twin_in_face(y);
            } else {
                y->forward = neighbour;
                EUL__w(neighbour)->backward = y;
            }
            y->backward = x;
            EUL__w(x)->forward = y;
        } else {
            if (turns_back) {
                y->backward = twin_in_face(y);
            } else {
                y->backward = neighbour;
                EUL__w(neighbour)->forward = y;
            }
            y->forward = x;
            EUL__w(x)->backward = y;
        }
    }

    // The vertex is logged as created before the split that uses it, and the neighbourhood is
    // logged once the new links stand.
    MOD_create_logger(as_node(vertex));
    MOD_split_logger(as_node(edge), as_node(created), 1);
    EUL__log_edge_neighbourhood(edge, 2);
    EUL_note_split(as_node(created), as_node(edge));
    return created;
}

void EUL_g_join_edges(EDGE_s* edge, bool plus)
{
    // `edge` goes and its neighbour across the joint is stretched over it: with A-J removed and
    // J-B surviving, the result is A-B. `plus` names the far end A, so the joint is at the
    // opposite end.
    BODY_s* body = EUL__body_of_edge(edge);
    VERTEX_s* far_vertex = representative(edge, plus)->vertex;
    VERTEX_s* joint = representative(edge, !plus)->vertex;
    HALFEDGE_s* head = joint->halfedge;
    // The joint must have exactly two fins in its chain, one for each of two different edges; the
    // survivor is whichever of them is not `edge`.
    EDGE_s* survivor = head->edge != edge ? head->edge : head->next_at_vx->edge;

    EUL__release_geometry(as_node(edge), 0);
    EUL__release_geometry(as_node(joint), 0);
    const std::vector<HALFEDGE_s*> fins = EUL__ring_of(edge);
    for (HALFEDGE_s* fin : fins) EUL__release_geometry(as_node(fin), 0);
    EUL_hand_over_tag(as_node(edge));
    EUL_forget_split(as_node(edge));

    // Logged while the loops, the joint and both edges are still linked, as the neighbourhood is
    // found through them.
    MOD_delete_logger(as_node(joint));
    MOD_merge_logger(as_node(survivor), as_node(edge), 1);
    EUL__log_edge_neighbourhood(survivor, 2);

    for (HALFEDGE_s* fin : fins)
        if (is_real(fin)) take_out_of_loop(fin);

    // Must be read before the survivor is hooked anew, because that changes the vertex of the fins
    // at this end.
    const bool survivor_plus_at_joint = survivor->halfedge->vertex == joint;
    EUL__unhook_edge(edge, plus, far_vertex);
    EUL__unhook_edge(edge, !plus, joint);
    // The survivor is not unhooked from the joint first. Its old chain link is overwritten, which
    // does no harm because the joint and its chain are freed below.
    EUL__hook_edge(survivor, survivor_plus_at_joint, far_vertex);

    EUL__unlink_vertex(&EUL__w(body)->vertex, joint);
    // owner_chain() looks at the edge and its owner, so the edge leaves its chain before its fins
    // and the edge itself are freed.
    EUL__unlink_edge(owner_chain(edge), edge);
    for (HALFEDGE_s* fin : fins) EUL__free_fin(fin);
    DS_free(joint);
    DS_free(edge);
}

void EUL_g_collapse_edge(EDGE_s* edge, bool plus)
{
    BODY_s* body = EUL__body_of_edge(edge);
    const bool wire = EUL__is_wire_edge(edge);
    // The vertex at the `plus` end disappears into the one at the other end. For a closed edge
    // both are the same vertex, and the steps guarded by `gone != kept` then drop out.
    VERTEX_s* gone = representative(edge, plus)->vertex;
    VERTEX_s* kept = representative(edge, !plus)->vertex;

    EUL__release_geometry(as_node(edge), 0);
    if (gone != kept) EUL__release_geometry(as_node(gone), 0);
    for (HALFEDGE_s* fin : EUL__ring_of(edge)) EUL__release_geometry(as_node(fin), 0);
    EUL_hand_over_tag(as_node(edge));
    EUL_forget_split(as_node(edge));
    MOD_delete_logger(as_node(edge));
    if (gone != kept) MOD_merge_logger(as_node(kept), as_node(gone), 1);
    EUL__log_vertex_neighbourhood(kept, 2);

    // A fin that makes up a whole loop cannot just be removed, as the loop would have no fin. It
    // is set aside and becomes a vertex loop at the kept vertex. The same happens to a loop made
    // of the two fins of one dangling edge: taking out the first leaves the second as its own
    // neighbour, and so it ends up here.
    std::vector<HALFEDGE_s*> alone;
    for (HALFEDGE_s* fin : EUL__ring_of(edge)) {
        if (!is_real(fin)) continue;
        if (fin->forward == fin)
            alone.push_back(fin);
        else
            take_out_of_loop(fin);
    }
    EUL__unhook_edge(edge, plus, gone);
    EUL__unhook_edge(edge, !plus, kept);

    for (HALFEDGE_s* fin : alone) {
        // The fin leaves the ring before its `edge` is cleared, because the unlinking uses `edge`
        // to move the entry fin on if need be.
        EUL__unlink_fin_from_ring(fin);
        EUL__w(fin)->edge = nullptr;
        fin->sense = EUL_vertex_loop_sense;
        fin->vertex = kept;
        fin->next_at_vx = kept->halfedge;
        EUL__w(kept)->halfedge = fin;
    }
    if (gone != kept) {
        // The collapsed edge has been unhooked from both vertices by now, so what moves over is
        // the other edges and vertex loops of the vanishing vertex.
        EUL__move_vertex_fins(kept, gone);
        EUL__unlink_vertex(&EUL__w(body)->vertex, gone);
    }
    SHELL_s* wire_shell = wire ? reinterpret_cast<SHELL_s*>(edge->owner) : nullptr;
    EUL__unlink_edge(owner_chain(edge), edge);
    // With nothing left at the kept vertex, the wire edge was all that its shell held there, so
    // the vertex takes over the shell as its acorn. It stays in the body's vertex chain meanwhile.
    if (wire && kept->halfedge == nullptr) {
        EUL__w(kept)->owner = as_node(wire_shell);
        EUL__w(wire_shell)->vertex = kept;
    }
    // If all the fins went into vertex loops the ring is empty and there is nothing to free.
    // Otherwise the real fins already taken out of their loops and the wire fins are both still in
    // the ring.
    if (edge->halfedge != nullptr)
        for (HALFEDGE_s* fin : EUL__ring_of(edge)) EUL__free_fin(fin);
    if (gone != kept) DS_free(gone);
    DS_free(edge);
}

void EUL_g_reverse_edge(EDGE_s* edge)
{
    // The ring direction turns round together with the senses, so the faces keep their true order
    // about the reversed edge. Fins f0+, f1-, f2+, f3- become f1+, f0-, f3+, f2- in ring order.
    const std::vector<HALFEDGE_s*> fins = EUL__ring_of(edge);
    const std::size_t n = fins.size();
    for (std::size_t i = 0; i < n; ++i) {
        HALFEDGE_s* fin = fins[i];
        EUL__w(fin)->other = fins[(i + n - 1) % n];
        fin->sense = fin->sense == EUL_plus ? EUL_minus : EUL_plus;
    }
    // The old entry's `other` was fins[1]; it is the new entry.
    EUL__w(edge)->halfedge = n > 1 ? fins[1] : fins[0];
    MOD_change_logger(as_node(edge), 3);
    EUL__log_edge_neighbourhood(edge, 2);
}

// ---------------------------------------------------------------------------
// Glueing vertices and edges
// ---------------------------------------------------------------------------

void EUL__move_vertex_fins(VERTEX_s* kept, VERTEX_s* emptied)
{
    // The chain is copied before the first move, since hooking to the kept vertex overwrites
    // `next_at_vx`. Each fin goes to the head of the new chain: moving a, b onto a chain holding c
    // gives b, a, c.
    for (HALFEDGE_s* fin : EUL__vertex_chain(emptied, file_label, "EUL__move_vertex_fins")) {
        if (fin->edge != nullptr) {
            // The chained fin's sense tells which end of the edge is here, and hooking that end
            // carries all fins of that sense over, not just the chained one.
            EUL__hook_edge(fin->edge, fin->sense == EUL_plus, kept);
        } else {
            EUL__w(fin)->vertex = kept;
            fin->next_at_vx = kept->halfedge;
            EUL__w(kept)->halfedge = fin;
        }
    }
    // The fins were never unlinked one by one, so the old chain head would still lead into the
    // kept vertex's chain.
    EUL__w(emptied)->halfedge = nullptr;
}

void EUL_g_glue_vertices(VERTEX_s* kept, VERTEX_s* dying, REGION_s* region)
{
    if (!DS_validate(kept, VERTEX_nt) || !DS_validate(dying, VERTEX_nt))
        ERR_report(module_name, file_label, "EUL_g_glue_vertices", ERR_exception, 0, "invalid vertices: $=node $=node",
                   kept, dying);
    BODY_s* body = EUL__body_of_vertex(dying);
    SHELL_s* kept_shell = nullptr;
    SHELL_s* dying_shell = nullptr;
    // The shells are looked up before any fin moves; afterwards both searches would start from the
    // same vertex. Without a region both stay null and no shells are merged.
    if (region != nullptr) {
        kept_shell = EUL__shell_of_vertex_in_region(kept, region);
        dying_shell = EUL__shell_of_vertex_in_region(dying, region);
    }
    EUL__release_geometry(as_node(dying), 0);
    // Both neighbourhoods are logged while each vertex still has its own fins and owner.
    MOD_merge_logger(as_node(kept), as_node(dying), 1);
    EUL__log_vertex_neighbourhood(kept, 2);
    EUL__log_vertex_neighbourhood(dying, 2);

    const bool dying_is_acorn = dying->owner != nullptr && DS_node_type(dying->owner) == SHELL_nt;
    if (dying->halfedge != nullptr) {
        // An acorn that is about to receive fins stops being one: it goes back to its body, and
        // its shell lets go of it before the shells are merged.
        if (kept->owner != nullptr && DS_node_type(kept->owner) == SHELL_nt) {
            auto* acorn_shell = reinterpret_cast<SHELL_s*>(kept->owner);
            EUL__w(kept)->owner = as_node(acorn_shell->region->body);
            EUL__w(acorn_shell)->vertex = nullptr;
        }
        EUL__move_vertex_fins(kept, dying);
        // Glueing connects what hangs on either vertex, so two different shells found in the
        // region become one. If the region holds just one of the two vertices, there is nothing to
        // merge.
        if (kept_shell != dying_shell && kept_shell != nullptr && dying_shell != nullptr)
            EUL_merge_shells(kept_shell, dying_shell);
    } else if (dying_is_acorn) {
        // A dying acorn has no fins to hand over, but its shell existed for it alone and goes too.
        // The region is read first because it is still needed after the shell is unlinked.
        auto* acorn_shell = reinterpret_cast<SHELL_s*>(dying->owner);
        REGION_s* shell_region = acorn_shell->region;
        EUL__w(dying)->owner = as_node(body);
        EUL__w(acorn_shell)->vertex = nullptr;
        MOD_delete_logger(as_node(acorn_shell));
        MOD_change_logger(as_node(shell_region), 4);
        EUL__unlink_shell(shell_region, acorn_shell);
        DS_free(acorn_shell);
    }
    EUL__unlink_vertex(&EUL__w(body)->vertex, dying);
    DS_free(dying);
}

void EUL_g_glue_edges(EDGE_s* kept, EDGE_s* dying, bool same_direction, HALFEDGE_s* fin)
{
    // The fin tells in which region the two edges meet, namely the one in front of its face, and
    // is used for nothing else. With a null fin the end vertices are glued without merging shells.
    REGION_s* region = fin != nullptr ? fin->loop->face->front_shell->region : nullptr;
    auto glue_end = [&](bool kept_plus) {
        VERTEX_s* k = representative(kept, kept_plus)->vertex;
        // Ends are paired by direction: '+' with '+' when the edges run the same way, otherwise
        // '+' with '-'. The vertices are read anew at each call, so when the first glueing has
        // already united both ends, as between two closed edges, the second finds k equal to d and
        // does nothing.
        VERTEX_s* d = representative(dying, same_direction ? kept_plus : !kept_plus)->vertex;
        if (k != nullptr && d != nullptr && k != d) EUL_g_glue_vertices(k, d, region);
    };
    glue_end(true);
    glue_end(false);

    // Whether the edge is a wire edge is asked before its fins are handed over, as the answer is
    // needed after they are gone.
    const bool wire = EUL__is_wire_edge(dying);
    EUL__release_geometry(as_node(dying), 0);
    // By now both edges share their end vertices, and the dying edge's representatives must leave
    // those chains before its fins are reused or freed.
    if (kept->halfedge->vertex != nullptr) {
        EUL__unhook_edge(dying, true, dying->halfedge->vertex);
        EUL__unhook_edge(dying, false, dying->halfedge->other->vertex);
    }
    const std::vector<HALFEDGE_s*> fins = EUL__ring_of(dying);
    // Senses are turned to match the kept edge. This comes after the unhooking, which still relied
    // on the old senses and entry fin.
    if (!same_direction)
        for (HALFEDGE_s* f : fins) EUL__w(f)->sense = f->sense == EUL_plus ? EUL_minus : EUL_plus;
    EUL_hand_over_tag(as_node(dying));
    EUL_forget_split(as_node(dying));
    MOD_merge_logger(as_node(kept), as_node(dying), 0);
    EUL__log_edge_neighbourhood(kept, 2);
    EUL__log_edge_neighbourhood(dying, 2);
    // Real fins are put into the kept edge's ring next to its entry fin as they come, without
    // working out an order from geometry. The list was copied because each insertion rewrites the
    // fin's `other`.
    for (HALFEDGE_s* f : fins) {
        if (is_real(f))
            EUL__add_fin_to_edge(f, kept, f->sense == EUL_plus, nullptr);
        else
            EUL__free_fin(f);
    }
    // The owner shell is read before the edge is freed, and tested for emptiness after the edge
    // has left its chain.
    SHELL_s* shell = wire ? reinterpret_cast<SHELL_s*>(dying->owner) : nullptr;
    EUL__unlink_edge(owner_chain(dying), dying);
    if (shell != nullptr) EUL__delete_empty_shell(shell);
    DS_free(dying);
}

// ---------------------------------------------------------------------------
// Fin rings
// ---------------------------------------------------------------------------

void EUL__add_fin_to_edge(HALFEDGE_s* fin, EDGE_s* edge, bool plus, HALFEDGE_s* after)
{
    // `fin` must be a real fin and must have left its former ring, since its `other` is
    // overwritten. With `after` null it goes next to the entry fin.
    HALFEDGE_s* entry = edge->halfedge;
    EUL__w(fin)->edge = edge;
    fin->sense = plus ? EUL_plus : EUL_minus;
    fin->vertex = representative(edge, plus)->vertex;
    // A wire edge that gets its first real fin becomes a face edge, so it moves from the shell's
    // chain to the body's. The shell may have held nothing else and is then removed.
    if (EUL__is_wire_edge(edge)) {
        auto* shell = reinterpret_cast<SHELL_s*>(edge->owner);
        BODY_s* body = shell->region->body;
        EUL__unlink_edge(&EUL__w(shell)->edge, edge);
        EUL__push_edge(&EUL__w(body)->edge, edge);
        edge->owner = as_node(body);
        EUL__delete_empty_shell(shell);
    }
    if (after == nullptr) after = entry;
    fin->other = after->other;
    EUL__w(after)->other = fin;
    // Inserted elsewhere in the ring, the fin does not come between the entry fin and its `other`,
    // so the edge's representatives stay as they are.
    if (after != entry) return;
    // A '+' fin p put between entry e+ and its partner o- gives e, p, o. The entry must be a '+'
    // fin followed by a '-' fin, so p takes over both as entry and in the vertex chain. If e was a
    // wire fin it is now superfluous and the ring shrinks to p, o.
    if (plus) {
        change_he_at_vx(fin, entry);
        EUL__w(edge)->halfedge = fin;
        if (!is_real(entry)) {
            EUL__unlink_fin_from_ring(entry);
            EUL__free_fin(entry);
        }
    } else {
        // A '-' fin m put behind entry e+ gives e, m, o. The entry stays valid, but its `other` is
        // now m, so m replaces o in the vertex chain, and o is freed if it was a wire fin.
        HALFEDGE_s* old_other = fin->other;
        change_he_at_vx(fin, old_other);
        if (!is_real(old_other)) {
            EUL__unlink_fin_from_ring(old_other);
            EUL__free_fin(old_other);
        }
    }
}

void EUL__unlink_fin_from_ring(HALFEDGE_s* fin)
{
    EDGE_s* edge = fin->edge;
    HALFEDGE_s* next = fin->other;
    if (next != nullptr && next != fin) {
        // The ring is singly linked, so the predecessor is found by going all the way round; this
        // ends because `fin` is itself in the ring.
        HALFEDGE_s* pred = next;
        while (pred->other != fin) pred = pred->other;
        EUL__w(pred)->other = next;
    } else {
        next = nullptr;
    }
    // The next fin becomes the entry whatever its sense, so a caller that removes the entry fin
    // must see to it that a '+' fin followed by a '-' fin is chosen again. Removing the last fin
    // leaves the edge with a null entry.
    if (edge != nullptr && edge->halfedge == fin) EUL__w(edge)->halfedge = next;
    EUL__w(fin)->other = nullptr;
}

void EUL__delete_empty_shell(SHELL_s* shell)
{
    if (shell->edge != nullptr || shell->face != nullptr || shell->front_face != nullptr) return;
    // The region and body are read before the shell is freed, as the shell is the way to them.
    REGION_s* region = shell->region;
    BODY_s* body = region->body;
    EUL__unlink_shell(region, shell);
    MOD_delete_logger(as_node(shell));
    DS_free(shell);
    // A region that has lost its last shell is removed along with it, so callers must not go on
    // using the region after this call.
    if (region->shell == nullptr) {
        EUL__unlink_region(body, region);
        MOD_delete_logger(as_node(region));
        DS_free(region);
    }
}

void EUL_g_fix_edge_fins(EDGE_s* edge, VERTEX_s* plus_vertex, VERTEX_s* minus_vertex)
{
    // The ends are passed in because the fins that knew them may be freed below. The edge leaves
    // both vertex chains before its ring changes, since a chained fin may be one of those freed. A
    // null `plus_vertex` means a ring edge, which has no chains.
    if (plus_vertex != nullptr) {
        unlink_vx(edge, minus_vertex);
        unlink_vx(edge, plus_vertex);
    }
    int real_plus = 0;
    int real_minus = 0;
    const std::vector<HALFEDGE_s*> fins = EUL__ring_of(edge);
    for (HALFEDGE_s* fin : fins) {
        if (!is_real(fin)) continue;
        if (fin->sense == EUL_plus)
            ++real_plus;
        else
            ++real_minus;
    }
    bool wire_plus = false;
    bool wire_minus = false;
    for (HALFEDGE_s* fin : fins) {
        if (is_real(fin)) continue;
        if (real_plus == 0 && !wire_plus) {
            EUL__w(fin)->sense = EUL_plus;
            wire_plus = true;
        } else if (real_minus > 0 || wire_minus) {
            EUL__unlink_fin_from_ring(fin);
            EUL__free_fin(fin);
        } else {
            EUL__w(fin)->sense = EUL_minus;
            wire_minus = true;
        }
    }
    auto add_wire_fin = [edge](char sense, VERTEX_s* vertex) {
        auto* fin = EUL__new_node<HALFEDGE_s>(HALFEDGE_nt);
        fin->edge = edge;
        fin->sense = sense;
        fin->vertex = vertex;
        HALFEDGE_s* entry = edge->halfedge;
        if (entry == nullptr) {
            fin->other = fin;
            EUL__w(edge)->halfedge = fin;
        } else {
            fin->other = entry->other;
            EUL__w(entry)->other = fin;
        }
    };
    if (real_plus == 0 && !wire_plus) add_wire_fin(EUL_plus, plus_vertex);
    if (real_minus == 0 && !wire_minus) add_wire_fin(EUL_minus, minus_vertex);

    // Both senses are present by now, so somewhere round the ring a '+' fin is followed by a '-'
    // fin. With a lone real '-' fin f and a new '+' wire fin w, the search passes over f and
    // settles on w.
    HALFEDGE_s* entry = nullptr;
    for (HALFEDGE_s* fin : EUL__ring_of(edge))
        if (fin->sense == EUL_plus && fin->other->sense == EUL_minus) {
            entry = fin;
            break;
        }
    EUL__w(edge)->halfedge = entry;
    if (plus_vertex != nullptr && entry != nullptr) {
        // Hooking also gives every fin its vertex by sense, which corrects reused wire fins whose
        // sense was changed. On a closed edge, doing the '-' end first leaves the chain as entry
        // fin, then its `other`.
        EUL__hook_edge(edge, false, minus_vertex);
        EUL__hook_edge(edge, true, plus_vertex);
    }
}

void EUL_g_set_fin_order(EDGE_s* edge, int n, HALFEDGE_s* const* fins)
{
    // The old pair is remembered before the links change, because these two fins are the ones in
    // the vertex chains and one of them may have to be replaced there.
    HALFEDGE_s* old_entry = edge->halfedge;
    HALFEDGE_s* old_other = old_entry->other;
    // The given fins are closed into a ring: with n = 3, fins 0, 1, 2 link to 1, 2, 0.
    for (int i = 0; i < n; ++i) EUL__w(fins[i])->other = fins[(i + 1) % n];
    // A wire fin is put back into the ring only when the caller left it out:
    // one already given is in the new ring, and linking it again would point
    // it at itself and leave a ring that never comes round.
    auto given = [&](const HALFEDGE_s* fin) { return std::find(fins, fins + n, fin) != fins + n; };
    if (is_real(old_entry) && is_real(old_other)) {
        // The old entry is still followed by a '-' fin and may stay; only the representative of
        // the '-' end has to follow if a different fin now comes next.
        if (old_entry->other->sense == EUL_minus) {
            change_he_at_vx(old_entry->other, old_other);
        } else {
            // The new order put a '+' fin behind the entry, so another '+' fin followed by a '-'
            // fin is sought. The step count bounds the walk, and if no such pair turns up the old
            // entry is kept.
            HALFEDGE_s* entry = old_entry;
            HALFEDGE_s* fin = old_entry;
            int steps = 0;
            do {
                if (fin->sense == EUL_plus && fin->other->sense == EUL_minus) {
                    entry = fin;
                    break;
                }
                fin = fin->other;
            } while (fin != old_entry && ++steps <= n);
            // The '+' representative is exchanged first, then the '-' one. Each exchange does
            // nothing if the fin has not changed.
            change_he_at_vx(entry, old_entry);
            EUL__w(edge)->halfedge = entry;
            change_he_at_vx(entry->other, old_other);
        }
    } else if (!is_real(old_entry) && is_real(old_other) && !given(old_entry)) {
        // The wire entry goes back just in front of its old partner. With wire entry w and real
        // '-' fins a and b, the new ring a, b becomes w, a, b, so w is again a '+' fin followed by
        // a '-' fin and no chain needs a change.
        HALFEDGE_s* pred = old_other;
        while (pred->other != old_other) pred = pred->other;
        EUL__w(pred)->other = old_entry;
        EUL__w(old_entry)->other = old_other;
    } else if (is_real(old_entry) && !is_real(old_other) && !given(old_other)) {
        // The mirror case: the wire '-' fin goes directly behind the entry fin and so remains its
        // `other`.
        EUL__w(old_other)->other = old_entry->other;
        EUL__w(old_entry)->other = old_other;
    }
    MOD_change_logger(as_node(edge), 2);
    EUL__log_edge_neighbourhood(edge, 2);
}

// ---------------------------------------------------------------------------
// Shells in a region
// ---------------------------------------------------------------------------

SHELL_s* EUL__shell_of_edge_in_region(EDGE_s* edge, REGION_s* region)
{
    // A wire edge lies in a single shell, so the answer is that shell or nothing.
    if (EUL__is_wire_edge(edge)) {
        auto* shell = reinterpret_cast<SHELL_s*>(edge->owner);
        return shell->region == region ? shell : nullptr;
    }
    for (HALFEDGE_s* fin : EUL__ring_of(edge)) {
        if (!is_real(fin)) continue;
        FACE_s* face = fin->loop->face;
        // The side chosen looks towards the previous fin in the ring: the back for a '+' fin, the
        // front for a '-' fin. One side per fin covers all the gaps between faces round the edge,
        // so the other side need not be tried.
        SHELL_s* shell = fin->sense == EUL_plus ? face->shell : face->front_shell;
        if (shell->region == region) return shell;
    }
    return nullptr;
}

SHELL_s* EUL__shell_of_vertex_in_region(VERTEX_s* vertex, REGION_s* region)
{
    // An acorn can be only in its own shell's region, and it has no chain to search.
    if (vertex->owner != nullptr && DS_node_type(vertex->owner) == SHELL_nt) {
        auto* shell = reinterpret_cast<SHELL_s*>(vertex->owner);
        return shell->region == region ? shell : nullptr;
    }
    for (HALFEDGE_s* fin : EUL__vertex_chain(vertex, file_label, "EUL__shell_of_vertex_in_region")) {
        if (fin->edge != nullptr) {
            // The first shell found in the region is the answer, in chain order. A null result
            // means the vertex does not touch the region.
            if (SHELL_s* shell = EUL__shell_of_edge_in_region(fin->edge, region)) return shell;
        } else {
            FACE_s* face = fin->loop->face;
            if (face->shell->region == region) return face->shell;
            if (face->front_shell->region == region) return face->front_shell;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Shell fragmentation
// ---------------------------------------------------------------------------

void EUL__move_face_to_shell(FACE_s* face, bool front, SHELL_s* shell)
{
    // A face sits in two chains, one for each side, and this moves one side while the other stays
    // where it is. The unlinking comes first because it needs the shell the face still names.
    if (front) {
        EUL__unlink_front_face(face->front_shell, face);
        EUL__push_front_face(shell, face);
    } else {
        EUL__unlink_back_face(face->shell, face);
        EUL__push_back_face(shell, face);
    }
}

void EUL__move_wire_edge_to_shell(EDGE_s* edge, SHELL_s* shell)
{
    // The old shell is kept aside because the edge's owner is overwritten before the two shells
    // are logged. An old shell that is left empty is not removed here.
    auto* old = reinterpret_cast<SHELL_s*>(edge->owner);
    EUL__unlink_edge(&EUL__w(old)->edge, edge);
    EUL__push_edge(&EUL__w(shell)->edge, edge);
    edge->owner = reinterpret_cast<node*>(shell);
    MOD_change_logger(reinterpret_cast<node*>(old), 4);
    MOD_change_logger(reinterpret_cast<node*>(old->region), 4);
    MOD_change_logger(reinterpret_cast<node*>(shell), 4);
    MOD_change_logger(reinterpret_cast<node*>(shell->region), 4);
    MOD_change_logger(reinterpret_cast<node*>(shell->region->body), 4);
}

namespace {

// Marks the piece of shell `shell` connected to a face or a wire edge, on an
// explicit work stack: faces across their edges on the sides that lie in the
// shell, faces and wire edges of the shell round every vertex met.
class piece_walk {
public:
    // The mark must be claimed by the caller and clear on the shell's faces and wire edges. It is
    // left set after the walk, since it is the result the caller reads.
    piece_walk(SHELL_s* shell, int mark) : shell_(shell), mark_(mark) {}

    void from_face(FACE_s* face)
    {
        faces_.push_back(face);
        run();
    }
    void from_wire_edge(EDGE_s* edge)
    {
        set(edge);
        // A wire ring edge has no vertices, so nothing can be reached from it and it forms a piece
        // by itself.
        if (edge->halfedge->vertex != nullptr) {
            vertices_.push_back(edge->halfedge->vertex);
            vertices_.push_back(edge->halfedge->other->vertex);
        }
        run();
    }

private:
    bool is(const void* n) const { return DS_traverse_is_set(reinterpret_cast<const node*>(n), mark_); }
    void set(void* n) { DS_traverse_set(reinterpret_cast<node*>(n), mark_); }

    // The real fin next to `fin` in its edge's ring (`forward` true: the
    // next in ring order), skipping wire fins; null when there is none.
    static HALFEDGE_s* real_neighbour(HALFEDGE_s* fin, bool forward)
    {
        // The search stops one short of a full turn, so the fin itself is never the answer. In a
        // ring p+, w, m- with wire fin w, going forward from p skips w and gives m.
        const std::vector<HALFEDGE_s*> ring = EUL__ring_of(fin->edge);
        const std::size_t n = ring.size();
        std::size_t at = 0;
        while (at < n && ring[at] != fin) ++at;
        for (std::size_t k = 1; k < n; ++k) {
            HALFEDGE_s* h = ring[forward ? (at + k) % n : (at + n - k) % n];
            if (h->loop != nullptr) return h;
        }
        return nullptr;
    }

    void face(FACE_s* f)
    {
        // The same face may be pushed several times before it is first taken up, so the mark is
        // tested again here.
        if (is(f)) return;
        set(f);
        for (LOOP_s* l = f->loop; l != nullptr; l = l->next) {
            HALFEDGE_s* fin = l->halfedge;
            do {
                // Vertices carry no mark and can be visited more than once. The walk still ends,
                // because vertices are pushed only when a face or wire edge is marked for the
                // first time.
                if (fin->vertex != nullptr) vertices_.push_back(fin->vertex);
                if (fin->edge != nullptr)
                    for (const bool front : {true, false}) {
                        if ((front ? f->front_shell : f->shell) != shell_) continue;
                        // The front of a '+' fin and the back of a '-' fin look towards the next
                        // fin in the ring; the other two combinations look back to the previous
                        // one. The neighbour in that direction bounds the same space and so
                        // belongs to the same piece.
                        const bool next = front == (fin->sense == EUL_plus);
                        HALFEDGE_s* h = real_neighbour(fin, next);
                        if (h != nullptr && !is(h->loop->face)) faces_.push_back(h->loop->face);
                    }
                fin = fin->forward;
            } while (fin != l->halfedge);
        }
    }

    void vertex(VERTEX_s* v)
    {
        for (HALFEDGE_s* fin = v->halfedge; fin != nullptr; fin = fin->next_at_vx) {
            if (fin->edge == nullptr) {
                FACE_s* f = fin->loop->face;
                // A face that touches the vertex through a vertex loop is connected to it if
                // either of its sides lies in this shell.
                if (!is(f) && (f->shell == shell_ || f->front_shell == shell_)) faces_.push_back(f);
                continue;
            }
            EDGE_s* e = fin->edge;
            // A wire edge of this shell is recognised by its owner, and both its ends are followed
            // so that a chain of wires is taken as one piece.
            if (e->owner == reinterpret_cast<node*>(shell_)) {
                if (!is(e)) {
                    set(e);
                    vertices_.push_back(e->halfedge->vertex);
                    vertices_.push_back(e->halfedge->other->vertex);
                }
                continue;
            }
            for (HALFEDGE_s* h : EUL__ring_of(e)) {
                if (h->loop == nullptr) continue;
                FACE_s* f = h->loop->face;
                // Of each face round the edge, the side looking towards the next fin is tested,
                // which over the whole ring covers all the gaps between faces. Faces that lie in
                // other shells are left out.
                if (!is(f) && (h->sense == EUL_plus ? f->front_shell : f->shell) == shell_) faces_.push_back(f);
            }
        }
    }

    void run()
    {
        // Explicit stacks stand in for recursion, so a large shell does not use up the call stack.
        // Faces are worked off before vertices, though the marked set is the same in either order.
        while (!faces_.empty() || !vertices_.empty()) {
            if (!faces_.empty()) {
                FACE_s* f = faces_.back();
                faces_.pop_back();
                face(f);
            } else {
                VERTEX_s* v = vertices_.back();
                vertices_.pop_back();
                vertex(v);
            }
        }
    }

    SHELL_s* shell_;
    int mark_;
    std::vector<FACE_s*> faces_;
    std::vector<VERTEX_s*> vertices_;
};

}  // namespace

void EUL_g_fragment_shell(SHELL_s* shell)
{
    DS_traverse_scope traversal;
    if (!traversal.claimed())
        ERR_report(module_name, file_label, "EUL_g_fragment_shell", ERR_severe, 0, "traverse marks unavailable!");
    const int mark = traversal.bit();
    auto is = [mark](const void* n) { return DS_traverse_is_set(reinterpret_cast<const node*>(n), mark); };
    auto unset = [mark](void* n) { DS_traverse_unset(reinterpret_cast<node*>(n), mark); };
    REGION_s* region = shell->region;
    // Each round marks the piece round the first face or wire edge. If that is all of the shell
    // the work is done; otherwise the piece moves to a new shell and the rest is tried again.
    // Three separate pieces give two new shells, and the last piece keeps the old one.
    for (;;) {
        piece_walk walk(shell, mark);
        if (shell->face != nullptr)
            walk.from_face(shell->face);
        else if (shell->front_face != nullptr)
            walk.from_face(shell->front_face);
        else if (shell->edge != nullptr)
            walk.from_wire_edge(shell->edge);
        // An acorn or empty shell has nothing in the three chains, so it counts as whole and is
        // left alone.
        bool whole = true;
        for (FACE_s* f = shell->front_face; f != nullptr; f = f->next_front) whole = whole && is(f);
        for (FACE_s* f = shell->face; f != nullptr; f = f->next) whole = whole && is(f);
        for (EDGE_s* e = shell->edge; e != nullptr; e = e->next) whole = whole && is(e);
        if (whole) {
            for (FACE_s* f = shell->front_face; f != nullptr; f = f->next_front) unset(f);
            for (FACE_s* f = shell->face; f != nullptr; f = f->next) unset(f);
            for (EDGE_s* e = shell->edge; e != nullptr; e = e->next) unset(e);
            break;
        }
        // The new shell goes to the head of the region's chain, which is why a caller walking that
        // chain should list the shells beforehand. Its `body` is not set here.
        auto* piece = reinterpret_cast<SHELL_s*>(DS_alloc_node(SHELL_nt, 0, DS_permanent, nullptr));
        piece->next = region->shell;
        piece->region = region;
        EUL__w(region)->shell = piece;
        MOD_create_logger(reinterpret_cast<node*>(piece));
        // The marked items are gathered first, since moving one changes the chain it would be
        // found in.
        std::vector<FACE_s*> fronts, backs;
        std::vector<EDGE_s*> wires;
        for (FACE_s* f = shell->front_face; f != nullptr; f = f->next_front)
            if (is(f)) fronts.push_back(f);
        for (FACE_s* f = shell->face; f != nullptr; f = f->next)
            if (is(f)) backs.push_back(f);
        for (EDGE_s* e = shell->edge; e != nullptr; e = e->next)
            if (is(e)) wires.push_back(e);
        for (FACE_s* f : fronts) {
            if (f->shell != shell) unset(f);  // a face with both sides here keeps its mark for its back
            EUL__move_face_to_shell(f, true, piece);
        }
        for (FACE_s* f : backs) {
            unset(f);
            EUL__move_face_to_shell(f, false, piece);
        }
        for (EDGE_s* e : wires) {
            unset(e);
            EUL__move_wire_edge_to_shell(e, piece);
        }
        MOD_change_logger(reinterpret_cast<node*>(shell), 4);
        MOD_change_logger(reinterpret_cast<node*>(region), 4);
    }
    traversal.end();
}

// ---------------------------------------------------------------------------
// Splitting a shell at a face
// ---------------------------------------------------------------------------

namespace {

// The real fin next to `fin` in its edge's ring (`forward`: in ring order),
// skipping wire fins; the fin itself when it is the ring's only real fin
// (the walk then comes round to the face's other side).
HALFEDGE_s* real_ring_neighbour(HALFEDGE_s* fin, bool forward)
{
    // Unlike piece_walk::real_neighbour(), the search makes a full turn and so may return the fin
    // itself. Adding n before subtracting k keeps the unsigned index from running below zero.
    const std::vector<HALFEDGE_s*> ring = EUL__ring_of(fin->edge);
    const std::size_t n = ring.size();
    std::size_t at = 0;
    while (at < n && ring[at] != fin) ++at;
    for (std::size_t k = 1; k <= n; ++k) {
        HALFEDGE_s* h = ring[forward ? (at + k) % n : (at + n - k) % n];
        if (h->loop != nullptr) return h;
    }
    return nullptr;
}

}  // namespace

SHELL_s* EUL_g_split_shell_at_face(FACE_s* face, bool front, bool check)
{
    // The piece is found by walking across edges alone. Parts that touch just at a vertex count as
    // separate here, whereas EUL_g_fragment_shell() keeps them together.
    SHELL_s* shell = front ? face->front_shell : face->shell;
    REGION_s* region = shell->region;
    BODY_s* body = region->body;
    DS_traverse_scope front_scope;
    // Two marks are needed because the two sides of a face are reached independently, and one may
    // belong to the piece while the other does not.
    DS_traverse_scope back_scope;
    if (!front_scope.claimed() || !back_scope.claimed())
        ERR_report(module_name, file_label, "EUL_g_split_shell_at_face", ERR_severe, 0, "traverse marks unavailable!");
    const int marks[2] = {back_scope.bit(), front_scope.bit()};
    auto is = [&marks](const FACE_s* f, bool side) {
        return DS_traverse_is_set(reinterpret_cast<const node*>(f), marks[side ? 1 : 0]);
    };
    auto unset = [&marks](FACE_s* f, bool side) { DS_traverse_unset(reinterpret_cast<node*>(f), marks[side ? 1 : 0]); };

    // Every (face, side) reachable from (face, front) across edges.
    std::vector<std::pair<FACE_s*, bool>> reached;
    std::vector<std::pair<FACE_s*, bool>> stack = {{face, front}};
    while (!stack.empty()) {
        auto [f, side] = stack.back();
        stack.pop_back();
        if (is(f, side)) continue;
        DS_traverse_set(reinterpret_cast<node*>(f), marks[side ? 1 : 0]);
        reached.emplace_back(f, side);
        for (LOOP_s* l = f->loop; l != nullptr; l = l->next) {
            HALFEDGE_s* fin = l->halfedge;
            do {
                if (fin->edge != nullptr) {
                    // True when this side of the face looks towards the next fin in the ring,
                    // false when it looks towards the previous one.
                    const bool agree = side == (fin->sense == EUL_plus);
                    HALFEDGE_s* h = real_ring_neighbour(fin, agree);
                    if (h != nullptr) {
                        // Gives the side of the neighbour that faces the same gap. From the front
                        // at a '+' fin, a '-' neighbour is entered on its front and a '+'
                        // neighbour on its back. If the neighbour is the '+' fin itself, that back
                        // is the face's own other side: the walk has gone round a free edge.
                        const bool reached_front = agree != (h->sense == EUL_plus);
                        if (!is(h->loop->face, reached_front)) stack.emplace_back(h->loop->face, reached_front);
                    }
                }
                fin = fin->forward;
            } while (fin != l->halfedge);
        }
    }

    bool split;
    // With `check` the question is whether the start face now separates two pieces, so it is
    // enough that its opposite side was not reached. Without it, any side in the shell that was
    // not reached calls for a split.
    if (check) {
        split = !is(face, !front);
    } else {
        split = false;
        for (FACE_s* f = shell->face; f != nullptr; f = f->next) split = split || !is(f, false);
        for (FACE_s* f = shell->front_face; f != nullptr; f = f->next_front) split = split || !is(f, true);
    }
    SHELL_s* created = nullptr;
    if (split) {
        created = reinterpret_cast<SHELL_s*>(DS_alloc_node(SHELL_nt, 0, DS_permanent, nullptr));
        created->next = region->shell;
        created->region = region;
        EUL__w(region)->shell = created;
        // The reached sides are listed before they move, as each move alters the chains being
        // walked. The old shell keeps the sides not reached, and its wire edges as well.
        std::vector<FACE_s*> backs, fronts;
        for (FACE_s* f = shell->face; f != nullptr; f = f->next)
            if (is(f, false)) backs.push_back(f);
        for (FACE_s* f = shell->front_face; f != nullptr; f = f->next_front)
            if (is(f, true)) fronts.push_back(f);
        for (FACE_s* f : backs) EUL__move_face_to_shell(f, false, created);
        for (FACE_s* f : fronts) EUL__move_face_to_shell(f, true, created);
        MOD_split_logger(reinterpret_cast<node*>(shell), reinterpret_cast<node*>(created), 1);
        MOD_change_logger(reinterpret_cast<node*>(region), 4);
        MOD_change_logger(reinterpret_cast<node*>(body), 4);
    }
    // Marks are cleared from the list of reached sides and not by walking the shells, so it makes
    // no difference which shell a face is in by now.
    for (auto [f, side] : reached) unset(f, side);
    back_scope.end();
    front_scope.end();
    return created;
}

SHELL_s* EUL_g_split_region_at_face(FACE_s* face)
{
    // The piece reached from the front of the face is split off only if it does not come round to
    // the back. It then gets a region of its own; a null answer means the face closes nothing off
    // and the region stays whole.
    SHELL_s* created = EUL_g_split_shell_at_face(face, true, true);
    if (created != nullptr) EUL_move_shell_to_new_region(created);
    return created;
}

void EUL_g_fragment_shell_faces(SHELL_s* shell)
{
    // Each round splits off the edge-connected piece holding the first back side or, failing that,
    // the first front side. The split answers null once everything left is reached in one walk, so
    // the last piece stays in `shell`. A shell without faces returns at once.
    for (;;) {
        SHELL_s* created = nullptr;
        if (shell->face != nullptr)
            created = EUL_g_split_shell_at_face(shell->face, false, false);
        else if (shell->front_face != nullptr)
            created = EUL_g_split_shell_at_face(shell->front_face, true, false);
        if (created == nullptr) return;
    }
}
