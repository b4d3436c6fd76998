// One table of item encodings per format, checked both ways: the items a
// channel writes give the listed text or bytes, and the listed text or bytes
// read back through the input channel give the items.
#include "transfer_fixture.h"

#include "kernel/base/null_values.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

using transfer_test::failure_of;

// Each kind picks one pair of output and input functions in the switches below. A new kind needs a
// case in all four switches, since a value without a case writes or checks nothing.
enum class kind { chr, logical, byte, short_, int_, index, real, vec, ivl, bx };

// One item: its kind and its value (an integer, or up to six doubles).
struct item {
    // Tells which value field counts: the kinds from chr to index use integer, the rest use d.
    kind k;
    // Wide enough for the values of all integer kinds; the write switches cast it down to the type
    // the channel takes.
    long long integer = 0;
    // A real uses one double, an interval two, a vector three and a box six, as low and high of x,
    // then y, then z. The readers compare in this same order.
    double d[6] = {};
};

item integer_item(kind k, long long v) { return {k, v, {}}; }
item real_item(double v) { return {kind::real, 0, {v}}; }
item vector_item(double x, double y, double z) { return {kind::vec, 0, {x, y, z}}; }
item interval_item(double low, double high) { return {kind::ivl, 0, {low, high}}; }
item box_item(double xl, double xh, double yl, double yh, double zl, double zh)
{
    return {kind::bx, 0, {xl, xh, yl, yh, zl, zh}};
}

// Its bit pattern in the binary table has an exponent that is not all ones, so it is no NaN and a
// plain == finds it.
constexpr double N = NULL_DOUBLE;

