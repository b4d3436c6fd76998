// Killing redundant edges and vertices, the merge drivers, and the merge of
// the rubber faces of a sheet body (file label "LOP_MERGE").
//
// Invariants: every driver reads what it walks before it kills anything
// (the successor in a chain, or whole workspace arrays gathered first) and
// clears back to its own temporary mark on every exit; a driver never
// kills an entity twice.
#include <algorithm>
#include <unordered_set>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/data/ds.h"
#include "kernel/data/lis.h"
#include "kernel/intersect/coi.h"
#include "kernel/model/eul.h"
#include "kernel/model/lop.h"
#include "kernel/model/mod.h"

namespace {

constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_MERGE";

// The code of "body is not a sheet body", and the code a caller sees as a
// failure of the rubber-face merge.
constexpr int code_not_sheet = 35;
constexpr int code_merge_failure = 12;

node* as_node(void* p) { return static_cast<node*>(p); }

bool is_ring_fin(const HALFEDGE_s* h) { return h->vertex == nullptr && h->forward == h; }

// Every edge of the body: its edge chain, then each shell's wire edges.
std::vector<EDGE_s*> edges_of(const BODY_s* body)
{
    std::vector<EDGE_s*> edges;
    for (EDGE_s* e = body->edge; e != nullptr; e = e->next) edges.push_back(e);
    for (const REGION_s* r = body->region; r != nullptr; r = r->next)
        for (const SHELL_s* s = r->shell; s != nullptr; s = s->next)
            for (EDGE_s* e = s->edge; e != nullptr; e = e->next) edges.push_back(e);
    return edges;
}

}  // namespace

void LOP__kill_vertex(VERTEX_s* vertex)
{
    HALFEDGE_s* h = vertex->halfedge;
    if (h->edge == nullptr) {
        EUL_kill_vertex_loop(h->loop);
        return;
    }
    HALFEDGE_s* second = h->next_at_vx;
    EDGE_s* loop_edge = nullptr;
    if (vertex->tolerance != NULL_DOUBLE && second != nullptr && second->edge == h->edge) loop_edge = h->edge;
    HALFEDGE_s* chosen = h;
    if (second != nullptr && second->edge != nullptr && second->edge->node_id > h->edge->node_id) chosen = second;
    MOD_g_join_edges(chosen->edge, chosen->sense == EUL_minus);
    if (loop_edge == nullptr || loop_edge->curve == nullptr || DS_node_type(loop_edge->curve) != TRIMMED_CURVE_nt)
        return;
    node* trimmed = loop_edge->curve;
    node* basis = reinterpret_cast<TRIMMED_CURVE_s*>(trimmed)->basis_curve;
    if (basis == nullptr) return;
    MOD_unattach_geometry(as_node(loop_edge), false);
    if (MOD_attach_geometry(as_node(loop_edge), basis, 0) != MOD_done) {
        ERR_report(module_name, file_label, "LOP__kill_vertex", ERR_warning, 0, "Failed to attach $=node to $=node",
                   basis, as_node(loop_edge));
        MOD_affix_geometry(as_node(loop_edge), trimmed, 0);
        return;
    }
    MOD_delete_unowned_geom(trimmed);
}

void LOP_kill_redundant_edge(HALFEDGE_s* fin, LIST_s* face_lists, bool keep_lower_id)
{
    HALFEDGE_s* o = fin->other;
    FACE_s* f1 = fin->loop->face;
    FACE_s* f2 = o->loop->face;
    if (f1 != f2) {
        HALFEDGE_s* kept = fin;
        HALFEDGE_s* going = o;
        if (keep_lower_id && f2->node_id < f1->node_id) {
            kept = o;
            going = o->other;
        }
        FACE_s* kept_face = kept->loop->face;
        FACE_s* going_face = going->loop->face;
        node* ks = kept_face->surface;
        node* gs = going_face->surface;
        if (ks != nullptr && gs != nullptr && ks != gs && COI_duplicate_surface(ks, gs, NULL_DOUBLE) &&
            CNS_is_offset_surface(gs, ks))
            CNS_substitute_coi_surface(gs, ks);
        if (face_lists != nullptr) {
            const int n = face_lists->list_length;
            for (int i = 1; i <= n; ++i) {
                LIST_s* faces = nullptr;
                LIS_read_entries(&faces, face_lists, i, 1);
                if (faces == nullptr) continue;
                const FACE_s* dying = going_face;
                const int at = LIS_index_of_entry(faces, 1, &dying);
                if (at == NULL_INT || at < 1) continue;
                LIS_delete_entries(faces, at, 1);
                LIS_add_entry_once(faces, &kept_face);
            }
        }
        if (is_ring_fin(kept))
            EUL_kill_ring_face(kept);
        else
            EUL_kill_edge_face(kept);
        return;
    }
    if (fin->loop == o->loop && !is_ring_fin(fin))
        EUL_kill_edge_make_loop(fin);
    else if (is_ring_fin(fin))
        EUL_kill_ring_loops(fin);
    else
        EUL_kill_edge_loop(fin);
}

