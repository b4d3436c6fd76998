// Sphere against sphere, cone against sphere and cone against torus: the
// circles and touching points built in closed form, and what the general
// method is told where none is.
#include "tests/kernel/intersect/iss_special_fixture.h"

#include <cmath>

namespace {

using SpherePairs = SpecialPairs;

// A cone of half angle 30 degrees, apex at the origin, opening along z.
constexpr double thirty = pi / 6.0;
// Plain const because std::tan is not portably a constant expression, unlike the division that
// gives thirty.
const double tan_thirty = std::tan(thirty);

TEST_F(SpherePairs, TwoSpheres)
{
    // The point and radius are read only for the codes that store geometry; rows expecting none or
    // coincident leave them empty. The first sphere is centred at the origin in every row, so only
    // the second centre is given.
    struct case_t {
        const char* name;
        double r1;
        vector c2;
        double r2;
        int code;
        vector point;  // touching point, or the circle's centre
        double radius;  // of the circle
    };
    // The rows follow from the centre distance d against the sum and difference of the radii.
    // Radii 1 and 3 with d = 2 touch because 3 - 1 = 2, and the point lies 3 from the large centre
    // through the small one: 2 - 3 = -1 on x. With d = 0.5 the difference 2 is greater, so the
    // small sphere lies clear inside. The circle at d = 1 has radius sqrt(1 - 0.25) = 0.8660254.
    const case_t cases[] = {
        {"unit spheres 1 apart: a circle half-way", 1, {1, 0, 0}, 1, ISS_code_curves, {0.5, 0, 0}, 0.8660254},
        {"unit spheres 2 apart: touching at the midpoint", 1, {2, 0, 0}, 1, ISS_code_points, {1, 0, 0}, 0},
        {"radii 1 and 3, 2 apart: touching inside on the far side of the small one", 1, {2, 0, 0}, 3,
         ISS_code_points, {-1, 0, 0}, 0},
        {"radii 3 and 1, 2 apart: touching inside beyond the small one", 3, {2, 0, 0}, 1, ISS_code_points,
         {3, 0, 0}, 0},
        {"3 apart: nothing", 1, {3, 0, 0}, 1, ISS_code_none, {}, 0},
        {"one inside the other: nothing", 1, {0.5, 0, 0}, 3, ISS_code_none, {}, 0},
        {"same centre and radius: coincident", 1, {0, 0, 0}, 1, ISS_code_coincident, {}, 0},
        {"same centre, radii differ: nothing", 1, {0, 0, 0}, 2, ISS_code_none, {}, 0},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        node* first = sphere({0, 0, 0}, c.r1);
        node* second = sphere(c.c2, c.r2);
        start(first, second);
        int code = -1;
        ASSERT_EQ(raised_by([&] { code = ISS__two_spheres(&lists, &stack, first, second, DS_temporary); }), "");
        EXPECT_EQ(code, c.code);
        // Branches on the code obtained, not the one expected. A wrong code has already been
        // reported above, and the branch then checks whatever geometry goes with the answer
        // actually given.
        if (code == ISS_code_curves) {
            ASSERT_EQ(curves().size(), 1u);
            // The table gives radii to seven decimals, so the tolerance cannot be much tighter
            // than 1e-7 without failing on the rounding.
            EXPECT_NEAR(radius_of(curves()[0]), c.radius, 1e-7);
            EXPECT_TRUE(near(centre_of(curves()[0]), c.point));
            EXPECT_TRUE(near(normal_of(curves()[0]), x_dir)) << "from the first centre to the second";
            expect_on_both(first, second);
        } else if (code == ISS_code_points) {
            ASSERT_EQ(count(lists.isolated_points), 1);
            EXPECT_TRUE(near(lists.isolated_points->svec_1->pvec, c.point));
            EXPECT_TRUE(near(lists.isolated_points->svec_2->pvec, c.point));
            EXPECT_EQ(lists.isolated_points->side, 0);
        } else {
            // Reached for both none and coincident: two equal spheres are told by the code alone
            // and must leave no curve or point behind.
            EXPECT_TRUE(nothing_stored());
        }
    }
}

TEST_F(SpherePairs, ConeAgainstSphereInClosedForm)
{
    struct circle_t {
        double radius, z, normal_z;
    };
    // A side of -1 means that no isolated pair is expected. The circles must be listed larger
    // first, since the circles made are sorted that way before the two lists are compared by
    // index.
    struct case_t {
        const char* name;
        vector centre;
        double radius;
        int code;
        std::vector<circle_t> circles;
        int touching_kind;  // extra kind of the first circle, -1 none
        vector point;       // the one pair's point on the cone, when any
        int side;
    };
    // The sphere at (0.5, 0, 3) lies this far inside the near generator.
    const double inside_gap = 3.0 * std::sin(thirty) - 0.5 * std::cos(thirty);
    // On the axis at height h the generator is h sin 30 away. At h = 2 that is 1, so radius 1
    // touches, at 2 cos 30 = 1.732 along the generator: radius 0.866, z = 1.5. Radius 1.2 cuts it
    // sqrt(1.44 - 1) = 0.663 either side of that foot, giving the two circles. The sphere at (2,
    // 0, 0) is 2 cos 30 = sqrt(3) from the generator and touches it 1 from the apex.
    const case_t cases[] = {
        {"resting in the cone on its axis: one touching circle", {0, 0, 2}, 1.0, ISS_code_curves,
         {{0.8660254, 1.5, 1}}, 1, {}, -1},
        {"larger, on the axis: two circles of opposite normals", {0, 0, 2}, 1.2, ISS_code_curves,
         {{1.1976879, 2.0744563, -1}, {0.5343629, 0.9255437, 1}}, -1, {}, -1},
        {"through the apex on the axis: a circle and the apex", {0, 0, 1}, 1.0, ISS_code_curves_points,
         {{0.8660254, 1.5, -1}}, -1, {0, 0, 0}, 1},
        {"behind the apex out of reach: nothing", {0, 0, -5}, 1.0, ISS_code_none, {}, -1, {}, -1},
        {"inside the cone clear of it: nothing", {0, 0, 3}, 0.5, ISS_code_none, {}, -1, {}, -1},
        {"touching from outside", {2, 0, 0}, std::sqrt(3.0), ISS_code_points, {}, -1, {0.5, 0, 0.8660254}, 0},
        {"touching from outside at the apex: the apex pair", {0, 0, -1}, 1.0, ISS_code_points, {}, -1,
         {0, 0, 0}, 1},
        {"touching from inside off the axis", {0.5, 0, 3}, inside_gap, ISS_code_points, {}, -1, {}, 0},
    };
    // A radius of tan 30 one unit up the axis puts the apex at the origin, which the heights and
    // distances in the table rely on.
    node* cone_30 = cone({0, 0, 1}, z_dir, tan_thirty, thirty);
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        node* ball = sphere(c.centre, c.radius);
        start(cone_30, ball);
        int code = -1;
        ASSERT_EQ(raised_by([&] { code = ISS__cone_sphere(&lists, &stack, cone_30, ball, null_box, DS_temporary); }),
                  "");
        EXPECT_EQ(code, c.code);
        EXPECT_TRUE(general_calls().empty());
        auto made = curves();
        // Stops the test on a mismatch, because the loop below indexes the expected circles by the
        // position of those made.
        ASSERT_EQ(made.size(), c.circles.size());
        // Circles compared larger first.
        std::sort(made.begin(), made.end(), [](node* p, node* q) { return radius_of(p) > radius_of(q); });
        for (size_t i = 0; i < made.size(); ++i) {
            EXPECT_NEAR(radius_of(made[i]), c.circles[i].radius, 1e-7);
            EXPECT_NEAR(centre_of(made[i]).z, c.circles[i].z, 1e-7);
            EXPECT_NEAR(normal_of(made[i]).z, c.circles[i].normal_z, 1e-12);
        }
        if (!made.empty()) {
            // Takes curves() again instead of the sorted copy: the expected kind belongs to the
            // circle stored first, which need not be the largest.
            const ISS_extra* extra = extra_of(curves()[0]);
            EXPECT_EQ(extra == nullptr ? -1 : extra->kind, c.touching_kind);
        }
        expect_on_both(cone_30, ball);
        // Rows without a pair end here; the checks below dereference the head of the list.
        if (c.side < 0) {
            EXPECT_EQ(lists.isolated_points, nullptr);
            continue;
        }
        ASSERT_EQ(count(lists.isolated_points), 1);
        EXPECT_EQ(lists.isolated_points->side, c.side);
        EXPECT_LE(distance_to(cone_30, lists.isolated_points->svec_1->pvec), 1e-9);
        EXPECT_LE(distance_to(ball, lists.isolated_points->svec_2->pvec), 1e-9);
        // The inside touch off the axis has no point in its table row, so it is held only to lie
        // on both surfaces. The apex pairs and the outside touch, picked out by its centre at x =
        // 2, are also compared with their points.
        if (c.side == 1 || c.centre.x == 2.0) {
            EXPECT_TRUE(near(lists.isolated_points->svec_1->pvec, c.point));
        }
    }
}

