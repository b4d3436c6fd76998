// Partition marks that go away: folding the current pmark's delta into the
// log, merging a pmark's delta into its follower's, deleting every pmark of
// a partition; and the PE regeneration after a model-level roll.
#include "tests/kernel/model/partition_rollback_fixture.h"

#include <algorithm>
#include <optional>
#include <string>

#include "kernel/data/ds_restore_point.h"
#include "kernel/model/mod.h"

namespace {

std::vector<std::string>& warnings()
{
    static std::vector<std::string> w;
    return w;
}

int note_warning(int error_class, int, const char*, const char*, const char*, const char* format, UTL_args)
{
    if (error_class == ERR_warning) warnings().push_back(format);
    return 1;
}

// The pairs of a delta (after its full records), read with its counts.
std::vector<int> pair_tags(const std::vector<char>& d, const PMARK_s* m)
{
    const int records = m->delta_is_forward ? std::abs(m->n_new_nodes) : std::abs(m->n_del_nodes);
    const int pairs = m->delta_is_forward ? std::abs(m->n_del_nodes) : std::abs(m->n_new_nodes);
    std::size_t at = 0;
    for (int i = 0; i < records; ++i) {
        int length = 0;
        std::memcpy(&length, d.data() + at + 8, 4);
        at += 12 + static_cast<std::size_t>(length);
    }
    std::vector<int> tags;
    for (int i = 0; i < pairs; ++i, at += 6) {
        int t = 0;
        std::memcpy(&t, d.data() + at, 4);
        tags.push_back(t);
    }
    return tags;
}

// The tags of a delta's full records.
std::vector<int> record_tags(const std::vector<char>& d, const PMARK_s* m)
{
    const int records = m->delta_is_forward ? std::abs(m->n_new_nodes) : std::abs(m->n_del_nodes);
    std::vector<int> tags;
    std::size_t at = 0;
    for (int i = 0; i < records; ++i) {
        int t = 0, length = 0;
        std::memcpy(&t, d.data() + at, 4);
        std::memcpy(&length, d.data() + at + 8, 4);
        tags.push_back(t);
        at += 12 + static_cast<std::size_t>(length);
    }
    return tags;
}

bool has_del_entry(PARTITION_s* p, int t)
{
    for (DS_node_header* h = DS__header_of(p->del)->chain; h != nullptr; h = h->chain)
        if (DS_header_kind(*h) == DS_kind_deleted && h->node_tag == t) return true;
    return false;
}

std::vector<std::string>& fold_failures()
{
    static std::vector<std::string> f;
    return f;
}

int note_fold_failure(int error_class, int, const char*, const char*, const char*, const char* format, UTL_args)
{
    if (error_class == ERR_exception) fold_failures().push_back(format);
    return 1;
}

}  // namespace

TEST_F(PartitionRollback, folding_an_image_of_a_tag_with_no_del_entry_changes_nothing)
{
    node* kept = attached_point(1);
    PMARK_s* a = DS_new_pmark(partition);
    change(kept);
    reinterpret_cast<POINT_s*>(kept)->pvec = vector{2, 0, 0};
    PMARK_s* b = DS_new_pmark(partition);
    ASSERT_EQ(b->n_copy_mod_nodes, 1);

    // The changed image of B's delta names a tag that no node, live or
    // deleted, holds.
    std::vector<char>& d = delta_of(b);
    std::size_t at = 0;
    for (int t : record_tags(d, b)) {
        (void)t;
        int length = 0;
        std::memcpy(&length, d.data() + at + 8, 4);
        at += 12 + static_cast<std::size_t>(length);
    }
    at += 6 * static_cast<std::size_t>(std::abs(b->n_new_nodes));
    const int unheld = DS_highest_tag() + 1000;
    std::memcpy(d.data() + at, &unheld, 4);
    const auto stored = deltas().deltas;
    const state at_b = state_of(partition);

    fold_failures().clear();
    ERR_set_report_filter(&note_fold_failure);
    EXPECT_EQ(delete_current_delta(b), 2);
    ERR_set_report_filter(nullptr);
    EXPECT_EQ(fold_failures(), std::vector<std::string>{"Del node not found: tag $d"});
    EXPECT_EQ(partition->current_pmark, b);
    EXPECT_EQ(a->first_following, b);
    EXPECT_EQ(deltas().deltas, stored);
    EXPECT_EQ(state_of(partition), at_b);
}

