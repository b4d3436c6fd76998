// Session option setters: what each accepts and refuses, and what a refusal
// leaves behind.

#include "tests/kernel/data/node_store_fixture.h"

#include <functional>

#include "kernel/data/mod_services.h"
#include "kernel/maths/res.h"

namespace {

using Options = NodeStore;

// Runs option setters against a started store and compares both the returned code and the value
// left in the roll or session data. Each row of the table pairs a call with its expected code and
// a check made after it. The rows share one session and run from top to bottom, so a refused call
// is judged by the value an earlier row stored, and moving a row can break those below it. Two
// further tests cover a refused rollback size and a resync, each with a newly started store.
struct setter_case {
    const char* name;
    std::function<int()> set;
    int expected;
    std::function<bool()> holds;  // the stored state afterwards
};

TEST_F(Options, setters_accept_and_refuse_as_their_ranges_say)
{
    // Both pointers are taken once and captured by the checks, which read the live data through
    // them after each setter has run.
    ROLL_DATA_s* roll = DS_roll_data();
    SESSION_DATA_s* session = DS_session_data();
    ASSERT_NE(roll, nullptr);
    ASSERT_NE(session, nullptr);
    auto* partition = reinterpret_cast<PARTITION_s*>(permanent(PARTITION_nt));
    auto* definition = reinterpret_cast<ATTRIB_DEF_s*>(permanent(ATTRIB_DEF_nt, 1));
    register_entities();
    // Three bodies make 3 the highest tag in use, which puts the tag limit's edge between 2,
    // refused with code 2, and 3, accepted.
    for (int k = 0; k < 3; ++k) permanent(BODY_nt);  // low tags 1 to 3 in use
    // Ranges are tested at their edges, with an accepted value stored before the refused one:
    // binary_text takes 12, then 13 gives code 1 and 12 must remain; the snapshot format likewise
    // keeps 4 when 5 is refused. Setting a logical to the value it already has counts as success,
    // not refusal. The tag limit is set to 0 first so that the refused 2 can be seen to leave 0
    // behind.
    const setter_case cases[] = {
        {"a logical is stored", [] { return MOD_set_local_check_on(true); }, 0, [&] { return roll->local_check_on; }},
        {"the same logical again is done", [] { return MOD_set_local_check_on(true); }, 0,
         [&] { return roll->local_check_on; }},
        {"keep edge curves", [] { return MOD_set_keep_edge_curve_on(true); }, 0,
         [&] { return roll->keep_edge_curve_on; }},
        {"binary_text 1 is accepted", [] { return MOD_set_binary_text(1); }, 0, [&] { return roll->binary_text == 1; }},
        {"binary_text 12 is accepted", [] { return MOD_set_binary_text(12); }, 0,
         [&] { return roll->binary_text == 12; }},
        {"binary_text 0 is refused", [] { return MOD_set_binary_text(0); }, 1, [&] { return roll->binary_text == 12; }},
        {"binary_text 13 is refused", [] { return MOD_set_binary_text(13); }, 1,
         [&] { return roll->binary_text == 12; }},
        {"snapshot format 4 is accepted", [] { return MOD_set_snapshot_binary_text(4); }, 0,
         [&] { return roll->snapshot_binary_text == 4; }},
        {"snapshot format 5 is refused", [] { return MOD_set_snapshot_binary_text(5); }, 1,
         [&] { return roll->snapshot_binary_text == 4; }},
        {"continuity check 1", [] { return MOD_set_continuity_check(1); }, 0,
         [&] { return roll->continuity_check == 1; }},
        {"continuity check 2 is refused", [] { return MOD_set_continuity_check(2); }, 1,
         [&] { return roll->continuity_check == 1; }},
        {"bulletin board state 3 is refused before asking the board", [] { return MOD_set_bulletin_board_on(3, true); },
         1, [&] { return roll->bulletin_board_on == 0; }},
        {"bulletin board state -1 is refused", [] { return MOD_set_bulletin_board_on(-1, false); }, 1,
         [&] { return roll->bulletin_board_on == 0; }},
        {"angular precision 1e-11 is accepted", [] { return MOD_set_angular_prec(1e-11); }, 0,
         [&] { return roll->angular_prec == 1e-11; }},
        {"angular precision 1e-3 is refused", [] { return MOD_set_angular_prec(1e-3); }, 1,
         [&] { return roll->angular_prec == 1e-11; }},
        {"linear precision is never refused", [] { return MOD_set_linear_prec(1e-6); }, 0,
         [&] { return roll->linear_prec == 1e-6 && RES_session_linear() == 1e-6; }},
        {"linear precision with the stored value still reaches the precision module",
         [] {
             // Moves the precision module to 1e-8 while the option still holds 1e-6 from the row
             // before. A setter that returned early on an equal value would leave 1e-8 in force
             // and fail the check.
             RES_set_session_precision(1e-8);
             return MOD_set_linear_prec(1e-6);
         },
         0, [&] { return RES_session_linear() == 1e-6; }},
        {"current partition", [&] { return MOD_set_current_partition(partition); }, 0,
         [&] { return roll->current_partition == partition; }},
        {"attribute definition chain", [&] { return DS_set_attrib_def_chain(definition); }, 0,
         [&] { return session->attrib_def == definition; }},
        {"tag limit 0 lifts the limit", [] { return MOD_set_tag_limit(0); }, 0, [&] { return session->tag_limit == 0; }},
        {"a tag limit below the tags in use is refused", [] { return MOD_set_tag_limit(2); }, 2,
         [&] { return session->tag_limit == 0; }},
        {"a tag limit at the highest tag in use is accepted", [] { return MOD_set_tag_limit(3); }, 0,
         [&] { return session->tag_limit == 3; }},
        {"roll forward while no roll file is open", [] { return MOD_set_roll_forward(false); }, 0,
         [&] { return !session->roll_forward; }},
        {"rollback size 0 with no roll file does nothing", [] { return MOD_set_rollback_size(0); }, 0,
         [&] { return session->rollback_size == 0; }},
        {"an empty setter changes nothing", [] { return MOD_set_journal_open(7); }, 0,
         [&] { return session->journal_open == 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The setter has to run before holds(), which looks at what it left. Neither check stops
        // the loop, so one failing row does not hide the rest.
        EXPECT_EQ(c.set(), c.expected);
        EXPECT_TRUE(c.holds());
    }
}

TEST_F(Options, a_rollback_size_below_the_roll_files_range_is_refused)
{
    // The size is refused with code 4 rather than adjusted to fit, and the field keeps the 0 it
    // has in a new session.
    EXPECT_EQ(MOD_set_rollback_size(524288), 4);
    EXPECT_EQ(DS_session_data()->rollback_size, 0);
}

TEST_F(Options, session_resync_passes_the_stored_values_on_unchanged)
{
    auto* definition = reinterpret_cast<ATTRIB_DEF_s*>(permanent(ATTRIB_DEF_nt, 1));
    // These are assertions because the resync can only be judged once both values are known to be
    // stored.
    ASSERT_EQ(DS_set_attrib_def_chain(definition), 0);
    ASSERT_EQ(MOD_set_tag_limit(0), 0);
    // The chain pointer and the tag limit must come through as they were. The limit of 0 is a
    // stored choice meaning no limit, so it must not be taken for an unset value and replaced.
    EXPECT_EQ(MOD_resync_session_data(), 0);
    EXPECT_EQ(DS_session_data()->attrib_def, definition);
    EXPECT_EQ(DS_session_data()->tag_limit, 0);
}

}  // namespace
