// A failure of another module forced where no geometry provokes one: while
// a `forced_failure` lives, the interrupt poll (which every temporary
// allocation reaches while a poll hook is set) raises, once, a severe report
// of the module and routine given, with code `forced_failure::code` (or the
// code given), at the first poll for which the condition holds. Tests use it
// to see that a failure unwinding through a step leaves the step's state as
// it was.
#pragma once

#include "kernel/base/err.h"

#include <functional>
#include <utility>

class forced_failure {
public:
    static constexpr int code = 9123;

    explicit forced_failure(std::function<bool()> when, const char* module = "QSU",
                            const char* routine = "forced_failure", int raised_code = code)
    {
        state().when = std::move(when);
        state().code = raised_code;
        state().module = module;
        state().routine = routine;
        state().armed = true;
        state().raised = false;
        previous_ = ERR_set_poll_hook(&poll);
    }
    ~forced_failure()
    {
        ERR_set_poll_hook(previous_);
        state() = {};
    }
    forced_failure(const forced_failure&) = delete;
    forced_failure& operator=(const forced_failure&) = delete;

    // Whether the failure was raised.
    static bool raised() { return state().raised; }

private:
    struct armed_state {
        std::function<bool()> when;
        const char* module = nullptr;
        const char* routine = nullptr;
        int code = forced_failure::code;
        bool armed = false;
        bool raised = false;
    };
    static armed_state& state()
    {
        static armed_state s;
        return s;
    }
    static void poll()
    {
        armed_state& s = state();
        if (!s.armed || (s.when && !s.when())) return;
        s.armed = false;  // the report itself polls again
        s.raised = true;
        ERR_report(s.module, "TEST", s.routine, ERR_severe, s.code, "forced failure");
    }

    ERR_hook previous_ = nullptr;
};
