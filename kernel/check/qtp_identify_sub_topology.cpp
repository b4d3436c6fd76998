// QTP_IDENTIFY_SUB_TOPOLOGY: the faces of a body and the edges of faces, of
// a body or of a loop, gathered into arrays of temporary memory.
//
// Each enquiry appends to a temporary pointer list through a topology
// visitor and copies the list into a new array. Invariants: the list is
// freed, and every traversal mark set on the returned edges and the given
// faces is cleared and the bit released, on every way out (an unwind
// included); with no entries no array is made and the out argument keeps
// its value. Loops and rings are walked whole; one that has not closed
// within `ring_cap` steps is broken.
#include "kernel/check/qtp.h"

#include "kernel/base/err.h"
#include "kernel/data/ds_traverse.h"
#include "kernel/data/lis.h"


namespace {

constexpr const char* module_name = "QTP";
constexpr const char* file_label = "QTP_IDENTIFY_SUB_TOPOLOGY";

// Guard of the walks round loops and halfedge rings against one that never
// closes; far above any sound size.
constexpr int ring_cap = 1 << 24;

node* as_node(void* p) { return static_cast<node*>(p); }

// A temporary pointer list freed at the end of its scope.
struct owned_list {
    LIST_s* list = LIS_create(4, 0);
    owned_list() = default;
    ~owned_list() { LIS_free(list); }
    owned_list(const owned_list&) = delete;
    owned_list& operator=(const owned_list&) = delete;
    int length() const { return LIS_length(list); }
};

// The list's entries in a new array of temporary memory (`*out`), or
// nothing when it is empty. A short read is a severe internal error.
template <class T>
int to_array(T*** out, LIST_s* list, const char* routine)
{
    const int n = LIS_length(list);
    if (n == 0) return 0;
    auto* array = static_cast<T**>(DS_alloc(static_cast<int>(sizeof(T*)) * n, 2, nullptr));
    if (LIS_read_entries(array, list, 1, n) < n)
        ERR_report(module_name, file_label, routine, ERR_severe, 0,
                   "Failed to read requested number of edges from edges list");
    *out = array;
    return n;
}

struct edge_gathering {
    LIST_s* list;
    int mark;
};

// Appends the halfedge's edge the first time it is met.
int append_new_edge(node* halfedge, void* data)
{
    auto* g = static_cast<edge_gathering*>(data);
    EDGE_s* e = reinterpret_cast<HALFEDGE_s*>(halfedge)->edge;
    if (e == nullptr || DS_traverse_is_set(as_node(e), g->mark)) return 0;
    DS_traverse_set(as_node(e), g->mark);
    LIS_append_pointer(g->list, e);
    return 0;
}

// Whether another halfedge of the edge lies in the halfedge's face (a ring
// that does not come back to `h` is searched as far as the guard).
bool edge_twice_in_face(HALFEDGE_s* h)
{
    FACE_s* const face = h->loop->face;
    int n = 0;
    for (HALFEDGE_s* k = h->other; k != nullptr && k != h && n < ring_cap; k = k->other, ++n)
        if (k->loop != nullptr && k->loop->face == face) return true;
    return false;
}

// Whether every halfedge of the edge's ring that lies in a loop lies in a
// marked face; not so for a ring that does not close.
bool all_faces_marked(EDGE_s* e, int mark)
{
    HALFEDGE_s* h = e->halfedge;
    for (int n = 0; h != nullptr; ++n) {
        if (n == ring_cap) return false;
        if (h->loop != nullptr && !DS_traverse_is_set(as_node(h->loop->face), mark)) return false;
        h = h->other;
        if (h == e->halfedge) break;
    }
    return true;
}

// Appends the halfedge's edge once when all its faces are in the set.
int append_inner_edge(node* halfedge, void* data)
{
    auto* g = static_cast<edge_gathering*>(data);
    auto* h = reinterpret_cast<HALFEDGE_s*>(halfedge);
    EDGE_s* e = h->edge;
    if (e == nullptr || DS_traverse_is_set(as_node(e), g->mark)) return 0;
    if (h->sense == '-' && edge_twice_in_face(h)) return 0;
    if (!all_faces_marked(e, g->mark)) return 0;
    DS_traverse_set(as_node(e), g->mark);
    LIS_append_pointer(g->list, e);
    return 0;
}

int append_halfedge_edge(node* halfedge, void* data)
{
    LIS_append_pointer(static_cast<LIST_s*>(data), reinterpret_cast<HALFEDGE_s*>(halfedge)->edge);
    return 0;
}

int append_entity(node* entity, void* data)
{
    LIS_append_pointer(static_cast<LIST_s*>(data), entity);
    return 0;
}

int append_surfaced_face(node* face, void* data)
{
    if (reinterpret_cast<FACE_s*>(face)->surface != nullptr) LIS_append_pointer(static_cast<LIST_s*>(data), face);
    return 0;
}

void unmark_listed(LIST_s* list, int mark)
{
    for (int i = 1; i <= LIS_length(list); ++i) DS_traverse_unset(LIS_pointer_at(list, i), mark);
}

}  // namespace

