// Logging, the change chains, roll-file rollback, the mark system and the
// rollback consistency check.

#include "tests/kernel/data/node_store_fixture.h"
#include "tests/kernel/data/mark_records.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "kernel/base/null_values.h"
#include "kernel/base/pth.h"
#include "kernel/base/utl.h"
#include "kernel/data/ds_pmark_holders.h"
#include "kernel/model/gmf.h"
#include "kernel/model/mod.h"

namespace {

// The rollback file is made in the current directory: each test gets one.
class Rollback : public NodeStoreInItsOwnFolder {
protected:

    static FACE_s* face_of(node* n) { return reinterpret_cast<FACE_s*>(n); }
    static void set_tolerance(node* n, double t)
    {
        DS_log_if_old(n);
        face_of(n)->tolerance = t;
    }
};

TEST_F(Rollback, without_a_mark_nothing_is_logged)
{
    node* face = permanent(FACE_nt);
    EXPECT_EQ(kind_of(face), DS_kind_new);
    EXPECT_EQ(DS_change_count(), NULL_INT);
    set_tolerance(face, 1e-5);
    EXPECT_EQ(DS__pm_live(DS_copy_chain), 0);
}

TEST_F(Rollback, a_node_changed_after_a_mark_is_told_from_an_unchanged_one)
{
    node* changed = permanent(FACE_nt);
    node* unchanged = permanent(FACE_nt);
    ASSERT_NE(DS_roll_on(0x100000), NULL_INT);
    int mark = NULL_INT;
    ASSERT_EQ(DS_roll_mark(&mark), 0);
    EXPECT_EQ(kind_of(changed), DS_kind_old);
    set_tolerance(changed, 1e-4);
    set_tolerance(changed, 2e-4);  // the second write finds kind 2 and logs nothing
    EXPECT_EQ(kind_of(changed), DS_kind_mod);
    EXPECT_EQ(kind_of(unchanged), DS_kind_old);
    EXPECT_EQ(DS__pm_live(DS_copy_chain), 1) << "one copy however often the node is written";
    DS_node_header* copy = DS__header_of(changed)->chain;
    EXPECT_EQ(DS_header_kind(*copy), DS_kind_copy);
    EXPECT_EQ(copy->ring, DS__header_of(changed));
    EXPECT_EQ(reinterpret_cast<FACE_s*>(copy + 1)->tolerance, NULL_DOUBLE) << "the copy holds the state at the mark";
    node* fresh = permanent(FACE_nt);
    DS__log(fresh);
    EXPECT_EQ(kind_of(fresh), DS_kind_new) << "a node made after the mark is not logged";
    // The logging of `changed`, the allocation of `fresh`, and the logging of
    // the tag table's root and leaf that its tag changes.
    EXPECT_EQ(DS_change_count(), 4);
    EXPECT_TRUE(DS_check(2));
    DS_roll_off();
}

TEST_F(Rollback, roll_file_round_trip)
{
    ASSERT_EQ(DS_roll_on(0xFFFFF), NULL_INT);
    EXPECT_EQ(DS_state(), 12);
    ASSERT_EQ(DS_roll_on(0x100000), 0x100000);
    node* a = permanent(FACE_nt);
    node* b = permanent(FACE_nt);
    set_tolerance(a, 1.0);
    int m0 = NULL_INT, m1 = NULL_INT;
    ASSERT_EQ(DS_roll_mark(&m0), 0);
    EXPECT_TRUE(DS_at_roll_mark());
    // Changes between the two marks.
    set_tolerance(a, 2.0);
    const int tag_b = DS_tag_of_node(b);
    DS_free(b);
    EXPECT_EQ(kind_of(b), DS_kind_deleted);
    node* c = permanent(FACE_nt);
    const int tag_c = DS_tag_of_node(c);
    ASSERT_EQ(DS_roll_mark(&m1), 0);
    EXPECT_TRUE(DS_roll_mark_valid(m1));
    // Changes after the second mark.
    set_tolerance(a, 3.0);
    node* d = permanent(FACE_nt);
    const int tag_d = DS_tag_of_node(d);
    EXPECT_TRUE(DS_check(2));

    ASSERT_TRUE(DS_roll_to_mark(m0));
    EXPECT_EQ(face_of(a)->tolerance, 1.0);
    EXPECT_EQ(DS_node_of_tag(tag_b), b) << "the deleted node is back under its tag";
    EXPECT_EQ(kind_of(b), DS_kind_old);
    EXPECT_EQ(DS_node_of_tag(tag_c), nullptr);
    EXPECT_EQ(DS_node_of_tag(tag_d), nullptr);
    EXPECT_GT(DS_tag_of_node(permanent(FACE_nt)), tag_d) << "tags are never issued twice";
    EXPECT_TRUE(DS_check(2)) << "the rollback check is clean after the roll";
    EXPECT_TRUE(DS_roll_off());
    EXPECT_EQ(kind_of(a), DS_kind_new) << "rollback off makes every frame new";
    EXPECT_TRUE(DS_check(2));
}


TEST_F(Rollback, marks_round_trip_back_and_forward)
{
    mark_records::start();
    DS_mark_start(true);
    node* a = permanent(FACE_nt);
    set_tolerance(a, 1.0);
    EXPECT_EQ(DS_mark_create(), 1);
    EXPECT_TRUE(mark_records::records.empty()) << "the first mark writes no record";
    set_tolerance(a, 2.0);
    node* b = permanent(FACE_nt);
    const int tag_b = DS_tag_of_node(b);
    EXPECT_EQ(DS_mark_create(), 2);
    EXPECT_EQ(mark_records::records.count(2), 1u);
    set_tolerance(a, 5.0);  // undone by going to the current mark

    EXPECT_EQ(DS_mark_goto(2), 0);
    EXPECT_EQ(face_of(a)->tolerance, 2.0);
    EXPECT_EQ(DS_mark_goto(1), 0);
    EXPECT_EQ(face_of(a)->tolerance, 1.0);
    EXPECT_EQ(DS_node_of_tag(tag_b), nullptr);
    EXPECT_TRUE(DS_check(2));
    EXPECT_EQ(DS_mark_goto(2), 0) << "roll forward is on";
    EXPECT_EQ(face_of(a)->tolerance, 2.0);
    EXPECT_EQ(DS_node_of_tag(tag_b), b);
    EXPECT_TRUE(DS_check(2));
    EXPECT_EQ(DS_mark_goto(99), 1);
    EXPECT_EQ(DS_mark_stop(), 1);
    EXPECT_TRUE(mark_records::records.empty()) << "stopping deletes every mark";
    GMF_mark_init(1);
}

int ds_roll_test_failing_check(int, char* exists)
{
    *exists = 0;
    return 1;  // the application cannot tell
}

long long ds_roll_test_blocks_out()
{
    long long blocks = -1;
    int status = -1;
    FRU_blocks_out(&blocks, &status);
    return blocks;
}

// Stopping the mark system while the application's mark functions fail (no
// functions registered, or a check that fails) ends with the warning and
// the result 0, and every mark header goes all the same: none is left out
// of the frustrum, and the next start begins with an empty list.
TEST_F(Rollback, stopping_the_marks_while_the_application_fails_frees_every_header)
{
    struct Case {
        const char* what;
        bool registered;
        int marks;
    } const cases[] = {
        {"no mark functions, one mark", false, 1},
        {"a failing check, three marks", true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mark_records::records.clear();
        GMF_mark_init(1);
        if (c.registered)
            GMF_register_mark_callbacks(mark_records::open, mark_records::close, mark_records::write,
                                        mark_records::read, ds_roll_test_failing_check, mark_records::erase);
        DS_mark_start(false);
        node* a = permanent(FACE_nt);
        for (int k = 1; k <= c.marks; ++k) {
            set_tolerance(a, k);
            ASSERT_EQ(DS_mark_create(), k);
        }
        const long long with_marks = ds_roll_test_blocks_out();
        ERR_record newest;
        ERR_ask_nth_error(&newest, 0);
        EXPECT_EQ(DS_mark_stop(), 0) << "the frustrum failure is answered";
        bool warned = false;
        for (int back = 0; back < 40 && !warned; ++back) {
            ERR_record r;
            ERR_ask_nth_error(&r, -back);
            if (r.sequence <= newest.sequence) break;
            warned = r.error_class == ERR_warning && std::string(r.routine) == "DS__delete_all_marks";
        }
        EXPECT_TRUE(warned) << "the stop warns of the frustrum failure";
        EXPECT_EQ(ds_roll_test_blocks_out(), with_marks - c.marks) << "every mark header is given back";
        bool forward = true;
        int current = 0;
        bool at_mark = true;
        DS_mark_status(&forward, &current, &at_mark);
        EXPECT_EQ(current, NULL_INT) << "the mark list is empty";
        EXPECT_TRUE(DS_check(2));
    }
    GMF_mark_init(1);
}

int ds_roll_test_resets = 0;
void ds_roll_test_count_reset() { ++ds_roll_test_resets; }

// The caches that hold node addresses are cleared when a mark is made and
// when one is gone to, as they are for the roll file.
TEST_F(Rollback, making_and_going_to_a_mark_clears_the_address_caches)
{
    mark_records::start();
    ASSERT_TRUE(DS_register_reset_routine(ds_roll_test_count_reset));
    DS_mark_start(false);
    int before = ds_roll_test_resets;
    EXPECT_EQ(DS_mark_create(), 1);
    EXPECT_GT(ds_roll_test_resets, before) << "a mark made";
    set_tolerance(permanent(FACE_nt), 1.0);
    before = ds_roll_test_resets;
    EXPECT_EQ(DS_mark_goto(1), 0);
    EXPECT_GT(ds_roll_test_resets, before) << "a mark gone to";
    EXPECT_EQ(DS_mark_stop(), 1);
    GMF_mark_init(1);
}

// A chain head is linked on none of the change chains (its header link names
// the first member of the chain it heads), yet it goes back and forth over
// the roll file as every other node does: one freed between two marks is
// back under its tag on rolling to the first, one made between them is gone.
TEST_F(Rollback, chain_heads_go_back_over_the_roll_file_as_other_nodes)
{
    ASSERT_EQ(DS_roll_on(0x100000), 0x100000);
    node* freed = permanent(CHAIN_HEAD_nt);
    const int tag_freed = DS_tag_of_node(freed);
    const int live_at_m0 = DS__pm_live(DS_new_chain);
    int m0 = NULL_INT, m1 = NULL_INT;
    ASSERT_EQ(DS_roll_mark(&m0), 0);
    DS_free(freed);
    node* made = permanent(CHAIN_HEAD_nt);
    const char* const made_chunk = reinterpret_cast<const char*>(DS__header_of(made));
    const int tag_made = DS_tag_of_node(made);
    EXPECT_TRUE(DS__pm_check());
    ASSERT_EQ(DS_roll_mark(&m1), 0);
    EXPECT_EQ(DS_node_of_tag(tag_freed), nullptr);
    EXPECT_EQ(DS_node_of_tag(tag_made), made);
    EXPECT_TRUE(DS_check(2));

    ASSERT_TRUE(DS_roll_to_mark(m0));
    ASSERT_EQ(DS_node_of_tag(tag_freed), freed) << "the freed head is back under its tag";
    EXPECT_EQ(kind_of(freed), DS_kind_old);
    EXPECT_EQ(DS_node_type(freed), CHAIN_HEAD_nt);
    EXPECT_EQ(DS_node_of_tag(tag_made), nullptr) << "the head made after the mark is gone";
    EXPECT_FALSE(DS__chunk_in_use(made_chunk)) << "and its storage with it";
    EXPECT_TRUE(DS_check(2)) << "the rollback check is clean after the roll";
    EXPECT_TRUE(DS_roll_off());
    EXPECT_EQ(kind_of(freed), DS_kind_new) << "rollback off makes every frame new";
    EXPECT_EQ(DS__pm_live(DS_new_chain), live_at_m0) << "the new chain holds what it held at the first mark";
    EXPECT_TRUE(DS_check(2));
    DS_free(freed);
    EXPECT_TRUE(DS_check(2));
}

TEST_F(Rollback, commit_and_undo_of_the_change_chains)
{
    node* old_node = permanent(FACE_nt);
    node* mod_node = permanent(FACE_nt);
    set_tolerance(mod_node, 1.0);
    ASSERT_NE(DS_roll_on(0x100000), NULL_INT);
    int mark = NULL_INT;
    ASSERT_EQ(DS_roll_mark(&mark), 0);
    set_tolerance(mod_node, 2.0);
    set_tolerance(mod_node, 3.0);
    DS_free(mod_node);  // a changed node, freed: kept as it was at the mark
    EXPECT_EQ(kind_of(mod_node), DS_kind_deleted);
    EXPECT_EQ(face_of(mod_node)->tolerance, 1.0);
    DS_free(old_node);
    EXPECT_EQ(face_of(old_node)->sense, '+') << "an old node keeps its fields when deleted";
    EXPECT_TRUE(DS__pm_check());
    DS__pm_undo(0);
    DS__restore_tag_table();
    EXPECT_EQ(kind_of(mod_node), DS_kind_old);
    EXPECT_EQ(face_of(mod_node)->tolerance, 1.0);
    EXPECT_EQ(kind_of(old_node), DS_kind_old);
    EXPECT_TRUE(DS_check(2));
    DS_roll_off();
}

// The free-fill switch on the change chains: a frame that dies (a new node
// freed, the new nodes dropped when going back to the mark) has its data
// overwritten with 0xDEADBEEF while the switch is on; a deleted node kept
// for the mark keeps its data, and with the switch off nothing is filled.
TEST_F(Rollback, dead_frames_of_the_change_chains_are_filled_while_the_switch_is_on)
{
    constexpr int n = 9;
    const long long words = DS__data_size(INT_VALUES_nt, n) / 4;
    const auto stamp = [&](node* v) {
        auto* w = reinterpret_cast<std::uint32_t*>(v);
        for (long long i = 0; i < words; ++i) w[i] = static_cast<std::uint32_t>(0x100 + i);
    };
    // Whether every data word is the fill word, or every one its stamp.
    const auto filled = [&](node* v) {
        const auto* w = reinterpret_cast<const std::uint32_t*>(v);
        bool all = true;
        for (long long i = 0; i < words; ++i) all = all && w[i] == DS_free_fill_word;
        return all;
    };
    const auto stamped = [&](node* v) {
        const auto* w = reinterpret_cast<const std::uint32_t*>(v);
        bool all = true;
        for (long long i = 0; i < words; ++i) all = all && w[i] == static_cast<std::uint32_t>(0x100 + i);
        return all;
    };
    node* keeper = permanent(INT_VALUES_nt, 64);  // keeps the node domain's hunk in use
    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "switch on" : "switch off");
        node* fresh = permanent(INT_VALUES_nt, n);
        node* guard = permanent(INT_VALUES_nt, n);
        stamp(fresh);
        stamp(guard);
        DS_free_fill = on;
        DS_free(fresh);  // [new]: dead at once
        DS_free_fill = false;
        EXPECT_EQ(filled(fresh), on);
        EXPECT_EQ(stamped(fresh), !on);
        EXPECT_TRUE(stamped(guard)) << "the fill stays inside the freed node";
        DS_free(guard);
    }

