// Sections of law-radius blends (vrb type 1): the two radii, and the rho of
// a conic section, follow a law curve along the spine. One evaluation reads
// the law, evaluates the spine, finds the ball centre (on the two offset
// surfaces in the spine's normal plane, or by the cliff, disc or
// isoparameter evaluators), re-tries a failed rib from the centres already
// found about it, checks that the section neither self-intersects nor turns
// over, may hold one contact on a hold curve, and completes the section
// with its apex and weights.
//
// Invariants:
// - `radius` and `law_z` are rewritten by every evaluation (null after a
//   law failure); `radius` is signed: positive towards the side surface's
//   own normal unless that side is `reversed`;
// - `rib_plane` and the offsets' distances are logged before they change;
// - every failure leaves its reason in `status` (1 failed, 3 no normal, 4
//   spine or self-intersection, 5 law) and answers non-zero; a failure
//   with a rib record goes to the retry, whose own failure is status 1;
//   evaluators never unwind on a geometric failure;
// - a rib is re-tried at most once per evaluation, and only in the plane
//   through a point between centres already found.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <cmath>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_VRB";

// Sides closer to tangent than this (|N0 x N1|) get the branch check.
constexpr double nearly_tangent = 0.02;

void report(const char* routine, const char* message)
{
    ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, message);
}

double norm(vector v) { return std::sqrt(dot(v, v)); }

double sign_beyond_linear(double value)
{
    if (std::fabs(value) <= RES_linear()) return 0.0;
    return value > 0.0 ? 1.0 : -1.0;
}

bool is_null_svec(const svec& s) { return s.surface == nullptr || vector_is_null(s.pvec); }

