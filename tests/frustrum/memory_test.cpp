// Start count and memory.
#include "frustrum_fixture.h"

#include <cstring>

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

TEST(frustrum_memory, StatusOnlyEntryAnswersSuccess)
{
    int status = -1;
    FRU_status_only(&status);
    EXPECT_EQ(status, 0);
}

} // namespace
