// A torus against a sphere (torus first). A sphere centred on the torus
// axis meets the torus along circles about the axis, found in closed form
// and then checked on both surfaces; a sphere of the tube's radius centred
// on the spine circle touches the torus along a whole meridian circle; in
// every other configuration the general method runs, told of the torus's
// singular points (with the branches through a horn point worked out).
//
// Invariants: closed-form circles that do not lie on both surfaces are
// deleted and the general method answers instead; a horn point's branches
// are handed on only when both branch searches found them; every record
// lives in the current work frame.
#include "kernel/intersect/iss_tori.h"

#include "kernel/base/err.h"
#include "kernel/data/gds_copy.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/mat.h"

#include <cmath>

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_TORUS_SPHERE";

struct sphere_data {
    vector centre;
    double radius;
};

sphere_data sphere_of(node* sphere)
{
    const auto* s = reinterpret_cast<SPHERE_s*>(sphere);
    return {s->centre, s->radius};
}

double length_of(vector v) { return std::sqrt(dot(v, v)); }

// The product is the cosine of the angle when both vectors are of unit length; comparing squares
// treats either sign alike.
bool square_to(vector w, vector a)
{
    const double p = dot(ISS__snapped(w), ISS__snapped(a));
    return p * p <= RES_angular_squared();
}

// The first result curve that does not lie on both surfaces, with a point
// of it; null when all do.
node* first_duff_curve(vector* point, node* chain, node* torus, node* sphere)
{
    for (node* c = chain; c != nullptr; c = ISS__next_curve(c)) {
        // One arbitrary point stands for the whole curve. That is enough here because the circles
        // tested run about an axis shared by both surfaces, so a point on both carries the rest of
        // its circle with it.
        cvec any{};
        QCU_any_cvec(&any, c);
        svec on{};
        if (!COI_pvec_surface(&on, any.pvec, torus) || !COI_pvec_surface(&on, any.pvec, sphere)) {
            *point = any.pvec;
            return c;
        }
    }
    return nullptr;
}

ISS_terminator* new_terminator()
{
    auto* t = static_cast<ISS_terminator*>(DS_alloc(int(sizeof(ISS_terminator)), 2, nullptr));
    *t = ISS_terminator{};
    return t;
}
}  // namespace

int ISS__torus_sphere(ISS_lists* lists, ISS_stack* stack, node* torus, node* sphere, box b, int storage)
{
    const ISS_torus_data t = ISS__torus_data(torus);
    const sphere_data s = sphere_of(sphere);
    char exact = 0;
    double distance = 0.0;
    // The sphere misses the torus when its centre is further from the torus surface than its own
    // radius, outside the tube or within it; the absolute value covers both. Centred on the spine
    // of a tube of radius 5, a sphere of radius 1 gives no intersection.
    if (QSU_distance(&exact, &distance, nullptr, nullptr, torus, s.centre, 0, NULL_DOUBLE) != 3 &&
        ISS__tolerant_sign(std::fabs(distance) - s.radius) == 1)
        return ISS_code_none;

    const vector to_centre = t.centre - s.centre;
    const double apart = length_of(to_centre);
    // Unit direction from the sphere's centre to the torus's centre. Coinciding centres leave it
    // null rather than dividing by zero.
    const vector w = apart > 0.0 ? (1.0 / apart) * to_centre : null_vector;
    const vector foot = MAT_project_point_on_line(s.centre, t.centre, t.axis);
    if (!ISS__within_linear(length_of(foot - s.centre))) {
        // Equal radii alone are not enough: the centre must also be at the spine's distance from
        // the torus centre and in the spine's plane. For major 5 and minor 2, a sphere of radius 2
        // centred 5 out along x passes; moved off that plane it does not.
        if (ISS__within_linear(s.radius - t.minor) && ISS__within_linear(apart - std::fabs(t.major)) &&
            square_to(w, t.axis))
            return ISS__torus_tube_ball(lists, stack, torus, sphere, storage, w);
        return ISS__torus_sphere_general(lists, stack, torus, sphere, b, storage, w);
    }

    const int code = ISS__torus_sphere_coaxial(lists, stack, torus, sphere, storage);
    vector point{};
    node* duff = nullptr;
    if (code != ISS_code_failure) {
        duff = first_duff_curve(&point, lists->result_curves, torus, sphere);
        if (duff == nullptr) return code;
        ERR_report(module_name, file_label, "ISS__torus_sphere", ERR_warning, 0,
                   "Special case method returns duff curve\npoint $v not on $=node and $=node", point,
                   static_cast<const void*>(torus), static_cast<const void*>(sphere));
    }
    // The rejected circles must leave the list before the general method adds its own results, and
    // the head is cleared so that it no longer refers to deleted curves.
    ISS__delete_curves(lists->result_curves);
    lists->result_curves = nullptr;
    return ISS__torus_sphere_general(lists, stack, torus, sphere, b, storage, w);
}

