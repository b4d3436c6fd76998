// SP-curves against parameter lines of their surface: crossing codes in
// both directions, hits at the end of the piece, touching and double
// crossings of a turning coordinate, an isoparameter curve on a line,
// lines outside the piece's box, knot snapping, the model left unchanged,
// a B-curve that cannot be evaluated at the piece's ends, and the
// discontinuity scan of SP-curves that calls it.
#include "kernel/base/err.h"
#include "kernel/data/ds.h"
#include "kernel/geometry/qcu.h"
#include "kernel/intersect/icc.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "tests/kernel/geometry/eval_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <tuple>
#include <vector>

namespace {

// A clamped 2-D B-curve in (u, v) with single interior knots 1, 2, ...
B_CURVE_s* uv_curve(const std::vector<std::pair<double, double>>& points, int degree)
{
    std::vector<double> vertices;
    for (const auto& [u, v] : points) vertices.push_back(u), vertices.push_back(v);
    const int n = static_cast<int>(points.size());
    std::vector<double> knots;
    std::vector<int> mults;
    for (int i = 0; i <= n - degree; ++i) knots.push_back(i), mults.push_back(1);
    mults.front() = mults.back() = degree + 1;
    return GDS_create_b_curve(2, degree, n, vertices.data(), static_cast<int>(knots.size()), knots.data(),
                              mults.data(), false, false, false, DS_temporary);
}

node* plane() { return reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0})); }

SP_CURVE_s* sp(B_CURVE_s* b, node* surface = nullptr)
{
    return GDS_create_sp_curve(b, surface == nullptr ? plane() : surface, DS_temporary);
}

cvec at(SP_CURVE_s* curve, double t)
{
    cvec c{};
    EXPECT_NE(QCU_cvec_at_parm(&c, nullptr, 0, t, reinterpret_cast<node*>(curve)), 4);
    return c;
}

struct hit {
    bool u_line;
    double value;  // the line's value
    int behaviour;
    int at_end;
    double t;
};

// The hits of a list in order; the line value is u for u lines, v for v
// lines.
std::vector<hit> hits(const ICC_parm_line_result& first)
{
    std::vector<hit> out;
    for (const ICC_parm_line_result* r = &first; r != nullptr; r = r->next) {
        if (r->u == NULL_DOUBLE && r->v == NULL_DOUBLE && r->t == NULL_DOUBLE) continue;
        out.push_back({r->u_line != 0, r->u_line ? r->u : r->v, r->behaviour, r->at_end, r->t});
    }
    return out;
}

struct call_result {
    bool found;
    ICC_parm_line_result first;
    unsigned char isoparameter;
    std::string raised;
};

call_result run(SP_CURVE_s* curve, double t0, double t1, const std::vector<double>& us, const std::vector<double>& vs)
{
    call_result r{false, {}, 9, ""};
    const cvec s = at(curve, t0), e = at(curve, t1);
    r.raised = ERR_protect(
        [&] {
            r.found = ICC_sp_curve_parm_lines(&r.first, &r.isoparameter, 0, &s, &e, static_cast<int>(us.size()),
                                              static_cast<int>(vs.size()), us.data(), vs.data());
            return std::string();
        },
        [](const ERR_record& record) {
            return "class " + std::to_string(record.error_class) + " " + std::string(record.routine);
        });
    return r;
}

// A closed, tangent-continuous SP-curve once round a cylinder of radius 2
// about z: u runs from 0 to 2 pi with the curve's parameter, v swings and
// returns; its cubic B-curve is open.
SP_CURVE_s* parm_lines_test_once_round_a_cylinder()
{
    node* cylinder = reinterpret_cast<node*>(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 2.0, '+', DS_temporary,
                                                                 {1, 0, 0}));
    return sp(uv_curve({{0, 0}, {two_pi / 3, 0.3}, {2 * two_pi / 3, -0.3}, {two_pi, 0}}, 3), cylinder);
}

}  // namespace

