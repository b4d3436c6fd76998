// SP-curve approximation: the small tests of samples and segments, end
// samples next to a degeneracy, the box of a piece and the extension test,
// the sampling loop driven by stand-in polygon steps (progress, growth
// limit, seam restarts, troublesome samples, the shift left behind, what
// is left after it), and generation from real curves: a line on a plane,
// an isoparameter line of a B-surface and a helix on a cylinder.
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Both parameters null, handed to the options where a test has no value to give.
constexpr CNS_uv no_uv{NULL_DOUBLE, NULL_DOUBLE};
// Two full turns, the angle the helix at the end runs through while it rises by 1.
constexpr double four_pi = 4.0 * M_PI;

// Builds on the empty sample so that fields not named here keep their unset values. The lengths of
// 1 make a distance in (u, v) equal to a model length, so the thresholds in the tests can be read
// straight off the parameters.
pspace_sample sample(double t, double u, double v, double du = 1.0, double dv = 0.0)
{
    pspace_sample s = CNS_empty_sample();
    s.t = t;
    s.target_parm = t;
    s.u = u;
    s.v = v;
    s.du = du;
    s.dv = dv;
    s.su_length = 1.0;
    s.sv_length = 1.0;
    s.tangent_length = 1.0;
    s.end_copy = 0;
    return s;
}

// ---------------------------------------------------------------------------
// A stand-in for the polygon step: answers from a script, counting calls
// and keeping what it was given.
// ---------------------------------------------------------------------------

struct scripted_step {
    // Must hold at least one answer: the index into it is clamped to the last entry, and an empty
    // script has none.
    std::vector<CNS_polygon_result> answers;  // the last one repeats
    int calls = 0;
    std::vector<pspace_sample> starts;
    std::vector<CNS_uv> shifts;
    // Off by default: many tests look just at how the loop reacts to a status and need no piece on
    // the stack.
    bool push_piece = false;  // on status 0, commit a quadratic piece to the end
};

// The step is handed over as a plain function whose parameters leave no room for the script, so it
// is reached through this pointer. It is set before each run and cleared in TearDown.
scripted_step* script = nullptr;

CNS_polygon_result stand_in_step(CNS_sp_sample_stack* stack, pspace_sample start, pspace_sample end, double shift_u,
                                 double shift_v, node*, int, bool, const CNS_sp_surface_info*, CNS_sp_options*, int)
{
    // With two answers, calls 0 and 1 take the first and second, and call 2 and later ones take
    // the second again.
    const int i = std::min<int>(script->calls, static_cast<int>(script->answers.size()) - 1);
    ++script->calls;
    // What the loop passed in is recorded before the answer is worked out, so tests can check
    // where a step started even when its answer ends the run.
    script->starts.push_back(start);
    script->shifts.push_back({shift_u, shift_v});
    // A copy, so that filling in the start below leaves the script as written for the next call
    // that uses the same answer.
    CNS_polygon_result answer = script->answers[i];
    // A negative t stands for "the sample the step was given".
    if (answer.first.t < 0) answer.first = start;
    if (answer.second.t < 0) answer.second = start;
    if (answer.status == 0 && script->push_piece) {
        // The order is fixed by the data: the end sample goes in first, because the middle point
        // is computed from points 0 and 2, and the push commits the piece once both are set.
        CNS_sample_stack_set_next(stack, &end, {shift_u, shift_v});
        const CNS_uv a = CNS_sample_stack_point(stack, 0), b = CNS_sample_stack_point(stack, 2);
        // The control point lies midway between the ends and 0.1 higher in v. From (0, 0) to (1,
        // 0) it is (0.5, 0.1), so the curve is bent and can't pass for a straight piece.
        CNS_sample_stack_set_mid(stack, 0.5 * (a.u + b.u), 0.5 * (a.v + b.v) + 0.1, 0.0, 0.0);
        CNS_sample_stack_push(stack);
    }
    return answer;
}

CNS_polygon_result answer(int status, pspace_sample first, pspace_sample second, CNS_uv shift = {0, 0})
{
    // The field order is status, shift in u and v, then the two samples; the final two values are
    // zero in every scripted answer.
    return {status, shift.u, shift.v, first, second, 0.0, 0.0};
}

const pspace_sample given = sample(-1, 0, 0);  // the step's own start

class SpApproximation : public DerivedGeometry {
protected:
    void SetUp() override
    {
        DerivedGeometry::SetUp();
        // A fatal failure in the base SetUp returns from that function only, so without this test
        // the nodes below would be made in a session that failed to start.
        if (HasFatalFailure()) return;
        surface = as_node(GDS_create_plane(origin, Z, DS_temporary, X));
        CNS_surface_info(&info, surface);
        curve = line(origin, X);
        s = at(curve, 0.0);
        e = at(curve, 1.0);
        // The data is built from the two end positions on the line, at t 0 and t 1, which match
        // the ends that run passes as samples.
        CNS_init_sp_curve_data(&data, &s, &e, false, true, false, nullptr, nullptr, 0);
    }
    void TearDown() override
    {
        // The script is a local of the test that has just ended, so the pointer must not outlive
        // it.
        script = nullptr;
        // Released before the base TearDown, while the session the surface belongs to still
        // exists.
        CNS_free_surface_info(&info);
        DerivedGeometry::TearDown();
    }

