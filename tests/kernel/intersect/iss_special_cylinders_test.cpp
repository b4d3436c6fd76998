// A cylinder against a second cylinder and against a sphere: lines of
// parallel cylinders, the ellipses of equal cylinders whose axes cross,
// circles of a sphere on the axis, touching points and lines, coincidence,
// and what the general method is told where no closed form is built.
#include "tests/kernel/intersect/iss_special_fixture.h"

#include <cmath>

using CylinderPairs = SpecialPairs;

// With parallel axes the answer depends on the distance between them against the sum and the
// difference of the radii. Radii 1 and 2 touch at 3 = 1 + 2, meet in two lines at 2.5 and miss at
// 4. Radii 1 and 3 touch from inside at 2 = 3 - 1, and at 1 the smaller lies wholly within the
// larger.
TEST_F(CylinderPairs, ParallelAxes)
{
    struct parallel_case {
        const char* name;
        double r1, r2, apart;
        vector axis_2;
        int code;
        int lines;
        // The axes are at y = 0 and y = apart. Radii 1 and 3 at 2 apart: the second spans y from
        // -1 to 5 and touches the first at -1. Radii 3 and 1 at 2 apart: the second spans 1 to 3
        // and touches at 3.
        double touching_y;  // root of a touching line (lines == 1)
    };
    const parallel_case cases[] = {
        {"radii 1 and 2, 3 apart: touching from outside", 1, 2, 3.0, z_dir, ISS_code_curves, 1, 1.0},
        {"the same with axes opposite", 1, 2, 3.0, -z_dir, ISS_code_curves, 1, 1.0},
        {"radii 1 and 3, 2 apart: touching from inside", 1, 3, 2.0, z_dir, ISS_code_curves, 1, -1.0},
        {"radii 3 and 1, 2 apart: touching from inside", 3, 1, 2.0, z_dir, ISS_code_curves, 1, 3.0},
        {"radii 1 and 2, 2.5 apart: two lines", 1, 2, 2.5, z_dir, ISS_code_curves, 2, 0.0},
        {"the same with axes opposite", 1, 2, 2.5, -z_dir, ISS_code_curves, 2, 0.0},
        {"radii 1 and 2, 4 apart: nothing", 1, 2, 4.0, z_dir, ISS_code_none, 0, 0.0},
        {"radii 1 and 3, 1 apart: one inside the other", 1, 3, 1.0, z_dir, ISS_code_none, 0, 0.0},
        {"coaxial, equal radii: coincident", 1, 1, 0.0, z_dir, ISS_code_coincident, 0, 0.0},
        {"coaxial, equal radii, opposite axes: coincident", 1, 1, 0.0, -z_dir, ISS_code_coincident, 0, 0.0},
        {"coaxial, different radii: nothing", 1, 2, 0.0, z_dir, ISS_code_none, 0, 0.0},
    };
    for (const parallel_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* first = cylinder({0, 0, 0}, z_dir, c.r1);
        // The 7 along the axis must not count towards the distance. If it did, the coaxial rows
        // would no longer have distance 0.
        node* second = cylinder({0, c.apart, 7}, c.axis_2, c.r2);
        start(first, second);
        int code = -1;
        // The empty string means that the call raised nothing. The code is captured by reference,
        // because the call runs inside the lambda.
        ASSERT_EQ(raised_by([&] { code = ISS__two_cylinders(&lists, &stack, first, second, null_box, DS_temporary); }),
                  "");
        EXPECT_EQ(code, c.code);
        const auto lines = curves();
        ASSERT_EQ(int(lines.size()), c.lines);
        // This covers coincident cylinders as well as separate ones. Coincidence is told by the
        // code alone and leaves no curve or point behind.
        if (c.lines == 0) {
            EXPECT_TRUE(nothing_stored());
            continue;
        }
        expect_on_both(first, second);
        if (c.lines == 1) {
            EXPECT_NEAR(root_of(lines[0]).y, c.touching_y, 1e-12);
            // The second axis is what the row varies: with opposite axes the touching line runs
            // along -z, unlike the transversal lines below, which follow the first axis.
            EXPECT_TRUE(near(direction_of(lines[0]), c.axis_2)) << "a touching line runs along the second axis";
            ASSERT_NE(extra_of(lines[0]), nullptr);
            // Kind 1 in the extra record marks a curve along which the surfaces touch. Transversal
            // lines carry no extra record at all, so it must be tested for null before its kind is
            // read.
            EXPECT_EQ(extra_of(lines[0])->kind, 1);
            continue;
        }
        // From the two circle equations, y = (2.5 * 2.5 + 1 * 1 - 2 * 2) / (2 * 2.5) = 3.25 / 5 =
        // 0.65, and x = sqrt(1 - 0.4225) = 0.7599342 on either side.
        EXPECT_NEAR(root_of(lines[0]).y, 0.65, 1e-12);
        EXPECT_NEAR(root_of(lines[1]).y, 0.65, 1e-12);
        EXPECT_NEAR(std::fabs(root_of(lines[0]).x), 0.7599342, 1e-7);
        // The lines mirror each other in the plane through both axes. Which of them has the
        // positive x is left open, hence the absolute value above.
        EXPECT_NEAR(root_of(lines[0]).x, -root_of(lines[1]).x, 1e-12);
        // These directions hold for the row with opposite axes too, so the second axis has no say
        // in them.
        EXPECT_TRUE(near(direction_of(lines[0]), z_dir)) << "the first runs along the first axis";
        EXPECT_TRUE(near(direction_of(lines[1]), -z_dir)) << "the second against it";
        EXPECT_EQ(extra_of(lines[0]), nullptr);
    }
}

