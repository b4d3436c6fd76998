// The interface call frame: what a call returns when it is refused, when
// the kernel fails inside it or an interrupt stops it, and that every way
// out leaves no call record, no jump handler and no temporary memory.
#include "gmu_test_session.h"

#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using gmu_test::last_error;
using gmu_test::test_call;

// A kernel failure of one class and code inside a heavy call's work.
GM_ERROR_code_t fail_inside(int error_class, int code)
{
    // The trailing return of 0 only gives the lambda its return type: ERR_report leaves the work,
    // and the code returned comes from the frame. With ERR_severe and 1 the caller gets
    // GM_ERROR_memory_full.
    return test_call("GM_TEST_fail", true, [&]() -> GM_ERROR_code_t {
        DS_alloc(64, 2, nullptr);  // temporary memory the failure must not leave behind
        ERR_report("TST", "TST_WORK", "work", error_class, code, "failure inside the call");
        return 0;
    });
}

// One way out of a call, with the code it must return and what the last error must then hold. The
// argument index is part of the expectation: -1 for the refused call and the light call's
// interrupt, 0 for a failure or interrupt inside heavy work, and the deferred error's own index in
// the last row.
struct failure_case {
    const char* name;
    std::function<GM_ERROR_code_t()> call;
    GM_ERROR_code_t code;
    GM_ERROR_severity_t severity;
    int argument_index;
};

class Frame : public gmu_test::Session {};

TEST_F(Frame, EachWayOutReturnsItsCodeAndLeavesNothingBehind)
{
    const failure_case cases[] = {
        {"third nested call is refused; the two outer calls go on",
         [] {
             // The refused call's code has to be carried out by reference, because both outer
             // calls return 0 and would otherwise hide it.
             GM_ERROR_code_t inner = 0;
             EXPECT_EQ(test_call("GM_TEST_outer", true, [&] {
                           return test_call("GM_TEST_middle", true, [&] {
                               inner = test_call("GM_TEST_inner", true, [] { return 0; });
                               // Depth is still 2 after the refusal: the outer and middle records
                               // stand, and the refused call has added none.
                               EXPECT_EQ(GMU_call_depth(), 2);
                               return 0;
                           });
                       }),
                       0);
             return inner;
         },
         GM_ERROR_recursion_depth, GM_ERROR_mild, -1},
        {"interrupt during the work",
         [] {
             return test_call("GM_TEST_interrupted", true, [] {
                 // The work goes on to return 0, so the aborted code can only come from the frame
                 // noticing the request. A heavy call reports it as serious with index 0, the
                 // light call in the next row as mild with index -1.
                 ERR_request_interrupt();
                 return 0;
             });
         },
         GM_ERROR_aborted, GM_ERROR_serious, 0},
        {"interrupt pending at the exit of a light call",
         [] {
             return test_call("GM_TEST_light", false, [] {
                 ERR_request_interrupt();
                 return 0;
             });
         },
         GM_ERROR_aborted, GM_ERROR_mild, -1},
        {"class 1 with code 1 is out of memory", [] { return fail_inside(ERR_severe, 1); },
         GM_ERROR_memory_full, GM_ERROR_serious, 0},
        {"class 1 with code 179 is the tag limit", [] { return fail_inside(ERR_severe, 179); },
         GM_ERROR_tag_limit_exceeded, GM_ERROR_serious, 0},
        {"class 8 with code 84 is a frustrum error", [] { return fail_inside(ERR_exception, 84); },
         GM_ERROR_fru_error, GM_ERROR_serious, 0},
        {"class 8 with code 85 is a missing frustrum", [] { return fail_inside(ERR_exception, 85); },
         GM_ERROR_fru_missing, GM_ERROR_serious, 0},
        {"class 6 passes on the failure it resignals: code 82 is a run-time error",
         [] {
             return test_call("GM_TEST_resignal", true, [] {
                 ERR_protect(
                     [] { ERR_report("TST", "TST_WORK", "inner", ERR_severe, 82, "run-time failure"); },
                     [](const ERR_record& failure) {
                         // Reports again with the code taken from the caught record, so the 82 of
                         // the inner report reaches the frame. A fixed code here would not show
                         // that the original failure is passed on.
                         ERR_report("TST", "TST_WORK", "work", ERR_resignal, failure.code, "");
                     });
                 return 0;
             });
         },
         GM_ERROR_run_time_error, GM_ERROR_serious, 0},
        {"class 9 with any other code is a system error",
         [] { return fail_inside(ERR_deferred_exception, 7); }, GM_ERROR_system_error,
         GM_ERROR_serious, 0},
        {"class 0 is fatal", [] { return fail_inside(ERR_fatal, 7); }, GM_ERROR_fatal_error,
         GM_ERROR_fatal, 0},
        {"the older interface's failure is a system error",
         [] {
             return test_call("GM_TEST_ki", true, [] {
                 // The code KI_bad_value does not come through: the interface caller is expected
                 // to see only a system error.
                 KIU_error(4, KI_bad_value, "value", -1, -1, nullptr, 0, "");
                 return 0;
             });
         },
         GM_ERROR_system_error, GM_ERROR_serious, 0},
        {"a deferred error thrown from the kernel keeps its own code",
         [] {
             return test_call("GM_TEST_deferred", true, [] {
                 // The error must be deferred before the jump below, since the jump carries only
                 // GMU_code_deferred_jump and the frame takes the code, severity and index from
                 // what was deferred. The index is the fourth value, 3, which the row expects
                 // back.
                 GMU_defer_error(GM_ERROR_not_a_logical, GM_ERROR_mild, 2, 3, 0);
                 ERR_report("TST", "TST_WORK", "work", ERR_exception, GMU_code_deferred_jump, "");
                 return 0;
             });
         },
         GM_ERROR_not_a_logical, GM_ERROR_mild, 3},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one session. The fatal row marks it unusable, and without this reset the
        // rows after it would all return GM_ERROR_fatal_error.
        ERR_clear_session_unusable();
        EXPECT_EQ(c.call(), c.code);
        // In the first row the outer calls succeed after the inner one is refused, so the record
        // read here is the refusal only because a successful call leaves the last error alone.
        const GM_ERROR_sf error = last_error();
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.severity, c.severity);
        EXPECT_EQ(error.argument_index, c.argument_index);
        // The record cuts tokens to 31 characters, so a row added with a longer code name would
        // fail here even if the frame is right.
        EXPECT_STREQ(error.code_token, GMU_error_code_name(c.code));
        EXPECT_EQ(GMU_call_depth(), 0);
        EXPECT_TRUE(ERR_handler_stack_empty());
        EXPECT_TRUE(temporary_memory_empty());
        // The call that reports an interrupt must also consume it, or the request would still be
        // waiting when the next row runs.
        EXPECT_FALSE(ERR_interrupt_pending());
    }
}

