// Erasing border edges on the hand-built cube: rings killed with what lies
// on their other side, short edges removed, bare edges joined where two
// meet at a vertex, and long edges left in place without their curves.
#include "kernel/blend/ble.h"

#include "kernel/data/ds_traverse.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "tests/kernel/intersect/imp_fixture.h"

#include <vector>

namespace {

class ErasingBorderEdges : public ImpCube {
protected:
    void give_point(VERTEX_s* v, vector p)
    {
        ASSERT_EQ(MOD_attach_geometry(N(v), N(EUL_create_point(p, DS_permanent)), 1), 1);
    }

    // The face whose four vertices lie at height z.
    FACE_s* face_at_height(double z) const
    {
        for (int f = 0; f < 6; ++f) {
            const HALFEDGE_s* h = face(f)->loop->halfedge;
            bool all = true;
            for (int k = 0; k < 4; ++k, h = h->forward) all = all && h->vertex->point->pvec.z == z;
            if (all) return face(f);
        }
        return nullptr;
    }
    static std::vector<void*> loop_halfedges(FACE_s* f)
    {
        std::vector<void*> out;
        HALFEDGE_s* h = f->loop->halfedge;
        for (int k = 0; k < 4; ++k, h = h->forward) out.push_back(h);
        return out;
    }
};

TEST_F(ErasingBorderEdges, AnEmptyTwinnedListErasesNothing)
{
    LIST_s* twinned = LIS_create(LIS_pointer_type, LIS_temporary);
    LIST_s* slit = LIS_create(LIS_pointer_type, LIS_temporary);
    EXPECT_TRUE(BLE__erase(slit, nullptr, twinned, false));
    EXPECT_EQ(DS_traverse_depth(), -1) << "no traversal bit is held";
    EXPECT_EQ(LIS_length(slit), 0);
}

TEST_F(ErasingBorderEdges, TheRegionBelowATwinnedLoopIsFloodedAndStripped)
{
    FACE_s* top = face_at_height(side);
    ASSERT_NE(top, nullptr);
    LIST_s* twinned = pointer_list(loop_halfedges(top));
    LIST_s* slit = LIS_create(LIS_pointer_type, LIS_temporary);

    EXPECT_TRUE(BLE__erase(slit, nullptr, twinned, false));

    EXPECT_EQ(DS_traverse_depth(), -1);
    EXPECT_EQ(LIS_length(twinned), 4);
    EXPECT_NE(top->surface, nullptr) << "the face above the twinned loop stays";
    int stripped = 0;
    for (int f = 0; f < 6; ++f) stripped += face(f)->surface == nullptr ? 1 : 0;
    EXPECT_EQ(stripped, 5);
    for (void* h : entries(twinned)) EXPECT_FALSE(DS_traverse_is_set(N(h), 0)) << "twin marks are cleared";
}

TEST_F(ErasingBorderEdges, CoincidentBoundariesOnAnUnblendedEdgeSlitItAndMoveTheTwins)
{
    HALFEDGE_s* H = bottom->loop->halfedge;
    HALFEDGE_s* P = H->other;
    LIST_s* twinned = pointer_list({H, P});
    LIST_s* slit = LIS_create(LIS_pointer_type, LIS_temporary);
    const int faces_before = count().faces;

    EXPECT_TRUE(BLE__erase(slit, nullptr, twinned, false));

    ASSERT_EQ(LIS_length(slit), 1);
    auto* sliver = reinterpret_cast<HALFEDGE_s*>(LIS_pointer_at(slit, 1));
    ASSERT_NE(sliver->loop, nullptr);
    EXPECT_EQ(sliver->forward->forward, sliver) << "a sliver face of two edges";
    EXPECT_NE(sliver->loop->face->surface, nullptr) << "the sliver keeps a copy of the surface";
    EXPECT_LT(count().faces, faces_before) << "the flooded faces are stripped and merged";
    const std::vector<void*> twins = entries(twinned);
    ASSERT_EQ(twins.size(), 2u);
    EXPECT_EQ(twins[0], sliver->forward) << "the sliver's forward halfedge takes the first entry";
    EXPECT_EQ(twins[1], sliver);
    EXPECT_EQ(DS_traverse_depth(), -1);
}

TEST_F(ErasingBorderEdges, ARegionEscapingThroughATwinnedHalfedgeFailsAndTouchesNothing)
{
    FACE_s* top = face_at_height(side);
    ASSERT_NE(top, nullptr);
    std::vector<void*> twins = loop_halfedges(top);
    twins.push_back(bottom->loop->halfedge);
    LIST_s* twinned = pointer_list(twins);
    LIST_s* slit = LIS_create(LIS_pointer_type, LIS_temporary);

    EXPECT_FALSE(BLE__erase(slit, nullptr, twinned, false));

    EXPECT_EQ(DS_traverse_depth(), -1);
    for (int f = 0; f < 6; ++f) EXPECT_NE(face(f)->surface, nullptr) << "no face is stripped";
    expect_sound();
}

TEST_F(ErasingBorderEdges, ARingHalfedgeGoesWithTheFaceOrLoopOnItsOtherSide)
{
    for (bool from_inside : {true, false}) {
        SCOPED_TRACE(from_inside ? "the ring fin of the new face" : "its partner");
        const counts before = count();
        HALFEDGE_s* ring = EUL_make_ring_face(bottom);
        ASSERT_EQ(count().faces, before.faces + 1);
        kill_ring_halfedge(from_inside ? ring : ring->other);
        const counts after = count();
        EXPECT_EQ(after.faces, before.faces);
        EXPECT_EQ(after.edges, before.edges);
        EXPECT_EQ(after.loops, before.loops);
    }
    expect_sound();
}

TEST_F(ErasingBorderEdges, ARingBetweenTwoLoopsOfOneFaceGoesWithBothLoops)
{
    const counts before = count();
    HALFEDGE_s* ring = EUL_make_ring_loops(bottom);
    ASSERT_EQ(count().loops, before.loops + 2);
    kill_ring_halfedge(ring);
    const counts after = count();
    EXPECT_EQ(after.loops, before.loops);
    EXPECT_EQ(after.edges, before.edges);
    EXPECT_EQ(after.faces, before.faces);
    expect_sound();
}

TEST_F(ErasingBorderEdges, AnEdgeWithinItsEndTolerancesIsRemovedAndALongOneKeptWithoutItsCurve)
{
    EDGE_s* e = edge_between(0, 1);
    const vector near0 = corner(0) + vector{0.2 * RES_linear(), 0, 0};
    EDGE_s* made = nullptr;
    VERTEX_s* split = nullptr;
    ASSERT_EQ(MOD_split_edge_at_point(&made, &split, e, true, cvec{e->curve, near0, NULL_DOUBLE}), 7);
    HALFEDGE_s* shorter = nullptr;
    for (EDGE_s* x : {e, made})
        if (x->halfedge->vertex == split || x->halfedge->other->vertex == split) {
            const VERTEX_s* far = x->halfedge->vertex == split ? x->halfedge->other->vertex : x->halfedge->vertex;
            if (far == vertex(0)) shorter = x->halfedge;
        }
    ASSERT_NE(shorter, nullptr);
    EDGE_s* long_edge = edge_between(2, 3);
    ASSERT_NE(long_edge, nullptr);
    const counts before = count();

    erase_edges(pointer_list({shorter, long_edge->halfedge}), false);

    const counts after = count();
    EXPECT_EQ(after.edges, before.edges - 1);
    EXPECT_EQ(after.vertices, before.vertices - 1);
    EXPECT_EQ(long_edge->curve, nullptr) << "the long edge stays, its curve gone";
    EXPECT_EQ(edge_between(2, 3), long_edge);
}

TEST_F(ErasingBorderEdges, BareEdgesMeetingAtAVertexOfTwoEdgesAreJoined)
{
    // A hair of two edges without curves, A to B to C, in the bottom face.
    LOOP_s* hair = EUL_make_vertex_loop(bottom);
    VERTEX_s* a = hair->halfedge->vertex;
    give_point(a, {0.002, 0.005, 0});
    VERTEX_s* b = EUL_make_edge_vertex(hair->halfedge);
    give_point(b, {0.005, 0.005, 0});
    HALFEDGE_s* ab = hair->halfedge;
    for (int k = 0; k < 4 && !(ab->vertex == b && ab->other->vertex == a); ++k) ab = ab->forward;
    ASSERT_TRUE(ab->vertex == b && ab->other->vertex == a);
    VERTEX_s* c = EUL_make_edge_vertex(ab);
    give_point(c, {0.008, 0.005, 0});
    HALFEDGE_s* bc = ab->forward;
    ASSERT_EQ(bc->vertex, c);
    const counts before = count();

    erase_edges(pointer_list({ab, bc}), true);

    const counts after = count();
    EXPECT_EQ(after.edges, before.edges - 1) << "one edge from A to C";
    EXPECT_EQ(after.vertices, before.vertices - 1) << "B is gone";
    EXPECT_EQ(bc->other->vertex, a);
    expect_sound();
}

}  // namespace
