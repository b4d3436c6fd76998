// LOP_GROW_2_LOOPS: grows a wound whose rubber face has two loops: the
// circuit, bordered by the wound's segments, and an inner loop bordered by
// one inner face. A ring face is put between the loops and takes the inner
// loop; the segment surfaces are grown inwards and the inner surface
// outwards until they meet: the ring edge is split into one edge per
// segment carrying the curve of that segment's surface with the inner
// surface, and the junction curves, cut where they drop onto the inner
// surface, become the edges between. When every segment's curve with the
// inner surface already runs through the segment's face from drop point to
// drop point, those curves are imprinted instead: what lies between them
// and the inner loop becomes one face on the inner surface. A wound of one
// segment is closed by a closed curve of the outer and inner surfaces.
//
// Invariants:
//  - every report of a wound that cannot be grown this way is class 1 with
//    code 50, which the face deletion takes as failed growing;
//  - each face cut off for a segment carries that segment's surface and is
//    entered into the operation's class-1 face set; the halfedges across the
//    inner loop join the circuit (class 8);
//  - segment surfaces left with no owner are deleted.
#include <algorithm>
#include <cmath>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/blend/ble.h"
#include "kernel/check/qtp.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/mod_services.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/ics.h"
#include "kernel/intersect/ifa.h"
#include "kernel/intersect/iss.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/lop.h"
#include "kernel/model/mod.h"

namespace {

constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_GROW_2_LOOPS";
constexpr int walk_limit = 100000;
constexpr int code_grow = 50;


void cannot_grow(const char* routine, const char* message)
{
    ERR_report(module_name, file_label, routine, ERR_severe, code_grow, message);
}

std::vector<HALFEDGE_SET_s*> segments_along_previous(const FACE_SET_s* wound)
{
    std::vector<HALFEDGE_SET_s*> out;
    HALFEDGE_SET_s* first = LOP_find_he_set_of_class(wound, LOP_set_segment);
    for (HALFEDGE_SET_s* s = first; s != nullptr && out.size() < walk_limit;) {
        out.push_back(s);
        s = s->previous;
        if (s == first) break;
    }
    return out;
}

std::vector<HALFEDGE_s*> loop_fins(LOOP_s* loop) { return EUL__fins_of_loop(loop); }

// A copy of the curve attached to the edge, its tolerance cleared and its
// curve trimmed.
void attach_curve_copy(EDGE_s* edge, node* curve, const char* routine)
{
    node* copy = GDS_copy_with_dependents(curve, DS_permanent);
    if (edge->curve != nullptr) MOD_unattach_geometry(LOP_as_node(edge), true);
    if (copy == nullptr || MOD_attach_geometry(LOP_as_node(edge), copy, 1) != MOD_done)
        ERR_report(module_name, file_label, routine, ERR_severe, 0, "Couldnt attach geometry $=node to $=node", copy,
                   edge);
    if (edge->tolerance != NULL_DOUBLE) MOD_set_edge_tol(nullptr, edge, NULL_DOUBLE, false, false, false);
    LOP__trim_edge_curve(edge);
}

void attach_surface(FACE_s* face, node* surface)
{
    if (face->surface != nullptr) MOD_unattach_geometry(LOP_as_node(face), true);
    if (MOD_attach_geometry(LOP_as_node(face), surface, 1) != MOD_done)
        ERR_report(module_name, file_label, "grow_multi_segment_2_loops", ERR_mild_internal, 0,
                   "Failed to attach $=node to $=node", surface, face);
}

// The intersection pieces of two surfaces, from the point on both first
// when `at_point` (falling back to the whole surfaces). 0 found; else the
// intersector's code.
int intersect_surfaces(std::vector<std::pair<cvec, cvec>>* pieces, node* s1, node* s2, const vector* at_point,
                       const box& b, bool* fell_back)
{
    ISS_segment found{};
    ISS_svec_pair* isolated = nullptr;
    ISS_svec_pair* terminators = nullptr;
    int result = ISS_code_failure;
    if (fell_back != nullptr) *fell_back = false;
    if (at_point != nullptr) {
        svec a{s1, *at_point, NULL_DOUBLE, NULL_DOUBLE};
        svec c{s2, *at_point, NULL_DOUBLE, NULL_DOUBLE};
        result = ISS_intersect_at_pvec(&found, &isolated, &terminators, &a, &c, b, 3);
    }
    if (at_point == nullptr || (result != ISS_code_curves && result != ISS_code_curves_points)) {
        if (at_point != nullptr && fell_back != nullptr) *fell_back = true;
        found = ISS_segment{};
        isolated = terminators = nullptr;
        result = ISS_intersect(&found, &isolated, &terminators, s1, s2, b, 3, nullptr, nullptr);
    }
    int n = 0;
    for (ISS_segment* s = &found; s != nullptr && s->start != nullptr && n < walk_limit; s = s->next, ++n)
        pieces->push_back({*s->start, *s->end});
    return result;
}

// A point of a curve classified in a face (1 inside, 3 on its boundary
// count as in).
int classify_in_face(node* curve, FACE_s* face, bool* ok)
{
    *ok = false;
    if (face == nullptr || face->surface == nullptr) return 0;
    cvec c{};
    QCU_any_cvec(&c, curve);
    svec s{};
    if (QCS_svec_from_cvec(&s, face->surface, &c) != 0) return 0;
    int result = 0;
    node* topology = nullptr;
    QTP_point_in_face(&result, &topology, &s, 1, face, nullptr);
    *ok = true;
    return result;
}

}  // namespace

