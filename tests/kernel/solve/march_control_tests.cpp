// The march frame and the closed-form marches: dispatch by curve kind, the
// controls check, the step ring the external sees, the step cap and the
// passes that accept nothing, the external's halving and restepping, and
// the steps of lines, circles and ellipses under and without an external.
#include "tests/kernel/solve/march_fixture.h"

#include <string>

namespace {

// Marches along lines, circles and ellipses and compares the reported status, step count and
// errors with closed-form values or with measurements on the curve itself. The march helper turns
// two parameters into end cvecs and hands MAR_control a recording_external, whose offered and
// accepted lists the tests read afterwards. A rule set on the recorder before the march scripts
// its answers by call number, counted from 0. controls_of takes the chordal tolerance, the angular
// tolerance and the largest step, in that order. The last tests call the range and buffer helpers
// directly and run MAR_buffer_control, which returns points instead of consulting an external.
class MarchControl : public Marching {
protected:
    // The direction has unit length and the line starts at the origin, so a parameter is both the
    // distance travelled and the x coordinate. The expected values below rely on that.
    node* line() { return reinterpret_cast<node*>(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary)); }
    // Centred on the origin with its reference along x, so the parameter is the angle from the x
    // axis in radians, whatever the radius.
    node* circle(double radius = 1.0)
    {
        return reinterpret_cast<node*>(GDS_create_circle({0, 0, 0}, {0, 0, 1}, radius, DS_temporary, {1, 0, 0}));
    }
    node* ellipse(double r1, double r2)
    {
        return reinterpret_cast<node*>(GDS_create_ellipse({0, 0, 0}, {0, 0, 1}, r1, {1, 0, 0}, r2, DS_temporary));
    }

    // The controls are passed as a writable pointer because both the march and the external's rule
    // may change them; a test comparing two marches gives each its own set. A null request or
    // wanted asks for nothing extra.
    MAR_result march(node* curve, double t0, double t1, MAR_controls* controls, recording_external& ext,
                     const MAR_step_request* request = nullptr, const MAR_result_request* wanted = nullptr)
    {
        cvec start = cvec_at(curve, t0), end = cvec_at(curve, t1);
        MAR_result result{};
        MAR_control(&result, &start, &end, controls, wanted, request, recording_external::answer, &ext);
        return result;
    }

    // Parameter steps between consecutive accepted candidates.
    static std::vector<double> accepted_steps(const recording_external& ext)
    {
        std::vector<double> steps;
        // n accepted candidates give n - 1 differences, and none or one gives an empty list. The
        // candidates' parameter field is read here, so callers march with with_parameter.
        for (std::size_t i = 1; i < ext.accepted.size(); ++i)
            steps.push_back(ext.accepted[i].parameter - ext.accepted[i - 1].parameter);
        return steps;
    }
};

// Passed by the tests that read parameter, chordal_dev, angle or length from recorded candidates.
// It is shared and const, so a test needing another setting copies it first.
const MAR_step_request with_parameter{1, 1, 1, {0, 0}, 1, 0, 0, 0};

TEST_F(MarchControl, CircleStepsByTheChordalAngle)
{
    // On a unit circle a chord over angle a deviates by 1 - cos(a / 2). Setting that to 0.002
    // gives a = 2 acos(0.998) = 0.126512.
    MAR_controls controls = controls_of(0.002, 0.0, 0.0);
    recording_external ext;
    const MAR_result r = march(circle(), 0.0, 2.0, &controls, ext, &with_parameter);
    EXPECT_EQ(r.status, MAR_stopped_at_end);
    const std::vector<double> steps = accepted_steps(ext);
    ASSERT_GE(steps.size(), 3u);
    // The last step is left out because it is cut to land on the end: 2.0 rad holds 15 full steps
    // and a remainder of about 0.102.
    for (std::size_t i = 0; i + 1 < steps.size(); ++i) EXPECT_NEAR(steps[i], 2 * std::acos(0.998), 1e-12) << i;
    EXPECT_NEAR(steps[0], 0.126512, 1e-6);
    // Step 0 is accepted like the others but is not counted, so n_steps equals the number of
    // differences, not the number of candidates.
    EXPECT_EQ(r.n_steps, static_cast<int>(steps.size()));
    EXPECT_NEAR(ext.accepted.back().point.t, 2.0, 1e-12);
}