    // The driver's copy of the options.
    static CNS_sp_options driver_options(bool not_periodic = true)
    {
        CNS_sp_options o{};
        CNS_init_sp_options(&o, 0.001, false, false, false, 1, not_periodic, no_uv, {0, 0}, true, {0, 1});
        o.angular_tolerance = 0.13962634;
        return o;
    }

    // Runs the sampling loop from (0, 0) at t 0 to (1, 0) at t 1 with the
    // script as its polygon step.
    CNS_sp_result run(scripted_step& steps, bool closed = false, bool not_periodic = true)
    {
        // Set afresh for each run, so a loop over cases can use a new script each time.
        script = &steps;
        CNS_sp_options o = driver_options(not_periodic);
        const pspace_sample a = sample(0, 0, 0), b = sample(1, 1, 0);
        CNS_sp_result r{};
        // The failure text is kept, not checked here, because an ASSERT in this function could not
        // end the calling test. Tests follow the call with ASSERT_NOTHING_RAISED.
        last_raised = raised_by(
            [&] { CNS__sp_approx_polygon(&r, &a, &b, closed, closed, &data, &info, &o, DS_temporary, stand_in_step); });
        // Checked on every run, whatever its status, because the options are a local here and a
        // trial curve still attached to them would have no owner.
        EXPECT_EQ(o.trial_sp_curve, nullptr) << "the trial SP-curve outlives the loop";
        return r;
    }

    node* surface = nullptr;
    node* curve = nullptr;
    CNS_sp_surface_info info{};
    cvec s{}, e{};
    CNS_sp_curve_data data{};
    // Empty when the last call raised nothing; a failure raised inside the loop would otherwise
    // leave r at its initial zeros with no explanation.
    std::string last_raised;
};

// A macro and not a function, so that the ASSERT returns from the test itself. The do-while makes
// it a single statement that takes a semicolon.
#define ASSERT_NOTHING_RAISED()       \
    do {                              \
        ASSERT_EQ(last_raised, "");   \
    } while (false)

}  // namespace

// ---------------------------------------------------------------------------
// Samples and segments
// ---------------------------------------------------------------------------

TEST(SpApproximationTests, SignBeyondHasADeadBandOfTheSecondValue)
{
    // The sign of the first value is given only when its size exceeds that of the second. So 2
    // against -1 gives 1, the sign of b being ignored, while equal sizes such as 1 and 1 give 0.
    // Against 0 even 1e-20 counts.
    const struct {
        double a, b;
        int expected;
    } cases[] = {{2, 1, 1}, {2, -1, 1}, {-2, 1, -1}, {1, 1, 0}, {-1, -1, 0}, {0.5, 1, 0}, {0, 0, 0}, {1e-20, 0, 1}};
    for (const auto& c : cases) EXPECT_EQ(CNS_sign_beyond(c.a, c.b), c.expected) << c.a << " against " << c.b;
}

TEST(SpApproximationTests, ASegmentIsTooShortWithinRESLinearOrBelowTwiceTheTolerance)
{
    CNS_sp_options o{};
    // The tolerance 0.001 puts the limit at a model length of 0.002, which the cases bracket with
    // 0.0019 and 0.0021.
    CNS_init_sp_options(&o, 0.001, false, false, false, 1, true, no_uv, {0, 0}, true, {0, 1});
    const struct {
        const char* name;
        pspace_sample b;
        double u_scale;
        bool too_short;
    } cases[] = {
        {"no length", sample(1, 0, 0), 1, true},
        {"below twice the tolerance", sample(1, 0.0019, 0), 1, true},
        {"just over twice the tolerance", sample(1, 0.0021, 0), 1, false},
        {"long in v", sample(1, 0, 0.5), 1, false},
        {"short in u but a large scale", sample(1, 0.0019, 0), 10, false},
        {"scaled to nothing", sample(1, 0.5, 0), 1e-30, true},
    };
    for (const auto& c : cases) {
        pspace_sample a = sample(0, 0, 0), b = c.b;
        // The scale is set on both ends, so it doesn't matter which sample the length is taken
        // from. Scaled by 10, the step 0.0019 measures 0.019 and is long enough; 0.5 scaled by
        // 1e-30 has practically no length.
        a.su_length = b.su_length = c.u_scale;
        EXPECT_EQ(CNS_segment_too_short(&a, &b, &o), c.too_short) << c.name;
    }
}