int LOP_merge_vertex(VERTEX_s* vertex)
{
    DS_temp_scope frame;
    if (!LOP_vertex_is_redundant(vertex, false, false)) return 2;
    LOP__kill_vertex(vertex);
    return 1;
}

int LOP_merge_edge(EDGE_s* edge)
{
    DS_temp_scope frame;
    VERTEX_s* ends[2] = {edge->halfedge->other != nullptr ? edge->halfedge->other->vertex : nullptr,
                         edge->halfedge->vertex};
    const int n_ends = ends[0] == ends[1] ? 1 : 2;
    int result = 2;
    if (LOP_edge_is_redundant(edge->halfedge, true, true)) {
        LOP_kill_redundant_edge(edge->halfedge, nullptr, true);
        result = 1;
    }
    for (int i = 0; i < n_ends; ++i) {
        VERTEX_s* v = ends[i];
        // An edge kill leaves both end vertices alive.
        if (v == nullptr || v->halfedge == nullptr) continue;
        if (LOP_vertex_is_redundant(v, false, false)) {
            LOP__kill_vertex(v);
            result = 1;
        }
    }
    return result;
}

int LOP_merge_face(FACE_s* face)
{
    DS_temp_scope frame;
    std::vector<EDGE_s*> edges;
    std::vector<VERTEX_s*> vertices;
    std::unordered_set<const void*> seen;
    for (LOOP_s* l = face->loop; l != nullptr; l = l->next) {
        for (HALFEDGE_s* h : EUL__fins_of_loop(l)) {
            // The vertex of a vertex loop (an isolated vertex of the face)
            // is gathered too; only the edge search skips such a fin.
            if (h->vertex != nullptr && seen.insert(h->vertex).second) vertices.push_back(h->vertex);
            if (h->edge == nullptr || h->sense != EUL_plus) continue;
            for (HALFEDGE_s* g : EUL__ring_of(h->edge))
                if (g != h && g->loop != nullptr && g->loop->face == face) {
                    if (seen.insert(h->edge).second) edges.push_back(h->edge);
                    break;
                }
        }
    }
    int result = 2;
    for (EDGE_s* e : edges) {
        if (LOP_edge_is_redundant(e->halfedge, true, true)) {
            LOP_kill_redundant_edge(e->halfedge, nullptr, true);
            result = 1;
        }
    }
    for (VERTEX_s* v : vertices) {
        if (v->halfedge == nullptr) continue;
        if (LOP_vertex_is_redundant(v, false, false)) {
            LOP__kill_vertex(v);
            result = 1;
        }
    }
    return result;
}

int LOP_merge_body(BODY_s* body, bool strict)
{
    DS_temp_scope frame;
    int result = 2;
    // The edges are read before any dies; an edge kill takes only that edge
    // (and a face or loop), a vertex kill only that vertex and the edge
    // joined into its neighbour, so the successor read first stays alive.
    for (EDGE_s* e : edges_of(body)) {
        if (LOP_edge_is_redundant(e->halfedge, true, true)) {
            LOP_kill_redundant_edge(e->halfedge, nullptr, true);
            result = 1;
        }
    }
    VERTEX_s* v = body->vertex;
    while (v != nullptr) {
        VERTEX_s* next = v->next;
        if (LOP_vertex_is_redundant(v, false, strict)) {
            LOP__kill_vertex(v);
            result = 1;
        }
        v = next;
    }
    return result;
}

int LOP_merge_sheet_rubber_faces(BODY_s* body)
{
    DS_temp_scope frame;
    return ERR_protect(
        [&]() -> int {
            if (body->body_type != EUL_sheet_body)
                ERR_report(module_name, file_label, "LOP_merge_sheet_rubber_faces", ERR_severe, code_not_sheet,
                           "body is not a sheet body");
            for (REGION_s* r = body->region; r != nullptr; r = r->next)
                for (SHELL_s* s = r->shell; s != nullptr; s = s->next) {
                    if (s->face == nullptr && s->front_face != nullptr) continue;
                    std::vector<FACE_s*> rubber;
                    for (FACE_s* f = s->face; f != nullptr; f = f->next)
                        if (f->surface == nullptr) rubber.push_back(f);
                    if (rubber.size() < 2) continue;
                    FACE_s* keeper = rubber[0];
                    for (std::size_t i = 1; i < rubber.size(); ++i) {
                        FACE_s* f = rubber[i];
                        std::vector<LOOP_s*> later;
                        for (LOOP_s* l = f->loop != nullptr ? f->loop->next : nullptr; l != nullptr; l = l->next)
                            later.push_back(l);
                        for (LOOP_s* l : later) EUL_transfer_loop(l, keeper);
                        EUL_merge_faces(f, keeper);
                    }
                }
            return 1;
        },
        [&](const ERR_record& failure) -> int {
            if (failure.code == code_not_sheet) return 2;
            if (failure.code == code_merge_failure) return 0;
            ERR_report(module_name, file_label, "LOP_merge_sheet_rubber_faces", ERR_resignal, failure.code,
                       "resignalling error $d", failure.code);
            return 0;
        });
}
