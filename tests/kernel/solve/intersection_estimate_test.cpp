// Estimates on intersection curves and the relaxation from them: the whole
// curve search and its cache, the estimate near a known point, terminator
// branches (the answer behind a terminator, a known point before the
// chart), a chart of one hvec, a curve that passes the target twice, a
// relaxation that would otherwise come back to itself for ever, and the
// chart search's pieces.
#include "tests/kernel/solve/ix_chart_fixture.h"

#include <string>

namespace {

class IntersectionEstimate : public IntersectionChart {
protected:
    static double radial_gap(vector p) { return std::fabs(std::hypot(p.x, p.y) - 1.0); }
};

// Runs the statements; a kernel failure under them fails the test there.
#define RUN_OR_FAIL(...)                                                  \
    do {                                                                  \
        const std::string raised_ = raised_by([&] { __VA_ARGS__; });      \
        if (!raised_.empty()) FAIL() << "unexpected kernel failure: " << raised_; \
    } while (0)

TEST_F(IntersectionEstimate, APointOffTheClosedCurveRelaxesToItsFootAndJoinsTheCache)
{
    INTERSECTION_s* c = closed_curve();
    CHART_s* chart = c->chart;
    const vector p{2, 1, 0.7};
    REL_cu_est_s estimate{}, again{};
    cvec strict{}, loose{}, with_svecs{};
    svec first{}, second{};
    int strict_code = -1, loose_code = -1, svec_code = -1;
    bool strict_ok = false, loose_ok = false, svec_ok = false;
    RUN_OR_FAIL({
        REL_est_parm_on_curve(&estimate, as_node(c), p);
        REL_cu_est_s for_loose = estimate, for_svecs = estimate;
        strict_ok = REL_to_curve(&strict, &strict_code, REL_orthogonal, &estimate, 0);
        svec_ok = REL_to_intersection_curve(&with_svecs, &svec_code, &for_svecs, &first, &second, REL_orthogonal, 0);
        loose_ok = REL_to_curve(&loose, &loose_code, REL_loose, &for_loose, 0);
        REL_est_parm_on_curve(&again, as_node(c), p);
    });
    EXPECT_EQ(estimate.estimate_status, QCU_between);
    EXPECT_EQ(estimate.chart_index, 1);
    EXPECT_TRUE(estimate.whole_curve);

    ASSERT_TRUE(strict_ok);
    EXPECT_EQ(strict_code, REL_cu_converged_normally);
    EXPECT_NEAR(strict.pvec.x, 0.894427, 1e-6);
    EXPECT_NEAR(strict.pvec.y, 0.447214, 1e-6);
    EXPECT_NEAR(strict.pvec.z, 0.25, 1e-9);
    EXPECT_GT(strict.t, QCU_chart_index_to_parameter(1, chart));
    EXPECT_LT(strict.t, QCU_chart_index_to_parameter(2, chart));

    ASSERT_TRUE(svec_ok);
    EXPECT_EQ(first.surface, plane);
    EXPECT_EQ(second.surface, cylinder);
    EXPECT_LE(gap(first.pvec, strict.pvec), 1e-7);
    EXPECT_LE(gap(second.pvec, strict.pvec), 1e-7);

    // Asked again for the same target, the cache answers.
    EXPECT_TRUE(again.solution);
    EXPECT_LE(gap(again.estimate_pvec, strict.pvec), 1e-7);
    EXPECT_NEAR(again.parm, strict.t, 1e-7);

    // Loosely, the plane across the chart's tangent at hvec 1 cuts the
    // curve beyond that chord: still a point of the curve, not its seam.
    ASSERT_TRUE(loose_ok);
    EXPECT_EQ(loose_code, REL_cu_converged_normally);
    EXPECT_LE(std::fabs(loose.pvec.z - height), RES_linear());
    EXPECT_LE(radial_gap(loose.pvec), RES_linear());
    EXPECT_GT(gap(loose.pvec, {1, 0, height}), 0.1);
    EXPECT_GT(loose.t, QCU_chart_index_to_parameter(2, chart));
}

TEST_F(IntersectionEstimate, AKnownPointMovedAlongTheTangentStartsFromItsChord)
{
    INTERSECTION_s* c = closed_curve();
    const hvec h2 = GDS_hvecs(c->chart->hvec)[2];
    cvec known{};
    QCU_set_cvec(&known, as_node(c), h2.pvec, QCU_chart_index_to_parameter(2, c->chart));
    REL_cu_est_s estimate{};
    cvec out{};
    int code = -1;
    bool ok = false;
    RUN_OR_FAIL({
        REL_est_parm_near_cvec(&estimate, &known, 0.01 * h2.tangent);
        ok = REL_to_curve(&out, &code, REL_orthogonal, &estimate, 0);
    });
    EXPECT_EQ(estimate.estimate_status, QCU_between);
    EXPECT_FALSE(estimate.whole_curve);
    EXPECT_EQ(estimate.parm, QCU_chart_index_to_parameter(2, c->chart));
    ASSERT_TRUE(ok);
    EXPECT_EQ(code, REL_cu_converged_normally);
    EXPECT_NEAR(out.pvec.x, 0.860982, 1e-6);
    EXPECT_NEAR(out.pvec.y, 0.508635, 1e-6);
    EXPECT_NEAR(out.pvec.z, 0.25, 1e-9);
}

TEST_F(IntersectionEstimate, AKnownPointBetweenChartPointsIsRelaxedOntoTheParametricSurface)
{
    // The known point at 37 degrees lies between the chart points at 30 and
    // 45: its cylinder parameters come from relaxing it onto the cylinder
    // from the chord's interpolated start, and the estimate stays on the
    // chord (no fall back to the whole-curve search).
    INTERSECTION_s* c = closed_curve();
    const double a = 37 * degree;
    const hvec v = at_angle(a);
    cvec known{};
    QCU_set_cvec(&known, as_node(c), v.pvec, NULL_DOUBLE);
    REL_cu_est_s estimate{};
    RUN_OR_FAIL(REL_est_parm_near_cvec(&estimate, &known, 0.001 * v.tangent));
    EXPECT_FALSE(estimate.whole_curve);
    EXPECT_EQ(estimate.estimate_status, QCU_between);
    EXPECT_NEAR(estimate.underlying_parms[2], cylinder_u(a), 2e-3);
    EXPECT_NEAR(estimate.underlying_parms[3], height / 2, 1e-6);
}

// The branch from a terminator at 0 degrees to the chart from 15 to 90.
class TerminatorBranch : public IntersectionEstimate {
protected:
    INTERSECTION_s* branch() { return curve(every(15, 15, 90), 'T', 'L', 0.0); }
};

TEST_F(TerminatorBranch, ATargetBehindTheTerminatorAnswersTheTerminatorOnTheKeptSurface)
{
    INTERSECTION_s* c = branch();
    const vector p{std::cos(-10 * degree), std::sin(-10 * degree), height};
    REL_cu_est_s estimate{};
    cvec out{};
    svec first{}, second{};
    int code = -1;
    bool ok = false;
    RUN_OR_FAIL({
        REL_est_parm_on_curve(&estimate, as_node(c), p);
        ok = REL_to_intersection_curve(&out, &code, &estimate, &first, &second, REL_orthogonal, 0);
    });
    EXPECT_EQ(estimate.estimate_status, QCU_near_start);
    EXPECT_EQ(estimate.chart_index, 0);
    ASSERT_TRUE(ok);
    EXPECT_EQ(code, REL_cu_hit_boundary);
    EXPECT_LE(gap(out.pvec, {1, 0, height}), 1e-12);
    interval range{};
    QCU_intersection_interval(&range, NULL_INT, c);
    EXPECT_EQ(out.t, range.low);
    // One svec on its own surface, the other (the terminator plane's) null.
    EXPECT_NE(first.surface == nullptr, second.surface == nullptr);
    const svec& kept = first.surface != nullptr ? first : second;
    EXPECT_EQ(kept.surface, first.surface != nullptr ? plane : cylinder);
    EXPECT_LE(gap(kept.pvec, {1, 0, height}), 1e-12);
}

TEST_F(TerminatorBranch, AKnownPointBeforeTheChartLiesOnTheBranchOrFallsBackWithoutATerminator)
{
    INTERSECTION_s* c = branch();
    interval range{};
    QCU_intersection_interval(&range, NULL_INT, c);
    const hvec at5 = at_angle(5 * degree);
    cvec known{};
    QCU_set_cvec(&known, as_node(c), at5.pvec, 0.5 * (range.low + QCU_chart_index_to_parameter(0, c->chart)));
    const hvec* a = nullptr;
    const hvec* b = nullptr;
    int status = -1;
    bracket_cvec_in_chart(&a, &b, &status, &known, RES_linear());
    EXPECT_EQ(status, QCU_near_start);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, &GDS_hvecs(c->start->hvec)[0]);
    EXPECT_EQ(b, &GDS_hvecs(c->chart->hvec)[0]);

