// A cylinder against a second cylinder and against a sphere in closed
// form: the lines of cylinders on parallel axes, the two ellipses of equal
// cylinders whose axes cross, the circles of a sphere centred on the axis,
// touching points and touching lines. Coaxial cylinders of one radius
// coincide. Every other configuration goes to the general method: with no
// known-terminators record for two cylinders, with a record telling the
// touching point or what to expect for a cylinder and a sphere.
//
// Invariants: results are only added to the lists (the caller owns what is
// chained there); the crossing points of equal cylinders stay in the
// terminator points whether or not their ellipses are made; a code of 5
// leaves the lists null.
#include "kernel/intersect/iss.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/mat.h"

#include <cmath>

namespace {
// Smallest minor/major ratio of an ellipse built in closed form.
constexpr double thinnest_conic = 0.0002;

node* as_node(void* p) { return static_cast<node*>(p); }

double length_of(vector v) { return std::sqrt(dot(v, v)); }

node* new_touching_line(vector root, vector direction, int storage)
{
    node* line = as_node(GDS_create_line(root, direction, storage));
    ISS_attach_extra(1, 0, nullptr, line);
    return line;
}

// The two ellipses of equal cylinders whose axes cross at M, each marked
// (extra kind 0) at the two points M +- r N where the ellipses meet.
void add_crossing_ellipse(ISS_lists* lists, vector centre, vector normal, vector x_axis, double major, double minor,
                          vector across, int storage)
{
    node* ellipse = as_node(GDS_create_ellipse(centre, normal, major, x_axis, minor, storage));
    cvec* meets[2] = {QCU_new_cvec(ellipse, centre + minor * across, NULL_DOUBLE),
                      QCU_new_cvec(ellipse, centre - minor * across, NULL_DOUBLE)};
    ISS_attach_extra(0, 2, meets, ellipse);
    ISS_append_results(lists, ellipse);
}
}  // namespace

int ISS__two_cylinders(ISS_lists* lists, ISS_stack* stack, node* first, node* second, box b, int storage)
{
    const auto* c1 = reinterpret_cast<CYLINDER_s*>(first);
    const auto* c2 = reinterpret_cast<CYLINDER_s*>(second);
    const vector p1 = c1->pvec, a1 = c1->axis, p2 = c2->pvec, a2 = c2->axis;
    const double r1 = c1->radius, r2 = c2->radius;

    if (ISS__directions_parallel(a1, a2)) {
        const vector foot = MAT_line_foot_of_point(p1, p2, a2);
        const vector w = p2 - foot;
        const double apart = length_of(w);
        const vector u = ISS__within_linear(apart) ? vector{0, 0, 0} : (1.0 / apart) * w;
        const double e = apart - (r1 + r2);
        if (ISS__within_linear(e)) {
            ISS_append_results(lists, new_touching_line(foot + r1 * u, a2, storage));
            return ISS_code_curves;
        }
        if (e > 0.0) return ISS_code_none;
        if (ISS__within_linear(apart)) return ISS__within_linear(r1 - r2) ? ISS_code_coincident : ISS_code_none;
        const double e2 = apart - std::fabs(r1 - r2);
        if (ISS__within_linear(e2)) {
            const vector root = r1 < r2 ? foot - r1 * u : foot + r1 * u;
            ISS_append_results(lists, new_touching_line(root, a2, storage));
            return ISS_code_curves;
        }
        if (e2 < 0.0) return ISS_code_none;
        const double t = ((r1 - r2) * (r1 + r2) / apart + apart) / 2.0;
        const vector base = foot + t * u;
        const vector m = cross(a1, u);
        const double h = AGA_sqrt(r1 * r1 - t * t);
        ISS_append_results(lists, as_node(GDS_create_line(base + h * m, a1, storage)));
        ISS_append_results(lists, as_node(GDS_create_line(base - h * m, -a1, storage)));
        return ISS_code_curves;
    }

    vector q1{}, q2{};
    MAT_closest_points_on_lines(q1, q2, p1, a1, p2, a2);
    const vector w = q2 - q1;
    const double apart = length_of(w);
    const double e = apart - (r1 + r2);
    if (ISS__within_linear(e)) {
        const vector u = apart > 0.0 ? (1.0 / apart) * w : vector{0, 0, 0};
        lists->isolated_points = ISS__point_pair(stack, first, q1 + r1 * u, second, q2 - r2 * u, 0);
        return ISS_code_points;
    }
    if (e > 0.0) return ISS_code_none;
    if (!ISS__within_linear(apart) || !ISS__within_linear(r1 - r2))
        return ISS__handlers_general(lists, stack, first, second, b, nullptr, storage);

    // Equal cylinders whose axes cross: two ellipses in the planes that
    // bisect the axes.
    const vector middle = 0.5 * (q1 + q2);
    const double r = 0.5 * (r1 + r2);
    const double c = dot(a1, a2);
    const double half_cos = AGA_sqrt((c + 1.0) / 2.0);
    const double half_sin = AGA_sqrt((1.0 - c) / 2.0);
    if (ISS__within_linear(half_cos) || ISS__within_linear(half_sin))
        return ISS__handlers_general(lists, stack, first, second, b, nullptr, storage);
    const vector across = MAT_normalise(cross(a1, a2));
    const vector bisector = MAT_normalise(a1 + a2);
    const vector difference = MAT_normalise(a1 - a2);
    const double major_1 = r / half_cos, major_2 = r / half_sin;

    ISS__append_pairs(&lists->terminator_points,
                      ISS__point_pair(stack, first, q1 + r1 * across, second, q2 + r2 * across, 0));
    ISS__append_pairs(&lists->terminator_points,
                      ISS__point_pair(stack, first, q1 - r1 * across, second, q2 - r2 * across, 0));

    const double ten_size = RES_ten_size();
    if (major_1 < ten_size && major_2 < ten_size && r / major_1 >= thinnest_conic && r / major_2 >= thinnest_conic) {
        add_crossing_ellipse(lists, middle, bisector, difference, major_1, r, across, storage);
        add_crossing_ellipse(lists, middle, difference, bisector, major_2, r, across, storage);
        return ISS_code_curves;
    }
    return ISS__handlers_general(lists, stack, first, second, b, nullptr, storage);
}