TEST_F(Evaluation, SpCurveCrossesParameterLinesWithCodesByDirection)
{
    struct row {
        const char* name;
        std::vector<std::pair<double, double>> points;
        int degree;
        std::vector<double> us, vs;
        std::vector<std::tuple<bool, double, int, int>> expected;  // u line, value, behaviour, at end
    };
    const row rows[] = {
        {"diagonal up", {{0, 0}, {1, 1}}, 1, {0.25, 0.75}, {0.5},
         {{true, 0.25, 0, 0}, {false, 0.5, 4, 0}, {true, 0.75, 0, 0}}},
        {"diagonal down", {{1, 1}, {0, 0}}, 1, {0.25, 0.75}, {0.5},
         {{true, 0.75, 1, 0}, {false, 0.5, 5, 0}, {true, 0.25, 1, 0}}},
        {"ending on a u line", {{0, 0}, {0.5, 1}}, 1, {0.5}, {}, {{true, 0.5, 0, 1}}},
        {"starting on a v line", {{0, 0.5}, {1, 0}}, 1, {}, {0.5}, {{false, 0.5, 5, 1}}},
        {"an arc touching u = 0.5 from below", {{0, 0}, {1, 0.5}, {0, 1}}, 2, {0.5}, {}, {{true, 0.5, 2, 0}}},
        {"an arc crossing u = 0.4 twice", {{0, 0}, {1, 0.5}, {0, 1}}, 2, {0.4}, {},
         {{true, 0.4, 0, 0}, {true, 0.4, 1, 0}}},
    };
    for (const row& r : rows) {
        SP_CURVE_s* curve = sp(uv_curve(r.points, r.degree));
        const call_result got = run(curve, 0.0, 1.0, r.us, r.vs);
        ASSERT_EQ(got.raised, "") << r.name;
        ASSERT_TRUE(got.found) << r.name;
        EXPECT_EQ(got.isoparameter, 0) << r.name;
        const std::vector<hit> h = hits(got.first);
        ASSERT_EQ(h.size(), r.expected.size()) << r.name;
        for (size_t i = 0; i < h.size(); ++i) {
            const auto& [u_line, value, behaviour, at_end] = r.expected[i];
            EXPECT_EQ(h[i].u_line, u_line) << r.name << " " << i;
            EXPECT_NEAR(h[i].value, value, 1e-9) << r.name << " " << i;
            EXPECT_EQ(h[i].behaviour, behaviour) << r.name << " " << i;
            EXPECT_EQ(h[i].at_end, at_end) << r.name << " " << i;
            // The hit lies on the curve at its t, on its line.
            double u = 0, v = 0;
            ASSERT_TRUE(QCU_sp_curve_uv_at_parm(curve, h[i].t, &u, &v));
            EXPECT_NEAR(u_line ? u : v, value, 1e-8) << r.name << " " << i;
        }
    }
}

TEST_F(Evaluation, SpCurveHitsLiveInTheCallersFrame)
{
    // The hits after the first are blocks of the current frame: clearing
    // the caller's mark takes them with everything else the call made.
    SP_CURVE_s* curve = sp(uv_curve({{0, 0}, {1, 1}}, 1));
    run(curve, 0.0, 1.0, {0.25, 0.75}, {0.5});  // caches made once
    long long used_before = 0, count_before = 0, free_chunks = 0, free_bytes = 0, total = 0;
    DS__SA_memory_usage(&used_before, &count_before, &free_chunks, &free_bytes, &total);
    node* mark = DS_temp_mark();
    {
        const call_result got = run(curve, 0.0, 1.0, {0.25, 0.75}, {0.5});
        ASSERT_EQ(got.raised, "");
        ASSERT_EQ(hits(got.first).size(), 3u);
    }
    DS_temp_clear(mark);
    long long used_after = 0, count_after = 0;
    DS__SA_memory_usage(&used_after, &count_after, &free_chunks, &free_bytes, &total);
    EXPECT_EQ(count_after, count_before);
    EXPECT_EQ(used_after, used_before);
}

TEST_F(Evaluation, SpCurveOnAParameterLineRunsAlongIt)
{
    // v = 0.5 from u = 0 to 1: one hit along the line, and a crossing at
    // each u line.
    SP_CURVE_s* curve = sp(uv_curve({{0, 0.5}, {1, 0.5}}, 1));
    const call_result got = run(curve, 0.0, 1.0, {0.25, 0.75}, {0.5});
    ASSERT_EQ(got.raised, "");
    ASSERT_TRUE(got.found);
    EXPECT_EQ(got.isoparameter, 1);
    int along = 0, crossings = 0;
    for (const ICC_parm_line_result* r = &got.first; r != nullptr; r = r->next) {
        if (r->runs_along) {
            ++along;
            EXPECT_EQ(r->u_line, 0);
            EXPECT_EQ(r->u, NULL_DOUBLE);
            EXPECT_EQ(r->t, NULL_DOUBLE);
            EXPECT_EQ(r->v, 0.5);
            EXPECT_EQ(r->behaviour, ICC_behaviour_along);
        } else {
            ++crossings;
            EXPECT_EQ(r->u_line, 1);
            EXPECT_EQ(r->behaviour, 0);
            EXPECT_NEAR(r->t, r->u, 1e-9);
        }
    }
    EXPECT_EQ(along, 1);
    EXPECT_EQ(crossings, 2);
}

