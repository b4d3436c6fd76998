// The replace data record: its initialisation clears every field a caller
// may have left set, whichever kind's parameters were in use.
#include <gtest/gtest.h>

#include <cstring>

#include "kernel/local_ops/lop.h"

namespace {

TEST(LopReplaceData, InitClearsEveryFieldAndAnswersTheRecord)
{
    replace_data rd;
    std::memset(static_cast<void*>(&rd), 0xA5, sizeof rd);
    EXPECT_EQ(LOP__init_replace_data(&rd), &rd);
    EXPECT_EQ(rd.state, 0);
    EXPECT_EQ(rd.kind, 0);
    EXPECT_EQ(rd.offset.offset_checked, 0);
    EXPECT_EQ(rd.offset.n_loops, 0);
    EXPECT_EQ(rd.offset.loops, nullptr);
    EXPECT_EQ(rd.offset.no_containment, 0);
    EXPECT_EQ(rd.offset.result_faces, nullptr);
    EXPECT_EQ(rd.draft.angle, 0.0);
    EXPECT_EQ(rd.tolerance, 0.0);
    EXPECT_EQ(rd.err_topol, nullptr);
    EXPECT_EQ(rd.stop_on_failure, 0);
    EXPECT_EQ(rd.max_failures, 0);
    EXPECT_EQ(rd.edge_pass, 0);
    EXPECT_EQ(rd.sort_regions, 0);
    EXPECT_EQ(rd.first_split_halfedge, nullptr);
}

}  // namespace
