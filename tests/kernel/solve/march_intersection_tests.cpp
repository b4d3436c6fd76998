// Marching intersection curves along their charts. Two curves carry most
// cases: the unit circle where the plane z = 0.25 cuts a rational B-spline
// cylinder (a closed chart of 25 hvecs every 15 degrees behind an 'H' limit),
// and the line where two planes made as bilinear B-surfaces meet (a chart of
// 10 hvecs a unit apart with 'L' limits). A third is that line between two
// terminators with a chart of one hvec.
#include "tests/kernel/geometry/surface_shape_fixture.h"
#include "tests/kernel/solve/march_fixture.h"

#include <cmath>
#include <string>

namespace {

using surface_shapes::as_node;
using surface_shapes::rational_cylinder;

// One offered step as the external saw it, surface parameters included.
struct seen_step {
    // Both surface_parms pairs follow the order of the curve's surfaces: entries 0 and 1 are u and
    // v on the first, entries 2 and 3 u and v on the second. A pair may be NULL_DOUBLE, so check
    // before evaluating at it. The curve parameter t comes from the cvec, while parameter is the
    // step's own field, filled on request.
    vector point;
    double t;
    int index;
    double chordal_dev;
    double parameter;
    double surface_parms[4];
};

// Passed to the march as the external's data pointer, so it must outlive the march. The size of
// offered doubles as the call counter, so clearing it in mid-march would restart the numbering
// that rule and raise_on see.
struct step_log {
    std::vector<seen_step> offered;
    std::vector<seen_step> accepted;
    // Accept by default; the rule sees the number of earlier calls.
    int (*rule)(int call) = nullptr;
    // Raises a severe failure on this call (-1: never).
    int raise_on = -1;

    // Static so that it can be handed over as a plain function pointer; the log comes back through
    // data. The candidate is copied out of the ring by value, so the log does not depend on the
    // ring after the march.
    static int answer(MAR_controls*, MAR_step** ring, void* data)
    {
        auto* self = static_cast<step_log*>(data);
        const MAR_step* s = ring[0];
        seen_step seen{s->cvec->pvec, s->cvec->t, s->index, s->chordal_dev, s->parameter, {}};
        for (int i = 0; i < 4; ++i) seen.surface_parms[i] = s->surface_parms[i];
        // Taken before the push, so numbering starts at 0 with the offer of the start point, and
        // call 1 is the first real step.
        const int call = static_cast<int>(self->offered.size());
        self->offered.push_back(seen);
        // The candidate is logged before the raise and the rule is asked after it. An unwinding
        // call therefore leaves its candidate in offered but never in accepted.
        if (call == self->raise_on) ERR_report("TST", "TEST", "external", ERR_severe, 0, "stop here");
        const int action = self->rule != nullptr ? self->rule(call) : MAR_accept;
        if (action == MAR_accept) self->accepted.push_back(seen);
        return action;
    }
};

// The continuous parameter alone, and with the chordal deviation.
const MAR_step_request with_parameter{0, 0, 0, {0, 0}, 0, 0, 0, 0};
const MAR_step_request with_deviation{1, 0, 0, {0, 0}, 0, 0, 0, 0};

// The builders create a curve and leave its surfaces in the members, where the checks find them
// again. A test must therefore call circle_curve before expect_on_circle_surfaces, and line_curve,
// one_hvec_between_terminators or make_planes before it uses floor or wall.
class IntersectionMarch : public Marching {
protected:
    // The hvec at p on both surfaces with their parameters, its tangent
    // the surfaces' own turned along `along`, its curve parameter null.
    static hvec on_both(node* first, node* second, vector p, vector along)
    {
        // The parameters start null and are found from the position, so p has to lie on both
        // surfaces already. A failure here is only an EXPECT: the hvec is still returned and the
        // test runs on.
        svec a{}, b{};
        QCU_set_svec(&a, first, p, NULL_DOUBLE, NULL_DOUBLE);
        QCU_set_svec(&b, second, p, NULL_DOUBLE, NULL_DOUBLE);
        EXPECT_EQ(QSU_parameterise_svec(&a), 0);
        EXPECT_EQ(QSU_parameterise_svec(&b), 0);
        vector tangent = along;
        // When the surfaces give no tangent the caller's direction is used as it stands, so along
        // should be a unit vector tangent to the curve.
        if (QSU_intersection_derivs(&tangent, nullptr, &a, &b, 1) != 0) tangent = along;
        // The sense of the surfaces' tangent need not agree with the order of the chart. Flipping
        // it makes all tangents point from hvec k to hvec k + 1; for the line, a result of (-1, 0,
        // 0) against along (1, 0, 0) is turned round.
        if (dot(tangent, along) < 0) tangent = -tangent;
        hvec h{};
        h.pvec = p;
        h.u[0] = a.u, h.v[0] = a.v, h.u[1] = b.u, h.v[1] = b.v;
        h.tangent = tangent;
        // The parameter is left null because the chart defines it; callers that need one ask
        // parameter_of or set t themselves, as the zero-step test does.
        h.t = NULL_DOUBLE;
        return h;
    }

