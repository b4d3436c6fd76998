// Typed lists: positional reads and writes, insertion across blocks,
// deletion, appending, splitting, copying, searches and duplicate removal.
#include <numeric>
#include <string>
#include <vector>

#include "kernel/data/lis.h"
#include "kernel/base/null_values.h"
#include "tests/kernel/model/model_fixture.h"

namespace {

using TypedLists = Model;

// NULL_INT as the position puts the values at the end. With no values the put is skipped, and the
// list stays exactly as LIS_create made it.
LIST_s* integers(const std::vector<int>& values, int permanence = LIS_temporary)
{
    LIST_s* list = LIS_create(LIS_integer_type, permanence);
    if (!values.empty()) LIS_put_entries(list, values.data(), NULL_INT, static_cast<int>(values.size()), LIS_insert_mode);
    return list;
}

// Turns the node's permanence back into the LIS constant, so that an edit can build a second list
// of the same permanence as the one under test. This matters for appending: lists of equal
// permanence have their blocks linked, while others have their entries copied, which gives
// different block counts.
int permanence_of(LIST_s* list) { return DS_node_permanence(list) == DS_permanent ? LIS_permanent : LIS_temporary; }

// Reads the whole list in one call from position 1, as positions count from 1, and checks that the
// call reports the full length. An empty list is not read at all. The read goes through the list's
// own routines, so tests look at the finger before they call this.
std::vector<int> entries_of(LIST_s* list)
{
    std::vector<int> out(static_cast<std::size_t>(list->list_length));
    if (!out.empty()) {
        EXPECT_EQ(LIS_get_entries(out.data(), list, 1, list->list_length), list->list_length);
    }
    return out;
}

// Follows the raw block chain instead of calling the list routines, so it shows how the entries
// are laid out. The cast holds for integer lists only.
std::vector<int> block_counts(LIST_s* list)
{
    std::vector<int> out;
    for (auto* b = reinterpret_cast<INTEGER_LIS_BLOCK_s*>(list->list_block); b != nullptr; b = b->next_block)
        out.push_back(b->n_entries);
    return out;
}

// Both ends are included, so range(6, 30) has 25 values. The upper end must not lie more than one
// below the lower, or the size would wrap to a huge number.
std::vector<int> range(int from, int to)
{
    std::vector<int> v(static_cast<std::size_t>(to - from + 1));
    std::iota(v.begin(), v.end(), from);
    return v;
}

// One row of the table: a list is built from start, edit is applied to it, then its contents are
// compared with entries and the fill of its blocks, in chain order, with blocks.
struct list_case {
    const char* name;
    std::vector<int> start;
    void (*edit)(LIST_s*);
    std::vector<int> entries;
    std::vector<int> blocks;
};

const list_case cases[] = {
    {"a new list has one empty block", {}, [](LIST_s*) {}, {}, {0}},
    {"appending 25 integers fills a block of 20 and one of 5", range(1, 25), [](LIST_s*) {}, range(1, 25), {20, 5}},
    {"inserting 5 at position 3 of a full block makes a second block",
     range(1, 20),
     [](LIST_s* l) {
         const int v[5] = {-1, -2, -3, -4, -5};
         // Positions 1 and 2 stay and the five new values follow them, which makes 7 in the first
         // block; the old entries 3 to 20 make up the 18 of the second.
         LIS_put_entries(l, v, 3, 5, LIS_insert_mode);
     },
     [] {
         std::vector<int> v = {1, 2, -1, -2, -3, -4, -5};
         for (int k = 3; k <= 20; ++k) v.push_back(k);
         return v;
     }(),
     {7, 18}},
    {"overwriting at list_length + 1 appends",
     {1, 2, 3},
     [](LIST_s* l) {
         const int v[2] = {8, 9};
         LIS_put_entries(l, v, 4, 2, LIS_overwrite_mode);
     },
     {1, 2, 3, 8, 9},
     {5}},
    {"overwriting inside the list replaces and then extends",
     {1, 2, 3},
     [](LIST_s* l) {
         const int v[3] = {7, 8, 9};
         // Positions 2 and 3 are replaced and the 9 lands at position 4, so the length grows from
         // 3 to 4, not to 6.
         LIS_put_entries(l, v, 2, 3, LIS_overwrite_mode);
     },
     {1, 7, 8, 9},
     {4}},
    {"deleting all entries of one block leaves one empty block",
     {1, 2, 3},
     [](LIST_s* l) { LIS_delete_entries(l, 1, 3); },
     {},
     {0}},
    {"deleting 30 from position 15 of 30 deletes 16",
     range(1, 30),
     [](LIST_s* l) { LIS_delete_entries(l, 15, 30); },
     range(1, 14),
     {14}},
    {"deleting across two blocks whose remainders fit joins them in the first",
     range(1, 25),
     [](LIST_s* l) { EXPECT_EQ(LIS_delete_entries(l, 5, 17), 17); },
     [] {
         // Seventeen entries from position 5 are 5 to 21. That leaves 1 to 4 in the first block
         // and 22 to 25 in the second, and 4 + 4 = 8 fits in a block of 20.
         std::vector<int> v = range(1, 4);
         for (int k = 22; k <= 25; ++k) v.push_back(k);
         return v;
     }(),
     {8}},
    {"deleting across two blocks whose remainders overflow moves the later ones down",
     range(1, 30),
     [](LIST_s* l) { EXPECT_EQ(LIS_delete_entries(l, 18, 5), 5); },
     [] {
         // Entries 18 to 22 go, leaving 17 in the first block and 8 in the second. Together they
         // are 25, too many for one block of 20, so both blocks stay.
         std::vector<int> v = range(1, 17);
         for (int k = 23; k <= 30; ++k) v.push_back(k);
         return v;
     }(),
     {17, 8}},
    {"removing repeats keeps first occurrences",
     {7, 3, 7, 7},
     [](LIST_s* l) { EXPECT_TRUE(LIS_contains_duplicates(l, 2)); },
     {7, 3},
     {2}},
    {"splitting at 1 empties the list",
     range(1, 25),
     [](LIST_s* l) { EXPECT_EQ(LIS_split(l, 1)->list_length, 25); },
     {},
     {0}},
    {"splitting at 23 keeps 22",
     range(1, 25),
     [](LIST_s* l) { EXPECT_EQ(entries_of(LIS_split(l, 23)), (std::vector<int>{23, 24, 25})); },
     range(1, 22),
     {20, 2}},
    {"appending links the blocks of a list of the same block length",
     range(1, 5),
     [](LIST_s* l) { LIS_append_list(l, integers(range(6, 30), permanence_of(l))); },
     range(1, 30),
     {5, 20, 5}},
    {"appending to an empty list takes the other's blocks",
     {},
     [](LIST_s* l) { LIS_append_list(l, integers({4, 5}, permanence_of(l))); },
     {4, 5},
     {2}},
};

TEST_F(TypedLists, table_of_list_edits)
{
    for (const list_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row runs for both permanences, and the expected blocks must hold for both. An edit
        // that builds another list therefore has to match the permanence of the first.
        for (int permanence : {LIS_temporary, LIS_permanent}) {
            LIST_s* list = integers(c.start, permanence);
            c.edit(list);
            EXPECT_TRUE(LIS_validate(list, LIS_integer_type));
            EXPECT_EQ(entries_of(list), c.entries);
            EXPECT_EQ(block_counts(list), c.blocks);
            // Permanent lists are released by hand once the last comparison is done, ahead of the
            // DS_check that follows the loop.
            if (permanence == LIS_permanent) LIS_free(list);
        }
    }
    EXPECT_TRUE(DS_check(2));
}

// The finger is only a starting point, but a delete that removes no block
// leaves it on the block it deleted from, so the walk that follows starts
// there; once a block goes it is back on the first.
TEST_F(TypedLists, a_delete_leaves_the_finger_on_its_block_unless_a_block_went)
{
    LIST_s* list = integers(range(1, 25));
    // The second block starts at position 21 and holds 21 to 25. This pointer is good only until
    // the second delete below, which removes that block.
    auto* second = reinterpret_cast<INTEGER_LIS_BLOCK_s*>(list->list_block)->next_block;
    // Positions 22 and 23 go, so the block keeps 21, 24 and 25. Its first position is still 21,
    // which is the index the finger must show.
    EXPECT_EQ(LIS_delete_entries(list, 22, 2), 2);
    EXPECT_EQ(list->finger_block, reinterpret_cast<node*>(second));
    EXPECT_EQ(list->finger_index, 21);
    EXPECT_EQ(entries_of(list), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                                  20, 21, 24, 25}));
    // Of the 23 entries left, positions 19 to 23 are the last two of the first block and all three
    // of the second. The second block is emptied and goes, and 18 entries remain in the first.
    EXPECT_EQ(LIS_delete_entries(list, 19, 5), 5);
    EXPECT_EQ(list->finger_block, list->list_block);
    EXPECT_EQ(list->finger_index, 1);
    EXPECT_EQ(block_counts(list), (std::vector<int>{18}));
    EXPECT_TRUE(LIS_validate(list, LIS_integer_type));
}

