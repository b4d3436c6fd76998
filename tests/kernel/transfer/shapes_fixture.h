// Small solid parts built node by node, beside the cube of cube_fixture.h,
// for the writer's golden files and the receive's checks. Metres
// throughout; every body is a solid with res_size 1000 and res_linear 1e-8,
// a void region first and a solid region, the front shell in the void and
// the back shell in the solid.
//
//  - A cylinder of radius 0.005 and height 0.01 on the z axis, its base on
//    z = 0: a bottom and a top face on planes and a side face on a
//    cylinder, joined by two ring edges on circles (edges without vertices,
//    each fin alone in its loop). The side face carries a
//    "ZEL/RADA_COLOUR" of (0.2, 0.4, 0.8).
//  - A sphere of radius 0.005 about the origin: one face on a sphere,
//    bounded by nothing (no loop), no edge and no vertex.
//  - Two coloured cubes, the second 0.02 along x from the first; their
//    colours share one attribute definition, as parts of one session do.
//  - A torus of major radius 0.04 and minor radius 0.01 about the z axis:
//    one face on a torus, bounded by nothing, like the sphere.
//  - A cone of base radius 0.02 and height 0.04, its base on z = 0 and its
//    apex on the z axis at z = 0.04: a base face on a plane and a side face
//    on a cone, joined by one ring edge on a circle; the apex is the cone's
//    own singular point, on no edge or vertex.
//  - A B-spline solid of 0.1 by 0.1, its base on z = -0.01 and its top the
//    bicubic sheet z = 2.5 (x^2 + y^2) over |x|, |y| <= 0.05 (in millimetres
//    z = (x^2 + y^2) / 400), the cube's topology with the top face on a
//    B-surface and its four boundary parabolas as cubic B-curve edges.
//  - The faceter's test bodies beside them: a sphere of radius 0.03 and a
//    cylinder of radius 0.025 and height 0.05, built as above.
//  - An elliptic prism: the ellipse of semi-axes 0.02 (x) and 0.01 (y)
//    about the z axis, four rational quadratic arcs in one closed B-curve
//    (knots 0, 1/4, 1/2, 3/4, 1, inner ones double), swept by (0, 0, 0.03);
//    a bottom and a top face on planes and a side face on the swept
//    surface, joined by two ring edges on copies of the section (the top
//    one moved by the sweep), like the cylinder.
//  - A spun sphere of radius 0.02 about the origin: the half circle from
//    (0, 0, 0.02) through (0.02, 0, 0) to (0, 0, -0.02), two rational
//    quadratic quarter arcs in one B-curve, spun a whole turn about z; one
//    face bounded by nothing, like the sphere.
//  - More swept and spun solids of the same two builds: a circular prism
//    (the circle of radius 0.015 as four rational arcs), an oblique
//    elliptic prism (the ellipse swept by (0.01, 0, 0.03), its caps still
//    across z), a prism on a closed non-rational cubic (a rounded square,
//    control corners at +-0.015, closed tangentially at (0.015, 0)); a
//    spun ring (the circle of radius 0.01 about (0.03, 0, 0) in the xz
//    plane, four rational arcs, crossing no axis: a torus), and a spun
//    capsule (quarter arc, straight piece parallel to the axis, quarter
//    arc: radius 0.01, the straight piece from z = -0.01 to 0.01).
//  - The cylinder of radius 0.025 and height 0.05 with its top ring edge on
//    the intersection of the top plane (first surface) and the side (second)
//    in place of the circle: a closed chart of 25 hvecs every 15 degrees
//    behind an 'H' start limit, the hvecs carrying points and unit tangents
//    only (the receive fills in the rest).
//  - A pipe tee: a main pipe of radius 0.02 along x from -0.05 to 0.05 with
//    flat ends, and a branch of radius 0.01 along z from the main axis to a
//    flat top at z = 0.04; five faces and four ring edges without vertices:
//    three circles and the intersection of the main cylinder (first surface)
//    and the branch cylinder, a closed chart of 49 hvecs behind an 'H' start
//    limit, points and unit tangents N1 x N2 only. The main cylinder's seam
//    runs along its bottom (`x_axis` (0, 0, -1)), away from the hole.
#pragma once

#include "cube_fixture.h"

#include <array>
#include <vector>

