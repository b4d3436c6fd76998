// The last touches on an exported glTF file (see host/gltf_finish.h). The
// JSON is read into a small tree that keeps the order of members and the
// text of numbers as written, changed there, and written back compact.
#include "host/gltf_finish.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace host {

namespace {

// Parses glTF JSON into a tree of values, edits the tree and prints it again. finish_glb checks
// the container's headers, hands the JSON chunk to finish_gltf_json and rebuilds the container
// around the result. finish_gltf_json runs Reader, sets the generator, gathers the extensions in
// use before filtering both lists against them, encodes URIs, adds node extras and calls write. A
// Reader serves a single text, since its position and failure flag are not reset. Input that
// cannot be parsed gives nullopt.
struct Json {
    enum class Kind { object, array, string, literal } kind = Kind::literal;
    std::string text; // a string's decoded bytes, or a number's or literal's text
    std::vector<std::pair<std::string, Json>> members;
    std::vector<Json> items;

    // Searches in order, so the first of two equal keys wins. A value that is not an object has no
    // members and gives null. The pointer reaches into the vector, so it holds only until a member
    // is added to or erased from this object.
    Json* member(std::string_view name)
    {
        for (auto& [key, value] : members)
            if (key == name)
                return &value;
        return nullptr;
    }
    void erase_member(std::string_view name)
    {
        for (auto it = members.begin(); it != members.end(); ++it)
            if (it->first == name) {
                // The erase invalidates the iterator, so the loop has to end here.
                members.erase(it);
                return;
            }
    }
};

// A reader of one JSON text; every fault ends it with ok = false. Nesting is
// bounded, so that no text can exhaust the stack.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::optional<Json> document()
    {
        Json value = read_value(0);
        skip_blanks();
        // Text left after the value is a fault too: "{} x" parses an object, then stops short of
        // the end.
        if (!ok_ || at_ != text_.size())
            return std::nullopt;
        return value;
    }

private:
    // The outermost value has depth 0, so a value at depth 64 is still read and one at 65 fails.
    static constexpr int MAX_DEPTH = 64;

    void skip_blanks()
    {
        // strchr also finds the terminating NUL of its list, so without the last test a zero byte
        // in the text would count as a blank.
        while (at_ < text_.size() && std::strchr(" \t\r\n", text_[at_]) != nullptr && text_[at_] != '\0')
            ++at_;
    }

    // Consumes `c` if it comes next after blanks. On a mismatch only the blanks are gone, so the
    // caller can go on to try another character.
    bool take(char c)
    {
        skip_blanks();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    // The returned value looks like an ordinary empty literal, so callers of read_value must look
    // at ok_, which stays false from here on.
    Json fail()
    {
        ok_ = false;
        return {};
    }

    // Packs the code point into one to four UTF-8 bytes, six bits to each trailing byte: U+00E9
    // becomes C3 A9, and U+1F600 becomes F0 9F 98 80.
    static void append_utf8(std::string& out, std::uint32_t code)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    bool read_hex4(std::uint32_t& code)
    {
        // at_ never passes the end, so the subtraction cannot wrap; it also covers the four
        // unchecked reads below.
        if (text_.size() - at_ < 4)
            return false;
        code = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text_[at_++];
            code <<= 4;
            if (c >= '0' && c <= '9')
                code |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                code |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                code |= static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    // After the opening quote.
    bool read_string(std::string& out)
    {
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"')
                return true;
            // Compared as unsigned, because where char is signed the bytes of UTF-8 text from 0x80
            // up would be negative and be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size())
                return false;
            const char e = text_[at_++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                std::uint32_t code = 0;
                if (!read_hex4(code))
                    return false;
                // A high surrogate is only half a character and must be followed at once by an
                // escaped low one.
                if (code >= 0xD800 && code < 0xDC00) {
                    std::uint32_t low = 0;
                    if (text_.substr(at_, 2) != "\\u")
                        return false;
                    at_ += 2;
                    if (!read_hex4(low) || low < 0xDC00 || low >= 0xE000)
                        return false;
                    // Each half gives ten bits: D83D and DE00 make 0x10000 + (0x3D << 10) + 0x200
                    // = 0x1F600.
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                }
                append_utf8(out, code);
                break;
            }
            default: return false;
            }
        }
        return false;
    }

