// Extension of intersection curves beyond their ends: the quarter circle
// where the plane z = 0.25 cuts the rational cylinder, extended by shares
// of its range or out to a box; a tilted plane whose curve runs into the
// cylinder's bottom edge; ends that may not or need not be extended; the
// answer table; and the boxing of an intersection curve with its extension.
#include "kernel/solve/mar.h"

#include "kernel/geometry/cns.h"
#include "kernel/maths/mat.h"
#include "tests/kernel/solve/charted_circle_fixture.h"

#include <cmath>
#include <string>
#include <utility>

namespace {

const box whole_circle{{-2, 2}, {-2, 2}, {-1, 1}};
// Everything but the start of the quarter, at (1, 0, 0.25).
const box all_but_start{{-2, 0.9}, {-2, 2}, {-1, 1}};

class ExtendIntersection : public ChartedCircle {
protected:
    // The box for the quarter as the chart runs: mirrored in y when the
    // chart runs clockwise.
    box facing(box b) const
    {
        if (orientation < 0) b.y = {-b.y.high, -b.y.low};
        return b;
    }

    static interval range_of(INTERSECTION_s* curve)
    {
        interval r = null_interval;
        QCU_intersection_interval(&r, NULL_INT, curve);
        return r;
    }
    static const hvec& limit_hvec(LIMIT_s* limit) { return GDS_hvecs(limit->hvec)[0]; }

