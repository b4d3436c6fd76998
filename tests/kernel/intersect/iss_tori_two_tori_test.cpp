// Two tori: coaxial tori (touching and crossing tube circles, equal tubes
// within the tolerance), parallel axes in one equatorial plane (touching
// equators, a shared tube circle from outside and inside, the four-branch
// point), meeting axes (the shared tube circle with singular points and
// tangent singularities) and perpendicular axes (equator circles, in either
// order of the tori).
#include "tests/kernel/intersect/iss_tori_fixture.h"

#include <cmath>
#include <string>

using TwoTori = ToriPairs;

namespace {
struct expected_circle {
    double radius;
    vector centre;
};
}  // namespace

// On a common axis the tori reduce to their tube sections in a half-plane, two circles whose
// common points sweep out the result. The cases on either side of the tolerance matter most: 2e-8
// apart must still give two circles, a gap of 1e-6 must give nothing, and axes 0.5e-8 apart must
// count as one.
TEST_F(TwoTori, CoaxialTori)
{
    struct coaxial_case {
        const char* name;
        double major_1, minor_1, major_2, minor_2;
        vector centre_2;
        int code;
        std::vector<expected_circle> circles;
        std::vector<vector> axis_points;
        bool touching;
        // Loosened only for the axes 0.5e-8 apart: a circle about one axis is off the other torus
        // by up to that much, more than 1e-9.
        double on_surfaces = 1e-9;  // how near the circles lie to both tori
    };
    const double s2 = std::sqrt(2.0), s3 = std::sqrt(3.0);
    // Nearly equal tubes show why the crossing cannot be taken as halfway between the centres.
    // With d = 1.2e-8 and minor radii 1 and 1 + 5e-9, the height is (d^2 + r1^2 - r2^2) / (2d),
    // about -1e-8 / 2.4e-8 = -0.4166667, and the circles lie sqrt(1 - 0.1736) = 0.9090593 either
    // side of the spine radius 3.
    const coaxial_case cases[] = {
        {"concentric crossing tubes", 2, 1.5, 3, 1.5, {0, 0, 0}, ISS_code_curves, {{2.5, {0, 0, s2}}, {2.5, {0, 0, -s2}}}, {}, false},
        {"equal tori 0.5 apart", 3, 1, 3, 1, {0, 0, 0.5}, ISS_code_curves,
         {{3.9682458, {0, 0, 0.25}}, {2.0317542, {0, 0, 0.25}}}, {}, false},
        {"equal tori 2e-8 apart are not coincident", 3, 1, 3, 1, {0, 0, 2e-8}, ISS_code_curves,
         {{4.0, {0, 0, 1e-8}}, {2.0, {0, 0, 1e-8}}}, {}, false},
        {"tubes equal within the tolerance touching inside within it", 3, 1, 3, 1 + 5e-9, {0, 0, 1.2e-8},
         ISS_code_curves, {{3.9090593, {0, 0, -0.4166667}}, {2.0909407, {0, 0, -0.4166667}}}, {}, false},
        {"tubes touching from outside", 2, 1, 4, 1, {0, 0, 0}, ISS_code_curves, {{3.0, {0, 0, 0}}}, {}, true},
        {"equal tori on one centre", 3, 1, 3, 1, {0, 0, 0}, ISS_code_coincident, {}, {}, false},
        {"spindle and lemon cross on the axis", 0.5, 1, -0.5, 1, {0, 0, 0}, ISS_code_points, {},
         {{0, 0, s3 / 2}, {0, 0, -s3 / 2}}, false},
        {"tubes 1e-6 apart from outside", 2, 1, 4.000001, 1, {0, 0, 0}, ISS_code_none, {}, {}, false},
        {"lemons touching beyond the axis", -0.5, 1, -0.5, 1, {0, 0, 2}, ISS_code_none, {}, {}, false},
        {"axes 0.5e-8 apart count as one", 3, 1, 3, 1, {0.5e-8, 0, 0.5}, ISS_code_curves,
         {{3.9682458, {0, 0, 0.25}}, {2.0317542, {0, 0, 0.25}}}, {}, false, 1e-8},
    };
    for (const coaxial_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* t1 = torus({0, 0, 0}, z_dir, c.major_1, c.minor_1);
        node* t2 = torus(c.centre_2, z_dir, c.major_2, c.minor_2);
        start(t1, t2);
        int code = -1;
        ASSERT_EQ(raised_by([&] { code = ISS__two_tori(&lists, &stack, t1, t2, null_box, DS_temporary); }), "");
        EXPECT_EQ(code, c.code);
        EXPECT_TRUE(torus_general_calls().empty());
        const auto circles = circles_by_radius();
        ASSERT_EQ(circles.size(), c.circles.size());
        for (std::size_t i = 0; i < circles.size(); ++i) {
            EXPECT_NEAR(radius_of(circles[i]), c.circles[i].radius, 1e-6) << "circle " << i;
            EXPECT_TRUE(near(centre_of(circles[i]), c.circles[i].centre, 1e-6)) << "circle " << i;
            EXPECT_NEAR(std::fabs(normal_of(circles[i]).z), 1.0, 1e-12) << "circle " << i;
            const ISS_extra* extra = extra_of(circles[i]);
            EXPECT_EQ(extra != nullptr && extra->kind == 1, c.touching) << "circle " << i;
        }
        // Heights differ only for the concentric crossing tubes. The other pairs of circles share
        // one plane and their relative direction is not checked.
        if (c.circles.size() == 2 && c.circles[0].centre.z != c.circles[1].centre.z) {
            EXPECT_LT(dot(normal_of(circles[0]), normal_of(circles[1])), 0.0) << "crossing circles run opposite ways";
        }
        const auto points = points_of(lists.isolated_points);
        ASSERT_EQ(points.size(), c.axis_points.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            // Side 3 marks a point singular on both tori. The sections of spindle and lemon are
            // centred 0.5 either side of the axis, so they cross on it at height sqrt(1 - 0.25) =
            // s3 / 2, a pole of both.
            EXPECT_EQ(points[i].side, 3);
            EXPECT_TRUE(near(points[i].on_1, c.axis_points[i], 1e-9));
        }
        if (code == ISS_code_none || code == ISS_code_coincident) {
            EXPECT_TRUE(nothing_stored());
        }
        expect_on_both(t1, t2, c.on_surfaces);
    }
}

