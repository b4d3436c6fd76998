// The interval walk of blend sheets on hand-built blocks of the cube's
// halfedges: the blended-edge walk through ebb, sbb and the partner's ebb
// with the ring flag, the blended-vertex walk through xbbs and ebbs round a
// vertex (and its end when only blend intervals are offered), the sliver
// test, the sbb interval search and the reports of missing blocks.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/blend/sheet_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class SheetWalk : public SheetBlocks {};

// From the ebb against the interval order, over its point intervals, into
// the sbb of the same segment and then through the partner's ebb to the
// other side, where the ring flag is cleared.
TEST_F(SheetWalk, EdgeFaceRunsFromEbbThroughSbbToPartnerEbb)
{
    SidePair s = blended_side(edges[0]);
    BLE_segment* partner = s.seg->other;
    BLE_boundary* ebb = block(BLE_normal_bound, &s.seg->ebb);
    BLE_interval* e1 = add(ebb, BLE_in_face, pt(0, 0, 0), pt(1, 0, 0));
    add(ebb, BLE_pnt_face, pt(1, 0, 0), pt(1, 0, 0));
    BLE_interval* e3 = add(ebb, BLE_in_3s, pt(1, 0, 0), pt(2, 0, 0));
    BLE_boundary* sbb = block(BLE_normal_bound, &s.seg->sbb);
    BLE_interval* s1 = add(sbb, BLE_in_face, pt(2, 0, 0), pt(3, 0, 0));
    BLE_interval* s2 = add(sbb, BLE_in_blend, pt(3, 0, 0), pt(4, 0, 0));
    add(sbb, BLE_pnt_face_ext, pt(4, 0, 0), pt(4, 0, 0));
    BLE_boundary* other_ebb = block(BLE_normal_bound, &partner->ebb);
    BLE_interval* o1 = add(other_ebb, BLE_in_face, pt(5, 0, 0), pt(6, 0, 0));
    add(other_ebb, BLE_pnt_3d, pt(6, 0, 0), pt(6, 0, 0));
    block(BLE_normal_bound, &partner->sbb);

    BLE_sheet_pos P = position(BLE_bln_edge, s.he, s.seg, e3, false);
    P.in_xbb = true;
    EXPECT_EQ(BLE__next_interval(&P), e1);
    EXPECT_FALSE(P.ring_topol) << "a bounded ebb clears the ring flag";
    EXPECT_FALSE(P.in_xbb);
    EXPECT_EQ(BLE__next_interval(&P), s2) << "the last usable sbb interval; blend intervals are usable here";
    EXPECT_TRUE(P.sbb);
    EXPECT_EQ(BLE__next_interval(&P), s1);
    EXPECT_EQ(BLE__next_interval(&P), o1);
    EXPECT_EQ(P.intvl, o1);
    EXPECT_EQ(P.c_he, s.he->other);
    EXPECT_EQ(P.seg, partner);
    EXPECT_FALSE(P.sbb);
}

// Ebbs without bound: the walk leaves the sbb for the same segment's sbb
// again instead of crossing, and the ring flag stays set.
TEST_F(SheetWalk, EdgeFaceOfARingStaysOnItsSide)
{
    SidePair s = blended_side(edges[0]);
    BLE_segment* partner = s.seg->other;
    BLE_boundary* ebb = block(BLE_no_bound, &s.seg->ebb);
    BLE_interval* e1 = add(ebb, BLE_in_face, pt(0, 0, 0), pt(1, 0, 0));
    BLE_interval* e2 = add(ebb, BLE_in_face, pt(1, 0, 0), pt(2, 0, 0));
    BLE_boundary* sbb = block(BLE_normal_bound, &s.seg->sbb);
    BLE_interval* s1 = add(sbb, BLE_in_face, pt(2, 0, 0), pt(3, 0, 0));
    BLE_interval* s2 = add(sbb, BLE_in_face, pt(3, 0, 0), pt(2, 0, 0));
    block(BLE_no_bound, &partner->ebb);

    BLE_sheet_pos P = position(BLE_bln_edge, s.he, s.seg, e2, false);
    EXPECT_EQ(BLE__next_interval(&P), e1);
    EXPECT_TRUE(P.ring_topol);
    EXPECT_EQ(BLE__next_interval(&P), s2);
    EXPECT_EQ(BLE__next_interval(&P), s1);
    EXPECT_EQ(BLE__next_interval(&P), s2) << "round the ring into the same sbb";
    EXPECT_TRUE(P.ring_topol);
    EXPECT_EQ(P.c_he, s.he);
    EXPECT_EQ(P.seg, s.seg);
}

