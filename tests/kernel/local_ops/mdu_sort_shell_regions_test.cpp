// Region sorting after local operations on the fixture cube and the box
// with two voids: a closed shell moves nothing, a cavity put back into the
// solid's region gets its own region, a shell of two unconnected parts is
// split, shells of one region that share a vertex merge, and two candidate
// external regions are an error.
#include "kernel/local_ops/mdu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/check/tch.h"
#include "tests/kernel/local_ops/lop_fixture.h"

namespace {

class RegionSorting : public LopFixture {
protected:
    static std::vector<REGION_s*> regions(const BODY_s* b)
    {
        std::vector<REGION_s*> out;
        for (REGION_s* r = b->region; r != nullptr; r = r->next) out.push_back(r);
        return out;
    }
    static std::vector<SHELL_s*> shells(const REGION_s* r)
    {
        std::vector<SHELL_s*> out;
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next) out.push_back(s);
        return out;
    }
    static std::vector<SHELL_s*> all_shells(const BODY_s* b)
    {
        std::vector<SHELL_s*> out;
        for (REGION_s* r : regions(b))
            for (SHELL_s* s : shells(r)) out.push_back(s);
        return out;
    }
    static void sort(const std::vector<SHELL_s*>& given)
    {
        MDU_sort_shell_regions(given.data(), static_cast<int>(given.size()));
    }
    static int checked(const BODY_s* b) { return TCH_check_part(n(b), false, false); }

    // The front shell of the cavity whose back shell is given.
    static SHELL_s* front_of(const SHELL_s* back) { return back->face->front_shell; }

    // The solid sides of the box's two cavities: the shells of the solid
    // region after the box's own, which the fixture keeps first.
    static std::vector<SHELL_s*> cavities(const solid& box)
    {
        std::vector<SHELL_s*> out = shells(box.body->region->next);
        out.erase(out.begin());
        return out;
    }
};

TEST_F(RegionSorting, OneClosedShellMovesNothing)
{
    const std::vector<REGION_s*> before = regions(body);
    std::vector<std::vector<SHELL_s*>> shells_before;
    for (REGION_s* r : before) shells_before.push_back(shells(r));
    sort(all_shells(body));
    ASSERT_EQ(regions(body), before) << "the regions and their order stay";
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(shells(before[i]), shells_before[i]);
    EXPECT_EQ(checked(body), 0);
}

TEST_F(RegionSorting, ACavityInTheSolidsRegionGetsARegionOfItsOwnAndTheExternalRegionStaysFirst)
{
    solid box = box_with_voids();
    REGION_s* external = box.body->region;
    ASSERT_EQ(cavities(box).size(), 2u);
    REGION_s* solid_region = cavities(box)[0]->region;
    SHELL_s* cavity = front_of(cavities(box)[0]);
    REGION_s* old_region = cavity->region;
    EUL_move_shell_to_region(cavity, solid_region);
    EUL_kill_region(old_region);
    ASSERT_EQ(regions(box.body).size(), 3u);
    sort({cavity});
    EXPECT_EQ(regions(box.body).size(), 4u);
    EXPECT_NE(cavity->region, solid_region);
    EXPECT_EQ(shells(cavity->region), std::vector<SHELL_s*>{cavity}) << "the cavity alone in its region";
    EXPECT_EQ(box.body->region, external) << "the external region first";
    EXPECT_EQ(shells(solid_region).size(), 3u) << "the box's and the two cavities' solid sides";
    EXPECT_TRUE(TOP_check_body(box.body).empty()) << TOP_describe(TOP_check_body(box.body));
}

TEST_F(RegionSorting, AShellOfTwoUnconnectedPartsIsSplit)
{
    solid box = box_with_voids();
    ASSERT_EQ(cavities(box).size(), 2u);
    SHELL_s* first = cavities(box)[0];
    SHELL_s* second = cavities(box)[1];
    FACE_s* face_of_first = first->face;
    FACE_s* face_of_second = second->face;
    REGION_s* solid_region = second->region;
    EUL_merge_shells(second, first);
    ASSERT_EQ(shells(solid_region).size(), 2u);
    sort({second});
    EXPECT_EQ(shells(solid_region).size(), 3u);
    EXPECT_NE(face_of_first->shell, face_of_second->shell) << "each cavity's faces are a shell of their own again";
    EXPECT_EQ(face_of_first->shell->region, solid_region);
    EXPECT_EQ(face_of_second->shell->region, solid_region);
    EXPECT_TRUE(TOP_check_body(box.body).empty()) << TOP_describe(TOP_check_body(box.body));
}

TEST_F(RegionSorting, ShellsOfOneRegionThatShareAVertexMerge)
{
    REGION_s* external = body->region;
    SHELL_s* outside = external->shell;
    FACE_s* front_face = outside->front_face;
    EDGE_s* wire = EUL_g_make_wire_edge_vertex(vertex(7), external);
    ASSERT_NE(wire, nullptr);
    EUL_g_move_to_new_shell(0, nullptr, 1, &wire);
    ASSERT_EQ(shells(external).size(), 2u);
    // The wire edge's shell is first in the region: it is the one kept.
    sort({external->shell});
    ASSERT_EQ(shells(external).size(), 1u);
    SHELL_s* kept = external->shell;
    EXPECT_EQ(front_face->front_shell, kept) << "the cube's outside joins the wire edge's shell";
    bool found = false;
    for (EDGE_s* e = kept->edge; e != nullptr; e = e->next) found = found || e == wire;
    EXPECT_TRUE(found);
    EXPECT_TRUE(TOP_check_body(body).empty()) << TOP_describe(TOP_check_body(body));
}

struct seen_report {
    std::string format;
    std::vector<long long> integers;
};
std::vector<seen_report>& seen()
{
    static std::vector<seen_report> list;
    return list;
}
int record(int, int, const char*, const char*, const char*, const char* format, UTL_args args)
{
    seen_report r{format == nullptr ? "" : format, {}};
    for (const UTL_arg& a : args)
        if (a.kind == UTL_arg::type::integer) r.integers.push_back(a.integer);
    seen().push_back(r);
    return 1;
}

TEST_F(RegionSorting, TwoCandidateExternalRegionsAreAnError)
{
    solid box = box_with_voids();
    ASSERT_EQ(cavities(box).size(), 2u);
    SHELL_s* cavity_side = cavities(box)[0];
    // The solid side of a cavity alone in a region: outer, like the
    // external region's shell.
    EUL_move_shell_to_new_region(cavity_side);
    seen().clear();
    ERR_set_report_filter(&record);
    const int code = unwound_code([&] { sort({cavity_side}); });
    ERR_set_report_filter(nullptr);
    EXPECT_NE(code, -1) << "the error unwinds";
    const seen_report* error = nullptr;
    for (const seen_report& r : seen())
        if (r.format == "failed to set external region, $d candidates") error = &r;
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->integers, std::vector<long long>{2});
}

}  // namespace
