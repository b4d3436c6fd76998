// The SP-curve march (a curve in the parameter space of a plane) with a
// chart of its own, the chart-end enquiry it waives the angle by, the
// turning of Hermite control polygons of the PE-curve march, and the PE
// march itself as far as PE curves can be evaluated.
#include "tests/kernel/solve/march_fixture.h"
#include "frustrum/fru.h"

namespace {

// Builds small SP curves, gives them hand-made charts and runs MAR_control over them with a
// recording callback, so the tests can compare the steps offered and accepted with the curve
// itself. The curve helpers lay a B-curve in a plane's parameter space, and attach_chart then
// evaluates that curve, so it has to come after the curve is built and before the march. Other
// tests call the chart-end enquiry or the polygon sine functions directly, without a march.
class SpMarch : public Marching {
protected:
    // With origin zero, normal z and x axis x, the point at (u, v) is (u, v, 0), so a shape drawn
    // in parameter space keeps its true size in space.
    node* plane() { return reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0})); }

    // A unit circle in (u, v) as a rational quadratic over [0, 4].
    SP_CURVE_s* sp_circle()
    {
        // Vertices are stored already multiplied by their weight: the corner (1, 1) of weight w
        // goes in as (w, w, w). At t = 0.5 the blend is (0.604, 0.604, 0.854), which divides to
        // (0.707, 0.707), on the circle.
        const double w = std::sqrt(0.5);
        const double vertices[] = {1, 0, 1, w, w, w, 0, 1, 1, -w, w, w, -1, 0, 1,
                                   -w, -w, w, 0, -1, 1, w, -w, w, 1, 0, 1};
        const double knots[] = {0, 1, 2, 3, 4};
        const int mults[] = {3, 2, 2, 2, 3};
        auto* b = GDS_create_b_curve(3, 2, 9, vertices, 5, knots, mults, false, true, true, DS_temporary);
        return GDS_create_sp_curve(b, plane(), DS_temporary);
    }
    // An open wave of 6 cubic spans in (u, v) over [0, 6].
    SP_CURVE_s* sp_wave()
    {
        std::vector<double> vertices;
        for (int i = 0; i < 9; ++i) vertices.insert(vertices.end(), {double(i), i % 2 == 0 ? 0.0 : 0.8});
        // Nine cubic vertices need 9 + 3 + 1 = 13 knots: 4 at each end and 5 single ones between.
        // The fourfold ends make the wave start at (0, 0) and finish at (8, 0).
        const double knots[] = {0, 1, 2, 3, 4, 5, 6};
        const int mults[] = {4, 1, 1, 1, 1, 1, 4};
        auto* b = GDS_create_b_curve(2, 3, 9, vertices.data(), 7, knots, mults, false, false, false, DS_temporary);
        return GDS_create_sp_curve(b, plane(), DS_temporary);
    }
    // A chart at the given parameters (points and tangents left null).
    void attach_chart(SP_CURVE_s* curve, const std::vector<double>& parameters)
    {
        const int n = static_cast<int>(parameters.size());
        auto* chart = reinterpret_cast<SP_CHART_s*>(DS_alloc_node(SP_CHART_nt, n, DS_temporary, nullptr));
        chart->chart_count = n;
        chart->chordal_error = 1.0;
        chart->angular_error = 1.0;
        hvec* h = GDS_hvecs(chart->hvec);
        for (int i = 0; i < n; ++i) {
            h[i] = {};
            h[i].t = parameters[i];
            // Positions come from the curve itself, so the chart agrees with it at each parameter.
            // The chart is hung on the curve after this loop, when it is completely filled.
            h[i].pvec = cvec_at(reinterpret_cast<node*>(curve), parameters[i]).pvec;
        }
        curve->chart = chart;
    }
};

// Passed by the marches whose individual steps are inspected; those that look just at the status,
// the number of offers or a raised error pass null.
const MAR_step_request with_parameter{1, 1, 1, {0, 0}, 1, 0, 0, 0};

