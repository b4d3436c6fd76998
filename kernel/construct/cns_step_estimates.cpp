// Step estimates of the exploration march: the first step length at a
// point of an intersection curve, a size estimate of a surface that bounds
// it, and the signed advance of a point along a chart point's tangent.
//
// Invariants:
// - the step is never below ten times `RES_linear`, so that a march
//   always moves;
// - a surface whose local scale cannot be had (a silhouette surface, or a
//   failed enquiry) counts with scale 1;
// - a size estimate is only made from bounded parameter directions (both
//   ends bounded or degenerate); otherwise it is the null double.
#include "kernel/construct/cns.h"

#include "kernel/geometry/qsu.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

bool end_bounds(int end_class) { return end_class == QSU_bounded || end_class == QSU_degenerate; }

double local_scale(node* surface, const hvec& h, int k)
{
    if (surface == nullptr || DS_node_type(surface) == SILH_SURF_nt) return 1.0;
    svec at{};
    QCU_set_svec(&at, surface, h.pvec, h.u[k], h.v[k]);
    double scale = 0.0;
    if (QSU_scale_at_svec(&scale, &at) != 0) return 1.0;
    return scale;
}

}  // namespace

double surface_size_estimate(const svec* at, node* surface)
{
    QSU_p_space_class space{};
    space.u_start = space.u_end = space.v_start = space.v_end = QSU_unbounded;
    QSU_classify_p_space(&space, surface);
    const bool u_bounded = end_bounds(space.u_start) && end_bounds(space.u_end);
    const bool v_bounded = end_bounds(space.v_start) && end_bounds(space.v_end);
    double u_scale = NULL_DOUBLE, v_scale = NULL_DOUBLE;
    if (u_bounded || v_bounded) QSU_parameter_scale(&u_scale, &v_scale, surface);

    double estimate = NULL_DOUBLE;
    if (DS_node_type(surface) != BLENDED_EDGE_nt) {
        if (v_bounded && v_scale != NULL_DOUBLE) estimate = std::fabs(space.v.high - space.v.low) * v_scale;
    } else if (at != nullptr) {
        // The width of the blend across its cross-section at the point.
        // Parameters found for the point, or given ones within the blend's
        // limits: a point off the blend has no cross-section to measure.
        svec on = *at;
        on.surface = surface;
        if (QSU_parameterise_svec(&on) == 0 && on.u != NULL_DOUBLE) {
            svec side_0{}, side_1{};
            if (QSU_svec_at_parms(&side_0, nullptr, 0, 0, on.u, 0.0, surface, false, false) == 0 &&
                QSU_svec_at_parms(&side_1, nullptr, 0, 0, on.u, 1.0, surface, false, false) == 0)
                {
                const vector across = side_1.pvec - side_0.pvec;
                estimate = std::sqrt(dot(across, across));
            }
        }
    }
    if (u_bounded && u_scale != NULL_DOUBLE) {
        const double across_u = std::fabs(space.u.high - space.u.low) * u_scale;
        estimate = estimate == NULL_DOUBLE ? across_u : std::min(estimate, across_u);
    }
    return estimate;
}

double initial_step_length(const hvec* h, node* first_surface, node* second_surface)
{
    node* surfaces[2] = {first_surface, second_surface};
    double step = std::min(local_scale(first_surface, *h, 0), local_scale(second_surface, *h, 1));
    for (int k = 0; k < 2; ++k) {
        if (surfaces[k] == nullptr) continue;
        svec at{};
        QCU_set_svec(&at, surfaces[k], h->pvec, h->u[k], h->v[k]);
        const double size = surface_size_estimate(&at, surfaces[k]);
        if (size != NULL_DOUBLE) step = std::min(step, size);
    }
    return std::max(step, 10.0 * RES_linear());
}

double distance_along_tangent(vector point, const hvec* h) { return dot(point - h->pvec, h->tangent); }