bool curve_is_periodic(node* curve)
{
    QCU_p_space_class ps{};
    QCU_classify_p_space(&ps, curve);
    return ps.start == QCU_periodic;
}


int nearest_hit(vector point, const std::vector<cvec>& hits)
{
    int best = -1;
    double d = 0;
    for (std::size_t i = 0; i < hits.size(); ++i) {
        const double di = LOP_distance(hits[i].pvec, point);
        if (best < 0 || di < d) {
            best = static_cast<int>(i);
            d = di;
        }
    }
    return best;
}

void sort_out_sps(FACE_s* face, EDGE_s* except)
{
    for (LOOP_s* l = face->loop; l != nullptr; l = l->next)
        for (HALFEDGE_s* h : loop_fins(l)) {
            if (h->edge == nullptr || h->edge == except || h->edge->tolerance == NULL_DOUBLE) continue;
            HALFEDGE_s* partner = h->other;
            if (partner == nullptr || partner->curve == nullptr ||
                DS_node_type(partner->curve) != TRIMMED_CURVE_nt)
                continue;
            auto* copy = reinterpret_cast<TRIMMED_CURVE_s*>(GDS_copy_with_dependents(partner->curve, DS_permanent));
            node* basis = copy != nullptr ? copy->basis_curve : nullptr;
            if (basis != nullptr && DS_node_type(basis) == SP_CURVE_nt && face->surface != nullptr)
                reinterpret_cast<SP_CURVE_s*>(basis)->surface = face->surface;
            if (copy != nullptr) GDS_reverse_trimmed_curve(copy);
            if (h->curve != nullptr) MOD_release_geometry(LOP_as_node(h), true);
            if (copy == nullptr || MOD_attach_geometry(LOP_as_node(h), LOP_as_node(copy), 1) != MOD_done)
                ERR_report(module_name, file_label, "sort_out_sps", ERR_mild_internal, 0,
                           "Failed to attach $node to $node basis is $node, face surface $node", copy, h, basis,
                           face->surface);
        }
}