    // The limits go in with the intersection and the chart is attached afterwards, so c has no
    // usable chart until the loop has filled it. The number of hvecs behind start and end depends
    // on the type: one for 'H' and 'L', two for 'T', and a null pointer for '_'.
    static INTERSECTION_s* curve_of(node* first, node* second, const std::vector<hvec>& chart, char start_type,
                                    const hvec* start, char end_type, const hvec* end)
    {
        INTERSECTION_s* c = GDS_create_intersection(first, second, start_type, start, end_type, end, DS_temporary);
        const double errors[2] = {0, 0};
        c->chart = GDS_create_chart(static_cast<int>(chart.size()), 0.0, 0.0, errors, 0.0, NULL_DOUBLE, DS_temporary);
        for (std::size_t k = 0; k < chart.size(); ++k) GDS_hvecs(c->chart->hvec)[k] = chart[k];
        return c;
    }

    // The plane z = 0.25 (first) and the rational cylinder of radius 1.
    INTERSECTION_s* circle_curve()
    {
        plane = as_node(GDS_create_plane({0, 0, 0.25}, {0, 0, 1}, DS_temporary, null_vector));
        cylinder = as_node(rational_cylinder(1.0));
        std::vector<hvec> h;
        for (int k = 0; k < 25; ++k) {
            // The remainder makes hvec 24 use angle 0 rather than 2 pi, whose sine is not exactly
            // zero in floating point. The last hvec thus equals the first exactly and the chart
            // closes without a gap.
            const double a = pi / 12 * (k % 24);
            h.push_back(on_both(plane, cylinder, {std::cos(a), std::sin(a), 0.25}, {-std::sin(a), std::cos(a), 0}));
        }
        // A closed curve has a single limit, its first hvec, so the end type is '_' with no hvec.
        return curve_of(plane, cylinder, h, 'H', &h[0], '_', nullptr);
    }

    // A plane as a bilinear B-surface through the four corners.
    static node* bilinear(vector p00, vector p01, vector p10, vector p11)
    {
        // The vertices run fastest along the second parameter, so p00 to p10 is the first
        // parameter's direction. Double knots at 0 and 1 clamp the surface to its corners: on the
        // floor x = -1 + 12u, so x = 5 lies at u = 0.5.
        const double v[] = {p00.x, p00.y, p00.z, p01.x, p01.y, p01.z, p10.x, p10.y, p10.z, p11.x, p11.y, p11.z};
        const double k[] = {0, 1};
        const int m[] = {2, 2};
        return as_node(GDS_create_b_surface_of_data(1, 1, 2, 2, v, 2, 2, k, k, m, m, false, false, false, false, false,
                                                    3, '+', DS_temporary));
    }

    void make_planes()
    {
        // Both surfaces reach from x = -1 to 11, beyond the line's 0 to 9, so that its end hvecs
        // lie inside them and not on a boundary.
        floor = bilinear({-1, -1, 0}, {-1, 1, 0}, {11, -1, 0}, {11, 1, 0});
        wall = bilinear({-1, 0, -1}, {-1, 0, 1}, {11, 0, -1}, {11, 0, 1});
    }

    // The line y = z = 0 where the floor z = 0 meets the wall y = 0, hvecs at
    // x = 0, 1, ..., 9.
    INTERSECTION_s* line_curve()
    {
        make_planes();
        std::vector<hvec> h;
        for (int k = 0; k < 10; ++k) h.push_back(on_both(floor, wall, {double(k), 0, 0}, {1, 0, 0}));
        return curve_of(floor, wall, h, 'L', &h[0], 'L', &h[9]);
    }

    // The same line from a terminator at x = 0 to one at x = 9, with a
    // chart of the one hvec at x = 4.5.
    INTERSECTION_s* one_hvec_between_terminators()
    {
        make_planes();
        const hvec middle = on_both(floor, wall, {4.5, 0, 0}, {1, 0, 0});
        // A 'T' limit holds the terminator first and then the chart hvec next to it. With a chart
        // of one hvec, both limits share the same neighbour.
        const hvec start[2] = {on_both(floor, wall, {0, 0, 0}, {1, 0, 0}), middle};
        const hvec end[2] = {on_both(floor, wall, {9, 0, 0}, {1, 0, 0}), middle};
        return curve_of(floor, wall, {middle}, 'T', start, 'T', end);
    }

