// Law-radius sections: radii and rho read from the law, centre estimates
// from the start, middle and end conditions, and the cache of zero-radius
// directions.
#include "kernel/construct/cns.h"
#include "kernel/maths/res.h"
#include "tests/kernel/construct/vrb_law_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class VrbLawRadii : public VrbLaw {
protected:
    // A cliff record whose radii vanish at the start of its range; the cliff
    // runs along the corner of the two walls.
    CNS_vrb_data* zero_at_start_cliff_record()
    {
        node* cliff = line({0, 0, 0}, Z);
        node* const edges[2] = {cliff, nullptr};
        const int kinds[2] = {1, 0};
        CNS_vrb_data* data = law_record(spine, linear_law({0, 0, 0}, {1, 1, 0}), 1, 0, false, false, false, wall_x,
                                        wall_y, edges, kinds);
        data->start_parm = 0.0;
        data->end_parm = 1.0;
        return data;
    }
};

TEST_F(VrbLawRadii, RadiiAreOrientedBySwapAndReversal)
{
    struct oriented_case {
        const char* name;
        bool swap, reversed_0, reversed_1;
        double r0, r1;
    };
    const oriented_case cases[] = {
        {"as the law gives", false, false, false, 1, 2},
        {"swapped", true, false, false, 2, 1},
        {"side 1 reversed", false, false, true, 1, -2},
        {"swapped with side 0 reversed", true, true, false, -2, 1},
    };
    for (const oriented_case& c : cases) {
        SCOPED_TRACE(c.name);
        CNS_vrb_data* data = wall_record(spine, linear_law({1, 2, 0.5}, {1, 2, 0.5}), 1, 0, c.swap, c.reversed_0,
                                         c.reversed_1);
        ASSERT_TRUE(eval_law(data, 0.5));
        EXPECT_DOUBLE_EQ(data->radius[0], c.r0);
        EXPECT_DOUBLE_EQ(data->radius[1], c.r1);
        EXPECT_DOUBLE_EQ(data->law_z, 0.5);
        CNS_free_vrb_data(data);
    }
}

