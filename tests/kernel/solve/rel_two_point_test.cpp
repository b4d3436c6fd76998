// The bracketing root finder.
#include "tests/kernel/maths/report_capture.h"
#include "tests/kernel/solve/solve_fixture.h"

#include <cmath>

namespace {

// A function with a count of its evaluations, passed to the root finder as the untyped data that
// call casts back. Use a fresh one per search, since the count is not reset.
struct counted {
    double (*f)(double);
    int calls = 0;
};

// Returns 0 for success; a non-zero return ends the search, as the last test shows.
int call(double* value, double t, void* data)
{
    auto* c = static_cast<counted*>(data);
    ++c->calls;
    *value = c->f(t);
    return 0;
}

double cosine(double t) { return std::cos(t); }

}  // namespace

TEST_F(Solving, TheRootOfCosineOnZeroToThreeIsHalfPi)
{
    // cos 0 = 1 and cos 3 = -0.99, so the ends bracket the root.
    counted c{cosine};
    double root = NULL_DOUBLE;
    EXPECT_EQ(REL_two_point(&root, 0.0, 3.0, 1.0, NULL_DOUBLE, call, nullptr, nullptr, true, &c), 0);
    EXPECT_LE(std::fabs(root - M_PI / 2), 0.5 * RES_linear());
}

TEST_F(Solving, AnIntervalWithoutASignChangeIsRefused)
{
    report_capture reports;
    counted c{cosine};
    // An arbitrary mark that must survive: cos 0 = 1 and cos 1 = 0.54 have the same sign, and a
    // refusal leaves root unwritten.
    double root = 42.0;
    EXPECT_EQ(REL_two_point(&root, 0.0, 1.0, 1.0, NULL_DOUBLE, call, nullptr, nullptr, true, &c), 3);
    EXPECT_EQ(root, 42.0);
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].format, "Initial interval doesn't bracket a root");
    EXPECT_EQ(reports.all()[0].error_class, ERR_mild_interface);
}

TEST_F(Solving, TheRootFinderHandlesItsEdgeCases)
{
    struct root_case {
        const char* name;
        double (*f)(double);
        double a, b;
        bool interpolate;
        double expected;
        // A limit of 2 allows the two ends and nothing more. In the lopsided case the end values
        // are -1 and about 22024, so a plain secant step moves only 4.5e-5 from the low end; the
        // limit of 60 fails if that end value is not scaled down.
        int max_calls;
    } cases[] = {
        {"a root at the low end is taken at once", [](double t) { return t; }, 0.0, 1.0, true, 0.0, 2},
        {"an interval shorter than half RES_linear ends on the secant", [](double t) { return t - 1.0; }, 1.0 - 1e-9,
         1.0 + 2e-9, true, 1.0, 2},
        {"a lopsided function converges through the Illinois halving",
         [](double t) { return std::exp(10 * t) - 2.0; }, 0.0, 1.0, true, std::log(2.0) / 10, 60},
        {"the whole-number variant lands on whole roots", [](double t) { return t - 3.0; }, 0.5, 7.2, false, 3.0, 10},
    };
    for (const auto& c : cases) {
        counted fn{c.f};
        double root = NULL_DOUBLE;
        EXPECT_EQ(REL_two_point(&root, c.a, c.b, 1.0, NULL_DOUBLE, call, nullptr, nullptr, c.interpolate, &fn), 0)
            << c.name;
        EXPECT_NEAR(root, c.expected, 1e-8) << c.name;
        EXPECT_LE(fn.calls, c.max_calls) << c.name;
    }
}

TEST_F(Solving, ANearZeroEndOfTheSameSignStillBrackets)
{
    report_capture reports;
    // f(0) = 1e-15 and f(1) is about 1: no strict change of sign, yet the low end counts as zero.
    counted c{[](double t) { return t * t + 1e-15; }};
    double root = NULL_DOUBLE;
    EXPECT_NE(REL_two_point(&root, 0.0, 1.0, 1.0, NULL_DOUBLE, call, nullptr, nullptr, true, &c), 3);
    EXPECT_TRUE(reports.all().empty());
    EXPECT_GT(c.calls, 2) << "the search ran";
}

TEST_F(Solving, ACallbackFailureEndsTheSearch)
{
    int calls = 0;
    auto failing = [](double* value, double t, void* data) {
        int& n = *static_cast<int*>(data);
        *value = t - 0.3;
        // The two ends succeed with -0.3 and 0.7, and the third evaluation fails.
        return ++n > 2 ? 2 : 0;
    };
    double root = NULL_DOUBLE;
    EXPECT_EQ(REL_two_point(&root, 0.0, 1.0, 1.0, NULL_DOUBLE, failing, nullptr, nullptr, true, &calls), 3);
    // The code 3 is also that of a missing bracket, but here root has been written.
    EXPECT_NE(root, NULL_DOUBLE);
}
