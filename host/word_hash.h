// `hash_of_words`: the hash of a key held as 32-bit words. The corner
// welder (host/corner_welder.h) hashes by it the keys by which the writers
// weld the corners of triangles (positions, normals or both).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace host {

// The hash of a key's 32-bit words, for an open table of a power of two
// slots (its low bits) or a table chosen by its high half. The words are
// multiplied each by a constant of its own, at once rather than one after
// another, then mixed: a key's hash is the first thing its lookup waits for.
template <std::size_t N>
std::uint64_t hash_of_words(const std::array<std::uint32_t, N>& words)
{
    constexpr std::uint64_t factors[] = {0x9E3779B97F4A7C15u, 0xC2B2AE3D27D4EB4Fu, 0x165667B19E3779F9u,
                                         0xD6E8FEB86659FD93u, 0xFF51AFD7ED558CCDu, 0xC4CEB9FE1A85EC53u};
    static_assert(N <= std::size(factors), "a key of more words needs more factors");
    std::uint64_t hash = 0;
    for (std::size_t k = 0; k < N; ++k)
        hash += words[k] * factors[k];
    hash ^= hash >> 29;
    hash *= 0xBF58476D1CE4E5B9u;
    return hash ^ (hash >> 32);
}

} // namespace host
