// Trial geometry of local operations (file label "LOP_TRIAL_GEOM"): the
// class-20 slot of vertices, halfedges, edges and faces, its checked
// readers, the logging of reversed curves and a few small topology
// operations the replacement code shares.
#include <algorithm>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/res.h"
#include "kernel/data/mod_services.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/gds.h"
#include "kernel/model/eul.h"

namespace {

constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_TRIAL_GEOM";
constexpr int change_kind = 4;

node* as_node(const void* n) { return reinterpret_cast<node*>(const_cast<void*>(n)); }

// True for either content of the slot, a single record or a list, so the LOP_has_trial queries do
// not tell which of the two is there.
bool has_slot(const void* entity) { return DS_find_ephemeral(entity, LOP_eph_trial_geometry) != nullptr; }

// Fills an empty slot. An entity that already has one is reported, keeps its old content and gives
// null; LOP_set_trial_geom and the trial curve setters further down are the ones that replace.
LOP_trial_record* set_slot(void* entity, node* geometry, const char* routine)
{
    if (has_slot(entity)) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "$=node already has trial geometry",
                   as_node(entity));
        return nullptr;
    }
    auto* record = static_cast<LOP_trial_record*>(DS_alloc(sizeof(LOP_trial_record), 2, nullptr));
    record->geometry = geometry;
    DS_attach_ephemeral(entity, record, LOP_eph_trial_geometry);
    return record;
}

void remove_slot(void* entity) { DS_free_any_ephemeral(entity, LOP_eph_trial_geometry); }

// The curve checks shared by the halfedge and edge readers.
LOP_trial_record* checked_curve(const void* entity, const char* routine)
{
    LOP_trial_record* record = LOP_get_trial_data(as_node(entity));
    if (record == nullptr) return nullptr;
    node* curve = record->geometry;
    if (curve == nullptr) {
        ERR_report(module_name, file_label, routine, ERR_warning, 0, "Curve is null!");
        // The record is returned in spite of the null curve, so callers still have to test
        // geometry.
        return record;
    }
    // An intersection curve is defined by its two surfaces, so both are validated; other curve
    // types are passed through as they are.
    if (DS_node_type(curve) == INTERSECTION_nt) {
        auto* ic = reinterpret_cast<INTERSECTION_s*>(curve);
        if (!DS_validate(ic->surface[0], SURFACE_cl) || !DS_validate(ic->surface[1], SURFACE_cl))
            ERR_report(module_name, file_label, routine, ERR_severe, 0, "$=node has a bad underlying surface", curve);
    }
    return record;
}

// Logs a change of the edge's curve (see `LOP_log_curve_change`).
void log_edge_change(EDGE_s* edge)
{
    HALFEDGE_s* h = edge->halfedge;
    const bool in_loop = h != nullptr && (h->loop != nullptr || (h->other != nullptr && h->other->loop != nullptr));
    node* owner = edge->owner;
    if (in_loop) {
        // The change reaches each face around the edge, with the shell on the halfedge's own side:
        // front_shell for a '+' halfedge, shell for the others. Halfedges without a loop have no
        // face to log.
        for (HALFEDGE_s* g : EUL__ring_of(edge)) {
            if (g->loop == nullptr) continue;
            MOD_unset_loop_type(g->loop);
            FACE_s* face = g->loop->face;
            MOD_change_logger(as_node(face), change_kind);
            SHELL_s* shell = g->sense == '+' ? face->front_shell : face->shell;
            if (shell != nullptr) {
                MOD_change_logger(as_node(shell), change_kind);
                MOD_change_logger(as_node(shell->region), change_kind);
            }
        }
    } else if (DS_node_type(owner) == SHELL_nt) {
        // An edge owned directly by a shell has no faces to log: the log takes the shell, its
        // region and, through owner, the region's body, before the edge itself.
        auto* shell = reinterpret_cast<SHELL_s*>(owner);
        MOD_change_logger(owner, change_kind);
        MOD_change_logger(as_node(shell->region), change_kind);
        owner = shell->region != nullptr ? as_node(shell->region->body) : nullptr;
    }
    if (owner != nullptr) MOD_change_logger(owner, change_kind);
    MOD_change_logger(as_node(edge), change_kind);
}

// Every curve node keeps its owner in the same place.
node* owner_of_curve(node* curve) { return reinterpret_cast<LINE_s*>(curve)->owner; }

void log_change_of_curve_owner(node* curve)
{
    if (curve == nullptr) return;
    node* owner = owner_of_curve(curve);
    if (owner == nullptr || !DS_validate(owner, 1001) || DS_node_type(owner) != EDGE_nt) return;
    log_edge_change(reinterpret_cast<EDGE_s*>(owner));
}

}  // namespace

