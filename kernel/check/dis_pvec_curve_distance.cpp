// DIS_PVEC_CURVE_DISTANCE: the distance from a point to a bounded piece of
// curve.
//
// Lines, circles and ellipses are answered in closed form: the feet of the
// perpendiculars that lie on the piece, and the piece's ends where they are
// local minima of the distance along it. Everything else, and any closed
// form that settles nothing, goes through a box test against the caller's
// bound to the general marching and minimisation method when the request
// allows it.
#include "kernel/check/dis.h"

#include "kernel/base/null_values.h"
#include "kernel/data/ds.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

double norm(vector v) { return std::sqrt(dot(v, v)); }

bool is_analytic(const node* curve)
{
    if (curve == nullptr || DS_header_kind(*DS__header_of(curve)) == DS_kind_deleted) return false;
    const int type = DS_node_type(curve);
    return type == LINE_nt || type == CIRCLE_nt || type == ELLIPSE_nt;
}

// Whether the end E of the piece is a local minimum of the distance along
// it (`candidate`), and whether the distance is stationary there.
struct end_candidate {
    bool candidate = false;
    bool stationary = false;
};

// The centre and normal of a circle or an ellipse.
void centre_and_normal(vector* centre, vector* normal, const node* curve)
{
    if (DS_node_type(curve) == CIRCLE_nt) {
        const auto* c = reinterpret_cast<const CIRCLE_s*>(curve);
        *centre = c->centre;
        *normal = c->normal;
    } else {
        const auto* e = reinterpret_cast<const ELLIPSE_s*>(curve);
        *centre = e->centre;
        *normal = e->normal;
    }
}

end_candidate DIS__end_candidate(vector P, cvec* end, bool is_start)
{
    end_candidate out;
    const double linear = RES_linear();
    vector T{};
    if (QCU_tangent(&T, end) != 0 || norm(T) == 0.0) return out;
    T = (1.0 / norm(T)) * T;
    const vector E = end->pvec;
    const double s = dot(P - E, T);
    if (std::fabs(s) > linear) {
        out.candidate = is_start ? s < -linear : s > linear;
        return out;
    }
    out.stationary = true;
    node* curve = end->curve;
    if (DS_node_type(curve) == LINE_nt) {
        out.candidate = true;
        return out;
    }
    // A stationary end of a circle or ellipse is a minimum unless the
    // projected point lies beyond the centre of curvature, seen from E.
    vector centre, normal;
    centre_and_normal(&centre, &normal, curve);
    const vector F = MAT_line_foot_of_point(P, centre, normal);
    vector K{};
    if (QCU_curvature(&K, end) != 0 || norm(K) == 0.0) {
        out.candidate = true;
        return out;
    }
    const double radius = 1.0 / norm(K);
    const double e = dot((1.0 / norm(K)) * K, F - E);
    out.candidate = !(e > linear && norm(F - E) > radius + linear);
    return out;
}

void DIS__end_candidates(end_candidate ends[2], vector P, const dis_curve_data* data)
{
    ends[0] = DIS__end_candidate(P, data->start, true);
    ends[1] = DIS__end_candidate(P, data->end, false);
}

// Marks each end of the piece that the solution lies on.
void DIS__match_ends(bool matched[2], const cvec* solution, const dis_curve_data* data)
{
    if (DIS__points_coincide(solution->pvec, data->start->pvec, RES_linear())) matched[0] = true;
    if (DIS__points_coincide(solution->pvec, data->end->pvec, RES_linear())) matched[1] = true;
}

using adder = void (*)(dis_list*, dis_side, dis_side, double);

void DIS__add_interior_solution(dis_list* list, adder add, vector P, cvec* c, int family, int stationary)
{
    dis_side point_side{}, curve_side{};
    DIS_init_point_side(&point_side, P);
    DIS_init_curve_side(&curve_side, c, family, stationary);
    add(list, point_side, curve_side, NULL_DOUBLE);
}

