// The routines shared by the handlers of surfaces of revolution and swept
// surfaces: coinciding axes, circles from meridian crossings (a crossing on
// the axis a point pair, not a circle of radius 0), coaxial surfaces,
// lines from section crossings and parallel sweeps; and the fall-back's
// road to the general method.
#include "tests/kernel/intersect/iss_special_fixture.h"
#include "kernel/intersect/icc.h"
#include "kernel/intersect/ics.h"

#include <cmath>

using SharedRoutines = SpecialPairs;

// Two axes coincide when they are the same line in space: the points may differ along it and the
// directions may be opposite. Offset and tilt are tested separately, since either is enough to
// part them.
TEST_F(SharedRoutines, AxesCoincide)
{
    struct axes_case {
        const char* name;
        vector p2, d2;
        bool coincide;
    };
    // The offset rows bracket the tolerance RES_linear, 0.5e-8 within it and 2e-8 beyond. In the
    // tilted row the second point lies on the first axis, so the direction alone makes the answer
    // false.
    const axes_case cases[] = {
        {"one axis through another of its points", {0, 0, 7}, z_dir, true},
        {"opposite directions", {0, 0, -3}, -z_dir, true},
        {"a component of 5e-19 counts as 0", {0, 0, 2}, {5e-19, 0, 1}, true},
        {"offset by half RES_linear", {0.5e-8, 0, 0}, z_dir, true},
        {"offset by twice RES_linear", {2e-8, 0, 0}, z_dir, false},
        {"tilted by 1e-6 rad", {0, 0, 0}, {1e-6, 0, 1}, false},
    };
    for (const axes_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows give directions such as (1e-6, 0, 1), whose length is not exactly 1, so they
        // are normalised before the call.
        EXPECT_EQ(ISS__axes_coincide({0, 0, 1}, z_dir, c.p2, MAT_normalise(c.d2)), c.coincide);
    }
}

namespace {
// A spun surface of the profile line from p to q about the z axis.
node* spun_line(vector p, vector q)
{
    // The line's direction is made a unit vector, so its parameter measures length from p. The
    // points p and q must differ, as a zero vector has no direction.
    node* profile = as_node(GDS_create_line(p, MAT_normalise(q - p), DS_temporary));
    // Because the parameter is a length, the range from 0 to this value cuts the endless line down
    // to the piece from p to q. From (0.5, 0, 0) to (1.5, 0, 2) it is sqrt(1 + 4), about 2.236.
    const double length = std::sqrt(dot(q - p, q - p));
    return as_node(
        GDS_create_spun_surf(profile, {0, 0, 0}, z_dir, 0.0, length, {1, 0, 0}, '+', DS_temporary));
}
}  // namespace

