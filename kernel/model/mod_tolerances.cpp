// Walks over the topology round a vertex, an edge and a loop, calling back
// on each face or fin; the tolerance code of received parts uses them.
//
// Invariants: a walk visits each face once (round a vertex), in chain and
// ring order; callbacks may stop a walk (answer 2 or 3) but never see a face
// twice; the temporary list of a walk is freed on every exit, an unwind out
// of a callback included.
#include "kernel/data/lis.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "kernel/base/err.h"

namespace {

// The answer of a walk stopped by a callback: 2 gives 1, 3 gives 2; 0 goes on.
int stop_code(int answer)
{
    if (answer == 2) return 1;
    if (answer == 3) return 2;
    return 0;
}

// Frees a list on every exit.
struct list_scope {
    LIST_s* list;
    ~list_scope() { LIS_free(list); }
};

}  // namespace

int MOD_for_faces_at_vertex(VERTEX_s* vertex, MOD_face_fn fn, void* data)
{
    list_scope faces{LIS_create(LIS_pointer_type, LIS_temporary)};
    const std::vector<HALFEDGE_s*> chain = EUL__vertex_chain(vertex, "MOD_TOLERANCES", "MOD_for_faces_at_vertex");
    for (HALFEDGE_s* fin : chain)
        if (fin->edge == nullptr && fin->loop != nullptr) LIS_append_pointer(faces.list, fin->loop->face);
    for (HALFEDGE_s* fin : chain) {
        if (fin->edge == nullptr) continue;
        const std::vector<HALFEDGE_s*> ring = EUL__ring_of(fin->edge);
        bool in_loop = false;
        for (HALFEDGE_s* h : ring) in_loop = in_loop || h->loop != nullptr;
        if (!in_loop) continue;
        for (HALFEDGE_s* h : ring)
            if (h->sense == fin->sense && h->loop != nullptr) LIS_append_pointer(faces.list, h->loop->face);
    }
    LIS_contains_duplicates(faces.list, 2);
    const int n = faces.list->list_length;
    for (int i = 1; i <= n; ++i) {
        const int code = stop_code(fn(reinterpret_cast<FACE_s*>(LIS_pointer_at(faces.list, i)), data));
        if (code != 0) return code;
    }
    return 0;
}

int MOD_for_faces_of_edge(EDGE_s* edge, MOD_face_fn fn, void* data)
{
    for (HALFEDGE_s* fin : EUL__ring_of(edge))
        if (fin->loop != nullptr) fn(fin->loop->face, data);
    return 0;
}

int MOD_for_fins_of_loop(LOOP_s* loop, MOD_fin_fn fn, void* data)
{
    HALFEDGE_s* const first = loop->halfedge;
    HALFEDGE_s* fin = first;
    do {
        HALFEDGE_s* next = fin->forward;
        const int code = stop_code(fn(fin, data));
        if (code != 0) return code;
        fin = next;
    } while (fin != nullptr && fin != first);
    return 0;
}

// Tolerances of vertices and edges are not built yet: each raises the
// kernel's "not available yet" failure until tolerant topology provides it.
void MOD_set_vertex_tol(VERTEX_s*, double) { ERR_not_available_yet("MOD_set_vertex_tol"); }

int MOD_set_edge_tol(node*, EDGE_s*, double, int, int, int, int) { ERR_not_available_yet("MOD_set_edge_tol"); }
