// Machine number formats: byte order, VAX D and IEEE doubles, EBCDIC, and a
// neutral-format body that names another machine in its descriptor.
#include "transfer_fixture.h"

#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

using transfer_test::failure_of;

// These tests run numbers and characters through the DS_mach conversions and check the resulting
// bytes, values or failures. The conversion calls take no descriptors of their own:
// DS_mach_set_descriptors sets the from and to machines first, and that pair stays in force until
// the next call. A test that leaves a foreign pair set would therefore change what later
// conversions return.
constexpr DS_mach_descriptor vax_machine{DS_mach_little_endian, DS_mach_vax_d, DS_mach_ascii};
constexpr DS_mach_descriptor big_ieee{DS_mach_big_endian, DS_mach_ieee, DS_mach_ascii};

// The result holds the target machine's bytes in a double, so for a foreign target it is
// meaningful only as bits or as input to the conversion back.
double converted(double value, const DS_mach_descriptor& from, const DS_mach_descriptor& to)
{
    DS_mach_set_descriptors(from, to);
    DS_mach_convert_double(&value);
    DS_mach_set_descriptors(DS_mach_this_machine, DS_mach_this_machine);
    return value;
}

// Comparing bits tells -0.0 from 0.0, which == on doubles treats as equal.
std::uint64_t bits(double d) { return std::bit_cast<std::uint64_t>(d); }

std::uint64_t byte_reversed(std::uint64_t v)
{
    std::uint64_t r = 0;
    // The lowest byte is taken first and ends up highest: 0x0102030405060708 gives
    // 0x0807060504030201.
    for (int i = 0; i < 8; ++i) r = (r << 8) | ((v >> (8 * i)) & 0xFF);
    return r;
}

TEST(MachineFormat, DoublesThroughVaxAndBack)
{
    // VAX D has 55 fraction bits against 52 in IEEE, so 1/3 loses nothing. Its 8-bit exponent
    // reaches down only to about 1e-38, so DBL_MIN (about 2e-308) becomes zero. A sign bit with a
    // zero exponent is a reserved operand there, so minus zero has to lose its sign.
    const struct {
        const char* name;
        double value;
        double back;
    } cases[] = {
        {"one survives", 1.0, 1.0},
        {"a negative value survives", -2.5, -2.5},
        {"the smallest normal becomes zero", DBL_MIN, 0.0},
        {"a value with more than 52 bits keeps its 52", 1.0 / 3.0, 1.0 / 3.0},
        {"zero stays zero", 0.0, 0.0},
        {"minus zero becomes plus zero", -0.0, 0.0},
    };
    for (const auto& c : cases) {
        const double vax = converted(c.value, DS_mach_this_machine, vax_machine);
        const double back = converted(vax, vax_machine, DS_mach_this_machine);
        EXPECT_EQ(bits(back), bits(c.back)) << c.name;
    }
    // VAX D 1.0 is the word 0x4080 first.
    const double vax_one = converted(1.0, DS_mach_this_machine, vax_machine);
    unsigned char b[8];
    std::memcpy(b, &vax_one, 8);
    // 1.0 is 0.5 * 2^1, so the excess-128 exponent is 129; shifted past 7 fraction bits it makes
    // 0x4080, stored low byte first.
    EXPECT_EQ(b[0], 0x80);
    EXPECT_EQ(b[1], 0x40);
}

TEST(MachineFormat, ByteOrderAloneReversesBytes)
{
    const double value = 1.0 / 7.0;
    // Both sides are IEEE, so only the order of the bytes may change.
    EXPECT_EQ(bits(converted(value, DS_mach_this_machine, big_ieee)), byte_reversed(bits(value)));
    DS_mach_set_descriptors(DS_mach_this_machine, big_ieee);
    EXPECT_EQ(DS_mach_swap_int(0x01020304), 0x04030201);
    EXPECT_EQ(DS_mach_swap_short(0x0102), 0x0201);
    EXPECT_EQ(DS_mach_convert_char('A'), 'A');
    DS_mach_set_descriptors(DS_mach_this_machine, DS_mach_this_machine);
    // With equal descriptors the same call must hand the value back unchanged.
    EXPECT_EQ(DS_mach_swap_int(0x01020304), 0x01020304);
}

TEST(MachineFormat, EbcdicBothWays)
{
    constexpr DS_mach_descriptor ebcdic{DS_mach_little_endian, DS_mach_ieee, DS_mach_ebcdic};
    DS_mach_set_descriptors(DS_mach_this_machine, ebcdic);
    char text[] = "Az09 ";
    DS_mach_convert_string(text);
    EXPECT_EQ(std::string(text), std::string("\xc1\xa9\xf0\xf9\x40"));
    DS_mach_set_descriptors(ebcdic, DS_mach_this_machine);
    // The count of 5 leaves out the terminator, which the std::string comparison below still
    // needs.
    DS_mach_convert_chars(5, text);
    EXPECT_EQ(std::string(text), "Az09 ");
    // A full round trip proves the mapping one to one: if two codes shared a target, one of them
    // would come back wrong.
    for (int c = 0; c < 256; ++c) {
        DS_mach_set_descriptors(DS_mach_this_machine, ebcdic);
        const char there = DS_mach_convert_char(static_cast<char>(c));
        DS_mach_set_descriptors(ebcdic, DS_mach_this_machine);
        // Without the cast, codes from 128 up would compare as negative where char is signed.
        EXPECT_EQ(static_cast<unsigned char>(DS_mach_convert_char(there)), c);
    }
    DS_mach_set_descriptors(DS_mach_this_machine, DS_mach_this_machine);
}

