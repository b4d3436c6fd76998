// Nodes: allocation by type with defaults, copy, make permanent, free,
// validation and the limits on sizes computed from counts.

#include "tests/kernel/data/node_store_fixture.h"

#include "kernel/data/ds_traverse.h"

#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Nodes = NodeStore;

TEST_F(Nodes, a_new_node_is_zero_but_for_its_type_defaults)
{
    node* head = permanent(CHAIN_HEAD_nt);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(reinterpret_cast<CHAIN_HEAD_s*>(head)->dummy, '?') << "CHAIN_HEAD's default";
    auto* p = reinterpret_cast<PARTITION_s*>(temporary(PARTITION_nt));
    EXPECT_TRUE(p->at_pmark) << "PARTITION's default";
    EXPECT_EQ(p->n_live_in_new, 0);
    EXPECT_EQ(p->next, nullptr);
    EXPECT_EQ(kind_of(head), DS_kind_new);
    EXPECT_EQ(kind_of(p), DS_kind_temp_node);
    EXPECT_TRUE(DS_check(2));
}

// New nodes take their data from a precomputed image of each type; the
// bytes must be those of zeroing the data and running the type's filler, for
// every type with defaults, any variable length, either permanence, dirty
// memory underneath included.
TEST_F(Nodes, every_type_starts_as_zero_bytes_and_its_filler_defaults)
{
    // Counts the types compared, so that a table without fillers, which would skip each type,
    // fails at the end instead of passing with nothing checked.
    int types_with_defaults = 0;
    for (int type = 0; type < DS_type_table_size; ++type) {
        const DS_type_descriptor* d = DS_type_descriptor_of(type);
        if (d == nullptr || DS_filler_table[type] == nullptr) continue;
        ++types_with_defaults;
        // Length 0 is tried for each type with a filler; the others apply only to types with
        // variable elements, since a fixed one has no elements to add.
        for (const int n : {0, 1, 3, 40}) {
            if (n > 0 && d->element_size == 0) continue;
            const std::size_t bytes = static_cast<std::size_t>(DS__data_size(type, n));
            // The filler is given a node pointer with a header in front of it, so the expected
            // image has room for both and the pointer is the address just past the header. Only
            // the data is compared later, so the temporary kind set in the image does not disturb
            // the permanent case.
            std::vector<unsigned char> expected(bytes + DS_header_size, 0);
            DS__set_kind(*reinterpret_cast<DS_node_header*>(expected.data()), DS_kind_temp_node);
            DS_filler_table[type](reinterpret_cast<node*>(expected.data() + DS_header_size), n);
            for (const int permanence : {DS_temporary, DS_permanent}) {
                // Dirty a block of the same size first, so stale bytes would show.
                node* dirty = DS_alloc_node(type, n, permanence, nullptr);
                std::memset(dirty, 0x5A, bytes);
                DS_free(dirty);
                node* fresh = DS_alloc_node(type, n, permanence, nullptr);
                ASSERT_NE(fresh, nullptr);
                EXPECT_EQ(std::memcmp(fresh, expected.data() + DS_header_size, bytes), 0)
                    << d->name << " with " << n << " elements, permanence " << permanence;
                DS_free(fresh);
            }
        }
    }
    EXPECT_GT(types_with_defaults, 10);
    EXPECT_TRUE(DS_check(2));
}

