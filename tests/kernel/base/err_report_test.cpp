// The error report: what each class does, printing and its limits, the
// ring of recent reports, the handler stack, holds and pending actions.
#include "kernel/base/err.h"
#include "kernel/base/pth.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string printed;
void collect(const char* line)
{
    printed += line;
}

class ErrReport : public testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    static void reset()
    {
        ERR_init();
        ERR_empty_handler_stack();
        ERR_set_printing(0);
        ERR_diagnostics_switch(0);
        ERR_set_unhandled_hook(nullptr);
        ERR_set_poll_hook(nullptr);
        ERR_set_report_filter(nullptr);
        UTL_set_output_hook(nullptr);
        printed.clear();
    }

    static void print_on()
    {
        ERR_set_printing(1);
        ERR_diagnostics_switch(1);
        ERR_set_message_limit(0);  // the printed-message count lives for the process
        UTL_set_output_hook(collect);
    }
};

enum class outcome { returns, unwinds, defers };

// Reports under a handler and says what the report did.
outcome report_and_see(int error_class, bool held)
{
    return ERR_protect(
        [&] {
            if (held) ERR_hold_actions();
            ERR_report("TST", "TST_FILE", "tst_routine", error_class, 7, "message $d", 42);
            const bool deferred = held && ERR_interrupt_pending() == false &&
                                  ERR_actions_held(-1);
            if (held) {
                ERR__release_holds(-1);
                ERR_clear_pending();
            }
            return deferred && error_class == ERR_deferred_exception ? outcome::defers
                                                                      : outcome::returns;
        },
        [](const ERR_record&) { return outcome::unwinds; });
}

TEST_F(ErrReport, EachClassReturnsUnwindsOrDefers)
{
    struct Case {
        const char* name;
        int error_class;
        bool held;
        outcome expected;
        bool counted;
        const char* banner;
    };
    const Case cases[] = {
        {"0 fatal unwinds (never ends the process)", 0, false, outcome::unwinds, true,
         "*** ERR_REPORT: Terminating with fatal error ***"},
        {"1 severe unwinds", 1, false, outcome::unwinds, true, "*** ERR_REPORT: Severe internal error ***"},
        {"2 mild internal returns", 2, false, outcome::returns, true,
         "*** ERR_REPORT: Mild internal module error ***"},
        {"3 recovery returns", 3, false, outcome::returns, false,
         "*** ERR_REPORT: Error recovery attempted ***"},
        {"4 mild interface returns", 4, false, outcome::returns, true,
         "*** ERR_REPORT: Mild module interface error ***"},
        {"5 warning returns", 5, false, outcome::returns, false, "*** ERR_REPORT: Warning ***"},
        {"6 resignal unwinds", 6, false, outcome::unwinds, false, "*** ERR_REPORT: Resignal ***"},
        {"7 verification returns", 7, false, outcome::returns, true,
         "*** ERR_REPORT: Verification test error ***"},
        {"8 exception unwinds", 8, false, outcome::unwinds, false, "*** ERR_REPORT: Exception ***"},
        {"9 without a hold unwinds", 9, false, outcome::unwinds, false,
         "*** ERR_REPORT: Deferred exception ***"},
        {"9 under a hold defers", 9, true, outcome::defers, false,
         "*** ERR_REPORT: Deferred exception ***"},
        {"12 returns", 12, false, outcome::returns, false, "*** ERR_REPORT: Unknown class of error ***"},
    };
    for (const Case& c : cases) {
        ERR_init();
        print_on();
        printed.clear();
        EXPECT_EQ(report_and_see(c.error_class, c.held), c.expected) << c.name;
        const std::string expected_text = std::string("\n") + c.banner +
                                          "\n         From module TST file TST_FILE in routine "
                                          "tst_routine:\n         message 42\n";
        EXPECT_EQ(printed, expected_text) << c.name;
        ERR_record record;
        ERR_ask_nth_error(&record, 0);
        EXPECT_EQ(record.error_class, c.error_class) << c.name;
        EXPECT_EQ(record.code, 7) << c.name;
        EXPECT_EQ(record.total_errors, c.counted ? 1 : 0) << c.name;
        EXPECT_EQ(record.sequence, 1) << c.name;
    }
}

TEST_F(ErrReport, NothingPrintsUnlessBothSwitchesAreOn)
{
    UTL_set_output_hook(collect);
    ERR_set_printing(1);
    ERR_report("TST", "TST_FILE", "r", ERR_mild_internal, 0, "quiet");
    ERR_set_printing(0);
    ERR_diagnostics_switch(1);
    ERR_report("TST", "TST_FILE", "r", ERR_mild_internal, 0, "quiet");
    EXPECT_EQ(printed, "");
}

