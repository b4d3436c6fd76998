// B-curve makers: NURBS data wrapped into a "B_CURVE", then the optional
// classifications and checks of the data run in a fixed order; the node is
// made and handed back whatever the checks answer, and the caller decides
// what a failed check means.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include <cmath>

int CNS_b_curve(B_CURVE_s** out, int degree, int n_vertices, const double* vertices, int n_knots,
                const double* knots, const int* multiplicities, bool periodic, bool rational, int vertex_dimension,
                int permanence)
{
    // A periodic curve is made closed; its knots are classified.
    *out = GDS_create_b_curve(vertex_dimension, degree, n_vertices, vertices, n_knots, knots, multiplicities, periodic,
                              periodic, rational, permanence);
    return perform_curve_checks(*out, true, false, false, false, false);
}

bool CNS_knots_evenly_spaced(KNOT_VECTOR_s*, int) { ERR_not_available_yet("CNS_knots_evenly_spaced"); }

int perform_curve_checks(B_CURVE_s* curve, bool classify_knots, bool check_periodic_closed, bool check_periodic_g1,
                         bool classify_closure, bool classify_form)
{
    (void)classify_form;
    NURBS_CURVE_s* nurbs = curve->nurbs;
    const int n = nurbs->n_knots;
    const BGE_mult* mult = nurbs->knot_mult->mult;
    const double* knots = nurbs->knots->knots;
    const int start = BGE_knot_index_from_start(nurbs->degree + 1, n, mult);
    const int end = BGE_knot_index_from_end(nurbs->degree + 1, n, mult);
    if (start < 0 || end < 0 || start >= n || end >= n || std::fabs(knots[end] - knots[start]) <= RES_angular())
        return CNS_b_curve_degenerate_range;
    if (classify_knots) {
        DS_log_if_old(reinterpret_cast<node*>(nurbs));
        nurbs->knot_type = static_cast<decltype(nurbs->knot_type)>(BGE_classify_knots(nurbs->degree, n, knots, mult));
    }
    if (classify_closure) {
        const bool closed = QCU_check_b_curve_closed(curve);
        DS_log_if_old(reinterpret_cast<node*>(nurbs));
        nurbs->closed = closed;
    }
    if (check_periodic_closed && nurbs->periodic && !nurbs->closed) return CNS_b_curve_periodic_open;
    if (check_periodic_g1 && nurbs->periodic && !QCU_check_b_curve_G1_join(curve)) return CNS_b_curve_not_g1;
    return CNS_b_curve_made;
}

int CNS_b_curve_from_nurbs(B_CURVE_s** out, NURBS_CURVE_s* nurbs, bool classify_knots, bool check_periodic_closed,
                           bool check_periodic_g1, bool classify_closure, bool classify_form)
{
    *out = GDS_create_b_curve_of_nurbs(nurbs);
    return perform_curve_checks(*out, classify_knots, check_periodic_closed, check_periodic_g1, classify_closure,
                                classify_form);
}
