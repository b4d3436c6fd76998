// UTL_UTIL: the memory-event and temporary-clear registries, the
// case-insensitive string comparisons and the Boyer-Moore substring search.
//
// Invariants:
//  - each registry holds at most 69 callbacks, each at most once, in the
//    order of registration; events call them in that order;
//  - a prepared pattern's bad-character table covers the codes 0 to 127 only,
//    and the search never indexes it with a code outside that range.
#include "kernel/base/err.h"
#include "kernel/base/utl.h"

#include <cctype>
#include <cstring>

namespace {

template <class Callback>
struct callback_registry {
    Callback callbacks[UTL_callback_limit] = {};
    int count = 0;

    void add(Callback callback, const char* routine)
    {
        for (int i = 0; i < count; ++i) {
            if (callbacks[i] == callback) return;
        }
        if (count == UTL_callback_limit) {
            ERR_report("UTL", "UTL_UTIL", routine, ERR_mild_internal, 0,
                       "Too many functions already registered");
            return;
        }
        callbacks[count++] = callback;
    }
};

callback_registry<UTL_memory_callback> memory_callbacks;
callback_registry<UTL_temp_clear_callback> temp_clear_callbacks;

int upper(char c)
{
    return std::toupper(static_cast<unsigned char>(c));
}

}  // namespace

void UTL_register_memory_callback(UTL_memory_callback callback)
{
    if (callback != nullptr) memory_callbacks.add(callback, "UTL_register_memory_callback");
}

void UTL_memory_event(int code)
{
    for (int i = 0; i < memory_callbacks.count; ++i) memory_callbacks.callbacks[i](code);
}

void UTL_register_temp_clear_callback(UTL_temp_clear_callback callback)
{
    if (callback != nullptr) {
        temp_clear_callbacks.add(callback, "UTL_register_temp_clear_callback");
    }
}

void UTL_temp_clear_event(int thread)
{
    for (int i = 0; i < temp_clear_callbacks.count; ++i) temp_clear_callbacks.callbacks[i](thread);
}

bool UTL_strings_match(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        if (upper(*a) != upper(*b)) return false;
        if (*a == '\0') return true;
    }
}

bool UTL_strings_match_n(const char* a, const char* b, int n)
{
    for (int i = 0; i < n; ++i, ++a, ++b) {
        if (upper(*a) != upper(*b)) return false;
        if (*a == '\0') return true;
    }
    return true;
}

UTL_bm_pattern UTL_bm_prepare(const char* pattern)
{
    UTL_bm_pattern prepared;
    const std::size_t full_length = std::strlen(pattern);
    const int m = static_cast<int>(full_length > 0xFFFF ? 0xFFFF : full_length);
    prepared.pattern.assign(pattern, static_cast<std::size_t>(m));
    prepared.length = static_cast<unsigned short>(m);

    // Bad character: distance from the last occurrence to the pattern's end,
    // 0 for the pattern's final character; the search subtracts the distance
    // of the mismatch from the end, so a shift that comes out below 1 leaves
    // the good-suffix shift to decide.
    for (auto& shift : prepared.bad_character) shift = static_cast<unsigned short>(m);
    for (int i = 0; i < m; ++i) {
        const auto c = static_cast<unsigned char>(prepared.pattern[static_cast<std::size_t>(i)]);
        if (c < 128) prepared.bad_character[c] = static_cast<unsigned short>(m - 1 - i);
    }

    // Good suffix, by the published algorithm (strong suffix rule).
    prepared.good_suffix.assign(static_cast<std::size_t>(m), 0);
    if (m == 0) return prepared;
    const std::string& p = prepared.pattern;
    std::basic_string<int> border(static_cast<std::size_t>(m) + 1, 0);
    std::basic_string<int> shift(static_cast<std::size_t>(m) + 1, 0);
    int i = m;
    int j = m + 1;
    border[static_cast<std::size_t>(i)] = j;
    while (i > 0) {
        while (j <= m && p[static_cast<std::size_t>(i - 1)] != p[static_cast<std::size_t>(j - 1)]) {
            if (shift[static_cast<std::size_t>(j)] == 0) shift[static_cast<std::size_t>(j)] = j - i;
            j = border[static_cast<std::size_t>(j)];
        }
        --i;
        --j;
        border[static_cast<std::size_t>(i)] = j;
    }
    j = border[0];
    for (i = 0; i <= m; ++i) {
        if (shift[static_cast<std::size_t>(i)] == 0) shift[static_cast<std::size_t>(i)] = j;
        if (i == j) j = border[static_cast<std::size_t>(j)];
    }
    // good_suffix[k]: the shift after a mismatch at pattern position k.
    for (int k = 0; k < m; ++k) {
        prepared.good_suffix[static_cast<std::size_t>(k)] =
            static_cast<unsigned short>(shift[static_cast<std::size_t>(k) + 1]);
    }
    return prepared;
}

const char* UTL_bm_search(const char* text, const UTL_bm_pattern& prepared)
{
    const int m = prepared.length;
    const std::size_t n = std::strlen(text);
    if (static_cast<std::size_t>(m) > n) return nullptr;
    if (m == 0) return text;
    const char* p = prepared.pattern.data();
    std::size_t s = 0;
    while (s + static_cast<std::size_t>(m) <= n) {
        int k = m - 1;
        while (k >= 0 && p[k] == text[s + static_cast<std::size_t>(k)]) --k;
        if (k < 0) return text + s;
        const auto c = static_cast<unsigned char>(text[s + static_cast<std::size_t>(k)]);
        // The bad-character shift moves the mismatched text character under
        // its last occurrence in the pattern; codes above 127 take none.
        int bad = 0;
        if (c < 128) bad = static_cast<int>(prepared.bad_character[c]) - (m - 1 - k);
        const int good = prepared.good_suffix[static_cast<std::size_t>(k)];
        s += static_cast<std::size_t>(bad > good ? bad : good);
    }
    return nullptr;
}

bool UTL_in_application = false;
int UTL_application_calls = 0;
