// Session start and stop: the order of the module starts and stops, a start
// that fails, the codes of the session functions, and memory over many
// sessions.
//
// Each test needs a process without a session (ctest runs every test in a
// process of its own); a test finding the frustrum already started by
// another suite's fixture skips itself.
#include "kernel/data/ds.h"
#include "kernel/data/ds_traverse.h"
#include "kernel/base/err.h"
#include "kernel/interface/gm_session.h"
#include "kernel/interface/gmu.h"
#include "kernel/interface/init.h"
#include "kernel/interface/stamod.h"
#include "kernel/model/eul.h"
#include "kernel/transfer/ds.h"
#include "kernel/base/pth.h"
#include "kernel/base/utl.h"
#include "kernel/geometry/qcs.h"
#include "kernel/intersect/iss_approx.h"
#include "kernel/maths/gds.h"
#include "frustrum/fru.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

struct call {
    int position;
    int action;
    bool operator==(const call&) const = default;
};

std::vector<call> calls;
int depth = 0;
INIT_module saved[INIT_module_count];
int failing_position = -1;
bool failing_by_unwinding = false;
int user_field_seen = -1;

template <int Position>
int spy(int action)
{
    if (depth == 0) calls.push_back({Position, action});
    if (action == INIT_start && Position == failing_position) {
        if (failing_by_unwinding) {
            ERR_report("TST", "TST_SPY", "spy", ERR_severe, 7, "start made to fail");
        }
        return INIT_failed;
    }
    if (action == INIT_start && Position == INIT_module_count - 1) user_field_seen = DS_user_field_length();
    ++depth;
    const int answer = saved[Position].start(action);
    --depth;
    return answer;
}

template <std::size_t... I>
void install_spies(std::index_sequence<I...>)
{
    auto modules = INIT_modules();
    ((modules[I].start = &spy<static_cast<int>(I)>), ...);
}

int position_of(const char* name)
{
    auto modules = INIT_modules();
    for (int i = 0; i < INIT_module_count; ++i) {
        if (std::strcmp(modules[i].name, name) == 0) return i;
    }
    return -1;
}

class SessionStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (FRU__started()) GTEST_SKIP() << "another suite's session runs in this process";
        ERR_set_printing(0);
        auto modules = INIT_modules();
        for (int i = 0; i < INIT_module_count; ++i) saved[i] = modules[i];
        calls.clear();
        depth = 0;
        failing_position = -1;
        failing_by_unwinding = false;
        user_field_seen = -1;
    }

    void TearDown() override
    {
        if (FRU__started() && GMU_modeller_started()) GM_session_stop();
        auto modules = INIT_modules();
        for (int i = 0; i < INIT_module_count; ++i) modules[i] = saved[i];
    }

    // Watches every start routine.
    static void watch_starts() { install_spies(std::make_index_sequence<INIT_module_count>{}); }

    static std::vector<call> in_order(int action)
    {
        std::vector<call> expected;
        for (int i = 0; i < INIT_module_count; ++i) expected.push_back({i, action});
        return expected;
    }

    // The starts of the session start before the modules' own: the
    // frustrum's through KIU, then the data structure.
    static std::vector<call> first_starts() { return {{INIT_KIU, INIT_start}, {INIT_DS, INIT_start}}; }

    // The calls of the session stop: the KIU stop of the stop steps, then
    // every module in the start order.
    static std::vector<call> stop_calls()
    {
        std::vector<call> expected{{INIT_KIU, INIT_stop}};
        for (const call& c : in_order(INIT_stop)) expected.push_back(c);
        return expected;
    }

    static void expect_no_session_left()
    {
        EXPECT_FALSE(GMU_modeller_started());
        EXPECT_FALSE(DS_is_started());
        EXPECT_FALSE(FRU__started()) << "every frustrum start is stopped";
        EXPECT_EQ(DS__HA_obtained_bytes(), 0) << "every hunk goes back to the frustrum";
        EXPECT_EQ(KIU_routine_top, nullptr);
    }

    // Starts and stops a session.
    static void start_and_stop(int user_field = 0)
    {
        GM_session_start_options options;
        options.user_field_size = user_field;
        EXPECT_EQ(GM_session_start(&options), 0);
        EXPECT_EQ(GM_session_stop(), 0);
    }
};