TEST_F(ErrReport, RepeatedMessageIsSuppressedAfterTheLimit)
{
    print_on();
    for (int i = 0; i < 11; ++i) ERR_report("TST", "TST_FILE", "r", ERR_mild_internal, 0, "again");
    const std::string one = "\n*** ERR_REPORT: Mild internal module error ***\n"
                            "         From module TST file TST_FILE in routine r:\n         again\n";
    std::string expected;
    for (int i = 0; i < 10; ++i) expected += one;
    expected += "\n*** ERR_REPORT: The above message has occurred 10 times.\n"
                "                It will be suppressed from now on.\n";
    EXPECT_EQ(printed, expected);
}

TEST_F(ErrReport, MessagesAreSuppressedAfterTheLimit)
{
    // The printed-message count lives for the process (other tests print
    // too), so the test sets a limit above what they print, reports until
    // the notice comes and looks at the reports around it.
    print_on();
    ERR_set_repeat_limit(0);
    ERR_set_message_limit(3000);
    const std::string notice = "\n*** ERR_REPORT: 3000 error messages output\n"
                               "*** ERR_REPORT: suppressing further error messages\n";
    std::string before;
    int notices = 0;
    for (int i = 0; i < 3001 && notices == 0; ++i) {
        printed.clear();
        ERR_report("TST", "TST_FILE", "r", ERR_mild_internal, 0, "m");
        if (printed == notice) ++notices;
        else before = printed;
    }
    EXPECT_EQ(notices, 1);
    EXPECT_NE(before.find("From module TST"), std::string::npos) << "the message at the limit still prints";
    printed.clear();
    ERR_report("TST", "TST_FILE", "r", ERR_mild_internal, 0, "m");
    EXPECT_EQ(printed, "");
}

TEST_F(ErrReport, LastErrorSkipsWarningsAndRingKeepsTwenty)
{
    EXPECT_EQ(ERR_report("TST", "F", "r", ERR_mild_internal, 11, "mild"), 0);
    ERR_report("TST", "F", "r", ERR_warning, 12, "warning");
    ERR_record last;
    ERR_last_error(&last);
    EXPECT_EQ(last.code, 11);

    for (int code = 100; code < 130; ++code) ERR_report("TST", "F", "r", ERR_warning, code, "w");
    ERR_record r;
    ERR_ask_nth_error(&r, -19);
    EXPECT_EQ(r.code, 110) << "19 reports older than the newest is kept";
    ERR_ask_nth_error(&r, -20);
    EXPECT_EQ(r.error_class, ERR_recovery_attempted) << "20 older is gone";
    EXPECT_STREQ(r.module, "");
    ERR_last_error(&r);
    EXPECT_EQ(r.error_class, ERR_recovery_attempted) << "only warnings among the last 20";
}

TEST_F(ErrReport, NestedScopesUnwindToTheInnermost)
{
    std::string path;
    ERR_protect(
        [&] {
            ERR_protect([&] { ERR_report("TST", "F", "r", ERR_severe, 3, "inner"); },
                        [&](const ERR_record& failure) { path += "inner:" + std::to_string(failure.code); });
            path += ",outer body";
            ERR_report("TST", "F", "r", ERR_exception, 4, "outer");
        },
        [&](const ERR_record& failure) { path += ",outer:" + std::to_string(failure.code); });
    EXPECT_EQ(path, "inner:3,outer body,outer:4");
    EXPECT_TRUE(ERR_handler_stack_empty());
}

TEST_F(ErrReport, PoppingAnOuterIdRemovesEverythingAboveIt)
{
    const int a = ERR_push_handler();
    const int b = ERR_push_handler();
    const int c = ERR_push_handler();
    EXPECT_TRUE(a > 0 && b > a && c > b);
    ERR_pop_handler(0);
    ERR_pop_handler(b);
    // a is left on top: a failure now unwinds to it.
    try {
        ERR_report("TST", "F", "r", ERR_severe, 1, "x");
        FAIL() << "class 1 returned";
    } catch (const ERR_unwind& failure) {
        EXPECT_EQ(failure.handler_id, a);
    }
    EXPECT_TRUE(ERR_handler_stack_empty());
}

TEST_F(ErrReport, TheFortyFirstHandlerUnwindsToTheFortieth)
{
    int ids[40];
    for (int& id : ids) id = ERR_push_handler();
    EXPECT_NE(ids[39], 0);
    ERR_handler_scope overflow;
    EXPECT_EQ(overflow.id(), 0);
    try {
        ERR_report("TST", "F", "r", ERR_severe, 1, "x");
    } catch (const ERR_unwind& failure) {
        EXPECT_FALSE(overflow.catches(failure));
        EXPECT_EQ(failure.handler_id, ids[39]);
    }
    ERR_pop_handler(ids[0]);
}

