// Session marks: one pmark per partition that changed, rolling every
// partition at once, discarding and deleting marks.
#include "tests/kernel/model/partition_rollback_fixture.h"

#include "kernel/data/ds_restore_point.h"
#include "kernel/model/mod.h"

#include <optional>

class SessionMarks : public PartitionRollback {
public:
    MARK_s* mark(const char* what)
    {
        MARK_s* m = DS_create_mark();
        EXPECT_NE(m, nullptr) << what;
        EXPECT_EQ(DS__header_of(DS_universe()->del)->chain, nullptr) << "the global deletion chain is empty after " << what;
        expect_clean(what);
        return m;
    }

    static int go(MARK_s* target, bool keep, tag_sets* sets = nullptr)
    {
        int nc = 0, nch = 0, nr = 0;
        int *c = nullptr, *ch = nullptr, *r = nullptr;
        const int result = DS_goto_mark(target, keep, &nc, &c, &nch, &ch, &nr, &r);
        tag_sets s;
        s.created.insert(c, c + nc);
        s.changed.insert(ch, ch + nch);
        s.removed.insert(r, r + nr);
        for (int* a : {c, ch, r})
            if (a != nullptr) DS_free(a);
        if (sets != nullptr) *sets = s;
        return result;
    }

    void move(node* point, double x)
    {
        change(point);
        reinterpret_cast<POINT_s*>(point)->pvec = vector{x, 0, 0};
    }

    static bool in_any_array(const PMARK_s* pmark)
    {
        const UNIVERSE_s* u = DS_universe();
        if (DS__pmark_array_contains(u->pmarks_at_current, pmark)) return true;
        for (const MARK_s* m = u->current_mark; m != nullptr; m = m->preceding)
            if (DS__pmark_array_contains(m->pmarks_from_preceding, pmark) ||
                DS__pmark_array_contains(m->pmarks_from_following, pmark))
                return true;
        return false;
    }
};

TEST_F(SessionMarks, the_first_mark_pmarks_only_changed_partitions)
{
    PARTITION_s* quiet = MOD_make_partition(false);
    ASSERT_NE(DS_new_pmark(quiet), nullptr);
    PMARK_s* quiet_pmark = quiet->current_pmark;
    PMARK_s* before = partition->current_pmark;
    mark("the first mark");
    EXPECT_NE(partition->current_pmark, before) << "the changed partition got a pmark";
    EXPECT_EQ(quiet->current_pmark, quiet_pmark);
    EXPECT_EQ(DS_universe()->pmarks_at_current->length, 0);
    EXPECT_TRUE(partition->at_current_mark);
    bool unchanged = false;
    EXPECT_EQ(DS_ask_current_mark(&unchanged), DS_universe()->current_mark);
    EXPECT_TRUE(unchanged);

    // Only the partition that changes is recorded and rolled.
    node* pt = attached_point(1);
    EXPECT_FALSE(in_any_array(quiet_pmark));
    mark("a second mark");
    EXPECT_FALSE(in_any_array(quiet_pmark)) << "a partition that never changes is in no array";
    move(pt, 2);
    ASSERT_EQ(go(DS_universe()->current_mark, false), 0);
    EXPECT_EQ(quiet->current_pmark, quiet_pmark) << "and is never rolled";
    expect_clean("rolling to the current mark");
}

TEST_F(SessionMarks, rolling_to_the_current_mark_undoes_the_changes)
{
    node* pt = attached_point(1);
    MARK_s* m1 = mark("M1");
    const state at_m1 = state_of(partition);
    move(pt, 5);
    node* added = attached_point(2);
    const tag added_tag = DS_tag_of_node(added);
    tag_sets sets;
    ASSERT_EQ(go(m1, false, &sets), 0);
    EXPECT_EQ(state_of(partition), at_m1);
    EXPECT_EQ(DS_node_of_tag(added_tag), nullptr) << "a node that no partition holds yet is freed";
    EXPECT_TRUE(sets.changed.count(DS_tag_of_node(pt)));
    EXPECT_EQ(DS_universe()->current_mark, m1);
    expect_clean("rolling to M1");
}