bool grow_segment(LOP_two_loop_segment* record, HALFEDGE_SET_s* S, HALFEDGE_SET_s* N, node* inner, const box& b)
{
    constexpr const char* routine = "grow_segment";
    VERTEX_s* vx = LOP_set_last_halfedge(S)->vertex;
    const vector P = vx->point->pvec;
    const bool exact = vx->tolerance == NULL_DOUBLE;
    const double vtol = LOP_half_session_if_null(vx->tolerance);
    std::vector<std::pair<cvec, cvec>> pieces;
    intersect_surfaces(&pieces, LOP_segment_surface(S), LOP_segment_surface(N), exact ? &P : nullptr, b, nullptr);
    if (pieces.empty()) cannot_grow(routine, "Surfaces do not intersect - try SLLOLI");
    bool found = false;
    cvec best_junction{}, best_hit{}, best_end{};
    double best_d = 0;
    for (auto& [start, end] : pieces) {
        cvec jc{};
        if (exact) {
            jc = cvec{start.curve, P, NULL_DOUBLE};
        } else if (!COI_pvec_cvecs_apprx(&jc, P, &start, &end, 0.5 * RES_linear() + vtol)) {
            const bounded_curve piece{&start, &end};
            ERR_report(module_name, file_label, routine, ERR_warning, 0,
                       "Seg vertex $=node, pvec $v not within $f of $=bounded_curve", vx, P,
                       0.5 * RES_linear() + vtol, &piece);
            continue;
        }
        ICS_results hits{};
        cvec s = start, e = end;
        if (ICS_intersect(&hits, &s, &e, inner, b, 0, 0, nullptr, nullptr, 0, nullptr) != ICS_intersections) continue;
        std::vector<cvec> points;
        for (ICS_results* h = &hits; h != nullptr && h->cvec != nullptr; h = h->next) points.push_back(*h->cvec);
        const int k = nearest_hit(P, points);
        if (k < 0) continue;
        const double d = LOP_distance(points[k].pvec, P);
        if (found && !(d < best_d - RES_linear())) continue;
        cvec a = jc, q = points[k];
        cvec* both[2] = {&a, &q};
        int order[2] = {-1, -1};
        int count = 0;
        cvec ps = start, pe = end;
        if (QCU_cvecs_order_on_b_curve(&count, order, &ps, &pe, both, 2) != 0 || count != 2) continue;
        if (order[0] == 1) {
            LOP_log_curve_change(start.curve);
            a.t = q.t = NULL_DOUBLE;
        }
        found = true;
        best_d = d;
        best_junction = a;
        best_hit = q;
        best_end = end;
    }
    (void)best_end;
    if (!found) cannot_grow(routine, "Surface doesn't intersect curve - try SLLOLI");
    record->junction_start = best_junction;
    record->junction_end = best_hit;
    const vector Q = best_hit.pvec;
    std::vector<std::pair<cvec, cvec>> drops;
    bool fell_back = false;
    intersect_surfaces(&drops, LOP_segment_surface(S), inner, &Q, b, &fell_back);
    if (fell_back)
        ERR_report(module_name, file_label, routine, ERR_warning, 0, "ISS_intersect_at_pvec failed - trying ISS_intersect");
    if (drops.empty()) cannot_grow(routine, "Surfaces probably don't intersect - try SLLOLI");
    record->inner_curve = drops.front().first.curve;
    return true;
}

namespace {

void enter_into_circuit(FACE_SET_s* wound, LOOP_s* across_inner)
{
    HALFEDGE_SET_s* circuit = LOP_wound_circuit(wound);
    if (circuit == nullptr || across_inner == nullptr) return;
    for (HALFEDGE_s* h : loop_fins(across_inner)) LOP_add_to_he_set(circuit, nullptr, nullptr, 8, LOP_as_node(h));
}

void enter_face(FACE_SET_s* wound, FACE_s* face)
{
    HALFEDGE_SET_s* circuit = LOP_wound_circuit(wound);
    if (circuit != nullptr && circuit->fa_set != nullptr)
        LOP_add_to_fa_set(circuit->fa_set, nullptr, nullptr, 4, LOP_as_node(face));
}

}  // namespace

