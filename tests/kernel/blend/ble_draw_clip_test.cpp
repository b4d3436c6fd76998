// The drawing services of the pre-process on the imported 10 mm cube:
// hiding an edge, clipping an edge from either halfedge (its visible pieces
// in order), a failed clip leaving no drawing data, and the hatching
// attribute of a face by its surface kind.
#include "kernel/blend/ble.h"

#include "kernel/base/err.h"
#include "kernel/data/lis.h"
#include "kernel/maths/gds.h"
#include "kernel/model/ass.h"
#include "tests/kernel/blend/blend_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// Clips and hides edges of a cube for drawing and reads back the record this leaves on the edge, a
// hidden flag and an ordered list of visible pieces. The fixture keeps one edge with its two end
// points, so a test can name a place by its fraction of the length. Later tests cover the hatching
// attribute of faces, the clipping of an edge next to a blend, and the merging of drawn sheets on
// closing. Several of them overwrite geometry or install stub finders for a short stretch and put
// back what the following steps depend on.
class DrawClip : public BlendCube {
protected:
    void SetUp() override
    {
        BlendCube::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it is checked here
        // before edges is indexed.
        if (HasFatalFailure()) return;
        E = edges[0];
        ASSERT_TRUE(BLE_he_bcurve_ends(&s, &e, E->halfedge));
        ASSERT_NE(s.curve, nullptr);
    }
    // Linear between the ends, which suits the cube's straight edges: 0 is the start of E's
    // halfedge and 1 its end.
    vector at(double f) const { return s.pvec + f * (e.pvec - s.pvec); }
    const BLE_ren_edge_data* data() const
    {
        // Null while the edge has no record, which differs from a record without pieces: that one
        // reads as hidden.
        return static_cast<const BLE_ren_edge_data*>(DS_find_ephemeral(E, BLE_ren_edge_data_ephemeral));
    }

    EDGE_s* E = nullptr;
    BLE_cvec s{}, e{};
};

TEST_F(DrawClip, ClipsFromBothHalfedgesLeaveThePieceBetween)
{
    ASSERT_TRUE(clip_halfedge(E->halfedge, at(0.8)));
    ASSERT_NE(data(), nullptr);
    EXPECT_FALSE(data()->hidden);
    ASSERT_NE(data()->first, nullptr);
    EXPECT_TRUE(BLE__coincide(data()->first->start.pvec, s.pvec, 1e-12)) << "from the edge's start";
    EXPECT_TRUE(BLE__coincide(data()->first->end.pvec, at(0.8), 1e-12));

    // A clip keeps the part from its halfedge's start up to the point. From the other side that is
    // 0.3 .. 1, and cutting the visible 0 .. 0.8 with it leaves one piece, 0.3 .. 0.8.
    ASSERT_TRUE(clip_halfedge(E->halfedge->other, at(0.3)));
    const BLE_ren_piece* only = data()->first;
    ASSERT_NE(only, nullptr);
    EXPECT_EQ(only->next, nullptr);
    EXPECT_TRUE(BLE__coincide(only->start.pvec, at(0.3), 1e-12));
    EXPECT_TRUE(BLE__coincide(only->end.pvec, at(0.8), 1e-12));
    EXPECT_FALSE(data()->hidden);
}

TEST_F(DrawClip, AClipOfTheEdgeAtItsOwnStartHidesIt)
{
    // Nothing lies between the start and the point, so the record exists but shows no part of the
    // edge.
    ASSERT_TRUE(clip_halfedge(E->halfedge, s.pvec));
    ASSERT_NE(data(), nullptr);
    EXPECT_TRUE(data()->hidden);
}

TEST_F(DrawClip, ASecondPieceGoesIntoTheGapHoldingThePoint)
{
    ASSERT_TRUE(clip_halfedge(E->halfedge->other, at(0.7)));  // visible 0.7 .. 1
    // 0.2 is in no visible piece, so this clip adds a piece instead of trimming one. It goes in
    // front of 0.7 .. 1, which keeps the list in order along the edge.
    ASSERT_TRUE(clip_halfedge(E->halfedge, at(0.2)));         // and 0 .. 0.2
    const BLE_ren_piece* p = data()->first;
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->next, nullptr);
    EXPECT_TRUE(BLE__coincide(p->start.pvec, s.pvec, 1e-12));
    EXPECT_TRUE(BLE__coincide(p->end.pvec, at(0.2), 1e-12));
    EXPECT_TRUE(BLE__coincide(p->next->start.pvec, at(0.7), 1e-12));
    EXPECT_TRUE(BLE__coincide(p->next->end.pvec, e.pvec, 1e-12));
    EXPECT_EQ(p->next->next, nullptr);
}

