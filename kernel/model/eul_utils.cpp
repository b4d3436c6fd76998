// Services that every Euler operator shares: logged stores, chain upkeep,
// the checked unlinking of fins from vertex chains, of loops from loop
// chains and of shells from their region's chain, freeing fins and loops with their caches, and unhooking an edge
// end from its vertex.
//
// Invariants kept here:
//  - a node is pushed at the head of its chain: the new head's `previous` is
//    null and the old head's `previous` is the new node;
//  - a checked unlink never follows a chain further than it can prove: the
//    walk detects a cyclic chain (Brent's method, no extra memory), and a
//    node that is not in the chain is reported as "can't unlink $=node from
//    chain with head $=node" (class 8), which unwinds before any store.
#include "kernel/data/mod_services.h"
#include "kernel/base/err.h"
#include "kernel/base/utl.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"

namespace {

constexpr const char* module_name = "EUL";
constexpr const char* file_label = "EUL_UTILS";
constexpr const char* unlink_message = "can't unlink $=node from chain with head $=node";

// Looks for `target` along the chain from `head`; answers true with its
// predecessor in *pred (null when it is the head). Answers false when the
// chain ends, or closes on itself, without holding the target; every node
// reachable from the head is looked at before a cycle is declared.
template <class T, class Next>
bool find_in_chain(T* head, const T* target, Next next, T** pred)
{
    UTL_loop_watch<T> watch(head);
    T* previous = nullptr;
    T* current = head;
    while (current != nullptr) {
        if (current == target) {
            *pred = previous;
            return true;
        }
        previous = current;
        current = next(current);
        if (current != nullptr && watch.meets(current)) return false;
    }
    return false;
}

}  // namespace

void EUL__unlink_fin_from_vertex(VERTEX_s* vertex, HALFEDGE_s* fin, const char* file, const char* routine)
{
    HALFEDGE_s* head = vertex != nullptr ? vertex->halfedge : nullptr;
    HALFEDGE_s* pred = nullptr;
    if (!find_in_chain(head, fin, [](HALFEDGE_s* h) { return h->next_at_vx; }, &pred))
        ERR_report(module_name, file, routine, ERR_exception, 0, unlink_message, fin, head);
    if (pred == nullptr)
        EUL__w(vertex)->halfedge = fin->next_at_vx;
    else
        EUL__w(pred)->next_at_vx = fin->next_at_vx;
    EUL__w(fin)->next_at_vx = nullptr;
}

void EUL__unlink_loop_from_face(FACE_s* face, LOOP_s* loop, const char* file, const char* routine)
{
    LOOP_s* head = face != nullptr ? face->loop : nullptr;
    LOOP_s* pred = nullptr;
    if (!find_in_chain(head, loop, [](LOOP_s* l) { return l->next; }, &pred))
        ERR_report(module_name, file, routine, ERR_exception, 0, unlink_message, loop, head);
    if (pred == nullptr)
        EUL__w(face)->loop = loop->next;
    else
        EUL__w(pred)->next = loop->next;
}

void EUL__free_fin(HALFEDGE_s* fin)
{
    if (fin->pbox != nullptr) DS_free(fin->pbox);
    if (fin->polyline != nullptr) DS_free(fin->polyline);
    DS_free(fin);
}

void EUL__free_loop(LOOP_s* loop)
{
    if (loop->pbox != nullptr) DS_free(loop->pbox);
    DS_free(loop);
}

// ---------------------------------------------------------------------------
// Chains
// ---------------------------------------------------------------------------

void EUL__push_edge(EDGE_s** head, EDGE_s* edge)
{
    EUL__w(edge)->previous = nullptr;
    edge->next = *head;
    if (*head != nullptr) EUL__w(*head)->previous = edge;
    *head = edge;
}

void EUL__unlink_edge(EDGE_s** head, EDGE_s* edge)
{
    if (edge->previous != nullptr)
        EUL__w(edge->previous)->next = edge->next;
    else if (*head == edge)
        *head = edge->next;
    if (edge->next != nullptr) EUL__w(edge->next)->previous = edge->previous;
    EUL__w(edge)->next = nullptr;
    edge->previous = nullptr;
}

