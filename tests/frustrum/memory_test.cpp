// Start count and memory.
#include "frustrum_fixture.h"

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

using namespace frustrum_test;

namespace {

TEST(frustrum_start, StartsAreCountedAndEachNeedsItsStop)
{
    stop_completely();
    int status = -1;
    FSTOP(&status);
    EXPECT_EQ(status, FRU_status_bad_call) << "stop while stopped";

    EXPECT_EQ(FRU_start(&status), 1);
    EXPECT_EQ(status, FRU_status_ok);
    EXPECT_EQ(FRU_start(&status), 2);
    FSTOP(&status);
    EXPECT_EQ(status, FRU_status_ok);
    FSTOP(&status);
    EXPECT_EQ(status, FRU_status_ok);
    FSTOP(&status);
    EXPECT_EQ(status, FRU_status_bad_call);
}

TEST(frustrum_memory, AllocatesOnlyWhileStarted)
{
    stop_completely();
    int size = 64;
    void* pointer = &size;
    int status = -1;
    FMALLO(&size, &pointer, &status);
    EXPECT_EQ(status, FRU_status_bad_call);
    EXPECT_EQ(pointer, nullptr);

    FRU_start(&status);
    FMALLO(&size, &pointer, &status);
    ASSERT_EQ(status, FRU_status_ok);
    ASSERT_NE(pointer, nullptr);
    std::memset(pointer, 0xAB, 64);  // the whole block is usable
    FMFREE(&size, &pointer, &status);
    EXPECT_EQ(status, FRU_status_ok);

    int zero = 0;
    FMALLO(&zero, &pointer, &status);
    EXPECT_EQ(status, pointer ? FRU_status_ok : FRU_status_no_memory);
    FMFREE(&zero, &pointer, &status);

    int negative = -8;
    FMALLO(&negative, &pointer, &status);
    EXPECT_EQ(status, FRU_status_no_memory);
    EXPECT_EQ(pointer, nullptr);

    FMALLO(&size, &pointer, &status);
    void* kept = pointer;
    stop_completely();
    FMFREE(&size, &pointer, &status);
    EXPECT_EQ(status, FRU_status_bad_call) << "free while stopped releases nothing";
    std::memset(kept, 0, 64);  // still allocated: the sanitizer would object otherwise
    FRU_start(&status);
    FMFREE(&size, &kept, &status);
    stop_completely();
}

// FMFREE is not told the size it frees by anything it relies on: a block
// freed with a wrong size, or with none, is released all the same (the leak
// check of the sanitized build sees any block left), and every block is
// usable to its last byte.
TEST(frustrum_memory, FreeingIgnoresTheSizeItIsGiven)
{
    stop_completely();
    int status = -1;
    FRU_start(&status);
    const long long before = [] {
        long long blocks = -1;
        int s = -1;
        FRU_blocks_out(&blocks, &s);
        return blocks;
    }();
    const int sizes[] = {130000, 4096, 16};
    for (int size : sizes) {
        for (int told : {1, 0, -5, 1 << 30}) {
            void* block = nullptr;
            FMALLO(&size, &block, &status);
            ASSERT_EQ(status, FRU_status_ok) << size;
            std::memset(block, 0x5A, static_cast<std::size_t>(size));
            FMFREE(&told, &block, &status);
            EXPECT_EQ(status, FRU_status_ok) << size << " freed as " << told;
        }
    }
    long long after = -1;
    FRU_blocks_out(&after, &status);
    EXPECT_EQ(after, before) << "each block given back is counted back whatever size it is freed with";
    stop_completely();
}

long long blocks_out()
{
    long long blocks = -1;
    int status = -1;
    FRU_blocks_out(&blocks, &status);
    EXPECT_EQ(status, FRU_status_ok);
    return blocks;
}

// The blocks out: each block FMALLO hands out counts until FMFREE takes it
// back, whatever its size; a refused request and a null pointer count for nothing, and a block
// given back while stopped stays out.
TEST(frustrum_memory, BlocksOutAreCountedUntilGivenBack)
{
    stop_completely();
    int status = -1;
    FRU_start(&status);
    const long long before = blocks_out();
    const int sizes[] = {16, 0, 130776, 300000};
    std::vector<void*> taken;
    for (const int size : sizes) {
        void* pointer = nullptr;
        FMALLO(&size, &pointer, &status);
        ASSERT_EQ(status, FRU_status_ok);
        taken.push_back(pointer);
        EXPECT_EQ(blocks_out(), before + static_cast<long long>(taken.size())) << size;
    }
    int negative = -1;
    void* refused = nullptr;
    FMALLO(&negative, &refused, &status);
    EXPECT_EQ(status, FRU_status_no_memory);
    void* none = nullptr;
    FMFREE(&negative, &none, &status);
    EXPECT_EQ(blocks_out(), before + 4);

    FMFREE(&sizes[0], &taken[0], &status);
    EXPECT_EQ(blocks_out(), before + 3);
    FMALLO(&sizes[0], &taken[0], &status);
    EXPECT_EQ(blocks_out(), before + 4);

    stop_completely();
    FMFREE(&sizes[1], &taken[1], &status);
    EXPECT_EQ(status, FRU_status_bad_call);
    EXPECT_EQ(blocks_out(), before + 4) << "nothing is taken back while stopped";
    FRU_start(&status);
    for (std::size_t i = 0; i < taken.size(); ++i) FMFREE(&sizes[i], &taken[i], &status);
    EXPECT_EQ(blocks_out(), before);
    stop_completely();
}

TEST(frustrum_memory, StatusOnlyEntryAnswersSuccess)
{
    int status = -1;
    FRU_status_only(&status);
    EXPECT_EQ(status, 0);
}

} // namespace

