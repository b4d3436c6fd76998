// The model changes of the blend imprint: removing the edge of a halfedge
// with its vertices merged, trimming an edge's curve to a moved vertex,
// moving a vertex, replacing a face's surface, imprinting one blend
// interval as an edge, joining two halfedges at one vertex, and isolated
// vertices at the singular points of a new face's surface.
//
// Kept true: every permanent node is logged before its first change after
// a mark (the Euler operators and attach services log what they change;
// the direct writes here log first); severe reports unwind ("Imprint
// error" with code 151, which the blend fix catches), mild ones and
// warnings return and the operation goes on.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/check/gch.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/mod_services.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/imp.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/lop.h"
#include "kernel/model/mod.h"

#include <cmath>
#include <vector>

namespace {

constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_IMPRINT_UTILS";
// Cap on the walks along linked halfedges, loops and intervals, so that a chain that never closes
// cannot hang the operation. Some walks stop quietly at it, others raise an imprint failure.
constexpr int walk_limit = 100000;

// A plain reinterpretation with no type check or null test, used to hand typed nodes to services
// that take a generic node.
template <class T>
node* N(T* p)
{
    return reinterpret_cast<node*>(p);
}

// A null tolerance marks an exact entity. Where a length is needed for one, it counts as half the
// session linear precision.
double half_precision() { return 0.5 * RES_session_linear(); }
double tolerance_or_half_precision(double t) { return t == NULL_DOUBLE ? half_precision() : t; }

// A severe report: it unwinds to the caller's handler.
void severe(const char* routine, const char* text) { ERR_report(module_name, file_label, routine, ERR_severe, 0, text); }

// The owner link every curve shares with a LINE's layout.
bool owned(node* curve) { return curve != nullptr && reinterpret_cast<LINE_s*>(curve)->owner != nullptr; }

// Whether other geometry uses the curve.
bool used_by_geometry(node* curve) { return curve != nullptr && GDS_count_owners(curve) > 0; }

bool is_trimmed(node* curve) { return curve != nullptr && DS_node_type(curve) == TRIMMED_CURVE_nt; }

bool attach_point(VERTEX_s* vertex, vector at)
{
    // Each call creates a new permanent point, and the answer is true only when the attach returns
    // 1. The callers here that move a vertex release its old point first.
    return MOD_attach_geometry(N(vertex), N(EUL_create_point(at, DS_permanent)), 1) == 1;
}

// Whether the loop is the halfedge's loop and nothing else: a halfedge
// alone in its loop.
bool alone_in_loop(const HALFEDGE_s* h) { return h->forward == h; }

// The end of the bounded curve (start or end) that the vertex replaces.
cvec* end_for_vertex(cvec* start, cvec* end, bool vertex_is_own_end, bool runs_with_curve)
{
    // With the vertex at the halfedge's own end and the halfedge running with the curve, true !=
    // true is false and the curve's end is replaced. If the halfedge runs against the curve, true
    // != false is true and the start is replaced.
    const bool at_start = vertex_is_own_end != runs_with_curve;
    return at_start ? start : end;
}

// A trimmed curve of the piece's curve between the two cvecs; null when it
// cannot be made.
node* trimmed_between(const cvec* start, const cvec* end)
{
    TRIMMED_CURVE_s* trimmed = nullptr;
    // Zero is the success code of this call, so any other value is turned into a null curve that
    // the callers test for.
    if (QCU_make_trimmed_curve(&trimmed, start, end, DS_permanent) != 0) return nullptr;
    return N(trimmed);
}

void report_failed_attach(int error_class, node* curve, node* entity)
{
    ERR_report(module_name, file_label, "BLE__trim_edge_to_vertex", error_class, 0, "Failed to attach $=node to $=node",
               curve, entity);
}

void refresh_intersection(INTERSECTION_s* curve)
{
    // The two limits are logged before the cache is dropped and the parametrisation is rebuilt.
    // Callers change the surface link first, so that the rebuild works from the new surface.
    DS_log_if_old(N(curve->start));
    DS_log_if_old(N(curve->end));
    QCU_delete_cache(curve);
    QCU_parametrise_intersection(curve);
}

}  // namespace

// Collects the halfedges in forward order from the loop's first one. A loop without a halfedge
// gives an empty vector, and a broken forward link ends the list early instead of failing.
std::vector<HALFEDGE_s*> BLE__loop_halfedges(LOOP_s* loop)
{
    std::vector<HALFEDGE_s*> out;
    HALFEDGE_s* h = loop->halfedge;
    int n = 0;
    do {
        if (h == nullptr) break;
        out.push_back(h);
        h = h->forward;
    } while (h != loop->halfedge && ++n < walk_limit);
    return out;
}

void merged_vertex_sphere(vector* centre, double* radius, VERTEX_s* v1, VERTEX_s* v2)
{
    // An exact vertex takes part with half the session precision as its radius, so the ball has a
    // usable size even when neither vertex is tolerant.
    const double r1 = tolerance_or_half_precision(v1->tolerance);
    const double r2 = tolerance_or_half_precision(v2->tolerance);
    if (v1->point == nullptr || v2->point == nullptr) {
        *centre = v1->point != nullptr ? v1->point->pvec : v2->point != nullptr ? v2->point->pvec : null_vector;
        *radius = std::fmax(r1, r2);
        // With one point missing the other point is the centre, and with both missing the centre
        // stays null_vector, which BLE__remove_he_edge tests before it attaches anything.
        return;
    }
    IMP__enclosing_ball(centre, radius, v1->point->pvec, v2->point->pvec, r1, r2);
}

// The Euler operator is chosen from how H and its partner sit in their loops. Returns 1 when the
// edge went without a face kill, 2 when a face was killed with it, and 3 when the surviving vertex
// could not take its merged point or tolerance.
int BLE__remove_he_edge(HALFEDGE_s* H)
{
    VERTEX_s* v1 = H->vertex;
    HALFEDGE_s* O = H->other;
    VERTEX_s* v2 = O->vertex;
    bool tolerant = false;
    vector centre = null_vector;
    double radius = NULL_DOUBLE;
    // The merged position must be worked out here, because the releases below take the points off
    // both vertices. A null v2 means there is nothing to merge.
    if (v2 != nullptr) {
        // One tolerant vertex is enough to make the result tolerant: an exact v1 merged with a v2
        // of tolerance 0.01 gives a tolerant vertex whose ball covers both.
        tolerant = (v1 != nullptr && v1->tolerance != NULL_DOUBLE) || v2->tolerance != NULL_DOUBLE;
        if (v1 != nullptr) merged_vertex_sphere(&centre, &radius, v1, v2);
        else {
            centre = v2->point != nullptr ? v2->point->pvec : null_vector;
            radius = tolerance_or_half_precision(v2->tolerance);
        }
        if (v1 != nullptr) MOD_release_geometry(N(v1), true);
        // On a closed edge v1 and v2 are the same vertex, so the test keeps its point from being
        // released twice.
        if (v2 != v1) MOD_release_geometry(N(v2), true);
    }
    HALFEDGE_s* F = H->forward;
    int result = 1;
    // H running straight into its partner means that the edge ends freely at v1, so v1 can die
    // with the edge.
    if (F == O) {
        // If the partner also comes before H, the edge is the whole loop. Killing the edge leaves
        // a loop with a lone vertex, which goes next, and v2 is cleared because nothing is left to
        // carry the merged point. The loop is read beforehand, since H dies with the edge.
        if (H->backward == O) {
            LOOP_s* loop = H->loop;
            EUL_kill_edge_vertex(v1);
            EUL_kill_vertex_loop(loop);
            v2 = nullptr;
        } else {
            EUL_kill_edge_vertex(v1);
        }
    } else if (F == H) {
        // H is a closed edge alone in its loop. If the partner's loop has other edges, removing
        // the edge merges the two faces and v2 stays on in that loop.
        if (!alone_in_loop(O)) {
            EUL_kill_edge_face(H);
        } else {
            // With both sides alone in their loops the vertex has to go first, which turns the
            // edge into a ring without vertices, the form that EUL_kill_ring_face is used on. No
            // vertex is left afterwards.
            if (v2 != nullptr) EUL_kill_vertex_make_ring(v2);
            EUL_kill_ring_face(H);
            v2 = nullptr;
        }
        result = 2;
    } else if (alone_in_loop(O)) {
        EUL_kill_edge_face(H);
        result = 2;
    } else {
        // The ordinary case draws the two ends together. The code below counts on v2, the vertex
        // of H's partner, being the one that survives.
        EUL_collapse_edge(H);
    }
    if (v2 != nullptr && centre.x != NULL_DOUBLE) {
        if (!attach_point(v2, centre)) return 3;
        // Seven is the one answer of MOD_set_vertex_tol accepted here. The tolerance is set after
        // the point, as the radius is measured from that centre.
        if (tolerant && MOD_set_vertex_tol(v2, radius) != 7) return 3;
    }
    return result;
}

