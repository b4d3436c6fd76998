// The drawing pre-process of a blended cube edge whose sheet step fails
// after a sheet was made: the edge's chain holds the blend's segment (its
// four blocks built by hand, so that its sheet is made) and then a segment
// the step has not reached yet; a failure is raised at the first poll once
// the sheet's face carries its hatching, whether still in the hatching or
// on the way to the next segment. The sheet made before the failure is kept
// on the drawing list (and goes when the list is closed); after the sheet
// code's own failure no body is left at all.
#include "kernel/blend/ble.h"

#include "kernel/base/err.h"
#include "kernel/data/lis.h"
#include "kernel/data/mod_services.h"
#include "kernel/maths/gds.h"
#include "kernel/model/ass.h"
#include "tests/kernel/blend/sheet_fixture.h"

#include "tests/kernel/forced_failure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace {

int partial_ok_fbb(BLE_boundary**, node**, HALFEDGE_s*, bool) { return 1; }
int partial_ok_rescue(node**, HALFEDGE_s*) { return 1; }
int partial_ok_block(BLE_boundary**, node**, HALFEDGE_s*, BLE_segment*) { return 1; }
const BLE_block_finders partial_blocks_in_order{partial_ok_fbb, partial_ok_rescue, partial_ok_block, partial_ok_block,
                                                partial_ok_block};

class DrawPartialSheet : public SheetBlocks {
protected:
    void TearDown() override
    {
        BLE__set_block_finders(nullptr);
        if (BLE_ren_bodies() != nullptr) BLE_ren_close();
        BLE__clear_sheet_queue();
        SheetBlocks::TearDown();
    }

    static double distance(vector a, vector b)
    {
        const vector d = b - a;
        return std::sqrt(dot(d, d));
    }
    static node* line_from(vector a, vector b)
    {
        return reinterpret_cast<node*>(GDS_create_line(a, (1.0 / distance(a, b)) * (b - a), DS_temporary));
    }

    // A rolling-ball blend of a fifth of the cube's side on the upright edge
    // where x and y are largest: side blocks along x = hi and y = hi, end
    // blocks across the bottom and the top, every interval on a line. After
    // its segment the chain holds a second, unblended one whose side block
    // is not yet in a sheet. Answers the blend surface.
    node* blend_with_a_second_segment()
    {
        double lo = 1e30, hi = -1e30;
        for (VERTEX_s* v : vertices) {
            lo = std::min(lo, v->point->pvec.x);
            hi = std::max(hi, v->point->pvec.x);
        }
        const double r = 0.2 * (hi - lo);
        for (EDGE_s* e : edges) {
            const vector a = e->halfedge->vertex->point->pvec;
            const vector b = e->halfedge->other->vertex->point->pvec;
            const auto at = [&](vector p) { return std::abs(p.x - hi) < 1e-9 && std::abs(p.y - hi) < 1e-9; };
            if (at(a) && at(b)) edge = e;
        }
        EXPECT_NE(edge, nullptr);
        if (edge == nullptr) return nullptr;
        write_exact_rolling_ball(edge);
        SidePair s = blended_side(edge);
        BLE_segment* partner = s.seg->other;
        s.seg->type = partner->type = BLE_exact_rb;
        node* surface = reinterpret_cast<node*>(
            GDS_create_cylinder(vector{hi - r, hi - r, lo}, vector{0, 0, 1}, r, '+', DS_permanent, vector{1, 0, 0}));
        s.seg->blend = surface;
        const vector A = pt(hi, hi - r, hi), B = pt(hi, hi - r, lo), C = pt(hi - r, hi, lo), D = pt(hi - r, hi, hi);
        const auto on_line = [](BLE_interval* I) {
            I->start = BLE_cvec{line_from(I->start.pvec, I->end.pvec), I->start.pvec, 0.0};
            I->end = BLE_cvec{I->start.curve, I->end.pvec, distance(I->start.pvec, I->end.pvec)};
        };
        on_line(add(block(BLE_normal_bound, &s.seg->sbb), BLE_in_face, A, B));
        on_line(add(block(BLE_normal_bound, &s.seg->ebb), BLE_in_face, B, C));
        on_line(add(block(BLE_normal_bound, &partner->sbb), BLE_in_face, C, D));
        on_line(add(block(BLE_normal_bound, &partner->ebb), BLE_in_face, D, A));

        BLE_segment* next = BLE_create_segment(BLE_convex, nullptr, nullptr);
        BLE_segment* next_partner = BLE_create_segment(BLE_convex, nullptr, nullptr);
        BLE_insert_segment_pair(next, next_partner, record_of(edge->halfedge), record_of(edge->halfedge->other),
                                s.seg, nullptr);
        next->type = next_partner->type = BLE_unblended;
        next->vxt = 2;  // the chain's end vertex as the blend's start one: in order
        on_line(add(block(BLE_normal_bound, &next->sbb), BLE_in_face, A, B));
        on_line(add(block(BLE_normal_bound, &next->ebb), BLE_in_face, B, C));
        return surface;
    }

