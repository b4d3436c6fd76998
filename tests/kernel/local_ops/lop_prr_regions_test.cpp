// Deleting regions of faces in the post-replace repair: the choice between
// two regions by their counts, bodies left alone, the deletion of a region
// through shells of its own, and splitting edges at a point.
#include <numbers>

#include "kernel/data/lis.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/local_ops/lop_prr_fixture.h"

namespace {

TEST(LopPrrRegionPick, RulesDecideInOrder)
{
    // faces, surfaced, split, invalid, invalid_split, collapsed, split_off, rubber, mixed
    const LOP_region_counts plain{3, 3, 0, 0, 0, 0, 0, 0, true};
    // The same face is counted three times here: as split, as invalid, and as both at once. A row
    // that sets invalid_split must raise the other two counts as well.
    const LOP_region_counts invalid_split{3, 3, 1, 1, 1, 0, 0, 0, true};
    const LOP_region_counts invalid{3, 3, 0, 1, 0, 0, 0, 0, true};
    const LOP_region_counts collapsed{3, 3, 0, 0, 0, 1, 0, 0, true};
    // A region is all split when its split count equals its face count, here 2 of 2; in split_off
    // below it is 1 of 3.
    const LOP_region_counts all_split{2, 2, 2, 0, 0, 0, 1, 0, true};
    const LOP_region_counts all_split_invalid{2, 2, 2, 1, 0, 0, 0, 0, true};
    const LOP_region_counts split_off{3, 3, 1, 0, 0, 0, 1, 0, true};
    const LOP_region_counts two_invalid{3, 3, 0, 2, 0, 0, 0, 0, true};
    const LOP_region_counts three_invalid{3, 3, 0, 3, 0, 0, 0, 0, true};
    struct row {
        const char* name;
        LOP_region_counts r0, r1;
        bool of_three;
        // The index of the region picked, 0 or 1, or -1 when the counts give no preference.
        int expected;
    };
    // Several rows set two rules against each other to fix their order. A collapsed R0 against an
    // invalid R1 gives 1, so invalid faces outrank collapsed ones. With one invalid face on each
    // side that rule is level, and the region whose faces are all split is picked.
    const std::vector<row> rows = {
        {"an invalid face with a split record in R1 only", invalid, invalid_split, false, 1},
        {"an invalid face with a split record in R0 only", invalid_split, invalid, false, 0},
        {"invalid faces in R0 only", invalid, plain, false, 0},
        {"invalid faces in R1 only", collapsed, invalid, false, 1},
        {"R0 clean, R1 collapsed", plain, collapsed, false, 1},
        {"R0 collapsed, R1 clean", collapsed, plain, false, 0},
        {"R1 all split and invalid", invalid, all_split_invalid, false, 1},
        {"R0 all split", all_split, plain, false, 0},
        {"R1 all split", plain, all_split, false, 1},
        {"R0 split off, R1 clean", split_off, plain, false, 0},
        {"R1 split off, R0 clean", plain, split_off, false, 1},
        {"two clean regions: neither", plain, plain, false, -1},
        {"of three, R0 with more invalid faces", two_invalid, three_invalid, true, -1},
        {"two invalid faces against three, of two: neither", two_invalid, three_invalid, false, -1},
    };
    for (const row& r : rows) EXPECT_EQ(LOP_pick_of_two_regions(r.r0, r.r1, r.of_three), r.expected) << r.name;

    // The counts of three regions decide by invalid faces alone.
    LOP_region_counts one_invalid = invalid, many = invalid;
    many.invalid = 2;
    // With 2 invalid faces against 1, the region with 2 is picked on whichever side it stands, but
    // only when the regions are two of three. The same counts between just two regions pick
    // neither.
    EXPECT_EQ(LOP_pick_of_two_regions(many, one_invalid, true), 0);
    EXPECT_EQ(LOP_pick_of_two_regions(one_invalid, many, true), 1);
    EXPECT_EQ(LOP_pick_of_two_regions(many, one_invalid, false), -1);
}

class LopPrrRegions : public LopPrrFixture {
protected:
    solid s;

    void SetUp() override
    {
        LopFixture::SetUp();
        start_on_pyramid(&s, prr_glued_faces | prr_invalid_loop_faces | prr_collapsed_loop_faces);
    }

