// Copying faces of the fixture cube and cylinder into new bodies and making
// sheets from faces: the refusals and their result codes, a whole shell
// copied into a marked body that needs no healing, a copied face set whose
// circuit starts at the copy of the source circuit's first halfedge, the
// caps of a copied cylinder side, the connectedness test over edges and at
// vertices, and the plain copy of entities into a fresh body.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kernel/check/tch.h"
#include "kernel/data/ds_traverse.h"
#include "kernel/local_ops/eul.h"
#include "kernel/local_ops/lop.h"
#include "tests/kernel/local_ops/lop_fixture.h"
#include "tests/kernel/transfer/shapes_fixture.h"

namespace {

// Positions of four of the cube's six faces, for use with face().
constexpr int bottom = 0, top = 1, front = 2, back = 3;

// Wraps the copy and sheet calls so that a test gets plain values back: the faces go into a
// temporary list, the call runs under unwound_code, and the result, any failure code and the
// bodies made are gathered into one struct. The tests then judge the new body by its face count,
// by how many of its faces lack a surface, and by the topology checker. They also look at the
// source body, which must come through both copies and refusals unchanged.
class CopyFaces : public LopFixture {
protected:
    struct outcome {
        // Stays -1 when a failure passes through the call, because the assignment in the lambda is
        // then not reached.
        int result = -1;
        int code = -1;  // the code of a failure that passed through, else -1
        std::vector<BODY_s*> children;
        std::vector<int> statuses;
    };

    static LIST_s* list_of(const std::vector<FACE_s*>& faces)
    {
        // Entries are stored as they come, null ones included, which the refusal of a null entry
        // relies on.
        LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
        for (FACE_s* f : faces) LIS_append_pointer(list, f);
        return list;
    }

    outcome copy(const std::vector<FACE_s*>& faces, int heal, bool check = false)
    {
        LIST_s* list = list_of(faces);
        LIST_s* children = LIS_create(LIS_pointer_type, LIS_temporary);
        LIST_s* statuses = LIS_create(LIS_integer_type, LIS_temporary);
        outcome out;
        out.code = unwound_code([&] { out.result = LOP_copy_faces(children, statuses, list, heal, check); });
        // The children are gathered even after a failure passed through, so a test can examine the
        // body made up to that point before it looks at the code. List positions count from 1.
        for (int i = 1; i <= LIS_length(children); ++i)
            out.children.push_back(reinterpret_cast<BODY_s*>(LIS_pointer_at(children, i)));
        for (int i = 1; i <= LIS_length(statuses); ++i) {
            int v = 0;
            LIS_get_entries(&v, statuses, i, 1);
            out.statuses.push_back(v);
        }
        return out;
    }

    struct sheet_outcome {
        int result = -1;
        int code = -1;
        BODY_s* sheet = nullptr;
    };
    sheet_outcome sheet_from(const std::vector<FACE_s*>& faces)
    {
        LIST_s* list = list_of(faces);
        sheet_outcome out;
        // A refused request leaves sheet at its null start value, which the tests take as proof
        // that no body was handed out.
        out.code = unwound_code([&] { out.result = LOP_create_sheet_from_faces(&out.sheet, list); });
        return out;
    }

    // A face without a surface is a rubber face. The caller's counter is cleared first, so a start
    // value of -1 shows when the function did not run.
    static int count_faces(const BODY_s* b, int* rubber = nullptr)
    {
        int n = 0;
        if (rubber != nullptr) *rubber = 0;
        for (const FACE_s* f : faces_of(b)) {
            ++n;
            if (rubber != nullptr && f->surface == nullptr) ++*rubber;
        }
        return n;
    }

    // The halfedge sets of the face set with bit 8 or 512, in ring order.
    static std::vector<HALFEDGE_SET_s*> circuits_of(const FACE_SET_s* set)
    {
        std::vector<HALFEDGE_SET_s*> out;
        HALFEDGE_SET_s* h = set->he_set;
        // The sets form a ring, so the walk ends on coming back to the first one. The bound of 100
        // keeps a ring that does not close from hanging the test.
        for (int i = 0; h != nullptr && i < 100; ++i) {
            if ((h->class_ & (8 | 512)) != 0) out.push_back(h);
            h = h->next;
            if (h == set->he_set) break;
        }
        return out;
    }

