// MND_UTILS: the services the mending steps share: replacing an entity's
// geometry while collecting what was detached, attaching a curve to an
// edge, taking over an edge's own SP-curve, trimming a curve to an edge's
// vertices, relaxing points onto curves and surfaces, bounding curves, the
// two mending marks, and settling the alternates edge mending leaves.
//
// Invariants:
//  - every geometry detached from an entity is either collected in the
//    caller's list or, for a provisional point, deleted at once; a shared
//    exact curve only loses this edge's link and is never collected;
//  - a refused trim changes nothing;
//  - an alternate that cannot be decided is never attached.
#include "kernel/check/mnd.h"
#include "kernel/check/mnd_topology.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/mod_services.h"
#include "kernel/geometry/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/icc.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/model/mod.h"
#include "kernel/solve/rel.h"

#include <cmath>
#include <vector>

namespace {

using namespace mnd_topology;

constexpr const char* module_name = "MND";
constexpr const char* file_label = "MND_UTILS";
// Faces of a near-tangent edge meet within this angle (radians).
constexpr double near_tangent_angle = 0.045;

// Applies fn to each halfedge of the edge's ring, or at the vertex, until
// it answers true.
template <class Fn>
bool any_halfedge_of_edge(const EDGE_s* edge, Fn&& fn)
{
    // The ring is copied into a vector before the first call, so `fn` may change links without
    // upsetting the walk.
    for (HALFEDGE_s* h : halfedges_of(edge))
        if (fn(h)) return true;
    return false;
}
template <class Fn>
bool any_halfedge_at_vertex(const VERTEX_s* vertex, Fn&& fn)
{
    for (HALFEDGE_s* h : halfedges_at(vertex))
        if (fn(h)) return true;
    return false;
}

// A missing end vertex counts as not tolerant, so an edge without vertices is not trimmed by
// `MND__replace_geometry`.
bool has_tolerant_vertex(const EDGE_s* edge)
{
    const VERTEX_s* a = end_vertex(edge);
    const VERTEX_s* b = start_vertex(edge);
    return (a != nullptr && a->tolerance != NULL_DOUBLE) || (b != nullptr && b->tolerance != NULL_DOUBLE);
}

// The end point of the trimmed version at a vertex: the foot of its point
// on the curve, or the curve's own end when relaxation fails, either within
// half `RES_linear` plus the vertex tolerance of the vertex point.
bool trimmed_end(vector* out, const VERTEX_s* vertex, node* curve, bool at_end)
{
    if (vertex == nullptr || vertex->point == nullptr) return false;
    const vector p = vertex->point->pvec;
    // A vertex with tolerance 0.01 allows 0.01 plus half `RES_linear`; one with a null tolerance
    // allows half the session precision plus half `RES_linear`.
    const double reach = 0.5 * RES_linear() + tolerance_or_default(vertex->tolerance);
    cvec foot{};
    if (MND__point_on_curve(&foot, p, curve)) {
        // A foot that was found but lies too far away is a refusal; the curve's own end is tried
        // just when no foot was found.
        if (length_of(foot.pvec - p) > reach) return false;
        *out = foot.pvec;
        return true;
    }
    cvec s{}, e{};
    CNS_bound_whole_curve(&s, &e, curve);
    const vector own = at_end ? e.pvec : s.pvec;
    // A null x means the curve gave no end point on this side, so there is nothing to measure.
    if (own.x == NULL_DOUBLE || length_of(own - p) > reach) return false;
    *out = own;
    return true;
}

}  // namespace

std::vector<EDGE_s*> MND__edges_of(BODY_s* body)
{
    // The body's own edge chain is used if it has one, else the chains of its shells. The result
    // is a copy, so callers may change edges while they go through it.
    return body_chain<EDGE_s>(
        body, [](auto* holder) { return holder->edge; }, "MND__edges_of", "edge chain does not end");
}

// ---------------------------------------------------------------------------
// Marks
// ---------------------------------------------------------------------------