inline constexpr double cylinder_radius = 0.005;
inline constexpr double cylinder_height = 0.01;
inline constexpr double sphere_radius = 0.005;
inline constexpr double second_cube_offset = 0.02;
inline constexpr double side_colour[3] = {0.2, 0.4, 0.8};
inline constexpr double torus_major_radius = 0.04;
inline constexpr double torus_minor_radius = 0.01;
inline constexpr double cone_radius = 0.02;
inline constexpr double cone_height = 0.04;

struct cylinder_nodes {
    node* body = nullptr;
    node* bottom = nullptr;  // plane, normal -z
    node* top = nullptr;     // plane, normal +z
    node* side = nullptr;    // cylinder, two loops
    node* bottom_edge = nullptr;
    node* top_edge = nullptr;
    node* colour_definition = nullptr;
};

struct sphere_nodes {
    node* body = nullptr;
    node* face = nullptr;
};

struct two_cubes_nodes {
    cube_nodes first;
    cube_nodes second;
};

cylinder_nodes build_cylinder(double radius = cylinder_radius, double height = cylinder_height);
sphere_nodes build_sphere(double radius = sphere_radius);
sphere_nodes build_torus();
node* build_cone();
node* build_bspline_solid();
node* build_bicubic_top_block();
two_cubes_nodes build_two_cubes();

inline constexpr double ellipse_x_radius = 0.02;
inline constexpr double ellipse_y_radius = 0.01;
inline constexpr double prism_height = 0.03;
inline constexpr double spun_sphere_radius = 0.02;

inline constexpr double circle_section_radius = 0.015;
inline constexpr double cubic_section_half = 0.015;
inline constexpr double oblique_sweep_x = 0.01;
inline constexpr double spun_ring_major_radius = 0.03;
inline constexpr double spun_ring_minor_radius = 0.01;
inline constexpr double capsule_radius = 0.01;
inline constexpr double capsule_half_length = 0.01;
inline constexpr double d_section_radius = 0.015;
inline constexpr double hemisphere_radius = 0.02;

node* build_elliptic_prism();
node* build_spun_sphere();
node* build_circular_prism();
node* build_oblique_elliptic_prism();
node* build_cubic_prism();
node* build_spun_ring();
node* build_spun_capsule();
node* build_d_prism();
node* build_spun_hemisphere();
node* build_spun_ring_part();
node* build_half_disc_prism();

// Solids with one edge rounded by a rolling-ball blend (a BLENDED_EDGE
// face between two faces, its spine held by the blend):
//  - a block 0.1 (x) by 0.06 (y) by 0.04 (z), its lowest corner at the
//    origin, whose edge y = 0.06, z = 0.04 is rounded at radius 0.005: a
//    line spine with 'L' limits at its ends, two straight tangent edges and
//    two quarter-circle arcs;
//  - an L-shaped step 0.1 long in x: a slab 0.06 wide (y) and 0.02 high,
//    with an upright 0.03 wide up to 0.04 at y = 0, whose inner (concave)
//    edge y = 0.03, z = 0.02 is filleted at radius 0.005 (the blend face of
//    sense '-', its normal pointing at the spine);
//  - a cylinder of radius 0.02 and height 0.03 whose top circular edge is
//    rounded at radius 0.003: a circle spine without limits, the blend
//    meeting the side and the top along two circles.
// A prism along x of a section in the plane x = 0 (anticlockwise seen from
// +x) whose side `arc` is the blend's quarter circle of `radius`.
node* build_rounded_prism(const std::vector<std::array<double, 2>>& section, int arc, double radius, bool convex,
                          double length);

inline constexpr double rounded_block_length = 0.1;
inline constexpr double rounded_block_width = 0.06;
inline constexpr double rounded_block_height = 0.04;
inline constexpr double rounded_block_radius = 0.005;
inline constexpr double step_length = 0.1;
inline constexpr double step_width = 0.06;
inline constexpr double step_height = 0.04;
inline constexpr double step_upright_width = 0.03;
inline constexpr double step_slab_height = 0.02;
inline constexpr double step_fillet_radius = 0.005;
inline constexpr double rounded_cylinder_radius = 0.02;
inline constexpr double rounded_cylinder_height = 0.03;
inline constexpr double rounded_cylinder_round = 0.003;

node* build_rounded_block();
node* build_filleted_step();
node* build_rounded_cylinder();

node* build_cylinder_with_intersection_top(double radius, double height);

inline constexpr double pipe_tee_main_radius = 0.02;
inline constexpr double pipe_tee_branch_radius = 0.01;
inline constexpr double pipe_tee_half_length = 0.05;
inline constexpr double pipe_tee_branch_top = 0.04;

node* build_pipe_tee();