    // Every chart hvec within RES_linear of both surfaces (the z = 0.25
    // plane and the unit cylinder).
    static void expect_chart_on_surfaces(INTERSECTION_s* curve)
    {
        ASSERT_NE(curve->chart, nullptr);
        const int n = QCU_chart_count(curve->chart);
        for (int i = 0; i < n; ++i)
            EXPECT_LT(off_surfaces(GDS_hvecs(curve->chart->hvec)[i].pvec), 1e-8) << "chart hvec " << i;
    }
};

TEST_F(ExtendIntersection, EndsThatMayNotOrNeedNotBeExtendedAreLeftAlone)
{
    // Boxes around the middle of the quarter: both ends lie outside them.
    const box middle{{0.3, 0.9}, {0.3, 0.9}, {-1, 1}};
    struct row {
        const char* name;
        char start_type, end_type;
        box b;
        int start_amount, end_amount;
        bool start_at_end, end_at_end;  // name the limit's own point
    };
    const row rows[] = {
        {"amounts 0 with both ends outside the box", 'L', 'L', middle, 0, 0, false, false},
        {"a terminator end with an amount", 'L', 'T', middle, 0, 10, false, false},
        {"a terminator end named by a point in the box", 'L', 'T', all_but_start, 0, 0, false, true},
        {"a plain start named by its own point", 'L', 'L', middle, 10, 0, true, false},
        {"a boundary start named by its own point keeps its type", 'B', 'L', middle, 10, 0, true, false},
        {"a boundary end named by its own point keeps its type", 'L', 'B', all_but_start, 0, 10, false, true},
    };
    for (const row& r : rows) {
        INTERSECTION_s* curve = open_curve(7, r.start_type, 0.0, r.end_type, pi / 2 + 0.1);
        CHART_s* chart = curve->chart;
        LIMIT_s* start = curve->start;
        LIMIT_s* end = curve->end;
        const vector start_point = limit_hvec(start).pvec, end_point = limit_hvec(end).pvec;
        int answer = -1;
        const std::string raised = raised_by([&] {
            answer = MAR_extend_intersection(curve, facing(r.b), r.start_amount, r.end_amount,
                                             r.start_at_end ? &start_point : nullptr,
                                             r.end_at_end ? &end_point : nullptr);
        });
        EXPECT_EQ(raised, "") << r.name << ": nothing is marched";
        EXPECT_EQ(answer, 0) << r.name;
        EXPECT_EQ(curve->chart, chart) << r.name;
        EXPECT_EQ(QCU_chart_count(curve->chart), 7) << r.name;
        EXPECT_EQ(curve->start, start) << r.name;
        EXPECT_EQ(curve->end, end) << r.name;
        EXPECT_EQ(start->type, r.start_type) << r.name;
        EXPECT_EQ(end->type, r.end_type) << r.name;
    }
}

TEST_F(ExtendIntersection, TheAnswerFromBothEnds)
{
    struct row {
        const char* name;
        MAR_extension_end start, end;
        int answer;
    };
    const MAR_extension_end unchanged{false, false, 'L'};
    const MAR_extension_end plain{true, true, 'L'};
    const MAR_extension_end at_boundary{true, false, 'B'};
    // An end whose piece could not be appended keeps its old type and counts
    // as changed, not cleanly.
    const MAR_extension_end refused{true, false, 'L'};
    const row rows[] = {
        {"nothing changed", unchanged, unchanged, 0},
        {"the start alone, cleanly", plain, unchanged, 1},
        {"the end alone, cleanly", unchanged, plain, 2},
        {"both cleanly", plain, plain, 3},
        {"the start alone into a boundary", at_boundary, unchanged, 4},
        {"the end alone into a boundary", unchanged, at_boundary, 5},
        {"a refused append at the start alone", refused, unchanged, 4},
        {"a refused append at the end alone", unchanged, refused, 5},
        {"a refused append at the start, the end cleanly", refused, plain, 6},
        {"a boundary start, a plain end", at_boundary, plain, 4},
        {"a plain start, a boundary end", plain, at_boundary, 5},
        {"both into boundaries", at_boundary, at_boundary, 6},
    };
    for (const row& r : rows) EXPECT_EQ(MAR__extension_result(r.start, r.end), r.answer) << r.name;
}

TEST_F(ExtendIntersection, BothEndsByATenthOfTheRange)
{
    INTERSECTION_s* curve = open_curve(7);
    const interval before = range_of(curve);
    const double r = before.high - before.low;
    int answer = -1;
    RUN_OR_FAIL([&] { answer = MAR_extend_intersection(curve, whole_circle, 10, 10, nullptr, nullptr); });
    EXPECT_EQ(answer, 3);
    EXPECT_EQ(curve->start->type, 'L');
    EXPECT_EQ(curve->end->type, 'L');
    expect_chart_on_surfaces(curve);
    // The walk stops with the first step that uses up the budget: each end
    // grows by a tenth of the range and by less than one more step (a step
    // turns at most 0.4 rad, a chord of 0.4 on the unit circle).
    const interval after = range_of(curve);
    EXPECT_GT(after.high - after.low, 1.2 * r);
    EXPECT_LT(after.high - after.low, 1.2 * r + 0.8);
    const vector start = limit_hvec(curve->start).pvec, end = limit_hvec(curve->end).pvec;
    EXPECT_LT(orientation * start.y, -0.9 * 0.1 * r) << "the start moved back round the circle";
    EXPECT_GT(orientation * start.y, -std::sin(0.1 * r + 0.4));
    EXPECT_LT(end.x, -0.9 * 0.1 * r) << "the end moved on round the circle";
    EXPECT_GT(end.x, -std::sin(0.1 * r + 0.4));
}

// The plane z = 0.25 + y / 2 cuts the cylinder in a curve that falls to the
// cylinder's bottom edge (z = 0) at -30 degrees.
class ExtendIntoABoundary : public ExtendIntersection {
protected:
    void SetUp() override
    {
        ExtendIntersection::SetUp();
        if (HasFatalFailure()) return;
        tilted = reinterpret_cast<node*>(
            GDS_create_plane({0, 0, height}, MAT_normalise({0, -0.5, 1}), DS_temporary, null_vector));
    }
    static vector on_tilted(double a) { return {std::cos(a), std::sin(a), height + 0.5 * std::sin(a)}; }
    hvec tilted_hvec(node* first, node* second, double a) const
    {
        hvec h{};
        h.pvec = on_tilted(a);
        svec s[2]{};
        node* surfaces[2] = {first, second};
        for (int k = 0; k < 2; ++k) {
            QCU_set_svec(&s[k], surfaces[k], h.pvec, NULL_DOUBLE, NULL_DOUBLE);
            QSU_parameterise_svec(&s[k]);
            h.u[k] = s[k].u;
            h.v[k] = s[k].v;
        }
        h.tangent = null_vector;
        GDS_hvec_ensure_tangent(first, second, &h);
        h.t = NULL_DOUBLE;
        return h;
    }
    // The curve from angle a0 to a1 (degrees, in 15-degree steps) with the
    // surfaces ordered so that its tangent runs that way.
    INTERSECTION_s* tilted_curve(double a0, double a1, char start_type, char end_type)
    {
        node* first = tilted;
        node* second = cylinder;
        const hvec probe = tilted_hvec(first, second, 0.0);
        if (probe.tangent.y < 0) std::swap(first, second);
        const int n = static_cast<int>(std::lround((a1 - a0) / 15.0)) + 1;
        const double errors[2] = {0, 0};
        CHART_s* chart = GDS_create_chart(n, 0.0, step, errors, 0.0, NULL_DOUBLE, DS_temporary);
        for (int i = 0; i < n; ++i)
            GDS_hvecs(chart->hvec)[i] = tilted_hvec(first, second, (a0 + 15.0 * i) * pi / 180.0);
        QCU_chart_chordal_error(chart, true);
        const hvec start[1] = {GDS_hvecs(chart->hvec)[0]}, end[1] = {GDS_hvecs(chart->hvec)[n - 1]};
        INTERSECTION_s* c = GDS_create_intersection(first, second, start_type, start, end_type, end, DS_temporary);
        c->chart = chart;
        return c;
    }
    node* tilted = nullptr;
};

TEST_F(ExtendIntoABoundary, AStartStoppedByTheSurfaceBoundaryIsNotClean)
{
    // The box leaves out the end (at y = 1), which amount 0 does not extend.
    INTERSECTION_s* curve = tilted_curve(0, 90, 'L', 'L');
    const box b{{-2, 2}, {-2, 0.9}, {-1, 2}};
    int answer = -1;
    RUN_OR_FAIL([&] { answer = MAR_extend_intersection(curve, b, 100, 0, nullptr, nullptr); });
    EXPECT_EQ(answer, 4);
    EXPECT_EQ(curve->start->type, 'B');
    EXPECT_NEAR(limit_hvec(curve->start).pvec.z, 0.0, 1e-6) << "on the cylinder's bottom edge";
    EXPECT_EQ(curve->end->type, 'L');
}

TEST_F(ExtendIntoABoundary, AStartOnTheBoundaryThatCannotMoveStaysABoundaryEnd)
{
    // The start lies on the cylinder's bottom edge: the walk outwards has
    // nowhere to go, so the piece it gives adds nothing and its append is
    // refused. The start keeps its limit, a boundary end as before, and the
    // answer says that it could not be extended freely.
    INTERSECTION_s* curve = tilted_curve(-30, 90, 'B', 'L');
    ASSERT_NEAR(limit_hvec(curve->start).pvec.z, 0.0, 1e-12);
    LIMIT_s* start = curve->start;
    LIMIT_s* end = curve->end;
    const vector at = limit_hvec(start).pvec;
    const box b{{-2, 2}, {-2, 0.9}, {-1, 2}};
    int answer = -1;
    RUN_OR_FAIL([&] { answer = MAR_extend_intersection(curve, b, 10, 0, nullptr, nullptr); });
    EXPECT_EQ(answer, 4) << "a refused append at the start alone";
    EXPECT_EQ(curve->start, start);
    EXPECT_EQ(start->type, 'B');
    EXPECT_LT(gap(limit_hvec(start).pvec, at), 1e-12);
    EXPECT_EQ(curve->end, end);
    EXPECT_EQ(end->type, 'L');
}

TEST_F(ExtendIntersection, BoxingWithTheExtendFlag)
{
    // The box holds the quarter and cuts the circle beyond both its ends,
    // at y = -0.3 behind the start and at x = -0.3 past the end; a box
    // holding the whole circle would let the start's walk close the curve.
    const box cut = facing({{-0.3, 2}, {-0.3, 2}, {-1, 1}});
    {
        INTERSECTION_s* curve = open_curve(7);
        const cvec reference = cvec_at(curve, pi / 4);
        cvec start{}, end{};
        int answer = -1;
        RUN_OR_FAIL(
            [&] { answer = CNS_boxed_curve({&start, &end, reinterpret_cast<node*>(curve), cut, &reference, 0}); });
        EXPECT_EQ(answer, CNS_boxed_found) << "without the flag";
        EXPECT_LT(gap(start.pvec, point(0)), 1e-8) << "without the flag the curve is boxed as it stands";
        EXPECT_LT(gap(end.pvec, point(pi / 2)), 1e-8);
        EXPECT_EQ(QCU_chart_count(curve->chart), 7);
    }
    {
        // Both ends outside the box, amounts 0: nothing to extend, and the
        // curve is marched out of the box as without the flag.
        const box middle = facing({{0.3, 2}, {0.3, 2}, {-1, 1}});
        INTERSECTION_s* curve = open_curve(7);
        const cvec reference = cvec_at(curve, pi / 4);
        cvec start{}, end{};
        int answer = -1;
        RUN_OR_FAIL(
            [&] { answer = CNS_boxed_curve({&start, &end, reinterpret_cast<node*>(curve), middle, &reference, 1}); });
        EXPECT_EQ(answer, CNS_boxed_found) << "an extension that changed nothing";
        EXPECT_EQ(QCU_chart_count(curve->chart), 7);
        EXPECT_EQ(curve->start->type, 'L');
        EXPECT_LE(orientation * start.pvec.y, 0.3 + 1e-8) << "the start left the box";
        EXPECT_GE(orientation * start.pvec.y, -1e-8) << "within the curve";
        EXPECT_LE(end.pvec.x, 0.3 + 1e-8) << "the end left the box";
        EXPECT_GE(end.pvec.x, -1e-8) << "within the curve";
    }
    INTERSECTION_s* curve = open_curve(7);
    const cvec reference = cvec_at(curve, pi / 4);
    cvec start{}, end{};
    int answer = -1;
    RUN_OR_FAIL(
        [&] { answer = CNS_boxed_curve({&start, &end, reinterpret_cast<node*>(curve), cut, &reference, 1}); });
    EXPECT_EQ(answer, CNS_boxed_found);
    EXPECT_EQ(curve->start->type, 'L');
    EXPECT_EQ(curve->end->type, 'L');
    EXPECT_EQ(start.curve, reinterpret_cast<node*>(curve));
    EXPECT_EQ(start.t, NULL_DOUBLE);
    EXPECT_EQ(end.t, NULL_DOUBLE);
    EXPECT_EQ(gap(start.pvec, limit_hvec(curve->start).pvec), 0.0);
    EXPECT_EQ(gap(end.pvec, limit_hvec(curve->end).pvec), 0.0);
    // Just past the box: outside it, within one step (a chord of at most
    // 0.4) of its faces.
    EXPECT_LT(orientation * start.pvec.y, -0.3) << "the start left the box";
    EXPECT_GT(orientation * start.pvec.y, -0.3 - 0.4);
    EXPECT_LT(end.pvec.x, -0.3) << "the end left the box";
    EXPECT_GT(end.pvec.x, -0.3 - 0.4);
    expect_chart_on_surfaces(curve);
}

}  // namespace
