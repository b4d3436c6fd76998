// Uniform sampling parameters: both ends exact, the stack for up to 25
// values and work memory beyond, released with the record; fewer than one
// interval is refused before the sampler is reached.
#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "tests/kernel/data/node_store_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class UniformParms : public NodeStore {
protected:
    // Work memory shows up as temporary blocks in the store's statistics, so the tests compare
    // this count before and after a step instead of relying on its absolute value.
    static int live_blocks()
    {
        DS_statistics_t s;
        DS_statistics(&s);
        return s.temporary_blocks;
    }
};

}  // namespace

TEST_F(UniformParms, EndsExactStackThenWorkMemory)
{
    {
        const BGE_uniform_parms one(1);
        ASSERT_EQ(one.count(), 2);
        EXPECT_EQ(one.values()[0], 0.0);
        EXPECT_EQ(one.values()[1], 1.0);
        EXPECT_FALSE(one.allocated());
    }
    // A record for n intervals holds n + 1 values, so 24 is the largest n that stays on the stack.
    const BGE_uniform_parms small(24);
    EXPECT_FALSE(small.allocated()) << "25 values fit the stack";
    const int blocks = live_blocks();
    {
        const BGE_uniform_parms many(30);
        ASSERT_EQ(many.count(), 31);
        EXPECT_TRUE(many.allocated());
        EXPECT_EQ(live_blocks(), blocks + 1);
        EXPECT_EQ(many.values()[0], 0.0);
        EXPECT_EQ(many.values()[30], 1.0);
        // The inner values may differ from k / 30 by rounding, while the two ends are compared
        // exactly.
        for (int k = 1; k < 30; ++k) EXPECT_DOUBLE_EQ(many.values()[k], k / 30.0);
    }
    EXPECT_EQ(live_blocks(), blocks) << "freed with the record";
}

TEST_F(UniformParms, FewerThanOneIntervalIsRefused)
{
    for (const int n : {0, -3}) {
        interval out{NULL_DOUBLE, NULL_DOUBLE};
        int result = -1;
        // The protected call gives false when its body returns and true when the handler runs, so
        // this tells a refusal by return value from a raised error. The result starts at -1 to
        // show that the 0 really came from the function.
        const bool unwound = ERR_protect(
            [&] {
                result = BGE__uniform_parms_interval(&out, n, nullptr, nullptr);
                return false;
            },
            [](const ERR_record&) { return true; });
        EXPECT_FALSE(unwound) << "the sampler is not reached for n = " << n;
        EXPECT_EQ(result, 0);
        ERR_record newest;
        ERR_ask_nth_error(&newest, 0);
        EXPECT_STREQ(newest.routine, "BGE__uniform_parms_interval");
        EXPECT_EQ(newest.error_class, ERR_mild_internal);
    }
    // One interval reaches the sampler, which samples it through.
    std::string stopped;
    // The call below asks for 40 intervals, thus 41 values, which is beyond the 25 of the stack.
    // The count therefore checks that work memory was released.
    const int blocks = live_blocks();
    ERR_protect(
        [&] {
            interval out{};
            BGE__uniform_parms_interval(&out, 40, nullptr, nullptr);
            return 0;
        },
        [&](const ERR_record& r) {
            // The routine and code are kept as text so that a failing assertion says what was
            // raised; an empty text means the call returned normally.
            stopped = std::string(r.routine) + " raised code " + std::to_string(r.code);
            return 1;
        });
    EXPECT_EQ(live_blocks(), blocks) << "the sampled parameters are released";
    ASSERT_EQ(stopped, "");
}
