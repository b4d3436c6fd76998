// Tags and the tag table: first tags, the limit, exhaustion, reuse, leaves
// given back, entering known tags.

#include "tests/kernel/data/node_store_fixture.h"

#include <string>

namespace {

using Tags = NodeStore;

TEST_F(Tags, start_up_nodes_take_high_tags_and_entities_low_ones_from_1)
{
    EXPECT_GE(DS_tag_of_node(DS_universe()), DS_highest_high_tag - 20);
    EXPECT_EQ(DS_tag_of_node(DS_universe()), DS_highest_high_tag) << "the UNIVERSE is the first tagged node";
    register_entities();
    node* a = permanent(FACE_nt);
    node* b = permanent(BODY_nt);
    EXPECT_EQ(DS_tag_of_node(a), 1);
    EXPECT_EQ(DS_tag_of_node(b), 2);
    EXPECT_EQ(DS_highest_tag(), 2);
    EXPECT_EQ(DS_tag_of_node(temporary(FACE_nt)), 0) << "temporary data has no tag";
}

TEST_F(Tags, lookups)
{
    register_entities();
    node* face = permanent(FACE_nt);
    struct Case {
        const char* what;
        int t;
        node* expected;
    } const cases[] = {
        {"the face's tag", 1, face},
        {"the null integer", -32764, nullptr},
        {"above 28 bits", 0x10000000, nullptr},
        {"never issued", 77, nullptr},
        {"tag 0", 0, nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(DS_node_of_tag(c.t), c.expected) << c.what;
}

// The tag table goes with the universe at the node store's stop: from then
// on no tag resolves (its storage is about to go back to the frustrum), and
// freeing a tag does nothing.
TEST_F(Tags, no_tag_resolves_once_the_universe_is_stopped)
{
    register_entities();
    node* face = permanent(FACE_nt);
    const int t = DS_tag_of_node(face);
    ASSERT_EQ(DS_node_of_tag(t), face);
    DS__init_universe(2);
    EXPECT_EQ(DS_node_of_tag(t), nullptr);
    EXPECT_EQ(DS__node_of_tag_raw(t), nullptr);
    DS__free_tag(t, 0);
}

TEST_F(Tags, a_freed_tag_is_never_issued_again_and_an_emptied_leaf_goes_back)
{
    register_entities();
    node* faces[300];
    for (node*& f : faces) f = permanent(FACE_nt);
    int highest = 0, live = 0, empty = 0;
    DS__tag_statistics(&highest, &live, &empty);
    const int live_before = live;
    const int leaf_tag = DS_tag_of_node(faces[100]);  // tags 1..255 share leaf 0
    for (int k = 0; k < 255; ++k) DS_free(faces[k]);
    DS__tag_statistics(&highest, &live, &empty);
    EXPECT_EQ(live, live_before - 255);
    EXPECT_EQ(DS_node_of_tag(leaf_tag), nullptr);
    // Leaf 0 also holds nothing else now: it went back to the shared leaf.
    ROOT_TAG_TABLE_s* root = DS__tag_table();
    EXPECT_EQ(root->branch[0]->leaf[0], root->null_leaf);
    EXPECT_EQ(DS_tag_of_node(permanent(FACE_nt)), 301);
    EXPECT_TRUE(DS_check(2));
}

TEST_F(Tags, the_leaf_in_which_low_tags_are_issued_stays)
{
    register_entities();
    node* face = permanent(FACE_nt);
    DS_free(face);
    ROOT_TAG_TABLE_s* root = DS__tag_table();
    EXPECT_NE(root->branch[0]->leaf[0], root->null_leaf);
}

TEST_F(Tags, the_tag_limit_reports_once_reached)
{
    register_entities();
    DS_set_tag_limit(5);
    for (int k = 0; k < 4; ++k) ASSERT_EQ(failure_code([] { permanent(FACE_nt); }), -1);
    EXPECT_EQ(failure_code([] { permanent(FACE_nt); }), DS_code_tag) << "issuing tag 5 passes limit 5";
    EXPECT_EQ(failure_code([] { permanent(CHAIN_HEAD_nt); }), DS_code_tag) << "high tags report too";
    DS_set_tag_limit(0);
    EXPECT_EQ(DS__tag_table()->tag_limit, DS_tag_limit_none);
    EXPECT_TRUE(DS_check(2));
}

TEST_F(Tags, exhaustion_fails_the_allocation_and_keeps_every_entry)
{
    register_entities();
    node* face = permanent(FACE_nt);
    ROOT_TAG_TABLE_s* root = DS__tag_table();
    // Three free tags between the low and the high range: the first issue
    // leaves next_low_tag below next_high_tag; the next one, low or high,
    // would not, so it is reported and fails (the report unwinds) although
    // free tags remain.
    root->next_low_tag = 1000;
    root->next_high_tag = 1002;
    node* a = permanent(FACE_nt);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(DS_tag_of_node(a), 1000);
    EXPECT_EQ(failure_code([] { permanent(FACE_nt); }), DS_code_tag);
    EXPECT_EQ(failure_code([] { permanent(CHAIN_HEAD_nt); }), DS_code_tag);
    node* n = temporary(FACE_nt);
    EXPECT_EQ(failure_code([&] { DS_make_permanent(n); }), DS_code_tag);
    EXPECT_EQ(kind_of(n), DS_kind_temp_node) << "the node stays temporary";
    EXPECT_EQ(DS_node_of_tag(1000), a);
    EXPECT_EQ(DS_node_of_tag(1001), nullptr);
    EXPECT_EQ(DS_node_of_tag(1002), nullptr);
    EXPECT_EQ(root->next_low_tag, 1001);
    EXPECT_EQ(root->next_high_tag, 1002);
    EXPECT_EQ(DS_node_of_tag(1), face);
    EXPECT_TRUE(DS_check(2));
}

// While actions are held the exhaustion report is deferred: the last free
// tags are still issued, each issue reported, and once none is left a node
// is made without a tag (never null, which the held section would write
// through); every entry stays, and the deferred failure ends the call when
// the hold does.
TEST_F(Tags, exhaustion_while_actions_are_held_issues_the_last_tags_then_untagged_nodes)
{
    struct held_case {
        const char* name;
        int next_low, next_high;
        int low_tag, high_tag, last_tag;  // of a low, a high and another low node
        int low_after, high_after;
    };
    const held_case cases[] = {
        {"two free tags", 1000, 1001, 1000, 1001, 0, 1001, 1000},
        {"none free", 1000, 999, 0, 0, 0, 1000, 999},
    };
    // The calling thread's tag reports after report number `after`.
    const auto tag_reports_since = [](int after) {
        int n = 0;
        for (int back = 0; back < 40; ++back) {
            ERR_record r;
            ERR_ask_nth_error(&r, -back);
            if (r.sequence <= after) break;
            if (r.code == DS_code_tag && std::string(r.routine) == "DS__alloc_tag") ++n;
        }
        return n;
    };
    register_entities();
    node* face = permanent(FACE_nt);
    ROOT_TAG_TABLE_s* root = DS__tag_table();
    for (const held_case& c : cases) {
        SCOPED_TRACE(c.name);
        root->next_low_tag = c.next_low;
        root->next_high_tag = c.next_high;
        node* made[3] = {nullptr, nullptr, nullptr};
        ERR_record newest;
        ERR_ask_nth_error(&newest, 0);
        int reports = -1;
        const int code = failure_code([&] {
            ERR_hold_scope hold;
            made[0] = permanent(FACE_nt);
            made[1] = permanent(CHAIN_HEAD_nt);
            made[2] = permanent(FACE_nt);
            for (node* n : made) ASSERT_NE(n, nullptr);
            reinterpret_cast<FACE_s*>(made[2])->next = nullptr;  // the held section goes on writing
            reports = tag_reports_since(newest.sequence);
        });
        EXPECT_EQ(reports, 3) << "each of the three nodes reported once";
        EXPECT_EQ(code, DS_code_tag) << "the deferred failure unwinds when the hold ends";
        EXPECT_EQ(DS_tag_of_node(made[0]), c.low_tag);
        EXPECT_EQ(DS_tag_of_node(made[1]), c.high_tag);
        EXPECT_EQ(DS_tag_of_node(made[2]), c.last_tag) << "no free tag was left for it";
        if (c.low_tag != 0) {
            EXPECT_EQ(DS_node_of_tag(c.low_tag), made[0]);
        }
        if (c.high_tag != 0) {
            EXPECT_EQ(DS_node_of_tag(c.high_tag), made[1]);
        }
        EXPECT_EQ(DS_node_of_tag(1), face);
        EXPECT_EQ(root->next_low_tag, c.low_after);
        EXPECT_EQ(root->next_high_tag, c.high_after);
    }
}

TEST_F(Tags, registering_refuses_bad_and_live_tags)
{
    register_entities();
    node* face = permanent(FACE_nt);
    struct Case {
        const char* what;
        int t;
    } const cases[] = {{"tag 0", 0}, {"a negative tag", -5}, {"above 0x0FFFFFFE", 0x0FFFFFFF},
                       {"far above", 0x7FFFFFFF}, {"a live tag", 1}};
    for (const Case& c : cases) {
        node* n = temporary(FACE_nt);
        DS__header_of(n)->previous = nullptr;
        DS__header_of(n)->node_tag = c.t;
        EXPECT_EQ(failure_code([&] { DS__register_tag(n, 0); }), DS_code_tag) << c.what;
    }
    EXPECT_EQ(DS_node_of_tag(1), face) << "the live entry is intact";
    node* n = permanent(FACE_nt);  // tag 2
    DS__free_tag(2, 0);
    DS__header_of(n)->node_tag = 500;
    EXPECT_NE(DS__register_tag(n, 0), nullptr);
    EXPECT_EQ(DS_node_of_tag(500), n);
    EXPECT_EQ(DS_tag_of_node(permanent(FACE_nt)), 501) << "next_low_tag moved past it";
}

TEST_F(Tags, swapping_exchanges_tags_and_entries)
{
    register_entities();
    node* a = permanent(FACE_nt);
    node* b = permanent(FACE_nt);
    DS_swap_tags(a, b, false);
    EXPECT_EQ(DS_tag_of_node(a), 2);
    EXPECT_EQ(DS_node_of_tag(2), a);
    EXPECT_EQ(DS_node_of_tag(1), b);
}

}  // namespace