TEST(SpApproximationTests, ParameterLinesMeetWhereTheyCrossAndParallelOnesOnlyWhenOneLine)
{
    // Each line is a point and a direction and runs both ways without end. From (0, 0) along (1,
    // 1) it meets u = -3 at (-3, -3), behind its start. Where both are one line, the expected
    // answer is the second line's own point, (5, 0).
    const struct {
        const char* name;
        CNS_uv p, d, q, e;
        bool meet;
        CNS_uv at;
    } cases[] = {
        {"crossing", {0, 0}, {1, 0}, {2, -1}, {0, 2}, true, {2, 0}},
        {"crossing behind p", {0, 0}, {1, 1}, {-3, 0}, {0, 1}, true, {-3, -3}},
        {"parallel apart", {0, 0}, {1, 0}, {0, 1}, {2, 0}, false, {}},
        {"one line", {0, 0}, {1, 0}, {5, 0}, {-1, 0}, true, {5, 0}},
        {"no direction", {0, 0}, {0, 0}, {1, 1}, {1, 0}, false, {}},
    };
    for (const auto& c : cases) {
        // Starts at a place no case expects, so an output left unwritten is noticed.
        CNS_uv out{-7, -7};
        ASSERT_EQ(CNS_uv_lines_meet(&out, c.p, c.d, c.q, c.e), c.meet) << c.name;
        // Without a meeting the output has no meaning, so it isn't compared.
        if (!c.meet) continue;
        EXPECT_NEAR(out.u, c.at.u, 1e-12) << c.name;
        EXPECT_NEAR(out.v, c.at.v, 1e-12) << c.name;
    }
}

TEST(SpApproximationTests, ADegeneracyAtOneURunsAlongV)
{
    // The v range stays zero throughout: the axis is decided by the width of the u range. A width
    // of 1e-13 still counts as a single u, and a range that isn't set counts as running along u.
    QSU_degeneracy_t pole{};
    pole.type = 1;
    const struct {
        const char* name;
        interval u;
        CNS_uv axis;
    } cases[] = {
        {"at one u", {0.5, 0.5}, {0, 1}},
        {"at one u within the angular precision", {0.5, 0.5 + 1e-13}, {0, 1}},
        {"along u", {0, 1}, {1, 0}},
        {"u range not set", {NULL_DOUBLE, NULL_DOUBLE}, {1, 0}},
    };
    for (const auto& c : cases) {
        pole.u_range = c.u;
        const CNS_uv axis = CNS_degeneracy_axis(&pole);
        EXPECT_EQ(axis.u, c.axis.u) << c.name;
        EXPECT_EQ(axis.v, c.axis.v) << c.name;
    }
}

TEST_F(SpApproximation, TheSurfaceBoxLimitsOnlyAtSetEndsOfDirectionsThatAreNotPeriodic)
{
    // The low end of v is deliberately null, so -1e6 must pass on that side while 2.5 still fails
    // against the high end of 2.
    info.uv_box = {{0, 1}, {NULL_DOUBLE, 2}};
    const struct {
        const char* name;
        double u, v;
        bool periodic_u;
        bool inside;
    } cases[] = {
        {"inside", 0.5, 1, false, true},
        {"on the u high end within the slack", 1 + 1e-12, 1, false, true},
        {"past u high", 1.01, 1, false, false},
        {"past u high, u periodic", 7, 1, true, true},
        {"far below, v low not set", 0.5, -1e6, false, true},
        {"past v high", 0.5, 2.5, false, false},
    };
    for (const auto& c : cases) {
        // Only the flag for u changes from case to case. With it set, u = 7 is accepted although
        // the range ends at 1, since a periodic parameter can be brought back by whole periods.
        info.u_periodic = c.periodic_u;
        EXPECT_EQ(CNS_uv_in_surface_box(c.u, c.v, &info), c.inside) << c.name;
    }
}

TEST_F(SpApproximation, ASampleNextToADegeneracyMovesToWhereTheOtherTangentMeetsIt)
{
    // A collapsed edge along v = 0 (u from 0 to 1) in the box [0, 1] x [0, 1].
    info.uv_box = {{0, 1}, {0, 1}};
    QSU_degeneracy_t edge{};
    edge.type = 1;
    edge.u_range = {0, 1};
    edge.v_range = {0, 0};
    // Following the first tangent from (0.8, 0.5) along (1, 1) back to v = 0 gives u = 0.8 - 0.5 =
    // 0.3. From (0.2, 0.5) the same step gives u = -0.3, outside the box, so the sample stays at
    // 0.5.
    const struct {
        const char* name;
        pspace_sample other;
        bool moved;
        double u;
    } cases[] = {
        {"tangent meets the edge inside the box", sample(1, 0.8, 0.5, 1, 1), true, 0.3},
        {"tangent meets the edge outside the box", sample(1, 0.2, 0.5, 1, 1), false, 0.5},
        {"tangent along the edge", sample(1, 0.2, 0.5, 1, 0), false, 0.5},
        {"no tangent", sample(1, 0.2, 0.5, 0, 0), false, 0.5},
    };
    for (const auto& c : cases) {
        // Made anew for each case, because a successful call moves the sample in place.
        pspace_sample x = sample(0, 0.5, 0);
        EXPECT_EQ(CNS_tangent_meets_degeneracy(&x, &c.other, &edge, &info), c.moved) << c.name;
        EXPECT_NEAR(x.u, c.u, 1e-12) << c.name;
        EXPECT_NEAR(x.v, 0.0, 1e-12) << c.name;
    }
}