TEST_F(Evaluation, SpCurveBetweenTheLinesLeavesTheRecordUntouched)
{
    SP_CURVE_s* curve = sp(uv_curve({{0.1, 0.1}, {0.2, 0.3}}, 1));
    const cvec s = at(curve, 0.0), e = at(curve, 1.0);
    ICC_parm_line_result first{1.5, 2.5, 3.5, 1, 1, 7, 7, nullptr};
    unsigned char iso = 42;
    const double us[] = {0.0, 0.5}, vs[] = {0.7};
    EXPECT_FALSE(ICC_sp_curve_parm_lines(&first, &iso, 0, &s, &e, 2, 1, us, vs));
    EXPECT_EQ(first.u, 1.5);
    EXPECT_EQ(first.v, 2.5);
    EXPECT_EQ(first.t, 3.5);
    EXPECT_EQ(first.behaviour, 7);
    EXPECT_EQ(iso, 42);
    EXPECT_EQ(us[1], 0.5) << "the caller's lines are not changed";

    // A curve that is not an SP-curve is refused.
    cvec bad = s;
    bad.curve = reinterpret_cast<node*>(uv_curve({{0, 0}, {1, 1}}, 1));
    const std::string raised = raised_by([&] { ICC_sp_curve_parm_lines(&first, &iso, 0, &bad, &e, 2, 1, us, vs); });
    EXPECT_EQ(raised, "class 8 ICC_sp_curve_parm_lines");
    {
        report_capture capture;
        raised_by([&] { ICC_sp_curve_parm_lines(&first, &iso, 0, &bad, &e, 2, 1, us, vs); });
        ASSERT_FALSE(capture.all().empty());
        EXPECT_EQ(capture.all().back().format, "SP-curve expected, $=node received");
    }
}

TEST_F(Evaluation, SpCurveHitNearAKnotReportsTheKnot)
{
    // Two legs meeting at t = 1, (0.5, 0.5); the line lies a fraction of
    // RES_linear beyond the knot's u.
    SP_CURVE_s* curve = sp(uv_curve({{0, 0}, {0.5, 0.5}, {1, 0.8}}, 1));
    const double line = 0.5 + 0.2 * RES_linear();
    const call_result got = run(curve, 0.0, 2.0, {line}, {});
    ASSERT_EQ(got.raised, "");
    ASSERT_TRUE(got.found);
    const std::vector<hit> h = hits(got.first);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].t, 1.0);
    EXPECT_EQ(h[0].behaviour, 0);
    EXPECT_EQ(h[0].at_end, 0);
}

TEST_F(Evaluation, SpCurveMarchLeavesTheSensesOfTheModelAlone)
{
    // Every combination of the stored senses. The curve runs against its
    // B-curve's parameter when its own sense is '-', whatever the B-curve's
    // stored sense: its piece then goes from the B-curve's end down, and
    // the crossing codes reverse.
    for (const char b_sense : {'+', '-'})
        for (const char sp_sense : {'+', '-'}) {
            B_CURVE_s* b = uv_curve({{0, 0}, {1, 1}}, 1);
            b->sense = b_sense;
            SP_CURVE_s* curve = sp(b);
            curve->sense = sp_sense;
            const bool reversed = sp_sense == '-';
            const call_result got = run(curve, reversed ? 1.0 : 0.0, reversed ? 0.0 : 1.0, {0.25}, {0.5});
            EXPECT_EQ(b->sense, b_sense) << b_sense << sp_sense;
            EXPECT_EQ(curve->sense, sp_sense) << b_sense << sp_sense;
            EXPECT_EQ(curve->b_curve, b) << b_sense << sp_sense;
            ASSERT_EQ(got.raised, "") << b_sense << sp_sense;
            const std::vector<hit> h = hits(got.first);
            ASSERT_EQ(h.size(), 2u) << b_sense << sp_sense;
            for (const hit& x : h) EXPECT_EQ(x.behaviour, (x.u_line ? 0 : 4) + (reversed ? 1 : 0)) << b_sense << sp_sense;
        }
}