// A temporary node made in the chunk a freed one left is a fresh node:
// nothing of the node before it shows in its header, its data (zero bytes
// and defaults, short or long) or its user field.
TEST_F(Nodes, a_temporary_node_in_a_reused_chunk_is_fresh)
{
    register_entities(3);
    struct Case {
        const char* what;
        int type;
        int n;
    } const cases[] = {
        {"a key shorter than a word", KEY_nt, 5},
        {"a key of one word", KEY_nt, 8},
        {"a key of words and a tail", KEY_nt, 21},
        {"a key of 64 characters", KEY_nt, 64},
        {"a key longer than 64 characters", KEY_nt, 70},
        {"a face, with a user field", FACE_nt, 0},
        {"an array without defaults", PMARK_ARRAY_INTERNAL_nt, 9},
    };
    for (const Case& c : cases) {
        // This node stays in front of the tested one in the temporary chain, so the links checked
        // below have a known neighbour.
        node* before = temporary(KEY_nt, 1);
        node* old = temporary(c.type, c.n);
        ASSERT_NE(old, nullptr) << c.what;
        const std::size_t bytes = static_cast<std::size_t>(DS_node_size(old));
        // Data, user field and traversal bits are given nonzero values before the free, so
        // anything carried over from the old node shows in the fresh one.
        std::memset(old, 0x5A, bytes);
        const int junk[3] = {7, 8, 9};
        if (DS_type_has_user_field(c.type)) {
            ASSERT_TRUE(DS_set_user_field(old, junk)) << c.what;
        }
        DS__set_traversal_bits(*DS__header_of(old), 0x81);
        DS_free(old);

        node* fresh = temporary(c.type, c.n);
        // The rest means something only if the allocator hands back the same chunk, hence ASSERT:
        // in another chunk the stale bytes would not be underneath.
        ASSERT_EQ(fresh, old) << c.what << ": the freed chunk is used again";
        std::vector<unsigned char> expected(bytes + DS_header_size, 0);
        DS__set_kind(*reinterpret_cast<DS_node_header*>(expected.data()), DS_kind_temp_node);
        if (DS_filler_table[c.type] != nullptr)
            DS_filler_table[c.type](reinterpret_cast<node*>(expected.data() + DS_header_size), c.n);
        EXPECT_EQ(std::memcmp(fresh, expected.data() + DS_header_size, bytes), 0) << c.what << ": data";
        EXPECT_EQ(DS_node_size(fresh), static_cast<int>(bytes)) << c.what;
        const DS_node_header& h = *DS__header_of(fresh);
        EXPECT_EQ(DS_header_kind(h), DS_kind_temp_node) << c.what;
        EXPECT_EQ(DS__header_type(h), c.type) << c.what;
        EXPECT_EQ(DS__bb_byte(h), 0) << c.what;
        EXPECT_EQ(DS__eph_byte(h), 0) << c.what;
        EXPECT_EQ(DS__traversal_bits(h), 0) << c.what;
        EXPECT_EQ(DS__owner_thread(h), 0) << c.what;
        EXPECT_EQ(h.ring, nullptr) << c.what;
        EXPECT_EQ(DS_partition_of_node(fresh), nullptr) << c.what;
        EXPECT_EQ(h.previous, DS__header_of(before)) << c.what << ": last in the chain";
        EXPECT_EQ(h.previous->chain, &h) << c.what;
        if (DS_type_has_user_field(c.type)) {
            // The ones make an ask that succeeds but writes nothing visible, and the or of the
            // three is zero only if each of them is.
            int field[3] = {1, 1, 1};
            ASSERT_TRUE(DS_ask_user_field(fresh, field)) << c.what;
            EXPECT_EQ(field[0] | field[1] | field[2], 0) << c.what << ": user field";
        }
        EXPECT_TRUE(DS__tm_check()) << c.what;
        DS_free(fresh);
        DS_free(before);
    }
    EXPECT_TRUE(DS_check(2));
}

TEST_F(Nodes, sizes_and_variable_lengths_follow_the_schema)
{
    node* key = temporary(KEY_nt, 13);
    EXPECT_EQ(DS_node_size(key), 13);
    EXPECT_EQ(DS_variable_length(key), 13);
    EXPECT_EQ(DS_node_type(key), KEY_nt);
    void* block = DS_alloc(100, 2, nullptr);
    EXPECT_EQ(DS_node_size(block), 100);
    EXPECT_EQ(DS_node_type(block), WORKSPACE_nt);
    EXPECT_EQ(DS_node_type(nullptr), NULLP_nt);
}