    node* old_node = permanent(INT_VALUES_nt, n);
    stamp(old_node);
    ASSERT_NE(DS_roll_on(0x100000), NULL_INT);
    int mark = NULL_INT;
    ASSERT_EQ(DS_roll_mark(&mark), 0);
    node* made = permanent(INT_VALUES_nt, n);
    stamp(made);
    DS_free_fill = true;
    DS_free(old_node);
    EXPECT_EQ(kind_of(old_node), DS_kind_deleted);
    EXPECT_TRUE(stamped(old_node)) << "a deleted node is kept whole for the mark";
    DS__pm_undo(0);  // the new node dies, the deleted one comes back
    DS_free_fill = false;
    DS__restore_tag_table();
    EXPECT_TRUE(filled(made));
    EXPECT_EQ(kind_of(old_node), DS_kind_old);
    EXPECT_TRUE(stamped(old_node));
    EXPECT_TRUE(DS_check(2));
    DS_roll_off();
    (void)keeper;
}

// In partition rollback a new node waits on the UNIVERSE's new chain until
// a partition adopts it; emptying that chain fills the freed nodes' data
// while the switch is on and leaves it as it was while it is off.
class UniverseChain : public NodeStore {
protected:
    bool partition_rollback() const override { return true; }
};

TEST_F(UniverseChain, emptying_the_new_chain_fills_the_freed_data_only_with_the_switch_on)
{
    constexpr int n = 7;
    const long long words = DS__data_size(INT_VALUES_nt, n) / 4;
    node* keeper = temporary(INT_VALUES_nt, 64);  // keeps the node domain's hunk in use
    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "switch on" : "switch off");
        node* waiting[2] = {permanent(INT_VALUES_nt, n), permanent(INT_VALUES_nt, n)};
        for (node* v : waiting) {
            auto* w = reinterpret_cast<std::uint32_t*>(v);
            for (long long i = 0; i < words; ++i) w[i] = static_cast<std::uint32_t>(0x200 + i);
        }
        DS_free_fill = on;
        DS__free_universe_new_chain();
        DS_free_fill = false;
        for (node* v : waiting) {
            const auto* w = reinterpret_cast<const std::uint32_t*>(v);
            for (long long i = 0; i < words; ++i)
                ASSERT_EQ(w[i], on ? DS_free_fill_word : static_cast<std::uint32_t>(0x200 + i)) << "word " << i;
        }
    }
    EXPECT_TRUE(DS_validate(keeper, INT_VALUES_nt));
    DS_free(keeper);
}