TEST_F(PartitionRollback, folding_puts_a_delta_back_into_the_log)
{
    node* kept = attached_point(1);
    PMARK_s* a = DS_new_pmark(partition);
    const state at_a = state_of(partition);
    change(kept);
    reinterpret_cast<POINT_s*>(kept)->pvec = vector{2, 0, 0};
    node* brief = attached_point(3);
    const tag brief_tag = DS_tag_of_node(brief);
    PMARK_s* b = DS_new_pmark(partition);
    const int folded_length = static_cast<int>(delta_of(b).size());
    const state at_b = state_of(partition);

    // Nothing unsaved: the log becomes exactly B's delta.
    EXPECT_EQ(delete_current_delta(b), 0);
    EXPECT_EQ(partition->current_pmark, a);
    EXPECT_FALSE(partition->at_pmark);
    EXPECT_EQ(DS_delta_size(partition), folded_length);
    EXPECT_EQ(state_of(partition), at_b);
    expect_clean("folding B");

    // A node created before B and deleted after it leaves no trace.
    b = DS_new_pmark(partition);
    MOD_detach_from_partition(brief);
    DS_free(brief);
    ASSERT_TRUE(has_del_entry(partition, brief_tag));
    EXPECT_EQ(delete_current_delta(b), 0);
    EXPECT_FALSE(has_del_entry(partition, brief_tag));
    expect_clean("folding over a deleted node");
    ASSERT_EQ(roll(a), 0);
    EXPECT_EQ(state_of(partition), at_a);
    expect_clean("rolling after folding");

    // An empty delta folded into an empty log leaves the partition at pmark.
    PMARK_s* c = DS_new_pmark(partition);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(delete_current_delta(c), 0);
    EXPECT_TRUE(partition->at_pmark);
    expect_clean("folding an empty delta");
}

TEST_F(PartitionRollback, a_failing_read_leaves_the_fold_undone)
{
    node* kept = attached_point(1);
    PMARK_s* a = DS_new_pmark(partition);
    change(kept);
    reinterpret_cast<POINT_s*>(kept)->pvec = vector{2, 0, 0};
    attached_point(3);
    MOD_detach_from_partition(kept);
    DS_free(kept);
    PMARK_s* b = DS_new_pmark(partition);
    const state at_b = state_of(partition);
    const auto stored = deltas().deltas;
    deltas().fail_read = deltas().reads + 3;
    EXPECT_EQ(delete_current_delta(b), 1);
    deltas().fail_read = 0;
    EXPECT_EQ(partition->current_pmark, b);
    EXPECT_EQ(a->first_following, b);
    EXPECT_TRUE(partition->at_pmark);
    EXPECT_EQ(DS_delta_size(partition), 0);
    EXPECT_EQ(deltas().deltas, stored);
    EXPECT_EQ(state_of(partition), at_b);
    expect_clean("a failed fold");
}

// A partition's model data and its pmarks are never logged, so no delta
// names them; a damaged one whose pair names one is refused before the fold
// changes anything, in either rollback mode, as folding the pair would make
// the node a `new` entry of the log that the next undo frees under the
// partition. Where the node is new since the last mark (with partition
// rollback off, every node while the store stands at no mark) the pair is
// refused already, having no `del` entry.
class FoldedBookkeeping : public PartitionRollback {
public:
    bool rollback_on = true;
    bool partition_rollback() const override { return rollback_on; }
};