// Refits the edge's geometry after the vertex has moved. The curve is kept and its end at the
// vertex is put at the nearest place on it. The vertex must already carry its new point, which is
// read without a test.
void BLE__trim_edge_to_vertex(EDGE_s* edge, VERTEX_s* vertex)
{
    constexpr const char* routine = "BLE__trim_edge_to_vertex";
    const vector P = vertex->point->pvec;
    // For an exact edge this is 2 * 0.5 = 1 times the session linear precision. A tolerant edge is
    // searched within twice its own tolerance.
    const double search = 2.0 * tolerance_or_half_precision(edge->tolerance);
    const bool tolerant_edge = edge->tolerance != NULL_DOUBLE;

    // The halfedges of a tolerant edge may carry curves of their own, so each one that has a loop
    // and a curve is trimmed separately, before the curve of the edge itself is looked at.
    if (tolerant_edge) {
        for (HALFEDGE_s* h : IMP__fins_of(edge)) {
            if (h->loop == nullptr || h->curve == nullptr) continue;
            bool runs_with = true;
            cvec start{}, end{};
            QTP_bcurve_of_halfedge(&runs_with, &start, &end, h, true);
            // The same vertex is the end of one halfedge and the start of its partner, so which
            // end of the curve moves is decided afresh for each halfedge.
            cvec* replaced = end_for_vertex(&start, &end, h->vertex == vertex, runs_with);
            cvec near{};
            if (!COI_pvec_curve_apprx(&near, P, start.curve, search, true)) {
                severe(routine, "can't alter vertex geometry");
                return;
            }
            replaced->pvec = near.pvec;
            replaced->t = near.t;
            node* made = trimmed_between(&start, &end);
            node* old = h->curve;
            // The order of the tests matters: a failed trim leaves the old curve in place, and the
            // new curve is attached only after the old one is gone. A failure is reported as mild
            // and the next halfedge is still handled.
            if (made == nullptr || MOD_delete_unowned_geom(old) != 1 || MOD_attach_geometry(N(h), made, 1) != 1)
                report_failed_attach(ERR_mild_internal, made, N(edge));
        }
    }

    node* curve = edge->curve;
    if (curve == nullptr) return;
    // The first halfedge ends at its own vertex and starts at its partner's, so these two are the
    // ends of the edge. An edge without a partner has no far vertex and does not count as having
    // exact ends.
    const VERTEX_s* far = edge->halfedge->other != nullptr ? edge->halfedge->other->vertex : nullptr;
    const bool exact_ends = edge->halfedge->vertex != nullptr && edge->halfedge->vertex->tolerance == NULL_DOUBLE &&
                            far != nullptr && far->tolerance == NULL_DOUBLE;
    if (!tolerant_edge && exact_ends) {
        // Between two exact vertices the vertices themselves bound the edge, so a curve that is
        // not trimmed already fits and stays as it is.
        if (!is_trimmed(curve)) return;
        // The basis goes on as a copy of its own: releasing the trimmed
        // curve deletes the dependents that nothing else uses.
        node* basis = reinterpret_cast<TRIMMED_CURVE_s*>(curve)->basis_curve;
        node* copy = basis != nullptr ? GDS_plagiarize(basis, DS_permanent) : nullptr;
        // A trimmed curve that other geometry uses must outlive the edge, so it is detached
        // without being deleted.
        if (used_by_geometry(curve))
            MOD_detach_keep_geometry(N(edge), true);
        else
            MOD_release_geometry(N(edge), true);
        if (copy == nullptr || MOD_attach_geometry(N(edge), copy, 1) != 1) report_failed_attach(ERR_warning, copy, N(edge));
        return;
    }

    bool runs_with = true;
    cvec start{}, end{};
    // What gets here is a tolerant edge, or an exact edge with a tolerant or missing end vertex.
    // Such an edge takes a trimmed curve, which records where the curve stops.
    QTP_bcurve_of_edge(&runs_with, &start, &end, edge, true);
    cvec* replaced = end_for_vertex(&start, &end, edge->halfedge->vertex == vertex, runs_with);
    cvec near{};
    if (start.curve == nullptr || !COI_pvec_curve_apprx(&near, P, start.curve, search, true)) {
        // When the moved point is out of reach of the curve, a tolerant edge gives up its own
        // curve and relies on its halfedges, trimmed above. An exact edge has nothing to fall back
        // on, so the failure is severe.
        if (tolerant_edge) {
            MOD_release_geometry(N(edge), true);
            return;
        }
        severe(routine, "can't alter vertex geometry");
        return;
    }
    replaced->pvec = near.pvec;
    replaced->t = near.t;
    // Made before the old curve is released, because the release deletes dependents that nothing
    // else uses, and a basis shared by both must have gained its new user by then.
    node* made = trimmed_between(&start, &end);
    if (is_trimmed(curve) && !used_by_geometry(curve)) {
        MOD_release_geometry(N(edge), true);
    } else {
        // A curve that is not trimmed may be the very one the new trimmed curve lies on, so it is
        // detached and kept.
        MOD_detach_keep_geometry(N(edge), true);
    }
    if (made == nullptr || MOD_attach_geometry(N(edge), made, 1) != 1) report_failed_attach(ERR_mild_internal, made, N(edge));
}

// Puts the piece between the two cvecs on the edge, reversed if asked, in place of any curve the
// edge has. The caller's cvecs are not changed, and the answer is true only when the attach
// succeeds.
bool attach_cvec_curve(EDGE_s* edge, const cvec* first, const cvec* second, bool reverse)
{
    cvec a = *first, b = *second;
    node* curve = b.curve;
    if (reverse) {
        // The flip changes the curve itself, so it is done on a copy. The original may still be
        // held by the interval or by other edges.
        node* copy = GDS_plagiarize(curve, DS_permanent);
        a.curve = b.curve = copy;
        void* pair[2] = {&a, &b};
        GDS_flip_and_swap(pair);
        // Both results are copied out before either is assigned, since after the swap pair[0] may
        // point at b and pair[1] at a. Writing straight into a would then destroy the value meant
        // for b.
        const cvec s = *static_cast<cvec*>(pair[0]);
        const cvec e = *static_cast<cvec*>(pair[1]);
        a = s;
        b = e;
        // Parameters are not carried over to the reversed curve. They are cleared, and the
        // positions alone say where the piece ends.
        a.t = b.t = NULL_DOUBLE;
        curve = copy;
    } else if (owned(curve)) {
        // A curve that already has an owner cannot simply be given to this edge, so the edge gets
        // a copy and both cvecs are moved to it.
        curve = GDS_plagiarize(curve, DS_permanent);
        a.curve = b.curve = curve;
    }
    const HALFEDGE_s* h = edge->halfedge;
    const VERTEX_s* v1 = h != nullptr ? h->vertex : nullptr;
    const VERTEX_s* v2 = h != nullptr && h->other != nullptr ? h->other->vertex : nullptr;
    if (v2 != nullptr &&
        ((v1 != nullptr && v1->tolerance != NULL_DOUBLE) || v2->tolerance != NULL_DOUBLE)) {
        // A tolerant vertex does not fix exactly where the curve stops, so the piece is trimmed.
        // If trimming fails the whole curve is attached instead. An edge without a far vertex is
        // not trimmed.
        if (node* trimmed = trimmed_between(&a, &b); trimmed != nullptr) curve = trimmed;
    }
    if (edge->curve != nullptr) MOD_release_geometry(N(edge), true);
    return MOD_attach_geometry(N(edge), curve, 1) == 1;
}

// Moves the vertex at H's end to P and refits the edge of the halfedge that follows H. That is the
// one edge adjusted here; any others at the vertex keep their curves.
bool BLE__move_vertex_geom(HALFEDGE_s* H, vector P)
{
    VERTEX_s* vertex = H->vertex;
    MOD_release_geometry(N(vertex), true);
    attach_point(vertex, P);
    HALFEDGE_s* next = H->forward;
    if (next == nullptr || next->edge == nullptr) return true;
    EDGE_s* edge = next->edge;
    bool sense = true;
    // Taken before the trim, which may replace the curve of the edge. The check below needs the
    // curve without its limits.
    node* curve = QTP_unbounded_curve_of_edge(&sense, edge);
    BLE__trim_edge_to_vertex(edge, vertex);
    if (curve == nullptr || next->vertex == nullptr || next->vertex->point == nullptr) return true;
    cvec at_start{}, at_end{};
    // The halfedge after H starts where H ends, so its start vertex is the one that moved. If
    // either end has no point or does not lie on the curve, there is no piece to check and the
    // move stands.
    VERTEX_s* start_vertex = next->other->vertex;
    VERTEX_s* end_vertex = next->vertex;
    if (start_vertex == nullptr || start_vertex->point == nullptr ||
        !COI_pvec_curve_apprx(&at_start, start_vertex->point->pvec, curve,
                              tolerance_or_half_precision(start_vertex->tolerance), true) ||
        !COI_pvec_curve_apprx(&at_end, end_vertex->point->pvec, curve,
                              tolerance_or_half_precision(end_vertex->tolerance), true))
        return true;
    const int fault =
        GCH_check_handler("BLE", "BLE__move_vertex_geom", [&] { return GCH_check_bounded_curve(at_start, at_end); });
    // A fault in the piece from start to end is answered by attaching a reversed copy of the
    // curve, on which the same two points come in the opposite order.
    if (fault != 0 && !attach_cvec_curve(edge, &at_start, &at_end, true))
        severe("BLE__move_vertex_geom", "Failed to attach curve to edge");
    return true;
}

