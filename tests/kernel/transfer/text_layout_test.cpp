// The text layout of written bodies: lines of at most 80 characters, no
// full line ending in a blank, and lines independent of where the channel
// flushes.
#include "frustrum/fru.h"
#include "transfer_fixture.h"

#include <sstream>

namespace {

std::vector<std::string> lines_of(const std::string& body)
{
    std::vector<std::string> lines;
    std::istringstream in(body);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The text a reader sees: lines joined, each line end dropped with the
// blanks just before it.
std::string joined(const std::string& body)
{
    std::string text;
    for (char c : body) {
        if (c == '\n') {
            while (!text.empty() && text.back() == ' ') text.pop_back();
        } else {
            text.push_back(c);
        }
    }
    return text;
}

void expect_layout_rules(const std::string& body)
{
    ASSERT_FALSE(body.empty());
    EXPECT_EQ(body.back(), '\n');
    for (const std::string& line : lines_of(body)) {
        EXPECT_LE(line.size(), 80u);
        if (line.size() == 80) {
            EXPECT_NE(line.back(), ' ') << line;
        }
    }
}

class TextLayout : public transfer_test::StartedFrustrum {};

TEST_F(TextLayout, TheBlankAfterAColumn80DigitStartsTheNextLine)
{
    const std::string body = text_body([] {
        for (int i = 0; i < 39; ++i) DS__op_int_txt(1);
        DS__op_int_txt(7);
        DS__op_int_txt(8);
    });
    std::string first;
    for (int i = 0; i < 39; ++i) first += "1 ";
    EXPECT_EQ(body, first + "7\n 8 \n");
}

TEST_F(TextLayout, ManyItemsAcrossFlushesFollowTheRulesAndReadBack)
{
    // About 400000 characters: several flushes of the staging buffer fall in
    // the middle of lines and of boxes.
    const auto value = [](int i) { return (i * 7919 % 1000003) / 1024.0 - 400.0; };
    const int n_boxes = 4000;
    const std::string body = text_body([&] {
        for (int i = 0; i < n_boxes; ++i) {
            DS__op_box_txt({{value(6 * i), value(6 * i + 1)},
                            {value(6 * i + 2), value(6 * i + 3)},
                            {value(6 * i + 4), value(6 * i + 5)}});
            DS__op_index_txt(i);
        }
    });
    expect_layout_rules(body);
    open_text(body);
    for (int i = 0; i < n_boxes; ++i) {
        box b{};
        int index = -1;
        DS__ip_box_txt(&b);
        DS__ip_index_txt(&index);
        const double* got = &b.x.low;
        for (int k = 0; k < 6; ++k) ASSERT_EQ(got[k], value(6 * i + k)) << i << " " << k;
        ASSERT_EQ(index, i);
    }
    EXPECT_TRUE(DS__rcv_txt_at_end());
}

TEST_F(TextLayout, RunsOfBlanksEndAndKeepLinesShort)
{
    // A run of blanks longer than a line cannot be carried whole; writing it
    // still ends, in lines of at most 80 characters.
    const std::string body = text_body([] {
        for (int i = 0; i < 200; ++i) DS__op_char_txt(' ');
        DS__op_char_txt('x');
        for (int i = 0; i < 50; ++i) DS__op_char_txt(' ');
        DS__op_char_txt('y');
    });
    for (const std::string& line : lines_of(body)) EXPECT_LE(line.size(), 80u);
    EXPECT_EQ(joined(body).substr(joined(body).find('x')), "x" + std::string(50, ' ') + "y");
}

TEST_F(TextLayout, OpenFailuresAreReported)
{
    std::filesystem::create_directory("taken.xmt_txt");
    auto f = transfer_test::failure_of([] { DS__open_xmt_txt("taken", 5, DS_xmt_type_part); });
    EXPECT_EQ(f.code, DS_code_exists);
    EXPECT_EQ(f.format, "already exists: $byte_seq");
    const std::string long_name(FRU_max_name, 'a');
    f = transfer_test::failure_of([&] { DS__open_xmt_bin(long_name.c_str(), FRU_max_name, DS_xmt_type_part); });
    EXPECT_EQ(f.code, DS_code_bad_name);
    EXPECT_EQ(f.format, "bad filename: $byte_seq");
}

TEST_F(TextLayout, TheHeaderNamesTheCurrentSchemaAndUserFields)
{
    DS_set_user_field_length(3);
    DS__open_xmt_txt("header", 6, DS_xmt_type_partition);
    DS__close_xmt_txt(false);
    const std::string file = transfer_test::read_file("header.xmp_txt");
    EXPECT_NE(file.find("SCH=SCH_1001123_10004;\nUSFLD_SIZE=3;"), std::string::npos);
}

}  // namespace
