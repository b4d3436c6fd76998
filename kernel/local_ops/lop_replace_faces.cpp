// Replacing the surfaces of faces (file label "LOP_REPLACE_FACES"): the hub
// of the local operations. The caller has hung a trial surface on every face
// to change; the faces are gathered into face sets, the new vertex points
// and edge curves are worked out set by set, failed short edges are
// recovered on local copies, the new geometry is fixed, the changed faces
// are checked locally and the body is repaired.
//
// Invariants: a phase runs only while the operation is fine (the last
// phase's result 0 and `state` 0 or 15); the caller's face list keeps step
// with the live faces (dead entries null, replaced faces by their heirs, the
// operation's new faces appended once); the Euler layer's tag keeping is
// closed again on every exit from the repair, an unwind included; face sets
// are gone from the body when the operation ends fine.
#include <algorithm>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/check/gch.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/ifa.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"

namespace {

constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_REPLACE_FACES";
constexpr int walk_limit = 1000000;  // no body holds more entities of a kind

bool fine(const replace_data* rd, int result) { return result == 0 && (rd->state == 0 || rd->state == 15); }

unsigned char* smoothness_byte(const void* n)
{
    return static_cast<unsigned char*>(DS_find_ephemeral(n, LOP_eph_smoothness));
}

bool has_trial(const void* n) { return DS_find_ephemeral(n, LOP_eph_trial_geometry) != nullptr; }
bool has_sx_marker(const void* n) { return DS_find_ephemeral(n, LOP_eph_sx_data) != nullptr; }

// The face across the halfedge's edge: its partner's face, or the face of
// the partner's partner when the partner lies in no loop.
static FACE_s* __face_across(HALFEDGE_s* h)
{
    HALFEDGE_s* p = h->other;
    if (p != nullptr && p->loop == nullptr) p = p->other;
    return p != nullptr && p->loop != nullptr ? p->loop->face : nullptr;
}

static void __add_once(std::vector<int>& tags, const void* n)
{
    const int tag = DS_tag_of_node(n);
    if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(tag);
}

static std::vector<FACE_s*> __faces_round_vertex(VERTEX_s* vx)
{
    std::vector<FACE_s*> out;
    for (HALFEDGE_s* h : LOP_halfedges_round_vertex(vx, true))
        if (h->loop != nullptr && std::find(out.begin(), out.end(), h->loop->face) == out.end())
            out.push_back(h->loop->face);
    return out;
}

// Every face not in the list sharing an edge with a listed face, and the
// faces round the vertices of such edges, as tags, each once.
static std::vector<int> __neighbour_tags(const std::vector<FACE_s*>& listed)
{
    std::vector<int> tags;
    auto is_listed = [&](const FACE_s* f) { return std::find(listed.begin(), listed.end(), f) != listed.end(); };
    for (FACE_s* f : listed)
        for (LOOP_s* l : QTP__face_loops(f))
            for (HALFEDGE_s* h : QTP__loop_ring(l)) {
                if (h->edge == nullptr) continue;
                FACE_s* across = __face_across(h);
                if (across == nullptr || is_listed(across)) continue;
                __add_once(tags, across);
                for (VERTEX_s* vx : {h->vertex, h->other != nullptr ? h->other->vertex : nullptr}) {
                    if (vx == nullptr) continue;
                    for (FACE_s* g : __faces_round_vertex(vx))
                        if (!is_listed(g)) __add_once(tags, g);
                }
            }
    return tags;
}

static void __delete_face_sets(BODY_s* body)
{
    for (SHELL_s* sh : LOP_shells_to_walk(body)) LOP_delete_fa_sets(LOP_as_node(sh));
}

// Face sets for the live faces of the list.
static void __make_face_sets(BODY_s* body, const std::vector<FACE_s*>& faces)
{
    __delete_face_sets(body);
    LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
    for (FACE_s* f : faces)
        if (LOP_is_live_face(f)) LIS_append_pointer(list, f);
    if (LIS_length(list) > 0) LOP__make_face_sets(list, true);
    LIS_free(list);
}

static std::vector<FACE_s*> __faces_of(LIST_s* list)
{
    std::vector<FACE_s*> out;
    for (int i = 1; i <= LIS_length(list); ++i) {
        node* f = LIS_pointer_at(list, i);
        if (f != nullptr && DS_validate(f, FACE_nt)) out.push_back(reinterpret_cast<FACE_s*>(f));
    }
    return out;
}

static LIST_s* __pointer_list(const std::vector<FACE_s*>& faces)
{
    LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
    for (FACE_s* f : faces) LIS_append_pointer(list, f);
    return list;
}

// Every edge of the body: those of each shell and the body's own.
static std::vector<EDGE_s*> __edges_of_body(BODY_s* body)
{
    std::vector<EDGE_s*> out;
    int guard = 0;
    for (REGION_s* r = body->region; r != nullptr && ++guard < walk_limit; r = r->next)
        for (SHELL_s* sh = r->shell; sh != nullptr && ++guard < walk_limit; sh = sh->next)
            for (EDGE_s* e = sh->edge; e != nullptr && ++guard < walk_limit; e = e->next) out.push_back(e);
    for (EDGE_s* e = body->edge; e != nullptr && ++guard < walk_limit; e = e->next) out.push_back(e);
    return out;
}

// The faces of the halfedges of the edge that lie in loops.
static std::vector<FACE_s*> __faces_of_edge(EDGE_s* edge)
{
    std::vector<FACE_s*> out;
    for (HALFEDGE_s* h : QTP__edge_ring(edge))
        if (h->loop != nullptr && std::find(out.begin(), out.end(), h->loop->face) == out.end())
            out.push_back(h->loop->face);
    return out;
}

// Detaches the trial record of the node when it holds no geometry.
static void __drop_empty_trial(void* n)
{
    if (const LOP_trial_record* r = LOP_get_trial_data(LOP_as_node(n)); r != nullptr && r->geometry == nullptr)
        DS_free_any_ephemeral(n, LOP_eph_trial_geometry);
}

// After a recovery: the edges of the faces are made ready to be worked out
// again and recomputed.
static void __recompute_edges_of(replace_data* rd, const std::vector<FACE_s*>& faces)
{
    for (FACE_s* f : faces) {
        if (!LOP_is_live_face(f)) continue;
        for (LOOP_s* l : QTP__face_loops(f))
            for (HALFEDGE_s* h : QTP__loop_ring(l)) {
                EDGE_s* edge = h->edge;
                if (edge == nullptr) continue;
                __drop_empty_trial(edge);
                __drop_empty_trial(h);
                if (h->other != nullptr) __drop_empty_trial(h->other);
                const bool edge_trial =
                    has_trial(edge) || has_trial(h) || (h->other != nullptr && has_trial(h->other));
                if (!edge_trial && smoothness_byte(edge) == nullptr) LOP_attach_zero_marker(edge);
                for (VERTEX_s* vx : {h->vertex, h->other != nullptr ? h->other->vertex : nullptr})
                    if (vx != nullptr && !has_trial(vx) && smoothness_byte(vx) == nullptr) LOP_attach_zero_marker(vx);
                LOP__modify_edge(rd, h, false);
            }
    }
}

// The faces of a class-1 face set, then (unless it is a whole shell) the
// faces of the loops of its class-8 halfedges; appended to the body's
// class-22 list, or made that list.
static void __collect_set_faces(FACE_SET_s* set)
{
    LIST_s* faces = LOP__fa_set_to_list(set);
    if (faces == nullptr) return;
    if (!LOP__face_set_complete_shell(set))
        for (HALFEDGE_SET_s* hs : LOP_he_sets_of_class(set, 8))
            for (SET_ELEMENT_TAG_s* t : LOP_set_members(hs)) {
                auto* h = reinterpret_cast<HALFEDGE_s*>(t->node);
                if (h != nullptr && h->loop != nullptr) LIS_append_pointer(faces, h->loop->face);
            }
    node* first = LIS_pointer_at(faces, 1);
    if (first == nullptr || reinterpret_cast<FACE_s*>(first)->shell == nullptr) {
        LIS_free(faces);
        return;
    }
    BODY_s* body = reinterpret_cast<FACE_s*>(first)->shell->body;
    auto* existing = static_cast<LIST_s*>(DS_find_ephemeral(body, LOP_eph_check_list));
    if (existing == nullptr) {
        DS_attach_ephemeral(body, faces, LOP_eph_check_list);
        return;
    }
    for (FACE_s* f : __faces_of(faces)) LIS_append_pointer(existing, f);
    LIS_free(faces);
}

static void __drop_check_list(BODY_s* body)
{
    if (auto* list = static_cast<LIST_s*>(DS_detach_any_ephemeral(body, LOP_eph_check_list))) LIS_free(list);
}

// Fixes every face's isolated vertices to its surface's singular points
// and shrinks its surface to it.
static void __settle_surfaces(const std::vector<FACE_s*>& faces, bool shrink)
{
    for (FACE_s* f : faces) {
        if (!LOP_is_live_face(f)) continue;
        if (LIST_s* made = LOP_fix_singular_vertices(f)) LIS_free(made);
        if (shrink) LOP__shrink_surface_of_face(f);
    }
}

// The local check's lists: failing faces and pairs, their result codes and
// points.
struct check_lists {
    LIST_s* failures = LIS_create(LIS_pointer_type, LIS_temporary);
    LIST_s* results = LIS_create(LIS_integer_type, LIS_temporary);
    LIST_s* points = LIS_create(LIS_real_type, LIS_temporary);
    LIST_s* failure_tags = LIS_create(LIS_tag_type, LIS_temporary);