TEST_F(Evaluation, SpCurveDiscontinuityAtAKnotLineOfItsSurface)
{
    // A bicubic sheet over [0, 2] x [0, 2], creased along the C0 knot line
    // u = 1; an SP-curve across it from (0.2, 0.2) to (1.8, 1.8) meets the
    // crease at t = 0.5.
    const double greville_u[7] = {0, 1.0 / 3, 2.0 / 3, 1, 4.0 / 3, 5.0 / 3, 2};
    std::vector<double> vertices;
    for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 4; ++j)
            vertices.insert(vertices.end(), {greville_u[i], 2.0 * j / 3.0, std::fabs(greville_u[i] - 1.0)});
    const double u_knots[] = {0, 1, 2}, v_knots[] = {0, 2};
    const int u_mults[] = {4, 3, 4}, v_mults[] = {4, 4};
    node* sheet = reinterpret_cast<node*>(GDS_create_b_surface_of_data(3, 3, 7, 4, vertices.data(), 3, 2, u_knots,
                                                                       v_knots, u_mults, v_mults, false, false, false,
                                                                       false, false, 3, '+', DS_temporary));
    SP_CURVE_s* curve = sp(uv_curve({{0.2, 0.2}, {1.8, 1.8}}, 1), sheet);
    QCU_discontinuity_list list{nullptr, -1};
    ASSERT_EQ(QCU_reg_discontinuities(&list, reinterpret_cast<node*>(curve), 0, 1, 0.0, 1.0, false), 0);
    ASSERT_EQ(list.count, 1);
    ASSERT_NE(list.head, nullptr);
    EXPECT_NEAR(list.head->parameter, 0.5, 1e-9);
    QCU_free_discontinuities(&list);
}

TEST_F(Evaluation, SpCurveSeamOfAClosedBCurveIsRecordedOnce)
{
    // A closed, tangent-continuous loop in the plane's (u, v): from (0, 0)
    // along +u, round through v = 1 and back to (0, 0) from -u. Its B-curve
    // is closed but not periodic, so a piece through the seam is marched as
    // two pieces that meet at the seam, where the u line 0 crosses: the
    // line is met once there, not once by each piece.
    const std::vector<double> vertices{0, 0, 1, 0, 1, 1, -1, 1, -1, 0, 0, 0};
    const double knots[] = {0, 1, 2, 3};
    const int mults[] = {4, 1, 1, 4};
    B_CURVE_s* loop = GDS_create_b_curve(2, 3, 6, vertices.data(), 4, knots, mults, false, true, false, DS_temporary);
    SP_CURVE_s* curve = sp(loop);
    ASSERT_TRUE(QCU_sp_curve_is_periodic(curve));
    const call_result got = run(curve, 2.5, 0.5, {0.0}, {});
    ASSERT_EQ(got.raised, "");
    ASSERT_TRUE(got.found);
    const std::vector<hit> h = hits(got.first);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_TRUE(h[0].u_line);
    EXPECT_EQ(h[0].value, 0.0);
    EXPECT_EQ(h[0].at_end, 0);
}

TEST_F(Evaluation, SpCurvePieceThroughTheSeamIsMarchedInTwo)
{
    // A closed, tangent-continuous SP-curve once round a cylinder: u runs
    // from 0 to 2 pi with the curve's parameter, v swings and returns. Its
    // B-curve is not closed, so a piece through the seam (t from 0.75 round
    // to 0.25) is marched as two pieces split at the seam. The lines are
    // given in the range of the piece's box, which runs past 2 pi.
    SP_CURVE_s* curve = parm_lines_test_once_round_a_cylinder();
    ASSERT_TRUE(QCU_sp_curve_is_periodic(curve));
    const call_result got = run(curve, 0.75, 0.25, {6.0, two_pi + 0.2}, {});
    ASSERT_EQ(got.raised, "");
    ASSERT_TRUE(got.found);
    const std::vector<hit> h = hits(got.first);
    ASSERT_EQ(h.size(), 2u);
    EXPECT_NEAR(h[0].value, 6.0, 1e-9);
    EXPECT_NEAR(h[1].value, two_pi + 0.2, 1e-9);
    for (const hit& x : h) {
        EXPECT_EQ(x.behaviour, 0);
        EXPECT_EQ(x.at_end, 0);
    }
}