    static double parameter_of(INTERSECTION_s* c, int k) { return QCU_chart_index_to_parameter(k, c->chart); }

    // A cvec carries only the curve, a position and a parameter. This is why points the march
    // makes from its start and end cvecs have null surface parameters even though the chart hvec
    // here knows them.
    static cvec at_hvec(INTERSECTION_s* c, int k)
    {
        return cvec{as_node(c), GDS_hvecs(c->chart->hvec)[k].pvec, parameter_of(c, k)};
    }

    // The ends are taken by value because MAR_control wants pointers to them. Passing one cvec
    // twice, as for the full circle, thus still gives it two separate objects. No result request
    // is passed, so tests of the maxima call MAR_control directly.
    static MAR_result march(cvec start, cvec end, MAR_controls* controls, step_log& log,
                            const MAR_step_request* request = &with_parameter)
    {
        MAR_result result{};
        MAR_control(&result, &start, &end, controls, nullptr, request, step_log::answer, &log);
        return result;
    }

    // The largest distance of the unit circle at z = 0.25 from the chord
    // between two of its points, sampled densely along the arc between them.
    static double arc_deviation(vector a, vector b)
    {
        double a0 = std::atan2(a.y, a.x), a1 = std::atan2(b.y, b.x);
        // The angles come back between -pi and pi, so an arc crossing pi would seem to run
        // backwards: from 175 to -175 degrees the end becomes 185. The slack of 1e-9 keeps two
        // equal points that differ by rounding from turning into a whole revolution.
        if (a1 < a0 - 1e-9) a1 += two_pi;
        const vector chord = b - a;
        const double length = std::sqrt(dot(chord, chord));
        double worst = 0;
        for (int i = 0; i <= 64; ++i) {
            const double s = a0 + (a1 - a0) * i / 64;
            const vector p{std::cos(s), std::sin(s), 0.25};
            const vector off = p - a;
            // A chord of zero length has no direction to project on, so the plain distance from
            // the point is used instead of dividing by zero.
            const vector across = length > 0 ? off - (dot(off, chord) / (length * length)) * chord : off;
            worst = std::max(worst, std::sqrt(dot(across, across)));
        }
        return worst;
    }

    // The point lies on both surfaces within `RES_linear`, at its own
    // parameters where it carries them.
    void expect_on_circle_surfaces(const seen_step& s)
    {
        EXPECT_NEAR(s.point.z, 0.25, 1e-8);
        EXPECT_NEAR(std::hypot(s.point.x, s.point.y), 1.0, 1e-8);
        // Points made from the start and end cvecs carry no surface parameters; for them the
        // position checks above are the whole test.
        if (s.surface_parms[0] == NULL_DOUBLE) return;
        svec on{};
        // The cylinder is the curve's second surface and so takes entries 2 and 3. A failed ASSERT
        // leaves only this helper; the calling test goes on to its next step.
        ASSERT_EQ(QSU_svec_at_parms(&on, nullptr, 0, 0, s.surface_parms[2], s.surface_parms[3], cylinder, false, false),
                  0);
        EXPECT_LE(gap(on.pvec, s.point), 1e-8) << "at its cylinder parameters";
        ASSERT_EQ(QSU_svec_at_parms(&on, nullptr, 0, 0, s.surface_parms[0], s.surface_parms[1], plane, false, false), 0);
        EXPECT_LE(gap(on.pvec, s.point), 1e-8) << "at its plane parameters";
    }

    node* plane = nullptr;
    node* cylinder = nullptr;
    node* floor = nullptr;
    node* wall = nullptr;
};

// Only a null controls pointer lets the march skip chart points. The line never turns, so the
// first candidate already reaches x = 8; the end then takes the place of hvec 9, giving offers at
// 0, 8 and 9, which is three points but two steps.
TEST_F(IntersectionMarch, WithoutControlsAStraightChartIsSkippedToTheLastPointBeforeTheEnd)
{
    INTERSECTION_s* c = line_curve();
    step_log log;
    const MAR_result r = march(at_hvec(c, 0), at_hvec(c, 9), nullptr, log);
    EXPECT_EQ(r.status, MAR_stopped_at_end);
    EXPECT_EQ(r.n_steps, 2);
    ASSERT_EQ(log.offered.size(), 3u);
    const double expected_x[3] = {0, 8, 9};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        EXPECT_EQ(log.offered[i].index, i);
        EXPECT_NEAR(log.offered[i].point.x, expected_x[i], 1e-12);
        EXPECT_NEAR(log.offered[i].parameter, parameter_of(c, static_cast<int>(expected_x[i])), 1e-12);
    }
    // The chart point at the end parameter gave way to the end hvec, which
    // comes from the end cvec and carries no surface parameters.
    EXPECT_EQ(log.offered[1].surface_parms[0], GDS_hvecs(c->chart->hvec)[8].u[0]);
    EXPECT_EQ(log.offered[2].surface_parms[0], NULL_DOUBLE);
}

