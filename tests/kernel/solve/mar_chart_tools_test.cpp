// The chart tools: looking ahead of an hvec, the hvec's two surfaces,
// completing and reversing limits (with rollback), and one relaxed step.
#include "kernel/solve/rel.h"
#include "tests/kernel/solve/charted_circle_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using ChartTools = ChartedCircle;

// With a unit tangent along x, the forward distance of a point is its x offset, and the points in
// the tests below can be checked by eye. Both surfaces' parameters and t stay null because the
// distance tests use only the point and the tangent.
hvec along_x(vector p)
{
    hvec h{};
    h.pvec = p;
    h.u[0] = h.u[1] = h.v[0] = h.v[1] = NULL_DOUBLE;
    h.tangent = {1, 0, 0};
    h.t = NULL_DOUBLE;
    return h;
}

TEST(ForwardDistance, counts_only_points_ahead_within_the_cone_and_beyond_the_shortest_distance)
{
    const hvec h = along_x({1, 1, 1});
    // largest_sine limits the sine of the angle between the offset and the tangent, and shortest
    // is the distance below which a point does not count. The last two columns hold the answers of
    // the two functions, which part only where the offset is long enough but its forward part is
    // not.
    struct row {
        vector point;
        double largest_sine, shortest, forward, forward_of_pvec;
    };
    // Offsets are taken from (1, 1, 1). The second row's is (2, 0.1, 0), with sine 0.1 / 2.002 =
    // 0.05, inside 0.1; the third's is (2, 1, 0), with sine 0.447, outside. The sixth's is (0.3,
    // 0.4, 0): its length 0.5 passes the limit 0.4, so the first function gives 0.3, while the
    // pvec form measures the limit against 0.3 and gives 0.
    const row rows[] = {
        {{3, 1, 1}, 0.1, 0.01, 2.0, 2.0},          // straight ahead
        {{3, 1.1, 1}, 0.1, 0.01, 2.0, 2.0},        // slightly off the tangent, inside the cone
        {{3, 2, 1}, 0.1, 0.01, 0.0, 0.0},          // outside the cone
        {{-1, 1, 1}, 1.0, 0.01, 0.0, 0.0},         // behind
        {{1.005, 1, 1}, 0.1, 0.01, 0.0, 0.0},      // nearer than the shortest distance
        {{1.3, 1.4, 1}, 1.0, 0.4, 0.3, 0.0},       // far enough, but its forward part is not
        {{1, 1, 1 + 1e-19}, 1.0, 0.0, 0.0, 0.0},   // a difference below 1e-18 is no difference
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.point.x << " " << r.point.y << " " << r.point.z);
        EXPECT_NEAR(MAR__forward_distance(&r.point, &h, r.largest_sine, r.shortest), r.forward, 1e-12);
        EXPECT_NEAR(MAR__forward_distance_of_pvec(r.point, &h, r.largest_sine, r.shortest), r.forward_of_pvec, 1e-12);
    }
}

TEST(ForwardDistance, nearest_hvec_ahead_prefers_the_nearer_point_among_equal_forward_distances)
{
    const hvec reference = along_x({0, 0, 0});
    // The first two lie behind the reference and the third is exactly abreast of it, so its
    // forward distance is zero and it does not count as ahead.
    const hvec behind[] = {along_x({-1, 0, 0}), along_x({-2, 0.1, 0}), along_x({0, 3, 0})};
    // Starting from -1 shows that the call writes the distance even when it finds nothing: it has
    // to come back as 0 beside the answer -32764.
    double distance = -1;
    EXPECT_EQ(MAR__nearest_forward_hvec(behind, 3, &reference, 0.5, 0.01, &distance), -32764);
    EXPECT_EQ(distance, 0.0);

    // Ahead at 3, 1.005 (off the axis) and 1 (on it): within the shortest
    // distance of each other the one nearer the reference wins.
    const hvec ahead[] = {along_x({3, 0, 0}), along_x({1.005, 0.2, 0}), along_x({1, 0, 0}), along_x({-1, 0, 0})};
    // Forward distances 1.005 and 1 differ by 0.005, less than the shortest distance 0.01, so they
    // count as equal. The distances from the reference are then 1.025 and 1, and index 2 wins.
    EXPECT_EQ(MAR__nearest_forward_hvec(ahead, 4, &reference, 0.5, 0.01, &distance), 2);
    EXPECT_DOUBLE_EQ(distance, 1.0);
    // A clearly smaller forward distance wins even when farther off the axis.
    const hvec staggered[] = {along_x({2, 0, 0}), along_x({1, 0.4, 0})};
    // Here 1 and 2 differ by far more than 0.01, so the forward distance decides. The distance
    // handed back is that forward part, 1, not the 1.077 to the point itself.
    EXPECT_EQ(MAR__nearest_forward_hvec(staggered, 2, &reference, 0.5, 0.01, &distance), 1);
    EXPECT_DOUBLE_EQ(distance, 1.0);
}

