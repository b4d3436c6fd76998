// The class of a plane face's loop whose edges are not all lines (an edge
// on a B-curve, a ring on a closed B-curve or an ellipse): on received
// solids it must be the class the general road through the loop data
// finds, outer loops and holes alike.
#include "kernel/geometry/qtp.h"
#include "kernel/interface/gm_session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

class PlaneLoopClass : public ::testing::Test {
protected:
    void SetUp() override
    {
        GM_session_start_options options;
        ASSERT_EQ(GM_session_start(&options), 0);
        ERR_set_printing(std::getenv("SHOW") ? 1 : 0);
    }
    void TearDown() override { EXPECT_EQ(GM_session_stop(), 0); }

    // The loops of the plane faces of the first part of the file.
    static std::vector<LOOP_s*> plane_loops(const char* file)
    {
        std::vector<LOOP_s*> loops;
        const std::string key = std::string(GRAVOLITH_TEST_DATA) + "/transfer/" + file;
        int n_parts = 0;
        int* tags = nullptr;
        if (GM_PART_receive(key.c_str(), GM_PART_receive_options{}, &n_parts, &tags) != 0 || n_parts < 1)
            return loops;
        auto* body = reinterpret_cast<BODY_s*>(DS_node_of_tag(tags[0]));
        std::free(tags);
        for (REGION_s* r = body->region; r != nullptr; r = r->next)
            for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
                for (FACE_s* f = s->face; f != nullptr; f = f->next)
                    if (f->surface != nullptr && DS_node_type(f->surface) == PLANE_nt)
                        for (LOOP_s* l = f->loop; l != nullptr; l = l->next) loops.push_back(l);
        return loops;
    }
};

TEST_F(PlaneLoopClass, LoopsWithCurvedEdgesGetTheClassOfTheGeneralRoad)
{
    for (const char* file : {"bspline_solid.xmt_txt", "elliptic_prism.xmt_txt", "oblique_elliptic_prism.xmt_txt",
                             "d_prism.xmt_txt", "half_disc_prism.xmt_txt", "pipe_tee.xmt_txt"}) {
        SCOPED_TRACE(file);
        const std::vector<LOOP_s*> loops = plane_loops(file);
        EXPECT_FALSE(loops.empty());
        for (LOOP_s* loop : loops) {
            // The special cases first: the general road leaves the loop's
            // parameter box behind, which the plane's special case reads.
            const int special = QTP__compute_loop_type(loop);
            const int general = QTP__general_loop_type(loop);
            EXPECT_NE(general, QTP_loop_error);
            EXPECT_EQ(special, general) << "a loop of " << file;
        }
    }
}

}  // namespace
