// A started node store and resolution for the geometry check tests, with a
// runner for trapped checks and assertions that tells a check through which
// a failure unwound, the reports raised meanwhile, and the thread's check
// depth and guards, which must be back to rest after every check.
#pragma once

#include "kernel/check/gch.h"
#include "kernel/base/err.h"
#include "kernel/base/utl.h"
#include "tests/kernel/geometry/geometry_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// The fault a check answers under the trap; `failed` is set instead when a
// failure unwound through it (the trap re-signals that failure), which also
// fails the test, naming the routine that raised it and its code.
inline int trap_check(const std::function<bool()>& check, bool& failed)
{
    failed = false;
    int fault = -1;
    ERR_protect(
        [&] {
            fault = GCH_check_handler("TEST", "trapped", check);
            return 0;
        },
        [&](const ERR_record&) {
            ERR_record original{};
            ERR_last_error(&original);
            failed = true;
            ADD_FAILURE() << "unexpected failure in " << original.routine << ", code " << original.code;
            return 0;
        });
    return fault;
}

class GeometryChecks : public GeometryEnquiry {
protected:
    // What a trapped check or an assertion answers when a failure unwound
    // through it.
    static constexpr int raised_failure = -2;

    struct seen_report {
        int error_class;
        int code;
        std::string routine;
        std::string format;
        std::vector<long long> integers;  // the integer arguments, in order
        std::string text;                 // the message with its arguments filled in
    };

    void SetUp() override
    {
        GeometryEnquiry::SetUp();
        GCH_clear_depth(-1);
        GCH_clear_guards(-1);
        reports().clear();
        ERR_set_report_filter(&record);
    }

    void TearDown() override
    {
        ERR_set_report_filter(nullptr);
        GeometryEnquiry::TearDown();
    }

    static std::vector<seen_report>& reports()
    {
        static std::vector<seen_report> list;
        return list;
    }

    static bool any_guard_set()
    {
        for (int g = 1; g <= GCH_guard_count; ++g)
            if (GCH_guard_is_set(g)) return true;
        return false;
    }

    // Whether a report with this message format was raised since the last
    // clear.
    static bool was_reported(const std::string& format)
    {
        for (const seen_report& r : reports())
            if (r.format == format) return true;
        return false;
    }

    // The filled-in text of the first report with this message format, or
    // the empty string when there was none.
    static std::string reported_text(const std::string& format)
    {
        for (const seen_report& r : reports())
            if (r.format == format) return r.text;
        return {};
    }

    // The fault a trapped check answers, or `raised_failure`.
    static int trapped(const std::function<bool()>& check)
    {
        bool failed = false;
        int fault = trap_check(check, failed);
        if (failed) fault = raised_failure;
        expect_at_rest();
        return fault;
    }

    // The answer of an assertion, 0 or 1, or `raised_failure` when another
    // module's failure unwound through it (which fails the test).
    static int asserted(const std::function<bool()>& check)
    {
        int answer = -1;
        ERR_protect(
            [&] {
                answer = GCH_assert_handler("TEST", "asserted", check) ? 1 : 0;
                return 0;
            },
            [&](const ERR_record& r) {
                answer = raised_failure;
                ADD_FAILURE() << "unexpected failure in " << r.routine << ", code " << r.code;
                return 0;
            });
        expect_at_rest();
        return answer;
    }

    static void expect_at_rest()
    {
        EXPECT_EQ(GCH_check_depth(), 0) << "no check is left active";
        EXPECT_FALSE(any_guard_set()) << "every guard is clear";
    }

private:
    static int record(int error_class, int code, const char*, const char*, const char* routine, const char* format,
                      UTL_args args)
    {
        std::vector<long long> integers;
        for (const UTL_arg& a : args)
            if (a.kind == UTL_arg::type::integer) integers.push_back(a.integer);
        char text[4096] = "";
        if (format != nullptr && format[0] != '\0') UTL__vformat(text, static_cast<int>(sizeof text), format, args);
        reports().push_back({error_class, code, routine, format, integers, text});
        return 1;
    }
};