TEST_F(SpApproximation, EndSamplesOnASurfaceWithoutDegeneraciesStayWhereTheyAre)
{
    pspace_sample a = sample(0, 0, 0), b = sample(1, 1, 0);
    // Starts as true, so that the false expected below must have been written by the call even
    // though it finds nothing to do.
    bool coincident = true;
    CNS_sp_options o = driver_options();
    EXPECT_FALSE(CNS_degenerate_end_samples(&coincident, &a, &b, curve, false, 1, &info, &o));
    EXPECT_FALSE(coincident);
    EXPECT_EQ(a.u, 0.0);
    EXPECT_EQ(b.u, 1.0);
}

TEST_F(SpApproximation, SamplesAreApartByTheirModelLengthAlongTheCurve)
{
    // Two thresholds are in play: below a tenth of this, 1e-4, samples with nearly the same t
    // count as one; above it, 1e-3, they are apart.
    const double tolerance = 0.001;
    const struct {
        const char* name;
        pspace_sample b;
        double scale;
        bool apart;
    } cases[] = {
        {"the same sample", sample(0, 0, 0), 1, false},
        {"the same place at another t", sample(0.5, 0, 0), 1, true},
        {"well apart", sample(1, 1, 0), 1, true},
        {"apart only by the curve's scale", sample(1e-3, 1e-3, 0), 10, true},
        {"below a tenth of the tolerance", sample(1e-5, 1e-5, 0), 1, false},
    };
    const pspace_sample a = sample(0, 0, 0);
    for (const auto& c : cases)
        EXPECT_EQ(CNS_samples_apart(&a, &c.b, &info, c.scale, tolerance), c.apart) << c.name;

    // Between a tenth of the tolerance and the tolerance, a degeneracy
    // between them decides; a plane has none.
    const pspace_sample near = sample(5e-4, 5e-4, 0);
    bool apart = false;
    const std::string raised = raised_by([&] { apart = CNS_samples_apart(&a, &near, &info, 1, tolerance); });
    ASSERT_EQ(raised, "");
    EXPECT_TRUE(apart);
}

// ---------------------------------------------------------------------------
// The box of a piece and extension
// ---------------------------------------------------------------------------

TEST_F(SpApproximation, ThePieceBoxHoldsTheParameterCurveAndFreesItsTemporaryCurve)
{
    // Control points (0, 0), (1, 2) and (2, 0) give v = 4t(1 - t), which peaks at 1 for t = 0.5,
    // half the height of the middle control point. That is why the box may end anywhere from 1 to
    // 2 in v.
    const double vertices[] = {0, 0, 1, 2, 2, 0};
    const double knots[] = {0, 1};
    const int mults[] = {3, 3};
    B_CURVE_s* b = GDS_create_b_curve(2, 2, 3, vertices, 2, knots, mults, false, false, false, DS_temporary);
    CNS_uv low{}, high{};
    // Marked after the B-curve is made, so that what is counted is what the box call itself leaves
    // behind.
    node* mark = DS_temp_mark();
    ASSERT_TRUE(CNS_piece_uv_box(&low, &high, b, surface));
    EXPECT_EQ(left_after(mark), 0) << "the temporary SP-curve is freed";
    EXPECT_NEAR(low.u, 0.0, 1e-9);
    EXPECT_NEAR(high.u, 2.0, 1e-9);
    EXPECT_NEAR(low.v, 0.0, 1e-9);
    EXPECT_GE(high.v, 1.0 - 1e-9) << "the curve rises to v = 1";
    EXPECT_LE(high.v, 2.0 + 1e-9) << "and the box is no larger than its control polygon";
    // The temporary SP-curve is built on this B-curve, so freeing the one must not take the other
    // with it.
    EXPECT_EQ(DS_node_type(as_node(b)), B_CURVE_nt) << "the B-curve itself is kept";
}

TEST_F(SpApproximation, ABoxInsideTheSurfaceTakesItsRangeEndsAndOneOutsideKeepsThatSide)
{
    info.uv_box = {{0, 1}, {0, 1}};
    CNS_uv low{0.2, 0.3}, high{0.8, 0.9};
    EXPECT_TRUE(CNS_box_inside_surface(&low, &high, &info));
    // Sides inside the range move outwards to its ends: low u goes from 0.2 to 0 and high u from
    // 0.8 to 1. Extending the surface can then start from the box as it stands.
    EXPECT_EQ(low.u, 0.0);
    EXPECT_EQ(high.u, 1.0);
    EXPECT_EQ(low.v, 0.0);
    EXPECT_EQ(high.v, 1.0);

    // The first call has overwritten both corners, so they are set again before the next one.
    low = {0.2, 0.3};
    high = {1.5, 0.9};
    EXPECT_FALSE(CNS_box_inside_surface(&low, &high, &info));
    // The 1.5 lies past the range end 1 and is kept, while the other three sides still move to
    // their range ends.
    EXPECT_EQ(high.u, 1.5) << "the side outside is what the surface must reach";
    EXPECT_EQ(low.u, 0.0);
    EXPECT_EQ(high.v, 1.0);

    info.uv_box = {{NULL_DOUBLE, NULL_DOUBLE}, {NULL_DOUBLE, NULL_DOUBLE}};
    low = {-5, -5};
    high = {5, 5};
    EXPECT_TRUE(CNS_box_inside_surface(&low, &high, &info)) << "an unbounded plane holds any box";
    EXPECT_EQ(low.u, -5.0) << "a range end that is not set moves nothing";
}

