// The loose buffer: chart points copied between two parameters, refined
// where the controls are tighter than the chart, the caller's buffer grown
// or handed over, and the two ways a piece can want too many points.
#include "kernel/base/err_listener.h"
#include "tests/kernel/solve/charted_circle_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

// Fixture for pieces of the charted circle, whose hvecs stand 15 degrees apart. Its helpers run
// the buffer call and copy the answer out, check a chart after points were added to it, and work
// out independently which chart points a piece should contain.
class LooseBuffer : public ChartedCircle {
protected:
    // Holds copies, so a test can go on using the points after the block they came from has been
    // released.
    struct polyline {
        std::vector<vector> points;
        std::vector<double> parameters;
        MAR_result result{};
    };

    // The loose buffer of the curve from angle a to b (the caller gives no
    // buffer), with parameters.
    polyline loose(INTERSECTION_s* curve, double a, double b, MAR_controls* controls)
    {
        polyline out;
        cvec start = cvec_at(curve, a), end = cvec_at(curve, b);
        const MAR_buffer_request request{1, 1, 1, {0, 0}, 1};
        // A null buffer with a null capacity says that the caller brings no room, so the call has
        // to allocate the block and hand it back through both the return value and buffer.
        vector* buffer = nullptr;
        int capacity = NULL_INT;
        double* parameters = nullptr;
        vector* points = MAR_loose_buffer(&out.result, &buffer, &capacity, &start, &end, controls, &request, &parameters);
        EXPECT_EQ(points, buffer);
        // Without points there is no block to release and nothing to read, so the polyline stays
        // empty and only its result speaks.
        if (points == nullptr) return out;
        const DS_block_scope block(points);
        // A march of n steps has n + 1 points, hence the extra place here and the inclusive loop
        // below.
        EXPECT_GE(capacity, out.result.n_steps + 1);
        // The parameters share the points' block and start after its full capacity, not after the
        // last point used. One release therefore covers both arrays, and neither may be read once
        // the scope ends.
        EXPECT_EQ(parameters, reinterpret_cast<double*>(points + capacity));
        for (int i = 0; i <= out.result.n_steps; ++i) {
            out.points.push_back(points[i]);
            out.parameters.push_back(parameters[i]);
        }
        return out;
    }

    static int extended_count(const INTERSECTION_s* curve)
    {
        const CHART_s* chart = curve->chart;
        // The extended count is consulted only once extra hvecs exist; until then the chart's own
        // count is the whole chart.
        return chart->extra_hvecs == nullptr ? chart->chart_count : chart->extended_chart_count;
    }

    // Every hvec of the extended chart: on both surfaces, parameters rising.
    void expect_extended_chart_sound(INTERSECTION_s* curve)
    {
        CHART_s* chart = curve->chart;
        double previous = -1e300;
        for (int k = 0; k < extended_count(curve); ++k) {
            bool extra = false;
            const hvec* h = QCU__e_chart_hvec(chart, k, &extra);
            EXPECT_LT(off_surfaces(h->pvec), RES_linear()) << "hvec " << k << (extra ? " (extra)" : "");
            // The comparison is strict, so an extra hvec that repeats a parameter or is filed in
            // the wrong interval fails here.
            EXPECT_GT(h->t, previous) << "hvec " << k;
            previous = h->t;
        }
    }

    // The chart points strictly between angles a and b (degrees, in the
    // chart's direction), taken modulo the whole circle.
    std::vector<vector> chart_points_between(double a_deg, double b_deg, int sense) const
    {
        std::vector<vector> out;
        for (double d = a_deg; sense * (b_deg - d) > 0;) {
            // Goes to the next multiple of 15 in the direction of travel. The 1e-9 keeps a start
            // lying on an hvec from being found again: 20 leads to 30, 30 leads to 45, and
            // backwards 100 leads to 90.
            const double next = sense > 0 ? (std::floor(d / 15 + 1e-9) + 1) * 15 : (std::ceil(d / 15 - 1e-9) - 1) * 15;
            d = next;
            // An end that lies on an hvec is left out, because the buffer adds the end itself: 20
            // to 90 yields 30, 45, 60 and 75.
            if (sense * (b_deg - d) > 1e-9) out.push_back(point(d * pi / 180));
        }
        return out;
    }
};