TEST_F(SessionMarks, back_and_forward_with_the_keep_flag)
{
    node* pt = attached_point(1);
    MARK_s* m1 = mark("M1");
    const state at_m1 = state_of(partition);
    move(pt, 2);
    attached_point(7);
    MARK_s* m2 = mark("M2");
    const state at_m2 = state_of(partition);
    ASSERT_EQ(go(m1, true), 0);
    EXPECT_EQ(state_of(partition), at_m1);
    expect_clean("back to M1");
    EXPECT_FALSE(DS_delete_mark(m1)) << "the current mark is the oldest and newer marks exist";
    ASSERT_EQ(go(m2, true), 0);
    EXPECT_EQ(state_of(partition), at_m2);
    expect_clean("forward to M2");

    // A mark made after rolling back discards the newer marks.
    ASSERT_EQ(go(m1, true), 0);
    PMARK_s* m2_pmark = DS_universe()->current_mark->following->pmarks_from_preceding->array->pmarks[0];
    move(pt, 3);
    MARK_s* m3 = mark("M3 after rolling back");
    EXPECT_EQ(m1->following, m3);
    EXPECT_EQ(m3->preceding, m1);
    EXPECT_EQ(m2_pmark->mark_use_count, 0) << "the discarded mark's pmarks lose their use";
    PMARK_s* one[] = {m2_pmark};
    int n_left = -1;
    PMARK_s** left = nullptr;
    EXPECT_EQ(DS_delete_pmarks(one, 1, &n_left, &left), 0);
    EXPECT_EQ(n_left, 0) << "and can be deleted";
    expect_clean("deleting a discarded mark's pmark");
}

TEST_F(SessionMarks, deleting_a_middle_mark_keeps_its_neighbours_reachable)
{
    node* pt = attached_point(1);
    MARK_s* m1 = mark("M1");
    const state at_m1 = state_of(partition);
    move(pt, 2);
    MARK_s* m2 = mark("M2");
    move(pt, 3);
    attached_point(4);
    MARK_s* m3 = mark("M3");
    const state at_m3 = state_of(partition);
    EXPECT_TRUE(DS_delete_mark(m2));
    expect_clean("deleting M2");
    EXPECT_EQ(m1->following, m3);
    ASSERT_EQ(go(m1, true), 0);
    EXPECT_EQ(state_of(partition), at_m1);
    ASSERT_EQ(go(m3, true), 0);
    EXPECT_EQ(state_of(partition), at_m3);
    expect_clean("rolling across the deleted mark");
}

TEST_F(SessionMarks, a_removed_node_comes_back_at_its_old_address)
{
    mark("M1");
    PMARK_s* a = DS_new_pmark(partition);
    node* pt = attached_point(1);
    const tag t = DS_tag_of_node(pt);
    PMARK_s* b = DS_new_pmark(partition);
    ASSERT_EQ(roll(a), 0);
    EXPECT_EQ(DS_node_of_tag(t), nullptr);
    ASSERT_EQ(roll(b), 0);
    EXPECT_EQ(DS_node_of_tag(t), pt) << "kept in the global deletion chain while a mark exists";
    expect_clean("applying a delta twice");
}

// With partition rollback on, the nodes that hold marks (the UNIVERSE, the
// marks, their pmarks and the partitions) never count as unchanged: a store
// into them, logged or not, makes no log copy, so no delta ever holds a
// pmark and rolling never puts back an old image of the pmark tree.
TEST_F(SessionMarks, mark_bookkeeping_never_enters_a_partition_log)
{
    auto expect_never_logged = [this](const char* after) {
        std::vector<node*> holders{N(DS_universe())};
        for (PARTITION_s* p = DS_universe()->first_partition; p != nullptr; p = p->next) {
            holders.push_back(N(p));
            for (PMARK_s* m : pmarks_of(p)) holders.push_back(N(m));
        }
        for (MARK_s* m = DS_universe()->current_mark; m != nullptr; m = m->preceding) holders.push_back(N(m));
        for (MARK_s* m = DS_universe()->current_mark; m != nullptr; m = m->following) holders.push_back(N(m));
        const int copies = partition->n_live_in_copy;
        for (node* n : holders) {
            EXPECT_NE(DS_header_kind(*DS__header_of(n)), DS_kind_old) << DS_node_type(n) << " after " << after;
            DS_log_if_old(n);
        }
        EXPECT_EQ(partition->n_live_in_copy, copies) << "logging them copies nothing, after " << after;
    };
    node* pt = attached_point(1);
    MARK_s* m1 = mark("M1");
    expect_never_logged("M1");
    move(pt, 2);
    expect_never_logged("a change after M1");
    MARK_s* m2 = mark("M2");
    const state at_m2 = state_of(partition);
    move(pt, 3);
    mark("M3");
    ASSERT_EQ(go(m1, true), 0);
    expect_never_logged("rolling back to M1");
    ASSERT_EQ(go(m2, false), 0);
    expect_never_logged("rolling forward to M2");
    EXPECT_EQ(state_of(partition), at_m2);
    EXPECT_EQ(DS_universe()->current_mark, m2);
    expect_clean("rolling forward to M2");
}