TEST_F(SessionStart, StartsForRealAndStopsAgain)
{
    GM_session_start_options options;
    ASSERT_EQ(GM_session_start(&options), 0);
    EXPECT_TRUE(GMU_modeller_started());
    EXPECT_TRUE(DS_is_started());
    EXPECT_TRUE(GMU_arg_checking);
    EXPECT_TRUE(GMU_call_gate);
    EXPECT_NE(DS_node_of_tag(1), nullptr) << "the WORLD of the session";
    EXPECT_EQ(DS_roll_data()->binary_text, 1);
    EXPECT_EQ(DS_roll_data()->snapshot_binary_text, 4);
    EXPECT_EQ(KIU_last_failure().ifail, -1);

    EXPECT_EQ(GM_session_start(&options), KI_modeller_not_stopped);
    EXPECT_TRUE(GMU_modeller_started()) << "the running session is left alone";

    EXPECT_EQ(GM_session_stop(), 0);
    expect_no_session_left();
    EXPECT_EQ(GM_session_stop(), GM_ERROR_modeller_not_started);
}

TEST_F(SessionStart, StartsEveryModuleInOrderAndStopsThemInTheSameOrder)
{
    watch_starts();
    start_and_stop();
    std::vector<call> expected = first_starts();
    for (const call& c : in_order(INIT_start)) expected.push_back(c);
    for (const call& c : stop_calls()) expected.push_back(c);
    EXPECT_EQ(calls, expected);
    expect_no_session_left();
}

TEST_F(SessionStart, AFailedModuleStartStopsTheStartedModulesAndLeavesNoSession)
{
    struct failure_case {
        const char* name;
        const char* module;
        bool unwinding;
    };
    const failure_case cases[] = {
        {"the first module answers 3", "ALL_init", false},
        {"a module after the data structure answers 3", "MAT_init", false},
        {"a module after the data structure unwinds", "REL_init", true},
        {"the last module answers 3", "UTL_init", false},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.clear();
        watch_starts();
        failing_position = position_of(c.module);
        failing_by_unwinding = c.unwinding;
        GM_session_start_options options;
        EXPECT_EQ(GM_session_start(&options), GM_ERROR_fatal_error);
        EXPECT_STREQ(INIT_failed_module(), c.module);

        std::vector<call> expected = first_starts();
        for (int i = 0; i <= failing_position; ++i) expected.push_back({i, INIT_start});
        for (const call& s : stop_calls()) expected.push_back(s);
        EXPECT_EQ(calls, expected);
        expect_no_session_left();
        GM_ERROR_sf error{};
        ASSERT_TRUE(GMU_ask_last_error(&error));
        EXPECT_EQ(error.severity, GM_ERROR_serious);
    }
}