void replace_surf_in_curves(FACE_s* face, node* old_surface, node* surface, const HALFEDGE_s* ring)
{
    int loops = 0;
    for (LOOP_s* l = face->loop; l != nullptr && ++loops <= walk_limit; l = l->next)
        for (HALFEDGE_s* h : BLE__loop_halfedges(l)) {
            // The ring is the temporary edge of BLE__replace_face_surf and is not part of the real
            // boundary, so it is passed over.
            if (h == ring || h->edge == nullptr) continue;
            bool sense = true;
            node* curve = QTP_unbounded_curve_of_edge(&sense, h->edge);
            if (curve == nullptr || DS_node_type(curve) != INTERSECTION_nt) continue;
            auto* x = reinterpret_cast<INTERSECTION_s*>(curve);
            bool changed = false;
            for (int k = 0; k < 2; ++k) {
                node* s = x->surface[k];
                // An edge with both its halfedges in this face comes round twice. The second time
                // neither test matches, because the link already leads to the new surface, so
                // nothing is done again.
                if (s == old_surface) {
                    // The cache goes first because it was built from the old surface. The owner
                    // link is then moved together with the pointer, so that both surfaces keep a
                    // true list of their users.
                    QCU_delete_cache(x);
                    DS_log_if_old(curve);
                    MOD_detach_geometric_owner(old_surface, curve);
                    x->surface[k] = surface;
                    MOD_attach_geometric_owner(surface, curve);
                    refresh_intersection(x);
                    changed = true;
                } else if (s != nullptr && DS_node_type(s) == BLEND_BOUND_nt &&
                           reinterpret_cast<BLEND_BOUND_s*>(s)->blend == old_surface) {
                    // Here the intersection reaches the old surface indirectly, through a blend
                    // bound. The bound is redirected and the curve keeps pointing at it, but its
                    // data must be rebuilt all the same.
                    QCU_delete_cache(x);
                    DS_log_if_old(s);
                    MOD_detach_geometric_owner(old_surface, s);
                    reinterpret_cast<BLEND_BOUND_s*>(s)->blend = surface;
                    MOD_attach_geometric_owner(surface, s);
                    refresh_intersection(x);
                    changed = true;
                }
            }
            node* own = h->edge->curve;
            // The limits were measured on the parametrisation that has just been rebuilt, so they
            // no longer hold and are cleared. The curve is logged first.
            if (changed && is_trimmed(own)) {
                auto* trimmed = reinterpret_cast<TRIMMED_CURVE_s*>(own);
                DS_log_if_old(own);
                trimmed->parm_1 = NULL_DOUBLE;
                trimmed->parm_2 = NULL_DOUBLE;
            }
        }
}

// Tries the new surface out on a small inner face, cut off by a ring edge, before the face itself
// takes it. Returns 1 when the face carries the surface at the end and 0 when it keeps its old
// one.
int BLE__replace_face_surf(FACE_s* face, node* surface, bool invert, bool redundancy_mode, bool update_curves)
{
    // This also guarantees to the code below that the old and new surfaces differ, which the curve
    // update needs in order to tell the links already moved from those still to move.
    if (face->surface == surface) return 1;
    node* old_surface = face->surface;
    HALFEDGE_s* ring = EUL_make_ring_face(face);
    FACE_s* inner = ring != nullptr && ring->other != nullptr && ring->other->loop != nullptr ? ring->other->loop->face
                                                                                                : nullptr;
    if (inner == nullptr || MOD_attach_geometry(N(inner), surface, 1) != 1) {
        ERR_report(module_name, file_label, "BLE__replace_face_surf", ERR_severe, 0,
                   "Failed to add ring edge to face $=node", N(face));
        return 0;
    }
    // The sense is turned before the redundancy test, as the test compares the two sides of the
    // ring as they then stand.
    if (invert) MOD_invert_face_sense(inner);
    if (update_curves) replace_surf_in_curves(face, old_surface, surface, ring);
    // A redundant ring means that the surfaces on its two sides agree, so the new one can take
    // over the whole face.
    if (LOP_edge_is_redundant(ring, false, redundancy_mode)) {
        // The face takes the surface before the ring's face goes, so that
        // the surface is shared, not released, when that face dies.
        MOD_release_geometry(N(face), true);
        if (MOD_attach_geometry(N(face), surface, 1) != 1) {
            ERR_report(module_name, file_label, "BLE__replace_face_surf", ERR_severe, 0,
                       "Failed to attach $=node to $=node", surface, N(face));
            return 0;
        }
        EUL_kill_ring_face(ring);
        return 1;
    }
    // The trial failed: the inner face gives up the new surface before the ring goes, and the
    // outer face is left with the surface it had.
    MOD_release_geometry(N(inner), true);
    EUL_kill_ring_face(ring);
    return 0;
}

int BLE__imp_interval(HALFEDGE_s** new_region, FACE_s* face, BLE_interval* B, HALFEDGE_s* G, HALFEDGE_s* S,
                      HALFEDGE_s* E, bool D)
{
    *new_region = nullptr;
    // An interval without a face has nothing to be imprinted on. This counts as success and leaves
    // B->imprint as it was.
    if (face == nullptr) return 1;
    HALFEDGE_s* made = nullptr;
    bool split = false;
    bool split_loops = false;
    // Without a halfedge at either end the edge stands free in the face: a lone vertex is made and
    // an edge grown from it. The new halfedge runs from B->start to B->end, or the other way when
    // D is set, and the next two cases keep that rule.
    if (S == nullptr && E == nullptr) {
        LOOP_s* loop = EUL_make_vertex_loop(face);
        VERTEX_s* tip = EUL_make_edge_vertex(loop->halfedge);
        attach_point(tip, B->end.pvec);
        attach_point(loop->halfedge->vertex, B->start.pvec);
        made = D ? tip->halfedge->other : tip->halfedge;
    } else if (S == nullptr) {
        // The edge is grown backwards from the end that is already there. The new tip takes the
        // start of the interval, or its end when D is set, and the partner of the tip's halfedge
        // leaves the tip towards E.
        VERTEX_s* tip = EUL_make_edge_vertex(E);
        attach_point(tip, D ? B->end.pvec : B->start.pvec);
        if (tip->halfedge == tip->halfedge->edge->halfedge) EUL__log_edge_neighbourhood(tip->halfedge->edge, 2);
        made = tip->halfedge->other;
    } else if (E == nullptr) {
        // The edge grows out of S towards a new tip, so the tip takes the far end of the interval:
        // B->end, or B->start when D is set.
        VERTEX_s* tip = EUL_make_edge_vertex(S);
        attach_point(tip, D ? B->start.pvec : B->end.pvec);
        made = tip->halfedge;
    } else if (S->loop == E->loop) {
        // An edge between two places of one loop splits that loop. What remains to be decided is
        // whether the face is split here or the two loops are shared out among faces later.
        LOOP_s* L = S->loop;
        bool wire_tree = true;
        if (!D) {
            HALFEDGE_s* h = S;
            int n = 0;
            do {
                // The loop is a pure wire when each halfedge has its partner in the same loop. A
                // single wire edge passes, its two halfedges being the whole loop. A boundary
                // halfedge whose partner lies in a neighbouring face's loop fails.
                if (h->other == nullptr || h->other->loop != L) wire_tree = false;
                h = h->backward;
            } while (h != S && h != nullptr && ++n < walk_limit);
        }
        if (D || wire_tree) {
            // G may have been left in another face by earlier changes. It is then replaced by a
            // halfedge of this face that borders on G's face. The last one found is taken, or null
            // if there is none.
            if (G != nullptr && G->loop != nullptr && G->loop->face != L->face) {
                HALFEDGE_s* replacement = nullptr;
                int loops = 0;
                for (LOOP_s* l = L->face->loop; l != nullptr && ++loops <= walk_limit; l = l->next)
                    for (HALFEDGE_s* h : BLE__loop_halfedges(l))
                        if (h->other != nullptr && h->other->loop != nullptr && h->other->loop->face == G->loop->face)
                            replacement = h;
                G = replacement;
            }
            // Only the loop is divided here and both parts stay in the one face. The faces are set
            // further down, once the edge has its curve.
            made = EUL_make_edge_loop(S, E);
            split_loops = true;
        } else {
            // The new face lies on the side of the made halfedge's partner. It takes the surface
            // of the face it was cut from, if there is one.
            made = EUL_make_edge_face(S, E);
            FACE_s* new_face = made->other->loop->face;
            if (L->face->surface != nullptr) MOD_attach_geometry(N(new_face), L->face->surface, 1);
        }
        split = true;
    } else if (S->loop->face == E->loop->face) {
        // S and E lie on different loops of one face, so the edge joins the two loops into one and
        // no new region arises.
        made = EUL_add_edge_kill_loop(S, E);
    } else {
        ERR_report(module_name, file_label, "BLE__imp_interval", ERR_severe, BLE_imprint_failure_code,
                   "Imprint error - EUL_add_edge_kill_loop on $node and $node", N(S), N(E));
        return 0;
    }

    int result = 1;
    // An interval of this type gets its edge but no curve, and no new region is handed back even
    // if a loop was split.
    if (B->type != BLE_pnt_face_ext) {
        const bounded_curve piece = CNS_bcurve_of_cvecs(&B->start, &B->end);
        result = attach_cvec_curve(made->edge, piece.start, piece.end, D) ? 1 : 0;
        if (result == 1 && split) {
            if (split_loops) {
                LIST_s* faces = LIS_create(LIS_pointer_type, LIS_temporary);
                LIS_append_pointer(faces, face);
                // Runs after the curve is attached, since deciding which face each of the two
                // loops belongs to may need the geometry of the new edge.
                IMP_set_faces(faces, made->loop, made->other->loop, D);
                FACE_s* other_face = made->other->loop->face;
                // The loop of G belongs with the partner's side of the new edge, so it is moved
                // there if it ended up in a different face.
                if (G != nullptr && G->loop != nullptr && G->loop->face != other_face)
                    EUL_transfer_loop(G->loop, other_face);
            }
            *new_region = made;
        }
    }
    // Recorded whatever the result, because BLE__prev_he and BLE__next_he later find their way
    // from this halfedge when they place the neighbouring intervals.
    B->imprint = N(made);
    return result;
}