void grow_multi_segment_2_loops(FACE_SET_s* wound, const box& b, HALFEDGE_s* ring_he, HALFEDGE_s* inner_he,
                                node* inner)
{
    constexpr const char* routine = "grow_multi_segment_2_loops";
    FACE_s* ring_face = ring_he->other->loop->face;
    for (HALFEDGE_s* h : loop_fins(ring_he->other->loop)) {
        if (h->edge != nullptr && h->edge->curve != nullptr) MOD_release_geometry(LOP_as_node(h->edge), true);
        if (h->vertex != nullptr && h->vertex->point != nullptr) MOD_release_geometry(LOP_as_node(h->vertex), true);
    }
    const std::vector<HALFEDGE_SET_s*> segs = segments_along_previous(wound);
    std::vector<LOP_two_loop_segment> records(segs.size());
    bool imprint = true;
    for (std::size_t i = 0; i < segs.size(); ++i) {
        HALFEDGE_SET_s* S = segs[i];
        grow_segment(&records[i], S, S->next, inner, b);
        HALFEDGE_s* leaving = LOP_set_last_halfedge(S)->forward;
        HALFEDGE_s* before_next = LOP_set_first_halfedge(S->next)->backward;
        if (leaving == nullptr || before_next == nullptr || before_next->other != leaving || leaving->edge == nullptr) {
            imprint = false;
            continue;
        }
        bool sense = true;
        cvec es{}, ee{};
        const bounded_curve bc = QTP_bcurve_of_edge(&sense, &es, &ee, leaving->edge, true);
        // The junction piece must run along the edge (the edge may go on
        // past the drop point).
        const int c = bc.start == nullptr ? 3
                                          : COI_cvecs_cvecs_apprx(&records[i].junction_start,
                                                                  &records[i].junction_end, bc.start, bc.end);
        if (c != 0 && c != 1) imprint = false;
    }
    // The intervals are temporary blocks of the operation's frame, as are
    // the set tags made below: no frame of its own here.
    if (imprint && segment_curves_run_inside_faces(wound, records.data())) {
        ifa_case(wound, records.data(), ring_he, inner);
        // As on every other road, the inner face's halfedges join the
        // circuit, so that the face deletion merges the inner face into the
        // grown one when both lie on one surface.
        enter_into_circuit(wound, inner_he != nullptr ? inner_he->other->loop : nullptr);
        return;
    }

    HALFEDGE_s* p = ring_he;
    std::vector<FACE_s*> cut_faces(segs.size(), nullptr);
    std::vector<EDGE_s*> ring_edges;
    for (std::size_t i = 0; i < segs.size(); ++i) {
        HALFEDGE_SET_s* S = segs[i];
        HALFEDGE_s* junction_partner = LOP_set_first_halfedge(S->next)->other;
        HALFEDGE_s* made = i == 0 ? EUL_add_edge_kill_loop(junction_partner, p) : EUL_make_edge_face(junction_partner, p);
        EDGE_s* e = made->edge;
        if (e->halfedge != made) EUL_reverse_edge(e);
        VERTEX_s* at = p->vertex;
        node* point = DS_alloc_node(POINT_nt, 0, DS_permanent, nullptr);
        reinterpret_cast<POINT_s*>(point)->pvec = records[i].junction_end.pvec;
        if (at->point != nullptr) MOD_release_geometry(LOP_as_node(at), true);
        if (MOD_attach_geometry(LOP_as_node(at), point, 1) != MOD_done)
            ERR_report(module_name, file_label, routine, ERR_severe, 0, "Couldnt attach geometry $=node to $=node",
                       point, at);
        attach_curve_copy(e, records[i].junction_start.curve, routine);
        attach_curve_copy(p->edge, records[i].inner_curve, routine);
        ring_edges.push_back(p->edge);
        p = p->backward;
    }
    for (EDGE_s* e : ring_edges) {
        bool sense = true;
        cvec s{}, en{};
        const bounded_curve bc = QTP_bcurve_of_edge(&sense, &s, &en, e, true);
        if (bc.start != nullptr) {
            cvec a = *bc.start, z = *bc.end;
            LOP__orient_bcurve(&a, &z);
        }
    }
    attach_surface(ring_face, inner);
    sort_out_sps(ring_face, nullptr);
    for (std::size_t i = 0; i < segs.size(); ++i) {
        HALFEDGE_s* h = LOP_set_first_halfedge(segs[i])->other;
        FACE_s* face = h != nullptr && h->loop != nullptr ? h->loop->face : nullptr;
        if (face == nullptr || face == ring_face) continue;
        attach_surface(face, LOP_segment_surface(segs[i]));
        sort_out_sps(face, nullptr);
        enter_face(wound, face);
    }
    const QTP_check_tests loops{0, 0, 0, 1, 0};
    for (EDGE_s* e : ring_edges)
        for (HALFEDGE_s* h : EUL__ring_of(e)) {
            if (h->loop == nullptr || h->loop->face == ring_face) continue;
            const int r = QTP_check_face(nullptr, h->loop->face, false, loops, nullptr);
            if ((r == 13 || r == 14) && e->curve != nullptr) LOP_log_curve_change(e->curve);
        }
    enter_into_circuit(wound, inner_he != nullptr ? inner_he->other->loop : nullptr);
}

