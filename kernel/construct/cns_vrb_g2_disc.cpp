// Sections of double-hold-line and G2 blends whose hold lines may break:
// driven by the spine, each contact is where its hold line crosses the
// spine's normal plane, and the centre is where the contact normals meet
// within that plane.
//
// Invariants:
// - the record's rib plane is logged before it is moved to the spine
//   point;
// - control points run from side 0 to side 1 throughout;
// - a contact that comes from the three-surface fall-back carries a null
//   curve parameter.
#include "kernel/construct/cns.h"

#include "kernel/base/err.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "CNS";
constexpr const char* file_label = "CNS_VRB";

void report(const char* routine, const char* message)
{
    ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, message);
}

double norm(vector v) { return std::sqrt(dot(v, v)); }

// A contact of one side: its point on the hold line, the side's unit
// normal (reversed with the side) and that normal's part across the spine.
struct side_contact {
    cvec point;
    bool fallback;
    vector normal;
    vector in_plane;
};

// The normal and in-plane normal of a contact; false when either is
// missing or the in-plane normal is short.
bool complete_contact(side_contact* c, const CNS_vrb_data* data, int side, vector T)
{
    svec s{};
    // A fall-back contact has no curve parameter to work from, so its svec is built from the point
    // alone with null parameters, which QSU_parameterise_svec must then fill before the normal can
    // be taken.
    if (c->fallback) {
        s = {data->surface[side], c->point.pvec, NULL_DOUBLE, NULL_DOUBLE};
    } else if (QCS_svec_from_cvec(&s, data->surface[side], &c->point) == 2) {
        return false;
    }
    if (QSU_parameterise_svec(&s) == 2) return false;
    vector N = null_vector;
    const int result = QSU_normal(&N, &s, true);
    if ((result != 0 && result != 1) || vector_is_null(N)) return false;
    c->normal = data->reversed[side] ? -N : N;
    // Only the part of the normal across T can carry a line towards the centre inside the normal
    // plane. A normal nearly along the spine leaves too little of it, and the contact is rejected.
    c->in_plane = perp_unit(c->normal, T);
    return !vrb_short_vector(c->in_plane);
}

}  // namespace

// Tries the curve against the surface first. If that does not converge and the curve is an
// intersection curve, the curve is replaced by its own two surfaces and three surfaces are solved
// together. `near` seeds every estimate, so it decides which of several crossings is found.
bool curve_surface_point(cvec* point, bool* fallback, node* curve, node* surface, vector near)
{
    *fallback = false;
    REL_cu_est_s on_curve{};
    REL_su_est_s on_surface{};
    REL_est_parm_on_curve(&on_curve, curve, near);
    REL_est_parms_on_surface(&on_surface, surface, near, 0, NULL_DOUBLE);
    cvec c{};
    svec s{};
    int code = REL_cu_su_fail;
    if (REL_to_curve_and_surface(&c, &s, &code, &on_curve, &on_surface, 0) &&
        (code == REL_cu_su_converged_normally || code == REL_cu_su_hit_boundary)) {
        // A contact that is not a fall-back must leave here with a parameter, because
        // complete_contact goes from the cvec to the surface. If none can be found, the search
        // ends without trying the three surfaces.
        if (c.t == NULL_DOUBLE) QCU_parameterise_cvec(&c, 0);
        if (c.t == NULL_DOUBLE) return false;
        *point = c;
        return true;
    }
    if (DS_node_type(curve) != INTERSECTION_nt) return false;
    auto* intersection = reinterpret_cast<INTERSECTION_s*>(curve);
    REL_su_est_s estimates[3];
    REL_est_parms_on_surface(&estimates[0], intersection->surface[0], near, 0, NULL_DOUBLE);
    REL_est_parms_on_surface(&estimates[1], intersection->surface[1], near, 0, NULL_DOUBLE);
    REL_est_parms_on_surface(&estimates[2], surface, near, 0, NULL_DOUBLE);
    // Each surface gets its own solution point, and the mean of the three becomes the contact.
    svec first{}, second{}, third{};
    int status = REL_three_su_fail;
    if (!REL_to_three_surfaces(&first, &second, &third, &status, estimates, 0)) return false;
    *point = {curve, (1.0 / 3.0) * (first.pvec + second.pvec + third.pvec), NULL_DOUBLE};
    *fallback = true;
    return true;
}