// Brings two loose ends to one vertex at P: an edge is made between them and then collapsed.
// Either entry of the pair may be replaced on return, so callers must go on with pair->result and
// *second and not with what they passed in.
void join_hes(BLE_he_pair* pair, HALFEDGE_s** second, vector P, bool D)
{
    HALFEDGE_s* R = pair->result;
    HALFEDGE_s* H = *second;
    HALFEDGE_s* A = nullptr;
    HALFEDGE_s* B = nullptr;
    if (D) {
        A = R;
        B = BLE_previous_he(H->other);
        // The two are neighbours at the vertex already, so there is nothing to build and just the
        // second halfedge is stepped back.
        if (BLE_previous_he(A->other) == BLE_next_he(B)) {
            *second = BLE_previous_he(H);
            return;
        }
    } else {
        A = BLE_next_he(R)->other;
        B = H->other;
        // The same shortcut for the other direction; here it is the first halfedge that moves on
        // by one.
        if (B == BLE_previous_he(A)) {
            pair->result = BLE_next_he(R);
            return;
        }
    }
    // An edge can be made only inside one face. If the ends lie in different faces the function
    // returns with nothing changed and the vertices still apart.
    if (A->loop == nullptr || B->loop == nullptr || A->loop->face != B->loop->face) return;
    HALFEDGE_s* edge_he = nullptr;
    // Linking two places of one loop cuts off a new face, which needs the surface of the old one.
    // Linking two loops merges them and leaves the faces as they are.
    if (A->loop == B->loop) {
        edge_he = EUL_make_edge_face(A, B);
        FACE_s* new_face = edge_he->other->loop->face;
        if (A->loop->face->surface != nullptr) MOD_attach_geometry(N(new_face), A->loop->face->surface, 1);
    } else {
        edge_he = EUL_add_edge_kill_loop(A, B);
    }
    // Collapsing the helper edge is what merges the two vertices. The merged vertex is then put at
    // P, as neither old position need be there.
    EUL_collapse_edge(edge_he);
    HALFEDGE_s* kept = D ? R : H;
    if (!BLE__move_vertex_geom(R, P)) {
        severe("join_hes", "can't alter vertex geometry");
        return;
    }
    // The cut may have left other loops of the face on the wrong side of the halfedge kept, so
    // they are sorted again.
    resettle_loops(kept);
}

// Tests one point of each other loop in K's face and moves the loops found outside to the face
// across K. Returns 0 if some loop could not be placed and 1 otherwise.
int resettle_loops(HALFEDGE_s* K)
{
    FACE_s* face = BLE__he_face(K);
    FACE_s* other_face = BLE__he_face(K->other);
    // With the same face on both sides, or one missing, there is no second face to move a loop to.
    if (face == nullptr || other_face == nullptr || face == other_face) return 1;
    int result = 1;
    std::vector<LOOP_s*> loops;
    int n = 0;
    for (LOOP_s* l = face->loop; l != nullptr && ++n <= walk_limit; l = l->next)
        if (l != K->loop) loops.push_back(l);
    for (LOOP_s* l : loops) {
        HALFEDGE_s* first = l->halfedge;
        // One point stands for the whole loop: the start of its first edge's curve or, for an
        // isolated vertex, that vertex's point.
        vector point = null_vector;
        if (first != nullptr && first->edge != nullptr) {
            BLE_cvec start{}, end{};
            if (BLE_he_bcurve_ends(&start, &end, first)) point = start.pvec;
        } else if (first != nullptr && first->vertex != nullptr && first->vertex->point != nullptr) {
            point = first->vertex->point->pvec;
        }
        // A loop without a usable point stays where it is. The failure is kept in the result and
        // the remaining loops are still sorted.
        if (point.x == NULL_DOUBLE) {
            result = 0;
            continue;
        }
        svec s{face->surface, point, NULL_DOUBLE, NULL_DOUBLE};
        int where = 0;
        node* topology = nullptr;
        QTP_point_in_face(&where, &topology, &s, 1, face, nullptr);
        if (where == QTP_point_outside)
            EUL_transfer_loop(l, other_face);
        else if (where != QTP_point_inside && where != QTP_point_on_boundary)
            result = 0;
    }
    return result;
}

bool add_singular_vertices(HALFEDGE_s* K)
{
    FACE_s* face = BLE__he_face(K);
    if (face == nullptr || face->surface == nullptr) return true;
    int count = 0;
    svec** singular = QSU_singularities(&count, face->surface);
    for (int i = 0; i < count && singular != nullptr; ++i) {
        if (singular[i] == nullptr) continue;
        int where = 0;
        node* topology = nullptr;
        svec s = *singular[i];
        QTP_point_in_face(&where, &topology, &s, 1, face, nullptr);
        // A singular point on the boundary or outside needs no vertex here. The test is made
        // afresh for each point, so it sees the vertex loops added for earlier ones.
        if (where != QTP_point_inside) continue;
        LOOP_s* loop = EUL_make_vertex_loop(face);
        attach_point(loop->halfedge->vertex, singular[i]->pvec);
    }
    return true;
}

// ===========================================================================
// The halfedges between which an interval is imprinted
//
// The searches follow the blend records, boundaries and topology that
// earlier imprints left; every link they follow is checked, and every turn
// round a vertex is bounded by its number of halfedges. A broken record
// raises "imprint failure" with the code the blend fix catches instead of
// being followed.
// ===========================================================================

