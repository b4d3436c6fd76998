// The storage allocator: sizes to units and spare bytes, merging on free,
// hunks taken and given back, and the allocator's own checks.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/kernel/data/node_store_fixture.h"

namespace {

using Allocator = NodeStore;

TEST_F(Allocator, sizes_become_units_with_spare_bytes)
{
    struct Case {
        const char* what;
        int bytes;
        int units;
        int spare;
    } const cases[] = {
        {"64 bytes fill 8 units exactly", 64, 8, 0},
        {"65 bytes take 9 units with 7 spare", 65, 9, 7},
        {"71 bytes take 9 units with 1 spare", 71, 9, 1},
        {"72 bytes fill 9 units exactly", 72, 9, 0},
        {"the smallest block is a bare header", DS_header_size, DS_header_size / 8, 0},
    };
    for (const Case& c : cases) {
        char* chunk = DS__SA_alloc(DS_domain_node, c.bytes, 0);
        ASSERT_NE(chunk, nullptr) << c.what;
        EXPECT_EQ(DS__chunk_units(chunk), c.units) << c.what;
        EXPECT_EQ(DS__chunk_spare(chunk), c.spare) << c.what;
        EXPECT_EQ(DS__chunk_bytes(chunk), c.bytes) << c.what;
        DS__SA_free_chunk(chunk, 0);
    }
    EXPECT_TRUE(DS__SA_check());
}

TEST_F(Allocator, size_classes)
{
    struct Case {
        long long units;
        int size_class;
    } const cases[] = {{5, 5}, {63, 63}, {64, 64}, {127, 64}, {128, 65}, {16342, 71}, {1LL << 30, 84}};
    for (const Case& c : cases) EXPECT_EQ(DS__SA_class_of_units(c.units), c.size_class) << c.units;
}

TEST_F(Allocator, the_largest_chunk_of_a_standard_hunk_and_the_first_that_needs_two)
{
    const int active = DS__HA_active_hunks();
    // A fresh standard hunk holds 16342 units; a split leaves at least the
    // three units of the smallest free chunk and its prefix.
    char* fits = DS__SA_alloc(DS_domain_log, 8LL * 16338, 0);
    ASSERT_NE(fits, nullptr);
    EXPECT_EQ(DS__HA_active_hunks(), active + 1);
    char* larger = DS__SA_alloc(DS_domain_log, 8LL * 16339, 0);
    ASSERT_NE(larger, nullptr);
    DS_hunk* h = DS__HA_hunk_of(larger);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->size, 2u * DS_standard_hunk_size);
    EXPECT_TRUE(DS__SA_check());
}

