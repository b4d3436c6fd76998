// Trimming edge curves to their vertices after replacement (file label
// "LOP_OFFSET_UTILS"): an exact edge gets a trimmed curve between its
// vertices' places on the basis (or its basis back when both vertices are
// exact); a tolerant edge gets the ends of its halfedges' trimmed curves
// set.
//
// Invariants: a vertex that cannot be placed on the curve leaves that curve
// as it was; a basis is never reversed in place while something else owns
// it (a reversed copy carries the new trimmed curve instead); a geometry
// exchange that fails unwinds with "Failed to replace geom".
#include <cmath>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/check/gch.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcu.h"
#include "kernel/intersect/coi.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/model/mod.h"
#include "kernel/solve/rel.h"

namespace {

constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_OFFSET_UTILS";
constexpr const char* routine = "LOP__trim_edge";

node* as_node(const void* n) { return reinterpret_cast<node*>(const_cast<void*>(n)); }

double distance(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

// A severe report: it unwinds.
void failed_to_replace() { ERR_report(module_name, file_label, routine, ERR_severe, 0, "Failed to replace geom"); }

void require(bool done)
{
    if (!done) failed_to_replace();
}

bool owned_elsewhere(node* curve)
{
    return LOP_curve_owner(curve) != nullptr || reinterpret_cast<LINE_s*>(curve)->geometric_owner != nullptr;
}

// A reversed copy of the curve when something else owns it, else the curve
// reversed in place.
node* reversed_curve(node* curve)
{
    node* target = owned_elsewhere(curve) ? GDS_copy_with_dependents(curve, DS_permanent) : curve;
    GDS_flip_sense(target);
    return target;
}

int check_trimmed(TRIMMED_CURVE_s* tc)
{
    return GCH_check_handler(module_name, routine, [&] { return GCH__trimmed_curve(as_node(tc)); });
}

int check_bounded(const cvec& s, const cvec& t)
{
    return GCH_check_handler(module_name, routine, [&] { return GCH_check_bounded_curve(s, t); });
}

void set_trimmed_ends(TRIMMED_CURVE_s* tc, vector p1, vector p2)
{
    DS_log_if_old(as_node(tc));
    tc->point_1 = p1;
    tc->point_2 = p2;
    tc->parm_1 = NULL_DOUBLE;
    tc->parm_2 = NULL_DOUBLE;
}

// Snaps the found points of an open intersection to its range ends when
// their parameters lie within 100 angular precisions of them.
void snap_to_range_ends(cvec* s, cvec* t, node* basis)
{
    if (DS_node_type(basis) != INTERSECTION_nt || QCU_classify_curve(basis) != QCU_open) return;
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, basis);
    QCU_parameterise_cvec(s, 0);
    QCU_parameterise_cvec(t, 0);
    for (cvec* c : {t, s}) {
        if (c->t == NULL_DOUBLE) continue;
        for (double bound : {space.range.low, space.range.high}) {
            if (std::fabs(c->t - bound) > 100 * RES_angular()) continue;
            cvec at{};
            if (QCU_cvec_at_parm(&at, nullptr, 0, bound, basis) > 2) continue;
            if (distance(at.pvec, c->pvec) > RES_linear()) *c = {basis, at.pvec, bound};
        }
    }
}

// A point not on the curve found again by coincidence, else at the
// intersection's start or end limit within ten `RES_linear`.
void refind_on_curve(cvec* c, node* basis)
{
    cvec on{};
    if (COI_pvec_curve(&on, c->pvec, basis, RES_linear())) {
        *c = on;
        return;
    }
    if (DS_node_type(basis) != INTERSECTION_nt) return;
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, basis);
    for (double bound : {space.range.low, space.range.high}) {
        cvec at{};
        if (QCU_cvec_at_parm(&at, nullptr, 0, bound, basis) > 2) continue;
        if (distance(at.pvec, c->pvec) <= 10 * RES_linear()) {
            *c = {basis, at.pvec, bound};
            return;
        }
    }
}

// The vertex at which `he` starts (its partner's vertex) and the one at
// which it ends: the trimmed curve runs from the first to the second.
void ends_of(VERTEX_s** v1, VERTEX_s** v2, const HALFEDGE_s* he)
{
    *v2 = he->vertex;
    *v1 = he->other != nullptr ? he->other->vertex : nullptr;
    if (*v2 == nullptr) *v1 = nullptr;
}

