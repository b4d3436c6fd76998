// MND_ENTITY: the mending driver. It rebuilds every edge that needs it,
// settles the edges left with two candidate curves, refits every vertex
// and tidies the body, collecting each entity's outcome in the caller's
// output lists; it turns a tolerant edge back into an exact one for the
// offset code, and raises a tolerant edge's tolerance over SP-curves that
// lie on replaced surfaces.
//
// Invariants:
//  - an entity that fails is never skipped: it goes to a failed list with
//    its code, and the answer is then false;
//  - `MND_accuracy` lives on an edge only from its edge step to the end of
//    the body's or edge list's mending;
//  - provisional points are removed on every way out of
//    `MND_mend_entities`, an unwind included.
#include "kernel/check/mnd.h"
#include "kernel/check/mnd_topology.h"

#include "kernel/base/err.h"
#include "kernel/check/dis.h"
#include "kernel/check/gch.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/mod_services.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/model/lop.h"
#include "kernel/model/mod.h"
#include "kernel/model/mod_geometry_chains.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace mnd_topology;

constexpr const char* module_name = "MND";
constexpr const char* file_label = "MND_ENTITY";
// Samples and tolerance factor of the SP-curve deviation.
constexpr int sp_samples = 47;
constexpr double sp_tolerance_factor = 100.0;
// A raised tolerance covers the largest deviation with this margin.
constexpr double sp_raise_factor = 1.5;
// The geometry fault of a B-surface that intersects itself.
constexpr int self_intersecting_patch = 129;

LIST_s* list_of(LIST_s** address, int type)
{
    if (*address == nullptr) *address = LIS_create(type, LIS_temporary);
    return *address;
}

bool any_halfedge_curve(const EDGE_s* edge)
{
    for (HALFEDGE_s* h : halfedges_of(edge))
        if (h->curve != nullptr) return true;
    return false;
}

// Whether an edge at the vertex is tolerant.
bool has_tolerant_edge(const VERTEX_s* vertex)
{
    for (HALFEDGE_s* h : halfedges_at(vertex))
        if (h->edge != nullptr && h->edge->tolerance != NULL_DOUBLE) return true;
    return false;
}

// Whether the geometry's ring of geometric owners names the owner; a ring
// that does not close is the corrupt-file failure.
bool ring_lists_owner(node* geometry, node* owner)
{
    bool found = false;
    mod_chains::for_each_ring_owner(geometry, "MND_process_sps", [&](node* o) { found = found || o == owner; });
    return found;
}

bool clear_edge_tolerance(EDGE_s* edge)
{
    if (edge->tolerance == NULL_DOUBLE) return true;
    return MOD_set_edge_tol(nullptr, edge, NULL_DOUBLE, false, false, false) == MOD_tol_done;
}

// Steps 2 to 4 of the mending of one edge: near tangent, old SP-curve, or
// rebuilt; its tolerance cleared; its SP-curves processed while tolerant.
// The warnings name `routine`, the mending of a body or of an edge list.
void mend_one_edge(const MND_outputs& out, EDGE_s* edge, const MND_options& options, const char* routine)
{
    bool clear = true;
    const bool tolerant = edge->tolerance != NULL_DOUBLE;
    if (tolerant && MND__near_tangent(edge)) {
        ERR_report(module_name, file_label, routine, ERR_warning, 0, "Don't mend near tangent $=node",
                   as_node(edge));
        MND__set_accuracy(edge, 0, nullptr);
        // A near-tangent edge stays tolerant.
        clear = false;
    } else if (tolerant && MND__use_old_sp_curve(edge)) {
        ERR_report(module_name, file_label, routine, ERR_warning, 0, "Old SP-curve used for $=node",
                   as_node(edge));
    } else {
        LIST_s* detached = LIS_create(LIS_pointer_type, LIS_temporary);
        const int code = MND__edge(detached, edge, options);
        MND__record_edge(out, edge, code, detached);
        LIS_free(detached);
        clear = code == MND_edge_rebuilt || code == MND_edge_fits;
    }
    if (clear && !clear_edge_tolerance(edge))
        ERR_report(module_name, file_label, routine, ERR_warning, 0, "Failed to set tol on $=node",
                   as_node(edge));
    if (edge->tolerance != NULL_DOUBLE && any_halfedge_curve(edge)) MND_process_sps(edge);
}

