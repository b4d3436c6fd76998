// The singular-point step: cone apexes, torus apexes and spun poles lying
// on the other surface become isolated points or terminators with their
// branches; a singular point off the other surface adds nothing.
#include "tests/kernel/intersect/iss_special_fixture.h"

#include <cmath>

namespace {

using SingularPointStep = SpecialPairs;

constexpr double degree = pi / 180.0;

// The branch routine of degenerate parameter lines, on whose failure a case skips.
#define SING_BRANCH_ROUTINES "ISS__p_sings_hvecs"

vector unit_vector(vector v) { return (1.0 / std::sqrt(dot(v, v))) * v; }

// A cone of half angle `half` with its apex at the origin, opening along z.
node* apex_cone(double half)
{
    const double radius = 1.0;
    const double height = radius * std::cos(half) / std::sin(half);
    return as_node(GDS_create_cone({0, 0, height}, z_dir, radius, std::sin(half), std::cos(half), '+',
                                   DS_temporary, null_vector));
}

TEST_F(SingularPointStep, ConeApexOnAPlane)
{
    struct apex_case {
        const char* name;
        double half;          // the cone's half angle
        double normal_angle;  // between the plane's normal and the axis
        int isolated, terminators, branches;
    };
    const apex_case cases[] = {
        {"normal at 50 degrees: the plane meets the cone at the apex only", 30 * degree, 50 * degree, 1, 0, 0},
        {"normal at 70 degrees: two generators through the apex", 30 * degree, 70 * degree, 0, 1, 2},
        {"half angle 5 degrees, plane holding the axis", 5 * degree, 90 * degree, 0, 1, 2},
    };
    for (const apex_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* cone = apex_cone(c.half);
        node* p = plane({0, 0, 0}, {std::sin(c.normal_angle), 0, std::cos(c.normal_angle)});
        start(cone, p);
        ISS_given_data given{0, 4, nullptr, nullptr};
        RUN_FAILING_ON_RAISE([&] { ISS__process_sings(&lists, &given, &stack, cone, p, null_box, DS_temporary); },
                       SING_BRANCH_ROUTINES);
        EXPECT_EQ(count(lists.isolated_points), c.isolated);
        EXPECT_EQ(count(lists.terminator_points), c.terminators);
        const ISS_svec_pair* pair = c.isolated ? lists.isolated_points : lists.terminator_points;
        ASSERT_NE(pair, nullptr);
        EXPECT_EQ(pair->side, 1) << "only the cone is singular there";
        EXPECT_TRUE(near(pair->svec_1->pvec, {0, 0, 0}));
        if (c.branches == 0) {
            EXPECT_EQ(given.known_terminators, nullptr);
            continue;
        }
        ASSERT_NE(given.known_terminators, nullptr);
        const ISS_terminator* t = given.known_terminators;
        EXPECT_EQ(t->next, nullptr);
        ASSERT_EQ(t->branch_count, c.branches);
        EXPECT_EQ(t->svec_1->surface, cone) << "the terminator is in the frame's order";
        const vector d0 = unit_vector(t->branches[0].pvec), d1 = unit_vector(t->branches[1].pvec);
        EXPECT_LT(dot(d0, d1), 1.0 - 1e-6) << "two distinct branch directions";
    }
}

TEST_F(SingularPointStep, ConesSharingAnApexGiveOnePointOfBothSurfaces)
{
    node* first = apex_cone(30 * degree);
    node* second = n(GDS_create_cone({1, 0, 0}, x_dir, 1.0, std::sin(20 * degree), std::cos(20 * degree), '+',
                                     DS_temporary, null_vector));
    // Move the second apex onto the first: its apex lies at the origin.
    reinterpret_cast<CONE_s*>(second)->pvec = {std::cos(20 * degree) / std::sin(20 * degree), 0, 0};
    start(first, second);
    ISS_given_data given{0, 4, nullptr, nullptr};
    RUN_FAILING_ON_RAISE([&] { ISS__process_sings(&lists, &given, &stack, first, second, null_box, DS_temporary); },
                   SING_BRANCH_ROUTINES);
    EXPECT_EQ(count(lists.isolated_points) + count(lists.terminator_points), 1) << "the apex is analysed once";
    const ISS_svec_pair* pair = lists.isolated_points != nullptr ? lists.isolated_points : lists.terminator_points;
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->side, 3);
}

