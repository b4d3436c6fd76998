// The swept and spun step of the special step: parallel extrusions meet in
// lines, coaxial revolutions in circles, planar surfaces through their
// planes; surfaces touching along a whole curve hand that curve on; other
// pairs are left to the later phases.
#include "tests/kernel/intersect/iss_special_fixture.h"

#include <cmath>
#include <numbers>

namespace {

// What a whole request through the special step reaches that other work
// builds: the plane intersections go through the intersector's own method
// choice.
#define SWEPT_SPUN_ROUTINES "ISS__old_method_pair", "ISS__phase2", "ISS__general", "ISS__conic_analysis"

class SweptSpunStep : public SpecialPairs {
protected:
    // Runs the step for a whole request (or the caller kind given) over
    // the pair; the answer.
    bool seek(node* s1, node* s2, int caller = ISS_caller_whole)
    {
        start(s1, s2, caller);
        results = ISS_results{};
        results.code = ISS_code_failure;
        outcome = ISS_special_outcome{};
        given = ISS_given_data{0, 4, nullptr, nullptr};
        return ISS1__seek_swept_spun(&results, &lists, &given, &outcome, &stack, s1, s2, null_box, DS_temporary);
    }
    std::vector<const ISS_segment*> result_pieces() const
    {
        std::vector<const ISS_segment*> out;
        for (const ISS_segment* p = &results.first; p != nullptr && p->start != nullptr && out.size() < 100;
             p = p->next)
            out.push_back(p);
        return out;
    }
    static node* swept(node* section, vector sweep) { return n(GDS_create_swept_surf(section, sweep, '+', DS_temporary)); }

    ISS_results results{};
    ISS_special_outcome outcome{};
    ISS_given_data given{};
};

TEST_F(SweptSpunStep, ParallelCylindersMeetInTwoLines)
{
    node* c1 = cylinder({0, 0, 0}, z_dir, 1.0);
    node* c2 = cylinder({1, 0, 0}, z_dir, 1.0);
    bool solved = false;
    ASSERT_EQ(raised_by([&] { solved = seek(c1, c2); }), "");
    EXPECT_TRUE(solved);
    EXPECT_EQ(outcome.kind, ISS1_outcome_solved);
    EXPECT_EQ(outcome.code, ISS_code_curves);
    EXPECT_EQ(outcome.code_only, 1) << "a whole request puts its pieces in the results";
    const auto pieces = result_pieces();
    ASSERT_EQ(pieces.size(), 2u);
    std::vector<double> ys;
    for (const ISS_segment* p : pieces) {
        node* l = p->start->curve;
        ASSERT_EQ(DS_node_type(l), LINE_nt);
        EXPECT_NEAR(std::fabs(direction_of(l).z), 1.0, 1e-12);
        EXPECT_NEAR(p->start->pvec.x, 0.5, 1e-9);
        ys.push_back(p->start->pvec.y);
        EXPECT_LE(distance_to(c1, p->start->pvec), 1e-9);
        EXPECT_LE(distance_to(c2, p->end->pvec), 1e-9);
    }
    std::sort(ys.begin(), ys.end());
    EXPECT_NEAR(ys[0], -0.866025, 1e-6);
    EXPECT_NEAR(ys[1], 0.866025, 1e-6);
}

TEST_F(SweptSpunStep, PairsLeftToTheLaterPhases)
{
    struct left_case {
        const char* name;
        node* s1;
        node* s2;
        int kind;
    };
    const left_case cases[] = {
        {"cylinder and cone on one axis", cylinder({0, 0, 0}, z_dir, 1.0), cone({0, 0, 0}, z_dir, 1.0, 0.3),
         ISS1_outcome_none},
        {"cone and cylinder apart", cone({0, 0, 0}, z_dir, 1.0, 0.3), cylinder({3, 0, 0}, x_dir, 1.0),
         ISS1_outcome_none},
        {"crossing cylinders", cylinder({0, 0, 0}, z_dir, 1.0), cylinder({0, 0, 0}, x_dir, 0.5),
         ISS1_outcome_seed_pwl},
    };
    for (const left_case& c : cases) {
        SCOPED_TRACE(c.name);
        bool solved = true;
        ASSERT_EQ(raised_by([&] { solved = seek(c.s1, c.s2); }), "");
        EXPECT_FALSE(solved);
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.special_done, 0);
        EXPECT_TRUE(result_pieces().empty());
    }
}