TEST_F(Allocator, freeing_merges_neighbours_and_returns_an_emptied_hunk)
{
    const int active = DS__HA_active_hunks();
    // 15000 units fit no free chunk: a fresh hunk, whose remainder the
    // second allocation takes.
    char* a = DS__SA_alloc(DS_domain_node, 8LL * 15000, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(DS__HA_active_hunks(), active + 1);
    DS_hunk* h = DS__HA_hunk_of(a);
    char* b = DS__SA_alloc_at(a + 8LL * 15000 + 8, 8LL * 1000, DS_domain_node);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(DS__HA_hunk_of(b), h);
    DS__SA_free_chunk(a, 0);
    EXPECT_EQ(DS__HA_active_hunks(), active + 1) << "b still lives there";
    EXPECT_EQ(DS__HA_hunk_of(b), h) << "found again (the lookup keeps the hunk it found last)";
    DS__SA_free_chunk(b, 0);
    EXPECT_EQ(DS__HA_active_hunks(), active) << "merged into one free chunk, the hunk went back";
    EXPECT_EQ(DS__HA_hunk_of(b), nullptr) << "a hunk given back is no longer found, though it was found last";
    EXPECT_FALSE(DS__chunk_valid(b));
    EXPECT_TRUE(DS__SA_check());
}

TEST_F(Allocator, a_kept_hunk_stays_with_its_domain)
{
    char* a = DS__SA_alloc(DS_domain_node, 60000, 0);
    const int active = DS__HA_active_hunks();
    DS__HA_keep_hunks(DS_domain_node);
    DS__SA_free_chunk(a, 0);
    EXPECT_EQ(DS__HA_active_hunks(), active);
    DS__HA_unkeep_hunks(DS_domain_node);
    EXPECT_TRUE(DS__SA_check());
}

// The tidy at the end of a call gives the workspace's hunks back when its
// free lists hold many chunks or many units, and leaves them when little was
// freed; with release not allowed it merges the free chunks instead, and a
// hunk with a chunk still in use stays.
TEST_F(Allocator, the_tidy_gives_back_a_workspace_that_freed_much)
{
    struct Case {
        const char* name;
        int chunks;
        long long bytes;
        bool release_allowed;
        bool hunks_kept;
    };
    const Case cases[] = {
        {"little freed: nothing to tidy", 10, 256, true, true},
        {"more than a thousand small chunks", 1500, 256, true, false},
        {"a few chunks of many units", 10, 40000, true, false},
        {"many chunks, release not allowed: merged", 1500, 256, false, true},
        {"a few chunks of many units, release not allowed", 10, 40000, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char*> chunks;
        for (int i = 0; i < c.chunks; ++i) chunks.push_back(DS__SA_alloc(DS_domain_workspace, c.bytes, 0));
        DS__SA_alloc(DS_domain_workspace, 64, 0);  // held to the end
        ASSERT_NE(DS__HA_first(DS_domain_workspace), nullptr);
        for (char* chunk : chunks) DS__SA_free_to_list(DS_domain_workspace, chunk);
        DS__SA_tidy(DS_domain_workspace, c.release_allowed);
        EXPECT_EQ(DS__HA_first(DS_domain_workspace) != nullptr, c.hunks_kept);
        if (c.hunks_kept) {
            long long free_chunks = 0, free_units = 0;
            DS__SA_domain_free(DS_domain_workspace, &free_chunks, &free_units);
            EXPECT_EQ(free_chunks > 1000, c.chunks > 1000 && c.release_allowed) << "merged unless left as it was";
        }
        EXPECT_TRUE(DS__SA_check());
        DS__SA_release_domain(DS_domain_workspace);
    }
}

TEST_F(Allocator, a_merge_pass_joins_workspace_chunks_and_frees_their_hunk)
{
    const int active = DS__HA_active_hunks();
    char* chunks[20];
    for (char*& c : chunks) c = DS__SA_alloc(DS_domain_workspace, 5000, 0);
    EXPECT_EQ(DS__HA_active_hunks(), active + 1);
    for (char* c : chunks) DS__SA_free_to_list(DS_domain_workspace, c);
    EXPECT_EQ(DS__HA_active_hunks(), active + 1) << "workspace chunks do not merge when freed";
    EXPECT_TRUE(DS__SA_merge_domain(DS_domain_workspace, true, 0));
    EXPECT_EQ(DS__HA_active_hunks(), active);
    EXPECT_FALSE(DS__SA_merge_domain(DS_domain_workspace, true, 0)) << "nothing freed since";
    EXPECT_TRUE(DS__SA_check());
}

// A merge pass walks only the hunks that freed a chunk to a list since it
// last walked them; a chunk freed after a pass, beside one the pass left
// free, in a hunk the pass found nothing to join in, still joins it at the
// next pass, and a hunk of another domain's pass is left alone.
TEST_F(Allocator, a_later_merge_pass_joins_chunks_freed_since_the_last)
{
    struct Case {
        const char* name;
        bool free_second_before_first_pass;
    };
    const Case cases[] = {
        {"both freed before one pass", true},
        {"the second freed after a pass", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char* first = DS__SA_alloc(DS_domain_workspace, 800, 0);
        char* second = DS__SA_alloc(DS_domain_workspace, 800, 0);
        char* held = DS__SA_alloc(DS_domain_workspace, 800, 0);
        ASSERT_EQ(DS__HA_hunk_of(first), DS__HA_hunk_of(held)) << "one hunk";
        long long chunks_before = 0, units_before = 0;
        DS__SA_domain_free(DS_domain_workspace, &chunks_before, &units_before);
        DS__SA_free_to_list(DS_domain_workspace, first);
        if (c.free_second_before_first_pass) DS__SA_free_to_list(DS_domain_workspace, second);
        EXPECT_TRUE(DS__SA_merge_domain(DS_domain_workspace, true, 0));
        if (!c.free_second_before_first_pass) {
            DS__SA_free_to_list(DS_domain_workspace, second);
            EXPECT_TRUE(DS__SA_merge_domain(DS_domain_workspace, true, 0));
        }
        long long chunks = 0, units = 0;
        DS__SA_domain_free(DS_domain_workspace, &chunks, &units);
        EXPECT_EQ(chunks, chunks_before + 1) << "the two freed chunks are one";
        EXPECT_EQ(units, units_before + 2 * 100 + 1);
        EXPECT_TRUE(DS__SA_check());
        DS__SA_free_to_list(DS_domain_workspace, held);
        DS__SA_release_domain(DS_domain_workspace);
    }
}

TEST_F(Allocator, allocation_at_an_address_restores_a_chunk_in_place)
{
    char* a = DS__SA_alloc(DS_domain_node, 200, 0);
    char* b = DS__SA_alloc(DS_domain_node, 200, 0);
    char* c = DS__SA_alloc(DS_domain_node, 200, 0);
    DS__SA_free_chunk(b, 0);
    EXPECT_EQ(DS__SA_alloc_at(b, 200, DS_domain_node), b);
    EXPECT_EQ(DS__SA_alloc_at(b, 200, DS_domain_node), nullptr) << "in use";
    EXPECT_TRUE(DS__SA_check());
    DS__SA_free_chunk(a, 0);
    DS__SA_free_chunk(b, 0);
    DS__SA_free_chunk(c, 0);
}

TEST_F(Allocator, a_trampled_boundary_word_fails_the_check)
{
    char* a = DS__SA_alloc(DS_domain_node, 64, 0);
    std::uint32_t& size_word = *reinterpret_cast<std::uint32_t*>(a - 4);
    const std::uint32_t saved = size_word;
    size_word = saved + 1;
    EXPECT_FALSE(DS__CP_check());
    char* bad[4];
    EXPECT_GE(DS__CP_bad_chunks(bad, 4), 1);
    size_word = saved;
    EXPECT_TRUE(DS__SA_check());
}

TEST_F(Allocator, running_out_of_the_frustrum_fails_a_large_allocation_with_code_1)
{
    DS__HA_allow_frustrum(false);
    const int code = failure_code([] { DS__SA_alloc(DS_domain_node, 10LL * DS_standard_hunk_size, 0); });
    DS__HA_allow_frustrum(true);
    EXPECT_EQ(code, DS_code_out_of_memory);
}

// A freed temporary node may wait for reuse instead of merging at once; the
// store must answer every enquiry as if it had merged.
char* chunk_of(node* n) { return reinterpret_cast<char*>(DS__header_of(n)); }

bool walk_meets(const char* chunk)
{
    for (char* c = DS__SA_next_chunk(nullptr, DS_domain_node, 0, 0); c != nullptr;
         c = DS__SA_next_chunk(c, DS_domain_node, 0, 0))
        if (c == chunk) return true;
    return false;
}

TEST_F(Allocator, a_freed_temporary_node_reads_as_merged_free_space)
{
    node* before = permanent(KEY_nt, 8);
    long long chunks = 0, units = 0;
    DS__SA_domain_free(DS_domain_node, &chunks, &units);
    node* t = temporary(KEY_nt, 16);
    char* chunk = chunk_of(t);
    DS_free(t);
    EXPECT_FALSE(DS__chunk_valid(chunk)) << "freed";
    EXPECT_FALSE(DS__chunk_in_use(chunk)) << "freed";
    EXPECT_FALSE(walk_meets(chunk)) << "the walk of allocations skips it";
    long long chunks_after = 0, units_after = 0;
    DS__SA_domain_free(DS_domain_node, &chunks_after, &units_after);
    EXPECT_EQ(chunks_after, chunks) << "merged back into the free chunk it came from";
    EXPECT_EQ(units_after, units);
    EXPECT_TRUE(DS__SA_check());
    DS_free(before);
}

// A freed temporary node merges with the free chunk after it at once, as
// any node-domain chunk does: its chunk word no longer reads as in use, and
// a node of its size made next is cut from the merged chunk rather than
// handed the freed one back whole.
TEST_F(Allocator, a_freed_temporary_node_merges_with_its_free_neighbour_at_once)
{
    node* before = permanent(KEY_nt, 8);
    node* t = temporary(KEY_nt, 16);
    char* chunk = chunk_of(t);
    const int units = DS__chunk_units(chunk);
    ASSERT_FALSE(DS__chunk_in_use(chunk + 8LL * units + 8)) << "the chunk after it is free";
    DS_free(t);
    const std::uint32_t size_word = *reinterpret_cast<const std::uint32_t*>(chunk - 4);
    EXPECT_EQ(size_word & 0x80000000u, 0u) << "its in-use bit is clear";
    EXPECT_GT(static_cast<int>(size_word & 0x3FFFFFFFu), units) << "it spans the free chunk after it";
    EXPECT_TRUE(DS__SA_check());
    DS_free(before);
}

TEST_F(Allocator, rollback_restores_a_node_where_a_freed_temporary_node_lay)
{
    node* before = permanent(KEY_nt, 8);
    node* t = temporary(KEY_nt, 16);
    char* chunk = chunk_of(t);
    const long long bytes = DS__chunk_bytes(chunk);
    DS_free(t);
    EXPECT_EQ(DS__SA_alloc_at(chunk, bytes, DS_domain_node), chunk);
    EXPECT_TRUE(DS__SA_check());
    DS__SA_free_chunk(chunk, 0);
    DS_free(before);
}

// A hunk of two chunks: a large one and, after it, one marked as a
// temporary node.
struct two_chunk_hunk {
    char* large;
    char* temporary;
};

two_chunk_hunk make_two_chunk_hunk()
{
    char* a = DS__SA_alloc(DS_domain_node, 8LL * 15000, 0);
    char* b = DS__SA_alloc_at(a + 8LL * 15000 + 8, 8LL * 10, DS_domain_node);
    auto* h = reinterpret_cast<DS_node_header*>(b);
    *h = DS__header_template();
    DS__set_kind(*h, DS_kind_temp_node);
    return {a, b};
}

TEST_F(Allocator, an_emptied_hunk_goes_back_whichever_chunk_is_freed_first)
{
    const int active = DS__HA_active_hunks();
    struct Case {
        const char* what;
        bool temporary_first;
    } const cases[] = {{"the temporary chunk first, then the one before it", true},
                       {"the chunk before first, then the temporary one", false}};
    for (const Case& c : cases) {
        const two_chunk_hunk hunk = make_two_chunk_hunk();
        ASSERT_NE(hunk.temporary, nullptr) << c.what;
        EXPECT_EQ(DS__HA_active_hunks(), active + 1) << c.what;
        DS__SA_free_chunk(c.temporary_first ? hunk.temporary : hunk.large, 0);
        EXPECT_EQ(DS__HA_active_hunks(), active + 1) << c.what << ": one chunk still lives";
        DS__SA_free_chunk(c.temporary_first ? hunk.large : hunk.temporary, 0);
        EXPECT_EQ(DS__HA_active_hunks(), active) << c.what << ": the hunk went back";
        EXPECT_TRUE(DS__SA_check()) << c.what;
    }
}

TEST_F(Allocator, memory_usage_counts_a_freed_temporary_node_as_free)
{
    node* before = permanent(KEY_nt, 8);
    long long used = 0, count = 0, free_chunks = 0, free_bytes = 0, total = 0;
    DS__SA_memory_usage(&used, &count, &free_chunks, &free_bytes, &total);
    node* t = temporary(KEY_nt, 16);
    DS_free(t);
    long long used2 = 0, count2 = 0, free_chunks2 = 0, free_bytes2 = 0, total2 = 0;
    DS__SA_memory_usage(&used2, &count2, &free_chunks2, &free_bytes2, &total2);
    EXPECT_EQ(used2, used);
    EXPECT_EQ(count2, count);
    EXPECT_EQ(free_chunks2, free_chunks);
    EXPECT_EQ(free_bytes2, free_bytes);
    EXPECT_EQ(total2, total);
    DS_free(before);
}

// The text of every report made while the filter is set.
std::vector<std::string> allocator_report_texts;
int keep_allocator_report(int, int, const char*, const char*, const char*, const char* format, UTL_args args)
{
    char text[2000];
    UTL_vsprintf(text, format, args);
    allocator_report_texts.emplace_back(text);
    return 1;
}

TEST_F(Allocator, a_hunk_overwritten_at_its_tail_is_reported_with_its_domain)
{
    struct tail_case {
        int domain;
        const char* name;
    } const cases[] = {{DS_domain_node, "node_domain"}, {DS_domain_workspace, "ws_domain"}};
    DS__register_print_escapes();  // as the data-structure start does
    for (const tail_case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(DS__SA_alloc(c.domain, 64, 0), nullptr);
        DS_hunk* hunk = DS__HA_first(c.domain);
        ASSERT_NE(hunk, nullptr);
        auto* guard = reinterpret_cast<std::uint32_t*>(DS__HA_area(hunk) + hunk->size);
        const std::uint32_t kept = *guard;
        *guard = kept + 8;
        allocator_report_texts.clear();
        ERR_set_report_filter(keep_allocator_report);
        const bool sound = DS__HA_check();
        ERR_set_report_filter(nullptr);
        *guard = kept;
        EXPECT_FALSE(sound);
        ASSERT_EQ(allocator_report_texts.size(), 1u);
        const std::string& text = allocator_report_texts[0];
        EXPECT_NE(text.find("has been overwritten at its tail"), std::string::npos) << text;
        EXPECT_EQ(text.substr(text.size() - std::string(c.name).size()), c.name) << text;
        EXPECT_TRUE(DS__HA_check());
    }
}

// Three free log chunks of one large class (128 to 255 units), each held
// apart by a live chunk, lie on the class list newest first: C, B, A. A
// request that fits all three with room to spare is cut from the last one
// the walk meets; a request of exactly one chunk's size takes that chunk.
bool ds_sa_test_within(const char* p, const char* chunk, int units)
{
    return p >= chunk && p < chunk + 8LL * units;
}

TEST_F(Allocator, a_large_search_takes_an_exact_chunk_at_once_else_cuts_the_last_that_fits)
{
    struct Case {
        const char* what;
        int units;
        int taken;  // 0: A, 1: B, 2: C
    } const cases[] = {
        {"room in all three: the last on the list", 140, 0},
        {"exactly B's size", 200, 1},
        {"room in B and C only: the later of them", 170, 1},
    };
    const int sizes[3] = {150, 200, 180};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char* chunk[3];
        char* apart[3];
        for (int k = 0; k < 3; ++k) {
            chunk[k] = DS__SA_alloc(DS_domain_log, 8LL * sizes[k], 0);
            apart[k] = DS__SA_alloc(DS_domain_log, 8LL * 4, 0);
            ASSERT_NE(chunk[k], nullptr);
            ASSERT_NE(apart[k], nullptr);
        }
        for (char* k : chunk) DS__SA_free_to_list(DS_domain_log, k);
        char* got = DS__SA_alloc(DS_domain_log, 8LL * c.units, 0);
        ASSERT_NE(got, nullptr);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(ds_sa_test_within(got, chunk[k], sizes[k]), k == c.taken) << "chunk " << k;
        EXPECT_TRUE(DS__SA_check());
        DS__SA_free_to_list(DS_domain_log, got);
        for (char* k : apart) DS__SA_free_to_list(DS_domain_log, k);
        DS__SA_merge_domain(DS_domain_log, true, 0);
    }
}

// Trimming by bytes: with more than 16 free hunks, free hunks go back to the
// frustrum once their bytes pass 3138624 by 784656 or more. Seventeen free
// hunks of 30 standard sizes in all (four reserve, twelve standard, one of
// fourteen) hold 3922560 bytes: 783936 past the bound, short of the slack,
// so all seventeen stay; an eighteenth standard hunk passes it.
TEST_F(Allocator, free_hunks_past_the_byte_bound_by_less_than_the_slack_stay)
{
    ASSERT_EQ(DS__HA_free_hunks(), 4) << "the reserve alone is free";
    ASSERT_EQ(DS__HA_free_bytes(), 4LL * DS_standard_hunk_size);
    std::vector<char*> standard;
    for (int k = 0; k < 13; ++k) standard.push_back(DS__SA_alloc(DS_domain_node, 8LL * 16338, 0));
    char* large = DS__SA_alloc(DS_domain_node, 8LL * 13 * 16344, 0);
    ASSERT_NE(large, nullptr);
    ASSERT_EQ(DS__HA_hunk_of(large)->size, 14u * DS_standard_hunk_size);
    DS__SA_free_chunk(large, 0);
    for (int k = 0; k < 12; ++k) DS__SA_free_chunk(standard[k], 0);
    EXPECT_EQ(DS__HA_free_bytes(), 30LL * DS_standard_hunk_size);
    EXPECT_EQ(DS__HA_free_hunks(), 17) << "3922560 bytes are short of 3138624 + 784656";
    DS__SA_free_chunk(standard[12], 0);
    EXPECT_LT(DS__HA_free_hunks(), 18) << "31 standard sizes pass it";
    EXPECT_GE(DS__HA_free_hunks(), 4);
    EXPECT_TRUE(DS__SA_check());
}

}  // namespace