TEST_F(Nodes, permanence_and_category_by_kind)
{
    node* perm = permanent(CHAIN_HEAD_nt);
    node* temp = temporary(CHAIN_HEAD_nt);
    void* block = DS_alloc(8, 2, nullptr);
    // Permanence tells permanent (2) from temporary (3), and category tells a node (2) from a
    // workspace block (3); null answers 1 to both. The workspace block and the temporary node
    // therefore share their permanence and differ only in category.
    struct Case {
        const char* what;
        const void* n;
        int permanence, category;
    } const cases[] = {
        {"null", nullptr, 1, 1},
        {"permanent node", perm, 2, 2},
        {"temporary node", temp, 3, 2},
        {"workspace block", block, 3, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DS_node_permanence(c.n), c.permanence) << c.what;
        EXPECT_EQ(DS_node_category(c.n), c.category) << c.what;
    }
}

TEST_F(Nodes, validation_by_type_class_and_block)
{
    node* face = temporary(FACE_nt);
    void* block = DS_alloc(16, 2, nullptr);
    // The expected code may be a type or a class. The block passes for ANY_BLOCK_cl and fails for
    // ANY_NODE_cl, so code that needs a real node has to ask for ANY_NODE_cl.
    struct Case {
        const char* what;
        const void* n;
        int expected;
        bool valid;
    } const cases[] = {
        {"a face is a FACE", face, FACE_nt, true},
        {"a face is topology", face, TOPOLOGY_cl, true},
        {"a face is not a curve", face, CURVE_cl, false},
        {"a face is a node", face, ANY_NODE_cl, true},
        {"a block is no node", block, ANY_NODE_cl, false},
        {"a block is a block", block, ANY_BLOCK_cl, true},
        {"a block is workspace", block, WORKSPACE_nt, true},
        {"a face is no workspace", face, WORKSPACE_nt, false},
        {"null is nothing", nullptr, ANY_BLOCK_cl, false},
    };
    for (const Case& c : cases) EXPECT_EQ(DS_validate(c.n, c.expected), c.valid) << c.what;
}

TEST_F(Nodes, a_freed_block_is_invalid_and_a_wild_address_unwinds)
{
    node* a = temporary(FACE_nt);
    node* keep = temporary(FACE_nt);  // keeps the freed chunk from merging away
    DS_free(a);
    (void)keep;
    // A freed chunk is still inside the store, so validation can look at it and answer false. An
    // address outside the store is not a plain negative answer: it unwinds with DS_code_invalid,
    // and a caller must be ready for that.
    EXPECT_FALSE(DS_validate(a, ANY_BLOCK_cl));
    static char outside[64];
    EXPECT_EQ(failure_code([] { DS_validate(outside + 48, ANY_BLOCK_cl); }), DS_code_invalid);
}

TEST_F(Nodes, copies_keep_type_length_and_data)
{
    auto* key = reinterpret_cast<KEY_s*>(temporary(KEY_nt, 5));
    // The characters are counted, not terminated: five elements hold exactly abcde, so both the
    // fill and the comparison use explicit lengths.
    std::memcpy(key->string, "abcde", 5);
    // The source is temporary and the copy permanent: permanence comes from the argument, not from
    // the source, and the permanent copy must have a nonzero tag.
    auto* copy = reinterpret_cast<KEY_s*>(DS_copy_node(reinterpret_cast<node*>(key), DS_permanent));
    EXPECT_EQ(DS_variable_length(copy), 5);
    EXPECT_EQ(std::memcmp(copy->string, "abcde", 5), 0);
    EXPECT_EQ(DS_node_permanence(copy), DS_permanent);
    EXPECT_NE(DS_tag_of_node(copy), 0);
    void* block = DS_alloc(3, 2, nullptr);
    std::memcpy(block, "xyz", 3);
    void* block_copy = DS_copy_node(static_cast<node*>(block), DS_temporary);
    EXPECT_EQ(DS_node_type(block_copy), WORKSPACE_nt);
    EXPECT_EQ(std::memcmp(block_copy, "xyz", 3), 0);
}