TEST_F(SweptSpunStep, SphereAndTorusAboutOneAxisMeetInCircles)
{
    node* s = sphere({0, 0, 0}, 3.0);
    node* t = torus({0, 0, 0}, z_dir, 3.0, 1.0);
    bool solved = false;
    ASSERT_EQ(raised_by([&] { solved = seek(s, t); }), "");
    EXPECT_TRUE(solved);
    EXPECT_EQ(outcome.kind, ISS1_outcome_solved);
    EXPECT_EQ(outcome.code, ISS_code_curves);
    const auto pieces = result_pieces();
    ASSERT_EQ(pieces.size(), 2u);
    std::vector<double> heights;
    for (const ISS_segment* p : pieces) {
        node* c = p->start->curve;
        ASSERT_EQ(DS_node_type(c), CIRCLE_nt);
        EXPECT_NEAR(radius_of(c), 17.0 / 6.0, 1e-9);
        EXPECT_NEAR(std::fabs(normal_of(c).z), 1.0, 1e-12);
        heights.push_back(centre_of(c).z);
    }
    std::sort(heights.begin(), heights.end());
    EXPECT_NEAR(heights[0], -std::sqrt(35.0) / 6.0, 1e-9);
    EXPECT_NEAR(heights[1], std::sqrt(35.0) / 6.0, 1e-9);
}

TEST_F(SweptSpunStep, SphereOnAConeAxisGivesACircleAndTheApex)
{
    // The sphere of radius 1 about (0, 0, 1) passes through the apex of the
    // cone of half angle 45 degrees and meets it again in the circle of
    // radius 1 at z = 1.
    const double half = std::numbers::pi / 4.0;
    node* s = sphere({0, 0, 1}, 1.0);
    node* k = n(GDS_create_cone({0, 0, 1}, z_dir, 1.0, std::sin(half), std::cos(half), '+', DS_temporary, null_vector));
    bool solved = false;
    ASSERT_EQ(raised_by([&] { solved = seek(s, k); }), "");
    EXPECT_TRUE(solved);
    const auto pieces = result_pieces();
    ASSERT_EQ(pieces.size(), 1u);
    node* c = pieces[0]->start->curve;
    ASSERT_EQ(DS_node_type(c), CIRCLE_nt);
    EXPECT_NEAR(radius_of(c), 1.0, 1e-9);
    EXPECT_NEAR(centre_of(c).z, 1.0, 1e-9);
    ASSERT_EQ(count(results.isolated_points), 1);
    EXPECT_EQ(results.isolated_points->side, 5);
    EXPECT_TRUE(near(results.isolated_points->svec_1->pvec, {0, 0, 0}));
    EXPECT_EQ(outcome.code, ISS_code_curves_points);
}

TEST_F(SweptSpunStep, TouchingCylindersGiveOneMarkedLine)
{
    // Unit cylinders with axes 2 apart touch along x = 1: the line is
    // marked for the duplicate check and is all there is (code 7).
    node* c1 = cylinder({0, 0, 0}, z_dir, 1.0);
    node* c2 = cylinder({2, 0, 0}, z_dir, 1.0);
    bool solved = false;
    ASSERT_EQ(raised_by([&] { solved = seek(c1, c2); }), "");
    EXPECT_TRUE(solved);
    EXPECT_EQ(outcome.code, ISS_code_secondary);
    const auto pieces = result_pieces();
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0]->check_duplicates, 1);
    node* l = pieces[0]->start->curve;
    ASSERT_NE(extra_of(l), nullptr);
    EXPECT_EQ(extra_of(l)->kind, 1);
    EXPECT_NEAR(pieces[0]->start->pvec.x, 1.0, 1e-9);
    EXPECT_NEAR(pieces[0]->start->pvec.y, 0.0, 1e-6);
}