    void empty()
    {
        for (LIST_s* l : {failures, results, points, failure_tags}) LIS_clear(l);
    }
    void free()
    {
        for (LIST_s* l : {failures, results, points, failure_tags}) LIS_free(l);
    }
};

static void __run_local_check(replace_data* rd, check_lists& lists, const std::vector<FACE_s*>& faces, bool repair,
                              int face_option)
{
    LIST_s* list = __pointer_list(faces);
    LOP__check_replace_faces(rd, lists.results, lists.points, lists.failures, list, rd->max_failures, repair ? 1 : 0,
                             face_option);
    LIS_free(list);
    LIS_clear(lists.failure_tags);
    for (int i = 1; i <= LIS_length(lists.failures); ++i)
        LIS_append_integer(lists.failure_tags, DS_tag_of_node(LIS_pointer_at(lists.failures, i)));
}

// Whether an error-topology entry lies within the earlier copy: a list one
// of whose tags is in it, a face whose tag is, an edge one of whose faces'
// tags is, or a vertex carrying the self-intersection marker.
static bool __entry_overlaps(int entry, const std::vector<int>& copy)
{
    auto in_copy = [&](int tag) { return std::find(copy.begin(), copy.end(), tag) != copy.end(); };
    node* n = DS_node_of_tag(entry);
    switch (n == nullptr ? NULLP_nt : DS_node_type(n)) {
    case LIST_nt:
        for (int t : LOP_tags_of(reinterpret_cast<LIST_s*>(n)))
            if (in_copy(t)) return true;
        return false;
    case FACE_nt: return in_copy(entry);
    case EDGE_nt:
        for (FACE_s* f : __faces_of_edge(reinterpret_cast<EDGE_s*>(n)))
            if (in_copy(DS_tag_of_node(f))) return true;
        return false;
    case VERTEX_nt: return has_sx_marker(n);
    default:
        ERR_report(module_name, file_label, "LOP_replace_faces", ERR_warning, 0, "Not implemented for this topology");
        return false;
    }
}

// Rebuilds the halfedge curve as the straight parameter line it runs along.
static void __rebuild_he_curve(HALFEDGE_s* h, node* sp_surface)
{
    double constant = NULL_DOUBLE;
    unsigned char is_u = 1;
    char sense = '?';
    interval running{};
    if (QTP_halfedge_pbox(&constant, &is_u, &sense, &running, h) != 1) return;
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, sp_surface);
    const interval range = is_u ? space.v : space.u;
    if (range.low == NULL_DOUBLE || range.high == NULL_DOUBLE) return;
    node* line = CNS_sp_curve_uv_line(sp_surface, constant, range.low, range.high, is_u != 0, DS_temporary);
    if (line == nullptr) return;
    if (sense == '-') GDS_flip_sense(line);
    cvec start{}, end{};
    CNS_bound_whole_curve(&start, &end, line);
    TRIMMED_CURVE_s* trimmed = nullptr;
    if (QCU_make_trimmed_curve(&trimmed, &start, &end, DS_temporary) != 0 || trimmed == nullptr) return;
    LOP_attach_fixed_geometry(LOP_as_node(h), LOP_as_node(trimmed));
    LOP__trim_edge(h);
}

