// Manifold conversion (file label "EUL_MANIFOLD_CONVERSION"): closes every
// hole of a wire, sheet or acorn body, a circuit of fins that lie in no loop,
// with a new rubber face (a face without a surface), and removes those faces
// again; and gives a body of the earlier layout (no regions, no front shells,
// per-shell edge and vertex chains) the region layout.
//
// Invariants:
//  - a rubber face made here has one loop and, until it is split, the same
//    shell on both sides; the wire edges of its loop become face edges owned
//    by the body;
//  - a hole walk never runs further than the fins of its shell: past that, or
//    when no fin may follow, it undoes its partial loop, reports "failed to
//    find next halfedge after $=node" (class 2) and makes nothing;
//  - every rotation round a vertex stops after as many fins as the vertex's
//    chain holds;
//  - every store into a permanent node is logged first; new nodes are
//    permanent.
#include <unordered_set>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/data/lis.h"
#include "kernel/data/mod_services.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"

namespace {

constexpr const char* module_name = "EUL";
constexpr const char* file_label = "EUL_MANIFOLD_CONVERSION";

node* as_node(void* n) { return reinterpret_cast<node*>(n); }

bool in_loop(const HALFEDGE_s* fin) { return fin != nullptr && fin->loop != nullptr; }

// The vertex at which a fin starts: where its partner of the other end ends.
VERTEX_s* start_of(const HALFEDGE_s* fin) { return fin->other != nullptr ? fin->other->vertex : nullptr; }

// Whether fin `c` may follow fin `p` (which ends at `vertex`, whose chain
// holds `chain_size` fins) in the hole loop `loop`; `closing` admits the
// loop's first fin.
bool may_follow(const HALFEDGE_s* p, const HALFEDGE_s* c, const LOOP_s* loop, VERTEX_s* vertex, std::size_t chain_size,
                bool closing)
{
    if (c == nullptr) return false;
    const bool free_fin = c->loop == nullptr;
    const bool first_fin = closing && c->loop == loop && loop->halfedge == c;
    if (!free_fin && !first_fin) return false;
    const HALFEDGE_s* x = c->other;
    if (x == nullptr || !in_loop(x)) return true;
    // Rotate round the vertex from x: a free fin met first accepts; so does
    // arriving at p after exactly as many fins as the chain holds.
    const HALFEDGE_s* y = x;
    for (std::size_t count = 1; count <= chain_size; ++count) {
        if (y->loop == nullptr) return true;
        if (y == p) return count == chain_size;
        if (y->forward == nullptr || y->forward->other == nullptr) return false;
        y = y->forward->other;
    }
    return false;
}

// The fins that the hole walk of a shell may use at most: the fins of the
// edges of its faces' loops and of its wire edges.
std::size_t fins_of_shell(const SHELL_s* shell)
{
    std::unordered_set<const EDGE_s*> edges;
    std::size_t fins = 0;
    const auto add_edge = [&](const EDGE_s* edge) {
        if (edge == nullptr || !edges.insert(edge).second) return;
        fins += EUL__ring_of(edge).size();
    };
    const auto add_face = [&](const FACE_s* face) {
        for (const LOOP_s* l = face->loop; l != nullptr; l = l->next) {
            const HALFEDGE_s* h = l->halfedge;
            if (h == nullptr) continue;
            do {
                add_edge(h->edge);
                h = h->forward;
            } while (h != nullptr && h != l->halfedge);
        }
    };
    for (const FACE_s* f = shell->face; f != nullptr; f = f->next) add_face(f);
    for (const FACE_s* f = shell->front_face; f != nullptr; f = f->next_front) add_face(f);
    for (const EDGE_s* e = shell->edge; e != nullptr; e = e->next) add_edge(e);
    return fins;
}

// Whether every wire edge of the shell whose '-' fin has a vertex has
// exactly four fins with edges in the chains of its two end vertices.
bool simple_wire(const SHELL_s* shell)
{
    for (const EDGE_s* e = shell->edge; e != nullptr; e = e->next) {
        const HALFEDGE_s* entry = e->halfedge;
        if (entry == nullptr || entry->other == nullptr || entry->other->vertex == nullptr) continue;
        std::size_t n = 0;
        for (VERTEX_s* v : {entry->vertex, entry->other->vertex}) {
            if (v == nullptr) continue;
            for (HALFEDGE_s* h : EUL__vertex_chain(v, file_label, "EUL_fill_manifold_hole"))
                if (h->edge != nullptr) ++n;
        }
        if (n != 4) return false;
    }
    return true;
}

// Undoes a partial hole loop from `first` along `forward` and frees `loop`.
void undo_loop(HALFEDGE_s* first, LOOP_s* loop)
{
    HALFEDGE_s* fin = first;
    while (fin != nullptr && fin->loop == loop) {
        HALFEDGE_s* next = fin->forward;
        EUL__w(fin)->loop = nullptr;
        fin->forward = nullptr;
        fin->backward = nullptr;
        fin = next;
    }
    EUL__free_loop(loop);
}

// A new face on `shell`'s both sides with `loop` as its only loop.
FACE_s* face_of_loop(LOOP_s* loop, SHELL_s* shell)
{
    auto* face = EUL__new_node<FACE_s>(FACE_nt);
    face->loop = loop;
    face->sense = EUL_plus;
    EUL__push_back_face(shell, face);
    EUL__push_front_face(shell, face);
    EUL__w(loop)->face = face;
    return face;
}

void log_new_face(FACE_s* face, SHELL_s* shell, BODY_s* body)
{
    MOD_create_logger(as_node(face->loop));
    MOD_create_logger(as_node(face));
    MOD_change_logger(as_node(shell), 4);
    MOD_change_logger(as_node(shell->region), 4);
    MOD_change_logger(as_node(body), 4);
}

// The rubber face of a body whose first shell is an acorn shell: a vertex
// loop on the acorn vertex, the shell on both sides.
FACE_s* make_acorn_face(SHELL_s* shell)
{
    BODY_s* body = shell->region->body;
    VERTEX_s* vertex = shell->vertex;
    auto* fin = EUL__new_node<HALFEDGE_s>(HALFEDGE_nt);
    auto* loop = EUL__new_node<LOOP_s>(LOOP_nt);
    fin->loop = loop;
    fin->forward = fin;
    fin->backward = fin;
    fin->vertex = vertex;
    fin->other = nullptr;
    fin->edge = nullptr;
    fin->sense = EUL_vertex_loop_sense;
    fin->next_at_vx = nullptr;
    loop->halfedge = fin;
    FACE_s* face = face_of_loop(loop, shell);
    EUL__w(vertex)->owner = as_node(body);
    vertex->halfedge = fin;
    EUL__w(shell)->vertex = nullptr;
    log_new_face(face, shell, body);
    return face;
}

// The first face of the body: regions, shells and face chains in order.
FACE_s* first_face_of(const BODY_s* body)
{
    for (const REGION_s* r = body->region; r != nullptr; r = r->next)
        for (const SHELL_s* s = r->shell; s != nullptr; s = s->next)
            if (s->face != nullptr) return s->face;
    return nullptr;
}

// Whether `face` is its body's only face.
bool only_face(const FACE_s* face)
{
    if (face->next != nullptr) return false;
    const BODY_s* body = EUL__body_of_face(face);
    for (const REGION_s* r = body->region; r != nullptr; r = r->next)
        for (const SHELL_s* s = r->shell; s != nullptr; s = s->next)
            if (s->face != nullptr && s->face != face) return false;
    return true;
}

}  // namespace

