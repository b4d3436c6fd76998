// The silhouette march: once round the outer silhouette of a torus seen
// along its axis (a circle of radius 2.5 in the plane z = 0), under an
// external and into a buffer, with every step's deviation (the larger
// distance of each end from the other end's tangent line) and turning
// checked against the controls; the angular defaults, the step cap of the
// buffer, an external that never accepts, and a curvature request.
#include "tests/kernel/construct/derived_geometry_fixture.h"
#include "tests/kernel/solve/march_fixture.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double outer_radius = 2.5;

class SilhouetteMarch : public DerivedGeometry {
protected:
    void SetUp() override
    {
        DerivedGeometry::SetUp();
        if (HasFatalFailure()) return;
        node* surface = as_node(GDS_create_torus(origin, Z, 2.0, 0.5, '+', DS_temporary, X));
        for (char root : {'+', '-'}) {
            node* c = as_node(GDS_create_silhouette(surface, {true, Z}, root, '_', nullptr, '_', nullptr, DS_temporary));
            if (std::fabs(std::sqrt(dot(point_of(c, 0.0), point_of(c, 0.0))) - outer_radius) < 1e-9) curve = c;
        }
        ASSERT_NE(curve, nullptr) << "no outer silhouette";
        start = at(curve, 0.0);
        end = start;
    }

    // The deviation of a step between two points of the outer circle: each
    // end's distance from the other's tangent line.
    static double deviation(vector a, vector b)
    {
        const double turn = std::fabs(std::remainder(std::atan2(b.y, b.x) - std::atan2(a.y, a.x), two_pi));
        return outer_radius * (1.0 - std::cos(turn));
    }
    static double turning(vector a, vector b)
    {
        return std::fabs(std::remainder(std::atan2(b.y, b.x) - std::atan2(a.y, a.x), two_pi));
    }

    // Marches the loop under the controls (null: none), accepting all.
    MAR_result march(recording_external& external, MAR_controls* controls, const MAR_step_request* request = nullptr)
    {
        MAR_result result{};
        const MAR_result_request wanted{1, 1, 1};
        MAR_step_request plain{};
        plain.parameter = 1;
        MAR_control(&result, &start, &end, controls, &wanted, request != nullptr ? request : &plain,
                    &recording_external::answer, &external);
        return result;
    }

    node* curve = nullptr;
    cvec start{}, end{};
};

// The accepted points of a march, the start first.
std::vector<vector> points_of(const recording_external& external)
{
    std::vector<vector> points;
    for (const offered_step& s : external.accepted) points.push_back(s.point.pvec);
    return points;
}

}  // namespace

TEST_F(SilhouetteMarch, ControlledLoopMeetsTheChordalTolerance)
{
    recording_external external;
    MAR_controls controls = controls_of(1e-3, NULL_DOUBLE, NULL_DOUBLE);
    const MAR_result result = march(external, &controls);
    EXPECT_EQ(result.status, MAR_stopped_at_end);
    const std::vector<vector> points = points_of(external);
    ASSERT_GE(points.size(), 2u);
    EXPECT_LE(gap(points.front(), start.pvec), 1e-9);
    EXPECT_LE(gap(points.back(), start.pvec), RES_linear());
    for (size_t i = 1; i < points.size(); ++i) EXPECT_LE(deviation(points[i - 1], points[i]), 1e-3 + 1e-12) << i;
    // Once round at a deviation of 1e-3 on radius 2.5 needs at least 223 steps.
    EXPECT_GE(result.n_steps, 223);
    EXPECT_EQ(result.n_steps, static_cast<int>(points.size()) - 1);
    EXPECT_LE(result.chordal_error, 1e-3 + 1e-12);
}

TEST_F(SilhouetteMarch, WithoutControlsEveryStepTurnsAtMostTheDefaultAngle)
{
    recording_external external;
    const MAR_result result = march(external, nullptr);
    EXPECT_EQ(result.status, MAR_stopped_at_end);
    const std::vector<vector> points = points_of(external);
    ASSERT_GE(points.size(), 17u);  // 2 pi / 0.4 steps at least
    for (size_t i = 1; i < points.size(); ++i) EXPECT_LE(turning(points[i - 1], points[i]), 0.4 + 1e-9) << i;
}

