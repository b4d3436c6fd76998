// The two text forms the glTF writer needs: JSON strings, and URIs, which
// glTF asks to be percent-encoded (a file name "a b.bin" becomes
// "a%20b.bin").
#pragma once

#include <string>
#include <string_view>

namespace host {

// Appends `text` to `out` as a quoted JSON string, escaping quotes,
// backslashes and control characters; other bytes go as they are.
void append_json_string(std::string& out, std::string_view text);

// `text` with every byte other than an unreserved one (letters, digits,
// "-", ".", "_", "~") and "/" written as %HH.
std::string percent_encoded(std::string_view text);

} // namespace host
