// The relaxation module's start within a real session: thread 0's estimate
// caches are emptied by the start, and its hooks empty them again when
// temporary memory is cleared.
#include "kernel/base/err.h"
#include "kernel/data/ds.h"
#include "kernel/interface/gm_session.h"
#include "kernel/interface/gmu.h"
#include "kernel/solve/rel.h"
#include "frustrum/fru.h"

#include <gtest/gtest.h>

namespace {

TEST(RelaxationStart, SessionStartAndTemporaryClearsEmptyTheCaches)
{
    if (FRU__started()) GTEST_SKIP() << "another suite's session runs in this process";
    ERR_set_printing(0);
    // A stale entry from before the session; only its pointer is kept.
    static char stale_curve;
    const cvec stale{reinterpret_cast<node*>(&stale_curve), {0, 0, 0}, 1.0};
    REL_remember_cvec(&stale);
    ASSERT_EQ(REL_cu_est_cache_entry(0).curve, stale.curve);

    GM_session_start_options options;
    ASSERT_EQ(GM_session_start(&options), 0);
    EXPECT_EQ(REL_cu_est_cache_entry(0).curve, nullptr) << "the start empties thread 0's caches";

    REL_remember_cvec(&stale);
    node* mark = DS_temp_mark();
    DS_temp_clear(mark);
    EXPECT_EQ(REL_cu_est_cache_entry(0).curve, nullptr) << "clearing temporary memory empties them";
    EXPECT_EQ(GM_session_stop(), 0);
}

}  // namespace