TEST_F(ChartTools, svecs_take_each_surfaces_own_u_and_v_and_a_double_swap_restores_the_hvec)
{
    const hvec h = at(pi / 5);
    svec first{}, second{};
    MAR__svecs_of_hvec(&first, &second, plane, cylinder, &h);
    EXPECT_EQ(first.surface, plane);
    EXPECT_EQ(second.surface, cylinder);
    // Evaluating each svec on its own surface proves the pairing: had u[0], v[0] gone to the
    // cylinder, the evaluated point would miss the hvec's. Evaluation answers up to 2 are
    // accepted.
    for (const svec* s : {&first, &second}) {
        svec evaluated{};
        ASSERT_LE(QSU_svec_at_parms(&evaluated, nullptr, 0, 0, s->u, s->v, s->surface, false, false), 2);
        EXPECT_LT(gap(evaluated.pvec, h.pvec), RES_linear()) << "each surface's (u, v) gives the hvec's point";
    }

    hvec swapped = h;
    EXPECT_EQ(MAR__swap_hvec_surfaces(&swapped), &swapped);
    EXPECT_EQ(swapped.u[0], h.u[1]);
    EXPECT_EQ(swapped.v[0], h.v[1]);
    EXPECT_EQ(swapped.u[1], h.u[0]);
    EXPECT_EQ(swapped.v[1], h.v[0]);
    MAR__swap_hvec_surfaces(&swapped);
    // Swapping only moves values, so two swaps must give back the same bytes, with the point,
    // tangent and t included.
    EXPECT_EQ(std::memcmp(&swapped, &h, sizeof(hvec)), 0);
}

TEST_F(ChartTools, reversal_negates_hvec_0_and_a_terminators_branch_tangent)
{
    INTERSECTION_s* open = open_curve(5, 'T', -pi / 9, 'L');
    // The reversal writes into the limits themselves, so the tangents are copied out first. The
    // 'T' start holds two hvecs, the terminator and its branch, and both must turn; the 'L' end is
    // checked on its first hvec alone.
    const hvec before_t[2] = {GDS_hvecs(open->start->hvec)[0], GDS_hvecs(open->start->hvec)[1]};
    const hvec before_l = GDS_hvecs(open->end->hvec)[0];
    MAR__reverse_limit_tangents(open->start);
    MAR__reverse_limit_tangents(open->end);
    for (int k = 0; k < 2; ++k) EXPECT_LT(gap(GDS_hvecs(open->start->hvec)[k].tangent, -before_t[k].tangent), 1e-15);
    EXPECT_LT(gap(GDS_hvecs(open->end->hvec)[0].tangent, -before_l.tangent), 1e-15);
    EXPECT_EQ(GDS_hvecs(open->end->hvec)[0].pvec.x, before_l.pvec.x) << "nothing else changes";
}

// A limit hvec with only its point.
hvec bare(hvec h)
{
    // Parameters on both surfaces and the tangent are cleared; the point and t stay as they were.
    h.u[0] = h.u[1] = h.v[0] = h.v[1] = NULL_DOUBLE;
    h.tangent = null_vector;
    return h;
}