TEST_F(IntersectionMarch, AHalvedOrRemadeSkipHeadsForTheFirstChartPointAgain)
{
    struct answer_case {
        const char* name;
        int (*rule)(int call);
        // Only accepted offers are listed. In the halved case call 1 offers x = 8 and is refused,
        // x = 1 is accepted in its place, and from there the skip reaches 8 again before the end
        // at 9.
        std::vector<double> accepted_x;
    };
    const answer_case cases[] = {
        {"halved", [](int call) { return call == 1 ? MAR_halve : MAR_accept; }, {0, 1, 8, 9}},
        {"remade", [](int call) { return call == 1 ? MAR_restep : MAR_accept; }, {0, 8, 9}},
    };
    for (const answer_case& k : cases) {
        SCOPED_TRACE(k.name);
        INTERSECTION_s* c = line_curve();
        step_log log;
        log.rule = k.rule;
        const MAR_result r = march(at_hvec(c, 0), at_hvec(c, 9), nullptr, log);
        EXPECT_EQ(r.status, MAR_stopped_at_end);
        ASSERT_EQ(log.accepted.size(), k.accepted_x.size());
        for (std::size_t i = 0; i < k.accepted_x.size(); ++i) EXPECT_NEAR(log.accepted[i].point.x, k.accepted_x[i], 1e-12);
        EXPECT_NEAR(log.offered[1].point.x, 8, 1e-12) << "the skip offered first";
    }
}

TEST_F(IntersectionMarch, OnceRoundTheCircleEveryChordKeepsTheChordalToleranceAndEveryPointIsOnBothSurfaces)
{
    INTERSECTION_s* c = circle_curve();
    MAR_controls controls = controls_of(1e-3, NULL_DOUBLE, NULL_DOUBLE);
    step_log log;
    const cvec start = at_hvec(c, 0);
    // Equal ends on a closed curve mean one whole turn, whereas on the open line they are refused
    // as no distance to march.
    const MAR_result r = march(start, start, &controls, log, &with_deviation);
    EXPECT_EQ(r.status, MAR_stopped_at_end);
    // The bound follows from the 1.1e-3 allowed below. A chord of the unit circle with that
    // sagitta spans 2 acos(1 - 0.0011) = 0.0938 rad, and 2 pi / 0.0938 = 66.97, so at least 67
    // steps, or 68 points with the start.
    ASSERT_GE(log.accepted.size(), 68u) << "at least 67 steps round";
    EXPECT_EQ(r.n_steps, static_cast<int>(log.accepted.size()) - 1);
    EXPECT_LE(gap(log.accepted.back().point, start.pvec), 1e-8) << "back at the start";
    int carrying = 0;
    for (std::size_t i = 0; i < log.accepted.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        expect_on_circle_surfaces(log.accepted[i]);
        if (i > 0) {
            EXPECT_LE(arc_deviation(log.accepted[i - 1].point, log.accepted[i].point), 1.1e-3);
            // This includes the last step: the end has the start's position, but its parameter
            // must lie beyond the previous one and not fall back to the start's value.
            EXPECT_GT(log.accepted[i].parameter, log.accepted[i - 1].parameter) << "the parameter runs on";
        }
        if (log.accepted[i].surface_parms[0] != NULL_DOUBLE && log.accepted[i].surface_parms[2] != NULL_DOUBLE)
            ++carrying;
    }
    EXPECT_EQ(carrying, static_cast<int>(log.accepted.size()) - 2)
        << "every point but the start and the end (made from the cvecs) carries both surfaces' parameters";
}

TEST_F(IntersectionMarch, TheBufferOverAQuarterKeepsTheChordalToleranceAndCountsItsPoints)
{
    INTERSECTION_s* c = circle_curve();
    MAR_controls controls = controls_of(1e-3, NULL_DOUBLE, NULL_DOUBLE);
    // The hvecs are 15 degrees apart, so hvec 6 is the quarter turn.
    cvec start = at_hvec(c, 0), end = at_hvec(c, 6);
    MAR_result r{};
    const MAR_buffer_request request{0, 0, 0, {0, 0}, 1};
    double* parameters = nullptr;
    vector* points = MAR_buffer_control(&r, &start, &end, &controls, &request, &parameters);
    ASSERT_NE(points, nullptr);
    ASSERT_NE(parameters, nullptr);
    EXPECT_EQ(r.status, MAR_stopped_at_end);
    const int count = r.n_steps + 1;
    // The steps are counted as for the whole circle: (pi / 2) / 0.0938 = 16.7, so at least 17
    // steps and 18 points.
    ASSERT_GE(count, 18) << "a quarter at this tolerance";
    EXPECT_LE(gap(points[0], start.pvec), 1e-12);
    EXPECT_LE(gap(points[count - 1], end.pvec), 1e-12);
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE("point " + std::to_string(i));
        EXPECT_NEAR(points[i].z, 0.25, 1e-8);
        EXPECT_NEAR(std::hypot(points[i].x, points[i].y), 1.0, 1e-8);
        if (i > 0) {
            EXPECT_LE(arc_deviation(points[i - 1], points[i]), 1.1e-3);
            EXPECT_GT(parameters[i], parameters[i - 1]);
        }
    }
    DS_free(points);
}