// With partition rollback off the permanent nodes sit on the session-wide
// chains of the node store, and the chains that the UNIVERSE and the
// partitions head stay empty, as nothing logs into them. Marking, pmarking
// and rolling must then leave the session's nodes where they are, and a
// partition freed as empty must leave the session-wide chains sound.
class SessionMarksRollbackOff : public SessionMarks {
public:
    bool partition_rollback() const override { return false; }

protected:
    // Under a session mark when asked (made once), two new pmarks a and b of
    // the partition: b's delta goes back to a. Call under
    // ASSERT_NO_FATAL_FAILURE.
    void two_pmarks(bool session_mark, PMARK_s** a, PMARK_s** b)
    {
        if (session_mark && DS_universe()->current_mark == nullptr) {
            ASSERT_NE(DS_create_mark(), nullptr);
        }
        *a = DS_new_pmark(partition);
        ASSERT_NE(*a, nullptr);
        *b = DS_new_pmark(partition);
        ASSERT_NE(*b, nullptr);
        ASSERT_FALSE((*b)->delta_is_forward);
    }
};

TEST_F(SessionMarksRollbackOff, marks_and_pmarks_leave_the_session_nodes_alone)
{
    node* pt = attached_point(1);
    const tag point_tag = DS_tag_of_node(pt);
    const tag partition_tag = DS_tag_of_node(partition);
    const tag quiet_tag = DS_tag_of_node(MOD_make_partition(false));
    auto expect_nodes_kept = [&](const char* after) {
        ASSERT_EQ(DS_node_of_tag(partition_tag), N(partition)) << "the partition's tag resolves after " << after;
        EXPECT_EQ(DS_node_of_tag(point_tag), pt) << "the point's tag resolves after " << after;
        for (CHAIN_HEAD_s* head : {DS_universe()->new_, DS_universe()->del, partition->new_, partition->del, partition->copy})
            EXPECT_EQ(DS__header_of(head)->chain, nullptr) << "a chain that nothing logs into is empty after " << after;
        EXPECT_TRUE(DS__pm_check()) << "the session-wide chains are sound after " << after;
    };
    MARK_s* m1 = DS_create_mark();
    ASSERT_NE(m1, nullptr);
    ASSERT_NO_FATAL_FAILURE(expect_nodes_kept("M1"));
    expect_clean("M1");

    PMARK_s* pmark = DS_new_pmark(partition);
    ASSERT_NE(pmark, nullptr);
    EXPECT_EQ(partition->current_pmark, pmark);
    EXPECT_EQ(pmark->n_new_nodes, 0) << "an empty log writes an empty delta";
    EXPECT_EQ(pmark->n_del_nodes, 0);
    EXPECT_EQ(pmark->n_copy_mod_nodes, 0);
    ASSERT_NO_FATAL_FAILURE(expect_nodes_kept("a pmark"));

    MARK_s* m2 = mark("M2");
    ASSERT_NO_FATAL_FAILURE(expect_nodes_kept("M2"));
    EXPECT_NE(DS_node_of_tag(quiet_tag), nullptr);
    ASSERT_EQ(go(m1, true), 0);
    EXPECT_EQ(DS_universe()->current_mark, m1);
    EXPECT_EQ(DS_node_of_tag(quiet_tag), nullptr) << "rolling frees a partition that stayed empty";
    ASSERT_NO_FATAL_FAILURE(expect_nodes_kept("rolling back to M1"));
    DS_free(attached_point(2));
    EXPECT_TRUE(DS__pm_check()) << "the chains stay sound as storage is reused";
    ASSERT_EQ(go(m2, true), 0);
    EXPECT_EQ(DS_universe()->current_mark, m2);
    ASSERT_NO_FATAL_FAILURE(expect_nodes_kept("rolling forward to M2"));
    expect_clean("rolling forward to M2");
}