TEST_F(DrawClip, AFailedClipAnswersFalseAndLeavesNoDataOfItsOwn)
{
    node* curve = E->curve;
    // Without a curve the edge's ends cannot be found, which makes the clip fail. The curve is put
    // back at the end of the test.
    E->curve = nullptr;
    {
        report_capture capture;
        EXPECT_FALSE(clip_halfedge(E->halfedge, at(0.5)));
        bool reported = false;
        for (const captured_report& r : capture.all())
            reported |= r.routine == "clip_halfedge" && r.format == "failed to find ends of edge $d";
        EXPECT_TRUE(reported);
    }
    EXPECT_EQ(data(), nullptr) << "no record that would read as a hidden edge";

    // Data the edge had before stays.
    BLE_ren_hide_edge(E->halfedge);
    ASSERT_NE(data(), nullptr);
    const BLE_ren_edge_data* before = data();
    {
        report_capture capture;
        EXPECT_FALSE(clip_halfedge(E->halfedge, at(0.5)));
    }
    EXPECT_EQ(data(), before);
    EXPECT_TRUE(data()->hidden);
    E->curve = curve;
}

TEST_F(DrawClip, HidingKeepsDataTheEdgeHas)
{
    // Called with the other halfedge although data() asks the edge: the record belongs to the
    // edge, so either halfedge reaches it.
    BLE_ren_hide_edge(E->halfedge->other);
    ASSERT_NE(data(), nullptr);
    EXPECT_TRUE(data()->hidden);
    EXPECT_EQ(data()->first, nullptr);
    EDGE_s* clipped = edges[1];
    // The clip point is the halfedge's own end, so the whole edge stays visible and has a record
    // before it is hidden.
    ASSERT_TRUE(clip_halfedge(clipped->halfedge, clipped->halfedge->vertex->point->pvec));
    const void* kept = DS_find_ephemeral(clipped, BLE_ren_edge_data_ephemeral);
    BLE_ren_hide_edge(clipped->halfedge);
    // Equal pointers show that hiding found the existing record and attached no second one.
    EXPECT_EQ(DS_find_ephemeral(clipped, BLE_ren_edge_data_ephemeral), kept);
}

// The hatching attribute's reals and kind on a face of the cube whose
// surface is changed where the case needs another one.
class Hatching : public BlendCube {
protected:
    struct hatch {
        bool found;
        double reals[4];
        int kind;
    };
    static hatch read(FACE_s* face)
    {
        hatch h{false, {0, 0, 0, 0}, 0};
        // Field 0 holds reals, with room for four here, and field 1 the kind. A missing definition
        // or attribute leaves found false, so callers must check it before the values.
        ATTRIB_DEF_s* definition = ASS_find_attdef_by_type(8003);
        ATTRIBUTE_s* a = definition != nullptr ? ASS_find_attrib(reinterpret_cast<node*>(face), definition) : nullptr;
        if (a == nullptr) return h;
        int n = 0;
        ASS_read_field(&n, a, 0, h.reals);
        ASS_read_field(&n, a, 1, &h.kind);
        h.found = true;
        return h;
    }
};