TEST_F(TypedLists, appending_lists_of_another_permanence_copies_their_entries)
{
    LIST_s* list = integers(range(1, 5), LIS_permanent);
    // A permanent list receives a temporary one here. The copied entries first fill up the block
    // of 5 to 20 and the other 10 go into a new block, where linking would have given 5, 20 and 5.
    LIS_append_list(list, integers(range(6, 30)));
    EXPECT_TRUE(LIS_validate(list, LIS_integer_type)) << "every block keeps the header's permanence";
    EXPECT_EQ(entries_of(list), range(1, 30));
    EXPECT_EQ(block_counts(list), (std::vector<int>{20, 10}));
    LIS_free(list);
}

TEST_F(TypedLists, reads_searches_and_copies)
{
    LIST_s* list = integers(range(1, 45));
    int buffer[10] = {};
    // Positions 40 to 45 are six entries, so six is returned although ten were asked for.
    EXPECT_EQ(LIS_get_entries(buffer, list, 40, 10), 6) << "reads stop at the end";
    EXPECT_EQ(LIS_get_entries(buffer, list, 46, 1), 0);
    // A null position means the end of the list when putting entries, but a read from it returns
    // nothing.
    EXPECT_EQ(LIS_get_entries(buffer, list, NULL_INT, 1), 0);
    const int wanted = 33;
    // The result is a position, not a value; the two agree here because the list holds 1 to 45 in
    // order.
    EXPECT_EQ(LIS_find_entry(list, 1, &wanted), 33);
    // The search starts one past the only 33, and it does not wrap round to the front.
    EXPECT_EQ(LIS_find_entry(list, 34, &wanted), NULL_INT);
    LIST_s* copy = LIS_copy(list, LIS_permanent);
    EXPECT_EQ(DS_node_permanence(copy), DS_permanent);
    EXPECT_TRUE(LIS_validate(copy, LIS_integer_type));
    EXPECT_EQ(entries_of(copy), range(1, 45));
    EXPECT_EQ(copy->owner, nullptr);
    LIS_free(copy);

    LIST_s* reals = LIS_create(LIS_real_type, LIS_temporary);
    const double r[4] = {0.5, 2.0, -1.0, 3.5};
    LIS_put_reals(reals, r, NULL_INT, 4, LIS_insert_mode);
    // Only 2.0, at position 2, lies between 1.0 and 2.5. A start at position 3 leaves just -1.0
    // and 3.5 to look at, hence the null result on the next call.
    EXPECT_EQ(LIS_find_real_in_range(reals, 1, 1.0, 2.5), 2);
    EXPECT_EQ(LIS_find_real_in_range(reals, 3, 1.0, 2.5), NULL_INT);
    double back[4] = {};
    // Three entries are left from position 2, so three come back and the fourth place of the
    // buffer is not counted.
    EXPECT_EQ(LIS_get_reals(back, reals, 2, 4), 3);
    EXPECT_EQ(back[2], 3.5);
    EXPECT_EQ(LIS_find_duplicates(reals), nullptr) << "real lists are refused";

    LIST_s* dups = LIS_find_duplicates(integers({7, 3, 7, 7}));
    ASSERT_NE(dups, nullptr);
    EXPECT_EQ(entries_of(dups), (std::vector<int>{1, 3, 4}));
}