TEST_F(SpMarch, OpenCurveStepsKeepTheControls)
{
    SP_CURVE_s* sp = sp_wave();
    attach_chart(sp, {0, 1, 2, 3, 4, 5, 6});
    node* curve = reinterpret_cast<node*>(sp);
    cvec start = cvec_at(curve, 0.0), end = cvec_at(curve, 6.0);
    MAR_controls controls = controls_of(1e-3, 0.1, 0.0);
    const MAR_result_request all{1, 1, 1};
    recording_external ext;
    MAR_result result{};
    MAR_control(&result, &start, &end, &controls, &all, &with_parameter, recording_external::answer, &ext);
    EXPECT_EQ(result.status, MAR_stopped_at_end);
    ASSERT_GE(ext.accepted.size(), 3u);
    EXPECT_NEAR(ext.accepted.back().point.t, 6.0, 1e-9);
    for (std::size_t i = 1; i < ext.accepted.size(); ++i) {
        // Each pair of neighbouring accepted points is measured afresh on the curve, and both
        // limits allow ten percent over the requested 1e-3 and 0.1.
        const measured_step m = measure(curve, ext.accepted[i - 1].point.t, ext.accepted[i].point.t);
        EXPECT_LE(m.deviation, 1.1e-3) << i;
        EXPECT_LE(m.turning, 0.11) << i;
    }
    // The upper bounds above would also hold for needlessly tiny steps; asking for a reported
    // error above a fifth of the tolerance rules those out.
    EXPECT_GT(result.chordal_error, 0.2e-3) << "steps far shorter than the controls allow";
}

TEST_F(SpMarch, ClosedCurveGoesOnceAroundInQuarterSteps)
{
    SP_CURVE_s* sp = sp_circle();
    attach_chart(sp, {0, 1, 2, 3, 4});
    node* curve = reinterpret_cast<node*>(sp);
    // Start and end are the same point at t = 0, so a march that compared positions alone could
    // stop at once. Completion is therefore checked on the step parameter, which has to run on to
    // 4.
    cvec start = cvec_at(curve, 0.0), end = cvec_at(curve, 0.0);
    recording_external ext;
    MAR_result result{};
    MAR_control(&result, &start, &end, nullptr, nullptr, &with_parameter, recording_external::answer, &ext);
    EXPECT_EQ(result.status, MAR_stopped_at_end);
    // With steps of at most one chart interval, a quarter of the circle, going from 0 to 4 takes
    // four steps, which with the start makes five entries.
    ASSERT_GE(ext.accepted.size(), 5u);
    EXPECT_NEAR(ext.accepted.back().parameter, 4.0, 1e-9);
    for (std::size_t i = 1; i + 1 < ext.accepted.size(); ++i)
        EXPECT_LE(ext.accepted[i].parameter - ext.accepted[i - 1].parameter, 1.0 + 1e-12) << i;
    EXPECT_GT(result.n_steps, 2) << "a full loop does not stop at its first real step";
}

TEST_F(SpMarch, TrialThatCannotBeEvaluatedEndsTheMarch)
{
    SP_CURVE_s* sp = sp_wave();
    attach_chart(sp, {0, 1, 2, 3, 4, 5, 6});
    node* curve = reinterpret_cast<node*>(sp);
    cvec start = cvec_at(curve, 0.0), end = cvec_at(curve, 6.0);
    recording_external ext;
    ext.rule = [&](MAR_controls*, MAR_step**, int) {
        // The callback breaks the curve while answering the first offer and still accepts, so the
        // march goes on to a trial point it can't evaluate. The start and end were evaluated
        // earlier, while the degree was still 3.
        sp->b_curve->nurbs->degree = 0;
        return MAR_accept;
    };
    MAR_result result{};
    MAR_control(&result, &start, &end, nullptr, nullptr, nullptr, recording_external::answer, &ext);
    // Puts back the degree sp_wave built the curve with, before anything else uses it.
    sp->b_curve->nurbs->degree = 3;
    EXPECT_EQ(result.status, MAR_failure);
    // One offer means the failed trial was never handed to the callback.
    EXPECT_EQ(ext.offered.size(), 1u);
}