    // Without a terminator there is no hvec before the chart: the estimate
    // is the whole curve's, not a read of an unset hvec.
    c->start->type = 'L';
    bracket_cvec_in_chart(&a, &b, &status, &known, RES_linear());
    EXPECT_EQ(a, nullptr);
    REL_cu_est_s estimate{};
    RUN_OR_FAIL(REL_est_parm_near_cvec(&estimate, &known, 0.01 * at5.tangent));
    EXPECT_TRUE(estimate.whole_curve);
}

TEST_F(IntersectionEstimate, AChartOfOneHvecAcceptsAPointAtIt)
{
    INTERSECTION_s* c = curve({30}, 'L', 'L');
    const hvec h = GDS_hvecs(c->chart->hvec)[0];
    const double parms[4] = {h.u[0], h.v[0], h.u[1], h.v[1]};
    REL_cu_est_s estimate{};
    REL_init_cu_est(&estimate, as_node(c), nullptr, h.pvec + vector{0, 0, 0.5e-8}, h.pvec, NULL_DOUBLE, 0, parms,
                    QCU_between, false);
    cvec out{};
    int code = -1;
    bool ok = false;
    RUN_OR_FAIL(ok = REL_to_intersection_curve(&out, &code, &estimate, nullptr, nullptr, REL_orthogonal, 0));
    ASSERT_TRUE(ok);
    EXPECT_EQ(code, REL_cu_converged_normally);
    EXPECT_EQ(out.t, c->chart->base_parameter);
    EXPECT_LE(gap(out.pvec, h.pvec), RES_linear());
}

