// Sphere against sphere, cone against sphere and cone against torus. Two
// spheres always meet in closed form. A cone and a sphere do when the
// sphere touches the cone or sits on its axis; otherwise the general
// method runs, told what is known of touching points and the apex. A cone
// and a torus do when their axes coincide or the cone shares one tube
// circle of the torus; anything else falls back on the general method.
//
// Invariants: results are only added to the lists; a code of 5 leaves them
// null; touching circles carry an extra of kind 1; pairs at the cone's apex
// carry side code 1, pairs singular on both surfaces side code 3.
#include "kernel/base/err.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/mat.h"

#include <cmath>

namespace {
// Settles sphere, cone and torus pairs by comparing a few lengths within tolerance, and hands the
// rest to the general method. The entries read centres, axes and radii from the nodes, then test
// for coincidence and touching before they solve for crossing circles. The coaxial cases solve a
// quadratic whose unknown is the signed cone radius of a circle, so the signs of its roots tell
// which circles lie on the cone itself. The order of the tests matters, because later formulas
// divide by lengths that earlier returns have shown not to be zero.
constexpr const char* module_name = "ISS";

node* as_node(void* p) { return static_cast<node*>(p); }

double length_of(vector v) { return std::sqrt(dot(v, v)); }

// A null vector comes back unchanged instead of being divided by zero, as happens to rho in
// ISS__cone_sphere when the sphere's centre lies on the axis.
vector unit(vector v)
{
    const double l = length_of(v);
    return l > 0.0 ? (1.0 / l) * v : v;
}

node* new_circle(vector centre, vector normal, double radius, int storage)
{
    return as_node(GDS_create_circle(centre, normal, radius, storage, null_vector));
}

node* new_touching_circle(vector centre, vector normal, double radius, int storage)
{
    node* circle = new_circle(centre, normal, radius, storage);
    ISS_attach_extra(1, 0, nullptr, circle);
    return circle;
}

// The radius is measured at the origin and grows along the axis: at an axis point x it is radius +
// (s / c) * dot(x - origin, axis). Beyond the apex this value is negative, and the functions below
// use that sign to reject the mirror half.
struct cone_frame {
    vector origin, axis, apex;
    double radius, s, c;
    char sense;
};

cone_frame frame_of(node* cone)
{
    const auto* k = reinterpret_cast<CONE_s*>(cone);
    return {k->pvec, k->axis, ISS__cone_apex(cone), k->radius, k->sin_half_angle, k->cos_half_angle, k->sense};
}

// The circles of a cone coaxial with a torus: for each root its centre on
// the axis and its normal towards the other root's circle.
void ISS__coaxial_circle_frames(vector* centres, vector* normals, double rho0, const double* roots, vector centre,
                                vector axis, double lambda)
{
    for (int i = 0; i < 2; ++i) {
        // With s = 0.6, c = 0.8, rho0 = 15 and a root of 12, lambda is 4/3 and the circle lies 4
        // behind the torus centre.
        centres[i] = centre - (lambda * (rho0 - roots[i])) * axis;
        // Equal roots would give a null normal, which is why ISS__cone_torus turns them away
        // before calling this.
        normals[i] = double(ISS__tolerant_sign(roots[1 - i] - roots[i])) * axis;
    }
}

int ISS__cone_torus_fall_back(ISS_lists* lists, ISS_stack* stack, node* cone, node* torus, box b, int storage)
{
    return ISS__fall_back_to_general(lists, stack, cone, torus, b, storage);
}
}  // namespace

vector ISS__cone_apex(node* cone)
{
    const auto* k = reinterpret_cast<CONE_s*>(cone);
    // Going back by radius * c / s brings the radius to zero: a radius of 3 with s = 0.6 and c =
    // 0.8 puts the apex 4 behind the origin. The sine must not be zero.
    return k->pvec - (k->radius * k->cos_half_angle / k->sin_half_angle) * k->axis;
}