bool analytic_surface(const node* surface)
{
    switch (DS_node_type(surface)) {
    case PLANE_nt:
    case CYLINDER_nt:
    case CONE_nt:
    case SPHERE_nt:
    case TORUS_nt:
        return true;
    default:
        return false;
    }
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

// The offsets' distances for the current radii, each offset logged first;
// a side that is itself an offset surface adds its own distance.
void set_offsets_to_radii(CNS_vrb_data* data)
{
    for (int side = 0; side < 2; ++side) {
        node* offset = data->offset[side];
        if (offset == nullptr || DS_node_type(offset) != OFFSET_SURF_nt) continue;
        node* surface = data->surface[side];
        const double own =
            DS_node_type(surface) == OFFSET_SURF_nt ? reinterpret_cast<OFFSET_SURF_s*>(surface)->offset : 0.0;
        DS_log_if_old(offset);
        reinterpret_cast<OFFSET_SURF_s*>(offset)->offset = data->radius[side] + own;
    }
}

// The estimate of E on offset `side`: from a hint on that side's surface
// when the caller gave no centre and the surface is not analytic, else
// from E alone.
void offset_estimate(REL_su_est_s* estimate, const CNS_vrb_data* data, int side, vector E, bool seeded,
                     const svec* hint_0, const svec* hint_1)
{
    node* offset = data->offset[side];
    if (seeded && !analytic_surface(data->surface[side])) {
        for (const svec* hint : {hint_0, hint_1}) {
            if (hint == nullptr || hint->surface != data->surface[side]) continue;
            svec s = *hint;
            if (QSU_parameterise_svec(&s) == 2) continue;
            REL_init_su_est(estimate, offset, E, null_vector, s.u, s.v, null_vector, false);
            return;
        }
    }
    REL_est_parms_on_surface(estimate, offset, E, 0, NULL_DOUBLE);
}

// The points where both offsets meet the plane, from the estimates: all
// three at once, or, on an intersection spine away from its terminators,
// each offset with the plane on its own (the plane point their mean).
bool relax_centre(svec* on_offsets, svec* on_plane, const CNS_vrb_data* data, const REL_su_est_s* estimates, double t)
{
    int status = REL_three_su_fail;
    if (REL_to_three_surfaces(&on_offsets[0], &on_offsets[1], on_plane, &status, estimates, 0)) return true;
    if (DS_node_type(data->spine) != INTERSECTION_nt ||
        QCU_terminator_region(t, reinterpret_cast<INTERSECTION_s*>(data->spine)) == QCU_between)
        return false;
    svec plane_points[2];
    for (int side = 0; side < 2; ++side) {
        const REL_two_su_est_s pair{estimates[side], estimates[2]};
        int code = REL_two_su_fail;
        if (!REL_to_two_surfaces(&on_offsets[side], &plane_points[side], &code, 0, &pair)) return false;
    }
    QCU_set_svec(on_plane, estimates[2].surface, 0.5 * (plane_points[0].pvec + plane_points[1].pvec), NULL_DOUBLE,
                 NULL_DOUBLE);
    return true;
}

// Between nearly tangent sides the relaxation may find the centre of the
// other branch, where the section turns back on itself: the centre is then
// moved by the mean of the two sides' distance corrections from E.
void correct_branch(vector* points, vector* normal_0, vector* normal_1, const CNS_vrb_data* data, vector E)
{
    const double r0 = data->radius[0], r1 = data->radius[1];
    const double lin = RES_linear();
    const double s = norm(cross(*normal_0, *normal_1));
    if (!(s < nearly_tangent) || std::fabs(r0) <= lin || std::fabs(r1) <= lin || s * s * std::fabs(r0) > lin)
        return;
    const vector P0 = points[0], P1 = points[1], C = points[2];
    const vector n = data->rib_plane->normal;
    const vector e0 = MAT_normalise(P0 - E), e1 = MAT_normalise(P1 - E);
    const double a = sign_beyond_linear(dot(n, cross(C - P0, e0)));
    const double b = sign_beyond_linear(dot(n, cross(P1 - C, e1)));
    if (a == b) return;

    vector moved = E + (C - 0.5 * (P0 + P1));
    double d[2];
    vector g[2];
    bool have = true;
    for (int side = 0; side < 2 && have; ++side) {
        char exact = 0;
        have = QSU_distance(&exact, &d[side], &g[side], nullptr, data->surface[side], E, 1, NULL_DOUBLE) == 1 &&
               !vector_is_null(g[side]);
        if (have) g[side] = MAT_normalise_scaled(g[side]);
    }
    if (have) moved = E + 0.5 * ((r0 - d[0]) * g[0] + (r1 - d[1]) * g[1]);

    vector m0 = null_vector, m1 = null_vector;
    if (!normal_at_point(&m0, data->offset[0], moved) || !normal_at_point(&m1, data->offset[1], moved)) return;
    *normal_0 = m0;
    *normal_1 = m1;
    points[0] = moved - r0 * m0;
    points[1] = moved - r1 * m1;
    points[2] = moved;
}

CNS_crvfit_section* rib_of(void* rib) { return static_cast<CNS_crvfit_section*>(rib); }

// The ball centre stored at sample k of the rib, or null.
vector stored_centre(const CNS_crvfit_section* rib, int k)
{
    if (rib == nullptr || rib->blocks == nullptr || k < 0 || k > 8) return null_vector;
    return rib->blocks[CNS_vrb_centre_component].sample[k];
}

bool present(vector v) { return !vector_is_null(v); }

// A continuous rib re-tried about its neighbours' centres: the point E
// between them and the centres' derivative G along the spine there. False
// when no two centres bracket the sample. A closed fit links its spans
// round; a neighbour is used only where it lies on the right side.
bool continuous_retry_start(vector* E, vector* G, const CNS_crvfit_section* rib, int k, bool flag_set, double t)
{
    const double L = rib->t_end - rib->t_start;
    if (!(std::fabs(L) > 0.0)) return false;
    const vector c0 = stored_centre(rib, 0), c8 = stored_centre(rib, 8);
    if (k >= 1 && k <= 7) {
        const vector before = stored_centre(rib, k - 1), after = stored_centre(rib, k + 1);
        if (!flag_set && present(before) && present(after)) {
            *E = 0.5 * (before + after);
            *G = (4.0 / L) * (after - before);
            return true;
        }
        if (present(c0) && present(c8)) {
            *E = ((8.0 - k) / 8.0) * c0 + (k / 8.0) * c8;
            *G = (1.0 / L) * (c8 - c0);
            return true;
        }
        return false;
    }
    if (k == 0) {
        const CNS_crvfit_section* previous = rib->prev;
        if (previous == nullptr || !(previous->t_start < rib->t_start) || !present(c8)) return false;
        const vector p0 = stored_centre(previous, 0);
        if (!present(p0)) return false;
        const double span = rib->t_end - previous->t_start;
        const double s = (t - previous->t_start) / span;
        *E = (1.0 - s) * p0 + s * c8;
        *G = (1.0 / span) * (c8 - p0);
        return true;
    }
    if (k == 8) {
        const CNS_crvfit_section* next = rib->next;
        if (next == nullptr || !(next->t_end > rib->t_end) || !present(c0)) return false;
        const vector n8 = stored_centre(next, 8);
        if (!present(n8)) return false;
        const double span = next->t_end - rib->t_start;
        const double s = (t - rib->t_start) / span;
        *E = (1.0 - s) * c0 + s * n8;
        *G = (1.0 / span) * (n8 - c0);
        return true;
    }
    return false;
}

// A disc rib re-tried from a centre already found: the mean of its two
// neighbours, else the first present of the sample itself (at the ends)
// and its neighbours.
vector disc_retry_start(const CNS_crvfit_section* rib, int k)
{
    const vector before = stored_centre(rib, k - 1), after = stored_centre(rib, k + 1);
    if (k >= 1 && k <= 7 && present(before) && present(after)) return 0.5 * (before + after);
    if (k == 0 || k == 8) {
        const vector own = stored_centre(rib, k);
        if (present(own)) return own;
    }
    if (present(after)) return after;
    if (present(before)) return before;
    return null_vector;
}

// The continuous section or, with cliffs, the cliff section.
int continuous_section(vector* points, vector* normal_0, vector* normal_1, CNS_vrb_data* data, double t,
                       const vector* spine, vector centre_estimate, const svec* hint_0, const svec* hint_1)
{
    if (data->cliff_type == 0)
        return eval_law_section(points, normal_0, normal_1, data, t, spine, centre_estimate, hint_0, hint_1);
    svec hints[2];
    QCU_set_svec(&hints[0], nullptr, null_vector, NULL_DOUBLE, NULL_DOUBLE);
    QCU_set_svec(&hints[1], nullptr, null_vector, NULL_DOUBLE, NULL_DOUBLE);
    if (hint_0 != nullptr) hints[0] = *hint_0;
    if (hint_1 != nullptr) hints[1] = *hint_1;
    return cliff_vrb_points(points, normal_0, normal_1, data, t, spine, centre_estimate, hints);
}

}  // namespace

