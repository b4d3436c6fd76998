// Sampling order from the middle outwards, parameter counts of the sampled
// problems, and the test that control values vanish within a tolerance.
#include "kernel/intersect/icc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(IccSampling, CentreOutOrder)
{
    std::vector<int> four;
    for (int k = 0; k < 4; ++k) four.push_back(ICC_centre_out_index(4, k));
    EXPECT_EQ(four, (std::vector<int>{2, 1, 3, 0}));
    std::vector<int> five;
    for (int k = 0; k < 5; ++k) five.push_back(ICC_centre_out_index(5, k));
    EXPECT_EQ(five, (std::vector<int>{2, 1, 3, 0, 4}));
    EXPECT_EQ(ICC_centre_out_index(1, 0), 0);
}

TEST(IccSampling, ParametersOfEachKind)
{
    const int expected[] = {0, 1, 3, 2, 0};
    for (int kind = 0; kind < 5; ++kind) EXPECT_EQ(ICC_n_parms_of_kind(kind), expected[kind]) << "kind " << kind;
}

TEST(IccSampling, ControlValuesNearZero)
{
    struct case_t {
        const char* name;
        bool rational;
        int d;
        std::vector<double> values;
        bool near;
    };
    const case_t cases[] = {
        {"no control points", false, 1, {}, true},
        {"values within the tolerance", false, 1, {1e-9, -1e-9, 0}, true},
        {"one value beyond", false, 1, {0, 2e-9, 0}, false},
        {"rational 2e-9 of weight 2", true, 1, {2e-9, 2}, true},
        {"rational 2e-9 of weight 1", true, 1, {2e-9, 1}, false},
        {"points by their length", false, 2, {6e-10, 8e-10, 0, 0}, true},
        {"a point whose length is beyond", false, 3, {0, 0, 0, 6e-10, 8e-10, 1e-10}, false},
        {"rational points by their length", true, 2, {1.2e-9, 1.6e-9, 2}, true},
        {"a NaN is never near zero", false, 1, {std::nan("")}, false},
    };
    for (const case_t& c : cases) {
        const int stride = c.d + (c.rational ? 1 : 0);
        const int n = static_cast<int>(c.values.size()) / stride;
        EXPECT_EQ(ICC_control_values_near_zero(c.rational, c.d, n, c.values.data(), 1e-9), c.near) << c.name;
    }
}

}  // namespace