// Step 6 of the mending of a body, for one vertex.
void mend_one_vertex(const MND_outputs& out, LIST_s* deferred, VERTEX_s* vertex, const MND_options& options)
{
    LIST_s* detached = LIS_create(LIS_pointer_type, LIS_temporary);
    const int code = MND__vertex(detached, vertex, options);
    if (code == MND_vertex_fits) {
        if (vertex->tolerance != NULL_DOUBLE && MOD_set_vertex_tol(vertex, NULL_DOUBLE) == MOD_tol_done)
            MND__record_vertex(out, vertex, MND_vertex_new_point, nullptr);
    } else if (code == MND_vertex_deferred) {
        LIS_append_pointer(deferred, vertex);
    } else {
        MND__record_vertex(out, vertex, code, detached);
    }
    LIS_free(detached);
}

void mend_body(const MND_outputs& out, LIST_s* deferred, BODY_s* body, const MND_options& options)
{
    for (EDGE_s* e : MND__edges_of(body)) mend_one_edge(out, e, options, "mend_body");
    MND__resolve_alternates(body, options);
    for (VERTEX_s* v : vertices_of(body)) mend_one_vertex(out, deferred, v, options);
    MND__for_each_edge(body, [](EDGE_s* e) { MND__clear_accuracy(e); });
}

// Gives an exact edge the trimmed version of its curve. A failure keeps the
// untrimmed curve and records the edge as failed (code 2): the model is
// then known to be invalid.
void trim_exact_edge(const MND_outputs& out, EDGE_s* edge)
{
    node* curve = edge->curve;
    node* copy = GDS_plagiarize(curve, 3);
    node* trimmed = copy == nullptr ? nullptr : MND__trimmed_version(copy, edge);
    bool done = false;
    if (trimmed != nullptr && MOD_release_geometry(as_node(edge), true) == MOD_done) {
        done = MOD_attach_geometry(as_node(edge), trimmed, 3) == MOD_done;
        // The untrimmed curve goes back when the trimmed one is refused.
        if (!done) MOD_attach_geometry(as_node(edge), copy, 3);
    }
    if (done) return;
    ERR_report(module_name, file_label, "mend_edge_list", ERR_warning, 0,
               "Failed to create trimmed version of $=node - replace on edge, model will be invalid", as_node(edge));
    MND__record_edge(out, edge, MND_edge_cannot_mend, nullptr);
}

void mend_edge_list(const MND_outputs& out, LIST_s* deferred, LIST_s* edges, BODY_s* body,
                    const MND_options& options)
{
    std::vector<EDGE_s*> listed;
    for (int i = 1; i <= edges->list_length; ++i) listed.push_back(reinterpret_cast<EDGE_s*>(LIS_pointer_at(edges, i)));
    for (EDGE_s* e : listed) mend_one_edge(out, e, options, "mend_edge_list");
    MND__resolve_alternates(body, options);
    std::vector<VERTEX_s*> visited;
    for (EDGE_s* e : listed) {
        for (VERTEX_s* v : {end_vertex(e), start_vertex(e)}) {
            if (v == nullptr || std::find(visited.begin(), visited.end(), v) != visited.end()) continue;
            visited.push_back(v);
            if (!has_tolerant_edge(v)) {
                mend_one_vertex(out, deferred, v, options);
            } else if (e->tolerance == NULL_DOUBLE && e->curve != nullptr &&
                       type_of(e->curve) != TRIMMED_CURVE_nt) {
                trim_exact_edge(out, e);
            }
        }
    }
    for (EDGE_s* e : listed) MND__clear_accuracy(e);
}

// The number of failures recorded so far.
int failures(const MND_outputs& out)
{
    return LIS_length(*out.failed_edges == nullptr ? nullptr : *out.failed_edges) +
           LIS_length(*out.failed_vertices == nullptr ? nullptr : *out.failed_vertices);
}

// Clears the tolerance of every face with a surface, reporting the face,
// its shells, their regions and the body (change kind 4).
void clear_face_tolerances(BODY_s* body)
{
    for (FACE_s* face : faces_of(body, "MND_mend_entities")) {
        if (face->surface == nullptr) continue;
        DS_log_if_old(as_node(face));
        face->tolerance = NULL_DOUBLE;
        MOD_change_logger(as_node(face), 4);
        for (SHELL_s* s : {face->shell, face->front_shell}) {
            if (s == nullptr) continue;
            MOD_change_logger(as_node(s), 4);
            if (s->region != nullptr) MOD_change_logger(as_node(s->region), 4);
        }
        MOD_change_logger(as_node(body), 4);
    }
}

