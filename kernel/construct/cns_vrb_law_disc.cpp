// Disc sections of law-radius blends (`variant` 1): each cross-section lies
// in the plane through the spine point normal to the spine, the ball
// centre at the law's radii from the two sides measured within that plane.
// A cliff side is met where its cliff edge crosses the plane: the side's
// placeholder cylinder is moved there, so that the circle it cuts from the
// plane holds every centre at that side's radius from the crossing.
//
// Invariants:
// - `rib_plane` and each cliff cylinder are logged before they move;
// - a cliff edge that misses the plane sets `status` 1;
// - contact directions are unit normals at the contacts: of the surface,
//   or of the cliff cylinder on a cliff side;
// - `vrb_disc_start` makes at most three passes.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_VRB";

double norm(vector v) { return std::sqrt(dot(v, v)); }

node* plane_of(const CNS_vrb_data* data) { return reinterpret_cast<node*>(data->rib_plane); }

vector plane_normal(const CNS_vrb_data* data) { return data->rib_plane->normal; }

bool cliff_on(const CNS_vrb_data* data, int side)
{
    return side == 0 ? data->cliff_type == 1 || data->cliff_type == 3 : data->cliff_type == 2 || data->cliff_type == 3;
}

// The oriented unit normal at the svec; false when there is none.
bool normal_at(vector* normal, svec* s)
{
    const int result = QSU_normal(normal, s, true);
    return (result == 0 || result == 1) && !vector_is_null(*normal) && !vrb_short_vector(*normal);
}

bool normal_at_point(vector* normal, node* surface, vector point)
{
    svec s{surface, point, NULL_DOUBLE, NULL_DOUBLE};
    return normal_at(normal, &s);
}

// The cliff edge of the side relaxed onto the rib plane.
bool vrb_cliff_crossing(vector* crossing, const CNS_vrb_data* data, int side)
{
    node* edge = data->cliff_edge[side];
    if (edge == nullptr) return false;
    const vector near = data->rib_plane->pvec;
    REL_cu_est_s on_curve{};
    REL_su_est_s on_plane{};
    REL_est_parm_on_curve(&on_curve, edge, near);
    REL_est_parms_on_surface(&on_plane, plane_of(data), near, 0, NULL_DOUBLE);
    cvec c{};
    svec s{};
    int code = REL_cu_su_fail;
    if (!REL_to_curve_and_surface(&c, &s, &code, &on_curve, &on_plane, 0) || code != REL_cu_su_converged_normally)
        return false;
    *crossing = c.pvec;
    return !vector_is_null(c.pvec);
}

// The first-derivative step of one contact towards a target: the centre at
// the radius along the normal (its part across `across` when not null).
bool vrb_contact_step(vector* centre, svec* contact, double radius, vector target, vector across)
{
    vector d[4];
    svec s{};
    if (contact->u == NULL_DOUBLE || contact->v == NULL_DOUBLE) return false;
    if (QSU_svec_at_parms(&s, d, 1, 1, contact->u, contact->v, contact->surface, true, false) == 1) return false;
    double coefficients[2];
    vrb_projection_coefficients(coefficients, 0.75 * (target - d[0]), d[1], d[2]);
    const double u = contact->u + coefficients[0], v = contact->v + coefficients[1];
    if (QSU_svec_at_parms(&s, d, 0, 0, u, v, contact->surface, true, false) == 1) return false;
    QCU_set_svec(contact, contact->surface, d[0], u, v);
    vector n = null_vector;
    if (!normal_at(&n, contact)) return false;
    if (!vector_is_null(across)) n = perp_unit(n, across);
    *centre = contact->pvec + radius * n;
    return true;
}

// Start estimates of the contacts on the sides without cliffs.
bool vrb_plane_estimates(svec* estimates, vector start, const CNS_vrb_data* data)
{
    if (data->cliff_type == 3) return true;
    for (int side = 0; side < 2; ++side)
        if (!cliff_on(data, side) && !vrb_surface_in_plane(&estimates[side], start, data->surface[side], plane_of(data)))
            return false;
    return true;
}

