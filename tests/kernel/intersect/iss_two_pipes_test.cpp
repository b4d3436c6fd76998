// The two-pipes road of region requests: pipes whose spine polylines never
// come together, pipes that run side by side one inside the other (passed
// over without a sub-problem), the parallel-spine test on its own, the
// crossing callback's box test, and crossings of two cylinders and of a
// cylinder and a torus solved as sub-problems.
#include "kernel/facet/pwl.h"
#include "tests/kernel/intersect/iss_fixture.h"

namespace {

// The out-lists live in the fixture so that a test can read them after the road has returned. The
// road gets the addresses of the two list heads, so it can replace or clear the heads themselves.
class IssTwoPipes : public IntersectorFrame {
protected:
    static node* torus(vector centre, vector axis, double major, double minor)
    {
        return n(GDS_create_torus(centre, axis, major, minor, '+', DS_temporary, null_vector));
    }
    // The piece of the surface's spine between two spine parameters.
    static ISS_spine_piece spine_piece(node* surface, double low, double high)
    {
        node* spine = CNS_spine(surface);
        ISS_spine_piece piece{};
        // A code of 4 is the one answer refused here; other codes still give a usable point. The
        // check does not stop the test, so a refused evaluation leaves a piece with whatever the
        // evaluator wrote.
        EXPECT_NE(QCU_cvec_at_parm(&piece.start, nullptr, 0, low, spine), 4);
        EXPECT_NE(QCU_cvec_at_parm(&piece.end, nullptr, 0, high, spine), 4);
        return piece;
    }
    // For a cylinder the spine parameter is v, so the u interval stays null, which sets no limit
    // round the axis. A torus has its spine parameter in u and cannot use this helper.
    static uvbox along(interval v) { return {null_interval, v}; }

    // Runs the road with out-lists holding stale entries, which it must
    // clear before anything else.
    int run_road(node* a, uvbox ranges_a, node* b, uvbox ranges_b, box within = null_box)
    {
        ISS_init_stack(&stack);
        results = ISS_segment{};
        // Both heads point at one emptied pair, so they are non-null going in. A head that the
        // road failed to clear would still be non-null afterwards and would fail the null checks
        // in the tests.
        stale_pair = ISS_svec_pair{};
        isolated = &stale_pair;
        terminators = &stale_pair;
        return ISS__intersect_two_pipes(&results, &isolated, &terminators, &stack, a, b, ranges_a, ranges_b, within,
                                        DS_temporary);
    }

    // Each piece's ends lie on the first surface, a cylinder.
    static void expect_pieces_on(const ISS_segment& first, double radius_a, vector axis_point_a, vector axis_a)
    {
        // The first segment is held by value, so an empty result is a head whose start is null,
        // not a null list. The loop then checks nothing, which is why callers count the pieces
        // first.
        for (const ISS_segment* p = &first; p != nullptr && p->start != nullptr; p = p->next) {
            for (const cvec* end : {p->start, p->end}) {
                const vector off = end->pvec - axis_point_a;
                // Taking away the part of the offset along the axis leaves the distance from the
                // axis, which holds only for an axis of unit length. On a unit cylinder about z,
                // the point (0, 1, 2) has offset (0, 1, 2), radial part (0, 1, 0) and so distance
                // 1.
                const vector radial = off - dot(off, axis_a) * axis_a;
                EXPECT_NEAR(std::sqrt(dot(radial, radial)), radius_a, 1e-6);
            }
        }
    }