// Both spines lie in the plane z = 0, so the distance between the centres decides the case. Where
// the spines touch and the tubes are equal, the tori share a tube circle in the plane y = 0; where
// only the outer equators touch, a single isolated point is left.
TEST_F(TwoTori, ParallelAxesInOneEquatorialPlane)
{
    struct parallel_case {
        const char* name;
        double major_1, minor_1;
        vector centre_2;
        double major_2, minor_2;
        int code;             // general_answer when the general method runs
        vector circle_centre; // of the one circle, when there is one
        std::vector<vector> terminators;
        std::vector<int> sides;
        std::vector<vector> isolated;
    };
    const double s3 = std::sqrt(3.0);
    // The spines touch outside when the centres are 3 + 3 = 6 apart, and inside when they are 3 -
    // 2 = 1 apart. The lemon about x = 2 has only the part of the shared circle with x >= 2, so
    // its own poles are the terminators. The spindle's poles at x = 0 are on that circle but off
    // the lemon, and are not listed.
    const parallel_case cases[] = {
        {"equal rings, spines touching outside", 3, 1, {6, 0, 0}, 3, 1, general_answer, {3, 0, 0},
         {{3, 0, 1}, {3, 0, -1}}, {0, 0}, {}},
        {"outer equators touching", 3, 1, {8, 0, 0}, 3, 1, ISS_code_points, {}, {}, {}, {{4, 0, 0}}},
        {"outer equators 1e-6 apart", 3, 1, {8 + 1e-6, 0, 0}, 3, 1, ISS_code_none, {}, {}, {}, {}},
        {"spines touching inside, with the four-branch point", 3, 1, {1, 0, 0}, 2, 1, general_answer, {3, 0, 0},
         {{3, 0, 1}, {3, 0, -1}, {-2, 0, 0}}, {0, 0, 0}, {}},
        {"spindle and lemon touching outside", 1, 2, {2, 0, 0}, -1, 2, ISS_code_curves, {1, 0, 0},
         {{2, 0, s3}, {2, 0, -s3}}, {2, 2}, {}},
        {"two lemons whose equators touch", -1, 2, {2, 0, 0}, -1, 2, ISS_code_points, {}, {}, {}, {{1, 0, 0}}},
    };
    for (const parallel_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* t1 = torus({0, 0, 0}, z_dir, c.major_1, c.minor_1);
        node* t2 = torus(c.centre_2, z_dir, c.major_2, c.minor_2);
        start(t1, t2);
        int code = -1;
        ASSERT_EQ(raised_by([&] { code = ISS__two_tori(&lists, &stack, t1, t2, null_box, DS_temporary); }), "");
        EXPECT_EQ(code, c.code);
        const auto circles = curves();
        // The table has no flag for a circle: one is expected when the case lists terminators or
        // its code is ISS_code_curves. A new case with a circle has to meet one of these.
        if (c.terminators.empty() && c.code != ISS_code_curves) {
            EXPECT_TRUE(circles.empty());
        } else {
            ASSERT_EQ(circles.size(), 1u);
            EXPECT_TRUE(near(centre_of(circles[0]), c.circle_centre));
            EXPECT_NEAR(std::fabs(normal_of(circles[0]).y), 1.0, 1e-12);
            ASSERT_NE(extra_of(circles[0]), nullptr);
            EXPECT_EQ(extra_of(circles[0])->kind, 1);
            expect_marks_on_circle(circles[0]);
        }
        const auto terminators = points_of(lists.terminator_points);
        ASSERT_EQ(terminators.size(), c.terminators.size());
        for (std::size_t i = 0; i < c.terminators.size(); ++i) {
            const int k = pair_at(terminators, c.terminators[i]);
            ASSERT_GE(k, 0) << "terminator " << i;
            EXPECT_EQ(terminators[k].side, c.sides[i]) << "terminator " << i;
        }
        const auto isolated = points_of(lists.isolated_points);
        ASSERT_EQ(isolated.size(), c.isolated.size());
        for (std::size_t i = 0; i < isolated.size(); ++i) {
            EXPECT_TRUE(near(isolated[i].on_1, c.isolated[i]));
            EXPECT_EQ(isolated[i].side, 0);
        }
        if (code == ISS_code_none) {
            EXPECT_TRUE(nothing_stored());
        }
        if (c.code == general_answer) {
            ASSERT_EQ(torus_general_calls().size(), 1u);
            // The top and bottom of the circle are tangent singularities
            // whose two branches each were found.
            EXPECT_EQ(torus_general_calls()[0].state, 3);
            EXPECT_GE(torus_general_calls()[0].known_terminators, 2);
        } else {
            EXPECT_TRUE(torus_general_calls().empty());
        }
        expect_pairs_on_surfaces(lists.terminator_points);
        expect_on_both(t1, t2);
    }
}