TEST_F(SweptSpunStep, LinesAreCutToTheOverlapOfBothSweepRanges)
{
    struct overlap_case {
        const char* name;
        interval along_1, along_2;
        int pieces;
        double low, high;
    };
    const overlap_case cases[] = {
        {"overlapping ranges", {0, 4}, {1, 6}, 2, 1, 4},
        {"one inside the other", {-1, 5}, {1, 2}, 2, 1, 2},
        {"disjoint ranges", {0, 1}, {2, 3}, 0, 0, 0},
        // The profile of the second is cut where the first's range does not
        // reach; the lines still run through both ranges.
        {"the profile's crossing beyond the first's range", {0, 1}, {0.5, 4}, 2, 0.5, 1},
    };
    for (const overlap_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* c1 = cylinder({0, 0, 0}, z_dir, 1.0);
        node* c2 = cylinder({1, 0, 0}, z_dir, 1.0);
        start(c1, c2);
        stack.top->ranges_1 = uvbox{{0, two_pi}, c.along_1};
        stack.top->ranges_2 = uvbox{{0, two_pi}, c.along_2};
        results = ISS_results{};
        outcome = ISS_special_outcome{};
        given = ISS_given_data{0, 4, nullptr, nullptr};
        ASSERT_EQ(raised_by([&] {
                      ISS1__seek_swept_spun(&results, &lists, &given, &outcome, &stack, c1, c2, null_box,
                                            DS_temporary);
                  }),
                  "");
        EXPECT_EQ(outcome.kind, ISS1_outcome_solved);
        const auto pieces = result_pieces();
        ASSERT_EQ(int(pieces.size()), c.pieces);
        for (const ISS_segment* p : pieces) {
            const double z0 = std::min(p->start->pvec.z, p->end->pvec.z);
            const double z1 = std::max(p->start->pvec.z, p->end->pvec.z);
            EXPECT_NEAR(z0, c.low, 1e-9);
            EXPECT_NEAR(z1, c.high, 1e-9);
        }
        if (c.pieces == 0) {
            EXPECT_EQ(outcome.code, ISS_code_none);
        }
    }
}

TEST_F(SweptSpunStep, CirclesAreCutToTheCommonArcsOfBothSweepRanges)
{
    // Tori about the z axis, of major radii 3 and 4 and tube radius 1, meet
    // in two circles of radius 3.5. Each torus keeps an arc of its turn
    // about the axis (its u range); the circles keep the common arc, also
    // where the second torus's profile, taken in the middle of its arc,
    // crosses the first outside the first's arc.
    const double pi = std::numbers::pi;
    const struct {
        const char* name;
        interval around_1, around_2;
        int pieces;
        double low, high;  // the angles about the axis of each piece's ends
        double low_2, high_2;  // those of a second common arc, when the arcs share two
    } cases[] = {
        {"one arc inside the other", {0, two_pi}, {pi / 2, pi}, 2, pi / 2, pi, pi / 2, pi},
        {"arcs overlapping away from the profile's crossing", {0, pi}, {pi / 2, two_pi}, 2, pi / 2, pi, pi / 2, pi},
        {"disjoint arcs", {0, pi / 2}, {pi, 1.5 * pi}, 0, 0, 0, 0, 0},
        // [pi/4, 7pi/4] and [5pi/4, 11pi/4] share [5pi/4, 7pi/4] and, past a
        // whole turn, [pi/4, 3pi/4]: two arcs on each circle.
        {"arcs sharing two arcs", {pi / 4, 1.75 * pi}, {1.25 * pi, 2.75 * pi}, 4, -0.75 * pi, -0.25 * pi, pi / 4,
         0.75 * pi},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        node* t1 = torus({0, 0, 0}, z_dir, 3.0, 1.0);
        node* t2 = torus({0, 0, 0}, z_dir, 4.0, 1.0);
        start(t1, t2);
        stack.top->ranges_1 = uvbox{c.around_1, {0, two_pi}};
        stack.top->ranges_2 = uvbox{c.around_2, {0, two_pi}};
        results = ISS_results{};
        outcome = ISS_special_outcome{};
        given = ISS_given_data{0, 4, nullptr, nullptr};
        ASSERT_EQ(raised_by([&] {
                      ISS1__seek_swept_spun(&results, &lists, &given, &outcome, &stack, t1, t2, null_box,
                                            DS_temporary);
                  }),
                  "");
        EXPECT_EQ(outcome.kind, ISS1_outcome_solved);
        const auto pieces = result_pieces();
        ASSERT_EQ(int(pieces.size()), c.pieces);
        for (const ISS_segment* p : pieces) {
            ASSERT_EQ(DS_node_type(p->start->curve), CIRCLE_nt);
            EXPECT_NEAR(radius_of(p->start->curve), 3.5, 1e-9);
            // A point on the negative x axis is at pi, whichever side of
            // it the rounding of y puts it.
            const auto angle_of = [&](vector q) {
                const double t = std::atan2(q.y, q.x);
                return t < -pi + 1e-9 ? t + two_pi : t;
            };
            double a = angle_of(p->start->pvec);
            double b = angle_of(p->end->pvec);
            if (a > b) std::swap(a, b);
            const bool first = std::fabs(a - c.low) <= 1e-9 && std::fabs(b - c.high) <= 1e-9;
            const bool second = std::fabs(a - c.low_2) <= 1e-9 && std::fabs(b - c.high_2) <= 1e-9;
            EXPECT_TRUE(first || second) << "a piece from " << a << " to " << b;
        }
    }
}

