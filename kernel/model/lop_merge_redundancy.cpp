// Whether an edge or a vertex is redundant (file label "LOP_MERGE").
//
// The edge test is not a pure enquiry: before it says yes it puts the fin
// curves of the face that goes onto the surface that stays and raises edge
// tolerances where that is needed; the vertex test may join two
// intersection curves in place. Every store is logged first, so that a
// failure that unwinds is repaired by rollback to the caller's mark.
#include <cmath>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/check/dis.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/mod_services.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/lop.h"
#include "kernel/model/mod.h"
#include "kernel/model/mod_tolerant_curves.h"
#include "kernel/solve/rel.h"

namespace {

constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_MERGE";

node* as_node(void* p) { return static_cast<node*>(p); }

double tol_of(double tolerance) { return mod_tolerances::tolerance_in_use(tolerance); }

double distance(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

int type_of(const node* n) { return n == nullptr ? 0 : DS_node_type(n); }

bool is_trimmed(const node* curve) { return type_of(curve) == TRIMMED_CURVE_nt; }

node* basis_of(node* curve)
{
    return is_trimmed(curve) ? reinterpret_cast<TRIMMED_CURVE_s*>(curve)->basis_curve : curve;
}

bool in_loop(const HALFEDGE_s* h) { return h != nullptr && h->loop != nullptr; }

// Whether the point lies within the reach of a singular or degenerate point
// of the surface.
bool near_singularity(vector point, double reach, node* surface)
{
    if (surface == nullptr) return false;
    int count = 0;
    const svec* points = QSU_singularities_and_degeneracies(&count, surface);
    for (int i = 0; i < count && points != nullptr; ++i)
        if (distance(points[i].pvec, point) <= reach) return true;
    return false;
}

bool has_singularities(node* surface)
{
    int count = 0;
    QSU_singularities_and_degeneracies(&count, surface);
    return count > 0;
}

// V stays when it lies near a singular point of a surfaced face round E1.
bool at_singularity(const VERTEX_s* v, EDGE_s* e1)
{
    if (v->point == nullptr) return false;
    for (HALFEDGE_s* f : EUL__ring_of(e1)) {
        if (!in_loop(f) || f->loop->face == nullptr || f->loop->face->surface == nullptr) continue;
        FACE_s* face = f->loop->face;
        if (near_singularity(v->point->pvec, tol_of(v->tolerance) + tol_of(face->tolerance), face->surface))
            return true;
    }
    return false;
}

// V stays at a terminator of E1's curve, or (a loop edge) on a curve that is
// not periodic.
bool at_curve_end(const VERTEX_s* v, EDGE_s* e1, bool loop_edge)
{
    node* c = basis_of(e1->curve);
    if (c == nullptr || v->point == nullptr) return false;
    if (QCU_classify_pvec_at_ends(v->point->pvec, c) != 3) return true;
    if (loop_edge) {
        QCU_p_space_class space{};
        QCU_classify_p_space(&space, c);
        if (space.start != 0 || space.end != 0) return true;
    }
    return false;
}

// Two circles on a plane face whose centres lie at different heights above
// the plane: the vertex between them stays. Only edges whose curves are
// circles themselves are tested; trimmed circles are left to the comparison
// of their ends.
bool circle_test(const VERTEX_s* v, EDGE_s* e1, EDGE_s* e2)
{
    node* c1 = e1->curve;
    node* c2 = e2->curve;
    if (type_of(c1) != CIRCLE_nt || type_of(c2) != CIRCLE_nt) return false;
    const vector centre_1 = reinterpret_cast<CIRCLE_s*>(c1)->centre;
    const vector centre_2 = reinterpret_cast<CIRCLE_s*>(c2)->centre;
    HALFEDGE_s* head = v->halfedge;
    for (HALFEDGE_s* f : {head, head->other}) {
        if (!in_loop(f) || f->loop->face == nullptr) continue;
        node* s = f->loop->face->surface;
        if (type_of(s) != PLANE_nt) continue;
        const auto* plane = reinterpret_cast<PLANE_s*>(s);
        const double d1 = std::fabs(dot(centre_1 - plane->pvec, plane->normal));
        const double d2 = std::fabs(dot(centre_2 - plane->pvec, plane->normal));
        if (std::fabs(d1 - d2) > 7e-9) return true;
    }
    return false;
}

// The tolerant fin test of two tolerant edges at V: V stays when it holds.
bool tolerant_fin_test(const VERTEX_s* v, EDGE_s* e1, EDGE_s* e2)
{
    if (e1 == e2) {
        for (HALFEDGE_s* f : EUL__ring_of(e1)) {
            if (!in_loop(f) || !is_trimmed(f->curve)) continue;
            auto* t = reinterpret_cast<TRIMMED_CURVE_s*>(f->curve);
            if (distance(t->point_1, t->point_2) > RES_linear()) return true;
            QCU_p_space_class space{};
            QCU_classify_p_space(&space, t->basis_curve);
            if (space.start != 0 || space.end != 0) return true;
        }
        return false;
    }
    for (HALFEDGE_s* f : EUL__ring_of(e1)) {
        if (!in_loop(f)) continue;
        HALFEDGE_s* g = f->vertex == v ? f->forward : f->backward;
        const bool has_f = f->curve != nullptr;
        const bool has_g = g != nullptr && g->curve != nullptr;
        if (has_f != has_g) return true;
        if (has_f && COI_curve_curve(basis_of(f->curve), basis_of(g->curve), NULL_DOUBLE) != 0) return true;
    }
    return false;
}

// Approximate continuation of Elo's curve through V onto Ehi.
bool coi_edge_curve(EDGE_s* ehi, EDGE_s* elo, VERTEX_s* v)
{
    bool hi_sense = true, lo_sense = true;
    cvec hs{}, he{}, ls{}, le{};
    const bounded_curve hi = QTP_bcurve_of_edge(&hi_sense, &hs, &he, ehi, true);
    const bounded_curve lo = QTP_bcurve_of_edge(&lo_sense, &ls, &le, elo, true);
    if (hi.start == nullptr || lo.start == nullptr) {
        ERR_report(module_name, file_label, "coi_edge_curve", ERR_warning, 0, "Rubber edge");
        return false;
    }
    node* lo_curve = lo.start->curve;
    if (type_of(hi.start->curve) == INTERSECTION_nt && type_of(lo_curve) == INTERSECTION_nt) return false;
    VERTEX_s* w = mod_tolerances::start_vertex(ehi) == v ? mod_tolerances::end_vertex(ehi)
                                                          : mod_tolerances::start_vertex(ehi);
    if (w == nullptr || w->point == nullptr) return false;
    const double t = tol_of(w->tolerance) + RES_linear() / 2;
    REL_cu_est_s estimate{};
    REL_est_parm_on_curve(&estimate, lo_curve, w->point->pvec);
    cvec q{};
    int code = 0;
    if (!REL_to_curve(&q, &code, 1, &estimate, 0)) return false;
    if (distance(q.pvec, w->point->pvec) > t) return false;
    if (type_of(lo_curve) == B_CURVE_nt && q.t != NULL_DOUBLE) {
        QCU_p_space_class space{};
        QCU_classify_p_space(&space, lo_curve);
        if (space.start != 0) {
            const double low = space.range.low, high = space.range.high;
            const double margin = 0.1 * (high - low);
            if (q.t < low - RES_linear())
                CNS_extend_b_curve(reinterpret_cast<B_CURVE_s*>(lo_curve), std::min(q.t, low - margin), high);
            else if (q.t > high + RES_linear())
                CNS_extend_b_curve(reinterpret_cast<B_CURVE_s*>(lo_curve), low, std::max(q.t, high + margin));
        }
    }
    // The piece of Elo's curve between its bounded end at V and Q, which
    // lies beyond V: taken in the curve's own order (from V to Q when the
    // bounded curve ends at V, else from Q to V), as a bounded piece must be.
    const bool ends_at_v = v->point != nullptr && distance(lo.end->pvec, v->point->pvec) <=
                                                      distance(lo.start->pvec, v->point->pvec);
    const cvec* piece_start = ends_at_v ? lo.end : &q;
    const cvec* piece_end = ends_at_v ? &q : lo.start;
    const int r = COI_cvecs_cvecs_apprx(piece_start, piece_end, hi.start, hi.end);
    return r == 0 || r == 1;
}

bool exact_vertex_redundant(VERTEX_s* v, EDGE_s* e1, EDGE_s* e2, bool approximate)
{
    const auto wire = [](const EDGE_s* e) { return !in_loop(e->halfedge) && !in_loop(e->halfedge->other); };
    if (wire(e1) != wire(e2)) return false;
    if (at_curve_end(v, e1, e1 == e2) || at_singularity(v, e1) || circle_test(v, e1, e2)) return false;
    if (e1 == e2) {
        if (v->tolerance == NULL_DOUBLE) return true;
        return is_trimmed(e1->curve) &&
               QCU_classify_curve(reinterpret_cast<TRIMMED_CURVE_s*>(e1->curve)->basis_curve) == 0;
    }
    EDGE_s* ehi = e1->node_id > e2->node_id ? e1 : e2;
    EDGE_s* elo = ehi == e1 ? e2 : e1;
    node* hi_curve = basis_of(ehi->curve);
    node* lo_curve = basis_of(elo->curve);
    if (hi_curve == nullptr || lo_curve == nullptr) return false;
    const bool both_trimmed = is_trimmed(ehi->curve) && is_trimmed(elo->curve);
    // Curves that are not one geometry, and cannot be joined, continue one
    // another only approximately, and then only with the approximate test;
    // the trimmed ends are compared below all the same.
    if (!COI_duplicate_curve(hi_curve, lo_curve, NULL_DOUBLE) && CNS_append_curve(lo_curve, hi_curve) == 2 &&
        !(approximate && coi_edge_curve(ehi, elo, v)))
        return false;
    if (both_trimmed) {
        auto* t = reinterpret_cast<TRIMMED_CURVE_s*>(ehi->curve);
        cvec found{};
        return COI_pvec_curve(&found, t->point_1, lo_curve, NULL_DOUBLE) &&
               COI_pvec_curve(&found, t->point_2, lo_curve, NULL_DOUBLE);
    }
    return true;
}

// Whether the SP-curve basis of a fin curve lies on the surface.
node* sp_surface_of(node* fin_curve)
{
    node* b = basis_of(fin_curve);
    if (type_of(b) != SP_CURVE_nt) return nullptr;
    return reinterpret_cast<SP_CURVE_s*>(b)->surface;
}

// Replaces the fin curves of the face that goes by curves on the surface
// that stays, and that face's surface by it.
bool replace_he_cus(HALFEDGE_s* kept, bool exact)
{
    const char* routine = "replace_he_cus";
    FACE_s* keep_face = kept->loop->face;
    node* sf_keep = keep_face->surface;
    HALFEDGE_s* partner = kept->other;
    FACE_s* face_to_go = partner->loop->face;
    node* sf_to_go = face_to_go->surface;
    if (sf_keep == sf_to_go) return true;

    std::vector<HALFEDGE_s*> fins;
    for (LOOP_s* l = face_to_go->loop; l != nullptr; l = l->next)
        for (HALFEDGE_s* g : EUL__fins_of_loop(l))
            if (g != partner) fins.push_back(g);

    bool met = false;
    for (HALFEDGE_s* g : fins) {
        if (g->curve == nullptr) continue;
        node* on = sp_surface_of(g->curve);
        if (on == nullptr) continue;
        met = true;
        if (on == sf_keep) continue;
        if (on != sf_to_go)
            ERR_report(module_name, file_label, routine, ERR_severe, 0, "sp references neither sf_keep or sf_to_go");
        node* copy = GDS_copy_with_dependents(g->curve, DS_permanent);
        auto* sp = reinterpret_cast<SP_CURVE_s*>(basis_of(copy));
        node* surface_copy = sp->surface;
        bool placed = true;
        if (exact) {
            DS_log_if_old(as_node(sp));
            sp->surface = sf_keep;
        } else {
            placed = CNS_sp_substitute_coi_surf(sp, sf_keep);
        }
        if (!placed) {
            MOD_delete_geometry(copy, false);
            continue;
        }
        // The copy hangs on sf_keep now, and the surface copy goes.
        if (surface_copy != nullptr && surface_copy != sf_keep) {
            MOD_detach_geometric_owner(surface_copy, as_node(sp));
            MOD_attach_geometric_owner(sf_keep, as_node(sp));
            if (surface_copy != sf_to_go) MOD_delete_geometry(surface_copy, false);
        }
        MOD_release_geometry(as_node(g), true);
        MOD_attach_geometry(as_node(g), copy, 3);
    }
    if (met) {
        MOD_release_geometry(as_node(face_to_go), true);
        if (MOD_attach_geometry(as_node(face_to_go), sf_keep, 3) != MOD_done)
            ERR_report(module_name, file_label, routine, ERR_severe, 0, "Surface of face_to_go could not be replaced");
    }
    if (exact) return true;

    for (HALFEDGE_s* g : fins) {
        if (g->curve == nullptr || g->edge == nullptr) continue;
        node* on = sp_surface_of(g->curve);
        if (on == nullptr || on == sf_keep) continue;
        EDGE_s* d = g->edge;
        node* copy = GDS_copy_with_dependents(g->curve, DS_temporary);
        MOD_release_geometry(as_node(g), true);
        const std::vector<HALFEDGE_s*> ring = EUL__ring_of(d);
        int in_loops = 0;
        bool rubber_side = false;
        for (HALFEDGE_s* f : ring) {
            if (in_loop(f)) ++in_loops;
            if (in_loop(f) && f->loop->face != nullptr && f->loop->face->surface == nullptr) rubber_side = true;
        }
        if (((ring.size() == 2 && in_loops == 1) || rubber_side) && is_trimmed(copy) && d->curve == nullptr) {
            if (g->sense != EUL_plus) GDS_reverse_trimmed_curve(reinterpret_cast<TRIMMED_CURVE_s*>(copy));
            MOD_attach_geometry(as_node(d), copy, 3);
        }
        const double tolerance = tol_of(d->tolerance);
        LIST_s* problems = nullptr;
        const int r = MOD_set_edge_tol(&problems, d, tolerance, true, true, false);
        if (r == MOD_tol_done && problems == nullptr) continue;
        // The deviation between the edge's whole curve and its tolerant
        // bounded curve decides how far the tolerance is raised.
        bool sense = true;
        tol_cvec ts{}, te{};
        tol_bounded_curve own{};
        QTP_tol_bcurve_of_edge(&own, &sense, &ts, &te, d, true);
        cvec ws{}, we{};
        node* whole = basis_of(d->curve != nullptr ? d->curve : (g->curve != nullptr ? g->curve : copy));
        if (whole == nullptr || own.start == nullptr) continue;
        CNS_bound_whole_curve(&ws, &we, whole);
        tol_cvec ws_t{ws.curve, ws.pvec, ws.t, tolerance, ws.pvec};
        tol_cvec we_t{we.curve, we.pvec, we.t, tolerance, we.pvec};
        tol_bounded_curve whole_piece{};
        CNS_tol_bcurve_of_tol_cvecs(&whole_piece, &ws_t, &we_t, tolerance);
        const DIS_deviation_options options{1, 100 * tolerance, NULL_DOUBLE, false, false};
        DIS_deviation* dev = DIS_curve_deviation(&whole_piece, &own, &options);
        if (dev != nullptr && dev->status == DIS_dev_sampled) {
            double largest = tolerance;
            for (const DIS_deviation* p = dev; p != nullptr; p = p->next)
                for (int i = 0; i < p->n_samples; ++i) largest = std::max(largest, p->samples[i].distance);
            const double raised = 1.5 * largest;
            ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                       "Attempting to raise tolerance of edge by a factor of $f to $f", raised / tolerance, raised);
            const int again = MOD_set_edge_tol(nullptr, d, raised, true, true, false);
            VERTEX_s* first = mod_tolerances::start_vertex(d);
            VERTEX_s* second = mod_tolerances::end_vertex(d);
            const bool fitted = (first == nullptr || CNS_fit_vertex(first) != 2) &&
                                (second == nullptr || second == first || CNS_fit_vertex(second) != 2);
            DIS_free_deviation(dev);
            if (again != MOD_tol_done || !fitted)
                ERR_report(module_name, file_label, routine, ERR_severe, 0, "Failed to find replacement SP-curve");
        } else if (dev != nullptr) {
            DIS_free_deviation(dev);
        }
    }
    return true;
}

}  // namespace

