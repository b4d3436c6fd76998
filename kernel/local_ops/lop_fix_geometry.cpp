// Fixing computed trial geometry (file label "LOP_FIX_GEOMETRY"): the trial
// surface of a face, the trial curve of an edge or halfedge and the trial
// point of a vertex become the entity's own geometry.
//
// Invariants: curves and points are attached as private copies, so a trial
// node never becomes shared with the topology; a replaced surface or curve
// is deleted only when no face (or edge) holds it any longer; an edge that
// takes a curve of its own loses its halfedge curves and its tolerance.
#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qtp.h"
#include "kernel/local_ops/lop.h"
#include "kernel/model/mod.h"

namespace {

constexpr const char* module_name = "LOP";
node* as_node(const void* n) { return reinterpret_cast<node*>(const_cast<void*>(n)); }
constexpr const char* file_label = "LOP_FIX_GEOMETRY";

// Detached geometry that no entity of `holder_type` still holds is deleted.
static void __delete_if_unheld(node* geometry, int holder_type)
{
    if (geometry == nullptr) return;
    node* owner = LOP_curve_owner(geometry);
    if (owner != nullptr && DS_validate(owner, holder_type)) {
        const node* held = holder_type == FACE_nt ? as_node(reinterpret_cast<FACE_s*>(owner)->surface)
                                                  : reinterpret_cast<EDGE_s*>(owner)->curve;
        if (held == geometry) return;
    }
    if (GDS_count_owners(geometry) > 0) return;
    MOD_delete_geometry(geometry, true);
}

static int __fix_face(FACE_s* face, node* surface)
{
    node* old = as_node(face->surface);
    if (old == surface) return MOD_done;
    if (old != nullptr) MOD_unattach_geometry(as_node(face), true);
    const int result = MOD_attach_geometry(as_node(face), surface, 3);
    if (old != nullptr && old != surface) __delete_if_unheld(old, FACE_nt);
    return result;
}

static int __fix_edge(EDGE_s* edge, node* curve)
{
    HALFEDGE_s* first = edge->halfedge;
    HALFEDGE_s* he = first;
    int guard = 0;
    // The ring of an edge's halfedges is bounded by the node count of a
    // sane edge; a broken ring stops the walk.
    while (he != nullptr && guard++ < 1024) {
        if (he->loop != nullptr && he->curve != nullptr) MOD_release_geometry(as_node(he), true);
        he = he->other;
        if (he == first) break;
    }
    node* old = edge->curve;
    if (old != nullptr) MOD_unattach_geometry(as_node(edge), true);
    node* copy = GDS_plagiarize(curve, DS_permanent);
    const int result = copy != nullptr ? MOD_attach_geometry(as_node(edge), copy, 3) : 0;
    edge->tolerance = NULL_DOUBLE;
    if (old != nullptr) __delete_if_unheld(old, EDGE_nt);
    return result;
}

static int __fix_halfedge(HALFEDGE_s* he, node* curve)
{
    if (he->curve != nullptr) MOD_release_geometry(as_node(he), true);
    node* copy = GDS_plagiarize(curve, DS_permanent);
    const int result = copy != nullptr ? MOD_attach_geometry(as_node(he), copy, 3) : 0;
    bool sense = true;
    if (he->edge != nullptr && QTP_basis_curve_of_edge(&sense, he->edge) != nullptr)
        MOD_release_geometry(as_node(he->edge), true);
    return result;
}

static int __fix_vertex(VERTEX_s* vertex, node* point)
{
    if (vertex->point != nullptr) MOD_release_geometry(as_node(vertex), true);
    node* copy = GDS_plagiarize(point, DS_permanent);
    return copy != nullptr ? MOD_attach_geometry(as_node(vertex), copy, 3) : 0;
}

}  // namespace

int LOP_attach_fixed_geometry(node* entity, node* geometry)
{
    if (entity == nullptr || geometry == nullptr) return 0;
    switch (DS_node_type(entity)) {
    case FACE_nt: return __fix_face(reinterpret_cast<FACE_s*>(entity), geometry);
    case EDGE_nt: return __fix_edge(reinterpret_cast<EDGE_s*>(entity), geometry);
    case HALFEDGE_nt: return __fix_halfedge(reinterpret_cast<HALFEDGE_s*>(entity), geometry);
    case VERTEX_nt: return __fix_vertex(reinterpret_cast<VERTEX_s*>(entity), geometry);
    default: return DS_node_type(entity) - FACE_nt;
    }
}

void LOP__fix_faces(FACE_s* const* faces, int count)
{
    for (int i = 0; i < count; ++i) {
        FACE_s* face = faces[i];
        if (face == nullptr) continue;
        LOP_trial_record* trial = LOP_has_trial_su_on_fa(face) ? LOP__get_trial_su_on_fa(face) : nullptr;
        if (trial == nullptr || trial->geometry == nullptr) {
            ERR_report(module_name, file_label, "LOP__fix_faces", ERR_mild_internal, 0,
                       "$=node has no attached trial surface", face);
            continue;
        }
        LOP_attach_fixed_geometry(as_node(face), trial->geometry);
    }
}