TEST_F(FoldedBookkeeping, a_pair_naming_the_model_data_or_a_pmark_is_refused)
{
    enum class mark_kind { none, session_mark, restore_point };
    struct case_row {
        const char* what;
        bool partition_rollback;
        mark_kind mark;
        bool the_pmark;  // else the model data
        const char* failure;
    };
    const char* const bookkeeping = "Removed node $node is its partition's bookkeeping";
    const char* const no_del = "Del node not found: tag $d";
    const case_row rows[] = {
        {"partition rollback, the model data", true, mark_kind::none, false, bookkeeping},
        {"partition rollback, a session mark, the model data", true, mark_kind::session_mark, false, bookkeeping},
        {"partition rollback, a pmark (never unchanged)", true, mark_kind::none, true, no_del},
        {"a restore point, the model data", false, mark_kind::restore_point, false, bookkeeping},
        {"a restore point, a pmark", false, mark_kind::restore_point, true, bookkeeping},
        {"no mark, the model data (new)", false, mark_kind::none, false, no_del},
        {"no mark, a pmark (new)", false, mark_kind::none, true, no_del},
    };
    for (const case_row& row : rows) {
        SCOPED_TRACE(row.what);
        TearDown();
        rollback_on = row.partition_rollback;
        SetUp();
        PMARK_s* a = DS_new_pmark(partition);
        ASSERT_NE(a, nullptr);
        if (row.mark == mark_kind::session_mark) {
            ASSERT_NE(DS_create_mark(), nullptr);
        }
        PMARK_s* b = DS_new_pmark(partition);
        ASSERT_NE(b, nullptr);
        ASSERT_FALSE(b->delta_is_forward);
        std::optional<DS_restore_point> point;
        if (row.mark == mark_kind::restore_point) {
            point.emplace();
            ASSERT_TRUE(point->open());
        }
        node* named = row.the_pmark ? N(a) : partition->model_data;
        const tag named_tag = DS_tag_of_node(named);
        const int kind = DS_header_kind(*DS__header_of(named));
        // b's delta back to its preceding pmark: one untyped pair naming
        // the node.
        write_one_pair_delta(b, named_tag);
        const auto stored = deltas().deltas;
        const state at_b = state_of(partition);
        const int live_in_new = partition->n_live_in_new;

        fold_failures().clear();
        ERR_set_report_filter(&note_fold_failure);
        EXPECT_EQ(delete_current_delta(b), 2) << "a delta that does not fit the model";
        ERR_set_report_filter(nullptr);
        EXPECT_EQ(fold_failures(), std::vector<std::string>{row.failure});
        EXPECT_EQ(partition->current_pmark, b);
        EXPECT_EQ(deltas().deltas, stored);
        EXPECT_EQ(state_of(partition), at_b);
        EXPECT_EQ(DS_node_of_tag(named_tag), named) << "the node is kept";
        EXPECT_EQ(DS_header_kind(*DS__header_of(named)), kind) << "as it was";
        EXPECT_EQ(partition->n_live_in_new, live_in_new) << "the log is as it was";
        EXPECT_EQ(DS__header_of(partition->new_)->chain, nullptr) << "and holds no new entry";
        EXPECT_TRUE(DS__pm_check()) << "the session-wide chains are sound";
        if (point) point->undo();
        EXPECT_TRUE(DS__pm_check()) << "the session-wide chains are sound with the store at no mark";
        expect_clean("a refused fold");
    }
}

// Pmarks A, B, C in a row, C current: merging B makes C's delta span both.
class MergedDelta : public PartitionRollback {
public:
    void SetUp() override
    {
        PartitionRollback::SetUp();
        changed_then_freed = attached_point(1);
        a = DS_new_pmark(partition);
        at_a = state_of(partition);
        made_then_freed = attached_point(2);
        change(changed_then_freed);
        reinterpret_cast<POINT_s*>(changed_then_freed)->pvec = vector{5, 0, 0};
        attached_point(3);
        attached_point(4);
        b = DS_new_pmark(partition);
        made_tag = DS_tag_of_node(made_then_freed);
        changed_tag = DS_tag_of_node(changed_then_freed);
        for (node* n : {made_then_freed, changed_then_freed}) {
            MOD_detach_from_partition(n);
            DS_free(n);
        }
        attached_point(6);
        c = DS_new_pmark(partition);
        at_c = state_of(partition);
    }

    node* made_then_freed = nullptr;
    node* changed_then_freed = nullptr;
    int made_tag = 0;
    int changed_tag = 0;
    PMARK_s *a = nullptr, *b = nullptr, *c = nullptr;
    state at_a, at_c;
};

TEST_F(MergedDelta, spans_both_steps)
{
    EXPECT_EQ(DS__merge_deltas(b), 0);
    EXPECT_EQ(c->preceding, a);
    EXPECT_EQ(a->first_following, c);
    EXPECT_LT(c->n_new_nodes, 0) << "the merged pair list is stored sorted";
    const std::vector<int> pairs = pair_tags(delta_of(c), c);
    EXPECT_TRUE(std::is_sorted(pairs.begin(), pairs.end()));
    EXPECT_EQ(std::count(pairs.begin(), pairs.end(), made_tag), 0) << "created and removed again: no pair";
    const std::vector<int> records = record_tags(delta_of(c), c);
    EXPECT_EQ(std::count(records.begin(), records.end(), made_tag), 0) << "no record either";
    EXPECT_EQ(std::count(records.begin(), records.end(), changed_tag), 1) << "one full record with the older image";
    expect_clean("merging B into C");

    ASSERT_EQ(roll(a), 0);
    EXPECT_EQ(state_of(partition), at_a);
    expect_clean("rolling across the merged pmark");
    ASSERT_EQ(roll(c), 0);
    EXPECT_EQ(state_of(partition), at_c);
    expect_clean("rolling back over it");
}