TEST_F(Frame, ErrorRecordNamesTheFunctionAndThePlainArgumentName)
{
    // The last three values are argument number 2, argument index 4 and entity 77, each read back
    // from the record below. The work returns what the raising function returns, which is the code
    // itself.
    const GM_ERROR_code_t code = test_call("GM_TEST_named", true, [] {
        return GMU_raise_error_fn(GM_ERROR_not_an_entity, GM_ERROR_mild, 2, 4, 77);
    });
    EXPECT_EQ(code, GM_ERROR_not_an_entity);
    GM_ERROR_sf error = last_error();
    EXPECT_STREQ(error.function, "GM_TEST_named");
    EXPECT_STREQ(error.code_token, "GM_ERROR_not_an_entity");
    EXPECT_EQ(error.argument_number, 2);
    EXPECT_STREQ(error.argument_name, "topols");
    EXPECT_EQ(error.argument_index, 4);
    EXPECT_EQ(error.entity, 77);

    // An argument number outside the function's arguments names nothing.
    test_call("GM_TEST_named", false, [] {
        return GMU_raise_error_fn(GM_ERROR_wrong_entity, GM_ERROR_mild, 3, -1, 0);
    });
    EXPECT_STREQ(last_error().argument_name, "");
}

TEST_F(Frame, OuterCallGoesOnAfterItsNestedCallFails)
{
    GM_ERROR_code_t nested = 0;
    const GM_ERROR_code_t outer = test_call("GM_TEST_outer", true, [&] {
        nested = test_call("GM_TEST_nested", true, [] {
            ERR_report("TST", "TST_WORK", "work", ERR_severe, 1, "nested failure");
            return 0;
        });
        // The nested failure has unwound only its own record, and the outer work is still running
        // in the one that is left.
        EXPECT_EQ(GMU_call_depth(), 1);
        // Raising a second error replaces the nested one in the last error, so the record checked
        // below names GM_TEST_outer and no longer GM_TEST_nested.
        return GMU_raise_error_fn(GM_ERROR_bad_value, GM_ERROR_mild, 0, -1, 0);
    });
    EXPECT_EQ(nested, GM_ERROR_memory_full);
    EXPECT_EQ(outer, GM_ERROR_bad_value);
    EXPECT_STREQ(last_error().function, "GM_TEST_outer");
    EXPECT_EQ(GMU_call_depth(), 0);
    EXPECT_TRUE(temporary_memory_empty());
}