// Returns 0 on success and 1 on failure; in the G2 case other results of vrb_g2_section pass
// through. The points array needs twelve entries for G2 and five otherwise.
int eval_g2_disc_points(vector* points, vector* spine_tangent, vector* normal_0, vector* normal_1,
                        unsigned char* flag, CNS_vrb_data* data, double t)
{
    // This reports and returns 1 but leaves data->status as it was; the spine and collapse exits
    // set 4 and 1 themselves.
    const auto fail = []() {
        report("eval_g2_disc_points", "Failed to evaluate G2 points");
        return 1;
    };

    if (data->spine == nullptr || data->rib_plane == nullptr || data->hold_curve[0] == nullptr ||
        data->hold_curve[1] == nullptr || data->surface[0] == nullptr || data->surface[1] == nullptr)
        return fail();
    vector spine[2];
    if (!eval_spine(spine, nullptr, nullptr, nullptr, t, data->spine, false)) {
        data->status = 4;
        return 1;
    }
    *spine_tangent = vrb_sense_negative(data->spine) ? -spine[1] : spine[1];
    // T is unit length and ignores the spine's sense, whereas spine_tangent keeps the length of
    // spine[1] and takes the sense into account.
    const vector T = MAT_normalise(spine[1]);
    PLANE_s* plane = data->rib_plane;
    DS_log_if_old(reinterpret_cast<node*>(plane));
    // The plane is overwritten in place, so it stays at this parameter after the call.
    plane->pvec = spine[0];
    plane->normal = T;
    plane->x_axis = MAT_perpendicular(T);
    node* normal_plane = reinterpret_cast<node*>(plane);

    side_contact c[2] = {};
    bool found[2];
    for (int i = 0; i < 2; ++i)
        found[i] = curve_surface_point(&c[i].point, &c[i].fallback, data->hold_curve[i], normal_plane, spine[0]);
    // When just one side was found, its contact is a better start for the other than the spine
    // point. With found = {true, false}, gap is 1 and the search restarts from c[0].
    if (found[0] != found[1]) {
        const int gap = found[0] ? 1 : 0;
        found[gap] = curve_surface_point(&c[gap].point, &c[gap].fallback, data->hold_curve[gap], normal_plane,
                                         c[1 - gap].point.pvec);
    }
    if (!found[0] || !found[1]) return fail();
    for (int i = 0; i < 2; ++i)
        if (!complete_contact(&c[i], data, i, T)) return fail();

    // The other contact should lie on the side its partner's normal points to. If not, it is
    // searched for again from a point the same distance along that normal. With a contact at
    // (0,0,0), normal (0,1,0) and the other at (3,-4,0), the cosine is -0.8 and the new start is
    // (0,5,0). The pass for side 1 already sees any contact replaced by side 0.
    for (int i = 0; i < 2; ++i) {
        side_contact& other = c[1 - i];
        const vector gap = other.point.pvec - c[i].point.pvec;
        if (dot(MAT_normalise(gap), c[i].normal) > RES_linear()) continue;
        vector start = c[i].point.pvec + norm(gap) * c[i].normal;
        // The normal may lean along the spine, so the start is dropped back into the normal plane.
        start = start - dot(start - spine[0], T) * T;
        side_contact again = other;
        if (!curve_surface_point(&again.point, &again.fallback, data->hold_curve[1 - i], normal_plane, start))
            return fail();
        // Landing on the same crossing again means there is nothing better to take, and the
        // existing contact stays.
        if (vrb_short_vector(again.point.pvec - other.point.pvec)) continue;
        if (!complete_contact(&again, data, 1 - i, T)) return fail();
        other = again;
    }

    vector on_0 = null_vector, on_1 = null_vector;
    if (!MAT_closest_points_on_lines(on_0, on_1, c[0].point.pvec, c[0].in_plane, c[1].point.pvec, c[1].in_plane))
        return fail();
    // Both lines run in the normal plane up to tolerance, so the midpoint absorbs the small gap
    // left between them.
    const vector C = 0.5 * (on_0 + on_1);
    // Kind 3 uses the longer layout, with the contacts at 0 and 7 and the centre at 8; other kinds
    // use 0, 1 and 2. points[1] is filled in both cases before section_collapsed receives the
    // array.
    const bool g2 = data->section_kind == 3;
    points[0] = c[0].point.pvec;
    points[1] = c[1].point.pvec;
    if (g2) {
        points[7] = c[1].point.pvec;
        points[8] = C;
    } else {
        points[2] = C;
    }
    *normal_0 = c[0].normal;
    *normal_1 = c[1].normal;
    if (section_collapsed(points, *spine_tangent, t, data)) {
        data->status = 1;
        return 1;
    }

    if (!g2) {
        if (calculate_apex_weight(&points[3], &points[4], points[0], points[1], C, *normal_0, *normal_1, data) == 0)
            return 0;
        return fail();
    }

    double skew = NULL_DOUBLE, depth = NULL_DOUBLE;
    if (!shape_at_parameter(&depth, &skew, t, data->law, data->swap_law)) return fail();
    const vector N[2] = {c[0].normal, c[1].normal};
    if (vrb_parallel(N[0], N[1])) return fail();
    int result = 0;
    // Coincident contacts leave no section to shape, so the remaining control points all take the
    // mean, while 0, 7 and 8 keep their values.
    if (vrb_short_vector(points[7] - points[0])) {
        const vector mid = 0.5 * (points[0] + points[7]);
        for (int i : {1, 2, 3, 4, 5, 6, 9, 10, 11}) points[i] = mid;
    } else {
        const int sides[2] = {0, 1};
        result = vrb_g2_section(points, N, sides, skew, depth, data, "eval_g2_disc_points");
        if (result == 3) {
            report("eval_g2_disc_points", "Failed to evaluate points");
            return 1;
        }
        if (result == 2) return fail();
    }
    // A running maximum over calls: with 5.5 stored and contact distances of 5 and 6, it becomes
    // 6.
    data->g2_length = std::max({data->g2_length, norm(points[8] - points[0]), norm(points[8] - points[7])});
    // The flag is written only on this G2 path; the earlier returns leave it untouched.
    if (flag != nullptr) *flag = 0;
    return result;
}
