// Deleting faces of the fixture cube and of the box with two voids: the
// refusals (every face, also named with repeats; faces of two bodies; a wire
// body) leave the body as it was; a face deleted with heal 3 stays a rubber
// face, with heal 0 it is capped, and a wound that cannot be capped leaves
// the body as it was; a void's faces delete that shell, the outer shell's
// faces turn the voids into bodies of their own; faces meeting only at a
// vertex leave an unlinked wound (4); killing a circuit's edges merges a
// vertex it passes twice once.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "kernel/check/qtp.h"
#include "kernel/check/tch.h"
#include "kernel/local_ops/lop.h"
#include "kernel/model/lop.h"
#include "tests/kernel/local_ops/lop_fixture.h"

namespace {

constexpr int top = 1;

class DeleteFaces : public LopFixture {
protected:
    struct outcome {
        int result = -1;
        int code = -1;  // the code of a failure that passed through, else -1
        std::vector<BODY_s*> bodies;
        std::vector<int> statuses;
    };

    outcome run(const std::vector<FACE_s*>& faces, int heal, bool split = false, bool check = false)
    {
        LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
        for (FACE_s* f : faces) LIS_append_pointer(list, f);
        LIST_s* bodies = LIS_create(LIS_pointer_type, LIS_temporary);
        LIST_s* statuses = LIS_create(LIS_integer_type, LIS_temporary);
        const int marker = 1;
        outcome out;
        out.code = unwound_code(
            [&] { out.result = LOP_delete_faces(bodies, statuses, list, heal, split ? &marker : nullptr, check); });
        for (int i = 1; i <= LIS_length(bodies); ++i) out.bodies.push_back(reinterpret_cast<BODY_s*>(LIS_pointer_at(bodies, i)));
        for (int i = 1; i <= LIS_length(statuses); ++i) {
            int v = 0;
            LIS_get_entries(&v, statuses, i, 1);
            out.statuses.push_back(v);
        }
        return out;
    }

    struct counts {
        int faces = 0, edges = 0, vertices = 0, rubber = 0;
    };
    static counts count(const BODY_s* b)
    {
        counts c;
        for (const FACE_s* f : faces_of(b)) {
            ++c.faces;
            if (f->surface == nullptr) ++c.rubber;
        }
        for (const EDGE_s* e = b->edge; e != nullptr; e = e->next) ++c.edges;
        for (const VERTEX_s* v = b->vertex; v != nullptr; v = v->next) ++c.vertices;
        return c;
    }

    std::vector<FACE_s*> cube_faces() const
    {
        std::vector<FACE_s*> out;
        for (int i = 0; i < 6; ++i) out.push_back(face(i));
        return out;
    }

    static int face_check(FACE_s* f)
    {
        const QTP_check_tests all{1, 1, 1, 1, 1};
        return QTP_check_face(nullptr, f, false, all, nullptr);
    }

    static bool faces_up_at_top(const FACE_s* f)
    {
        if (f->surface == nullptr || DS_node_type(f->surface) != PLANE_nt) return false;
        const auto* p = reinterpret_cast<const PLANE_s*>(f->surface);
        const double up = p->normal.z * (f->sense == '-' ? -1.0 : 1.0);
        return std::abs(p->pvec.z - side) < 1e-9 && std::abs(up - 1.0) < 1e-9;
    }

