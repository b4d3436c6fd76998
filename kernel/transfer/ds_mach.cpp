// Machine number formats: converting the numbers and characters of a file
// written on one kind of machine to those of another.
//
// A conversion pair (input descriptor, output descriptor) is set together by
// `DS_mach_set_descriptors`; the receive sets the file's descriptor as input
// and this machine's as output, the writer the other way round. Each
// conversion looks only at the byte of the pair that concerns it and does
// nothing when the two agree. Doubles are decoded into sign, unbiased
// exponent and a 55-bit fraction behind the hidden 1, then encoded again;
// fraction bits the output cannot hold are cut off, never rounded.
#include "kernel/transfer/ds.h"

#include "kernel/base/err.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

// The code rewrites characters, shorts, ints and doubles from one machine's format to another's,
// steered by state that the whole file shares: the descriptor pair and the receiving flag. Callers
// set the pair before converting and again when the direction changes, because the converters take
// no format argument. The array forms loop over the single-value forms, so both follow the same
// rules. A double whose representation changes goes from raw bytes through `decode` to a neutral
// form, and through `encode` back into the same eight bytes.
constexpr const char* module_name = "DS";
constexpr const char* file_label = "DS_MACH";

// Both start as this machine's descriptor, so until a pair is set the conversions hand their input
// back unchanged.
DS_mach_descriptor input_descriptor = DS_mach_this_machine;
DS_mach_descriptor output_descriptor = DS_mach_this_machine;
// Changes no conversion, only the error code reported when one fails.
bool receive_in_progress = false;

constexpr unsigned char own_byte_order =
    std::endian::native == std::endian::little ? DS_mach_little_endian : DS_mach_big_endian;

// ASCII to EBCDIC, row by row of the high hex digit.
constexpr unsigned char ascii_to_ebcdic[256] = {
    0x00, 0x01, 0x02, 0x03, 0x37, 0x2d, 0x2e, 0x2f, 0x16, 0x05, 0x25, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x10, 0x11, 0x12, 0x13, 0x3c, 0x3d, 0x32, 0x26, 0x18, 0x19, 0x3f, 0x27, 0x1c, 0x1d, 0x1e, 0x1f,
    0x40, 0x4f, 0x7f, 0x7b, 0x5b, 0x6c, 0x50, 0x7d, 0x4d, 0x5d, 0x5c, 0x4e, 0x6b, 0x60, 0x4b, 0x61,
    0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0x7a, 0x5e, 0x4c, 0x7e, 0x6e, 0x6f,
    0x7c, 0xc1, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xd1, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6,
    0xd7, 0xd8, 0xd9, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0x4a, 0xe0, 0x5a, 0x5f, 0x6d,
    0x79, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96,
    0x97, 0x98, 0x99, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xc0, 0x6a, 0xd0, 0xa1, 0x07,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x15, 0x06, 0x17, 0x28, 0x29, 0x2a, 0x2b, 0x2c, 0x09, 0x0a, 0x1b,
    0x30, 0x31, 0x1a, 0x33, 0x34, 0x35, 0x36, 0x08, 0x38, 0x39, 0x3a, 0x3b, 0x04, 0x14, 0x3e, 0xe1,
    0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57,
    0x58, 0x59, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75,
    0x76, 0x77, 0x78, 0x80, 0x8a, 0x8b, 0x8c, 0x8d, 0x8e, 0x8f, 0x90, 0x9a, 0x9b, 0x9c, 0x9d, 0x9e,
    0x9f, 0xa0, 0xaa, 0xab, 0xac, 0xad, 0xae, 0xaf, 0xb0, 0xb1, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7,
    0xb8, 0xb9, 0xba, 0xbb, 0xbc, 0xbd, 0xbe, 0xbf, 0xca, 0xcb, 0xcc, 0xcd, 0xce, 0xcf, 0xda, 0xdb,
    0xdc, 0xdd, 0xde, 0xdf, 0xea, 0xeb, 0xec, 0xed, 0xee, 0xef, 0xfa, 0xfb, 0xfc, 0xfd, 0xfe, 0xff,
};