int ISS__cylinder_sphere(ISS_lists* lists, ISS_stack* stack, node* cylinder, node* sphere, box b, int storage)
{
    const auto* cy = reinterpret_cast<CYLINDER_s*>(cylinder);
    const auto* sp = reinterpret_cast<SPHERE_s*>(sphere);
    const vector p0 = cy->pvec, a = cy->axis, centre = sp->centre;
    const double rc = cy->radius, rs = sp->radius;

    const vector q = MAT_project_point_on_line(centre, p0, a);
    const double dist = length_of(q - centre);

    if (ISS__within_linear(dist)) {
        const double e = rc - rs;
        if (ISS__within_linear(e)) {
            node* equator = as_node(GDS_create_circle(0.5 * (q + centre), a, rs, storage, null_vector));
            ISS_attach_extra(1, 0, nullptr, equator);
            ISS_append_results(lists, equator);
            return ISS_code_curves;
        }
        if (e > 0.0) return ISS_code_none;
        const double k = AGA_sqrt(rs * rs - rc * rc);
        ISS_append_results(lists, as_node(GDS_create_circle(q + k * a, -a, rc, storage, null_vector)));
        ISS_append_results(lists, as_node(GDS_create_circle(q - k * a, a, rc, storage, null_vector)));
        return ISS_code_curves;
    }

    ISS_given_data known{0, 4, nullptr, nullptr};
    auto run_general = [&](int flag, int state) {
        known.flag = static_cast<unsigned char>(flag);
        known.kind = state;
        return ISS__handlers_general(lists, stack, cylinder, sphere, b, &known, storage);
    };
    // The sphere on the inside of the cylinder, clear of the axis or not:
    // touching from inside, inside without contact, or cutting.
    auto inside_or_cutting = [&] {
        const double g3 = dist + rs - rc;
        if (ISS__within_linear(g3)) {
            const vector w = MAT_normalise(centre - q);
            lists->isolated_points = ISS__point_pair(stack, cylinder, q + rc * w, sphere, centre + rs * w, 0);
            return ISS_code_points;
        }
        if (g3 < 0.0) return ISS_code_none;
        return run_general(1, 1);
    };

    const double g = dist - rs;
    if (ISS__within_linear(g) || g < 0.0) {
        // The sphere reaches the axis.
        const double g2 = g + rc;
        if (ISS__within_linear(g2)) {
            const vector w = MAT_normalise(q - centre);
            lists->terminator_points = ISS__point_pair(stack, cylinder, q + rc * w, sphere, centre + rs * w, 0);
            return run_general(0, 3);
        }
        if (g2 < 0.0) return run_general(1, 4);
        return inside_or_cutting();
    }
    const double g_outside = g - rc;
    if (ISS__within_linear(g_outside)) {
        const vector w = MAT_normalise(centre - q);
        lists->isolated_points = ISS__point_pair(stack, cylinder, q + rc * w, sphere, centre - rs * w, 0);
        return ISS_code_points;
    }
    if (g_outside > 0.0) return ISS_code_none;
    return inside_or_cutting();
}
