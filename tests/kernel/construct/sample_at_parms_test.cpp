// The B-curve sampler fed with uniform parameters: the bounds of one
// coordinate of the curve's points at the parameters.
#include "tests/kernel/construct/derived_geometry_fixture.h"

class SampleAtParms : public DerivedGeometry {};

TEST_F(SampleAtParms, BoundsOneCoordinateOverTheSamples)
{
    // The parabola through (0, 0, 0), (1, 2, 0), (2, 0, 1) over [0, 1]:
    // y = 2 t (1 - t) peaks at 0.5 between the ends.
    node* curve = b_curve(2, {0, 0, 0, 1, 2, 0, 2, 0, 1});
    interval out{NULL_DOUBLE, NULL_DOUBLE};
    int y = 1;
    ASSERT_EQ(BGE__uniform_parms_interval(&out, 4, curve, &y), 1);
    EXPECT_DOUBLE_EQ(out.low, 0.0);
    EXPECT_DOUBLE_EQ(out.high, 1.0) << "the sample at 0.5";
    ASSERT_EQ(BGE__uniform_parms_interval(&out, 4, curve, nullptr), 1);
    EXPECT_DOUBLE_EQ(out.high, 2.0) << "x by default";
    const double parms[2] = {0.25, 0.5};
    ASSERT_EQ(CNS_sample_at_parms(&out, parms, 2, curve, &y, false), 1);
    EXPECT_DOUBLE_EQ(out.low, 0.75) << "curve parameters without the flag";

    const interval untouched{-7, 7};
    out = untouched;
    int w = 3;
    node* plane = as_node(GDS_create_plane(origin, Z, DS_temporary, X));
    EXPECT_EQ(BGE__uniform_parms_interval(&out, 4, curve, &w), 0) << "no such coordinate";
    EXPECT_EQ(BGE__uniform_parms_interval(&out, 4, plane, nullptr), 0) << "no B-curve";
    EXPECT_EQ(out.low, untouched.low);
    EXPECT_EQ(out.high, untouched.high);
}