// Built at compile time by walking the forward table, so there is one table to maintain. That
// table must hold each byte value once: a value listed twice would keep the later index, and one
// left out would convert to 0.
struct inverse_table {
    unsigned char to[256] = {};
    constexpr inverse_table()
    {
        for (int i = 0; i < 256; ++i) to[ascii_to_ebcdic[i]] = static_cast<unsigned char>(i);
    }
};
constexpr inverse_table ebcdic_to_ascii;

// 0x01020304 becomes 0x04030201; applying it twice restores the word.
std::uint32_t reverse_bytes(std::uint32_t w)
{
    return (w >> 24) | ((w >> 8) & 0xFF00u) | ((w << 8) & 0xFF0000u) | (w << 24);
}

// 0x11223344 becomes 0x33441122. VAX numbers need this because they are stored in 16-bit units,
// the most significant unit first.
std::uint32_t swap_halves(std::uint32_t w)
{
    return (w >> 16) | (w << 16);
}

void reverse_eight(unsigned char* bytes)
{
    for (int i = 0; i < 4; ++i) {
        const unsigned char t = bytes[i];
        bytes[i] = bytes[7 - i];
        bytes[7 - i] = t;
    }
}

// During a receive a bad number is put down to the file's data, otherwise to an internal error.
int conversion_code()
{
    return receive_in_progress ? DS_code_corrupt : DS_code_internal;
}

void report_conversion(const char* message, int argument)
{
    ERR_report(module_name, file_label, "DS_mach_convert_double", ERR_exception, conversion_code(),
               message, argument);
}

// A decoded double: +0 (zero set), or (-1)^sign x 1.fraction x 2^exponent
// with the 55 fraction bits in the low bits of `fraction`.
struct decoded_double {
    // `encode` tests this first, so the other members do not matter once it is set.
    bool zero = false;
    unsigned sign = 0;
    int exponent = 0;
    // 55 bits is the fraction width of VAX D; the 52 bits of IEEE sit at the top of it with three
    // zero bits below.
    std::uint64_t fraction = 0;
};

decoded_double decode(const unsigned char* bytes)
{
    decoded_double d;
    std::uint32_t words[2];
    std::memcpy(words, bytes, 8);
    switch (input_descriptor.double_representation) {
    case DS_mach_ieee: {
        // The reversal works on a copy, so the caller's bytes stay as they were until `encode`
        // writes the result.
        if (input_descriptor.byte_order != own_byte_order) {
            unsigned char copy[8];
            std::memcpy(copy, bytes, 8);
            reverse_eight(copy);
            std::memcpy(words, copy, 8);
        }
        // The words are now in native order, so the one with sign and exponent is the second on a
        // little-endian machine and the first on a big-endian one.
        const std::uint32_t high = own_byte_order == DS_mach_little_endian ? words[1] : words[0];
        const std::uint32_t low = own_byte_order == DS_mach_little_endian ? words[0] : words[1];
        const int field = static_cast<int>((high >> 20) & 0x7FFu);
        // A zero exponent field covers both zeros and the denormals. All become +0: the sign is
        // not taken over.
        if (field == 0) {
            d.zero = true;
            return d;
        }
        if (field == 2047) {
            ERR_report(module_name, file_label, "DS_mach_convert_double", ERR_exception,
                       conversion_code(), "IEEE Infinity and NaN not supported");
        }
        d.sign = high >> 31;
        d.exponent = field - 1023;
        // Example: -2.5 is -1.25 x 2^1 with high word 0xC0040000. The field is 1024, so the
        // exponent is 1, and the fraction becomes 2^53, a quarter of 2^55.
        d.fraction = ((static_cast<std::uint64_t>(high & 0xFFFFFu) << 32) | low) << 3;
        return d;
    }
    case DS_mach_vax_d: {
        std::uint32_t high = words[0];
        std::uint32_t low = words[1];
        // The 16-bit units are little-endian in memory. Reversing on a big-endian machine gives
        // the value a little-endian load would give, so the swap of halves below serves both.
        if (own_byte_order == DS_mach_big_endian) {
            high = reverse_bytes(high);
            low = reverse_bytes(low);
        }
        high = swap_halves(high);
        low = swap_halves(low);
        const int field = static_cast<int>((high >> 23) & 0xFFu);
        d.sign = high >> 31;
        if (field == 0) {
            // A set sign with a zero exponent is no number in VAX D, so it is reported before the
            // zero case can accept it.
            if (d.sign != 0)
                ERR_report(module_name, file_label, "DS_mach_convert_double", ERR_exception,
                           conversion_code(), "Invalid VAX D number - reserved operand");
            d.zero = true;
            return d;
        }
        // VAX D has a bias of 128 and a significand from 0.5 up to 1. Reading it as 1.fraction
        // lowers the exponent by one more, hence 129: the value 1.0 has field 129 and exponent 0.
        d.exponent = field - 129;
        d.fraction = (static_cast<std::uint64_t>(high & 0x7FFFFFu) << 32) | low;
        return d;
    }
    default:
        ERR_report(module_name, file_label, "DS_mach_convert_double", ERR_exception,
                   DS_code_internal, "Unknown double representation %d",
                   static_cast<int>(input_descriptor.double_representation));
        return d;
    }
}

