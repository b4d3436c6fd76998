// The data-structure print escapes in a started session: tags, nodes and
// frames described, and bad addresses diagnosed without reading outside the
// allocator's memory.
#include "kernel/base/err.h"
#include "kernel/base/utl.h"
#include "kernel/data/ds.h"
#include "kernel/interface/gm_session.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Compares the text of the print escapes for tags, nodes and frames with exact strings or with
// their opening parts. Each fixture test starts a session and receives a cube file, whose first
// part becomes body and body_tag. print formats into a large buffer, and address goes through the
// same formatter, so expected texts carry addresses in the very form the escapes use. Tests that
// alter a header or a trailer put the old value back straight after printing, before the session
// is checked or stopped.
class PrintEscapes : public ::testing::Test {
protected:
    void SetUp() override
    {
        GM_session_start_options options;
        ASSERT_EQ(GM_session_start(&options), 0);
        // Error printing stays off unless SHOW is set in the environment, as many calls here are
        // about bad input.
        ERR_set_printing(std::getenv("SHOW") ? 1 : 0);
        const std::string key = std::string(GRAVOLITH_TEST_DATA) + "/transfer/cube.xmt_txt";
        int n_parts = 0;
        int* tags = nullptr;
        ASSERT_EQ(GM_PART_receive(key.c_str(), GM_PART_receive_options{}, &n_parts, &tags), 0);
        body_tag = tags[0];
        // The tag array belongs to the caller; the tags themselves stay valid in the session after
        // it is freed.
        std::free(tags);
        body = DS_node_of_tag(body_tag);
    }
    void TearDown() override { EXPECT_EQ(GM_session_stop(), 0); }

    template <class... Args>
    static std::string print(const char* format, const Args&... args)
    {
        // 64 KiB, since a full node or frame dump runs to many lines. The result is cut at the
        // terminating zero when it becomes a string.
        std::vector<char> buffer(1 << 16);
        const auto list = UTL_make_args(args...);
        UTL__vformat(buffer.data(), static_cast<int>(buffer.size()), format, list);
        return buffer.data();
    }
    static std::string address(const void* p) { return print("$p", p); }

    int body_tag = 0;
    node* body = nullptr;
};

