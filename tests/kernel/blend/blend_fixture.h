// A session with an imported cube of 10 mm (tests/data/transfer/cube.xmt_txt):
// six faces on planes, twelve exact edges on lines, eight vertices, every
// edge convex. The blend code is reached by no import; its tests work on
// this cube's edges and halfedges, changing its geometry where a case
// needs another surface.
#pragma once

#include "kernel/base/err.h"
#include "kernel/blend/ble.h"
#include "kernel/data/ds.h"
#include "kernel/interface/gm_session.h"
#include "kernel/model/ass.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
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

// Two segments, each the other's partner, for hand-built boundaries.
struct segment_pair {
    BLE_segment seg{};
    BLE_segment partner{};
    segment_pair()
    {
        seg.other = &partner;
        partner.other = &seg;
    }
    segment_pair(const segment_pair&) = delete;
    segment_pair& operator=(const segment_pair&) = delete;
};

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
    static void write_exact_rolling_ball(EDGE_s* edge) { write_request(edge, BLE_exact_rb, 0.001); }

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

    // Writes a blend request of type `type`, range r and overflow flags on
    // the edge by hand. Call under ASSERT_NO_FATAL_FAILURE.
    static void write_request(EDGE_s* edge, int type, double r, int flags = 0)
    {
        ATTRIBUTE_s* a = ASS_make_attrib(BLE_blend_attdef());
        const double reals[8] = {r, r, r, r, 0, 0, 1, 1};
        const int integers[5] = {type, 1, 1, 0, flags};
        ASS_set_field(a, 0, 8, reals);
        ASS_set_field(a, 1, 5, integers);
        ASSERT_EQ(ASS_attach_attrib(reinterpret_cast<node*>(edge), a), 1);
    }

    // Runs the action: "" when it ran through, else the routine of the
    // service not built yet that stopped it (any other failure fails the
    // test).
    static std::string stopped_at(const std::function<void()>& action)
    {
        return ERR_protect(
            [&] {
                action();
                return std::string();
            },
            [](const ERR_record& r) {
                if (r.code != ERR_code_not_available) {
                    ADD_FAILURE() << "unexpected failure in " << r.routine;
                    return std::string("?");
                }
                return std::string(r.routine);
            });
    }

    // The cube's edge whose two ends both have coordinates c1 and c2 (0 x,
    // 1 y, 2 z) equal to `at`, or null; edge_where(0, 1, 0.01) is the edge
    // {x = y = 10 mm}.
    EDGE_s* edge_where(int c1, int c2, double at) const
    {
        const auto coordinate = [](vector v, int c) { return c == 0 ? v.x : (c == 1 ? v.y : v.z); };
        EDGE_s* found = nullptr;
        for (EDGE_s* e : edges) {
            const vector a = e->halfedge->vertex->point->pvec;
            const vector b = e->halfedge->other->vertex->point->pvec;
            if (coordinate(a, c1) == at && coordinate(a, c2) == at && coordinate(b, c1) == at &&
                coordinate(b, c2) == at)
                found = e;
        }
        return found;
    }

    // The halfedge of the edge in the face x = `x`: the one whose next
    // halfedge has both ends at x; null when neither has.
    static HALFEDGE_s* halfedge_in_x_face(EDGE_s* edge, double x)
    {
        HALFEDGE_s* found = nullptr;
        for (HALFEDGE_s* h : {edge->halfedge, edge->halfedge->other}) {
            const HALFEDGE_s* n = h->forward;
            if (n->vertex->point->pvec.x == x && n->other->vertex->point->pvec.x == x) found = h;
        }
        return found;
    }

    // A halfedge of an edge that touches neither face of `blended` (the
    // last such edge's first halfedge), or null.
    HALFEDGE_s* far_halfedge(HALFEDGE_s* blended) const
    {
        FACE_s* F = BLE__he_face(blended);
        FACE_s* G = BLE__he_face(blended->other);
        HALFEDGE_s* far_he = nullptr;
        for (EDGE_s* e : edges) {
            FACE_s *a = nullptr, *b = nullptr;
            BLE_edge_faces(&a, &b, e);
            if (a != F && a != G && b != F && b != G) far_he = e->halfedge;
        }
        return far_he;
    }

    // The halfedges of the face's loop from its first, and the point each
    // starts at; the loop must have four. Call under ASSERT_NO_FATAL_FAILURE.
    static void read_loop(FACE_s* face, std::vector<HALFEDGE_s*>* hes, std::vector<vector>* corners)
    {
        HALFEDGE_s* first = face->loop->halfedge;
        HALFEDGE_s* h = first;
        do {
            hes->push_back(h);
            corners->push_back(h->vertex->point->pvec);
            h = h->forward;
        } while (h != first && hes->size() < 8);
        ASSERT_EQ(hes->size(), 4u);
    }

    node* body = nullptr;
    std::vector<EDGE_s*> edges;
    std::vector<FACE_s*> faces;
    std::vector<VERTEX_s*> vertices;
};