FACE_s* EUL_fill_manifold_hole(EDGE_s* edge, bool entry_side, bool keep_shared)
{
    HALFEDGE_s* const f0 = entry_side ? edge->halfedge : edge->halfedge->other;
    VERTEX_s* const s0 = start_of(f0);
    SHELL_s* const shell =
        in_loop(f0->other) ? f0->other->loop->face->shell : reinterpret_cast<SHELL_s*>(edge->owner);
    BODY_s* const body = shell->region->body;

    auto* loop = EUL__new_node<LOOP_s>(LOOP_nt);
    EUL__w(f0)->loop = loop;
    loop->halfedge = f0;

    if (s0 == nullptr || s0 == f0->vertex) {
        f0->forward = f0;
        f0->backward = f0;
    } else {
        std::size_t n_wire = 0;
        bool simple = false;
        const bool wire_body = body->body_type == EUL_wire_body;
        const bool sheet_body = body->body_type == EUL_sheet_body;
        if (wire_body) {
            for (const EDGE_s* e = shell->edge; e != nullptr; e = e->next) ++n_wire;
            simple = simple_wire(shell);
        }
        const std::size_t bound = fins_of_shell(shell);
        std::size_t count = 1;
        HALFEDGE_s* p = f0;
        const auto chain_at = [](VERTEX_s* v) { return EUL__vertex_chain(v, file_label, "EUL_fill_manifold_hole"); };
        const auto closes = [&](HALFEDGE_s* last) {
            if (last->vertex != s0) return false;
            if (wire_body && count < (simple ? n_wire : 2 * n_wire)) return false;
            if (sheet_body) {
                const std::vector<HALFEDGE_s*> chain = chain_at(s0);
                return may_follow(last, f0, loop, s0, chain.size(), true);
            }
            return true;
        };
        do {
            VERTEX_s* v = p->vertex;
            HALFEDGE_s* next = nullptr;
            if (v != nullptr && count < bound) {
                const std::vector<HALFEDGE_s*> chain = chain_at(v);
                for (HALFEDGE_s* h : chain)
                    if (may_follow(p, h->other, loop, v, chain.size(), false)) {
                        next = h->other;
                        break;
                    }
            }
            if (next == nullptr) {
                ERR_report(module_name, file_label, "EUL_fill_manifold_hole", ERR_mild_internal, 0,
                           "failed to find next halfedge after $=node", p);
                p->forward = nullptr;
                undo_loop(f0, loop);
                return nullptr;
            }
            p->forward = next;
            EUL__w(next)->backward = p;
            next->loop = loop;
            ++count;
            p = next;
        } while (!closes(p));
        p->forward = f0;
        f0->backward = p;
    }

    FACE_s* face = face_of_loop(loop, shell);
    HALFEDGE_s* fin = f0;
    do {
        EDGE_s* e = fin->edge;
        if (e != nullptr && EUL__is_wire_edge(e)) {
            auto* owner = reinterpret_cast<SHELL_s*>(e->owner);
            EUL__unlink_edge(&EUL__w(owner)->edge, e);
            EUL__push_edge(&EUL__w(body)->edge, e);
            e->owner = as_node(body);
        }
        fin = fin->forward;
    } while (fin != f0);
    log_new_face(face, shell, body);
    if (!keep_shared) EUL_g_split_region_at_face(face);
    return face;
}

