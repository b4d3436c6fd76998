// Trimming the curve of a tolerant edge between its vertices, and checking
// that the trimmed curve runs with the edge.
//
// The out curve is null unless the trim answers 0: a refusal never leaves a
// half-made curve to the caller.
#include <cmath>

#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/model/mod_tolerant_curves.h"
#include "kernel/transfer/mod.h"

namespace {

// The distance with every coordinate difference below `RES_small` taken
// as 0.
double snapped_distance(vector a, vector b)
{
    const vector d = MAT_snap_small_components(a - b);
    return std::sqrt(dot(d, d));
}

}  // namespace

int MOD__trim_tolerant_edge_curve(TRIMMED_CURVE_s** out, node* curve, EDGE_s* edge, bool check, double t0,
                                  double t1)
{
    *out = nullptr;
    if (edge->tolerance == NULL_DOUBLE || curve == nullptr) return 1;
    HALFEDGE_s* h = edge->halfedge;
    const bool ring = h->vertex == nullptr;
    VERTEX_s* v0 = ring ? nullptr : h->other->vertex;
    VERTEX_s* v1 = h->vertex;
    vector p0 = null_vector, p1 = null_vector;
    double tol0 = 0, tol1 = 0;
    if (!ring) {
        if (v0 == nullptr || v1 == nullptr || v0->point == nullptr || v1->point == nullptr) return 2;
        p0 = v0->point->pvec;
        p1 = v1->point->pvec;
        tol0 = mod_tolerances::tolerance_in_use(v0->tolerance);
        tol1 = mod_tolerances::tolerance_in_use(v1->tolerance);
    } else if (QCU_classify_curve(curve) != 0) {
        return 1;
    }

    cvec c0{curve, null_vector, NULL_DOUBLE};
    cvec c1{curve, null_vector, NULL_DOUBLE};
    if (t0 != NULL_DOUBLE) {
        if (t1 == NULL_DOUBLE) return 3;
        if (QCU_cvec_at_parm(&c0, nullptr, 0, t0, curve) == 4 || QCU_cvec_at_parm(&c1, nullptr, 0, t1, curve) == 4)
            return 3;
        if (ring) {
            if (snapped_distance(c0.pvec, c1.pvec) > RES_linear()) return 3;
        } else if (snapped_distance(c0.pvec, p0) > tol0 || snapped_distance(c1.pvec, p1) > tol1) {
            return 3;
        }
    } else if (ring) {
        // A curve kind the bounding has no case for leaves both ends
        // without parameters: nothing to trim between.
        CNS_bound_whole_curve(&c0, &c1, curve);
        if (c0.t == NULL_DOUBLE || c1.t == NULL_DOUBLE) return 1;
    } else if (!COI_pvec_curve_apprx(&c0, p0, curve, tol0, true) || !COI_pvec_curve_apprx(&c1, p1, curve, tol1, true)) {
        return 1;
    }

    if (check)
        if (const int r = MOD__check_trimmed_edge_curve(edge, &c0, &c1); r != 0) return r;
    TRIMMED_CURVE_s* made = nullptr;
    if (QCU_make_trimmed_curve(&made, &c0, &c1, DS_temporary) != 0 || made == nullptr) return 1;
    *out = made;
    return 0;
}

int MOD__check_trimmed_edge_curve(EDGE_s* edge, cvec* start, cvec* end)
{
    const double t = mod_tolerances::tolerance_in_use(edge->tolerance);
    tol_cvec s{start->curve, start->pvec, start->t, t, start->pvec};
    tol_cvec e{end->curve, end->pvec, end->t, t, end->pvec};
    tol_bounded_curve piece{};
    CNS_tol_bcurve_of_tol_cvecs(&piece, &s, &e, t);
    bool sense = true;
    tol_cvec es{}, ee{};
    tol_bounded_curve own{};
    if (QTP_tol_bcurve_of_edge(&own, &sense, &es, &ee, edge, true) == nullptr || own.start == nullptr) return 2;
    const int coincidence = COI_bcurve_bcurve_apprx(&piece, &own);
    if ((coincidence == 0 && !sense) || (coincidence == 1 && sense)) return 4;
    return 0;
}