TEST_F(IntersectionEstimate, ATargetTheCurvePassesTwiceIsAnsweredOnOneSide)
{
    // An ellipse of semi-axes 1 and 0.05: the target lies midway between
    // its long sides.
    constexpr double squeeze = 0.05;
    INTERSECTION_s* c = curve(every(9, 0, 360), 'H', '_', 0.0, elliptic_cylinder(squeeze), squeeze, 0.2);
    ASSERT_EQ(QCU_chart_count(c->chart), 41);
    const vector p{0.3, 0, height};
    REL_cu_est_s estimate{};
    cvec out{};
    int code = -1;
    bool ok = false;
    RUN_OR_FAIL({
        REL_est_parm_on_curve(&estimate, as_node(c), p);
        ok = REL_to_curve(&out, &code, REL_orthogonal, &estimate, 0);
    });
    ASSERT_TRUE(ok);
    EXPECT_EQ(code, REL_cu_converged_normally);
    // The feet: cos a = 0.3 / (1 - squeeze^2), on either long side.
    const double x = 0.3 / (1 - squeeze * squeeze);
    const double y = squeeze * std::sqrt(1 - x * x);
    EXPECT_LE(std::min(gap(out.pvec, {x, y, height}), gap(out.pvec, {x, -y, height})), RES_linear());
}

TEST_F(IntersectionEstimate, AnAnswerBeyondAnOpenChartEndsAtItsNearerEnd)
{
    // The surfaces go on past 90 degrees; the curve does not. Relaxing the
    // two-surface answer onto the curve again must not recurse.
    INTERSECTION_s* c = curve(every(15, 0, 90), 'L', 'L');
    const vector p{2 * std::cos(120 * degree), 2 * std::sin(120 * degree), 0.7};
    REL_cu_est_s estimate{};
    cvec out{};
    int code = -1;
    bool ok = false;
    RUN_OR_FAIL({
        REL_est_parm_on_curve(&estimate, as_node(c), p);
        ok = REL_to_curve(&out, &code, REL_orthogonal, &estimate, 0);
    });
    ASSERT_TRUE(ok);
    EXPECT_EQ(code, REL_cu_hit_boundary);
    EXPECT_LE(gap(out.pvec, {0, 1, height}), 1e-12);
}

TEST_F(IntersectionEstimate, ASearchRecordIsRelaxedOncePerMode)
{
    INTERSECTION_s* c = closed_curve();
    const vector p{2, 1, 0.7};
    ix_est_record record = ix_empty_record();
    bool strict = false, repeated = false, loose = false;
    vector relaxed{}, after_loose{};
    RUN_OR_FAIL({
        search_intersection_chart(&record, p, c, 0.0, QCU_chart_index_to_parameter(24, c->chart), RES_linear());
        strict = relax_ix_record(&record, p, c, false);
        relaxed = record.pvec;
        record.pvec = {5, 5, 5};  // a second strict relaxation would overwrite this
        repeated = relax_ix_record(&record, p, c, false);
        loose = relax_ix_record(&record, p, c, true);
        after_loose = record.pvec;
    });
    ASSERT_TRUE(strict);
    EXPECT_TRUE(repeated);
    EXPECT_LE(gap(relaxed, {0.894427191, 0.447213595, height}), 1e-7);
    ASSERT_TRUE(loose);
    EXPECT_LE(radial_gap(after_loose), RES_linear());
    EXPECT_TRUE(record.relaxed_loose);
}