TEST_F(Nodes, a_copy_of_a_node_with_a_user_field_starts_with_it_zero)
{
    register_entities(2);
    node* face = permanent(FACE_nt);
    const int values[2] = {7, 9};
    ASSERT_TRUE(DS_set_user_field(face, values));
    node* copy = DS_copy_node(face, DS_permanent);
    // Starting from -1 shows that the zeros were written by the ask. The original is read again
    // afterwards to show that the copy left its field alone.
    int read[2] = {-1, -1};
    ASSERT_TRUE(DS_ask_user_field(copy, read));
    EXPECT_EQ(read[0], 0);
    EXPECT_EQ(read[1], 0);
    ASSERT_TRUE(DS_ask_user_field(face, read));
    EXPECT_EQ(read[1], 9);
    EXPECT_FALSE(DS_ask_user_field(permanent(CHAIN_HEAD_nt), read)) << "no user field on other types";
}

TEST_F(Nodes, make_permanent_keeps_the_address_and_traversal_bits_and_tags)
{
    node* n = temporary(CHAIN_HEAD_nt);
    DS__set_traversal_bits(*DS__header_of(n), 0x05);
    DS_make_permanent(n);
    EXPECT_EQ(kind_of(n), DS_kind_new);
    EXPECT_EQ(DS__traversal_bits(*DS__header_of(n)), 0x05);
    // The temporary node that became permanent now has a tag that leads back to the same address,
    // so pointers held before the call stay good.
    EXPECT_EQ(DS_node_of_tag(DS_tag_of_node(n)), n);
    EXPECT_EQ(failure_code([] { DS_make_permanent(permanent(CHAIN_HEAD_nt)); }), 0) << "bad <tnode>";
}

TEST_F(Nodes, make_permanent_counts_each_carried_traversal_mark)
{
    for (const int bits : {0x05, 0x80, 0x00}) {
        SCOPED_TRACE(bits);
        int before[8];
        // The counters may already hold counts from earlier work, so each is read before and only
        // its growth is judged.
        for (int bit = 0; bit < 8; ++bit) before[bit] = DS__traverse_carried(bit);
        node* n = temporary(CHAIN_HEAD_nt);
        DS__set_traversal_bits(*DS__header_of(n), bits);
        DS_make_permanent(n);
        // 0x05 must raise the counters of bits 0 and 2 by one and 0x80 that of bit 7; 0x00 raises
        // none. The expected growth is the bit itself: 0x05 shifted right by 2 and masked is 1.
        for (int bit = 0; bit < 8; ++bit)
            EXPECT_EQ(DS__traverse_carried(bit) - before[bit], (bits >> bit) & 1) << "bit " << bit;
    }
}

// A permanent node keeps its tag and its partition's tag side by side; a
// temporary node keeps its back link in their place, so it has no
// partition, and giving it one leaves its chain whole.
TEST_F(Nodes, the_partition_of_a_node_by_permanence)
{
    struct Case {
        const char* name;
        bool permanent;
    };
    const Case cases[] = {
        {"permanent: tag and partition both kept", true},
        {"temporary: no partition, chain whole", false},
    };
    auto* partition = reinterpret_cast<PARTITION_s*>(permanent(PARTITION_nt));
    ASSERT_NE(DS_tag_of_node(partition), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        node* mark = DS_temp_mark();
        // The node under test is made between two temporary neighbours so that, in the temporary
        // case, damage to its back link breaks a chain that can be checked.
        node* before = temporary(KEY_nt, 8);
        node* n = c.permanent ? permanent(KEY_nt, 8) : temporary(KEY_nt, 8);
        node* after = temporary(KEY_nt, 8);
        const int tag = DS_tag_of_node(n);
        // For the temporary node this call must change nothing, because storing a partition tag
        // would overwrite the back link kept in the same place.
        DS__set_partition_of_header(DS__header_of(n), partition);
        EXPECT_EQ(DS_partition_of_node(n), c.permanent ? partition : nullptr);
        EXPECT_EQ(DS_tag_of_node(n), tag);
        if (c.permanent) {
            EXPECT_EQ(DS_node_of_tag(tag), n);
        }
        EXPECT_TRUE(DS_check(2));
        DS_free(n);
        EXPECT_TRUE(DS_validate(before, KEY_nt));
        EXPECT_TRUE(DS_validate(after, KEY_nt));
        DS_temp_clear(mark);
        EXPECT_TRUE(DS_check(2));
    }
}

