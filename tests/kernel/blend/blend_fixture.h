// A session with an imported cube of 10 mm (tests/data/transfer/cube.xmt_txt):
// six faces on planes, twelve exact edges on lines, eight vertices, every
// edge convex. The blend code is reached by no import; its tests work on
// this cube's edges and halfedges, changing its geometry where a case
// needs another surface.
#pragma once

#include "kernel/blend/ble.h"
#include "kernel/data/ds.h"
#include "kernel/interface/gm_session.h"
#include "kernel/model/ass.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

// Starts a session and receives the fixture cylinder (radius 5 mm, its two
// circular edges without vertices). Call under ASSERT_NO_FATAL_FAILURE.
inline void start_session_with_cylinder()
{
    GM_session_start_options options;
    ASSERT_EQ(GM_session_start(&options), 0);
    ERR_set_printing(std::getenv("SHOW") ? 1 : 0);
    const std::string key = std::string(GRAVOLITH_TEST_DATA) + "/transfer/cylinder.xmt_txt";
    int n_parts = 0;
    int* tags = nullptr;
    ASSERT_EQ(GM_PART_receive(key.c_str(), GM_PART_receive_options{}, &n_parts, &tags), 0);
    std::free(tags);
}

// The edge of lowest tag in the store, or null.
inline EDGE_s* first_edge_in_store()
{
    for (int t = 1; t <= DS_highest_tag(); ++t) {
        node* n = DS_node_of_tag(t);
        if (n != nullptr && DS_node_type(n) == EDGE_nt) return reinterpret_cast<EDGE_s*>(n);
    }
    return nullptr;
}

class BlendCube : public ::testing::Test {
protected:
    void SetUp() override
    {
        GM_session_start_options options;
        ASSERT_EQ(GM_session_start(&options), 0);
        ERR_set_printing(std::getenv("SHOW") ? 1 : 0);
        const std::string key = std::string(GRAVOLITH_TEST_DATA) + "/transfer/cube.xmt_txt";
        int n_parts = 0;
        int* tags = nullptr;
        ASSERT_EQ(GM_PART_receive(key.c_str(), GM_PART_receive_options{}, &n_parts, &tags), 0);
        ASSERT_GE(n_parts, 1);
        body = DS_node_of_tag(tags[0]);
        std::free(tags);
        ASSERT_EQ(DS_node_type(body), BODY_nt);
        for (int t = 1; t <= DS_highest_tag(); ++t) {
            node* n = DS_node_of_tag(t);
            if (n == nullptr) continue;
            if (DS_node_type(n) == EDGE_nt) edges.push_back(reinterpret_cast<EDGE_s*>(n));
            if (DS_node_type(n) == FACE_nt) faces.push_back(reinterpret_cast<FACE_s*>(n));
            if (DS_node_type(n) == VERTEX_nt) vertices.push_back(reinterpret_cast<VERTEX_s*>(n));
        }
        ASSERT_EQ(edges.size(), 12u);
        ASSERT_EQ(faces.size(), 6u);
        ASSERT_EQ(vertices.size(), 8u);
    }
    void TearDown() override { EXPECT_EQ(GM_session_stop(), 0); }

    static BLE_he_data* record_of(const HALFEDGE_s* he) { return BLE__he_record(he); }

    // Writes an exact rolling-ball request of 1 mm on the edge by hand.
    static void write_exact_rolling_ball(EDGE_s* edge)
    {
        ATTRIBUTE_s* a = ASS_make_attrib(BLE_blend_attdef());
        const double reals[8] = {0.001, 0.001, 0.001, 0.001, 0, 0, 1, 1};
        const int integers[5] = {BLE_exact_rb, 1, 1, 0, 0};
        ASS_set_field(a, 0, 8, reals);
        ASS_set_field(a, 1, 5, integers);
        ASSERT_EQ(ASS_attach_attrib(reinterpret_cast<node*>(edge), a), 1);
    }

    // The number of halfedges of the cube that carry a blend record.
    int halfedges_with_records() const
    {
        int n = 0;
        for (EDGE_s* e : edges) {
            if (record_of(e->halfedge) != nullptr) ++n;
            if (record_of(e->halfedge->other) != nullptr) ++n;
        }
        return n;
    }

    // The number of segments in the record's chain (bounded).
    static int chain_length(const BLE_he_data* rec)
    {
        int n = 0;
        for (const BLE_segment* s = rec->first; s != nullptr && n < 1000; s = s->next) ++n;
        return n;
    }

    node* body = nullptr;
    std::vector<EDGE_s*> edges;
    std::vector<FACE_s*> faces;
    std::vector<VERTEX_s*> vertices;
};