TEST_F(SharedRoutines, CirclesFromMeridianCrossings)
{
    node* tube = cylinder({0, 0, 0}, z_dir, 1.0);
    // The profile's radius grows from 0.5 at z = 0 to 1.5 at z = 2, so it equals the cylinder's
    // radius at z = 1. The crossing (1, 0, 1) in the rows below is therefore a true common point.
    node* spun = spun_line({0.5, 0, 0}, {1.5, 0, 2});
    struct crossing_case {
        const char* name;
        std::vector<vector> points;
        std::vector<int> kinds;
        int code;
        int circles;
        int points_on_axis;
        int touching_circles;
    };
    // The crossings are written down by hand, not computed, so the points on the axis need not lie
    // on either surface. What counts is the distance from the axis: 0 gives a point pair, anything
    // else a circle. Of the kinds used here, 0 makes the circle a touching one, while 2 and 3 do
    // not.
    const crossing_case cases[] = {
        {"a crossing on the axis is a point pair", {{0, 0, 1}}, {3}, ISS_code_points, 0, 1, 0},
        {"two crossings on the axis within RES_linear are one pair", {{0, 0, 1}, {0.5e-8, 0, 1}}, {3, 3},
         ISS_code_points, 0, 1, 0},
        {"a transversal crossing is a circle", {{1, 0, 1}}, {2}, ISS_code_curves, 1, 0, 0},
        {"a touching crossing is a touching circle", {{1, 0, 1}}, {0}, ISS_code_curves, 1, 0, 1},
        {"a circle and an axis point", {{1, 0, 1}, {0, 0, 3}}, {3, 2}, ISS_code_curves_points, 1, 1, 0},
        {"no crossings", {}, {}, ISS_code_none, 0, 0, 0},
    };
    for (const crossing_case& c : cases) {
        SCOPED_TRACE(c.name);
        start(tube, spun);
        std::vector<cvec> cvecs;
        std::vector<ICC_result> items(c.points.size());
        // The items below keep the addresses of these elements, so the vector must not move them.
        // All cvecs are in place before the first address is taken.
        cvecs.reserve(c.points.size());
        for (std::size_t i = 0; i < c.points.size(); ++i) cvecs.push_back({nullptr, c.points[i], NULL_DOUBLE});
        for (std::size_t i = 0; i < items.size(); ++i) {
            // The results are chained through their next pointers and the last one ends the chain
            // with null. The items vector already has its full size, so the address of the
            // following element is valid before that element is filled.
            items[i] = ICC_result{&cvecs[i], &cvecs[i], 0, 0, 0, c.kinds[i], i + 1 < items.size() ? &items[i + 1] : nullptr};
        }
        bool handled = false;
        int code = -1;
        ASSERT_EQ(raised_by([&] {
                      // An empty vector's data() need not be null, so the empty chain is passed as
                      // an explicit null.
                      code = ISS__circles_from_profile_points(&handled, &lists, &stack,
                                                              items.empty() ? nullptr : items.data(), tube, spun,
                                                              DS_temporary);
                  }),
                  "");
        // Handled must be true even with no crossings: an empty chain is a complete answer with
        // code none, not a refusal.
        EXPECT_TRUE(handled);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(int(curves().size()), c.circles);
        EXPECT_EQ(count(lists.isolated_points), c.points_on_axis);
        if (c.points_on_axis > 0) {
            // Points on the axis are filed with side 5, which sets them apart from the side 0
            // given to the crossing points of two cylinders.
            EXPECT_EQ(lists.isolated_points->side, 5);
        }
        int touching = 0;
        for (node* circle : curves()) {
            // The rows have one crossing off the axis, (1, 0, 1). Its distance from the axis gives
            // the radius 1, and its foot on the axis gives the centre (0, 0, 1).
            EXPECT_NEAR(radius_of(circle), 1.0, 1e-12);
            EXPECT_TRUE(near(centre_of(circle), {0, 0, 1}));
            if (extra_of(circle) != nullptr && extra_of(circle)->kind == 1) ++touching;
        }
        EXPECT_EQ(touching, c.touching_circles);
    }
}

TEST_F(SharedRoutines, CoaxialCylinderAndSpunSurface)
{
    node* tube = cylinder({0, 0, 0}, z_dir, 1.0);
    struct coaxial_case {
        const char* name;
        vector from, to;
        int code;
    };
    // The cylinder's meridian is the line x = 1. A profile at x = 2 never reaches it, one at x = 1
    // lies on it, and the one from x = 0.5 to 1.5 crosses it halfway, at z = 1.
    const coaxial_case cases[] = {
        {"meridians apart", {2, 0, -1}, {2, 0, 3}, ISS_code_none},
        {"identical meridians", {1, 0, -1}, {1, 0, 3}, ISS_code_coincident},
        {"meridians crossing once", {0.5, 0, 0}, {1.5, 0, 2}, ISS_code_curves},
    };
    for (const coaxial_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* spun = spun_line(c.from, c.to);
        start(tube, spun);
        int code = -1;
        RUN_FAILING_ON_RAISE([&] { code = ISS__coaxial_surfaces(&lists, &stack, tube, spun, null_box, DS_temporary); },
                       "ISS__process_sings");
        EXPECT_EQ(code, c.code);
        if (code == ISS_code_curves) {
            ASSERT_EQ(curves().size(), 1u);
            EXPECT_NEAR(radius_of(curves()[0]), 1.0, 1e-9);
            EXPECT_NEAR(centre_of(curves()[0]).z, 1.0, 1e-9);
        } else {
            // Identical meridians give no curves either, so a caller has to tell coincidence from
            // a miss by the code.
            EXPECT_EQ(lists.result_curves, nullptr);
        }
    }
}

