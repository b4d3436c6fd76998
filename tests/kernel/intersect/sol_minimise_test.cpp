// One-dimensional minimisation inside a bracket: convergence on smooth
// functions, the refusal of a bracket whose point cannot be evaluated, the
// immediate stop on a zero value, and the evaluation cap.
#include "kernel/intersect/sol.h"
#include "tests/kernel/geometry/eval_fixture.h"

#include <cmath>

namespace {

// Travels through the minimiser as the untyped data pointer, so a test can read afterwards how
// many evaluations were made.
struct counted_fn {
    double (*f)(double);
    int calls = 0;
    double fail_at = NULL_DOUBLE;  // the callback fails here
};

void evaluate(double* values, int* status, int, double x, void* data)
{
    auto* fn = static_cast<counted_fn*>(data);
    // Counted before the failure check, so a refused evaluation is included in the totals that the
    // tests compare.
    ++fn->calls;
    // Exact comparison is enough because the failing abscissa is a bracket point, passed through
    // unchanged.
    if (x == fn->fail_at) {
        *status = -1;
        return;
    }
    values[0] = fn->f(x);
    *status = 0;
}

}  // namespace

TEST_F(Evaluation, MinimiserFindsTheMinimumOfSmoothFunctions)
{
    struct minimise_case {
        const char* name;
        double (*f)(double);
        double bracket[3];
        double at;
        double value;
        // For the quartic, an abscissa off by 2e-3 changes the value by only 1.6e-11, which is
        // within the 1e-10 allowed for the value.
        double tolerance;  // on the abscissa: a flat bottom is found less closely
    };
    const minimise_case cases[] = {
        {"parabola 1 + (x - 0.3)^2", [](double x) { return 1.0 + (x - 0.3) * (x - 0.3); }, {0, 0.5, 1}, 0.3, 1.0, 1e-6},
        {"cosine about pi", [](double x) { return std::cos(x); }, {2.0, 3.0, 4.5}, pi, -1.0, 1e-6},
        {"quartic, flat bottom at 2", [](double x) { return 5.0 + std::pow(x - 2.0, 4); }, {1.0, 2.2, 2.5}, 2.0, 5.0, 2e-3},
    };
    for (const minimise_case& c : cases) {
        counted_fn fn{c.f};
        double value = NULL_DOUBLE, at = NULL_DOUBLE;
        ASSERT_EQ(SOL_minimum_of_1d_fn(&value, &at, c.bracket, evaluate, &fn, nullptr, nullptr, nullptr), 0) << c.name;
        EXPECT_NEAR(at, c.at, c.tolerance) << c.name;
        EXPECT_NEAR(value, c.value, 1e-10) << c.name;
        // Three calls evaluate the bracket points; the remainder bounds the refinement.
        EXPECT_LE(fn.calls, 3 + 102) << c.name;
    }
}

TEST_F(Evaluation, MinimiserRefusesABracketItCannotEvaluate)
{
    counted_fn fn{[](double x) { return x * x; }};
    // The failing point is the upper end of the bracket; the other two evaluate normally.
    fn.fail_at = 1.0;
    const double bracket[3] = {-1.0, 0.2, 1.0};
    double value = 42.0, at = 42.0;
    EXPECT_EQ(SOL_minimum_of_1d_fn(&value, &at, bracket, evaluate, &fn, nullptr, nullptr, nullptr), 4);
    EXPECT_EQ(fn.calls, 3) << "no refinement after a failed bracket point";
    EXPECT_EQ(value, 42.0) << "outputs are untouched on failure";
    EXPECT_EQ(at, 42.0);
    // The same counter serves the second entry point, which must refuse the bracket in the same
    // way.
    fn.calls = 0;
    EXPECT_EQ(ISS_minimise_in_bracket(&value, &at, bracket, evaluate, &fn, 0.0), 4);
    EXPECT_EQ(fn.calls, 3);
}

TEST_F(Evaluation, MinimiserStopsAtOnceOnAZeroValueAndGivesUpOnAFailingStep)
{
    counted_fn zero{[](double x) { return x * x; }};
    const double bracket[3] = {-1.0, 0.0, 2.0};
    double value = NULL_DOUBLE, at = NULL_DOUBLE;
    ASSERT_EQ(SOL_minimum_of_1d_fn(&value, &at, bracket, evaluate, &zero, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(zero.calls, 3) << "the value test converges before any step";
    EXPECT_EQ(at, 0.0);

    // A function that fails everywhere but the bracket points.
    counted_fn failing{[](double x) { return x == -1.0 || x == 0.5 || x == 2.0 ? std::fabs(x - 0.4) + 1.0 : 0.0; }};
    // A separate callback is needed because `fail_at` can refuse just one abscissa, while here
    // everything outside the three bracket points fails.
    struct only_bracket {
        static void fn(double* values, int* status, int, double x, void* data)
        {
            auto* f = static_cast<counted_fn*>(data);
            ++f->calls;
            const bool bracket_point = x == -1.0 || x == 0.5 || x == 2.0;
            *status = bracket_point ? 0 : -1;
            // The value is written even on failure, and is then 0, lower than the bracket values
            // 2.4, 1.1 and 2.6. A minimiser that ignored the status would accept it as a minimum
            // and report success.
            values[0] = f->f(x);
        }
    };
    const double wide[3] = {-1.0, 0.5, 2.0};
    EXPECT_EQ(SOL_minimum_of_1d_fn(&value, &at, wide, only_bracket::fn, &failing, nullptr, nullptr, nullptr), 4);
    // Three bracket points and one refused step make four calls.
    EXPECT_EQ(failing.calls, 4) << "the first failing step ends the refinement";
}
