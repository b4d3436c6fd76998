// A plane against another plane, a cylinder, a cone or a sphere in closed
// form: lines, circles and ellipses, or the touching points of the two
// surfaces. What has no closed form here (a cone's parabola or hyperbola
// off the apex, an ellipse too long or too thin to build) goes to the
// general method with a known-terminators record of flag 1 and the state
// the case names.
//
// Invariants: results are only added to the lists (the caller owns what is
// chained there); a permanent result curve is logged before its next link
// is written (`ISS_append_results`); a code of 5 leaves all four lists
// null; lines, circles and ellipses are built without regard to the
// surfaces' senses.
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/mat.h"

#include <algorithm>
#include <cmath>

namespace {
// Smallest minor/major ratio of a conic built in closed form.
constexpr double thinnest_conic = 0.0002;

node* as_node(void* p) { return static_cast<node*>(p); }

double length_of(vector v) { return std::sqrt(dot(v, v)); }

node* new_line(vector root, vector direction, int storage)
{
    return as_node(GDS_create_line(root, direction, storage));
}

node* new_circle(vector centre, vector normal, double radius, int storage)
{
    return as_node(GDS_create_circle(centre, normal, radius, storage, null_vector));
}

node* new_ellipse(vector centre, vector normal, vector x_axis, double major, double minor, int storage)
{
    return as_node(GDS_create_ellipse(centre, normal, major, x_axis, minor, storage));
}

// A line along which the two surfaces touch.
node* new_touching_line(vector root, vector direction, int storage)
{
    node* line = new_line(root, direction, storage);
    ISS_attach_extra(1, 0, nullptr, line);
    return line;
}

int general_with_state(ISS_lists* lists, ISS_stack* stack, node* plane, node* other, box b, int state, int storage)
{
    ISS_given_data* known = ISS__new_known_terminators(1, state);
    return ISS__handlers_general(lists, stack, plane, other, b, known, storage);
}

// The region's extent about Q for the plane/cylinder test of a nearly
// straight ellipse.
double region_extent(const ISS_stack* stack, vector q, const box& b)
{
    double extent = RES_ten_size();
    if (b.x.high != NULL_DOUBLE) {
        const vector centre{0.5 * (b.x.low + b.x.high), 0.5 * (b.y.low + b.y.high), 0.5 * (b.z.low + b.z.high)};
        const vector diagonal{b.x.high - b.x.low, b.y.high - b.y.low, b.z.high - b.z.low};
        return length_of(q - centre) + 0.5 * length_of(diagonal);
    }
    if (ISS__which_caller(stack) != ISS_caller_between_pvecs) return extent;
    const ISS_frame* frame = stack->top;
    auto given_point = [](const ISS_pvec_pair* pair, vector* out) {
        if (pair == nullptr) return false;
        const svec* s = pair->svec_1 != nullptr ? pair->svec_1 : pair->svec_2;
        if (s == nullptr) return false;
        *out = s->pvec;
        return true;
    };
    vector start{}, end{};
    const bool has_start = given_point(frame->start_pair, &start);
    const bool has_end = given_point(frame->end_pair, &end);
    if (has_start || has_end) {
        extent = 0.0;
        if (has_start) extent = std::max(extent, length_of(q - start));
        if (has_end) extent = std::max(extent, length_of(q - end));
    }
    return extent;
}

// The apex of a cone as one point pair (plane svec at its projection,
// cone svec at the apex) of side code 2.
ISS_svec_pair* apex_pair(ISS_stack* stack, node* plane, vector apex_on_plane, node* cone, vector apex)
{
    return ISS__point_pair(stack, plane, apex_on_plane, cone, apex, 2);
}
}  // namespace

int ISS__plane_plane(ISS_lists* lists, node* first, node* second, int storage)
{
    const auto* p1 = reinterpret_cast<PLANE_s*>(first);
    const auto* p2 = reinterpret_cast<PLANE_s*>(second);
    const vector n = p1->normal, m = p2->normal;
    if (ISS__directions_parallel(n, m)) return ISS_code_none;

    vector d = cross(n, m);
    d = d - dot(d, n) * n;
    d = d - dot(d, m) * m;
    d = MAT_normalise(d);
    const vector w = cross(d, n);
    const double lambda = dot(p2->pvec - p1->pvec, m) / dot(w, m);
    ISS_append_results(lists, new_line(p1->pvec + lambda * w, d, storage));
    return ISS_code_curves;
}