namespace {

// Raises the failure of a broken record or of a required search that found
// nothing (class 1, code 151); unwinds.
void imprint_failure(const char* routine)
{
    ERR_report(module_name, file_label, routine, ERR_severe, BLE_imprint_failure_code, "imprint failure");
}

// These three steps pass null through, so turns can be nested, as in prev_of(other_of(h)), and
// tested once at the end.
HALFEDGE_s* other_of(const HALFEDGE_s* h) { return h != nullptr ? h->other : nullptr; }
HALFEDGE_s* next_of(HALFEDGE_s* h) { return h != nullptr ? BLE_next_he(h) : nullptr; }
HALFEDGE_s* prev_of(HALFEDGE_s* h) { return h != nullptr ? BLE_previous_he(h) : nullptr; }

// The number of steps a turn round the vertex at h's end may take.
int turn_limit(HALFEDGE_s* h) { return 2 * BLE_n_edges_at_he_vertex(h) + 2; }

// The type is read from the node itself, which matters for links kept as generic nodes in interval
// records. Null and a node of another type both fail.
bool is_live(const node* n, int type) { return n != nullptr && DS_node_type(n) == type; }

// The imprinted halfedge of an interval: that of its face intersection
// interval when it has one, else its own imprint.
HALFEDGE_s* imprinted_he(const BLE_interval* interval)
{
    if (interval == nullptr) return nullptr;
    if (interval->imp != nullptr) return BLE__old_halfedge(interval->imp);
    return reinterpret_cast<HALFEDGE_s*>(interval->imprint);
}

// Half the session precision is the floor. With a precision of 1e-8, a null tolerance and one of
// 1e-9 both give 5e-9, while 0.01 is kept.
double interval_tolerance(const BLE_interval* i)
{
    const double half = half_precision();
    return i->tolerance == NULL_DOUBLE || i->tolerance <= half ? half : i->tolerance;
}

bool same_interval(const BLE_interval* a, const BLE_interval* b, bool by_identity)
{
    if (a == b) return true;
    if (by_identity) return false;
    // Starts are compared with starts and ends with ends, so the same piece recorded in the
    // opposite direction does not match. The allowance is the sum of both tolerances.
    const double t = interval_tolerance(a) + interval_tolerance(b);
    return BLE__coincide(a->start.pvec, b->start.pvec, t) && BLE__coincide(a->end.pvec, b->end.pvec, t);
}

BLE_interval* find_in(BLE_boundary* boundary, const BLE_interval* B, bool by_identity)
{
    if (boundary == nullptr) return nullptr;
    int n = 0;
    for (BLE_interval* i = boundary->first; i != nullptr; i = i->next) {
        if (++n > walk_limit) imprint_failure("adjacent_interval");
        if (same_interval(i, B, by_identity)) return i;
    }
    return nullptr;
}

// The segment's partner, which a complete record always has.
BLE_segment* partner_of(const BLE_segment* seg, const char* routine)
{
    // The dereference below relies on the report unwinding, so control does not come back here
    // with a null partner.
    if (seg == nullptr || seg->other == nullptr) imprint_failure(routine);
    return seg->other;
}

bool vertex_point_coincides(const VERTEX_s* v, vector p)
{
    return v != nullptr && v->point != nullptr && BLE__coincide(v->point->pvec, p, RES_linear());
}

// The vertex at the end of the edge of G seen from G's sense.
VERTEX_s* edge_end_vertex(const HALFEDGE_s* G)
{
    // When the edge's first halfedge is the one with sense '+', both branches give the vertex of
    // G's partner, which is where G starts.
    const HALFEDGE_s* first = G->edge != nullptr ? G->edge->halfedge : nullptr;
    if (first == nullptr) return nullptr;
    return G->sense == '+' ? (first->other != nullptr ? first->other->vertex : nullptr) : first->vertex;
}

}  // namespace

HALFEDGE_s* BLE__old_halfedge(IFA_i* interval)
{
    // A point interval has no edge, and null is then an ordinary answer. A result that is not an
    // edge is reported as mild and also gives null, so callers must test for it.
    if (interval == nullptr || interval->type == IFA_point) return nullptr;
    if (is_live(interval->result, EDGE_nt)) {
        HALFEDGE_s* first = reinterpret_cast<EDGE_s*>(interval->result)->halfedge;
        return interval->result_sense == '+' ? first : other_of(first);
    }
    ERR_report(module_name, file_label, "BLE__old_halfedge", ERR_mild_interface, 0,
               " imprinting inconsistency.Cannot cope.Expect trouble");
    return nullptr;
}

// Turns round the vertex at H's end and, on meeting a blended halfedge, crosses to its partner and
// goes on from there. The answer is the last halfedge crossed to, or H itself when a turn comes
// back without meeting a blended one. A broken link gives null.
HALFEDGE_s* last_blend_crossing(HALFEDGE_s* H)
{
    HALFEDGE_s* marker = H;
    HALFEDGE_s* X = other_of(next_of(H));
    int limit = turn_limit(H);
    for (int steps = 0;; ++steps) {
        if (X == nullptr || X == marker || X == H) return X;
        if (steps > limit) imprint_failure("last_blend_crossing");
        if (BLE_he_is_blended(X)) {
            X = X->other;
            marker = X;
            // Each crossing starts a turn round a new vertex, so the allowance is set again. At a
            // vertex of 3 edges it is 2 * 3 + 2 = 8; crossing at step 2 to a vertex of 4 edges
            // makes it 2 + 10 = 12.
            limit = steps + turn_limit(X);
        }
        X = other_of(next_of(X));
    }
}

HALFEDGE_s* he_at_interval_vertex(BLE_interval* B, int side)
{
    node* vertex_node = side == 0 ? B->start_vertex : B->end_vertex;
    // The vertex recorded on the interval may be unset or of another type, so it is checked before
    // it is followed. Null tells the caller to look some other way.
    if (!is_live(vertex_node, VERTEX_nt) || !is_live(N(B->face), FACE_nt) || B->face->surface == nullptr) return nullptr;
    auto* vertex = reinterpret_cast<VERTEX_s*>(vertex_node);
    node* S = B->face->surface;
    HALFEDGE_s* candidate = nullptr;
    int steps = 0;
    for (HALFEDGE_s* at = vertex->halfedge; at != nullptr; at = at->next_at_vx) {
        if (++steps > walk_limit) imprint_failure("he_at_interval_vertex");
        if (at->edge == nullptr) continue;
        // Faces are matched by surface and not by identity, because an imprint that splits a face
        // gives both parts the same surface. The sense must equal that of the halfedge at this
        // vertex, which leaves out the opposite side of the edge.
        for (HALFEDGE_s* h : IMP__fins_of(at->edge)) {
            if (h->loop == nullptr || h->sense != at->sense || h->loop->face == nullptr || h->loop->face->surface != S)
                continue;
            if (candidate == nullptr) {
                candidate = h;
                continue;
            }
            if (h == candidate) continue;
            // Two candidates can be told apart only at a vertex of exactly three edges. With any
            // other number the choice is ambiguous and no answer is given.
            if (BLE_n_edges_at_he_vertex(candidate) != 3) return nullptr;
            // If h is one turn step after the candidate, h is taken for the start of the interval
            // and the candidate is kept for its end. If h does not follow, it is the other way
            // round.
            const bool is_next = h == other_of(next_of(candidate));
            if ((side == 0) == is_next) candidate = h;
        }
    }
    return candidate;
}

// Goes once round H's loop, starting next to H and not testing H itself, and returns the partner
// of the first halfedge that meets Q. Vertex mode compares vertices; otherwise Q must lie on the
// halfedge's piece of curve. Null means a full round without a match.
HALFEDGE_s* find_he_round_loop(HALFEDGE_s* H, bool forward, vector Q, double T, bool vertex_mode, bool split)
{
    const double linear = RES_linear();
    const bool loose = T != NULL_DOUBLE && T > linear;
    int steps = 0;
    for (HALFEDGE_s* h = forward ? H->forward : H->backward; h != H; h = forward ? h->forward : h->backward) {
        if (h == nullptr || ++steps > walk_limit) imprint_failure("find_he_round_loop");
        bool match = false;
        if (vertex_mode) {
            // The vertex tested is the one reached in the direction of travel: the halfedge's end
            // when going forward, its start when going backward.
            const VERTEX_s* v = forward ? h->vertex : (h->other != nullptr ? h->other->vertex : nullptr);
            if (v == nullptr || v->point == nullptr || v->point->pvec.x == NULL_DOUBLE) continue;
            match = BLE__coincide(Q, v->point->pvec, loose ? T : linear);
        } else {
            bool runs_with = true;
            cvec start{}, end{};
            QTP_bcurve_of_halfedge(&runs_with, &start, &end, h, true);
            if (start.curve == nullptr) continue;
            cvec on{};
            const VERTEX_s* own_start = h->other != nullptr ? h->other->vertex : nullptr;
            // With a loose tolerance, a halfedge that merely starts at Q would match as well as
            // the one that ends there, so it is left out.
            if (loose)
                match = COI_pvec_cvecs_apprx(&on, Q, &start, &end, T) &&
                        !(own_start != nullptr && vertex_point_coincides(own_start, Q));
            else
                match = COI_pvec_cvecs(&on, Q, &start, &end, NULL_DOUBLE);
            // When asked to split, the edge is cut at Q, so that there is a vertex for the imprint
            // to attach to.
            if (match && split && h->edge != nullptr) {
                EDGE_s* new_edge = nullptr;
                VERTEX_s* new_vertex = nullptr;
                const cvec at{start.curve, Q, NULL_DOUBLE};
                MOD_split_edge_at_point(&new_edge, &new_vertex, h->edge, h->sense == '+', at);
            }
        }
        if (match) return h->other;
    }
    return nullptr;
}