// Extends the face's surface over the face's parameter box when the box
// runs past the surface's range; false when extending fails. An extended
// B-surface that intersects itself is cut back to its former ranges.
bool cover_face_with_surface(FACE_s* face)
{
    node* surface = face->surface;
    interval u{}, v{};
    if (QTP_face_outside_surface(&u, &v, face) == 0) return true;
    QSU_p_space_info former{};
    const bool b_surface = type_of(surface) == B_SURFACE_nt;
    if (b_surface) QSU_p_space_data(&former, surface);
    if (CNS_extend_surface_uv(surface, u.low, u.high, v.low, v.high, true) == 1) return false;
    if (b_surface) {
        const int fault = GCH_run_check(module_name, "MND_replace_etol",
                                        [&](vector* at) { return GCH_check_surface(at, surface, 1); }, nullptr);
        if (fault == self_intersecting_patch) {
            int flag = 0;
            const CNS_temporary_geometry region(
                CNS_extract_surface_region(surface, former.u, former.v, &flag, DS_temporary, 0));
            auto* cut = reinterpret_cast<B_SURFACE_s*>(region.get());
            if (cut == nullptr || type_of(region.get()) != B_SURFACE_nt) return false;
            NURBS_SURF_s* data = cut->nurbs;
            cut->nurbs = nullptr;  // the region is temporary: nothing to log
            GDS_set_b_surface_nurbs(reinterpret_cast<B_SURFACE_s*>(surface), data);
        }
    }
    GDS_change(surface, GDS_change_shape);
    return true;
}

// Removes the provisional points of the body on every way out.
class provisional_points_scope {
public:
    explicit provisional_points_scope(BODY_s* body) : body_(body) {}
    ~provisional_points_scope()
    {
        if (body_ == nullptr) return;
        ERR_protect(
            [&] {
                MND__remove_provisional_points(body_);
                return 0;
            },
            [](const ERR_record&) { return 0; });
    }
    provisional_points_scope(const provisional_points_scope&) = delete;
    provisional_points_scope& operator=(const provisional_points_scope&) = delete;

private:
    BODY_s* body_;
};

}  // namespace

void MND__record_edge(const MND_outputs& out, EDGE_s* edge, int code, LIST_s* detached)
{
    if (code == MND_edge_fits) return;
    if (code == MND_edge_rebuilt) {
        LIS_append_pointer(list_of(out.mended_edges, LIS_pointer_type), edge);
        for (int i = 1; detached != nullptr && i <= detached->list_length; ++i)
            LIS_append_pointer(list_of(out.replaced_geometry, LIS_pointer_type), LIS_pointer_at(detached, i));
        return;
    }
    LIS_append_pointer(list_of(out.failed_edges, LIS_pointer_type), edge);
    LIS_append_integer(list_of(out.edge_codes, LIS_integer_type), code);
}

void MND__record_vertex(const MND_outputs& out, VERTEX_s* vertex, int code, LIST_s* detached)
{
    if (code == MND_vertex_fits) return;
    if (code == MND_vertex_new_point) {
        LIS_append_pointer(list_of(out.mended_vertices, LIS_pointer_type), vertex);
        for (int i = 1; detached != nullptr && i <= detached->list_length; ++i)
            LIS_append_pointer(list_of(out.replaced_geometry, LIS_pointer_type), LIS_pointer_at(detached, i));
        return;
    }
    LIS_append_pointer(list_of(out.failed_vertices, LIS_pointer_type), vertex);
    LIS_append_integer(list_of(out.vertex_codes, LIS_integer_type), code);
}

bool MND_mend_entities(const MND_outputs& out, LIST_s* entities, const box& mending_box, bool force)
{
    if (entities == nullptr || entities->list_length == 0) return true;
    const MND_options options{mending_box, force};
    node* first = LIS_pointer_at(entities, 1);
    BODY_s* body = type_of(first) == BODY_nt ? reinterpret_cast<BODY_s*>(first) : MOD_body_of_topol(first);
    if (body == nullptr) return false;
    const provisional_points_scope provisional(body);
    const int failed_before = failures(out);
    LIST_s* deferred = LIS_create(LIS_pointer_type, LIS_temporary);
    if (type_of(first) == BODY_nt) {
        if (force) LOP_merge_body(body, false);
        MND__init_body(body);
        mend_body(out, deferred, body, options);
        clear_face_tolerances(body);
    } else {
        MND__init_body(body);
        mend_edge_list(out, deferred, entities, body, options);
    }
    bool result = true;
    if (failures(out) != failed_before) {
        for (int i = 1; i <= deferred->list_length; ++i)
            MND__record_vertex(out, reinterpret_cast<VERTEX_s*>(LIS_pointer_at(deferred, i)), MND_vertex_failed,
                               nullptr);
        result = false;
    } else if (deferred->list_length > 0) {
        MND__mend_deferred_vertices(out, deferred, force);
        result = failures(out) == failed_before;
        MND__add_singular_vertices(body);
    }
    LIS_free(deferred);
    if (result) {
        MND__rebox_body(body);
        // Shells that cannot be oriented leave the body unsound.
        if (!MND__orient_shells(body)) result = false;
        MND__delete_stray_geometry(body);
    }
    return result;
}