MND_accuracy* MND__set_accuracy(EDGE_s* edge, unsigned char status, node* alternate)
{
    // An existing record is reused, so an edge carries one accuracy mark. Both fields are
    // overwritten, and a former alternate is neither deleted nor kept here: a caller that still
    // needs it must fetch it first.
    auto* record = static_cast<MND_accuracy*>(DS_find_ephemeral(edge, MND_accuracy_eph_class));
    if (record == nullptr) {
        record = static_cast<MND_accuracy*>(DS_alloc(static_cast<int>(sizeof(MND_accuracy)), 2, nullptr));
        DS_attach_ephemeral(edge, record, MND_accuracy_eph_class);
    }
    record->status = status;
    record->alternate = alternate;
    return record;
}

void MND__clear_accuracy(EDGE_s* edge)
{
    if (edge == nullptr) return;
    // An alternate never attached goes with the mark.
    if (const MND_accuracy* a = MND__accuracy_of(edge); a != nullptr && a->alternate != nullptr &&
                                                       DS_node_permanence(a->alternate) == DS_permanent &&
                                                       GDS_count_owners(a->alternate) == 0)
        MOD_delete_unowned_geom(a->alternate);
    // This comes last because `a` points into the record being freed. An alternate that has gained
    // an owner is not deleted, just forgotten with the mark.
    DS_free_any_ephemeral(edge, MND_accuracy_eph_class);
}

MND_accuracy* MND__accuracy_of(const EDGE_s* edge)
{
    // Null stands both for a null edge and for an edge without a mark; `settled` reads either as
    // settled.
    return edge == nullptr ? nullptr : static_cast<MND_accuracy*>(DS_find_ephemeral(edge, MND_accuracy_eph_class));
}

void MND__mark_data(POINT_s* point)
{
    // Marking twice is harmless: the second call leaves the first record in place.
    if (point == nullptr || MND__is_provisional(point)) return;
    auto* record = static_cast<MND_data*>(DS_alloc(static_cast<int>(sizeof(MND_data)), 2, nullptr));
    record->zero = 0;
    record->node_type = DS_node_type(point);
    DS_attach_ephemeral(point, record, MND_data_eph_class);
}

void MND__unmark_data(POINT_s* point)
{
    if (point != nullptr) DS_free_any_ephemeral(point, MND_data_eph_class);
}

bool MND__is_provisional(const POINT_s* point)
{
    // The presence of the record is the whole test; its fields are not read.
    return point != nullptr && DS_find_ephemeral(point, MND_data_eph_class) != nullptr;
}

// ---------------------------------------------------------------------------
// Points on curves and surfaces, bounded curves
// ---------------------------------------------------------------------------

bool MND__point_on_curve(cvec* foot, vector point, node* curve)
{
    *foot = cvec{nullptr, null_vector, NULL_DOUBLE};
    if (curve == nullptr) return false;
    // For a trimmed curve the foot is sought on the basis curve, so it may lie outside the trimmed
    // range. That lets `MND__trimmed_version` trim afresh to the vertices.
    node* target = type_of(curve) == TRIMMED_CURVE_nt ? reinterpret_cast<TRIMMED_CURVE_s*>(curve)->basis_curve : curve;
    REL_cu_est_s estimate{};
    REL_est_parm_on_curve(&estimate, target, point);
    int code = 0;
    cvec out{};
    // The estimate is relaxed to an orthogonal foot. On failure `foot` keeps the null values set
    // at the top, so a caller never sees a half-relaxed point.
    if (!REL_to_curve(&out, &code, REL_orthogonal, &estimate, 0)) return false;
    *foot = out;
    return true;
}

bool MND__point_on_surface(svec* foot, vector point, node* surface)
{
    *foot = svec{};
    foot->pvec = null_vector;
    // The null point is set before this test, so every failure leaves `foot` with a null position.
    if (surface == nullptr) return false;
    REL_su_est_s estimate{};
    REL_est_parms_on_surface(&estimate, surface, point, 0, NULL_DOUBLE);
    int status = 0;
    svec out{};
    if (!REL_to_surface(&out, &status, REL_orthogonal, &estimate)) return false;
    *foot = out;
    return true;
}