TEST_F(VrbLawRadii, ConicRhoIsHeldOutsideTheLawRange)
{
    // The law's rho runs from 0.2 to 0.6; outside [0.25, 0.75] the end values hold.
    CNS_vrb_data* data = wall_record(spine, linear_law({1, 1, 0.2}, {1, 1, 0.6}), 2);
    data->law_range = {0.25, 0.75};
    data->law_end_z[0] = 0.3;
    data->law_end_z[1] = 0.5;
    const struct {
        double t, rho;
    } cases[] = {{0.1, 0.3}, {0.5, 0.4}, {0.9, 0.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        ASSERT_TRUE(eval_law(data, c.t));
        EXPECT_NEAR(data->law_z, c.rho, 1e-12);
    }
    // A circular section takes the law's own value everywhere.
    data->section_kind = 1;
    ASSERT_TRUE(eval_law(data, 0.1));
    EXPECT_NEAR(data->law_z, 0.24, 1e-12);
    CNS_free_vrb_data(data);
}

TEST_F(VrbLawRadii, FailingLawGivesStatusFiveAndNullRadii)
{
    CNS_vrb_data* data = wall_record(spine, linear_law({1, 1, 0}, {2, 2, 0}));
    report_capture capture;
    EXPECT_FALSE(eval_law(data, NULL_DOUBLE));
    EXPECT_EQ(data->status, 5);
    EXPECT_EQ(data->radius[0], NULL_DOUBLE);
    EXPECT_EQ(data->radius[1], NULL_DOUBLE);
    EXPECT_EQ(data->law_z, NULL_DOUBLE);
    EXPECT_TRUE(reported(capture, "QCU_cvec_at_parm_failure:$d"));

    // The whole evaluation stops there with the same reason.
    data->status = 2;
    data->law = nullptr;
    const section s = evaluate_with(data, 0.5);
    EXPECT_NE(s.result, 0);
    EXPECT_EQ(data->status, 5);
    CNS_free_vrb_data(data);
}

TEST_F(VrbLawRadii, InterpolationWeights)
{
    double a = 0.0, b = 0.0;
    interp_weights(&a, &b, 0.25, 0.0, 1.0);
    EXPECT_DOUBLE_EQ(a, 0.75);
    EXPECT_DOUBLE_EQ(b, 0.25);
    interp_weights(&a, &b, 3.0, 2.0, 6.0);
    EXPECT_DOUBLE_EQ(a, 0.75);
    EXPECT_DOUBLE_EQ(b, 0.25);
    // An empty interval gives everything to its start instead of dividing by zero.
    interp_weights(&a, &b, 1.0, 1.0, 1.0);
    EXPECT_DOUBLE_EQ(a, 1.0);
    EXPECT_DOUBLE_EQ(b, 0.0);
}

TEST_F(VrbLawRadii, OffsetEstimatesAreCarriedIntoTheNormalPlane)
{
    struct carry_case {
        const char* name;
        vector V, P, D, S, T, expected;
    };
    const carry_case cases[] = {
        {"a quarter turn from x to y", Y, origin, X, {1, 1, 0}, Y, {-1, 0, 0}},
        {"a component along the old tangent is dropped", X, origin, X, {1, 1, 0}, Y, {0, 0, 0}},
        {"same direction: unchanged", {0, 2, 3}, origin, X, {5, 0, 0}, {3, 0, 0}, {0, 2, 3}},
        {"opposite direction: a half turn about the chord's normal", {0, 1, 2}, origin, X, {0, 4, 0}, -X,
         {0, -1, 2}},
        {"opposite direction, chord along the tangent: unchanged", {0, 1, 2}, origin, X, {4, 0, 0}, -X, {0, 1, 2}},
        {"opposite direction, no chord: unchanged", {0, 1, 2}, origin, X, origin, -X, {0, 1, 2}},
    };
    for (const carry_case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_near(combine_offset_estimates(c.V, c.P, c.D, c.S, c.T), c.expected, 1e-12);
    }
}

TEST_F(VrbLawRadii, CentreOffsetInterpolatedFromTheConditions)
{
    CNS_vrb_data* data = wall_record(spine, linear_law({1, 1, 0}, {2, 2, 0}));
    const vector at[2] = {{0, 0, 0.5}, Z};
    // No conditions: no offset.
    expect_near(estimate_centre_offset(0.5, at, data), origin, 0.0);

    data->end_conditions = true;
    data->start_parm = 0.0;
    data->end_parm = 1.0;
    data->centre_offset[0] = {1, 1, 0};
    data->centre_offset[2] = {3, 3, 4};
    data->mid_parm = NULL_DOUBLE;
    // Without the middle sample the offsets are blended and made
    // perpendicular to the tangent.
    expect_near(estimate_centre_offset(0.25, at, data), {1.5, 1.5, 0}, 1e-12);

    // With the middle sample, the half that holds t; each sample is carried
    // from its own spine direction (here all along z, so unchanged, a part
    // along the tangent included).
    data->mid_given = true;
    data->mid_parm = 0.5;
    data->centre_offset[1] = {2, 0, 0};
    for (int i = 0; i < 3; ++i) {
        data->spine_point[i] = {0, 0, 0.5 * i};
        data->plane_normal[i] = Z;
    }
    expect_near(estimate_centre_offset(0.25, at, data), {1.5, 0.5, 0}, 1e-12);
    expect_near(estimate_centre_offset(0.75, at, data), {2.5, 1.5, 2}, 1e-12);
    CNS_free_vrb_data(data);
}

TEST_F(VrbLawRadii, ZeroRadiusDirectionsComeFromTheCacheOfTheNearerEnd)
{
    CNS_vrb_data* data = wall_record(spine, linear_law({0, 0, 0}, {1, 1, 0}));
    data->start_parm = 0.0;
    data->end_parm = 1.0;
    data->zero_grads[0] = X;
    data->zero_grads[1] = Y;
    data->zero_grads[2] = -X;
    data->zero_grads[3] = -Y;
    const struct {
        double t;
        vector d0, d1;
    } cases[] = {{0.1, X, Y}, {0.9, -X, -Y}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        vector d0 = null_vector, d1 = null_vector;
        ASSERT_EQ(calc_zero_grads(&d0, &d1, data, nullptr, nullptr, 0.0, null_vector, {0, 0, c.t}, c.t), 0);
        expect_near(d0, c.d0, 0.0);
        expect_near(d1, c.d1, 0.0);
    }
    // Halfway between the ends: a warning, and the start's pair.
    report_capture capture;
    vector d0 = null_vector, d1 = null_vector;
    ASSERT_EQ(calc_zero_grads(&d0, &d1, data, nullptr, nullptr, 0.0, null_vector, {0, 0, 0.5}, 0.5), 0);
    expect_near(d0, X, 0.0);
    EXPECT_TRUE(reported(capture, "Radius zero at mid parameter of the spine!"));
    CNS_free_vrb_data(data);
}

TEST_F(VrbLawRadii, ZeroRadiusSearchFindsTheNearestSectionAndCachesIt)
{
    // At the corner of the walls a ball of vanishing radius can touch both
    // the cliff and the other wall.
    CNS_vrb_data* data = zero_at_start_cliff_record();
    vector d0 = null_vector, d1 = null_vector;
    int result = -1;
    RUN_FAILING_ON_RAISE([&] { result = calc_zero_grads(&d0, &d1, data, nullptr, nullptr, 0.0, null_vector, origin, 0.0); },
                   "cliff_vrb_points");
    ASSERT_EQ(result, 0);
    expect_near(data->zero_grads[0], d0, 0.0);
    expect_near(data->zero_grads[1], d1, 0.0);
    CNS_free_vrb_data(data);
}

TEST_F(VrbLawRadii, ZeroRadiusSearchWhoseNearbySectionFailsKeepsItsReason)
{
    // The search itself needs only the spine, the law and the side
    // surfaces; the nearby section then has no cliff curve to rest on and
    // fails with status 1, which the record must show.
    CNS_vrb_data* data = zero_at_start_cliff_record();
    data->cliff_edge[0] = nullptr;
    ASSERT_EQ(data->status, 2);
    vector d0 = null_vector, d1 = null_vector;
    int result = -1;
    RUN_FAILING_ON_RAISE([&] { result = calc_zero_grads(&d0, &d1, data, nullptr, nullptr, 0.0, null_vector, origin, 0.0); },
                   "cliff_vrb_points");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(data->status, 1);
    EXPECT_TRUE(vector_is_null(d0) && vector_is_null(d1));
    CNS_free_vrb_data(data);
}

}  // namespace