// The routine of the newest report since `before`, or "" when none came.
std::string reported_since(const ERR_record& before)
{
    ERR_record after;
    ERR_last_error(&after);
    // The sequence number tells a new report from an old one, so the caller has to fill before
    // right ahead of the call it tests. A new report of another class than ERR_mild_internal also
    // gives the empty string.
    return after.sequence > before.sequence && after.error_class == ERR_mild_internal ? after.routine : "";
}

TEST_F(TypedLists, duplicate_searches_walk_in_order_and_refuse_kinds_they_do_not_compare)
{
    // Position 3 is the first repeat and gives 2 and 3. Position 4 repeats the 5 and gives 1 and
    // 4. Position 5 repeats the 7 again, whose first position is already listed, so it adds only
    // 5.
    LIST_s* dups = LIS_find_duplicates(integers({5, 7, 7, 5, 7}));
    ASSERT_NE(dups, nullptr);
    EXPECT_EQ(entries_of(dups), (std::vector<int>{2, 3, 1, 4, 5}))
        << "at each repeat its value's first position, once, then its own";
    EXPECT_EQ(LIS_find_duplicates(integers({5, 7, 9})), nullptr) << "nothing repeats";
    LIST_s* trimmed = integers({5, 7, 7, 5, 7, 9});
    // With 2 as the second argument the repeats are also taken out of the list. The result tells
    // whether there were some before the removal, so it is true here and false on the next call.
    EXPECT_TRUE(LIS_contains_duplicates(trimmed, 2));
    EXPECT_EQ(entries_of(trimmed), (std::vector<int>{5, 7, 9})) << "first sights stay";
    EXPECT_FALSE(LIS_contains_duplicates(trimmed, 1));

    LIST_s* reals = LIS_create(LIS_real_type, LIS_temporary);
    const double r[2] = {1.5, 1.5};
    LIS_put_reals(reals, r, NULL_INT, 2, LIS_insert_mode);
    ERR_record before;
    ERR_last_error(&before);
    EXPECT_EQ(LIS_find_duplicates(reals), nullptr);
    EXPECT_EQ(reported_since(before), "LIS_find_duplicates") << "\"list has invalid type\"";
    // Taken afresh, or the report of the search above would count as one from the next call.
    ERR_last_error(&before);
    EXPECT_FALSE(LIS_contains_duplicates(reals, 2));
    EXPECT_EQ(reported_since(before), "LIS_contains_duplicates");
    EXPECT_EQ(reals->list_length, 2) << "a refused list is left as it was";
}

