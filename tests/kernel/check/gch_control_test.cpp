// The check trap and assertions: the thread's depth and guards after checks
// that pass, fail, or are left by another module's error; a bare report; the
// limit of ten nested checks. And the checks of points on curves and of the
// ends of bounded curves.
#include "kernel/check/gch.h"
#include "kernel/base/err.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "tests/kernel/check/check_fixture.h"
#include "tests/kernel/geometry/geometry_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Drives the check trap and the assertion handler with small lambdas and reads back the depth and
// guards that both keep for the thread. The fixture clears that state before a test, since what
// one test left would change how the next one's checks run. Bodies end by passing, by failing, or
// through foreign_failure, which stands for an error raised while a check is running. The last two
// tests use the trap to read single fault codes of the curve checks.
class CheckControl : public GeometryEnquiry {
protected:
    void SetUp() override
    {
        GeometryEnquiry::SetUp();
        GCH_clear_depth(-1);
        GCH_clear_guards(-1);
    }

    static bool any_guard_set()
    {
        // Guards are numbered from 1, so the loop takes in GCH_guard_count itself.
        for (int g = 1; g <= GCH_guard_count; ++g)
            if (GCH_guard_is_set(g)) return true;
        return false;
    }

    // A trapped check's fault; `failed` is set when a failure unwound
    // through it (the trap re-signals that failure, and the test fails).
    static int trapped(const std::function<bool()>& check, bool& failed) { return trap_check(check, failed); }

    node* line(char sense)
    {
        auto* l = make<LINE_s>(LINE_nt);
        l->pvec = {0, 0, 0};
        l->direction = {1, 0, 0};
        l->sense = sense;
        return reinterpret_cast<node*>(l);
    }
};

bool foreign_failure()
{
    // The severe class makes this report unwind out of the check, so the return below just gives
    // the function the bool a check body must have.
    ERR_report("QCU", "QCU_TEST", "evaluator", ERR_severe, 0, "evaluator failed");
    return true;
}

TEST_F(CheckControl, DepthAndGuardsAreBackAfterEveryWayOut)
{
    EXPECT_EQ(GCH_check_handler("TEST", "pass", [] { return GCH_check_length(1.0); }), 0);
    EXPECT_EQ(GCH_check_depth(), 0);
    EXPECT_EQ(GCH_check_handler("TEST", "fail", [] { return GCH_check_length(0.0); }), 3);
    EXPECT_EQ(GCH_check_depth(), 0);

    // Another module's error inside a trapped check is re-signalled (class
    // 6, module "GCH"), with the guards cleared.
    ERR_record caught{};
    ERR_protect(
        [&] {
            return GCH_check_handler("TEST", "foreign", [] {
                // Guard 7 is held at the moment the error unwinds, so a guard left behind would
                // show in any_guard_set below.
                GCH_guard_scope keep(7);
                return foreign_failure();
            });
        },
        [&](const ERR_record& r) {
            caught = r;
            return 0;
        });
    EXPECT_EQ(caught.error_class, ERR_resignal);
    EXPECT_STREQ(caught.module, "GCH");
    EXPECT_EQ(GCH_check_depth(), 0);
    EXPECT_FALSE(any_guard_set());

    // An assertion that another module's error unwinds through.
    const int code = failure_code([] { GCH_assert_handler("TEST", "assert", foreign_failure); });
    // failure_code answers -1 when nothing unwinds, so 0 here is the code that foreign_failure
    // raised and not a sign of success.
    EXPECT_EQ(code, 0) << "the foreign error reaches the caller";
    EXPECT_EQ(GCH_check_depth(), 0) << "the depth is restored, so later assertions still run";
    // An assertion made while a check is active passes without running its body. Had the depth
    // stayed above 0, this one would answer true, so its failure proves the depth was restored.
    EXPECT_FALSE(GCH_assert_handler("TEST", "assert", [] { return GCH_check_length(0.0); }))
        << "a later failing assertion runs and fails";
    EXPECT_EQ(GCH_check_depth(), 0);
}

TEST_F(CheckControl, AssertionInsideACheckPassesWithoutRunning)
{
    bool ran = false;
    EXPECT_EQ(GCH_check_handler("TEST", "outer", [&] {
                  return GCH_assert_handler("TEST", "inner", [&] {
                      // The body would fail if it ran, so the outer check's 0 and the untouched
                      // flag together show that it was skipped.
                      ran = true;
                      return false;
                  });
              }),
              0);
    EXPECT_FALSE(ran);
}