// ---------------------------------------------------------------------------
// The sampling loop with stand-in polygon steps
// ---------------------------------------------------------------------------

TEST_F(SpApproximation, AStepThatAcceptsWithoutAdvancingEndsGenerationInsteadOfLooping)
{
    // The single answer repeats for ever, so if the loop did not notice the lack of progress by
    // itself this test would not end.
    scripted_step steps;
    steps.answers = {answer(6, given, given)};
    // Set before the run, so the trial curve, the stack and the result arrays all fall under the
    // count, while the fixture's own nodes don't.
    node* mark = DS_temp_mark();
    const CNS_sp_result r = run(steps);
    ASSERT_NOTHING_RAISED();
    EXPECT_EQ(r.status, CNS_sp_failed);
    EXPECT_EQ(steps.calls, 1);
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(left_after(mark), 0) << "trial curve, stack storage and result arrays are all freed";
}

TEST_F(SpApproximation, StepsThatMoveBackOrRestartInPlaceFail)
{
    const struct {
        const char* name;
        CNS_polygon_result first;
    } cases[] = {
        {"accepts a sample behind the current one", answer(6, sample(-0.5, -0.5, 0), sample(-0.5, -0.5, 0))},
        {"restarts at the current sample", answer(2, sample(0.4, 0.4, 0), given)},
        {"restarts behind the current sample", answer(2, sample(0.4, 0.4, 0), sample(-0.3, -0.3, 0.5))},
        {"answers a seam", answer(3, given, given)},
        {"answers a degeneracy", answer(4, given, given)},
        {"answers an unknown status", answer(9, given, given)},
    };
    for (const auto& c : cases) {
        scripted_step steps;
        // The second answer would end the polygon normally. A loop that wrongly carried on would
        // therefore make a second call and show up in both checks below, not hang.
        steps.answers = {c.first, answer(0, given, given)};
        const CNS_sp_result r = run(steps);
        ASSERT_NOTHING_RAISED();
        EXPECT_EQ(r.status, CNS_sp_failed) << c.name;
        EXPECT_EQ(steps.calls, 1) << c.name;
    }
}

TEST_F(SpApproximation, TheTenthFullStackGivesTolerancesTooTightAfterNineGrowths)
{
    scripted_step steps;
    // Status 1 reports a full stack, and it repeats. Nine growths are allowed, each followed by
    // another call, so the tenth call is the last.
    steps.answers = {answer(1, given, given)};
    const CNS_sp_result r = run(steps);
    ASSERT_NOTHING_RAISED();
    EXPECT_EQ(r.status, CNS_sp_too_tight);
    EXPECT_EQ(steps.calls, 10);
    EXPECT_EQ(r.count, 0);
}

TEST_F(SpApproximation, AFullStackGrowsAndGoesOnFromTheStepsFirstSample)
{
    scripted_step steps;
    steps.push_piece = true;
    // The first step stops at t 0.5 with a shift of 0.25 in u; the second reaches the end and
    // commits the piece.
    steps.answers = {answer(1, sample(0.5, 0.5, 0), given, {0.25, 0}), answer(0, given, given)};
    const CNS_sp_result r = run(steps);
    ASSERT_NOTHING_RAISED();
    ASSERT_EQ(r.status, CNS_sp_made);
    ASSERT_EQ(steps.calls, 2);
    EXPECT_EQ(steps.starts[1].t, 0.5) << "the next step starts where the full one stopped";
    EXPECT_EQ(steps.shifts[1].u, 0.25) << "with its offset added to the shift";
    ASSERT_EQ(r.count, 1);
    // The parameter array holds one entry more than there are pieces: the ends of piece i are
    // parms[i] and parms[i + 1].
    EXPECT_EQ(r.parms[0], 0.0);
    EXPECT_EQ(r.parms[1], 1.0);
    EXPECT_EQ(r.pieces[0]->sense, '+');
    // Freeing takes a pointer it can write through, and r is const, so a copy of the struct is
    // passed. Both name the same arrays, so r must not be used afterwards.
    CNS_sp_result made = r;
    CNS_free_sp_result(&made);
}