TEST_F(MarchControl, LineStepsByTheLargestStepAndEndsOnTheEnd)
{
    MAR_controls controls = controls_of(NULL_DOUBLE, NULL_DOUBLE, 0.3);
    recording_external ext;
    const MAR_result r = march(line(), 0.0, 1.0, &controls, ext, &with_parameter);
    EXPECT_EQ(r.status, MAR_stopped_at_end);
    const std::vector<double> steps = accepted_steps(ext);
    // Three steps of 0.3 reach 0.9, and the fourth is shortened to 0.1 so that the march does not
    // overshoot.
    ASSERT_EQ(steps.size(), 4u);
    const double expected[] = {0.3, 0.3, 0.3, 0.1};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(steps[i], expected[i], 1e-12) << i;
    EXPECT_EQ(r.n_steps, 4);
    EXPECT_EQ(ext.offered[0].index, 0);
    EXPECT_EQ(ext.offered[0].point.t, 0.0);
}

TEST_F(MarchControl, LineWithoutControlsGoesToTheEndInOneStep)
{
    recording_external ext;
    const MAR_result r = march(line(), 0.0, 1.0, nullptr, ext);
    EXPECT_EQ(r.status, MAR_stopped_at_end);
    // A line has no curvature to limit the step, so without controls only the end does. The two
    // accepted candidates are the start and the end.
    EXPECT_EQ(r.n_steps, 1);
    ASSERT_EQ(ext.accepted.size(), 2u);
    EXPECT_EQ(ext.accepted[1].point.t, 1.0);
}

TEST_F(MarchControl, LineBehindOrOnItsStartFailsAfterStepZero)
{
    // An end at 0.0 lies on the start and one at -1.0 lies behind it. A line cannot come round
    // again, so both fail, but only after the start has been offered.
    for (const double end : {0.0, -1.0}) {
        recording_external ext;
        const MAR_result r = march(line(), 0.0, end, nullptr, ext);
        EXPECT_EQ(r.status, MAR_failure) << end;
        EXPECT_EQ(ext.offered.size(), 1u) << end;
    }
}

TEST_F(MarchControl, EllipseWithEqualRadiiStepsLikeTheCircle)
{
    MAR_controls for_circle = controls_of(0.0, 0.2, 0.0), for_ellipse = controls_of(0.0, 0.2, 0.0);
    recording_external on_circle, on_ellipse;
    const MAR_result rc = march(circle(2.0), 0.0, 3.0, &for_circle, on_circle, &with_parameter);
    const MAR_result re = march(ellipse(2.0, 2.0), 0.0, 3.0, &for_ellipse, on_ellipse, &with_parameter);
    EXPECT_EQ(rc.status, MAR_stopped_at_end);
    EXPECT_EQ(re.status, MAR_stopped_at_end);
    const std::vector<double> a = accepted_steps(on_circle), b = accepted_steps(on_ellipse);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-9) << i;
    // The angular tolerance is used directly as the parameter step, even at radius 2, because the
    // parameter is an angle.
    EXPECT_NEAR(a[0], 0.2, 1e-12);
}

TEST_F(MarchControl, EllipseStepsKeepItsTolerances)
{
    // Both tolerances take a turn here. The radius of curvature runs from 9 on the flat sides to
    // 1/3 at the sharp ends, where a deviation of 1e-3 allows turns of about 0.03 and 0.155 rad.
    // The chordal limit therefore governs the sides and the angular limit of 0.1 the ends.
    MAR_controls controls = controls_of(1e-3, 0.1, 0.0);
    recording_external ext;
    const MAR_result_request all{1, 1, 1};
    node* e = ellipse(3.0, 1.0);
    const MAR_result r = march(e, 0.0, 6.0, &controls, ext, &with_parameter, &all);
    EXPECT_EQ(r.status, MAR_stopped_at_end);
    ASSERT_GE(ext.accepted.size(), 3u);
    for (std::size_t i = 1; i < ext.accepted.size(); ++i) {
        // The step is measured afresh from the curve and its two parameters, so an error in the
        // values reported with the candidates cannot hide a step that is too long.
        const measured_step m = measure(e, ext.accepted[i - 1].parameter, ext.accepted[i].parameter);
        // Ten per cent of slack is allowed over each tolerance, here and for the reported maxima.
        EXPECT_LE(m.deviation, 1.1e-3) << i;
        EXPECT_LE(m.turning, 0.11) << i;
    }
    EXPECT_LE(r.chordal_error, 1.1e-3);
    EXPECT_LE(r.angular_error, 0.11);
    // The lower bound catches a maximum that was never updated, or steps far finer than the
    // tolerance asks for.
    EXPECT_GT(r.angular_error, 0.05);
}

