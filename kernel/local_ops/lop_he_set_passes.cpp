// The walker over the halfedge sets of a body's face sets and the passes
// that mark smoothness and install trial geometry (file label
// "LOP_OFFSET_UTILS").
//
// Invariants: a face set's class-4 set is visited before its boundary sets,
// and a face set that is a whole shell has none visited; between face sets
// and between boundary sets the walk stops once `state` is a failure while
// `stop_on_failure` is set; after every pass but `probe_smooth_vertices` the
// flag is clear. A node carrying a class-67 smoothness byte is not marked
// again; trial blocks are detached (never freed) as their geometry is
// installed; an edge curve is reversed at most once (its class-42 byte).
#include <cmath>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcu.h"
#include "kernel/intersect/coi.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "kernel/solve/rel.h"

namespace {

constexpr const char* file_label = "LOP_OFFSET_UTILS";
// Walks that reach this count simply end; no error is raised.
constexpr int ring_limit = 1000000;  // no set of a body holds more elements

node* as_node(const void* n) { return reinterpret_cast<node*>(const_cast<void*>(n)); }

// States 0 and 15 let the work go on whatever the flag says. With another state, say 4, the walk
// goes on while `stop_on_failure` is 0 and stops once it is set.
bool going_on(const replace_data* rd) { return rd->state == 0 || rd->state == 15 || !rd->stop_on_failure; }
bool stopped(const replace_data* rd) { return !going_on(rd); }

// NULL_DOUBLE marks an exact entity, which has no tolerance of its own; half the session's linear
// resolution stands in for it, so that exact and tolerant entities can be compared as numbers.
double tolerance_of(double tolerance) { return tolerance != NULL_DOUBLE ? tolerance : RES_session_linear() / 2; }

unsigned char* smoothness_byte(const void* n)
{
    return static_cast<unsigned char*>(DS_find_ephemeral(n, LOP_eph_smoothness));
}

// Does not look for a byte of the same class already on the node; the callers test for one first.
void attach_byte(void* n, int eph_class, unsigned char value)
{
    auto* byte = static_cast<unsigned char*>(DS_alloc(1, 2, nullptr));
    *byte = value;
    DS_attach_ephemeral(n, byte, eph_class);
}

// Asks only whether a record is attached, not whether its geometry is set; `trial_geometry` gives
// the geometry itself.
bool has_trial_geometry(const void* n) { return DS_find_ephemeral(n, LOP_eph_trial_geometry) != nullptr; }

// The halfedges of the set's elements in ring order, read before the pass
// changes anything (a pass may add elements at the end of the ring).
template <class Fn>
void for_each_element(HALFEDGE_SET_s* set, Fn&& fn)
{
    if (set == nullptr || set->tag == nullptr) return;
    SET_ELEMENT_TAG_s* first = set->tag;
    SET_ELEMENT_TAG_s* t = first;
    for (int guard = 0; guard < ring_limit; ++guard) {
        // The successor is read before `fn` runs, so `fn` may unlink the current element.
        SET_ELEMENT_TAG_s* next = t->forward;
        if (!fn(reinterpret_cast<HALFEDGE_s*>(t->node))) return;
        // If `fn` has given the set another head, `first` may no longer close the ring, so the
        // walk ends here rather than run round without meeting it.
        if (next == nullptr || next == first || set->tag != first) return;
        t = next;
    }
}

// Follows the chain of set tags hung on the node until one has bit 4 in its class, the chain ends,
// or it comes back to the first tag. A node in no set answers false.
bool carries_inside_element(const void* n)
{
    auto* first = static_cast<SET_ELEMENT_TAG_s*>(DS_find_ephemeral(n, LOP_eph_set_tags));
    SET_ELEMENT_TAG_s* t = first;
    for (int guard = 0; t != nullptr && guard < ring_limit; ++guard) {
        if ((t->class_ & 4) == 4) return true;
        t = t->next;
        if (t == first) break;
    }
    return false;
}

// Null both when there is no record and when the record holds no geometry.
node* trial_geometry(const void* n)
{
    const LOP_trial_record* r = LOP_get_trial_data(as_node(n));
    return r != nullptr ? r->geometry : nullptr;
}

// Declared ahead because this function and `mark_vertex_again` call each other.
void mark_vertex_smoothness(replace_data* rd, HALFEDGE_s* he, int first);

// Drops the vertex's byte and marks it again from the halfedge `he` at it.
void mark_vertex_again(replace_data* rd, VERTEX_s* vx, HALFEDGE_s* he, int first)
{
    // The old byte has to go first: `mark_vertex_smoothness` returns at once on a vertex that has
    // one.
    DS_free_any_ephemeral(vx, LOP_eph_smoothness);
    mark_vertex_smoothness(rd, he, first);
}

// `first` is 1 for a face set's class-4 set and 0 for its boundary sets, as `LOP__process_he_sets`
// passes it. A vertex with pending trial geometry is left unmarked.
void mark_vertex_smoothness(replace_data* rd, HALFEDGE_s* he, int first)
{
    VERTEX_s* vx = he != nullptr ? he->vertex : nullptr;
    if (vx == nullptr || smoothness_byte(vx) != nullptr || has_trial_geometry(vx)) return;
    // Stays false for every kind but 0, yet the byte is still attached: a byte of 0 means
    // "handled, not smooth", and no byte means "not handled".
    bool smooth = false;
    if (first) {
        // Several halfedges can end at one vertex; only the one the vertex points to handles it
        // here. A vertex that also touches halfedges outside the interior sets is left to the
        // boundary sets.
        if (vx->halfedge != he || vertex_outside_interior_sets(vx)) return;
        smooth = rd->kind == 0 && vertex_smooth_test(rd, vx, false);
    } else {
        const BODY_s* body = he->loop != nullptr && he->loop->face->shell != nullptr ? he->loop->face->shell->body : nullptr;
        const bool both_surfaced = he->loop != nullptr && he->loop->face->surface != nullptr && he->other != nullptr &&
                                   he->other->loop != nullptr && he->other->loop->face->surface != nullptr;
        // In this case an exact vertex is marked 0 without being tested; only a tolerant one goes
        // to the test. The other case tests both, with the last argument true.
        if ((body != nullptr && body->body_type != 3) || both_surfaced)
            smooth = vx->tolerance != NULL_DOUBLE && rd->kind == 0 && vertex_smooth_test(rd, vx, false);
        else
            smooth = rd->kind == 0 && vertex_smooth_test(rd, vx, true);
    }
    attach_byte(vx, LOP_eph_smoothness, smooth ? 1 : 0);
    if (smooth || LOP_tolerance_option(rd) == NULL_DOUBLE) return;
    const double kept = vx->tolerance;
    // Retry only if the option really widens the vertex. With an option of 1e-5 and a resolution
    // of 1e-8, a vertex at 5e-6 is retried and one at 1e-5 is not. This also ends the recursion,
    // since the nested call finds the tolerance already raised to the option.
    if (!(tolerance_of(kept) < LOP_tolerance_option(rd) - RES_linear())) return;
    if (MOD_set_vertex_tol(vx, LOP_tolerance_option(rd)) != MOD_tol_done) return;
    mark_vertex_again(rd, vx, he, first);
    const unsigned char* again = smoothness_byte(vx);
    // The wider tolerance is kept only if it made the vertex smooth. Otherwise the old value
    // returns, which may be NULL_DOUBLE and so make the vertex exact again.
    if (again == nullptr || *again == 0) MOD_set_vertex_tol(vx, kept);
}

void mark_edge_smoothness(replace_data* rd, HALFEDGE_s* he, int first)
{
    EDGE_s* edge = he->edge;
    // Both halfedges of an interior edge can be in the set; only the one the edge points to
    // handles it.
    if (edge == nullptr || (first && edge->halfedge != he)) return;
    if (smoothness_byte(edge) != nullptr || has_trial_geometry(edge)) return;
    // Read before the smoothness test, because the test may raise the edge's tolerance; the
    // comparison further down finds out whether it did.
    const double kept = tolerance_of(edge->tolerance);
    const bool smooth = rd->kind == 0 && LOP__smooth_edge(rd, edge->halfedge);
    attach_byte(edge, LOP_eph_smoothness, smooth ? 1 : 0);
    if (!smooth || !first || he->vertex == nullptr) return;
    if (!(edge->tolerance != NULL_DOUBLE && edge->tolerance > kept)) return;
    // The edge has grown, so an end vertex marked 0 earlier may now pass and is tested again.
    VERTEX_s* ends[2] = {he->vertex, he->other != nullptr ? he->other->vertex : nullptr};
    for (int k = 0; k < 2; ++k) {
        VERTEX_s* v = ends[k];
        // A closed edge has the same vertex at both ends; it is not marked twice.
        if (v == nullptr || (k == 1 && v == ends[0])) continue;
        const unsigned char* byte = smoothness_byte(v);
        if (byte != nullptr && *byte == 0 && !vertex_outside_interior_sets(v))
            mark_vertex_again(rd, v, v->halfedge, first);
    }
}

// The same choice of vertices as in `mark_vertex_smoothness`: in the interior set one halfedge
// speaks for each vertex, in a boundary set every halfedge's vertex is taken.
bool vertex_taken_here(const HALFEDGE_s* he, int first)
{
    VERTEX_s* vx = he->vertex;
    return vx != nullptr && (!first || (vx->halfedge == he && !vertex_outside_interior_sets(vx)));
}

// The relaxed point of `point` on the curve; false when relaxation fails.
bool relax_to_curve(cvec* out, node* curve, vector point)
{
    // Relaxation needs a starting parameter, so one is estimated first; without an estimate there
    // is nothing to relax from.
    REL_cu_est_s estimate{};
    if (REL_est_parm_on_curve(&estimate, curve, point) == nullptr) return false;
    int code = 0;
    return REL_to_curve(out, &code, REL_orthogonal, &estimate, 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// The walker
// ---------------------------------------------------------------------------

int LOP__process_he_sets(replace_data* rd, BODY_s* body, LOP_he_set_pass pass)
{
    int result = 0;
    for (REGION_s* r = body->region; r != nullptr; r = r->next)
        for (SHELL_s* sh = r->shell; sh != nullptr; sh = sh->next) {
            // Skips a shell that has front faces but nothing in `face`.
            if (sh->face == nullptr && sh->front_face != nullptr) continue;
            auto* head = static_cast<FACE_SET_s*>(DS_find_ephemeral(sh, LOP_eph_face_sets));
            FACE_SET_s* fs = head;
            // The outer loops are not broken out of: after a nonzero result or a stop they run on,
            // but this condition keeps any later shell from being worked on.
            for (int guard = 0; fs != nullptr && guard < ring_limit && result == 0 && going_on(rd); ++guard) {
                // Read before the passes run, so the walk does not depend on the face set's link
                // afterwards.
                FACE_SET_s* next = fs->next;
                // Only face sets with bit 1 in their class are worked on: class 5 would be, class
                // 4 would not.
                if ((fs->class_ & 1) == 1) {
                    HALFEDGE_SET_s* inside = LOP_find_he_set_of_class(fs, 4);
                    if (inside != nullptr) result = pass(rd, inside, 1);
                    if (!LOP__face_set_complete_shell(fs) && result == 0 && going_on(rd)) {
                        HALFEDGE_SET_s* start = LOP_find_he_set_of_class(fs, 8);
                        HALFEDGE_SET_s* b = start;
                        for (int k = 0; b != nullptr && k < ring_limit; ++k) {
                            result = pass(rd, b, 0);
                            if (result != 0 || stopped(rd)) break;
                            b = LOP_next_he_set_of_class(b);
                            if (b == start) break;
                        }
                    }
                }
                if (next == head) break;
                fs = next;
            }
        }
    // The probe's flag must outlast its own walk, so that the next pass runs under it; that pass
    // then clears it here.
    if (pass != probe_smooth_vertices) rd->stop_on_failure = 0;
    return result;
}

// Only reads the marks: the first vertex carrying a byte, whatever its value, sets the flag and
// ends the look through this set.
int probe_smooth_vertices(replace_data* rd, HALFEDGE_SET_s* set, int first)
{
    (void)first;
    for_each_element(set, [&](HALFEDGE_s* he) {
        if (he->vertex != nullptr && smoothness_byte(he->vertex) != nullptr) {
            rd->stop_on_failure = 1;
            return false;
        }
        return true;
    });
    return 0;
}

// True as soon as one halfedge round the vertex has no class-4 tag. A null vertex, or one whose
// halfedge has no edge, answers false.
bool vertex_outside_interior_sets(VERTEX_s* vx)
{
    if (vx == nullptr || vx->halfedge == nullptr || vx->halfedge->edge == nullptr) return false;
    for (HALFEDGE_s* h : LOP_halfedges_round_vertex(vx, true))
        if (!carries_inside_element(h)) return true;
    return false;
}

// ---------------------------------------------------------------------------
// Smoothness marks
// ---------------------------------------------------------------------------

int mark_smoothness_pass(replace_data* rd, HALFEDGE_SET_s* set, int first)
{
    for_each_element(set, [&](HALFEDGE_s* he) {
        // The vertex goes before the edge, because `mark_edge_smoothness` returns only to end
        // vertices that already carry a byte of 0.
        mark_vertex_smoothness(rd, he, first);
        mark_edge_smoothness(rd, he, first);
        return true;
    });
    return 0;
}

// ---------------------------------------------------------------------------
// Installing trial geometry
// ---------------------------------------------------------------------------

void flip_reversed_edge_curves(VERTEX_s* vx, POINT_s* new_point)
{
    // Must run while `vx` still has its old point, since the old and new chords of each edge are
    // compared.
    for (HALFEDGE_s* h : EUL__vertex_chain(vx, file_label, "flip_reversed_edge_curves")) {
        EDGE_s* edge = h->edge;
        // Only exact edges are looked at; a tolerant edge has its curves on its halfedges.
        if (edge == nullptr || edge->tolerance != NULL_DOUBLE || edge->curve == nullptr) continue;
        if (has_trial_geometry(edge) || DS_find_ephemeral(edge, LOP_eph_reversed_curve) != nullptr) continue;
        if (QCU_classify_curve(edge->curve) != QCU_periodic) continue;
        VERTEX_s* far = h->other != nullptr ? h->other->vertex : nullptr;
        if (far == nullptr || far->point == nullptr) continue;
        // The far end may be about to move too; its trial point is then used in the new chord.
        const node* far_trial = trial_geometry(far);
        const vector far_new = far_trial != nullptr && DS_node_type(far_trial) == POINT_nt
                                   ? reinterpret_cast<const POINT_s*>(far_trial)->pvec
                                   : far->point->pvec;
        // The curve is turned only if the chord turned round. With the far end fixed at the
        // origin, moving from (1,0,0) to (-1,0,0) gives -1 and flips; moving to (2,0,0) gives 2
        // and does not. A closed edge has a zero chord and is skipped.
        if (dot(vx->point->pvec - far->point->pvec, new_point->pvec - far_new) >= 0) continue;
        LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
        LIS_append_pointer(list, edge);
        // The curve may be shared; flipping it without this would turn it over for its other users
        // as well.
        MOD_unshare_entity_geometry(list);
        LIS_free(list);
        GDS_flip_sense(edge->curve);
        // Keeps the visit from the edge's other end from flipping the curve back.
        attach_byte(edge, LOP_eph_reversed_curve, 1);
    }
}

int install_trial_vertices(replace_data* rd, HALFEDGE_SET_s* set, int first)
{
    for_each_element(set, [&](HALFEDGE_s* he) {
        if (!vertex_taken_here(he, first)) return true;
        VERTEX_s* vx = he->vertex;
        node* trial = trial_geometry(vx);
        if (trial != nullptr) {
            if (trial != as_node(vx->point)) {
                // Before the attachment, which replaces the point that the old chord is measured
                // from.
                if (rd->kind == 1) flip_reversed_edge_curves(vx, reinterpret_cast<POINT_s*>(trial));
                // The record is not detached here: `flip_reversed_edge_curves` may still read it
                // from a neighbouring vertex, and `retry_exact_vertices` picks its vertices by it.
                LOP_attach_fixed_geometry(as_node(vx), trial);
            }
        } else {
            LOP__add_err_topol(rd, as_node(vx), 4);
        }
        return going_on(rd);
    });
    return 0;
}

void trim_intersection_edge(EDGE_s* edge)
{
    if (edge->curve == nullptr || DS_node_type(edge->curve) != INTERSECTION_nt) return;
    auto* curve = reinterpret_cast<INTERSECTION_s*>(edge->curve);
    const HALFEDGE_s* h = edge->halfedge;
    if (h == nullptr || h->other == nullptr) return;
    const VERTEX_s* start_vx = h->other->vertex;
    const VERTEX_s* end_vx = h->vertex;
    // The ends are wanted in the curve's direction. Halfedge '+' on curve '-' swaps them; '-' on
    // '-' does not.
    if ((h->sense == '+') != (curve->sense == '+')) std::swap(start_vx, end_vx);
    if (start_vx == nullptr || end_vx == nullptr || start_vx->point == nullptr || end_vx->point == nullptr) return;
    cvec start{}, end{};
    if (!relax_to_curve(&start, edge->curve, start_vx->point->pvec)) return;
    if (!relax_to_curve(&end, edge->curve, end_vx->point->pvec)) return;
    const int curve_class = QCU_classify_curve(edge->curve);
    // On an open curve the start must have the lower parameter, so 0.8 and 0.3 become 0.3 and 0.8.
    // On a periodic or closed curve a start above the end can be a piece running across the seam,
    // and is left alone.
    if (curve_class != QCU_periodic && curve_class != QCU_closed) {
        QCU_parameterise_cvec(&start, 0);
        QCU_parameterise_cvec(&end, 0);
        if (start.t != NULL_DOUBLE && end.t != NULL_DOUBLE && start.t > end.t) std::swap(start, end);
    }
    CNS_trim_intersection_chart(curve, &start, &end, 0);
}

int install_trial_edges(replace_data* rd, HALFEDGE_SET_s* set, int first)
{
    for_each_element(set, [&](HALFEDGE_s* he) {
        EDGE_s* edge = he->edge;
        if (edge == nullptr || (first && edge->halfedge != he)) return true;
        LOP_trial_record* edge_trial = LOP_get_trial_data(as_node(edge));
        if (edge_trial != nullptr && edge_trial->geometry != nullptr) {
            // The edge's own curve counts as present only while the edge is exact; on a tolerant
            // edge the trial curve is always attached.
            node* present = edge->tolerance != NULL_DOUBLE ? nullptr : edge->curve;
            if (edge_trial->geometry != present) {
                LOP_attach_fixed_geometry(as_node(edge), edge_trial->geometry);
                // After the attachment, because the trimming works on the curve the edge now
                // holds.
                trim_intersection_edge(edge);
            }
            DS_detach_ephemeral(edge_trial);
            return going_on(rd);
        }
        // With no trial curve for the edge itself, each halfedge is expected to bring its own.
        HALFEDGE_s* sides[2] = {edge->halfedge, edge->halfedge->other};
        for (HALFEDGE_s* side : sides) {
            if (side == nullptr) continue;
            LOP_trial_record* trial = LOP_get_trial_data(as_node(side));
            if (trial != nullptr && trial->geometry != nullptr) {
                node* present = edge->tolerance != NULL_DOUBLE ? side->curve : nullptr;
                if (trial->geometry != present) LOP_attach_fixed_geometry(as_node(side), trial->geometry);
                DS_detach_ephemeral(trial);
            } else if (side->loop != nullptr && side->loop->face->surface != nullptr) {
                // A missing halfedge curve is an error only where the face has a surface; a side
                // without one may stay bare. Returning here also leaves out the step to a tolerant
                // edge below.
                LOP__add_err_topol(rd, as_node(edge), 5);
                return going_on(rd);
            }
        }
        // Halfedge curves belong to a tolerant edge, so an exact edge gives up its own curve and
        // is then given a tolerance: the option, or 1e-6 if none is set.
        if (edge->tolerance == NULL_DOUBLE) {
            node* old = LOP_detach_curve(as_node(edge));
            if (old != nullptr) {
                // The old curve survives if another edge still owns it.
                const node* owner = LOP_curve_owner(old);
                if (owner == nullptr || DS_node_type(owner) != EDGE_nt) MOD_delete_unowned_geom(old);
            }
            const double tolerance = LOP_tolerance_option(rd) != NULL_DOUBLE ? LOP_tolerance_option(rd) : 1e-6;
            if (MOD_set_edge_tol(nullptr, edge, tolerance, true, false, true) != MOD_tol_done)
                LOP__add_err_topol(rd, as_node(edge), 5);
        }
        return going_on(rd);
    });
    return 0;
}

// ---------------------------------------------------------------------------
// Making vertices exact again
// ---------------------------------------------------------------------------

void try_exact_vertex(VERTEX_s* vx)
{
    if (vx->tolerance == NULL_DOUBLE || vx->halfedge == nullptr || vx->point == nullptr) return;
    HALFEDGE_s* h = vx->halfedge;
    const vector at = vx->point->pvec;
    // A vertex on its own in a face has no curves to lie on, so it is tested against the surface,
    // the trial one if there is one.
    if (h->edge == nullptr) {
        if (h->loop == nullptr) return;
        node* trial = trial_geometry(h->loop->face);
        node* surface = trial != nullptr ? trial : h->loop->face->surface;
        svec on{};
        if (surface != nullptr && COI_pvec_surface(&on, at, surface)) MOD_set_vertex_tol(vx, NULL_DOUBLE);
        return;
    }
    const std::vector<HALFEDGE_s*> round = LOP_halfedges_round_vertex(vx, false);
    // One tolerant edge at the vertex is enough to keep it tolerant.
    for (HALFEDGE_s* g : round)
        if (g->edge->tolerance != NULL_DOUBLE) return;
    for (HALFEDGE_s* g : round) {
        if (g->edge->curve == nullptr) return;
        cvec on{};
        // Measured against the basis curve, so the limits of a trimmed curve play no part.
        if (!relax_to_curve(&on, LOP_basis_curve(g->edge->curve), at)) return;
        vector d = on.pvec - at;
        if (std::fabs(d.x) < 1e-18) d.x = 0;
        if (std::fabs(d.y) < 1e-18) d.y = 0;
        if (std::fabs(d.z) < 1e-18) d.z = 0;
        // An offset of (3e-9, 4e-9, 0) is 5e-9 long and passes at a resolution of 1e-8. A single
        // curve too far away keeps the vertex tolerant.
        if (std::sqrt(dot(d, d)) > RES_linear()) return;
    }
    MOD_set_vertex_tol(vx, NULL_DOUBLE);
}

int retry_exact_vertices(replace_data* rd, HALFEDGE_SET_s* set, int first)
{
    for_each_element(set, [&](HALFEDGE_s* he) {
        if (!vertex_taken_here(he, first)) return true;
        VERTEX_s* vx = he->vertex;
        LOP_trial_record* trial = LOP_get_trial_data(as_node(vx));
        // The record shows that the vertex had trial geometry. It is detached whether or not the
        // vertex becomes exact, so a second visit to the same vertex does nothing.
        if (trial != nullptr) {
            DS_detach_ephemeral(trial);
            try_exact_vertex(vx);
        }
        return going_on(rd);
    });
    return 0;
}