void vrb_move_rib_plane(CNS_vrb_data* data, vector point, vector normal)
{
    PLANE_s* plane = data->rib_plane;
    DS_log_if_old(reinterpret_cast<node*>(plane));
    plane->pvec = point;
    plane->normal = normal;
    plane->x_axis = MAT_perpendicular(normal);
}

bool eval_law(CNS_vrb_data* data, double t)
{
    const auto fail = [data] {
        data->radius[0] = data->radius[1] = NULL_DOUBLE;
        data->law_z = NULL_DOUBLE;
        data->status = 5;
        return false;
    };
    if (data->law == nullptr) return fail();
    cvec c{};
    const int result = QCU_cvec_at_parm(&c, nullptr, 0, t, data->law);
    if (result != 0 && result != 3) {
        ERR_report(module_name, file_label, "eval_law", ERR_mild_internal, 0, "QCU_cvec_at_parm_failure:$d", result);
        return fail();
    }
    if (c.pvec.x == NULL_DOUBLE || c.pvec.y == NULL_DOUBLE || c.pvec.z == NULL_DOUBLE) {
        ERR_report(module_name, file_label, "eval_law", ERR_mild_internal, 0,
                   "QCU_cvec_at_parm on law gives null_vector at $f", t);
        return fail();
    }
    double x = c.pvec.x, y = c.pvec.y;
    vrb_orient_radii(&x, &y, data);
    data->radius[0] = x;
    data->radius[1] = y;
    data->law_z = c.pvec.z;
    if (data->section_kind == 2) {
        const interval range = data->law_range;
        if (range.low != NULL_DOUBLE && data->law_end_z[0] != NULL_DOUBLE && t < range.low)
            data->law_z = data->law_end_z[0];
        else if (range.high != NULL_DOUBLE && data->law_end_z[1] != NULL_DOUBLE && t > range.high)
            data->law_z = data->law_end_z[1];
    }
    return true;
}

