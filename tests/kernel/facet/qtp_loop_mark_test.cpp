// The loop-heritage mark of imprinting: what a loop reads after being
// marked, after the mark is taken off, after the frame that held the mark
// is cleared, and when marks pile up on one loop.
#include "tests/kernel/data/node_store_fixture.h"

#include "kernel/facet/qtp.h"
#include "kernel/geometry/qtp.h"

#include <cstring>

namespace {

// Uses the heritage enquiry to observe marks on fresh loops: it reads 0 while at least one mark
// hangs on the loop and 1 when none does. Marks stack, so each removal takes off one, and clearing
// a temporary frame drops the marks made inside it. The last case checks that a bad target fails
// with a severe error and leaves the real loop unmarked.
class LoopHeritageMark : public NodeStore {
protected:
    LOOP_s* new_loop() { return reinterpret_cast<LOOP_s*>(permanent(LOOP_nt)); }
};

TEST_F(LoopHeritageMark, MarkingMakesALoopNewAndTakingTheMarkOffMakesItOldAgain)
{
    LOOP_s* loop = new_loop();
    EXPECT_EQ(QTP_enquire_loop_heritage(loop), 1) << "a loop never marked is old";
    QTP_mark_loop_new(loop);
    EXPECT_EQ(QTP_enquire_loop_heritage(loop), 0);
    QTP_mark_loop_part_old(loop);
    EXPECT_EQ(QTP_enquire_loop_heritage(loop), 1);
    QTP_mark_loop_part_old(loop);
    EXPECT_EQ(QTP_enquire_loop_heritage(loop), 1) << "taking the mark off an unmarked loop changes nothing";

    LOOP_s* other = new_loop();
    QTP_mark_loop_new(other);
    EXPECT_EQ(QTP_enquire_loop_heritage(loop), 1) << "a mark belongs to one loop only";
}

TEST_F(LoopHeritageMark, ASecondMarkGoesInFrontAndOneRemovalTakesOnlyTheNewer)
{
    LOOP_s* loop = new_loop();
    QTP_mark_loop_new(loop);
    QTP_mark_loop_new(loop);
    EXPECT_EQ(QTP_enquire_loop_heritage(loop), 0);
    QTP_mark_loop_part_old(loop);
    EXPECT_EQ(QTP_enquire_loop_heritage(loop), 0) << "the older mark is still there";
    QTP_mark_loop_part_old(loop);
    EXPECT_EQ(QTP_enquire_loop_heritage(loop), 1);
}

TEST_F(LoopHeritageMark, ClearingTheFrameOfTheMarkMakesTheLoopOld)
{
    LOOP_s* loop = new_loop();
    // The frame opens after the loop is made and before it is marked, so the clear discards the
    // mark and leaves the loop usable.
    node* mark = DS_temp_mark();
    QTP_mark_loop_new(loop);
    EXPECT_EQ(QTP_enquire_loop_heritage(loop), 0);
    DS_temp_clear(mark);
    EXPECT_EQ(QTP_enquire_loop_heritage(loop), 1) << "the cleared block is off the loop's chain";
    QTP_mark_loop_part_old(loop);
    EXPECT_EQ(QTP_enquire_loop_heritage(loop), 1);
}

TEST_F(LoopHeritageMark, AMarkReadsZeroEvenInReusedWorkspace)
{
    LOOP_s* loop = new_loop();
    // Dirties and frees small blocks first, so that the mark may land on used memory instead of
    // passing by luck on zeroed memory.
    for (int k = 0; k < 4; ++k) {
        void* used = DS_alloc(4, 2, nullptr);
        std::memset(used, 0xff, 4);  // a heritage of -1 if it were read uncleared
        DS_free(used);
    }
    QTP_mark_loop_new(loop);
    EXPECT_EQ(QTP_enquire_loop_heritage(loop), 0);
}

TEST_F(LoopHeritageMark, ANullLoopOrAnEphemeralBlockUnwindsAsASevereError)
{
    void* block = DS_alloc(8, 2, nullptr);
    LOOP_s* loop = new_loop();
    // The second bad target is thus a live ephemeral block; the final enquiry also shows that such
    // an attachment does not count as a mark.
    DS_attach_ephemeral(loop, block, 17);
    LOOP_s* const bad[] = {nullptr, static_cast<LOOP_s*>(block)};
    for (LOOP_s* target : bad) {
        const int error_class = ERR_protect(
            [&] {
                QTP_mark_loop_new(target);
                return 0;
            },
            [](const ERR_record& r) { return r.error_class; });
        EXPECT_EQ(error_class, ERR_severe);
    }
    EXPECT_EQ(QTP_enquire_loop_heritage(loop), 1) << "nothing was attached to the real loop";
}

}  // namespace