TEST_F(SpherePairs, ConeAgainstSphereOffTheAxisPreparesTheGeneralMethod)
{
    struct case_t {
        const char* name;
        vector centre;
        double radius;
        int flag, state;
        int terminator_points;
    };
    // The far generator in the xz-plane is x = -z tan 30; the sphere at
    // (0.5, 0, 2) lies 0.5 cos 30 + 2 sin 30 = 1.4330127 from it.
    const double far_side = 0.5 * std::cos(thirty) + 2.0 * std::sin(thirty);
    // The near generator is 2 sin 30 - 0.5 cos 30 = 0.567 from the centre, the far one 1.433 and
    // the apex sqrt(4.25) = 2.062. Radius 1 therefore reaches only the near one, and radius 2
    // passes the far one but stops short of the apex. Radius 1.433 touches the far one at about
    // (-0.742, 0, 1.284).
    const case_t cases[] = {
        {"cutting the near side only", {0.5, 0, 2}, 1.0, 1, 1, 0},
        {"reaching past the far generator, short of the apex", {0.5, 0, 2}, 2.0, 1, 4, 0},
        {"touching the far generator: its touching point", {0.5, 0, 2}, far_side, 0, 3, 1},
    };
    node* cone_30 = cone({0, 0, 1}, z_dir, tan_thirty, thirty);
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        node* ball = sphere(c.centre, c.radius);
        start(cone_30, ball);
        int code = -1;
        ASSERT_EQ(raised_by([&] { code = ISS__cone_sphere(&lists, &stack, cone_30, ball, null_box, DS_temporary); }),
                  "");
        EXPECT_EQ(code, general_answer);
        // Must hold before the first recorded call is read below.
        ASSERT_EQ(general_calls().size(), 1u);
        EXPECT_TRUE(general_calls()[0].has_record);
        EXPECT_EQ(general_calls()[0].flag, c.flag);
        EXPECT_EQ(general_calls()[0].state, c.state);
        EXPECT_EQ(general_calls()[0].terminator_points, c.terminator_points);
        if (c.terminator_points == 1) {
            EXPECT_LE(distance_to(cone_30, lists.terminator_points->svec_1->pvec), 1e-9);
            EXPECT_LE(distance_to(ball, lists.terminator_points->svec_2->pvec), 1e-9);
            // Each svec lying on its own surface does not show that the two agree, so they are
            // also compared with each other.
            EXPECT_TRUE(near(lists.terminator_points->svec_1->pvec, lists.terminator_points->svec_2->pvec));
        }
    }
}