TEST_F(SharedRoutines, LinesAlongTheSweepFromCrossingKinds)
{
    node* tube = cylinder({0, 0, 0}, z_dir, 1.0);
    // The plane y = 1 touches the unit cylinder along the line through (0, 1, 0), so both touching
    // kinds describe a real contact.
    node* wall = plane({0, 1, 0}, y_dir);
    struct kind_case {
        const char* name;
        int kind;
        bool handled;
        int touching;
    };
    const kind_case cases[] = {
        {"touching from the front", ICS_touch_front, true, 1},
        {"touching from the back", ICS_touch_back, true, 1},
        {"a coincidence beginning is not handled", ICS_coi_begins_from_front, false, 0},
    };
    for (const kind_case& c : cases) {
        SCOPED_TRACE(c.name);
        start(tube, wall);
        cvec on_curve{nullptr, {0, 1, 0}, NULL_DOUBLE};
        svec on_wall = at(wall, {0, 1, 0});
        // The hit is a chain of one and is made up by hand, so the same point can be given
        // different kinds and the outcome depends on the kind alone.
        ICS_results hit{&on_curve, &on_wall, c.kind, 0, nullptr, nullptr};
        // Set to the opposite of the expected value, so the check can pass only if the routine
        // writes the flag itself.
        bool handled = !c.handled;
        int code = -1;
        ASSERT_EQ(raised_by([&] {
                      code = ISS__lines_along_sweep(&handled, &lists, &hit, z_dir, tube, wall, DS_temporary);
                  }),
                  "");
        EXPECT_EQ(handled, c.handled);
        // An unhandled crossing also returns the code none. The flag must therefore be read before
        // the code, or a refusal would pass for surfaces that do not meet.
        EXPECT_EQ(code, c.touching > 0 ? ISS_code_curves : ISS_code_none);
        ASSERT_EQ(int(curves().size()), c.touching);
        if (c.touching > 0) {
            EXPECT_EQ(extra_of(curves()[0])->kind, 1);
            EXPECT_TRUE(near(direction_of(curves()[0]), z_dir));
        }
    }
    // A transversal crossing runs along the normals' cross product.
    node* cutting = plane({0, 0.5, 0}, y_dir);
    start(tube, cutting);
    // The point satisfies 0.75 + 0.25 = 1, so it is on the cylinder as well as on the plane y =
    // 0.5.
    cvec on_curve{nullptr, {std::sqrt(0.75), 0.5, 0}, NULL_DOUBLE};
    svec on_wall = at(cutting, on_curve.pvec);
    ICS_results hit{&on_curve, &on_wall, ICS_front_to_back, 0, nullptr, nullptr};
    bool handled = false;
    ASSERT_EQ(ISS__lines_along_sweep(&handled, &lists, &hit, z_dir, tube, cutting, DS_temporary), ISS_code_curves);
    EXPECT_TRUE(handled);
    ASSERT_EQ(curves().size(), 1u);
    EXPECT_EQ(extra_of(curves()[0]), nullptr);
    // The normals there are (sqrt(0.75), 0.5, 0) and (0, 1, 0), and their cross product points
    // along z. Its sign depends on the order of the surfaces, so the size alone is checked.
    EXPECT_NEAR(std::fabs(direction_of(curves()[0]).z), 1.0, 1e-12);
    expect_on_both(tube, cutting);
}