// On the cylinders y * y + z * z = 1 and x * x + z * z = 1 the difference gives x = y or x = -y,
// so the intersection splits into two plane ellipses. They cross each other at (0, 0, 1) and (0,
// 0, -1).
TEST_F(CylinderPairs, CrossingEqualCylindersMeetInTwoEllipses)
{
    node* first = cylinder({0, 0, 0}, x_dir, 1.0);
    node* second = cylinder({0, 0, 0}, y_dir, 1.0);
    start(first, second);
    ASSERT_EQ(ISS__two_cylinders(&lists, &stack, first, second, null_box, DS_temporary), ISS_code_curves);
    const auto ellipses = curves();
    ASSERT_EQ(ellipses.size(), 2u);
    for (node* e : ellipses) {
        ASSERT_EQ(DS_node_type(e), ELLIPSE_nt);
        // In the plane x = y the ellipse reaches (1, 1, 0), at a distance of sqrt(2) from the
        // centre, and (0, 0, 1), at a distance of 1.
        EXPECT_NEAR(reinterpret_cast<ELLIPSE_s*>(e)->major_radius, std::sqrt(2.0), 1e-12);
        EXPECT_NEAR(reinterpret_cast<ELLIPSE_s*>(e)->minor_radius, 1.0, 1e-12);
        ASSERT_NE(extra_of(e), nullptr);
        // The ellipses have an extra record of kind 0, not 1: it lists the two points where they
        // cross, not a touching along the curve. A non-null record is therefore not enough to call
        // a curve touching.
        EXPECT_EQ(extra_of(e)->kind, 0);
        ASSERT_EQ(extra_of(e)->count, 2);
        // The listed items belong to the ellipse that carries them and point back to it, so the
        // two ellipses cannot share one set of items.
        EXPECT_EQ(extra_of(e)->items[0]->curve, e);
        EXPECT_NEAR(std::fabs(extra_of(e)->items[0]->pvec.z), 1.0, 1e-12);
        EXPECT_NEAR(extra_of(e)->items[0]->pvec.z, -extra_of(e)->items[1]->pvec.z, 1e-12);
    }
    // Both ellipses pass through the same two points, and these are filed once for the pair of
    // surfaces, giving 2 and not 4.
    ASSERT_EQ(count(lists.terminator_points), 2);
    EXPECT_NEAR(std::fabs(lists.terminator_points->svec_1->pvec.z), 1.0, 1e-12);
    EXPECT_EQ(lists.terminator_points->side, 0);
    expect_on_both(first, second);

    // Axes at 60 degrees: still two ellipses on both surfaces.
    node* slanted = cylinder({0, 0, 0}, {0.5, std::sqrt(0.75), 0}, 1.0);
    // The lists are started anew for the second pair, since the two ellipses counted below must be
    // those of the slanted cylinder alone.
    start(first, slanted);
    ASSERT_EQ(ISS__two_cylinders(&lists, &stack, first, slanted, null_box, DS_temporary), ISS_code_curves);
    EXPECT_EQ(curves().size(), 2u);
    expect_on_both(first, slanted);
}