// Reports captured while a partition's chains are checked.
std::vector<std::string> g_partition_chain_reports;
int partition_chain_capture(int, int, const char*, const char*, const char*, const char* format, UTL_args)
{
    g_partition_chain_reports.push_back(format);
    return 1;
}

bool partition_chain_reported(const char* fragment)
{
    for (const std::string& r : g_partition_chain_reports)
        if (r.find(fragment) != std::string::npos) return true;
    return false;
}

// Each of a partition's three chains is checked in its turn: a wrong count
// on the new chain does not keep the copy chain's wrong count from being
// found.
TEST_F(UniverseChain, every_chain_of_a_partition_is_checked_when_an_earlier_one_fails)
{
    PARTITION_s* model = MOD_make_partition(false);
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(DS__roll_check()) << "sound before the counts are broken";
    ++model->n_live_in_new;
    ++model->n_dead_in_copy;
    g_partition_chain_reports.clear();
    ERR_set_report_filter(partition_chain_capture);
    const bool ok = DS__roll_check();
    ERR_set_report_filter(nullptr);
    --model->n_live_in_new;
    --model->n_dead_in_copy;
    EXPECT_FALSE(ok);
    EXPECT_TRUE(partition_chain_reported("live-count-mismatch")) << "the new chain";
    EXPECT_TRUE(partition_chain_reported("dead-count-mismatch")) << "the copy chain, after the new chain failed";
}