TEST_F(MergedDelta, refuses_a_change_of_another_length)
{
    // B's delta changes the node that C's delta brings back: give that
    // change eight more bytes.
    std::vector<char>& x = delta_of(b);
    const int n = b->n_copy_mod_nodes;
    std::size_t at = 0;
    for (int t : record_tags(x, b)) {
        (void)t;
        int length = 0;
        std::memcpy(&length, x.data() + at + 8, 4);
        at += 12 + static_cast<std::size_t>(length);
    }
    at += 6 * static_cast<std::size_t>(std::abs(b->n_new_nodes));
    const std::size_t tags_at = at, lengths_at = at + 6 * static_cast<std::size_t>(n);
    std::size_t body_at = lengths_at + 4 * static_cast<std::size_t>(n);
    bool patched = false;
    for (int i = 0; i < n; ++i) {
        int t = 0, length = 0;
        std::memcpy(&t, x.data() + tags_at + 4 * i, 4);
        std::memcpy(&length, x.data() + lengths_at + 4 * i, 4);
        if (t == changed_tag) {
            const int longer = length + 8;
            std::memcpy(x.data() + lengths_at + 4 * i, &longer, 4);
            x.insert(x.begin() + static_cast<long>(body_at + length), 8, '\0');
            patched = true;
            break;
        }
        body_at += static_cast<std::size_t>(length);
    }
    ASSERT_TRUE(patched);
    const auto stored = deltas().deltas;
    EXPECT_EQ(DS__merge_deltas(b), 1);
    EXPECT_EQ(deltas().deltas, stored);
    EXPECT_EQ(c->preceding, b);
    EXPECT_EQ(b->preceding, a);
    EXPECT_EQ(state_of(partition), at_c);
}

TEST_F(PartitionRollback, deleting_every_pmark_resets_to_the_root)
{
    attached_point(1);
    DS_new_pmark(partition);
    BODY_s* body = cube();
    DS_new_pmark(partition);
    attached_point(2);
    DS_new_pmark(partition);
    const state before = state_of(partition);
    std::vector<PMARK_s*> all = pmarks_of(partition);
    std::vector<PMARK_s*> given(all.begin() + 1, all.end());
    int n_left = -1;
    PMARK_s** left = nullptr;
    EXPECT_EQ(DS_delete_pmarks(given.data(), static_cast<int>(given.size()), &n_left, &left), 0);
    EXPECT_EQ(n_left, 0);
    EXPECT_EQ(left, nullptr);
    EXPECT_EQ(partition->current_pmark, DS_root_pmark(partition));
    EXPECT_EQ(pmarks_of(partition).size(), 1u);
    EXPECT_TRUE(deltas().deltas.empty());
    EXPECT_EQ(state_of(partition), before) << "the contents stay";
    EXPECT_EQ(kind_of(body), DS_kind_new) << "as new nodes of the root interval";
    expect_clean("resetting to the root");

    // A pmark that a session mark uses stays.
    PMARK_s* used = DS_new_pmark(partition);
    attached_point(3);
    PMARK_s* free_one = DS_new_pmark(partition);
    used->mark_use_count = 1;
    PMARK_s* pair[] = {used, free_one};
    EXPECT_EQ(DS_delete_pmarks(pair, 2, &n_left, &left), 0);
    ASSERT_EQ(n_left, 1);
    EXPECT_EQ(left[0], used);
    EXPECT_EQ(used->first_following, nullptr) << "the current leaf was folded";
    DS_free(left);
    used->mark_use_count = 0;
}

