// The scratch array: items in the frame up to its stack count, a zeroed
// block of work memory past it, and a capacity the work memory cannot give
// refused as DS_alloc refuses its size, before anything is written.

#include "tests/kernel/data/node_store_fixture.h"

#include <climits>

namespace {

using ScratchArrays = NodeStore;

struct three_doubles {
    double x, y, z;
};

TEST_F(ScratchArrays, small_capacities_stay_in_the_frame_and_larger_ones_take_a_block)
{
    node* mark = DS_temp_mark();
    {
        DS_scratch_array<int, 8> in_frame(8);
        for (int i = 0; i < 8; ++i) in_frame.add(i);
        EXPECT_EQ(in_frame.size(), 8);
        EXPECT_EQ(in_frame.data()[7], 7);
        DS_scratch_array<int, 8> empty(0);
        EXPECT_EQ(empty.size(), 0);

        DS_scratch_array<three_doubles, 4> in_block(1000);
        EXPECT_TRUE(DS_validate(in_block.data(), ANY_BLOCK_cl));
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(in_block.data()[i].z, 0.0) << "a zeroed block";
        for (int i = 0; i < 1000; ++i) in_block.add({double(i), 0, 0});
        EXPECT_EQ(in_block.size(), 1000);
        EXPECT_EQ(in_block.data()[999].x, 999.0);
    }
    EXPECT_TRUE(DS__tm_check());
    DS_temp_clear(mark);
}

// A negative capacity took the frame's few items, and the caller went on to
// write as many as it had asked for past them; a capacity whose bytes
// passed 2^31 wrapped in int, to a negative size or to a small block
// written far past. Each is now refused before any item is written.
TEST_F(ScratchArrays, a_negative_or_oversized_capacity_is_refused_before_anything_is_written)
{
    struct Case {
        const char* what;
        long long capacity;
        int error_class;
        int code;
    } const cases[] = {
        {"a negative capacity is too small (severe)", -1, ERR_severe, 0},
        {"a capacity wrapped negative (INT_MAX + 2 in int) is too small", INT_MIN + 1, ERR_severe, 0},
        {"a large negative capacity is too small", -(1LL << 40), ERR_severe, 0},
        // 24 bytes each: 2^29 + 1 of them wrapped to a block of 24 bytes.
        {"a capacity whose bytes wrap to 24 is too large", (1LL << 29) + 1, ERR_exception, DS_code_too_large},
        // 200,000,000 of them wrapped to about 505 MB.
        {"200,000,000 items of 24 bytes are too large", 200000000, ERR_exception, DS_code_too_large},
        {"one item past the largest allocation is too large", DS_max_allocation_bytes / 24 + 1, ERR_exception,
         DS_code_too_large},
        {"INT_MAX items are too large", INT_MAX, ERR_exception, DS_code_too_large},
        {"2^40 items are too large", 1LL << 40, ERR_exception, DS_code_too_large},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        node* mark = DS_temp_mark();
        bool written = false;
        const ERR_record failure = ERR_protect(
            [&] {
                DS_scratch_array<three_doubles, 4> items(c.capacity);
                // Reached only when the capacity was taken: the first and
                // the last of the items asked for, as a caller writes them.
                items.data()[0] = {1, 2, 3};
                if (c.capacity > 0) items.data()[c.capacity - 1] = {1, 2, 3};
                written = true;
                return ERR_record{};
            },
            [](const ERR_record& r) { return r; });
        EXPECT_FALSE(written);
        EXPECT_EQ(failure.error_class, c.error_class);
        EXPECT_EQ(failure.code, c.code);
        EXPECT_STREQ(failure.routine, "DS_alloc");
        EXPECT_TRUE(DS__tm_check());
        DS_temp_clear(mark);
    }
    // A capacity of a megabyte of items of one byte is given.
    node* mark = DS_temp_mark();
    {
        DS_scratch_array<unsigned char, 16> bytes(1 << 20);
        bytes.data()[(1 << 20) - 1] = 7;
        EXPECT_TRUE(DS_validate(bytes.data(), ANY_BLOCK_cl));
    }
    DS_temp_clear(mark);
    EXPECT_TRUE(DS_check(2));
}

}  // namespace
