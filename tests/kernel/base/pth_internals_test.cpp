// Kernel thread indices, workers and numbered locks.
#include "kernel/base/err.h"
#include "kernel/base/pth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

std::string printed;
void collect(const char* line)
{
    printed += line;
}

class PthThreads : public testing::Test {
protected:
    void SetUp() override
    {
        ERR_init();
        ERR_empty_handler_stack();
        ERR_set_printing(1);
        ERR_diagnostics_switch(1);
        ERR_set_repeat_limit(0);
        ERR_set_message_limit(0);  // earlier tests may have used up the 1000
        UTL_set_output_hook(collect);
        printed.clear();
        PTH__init_threads();
        PTH__init_locks(1);
    }
    void TearDown() override
    {
        PTH__stop_threads(2);
        PTH__init_locks(2);
        PTH_multiprocessing_available = false;
        PTH_worker_count = 0;
        ERR_set_printing(0);
        ERR_diagnostics_switch(0);
        UTL_set_output_hook(nullptr);
        ERR_init();
    }

    static bool printed_has(const char* text) { return printed.find(text) != std::string::npos; }
};

std::atomic<int> task_runs{0};
void count_run(void*)
{
    ++task_runs;
}

TEST_F(PthThreads, WithoutWorkersNothingRunsAndTheIndexIsZero)
{
    task_runs = 0;
    PTH_create_multiple(count_run, nullptr, nullptr);
    EXPECT_EQ(task_runs, 0);
    EXPECT_TRUE(printed_has("Multiprocessing not available"));
    EXPECT_EQ(PTH_self(), 0);
    int other_index = -1;
    std::thread([&] { other_index = PTH_self(); }).join();
    EXPECT_EQ(other_index, 0);
}

TEST_F(PthThreads, LockTakenTwiceIsFreedByTwoFrees)
{
    EXPECT_STREQ(PTH_lock_name(5), "BOO_tol_edge_data");
    EXPECT_STREQ(PTH_lock_name(47), "UTL_print");
    PTH_get_lock(5, "TST", "twice", -1);
    PTH_get_lock(5, "TST", "twice", -1);
    EXPECT_EQ(PTH_lock_owner(5), 0);
    PTH_free_lock(5);
    EXPECT_EQ(PTH_lock_owner(5), 0) << "one take is left";
    PTH_free_lock(5);
    EXPECT_EQ(PTH_lock_owner(5), PTH_lock_free_owner);
    EXPECT_FALSE(printed_has("is unlocked"));
    PTH_free_lock(5);
    EXPECT_TRUE(printed_has("Lock 5 is unlocked"));

    // Another thread can take it now, which a lock left entered would block.
    std::thread([] {
        PTH_get_lock(5, "TST", "other", -1);
        PTH_free_lock(5);
    }).join();
    EXPECT_EQ(PTH_lock_owner(5), PTH_lock_free_owner);
}

TEST_F(PthThreads, FreeingAnotherThreadsLockIsRefused)
{
    std::atomic<bool> taken{false};
    std::atomic<bool> may_free{false};
    std::thread holder([&] {
        PTH_get_lock(6, "TST", "holder", -1);
        taken = true;
        while (!may_free) std::this_thread::yield();
        PTH_free_lock(6);
    });
    while (!taken) std::this_thread::yield();
    PTH_free_lock(6);
    EXPECT_TRUE(printed_has("Lock 6 is held by another thread"));
    may_free = true;
    holder.join();
    EXPECT_EQ(PTH_lock_owner(6), PTH_lock_free_owner);
}

void routine_a() {}

TEST_F(PthThreads, RoutineRegistryKeepsOneEntryAndRefusesTheSixtyFirst)
{
    PTH_register_prestartroutine(routine_a);
    PTH_register_prestartroutine(routine_a);
    EXPECT_FALSE(printed_has("Too many"));
    // 59 more distinct routines fill the registry; the next is refused.
    static void (*const distinct[])() = {
#define R(n) [] {}
        R(0), R(1), R(2), R(3), R(4), R(5), R(6), R(7), R(8), R(9), R(10), R(11), R(12), R(13), R(14),
        R(15), R(16), R(17), R(18), R(19), R(20), R(21), R(22), R(23), R(24), R(25), R(26), R(27),
        R(28), R(29), R(30), R(31), R(32), R(33), R(34), R(35), R(36), R(37), R(38), R(39), R(40),
        R(41), R(42), R(43), R(44), R(45), R(46), R(47), R(48), R(49), R(50), R(51), R(52), R(53),
        R(54), R(55), R(56), R(57), R(58), R(59),
#undef R
    };
    for (int i = 0; i < 59; ++i) PTH_register_prestartroutine(distinct[i]);
    EXPECT_FALSE(printed_has("Too many"));
    PTH_register_prestartroutine(distinct[59]);
    EXPECT_TRUE(printed_has("Too many functions already registered"));
}

std::atomic<int> seen_indices{0};
void note_index_and_fail_on_three(void*)
{
    const int self = PTH_self();
    seen_indices |= 1 << self;
    PTH_get_lock(PTH_lock_DS, "TST", "worker_task", -1);
    if (self == 3) ERR_report("TST", "TST_FILE", "worker_task", ERR_severe, 77, "worker fails");
    PTH_free_lock(PTH_lock_DS);
}

std::atomic<int> failed_worker{0};
void note_failure(void*, int thread)
{
    failed_worker = thread;
}

TEST_F(PthThreads, FailureOnAWorkerIsReportedAgainOnTheCallingThread)
{
    PTH_register_prestartroutine(ERR__reset_worker_state);
    PTH_register_finalroutine(ERR_clear_pending);
    PTH_multiprocessing_available = true;
    PTH_worker_count = 4;
    seen_indices = 0;
    failed_worker = 0;
    ERR_record failure;
    ERR_protect([] { PTH_create_multiple(note_index_and_fail_on_three, nullptr, note_failure); },
                [&](const ERR_record& r) { failure = r; });
    EXPECT_EQ(seen_indices, 0b11110) << "workers 1 to 4 ran with their own index";
    EXPECT_EQ(failed_worker, 3);
    EXPECT_EQ(failure.code, 77);
    EXPECT_STREQ(failure.routine, "worker_task");
    EXPECT_EQ(PTH_lock_owner(PTH_lock_DS), PTH_lock_free_owner) << "the failing worker's lock is released";
    EXPECT_FALSE(PTH_thread_system_running);
    EXPECT_EQ(PTH_self(), 0);
}

void pth_test_no_task(void*) {}

TEST_F(PthThreads, StatisticsArePrintedAfterATaskOnlyWhenAskedFor)
{
    PTH_register_prestartroutine(ERR__reset_worker_state);
    PTH_multiprocessing_available = true;
    PTH_worker_count = 2;
    for (const bool statistics : {false, true}) {
        SCOPED_TRACE(statistics);
        printed.clear();
        PTH_statistics = statistics;
        PTH_create_multiple(pth_test_no_task, nullptr, nullptr);
        // Nothing counts into the counters, so no lock has a line.
        EXPECT_EQ(printed, statistics ? "PTH_self() calls: 0\n" : "");
    }
    PTH_statistics = false;
}

// Workers left waiting for tasks (no stop of the thread system) do not keep
// the process from exiting: they are ended before their table goes.
TEST(PthExit, AProcessWithWorkersStillWaitingExits)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            PTH__init_threads();
            PTH__init_locks(1);
            PTH_multiprocessing_available = true;
            PTH_worker_count = 2;
            task_runs = 0;
            PTH_create_multiple(count_run, nullptr, nullptr);
            std::exit(task_runs == 2 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