bool try_ring_curves(bool* out, EDGE_s* E, FACE_s* face, FACE_s* ring_face, const std::vector<node*>& candidates,
                     node* outer, node* inner, FACE_s* test1, FACE_s* test2, bool attach_both, bool detach_on_failure)
{
    *out = false;
    attach_surface(face, outer);
    sort_out_sps(face, E);
    if (attach_both) {
        attach_surface(ring_face, inner);
        sort_out_sps(ring_face, E);
    }
    const QTP_check_tests loops{0, 0, 0, 1, 0};
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        if (E->curve != nullptr) MOD_release_geometry(LOP_as_node(E), true);
        for (HALFEDGE_s* h : EUL__ring_of(E))
            if (h->curve != nullptr) MOD_release_geometry(LOP_as_node(h), true);
        node* copy = GDS_copy_with_dependents(candidates[k], DS_permanent);
        if (copy == nullptr || MOD_attach_geometry(LOP_as_node(E), copy, 1) != MOD_done) continue;
        if (E->tolerance != NULL_DOUBLE) MOD_set_edge_tol(nullptr, E, NULL_DOUBLE, false, false, false);
        LOP__trim_edge_curve(E);
        int r = QTP_check_face(nullptr, ring_face, false, loops, nullptr);
        if (r == 13 || r == 14) {
            LOP_log_curve_change(E->curve);
            r = QTP_check_face(nullptr, ring_face, false, loops, nullptr);
        }
        bool accepted = false;
        if (r == 1) {
            accepted = true;
            FACE_s* tests[4] = {face, ring_face, test1, test2};
            for (std::size_t m = 0; m < candidates.size() && accepted; ++m) {
                if (m == k) continue;
                cvec c{};
                QCU_any_cvec(&c, candidates[m]);
                int ones = 0, threes = 0;
                bool placed = true;
                for (FACE_s* t : tests) {
                    if (t == nullptr || t->surface == nullptr) continue;
                    svec s{};
                    if (QCS_svec_from_cvec(&s, t->surface, &c) != 0) {
                        placed = false;
                        break;
                    }
                    int result = 0;
                    node* topology = nullptr;
                    QTP_point_in_face(&result, &topology, &s, 1, t, nullptr);
                    if (result == 1) ++ones;
                    if (result == 3) ++threes;
                }
                if (placed && (ones >= 2 || (ones >= 1 && threes >= 1))) accepted = false;
            }
        } else if (k + 1 == candidates.size()) {
            *out = true;
        }
        if (accepted) return true;
        if (detach_on_failure) MOD_detach_entity_geometry(LOP_as_node(E), true);
    }
    if (detach_on_failure) {
        if (attach_both) MOD_detach_entity_geometry(LOP_as_node(ring_face), true);
        MOD_detach_entity_geometry(LOP_as_node(face), true);
    }
    return false;
}

