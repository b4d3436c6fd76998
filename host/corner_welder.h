// The welding of triangles' corners into numbered vertices that the glTF
// and the 3MF writers share: each writer says what a corner's vertex is and
// keeps its vertices, the welder numbers them and writes every corner's
// index.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "host/scene.h"
#include "host/word_hash.h"

#include <sys/mman.h>

namespace host {

// Memory for a large table or view: where it spans huge pages, it is
// offered to the system for them, so that a random reach into it seldom
// misses the address cache and its pages fault in a few at a time.
struct FreeMemory {
    void operator()(void* memory) const { std::free(memory); }
};
template <typename T>
using LargeMemory = std::unique_ptr<T[], FreeMemory>;

inline constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;

template <typename T>
LargeMemory<T> large_memory(std::size_t count)
{
    const std::size_t bytes = std::max<std::size_t>(count * sizeof(T), 1);
    if (bytes < HUGE_PAGE) {
        void* memory = std::malloc(bytes);
        if (memory == nullptr)
            throw std::bad_alloc();
        return LargeMemory<T>(static_cast<T*>(memory));
    }
    const std::size_t rounded = (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    void* memory = std::aligned_alloc(HUGE_PAGE, rounded);
    if (memory == nullptr)
        throw std::bad_alloc();
    ::madvise(memory, rounded, MADV_HUGEPAGE); // a refusal costs only speed
    return LargeMemory<T>(static_cast<T*>(memory));
}

// Welds the corners of one run of triangles at a time (a glTF primitive,
// a 3MF object): a corner whose vertex equals an earlier corner's vertex of
// the run is that vertex again, and vertices are numbered in the order
// their first corners come.
//
// `Vertices` says what a corner's vertex is and keeps the run's vertices:
// - `Key`, an array of 32-bit words: a corner's bits, or a vertex's;
// - `static Key given(const Triangle&, std::size_t corner)`: the corner's
//   bits as given (equal bits must make equal vertices);
// - `Key made(const Triangle&, std::size_t corner) const`: its vertex's
//   key, which tells vertices apart (equal keys, the same vertex);
// - `Key key_of(std::uint32_t vertex) const`: the key of a vertex kept;
// - `bool add(const Key& made, const Triangle&, std::size_t corner)`: keeps
//   a new vertex, numbered after those kept in the run; false refuses it,
//   which ends the run's welding;
// - optionally, `const void* key_address(std::uint32_t vertex) const`:
//   where the key of a vertex kept lies in memory, fetched ahead of its
//   compare.
//
// The faceter hands each face's triangles over with their corners repeated,
// each as often as triangles meet there, and the repeats come soon after one
// another (on the plate of 10,000 holes, 98 % within the last 512 corners).
// So each corner is first looked for, by the bits it was given, among the
// corners met lately: a small table that stays in the caches, each slot the
// latest corner of its hash. A corner found there is the vertex that corner
// is; only the others are made into vertices and looked up in the run's
// table of vertices, which on a large part is far larger than the caches
// and is reached about once per vertex. Equal corners make equal vertices,
// so the numbering is the one a walk of every corner through the run's
// table gives.
//
// Corners are welded a block at a time, in passes that each do one thing
// over the block: looking each corner up among the recent ones (without a
// branch on the answer, which follows no pattern a processor could guess),
// making and looking up the vertices of the corners not found (their slots
// fetched well before they are read), and writing every corner's index.
template <class Vertices>
class CornerWelder {
public:
    using Key = typename Vertices::Key;

    // Starts a run of `triangles` triangles, of about `expected` vertices
    // (the table of vertices grows past them), whose new vertices go to
    // `vertices` and whose corners' 32-bit indices (in this target's byte
    // order) to `indices`, which has room for three per triangle.
    void start(Vertices& vertices, std::size_t triangles, std::size_t expected, char* indices)
    {
        vertices_ = &vertices;
        indices_ = indices;
        count_ = 0;
        first_corner_ = corner_;
        accepted_ = true;
        vertex_slots_.start(expected);
        // The table of recent corners grows to the largest run's size (at
        // most RECENT): a small file's never takes pages it does not need.
        // A larger table serves a small run as well.
        const std::size_t recent = std::min(RECENT, std::bit_ceil(std::max<std::size_t>(3 * triangles, 16)));
        if (recent_.size() < recent)
            recent_.resize(recent);
        recent_mask_ = recent_.size() - 1;
    }

    // Welds the corners of one face's `triangles`; false when a vertex, of
    // these corners or of one before them, was refused.
    bool add_face(const std::vector<Triangle>& triangles)
    {
        const std::size_t corners = 3 * triangles.size();
        for (std::size_t first = 0; first < corners && accepted_; first += BLOCK)
            weld_block(triangles, first, std::min(BLOCK, corners - first));
        return accepted_;
    }

    // The vertices and the corners of the run so far.
    std::size_t vertices() const { return count_; }
    std::size_t index_count() const { return corner_ - first_corner_; }

private:
    // The corners met lately that a corner is looked for among: a power of
    // two, twice the distance within which nearly every repeat comes.
    static constexpr std::size_t RECENT = 2048;
    // The corners welded in a block at most.
    static constexpr std::size_t BLOCK = 1024;

    static std::uint64_t hash_of_key(const Key& key) { return hash_of_words(key); }

    static bool same(const Key& a, const Key& b)
    {
        std::uint32_t differ = 0;
        for (std::size_t k = 0; k < a.size(); ++k)
            differ |= a[k] ^ b[k];
        return differ == 0;
    }

    // An open table of the run's vertices, numbered from 1 (0: an empty
    // slot), each slot keeping beside its number the bits of its vertex's
    // hash above those that choose the slot, so that a chain is walked
    // without reading other vertices. Its memory is kept from run to run.
    class Slots {
    public:
        // Empty, with room for about `expected` numbers.
        void start(std::size_t expected)
        {
            std::size_t count = 16;
            while (count < 2 * (expected + 16))
                count *= 2;
            clear(count);
        }
        // The slot of the number whose key `same` is (given the number less
        // one), or the empty slot where it would go.
        template <typename Same>
        std::uint64_t* find(std::uint64_t hash, Same&& same)
        {
            const std::size_t mask = count_ - 1;
            const std::uint64_t wanted = tag(hash);
            for (std::size_t slot = static_cast<std::size_t>(hash) & mask;; slot = (slot + 1) & mask) {
                std::uint64_t& held = slots_[slot];
                if (held == 0 || (held >> 32 == wanted && same(static_cast<std::uint32_t>(held) - 1)))
                    return &held;
            }
        }
        void put(std::uint64_t* slot, std::uint64_t hash, std::uint32_t number) { *slot = tag(hash) << 32 | number; }
        // Where the chain of `hash` begins.
        const std::uint64_t* slot_of(std::uint64_t hash) const { return &slots_[static_cast<std::size_t>(hash) & (count_ - 1)]; }
        // True when `held` numbers fill the table half.
        bool full(std::size_t held) const { return 2 * held >= count_; }
        // Doubles the table, placing numbers 1 to `held` again, the hash of
        // each number's key (given the number less one) by `hash_of`.
        template <typename HashOf>
        void grow(std::size_t held, HashOf&& hash_of)
        {
            clear(2 * count_);
            const std::size_t mask = count_ - 1;
            for (std::size_t number = 1; number <= held; ++number) {
                const std::uint64_t hash = hash_of(static_cast<std::uint32_t>(number - 1));
                std::size_t slot = static_cast<std::size_t>(hash) & mask;
                while (slots_[slot] != 0)
                    slot = (slot + 1) & mask;
                slots_[slot] = tag(hash) << 32 | number;
            }
        }

    private:
        static std::uint64_t tag(std::uint64_t hash) { return hash >> 32; }
        void clear(std::size_t count)
        {
            if (count > capacity_) {
                slots_ = large_memory<std::uint64_t>(count);
                capacity_ = count;
            }
            std::memset(slots_.get(), 0, count * sizeof(std::uint64_t));
            count_ = count;
        }
        LargeMemory<std::uint64_t> slots_;
        std::size_t count_ = 0, capacity_ = 0;
    };

    // A corner met lately: its bits as given, and its place in the stream
    // of every corner this welder has taken (0: none; a corner before the
    // run's first is another run's, and stands for none).
    struct Recent {
        Key bits{};
        std::size_t corner = 0;
    };

    // Welds corners `first` to `first + count` of `triangles`, which are
    // the corners after corner_ in the stream of corners.
    void weld_block(const std::vector<Triangle>& triangles, std::size_t first, std::size_t count)
    {
        // Each corner looked up among the recent ones: the earlier corner it
        // repeats, or 0; the corners not found listed in order.
        std::size_t missed = 0;
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t c = first + k;
            const Key given = Vertices::given(triangles[c / 3], c % 3);
            Recent& recent = recent_[(hash_of_key(given) >> 32) & recent_mask_];
            const bool repeat = same(recent.bits, given) & (recent.corner > first_corner_);
            repeats_[k] = repeat ? recent.corner : 0;
            misses_[missed] = static_cast<std::uint32_t>(k);
            missed += repeat ? 0 : 1;
            recent.bits = given;
            recent.corner = corner_ + 1 + k;
        }
        // The corners not found made vertices, each looked up among the
        // run's vertices, its index written to its place.
        for (std::size_t m = 0; m < missed; ++m) {
            const std::size_t c = first + misses_[m];
            made_[m] = vertices_->made(triangles[c / 3], c % 3);
            hashes_[m] = hash_of_key(made_[m]);
            // Fetched now, a whole pass before it is read: the table is far
            // larger than the caches on a large part, and a block's slots
            // fit in them.
            __builtin_prefetch(vertex_slots_.slot_of(hashes_[m]));
        }
        // Where `Vertices` tells where a vertex's key lies, the key each
        // corner not found is first compared with is fetched too, all of
        // them before the first is read: the slots are fetched by now or
        // soon, and the keys, wherever they lie, come in parallel rather
        // than one lookup after another.
        if constexpr (requires(const Vertices& v) { v.key_address(std::uint32_t{}); })
            for (std::size_t m = 0; m < missed; ++m)
                if (const std::uint64_t held = *vertex_slots_.slot_of(hashes_[m]); held != 0)
                    __builtin_prefetch(vertices_->key_address(static_cast<std::uint32_t>(held) - 1));
        // The run's corners are numbered from first_corner_ + 1; the index
        // of corner c is at place c - first_corner_ - 1.
        const std::size_t place = corner_ - first_corner_;
        for (std::size_t m = 0; m < missed; ++m) {
            const std::size_t c = first + misses_[m];
            const std::uint32_t vertex = vertex_of(made_[m], hashes_[m], triangles[c / 3], c % 3);
            if (!accepted_)
                return;
            std::memcpy(indices_ + 4 * (place + misses_[m]), &vertex, 4);
        }
        // Every repeat's index is its earlier corner's (a corner not found
        // copies its own, onto itself).
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t from = repeats_[k] != 0 ? repeats_[k] - first_corner_ - 1 : place + k;
            std::memmove(indices_ + 4 * (place + k), indices_ + 4 * from, 4);
        }
        corner_ += count;
    }