TEST_F(SweptSpunStep, SpunSurfaceAndItsSilhouette)
{
    node* profile = n(GDS_create_line({1, 0, 0}, z_dir, DS_temporary));
    node* spun = n(GDS_create_spun_surf(profile, {0, 0, 0}, z_dir, NULL_DOUBLE, NULL_DOUBLE, x_dir, '+', DS_temporary));
    ASSERT_NE(spun, nullptr);
    struct view_case {
        const char* name;
        bool from_infinity;
        int kind;
    };
    for (const view_case& c : {view_case{"seen from infinity", true, ISS1_outcome_seed_pwl},
                               view_case{"seen from an eye point", false, ISS1_outcome_none}}) {
        SCOPED_TRACE(c.name);
        auto* silhouette = reinterpret_cast<SILH_SURF_s*>(DS_alloc_node(SILH_SURF_nt, 0, DS_temporary, nullptr));
        silhouette->surface = spun;
        silhouette->from_infinity = c.from_infinity;
        silhouette->eye = c.from_infinity ? x_dir : vector{10, 0, 0};
        silhouette->sense = '+';
        for (bool spun_first : {true, false}) {
            node* s1 = spun_first ? spun : n(silhouette);
            node* s2 = spun_first ? n(silhouette) : spun;
            bool solved = true;
            ASSERT_EQ(raised_by([&] { solved = seek(s1, s2); }), "");
            EXPECT_FALSE(solved);
            EXPECT_EQ(outcome.kind, c.kind);
        }
    }
}

TEST_F(SweptSpunStep, SphereTouchingATorusAlongItsTubeCircle)
{
    // A sphere of the torus's minor radius about a point of its centre
    // circle touches the torus along the tube circle in the plane y = 0.
    node* s = sphere({3, 0, 0}, 1.0);
    node* t = torus({0, 0, 0}, z_dir, 3.0, 1.0);
    bool solved = true;
    RUN_FAILING_ON_RAISE([&] { solved = seek(s, t); }, SWEPT_SPUN_ROUTINES);
    EXPECT_EQ(outcome.kind, ISS1_outcome_tangent);
    EXPECT_EQ(outcome.special_done, 1);
    const auto pieces = result_pieces();
    ASSERT_FALSE(pieces.empty());
    node* c = pieces[0]->start->curve;
    ASSERT_EQ(DS_node_type(c), CIRCLE_nt);
    EXPECT_TRUE(near(centre_of(c), {3, 0, 0}, 1e-9));
    EXPECT_NEAR(radius_of(c), 1.0, 1e-9);
    EXPECT_NEAR(std::fabs(normal_of(c).y), 1.0, 1e-9);
}

TEST_F(SweptSpunStep, ObliqueSweepIsNeverTestedForTangency)
{
    // A circle swept along a direction at 45 degrees to its plane lies
    // against the sphere about its axis point only if its profile were
    // used; the sweep not being at right angles to the profile, the
    // tangency tests are not run and the pair goes to the later phases.
    node* section = n(GDS_create_circle({0, 0, 0}, z_dir, 1.0, DS_temporary, x_dir));
    node* oblique = swept(section, MAT_normalise({1, 0, 1}));
    node* s = sphere({0, 0, 0}, 1.0);
    bool solved = true;
    ASSERT_EQ(raised_by([&] { solved = seek(oblique, s); }), "");
    EXPECT_FALSE(solved);
    EXPECT_EQ(outcome.kind, ISS1_outcome_seed_pwl);
    EXPECT_EQ(outcome.special_done, 0);
    EXPECT_EQ(lists.result_curves, nullptr);
}

