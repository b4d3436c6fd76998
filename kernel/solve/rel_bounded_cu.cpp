// REL_BOUNDED_CU: moving a point onto a piece of a curve between two cvecs.
//
// The point is relaxed onto the whole curve (closed forms for lines,
// circles and ellipses, the curve relaxation for the rest) and the result
// tested against the piece. A caller never sees a solution off the piece:
// that is answered with the nearer end (the start on a tie) and
// `REL_b_cu_hit_boundary`, as is a solution on the piece that lies farther
// from the point than the nearer end.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "REL";
constexpr const char* file_label = "REL_BOUNDED_CU";
constexpr const char* routine = "REL_to_bounded_curve";

double squared_distance(vector a, vector b)
{
    const vector d = a - b;
    return dot(d, d);
}

// A `REL_to_curve` code as a `REL_to_b_curve` code.
int mapped(int c)
{
    switch (c) {
    case REL_cu_converged_normally: return REL_b_cu_converged_normally;
    case REL_cu_soln_not_unique: return REL_b_cu_soln_not_unique;
    case REL_cu_singular: return REL_b_cu_singular;
    case REL_cu_unstable: return REL_b_cu_unstable;
    case REL_cu_hit_boundary: return REL_b_cu_hit_boundary;
    default: return REL_b_cu_fail;
    }
}

// The code of a failed relaxation, or of one whose result the piece does not
// hold.
int mapped_failure(int c)
{
    if (c == REL_cu_singular || c == REL_cu_unstable || c == REL_cu_fail) return mapped(c);
    return REL_b_cu_soln_outside_bdry;
}

// Test A: only converged and boundary results are tested against the piece.
int test_a(bool found, int c, const cvec* result, const cvec* start, const cvec* end)
{
    cvec tested = *result;
    if (found && (c == REL_cu_converged_normally || c == REL_cu_hit_boundary) &&
        QCU_cvec_outside_bcurve(&tested, start, end) == 0)
        return mapped(c);
    return mapped_failure(c);
}

// Test B: every successful result is tested against the piece.
int test_b(bool found, int c, const cvec* result, const cvec* start, const cvec* end)
{
    cvec tested = *result;
    if (found && QCU_cvec_outside_bcurve(&tested, start, end) == 0) return mapped(c);
    return mapped_failure(c);
}

}  // namespace

bool REL_to_bounded_curve(cvec* out, int* code, const cvec* start, const cvec* end, vector point, int control,
                          REL_cu_est_s* record)
{
    const double to_start = squared_distance(point, start->pvec);
    const double to_end = squared_distance(point, end->pvec);
    const cvec* nearer = to_end < to_start ? end : start;
    const double to_nearer = std::min(to_start, to_end);
    *code = REL_b_cu_fail;
    node* curve = start->curve;
    REL_cu_est_s made;
    switch (DS_node_type(curve)) {
    case LINE_nt: {
        const auto* line = reinterpret_cast<const LINE_s*>(curve);
        const vector foot = MAT_project_point_on_line(point, line->pvec, line->direction);
        *code = COI_pvec_cvecs(out, foot, start, end, NULL_DOUBLE) ? REL_b_cu_converged_normally
                                                                   : REL_b_cu_soln_outside_bdry;
        break;
    }
    case CIRCLE_nt: QSU__bounded_circle_foot(out, code, point, start, end, RES_linear()); break;
    case ELLIPSE_nt: REL__cl_pvec_on_b_ellipse(out, code, point, start, end, RES_linear()); break;
    case PARACURVE_nt:
    case CPC_nt:
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                   "relaxation onto a bounded composite or parametric curve is no longer supported");
        break;
    case INTERSECTION_nt: {
        if (record == nullptr) {
            made = REL_est_parm_on_bounded_intersection(point, start, end);
            record = &made;
        }
        int c = REL_cu_fail;
        svec first, second;
        const bool found = REL_to_intersection_curve(out, &c, record, &first, &second, control, 0);
        *code = test_a(found, c, out, start, end);
        break;
    }
    case SILHOUETTE_nt:
    case B_CURVE_nt: {
        if (record == nullptr) record = REL_est_parm_on_curve(&made, curve, point);
        int c = REL_cu_fail;
        const bool found = REL_to_curve(out, &c, control, record, 0);
        *code = test_a(found, c, out, start, end);
        break;
    }
    case SP_CURVE_nt: {
        if (record == nullptr) record = REL_est_parm_on_curve(&made, curve, point);
        int c = REL_cu_fail;
        const bool found = REL_to_curve(out, &c, control, record, 0);
        bool at_natural_end = false;
        if (c == REL_cu_singular && record->parm != NULL_DOUBLE) {
            QCU_p_space_class space;
            QCU_classify_p_space(&space, curve);
            const double eps = RES_angular();
            at_natural_end = (space.range.low != NULL_DOUBLE && std::fabs(record->parm - space.range.low) <= eps) ||
                             (space.range.high != NULL_DOUBLE && std::fabs(record->parm - space.range.high) <= eps);
        }
        *code = at_natural_end ? REL_b_cu_soln_outside_bdry : test_b(found, c, out, start, end);
        break;
    }
    case PE_CURVE_nt: {
        const double estimate = REL_est_parm_on_bounded_pe_curve(point, start, end);
        int c = REL_cu_fail;
        if (REL__paracurve(out, &c, curve, point, estimate)) {
            const double low = std::min(start->t, end->t), high = std::max(start->t, end->t);
            const cvec* bound = nullptr;
            if (out->t < low) bound = start->t <= end->t ? start : end;
            else if (out->t > high) bound = start->t <= end->t ? end : start;
            if (bound != nullptr) {
                QCU_set_cvec(out, curve, bound->pvec, bound->t);
                if (c == REL_cu_converged_normally) c = REL_cu_hit_boundary;
            }
            *code = mapped(c);
        } else {
            *code = mapped_failure(c);
        }
        break;
    }
    default:
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "Unrecognised curve type $node", curve);
        break;
    }

    switch (*code) {
    case REL_b_cu_converged_normally:
    case REL_b_cu_soln_not_unique: {
        const double to_result = squared_distance(out->pvec, point);
        if (to_result > RES_linear_squared() && to_result > to_nearer) {
            *code = REL_b_cu_hit_boundary;
            QCU_set_cvec(out, curve, nearer->pvec, nearer->t);
        }
        return true;
    }
    case REL_b_cu_soln_outside_bdry:
    case REL_b_cu_hit_boundary:
        *code = REL_b_cu_hit_boundary;
        QCU_set_cvec(out, curve, nearer->pvec, nearer->t);
        return true;
    case REL_b_cu_singular:
    case REL_b_cu_unstable:
    case REL_b_cu_fail: return false;
    default:
        ERR_report(module_name, file_label, routine, ERR_warning, 0, "$REL_to_b_curve", *code);
        return false;
    }
}
