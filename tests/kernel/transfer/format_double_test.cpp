// The real formatter of text transmit files: the texts of listed values.
#include "transfer_fixture.h"

#include <cfloat>

namespace {

// Formats each listed double with DS__format_double and compares the characters written, up to the
// returned length, with the expected text. Every text ends in one space, which counts towards that
// length.
struct formatter_case {
    const char* name;
    double value;
    const char* text;
};

// The rows pin the choice between plain and exponent form, ties included: 100 becomes 1e2 though
// 100 is as short, while 0.001 stays .001 though 1e-3 is as short. DBL_MAX has its 17th digit cut,
// not rounded, since a mantissa ending in 316 would exceed the largest double.
const formatter_case formatter_cases[] = {
    {"a tenth has nothing before the point", 0.1, ".1 "},
    {"a third keeps sixteen digits", 1.0 / 3.0, ".3333333333333335 "},
    {"two thirds drop the noise digit", 2.0 / 3.0, ".666666666666667 "},
    {"a thousandth is plain when as short", 0.001, ".001 "},
    {"a ten-thousandth takes the exponent", 0.0001, "1e-4 "},
    {"small digits take a negative exponent", 0.000123, "123e-6 "},
    {"1.5e-6 has an integer mantissa", 1.5e-6, "15e-7 "},
    {"a hundred is 1e2", 100.0, "1e2 "},
    {"120 stays plain", 120.0, "120 "},
    {"1200 takes the exponent", 1200.0, "12e2 "},
    {"a billion", 1e9, "1e9 "},
    {"ten digits stay plain", 1234567890.0, "1234567890 "},
    {"the null double's magnitude", 31415800000000.0, "314158e8 "},
    {"the smallest written value", 1e-307, "1e-307 "},
    {"below the smallest is zero", 1e-308, "0 "},
    {"noise in the 16th digit is dropped", 0.30000000000000004, ".3 "},
    {"a near-whole number rounds", 9.999999999999998, "10 "},
    {"negative below one", -0.05, "-.05 "},
    {"the largest double", DBL_MAX, "1797693134862315e293 "},
    {"one half", 0.5, ".5 "},
    {"one and a half", 1.5, "1.5 "},
    {"zero", 0.0, "0 "},
    {"minus zero is zero", -0.0, "0 "},
    {"a negative whole number", -42.0, "-42 "},
};

TEST(FormatDouble, ListedValuesGiveTheirTexts)
{
    for (const formatter_case& c : formatter_cases) {
        char text[32] = {};
        // The string is built from n, not up to a terminator, so a wrong count fails even when the
        // characters are right.
        const int n = DS__format_double(text, c.value);
        EXPECT_EQ(std::string(text, static_cast<std::size_t>(n)), c.text) << c.name;
    }
}

}  // namespace