TEST_F(SpApproximation, ThePolygonReachingTheEndMakesOneQuadraticPieceAndLeavesItsShift)
{
    scripted_step steps;
    steps.push_piece = true;
    steps.answers = {answer(0, given, given, {2, 0})};
    const CNS_sp_result r = run(steps);
    ASSERT_NOTHING_RAISED();
    ASSERT_EQ(r.status, CNS_sp_made);
    ASSERT_EQ(r.count, 1);
    // The shift of the last step is left in the result, so that whatever continues this curve can
    // go on in the same period.
    EXPECT_EQ(r.period_shift.u, 2.0);
    EXPECT_EQ(r.period_shift.v, 0.0);
    const B_CURVE_s* b = r.pieces[0]->b_curve;
    EXPECT_EQ(b->nurbs->degree, 2);
    EXPECT_EQ(b->nurbs->n_vertices, 3);
    CNS_uv mid{};
    CNS_sp_uv_at_parm(&mid, r.pieces[0], 0.5);
    EXPECT_NEAR(mid.u, 0.5, 1e-12);
    // A quadratic takes half of its middle control point at the midpoint, 2 * 0.5 * 0.5 * 0.1 =
    // 0.05, which confirms that the control point reached the B-curve unchanged.
    EXPECT_NEAR(mid.v, 0.05, 1e-12) << "half the control point's rise";
    CNS_sp_result made = r;
    CNS_free_sp_result(&made);
}

TEST_F(SpApproximation, APolygonSplitIntoG1PiecesKeepsNoBCurveOfTheWhole)
{
    // A constant-u line at u = 0.5 that the quadratic piece from (0, 0) to
    // (1, 0) crosses.
    QSU_discontinuity_t half{nullptr, 0.5, NULL_DOUBLE, 0.5, NULL_DOUBLE, 1, 0, 1};
    // The fixture's own list is set aside, because the replacement is a local variable that
    // CNS_free_surface_info in TearDown must not be given.
    QSU_discontinuity_t* own = info.discontinuities;
    const int own_count = info.n_discontinuities;
    info.discontinuities = &half;
    info.n_discontinuities = 1;
    scripted_step steps;
    steps.push_piece = true;
    steps.answers = {answer(0, given, given)};
    script = &steps;
    CNS_sp_options o{};
    // The third flag is true here and false in driver_options, and the permanence differs as well,
    // so the loop is called directly and not through run.
    CNS_init_sp_options(&o, 0.001, false, false, true, 1, true, no_uv, {0, 0}, true, {0, 1});
    o.angular_tolerance = 0.13962634;
    const pspace_sample a = sample(0, 0, 0), b = sample(1, 1, 0);
    // The result is permanent, so its B-curves can be counted apart from the temporary ones the
    // loop makes on its way.
    DS_nt_statistics_t before{}, after{};
    DS_nt_statistics_d(B_CURVE_nt, &before);
    CNS_sp_result r{};
    last_raised = raised_by(
        [&] { CNS__sp_approx_polygon(&r, &a, &b, false, false, &data, &info, &o, DS_permanent, stand_in_step); });
    // Put back before the first ASSERT, since a failing one returns from the test and would leave
    // info pointing at a dead local.
    info.discontinuities = own;
    info.n_discontinuities = own_count;
    ASSERT_NOTHING_RAISED();
    ASSERT_EQ(r.status, CNS_sp_made);
    ASSERT_EQ(r.count, 2);
    DS_nt_statistics_d(B_CURVE_nt, &after);
    // The line u = 0.5 cuts the piece in two, so exactly two B-curves may remain. A third would be
    // the curve of the whole, which no piece refers to and which freeing the result would miss.
    EXPECT_EQ(after.permanent_nodes, before.permanent_nodes + 2) << "one B-curve per piece";
    CNS_free_sp_result(&r);
    DS_nt_statistics_d(B_CURVE_nt, &after);
    EXPECT_EQ(after.permanent_nodes, before.permanent_nodes);
}

TEST_F(SpApproximation, ATroublesomeSampleAtTheStartIsCutUnlessTheCurveIsClosed)
{
    // The cut is refused for just one combination, a closed curve that may be periodic: its start
    // is also where it must join its end, so it can't simply be moved.
    const struct {
        const char* name;
        bool closed;
        bool not_periodic;
        bool cut;
    } cases[] = {
        {"open curve", false, false, true},
        {"closed, not periodic", true, true, true},
        {"closed, may be periodic", true, false, false},
    };
    for (const auto& c : cases) {
        report_capture capture;
        scripted_step steps;
        // Barely past the start in both t and u, so cutting it off loses next to nothing of the
        // curve.
        const pspace_sample trouble = sample(1e-6, 1e-6, 0);
        steps.answers = {answer(7, given, trouble), answer(0, given, given)};
        const CNS_sp_result r = run(steps, c.closed, c.not_periodic);
        ASSERT_NOTHING_RAISED();
        EXPECT_EQ(reported(capture, "Amputating troublesome start"), c.cut) << c.name;
        // Without the cut the run fails on the first answer, so the second step is never asked for
        // and the checks below don't apply.
        if (!c.cut) {
            EXPECT_EQ(r.status, CNS_sp_failed) << c.name;
            EXPECT_EQ(steps.calls, 1) << c.name;
            continue;
        }
        EXPECT_EQ(r.status, CNS_sp_made) << c.name;
        ASSERT_EQ(steps.calls, 2) << c.name;
        EXPECT_EQ(steps.starts[1].t, trouble.t) << c.name << ": the next step starts behind the trouble";
    }
}