// A meridian of an offset sphere marched from the equator up to the pole,
// where the offset surface has no derivatives: the evaluation there gives
// the point alone. The step that ends at the pole carries no tangent (a
// zero vector), not one left over from the step tried before it; every
// other step carries the meridian's unit tangent.
TEST_F(SpMarch, StepEndingWhereTheSurfaceHasNoDerivativesCarriesNoTangent)
{
    node* sphere = reinterpret_cast<node*>(GDS_create_sphere({0, 0, 0}, 1.0, '+', DS_temporary, {0, 0, 1}, {1, 0, 0}));
    node* offset = reinterpret_cast<node*>(GDS_create_offset_surf(sphere, 0.1, '+', DS_temporary));
    const double vertices[] = {0.5, 0, 0.5, std::acos(-1.0) / 2};  // (u, v): the equator to the north pole
    const double knots[] = {0, 1};
    const int mults[] = {2, 2};
    auto* b = GDS_create_b_curve(2, 1, 2, vertices, 2, knots, mults, false, false, false, DS_temporary);
    node* curve = reinterpret_cast<node*>(GDS_create_sp_curve(b, offset, DS_temporary));
    cvec start = cvec_at(curve, 0.0), end = cvec_at(curve, 1.0);
    // A step turning 0.1 on a circle of radius r has a sagitta of r(1 - cos 0.05), about 1.25e-3
    // r. Near r = 1 that exceeds 1e-3, so the chordal limit is the tighter one here.
    MAR_controls controls = controls_of(1e-3, 0.1, 0.0);
    recording_external ext;
    MAR_result result{};
    MAR_control(&result, &start, &end, &controls, nullptr, &with_parameter, recording_external::answer, &ext);
    EXPECT_EQ(result.status, MAR_stopped_at_end);
    ASSERT_GE(ext.accepted.size(), 3u);
    // Goes through the offered steps, not just the accepted ones, so a stale tangent on a rejected
    // trial is caught too.
    for (const offered_step& o : ext.offered) {
        SCOPED_TRACE("step to t = " + std::to_string(o.point.t));
        const double along = std::sqrt(dot(o.tangent, o.tangent));
        // The pole is recognised by its parameter, and the length there is compared exactly, since
        // a zero vector is expected and not merely a small one.
        if (std::fabs(o.point.t - 1.0) < 1e-12)
            EXPECT_EQ(along, 0.0) << "at the pole";
        else
            EXPECT_NEAR(along, 1.0, 1e-9);
    }
    EXPECT_NEAR(ext.accepted.back().point.t, 1.0, 1e-12);
}

TEST_F(SpMarch, ChartEndsTellShortEndIntervals)
{
    struct row {
        const char* name;
        std::vector<double> parameters;
        // Expected value of the enquiry: 3 when neither end interval is short, 1 when the first is
        // short, 2 when the last is. In the third row the first interval is 0.001 against a
        // neighbour of 2.999. With three points the answer stays 3.
        int ends;
    } rows[] = {
        {"fewer than four points", {0, 3, 6}, 3},
        {"both ends long", {0, 2, 4, 6}, 3},
        {"short first interval", {0, 0.001, 3, 6}, 1},
        {"short last interval", {0, 3, 5.9999, 6}, 2},
    };
    for (const row& r : rows) {
        SP_CURVE_s* sp = sp_wave();
        attach_chart(sp, r.parameters);
        EXPECT_EQ(QCU_sp_chart_ends(sp), r.ends) << r.name;
    }
}