TEST_F(IntersectionMarch, AnAngularToleranceOfMinusOneBecomesPointFourAndNoStepPassesAChartPoint)
{
    INTERSECTION_s* c = line_curve();
    // The zeros switch off the chordal and length limits, leaving only the angular one. Although a
    // straight line never reaches it, passing controls at all is enough to stop the skipping seen
    // with a null pointer.
    MAR_controls controls = controls_of(0.0, -1.0, 0.0);
    step_log log;
    const MAR_result r = march(at_hvec(c, 0), at_hvec(c, 9), &controls, log);
    EXPECT_EQ(r.status, MAR_stopped_at_end);
    // The replacement is written back into the caller's controls, so the same object passed to a
    // second march would hold 0.4 and no longer -1.
    EXPECT_EQ(controls.angular_tol, 0.4);
    ASSERT_EQ(log.accepted.size(), 10u) << "one step to each chart point";
    for (int k = 0; k < 10; ++k) EXPECT_NEAR(log.accepted[k].point.x, k, 1e-12);
}

TEST_F(IntersectionMarch, TheMaximaAreWrittenOnlyWhenAStepWasMarched)
{
    // Stopped on the start itself the march has no step: the maxima asked
    // for stay null. Stopped on the next candidate they hold its step.
    struct stop_case {
        const char* name;
        int (*rule)(int call);
        int n_steps;
        bool maxima;
    };
    const stop_case cases[] = {
        {"stopped on step 0", [](int) { return int(MAR_stop); }, 0, false},
        {"stopped on step 1", [](int call) { return call == 0 ? int(MAR_accept) : int(MAR_stop); }, 1, true},
    };
    const MAR_result_request all_maxima{1, 1, 1};
    for (const stop_case& k : cases) {
        SCOPED_TRACE(k.name);
        INTERSECTION_s* c = line_curve();
        step_log log;
        log.rule = k.rule;
        cvec start = at_hvec(c, 0), end = at_hvec(c, 9);
        // The result starts with zeros, not nulls, so finding NULL_DOUBLE afterwards shows that
        // the march itself wrote the null maxima.
        MAR_result r{};
        MAR_control(&r, &start, &end, nullptr, &all_maxima, &with_parameter, step_log::answer, &log);
        EXPECT_EQ(r.status, MAR_stopped_by_external);
        // The candidate on which the external stops still counts as a step: stopping on call 1
        // gives n_steps of 1 although only the start was accepted.
        EXPECT_EQ(r.n_steps, k.n_steps);
        EXPECT_EQ(r.chordal_error != NULL_DOUBLE, k.maxima);
        EXPECT_EQ(r.angular_error != NULL_DOUBLE, k.maxima);
        EXPECT_EQ(r.step_length != NULL_DOUBLE, k.maxima);
        if (k.maxima) {
            // No skip while the deviation is asked for: the chart point at x = 1.
            EXPECT_NEAR(r.step_length, 1.0, 1e-12);
        }
    }
}