TEST_F(CylinderPairs, AxesNotParallelWithoutClosedForm)
{
    struct skew_case {
        const char* name;
        vector p2, a2;
        double r2;
        int code;
        // Counted when the general method is entered, so it shows what was filed before the
        // hand-over. The -1 doubles as the switch that tells the loop to expect no call at all.
        int terminator_points;  // at the general method's call; -1 when it does not run
    };
    // For equal radii r the longer ellipse has the major radius r divided by the cosine of half
    // the angle, here 1 / 1e-5 = 100000. The row expects no such ellipse, yet the two crossing
    // points are still filed for the general method.
    const double nearly_opposite = pi - 2e-5;  // cosine of half the angle 1e-5
    // Here the axes are 2e-9 short of opposite, a hundredth of a percent of the deviation above.
    // The expected count drops from 2 to 0, so no crossing points are filed.
    const double opposite_within_tolerance = pi - 2e-9;
    // Skew axes are judged by the distance between them against the sum of the radii. With unit
    // radii, 2 apart touches, 3 apart misses, and 1 apart cuts in a curve with no closed form
    // here. Axes that cross with radii 1 and 1.5 go the same way, because the split into ellipses
    // needs equal radii.
    const skew_case cases[] = {
        {"skew axes 2 apart, unit radii: touching point", {0, 0, 2}, y_dir, 1.0, ISS_code_points, -1},
        {"skew axes 3 apart: nothing", {0, 0, 3}, y_dir, 1.0, ISS_code_none, -1},
        {"skew axes 1 apart: general method", {0, 0, 1}, y_dir, 1.0, general_answer, 0},
        {"crossing axes, radii 1 and 1.5: general method", {0, 0, 0}, y_dir, 1.5, general_answer, 0},
        {"crossing nearly opposite: general method with the crossing points", {0, 0, 0},
         {std::cos(nearly_opposite), std::sin(nearly_opposite), 0}, 1.0, general_answer, 2},
        {"crossing opposite within tolerance: general method alone", {0, 0, 0},
         {std::cos(opposite_within_tolerance), std::sin(opposite_within_tolerance), 0}, 1.0, general_answer, 0},
    };
    for (const skew_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* first = cylinder({0, 0, 0}, x_dir, 1.0);
        node* second = cylinder(c.p2, c.a2, c.r2);
        start(first, second);
        int code = -1;
        ASSERT_EQ(raised_by([&] { code = ISS__two_cylinders(&lists, &stack, first, second, null_box, DS_temporary); }),
                  "");
        EXPECT_EQ(code, c.code);
        if (c.terminator_points < 0) {
            EXPECT_TRUE(general_calls().empty());
            if (code == ISS_code_points) {
                ASSERT_EQ(count(lists.isolated_points), 1);
                // The axes lie at z = 0 and z = 2, and both radii are 1, so the contact is
                // halfway, at z = 1. Both surface points must name that same position.
                EXPECT_TRUE(near(lists.isolated_points->svec_1->pvec, {0, 0, 1}));
                EXPECT_TRUE(near(lists.isolated_points->svec_2->pvec, {0, 0, 1}));
            } else {
                EXPECT_TRUE(nothing_stored());
            }
            continue;
        }
        ASSERT_EQ(general_calls().size(), 1u);
        EXPECT_FALSE(general_calls()[0].has_record) << "two cylinders hand on no record";
        EXPECT_EQ(general_calls()[0].terminator_points, c.terminator_points);
        // No half-built closed-form curve may be left in the list when the general method takes
        // over.
        EXPECT_EQ(lists.result_curves, nullptr);
    }
}

