// The pipe record of a blended edge: distances from the pipe round a
// charted spine, inside its pieces and beyond an open end; the failures on
// the end's axis and at the centre of curvature; foot-point steps from an
// exact foot and on tangent spine surfaces; and a slot that was never
// located.
#include "tests/kernel/solve/blend_spine_fixture.h"

namespace {

// Checks the signed distance from a unit-radius pipe round a spine curve, together with its
// gradient and second derivatives, against values worked out by hand. An estimate (query point,
// foot point, chart index and, for parametric surfaces, their parameters) initialises the shared
// record, and the distance call then works from that record. The record keeps a source and a
// result slot for the foot point. Some tests overwrite a slot after this and call the locating,
// stepping or pipe routine directly, so the record has to be initialised first.
class PipeDistance : public BlendSpines {
protected:
    // False comes back both when the record cannot be initialised and when the distance fails, so
    // a test that expects failure needs a further check to tell them apart. H must have room for
    // nine doubles, because second derivatives are requested. The status and convergence flag are
    // dropped here.
    bool distance_from(INTERSECTION_s* c, vector P, vector foot, int index, double* d, vector* g, double* H)
    {
        const REL_cu_est_s e = estimate(c, P, foot, index);
        if (!rel_1_step_init(&record, &e, 1.0)) return false;
        unsigned char status = 9;
        bool converged = false;
        return rel_1_step_distance(&status, &converged, d, g, H, nullptr, P, true, 2, &record, false);
    }
    // Stays filled after distance_from returns, which lets a test alter a slot and call a lower
    // routine on the same state.
    rel_1_step_data record{};
};

TEST_F(PipeDistance, DistancesFromTheStraightPipe)
{
    struct pipe_case {
        const char* name;
        vector P;
        vector foot;
        int index;
        double distance;
        vector gradient;
    };
    const double h = std::sqrt(0.5);
    // The spine runs along y = 1, z = 1 and ends at x = 10. Beside a piece the distance is that to
    // the spine less the radius: 3 - 1 = 2. Beyond the end it is measured to the rim of the end
    // circle, not to the end point. From (12, 4, 1) the nearest rim point is (10, 2, 1), the
    // offset is (2, 2, 0) and the distance 2√2. From (10.5, 1.5, 1) the offset to the same rim
    // point is (0.5, -0.5, 0), so the gradient points back towards the axis in y.
    const pipe_case cases[] = {
        {"beside a piece", {5, 4, 1}, {5, 1, 1}, 5, 2.0, {0, 1, 0}},
        {"beyond the open end", {12, 4, 1}, {9.5, 1, 1}, 9, 2 * std::sqrt(2.0), {h, h, 0}},
        {"beyond the end, inside the radius", {10.5, 1.5, 1}, {9.5, 1, 1}, 9, h, {h, -h, 0}},
        // A hint beyond the chart is pulled into its pieces.
        {"hint outside the pieces", {5, 4, 1}, {5, 1, 1}, 500, 2.0, {0, 1, 0}},
    };
    for (const pipe_case& c : cases) {
        SCOPED_TRACE(c.name);
        double d = 0.0, H[9] = {};
        vector g{};
        ASSERT_TRUE(distance_from(line_spine(), c.P, c.foot, c.index, &d, &g, H));
        EXPECT_NEAR(d, c.distance, 1e-12);
        EXPECT_NEAR(gap(g, c.gradient), 0.0, 1e-12);
    }

    double d = 0.0, H[9] = {};
    vector g{};
    // The foot starts 0.3 along the line from the true one at x = 5, so the expected values are
    // met only if it is stepped there first.
    ASSERT_TRUE(distance_from(line_spine(), {5, 4, 1}, {5.3, 1, 1}, 5, &d, &g, H));
    // At 3 from a straight spine the distance curves only in z, the direction round the pipe, at 1
    // / 3. The radius does not enter into it.
    const double expected[9] = {0, 0, 0, 0, 0, 0, 0, 0, 1.0 / 3.0};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(H[i], expected[i], 1e-12) << i;
}

TEST_F(PipeDistance, SpinesOnParametricSurfaces)
{
    // Bilinear patches lying in y = 1 (x = 10u, z = 2v) and z = 1 (x = 10u,
    // y = 2v): the same line as spine, stepped in surface parameters.
    const auto patch = [](std::vector<double> v) {
        // Degree 1 with both end knots doubled makes the patch pass through its four corners. They
        // are listed with v running fastest.
        const double k[] = {0, 1};
        const int m[] = {2, 2};
        return as_node(GDS_create_b_surface_of_data(1, 1, 2, 2, v.data(), 2, 2, k, k, m, m, false, false, false,
                                                    false, false, 3, '+', DS_temporary));
    };
    node* in_y = patch({0, 1, 0, 0, 1, 2, 10, 1, 0, 10, 1, 2});
    node* in_z = patch({0, 0, 1, 0, 2, 1, 10, 0, 1, 10, 2, 1});
    node* z_plane = plane({0, 0, 1}, {0, 0, 1});
    std::vector<hvec> points;
    for (int i = 0; i <= 10; ++i) {
        hvec h = on_line(i);
        // u = i / 10 and v = 0.5 give the point (i, 1, 1) on either patch, so one set of
        // parameters serves both surfaces.
        h.u[0] = h.u[1] = i / 10.0;
        h.v[0] = h.v[1] = 0.5;
        points.push_back(h);
    }
    struct parametric_case {
        const char* name;
        node* a;
        node* b;
        double parms[4];
    };
    // The parameters come as a pair for the first surface, then a pair for the second, with nulls
    // for the implicit one. u = 0.53 puts the foot at x = 5.3, so each case has to step back to x
    // = 5.
    const parametric_case cases[] = {
        {"implicit and parametric", z_plane, in_y, {NULL_DOUBLE, NULL_DOUBLE, 0.53, 0.5}},
        {"parametric and implicit", in_y, z_plane, {0.53, 0.5, NULL_DOUBLE, NULL_DOUBLE}},
        {"both parametric", in_y, in_z, {0.53, 0.5, 0.53, 0.5}},
    };
    for (const parametric_case& c : cases) {
        SCOPED_TRACE(c.name);
        INTERSECTION_s* line = spine(c.a, c.b, points);
        REL_cu_est_s e{};
        REL_init_cu_est(&e, as_node(line), nullptr, {5, 4, 1}, null_vector, NULL_DOUBLE, 5, c.parms, QCU_between,
                        false);
        ASSERT_TRUE(rel_1_step_init(&record, &e, 1.0));
        unsigned char status = 9;
        bool converged = false;
        double d = 0.0, H[9] = {};
        vector g{};
        ASSERT_TRUE(rel_1_step_distance(&status, &converged, &d, &g, H, nullptr, {5, 4, 1}, true, 2, &record, true));
        EXPECT_TRUE(converged);
        EXPECT_NEAR(d, 2.0, 1e-12);
        EXPECT_NEAR(gap(g, {0, 1, 0}), 0.0, 1e-12);
        const double expected[9] = {0, 0, 0, 0, 0, 0, 0, 0, 1.0 / 3.0};
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(H[i], expected[i], 1e-12) << i;
    }
}

TEST_F(PipeDistance, ChartCountsAreReadWithinTheChart)
{
    // A chart claiming more hvecs than it holds: the spine still ends at
    // its last real hvec.
    INTERSECTION_s* c = line_spine();
    c->chart->chart_count = 1000;
    double d = 0.0, H[9] = {};
    vector g{};
    // The same point as in the open end case above. An end taken from the claimed count would not
    // give its 2√2.
    ASSERT_TRUE(distance_from(c, {12, 4, 1}, {9.5, 1, 1}, 9, &d, &g, H));
    EXPECT_NEAR(d, 2 * std::sqrt(2.0), 1e-12);
}

TEST_F(PipeDistance, PointsWithoutADistanceFail)
{
    // The odd starting value shows at the end that neither failure wrote a distance.
    double d = -7.0, H[9] = {};
    vector g{};
    // On the axis of the open end.
    EXPECT_FALSE(distance_from(line_spine(), {12, 1, 1}, {9.5, 1, 1}, 9, &d, &g, H));

    // At the centre of the circle, the foot on it.
    EXPECT_FALSE(distance_from(circle_spine(), {0, 0, 0}, {5, 0, 0}, 0, &d, &g, H));
    // Every point of the circle is equally near its centre, so no gradient direction exists. The
    // error record is read only after this second failure.
    ERR_record last{};
    ERR_ask_nth_error(&last, 0);
    EXPECT_EQ(last.error_class, ERR_warning);
    EXPECT_STREQ(last.routine, "rel_1_step_pipe_distance");
    EXPECT_EQ(d, -7.0);
}

TEST_F(PipeDistance, AnUnlocatedFootPointHasNoDistance)
{
    double d = 0.0, H[9] = {};
    vector g{};
    ASSERT_TRUE(distance_from(line_spine(), {5, 4, 1}, {5, 1, 1}, 5, &d, &g, H));
    // The distance call has just located this slot, so the region is reset by hand and the pipe
    // routine called directly on it. The marks 9 and -7 show that it fails before writing its
    // outputs.
    record.slots[record.result].region = rel_1_step_region_t::unlocated;
    unsigned char status = 9;
    d = -7.0;
    EXPECT_FALSE(rel_1_step_pipe_distance(&record, 2, &status, &d, &g, H));
    EXPECT_EQ(d, -7.0);
    EXPECT_EQ(status, 9);
}

TEST_F(PipeDistance, JointsOfTerminatorPiecesReachedFromInsideAreInterior)
{
    // The line spine with bent terminator pieces at both ends: from (-1, 0,
    // 1) to its first chart point and from its last to (11, 2, 1).
    INTERSECTION_s* c = line_spine('T');
    c->end->type = 'T';
    // The end pieces run at 45 degrees to the chart, which leaves a wedge at each joint where a
    // foot point projects into neither neighbouring piece.
    GDS_hvecs(c->start->hvec)[0].pvec = {-1, 0, 1};
    GDS_hvecs(c->end->hvec)[0].pvec = {11, 2, 1};
    const REL_cu_est_s e = estimate(c, {5, 4, 1}, {5, 1, 1}, 5);
    ASSERT_TRUE(rel_1_step_init(&record, &e, 1.0));
    ASSERT_TRUE(record.start_terminator);
    ASSERT_TRUE(record.end_terminator);
    struct locate_case {
        const char* name;
        int hint;
        vector foot;
        int piece;
        rel_1_step_region_t region;
    };
    // Piece -1 is the start terminator piece, 0 to 9 lie between chart points and 10 is the end
    // terminator piece. The foot (-0.2, 1.5, 1) lies past the end of piece -1, since (0.8,
    // 1.5)·(1, 1) = 2.3 exceeds its squared length 2, yet before x = 0 where piece 0 begins. It
    // keeps piece -1 but counts as interior. The last case mirrors this at x = 10.
    const locate_case cases[] = {
        {"inside the start piece", -1, {-0.5, 0.6, 1}, -1, rel_1_step_region_t::start_piece},
        {"inside the end piece", 10, {10.5, 1.6, 1}, 10, rel_1_step_region_t::end_piece},
        {"end piece found searching forward", 8, {10.5, 1.6, 1}, 10, rel_1_step_region_t::end_piece},
        {"start piece found searching backward", 2, {-0.5, 0.6, 1}, -1, rel_1_step_region_t::start_piece},
        {"joint after the start piece, searching forward", -1, {-0.2, 1.5, 1}, -1,
         rel_1_step_region_t::interior_piece},
        {"joint before the end piece, searching backward", 10, {10.2, 0.5, 1}, 10,
         rel_1_step_region_t::interior_piece},
    };
    for (const locate_case& lc : cases) {
        SCOPED_TRACE(lc.name);
        rel_1_step_slot& slot = record.slots[record.source];
        slot.hint = lc.hint;
        slot.spine_point = lc.foot;
        // Clears what the previous case left, so that a piece or region that matches must come
        // from this search.
        slot.piece = NULL_INT;
        slot.region = rel_1_step_region_t::unlocated;
        ASSERT_TRUE(rel_1_step_locate(true, &record));
        EXPECT_EQ(slot.piece, lc.piece);
        EXPECT_EQ(slot.region, lc.region);
    }
}

TEST_F(PipeDistance, TwoParametricSpineSurfacesMeasureFromTheFirstSurfacesPoint)
{
    // Bilinear patches in y = 1 and z = 1 meeting in the line spine; a foot
    // point not yet converged has the two surface points apart.
    const auto patch = [](std::vector<double> v) {
        const double k[] = {0, 1};
        const int m[] = {2, 2};
        return as_node(GDS_create_b_surface_of_data(1, 1, 2, 2, v.data(), 2, 2, k, k, m, m, false, false, false,
                                                    false, false, 3, '+', DS_temporary));
    };
    std::vector<hvec> points;
    for (int i = 0; i <= 10; ++i) {
        hvec h = on_line(i);
        h.u[0] = h.u[1] = i / 10.0;
        h.v[0] = h.v[1] = 0.5;
        points.push_back(h);
    }
    INTERSECTION_s* line = spine(patch({0, 1, 0, 0, 1, 2, 10, 1, 0, 10, 1, 2}),
                                 patch({0, 0, 1, 0, 2, 1, 10, 0, 1, 10, 2, 1}), points);
    const double parms[4] = {0.5, 0.5, 0.5, 0.5};
    REL_cu_est_s e{};
    REL_init_cu_est(&e, as_node(line), nullptr, {5, 4, 1}, null_vector, NULL_DOUBLE, 5, parms, QCU_between, false);
    ASSERT_TRUE(rel_1_step_init(&record, &e, 1.0));
    unsigned char status = 9;
    bool converged = false;
    double d = 0.0, H[9] = {};
    vector g{};
    ASSERT_TRUE(rel_1_step_distance(&status, &converged, &d, &g, H, nullptr, {5, 4, 1}, true, 1, &record, true));
    rel_1_step_slot& slot = record.slots[record.result];
    ASSERT_EQ(slot.region, rel_1_step_region_t::interior_piece);
    // The two surface points are set 1 apart in z with the spine point midway, so each choice of
    // origin gives a different distance from (5, 4, 1): √10 - 1 from the first surface, 2 from the
    // second and √9.25 - 1 from the midpoint.
    slot.derivs_a[0] = {5, 1, 2};
    slot.derivs_b[0] = {5, 1, 1};
    slot.spine_point = {5, 1, 1.5};
    // No query point is passed, so it has to come from the record filled by the calls above. H is
    // not compared here.
    ASSERT_TRUE(rel_1_step_pipe_distance(&record, 1, &status, &d, &g, H));
    const double rho = std::hypot(3.0, 1.0);
    EXPECT_NEAR(d, rho - 1.0, 1e-12);
    EXPECT_NEAR(gap(g, {0, 3 / rho, -1 / rho}), 0.0, 1e-12);
}

TEST_F(PipeDistance, FootStepsFromAnExactFootAndOnTangentSurfaces)
{
    // An exact foot point is copied, not stepped.
    const REL_cu_est_s exact = estimate(line_spine(), {5, 4, 1}, {5, 1, 1}, 5);
    ASSERT_TRUE(rel_1_step_init(&record, &exact, 1.0));
    // Answer 1 means the foot was already exact; the result slot must still be filled, as the
    // checks below require.
    EXPECT_EQ(rel_1_step_take_step(&record), 1);
    const rel_1_step_slot& from = record.slots[record.source];
    const rel_1_step_slot& to = record.slots[record.result];
    EXPECT_TRUE(to.evaluated);
    EXPECT_EQ(to.piece, from.piece);
    EXPECT_EQ(to.spine_point, from.spine_point);
    EXPECT_EQ(to.region, rel_1_step_region_t::interior_piece);

    // A plane and a sphere touching along the spine: no step.
    node* sphere = as_node(GDS_create_sphere({0, 0, 1}, 1.0, '+', DS_temporary, null_vector, null_vector));
    hvec first = on_line(0), second = on_line(1);
    first.pvec = {0, 0, 0};
    second.pvec = {1, 0, 0};
    INTERSECTION_s* touching = spine(plane({0, 0, 0}, {0, 0, 1}), sphere, {first, second});
    // At (0, 0, 0.5) the plane's normal and the sphere's are both along z, so their cross product
    // vanishes and gives no spine direction. The foot is also 0.5 off both surfaces, which keeps
    // it from passing as an exact one.
    const REL_cu_est_s tangent = estimate(touching, {1, 0, 0}, {0, 0, 0.5}, 0);
    ASSERT_TRUE(rel_1_step_init(&record, &tangent, 1.0));
    EXPECT_EQ(rel_1_step_take_step(&record), 2);
}

}  // namespace