// At (-2, 0, 0) the first torus's inner equator touches the second's outer one. To second order
// the surfaces meet there where z^2 = y^2 / 12, two crossing lines and so four branches, which
// makes 2 + 2 + 4 = 8.
TEST_F(TwoTori, FourBranchPointCarriesFourBranches)
{
    node* t1 = torus({0, 0, 0}, z_dir, 3, 1);
    node* t2 = torus({1, 0, 0}, z_dir, 2, 1);
    start(t1, t2);
    ASSERT_EQ(raised_by([&] { ISS__two_tori(&lists, &stack, t1, t2, null_box, DS_temporary); }), "");
    ASSERT_EQ(torus_general_calls().size(), 1u);
    // Two tangent singularities of two branches each and the four-branch
    // point.
    EXPECT_EQ(torus_general_calls()[0].known_terminators, 3);
    EXPECT_EQ(torus_general_calls()[0].branches, 8);
}

// ISS__two_tori answers coincident for equal coaxial tori, so this branch is reached by calling
// tangent_circle2 directly. It must report the case once, still return the coincident code and
// store nothing. The capture has to exist before the call to count the report.
TEST_F(TwoTori, TwoHornToriTouchingInsideAreCoincident)
{
    node* t1 = torus({0, 0, 0}, z_dir, 1, 1);
    node* t2 = torus({0, 0, 0}, z_dir, 1, 1);
    start(t1, t2);
    report_capture reports;
    int code = -1;
    ASSERT_EQ(raised_by([&] { code = tangent_circle2(&lists, &stack, t1, t2, null_box, DS_temporary, x_dir); }), "");
    EXPECT_EQ(code, ISS_code_coincident);
    EXPECT_EQ(count_of(reports, "Coincident tori. Case should have been found previously"), 1);
    EXPECT_TRUE(nothing_stored());
}