TEST_F(MarchControl, CircleWithCoincidentEndsGoesOnceAround)
{
    recording_external ext;
    // Equal ends on a closed curve mean one full turn, whereas on a line they are a failure. With
    // no controls the step angle is 0.4 rad, and 2 pi / 0.4 = 15.7 is rounded up to 16 steps.
    const MAR_result r = march(circle(), 1.0, 1.0, nullptr, ext, &with_parameter);
    EXPECT_EQ(r.status, MAR_stopped_at_end);
    EXPECT_NEAR(ext.accepted.back().parameter, 1.0 + 2 * pi, 1e-12);
    EXPECT_EQ(r.n_steps, static_cast<int>(std::ceil(2 * pi / 0.4)));
}

TEST_F(MarchControl, BadControlsStopBeforeAnyStep)
{
    // Each row breaks a single limit and leaves the other controls at 0.0. Zero is not itself
    // rejected as too small, otherwise the later rows would report the chordal status.
    const double tol = RES_linear();
    struct row {
        const char* name;
        MAR_controls controls;
        int status;
    } rows[] = {
        {"chordal below RES_linear", controls_of(0.5 * tol, 0.0, 0.0), MAR_bad_chordal_tol},
        {"max step below RES_linear", controls_of(0.0, 0.0, 0.5 * tol), MAR_bad_max_step},
        {"angular below 1e-6", controls_of(0.0, 1e-7, 0.0), MAR_bad_angular_tol},
    };
    for (row& r : rows) {
        recording_external ext;
        const MAR_result result = march(line(), 0.0, 1.0, &r.controls, ext);
        EXPECT_EQ(result.status, r.status) << r.name;
        // Not even step 0 may be offered, unlike the failure of a line whose end is behind its
        // start.
        EXPECT_TRUE(ext.offered.empty()) << r.name;
    }
}

TEST_F(MarchControl, LargeControlsAreClampedAndMinusOnePasses)
{
    MAR_result result{};
    MAR_controls controls = controls_of(RES_size(), 2.0, 2 * RES_size());
    // The status is preset to a value the check would not set for good controls. Finding it
    // unchanged shows that clamping is silent and that the check writes the status only to refuse.
    result.status = MAR_failure;
    MAR__check_controls(&controls, &result);
    EXPECT_EQ(result.status, MAR_failure);
    // Each input lies above its ceiling, for example 2.0 rad against pi / 2 = 1.571, and the
    // ceiling is written back into the caller's controls.
    EXPECT_DOUBLE_EQ(controls.chordal_tol, 0.05 * RES_size());
    EXPECT_DOUBLE_EQ(controls.angular_tol, pi / 2);
    EXPECT_DOUBLE_EQ(controls.max_step, RES_size());
    // -1 lies below the 1e-6 minimum for angles but is exempt from it, and it must come through
    // unchanged for the march to recognise.
    MAR_controls minus_one = controls_of(0.0, -1.0, 0.0);
    MAR__check_controls(&minus_one, &result);
    EXPECT_EQ(result.status, MAR_failure);
    EXPECT_EQ(minus_one.angular_tol, -1.0);
}

TEST_F(MarchControl, MinusOneAngularToleranceStepsCirclesAndEllipsesByTheDefaultAngle)
{
    struct row {
        const char* name;
        node* curve;
    } rows[] = {{"circle", circle()}, {"ellipse", ellipse(3.0, 1.0)}};
    for (const row& r : rows) {
        MAR_controls minus_one = controls_of(0.0, -1.0, 0.0), unset = controls_of(0.0, NULL_DOUBLE, 0.0);
        recording_external with_minus_one, with_unset;
        const MAR_result a = march(r.curve, 0.0, 3.0, &minus_one, with_minus_one, &with_parameter);
        const MAR_result b = march(r.curve, 0.0, 3.0, &unset, with_unset, &with_parameter);
        EXPECT_EQ(a.status, MAR_stopped_at_end) << r.name;
        EXPECT_EQ(a.n_steps, b.n_steps) << r.name;
        const std::vector<double> steps = accepted_steps(with_minus_one), expected = accepted_steps(with_unset);
        ASSERT_EQ(steps.size(), expected.size()) << r.name;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            // The sign is checked as well as the size, since -1 taken literally as an angle would
            // send the march backwards.
            EXPECT_GT(steps[i], 0.0) << r.name << " " << i;
            EXPECT_NEAR(steps[i], expected[i], 1e-12) << r.name << " " << i;
        }
    }
}