int ISS__two_spheres(ISS_lists* lists, ISS_stack* stack, node* sphere_1, node* sphere_2, int storage)
{
    const auto* a = reinterpret_cast<SPHERE_s*>(sphere_1);
    const auto* b = reinterpret_cast<SPHERE_s*>(sphere_2);
    const vector c1 = a->centre, c2 = b->centre;
    const double r1 = a->radius, r2 = b->radius;
    const vector w = ISS__snapped(c1 - c2);
    const double d = length_of(w);
    // Concentric spheres must leave here, because everything below divides by d.
    if (ISS__within_linear(d)) return ISS__within_linear(r1 - r2) ? ISS_code_coincident : ISS_code_none;

    const double e = d - r1 - r2;
    if (ISS__within_linear(e)) {
        const vector u = (1.0 / d) * w;
        // Outer touching: u points from the second centre to the first. Each surface gets a point
        // computed from its own radius, as the two may differ by the tolerance.
        lists->isolated_points = ISS__point_pair(stack, sphere_1, c1 - r1 * u, sphere_2, c2 + r2 * u, 0);
        return ISS_code_points;
    }
    if (e > 0.0) return ISS_code_none;
    const double e2 = d - std::fabs(r1 - r2);
    if (ISS__within_linear(e2)) {
        // Inner touching: sigma makes u point from the larger sphere's centre to the smaller
        // one's, the side where they touch. With r1 = 2, r2 = 5 and d = 3, c1 + 2u and c2 + 5u are
        // the same point.
        const double sigma = r1 <= r2 ? 1.0 : -1.0;
        const vector u = (1.0 / (sigma * d)) * w;
        lists->isolated_points = ISS__point_pair(stack, sphere_1, c1 + r1 * u, sphere_2, c2 + r2 * u, 0);
        return ISS_code_points;
    }
    if (e2 < 0.0) return ISS_code_none;
    // t is the signed distance from c1 to the plane of the common circle. For r1 = 3, r2 = 4 and d
    // = 5 it is 1.8, and the circle's radius is sqrt(9 - 3.24) = 2.4.
    const double t = (d * d + r1 * r1 - r2 * r2) / (2.0 * d);
    const vector n = (1.0 / d) * (c2 - c1);
    ISS_append_results(lists, new_circle(c1 + t * n, n, AGA_sqrt(r1 * r1 - t * t), storage));
    return ISS_code_curves;
}

