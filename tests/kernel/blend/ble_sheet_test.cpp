// Sheet bookkeeping on hand-built blocks: the first-in first-out queue of
// sheet positions, whether a segment's sheet is still to be made (through
// its sbb, its ebb or its partner's, with the reports of missing and
// degenerate blocks), closed intervals, and the replacement of sheet
// halfedges in every block of the body.
#include "kernel/blend/ble.h"

#include "kernel/data/ds.h"
#include "tests/kernel/blend/sheet_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class SheetBooks : public SheetBlocks {
protected:
    void TearDown() override
    {
        BLE__clear_sheet_queue();
        SheetBlocks::TearDown();
    }
};

TEST_F(SheetBooks, QueueIsFirstInFirstOut)
{
    BLE__clear_sheet_queue();
    BLE_sheet_pos a{}, b{}, c{};
    c.next = &a;  // a stale link is cleared when queued
    EXPECT_EQ(BLE__next_sheet_pos(), nullptr);
    EXPECT_EQ(BLE__queue_sheet_pos(&a), &a);
    BLE__queue_sheet_pos(&b);
    EXPECT_EQ(BLE__next_sheet_pos(), &a);
    BLE__queue_sheet_pos(&c);
    EXPECT_EQ(c.next, nullptr);
    EXPECT_EQ(BLE__next_sheet_pos(), &b);
    EXPECT_EQ(BLE__next_sheet_pos(), &c);
    EXPECT_EQ(BLE__next_sheet_pos(), nullptr);
    BLE__queue_sheet_pos(&a);  // the emptied queue starts afresh
    EXPECT_EQ(BLE__next_sheet_pos(), &a);
    BLE__queue_sheet_pos(&b);
    BLE__clear_sheet_queue();
    EXPECT_EQ(BLE__next_sheet_pos(), nullptr);
}

