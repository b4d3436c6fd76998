// Resolution values, their setters and thread routines, and periodic
// parameters.
#include "kernel/base/pth.h"
#include "kernel/base/utl.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/res.h"
#include "report_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>

namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;

// Every value the setters may change, for comparing before and after.
struct resolution_snapshot {
    // Holds copies of the values, so a snapshot does not follow later changes. The values that
    // depend on a thread are those of the calling thread.
    double linear, linear_squared, angular, angular_squared, size, ten_size, ten_size_inverse;
    box size_box;
    int thread_differs;

    static resolution_snapshot take()
    {
        return {RES_linear(), RES_linear_squared(), RES_angular(), RES_angular_squared(), RES_size(),
                RES_ten_size(), RES_ten_size_inverse(), RES_size_box(), RES_thread_differs()};
    }
    bool operator==(const resolution_snapshot& o) const
    {
        // The doubles are compared exactly on purpose: a refused setter must not even compute a
        // value again with a different rounding.
        return linear == o.linear && linear_squared == o.linear_squared && angular == o.angular &&
               angular_squared == o.angular_squared && size == o.size && ten_size == o.ten_size &&
               ten_size_inverse == o.ten_size_inverse && size_box.x.low == o.size_box.x.low &&
               size_box.z.high == o.size_box.z.high && thread_differs == o.thread_differs;
    }
};

// The resolution values and the thread flags are state of the whole process, so one test could
// disturb the next. Each test therefore starts from a fresh session and puts the thread settings
// back at its end.
class Resolution : public ::testing::Test {
protected:
    void SetUp() override { restart(); }
    void TearDown() override
    {
        // The flag must be down before restart runs, because a shared length scale is refused with
        // code 2 in threaded mode. A test that stops early at a failed assertion is also cleaned
        // up here.
        PTH_thread_system_running = false;
        PTH_worker_count = 0;
        restart();
    }
    static void restart()
    {
        // The stop has to come first, since a start of a running session does nothing and answers
        // 2. The answer 1 at the end shows that the session really started anew.
        RES_init(2);
        RES_set_length_scale(RES_default_linear, false, -1);
        ASSERT_EQ(RES_init(1), 1);
    }
};

// The size is the linear resolution divided by the angular precision. In doubles 1e-8 / 1e-11 is
// 1000.0000000000001 and not 1000, and the box reaches half of that to either side of 0. The odd
// digits are therefore expected and compared exactly.
TEST_F(Resolution, StartSetsTheSessionDefaults)
{
    EXPECT_EQ(RES_linear(), 1e-8);
    EXPECT_EQ(RES_linear_squared(), 1e-8 * 1e-8);
    EXPECT_EQ(RES_session_linear(), 1e-8);
    EXPECT_EQ(RES_angular(), 1e-11);
    EXPECT_EQ(RES_angular_squared(), 9.999999999999999e-23);
    EXPECT_EQ(RES_size(), 1000.0000000000001);
    EXPECT_EQ(RES_ten_size(), 10000.0);
    EXPECT_EQ(RES_ten_size_inverse(), 0.0001);
    const box size_box = RES_size_box();
    for (const interval& axis : {size_box.x, size_box.y, size_box.z}) {
        EXPECT_EQ(axis.low, -500.00000000000006);
        EXPECT_EQ(axis.high, 500.00000000000006);
    }
    EXPECT_EQ(RES_thread_differs(), 0);
}

TEST_F(Resolution, StartAnswersByItsFlag)
{
    // SetUp has left the session running, so this is the second start. Action 7 is tried while the
    // session is stopped, and the start after it still answers 1, so the unknown action did not
    // start anything.
    EXPECT_EQ(RES_init(1), 2) << "a second start does nothing";
    EXPECT_EQ(RES_init(2), 3) << "a stop answers 3";
    EXPECT_EQ(RES_init(7), 3) << "an unknown action answers 3";
    EXPECT_EQ(RES_init(1), 1) << "a start after a stop starts again";
}