// The spines touch at one point with the common tangent y, and the tubes are equal, so both tori
// contain the tube circle there in the plane y = 0. Singular points on it come from poles or horn
// centres; tangent singularities are the side-0 points where further branches leave it.
TEST_F(TwoTori, MeetingAxesShareATubeCircle)
{
    struct meeting_case {
        const char* name;
        double major_1, minor_1;
        vector centre_2, axis_2;
        double major_2, minor_2;
        int code;
        vector circle_centre;
        double radius;
        std::vector<vector> singular;  // singular points on the circle, with their sides
        std::vector<int> sides;
        int tangent_singularities;
        int state;  // of the record handed on; -2 not looked at
    };
    const double h = 1.0 / std::sqrt(2.0), s3 = std::sqrt(3.0);
    // For the horn and spindle, the spindle's poles are sqrt(4 - 2) = sqrt(2) along (h, 0, h) from
    // (1, 0, 1), at (2, 0, 2) and (0, 0, 0). The origin is the horn centre as well, so its side is
    // 3; the other pole has side 2. A cosine of 5e-12 between the axes must give the same result
    // as exactly perpendicular ones.
    const meeting_case cases[] = {
        {"two rings", 3, 1, {3, 0, 3}, x_dir, 3, 1, general_answer, {3, 0, 0}, 1, {}, {}, 2, 3},
        {"two rings, axes at a cosine of 5e-12", 3, 1, {3, 0, 3}, MAT_normalise({1, 0, 5e-12}), 3, 1, general_answer,
         {3, 0, 0}, 1, {}, {}, 2, 3},
        {"a ring and a horn", 3, 1, {3, 0, 1}, x_dir, 1, 1, general_answer, {3, 0, 0}, 1, {{3, 0, 1}}, {2}, 2, 3},
        {"a horn and a spindle with a pole at the horn centre", 2, 2, {1, 0, 1}, {h, 0, h}, std::sqrt(2.0), 2,
         general_answer, {2, 0, 0}, 2, {{0, 0, 0}, {2, 0, 2}}, {3, 2}, 2, -2},
        {"a lemon with both poles on a ring", -1, 2, {1, 0, 3}, x_dir, 3, 2, ISS_code_curves, {1, 0, 0}, 2,
         {{0, 0, s3}, {0, 0, -s3}}, {1, 1}, 0, -1},
    };
    for (const meeting_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* t1 = torus({0, 0, 0}, z_dir, c.major_1, c.minor_1);
        // The x axis is given as y, which is perpendicular to every axis_2 in the table.
        node* t2 = torus_x(c.centre_2, c.axis_2, c.major_2, c.minor_2, y_dir);
        start(t1, t2);
        int code = -1;
        ASSERT_EQ(raised_by([&] { code = ISS__two_tori(&lists, &stack, t1, t2, null_box, DS_temporary); }), "");
        EXPECT_EQ(code, c.code);
        const auto circles = curves();
        ASSERT_EQ(circles.size(), 1u);
        EXPECT_TRUE(near(centre_of(circles[0]), c.circle_centre));
        EXPECT_NEAR(radius_of(circles[0]), c.radius, 1e-9);
        EXPECT_NEAR(std::fabs(normal_of(circles[0]).y), 1.0, 1e-9);
        expect_on_both(t1, t2);
        expect_marks_on_circle(circles[0]);
        const auto terminators = points_of(lists.terminator_points);
        ASSERT_EQ(terminators.size(), c.singular.size() + c.tangent_singularities);
        // The circle's extra carries one mark for each terminator pair, singular and tangent
        // alike.
        ASSERT_EQ(extra_of(circles[0])->count, int(terminators.size()));
        for (std::size_t i = 0; i < c.singular.size(); ++i) {
            const int k = pair_at(terminators, c.singular[i]);
            ASSERT_GE(k, 0) << "singular point " << i;
            EXPECT_EQ(terminators[k].side, c.sides[i]);
        }
        int tangent = 0;
        for (const pair_point& p : terminators) tangent += p.side == 0 ? 1 : 0;
        EXPECT_EQ(tangent, c.tangent_singularities);
        expect_pairs_on_surfaces(lists.terminator_points);
        if (c.code == general_answer) {
            ASSERT_EQ(torus_general_calls().size(), 1u);
            if (c.state != -2) {
                EXPECT_EQ(torus_general_calls()[0].state, c.state);
            }
            // Singular points do not add to the record: the ring and horn case lists three pairs
            // but hands on only the two tangent singularities.
            if (c.state == 3) {
                EXPECT_EQ(torus_general_calls()[0].known_terminators, 2);
            }
        } else {
            EXPECT_TRUE(torus_general_calls().empty());
        }
    }
}

