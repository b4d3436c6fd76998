// Law-radius sections against cliffs: the ball centre is iterated within
// the spine's normal plane until its distances from the two sides equal the
// two radii, a cliff side measured from its cliff curve instead of its
// surface. One residual callback per cliff configuration, all of one shape.
//
// Invariants:
// - the step directions G_1, G_2 of the work record are the two axes of the
//   normal plane; the callbacks never change them;
// - side 0 writes f_1 and grad_1, side 1 writes f_2 and grad_2;
// - nothing here unwinds: every failure is a result, with the reason in the
//   record's `status` for `cliff_vrb_points`.
#include "kernel/construct/cns.h"
#include "kernel/construct/rel.h"

#include "kernel/base/err.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_VRB";

double norm(vector v) { return std::sqrt(dot(v, v)); }

node* plane_of(const CNS_vrb_data* data) { return reinterpret_cast<node*>(data->rib_plane); }

bool in_plane(const CNS_vrb_data* data) { return data->variant == 1 && data->rib_plane != nullptr; }

// The distance of `point` from side i's surface less that side's radius.
bool surface_side(double* d, vector* g, vector point, const CNS_vrb_data* data, int i)
{
    node* surface = data->surface[i];
    if (surface == nullptr) return false;
    if (in_plane(data)) return edge_distance(d, g, point, surface, plane_of(data), data->radius[i]);
    return surf_distance(d, g, point, surface, data->radius[i]);
}

// The distance of `point` from side i's cliff curve less that side's radius,
// signed by the side's reversal.
bool cliff_side(double* d, vector* g, vector point, const CNS_vrb_data* data, int i)
{
    node* cliff = data->cliff_edge[i];
    if (cliff == nullptr) return false;
    if (in_plane(data))
        return cliff_plane_distance(d, g, point, cliff, plane_of(data), data->radius[i], data->reversed[i]);
    return cliff_distance(d, g, point, cliff, data->radius[i], data->reversed[i]);
}

// Where the two gradients are parallel the two conditions no longer cross:
// the cliff side's gradient is tilted by its own surface's gradient,
// weighted by how far the point lies from that surface's offset.
void tilt_cliff_gradient(vector* gradient, vector point, const CNS_vrb_data* data, int i)
{
    double d = NULL_DOUBLE;
    vector h = null_vector;
    if (!surface_side(&d, &h, point, data, i) || vector_is_null(h)) return;
    const double r = std::fabs(data->radius[i]);
    const double s = data->reversed[i] ? 1.0 : -1.0;
    const double w = r > RES_linear() ? s * d / r : 1.0;
    *gradient = MAT_normalise_scaled(*gradient + w * h);
}

// The shared body of the four callbacks; `cliff` says which sides are
// cliffs.
REL_external cliff_residuals(REL_iteration_data* iteration, vector point, const CNS_vrb_data* data,
                             const bool cliff[2], const char* routine)
{
    double d[2] = {NULL_DOUBLE, NULL_DOUBLE};
    vector g[2] = {null_vector, null_vector};
    for (int i = 0; i < 2; ++i) {
        const bool found = cliff[i] ? cliff_side(&d[i], &g[i], point, data, i)
                                    : surface_side(&d[i], &g[i], point, data, i);
        if (!found) {
            ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                       "Failed to evaluate distances & grads - failing");
            return REL_fail;
        }
    }
    iteration->f_1 = d[0];
    iteration->f_2 = d[1];
    if (vector_is_null(g[0]) || vector_is_null(g[1])) {
        iteration->grad_1 = iteration->grad_2 = null_vector;
        return REL_function_only;
    }
    g[0] = MAT_snap_small_components(g[0]);
    g[1] = MAT_snap_small_components(g[1]);
    if (vrb_parallel(g[0], g[1]))
        for (int i = 0; i < 2; ++i)
            if (cliff[i]) tilt_cliff_gradient(&g[i], point, data, i);
    iteration->grad_1 = g[0];
    iteration->grad_2 = g[1];
    return REL_proceed_normally;
}

REL_external residuals_of(REL_iteration_data* iteration, double x, double y, double z, void* record, bool cliff_0,
                          bool cliff_1, const char* routine)
{
    const bool cliff[2] = {cliff_0, cliff_1};
    return cliff_residuals(iteration, {x, y, z}, static_cast<const CNS_vrb_data*>(record), cliff, routine);
}