void EUL__push_vertex(VERTEX_s** head, VERTEX_s* vertex)
{
    EUL__w(vertex)->previous = nullptr;
    vertex->next = *head;
    if (*head != nullptr) EUL__w(*head)->previous = vertex;
    *head = vertex;
}

void EUL__unlink_vertex(VERTEX_s** head, VERTEX_s* vertex)
{
    if (vertex->previous != nullptr)
        EUL__w(vertex->previous)->next = vertex->next;
    else if (*head == vertex)
        *head = vertex->next;
    if (vertex->next != nullptr) EUL__w(vertex->next)->previous = vertex->previous;
    EUL__w(vertex)->next = nullptr;
    vertex->previous = nullptr;
}

void EUL__push_back_face(SHELL_s* shell, FACE_s* face)
{
    EUL__w(face)->previous = nullptr;
    face->next = shell->face;
    face->shell = shell;
    if (shell->face != nullptr) EUL__w(shell->face)->previous = face;
    EUL__w(shell)->face = face;
}

void EUL__unlink_back_face(SHELL_s* shell, FACE_s* face)
{
    if (face->previous != nullptr)
        EUL__w(face->previous)->next = face->next;
    else if (shell->face == face)
        EUL__w(shell)->face = face->next;
    if (face->next != nullptr) EUL__w(face->next)->previous = face->previous;
    EUL__w(face)->next = nullptr;
    face->previous = nullptr;
}

void EUL__push_front_face(SHELL_s* shell, FACE_s* face)
{
    EUL__w(face)->previous_front = nullptr;
    face->next_front = shell->front_face;
    face->front_shell = shell;
    if (shell->front_face != nullptr) EUL__w(shell->front_face)->previous_front = face;
    EUL__w(shell)->front_face = face;
}

void EUL__unlink_front_face(SHELL_s* shell, FACE_s* face)
{
    if (face->previous_front != nullptr)
        EUL__w(face->previous_front)->next_front = face->next_front;
    else if (shell->front_face == face)
        EUL__w(shell)->front_face = face->next_front;
    if (face->next_front != nullptr) EUL__w(face->next_front)->previous_front = face->previous_front;
    EUL__w(face)->next_front = nullptr;
    face->previous_front = nullptr;
}

void EUL__unlink_shell(REGION_s* region, SHELL_s* shell)
{
    BODY_s* body = region->body;
    // A shell its region's chain does not hold (or a chain that closes on
    // itself) is a damaged model: reported as any other checked unlink is,
    // before any store, rather than passed over or followed for ever.
    SHELL_s* pred = nullptr;
    if (!find_in_chain(region->shell, shell, [](SHELL_s* s) { return s->next; }, &pred))
        ERR_report(module_name, file_label, "EUL__unlink_shell", ERR_exception, 0, unlink_message, shell,
                   region->shell);
    if (pred == nullptr)
        EUL__w(region)->shell = shell->next;
    else
        EUL__w(pred)->next = shell->next;
    if (body != nullptr && body->shell == shell) EUL__w(body)->shell = shell->next;
    EUL__w(shell)->next = nullptr;
}

void EUL__push_region(BODY_s* body, REGION_s* region)
{
    EUL__w(region)->previous = nullptr;
    region->next = body->region;
    region->body = body;
    if (body->region != nullptr) EUL__w(body->region)->previous = region;
    EUL__w(body)->region = region;
}

void EUL__unlink_region(BODY_s* body, REGION_s* region)
{
    if (region->previous != nullptr)
        EUL__w(region->previous)->next = region->next;
    else if (body->region == region)
        EUL__w(body)->region = region->next;
    if (region->next != nullptr) EUL__w(region->next)->previous = region->previous;
    EUL__w(region)->next = nullptr;
    region->previous = nullptr;
}

