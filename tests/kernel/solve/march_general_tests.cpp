// The general march of B-curves under an external and the general buffer
// march: steps and intervals within the controls measured on the curve, the
// cut onto a tangent kink, the first offer at the start point, and a tree
// that already meets the controls.
#include "tests/kernel/maths/report_capture.h"
#include "tests/kernel/solve/march_fixture.h"

#include <cmath>
#include <numbers>

namespace {

class GeneralMarch : public Marching {};

const MAR_step_request with_parameter{1, 1, 1, {0, 0}, 1, 0, 0, 0};

struct curve_case {
    const char* name;
    node* (*make)();
    double t0, t1;
    std::vector<double> splits;
};

node* eight_span_cubic() { return wavy_cubic(8); }

std::vector<curve_case> cases()
{
    return {{"rational circle, once around", rational_circle, 0.0, 4.0, {1.0, 2.0, 3.0}},
            {"cubic of eight spans", eight_span_cubic, 0.0, 8.0, {2.0, 4.0, 6.0}},
            {"cubic of eight spans, inner piece", eight_span_cubic, 1.3, 6.7, {2.0, 4.0, 6.0}}};
}

TEST_F(GeneralMarch, AcceptedStepsKeepTheControls)
{
    for (const curve_case& c : cases()) {
        node* curve = c.make();
        attach_tree(curve, c.splits, 1.0, 1.0);
        cvec start = cvec_at(curve, c.t0), end = cvec_at(curve, c.t1);
        MAR_controls controls = controls_of(1e-3, 0.1, 0.0);
        const MAR_result_request all{1, 1, 1};
        recording_external ext;
        MAR_result result{};
        MAR_control(&result, &start, &end, &controls, &all, &with_parameter, recording_external::answer, &ext);
        EXPECT_EQ(result.status, MAR_stopped_at_end) << c.name;
        ASSERT_GE(ext.accepted.size(), 3u) << c.name;
        EXPECT_EQ(result.n_steps, static_cast<int>(ext.accepted.size()) - 1) << c.name;
        EXPECT_NEAR(ext.accepted.back().parameter, c.t1, 1e-9) << c.name;
        for (std::size_t i = 1; i < ext.accepted.size(); ++i) {
            const measured_step m = measure(curve, ext.accepted[i - 1].parameter, ext.accepted[i].parameter);
            EXPECT_LE(m.deviation, 1.1e-3) << c.name << " step " << i;
            EXPECT_LE(m.turning, 0.11) << c.name << " step " << i;
        }
        EXPECT_LE(result.chordal_error, 1.1e-3) << c.name;
        EXPECT_LE(result.angular_error, 0.11) << c.name;
        EXPECT_GT(result.chordal_error, 0.3e-3) << c.name << ": steps far shorter than the controls allow";
    }
}

TEST_F(GeneralMarch, AngularControlOfMinusOneMarchesAsTheDefault)
{
    // -1.0 passes the controls check; a march must not take its sine as a
    // turning limit below zero.
    auto parameters = [&](double angular) {
        node* curve = eight_span_cubic();
        attach_tree(curve, {2.0, 4.0, 6.0}, 1.0, 1.0);
        cvec start = cvec_at(curve, 0.0), end = cvec_at(curve, 8.0);
        MAR_controls controls = controls_of(1e-3, angular, 0.0);
        const MAR_result_request all{1, 1, 1};
        recording_external ext;
        MAR_result result{};
        MAR_control(&result, &start, &end, &controls, &all, &with_parameter, recording_external::answer, &ext);
        EXPECT_EQ(result.status, MAR_stopped_at_end) << angular;
        std::vector<double> t;
        for (const auto& s : ext.accepted) t.push_back(s.parameter);
        return t;
    };
    const std::vector<double> reference = parameters(0.4);
    ASSERT_GE(reference.size(), 3u);
    EXPECT_EQ(parameters(-1.0), reference);
}

TEST_F(GeneralMarch, BufferIntervalsKeepTheControls)
{
    const MAR_buffer_request request{1, 1, 1, {0, 0}, 1};
    for (const curve_case& c : cases()) {
        node* curve = c.make();
        attach_tree(curve, c.splits, 1.0, 1.0);
        cvec start = cvec_at(curve, c.t0), end = cvec_at(curve, c.t1);
        MAR_controls controls = controls_of(1e-3, 0.1, 0.0);
        MAR_result result{};
        double* parameters = nullptr;
        vector* points = MAR_buffer_control(&result, &start, &end, &controls, &request, &parameters);
        ASSERT_NE(points, nullptr) << c.name;
        const DS_block_scope owned(points);
        EXPECT_EQ(result.status, MAR_stopped_at_end) << c.name;
        ASSERT_GE(result.n_steps, 2) << c.name;
        EXPECT_NEAR(parameters[0], c.t0, 1e-12) << c.name;
        EXPECT_NEAR(parameters[result.n_steps], c.t1, 1e-12) << c.name;
        for (int i = 1; i <= result.n_steps; ++i) {
            EXPECT_GT(parameters[i], parameters[i - 1]) << c.name << " point " << i;
            const measured_step m = measure(curve, parameters[i - 1], parameters[i]);
            EXPECT_LE(m.deviation, 1.1e-3) << c.name << " interval " << i;
            EXPECT_LE(m.turning, 0.11) << c.name << " interval " << i;
            EXPECT_LT(gap(points[i], cvec_at(curve, parameters[i]).pvec), 1e-12) << c.name << " point " << i;
        }
    }
}

// The cut comes from the angle test or, with no angle tolerance, from the
// chord test (the chord across the kink turns against the tangent beyond
// it); before the chord cut, a chord-only march closed in on the kink in
// halving steps and stepped over it.
TEST_F(GeneralMarch, StepOverAKinkIsCutOntoIt)
{
    struct row {
        const char* name;
        bool chord_only;
    };
    for (const row& r : {row{"default controls: the angle test", false}, row{"chord tolerance only", true}}) {
        SCOPED_TRACE(r.name);
        node* curve = kinked_cubic();
        attach_tree(curve, {1.0}, 1.0, 1.0);
        cvec start = cvec_at(curve, 0.0), end = cvec_at(curve, 2.0);
        MAR_step_request request = with_parameter;
        MAR_controls chord{1e-3, 0.0, 0.0, 0, 0};
        recording_external ext;
        MAR_result result{};
        MAR_control(&result, &start, &end, r.chord_only ? &chord : nullptr, nullptr, &request,
                    recording_external::answer, &ext);
        EXPECT_EQ(result.status, MAR_stopped_at_end);
        int cut = -1;
        for (std::size_t i = 0; i < ext.accepted.size(); ++i)
            if (ext.accepted[i].at_discontinuity) {
                EXPECT_EQ(cut, -1) << "only one step ends on the kink";
                cut = static_cast<int>(i);
            }
        ASSERT_GT(cut, 0);
        EXPECT_NEAR(ext.accepted[cut].point.t, 1.0, 1e-12);
        EXPECT_NEAR(ext.accepted[cut].point.pvec.x, 3.0, 1e-12);
        EXPECT_GT(ext.accepted[cut].point.t - ext.accepted[cut - 1].point.t, 1e-3) << "no creeping up on the kink";
        // The tangent offered at the kink is the incoming one (+x); the next
        // step leaves along the far side (+y) without turning.
        EXPECT_NEAR(ext.accepted[cut].tangent.x, 1.0, 1e-9);
        ASSERT_LT(static_cast<std::size_t>(cut + 1), ext.accepted.size());
        EXPECT_NEAR(ext.accepted[cut + 1].tangent.y, 1.0, 1e-9);
        EXPECT_LT(ext.accepted[cut + 1].angle, 1e-6);
    }
}

TEST_F(GeneralMarch, FirstOfferIsTheStartPointWithZeroErrors)
{
    node* curve = wavy_cubic(3);
    attach_tree(curve, {1.0, 2.0}, 1.0, 1.0);
    cvec start = cvec_at(curve, 0.5), end = cvec_at(curve, 2.5);
    recording_external ext;
    ext.rule = [](MAR_controls*, MAR_step**, int) { return MAR_stop; };
    MAR_result result{};
    MAR_control(&result, &start, &end, nullptr, nullptr, &with_parameter, recording_external::answer, &ext);
    EXPECT_EQ(result.status, MAR_stopped_by_external);
    EXPECT_EQ(result.n_steps, 0);
    ASSERT_EQ(ext.offered.size(), 1u);
    EXPECT_EQ(ext.offered[0].point.t, 0.5);
    EXPECT_EQ(ext.offered[0].chordal_dev, 0.0);
    EXPECT_EQ(ext.offered[0].angle, 0.0);
    EXPECT_EQ(ext.offered[0].length, 0.0);
}

TEST_F(GeneralMarch, ExternalsThatNeverAcceptEndAtTheCap)
{
    for (const int action : {MAR_halve, MAR_restep}) {
        node* curve = wavy_cubic(3);
        attach_tree(curve, {1.0, 2.0}, 1.0, 1.0);
        cvec start = cvec_at(curve, 0.0), end = cvec_at(curve, 3.0);
        recording_external ext;
        ext.rule = [&](MAR_controls*, MAR_step**, int call) { return call == 0 ? MAR_accept : action; };
        MAR_result result{};
        MAR_control(&result, &start, &end, nullptr, nullptr, nullptr, recording_external::answer, &ext);
        EXPECT_EQ(result.status, MAR_too_many_steps) << action;
    }
}

// The external damages the curve's data after step 0, so that no later
// trial can be evaluated: the march fails instead of offering a point it
// never computed.
TEST_F(GeneralMarch, TrialThatCannotBeEvaluatedEndsTheMarch)
{
    node* curve = wavy_cubic(3);
    attach_tree(curve, {1.0, 2.0}, 1.0, 1.0);
    cvec start = cvec_at(curve, 0.0), end = cvec_at(curve, 3.0);
    recording_external ext;
    ext.rule = [&](MAR_controls*, MAR_step**, int) {
        reinterpret_cast<B_CURVE_s*>(curve)->nurbs->degree = 0;
        return MAR_accept;
    };
    MAR_result result{};
    MAR_control(&result, &start, &end, nullptr, nullptr, nullptr, recording_external::answer, &ext);
    reinterpret_cast<B_CURVE_s*>(curve)->nurbs->degree = 3;
    EXPECT_EQ(result.status, MAR_failure);
    EXPECT_EQ(ext.offered.size(), 1u);
}

TEST_F(GeneralMarch, TreeThatMeetsTheControlsIsTheBuffer)
{
    node* curve = wavy_cubic(8);
    attach_tree(curve, {2.0, 4.0, 6.0}, 0.01, 0.3);
    cvec start = cvec_at(curve, 1.0), end = cvec_at(curve, 7.0);
    MAR_controls controls = controls_of(0.02, 0.35, 0.0);
    const MAR_buffer_request request{1, 1, 0, {0, 0}, 1};
    MAR_result result{};
    double* parameters = nullptr;
    vector* points = MAR_buffer_control(&result, &start, &end, &controls, &request, &parameters);
    ASSERT_NE(points, nullptr);
    const DS_block_scope owned(points);
    EXPECT_EQ(result.status, MAR_stopped_at_end);
    ASSERT_EQ(result.n_steps, 4);
    const double expected[] = {1.0, 2.0, 4.0, 6.0, 7.0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(parameters[i], expected[i]) << i;
    EXPECT_EQ(result.chordal_error, 0.01);
    EXPECT_EQ(result.angular_error, 0.3);
    EXPECT_EQ(result.step_length, NULL_DOUBLE);
}

TEST_F(GeneralMarch, BufferWithoutControlsTurnsAtMostTheDefaultAngle)
{
    node* curve = rational_circle();
    attach_tree(curve, {1.0, 2.0, 3.0}, 1.0, 1.0);
    cvec start = cvec_at(curve, 0.5), end = cvec_at(curve, 3.5);
    const MAR_buffer_request request{0, 1, 0, {0, 0}, 1};
    MAR_result result{};
    double* parameters = nullptr;
    vector* points = MAR_buffer_control(&result, &start, &end, nullptr, &request, &parameters);
    ASSERT_NE(points, nullptr);
    const DS_block_scope owned(points);
    ASSERT_EQ(result.status, MAR_stopped_at_end);
    for (int i = 1; i <= result.n_steps; ++i)
        EXPECT_LE(measure(curve, parameters[i - 1], parameters[i]).turning, 0.44) << i;
    EXPECT_LE(result.angular_error, 0.4);
    EXPECT_EQ(result.chordal_error, NULL_DOUBLE);
}

// One rational quadratic span over [0, 1] of an 88 degree arc of the unit
// circle, its weights reparameterised so that the speed at t = 1 is 2.2
// times that at t = 0; with a tree whose splits lie at the ends.
node* general_buffer_uneven_arc()
{
    const double half = 44.0 * std::numbers::pi / 180.0;
    const double rho = std::sqrt(2.2);
    const double w[3] = {1.0, rho * std::cos(half), 2.2};
    const double x[3] = {1.0, 1.0, std::cos(2 * half)}, y[3] = {0.0, std::tan(half), std::sin(2 * half)};
    double vertices[12];
    for (int i = 0; i < 3; ++i) {
        vertices[4 * i] = w[i] * x[i];
        vertices[4 * i + 1] = w[i] * y[i];
        vertices[4 * i + 2] = 0.0;
        vertices[4 * i + 3] = w[i];
    }
    const double knots[] = {0, 1};
    const int mults[] = {3, 3};
    node* curve = reinterpret_cast<node*>(
        GDS_create_b_curve(4, 2, 3, vertices, 2, knots, mults, false, false, true, DS_temporary));
    attach_tree(curve, {0.0, 1.0}, 1.0, 1.0);
    return curve;
}

TEST_F(GeneralMarch, UnevenSpeedAloneNeverSplitsAnInterval)
{
    // The arc turns 1.536 rad: 3.84 sub-steps of the default angle, doubled
    // by the speed factor to 7.68. Without a length or chordal tolerance
    // that ratio is not judged against the split limit of 7.5: the one
    // interval is accepted with eight equal parameter sub-steps.
    node* curve = general_buffer_uneven_arc();
    cvec start = cvec_at(curve, 0.0), end = cvec_at(curve, 1.0);
    const MAR_buffer_request request{0, 1, 0, {0, 0}, 1};
    MAR_result result{};
    double* parameters = nullptr;
    vector* points = MAR_buffer_control(&result, &start, &end, nullptr, &request, &parameters);
    ASSERT_NE(points, nullptr);
    const DS_block_scope owned(points);
    ASSERT_EQ(result.status, MAR_stopped_at_end);
    ASSERT_EQ(result.n_steps, 8);
    for (int i = 0; i <= 8; ++i) EXPECT_NEAR(parameters[i], i / 8.0, 1e-12) << i;
    EXPECT_LE(result.angular_error, 0.4);
}

TEST_F(GeneralMarch, CurveWithoutATreeReachesTheSubdivisionTrees)
{
    node* curve = wavy_cubic(3);
    cvec start = cvec_at(curve, 0.0), end = cvec_at(curve, 3.0);
    recording_external ext;
    MAR_result result{};
    const std::string raised = raised_by(
        [&] { MAR_control(&result, &start, &end, nullptr, nullptr, nullptr, recording_external::answer, &ext); });
    ASSERT_FALSE(raised == "CNS_ensure_curve_tree") << "subdivision trees failed: CNS_ensure_curve_tree raised a failure";
    EXPECT_EQ(raised, "");
    EXPECT_EQ(result.status, MAR_stopped_at_end);
}

}  // namespace

// The general march run on an SP-curve that starts at the pole of an
// offset sphere, where the offset surface has no derivatives and the
// evaluation gives the point alone: the start carries no tangent (a zero
// vector, as a trial there does) rather than whatever the stack held, and
// the march goes on down the meridian with its unit tangent.
TEST_F(GeneralMarch, StartWhereTheCurveGivesThePointAloneCarriesNoTangent)
{
    report_capture capture;
    node* sphere = reinterpret_cast<node*>(GDS_create_sphere({0, 0, 0}, 1.0, '+', DS_temporary, {0, 0, 1}, {1, 0, 0}));
    node* offset = reinterpret_cast<node*>(GDS_create_offset_surf(sphere, 0.1, '+', DS_temporary));
    const double vertices[] = {0.5, std::numbers::pi / 2, 0.5, 0};  // (u, v): the north pole to the equator
    const double knots[] = {0, 1};
    const int mults[] = {2, 2};
    auto* b = GDS_create_b_curve(2, 1, 2, vertices, 2, knots, mults, false, false, false, DS_temporary);
    node* curve = reinterpret_cast<node*>(GDS_create_sp_curve(b, offset, DS_temporary));
    cvec start = cvec_at(curve, 0.0), end = cvec_at(curve, 1.0);
    vector d[2] = {{0, 0, 0}, {0, 0, 0}};
    cvec at{};
    ASSERT_EQ(QCU_handed_cvec_at_parm(&at, d, 1, 0.0, curve, true), 1) << "the pole gives the point alone";
    MAR_controls controls = controls_of(1e-3, 0.1, 0.0);
    recording_external ext;
    // As the entry leaves them for the controller.
    controls.changed = 1;
    MAR_result result{};
    result.status = MAR_failure;
    result.chordal_error = result.angular_error = result.step_length = NULL_DOUBLE;
    MAR__general_control(&result, &start, &end, &controls, nullptr, &with_parameter, recording_external::answer, &ext);
    EXPECT_EQ(result.status, MAR_stopped_at_end);
    ASSERT_GE(ext.offered.size(), 3u);
    EXPECT_EQ(ext.offered[0].point.t, 0.0);
    EXPECT_EQ(ext.offered[0].tangent.x, 0.0);
    EXPECT_EQ(ext.offered[0].tangent.y, 0.0);
    EXPECT_EQ(ext.offered[0].tangent.z, 0.0);
    for (std::size_t i = 1; i < ext.offered.size(); ++i) {
        const offered_step& o = ext.offered[i];
        EXPECT_NEAR(std::sqrt(dot(o.tangent, o.tangent)), 1.0, 1e-9) << i;
        EXPECT_LE(o.chordal_dev, 1e-3) << i;
        EXPECT_LE(o.angle, 0.1) << i;
    }
    // The first step's chord is measured from the zero start derivative: it
    // leaves the pole by a step of the chordal tolerance's order.
    EXPECT_GT(ext.offered[1].length, 1e-4);
    EXPECT_NEAR(ext.accepted.back().point.t, 1.0, 1e-12);
}