// Both variants: the solver's minima on the piece (all of them, last first;
// or the first on the piece), then the ends that are minima and not already
// recorded.
int DIS__analytic_solutions(dis_list* list, vector P, const dis_curve_data* data, bool bounded, cvec** minima,
                            int n_minima, bool all)
{
    const adder add = all ? DIS_add_entity_data : DIS_keep_nearest_entity_data;
    bool matched[2] = {false, false};
    int status = 1;
    for (int k = 0; k < n_minima; ++k) {
        cvec* m = minima[all ? n_minima - 1 - k : k];
        if (QCU_cvec_outside_bcurve(m, static_cast<const cvec*>(data->start), static_cast<const cvec*>(data->end)) !=
            0)
            continue;
        DIS__add_interior_solution(list, add, P, m, 0, 1);
        status = 0;
        DIS__match_ends(matched, m, data);
        if (!all) break;
    }
    if (!bounded) return status;
    end_candidate ends[2];
    DIS__end_candidates(ends, P, data);
    cvec* end_cvecs[2] = {data->start, data->end};
    for (int i = 0; i < 2; ++i) {
        if (!ends[i].candidate || matched[i]) continue;
        cvec end = *end_cvecs[i];
        DIS__add_interior_solution(list, add, P, &end, 0, ends[i].stationary ? 1 : 0);
        status = 0;
    }
    return status == 0 ? 0 : 3;
}

int DIS__pvec_analytic_curve(dis_list* list, vector P, dis_curve_data* data)
{
    node* curve = data->start != nullptr ? data->start->curve : nullptr;
    if (!is_analytic(curve)) return 2;
    const bool bounded = !(data->endless || data->end_class[0] == DIS_periodic_ends);
    int n_minima = 0;
    cvec* minima[2] = {nullptr, nullptr};
    const int solved = QCU_analytic_distance(&n_minima, nullptr, minima, nullptr, P, curve);
    int result = 3;
    if (solved == 0) {
        if (data->mode == DIS_nearest_mode || data->mode == DIS_all_minima_mode)
            result = DIS__analytic_solutions(list, P, data, bounded, minima, n_minima,
                                             data->mode == DIS_all_minima_mode);
        else
            result = 2;
    } else if (solved == 1) {
        // Every point of the curve is equally far: one representative.
        if (data->mode != DIS_local_mode) {
            cvec middle{};
            if (QCU_mid_cvec(&middle, data->start, data->end, 0) == 4) {
                result = 3;
            } else {
                DIS__add_interior_solution(list,
                                           data->mode == DIS_all_minima_mode ? DIS_add_entity_data
                                                                             : DIS_keep_nearest_entity_data,
                                           P, &middle, 1, 1);
                result = 0;
            }
        } else if (data->estimate != nullptr) {
            cvec estimate = *data->estimate;
            DIS__add_interior_solution(list, DIS_keep_nearest_entity_data, P, &estimate, 1, 1);
            result = 0;
        }
    }
    for (int i = 0; i < n_minima; ++i) DS_free(minima[i]);
    return result;
}

}  // namespace

bool DIS_box_beyond_bound(dis_list* list, vector point, dis_curve_data* data, const dis_request* request)
{
    box piece{};
    if (!DIS_curve_data_box(&piece, data)) return false;
    const double distance = MAT_point_box_distance(point, piece);
    DIS_update_max(list, distance);
    return DIS_beyond_bound(request, distance);
}

int DIS_pvec_curve_distance(dis_list* list, vector point, dis_curve_data* data, const dis_request* request)
{
    DIS_clear_entity_data_list(list);
    const int closed_form = DIS__pvec_analytic_curve(list, point, data);
    if (closed_form == 0 || closed_form == 1) return closed_form;
    if (DIS_box_beyond_bound(list, point, data, request)) return DIS_none_within_bound;
    if (DIS_request_general(request) == 0) return DIS_no_answer;
    const int general = DIS__pvec_b_curve_general(list, point, data, request);
    return general == 2 ? DIS_failed : general;
}