TEST_F(MarchControl, KindsWithoutAControllerMarchNothing)
{
    auto* parabola = reinterpret_cast<node*>(GDS_create_parabola({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 1.0, DS_temporary));
    cvec on_parabola{parabola, {0, 0, 0}, 0.0};
    cvec no_curve{nullptr, {0, 0, 0}, 0.0};
    // A curve kind with no march and a missing curve must look the same to the caller: a failure
    // status, no offers and, from the buffered form, a null pointer.
    for (cvec* start : {&on_parabola, &no_curve}) {
        recording_external ext;
        MAR_result result{};
        cvec end = *start;
        MAR_control(&result, start, &end, nullptr, nullptr, nullptr, recording_external::answer, &ext);
        EXPECT_EQ(result.status, MAR_failure);
        EXPECT_TRUE(ext.offered.empty());
        MAR_result buffered{};
        EXPECT_EQ(MAR_buffer_control(&buffered, start, &end, nullptr, nullptr, nullptr), nullptr);
        EXPECT_EQ(buffered.status, MAR_failure);
    }
}

TEST_F(MarchControl, ExternalsThatNeverAcceptOrNeverStopHitTheCap)
{
    // The first row runs out of steps by real progress, 1.0 / 1e-4 being ten thousand. The other
    // two never move on from the start, so the passes themselves must count against the cap or the
    // march would not end.
    struct row {
        const char* name;
        int action;
        double max_step;
    } rows[] = {
        {"always accepting over 10000 steps", MAR_accept, 1e-4},
        {"always halving", MAR_halve, 0.1},
        {"always restepping", MAR_restep, 0.1},
    };
    for (const row& r : rows) {
        MAR_controls controls = controls_of(NULL_DOUBLE, NULL_DOUBLE, r.max_step);
        recording_external ext;
        // The first answer accepts step 0 so that halving is not refused.
        ext.rule = [&](MAR_controls*, MAR_step**, int call) { return call == 0 ? MAR_accept : r.action; };
        const MAR_result result = march(line(), 0.0, 1.0, &controls, ext);
        EXPECT_EQ(result.status, MAR_too_many_steps) << r.name;
        EXPECT_LE(ext.calls, MAR_step_cap + 2) << r.name;
        if (r.action == MAR_accept) {
            // Only the accepting march can be held to an exact count, as the other two accept
            // nothing after step 0.
            EXPECT_EQ(result.n_steps, MAR_step_cap) << r.name;
        }
    }
}

TEST_F(MarchControl, StopByTheExternalCountsTheStoppedCandidate)
{
    for (const int stop_at : {0, 3}) {
        MAR_controls controls = controls_of(NULL_DOUBLE, NULL_DOUBLE, 0.1);
        recording_external ext;
        // With every earlier call accepted, the call number equals the step index. Stopping at
        // call 3 follows steps 0, 1 and 2 and gives n_steps 3, so the stopped candidate counts
        // although it was not accepted.
        ext.rule = [&](MAR_controls*, MAR_step**, int call) { return call == stop_at ? MAR_stop : MAR_accept; };
        const MAR_result result = march(line(), 0.0, 1.0, &controls, ext);
        EXPECT_EQ(result.status, MAR_stopped_by_external) << stop_at;
        EXPECT_EQ(result.n_steps, stop_at) << stop_at;
    }
}

TEST_F(MarchControl, StopOnStepZeroTakesNoStepAndWritesNoMaxima)
{
    const MAR_result_request all_maxima{1, 1, 1};
    struct row {
        const char* name;
        node* curve;
        double end;
        int status;
    } rows[] = {
        {"line", line(), 1.0, MAR_stopped_by_external},
        {"line onto its start", line(), 0.0, MAR_failure},
        {"circle", circle(), 2.0, MAR_stopped_by_external},
        {"ellipse", ellipse(2.0, 1.0), 2.0, MAR_stopped_by_external},
    };
    for (const row& r : rows) {
        MAR_controls controls = controls_of(NULL_DOUBLE, NULL_DOUBLE, 0.1);
        recording_external ext;
        ext.rule = [](MAR_controls*, MAR_step**, int) { return MAR_stop; };
        const MAR_result result = march(r.curve, 0.0, r.end, &controls, ext, nullptr, &all_maxima);
        // For the line that ends on its start the failure wins over the external's stop, because
        // there is no way forward whatever the answer.
        EXPECT_EQ(result.status, r.status) << r.name;
        EXPECT_EQ(result.n_steps, 0) << r.name;
        // The maxima were requested, yet they stay null rather than 0, since no step that moved
        // was there to be measured.
        EXPECT_EQ(result.chordal_error, NULL_DOUBLE) << r.name;
        EXPECT_EQ(result.angular_error, NULL_DOUBLE) << r.name;
        EXPECT_EQ(result.step_length, NULL_DOUBLE) << r.name;
    }
}

TEST_F(MarchControl, StepZeroIsOfferedWithTheErrorsOfItsKind)
{
    // Lines and circles measure the start point as a step of no length
    // (all 0); an ellipse step that does not turn measures nothing (null).
    struct row {
        const char* name;
        node* curve;
        double end;
        double error;
    } rows[] = {
        {"line", line(), 1.0, 0.0},
        {"circle", circle(), 2.0, 0.0},
        {"ellipse", ellipse(2.0, 1.0), 2.0, NULL_DOUBLE},
    };
    for (const row& r : rows) {
        MAR_controls controls = controls_of(NULL_DOUBLE, NULL_DOUBLE, 0.1);
        recording_external ext;
        // Accepting call 0 and stopping at call 1 records exactly the two candidates compared
        // here, the start point and the first step that moves.
        ext.rule = [](MAR_controls*, MAR_step**, int call) { return call == 0 ? MAR_accept : MAR_stop; };
        march(r.curve, 0.0, r.end, &controls, ext, &with_parameter);
        ASSERT_GE(ext.offered.size(), 2u) << r.name;
        EXPECT_EQ(ext.offered[0].index, 0) << r.name;
        EXPECT_EQ(ext.offered[0].chordal_dev, r.error) << r.name;
        EXPECT_EQ(ext.offered[0].angle, r.error) << r.name;
        EXPECT_EQ(ext.offered[0].length, r.error) << r.name;
        // The first step that moves is measured.
        EXPECT_NE(ext.offered[1].length, NULL_DOUBLE) << r.name;
        EXPECT_GT(ext.offered[1].length, 0.0) << r.name;
    }
}

TEST_F(MarchControl, HalvingStepZeroOffersStepZeroAgain)
{
    recording_external ext;
    // Step 0 has no length to halve, so the same candidate comes back with the same index and
    // point, and the march goes on once it is accepted.
    ext.rule = [](MAR_controls*, MAR_step**, int call) { return call == 0 ? MAR_halve : MAR_accept; };
    MAR_controls controls = controls_of(NULL_DOUBLE, NULL_DOUBLE, 0.5);
    march(line(), 0.0, 1.0, &controls, ext, &with_parameter);
    ASSERT_GE(ext.offered.size(), 2u);
    EXPECT_EQ(ext.offered[1].index, 0);
    EXPECT_EQ(ext.offered[1].point.t, 0.0);
}

TEST_F(MarchControl, HalvingOffersHalfTheStepFromTheSamePoint)
{
    recording_external ext;
    // Call 0 is the start point, so call 1 is the first real step. Its offer at 0.4 is refused and
    // the next comes at 0.2, still measured from 0 and still with index 1.
    ext.rule = [](MAR_controls*, MAR_step**, int call) { return call == 1 ? MAR_halve : MAR_accept; };
    MAR_controls controls = controls_of(NULL_DOUBLE, NULL_DOUBLE, 0.4);
    march(line(), 0.0, 1.0, &controls, ext, &with_parameter);
    ASSERT_GE(ext.offered.size(), 3u);
    EXPECT_NEAR(ext.offered[1].point.t, 0.4, 1e-12);
    EXPECT_NEAR(ext.offered[2].point.t, 0.2, 1e-12);
    EXPECT_EQ(ext.offered[2].index, 1);
}

TEST_F(MarchControl, RestepAfterChangedControlsUsesTheNewStep)
{
    recording_external ext;
    ext.rule = [](MAR_controls* controls, MAR_step**, int call) {
        if (call != 1) return MAR_accept;
        controls->max_step = 0.1;
        // The flag is raised together with the new value to tell the march that its controls are
        // different before it works out the step again.
        controls->changed = 1;
        return MAR_restep;
    };
    // On a unit circle the default angle of 0.4 would allow a longer step, so the largest step of
    // 0.25 governs, and later 0.1 does.
    MAR_controls controls = controls_of(0.0, 0.0, 0.25);
    march(circle(), 0.0, 3.0, &controls, ext, &with_parameter);
    ASSERT_GE(ext.offered.size(), 3u);
    EXPECT_NEAR(ext.offered[1].length, 0.25, 1e-12);
    EXPECT_NEAR(ext.offered[2].length, 0.1, 1e-12);
    EXPECT_EQ(ext.offered[2].index, 1);
}

TEST_F(MarchControl, RingShowsTheLatestAcceptedStepsNewestFirst)
{
    std::vector<int> element1, element2;
    recording_external ext;
    ext.rule = [&](MAR_controls*, MAR_step** ring, int) {
        // The indices are copied during the call because accepted steps move down the ring as the
        // march proceeds; reading it afterwards would not show what the external saw.
        element1.push_back(ring[1]->index);
        element2.push_back(ring[2]->index);
        return MAR_accept;
    };
    MAR_step_request request = with_parameter;
    // The rule reads two places behind the candidate, so two accepted steps of history are asked
    // for.
    request.history = 2;
    MAR_controls controls = controls_of(NULL_DOUBLE, NULL_DOUBLE, 0.1);
    march(line(), 0.0, 1.0, &controls, ext, &request);
    // The fourth offer comes after the third acceptance (steps 0, 1, 2).
    ASSERT_GE(element1.size(), 4u);
    EXPECT_EQ(element1[3], 2);
    EXPECT_EQ(element2[3], 1);
    // At the first offer nothing has been accepted yet. The ring entry exists but carries a null
    // index, so an external can look at it without a special case.
    EXPECT_EQ(element1[0], NULL_INT);
}

TEST_F(MarchControl, TurningSineOverAChord)
{
    // A start tangent 30 degrees above the chord and an end tangent 30 degrees below it add up to
    // a turn of 60 degrees, hence the expected sine of pi / 3 in the first row.
    const double c30 = std::cos(pi / 6), s30 = std::sin(pi / 6);
    const double zero = 0.0;
    struct row {
        const char* name;
        vector start, end, chord;
        double shortest;
        const double* least;
        double expected;
    } rows[] = {
        {"arc turning 30 then 30 degrees", {c30, s30, 0}, {c30, -s30, 0}, {1, 0, 0}, 1e-8, nullptr, std::sin(pi / 3)},
        {"chord no longer than the shortest", {0, 1, 0}, {1, 0, 0}, {1e-9, 0, 0}, 1e-8, nullptr, 0.0},
        {"S-shaped piece", {c30, s30, 0}, {c30, s30, 0}, {1, 0, 0}, 1e-8, &zero, 1.0},
        {"turning beyond 90 degrees", {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}, 1e-8, nullptr, 1.0},
    };
    // The sine alone would mislead past a right angle: the last row turns by 90 + 90 degrees,
    // whose sine is 0, so 1 is returned instead. In the S-shaped row both tangents lie on the same
    // side of the chord, and it too gives 1 with a least value of 0.
    for (const row& r : rows)
        EXPECT_NEAR(MAR__find_sin_atol(r.start, r.end, r.chord, r.shortest, r.least), r.expected, 1e-12) << r.name;
}

TEST_F(MarchControl, ParameterStepsAreBroughtIntoOnePeriod)
{
    struct row {
        double dt;
        int sense;
        double expected;
    } rows[] = {{-1.0, 1, 2 * pi - 1.0}, {7.0, 1, 7.0 - 2 * pi}, {1.0, -1, 1.0 - 2 * pi}, {-1e-15, 1, -1e-15}};
    // The sense decides which side of zero the result lies on: -1.0 going forwards becomes 2 pi -
    // 1 = 5.283, and 1.0 going backwards becomes -5.283. A step of -1e-15 is left alone, since
    // wrapping rounding noise would turn it into a whole period.
    for (const row& r : rows) EXPECT_NEAR(MAR__make_in_range(r.dt, r.sense, 2 * pi), r.expected, 1e-12) << r.dt;
}

TEST_F(MarchControl, ParameterStepsMoreThanTenPeriodsOutAbortTheMarch)
{
    // Ten adjustments of one period each bring a step back; an eleventh is
    // never made.
    struct row {
        double dt;
        int sense;
        double expected;  // null: the step is refused
    } rows[] = {{10 * 2 * pi + 1.0, 1, 1.0},
                {-9 * 2 * pi - 1.0, 1, 2 * pi - 1.0},
                {-10 * 2 * pi - 1.0, -1, -1.0},
                {11 * 2 * pi + 1.0, 1, NULL_DOUBLE},
                {-10 * 2 * pi - 1.0, 1, NULL_DOUBLE},
                {1e6, -1, NULL_DOUBLE}};
    // The sense decides the count at the boundary. From -10 periods - 1, ten additions reach -1.0,
    // which is valid going backwards, but going forwards it needs an eleventh and is refused.
    for (const row& r : rows) {
        double got = NULL_DOUBLE;
        const std::string raised = raised_by([&] { got = MAR__make_in_range(r.dt, r.sense, 2 * pi); });
        if (r.expected == NULL_DOUBLE) {
            EXPECT_EQ(raised, "class 1 MAR__make_in_range") << r.dt;
        } else {
            EXPECT_EQ(raised, "") << r.dt;
            EXPECT_NEAR(got, r.expected, 1e-12) << r.dt;
        }
    }
    // The period is the width of the range, 7 - 3 = 4. Ten subtractions bring 43.5 back to 3.5,
    // while -40.5 in the call after it would need eleven additions.
    double wrapped = NULL_DOUBLE;
    EXPECT_EQ(raised_by([&] { wrapped = MAR__make_in_hvec_range(3.0 + 10 * 4.0 + 0.5, 1, 3.0, 7.0); }), "");
    EXPECT_NEAR(wrapped, 3.5, 1e-12);
    EXPECT_EQ(raised_by([&] { MAR__make_in_hvec_range(3.0 - 11 * 4.0 + 0.5, 1, 3.0, 7.0); }),
              "class 1 MAR__make_in_hvec_range");
}

// ------------------------------------------------------------------ buffers

TEST_F(MarchControl, ChainedBufferChunksCopyOutInOrder)
{
    // Chunks of two points: growing chains a fresh chunk after the full one,
    // whether asked for or done by adding to a full chunk.
    MAR_point_buffer buffer{};
    MAR__buffer_start(&buffer, 2);
    MAR__buffer_add(&buffer, {0, 0, 0}, 0.0);
    MAR__buffer_add(&buffer, {1, 0, 0}, 1.0);
    // Kept to show that growing moves only current. The finish has to start from the first chunk,
    // so first must stay where it was.
    double* const first = buffer.first;
    MAR__buffer_grow(&buffer);
    EXPECT_NE(buffer.current, first);
    EXPECT_EQ(buffer.first, first);
    // The write position counts within the current chunk and restarts with each one, whereas count
    // runs over the whole chain.
    EXPECT_EQ(buffer.write, 0);
    // Three points go into a fresh chunk of two, so the one for i = 4 finds it full and makes the
    // buffer grow by itself. The chain then holds 2, 2 and 1 points.
    for (int i = 2; i < 5; ++i) MAR__buffer_add(&buffer, {double(i), 0, 0}, double(i));
    EXPECT_EQ(buffer.count, 5);
    double* parameters = nullptr;
    vector* points = MAR__buffer_finish(&buffer, true, &parameters);
    const DS_block_scope owned(points);
    ASSERT_NE(parameters, nullptr);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(points[i].x, double(i)) << i;
        EXPECT_EQ(parameters[i], double(i)) << i;
    }
}

