// Sampling order from the middle outwards, parameter counts of the sampled
// problems, the tests that control values vanish or keep clear of zero
// within a tolerance, and the zero search of a one-parameter B-spline
// function: quick answers, runs reported and declined, clipping without a
// report, and a periodic function turned about its seam.
#include "kernel/intersect/icc.h"

#include "kernel/intersect/sol.h"
#include "tests/kernel/data/node_store_fixture.h"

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

TEST(IccSampling, ControlValuesClearOfZero)
{
    struct case_t {
        const char* name;
        bool rational;
        std::vector<double> values;
        bool clear;
    };
    const case_t cases[] = {
        {"all above", false, {1, 2, 3}, true},
        {"all below", false, {-1, -2, -3}, true},
        {"one inside the band", false, {1, 0.2, 3}, false},
        {"a single value inside", false, {0.4}, false},
        {"on both sides", false, {1, -1}, false},
        {"no control values", false, {}, true},
        {"rational 2 of weight 2 counts as 1", true, {2, 2, 3, 1}, true},
        {"rational 0.8 of weight 2 counts as 0.4", true, {0.8, 2, 3, 1}, false},
    };
    for (const case_t& c : cases) {
        const int n = static_cast<int>(c.values.size()) / (c.rational ? 2 : 1);
        EXPECT_EQ(ICC_control_values_clear_of_zero(c.rational, n, c.values.data(), 0.5), c.clear) << c.name;
    }
}

// Every run the zero search reports, with the handler's answer.
struct run_recorder {
    std::vector<std::vector<double>> calls;  // end code, the further integer, kind, low, high
    int answer = 0;
    static int callback(void* data, int end_code, int one, int kind, const double* parameters)
    {
        auto* self = static_cast<run_recorder*>(data);
        self->calls.push_back({double(end_code), double(one), double(kind), parameters[0], parameters[1]});
        return self->answer;
    }
};

class IccZeroSearch : public NodeStore {
protected:
    // Searches a one-valued function of degree 1 over the distinct knots
    // with their multiplicities (clamped ends unless periodic).
    int search(run_recorder& r, std::vector<double> values, int degree, std::vector<double> knots,
               std::vector<std::int16_t> mults, bool periodic = false, bool rational = false)
    {
        const double tolerance = 1e-6;
        const SOL_scalar_zero_handler h{&run_recorder::callback, &r};
        const SOL_zero_tolerance tol{tolerance, false};
        DS_statistics_t before{};
        DS_statistics(&before);
        const int n = static_cast<int>(values.size()) / (rational ? 2 : 1);
        const int result = ICC_bspline_function_zeros(&h, values.data(), rational, degree,
                                                      static_cast<int>(knots.size()), knots.data(), mults.data(), n,
                                                      periodic, &tol);
        DS_statistics_t after{};
        DS_statistics(&after);
        EXPECT_EQ(after.temporary_blocks, before.temporary_blocks) << "work memory back after the search";
        EXPECT_EQ(h.callback, &run_recorder::callback) << "the caller's handler is unchanged";
        return result;
    }
};

TEST_F(IccZeroSearch, QuickAnswersRunsAndTheHandlersAnswers)
{
    struct case_t {
        const char* name;
        std::vector<double> values;
        int degree;
        std::vector<double> knots;
        std::vector<std::int16_t> mults;
        int answer;
        int result;
        std::size_t calls;
    };
    const case_t cases[] = {
        {"clear of zero", {1, 2, 0.5, 3}, 1, {0, 1, 2, 3}, {2, 1, 1, 2}, 0, 2, 0},
        {"within the tolerance throughout", {1e-7, -1e-7, 0, 5e-7}, 1, {0, 1, 2, 3}, {2, 1, 1, 2}, 0, 1, 0},
        {"a polygon dipping into the band over a function clear of it", {1, -0.2, 1}, 2, {0, 1}, {3, 3}, 0, 2, 0},
        {"a run accepted", {1, 0, 0, 1}, 1, {0, 1, 2, 3}, {2, 1, 1, 2}, 0, 0, 1},
        {"a run declined", {1, 0, 0, 1}, 1, {0, 1, 2, 3}, {2, 1, 1, 2}, 1, 2, 1},
        {"a handler that stops", {1, 0, 0, 1}, 1, {0, 1, 2, 3}, {2, 1, 1, 2}, 7, 3, 1},
        {"two runs, both declined", {1, 0, 0, 1, 0, 0, 1}, 1, {0, 1, 2, 3, 4, 5, 6}, {2, 1, 1, 1, 1, 1, 2}, 1, 2, 2},
    };
    for (const case_t& c : cases) {
        run_recorder r;
        r.answer = c.answer;
        EXPECT_EQ(search(r, c.values, c.degree, c.knots, c.mults), c.result) << c.name;
        ASSERT_EQ(r.calls.size(), c.calls) << c.name;
        for (const auto& call : r.calls) {
            EXPECT_EQ(call[1], 1) << c.name;
            EXPECT_EQ(call[2], 3) << c.name;
        }
    }
    // The run over [1, 2] lies inside the function: neither of its ends is
    // one of the function's own. The same function with weights, its
    // values stored multiplied by them, gives the same run.
    for (const bool rational : {false, true}) {
        run_recorder r;
        const std::vector<double> values =
            rational ? std::vector<double>{2, 2, 0, 3, 0, 0.5, 4, 4} : std::vector<double>{1, 0, 0, 1};
        EXPECT_EQ(search(r, values, 1, {0, 1, 2, 3}, {2, 1, 1, 2}, false, rational), 0) << rational;
        ASSERT_EQ(r.calls.size(), 1u) << rational;
        EXPECT_EQ(r.calls[0], (std::vector<double>{2, 1, 3, 1, 2})) << rational;
    }
}

TEST_F(IccZeroSearch, PeriodicFunctionIsTurnedAboutItsSeam)
{
    // Zero over [3, 4] and [0, 1] of its period [0, 4): one run across the
    // seam, whose ends reach the handler pulled into the period separately.
    run_recorder r;
    EXPECT_EQ(search(r, {0, 0, 1, 0, 0}, 1, {0, 1, 2, 3, 4}, {2, 1, 1, 1, 2}, true), 0);
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0][0], 2);
    EXPECT_NEAR(r.calls[0][3], 3.0, 1e-9);
    EXPECT_NEAR(r.calls[0][4], 1.0, 1e-9);
}

}  // namespace