// The start of the iteration when the caller gave no centre: the estimate
// from the record's end conditions, else the spine point moved towards the
// ball that touches the cliff's surface at the cliff's foot.
vector start_without_estimate(const CNS_vrb_data* data, double t, const vector* spine)
{
    const vector S = spine[0], T = spine[1];
    if (data->end_conditions) return S + estimate_centre_offset(t, spine, data);
    const int s = data->cliff_type == 2 ? 1 : 0;
    if (data->cliff_edge[s] == nullptr || data->surface[s] == nullptr) return S;
    double d = NULL_DOUBLE;
    vector g = null_vector;
    if (!cliff_distance(&d, &g, S, data->cliff_edge[s], 0.0, true) || vector_is_null(g)) return S;
    const vector F = S + std::fabs(d) * g;
    double dn = NULL_DOUBLE;
    vector n = null_vector;
    if (!surf_distance(&dn, &n, F, data->surface[s], 0.0) || vector_is_null(n) || vrb_parallel(n, T)) return S;
    return S + MAT_remove_component(F - S + data->radius[s] * n, T);
}

// Whether the record holds the geometry its cliff type reads.
bool sides_present(const CNS_vrb_data* data, const bool cliff[2])
{
    for (int i = 0; i < 2; ++i) {
        if (cliff[i] && data->cliff_edge[i] == nullptr) return false;
        if (!cliff[i] && data->surface[i] == nullptr) return false;
    }
    return true;
}

}  // namespace

REL_external no_cliff_ext(REL_iteration_data* iteration, double x, double y, double z, void* record)
{
    return residuals_of(iteration, x, y, z, record, false, false, "no_cliff_ext");
}

REL_external left_cliff_ext(REL_iteration_data* iteration, double x, double y, double z, void* record)
{
    return residuals_of(iteration, x, y, z, record, true, false, "left_cliff_ext");
}

REL_external rite_cliff_ext(REL_iteration_data* iteration, double x, double y, double z, void* record)
{
    return residuals_of(iteration, x, y, z, record, false, true, "rite_cliff_ext");
}

REL_external double_cliff_ext(REL_iteration_data* iteration, double x, double y, double z, void* record)
{
    return residuals_of(iteration, x, y, z, record, true, true, "double_cliff_ext");
}

bool edge_distance(double* distance, vector* gradient, vector point, node* surface, node* plane, double radius)
{
    const auto relax_both = [&](svec* on_surface, svec* on_plane, vector from) {
        REL_two_su_est_s pair{};
        REL_est_parms_on_surface(&pair.first, surface, from, 0, NULL_DOUBLE);
        REL_est_parms_on_surface(&pair.second, plane, from, 0, NULL_DOUBLE);
        int code = REL_two_su_fail;
        return REL_to_two_surfaces(on_surface, on_plane, &code, 0, &pair);
    };
    svec on_surface{}, on_plane{};
    if (!relax_both(&on_surface, &on_plane, point)) {
        REL_su_est_s alone{};
        REL_est_parms_on_surface(&alone, plane, point, 0, NULL_DOUBLE);
        svec foot{};
        int status = REL_su_fail;
        if (!REL_to_surface(&foot, &status, 0, &alone) || vector_is_null(foot.pvec) ||
            !relax_both(&on_surface, &on_plane, foot.pvec))
            return false;
    }
    vector N = null_vector;
    const int normal = QSU_normal(&N, &on_surface, true);
    if ((normal != 0 && normal != 1) || vector_is_null(N)) return false;

    const vector M = 0.5 * (on_surface.pvec + on_plane.pvec);
    const vector offset = point - M;
    const double length = norm(offset);
    double sigma = 0.0;
    if (length > RES_linear()) {
        const double along = dot((1.0 / length) * offset, N);
        if (std::fabs(along) > RES_linear()) sigma = along > 0.0 ? 1.0 : -1.0;
    }
    const vector across = reinterpret_cast<const PLANE_s*>(plane)->normal;
    const vector g = MAT_snap_small_components(MAT_remove_component(N, across));
    *distance = sigma * length - radius;
    *gradient = vrb_short_vector(g) ? null_vector : MAT_normalise_scaled(g);
    return true;
}