// The general solver's parameter data of the svecs' surfaces (u, v each).
bool surface_parm_data(REL_su_parm_data* parms, double* starts, const svec* const* estimates, int n)
{
    node* surfaces[2];
    for (int i = 0; i < n; ++i) {
        if (estimates[i]->u == NULL_DOUBLE || estimates[i]->v == NULL_DOUBLE) return false;
        starts[2 * i] = estimates[i]->u;
        starts[2 * i + 1] = estimates[i]->v;
        surfaces[i] = estimates[i]->surface;
    }
    return REL_init_su_parm_data(parms, starts, nullptr, 0, 2 * n, surfaces, false, false, true);
}

// The centre common to both cliff cylinders and the plane.
bool solve_two_cliffs(vector* points, vector* normal_0, vector* normal_1, const CNS_vrb_data* data, vector start,
                      const vector* crossings)
{
    REL_su_est_s estimates[3];
    REL_est_parms_on_surface(&estimates[0], data->offset[0], start, 0, NULL_DOUBLE);
    REL_est_parms_on_surface(&estimates[1], data->offset[1], start, 0, NULL_DOUBLE);
    REL_est_parms_on_surface(&estimates[2], plane_of(data), start, 0, NULL_DOUBLE);
    svec on[3];
    int status = REL_three_su_fail;
    if (!REL_to_three_surfaces(&on[0], &on[1], &on[2], &status, estimates, 0)) return false;
    const vector centre = (1.0 / 3.0) * (on[0].pvec + on[1].pvec + on[2].pvec);
    if (!normal_at_point(normal_0, data->offset[0], centre) || !normal_at_point(normal_1, data->offset[1], centre))
        return false;
    points[0] = crossings[0];
    points[1] = crossings[1];
    points[2] = centre;
    return true;
}

// The ball of both radii touching both sides with its centre in the plane
// (relation 22), or touching one side with its centre on the other side's
// cliff circle (relation 23).
bool solve_general(vector* points, vector* normal_0, vector* normal_1, CNS_vrb_data* data, const svec* estimates,
                   const vector* crossings)
{
    const int cliff_side = cliff_on(data, 0) ? 0 : cliff_on(data, 1) ? 1 : -1;
    REL_eval_set set{};
    REL_gen_header header{};
    if (!REL_gen_setup_external(&set, &header, cliff_side < 0 ? REL_rel_impl_skoff_skoff : REL_rel_impl_impl_skoff))
        return false;
    double starts[REL_max_unknowns] = {};
    REL_su_parm_data parms;
    node* geometry[REL_max_entities];
    double offsets[2];
    geometry[0] = plane_of(data);
    const int free_side = cliff_side < 0 ? -1 : 1 - cliff_side;
    if (cliff_side < 0) {
        const svec* both[2] = {&estimates[0], &estimates[1]};
        if (!surface_parm_data(&parms, starts, both, 2)) return false;
        geometry[1] = data->surface[0];
        geometry[2] = data->surface[1];
        offsets[0] = data->radius[0];
        offsets[1] = data->radius[1];
    } else {
        const svec* one[1] = {&estimates[free_side]};
        if (!surface_parm_data(&parms, starts, one, 1)) return false;
        geometry[1] = data->offset[cliff_side];
        geometry[2] = data->surface[free_side];
        offsets[0] = data->radius[free_side];
        offsets[1] = 0.0;
    }
    REL_gen_workspace ws;
    REL_init_gen_workspace(&ws);
    double unknowns[REL_max_unknowns] = {};
    svec out[3];
    int general = REL_gen_fail;
    const bool found = REL_general(nullptr, out, &general, unknowns, &ws, &header, starts, geometry, &parms, offsets,
                                   &set, 0, REL_iteration_cap, false);
    if (!found || (general != REL_gen_converged_normally && general != REL_gen_converged_loosely)) return false;

    vector normals[2];
    if (cliff_side < 0) {
        points[0] = out[1].pvec;
        points[1] = out[2].pvec;
        points[2] = out[0].pvec;
        if (!normal_at(&normals[0], &out[1]) || !normal_at(&normals[1], &out[2])) return false;
    } else {
        const vector centre = 0.5 * (out[0].pvec + out[1].pvec);
        points[cliff_side] = crossings[cliff_side];
        points[free_side] = out[2].pvec;
        points[2] = centre;
        if (!normal_at_point(&normals[cliff_side], data->offset[cliff_side], centre) ||
            !normal_at(&normals[free_side], &out[2]))
            return false;
    }
    *normal_0 = normals[0];
    *normal_1 = normals[1];
    return true;
}