// Both counters of one chain are compared: a wrong dead count does not
// keep a wrong live count of the same chain from being reported.
TEST_F(UniverseChain, both_counts_of_one_chain_are_compared)
{
    PARTITION_s* model = MOD_make_partition(false);
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(DS__roll_check());
    ++model->n_dead_in_new;
    ++model->n_live_in_new;
    g_partition_chain_reports.clear();
    ERR_set_report_filter(partition_chain_capture);
    const bool ok = DS__roll_check();
    ERR_set_report_filter(nullptr);
    --model->n_dead_in_new;
    --model->n_live_in_new;
    EXPECT_FALSE(ok);
    EXPECT_TRUE(partition_chain_reported("dead-count-mismatch"));
    EXPECT_TRUE(partition_chain_reported("live-count-mismatch")) << "after the dead count of the same chain";
}

// A deleted frame on a partition's del chain has given up its tag: a tag
// table that still names the frame itself is a fault, as one that names any
// other node that is not [new].
TEST_F(UniverseChain, a_deleted_frame_still_named_by_the_tag_table_fails_the_del_chain_check)
{
    PARTITION_s* model = MOD_make_partition(false);
    ASSERT_NE(model, nullptr);
    node* face = permanent(FACE_nt);
    DS_node_header* h = DS__header_of(face);
    ASSERT_NE(h->node_tag, 0);
    ASSERT_EQ(DS__node_of_tag_raw(h->node_tag), face);
    ASSERT_TRUE(DS__check_del_chain(model)) << "an empty del chain";
    // The frame, as if deleted but left in the table, alone on the chain.
    DS_node_header* head = DS__header_of(model->del);
    DS_node_header* const saved_first = head->chain;
    DS_node_header* const saved_link = h->chain;
    const int saved_kind = DS_header_kind(*h);
    head->chain = h;
    h->chain = nullptr;
    DS__set_kind(*h, DS_kind_deleted);
    g_partition_chain_reports.clear();
    ERR_set_report_filter(partition_chain_capture);
    const bool ok = DS__check_del_chain(model);
    ERR_set_report_filter(nullptr);
    DS__set_kind(*h, saved_kind);
    h->chain = saved_link;
    head->chain = saved_first;
    EXPECT_FALSE(ok);
    EXPECT_TRUE(partition_chain_reported("frame in del-chain has same tag as non-new node"));
}