TEST_F(ErrReport, UnwindingReleasesTheThreadsLocks)
{
    ERR_protect(
        [] {
            PTH_get_lock(5, "TST", "locked_work", -1);
            PTH_get_lock(5, "TST", "locked_work", -1);
            PTH_get_lock(9, "TST", "locked_work", -1);
            ERR_report("TST", "F", "r", ERR_severe, 21, "fails holding locks");
        },
        [](const ERR_record& failure) { EXPECT_EQ(failure.code, 21); });
    EXPECT_EQ(PTH_lock_owner(5), PTH_lock_free_owner);
    EXPECT_EQ(PTH_lock_owner(9), PTH_lock_free_owner);
    ERR_record last;
    ERR_last_error(&last);
    EXPECT_EQ(last.code, 21) << "the unwinding report stays the newest";
}

TEST_F(ErrReport, DeferredExceptionFiresWhenTheHoldEnds)
{
    int code = 0;
    ERR_protect(
        [] {
            ERR_hold_scope hold;
            EXPECT_EQ(ERR_report("TST", "F", "r", ERR_deferred_exception, 33, "later"),
                      ERR_action_deferred_exception);
        },
        [&](const ERR_record& failure) { code = failure.code; });
    EXPECT_EQ(code, 33);
    EXPECT_FALSE(ERR_actions_held(-1));
}

TEST_F(ErrReport, InterruptDuringAHoldIsPerformedAfterIt)
{
    int code = 0;
    ERR_protect(
        [] {
            ERR_hold_actions();
            EXPECT_TRUE(ERR_request_interrupt());
            EXPECT_FALSE(ERR_request_interrupt());
            ERR_interrupt_check(-1);  // held: nothing happens
            ERR_release_actions();
        },
        [&](const ERR_record& failure) { code = failure.code; });
    EXPECT_EQ(code, ERR_code_interrupt);
    EXPECT_FALSE(ERR_interrupt_pending());
}

int polls = 0;
void count_poll()
{
    ++polls;
}

TEST_F(ErrReport, InterruptCheckPollsWhenNothingIsPending)
{
    polls = 0;
    ERR_set_poll_hook(count_poll);
    ERR_interrupt_check(-1);
    EXPECT_EQ(polls, 1);
    ERR_request_interrupt();
    ERR_clear_interrupt();
    ERR_interrupt_check(-1);
    EXPECT_EQ(polls, 2);
}

int hook_calls = 0;
void count_hook()
{
    ++hook_calls;
}

TEST_F(ErrReport, UnwindWithoutHandlerMarksTheSessionUnusable)
{
    hook_calls = 0;
    ERR_set_unhandled_hook(count_hook);
    EXPECT_THROW(ERR_report("TST", "F", "r", ERR_severe, 5, "nobody catches"), ERR_unwind);
    EXPECT_EQ(hook_calls, 1);
    EXPECT_TRUE(ERR_session_unusable());
    ERR_init();
    EXPECT_FALSE(ERR_session_unusable());
}

TEST_F(ErrReport, FatalReportUnwindsAndMarksTheSessionUnusable)
{
    const int code = ERR_protect([] { ERR_report("TST", "F", "r", ERR_fatal, 9, "fatal"); return 0; },
                                 [](const ERR_record& failure) { return failure.code; });
    EXPECT_EQ(code, 9);
    EXPECT_TRUE(ERR_session_unusable());
}

TEST_F(ErrReport, RoutineNotAvailableYetIsASevereFailure)
{
    ERR_record failure;
    ERR_protect([] { ERR_not_available_yet("DS_alloc"); },
                [&](const ERR_record& r) { failure = r; });
    EXPECT_EQ(failure.error_class, ERR_severe);
    EXPECT_EQ(failure.code, ERR_code_not_available);
    EXPECT_STREQ(failure.routine, "DS_alloc");
}

int refuse_all(int, int, const char*, const char*, const char*, const char*, UTL_args)
{
    return 0;
}

TEST_F(ErrReport, FilterAnsweringZeroMakesTheReportUnwindWithCodeZero)
{
    ERR_set_report_filter(refuse_all);
    int code = -1;
    ERR_protect([] { ERR_report("TST", "F", "r", ERR_warning, 8, "w"); },
                [&](const ERR_record& failure) { code = failure.code; });
    EXPECT_EQ(code, 0);
}

}  // namespace