TEST_F(SilhouetteMarch, AngularControlOfZeroOrAboveTheDefaultMarchesAsTheDefault)
{
    auto params = [&](double angular) {
        recording_external external;
        MAR_controls controls = controls_of(1.0, angular, 10.0);
        const MAR_result result = march(external, &controls);
        EXPECT_EQ(result.status, MAR_stopped_at_end) << angular;
        std::vector<double> t;
        for (const offered_step& s : external.accepted) t.push_back(s.point.t);
        return t;
    };
    const std::vector<double> reference = params(0.4);
    ASSERT_GE(reference.size(), 17u);
    EXPECT_EQ(params(0.0), reference);
    EXPECT_EQ(params(0.5), reference);
    EXPECT_EQ(params(-1.0), reference) << "the -1.0 that passes the controls check";
    EXPECT_NE(params(0.2).size(), reference.size());
}

TEST_F(SilhouetteMarch, BufferLoopMeetsTheTolerancesAndCountsItsPoints)
{
    MAR_result result{};
    MAR_controls controls = controls_of(1e-3, NULL_DOUBLE, NULL_DOUBLE);
    const MAR_buffer_request request{1, 1, 1, {0, 0}, 1};
    double* parameters = nullptr;
    vector* points = MAR_buffer_control(&result, &start, &end, &controls, &request, &parameters);
    ASSERT_NE(points, nullptr);
    EXPECT_EQ(result.status, MAR_stopped_at_end);
    ASSERT_GE(result.n_steps, 223);
    ASSERT_NE(parameters, nullptr);
    const int n = result.n_steps + 1;
    EXPECT_LE(gap(points[0], start.pvec), 1e-9);
    EXPECT_LE(gap(points[n - 1], start.pvec), RES_linear());
    for (int i = 1; i < n; ++i) {
        EXPECT_LE(deviation(points[i - 1], points[i]), 1e-3 + 1e-12) << i;
        EXPECT_LE(gap(points[i], point_of(curve, parameters[i])), 1e-9) << i;
    }
    EXPECT_LE(result.chordal_error, 1e-3 + 1e-12);
    DS_free(points);
}

TEST_F(SilhouetteMarch, BufferStopsAtItsCapKeepingTheLastPoint)
{
    MAR_result result{};
    // A largest chord of 1e-3 needs some 15700 points round the loop.
    MAR_controls controls = controls_of(NULL_DOUBLE, NULL_DOUBLE, 1e-3);
    const MAR_buffer_request request{0, 0, 0, {0, 0}, 1};
    double* parameters = nullptr;
    vector* points = MAR_buffer_control(&result, &start, &end, &controls, &request, &parameters);
    ASSERT_NE(points, nullptr);
    EXPECT_EQ(result.status, MAR_too_many_steps);
    ASSERT_EQ(result.n_steps, MAR_step_cap);
    // The 5001st point is kept: on the curve, one step on from the 5000th.
    const vector last = points[MAR_step_cap], before = points[MAR_step_cap - 1];
    EXPECT_LE(gap(last, point_of(curve, parameters[MAR_step_cap])), 1e-9);
    EXPECT_GT(gap(last, before), 0.5e-3);
    EXPECT_LE(gap(last, before), 1e-3 + 1e-12);
    DS_free(points);
}

TEST_F(SilhouetteMarch, AlwaysHalvingExternalEndsAfterTheIdlePassCap)
{
    recording_external external;
    external.rule = [](MAR_controls*, MAR_step**, int call) { return call == 0 ? MAR_accept : MAR_halve; };
    const MAR_result result = march(external, nullptr);
    EXPECT_EQ(result.status, MAR_too_many_steps);
    EXPECT_EQ(external.accepted.size(), 1u);
    EXPECT_EQ(external.calls, 1 + MAR_idle_pass_cap + 1);
}

TEST_F(SilhouetteMarch, TheMaximaHoldTheStoppedCandidatesErrorsEvenOnStepZero)
{
    // An external that stops on the start itself leaves n_steps 0, and the
    // errors of the candidate it stopped on still enter the maxima asked
    // for; stopped on the next candidate they hold that step's errors.
    struct silhouette_stop_case {
        const char* name;
        int (*rule)(int call);
        int n_steps;
    };
    const silhouette_stop_case cases[] = {
        {"stopped on step 0", [](int) { return int(MAR_stop); }, 0},
        {"stopped on step 1", [](int call) { return call == 0 ? int(MAR_accept) : int(MAR_stop); }, 1},
    };
    for (const silhouette_stop_case& c : cases) {
        SCOPED_TRACE(c.name);
        recording_external external;
        auto rule = c.rule;
        external.rule = [rule](MAR_controls*, MAR_step**, int call) { return rule(call); };
        MAR_controls controls = controls_of(1e-3, NULL_DOUBLE, NULL_DOUBLE);
        MAR_step_request request{};
        request.chordal_dev = request.length = 1;
        request.parameter = 1;
        const MAR_result result = march(external, &controls, &request);
        EXPECT_EQ(result.status, MAR_stopped_by_external);
        EXPECT_EQ(result.n_steps, c.n_steps);
        ASSERT_EQ(external.offered.size(), static_cast<size_t>(c.n_steps) + 1);
        const offered_step& last = external.offered.back();
        EXPECT_NE(result.chordal_error, NULL_DOUBLE);
        EXPECT_NE(result.angular_error, NULL_DOUBLE);
        EXPECT_NE(result.step_length, NULL_DOUBLE);
        EXPECT_NEAR(result.chordal_error, last.chordal_dev, 1e-15);
        EXPECT_NEAR(result.step_length, last.length, 1e-15);
    }
}