int QTP_id_faces_of_body(FACE_s*** faces, BODY_s* body)
{
    const owned_list found;
    QTP_visit_body_faces(body, append_surfaced_face, found.list);
    return to_array(faces, found.list, "QTP_id_faces_of_body");
}

namespace {

// A face whose loops the halfedge walk gave up on (a ring that never
// closes): reported, and no edges given rather than a part.
int face_does_not_close(FACE_s* face, const char* routine)
{
    ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "$=node does not close", as_node(face));
    return 0;
}

}  // namespace

int QTP_id_edges_of_faces(EDGE_s*** edges, int count, FACE_s* const* faces)
{
    const owned_list found;
    DS_traverse_scope scope;
    if (!scope.claimed()) return 0;
    edge_gathering g{found.list, scope.bit()};
    for (int i = 0; i < count; ++i)
        if (faces[i] != nullptr && QTP_visit_face_halfedges(faces[i], append_new_edge, &g) == 2) {
            unmark_listed(found.list, g.mark);
            scope.end();
            return face_does_not_close(faces[i], "QTP_id_edges_of_faces");
        }
    const int n = to_array(edges, found.list, "QTP_id_edges_of_faces");
    unmark_listed(found.list, g.mark);
    scope.end();
    return n;
}

int QTP_id_body_edges_of_faces(EDGE_s*** edges, int count, FACE_s* const* faces)
{
    const owned_list found;
    DS_traverse_scope scope;
    if (!scope.claimed()) return 0;
    edge_gathering g{found.list, scope.bit()};
    for (int i = 0; i < count; ++i)
        if (faces[i] != nullptr) DS_traverse_set(as_node(faces[i]), g.mark);
    FACE_s* broken = nullptr;
    for (int i = 0; i < count && broken == nullptr; ++i)
        if (faces[i] != nullptr && QTP_visit_face_halfedges(faces[i], append_inner_edge, &g) == 2) broken = faces[i];
    const int n = broken != nullptr ? 0 : to_array(edges, found.list, "QTP_id_body_edges_of_faces");
    unmark_listed(found.list, g.mark);
    for (int i = 0; i < count; ++i)
        if (faces[i] != nullptr) DS_traverse_unset(as_node(faces[i]), g.mark);
    scope.end();
    return broken != nullptr ? face_does_not_close(broken, "QTP_id_body_edges_of_faces") : n;
}

int QTP_id_edges_of_entity(EDGE_s*** edges, node* entity)
{
    const owned_list found;
    switch (entity != nullptr ? DS_node_type(entity) : 0) {
    case BODY_nt:
        QTP_visit_body_edges(reinterpret_cast<BODY_s*>(entity), append_entity, found.list);
        break;
    case FACE_nt:
        if (QTP_visit_face_halfedges(reinterpret_cast<FACE_s*>(entity), append_halfedge_edge, found.list) == 2)
            return face_does_not_close(reinterpret_cast<FACE_s*>(entity), "QTP_id_edges_of_entity");
        break;
    case LOOP_nt: {
        // A loop that does not close gives no edges rather than a part.
        auto* loop = reinterpret_cast<LOOP_s*>(entity);
        HALFEDGE_s* h = loop->halfedge;
        for (int n = 0; h != nullptr; ++n) {
            if (n == ring_cap) {
                ERR_report(module_name, file_label, "QTP_id_edges_of_entity", ERR_mild_internal, 0,
                           "$=node does not close", entity);
                return 0;
            }
            append_halfedge_edge(as_node(h), found.list);
            h = h->forward;
            if (h == loop->halfedge) break;
        }
        break;
    }
    default:
        return 0;
    }
    return to_array(edges, found.list, "QTP_id_edges_of_entity");
}