TEST_F(Rollback, the_chain_check_repairs_a_wrong_live_count)
{
    permanent(FACE_nt);
    permanent(FACE_nt);
    const int live = DS__pm_live(DS_new_chain);
    DS__pm_set_live(DS_new_chain, live + 1);
    EXPECT_TRUE(DS__pm_check()) << "a count mismatch is reported and repaired";
    EXPECT_EQ(DS__pm_live(DS_new_chain), live);
}

std::string g_logged_counter_lines;
void logged_counter_collect(const char* line) { g_logged_counter_lines += line; }
void logged_counter_task_turns_diagnostics_on(void*) { ERR_diagnostics_switch(1); }
void logged_counter_task_does_nothing(void*) {}

// The counters of logged nodes are kept for the diagnostics: a task on the
// workers resets them first and prints them after only while diagnostics
// are on. A node logged while they were off is still counted when a task
// turns them on, and a task begun with them on starts from zero.
TEST_F(Rollback, logged_node_counters_are_reset_and_printed_only_while_diagnostics_are_on)
{
    node* face = permanent(FACE_nt);
    ASSERT_NE(DS_roll_on(0x100000), NULL_INT);
    int mark = NULL_INT;
    ASSERT_EQ(DS_roll_mark(&mark), 0);
    const int diagnostics = ERR_diagnostics_switch(0);
    set_tolerance(face, 2.0);  // logged: one FACE counted

    PTH__init_threads();
    PTH__init_locks(1);
    PTH_multiprocessing_available = true;
    PTH_worker_count = 1;
    const UTL_line_fn saved = UTL_ask_output_hook();
    UTL_set_output_hook(logged_counter_collect);
    std::string lines[2];
    for (int run = 0; run < 2; ++run) {
        g_logged_counter_lines.clear();
        PTH_create_multiple(run == 0 ? logged_counter_task_turns_diagnostics_on : logged_counter_task_does_nothing,
                            nullptr, nullptr);
        lines[run] = g_logged_counter_lines;
    }
    UTL_set_output_hook(saved);
    PTH__stop_threads(2);
    PTH__init_locks(2);
    PTH_multiprocessing_available = false;
    PTH_worker_count = 0;
    ERR_diagnostics_switch(diagnostics);
    DS_roll_off();

    const std::string face_line = std::string("DS_PM: logged ") + DS_type_descriptor_of(FACE_nt)->name + "\n";
    EXPECT_NE(lines[0].find(face_line), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].find("DS_PM: logged"), std::string::npos) << lines[1];
}

// Captures the formats of the reports made while it lives.
std::vector<std::string> g_reports;
int capture(int, int, const char*, const char*, const char*, const char* format, UTL_args)
{
    g_reports.push_back(format);
    return 1;
}

void break_link(const std::string& what, PARTITION_s* model)
{
    UNIVERSE_s* u = DS_universe();
    if (what == "partition-previous-of-first") u->first_partition->previous = model;
    else if (what == "next-partition-back-link") model->previous = model;
    else if (what == "current-pmark-null") model->current_pmark = nullptr;
    else if (what == "foetal-pmark-delta-key") model->current_pmark->delta_key = 7;
    else if (what == "current-mark-without-baggie")
        u->current_mark = reinterpret_cast<MARK_s*>(DS_alloc_node(MARK_nt, 0, DS_permanent, nullptr));
    else FAIL() << "unknown corruption " << what;
}