// Tolerances this wide ask for nothing finer than the chart, and a zero max_step sets no limit on
// the step.
MAR_controls looser_than_chart() { return MAR_controls{1.0, 1.0, 0.0, 1, 0}; }

TEST_F(LooseBuffer, controls_looser_than_the_chart_give_exactly_its_points_between_the_ends)
{
    struct row {
        double from, to;  // degrees along the chart; `to` beyond 360 wraps
        char sense;
        bool with_controls;
    };
    const row rows[] = {
        {20, 100, '+', true},    // both ends between hvecs
        {30, 100, '+', true},    // start on an hvec: not repeated
        {20, 90, '+', false},    // end on an hvec, no controls at all
        {330, 390, '+', true},   // across the join of the closed chart
        {0, 360, '+', false},    // the whole circle from its join
        {100, 20, '-', true},    // marched against the chart
        {30, 330, '-', true},    // against the chart across the join
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.from << " to " << r.to << " sense " << r.sense);
        // Each row gets its own curve and controls, so nothing that one call writes into them can
        // reach the next row.
        INTERSECTION_s* curve = closed_curve(r.sense);
        MAR_controls controls = looser_than_chart();
        // Wraps 390 to 30 for the call, but keeps 360 when the piece starts at 0; wrapped, that
        // row would have no length instead of being the whole circle.
        const double to = r.to >= 360 && r.from > 0 ? r.to - 360 : r.to;
        polyline p;
        const double a = r.from * pi / 180, b = to * pi / 180;
        RUN_OR_FAIL([&] { p = loose(curve, a, b, r.with_controls ? &controls : nullptr); });
        ASSERT_EQ(p.result.status, MAR_stopped_at_end);
        const int sense = r.sense == '+' ? 1 : -1;
        double target = r.to;
        // Against the chart, 30 to 330 runs down through 0, so the target becomes -30 and the
        // points between are 15, 0 and -15.
        if (sense < 0 && r.to > r.from) target = r.to - 360;
        const std::vector<vector> inner = chart_points_between(r.from, target, sense);
        ASSERT_EQ(p.points.size(), inner.size() + 2);
        EXPECT_LT(gap(p.points.front(), point(a)), 1e-12);
        EXPECT_LT(gap(p.points.back(), point(b)), 1e-12);
        for (std::size_t i = 0; i < inner.size(); ++i) EXPECT_LT(gap(p.points[i + 1], inner[i]), 1e-12) << i;
        // The ends' parameters must be passed through unchanged, hence exact equality, while the
        // points are allowed rounding.
        EXPECT_EQ(p.parameters.front(), parameter(a));
        EXPECT_EQ(p.parameters.back(), parameter(b));
        if (r.with_controls) {
            EXPECT_EQ(controls.changed, 0);
        }
        EXPECT_EQ(p.result.chordal_error, curve->chart->chordal_error) << "the chart's own error";
        EXPECT_NEAR(p.result.angular_error, step, 1e-12);
        EXPECT_NEAR(p.result.step_length, chord(step), 1e-9);
        // A circle of 24 intervals has 25 hvecs, the join being held at both ends.
        EXPECT_EQ(extended_count(curve), 25) << "nothing relaxed, nothing inserted";
    }
}