// Let d be the distance of the sphere's centre from the axis and R its radius, with a cylinder
// radius of 1. Touching from outside means d = 1 + R (3 = 1 + 2), from inside d + R = 1 (0.5 +
// 0.5), and touching the far side R = d + 1 (1.5 = 0.5 + 1). The centre's height does not matter.
TEST_F(CylinderPairs, CylinderAgainstSphere)
{
    struct sphere_case {
        const char* name;
        vector centre;
        double radius;
        int code;
        // The flag decides which checks the loop makes: -1 selects the closed-form results, 0 or 1
        // the call of the general method. A new row that goes to the general method needs both
        // numbers filled in.
        int flag, state;  // of the general method's record; -1 when it does not run
    };
    // The last three rows differ in how far the sphere reaches. With d = 0.5, R = 3 exceeds d + 1
    // and the whole cylinder section lies inside. With d = 1.5, R = 1 falls short of the axis;
    // with d = 0.5 it goes beyond the axis but not as far as 1.5.
    const sphere_case cases[] = {
        {"on the axis, larger: two circles", {0, 0, 3}, 2.0, ISS_code_curves, -1, -1},
        {"on the axis, equal: the touching equator", {0, 0, 3}, 1.0, ISS_code_curves, -1, -1},
        {"on the axis, smaller: nothing", {0, 0, 3}, 0.5, ISS_code_none, -1, -1},
        {"outside at rc + Rs: touching point", {3, 0, 1}, 2.0, ISS_code_points, -1, -1},
        {"outside beyond reach: nothing", {4, 0, 1}, 2.0, ISS_code_none, -1, -1},
        {"inside touching from inside", {0.5, 0, 1}, 0.5, ISS_code_points, -1, -1},
        {"inside without contact", {0.2, 0, 1}, 0.3, ISS_code_none, -1, -1},
        {"enclosing the section, touching the far side", {0.5, 0, 1}, 1.5, general_answer, 0, 3},
        {"the cylinder passes through the sphere", {0.5, 0, 1}, 3.0, general_answer, 1, 4},
        {"cutting, clear of the axis", {1.5, 0, 1}, 1.0, general_answer, 1, 1},
        {"cutting, reaching the axis", {0.5, 0, 1}, 1.0, general_answer, 1, 1},
    };
    node* tube = cylinder({0, 0, 0}, z_dir, 1.0);
    for (const sphere_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* ball = sphere(c.centre, c.radius);
        start(tube, ball);
        int code = -1;
        ASSERT_EQ(raised_by([&] { code = ISS__cylinder_sphere(&lists, &stack, tube, ball, null_box, DS_temporary); }),
                  "");
        EXPECT_EQ(code, c.code);
        if (c.flag >= 0) {
            ASSERT_EQ(general_calls().size(), 1u);
            EXPECT_TRUE(general_calls()[0].has_record);
            EXPECT_EQ(general_calls()[0].flag, c.flag);
            EXPECT_EQ(general_calls()[0].state, c.state);
            // State 3 is the touching on the far side. The contact is filed as a terminator point
            // before the general method runs, because other parts of the intersection may meet
            // there.
            EXPECT_EQ(general_calls()[0].terminator_points, c.state == 3 ? 1 : 0);
            if (c.state == 3) {
                // The centre is at x = 0.5 and the radius is 1.5, so the sphere reaches x = 0.5 -
                // 1.5 = -1, which is on the cylinder opposite the centre.
                EXPECT_TRUE(near(lists.terminator_points->svec_1->pvec, {-1, 0, 1}));
            }
            continue;
        }
        EXPECT_TRUE(general_calls().empty());
        if (code == ISS_code_none) {
            EXPECT_TRUE(nothing_stored());
        } else if (code == ISS_code_points) {
            ASSERT_EQ(count(lists.isolated_points), 1);
            // Both touching rows meet at the same place: 3 - 2 = 1 from outside and 0.5 + 0.5 = 1
            // from inside, at the height of the sphere's centre.
            EXPECT_TRUE(near(lists.isolated_points->svec_1->pvec, {1, 0, 1}));
            EXPECT_TRUE(near(lists.isolated_points->svec_2->pvec, {1, 0, 1}));
        } else {
            expect_on_both(tube, ball);
        }
    }
}

TEST_F(CylinderPairs, SphereOnTheAxisCircles)
{
    node* tube = cylinder({0, 0, 0}, z_dir, 1.0);
    node* ball = sphere({0, 0, 0}, 2.0);
    start(tube, ball);
    ASSERT_EQ(ISS__cylinder_sphere(&lists, &stack, tube, ball, null_box, DS_temporary), ISS_code_curves);
    const auto circles = curves();
    ASSERT_EQ(circles.size(), 2u);
    // A sphere of radius 2 cuts a coaxial cylinder of radius 1 at the heights sqrt(4 - 1) =
    // 1.7320508 above and below its centre. The circles have the cylinder's radius.
    EXPECT_TRUE(near(centre_of(circles[0]), {0, 0, 1.7320508}));
    EXPECT_TRUE(near(normal_of(circles[0]), -z_dir)) << "the upper circle first, normal against the axis";
    EXPECT_TRUE(near(centre_of(circles[1]), {0, 0, -1.7320508}));
    EXPECT_TRUE(near(normal_of(circles[1]), z_dir));
    EXPECT_NEAR(radius_of(circles[0]), 1.0, 1e-12);

    // With equal radii both heights shrink to 0 and the two circles fall together. They must come
    // out as one circle of kind 1 at the sphere's centre, not as two coincident ones.
    node* equal = sphere({0, 0, 5}, 1.0);
    start(tube, equal);
    ASSERT_EQ(ISS__cylinder_sphere(&lists, &stack, tube, equal, null_box, DS_temporary), ISS_code_curves);
    ASSERT_EQ(curves().size(), 1u);
    EXPECT_TRUE(near(centre_of(curves()[0]), {0, 0, 5}));
    ASSERT_NE(extra_of(curves()[0]), nullptr);
    EXPECT_EQ(extra_of(curves()[0])->kind, 1);
}
