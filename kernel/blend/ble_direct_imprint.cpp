// The direct imprint of a face's intersection intervals: every interval
// chained to the face (its `IFA_face`, ephemeral class 24) becomes edges
// and vertices of the body in one call, by the imprint steps of the IMP
// module run over a context of this call's own. The blend imprint and the
// local operations call it for every face they intersected.
//
// States of a face's `IFA_face`: chained (flag clear) -> imprinted (flag
// set, detached from the face) in one successful `BLE_direct_imprint`; a
// failed call (3) leaves it chained. Kept true: the lists of one call live
// in the temporary frame it opens and clears, except the faces list, which
// is handed to the caller; the vertex (class 75), edge (class 25) and
// paired-vertex (class 108) records the steps leave stay until
// `BLE_direct_imprint_clear`.
#include "kernel/blend/ble.h"

#include "kernel/data/lis.h"
#include "kernel/intersect/ifa.h"
#include "kernel/intersect/imp.h"

#include <vector>

namespace {

constexpr int walk_limit = 100000;

// The halfedges of the face's loops, each loop walked once round.
std::vector<HALFEDGE_s*> face_halfedges(FACE_s* face)
{
    std::vector<HALFEDGE_s*> out;
    int loops = 0;
    for (LOOP_s* l = face->loop; l != nullptr && ++loops <= walk_limit; l = l->next)
        for (HALFEDGE_s* h : BLE__loop_halfedges(l)) out.push_back(h);
    return out;
}

void update_edge_intervals(EDGE_s* edge)
{
    if (edge != nullptr) IFA_update_intervals(edge);
}

// The last edge at the first vertex that also has a halfedge at the second.
EDGE_s* common_edge_of_vertices(VERTEX_s* first, VERTEX_s* second)
{
    EDGE_s* common = nullptr;
    for (EDGE_s* e : IMP__edges_at(first))
        for (HALFEDGE_s* h : IMP__fins_of(e))
            if (h->vertex == second) common = e;
    return common;
}

// Brings up to date the intervals of the edges that the interval's ends
// lie on or run along.
void update_interval_edges(IFA_i* interval)
{
    if (interval == nullptr || interval->lower == nullptr || interval->upper == nullptr) return;
    switch (interval->type) {
    case IFA_on_edge:
        if (interval->lower->halfedge != nullptr) update_edge_intervals(interval->lower->halfedge->edge);
        return;
    case IFA_point:
    case IFA_in_face:
    case IFA_within:
        for (IFA_e* end : {interval->lower, interval->upper})
            if (end->halfedge != nullptr && end->vertex == nullptr) update_edge_intervals(end->halfedge->edge);
        if (interval->lower->vertex != nullptr && interval->upper->vertex != nullptr)
            update_edge_intervals(common_edge_of_vertices(interval->lower->vertex, interval->upper->vertex));
        return;
    default: return;
    }
}

// Whether the end is in the vertex's chain of imprinted ends already:
// chaining it again would cut the chain after it.
bool chained_at(const VERTEX_s* vertex, const IFA_e* end)
{
    int n = 0;
    for (const IFA_e* e = IMP__vertex_ecvecs(vertex); e != nullptr && ++n <= walk_limit; e = e->next_at_vertex)
        if (e == end) return true;
    return false;
}

// Every interval end of the faces round the vertex that lies at it becomes
// one of the vertex's imprinted ends.
void attach_vertex_interval_ends(VERTEX_s* vertex)
{
    int steps = 0;
    for (HALFEDGE_s* at = vertex->halfedge; at != nullptr && ++steps <= walk_limit; at = at->next_at_vx) {
        if (at->edge == nullptr) continue;
        for (HALFEDGE_s* h : IMP__fins_of(at->edge)) {
            if (h->sense != at->sense || h->loop == nullptr || h->loop->face == nullptr) continue;
            IFA_face* record = IFA__face_chain(h->loop->face, false);
            if (record == nullptr) continue;
            int k = 0;
            for (IFA_i* i = record->head; i != nullptr && ++k <= walk_limit; i = i->next_on_face)
                for (IFA_e* end : {i->lower, i->upper})
                    if (end != nullptr && end->vertex == vertex && !chained_at(vertex, end)) {
                        end->next_at_vertex = nullptr;
                        IMP_chain_ecvecs_at_vertex(vertex, end);
                    }
        }
    }
}

template <class T>
T* pointer_at(LIST_s* list, int i)
{
    return reinterpret_cast<T*>(LIS_pointer_at(list, i));
}

}  // namespace