// A degenerate sbb offers nothing and marks the face as a possible sliver;
// the walk then goes on across the edge.
TEST_F(SheetWalk, DegenerateSbbMarksTheFace)
{
    SidePair s = blended_side(edges[0]);
    BLE_segment* partner = s.seg->other;
    BLE_boundary* ebb = block(BLE_normal_bound, &s.seg->ebb);
    BLE_interval* e1 = add(ebb, BLE_in_face, pt(0, 0, 0), pt(1, 0, 0));
    BLE_boundary* sbb = block(BLE_degen_bound, &s.seg->sbb);
    add(sbb, BLE_in_face, pt(1, 0, 0), pt(2, 0, 0));
    BLE_boundary* other_ebb = block(BLE_normal_bound, &partner->ebb);
    BLE_interval* o1 = add(other_ebb, BLE_in_face, pt(5, 0, 0), pt(6, 0, 0));

    BLE_sheet_pos P = position(BLE_bln_edge, s.he, s.seg, nullptr, false);
    EXPECT_EQ(last_in_sbb(&P), nullptr);
    EXPECT_TRUE(P.degen_face);

    P = position(BLE_bln_edge, s.he, s.seg, e1, false);
    EXPECT_EQ(BLE__next_interval(&P), o1);
    EXPECT_TRUE(P.degen_face) << "ends apart: the mark stays";
}

// The blended-vertex walk follows the interval order, passes over blend and
// point intervals, and turns round the vertex into the next blend's xbb,
// then its ebb.
TEST_F(SheetWalk, VertexFaceTurnsRoundTheVertex)
{
    SidePair a = blended_side(edges[0]);
    SidePair b = blended_side(edges[1]);
    BLE_boundary* ebb_a = block(BLE_normal_bound, &a.seg->ebb);
    BLE_interval* a1 = add(ebb_a, BLE_in_3s, pt(0, 0, 0), pt(1, 0, 0));
    add(ebb_a, BLE_in_blend, pt(1, 0, 0), pt(2, 0, 0));
    BLE_interval* a3 = add(ebb_a, BLE_in_face, pt(2, 0, 0), pt(3, 0, 0));
    BLE_interval* a4 = add(ebb_a, BLE_pnt_3s, pt(3, 0, 0), pt(3, 0, 0));
    a4->other = reinterpret_cast<node*>(b.he);
    BLE_boundary* xbb_b = block(BLE_normal_bound, &b.seg->xbb);
    BLE_interval* x1 = add(xbb_b, BLE_in_face, pt(3, 0, 0), pt(4, 0, 0));
    BLE_boundary* ebb_b = block(BLE_normal_bound, &b.seg->ebb);
    add(ebb_b, BLE_in_blend, pt(4, 0, 0), pt(5, 0, 0));
    BLE_interval* b2 = add(ebb_b, BLE_in_3d, pt(5, 0, 0), pt(6, 0, 0));

    BLE_sheet_pos P = position(BLE_bln_vertex, a.he, a.seg, a1, false);
    P.ring_topol = false;
    EXPECT_EQ(BLE__next_interval(&P), a3);
    P.intvl = a4;  // the last interval of the block, whose `other` names b
    EXPECT_EQ(BLE__next_interval(&P), x1);
    EXPECT_TRUE(P.in_xbb);
    EXPECT_EQ(P.c_he, b.he);
    EXPECT_EQ(P.seg, b.seg);
    EXPECT_EQ(BLE__next_interval(&P), b2) << "out of the xbb into the ebb, past its blend interval";
    EXPECT_FALSE(P.in_xbb);
}

// Round a vertex whose blocks offer only blend and point intervals the
// turn ends after one round with a report instead of going on for ever.
TEST_F(SheetWalk, VertexWithoutUsableIntervalsEndsTheTurn)
{
    SidePair a = blended_side(edges[0]);
    SidePair b = blended_side(edges[1]);
    BLE_interval* pa = add(block(BLE_normal_bound, &a.seg->ebb), BLE_pnt_face, pt(0, 0, 0), pt(0, 0, 0));
    BLE_interval* pb = add(block(BLE_normal_bound, &b.seg->ebb), BLE_pnt_face, pt(0, 0, 0), pt(0, 0, 0));
    add(block(BLE_normal_bound, &a.seg->xbb), BLE_in_blend, pt(0, 0, 0), pt(1, 0, 0));
    add(block(BLE_normal_bound, &b.seg->xbb), BLE_in_blend, pt(1, 0, 0), pt(0, 0, 0));
    pa->other = reinterpret_cast<node*>(b.he);
    pb->other = reinterpret_cast<node*>(a.he);

    BLE_sheet_pos P = position(BLE_bln_vertex, a.he, a.seg, pa, false);
    EXPECT_EQ(failure_of([&] { BLE__next_interval(&P); }), "BLE__next_interval 152");
}