TEST_F(Resolution, StartResetsWhatTheSessionChanged)
{
    // The three calls change the angular precision, the linear resolution and the session value in
    // turn. The sizes on the way, 1e-8 / 1e-9 = 10 and 1e-6 / 1e-9 = 1000, stay far below the 1e8
    // bound.
    RES_set_precision(1e-9);
    RES_set_length_scale(1e-6, false, -1);
    RES_set_session_precision(1e-6);
    RES_init(2);
    RES_init(1);
    EXPECT_EQ(RES_linear(), 1e-8);
    EXPECT_EQ(RES_angular(), 1e-11);
    EXPECT_EQ(RES_session_linear(), 1e-8);
    EXPECT_EQ(RES_size(), 1000.0000000000001);
}

// The handler is a plain function without arguments, so it can count only in a variable outside
// the test.
int domain_events_handled = 0;
void count_domain_event() { ++domain_events_handled; }

TEST_F(Resolution, StartWiresTheDomainHooks)
{
    UTL_set_init_option(&count_domain_event);
    // The handler is picked up when the session starts, so storing it needs a stop and a start to
    // take effect. The same holds for clearing it further down.
    RES_init(2);
    RES_init(1);
    // The counter is reset after the restart, so that it shows the square root's event alone. The
    // root of a negative number gives 0 with or without a handler.
    domain_events_handled = 0;
    EXPECT_EQ(AGA_sqrt(-4.0), 0.0);
    EXPECT_EQ(domain_events_handled, 1) << "the stored handler hears the domain event";
    // Clearing the handler also keeps it from staying behind for the tests that follow.
    UTL_set_init_option(nullptr);
    RES_init(2);
    RES_init(1);
    EXPECT_EQ(AGA_sqrt(-4.0), 0.0);
    EXPECT_EQ(domain_events_handled, 1) << "no handler once the word is cleared";
}

// One refused call: prepare brings the session into the state needed, set makes the call and
// returns its code. The rest is what the single report must hold, with quoted as the refused
// value.
struct refusal_case {
    const char* name;
    std::function<void()> prepare;
    std::function<int()> set;
    int expected;
    const char* routine;
    const char* message;
    double quoted;
};

TEST_F(Resolution, SettersRefuseOutOfRangeValuesAndChangeNothing)
{
    const char* precision_message = "Precision $f was supplied but not accepted";
    const char* length_message = "Length scale $f was supplied but not accepted";
    const auto nothing = [] {};
    // Code 3 needs a prepared state: with the linear resolution at 1e-2, a precision of 1e-11
    // would give a size of 1e-2 / 1e-11 = 1e9, above the 1e8 bound. The value 1e-7 in the last row
    // is acceptable in itself and is refused only because it is meant for all threads while
    // threads are running.
    const refusal_case cases[] = {
        {"precision just below 1e-11", nothing, [] { return RES_set_precision(9.9e-12); }, 1,
         "RES_set_precision", precision_message, 9.9e-12},
        {"precision just above 1e-5", nothing, [] { return RES_set_precision(1.1e-5); }, 2, "RES_set_precision",
         precision_message, 1.1e-5},
        {"precision making the size pass 1e8", [] { RES_set_length_scale(1e-2, false, -1); },
         [] { return RES_set_precision(1e-11); }, 3, "RES_set_precision", precision_message, 1e-11},
        {"length scale 0", nothing, [] { return RES_set_length_scale(0.0, false, -1); }, 1,
         "RES_set_length_scale", length_message, 0.0},
        {"negative length scale", nothing, [] { return RES_set_length_scale(-1e-8, true, 0); }, 1,
         "RES_set_length_scale", length_message, -1e-8},
        {"shared length scale in threaded mode", [] { PTH_thread_system_running = true; },
         [] { return RES_set_length_scale(1e-7, false, -1); }, 2, "RES_set_length_scale", length_message, 1e-7},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The order matters. The restart removes what the row before prepared, the snapshot is
        // taken after this row's preparation, and the capture starts last, so that it holds
        // nothing but the report of the refused call.
        restart();
        c.prepare();
        const resolution_snapshot before = resolution_snapshot::take();
        report_capture reports;
        EXPECT_EQ(c.set(), c.expected);
        EXPECT_TRUE(resolution_snapshot::take() == before) << "a refusal changes nothing";
        // This has to be an assertion that stops the test, because the first report is read right
        // after it.
        ASSERT_EQ(reports.all().size(), 1u);
        const captured_report& r = reports.all()[0];
        EXPECT_EQ(r.error_class, ERR_mild_internal);
        EXPECT_EQ(r.module, "RES");
        EXPECT_EQ(r.file, "RES_CODE");
        EXPECT_EQ(r.routine, c.routine);
        EXPECT_EQ(r.format, c.message);
        EXPECT_EQ(r.first_real, c.quoted);
        // The flag is lowered here since the next row's restart sets a shared length scale, which
        // threaded mode would refuse.
        PTH_thread_system_running = false;
    }
}

