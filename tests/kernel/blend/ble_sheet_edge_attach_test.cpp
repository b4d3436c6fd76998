// Curves and vertex points of sheet edges on a spur edge of a fresh minimal
// body: vertex points from the interval's ends (a partner vertex without
// point left alone), tolerances widened to the ends, and the edge curve as
// a copy of the interval's curve, untrimmed on the edge (its sense flipped
// on request) or trimmed on the fin between the interval's ends.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/data/ds.h"
#include "kernel/data/lis.h"
#include "kernel/maths/gds.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "tests/kernel/blend/sheet_fixture.h"

#include <gtest/gtest.h>

namespace {

class SheetEdgeAttach : public SheetBlocks {
protected:
    void SetUp() override
    {
        SheetBlocks::SetUp();
        if (HasFatalFailure()) return;
        BODY_s* sheet = EUL_make_minimal_solid_body(DS_universe()->first_partition);
        FACE_s* face = nullptr;
        for (REGION_s* r = sheet->region; r != nullptr && face == nullptr; r = r->next)
            for (SHELL_s* s = r->shell; s != nullptr && face == nullptr; s = s->next) face = s->face;
        ASSERT_NE(face, nullptr);
        LOOP_s* loop = EUL_make_vertex_loop(face);
        VERTEX_s* tip = EUL_make_edge_vertex(loop->halfedge);
        H = loop->halfedge->vertex == tip ? loop->halfedge : loop->halfedge->forward;
        ASSERT_EQ(H->vertex, tip);
        ASSERT_NE(H->other->vertex, tip);
        line = reinterpret_cast<node*>(GDS_create_line(pt(0, 0, 0), pt(1, 0, 0), DS_temporary));
        interval = BLE_create_interval();
        interval->start = BLE_cvec{line, pt(0.001, 0, 0), 0.001};
        interval->end = BLE_cvec{line, pt(0.004, 0, 0), 0.004};
        pos.intvl = interval;
    }

    static void give_point(VERTEX_s* v, vector p)
    {
        ASSERT_EQ(MOD_attach_geometry(reinterpret_cast<node*>(v), reinterpret_cast<node*>(EUL_create_point(p, DS_permanent)), 3), 1);
    }