TEST_F(Rollback, the_rollback_check_catches_each_broken_chain_of_the_fixture)
{
    std::ifstream fixture(std::string(GRAVOLITH_TEST_DATA) + "/data/broken_chains.txt");
    ASSERT_TRUE(fixture.good());
    std::string line;
    int cases = 0;
    while (std::getline(fixture, line)) {
        if (line.empty() || line[0] == '#') continue;
        const std::size_t bar = line.find(" | ");
        const std::string what = line.substr(0, bar);
        const std::string message = line.substr(bar + 3);
        TearDown();
        SetUp();
        PARTITION_s* model = MOD_make_partition(false);
        ASSERT_TRUE(DS__roll_check()) << "sound before breaking " << what;
        break_link(what, model);
        g_reports.clear();
        ERR_set_report_filter(capture);
        const bool ok = DS_check(2);
        ERR_set_report_filter(nullptr);
        EXPECT_FALSE(ok) << what;
        bool found = false;
        for (const std::string& r : g_reports) found = found || r.find(message) != std::string::npos;
        EXPECT_TRUE(found) << what << " should report \"" << message << "\"";
        ++cases;
    }
    EXPECT_EQ(cases, 5);
}

TEST_F(Rollback, a_new_model_partition_links_after_the_first)
{
    UNIVERSE_s* u = DS_universe();
    PARTITION_s* first = u->first_partition;
    EXPECT_EQ(DS_node_type(first->model_data), ROLL_DATA_nt);
    EXPECT_EQ(reinterpret_cast<node*>(DS_roll_data()), first->model_data);
    PARTITION_s* p = MOD_make_partition(false);
    PARTITION_s* q = MOD_make_partition(false);
    EXPECT_EQ(u->first_partition, first);
    EXPECT_EQ(first->next, q);
    EXPECT_EQ(q->next, p);
    EXPECT_EQ(p->previous, q);
    EXPECT_TRUE(reinterpret_cast<WORLD_s*>(p->model_data)->alive);
    EXPECT_EQ(DS_partition_of_node(p->model_data), p);
    EXPECT_EQ(DS_partition_of_node(p->current_pmark), p);
    EXPECT_EQ(p->current_pmark->id, 1);
    EXPECT_TRUE(p->at_pmark);
    EXPECT_FALSE(p->at_current_mark);
    EXPECT_TRUE(DS_check(2));
}

// The roll file as a ring of 1 MiB, driven through its own interface with
// real frames. A large REAL_VALUES frame makes few records fill the ring.
class RollRing : public Rollback {
protected:
    static constexpr int ring = 0x100000;
    static REAL_VALUES_s* values(int n) { return reinterpret_cast<REAL_VALUES_s*>(permanent(REAL_VALUES_nt, n)); }
    static void fill(REAL_VALUES_s* v, int n, double seed)
    {
        for (int k = 0; k < n; ++k) v->values[k] = seed + k;
    }
    // A completed rollmark after `previous` whose section 4 saves the frame
    // `count` times; its id.
    static int rollmark(int previous, REAL_VALUES_s* v, int count = 1)
    {
        const int id = DS__rf_begin_rollmark(previous);
        DS__rf_begin_section(1);
        DS__rf_begin_section(4);
        bool good = true;
        for (int k = 0; k < count && good; ++k) good = DS__rf_save_frame(DS__header_of(v), false);
        DS__rf_end_rollmark(good ? 1 : 2);
        return good ? id : NULL_INT;
    }
    // Reads the rollmark's section 4 back over the frame; the records read.
    static int restore(int id)
    {
        DS__rf_start_reading(id);
        DS__rf_seek_section(1);
        EXPECT_EQ(DS__rf_read_frame(2), nullptr) << "an empty section reads null at once";
        DS__rf_seek_section(4);
        int records = 0;
        while (DS__rf_read_frame(2) != nullptr) ++records;
        DS__rf_end_reading();
        return records;
    }
};

TEST_F(RollRing, records_past_the_end_of_the_ring_go_on_at_its_start_and_read_back)
{
    ASSERT_TRUE(DS__rf_open_rollfile(ring, ring));
    ASSERT_EQ(DS__rf_size(), ring);
    const int n = 37000;  // about 296 KB a record: the fourth rollmark passes the end
    REAL_VALUES_s* v = values(n);
    std::vector<int> ids;
    int previous = NULL_INT;
    for (int r = 0; r < 6; ++r) {
        fill(v, n, 1000.0 * r);
        previous = rollmark(previous, v);
        ASSERT_NE(previous, NULL_INT) << "rollmark " << r;
        ids.push_back(previous);
        EXPECT_EQ(DS__rf_rollmark_state(previous), 2);
    }
    // Three records fit: the three youngest are kept, the one before them
    // is marked overwritten and the older ones are gone.
    EXPECT_EQ(DS__rf_rollmark_state(ids[0]), 1);
    EXPECT_EQ(DS__rf_rollmark_state(ids[1]), 1);
    EXPECT_EQ(DS__rf_rollmark_state(ids[2]), 3);
    for (int r = 3; r < 6; ++r) {
        fill(v, n, -1.0);
        ASSERT_EQ(restore(ids[r]), 1) << "rollmark " << r;
        bool same = true;
        for (int k = 0; k < n; ++k) same = same && v->values[k] == 1000.0 * r + k;
        EXPECT_TRUE(same) << "rollmark " << r << " reads back byte for byte";
    }
    DS__rf_start_reading(ids[2]);
    DS__rf_seek_section(4);
    EXPECT_EQ(DS__rf_read_frame(2), nullptr) << "an overwritten rollmark reads nothing";
    DS__rf_end_reading();
    EXPECT_EQ(DS__rf_rollmark_distance(ids[3], ids[5]), 2);
    EXPECT_EQ(DS__rf_rollmark_distance(ids[5], ids[3]), -2);
    EXPECT_TRUE(DS__rf_close_rollfile());
}