TEST(MachineFormat, DescriptorsAndPacking)
{
    // The result tells whether the two machines differ, so an identical pair gives false.
    EXPECT_FALSE(DS_mach_set_descriptors(DS_mach_this_machine, DS_mach_this_machine));
    EXPECT_TRUE(DS_mach_set_descriptors(DS_mach_this_machine, DS_mach_neutral));
    // Each field takes one byte: 0x01, 0x00 and 0x01 give 1, 0 and 1.
    const DS_mach_descriptor packed = DS_mach_pack_descriptor(0x010001);
    EXPECT_EQ(packed.byte_order, 1);
    EXPECT_EQ(packed.double_representation, 0);
    EXPECT_EQ(packed.character_set, 1);
    DS_mach_set_descriptors(DS_mach_this_machine, DS_mach_this_machine);
}

TEST(MachineFormat, UnconvertibleDoublesAreRefused)
{
    transfer_test::reports().clear();
    ERR_set_report_filter(&transfer_test::record_report);
    const double infinity = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        double value;
        DS_mach_descriptor from, to;
        bool receiving;
        // Infinity gives 164 instead of 161 while receiving, but an unknown representation keeps
        // 161 even then.
        int code;
        // The text is compared as the unexpanded format, with %d still in place.
        const char* format;
    } cases[] = {
        {"infinity outside a receive", infinity, big_ieee, vax_machine, false, 161,
         "IEEE Infinity and NaN not supported"},
        {"infinity while receiving", infinity, big_ieee, vax_machine, true, 164,
         "IEEE Infinity and NaN not supported"},
        {"too large for VAX D", 1e300, DS_mach_this_machine, vax_machine, false, 161,
         "Floating point conversion overflow - exponent %d"},
        {"an unknown representation", 1.0, {1, 7, 0}, DS_mach_this_machine, true, 161,
         "Unknown double representation %d"},
    };
    for (const auto& c : cases) {
        DS_mach_set_receiving(c.receiving);
        double value = c.value;
        // The table holds native values, so a big-endian source needs its bytes reversed first, or
        // the converter would not see an infinity.
        if (c.from.byte_order == DS_mach_big_endian)
            value = std::bit_cast<double>(byte_reversed(bits(c.value)));
        DS_mach_set_descriptors(c.from, c.to);
        const auto f = failure_of([&] { DS_mach_convert_double(&value); });
        EXPECT_EQ(f.code, c.code) << c.name;
        EXPECT_EQ(f.format, c.format) << c.name;
    }
    // A VAX reserved operand: exponent 0 with the sign set.
    double reserved = std::bit_cast<double>(std::uint64_t{0x8000});
    DS_mach_set_descriptors(vax_machine, DS_mach_this_machine);
    EXPECT_EQ(failure_of([&] { DS_mach_convert_double(&reserved); }).format,
              "Invalid VAX D number - reserved operand");
    // The last row left the receiving flag on.
    DS_mach_set_receiving(false);
    DS_mach_set_descriptors(DS_mach_this_machine, DS_mach_this_machine);
    ERR_set_report_filter(nullptr);
}

class NeutralWithDescriptor : public transfer_test::StartedFrustrum {};

// A 'P' body with descriptor version 1 names a big-endian VAX EBCDIC
// writer; its numbers and characters read as this machine's.
TEST_F(NeutralWithDescriptor, ReadsThroughTheFilesDescriptor)
{
    const std::string path = transfer_test::fixture_path("vax_ebcdic_descriptor.xmt_bin");
    DS__open_rcv_bin(path.c_str(), static_cast<int>(path.size()), DS_xmt_type_part);
    char marker[2];
    DS__ip_bytes_bin(marker, 2, 2);
    ASSERT_EQ(std::string(marker, 2), "PS");
    unsigned char version[2];
    DS__ip_bytes_bin(version, 2, 2);
    // No descriptor has been read yet, so the version is put together by hand, high byte first.
    ASSERT_EQ(version[0] * 256 + version[1], 1);
    DS_mach_descriptor file{};
    DS__ip_bytes_bin(&file, 3, 3);
    // This must come before the typed reads below, which rely on the file's descriptor to decode
    // the length, text and numbers.
    EXPECT_TRUE(DS_mach_set_descriptors(file, DS_mach_this_machine));
    short comment_length = 0;
    DS__ip_short_bin(&comment_length, true);
    ASSERT_EQ(comment_length, 5);
    // Zero filling leaves a terminator after the 5 characters read.
    char comment[8] = {};
    DS__ip_chars_bin(comment, 8, comment_length, true);
    EXPECT_STREQ(comment, "HELLO");
    int value = 0;
    DS__ip_int_bin(&value, true);
    EXPECT_EQ(value, 17);
    double one = 0, minus = 0;
    DS__ip_double_bin(&one, true);
    DS__ip_double_bin(&minus, true);
    // Both values are exact in VAX D and IEEE, so no tolerance is needed.
    EXPECT_EQ(one, 1.0);
    EXPECT_EQ(minus, -2.5);
    // Being at the end here shows that the reads consumed exactly the bytes the body holds.
    EXPECT_TRUE(DS__rcv_bin_at_end());
    EXPECT_TRUE(DS__close_rcv_bin());
}

}  // namespace