void trim_exact_edge(EDGE_s* edge, HALFEDGE_s* he)
{
    VERTEX_s *v1 = nullptr, *v2 = nullptr;
    ends_of(&v1, &v2, he);
    if (v1 == nullptr || edge->curve == nullptr) return;
    node* curve = edge->curve;
    const bool trimmed = DS_node_type(curve) == TRIMMED_CURVE_nt;
    auto* tc = trimmed ? reinterpret_cast<TRIMMED_CURVE_s*>(curve) : nullptr;
    node* basis = LOP_basis_curve(curve);

    if (v1 == v2) {
        if (v1->tolerance == NULL_DOUBLE) return;
        cvec at{};
        if (!LOP_place_on_curve(&at, basis, v1->point->pvec)) return;
        if (trimmed) {
            set_trimmed_ends(tc, at.pvec, at.pvec);
            return;
        }
        require(LOP_detach_curve(as_node(edge)) != nullptr);
        TRIMMED_CURVE_s* made = nullptr;
        require(QCU_make_trimmed_curve(&made, &at, &at, DS_permanent) == 0 && made != nullptr);
        require(MOD_attach_geometry(as_node(edge), as_node(made), 1) == MOD_done);
        return;
    }
    if (v2 == nullptr) return;
    if (v1->tolerance == NULL_DOUBLE && v2->tolerance == NULL_DOUBLE) {
        if (!trimmed) return;
        require(tc->geometric_owner == nullptr);
        require(LOP_detach_curve(as_node(edge)) != nullptr);
        require(MOD_affix_geometry(as_node(edge), basis, 1) == MOD_done);
        MOD_delete_geometry(curve, true);
        return;
    }

    cvec s{}, t{};
    if (!LOP_place_on_curve(&s, basis, v1->point->pvec) || !LOP_place_on_curve(&t, basis, v2->point->pvec)) return;
    snap_to_range_ends(&s, &t, basis);

    if (trimmed) {
        set_trimmed_ends(tc, s.pvec, t.pvec);
        if (check_trimmed(tc) != 53) return;
        node* copy = GDS_copy_with_dependents(basis, DS_permanent);
        GDS_flip_sense(copy);
        // The copy now runs with the edge: from the start place to the end.
        cvec first{copy, s.pvec, NULL_DOUBLE}, second{copy, t.pvec, NULL_DOUBLE};
        QCU_parameterise_cvec(&first, 0);
        QCU_parameterise_cvec(&second, 0);
        TRIMMED_CURVE_s* made = GDS_create_trimmed_curve(copy, first.pvec, second.pvec, first.t, second.t, DS_permanent);
        require(made != nullptr);
        require(MOD_release_geometry(as_node(edge), true) != 0);
        require(MOD_attach_geometry(as_node(edge), as_node(made), 1) == MOD_done);
        return;
    }

    require(LOP_detach_curve(as_node(edge)) != nullptr);
    const int fault = check_bounded(s, t);
    if (fault == 52) {
        refind_on_curve(&s, basis);
        refind_on_curve(&t, basis);
    } else if (fault == 53) {
        node* turned = reversed_curve(s.curve);
        s.curve = t.curve = turned;
        s.t = t.t = NULL_DOUBLE;
        QCU_parameterise_cvec(&s, 0);
        QCU_parameterise_cvec(&t, 0);
    }
    TRIMMED_CURVE_s* made = nullptr;
    require(QCU_make_trimmed_curve(&made, &s, &t, DS_permanent) == 0 && made != nullptr);
    require(MOD_attach_geometry(as_node(edge), as_node(made), 1) == MOD_done);
}