TEST_F(IntersectionMarch, TheLimitsComeFromTheControlsAndTheChart)
{
    struct limits_case {
        const char* name;
        bool one_hvec;
        bool with_controls;
        MAR_controls controls;
        MAR_intersection_limits expected;
    };
    const double size = RES_size();
    // A null value asks for a default, while zero switches a limit off. The angular limit is kept
    // as a sine, so 0.2 is expected as sin(0.2). The default length is the chart's mean interval:
    // ten hvecs spanning 9 give 9 / 9 = 1.
    const limits_case cases[] = {
        {"no controls", false, false, {}, {0.0, std::sin(0.4), 0.0}},
        {"null controls: the mean chart interval", false, true, controls_of(NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE),
         {0.002 * size, std::sin(0.4), 1.0}},
        {"zeros: no limits", false, true, controls_of(0.0, 0.0, 0.0), {0.0, 0.0, 0.0}},
        {"given values", false, true, controls_of(1e-3, 0.2, 0.5), {1e-3, std::sin(0.2), 0.5}},
        // A chart of one hvec has no interval to average: no length limit,
        // not 0 / 0.
        {"one hvec", true, true, controls_of(NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE), {0.002 * size, std::sin(0.4), 0.0}},
    };
    for (const limits_case& k : cases) {
        SCOPED_TRACE(k.name);
        INTERSECTION_s* c = k.one_hvec ? one_hvec_between_terminators() : line_curve();
        MAR_controls controls = k.controls;
        controls.changed = 1;
        // No expected limit is negative, so a field left unwritten would show up as -1.
        MAR_intersection_limits limits{-1, -1, -1};
        MAR__intersection_limits(&limits, k.with_controls ? &controls : nullptr, c->chart);
        EXPECT_NEAR(limits.chordal_tol, k.expected.chordal_tol, 1e-15);
        EXPECT_NEAR(limits.sin_angular_tol, k.expected.sin_angular_tol, 1e-15);
        EXPECT_NEAR(limits.max_step, k.expected.max_step, 1e-15);
        if (k.with_controls) {
            EXPECT_EQ(controls.changed, 0);
        }
    }
}

// A step that cannot be relaxed shrinks to nothing: the march stops there,
// after putting the last intersection point it was handed into the curve's
// point cache once (a fresh start for the relaxation).
TEST_F(IntersectionMarch, AStepThatNeverRelaxesShrinksToAZeroStepAfterOneFreshCache)
{
    INTERSECTION_s* c = line_curve();
    interval range{};
    QCU_intersection_interval(&range, NULL_INT, c);
    // The state is built by hand as if the march stood at hvec 3 heading for hvec 4. Its fields
    // must agree with one another: 10 hvecs give an index period of 9, and from parameter 3 to the
    // end at 9 there remain 6.
    MAR_intersection_state s{};
    s.curve = c;
    s.chart = c->chart;
    s.current = GDS_hvecs(c->chart->hvec)[3];
    s.current.t = parameter_of(c, 3);
    s.candidate = GDS_hvecs(c->chart->hvec)[4];
    s.candidate.t = parameter_of(c, 4);
    s.chart_index = 3;
    s.region = QCU_between;
    s.target = 4;
    s.step = 1.0;
    s.low = range.low, s.high = range.high, s.length = range.high - range.low;
    s.tol = RES_linear();
    s.span = 9.0;
    s.sense = 1;
    s.n = 10;
    s.index_period = 9;
    s.step_cap = MAR_step_cap;
    s.remaining = 6.0;
    s.end_t = range.high;
    // Two parallel planes: nothing between the chart points relaxes.
    s.surfaces[0] = as_node(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, null_vector));
    s.surfaces[1] = as_node(GDS_create_plane({0, 0, 1}, {0, 0, 1}, DS_temporary, null_vector));
    const MAR_intersection_limits limits{1e-3, std::sin(0.4), 0.0};
    const bool wanted[3] = {false, false, false};
    const double first_ratio = 4.0;

    // The slot holds a true point of the line, halfway between hvecs 3 and 4, even though the
    // state's surfaces are the parallel planes. The cache belongs to the curve, which still has
    // the floor and the wall.
    hvec slot = on_both(floor, wall, {3.5, 0, 0}, {1, 0, 0});
    slot.t = s.current.t + 0.5;
    // The cache is emptied first so that an entry found afterwards can only have come from
    // find_step.
    QCU_delete_cache(c);
    bool ok = true;
    EXPECT_FALSE(find_step(&ok, &s, &slot, &limits, wanted, &first_ratio));
    EXPECT_FALSE(ok) << "no step can be made";
    int entry = -1;
    double cached_t = NULL_DOUBLE;
    ASSERT_TRUE(QCU_closest_parm_cached_svecs(c, slot.t, QCU_between, 0, &entry, &cached_t, nullptr, nullptr, nullptr));
    EXPECT_EQ(cached_t, slot.t) << "the slot's point went into the cache";

    // Both the flag and the cache are reset, because the first call left ok false and the slot's
    // point cached; without this the second half would be judged on leftovers.
    ok = true;
    QCU_delete_cache(c);
    EXPECT_FALSE(find_step(&ok, &s, nullptr, &limits, wanted, &first_ratio));
    EXPECT_FALSE(ok) << "without a point to cache the zero step ends it at once";
    EXPECT_FALSE(QCU_closest_parm_cached_svecs(c, slot.t, QCU_between, 0, &entry, &cached_t, nullptr, nullptr, nullptr));
}