namespace {

// Blocks of the sizes the node store asks for, many of each, all out at
// once: each is usable to its last byte, 16-aligned, and overlaps no other
// (each keeps its own pattern while the others are written), and blocks are
// handed out again after all are given back.
TEST(frustrum_memory, BlocksOutAtOnceAreDisjointAndUsableToTheirLastByte)
{
    stop_completely();
    int status = -1;
    FRU_start(&status);
    const int sizes[] = {130776, 261528, 16, 0, 4 << 20};
    std::vector<std::pair<int, unsigned char*>> out;
    for (int round = 0; round < 40; ++round)
        for (int size : sizes) {
            if (size >= (1 << 20) && round % 10 != 0) continue;  // a few large blocks are enough
            void* p = nullptr;
            FMALLO(&size, &p, &status);
            ASSERT_EQ(status, FRU_status_ok) << "size " << size;
            ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u) << "size " << size;
            const auto pattern = static_cast<unsigned char>(out.size() * 7 + 1);
            std::memset(p, pattern, static_cast<std::size_t>(size));
            out.emplace_back(size, static_cast<unsigned char*>(p));
        }
    for (std::size_t k = 0; k < out.size(); ++k) {
        const auto pattern = static_cast<unsigned char>(k * 7 + 1);
        const auto [size, p] = out[k];
        for (int b = 0; b < size; b += size > 4096 ? 509 : 1)
            ASSERT_EQ(p[b], pattern) << "block " << k << " of " << size << " bytes overwritten at " << b;
        if (size > 0) {
            ASSERT_EQ(p[size - 1], pattern) << "block " << k << " of " << size << " bytes, last byte";
        }
    }
    for (auto& [size, p] : out) {
        void* given = p;
        FMFREE(&size, &given, &status);
        EXPECT_EQ(status, FRU_status_ok);
    }
    for (int size : sizes) {
        void* again = nullptr;
        FMALLO(&size, &again, &status);
        ASSERT_EQ(status, FRU_status_ok);
        std::memset(again, 0, static_cast<std::size_t>(size));
        FMFREE(&size, &again, &status);
    }
    stop_completely();
}

// Memory given back in one session leaves nothing counted out for the next,
// and the next session allocates and writes its own blocks as the first did.
TEST(frustrum_memory, ASessionAfterASessionTakesAndGivesBackItsOwnHunks)
{
    stop_completely();
    int status = -1;
    FRU_start(&status);
    int size = 130776;
    void* first = nullptr;
    FMALLO(&size, &first, &status);
    ASSERT_EQ(status, FRU_status_ok);
    FMFREE(&size, &first, &status);
    long long between = -1;
    FRU_blocks_out(&between, &status);
    stop_completely();
    FRU_start(&status);
    void* again = nullptr;
    FMALLO(&size, &again, &status);
    ASSERT_EQ(status, FRU_status_ok);
    long long during = -1;
    FRU_blocks_out(&during, &status);
    EXPECT_EQ(during, between + 1);
    std::memset(again, 0, static_cast<std::size_t>(size));
    FMFREE(&size, &again, &status);
    stop_completely();
}

} // namespace

namespace {

// A heavy session: 400 node-store hunks (about 52 MB), all out at once, in
// two sessions one after the other: each stays usable to its last byte and
// apart from the others.
TEST(frustrum_memory, ManyHunksOutAtOnceStayApartInEachSession)
{
    stop_completely();
    int status = -1;
    int size = 130776;
    constexpr int count = 400;
    for (int session = 0; session < 2; ++session) {
        FRU_start(&status);
        std::vector<unsigned char*> out;
        for (int k = 0; k < count; ++k) {
            void* p = nullptr;
            FMALLO(&size, &p, &status);
            ASSERT_EQ(status, FRU_status_ok) << "block " << k;
            std::memset(p, k % 251 + 1, static_cast<std::size_t>(size));
            out.push_back(static_cast<unsigned char*>(p));
        }
        for (int k = 0; k < count; ++k)
            for (int b : {0, size / 2, size - 1})
                ASSERT_EQ(out[k][b], k % 251 + 1) << "session " << session << ", block " << k << " byte " << b;
        for (unsigned char* p : out) {
            void* given = p;
            FMFREE(&size, &given, &status);
            EXPECT_EQ(status, FRU_status_ok);
        }
        stop_completely();
    }
}

} // namespace