TEST_F(SessionStart, CodesOfTheSessionFunctions)
{
    struct code_case {
        const char* name;
        GM_ERROR_code_t (*run)();
        GM_ERROR_code_t expected;
    };
    const code_case cases[] = {
        {"stopping without a start", [] { return GM_session_stop(); }, GM_ERROR_modeller_not_started},
        {"options version 2 starts nothing",
         [] {
             GM_session_start_options options;
             options.o_t_version = 2;
             return GM_session_start(&options);
         },
         GM_ERROR_o_t_version_unknown},
        {"user field of 17 words",
         [] {
             GM_session_start_options options;
             options.user_field_size = 17;
             return GM_session_start(&options);
         },
         KI_bad_user_field_size},
        {"user field of -1 words",
         [] {
             GM_session_start_options options;
             options.user_field_size = -1;
             return GM_session_start(&options);
         },
         KI_bad_user_field_size},
        {"a journal name with a line feed",
         [] {
             GM_session_start_options options;
             options.journal_file = "jou\nrnal";
             return GM_session_start(&options);
         },
         GM_ERROR_bad_filename},
        {"starting while a session runs",
         [] {
             GMU_set_modeller_started(true);
             GM_session_start_options options;
             const GM_ERROR_code_t code = GM_session_start(&options);
             EXPECT_TRUE(GMU_modeller_started()) << "the running session is left alone";
             GMU_set_modeller_started(false);
             return code;
         },
         KI_modeller_not_stopped},
        {"starting inside an older-interface routine",
         [] {
             KIU_routine_record outer{nullptr, "STOMOD", 1};
             KIU_routine_top = &outer;
             const int journal = 0, length = 0, user_field = 0;
             int world = -1, version = -1, ifail = 0;
             STAMOD(&journal, &length, "", &user_field, &world, &version, &ifail);
             EXPECT_EQ(KIU_routine_top, &outer);
             KIU_routine_top = nullptr;
             EXPECT_EQ(world, 0) << "outputs are cleared after a failure";
             EXPECT_EQ(version, 0);
             return ifail;
         },
         KI_recursive_call},
        {"a part receive after the session stopped",
         [] {
             int n_parts = -1;
             int* parts = nullptr;
             return GM_PART_receive("key", GM_PART_receive_options{}, &n_parts, &parts);
         },
         GM_ERROR_modeller_not_started},
    };
    for (const code_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.run(), c.expected);
        expect_no_session_left();
    }
}

TEST_F(SessionStart, AHundredSessionsGiveBackEveryByte)
{
    watch_starts();
    for (int cycle = 0; cycle < 100; ++cycle) {
        SCOPED_TRACE(cycle);
        start_and_stop(cycle % 17);
        expect_no_session_left();
        if (HasFailure()) break;
    }
}

TEST_F(SessionStart, EverySessionSetsItsOwnUserFieldLength)
{
    watch_starts();
    start_and_stop(16);
    EXPECT_EQ(user_field_seen, 16);
    start_and_stop(0);
    EXPECT_EQ(user_field_seen, 0) << "no length survives from the session before";
}

void session_test_no_task(void*) {}

// What workers leave pending (an interrupt noted by a failing worker, or
// one asked for while they ran) is dropped once they have all finished:
// the failure itself is reported again on the calling thread.
TEST_F(SessionStart, NothingIsPendingAfterTheWorkersOfATaskFinish)
{
    GM_session_start_options options;
    ASSERT_EQ(GM_session_start(&options), 0);
    PTH_multiprocessing_available = true;
    PTH_worker_count = 1;
    ERR_request_interrupt();
    PTH_create_multiple(session_test_no_task, nullptr, nullptr);
    const bool pending = ERR_interrupt_pending();
    ERR_clear_pending();
    PTH_multiprocessing_available = false;
    PTH_worker_count = 0;
    EXPECT_FALSE(pending);
    EXPECT_EQ(GM_session_stop(), 0);
}

// A session starts the Euler module afresh: a switch turned off in an
// earlier session (as a registration of attribute callbacks turns it) is on
// again, so a face dying in a split hands its tag to its descendant.
TEST_F(SessionStart, EverySessionStartsKeepingTagsAcrossSplits)
{
    GM_session_start_options options;
    ASSERT_EQ(GM_session_start(&options), 0);
    EUL_set_tag_keeping(false);
    ASSERT_EQ(GM_session_stop(), 0);

    ASSERT_EQ(GM_session_start(&options), 0);
    node* old_face = DS_alloc_node(FACE_nt, 0, DS_permanent, nullptr);
    node* new_face = DS_alloc_node(FACE_nt, 0, DS_permanent, nullptr);
    const int old_tag = DS_tag_of_node(old_face);
    EUL_start_tag_keeping();
    EUL_note_split(new_face, old_face);
    EUL_hand_over_tag(old_face);
    EUL_stop_tag_keeping();
    EXPECT_EQ(DS_tag_of_node(new_face), old_tag);
    EXPECT_EQ(GM_session_stop(), 0);
}