bool cliff_plane_distance(double* distance, vector* gradient, vector point, node* cliff, node* plane, double radius,
                          bool negate)
{
    REL_cu_est_s on_curve{};
    REL_su_est_s on_plane{};
    REL_est_parm_on_curve(&on_curve, cliff, point);
    REL_est_parms_on_surface(&on_plane, plane, point, 0, NULL_DOUBLE);
    cvec c{};
    svec s{};
    int code = REL_cu_su_fail;
    if (!REL_to_curve_and_surface(&c, &s, &code, &on_curve, &on_plane, 0) || code != REL_cu_su_converged_normally ||
        vector_is_null(c.pvec) || vector_is_null(s.pvec))
        return false;
    const vector M = 0.5 * (c.pvec + s.pvec);
    const double sigma = negate ? -1.0 : 1.0;
    const vector g = sigma * (point - M);
    *distance = sigma * norm(g) - radius;
    *gradient = vrb_short_vector(g) ? null_vector : MAT_normalise_scaled(g);
    return true;
}

int cliff_vrb_points(vector* points, vector* normal_0, vector* normal_1, CNS_vrb_data* data, double t,
                     const vector* spine, vector centre_estimate, const svec*)
{
    const auto fail = [data](int status) {
        data->status = status;
        return 1;
    };

    static constexpr REL_point_eval_fn callbacks[4] = {no_cliff_ext, left_cliff_ext, rite_cliff_ext,
                                                       double_cliff_ext};
    const int type = data->cliff_type;
    if (type < 0 || type > 3) {
        ERR_report(module_name, file_label, "cliff_vrb_points", ERR_mild_internal, 0, "Unknown cliff_type $d", type);
        return fail(1);
    }
    const bool cliff[2] = {type == 1 || type == 3, type == 2 || type == 3};
    if (!sides_present(data, cliff)) return fail(1);

    const vector S = spine[0], T = spine[1];
    REL_iteration_data iteration;
    REL_init_iteration_data(&iteration);
    iteration.G_1 = MAT_perpendicular(T);
    iteration.G_2 = cross(iteration.G_1, T);

    const vector E = vector_is_null(centre_estimate) ? start_without_estimate(data, t, spine)
                                                     : MAT_line_foot_of_point(centre_estimate, S, T);

    const REL_point_eval_fn callback = callbacks[type];
    vector X = null_vector;
    int solved = REL_iterate_two_with_halving(&X, &iteration, E, callback, data);
    // The solver also answers "singular" when the gradients it was given
    // leave no bounded step (they are parallel). That is no progress, not
    // the loosely found point of a callback without gradients.
    if (solved == REL_impl_singular && !vector_is_null(iteration.grad_1) && !vector_is_null(iteration.grad_2))
        solved = REL_impl_unstable;
    if (solved == REL_impl_unstable) {
        // No progress from the start: it stands when it already meets both
        // distances.
        const int at_start = callback(&iteration, E.x, E.y, E.z, data);
        if (at_start != REL_proceed_normally || std::fabs(iteration.f_1) > RES_linear() ||
            std::fabs(iteration.f_2) > RES_linear())
            return fail(1);
        X = E;
        solved = REL_impl_converged_normally;
    }
    if (solved != REL_impl_converged_normally && solved != REL_impl_singular) return fail(1);
    if (vector_is_null(X)) return fail(1);

    const bool zero[2] = {std::fabs(data->radius[0]) <= RES_linear(), std::fabs(data->radius[1]) <= RES_linear()};
    // A loosely found centre (no gradient there) stands only for a section
    // shrunk to a point.
    if (solved == REL_impl_singular && !(zero[0] && zero[1])) return fail(4);

    vector g[2] = {iteration.grad_1, iteration.grad_2};
    for (int i = 0; i < 2; ++i) {
        if (vector_is_null(g[i]) && zero[i]) g[i] = {0.0, 0.0, 0.0};
        if (vector_is_null(g[i])) return fail(1);
        // A cliff side's gradient may have been tilted for the iteration's
        // sake; its contact lies along the plain direction from the cliff.
        double d = NULL_DOUBLE;
        vector plain = null_vector;
        if (cliff[i] && !zero[i] && cliff_side(&d, &plain, X, data, i) && !vector_is_null(plain)) g[i] = plain;
    }
    *normal_0 = g[0];
    *normal_1 = g[1];
    points[0] = X - data->radius[0] * g[0];
    points[1] = X - data->radius[1] * g[1];
    points[2] = X;
    return 0;
}