int ISS__torus_tube_ball(ISS_lists* lists, ISS_stack* stack, node* torus, node* sphere, int storage, vector w)
{
    const ISS_torus_data t = ISS__torus_data(torus);
    const sphere_data s = sphere_of(sphere);
    node* circle = ISS__new_circle(s.centre, MAT_normalise(cross(w, t.axis)), t.minor, storage);
    svec* on_torus[2]{};
    svec* on_sphere[2]{};
    cvec* marks[2]{};
    int sides[2] = {1, 1};
    int n = 0;
    // Records one singular point in the same slot of all three arrays. The direction u is of unit
    // length and runs from the sphere's centre, so that sphere and circle can each use their own
    // radius.
    auto add = [&](vector x, vector u) {
        on_torus[n] = QCU_new_svec(torus, x, NULL_DOUBLE, NULL_DOUBLE);
        on_sphere[n] = QCU_new_svec(sphere, s.centre + s.radius * u, NULL_DOUBLE, NULL_DOUBLE);
        marks[n] = QCU_new_cvec(circle, s.centre + t.minor * u, NULL_DOUBLE);
        ++n;
    };
    const int shape = ISS__torus_shape(torus);
    if (shape == ISS_torus_horn) add(t.centre, w);
    // The meridian circle crosses the axis at both poles of a spindle. With major 3 and minor 5
    // they stand 4 above and below the torus centre, and 5, the circle's radius, from the sphere's
    // centre.
    if (shape == ISS_torus_spindle)
        for (int sign : {1, -1}) {
            const vector x = ISS__torus_pole(t, sign);
            add(x, MAT_normalise(x - s.centre));
        }
    ISS_attach_extra(1, n, marks, circle);
    ISS_append_results(lists, circle);
    if (n > 0) ISS__append_pairs(&lists->terminator_points, ISS_make_svec_pair_list(stack, n, on_torus, on_sphere, sides));
    return ISS_code_curves;
}

int ISS__torus_sphere_coaxial(ISS_lists* lists, ISS_stack* stack, node* torus, node* sphere, int storage)
{
    const ISS_torus_data t = ISS__torus_data(torus);
    const sphere_data s = sphere_of(sphere);
    // The sphere's centre is on the axis, so it is equally far from each point of the spine and
    // one will do. The problem becomes two circles in a meridian plane with centres d apart.
    const vector spine_point = t.centre + t.major * t.x_axis;
    const double d = length_of(spine_point - s.centre);
    // Positive e means the circles are apart, zero that they touch from outside; e2 below does the
    // same for one circle within the other. With major 4, the centre 3 up the axis and minor 2, d
    // is 5: a sphere of radius 3 touches from outside, one of radius 7 from around the tube.
    const double e = d - s.radius - t.minor;
    if (ISS__within_linear(e)) {
        ISS__torus_sphere_touch_circle(lists, torus, sphere, storage, d);
        return ISS_code_curves;
    }
    if (e > 0.0) return ISS_code_none;
    const double e2 = d - std::fabs(s.radius - t.minor);
    if (ISS__within_linear(e2)) {
        ISS__torus_sphere_touch_circle(lists, torus, sphere, storage, d);
        return ISS_code_curves;
    }
    if (e2 < 0.0) return ISS_code_none;
    const double h = std::fabs(dot(s.centre - t.centre, t.axis));
    if (ISS__within_linear(h)) return ISS__torus_sphere_concentric(lists, stack, torus, sphere, storage);
    return ISS__torus_sphere_coaxial_circles(lists, stack, torus, sphere, storage, (1.0 / h) * (s.centre - t.centre),
                                             h);
}