std::string session_test_printed;
void session_test_collect(const char* line) { session_test_printed += line; }

// The node store's usage counters and ephemeral-type counters are printed
// after a task on the workers only while the thread statistics are on.
TEST_F(SessionStart, NodeTypeUsageIsPrintedAfterATaskOnlyWithStatisticsOn)
{
    GM_session_start_options options;
    ASSERT_EQ(GM_session_start(&options), 0);
    const UTL_line_fn saved = UTL_ask_output_hook();
    UTL_set_output_hook(session_test_collect);
    PTH_multiprocessing_available = true;
    PTH_worker_count = 1;
    std::string with, without;
    for (const bool statistics : {false, true}) {
        session_test_printed.clear();
        PTH_statistics = statistics;
        PTH_create_multiple(session_test_no_task, nullptr, nullptr);
        (statistics ? with : without) = session_test_printed;
    }
    PTH_statistics = false;
    PTH_multiprocessing_available = false;
    PTH_worker_count = 0;
    UTL_set_output_hook(saved);
    EXPECT_EQ(without.find("DS-US-STATS"), std::string::npos);
    EXPECT_NE(with.find("DS-US-STATS node  12 perm     0 temp     0 swap     0 BODY\n"), std::string::npos) << with;
    EXPECT_EQ(with.find("eph: "), std::string::npos) << "no ephemeral type was counted";
    EXPECT_EQ(GM_session_stop(), 0);
}

// A binary transmit cut short leaves its channel open, holding a buffer of
// the frustrum and a half-written file. The session's stop discards the
// file and gives the buffer back.
TEST_F(SessionStart, AStopClosesABinaryTransmitLeftOpen)
{
    int status = 0;
    long long blocks_before = 0;
    FRU_blocks_out(&blocks_before, &status);
    GM_session_start_options options;
    ASSERT_EQ(GM_session_start(&options), 0);
    DS__open_xmt_bin("left_open", 9, DS_xmt_type_part);
    for (int i = 0; i < 10; ++i) DS__op_int_bin(i, false);
    EXPECT_EQ(GM_session_stop(), 0);
    long long blocks_after = 0;
    FRU_blocks_out(&blocks_after, &status);
    EXPECT_EQ(blocks_after, blocks_before) << "the channel's buffer went back to the frustrum";
    EXPECT_FALSE(std::filesystem::exists("left_open.xmt_bin")) << "the cut-short file is discarded";
    std::filesystem::remove("left_open.xmt_bin");

    ASSERT_EQ(GM_session_start(&options), 0);
    EXPECT_EQ(GM_session_stop(), 0);
    expect_no_session_left();
}

// A receive started and never ended holds an index table, its file and a
// buffer of the frustrum. The stop abandons it, so the next session's
// receive starts clean instead of throwing away a table that went with
// the last session's memory, and every block goes back.
TEST_F(SessionStart, AStopAbandonsAReceiveLeftUnfinished)
{
    const struct {
        const char* file;
        int format;
    } cases[] = {
        {"unfinished.xmt_txt", DS_xmt_format_text},
        {"unfinished.xmt_bin", DS_xmt_format_binary},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const int length = static_cast<int>(std::strlen(c.file));
        int status = 0;
        long long blocks_before = 0;
        FRU_blocks_out(&blocks_before, &status);
        GM_session_start_options options;
        ASSERT_EQ(GM_session_start(&options), 0);
        node* point = DS_alloc_node(POINT_nt, 0, DS_permanent, nullptr);
        ASSERT_TRUE(DS_transmit(nullptr, point, "unfinished", "unfinished", 10, DS_xmt_type_part, c.format, false,
                                nullptr, nullptr, false, 0));
        char* comment = DS_receive_start(c.file, length, DS_xmt_type_part, c.format, false);
        ASSERT_NE(comment, nullptr);
        DS_free(comment);
        ASSERT_TRUE(DS__rcv_in_progress());
        EXPECT_EQ(GM_session_stop(), 0);
        EXPECT_FALSE(DS__rcv_in_progress()) << "the stop abandoned the receive";
        long long blocks_after = 0;
        FRU_blocks_out(&blocks_after, &status);
        EXPECT_EQ(blocks_after, blocks_before) << "the channel's buffer went back to the frustrum";

        ASSERT_EQ(GM_session_start(&options), 0);
        comment = DS_receive_start(c.file, length, DS_xmt_type_part, c.format, false);
        ASSERT_NE(comment, nullptr);
        EXPECT_STREQ(comment, "unfinished");
        DS_free(comment);
        EXPECT_NE(DS_receive_continue(nullptr, nullptr, nullptr), nullptr);
        DS_receive_end(false);
        EXPECT_EQ(GM_session_stop(), 0);
        expect_no_session_left();
        std::filesystem::remove(c.file);
    }
}