TEST_F(SpApproximation, TroubleInTheFirstSegmentAfterASeamRestartFails)
{
    report_capture capture;
    scripted_step steps;
    // The seam at t 0.5; the rest of the curve is too short in parameter
    // space to be straight, so the stack restarts there.
    steps.answers = {answer(2, sample(0.5, 1.0, 0), sample(0.5, 0.9995, 0)),
                     answer(7, given, sample(0.5 + 1e-7, 0.9995, 0))};
    script = &steps;
    // The loop is called directly because run fixes the end at (1, 0). Here it has to be 0.9996,
    // which is 1e-4 from the restart at 0.9995 and so below the 0.002 that a segment needs.
    CNS_sp_options o = driver_options();
    const pspace_sample a = sample(0, 0, 0), b = sample(1, 0.9996, 0);
    CNS_sp_result r{};
    last_raised = raised_by(
        [&] { CNS__sp_approx_polygon(&r, &a, &b, false, false, &data, &info, &o, DS_temporary, stand_in_step); });
    ASSERT_NOTHING_RAISED();
    EXPECT_EQ(r.status, CNS_sp_failed);
    // One step reaches the seam and one meets the trouble after it. Trouble in the first segment
    // after a restart is not at the start of the curve, so there is nothing to cut and the run
    // ends.
    EXPECT_EQ(steps.calls, 2);
    EXPECT_FALSE(reported(capture, "Amputating troublesome start"));
    // By then the part before the seam has been dealt with, and a failed result must not hand any
    // of it to the caller.
    EXPECT_EQ(r.count, 0) << "the failed result has its pieces freed";
}

// ---------------------------------------------------------------------------
// Generation from real curves (needs the sampler and the polygon step)
// ---------------------------------------------------------------------------

TEST_F(SpApproximation, StraightCurvesInParameterSpaceGiveOneLinearPieceFromTheirEnds)
{
    // A line on the plane, and an isoparameter line of a bilinear patch.
    const double net[] = {0, 0, 0, 0, 2, 0, 3, 0, 0.5, 3, 2, 0.5};
    // The net above describes x = 3u, y = 2v, z = 0.5u, with both knot vectors running from 0 to
    // 1.
    const double knots[] = {0, 1};
    const int mults[] = {2, 2};
    node* patch = as_node(GDS_create_b_surface_of_data(1, 1, 2, 2, net, 2, 2, knots, knots, mults, mults, false,
                                                       false, false, false, false, 3, '+', DS_temporary));
    // At u = 0.5 the patch has x = 1.5 and z = 0.25, and y = 2v, so t from 0 to 2 covers v from 0
    // to 1.
    node* iso = line({1.5, 0, 0.25}, Y);  // u = 0.5 on the patch, running along v
    const struct {
        const char* name;
        node* surface;
        node* curve;
        double t0, t1;
    } cases[] = {{"line on a plane", surface, line({0.5, 0.5, 0}, {1, 1, 0}), 0, 2},
                 {"isoparameter line of a B-surface", patch, iso, 0, 2}};
    for (const auto& c : cases) {
        CNS_sp_surface_info target{};
        CNS_surface_info(&target, c.surface);
        const cvec a = at(c.curve, c.t0), b = at(c.curve, c.t1);
        CNS_sp_curve_data d{};
        CNS_init_sp_curve_data(&d, &a, &b, false, true, false, nullptr, nullptr, 0);
        CNS_sp_options o{};
        CNS_init_sp_options(&o, 1e-5, false, false, false, 1, true, no_uv, {0, 0}, true, {0, 1});
        CNS_sp_result r{};
        const std::string raised = raised_by([&] { CNS__generate_sp_approx(&r, &d, &target, &o, DS_temporary); });
        // Freed before the first ASSERT, so a failing case doesn't leave the surface info behind.
        CNS_free_surface_info(&target);
        ASSERT_EQ(raised, "") << c.name;
        ASSERT_EQ(r.status, CNS_sp_made) << c.name;
        ASSERT_EQ(r.count, 1) << c.name;
        // Degree 1 shows that the curve was recognised as straight in (u, v) and not sampled into
        // quadratic pieces.
        EXPECT_EQ(r.pieces[0]->b_curve->nurbs->degree, 1) << c.name;
        // The parameters are those of the given curve, 0 to 2, and not those of the piece's own
        // B-curve.
        EXPECT_EQ(r.parms[0], c.t0) << c.name;
        EXPECT_EQ(r.parms[1], c.t1) << c.name;
        EXPECT_EQ(o.trial_sp_curve, nullptr) << c.name;
        CNS_free_sp_result(&r);
    }
}

