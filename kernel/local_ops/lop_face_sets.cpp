// Face sets of local operations (file label "LOP_FACE_SETS"): the interior
// of a set of faces (the edges and vertices that only its faces touch) and
// the merging of the set's faces across that interior.
//
// Invariants: marks are set only with the caller's current traversal bit;
// fin marks are cleared before return; an edge is unmarked before it dies,
// so no mark outlives its node.
#include "kernel/local_ops/lop.h"

#include <unordered_set>
#include <vector>

#include "kernel/data/ds_traverse.h"
#include "kernel/data/lis.h"
#include "kernel/base/null_values.h"
#include "kernel/data/gds_copy.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"

namespace {

// Finds what lies wholly inside a set of faces, dissolves it, and separately opens a chain of
// edges into a sliver face. The marks are the link between the first two steps:
// LOP_mark_set_interior leaves them on edges and vertices, and LOP_merge_listed_faces uses them up
// under the same traversal bit, so nothing may change that bit in between. The merging also edits
// the caller's list, which ends up holding the faces that remain. The slit takes no part in the
// marking and gives its new edges and vertices copies of the old geometry.
node* as_node(void* n) { return reinterpret_cast<node*>(n); }

bool marked(const void* n) { return DS_traverse_is_set(static_cast<const node*>(n), DS_traverse_current_bit); }
void mark(void* n) { DS_traverse_set(as_node(n), DS_traverse_current_bit); }
void unmark(void* n) { DS_traverse_unset(as_node(n), DS_traverse_current_bit); }

// List entries count from 1, not 0.
std::vector<FACE_s*> faces_of_list(LIST_s* list)
{
    std::vector<FACE_s*> out;
    for (int i = 1; i <= list->list_length; ++i) out.push_back(reinterpret_cast<FACE_s*>(LIS_pointer_at(list, i)));
    return out;
}

std::vector<HALFEDGE_s*> fins_of_face(const FACE_s* face)
{
    std::vector<HALFEDGE_s*> out;
    for (const LOOP_s* l = face->loop; l != nullptr; l = l->next) {
        HALFEDGE_s* h = l->halfedge;
        if (h == nullptr) continue;
        do {
            out.push_back(h);
            h = h->forward;
        } while (h != nullptr && h != l->halfedge);
    }
    return out;
}

// The first fin of the face whose edge is marked, or null.
HALFEDGE_s* fin_on_marked_edge(const FACE_s* face)
{
    for (HALFEDGE_s* h : fins_of_face(face))
        if (h->edge != nullptr && marked(h->edge)) return h;
    return nullptr;
}

// Kills the face's isolated vertex loops whose vertex is marked.
void kill_marked_vertex_loops(FACE_s* face)
{
    for (LOOP_s* l = face->loop; l != nullptr;) {
        // The next loop is read first, because the kill may take this one away.
        LOOP_s* next = l->next;
        HALFEDGE_s* h = l->halfedge;
        if (h != nullptr && h->edge == nullptr && h->forward == h && h->vertex != nullptr && marked(h->vertex)) {
            unmark(h->vertex);
            EUL_kill_vertex_loop(l);
        }
        l = next;
    }
}

}  // namespace

// For two faces sharing one edge, that edge is marked, but its end vertices are not, since outer
// edges meet there too. For all the faces of a closed body, every edge and vertex is marked.
void LOP_mark_set_interior(LIST_s* faces)
{
    const std::vector<FACE_s*> listed = faces_of_list(faces);
    std::vector<HALFEDGE_s*> fins;
    for (FACE_s* f : listed)
        for (HALFEDGE_s* h : fins_of_face(f)) {
            mark(h);
            fins.push_back(h);
        }
    std::vector<VERTEX_s*> vertices;
    for (HALFEDGE_s* h : fins) {
        if (h->edge == nullptr) {
            // An isolated vertex loop: nothing outside the face touches it.
            if (h->vertex != nullptr) mark(h->vertex);
            continue;
        }
        bool inside = true;
        // An edge is inside when its whole ring was marked above, so all listed faces must have
        // their fins marked before the first edge is judged.
        for (HALFEDGE_s* g : EUL__ring_of(h->edge)) inside = inside && marked(g);
        if (inside) mark(h->edge);
        if (h->vertex != nullptr) vertices.push_back(h->vertex);
    }
    for (HALFEDGE_s* h : fins) unmark(h);
    std::unordered_set<VERTEX_s*> seen;
    for (VERTEX_s* v : vertices) {
        // Vertices are judged after all edges have their final marks; `seen` saves walking round
        // the same vertex once per fin.
        if (!seen.insert(v).second || marked(v)) continue;
        bool all = true, any = false;
        for (HALFEDGE_s* h : EUL__vertex_chain(v, "LOP_FACE_SETS", "LOP_mark_set_interior")) {
            if (h->edge == nullptr) continue;
            any = true;
            all = all && marked(h->edge);
        }
        if (any && all) mark(v);
    }
}