    int n_faces() const { return static_cast<int>(faces_of(s.body).size()); }
};

TEST_F(LopPrrRegions, BodyWithOnlyPlainEdgesAndNoSearchIsLeftAlone)
{
    // This is the precondition of the test: with no edge other than plain ones, nothing in the
    // topology marks the border of a region.
    for (EDGE_s* e = s.body->edge; e != nullptr; e = e->next) EXPECT_TRUE(LOP_is_plain_edge(e));
    // One face is listed as invalid so that the repair has a reason to act. Without it, an
    // unchanged body would prove nothing.
    add_tag(prr.invalid_loop_faces, s.faces[0]);
    EXPECT_TRUE(LOP__delete_regions(&prr, false));
    EXPECT_EQ(n_faces(), 5);
    EXPECT_FALSE(prr.changed);
}

TEST_F(LopPrrRegions, RegionWhoseDeletionLeavesNoRootFaceStays)
{
    // Every face split off from a face that is gone: no root face anywhere.
    for (FACE_s* f : s.faces) {
        auto* record = static_cast<LOP_split_face*>(DS_alloc(sizeof(LOP_split_face), 2, nullptr));
        record->new_face = DS_tag_of_node(f);
        // A tag one above the highest in use leads to no node, so neither the old face nor the
        // root of the family can be found.
        record->old_face = record->root = DS_highest_tag() + 1;
        record->kind = 1;
        DS_attach_ephemeral(f, record, LOP_eph_split_face);
    }
    add_tag(prr.invalid_loop_faces, s.faces[0]);
    // The search is switched on here, unlike in the test before, so the body is left alone because
    // of the root rule and not for want of a search.
    EXPECT_TRUE(LOP__delete_regions(&prr, true));
    EXPECT_EQ(n_faces(), 5);
    EXPECT_FALSE(prr.changed);
}

TEST_F(LopPrrRegions, DeletedRegionLeavesTheGluedFacesList)
{
    LIST_s* region = LIS_create(LIS_pointer_type, LIS_temporary);
    FACE_s* base = face_with(s, {0, 1, 2, 3});
    ASSERT_NE(base, nullptr);
    for (FACE_s* f : s.faces) {
        // All five faces go on the glued list, but only the four sides go into the region. The
        // base must therefore be the single entry left.
        add_tag(prr.glued_faces, f);
        if (f != base) LIS_append_pointer(region, f);
    }
    // The tag is taken before the deletion, so that the list can be compared with a value that
    // does not depend on what the deletion does.
    const int base_tag = DS_tag_of_node(base);
    ASSERT_TRUE(LOP__delete_region_faces(region, &prr));
    EXPECT_TRUE(prr.changed);
    EXPECT_EQ(faces_of(s.body), std::vector<FACE_s*>{base});
    // The length is asserted first because the read below takes entry 1, which must exist.
    ASSERT_EQ(LIS_length(prr.glued_faces), 1);
    int left = 0;
    LIS_read_entries(&left, prr.glued_faces, 1, 1);
    EXPECT_EQ(left, base_tag);
}

TEST_F(LopPrrRegions, ExactRingEdgeSplitAtAPointGetsOneExactVertexThere)
{
    FACE_s* base = face_with(s, {0, 1, 2, 3});
    HALFEDGE_s* fin = EUL_make_ring_face(base);
    EDGE_s* ring = fin->edge;
    const double pi = std::numbers::pi;
    CIRCLE_s* circle = GDS_create_circle({0, 0, 0}, {0, 0, 1}, 0.5, DS_permanent, {1, 0, 0});
    // Both trim points are (0.5, 0, 0) and the parameters run from 0 to 2 pi, so the trimmed curve
    // covers the whole circle and closes on itself.
    TRIMMED_CURVE_s* tc = GDS_create_trimmed_curve(n(circle), {0.5, 0, 0}, {0.5, 0, 0}, 0, 2 * pi, DS_permanent);
    ASSERT_EQ(MOD_attach_geometry(n(ring), n(tc), 0), 1);
    // The edge has to start on a trimmed curve; otherwise finding the plain circle at the end
    // would not show that anything was replaced.
    ASSERT_EQ(DS_node_type(ring->curve), TRIMMED_CURVE_nt) << "before";
    HALFEDGE_s* he = nullptr;
    VERTEX_s* vx = nullptr;
    // The point (0, 0.5, 0) is a quarter turn from the place where the trim begins and ends, so
    // the new vertex does not fall on the old seam.
    LOP__split_edge_at_pvec(&he, &vx, ring, true, {0, 0.5, 0});
    ASSERT_NE(vx, nullptr);
    // A ring has no vertices, so the first split does not make a second edge. It puts one vertex
    // at both ends of the same edge, and the halfedge returned is the ring's own.
    EXPECT_EQ(ring->halfedge->vertex, vx);
    EXPECT_EQ(ring->halfedge->other->vertex, vx);
    EXPECT_EQ(he, ring->halfedge);
    ASSERT_NE(vx->point, nullptr);
    EXPECT_NEAR(vx->point->pvec.y, 0.5, 1e-12);
    // A tolerance of NULL_DOUBLE means that the vertex has none of its own, which is what makes it
    // exact.
    EXPECT_EQ(vx->tolerance, NULL_DOUBLE);
    // The new vertex is exact, and an exact vertex at both ends of an edge
    // gives the edge its basis curve back.
    EXPECT_EQ(ring->curve, n(circle));
    EXPECT_TRUE(TOP_check_body(s.body).empty()) << TOP_describe(TOP_check_body(s.body));
}

TEST_F(LopPrrRegions, EdgeWithVerticesSplitsIntoTwoOnItsCurve)
{
    EDGE_s* edge = edge_between(s.body, s.vertices[0], s.vertices[1]);
    ASSERT_NE(edge, nullptr);
    node* line = edge->curve;
    HALFEDGE_s* he = nullptr;
    VERTEX_s* vx = nullptr;
    LOP__split_edge_at_pvec(&he, &vx, edge, true, {0, -1, 0});
    ASSERT_NE(he, nullptr);
    // For an edge that already has vertices, the halfedge returned belongs to the new piece, and
    // the original edge keeps the rest.
    EDGE_s* piece = he->edge;
    EXPECT_NE(piece, edge);
    // Both pieces refer to the same line node, so the comparison is by pointer and a copied line
    // would fail.
    EXPECT_EQ(piece->curve, line);
    EXPECT_EQ(edge->curve, line);
    // Which end of each piece lies at the split is left open; the new vertex only has to be an end
    // of both.
    EXPECT_TRUE(vx == piece->halfedge->vertex || vx == piece->halfedge->other->vertex);
    EXPECT_TRUE(vx == edge->halfedge->vertex || vx == edge->halfedge->other->vertex);
    EXPECT_NEAR(vx->point->pvec.y, -1, 1e-12);
    EXPECT_TRUE(TOP_check_body(s.body).empty()) << TOP_describe(TOP_check_body(s.body));
}

TEST_F(LopPrrRegions, JoiningAtASplitVertexUndoesTheSplit)
{
    EDGE_s* edge = edge_between(s.body, s.vertices[0], s.vertices[1]);
    ASSERT_NE(edge, nullptr);
    node* line = edge->curve;
    const int n_edges = count_edges(s.body);
    HALFEDGE_s* he = nullptr;
    VERTEX_s* vx = nullptr;
    LOP__split_edge_at_pvec(&he, &vx, edge, true, {0, -1, 0});
    EDGE_s* piece = he->edge;
    // A corner of the pyramid joins three edges: nothing is joined there.
    VERTEX_s* corner = piece->halfedge->vertex == vx ? piece->halfedge->other->vertex : piece->halfedge->vertex;
    // The flag names the end to join at: true for the vertex of the edge's first halfedge, false
    // for that of the other one. The refusal must leave the piece intact, since it is used again
    // below.
    EXPECT_FALSE(join_edges_at_vertex(piece, piece->halfedge->vertex == corner));
    const bool vx_at_end = piece->halfedge->vertex == vx;
    // The join removes the piece and keeps the original edge, so piece must not be used after this
    // line.
    ASSERT_TRUE(join_edges_at_vertex(piece, vx_at_end));
    EXPECT_EQ(count_edges(s.body), n_edges);
    EXPECT_EQ(edge->curve, line);
    EXPECT_EQ(edge_between(s.body, s.vertices[0], s.vertices[1]), edge);
    EXPECT_TRUE(TOP_check_body(s.body).empty()) << TOP_describe(TOP_check_body(s.body));
}

TEST_F(LopPrrRegions, JoiningAClosedEdgeMakesItARingAgain)
{
    FACE_s* base = face_with(s, {0, 1, 2, 3});
    EDGE_s* ring = EUL_make_ring_face(base)->edge;
    CIRCLE_s* circle = GDS_create_circle({0, 0, 0}, {0, 0, 1}, 0.5, DS_permanent, {1, 0, 0});
    ASSERT_EQ(MOD_attach_geometry(n(ring), n(circle), 0), 1);
    HALFEDGE_s* he = nullptr;
    VERTEX_s* vx = nullptr;
    LOP__split_edge_at_pvec(&he, &vx, ring, true, {0, 0.5, 0});
    // The split has put the one vertex at both ends, so the end chosen for the join makes no
    // difference.
    ASSERT_EQ(ring->halfedge->vertex, vx);
    ASSERT_TRUE(join_edges_at_vertex(ring, true));
    // A ring is an edge whose two halfedges both have no vertex. Clearing only one of them would
    // leave an edge that is neither closed nor a ring.
    EXPECT_EQ(ring->halfedge->vertex, nullptr);
    EXPECT_EQ(ring->halfedge->other->vertex, nullptr);
}

}  // namespace