int ISS__plane_sphere(ISS_lists* lists, ISS_stack* stack, node* plane, node* sphere, int storage)
{
    const auto* p = reinterpret_cast<PLANE_s*>(plane);
    const auto* s = reinterpret_cast<SPHERE_s*>(sphere);
    const vector n = p->normal;
    const vector q = ISS__foot_on_plane(s->centre, p->pvec, n);
    const double l = length_of(s->centre - q);
    const double g = l - s->radius;
    if (!ISS__within_linear(g)) {
        if (g > 0.0) return ISS_code_none;
        ISS_append_results(lists, new_circle(q, n, AGA_sqrt(s->radius * s->radius - l * l), storage));
        return ISS_code_curves;
    }
    // A centre on the plane can only touch for a sphere of no size: the
    // touching point is then the centre itself.
    const vector touching = l > 0.0 ? s->centre + (s->radius / l) * (q - s->centre) : q;
    lists->isolated_points = ISS__point_pair(stack, plane, q, sphere, touching, 0);
    return ISS_code_points;
}

int ISS__plane_cylinder(ISS_lists* lists, ISS_stack* stack, node* plane, node* cylinder, box b, int storage)
{
    const auto* p = reinterpret_cast<PLANE_s*>(plane);
    const auto* c = reinterpret_cast<CYLINDER_s*>(cylinder);
    const vector n = p->normal, a = c->axis, c0 = c->pvec, p0 = p->pvec;
    const double r = c->radius;
    const double linear = RES_linear();

    const vector q = ISS__foot_on_plane(c0, p0, n);
    const vector d = q - c0;
    const double dist = length_of(d);
    const double extent = region_extent(stack, q, b);

    const vector u = ISS__snapped(r * cross(n, a));
    if (dot(u, u) <= linear * linear) {
        const double t = dot(p0 - c0, n) / dot(n, a);
        ISS_append_results(lists, new_circle(c0 + t * a, n, r, storage));
        return ISS_code_curves;
    }

    const vector ns = ISS__snapped(n), as = ISS__snapped(a);
    const double na = dot(as, ns);
    if (na * na <= dot(ns, ns) * dot(as, as) * RES_angular_squared()) {
        const double e = dist - r;
        if (ISS__within_linear(e)) {
            ISS_append_results(lists, new_touching_line(q, a, storage));
            return ISS_code_curves;
        }
        if (e > 0.0) return ISS_code_none;
        const vector m = cross(a, n);
        const double h = AGA_sqrt(r * r - dist * dist);
        node* l1 = new_line(q + h * m, a, storage);
        node* l2 = new_line(q - h * m, a, storage);
        const double s = dot(cross(n, q + h * m - c0), a);
        GDS_flip_sense(std::fabs(s) <= linear || s <= 0.0 ? l1 : l2);
        ISS_append_results(lists, l1);
        ISS_append_results(lists, l2);
        return ISS_code_curves;
    }

    const double cosine = dot(a, n);
    const double major = std::fabs(cosine) > 1.0 ? r : r / std::fabs(cosine);
    const double factor = major >= RES_ten_size() ? 0.5 : 1.0;
    if (std::fabs(cosine) * factor * extent <= linear && ISS__within_linear(dist - r) &&
        ISS__within_linear(length_of(cross(d, a)) - r)) {
        ISS_append_results(lists, new_touching_line(q, a, storage));
        return ISS_code_curves;
    }
    if (major < RES_ten_size() && r / major >= thinnest_conic) {
        const vector centre = c0 + (dot(p0 - c0, n) / cosine) * a;
        const vector minor_axis = MAT_normalise(cross(n, a));
        const vector major_axis = MAT_normalise(cross(minor_axis, n));
        ISS_append_results(lists, new_ellipse(centre, n, major_axis, major, r, storage));
        return ISS_code_curves;
    }
    return general_with_state(lists, stack, plane, cylinder, b, 4, storage);
}