    HALFEDGE_s* H = nullptr;
    node* line = nullptr;
    BLE_interval* interval = nullptr;
    BLE_sheet_pos pos{};
};

TEST_F(SheetEdgeAttach, VertexWithoutPointTakesTheIntervalEnd)
{
    for (bool start_first : {true, false}) {
        SCOPED_TRACE(start_first ? "start first" : "end first");
        if (H->vertex->point != nullptr) MOD_delete_geometry(reinterpret_cast<node*>(H->vertex->point), true);
        set_edge_vertices(H, interval, true, start_first);
        ASSERT_NE(H->vertex->point, nullptr);
        const vector expected = start_first ? interval->start.pvec : interval->end.pvec;
        EXPECT_NEAR(BLE__snapped_length(H->vertex->point->pvec - expected), 0.0, 1e-15);
        EXPECT_EQ(H->other->vertex->point, nullptr) << "a partner vertex without point is left alone";
    }
}

TEST_F(SheetEdgeAttach, WideningReachesBothEnds)
{
    give_point(H->vertex, pt(0.001, 0.0002, 0));
    give_point(H->other->vertex, pt(0.004, 0, 1e-12));
    set_edge_vertices(H, interval, false, true);
    EXPECT_EQ(H->vertex->tolerance, NULL_DOUBLE) << "nothing widens without the flag";
    set_edge_vertices(H, interval, true, true);
    EXPECT_NEAR(H->vertex->tolerance, 0.0002, 1e-12);
    EXPECT_EQ(H->other->vertex->tolerance, NULL_DOUBLE) << "within precision of its end";
}

TEST_F(SheetEdgeAttach, UntrimmedCurveIsACopyOnTheEdge)
{
    for (bool reverse : {false, true}) {
        SCOPED_TRACE(reverse ? "reversed" : "as is");
        if (H->edge->curve != nullptr) MOD_delete_geometry(H->edge->curve, true);
        EXPECT_EQ(attach_edge_curve(H, &pos, true, false, reverse, false), 1);
        node* c = H->edge->curve;
        ASSERT_NE(c, nullptr);
        EXPECT_NE(c, line);
        ASSERT_EQ(DS_node_type(c), LINE_nt);
        EXPECT_EQ(reinterpret_cast<LINE_s*>(c)->sense, reverse ? '-' : '+');
        EXPECT_EQ(reinterpret_cast<LINE_s*>(line)->sense, '+') << "the interval's curve is untouched";
    }
}

TEST_F(SheetEdgeAttach, TrimmedCurveRunsBetweenTheEndsOnTheFin)
{
    EXPECT_EQ(attach_edge_curve(H, &pos, true, false, false, true), 1);
    ASSERT_NE(H->curve, nullptr);
    ASSERT_EQ(DS_node_type(H->curve), TRIMMED_CURVE_nt);
    auto* tc = reinterpret_cast<TRIMMED_CURVE_s*>(H->curve);
    EXPECT_NE(tc->basis_curve, line);
    EXPECT_NEAR(BLE__snapped_length(tc->point_1 - interval->start.pvec), 0.0, 1e-15);
    EXPECT_NEAR(BLE__snapped_length(tc->point_2 - interval->end.pvec), 0.0, 1e-15);
    EXPECT_EQ(H->edge->curve, nullptr);
}

// The sheet edge of a plain face interval: vertex points, then a curve and
// the edge listed once with its tolerance, both vertices raised to it,
// when the interval's tolerance calls for one; nothing without a
// tolerance; nothing at all when the face beyond is finished.
TEST_F(SheetEdgeAttach, PlainIntervalEdgeTakesCurveAndTolerance)
{
    SidePair s = blended_side(edges[0]);
    pos.f_type = BLE_bln_edge;
    pos.seg = s.seg;
    pos.c_he = s.he;
    give_point(H->other->vertex, interval->end.pvec);
    LIST_s* list = LIS_create(4, DS_temporary);
    LIST_s* tols = LIS_create(1, DS_temporary);

    make_sheet_edge(list, tols, &pos, H, false, false);
    EXPECT_NE(H->vertex->point, nullptr);
    EXPECT_EQ(H->edge->curve, nullptr) << "no tolerance and no flag: no curve";
    EXPECT_EQ(LIS_length(list), 0);

    interval->tolerance = 1e-5;
    make_sheet_edge(list, tols, &pos, H, false, false);
    ASSERT_NE(H->edge->curve, nullptr);
    node* curve = H->edge->curve;  // the vertex tolerances may have trimmed it
    if (DS_node_type(curve) == TRIMMED_CURVE_nt) curve = reinterpret_cast<TRIMMED_CURVE_s*>(curve)->basis_curve;
    ASSERT_EQ(DS_node_type(curve), LINE_nt);
    EXPECT_EQ(reinterpret_cast<LINE_s*>(curve)->sense, '-') << "the curve runs against the interval";
    MOD_delete_geometry(H->edge->curve, true);
    make_sheet_edge(list, tols, &pos, H, false, false);
    ASSERT_EQ(LIS_length(list), 1) << "an edge is listed once";
    EXPECT_EQ(LIS_pointer_at(list, 1), reinterpret_cast<node*>(H->edge));
    double t = 0;
    ASSERT_EQ(LIS_get_reals(&t, tols, 1, 1), 1);
    EXPECT_EQ(t, 1e-5);
    EXPECT_EQ(H->vertex->tolerance, 1e-5);
    EXPECT_EQ(H->other->vertex->tolerance, 1e-5);

    // A finished face beyond: nothing is touched.
    MOD_delete_geometry(H->edge->curve, true);
    interval->sheet = reinterpret_cast<node*>(edges[0]->halfedge);
    make_sheet_edge(list, tols, &pos, H, true, false);
    EXPECT_EQ(H->edge->curve, nullptr);
}

// A blend interval in an ebb whose neighbour is not named is a severe
// report of the blend-edge completion.
TEST_F(SheetEdgeAttach, BlendIntervalWithoutNeighbourIsReported)
{
    SidePair s = blended_side(edges[0]);
    pos.f_type = BLE_bln_edge;
    pos.seg = s.seg;
    pos.c_he = s.he;
    interval->type = BLE_in_blend;
    LIST_s* list = LIS_create(4, DS_temporary);
    LIST_s* tols = LIS_create(1, DS_temporary);
    EXPECT_EQ(failure_of([&] { make_sheet_edge(list, tols, &pos, H, false, false); }), "complete_bln_edge 152");
}

// A blend interval drawn alone (no neighbouring position is made): the
// edge takes its curve and a tolerance of twice the blend's own segment
// tolerance when that is significant; none when it is not.
TEST_F(SheetEdgeAttach, DrawnBlendIntervalTakesTwiceItsSegmentTolerance)
{
    SidePair s = blended_side(edges[0]);
    pos.f_type = BLE_bln_edge;
    pos.seg = s.seg;
    pos.c_he = s.he;
    interval->type = BLE_in_blend;
    give_point(H->other->vertex, interval->end.pvec);
    struct tolerance_case {
        double segment;
        double expected;  // 0: no edge tolerance
    };
    for (const tolerance_case c : {tolerance_case{1e-4, 2e-4}, tolerance_case{NULL_DOUBLE, 0.0}}) {
        SCOPED_TRACE(c.segment);
        if (H->edge->curve != nullptr) MOD_delete_geometry(H->edge->curve, true);
        s.seg->tolerance = c.segment;
        BLE__clear_sheet_queue();
        LIST_s* list = LIS_create(4, DS_temporary);
        LIST_s* tols = LIS_create(1, DS_temporary);
        make_sheet_edge(list, tols, &pos, H, false, true);
        EXPECT_NE(H->edge->curve, nullptr) << "drawn edges always take a curve";
        EXPECT_EQ(BLE__next_sheet_pos(), nullptr) << "nothing queued when drawing";
        if (c.expected == 0.0) {
            EXPECT_EQ(LIS_length(list), 0);
            continue;
        }
        ASSERT_EQ(LIS_length(list), 1);
        double t = 0;
        ASSERT_EQ(LIS_get_reals(&t, tols, 1, 1), 1);
        EXPECT_DOUBLE_EQ(t, c.expected);
    }
}

// Towards a blended-vertex face: the interval's far sheet halfedge is set
// to the partner of its near one, the edge takes a reversed copy of the
// curve, and a position for the vertex face is queued (none when drawing).
TEST_F(SheetEdgeAttach, EdgeTowardsAVertexFaceQueuesItsPosition)
{
    for (bool drawing : {false, true}) {
        SCOPED_TRACE(drawing ? "drawing" : "blend fix");
        BLE__clear_sheet_queue();
        SidePair s = blended_side(edges[0]);
        pos.f_type = BLE_bln_edge;
        pos.ring_topol = true;
        pos.seg = s.seg;
        pos.c_he = s.he;
        interval->type = BLE_in_3s;
        interval->sheet = reinterpret_cast<node*>(H->other);  // on the sheet face, which has no surface
        interval->sheet_o = nullptr;
        if (H->edge->curve != nullptr) MOD_delete_geometry(H->edge->curve, true);
        LIST_s* list = LIS_create(4, DS_temporary);
        LIST_s* tols = LIS_create(1, DS_temporary);
        make_sheet_edge(list, tols, &pos, H, false, drawing);

        EXPECT_EQ(interval->sheet_o, reinterpret_cast<node*>(H));
        ASSERT_NE(H->edge->curve, nullptr);
        EXPECT_EQ(reinterpret_cast<LINE_s*>(H->edge->curve)->sense, '-');
        EXPECT_EQ(LIS_length(list), 0) << "no tolerance wanted";
        BLE_sheet_pos* Q = BLE__next_sheet_pos();
        if (drawing) {
            EXPECT_EQ(Q, nullptr);
            continue;
        }
        ASSERT_NE(Q, nullptr);
        EXPECT_EQ(Q->f_type, BLE_bln_vertex);
        EXPECT_EQ(Q->intvl, interval);
        EXPECT_EQ(Q->c_he, s.he);
        EXPECT_EQ(Q->seg, s.seg);
        EXPECT_FALSE(Q->ring_topol);
        EXPECT_TRUE(Q->degen_face);
        EXPECT_FALSE(Q->sbb);
        EXPECT_EQ(BLE__next_sheet_pos(), nullptr);
    }
}

}  // namespace
