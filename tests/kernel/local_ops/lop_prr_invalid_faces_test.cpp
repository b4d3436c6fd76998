// Removal of invalid faces and phase 5 of the post-replace repair: a choice
// that would take every surfaced face is refused, rejected split-off faces
// are deleted (kind 0) or turned over (where their split vertex's
// neighbours carry no trial geometry), a collapsed split-off sliver is
// unslit, and an exact edge whose curve runs backwards is put right, or
// keeps its curve when the curve cannot be attached again.
#include <cmath>

#include "kernel/base/err.h"
#include "kernel/check/qtp.h"
#include "kernel/data/lis.h"
#include "kernel/model/top.h"
#include "tests/kernel/local_ops/lop_prr_fixture.h"

namespace {

class LopPrrInvalidFaces : public LopPrrFixture {
protected:
    void SetUp() override
    {
        LopFixture::SetUp();
        start_repair(prr_every_list);
    }

    void TearDown() override
    {
        LOP__set_reattach_seam(nullptr);
        LopFixture::TearDown();
    }

    // The triangle (0, 1, 4) split off the triangle (1, 2, 4) at the apex,
    // its loops invalid so that phase 5 rejects it.
    FACE_s* rejected_split_off(const solid& s)
    {
        FACE_s* old_face = face_with(s, {1, 2, 4});
        FACE_s* split = face_with(s, {0, 1, 4});
        label_split_face(nullptr, old_face, split, n(s.vertices[4]), 1);
        LOP_find_face_loop_data(split)->invalid_loop = 1;
        return split;
    }
};

TEST_F(LopPrrInvalidFaces, AChoiceOfEverySurfacedFaceIsRefusedWithNothingDeleted)
{
    solid s = pyramid(2, 2);
    use_body(s);
    for (FACE_s* f : s.faces) add_tag(prr.invalid_loop_faces, f);
    EXPECT_FALSE(LOP__prr_delete_invalid_faces(&prr));
    EXPECT_EQ(faces_of(s.body).size(), 5u);
    EXPECT_EQ(s.body->body_type, EUL_solid_body);
}

// The base alone is invalid: it is deleted and the gap grown over.
TEST_F(LopPrrInvalidFaces, AnInvalidFaceIsDeletedWithGrowing)
{
    solid s = pyramid(2, 2);
    use_body(s);
    FACE_s* base = face_with(s, {0, 1, 2, 3});
    add_tag(prr.invalid_loop_faces, base);
    const int tag = DS_tag_of_node(base);
    bool answer = false;
    const int code = unwound_code([&] { answer = LOP__prr_delete_invalid_faces(&prr); });
    EXPECT_EQ(s.body->body_type, EUL_solid_body) << "the body gets its type back on every way out";
    ASSERT_FALSE(code == ERR_code_not_available) << "growing failed: it raised code " << code;
    EXPECT_EQ(code, -1);
    EXPECT_TRUE(prr.changed);
    if (answer) {
        EXPECT_EQ(DS_node_of_tag(tag), nullptr);
    }
    EXPECT_EQ(s.body->body_type, EUL_solid_body);
}

TEST_F(LopPrrInvalidFaces, NoInvalidFaceIsNothingToDo)
{
    solid s = pyramid(2, 2);
    use_body(s);
    EXPECT_TRUE(LOP__prr_delete_invalid_faces(&prr));
    EXPECT_FALSE(prr.changed);
    EXPECT_EQ(faces_of(s.body).size(), 5u);
}

TEST_F(LopPrrInvalidFaces, ARejectedFaceWithoutTrialGeometryRoundItsSplitVertexIsTurnedOver)
{
    solid s = pyramid(2, 2);
    use_body(s);
    rd.kind = 4;
    FACE_s* split = rejected_split_off(s);
    const char sense = split->sense;
    EXPECT_TRUE(LOP__prr_phase_5(&prr));
    ASSERT_TRUE(DS_validate(n(split), FACE_nt));
    EXPECT_NE(split->sense, sense);
    EXPECT_EQ(faces_of(s.body).size(), 5u);
    EXPECT_FALSE(prr.changed) << "turning over is no deletion";
}

TEST_F(LopPrrInvalidFaces, WithKindZeroARejectedFaceIsDeletedNotTurnedOver)
{
    solid s = pyramid(2, 2);
    use_body(s);
    rd.kind = 0;
    FACE_s* split = rejected_split_off(s);
    const int tag = DS_tag_of_node(split);
    bool answer = false;
    const int code = unwound_code([&] { answer = LOP__prr_phase_5(&prr); });
    EXPECT_EQ(code, -1);
    EXPECT_TRUE(prr.changed);
    if (answer) {
        EXPECT_EQ(DS_node_of_tag(tag), nullptr);
    }
}

TEST_F(LopPrrInvalidFaces, ACollapsedSplitOffSliverIsUnslitIntoOneEdge)
{
    solid s;
    FACE_s *sliver = nullptr, *f1 = nullptr, *f2 = nullptr;
    ASSERT_NO_FATAL_FAILURE(pyramid_with_sliver(&s, &sliver, &f1, &f2));
    label_split_face(nullptr, f1, sliver, nullptr, 1);
    LOP_face_loop_data* d = LOP_find_face_loop_data(sliver);
    ASSERT_NE(d, nullptr);
    d->has_collapsed = 1;
    const int edges = count_edges(s.body);
    const int tag = DS_tag_of_node(sliver);
    EXPECT_TRUE(LOP__prr_phase_5(&prr));
    EXPECT_EQ(DS_node_of_tag(tag), nullptr);
    EXPECT_EQ(count_edges(s.body), edges - 1);
    EDGE_s* left = edge_between(s.body, s.vertices[0], s.vertices[4]);
    ASSERT_NE(left, nullptr);
    EXPECT_NE(left->curve, nullptr);
    EXPECT_TRUE(TOP_check_body(s.body).empty()) << TOP_describe(TOP_check_body(s.body));
}

// The edge from corner 0 to corner 1 is given a line running from its end
// to its start: the edge check finds its vertices in the wrong order.
TEST_F(LopPrrInvalidFaces, AReversedEdgeCurveIsFlippedOrKeptWhenItCannotBeAttached)
{
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "attach refused" : "attach accepted");
        solid s = pyramid(2, 2);
        EDGE_s* e = edge_between(s.body, s.vertices[0], s.vertices[1]);
        ASSERT_NE(e, nullptr);
        const vector a = e->halfedge->other->vertex->point->pvec, b = e->halfedge->vertex->point->pvec;
        const vector d = a - b;
        ASSERT_EQ(MOD_unattach_geometry(n(e), false), 1);
        ASSERT_EQ(MOD_attach_geometry(n(e), n(GDS_create_line(b, (1.0 / std::sqrt(dot(d, d))) * d, DS_permanent)), 0), 1);
        ASSERT_EQ(QTP_check_edge(e, false, false, nullptr), 4);
        node* curve = e->curve;
        LOP__set_reattach_seam(refused ? +[](node*, node*) { return 6; } : nullptr);
        EXPECT_EQ(fix_reversed_edge_curve(e), !refused);
        ASSERT_NE(e->curve, nullptr) << "the edge is never left without a curve";
        if (refused) {
            EXPECT_EQ(e->curve, curve);
            EXPECT_EQ(QTP_check_edge(e, false, false, nullptr), 4);
        } else {
            EXPECT_EQ(QTP_check_edge(e, false, false, nullptr), 1);
        }
        LOP__set_reattach_seam(nullptr);
    }
}