TEST_F(SingularPointStep, SingularPointsOffTheOtherSurfaceAddNothing)
{
    struct off_case {
        const char* name;
        bool cone_first;
    };
    for (const off_case& c : {off_case{"cone first", true}, off_case{"cone second", false}}) {
        SCOPED_TRACE(c.name);
        node* cone = apex_cone(30 * degree);
        node* p = plane({0, 0, 1}, z_dir);
        node* s1 = c.cone_first ? cone : p;
        node* s2 = c.cone_first ? p : cone;
        start(s1, s2);
        ISS_given_data given{0, 4, nullptr, nullptr};
        int filed = -1;
        ASSERT_EQ(raised_by([&] { filed = ISS__process_sings(&lists, &given, &stack, s1, s2, null_box, DS_temporary); }),
                  "");
        EXPECT_EQ(filed, 0);
        EXPECT_TRUE(nothing_stored());
        EXPECT_EQ(given.known_terminators, nullptr);
    }
}

TEST_F(SingularPointStep, HornTorusCentreOnAPlaneAcrossItsAxisIsIsolated)
{
    // Both cusps of the horn point open along the axis; a plane across the
    // axis touches the torus there only.
    node* horn = torus({0, 0, 0}, z_dir, 1.0, 1.0);
    node* p = plane({0, 0, 0}, z_dir);
    for (bool torus_first : {true, false}) {
        SCOPED_TRACE(torus_first ? "torus first" : "torus second");
        node* s1 = torus_first ? horn : p;
        node* s2 = torus_first ? p : horn;
        start(s1, s2);
        ISS_given_data given{0, 4, nullptr, nullptr};
        ASSERT_EQ(raised_by([&] { ISS__process_sings(&lists, &given, &stack, s1, s2, null_box, DS_temporary); }), "");
        ASSERT_EQ(count(lists.isolated_points), 1);
        EXPECT_EQ(count(lists.terminator_points), 0);
        EXPECT_EQ(lists.isolated_points->side, torus_first ? 1 : 2);
        EXPECT_TRUE(near(lists.isolated_points->svec_1->pvec, {0, 0, 0}));
        EXPECT_EQ(given.known_terminators, nullptr);
    }
}

TEST_F(SingularPointStep, ConeApexAtTheDoublePoleOfASpunSurfaceGetsBranches)
{
    // A cubic loop leaving the origin at 45 degrees above the x axis and
    // coming back at 45 degrees below it, spun about z: both ends of the
    // profile lie at the origin, two cusps of half angle 45 degrees about
    // +z and -z. A cone of half angle 30 degrees whose axis leans 20 degrees
    // from z meets the first cusp in two generators: the point must come
    // back as a terminator holding their branch hvecs.
    const double polygon[] = {0, 0, 0, 1, 0, 1, 1, 0, -1, 0, 0, 0};
    const double knots[] = {0, 1};
    const int mults[] = {4, 4};
    node* profile = n(GDS_create_b_curve(3, 3, 4, polygon, 2, knots, mults, false, false, false, DS_temporary));
    node* spun = n(GDS_create_spun_surf(profile, {0, 0, 0}, z_dir, 0.0, 1.0, x_dir, '+', DS_temporary));
    ASSERT_NE(spun, nullptr);
    const vector axis{std::sin(20 * degree), 0, std::cos(20 * degree)};
    const double half = 30 * degree;
    node* cone = n(GDS_create_cone((std::cos(half) / std::sin(half)) * axis, axis, 1.0, std::sin(half),
                                   std::cos(half), '+', DS_temporary, null_vector));
    start(cone, spun);
    ISS_given_data given{0, 4, nullptr, nullptr};
    RUN_FAILING_ON_RAISE([&] { ISS__process_sings(&lists, &given, &stack, cone, spun, null_box, DS_temporary); },
                   SING_BRANCH_ROUTINES);
    ASSERT_EQ(count(lists.terminator_points), 1);
    EXPECT_EQ(lists.terminator_points->side, 3);
    ASSERT_NE(given.known_terminators, nullptr);
    EXPECT_EQ(given.known_terminators->branch_count, 2);
    EXPECT_NE(given.known_terminators->branches, nullptr);
    EXPECT_EQ(given.known_terminators->svec_1->surface, cone);
}

}  // namespace
