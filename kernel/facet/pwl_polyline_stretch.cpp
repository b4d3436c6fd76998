// The box of the stretch of a polyline between two chord positions, and a
// cone of directions that holds every chord of the stretch
// (with one chord of margin on each side) and, at a polyline end, the
// curve's own tangent there.
//
// Invariants:
// - The box holds the points at both positions and every vertex strictly
//   between them, and nothing else.
// - The cone's axis is a unit vector (or zero for a polyline without
//   length); its cosine lies in [0, 1].
#include "kernel/facet/pwl.h"

#include "kernel/base/null_values.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/mat.h"

#include <algorithm>
#include <cmath>

void PWL_polyline_piece_box(box* out, const pwl_full_polyline* polyline, double a, double b)
{
    box stretch = null_box;
    MAT_box_add_point(stretch, PWL__ipp_point_at(polyline, a));
    MAT_box_add_point(stretch, PWL__ipp_point_at(polyline, b));
    const int first = std::max(0, static_cast<int>(std::floor(a)) + 1);
    for (int k = first; k < b && k <= polyline->n; ++k)
        if (k > a) MAT_box_add_point(stretch, polyline->points[k]);
    *out = stretch;
}

void PWL_polyline_piece_cone(vector* axis, double* cosine, const pwl_approximation* approximation, double lo,
                             double hi)
{
    const pwl_full_polyline& q = approximation->curve.polyline;
    const int n = q.n;
    if (n <= 0) {
        *axis = {0.0, 0.0, 0.0};
        *cosine = 0.0;
        return;
    }
    // Chords i0 to i1 - 1: one chord of margin before and after the stretch.
    const int i0 = std::clamp(static_cast<int>(std::trunc(lo)) - 1, 0, n - 1);
    const int i1 = std::clamp(static_cast<int>(std::trunc(hi)) + 2, i0 + 1, n);
    const int middle = (i0 + i1) / 2;
    const vector a = MAT_normalise_scaled(q.points[middle + 1] - q.points[middle]);
    double c = 1.0;
    for (int k = i0; k < i1; ++k)
        c = std::min(c, std::fabs(dot(a, MAT_normalise_scaled(q.points[k + 1] - q.points[k]))));
    c = std::max(0.998 * c, 0.0);

    // At an end of the polyline the curve's tangent bounds the cone too.
    const auto with_tangent_at = [&](double s) {
        cvec on_curve{};
        if (!PWL_cvec_at_poly_parm(&on_curve, approximation, PWL__ipp_parm_at(&q, s), nullptr)) return;
        vector tangent{};
        if (QCU_tangent(&tangent, &on_curve) == 0) c = std::min(c, std::fabs(dot(a, tangent)));
    };
    if (i0 == 0) with_tangent_at(lo);
    if (i1 == n) with_tangent_at(hi);
    *axis = a;
    *cosine = c;
}