// Section crossings: an unclassified crossing gives a touching line only
// where the normals are parallel; one where they cross is left unhandled.
TEST_F(SharedRoutines, LinesFromSectionCrossingKinds)
{
    node* tube = cylinder({0, 0, 0}, z_dir, 1.0);
    struct section_case {
        const char* name;
        double offset;
        int kind;
        bool handled;
        int lines;
        bool touching;
    };
    // Kind 4 appears at both offsets to show that the normals decide. At offset 1 the point is (0,
    // 1, 0) and both normals lie along y, which gives a touching line. At offset 0.5 they are at
    // an angle, and the crossing is refused.
    const section_case cases[] = {
        {"touching kind", 1.0, 0, true, 1, true},
        {"crossing kind", 0.5, 2, true, 1, false},
        {"unclassified where the normals are parallel", 1.0, 4, true, 1, true},
        {"unclassified where the surfaces cross", 0.5, 4, false, 0, false},
    };
    for (const section_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* wall = plane({0, c.offset, 0}, y_dir);
        start(tube, wall);
        // The point is where the plane y = offset meets the unit circle. The offset must not
        // exceed 1 in size, or the square root would not be a number.
        cvec on_section{nullptr, {std::sqrt(1.0 - c.offset * c.offset), c.offset, 0}, NULL_DOUBLE};
        ICC_result crossing{&on_section, &on_section, 0, 0, 0, c.kind, nullptr};
        bool handled = !c.handled;
        int code = -1;
        ASSERT_EQ(raised_by([&] {
                      code = ISS__lines_from_section_points(&handled, &lists, &crossing, z_dir, tube, wall,
                                                            DS_temporary);
                  }),
                  "");
        EXPECT_EQ(handled, c.handled);
        EXPECT_EQ(code, c.lines > 0 ? ISS_code_curves : ISS_code_none);
        ASSERT_EQ(int(curves().size()), c.lines);
        if (c.lines > 0) {
            // An absent extra record and one of another kind both count as not touching, and the
            // null test comes first so that the kind is never read through a null pointer.
            EXPECT_EQ(extra_of(curves()[0]) != nullptr && extra_of(curves()[0])->kind == 1, c.touching);
            EXPECT_NEAR(std::fabs(direction_of(curves()[0]).z), 1.0, 1e-12);
        }
    }
}

TEST_F(SharedRoutines, ParallelSweepsWhoseSectionsTouch)
{
    // The unit circle and the line y = 1 touch at (0, 1, 0). Both are swept along z, so that one
    // contact of the sections becomes one line of contact of the surfaces.
    node* circle_section = circle({0, 0, 0}, z_dir, 1.0);
    node* line_section = line({0, 1, 0}, x_dir);
    node* round = as_node(GDS_create_swept_surf(circle_section, z_dir, '+', DS_temporary));
    node* flat = as_node(GDS_create_swept_surf(line_section, z_dir, '+', DS_temporary));
    start(round, flat);
    int code = -1;
    RUN_FAILING_ON_RAISE([&] { code = ISS__parallel_sweeps(&lists, &stack, round, flat, 1, null_box, DS_temporary); },
                   "ISS__process_sings", "ICS__general");
    EXPECT_EQ(code, ISS_code_curves);
    ASSERT_EQ(curves().size(), 1u);
    EXPECT_EQ(DS_node_type(curves()[0]), LINE_nt);
    ASSERT_NE(extra_of(curves()[0]), nullptr);
    EXPECT_EQ(extra_of(curves()[0])->kind, 1);
    // The root may be off by 1e-6, because a contact is poorly located along the touching
    // direction: the circle leaves the line by about x * x / 2, which at x = 1e-6 is just 5e-13.
    EXPECT_TRUE(near(root_of(curves()[0]), {0, 1, 0}, 1e-6));
}

// The fall-back lists the singular points of both surfaces before the
// general method runs.
TEST_F(SharedRoutines, FallBackListsSingularPointsFirst)
{
    node* p = plane({0, 0, 0}, z_dir);
    // The cone has radius 1 at the plane and a half angle of pi / 4, so its apex is 1 / tan(pi /
    // 4) = 1 away from the plane and is not a point of the intersection.
    node* k = cone({0, 0, 0}, z_dir, 1.0, pi / 4);
    start(p, k);
    int code = -1;
    RUN_FAILING_ON_RAISE([&] { code = ISS__fall_back_to_general(&lists, &stack, p, k, null_box, DS_temporary); },
                   "ISS__process_sings");
    EXPECT_EQ(code, general_answer);
    ASSERT_EQ(general_calls().size(), 1u);
    // The hand-over carries flag 0 with state 4, whereas the cylinder that passes through a sphere
    // hands over flag 1 with the same state. The two numbers therefore have to be checked
    // together.
    EXPECT_EQ(general_calls()[0].flag, 0);
    EXPECT_EQ(general_calls()[0].state, 4);
}