// The halfedge curve an offset check reads: the edge's trial curve (a
// reversed copy against a '-' halfedge), else the halfedge's own; a trimmed
// curve stands for its basis.
static node* __trial_curve_for(HALFEDGE_s* h)
{
    node* curve = nullptr;
    if (const LOP_trial_record* r = LOP_get_trial_data(LOP_as_node(h->edge)); r != nullptr && r->geometry != nullptr) {
        curve = LOP_basis_curve(r->geometry);
        if (h->sense != '+') {
            curve = GDS_copy_with_dependents(curve, DS_temporary);
            if (curve != nullptr) GDS_flip_sense(curve);
        }
    } else if (const LOP_trial_record* r = LOP_get_trial_data(LOP_as_node(h)); r != nullptr && r->geometry != nullptr) {
        curve = LOP_basis_curve(r->geometry);
    }
    return curve;
}

static bool __point_on_curve(cvec* out, vector p, node* curve, double tol)
{
    return RES_is_within_half_precision(tol) ? COI_pvec_curve(out, p, curve, 0) : COI_pvec_curve_apprx(out, p, curve, tol, false);
}

static bool __point_on_surface(svec* out, vector p, node* surface, double tol)
{
    return RES_is_within_half_precision(tol) ? COI_pvec_surface(out, p, surface)
                                             : COI_pvec_surface_apprx(out, p, surface, tol, false);
}