TEST_F(Frame, NoSessionRefusesHeavyCallsWhateverTheGate)
{
    GMU_set_modeller_started(false);
    // With all three flags off, the refusal of the heavy call can come only from the modeller not
    // being started.
    GMU_set_call_flags(false, false, false);
    bool ran = false;
    EXPECT_EQ(test_call("GM_TEST_heavy", true, [&] { ran = true; return 0; }),
              GM_ERROR_modeller_not_started);
    // The refusal comes before the work. The flag also has to be false here for the light call
    // below to prove anything by setting it.
    EXPECT_FALSE(ran);
    // A light call with the gate off is not refused.
    EXPECT_EQ(test_call("GM_TEST_light", false, [&] { ran = true; return 0; }), 0);
    EXPECT_TRUE(ran);
    // With the gate on, a light call is refused too.
    GMU_set_call_flags(true, false, true);
    EXPECT_EQ(test_call("GM_TEST_light", false, [] { return 0; }), GM_ERROR_modeller_not_started);
    EXPECT_EQ(GMU_call_depth(), 0);
}

TEST_F(Frame, AfterAFatalFailureEveryCallReturnsFatalUntilTheSessionStops)
{
    // The unusable mark is deliberately left in place, because the calls below depend on it.
    EXPECT_EQ(fail_inside(ERR_fatal, 7), GM_ERROR_fatal_error);
    bool ran = false;
    for (bool heavy : {true, false}) {
        EXPECT_EQ(test_call("GM_TEST_later", heavy, [&] { ran = true; return 0; }),
                  GM_ERROR_fatal_error);
        EXPECT_EQ(last_error().severity, GM_ERROR_fatal);
    }
    // One flag serves the heavy and the light call, so this holds only if neither reached its
    // work.
    EXPECT_FALSE(ran);

    // The session stop still runs.
    static GMU_fn_descriptor stop_descriptor;
    // This flag belongs to the descriptor, so the test calls GMU_call directly instead of going
    // through test_call, which takes no descriptor. It is what lets this call through where the
    // two above were refused.
    stop_descriptor.runs_when_unusable = true;
    EXPECT_EQ(GMU_call(stop_descriptor, "GM_session_stop", 0, nullptr, false,
                       GMU_steps{[] {}, [] { return true; }, [&] { ran = true; return 0; }, [] {}}),
              0);
    EXPECT_TRUE(ran);
}

TEST_F(Frame, AnUnhandledFailureInALightCallIsFatal)
{
    // A light call sets up no jump handler, so a severe failure finds nothing to catch it and
    // becomes fatal. The same class in a heavy call is turned into an ordinary error, as with code
    // 1 and GM_ERROR_memory_full.
    EXPECT_EQ(test_call("GM_TEST_light", false, [] {
                  ERR_report("TST", "TST_WORK", "work", ERR_severe, 7, "no handler here");
                  return 0;
              }),
              GM_ERROR_fatal_error);
    EXPECT_EQ(GMU_call_depth(), 0);
    // The damage outlasts the call: with this mark set, later calls return the fatal code without
    // running their work.
    EXPECT_TRUE(ERR_session_unusable());
}

// ---------------------------------------------------------------------------
// The application's error handler
// ---------------------------------------------------------------------------

std::vector<std::string> handled;

// A handler receives nothing but the error record, so it stores what it sees in a list at
// namespace scope, which each test must clear first. Pushing a std::string copies the name, so the
// list does not depend on the record staying unchanged.
void recording_handler(GM_ERROR_sf* error)
{
    handled.push_back(error->function);
}

// A type of its own lets EXPECT_THROW tell the handler's exception from any other runtime_error.
struct leave_by_throwing : std::runtime_error {
    leave_by_throwing() : std::runtime_error("application handler left") {}
};

void throwing_handler(GM_ERROR_sf*)
{
    throw leave_by_throwing();
}

