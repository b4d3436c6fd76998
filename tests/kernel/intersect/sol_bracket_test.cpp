// Bracketing a minimum of a function of one variable: a bracket that the
// refinement then closes, minima at an end of the interval, flat
// functions, and a callback that fails while the bracket is sought.
#include "kernel/intersect/sol.h"
#include "tests/kernel/geometry/eval_fixture.h"

#include <cmath>

namespace {

// f with f' and f'' on request; fails from the `fail_after`-th call on.
struct smooth_fn {
    // The count includes the failing call. With a limit of 0 the first call fails, with 2 the
    // third. The default limit is far beyond what these searches use.
    double (*f)(double);
    double (*df)(double);
    int calls = 0;
    int fail_after = 1 << 30;
};

// The status tells the search what it got: -1 for failure, otherwise the highest derivative order
// delivered. Asking for more than order 1 still gives 1, and a failing call leaves the values
// untouched.
void evaluate(double* values, int* status, int order, double x, void* data)
{
    auto* fn = static_cast<smooth_fn*>(data);
    if (++fn->calls > fn->fail_after) {
        *status = -1;
        return;
    }
    values[0] = fn->f(x);
    *status = 0;
    if (order >= 1) {
        values[1] = fn->df(x);
        *status = 1;
    }
}

// The minimum is 1 at x = 0.3, away from both ends of the interval 0 to 1, so a proper bracket
// exists.
double parabola(double x) { return 1.0 + (x - 0.3) * (x - 0.3); }
double parabola_slope(double x) { return 2.0 * (x - 0.3); }

}  // namespace

TEST_F(Evaluation, BracketOfAParabolaIsClosedByTheRefinement)
{
    // From either side, with and without derivatives.
    for (const double x0 : {0.9, 0.0, 0.31}) {
        for (const bool with_slopes : {false, true}) {
            smooth_fn fn{parabola, parabola_slope};
            double abscissae[3], values[3], slopes[3];
            // The flag goes in as a request and comes back as an answer, so it is set afresh for
            // each run.
            bool derivatives = with_slopes;
            ASSERT_EQ(SOL_find_bracket_general(abscissae, values, slopes, &derivatives, x0, 0.0, 1.0, evaluate, &fn),
                      0)
                << x0;
            EXPECT_LT(abscissae[0], abscissae[1]);
            EXPECT_LT(abscissae[1], abscissae[2]);
            EXPECT_GE(abscissae[0], 0.0);
            EXPECT_LE(abscissae[2], 1.0);
            // With the points in rising order, a middle value strictly below both outer ones
            // guarantees a minimum between them. The refinement relies on this.
            EXPECT_LT(values[1], values[0]);
            EXPECT_LT(values[1], values[2]);
            // Exact equality is meant: the values must be the callback's own results at these
            // points, not estimates.
            for (int i = 0; i < 3; ++i) EXPECT_EQ(values[i], parabola(abscissae[i]));
            if (with_slopes) {
                EXPECT_TRUE(derivatives);
                for (int i = 0; i < 3; ++i) EXPECT_EQ(slopes[i], parabola_slope(abscissae[i]));
            }
            double minimum = NULL_DOUBLE, at = NULL_DOUBLE;
            ASSERT_EQ(SOL_brent_minimise(&minimum, &at, abscissae, values, evaluate, &fn, 0.0), 0);
            // The position gets a wider tolerance than the value because a parabola is flat at its
            // minimum. An error of 1e-6 in x changes the value by only its square, 1e-12.
            EXPECT_NEAR(at, 0.3, 1e-6) << x0;
            EXPECT_NEAR(minimum, 1.0, 1e-12);
        }
    }
    // The packed form gives the same bracket.
    smooth_fn fn{parabola, parabola_slope};
    // The three abscissae come first and their three values after them, so index 4 is the value at
    // the middle point.
    double packed[6];
    ASSERT_EQ(SOL_find_bracket(packed, 0.9, 0.0, 1.0, evaluate, &fn), 0);
    EXPECT_LT(packed[4], packed[3]);
    EXPECT_LT(packed[4], packed[5]);
    EXPECT_LT(packed[0], 0.3);
    EXPECT_GT(packed[2], 0.3);
}