TEST_F(Hatching, ByTheKindOfTheFacesSurface)
{
    EDGE_s* E = edges[0];
    ASSERT_EQ(DS_node_type(E->curve), LINE_nt);
    const auto* line = reinterpret_cast<const LINE_s*>(E->curve);
    // A line with sense '-' runs against its stored direction, and the hatching has to follow the
    // edge as it runs.
    const vector d = line->sense == '-' ? -1.0 * line->direction : line->direction;

    FACE_s* plane_face = faces[0];
    BLE_ren_hatch_face(plane_face, 0.1, E);
    hatch h = read(plane_face);
    ASSERT_TRUE(h.found);
    EXPECT_EQ(h.kind, 3);
    EXPECT_DOUBLE_EQ(h.reals[0], d.x);
    EXPECT_DOUBLE_EQ(h.reals[1], d.y);
    EXPECT_DOUBLE_EQ(h.reals[2], d.z);
    EXPECT_DOUBLE_EQ(h.reals[3], 0.1);

    // A cylinder of radius 2 along a circular edge.
    FACE_s* round_face = faces[1];
    round_face->surface = reinterpret_cast<node*>(
        GDS_create_cylinder(vector{0, 0, 0}, vector{0, 0, 1}, 2.0, '+', DS_temporary, vector{1, 0, 0}));
    node* straight = E->curve;
    // The circle replaces the edge's line because the hatching of a cylinder depends on the edge's
    // curve as well as on the surface: a straight edge fills reals[1] instead.
    E->curve = reinterpret_cast<node*>(GDS_create_circle(vector{0, 0, 0}, vector{0, 0, 1}, 2.0, DS_temporary,
                                                         vector{1, 0, 0}));
    BLE_ren_hatch_face(round_face, 0.1, E);
    h = read(round_face);
    ASSERT_TRUE(h.found);
    EXPECT_EQ(h.kind, 2);
    // Spacing 0.1 on radius 2: asin(0.1 / (2 * 2)) = asin(0.025) = 0.0250026.
    EXPECT_NEAR(h.reals[0], 0.0250026, 1e-7);
    EXPECT_EQ(h.reals[1], 0.0);

    // A sphere of radius 2.
    FACE_s* ball_face = faces[2];
    ball_face->surface = reinterpret_cast<node*>(
        GDS_create_sphere(vector{0, 0, 0}, 2.0, '+', DS_temporary, vector{0, 0, 1}, vector{1, 0, 0}));
    BLE_ren_hatch_face(ball_face, 0.1, E);
    h = read(ball_face);
    ASSERT_TRUE(h.found);
    EXPECT_EQ(h.kind, 2);
    EXPECT_EQ(h.reals[0], 0.0);
    // Twice asin(0.025), the angle that a chord of 0.1 spans on a sphere of radius 2.
    EXPECT_NEAR(h.reals[2], 0.0500052, 1e-7);
    E->curve = straight;
}

TEST_F(Hatching, ATinySpacingBecomesTheSmallerOfTheBlendRanges)
{
    EDGE_s* E = edges[0];
    // The blend has to be on the edge first, since the spacing of 1e-9 is replaced by one of its
    // ranges, here 0.001.
    write_exact_rolling_ball(E);
    FACE_s* face = faces[3];
    face->surface = reinterpret_cast<node*>(
        GDS_create_cylinder(vector{0, 0, 0}, vector{0, 0, 1}, 2.0, '+', DS_temporary, vector{1, 0, 0}));
    BLE_ren_hatch_face(face, 1e-9, E);
    const hatch h = read(face);
    ASSERT_TRUE(h.found);
    EXPECT_EQ(h.kind, 2);
    EXPECT_DOUBLE_EQ(h.reals[1], 0.001) << "a cylinder along a straight edge takes the spacing";
}

}  // namespace

namespace {

TEST_F(DrawClip, PreProcessOfAnEdgeWithoutRequestAttachesNothingAndOfAnOffsetRequestFails)
{
    // An edge without a request is a success with nothing to do, so true does not imply that
    // drawing data exists. The offset request below is the case that answers false.
    EXPECT_TRUE(BLE_ren_pre_process(E, 3, 0.1, 0.1));
    EXPECT_EQ(DS_find_ephemeral(E, BLE_he_data_ephemeral), nullptr);
    EXPECT_EQ(data(), nullptr);

    ASSERT_NO_FATAL_FAILURE(write_blend_request(E, BLE_offset, 0.001));
    EXPECT_FALSE(BLE_ren_pre_process(E, 3, 0.1, 0.1));
    EXPECT_EQ(DS_find_ephemeral(E, BLE_he_data_ephemeral), nullptr);
}

}  // namespace

