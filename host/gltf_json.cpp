// JSON strings, float numbers and percent-encoded URIs for the glTF writer
// (see host/gltf_json.h).
#include "host/gltf_json.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace host {

// Turns strings, floats and file names into the text a glTF document holds. The functions share no
// state: the append functions add to the caller's string, put_json_float writes into the caller's
// buffer, and percent_encoded returns a new string, which still needs append_json_string to become
// a JSON value.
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

char* put_json_float(char* at, float value)
{
    // The float overload: the shortest text of the float, not of the double
    // it widens to.
    return std::to_chars(at, at + JSON_FLOAT_TEXT, value).ptr;
}

void append_json_float(std::string& out, float value)
{
    // to_chars writes no terminating NUL, so the text's length comes from the returned end
    // pointer.
    char text[JSON_FLOAT_TEXT];
    out.append(text, put_json_float(text, value));
}

std::string percent_encoded(std::string_view text)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            std::strchr("-._~/", c) != nullptr) {
            // A zero byte matches the terminator of strchr's list, so it is sent on to become %00.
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

} // namespace host