bool LOP_vertex_is_redundant(VERTEX_s* vertex, bool approximate, bool strict)
{
    int loop_fins = 0;
    std::vector<HALFEDGE_s*> edge_fins;
    for (HALFEDGE_s* f : EUL__vertex_chain(vertex, file_label, "LOP_vertex_is_redundant")) {
        if (f->edge == nullptr)
            ++loop_fins;
        else
            edge_fins.push_back(f);
        if (edge_fins.size() > 2 || loop_fins > 1) return false;
    }
    if (loop_fins == 0 && edge_fins.size() == 2) {
        EDGE_s* e1 = vertex->halfedge->edge;
        EDGE_s* e2 = edge_fins[0]->edge == e1 ? edge_fins[1]->edge : edge_fins[0]->edge;
        const bool t1 = e1->tolerance != NULL_DOUBLE;
        const bool t2 = e2->tolerance != NULL_DOUBLE;
        if (!t1 && !t2) return exact_vertex_redundant(vertex, e1, e2, approximate);
        if (t1 && t2) return !(tolerant_fin_test(vertex, e1, e2) || at_singularity(vertex, e1));
        return false;
    }
    if (loop_fins == 1 && edge_fins.empty()) {
        LOOP_s* loop = vertex->halfedge->loop;
        FACE_s* face = loop != nullptr ? loop->face : nullptr;
        if (face == nullptr) return false;
        if (face->surface == nullptr) {
            BODY_s* body = EUL__body_of_vertex(vertex);
            return body == nullptr || body->body_type != EUL_wire_body;
        }
        if (strict) return !has_singularities(face->surface);
        if (vertex->point == nullptr) return true;
        return !near_singularity(vertex->point->pvec, tol_of(vertex->tolerance) + tol_of(face->tolerance),
                                 face->surface);
    }
    return false;
}