TEST_F(MarchControl, LineBufferHasAPointPerStep)
{
    node* l = line();
    cvec start = cvec_at(l, 0.0), end = cvec_at(l, 1.0);
    MAR_controls controls = controls_of(NULL_DOUBLE, NULL_DOUBLE, 0.25);
    const MAR_buffer_request request{1, 1, 1, {0, 0}, 1};
    MAR_result result{};
    double* parameters = nullptr;
    vector* points = MAR_buffer_control(&result, &start, &end, &controls, &request, &parameters);
    ASSERT_NE(points, nullptr);
    const DS_block_scope owned(points);
    EXPECT_EQ(result.status, MAR_stopped_at_end);
    ASSERT_EQ(result.n_steps, 4);
    ASSERT_NE(parameters, nullptr);
    // There is one point more than there are steps, because the start point is stored too.
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(points[i].x, 0.25 * i, 1e-12) << i;
        EXPECT_NEAR(parameters[i], 0.25 * i, 1e-12) << i;
    }
    EXPECT_EQ(result.chordal_error, 0.0);
    EXPECT_NEAR(result.step_length, 0.25, 1e-12);
}

TEST_F(MarchControl, LineBufferStepThatLandsOnTheEndEndsThereWithTheEndPoint)
{
    // A step within RES_linear of the end is the end: no second point just
    // beside it.
    struct row {
        const char* name;
        double length, step;
        int points;
    } rows[] = {{"tenths of a unit, rounding past the end", 1.0, 0.1, 11},
                {"quarters falling half RES_linear short", 1.0 + 0.5 * RES_linear(), 0.25, 5}};
    // Adding 0.1 ten times in doubles gives 0.9999999999999999, so an exact comparison with the
    // end could leave a sliver for one more step. In the second row four quarters stop half of
    // RES_linear short, which has to count as arrived.
    for (const row& r : rows) {
        node* l = line();
        cvec start = cvec_at(l, 0.0), end = cvec_at(l, r.length);
        MAR_controls controls = controls_of(NULL_DOUBLE, NULL_DOUBLE, r.step);
        const MAR_buffer_request request{0, 0, 0, {0, 0}, 1};
        MAR_result result{};
        double* parameters = nullptr;
        vector* points = MAR_buffer_control(&result, &start, &end, &controls, &request, &parameters);
        ASSERT_NE(points, nullptr) << r.name;
        const DS_block_scope owned(points);
        EXPECT_EQ(result.status, MAR_stopped_at_end) << r.name;
        ASSERT_EQ(result.n_steps, r.points - 1) << r.name;
        // The comparison is exact on purpose: the last point and parameter must be those of the
        // given end, not the sum of the steps.
        EXPECT_EQ(points[r.points - 1].x, end.pvec.x) << r.name;
        EXPECT_EQ(parameters[r.points - 1], end.t) << r.name;
        for (int i = 1; i < r.points; ++i) EXPECT_GT(points[i].x - points[i - 1].x, RES_linear()) << r.name << " " << i;
    }
}

