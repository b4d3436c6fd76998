// Shape tests of B-curves that construction and rendering ask before they
// trust or simplify a curve: whether its ends meet, whether it joins itself
// with tangent continuity, whether its knots make it a chain of Bezier
// pieces, and whether its control polygon is straight or planar.
//
// Nothing here unwinds on its own account: a test that cannot be made is a
// mild report and a negative answer. The closure test runs at the session's
// linear precision and puts the thread's `RES_linear` back on every way out.
// Nothing here writes to the curve.
#include "kernel/geometry/qcu.h"

#include "kernel/base/err.h"
#include "kernel/maths/bcu.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "QCU";
constexpr const char* file_label = "QCU_B_CURVE_CHECKS";

double squared_length(vector v) { return dot(v, v); }

}  // namespace

bool QCU_check_b_curve_closed(B_CURVE_s* curve)
{
    const double precision = RES_session_linear();
    const RES_linear_scope session_precision(precision);
    if (!session_precision.accepted()) return false;
    cvec start{}, end{};
    node* as_curve = reinterpret_cast<node*>(curve);
    if (QCU_cvec_at_parm(&start, nullptr, 0, QCU_b_curve_start_parm(curve), as_curve) == 4 ||
        QCU_cvec_at_parm(&end, nullptr, 0, QCU_b_curve_end_parm(curve), as_curve) == 4) {
        ERR_report(module_name, file_label, "QCU_check_b_curve_closed", ERR_mild_internal, 0,
                   "QCU cvec at parm failure");
        return false;
    }
    const vector gap = MAT_snap_small_components(end.pvec - start.pvec);
    return squared_length(gap) <= precision * precision;
}

bool QCU_check_b_curve_G1_join(B_CURVE_s* curve)
{
    switch (BCU_check_g1_seam(curve->nurbs)) {
    case 0: return true;
    case 1: return false;
    case 2:
        ERR_report(module_name, file_label, "QCU_check_b_curve_G1_join", ERR_mild_internal, 0,
                   "checking for G1 join failed");
        return false;
    default:
        ERR_report(module_name, file_label, "QCU_check_b_curve_G1_join", ERR_mild_internal, 0,
                   "invalid return from BCU");
        return false;
    }
}

bool QCU_b_curve_is_piecewise_bezier(const NURBS_CURVE_s* nurbs)
{
    if (nurbs->knot_type == 5) return true;
    for (int i = 1; i < nurbs->n_knots - 1; ++i)
        if (nurbs->knot_mult->mult[i] != nurbs->degree) return false;
    return true;
}

int QCU__b_curve_dimension(vector* direction, B_CURVE_s* curve)
{
    if (DS_node_type(reinterpret_cast<node*>(curve)) != B_CURVE_nt) {
        ERR_report(module_name, file_label, "QCU__b_curve_dimension", ERR_mild_internal, 0,
                   " Unexpected curve type.");
        // Only a B-curve has control points to look at.
        return 2;
    }
    const double tolerance = RES_linear();
    const double tolerance_squared = tolerance * tolerance;
    const vector first = QCU_b_curve_control_point(curve, 0);
    bool have_direction = false;
    vector along{}, normal{};
    enum class shape { straight, planar, spatial } state = shape::straight;
    const int n_vertices = curve->nurbs->n_vertices;
    for (int i = 1; i < n_vertices && state != shape::spatial; ++i) {
        const vector r = MAT_snap_small_components(QCU_b_curve_control_point(curve, i) - first);
        if (squared_length(r) <= tolerance_squared) continue;
        if (!have_direction) {
            along = MAT_normalise(r);
            have_direction = true;
        } else if (state == shape::straight) {
            const vector across = MAT_snap_small_components(MAT_remove_component(r, along));
            if (squared_length(across) > tolerance_squared) {
                normal = MAT_normalise(cross(r, along));
                state = shape::planar;
            }
        } else if (std::fabs(dot(r, normal)) > tolerance) {
            state = shape::spatial;
        }
    }
    if (!have_direction) return 2;
    switch (state) {
    case shape::straight: *direction = curve->sense == '+' ? along : -along; return 0;
    case shape::planar: *direction = normal; return 1;
    case shape::spatial: break;
    }
    return 2;
}