bool LOP_edge_is_redundant(HALFEDGE_s* fin, bool keep_lower_id, bool blend)
{
    HALFEDGE_s* o = fin->other;
    if (o == nullptr || o->other != fin || !in_loop(fin) || !in_loop(o)) return false;
    FACE_s* f1 = fin->loop->face;
    FACE_s* f2 = o->loop->face;
    if (f1 == f2) return true;
    node* s1 = f1->surface;
    node* s2 = f2->surface;
    if (s1 == nullptr && s2 == nullptr) return true;
    if (s1 == nullptr || s2 == nullptr || DS_node_type(s1) != DS_node_type(s2)) return false;
    HALFEDGE_s* kept = fin;
    node* kept_surface = s1;
    node* going = s2;
    if (keep_lower_id && f2->node_id < f1->node_id) {
        kept = o;
        kept_surface = s2;
        going = s1;
    }
    if (f1->sense == f2->sense && COI_duplicate_surface(kept_surface, going, NULL_DOUBLE))
        return replace_he_cus(kept, true);
    const int c = COI_surface_surface(kept_surface, going);
    const bool same_sense = f1->sense == f2->sense;
    if (!((c == 0 && same_sense) || (c == 1 && !same_sense))) return false;
    if (blend && CNS_append_blended_edges(kept_surface, going) == 2) return false;
    return replace_he_cus(kept, false);
}