TEST_F(TwoTori, MeetingAxesSecondSpindlesPoleKeepsItsOwnPointOnTheFirstTorus)
{
    // Two spindles of tube radii 5e-9 apart whose spines meet at (2, 0, 0):
    // the poles of the second lie on the first only within the tolerance.
    // Each such pole's pair has the pole itself on the first torus and the
    // point found on the first torus for the second.
    const double q = std::sqrt(2.0) - 2.0, r2 = 3.0 + 5e-9;
    const vector a2 = MAT_normalise({1, 0, 1});
    // c2 is one major radius from (2, 0, 0), at about (1.293, 0, 0.707), so the second spine
    // passes through that point.
    const vector c2{(2.0 - q) / 2.0, 0, (2.0 + q) / 2.0};
    node* t1 = torus({0, 0, 0}, z_dir, 2, 3);
    node* t2 = torus_x(c2, a2, 1, r2, y_dir);
    start(t1, t2);
    ASSERT_EQ(raised_by([&] { ISS__two_tori(&lists, &stack, t1, t2, null_box, DS_temporary); }), "");
    const double h2 = std::sqrt(r2 * r2 - 1.0);
    const auto terminators = points_of(lists.terminator_points);
    // The pole the first torus's surface passes near (the other lies on
    // the part of the first that turns back through its axis).
    for (const vector pole : {c2 + h2 * a2}) {
        const int k = pair_at(terminators, pole);
        ASSERT_GE(k, 0);
        EXPECT_EQ(terminators[k].side, 2);
        ASSERT_EQ(terminators[k].surface_1, t1);
        EXPECT_LE(gap(terminators[k].on_1, pole), 1e-12) << "the pole itself";
        EXPECT_GT(gap(terminators[k].on_2, pole), 1e-9) << "the point found on the first torus";
        EXPECT_LE(distance_to(t1, terminators[k].on_2), 1e-12);
    }
}