TEST_F(PrintEscapes, TagsAndDomains)
{
    node* doomed = DS_alloc_node(POINT_nt, 0, DS_permanent, nullptr);
    // The tag has to be read while the node is alive; after the free it serves as a tag known to
    // be dead.
    const int dead = DS_tag_of_node(doomed);
    DS_free(doomed);
    const std::string live = std::to_string(body_tag);
    // $t prints the bare number without looking at the node, so 7 gives #7 whatever it names. $tag
    // looks the node up and therefore tells a dead tag from a live one, unless the minus flag cuts
    // it to the number.
    const struct {
        std::string printed, expected;
    } cases[] = {
        {print("$t", 0), "#null_tag"},
        {print("$t", 7), "#7"},
        {print("$tag", 0), "#null_tag"},
        {print("$tag", dead), "#" + std::to_string(dead) + "(dead-or-invalid-tag)"},
        {print("$-tag", body_tag), "#" + live},
        {print("$ds_domain", 1), "node_domain"},
        {print("$ds_domain", 4), "*** bad domain ***"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.printed, c.expected);
    // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
    // The same form is used below wherever the rest of the text varies.
    EXPECT_EQ(print("$tag", body_tag).rfind("#" + live + "(permanent BODY ", 0), 0u) << print("$tag", body_tag);
}

TEST_F(PrintEscapes, LiveNodesAndBadAddresses)
{
    EXPECT_EQ(print("$=node", body), "BODY " + address(body));
    EXPECT_EQ(print("$-node", body), "permanent BODY " + address(body));
    const std::string full = print("$node", body);
    EXPECT_EQ(full.rfind("permanent BODY node " + address(body) + ":\n", 0), 0u) << full;
    EXPECT_NE(full.find("highest_node_id: "), std::string::npos) << full;
    EXPECT_NE(full.find("tag is #" + std::to_string(body_tag)), std::string::npos) << full;

    EXPECT_EQ(print("$node", static_cast<const void*>(nullptr)), "<null block pointer>");
    // The frame starts one header before the node, so a node address equal to the header size
    // gives a frame address of 0. This reaches the null frame case, which a null node pointer does
    // not.
    EXPECT_EQ(print("$node", reinterpret_cast<const void*>(std::uintptr_t{DS_header_size})), "<null frame pointer>");
    std::uint64_t outside = 0;
    const void* stack = &outside;
    EXPECT_EQ(print("$node", stack), "<bad block address " + address(stack) + ": lies outside DS-space or misaligned>");
    // Three bytes into a real node: the address is within the allocator's memory and is refused
    // for its alignment, with the same wording as the stack address.
    const void* misaligned = reinterpret_cast<const char*>(body) + 3;
    EXPECT_NE(print("$node", misaligned).find("lies outside DS-space or misaligned"), std::string::npos);

    // Each escape takes its own argument in turn, and the text between them passes through
    // unchanged.
    const std::string report = print("can't unlink $=node from chain with head $=node", body, body);
    EXPECT_EQ(report, "can't unlink BODY " + address(body) + " from chain with head BODY " + address(body));
}

// A user's message names a node by its type and tag, the same in every run;
// what is not a sound node gets the node printer's account.
// The full dump names the node's type, then gives one line per field, each
// printed by the escape of the field's type letter from the field itself.
TEST_F(PrintEscapes, TheFullDumpPrintsEveryFieldByTheEscapeOfItsLetter)
{
    node* point = DS_alloc_node(POINT_nt, 0, DS_permanent, nullptr);
    const DS_type_descriptor* d = DS_type_descriptor_of(POINT_nt);
    // The field is found by name in the type descriptor and written at its offset, so the test
    // needs no knowledge of the node's layout.
    for (int i = 0; i < d->n_fields; ++i) {
        if (std::string(d->fields[i].name) != "pvec") continue;
        const double pvec[3] = {1.0, 2.5, -3.0};
        std::memcpy(reinterpret_cast<char*>(point) + d->fields[i].offset, pvec, sizeof pvec);
    }
    const std::string full = print("$node", point);
    EXPECT_EQ(full.rfind("permanent POINT node " + address(point) + ":\n", 0), 0u) << full;
    // Field names are right-aligned so that the colons line up: node_id, three letters longer than
    // pvec, has three spaces fewer in front. The line breaks on both sides make the match cover a
    // whole line.
    EXPECT_NE(full.find("\n                           pvec: ( 1 2.5 -3 )\n"), std::string::npos) << full;
    EXPECT_NE(full.find("\n                           next: null\n"), std::string::npos) << full;
    EXPECT_NE(full.find("\n                        node_id: 0\n"), std::string::npos) << full;

    // A workspace block's contents follow on a new line, by words unless
    // the flags name another escape.
    auto* words = static_cast<std::int32_t*>(DS_alloc(16, 2, nullptr));
    // Four 32-bit words fill the block's 16 bytes exactly, so the dump has no unset contents to
    // show.
    for (int k = 0; k < 4; ++k) words[k] = k + 1;
    const std::string head = "workspace " + address(words) + " of 16 bytes\n";
    EXPECT_EQ(print("$node", words), head + "1, 2, 3, 4");
    // With the x flag the 16 bytes are printed one by one. A word of value 1 shows as 1, 0, 0, 0
    // because the low byte is stored first on a little-endian machine.
    EXPECT_EQ(print("$(x)node", words), head + "1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0");
    EXPECT_EQ(print("$-node", words), "workspace " + address(words) + " of 16 bytes");
    DS_free(words);
}

// The user field of a node is printed by the integer escape's array form.
TEST(PrintEscapesUserField, TheUserFieldIsPrintedAsItsWords)
{
    GM_session_start_options options;
    // The size must be set before the session starts. That is why this test starts its own session
    // instead of using the fixture, which has already started one with default options. The 2
    // matches the two integers in values.
    options.user_field_size = 2;
    ASSERT_EQ(GM_session_start(&options), 0);
    node* point = DS_alloc_node(POINT_nt, 0, DS_permanent, nullptr);
    const int values[2] = {7, -9};
    ASSERT_TRUE(DS_set_user_field(point, values));
    std::vector<char> buffer(1 << 16);
    const auto list = UTL_make_args(static_cast<const void*>(point));
    UTL__vformat(buffer.data(), static_cast<int>(buffer.size()), "$node", list);
    const std::string full = buffer.data();
    EXPECT_NE(full.find("\nuser field is 7, -9\n"), std::string::npos) << full;
    EXPECT_EQ(GM_session_stop(), 0);
}

TEST_F(PrintEscapes, ANodeNameIsItsTypeAndTagNeverItsAddress)
{
    EXPECT_EQ(print("received $node_name: x", body), "received BODY #" + std::to_string(body_tag) + ": x");
    EXPECT_EQ(print("$node_name", static_cast<const void*>(nullptr)), "<null block pointer>");
    // An address that is no node gets the same diagnosis as from $node, not a made-up type and
    // tag.
    std::uint64_t outside = 0;
    const void* stack = &outside;
    EXPECT_EQ(print("$node_name", stack), "<bad block address " + address(stack) + ": lies outside DS-space or misaligned>");
}

TEST_F(PrintEscapes, AFrameEscapeGivenANodeAddressFindsItsFrame)
{
    // A node's address is that of its block, while $frame describes the header in front of it.
    // Given the block address, the escape says so and goes on with the frame it finds.
    DS_node_header* header = DS_header_of(body);
    const std::string printed = print("$frame", body);
    EXPECT_EQ(printed.rfind("<" + address(body) + " is a block pointer: corresponding frame is " +
                                address(header) + " ...>\nFrame " + address(header) + ": ",
                            0),
              0u)
        << printed;
    // The expected kind is read from the header, so the check holds whichever kind the received
    // body has.
    EXPECT_EQ(print("$-frame", header), "Frame " + address(header) + ": " +
                                            (DS_header_kind(*header) == DS_kind_new ? "<new> frame: " : "<old> frame: "));
    EXPECT_EQ(print("$frame", static_cast<const void*>(nullptr)), "<frame pointer is null>\n");

    // The traversal bits are followed directly by the next item.
    const int bits = DS__traversal_bits(*header);
    // 0x05 sets bits 0 and 2, which print as 00000101. The old bits return before anything is
    // compared, so the body is left as it was found.
    DS__set_traversal_bits(*header, 0x05);
    const std::string marked = print("$frame", header);
    DS__set_traversal_bits(*header, bits);
    EXPECT_NE(marked.find("tr-set bits: 00000101tag = " + std::to_string(body_tag) + ": "), std::string::npos)
        << marked;
}

TEST_F(PrintEscapes, AnOverwrittenTrailerIsReportedWithoutReadingPastTheHunk)
{
    node* point = DS_alloc_node(POINT_nt, 0, DS_permanent, nullptr);
    char* chunk = reinterpret_cast<char*>(DS_header_of(point));
    // The chunk's size is counted in units of 8 bytes and its trailer word follows directly: with
    // 6 units it would lie 48 bytes from the header.
    auto* trailer = reinterpret_cast<std::uint32_t*>(chunk + 8LL * DS__chunk_units(chunk));
    // Kept so that the trailer can be put back before DS_check, which has to find the memory sound
    // again.
    const std::uint32_t kept = *trailer;
    *trailer = 0x5A5A5A5Au;
    const std::string printed = print("$node", point);
    *trailer = kept;
    EXPECT_EQ(printed.rfind("<end of block " + address(point) + " overwritten: hunk ", 0), 0u) << printed;
    EXPECT_NE(printed.find(" in node_domain>"), std::string::npos) << printed;
    EXPECT_TRUE(DS_check(2));
}

TEST_F(PrintEscapes, AnEphemeralChainIsFollowedFor114ElementsAtMost)
{
    node* owner = DS_alloc_node(POINT_nt, 0, DS_permanent, nullptr);
    node* mark = DS_temp_mark();
    // 200 elements are well over the limit of 114. The printer takes a chain that goes on past the
    // limit for corrupt, so this long but properly built one gives 114 lines and then the
    // corruption message.
    for (int k = 0; k < 200; ++k) DS_attach_ephemeral(owner, DS_alloc(8, 2, nullptr), 15);
    const std::string printed = print("$frame", DS_header_of(owner));
    std::size_t lines = 0;
    // The search resumes one character after the last hit, so each arrow is counted once.
    for (std::size_t at = printed.find("    ->  "); at != std::string::npos; at = printed.find("    ->  ", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 114u);
    EXPECT_NE(printed.find("Ephemeral chain is corrupt\n"), std::string::npos);
    DS_temp_clear(mark);
}

}  // namespace