int eval_law_section(vector* points, vector* normal_0, vector* normal_1, CNS_vrb_data* data, double t,
                     const vector* spine, vector centre_estimate, const svec* hint_0, const svec* hint_1)
{
    const vector S = spine[0], T = spine[1];
    vrb_move_rib_plane(data, S, T);
    node* plane = reinterpret_cast<node*>(data->rib_plane);
    const bool constant = data->spine_on_offsets == 1;

    svec on_offset[2];
    svec on_plane{};
    vector E = S;
    if (constant) {
        for (int side = 0; side < 2; ++side)
            QCU_set_svec(&on_offset[side], data->offset[side], S, NULL_DOUBLE, NULL_DOUBLE);
        QCU_set_svec(&on_plane, plane, S, NULL_DOUBLE, NULL_DOUBLE);
    } else {
        const bool no_estimate = vector_is_null(centre_estimate);
        if (no_estimate) {
            if (data->end_conditions) E = S + estimate_centre_offset(t, spine, data);
        } else {
            E = MAT_line_foot_of_point(centre_estimate, S, T);
        }
        bool found = false;
        for (int pass = 0; pass < 2 && !found; ++pass) {
            set_offsets_to_radii(data);
            REL_su_est_s estimates[3];
            const bool seeded = no_estimate && !data->end_conditions;
            for (int side = 0; side < 2; ++side)
                offset_estimate(&estimates[side], data, side, E, seeded, hint_0, hint_1);
            REL_est_parms_on_surface(&estimates[2], plane, E, 0, NULL_DOUBLE);
            found = relax_centre(on_offset, &on_plane, data, estimates, t);
            if (!found && (pass == 1 || !rebuild_blend_offsets(data, data->radius[0], data->radius[1],
                                                               no_estimate ? E : centre_estimate)))
                break;
        }
        if (!found) {
            data->status = 1;
            return 1;
        }
    }

    if (!normal_at(normal_0, &on_offset[0]) || !normal_at(normal_1, &on_offset[1])) {
        data->status = 3;
        return 1;
    }
    points[0] = on_offset[0].pvec - data->radius[0] * *normal_0;
    points[1] = on_offset[1].pvec - data->radius[1] * *normal_1;
    points[2] = (1.0 / 3.0) * (on_offset[0].pvec + on_offset[1].pvec + on_plane.pvec);
    if (!constant) correct_branch(points, normal_0, normal_1, data, E);
    return 0;
}