// The counterpart of the refusals at 9.9e-12 and 1.1e-5: the bounds themselves are accepted.
TEST_F(Resolution, PrecisionBoundsAreInclusive)
{
    EXPECT_EQ(RES_set_precision(1e-11), 0);
    EXPECT_EQ(RES_set_precision(1e-5), 0);
    EXPECT_EQ(RES_angular(), 1e-5);
    EXPECT_EQ(RES_angular_squared(), 1e-5 * 1e-5);
    EXPECT_EQ(RES_linear(), 1e-8) << "the angular precision leaves the linear resolution";
}

TEST_F(Resolution, PrecisionSetsTheModellingSize)
{
    // With a linear resolution of 1e-2, the precision 1e-9 gives a size of 1e-2 / 1e-9 = 1e7,
    // which is under the bound. The box then reaches 5e6 from 0.
    RES_set_length_scale(1e-2, false, -1);
    ASSERT_EQ(RES_set_precision(1e-9), 0);
    EXPECT_DOUBLE_EQ(RES_size(), 1e7);
    EXPECT_DOUBLE_EQ(RES_ten_size(), 1e8);
    EXPECT_DOUBLE_EQ(RES_size_box().y.high, 5e6);
}

TEST_F(Resolution, SharedLengthScaleSetsTheModellingSize)
{
    ASSERT_EQ(RES_set_length_scale(1e-6, false, -1), 0);
    EXPECT_EQ(RES_linear(), 1e-6);
    EXPECT_EQ(RES_linear_squared(), 1e-6 * 1e-6);
    // The same division in doubles gives the same bits, so this one is exact. The values after it
    // come from further steps and are compared with a few units of rounding allowed.
    EXPECT_EQ(RES_size(), 1e-6 / 1e-11);
    EXPECT_DOUBLE_EQ(RES_size_box().x.low, -5e4);
    EXPECT_DOUBLE_EQ(RES_ten_size(), 1e6);
    EXPECT_DOUBLE_EQ(RES_ten_size_inverse(), 1e-6);
}

TEST_F(Resolution, ThreadOnlyLengthScaleKeepsTheModellingSize)
{
    // With the thread flag set, the value goes into the slot of thread 0, which is the calling
    // thread, and the size is left as the session had it.
    ASSERT_EQ(RES_set_length_scale(1e-7, true, 0), 0);
    EXPECT_EQ(RES_linear(), 1e-7);
    EXPECT_EQ(RES_size(), 1000.0000000000001);
    EXPECT_EQ(RES_thread_differs(), 0) << "the count moves only in threaded mode";
}