bool LOP_has_trial_pt_on_vx(const VERTEX_s* vertex) { return has_slot(vertex); }
bool LOP_has_trial_cu_on_he(const HALFEDGE_s* halfedge) { return has_slot(halfedge); }
bool LOP_has_trial_cu_on_ed(const EDGE_s* edge) { return has_slot(edge); }
bool LOP_has_trial_su_on_fa(const FACE_s* face) { return has_slot(face); }

LOP_trial_record* LOP_set_trial_pt_on_vx(VERTEX_s* vertex, node* point)
{
    return set_slot(vertex, point, "LOP_set_trial_pt_on_vx");
}
LOP_trial_record* LOP_set_trial_cu_on_he(HALFEDGE_s* halfedge, node* curve)
{
    return set_slot(halfedge, curve, "LOP_set_trial_cu_on_he");
}
LOP_trial_record* LOP_set_trial_cu_on_ed(EDGE_s* edge, node* curve)
{
    return set_slot(edge, curve, "LOP_set_trial_cu_on_ed");
}
LOP_trial_record* LOP_set_trial_su_on_fa(FACE_s* face, node* surface)
{
    return set_slot(face, surface, "LOP_set_trial_su_on_fa");
}

void LOP_remove_trial_pt_on_vx(VERTEX_s* vertex) { remove_slot(vertex); }
void LOP_remove_trial_cu_on_he(HALFEDGE_s* halfedge) { remove_slot(halfedge); }
void LOP_remove_trial_cu_on_ed(EDGE_s* edge) { remove_slot(edge); }
void LOP_remove_trial_su_on_fa(FACE_s* face) { remove_slot(face); }

// Gives the single record. The slot can also hold a list, which must not be read as a record, so
// the node type is tested before the cast.
LOP_trial_record* LOP_get_trial_data(const node* entity)
{
    void* slot = DS_find_ephemeral(entity, LOP_eph_trial_geometry);
    if (slot == nullptr || DS_node_type(slot) == LIST_nt) return nullptr;
    return static_cast<LOP_trial_record*>(slot);
}

void LOP_attach_trial_list(node* entity, LIST_s* list) { DS_attach_ephemeral(entity, list, LOP_eph_trial_geometry); }

LIST_s* LOP_find_trial_list(const node* entity)
{
    void* slot = DS_find_ephemeral(entity, LOP_eph_trial_geometry);
    return DS_node_type(slot) == LIST_nt ? static_cast<LIST_s*>(slot) : nullptr;
}

void LOP_free_trial_list(node* entity)
{
    if (LIST_s* list = LOP_find_trial_list(entity)) {
        // Detached first, so that the entity is not left with a slot pointing at a freed list. A
        // single record in the slot is not touched by this function.
        DS_detach_ephemeral(list);
        LIS_free(list);
    }
}

void LOP_note_original_tag(node* entity)
{
    auto* record = static_cast<int*>(DS_alloc(sizeof(int), 2, nullptr));
    *record = DS_tag_of_node(entity);
    DS_attach_ephemeral(entity, record, LOP_eph_original_tag);
}

// A face without a single record gives null with no report. A null surface draws a warning and an
// invalid one a severe error; the record with a null surface is still returned, so callers have to
// test geometry.
LOP_trial_record* LOP__get_trial_su_on_fa(FACE_s* face)
{
    LOP_trial_record* record = LOP_get_trial_data(as_node(face));
    if (record == nullptr) return nullptr;
    if (record->geometry == nullptr)
        ERR_report(module_name, file_label, "LOP__get_trial_su_on_fa", ERR_warning, 0, "Surface is null!");
    else if (!DS_validate(record->geometry, SURFACE_cl))
        ERR_report(module_name, file_label, "LOP__get_trial_su_on_fa", ERR_severe, 0,
                   "Surface is not a valid DS node.");
    return record;
}

LOP_trial_record* LOP__get_trial_cu_on_he(HALFEDGE_s* halfedge)
{
    return checked_curve(halfedge, "LOP__get_trial_cu_on_he");
}

LOP_trial_record* LOP__get_trial_cu_on_ed(EDGE_s* edge) { return checked_curve(edge, "LOP__get_trial_cu_on_ed"); }

// Reverses the curve as well as logging it: the sense is flipped first, then the change is logged
// for the edge that owns the curve, if one does.
void LOP_log_curve_change(node* curve)
{
    GDS_flip_sense(curve);
    log_change_of_curve_owner(curve);
}

void LOP_log_curve_pair_change(void* ends[2])
{
    // The entry ends[0] is read after this call, because the swap changes which cvec stands at the
    // start.
    GDS_flip_and_swap(ends);
    // Each cvec starts with its curve node; the new start's names the edge.
    log_change_of_curve_owner(*static_cast<node**>(ends[0]));
}

