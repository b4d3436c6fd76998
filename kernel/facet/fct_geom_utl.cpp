// FCT_GEOM_UTL: small geometric services of the faceter: filling a knot,
// giving a facet vertex its surface parameters, the periods and closed
// ranges of a surface, and keeping parameters in a period or a window.
//
// Nothing here keeps state. Parameters move by whole periods computed with
// a floor, never one period per turn of a loop, so a value far from its
// range costs no more than one near it.

#include "kernel/facet/fct.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>
#include <utility>

namespace {

constexpr const char* label = "FCT_GEOM_UTL";

// NULL_DOUBLE marks a value as unset, and this test is how the functions below tell an absent
// parameter, tolerance, period or scale from a real one.
bool is_null(double x) { return x == NULL_DOUBLE; }

// The window step for a tolerant edge, which may stray from its surface's
// seam: parameters are pulled into the net of the halfedge's face.
void pull_into_face_window(double* u, double* v, node* halfedge)
{
    if (halfedge == nullptr) return;
    auto* h = reinterpret_cast<HALFEDGE_s*>(halfedge);
    // A null tolerance marks an edge that is not tolerant, and its parameters are left as they
    // are. The chain of tests also lets a halfedge without an edge, loop or face pass through with
    // nothing changed.
    if (h->edge == nullptr || is_null(h->edge->tolerance) || h->loop == nullptr || h->loop->face == nullptr) return;
    auto* net = static_cast<fct_net*>(DS_find_ephemeral(h->loop->face, FCT_net_eph));
    if (net == nullptr) return;
    double moved = 0;
    if (FCT_parm_into_window(*u, net->uu.low, net->uu.high, net->u_period, &moved)) *u = moved;
    if (FCT_parm_into_window(*v, net->vv.low, net->vv.high, net->v_period, &moved)) *v = moved;
}

}  // namespace

// Each fin of the thread has its own entry in evals, and all of them receive the same position.
// Surface parameters already held there are not touched, so FCT_parameterise_fvec will still take
// a non-null u as valid.
fct_knot* FCT_set_knot(fct_knot* knot, const vector& position, double t, double ctol)
{
    knot->t = t;
    knot->ctol = ctol;
    const int n = knot->thread->fin_count;
    for (int i = 0; i < n; ++i) knot->evals[i].fvec.pvec = position;
    return knot;
}

// A non-null u means the parameters are already present, so the function returns before any
// relaxation and without testing largest. Otherwise the position is relaxed onto the surface, and
// u and v are written only once every test has passed; pvec keeps its original value throughout.
bool FCT_parameterise_fvec(fct_fvec* fvec, node* surface, double largest)
{
    if (!is_null(fvec->u)) return true;
    REL_su_est_s estimate{};
    REL_est_parms_on_surface(&estimate, surface, fvec->pvec, 0, NULL_DOUBLE);
    svec point{};
    int status = 0;
    if (!REL_to_surface(&point, &status, 1, &estimate)) return false;
    if (QSU_parameterise_svec(&point) == 2) return false;
    if (!is_null(largest)) {
        const vector d = point.pvec - fvec->pvec;
        // The limit itself is refused: with largest 0.5, a surface point exactly 0.5 away fails. A
        // null largest accepts any distance.
        if (std::sqrt(dot(d, d)) >= largest) return false;
    }
    fvec->u = point.u;
    fvec->v = point.v;
    return true;
}

// Each direction yields a period or a closed range, not both. A periodic u over 0 to 6 gives
// period 6 and a null range; a closed but not periodic u over 0 to 6 gives a null period and the
// range 0 to 6; an open one gives null for both.
void FCT_surface_periods(interval* closed_uu, interval* closed_vv, double* u_period, double* v_period,
                         node* surface)
{
    QSU_p_space_info space{};
    QSU_p_space_data(&space, surface);
    const auto one_direction = [](int start_class, const interval& range, bool closes, interval* closed,
                                  double* period) {
        if (start_class == QSU_periodic) {
            *period = range.high - range.low;
            *closed = null_interval;
        } else {
            *period = NULL_DOUBLE;
            *closed = closes ? range : null_interval;
        }
    };
    one_direction(space.u_start, space.u, space.u_closed, closed_uu, u_period);
    one_direction(space.v_start, space.v, space.v_closed, closed_vv, v_period);
}