TEST_F(LooseBuffer, a_piece_of_an_open_chart_never_wraps_round_it)
{
    struct row {
        double from, to;  // degrees; the chart runs from 0 to 90
        std::size_t points;
    };
    // Taken as a closed chart, the first row would go all the way round and the second would run
    // on from the start. The third has two chart points inside, so its four points stand at -10,
    // 0, 15 and 20 degrees.
    const row rows[] = {
        {30, 30, 2},    // a piece of no length on an hvec
        {95, 100, 2},   // beyond the chart's end
        {-10, 20, 4},   // from before the chart's start
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.from << " to " << r.to);
        INTERSECTION_s* curve = open_curve(7);
        polyline p;
        RUN_OR_FAIL([&] { p = loose(curve, r.from * pi / 180, r.to * pi / 180, nullptr); });
        EXPECT_EQ(p.points.size(), r.points);
    }
}

TEST_F(LooseBuffer, tighter_controls_refine_with_relaxed_points_that_join_the_chart)
{
    INTERSECTION_s* curve = closed_curve();
    MAR_controls controls{1e-5, 1.0, 0.0, 0, 0};
    polyline p;
    RUN_OR_FAIL([&] { p = loose(curve, 20 * pi / 180, 100 * pi / 180, &controls); });
    ASSERT_EQ(p.result.status, MAR_stopped_at_end);
    // Seven is what plain copying gives: the two ends and the hvecs at 30, 45, 60, 75 and 90.
    EXPECT_GT(p.points.size(), 7u);
    for (const vector& q : p.points) EXPECT_LT(off_surfaces(q), 1e-5 + 1e-9) << "within the chordal tolerance";
    for (std::size_t i = 1; i < p.parameters.size(); ++i) EXPECT_GT(p.parameters[i], p.parameters[i - 1]) << i;
    // Once refined, the result reports the tolerance that was asked for instead of the chart's own
    // error.
    EXPECT_EQ(p.result.chordal_error, 1e-5);
    EXPECT_GT(extended_count(curve), 25) << "the relaxed points were kept";
    expect_extended_chart_sound(curve);

    // A later copy takes them up.
    const polyline again = loose(curve, 20 * pi / 180, 100 * pi / 180, nullptr);
    // This second call has no controls and so asks for no refinement; more than seven points can
    // only come from hvecs that the first call added to the chart.
    EXPECT_GT(again.points.size(), 7u);
}

TEST_F(LooseBuffer, with_fewer_than_three_chart_points_in_range_a_needed_point_is_relaxed)
{
    INTERSECTION_s* curve = closed_curve();
    MAR_controls controls{1.0, 1.0, 0.05, 0, 0};
    polyline p;
    // Between 20 and 50 degrees only the hvecs at 30 and 45 lie in range.
    RUN_OR_FAIL([&] { p = loose(curve, 20 * pi / 180, 50 * pi / 180, &controls); });
    ASSERT_EQ(p.result.status, MAR_stopped_at_end);
    EXPECT_GT(extended_count(curve), 25);
    expect_extended_chart_sound(curve);
    int on_curve = 0;
    for (const vector& q : p.points) on_curve += off_surfaces(q) < RES_linear() ? 1 : 0;
    // The two ends and two chart points make four that lie on the surfaces in any case; a fifth
    // has to be a relaxed one, since points of the cubic need not lie that close.
    EXPECT_GT(on_curve, 4) << "the ends, two chart points and relaxed ones";
    for (std::size_t i = 1; i < p.points.size(); ++i) EXPECT_LE(gap(p.points[i], p.points[i - 1]), 0.05 + 1e-9);
}