// Which block answers: the sbb's first interval that is not a face point,
// else the ebb (the partner's when this one is degenerate) when it is a
// normal bound, else the partner's sbb.
TEST_F(SheetBooks, NotProcessedReadsTheAnsweringBlock)
{
    node* some_sheet = reinterpret_cast<node*>(edges[3]->halfedge);
    struct Case {
        const char* name;
        int sbb_type, first_sbb_type, ebb_type, partner_ebb_type, partner_sbb_type;
        int sheeted;  // 1 sbb interval, 2 own ebb, 3 partner ebb, 4 partner sbb
        bool expected;
    };
    const Case cases[] = {
        {"sbb without sheet", BLE_normal_bound, BLE_in_face, BLE_normal_bound, BLE_normal_bound, BLE_normal_bound, 2,
         true},
        {"sbb with sheet", BLE_normal_bound, BLE_in_face, BLE_normal_bound, BLE_normal_bound, BLE_normal_bound, 1,
         false},
        {"degenerate sbb, own ebb sheeted", BLE_degen_bound, BLE_in_face, BLE_normal_bound, BLE_normal_bound,
         BLE_normal_bound, 2, false},
        {"degenerate sbb and ebb, partner ebb sheeted", BLE_degen_bound, BLE_in_face, BLE_degen_bound,
         BLE_normal_bound, BLE_normal_bound, 3, false},
        {"degenerate sbb and ebb, partner ebb bare", BLE_degen_bound, BLE_in_face, BLE_degen_bound, BLE_normal_bound,
         BLE_normal_bound, 2, true},
        {"unbounded ebb, partner sbb sheeted", BLE_degen_bound, BLE_in_face, BLE_no_bound, BLE_no_bound,
         BLE_normal_bound, 4, false},
        {"sbb of face points only falls to the ebb", BLE_normal_bound, BLE_pnt_face, BLE_normal_bound,
         BLE_normal_bound, BLE_normal_bound, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SidePair s = blended_side(edges[0]);
        BLE_segment* p = s.seg->other;
        BLE_interval* si = add(block(c.sbb_type, &s.seg->sbb), c.first_sbb_type, pt(0, 0, 0), pt(1, 0, 0));
        BLE_interval* ei = add(block(c.ebb_type, &s.seg->ebb), BLE_in_face, pt(1, 0, 0), pt(2, 0, 0));
        BLE_interval* pei = add(block(c.partner_ebb_type, &p->ebb), BLE_in_face, pt(2, 0, 0), pt(3, 0, 0));
        BLE_interval* psi = add(block(c.partner_sbb_type, &p->sbb), BLE_in_face, pt(3, 0, 0), pt(0, 0, 0));
        BLE_interval* sheeted[] = {si, ei, pei, psi};
        sheeted[c.sheeted - 1]->sheet = some_sheet;
        EXPECT_EQ(BLE__not_processed(s.he, s.seg), c.expected);
    }
}

TEST_F(SheetBooks, NotProcessedReportsMissingAndDegenerateBlocks)
{
    struct Case {
        const char* name;
        bool sbb, ebb, partner_ebb_degen, partner_sbb;
        int ebb_type, partner_sbb_type;
    };
    const Case cases[] = {
        {"no sbb", false, true, false, true, BLE_normal_bound, BLE_normal_bound},
        {"no ebb", true, false, false, true, BLE_normal_bound, BLE_normal_bound},
        {"both ebbs degenerate", true, true, true, true, BLE_degen_bound, BLE_normal_bound},
        {"no partner sbb", true, true, false, false, BLE_no_bound, BLE_normal_bound},
        {"both sbbs degenerate", true, true, false, true, BLE_no_bound, BLE_degen_bound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SidePair s = blended_side(edges[0]);
        BLE_segment* p = s.seg->other;
        if (c.sbb) block(BLE_degen_bound, &s.seg->sbb);
        if (c.ebb) add(block(c.ebb_type, &s.seg->ebb), BLE_in_face, pt(0, 0, 0), pt(1, 0, 0));
        add(block(c.partner_ebb_degen ? BLE_degen_bound : BLE_no_bound, &p->ebb), BLE_in_face, pt(0, 0, 0),
            pt(1, 0, 0));
        if (c.partner_sbb) add(block(c.partner_sbb_type, &p->sbb), BLE_in_face, pt(0, 0, 0), pt(1, 0, 0));
        EXPECT_EQ(failure_of([&] { BLE__not_processed(s.he, s.seg); }), "BLE__not_processed 152");
    }
}

TEST_F(SheetBooks, RingIntervalClosesOnItself)
{
    BLE_interval* I = BLE_create_interval();
    I->start.pvec = pt(0.001, 0, 0);
    I->end.pvec = pt(0.001, 0, 1e-12);
    EXPECT_TRUE(ring_interval(I));
    I->end.pvec = pt(0.001, 0, 1e-4);
    EXPECT_FALSE(ring_interval(I));
}

// The sheet halfedges A and B replaced in every block: without keep by null,
// the changed sbb intervals becoming points of their kind and ebb types
// kept; with keep by the partners, types kept. A changed interval on a
// permanent curve takes a copy at both ends; an unchanged one is left.
TEST_F(SheetBooks, ReplacesSheetHalfedgesInEveryBlock)
{
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "keep" : "no keep");
        write_exact_rolling_ball(edges[0]);
        SidePair s = blended_side(edges[0]);
        s.seg->type = BLE_exact_rb;
        HALFEDGE_s* A = edges[4]->halfedge;
        HALFEDGE_s* B = edges[5]->halfedge;
        node* permanent_curve = edges[0]->curve;
        ASSERT_NE(permanent_curve, nullptr);

        BLE_boundary* sbb = block(BLE_normal_bound, &s.seg->sbb);
        const int before[] = {BLE_in_face_ext, BLE_in_blend, BLE_in_3s, BLE_in_3d, BLE_in_face};
        const int after[] = {BLE_pnt_face_ext, BLE_pnt_blend, BLE_pnt_3s, BLE_pnt_3d, BLE_pnt_face};
        std::vector<BLE_interval*> changed;
        for (int i = 0; i < 5; ++i) {
            BLE_interval* I = add(sbb, before[i], pt(i, 0, 0), pt(i + 1, 0, 0), permanent_curve);
            if (i % 2 == 0)
                I->sheet = reinterpret_cast<node*>(A);
            else
                I->sheet_o = reinterpret_cast<node*>(B);
            changed.push_back(I);
        }
        BLE_interval* untouched = add(sbb, BLE_in_3s, pt(5, 0, 0), pt(6, 0, 0), permanent_curve);
        untouched->sheet = reinterpret_cast<node*>(edges[6]->halfedge);
        BLE_interval* in_ebb = add(block(BLE_normal_bound, &s.seg->ebb), BLE_in_3d, pt(6, 0, 0), pt(0, 0, 0));
        in_ebb->sheet = reinterpret_cast<node*>(B);

        update_interval_sheets(body, A, B, keep);

        for (int i = 0; i < 5; ++i) {
            const BLE_interval* I = changed[i];
            EXPECT_EQ(I->type, keep ? before[i] : after[i]) << i;
            node* expected = keep ? reinterpret_cast<node*>(i % 2 == 0 ? B->other : A->other) : nullptr;
            EXPECT_EQ(i % 2 == 0 ? I->sheet : I->sheet_o, expected) << i;
            EXPECT_NE(I->start.curve, permanent_curve) << i;
            EXPECT_EQ(I->start.curve, I->end.curve) << i;
        }
        EXPECT_EQ(untouched->type, BLE_in_3s);
        EXPECT_EQ(untouched->start.curve, permanent_curve);
        EXPECT_EQ(in_ebb->type, BLE_in_3d);
        EXPECT_EQ(in_ebb->sheet, keep ? reinterpret_cast<node*>(A->other) : nullptr);
        BLE_remove_blend_attrib(edges[0]);
    }
}

}  // namespace