    // Picks the form by the first character and recurses for nested values. On success at_ stands
    // just after the value, with any blanks behind it left for the next take().
    Json read_value(int depth)
    {
        if (depth > MAX_DEPTH)
            return fail();
        skip_blanks();
        if (at_ >= text_.size())
            return fail();
        Json value;
        const char c = text_[at_];
        if (c == '{') {
            ++at_;
            value.kind = Json::Kind::object;
            if (take('}'))
                return value;
            do {
                std::string key;
                // Runs again after each comma, so a trailing comma as in {"a":1,} fails here for
                // want of a quote.
                if (!take('"') || !read_string(key) || !take(':'))
                    return fail();
                Json member = read_value(depth + 1);
                if (!ok_)
                    return {};
                // Duplicate keys are both kept, in order, and both written back.
                value.members.emplace_back(std::move(key), std::move(member));
            } while (take(','));
            return take('}') ? value : fail();
        }
        if (c == '[') {
            ++at_;
            value.kind = Json::Kind::array;
            if (take(']'))
                return value;
            do {
                value.items.push_back(read_value(depth + 1));
                if (!ok_)
                    return {};
            } while (take(','));
            return take(']') ? value : fail();
        }
        if (c == '"') {
            ++at_;
            value.kind = Json::Kind::string;
            return read_string(value.text) ? value : fail();
        }
        const std::size_t start = at_;
        while (at_ < text_.size() && std::strchr("+-.0123456789eEtruefalsn", text_[at_]) != nullptr &&
               text_[at_] != '\0')
            ++at_;
        // Nothing was consumed, so the character cannot begin a value. This also refuses the
        // trailing comma of [1,], where the scan meets the bracket.
        if (at_ == start)
            return fail();
        value.text = std::string(text_.substr(start, at_ - start));
        return value;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

} // namespace

void append_json_string(std::string& out, std::string_view text)
{
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            // The cast keeps bytes from 0x80 up out of this branch where char is signed, so UTF-8
            // text is passed through unescaped.
            out += "\\t";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
        } else {
            out += c;
        }
    }
    out += '"';
}

namespace {

// Recurses as deep as the tree, which Reader has already bounded. Strings are escaped anew from
// their decoded bytes, so an escaped slash comes back as a plain one, while a literal's text goes
// out untouched.
void write(std::string& out, const Json& value)
{
    switch (value.kind) {
    case Json::Kind::object:
        out += '{';
        for (std::size_t k = 0; k < value.members.size(); ++k) {
            if (k > 0)
                out += ',';
            append_json_string(out, value.members[k].first);
            out += ':';
            write(out, value.members[k].second);
        }
        out += '}';
        break;
    case Json::Kind::array:
        out += '[';
        for (std::size_t k = 0; k < value.items.size(); ++k) {
            if (k > 0)
                out += ',';
            write(out, value.items[k]);
        }
        out += ']';
        break;
    case Json::Kind::string: append_json_string(out, value.text); break;
    case Json::Kind::literal: out += value.text; break;
    }
}

// Adds the names of the extensions used anywhere below `value`: the member
// names of every "extensions" object. The document's own lists are left out.
void collect_used_extensions(const Json& value, std::set<std::string>& used, int depth = 0)
{
    for (const auto& [key, member] : value.members) {
        if (depth == 0 && (key == "extensionsUsed" || key == "extensionsRequired"))
            continue;
        if (key == "extensions" && member.kind == Json::Kind::object)
            for (const auto& [name, unused] : member.members)
                used.insert(name);
        // Descends into the extension objects as well, so an extension used only inside another
        // one is still found.
        collect_used_extensions(member, used, depth + 1);
    }
    for (const Json& item : value.items)
        collect_used_extensions(item, used, depth + 1);
}

// Keeps in the list `name` of `document` only the extensions in `used`;
// removes the list when none is left (glTF forbids an empty one).
void keep_used(Json& document, std::string_view name, const std::set<std::string>& used)
{
    Json* list = document.member(name);
    if (list == nullptr || list->kind != Json::Kind::array)
        return;
    std::vector<Json> kept;
    // Entries that are not strings are kept, as they name no extension to look up. The order of
    // the survivors does not change.
    for (Json& item : list->items)
        if (item.kind != Json::Kind::string || used.count(item.text) > 0)
            kept.push_back(std::move(item));
    list->items = std::move(kept);
    if (list->items.empty())
        document.erase_member(name);
}

// Entries without a string `uri`, such as an image held in a buffer view, pass unchanged.
void encode_uris(Json& document, std::string_view list_name)
{
    Json* list = document.member(list_name);
    if (list == nullptr || list->kind != Json::Kind::array)
        return;
    for (Json& item : list->items) {
        Json* uri = item.member("uri");
        // Data URIs carry their own encoding.
        if (uri != nullptr && uri->kind == Json::Kind::string && uri->text.rfind("data:", 0) != 0)
            uri->text = percent_encoded(uri->text);
    }
}

// Assembles a little-endian number from its highest byte down: 10 02 00 00 gives 0x210, or 528.
// The caller must make sure that four bytes exist at `at`.
std::uint32_t read_u32(std::string_view bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (int k = 3; k >= 0; --k)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(k)]);
    return value;
}

