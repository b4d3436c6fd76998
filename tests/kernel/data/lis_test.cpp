// Lists: edits across block boundaries, searches, the finger, and pointer
// lists of 8-byte entries.

#include "tests/kernel/data/node_store_fixture.h"

#include <numeric>
#include <string>
#include <vector>

#include "kernel/data/lis.h"
#include "kernel/base/null_values.h"
#include "tests/kernel/maths/report_capture.h"

namespace {

using Lists = NodeStore;

// A temporary integer list holding 1..n.
LIST_s* counting_list(int n)
{
    // Entry k holds the value k, so in a fresh list index and value are the same number and
    // expectations can be written as ranges.
    LIST_s* list = LIS_create(LIS_integer_type, LIS_temporary);
    for (int k = 1; k <= n; ++k) LIS_append_integer(list, k);
    return list;
}

std::vector<int> contents(LIST_s* list)
{
    std::vector<int> out(static_cast<std::size_t>(list->list_length));
    // An empty vector has no storage to read into, so an empty list is not read at all. Otherwise
    // the read must deliver exactly as many entries as the list claims.
    if (!out.empty()) {
        EXPECT_EQ(LIS_read_entries(out.data(), list, 1, list->list_length), list->list_length);
    }
    return out;
}

std::vector<int> counting(int from, int to)
{
    // Both ends are included, and a range whose end lies before its start is empty.
    std::vector<int> v;
    for (int k = from; k <= to; ++k) v.push_back(k);
    return v;
}

struct edit_case {
    const char* name;
    int initial;  // the list holds 1..initial
    // A plain function pointer, so the lambdas in the table cannot capture. What they need reaches
    // them through static locals or is built inside them.
    void (*edit)(LIST_s*);
    std::vector<int> expected;
};

std::vector<int> join(std::initializer_list<std::vector<int>> parts)
{
    std::vector<int> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(Lists, a_table_of_edits_keeps_the_list_valid_and_in_order)
{
    // Inserted values start at 101, 201 or 301 and the initial ones end at 60, so each value in a
    // result shows where it came from.
    const int five[] = {101, 102, 103, 104, 105};
    const int thirty[30] = {201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211, 212, 213, 214, 215,
                            216, 217, 218, 219, 220, 221, 222, 223, 224, 225, 226, 227, 228, 229, 230};
    static const int* s_five = five;
    static const int* s_thirty = thirty;
    // A block holds 20 integers, and the initial lengths are chosen around that. Inserting answers
    // 0 when the entries go in at a place in an existing block, and the count when they are
    // appended behind a full one: 5 entries at the null index give 5 after 20 entries but 0 after
    // 19. Overwriting may lengthen the list: 5 entries at 19 of 22 cover 19 to 23.
    const edit_case cases[] = {
        {"insert 5 at 3 of one full block spills into a new block", 20,
         [](LIST_s* l) { EXPECT_EQ(LIS_insert_entries(l, s_five, 3, 5, LIS_insert_mode), 0); },
         join({counting(1, 2), {101, 102, 103, 104, 105}, counting(3, 20)})},
        {"insert 5 at 19 of one full block: new entries do not fit behind 19", 20,
         [](LIST_s* l) { LIS_insert_entries(l, s_five, 19, 5, LIS_insert_mode); },
         join({counting(1, 18), {101, 102, 103, 104, 105}, counting(19, 20)})},
        {"insert 30 at 2 of a full block needs two new blocks", 20,
         [](LIST_s* l) { LIS_insert_entries(l, s_thirty, 2, 30, LIS_insert_mode); },
         join({{1}, counting(201, 230), counting(2, 20)})},
        {"insert into a block with room shifts its tail", 10,
         [](LIST_s* l) { LIS_insert_entries(l, s_five, 4, 2, LIS_insert_mode); },
         join({counting(1, 3), {101, 102}, counting(4, 10)})},
        {"insert at an index before the first inserts at the front", 10,
         [](LIST_s* l) { LIS_insert_entries(l, s_five, 0, 2, LIS_insert_mode); },
         join({{101, 102}, counting(1, 10)})},
        {"insert at the null index behind a full block appends and answers the count", 20,
         [](LIST_s* l) { EXPECT_EQ(LIS_insert_entries(l, s_five, NULL_INT, 5, LIS_insert_mode), 5); },
         join({counting(1, 20), {101, 102, 103, 104, 105}})},
        {"insert at the null index into a tail with room inserts there", 19,
         [](LIST_s* l) { EXPECT_EQ(LIS_insert_entries(l, s_five, NULL_INT, 5, LIS_insert_mode), 0); },
         join({counting(1, 19), {101, 102, 103, 104, 105}})},
        {"insert 30 at 15: the moved tail crosses from one new block into the next", 20,
         [](LIST_s* l) { LIS_insert_entries(l, s_thirty, 15, 30, LIS_insert_mode); },
         join({counting(1, 14), counting(201, 230), counting(15, 20)})},
        {"append 30 behind a full block fills one new block and part of another", 20,
         [](LIST_s* l) { EXPECT_EQ(LIS_insert_entries(l, s_thirty, NULL_INT, 30, LIS_insert_mode), 30); },
         join({counting(1, 20), counting(201, 230)})},
        {"append 30 to a tail with one place left runs over two new blocks", 19,
         [](LIST_s* l) { LIS_insert_entries(l, s_thirty, NULL_INT, 30, LIS_insert_mode); },
         join({counting(1, 19), counting(201, 230)})},
        {"append 45 behind 41 entries: a block's room, then whole blocks", 41,
         [](LIST_s* l) {
             // The 41 entries fill two blocks and one place of a third. Of the 45 new ones, 19 fit
             // there, 20 fill a new block and 6 begin another.
             int many[45];
             for (int k = 0; k < 45; ++k) many[k] = 301 + k;
             LIS_insert_entries(l, many, NULL_INT, 45, LIS_insert_mode);
         },
         join({counting(1, 41), counting(301, 345)})},
        {"append 45 behind two full blocks: two whole new blocks and part of a third", 40,
         [](LIST_s* l) {
             // Here the tail block is full, so no new entry fits into an existing block: 45 splits
             // into 20, 20 and 5, and the call answers the whole count.
             int many[45];
             for (int k = 0; k < 45; ++k) many[k] = 301 + k;
             EXPECT_EQ(LIS_insert_entries(l, many, NULL_INT, 45, LIS_insert_mode), 45);
         },
         join({counting(1, 40), counting(301, 345)})},
        {"overwrite across the end of a block and of the list", 22,
         [](LIST_s* l) { LIS_insert_entries(l, s_five, 19, 5, LIS_overwrite_mode); },
         join({counting(1, 18), {101, 102, 103, 104, 105}})},
        {"delete a run across a block boundary", 45, [](LIST_s* l) { LIS_delete_entries(l, 18, 6); },
         join({counting(1, 17), counting(24, 45)})},
        {"delete a whole middle block frees it", 60, [](LIST_s* l) { LIS_delete_entries(l, 21, 20); },
         join({counting(1, 20), counting(41, 60)})},
        {"delete everything keeps the first block", 25, [](LIST_s* l) { LIS_delete_entries(l, 1, 25); }, {}},
        {"clear", 50, [](LIST_s* l) { LIS_clear(l); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LIST_s* list = counting_list(c.initial);
        // Some edits hold expectations of their own about the returned count, and the trace above
        // names the case for those too.
        c.edit(list);
        EXPECT_EQ(contents(list), c.expected);
        EXPECT_EQ(list->list_length, static_cast<int>(c.expected.size()));
        // The values can read correctly while the blocks behind them are inconsistent, so the
        // structure is validated as well.
        EXPECT_TRUE(LIS__validate_list(list, LIS_integer_type));
        LIS_free(list);
    }
    EXPECT_TRUE(DS_check(2));
}

TEST_F(Lists, the_twenty_first_entry_opens_a_second_block_under_the_finger)
{
    LIST_s* list = counting_list(20);
    EXPECT_EQ(list->list_block, list->finger_block);
    // Index 21 is where the next entry would go. Seeking one past the end succeeds only if the
    // tail block has a free place for it, which a block of 20 does not.
    EXPECT_FALSE(LIS__seek_index(list, 21)) << "the tail block is full";
    LIS_append_integer(list, 21);
    // Appending moved the finger along to the new block, whose first entry is number 21.
    EXPECT_NE(list->finger_block, list->list_block);
    EXPECT_EQ(list->finger_index, 21);
    EXPECT_TRUE(LIS__seek_index(list, 22)) << "the tail block has room";
    EXPECT_TRUE(LIS__validate_list(list, 0));
}

// Reads run across block boundaries whatever the start and count, and
// stop at the list's end; the finger still finds every index afterwards.
TEST_F(Lists, reads_cross_blocks_from_any_start)
{
    // The 95 entries make four full blocks and a tail of 15.
    LIST_s* list = counting_list(95);
    // The copied count is the smaller of n and what is left from start on: from 40 there are 95 -
    // 40 + 1 = 56 entries, though 100 are asked for. The run of 45 from 19 ends at 63 and so
    // touches four blocks.
    struct Case { int start, n, copied; } cases[] = {
        {1, 95, 95}, {1, 20, 20}, {20, 2, 2}, {19, 45, 45}, {21, 20, 20}, {40, 100, 56}, {95, 5, 1}, {61, 1, 1},
    };
    for (const Case& c : cases) {
        // The buffer has one place more than the request and is filled with -1. Even a read that
        // delivers all n entries therefore leaves a marker behind the last one to test.
        std::vector<int> out(static_cast<std::size_t>(c.n) + 1, -1);
        EXPECT_EQ(LIS_read_entries(out.data(), list, c.start, c.n), c.copied) << "from " << c.start;
        for (int k = 0; k < c.copied; ++k) EXPECT_EQ(out[static_cast<std::size_t>(k)], c.start + k) << "from " << c.start;
        EXPECT_EQ(out[static_cast<std::size_t>(c.copied)], -1) << "nothing written past the entries, from " << c.start;
    }
    int one = 0;
    // The last read was at 61, in the fourth block, so reaching entry 3 means going back to the
    // first block.
    EXPECT_EQ(LIS_read_entries(&one, list, 3, 1), 1);
    EXPECT_EQ(one, 3);
    EXPECT_TRUE(LIS__validate_list(list, 0));
}

TEST_F(Lists, reads_and_searches_stop_at_the_end)
{
    LIST_s* list = counting_list(20);
    int out[10] = {};
    // Entries 15 to 20 are six, so the read stops short of the ten asked for.
    EXPECT_EQ(LIS_read_entries(out, list, 15, 10), 6);
    EXPECT_EQ(out[0], 15);
    EXPECT_EQ(out[5], 20);
    // For a read the null index does not mean the end, as it does for an insertion: nothing is
    // copied.
    EXPECT_EQ(LIS_read_entries(out, list, NULL_INT, 10), 0);
    EXPECT_EQ(LIS_read_entries(out, list, 21, 10), 0);
    const int absent = 99;
    // The search takes the address of a value and answers an index from 1, or NULL_INT if there is
    // none.
    EXPECT_EQ(LIS_index_of_entry(list, 1, &absent), NULL_INT);
    const int present = 7;
    EXPECT_EQ(LIS_index_of_entry(list, 1, &present), 7);
    EXPECT_EQ(LIS_index_of_entry(list, 8, &present), NULL_INT) << "the search starts at its start index";
    // Entries count from 1: nothing before the first entry is read as one.
    EXPECT_EQ(LIS_read_entries(out, list, 0, 3), 0);
    EXPECT_EQ(LIS_read_entries(out, list, -4, 3), 0);
    const int first = 1;
    // Searches and reads differ here: a start before the first entry makes a read copy nothing,
    // while a search simply begins at entry 1.
    for (const int start : {0, -4})
        EXPECT_EQ(LIS_index_of_entry(list, start, &first), 1) << "a search from " << start << " starts at the first";
    EXPECT_EQ(LIS_add_unique(list, &present), 7);
    EXPECT_EQ(list->list_length, 20) << "a value already present is not added";
    const int fresh = 42;
    // The value is new, so it is appended and the answer is its own index, 21.
    EXPECT_EQ(LIS_add_unique(list, &fresh), 21);
}

TEST_F(Lists, pointer_lists_hold_whole_pointers)
{
    LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
    EXPECT_EQ(list->size_of_entry, static_cast<int>(sizeof(void*)));
    std::vector<node*> nodes;
    // With 25 pointers the list goes beyond its first block, so entries are read back and found on
    // both sides of the boundary.
    for (int k = 0; k < 25; ++k) {
        nodes.push_back(temporary(CHAIN_HEAD_nt));
        LIS_append_pointer(list, nodes.back());
    }
    for (int k = 0; k < 25; ++k) EXPECT_EQ(LIS_pointer_at(list, k + 1), nodes[static_cast<std::size_t>(k)]);
    // The search wants the address of an entry, and an entry here is itself a pointer, so a
    // variable has to hold it. The element at vector index 22 is list entry 23.
    const void* wanted = nodes[22];
    EXPECT_EQ(LIS_index_of_entry(list, 1, &wanted), 23);
    EXPECT_EQ(LIS_length(list), 25);
    EXPECT_TRUE(LIS_holds_pointer(list, nodes[22])) << "an entry in the second block";
    EXPECT_FALSE(LIS_holds_pointer(list, temporary(CHAIN_HEAD_nt)));
    // A null list counts as an empty one: its length is 0 and it holds nothing.
    EXPECT_EQ(LIS_length(nullptr), 0);
    EXPECT_FALSE(LIS_holds_pointer(nullptr, nodes[0]));
    EXPECT_FALSE(LIS_holds_pointer(LIS_create(LIS_pointer_type, LIS_temporary), nodes[0])) << "an empty list";
    // The copy is one plain array, indexed from 0 and without blocks, and it has to be freed by
    // the caller.
    auto** copy = static_cast<node**>(LIS_list_to_workspace(list));
    EXPECT_EQ(copy[24], nodes[24]);
    DS_free(copy);
}

TEST_F(Lists, duplicates_are_found_and_removed)
{
    const int values[] = {5, 3, 5, 8, 3, 5};
    LIST_s* list = LIS_create(LIS_integer_type, LIS_temporary);
    LIS_insert_entries(list, values, NULL_INT, 6, LIS_insert_mode);
    LIST_s* positions = LIS_find_duplicates(list);
    ASSERT_NE(positions, nullptr);
    // The 5 at position 3 repeats the one at 1, which gives 1, 3. The 3 at position 5 repeats the
    // one at 2, which gives 2, 5. The last 5 adds just its own position 6, because position 1 is
    // already listed.
    EXPECT_EQ(contents(positions), (std::vector<int>{1, 3, 2, 5, 6})) << "as the repeats are met";
    // With 2 as the second argument the call also removes the repeats. It answers for the list as
    // it was before, and the first of each value stays in its place, so a second call finds
    // nothing.
    EXPECT_TRUE(LIS_contains_duplicates(list, 2));
    EXPECT_EQ(contents(list), (std::vector<int>{5, 3, 8}));
    EXPECT_FALSE(LIS_contains_duplicates(list, 2));
    // Without duplicates the answer is null, not an empty list, so callers must test it before
    // use.
    EXPECT_EQ(LIS_find_duplicates(list), nullptr);
}

TEST_F(Lists, removing_the_only_block_keeps_it_empty)
{
    LIST_s* list = counting_list(5);
    node* first = list->list_block;
    // A list keeps at least one block, so removing the last one empties it and returns that same
    // block.
    EXPECT_EQ(LIS__remove_block(list, first), first);
    EXPECT_EQ(list->list_block, first);
    EXPECT_EQ(reinterpret_cast<INTEGER_LIS_BLOCK_s*>(first)->n_entries, 0);
}

TEST_F(Lists, permanent_lists_are_logged_and_refuse_reincarnation)
{
    LIST_s* list = LIS_create(LIS_integer_type, LIS_permanent);
    // Thirty entries need a second block, so a permanent list is also grown, not just created.
    for (int k = 0; k < 30; ++k) LIS_append_integer(list, k);
    EXPECT_EQ(DS_node_permanence(list->list_block), DS_permanent);
    EXPECT_TRUE(LIS__validate_list(list, LIS_integer_type));
    // The last error is read before and after, because its class alone could stem from an earlier
    // report. The sequence number going up by one shows that this call made exactly one.
    ERR_record before;
    ERR_last_error(&before);
    LIS_reincarnate(list, false, nullptr);
    ERR_record after;
    ERR_last_error(&after);
    EXPECT_EQ(after.error_class, ERR_mild_internal) << "a permanent list is reported";
    EXPECT_EQ(after.sequence, before.sequence + 1);
    // The list is still intact after the refusal and is freed in the ordinary way.
    LIS_free(list);
    EXPECT_TRUE(DS_check(2));
}

TEST_F(Lists, validation_reports_a_null_list)
{
    // A type of 0 asks for no particular list type; the integer lists above pass with it.
    EXPECT_FALSE(LIS__validate_list(nullptr, 0));
    LIST_s* list = counting_list(3);
    EXPECT_FALSE(LIS__validate_list(list, LIS_tag_type)) << "wrong list type";
    // The header now claims four entries while the blocks hold three.
    list->list_length = 4;
    EXPECT_FALSE(LIS__validate_list(list, 0)) << "counts do not add up";
}

// A damaged header may claim more entries than one block can hold: the
// copy's size is counted in 64 bits and refused before anything is
// allocated or written, where an int size wrapped to a small or negative
// block.
TEST_F(Lists, a_copy_too_large_for_one_block_is_refused)
{
    struct size_case {
        const char* name;
        // Also chooses how the list is built: 0 takes counting_list, any other value an entry list
        // with entries of that many bytes.
        int entry_bytes;  // 0: an integer list
        int claimed;
    };
    // The sizes in bytes are 2^27 * 32 = 2^32, then 2^31 + 32, then (2^31 - 1) * 4 = 2^33 - 4. The
    // fourth row stays close to the limit itself, by rounding it down to whole entries and adding
    // one.
    const size_case cases[] = {
        {"2^27 entries of 32 bytes, 4 GB, which wrapped to 0", 32, 1 << 27},
        {"2^26 + 1 entries of 32 bytes, which wrapped negative", 32, (1 << 26) + 1},
        {"the most 4-byte entries, which wrapped to -4", 0, 0x7FFFFFFF},
        {"one 32-byte entry past the largest allocation", 32, DS_max_allocation_bytes / 32 + 1},
        {"a negative length", 32, -3},
    };
    for (const size_case& c : cases) {
        SCOPED_TRACE(c.name);
        LIST_s* list = c.entry_bytes == 0 ? counting_list(3) : LIS_create_entry_list(c.entry_bytes);
        // Entry lists start empty, so three entries are opened to match the three of the integer
        // list.
        if (c.entry_bytes != 0)
            for (int k = 0; k < 3; ++k) LIS_open_entries(list, NULL_INT, 1);
        // The real length is put back before the list is freed, so that LIS_free sees a header
        // that agrees with the blocks.
        const int real_length = list->list_length;
        list->list_length = c.claimed;
        // The capture starts after the list is built and ends with the pass through the loop, so
        // it holds the reports of this one case.
        report_capture reports;
        EXPECT_EQ(LIS_list_to_workspace(list), nullptr);
        // Must stop the test when it fails, because the lines below read the first report.
        ASSERT_EQ(reports.all().size(), 1u);
        EXPECT_EQ(reports.all()[0].error_class, ERR_mild_internal);
        EXPECT_EQ(reports.all()[0].routine, "LIS_list_to_workspace");
        list->list_length = real_length;
        LIS_free(list);
    }
    // An ordinary copy is still made.
    LIST_s* list = counting_list(25);
    // A new capture, to show that a copy that succeeds reports nothing.
    report_capture reports;
    auto* copy = static_cast<int*>(LIS_list_to_workspace(list));
    ASSERT_NE(copy, nullptr);
    // The 25 values come from two blocks and must lie next to each other in the copy.
    EXPECT_EQ(std::vector<int>(copy, copy + 25), counting(1, 25));
    EXPECT_TRUE(reports.all().empty());
    DS_free(copy);
}

// The duplicate search of a header claiming more entries than its tables
// can hold fails as too large, where its bucket table's int size wrapped
// (to a negative or a small block that the clearing then overran).
TEST_F(Lists, a_duplicate_search_too_large_for_its_tables_fails_as_too_large)
{
    for (const int claimed : {1 << 28, 1 << 29}) {
        SCOPED_TRACE(claimed);
        LIST_s* list = counting_list(3);
        // Only the header is changed. The claimed length fits an int, so it is the sizes worked
        // out from it that are too large.
        list->list_length = claimed;
        EXPECT_EQ(failure_code([&] { LIS_find_duplicates(list); }), DS_code_too_large);
        // The check for duplicates must fail with the same code as the search for their positions.
        EXPECT_EQ(failure_code([&] { LIS_contains_duplicates(list, 1); }), DS_code_too_large);
        list->list_length = 3;
        // Once the true length is back, the same list is searched normally: the two failed calls
        // left its entries 1, 2 and 3 usable.
        EXPECT_FALSE(LIS_contains_duplicates(list, 1));
    }
}

}  // namespace
