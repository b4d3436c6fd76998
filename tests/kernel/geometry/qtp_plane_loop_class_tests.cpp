// The class of a plane face's loop whose edges are not all lines (an edge
// on a B-curve, a ring on a closed B-curve, an ellipse or a circle) on
// received solids: every plane face of these solids has one loop, its
// outer boundary, so each loop is an outer loop (P) and becomes a hole (N)
// when its face is turned over, whichever road classes it.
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

// Each loop is classed three times: by the special cases (on the received
// face the loop has no parameter box yet: a ring on a conic is classed by
// its axes, any other loop with a curved edge goes on to the loop data), by
// the general road through the loop data, and by the special cases again
// once the general road has left the loop's parameter box behind (the
// plane's corner on that box, where two lines meet at it). With the face
// turned over (its sense against the plane's) every road must answer a
// hole.
TEST_F(PlaneLoopClass, LoopsWithCurvedEdgesAreOuterLoopsByEveryRoad)
{
    struct row {
        const char* file;
        std::vector<int> expected;  // the class of each plane loop, in face order
    };
    const int P = QTP_loop_simple_positive;
    for (const row& r : {row{"bspline_solid.xmt_txt", {P, P, P, P, P}}, row{"elliptic_prism.xmt_txt", {P, P}},
                         row{"oblique_elliptic_prism.xmt_txt", {P, P}}, row{"d_prism.xmt_txt", {P, P}},
                         row{"half_disc_prism.xmt_txt", {P, P, P}}, row{"pipe_tee.xmt_txt", {P, P, P}}}) {
        SCOPED_TRACE(r.file);
        const std::vector<LOOP_s*> loops = plane_loops(r.file);
        ASSERT_EQ(loops.size(), r.expected.size());
        for (std::size_t i = 0; i < loops.size(); ++i) {
            SCOPED_TRACE("loop " + std::to_string(i));
            LOOP_s* loop = loops[i];
            FACE_s* face = loop->face;
            const char received_sense = face->sense;
            for (const bool turned : {false, true}) {
                SCOPED_TRACE(turned ? "the face turned over" : "the face as received");
                face->sense = turned ? (received_sense == '+' ? '-' : '+') : received_sense;
                const int expected =
                    turned ? (r.expected[i] == P ? QTP_loop_simple_negative : P) : r.expected[i];
                EXPECT_EQ(QTP__compute_loop_type(loop), expected) << "the special cases first";
                EXPECT_EQ(QTP__general_loop_type(loop), expected) << "by the loop data";
                EXPECT_EQ(QTP__compute_loop_type(loop), expected) << "the special cases after the loop data";
            }
            face->sense = received_sense;
        }
    }
}

}  // namespace