TEST_F(Nodes, free_reports_null_and_unwinds_on_a_mark)
{
    DS_free(nullptr);  // a mild report only
    node* mark = DS_temp_mark();
    // A mark is a node pointer too, but it ends through DS_temp_clear; handing it to DS_free
    // unwinds and must leave it usable for the clear that follows.
    EXPECT_EQ(failure_code([&] { DS_free(mark); }), DS_code_invalid);
    DS_temp_clear(mark);
}

TEST_F(Nodes, sizes_from_counts_are_checked_before_allocation)
{
    // With 8-byte elements, a count of -1 gives -8 bytes, and 0x7FFFFFFF gives a product whose low
    // 32 bits also read as -8. A check made on a wrapped 32-bit size could not tell the two apart,
    // yet the expected codes differ: 0 for too small and DS_code_too_large for too large.
    struct Case {
        const char* what;
        int n;
        int code;
    } const cases[] = {
        {"a negative count is too small (severe)", -1, 0},
        {"a count past the limit is too large", 0x7FFFFFF0, DS_code_too_large},
        {"a count whose bytes pass 2^31 is too large", 0x7FFFFFFF, DS_code_too_large},
    };
    for (const Case& c : cases) {
        // PMARK_ARRAY_INTERNAL's elements are pointers: n x 8 overflows int.
        EXPECT_EQ(failure_code([&] { DS_alloc_node(PMARK_ARRAY_INTERNAL_nt, c.n, DS_temporary, nullptr); }), c.code)
            << c.what;
        EXPECT_EQ(failure_code([&] { DS_alloc_node(PMARK_ARRAY_INTERNAL_nt, c.n, DS_permanent, nullptr); }), c.code)
            << c.what << " (permanent)";
    }
    // A negative count of a type whose fixed part outweighs an element would
    // leave a node shorter than its fixed part: refused as too small too.
    int fixed_first = -1;
    // Takes the first type that fits. With a fixed part of 16 bytes and elements of 8, for
    // example, a count of -1 gives 8: a positive size, so testing the sign of the total alone
    // would let it through.
    for (int t = 0; t < DS_type_table_size && fixed_first < 0; ++t) {
        const DS_type_descriptor* d = DS_type_descriptor_of(t);
        if (d != nullptr && d->element_size > 0 && d->fixed_size >= d->element_size) fixed_first = t;
    }
    // Without a type found, the calls below would pass -1 as the type and test something else.
    ASSERT_GE(fixed_first, 0);
    EXPECT_EQ(failure_code([&] { DS_alloc_node(fixed_first, -1, DS_temporary, nullptr); }), 0);
    EXPECT_EQ(failure_code([&] { DS_alloc_node(fixed_first, -1, DS_permanent, nullptr); }), 0);
    EXPECT_EQ(failure_code([] { DS_alloc(DS_max_allocation_bytes + 1, 2, nullptr); }), DS_code_too_large);
    EXPECT_TRUE(DS_check(2));
}

// The watch takes plain function pointers with no room for context, so the callbacks record into
// this global; 'a' marks a tag made and 'f' one freed. A test has to clear it before use.
std::vector<std::pair<char, int>> watch_calls;
void watched_alloc(int t) { watch_calls.emplace_back('a', t); }
void watched_free(int t) { watch_calls.emplace_back('f', t); }