TEST_F(RollRing, a_fresh_ring_keeps_its_first_rollmarks_and_a_new_one_after_an_older_drops_the_younger)
{
    ASSERT_TRUE(DS__rf_open_rollfile(ring, ring));
    const int n = 1000;
    REAL_VALUES_s* v = values(n);
    const int first = rollmark(NULL_INT, v);
    ASSERT_NE(first, NULL_INT) << "the first rollmark of an empty ring has the whole ring";
    const int second = rollmark(first, v, 3);
    const int third = rollmark(second, v);
    for (int id : {first, second, third}) EXPECT_EQ(DS__rf_rollmark_state(id), 2);
    fill(v, n, 7.0);
    const int fourth = rollmark(first, v, 2);
    EXPECT_EQ(DS__rf_rollmark_state(second), 1);
    EXPECT_EQ(DS__rf_rollmark_state(third), 1);
    EXPECT_EQ(DS__rf_rollmark_state(fourth), 2);
    EXPECT_EQ(DS__rf_next_rollmark(first), fourth);
    EXPECT_EQ(DS__rf_previous_rollmark(fourth), first);
    fill(v, n, 0.0);
    EXPECT_EQ(restore(fourth), 2) << "the new rollmark took the dropped ones' space";
    EXPECT_EQ(v->values[n - 1], 7.0 + n - 1);
    EXPECT_EQ(restore(first), 1);
    EXPECT_TRUE(DS__rf_close_rollfile());
}

TEST_F(RollRing, a_rollmark_larger_than_the_ring_fails_and_the_next_one_works)
{
    ASSERT_TRUE(DS__rf_open_rollfile(ring, ring));
    const int n = 40000;  // 320 KB: four records pass the ring's size
    REAL_VALUES_s* v = values(n);
    const int small = rollmark(NULL_INT, v);
    ASSERT_NE(small, NULL_INT);
    DS__set_state(0);
    EXPECT_EQ(rollmark(small, v, 4), NULL_INT);
    EXPECT_EQ(DS_state(), 12);
    ERR_record r;
    ERR_ask_nth_error(&r, 0);
    EXPECT_STREQ(r.routine, "make_room");
    EXPECT_EQ(DS__rf_rollmark_state(small), 3) << "its space was given up first";
    fill(v, n, 3.0);
    const int next = rollmark(small, v, 2);
    ASSERT_NE(next, NULL_INT);
    EXPECT_EQ(DS__rf_rollmark_state(next), 2);
    fill(v, n, 0.0);
    EXPECT_EQ(restore(next), 2);
    EXPECT_EQ(v->values[5], 8.0);
    EXPECT_TRUE(DS__rf_close_rollfile());
}

// Through roll marks with roll forward: each change of the large frame
// writes its saved and its current image, so the ring fills in three marks.
TEST_F(RollRing, a_full_ring_gives_up_the_oldest_mark_and_refuses_a_roll_to_it)
{
    ASSERT_TRUE(DS_set_roll_forward(true));
    ASSERT_EQ(DS_roll_on(ring), ring);
    const int n = 25000;  // 200 KB
    REAL_VALUES_s* v = values(n);
    auto change = [&](double seed) {
        DS_log_if_old(reinterpret_cast<node*>(v));
        fill(v, n, seed);
    };
    std::vector<int> marks(4, NULL_INT);
    ASSERT_EQ(DS_roll_mark(&marks[0]), 0);
    change(1.0);
    ASSERT_EQ(DS_roll_mark(&marks[1]), 0);
    change(2.0);
    ASSERT_EQ(DS_roll_mark(&marks[2]), 0);
    for (int m : {marks[0], marks[1], marks[2]}) EXPECT_TRUE(DS_roll_mark_valid(m));
    change(3.0);
    ASSERT_EQ(DS_roll_mark(&marks[3]), 0);
    EXPECT_EQ(DS__rf_rollmark_state(marks[1]), 3);
    EXPECT_FALSE(DS_roll_mark_valid(marks[1]));
    change(4.0);
    EXPECT_FALSE(DS_roll_to_mark(marks[1])) << "its bytes were reused";
    EXPECT_EQ(v->values[9], 4.0 + 9) << "a refused roll undoes nothing";
    EXPECT_FALSE(DS_roll_to_mark(marks[0]));
    ASSERT_TRUE(DS_roll_to_mark(marks[2])) << "reads the mark that wrapped round the ring";
    EXPECT_EQ(v->values[n - 1], 2.0 + n - 1);
    ASSERT_TRUE(DS_roll_to_mark(marks[3]));
    EXPECT_EQ(v->values[n - 1], 3.0 + n - 1);
    EXPECT_TRUE(DS_check(2));
    EXPECT_TRUE(DS_roll_off());
    DS_set_roll_forward(false);
}