// Brings *parm in place into the half-open range from start up to, but not including, start +
// period, and returns it. A null or non-positive period leaves it alone, which also avoids a
// division by zero.
double FCT_parm_into_period(double* parm, double start, double period)
{
    if (is_null(period) || period <= 0.0) return *parm;
    // With start 0 and period 10, -3 moves by one period to 7. An exact multiple overshoots: -10
    // moves by two periods to 10, which the next line brings back to 0, so the upper test must
    // come second.
    if (*parm < start) *parm += (std::floor((start - *parm) / period) + 1.0) * period;
    if (*parm >= start + period) *parm -= (std::floor((*parm - (start + period)) / period) + 1.0) * period;
    return *parm;
}

// Returns true only when value has to be clamped, with the end to use in *out. False means that
// value, or a periodic image of it, already lies in the window; *out is then unwritten and value
// is not replaced by that image, so callers keep their own parameter.
bool FCT_parm_into_window(double value, double low, double high, double period, double* out)
{
    if (value >= low && value <= high) return false;
    const bool periodic = !is_null(period) && period > 0.0;
    if (value < low) {
        if (periodic) {
            // The largest image below high.
            const double image = value + std::ceil((high - value) / period - 1.0) * period;
            const double last = image < high ? image : image - period;
            // For window 0 to 4 and period 10, -7 has the image 3 and needs no clamp, while -3 has
            // no image inside and is clamped to 0. The side on which value lies picks the end, not
            // the distance of its images.
            if (last >= low) return false;
        }
        *out = low;
        return true;
    }
    if (periodic) {
        // The smallest image above low.
        const double image = value - std::ceil((value - low) / period - 1.0) * period;
        const double last = image > low ? image : image + period;
        if (last <= high) return false;
    }
    *out = high;
    return true;
}

// A halfedge that is its own forward neighbour makes a loop of one, which is what ring reports.
// Both flags are set before the curve is fetched, so they hold values even on failure.
bool FCT__b_curve_of_edge(bool* copied, bool* ring, cvec* start, cvec* end, node* edge)
{
    auto* e = reinterpret_cast<EDGE_s*>(edge);
    *ring = e->halfedge != nullptr && e->halfedge->forward == e->halfedge;
    *copied = false;
    bool sense = true;
    if (QTP_bcurve_of_edge(&sense, start, end, e, true).start == nullptr) {
        ERR_report("FCT", label, "FCT__b_curve_of_edge", ERR_severe, 0, " Bcurve of edge unobtainable ");
        return false;
    }
    if (!sense) {
        // The reversal is done on a copy because the curve belongs to the edge and must not change
        // under it. Both cvecs have to point at the copy before the flip.
        node* copy = GDS_plagiarize(start->curve, 3);
        start->curve = end->curve = copy;
        void* pair[2] = {start, end};
        GDS_flip_and_swap(pair);
        // The array holds only pointers, so the contents of the two cvecs are exchanged here to
        // make start the beginning in the reversed direction.
        std::swap(*start, *end);
        *copied = true;
    }
    return true;
}

namespace {

// The cvec of a thread's end knot: relaxed onto the curve when a spike
// leaves the thread there (the knot may lie off the edge's own curve), else
// the knot's position at its own parameter.
void knot_cvec(cvec* out, node* curve, const fct_knot* knot, bool relax)
{
    const vector position = knot->evals[0].fvec.pvec;
    if (relax) {
        REL_cu_est_s estimate{};
        REL_est_parm_on_curve(&estimate, curve, position);
        int code = 0;
        if (REL_to_curve(out, &code, 1, &estimate, 0)) return;
    }
    // Also reached when the relaxation fails, so out is always set.
    QCU_set_cvec(out, curve, position, knot->t);
}

}  // namespace