TEST_F(TwoTori, MeetingAxesTangentSingularities)
{
    node* t1 = torus({0, 0, 0}, z_dir, 3, 1);
    node* t2 = torus_x({3, 0, 3}, x_dir, 3, 1, y_dir);
    start(t1, t2);
    ASSERT_EQ(raised_by([&] { ISS__two_tori(&lists, &stack, t1, t2, null_box, DS_temporary); }), "");
    const auto terminators = points_of(lists.terminator_points);
    ASSERT_EQ(terminators.size(), 2u);
    // The branches leave where both tori curve equally across the circle, which is where a point
    // is equally far from both axes. At 45 degrees below the circle's centre that distance is 3 +
    // 0.7071 for either torus, and at the opposite point 3 - 0.7071. The indices fix the order of
    // the two pairs.
    EXPECT_TRUE(near(terminators[0].on_1, {3.7071068, 0, -0.7071068}));
    EXPECT_TRUE(near(terminators[1].on_1, {2.2928932, 0, 0.7071068}));
    for (const pair_point& p : terminators) EXPECT_LE(gap(p.on_1, p.on_2), 1e-9);
}

// An equator of the second torus coincides with a tube circle of the first. Running the same tori
// in both orders shows that the circles do not depend on the order, while the sides and the
// surfaces of the pairs follow the caller's.
TEST_F(TwoTori, PerpendicularAxesShareAnEquator)
{
    struct perp_case {
        const char* name;
        double major_1, minor_1;
        vector centre_2;
        double major_2, minor_2;
        int code;
        std::vector<expected_circle> circles;
        std::vector<vector> terminators;
        std::vector<int> sides;  // as seen with the first torus first
    };
    const double z = 0.6614378;
    // Across the shared circle the first torus curves by -c / (major + c), c being the cosine of
    // the angle round the tube, and a second torus of minor radius 3 by 1/3 on its inner equator.
    // For major 3 they agree at c = -3/4, so x = 2.25 and z = 0.6614378. For major 4, c = -1
    // leaves the single point (3, 0, 0).
    const perp_case cases[] = {
        {"tube on the inner equator, tangent singularities", 3, 1, {3, 0, 0}, 4, 3, general_answer,
         {{1, {3, 0, 0}}}, {{2.25, 0, z}, {2.25, 0, -z}}, {0, 0}},
        {"two inner equators meeting", 4, 1, {4, 0, 0}, 4, 3, ISS_code_curves, {{1, {4, 0, 0}}, {3, {0, 0, 0}}},
         {{3, 0, 0}}, {0}},
        {"a horn tube on the inner equator", 1, 1, {1, 0, 0}, 3, 2, general_answer, {{1, {1, 0, 0}}},
         {{0, 0, 0}}, {1}},
        {"tube on the outer equator", 5, 3, {5, 0, 0}, 2, 1, ISS_code_curves, {{3, {5, 0, 0}}}, {}, {}},
    };
    for (const perp_case& c : cases)
        for (bool exchanged : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (exchanged ? ", tori exchanged" : ""));
            node* t1 = torus({0, 0, 0}, z_dir, c.major_1, c.minor_1);
            node* t2 = torus(c.centre_2, y_dir, c.major_2, c.minor_2);
            node* first = exchanged ? t2 : t1;
            node* second = exchanged ? t1 : t2;
            start(first, second);
            int code = -1;
            ASSERT_EQ(raised_by([&] { code = ISS__two_tori(&lists, &stack, first, second, null_box, DS_temporary); }),
                      "");
            EXPECT_EQ(code, c.code);
            const auto circles = circles_by_radius();
            ASSERT_EQ(circles.size(), c.circles.size());
            std::vector<expected_circle> wanted = c.circles;
            // The table gives the two inner equators smaller first, so the expected circles are
            // sorted the same way as the results.
            std::stable_sort(wanted.begin(), wanted.end(),
                             [](const expected_circle& a, const expected_circle& b) { return a.radius > b.radius; });
            for (std::size_t i = 0; i < circles.size(); ++i) {
                EXPECT_NEAR(radius_of(circles[i]), wanted[i].radius, 1e-9);
                EXPECT_TRUE(near(centre_of(circles[i]), wanted[i].centre));
                expect_marks_on_circle(circles[i]);
            }
            expect_on_both(t1, t2);
            const auto terminators = points_of(lists.terminator_points);
            // A lower bound only: pairs beyond those in the table are allowed, and are still
            // checked for their surfaces and order.
            ASSERT_GE(terminators.size(), c.terminators.size());
            for (std::size_t i = 0; i < c.terminators.size(); ++i) {
                const int k = pair_at(terminators, c.terminators[i]);
                ASSERT_GE(k, 0) << "terminator " << i;
                const int side = c.sides[i];
                // Exchanging the tori turns side 1 into 2 and back, while 0 stays. The horn centre
                // has side 1 in the table and 2 in the exchanged run.
                EXPECT_EQ(terminators[k].side, exchanged && side != 0 ? 3 - side : side);
            }
            for (const pair_point& p : terminators) EXPECT_EQ(p.surface_1, first) << "pairs in the caller's order";
            expect_pairs_on_surfaces(lists.terminator_points);
            if (c.code == general_answer) {
                ASSERT_EQ(torus_general_calls().size(), 1u);
                EXPECT_EQ(torus_general_calls()[0].state, 3);
            }
        }
}