TEST_F(ChartTools, completing_a_bare_limit_gives_surface_parameters_on_the_point_and_the_tangent)
{
    INTERSECTION_s* curve = open_curve(5);
    // This is a reference into the curve's own limit, so clearing h changes what
    // MAR__complete_limit sees, and the filled values show up in h afterwards. The copy in truth
    // has to be taken before that.
    hvec& h = GDS_hvecs(curve->end->hvec)[0];
    const hvec truth = h;
    h = bare(h);
    EXPECT_TRUE(MAR__complete_limit(curve->end, curve));
    svec first{}, second{};
    MAR__svecs_of_hvec(&first, &second, plane, cylinder, &h);
    for (const svec* s : {&first, &second}) {
        ASSERT_NE(s->u, NULL_DOUBLE);
        svec evaluated{};
        ASSERT_LE(QSU_svec_at_parms(&evaluated, nullptr, 0, 0, s->u, s->v, s->surface, false, false), 2);
        EXPECT_LT(gap(evaluated.pvec, h.pvec), RES_linear());
    }
    ASSERT_FALSE(vector_is_null(h.tangent));
    EXPECT_LT(gap(h.tangent, truth.tangent), 1e-9) << "the surfaces' tangent";
}

TEST_F(ChartTools, completing_a_terminator_fills_both_hvecs_parameters_and_the_branch_tangent)
{
    INTERSECTION_s* curve = open_curve(5, 'T', -pi / 9);
    hvec* h = GDS_hvecs(curve->start->hvec);
    const hvec branch = h[1];
    h[1] = bare(h[1]);
    const double plane_u = h[0].u[0], plane_v = h[0].v[0];
    // Only the terminator's plane parameters go; its cylinder parameters and its tangent stay. The
    // limit is thus partly filled, and completion must fill the gaps without replacing what is
    // there, which is why the tangent is later compared exactly.
    h[0].u[0] = h[0].v[0] = NULL_DOUBLE;
    const vector terminator_tangent = h[0].tangent;
    EXPECT_TRUE(MAR__complete_limit(curve->start, curve));
    EXPECT_LT(gap(h[1].tangent, branch.tangent), 1e-9);
    EXPECT_NEAR(h[1].u[1], branch.u[1], 1e-9);
    EXPECT_NEAR(h[0].u[0], plane_u, 1e-9) << "the plane's parameters of the terminator";
    EXPECT_NEAR(h[0].v[0], plane_v, 1e-9);
    EXPECT_EQ(h[0].tangent.x, terminator_tangent.x) << "a tangent it had is kept";
}

TEST_F(ChartTools, completing_a_permanent_limit_is_undone_by_rolling_back)
{
    ASSERT_NE(DS_roll_on(0x100000), NULL_INT);
    const hvec start[1] = {bare(at(0.0))};
    INTERSECTION_s* curve = GDS_create_intersection(plane, cylinder, 'H', start, '_', nullptr, DS_permanent);
    int mark = NULL_INT;
    // The mark comes after the curve is created, so rolling back undoes the completion but leaves
    // the curve standing, with its limit bare again.
    ASSERT_EQ(DS_roll_mark(&mark), 0);
    EXPECT_TRUE(MAR__complete_limit(curve->start, curve));
    ASSERT_NE(GDS_hvecs(curve->start->hvec)[0].u[0], NULL_DOUBLE);
    ASSERT_TRUE(DS_roll_to_mark(mark));
    // The hvec is fetched again through the curve after the roll, so the checks read the limit as
    // the rollback left it.
    const hvec& h = GDS_hvecs(curve->start->hvec)[0];
    EXPECT_EQ(h.u[0], NULL_DOUBLE);
    EXPECT_EQ(h.u[1], NULL_DOUBLE);
    EXPECT_TRUE(vector_is_null(h.tangent));
    EXPECT_TRUE(DS_roll_off());
}