int MND_replace_etol(EDGE_s* edge, bool keep_vertices, bool reuse)
{
    if (edge->tolerance == NULL_DOUBLE) return 1;
    if (MND__near_tangent(edge)) return 3;
    box b{};
    if (BOX_topol_item(&b, as_node(edge), 0) != 0) {
        ERR_report(module_name, file_label, "MND_replace_etol", ERR_warning, 0, "Failed to box $=node, use size box",
                   as_node(edge));
        b = RES_size_box();
    } else {
        for (interval* i : {&b.x, &b.y, &b.z}) {
            const double mid = 0.5 * (i->low + i->high);
            const double half = i->high - i->low;
            i->low = mid - half;
            i->high = mid + half;
        }
    }
    const MND_options options{b, true};
    LIST_s* detached = LIS_create(LIS_pointer_type, LIS_temporary);
    int result = 0;
    const auto finish = [&](int answer) {
        MND__clear_accuracy(edge);
        for (int i = 1; i <= detached->list_length; ++i) MOD_delete_unowned_geom(LIS_pointer_at(detached, i));
        LIS_free(detached);
        return answer;
    };
    if (!(reuse && MND__use_old_sp_curve(edge))) {
        const int code = MND__edge(detached, edge, options);
        if (code >= 2) return finish(code == MND_edge_projection_failed ? 2 : 4);
    }
    if (!clear_edge_tolerance(edge)) {
        ERR_report(module_name, file_label, "MND_replace_etol", ERR_mild_internal, 0, "Failed to set tol on $=node",
                   as_node(edge));
        return finish(4);
    }
    if (!keep_vertices) {
        VERTEX_s* v0 = start_vertex(edge);
        VERTEX_s* v1 = end_vertex(edge);
        for (VERTEX_s* v : {v0, v1 == v0 ? nullptr : v1}) {
            if (v == nullptr || has_tolerant_edge(v)) continue;
            // The points the vertices give up are not rebuilding's: they
            // stay detached, as the mending of a body hands them back.
            LIST_s* given_up = LIS_create(LIS_pointer_type, LIS_temporary);
            const int code = MND__vertex(given_up, v, options);
            LIS_free(given_up);
            if (code > MND_vertex_fits) return finish(4);
            if (v->tolerance != NULL_DOUBLE && MOD_set_vertex_tol(v, NULL_DOUBLE) != MOD_tol_done) {
                ERR_report(module_name, file_label, "MND_replace_etol", ERR_mild_internal, 0,
                           "Failed to set tol on $=node", as_node(v));
                return finish(4);
            }
        }
        for (HALFEDGE_s* h : halfedges_of(edge)) {
            FACE_s* face = h->loop == nullptr ? nullptr : h->loop->face;
            if (face == nullptr || face->surface == nullptr) continue;
            if (!cover_face_with_surface(face)) {
                ERR_report(module_name, file_label, "MND_replace_etol", ERR_mild_internal, 0,
                           "Failed to extend surface on $=node", as_node(face));
                return finish(4);
            }
        }
    }
    return finish(result);
}

