// The text forms the glTF writer needs: JSON strings, float numbers, and
// URIs, which glTF asks to be percent-encoded (a file name "a b.bin"
// becomes "a%20b.bin").
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

// Appends `text` to `out` as a quoted JSON string, escaping quotes,
// backslashes and control characters; other bytes go as they are.
void append_json_string(std::string& out, std::string_view text);

// The longest text put_json_float writes ("-1.17549435e-38").
inline constexpr std::size_t JSON_FLOAT_TEXT = 16;

// Writes at `at` the fewest digits that read back as exactly `value` as a
// float ("0.01" for the float nearest 0.01, where its double reads
// 0.009999999776482582) and returns the end. glTF readers take a float
// accessor's bounds and a colour's factors as floats, so no more digits say
// anything. `value` is finite.
char* put_json_float(char* at, float value);
void append_json_float(std::string& out, float value);

// `text` with every byte other than an unreserved one (letters, digits,
// "-", ".", "_", "~") and "/" written as %HH.
std::string percent_encoded(std::string_view text);

} // namespace host