int ISS__cone_sphere(ISS_lists* lists, ISS_stack* stack, node* cone, node* sphere, box b, int storage)
{
    const cone_frame k = frame_of(cone);
    const auto* sp = reinterpret_cast<SPHERE_s*>(sphere);
    const vector centre = sp->centre, a = k.axis;
    const double rs = sp->radius, s = k.s, c = k.c;

    const vector foot = MAT_project_point_on_line(centre, k.origin, a);
    const double dist = length_of(ISS__snapped(centre - foot));
    // For a unit axis this is the part of the centre's offset at right angles to it, so rho points
    // from the axis to the sphere's centre.
    const vector rho = cross(cross(a, centre - k.origin), a);

    char exact = 0;
    double d = 0.0;
    QSU_distance(&exact, &d, nullptr, nullptr, cone, centre, 0, 0.0);
    const double e = std::fabs(d) - rs;

    if (ISS__within_linear(e)) {
        // A reversed cone flips the sign of the distance; undoing that lets a positive d_out stand
        // for a centre outside the cone.
        const double d_out = k.sense == '-' ? -d : d;
        if (ISS__within_linear(d_out) || d_out > 0.0) {
            // The apex is tried first because the cone has no normal there for the formula below
            // to follow.
            auto* on_sphere = static_cast<svec*>(DS_alloc(int(sizeof(svec)), 2, nullptr));
            if (COI_pvec_surface(on_sphere, k.apex, sphere)) {
                svec* on_cone = QCU_new_svec(cone, k.apex, NULL_DOUBLE, NULL_DOUBLE);
                const int side = 1;
                lists->isolated_points = ISS_make_svec_pair_list(stack, 1, &on_cone, &on_sphere, &side);
                return ISS_code_points;
            }
            DS_free(on_sphere);
            // The cone's outward normal is c * radial - s * axis, so a centre outside reaches the
            // contact by going against it.
            const vector n = s * a - c * unit(rho);
            lists->isolated_points =
                ISS__point_pair(stack, cone, centre + std::fabs(d) * n, sphere, centre + rs * n, 0);
            return ISS_code_points;
        }
        if (!ISS__within_linear(dist)) {
            const vector n = c * unit(rho) - s * a;
            lists->isolated_points =
                ISS__point_pair(stack, cone, centre + std::fabs(d) * n, sphere, centre + rs * n, 0);
            return ISS_code_points;
        }
        // Centred on the axis, the sphere touches all round. With rs = 5, s = 0.6 and c = 0.8 the
        // circle has radius 4 and lies 3 from the centre, towards the apex.
        ISS_append_results(lists, new_touching_circle(centre - AGA_sqrt(rs * rs - (c * rs) * (c * rs)) * a, a,
                                                      c * rs, storage));
        return ISS_code_curves;
    }
    if (e > 0.0) return ISS_code_none;

    if (ISS__within_linear(dist)) {
        // The sphere is centred on the axis: the cone's circles on it.
        const double h0 = dot(k.origin - centre, a);
        const double d1 = h0 * s - k.radius * c;
        double x[2] = {NULL_DOUBLE, NULL_DOUBLE};
        // This is x * x + height * height = rs * rs with the height written in terms of the cone
        // radius x, scaled by s * s. With s = 0.6, c = 0.8 and a sphere of radius 5 centred 5 past
        // the apex, d1 is -3 and the roots are 0 and 4.8.
        MAT_quadratic_roots(x, 1.0, 2.0 * c * d1, d1 * d1 - s * s * rs * rs);
        if (x[0] == NULL_DOUBLE) return ISS_code_none;
        if (x[1] == NULL_DOUBLE) x[1] = x[0];
        const int sign_1 = ISS__tolerant_sign(x[0]), sign_2 = ISS__tolerant_sign(x[1]);
        auto circle_centre = [&](double radius) { return centre + (h0 - (c / s) * (k.radius - radius)) * a; };
        // Opposite signs put one circle beyond the apex, so just the positive root counts.
        if (sign_1 * sign_2 == -1) {
            const double positive = x[0] > 0.0 ? x[0] : x[1];
            ISS_append_results(lists, new_circle(circle_centre(positive), -a, positive, storage));
            return ISS_code_curves;
        }
        // A zero root is the apex itself, found where the axis enters the sphere; it is recorded
        // as a point beside the remaining circle.
        if (sign_1 * sign_2 == 0) {
            const double other = sign_1 == 0 ? x[1] : x[0];
            ISS_append_results(lists, new_circle(circle_centre(other), -a, other, storage));
            lists->isolated_points = ISS__point_pair(stack, cone, k.apex, sphere, centre - rs * a, 1);
            return ISS_code_curves_points;
        }
        if (sign_1 < 0) return ISS_code_none;
        // Radii grow along the axis, so reversing the larger circle's normal makes the two normals
        // face each other.
        const double larger = std::max(x[0], x[1]);
        for (double radius : x)
            ISS_append_results(lists, new_circle(circle_centre(radius), radius == larger ? -a : a, radius, storage));
        return ISS_code_curves;
    }

    // The sphere off the axis cuts the cone: the general method, told what
    // to expect.
    ISS_given_data* known = ISS__new_known_terminators(0, 4);
    auto set = [&](int flag, int state) {
        known->flag = static_cast<unsigned char>(flag);
        known->kind = state;
    };
    auto process_sings = [&] { ISS__process_sings(lists, known, stack, cone, sphere, b, storage); };
    const double tau = s / c;
    const double h1 = k.radius + tau * dot(foot - k.origin, a);
    const double to_apex = std::fabs(h1) / tau;
    // h1 is the signed cone radius level with the sphere's centre. (h1 + dist) * c is the distance
    // from that centre to the cone's far wall, across the axis, so q tells whether the sphere
    // reaches that wall too.
    const double q = (h1 + dist) * c - rs;
    if (ISS__within_linear(q)) {
        const vector across = unit(-1.0 * rho);
        const vector n = c * across - s * a;
        const vector touch = centre + rs * n;
        const vector touch_foot = MAT_project_point_on_line(touch, k.origin, a);
        const double h_touch = k.radius + tau * dot(touch_foot - k.origin, a);
        const vector on_cone = touch_foot + h_touch * across;
        // The far contact may fall on the mirror half, where the radius is negative and there is
        // no point of the cone to record.
        if (ISS__within_linear(h_touch) || h_touch > 0.0) {
            set(0, 3);
            if (!ISS__points_coincide(on_cone, k.apex, RES_linear()))
                lists->terminator_points = ISS__point_pair(stack, cone, on_cone, sphere, touch, 0);
            else
                process_sings();
        } else {
            set(0, 4);
        }
    } else if (q < 0.0) {
        // t is half the stretch of axis inside the sphere, or zero if the sphere misses the axis,
        // which keeps the root's argument from going negative. Comparing it with to_apex places
        // the apex on, outside or inside the sphere.
        const double t = dist <= rs ? std::sqrt(rs * rs - dist * dist) : 0.0;
        const double t_apex = t - to_apex;
        if (ISS__within_linear(t_apex)) {
            process_sings();
            if (lists->isolated_points != nullptr) set(1, 1);
            else set(0, 3);
        } else if (t_apex < 0.0) {
            set(1, 4);
        } else {
            set(1, 1);
        }
    } else {
        const double g = dist - rs;
        const bool through_apex = (ISS__within_linear(g) || g < 0.0) &&
                                  std::fabs(AGA_sqrt(rs * rs - dist * dist) - to_apex) <= RES_linear();
        if (through_apex) {
            set(0, 3);
            process_sings();
        } else {
            set(1, 1);
        }
    }
    return ISS__handlers_general(lists, stack, cone, sphere, b, known, storage);
}