void LOP_merge_listed_faces(LIST_s* faces)
{
    for (int i = 1; i <= faces->list_length; ++i) {
        auto* face = reinterpret_cast<FACE_s*>(LIS_pointer_at(faces, i));
        // Searched afresh after each removal, as a kill changes the face's loops.
        while (HALFEDGE_s* f = fin_on_marked_edge(face)) {
            HALFEDGE_s* p = f->other;
            unmark(f->edge);
            FACE_s* far = p->loop->face;
            const bool ring = f->vertex == nullptr;
            if (far != face) {
                // The position is looked up before the kill, while `far` is still a live face. If
                // it stood before the current face, the entries move down and `i` follows.
                const int at = LIS_index_of_entry(faces, 1, &far);
                if (ring)
                    EUL_kill_ring_face(f);
                else
                    EUL_kill_edge_face(f);
                if (at >= 1) {
                    LIS_delete_entries(faces, at, 1);
                    if (at < i) --i;
                }
            } else if (ring) {
                EUL_kill_ring_loops(f);
            } else if (f->forward == p && marked(f->vertex)) {
                // A spur's free end goes with its edge, so its vertex is unmarked first.
                unmark(f->vertex);
                EUL_kill_edge_vertex(f->vertex);
            } else if (p->forward == f && marked(p->vertex)) {
                unmark(p->vertex);
                EUL_kill_edge_vertex(p->vertex);
            } else if (f->loop == p->loop) {
                // One loop on both sides falls into two without the edge; in the branch below, two
                // loops of the face become one.
                EUL_kill_edge_make_loop(f);
            } else {
                EUL_kill_edge_loop(f);
            }
        }
        // Done after the edges, so that vertices left alone by their removal are met too.
        kill_marked_vertex_loops(face);
    }
}

namespace {

// Gives the entity a copy of the geometry, when there is one.
void attach_copy(void* entity, node* geometry)
{
    // Missing geometry is passed over, leaving the entity bare.
    if (geometry == nullptr) return;
    node* copy = GDS_plagiarize(geometry, 2);
    if (copy != nullptr) MOD_attach_geometry(as_node(entity), copy, 4);
}

void copy_vertex_tolerance(VERTEX_s* to, const VERTEX_s* from)
{
    if (from->tolerance != NULL_DOUBLE) MOD_set_vertex_tol(to, from->tolerance);
}

}  // namespace

// The set's elements form a circular list, walked backwards from its tag. An edge without a vertex
// is a closed ring, and a single slit finishes it.
FACE_s* LOP_slit_he_set(HALFEDGE_SET_s* set)
{
    SET_ELEMENT_TAG_s* first = set->tag;
    auto* h = reinterpret_cast<HALFEDGE_s*>(first->node);
    node* curve = h->edge->curve;
    VERTEX_s* h_vertex = h->vertex;
    HALFEDGE_s* s = EUL_slit_edge(h);
    attach_copy(s->edge, curve);
    FACE_s* sliver = s->loop->face;
    if (h_vertex == nullptr) return sliver;

    HALFEDGE_s* p = s->backward;
    for (SET_ELEMENT_TAG_s* t = first->backward; t != first; t = t->backward) {
        auto* g = reinterpret_cast<HALFEDGE_s*>(t->node);
        // Vertex and curve are read before the slit grows, since extending it can change what `p`
        // and `g` refer to.
        VERTEX_s* from = p->vertex;
        node* g_curve = g->edge->curve;
        HALFEDGE_s* extended = EUL_extend_slit(p, g);
        HALFEDGE_s* f = extended->forward;
        attach_copy(f->edge, g_curve);
        if (from != nullptr) {
            attach_copy(f->vertex, as_node(from->point));
            copy_vertex_tolerance(f->vertex, from);
        }
        p = extended;
    }
    // Closes the chain at its starting vertex: the split gives the second side a vertex of its
    // own, and removing the joining edge separates the two sides into loops.
    HALFEDGE_s* n = EUL_split_vertex(p, s);
    attach_copy(n->vertex, as_node(h_vertex->point));
    copy_vertex_tolerance(n->vertex, n->other->vertex);
    EUL_kill_edge_make_loop(n);
    return sliver;
}