TEST_F(SweptSpunStep, ShapesOfTheSurfaces)
{
    struct shape_case {
        const char* name;
        node* surface;
        bool linear, planar, symmetric, point_symmetric;
    };
    const shape_case cases[] = {
        {"plane", plane({0, 0, 1}, z_dir), true, true, true, false},
        {"cylinder", cylinder({0, 0, 0}, z_dir, 1.0), true, false, true, false},
        {"sphere", sphere({1, 2, 3}, 2.0), false, false, true, true},
        {"torus", torus({0, 0, 0}, z_dir, 3.0, 1.0), false, false, true, false},
    };
    for (const shape_case& c : cases) {
        SCOPED_TRACE(c.name);
        ISS1_surface_shape shape{};
        ASSERT_EQ(raised_by([&] { ISS1_fill_surface_shape(&shape, c.surface); }), "");
        EXPECT_EQ(bool(shape.linear), c.linear);
        EXPECT_EQ(bool(shape.planar), c.planar);
        EXPECT_EQ(bool(shape.symmetric), c.symmetric);
        EXPECT_EQ(bool(shape.point_symmetric), c.point_symmetric);
        if (c.planar) {
            EXPECT_TRUE(vector_is_null(shape.symmetry_point));
            EXPECT_NEAR(std::fabs(shape.symmetry_direction.z), 1.0, 1e-12) << "the plane normal";
        }
        if (c.point_symmetric) {
            EXPECT_TRUE(vector_is_null(shape.symmetry_direction));
            EXPECT_TRUE(near(shape.symmetry_point, {1, 2, 3}));
        }
    }
}

}  // namespace

namespace {

TEST_F(SweptSpunStep, PlanarPairsThroughTheirPlanes)
{
    // Flat bilinear B-surfaces are planar without being plane nodes: the
    // point (u, v, height) at parameters (u, v).
    auto flat = [](double height) {
        const double vertices[] = {0, 0, height, 0, 4, height, 4, 0, height, 4, 4, height};
        const double uk[] = {0, 4}, vk[] = {0, 4};
        const int um[] = {2, 2}, vm[] = {2, 2};
        return n(GDS_create_b_surface_of_data(1, 1, 2, 2, vertices, 2, 2, uk, vk, um, vm, false, false, false, false,
                                              false, 3, '+', DS_temporary));
    };
    struct planar_case {
        const char* name;
        double height_2;
        uvbox region_1, region_2;
        int code;
    };
    const uvbox small{{1, 2}, {1, 2}}, large{{0, 3}, {0, 3}}, aside{{2, 4}, {2, 4}};
    const planar_case cases[] = {
        {"parallel and apart", 1.0, small, large, ISS_code_none},
        {"coincident, the first region inside the second", 0.0, small, large, ISS_code_coincident},
        {"coincident, regions overlapping only", 0.0, large, aside, ISS_code_failure},
    };
    for (const planar_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* s1 = flat(0.0);
        node* s2 = flat(c.height_2);
        start(s1, s2);
        stack.top->ranges_1 = c.region_1;
        stack.top->ranges_2 = c.region_2;
        results = ISS_results{};
        outcome = ISS_special_outcome{};
        given = ISS_given_data{0, 4, nullptr, nullptr};
        bool solved = false;
        RUN_FAILING_ON_RAISE(
            [&] {
                solved = ISS1__seek_swept_spun(&results, &lists, &given, &outcome, &stack, s1, s2, null_box,
                                               DS_temporary);
            },
            SWEPT_SPUN_ROUTINES);
        ASSERT_TRUE(outcome.surface[0].shape.planar && outcome.surface[1].shape.planar);
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_EQ(solved, c.code != ISS_code_failure);
        EXPECT_EQ(outcome.kind, c.code != ISS_code_failure ? ISS1_outcome_solved : ISS1_outcome_none);
    }
}

TEST_F(SweptSpunStep, CoincidentExtrusionsAreSettledByTheirProfiles)
{
    // Swept straight sections are extrusions (not planar in the shape's
    // sense): the same one twice coincides through its profile.
    auto flat = [](double height) {
        node* section = n(GDS_create_line({0, 0, height}, x_dir, DS_temporary));
        return n(GDS_create_swept_surf(section, y_dir, '+', DS_temporary));
    };
    struct extrusion_case {
        const char* name;
        double height_2;
        int code;
    };
    for (const extrusion_case& c : {extrusion_case{"apart", 1.0, ISS_code_none},
                                    extrusion_case{"coincident", 0.0, ISS_code_coincident}}) {
        SCOPED_TRACE(c.name);
        bool solved = false;
        ASSERT_EQ(raised_by([&] { solved = seek(flat(0.0), flat(c.height_2)); }), "");
        EXPECT_TRUE(solved);
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_TRUE(outcome.surface[0].shape.linear);
    }
}

}  // namespace
