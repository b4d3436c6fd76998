// The change record of a roll: headers entered as created or changed carry
// kind 1 or 2 while listed in partition-rollback mode (with the mode off
// their kind is left as it was), move from the changed list to the created
// list, leave either list when taken off, and are listed once however often
// they are entered. Hundreds of headers entered, taken off and entered
// again in a mixed order hold the lists and the kinds to a plain model of
// them, in either mode.

#include <map>
#include <set>
#include <vector>

#include "kernel/model/ds.h"
#include "tests/kernel/data/node_store_fixture.h"

namespace {

class RollChanges : public NodeStore {
protected:
    void holds_lists_and_kinds_through_a_mixed_order();
};

class RollChangesPartitionMode : public RollChanges {
protected:
    bool partition_rollback() const override { return true; }
};

enum class roll_listing { none, created, changed };

std::set<DS_node_header*> roll_list_as_set(DS_node_header** list, int n)
{
    return std::set<DS_node_header*>(list, list + n);
}

void RollChanges::holds_lists_and_kinds_through_a_mixed_order()
{
    const bool kinds_mark_lists = partition_rollback();
    // Nodes of uneven lengths, so that their addresses share no stride and
    // the record's index meets collisions.
    constexpr int count = 500;
    std::vector<DS_node_header*> headers;
    std::map<DS_node_header*, roll_listing> expected;
    for (int k = 0; k < count; ++k) {
        DS_node_header* h = DS__header_of(permanent(KEY_nt, 1 + (k * 37) % 61));
        DS__set_kind(*h, DS_kind_old);
        headers.push_back(h);
        expected[h] = roll_listing::none;
    }
    DS_roll_changes changes;
    auto enter_created = [&](DS_node_header* h) {
        add_new_to_change(&changes, h);
        expected[h] = roll_listing::created;
    };
    auto enter_changed = [&](DS_node_header* h) {
        add_changed_to_change(&changes, h);
        if (expected[h] == roll_listing::none) expected[h] = roll_listing::changed;
    };
    auto take_off = [&](DS_node_header* h) {
        DS__take_off_change_list(&changes, h);
        expected[h] = roll_listing::none;
    };
    auto holds_to_the_model = [&](const char* step) {
        SCOPED_TRACE(step);
        std::set<DS_node_header*> created, changed;
        for (const auto& [h, listing] : expected) {
            const int kind = DS_header_kind(*h);
            if (listing == roll_listing::created) {
                created.insert(h);
                EXPECT_EQ(kind, kinds_mark_lists ? DS_kind_new : DS_kind_old);
            } else if (listing == roll_listing::changed) {
                changed.insert(h);
                EXPECT_EQ(kind, kinds_mark_lists ? DS_kind_mod : DS_kind_old);
            } else {
                EXPECT_EQ(kind, DS_kind_old);
            }
        }
        EXPECT_EQ(changes.n_created, static_cast<int>(created.size())) << "each created header listed once";
        EXPECT_EQ(changes.n_changed, static_cast<int>(changed.size())) << "each changed header listed once";
        EXPECT_EQ(roll_list_as_set(changes.created, changes.n_created), created);
        EXPECT_EQ(roll_list_as_set(changes.changed, changes.n_changed), changed);
    };

    auto enter_by_parity = [&](int k, bool even_created) {
        if ((k % 2 == 0) == even_created) enter_created(headers[k]);
        else enter_changed(headers[k]);
    };
    for (int k = 0; k < count; ++k) enter_by_parity(k, true);
    holds_to_the_model("every header entered");
    for (int k = 0; k < count; ++k) enter_by_parity(k, true);
    holds_to_the_model("every header entered again: no duplicates");
    for (int k = 0; k < count; k += 3) take_off(headers[k]);
    holds_to_the_model("every third taken off");
    for (int k = 1; k < count; k += 4) enter_created(headers[k]);
    holds_to_the_model("changed headers entered as created move lists");
    for (int k = 0; k < count; k += 3) enter_by_parity(k, false);
    holds_to_the_model("taken-off headers entered again");
    for (int k = count - 1; k >= 0; k -= 2) take_off(headers[k]);
    holds_to_the_model("every other taken off from the end");

    DS__release_roll_changes(&changes);
    for (DS_node_header* h : headers) EXPECT_EQ(DS_header_kind(*h), DS_kind_old);
    EXPECT_EQ(changes.n_created + changes.n_changed, 0);
    EXPECT_EQ(changes.created, nullptr);
}

TEST_F(RollChanges, entries_follow_a_mixed_order_of_enter_take_off_and_enter_again)
{
    holds_lists_and_kinds_through_a_mixed_order();
}

TEST_F(RollChangesPartitionMode, entries_follow_a_mixed_order_of_enter_take_off_and_enter_again)
{
    holds_lists_and_kinds_through_a_mixed_order();
}

}  // namespace