TEST_F(SilhouetteMarch, CurvatureRequestIsReportedAndTheMarchGoesOn)
{
    report_capture capture;
    recording_external external;
    MAR_step_request request{};
    request.curvature = 1;
    request.parameter = 1;
    const MAR_result result = march(external, nullptr, &request);
    EXPECT_TRUE(reported(capture, "Curvature not implemented for silhouette curve"));
    EXPECT_EQ(result.status, MAR_stopped_at_end);
    EXPECT_GE(external.accepted.size(), 17u);
}

TEST_F(SilhouetteMarch, FirstStepFromAPLimitSkipsTheAngularTestUnlessItIsLong)
{
    // The first step leaving a "P" limit is not measured for its turning
    // when it spans at most 1e-4 of the march (angular tolerance 1e-6: a
    // step of some 1e-6 over 3); a longer one, or one leaving another kind
    // of limit, is.
    node* surface = reinterpret_cast<SILHOUETTE_s*>(curve)->surface;
    const char root = reinterpret_cast<SILHOUETTE_s*>(curve)->analytic_root;
    struct limit_case {
        const char* name;
        char type;
        double angular;
        bool measured;
    };
    const limit_case cases[] = {
        {"short step from a P limit", 'P', 1e-6, false},
        {"short step from a B limit", 'B', 1e-6, true},
        {"long step from a P limit", 'P', 0.4, true},
    };
    for (const limit_case& c : cases) {
        hvec a[2] = {GDS_bare_hvec(point_of(curve, 0.0)), GDS_bare_hvec(point_of(curve, 0.0))};
        hvec b[2] = {GDS_bare_hvec(point_of(curve, 3.0)), GDS_bare_hvec(point_of(curve, 3.0))};
        a[0].u[0] = a[1].u[0] = 0.0;
        b[0].u[0] = b[1].u[0] = 3.0;
        node* limited = as_node(GDS_create_silhouette(surface, {true, Z}, root, c.type, a, c.type, b, DS_temporary));
        cvec from = at(limited, 0.0), to = at(limited, 3.0);
        recording_external external;
        external.rule = [](MAR_controls*, MAR_step**, int call) { return call < 2 ? MAR_accept : MAR_stop; };
        MAR_controls controls = controls_of(1.0, c.angular, 10.0);
        MAR_result result{};
        const MAR_result_request wanted{0, 0, 0};
        MAR_step_request request{};
        request.angle = 1;
        request.parameter = 1;
        MAR_control(&result, &from, &to, &controls, &wanted, &request, &recording_external::answer, &external);
        ASSERT_EQ(external.accepted.size(), 2u) << c.name;
        EXPECT_EQ(external.accepted[1].angle != NULL_DOUBLE, c.measured) << c.name;
        EXPECT_EQ(result.status, MAR_stopped_by_external) << c.name;
    }
}