bool grow_single_segment_hole(FACE_SET_s* wound, const box& b, HALFEDGE_s* ring_he, HALFEDGE_s* inner_he,
                              node* inner, int heal)
{
    constexpr const char* routine = "grow_single_segment_hole";
    FACE_s* rubber = reinterpret_cast<FACE_s*>(wound->tag->node);
    HALFEDGE_SET_s* seg = LOP_find_he_set_of_class(wound, LOP_set_segment);
    node* outer = LOP_segment_surface(seg);
    FACE_s* ring_face = ring_he->other->loop->face;
    std::vector<std::pair<cvec, cvec>> pieces;
    ISS_segment found{};
    ISS_svec_pair* isolated = nullptr;
    ISS_svec_pair* terminators = nullptr;
    const int result = ISS_intersect(&found, &isolated, &terminators, outer, inner, b, 3, nullptr, nullptr);
    if (result == ISS_code_coincident) {
        EUL_kill_ring_face(ring_he);
        attach_surface(rubber, outer);
        enter_face(wound, rubber);
        return false;
    }
    if (result != ISS_code_curves && result != ISS_code_curves_points)
        cannot_grow(routine, "Surfaces on both loops probably do not intersect - use SLLOLI");
    std::vector<node*> curves;
    int n = 0;
    for (ISS_segment* s = &found; s != nullptr && s->start != nullptr && n < walk_limit; s = s->next, ++n)
        if (curve_is_periodic(s->start->curve)) curves.push_back(s->start->curve);
    FACE_s* outer_face = LOP_set_first_halfedge(seg)->loop != nullptr ? LOP_set_first_halfedge(seg)->loop->face : nullptr;
    FACE_s* inner_face = inner_he->other != nullptr && inner_he->other->loop != nullptr ? inner_he->other->loop->face
                                                                                          : nullptr;
    std::vector<node*> candidates;
    bool skip_first = false;
    // With heal 4 the curves in or on both faces come first; otherwise,
    // and for every heal value, the curves off both faces; when none is
    // off both, the first attempt is skipped and every curve is tried on
    // the rubber face alone.
    if (heal == 4)
        for (node* c : curves) {
            bool ok1 = false, ok2 = false;
            const int a = classify_in_face(c, outer_face, &ok1);
            const int i = classify_in_face(c, inner_face, &ok2);
            if ((a == 1 || a == 3) && (i == 1 || i == 3)) candidates.push_back(c);
        }
    if (candidates.empty()) {
        for (node* c : curves) {
            bool ok1 = false, ok2 = false;
            const int a = classify_in_face(c, outer_face, &ok1);
            const int i = classify_in_face(c, inner_face, &ok2);
            if (a != 1 && a != 3 && i != 1 && i != 3) candidates.push_back(c);
        }
        if (candidates.empty()) skip_first = true;
    }
    if (candidates.empty()) candidates = curves;
    if (candidates.empty()) cannot_grow(routine, "Curve not periodic");
    EDGE_s* ring_edge = ring_he->edge;
    bool out = false;
    if (skip_first || !try_ring_curves(&out, ring_edge, rubber, ring_face, candidates, outer, inner, outer_face,
                                       inner_face, true, true)) {
        // The fall-back closes the circuit's own ring edge, so the inner
        // loop stays on the rubber face: the halfedges across it join the
        // circuit as after a first attempt.
        // Reduce the circuit to one ring edge and close it by the curve on
        // the rubber face alone.
        LOOP_s* circuit_loop = LOP_set_first_halfedge(seg)->other->loop;
        std::vector<HALFEDGE_s*> fins = loop_fins(circuit_loop);
        if (fins.size() > 1)
            for (HALFEDGE_s* h : fins)
                if (h->vertex != nullptr && h->vertex->halfedge != nullptr && h->vertex->halfedge->next_at_vx != nullptr &&
                    h->vertex->halfedge->next_at_vx->next_at_vx != nullptr)
                    cannot_grow(routine, "Can't cope with this configuration.");
        HALFEDGE_s* keep = LOP_set_first_halfedge(seg)->other;
        int guard = 0;
        while (keep->forward != keep && guard++ < walk_limit) {
            HALFEDGE_s* gone = keep->forward;
            LOP_kill_he_tags(LOP_as_node(gone));
            if (gone->other != nullptr) LOP_kill_he_tags(LOP_as_node(gone->other));
            EUL_join_edges(gone);
        }
        if (keep->vertex != nullptr) EUL_kill_vertex_make_ring(keep->vertex);
        EUL_kill_ring_face(ring_he);
        EDGE_s* remaining = keep->edge;
        bool failed = false;
        if (!try_ring_curves(&failed, remaining, rubber, rubber, candidates, outer, inner, nullptr, nullptr, false,
                             false) &&
            failed)
            cannot_grow(routine, "Face does not check");
    }
    enter_into_circuit(wound, inner_he->other->loop);
    enter_face(wound, rubber);
    if (ring_face != nullptr && DS_validate(ring_face, FACE_nt)) enter_face(wound, ring_face);
    return skip_first;
}