TEST_F(SpApproximation, AHelixOnACylinderIsFollowedPieceByPieceWithinTheTolerance)
{
    node* cylinder = as_node(GDS_create_cylinder(origin, Z, 1.0, '+', DS_temporary, X));
    CNS_sp_surface_info target{};
    CNS_surface_info(&target, cylinder);
    // (cos 4 pi t, sin 4 pi t, t) for t in [0, 1], held exactly as a
    // straight parameter line of the cylinder.
    const double vertices[] = {0, 0, four_pi, 1};
    // A linear B-curve from (0, 0) to (4 pi, 1) in (u, v): u is the angle and v the height, so t =
    // 0.5 is one full turn at height 0.5.
    const double knots[] = {0, 1};
    const int mults[] = {2, 2};
    node* helix = as_node(GDS_create_sp_curve(
        GDS_create_b_curve(2, 1, 2, vertices, 2, knots, mults, false, false, false, DS_temporary), cylinder,
        DS_temporary));
    const cvec a = at(helix, 0), b = at(helix, 1);
    CNS_sp_curve_data d{};
    CNS_init_sp_curve_data(&d, &a, &b, false, true, false, nullptr, nullptr, 0);
    const double tolerance = 1e-5;
    CNS_sp_options o{};
    CNS_init_sp_options(&o, tolerance, false, false, false, 1, true, no_uv, {0, 0}, true, {0, 1});
    CNS_sp_result r{};
    const std::string raised = raised_by([&] { CNS__generate_sp_approx(&r, &d, &target, &o, DS_temporary); });
    CNS_free_surface_info(&target);
    ASSERT_EQ(raised, "");
    ASSERT_EQ(r.status, CNS_sp_made);
    ASSERT_GE(r.count, 1);
    EXPECT_EQ(r.parms[0], 0.0);
    // The entry at index count is the end of the last piece, so the pieces together reach from 0
    // to 1.
    EXPECT_EQ(r.parms[r.count], 1.0);
    for (int i = 0; i < r.count; ++i) {
        EXPECT_LE(r.parms[i], r.parms[i + 1]) << "pieces in order of t";
        EXPECT_EQ(r.pieces[i]->sense, '+');
        // A piece after the first starts in the middle of the helix and can't close on itself, so
        // it may not be marked as periodic.
        if (i > 0) {
            EXPECT_FALSE(r.pieces[i]->b_curve->nurbs->periodic) << "no periodic piece after a restart";
        }
    }
    // Each piece within the tolerance of the helix, at 200 points in all;
    // consecutive pieces meet.
    const auto gap_to_helix = [](vector p) {
        const auto distance = [&](double tau) {
            return std::hypot(p.x - std::cos(four_pi * tau), p.y - std::sin(four_pi * tau), p.z - tau);
        };
        // The helix has z equal to its parameter, so the nearest point must lie close to tau =
        // p.z. A window of 0.01 either way is about 0.126 radians, too little for another turn to
        // come into reach.
        double low = p.z - 0.01, high = p.z + 0.01;
        // A ternary search: each round compares two inner points and drops the third that can't
        // hold the minimum. After 200 rounds the window of 0.02 has shrunk to the limit of double
        // precision.
        for (int k = 0; k < 200; ++k) {
            const double m1 = low + (high - low) / 3, m2 = high - (high - low) / 3;
            if (distance(m1) < distance(m2))
                high = m2;
            else
                low = m1;
        }
        return distance(0.5 * (low + high));
    };
    // Maps f from 0 to 1 onto the interval of the piece itself, so callers needn't know how its
    // B-curve is parametrised.
    const auto point_of_piece = [&](int i, double f) {
        interval range{};
        QCU_sp_curve_interval(&range, r.pieces[i]);
        CNS_uv uv{};
        CNS_sp_uv_at_parm(&uv, r.pieces[i], range.low + f * (range.high - range.low));
        return surface_point(cylinder, uv.u, uv.v);
    };
    // Three pieces get 66 steps each. The minimum of 2 makes sure that the middle of a piece is
    // looked at along with its ends when there are very many.
    const int per_piece = std::max(2, 200 / r.count);
    for (int i = 0; i < r.count; ++i) {
        for (int k = 0; k <= per_piece; ++k)
            EXPECT_LE(gap_to_helix(point_of_piece(i, double(k) / per_piece)), tolerance * 1.001)
                << "piece " << i << " at " << k;
        if (i == 0) continue;
        // Compared as points in space and not as (u, v), since two parameter points a whole turn
        // apart in u are the same point of the cylinder.
        const vector end = point_of_piece(i - 1, 1.0), start = point_of_piece(i, 0.0);
        EXPECT_LE(std::hypot(end.x - start.x, end.y - start.y, end.z - start.z), tolerance) << "pieces " << i - 1
                                                                                            << " and " << i;
    }
    CNS_free_sp_result(&r);
}
