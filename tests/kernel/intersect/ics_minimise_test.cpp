// Bounded minimisation: interior minima, minima on a bound of the box,
// fixed variables, restarts of a one-variable problem, and the refusal of
// more variables than the working arrays hold.
#include "kernel/intersect/ics.h"
#include "tests/kernel/geometry/eval_fixture.h"

#include <cmath>
#include <vector>

namespace {

// A quadratic sum of w_i (x_i - c_i)^2 plus an offset, recording the
// points it was asked for.
struct quadratic {
    // The tests fill this struct by position (count, centres, weights, offset), so the member
    // order matters. Entries left out are zero, and the ten slots match the largest count the
    // tests minimise.
    int n = 0;
    double centre[10] = {};
    double weight[10] = {};
    double offset = 0.0;
    // One entry is added per call, whether or not the gradient was wanted, so an empty list proves
    // that the function was never called.
    std::vector<std::vector<double>> asked = {};
};

// Keeps the layout the minimiser expects: the function value in values[0] and the derivative by
// x[i] in values[i + 1]. The gradient slots are written only on request, so the array needs no
// room for them otherwise.
bool quadratic_fn(double* values, void* data, const double* x, bool with_gradient)
{
    auto* q = static_cast<quadratic*>(data);
    // Copies the n coordinates instead of keeping the pointer, so later changes to the caller's
    // array cannot alter the record. It reads q->n entries, so n must not exceed the length of x.
    q->asked.emplace_back(x, x + q->n);
    values[0] = q->offset;
    for (int i = 0; i < q->n; ++i) {
        const double d = x[i] - q->centre[i];
        values[0] += q->weight[i] * d * d;
        if (with_gradient) values[i + 1] = 2.0 * q->weight[i] * d;
    }
    return true;
}

// A curved valley along x[1] = x[0]^2 with its minimum 0 at (1, 1). At the start used below,
// (-1.2, 1), a is 2.2 and b is -0.44, giving 4.84 + 19.36 = 24.2.
bool rosenbrock_fn(double* values, void*, const double* x, bool with_gradient)
{
    const double a = 1.0 - x[0], b = x[1] - x[0] * x[0];
    values[0] = a * a + 100.0 * b * b;
    if (with_gradient) {
        // x[0] also enters through b, whose derivative by x[0] is -2 x[0]; 200 b times that gives
        // the second term.
        values[1] = -2.0 * a - 400.0 * x[0] * b;
        values[2] = 200.0 * b;
    }
    return true;
}

}  // namespace

TEST_F(Evaluation, MinimiserFindsMinimaInsideAndOnTheBoundsOfItsBox)
{
    struct box_case {
        const char* name;
        double centre[2];
        double weight[2];
        double offset;
        double at[2];
        double value;
        int code;
    };
    // With a centre outside the box, the expected point is the centre clamped to the bounds and
    // the value is what remains there. In the last case (-3, 5) clamps to (-2, 2), leaving 4 + 2 *
    // 1 + 1 * 9 = 15. Code 2 goes with a minimum on a bound, code 0 with an interior one.
    const box_case cases[] = {
        {"inside", {1.0, -0.5}, {1.0, 10.0}, 0.0, {1.0, -0.5}, 0.0, 0},
        {"beyond the x bound", {3.0, 0.0}, {1.0, 1.0}, 0.0, {2.0, 0.0}, 1.0, 2},
        {"beyond both bounds", {-3.0, 5.0}, {2.0, 1.0}, 4.0, {-2.0, 2.0}, 15.0, 2},
    };
    const interval box[2] = {{-2.0, 2.0}, {-2.0, 2.0}};
    // Both settings of the derivative flag must give the same codes, points and values.
    for (const bool derivative : {false, true}) {
        for (const box_case& c : cases) {
            quadratic q{2, {c.centre[0], c.centre[1]}, {c.weight[0], c.weight[1]}, c.offset};
            const double x0[2] = {0.0, 0.0};
            double x[2] = {NULL_DOUBLE, NULL_DOUBLE}, value = NULL_DOUBLE;
            const int code = ICS_minimise_with_restarts(&value, x, 2, box, x0, quadratic_fn, &q, 1e-12, derivative);
            EXPECT_EQ(code, c.code) << c.name;
            EXPECT_NEAR(x[0], c.at[0], 1e-6) << c.name;
            EXPECT_NEAR(x[1], c.at[1], 1e-6) << c.name;
            EXPECT_NEAR(value, c.value, 1e-9) << c.name;
            // Checks each point the function was asked for, not just the result. The comparisons
            // have no tolerance, so even a rounding error past a bound fails.
            for (const std::vector<double>& p : q.asked)
                for (int i = 0; i < 2; ++i) {
                    EXPECT_GE(p[i], box[i].low) << c.name << ": evaluated outside the box";
                    EXPECT_LE(p[i], box[i].high) << c.name << ": evaluated outside the box";
                }
        }
    }
}

TEST_F(Evaluation, MinimiserFollowsACurvedValley)
{
    const interval box[2] = {{-2.0, 2.0}, {-2.0, 3.0}};
    const double x0[2] = {-1.2, 1.0};
    double x[2], value = NULL_DOUBLE;
    const int code = ICS_minimise_with_restarts(&value, x, 2, box, x0, rosenbrock_fn, nullptr, 1e-14, true);
    // Either code is accepted here; the position and value checks below decide whether the search
    // succeeded.
    EXPECT_TRUE(code == 0 || code == 1) << code;
    EXPECT_NEAR(x[0], 1.0, 1e-3);
    // The tolerance is twice that of x[0], because along the valley x[1] = x[0]^2 an error e in
    // x[0] near 1 becomes about 2e in x[1].
    EXPECT_NEAR(x[1], 1.0, 2e-3);
    EXPECT_LT(value, 1e-6);
}

