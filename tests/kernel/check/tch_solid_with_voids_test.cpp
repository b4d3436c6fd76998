// The topology check of a solid with voids: a 30 mm box holding two 5 mm
// cubic cavities (regions: the outer void, the solid, two voids), built by
// the general operators as the local-operation tests build it. Each
// cavity's back shell lies in the solid region beside the outer shell, its
// front shell in a void region of its own.
//
// The shells of the body's first shell's chain must name the body in their
// `body` link. Moving a shell between regions (a general operator) leaves
// that link null, as the body and shell operators do not: such a box is
// refused for its cavities' back shells, and passes once they name the body.
#include "kernel/check/tch.h"
#include "tests/kernel/local_ops/lop_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class SolidWithVoids : public LopFixture {
protected:
    void SetUp() override
    {
        LopFixture::SetUp();
        holder_reports().clear();
        ERR_set_report_filter(&note_holder_report);
    }
    void TearDown() override
    {
        ERR_set_report_filter(nullptr);
        LopFixture::TearDown();
    }
    static std::vector<std::string>& holder_reports()
    {
        static std::vector<std::string> list;
        return list;
    }

private:
    static int note_holder_report(int, int, const char*, const char*, const char* routine, const char* format,
                                  UTL_args)
    {
        if (std::string(format).find("but should be") != std::string::npos) holder_reports().push_back(routine);
        return 1;
    }
};

TEST_F(SolidWithVoids, TheCavitiesBackShellsMustNameTheBody)
{
    solid box = box_with_voids();
    ASSERT_NE(box.body, nullptr);
    int regions = 0;
    for (const REGION_s* r = box.body->region; r != nullptr; r = r->next) ++regions;
    ASSERT_EQ(regions, 4) << "the outer void, the solid and two cavities";
    std::vector<SHELL_s*> unnamed;
    for (SHELL_s* s = box.body->shell; s != nullptr; s = s->next)
        if (s->body != box.body) unnamed.push_back(s);
    ASSERT_EQ(unnamed.size(), 2u) << "the cavities' back shells, moved between regions";

    EXPECT_EQ(TCH_check_part(n(box.body), false, false), 1);
    EXPECT_EQ(holder_reports(), std::vector<std::string>{"TCH__body"});

    // As the body and shell operators leave it: every shell with back faces
    // names the body.
    for (SHELL_s* s : unnamed) s->body = box.body;
    holder_reports().clear();
    EXPECT_EQ(TCH_check_part(n(box.body), false, false), 0);
    EXPECT_EQ(TCH_check_part(n(box.body), true, false), 0) << "topology only";
    EXPECT_EQ(TCH_check_part(n(box.body), false, true), 0) << "with the shells' connectedness";
    EXPECT_TRUE(holder_reports().empty());
}

}  // namespace