void trim_tolerant_edge(EDGE_s* edge, HALFEDGE_s* he)
{
    VERTEX_s *v1 = nullptr, *v2 = nullptr;
    ends_of(&v1, &v2, he);
    if (v1 == nullptr || v1 == v2) {
        HALFEDGE_s* h = he;
        for (int guard = 0; h != nullptr && guard < 1000; ++guard) {
            if (h->edge != nullptr && h->edge->tolerance != NULL_DOUBLE && h->curve != nullptr &&
                DS_node_type(h->curve) == TRIMMED_CURVE_nt) {
                auto* tc = reinterpret_cast<TRIMMED_CURVE_s*>(h->curve);
                if (vector_is_null(tc->point_1) || tc->parm_1 == NULL_DOUBLE) {
                    TRIMMED_CURVE_s* whole = nullptr;
                    if (QCU_trimmed_curve_of_curve(&whole, tc->basis_curve, DS_temporary) == 0 && whole != nullptr) {
                        DS_log_if_old(as_node(tc));
                        tc->point_1 = whole->point_1;
                        tc->point_2 = whole->point_2;
                        tc->parm_1 = whole->parm_1;
                        tc->parm_2 = whole->parm_2;
                        tc->sense = whole->sense;
                        DS_free(whole);
                    }
                }
            }
            h = h->other;
            if (h == he) break;
        }
        return;
    }
    if (v2 == nullptr) return;
    for (HALFEDGE_s* h : {he, he->other}) {
        if (h == nullptr || h->edge == nullptr || h->edge->tolerance == NULL_DOUBLE || h->curve == nullptr) continue;
        if (DS_node_type(h->curve) != TRIMMED_CURVE_nt) continue;
        auto* tc = reinterpret_cast<TRIMMED_CURVE_s*>(h->curve);
        node* basis = tc->basis_curve;
        cvec s{}, t{};
        if (!LOP_place_on_curve(&s, basis, v1->point->pvec) || !LOP_place_on_curve(&t, basis, v2->point->pvec))
            continue;
        set_trimmed_ends(tc, s.pvec, t.pvec);
        cvec start{}, end{};
        QCU_trimmed_curve_bcurve(&start, &end, tc);
        if (check_bounded(start, end) != 53) continue;
        node* old = h->curve;
        require(LOP_detach_curve(as_node(h)) != nullptr);
        if (LOP_curve_owner(old) == nullptr && tc->geometric_owner == nullptr) MOD_delete_unowned_geom(old);
        node* turned = reversed_curve(s.curve);
        s.curve = t.curve = turned;
        s.t = t.t = NULL_DOUBLE;
        QCU_parameterise_cvec(&s, 0);
        QCU_parameterise_cvec(&t, 0);
        TRIMMED_CURVE_s* made = nullptr;
        require(QCU_make_trimmed_curve(&made, &s, &t, DS_permanent) == 0 && made != nullptr);
        require(MOD_attach_geometry(as_node(h), as_node(made), 1) == MOD_done);
    }
}

}  // namespace

node* LOP_detach_curve(node* entity)
{
    node* curve = nullptr;
    if (DS_node_type(entity) == EDGE_nt) curve = reinterpret_cast<EDGE_s*>(entity)->curve;
    if (DS_node_type(entity) == HALFEDGE_nt) curve = reinterpret_cast<HALFEDGE_s*>(entity)->curve;
    if (curve == nullptr || MOD_detach_keep_geometry(entity, true) != 1) return nullptr;
    // The detach keeps the entity as the curve's owner; a curve attached
    // again must not find itself owned.
    if (LOP_curve_owner(curve) == entity) {
        DS_log_if_old(curve);
        reinterpret_cast<LINE_s*>(curve)->owner = nullptr;
    }
    return curve;
}

bool LOP_place_on_curve(cvec* out, node* curve, vector point)
{
    REL_cu_est_s estimate{};
    int code = 0;
    if (REL_est_parm_on_curve(&estimate, curve, point) != nullptr && REL_to_curve(out, &code, REL_orthogonal, &estimate, 0))
        return true;
    return closest_cvec_on_curve(out, curve, point);
}

void LOP__trim_edge(HALFEDGE_s* he)
{
    EDGE_s* edge = he != nullptr ? he->edge : nullptr;
    if (edge == nullptr) return;
    if (edge->tolerance == NULL_DOUBLE)
        trim_exact_edge(edge, he);
    else
        trim_tolerant_edge(edge, he);
}

int trim_pass(replace_data* rd, HALFEDGE_SET_s* set, int first)
{
    (void)rd;
    if (set == nullptr || set->tag == nullptr) return 0;
    SET_ELEMENT_TAG_s* head = set->tag;
    SET_ELEMENT_TAG_s* tag = head;
    for (int guard = 0; guard < 1000000; ++guard) {
        auto* h = reinterpret_cast<HALFEDGE_s*>(tag->node);
        EDGE_s* edge = h != nullptr ? h->edge : nullptr;
        if (edge != nullptr && (!first || edge->halfedge == h)) LOP__trim_edge(edge->halfedge);
        if (!first && h != nullptr && h->vertex != nullptr)
            for (HALFEDGE_s* g : LOP_halfedges_round_vertex(h->vertex, false))
                if (DS_find_ephemeral(g, LOP_eph_set_tags) == nullptr) LOP__trim_edge(g->edge->halfedge);
        tag = tag->forward;
        if (tag == nullptr || tag == head) break;
    }
    return 0;
}