TEST_F(Evaluation, MinimiserOfOneVariableEndsAtItsMinimum)
{
    // One variable allows two runs; the first already ends at the minimum.
    for (const double x0 : {0.0, -1.5, 1.9}) {
        quadratic q{1, {0.7}, {3.0}, 0.25};
        const interval box[1] = {{-2.0, 2.0}};
        double x = NULL_DOUBLE, value = NULL_DOUBLE;
        EXPECT_EQ(ICS_minimise_with_restarts(&value, &x, 1, box, &x0, quadratic_fn, &q, 1e-12, false), 0) << x0;
        EXPECT_NEAR(x, 0.7, 1e-7) << x0;
        EXPECT_NEAR(value, 0.25, 1e-12) << x0;
        // An exact comparison: the first evaluation must be at the given start, not at a point
        // moved or rounded from it.
        EXPECT_EQ(q.asked.front()[0], x0);
    }
}

TEST_F(Evaluation, MinimiserRefusesMoreVariablesThanItHolds)
{
    quadratic q{10};
    for (int i = 0; i < 10; ++i) {
        // The centres run from 0 to 0.9, all inside the box [-1, 1], so the accepted call at the
        // end has an interior minimum and can return code 0.
        q.centre[i] = 0.1 * i;
        q.weight[i] = 1.0 + i;
    }
    std::vector<interval> box(11, interval{-1.0, 1.0});
    // Eleven entries back the refused count of 11 with real storage. The 42s are markers that show
    // whether a refused call wrote to its outputs.
    std::vector<double> x0(11, 0.0), x(11, 42.0);
    double value = 42.0;
    // Counts of zero and below are refused in the same way as a count that is too large.
    for (const int n : {11, 0, -1}) {
        const std::string raised = raised_by([&] {
            ICS_minimise_with_restarts(&value, x.data(), n, box.data(), x0.data(), quadratic_fn, &q, 1e-12, false);
        });
        EXPECT_EQ(raised, "class 1 ICS_minimise_with_restarts") << n;
        EXPECT_TRUE(q.asked.empty()) << n << ": nothing evaluated";
        EXPECT_EQ(x[0], 42.0) << n;
        EXPECT_EQ(value, 42.0) << n;
    }
    // Ten variables, the most it takes, are minimised.
    const int code = ICS_minimise_with_restarts(&value, x.data(), 10, box.data(), x0.data(), quadratic_fn, &q, 1e-12,
                                                false);
    EXPECT_EQ(code, 0);
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(x[i], 0.1 * i, 1e-6) << i;
}

TEST_F(Evaluation, MinimiserFromAFlatStartMovesInEveryDirection)
{
    // A zero gradient at the start: the first direction is uniform, and the
    // minimum (at the start already) is kept.
    quadratic q{3, {0.5, 0.5, 0.5}, {1.0, 2.0, 3.0}};
    const interval box[3] = {{0.0, 1.0}, {0.0, 1.0}, {0.0, 1.0}};
    const double x0[3] = {0.5, 0.5, 0.5};
    double x[3], value = NULL_DOUBLE;
    EXPECT_EQ(ICS_minimise_with_restarts(&value, x, 3, box, x0, quadratic_fn, &q, 1e-12, false), 0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[i], 0.5, 1e-7);
    EXPECT_NEAR(value, 0.0, 1e-12);
}

TEST_F(Evaluation, MinimiserOfAFunctionThatCannotBeEvaluatedFails)
{
    // Fails everywhere, or everywhere but the start point: code 4, never a
    // minimum made of values the function did not give.
    struct failing {
        // Returns false without touching the values, so nothing in them may be used.
        static bool everywhere(double*, void*, const double*, bool) { return false; }
        // Gives a gradient of (1, 1) at the start, which promises a descent, but each step away
        // from the start fails. The exact comparison works because 0.5 has an exact binary form.
        static bool beyond_start(double* values, void*, const double* x, bool with_gradient)
        {
            if (x[0] != 0.5 || x[1] != 0.5) return false;
            values[0] = 1.0;
            if (with_gradient) values[1] = values[2] = 1.0;
            return true;
        }
    };
    const interval box[2] = {{0.0, 1.0}, {0.0, 1.0}};
    const double x0[2] = {0.5, 0.5};
    for (const ICS_function_fn fn : {&failing::everywhere, &failing::beyond_start}) {
        double x[2] = {NULL_DOUBLE, NULL_DOUBLE}, value = 42.0;
        // The failure must arrive as the return code alone; the empty string checked afterwards
        // shows that nothing was raised.
        const std::string raised = raised_by([&] {
            EXPECT_EQ(ICS_minimise_with_restarts(&value, x, 2, box, x0, fn, nullptr, 1e-12, true), 4);
        });
        EXPECT_EQ(raised, "");
        // With no successful evaluation the value keeps its marker 42. When only the start could
        // be evaluated, the start is returned as the point.
        if (fn == &failing::everywhere) {
            EXPECT_EQ(value, 42.0) << "no value from a failed search";
        } else {
            EXPECT_EQ(x[0], 0.5) << "the last point reached";
            EXPECT_EQ(x[1], 0.5);
        }
    }
}
