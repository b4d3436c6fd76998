// DIS_PVEC_SURFACE_DISTANCE: the closest points of a surface to a point.
//
// Whole analytic surfaces are answered in closed form (a swept surface only
// when the point lies on it), a point on a degenerate point of the surface
// directly; a box test against the caller's bound can settle that nothing
// is near enough; everything else goes to the general method of patches
// and minimisation, and a relaxation of the point onto the surface is the
// last resort after that fails. A point on a degenerate point always goes
// on to the general method as well, whatever the request allows, since
// the degenerate point need not be the nearest.
#include "kernel/check/dis.h"

#include "kernel/base/null_values.h"
#include "kernel/data/ds.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

namespace {

void record(dis_list* list, vector P, svec* at, int family, int stationary, bool all_minima)
{
    dis_side point_side{}, surface_side{};
    DIS_init_point_side(&point_side, P);
    DIS_init_surface_side(&surface_side, at, family, stationary);
    if (all_minima)
        DIS_add_entity_data(list, point_side, surface_side, NULL_DOUBLE);
    else
        DIS_keep_nearest_entity_data(list, point_side, surface_side, NULL_DOUBLE);
}

int family_of(int tag) { return tag == 0 ? 0 : (tag == 1 ? 1 : 2); }

bool is_analytic(node* surface) { return QCS__surface_is_analytic(surface); }

// The closed form: 0 minima recorded, 1 none, 2 no closed form.
int closed_form(dis_list* list, vector P, node* surface, bool all_minima)
{
    if (is_analytic(surface)) {
        QSU_analytic_list minima{}, singular{};
        if (QSU_analytic_distance(&minima, nullptr, &singular, nullptr, P, surface) != 0) return DIS_no_answer;
        for (int i = singular.count - 1; i >= 0; --i)
            record(list, P, singular.entries[i], family_of(singular.tags[i]), 0, all_minima);
        for (int i = minima.count - 1; i >= 0; --i)
            record(list, P, minima.entries[i], family_of(minima.tags[i]), 1, all_minima);
        return minima.count + singular.count > 0 ? DIS_found : DIS_none_within_bound;
    }
    if (DS_node_type(surface) == SWEPT_SURF_nt) {
        svec on{};
        if (!COI_pvec_surface(&on, P, surface)) return DIS_no_answer;
        on.surface = surface;
        record(list, P, &on, 0, 1, all_minima);
        return DIS_found;
    }
    return DIS_no_answer;
}

// Records every degenerate point of the surface at P; true when one is.
bool degenerate_points_at(dis_list* list, vector P, node* surface, bool all_minima)
{
    int count = 0, direction = 0;
    svec* points = QSU_surface_degeneracies(&count, &direction, surface);
    bool found = false;
    for (int i = 0; points != nullptr && i < count; ++i) {
        if (!DIS__points_coincide(points[i].pvec, P, RES_linear())) continue;
        if (points[i].surface == nullptr) points[i].surface = surface;
        record(list, P, &points[i], 0, 0, all_minima);
        found = true;
    }
    return found;
}

// The last resort: P relaxed onto the surface.
bool relaxed_onto_surface(dis_list* list, vector P, node* surface)
{
    REL_su_est_s estimate{};
    if (REL_est_parms_on_surface(&estimate, surface, P, 0, NULL_DOUBLE) == nullptr) return false;
    svec foot{};
    int status = 0;
    if (!REL_to_surface(&foot, &status, REL_orthogonal, &estimate)) return false;
    foot.surface = surface;
    record(list, P, &foot, 0, 1, false);
    return true;
}

}  // namespace

bool DIS_surface_box_beyond_bound(dis_list* list, vector point, dis_surface_data* data, const dis_request* request)
{
    box b = null_box;
    if (!DIS_surface_data_box(&b, data)) return false;
    const double distance = MAT_point_box_distance(point, b);
    DIS_update_max(list, distance);
    return DIS_beyond_bound(request, distance);
}

int DIS_pvec_surface_distance(dis_list* list, vector point, dis_surface_data* data, const dis_request* request)
{
    DIS_clear_entity_data_list(list);
    node* surface = DIS_surface_data_surface(data);
    if (surface == nullptr) return DIS_failed;
    const int mode = DIS_surface_data_mode(data);
    const bool all_minima = mode == DIS_all_minima_mode;
    int result = DIS_no_answer;
    if (mode != DIS_local_mode && !data->region_given) result = closed_form(list, point, surface, all_minima);
    const bool on_degenerate_point = degenerate_points_at(list, point, surface, all_minima);
    if (on_degenerate_point) result = DIS_found;
    const bool unsettled = result == DIS_no_answer || result == DIS_failed;
    if (unsettled && DIS_surface_box_beyond_bound(list, point, data, request)) result = DIS_none_within_bound;
    if (result == DIS_no_answer || result == DIS_failed || on_degenerate_point) {
        if (DIS_request_general(request) == 0 && !on_degenerate_point) return DIS_no_answer;
        result = DIS_pvec_surface_general(list, point, data, request);
        if (on_degenerate_point && result != DIS_failed) result = DIS_found;
    }
    if (result == DIS_failed && relaxed_onto_surface(list, point, surface)) return DIS_found;
    return result;
}