TEST_F(Resolution, ThreadedModeCountsTheThreadsThatDiffer)
{
    // The worker count must be set before the slots are prepared, as it says how many there are.
    // Threaded mode is switched on afterwards, because the count of differing threads moves only
    // then.
    PTH_worker_count = 3;
    RES_init_threads();  // the workers' slots start at the session value
    PTH_thread_system_running = true;
    // The count follows a slot's relation to the session value of 1e-8. It rises when thread 3
    // leaves that value, stays while the slot moves from 2e-8 to 3e-8, and falls when the slot
    // returns to 1e-8.
    ASSERT_EQ(RES_set_length_scale(2e-8, true, 3), 0);
    EXPECT_EQ(RES_thread_differs(), 1);
    EXPECT_EQ(RES_linear_of_thread(3), 2e-8);
    EXPECT_EQ(RES_linear(), 1e-8) << "the calling thread (0) reads its own slot";
    ASSERT_EQ(RES_set_length_scale(3e-8, true, 3), 0);
    EXPECT_EQ(RES_thread_differs(), 1) << "still differing: no second count";
    ASSERT_EQ(RES_set_length_scale(1e-8, true, 3), 0);
    EXPECT_EQ(RES_thread_differs(), 0);
    EXPECT_EQ(PTH_lock_owner(45), PTH_lock_free_owner) << "lock 45 is released";
}

TEST_F(Resolution, PrestartCopiesSlotZeroToTheWorkers)
{
    PTH_worker_count = 2;
    RES_init_threads();
    EXPECT_EQ(RES_thread_differs(), 0) << "slot 0 equals the session value";
    EXPECT_EQ(RES_linear_of_thread(1), 1e-8);
    EXPECT_EQ(RES_linear_of_thread(2), 1e-8);

    // Slot 0 is changed outside threaded mode, so the count does not move yet. Preparing the
    // threads then copies 4e-8 into slots 1 and 2, and the count becomes 2: the workers are
    // counted, slot 0 is not.
    RES_set_length_scale(4e-8, true, 0);
    RES_init_threads();
    EXPECT_EQ(RES_thread_differs(), 2);
    EXPECT_EQ(RES_linear_of_thread(2), 4e-8);
    RES_end_threads();
    EXPECT_EQ(RES_thread_differs(), 0);
    // Thread 9 lies beyond the two workers and has no slot, so the null value comes back.
    EXPECT_EQ(RES_linear_of_thread(9), NULL_DOUBLE);
}

// The limit is half the linear resolution, 5e-9, with a small relative allowance that lets 1e-14
// through and stops 1e-13. The sign is kept, so a negative length passes whatever its size.
TEST_F(Resolution, WithinHalfPrecision)
{
    const struct {
        const char* name;
        double length;
        bool expected;
    } cases[] = {
        {"half the precision", 5e-9, true},
        {"below", 1e-12, true},
        {"negative", -1.0, true},
        {"relatively 1e-14 above", 5e-9 * (1 + 1e-14), true},
        {"relatively 1e-13 above", 5e-9 * (1 + 1e-13), false},
        {"twice", 1e-8, false},
    };
    for (const auto& c : cases) EXPECT_EQ(RES_is_within_half_precision(c.length), c.expected) << c.name;
}

struct pull_case {
    const char* name;
    double t, start, period;
    bool ok;
    double expected;
};

TEST_F(Resolution, PullParameterIntoTheBasePeriod)
{
    // The accepted range is shifted down by the angular precision of 1e-11: it begins just below
    // the start and ends just below the period end. A value 0.5e-11 under the end is therefore
    // moved to 0.5e-11 under the start. The longer moves are 7.25 - 3 * 2 = 1.25 and -5.75 + 4 * 2
    // = 2.25.
    const pull_case cases[] = {
        {"the period end goes to the start", two_pi, 0.0, two_pi, true, 0.0},
        {"within tolerance below the end goes below the start", two_pi - 0.5e-11, 0.0, two_pi, true,
         (two_pi - 0.5e-11) - two_pi},
        {"within tolerance below the start stays", -0.5e-11, 0.0, two_pi, true, -0.5e-11},
        {"beyond tolerance below the start moves up", -2e-11, 0.0, two_pi, true, -2e-11 + two_pi},
        {"several periods above", 7.25, 1.0, 2.0, true, 1.25},
        {"several periods below", -5.75, 1.0, 2.0, true, 2.25},
        {"inside stays", 0.5, 0.0, 1.0, true, 0.5},
    };
    for (const pull_case& c : cases) {
        // The parameter is changed in place, so the call works on a copy of the table's value.
        double t = c.t;
        EXPECT_EQ(RES_pull_parm_into_zeroth(t, c.start, c.period), c.ok) << c.name;
        EXPECT_NEAR(t, c.expected, 1e-15) << c.name;
    }
}

