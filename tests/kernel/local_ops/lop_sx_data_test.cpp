// The records of faces whose new surfaces intersect themselves and the
// small operations of scribing them: parameter boxes against ranges (a null
// bound limits nothing), record attachment, and which pieces and edges the
// self-intersection types doom.
#include <gtest/gtest.h>

#include <vector>

#include "kernel/base/null_values.h"
#include "kernel/local_ops/cns.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/res.h"
#include "tests/kernel/local_ops/lop_fixture.h"

namespace {

// Small steps of handling self-intersecting faces are run on the fixture's cube: testing ranges,
// attaching records to faces, edges and vertices, and updating those records from a type. The face
// record is attached first, then those of its edges and vertices, and the update reads and changes
// both. Records stay once made, so tests needing starting values use a fresh cube. Most tests open
// a temporary frame for the lists, lines and records they create.
class SxData : public LopFixture {};

TEST_F(SxData, BoxesAgainstRanges)
{
    // The linear resolution is fixed at 1e-8, so an overshoot of 1e-9 counts as touching the bound
    // and one of 2e-8 lies outside.
    const RES_linear_scope scope(1e-8);
    ASSERT_TRUE(scope.accepted());
    constexpr double N = NULL_DOUBLE;
    struct {
        const char* name;
        double u_low, u_high, ru_low, ru_high;
        bool within;
    } const cases[] = {
        {"inside", 0.2, 0.8, 0, 1, true},
        {"1e-9 below the low bound passes", -1e-9, 0.8, 0, 1, true},
        {"1e-9 above the high bound passes", 0.2, 1 + 1e-9, 0, 1, true},
        {"2e-8 below the low bound fails", -2e-8, 0.8, 0, 1, false},
        {"2e-8 above the high bound fails", 0.2, 1 + 2e-8, 0, 1, false},
        {"both bounds null pass", -5, 5, N, N, true},
        {"only the high bound null: unbounded above", 0.2, 50, 0, N, true},
        {"only the low bound null: unbounded below", -50, 0.8, N, 1, true},
        {"only the high bound null still limits below", -1, 50, 0, N, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The other direction is given the box 0 to 1 in the range 0 to 1, which fits, so the
        // answer depends on the case alone.
        EXPECT_EQ(box_within_range(c.u_low, c.u_high, c.ru_low, c.ru_high, 0, 1, 0, 1), c.within) << "in u";
        EXPECT_EQ(box_within_range(0, 1, 0, 1, c.u_low, c.u_high, c.ru_low, c.ru_high), c.within) << "in v";
    }
}

TEST_F(SxData, RecordsAreMadeOnceWithTheirStartingValues)
{
    const DS_temp_scope frame;
    FACE_s* top = face(1);
    attach_face_data(top, 1, NULL_DOUBLE);
    LOP_sx_face_data* f = LOP_sx_face_data_of(top);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->piece, 1);
    EXPECT_EQ(f->doomed, 0);
    EXPECT_EQ(f->offset, NULL_DOUBLE);
    f->doomed = 1;
    // The second call passes another piece value and another offset, and neither may reach the
    // record already there.
    attach_face_data(top, 0, 0.5);
    EXPECT_EQ(LOP_sx_face_data_of(top), f) << "an existing record stays";
    EXPECT_EQ(f->doomed, 1);

    LIST_s* flagged = LIS_create(LIS_pointer_type, LIS_temporary);
    EDGE_s* one = top->loop->halfedge->edge;
    LIS_append_pointer(flagged, one);
    attach_edge_and_vertex_data(top, flagged, true);
    // The count shows that the loop was really walked; an empty walk would pass the checks inside
    // it.
    int edges = 0;
    for (HALFEDGE_s* h : EUL__fins_of_loop(top->loop)) {
        const LOP_sx_edge_data* e = LOP_sx_edge_data_of(h->edge);
        ASSERT_NE(e, nullptr);
        ++edges;
        EXPECT_EQ(e->kind, LOP_sx_edge_unclassified);
        // Only the edge in the flagged list is marked as lying on a curve; the other three start
        // at 0.
        EXPECT_EQ(e->on_curve, h->edge == one ? 1 : 0);
        EXPECT_DOUBLE_EQ(e->radius, 10 * RES_size());
        const LOP_sx_vertex_data* v = LOP_sx_vertex_data_of(h->vertex);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->face_tag, DS_tag_of_node(top));
    }
    EXPECT_EQ(edges, 4);
    // A null list must not reset the mark on an edge that already has its record.
    attach_edge_and_vertex_data(top, nullptr, true);
    EXPECT_EQ(LOP_sx_edge_data_of(one)->on_curve, 1) << "no list, no change";
}