bool LOP__grow_2_loops(FACE_SET_s* wound, const box& b, int heal)
{
    constexpr const char* routine = "LOP__grow_2_loops";
    FACE_s* rubber = reinterpret_cast<FACE_s*>(wound->tag->node);
    const int n = wound->tag->class_;
    HALFEDGE_SET_s* first = LOP_find_he_set_of_class(wound, LOP_set_segment);
    LOOP_s* circuit_loop = first != nullptr ? LOP_set_first_halfedge(first)->other->loop : nullptr;
    int loops = 0;
    LOOP_s* inner_loop = nullptr;
    for (LOOP_s* l = rubber->loop; l != nullptr && loops < walk_limit; l = l->next) {
        ++loops;
        if (l != circuit_loop && inner_loop == nullptr) inner_loop = l;
    }
    if (loops > 2) cannot_grow(routine, "Face has more than two loops");
    if (inner_loop == nullptr || circuit_loop == nullptr) return false;
    HALFEDGE_s* inner_he = inner_loop->halfedge;
    FACE_s* inner_face = inner_he->other != nullptr && inner_he->other->loop != nullptr ? inner_he->other->loop->face
                                                                                          : nullptr;
    node* inner = inner_face != nullptr ? inner_face->surface : nullptr;
    for (HALFEDGE_s* h : loop_fins(inner_loop)) {
        HALFEDGE_s* o = h->other;
        if (o == nullptr || o->backward == nullptr || o->backward->other != h->forward)
            cannot_grow(routine, "Vertex has three or more edges");
    }
    HALFEDGE_s* plus = EUL_make_ring_face(rubber);
    HALFEDGE_s* ring_he = plus->loop->face == rubber ? plus : plus->other;
    FACE_s* ring_face = ring_he->other->loop->face;
    EUL_transfer_loop(inner_loop, ring_face);
    MOD_set_face_sense(rubber, EUL_plus);
    if (inner_face != nullptr) MOD_set_face_sense(ring_face, inner_face->sense);
    if (n > 1) {
        if (ring_he->vertex == nullptr) EUL_make_vertex_on_ring(ring_he);
        for (int i = 1; i < n; ++i) EUL_split_edge(ring_he);
    }
    if (n == 1) return grow_single_segment_hole(wound, b, ring_he, inner_he, inner, heal);
    grow_multi_segment_2_loops(wound, b, ring_he, inner_he, inner);
    return false;
}


namespace {

// The interval of the piece of `curve` from `from` to `to` on the face when
// it is one interval whose ends lie within twice their tolerance of those
// points; else null.
IFA_i* single_interval_between(FACE_s* face, node* curve, vector from, vector to)
{
    cvec start{curve, from, NULL_DOUBLE};
    cvec end{curve, to, NULL_DOUBLE};
    LOP__orient_bcurve(&start, &end);
    IFA_i* found = nullptr;
    if (IFA_face_x_curve(&found, face, &start, &end, IFA_no_singular_points, nullptr, 0, nullptr, nullptr, false, 0,
                         0) == IFA_failure)
        return nullptr;
    if (found == nullptr || found->next != nullptr || found->type == IFA_point || found->lower == nullptr ||
        found->upper == nullptr)
        return nullptr;
    const bool lower_at_start =
        LOP_distance(found->lower->curve_cvec.pvec, start.pvec) <= 2 * IFA_tol_of_ecvec(found->lower);
    const bool upper_at_end = LOP_distance(found->upper->curve_cvec.pvec, end.pvec) <= 2 * IFA_tol_of_ecvec(found->upper);
    return lower_at_start && upper_at_end ? found : nullptr;
}

FACE_s* face_of(const HALFEDGE_s* h) { return h != nullptr && h->loop != nullptr ? h->loop->face : nullptr; }

void add_once(std::vector<FACE_s*>* faces, FACE_s* f)
{
    if (f != nullptr && std::find(faces->begin(), faces->end(), f) == faces->end()) faces->push_back(f);
}

void imprinting_failed(BODY_s* body)
{
    if (body != nullptr) BLE_direct_imprint_clear(body);
    cannot_grow("ifa_case", "imprinting failed");
}

}  // namespace

bool segment_curves_run_inside_faces(FACE_SET_s* wound, LOP_two_loop_segment* records)
{
    const std::vector<HALFEDGE_SET_s*> segs = segments_along_previous(wound);
    const std::size_t n = segs.size();
    for (std::size_t i = 0; i < n; ++i) {
        LOP_two_loop_segment& r = records[i];
        FACE_s* face = face_of(LOP_set_first_halfedge(segs[i]));
        if (face == nullptr || r.inner_curve == nullptr) return false;
        // The segment starts at the junction whose record is the next one
        // visited (segments are visited along `previous`).
        const vector from = records[(i + 1) % n].junction_end.pvec;
        const vector to = r.junction_end.pvec;
        r.interval = single_interval_between(face, r.inner_curve, from, to);
        if (r.interval == nullptr && curve_is_periodic(r.inner_curve)) {
            LOP_log_curve_change(r.inner_curve);
            r.interval = single_interval_between(face, r.inner_curve, from, to);
            if (r.interval == nullptr) LOP_log_curve_change(r.inner_curve);
        }
        if (r.interval == nullptr) return false;
    }
    return true;
}