std::vector<int> joined(std::initializer_list<std::vector<int>> parts)
{
    std::vector<int> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Removal in blocks of 20: whole blocks of repeats are unlinked wherever
// they lie, the list stays walkable and takes entries at its end; a list
// longer than the largest fixed hash table finds every repeat.
TEST_F(TypedLists, duplicate_removal_unlinks_emptied_blocks_anywhere_in_a_long_list)
{
    struct removal_case {
        const char* name;
        std::vector<int> start;
        std::vector<int> entries;
        std::vector<int> blocks;
    };
    const std::vector<int> long_run = range(1, 5000);
    const std::vector<int> long_back(long_run.rbegin(), long_run.rend());
    // In the second case the fourth block holds 21 to 25 and then 1 to 15, and the fifth holds 16
    // to 20 and 26. The repeats leave 5 and 1 entries there, and these short blocks are not
    // joined. The third case keeps 5000 entries in 250 blocks of 20.
    const removal_case removals[] = {
        {"every block after the first repeats it", joined({range(1, 20), range(1, 20), range(1, 20)}), range(1, 20),
         {20}},
        {"emptied blocks between kept ones",
         joined({range(1, 20), range(1, 20), range(1, 20), range(21, 25), range(1, 20), {26}}), range(1, 26),
         {20, 5, 1}},
        {"a run of 5000 and its reverse", joined({long_run, long_back}), long_run,
         std::vector<int>(250, 20)},
    };
    for (const removal_case& c : removals) {
        SCOPED_TRACE(c.name);
        LIST_s* list = integers(c.start);
        EXPECT_TRUE(LIS_contains_duplicates(list, 2));
        EXPECT_TRUE(LIS_validate(list, LIS_integer_type));
        EXPECT_EQ(entries_of(list), c.entries);
        EXPECT_EQ(block_counts(list), c.blocks);
        // An append needs the true end of the chain, so it shows that the list still knows its
        // last block after others were unlinked. No case contains -1, so the new entry is no
        // repeat in the search below.
        LIS_append_integer(list, -1);
        EXPECT_EQ(list->list_length, static_cast<int>(c.entries.size()) + 1);
        EXPECT_EQ(entries_of(list).back(), -1);
        EXPECT_FALSE(LIS_contains_duplicates(list, 2)) << "nothing repeats once removed";
    }

    LIST_s* dups = LIS_find_duplicates(integers(joined({long_run, long_back})));
    ASSERT_NE(dups, nullptr);
    std::vector<int> met;
    // Position k in the second half holds the value 10001 - k, which first stood at position 10001
    // - k. Each value repeats just once, so every repeat gives a pair, beginning with 5000 and
    // 5001.
    for (int k = 5001; k <= 10000; ++k) {
        met.push_back(10001 - k);
        met.push_back(k);
    }
    EXPECT_EQ(entries_of(dups), met) << "every position of a list longer than 3571, as the repeats are met";
}

TEST_F(TypedLists, a_null_list_frees_as_nothing_and_an_unknown_kind_has_no_work_array)
{
    LIS_free(nullptr);
    // The node is allocated directly because the test needs a list type of its own choosing. Only
    // list_type is set here, so the node should not be used as a working list.
    auto* odd = reinterpret_cast<LIST_s*>(DS_alloc_node(LIST_nt, 0, DS_temporary, nullptr));
    odd->list_type = 5;
    ERR_record before;
    ERR_last_error(&before);
    EXPECT_EQ(LIS_list_to_workspace(odd), nullptr);
    EXPECT_EQ(reported_since(before), "LIS_list_to_workspace") << "\" list has unknown type\"";

    LIST_s* list = integers(range(1, 30));
    EXPECT_EQ(LIS_delete_entries(list, 15, 30), 16) << "the count is clipped to the list's end";
    // The delete above left 14 entries, so position 15 is now just past the end and nothing is
    // removed.
    EXPECT_EQ(LIS_delete_entries(list, 15, 1), 0) << "past the end";
    EXPECT_EQ(entries_of(list), range(1, 14));
}

// A write must start within the list or right after its end: further out
// there is no place to put it, and nothing is written.
TEST_F(TypedLists, writes_past_the_end_are_refused_in_either_mode)
{
    const int values[2] = {8, 9};
    for (int mode : {LIS_insert_mode, LIS_overwrite_mode}) {
        SCOPED_TRACE(mode == LIS_insert_mode ? "insert" : "overwrite");
        // With three entries position 4 would still be accepted as an append. 5 is therefore the
        // nearest position that is refused, and 30 lies far out.
        for (int position : {5, 30}) {
            LIST_s* list = integers({1, 2, 3});
            EXPECT_EQ(LIS_put_entries(list, values, position, 2, mode), 0);
            EXPECT_TRUE(LIS_validate(list, LIS_integer_type));
            EXPECT_EQ(entries_of(list), (std::vector<int>{1, 2, 3}));
        }
    }
    LIST_s* reals = LIS_create(LIS_real_type, LIS_temporary);
    const double r[1] = {0.5};
    // An empty list can take entries at position 1 only, so 2 is already too far.
    EXPECT_EQ(LIS_put_reals(reals, r, 2, 1, LIS_insert_mode), 0);
    EXPECT_EQ(reals->list_length, 0);
}

// A search leaves the finger on the block where it stopped, so that the
// next positional call starts there.
TEST_F(TypedLists, a_range_search_leaves_the_finger_where_it_stopped)
{
    LIST_s* reals = LIS_create(LIS_real_type, LIS_temporary);
    std::vector<double> r(45);
    // The value at each position equals the position, so the range 43.5 to 44.5 matches position
    // 44 alone.
    for (int k = 0; k < 45; ++k) r[static_cast<std::size_t>(k)] = k + 1;
    LIS_put_reals(reals, r.data(), NULL_INT, 45, LIS_insert_mode);
    // Two blocks of 20 come before this one, so its first position is 41. That is what the finger
    // index must show after a hit at 44: the start of the block, not the position found.
    auto* third = reinterpret_cast<REAL_LIS_BLOCK_s*>(reals->list_block)->next_block->next_block;
    EXPECT_EQ(LIS_find_real_in_range(reals, 1, 43.5, 44.5), 44);
    EXPECT_EQ(reals->finger_block, reinterpret_cast<node*>(third));
    EXPECT_EQ(reals->finger_index, 41);
    EXPECT_EQ(LIS_find_real_in_range(reals, 2, 100.0, 200.0), NULL_INT);
    EXPECT_EQ(reals->finger_block, reinterpret_cast<node*>(third)) << "the end of the chain";
    EXPECT_TRUE(LIS_validate(reals, LIS_real_type));
}

TEST_F(TypedLists, tags_become_nodes_and_pointer_lists_pair_into_tag_arrays)
{
    node* a = permanent(POINT_nt);
    node* b = permanent(POINT_nt);
    // The tag 0 in the middle becomes a null pointer and keeps its place, so b stays third:
    // position 3 in the list, index 2 in the plain array.
    const int tags[3] = {DS_tag_of_node(a), 0, DS_tag_of_node(b)};
    LIST_s* nodes = LIS_tags_to_node_list(tags, 3);
    ASSERT_EQ(nodes->list_length, 3);
    EXPECT_EQ(LIS_pointer_at(nodes, 1), a);
    EXPECT_EQ(LIS_pointer_at(nodes, 2), nullptr);
    node** array = LIS_tags_to_nodes(tags, 3);
    EXPECT_EQ(array[2], b);
    // The 7 checks a byte that is neither 0 nor 1: it comes out as 0.
    const unsigned char logicals[3] = {1, 7, 0};
    unsigned char* ws = LIS_logicals_to_workspace(logicals, 3);
    EXPECT_EQ(ws[0], 1);
    EXPECT_EQ(ws[1], 0);
}

}  // namespace