TEST_F(Resolution, PullFailsAfterAHundredShifts)
{
    report_capture reports;
    double t = 1e6;
    EXPECT_FALSE(RES_pull_parm_into_zeroth(t, 0.0, 1e-3));
    double expected = 1e6;
    // The shifts are repeated one by one because each subtraction near 1e6 is rounded. Taking off
    // 101 periods at once could give a different last digit, and the comparison is exact.
    for (int k = 0; k < 101; ++k) expected = expected - 1e-3;
    EXPECT_EQ(t, expected) << "t holds the value after the 101st shift";
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].format, "Parameter $f invalid, abort");
    EXPECT_EQ(reports.all()[0].routine, "RES_pull_parm_into_zeroth");
    EXPECT_EQ(reports.all()[0].first_real, expected);

    t = 100.0;  // exactly 100 shifts succeed
    EXPECT_TRUE(RES_pull_parm_into_zeroth(t, 0.0, 1.0));
    EXPECT_EQ(t, 0.0);

    // The list still holds the report of the first failure and must be emptied before the next one
    // is counted. The interval version reports under its own name.
    reports.clear();
    t = 1e6;
    EXPECT_FALSE(RES_pull_parm_into_interval(t, 0.0, 0.5, 1e-3));
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].routine, "RES_pull_parm_into_interval");
}

TEST_F(Resolution, PullParameterIntoAnInterval)
{
    const struct {
        const char* name;
        double t, low, high, period;
        bool ok;
        double expected;
    } cases[] = {
        {"a period above", 1.25, 0.0, 0.5, 1.0, true, 0.25},
        {"a period below", -0.75, 0.0, 0.5, 1.0, true, 0.25},
        {"outside the interval in every period", 0.75, 0.0, 0.5, 1.0, false, 0.75},
        {"at the high end", 0.5, 0.0, 0.5, 1.0, true, 0.5},
        {"at the low end", 0.0, 0.0, 0.5, 1.0, true, 0.0},
    };
    for (const auto& c : cases) {
        double t = c.t;
        EXPECT_EQ(RES_pull_parm_into_interval(t, c.low, c.high, c.period), c.ok) << c.name;
        EXPECT_NEAR(t, c.expected, 1e-15) << c.name;
    }
}

TEST_F(Resolution, PullIntervalIntoTheBasePeriod)
{
    const struct {
        const char* name;
        interval range;
        interval expected;
    } cases[] = {
        {"exactly one period", {3.0, 4.0}, {0.0, 1.0}},
        {"longer than a period", {0.5, 2.0}, {0.0, 1.0}},
        {"moved keeping its length", {2.25, 2.5}, {0.25, 0.5}},
        {"may pass the period end", {1.75, 2.25}, {0.75, 1.25}},
    };
    for (const auto& c : cases) {
        interval r = c.range;
        EXPECT_TRUE(RES_pull_interval_into_zeroth(r, 0.0, 1.0)) << c.name;
        EXPECT_NEAR(r.low, c.expected.low, 1e-15) << c.name;
        EXPECT_NEAR(r.high, c.expected.high, 1e-15) << c.name;
    }
}