// A handler that calls a failing interface function itself.
void reentering_handler(GM_ERROR_sf* error)
{
    // Recorded before the failing call below. If that call's error came back to this handler, a
    // second entry, GM_TEST_from_handler, would appear in the list.
    handled.push_back(error->function);
    test_call("GM_TEST_from_handler", false, [] {
        return GMU_raise_error_fn(GM_ERROR_bad_value, GM_ERROR_mild, 0, -1, 0);
    });
}

TEST_F(Frame, ApplicationHandlerSeesEachError)
{
    handled.clear();
    GMU_register_error_handler(recording_handler);
    // The two errors reach the handler by different routes, first a failure caught by the frame
    // and then an error raised by the work, and the list must hold one entry for each in that
    // order.
    fail_inside(ERR_severe, 1);
    test_call("GM_TEST_second", false, [] {
        return GMU_raise_error_fn(GM_ERROR_bad_value, GM_ERROR_mild, 0, -1, 0);
    });
    EXPECT_EQ(handled, (std::vector<std::string>{"GM_TEST_fail", "GM_TEST_second"}));
}

// Kept apart from the list of names because the test below turns on which code the handler is
// shown.
std::vector<GM_ERROR_code_t> handled_codes;

void code_recording_handler(GM_ERROR_sf* error)
{
    handled_codes.push_back(error->code);
}

TEST_F(Frame, FailureWithNoJumpHandlerReachesTheApplicationHandlerAsUnhandleable)
{
    handled_codes.clear();
    GMU_register_error_handler(code_recording_handler);
    EXPECT_EQ(test_call("GM_TEST_light", false, [] {
                  ERR_report("TST", "TST_WORK", "work", ERR_severe, 7, "no handler here");
                  return 0;
              }),
              GM_ERROR_fatal_error);
    // The handler and the caller are told different things: the handler sees the unhandleable
    // condition, once, while the call returns GM_ERROR_fatal_error.
    EXPECT_EQ(handled_codes, (std::vector<GM_ERROR_code_t>{GM_ERROR_unhandleable_condition}));
    EXPECT_EQ(GMU_call_depth(), 0);
}

TEST_F(Frame, ApplicationHandlerIsNeverCalledFromItself)
{
    handled.clear();
    GMU_register_error_handler(reentering_handler);
    test_call("GM_TEST_first", false, [] {
        return GMU_raise_error_fn(GM_ERROR_bad_value, GM_ERROR_mild, 0, -1, 0);
    });
    EXPECT_EQ(handled, (std::vector<std::string>{"GM_TEST_first"}));
    // The mark that keeps the handler from being entered again has to be dropped once it returns.
    EXPECT_FALSE(GMU_error_handler_active());
    EXPECT_EQ(GMU_call_depth(), 0);
}

TEST_F(Frame, ApplicationHandlerThatThrowsLeavesNoCallRecord)
{
    GMU_register_error_handler(throwing_handler);
    // From a failure inside the kernel, from an error raised by the work,
    // and from an inner call made inside an outer one.
    EXPECT_THROW(fail_inside(ERR_severe, 1), leave_by_throwing);
    // Depth is checked after each throw, so a record left behind is pinned to the call that left
    // it.
    EXPECT_EQ(GMU_call_depth(), 0);
    EXPECT_THROW(test_call("GM_TEST_raise", true,
                           [] { return GMU_raise_error_fn(GM_ERROR_bad_value, GM_ERROR_mild, 0, -1, 0); }),
                 leave_by_throwing);
    EXPECT_EQ(GMU_call_depth(), 0);
    EXPECT_THROW(test_call("GM_TEST_outer", true, [] {
                     // The inner call's exception has to pass through two frames, and this block
                     // shows that the outer one still clears its temporary memory on the way.
                     DS_alloc(32, 2, nullptr);
                     return test_call("GM_TEST_inner", true, [] {
                         return GMU_raise_error_fn(GM_ERROR_bad_value, GM_ERROR_mild, 0, -1, 0);
                     });
                 }),
                 leave_by_throwing);
    EXPECT_EQ(GMU_call_depth(), 0);
    EXPECT_TRUE(ERR_handler_stack_empty());
    EXPECT_TRUE(temporary_memory_empty());
    EXPECT_FALSE(GMU_error_handler_active());

    // Later calls are not refused for depth.
    GMU_register_error_handler(nullptr);
    // Only two calls may be nested, so two leftover records would make this call the third and
    // have it refused with GM_ERROR_recursion_depth.
    EXPECT_EQ(test_call("GM_TEST_after", true, [] { return 0; }), 0);
}