TEST_F(LooseBuffer, an_interval_past_a_terminator_is_filled_from_the_cubic_alone)
{
    const double terminator = -pi / 9;  // 20 degrees before the chart
    INTERSECTION_s* curve = open_curve(7, 'T', terminator);
    MAR_controls controls{1.0, 1.0, 0.02, 0, 0};
    polyline p;
    RUN_OR_FAIL([&] { p = loose(curve, terminator, pi / 9, &controls); });
    ASSERT_EQ(p.result.status, MAR_stopped_at_end);
    // The gap before the chart is divided by the largest step, rounded down. The terminator itself
    // is counted on top, which gives cubic + 1 parameters below zero, the chart's first hvec being
    // at 0.
    const int cubic = static_cast<int>(std::floor(chord(pi / 9) / 0.02));
    int before_chart = 0;
    for (double t : p.parameters) before_chart += t < -1e-9 ? 1 : 0;
    EXPECT_EQ(before_chart, cubic + 1) << "the terminator and its cubic points";
    ASSERT_GT(extended_count(curve), 7) << "the chart's own intervals are relaxed (few points in range)";
    for (int k = 0; k < extended_count(curve); ++k) {
        bool extra = false;
        const hvec* h = QCU__e_chart_hvec(curve->chart, k, &extra);
        if (extra) {
            EXPECT_GT(h->t, 0.0) << "no relaxed point before the chart";
        }
    }
}

TEST_F(LooseBuffer, a_one_hvec_chart_between_terminators_is_neither_closed_nor_broken)
{
    CHART_s* chart = chart_of(1);
    const hvec h = GDS_hvecs(chart->hvec)[0];
    // Both limits share the chart's only hvec as their second one, so the chart has a first and
    // last hvec that coincide without being closed, and no interval of its own.
    const hvec start[2] = {at(-pi / 18), h}, end[2] = {at(pi / 18), h};
    INTERSECTION_s* curve = GDS_create_intersection(plane, cylinder, 'T', start, 'T', end, DS_temporary);
    curve->chart = chart;
    MAR_controls refine{1.0, 1.0, 0.01, 0, 0};
    for (MAR_controls* controls : {static_cast<MAR_controls*>(nullptr), &refine}) {
        SCOPED_TRACE(controls == nullptr ? "copied" : "refined");
        polyline p;
        RUN_OR_FAIL([&] { p = loose(curve, -pi / 18, pi / 18, controls); });
        ASSERT_EQ(p.result.status, MAR_stopped_at_end);
        ASSERT_GE(p.points.size(), 3u) << "start, the chart hvec, end";
        // A NaN or infinity in any coordinate carries into the sum, so one test covers all three.
        // It would show a division by the length of an interval that does not exist.
        for (const vector& q : p.points) EXPECT_TRUE(std::isfinite(q.x + q.y + q.z));
        EXPECT_LT(gap(p.points[0], point(-pi / 18)), 1e-12);
        EXPECT_LT(gap(p.points.back(), point(pi / 18)), 1e-12);
        // The step length is measured over chart intervals, and a single hvec has none, with or
        // without refinement.
        EXPECT_EQ(p.result.step_length, 0.0);
    }
}

TEST_F(LooseBuffer, an_interval_wanting_more_than_5000_points_is_reported_and_keeps_the_points)
{
    INTERSECTION_s* curve = closed_curve();
    // 6000 points for every 15 degree interval; the short end intervals
    // need only 40 each.
    MAR_controls controls{1.0, 1.0, chord(step) / 6000, 0, 0};
    const double from = 29.9 * pi / 180, to = 90.1 * pi / 180;
    polyline p;
    RUN_OR_FAIL([&] { p = loose(curve, from, to, &controls); });
    EXPECT_EQ(p.result.status, MAR_too_many_steps);
    // The ends are 0.1 degrees long, so this is about 6000 / 150, or 40 points each, well below
    // the limit.
    const int end_points = static_cast<int>(std::floor(chord(0.1 * pi / 180) / controls.max_step));
    // Each end interval, the start of each of the four long ones, the end.
    ASSERT_EQ(static_cast<int>(p.points.size()), 2 * (end_points + 1) + 4 + 1);
    // Index 0 is the start, 1 to 40 fill the first interval and 41 is the hvec at 30 degrees, so
    // the one at 45 stands at end_points + 2.
    for (int i = 0; i < 3; ++i) EXPECT_LT(gap(p.points[end_points + 2 + i], point((45 + 15 * i) * pi / 180)), 1e-12);
    EXPECT_LT(gap(p.points.back(), point(to)), 1e-12);
}