TEST_F(ChartTools, a_step_lands_on_both_surfaces_ahead_with_a_tangent_and_a_chart_parameter)
{
    INTERSECTION_s* curve = closed_curve();
    const hvec from = at(step);
    hvec out{};
    int code = -1;
    // The step length is a chord, so from the hvec at angle step the point should land at step +
    // step / 3. Position and parameter are compared loosely, while lying on both surfaces is held
    // to the linear precision.
    RUN_OR_FAIL([&] { code = MAR__step_from_hvec(&out, &from, chord(step / 3), curve, 1); });
    EXPECT_LE(code, REL_two_su_converged_loosely);
    EXPECT_LT(off_surfaces(out.pvec), RES_linear());
    EXPECT_NEAR(gap(out.pvec, point(step + step / 3)), 0.0, 1e-4) << "a third of the way to the next hvec";
    EXPECT_FALSE(vector_is_null(out.tangent));
    EXPECT_NEAR(out.t, parameter(step + step / 3), 1e-3);
    ASSERT_NE(out.u[1], NULL_DOUBLE);
    svec on_cylinder{};
    QSU_svec_at_parms(&on_cylinder, nullptr, 0, 0, out.u[1], out.v[1], cylinder, false, false);
    EXPECT_LT(gap(on_cylinder.pvec, out.pvec), 1e-7) << "the second surface's parameters in u[1], v[1]";
}

TEST_F(ChartTools, a_step_from_outside_a_bounded_range_hands_back_the_start)
{
    INTERSECTION_s* curve = closed_curve();
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, cylinder);
    // The refusal needs a range that ends at its low side; on a periodic u, stepping below the low
    // end would not be leaving the surface.
    ASSERT_EQ(space.u_start, QSU_bounded) << "u round the cylinder ends at 0 and 4";
    hvec from = at(step);
    from.u[1] = space.u.low - 0.01;
    hvec out{};
    int code = -1;
    RUN_OR_FAIL([&] { code = MAR__step_from_hvec(&out, &from, 0.1, curve, -32764); });
    EXPECT_EQ(code, REL_two_su_left_region);
    // All of out must equal the start, t and tangent included, so a caller who ignores the code
    // still holds a usable hvec. The refusal also leaves a warning that names the routine.
    EXPECT_EQ(std::memcmp(&out, &from, sizeof(hvec)), 0);
    ERR_record warning{};
    ERR_ask_nth_error(&warning, 0);
    EXPECT_EQ(warning.error_class, ERR_warning);
    EXPECT_STREQ(warning.routine, "MAR__step_from_hvec");

    // Just inside the angular precision is no reason to refuse.
    from = at(0.0);
    from.u[1] = space.u.low - 0.5 * RES_angular();
    RUN_OR_FAIL([&] { code = MAR__step_from_hvec(&out, &from, 0.1, curve, -32764); });
    EXPECT_LE(code, REL_two_su_converged_loosely);
    EXPECT_LT(off_surfaces(out.pvec), RES_linear());
}