// The centre estimate without a caller's or the record's: from the cliff
// crossings moved by their sides' radii across the surfaces' normals.
vector cliff_centre_estimate(const CNS_vrb_data* data, vector spine_point, const vector* crossings)
{
    const vector n = plane_normal(data);
    vector candidate[2];
    for (int side = 0; side < 2; ++side) {
        if (!cliff_on(data, side)) continue;
        vector normal = null_vector;
        if (!normal_at_point(&normal, data->surface[side], crossings[side])) return spine_point;
        candidate[side] = crossings[side] + data->radius[side] * perp_unit(normal, n);
    }
    switch (data->cliff_type) {
    case 0: return spine_point;
    case 1: return candidate[0];
    case 2: return candidate[1];
    case 3: return 0.5 * (candidate[0] + candidate[1]);
    default:
        ERR_report(module_name, file_label, "disc_vrb_points", ERR_mild_internal, 0, "Unknown cliff type");
        return spine_point;
    }
}

}  // namespace

void vrb_projection_coefficients(double* result, vector a, vector u, vector v)
{
    result[0] = result[1] = 0.0;
    const double lin = RES_linear();
    if (norm(a) <= lin) return;
    const double uu = dot(u, u), uv = dot(u, v), vv = dot(v, v);
    const double au = dot(a, u), av = dot(a, v);
    const double det = uu * vv - uv * uv;
    if (std::fabs(det) > lin) {
        result[0] = (au * vv - av * uv) / det;
        result[1] = (av * uu - au * uv) / det;
    } else if (uu > lin) {
        result[0] = au / uu;
    } else if (vv > lin) {
        result[1] = av / vv;
    }
}

bool vrb_points_agree(vector a, vector b, bool reverse, vector c)
{
    if (vrb_short_vector(b - a)) return true;
    vector d = MAT_normalise_scaled(b - a);
    if (reverse) d = -d;
    return !(dot(d, c) < -RES_linear());
}

bool vrb_surface_in_plane(svec* out, vector point, node* surface, node* plane)
{
    REL_two_su_est_s pair{};
    REL_est_parms_on_surface(&pair.first, surface, point, 0, NULL_DOUBLE);
    REL_est_parms_on_surface(&pair.second, plane, point, 0, NULL_DOUBLE);
    svec on_plane{};
    int code = REL_two_su_fail;
    bool found = REL_to_two_surfaces(out, &on_plane, &code, 0, &pair);
    if (!found) {
        REL_su_est_s alone{};
        REL_est_parms_on_surface(&alone, surface, point, 0, NULL_DOUBLE);
        int status = REL_su_fail;
        found = REL_to_surface(out, &status, 0, &alone);
    }
    return found && QSU_parameterise_svec(out) != 2;
}