    std::vector<FACE_s*> cube_faces() const
    {
        std::vector<FACE_s*> out;
        for (int i = 0; i < 6; ++i) out.push_back(face(i));
        return out;
    }
};

TEST_F(CopyFaces, RefusalsAnswerTheirCodesAndMakeNoBody)
{
    // The second cube stands 0.05 further along x and joins the same partition, so the body is the
    // one thing that sets its faces apart from those of the first.
    cube_nodes other = build_cube(false, {0.05, 0, 0});
    ASSERT_EQ(MOD_attach_to_partition(other.body, partition), 1);
    {
        SCOPED_TRACE("faces of two bodies");
        const outcome out = copy({face(top), reinterpret_cast<FACE_s*>(other.faces[0])}, 3);
        EXPECT_EQ(out.code, -1);
        EXPECT_EQ(out.result, 1);
        EXPECT_TRUE(out.children.empty());
        EXPECT_TRUE(out.statuses.empty());
    }
    {
        SCOPED_TRACE("a wire body");
        // The type is overwritten directly for one call and put back before the checks, so that a
        // failed expectation does not leave a solid marked as a wire for the rest of the test.
        body->body_type = EUL_wire_body;
        const outcome out = copy({face(top)}, 3);
        body->body_type = EUL_solid_body;
        EXPECT_EQ(out.code, -1);
        EXPECT_EQ(out.result, 4);
        EXPECT_TRUE(out.children.empty());
    }
    EXPECT_EQ(count_faces(body), 6);
    // Checked once after both refusals: whatever was prepared before the request was turned down
    // must have been undone.
    EXPECT_TRUE(TOP_check_body(body).empty()) << TOP_describe(TOP_check_body(body));
}

// The check level asked for stays set when the copy returns; a refused
// request leaves the caller's.
TEST_F(CopyFaces, TheCheckLevelAskedForStaysSetAfterTheCopy)
{
    struct level_case {
        const char* name;
        bool two_bodies;  // a refused request
        bool check;
        int caller, after, result;
    };
    // In the two accepted cases the level afterwards differs from the caller's (2 becomes 1, 3
    // becomes 0), so a copy that left the level alone would be noticed. The refused case asks for
    // a full check, which would give 0, and must still show the caller's 2.
    for (const level_case& c : {level_case{"light check from level 2", false, false, 2, 1, 7},
                                level_case{"full check from level 3", false, true, 3, 0, 7},
                                level_case{"refused: the caller's level", true, true, 2, 2, 1}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        std::vector<FACE_s*> faces{face(top), face(front)};
        if (c.two_bodies) {
            cube_nodes other = build_cube(false, {0.05, 0, 0});
            ASSERT_EQ(MOD_attach_to_partition(other.body, partition), 1);
            // The second face is swapped for one of the other cube, which makes the request one
            // across two bodies and gives result 1.
            faces.back() = reinterpret_cast<FACE_s*>(other.faces[0]);
        }
        LOP__set_check_level(c.caller);
        const outcome out = copy(faces, 3, c.check);
        EXPECT_EQ(out.result, c.result);
        EXPECT_EQ(LOP_check_level(), c.after);
        // The level is not part of the cube, so it is put back to 0 by hand before the next case
        // or test.
        LOP__set_check_level(0);
    }
}

TEST_F(CopyFaces, AWholeShellBecomesAMarkedBodyThatIsNotHealed)
{
    // A complete shell has no open boundary, so the three heal values must give the same body. The
    // copies are taken one after another from the same source, which therefore has to survive each
    // of them.
    for (int heal : {0, 1, 3}) {
        SCOPED_TRACE(heal);
        const outcome out = copy(cube_faces(), heal);
        ASSERT_EQ(out.code, -1);
        EXPECT_EQ(out.result, 7);
        ASSERT_EQ(out.children.size(), 1u);
        EXPECT_EQ(out.statuses, std::vector<int>{0});
        BODY_s* child = out.children[0];
        EXPECT_EQ(child->body_type, EUL_solid_body);
        int rubber = -1;
        EXPECT_EQ(count_faces(child, &rubber), 6);
        EXPECT_EQ(rubber, 0);
        EXPECT_TRUE(TOP_check_body(child).empty()) << TOP_describe(TOP_check_body(child));
    }
    EXPECT_EQ(count_faces(body), 6) << "the source keeps its faces";
}

TEST_F(CopyFaces, AFaceSetCopiedWithoutHealingIsClosedByARubberFace)
{
    // With heal 3 the open boundary is not healed by new geometry. It is closed by a face without
    // a surface, so the child still counts as a solid.
    const outcome out = copy({face(top), face(front)}, 3);
    ASSERT_EQ(out.code, -1);
    EXPECT_EQ(out.result, 7);
    ASSERT_EQ(out.children.size(), 1u);
    EXPECT_EQ(out.statuses, std::vector<int>{0});
    BODY_s* child = out.children[0];
    EXPECT_EQ(child->body_type, EUL_solid_body);
    int rubber = -1;
    EXPECT_EQ(count_faces(child, &rubber), 3) << "the two copies and the rubber face closing them";
    EXPECT_EQ(rubber, 1);
    EXPECT_TRUE(TOP_check_body(child).empty()) << TOP_describe(TOP_check_body(child));
    EXPECT_EQ(count_faces(body), 6);
    EXPECT_NE(face(top)->surface, nullptr) << "the source faces keep their surfaces";
    // The source is checked for sound topology as well as for its count of faces, since sets are
    // built on it while copying.
    EXPECT_TRUE(TOP_check_body(body).empty()) << TOP_describe(TOP_check_body(body));
}

TEST_F(CopyFaces, EachCopiedCircuitStartsAtTheCopyOfTheSourceCircuitsFirstHalfedge)
{
    // Holds the temporary lists and sets that this test makes itself, because it calls the inner
    // steps directly.
    const DS_temp_scope frame;
    LIST_s* faces = list_of({face(top), face(front)});
    // These are the steps that come before the copy: the listed faces become the set of class 1 in
    // their shell, and copy_face_sets then works from the sets on the body instead of from a list
    // of faces.
    LOP__make_face_sets(faces, false);
    FACE_SET_s* source = LOP_find_fa_set_of_class(n(face(top)->shell), 1);
    ASSERT_NE(source, nullptr);
    // Sets of class 4 lie inside the face set, here along the edge shared by top and front. They
    // are removed so that the boundary circuits are what remains to be copied.
    for (HALFEDGE_SET_s* inside : LOP_he_sets_of_class(source, 4)) LOP_delete_he_set(inside);
    const std::vector<HALFEDGE_SET_s*> source_circuits = circuits_of(source);
    ASSERT_EQ(source_circuits.size(), 2u) << "one circuit on each side";

    LIST_s* children = LIS_create(LIS_pointer_type, LIS_temporary);
    ASSERT_EQ(unwound_code([&] { copy_face_sets(children, body); }), -1);
    ASSERT_EQ(LIS_length(children), 1);
    auto* child = reinterpret_cast<BODY_s*>(LIS_pointer_at(children, 1));
    EXPECT_EQ(child->body_type, EUL_solid_body);

    std::vector<HALFEDGE_SET_s*> copied;
    // Walks the child's regions and shells, because the copied set can hang on any shell of the
    // new body.
    for (REGION_s* r = child->region; r != nullptr; r = r->next)
        for (SHELL_s* s = r->shell; s != nullptr; s = s->next)
            for (FACE_SET_s* set : LOP_fa_sets_of_class(n(s), 1)) {
                EXPECT_TRUE(LOP_he_sets_of_class(set, 4).empty()) << "inside sets are deleted";
                for (HALFEDGE_SET_s* c : circuits_of(set)) copied.push_back(c);
            }
    ASSERT_EQ(copied.size(), 2u);
    for (HALFEDGE_SET_s* s : source_circuits) {
        // The tag of a halfedge set leads to the halfedge where the circuit starts. That start is
        // what has to carry over, since a circuit begun elsewhere would still run through the same
        // edges.
        auto* h = reinterpret_cast<HALFEDGE_s*>(s->tag->node);
        const vector at = reinterpret_cast<POINT_s*>(h->vertex->point)->pvec;
        HALFEDGE_SET_s* match = nullptr;
        // The copied sets come in no agreed order. The class tells the two apart, since the
        // circuits on the two sides of the boundary carry different bits.
        for (HALFEDGE_SET_s* c : copied)
            if (c->class_ == s->class_) match = c;
        ASSERT_NE(match, nullptr) << "class " << s->class_;
        auto* ch = reinterpret_cast<HALFEDGE_s*>(match->tag->node);
        // A halfedge on the open side may have no loop, and its face is then reached through its
        // partner. The body must not be the source, or the copy would still point into the old
        // topology.
        EXPECT_NE(EUL__body_of_face(ch->loop != nullptr ? ch->loop->face : ch->other->loop->face), body);
        // The copied vertex is a different node, so the start is recognised by its coordinates and
        // sense.
        const vector cat = reinterpret_cast<POINT_s*>(ch->vertex->point)->pvec;
        EXPECT_NEAR(cat.x, at.x, 1e-12);
        EXPECT_NEAR(cat.y, at.y, 1e-12);
        EXPECT_NEAR(cat.z, at.z, 1e-12);
        EXPECT_EQ(ch->sense, h->sense);
        EXPECT_EQ(match->co_he_set, s->co_he_set) << "the link to the other side is taken over";
    }
}

TEST_F(CopyFaces, TheCylinderSideCopiedWithCappingGetsItsTwoCaps)
{
    cylinder_nodes cyl = build_cylinder();
    ASSERT_EQ(MOD_attach_to_partition(cyl.body, partition), 1);
    // With heal 0 the two open ends of the side are to be closed by new plane faces.
    const outcome out = copy({reinterpret_cast<FACE_s*>(cyl.side)}, 0);
    ASSERT_EQ(out.children.size(), 1u);
    BODY_s* child = out.children[0];
    int rubber = -1;
    EXPECT_EQ(count_faces(child, &rubber), 3) << "the side and two caps";
    EXPECT_EQ(rubber, 0);
    std::vector<double> heights;
    // The side is not a plane, so the faces on planes are the caps, and the z of a cap's plane
    // gives its height.
    for (FACE_s* f : faces_of(child))
        if (f->surface != nullptr && DS_node_type(f->surface) == PLANE_nt)
            heights.push_back(reinterpret_cast<PLANE_s*>(f->surface)->pvec.z);
    ASSERT_EQ(heights.size(), 2u);
    // The order of the faces in the body is not fixed, so the heights are sorted before they are
    // compared with 0 and the cylinder's height.
    std::sort(heights.begin(), heights.end());
    EXPECT_NEAR(heights[0], 0, 1e-9);
    EXPECT_NEAR(heights[1], cylinder_height, 1e-9);
    // The geometry is judged before the code. A failure raised by the checker of healed faces then
    // gets its own message, and the caps have already been tested.
    ASSERT_FALSE(out.code == ERR_code_not_available) << "the healed-face checker failed: it raised code " << out.code;
    EXPECT_EQ(out.code, -1);
    EXPECT_EQ(out.result, 7);
    EXPECT_EQ(out.statuses, std::vector<int>{0});
    // The whole copy is sound, node ids too: the attributes copied with its
    // entities take ids of the new body.
    EXPECT_EQ(TCH_check_part(n(child), false, false), 0);
}

// The outward normal of a plane face: the plane's normal, turned by the
// plane's own sense and by the face's.
vector copy_faces_outward_normal(const FACE_s* f)
{
    const auto* plane = reinterpret_cast<const PLANE_s*>(f->surface);
    // Two reversals cancel: with both senses minus the comparison gives false and the plane's own
    // normal is returned. With just one of them minus the normal is negated.
    const bool turned = (plane->sense == EUL_minus) != (f->sense == EUL_minus);
    return turned ? -1.0 * plane->normal : plane->normal;
}

// The top, the chamfer and the face y = 0.01 of the chamfered cube, copied
// and healed by growing the faces that surround them in the source (the
// ends x = 0 and x = 0.01, the front y = 0 and the bottom), close into the
// chamfered cube again: every grown face faces out of the copy as its
// source face faces out of the source.
TEST_F(CopyFaces, FacesHealedByTheirSurroundingFacesCloseIntoTheSourceSolid)
{
    solid s = chamfered_cube();
    std::vector<FACE_s*> copied;
    for (FACE_s* f : s.faces) {
        const vector normal = copy_faces_outward_normal(f);
        // Picks the faces by their outward normal. The first two tests take the top and the face y
        // = 0.01. The chamfer's normal leans towards both y and z, so each part exceeds 0.5 while
        // neither reaches 0.99.
        if (normal.z > 0.99 || normal.y > 0.99 || (normal.y > 0.5 && normal.z > 0.5)) copied.push_back(f);
    }
    ASSERT_EQ(copied.size(), 3u);
    const outcome out = copy(copied, 1, true);
    ASSERT_EQ(out.children.size(), 1u) << "code " << out.code << " result " << out.result;
    BODY_s* child = out.children[0];
    int rubber = -1;
    EXPECT_EQ(count_faces(child, &rubber), 7) << "the three copies and four grown faces";
    EXPECT_EQ(rubber, 0);
    int edges = 0, vertices = 0;
    // The counters also bound the walk, so a list that runs in a circle ends at 100 and fails the
    // comparison below.
    for (const EDGE_s* e = child->edge; e != nullptr && edges < 100; e = e->next) ++edges;
    for (const VERTEX_s* v = child->vertex; v != nullptr && vertices < 100; v = v->next) ++vertices;
    // A cube has 12 edges and 8 vertices, and the chamfer adds three edges, two vertices and one
    // face. This agrees with Euler's formula: 10 - 15 + 7 = 2.
    EXPECT_EQ(edges, 15);
    EXPECT_EQ(vertices, 10);
    for (FACE_s* f : faces_of(child)) {
        if (f->surface == nullptr || DS_node_type(f->surface) != PLANE_nt) {
            // Recorded without ending the test, so the remaining faces are still compared. The
            // skip also keeps the casts to a plane below from reading another kind of surface.
            ADD_FAILURE() << "a face of the copy is not on a plane";
            continue;
        }
        const vector normal = copy_faces_outward_normal(f);
        const vector at = reinterpret_cast<const PLANE_s*>(f->surface)->pvec;
        int matches = 0;
        for (FACE_s* source : s.faces) {
            const vector source_normal = copy_faces_outward_normal(source);
            const vector source_at = reinterpret_cast<const PLANE_s*>(source->surface)->pvec;
            // The plane is compared without regard to direction, through the absolute value of the
            // product of the normals. A face turned inside out therefore still finds its source
            // and is caught by the sign test below, where it would otherwise just count as
            // unmatched.
            const bool same_plane = std::abs(std::abs(dot(normal, source_normal)) - 1) < 1e-9 &&
                                    std::abs(dot(at - source_at, source_normal)) < 1e-9;
            if (!same_plane) continue;
            ++matches;
            EXPECT_GT(dot(normal, source_normal), 0) << "a face of the copy facing into it, on the plane through ("
                                                     << at.x << ", " << at.y << ", " << at.z << ")";
        }
        // Finding exactly one source plane for each of the seven faces rules out a grown face on a
        // plane that the source does not have.
        EXPECT_EQ(matches, 1);
    }
    EXPECT_TRUE(TOP_check_body(child).empty()) << TOP_describe(TOP_check_body(child));
    EXPECT_EQ(TCH_check_part(n(child), false, false), 0);
    EXPECT_EQ(count_faces(s.body), 7) << "the source keeps its faces";
    ASSERT_FALSE(out.code == ERR_code_not_available) << "the healed-face checker failed: it raised code " << out.code;
    EXPECT_EQ(out.code, -1);
    EXPECT_EQ(out.result, 7);
    EXPECT_EQ(out.statuses, std::vector<int>{0});
}

TEST_F(CopyFaces, ASheetSourceIsTurnedBackFromItsManifoldForm)
{
    // The cube without its top is an open box: a sheet with one hole.
    LIST_s* top_only = list_of({face(top)});
    // The top is deleted while the body is still a solid, and the type is changed afterwards to
    // suit the open box that remains.
    EUL_g_delete_entities(top_only, 0, 0);
    EUL_set_body_type(body, EUL_sheet_body);
    ASSERT_EQ(count_faces(body), 5);
    struct {
        const char* name;
        std::vector<FACE_s*> faces;
        int result;
    } const cases[] = {
        {"copied", {face(front), face(back)}, 7},
        {"refused: a null entry lies in no body", {face(front), nullptr}, 1},
    };
    // The cases share one body, so the second also depends on the first having turned it back. The
    // refusal matters as much as the copy: the hole must be open again although the request came
    // to nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const outcome out = copy(c.faces, 3);
        EXPECT_EQ(out.code, -1);
        EXPECT_EQ(out.result, c.result);
        int rubber = -1;
        // A closing face left behind would give a count of 6 with one rubber face.
        EXPECT_EQ(count_faces(body, &rubber), 5);
        EXPECT_EQ(rubber, 0) << "the face that closed the hole is gone again";
        EXPECT_EQ(body->body_type, EUL_sheet_body);
    }
}

TEST_F(CopyFaces, SheetsFromFaces)
{
    cube_nodes other = build_cube(false, {0.05, 0, 0});
    ASSERT_EQ(MOD_attach_to_partition(other.body, partition), 1);
    {
        SCOPED_TRACE("two faces sharing an edge");
        // Result 3 is the answer for a sheet that was made. The other blocks expect 2 for faces
        // that do not hang together, 4 for faces of two bodies and 1 for a rubber face.
        const sheet_outcome out = sheet_from({face(top), face(front)});
        EXPECT_EQ(out.code, -1);
        EXPECT_EQ(out.result, 3);
        ASSERT_NE(out.sheet, nullptr);
        EXPECT_EQ(out.sheet->body_type, EUL_sheet_body);
        int rubber = -1;
        EXPECT_EQ(count_faces(out.sheet, &rubber), 2);
        EXPECT_EQ(rubber, 0) << "the sheet's boundary stays open";
        EXPECT_TRUE(TOP_check_body(out.sheet).empty()) << TOP_describe(TOP_check_body(out.sheet));
    }
    {
        SCOPED_TRACE("top and bottom");
        const sheet_outcome out = sheet_from({face(top), face(bottom)});
        EXPECT_EQ(out.code, -1);
        EXPECT_EQ(out.result, 2);
        EXPECT_EQ(out.sheet, nullptr);
    }
    {
        SCOPED_TRACE("faces of two bodies");
        const sheet_outcome out = sheet_from({face(top), reinterpret_cast<FACE_s*>(other.faces[0])});
        EXPECT_EQ(out.result, 4);
        EXPECT_EQ(out.sheet, nullptr);
    }
    {
        SCOPED_TRACE("a rubber face is refused before the body test");
        auto* rubber = reinterpret_cast<FACE_s*>(other.faces[1]);
        // Taking the surface away makes this a rubber face. It also belongs to the other cube, so
        // the request has two grounds for refusal, and result 1 in place of 4 shows which test
        // comes first.
        ASSERT_EQ(MOD_unattach_geometry(n(rubber), false), 1);
        const sheet_outcome out = sheet_from({face(top), rubber});
        EXPECT_EQ(out.result, 1);
        EXPECT_EQ(out.sheet, nullptr);
    }
    EXPECT_EQ(count_faces(body), 6);
}

TEST_F(CopyFaces, FacesAreConnectedAcrossEdgesAndAtVertices)
{
    solid oct = octahedron();
    // Corners 0..3 round z, 4 on top, 5 below.
    FACE_s* top_a = face_with(oct, {0, 1, 4});
    FACE_s* top_b = face_with(oct, {1, 2, 4});
    FACE_s* top_opposite = face_with(oct, {2, 3, 4});
    // Shares corners 2 and 3 with top_opposite but none with top_a, whose corners are 0, 1 and 4.
    FACE_s* below_opposite = face_with(oct, {2, 3, 5});
    ASSERT_NE(top_a, nullptr);
    ASSERT_NE(top_opposite, nullptr);
    ASSERT_NE(below_opposite, nullptr);
    struct {
        const char* name;
        std::vector<FACE_s*> faces;
        bool connected;
    } const cases[] = {
        {"one face", {top_a}, true},
        {"two faces sharing an edge", {top_a, top_b}, true},
        {"two faces sharing only the apex", {top_a, top_opposite}, true},
        {"two faces sharing nothing", {top_a, below_opposite}, false},
        {"a chain of three", {top_a, below_opposite, top_opposite}, true},
    };
    // In the chain of three the linking face comes last in the list: it meets top_a at the apex
    // and below_opposite along the edge from 2 to 3. Comparing neighbours in list order would
    // therefore call the faces unconnected.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(faces_are_connected(list_of(c.faces)), c.connected);
    }
    // No traversal mark is left on the faces.
    for (FACE_s* f : faces_of(oct.body)) EXPECT_FALSE(DS_traverse_is_set(n(f), 0));
    EXPECT_EQ(DS_traverse_depth(), -1);
}