void ifa_case(FACE_SET_s* wound, LOP_two_loop_segment* records, HALFEDGE_s* ring_he, node* inner)
{
    FACE_s* rubber = reinterpret_cast<FACE_s*>(wound->tag->node);
    FACE_s* ring_face = face_of(ring_he->other);
    BODY_s* body = EUL__body_of_face(rubber);
    const std::vector<HALFEDGE_SET_s*> segs = segments_along_previous(wound);
    std::vector<node*> surfaces;
    for (HALFEDGE_SET_s* s : segs) surfaces.push_back(LOP_segment_surface(s));

    // Imprint each segment's interval into its face.
    std::vector<FACE_s*> neighbours;
    for (std::size_t i = 0; i < segs.size(); ++i)
        if (face_of(LOP_set_first_halfedge(segs[i])) == nullptr || records[i].interval == nullptr) imprinting_failed(nullptr);
    for (std::size_t i = 0; i < segs.size(); ++i) {
        FACE_s* face = face_of(LOP_set_first_halfedge(segs[i]));
        IFA_chain_interval(face, records[i].interval);
        add_once(&neighbours, face);
    }
    for (FACE_s* face : neighbours) {
        LIST_s* pieces = nullptr;
        const int r = BLE_direct_imprint(&pieces, face, 0, 0, nullptr, nullptr);
        // A face the imprint did not cut in two would be swallowed whole.
        const bool cut = pieces != nullptr && LIS_length(pieces) >= 2;
        if (pieces != nullptr) LIS_free(pieces);
        if (r != 0 || !cut) imprinting_failed(body);
    }
    BLE_direct_imprint_clear(body);

    // The pieces cut off towards the hole are those holding the segments'
    // halfedges; each is bounded by one loop.
    std::vector<FACE_s*> strips;
    for (HALFEDGE_SET_s* s : segs) {
        FACE_s* strip = face_of(LOP_set_first_halfedge(s));
        if (strip == nullptr || strip->loop == nullptr || strip->loop->next != nullptr) imprinting_failed(nullptr);
        add_once(&strips, strip);
    }

    // No set may go on naming a halfedge that dies or moves below.
    std::vector<FACE_s*> merged = {rubber, ring_face};
    for (FACE_s* f : strips) add_once(&merged, f);
    for (FACE_s* f : merged)
        for (LOOP_s* l = f->loop; l != nullptr; l = l->next)
            for (HALFEDGE_s* h : loop_fins(l)) LOP_kill_he_tags(LOP_as_node(h));

    // The strips, the rubber face and the ring face become one face (the
    // rubber face, first in the list) on the inner surface.
    const char sense = ring_face->sense;
    LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
    for (FACE_s* f : merged) LIS_append_pointer(list, f);
    LOP_strip_face_geometry(list);
    const int survivors = LIS_length(list);
    LIS_free(list);
    if (survivors != 1 || !DS_validate(rubber, FACE_nt)) imprinting_failed(nullptr);
    attach_surface(rubber, inner);
    MOD_set_face_sense(rubber, sense);
    sort_out_sps(rubber, nullptr);
    enter_face(wound, rubber);

    // Segment surfaces that nothing took up.
    auto** array = reinterpret_cast<node**>(wound->surfaces);
    const int capacity = array != nullptr ? DS_node_size(wound->surfaces) / static_cast<int>(sizeof(node*)) : 0;
    for (std::size_t i = 0; i < surfaces.size(); ++i) {
        node* s = surfaces[i];
        if (s == nullptr || s == inner || std::find(surfaces.begin(), surfaces.begin() + i, s) != surfaces.begin() + i)
            continue;
        if (LOP_curve_owner(s) != nullptr || GDS_count_owners(s) > 0) continue;
        for (int k = 0; k < capacity; ++k)
            if (array[k] == s) array[k] = nullptr;
        MOD_delete_unowned_geom(s);
    }
}
