// QSU_ANALYTIC_DISTANCE: nearest and farthest points of a circle from a
// point, whole and on a bounded piece.
//
// A point whose projection into the circle's plane lies on the centre has
// every circle point equally near: the routines say so rather than pick a
// direction from rounding noise.
#include "kernel/geometry/qsu.h"

#include "kernel/base/err.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/mat.h"

#include <cmath>

bool QSU__circle_near_far_pvecs(vector* nearest, vector* farthest, vector point, const CIRCLE_s* circle,
                                double tolerance)
{
    const vector N = circle->normal;
    const vector C = circle->centre;
    const vector projection = MAT_project_point_on_line(C, point, N);
    const vector d = projection - C;
    const double length = std::sqrt(dot(d, d));
    if (length <= tolerance) return false;
    const vector radial = (circle->radius / length) * d;
    *nearest = C + radial;
    *farthest = C - radial;
    return true;
}

cvec* QSU__bounded_circle_foot(cvec* out, int* type, vector point, const cvec* start, const cvec* end,
                               double tolerance)
{
    const auto* circle = reinterpret_cast<const CIRCLE_s*>(start->curve);
    vector nearest, farthest;
    if (!QSU__circle_near_far_pvecs(&nearest, &farthest, point, circle, tolerance)) {
        *type = 2;
        QCU_mid_cvec(out, const_cast<cvec*>(start), const_cast<cvec*>(end), 0);
        return out;
    }
    QCU_set_cvec(out, start->curve, nearest, NULL_DOUBLE);
    *type = 0;
    if (QCU_cvec_outside_bcurve(out, start, end) != 0) {
        QCU_set_cvec(out, start->curve, farthest, NULL_DOUBLE);
        if (QCU_cvec_outside_bcurve(out, start, end) != 0) *type = 3;
    }
    return out;
}

int QSU_analytic_distance(QSU_analytic_list*, QSU_analytic_list*, QSU_analytic_list*, QSU_analytic_list*, vector,
                          node*)
{
    ERR_not_available_yet("QSU_analytic_distance");
}