int ISS__cone_torus(ISS_lists* lists, ISS_stack* stack, node* cone, node* torus, box b, int storage)
{
    const cone_frame k = frame_of(cone);
    const auto* t = reinterpret_cast<TORUS_s*>(torus);
    const vector centre = t->centre, axis_t = t->axis, a = k.axis;
    const double major = t->major_radius, minor = t->minor_radius, s = k.s, c = k.c;

    vector p{}, q{};
    MAT_closest_points_on_lines(p, q, k.origin, a, centre, axis_t);
    const double dist = length_of(ISS__snapped(p - q));

    if (ISS__within_linear(dist) && ISS__directions_parallel(a, axis_t)) {
        const double rho0 = k.radius - (s / c) * dot(k.origin - centre, a);
        // In a plane through the axis, e is the signed distance from the tube's centre to the
        // cone's wall.
        const double e = (rho0 - major) * c;
        const double g = minor - std::fabs(e);
        if (ISS__within_linear(g)) {
            // The cone touches the tube along one circle.
            const vector contact = centre - (e * s) * a;
            const double rho_c = k.radius - (s / c) * dot(k.origin - contact, a);
            if (!ISS__within_linear(rho_c)) {
                if (rho_c < 0.0) return ISS_code_none;
                ISS_append_results(lists, new_touching_circle(contact, axis_t, rho_c, storage));
                return ISS_code_curves;
            }
            lists->isolated_points = ISS__point_pair(stack, cone, contact, torus, contact, 3);
            return ISS_code_points;
        }
        if (g < 0.0) return ISS_code_none;

        const double lambda = c / s;
        double x[2] = {NULL_DOUBLE, NULL_DOUBLE};
        // The squares of x - major and of the height lambda * (x - rho0) add up to the square of
        // minor; 1 + lambda * lambda is written as 1 / (s * s).
        const int roots = MAT_quadratic_roots(x, 1.0 / (s * s), -2.0 * (lambda * lambda * rho0 + major),
                                              major * major + lambda * lambda * rho0 * rho0 - minor * minor);
        if (roots != MAT_two_roots || ISS__within_linear(x[0] - x[1]))
            return ISS__cone_torus_fall_back(lists, stack, cone, torus, b, storage);
        vector centres[2]{}, normals[2]{};
        ISS__coaxial_circle_frames(centres, normals, rho0, x, centre, a, lambda);
        const int sign_1 = ISS__tolerant_sign(x[0]), sign_2 = ISS__tolerant_sign(x[1]);
        if (sign_1 * sign_2 == -1) {
            const int i = x[0] > 0.0 ? 0 : 1;
            ISS_append_results(lists, new_circle(centres[i], normals[i], x[i], storage));
            return ISS_code_curves;
        }
        if (sign_1 * sign_2 == 0) {
            // The zero root is a point on the axis. The sign of the other root decides whether a
            // circle, nothing or a second point joins it.
            const int zero = sign_1 == 0 ? 0 : 1, other = 1 - zero;
            lists->isolated_points = ISS__point_pair(stack, cone, centres[zero], torus, centres[zero], 3);
            if (ISS__tolerant_sign(x[other]) > 0) {
                ISS_append_results(lists, new_circle(centres[other], normals[other], x[other], storage));
                return ISS_code_curves_points;
            }
            if (ISS__tolerant_sign(x[other]) < 0) return ISS_code_points;
            ERR_report(module_name, "ISS_CONE_TORUS", "ISS__cone_torus", ERR_warning, 0, "Possibly inconsistent results");
            ISS__append_pairs(&lists->isolated_points,
                              ISS__point_pair(stack, cone, centres[other], torus, centres[other], 3));
            return ISS_code_points;
        }
        if (sign_1 < 0) {
            ERR_report(module_name, "ISS_CONE_TORUS", "ISS__cone_torus", ERR_warning, 0,
                       "Radii are negative & no intersection excluded");
            return ISS_code_none;
        }
        for (int i = 0; i < 2; ++i) ISS_append_results(lists, new_circle(centres[i], normals[i], x[i], storage));
        return ISS_code_curves;
    }

    // The cone's axis a tangent of the spine circle, the cone as wide as the
    // tube there: the shared tube circle, then the general method for the
    // rest.
    const vector sa = ISS__snapped(a), st = ISS__snapped(axis_t);
    const double eps2 = RES_angular_squared();
    const double along = dot(sa, st);
    // Squaring the cosine makes the sense of either axis irrelevant, and dist > 0 keeps the
    // division below valid.
    if (along * along <= eps2 && ISS__within_linear(dist - std::fabs(major)) && dist > 0.0) {
        const vector w = ISS__snapped((1.0 / dist) * (p - q));
        const double across = dot(w, st);
        const double cone_radius = k.radius - (s / c) * dot(k.origin - p, a);
        if (across * across <= eps2 && major - minor > RES_linear() && ISS__within_linear(cone_radius - minor)) {
            // The shared circle is added before the general method, which then continues on the
            // same lists.
            ISS_append_results(lists, new_circle(p, -a, minor, storage));
            auto* on_torus = static_cast<svec*>(DS_alloc(int(sizeof(svec)), 2, nullptr));
            if (COI_pvec_surface(on_torus, k.apex, torus)) {
                svec* on_cone = QCU_new_svec(cone, k.apex, NULL_DOUBLE, NULL_DOUBLE);
                const int side = 1;
                lists->isolated_points = ISS_make_svec_pair_list(stack, 1, &on_cone, &on_torus, &side);
            } else {
                DS_free(on_torus);
            }
            return ISS__handlers_general(lists, stack, cone, torus, b, nullptr, storage);
        }
    }
    return ISS__cone_torus_fall_back(lists, stack, cone, torus, b, storage);
}
