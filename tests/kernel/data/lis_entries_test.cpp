// Lists of fixed-size entries: appending across blocks, opening entries in
// the middle of full blocks, addressing by index and the refusal of
// indices outside the list.

#include "tests/kernel/data/node_store_fixture.h"

#include <cstring>
#include <vector>

#include "kernel/base/null_values.h"
#include "kernel/data/lis.h"

namespace {

using EntryLists = NodeStore;

// An entry of 8 bytes: a number and its check.
struct record {
    // The check is always the negated number, so an entry moved only in part no longer matches
    // itself.
    int number;
    int check;
};

LIST_s* numbered(int n)
{
    // NULL_INT as the index opens an entry at the end. Entry k gets number k, so after an edit
    // each number still tells where its entry stood before.
    LIST_s* list = LIS_create_entry_list(sizeof(record));
    for (int k = 1; k <= n; ++k) {
        auto* r = static_cast<record*>(LIS_open_entries(list, NULL_INT, 1));
        r->number = k;
        r->check = -k;
    }
    return list;
}

std::vector<int> numbers(LIST_s* list)
{
    std::vector<int> out;
    for (int i = 1; i <= list->list_length; ++i) {
        auto* r = static_cast<record*>(LIS_entry_address(list, i));
        EXPECT_NE(r, nullptr);
        // Stopping at a null address turns a broken list into a failed expectation instead of a
        // crash.
        if (r == nullptr) break;
        out.push_back(r->number);
    }
    return out;
}

// Used counts of the blocks along the chain.
std::vector<int> block_counts(LIST_s* list)
{
    // This mirrors the start of a block: a 4-byte count, then the pointer to the next block. With
    // 8-byte pointers, next sits at byte 8 and the entries begin at byte 16.
    struct head {
        std::int32_t n;
        head* next;
    };
    std::vector<int> out;
    for (auto* b = reinterpret_cast<head*>(list->list_block); b != nullptr; b = b->next) out.push_back(b->n);
    return out;
}

TEST_F(EntryLists, NewListOpensItsFirstEntryZeroed)
{
    LIST_s* list = LIS_create_entry_list(sizeof(record));
    EXPECT_EQ(list->list_length, 0);
    EXPECT_EQ(list->list_type, LIS_workspace_type);
    auto* r = static_cast<record*>(LIS_open_entries(list, NULL_INT, 1));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->number, 0);
    EXPECT_EQ(r->check, 0);
    EXPECT_EQ(list->list_length, 1);
    EXPECT_EQ(LIS_entry_address(list, 1), r);
}

TEST_F(EntryLists, TwentyFirstEntryStartsASecondBlock)
{
    LIST_s* list = numbered(21);
    EXPECT_EQ(block_counts(list), (std::vector<int>{20, 1}));
    // Index 1 in an array of pointers is byte 8 of the first block, where the pointer to the next
    // block is stored. Adding 16 then skips the second block's own count and pointer.
    auto* second = reinterpret_cast<unsigned char*>(reinterpret_cast<std::int32_t**>(list->list_block)[1]);
    EXPECT_EQ(LIS_entry_address(list, 21), second + 16) << "entry 21 is the first of the second block";
    std::vector<int> want(21);
    for (int k = 0; k < 21; ++k) want[k] = k + 1;
    EXPECT_EQ(numbers(list), want);
}

TEST_F(EntryLists, OpeningInsideAFullBlockMovesTheRestToANewBlock)
{
    struct row {
        const char* name;
        int length, index, count;
        std::vector<int> blocks;
    };
    // A block holds 20 of these entries. For three entries at 19 of 20, the 18 entries before stay
    // and two new ones fill the block; the third new one and old entries 19 and 20 make the block
    // of 3. For twenty-five at 3, 2 old and 18 new fill the first block, and the remaining 7 new
    // and 18 old split into 20 and 5.
    const std::vector<row> rows = {
        {"one entry at 5 of 20", 20, 5, 1, {5, 16}},
        {"one entry at 1 of 20", 20, 1, 1, {1, 20}},
        {"three entries at 19 of 20", 20, 19, 3, {20, 3}},
        {"twenty-five entries at 3 of 20", 20, 3, 25, {20, 20, 5}},
        {"two entries at 4 of 10", 10, 4, 2, {12}},
        {"at the end of a full block", 20, 21, 1, {20, 1}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        LIST_s* list = numbered(r.length);
        auto* first = static_cast<record*>(LIS_open_entries(list, r.index, r.count));
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(list->list_length, r.length + r.count);
        EXPECT_EQ(block_counts(list), r.blocks);
        EXPECT_EQ(LIS_entry_address(list, r.index), first);
        std::vector<int> want;
        for (int k = 1; k < r.index; ++k) want.push_back(k);
        // Opened entries are expected to read 0, even where they take places that held moved
        // entries before.
        for (int k = 0; k < r.count; ++k) want.push_back(0);
        for (int k = r.index; k <= r.length; ++k) want.push_back(k);
        EXPECT_EQ(numbers(list), want);
        for (int k = 1; k <= list->list_length; ++k) {
            auto* e = static_cast<record*>(LIS_entry_address(list, k));
            // Newly opened entries pass as well, since both of their fields are 0.
            EXPECT_EQ(e->check, -e->number) << "entry " << k << " moved whole";
        }
    }
}

TEST_F(EntryLists, AddressesOutsideTheListAreNull)
{
    LIST_s* list = numbered(3);
    // Index 4 is one past the end: entries could be opened there, but it has no address yet.
    // NULL_INT, which means the end when opening, is also refused here.
    for (int index : {0, -1, 4, 1000, NULL_INT}) EXPECT_EQ(LIS_entry_address(list, index), nullptr) << index;
}

TEST_F(EntryLists, OpeningOutsideTheListIsASevereFailure)
{
    LIST_s* list = numbered(3);
    struct row {
        const char* name;
        int index, count;
    };
    // With 3 entries, index 4 would still be an append, so 5 is the first index too far.
    for (const row& r : {row{"index 0", 0, 1}, row{"beyond the end plus one", 5, 1}, row{"negative count", 2, -1}}) {
        const int error_class = ERR_protect(
            [&] {
                LIS_open_entries(list, r.index, r.count);
                // Reached only if the call did not fail; the -1 then shows up as the wrong error
                // class.
                return -1;
            },
            [](const ERR_record& e) { return e.error_class; });
        EXPECT_EQ(error_class, ERR_severe) << r.name;
        // A refused call must leave the length alone, and the next row relies on that because it
        // uses the same list.
        EXPECT_EQ(list->list_length, 3) << r.name;
    }
}

}  // namespace