// A wire edge from the apex, on the outer shell's edge chain rather than
// the body's, whose line runs from its end to its start: the sweep over
// every edge of the body puts it right too.
TEST_F(LopPrrInvalidFaces, AReversedWireEdgeOnAShellIsFlippedByTheSweepOverTheBody)
{
    solid s = pyramid(2, 2);
    VERTEX_s* apex_vertex = s.vertices[4];
    EDGE_s* wire = EUL_g_make_wire_edge_vertex(apex_vertex, s.body->region);
    ASSERT_NE(wire, nullptr);
    VERTEX_s* tip = wire->halfedge->vertex != apex_vertex ? wire->halfedge->vertex : wire->halfedge->other->vertex;
    ASSERT_NE(tip, nullptr);
    ASSERT_NE(tip, apex_vertex);
    const vector top = apex_vertex->point->pvec, far = top + vector{0, 0, 1};
    ASSERT_EQ(MOD_attach_geometry(n(tip), n(EUL_create_point(far, DS_permanent)), 0), 1);
    bool on_shell_chain = false;
    for (REGION_s* r = s.body->region; r != nullptr; r = r->next)
        for (SHELL_s* sh = r->shell; sh != nullptr; sh = sh->next)
            for (EDGE_s* e = sh->edge; e != nullptr; e = e->next) on_shell_chain = on_shell_chain || e == wire;
    ASSERT_TRUE(on_shell_chain);
    // The line that runs against the edge: whichever way the check finds
    // the vertices in the wrong order on it.
    for (const double way : {1.0, -1.0}) {
        if (wire->curve != nullptr) {
            ASSERT_EQ(MOD_unattach_geometry(n(wire), false), 1);
        }
        ASSERT_EQ(MOD_attach_geometry(n(wire), n(GDS_create_line(top, way * vector{0, 0, 1}, DS_permanent)), 0), 1);
        if (QTP_check_edge(wire, false, false, nullptr) == 4) break;
    }
    ASSERT_EQ(QTP_check_edge(wire, false, false, nullptr), 4);
    LOP_fix_reversed_edge_curves(s.body);
    EXPECT_EQ(QTP_check_edge(wire, false, false, nullptr), 1);
}

}  // namespace
