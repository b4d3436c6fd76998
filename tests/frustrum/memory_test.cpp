// Start count and memory.
#include "frustrum_fixture.h"

#include <algorithm>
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

// A block given back is kept and handed out again for a request of the same
// size, whatever size FMFREE is told; other sizes get blocks of their own.
// Every block is usable to its last byte.
TEST(frustrum_memory, GivenBackBlocksAreHandedOutAgainForTheSameSize)
{
    stop_completely();
    int status = -1;
    FRU_start(&status);
    int size = 130000, other = 4096, wrong = 1;
    void* first = nullptr;
    FMALLO(&size, &first, &status);
    ASSERT_EQ(status, FRU_status_ok);
    std::memset(first, 0x5A, static_cast<std::size_t>(size));
    FMFREE(&wrong, &first, &status);
    EXPECT_EQ(status, FRU_status_ok);

    void* small = nullptr;
    FMALLO(&other, &small, &status);
    EXPECT_NE(small, first) << "a block of another size is not handed out";
    std::memset(small, 0, static_cast<std::size_t>(other));
    void* again = nullptr;
    FMALLO(&size, &again, &status);
    EXPECT_EQ(again, first);
    std::memset(again, 0, static_cast<std::size_t>(size));
    FMFREE(&size, &again, &status);
    FMFREE(&other, &small, &status);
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
// back, whatever its size and whether it is cut from a slab, kept or of its
// own; a refused request and a null pointer count for nothing, and a block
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
    FMALLO(&sizes[0], &taken[0], &status);  // the kept block again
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

// Blocks of the sizes the node store asks for, many more than one slab's
// worth of each, all out at once: each is usable to its last byte and
// overlaps no other (each keeps its own pattern while the others are
// written), and they are handed out again after being given back.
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

// A node-store hunk given back in one session is handed out again in the
// next: an import after an import lands on memory the process already holds.
TEST(frustrum_memory, HunksGivenBackAreHandedOutAgainInTheNextSession)
{
    stop_completely();
    int status = -1;
    FRU_start(&status);
    int size = 130776;
    void* first = nullptr;
    FMALLO(&size, &first, &status);
    ASSERT_EQ(status, FRU_status_ok);
    FMFREE(&size, &first, &status);
    stop_completely();
    FRU_start(&status);
    void* again = nullptr;
    FMALLO(&size, &again, &status);
    ASSERT_EQ(status, FRU_status_ok);
    EXPECT_EQ(again, first);
    std::memset(again, 0, static_cast<std::size_t>(size));
    FMFREE(&size, &again, &status);
    stop_completely();
}

} // namespace

namespace {

// A heavy session: node-store hunks well past what the largest slab holds
// (about 52 MB), all out at once. Slabs grow as they are cut, so the blocks
// span slabs of every size: each stays usable to its last byte and apart
// from the others, and the next session takes them again.
TEST(frustrum_memory, HunksPastTheLargestSlabStayApartAndAreReusedNextSession)
{
    stop_completely();
    int status = -1;
    int size = 130776;
    constexpr int count = 400;
    std::vector<unsigned char*> first_session;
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
        if (session == 1) {
            EXPECT_NE(std::find(first_session.begin(), first_session.end(), out.front()), first_session.end())
                << "the next session lands on memory the process holds";
        }
        for (unsigned char* p : out) {
            void* given = p;
            FMFREE(&size, &given, &status);
            EXPECT_EQ(status, FRU_status_ok);
        }
        first_session = out;
        stop_completely();
    }
}

} // namespace