// The edge is taken from fin 0 of the last knot's thread, while first may belong to another
// thread; each end is therefore tested for a spike against its own thread.
bounded_curve FCT__b_curve_of_strand(bool* copied, cvec* start, cvec* end, fct_knot* first, fct_knot* last)
{
    *copied = false;
    fct_thread* thread = last->thread;
    auto* halfedge = reinterpret_cast<HALFEDGE_s*>(thread->fins[0].halfedge);
    EDGE_s* edge = halfedge != nullptr ? halfedge->edge : nullptr;
    bool sense = true;
    node* curve = edge != nullptr ? QTP_unbounded_curve_of_edge(&sense, edge) : nullptr;
    if (curve == nullptr) {
        ERR_report("FCT", label, "FCT__b_curve_of_strand", ERR_severe, 0, " Curve of edge is unobtainable");
        return bounded_curve{nullptr, nullptr};
    }
    if (thread->type == FCT_thread_spike) {
        for (int i = 0; i < thread->fin_count; ++i) {
            auto* h = reinterpret_cast<HALFEDGE_s*>(thread->fins[i].halfedge);
            if (h == nullptr || h->edge != edge) continue;
            // The sense is turned when the fin and its halfedge disagree, for example same_sense
            // true with a halfedge sense other than '+'.
            if (thread->fins[i].same_sense != (h->sense == '+')) sense = !sense;
            break;
        }
    }
    const fct_thread* first_thread = first->thread;
    knot_cvec(start, curve, first, first == first_thread->first_knot && first_thread->backward_spike != nullptr);
    knot_cvec(end, curve, last, last == thread->last_knot && thread->forward_spike != nullptr);
    const bounded_curve result = CNS_bcurve_of_cvecs(start, end);
    if (!sense) {
        node* copy = GDS_plagiarize(curve, 3);
        // Only the copy is flipped, leaving the edge's curve intact. Unlike in
        // FCT__b_curve_of_edge, the cvecs are not exchanged: start still belongs to first.
        GDS_flip_sense(copy);
        start->curve = end->curve = copy;
        *copied = true;
    }
    return result;
}

// Takes the parameters from the halfedge's own SP-curve instead of relaxing onto the surface. The
// index selects both the fin and its evaluation. A false return leaves the knot unchanged.
bool FCT_fvec_on_strand(fct_knot* knot, int index)
{
    const fct_fin& fin = knot->thread->fins[index];
    auto* halfedge = reinterpret_cast<HALFEDGE_s*>(fin.halfedge);
    if (halfedge == nullptr || halfedge->loop == nullptr || halfedge->loop->face == nullptr) return false;
    bool sense = true;
    node* curve = QTP_unbounded_curve_of_halfedge(&sense, halfedge);
    if (curve == nullptr || DS_node_type(curve) != SP_CURVE_nt) return false;
    node* surface = halfedge->loop->face->surface;
    const fct_net* net = fin.net;
    fct_fvec& fvec = knot->evals[index].fvec;

    REL_cu_est_s estimate{};
    REL_est_parm_on_curve(&estimate, curve, fvec.pvec);
    cvec on_curve{};
    int code = 0;
    if (!REL_to_curve(&on_curve, &code, 1, &estimate, 0)) return false;
    QCU_parameterise_cvec(&on_curve, 0);
    if (is_null(on_curve.t)) return false;
    double u = NULL_DOUBLE, v = NULL_DOUBLE;
    if (!QCU_sp_curve_uv_at_parm(reinterpret_cast<SP_CURVE_s*>(curve), on_curve.t, &u, &v)) return false;
    bool moved = false;
    if (net != nullptr) {
        double pulled = 0.0;
        if (FCT_parm_into_window(u, net->uu.low, net->uu.high, net->u_period, &pulled)) {
            u = pulled;
            moved = true;
        }
        if (FCT_parm_into_window(v, net->vv.low, net->vv.high, net->v_period, &pulled)) {
            v = pulled;
            moved = true;
        }
    }
    // Once a parameter has been clamped, the curve point no longer matches it, so the position is
    // evaluated afresh from the surface. The work is done on a copy so that a failed evaluation
    // cannot spoil fvec.
    if (moved || is_null(fvec.u)) {
        fct_fvec again = fvec;
        if (FCT_fvec_at_parms(&again, u, v, surface, true)) {
            fvec = again;
            if (moved) return true;
        }
    }
    // For unclamped parameters the curve's own position and parameters replace the evaluated ones,
    // while whatever else the evaluation filled in stays.
    fvec.pvec = on_curve.pvec;
    fvec.u = u;
    fvec.v = v;
    return true;
}