    // The vertex whose key is `made` (of hash `hash`), of the corner
    // `corner` of `triangle`: an earlier vertex of the run with that key,
    // else a new one. Clears accepted_ (answering 0) when the new one is
    // refused.
    std::uint32_t vertex_of(const Key& made, std::uint64_t hash, const Triangle& triangle, std::size_t corner)
    {
        std::uint64_t* slot =
            vertex_slots_.find(hash, [&](std::uint32_t held) { return same(vertices_->key_of(held), made); });
        if (*slot != 0)
            return static_cast<std::uint32_t>(*slot) - 1;
        if (!vertices_->add(made, triangle, corner)) {
            accepted_ = false;
            return 0;
        }
        const auto vertex = static_cast<std::uint32_t>(count_++);
        vertex_slots_.put(slot, hash, vertex + 1);
        if (vertex_slots_.full(count_))
            vertex_slots_.grow(count_, [&](std::uint32_t held) { return hash_of_key(vertices_->key_of(held)); });
        return vertex;
    }

    Vertices* vertices_ = nullptr;
    char* indices_ = nullptr;      // the run's first index
    std::size_t count_ = 0;        // the run's vertices
    std::size_t corner_ = 0;       // the corners taken, by every run so far
    std::size_t first_corner_ = 0; // those taken before this run
    bool accepted_ = true;
    Slots vertex_slots_;           // the run's vertices, by their keys
    std::vector<Recent> recent_;   // by the hash of their bits as given
    std::size_t recent_mask_ = 0;  // the size of recent_ in use, less one
    // Per block: each corner's earlier corner (0: none found), the corners
    // not found, and the keys and hashes of their vertices. Each block
    // writes what it reads, so they start uncleared (a small file's block
    // never touches most of their pages).
    std::array<std::size_t, BLOCK> repeats_;
    std::array<std::uint32_t, BLOCK> misses_;
    std::array<Key, BLOCK> made_;
    std::array<std::uint64_t, BLOCK> hashes_;
};