// Gives a piece of the curve with two ends, which the result refers to through the caller's
// `start` and `end`; both must outlive it. A trimmed curve keeps its own ends, and a curve of
// class 3 at either end is cut by the mending box. A null pair means there is no curve or no piece
// was found in the box.
bounded_curve MND__bcurve_of_curve(cvec* start, cvec* end, node* curve, const box& mending_box)
{
    if (curve == nullptr) return {nullptr, nullptr};
    if (type_of(curve) == TRIMMED_CURVE_nt)
        return QCU_trimmed_curve_bcurve(start, end, reinterpret_cast<TRIMMED_CURVE_s*>(curve));
    QCU_p_space_class p_space{};
    p_space.start = 0;
    p_space.end = 0;
    QCU_classify_p_space(&p_space, curve);
    if (p_space.start != 3 && p_space.end != 3) return CNS_bound_whole_curve(start, end, curve);
    // The reference of a march: any point of the curve.
    cvec reference{};
    QCU_any_cvec(&reference, curve);
    // A line is passed without a reference; other curves need the point found above.
    const int found = CNS_boxed_curve({start, end, curve, mending_box,
                                       type_of(curve) == LINE_nt ? nullptr : &reference, 0});
    if (found != CNS_boxed_found) return {nullptr, nullptr};
    return {start, end};
}

// ---------------------------------------------------------------------------
// Trimming and replacing geometry
// ---------------------------------------------------------------------------

node* MND__trimmed_version(node* curve, EDGE_s* edge)
{
    // The curve's end belongs to the first halfedge's vertex and its start to the other
    // halfedge's. An edge lacking either vertex, or its point, gets no trimmed version.
    VERTEX_s* v1 = end_vertex(edge);
    VERTEX_s* v0 = start_vertex(edge);
    vector at_end{}, at_start{};
    if (!trimmed_end(&at_end, v1, curve, true)) return nullptr;
    // On a closed edge both ends are the same vertex, so one foot serves for both and the two ends
    // agree exactly.
    if (v0 == v1)
        at_start = at_end;
    else if (!trimmed_end(&at_start, v0, curve, false))
        return nullptr;
    // Both ends have been accepted by now, so a refusal above has created nothing that would need
    // deleting.
    TRIMMED_CURVE_s* trimmed = GDS_create_trimmed_curve(curve, at_start, at_end, NULL_DOUBLE, NULL_DOUBLE, 3);
    if (trimmed == nullptr) return nullptr;
    QCU_trimmed_curve_start_t(trimmed);
    QCU_trimmed_curve_end_t(trimmed);
    return as_node(trimmed);
}

// Works in four steps: trim the new curve if an end vertex is tolerant, take the old geometry off,
// attach the new, and hand the old to the caller. Nothing is handed over before the attach has
// succeeded, because until then the old geometry may have to go back.
bool MND__replace_geometry(LIST_s* detached, node* entity, node* geometry)
{
    // What was taken off, to go back when the new geometry is refused.
    struct taken {
        node* holder;
        node* geometry;
        bool collect;
    };
    std::vector<taken> off;
    node* vertex_point = nullptr;
    if (type_of(entity) == EDGE_nt) {
        auto* edge = reinterpret_cast<EDGE_s*>(entity);
        // Trimming comes before any detaching, so a curve that cannot reach the vertices leaves
        // the edge as it was.
        if (has_tolerant_vertex(edge)) {
            node* trimmed = MND__trimmed_version(geometry, edge);
            if (trimmed == nullptr) {
                ERR_report(module_name, file_label, "MND__replace_geometry", ERR_warning, 0,
                           "Failed to trim $=node to $=node", geometry, entity);
                return false;
            }
            geometry = trimmed;
        }
        if (edge->tolerance == NULL_DOUBLE) {
            node* old = edge->curve;
            // Another edge on the same curve means it is still in use. It is recorded so that it
            // can be put back, but not collected, or the caller might delete it under the other
            // edge.
            const bool shared = edge->next_on_curve != nullptr;
            if (old != nullptr && MOD_unattach_geometry(entity, true) == MOD_done) off.push_back({entity, old, !shared});
        } else {
            // A tolerant edge may still carry a curve of its own beside its
            // fins' curves: it goes too, or the edge could take no new one.
            if (node* old = edge->curve; old != nullptr) {
                const bool shared = edge->next_on_curve != nullptr;
                if (MOD_unattach_geometry(entity, true) == MOD_done) off.push_back({entity, old, !shared});
            }
            // The halfedge in a loop first.
            HALFEDGE_s* first = edge->halfedge;
            // If the first halfedge is in no loop, the walk starts from its neighbour, so a
            // halfedge that bounds a face gives up its curve first.
            if (first != nullptr && first->loop == nullptr && first->other != nullptr) first = first->other;
            // A ring of one halfedge points to itself; the null second entry keeps it from being
            // handled twice.
            for (HALFEDGE_s* h : {first, first == nullptr || first->other == first ? nullptr : first->other}) {
                if (h == nullptr || h->curve == nullptr) continue;
                node* old = h->curve;
                if (MOD_unattach_geometry(as_node(h), true) == MOD_done) off.push_back({as_node(h), old, true});
            }
        }
    } else if (type_of(entity) == VERTEX_nt) {
        auto* vertex = reinterpret_cast<VERTEX_s*>(entity);
        POINT_s* old = vertex->point;
        if (old != nullptr) {
            if (MND__is_provisional(old)) {
                // The mark must go before the release, which may delete the point. A provisional
                // point is not recorded in `off`, so a refused attach does not bring it back.
                MND__unmark_data(old);
                MOD_release_geometry(entity, true);
            } else if (MOD_detach_entity_geometry(entity, true) == 1) {
                vertex_point = as_node(old);
                // The point is already detached, so it is not flagged for collection, which would
                // detach it again. It is listed here for putting back, and `vertex_point` takes it
                // to the caller.
                off.push_back({entity, vertex_point, false});
            }
        }
    }
    // An entity that is neither edge nor vertex comes straight here with nothing taken off, so it
    // must have room for the new geometry.
    if (MOD_attach_geometry(entity, geometry, 3) != MOD_done) {
        for (const taken& t : off) MOD_attach_geometry(t.holder, t.geometry, 3);
        return false;
    }
    // The vertex's old point, detached already, goes to the caller.
    if (vertex_point != nullptr && detached != nullptr) LIS_append_pointer(detached, vertex_point);
    // Collected geometry leaves the body: the caller owns it, and the tidy
    // step must not meet it.
    for (const taken& t : off) {
        if (!t.collect) continue;
        // Unattaching cut the link to the entity; this takes the geometry out of the body as well.
        MOD_detach_geometry(t.geometry, true);
        if (detached != nullptr) LIS_append_pointer(detached, t.geometry);
    }
    return true;
}

