// Vertex types where a blend ends beside a tangent edge, on an imported
// L-shaped step whose inner edge is filleted (tests/data/transfer/
// filleted_step.xmt_txt, metres): at the end cap, the cap's edge along the
// floor meets the fillet's tangent edge and the cap's arc round the
// fillet. Blending the floor edge and the arc with equal ranges passes;
// unequal ranges are refused against the arc's edge. And the circular
// edges of an imported cylinder, which have no vertex.
#include "kernel/blend/ble.h"
#include "tests/kernel/blend/blend_fixture.h"

#include "kernel/base/null_values.h"
#include "kernel/data/lis.h"
#include "kernel/interface/gm_session.h"
#include "kernel/model/ass.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

class FilletedStep : public ::testing::Test {
protected:
    void SetUp() override
    {
        GM_session_start_options options;
        ASSERT_EQ(GM_session_start(&options), 0);
        ERR_set_printing(std::getenv("SHOW") ? 1 : 0);
        const std::string key = GRAVOLITH_TEST_DATA "/transfer/filleted_step.xmt_txt";
        int n_parts = 0;
        int* tags = nullptr;
        ASSERT_EQ(GM_PART_receive(key.c_str(), GM_PART_receive_options{}, &n_parts, &tags), 0);
        std::free(tags);
        for (int t = 1; t <= DS_highest_tag(); ++t) {
            node* n = DS_node_of_tag(t);
            if (n != nullptr && DS_node_type(n) == EDGE_nt) edges.push_back(reinterpret_cast<EDGE_s*>(n));
        }
        // At the cap x = 0: the floor edge runs into the fillet's start.
        floor_edge = halfedge_from_to({0, 0.06, 0.02}, {0, 0.035, 0.02});
        arc = halfedge_from_to({0, 0.035, 0.02}, {0, 0.03, 0.025});
        ASSERT_NE(floor_edge, nullptr);
        ASSERT_NE(arc, nullptr);
        BLE_reset_error_list();
    }
    void TearDown() override { EXPECT_EQ(GM_session_stop(), 0); }

    static bool at(const VERTEX_s* v, vector p)
    {
        if (v == nullptr) return false;
        const vector d = v->point->pvec - p;
        return dot(d, d) < 1e-16;
    }
    HALFEDGE_s* halfedge_from_to(vector from, vector to) const
    {
        for (EDGE_s* e : edges)
            for (HALFEDGE_s* h : {e->halfedge, e->halfedge->other})
                if (at(h->vertex, to) && at(h->other->vertex, from)) return h;
        return nullptr;
    }
    static void write_rolling_ball(EDGE_s* edge, double range)
    {
        ASSERT_NO_FATAL_FAILURE(write_blend_request(edge, BLE_exact_rb, range));
    }
    static std::vector<BLE_error_entry> recorded() { return error_entries(); }

    std::vector<EDGE_s*> edges;
    HALFEDGE_s* floor_edge = nullptr;  // ends where the fillet starts
    HALFEDGE_s* arc = nullptr;         // the cap's arc round the fillet
};

TEST_F(FilletedStep, TheNeighboursRoundTheVertex)
{
    HALFEDGE_s* H1 = BLE_he_across_next(floor_edge);
    HALFEDGE_s* H2 = BLE_he_across_next_twice(floor_edge);
    EXPECT_EQ(BLE_get_he_convexity(H1, false), BLE_tangent) << "H1: the fillet's edge along the floor";
    EXPECT_EQ(H2->edge, arc->edge);
}

TEST_F(FilletedStep, EqualBlendsAcrossTheTangentEdgeCarryOn)
{
    ASSERT_NO_FATAL_FAILURE(write_rolling_ball(floor_edge->edge, 0.001));
    ASSERT_NO_FATAL_FAILURE(write_rolling_ball(arc->edge, 0.001));
    BLE_parameters p{};
    ASSERT_EQ(BLE_he_blend_parameters(&p, floor_edge), BLE_fp_ok);
    int type = 0;
    EXPECT_EQ(BLE__get_vx_type(&type, floor_edge, false), BLE_vxe_ok);
    EXPECT_EQ(type, 19) << "H1 tangent at the vertex, H2 blended";
    EXPECT_EQ(check_blend_end_vertex(floor_edge, &p), 1);
    EXPECT_TRUE(recorded().empty());
}

TEST_F(FilletedStep, UnequalBlendsAcrossTheTangentEdgeAreRefusedAgainstTheOtherBlend)
{
    ASSERT_NO_FATAL_FAILURE(write_rolling_ball(floor_edge->edge, 0.001));
    ASSERT_NO_FATAL_FAILURE(write_rolling_ball(arc->edge, 0.002));
    BLE_parameters p{};
    ASSERT_EQ(BLE_he_blend_parameters(&p, floor_edge), BLE_fp_ok);
    int type = 0;
    EXPECT_EQ(BLE__get_vx_type(&type, floor_edge, false), BLE_vxe_ip);
    EXPECT_EQ(type, 19);
    EXPECT_EQ(check_blend_end_vertex(floor_edge, &p), 2);
    const std::vector<BLE_error_entry> codes = recorded();
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0].code, BLE_err_range);
    EXPECT_EQ(codes[0].entity, reinterpret_cast<node*>(arc->edge));
}

TEST(VertexTypeWithoutVertex, ABlendedCircleEdgeOfACylinderClosesOnItself)
{
    ASSERT_NO_FATAL_FAILURE(start_session_with_cylinder());
    int circles = 0;
    for (int t = 1; t <= DS_highest_tag(); ++t) {
        node* n = DS_node_of_tag(t);
        if (n == nullptr || DS_node_type(n) != EDGE_nt) continue;
        auto* edge = reinterpret_cast<EDGE_s*>(n);
        ASSERT_EQ(edge->halfedge->vertex, nullptr);
        ASSERT_NO_FATAL_FAILURE(write_blend_request(edge, BLE_exact_rb, 0.001));
        int type = 0;
        EXPECT_EQ(BLE__get_vx_type(&type, edge->halfedge, false), BLE_vxe_ok);
        EXPECT_EQ(type, 22);
        ++circles;
    }
    EXPECT_EQ(circles, 2);
    EXPECT_EQ(GM_session_stop(), 0);
}

}  // namespace
