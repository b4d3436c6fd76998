// The transmit writer: whole streams of hand-made graphs against golden
// files, and the edge cases of streams, versions, filters and failures.
// Set GRAVOLITH_UPDATE_GOLDEN=1 to rewrite the golden files.
#include "cube_fixture.h"
#include "writer_fixture.h"

#include "kernel/data/lis.h"
#include "kernel/base/null_values.h"

#include <cstring>

namespace {

using transfer_test::failure_of;
using transfer_test::fixture_path;
using transfer_test::read_file;
using transfer_test::write_file;

// The helpers meet on the fixed name "out": transmit() writes it unless told otherwise, and
// text_body() and binary_body() read that name alone, so a test that passes another name calls
// written_body() itself. A failed write shows either as a false result with DS_state() set or as
// an unwind, which failure_of() has to catch.
class TransmitWriter : public transfer_test::StartedStore {
protected:
    // Writes a part stream of `root` named "out" and answers the result.
    bool transmit(node* root, int format = DS_xmt_format_text, int version = 0, DS_xmt_filter filter = nullptr,
                  int xmt_type = DS_xmt_type_part, const std::string& name = "out")
    {
        return DS_transmit(nullptr, root, ": TRANSMIT FILE created by modeller version 1001123", name.c_str(),
                           static_cast<int>(name.size()),
                           xmt_type, format, false, filter, nullptr, false, version);
    }

    std::string text_body() { return written_body("out.xmt_txt"); }
    // Neutral streams land under this name too, so their tests also read through here.
    std::string binary_body() { return written_body("out.xmt_bin"); }