    // The face that holds the surface, or null.
    static FACE_s* face_on(node* surface)
    {
        for (int t = 1; t <= DS_highest_tag(); ++t) {
            node* n = DS_node_of_tag(t);
            if (n != nullptr && DS_node_type(n) == FACE_nt && reinterpret_cast<FACE_s*>(n)->surface == surface)
                return reinterpret_cast<FACE_s*>(n);
        }
        return nullptr;
    }

    EDGE_s* edge = nullptr;
};

// A failure of another module while the sheet is hatched or after, and the
// sheet code's own failure there.
TEST_F(DrawPartialSheet, TheSheetMadeBeforeAFailureIsKeptOnTheListUnlessTheSheetCodeFailed)
{
    struct row {
        const char* name;
        int code;
        bool kept;
    } const rows[] = {
        {"a failure of another module: the sheet is kept for the caller", 9123, true},
        {"the sheet code's own failure: no body is left", 152, false},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        TearDown();
        edges.clear();
        faces.clear();
        vertices.clear();
        edge = nullptr;
        SetUp();
        ASSERT_FALSE(HasFatalFailure());
        node* surface = blend_with_a_second_segment();
        ASSERT_NE(surface, nullptr);
        ATTRIB_DEF_s* hatching = ASS_find_attdef_by_type(8003);
        ASSERT_NE(hatching, nullptr);
        BLE__set_block_finders(&partial_blocks_in_order);
        LIST_s* list = BLE_ren_open();
        ASSERT_NE(list, nullptr);

        int caught = -1;
        bool answer = true;
        {
            const forced_failure failure(
                [&] {
                    FACE_s* f = face_on(surface);
                    return f != nullptr && ASS_find_attrib(reinterpret_cast<node*>(f), hatching) != nullptr;
                },
                "QSU", "failure_at_poll", c.code);
            ERR_protect(
                [&] {
                    answer = BLE_ren_pre_process(edge, 3, 0.0, 0.0);
                    return 0;
                },
                [&](const ERR_record& r) {
                    caught = r.code;
                    return 0;
                });
            ASSERT_TRUE(forced_failure::raised()) << "the sheet was made and hatched";
        }
        EXPECT_EQ(DS_find_ephemeral(edge, BLE_he_data_ephemeral), nullptr) << "no drawing body on the edge";
        if (c.kept) {
            EXPECT_EQ(caught, c.code) << "reported again";
            ASSERT_EQ(LIS_length(list), 1);
            auto* kept = reinterpret_cast<BODY_s*>(LIS_pointer_at(list, 1));
            FACE_s* face = face_on(surface);
            ASSERT_NE(face, nullptr);
            EXPECT_EQ(MOD_body_of_topol(reinterpret_cast<node*>(face)), kept) << "the listed body is the blend's sheet";
            const int face_tag = DS_tag_of_node(face);
            BLE_ren_close();
            EXPECT_EQ(DS_node_of_tag(face_tag), nullptr) << "closing the list deletes it";
        } else {
            EXPECT_EQ(caught, -1) << "the sheet code's failure is answered, not reported";
            EXPECT_FALSE(answer);
            EXPECT_EQ(LIS_length(list), 0);
            EXPECT_EQ(face_on(surface), nullptr) << "the sheet made so far is deleted";
            BLE_ren_close();
        }
    }
}

}  // namespace