void EUL_make_body_manifold(BODY_s* body)
{
    REGION_s* const first_region = body->region;
    std::vector<FACE_s*> made;
    if (first_region->shell != nullptr && first_region->shell->vertex != nullptr) {
        made.push_back(make_acorn_face(first_region->shell));
    } else {
        // The edges are gathered first: a fill moves wire edges onto the
        // body's chain.
        std::vector<EDGE_s*> edges;
        for (EDGE_s* e = body->edge; e != nullptr; e = e->next) edges.push_back(e);
        for (REGION_s* r = body->region; r != nullptr; r = r->next)
            for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
                for (EDGE_s* e = s->edge; e != nullptr; e = e->next) edges.push_back(e);
        for (EDGE_s* e : edges) {
            if (!in_loop(e->halfedge))
                if (FACE_s* f = EUL_fill_manifold_hole(e, true, true)) made.push_back(f);
            if (!in_loop(e->halfedge->other))
                if (FACE_s* f = EUL_fill_manifold_hole(e, false, true)) made.push_back(f);
        }
    }
    for (FACE_s* f : made)
        if (f->shell == f->front_shell) EUL_g_split_region_at_face(f);
    if (body->body_type == EUL_wire_body) {
        for (REGION_s* r = body->region; r != nullptr; r = r->next)
            for (SHELL_s* s = r->shell; s != nullptr; s = s->next) {
                if (s->face == nullptr && s->front_face != nullptr) continue;
                if (s->face == nullptr || s->face->next == nullptr) continue;
                FACE_s* last = s->face;
                while (last->next != nullptr) last = last->next;
                EUL_merge_faces(s->face, last);
            }
    }
    EUL_set_first_region(first_region);
}