int vrb_disc_start(vector* centre, svec* estimates, CNS_vrb_data* data)
{
    node* plane = plane_of(data);
    const vector across = plane_normal(data);
    vector C = *centre;
    int k = 0;
    const auto relax_both = [&](vector* normals) {
        for (int side = 0; side < 2; ++side)
            if (!vrb_surface_in_plane(&estimates[side], C, data->surface[side], plane) ||
                !normal_at(&normals[side], &estimates[side]))
                return false;
        return true;
    };

    bool changed = false;
    for (int pass = 0; pass < 3; ++pass) {
        vector n[2];
        if (!relax_both(n)) return 1;
        const vector P[2] = {estimates[0].pvec, estimates[1].pvec};
        const double r[2] = {data->radius[0], data->radius[1]};
        vector Q[2] = {null_vector, null_vector};
        double e[2] = {0.0, 0.0};
        changed = false;
        for (int i = 0; i < 2 && !changed; ++i) {
            const vector m = perp_unit(n[i], across);
            if (vrb_points_agree(P[i], P[1 - i], data->reversed[i], n[i])) {
                if (vector_is_null(m) || vrb_short_vector(m)) {
                    *centre = C;
                    return 0;
                }
                Q[i] = P[i] + r[i] * m;
                e[i] = std::max(norm(C - P[i]), norm(C - Q[i]));
            } else {
                // The other contact lies behind this side: move the centre
                // to the side's own side.
                C = data->concave[i] ? P[i] - r[i] * m : P[i] + static_cast<double>(++k) * r[i] * m;
                changed = true;
            }
        }
        for (int i = 0; i < 2 && !changed; ++i) {
            const int o = 1 - i;
            if (norm(Q[0] - Q[1]) > 0.5 * (std::fabs(r[0]) + std::fabs(r[1])) && 2.0 * e[i] < e[o]) {
                vector stepped = null_vector;
                if (vrb_contact_step(&stepped, &estimates[i], r[i], Q[o], across)) {
                    C = stepped;
                    changed = true;
                }
            }
        }
        if (!changed) {
            *centre = C;
            return 0;
        }
    }
    // The last pass moved the centre: the estimates must belong to it.
    vector n[2];
    if (!relax_both(n)) return 1;
    *centre = C;
    return 0;
}

bool vrb_cliff_cylinder(vector* crossing, CNS_vrb_data* data, int side)
{
    *crossing = null_vector;
    node* cylinder = data->offset[side];
    vector X = null_vector;
    if (cylinder == nullptr || DS_node_type(cylinder) != CYLINDER_nt || !vrb_cliff_crossing(&X, data, side)) {
        data->status = 1;
        return false;
    }
    auto* c = reinterpret_cast<CYLINDER_s*>(cylinder);
    DS_log_if_old(cylinder);
    c->pvec = X;
    c->axis = data->rib_plane->normal;
    c->x_axis = data->rib_plane->x_axis;
    c->radius = std::fabs(data->radius[side]);
    *crossing = X;
    return true;
}

int disc_vrb_points(vector* points, vector* normal_0, vector* normal_1, CNS_vrb_data* data, double t,
                    const vector* spine, vector start_estimate)
{
    vrb_move_rib_plane(data, spine[0], spine[1]);
    if (data->cliff_type < 0 || data->cliff_type > 3) {
        ERR_report(module_name, file_label, "disc_vrb_points", ERR_mild_internal, 0, "Unknown cliff type!");
        return 1;
    }
    vector crossings[2] = {null_vector, null_vector};
    for (int side = 0; side < 2; ++side)
        if (cliff_on(data, side) && !vrb_cliff_cylinder(&crossings[side], data, side)) return 1;

    svec estimates[2];
    for (svec& s : estimates) QCU_set_svec(&s, nullptr, null_vector, NULL_DOUBLE, NULL_DOUBLE);
    vector C = null_vector;
    if (!vector_is_null(start_estimate) && vrb_plane_estimates(estimates, start_estimate, data)) {
        C = start_estimate;
    } else {
        C = spine[0];
        if (data->end_conditions)
            C = C + estimate_centre_offset(t, spine, data);
        else
            C = cliff_centre_estimate(data, spine[0], crossings);
        const int started = data->cliff_type == 0 ? vrb_disc_start(&C, estimates, data)
                                                  : (vrb_plane_estimates(estimates, C, data) ? 0 : 1);
        if (started != 0) return 1;
    }

    const bool solved = data->cliff_type == 3
                            ? solve_two_cliffs(points, normal_0, normal_1, data, C, crossings)
                            : solve_general(points, normal_0, normal_1, data, estimates, crossings);
    return solved ? 0 : 1;
}