TEST_F(Evaluation, BracketSettlesAtAnEndOrOnAFlatFunction)
{
    struct end_case {
        const char* name;
        double (*f)(double);
        double (*df)(double);
        double x0;
        int code;
        double at;  // all three points, for codes 1 and 2
    };
    // Codes 1 and 2 both settle at an end and differ in the slope there. The straight lines still
    // have a slope at the end, but the fourth power has slope -0.5 at x = 0.5 and 0 at x = 1. The
    // constant gives 3 and has no preferred point, so none is named.
    const end_case cases[] = {
        {"falling towards 1", [](double x) { return 2.0 - x; }, [](double) { return -1.0; }, 0.5, 1, 1.0},
        {"rising from 0", [](double x) { return 3.0 * x; }, [](double) { return 3.0; }, 0.6, 1, 0.0},
        {"falling, starting at 1", [](double x) { return 2.0 - x; }, [](double) { return -1.0; }, 1.0, 1, 1.0},
        {"level at its end 1", [](double x) { return (x - 1.0) * (x - 1.0) * (x - 1.0) * (x - 1.0); },
         [](double x) { return 4.0 * (x - 1.0) * (x - 1.0) * (x - 1.0); }, 0.5, 2, 1.0},
        {"constant", [](double) { return 7.0; }, [](double) { return 0.0; }, 0.4, 3, NULL_DOUBLE},
    };
    for (const end_case& c : cases) {
        smooth_fn fn{c.f, c.df};
        double packed[6];
        ASSERT_EQ(SOL_find_bracket(packed, c.x0, 0.0, 1.0, evaluate, &fn), c.code) << c.name;
        if (c.at != NULL_DOUBLE) {
            for (int i = 0; i < 3; ++i) EXPECT_EQ(packed[i], c.at) << c.name;
        }
        EXPECT_EQ(packed[0], packed[1]) << c.name << ": one point settled on";
        EXPECT_EQ(packed[1], packed[2]) << c.name;
        // The bound on calls catches a search that gets the right answer only after creeping
        // towards it.
        EXPECT_LT(fn.calls, 300) << c.name;
    }
}

TEST_F(Evaluation, BracketEndsOnAFailingCallbackWithoutAPartialBracket)
{
    // The callback fails at its first, second, ... evaluation, up to the
    // last one a successful search makes: the search ends with 4 wherever
    // that happens, and reports no points.
    smooth_fn whole{parabola, parabola_slope};
    // This full run only measures how many evaluations a successful search makes. The callback is
    // deterministic, so the runs below repeat the same sequence up to their failure, and a limit
    // equal to the full count would not fail at all.
    double abscissae[3], values[3], slopes[3];
    bool derivatives = true;
    ASSERT_EQ(SOL_find_bracket_general(abscissae, values, slopes, &derivatives, 0.9, 0.0, 1.0, evaluate, &whole), 0);
    ASSERT_GE(whole.calls, 3);
    for (int fail_after = 0; fail_after < whole.calls; ++fail_after) {
        smooth_fn fn{parabola, parabola_slope};
        fn.fail_after = fail_after;
        // The arrays start at 42 so that the null values checked below must have been written by
        // the search itself.
        double abscissae[3] = {42, 42, 42}, values[3] = {42, 42, 42}, slopes[3];
        bool derivatives = true;
        EXPECT_EQ(SOL_find_bracket_general(abscissae, values, slopes, &derivatives, 0.9, 0.0, 1.0, evaluate, &fn), 4)
            << fail_after;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(abscissae[i], NULL_DOUBLE) << fail_after;
            EXPECT_EQ(values[i], NULL_DOUBLE) << fail_after;
        }
    }
}

TEST_F(Evaluation, BracketClearsTheDerivativeFlagWhenNoneAreDelivered)
{
    // This callback ignores the requested order and reports status 0, meaning a value without a
    // slope. It uses no data, so the null pointer passed for it is harmless.
    struct values_only {
        static void fn(double* values, int* status, int, double x, void*)
        {
            values[0] = parabola(x);
            *status = 0;
        }
    };
    double abscissae[3], values[3], slopes[3];
    bool derivatives = true;
    ASSERT_EQ(SOL_find_bracket_general(abscissae, values, slopes, &derivatives, 0.9, 0.0, 1.0, values_only::fn,
                                       nullptr),
              0);
    // A cleared flag tells the caller that the slopes hold nothing to use, although the bracket
    // itself is still good.
    EXPECT_FALSE(derivatives);
    EXPECT_LT(abscissae[0], 0.3);
    EXPECT_GT(abscissae[2], 0.3);
}