// Whether the halfedge qualifies for the offset trial-curve check.
static bool __offset_halfedge_qualifies(replace_data* rd, HALFEDGE_s* h, LIST_s* listed_halfedges,
                                        const std::vector<LOOP_s*>& listed_loops)
{
    if (h->edge == nullptr || h->loop == nullptr) return false;
    node* curve = __trial_curve_for(h);
    if (curve == nullptr) return false;
    const double tol = LOP_half_session_if_null(h->edge->tolerance);
    cvec start{}, end{};
    CNS_bound_whole_curve(&start, &end, curve);
    HALFEDGE_s* edge_he = h->edge->halfedge;
    VERTEX_s* start_vx = h->sense == '+' ? (edge_he->other != nullptr ? edge_he->other->vertex : nullptr)
                                         : edge_he->vertex;
    VERTEX_s* end_vx = h->vertex;
    if (start_vx != end_vx) {
        for (auto [vx, at] : {std::pair{start_vx, &start}, std::pair{end_vx, &end}}) {
            if (vx == nullptr) continue;
            const LOP_trial_record* r = LOP_get_trial_data(LOP_as_node(vx));
            if (r == nullptr || r->geometry == nullptr) continue;
            cvec on{};
            if (__point_on_curve(&on, reinterpret_cast<POINT_s*>(r->geometry)->pvec, curve, tol)) *at = on;
        }
    }
    FACE_s* face = h->loop->face;
    IFA_i* pieces = nullptr;
    const IFA_result_t found = IFA_face_x_curve_recover(&pieces, face, &start, &end, IFA_no_singular_points, nullptr, 0,
                                                        listed_halfedges, nullptr, nullptr, false, false, nullptr, 0, 0);
    bool qualifies = found == IFA_normal;
    if (found == IFA_inside_face) {
        qualifies = true;
        cvec mid{};
        svec on{};
        if (QCU_mid_cvec(&mid, &start, &end, 0) == 0 && __point_on_surface(&on, mid.pvec, LOP_as_node(face->surface), tol)) {
            // Classified against the face's loops that are not listed.
            LIST_s* unlisted = LIS_create(LIS_pointer_type, LIS_temporary);
            for (LOOP_s* l : QTP__face_loops(face))
                if (std::find(listed_loops.begin(), listed_loops.end(), l) == listed_loops.end())
                    LIS_append_pointer(unlisted, l);
            int cls = 0;
            QTP_pif_options options{};
            options.loops = unlisted;
            options.on_surface = 1;
            QTP_point_in_face(&cls, nullptr, &on, 1, face, &options);
            LIS_free(unlisted);
            if (cls == QTP_point_outside) qualifies = false;
        }
    }
    if (qualifies && !rd->offset.no_containment) {
        FACE_s* across = __face_across(h);
        qualifies = false;
        for (IFA_i* i = pieces; i != nullptr && !qualifies && across != nullptr; i = i->next) {
            IFA_i* again = nullptr;
            const IFA_result_t r = IFA_face_x_curve_recover(&again, across, &i->lower->curve_cvec, &i->upper->curve_cvec,
                                                            IFA_no_singular_points, nullptr, 0, nullptr, nullptr,
                                                            nullptr, false, false, nullptr, 0, 0);
            qualifies = r == IFA_normal || r == IFA_inside_face;
        }
    }
    return qualifies;
}