// The plane x = 0.5 meets the cylinder (z from 0 to 2) in two upright
// lines. A step along one of them past an end of the cylinder's height
// stops on that edge as a boundary hit, instead of running on into the
// surface's extension; a step that stays on the cylinder is not touched.
TEST_F(ChartTools, a_step_past_a_bounded_edge_of_a_surface_stops_on_the_edge)
{
    node* upright = reinterpret_cast<node*>(GDS_create_plane({0.5, 0, 0}, {1, 0, 0}, DS_temporary, null_vector));
    // At x = 0.5 on the cylinder of radius 1, y is sqrt(1 - 0.25) = sqrt(0.75).
    const double y = std::sqrt(0.75);
    auto on_line = [&](double z, double dz) {
        hvec h{};
        h.pvec = {0.5, y, z};
        node* surfaces[2] = {upright, cylinder};
        // Each surface works out its own u and v from the shared point, since the step needs a
        // start with parameters on both surfaces. The sign of dz then sets the direction of
        // travel.
        for (int k = 0; k < 2; ++k) {
            svec s{};
            QCU_set_svec(&s, surfaces[k], h.pvec, NULL_DOUBLE, NULL_DOUBLE);
            QSU_parameterise_svec(&s);
            h.u[k] = s.u;
            h.v[k] = s.v;
        }
        h.tangent = {0, 0, dz};
        h.t = NULL_DOUBLE;
        return h;
    };
    struct row {
        const char* name;
        double z, dz, step;
        int code;
        double end_z;
    };
    // From 0.1 a step of 0.3 down would reach -0.2 and is held at 0; from 1.9 up it would reach
    // 2.2 and is held at 2. From 0.5 down it ends at 0.2, inside the height, and converges as
    // usual.
    const row rows[] = {
        {"down past the bottom edge", 0.1, -1, 0.3, REL_two_su_hit_boundary, 0.0},
        {"up past the top edge", 1.9, 1, 0.3, REL_two_su_hit_boundary, 2.0},
        {"down, short of the bottom edge", 0.5, -1, 0.3, REL_two_su_converged_normally, 0.2},
    };
    for (const row& r : rows) {
        const hvec from = on_line(r.z, r.dz);
        INTERSECTION_s* curve = GDS_create_intersection(upright, cylinder, 'L', &from, '_', nullptr, DS_temporary);
        hvec out{};
        int code = -1;
        RUN_OR_FAIL([&] { code = MAR__step_from_hvec(&out, &from, r.step, curve, -32764); });
        EXPECT_EQ(code, r.code) << r.name;
        EXPECT_NEAR(out.pvec.z, r.end_z, 1e-6) << r.name;
        EXPECT_NEAR(out.pvec.x, 0.5, 1e-8) << r.name;
        EXPECT_NEAR(out.pvec.y, y, 1e-8) << r.name;
    }
}

}  // namespace

TEST_F(ChartTools, completing_a_terminator_leaves_its_tangent_to_the_curve_evaluation_at_that_end)
{
    // The terminator's own tangent is what evaluating the curve at that end
    // of its range records, on a twin curve evaluated directly.
    struct end_case {
        const char* name;
        bool at_start;
    };
    for (const end_case& c : {end_case{"start", true}, end_case{"end", false}}) {
        INTERSECTION_s* completed = c.at_start ? open_curve(5, 'T', -pi / 9) : open_curve(5, 'L', 0.0, 'T', pi / 2);
        // A second, identical curve is needed because evaluation records the tangent in the curve
        // it is given; on a single curve one result would overwrite or supply the other.
        INTERSECTION_s* evaluated = c.at_start ? open_curve(5, 'T', -pi / 9) : open_curve(5, 'L', 0.0, 'T', pi / 2);
        for (INTERSECTION_s* curve : {completed, evaluated})
            GDS_hvecs((c.at_start ? curve->start : curve->end)->hvec)[0].tangent = null_vector;
        EXPECT_TRUE(MAR__complete_limit(c.at_start ? completed->start : completed->end, completed)) << c.name;
        interval range = null_interval;
        QCU_intersection_interval(&range, NULL_INT, evaluated);
        cvec at{};
        vector d[2] = {null_vector, null_vector};
        // This call is made for its side effect: it fills the limit's missing tangent, so recorded
        // can only be read after it.
        ASSERT_EQ(QCU_cvec_at_parm(&at, d, 1, c.at_start ? range.low : range.high, reinterpret_cast<node*>(evaluated)), 0) << c.name;
        const vector recorded = GDS_hvecs((c.at_start ? evaluated->start : evaluated->end)->hvec)[0].tangent;
        const vector stored = GDS_hvecs((c.at_start ? completed->start : completed->end)->hvec)[0].tangent;
        ASSERT_FALSE(vector_is_null(recorded)) << c.name;
        // Equality is exact, so completion has to arrive at the tangent by the same arithmetic as
        // the evaluation; a merely close value fails.
        EXPECT_EQ(stored.x, recorded.x) << c.name;
        EXPECT_EQ(stored.y, recorded.y) << c.name;
        EXPECT_EQ(stored.z, recorded.z) << c.name;
    }
}
