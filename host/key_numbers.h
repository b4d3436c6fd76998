// Numbering of float keys (positions, normals, both) in the order they are
// first met, for the writers that weld the corners of triangles.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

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

// Numbers keys of `N` floats in the order they are first added: an open
// hash table sized for the keys expected. Keys are equal when their floats
// are (-0 equals 0), and a number keeps the key first given it.
template <std::size_t N>
class KeyNumbers {
public:
    using Key = std::array<float, N>;

    // Empties the table for at most `keys` keys.
    void start(std::size_t keys)
    {
        keys_.clear();
        keys_.reserve(keys);
        std::size_t slots = 16;
        while (slots < 2 * keys) // kept under half full
            slots *= 2;
        slots_.assign(slots, 0);
        limit_ = slots / 2;
    }

    // The number of `key`, from 0; `added` tells whether it is new.
    std::uint32_t number(const Key& key, bool& added)
    {
        std::array<std::uint32_t, N> bits;
        for (std::size_t k = 0; k < N; ++k) {
            const float value = key[k] == 0.0f ? 0.0f : key[k]; // -0 hashes as 0
            std::memcpy(&bits[k], &value, 4);
        }
        const std::uint64_t hash = hash_of_words(bits);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = static_cast<std::size_t>(hash) & mask;; slot = (slot + 1) & mask) {
            const std::uint32_t held = slots_[slot];
            if (held == 0) {
                if (keys_.size() == limit_) { // more keys than started for: grow
                    grow();
                    return number(key, added);
                }
                keys_.push_back(key);
                slots_[slot] = static_cast<std::uint32_t>(keys_.size());
                added = true;
                return held_number(slots_[slot]);
            }
            if (keys_[held - 1] == key) {
                added = false;
                return held_number(held);
            }
        }
    }

    const std::vector<Key>& keys() const { return keys_; }

private:
    static std::uint32_t held_number(std::uint32_t held) { return held - 1; }

    void grow()
    {
        std::vector<Key> keys = std::move(keys_);
        start(2 * keys.size() + 16);
        bool added = false;
        for (const Key& key : keys)
            number(key, added);
    }

    std::vector<Key> keys_;
    std::vector<std::uint32_t> slots_; // key number + 1; 0: empty
    std::size_t limit_ = 0;            // keys held before the table grows
};

} // namespace host