namespace {

// An evaluator that answers as asked for one order of request: `answer` 1
// leaves the point only, 2 the derivatives to the first order only (the
// entries it could not make as null vectors), 3 (extrapolated) keeps them
// all; other requests are plain.
struct silhouette_march_downgrade {
    static inline int order = -1;
    static inline int answer = 0;
    static int evaluate(cvec* out, vector* d, int n, double t, node* curve)
    {
        const int status = QCU_cvec_at_parm(out, d, n, t, curve);
        if (status != 0 || n != order || answer == 0 || d == nullptr) return status;
        for (int k = answer; k <= n; ++k) d[k] = null_vector;
        return answer;
    }
};

class SilhouetteMarchAnswers : public DerivedGeometry {
protected:
    void SetUp() override
    {
        DerivedGeometry::SetUp();
        if (HasFatalFailure()) return;
        // The silhouette of a unit cylinder about z seen along x: a line
        // along z, limited at heights 0 and 1 (its parameter extent).
        node* surface = as_node(GDS_create_cylinder(origin, Z, 1.0, '+', DS_temporary, X));
        node* bare =
            as_node(GDS_create_silhouette(surface, {true, X}, '+', '_', nullptr, '_', nullptr, DS_temporary));
        hvec a[2] = {GDS_bare_hvec(point_of(bare, 0.0)), GDS_bare_hvec(point_of(bare, 0.0))};
        hvec b[2] = {GDS_bare_hvec(point_of(bare, 1.0)), GDS_bare_hvec(point_of(bare, 1.0))};
        a[0].u[0] = a[1].u[0] = 0.0;
        b[0].u[0] = b[1].u[0] = 1.0;
        curve = as_node(GDS_create_silhouette(surface, {true, X}, '+', 'B', a, 'B', b, DS_temporary));
        start = at(curve, 0.0);
        end = at(curve, 1.0);
    }
    void TearDown() override
    {
        silhouette_march_downgrade::order = -1;
        silhouette_march_downgrade::answer = 0;
        DerivedGeometry::TearDown();
    }
    // The buffer march without controls through the downgrading evaluator.
    vector* march(MAR_result* result, double** parameters, int order, int answer)
    {
        silhouette_march_downgrade::order = order;
        silhouette_march_downgrade::answer = answer;
        *result = {};
        result->chordal_error = result->angular_error = result->step_length = NULL_DOUBLE;
        result->n_steps = NULL_INT;
        result->status = MAR_failure;
        const MAR_buffer_request request{0, 0, 0, {0, 0}, 1};
        return MAR__silhouette_buffer_with(result, &start, &end, nullptr, &request, parameters,
                                           &silhouette_march_downgrade::evaluate);
    }

    node* curve = nullptr;
    cvec start{}, end{};
};

}  // namespace

TEST_F(SilhouetteMarchAnswers, SpineWithoutSecondDerivativesGivesAHundredthOfTheExtent)
{
    // The spine line's second derivative is 0, so a full answer takes the
    // whole extent at once; an answer without the second order is a failed
    // estimate: a hundredth of the extent.
    struct answer_case {
        const char* name;
        int answer;
        double first_step;
    };
    const answer_case cases[] = {
        {"full answer", 0, 1.0},
        {"point only", 1, 0.01},
        {"first order only", 2, 0.01},
        {"extrapolated, every derivative given", 3, 1.0},
    };
    for (const answer_case& c : cases) {
        MAR_result result{};
        double* parameters = nullptr;
        vector* points = march(&result, &parameters, 2, c.answer);
        ASSERT_NE(points, nullptr) << c.name;
        ASSERT_NE(parameters, nullptr) << c.name;
        EXPECT_EQ(result.status, MAR_stopped_at_end) << c.name;
        ASSERT_GE(result.n_steps, 1) << c.name;
        EXPECT_NEAR(parameters[1] - parameters[0], c.first_step, 1e-12) << c.name;
        EXPECT_LE(gap(points[result.n_steps], end.pvec), RES_linear()) << c.name;
        DS_free(points);
    }
}

TEST_F(SilhouetteMarchAnswers, TrialWithoutItsTangentEndsTheMarchWithTheStartKept)
{
    report_capture capture;
    MAR_result result{};
    double* parameters = nullptr;
    vector* points = march(&result, &parameters, 1, 1);
    ASSERT_NE(points, nullptr);
    EXPECT_EQ(result.status, MAR_failure);
    EXPECT_EQ(result.n_steps, 0);
    EXPECT_LE(gap(points[0], start.pvec), 1e-12);
    EXPECT_TRUE(reported(capture, "QCU failed on parameter which should be in range\n t $f curve $=node"));
    DS_free(points);
}

TEST_F(SilhouetteMarchAnswers, FailedSetUpReturnsTheStartPointAlone)
{
    // Ends that cannot be parameterised on the curve: no step is made and
    // the buffer holds the start point.
    report_capture capture;
    cvec off = end;
    off.pvec = {5.0, 5.0, 5.0};
    off.t = NULL_DOUBLE;
    MAR_result result{};
    result.status = MAR_failure;
    result.n_steps = NULL_INT;
    const MAR_buffer_request request{0, 0, 0, {0, 0}, 1};
    double* parameters = nullptr;
    vector* points = MAR__silhouette_buffer(&result, &start, &off, nullptr, &request, &parameters);
    ASSERT_NE(points, nullptr);
    EXPECT_EQ(result.status, MAR_failure);
    EXPECT_EQ(result.n_steps, 0);
    EXPECT_LE(gap(points[0], start.pvec), 1e-12);
    ASSERT_NE(parameters, nullptr);
    EXPECT_EQ(parameters[0], start.t);
    EXPECT_TRUE(reported(capture, "Cannot parameterise the ends of the march"));
    DS_free(points);
}
