// Spoke blends of a blended vertex: the request a spoke carries, and the
// removal of spokes from a face however many of them the nested fix left.
#include <gtest/gtest.h>

#include "kernel/blend/ble.h"
#include "kernel/data/ds.h"
#include "kernel/model/eul.h"
#include "kernel/model/top.h"
#include "tests/kernel/blend/blend_fixture.h"
#include "tests/kernel/local_ops/lop_fixture.h"

namespace {

class SpokeRequest : public BlendCube {};

TEST_F(SpokeRequest, VariableRadiusBecomesExactRollingBallOfZeroTolerance)
{
    ATTRIBUTE_s* a = ASS_make_attrib(BLE_blend_attdef());
    const double reals[8] = {0.2, 0.2, 0.2, 0.2, 1e-4, 0, 1, 1};
    const int integers[5] = {BLE_var_rad, 1, 1, 0, 0};
    ASS_set_field(a, 0, 8, reals);
    ASS_set_field(a, 1, 5, integers);
    ASSERT_EQ(ASS_attach_attrib(reinterpret_cast<node*>(edges[0]), a), 1);

    BLE_parameters p{};
    ASSERT_TRUE(BLE__spoke_parameters(&p, edges[0]->halfedge));
    EXPECT_EQ(p.type, BLE_exact_rb);
    EXPECT_EQ(p.tolerance, 0.0);
    for (double r : p.ranges) EXPECT_DOUBLE_EQ(r, 0.2);
}

TEST_F(SpokeRequest, EdgeWithoutRequestGivesNone)
{
    BLE_parameters p{};
    EXPECT_FALSE(BLE__spoke_parameters(&p, edges[1]->halfedge));
}

class SpokeRemoval : public LopFixture {
protected:
    // A square face cut by four spokes from a centre vertex: the spur at
    // S first, then one from each other corner. Answers the tag of one
    // halfedge of each spoke, in the order made.
    std::vector<int> add_spokes(HALFEDGE_s* S)
    {
        std::vector<int> tags;
        VERTEX_s* centre = EUL_make_edge_vertex(S);
        HALFEDGE_s* spur = S->forward;
        tags.push_back(DS_tag_of_node(spur->other));
        HALFEDGE_s* C = spur->forward->forward->forward;  // two corners on
        for (int i = 0; i < 3; ++i) {
            HALFEDGE_s* to_centre = nullptr;
            for (HALFEDGE_s* h = C->forward; h != C; h = h->forward)
                if (h->vertex == centre) to_centre = h;
            EXPECT_NE(to_centre, nullptr);
            HALFEDGE_s* spoke = EUL_make_edge_face(C, to_centre);
            tags.push_back(DS_tag_of_node(spoke));
            C = spoke->forward->forward;
            if (C->vertex == centre) C = C->forward;
        }
        return tags;
    }
};

TEST_F(SpokeRemoval, EverySpokeGoesAndTheLoopComesBack)
{
    for (const int erased : {-1, 1, 2}) {
        SCOPED_TRACE(::testing::Message() << "spoke erased beforehand: " << erased);
        solid s = flat_pillow({{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}});
        HALFEDGE_s* S = s.faces[0]->loop->halfedge;
        const std::vector<HALFEDGE_s*> before = {S, S->forward, S->forward->forward, S->forward->forward->forward};
        std::vector<int> tags = add_spokes(S);
        ASSERT_EQ(tags.size(), 4u);
        for (int t : tags) ASSERT_NE(t, 0);
        ASSERT_EQ(faces_of(s.body).size(), 5u);
        if (erased >= 0) EUL_kill_edge_face(reinterpret_cast<HALFEDGE_s*>(DS_node_of_tag(tags[erased])));
        BLE__remove_spokes(tags.data(), static_cast<int>(tags.size()));
        EXPECT_TRUE(TOP_check_body(s.body).empty()) << TOP_describe(TOP_check_body(s.body));
        EXPECT_EQ(faces_of(s.body).size(), 2u);
        int n_edges = 0, n_vertices = 0;
        for (const EDGE_s* e = s.body->edge; e != nullptr; e = e->next) ++n_edges;
        for (const VERTEX_s* v = s.body->vertex; v != nullptr; v = v->next) ++n_vertices;
        EXPECT_EQ(n_edges, 4);
        EXPECT_EQ(n_vertices, 4);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(before[k]->forward, before[(k + 1) % 4]);
        EXPECT_EQ(before[0]->loop, before[2]->loop);
    }
}

}  // namespace