// Several of these cases miss a closed form by a single condition: equal tubes, one equatorial
// plane, or an axis at right angles to the line of centres. The handler must then store no circle
// and call the general method exactly once.
TEST_F(TwoTori, ConfigurationsWithoutClosedFormFallBack)
{
    struct fall_back_case {
        const char* name;
        double major_1, minor_1;
        vector centre_2, axis_2;
        double major_2, minor_2;
    };
    // The overlapping lemons have section circles with the common centre (0.5, 0, 0), but the
    // first lemon uses only its part with x <= 0 and the second only x >= 1, so they share no
    // curve there.
    const fall_back_case cases[] = {
        {"meeting axes, tube radii 1 and 1 + 2e-8", 3, 1, {3, 0, 3}, x_dir, 3, 1 + 2e-8},
        {"perpendicular equator whose axis is oblique to the centres", 3, 1, {3, 0, 0}, {0.6, 0.8, 0}, 4, 3},
        {"parallel axes, equatorial planes 1e-6 apart", 3, 1, {6, 0, 1e-6}, z_dir, 3, 1},
        {"axes crossing at 45 degrees through one centre", 3, 1, {0, 0, 0}, MAT_normalise({1, 0, 1}), 3, 1},
        {"two overlapping lemons whose spines touch", -0.5, 2, {1, 0, 0}, z_dir, -0.5, 2},
        {"a lemon whose spine touches a ring's from outside", -1, 2, {4, 0, 0}, z_dir, 3, 2},
        {"perpendicular axes through one centre", 3, 1, {0, 0, 0}, x_dir, 3, 1},
    };
    for (const fall_back_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* t1 = torus({0, 0, 0}, z_dir, c.major_1, c.minor_1);
        node* t2 = torus(c.centre_2, c.axis_2, c.major_2, c.minor_2);
        start(t1, t2);
        int code = -1;
        RUN_FAILING_ON_RAISE([&] { code = ISS__two_tori(&lists, &stack, t1, t2, null_box, DS_temporary); },
                       "ISS__process_sings");
        EXPECT_EQ(code, general_answer);
        ASSERT_EQ(torus_general_calls().size(), 1u);
        EXPECT_TRUE(lists.result_curves == nullptr);
    }
}