// Overwrites four existing bytes, lowest first, and never lengthens the string.
void put_u32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    for (int k = 0; k < 4; ++k)
        bytes[at + static_cast<std::size_t>(k)] = static_cast<char>((value >> (8 * k)) & 0xFF);
}

} // namespace

// A percent sign is encoded like other reserved bytes, so `text` must be a plain name: a second
// pass would turn %20 into %2520.
std::string percent_encoded(std::string_view text)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            std::strchr("-._~/", c) != nullptr) {
            // strchr matches a zero byte with its list's terminator, so NUL arrives here too and
            // must fall through to become %00.
            if (c != '\0') {
                out += c;
                continue;
            }
        }
        out += '%';
        out += HEX[byte >> 4];
        out += HEX[byte & 0xF];
    }
    return out;
}

std::optional<std::string> finish_gltf_json(std::string_view json, std::string_view generator,
                                            const std::map<std::size_t, NodeExtras>& extras)
{
    std::optional<Json> document = Reader(json).document();
    if (!document || document->kind != Json::Kind::object)
        return std::nullopt;
    // Without an `asset` object no generator is written; one is not created.
    if (Json* asset = document->member("asset"); asset != nullptr && asset->kind == Json::Kind::object) {
        if (Json* named = asset->member("generator"))
            *named = Json{Json::Kind::string, std::string(generator), {}, {}};
        else
            asset->members.emplace_back("generator", Json{Json::Kind::string, std::string(generator), {}, {}});
    }
    std::set<std::string> used;
    collect_used_extensions(*document, used);
    keep_used(*document, "extensionsUsed", used);
    keep_used(*document, "extensionsRequired", used);
    encode_uris(*document, "buffers");
    encode_uris(*document, "images");
    if (Json* nodes = document->member("nodes"); nodes != nullptr && nodes->kind == Json::Kind::array)
        for (const auto& [index, wanted] : extras) {
            // An index past the end is skipped, and the other nodes still get their extras.
            if (index >= nodes->items.size() || nodes->items[index].kind != Json::Kind::object)
                continue;
            Json& node = nodes->items[index];
            const Json* name = node.member("name");
            if (name == nullptr || name->kind != Json::Kind::string || name->text != wanted.name)
                continue;
            Json* node_extras = node.member("extras");
            if (node_extras == nullptr) {
                node.members.emplace_back("extras", Json{Json::Kind::object, {}, {}, {}});
                // Adding a member may move the vector, so the pointer is taken afresh; `name` must
                // not be used after this.
                node_extras = &node.members.back().second;
            }
            // glTF lets `extras` be any JSON value; one that is not an object cannot take members
            // and is left alone.
            if (node_extras->kind != Json::Kind::object)
                continue;
            for (const auto& [key, text] : wanted.members)
                if (node_extras->member(key) == nullptr)
                    node_extras->members.emplace_back(key, Json{Json::Kind::string, text, {}, {}});
        }
    std::string out;
    write(out, *document);
    return out;
}

std::optional<std::string> finish_glb(std::string_view glb, std::string_view generator,
                                      const std::map<std::size_t, NodeExtras>& extras)
{
    // Header: "glTF", version, total length; then chunks of length, type and
    // data, the first one JSON.
    constexpr std::size_t HEADER = 12;
    constexpr std::size_t CHUNK_HEADER = 8;
    if (glb.size() < HEADER + CHUNK_HEADER || glb.substr(0, 4) != "glTF" || glb.substr(16, 4) != "JSON")
        return std::nullopt;
    // The first chunk's length is at byte 12 and its type at 16, right after the 12-byte header.
    const std::size_t json_length = read_u32(glb, 12);
    // Subtracting from the size, already known to be at least 20, avoids the overflow that adding
    // to an untrusted length could bring.
    if (json_length > glb.size() - HEADER - CHUNK_HEADER)
        return std::nullopt;
    std::optional<std::string> json = finish_gltf_json(glb.substr(HEADER + CHUNK_HEADER, json_length), generator, extras);
    if (!json)
        return std::nullopt;
    // Chunks keep 4-byte alignment; JSON is padded with blanks.
    json->append((4 - json->size() % 4) % 4, ' ');
    std::string out(glb.substr(0, HEADER + CHUNK_HEADER));
    out += *json;
    // Whatever follows the JSON chunk, such as the binary chunk, is copied byte for byte.
    out += glb.substr(HEADER + CHUNK_HEADER + json_length);
    // Both lengths are set last, when the sizes are final; the chunk's own length counts the
    // padding blanks but not its 8-byte header.
    put_u32(out, 8, static_cast<std::uint32_t>(out.size()));
    put_u32(out, 12, static_cast<std::uint32_t>(json->size()));
    return out;
}

} // namespace host
