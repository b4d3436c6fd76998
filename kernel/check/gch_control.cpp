// Geometry check control: the two ways every check runs. Trapped
// (`GCH_check_handler`): the first fault reported through `GCH__report`
// unwinds (class 8, the fault as the code) to the trap, which answers that
// code. As an assertion (`GCH_assert_handler`): every fault is a mild report
// that returns, and the answer is the check's own yes or no.
//
// Per kernel thread: the depth (checks active), the report level of each
// active check, innermost last, and thirteen guard flags.
//
// Invariants: a thread's depth is back to its value on entry whichever way
// a check ends, an unwinding error included, and never passes ten (a trap
// entered with ten checks active answers 1 without running its check); an
// error of another module leaves a trap re-signalled as class 6 with the
// thread's guards cleared; every temporary node made by a trapped check dies
// with the trap's frame.
#include "kernel/check/gch.h"

#include "kernel/base/pth.h"
#include "kernel/maths/vec.h"

#include <cstring>
#include <strings.h>

namespace {

constexpr const char* module_name = "GCH";
constexpr const char* file_label = "GCH_CONTROL";

struct thread_checks {
    int depth = 0;
    int level[GCH_max_depth] = {};
    bool guard[GCH_guard_count] = {};
};

thread_checks checks[PTH_thread_count];

thread_checks& own() { return checks[PTH_self()]; }

}  // namespace

int GCH_check_handler(const char* module, const char* routine, const std::function<bool()>& check)
{
    (void)module;
    (void)routine;
    // An eleventh nested check has no level to run at.
    if (own().depth >= GCH_max_depth) return 1;
    DS_temp_scope frame;
    bool resignal = false;
    int fault = 0;
    {
        GCH_level_scope level(GCH_level_trap);
        ERR_handler_scope handler;
        try {
            check();
        } catch (const ERR_unwind& failure) {
            if (!handler.catches(failure)) throw;
            if (strcasecmp(failure.record.module, module_name) == 0) {
                fault = failure.record.code;
            } else {
                resignal = true;
            }
        }
    }
    if (resignal) {
        GCH_clear_guards(PTH_self());
        // Not a geometry fault: raise it again for the caller's handler.
        ERR_report(module_name, file_label, "GCH_check_handler", ERR_resignal, 0, "");
    }
    return fault;
}

int GCH_run_check(const char* module, const char* routine, const std::function<bool(vector*)>& check,
                  vector* result)
{
    vector local{};
    vector* where = result == nullptr ? &local : result;
    *where = null_vector;
    return GCH_check_handler(module, routine, [&] { return check(where); });
}

bool GCH_assert_handler(const char* module, const char* routine, const std::function<bool()>& check)
{
    if (own().depth > 0) return true;
    bool passed = false;
    {
        GCH_level_scope level(GCH_level_assert);
        passed = check();
    }
    if (!passed)
        ERR_report(module_name, file_label, "GCH_assert_handler", ERR_warning, 0,
                   "*** GCH checking was invoked by module $s routine $s ***", module, routine);
    return passed;
}

bool GCH_run_assert(const char* module, const char* routine, const std::function<bool(vector*)>& check,
                    vector* result)
{
    vector local{};
    vector* where = result == nullptr ? &local : result;
    *where = null_vector;
    return GCH_assert_handler(module, routine, [&] { return check(where); });
}

void GCH_clear_depth(int thread)
{
    if (thread >= PTH_thread_count) return;
    for (int t = thread < 0 ? 0 : thread; t < (thread < 0 ? PTH_thread_count : thread + 1); ++t) checks[t].depth = 0;
}

void GCH_clear_guards(int thread)
{
    if (thread >= PTH_thread_count) return;
    for (int t = thread < 0 ? 0 : thread; t < (thread < 0 ? PTH_thread_count : thread + 1); ++t)
        std::memset(checks[t].guard, 0, sizeof checks[t].guard);
}

int GCH_check_depth() { return own().depth; }

int GCH_check_level()
{
    const thread_checks& state = own();
    return state.depth > 0 ? state.level[state.depth - 1] : GCH_level_assert;
}

bool GCH_guard_is_set(int guard) { return guard >= 1 && guard <= GCH_guard_count && own().guard[guard - 1]; }

GCH_level_scope::GCH_level_scope(int level) : thread_(PTH_self()), pushed_(false)
{
    thread_checks& state = checks[thread_];
    if (state.depth >= GCH_max_depth) return;
    state.level[state.depth] = level;
    ++state.depth;
    pushed_ = true;
}

GCH_level_scope::~GCH_level_scope()
{
    thread_checks& state = checks[thread_];
    if (pushed_ && state.depth > 0) --state.depth;
}

GCH_guard_scope::GCH_guard_scope(int guard) : guard_(guard)
{
    if (guard_ >= 1 && guard_ <= GCH_guard_count) own().guard[guard_ - 1] = true;
}

GCH_guard_scope::~GCH_guard_scope()
{
    if (guard_ >= 1 && guard_ <= GCH_guard_count) own().guard[guard_ - 1] = false;
}

void GCH_init_threads()
{
    for (int t = 1; t <= PTH_worker_count && t < PTH_thread_count; ++t) {
        GCH_clear_depth(t);
        GCH_clear_guards(t);
    }
}