void ISS__torus_sphere_touch_circle(ISS_lists* lists, node* torus, node* sphere, int storage, double distance)
{
    const ISS_torus_data t = ISS__torus_data(torus);
    const sphere_data s = sphere_of(sphere);
    const double sigma = t.major >= 0.0 ? 1.0 : -1.0;
    // The contact point is one sphere radius from the sphere's centre on the line through the
    // spine point, so its axial and radial parts both scale by radius over distance. With major 4,
    // height 3, distance 5 and sphere radius 3, the centre moves 1.8 and the circle's radius is
    // 2.4. A negative major reverses the axial step.
    node* circle = ISS__new_circle(s.centre + (sigma * s.radius / distance) * (t.centre - s.centre), t.axis,
                                   std::fabs(t.major) * s.radius / distance, storage);
    ISS_attach_extra(1, 0, nullptr, circle);
    ISS_append_results(lists, circle);
}

int ISS__torus_sphere_coaxial_circles(ISS_lists* lists, ISS_stack* stack, node* torus, node* sphere, int storage,
                                      vector u, double h)
{
    const ISS_torus_data t = ISS__torus_data(torus);
    const sphere_data s = sphere_of(sphere);
    const double R = t.major, r = t.minor, rs = s.radius;
    // In a meridian plane, with x measured from the axis and z along u, subtracting the two
    // equations leaves z = (2Rx + k1) / 2h. Putting that back gives the quadratic in x solved
    // below. With R 4, h 3, r 2 and rs 5, k1 is -28, m is 25 and the roots are about 4.86 and
    // 2.50.
    const double k1 = r * r - R * R + h * h - rs * rs;
    const double m = R * R + h * h;
    double roots[2] = {NULL_DOUBLE, NULL_DOUBLE};
    if (MAT_quadratic_roots(roots, 1.0, (k1 - 2.0 * h * h) * R / m, (k1 * k1 / 4.0 + (R * R - r * r) * h * h) / m) !=
        MAT_two_roots)
        return ISS_code_none;
    const vector a = t.axis;
    const double au = dot(ISS__snapped(a), ISS__snapped(u));
    const double s_au = au * au <= RES_angular_squared() ? 0.0 : (au > 0.0 ? 1.0 : -1.0);
    vector v = 0.5 * (s_au * a + u);
    vector centre[2]{};
    int sign[2]{};
    for (int i = 0; i < 2; ++i) {
        centre[i] = t.centre + ((2.0 * R * roots[i] + k1) / (2.0 * h)) * v;
        // A root is the signed radius of a circle: positive gives a circle, zero a point on the
        // axis, and negative nothing.
        sign[i] = ISS__tolerant_sign(roots[i]);
    }
    // A double root gives one centre: the normal then runs along u.
    v = ISS__points_coincide(centre[0], centre[1], 0.0) ? MAT_normalise(v) : MAT_normalise(centre[0] - centre[1]);
    auto circle = [&](int i) {
        // When the centres differ, the opposite normals make each circle face away from the other.
        return ISS__new_circle(centre[i], i == 0 ? v : -1.0 * v, roots[i], storage);
    };
    auto axis_pair = [&](int i) { return ISS__point_pair(stack, torus, centre[i], sphere, centre[i], 1); };
    switch (sign[0] * sign[1]) {
    case -1:
        ISS_append_results(lists, circle(roots[0] > 0.0 ? 0 : 1));
        return ISS_code_curves;
    case 0: {
        const int zero = sign[0] == 0 ? 0 : 1;
        const int other = 1 - zero;
        lists->isolated_points = axis_pair(zero);
        if (sign[other] > 0) {
            ISS_append_results(lists, circle(other));
            return ISS_code_curves_points;
        }
        if (sign[other] == 0) ISS__append_pairs(&lists->isolated_points, axis_pair(other));
        return ISS_code_points;
    }
    default:
        if (sign[0] < 0) return ISS_code_none;
        ISS_append_results(lists, circle(0));
        ISS_append_results(lists, circle(1));
        return ISS_code_curves;
    }
}