int LOP_n_edges_at_he_vertex(const HALFEDGE_s* halfedge)
{
    int n = 0;
    for (HALFEDGE_s* g : EUL__vertex_chain(halfedge->vertex, file_label, "LOP_n_edges_at_he_vertex"))
        if (g->edge != nullptr) ++n;
    return n;
}

// Counts as LOP_n_edges_at_he_vertex does, less one when at least one adjoining face found has no
// surface. The deduction stays at one however many such faces there are: 4 edges with two bare
// faces give 3.
int LOP_n_edges_at_he_vertex_adjusted(const HALFEDGE_s* halfedge)
{
    int n = 0;
    bool bare_face = false;
    for (HALFEDGE_s* g : EUL__vertex_chain(halfedge->vertex, file_label, "LOP_n_edges_at_he_vertex_adjusted")) {
        if (g->edge == nullptr) {
            if (g->loop != nullptr && g->loop->face->surface == nullptr) bare_face = true;
            continue;
        }
        ++n;
        for (HALFEDGE_s* k : EUL__ring_of(g->edge))
            if (k->sense == g->sense && k->loop != nullptr && k->loop->face->surface == nullptr) bare_face = true;
    }
    return bare_face ? n - 1 : n;
}

void LOP_delete_entity(node* entity)
{
    LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
    LIS_append_pointer(list, entity);
    EUL_g_delete_entities(list, 1, 1);
    LIS_free(list);
}

// ---------------------------------------------------------------------------
// Setters that replace trial geometry, the self-intersection record and the
// smooth-blend search at a vertex.
// ---------------------------------------------------------------------------

namespace {

// Unlike set_slot it makes no test for earlier content, so the caller must have emptied the slot
// before.
LOP_trial_record* attach_record(void* entity, node* geometry)
{
    auto* record = static_cast<LOP_trial_record*>(DS_alloc(sizeof(LOP_trial_record), 2, nullptr));
    record->geometry = geometry;
    DS_attach_ephemeral(entity, record, LOP_eph_trial_geometry);
    return record;
}

// Points every cvec of the halfedge's class-72 list at the curve with a
// null parameter.
void repoint_trial_cvecs(const HALFEDGE_s* halfedge, node* curve)
{
    if (halfedge == nullptr) return;
    auto* list = static_cast<LIST_s*>(DS_find_ephemeral(halfedge, LOP_eph_trial_cvecs));
    for (int i = 1; i <= LIS_length(list); ++i) {
        auto* c = reinterpret_cast<cvec*>(LIS_pointer_at(list, i));
        if (c == nullptr) continue;
        // The old parameter belonged to the old curve and means nothing on the new one, so it is
        // set to null together with the change of curve.
        c->curve = curve;
        c->t = NULL_DOUBLE;
    }
}

bool smooth(const EDGE_s* edge)
{
    const auto* byte = static_cast<const unsigned char*>(DS_find_ephemeral(edge, LOP_eph_smoothness));
    return byte != nullptr && *byte != 0;
}

node* trial_or_present_surface(const FACE_s* face)
{
    if (face == nullptr) return nullptr;
    const LOP_trial_record* r = LOP_get_trial_data(as_node(face));
    return r != nullptr && r->geometry != nullptr ? r->geometry : face->surface;
}

const FACE_s* face_of(const HALFEDGE_s* h) { return h != nullptr && h->loop != nullptr ? h->loop->face : nullptr; }

}  // namespace

// Replaces whatever the slot held, a list included. The smoothness byte goes too, because it would
// describe the former geometry.
void LOP_set_trial_geom(node* entity, node* geometry)
{
    DS_free_any_ephemeral(entity, LOP_eph_trial_geometry);
    attach_record(entity, geometry);
    DS_free_any_ephemeral(entity, LOP_eph_smoothness);
}

// Records the curve on the edge and, where earlier trial geometry is replaced, moves the trial
// cvecs of both halfedges to the new curve. On a first setting the cvecs are left as they are.
void LOP_set_edge_trial_curve(EDGE_s* edge, node* curve)
{
    if (has_slot(edge)) {
        // The cvecs get the basis of a trimmed curve, while the edge's record keeps the trimmed
        // curve itself. A null curve is passed on to them as null.
        node* target = curve;
        if (curve != nullptr && DS_validate(curve, TRIMMED_CURVE_nt))
            target = reinterpret_cast<TRIMMED_CURVE_s*>(curve)->basis_curve;
        DS_free_any_ephemeral(edge, LOP_eph_trial_geometry);
        const HALFEDGE_s* h = edge->halfedge;
        repoint_trial_cvecs(h, target);
        if (h != nullptr) repoint_trial_cvecs(h->other, target);
    }
    attach_record(edge, curve);
    DS_free_any_ephemeral(edge, LOP_eph_smoothness);
}

