// How surfaces present themselves to a viewer: the kind routines of planes,
// cylinders, cones, spheres, tori and blends, both orientations, and the
// surfaces that can hide parts of themselves.
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <string>

namespace {

// The leading flag decides how the vector is read: 1 makes it a direction of sight shared by the
// whole surface, 0 makes it the position of an eye, from which the direction differs at each
// point.
const QSU_view_t along(vector direction) { return {1, direction}; }
const QSU_view_t eye_at(vector point) { return {0, point}; }

// A cube centred on the origin with half side r. It bounds the region over which a surface is
// judged, so it must reach the parts whose facing a case depends on.
box around(double r) { return {{-r, r}, {-r, r}, {-r, r}}; }

}  // namespace

TEST_F(DerivedGeometry, ViewOfAPlaneInBothSenses)
{
    PLANE_s* plane = GDS_create_plane(origin, Z, DS_temporary, X);
    struct view_case {
        const char* name;
        QSU_view_t view;
        // The codes expected for sense '+' and sense '-' of the same plane.
        int plus, minus;
    };
    // The sign of sight times normal decides. With normal (0, 0, 1), sight (0, 0, -1) gives -1 and
    // front, Z gives +1 and back, X gives 0 and edge-on. From the eye at height 3 the sight runs
    // down to the plane, so it is front again.
    const view_case cases[] = {
        {"along -normal", along({0, 0, -1}), QSU_view_front, QSU_view_back},
        {"along +normal", along(Z), QSU_view_back, QSU_view_front},
        {"along a direction in the plane", along(X), QSU_view_edge_on, QSU_view_edge_on},
        {"from an eye above", eye_at({0, 0, 3}), QSU_view_front, QSU_view_back},
        {"from an eye in the plane", eye_at({3, 1, 0}), QSU_view_edge_on, QSU_view_edge_on},
    };
    // The sense is rewritten on one node, so both passes see identical geometry; reversing it
    // swaps front and back and leaves edge-on alone.
    for (const view_case& c : cases) {
        plane->sense = '+';
        EXPECT_EQ(QSU_view(as_node(plane), around(1), c.view), c.plus) << c.name << " sense +";
        plane->sense = '-';
        EXPECT_EQ(QSU_view(as_node(plane), around(1), c.view), c.minus) << c.name << " sense -";
    }
    // A normal along z but for a component below 1e-18: that component
    // counts as zero, so a long view direction or a far eye in the plane
    // still sees it edge-on.
    PLANE_s* rounded = GDS_create_plane(origin, {5e-19, 0, 1}, DS_temporary, X);
    // The tiny component is multiplied by the length of the view vector: 5e-19 * 1e8 = 5e-11 for
    // the direction and 5e-19 * 1e11 = 5e-8 for the eye.
    const view_case edge_cases[] = {
        {"along a long direction in the plane", along({1e8, 0, 0}), QSU_view_edge_on, QSU_view_edge_on},
        {"from a far eye in the plane", eye_at({1e11, 0, 0}), QSU_view_edge_on, QSU_view_edge_on},
    };
    for (const view_case& c : edge_cases) {
        rounded->sense = '+';
        EXPECT_EQ(QSU_view(as_node(rounded), around(1), c.view), c.plus) << c.name << " sense +";
        rounded->sense = '-';
        EXPECT_EQ(QSU_view(as_node(rounded), around(1), c.view), c.minus) << c.name << " sense -";
    }
}

TEST_F(DerivedGeometry, ViewOfRoundSurfaces)
{
    node* cylinder = as_node(GDS_create_cylinder(origin, Z, 1.0, '+', DS_temporary, X));
    node* sphere = as_node(GDS_create_sphere(origin, 1.0, '+', DS_temporary, Z, X));
    // A cone of half angle 45 degrees with its apex at the origin, opening
    // up the z axis.
    const double h = std::sqrt(0.5);
    // Radius 1 at height 1 with equal sine and cosine shrinks by 1 per unit of height, which puts
    // the apex at z = 0.
    node* cone = as_node(GDS_create_cone({0, 0, 1}, Z, 1.0, h, h, '+', DS_temporary, X));
    node* torus = as_node(GDS_create_torus(origin, Z, 3.0, 1.0, '+', DS_temporary, X));
    struct view_case {
        const char* name;
        node* surface;
        QSU_view_t view;
        int code;
    };
    // For the cone, the outward normal is h * (cos a, sin a, -1) and the surface passes through
    // the origin, so sight times normal is minus eye times normal. The apex gives 0, edge-on; the
    // eye (0, 0.1, -3) gives -h * (0.1 sin a + 3), negative for every a, hence front.
    const view_case cases[] = {
        {"cylinder along its axis", cylinder, along(Z), QSU_view_edge_on},
        {"cylinder from an eye inside", cylinder, eye_at({0.2, 0, 5}), QSU_view_back},
        {"cylinder from outside: both sides over the region", cylinder, eye_at({5, 0, 0}), QSU_view_mixed},
        {"sphere from infinity: both sides", sphere, along(X), QSU_view_mixed},
        {"sphere from an eye inside", sphere, eye_at({0.1, 0.2, 0}), QSU_view_back},
        {"cone from its apex", cone, eye_at(origin), QSU_view_edge_on},
        {"cone from inside the opposite nappe", cone, eye_at({0, 0.1, -3}), QSU_view_front},
        {"torus: the general method cannot tell", torus, along(X), QSU_view_mixed},
    };
    // Half side 4 just takes in the torus, whose outer radius is 3 + 1.
    for (const view_case& c : cases) EXPECT_EQ(QSU_view(c.surface, around(4), c.view), c.code) << c.name;
}