TEST_F(Evaluation, SpCurveEndOnTheSeamOfAnOpenBCurveIsAnEndOfTheMarch)
{
    // The SP-curve once round the cylinder again; its B-curve is open, so
    // the march takes it as not periodic: a piece that ends at the
    // B-curve's natural end (u = 2 pi, the seam) arrives there on the line
    // u = 2 pi at an end of the piece, a crossing (code 0), not a touch.
    // The end test of the knot snapping that follows goes by the SP-curve,
    // which is periodic, and does not take the seam for an end.
    SP_CURVE_s* curve = parm_lines_test_once_round_a_cylinder();
    ASSERT_TRUE(QCU_sp_curve_is_periodic(curve));
    const call_result got = run(curve, 0.25, 1.0, {two_pi}, {});
    ASSERT_EQ(got.raised, "");
    ASSERT_TRUE(got.found);
    const std::vector<hit> h = hits(got.first);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_TRUE(h[0].u_line);
    EXPECT_NEAR(h[0].value, two_pi, 1e-9);
    EXPECT_NEAR(h[0].t, 1.0, 1e-9);
    EXPECT_EQ(h[0].behaviour, 0);
    EXPECT_EQ(h[0].at_end, 0);
}

TEST_F(Evaluation, SpCurveClosedOnlyOnItsSurfaceIsMarchedAsAnOpenPiece)
{
    // The whole SP-curve once round the cylinder: its ends meet in space,
    // but on its open B-curve they lie a period apart, (0, 0) and (2 pi, 0).
    // The march takes the piece as open, so the lines u = 0 and u = 2 pi
    // through its two ends each get their hit, crossings at the ends.
    SP_CURVE_s* curve = parm_lines_test_once_round_a_cylinder();
    const call_result got = run(curve, 0.0, 1.0, {0.0, two_pi}, {});
    ASSERT_EQ(got.raised, "");
    ASSERT_TRUE(got.found);
    const std::vector<hit> h = hits(got.first);
    ASSERT_EQ(h.size(), 2u);
    const double expected_t[2] = {0.0, 1.0}, expected_u[2] = {0.0, two_pi};
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(h[i].u_line) << i;
        EXPECT_NEAR(h[i].value, expected_u[i], 1e-9) << i;
        EXPECT_NEAR(h[i].t, expected_t[i], 1e-9) << i;
        EXPECT_EQ(h[i].behaviour, 0) << i;
        EXPECT_EQ(h[i].at_end, 1) << i;
    }
}

TEST_F(Evaluation, SpCurveRunningAlongALineFromItsStartIsHitAtTheStart)
{
    // Along v = 0.5 from (0, 0.5) to (0.3, 0.5), then down to (1, 0): one
    // hit, at the start of the piece, crossing downwards.
    SP_CURVE_s* curve = sp(uv_curve({{0, 0.5}, {0.3, 0.5}, {1, 0}}, 1));
    const call_result got = run(curve, 0.0, 2.0, {}, {0.5});
    ASSERT_EQ(got.raised, "");
    ASSERT_TRUE(got.found);
    const std::vector<hit> h = hits(got.first);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_FALSE(h[0].u_line);
    EXPECT_NEAR(h[0].value, 0.5, 1e-12);
    EXPECT_NEAR(h[0].t, 0.0, 1e-9);
    EXPECT_EQ(h[0].at_end, 1);
    EXPECT_EQ(h[0].behaviour, 5);
}

TEST_F(Evaluation, SpCurveOnAParameterLineThatTurnsStillMeetsTheLinesItPasses)
{
    // v = 0.5 with u rising from 0 to about 0.85 and falling back to 0.5:
    // the u line 0.7 lies in the piece's box though u is below it at both
    // ends; the line's point relaxes onto the curve.
    SP_CURVE_s* curve = sp(uv_curve({{0, 0.5}, {1.4, 0.5}, {0.5, 0.5}}, 2));
    const call_result got = run(curve, 0.0, 1.0, {0.7}, {});
    ASSERT_EQ(got.raised, "");
    ASSERT_TRUE(got.found);
    EXPECT_EQ(got.isoparameter, 1);
    const std::vector<hit> h = hits(got.first);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_TRUE(h[0].u_line);
    EXPECT_EQ(h[0].value, 0.7);
    EXPECT_EQ(h[0].at_end, 0);
    double u = 0, v = 0;
    ASSERT_TRUE(QCU_sp_curve_uv_at_parm(curve, h[0].t, &u, &v));
    EXPECT_NEAR(u, 0.7, 1e-8);
    EXPECT_NEAR(v, 0.5, 1e-12);
}