// Over the loops of the record: a loop none of whose halfedges qualifies
// sets `state` to 5.
static void __check_offset_trial_curves(replace_data* rd)
{
    std::vector<LOOP_s*> loops;
    LIST_s* halfedges = LIS_create(LIS_pointer_type, LIS_temporary);
    for (int i = 0; i < rd->offset.n_loops && rd->offset.loops != nullptr; ++i) {
        LOOP_s* l = rd->offset.loops[i];
        if (l == nullptr) continue;
        loops.push_back(l);
        for (HALFEDGE_s* h : QTP__loop_ring(l)) LIS_append_pointer(halfedges, h);
    }
    for (LOOP_s* l : loops) {
        bool qualified = false;
        for (HALFEDGE_s* h : QTP__loop_ring(l))
            if (__offset_halfedge_qualifies(rd, h, halfedges, loops)) {
                qualified = true;
                break;
            }
        if (!qualified) rd->state = 5;
    }
    LIS_free(halfedges);
}

// The caller's face list brought up to date from the tags of its entries:
// a dead face's entry null, a face whose tag passed to another face that one.
static void __follow_tags(LIST_s* faces, const std::vector<int>& positions, const std::vector<int>& tags)
{
    for (std::size_t k = 0; k < positions.size(); ++k) {
        node* n = DS_node_of_tag(tags[k]);
        node* now = n != nullptr && DS_validate(n, FACE_nt) ? n : nullptr;
        LIS_set_entries(faces, &now, positions[k], 1, 2);
    }
}

// Opens the Euler layer's tag keeping and closes it on every exit.
class tag_keeping_scope {
public:
    tag_keeping_scope() { EUL_start_tag_keeping(); }
    ~tag_keeping_scope() { EUL_stop_tag_keeping(); }
    tag_keeping_scope(const tag_keeping_scope&) = delete;
    tag_keeping_scope& operator=(const tag_keeping_scope&) = delete;
};

}  // namespace

// ---------------------------------------------------------------------------
// Records shared by the entries and the recovery
// ---------------------------------------------------------------------------

void LOP_attach_zero_marker(void* entity)
{
    if (DS_find_ephemeral(entity, LOP_eph_smoothness) != nullptr) return;
    auto* byte = static_cast<unsigned char*>(DS_alloc(1, 2, nullptr));
    *byte = 0;
    DS_attach_ephemeral(entity, byte, LOP_eph_smoothness);
}

void LOP_note_own_tag(void* entity)
{
    DS_free_any_ephemeral(entity, LOP_eph_original_tag);
    LOP_note_original_tag(LOP_as_node(entity));
}

// ---------------------------------------------------------------------------
// Passes of the operation
// ---------------------------------------------------------------------------

int LOP_he_set_prepare(replace_data* rd, HALFEDGE_SET_s* set, int first) { return mark_smoothness_pass(rd, set, first); }

int LOP_he_set_modify_vertices(replace_data* rd, HALFEDGE_SET_s* set, int first)
{
    return modify_vertices_of_he_set(rd, set, first != 0);
}

int LOP_he_set_modify_edges(replace_data* rd, HALFEDGE_SET_s* set, int first)
{
    int result = 0;
    for (SET_ELEMENT_TAG_s* t : LOP_set_members(set)) {
        auto* h = reinterpret_cast<HALFEDGE_s*>(t->node);
        if (h == nullptr || h->edge == nullptr) continue;
        result = LOP__modify_edge(rd, h, first != 0);
        if (result != 0 || (rd->state != 0 && rd->state != 15 && rd->stop_on_failure)) break;
    }
    return result;
}

int LOP_he_set_fix_vertex_geometry(replace_data* rd, HALFEDGE_SET_s* set, int first)
{
    return install_trial_vertices(rd, set, first);
}

int LOP_he_set_fix_edge_geometry(replace_data* rd, HALFEDGE_SET_s* set, int first)
{
    return install_trial_edges(rd, set, first);
}

int LOP_he_set_fix_faces(replace_data* rd, HALFEDGE_SET_s* set, int first) { return retry_exact_vertices(rd, set, first); }
int LOP_he_set_trim_edges(replace_data* rd, HALFEDGE_SET_s* set, int first) { return trim_pass(rd, set, first); }
int LOP_he_set_check_edges(replace_data* rd, HALFEDGE_SET_s* set, int first) { return edge_check_pass(rd, set, first); }

// ---------------------------------------------------------------------------
// Trial geometry of present geometry, and rebuilt invalid SP-curves
// ---------------------------------------------------------------------------