namespace {

// These stubs build nothing and report success, so the clipping works on the blocks the test puts
// on the segment itself.
int clip_seam_ok_fbb(BLE_boundary**, node**, HALFEDGE_s*, bool) { return 1; }
int clip_seam_ok_rescue(node**, HALFEDGE_s*) { return 1; }
int clip_seam_ok_block(BLE_boundary**, node**, HALFEDGE_s*, BLE_segment*) { return 1; }
const BLE_block_finders clip_seam{clip_seam_ok_fbb, clip_seam_ok_rescue, clip_seam_ok_block, clip_seam_ok_block,
                                  clip_seam_ok_block};

// A blended cube edge whose blocks the seam reports in order: its segment's
// fbb starts on the edge before the blended halfedge, 2 mm from the vertex,
// and the start record names that halfedge.
TEST_F(DrawClip, TheNeighbourAtTheBlendsStartIsClippedWhereTheBoundaryMeetsIt)
{
    write_exact_rolling_ball(E);
    BLE_parameters parameters{};
    ASSERT_EQ(BLE_he_blend_parameters(&parameters, E->halfedge), BLE_fp_ok);
    HALFEDGE_s* h = E->halfedge;
    BLE_segment* seg = record_of(h)->first;
    ASSERT_NE(seg, nullptr);
    ASSERT_NE(seg->type, BLE_unblended);
    HALFEDGE_s* before = h->backward;
    const vector v = h->other->vertex->point->pvec;  // where h starts
    const vector u = before->other->vertex->point->pvec;
    // A fifth of the way back along the preceding edge: 0.2 * 10 mm gives the 2 mm.
    const vector P = v + 0.2 * (u - v);
    seg->fbb = BLE_create_boundary();
    seg->fbb->type = BLE_normal_bound;
    BLE_interval* iv = BLE_create_interval();
    iv->face = BLE__he_face(h);
    iv->start.pvec = P;
    iv->end.pvec = h->vertex->point->pvec;
    // With a single interval, first and last must both point to it.
    seg->fbb->first = seg->fbb->last = iv;
    BLE_set_seg_end(seg, before, P, 1e-8, true);
    BLE__set_block_finders(&clip_seam);
    const bool done = BLE_ren_clip_neighbours(E);
    // Taken out before the expectations, so that a failed ASSERT cannot leave the stubs installed
    // for later tests.
    BLE__set_block_finders(nullptr);
    EXPECT_TRUE(done);
    const auto* d =
        static_cast<const BLE_ren_edge_data*>(DS_find_ephemeral(before->edge, BLE_ren_edge_data_ephemeral));
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->first, nullptr);
    EXPECT_EQ(d->first->next, nullptr);
    // Pieces run along the edge's own halfedge, which may be before or its opposite, so P can be
    // at either end of the piece.
    EXPECT_TRUE(BLE__coincide(d->first->start.pvec, P, 1e-12) || BLE__coincide(d->first->end.pvec, P, 1e-12))
        << "the visible piece ends where the boundary meets the edge";
    EXPECT_FALSE(d->hidden);
}

}  // namespace

namespace {

TEST_F(DrawClip, ClosingMergesTheSheetsIntoTheFirstAndDeletesIt)
{
    const std::string key = GRAVOLITH_TEST_DATA "/transfer/cube.xmt_txt";
    int n_parts = 0;
    int* tags = nullptr;
    ASSERT_EQ(GM_PART_receive(key.c_str(), GM_PART_receive_options{}, &n_parts, &tags), 0);
    ASSERT_GE(n_parts, 1);
    node* second = DS_node_of_tag(tags[0]);
    std::free(tags);
    ASSERT_EQ(DS_node_type(second), BODY_nt);
    // Tags are noted while the nodes still exist; after closing, the pointers may no longer be
    // followed and only a lookup by tag is sound.
    const int first_tag = DS_tag_of_node(body);
    const int second_tag = DS_tag_of_node(second);
    const int face_tag = DS_tag_of_node(faces[0]);

    LIST_s* list = BLE_ren_open();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(LIS_length(list), 0);
    LIS_append_pointer(list, body);
    LIS_append_pointer(list, second);
    BLE_ren_close();
    EXPECT_EQ(BLE_ren_bodies(), nullptr);
    for (int tag : {first_tag, second_tag, face_tag}) {
        node* n = DS_node_of_tag(tag);
        // A tag may be null or may have been given to another node by then, so the check is that
        // it no longer names a body or a face.
        EXPECT_TRUE(n == nullptr || (DS_node_type(n) != BODY_nt && DS_node_type(n) != FACE_nt)) << tag;
    }
}

}  // namespace