// Touches the halfedge's slot alone: unlike the edge setter, it leaves the cvec list and the
// smoothness byte as they were.
void LOP_set_halfedge_trial_curve(HALFEDGE_s* halfedge, node* curve)
{
    DS_free_any_ephemeral(halfedge, LOP_eph_trial_geometry);
    attach_record(halfedge, curve);
}

void LOP_attach_sx_data(node* entity, const double words[8])
{
    // The first data stay: a second call for the same entity changes nothing and gives no sign of
    // it.
    if (DS_find_ephemeral(entity, LOP_eph_sx_data) != nullptr) return;
    auto* record = static_cast<double*>(DS_alloc(8 * sizeof(double), 2, nullptr));
    std::copy(words, words + 8, record);
    DS_attach_ephemeral(entity, record, LOP_eph_sx_data);
}

// True means that no smooth edge was found at the vertex, and the outputs are null. False with a
// bound means that the search made one blend match; false with surface and bound null means none,
// or more than one. The halfedge comes from the first smooth edge found, which need not be the one
// that matched.
bool LOP_find_smooth_blend_at_vertex(HALFEDGE_s** halfedge, node** surface, BLEND_BOUND_s** bound, VERTEX_s* vx)
{
    *halfedge = nullptr;
    *surface = nullptr;
    *bound = nullptr;
    bool answer = true;
    int matches = 0;
    for (const HALFEDGE_s* h = vx->halfedge; h != nullptr; h = h->next_at_vx) {
        if (h->edge == nullptr) continue;
        const bool plus = h->sense == '+';
        for (const HALFEDGE_s* g : EUL__ring_of(h->edge)) {
            // For an edge whose ring is one '+' and one '-' halfedge, this leaves just h itself;
            // with more faces on the edge, each halfedge running like h is looked at.
            if (g->loop == nullptr || (g->sense == '+') != plus) continue;
            EDGE_s* edge = g->edge;
            if (!smooth(edge)) continue;
            node* curve = edge->curve != nullptr ? LOP_basis_curve(edge->curve) : nullptr;
            // The blend test needs an edge with no tolerance set that lies on an intersection
            // curve, because the old blend bound is looked for among that curve's two surfaces.
            if (edge->tolerance == NULL_DOUBLE && DS_node_type(curve) == INTERSECTION_nt) {
                const HALFEDGE_s* first = edge->halfedge;
                const FACE_s* f1 = face_of(first);
                const FACE_s* f2 = face_of(first != nullptr ? first->other : nullptr);
                node* s1 = f1 != nullptr ? f1->surface : nullptr;
                node* s2 = f2 != nullptr ? f2->surface : nullptr;
                node* t1 = trial_or_present_surface(f1);
                node* t2 = trial_or_present_surface(f2);
                if (DS_node_type(t1) == BLENDED_EDGE_nt || DS_node_type(t2) == BLENDED_EDGE_nt) {
                    const auto* ic = reinterpret_cast<INTERSECTION_s*>(curve);
                    BLEND_BOUND_s* old = nullptr;
                    for (node* s : ic->surface)
                        if (old == nullptr && s != nullptr && DS_validate(s, BLEND_BOUND_nt))
                            old = reinterpret_cast<BLEND_BOUND_s*>(s);
                    node* blend = old != nullptr ? old->blend : nullptr;
                    // The blend behind the old bound must be the present surface of one of the two
                    // faces. It is compared by geometry within the linear tolerance, so a
                    // duplicate held in another node also passes.
                    if (DS_node_type(blend) == BLENDED_EDGE_nt &&
                        ((s1 != nullptr && COI_duplicate_surface(blend, s1, RES_linear())) ||
                         (s2 != nullptr && COI_duplicate_surface(blend, s2, RES_linear())))) {
                        // A second match leaves no single answer, so surface and bound are cleared
                        // and the search ends; halfedge keeps its value.
                        if (++matches > 1) {
                            *surface = nullptr;
                            *bound = nullptr;
                            return false;
                        }
                        *surface = blend == s1 ? t1 : t2;
                        // The old bound is left alone: a new temporary one takes over its boundary
                        // and sense but refers to the surface chosen above as its blend.
                        auto* made = reinterpret_cast<BLEND_BOUND_s*>(
                            DS_alloc_node(BLEND_BOUND_nt, 0, DS_temporary, nullptr));
                        made->blend = *surface;
                        made->boundary = old->boundary;
                        made->sense = old->sense;
                        *bound = made;
                    }
                }
            }
            if (*halfedge == nullptr) *halfedge = edge->halfedge;
            answer = false;
        }
    }
    return answer;
}