void add_trial_geom_ephs(FACE_s* face)
{
    if (!LOP_has_trial_su_on_fa(face)) LOP_set_trial_su_on_fa(face, LOP_as_node(face->surface));
    for (LOOP_s* l : QTP__face_loops(face))
        for (HALFEDGE_s* h : QTP__loop_ring(l)) {
            EDGE_s* edge = h->edge;
            if (edge == nullptr) continue;
            if (VERTEX_s* vx = h->vertex) {
                if (smoothness_byte(vx) == nullptr) LOP_attach_zero_marker(vx);
                if (!has_sx_marker(vx) && !LOP_has_trial_pt_on_vx(vx) && vx->point != nullptr)
                    LOP_set_trial_pt_on_vx(vx, LOP_as_node(vx->point));
            }
            if (has_sx_marker(edge)) {
                if (smoothness_byte(edge) == nullptr && !LOP_has_trial_cu_on_ed(edge)) LOP_attach_zero_marker(edge);
            } else if (edge->tolerance == NULL_DOUBLE) {
                if (!LOP_has_trial_cu_on_ed(edge) && edge->curve != nullptr)
                    LOP_set_trial_cu_on_ed(edge, LOP_basis_curve(edge->curve));
            } else {
                for (HALFEDGE_s* g : QTP__edge_ring(edge)) {
                    if (g->loop == nullptr) continue;
                    if (g->curve == nullptr)
                        ERR_report(module_name, file_label, "add_trial_geom_ephs", ERR_exception, 0,
                                   "Can't attach ephemeral to curve of: $node", LOP_as_node(g));
                    if (!LOP_has_trial_cu_on_he(g)) LOP_set_trial_cu_on_he(g, g->curve);
                }
            }
        }
}

void fix_up_invalid_geometry(BODY_s* body)
{
    for (EDGE_s* edge : __edges_of_body(body)) {
        if (edge->tolerance == NULL_DOUBLE) continue;
        HALFEDGE_s* pair[2] = {edge->halfedge, edge->halfedge != nullptr ? edge->halfedge->other : nullptr};
        for (HALFEDGE_s* h : pair) {
            if (h == nullptr || h->curve == nullptr) continue;
            node* sp = LOP_basis_curve(h->curve);
            if (DS_node_type(sp) != SP_CURVE_nt) continue;
            const int fault = GCH_run_check(module_name, "fix_up_invalid_geometry",
                                            [sp](vector* at) { return GCH__sp_curve(at, sp); }, nullptr);
            if (fault != 0) __rebuild_he_curve(h, LOP_as_node(reinterpret_cast<SP_CURVE_s*>(sp)->surface));
        }
    }
}

// ---------------------------------------------------------------------------
// The operation
// ---------------------------------------------------------------------------

