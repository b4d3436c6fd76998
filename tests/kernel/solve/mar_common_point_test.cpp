// Two curves sharing a point: the intersections away from it, or none.
#include <numbers>

#include "kernel/intersect/icc.h"
#include "kernel/maths/gds.h"
#include "kernel/solve/mar.h"
#include "tests/kernel/geometry/geometry_fixture.h"

namespace {

class CommonPoint : public GeometryEnquiry {};

TEST_F(CommonPoint, HitsAtTheSharedPointAreLeftOut)
{
    const double pi = std::numbers::pi;
    auto* arc = reinterpret_cast<node*>(GDS_create_circle({0, 0, 0}, {0, 0, 1}, 1.0, DS_temporary, {1, 0, 0}));
    const cvec arc_ends[2] = {{arc, {1, 0, 0}, 0}, {arc, {-1, 0, 0}, pi}};
    const bounded_curve upper_half{&arc_ends[0], &arc_ends[1]};

    // A diameter along x meets the half circle at both its ends.
    auto* diameter = reinterpret_cast<node*>(GDS_create_line({-2, 0, 0}, {1, 0, 0}, DS_temporary));
    const cvec across[2] = {{diameter, {-2, 0, 0}, 0}, {diameter, {2, 0, 0}, 4}};
    ICC_result results{};
    ASSERT_TRUE(MAR_intersect_from_common_point({1, 0, 0}, upper_half, {&across[0], &across[1]}, nullptr, &results));
    ASSERT_NE(results.cvec_1, nullptr);
    EXPECT_NEAR(results.cvec_1->pvec.x, -1, 1e-9);
    EXPECT_EQ(results.next, nullptr) << "only the hit away from the common point";

    // A ray out of the circle from the common point meets it nowhere else.
    auto* ray = reinterpret_cast<node*>(GDS_create_line({1, 0, 0}, {1, 0, 0}, DS_temporary));
    const cvec out[2] = {{ray, {1, 0, 0}, 0}, {ray, {3, 0, 0}, 2}};
    ICC_result none{};
    EXPECT_FALSE(MAR_intersect_from_common_point({1, 0, 0}, upper_half, {&out[0], &out[1]}, nullptr, &none));
}

}  // namespace
