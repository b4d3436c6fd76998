// The problems an earlier-modeller read records in a problem record that
// has no frame of its own: they must outlive the read, in the caller's
// frame, and the record must not be left naming a frame it was only lent.
#include "earlier_block.h"
#include "earlier_writer.h"
#include "receive_driver_fixture.h"

#include "kernel/data/lis.h"
#include "kernel/transfer/rec.h"

#include <string>

namespace {

using earlier_test::block_layout;
using earlier_test::block_options;
using earlier_test::earlier_file;
using receive_test::ReceiveDriver;

class EarlierProblemFrame : public ReceiveDriver {};

TEST_F(EarlierProblemFrame, ProblemsRecordedWithoutAFrameOutliveTheRead)
{
    // A block whose first surface is a pseudo rolling-ball blend: with the
    // option to skip unsupported blends its face is left without surface and
    // the conversion records problems of types 5 and 9.
    using L = block_layout;
    earlier_file f(false);
    block_options o;
    o.given[L::surface] = {{"TY", earlier_file::ints({107})},
                           {"EQ", earlier_file::reals({0.1, 0.1, 0, 0, 1, 0}, true)},
                           {"SD", earlier_file::counted({L::surface + 2, L::surface + 4})}};
    earlier_test::write_block(f, o);
    f.save("lent.dat");
    const unsigned char flags[2] = {0, 1};
    MOD_problems problems{flags, nullptr, nullptr, nullptr};
    // The caller's frame: everything the read leaves behind belongs to it.
    node* mark = DS_temp_mark();
    node* part = nullptr;
    const int result = ERR_protect([&] { return REC_part(&part, &problems, "lent.dat", 8, f.binary()); },
                                   [&](const ERR_record& r) { return -1000 - r.code; });
    ASSERT_EQ(result, REC_result_received);
    EXPECT_EQ(problems.frame, nullptr) << "the lent frame is not left on the record";
    // Read after the read's own frame is gone, and after new blocks of the
    // caller's frame took whatever storage that frame gave back (new blocks
    // are cleared, so a freed problem would now read type 0).
    for (int k = 0; k < 256; ++k) DS_alloc(static_cast<int>(sizeof(MOD_problem)), 2, nullptr);
    ASSERT_NE(problems.first, nullptr);
    ASSERT_NE(problems.second, nullptr);
    EXPECT_EQ(problems.first->type, 5);
    EXPECT_EQ(problems.second->type, 9);
    int first_chain = 0;
    for (MOD_problem* p = problems.first; p != nullptr; p = p->next) ++first_chain;
    EXPECT_GE(first_chain, 1);
    DS_temp_clear(mark);
}

}  // namespace