int LOP_replace_faces(replace_data* rd, BODY_s* body, LIST_s* faces, int restore_level, double tolerance, bool repair)
{
    (void)tolerance;
    int result = 0;
    if (LIS_length(faces) == 0) {
        rd->state = 0;
        return 0;
    }

    // 1. Neighbours.
    const std::vector<int> neighbours = __neighbour_tags(__faces_of(faces));

    // 2. Pre-replace scribing, and the self-intersection repair it calls for.
    unsigned char self_intersecting = 0;
    LIST_s* sx_copy = nullptr;
    {
        LIST_s* added = LIS_create(LIS_pointer_type, LIS_temporary);
        if (LOP__pre_replace_repair(&self_intersecting, added, rd, body)) {
            for (FACE_s* f : __faces_of(added)) LIS_append_pointer(faces, f);
            rd->state = 0;
            __make_face_sets(body, __faces_of(faces));
            LOP__process_he_sets(rd, body, LOP_he_set_prepare);
            if (self_intersecting) {
                if (LOP__sx_repair(faces, rd, body)) {
                    if (rd->err_topol != nullptr) sx_copy = LIS_copy(rd->err_topol, LIS_temporary);
                    rd->state = 0;
                    LOP__reset_err_topol(rd, 0);
                } else {
                    rd->state = 1;
                }
            }
        } else if (rd->state == 0 || rd->state == 15) {
            // A failed scribing must not pass for success.
            rd->state = 1;
        }
        LIS_free(added);
    }

    // 3. Working lists: the live faces, their tags and their positions.
    LIST_s* working = LIS_create(LIS_pointer_type, LIS_temporary);
    LIST_s* working_tags = LIS_create(LIS_tag_type, LIS_temporary);
    std::vector<int> step3_tags, positions;
    auto add_working = [&](FACE_s* f) {
        LIS_append_pointer(working, f);
        LIS_append_integer(working_tags, DS_tag_of_node(f));
    };
    if (fine(rd, result))
        for (int i = 1; i <= LIS_length(faces); ++i) {
            node* f = LIS_pointer_at(faces, i);
            if (f == nullptr || !DS_validate(f, FACE_nt)) continue;
            add_working(reinterpret_cast<FACE_s*>(f));
            step3_tags.push_back(DS_tag_of_node(f));
            positions.push_back(i);
        }

    // 4. Faces round self-intersection edges when no face is left.
    bool skip_to_check = false;
    if (fine(rd, result) && LIS_length(working) == 0 && self_intersecting) {
        for (EDGE_s* e : __edges_of_body(body)) {
            if (!has_sx_marker(e)) continue;
            for (FACE_s* f : __faces_of_edge(e))
                if (!LIS_holds_pointer(working, f)) {
                    add_working(f);
                    add_trial_geom_ephs(f);
                }
        }
    }
    if (fine(rd, result) && LIS_length(working) == 0) {
        rd->state = 0;
        if (neighbours.empty()) {
            LIS_free(working);
            LIS_free(working_tags);
            if (sx_copy != nullptr) LIS_free(sx_copy);
            return result;
        }
        skip_to_check = true;
    }

    check_lists lists;
    if (!skip_to_check) {
        // 5. Vertices, edges, then the analysis of failed edges.
        if (fine(rd, result)) __make_face_sets(body, __faces_of(working));
        if (fine(rd, result)) result = LOP__process_he_sets(rd, body, LOP_he_set_modify_vertices);
        if (fine(rd, result)) LOP__process_he_sets(rd, body, LOP_he_set_modify_edges);
        result = LOP__process_he_sets(rd, body, LOP_he_set_find_failures);

        // 6. Recovery on local copies.
        if (!fine(rd, result)) {
            LIST_s* to_add = LIS_create(LIS_tag_type, LIS_temporary);
            LIST_s* to_drop = LIS_create(LIS_tag_type, LIS_temporary);
            LOP_recover_replace(to_add, to_drop, body, rd);
            if (fine(rd, result)) {
                std::vector<int> tags = LOP_tags_of(working_tags);
                const std::vector<int> dropped = LOP_tags_of(to_drop);
                std::erase_if(tags, [&](int t) { return std::find(dropped.begin(), dropped.end(), t) != dropped.end(); });
                for (int t : LOP_tags_of(to_add))
                    if (std::find(tags.begin(), tags.end(), t) == tags.end() &&
                        std::find(dropped.begin(), dropped.end(), t) == dropped.end())
                        tags.push_back(t);
                std::vector<FACE_s*> live;
                for (int t : tags)
                    if (FACE_s* f = LOP_live_face(t)) live.push_back(f);
                __make_face_sets(body, live);
                __recompute_edges_of(rd, live);
            }
            LIS_free(to_add);
            LIS_free(to_drop);
        }

        // 7. The offset entry's trial-curve check.
        if (fine(rd, result) && rd->kind == 5) {
            __check_offset_trial_curves(rd);
            if (fine(rd, result)) rd->offset.offset_checked = 1;
        }

        // 8. The new geometry made the entities' own.
        if (fine(rd, result)) result = LOP__process_he_sets(rd, body, LOP_he_set_fix_vertex_geometry);
        if (fine(rd, result)) result = LOP__process_he_sets(rd, body, LOP_he_set_fix_edge_geometry);
        if (fine(rd, result)) result = LOP__process_he_sets(rd, body, LOP_he_set_fix_faces);
        if (fine(rd, result)) result = LOP__process_he_sets(rd, body, LOP_he_set_trim_edges);
        if (fine(rd, result)) {
            const std::vector<FACE_s*> w = __faces_of(working);
            LOP__fix_faces(w.data(), static_cast<int>(w.size()));
        }
        if (fine(rd, result)) result = LOP__process_he_sets(rd, body, LOP_he_set_check_edges);

        // 9. Mild faults leave no error topology behind.
        if ((rd->state == 0 || rd->state == 15) && rd->err_topol != nullptr) LOP__reset_err_topol(rd, rd->state);
    }

    // 10. The local check.
    bool checked = false;
    if (fine(rd, result)) {
        __drop_check_list(body);
        for (SHELL_s* sh : LOP_shells_to_walk(body))
            for (FACE_SET_s* set : LOP_fa_sets_of_class(LOP_as_node(sh), 1)) __collect_set_faces(set);
        if (auto* list = static_cast<LIST_s*>(DS_find_ephemeral(body, LOP_eph_check_list))) {
            LIS_clear(working);
            LIS_clear(working_tags);
            for (FACE_s* f : __faces_of(list)) add_working(f);
        }
        for (int t : neighbours)
            if (FACE_s* f = LOP_live_face(t); f != nullptr && !LIS_holds_pointer(working, f)) add_working(f);
        LOP__set_check_level(2);
        __settle_surfaces(__faces_of(working), true);
        __run_local_check(rd, lists, __faces_of(working), repair, 0);
        __drop_check_list(body);
        checked = true;
    }

    // 11. The repair after replacement.
    if (checked && repair && result == 0 && (rd->state == 0 || rd->state == 15 || rd->state == 17)) {
        __delete_face_sets(body);
        const int state_before = rd->state;
        unsigned char changed = 0;
        bool repaired = false;
        bool unwound = false;
        ERR_record failure{};
        {
            tag_keeping_scope keeping;
            repaired = ERR_protect(
                [&] {
                    return LOP__post_replace_repair(&changed, rd, working, working_tags, body, lists.failures,
                                                    lists.failure_tags, lists.results, lists.points);
                },
                [&](const ERR_record& r) {
                    unwound = true;
                    failure = r;
                    return false;
                });
        }
        // The tracking is closed; the failure raised inside goes on out.
        if (unwound) {
            ERR_report(module_name, file_label, "LOP_replace_faces", ERR_resignal, failure.code,
                       "resignalling error $d", failure.code);
        }
        LOP__set_check_level(restore_level);
        if (!repaired || !changed) {
            if (repaired && restore_level == 0 && rd->kind != 2) {
                LOP__set_check_level(3);
                if (rd->kind != 5) __run_local_check(rd, lists, __faces_of(working), repair, 0);
            }
        } else {
            __follow_tags(faces, positions, step3_tags);
            // Dead faces leave the working list, a replaced face gives its
            // place to its heir; a face the check list held twice stays
            // twice.
            std::vector<FACE_s*> alive;
            for (int t : LOP_tags_of(working_tags))
                if (FACE_s* f = LOP_live_face(t)) alive.push_back(f);
            LIS_clear(working);
            LIS_clear(working_tags);
            for (FACE_s* f : alive) add_working(f);
            LOP__reset_err_topol(rd, state_before == 15 ? 15 : 0);
            lists.empty();
            if (fine(rd, result)) {
                __settle_surfaces(alive, false);
                if (rd->kind == 2) fix_up_invalid_geometry(body);
                if (rd->kind != 5) __run_local_check(rd, lists, alive, false, 1);
            }
        }
        if (repaired && rd->kind == 5) rd->offset.result_faces = working;
    }

    // 12. Face sets go.
    if (fine(rd, result)) __delete_face_sets(body);

    // 13. Failures inside the self-intersection repair's own error topology
    // stand for that repair's failure.
    if (sx_copy != nullptr) {
        if (rd->err_topol != nullptr) {
            const std::vector<int> copy = LOP_tags_of(sx_copy);
            bool overlap = false;
            for (int entry : LOP_tags_of(rd->err_topol))
                if (__entry_overlaps(entry, copy)) overlap = true;
            if (overlap) {
                LIS_free(rd->err_topol);
                LIS_make_permanent(sx_copy);
                rd->err_topol = sx_copy;
                sx_copy = nullptr;
                rd->state = 1;
            }
        }
        if (sx_copy != nullptr) LIS_free(sx_copy);
    }

    // 14. Faces the operation made, appended once.
    if (fine(rd, result))
        for (FACE_s* f : __faces_of(working))
            if (DS_find_ephemeral(f, LOP_eph_split_face) != nullptr && !LIS_holds_pointer(faces, f))
                LIS_append_pointer(faces, f);

    // 15. The operation's records leave the faces.
    if (fine(rd, result))
        for (int t : step3_tags)
            if (FACE_s* f = LOP_live_face(t)) {
                DS_free_any_ephemeral(f, LOP_eph_surf_offset);
                if (LOP_find_trial_list(LOP_as_node(f)) != nullptr)
                    LOP_free_trial_list(LOP_as_node(f));
                else
                    LOP_remove_trial_su_on_fa(f);
            }

    lists.free();
    if (!(rd->kind == 5 && rd->offset.result_faces == working)) LIS_free(working);
    LIS_free(working_tags);
    return result;
}