// ---------------------------------------------------------------------------
// Exit actions
// ---------------------------------------------------------------------------

TEST_F(Frame, HeavyCallClearsItsOwnFrameAndEvery102ndClearsAll)
{
    // It lies outside the frame of every call below, so only a clear of everything can release it.
    DS_alloc(16, 2, nullptr);  // temporary memory made before any call
    // The numbers assume that no heavy call has been counted before the loop. With one extra call
    // ahead of it, the loop's 101st pass would be the 102nd call and the check after the loop
    // would fail.
    for (int call = 1; call <= 101; ++call) {
        test_call("GM_TEST_heavy", true, [] {
            DS_alloc(16, 2, nullptr);
            return 0;
        });
    }
    EXPECT_FALSE(temporary_memory_empty()) << "101 calls clear only their own frames";
    test_call("GM_TEST_heavy", true, [] { return 0; });
    EXPECT_TRUE(temporary_memory_empty()) << "the 102nd clears everything";
    // The count starts again from zero with the full clear.
    EXPECT_EQ(GMU_heavy_call_count, 0);
}

TEST_F(Frame, NestedHeavyCallKeepsTheOuterCallsTemporaryMemory)
{
    test_call("GM_TEST_outer", true, [] {
        // The inner call's exit has to release its own 64 bytes and stop at the point where it
        // began, leaving this earlier block alone.
        auto* outer = static_cast<int*>(DS_alloc(sizeof(int), 2, nullptr));
        *outer = 42;
        EXPECT_EQ(test_call("GM_TEST_inner", true, [] {
                      DS_alloc(64, 2, nullptr);
                      return 0;
                  }),
                  0);
        EXPECT_EQ(*outer, 42);
        return 0;
    });
    EXPECT_TRUE(temporary_memory_empty());
}

TEST_F(Frame, KernelFailureInANestedCallKeepsTheOuterCallsTemporaryMemory)
{
    int* outer = nullptr;
    test_call("GM_TEST_outer", true, [&] {
        outer = static_cast<int*>(DS_alloc(sizeof(int), 2, nullptr));
        *outer = 42;
        EXPECT_EQ(test_call("GM_TEST_inner", true, [] {
                      // Here the inner call ends by a jump instead of a return, so its clearing is
                      // done on the failure path, which must respect the same boundary.
                      ERR_report("TST", "TST_WORK", "work", ERR_severe, 1, "nested failure");
                      return 0;
                  }),
                  GM_ERROR_memory_full);
        EXPECT_EQ(*outer, 42);
        // The value alone proves little, since a released block may still read 42, so the block
        // itself is checked too.
        EXPECT_TRUE(DS_validate(outer, 2)) << "the outer call's block is still live";
        return 0;
    });
    ERR_record last;
    ERR_last_error(&last);
    // The nested failure was reported under module TST. A later report from DS, made while the
    // outer call cleared its memory, would have replaced it as the last error.
    EXPECT_STRNE(last.module, "DS") << "the outer call's clear found its mark: " << last.routine;
    EXPECT_TRUE(temporary_memory_empty());
}

TEST_F(Frame, LengthToleranceIsRestoredAtTheEnd)
{
    const double session = RES_session_linear();
    test_call("GM_TEST_tolerance", true, [&] {
        RES_set_length_scale(session * 10, false, -1);
        return 0;
    });
    // The comparison is exact on purpose: the tolerance must be the session's own value again, not
    // one scaled by ten and divided back.
    EXPECT_EQ(RES_linear(), session);
}

TEST_F(Frame, TrackedMemoryIsFreedOnErrorAndHandedOverOnSuccess)
{
    // Static, so that the lambdas below can reach it without capturing anything. It therefore
    // outlives the test body and must be emptied first in case the test is repeated.
    static std::vector<void*> freed;
    freed.clear();
    GMU_set_memory_callbacks([](int bytes) { return std::malloc(static_cast<std::size_t>(bytes)); },
                             [](void* p) {
                                 // The pointer is noted before it is freed. The list is later
                                 // compared by address only, and its entries must not be
                                 // dereferenced.
                                 freed.push_back(p);
                                 std::free(p);
                             });
    void* kept = nullptr;
    EXPECT_EQ(test_call("GM_TEST_alloc", true, [&] {
                  kept = GMU_memory_alloc(8, true);
                  return 0;
              }),
              0);
    EXPECT_TRUE(freed.empty());
    // Success handed the block to the caller, who must free it. That goes through the registered
    // callback too, which makes it the first entry in the list.
    GMU_memory_free(kept, false);

    void* lost = nullptr;
    test_call("GM_TEST_alloc_fail", true, [&] {
        lost = GMU_memory_alloc(8, true);
        // Returning an error makes the frame free the tracked block at the exit, so the test must
        // not free it again.
        return GMU_raise_error_fn(GM_ERROR_bad_value, GM_ERROR_mild, 0, -1, 0);
    });
    EXPECT_EQ(freed, (std::vector<void*>{kept, lost}));
}