    static void expect_golden(const std::string& name, const std::string& body)
    {
        const std::string path = fixture_path(name);
        // The rewrite comes before the comparison, so in an update run the body is compared with
        // what was just written and matches.
        if (std::getenv("GRAVOLITH_UPDATE_GOLDEN") != nullptr) write_file(path, body);
        EXPECT_EQ(body, read_file(path)) << "golden file " << name;
    }
};

// The text with its line feeds dropped, as a reader joins the lines.
std::string flat(std::string text)
{
    // A line feed may fall inside a searched sequence once the text passes 80 columns, so such
    // searches run on the joined text.
    std::erase(text, '\n');
    return text;
}

// Whether a report of that format was raised since the last clear.
bool reported(const std::string& format)
{
    // The unfilled format is compared, so callers pass escapes such as %d as they stand.
    // transmit() does not empty the list itself, while failure_of() does before it runs its
    // function.
    for (const auto& r : transfer_test::reports())
        if (r.format == format) return true;
    return false;
}

// Counts stand directly before their strings: 51 characters of comment, then 17 for the key
// SCH_1001123_10004, then a 0 with no space between. Changing the comment text in transmit()
// changes the 51 here and the offsets in the binary tests.
const char* const part_preamble = "T51 : TRANSMIT FILE created by modeller version 100112317 SCH_1001123_100040 ";

TEST_F(TransmitWriter, SmallGraphMatchesGoldenText)
{
    node* root = small_graph();
    ASSERT_TRUE(transmit(root));
    const std::string body = text_body();
    // The preamble is 77 characters long and so fits on the first line, which lets it be compared
    // without joining lines.
    EXPECT_EQ(body.rfind(part_preamble, 0), 0u) << body;
    expect_golden("small_graph.xmt_txt", body);
    for (node* n = root; n != nullptr; n = reinterpret_cast<node*>(reinterpret_cast<VERTEX_s*>(n)->next))
        EXPECT_EQ(DS__xmt_index_word(n), 0) << "index words are cleared after the stream";
}

TEST_F(TransmitWriter, CubeMatchesGoldenTextAndBinaryReadsBack)
{
    const cube_nodes cube = build_cube(true);
    ASSERT_TRUE(transmit(cube.body, DS_xmt_format_text, 0, nullptr, DS_xmt_type_part, "cube"));
    const std::string text = written_body("cube.xmt_txt");
    expect_golden("cube.xmt_txt", text);
    for (std::size_t at = 0, next; at < text.size(); at = next + 1) {
        next = text.find('\n', at);
        // This has to stop the test: with no line feed found, next + 1 would wrap to 0 and the
        // loop would start over without end.
        ASSERT_NE(next, std::string::npos) << "the body ends with a line feed";
        EXPECT_LE(next - at, 80u);
    }
    ASSERT_TRUE(transmit(cube.body, DS_xmt_format_binary, 0, nullptr, DS_xmt_type_part, "cube"));
    const std::string binary = written_body("cube.xmt_bin");
    // The explicit length keeps the zero bytes, at which a plain literal would end. 51 is 0x33,
    // stored here with its low byte first.
    EXPECT_EQ(binary.substr(0, 5), std::string("B\x33\0\0\0", 5)) << "'B', then the comment length as 4 bytes";
    // The frustrum's binary read gives the body back after the header.
    const int kind = FRU_guise_transmit, format = FRU_format_binary, length = 12, skip = 1;
    int stream = -1, status = 0;
    FFOPRD(&kind, &format, "cube.xmt_bin", &length, &skip, &stream, &status);
    ASSERT_EQ(status, 0);
    // The 16 spare bytes let a read that returns too much show up as a longer string instead of
    // being cut to the expected size.
    std::string read_back(binary.size() + 16, '\0');
    int got = 0;
    const int max = static_cast<int>(read_back.size());
    FFREAD(&kind, &stream, &max, read_back.data(), &got, &status);
    read_back.resize(static_cast<std::size_t>(got));
    const int action = FRU_close_keep;
    FFCLOS(&kind, &stream, &action, &status);
    EXPECT_EQ(read_back, binary);
    if (std::getenv("GRAVOLITH_UPDATE_GOLDEN") != nullptr) {
        // The examples take the whole files, frustrum header included, unlike the golden file,
        // which holds the body alone.
        std::filesystem::copy_file("cube.xmt_txt", std::string(GRAVOLITH_EXAMPLES) + "/cube.x_t",
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file("cube.xmt_bin", std::string(GRAVOLITH_EXAMPLES) + "/cube.x_b",
                                   std::filesystem::copy_options::overwrite_existing);
    }
}

TEST_F(TransmitWriter, RootOfTypeNotTransmittedGivesPreambleAndTrailer)
{
    ASSERT_TRUE(transmit(permanent(EVENT_FILTER_nt)));
    // The root gets no record, yet the write succeeds: the trailer, type 1 and index 0, follows
    // the preamble at once.
    EXPECT_EQ(flat(text_body()), std::string(part_preamble) + "1 0 ");
    EXPECT_EQ(text_body().back(), '\n');
}

TEST_F(TransmitWriter, Versions)
{
    node* root = permanent(EVENT_FILTER_nt);
    ASSERT_TRUE(transmit(root, DS_xmt_format_text, 101));
    EXPECT_NE(text_body().find(" SCH_1001123_10004"), std::string::npos);
    ASSERT_TRUE(transmit(root, DS_xmt_format_text, 100));
    // Preamble and trailer make 77 + 4 = 81 characters, one more than a line holds, so the text
    // must be joined first. The key searched for above ends at column 75 and needs no joining.
    EXPECT_NE(flat(text_body()).find("17 SCH_1000000_100040 1 0 "), std::string::npos) << text_body();
    // Version 72 unwinds with a report and so runs under failure_of(), whereas version 90 below
    // just returns false and leaves its reason in DS_state().
    const auto failed = failure_of([&] { transmit(root, DS_xmt_format_text, 72); });
    EXPECT_EQ(failed.code, 173);
    EXPECT_TRUE(reported("Cannot transmit as version %d"));
    EXPECT_EQ(DS_state(), 11);
    EXPECT_FALSE(transmit(root, DS_xmt_format_text, 90));
    EXPECT_EQ(DS_state(), 17) << "no archive of SCH_9008 is at hand";
}

TEST_F(TransmitWriter, ApplicationIoNotRegisteredIsState22BeforeAnyOpen)
{
    EXPECT_FALSE(transmit(small_graph(), DS_xmt_format_applio));
    EXPECT_EQ(DS_state(), 22);
    EXPECT_FALSE(std::filesystem::exists("out.xmt_txt"));
}

TEST_F(TransmitWriter, NeutralPreambleHasShortCommentLength)
{
    ASSERT_TRUE(transmit(permanent(EVENT_FILTER_nt), DS_xmt_format_neutral));
    const std::string body = binary_body();
    EXPECT_EQ(body.substr(0, 6), std::string("PS\0\0\0\x33", 6));
    // The key length follows 6 bytes of prefix and the 51 characters of comment; 0x11 is 17, with
    // its high byte first.
    EXPECT_EQ(body.substr(6 + 51, 4), std::string("\0\0\0\x11", 4)) << "key length, 4 bytes big-endian";
    // Type and index take two bytes each, and index 0 is stored as 1.
    EXPECT_EQ(body.substr(body.size() - 4), std::string("\0\x01\0\x01", 4)) << "trailer: type 1, index 0";
}

int skip_points_from_vertices(node* n, node* from, void*)
{
    // The null test on the referring node leaves a point without one to be written as usual.
    return DS_node_type(n) == POINT_nt && from != nullptr ? 2 : 0;
}

TEST_F(TransmitWriter, FilterAnswerTwoKeepsAnIndexWithoutRecord)
{
    ASSERT_TRUE(transmit(small_graph(), DS_xmt_format_text, 0, skip_points_from_vertices));
    const std::string body = text_body();
    // The point takes index 2 from the first vertex's pointer; no record of
    // type 16 (POINT) follows.
    EXPECT_EQ(body.find("\n29 "), std::string::npos);
    // A record in the text starts after a line feed or after a space, so both forms are searched
    // for; a point's record opens with 29.
    EXPECT_EQ(body.find(" 29 "), std::string::npos) << body;
}

int unlink_points_from_the_root(node* n, node* from, void*)
{
    // The order of the tests matters: the referring node must be non-null before its type is read,
    // and a vertex before it is cast to one.
    return DS_node_type(n) == POINT_nt && from != nullptr && DS_node_type(from) == VERTEX_nt &&
                   reinterpret_cast<VERTEX_s*>(from)->node_id == 1
               ? DS_xmt_unlinked
               : 0;
}

// A reference the filter unlinks is written as no node; the node it names
// is written once, through the other reference, under the index that one
// hands out.
TEST_F(TransmitWriter, UnlinkedReferenceIsNoNodeAndItsNodeIsWrittenElsewhere)
{
    node* root = small_graph();
    auto* first = reinterpret_cast<VERTEX_s*>(root);
    // Both vertices now share one point. The first writes 0 in its point field, the second writes
    // 3, and the single point record is "29 3".
    first->next->point = first->point;
    ASSERT_TRUE(transmit(root, DS_xmt_format_text, 0, unlink_points_from_the_root));
    EXPECT_EQ(flat(text_body()),
              std::string(part_preamble) + "18 1 1 0 0 0 2 0 1.5 0 18 2 2 0 0 1 0 3 ?0 29 3 0 0 1 0 0 .5 1e2 -.05 1 0 ");
}

TEST_F(TransmitWriter, AttribDefDropsTrailingNulsOfItsLastField)
{
    auto* definition = reinterpret_cast<ATTRIB_DEF_s*>(permanent(ATTRIB_DEF_nt, 8));
    std::memcpy(definition->fields, "abc\0\0\0\0\0", 8);
    ASSERT_TRUE(transmit(reinterpret_cast<node*>(definition)));
    // Of the 8 elements allocated 3 remain, and the characters a, b and c come out as their codes
    // 97, 98 and 99.
    EXPECT_EQ(flat(text_body()), std::string(part_preamble) + "80 3 1 0 0 0 0 0 0 0 0 0 0 0 FFFFFFFFFFFFF97 98 99 1 0 ")
        << "type 80, three elements, index 1, then the fields";
}

TEST_F(TransmitWriter, NulCharacterFailsInTextAndIsAByteInBinary)
{
    auto* region = reinterpret_cast<REGION_s*>(permanent(REGION_nt));
    region->type = '\0';
    node* root = reinterpret_cast<node*>(region);
    // The result is not needed; failure_of() serves to clear the old reports and to catch the
    // unwind.
    failure_of([&] { transmit(root); });
    EXPECT_TRUE(reported("trying to transmit non-printing character $d"));
    EXPECT_EQ(DS_state(), 11);
    EXPECT_FALSE(std::filesystem::exists("out.xmt_txt")) << "an abandoned stream leaves no file";
    // The abandoned stream may leave index words set, so they are cleared before the same node is
    // written again.
    clear_indices(root);
    ASSERT_TRUE(transmit(root, DS_xmt_format_binary));
    // The trailer fills the last 4 bytes, which puts the type char at size - 5.
    const std::string body = binary_body();
    EXPECT_EQ(body[body.size() - 5], '\0') << "the type char just before the trailer";
}

TEST_F(TransmitWriter, DeadTagIsIndexZero)
{
    auto* values = reinterpret_cast<TAG_VALUES_s*>(permanent(TAG_VALUES_nt, 2));
    node* live = permanent(POINT_nt);
    node* dead = permanent(POINT_nt);
    // The tag has to be taken while the node still exists, since the node is freed before the
    // write.
    values->values[0] = DS_tag_of_node(dead);
    values->values[1] = DS_tag_of_node(live);
    DS_free(dead);
    ASSERT_TRUE(transmit(reinterpret_cast<node*>(values)));
    // The live tag takes index 2; its node is not written, as no pointer
    // leads to it.
    EXPECT_EQ(flat(text_body()), std::string(part_preamble) + "88 2 1 0 2 1 0 ");
}

TEST_F(TransmitWriter, IndexLimitStopsWithTooManyNodes)
{
    node* root = small_graph();  // three nodes
    // The value set is the last index used, not the first to hand out: from the limit less 3,
    // three nodes take the limit less 2, less 1 and the limit itself. Starting one higher, the
    // third node would pass the limit.
    DS__xmt_set_next_index(0x1FFFFFF - 3);
    EXPECT_TRUE(transmit(root)) << "indices up to 0x1FFFFFF are handed out";
    DS__xmt_set_next_index(0x1FFFFFF - 2);
    EXPECT_FALSE(transmit(root));
    // The counter is put back before the checks, so that a later stream starts from index 1 again.
    DS__xmt_set_next_index(0);
    EXPECT_EQ(DS_state(), 11);
    EXPECT_TRUE(reported("Too many nodes to save"));
    clear_indices(root);
}

TEST_F(TransmitWriter, KeyTableIsFilledAndHandedBack)
{
    node* root = small_graph();
    DS_key_table* table = nullptr;
    ASSERT_TRUE(DS_transmit(&table, root, "c", "out", 3, DS_xmt_type_part, DS_xmt_format_text, false, nullptr,
                            nullptr, true, 0));
    ASSERT_NE(table, nullptr);
    // Indices start at 1 with the root, so three nodes make 3 the highest.
    EXPECT_EQ(DS__key_index_of_tag(DS_tag_of_node(root), table), 1);
    EXPECT_EQ(DS__key_table_highest(table), 3);
    // The table belongs to the caller once the write returns, and is freed here.
    DS__free_key_table(table);
}

}  // namespace
