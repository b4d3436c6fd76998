// The input channels: the real decoder, integers and indices read from text,
// joined lines, and the refusals of corrupt, truncated or outsized input.
#include "frustrum/fru.h"
#include "transfer_fixture.h"

#include "kernel/base/null_values.h"

#include <string>
#include <vector>

namespace {

using transfer_test::failure_of;

// A row passes when the decoder returns the number of characters it used, with the closing blank
// counted: "1.5 " gives 4 and "-2E3 " gives 5. A text with no blank after it is refused even if
// its digits are good, as the row "12" shows.
TEST(DecodeReal, AcceptedAndRefusedTexts)
{
    // The decoder takes at most six groups of nine mantissa digits, so 54 nines are the longest
    // accepted run, and the 55th would begin a seventh group.
    const std::string nines54(54, '9');
    const std::string nines55(55, '9');
    const struct {
        const char* name;
        std::string text;
        int used;  // -32764: not a real
        double value;
    } cases[] = {
        {"one and a half", "1.5 ", 4, 1.5},
        {"upper-case exponent", "-2E3 ", 5, -2000.0},
        {"a plus sign", "+7 ", 3, 7.0},
        {"below the smallest exponent is zero", "1e-400 ", 7, 0.0},
        {"mantissa digits are an integer", "15e-7 ", 6, 1.5e-6},
        {"nothing before the point", ".05 ", 4, 0.05},
        {"the largest double", "1797693134862315e293 ", 21, 1.797693134862315e308},
        {"six groups of nine digits", nines54 + " ", 55, 1e54},
        {"a seventh group is refused", nines55 + " ", -32764, 0},
        {"two decimal points", "1.2.3 ", -32764, 0},
        {"a letter among the digits", "12a4 ", -32764, 0},
        {"no terminating blank", "12", -32764, 0},
        {"an exponent beyond the largest", "1e400 ", -32764, 0},
    };
    for (const auto& c : cases) {
        double value = -1.0;
        EXPECT_EQ(DS__decode_real_txt(&value, c.text.c_str()), c.used) << c.name;
        // Refused rows carry 0 only to fill the column. What the decoder leaves in the output
        // after a refusal is not checked here.
        if (c.used > 0) {
            // The comparison allows a few units in the last place, so a decoder that scales by
            // powers of ten need not match the compiler's literal bit for bit.
            EXPECT_DOUBLE_EQ(value, c.value) << c.name;
        }
    }
}

class TextInput : public transfer_test::StartedFrustrum {};

TEST_F(TextInput, ValuesJoinAcrossLineEnds)
{
    // Line ends vanish before values are split, so the text reads as "1234 78 ?5". The blank after
    // 7 goes with its line end, which joins 7 to the 8 of the next line. The null mark "?" has no
    // blank of its own, and 5 follows it directly.
    open_text("12\n34 7 \n8 ?5\r\n");
    int a = 0, b = 0;
    double null = 0;
    DS__ip_int_txt(&a);
    DS__ip_int_txt(&b);
    DS__ip_double_txt(&null);
    int last = 0;
    DS__ip_int_txt(&last);
    EXPECT_EQ(a, 1234);
    EXPECT_EQ(b, 78) << "a blank just before a line end goes with it";
    EXPECT_EQ(null, NULL_DOUBLE);
    EXPECT_EQ(last, 5) << "the last value gets its blank at end of file";
    // The blank supplied at end of file is used up with the last value, so nothing is left over to
    // read as a further one.
    EXPECT_TRUE(DS__rcv_txt_at_end());
}

// Every line end goes with the blanks just before it, wherever the lines
// fall in the channel's buffer and in the file's read blocks.
TEST_F(TextInput, LineEndsAndTheirBlanksGoEverywhere)
{
    std::string many_lines;
    std::vector<int> many_values{7};
    // Each round adds "7", then " 8" once the line ends and the blank before the second one are
    // gone. The 8 then joins the 7 of the next round, so the values are 7, then 87 for 29999
    // times, then a last 8. At 8 bytes a round the body has 240000 bytes, which puts line ends at
    // many different places in the buffer.
    for (int k = 0; k < 30000; ++k) many_lines += "7\r\n 8 \r\n";
    for (int k = 1; k < 30000; ++k) many_values.push_back(87);
    many_values.push_back(8);
    const struct {
        const char* name;
        std::string body;
        std::vector<int> values;
    } cases[] = {
        {"a line of blanks takes the blank before it", "1 \n \n2 ", {12}},
        {"a lone carriage return is a line end", "1 \r2 3", {12, 3}},
        {"blanks before a carriage return and line feed", "4  \r\n5 ", {45}},
        {"empty lines", "5\n\n\n6 7\n", {56, 7}},
        {"a blank that starts a line stays", "6\n 7\n", {6, 7}},
        {"lines beyond one buffer", many_lines, many_values},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open_text(c.body);
        for (std::size_t k = 0; k < c.values.size(); ++k) {
            int value = -1;
            DS__ip_int_txt(&value);
            // One wrong join shifts every later value, so the test stops at the first mismatch
            // instead of reporting up to 30001 of them.
            ASSERT_EQ(value, c.values[k]) << "value " << k;
        }
        // Checking for the end catches a surplus value that the loop, which reads only as many as
        // the row lists, would not see.
        EXPECT_TRUE(DS__rcv_txt_at_end());
        DS__close_rcv_txt();
    }
}

// Integers of every width: the first nine digits cannot overflow, a tenth
// may, and a wrong character is found where it stands.
TEST_F(TextInput, IntegersOfEveryWidth)
{
    const struct {
        const char* name;
        const char* body;
        long long value;  // read as an int; unused when refused
        // A null refusal marks a row that must be accepted. Otherwise this is the report's format
        // with its $ fields unfilled, so the rows do not depend on the values put into them.
        const char* refusal;
    } cases[] = {
        {"one digit", "7 ", 7, nullptr},
        {"nine digits", "999999999 ", 999999999, nullptr},
        {"ten digits at the largest", "2147483647 ", 2147483647, nullptr},
        {"the largest negative", "-2147483647 ", -2147483647, nullptr},
        {"leading zeros before the largest", "0000000002147483647 ", 2147483647, nullptr},
        {"a plus sign", "+12 ", 12, nullptr},
        {"a blank alone is zero", " ", 0, nullptr},
        {"a minus sign alone is zero", "- ", 0, nullptr},
        {"ten digits above the largest", "2147483648 ", 0, "$f is too large for an int (max $d):\n$s"},
        {"eleven digits", "12345678901 ", 0, "$f is too large for an int (max $d):\n$s"},
        {"overflow found before a later letter", "12345678901x ", 0, "$f is too large for an int (max $d):\n$s"},
        {"a letter after ten digits", "1234567890x ", 0, "unexpected character <$d> in integer:\n$s"},
        {"a letter after nine digits", "123456789x ", 0, "unexpected character <$d> in integer:\n$s"},
        {"a letter first", "x1 ", 0, "unexpected character <$d> in integer:\n$s"},
        {"a point", "1.5 ", 0, "unexpected character <$d> in integer:\n$s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open_text(c.body);
        // No accepted row expects -1, so a reader that returns without storing a value is noticed,
        // even where the expected value is 0.
        int value = -1;
        if (c.refusal == nullptr) {
            DS__ip_int_txt(&value);
            EXPECT_EQ(value, c.value);
        } else {
            // The two refusals depend on which trouble comes first. In "12345678901x" the eleventh
            // digit overflows before the letter is reached, while 1234567890 still fits an int, so
            // in "1234567890x" the letter is reported.
            const auto f = failure_of([&] { DS__ip_int_txt(&value); });
            EXPECT_EQ(f.code, DS_code_corrupt);
            EXPECT_EQ(f.format, c.refusal);
        }
        DS__close_rcv_txt();
    }
}

TEST_F(TextInput, IntegersKeepTheirWidthAndRefuseOverflow)
{
    // The narrow readers keep the low bits of the number and raise no failure: as a short 40000
    // becomes -25536, and as a byte 300 becomes 44. The int reader has no such wrap and takes
    // 2147483647 as its last good value.
    open_text("40000 2147483647 300 ");
    short s = 0;
    int i = 0;
    unsigned char b = 0;
    DS__ip_short_txt(&s);
    DS__ip_int_txt(&i);
    DS__ip_byte_txt(&b);
    EXPECT_EQ(s, static_cast<short>(40000 - 65536));
    EXPECT_EQ(i, 2147483647);
    EXPECT_EQ(b, 300 - 256);
    DS__close_rcv_txt();
}

TEST_F(TextInput, CorruptValuesAreRefused)
{
    const struct {
        const char* name;
        const char* body;
        // The readers store into locals of their own because only the failure matters. The row
        // that reads past the end needs two calls: the first takes the 5 and the second finds
        // nothing. The row asking for 5 characters has 6 in the file, so it is the 4-byte buffer
        // that refuses it.
        std::function<void()> read;
        const char* format;
    } cases[] = {
        {"an int above the largest", "2147483648 ", [] { int v; DS__ip_int_txt(&v); },
         "$f is too large for an int (max $d):\n$s"},
        {"a letter in an integer", "12x ", [] { int v; DS__ip_int_txt(&v); },
         "unexpected character <$d> in integer:\n$s"},
        {"a negative index", "-1 ", [] { int v; DS__ip_index_txt(&v); },
         "corrupt pointer-index $d encountered"},
        {"an index of 0x2000000", "33554432 ", [] { int v; DS__ip_index_txt(&v); },
         "corrupt pointer-index $d encountered"},
        {"a logical that is neither", "X", [] { unsigned char v; DS__ip_logical_txt(&v); },
         "corrupt text file: logical (=$d) neither T nor F at:\n$s"},
        {"a real that does not decode", "1..2 ", [] { double v; DS__ip_double_txt(&v); },
         "Error decoding double:\n$s"},
        {"a box element that does not decode", "1 2 3 x ", [] { box v; DS__ip_box_txt(&v); },
         "Error decoding double:\n$s"},
        {"reading past the end", "5 ", [] { int v; DS__ip_int_txt(&v); DS__ip_int_txt(&v); },
         "no more characters in buffer: (=> truncated file ?):\n$s"},
        {"more characters than the buffer holds", "abcdef", [] { char b[4]; DS__ip_chars_txt(b, 4, 5); },
         "corrupt file: $d characters do not fit in $d"},
        {"a negative character count", "abcdef", [] { char b[4]; DS__ip_chars_txt(b, 4, -1); },
         "corrupt file: $d characters do not fit in $d"},
    };
    for (const auto& c : cases) {
        open_text(c.body);
        const auto f = failure_of(c.read);
        EXPECT_EQ(f.code, DS_code_corrupt) << c.name;
        EXPECT_EQ(f.format, c.format) << c.name;
        DS__close_rcv_txt();
    }
}

// Where the text at the read position shows nothing (the file ends there,
// or a NUL is held there), the cause names the place in words instead of
// ending in its colon: the byte of the file while it is known (before a
// header, within the first line of the text, at the end), else the
// character of the text.
TEST_F(TextInput, ACauseWithNoTextToShowNamesItsPlace)
{
    const std::string header = transfer_test::frustrum_header("text");
    // Bytes are counted from 0, so the header's size is also the offset of the first byte after
    // it.
    const std::string after_header = std::to_string(header.size());
    const auto read_char = [] { char v; DS__ip_char_txt(&v); };
    // The count is captured by value, because the returned reader runs long after this call has
    // ended.
    const auto read_ints = [](int n) {
        return [n] {
            for (int k = 0; k < n; ++k) {
                int v;
                DS__ip_int_txt(&v);
            }
        };
    };
    const auto read_chars = [](int n) {
        return [n] {
            for (int k = 0; k < n; ++k) {
                char v;
                DS__ip_char_txt(&v);
            }
        };
    };
    // These are finished report texts with their values filled in, unlike the bare formats
    // compared in the other tests, since the place is visible only in the finished text.
    const std::string non_printing = "corrupt text file: char is non-printing (value 0) at: \n";
    const std::string truncated = "no more characters in buffer: (=> truncated file ?):\n";
    const std::string no_text = "the file ends before any text (it is empty, or cut in or just after its header)";
    const struct {
        const char* name;
        // The whole file is given, header included, because some rows put bytes before the header
        // or leave it out.
        std::string file;
        std::function<void()> read;
        // Bytes count from 0 but characters of the text from 1. In "ab\ncd" and a NUL, the NUL is
        // character 5 because the line end is skipped. In "5\n6" the digits join into 56, so the
        // first read takes both, the second fails, and the report gives 2 characters but an offset
        // 3 bytes past the header.
        std::string text;
    } cases[] = {
        {"a NUL before the header", std::string(1, '\0') + header + "T51 ", read_char,
         non_printing + "byte 0, before \"**ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijkl\""},
        {"a NUL as the first character after the header", header + std::string(1, '\0') + "T51 ", read_char,
         non_printing + "byte " + after_header + ", before \"T51\""},
        {"a NUL as the last byte of the file", header + "12 " + std::string(1, '\0'),
         [&] { read_ints(1)(); read_char(); },
         non_printing + "byte " + std::to_string(header.size() + 3) + ", the last character of the file"},
        {"a NUL past the first line", header + "ab\ncd" + std::string(1, '\0') + "ef\n", read_chars(5),
         non_printing + "character 5 of the text (line ends not counted), before \"ef\""},
        {"a byte-order mark alone", "\xEF\xBB\xBF", read_char, truncated + "byte 3: " + no_text},
        {"blanks and line ends alone", "  \r\n\n", read_char, truncated + "byte 5: " + no_text},
        {"a header and nothing after it", header, read_char, truncated + "byte " + after_header + ": " + no_text},
        {"a file that ends after its last value", header + "5\n6", read_ints(2),
         truncated + "byte " + std::to_string(header.size() + 3) + ": the file ends after 2 characters of its text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        transfer_test::write_file("placed.xmt_txt", c.file);
        // The open stands outside failure_of: even a file with no usable text must open, and the
        // refusal is expected from the first read that needs a character.
        DS__open_rcv_txt("placed.xmt_txt", 14, DS_xmt_type_part);
        const auto f = failure_of(c.read);
        EXPECT_EQ(f.code, DS_code_corrupt);
        std::string text;
        // Warnings are passed over and the last other report is kept, so a warning raised along
        // the way cannot stand in for the failure's text.
        for (const auto& r : transfer_test::reports())
            if (r.error_class != ERR_warning) text = r.text;
        EXPECT_EQ(text, c.text);
        DS__close_rcv_txt();
    }
}

TEST_F(TextInput, TheLargestIndexIsAccepted)
{
    // 33554431 is 0x1FFFFFF, one below the index refused in CorruptValuesAreRefused, and 0 is the
    // lowest index accepted. The two tests together fix both ends of the range.
    open_text("33554431 0 ");
    int a = -1, b = -1;
    DS__ip_index_txt(&a);
    DS__ip_index_txt(&b);
    EXPECT_EQ(a, 0x1FFFFFF);
    EXPECT_EQ(b, 0);
}

TEST_F(TextInput, OpenFailures)
{
    EXPECT_EQ(failure_of([] { DS__open_rcv_txt("missing.xmt_txt", 15, DS_xmt_type_part); }).code,
              DS_code_not_found);
    // A name of exactly FRU_max_name characters is already too long. It must be refused as a bad
    // name and not reported as a missing file.
    const std::string long_name(FRU_max_name, 'a');
    const auto f = failure_of([&] { DS__open_rcv_bin(long_name.c_str(), FRU_max_name, DS_xmt_type_part); });
    EXPECT_EQ(f.code, DS_code_bad_name);
    EXPECT_EQ(f.format, "bad name: $byte_seq");
}

class BinaryInput : public transfer_test::StartedFrustrum {};

TEST_F(BinaryInput, CorruptOrShortInputIsRefused)
{
    const struct {
        const char* name;
        // The bodies are built with explicit lengths because some contain zero bytes, at which a
        // plain literal would be cut: the two-byte zero row would become an empty file.
        std::string body;
        // A binary index beginning with a short of 0 is refused, although the text reader accepts
        // the index 0. The buffer row asks for 9 of 16 bytes present, so the refusal comes from
        // the 4-byte buffer and not from the end of the file.
        std::function<void()> read;
        const char* format;
    } cases[] = {
        {"a file ending inside an int", std::string("\x01\x02\x03", 3),
         [] { int v; DS__ip_int_bin(&v, false); }, "premature end of file reached"},
        {"a first index short of 0", std::string("\x00\x00", 2),
         [] { int v; DS__ip_index_bin(&v, false); }, "corrupt pointer-index $d encountered"},
        {"a negative second index short", std::string("\xff\xff\xff\xff", 4),
         [] { int v; DS__ip_index_bin(&v, false); }, "corrupt pointer-index $d encountered"},
        {"an index beyond the largest", std::string("\xff\xff\x00\x40", 4),
         [] { int v; DS__ip_index_bin(&v, false); }, "corrupt pointer-index $d encountered"},
        {"more bytes than the buffer holds", std::string(16, 'x'),
         [] { char b[4]; DS__ip_chars_bin(b, 4, 9, false); },
         "corrupt file: $d characters do not fit in $d"},
        {"a negative byte count", std::string(16, 'x'),
         [] { char b[4]; DS__ip_bytes_bin(b, 4, -3); }, "corrupt file: $d bytes do not fit in $d"},
    };
    for (const auto& c : cases) {
        open_binary(c.body);
        const auto f = failure_of(c.read);
        EXPECT_EQ(f.code, DS_code_corrupt) << c.name;
        EXPECT_EQ(f.format, c.format) << c.name;
        DS__close_rcv_bin();
    }
}

TEST_F(BinaryInput, ZeroRunAndEnd)
{
    // Once the leading 7 is read, exactly 1024 zero bytes remain, the shortest run that counts.
    // Reading one of them leaves 1023, and the answer turns to false.
    open_binary(std::string("\x07", 1) + std::string(1024, '\0'));
    unsigned char b = 0;
    DS__ip_byte_bin(&b);
    EXPECT_TRUE(DS__rcv_zero_run());
    DS__ip_byte_bin(&b);
    EXPECT_FALSE(DS__rcv_zero_run()) << "1023 zero bytes are not a run";
    char rest[1023];
    // This takes exactly what is left, which also shows that the two run checks moved nothing: 1 +
    // 1 + 1023 bytes make up the whole body.
    DS__ip_bytes_bin(rest, 1023, 1023);
    EXPECT_TRUE(DS__rcv_bin_at_end());
}

// A receive cut short (a session stopped before its end) leaves the channel
// open with a buffer of the frustrum. The stop closes the channel; a start
// that still finds a buffer frees it. Either way the buffer goes back and
// nothing more is read from the file.
TEST_F(BinaryInput, TheStopAndTheStartGiveBackAChannelLeftOpen)
{
    const struct {
        const char* name;
        // The action given to DS__rcv_bin_init: 2 stops the channel and 1 starts it.
        int action;
    } cases[] = {
        {"the stop", 2},
        {"the start", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int status = 0;
        long long blocks_before = 0;
        // The count is taken before the open, so it leaves out the channel's buffer. Equal counts
        // afterwards mean that the buffer taken by the open was returned.
        FRU_blocks_out(&blocks_before, &status);
        open_binary(std::string("\x07\x08", 2));
        EXPECT_EQ(DS__rcv_bin_init(c.action), 1);
        long long blocks_after = 0;
        FRU_blocks_out(&blocks_after, &status);
        EXPECT_EQ(blocks_after, blocks_before) << "the channel's buffer went back to the frustrum";
        // Neither byte of the body has been read, so a channel still holding its old buffer would
        // hand out the 7 here instead of failing.
        EXPECT_EQ(failure_of([] { unsigned char b; DS__ip_byte_bin(&b); }).code, DS_code_corrupt)
            << "the channel holds nothing more to read";
        DS__close_rcv_bin();
    }
}

}  // namespace