void encode(const decoded_double& d, unsigned char* bytes)
{
    // The cutoff holds for both output formats: a magnitude below 2^-124 is written as eight zero
    // bytes, which either format reads as +0.
    if (d.zero || d.exponent < -124) {
        std::memset(bytes, 0, 8);
        return;
    }
    switch (output_descriptor.double_representation) {
    case DS_mach_ieee: {
        if (d.exponent < -1022 || d.exponent > 1022)
            report_conversion("Floating point conversion overflow - exponent %d", d.exponent);
        // Drops the three lowest bits that IEEE has no room for: a fraction of binary 1111 becomes
        // 1, not 2. What remains is below 2^52, so its upper part fits the 20 bits under the
        // exponent.
        const std::uint64_t fraction = d.fraction >> 3;
        const std::uint32_t high = (d.sign << 31) |
                                   (static_cast<std::uint32_t>(d.exponent + 1023) << 20) |
                                   static_cast<std::uint32_t>(fraction >> 32);
        const std::uint32_t low = static_cast<std::uint32_t>(fraction);
        const std::uint32_t words[2] = {own_byte_order == DS_mach_little_endian ? low : high,
                                        own_byte_order == DS_mach_little_endian ? high : low};
        std::memcpy(bytes, words, 8);
        if (output_descriptor.byte_order != own_byte_order) reverse_eight(bytes);
        return;
    }
    case DS_mach_vax_d: {
        const int field = d.exponent + 129;
        // The field has 8 bits, so 126 is the largest exponent. 2^127 would give field 256, which
        // shifted by 23 lands in the sign bit.
        if (field > 255)
            report_conversion("Floating point conversion overflow - exponent %d", d.exponent);
        if (field < 1) {
            std::memset(bytes, 0, 8);
            return;
        }
        std::uint32_t high = (d.sign << 31) | (static_cast<std::uint32_t>(field) << 23) |
                             static_cast<std::uint32_t>(d.fraction >> 32);
        std::uint32_t low = static_cast<std::uint32_t>(d.fraction);
        if (own_byte_order == DS_mach_big_endian) {
            high = reverse_bytes(high);
            low = reverse_bytes(low);
        }
        // Example: 1.0 has field 129, so the high word is 0x40800000 and is stored as 0x00004080,
        // on a little-endian machine the bytes 80 40 00 00.
        const std::uint32_t words[2] = {swap_halves(high), swap_halves(low)};
        std::memcpy(bytes, words, 8);
        return;
    }
    default:
        ERR_report(module_name, file_label, "DS_mach_convert_double", ERR_exception,
                   DS_code_internal, "Unknown output double representation %d",
                   static_cast<int>(output_descriptor.double_representation));
    }
}

}  // namespace