// ---------------------------------------------------------------------------
// Owners
// ---------------------------------------------------------------------------

namespace {

BODY_s* body_of_owner(node* owner)
{
    if (owner == nullptr) return nullptr;
    if (DS_node_type(owner) == BODY_nt) return reinterpret_cast<BODY_s*>(owner);
    auto* shell = reinterpret_cast<SHELL_s*>(owner);
    return shell->region != nullptr ? shell->region->body : shell->body;
}

}  // namespace

BODY_s* EUL__body_of_face(const FACE_s* face)
{
    const SHELL_s* shell = face->shell;
    return shell->region != nullptr ? shell->region->body : shell->body;
}

BODY_s* EUL__body_of_edge(const EDGE_s* edge) { return body_of_owner(edge->owner); }
BODY_s* EUL__body_of_vertex(const VERTEX_s* vertex) { return body_of_owner(vertex->owner); }

bool EUL__is_wire_edge(const EDGE_s* edge)
{
    return edge->owner != nullptr && DS_node_type(edge->owner) == SHELL_nt;
}

void EUL__release_geometry(node* entity, int flag)
{
    if (entity == nullptr) return;
    node* geometry = nullptr;
    switch (DS_node_type(entity)) {
    case FACE_nt: geometry = reinterpret_cast<FACE_s*>(entity)->surface; break;
    case EDGE_nt: geometry = reinterpret_cast<EDGE_s*>(entity)->curve; break;
    case HALFEDGE_nt: geometry = reinterpret_cast<HALFEDGE_s*>(entity)->curve; break;
    case VERTEX_nt: geometry = reinterpret_cast<node*>(reinterpret_cast<VERTEX_s*>(entity)->point); break;
    default: break;
    }
    if (geometry != nullptr) MOD_release_geometry(entity, flag != 0);
}

// ---------------------------------------------------------------------------
// Unhooking an edge end
// ---------------------------------------------------------------------------

void EUL__unhook_edge(EDGE_s* edge, bool plus, VERTEX_s* vertex)
{
    HALFEDGE_s* entry = edge->halfedge;
    HALFEDGE_s* representative = plus ? entry : entry->other;
    EUL__unlink_fin_from_vertex(vertex, representative, file_label, "EUL__unhook_edge");
    const char sense = plus ? EUL_plus : EUL_minus;
    HALFEDGE_s* fin = entry;
    do {
        if (fin->sense == sense) EUL__w(fin)->vertex = nullptr;
        fin = fin->other;
    } while (fin != nullptr && fin != entry);
}

// ---------------------------------------------------------------------------
// Walks
// ---------------------------------------------------------------------------

std::vector<HALFEDGE_s*> EUL__vertex_chain(VERTEX_s* vertex, const char* file, const char* routine)
{
    std::vector<HALFEDGE_s*> fins;
    HALFEDGE_s* const head = vertex->halfedge;
    UTL_loop_watch<HALFEDGE_s> watch(head);
    for (HALFEDGE_s* fin = head; fin != nullptr;) {
        fins.push_back(fin);
        fin = fin->next_at_vx;
        if (fin != nullptr && watch.meets(fin))
            ERR_report(module_name, file, routine, ERR_exception, 0, unlink_message, fin, head);
    }
    return fins;
}

std::vector<HALFEDGE_s*> EUL__ring_of(const EDGE_s* edge)
{
    std::vector<HALFEDGE_s*> fins;
    HALFEDGE_s* const entry = edge->halfedge;
    HALFEDGE_s* fin = entry;
    while (fin != nullptr) {
        fins.push_back(fin);
        fin = fin->other;
        if (fin == entry) break;
    }
    return fins;
}

std::vector<HALFEDGE_s*> EUL__fins_of_loop(const LOOP_s* loop)
{
    std::vector<HALFEDGE_s*> fins;
    HALFEDGE_s* fin = loop->halfedge;
    do {
        fins.push_back(fin);
        fin = fin->forward;
    } while (fin != loop->halfedge);
    return fins;
}