    ISS_segment results{};
    ISS_svec_pair stale_pair{};
    ISS_svec_pair* isolated = nullptr;
    ISS_svec_pair* terminators = nullptr;
};

// ---------------------------------------------------------------- parallel spines

TEST_F(IssTwoPipes, ParallelSpineTest)
{
    // In the first case the thin pipe stays inside: offset 0.5 plus radius 1 is less than 3. At 10
    // apart the radii 1 and 3 cannot reach each other. The torus ranges are angles: 0.06 on a
    // spine circle of radius 5 is a length of 0.3, which matches the cylinder's range.
    const struct {
        const char* name;
        node* a;
        interval range_a;
        node* b;
        interval range_b;
        bool parallel;
    } cases[] = {
        {"one cylinder inside another, axes 0.5 apart", cylinder(origin, z_dir, 1), {0, 10},
         cylinder({0.5, 0, 0}, z_dir, 3), {0, 10}, true},
        {"equal radii never count as parallel", cylinder(origin, z_dir, 1), {0, 10}, cylinder({0.5, 0, 0}, z_dir, 1),
         {0, 10}, false},
        {"spines crossing at right angles", cylinder(origin, z_dir, 1), {-3, 3}, cylinder(origin, x_dir, 3), {-3, 3},
         false},
        {"spines too far apart to meet", cylinder(origin, z_dir, 1), {0, 10}, cylinder({10, 0, 0}, z_dir, 3), {0, 10},
         false},
        {"a cylinder along a torus's spine circle", torus(origin, z_dir, 5, 1), {-0.06, 0.06},
         cylinder({5, 0, 0}, y_dir, 3), {-0.3, 0.3}, true},
        {"a torus whose major radius is below its minor", torus(origin, z_dir, 0.5, 1), {-0.5, 0.5},
         cylinder({0.5, 0, 0}, y_dir, 3), {-0.3, 0.3}, false},
    };
    for (const auto& c : cases) {
        const ISS_spine_piece first = spine_piece(c.a, c.range_a.low, c.range_a.high);
        const ISS_spine_piece second = spine_piece(c.b, c.range_b.low, c.range_b.high);
        // Starting from the opposite of the expected answer makes the last check fail if the call
        // raises or never gives an answer.
        bool parallel = !c.parallel;
        EXPECT_EQ(raised_by([&] { parallel = ISS_pipes_parallel(&first, &second, c.a, c.b); }), "") << c.name;
        EXPECT_EQ(parallel, c.parallel) << c.name;
    }
}

// ---------------------------------------------------------------- the road

TEST_F(IssTwoPipes, RoadsThatNeedNoSubProblem)
{
    // The first two cases have to end without curves for different reasons, distance and
    // containment. The plane shows that a missing spine comes back as a failure code, not as a
    // raised error, and that the lists are cleared on that path too.
    const struct {
        const char* name;
        node* a;
        node* b;
        int code;
    } cases[] = {
        {"spines far apart", cylinder(origin, z_dir, 1), cylinder({10, 0, 0}, z_dir, 1), ISS_code_none},
        {"one pipe inside another all along", cylinder(origin, z_dir, 1), cylinder({0.5, 0, 0}, z_dir, 3),
         ISS_code_none},
        {"a plane has no spine", cylinder(origin, z_dir, 1), plane(origin, x_dir), ISS_code_failure},
    };
    for (const auto& c : cases) {
        int code = -1;
        EXPECT_EQ(raised_by([&] { code = run_road(c.a, along({0, 10}), c.b, along({0, 10})); }), "") << c.name;
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_EQ(results.start, nullptr) << c.name;
        EXPECT_EQ(isolated, nullptr) << c.name << ": stale isolated points are cleared";
        EXPECT_EQ(terminators, nullptr) << c.name << ": stale terminator points are cleared";
    }
}

TEST_F(IssTwoPipes, CrossingOutsideTheRequestBoxIsPassedOver)
{
    ISS_init_stack(&stack);
    // The context is filled by hand so that the callback can be run without the road. The two unit
    // cylinders do cross at the origin, inside both ranges of -3 to 3, so an empty result can only
    // come from the box test: 10 to 11 on each axis lies clear of the crossing's -1 to 1.
    ISS_two_pipes_context context{ISS_code_none, &results, &isolated, &terminators, &stack,
                                  cylinder(origin, z_dir, 1), cylinder(origin, x_dir, 1),
                                  along({-3, 3}), along({-3, 3}), box{{10, 11}, {10, 11}, {10, 11}}, DS_temporary,
                                  nullptr, nullptr};
    pwl_ipp_result hit{};
    hit.box = box{{-1, 1}, {-1, 1}, {-1, 1}};
    int answer = -1;
    EXPECT_EQ(raised_by([&] { answer = two_pipes_writer(&context, &hit); }), "");
    EXPECT_EQ(answer, 0) << "go on with the next crossing";
    EXPECT_EQ(context.code, ISS_code_none);
    EXPECT_EQ(results.start, nullptr);
}

TEST_F(IssTwoPipes, CrossingPipesAreSolvedAroundTheCrossing)
{
    // The ranges leave room round each crossing. The unit cylinders meet within 1 of the origin,
    // well inside 3. Seen from the torus's centre, the thin cylinder spans about 0.5 / 5 = 0.1
    // radians to either side, inside the 0.5 allowed.
    const struct {
        const char* name;
        node* a;
        interval range_a;
        node* b;
        interval range_b;
        const char* handler;
        double radius_a;
        vector axis_point_a;
        vector axis_a;
    } cases[] = {
        {"two unit cylinders at right angles", cylinder(origin, z_dir, 1), {-3, 3}, cylinder(origin, x_dir, 1),
         {-3, 3}, "ISS__two_cylinders", 1, origin, z_dir},
        {"a thin cylinder through a torus's tube", cylinder({5, 0, 0}, z_dir, 0.5), {-3, 3},
         torus(origin, z_dir, 5, 1), {-0.5, 0.5}, "ISS__cylinder_torus", 0.5, {5, 0, 0}, z_dir},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A torus carries its spine range in u and a cylinder in v, so the interval has to be
        // placed by node type.
        const uvbox ranges_b = DS_node_type(c.b) == TORUS_nt ? uvbox{c.range_b, null_interval} : along(c.range_b);
        int code = -1;
        RUN_FAILING_ON_RAISE([&] { code = run_road(c.a, along(c.range_a), c.b, ranges_b); }, "ISS__old_method_pair",
                       "ISS2__offset_simple_surface", "ISS1__seek_swept_spun", c.handler, "ISS__surface_pipe",
                       "ISS__general", "ISS_phase3");
        EXPECT_EQ(code, ISS_code_curves);
        // Only a lower bound is asked for, since a curve may be returned in several pieces. The
        // check on the radius below is what ties the pieces to the first surface.
        EXPECT_GE(pieces(results), 1);
        EXPECT_EQ(isolated, nullptr);
        expect_pieces_on(results, c.radius_a, c.axis_point_a, c.axis_a);
    }
}

TEST_F(IssTwoPipes, RegionRequestOfABlendInsideACylinderTakesTheRoad)
{
    // The setting outlives this test, so the old value is kept and put back at the end. The checks
    // in between are of the kind that does not return on failure, so the restoring call is still
    // reached.
    const int previous = ISS_set_two_pipes(1);
    // The spine runs along x at 0.5 from both planes, about 0.71 from the cylinder's axis. With
    // the blend's radius of 0.5 added, the pipe reaches about 1.21, well within the cylinder's 3.
    node* blend = blended_edge(plane(origin, z_dir), plane(origin, y_dir), 0.5);
    node* around = cylinder(origin, x_dir, 3);
    int code = -1;
    EXPECT_EQ(raised_by([&] {
                  code = ISS_intersect_regions(&results, &isolated, &terminators, blend, around, {0, 1}, {0, 1},
                                               null_interval, {0, 1}, 2, null_box, DS_temporary, nullptr);
              }),
              "")
        << "the blend's spine runs inside the cylinder all along: no sub-problem is needed";
    EXPECT_EQ(code, ISS_code_none);
    EXPECT_EQ(results.start, nullptr);
    ISS_set_two_pipes(previous);
}

}  // namespace