int eval_law_vrb_points(vector* points, vector* spine_tangent, vector* normal_0, vector* normal_1,
                        unsigned char* flag, CNS_vrb_data* data, double t, void* rib, double rib_position,
                        vector centre_estimate)
{
    if (!eval_law(data, t)) return 1;

    vector spine_data[2];
    vector curvature = null_vector;
    svec hints[2];
    const bool want_curvature = data->spine_derivs;
    const bool allow_chart = data->variant == 0 && data->cliff_type == 0;
    if (data->spine == nullptr || !eval_spine(spine_data, want_curvature ? &curvature : nullptr, &hints[0],
                                              &hints[1], t, data->spine, allow_chart)) {
        data->status = 4;
        return 1;
    }
    *spine_tangent = vrb_sense_negative(data->spine) ? -spine_data[1] : spine_data[1];
    vector spine[2] = {spine_data[0], MAT_normalise(spine_data[1])};

    CNS_crvfit_section* section = rib_of(rib);
    const svec* hint_0 = is_null_svec(hints[0]) ? nullptr : &hints[0];
    const svec* hint_1 = is_null_svec(hints[1]) ? nullptr : &hints[1];
    int result = 1;
    switch (data->variant) {
    case 0:
        if (section == nullptr || section->marked == 0)
            result = continuous_section(points, normal_0, normal_1, data, t, spine, centre_estimate, hint_0, hint_1);
        break;
    case 1:
        result = disc_vrb_points(points, normal_0, normal_1, data, t, spine, centre_estimate);
        break;
    case 2:
        result = vrb_iso_rib_points(points, normal_0, normal_1, data, t, spine);
        break;
    default:
        data->status = 1;
        return 1;
    }
    // Every failure carries a reason, also where the evaluator gave none.
    if (result != 0 && data->status == 2) data->status = 1;

    // A centre beyond the spine's centre of curvature: the blend's ribs
    // would cross one another.
    if (result == 0 && section != nullptr && want_curvature && !vector_is_null(curvature)) {
        const double kappa = norm(curvature);
        if (kappa > 1.0 / (10.0 * RES_size()) &&
            1.0 / kappa < dot(MAT_normalise(curvature), points[2] - spine[0])) {
            report("eval_law_vrb_points",
                   "Projection of vector between parameter spine and blend spine onto normal curvature less than "
                   "curvature => blend would be self-intersecting");
            data->status = 4;
            result = 2;
        }
    }

    // A continuous rib re-tried about its neighbours' centres goes on with
    // their point as spine point and centre estimate.
    vector estimate = centre_estimate;
    if (section != nullptr && data->variant != 2 &&
        (result != 0 || (section->marked != 0 && data->variant == 0))) {
        data->status = 2;
        const double position = std::fmin(std::fmax(rib_position, 0.0), 1.0);
        const int k = static_cast<int>(8.0 * position);
        const bool flag_set = flag != nullptr && *flag != 0;
        if (data->variant == 0) {
            vector E = null_vector, G = null_vector;
            if (!continuous_retry_start(&E, &G, section, k, flag_set, t) || vrb_short_vector(G)) {
                // Nothing to re-try from: the rib fails as a failed retry.
                data->status = 1;
                return result != 0 ? result : 1;
            }
            *spine_tangent = G;
            spine[0] = E;
            spine[1] = MAT_normalise(G);
            estimate = E;
            result = continuous_section(points, normal_0, normal_1, data, t, spine, E, nullptr, nullptr);
            if (result == 0) section->marked = 1;
        } else {
            vector E = disc_retry_start(section, k);
            if (vector_is_null(E)) E = centre_estimate;
            if (vector_is_null(E)) {
                data->status = 1;
                return result != 0 ? result : 1;
            }
            result = disc_vrb_points(points, normal_0, normal_1, data, t, spine, E);
        }
        data->status = result == 0 ? 2 : 1;
        if (result != 0) return result;
    }
    if (result != 0) return result;

    // Directions from the contacts to the centre; a zero-radius side of a
    // circular section has none of its own.
    const vector P0 = points[0], P1 = points[1], C = points[2];
    vector D0 = MAT_normalise(C - P0), D1 = MAT_normalise(C - P1);
    const double lin = RES_linear();
    if (data->section_kind == 1 && (std::fabs(data->radius[0]) <= lin || std::fabs(data->radius[1]) <= lin)) {
        if (data->cliff_type == 0) {
            if (data->variant == 1) {
                D0 = perp_unit(*normal_0, spine[1]);
                D1 = perp_unit(*normal_1, spine[1]);
            } else if (data->variant == 2) {
                const vector n = data->rib_plane->normal;
                D0 = perp_unit(*normal_0, n);
                D1 = perp_unit(*normal_1, n);
            } else {
                D0 = *normal_0;
                D1 = *normal_1;
            }
        } else {
            const int zero = calc_zero_grads(&D0, &D1, data, flag, rib, rib_position, estimate, spine[0], t);
            if (zero != 0) return zero;
        }
    }

    // Contacts whose normals turn against the directions to the centre.
    double s0 = sign_beyond_linear(data->radius[0]);
    double s1 = sign_beyond_linear(data->radius[1]);
    if (data->variant == 1) {
        s0 = data->cliff_type == 1 || data->cliff_type == 3 ? 1.0 : s0;
        s1 = data->cliff_type == 2 || data->cliff_type == 3 ? 1.0 : s1;
    }
    if (dot(*normal_0, D0) * s0 < -lin) {
        report("eval_law_vrb_points", "UNEXPECTED GRAD REVERSAL!");
        data->status = 1;
        result = 1;
    }
    if (dot(*normal_1, D1) * s1 < -lin) {
        report("eval_law_vrb_points", "UNEXPECTED GRAD REVERSAL!");
        data->status = 1;
        return 1;
    }
    if (result != 0) return result;

    if (data->hold_line) {
        const int i = data->hold_side ? 0 : 1;
        const vector other = i == 0 ? D1 : D0;
        vector contact = null_vector, centre = null_vector;
        if (data->hold_curve[i] == nullptr || data->surface[i] == nullptr) {
            data->status = 10;
            return 1;
        }
        data->status = find_hold_centre(&contact, &centre, points[2], other, data->hold_curve[i], data->surface[i]);
        if (data->status != 2) return 1;
        points[i] = contact;
        points[2] = centre;
        vector n = null_vector;
        if (!normal_at_point(&n, data->surface[i], contact)) {
            data->status = 3;
            return 1;
        }
        vector D = n;
        if (dot(centre - contact, D) * sign_beyond_linear(data->radius[i]) < -lin) D = -D;
        if (i == 0) {
            *normal_0 = n;
            D0 = D;
        } else {
            *normal_1 = n;
            D1 = D;
        }
    }

    if (section_collapsed(points, *spine_tangent, t, data)) {
        data->status = 1;
        return 1;
    }
    if (data->section_kind == 3) return 0;
    return calculate_apex_weight(&points[3], &points[4], points[0], points[1], points[2], D0, D1, data);
}