TEST_F(IntersectionMarch, LongChartsOnLargeBSurfacesRaiseTheStepCap)
{
    // A plane z = 0 as a B-surface of 2000 by 2 vertices, cut by y = 0.
    std::vector<double> vertices;
    for (int i = 0; i < 2000; ++i)
        for (double y : {-1.0, 1.0}) vertices.insert(vertices.end(), {10.0 * i / 1999, y, 0});
    std::vector<double> knots;
    std::vector<int> mults;
    for (int i = 0; i < 1999; ++i) knots.push_back(i), mults.push_back(i == 0 || i == 1998 ? 2 : 1);
    const double vk[] = {0, 1};
    const int vm[] = {2, 2};
    node* sheet = as_node(GDS_create_b_surface_of_data(1, 1, 2000, 2, vertices.data(), 1999, 2, knots.data(), vk,
                                                       mults.data(), vm, false, false, false, false, false, 3, '+',
                                                       DS_temporary));
    node* cut = as_node(GDS_create_plane({0, 0, 0}, {0, 1, 0}, DS_temporary, null_vector));
    struct cap_case {
        int hvecs;
        node* first;
        int cap;
    };
    // The cases change one condition at a time. The higher cap needs both a long chart and a large
    // B-surface: 600 hvecs on two planes do not get it, nor do 499 hvecs on the sheet.
    const cap_case cases[] = {{600, sheet, 20000}, {600, cut, 5000}, {499, sheet, 5000}};
    for (const cap_case& k : cases) {
        SCOPED_TRACE(std::to_string(k.hvecs) + " hvecs");
        std::vector<hvec> h(static_cast<std::size_t>(k.hvecs));
        for (int i = 0; i < k.hvecs; ++i) {
            h[i].pvec = {10.0 * i / k.hvecs, 0, 0};
            h[i].u[0] = h[i].u[1] = h[i].v[0] = h[i].v[1] = NULL_DOUBLE;
            h[i].tangent = {1, 0, 0};
            h[i].t = NULL_DOUBLE;
        }
        INTERSECTION_s* c = curve_of(k.first, cut, h, 'L', &h.front(), 'L', &h.back());
        EXPECT_EQ(MAR__intersection_step_cap(c), k.cap);
    }
}

TEST_F(IntersectionMarch, ExternalsThatNeverAcceptEndWithTooManySteps)
{
    struct never_case {
        const char* name;
        int (*rule)(int call);
    };
    // The first two calls accept the start and one step, so the refusals begin in the middle of
    // the march. Accepted stays at 2 from then on, so refused tries must count towards the cap or
    // the march would not end.
    const never_case cases[] = {
        {"halving", [](int call) { return call < 2 ? MAR_accept : MAR_halve; }},
        {"restepping", [](int call) { return call < 2 ? MAR_accept : MAR_restep; }},
    };
    for (const never_case& k : cases) {
        SCOPED_TRACE(k.name);
        INTERSECTION_s* c = circle_curve();
        MAR_controls controls = controls_of(1e-3, NULL_DOUBLE, NULL_DOUBLE);
        step_log log;
        log.rule = k.rule;
        const MAR_result r = march(at_hvec(c, 0), at_hvec(c, 12), &controls, log);
        EXPECT_EQ(r.status, MAR_too_many_steps);
        EXPECT_EQ(log.accepted.size(), 2u);
        // Refused candidates are checked too: however short the steps become, a point must be on
        // both surfaces before it is offered.
        for (const seen_step& s : log.offered) expect_on_circle_surfaces(s);
    }
}

