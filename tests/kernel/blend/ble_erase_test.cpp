// Erasing border edges on the hand-built cube: rings killed with what lies
// on their other side, short edges removed, bare edges joined where two
// meet at a vertex, and long edges left in place without their curves.
#include "kernel/blend/ble.h"

#include "kernel/data/ds_traverse.h"
#include "kernel/data/gds_copy.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "tests/kernel/intersect/imp_fixture.h"

#include <algorithm>
#include <string>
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

// Erasing with the loops kept: the flood crosses only smooth or curveless
// edges, loops the region holds against faces it does not reach get
// transfer records that outlive the call, and each kept loop moves into a
// face of its own.
class ErasingWithKeptLoops : public ErasingBorderEdges {
protected:
    // A blend record on the halfedge whose first segment is blended.
    static void mark_blended(HALFEDGE_s* h)
    {
        BLE_he_data* rec = BLE_get_he_data(h);
        BLE_cvec s{nullptr, {0, 0, 0}, 0.0}, e{nullptr, {0, 0, 0}, 1.0};
        BLE_segment* seg = BLE_create_segment(BLE_convex, &s, &e);
        seg->type = BLE_exact_rb;
        rec->first = rec->last = seg;
    }
    // A twin record on h naming the sheet halfedge.
    static BLE_interval* twin(HALFEDGE_s* h, HALFEDGE_s* sheet)
    {
        BLE_interval* t = BLE_create_interval();
        t->sheet = N(sheet);
        DS_attach_ephemeral(h, t, BLE_twin_ephemeral);
        return t;
    }
    static std::vector<BLE_transfer_loop*> records(LIST_s* transfers)
    {
        std::vector<BLE_transfer_loop*> out;
        for (void* p : entries(transfers)) out.push_back(static_cast<BLE_transfer_loop*>(p));
        return out;
    }
    static std::vector<int> candidate_tags(LIST_s* candidates)
    {
        std::vector<int> out;
        for (void* p : entries(candidates)) out.push_back(static_cast<BLE_transfer_face*>(p)->face_tag);
        return out;
    }
};

TEST_F(ErasingWithKeptLoops, ZeroWidthPairsLeaveTheListAndTheWalkGoesOnAtTheNextEntry)
{
    // Two blended edges, each twinned on both sides: the second pair must
    // be met right after the first is dropped.
    EDGE_s* e = edge_between(0, 1);
    EDGE_s* f = edge_between(2, 3);
    for (EDGE_s* x : {e, f}) mark_blended(x->halfedge);
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "loops kept" : "loops not kept");
        LIST_s* twinned = pointer_list({e->halfedge, e->halfedge->other, f->halfedge, f->halfedge->other});
        LIST_s* slit = LIS_create(LIS_pointer_type, LIS_temporary);
        LIST_s* transfers = LIS_create(LIS_pointer_type, LIS_temporary);

        EXPECT_TRUE(BLE__erase(slit, transfers, twinned, keep));

        EXPECT_EQ(LIS_length(twinned), 0) << "both pairs leave the twinned list";
        EXPECT_EQ(LIS_length(slit), 0);
        EXPECT_EQ(LIS_length(transfers), 0);
        for (int k = 0; k < 6; ++k) EXPECT_NE(face(k)->surface, nullptr) << "nothing is flooded";
        EXPECT_EQ(DS_traverse_depth(), -1);
    }
}

TEST_F(ErasingWithKeptLoops, TheFloodStopsAtSharpEdgesAndKeepsTheLoopBeyond)
{
    FACE_s* top = face_at_height(side);
    ASSERT_NE(top, nullptr);
    LIST_s* twinned = pointer_list(loop_halfedges(top));
    LIST_s* slit = LIS_create(LIS_pointer_type, LIS_temporary);
    LIST_s* transfers = LIS_create(LIS_pointer_type, LIS_temporary);

    EXPECT_TRUE(BLE__erase(slit, transfers, twinned, true));

    EXPECT_EQ(DS_traverse_depth(), -1);
    EXPECT_NE(top->surface, nullptr);
    EXPECT_NE(bottom->surface, nullptr) << "the sharp edges round the bottom are not crossed";
    int stripped = 0;
    for (int k = 0; k < 6; ++k) stripped += face(k)->surface == nullptr ? 1 : 0;
    EXPECT_EQ(stripped, 4) << "the four side faces are the region";
    // One record for the border round the bottom, however many side faces
    // it runs through; it lives on after the call.
    const std::vector<BLE_transfer_loop*> recs = records(transfers);
    ASSERT_EQ(recs.size(), 1u);
    auto* he = reinterpret_cast<HALFEDGE_s*>(DS_node_of_tag(recs[0]->loop_tag));
    ASSERT_NE(he, nullptr);
    EXPECT_EQ(he->other->loop->face, bottom);
    EXPECT_EQ(recs[0]->kind, BLE_convex) << "the cube's edges are all convex";
    EXPECT_EQ(recs[0]->status, BLE_transfer_pending);
    EXPECT_EQ(recs[0]->fallback, NULL_INT);
    ASSERT_NE(recs[0]->first, nullptr);
    ASSERT_NE(recs[0]->second, nullptr);
    expect_sound();
}

