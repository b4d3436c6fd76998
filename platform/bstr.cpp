// BSTR strings and the conversions between UTF-8 and UTF-16.
//
// A BSTR points at the text of a block laid out as
//   [uint32 byte length][text: length/2 UTF-16 units][one null unit]
// and is freed through the block's start, four bytes before the pointer.
// The byte length always counts the text only, never the null after it.
//
// The UTF-8 decoder follows the Unicode Standard's table of well-formed byte
// sequences (chapter 3, table 3-7): overlong forms, encoded surrogates and
// code points above U+10FFFF are ill-formed, and each maximal ill-formed part
// becomes one U+FFFD.
//
// File names are bytes, not text: their conversions keep every byte. A byte
// that is not part of well-formed UTF-8 (always 0x80 or above) becomes the
// lone low surrogate U+DC00 + byte, which well-formed UTF-8 never gives, and
// turns back into that byte; so bytes -> BSTR -> bytes is the identity.
#include "platform/com.h"

#include <cstdlib>
#include <cstring>
#include <limits>

static constexpr std::size_t BSTR_PREFIX_BYTES = sizeof(std::uint32_t);

BSTR SysAllocStringLen(const OLECHAR* text, std::uint32_t length)
{
    // The byte length must fit the 32-bit prefix.
    if (length > std::numeric_limits<std::uint32_t>::max() / sizeof(OLECHAR))
        return nullptr;
    const std::size_t text_bytes = static_cast<std::size_t>(length) * sizeof(OLECHAR);
    auto* block = static_cast<unsigned char*>(std::malloc(BSTR_PREFIX_BYTES + text_bytes + sizeof(OLECHAR)));
    if (block == nullptr)
        return nullptr;
    const std::uint32_t prefix = static_cast<std::uint32_t>(text_bytes);
    std::memcpy(block, &prefix, BSTR_PREFIX_BYTES);
    auto* chars = reinterpret_cast<OLECHAR*>(block + BSTR_PREFIX_BYTES);
    if (text != nullptr)
        std::memcpy(chars, text, text_bytes);
    else
        std::memset(chars, 0, text_bytes);
    chars[length] = 0;
    return chars;
}

BSTR SysAllocString(const OLECHAR* text)
{
    if (text == nullptr)
        return nullptr;
    std::size_t length = 0;
    while (text[length] != 0)
        ++length;
    if (length > std::numeric_limits<std::uint32_t>::max())
        return nullptr;
    return SysAllocStringLen(text, static_cast<std::uint32_t>(length));
}

void SysFreeString(BSTR text)
{
    if (text == nullptr)
        return;
    std::free(reinterpret_cast<unsigned char*>(text) - BSTR_PREFIX_BYTES);
}

std::uint32_t SysStringLen(BSTR text)
{
    if (text == nullptr)
        return 0;
    std::uint32_t prefix = 0;
    std::memcpy(&prefix, reinterpret_cast<const unsigned char*>(text) - BSTR_PREFIX_BYTES, BSTR_PREFIX_BYTES);
    return prefix / sizeof(OLECHAR);
}

static constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

static void append_utf16(std::u16string& out, char32_t cp)
{
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// A byte outside well-formed UTF-8 as a file name's BSTR carries it.
static constexpr char16_t ESCAPED_BYTE_BASE = 0xDC00;

static bool is_escaped_byte(char16_t unit)
{
    return unit >= ESCAPED_BYTE_BASE + 0x80 && unit <= ESCAPED_BYTE_BASE + 0xFF;
}

// Decodes UTF-8; ill-formed bytes become U+FFFD (one per maximal part) or,
// when `escape_bytes`, one escaped byte each.
static std::u16string decode_utf8(std::string_view text, bool escape_bytes)
{
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        // Number of continuation bytes and the allowed range of the first
        // one, which excludes overlong forms, surrogates and > U+10FFFF.
        int continuation = 0;
        unsigned char low = 0x80, high = 0xBF;
        char32_t cp = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            continuation = 1;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            continuation = 2;
            cp = lead & 0x0F;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            continuation = 3;
            cp = lead & 0x07;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            out.push_back(escape_bytes ? static_cast<char16_t>(ESCAPED_BYTE_BASE + lead) : REPLACEMENT_CHARACTER);
            ++i;
            continue;
        }
        const std::size_t start = i;
        ++i;
        bool complete = true;
        for (int k = 0; k < continuation; ++k) {
            if (i >= n) {
                complete = false;
                break;
            }
            const auto byte = static_cast<unsigned char>(text[i]);
            if (byte < low || byte > high) {
                complete = false; // the offending byte starts the next part
                break;
            }
            cp = (cp << 6) | (byte & 0x3F);
            ++i;
            low = 0x80;
            high = 0xBF;
        }
        if (complete) {
            append_utf16(out, cp);
        } else if (escape_bytes) {
            // The lead alone is escaped; what followed it is decoded afresh.
            out.push_back(static_cast<char16_t>(ESCAPED_BYTE_BASE + lead));
            i = start + 1;
        } else {
            out.push_back(REPLACEMENT_CHARACTER);
        }
    }
    return out;
}

std::u16string utf16_from_utf8(std::string_view text)
{
    return decode_utf8(text, false);
}

static void append_utf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Encodes UTF-16 as UTF-8; a lone surrogate becomes U+FFFD, or, when
// `unescape_bytes` and it is an escaped byte, that byte.
static std::string encode_utf8(std::u16string_view text, bool unescape_bytes)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            const char32_t cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            append_utf8(out, cp);
            ++i;
        } else if (unescape_bytes && is_escaped_byte(unit)) {
            out.push_back(static_cast<char>(unit - ESCAPED_BYTE_BASE));
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            append_utf8(out, REPLACEMENT_CHARACTER);
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

std::string utf8_from_utf16(std::u16string_view text)
{
    return encode_utf8(text, false);
}

static BSTR bstr_from_utf16(const std::u16string& wide)
{
    if (wide.size() > std::numeric_limits<std::uint32_t>::max())
        return nullptr;
    return SysAllocStringLen(wide.data(), static_cast<std::uint32_t>(wide.size()));
}

BSTR bstr_from_utf8(std::string_view text)
{
    return bstr_from_utf16(utf16_from_utf8(text));
}

std::string utf8_from_bstr(const OLECHAR* text)
{
    if (text == nullptr)
        return {};
    return utf8_from_utf16(std::u16string_view(text));
}

BSTR bstr_from_file_name(std::string_view name)
{
    return bstr_from_utf16(decode_utf8(name, true));
}

std::string file_name_from_bstr(const OLECHAR* text)
{
    if (text == nullptr)
        return {};
    return encode_utf8(std::u16string_view(text), true);
}