// The running total of a refined buffer is looked at after the first
// interval, after each pair of chart points and at the end: past 5000 each
// look reports it, and once a pair has passed it the remaining pairs are
// skipped but the interval to the end is still filled.
TEST_F(LooseBuffer, a_total_past_5000_points_is_reported_at_each_look_and_skips_the_remaining_pairs)
{
    struct marched_reports {
        std::vector<std::string> texts;
        // Static, because the listener is a plain function; the object comes back through context.
        // The text is formatted before it is searched, since it arrives as a format and its
        // arguments, and unrelated reports are passed over.
        static void hear(int, const char*, const char* routine, const char* format, UTL_args args, void* context)
        {
            char buffer[2000];
            UTL__vformat(buffer, sizeof buffer, format, args);
            if (std::string(buffer).find("this is too many") != std::string::npos)
                static_cast<marched_reports*>(context)->texts.push_back(std::string(routine) + ": " + buffer);
        }
    };
    INTERSECTION_s* curve = closed_curve();
    // About 3000 points for every 15 degree interval, 20 for the short ends:
    // the total passes 5000 after the second pair, 20 more come at the end.
    MAR_controls controls{1.0, 1.0, chord(step) / 3000.5, 0, 0};
    const double from = 29.9 * pi / 180, to = 90.1 * pi / 180;
    marched_reports heard;
    ERR_set_report_listener(&marched_reports::hear, &heard);
    polyline p;
    RUN_OR_FAIL([&] { p = loose(curve, from, to, &controls); });
    // The listener holds the address of the local heard, so it is taken off as soon as the run is
    // over.
    ERR_set_report_listener(nullptr, nullptr);
    EXPECT_EQ(p.result.status, MAR_too_many_steps);
    const int end_points = static_cast<int>(std::floor(chord(0.1 * pi / 180) / controls.max_step));
    const int pair_points = static_cast<int>(std::floor(chord(step) / controls.max_step));
    // With 20 and 3000 this is 21 + 2 * 3001 = 6023. The two assertions below confirm the premise:
    // 6023 is past the limit, while 3022 after one pair is not.
    const int after_two_pairs = (end_points + 1) + 2 * (pair_points + 1);
    ASSERT_GT(after_two_pairs, 5000);
    ASSERT_LE(after_two_pairs - (pair_points + 1), 5000);
    // The closing interval adds 21 more, making 6044 steps. The point at index 6023 is already the
    // hvec at 90 degrees, since the pairs from 60 on were skipped.
    const int total = after_two_pairs + end_points + 1;
    ASSERT_EQ(p.result.n_steps, total);
    ASSERT_EQ(static_cast<int>(p.points.size()), total + 1);
    // The chart point where the pairs stopped, then the closing interval
    // from the last chart point of the range.
    EXPECT_LT(gap(p.points[after_two_pairs], point(90 * pi / 180)), 1e-12);
    EXPECT_LT(gap(p.points.back(), point(to)), 1e-12);
    // The look after the first interval sees only 21 points and stays silent, so one report comes
    // after the second pair and one at the end.
    ASSERT_EQ(heard.texts.size(), 2u);
    EXPECT_EQ(heard.texts[0], "make_buffer_from_interpolant: Marched " + std::to_string(after_two_pairs) +
                                  " points; this is too many. March stopped");
    EXPECT_EQ(heard.texts[1], "make_buffer_from_interpolant: Marched " + std::to_string(total) +
                                  " points; this is too many. March stopped");
}