// Steps from B to the interval after or before it, passing into the next boundary where its own
// one ends. With a null segment, B is first looked up in the records of R. On return boundary and
// segment say where the step landed; they stay untouched if B was not found.
BLE_interval* adjacent_interval(BLE_boundary** boundary, BLE_segment** segment, BLE_he_data* R, BLE_interval* B,
                                bool by_identity, bool next)
{
    constexpr const char* routine = "adjacent_interval";
    if (R == nullptr) imprint_failure(routine);
    BLE_interval* match = nullptr;
    BLE_boundary* in = nullptr;
    BLE_segment* seg = *segment;
    if (seg != nullptr) {
        in = *boundary == seg->sbb ? seg->sbb : *boundary;
        // A caller that passes a segment vouches that B lies in the boundary it gives, so no
        // search is made.
        match = B;
    } else {
        int n = 0;
        for (BLE_segment* s = R->last; s != nullptr && match == nullptr; s = s->previous) {
            if (++n > walk_limit) imprint_failure(routine);
            // Past an empty ebb the search goes straight to the sbb.
            const bool empty_ebb = s->ebb == nullptr || s->ebb->first == nullptr;
            for (BLE_boundary* b : {s->ebb, empty_ebb ? nullptr : s->xbb, s->sbb}) {
                if (b == nullptr) continue;
                if ((match = find_in(b, B, by_identity)) != nullptr) {
                    in = b;
                    seg = s;
                    break;
                }
            }
        }
    }
    if (match == nullptr || seg == nullptr) return nullptr;
    BLE_interval* step = next ? match->next : match->previous;
    // Going forward, the boundaries of a segment pair follow one another as sbb, ebb, the
    // partner's sbb, the partner's ebb, then back to the first sbb. Going backward takes the same
    // ring in reverse.
    if (step == nullptr) {
        if (next) {
            if (in == seg->sbb) {
                in = seg->ebb;
                if (in == nullptr) imprint_failure(routine);
                // A segment end without a boundary means that the blend runs on there, so the walk
                // wraps from the last segment to the first one's sbb. Going backward, the wrap
                // goes to the last segment.
                if (in->type == BLE_no_bound) {
                    seg = R->first;
                    if (seg == nullptr || seg->sbb == nullptr) imprint_failure(routine);
                    in = seg->sbb;
                }
            } else {
                seg = partner_of(seg, routine);
                in = seg->sbb;
                if (in == nullptr) imprint_failure(routine);
            }
            step = in->first;
        } else {
            if (in == seg->sbb) {
                BLE_segment* partner = partner_of(seg, routine);
                in = partner->ebb;
                seg = partner;
                if (in == nullptr) imprint_failure(routine);
                if (in->type == BLE_no_bound) {
                    seg = R->last;
                    if (seg == nullptr || seg->sbb == nullptr) imprint_failure(routine);
                    in = seg->sbb;
                }
            } else {
                in = seg->sbb;
                if (in == nullptr) imprint_failure(routine);
            }
            step = in->last;
        }
    }
    *boundary = in;
    *segment = seg;
    // This may be null although the boundary was set, when that boundary holds no intervals.
    // Callers therefore look at the boundary's type as well as at the interval.
    return step;
}

namespace {

// Bounds the recursion of the searches through chains of intervals.
thread_local int search_depth = 0;
constexpr int search_depth_limit = 1000;

struct depth_guard {
    explicit depth_guard(const char* routine)
    {
        if (++search_depth > search_depth_limit) {
            // The count is taken back by hand because the report unwinds out of the constructor,
            // and the destructor does not run for an object that was not fully built.
            --search_depth;
            imprint_failure(routine);
        }
    }
    ~depth_guard() { --search_depth; }
    // A copy would lower the count a second time when it is destroyed.
    depth_guard(const depth_guard&) = delete;
    depth_guard& operator=(const depth_guard&) = delete;
};

FACE_s* face_of(const HALFEDGE_s* h) { return BLE__he_face(h); }

// From K, turning about its vertex with `turn`, the first halfedge whose
// face carries the surface; K itself after a full turn without one.
template <class Turn>
HALFEDGE_s* turn_to_surface(HALFEDGE_s* K, const node* S, Turn turn)
{
    // Without a surface to look for, the start is the answer. A result of K therefore does not
    // prove that K's face carries the surface.
    if (K == nullptr || S == nullptr) return K;
    HALFEDGE_s* k = K;
    const int limit = turn_limit(K);
    for (int n = 0; n <= limit && k != nullptr; ++n) {
        if (face_of(k) != nullptr && face_of(k)->surface == S) return k;
        k = turn(k);
        if (k == K) break;
    }
    return K;
}

const node* face_surface(const BLE_interval* B)
{
    return is_live(N(B->face), FACE_nt) ? B->face->surface : nullptr;
}

HALFEDGE_s* as_halfedge(node* n) { return is_live(n, HALFEDGE_nt) ? reinterpret_cast<HALFEDGE_s*>(n) : nullptr; }

// The last (first) interval of a boundary, failing on a missing one.
BLE_interval* last_of(const BLE_boundary* b, const char* routine)
{
    if (b == nullptr || b->last == nullptr) imprint_failure(routine);
    return b->last;
}
BLE_interval* first_of(const BLE_boundary* b, const char* routine)
{
    if (b == nullptr || b->first == nullptr) imprint_failure(routine);
    return b->first;
}

void settle_shared_vertex(BLE_interval* first, BLE_interval* second, VERTEX_s* vertex)
{
    // Both intervals must name the same vertex, as he_at_interval_vertex starts from these fields
    // when a neighbour is placed later.
    first->end_vertex = N(vertex);
    second->start_vertex = N(vertex);
}

}  // namespace