TEST_F(MarchControl, LineBufferOfTooManyPointsStopsAtTheCap)
{
    node* l = line();
    cvec start = cvec_at(l, 0.0), end = cvec_at(l, 1.0);
    // RES_linear itself is the smallest largest step that the controls check lets through, so the
    // march does start and it is the cap that ends it.
    MAR_controls controls = controls_of(NULL_DOUBLE, NULL_DOUBLE, RES_linear());
    MAR_result result{};
    vector* points = MAR_buffer_control(&result, &start, &end, &controls, nullptr, nullptr);
    const DS_block_scope owned(points);
    EXPECT_EQ(result.status, MAR_too_many_steps);
    EXPECT_LE(result.n_steps, MAR_step_cap);
    EXPECT_EQ(result.chordal_error, NULL_DOUBLE);
}

TEST_F(MarchControl, CircleAndEllipseBuffersKeepTheirTolerances)
{
    const MAR_buffer_request request{1, 1, 1, {0, 0}, 1};
    for (node* curve : {circle(2.0), ellipse(3.0, 1.0)}) {
        cvec start = cvec_at(curve, 0.5), end = cvec_at(curve, 5.0);
        // On the circle of radius 2 the chordal tolerance governs, allowing 2 acos(1 - 0.0005) =
        // 0.063 rad a step. At the sharp ends of the ellipse it would allow 0.155, so there the
        // angular limit of 0.15 takes over.
        MAR_controls controls = controls_of(1e-3, 0.15, 0.0);
        MAR_result result{};
        double* parameters = nullptr;
        vector* points = MAR_buffer_control(&result, &start, &end, &controls, &request, &parameters);
        ASSERT_NE(points, nullptr);
        const DS_block_scope owned(points);
        EXPECT_EQ(result.status, MAR_stopped_at_end);
        ASSERT_GE(result.n_steps, 2);
        EXPECT_NEAR(parameters[0], 0.5, 1e-12);
        EXPECT_NEAR(points[result.n_steps].x, end.pvec.x, 1e-12);
        // The bound is inclusive because the points run from 0 to n_steps. The last interval is
        // measured up to 5.0, the parameter the end was made from.
        for (int i = 1; i <= result.n_steps; ++i) {
            const measured_step m = measure(curve, parameters[i - 1], i == result.n_steps ? 5.0 : parameters[i]);
            EXPECT_LE(m.deviation, 1.1e-3) << i;
            EXPECT_LE(m.turning, 0.165) << i;
        }
        EXPECT_LE(result.angular_error, 0.165);
    }
}

}  // namespace