bool MND__attach_curve_to_edge(EDGE_s* edge, node* curve)
{
    // Whatever a tolerant edge holds is released first, to make room for the curve. Unlike
    // `MND__replace_geometry`, nothing is trimmed or kept for the caller, so the curve must
    // already suit the edge's vertices.
    if (edge->tolerance != NULL_DOUBLE) MOD_release_geometry(as_node(edge), true);
    if (MOD_attach_geometry(as_node(edge), curve, 3) == MOD_done) return true;
    ERR_report(module_name, file_label, "attach_curve_to_edge", ERR_mild_internal, 0, "Failed to attach $=node to $=node",
               curve, as_node(edge));
    return false;
}

// ---------------------------------------------------------------------------
// Tolerant edges
// ---------------------------------------------------------------------------

bool MND__near_tangent(EDGE_s* edge)
{
    // Picks the first halfedge that lies in a loop and runs with sense '+', then compares its face
    // with that of the next halfedge in the ring.
    HALFEDGE_s* h = nullptr;
    any_halfedge_of_edge(edge, [&](HALFEDGE_s* x) {
        if (x->loop == nullptr || x->sense != '+') return false;
        h = x;
        return true;
    });
    // An edge with no such halfedge, or with a single halfedge, has no pair of faces to compare
    // and is not near-tangent.
    if (h == nullptr || h->other == nullptr || h->other == h) return false;
    double tolerance = NULL_DOUBLE;
    bool agreement = false;
    // The angle limit of 0.045 radians is about 2.6 degrees. The tolerance and agreement it
    // returns are not used; the yes or no is the answer.
    return QTP_smooth_edge(&tolerance, &agreement, h, h->other, NULL_DOUBLE, near_tangent_angle, false);
}