TEST_F(SessionStart, ANewSessionFindsEveryTraversalBitFree)
{
    GM_session_start_options options;
    ASSERT_EQ(GM_session_start(&options), 0);
    ASSERT_EQ(DS_traverse_start(), 0);
    ASSERT_EQ(DS_traverse_start(), 1);  // two bits left claimed by the session
    EXPECT_EQ(GM_session_stop(), 0);
    ASSERT_EQ(GM_session_start(&options), 0);
    EXPECT_EQ(DS_traverse_depth(), -1);
    EXPECT_EQ(DS_traverse_start(), 0) << "the lowest bit is free again";
    DS_traverse_end();
    EXPECT_EQ(GM_session_stop(), 0);
}

// A failed transmit leaves its state for its caller to read; the next
// session's node store starts from state 0, so no code of the last
// session's failure is read as this one's.
TEST_F(SessionStart, ANewSessionReadsNoTransmitStateOfTheLast)
{
    GM_session_start_options options;
    ASSERT_EQ(GM_session_start(&options), 0);
    const char name[] = "unregistered";
    EXPECT_FALSE(DS_transmit(nullptr, DS_node_of_tag(1), "", name, static_cast<int>(sizeof name - 1),
                             DS_xmt_type_part, DS_xmt_format_applio, false, nullptr, nullptr, false, 0));
    EXPECT_EQ(DS_state(), 22) << "application I/O asked for but not registered";
    EXPECT_EQ(GM_session_stop(), 0);
    ASSERT_EQ(GM_session_start(&options), 0);
    EXPECT_EQ(DS_state(), 0);
    EXPECT_EQ(GM_session_stop(), 0);
}


// A segment pair whose first segment has more vertices than the
// approximation's static buffers hold, so that its buffers are blocks.
struct session_test_large_pair {
    ISS_vrtx interior[40];
    ISS_vrtx plain;
    ISS_sgmnt sgmnt[2]{};
    ISS_sgmnt_pair pair{};
    session_test_large_pair()
    {
        for (int i = 0; i < 40; ++i) {
            ISS__fresh_vrtx(&interior[i]);
            interior[i].u = interior[i].v = i + 1.0;
            interior[i].next = i + 1 < 40 ? &interior[i + 1] : nullptr;
        }
        ISS__fresh_vrtx(&plain);
        sgmnt[0].interior = &interior[0];
        sgmnt[1].interior = &plain;
        pair.sgmnt[0] = &sgmnt[0];
        pair.sgmnt[1] = &sgmnt[1];
    }
};

// What one task on worker 1 was handed, and the task's own part.
struct session_test_worker_buffers {
    session_test_large_pair large;
    ISS_approx_buffers first{};
    ISS_approx_buffers second{};
    int task = 0;
};