    // The solid sides of the box's two cavities.
    static std::vector<SHELL_s*> cavities(const solid& box)
    {
        std::vector<SHELL_s*> out;
        for (SHELL_s* s = box.body->region->next->shell; s != nullptr; s = s->next) out.push_back(s);
        out.erase(out.begin());
        return out;
    }
    static std::vector<FACE_s*> faces_of_shell(const SHELL_s* s)
    {
        std::vector<FACE_s*> out;
        for (FACE_s* f = s->face; f != nullptr; f = f->next) out.push_back(f);
        return out;
    }
};

TEST_F(DeleteFaces, RefusalsLeaveTheBodyAsItWas)
{
    cube_nodes other = build_cube(false, {0.05, 0, 0});
    ASSERT_EQ(MOD_attach_to_partition(other.body, partition), 1);
    std::vector<FACE_s*> all = cube_faces();
    std::vector<FACE_s*> all_and_a_repeat = all;
    all_and_a_repeat.push_back(face(0));
    std::vector<FACE_s*> five_in_six = {face(0), face(1), face(2), face(3), face(4), face(4)};
    struct {
        const char* name;
        std::vector<FACE_s*> faces;
        int result;
    } const cases[] = {
        {"every face", all, 1},
        {"every face with one named twice", all_and_a_repeat, 1},
        {"five faces in six entries", five_in_six, 1},
        {"faces of two bodies", {face(0), reinterpret_cast<FACE_s*>(other.faces[0])}, 2},
        {"a null entry", {face(0), nullptr}, 2},
        {"a null first entry", {nullptr, face(0)}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const outcome out = run(c.faces, 3);
        EXPECT_EQ(out.code, -1);
        EXPECT_EQ(out.result, c.result);
        const counts after = count(body);
        EXPECT_EQ(after.faces, 6);
        EXPECT_EQ(after.rubber, 0);
        EXPECT_EQ(after.edges, 12);
        EXPECT_TRUE(out.statuses.empty());
    }
}

TEST_F(DeleteFaces, AWireBodyIsRefused)
{
    body->body_type = EUL_wire_body;
    const outcome out = run({face(top)}, 3);
    body->body_type = EUL_solid_body;
    EXPECT_EQ(out.result, 5);
    EXPECT_EQ(count(body).rubber, 0);
}

TEST_F(DeleteFaces, AFaceDeletedWithoutHealingStaysARubberFace)
{
    const outcome out = run({face(top)}, 3);
    ASSERT_EQ(out.code, -1);
    EXPECT_EQ(out.result, 8);
    EXPECT_EQ(out.statuses, std::vector<int>{0});
    ASSERT_EQ(out.bodies.size(), 1u);
    EXPECT_EQ(out.bodies[0], body);
    const counts c = count(body);
    EXPECT_EQ(c.faces, 6);
    EXPECT_EQ(c.rubber, 1);
    EXPECT_EQ(c.edges, 12);
    EXPECT_EQ(c.vertices, 8);
    EXPECT_EQ(face(top)->surface, nullptr);
    EXPECT_TRUE(TOP_check_body(body).empty()) << TOP_describe(TOP_check_body(body));
    for (int i = 0; i < 6; ++i) {
        if (i == top) continue;
        EXPECT_EQ(face_check(face(i)), 1) << "face " << i;
    }
}

// The check level asked for stays set when the call returns; a refusal of
// the arguments comes before it is set and leaves the caller's.
TEST_F(DeleteFaces, TheCheckLevelAskedForStaysSetAfterTheCall)
{
    struct level_case {
        const char* name;
        bool every_face;  // a refused list
        bool check;
        int caller, after, result;
    };
    for (const level_case& c : {level_case{"light check from level 2", false, false, 2, 1, 8},
                                level_case{"full check from level 3", false, true, 3, 0, 8},
                                level_case{"refused: the caller's level", true, true, 2, 2, 1}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        LOP__set_check_level(c.caller);
        const outcome out = run(c.every_face ? cube_faces() : std::vector<FACE_s*>{face(top)}, 3, false, c.check);
        EXPECT_EQ(out.result, c.result);
        EXPECT_EQ(LOP_check_level(), c.after);
        LOP__set_check_level(0);
    }
}

TEST_F(DeleteFaces, AFaceDeletedWithCappingIsCappedByItsPlaneFacingOut)
{
    const outcome out = run({face(top)}, 0);
    ASSERT_NE(face(top)->surface, nullptr) << "capped before the check";
    EXPECT_TRUE(faces_up_at_top(face(top)));
    EXPECT_EQ(face_check(face(top)), 1);
    EXPECT_TRUE(TOP_check_body(body).empty()) << TOP_describe(TOP_check_body(body));
    ASSERT_FALSE(out.code == ERR_code_not_available) << "the healed-face checker failed: it raised code " << out.code;
    EXPECT_EQ(out.code, -1);
    EXPECT_EQ(out.result, 8);
    EXPECT_EQ(out.statuses, std::vector<int>{0});
    EXPECT_EQ(TCH_check_part(n(body), false, false), 0);
}

TEST_F(DeleteFaces, GrowingReachesTheGrowingCode)
{
    const outcome out = run({face(top)}, 1);
    ASSERT_FALSE(out.code == ERR_code_not_available) << "growing failed: it raised code " << out.code;
    EXPECT_EQ(out.code, -1);
}

TEST_F(DeleteFaces, TheFacesOfAVoidDeleteItsShell)
{
    solid box = box_with_voids();
    ASSERT_EQ(cavities(box).size(), 2u);
    const int faces_before = static_cast<int>(faces_of(box.body).size());
    const outcome out = run(faces_of_shell(cavities(box)[0]), 3);
    ASSERT_EQ(out.code, -1);
    EXPECT_EQ(out.result, 8);
    EXPECT_EQ(out.statuses, std::vector<int>{0});
    EXPECT_EQ(static_cast<int>(faces_of(box.body).size()), faces_before - 6);
    EXPECT_EQ(count(box.body).rubber, 0);
    EXPECT_TRUE(TOP_check_body(box.body).empty()) << TOP_describe(TOP_check_body(box.body));
}

TEST_F(DeleteFaces, TheFacesOfTheOuterShellTurnEachVoidIntoABody)
{
    solid box = box_with_voids();
    std::vector<SHELL_s*> voids = cavities(box);
    ASSERT_EQ(voids.size(), 2u);
    SHELL_s* outer = box.body->region->next->shell;
    const FACE_s* first_void_face = voids[0]->face;
    const FACE_s* second_void_face = voids[1]->face;
    const char first_sense = first_void_face->sense;
    const char second_sense = second_void_face->sense;
    const outcome out = run(faces_of_shell(outer), 3);
    ASSERT_EQ(out.code, -1);
    EXPECT_EQ(out.result, 8);
    EXPECT_EQ(out.statuses, (std::vector<int>{1, 1}));
    ASSERT_EQ(out.bodies.size(), 2u);
    EXPECT_EQ(out.bodies[0], box.body);
    EXPECT_EQ(EUL__body_of_face(first_void_face), box.body) << "the first void stays in the old body";
    EXPECT_EQ(EUL__body_of_face(second_void_face), out.bodies[1]);
    EXPECT_NE(first_void_face->sense, first_sense) << "reversed";
    EXPECT_NE(second_void_face->sense, second_sense) << "reversed";
    EXPECT_EQ(faces_of(box.body).size(), 6u);
    EXPECT_EQ(faces_of(out.bodies[1]).size(), 6u);
    for (BODY_s* b : out.bodies) EXPECT_TRUE(TOP_check_body(b).empty()) << TOP_describe(TOP_check_body(b));
}

TEST_F(DeleteFaces, WithSplitABodyCutInTwoComesBackAsTwoBodies)
{
    // Without the four sides the top and the bottom no longer meet.
    const std::vector<FACE_s*> sides = {face(2), face(3), face(4), face(5)};
    const outcome out = run(sides, 3, true);
    ASSERT_EQ(out.code, -1);
    EXPECT_EQ(out.result, 8);
    ASSERT_EQ(out.bodies.size(), 2u);
    EXPECT_EQ(out.statuses, (std::vector<int>{0, 0}));
    EXPECT_NE(EUL__body_of_face(face(0)), EUL__body_of_face(face(top)));
    for (BODY_s* b : out.bodies) {
        SCOPED_TRACE("a piece");
        EXPECT_TRUE(TOP_check_body(b).empty()) << TOP_describe(TOP_check_body(b));
        const counts c = count(b);
        EXPECT_EQ(c.faces - c.rubber, 1) << "one face of the cube";
        EXPECT_GE(c.rubber, 1) << "its wound";
    }
}

TEST_F(DeleteFaces, WithoutSplitABodyCutInTwoStaysOneBody)
{
    const std::vector<FACE_s*> sides = {face(2), face(3), face(4), face(5)};
    const outcome out = run(sides, 3, false);
    ASSERT_EQ(out.code, -1);
    EXPECT_EQ(out.result, 8);
    ASSERT_EQ(out.bodies.size(), 1u);
    EXPECT_EQ(EUL__body_of_face(face(0)), EUL__body_of_face(face(top)));
}

TEST_F(DeleteFaces, OnAnOpenSheetTheFaceThatClosedItsHoleGoesAgain)
{
    // The cube without its top is an open box: a sheet with one hole.
    LIST_s* top_only = LIS_create(LIS_pointer_type, LIS_temporary);
    LIS_append_pointer(top_only, face(top));
    EUL_g_delete_entities(top_only, 0, 0);
    EUL_set_body_type(body, EUL_sheet_body);
    ASSERT_EQ(count(body).faces, 5);
    ASSERT_EQ(count(body).rubber, 0);

    const outcome out = run({face(0)}, 3);
    ASSERT_EQ(out.code, -1);
    EXPECT_EQ(out.result, 8);
    EXPECT_EQ(out.statuses, std::vector<int>{0});
    const counts c = count(body);
    EXPECT_EQ(c.faces, 5) << "the bottom stays as the wound's rubber face; the top stays open";
    EXPECT_EQ(c.rubber, 1);
    EXPECT_EQ(face(0)->surface, nullptr);
    EXPECT_EQ(body->body_type, EUL_sheet_body);
}

TEST_F(DeleteFaces, AWoundThatCannotBeCappedAnswersSix)
{
    // Without edge curves round the top there is nothing to cap with.
    for (HALFEDGE_s* h : EUL__fins_of_loop(face(top)->loop)) ASSERT_EQ(MOD_unattach_geometry(n(h->edge), false), 1);
    const node* plane = face(top)->surface;
    const outcome out = run({face(top)}, 0);
    EXPECT_EQ(out.code, -1);
    EXPECT_EQ(out.result, 6);
    EXPECT_TRUE(out.statuses.empty());
    EXPECT_TRUE(out.bodies.empty()) << "the caller's list as it was";
    EXPECT_EQ(face(top)->surface, plane) << "the body as it was";
    EXPECT_EQ(count(body).rubber, 0);
}

// Two faces of the octahedron that meet only at its top would leave one
// wound pinched at the top: its boundary is not linked into circuits (result
// 4), and the body is left as it was.
TEST_F(DeleteFaces, FacesMeetingOnlyAtAVertexLeaveAWoundThatIsNotLinked)
{
    solid oct = octahedron();
    VERTEX_s* apex = nullptr;
    for (VERTEX_s* v = oct.body->vertex; v != nullptr; v = v->next)
        if (v->point != nullptr && v->point->pvec.z > 0.5) apex = v;
    ASSERT_NE(apex, nullptr);
    auto has_vertex = [](FACE_s* f, const VERTEX_s* v) {
        for (HALFEDGE_s* h : EUL__fins_of_loop(f->loop))
            if (h->vertex == v) return true;
        return false;
    };
    auto share_edge = [](FACE_s* a, FACE_s* b) {
        for (HALFEDGE_s* h : EUL__fins_of_loop(a->loop))
            if (h->other != nullptr && h->other->loop != nullptr && h->other->loop->face == b) return true;
        return false;
    };
    std::vector<FACE_s*> pair;
    for (FACE_s* f : faces_of(oct.body))
        if (has_vertex(f, apex) && (pair.empty() || (pair.size() == 1 && !share_edge(pair[0], f)))) pair.push_back(f);
    ASSERT_EQ(pair.size(), 2u);
    for (int heal : {0, 1, 3}) {
        SCOPED_TRACE(heal);
        const outcome out = run(pair, heal);
        EXPECT_EQ(out.code, -1);
        EXPECT_EQ(out.result, 4);
        EXPECT_EQ(count(oct.body).faces, 8);
        EXPECT_EQ(count(oct.body).rubber, 0);
        for (FACE_s* f : pair) EXPECT_NE(f->surface, nullptr);
    }
}

// A circuit that runs through one vertex twice (a wound pinched at a vertex,
// which deleting refuses before healing, as above, but a circuit handed in
// may still be) names that vertex twice among its ends; the clean-up merges
// it away once and must not come back to the merged vertex.
TEST_F(DeleteFaces, ACircuitThroughAVertexTwiceMergesThatVertexOnce)
{
    HALFEDGE_s* fin = EUL__fins_of_loop(face(top)->loop).front();
    HALFEDGE_s* made = EUL_split_edge(fin);
    ASSERT_NE(made, nullptr);
    VERTEX_s* middle = fin->vertex;
    const vector a = fin->other->vertex->point->pvec, b = made->vertex->point->pvec;
    ASSERT_EQ(MOD_attach_geometry(n(middle), n(EUL_create_point(0.5 * (a + b), DS_permanent)), 0), 1);
    // Two exact straight pieces: the vertex between them is redundant.
    fin->edge->tolerance = made->edge->tolerance = NULL_DOUBLE;
    ASSERT_EQ(MOD_attach_geometry(n(made->edge), fin->edge->curve, 0), 1);
    const int vertices_before = count(body).vertices;
    const int edges_before = count(body).edges;
    FACE_SET_s* set = LOP_create_fa_set(n(face(top)->shell), nullptr, 1);
    HALFEDGE_SET_s* circuit = LOP_create_he_set(set, nullptr, 8, nullptr);
    // Both fins that end at the vertex: one in the top, one in the side.
    ASSERT_EQ(made->other->vertex, middle);
    for (HALFEDGE_s* h : {fin, made->other}) LOP_add_to_he_set(circuit, nullptr, nullptr, 0, n(h));
    // Freed nodes read as 0xDEADBEEF words while the kill runs, so that a
    // second visit of the merged vertex cannot pass for a live one.
    struct fill_freed_scope {
        fill_freed_scope() { DS_free_fill = true; }
        ~fill_freed_scope() { DS_free_fill = false; }
    };
    {
        const fill_freed_scope fill;
        EXPECT_EQ(unwound_code([&] { LOP__kill_circuit_edges(nullptr, circuit, true); }), -1);
    }
    EXPECT_EQ(count(body).vertices, vertices_before - 1) << "the vertex between two straight pieces goes";
    EXPECT_EQ(count(body).edges, edges_before - 1);
    EXPECT_TRUE(TOP_check_body(body).empty()) << TOP_describe(TOP_check_body(body));
}

TEST_F(DeleteFaces, AnEmptyListChangesNothing)
{
    const outcome out = run({}, 3);
    EXPECT_EQ(out.code, -1);
    EXPECT_EQ(out.result, 8);
    EXPECT_TRUE(out.bodies.empty());
    EXPECT_TRUE(out.statuses.empty());
    EXPECT_EQ(count(body).faces, 6);
}

}  // namespace