TEST_F(LooseBuffer, the_quick_box_of_a_piece_holds_its_arc_and_hugs_it)
{
    INTERSECTION_s* curve = closed_curve();
    const double a = 20 * pi / 180, b = 100 * pi / 180;
    cvec start = cvec_at(curve, a), end = cvec_at(curve, b);
    box out = null_box;
    int result = -1;
    RUN_OR_FAIL([&] { result = QCU_box(&out, &start, &end, true); });
    ASSERT_EQ(result, 0);
    box arc = null_box;
    // Builds the reference box from 401 samples of the true circle, independent of the chart. Its
    // sides start null, so the first sample has to set both low and high.
    for (int i = 0; i <= 400; ++i) {
        const vector q = point(a + (b - a) * i / 400);
        for (int j = 0; j < 3; ++j) {
            const double x = j == 0 ? q.x : j == 1 ? q.y : q.z;
            interval& side = j == 0 ? arc.x : j == 1 ? arc.y : arc.z;
            if (side.low == NULL_DOUBLE || x < side.low) side.low = x;
            if (side.high == NULL_DOUBLE || x > side.high) side.high = x;
        }
    }
    const double E = curve->chart->chordal_error;
    for (auto [got, want] : {std::pair{out.x, arc.x}, std::pair{out.y, arc.y}, std::pair{out.z, arc.z}}) {
        // The first two checks are containment, with only the linear precision to spare; the next
        // two bound the excess. A box taken from the chart points alone may fall short of the arc
        // by the chordal error, so some widening is expected, but no more than that error.
        EXPECT_LE(got.low, want.low + RES_linear());
        EXPECT_GE(got.high, want.high - RES_linear());
        EXPECT_GE(got.low, want.low - E - 2 * RES_linear()) << "no wider than the chart's error";
        EXPECT_LE(got.high, want.high + E + 2 * RES_linear());
    }
}

TEST_F(LooseBuffer, a_line_piece_is_the_marched_buffer_handed_over_or_copied_into_the_callers)
{
    node* line = reinterpret_cast<node*>(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary));
    cvec start{}, end{};
    QCU_set_cvec(&start, line, {0, 0, 0}, 0.0);
    QCU_set_cvec(&end, line, {2, 0, 0}, 2.0);
    const MAR_buffer_request request{0, 0, 0, {0, 0}, 1};
    MAR_result marched{};
    double* marched_parameters = nullptr;
    // The plain march over the same line is the reference; every row must reproduce it, whichever
    // block the points end up in.
    vector* expected = MAR_buffer_control(&marched, &start, &end, nullptr, &request, &marched_parameters);
    ASSERT_NE(expected, nullptr);
    const DS_block_scope expected_block(expected);
    const int n = marched.n_steps + 1;

    struct row {
        int capacity;
        bool given;
    };
    // The three rows are no block at all, a block with room for a single point, which cannot hold
    // even the two ends, and one with room to spare.
    for (const row& r : {row{NULL_INT, false}, row{1, true}, row{50, true}}) {
        SCOPED_TRACE(r.capacity);
        vector* buffer = nullptr;
        int capacity = r.capacity;
        // Each place takes 32 bytes: 24 for a point of three doubles and 8 for its parameter.
        if (r.given) buffer = static_cast<vector*>(DS_alloc(r.capacity * 32, 2, nullptr));
        vector* given = buffer;
        MAR_result result{};
        double* parameters = nullptr;
        vector* points = MAR_loose_buffer(&result, &buffer, &capacity, &start, &end, nullptr, &request, &parameters);
        ASSERT_EQ(points, buffer);
        // The scope is set up after the call because buffer may by then name another block than
        // the one passed in.
        const DS_block_scope block(buffer);
        EXPECT_EQ(result.n_steps, marched.n_steps);
        // A block supplied by the call is exactly as large as the march needs, whereas a
        // sufficient one keeps its capacity of 50. In that case the parameters begin after 50
        // places, even though fewer points are filled.
        EXPECT_EQ(capacity, r.capacity == 50 ? 50 : n);
        if (r.capacity == 50) {
            EXPECT_EQ(points, given) << "room enough: the caller's block is kept";
        }
        EXPECT_EQ(parameters, reinterpret_cast<double*>(points + capacity));
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(gap(points[i], expected[i]), 0.0);
            EXPECT_EQ(parameters[i], marched_parameters[i]);
        }
    }
}

}  // namespace