// Finds the halfedge at which the imprint of B is to start, from the interval before it in the
// same boundary or, for a first interval, from the neighbouring boundary. When required is set, no
// ends are joined and no edge is split, and finding nothing raises a failure; otherwise null is a
// valid answer.
HALFEDGE_s* BLE__prev_he(HALFEDGE_s* H, BLE_interval* B, bool required)
{
    constexpr const char* routine = "BLE__prev_he";
    // The search calls itself for neighbours that are not yet imprinted, so a ring of such
    // intervals would recurse without end but for this guard.
    const depth_guard depth(routine);
    BLE_he_data* R = BLE__he_record(H);
    HALFEDGE_s* answer = nullptr;
    BLE_boundary* D = nullptr;
    BLE_interval* A = B->previous;
    if (A != nullptr) {
        HALFEDGE_s* C = he_at_interval_vertex(B, 0);
        HALFEDGE_s* old_A = A->imp != nullptr ? BLE__old_halfedge(A->imp) : nullptr;
        if (C != nullptr) {
            if (old_A == nullptr) {
                if (A->imprint == nullptr)
                    if (HALFEDGE_s* p = prev_of(other_of(C)); p != nullptr) BLE__move_vertex_geom(p, A->end.pvec);
                answer = C;
            } else if (old_A->vertex != C->vertex && !required) {
                BLE_he_pair pair{old_A};
                HALFEDGE_s* second = C;
                join_hes(&pair, &second, A->end.pvec, true);
                settle_shared_vertex(A, B, old_A->vertex);
                answer = second;
            } else {
                answer = C;
            }
        } else if (A->type == BLE_pnt_face || (A->type == BLE_in_face && old_A == nullptr)) {
            // A point or unimprinted in-face neighbour has a start of its
            // own, which must be found whatever this search asks.
            answer = prev_of(other_of(BLE__prev_he(H, A, true)));
        } else if (A->type == BLE_in_blend) {
            if (HALFEDGE_s* G = as_halfedge(A->other); G != nullptr) {
                BLE_boundary* b = nullptr;
                BLE_segment* s = nullptr;
                // The neighbour lies in another blend, whose own records hold it as a separate
                // interval. It is therefore matched by its end points and not by identity.
                BLE_interval* I = adjacent_interval(&b, &s, BLE__he_record(G), A, false, false);
                if (I != nullptr && I->type != BLE_in_blend) answer = imprinted_he(I);
            }
        } else if (A->imp == nullptr) {
            if (auto* imprint = as_halfedge(A->imprint); imprint != nullptr) {
                HALFEDGE_s* K = prev_of(other_of(prev_of(other_of(imprint))));
                if (A->type == BLE_many_face_ext && K == H) K = prev_of(other_of(K));
                answer = prev_of(other_of(K));
            }
        } else if (HALFEDGE_s* U = old_A; U != nullptr) {
            // U runs straight into its partner, so nothing else meets its end vertex yet. The
            // place to continue from must be searched for along the loop.
            if (U->other == U->forward) {
                // Walks from `from` along forward, short of `stop` or
                // back at `from`.
                auto walk = [&](HALFEDGE_s* from, HALFEDGE_s* stop) -> HALFEDGE_s* {
                    int n = 0;
                    for (HALFEDGE_s* W = from; W != nullptr && W != stop;) {
                        if (++n > walk_limit) imprint_failure(routine);
                        FACE_s* f = W->forward != nullptr ? face_of(W->forward->other) : nullptr;
                        // The halfedge wanted is the one whose successor borders on B's face from
                        // the other side.
                        if (f != nullptr && f->surface != nullptr && f == B->face) return W;
                        W = W->forward;
                        if (W == from) break;
                    }
                    return nullptr;
                };
                HALFEDGE_s* W = walk(U->other->forward, U);
                if (W == nullptr) {
                    HALFEDGE_s* neighbour = nullptr;
                    // If the walk on U's own loop finds nothing, a second one starts across a
                    // blended edge one or two steps from H.
                    if (H->forward != nullptr && BLE_he_is_blended(H->forward))
                        neighbour = H->forward->other;
                    else if (H->forward != nullptr && H->forward->other != nullptr &&
                             H->forward->other->forward != nullptr && BLE_he_is_blended(H->forward->other->forward))
                        neighbour = H->forward->other->forward->other;
                    if (neighbour != nullptr) W = walk(neighbour, nullptr);
                }
                if (W != nullptr && W->forward != nullptr) {
                    if (!required) {
                        BLE_he_pair pair{U};
                        HALFEDGE_s* second = W;
                        join_hes(&pair, &second, A->end.pvec, true);
                        settle_shared_vertex(A, B, U->vertex);
                        answer = other_of(U->forward);
                    } else {
                        answer = W;
                    }
                }
            } else {
                // The end of U is already connected, so turning about its vertex is enough to
                // reach the side that carries B's surface.
                answer = turn_to_surface(prev_of(other_of(prev_of(other_of(U)))), face_surface(B),
                                         [](HALFEDGE_s* k) { return prev_of(other_of(k)); });
            }
        }
    } else {
        BLE_segment* seg = nullptr;
        // B is the first in its boundary. It is looked up by identity, since an interval with the
        // same end points could occur elsewhere in the records.
        BLE_interval* V = adjacent_interval(&D, &seg, R, B, true, false);
        if (D != nullptr && D->type != BLE_degen_bound) {
            if (HALFEDGE_s* M = imprinted_he(V); M != nullptr) {
                HALFEDGE_s* Y = M->other != nullptr ? M->other->backward : nullptr;
                if (Y == nullptr) imprint_failure(routine);
                // Arriving back at H means that the turn has met the edge being blended, not a
                // side of B's face, so the halfedge is picked by face at that vertex.
                answer = Y == H ? BLE_he_at_vertex_in_face(Y->vertex, B->face) : (Y->other != nullptr ? Y->other->backward : nullptr);
            } else if (V != nullptr && V->imp == nullptr && V->imprint == nullptr) {
                const BLE_interval* last = last_of(D, routine);
                // The neighbour has left no edge behind, but a vertex may already stand where its
                // boundary ends. The loop of H is searched for one within the interval's
                // tolerance.
                HALFEDGE_s* found = find_he_round_loop(H, true, last->end.pvec, last->tolerance, true, false);
                if (found != nullptr) answer = found->backward;
                else if (!required) {
                    if (HALFEDGE_s* G = as_halfedge(V->other); G != nullptr) {
                        BLE_boundary* b = nullptr;
                        BLE_segment* s = nullptr;
                        BLE_interval* I = adjacent_interval(&b, &s, BLE__he_record(G), V, false, false);
                        if (I != nullptr && I->type != BLE_in_blend) {
                            HALFEDGE_s* M2 = imprinted_he(I);
                            if (M2 != nullptr && face_of(M2) == B->face)
                                answer = M2;
                            else
                                answer = find_he_round_loop(H, true, last->end.pvec, last->tolerance, false, true);
                        }
                    }
                }
            }
        } else if (D != nullptr && seg != nullptr && D == seg->sbb) {
            // The neighbouring boundary is degenerate. A vertex at B's start is looked for on the
            // next two halfedges after H before the records at the far end are tried.
            HALFEDGE_s* Z = nullptr;
            if (H->forward != nullptr && vertex_point_coincides(H->forward->vertex, B->start.pvec))
                Z = H->forward;
            else if (H->forward != nullptr && H->forward->forward != nullptr &&
                     vertex_point_coincides(H->forward->forward->vertex, B->start.pvec))
                Z = H->forward->forward;
            if (Z != nullptr) {
                answer = Z->other != nullptr ? Z->other->backward : nullptr;
            } else if (!required && R != nullptr && R->last != nullptr) {
                BLE_segment* L = R->last;
                BLE_boundary* X = partner_of(L, routine)->ebb;
                if (X != nullptr && X->type != BLE_degen_bound && X->last != nullptr) {
                    BLE_interval* V2 = X->last;
                    const bool in_blend = V2->type == BLE_in_blend;
                    if (in_blend) {
                        // An in-blend interval carries no imprint of its own to start from. The
                        // last interval of a nearby sbb stands in for it: on the previous segment
                        // if the other blend is H itself, else on the other blend's last segment.
                        if (as_halfedge(V2->other) == H) {
                            if (L->previous == nullptr) imprint_failure(routine);
                            V2 = last_of(L->previous->sbb, routine);
                        } else {
                            BLE_he_data* other_record = BLE__he_record(as_halfedge(V2->other));
                            if (other_record == nullptr || other_record->last == nullptr) imprint_failure(routine);
                            V2 = last_of(other_record->last->sbb, routine);
                        }
                    }
                    HALFEDGE_s* M = imprinted_he(V2);
                    if (M != nullptr && !in_blend) M = other_of(M) != nullptr ? M->other->backward : nullptr;
                    for (int k = 0; k < 2 && M != nullptr; ++k) M = other_of(M) != nullptr ? M->other->backward : nullptr;
                    answer = M;
                }
            }
        }
    }
    if (answer == nullptr && required) {
        // The last resort is a search by position: the end of the neighbouring boundary if known,
        // else the end of the interval before, else B's own start. No edge is split for it.
        const vector target = D != nullptr && D->last != nullptr ? D->last->end.pvec : (A != nullptr ? A->end.pvec : B->start.pvec);
        HALFEDGE_s* found = find_he_round_loop(H, true, target, NULL_DOUBLE, false, false);
        if (found != nullptr) answer = found->backward;
        if (answer == nullptr) imprint_failure(routine);
    }
    return answer;
}