TEST_F(IntersectionMarch, AOneHvecChartBetweenTwoTerminatorsMarchesThroughBothRegions)
{
    struct one_hvec_case {
        const char* name;
        MAR_controls controls;
        // The count includes the start. With a largest step of 1, the length of 9 takes at least
        // nine steps and so ten accepted points; without one, three points are the least expected.
        std::size_t least_steps;
    };
    // Without a largest step the mean chart interval of a one-hvec chart is
    // no limit at all (there is no interval to measure); with one, the
    // terminator regions relax onto the floor and the terminator's plane.
    const one_hvec_case cases[] = {
        {"no largest step", controls_of(1e-3, NULL_DOUBLE, NULL_DOUBLE), 3},
        {"largest step 1", controls_of(1e-3, NULL_DOUBLE, 1.0), 10},
    };
    for (const one_hvec_case& k : cases) {
        SCOPED_TRACE(k.name);
        INTERSECTION_s* c = one_hvec_between_terminators();
        interval range{};
        QCU_intersection_interval(&range, NULL_INT, c);
        // The single hvec has parameter 0 and the interval extends from it by the distance to each
        // terminator, 4.5 on either side. The terminators are not chart hvecs, so the ends of the
        // march are built from this range instead of with at_hvec.
        ASSERT_NEAR(range.low, -4.5, 1e-12);
        ASSERT_NEAR(range.high, 4.5, 1e-12);
        MAR_controls controls = k.controls;
        step_log log;
        const MAR_result r = march(cvec{as_node(c), {0, 0, 0}, range.low}, cvec{as_node(c), {9, 0, 0}, range.high},
                                   &controls, log);
        EXPECT_EQ(r.status, MAR_stopped_at_end);
        EXPECT_GE(log.accepted.size(), k.least_steps);
        ASSERT_FALSE(log.accepted.empty());
        EXPECT_LE(gap(log.accepted.back().point, {9, 0, 0}), 1e-12);
        for (const seen_step& s : log.accepted) {
            EXPECT_TRUE(std::isfinite(s.point.x) && std::isfinite(s.t)) << "no NaN";
            EXPECT_NEAR(s.point.y, 0, 1e-8);
            EXPECT_NEAR(s.point.z, 0, 1e-8);
        }
        for (std::size_t i = 1; i < log.accepted.size(); ++i) {
            EXPECT_GT(log.accepted[i].point.x, log.accepted[i - 1].point.x);
            if (k.controls.max_step == 1.0) {
                EXPECT_LE(log.accepted[i].point.x - log.accepted[i - 1].point.x, 1.0 + 1e-9);
            }
        }
    }
}

TEST_F(IntersectionMarch, NoTerminatorPlaneOutlivesTheMarchEvenWhenTheExternalUnwinds)
{
    INTERSECTION_s* c = one_hvec_between_terminators();
    const cvec start{as_node(c), {0, 0, 0}, -4.5}, end{as_node(c), {9, 0, 0}, 4.5};
    const auto blocks_in_use = [] {
        long long bytes = 0, count = 0, free_chunks = 0, free_bytes = 0, total = 0;
        DS__SA_memory_usage(&bytes, &count, &free_chunks, &free_bytes, &total);
        return count;
    };
    // The largest step of 1 is needed here: it makes the march place points inside both terminator
    // regions, where the planes are created.
    MAR_controls controls = controls_of(1e-3, NULL_DOUBLE, 1.0);
    step_log warm_up;
    // The first march may leave lasting allocations behind on the curve. Running it before the
    // count is taken keeps them out of the comparison, so the later marches must return to exactly
    // the same number of blocks.
    ASSERT_EQ(march(start, end, &controls, warm_up).status, MAR_stopped_at_end);

    const long long before = blocks_in_use();
    step_log whole;
    EXPECT_EQ(march(start, end, &controls, whole).status, MAR_stopped_at_end);
    EXPECT_EQ(blocks_in_use(), before) << "a march through both terminator regions";

    // The buffer march makes and frees the plane of each region it crosses.
    cvec from = start, to = end;
    MAR_result buffered{};
    vector* points = MAR_buffer_control(&buffered, &from, &to, &controls, nullptr, nullptr);
    ASSERT_NE(points, nullptr);
    EXPECT_EQ(buffered.status, MAR_stopped_at_end);
    ASSERT_GE(buffered.n_steps, 9);
    for (int i = 0; i <= buffered.n_steps; ++i) {
        EXPECT_NEAR(points[i].y, 0, 1e-8);
        EXPECT_NEAR(points[i].z, 0, 1e-8);
        if (i > 0) {
            EXPECT_LE(points[i].x - points[i - 1].x, 1.0 + 1e-9);
        }
    }
    EXPECT_LE(gap(points[buffered.n_steps], {9, 0, 0}), 1e-12);
    // The buffer belongs to the caller and has to be freed before the blocks are counted, or it
    // would show up as a leaked one.
    DS_free(points);
    EXPECT_EQ(blocks_in_use(), before) << "a buffer march through both terminator regions";

    // Step 2 lies in the start terminator's region, where its plane lives.
    step_log unwound;
    // Calls count from 0 at the start point, so call 2 is the second step. With steps of at most 1
    // it lies no further than x = 2, well short of the chart hvec at 4.5.
    unwound.raise_on = 2;
    EXPECT_EQ(raised_by([&] { march(start, end, &controls, unwound); }), "class 1 external");
    EXPECT_EQ(blocks_in_use(), before) << "an external that unwinds in a terminator region";
}

TEST_F(IntersectionMarch, BadEndsAreRefusedWithoutAStep)
{
    INTERSECTION_s* c = line_curve();
    step_log log;
    const cvec at_three = at_hvec(c, 3);
    EXPECT_EQ(march(at_three, at_three, nullptr, log).status, MAR_failure) << "no distance to march";
    // The refusal comes before the first offer, so the external does not even see the start point.
    EXPECT_TRUE(log.offered.empty());
}

}  // namespace