TEST_F(Resolution, CompareParameterIntervals)
{
    const struct {
        const char* name;
        interval a, b;
        double period;
        int expected;
    } cases[] = {
        {"touching end to end", {0.1, 0.3}, {0.3, 0.5}, NULL_DOUBLE, RES_intervals_touch},
        {"disjoint", {0.1, 0.3}, {0.31, 0.5}, NULL_DOUBLE, RES_intervals_disjoint},
        {"a contains b", {0.1, 0.5}, {0.2, 0.3}, NULL_DOUBLE, RES_first_contains_second},
        {"b contains a", {0.2, 0.3}, {0.1, 0.5}, NULL_DOUBLE, RES_second_contains_first},
        {"equal within the angular precision", {0.1, 0.3}, {0.1 + 5e-12, 0.3 - 5e-12}, NULL_DOUBLE,
         RES_intervals_equal},
        {"partly overlapping", {0.1, 0.3}, {0.2, 0.4}, NULL_DOUBLE, RES_intervals_overlap},
        {"periodic, wrapping a overlaps b", {0.8, 1.2}, {0.1, 0.3}, 1.0, RES_intervals_overlap},
        {"periodic, wrapping a contains b", {0.8, 1.2}, {0.05, 0.15}, 1.0, RES_first_contains_second},
        {"periodic, b wrapping contains a", {0.05, 0.15}, {0.8, 1.2}, 1.0, RES_first_contains_second},
        {"periodic, disjoint after pulling", {2.1, 2.3}, {0.5, 0.7}, 1.0, RES_intervals_disjoint},
        {"periodic, equal after pulling", {2.1, 2.3}, {0.1, 0.3}, 1.0, RES_intervals_equal},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RES_parm_interval_compare(c.a, c.b, 0.0, c.period), c.expected) << c.name;
    }
}

TEST_F(Resolution, CompareReportsAFailedPull)
{
    report_capture reports;
    // Moving 1e6 down to 0 in steps of 1e-3 would take far more than 100 shifts, so the pull gives
    // up. The interval is shorter than a period, so it is not simply replaced by the base period.
    EXPECT_EQ(RES_parm_interval_compare({1e6, 1e6 + 1e-4}, {0.0, 1e-4}, 0.0, 1e-3), RES_intervals_failed);
    ASSERT_FALSE(reports.all().empty());
    // The failed pull raises its own report first, so the one from the comparison is the last in
    // the list.
    EXPECT_EQ(reports.all().back().format, "RES_pull_interval_into_zeroth failed, returning error");
    EXPECT_EQ(reports.all().back().routine, "RES_parm_interval_compare");
}

TEST_F(Resolution, UniteParameterIntervals)
{
    const struct {
        const char* name;
        interval a, b;
        double period;
        int expected;
        interval result;
        const char* message;
    } cases[] = {
        {"plain hull", {0.8, 0.9}, {0.1, 0.2}, NULL_DOUBLE, 0, {0.1, 0.9}, nullptr},
        {"disjoint periodic intervals", {0.8, 0.9}, {0.1, 0.2}, 1.0, 2, null_interval,
         "Disjoint priodic intervals, no union"},
        {"a union longer than a period is the whole period", {0.8, 1.2}, {0.1, 0.3}, 1.0, 0, {0.0, 1.0},
         nullptr},
        {"overlapping periodic intervals", {2.1, 2.3}, {0.2, 0.4}, 1.0, 0, {0.1, 0.4}, nullptr},
        {"a failed pull", {1e6, 1e6 + 1e-4}, {0.0, 1e-4}, 1e-3, 1, null_interval,
         "RES_pull_interval_into_zeroth failed, cannot unite two intervals"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        report_capture reports;
        // The union is written into the first interval, so a copy is passed.
        interval a = c.a;
        EXPECT_EQ(RES_parm_interval_unite(a, c.b, 0.0, c.period), c.expected);
        EXPECT_NEAR(a.low, c.result.low, 1e-15);
        EXPECT_NEAR(a.high, c.result.high, 1e-15);
        // A null message stands for success, which must raise no report at all. On failure the
        // last report is the one compared, since the pull may have raised its own before it.
        if (c.message == nullptr) {
            EXPECT_TRUE(reports.all().empty());
        } else {
            ASSERT_FALSE(reports.all().empty());
            EXPECT_EQ(reports.all().back().format, c.message);
            EXPECT_EQ(reports.all().back().routine, "RES_parm_interval_unite");
        }
    }
}

}  // namespace