// Turns the curve of one halfedge into the curve of the edge itself. It finds the simplest piece,
// traces it to its halfedge, checks it against the surface where two faces meet, and moves either
// a simplified trimmed curve or the original over to the edge.
bool MND__use_old_sp_curve(EDGE_s* edge)
{
    bool in_face = false;
    int faces = 0;
    // Answering false makes the walk visit the whole ring. `faces` counts halfedges in loops, so a
    // seam lying twice in one face counts as 2.
    any_halfedge_of_edge(edge, [&](HALFEDGE_s* h) {
        if (h->loop != nullptr) {
            in_face = true;
            ++faces;
        }
        return false;
    });
    if (!in_face) return false;
    bool sense = true;
    cvec start{}, end{};
    const bounded_curve piece = QTP_simplest_bcurve_of_edge(&sense, &start, &end, edge, true);
    if (piece.start == nullptr || piece.end == nullptr || piece.start->curve == nullptr) return false;
    // The halfedge the piece came from: the one whose curve it is.
    HALFEDGE_s* source = nullptr;
    any_halfedge_of_edge(edge, [&](HALFEDGE_s* h) {
        if (h->curve == nullptr) return false;
        // The piece may name the basis of a trimmed curve instead of the trimmed curve itself, so
        // either match identifies the halfedge.
        const node* basis = type_of(h->curve) == TRIMMED_CURVE_nt
                                ? reinterpret_cast<TRIMMED_CURVE_s*>(h->curve)->basis_curve
                                : h->curve;
        if (h->curve != piece.start->curve && basis != piece.start->curve) return false;
        source = h;
        return true;
    });
    if (source == nullptr) return false;
    // The piece is tested against the surface in both directions, and both must pass. Copies are
    // handed over, so the ends of `piece` stay as they are for the steps below. An edge with one
    // face skips the test.
    if (faces >= 2 && source->loop != nullptr && source->loop->face != nullptr) {
        node* surface = source->loop->face->surface;
        cvec s = *piece.start, e = *piece.end;
        if (!COI_cvecs_surface_apprx(&s, &e, surface)) return false;
        cvec rs = *piece.end, re = *piece.start;
        if (!COI_cvecs_surface_apprx(&rs, &re, surface)) return false;
    }
    // A halfedge of sense '-' runs against its edge, so its curve must be turned before the edge
    // can take it.
    const bool reversed = source->sense == '-';
    bool attached = false;
    if (node* simpler = CNS_simplified_curve(piece.start->curve, 3)) {
        cvec s{simpler, piece.start->pvec, NULL_DOUBLE}, e{simpler, piece.end->pvec, NULL_DOUBLE};
        // Swapping the ends gives the trimmed curve the edge's direction: a piece from P to Q on a
        // '-' halfedge is trimmed from Q to P.
        if (reversed) std::swap(s, e);
        TRIMMED_CURVE_s* trimmed = nullptr;
        if (QCU_make_trimmed_curve(&trimmed, &s, &e, 3) != 0 || trimmed == nullptr) return false;
        // The halfedge lets go of its curve only once the replacement exists; a failed trim above
        // leaves it in place.
        MOD_release_geometry(as_node(source), true);
        attached = MND__attach_curve_to_edge(edge, as_node(trimmed));
    } else {
        // The pointer is saved first, since the halfedge no longer leads to the curve once it is
        // unattached.
        node* own = source->curve;
        if (MOD_unattach_geometry(as_node(source), true) != MOD_done) return false;
        // Other geometry still built on the curve keeps it as it is: the
        // edge takes a copy, which alone may be reversed.
        if (GDS_count_owners(own) > 0) {
            node* copy = GDS_copy_with_dependents(own, 3);
            MOD_delete_unowned_geom(own);
            own = copy;
        }
        if (reversed) GDS_flip_sense(own);
        attached = MND__attach_curve_to_edge(edge, own);
    }
    // Status 1 without an alternate lets `MND__resolve_alternates` use this edge as a fixed
    // reference for its neighbours.
    MND__set_accuracy(edge, 1, nullptr);
    return attached;
}

// ---------------------------------------------------------------------------
// Alternates
// ---------------------------------------------------------------------------