// The listed surface types answer true without any measuring. For others the edge counts as coarse
// when its curve scale exceeds a tenth of the surface scale: against 50, a curve scale of 6 passes
// and 5 does not. An unobtainable curve or a null scale gives false.
bool FCT_edge_coarse_for_surface(node* face, node* edge)
{
    node* const surface = reinterpret_cast<FACE_s*>(face)->surface;
    switch (DS_node_type(surface)) {
    case PLANE_nt:
    case CYLINDER_nt:
    case CONE_nt:
    case SPHERE_nt:
    case TORUS_nt:
    case BLENDED_EDGE_nt:
    case SWEPT_SURF_nt:
    case SPUN_SURF_nt:
        return true;
    default:
        break;
    }
    double surface_scale = NULL_DOUBLE;
    if (DS_node_type(surface) == B_SURFACE_nt) {
        surface_scale = QSU_global_scale(surface);
    } else {
        box face_box = null_box;
        const int boxed = BOX_topol_item(&face_box, face, 0);
        // The scale is asked for only if the box was obtained. With the fallback, the final test
        // reduces to the curve scale exceeding RES_size().
        if ((boxed != 0 && boxed != 1) || QSU_scale_in_box(&surface_scale, surface, face_box) == 2)
            surface_scale = 10.0 * RES_size();
    }
    bool along = true;
    node* curve = QTP_unbounded_curve_of_edge(&along, reinterpret_cast<EDGE_s*>(edge));
    if (curve == nullptr || is_null(surface_scale)) return false;
    const double curve_scale = QSU_curve_global_scale(curve);
    return !is_null(curve_scale) && 10.0 * curve_scale > surface_scale;
}

bool FCT_fvec_of_cvec(fct_fvec* out, const cvec* point, node* surface, bool want_letter, node* halfedge)
{
    svec on_surface{};
    if (QCS_svec_from_cvec(&on_surface, surface, const_cast<cvec*>(point)) == 2) return false;
    if (QSU_parameterise_svec(&on_surface) == 2) return false;
    double u = on_surface.u, v = on_surface.v;
    // The pull comes before the evaluation, so that position and parameters in out describe the
    // same surface point. A null halfedge skips it.
    pull_into_face_window(&u, &v, halfedge);
    return FCT_fvec_at_parms(out, u, v, surface, want_letter);
}

// Works in place: the existing position supplies the parameters, then is replaced by the surface
// point at them. The largest limit applies only if u was null on entry.
bool FCT_refit_fvec(fct_fvec* fvec, node* surface, node* halfedge, double largest, bool want_letter)
{
    if (!FCT_parameterise_fvec(fvec, surface, largest)) return false;
    double u = fvec->u, v = fvec->v;
    pull_into_face_window(&u, &v, halfedge);
    return FCT_fvec_at_parms(fvec, u, v, surface, want_letter);
}