// One edge of a four-edged piece lies on the curve. Type 0 gives the edges beside it another kind
// than that edge and the one opposite, while type 2 and the unknown type leave all four alike.
TEST_F(SxData, TypesDoomPiecesAndClassifyTheirEdges)
{
    struct {
        const char* name;
        int type;
        bool result;
        bool doomed;
        // kinds of the piece's edges: the one on the curve, those beside
        // it, the one across
        int on_curve, beside, across;
    } const cases[] = {
        {"type 0 dooms the piece when the face was not doomed", 0, true, true, 0, 1, 0},
        {"type 1 with one curve dooms it likewise", 1, true, true, 0, 0, 0},
        {"type 2 with one curve keeps it", 2, true, false, 2, 2, 2},
        {"an unknown type", 7, false, false, 2, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is rebuilt by hand for each row, since a doomed flag or an edge kind left by
        // the previous row would persist. The frame opens afterwards and so closes before the next
        // rebuild.
        TearDown();
        SetUp();
        const DS_temp_scope frame;
        FACE_s* f = face(1);
        FACE_s* piece = face(0);
        attach_face_data(f, 0, NULL_DOUBLE);
        attach_face_data(piece, 1, NULL_DOUBLE);
        HALFEDGE_s* h = piece->loop->halfedge;
        LIST_s* flagged = LIS_create(LIS_pointer_type, LIS_temporary);
        LIS_append_pointer(flagged, h->edge);
        attach_edge_and_vertex_data(piece, flagged, true);
        cvec s{}, e{};
        // The curve handed to the update is that of the flagged edge, so the record and the curve
        // agree.
        const bounded_curve curve = CNS_bound_whole_curve(&s, &e, h->edge->curve);
        const bool ok = update_face_and_edge_data(f, {piece}, 1, &curve, c.type);
        EXPECT_EQ(ok, c.result);
        EXPECT_EQ(LOP_sx_face_data_of(piece)->doomed != 0, c.doomed);
        EXPECT_EQ(LOP_sx_edge_data_of(h->edge)->kind, c.on_curve);
        EXPECT_EQ(LOP_sx_edge_data_of(h->forward->edge)->kind, c.beside);
        // In a loop of four, forward and backward reach the two edges touching the flagged one,
        // and two steps forward reach the one opposite.
        EXPECT_EQ(LOP_sx_edge_data_of(h->backward->edge)->kind, c.beside);
        EXPECT_EQ(LOP_sx_edge_data_of(h->forward->forward->edge)->kind, c.across);
    }
}

TEST_F(SxData, FacesWithEdgesOnACurve)
{
    FACE_s* top = face(1);
    node* curve = top->loop->halfedge->edge->curve;
    EXPECT_TRUE(face_has_edge_on_curve(top, curve));
    int sharing = 0;
    // All six faces are tried, so a face that wrongly claims the curve would raise the count above
    // two.
    for (int i = 0; i < 6; ++i) sharing += face_has_edge_on_curve(face(i), curve) ? 1 : 0;
    EXPECT_EQ(sharing, 2) << "the curve's edge borders two faces";
    EXPECT_FALSE(face_has_edge_on_curve(top, nullptr));
}

// The curves lie in the face's surface, as self-intersection curves do.
TEST_F(SxData, LoopsMeetingCurves)
{
    // The third line would cross the top if it were unbounded: it runs in y from -4 to -1 times
    // side and stops short, so the bounds decide.
    const DS_temp_scope frame;
    FACE_s* top = face(1);
    struct {
        const char* name;
        vector from;
        bool meets;
    } const cases[] = {
        {"a line across the top", {side / 2, -side, side}, true},
        {"a line in the top's plane beside it", {2 * side, -side, side}, false},
        {"a line in the top's plane ending short of it", {side / 2, -4 * side, side}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LINE_s* line = GDS_create_line(c.from, {0, 1, 0}, DS_temporary);
        cvec s{n(line), c.from, 0};
        // The direction has unit length, so the parameter 3 * side equals the distance from the
        // start.
        cvec e{n(line), c.from + vector{0, 3 * side, 0}, 3 * side};
        const bounded_curve curve{&s, &e};
        EXPECT_EQ(loop_meets_curves(top->loop, 1, &curve), c.meets);
    }
}

// The last argument allows replacement. Without it a face that has no trial surface still gets
// one, but an existing one stays.
TEST_F(SxData, ATrialSurfaceIsReplacedOnlyWhenAsked)
{
    const DS_temp_scope frame;
    FACE_s* top = face(1);
    node* first = face(0)->surface;
    node* second = face(2)->surface;
    set_face_surface(top, first, false);
    ASSERT_NE(LOP__get_trial_su_on_fa(top), nullptr);
    EXPECT_EQ(LOP__get_trial_su_on_fa(top)->geometry, first) << "a face without one gets it";
    set_face_surface(top, second, false);
    EXPECT_EQ(LOP__get_trial_su_on_fa(top)->geometry, first);
    set_face_surface(top, second, true);
    EXPECT_EQ(LOP__get_trial_su_on_fa(top)->geometry, second);
}

TEST_F(SxData, FacesWithinASurfacesRanges)
{
    FACE_s* top = face(1);
    EXPECT_TRUE(face_in_surface_range(top, top->surface)) << "a plane has open ranges";
    // A null surface is answered with false.
    EXPECT_FALSE(face_in_surface_range(top, nullptr));
}

}  // namespace