TEST_F(DerivedGeometry, ViewOfABlendFollowsItsSupportingSurfaces)
{
    // Two planes that both face away from a view along +z; the blend's
    // ranges say which side of each it lies on.
    node* floor = as_node(GDS_create_plane(origin, Z, DS_temporary, X));
    node* shelf = as_node(GDS_create_plane({0, 0, 1}, Z, DS_temporary, X));
    node* spine = line({0, 0, 0.5}, X);
    struct blend_case {
        const char* name;
        double range0, range1;
        int code;
    };
    // Seen along +z both planes alone are back. A positive range turns its support's answer round,
    // a negative one keeps it, and the blend gets a definite code only when both supports agree:
    // 0.5 and 0.5 give front, 0.5 and -0.5 give mixed.
    const blend_case cases[] = {{"both supports face away", 0.5, 0.5, QSU_view_front},
                                {"one support's range negative", 0.5, -0.5, QSU_view_mixed},
                                {"both ranges negative: both face the viewer", -0.5, -0.5, QSU_view_back},
                                {"a vanishing range", 0.0, 0.5, QSU_view_mixed}};
    for (const blend_case& c : cases) {
        node* blend = as_node(GDS_create_blended_edge({floor, c.range0, 1.0, 'R'}, {shelf, c.range1, 1.0, 'R'}, spine,
                                                      '_', nullptr, nullptr, '+', DS_temporary));
        EXPECT_EQ(QSU_view(blend, around(2), along(Z)), c.code) << c.name;
    }
    // The same ranges as the first case, which was front from infinity, so only the kind of view
    // differs here.
    node* blend = as_node(GDS_create_blended_edge({floor, 0.5, 1.0, 'R'}, {shelf, 0.5, 1.0, 'R'}, spine, '_', nullptr,
                                                  nullptr, '+', DS_temporary));
    EXPECT_EQ(QSU_view(blend, around(2), eye_at({0, 0, 5})), QSU_view_mixed) << "from an eye: undecided";
}

TEST_F(DerivedGeometry, NullSurfaceIsReportedAndUndecided)
{
    report_capture capture;
    // Mixed stands both for a surface showing two sides and for no decision, so the code alone
    // does not tell a caller which it was; the report does.
    EXPECT_EQ(QSU_view(nullptr, around(1), along(Z)), QSU_view_mixed);
    EXPECT_TRUE(reported(capture, "Null surface"));
}

TEST_F(DerivedGeometry, SurfacesThatCanHideThemselves)
{
    struct kind_case {
        const char* name;
        node* surface;
        bool obscuring;
    };
    // The answer follows the kind of surface rather than its actual shape: the spun line is
    // parallel to the axis at distance 2, a cylinder in shape, and still counts as obscuring. A
    // swept surface depends on its profile, straight or B-curve.
    const kind_case cases[] = {
        {"plane", as_node(GDS_create_plane(origin, Z, DS_temporary, X)), false},
        {"sphere", as_node(GDS_create_sphere(origin, 1.0, '+', DS_temporary, Z, X)), false},
        {"ring torus", as_node(GDS_create_torus(origin, Z, 3.0, 1.0, '+', DS_temporary, X)), true},
        {"swept line", as_node(GDS_create_swept_surf(line(origin, X), Z, '+', DS_temporary)), false},
        {"swept B-curve", as_node(GDS_create_swept_surf(b_curve(2, {0, 0, 0, 1, 1, 0, 2, 0, 0}), Z, '+', DS_temporary)),
         true},
        {"spun surface", as_node(GDS_create_spun_surf(line({2, 0, 0}, Z), origin, Z, NULL_DOUBLE, NULL_DOUBLE, X, '+',
                                                      DS_temporary)),
         true},
    };
    for (const kind_case& c : cases) EXPECT_EQ(QSU_self_obscuring(c.surface), c.obscuring) << c.name;
    report_capture capture;
    EXPECT_TRUE(QSU_self_obscuring(line(origin, X))) << "not a surface: the cautious answer";
    EXPECT_TRUE(reported(capture, "received an unknown surface type."));
}