bool MND_process_sps(EDGE_s* edge)
{
    if (edge->tolerance == NULL_DOUBLE) return true;
    // An edge none of whose halfedges carries a curve is reported with the
    // failures; curves only on halfedges outside loops leave nothing to do.
    const bool carried = any_halfedge_curve(edge);
    bool result = carried;
    bool failed = false;
    for (HALFEDGE_s* h : halfedges_of(edge)) {
        if (!result) break;
        if (h->loop == nullptr || h->loop->face == nullptr || h->curve == nullptr) continue;
        node* surface = h->loop->face->surface;
        node* basis = type_of(h->curve) == TRIMMED_CURVE_nt ? reinterpret_cast<TRIMMED_CURVE_s*>(h->curve)->basis_curve
                                                             : h->curve;
        if (type_of(basis) != SP_CURVE_nt) continue;
        auto* sp = reinterpret_cast<SP_CURVE_s*>(basis);
        if (sp->surface == surface || surface == nullptr) continue;
        if (COI_duplicate_surface(sp->surface, surface, NULL_DOUBLE)) {
            // The SP-curve moves onto the face's own surface, and its record
            // in the old surface's ring of geometric owners moves with it:
            // the old surface is then unused and can go.
            node* old_surface = sp->surface;
            MOD_detach_geometric_owner(old_surface, as_node(sp));
            DS_log_if_old(as_node(sp));
            sp->surface = surface;
            if (!ring_lists_owner(surface, as_node(sp))) MOD_attach_geometric_owner(surface, as_node(sp));
            if (MOD_part_of_entity(old_surface) == MOD_part_of_entity(as_node(edge))) MOD_delete_unowned_geom(old_surface);
            continue;
        }
        if (!any_halfedge_curve(edge)) {
            ERR_report(module_name, file_label, "MND_process_sps", ERR_warning, 0, "Edge $=node has lost geometry",
                       as_node(edge));
            result = false;
            failed = true;
            break;
        }
        const DS_temp_scope frame;
        node* copy = GDS_copy_with_dependents(h->curve, 3);
        const double old_tolerance = edge->tolerance;
        MOD_release_geometry(as_node(h), true);
        // An edge of two halfedges only one of which lies in a loop keeps
        // the copy as its own curve, running with the edge.
        const std::vector<HALFEDGE_s*> ring = halfedges_of(edge);
        const bool one_sided = ring.size() == 2 && ((ring[0]->loop != nullptr) != (ring[1]->loop != nullptr));
        if (one_sided) {
            node* own = GDS_copy_with_dependents(copy, 3);
            if (h->sense == '-') GDS_flip_sense(own);
            GDS_make_permanent(own);
            MOD_attach_geometry(as_node(edge), own, 3);
        }
        const double tol = old_tolerance == NULL_DOUBLE ? 0.5 * RES_session_linear() : old_tolerance;
        if (MOD_set_edge_tol(nullptr, edge, tol, false, true, false) == MOD_tol_done) continue;
        if (one_sided) {
            // The curve goes back to the halfedge.
            MOD_release_geometry(as_node(edge), true);
            GDS_make_permanent(copy);
            MOD_attach_geometry(as_node(h), copy, 3);
            result = false;
            failed = true;
            break;
        }
        double largest = 0.0;
        bool measured = false;
        bool sense = true;
        tol_cvec ts{}, te{};
        tol_bounded_curve edge_piece{};
        if (QTP_tol_bcurve_of_edge(&edge_piece, &sense, &ts, &te, edge, true) != nullptr && edge_piece.start != nullptr) {
            cvec s{}, e{};
            CNS_bound_whole_curve(&s, &e, copy);
            tol_cvec cs{s.curve, s.pvec, s.t, tol, null_vector}, ce{e.curve, e.pvec, e.t, tol, null_vector};
            tol_bounded_curve copy_piece{&cs, &ce, tol};
            const DIS_deviation_options o{sp_samples, sp_tolerance_factor * tol, 0.0, false, false};
            DIS_deviation* chain = DIS_curve_deviation(&copy_piece, &edge_piece, &o);
            if (chain != nullptr && chain->status == DIS_dev_sampled && chain->kind_1 == DIS_piece_length) {
                measured = true;
                for (DIS_deviation* d = chain; d != nullptr; d = d->next)
                    for (int i = 0; i < d->n_samples; ++i) largest = std::max(largest, d->samples[i].distance);
            }
            if (chain != nullptr) DIS_free_deviation(chain);
        }
        if (!measured) {
            GDS_make_permanent(copy);
            if (MOD_attach_geometry(as_node(h), copy, 3) != MOD_done) result = false;
            failed = failed || !result;
            continue;
        }
        const double raised = sp_raise_factor * std::max(tol, largest);
        ERR_report(module_name, file_label, "MND_process_sps", ERR_mild_internal, 0,
                   "Attempting to raise tolerance of edge by a factor of $f to $f", raised / tol, raised);
        if (MOD_set_edge_tol(nullptr, edge, raised, false, true, false) != MOD_tol_done) {
            result = false;
            failed = true;
            break;
        }
        for (VERTEX_s* v : {start_vertex(edge), end_vertex(edge) == start_vertex(edge) ? nullptr : end_vertex(edge)})
            if (v != nullptr && CNS_fit_vertex(v) == 2) result = false;
        failed = failed || !result;
    }
    if (failed || !carried)
        ERR_report(module_name, file_label, "MND_process_sps", ERR_severe, 0, "Failed to process all SP-curves correctly");
    return result;
}