TEST_F(Frame, TwentyFirstTrackedAllocationIsRefused)
{
    std::vector<void*> got;
    test_call("GM_TEST_many", true, [&] {
        for (int i = 0; i < 20; ++i) got.push_back(GMU_memory_alloc(4, true));
        // The first 20 allocations fill the record's tracking slots. The next one gives null and
        // leaves a deferred system error instead of jumping out of the work.
        EXPECT_EQ(GMU_memory_alloc(4, true), nullptr);
        EXPECT_EQ(GMU_error_deferred_code(), GM_ERROR_system_error);
        // The callbacks are locked while these blocks are outstanding; the next call finds them
        // changeable once all 20 have been freed.
        EXPECT_FALSE(GMU_memory_callbacks_changeable());
        return 0;
    });
    for (void* p : got) GMU_memory_free(p, false);
    test_call("GM_TEST_next", true, [] {
        EXPECT_TRUE(GMU_memory_callbacks_changeable());
        void* p = GMU_memory_alloc(4, true);
        // The first tracked allocation of a call takes slot 0, and freeing it with true empties
        // that slot again.
        EXPECT_EQ(GMU_top_call()->tracked[0], p);
        GMU_memory_free(p, true);
        EXPECT_EQ(GMU_top_call()->tracked[0], nullptr);
        return 0;
    });
}

TEST_F(Frame, FreeingInANestedCallStopsTrackingInTheOuterRecord)
{
    test_call("GM_TEST_outer", true, [] {
        void* p = GMU_memory_alloc(4, true);
        test_call("GM_TEST_inner", false, [&] {
            GMU_memory_free(p, true);
            return 0;
        });
        // The block was tracked by the outer call but freed under the inner one, so the search
        // must reach beyond the top record. A stale entry would be freed a second time if the
        // outer call then failed.
        EXPECT_EQ(GMU_call_at(0)->tracked[0], nullptr);
        return 0;
    });
}

// ---------------------------------------------------------------------------
// Last error
// ---------------------------------------------------------------------------

TEST_F(Frame, LastErrorSurvivesSuccessfulCallsUntilCleared)
{
    test_call("GM_TEST_fails", false, [] {
        return GMU_raise_error_fn(GM_ERROR_bad_value, GM_ERROR_mild, 0, -1, 0);
    });
    test_call("GM_TEST_succeeds", true, [] { return 0; });

    // Starts at 0, so the 1 expected below must have been written by the query.
    GM_LOGICAL_t was_error = 0;
    GM_ERROR_sf error{};
    EXPECT_EQ(GM_ERROR_ask_last(&was_error, &error), 0);
    EXPECT_EQ(was_error, 1);
    EXPECT_STREQ(error.function, "GM_TEST_fails");
    // Clearing reports whether there was an error to clear: 1 this time, and 0 when it is repeated
    // below.
    EXPECT_EQ(GM_ERROR_clear_last(&was_error), 0);
    EXPECT_EQ(was_error, 1);
    EXPECT_EQ(GM_ERROR_ask_last(&was_error, &error), 0);
    EXPECT_EQ(was_error, 0);
    EXPECT_EQ(GM_ERROR_clear_last(&was_error), 0);
    EXPECT_EQ(was_error, 0);
}

TEST_F(Frame, RaisingWithNothingDeferredIsASystemError)
{
    // With no deferred error to hand on, the raise must still give a failure, not 0, which the
    // caller would take for success.
    EXPECT_EQ(test_call("GM_TEST_nothing", false, [] { return GMU_raise_deferred_error(); }),
              GM_ERROR_system_error);
    EXPECT_EQ(last_error().severity, GM_ERROR_serious);
}

}  // namespace