TEST_F(Nodes, a_tag_watch_calls_back_when_a_watched_tag_is_made_and_freed)
{
    register_entities();
    watch_calls.clear();
    // Tags are taken to be handed out in sequence: the four faces get first to first + 3, and the
    // watch covers the second and the fourth. The ASSERT on the second face's tag guards this
    // assumption.
    const int first = DS_highest_tag() + 1;
    const int watched[] = {first + 1, first + 3};
    DS_set_tag_watch(watched, 2, watched_alloc, watched_free);
    node* faces[4];
    for (node*& face : faces) face = permanent(FACE_nt);
    node* plain = temporary(FACE_nt);
    ASSERT_EQ(DS_tag_of_node(faces[1]), first + 1);
    DS_free(plain);
    for (node* face : faces) DS_free(face);
    const std::vector<std::pair<char, int>> expected = {
        {'a', first + 1}, {'a', first + 3}, {'f', first + 1}, {'f', first + 3}};
    EXPECT_EQ(watch_calls, expected) << "only watched tags of permanent nodes, as made and freed";
    // A count of 0 ends the watch, even though both callbacks are still passed.
    DS_set_tag_watch(nullptr, 0, watched_alloc, watched_free);
    DS_free(permanent(FACE_nt));
    EXPECT_EQ(watch_calls.size(), expected.size()) << "an ended watch calls nothing";
}

std::vector<std::string> statistics_lines;
void keep_statistics_line(const char* line) { statistics_lines.emplace_back(line); }

// The printed row of a node type: its counts and bytes as numbers.
std::vector<long long> statistics_row(const std::string& name)
{
    for (const std::string& line : statistics_lines) {
        // The blank after the name is part of the match, so asking for FACE does not pick up a
        // longer type name that begins with it.
        if (line.compare(0, name.size() + 1, name + " ") != 0) continue;
        std::istringstream in(line.substr(name.size()));
        // The row starts with the permanent count and bytes, then the temporary count, which is
        // why the test looks at index 2. A number missing from the line stays 0.
        std::vector<long long> numbers(6);
        for (long long& number : numbers) in >> number;
        return numbers;
    }
    // An empty result means that no row was printed; reading it with at throws instead of reading
    // past the end.
    return {};
}

TEST_F(Nodes, per_type_statistics_count_and_print_permanent_temporary_and_workspace_allocations)
{
    node* faces[2] = {permanent(FACE_nt), permanent(FACE_nt)};
    node* edge = temporary(EDGE_nt);
    void* block = DS_alloc(100, 2, nullptr);
    const long long face_bytes = DS__chunk_bytes(reinterpret_cast<const char*>(DS__header_of(faces[0])));

    DS_nt_statistics_t face{};
    DS_nt_statistics_d(FACE_nt, &face);
    EXPECT_EQ(face.permanent_nodes, 2);
    EXPECT_EQ(face.permanent_bytes, 2 * face_bytes);
    EXPECT_EQ(face.temporary_nodes, 0);
    DS_nt_statistics_t edges{};
    DS_nt_statistics_d(EDGE_nt, &edges);
    EXPECT_EQ(edges.permanent_nodes, 0);
    EXPECT_EQ(edges.temporary_nodes, 1);
    EXPECT_EQ(edges.temporary_bytes, DS__chunk_bytes(reinterpret_cast<const char*>(DS__header_of(edge))));

    statistics_lines.clear();
    // The output hook outlives this test, so the earlier one is put back before the first ASSERT,
    // which could otherwise leave the test with lines still going to this collector.
    const UTL_line_fn before = UTL_ask_output_hook();
    UTL_set_output_hook(keep_statistics_line);
    DS_print_nt_statistics_d();
    UTL_set_output_hook(before);
    ASSERT_GE(statistics_lines.size(), 8u);
    EXPECT_EQ(statistics_lines[0].rfind("Memory_usage: total ", 0), 0u) << statistics_lines[0];
    int hunk_lines = 0;
    for (const char* name : {"Free hunks:      : ", "Node domain:      : ", "Workspace domain: : ",
                             "Rollback domain:  : "})
        for (const std::string& line : statistics_lines)
            if (line.rfind(name, 0) == 0 && line.find(" hunks, ") != std::string::npos) ++hunk_lines;
    EXPECT_EQ(hunk_lines, 4);
    const std::vector<long long> face_row = {2, 2 * face_bytes, 0, 0, 0, 0};
    EXPECT_EQ(statistics_row("FACE"), face_row);
    EXPECT_EQ(statistics_row("EDGE").at(2), 1);
    EXPECT_EQ(statistics_row("WORKSPACE").at(2), 1) << "a workspace block counts as temporary data";
    EXPECT_EQ(statistics_lines.back().rfind("grand total ", 0), 0u) << statistics_lines.back();
    EXPECT_TRUE(statistics_row("PLANE").empty()) << "a type with no nodes has no row";
    DS_free(block);
}