int ISS__plane_cone(ISS_lists* lists, ISS_stack* stack, node* plane, node* cone, box b, int storage)
{
    const auto* p = reinterpret_cast<PLANE_s*>(plane);
    const auto* k = reinterpret_cast<CONE_s*>(cone);
    const vector n = p->normal, p0 = p->pvec, o = k->pvec, a = k->axis;
    const double r = k->radius, s = k->sin_half_angle, c = k->cos_half_angle;
    const double angular = RES_angular();
    const double linear = RES_linear();
    const double ten_size = RES_ten_size();

    const vector apex = o - (r * c / s) * a;
    const vector apex_on_plane = ISS__foot_on_plane(apex, p0, n);
    const vector o_on_plane = ISS__foot_on_plane(o, p0, n);

    // In-plane frame: u along the shadow of the axis, v across it.
    const double cn = -dot(n, a);
    const vector axn = cross(a, n);
    const double sn = AGA_sqrt(dot(axn, axn));
    vector u{}, v{};
    if (sn >= angular) {
        v = MAT_normalise(axn);
        u = cross(n, v);
    } else {
        u = p->x_axis;
        v = cross(u, n);
    }
    const double h = dot(o - p0, n);
    const double rc = r * c;
    const double big_h = h * s + rc * cn;
    const double family = sn * s - std::fabs(cn) * c;

    // The apex's height above the plane, counted towards the side the cone
    // opens to.
    auto apex_height = [&] {
        if (cn > 0.0) return h + rc * cn / s;
        if (cn < 0.0) return -(h + rc * cn / s);
        return std::fabs(h);
    };

    if (std::fabs(family) <= angular) {
        // Parabolae: the plane lies parallel to a generator.
        const double height = cn > 0.0 ? h + rc : rc - h;
        if (std::fabs(height) > linear) {
            if (height <= 0.0) return ISS_code_none;
            return general_with_state(lists, stack, plane, cone, b, 0, storage);
        }
        node* line = new_line(o_on_plane, u, storage);
        cvec* at_apex = QCU_new_cvec(line, apex_on_plane, NULL_DOUBLE);
        ISS_attach_extra(1, 1, &at_apex, line);
        ISS_append_results(lists, line);
        lists->terminator_points = apex_pair(stack, plane, apex_on_plane, cone, apex);
        return ISS_code_curves;
    }

    if (family < -angular) {
        // Ellipses.
        const double height = apex_height();
        if (std::fabs(height) <= linear) {
            lists->isolated_points = apex_pair(stack, plane, apex_on_plane, cone, apex);
            return ISS_code_points;
        }
        if (height <= 0.0) return ISS_code_none;
        const double d2 = c * c - sn * sn;
        if (d2 == 0.0) return general_with_state(lists, stack, plane, cone, b, 1, storage);
        const double major = std::fabs(big_h * c / d2);
        const double minor = std::min(std::fabs(big_h / std::sqrt(std::fabs(d2))), major);
        const vector centre = (o - h * n) + (sn * (h * cn + rc * s) / d2) * u;
        if (major >= ten_size || minor >= ten_size || minor / major < thinnest_conic)
            return general_with_state(lists, stack, plane, cone, b, 1, storage);
        if (major <= linear && minor <= linear) {
            lists->isolated_points =
                ISS__point_pair(stack, plane, ISS__foot_on_plane(centre, p0, n), cone, centre, 2);
            return ISS_code_points;
        }
        if (minor <= linear) {
            ISS_append_results(lists, new_ellipse(centre, n, u, major, linear, storage));
            return ISS_code_curves;
        }
        if (sn > angular && std::fabs(major - minor) > RES_relative) {
            ISS_append_results(lists, new_ellipse(centre, n, u, major, minor, storage));
            return ISS_code_curves;
        }
        ISS_append_results(lists, new_circle(centre, n, 0.5 * (major + minor), storage));
        return ISS_code_curves;
    }

    // Hyperbolae.
    const double height = apex_height();
    if (std::fabs(height) > linear) {
        const double session = RES_session_linear();
        const bool apex_in_region =
            height >= 10.0 * session && s >= 100.0 * session && COI_pvec_in_box(apex, b, NULL_DOUBLE);
        return general_with_state(lists, stack, plane, cone, b, apex_in_region ? 1 : 4, storage);
    }
    // Through the apex: two generators, each direction of unit length.
    const double d = s <= 0.707 ? s * s - cn * cn : sn * sn - c * c;
    const double spread = std::sqrt(d) / sn;
    const vector d1 = spread * v + (c / sn) * u;
    const vector d2 = spread * v - (c / sn) * u;
    const double size = RES_size();
    const bool apex_near = std::fabs(apex_on_plane.x) <= size && std::fabs(apex_on_plane.y) <= size &&
                           std::fabs(apex_on_plane.z) <= size;
    node* l1 = nullptr;
    node* l2 = nullptr;
    if (apex_near) {
        l1 = new_line(apex_on_plane, d1, storage);
        l2 = new_line(apex_on_plane, d2, storage);
    } else {
        const double t = spread * r * sn * sn / s;
        l1 = new_line(o_on_plane + t * v, d1, storage);
        l2 = new_line(o_on_plane - t * v, d2, storage);
    }
    for (node* line : {l1, l2}) {
        cvec* at_apex = QCU_new_cvec(line, apex_on_plane, NULL_DOUBLE);
        ISS_attach_extra(0, 1, &at_apex, line);
    }
    ISS_append_results(lists, l1);
    ISS_append_results(lists, l2);
    lists->terminator_points = apex_pair(stack, plane, apex_on_plane, cone, apex);
    return ISS_code_curves;
}