int BLE_direct_imprint(LIST_s** faces_out, FACE_s* face, int mode, unsigned char reverse, LIST_s* kept_edges,
                       LIST_s* touched_edges)
{
    *faces_out = nullptr;
    IFA_face* record = IFA__face_chain(face, false);
    if (record == nullptr || record->head == nullptr) return 0;
    if (record->flag != 0) return 2;

    IMP_context_t context{};
    context.intervals_head = record->head;
    context.face = face;
    context.copy_mode = mode;
    context.ok = 1;
    context.fin_side = reverse;
    for (double& b : context.box) b = NULL_DOUBLE;
    context.degenerate_edges = kept_edges;
    context.touched_edges = touched_edges;

    const std::vector<HALFEDGE_s*> halfedges = face_halfedges(face);
    IMP_attach_face_ecvecs(face);
    int k = 0;
    for (IFA_i* i = record->head; i != nullptr && ++k <= walk_limit; i = i->next_on_face) {
        update_interval_edges(i);
        update_interval_edges(IMP__partner(i));
    }
    for (HALFEDGE_s* h : halfedges)
        if (h->edge != nullptr && IFA__edge_chain(h->edge, false) != nullptr) IFA_update_intervals(h->edge);

    // The faces list is handed to the caller: it is made before the mark.
    context.faces = LIS_create(LIS_pointer_type, LIS_temporary);
    LIS_append_pointer(context.faces, face);
    context.mark = DS_temp_mark();
    context.edges = LIS_create(LIS_pointer_type, LIS_temporary);
    context.intervals = LIS_create(LIS_pointer_type, LIS_temporary);
    context.vertices = LIS_create(LIS_pointer_type, LIS_temporary);
    auto fail = [&]() {
        DS_temp_clear(context.mark);
        LIS_free(context.faces);
        return 3;
    };

    for (HALFEDGE_s* h : halfedges) {
        VERTEX_s* v = h->vertex;
        if (v == nullptr || LIS_index_of_entry(context.vertices, 1, &v) != NULL_INT) continue;
        LIS_append_pointer(context.vertices, v);
        if (IMP__vertex_ecvecs(v) == nullptr) attach_vertex_interval_ends(v);
    }
    k = 0;
    for (IFA_i* i = record->head; i != nullptr && ++k <= walk_limit; i = i->next_on_face)
        LIS_append_pointer(context.intervals, i);
    IMP_order_intervals(&context);
    if (!IMP_split_face_edges(&context)) return fail();
    IMP_set_marked_edge_tols(&context, face);
    if (!IMP_imprint_intervals(&context)) return fail();
    IMP_note_touched_edges(&context);

    *faces_out = context.faces;
    DS_temp_clear(context.mark);
    record->flag = 1;
    DS_detach_ephemeral(record);
    return 0;
}

void BLE_direct_imprint_clear(BODY_s* body)
{
    auto clear_vertices = [](VERTEX_s* first) {
        int n = 0;
        for (VERTEX_s* v = first; v != nullptr && ++n <= walk_limit; v = v->next)
        {
            if (IFA_e* chain = IMP__vertex_ecvecs(v); chain != nullptr) DS_detach_ephemeral(chain);
            if (auto* paired = static_cast<LIST_s*>(DS_find_ephemeral(v, IMP_paired_vxs)); paired != nullptr) {
                DS_detach_ephemeral(paired);
                LIS_free(paired);
            }
        }
    };
    auto clear_edges = [](EDGE_s* first) {
        int n = 0;
        for (EDGE_s* e = first; e != nullptr && ++n <= walk_limit; e = e->next)
            if (IFA_edge* record = IFA__edge_chain(e, false); record != nullptr) {
                DS_detach_ephemeral(record);
                if (record->intervals != nullptr) LIS_free(record->intervals);
                DS_free(record);
            }
    };
    clear_vertices(body->vertex);
    clear_edges(body->edge);
    int regions = 0;
    for (REGION_s* r = body->region; r != nullptr && ++regions <= walk_limit; r = r->next) {
        int shells = 0;
        for (SHELL_s* s = r->shell; s != nullptr && ++shells <= walk_limit; s = s->next) {
            clear_edges(s->edge);
            clear_vertices(s->vertex);
        }
    }
}