// A restore point is a rollback mark with partition rollback off. A
// partition's chain heads follow the rollback of every other node under it:
// one made since the point goes on undo with its partition, and one freed
// since the point comes back whole with its partition, so the partition's
// chains are sound again and its heads keep their storage.
TEST_F(SessionMarksRollbackOff, chain_heads_of_a_partition_made_or_freed_under_a_restore_point_follow_its_undo)
{
    struct case_row {
        const char* what;
        bool made_under_the_point;
        bool freed_under_the_point;
    };
    const case_row rows[] = {
        {"made before the point, freed under it", false, true},
        {"made under the point, kept", true, false},
        {"made and freed under the point", true, true},
    };
    for (const case_row& row : rows) {
        SCOPED_TRACE(row.what);
        PARTITION_s* quiet = row.made_under_the_point ? nullptr : MOD_make_partition(false);
        const tag quiet_tag = quiet != nullptr ? DS_tag_of_node(quiet) : 0;
        const int live_before = DS__pm_live(DS_new_chain);
        DS_node_header* heads[3] = {};
        {
            DS_restore_point point;
            ASSERT_TRUE(point.open());
            if (quiet == nullptr) quiet = MOD_make_partition(false);
            ASSERT_NE(quiet, nullptr);
            CHAIN_HEAD_s* const own[3] = {quiet->new_, quiet->del, quiet->copy};
            for (int i = 0; i < 3; ++i) heads[i] = DS__header_of(own[i]);
            if (row.freed_under_the_point) {
                ASSERT_TRUE(DS__free_empty_partition(quiet));
            }
            EXPECT_TRUE(DS__pm_check()) << "under the point";
            point.undo();
        }
        EXPECT_TRUE(DS__pm_check()) << "after the undo";
        EXPECT_EQ(DS__pm_live(DS_new_chain), live_before) << "the new chain counts what it counted at the point";
        if (!row.made_under_the_point) {
            ASSERT_EQ(DS_node_of_tag(quiet_tag), N(quiet)) << "the partition comes back";
            const CHAIN_HEAD_s* const own[3] = {quiet->new_, quiet->del, quiet->copy};
            for (int i = 0; i < 3; ++i) {
                const DS_node_header* h = DS__header_of(own[i]);
                EXPECT_EQ(h, heads[i]);
                EXPECT_TRUE(DS__chunk_in_use(reinterpret_cast<const char*>(h))) << "head " << i << " keeps its storage";
                EXPECT_EQ(DS__header_type(*h), CHAIN_HEAD_nt) << "head " << i;
                EXPECT_EQ(h->chain, nullptr) << "head " << i << " heads an empty chain";
            }
        }
    }
}

// With partition rollback off the only nodes of a partition that sit on the
// session-wide new chain are its bookkeeping: its model data and its pmarks.
// No delta this system writes removes them; a damaged one that does is
// refused before anything changes, with or without a session mark, so
// neither is freed under its partition nor cut from that chain.
TEST_F(SessionMarksRollbackOff, a_delta_removing_a_partitions_bookkeeping_is_refused)
{
    struct case_row {
        const char* what;
        bool session_mark;
        bool the_pmark;  // else the model data
    };
    const case_row rows[] = {
        {"the model data, no session mark", false, false},
        {"a pmark, no session mark", false, true},
        {"the model data, a session mark", true, false},
        {"a pmark, a session mark", true, true},
    };
    for (const case_row& row : rows) {
        SCOPED_TRACE(row.what);
        PMARK_s* a = nullptr;
        PMARK_s* b = nullptr;
        ASSERT_NO_FATAL_FAILURE(two_pmarks(row.session_mark, &a, &b));
        node* named = row.the_pmark ? reinterpret_cast<node*>(a) : partition->model_data;
        const tag named_tag = DS_tag_of_node(named);
        ASSERT_EQ(DS_partition_of_node(named), partition);
        // b's delta back to a: one pair, untyped, naming the node.
        write_one_pair_delta(b, named_tag);
        const int live_before = DS__pm_live(DS_new_chain);
        EXPECT_EQ(roll(a), 1) << "a corrupt delta";
        EXPECT_EQ(partition->current_pmark, b);
        EXPECT_EQ(DS_node_of_tag(named_tag), named) << "the node is kept";
        EXPECT_TRUE(DS__pm_check()) << "the session-wide chains are sound";
        EXPECT_EQ(DS__pm_live(DS_new_chain), live_before);
        EXPECT_EQ(DS__header_of(DS_universe()->del)->chain, nullptr) << "the global deletion chain holds nothing";
        b->n_new_nodes = 0;
        delta_of(b).clear();
    }
}


