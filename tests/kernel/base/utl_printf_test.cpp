// The formatted print: printf formats, every built-in escape, the escape
// table, buffer bounds and the line output.
#include "kernel/base/null_values.h"
#include "kernel/base/utl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

template <class... Args>
std::string format(const char* fmt, const Args&... args)
{
    char buffer[4096];
    const auto list = UTL_make_args(args...);
    char* end = UTL__vformat(buffer, sizeof buffer, fmt, list);
    EXPECT_EQ(static_cast<std::size_t>(end - buffer), std::strlen(buffer));
    return buffer;
}

struct vector3 {
    double x, y, z;
};
struct box3 {
    double low_x, high_x, low_y, high_y, low_z, high_z;
};
struct interval2 {
    double low, high;
};

TEST(UtlPrintf, ConversionsAndBuiltInEscapes)
{
    const unsigned char bytes[] = {1, 2, 255};
    const unsigned char sequence_bytes[] = {'a', 7, 'b'};
    const UTL_byte_seq sequence{sequence_bytes, 3};
    const int ints[] = {4, -32764};
    const vector3 v{1, 2.5, -3};
    const box3 b{0, 1, 2, 3, 4, 5};
    const box3 null_box{NULL_DOUBLE, 0, 0, 0, 0, 0};
    const interval2 i{-1, 1};
    const int* no_ints = nullptr;
    int object = 0;
    const std::string pointer_text = "@" + std::to_string(reinterpret_cast<long>(&object));

    struct Case {
        const char* name;
        std::string got;
        std::string expected;
    };
    const Case cases[] = {
        {"printf format as a whole", format("100%% done %d", 7), "100% done 7"},
        {"escape format keeps %", format("$d done 100%", 7), "7 done 100%"},
        {"printf width by argument", format("[%*d|%-4s|%.2f]", 5, 42, "ab", 2.0), "[   42|ab  |2.00]"},
        {"printf %x of a negative int is 32 bits", format("%x", -1), "ffffffff"},
        {"printf missing argument", format("%d and %d", 1), "1 and <missing argument>"},
        {"printf wrong argument", format("%s", 3), "<argument of wrong type>"},
        {"$$ and $%", format("$$ $%"), "$ %"},
        {"s", format("<$s>", "text"), "<text>"},
        {"s with width flags", format("<$8s>", "ab"), "<      ab>"},
        {"d", format("value $d", 12), "value 12"},
        {"d null", format("value $d", NULL_INT), "value null"},
        {"n", format("$n", static_cast<short>(-5)), "-5"},
        {"n null", format("$n", static_cast<short>(NULL_INT)), "null"},
        {"f without flags", format("$f", 0.1), "0.1"},
        {"f with flags", format("$5.2f", 3.14159), " 3.14"},
        {"f null", format("$f", NULL_DOUBLE), "null"},
        {"p null", format("$p", nullptr), "null"},
        {"p", format("$p", &object), pointer_text},
        {"p with flags", format("$(hid_line)p", &object), pointer_text + "/hid_line"},
        {"v", format("$v", v), "( 1 2.5 -3 )"},
        {"v with flags", format("$.1v", v), "( 1.0 2.5 -3.0 )"},
        {"v null", format("$v", vector3{NULL_DOUBLE, 0, 0}), "null_vector"},
        {"c", format("$c", 'Q'), "Q"},
        {"c of a NUL prints nothing but its width, and loses nothing after it", format("[$c|$3c]", '\0', '\0'), "[|   ]"},
        {"c of a NUL keeps a left-justified or zero-flagged width", format("[$-2c|$03c|$.1c]", '\0', '\0', '\0'), "[  |   |]"},
        {"x", format("$x", 255), "FF"},
        {"u", format("$u", -1), "255"},
        {"b", format("$b", b), "([ 0 1 ], [ 2 3 ], [ 4 5 ])"},
        {"b null", format("$b", null_box), "null_box"},
        {"e", format("$.2e", 1500.0), "1.50e+03"},
        {"e null", format("$e", NULL_DOUBLE), "null"},
        {"l", format("$l $l", true, false), "true false"},
        {"i", format("$i", i), "[ -1 1 ]"},
        {"nl", format("a$nl."), "a\n."},
        {"fold", format("$+fold$-fold$.fold$fold"), "\016\017\007 "},
        {"fill", format("<$(3-)fill>"), "<--->"},
        {"nfill", format("<$*nfill>", 4), "<****>"},
        {"nfill without flags", format("<$nfill>", 2), "<  >"},
        {"col", format("$col", 12), "\006\014"},
        {"byte_seq", format("$byte_seq", sequence), "a?b"},
        {"byte_seq with flags", format("$(x)byte_seq", sequence), "a(7)b"},
        {"array form", format("$x[3]", bytes), "1, 2, FF"},
        {"array form of ints", format("$d[2]", ints), "4, null"},
        {"by-address form", format("$d*", &ints[0]), "4"},
        {"by-address null pointer", format("$d*", no_ints), "null"},
        {"case-insensitive names", format("$D $NL", 3), "3 \n"},
        {"blanks after $", format("$ d", 9), "9"},
        {"unknown escape", format("$nosuch $d", 1),
         "*** UNKNOWN CODE, further expansion suppressed >>> $nosuch $d"},
        {"escape missing argument", format("$d"), "<missing argument>"},
        {"escape wrong argument", format("$v", 1.0), "<argument of wrong type>"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
}

std::string last_flags;
char* record_flags(char* out, const char* flags, const UTL_arg& value)
{
    last_flags = flags;
    return UTL_sprintf(out, "<$d>", static_cast<int>(value.integer));
}
char* other_formatter(char* out, const char*, const UTL_arg&)
{
    return UTL_sprintf(out, "other");
}

TEST(UtlPrintf, RegisteredFormatterReceivesFlagsUnchanged)
{
    UTL_printf_add_escape("GM_test_sf", record_flags, 4, UTL_kind_integer);
    EXPECT_EQ(format("$=GM_TEST_SF", 5), "<5>");
    EXPECT_EQ(last_flags, "=");
    EXPECT_EQ(format("$gm_test_sf", 6), "<6>");
    EXPECT_EQ(last_flags, "");
}

TEST(UtlPrintf, RegistrationRefusals)
{
    UTL_printf_add_escape("test_same", record_flags, 4, UTL_kind_integer);
    testing::internal::CaptureStdout();
    UTL_printf_add_escape("TEST_SAME", record_flags, 4, UTL_kind_integer);  // accepted silently
    UTL_printf_add_escape("d", other_formatter, 4, UTL_kind_integer);
    UTL_printf_add_escape("too_big", other_formatter, 193, UTL_kind_record);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "UTL_printf_add_escape: *** Duplicate escape ***\n"
              "    Escape $d is already in use\n"
              "*** UTL_printf_add_escape: Format \"too_big\" ignored ***\n"
              "    Its size (193) is too large for internal workspace\n");
    EXPECT_EQ(format("$d", 1), "1");
    EXPECT_EQ(UTL_printf_arg_size("too_big"), 0);
}

TEST(UtlPrintf, ArgumentSizes)
{
    EXPECT_EQ(UTL_printf_arg_size("d"), 4);
    EXPECT_EQ(UTL_printf_arg_size("v"), 24);
    EXPECT_EQ(UTL_printf_arg_size("d*"), -4);
    EXPECT_EQ(UTL_printf_arg_size("nl*"), -4);
    EXPECT_EQ(UTL_printf_arg_size("x[3]"), -3);
    EXPECT_EQ(UTL_printf_arg_size("nosuch"), 0);
}

TEST(UtlPrintf, BoundedFormatNeverPassesItsBuffer)
{
    const std::string buffer_full = " ...\n*** UTL printf buffer full ***\n";
    const std::string long_text(3000, 'a');
    struct Case {
        const char* name;
        const char* format;
    };
    const Case cases[] = {
        {"escape format of plain text", "$s"},
        {"printf format", "%s"},
        {"one fill larger than the buffer", "$(5000x)fill"},
        {"nested print by a formatter", "$s$(2000y)fill"},
    };
    for (const Case& c : cases) {
        std::vector<char> buffer(2000 + 16, '#');
        const auto list = UTL_make_args(long_text);
        char* end = UTL__vformat(buffer.data(), 2000, c.format, list);
        const std::string text(buffer.data(), end);
        EXPECT_LE(end - buffer.data(), 1999) << c.name;
        EXPECT_EQ(*end, '\0') << c.name;
        ASSERT_GE(text.size(), buffer_full.size()) << c.name;
        EXPECT_EQ(text.substr(text.size() - buffer_full.size()), buffer_full) << c.name;
        for (std::size_t k = 2000; k < buffer.size(); ++k) EXPECT_EQ(buffer[k], '#') << c.name;
    }
}

std::vector<std::string> lines;
void collect_line(const char* line)
{
    lines.emplace_back(line);
}

TEST(UtlPrintf, LineOutputKeepsMarginAndWidth)
{
    lines.clear();
    UTL_set_margins(3, 10);
    UTL_printf_fn(collect_line, "abcdefghijkl\nxy$col|$nl", 7);
    UTL_set_margins(1, 79);
    const std::vector<std::string> expected = {"  abcdefgh\n", "  ijkl\n", "  xy  |\n"};
    EXPECT_EQ(lines, expected);
}

TEST(UtlPrintf, OutputHookTakesLinesWithoutLineFunction)
{
    lines.clear();
    UTL_set_output_hook(collect_line);
    UTL_printf("{only to the line $d\n", 1);
    UTL_printf("}only to the log\n");
    UTL_set_output_hook(nullptr);
    const std::vector<std::string> expected = {"only to the line 1\n"};
    EXPECT_EQ(lines, expected);
}

// The log copy goes to the reopened standard error stream; the stream is
// given back to the test program afterwards.
std::string utl_printf_log_of(const std::vector<const char*>& formats)
{
    const std::string name = ::testing::TempDir() + "utl_printf_log_copy.txt";
    std::fflush(stderr);
    const int saved = dup(2);
    UTL_set_log_file(name.c_str(), true);
    for (const char* f : formats) UTL_printf(f);
    UTL_set_log_file(name.c_str(), false);
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::FILE* file = std::fopen(name.c_str(), "r");
    std::string text;
    if (file != nullptr) {
        for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
        std::fclose(file);
    }
    std::remove(name.c_str());
    return text;
}

TEST(UtlPrintfLog, TheLogCopyHasItsOwnWidthAndMarksFolds)
{
    const std::string hundred(100, 'a');
    const std::string wide = "}" + hundred + "\n";
    const std::string text = utl_printf_log_of({wide.c_str(), "}$(+)fold", "}in$(-)fold", "}$(-)fold"});
    const std::string expected = hundred + "\n" + "\016{{{\n" + "in\n\017}}}\n" +
                                 "******Attempt to close fold****\n";
    EXPECT_EQ(text, expected);
}

}  // namespace