struct erase_crossing_case {
    const char* name;
    bool bare_edges;   // the bottom's edges lose their curves
    bool bare_bottom;  // the bottom loses its surface
};

class ErasingAcrossEdges : public ErasingWithKeptLoops, public ::testing::WithParamInterface<erase_crossing_case> {};

// With the twinned loop round the top, the bottom is reached only over
// curveless edges, and a border against a face without surface keeps no
// loop: either way no record is made.
TEST_P(ErasingAcrossEdges, NoLoopIsKept)
{
    const erase_crossing_case& c = GetParam();
    FACE_s* top = face_at_height(side);
    ASSERT_NE(top, nullptr);
    if (c.bare_edges) {
        for (void* h : loop_halfedges(bottom))
            ASSERT_EQ(MOD_detach_keep_geometry(N(static_cast<HALFEDGE_s*>(h)->edge), true), 1);
    }
    if (c.bare_bottom) {
        ASSERT_EQ(MOD_detach_keep_geometry(N(bottom), true), 1);
    }
    LIST_s* twinned = pointer_list(loop_halfedges(top));
    LIST_s* slit = LIS_create(LIS_pointer_type, LIS_temporary);
    LIST_s* transfers = LIS_create(LIS_pointer_type, LIS_temporary);

    EXPECT_TRUE(BLE__erase(slit, transfers, twinned, true));

    EXPECT_EQ(LIS_length(transfers), 0);
    EXPECT_EQ(DS_traverse_depth(), -1);
    EXPECT_NE(top->surface, nullptr);
    if (c.bare_edges) {
        EXPECT_EQ(bottom->surface, nullptr) << "the flood reached the bottom";
    }
}

INSTANTIATE_TEST_SUITE_P(KeptLoops, ErasingAcrossEdges,
                         ::testing::Values(erase_crossing_case{"CurvelessEdgesAreCrossed", true, false},
                                           erase_crossing_case{"ABorderOnABareFaceKeepsNoLoop", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ErasingWithKeptLoops, AnInnerLoopMovesIntoAFaceOfItsOwnWithEachCandidateListedOnce)
{
    FACE_s* top = face_at_height(side);
    ASSERT_NE(top, nullptr);
    // The top is the region: its loop's partners are the twinned halfedges.
    std::vector<void*> twins;
    for (void* h : loop_halfedges(top)) twins.push_back(static_cast<HALFEDGE_s*>(h)->other);
    // A ring in the top face bounding a face of the same plane.
    HALFEDGE_s* ring = EUL_make_ring_face(top);
    HALFEDGE_s* inner = ring->loop->face == top ? ring : ring->other;
    FACE_s* island = inner->other->loop->face;
    ASSERT_EQ(MOD_attach_geometry(N(island), GDS_plagiarize(top->surface, DS_permanent), 1), 1);
    // Every twin names the same sheet halfedge, whose partner's vertex is a
    // corner of three faces: each reached four times, each listed once.
    HALFEDGE_s* sheet = bottom->loop->halfedge;
    for (void* h : twins) twin(static_cast<HALFEDGE_s*>(h), sheet);
    std::vector<int> expected;
    for (HALFEDGE_s* v = sheet->other->vertex->halfedge; v != nullptr; v = v->next_at_vx)
        if (v->loop != nullptr) expected.push_back(DS_tag_of_node(v->loop->face));
    ASSERT_EQ(expected.size(), 3u);
    LIST_s* twinned = pointer_list(twins);
    LIST_s* slit = LIS_create(LIS_pointer_type, LIS_temporary);
    LIST_s* transfers = LIS_create(LIS_pointer_type, LIS_temporary);
    const counts before = count();

    EXPECT_TRUE(BLE__erase(slit, transfers, twinned, true));

    EXPECT_EQ(DS_traverse_depth(), -1);
    EXPECT_EQ(top->surface, nullptr) << "the region is stripped";
    const std::vector<BLE_transfer_loop*> recs = records(transfers);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(DS_node_of_tag(recs[0]->loop_tag), N(inner));
    std::vector<int> got = candidate_tags(recs[0]->first);
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    // The second list is gathered from the same face before the loop
    // moves: every face it names is already a valid first candidate.
    EXPECT_EQ(LIS_length(recs[0]->second), 3);
    for (void* c : entries(recs[0]->second))
        EXPECT_FALSE(static_cast<BLE_transfer_face*>(c)->valid) << "a face named twice is tried once";
    for (void* c : entries(recs[0]->first)) EXPECT_TRUE(static_cast<BLE_transfer_face*>(c)->valid);
    ASSERT_NE(inner->loop, nullptr);
    EXPECT_NE(inner->loop->face, top) << "the kept loop has a face of its own";
    EXPECT_EQ(inner->loop->face->loop, inner->loop);
    EXPECT_EQ(inner->loop->next, nullptr);
    EXPECT_EQ(count().faces, before.faces + 1);
    expect_sound();
}

}  // namespace