// A node that a delta brings back is made at rest, kind 0 of its partition
// and on no chain, as with partition rollback on: the roll's change record
// then clears the kind of every node it lists. With partition rollback off
// a change to such a node is logged by the session-wide rollback, which
// puts a copy of it on the session copy chain. Rolling back removes the
// node through that memory, with or without a session mark, so no copy is
// left pointing at freed storage and the session-wide chains stay sound.
TEST_F(SessionMarksRollbackOff, a_node_a_delta_brought_back_and_changed_goes_with_its_copy)
{
    struct case_row {
        const char* what;
        bool session_mark;
    };
    const case_row rows[] = {
        {"no session mark", false},
        {"a session mark", true},
    };
    for (const case_row& row : rows) {
        SCOPED_TRACE(row.what);
        PMARK_s* a = nullptr;
        PMARK_s* b = nullptr;
        ASSERT_NO_FATAL_FAILURE(two_pmarks(row.session_mark, &a, &b));
        // b's delta back to a: one full record, a point whose tag is free.
        auto* pt = reinterpret_cast<POINT_s*>(permanent(POINT_nt));
        pt->pvec = vector{7, 0, 0};
        const DS_node_header* ph = DS__header_of(pt);
        const tag t = DS_tag_of_node(pt);
        const int length = static_cast<int>(DS__body_bytes(ph));
        std::vector<char>& delta = delta_of(b);
        delta.assign(12 + static_cast<std::size_t>(length), 0);
        const std::int16_t type = POINT_nt;
        std::memcpy(delta.data(), &t, 4);
        std::memcpy(delta.data() + 4, &type, 2);
        delta[6] = (ph->eph_traverse_transmit & DS_header_transmit_bit) != 0 ? 'T' : 'N';
        std::memcpy(delta.data() + 8, &length, 4);
        DS__swizzle_to_tags(POINT_nt, pt, length, delta.data() + 12);
        DS_free(pt);
        ASSERT_EQ(DS_node_of_tag(t), nullptr);
        b->n_new_nodes = 0;
        b->n_del_nodes = 1;
        b->n_copy_mod_nodes = 0;
        const int new_before = DS__pm_live(DS_new_chain);
        const int copies_before = DS__pm_live(DS_copy_chain);

        ASSERT_EQ(roll(a), 0);
        node* made = DS_node_of_tag(t);
        ASSERT_NE(made, nullptr) << "the delta brings the point back";
        EXPECT_EQ(reinterpret_cast<POINT_s*>(made)->pvec.x, 7);
        EXPECT_EQ(DS_partition_of_node(made), partition);
        EXPECT_EQ(DS_header_kind(*DS__header_of(made)), DS_kind_old) << "at rest in its partition";
        EXPECT_EQ(DS__pm_live(DS_new_chain), new_before) << "on no session-wide chain";
        change(made);
        reinterpret_cast<POINT_s*>(made)->pvec = vector{8, 0, 0};
        ASSERT_EQ(DS__pm_live(DS_copy_chain), copies_before + 1) << "the change is logged";
        EXPECT_TRUE(DS__pm_check()) << "after the change";

        ASSERT_EQ(roll(b), 0);
        EXPECT_EQ(DS_node_of_tag(t), nullptr) << "rolling back removes it";
        EXPECT_EQ(DS__pm_live(DS_copy_chain), copies_before) << "and its copy";
        EXPECT_TRUE(DS__pm_check()) << "after rolling back";
        EXPECT_EQ(DS__header_of(DS_universe()->del)->chain, nullptr) << "the global deletion chain holds nothing";
    }
}

