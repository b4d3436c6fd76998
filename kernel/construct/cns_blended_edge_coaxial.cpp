// Coaxial blends: when both sides of a rolling-ball blend are surfaces of
// revolution about one axis, the ball's centre runs on a circle about that
// axis and the blend is a torus, or a sphere when the centre stays on the
// axis. The ball is placed once, in the plane through the axis and the help
// point, by the section evaluator of a constant-law variable-radius blend
// (file "CNS_BLENDED_EDGE").
//
// Invariants: the section circle, the law and the variable-radius record
// live in a temporary frame cleared before the answer, an unwind included;
// only the torus or sphere made for the answer survives; a torus whose
// ball section would run through one of its apexes is never answered.
#include "kernel/construct/cns.h"

#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <numbers>

namespace {

// The radius of the section circle when the help point lies on the axis.
constexpr double on_axis_section_radius = 0.01;

vector snapped(vector v)
{
    for (double* x : {&v.x, &v.y, &v.z})
        if (std::fabs(*x) < 1e-18) *x = 0.0;
    return v;
}

double length(vector v) { return std::sqrt(dot(v, v)); }

bool parallel(vector a, vector b)
{
    const vector c = cross(a, b);
    return dot(c, c) <= dot(a, a) * dot(b, b) * RES_angular_squared();
}

double angle_between(vector a, vector b) { return std::atan2(length(cross(a, b)), dot(a, b)); }

// The symmetry axis of a side: false when it has none, or when it is a
// B-surface closed in neither direction.
bool side_axis(vector* point, vector* direction, node* surface)
{
    int around = 3;
    if (QCS_surface_symmetry(point, direction, &around, surface) == 2) return false;
    if (DS_node_type(surface) == B_SURFACE_nt) {
        QSU_p_space_class space{};
        QSU_classify_p_space(&space, surface);
        if (space.u_start != QSU_periodic && space.v_start != QSU_periodic) return false;
    }
    *direction = snapped(*direction);
    return true;
}

// The ball placed in one section: its centre and the two contact points.
struct ball_section {
    vector centre;
    vector contact[2];
};

bool place_ball(ball_section* ball, CNS_blend_sides* sides, vector centre, vector axis, vector help_point)
{
    DS_temp_scope frame;
    const double t_help = dot(axis, help_point - centre);
    const vector foot = centre + t_help * axis;
    const double rho = length(help_point - foot);
    CIRCLE_s* section = GDS_create_circle(foot, axis, rho, DS_temporary, null_vector);
    node* section_node = reinterpret_cast<node*>(section);
    cvec at{};
    if (rho <= RES_linear()) {
        section->radius = on_axis_section_radius;
        QCU_any_cvec(&at, section_node);
    } else {
        QCU_set_cvec(&at, section_node, help_point, NULL_DOUBLE);
    }
    QCU_parameterise_cvec(&at, 1);
    if (at.t == NULL_DOUBLE) return false;

    const double r0 = std::fabs(sides->side[0]->range);
    const double r1 = std::fabs(sides->side[1]->range);
    const double w = 1.0 / (std::sqrt(2.0) + 1.0);
    const double vertices[6] = {r0, r1, w, r0, r1, w};
    const double knots[2] = {0.0, 2.0 * std::numbers::pi};
    const int multiplicities[2] = {2, 2};
    B_CURVE_s* law = GDS_create_b_curve(3, 1, 2, vertices, 2, knots, multiplicities, false, false, false, DS_temporary);
    if (law == nullptr) return false;

    node* const curves[2] = {section_node, reinterpret_cast<node*>(law)};
    const bool negative_0 = sides->side[0]->range < -RES_linear();
    const bool negative_1 = sides->side[1]->range < -RES_linear();
    CNS_vrb_data* data = CNS_init_vrb_data(1, sides->side[0]->surface, sides->side[1]->surface, negative_0, negative_1,
                                           false, curves, 1, 0, nullptr, nullptr, nullptr, 0, false, 2);
    vector points[CNS_vrb_n_section_points];
    vector tangent = null_vector, normal_0 = null_vector, normal_1 = null_vector;
    unsigned char flag = 0;
    const int evaluated = CNS_eval_vrb_points(points, &tangent, &normal_0, &normal_1, &flag, data, at.t, nullptr,
                                              NULL_DOUBLE, null_vector);
    CNS_free_vrb_data(data);
    if (evaluated != 0 || vector_is_null(points[0]) || vector_is_null(points[1]) || vector_is_null(points[2]))
        return false;
    ball->contact[0] = points[0];
    ball->contact[1] = points[1];
    ball->centre = points[2];
    return true;
}

// Whether a singular point of the torus lies on the arc of the ball's
// section between the two contacts (the ball would roll through an apex).
bool apex_on_contact_arc(node* torus, const ball_section& ball, double radius)
{
    DS_temp_scope frame;
    int count = 0;
    const svec* singular = QSU_singularities_and_degeneracies(&count, torus);
    if (singular == nullptr || count <= 0) return false;
    const vector a = MAT_normalise(ball.contact[0] - ball.centre);
    const vector b = MAT_normalise(ball.contact[1] - ball.centre);
    const double tolerance = RES_linear() / radius;
    for (int i = 0; i < count; ++i) {
        const vector to_point = singular[i].pvec - ball.centre;
        if (std::fabs(length(to_point) - radius) > RES_linear()) continue;
        const vector s = MAT_normalise(to_point);
        if (std::fabs(angle_between(a, s) + angle_between(s, b) - angle_between(a, b)) <= tolerance) return true;
    }
    return false;
}

}  // namespace