TEST_F(SpherePairs, ConeAgainstSphereThroughTheApexOffTheAxisListsItsSingularPoints)
{
    // Centre (0.5, 0, 1), through the apex: the singular points are asked
    // for before the general method runs.
    node* cone_30 = cone({0, 0, 1}, z_dir, tan_thirty, thirty);
    // The radius is the distance from the centre to the apex, sqrt(0.25 + 1). With the centre off
    // the cone's axis, the intersection is not made up of circles about that axis.
    node* ball = sphere({0.5, 0, 1}, std::sqrt(1.25));
    start(cone_30, ball);
    RUN_FAILING_ON_RAISE([&] { ISS__cone_sphere(&lists, &stack, cone_30, ball, null_box, DS_temporary); },
                   "ISS__process_sings");
    ASSERT_EQ(general_calls().size(), 1u);
    EXPECT_TRUE(general_calls()[0].has_record);
}

TEST_F(SpherePairs, ConeAgainstTorus)
{
    // Cone of 45 degrees, apex at the origin, opening along z.
    node* cone_45 = cone({0, 0, 1}, z_dir, 1.0, pi / 4.0);
    struct circle_t {
        double radius, z, normal_z;
    };
    // Unlike the sphere table, this one counts pairs and general method calls separately, because
    // one row both stores a circle and goes on to the general method.
    struct case_t {
        const char* name;
        vector centre;
        vector axis;
        double major, minor;
        int code;
        std::vector<circle_t> circles;
        int kind;  // extra kind of the first circle, -1 none
        int pairs;
        int general;  // general method calls
    };
    // Distance from the tube centre (2.5, 2), in the half-plane through the axis, to the 45 degree
    // generator: (2.5 - 2) / sqrt(2) = 0.354. A tube of this radius just touches, at (2.25, 2.25),
    // and one of 0.2 stays clear.
    const double touch = 0.5 * std::sqrt(0.5);
    // In the first row the tube centre (2, 2) lies on the generator, so the circles are at 2 plus
    // and minus 0.5 / sqrt(2). The horn torus meets it where (t - 1)^2 + t^2 = 1, at t = 0, the
    // apex, and t = 1. In the last row the spine passes (0, 0, 1) running along z, so its tube
    // circle there has radius 1, the cone's own radius at that height.
    const case_t cases[] = {
        {"coaxial, crossing the tube: two circles", {0, 0, 2}, z_dir, 2.0, 0.5, ISS_code_curves,
         {{2.3535534, 2.3535534, -1}, {1.6464466, 1.6464466, 1}}, -1, 0, 0},
        {"coaxial, touching the tube: one touching circle", {0, 0, 2}, z_dir, 2.5, touch, ISS_code_curves,
         {{2.25, 2.25, 1}}, 1, 0, 0},
        {"coaxial, clear of the tube: nothing", {0, 0, 2}, z_dir, 2.5, 0.2, ISS_code_none, {}, -1, 0, 0},
        {"coaxial horn torus round the apex: a circle and the apex pair", {0, 0, 0}, z_dir, 1.0, 1.0,
         ISS_code_curves_points, {{1.0, 1.0, -1}}, -1, 1, 0},
        {"axis a tangent of the spine, as wide as the tube: the shared circle, then the general method",
         {-2, 0, 1}, y_dir, 2.0, 1.0, general_answer, {{1.0, 1.0, -1}}, -1, 0, 1},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        node* ring = torus(c.centre, c.axis, c.major, c.minor);
        start(cone_45, ring);
        int code = -1;
        ASSERT_EQ(raised_by([&] { code = ISS__cone_torus(&lists, &stack, cone_45, ring, null_box, DS_temporary); }),
                  "");
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(int(general_calls().size()), c.general);
        // Once the shared circle is found, the general method is called without a record, whereas
        // the fallback test below expects one.
        if (c.general == 1) {
            EXPECT_FALSE(general_calls()[0].has_record);
        }
        auto made = curves();
        ASSERT_EQ(made.size(), c.circles.size());
        // Circles compared larger first.
        std::sort(made.begin(), made.end(), [](node* p, node* q) { return radius_of(p) > radius_of(q); });
        for (size_t i = 0; i < made.size(); ++i) {
            EXPECT_NEAR(radius_of(made[i]), c.circles[i].radius, 1e-7);
            EXPECT_NEAR(centre_of(made[i]).z, c.circles[i].z, 1e-7);
            EXPECT_NEAR(std::fabs(normal_of(made[i]).z), 1.0, 1e-12);
            // The sign of the normal is tested only for the coaxial rows; the shared circle need
            // only be perpendicular to the cone's axis.
            if (c.general == 0) {
                EXPECT_NEAR(normal_of(made[i]).z, c.circles[i].normal_z, 1e-12);
            }
        }
        if (!made.empty()) {
            const ISS_extra* extra = extra_of(curves()[0]);
            EXPECT_EQ(extra == nullptr ? -1 : extra->kind, c.kind);
        }
        expect_on_both(cone_45, ring);
        EXPECT_EQ(count(lists.isolated_points), c.pairs);
        if (c.pairs == 1) {
            // The apex pair against a torus carries side 3, where the one against a sphere carries
            // 1.
            EXPECT_EQ(lists.isolated_points->side, 3);
            EXPECT_TRUE(near(lists.isolated_points->svec_1->pvec, {0, 0, 0}));
        }
    }
}

TEST_F(SpherePairs, ConeAgainstTorusWithoutAClosedFormFallsBack)
{
    node* cone_45 = cone({0, 0, 1}, z_dir, 1.0, pi / 4.0);
    // The spine lies in the plane x = 3, parallel to the cone's axis and 3 away from it. The
    // surfaces are thus neither coaxial nor is the axis a tangent of the spine, the two
    // arrangements solved in the table above.
    node* ring = torus({3, 0, 2}, x_dir, 2.0, 0.5);
    start(cone_45, ring);
    RUN_FAILING_ON_RAISE([&] { ISS__cone_torus(&lists, &stack, cone_45, ring, null_box, DS_temporary); },
                   "ISS__process_sings");
    ASSERT_EQ(general_calls().size(), 1u);
    EXPECT_TRUE(general_calls()[0].has_record);
}

}  // namespace