TEST_F(CheckControl, BareReportReturnsAndEleventhTrapAnswersRaisedError)
{
    EXPECT_EQ(GCH_check_depth(), 0);
    // Starts at a value the report does not answer, so the 0 below can come just from a normal
    // return.
    int returned = -1;
    EXPECT_EQ(failure_code([&] { returned = GCH__report(3, "Length < RES_linear : $f", 0.0); }), -1)
        << "a report with no check active does not unwind";
    EXPECT_EQ(returned, 0);

    int innermost = -1;
    bool eleventh_ran = false;
    std::function<bool(int)> nest = [&](int level) {
        // Levels 0 to GCH_max_depth - 1 open one trap apiece, so with a limit of ten the levels 0
        // to 9 fill the depth and level 10 asks for one trap too many.
        if (level == GCH_max_depth) {
            innermost = GCH_check_handler("TEST", "eleventh", [&] {
                eleventh_ran = true;
                return true;
            });
            return true;
        }
        return GCH_check_handler("TEST", "nested", [&] { return nest(level + 1); }) == 0;
    };
    nest(0);
    EXPECT_EQ(innermost, 1) << "no eleventh level: fault 1, \"Raised error\"";
    EXPECT_FALSE(eleventh_ran);
    EXPECT_EQ(GCH_check_depth(), 0);
}

TEST_F(CheckControl, PointsOnCurvesAndOrderOfEnds)
{
    bool failed = false;
    node* forward = line('+');
    node* backward = line('-');
    const double linear = RES_linear();
    EXPECT_EQ(trapped([&] { return GCH_check_pvec_on_curve({2, 2 * linear, 0}, forward); }, failed), 52);
    EXPECT_EQ(trapped([&] { return GCH_check_pvec_on_curve({2, linear / 2, 0}, forward); }, failed), 0);
    EXPECT_FALSE(any_guard_set());

    // The points and parameters rise together along +x, which suits the '+' line. The '-' line
    // runs the other way, so the same arguments answer 53 there.
    const int backward_fault =
        trapped([&] { return GCH_check_pvecs_in_order({0.2, 0, 0}, {0.7, 0, 0}, 0.2, 0.7, backward); }, failed);
    ASSERT_FALSE(failed) << "curve classification raised a failure";
    EXPECT_EQ(backward_fault, 53);
    EXPECT_EQ(trapped([&] { return GCH_check_pvecs_in_order({0.2, 0, 0}, {0.7, 0, 0}, 0.2, 0.7, forward); },
                      failed),
              0);
}

TEST_F(CheckControl, BoundedLengthAllowsEqualEndsOnlyWhereTheCurveCloses)
{
    bool failed = false;
    auto* circle = make<CIRCLE_s>(CIRCLE_nt);
    circle->centre = {0, 0, 0};
    circle->normal = {0, 0, 1};
    circle->x_axis = {1, 0, 0};
    circle->radius = 1;
    const int on_circle = trapped(
        [&] { return GCH__bounded_length({1, 0, 0}, {1, 0, 0}, reinterpret_cast<node*>(circle)); }, failed);
    ASSERT_FALSE(failed) << "curve classification raised a failure";
    EXPECT_EQ(on_circle, 0) << "a periodic curve";
    EXPECT_EQ(trapped([&] { return GCH__bounded_length({1, 0, 0}, {1, 0, 0}, line('+')); }, failed), 49);

    // A closed (not periodic) B-curve from (0, 0, 0) round and back.
    const double vertices[] = {0, 0, 0, 1, 2, 0, 3, 2, 0, 0, 0, 0};
    // Two knots of multiplicity 4 with degree 3 give a single span that starts at the first vertex
    // and ends at the last. Both are the origin, which closes the curve.
    const double knots[] = {0, 1};
    const int mults[] = {4, 4};
    node* closed = reinterpret_cast<node*>(
        GDS_create_b_curve(3, 3, 4, vertices, 2, knots, mults, false, true, false, DS_temporary));
    EXPECT_EQ(trapped([&] { return GCH__bounded_length({0, 0, 0}, {0, 0, 0}, closed); }, failed), 0)
        << "equal ends at the closure point";
    EXPECT_EQ(trapped([&] { return GCH__bounded_length({2, 1.5, 0}, {2, 1.5, 0}, closed); }, failed), 49)
        << "equal ends anywhere else";
}

}  // namespace