std::vector<std::string> printed_node_lines;
void keep_printed_node_line(const char* line) { printed_node_lines.emplace_back(line); }

TEST_F(Nodes, a_node_prints_with_the_node_escape_or_the_one_named_and_a_newline)
{
    DS__register_print_escapes();  // as the data-structure start does
    node* face = permanent(FACE_nt);
    const std::string tag = std::to_string(DS_tag_of_node(face));
    printed_node_lines.clear();
    DS_fn_print_node(keep_printed_node_line, face);
    ASSERT_GE(printed_node_lines.size(), 3u);
    EXPECT_EQ(printed_node_lines.front().rfind("permanent FACE node @", 0), 0u) << printed_node_lines.front();
    EXPECT_EQ(printed_node_lines[printed_node_lines.size() - 2], "tag is #" + tag + "\n");
    EXPECT_EQ(printed_node_lines.back(), "\n") << "the node's account, then the newline";

    printed_node_lines.clear();
    DS_fn_print_node(keep_printed_node_line, face, "node_name");
    // The second print takes no line function and goes to the output hook, so the hook is set to
    // the same collector; both ways must give the same single line, newline included.
    const UTL_line_fn before = UTL_ask_output_hook();
    UTL_set_output_hook(keep_printed_node_line);
    DS_print_node(face, "node_name");
    UTL_set_output_hook(before);
    const std::vector<std::string> named = {"FACE #" + tag + "\n", "FACE #" + tag + "\n"};
    EXPECT_EQ(printed_node_lines, named) << "through the caller's line function, then to the formatted print";
}

TEST_F(Nodes, repair_after_an_error_clears_traversal_state_and_with_reset_the_temporaries)
{
    node* perm = permanent(FACE_nt);
    // Bits 0 and 7 stand for the state that a traversal broken off by an error would leave on a
    // permanent node.
    DS__set_traversal_bits(*DS__header_of(perm), 0x81);
    node* temp = temporary(FACE_nt);
    void* block = DS_alloc(64, 2, nullptr);
    DS_attach_ephemeral(perm, block, 6);
    EXPECT_TRUE(DS_check_all(false));
    EXPECT_EQ(DS__traversal_bits(*DS__header_of(perm)), 0);
    EXPECT_EQ(DS_find_ephemeral(perm, 6), block) << "without reset the rings stay";
    // The reset drops the temporaries, and the attached block is one of them, so the permanent
    // node's ephemeral byte must go to 0 too; otherwise the node would still claim an attachment
    // that no longer exists.
    EXPECT_TRUE(DS_check_all(true));
    EXPECT_EQ(DS__eph_byte(*DS__header_of(perm)), 0);
    EXPECT_TRUE(DS__tm_chain_empty(0));
    EXPECT_FALSE(DS__fr_validate(DS__header_of(temp), 12));
    EXPECT_TRUE(DS_check(2));
}

}  // namespace