TEST_F(SpMarch, HermitePolygonTurning)
{
    const double tol = 1e-8;
    struct row {
        const char* name;
        vector polygon[4];
        // Largest sine expected between the first usable leg and a later one. The quarter arc has
        // legs (0, 0.5), (-0.5, 0.5) and (-0.5, 0), giving 0.707 and then 1. A negative value
        // marks a row checked by range only.
        double forward;
    } rows[] = {
        {"straight", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, 0.0},
        {"quarter arc", {{1, 0, 0}, {1, 0.5, 0}, {0.5, 1, 0}, {0, 1, 0}}, 1.0},
        {"degenerate first leg dropped", {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {2, 1, 0}}, std::sqrt(0.5)},
        {"gentle bend", {{0, 0, 0}, {1, 0, 0}, {2, 0.1, 0}, {3, 0.3, 0}}, -1.0},
    };
    for (const row& r : rows) {
        const double forward = pe_polygon_sine_forward(r.polygon, 4, tol);
        if (r.forward >= 0.0) {
            EXPECT_NEAR(forward, r.forward, 1e-9) << r.name;
        } else {
            // The legs are (1, 0), (1, 0.1) and (1, 0.2), so the last one gives 0.2 / sqrt(1.04),
            // about 0.196.
            EXPECT_GT(forward, 0.0) << r.name;
            EXPECT_LT(forward, 0.5) << r.name;
        }
        // The backward function measures from the far end, so on the reversed polygon it must
        // match the forward one. In the degenerate row this moves the coincident pair to the end.
        vector reversed[4] = {r.polygon[3], r.polygon[2], r.polygon[1], r.polygon[0]};
        EXPECT_NEAR(pe_polygon_sine_backward(reversed, 4, tol), forward, 1e-12) << r.name;
    }
}

TEST_F(SpMarch, PeCurveMarchReachesItsEvaluator)
{
    // The frustrum's helix (cos 4 pi t, sin 4 pi t, t) over its first half.
    const char* name = "ZEL/helix";
    // The key length counts the nine characters of the name without its terminator. Status starts
    // at -1, so a lookup that leaves it untouched fails the assertion below.
    int key_length = 9, int_count = 0, real_count = 0, data_count = 1, status = -1;
    EXT_PE_DATA_s* data = GDS_create_ext_pe_data(name, key_length, 1, 0, nullptr, 0, nullptr, DS_temporary);
    // The lookup writes the evaluator straight into the data node, which therefore has to exist
    // first, and the PE curve is built on that node afterwards.
    FRU_lookup_curve(name, &key_length, &int_count, nullptr, &real_count, nullptr, &data_count,
                     reinterpret_cast<FRU_evaluator_cell*>(data->data), &status);
    ASSERT_EQ(status, 0);
    PE_CURVE_s* pe = GDS_create_pe_curve(reinterpret_cast<node*>(data), 'E', nullptr, nullptr, 0, nullptr, '+',
                                         DS_temporary);
    pe->parameter_scale = 1.0;
    // End points are written out by hand from the helix formula: at t = 0.5 the angle is 2 pi, one
    // full turn, which gives (1, 0, 0.5).
    cvec start{reinterpret_cast<node*>(pe), {1, 0, 0}, 0.0}, end{reinterpret_cast<node*>(pe), {1, 0, 0.5}, 0.5};
    recording_external ext;
    MAR_result result{};
    const std::string raised = raised_by(
        [&] { MAR_control(&result, &start, &end, nullptr, nullptr, nullptr, recording_external::answer, &ext); });
    // rfind with position 0 is a prefix test. An error whose name doesn't begin with "class" stops
    // here with its name in the message; one that does falls through to the next check, which
    // accepts only an empty string.
    ASSERT_FALSE(!raised.empty() && raised.rfind("class", 0) != 0) << "the call failed in " << raised;
    EXPECT_EQ(raised, "");
}

}  // namespace