void EUL_unfill_manifold_holes(BODY_s* body)
{
    FACE_s* const first = first_face_of(body);
    if (first == nullptr) return;
    LOOP_s* const loop = first->loop;
    if (only_face(first) && first->surface == nullptr && loop != nullptr && loop->next == nullptr &&
        loop->halfedge != nullptr && loop->halfedge->edge == nullptr) {
        SHELL_s* back = first->shell;
        SHELL_s* front = first->front_shell;
        HALFEDGE_s* fin = loop->halfedge;
        VERTEX_s* vertex = fin->vertex;
        EUL__unlink_back_face(back, first);
        EUL__unlink_front_face(front, first);
        if (back->region != front->region) EUL_merge_regions(back->region, front->region);
        if (back != front) EUL_merge_shells(back, front);
        EUL__w(vertex)->halfedge = nullptr;
        vertex->owner = as_node(back);
        EUL__w(back)->vertex = vertex;
        MOD_delete_logger(as_node(loop));
        MOD_delete_logger(as_node(first));
        MOD_change_logger(as_node(body), 4);
        EUL__free_fin(fin);
        EUL__free_loop(loop);
        DS_free(first);
        return;
    }
    LIST_s* rubber = LIS_create(LIS_pointer_type, LIS_temporary);
    struct list_guard {
        LIST_s* list;
        ~list_guard() { LIS_free(list); }
    } guard{rubber};
    for (REGION_s* r = body->region; r != nullptr; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
            for (FACE_s* f = s->face; f != nullptr; f = f->next)
                if (f->surface == nullptr) LIS_append_pointer(rubber, f);
    if (rubber->list_length > 0) EUL_g_delete_entities(rubber, 0, 1);
}

void EUL_make_body_region(BODY_s* body)
{
    auto* r0 = EUL__new_node<REGION_s>(REGION_nt);
    r0->body = body;
    r0->next = nullptr;
    r0->previous = nullptr;
    r0->shell = body->shell;
    r0->type = body->body_type == EUL_solid_body ? EUL_solid_region : EUL_void_region;
    EUL__w(body)->region = r0;
    MOD_create_logger(as_node(r0));

    std::vector<SHELL_s*> shells;
    for (SHELL_s* s = body->shell; s != nullptr; s = s->next) shells.push_back(s);
    for (SHELL_s* s : shells) EUL__w(s)->region = r0;

    // The shells' vertex and edge chains, in shell order, become the body's.
    VERTEX_s* last_vertex = nullptr;
    EDGE_s* last_edge = nullptr;
    EUL__w(body)->vertex = nullptr;
    body->edge = nullptr;
    for (SHELL_s* s : shells) {
        VERTEX_s* v = s->vertex;
        if (v != nullptr) {
            if (last_vertex == nullptr)
                body->vertex = v;
            else
                EUL__w(last_vertex)->next = v;
            EUL__w(v)->previous = last_vertex;
            for (; v != nullptr; v = v->next) {
                EUL__w(v)->owner = as_node(body);
                last_vertex = v;
            }
        }
        EUL__w(s)->vertex = nullptr;
        EDGE_s* e = s->edge;
        if (e != nullptr) {
            if (last_edge == nullptr)
                body->edge = e;
            else
                EUL__w(last_edge)->next = e;
            EUL__w(e)->previous = last_edge;
            for (; e != nullptr; e = e->next) {
                EUL__w(e)->owner = as_node(body);
                last_edge = e;
                HALFEDGE_s* entry = e->halfedge;
                if (entry == nullptr) continue;
                EUL__w(entry)->sense = EUL_plus;
                if (entry->other != nullptr) EUL__w(entry->other)->sense = EUL_minus;
                if (entry->vertex == nullptr) continue;
                for (HALFEDGE_s* rep : {entry, entry->other}) {
                    if (rep == nullptr || rep->vertex == nullptr) continue;
                    bool held = false;
                    for (HALFEDGE_s* h : EUL__vertex_chain(rep->vertex, file_label, "EUL_add_regions_to_body"))
                        held = held || h == rep;
                    if (held) continue;
                    EUL__w(rep)->next_at_vx = rep->vertex->halfedge;
                    EUL__w(rep->vertex)->halfedge = rep;
                }
            }
        }
        EUL__w(s)->edge = nullptr;
    }
}

void EUL_add_regions_to_body(BODY_s* body)
{
    EUL_make_body_region(body);
    REGION_s* const r0 = body->region;
    std::vector<SHELL_s*> shells;
    for (SHELL_s* s = r0->shell; s != nullptr; s = s->next) shells.push_back(s);

    // Each shell gets a front shell in a new void region.
    REGION_s* last_region = r0;
    bool first_new = true;
    for (SHELL_s* s : shells) {
        auto* region = EUL__new_node<REGION_s>(REGION_nt);
        auto* front = EUL__new_node<SHELL_s>(SHELL_nt);
        region->type = EUL_void_region;
        region->shell = front;
        front->region = region;
        front->front_face = s->face;
        for (FACE_s* f = s->face; f != nullptr; f = f->next) {
            EUL__w(f)->next_front = f->next;
            f->previous_front = f->previous;
            f->front_shell = front;
        }
        if (first_new) {
            EUL__push_region(body, region);
            first_new = false;
        } else {
            region->body = body;
            region->previous = last_region;
            region->next = last_region->next;
            if (last_region->next != nullptr) EUL__w(last_region->next)->previous = region;
            EUL__w(last_region)->next = region;
            last_region = region;
        }
        MOD_create_logger(as_node(region));
        MOD_create_logger(as_node(front));
    }
}