TEST_F(Evaluation, SpCurveParameterLineThroughTheSeamTakesItsLinesIntoItsRange)
{
    // v = 0.5 once round a cylinder, u = 2 pi t on an open B-curve; the
    // piece from t = 0.75 round to 0.25 wraps the seam and its box runs
    // past 2 pi. The line u = 7 is brought into the B-curve's range,
    // 7 - 2 pi, before it is met.
    node* cylinder = reinterpret_cast<node*>(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 2.0, '+', DS_temporary,
                                                                 {1, 0, 0}));
    SP_CURVE_s* curve =
        sp(uv_curve({{0, 0.5}, {two_pi / 3, 0.5}, {2 * two_pi / 3, 0.5}, {two_pi, 0.5}}, 3), cylinder);
    ASSERT_TRUE(QCU_sp_curve_is_periodic(curve));
    const call_result got = run(curve, 0.75, 0.25, {7.0}, {});
    ASSERT_EQ(got.raised, "");
    ASSERT_TRUE(got.found);
    EXPECT_EQ(got.isoparameter, 1);
    const std::vector<hit> h = hits(got.first);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_TRUE(h[0].u_line);
    EXPECT_NEAR(h[0].value, 7.0 - two_pi, 1e-12);
    EXPECT_NEAR(h[0].t, (7.0 - two_pi) / two_pi, 1e-8);
    EXPECT_EQ(h[0].at_end, 0);
}

TEST_F(Evaluation, SpCurveWhoseBCurveCannotBeEvaluatedIsNotMarched)
{
    // The pieces' ends are taken while the B-curve is sound; its knot data
    // is then cut short, so no point of it can be evaluated. The ends have
    // no (u, v) point: each is warned of and nothing is marched (the
    // caller's cvecs hold points on the cylinder, not in (u, v)), so the
    // only reports are the call's own warnings and the list stays empty.
    node* cylinder = reinterpret_cast<node*>(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 2.0, '+', DS_temporary,
                                                                 {1, 0, 0}));
    const std::vector<std::string> expected{"Failed to get parameter_box",
                                            "Failed to deparameterise start of bounded b_curve",
                                            "Failed to deparameterise end of bounded b_curve"};
    for (const char sp_sense : {'+', '-'}) {
        SP_CURVE_s* curve = sp(uv_curve({{0, 0}, {1, 1}}, 1), cylinder);
        curve->sense = sp_sense;
        const double t0 = sp_sense == '-' ? 1.0 : 0.0;
        const cvec s = at(curve, t0), e = at(curve, 1.0 - t0);
        NURBS_CURVE_s* nurbs = curve->b_curve->nurbs;
        const int kept = nurbs->n_knots;
        nurbs->n_knots = 1;
        ICC_parm_line_result first{};
        unsigned char iso = 9;
        const double us[] = {0.25, 0.75}, vs[] = {0.5};
        bool found = true;
        std::vector<captured_report> reports;
        std::string raised;
        {
            report_capture capture;
            raised = ERR_protect(
                [&] {
                    found = ICC_sp_curve_parm_lines(&first, &iso, 1, &s, &e, 2, 1, us, vs);
                    return std::string();
                },
                [](const ERR_record& record) { return std::string(record.routine); });
            reports = capture.all();
        }
        nurbs->n_knots = kept;
        ASSERT_EQ(raised, "") << sp_sense;
        EXPECT_FALSE(found) << sp_sense;
        EXPECT_EQ(iso, 0) << sp_sense;
        EXPECT_TRUE(hits(first).empty()) << sp_sense;
        EXPECT_EQ(first.next, nullptr) << sp_sense;
        ASSERT_EQ(reports.size(), expected.size()) << sp_sense;
        for (size_t i = 0; i < reports.size(); ++i) {
            EXPECT_EQ(reports[i].format, expected[i]) << sp_sense << " " << i;
            EXPECT_EQ(reports[i].routine, "ICC_sp_curve_parm_lines") << sp_sense << " " << i;
            EXPECT_EQ(reports[i].error_class, ERR_warning) << sp_sense << " " << i;
        }
    }
}