TEST_F(IntersectionEstimate, TheSearchWrapsThroughTheSeamOfAClosedCurve)
{
    INTERSECTION_s* c = closed_curve();
    CHART_s* chart = c->chart;
    const double period = QCU_chart_index_to_parameter(24, chart) - QCU_chart_index_to_parameter(0, chart);
    // A range from 300 degrees past the seam to 60: the target at 30.
    const double t_lo = QCU_chart_index_to_parameter(20, chart);
    const double t_hi = QCU_chart_index_to_parameter(4, chart) + period;
    ix_est_record record = ix_empty_record();
    const vector p{2 * std::cos(31 * degree), 2 * std::sin(31 * degree), 0.7};
    RUN_OR_FAIL(search_intersection_chart(&record, p, c, t_lo, t_hi, RES_linear()));
    EXPECT_EQ(record.status, QCU_between);
    EXPECT_EQ(record.index, 2);
    EXPECT_LT(record.dist_sq, 2.0);
}

TEST_F(IntersectionEstimate, ABoundedPieceIsSearchedWithinItsEnds)
{
    // The piece from 30 to 90 degrees; the target sits over 180, nearer the
    // piece's end than its start.
    INTERSECTION_s* c = closed_curve();
    cvec start{}, end{};
    QCU_set_cvec(&start, as_node(c), GDS_hvecs(c->chart->hvec)[2].pvec, QCU_chart_index_to_parameter(2, c->chart));
    QCU_set_cvec(&end, as_node(c), GDS_hvecs(c->chart->hvec)[6].pvec, QCU_chart_index_to_parameter(6, c->chart));
    REL_cu_est_s estimate{};
    RUN_OR_FAIL(estimate = REL_est_parm_on_bounded_intersection({-2, 0.1, 0.25}, &start, &end));
    EXPECT_FALSE(estimate.whole_curve);
    EXPECT_EQ(estimate.estimate_status, QCU_between);
    EXPECT_GE(estimate.chart_index, 5);
    EXPECT_LE(estimate.chart_index, 6);
}

TEST(IntersectionChartSearch, AnEmptyRecordHasNoEstimate)
{
    const ix_est_record r = ix_empty_record();
    EXPECT_TRUE(vector_is_null(r.pvec));
    EXPECT_TRUE(vector_is_null(r.hvec_a.pvec));
    EXPECT_TRUE(vector_is_null(r.hvec_b.pvec));
    EXPECT_EQ(r.index, -32764);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.dist_sq, NULL_DOUBLE);
    EXPECT_EQ(r.deviation, NULL_DOUBLE);
    EXPECT_EQ(r.parameter, NULL_DOUBLE);
    EXPECT_FALSE(r.comparable || r.parms_made || r.relaxed || r.relax_ok || r.relaxed_loose || r.hit_boundary ||
                 r.deferred);
}

TEST(IntersectionChartSearch, APointIsPlacedAlongTheChordByItsPosition)
{
    // B at the origin, the previous point 2 behind, the next 2 ahead.
    const vector previous{-2, 0, 0}, b{0, 0, 0}, next{2, 0, 0}, u{1, 0, 0};
    const double tolerance = 1e-8;
    struct Case {
        double x;
        bool halve;
        int expected;
        double foot_x;
    };
    const Case cases[] = {
        {-3.0, true, -3, -1.0}, {-3.0, false, -3, -2.0}, {-1.5, true, -2, -1.0}, {-1.5, false, -2, -1.5},
        {-0.5, true, -1, -0.5}, {0.0, true, 0, 0.0},     {0.5, true, 1, 0.5},    {1.5, true, 2, 1.0},
        {1.5, false, 2, 1.5},   {3.0, true, 3, 1.0},     {3.0, false, 3, 2.0},
    };
    for (const Case& k : cases) {
        vector foot{};
        EXPECT_EQ(classify_along_chord(&foot, &previous, b, &next, u, {k.x, 1, 0}, k.halve, tolerance), k.expected)
            << k.x;
        EXPECT_DOUBLE_EQ(foot.x, k.foot_x) << k.x;
    }
    // Without neighbours both sides count from B itself.
    vector foot{};
    EXPECT_EQ(classify_along_chord(&foot, nullptr, b, nullptr, u, {-1, 0, 0}, false, tolerance), -3);
    EXPECT_EQ(foot.x, 0.0);
}