// Vertices that are positions alone, for a CornerWelder: corners at one
// position (-0 the same as 0) share a vertex, which keeps the position
// first given it.
class PositionVertices {
public:
    using Key = std::array<std::uint32_t, 3>;

    // Empties the vertices, for about `vertices` of them.
    void start(std::size_t vertices)
    {
        positions_.clear();
        positions_.reserve(vertices);
    }

    static Key given(const Triangle& triangle, std::size_t k)
    {
        Key bits;
        std::memcpy(bits.data(), &triangle.positions[3 * k], 12);
        return bits;
    }
    Key made(const Triangle& triangle, std::size_t k) const { return key(&triangle.positions[3 * k]); }
    Key key_of(std::uint32_t vertex) const { return key(positions_[vertex].data()); }
    bool add(const Key&, const Triangle& triangle, std::size_t k)
    {
        positions_.push_back({triangle.positions[3 * k], triangle.positions[3 * k + 1], triangle.positions[3 * k + 2]});
        return true;
    }

    const std::vector<std::array<float, 3>>& positions() const { return positions_; }

private:
    // The bits of a position, -0 as 0.
    static Key key(const float* position)
    {
        Key bits;
        for (std::size_t a = 0; a < 3; ++a) {
            const float value = position[a] == 0.0f ? 0.0f : position[a];
            std::memcpy(&bits[a], &value, 4);
        }
        return bits;
    }

    std::vector<std::array<float, 3>> positions_;
};

} // namespace host