// The flood goes into each face as soon as it crosses an edge into it, so
// that a later edge between two listed faces leads into the one not yet
// reached: every set of the octahedron's faces, from each of its faces
// first, is connected exactly when its faces are linked through shared
// vertices.
TEST_F(CopyFaces, EverySetOfOctahedronFacesIsConnectedExactlyWhenLinkedThroughVertices)
{
    solid oct = octahedron();
    const std::vector<FACE_s*> all = faces_of(oct.body);
    const int m = static_cast<int>(all.size());
    ASSERT_EQ(m, 8);
    int wrong = 0;
    // The bits of mask choose the faces, from 1 to 255, so the empty set is left out.
    for (int mask = 1; mask < (1 << m); ++mask) {
        std::vector<FACE_s*> set;
        for (int i = 0; i < m; ++i)
            if ((mask & (1 << i)) != 0) set.push_back(all[i]);
        const int k = static_cast<int>(set.size());
        // An independent answer to compare with: the faces start in groups of their own, and two
        // groups are joined whenever a face of one shares a vertex with a face of the other.
        std::vector<int> group(k);
        for (int i = 0; i < k; ++i) group[i] = i;
        // Follows the links up to the face that stands for the group. A root links to itself,
        // which ends the loop.
        auto root = [&group](int x) {
            while (group[x] != x) x = group[x];
            return x;
        };
        for (int i = 0; i < k; ++i)
            for (int j = i + 1; j < k; ++j) {
                // An edge has two vertices, so the test for a common vertex covers faces that
                // share an edge too.
                bool shared = false;
                for (VERTEX_s* a : loop_vertices(set[i]))
                    for (VERTEX_s* b : loop_vertices(set[j])) shared = shared || a == b;
                if (shared) group[root(i)] = root(j);
            }
        bool linked = true;
        // The set is linked when its faces lead to the same root. A single face skips the loop and
        // counts as linked.
        for (int i = 1; i < k; ++i) linked = linked && root(i) == root(0);
        for (int r = 0; r < k; ++r) {
            // Rotates the list so that each face has its turn as the starting one. For {a, b, c}
            // and r = 1 the order is b, c, a. Over the 255 sets this makes 8 * 128 = 1024 calls.
            std::vector<FACE_s*> order(set.begin() + r, set.end());
            order.insert(order.end(), set.begin(), set.begin() + r);
            if (faces_are_connected(list_of(order)) != linked) {
                ++wrong;
                ADD_FAILURE() << "faces 0x" << std::hex << mask << std::dec << " from the " << r << "th";
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    // Checked after those calls together, so a traversal left open by one of them would still show
    // here.
    EXPECT_EQ(DS_traverse_depth(), -1);
}

TEST_F(CopyFaces, EntitiesCopiedIntoANewBody)
{
    node* entities[] = {n(face(top)), n(face(front))};
    // Filled in the order of the entities, so copies[0] belongs to the top and copies[1] to the
    // front.
    node* copies[2] = {};
    BODY_s* copy = nullptr;
    EXPECT_EQ(LOP__copy_to_new_body(&copy, copies, 2, entities), 3);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, body);
    ASSERT_NE(copies[0], nullptr);
    ASSERT_NE(copies[1], nullptr);
    // The copies must belong to the new body. Together with the two counts below this shows that
    // the faces were duplicated and not moved.
    EXPECT_EQ(EUL__body_of_face(reinterpret_cast<FACE_s*>(copies[0])), copy);
    EXPECT_EQ(EUL__body_of_face(reinterpret_cast<FACE_s*>(copies[1])), copy);
    EXPECT_EQ(count_faces(copy), 2);
    EXPECT_EQ(count_faces(body), 6);

    // A region with all its shells, without asking for the copies.
    node* region[] = {n(body->region->next)};
    BODY_s* whole = nullptr;
    EXPECT_EQ(LOP__copy_to_new_body(&whole, nullptr, 1, region), 3);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(count_faces(whole), 6);
    int regions = 0;
    for (REGION_s* r = whole->region; r != nullptr; r = r->next) ++regions;
    // The new region holds the front faces of the copied shell: it is the
    // exterior, the copy of the solid region after it.
    ASSERT_EQ(regions, 2);
    // The order in the list matters here: the exterior 'V' comes first and the solid 'S' after it,
    // as in the source, where the solid region was reached through region->next.
    EXPECT_EQ(whole->region->type, 'V');
    EXPECT_EQ(whole->region->next->type, 'S');
}

}  // namespace