void session_test_take_buffers(void* data)
{
    auto* w = static_cast<session_test_worker_buffers*>(data);
    ISS_approx_buffers& taken = w->task++ == 0 ? w->first : w->second;
    if (ISS__approx_buffers(&taken, &w->large.pair, 2) != 1) return;
    if (&taken == &w->first) return;  // kept by the worker's slot
    ISS__approx_buffers(&taken, nullptr, 1);
    if (w->first.knots != w->second.knots) {
        DS_free(w->first.knots);
        DS_free(w->first.polygon[0]);
        DS_free(w->first.polygon[1]);
    }
}

// The intersector's pre-start empties the approximation buffers of every
// worker slot before a task runs: a worker's next task allocates its own
// blocks rather than take the ones its slot held from the task before (in
// a later session, blocks of memory already given back).
TEST_F(SessionStart, EveryTaskStartsWithTheWorkersApproximationBuffersEmpty)
{
    GM_session_start_options options;
    ASSERT_EQ(GM_session_start(&options), 0);
    PTH_multiprocessing_available = true;
    PTH_worker_count = 1;
    session_test_worker_buffers w;
    PTH_create_multiple(session_test_take_buffers, &w, nullptr);
    PTH_create_multiple(session_test_take_buffers, &w, nullptr);
    PTH_multiprocessing_available = false;
    PTH_worker_count = 0;
    EXPECT_EQ(w.task, 2);
    ASSERT_NE(w.first.knots, nullptr);
    ASSERT_NE(w.second.knots, nullptr);
    EXPECT_NE(w.first.knots, w.second.knots) << "the second task was handed the first task's blocks";
    EXPECT_NE(w.first.polygon[0], w.second.polygon[0]);
    EXPECT_EQ(GM_session_stop(), 0);
}

void session_test_raise_memory_event(void*) { UTL_memory_event(UTL_memory_reorganised); }

// The loop test's cached point on a B-surface names nodes by address: a
// release of memory raised on a worker (a worker freeing the last node of
// a hunk) clears the application thread's slot as one raised on that thread
// does.
TEST_F(SessionStart, AMemoryEventOnAWorkerClearsTheLoopTestsMainPointCache)
{
    GM_session_start_options options;
    ASSERT_EQ(GM_session_start(&options), 0);
    const double vertices[] = {0, 0, 1, 0, 1, 1, 3, 0, 1, 3, 1, 1};
    const double uk[] = {0, 3}, vk[] = {0, 1};
    const int um[] = {2, 2}, vm[] = {2, 2};
    node* surface = reinterpret_cast<node*>(GDS_create_b_surface_of_data(
        1, 1, 2, 2, vertices, 2, 2, uk, vk, um, vm, false, false, false, false, false, 3, '+', DS_temporary));
    const double line[] = {0, 0.5, 1, 3, 0.5, 1};
    const double knots[] = {0, 3};
    const int mults[] = {2, 2};
    node* curve = reinterpret_cast<node*>(
        GDS_create_b_curve(3, 1, 2, line, 2, knots, mults, false, false, false, DS_temporary));
    cvec point{curve, {1.5, 0.5, 1}, 1.5};
    svec on_surface{};
    ASSERT_EQ(QCS_svec_from_cvec(&on_surface, surface, &point), 0);
    ASSERT_EQ(QCS__svec_cache_slot(0).result.surface, surface) << "the point is cached in slot 0";

    PTH_multiprocessing_available = true;
    PTH_worker_count = 1;
    PTH_create_multiple(session_test_raise_memory_event, nullptr, nullptr);
    PTH_multiprocessing_available = false;
    PTH_worker_count = 0;
    const QCS_svec_cache_t slot = QCS__svec_cache_slot(0);
    EXPECT_EQ(slot.result.surface, nullptr);
    EXPECT_EQ(slot.point.curve, nullptr);
    EXPECT_EQ(slot.surface_type, 1);
    EXPECT_EQ(slot.curve_type, 1);
    EXPECT_EQ(GM_session_stop(), 0);
}

}  // namespace