TEST_F(Evaluation, SpCurveOnAParameterLineIsNotHitWhereItsBCurveMeetsALineBeyondThePiece)
{
    // v = 0.5 on a quadratic B-curve over [0, 2] whose u runs 0 to about
    // 0.71 and back to 0.6 over the piece [0, 1], then down and up to 1.5
    // beyond it. The piece's box reaches u = 1 (its control polygon), so
    // the line u = 0.9 is kept, but only the B-curve beyond the piece
    // meets it: no hit.
    SP_CURVE_s* curve = sp(uv_curve({{0, 0.5}, {1.0, 0.5}, {0.2, 0.5}, {1.5, 0.5}}, 2));
    const call_result got = run(curve, 0.0, 1.0, {0.9}, {});
    ASSERT_EQ(got.raised, "");
    EXPECT_EQ(got.isoparameter, 1);
    EXPECT_FALSE(got.found);
    EXPECT_TRUE(hits(got.first).empty());
}

TEST_F(Evaluation, SpCurveSplitAtTheSeamOfAClosedBCurveMarchesEachPieceOverItsOwnInterval)
{
    // The closed loop of the test above, not periodic, so its seam point
    // (0, 0) has both end parameters, 0 and 3. The piece from t = 2.5 to
    // 0.5 through the seam (from 0.5 to 2.5 when the SP-curve's sense is
    // '-'), in every combination of the senses, is marched over [2.5, 3]
    // and [0, 0.5]: the lines u = -0.3 and 0.3 are each met once there and
    // the line v = 0.1 once in each, and the loop's crossings of the u
    // lines between 0.5 and 2.5 (near t = 1.3 and 1.7) are not reported.
    // Along the piece u rises through both u lines; v falls to the seam
    // and rises after it, and the codes reverse with the SP-curve's sense;
    // the B-curve's sense changes nothing.
    const std::vector<double> vertices{0, 0, 1, 0, 1, 1, -1, 1, -1, 0, 0, 0};
    const double knots[] = {0, 1, 2, 3};
    const int mults[] = {4, 1, 1, 4};
    const struct {
        bool u_line;
        double value, t_low, t_high;
        int behaviour, reversed_behaviour;  // SP-curve sense '+', '-'
    } expected[] = {{true, -0.3, 2.5, 3.0, 0, 1}, {true, 0.3, 0.0, 0.5, 0, 1}, {false, 0.1, 2.5, 3.0, 5, 4},
                    {false, 0.1, 0.0, 0.5, 4, 5}};
    for (const char b_sense : {'+', '-'})
        for (const char sp_sense : {'+', '-'}) {
            B_CURVE_s* loop =
                GDS_create_b_curve(2, 3, 6, vertices.data(), 4, knots, mults, false, true, false, DS_temporary);
            loop->sense = b_sense;
            SP_CURVE_s* curve = sp(loop);
            curve->sense = sp_sense;
            const bool reversed = sp_sense == '-';
            const call_result got =
                reversed ? run(curve, 0.5, 2.5, {0.3, -0.3}, {0.1}) : run(curve, 2.5, 0.5, {0.3, -0.3}, {0.1});
            const std::string senses{b_sense, sp_sense};
            ASSERT_EQ(got.raised, "") << senses;
            ASSERT_TRUE(got.found) << senses;
            const std::vector<hit> h = hits(got.first);
            ASSERT_EQ(h.size(), std::size(expected)) << senses;
            std::vector<bool> met(std::size(expected), false);
            for (const hit& x : h) {
                const auto* want = std::find_if(std::begin(expected), std::end(expected), [&](const auto& e) {
                    return e.u_line == x.u_line && std::fabs(e.value - x.value) <= 1e-9 && x.t > e.t_low &&
                           x.t < e.t_high;
                });
                ASSERT_NE(want, std::end(expected)) << senses << " " << x.u_line << " " << x.value << " t " << x.t;
                const size_t k = static_cast<size_t>(want - std::begin(expected));
                EXPECT_FALSE(met[k]) << senses << " " << x.value << " met twice";
                met[k] = true;
                EXPECT_EQ(x.behaviour, reversed ? want->reversed_behaviour : want->behaviour) << senses << " " << x.value;
                EXPECT_EQ(x.at_end, 0) << senses << " " << x.value;
            }
        }
}