// With partition rollback off the kind byte of a node belongs to the
// session-wide rollback. A node a delta brought back is at rest (kind 0)
// until a change logs it there (kind 2, its copy on the session copy
// chain). A later delta that replaces its contents lists it as changed
// either way, and leaves its kind, and so the session-wide chains, as they
// were.
TEST_F(SessionMarksRollbackOff, a_node_a_delta_changes_is_listed_whether_or_not_the_session_wide_rollback_logged_it)
{
    struct case_row {
        const char* what;
        bool logged;
    };
    const case_row rows[] = {
        {"at rest", false},
        {"logged by the session-wide rollback", true},
    };
    for (const case_row& row : rows) {
        SCOPED_TRACE(row.what);
        PMARK_s* a = DS_new_pmark(partition);
        ASSERT_NE(a, nullptr);
        PMARK_s* b = DS_new_pmark(partition);
        ASSERT_NE(b, nullptr);
        // b's delta back to a: one full record, a point whose tag is free.
        auto* pt = reinterpret_cast<POINT_s*>(permanent(POINT_nt));
        pt->pvec = vector{7, 0, 0};
        const tag t = DS_tag_of_node(pt);
        const int length = static_cast<int>(DS__body_bytes(DS__header_of(pt)));
        std::vector<char> body(static_cast<std::size_t>(length));
        DS__swizzle_to_tags(POINT_nt, pt, length, body.data());
        const char typed = (DS__header_of(pt)->eph_traverse_transmit & DS_header_transmit_bit) != 0 ? 'T' : 'N';
        DS_free(pt);
        const std::int16_t type = POINT_nt;
        std::vector<char>& made = delta_of(b);
        made.assign(12, 0);
        std::memcpy(made.data(), &t, 4);
        std::memcpy(made.data() + 4, &type, 2);
        made[6] = typed;
        std::memcpy(made.data() + 8, &length, 4);
        made.insert(made.end(), body.begin(), body.end());
        b->n_new_nodes = 0;
        b->n_del_nodes = 1;
        b->n_copy_mod_nodes = 0;
        ASSERT_EQ(roll(a), 0);
        node* point = DS_node_of_tag(t);
        ASSERT_NE(point, nullptr);
        if (row.logged) move(point, 8);
        const int kind = DS_header_kind(*DS__header_of(point));
        ASSERT_EQ(kind, row.logged ? DS_kind_mod : DS_kind_old);

        // c's delta back to a: one changed block, the point at x = 9.
        PMARK_s* c = DS_new_pmark(partition);
        ASSERT_NE(c, nullptr);
        reinterpret_cast<POINT_s*>(point)->pvec.x = 9;
        DS__swizzle_to_tags(POINT_nt, point, length, body.data());
        reinterpret_cast<POINT_s*>(point)->pvec.x = row.logged ? 8 : 7;
        std::vector<char>& changes = delta_of(c);
        changes.assign(10, 0);
        std::memcpy(changes.data(), &t, 4);
        std::memcpy(changes.data() + 4, &type, 2);
        std::memcpy(changes.data() + 6, &length, 4);
        changes.insert(changes.end(), body.begin(), body.end());
        c->n_new_nodes = 0;
        c->n_del_nodes = 0;
        c->n_copy_mod_nodes = 1;

        tag_sets sets;
        ASSERT_EQ(roll(a, &sets), 0);
        EXPECT_EQ(reinterpret_cast<POINT_s*>(point)->pvec.x, 9) << "the delta replaced the point";
        EXPECT_EQ(sets.changed, std::set<int>{t}) << "and the roll says so";
        EXPECT_EQ(DS_header_kind(*DS__header_of(point)), kind) << "the point's kind is the session-wide rollback's";
        EXPECT_TRUE(DS__pm_check()) << "the session-wide chains are sound after the roll";
        ASSERT_EQ(roll(c), 0);
        EXPECT_EQ(reinterpret_cast<POINT_s*>(point)->pvec.x, row.logged ? 8 : 7) << "rolling forward puts it back";
        EXPECT_TRUE(DS__pm_check()) << "and the chains are sound after it";
        expect_clean(row.what);
    }
}