TEST_F(Rollback, the_mark_callbacks_registered_are_the_ones_asked)
{
    GMF_register_mark_callbacks(mark_records::open, mark_records::close, mark_records::write, mark_records::read,
                                mark_records::check, mark_records::erase);
    GMF_mark_open_f o = nullptr;
    GMF_mark_close_f c = nullptr;
    GMF_mark_write_f w = nullptr;
    GMF_mark_read_f r = nullptr;
    GMF_mark_check_f k = nullptr;
    GMF_mark_delete_f d = nullptr;
    GMF_ask_mark_callbacks(&o, &c, &w, &r, &k, &d);
    EXPECT_TRUE(o == mark_records::open && c == mark_records::close && w == mark_records::write && r == mark_records::read && k == mark_records::check &&
                d == mark_records::erase);
    GMF_mark_init(1);
    GMF_ask_mark_callbacks(&o, &c, &w, &r, &k, &d);
    EXPECT_TRUE(o == nullptr && c == nullptr && w == nullptr && r == nullptr && k == nullptr && d == nullptr);
}

// Session marks holding a pmark, built by hand: three marks in a row, the
// pmark in the first's following array and in the second's preceding and
// following arrays; the session stands at the middle mark.
PMARK_ARRAY_s* ds_roll_test_array_of(std::initializer_list<PMARK_s*> pmarks)
{
    auto* a = reinterpret_cast<PMARK_ARRAY_s*>(DS_alloc_node(PMARK_ARRAY_nt, 0, DS_permanent, nullptr));
    auto* in = reinterpret_cast<PMARK_ARRAY_INTERNAL_s*>(
        DS_alloc_node(PMARK_ARRAY_INTERNAL_nt, static_cast<int>(pmarks.size()), DS_permanent, nullptr));
    int k = 0;
    for (PMARK_s* m : pmarks) in->pmarks[k++] = m;
    a->array = in;
    a->length = a->size = k;
    return a;
}

TEST_F(Rollback, the_marks_holding_a_pmark_are_collected_on_each_side_oldest_first)
{
    auto* held = reinterpret_cast<PMARK_s*>(DS_alloc_node(PMARK_nt, 0, DS_permanent, nullptr));
    auto* other = reinterpret_cast<PMARK_s*>(DS_alloc_node(PMARK_nt, 0, DS_permanent, nullptr));
    MARK_s* m[3];
    for (MARK_s*& x : m) x = reinterpret_cast<MARK_s*>(DS_alloc_node(MARK_nt, 0, DS_permanent, nullptr));
    m[0]->following = m[1];
    m[1]->preceding = m[0];
    m[1]->following = m[2];
    m[2]->preceding = m[1];
    m[0]->pmarks_from_following = ds_roll_test_array_of({other, held});
    m[1]->pmarks_from_preceding = ds_roll_test_array_of({held});
    m[1]->pmarks_from_following = ds_roll_test_array_of({held, other});
    m[2]->pmarks_from_preceding = ds_roll_test_array_of({other});
    UNIVERSE_s* u = DS_universe();
    MARK_s* const was = u->current_mark;
    u->current_mark = m[1];

    MARK_s** found = nullptr;
    ASSERT_EQ(DS__marks_holding_pmark_from_following(held, &found), 2);
    EXPECT_EQ(found[0], m[0]);
    EXPECT_EQ(found[1], m[1]);
    ASSERT_EQ(DS__marks_holding_pmark_from_preceding(held, &found), 1);
    EXPECT_EQ(found[0], m[1]);
    ASSERT_EQ(DS__marks_holding_pmark_from_preceding(other, &found), 1);
    EXPECT_EQ(found[0], m[2]) << "marks after the current one are searched too";
    auto* unheld = reinterpret_cast<PMARK_s*>(DS_alloc_node(PMARK_nt, 0, DS_permanent, nullptr));
    EXPECT_EQ(DS__marks_holding_pmark_from_following(unheld, &found), 0);
    EXPECT_EQ(found, nullptr);
    u->current_mark = nullptr;
    EXPECT_EQ(DS__marks_holding_pmark_from_preceding(held, &found), 0) << "no mark, none holds it";
    u->current_mark = was;
}

// A pointer in an array field that names a node of the wrong type is
// warned with the entry text and cleared by the distribution.
TEST_F(Rollback, distribution_warns_a_wrong_array_entry_with_the_entry_text_and_clears_it)
{
    auto* in = reinterpret_cast<PMARK_ARRAY_INTERNAL_s*>(DS_alloc_node(PMARK_ARRAY_INTERNAL_nt, 2, DS_permanent, nullptr));
    auto* good = reinterpret_cast<PMARK_s*>(DS_alloc_node(PMARK_nt, 0, DS_permanent, nullptr));
    node* face = DS_alloc_node(FACE_nt, 0, DS_permanent, nullptr);
    in->pmarks[0] = good;
    in->pmarks[1] = reinterpret_cast<PMARK_s*>(face);
    g_reports.clear();
    ERR_set_report_filter(capture);
    DS__distribute(DS_universe()->first_partition, DS__header_of(in));
    ERR_set_report_filter(nullptr);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0], "Entry j in field $s of $node is not valid: $node");
    EXPECT_EQ(in->pmarks[0], good);
    EXPECT_EQ(in->pmarks[1], nullptr);
}

}  // namespace