// Compares representations, not values: 0.0 and -0.0 differ here although == calls them equal. A
// round trip must give back the exact double, so no tolerance is allowed.
bool same_bits(double a, double b)
{
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// --- text -------------------------------------------------------------------

void write_text(const item& it)
{
    // Composites are handed over whole, nulls included. Turning a vector with a null x into a
    // single ? is therefore the channel's work, which the table can check.
    switch (it.k) {
    case kind::chr: DS__op_char_txt(static_cast<char>(it.integer)); break;
    case kind::logical: DS__op_logical_txt(static_cast<unsigned char>(it.integer)); break;
    case kind::byte: DS__op_byte_txt(static_cast<unsigned char>(it.integer)); break;
    case kind::short_: DS__op_short_txt(static_cast<short>(it.integer)); break;
    case kind::int_: DS__op_int_txt(static_cast<int>(it.integer)); break;
    case kind::index: DS__op_index_txt(static_cast<int>(it.integer)); break;
    case kind::real: DS__op_double_txt(it.d[0]); break;
    case kind::vec: DS__op_vector_txt({it.d[0], it.d[1], it.d[2]}); break;
    case kind::ivl: DS__op_interval_txt({it.d[0], it.d[1]}); break;
    case kind::bx:
        DS__op_box_txt({{it.d[0], it.d[1]}, {it.d[2], it.d[3]}, {it.d[4], it.d[5]}});
        break;
    }
}

// Reads an item of the same kind and compares it with `expected`. A null
// composite reads back with every double null.
void expect_text_reads(const item& expected, const char* name)
{
    // The text does not say what kind an item has, so the expected item chooses the reader. A
    // wrong choice would misread this item and shift those after it.
    switch (expected.k) {
    case kind::chr: { char c = 0; DS__ip_char_txt(&c); EXPECT_EQ(c, expected.integer) << name; break; }
    // Starting at 9 makes a reader that leaves v alone fail on F, since 9 counts as true. The test
    // is on truth, so T may read back as any non-zero value.
    case kind::logical: { unsigned char v = 9; DS__ip_logical_txt(&v); EXPECT_EQ(v != 0, expected.integer != 0) << name; break; }
    case kind::byte: { unsigned char v = 0; DS__ip_byte_txt(&v); EXPECT_EQ(v, expected.integer) << name; break; }
    case kind::short_: { short v = 0; DS__ip_short_txt(&v); EXPECT_EQ(v, expected.integer) << name; break; }
    case kind::int_: { int v = 0; DS__ip_int_txt(&v); EXPECT_EQ(v, expected.integer) << name; break; }
    case kind::index: { int v = 0; DS__ip_index_txt(&v); EXPECT_EQ(v, expected.integer) << name; break; }
    case kind::real: { double v = 0; DS__ip_double_txt(&v); EXPECT_TRUE(same_bits(v, expected.d[0])) << name << ": " << v; break; }
    case kind::vec: {
        vector v{};
        DS__ip_vector_txt(&v);
        // A null x alone makes the vector null. The item (N, 1, 2) is written as ?, so its 1 and 2
        // are lost and the read must give N three times.
        const bool null = expected.d[0] == N;
        EXPECT_TRUE(same_bits(v.x, expected.d[0]) && same_bits(v.y, null ? N : expected.d[1]) &&
                    same_bits(v.z, null ? N : expected.d[2])) << name;
        break;
    }
    case kind::ivl: {
        interval v{};
        DS__ip_interval_txt(&v);
        // For an interval the high end decides: (1, N) is written as ? and must read back as (N,
        // N). The high end needs no special case below, as the expected value is then N already.
        const bool null = expected.d[1] == N;
        EXPECT_TRUE(same_bits(v.low, null ? N : expected.d[0]) && same_bits(v.high, expected.d[1])) << name;
        break;
    }
    case kind::bx: {
        box v{};
        DS__ip_box_txt(&v);
        // Walks the box as six doubles in a row, which holds as long as box is laid out as low and
        // high of x, y and z, the order of item::d.
        const double* got = &v.x.low;
        // The high end of x stands for the whole box: (0, N, 1, 2, 3, 4) must read back as six
        // nulls.
        const bool null = expected.d[1] == N;
        for (int i = 0; i < 6; ++i) EXPECT_TRUE(same_bits(got[i], null ? N : expected.d[i])) << name << " double " << i;
        break;
    }
    }
}

struct text_case {
    const char* name;
    // Written one after the other into a single body, so a row with several items also shows which
    // of them are followed by a blank.
    std::vector<item> items;
    const char* text;  // the body, its final line feed included
};

// Numbers end in a blank, while chars, logicals and the null ? do not: a null double followed by 3
// gives "?3 ". In the row "S 4 " the first blank is itself an item, not a separator. Doubles drop
// the zero before the point, and 100 becomes 1e2. An index is plain decimal here, with no change
// of form at 32767 as in the binary table.
const text_case text_cases[] = {
    {"index 32766", {integer_item(kind::index, 32766)}, "32766 \n"},
    {"index 32767", {integer_item(kind::index, 32767)}, "32767 \n"},
    {"index 0 is no node", {integer_item(kind::index, 0)}, "0 \n"},
    {"a negative short", {integer_item(kind::short_, -7)}, "-7 \n"},
    {"the largest int", {integer_item(kind::int_, 2147483647)}, "2147483647 \n"},
    {"a byte is unsigned", {integer_item(kind::byte, 255)}, "255 \n"},
    {"logicals have no blank", {integer_item(kind::logical, 1), integer_item(kind::logical, 0)}, "TF\n"},
    {"chars have no blank", {integer_item(kind::chr, 'S'), integer_item(kind::chr, ' '), integer_item(kind::int_, 4)}, "S 4 \n"},
    {"a half is .5", {real_item(0.5)}, ".5 \n"},
    {"a hundred is 1e2", {real_item(100.0)}, "1e2 \n"},
    {"one and a half", {real_item(1.5)}, "1.5 \n"},
    {"minus five hundredths", {real_item(-0.05)}, "-.05 \n"},
    {"the null double is a bare ?", {real_item(N), integer_item(kind::int_, 3)}, "?3 \n"},
    {"a vector with a null x is one ?", {vector_item(N, 1.0, 2.0), integer_item(kind::int_, 5)}, "?5 \n"},
    {"an interval with a null high is one ?", {interval_item(1.0, N), integer_item(kind::int_, 5)}, "?5 \n"},
    {"a box with a null x high is one ?", {box_item(0.0, N, 1.0, 2.0, 3.0, 4.0), integer_item(kind::int_, 5)}, "?5 \n"},
    {"a vector", {vector_item(1.0, -2.0, 0.25)}, "1 -2 .25 \n"},
    {"an interval", {interval_item(-1.5, 1e2)}, "-1.5 1e2 \n"},
    {"a box", {box_item(0.0, 1.0, -1.0, 2.5, 1e-4, 3.0)}, "0 1 -1 2.5 1e-4 3 \n"},
};

class TextItems : public transfer_test::StartedFrustrum {};

TEST_F(TextItems, EncodingTableBothWays)
{
    for (const text_case& c : text_cases) {
        // The lambda runs while a text channel is open, and what it wrote comes back as the body,
        // the closing line feed included.
        const std::string body = text_body([&] {
            for (const item& it : c.items) write_text(it);
        });
        EXPECT_EQ(body, c.text) << c.name;
        // Reads the table's text and not the body just written, so an error shared by writer and
        // reader cannot cancel out.
        open_text(c.text);
        for (const item& it : c.items) expect_text_reads(it, c.name);
        // A body whose last item has no blank gets one at end of file.
        if (std::string_view(c.text).ends_with(" \n")) {
            // Holds if the reads have used up every item. The one row left out is "TF", whose line
            // feed follows a logical directly.
            EXPECT_TRUE(DS__rcv_txt_at_end()) << c.name;
        }
        EXPECT_TRUE(DS__close_rcv_txt());
    }
}

TEST_F(TextItems, NonPrintingCharIsRefused)
{
    // Each character gets a channel of its own, so every refusal is seen from a fresh start.
    for (char c : {'\0', '\n', '\r'}) {
        DS__open_xmt_txt("refused", 7, DS_xmt_type_part);
        // The failure is caught and returned, and its format is compared as the raw message, with
        // $d not yet filled in.
        const auto f = failure_of([&] { DS__op_char_txt(c); });
        // Printed as a number because the characters themselves would not show in the test output.
        EXPECT_EQ(f.format, "trying to transmit non-printing character $d") << int(c);
        EXPECT_EQ(transfer_test::reports().front().error_class, ERR_severe);
        DS__close_xmt_txt(true);
    }
}

// --- binary ------------------------------------------------------------------

void write_binary(const item& it, bool convert)
{
    // The convert flag goes to the kinds of more than one byte. A char, a logical and a byte have
    // no byte order, so their writers take no flag.
    switch (it.k) {
    case kind::chr: DS__op_char_bin(static_cast<char>(it.integer)); break;
    case kind::logical: DS__op_logical_bin(static_cast<unsigned char>(it.integer)); break;
    case kind::byte: DS__op_byte_bin(static_cast<unsigned char>(it.integer)); break;
    case kind::short_: DS__op_short_bin(static_cast<short>(it.integer), convert); break;
    case kind::int_: DS__op_int_bin(static_cast<int>(it.integer), convert); break;
    case kind::index: DS__op_index_bin(static_cast<int>(it.integer), convert); break;
    case kind::real: DS__op_double_bin(it.d[0], convert); break;
    case kind::vec: DS__op_vector_bin({it.d[0], it.d[1], it.d[2]}, convert); break;
    case kind::ivl: DS__op_interval_bin({it.d[0], it.d[1]}, convert); break;
    case kind::bx:
        DS__op_box_bin({{it.d[0], it.d[1]}, {it.d[2], it.d[3]}, {it.d[4], it.d[5]}}, convert);
        break;
    }
}

// Reads one item and compares it with the expected one. Unlike the text reader it has no null
// case: a null double is stored as its eight bytes, so each part of a composite comes back as it
// was.
void expect_binary_reads(const item& expected, bool convert, const char* name)
{
    switch (expected.k) {
    // The reader takes the flag although the writer does not; the table wants the same byte in
    // both orders.
    case kind::chr: { char c = 0; DS__ip_char_bin(&c, convert); EXPECT_EQ(c, expected.integer) << name; break; }
    // Stricter than the text check: the byte itself must come back, so 1 has to read as 1 and an
    // untouched 9 fails.
    case kind::logical: { unsigned char v = 9; DS__ip_logical_bin(&v); EXPECT_EQ(v, expected.integer) << name; break; }
    case kind::byte: { unsigned char v = 0; DS__ip_byte_bin(&v); EXPECT_EQ(v, expected.integer) << name; break; }
    case kind::short_: { short v = 0; DS__ip_short_bin(&v, convert); EXPECT_EQ(v, expected.integer) << name; break; }
    case kind::int_: { int v = 0; DS__ip_int_bin(&v, convert); EXPECT_EQ(v, expected.integer) << name; break; }
    case kind::index: { int v = 0; DS__ip_index_bin(&v, convert); EXPECT_EQ(v, expected.integer) << name; break; }
    case kind::real: { double v = 0; DS__ip_double_bin(&v, convert); EXPECT_TRUE(same_bits(v, expected.d[0])) << name; break; }
    // Compares the object's bytes with the leading doubles of the expected item, which is exact to
    // the bit and relies on the struct being nothing but those doubles.
    case kind::vec: { vector v{}; DS__ip_vector_bin(&v, convert); EXPECT_EQ(std::memcmp(&v, expected.d, sizeof v), 0) << name; break; }
    case kind::ivl: { interval v{}; DS__ip_interval_bin(&v, convert); EXPECT_EQ(std::memcmp(&v, expected.d, sizeof v), 0) << name; break; }
    case kind::bx: { box v{}; DS__ip_box_bin(&v, convert); EXPECT_EQ(std::memcmp(&v, expected.d, sizeof v), 0) << name; break; }
    }
}

// Built byte by byte because the encodings contain zeros, at which a string made from a plain
// literal would end. Taking int lets values such as 0xff be listed without a cast.
std::string bytes(std::initializer_list<int> list)
{
    std::string s;
    for (int b : list) s.push_back(static_cast<char>(b));
    return s;
}

struct binary_case {
    const char* name;
    // A single item, as binary items stand without separators and need no neighbours to show where
    // they end.
    item it;
    std::string b;  // 'B': this machine's order, little-endian
    std::string p;  // 'P': neutral, big-endian
};

// An index up to 32766 is one short, index + 1. From 32767 on it is two: first -(index % 32767 +
// 1), then index / 32767. So 32768 gives remainder 1 and quotient 1, the shorts -2 and 1, and the
// largest index 33554431 gives remainder 1023 and quotient 1024, the shorts -1024 and 1024. The
// negative first short tells a reader that a second one follows.
const binary_case binary_cases[] = {
    {"index 32766 is the short 32767", integer_item(kind::index, 32766), bytes({0xff, 0x7f}), bytes({0x7f, 0xff})},
    {"index 32767 is the shorts -1 and 1", integer_item(kind::index, 32767), bytes({0xff, 0xff, 0x01, 0x00}), bytes({0xff, 0xff, 0x00, 0x01})},
    {"index 65534 is the shorts -1 and 2", integer_item(kind::index, 65534), bytes({0xff, 0xff, 0x02, 0x00}), bytes({0xff, 0xff, 0x00, 0x02})},
    {"index 0 is the short 1", integer_item(kind::index, 0), bytes({0x01, 0x00}), bytes({0x00, 0x01})},
    {"index 32768 is the shorts -2 and 1", integer_item(kind::index, 32768), bytes({0xfe, 0xff, 0x01, 0x00}), bytes({0xff, 0xfe, 0x00, 0x01})},
    {"the largest index", integer_item(kind::index, 0x1FFFFFF), bytes({0x00, 0xfc, 0x00, 0x04}), bytes({0xfc, 0x00, 0x04, 0x00})},
    {"a short", integer_item(kind::short_, -2), bytes({0xfe, 0xff}), bytes({0xff, 0xfe})},
    {"an int", integer_item(kind::int_, 0x01020304), bytes({4, 3, 2, 1}), bytes({1, 2, 3, 4})},
    {"a char is not converted", integer_item(kind::chr, 'P'), bytes({'P'}), bytes({'P'})},
    {"a logical keeps its byte", integer_item(kind::logical, 1), bytes({1}), bytes({1})},
    {"a byte", integer_item(kind::byte, 200), bytes({200}), bytes({200})},
    {"a half", real_item(0.5), bytes({0, 0, 0, 0, 0, 0, 0xe0, 0x3f}), bytes({0x3f, 0xe0, 0, 0, 0, 0, 0, 0})},
    {"the null double is its bits", real_item(N), bytes({0x00, 0x00, 0x6e, 0x99, 0x8f, 0x92, 0xbc, 0xc2}), bytes({0xc2, 0xbc, 0x92, 0x8f, 0x99, 0x6e, 0x00, 0x00})},
    {"an interval is two doubles", interval_item(0.5, 1.0),
     bytes({0, 0, 0, 0, 0, 0, 0xe0, 0x3f, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f}),
     bytes({0x3f, 0xe0, 0, 0, 0, 0, 0, 0, 0x3f, 0xf0, 0, 0, 0, 0, 0, 0})},
};

class BinaryItems : public transfer_test::StartedFrustrum {};

TEST_F(BinaryItems, EncodingTableBothWaysInBothByteOrders)
{
    for (const binary_case& c : binary_cases) {
        // Source and target are the same machine, so this half runs without conversion. It also
        // undoes the setting the previous row ended with.
        DS_mach_set_descriptors(DS_mach_this_machine, DS_mach_this_machine);
        EXPECT_EQ(binary_body([&] { write_binary(c.it, false); }), c.b) << "B: " << c.name;
        open_binary(c.b);
        expect_binary_reads(c.it, false, c.name);
        // Nothing may remain, which shows that the reader took exactly as many bytes as the table
        // lists; for an index that is two or four.
        EXPECT_TRUE(DS__rcv_bin_at_end()) << c.name;
        DS__close_rcv_bin();

        // Writing goes from this machine to the neutral order, so the pair must be set before the
        // body is made.
        EXPECT_TRUE(DS_mach_set_descriptors(DS_mach_this_machine, DS_mach_neutral));
        EXPECT_EQ(binary_body([&] { write_binary(c.it, true); }), c.p) << "P: " << c.name;
        // Reading runs the other way, so the two descriptors change places before the table's
        // bytes are opened.
        DS_mach_set_descriptors(DS_mach_neutral, DS_mach_this_machine);
        open_binary(c.p);
        expect_binary_reads(c.it, true, c.name);
        EXPECT_TRUE(DS__rcv_bin_at_end()) << c.name;
        DS__close_rcv_bin();
    }
}

// Checks the decoding alone, with pairs that the writer does not produce for an index.
TEST(IndexShorts, ShortsThatAreNoIndexAreRefused)
{
    struct shorts_case {
        const char* name;
        short first, second;
        // The expected result, where -1 means that the pair is refused.
        int index;
    } cases[] = {
        {"a first short of 0", 0, 0, -1},
        {"a negative second short", -1, -1, -1},
        {"beyond the largest index", -1, 1025, -1},
        {"the largest index", -1024, 1024, 0x1FFFFFF},
        {"one above the largest index", -1025, 1024, -1},
        {"a positive first short", 5, 99, 4},
    };
    // A negative first short decodes as second * 32767 - first - 1: for -1024 and 1024 that is
    // 33553408 + 1023 = 33554431, the limit, and -1025 goes one beyond it. A positive first short
    // is complete by itself, so 5 gives 4 and the 99 is ignored.
    for (const auto& c : cases) EXPECT_EQ(DS__index_of_shorts(c.first, c.second), c.index) << c.name;
}

TEST(StreamKinds, GuisesAndNames)
{
    // Types 1 to 4 are known; 0 and 5 lie just outside on either side and must give guise 0 and
    // the unknown name.
    const struct {
        int type, guise;
        const char* name;
    } cases[] = {{1, 2, "Snapshot"},
                 {2, 4, "Transmit part"},
                 {3, 8, "Transmit partition"},
                 {4, 9, "Transmit deltas"},
                 {5, 0, "*** UNKNOWN xmt_type ***"},
                 {0, 0, "*** UNKNOWN xmt_type ***"}};
    for (const auto& c : cases) {
        EXPECT_EQ(DS_transmit_guise(c.type), c.guise) << c.type;
        EXPECT_STREQ(DS_transmit_type_name(c.type), c.name);
    }
}

}  // namespace
