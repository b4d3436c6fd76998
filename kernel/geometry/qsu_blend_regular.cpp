// Whether a rolling-ball blend is regular (free of self-intersection) at a
// spine parameter. The ball of radius |range[0]| (doubled for a contact
// test, where a second ball rolls over this blend) can fold the blend only
// where it is wider than the spine's radius of curvature; there the contact
// geometry of `QSU_blend_fold_check` decides whether the swept arc reaches
// the fold.
//
// Invariants: nothing is made or changed; a blend whose spine cannot be
// evaluated, or has no curvature, at the parameter is not regular there
// (never taken as usable by default). At a chart hvec the curvature comes
// from the hvec's own surface parameters, so the cheap case (the ball
// within the curvature) costs no relaxation onto the spine.
#include "kernel/geometry/qsu.h"

#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

// The curvature vector of the intersection spine at chart hvec `index`
// when that hvec's parameter is t: true when found there.
bool curvature_at_chart_hvec(vector* curvature, INTERSECTION_s* spine, double t, int index)
{
    CHART_s* chart = spine->chart;
    if (chart == nullptr || index == NULL_INT) return false;
    const int count = std::min(static_cast<int>(chart->chart_count), DS_variable_length(chart));
    if (index < 0 || index >= count) return false;
    const double at_index = QCU_chart_index_to_parameter(index, chart);
    if (at_index == NULL_DOUBLE || std::fabs(at_index - t) > RES_angular()) return false;
    const hvec& h = GDS_hvecs(chart->hvec)[index];
    if (h.u[0] == NULL_DOUBLE || h.v[0] == NULL_DOUBLE || h.u[1] == NULL_DOUBLE || h.v[1] == NULL_DOUBLE)
        return false;
    cvec at{reinterpret_cast<node*>(spine), h.pvec, t};
    svec pair[2] = {{spine->surface[0], h.pvec, h.u[0], h.v[0]}, {spine->surface[1], h.pvec, h.u[1], h.v[1]}};
    vector tangent{};
    return QCU_curvature_and_tangent(curvature, &tangent, &at, pair) == 0;
}

}  // namespace

bool QSU_blend_regular_at(node* surface, double t, int chart_index, bool doubling, const interval* v_range)
{
    if (surface == nullptr || DS_node_type(surface) != BLENDED_EDGE_nt || t == NULL_DOUBLE) return false;
    auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(surface);
    node* spine = blend->spine;
    if (spine == nullptr) return false;
    const double radius = std::fabs(blend->range[0]) * (doubling ? 2.0 : 1.0);

    vector curvature = null_vector;
    bool found = DS_node_type(spine) == INTERSECTION_nt &&
                 curvature_at_chart_hvec(&curvature, reinterpret_cast<INTERSECTION_s*>(spine), t, chart_index);
    if (!found) {
        cvec at{};
        if (QCU_cvec_at_parm(&at, nullptr, 0, t, spine) == 4) return false;
        found = QCU_curvature(&curvature, &at) == 0;
    }
    if (!found || vector_is_null(curvature)) return false;
    const double kappa = std::sqrt(dot(curvature, curvature));
    if (!(1.0 - kappa * radius < -RES_linear())) return true;

    const bool ranged = v_range != nullptr && v_range->low != NULL_DOUBLE && v_range->high != NULL_DOUBLE;
    vector fold = null_vector;
    return QSU_blend_fold_check(&fold, surface, t, chart_index, doubling, ranged ? v_range->low : NULL_DOUBLE,
                                ranged ? v_range->high : NULL_DOUBLE) == 1;
}