TEST_F(PartitionRollback, process_pe_regenerates_only_pe_nodes_without_approximation)
{
    ERR_set_report_filter(&note_warning);
    warnings().clear();
    process_pe(nullptr, 0);
    EXPECT_TRUE(warnings().empty()) << "an empty array does nothing";

    auto* with_approx = reinterpret_cast<PE_CURVE_s*>(permanent(PE_CURVE_nt));
    with_approx->approx = permanent(LINE_nt);
    node* plane = permanent(PLANE_nt);
    const int tags[] = {DS_tag_of_node(with_approx), DS_tag_of_node(plane), 0x0FFFFFF0};
    process_pe(tags, 3);
    EXPECT_EQ(warnings(), std::vector<std::string>{"Ignoring status return from CNS"})
        << "one warning per handled PE node; dead tags and other nodes skipped";

    auto* bare = reinterpret_cast<PE_SURF_s*>(permanent(PE_SURF_nt));
    const int one[] = {DS_tag_of_node(bare)};
    const int code = failure_code([&] { process_pe(one, 1); });
    ERR_set_report_filter(nullptr);
    ASSERT_FALSE(code == ERR_code_not_available) << "PE regeneration failed: it raised code " << code;
    EXPECT_EQ(code, -1);
}

// A partition whose only pmark is its root is reset too when the root is
// given (a received partition stands so, its contents at the root): they
// become new nodes of the root interval.
TEST_F(PartitionRollback, deleting_a_lone_root_resets_the_partition_to_it)
{
    BODY_s* body = cube();
    DS__adopt_connected_nodes(partition);
    DS__clear_log(partition);  // the contents as the root state
    ASSERT_EQ(kind_of(body), DS_kind_old);
    ASSERT_EQ(pmarks_of(partition).size(), 1u);
    PMARK_s* root = DS_root_pmark(partition);
    const state before = state_of(partition);
    int n_left = -1;
    PMARK_s** left = nullptr;
    EXPECT_EQ(DS_delete_pmarks(&root, 1, &n_left, &left), 0);
    ASSERT_EQ(n_left, 1);
    EXPECT_EQ(left[0], root) << "the root itself stays";
    DS_free(left);
    EXPECT_EQ(state_of(partition), before) << "the contents stay";
    EXPECT_EQ(kind_of(body), DS_kind_new) << "as new nodes of the root interval";
    EXPECT_FALSE(partition->at_pmark);
    expect_clean("resetting a lone root");
}

// The first partition's model data is its ROLL_DATA, not a WORLD. Resetting
// that partition to its root leaves the ROLL_DATA out as it leaves out a
// WORLD: it is not made a new node of the root interval (which a later roll
// to the root would remove, leaving the session without its roll data) and
// it is not read as a WORLD, a field past its end.
TEST_F(PartitionRollback, resetting_the_first_partition_to_its_root_leaves_its_roll_data_out)
{
    struct case_row {
        const char* what;
        bool unchanged;  // the log cleared first
    };
    const case_row rows[] = {
        {"changed since the root", false},
        {"unchanged since the root", true},
    };
    for (const case_row& row : rows) {
        SCOPED_TRACE(row.what);
        TearDown();
        SetUp();
        PARTITION_s* secret = DS_universe()->first_partition;
        node* roll_data = N(DS_roll_data());
        ASSERT_EQ(DS_node_type(roll_data), ROLL_DATA_nt);
        if (row.unchanged) DS__clear_log(secret);
        const int kind = kind_of(roll_data);
        ASSERT_EQ(kind, row.unchanged ? DS_kind_old : DS_kind_mod);
        const tag roll_tag = DS_tag_of_node(roll_data);
        const auto body_of = [&] {
            const char* b = reinterpret_cast<const char*>(roll_data);
            return std::vector<char>(b, b + DS__body_bytes(DS__header_of(roll_data)));
        };
        const std::vector<char> body = body_of();
        PMARK_s* root = DS_root_pmark(secret);
        int n_left = -1;
        PMARK_s** left = nullptr;
        ASSERT_EQ(DS_delete_pmarks(&root, 1, &n_left, &left), 0);
        ASSERT_EQ(n_left, 1);
        DS_free(left);
        EXPECT_EQ(kind_of(roll_data), kind) << "the reset leaves the roll data as it was";
        for (DS_node_header* h = DS__header_of(secret->new_)->chain; h != nullptr; h = h->chain)
            EXPECT_NE(h, DS__header_of(roll_data)) << "the roll data is no new node of the root interval";
        EXPECT_EQ(body_of(), body);
        expect_clean("resetting the first partition");

        PMARK_s* next = DS_new_pmark(secret);
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(roll(root), 0) << "rolling back to the root";
        EXPECT_EQ(N(DS_roll_data()), roll_data);
        EXPECT_EQ(DS_node_of_tag(roll_tag), roll_data) << "the roll data stays";
        expect_clean("rolling the first partition back to its root");
    }
}