// Missing blocks are severe reports of the reader that needed them.
TEST_F(SheetWalk, MissingBlocksAreReported)
{
    SidePair s = blended_side(edges[0]);
    BLE_sheet_pos P = position(BLE_bln_edge, s.he, s.seg, nullptr, false);
    bool ring = true;
    EXPECT_EQ(failure_of([&] { last_in_sbb(&P); }), "last_in_sbb 152");
    EXPECT_EQ(failure_of([&] { last_in_ebb(&ring, s.he, s.seg); }), "last_in_ebb 152");
    EXPECT_EQ(failure_of([&] { first_in_ebb(s.he, s.seg); }), "first_in_ebb 152");
    BLE_interval lone{};
    BLE_interval before{};
    lone.previous = &before;
    EXPECT_EQ(failure_of([&] { ebb_previous(&ring, s.he, &lone, s.seg); }), "ebb_previous 152");
    lone.previous = nullptr;
    EXPECT_EQ(ebb_previous(&ring, s.he, &lone, s.seg), nullptr) << "no previous: nothing read";
    EXPECT_TRUE(ring);
}

// The sliver test: a face whose two consecutive intervals run back along
// one curve keeps its mark; one whose next interval leaves along another
// curve from the same point loses it.
TEST_F(SheetWalk, SliverTestKeepsOnlyCoincidentIntervals)
{
    const vector A = pt(0, 0, 0), B = pt(0.001, 0, 0), C = pt(0, 0.001, 0);
    node* along_x = reinterpret_cast<node*>(GDS_create_line(A, pt(1, 0, 0), DS_temporary));
    node* along_y = reinterpret_cast<node*>(GDS_create_line(A, pt(0, 1, 0), DS_temporary));
    struct Case {
        const char* name;
        node* back_curve;
        vector back_start;
        double back_t;
        bool kept;
    };
    const Case cases[] = {{"back along the same line", along_x, B, 0.001, true},
                          {"away along another line", along_y, C, 0.001, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SidePair s = blended_side(edges[0]);
        BLE_boundary* sbb = block(BLE_normal_bound, &s.seg->sbb);
        BLE_interval* n = add(sbb, BLE_in_face, c.back_start, A, c.back_curve);
        n->start.t = c.back_t;
        n->end.t = 0.0;
        BLE_interval* cur = add(sbb, BLE_in_face, A, B, along_x);
        cur->start.t = 0.0;
        cur->end.t = 0.001;
        BLE_sheet_pos P = position(BLE_bln_edge, s.he, s.seg, cur, true);
        P.ring_topol = false;
        P.degen_face = true;
        EXPECT_EQ(BLE__next_interval(&P), n);
        EXPECT_EQ(P.degen_face, c.kept);
    }
}

// The sbb interval that starts at a point, searched over every segment of
// the halfedge's blend, passing over point intervals.
TEST_F(SheetWalk, FindsTheSbbIntervalStartingAtAPoint)
{
    SidePair s = blended_side(edges[0]);
    BLE_he_data* rec = BLE__he_record(s.he);
    BLE_segment* second = BLE_create_segment(BLE_convex, nullptr, nullptr);
    BLE_segment* second_partner = BLE_create_segment(BLE_convex, nullptr, nullptr);
    BLE_insert_segment_pair(second, second_partner, rec, BLE__he_record(s.he->other), s.seg, nullptr);
    add(block(BLE_normal_bound, &s.seg->sbb), BLE_in_face, pt(0, 0, 0), pt(1, 0, 0));
    BLE_boundary* sbb2 = block(BLE_normal_bound, &second->sbb);
    add(sbb2, BLE_pnt_face, pt(2, 0, 0), pt(2, 0, 0));
    BLE_interval* wanted = add(sbb2, BLE_in_blend, pt(2, 0, 0), pt(3, 0, 0));

    BLE_segment* found_seg = nullptr;
    EXPECT_EQ(BLE__find_sbb_interval(&found_seg, s.he, pt(2, 0, 0)), wanted);
    EXPECT_EQ(found_seg, second);
    EXPECT_EQ(failure_of([&] { BLE__find_sbb_interval(&found_seg, s.he, pt(9, 0, 0)); }),
              "BLE__find_sbb_interval 152");
}

}  // namespace