namespace {

bool settled(const EDGE_s* edge)
{
    const MND_accuracy* a = MND__accuracy_of(edge);
    // A settled edge may still carry an alternate; `MND__resolve_alternates` counts such an edge
    // as pending.
    return a == nullptr || a->status == 1;
}

node* alternate_of(const EDGE_s* edge)
{
    const MND_accuracy* a = MND__accuracy_of(edge);
    return a == nullptr ? nullptr : a->alternate;
}

// 0 the pieces do not meet, 1 they meet, anything else undecided.
int meets(node* a, node* b, const box& region)
{
    // The bounded curves refer to these four, so they must live until the intersection is done.
    cvec as{}, ae{}, bs{}, be{};
    const bounded_curve pa = MND__bcurve_of_curve(&as, &ae, a, region);
    const bounded_curve pb = MND__bcurve_of_curve(&bs, &be, b, region);
    // A null curve, or one without a piece in the region, gives -1. That is neither 0 nor 1, so
    // the caller takes no decision from it.
    if (pa.start == nullptr || pb.start == nullptr) return -1;
    const DS_temp_scope frame;
    ICC_result results{};
    return ICC_intersect_bcurves(&results, pa, pb, nullptr, region, nullptr);
}

}  // namespace

// Spreads decisions outwards from settled edges that have no alternate. If A is fixed, B touches A
// and C touches just B, the first pass can decide B against A and the second C against B. Each
// decision removes an alternate and passes take up just newly decided edges, so the work ends.
// Edges that no neighbour decides keep their alternate.
void MND__resolve_alternates(BODY_s* body, const MND_options& options)
{
    std::vector<EDGE_s*> collected;
    bool pending = false;
    MND__for_each_edge(body, [&](EDGE_s* e) {
        if (!settled(e)) return;
        if (alternate_of(e) == nullptr)
            collected.push_back(e);
        else
            pending = true;
    });
    // Without a pending edge there is nothing to choose, and without a fixed one nothing to choose
    // by.
    if (!pending || collected.empty()) return;

    LIST_s* detached = LIS_create(LIS_pointer_type, LIS_temporary);
    while (!collected.empty()) {
        std::vector<EDGE_s*> next_pass;
        for (EDGE_s* e : collected) {
            for (VERTEX_s* vertex : {start_vertex(e), end_vertex(e)}) {
                if (vertex == nullptr) continue;
                // E's halfedge at the vertex.
                HALFEDGE_s* own = nullptr;
                any_halfedge_at_vertex(vertex, [&](HALFEDGE_s* h) {
                    if (h->edge != e || h->loop == nullptr) return false;
                    own = h;
                    return true;
                });
                any_halfedge_at_vertex(vertex, [&](HALFEDGE_s* h) {
                    EDGE_s* m = h->edge;
                    if (m == nullptr || m == e || h->loop == nullptr) return false;
                    // Halfedges of the other sense are passed over. If `e` has no halfedge in a
                    // loop at this vertex, there is no sense to compare and all are considered.
                    if (own != nullptr && h->sense != own->sense) return false;
                    node* alternate = alternate_of(m);
                    if (alternate == nullptr) return false;
                    node* current = m->curve;
                    // An edge without a curve of its own may have one on its halfedge. If both are
                    // null, `meets` answers -1 and the edge stays undecided.
                    if (current == nullptr && h->curve != nullptr) current = h->curve;
                    const int with_current = meets(e->curve, current, options.mending_box);
                    const int with_alternate = meets(e->curve, alternate, options.mending_box);
                    bool decided = false;
                    // A decision needs one curve to meet `e` and the other to miss it: 1 and 0
                    // keep the current curve, 0 and 1 bring in the alternate. With 1 and 1, 0 and
                    // 0 or an undecided answer, the edge waits for another neighbour.
                    if (with_current == 1 && with_alternate == 0) {
                        decided = true;
                    } else if (with_current == 0 && with_alternate == 1) {
                        // If the alternate is refused, the edge counts as undecided and keeps it.
                        decided = MND__replace_geometry(detached, as_node(m), alternate);
                    }
                    if (decided) {
                        MND_accuracy* a = MND__accuracy_of(m);
                        // Clearing it keeps the edge from being decided again and
                        // `MND__clear_accuracy` from considering that alternate for deletion.
                        if (a != nullptr) a->alternate = nullptr;
                        next_pass.push_back(m);
                    }
                    // Answering false goes on to the other halfedges, as one vertex may settle
                    // several edges.
                    return false;
                });
            }
        }
        collected.swap(next_pass);
    }
    // Replaced geometry is deleted after the last pass, when no more comparisons follow. List
    // positions start at 1.
    for (int i = 1; i <= detached->list_length; ++i) MOD_delete_unowned_geom(LIS_pointer_at(detached, i));
    LIS_free(detached);
}