// Returns true when the two descriptors differ in some respect, that is, when there is anything to
// convert.
bool DS_mach_set_descriptors(const DS_mach_descriptor& input, const DS_mach_descriptor& output)
{
    input_descriptor = input;
    output_descriptor = output;
    return input.byte_order != output.byte_order ||
           input.double_representation != output.double_representation ||
           input.character_set != output.character_set;
}

void DS_mach_copy_descriptor(DS_mach_descriptor* to, const DS_mach_descriptor& from)
{
    *to = from;
}

// The lowest byte goes to the first member, the next two to the second and third: 0x00030201 gives
// {1, 2, 3}. The top byte is ignored. Going through unsigned keeps the shifts free of sign
// extension.
DS_mach_descriptor DS_mach_pack_descriptor(int word)
{
    const auto bits = static_cast<unsigned>(word);
    return {static_cast<unsigned char>(bits & 0xFFu), static_cast<unsigned char>((bits >> 8) & 0xFFu),
            static_cast<unsigned char>((bits >> 16) & 0xFFu)};
}

void DS_mach_set_receiving(bool receiving)
{
    receive_in_progress = receiving;
}

char DS_mach_convert_char(char c)
{
    if (input_descriptor.character_set == output_descriptor.character_set) return c;
    const auto byte = static_cast<unsigned char>(c);
    // Once the sets differ, an output other than EBCDIC means the input is taken to be EBCDIC.
    const unsigned char converted = output_descriptor.character_set == DS_mach_ebcdic
                                        ? ascii_to_ebcdic[byte]
                                        : ebcdic_to_ascii.to[byte];
    return static_cast<char>(converted);
}

void DS_mach_convert_chars(int count, char* buffer)
{
    if (input_descriptor.character_set == output_descriptor.character_set) return;
    for (int i = 0; i < count; ++i) buffer[i] = DS_mach_convert_char(buffer[i]);
}

// The text must end in a zero byte. The loop tests each byte before converting it, so the end is
// found in the input's own characters.
void DS_mach_convert_string(char* text)
{
    if (input_descriptor.character_set == output_descriptor.character_set) return;
    for (; *text != '\0'; ++text) *text = DS_mach_convert_char(*text);
}

int DS_mach_swap_int(int value)
{
    if (input_descriptor.byte_order == output_descriptor.byte_order) return value;
    return static_cast<int>(reverse_bytes(static_cast<std::uint32_t>(value)));
}

void DS_mach_swap_ints(int count, int* buffer)
{
    for (int i = 0; i < count; ++i) buffer[i] = DS_mach_swap_int(buffer[i]);
}

short DS_mach_swap_short(short value)
{
    if (input_descriptor.byte_order == output_descriptor.byte_order) return value;
    const auto bits = static_cast<unsigned short>(value);
    // The shift works on a promoted int, so the cast to unsigned short must drop the excess:
    // 0x1234 gives 0x123412, cut to 0x3412.
    return static_cast<short>(static_cast<unsigned short>((bits >> 8) | (bits << 8)));
}

void DS_mach_swap_shorts(int count, short* buffer)
{
    for (int i = 0; i < count; ++i) buffer[i] = DS_mach_swap_short(buffer[i]);
}

// The value is handled as bytes throughout, because a foreign bit pattern is not a meaningful
// double until converted.
void DS_mach_convert_double(double* value)
{
    auto* bytes = reinterpret_cast<unsigned char*>(value);
    // With one representation on both sides the fraction and exponent need no work, so infinities,
    // NaNs and denormals pass through bit for bit.
    if (input_descriptor.double_representation == output_descriptor.double_representation) {
        if (input_descriptor.byte_order != output_descriptor.byte_order) reverse_eight(bytes);
        return;
    }
    const decoded_double d = decode(bytes);
    encode(d, bytes);
}

void DS_mach_convert_doubles(int count, double* buffer)
{
    // Both bytes of the descriptor must agree before the buffer can be left alone, since either
    // difference changes a double.
    if (input_descriptor.byte_order == output_descriptor.byte_order &&
        input_descriptor.double_representation == output_descriptor.double_representation)
        return;
    for (int i = 0; i < count; ++i) DS_mach_convert_double(&buffer[i]);
}