TEST(IntersectionChartSearch, ChordTestsAndSegmentClamp)
{
    const vector a{0, 0, 0}, b{1, 0, 0};
    EXPECT_TRUE(REL_chord_test({0.5, 3, 0}, a, b, 1e-8));   // projection inside
    EXPECT_TRUE(REL_chord_test({0, 0, 0.5e-8}, a, b, 1e-8)); // at A
    EXPECT_TRUE(REL_chord_test({1, 2, 0}, a, b, 1e-8));      // projection at B
    EXPECT_FALSE(REL_chord_test({1.1, 0, 0}, a, b, 1e-8));
    EXPECT_FALSE(REL_chord_test({-0.1, 0, 0}, a, b, 1e-8));

    vector clamped{};
    EXPECT_EQ(REL_segment_clamp(&clamped, {-0.5, 1, 0}, a, b, {1, 0, 0}, 1e-8), -1);
    EXPECT_EQ(clamped.x, 0.0);
    EXPECT_EQ(REL_segment_clamp(&clamped, {1.5, 1, 0}, a, b, {1, 0, 0}, 1e-8), 1);
    EXPECT_EQ(clamped.x, 1.0);
    EXPECT_EQ(REL_segment_clamp(&clamped, {0.25, 1, 0}, a, b, {1, 0, 0}, 1e-8), 0);
    EXPECT_EQ(clamped.x, 0.25);
}

TEST_F(IntersectionEstimate, TheFootOfAPointNearTheCurveIsSolvedOnBothSurfaces)
{
    // From the svecs at 30 degrees, the foot of a point over 31 degrees.
    const hvec h = at_angle(30 * degree);
    svec on_plane{plane, h.pvec, NULL_DOUBLE, NULL_DOUBLE};
    svec on_cylinder{cylinder, h.pvec, h.u[1], h.v[1]};
    const vector p{1.2 * std::cos(31 * degree), 1.2 * std::sin(31 * degree), 0.4};
    svec solved[2];
    int result = -1;
    RUN_OR_FAIL(result = foot_on_intersection(&on_plane, &on_cylinder, p, RES_linear(), solved));
    ASSERT_EQ(result, 0);
    EXPECT_LE(gap(solved[0].pvec, {std::cos(31 * degree), std::sin(31 * degree), height}), 1e-9);
    EXPECT_EQ(solved[0].surface, plane);
    EXPECT_EQ(solved[0].u, NULL_DOUBLE);
    EXPECT_EQ(solved[1].surface, cylinder);
    EXPECT_NEAR(solved[1].u, cylinder_u(31 * degree), 1e-9);
}

TEST_F(IntersectionEstimate, TheFootOnCurvedImplicitSurfacesConvergesWithTheirSecondDerivatives)
{
    // The circle of radius 1 at z = 0.25 as the plane against the round
    // cylinder, and as a sphere through it against the B-surface cylinder.
    // Curved implicit surfaces bend the perpendicularity condition: the
    // solve reaches the foot only with their second derivatives.
    node* round_cylinder =
        reinterpret_cast<node*>(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 1.0, '+', DS_temporary, {1, 0, 0}));
    node* sphere = reinterpret_cast<node*>(
        GDS_create_sphere({0, 0, 0}, std::sqrt(1.0 + height * height), '+', DS_temporary, {0, 0, 1}, {1, 0, 0}));
    const hvec h = at_angle(30 * degree);
    struct foot_case {
        const char* name;
        svec first, second;
    };
    const foot_case cases[] = {
        {"plane and round cylinder", {plane, h.pvec, NULL_DOUBLE, NULL_DOUBLE},
         {round_cylinder, h.pvec, NULL_DOUBLE, NULL_DOUBLE}},
        {"sphere and B-surface cylinder", {sphere, h.pvec, NULL_DOUBLE, NULL_DOUBLE}, {cylinder, h.pvec, h.u[1], h.v[1]}},
    };
    const vector p{1.2 * std::cos(31 * degree), 1.2 * std::sin(31 * degree), 0.4};
    for (const foot_case& k : cases) {
        SCOPED_TRACE(k.name);
        svec solved[2];
        int result = -1;
        RUN_OR_FAIL(result = foot_on_intersection(&k.first, &k.second, p, RES_linear(), solved));
        ASSERT_EQ(result, 0);
        EXPECT_LE(gap(solved[0].pvec, {std::cos(31 * degree), std::sin(31 * degree), height}), 1e-9);
        EXPECT_LE(gap(solved[1].pvec, solved[0].pvec), 1e-12);
    }
}

}  // namespace