node* coaxial_blend(int* status, CNS_blend_sides* sides, vector help_point, int permanence)
{
    *status = 2;
    node* surface_0 = sides->side[0]->surface;
    node* surface_1 = sides->side[1]->surface;
    if (surface_0 == nullptr || surface_1 == nullptr) return nullptr;
    vector p0{}, d0{}, p1{}, d1{};
    if (!side_axis(&p0, &d0, surface_0) || !side_axis(&p1, &d1, surface_1)) return nullptr;
    // A plane is symmetric about every line along its normal, a sphere about
    // every line through its centre: each takes what it lacks from the other
    // side. Two planes, or two concentric spheres, share no single axis.
    const bool plane_0 = DS_node_type(surface_0) == PLANE_nt;
    const bool plane_1 = DS_node_type(surface_1) == PLANE_nt;
    const bool round_0 = DS_node_type(surface_0) == SPHERE_nt;
    const bool round_1 = DS_node_type(surface_1) == SPHERE_nt;
    if (plane_0 && plane_1) return nullptr;
    if (round_0 && round_1) {
        if (length(p1 - p0) <= RES_linear()) return nullptr;
        d0 = d1 = MAT_normalise(p1 - p0);
    } else {
        if (round_0) d0 = d1;
        if (round_1) d1 = d0;
    }
    if (plane_0) p0 = p1;
    if (plane_1) p1 = p0;

    if (!parallel(d0, d1)) return nullptr;
    const double s = dot(d0, d1) > 0.0 ? 1.0 : -1.0;
    const vector along = d0 + s * d1;
    if (length(p0 - p1) > RES_linear() && !parallel(p0 - p1, along)) return nullptr;
    const vector centre = 0.5 * (p0 + p1);
    const vector axis = MAT_normalise(0.5 * along);

    ball_section ball{};
    if (!place_ball(&ball, sides, centre, axis, help_point)) return nullptr;

    const double radius = std::fabs(sides->side[0]->range);
    const vector foot = centre + dot(axis, ball.centre - centre) * axis;
    const double d = length(ball.centre - foot);
    if (d <= RES_linear()) {
        *status = 0;
        return reinterpret_cast<node*>(GDS_create_sphere(foot, radius, '+', permanence, axis, null_vector));
    }
    double sigma = 1.0;
    if (radius - d > RES_linear()) {
        const vector u = MAT_normalise(ball.centre - foot);
        const vector c0 = MAT_normalise(ball.contact[0] - foot);
        const vector c1 = MAT_normalise(ball.contact[1] - foot);
        if (dot(c0, u) < -RES_linear() || dot(c1, u) < -RES_linear()) sigma = -1.0;
    }
    node* torus =
        reinterpret_cast<node*>(GDS_create_torus(foot, axis, sigma * d, radius, '+', permanence, null_vector));
    if (apex_on_contact_arc(torus, ball, radius)) {
        GDS_delete_node(torus);
        return nullptr;
    }
    *status = 0;
    return torus;
}