int ISS__torus_sphere_concentric(ISS_lists* lists, ISS_stack* stack, node* torus, node* sphere, int storage)
{
    const ISS_torus_data t = ISS__torus_data(torus);
    const sphere_data s = sphere_of(sphere);
    const double R = t.major, r = t.minor, rs = s.radius;
    // Subtracting the meridian equations cancels z and leaves the circles' radius. With major 6,
    // minor 5 and sphere radius 5, rho is 36 / 12 = 3 and z is 4. The caller's touch tests have
    // already dealt with a major of zero, which would divide by zero here.
    const double rho = (R * R + rs * rs - r * r) / (2.0 * R);
    const double z = AGA_sqrt(rs * rs - rho * rho);
    const vector a = t.axis;
    if (!ISS__within_linear(rho)) {
        if (rho < 0.0) return ISS_code_none;
        ISS_append_results(lists, ISS__new_circle(s.centre + z * a, a, rho, storage));
        ISS_append_results(lists, ISS__new_circle(s.centre - z * a, -1.0 * a, rho, storage));
        return ISS_code_curves;
    }
    // A vanishing rho shrinks both circles to points on the axis, at opposite ends of a diameter
    // of the sphere.
    lists->isolated_points = ISS__point_pair(stack, torus, t.centre + z * a, sphere, s.centre + rs * a, 1);
    ISS__append_pairs(&lists->isolated_points,
                      ISS__point_pair(stack, torus, t.centre - z * a, sphere, s.centre - rs * a, 1));
    return ISS_code_points;
}

int ISS__torus_sphere_general(ISS_lists* lists, ISS_stack* stack, node* torus, node* sphere, box b, int storage,
                              vector w)
{
    const ISS_torus_data t = ISS__torus_data(torus);
    const double sphere_radius = sphere_of(sphere).radius;
    ISS_given_data* known = ISS__new_known_terminators(0, 4);
    const int shape = ISS__torus_shape(torus);
    if (shape == ISS_torus_horn) {
        svec at_horn{};
        if (!COI_pvec_surface(&at_horn, t.centre, sphere))
            return ISS__handlers_general(lists, stack, torus, sphere, b, nullptr, storage);
        svec* on_torus = QCU_new_svec(torus, t.centre, NULL_DOUBLE, NULL_DOUBLE);
        svec* on_sphere = QCU_new_svec(sphere, at_horn.pvec, at_horn.u, at_horn.v);
        const int side = 1;
        ISS_svec_pair* pair = ISS_make_svec_pair_list(stack, 1, &on_torus, &on_sphere, &side);
        bool isolated = true;
        // Branches through the horn point need the sphere tangent to the axis there and wider than
        // the tube. At a small height z the torus stands z * z / (2 * minor) from the axis and the
        // sphere z * z / (2 * radius): for z 0.2, minor 2 and radius 4 that is 0.01 against 0.005,
        // so the sphere cuts the thin horn. Otherwise the point stays isolated.
        if (square_to(w, t.axis) && ISS__tolerant_sign(t.minor - sphere_radius) == -1) {
            // The torus is a cone of vanishing half angle at its horn point,
            // opening both ways along its axis.
            ISS_terminator* up = new_terminator();
            ISS_terminator* down = new_terminator();
            const int found_up = ISS_apex_branch_hvecs(up, on_torus, on_sphere, 1.0, RES_angular(), t.axis, w);
            const int found_down =
                ISS_apex_branch_hvecs(down, on_torus, on_sphere, 1.0, RES_angular(), -1.0 * t.axis, w);
            if (found_up == 1 && found_down == 1) {
                ISS_add_terminator_to_list(&known->known_terminators, ISS_merge_terminator_hvecs(up, up, down));
                known->kind = 3;
            }
            // One successful search is enough to make the point a terminator rather than an
            // isolated point, though the branches are listed only if both succeed.
            isolated = found_up == 0 && found_down == 0;
        }
        ISS__append_pairs(isolated ? &lists->isolated_points : &lists->terminator_points, pair);
    } else if (shape == ISS_torus_spindle) {
        ISS__process_sings(lists, known, stack, torus, sphere, b, storage);
        // The kind depends on what the call above left in the list, so it must be set after it.
        known->kind = known->known_terminators != nullptr ? 3 : 4;
    } else {
        known = nullptr;
    }
    return ISS__handlers_general(lists, stack, torus, sphere, b, known, storage);
}