// The counterpart of BLE__prev_he for the end of B. P is a halfedge from which the walks along the
// loop start; it may be null, as in the call this function makes to itself for a neighbour, and
// those walks are then left out.
HALFEDGE_s* BLE__next_he(HALFEDGE_s* H, BLE_interval* B, HALFEDGE_s* P, bool required)
{
    constexpr const char* routine = "BLE__next_he";
    const depth_guard depth(routine);
    BLE_he_data* R = BLE__he_record(H);
    HALFEDGE_s* answer = nullptr;
    BLE_boundary* D = nullptr;
    BLE_interval* A = B->next;
    if (A != nullptr) {
        HALFEDGE_s* C = he_at_interval_vertex(B, 1);
        HALFEDGE_s* old_A = A->imp != nullptr ? BLE__old_halfedge(A->imp) : nullptr;
        if (C != nullptr) {
            if (old_A != nullptr) {
                // The imprinted edge of the next interval starts at its partner's vertex. If that
                // is already the vertex at B's end, no join is needed.
                if (other_of(old_A) != nullptr && old_A->other->vertex == C->vertex) {
                    answer = C;
                } else if (required) {
                    answer = C;
                } else {
                    BLE_he_pair pair{C};
                    HALFEDGE_s* second = old_A;
                    join_hes(&pair, &second, A->start.pvec, false);
                    VERTEX_s* shared = other_of(second) != nullptr ? second->other->vertex : nullptr;
                    A->start_vertex = N(shared);
                    B->end_vertex = N(shared);
                    // Read from the pair and not from C, because join_hes may have moved the first
                    // halfedge on by one.
                    answer = pair.result;
                }
            } else {
                if (A->imprint == nullptr) BLE__move_vertex_geom(C, B->end.pvec);
                answer = C;
            }
        } else if (A->type == BLE_pnt_face || (A->type == BLE_in_face && old_A == nullptr)) {
            answer = other_of(next_of(BLE__next_he(H, A, P, required)));
        } else if (A->type == BLE_in_blend) {
            if (HALFEDGE_s* G = as_halfedge(A->other); G != nullptr) {
                BLE_boundary* b = nullptr;
                BLE_segment* s = nullptr;
                BLE_interval* I = adjacent_interval(&b, &s, BLE__he_record(G), A, false, true);
                if (I != nullptr && I->type != BLE_in_blend) answer = prev_of(imprinted_he(I));
            }
        } else if (A->imp == nullptr && !required) {
            if (A->face != B->face) {
                HALFEDGE_s* K = nullptr;
                // The walk starts after P unless P ends freely, when its successor is just its own
                // partner and leads nowhere.
                if (P != nullptr && P->forward != nullptr && P->forward != P->other) {
                    K = P->forward;
                    HALFEDGE_s* ff = K->forward;
                    if (ff != nullptr && ff->other != nullptr &&
                        (ff->other->loop == other_of(H)->loop || ff->other->loop == H->loop))
                        K = ff;
                } else {
                    BLE_boundary* b = nullptr;
                    BLE_segment* s = nullptr;
                    const BLE_interval* before = B->previous == nullptr ? adjacent_interval(&b, &s, R, B, true, false) : nullptr;
                    if (before != nullptr && s != nullptr && b == s->sbb && R != nullptr && R->last != nullptr)
                        K = find_he_round_loop(H, true, last_of(b, routine)->end.pvec, R->last->tolerance, false, false);
                    if (K == nullptr && P != nullptr) {
                        K = P;
                        HALFEDGE_s* left = K;
                        const int limit = turn_limit(K);
                        // Follows a chain at whose vertices just two halfedges meet, where a turn
                        // leads straight back to the one before, until a real branch is reached.
                        for (int n = 0; next_of(K) != nullptr && other_of(next_of(K)) == left; ++n) {
                            if (n > limit) {
                                K = nullptr;
                                break;
                            }
                            left = K;
                            K = next_of(K);
                        }
                    }
                }
                if (K != nullptr && K->forward != K) {
                    HALFEDGE_s* start = K;
                    int n = 0;
                    while (K != nullptr) {
                        HALFEDGE_s* nk = other_of(next_of(K));
                        // The place wanted is away from H's vertex, and the face across the next
                        // halfedge must not be reached through either of H's two loops. A full
                        // round without such a place stops back at the start.
                        const bool away = K->vertex != H->vertex && nk != nullptr && nk->loop != other_of(H)->loop &&
                                          nk->loop != H->loop;
                        if (away) break;
                        K = K->forward;
                        if (K == start || ++n > walk_limit) break;
                    }
                }
                if (K != nullptr) {
                    BLE__move_vertex_geom(K, B->end.pvec);
                    answer = K;
                }
            }
        } else if (A->imp == nullptr) {
            // A required search may not move or join anything here, so it finds where the next
            // interval would end and steps back from there to B's end.
            HALFEDGE_s* N_he = BLE__next_he(H, A, nullptr, true);
            HALFEDGE_s* K = prev_of(N_he);
            if (A->next != nullptr && A->next->type == BLE_in_face) K = prev_of(K);
            answer = prev_of(other_of(K));
        } else if (HALFEDGE_s* U = old_A; U != nullptr) {
            // U's partner comes just before U, so U starts at a free end and turning about that
            // vertex would find nothing. The loop is walked from P instead.
            bool walk = U->other == U->backward;
            HALFEDGE_s* K = nullptr;
            if (!walk) {
                K = other_of(next_of(other_of(U)));
                // An interval along an existing edge may touch a face other than the one P lies
                // in. Turning would then stay on the wrong side, so this case is walked as well.
                if (!required && A->imp->type == IFA_on_edge && P != nullptr && face_of(P) != face_of(K))
                    walk = true;
                else
                    answer = turn_to_surface(K, face_surface(B), [](HALFEDGE_s* k) { return other_of(next_of(k)); });
            }
            if (walk && P != nullptr) {
                // The walk stops at the first halfedge whose next one
                // leads into the face of U.o, or back at P, which is then
                // the answer; the join is made only where it leads there.
                FACE_s* target = face_of(other_of(U));
                HALFEDGE_s* W = P;
                int n = 0;
                for (HALFEDGE_s* w = P->forward; w != nullptr && w != P; w = w->forward) {
                    if (++n > walk_limit) imprint_failure(routine);
                    if (face_of(other_of(next_of(w))) == target) {
                        W = w;
                        break;
                    }
                }
                answer = W;
                if (target != nullptr && face_of(other_of(next_of(W))) == target) {
                    BLE_he_pair pair{W};
                    HALFEDGE_s* second = U;
                    join_hes(&pair, &second, A->start.pvec, false);
                    // Read from U after the join, since the start of U is where the merged vertex
                    // now is.
                    VERTEX_s* shared = other_of(U) != nullptr ? U->other->vertex : nullptr;
                    A->start_vertex = N(shared);
                    B->end_vertex = N(shared);
                    answer = pair.result;
                }
            }
        }
    } else {
        BLE_segment* seg = nullptr;
        BLE_interval* V = adjacent_interval(&D, &seg, R, B, true, true);
        if (D != nullptr && D->type == BLE_degen_bound) {
            HALFEDGE_s* G = nullptr;
            if (R != nullptr && R->last != nullptr) {
                // At a degenerate boundary there is no interval to follow. The halfedge that the
                // partner segment starts from is tried first, by testing which of its two ends
                // lies at B's end.
                BLE_segment* partner = partner_of(R->last, routine);
                if (partner->start != nullptr) G = partner->start->he;
            }
            if (G != nullptr && DS_node_type(G) == HALFEDGE_nt) {
                if (vertex_point_coincides(edge_end_vertex(G), B->end.pvec))
                    answer = G->other;
                else if (vertex_point_coincides(G->vertex, B->end.pvec))
                    answer = other_of(G->forward);
            }
            HALFEDGE_s* hob = other_of(H) != nullptr ? H->other->backward : nullptr;
            if (answer == nullptr && hob != nullptr && vertex_point_coincides(other_of(hob) != nullptr ? hob->other->vertex : nullptr, B->end.pvec))
                answer = hob->other;
            if (answer == nullptr && !required && R != nullptr && R->last != nullptr) {
                BLE_segment* partner = partner_of(R->last, routine);
                if (partner->ebb != nullptr && partner->ebb->first != nullptr) {
                    BLE_interval* W = partner->ebb->first;
                    const bool in_blend = W->type == BLE_in_blend;
                    if (in_blend) {
                        if (as_halfedge(W->other) == H) {
                            if (partner->next == nullptr) imprint_failure(routine);
                            W = first_of(partner->next->sbb, routine);
                        } else {
                            BLE_he_data* other_record = BLE__he_record(as_halfedge(W->other));
                            if (other_record == nullptr || other_record->last == nullptr) imprint_failure(routine);
                            W = first_of(partner_of(other_record->last, routine)->sbb, routine);
                        }
                    }
                    HALFEDGE_s* M = imprinted_he(W);
                    // An in-blend neighbour was already replaced by an interval on another
                    // boundary, so it needs one turn step fewer than an ordinary one.
                    if (M != nullptr && !in_blend) M = other_of(M) != nullptr ? M->other->forward : nullptr;
                    answer = M != nullptr && other_of(M) != nullptr ? other_of(M->other->forward) : nullptr;
                }
            }
        } else if (D != nullptr) {
            if (HALFEDGE_s* M = imprinted_he(V); M != nullptr) {
                HALFEDGE_s* G = other_of(M) != nullptr ? M->other->forward : nullptr;
                if (G == nullptr) imprint_failure(routine);
                // As in BLE__prev_he, meeting the blended edge itself calls for a choice by face
                // at that vertex; otherwise the partner is already the answer.
                answer = G == other_of(H) ? BLE_he_at_vertex_in_face(edge_end_vertex(G), B->face) : G->other;
            } else if (V != nullptr && V->imp == nullptr && V->imprint == nullptr) {
                const BLE_interval* first = first_of(D, routine);
                if (other_of(H) == nullptr) imprint_failure(routine);
                // Searched backward round the loop of H's partner, the mirror image of the forward
                // search that BLE__prev_he makes round H's own loop.
                answer = find_he_round_loop(H->other, false, first->start.pvec, first->tolerance, true, false);
                if (answer == nullptr && !required) {
                    if (HALFEDGE_s* G = as_halfedge(V->other); G != nullptr) {
                        BLE_boundary* b = nullptr;
                        BLE_segment* s = nullptr;
                        BLE_interval* I = adjacent_interval(&b, &s, BLE__he_record(G), V, false, true);
                        if (I != nullptr && I->type != BLE_in_blend) {
                            // If the other blend's interval lies in the same face, its imprint
                            // leads directly to the answer. In another face the boundary must be
                            // met at the start of D, and the edge there is split to give it a
                            // vertex.
                            if (I->face == B->face) {
                                HALFEDGE_s* M2 = imprinted_he(I);
                                answer = M2 != nullptr ? M2->backward : nullptr;
                            } else {
                                answer = find_he_round_loop(H->other, false, first->start.pvec, first->tolerance, false,
                                                            true);
                            }
                        }
                    }
                }
            }
        }
    }
    if (answer == nullptr && required) {
        // The fallback target is the start of the neighbouring boundary if it has intervals, else
        // the start of the next interval, else B's own end.
        const vector target =
            D != nullptr && D->first != nullptr ? D->first->start.pvec : (A != nullptr ? A->start.pvec : B->end.pvec);
        if (other_of(H) != nullptr) answer = find_he_round_loop(H->other, false, target, NULL_DOUBLE, false, false);
        if (answer == nullptr) imprint_failure(routine);
    }
    return answer;
}
