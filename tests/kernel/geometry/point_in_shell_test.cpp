// Point in shell, body and part on the unit cube: inside, outside, on a
// face or edge, the box shortcut by region side, the void shell's view,
// acorn shells, the nearest-hit tracker and its face iterator, and the
// traversal marks left behind (none).
#include "tests/kernel/geometry/ray_cube_fixture.h"

#include "kernel/data/ds_traverse.h"
#include "kernel/maths/res.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Wraps the shell query so that each case also checks what the call leaves behind, not just its
// code.
class PointInShell : public RayCube {
protected:
    int classify(node** entity, vector p, SHELL_s* shell, int side, bool special = true)
    {
        int code = 0;
        // The call runs inside the helper, which returns an empty string if nothing was raised. A
        // raised error thus fails the case here instead of hiding behind a code.
        const std::string raised = raised_by([&] { code = QTP_point_in_shell(entity, p, shell, side, special); });
        EXPECT_EQ(raised, "");
        // A depth of -1 means no traversal bit is claimed. A bit left claimed would change what
        // later traversals find.
        EXPECT_EQ(DS_traverse_depth(), -1) << "every traversal bit is given back";
        return code;
    }
};

TEST_F(PointInShell, PointsAgainstTheCubesShells)
{
    // Faces are looked up by their outward normal, so this is the face in the plane z = 0.
    FACE_s* low_z = cube_face({0, 0, -1});
    struct {
        const char* name;
        vector point;
        bool solid_shell;  // the back shell (solid region inside), else the front shell
        // The side of the region the shell belongs to. It fixes the verdict beyond the box: the
        // point (1.5, 0.5, 0.5) answers 2 with side 2 and 1 with side 3, though shell and point
        // are the same.
        int side;
        // False turns the shortcuts off, so a point outside the box has to be decided by a ray.
        bool special;
        int code;
        node* entity;
    } cases[] = {
        {"inside, by a ray", {0.3, 0.6, 0.4}, true, 2, true, 1, nullptr},
        {"outside, by a ray", {1.5, 0.5, 0.5}, true, 2, false, 2, nullptr},
        {"outside the box, outer shell", {1.5, 0.5, 0.5}, true, 2, true, 2, nullptr},
        {"outside the box, void side", {1.5, 0.5, 0.5}, true, 3, true, 1, nullptr},
        {"on a face", {0.5, 0.5, 0}, true, 2, true, 3, as_node(low_z)},
        {"on an edge", {0.5, 0, 0}, true, 2, true, 3, as_node(cube_edge({0, 0, 0}, {1, 0, 0}))},
        {"inside, against the void region's shell", {0.3, 0.6, 0.4}, false, 3, true, 2, nullptr},
        {"outside, against the void region's shell", {1.5, 0.5, 0.5}, false, 3, false, 1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A pointer that is not null and is no node, used just for comparing: rows that expect
        // null then prove that the call clears the entity.
        node* entity = reinterpret_cast<node*>(this);
        EXPECT_EQ(classify(&entity, c.point, c.solid_shell ? back : front, c.side, c.special), c.code);
        EXPECT_EQ(entity, c.entity);
    }
}

TEST_F(PointInShell, AFaceWithoutAnInteriorPointStaysAFailure)
{
    // Every vertex has lost its point and no face is known as a rectangle:
    // none gives a point to aim at, and no face decides.
    for (node* v : cube.vertices) reinterpret_cast<VERTEX_s*>(v)->point = nullptr;
    node* entity = nullptr;
    // Changes the type on all the faces so that none offers a point by another way once the
    // vertices are bare. Side 5 and no special cases below close the box shortcut too, which
    // leaves failure as the honest answer.
    for (node* f : cube.faces) reinterpret_cast<FACE_s*>(f)->type = '=';
    const int code = classify(&entity, {0.3, 0.6, 0.4}, back, 5, false);
    EXPECT_EQ(code, 4) << "missing geometry never reads as inside";
}

TEST_F(PointInShell, AnAcornShellIsOnlyAtItsVertex)
{
    // A shell with a vertex and no faces bounds nothing, so a point is either on the vertex (3) or
    // in the space round it (1). With the vertex's point gone the two can't be told apart, and the
    // answer is 4.
    SHELL_s* acorn = make<SHELL_s>(SHELL_nt);
    acorn->vertex = vertex({2, 2, 2});
    node* entity = nullptr;
    EXPECT_EQ(classify(&entity, {2, 2, 2}, acorn, 2), 3);
    EXPECT_EQ(entity, as_node(acorn->vertex));
    EXPECT_EQ(classify(&entity, {2, 2, 3}, acorn, 2), 1);
    acorn->vertex->point = nullptr;
    EXPECT_EQ(classify(&entity, {2, 2, 3}, acorn, 2), 4);
}

TEST_F(PointInShell, TheSpecialCasesDecideOnlyWhatTheyCan)
{
    int code = 0;
    node* entity = nullptr;
    // The centre is within the box, which says nothing about being inside the shell, so the
    // routine declines and leaves the point to the rays.
    EXPECT_FALSE(QTP__point_in_shell_special(&code, &entity, {0.5, 0.5, 0.5}, back, 2));
    EXPECT_TRUE(QTP__point_in_shell_special(&code, &entity, {5, 5, 5}, back, 2));
    EXPECT_EQ(code, 2);
    EXPECT_FALSE(QTP__point_in_shell_special(&code, &entity, {5, 5, 5}, back, 5)) << "side 5 has no box shortcut";
    // The centre was undecided a moment ago. Now the call returns true with code 4, so a missing
    // surface settles the query as a failure before any ray is fired.
    cube_face({0, 0, 1})->surface = nullptr;
    EXPECT_TRUE(QTP__point_in_shell_special(&code, &entity, {0.5, 0.5, 0.5}, back, 2));
    EXPECT_EQ(code, 4) << "a face without a surface in a solid";
}

TEST_F(PointInShell, TheBodyNamesTheRegionTheCubeSplitsSpaceInto)
{
    // The body's region list starts with the void and the solid follows it. The expected entities
    // depend on this order.
    REGION_s* void_region = body->region;
    REGION_s* solid_region = void_region->next;
    struct {
        const char* name;
        vector point;
        int code;
        // The region holding the point for codes 1 and 2, but the face itself for code 3, since a
        // boundary point belongs to no single region.
        node* entity;
    } cases[] = {
        {"inside the solid", {0.3, 0.6, 0.4}, 1, as_node(solid_region)},
        {"outside the box", {5, 5, 5}, 2, as_node(void_region)},
        {"on a face", {0.5, 0.5, 1}, 3, as_node(cube_face({0, 0, 1}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        node* entity = nullptr;
        int code = 0;
        EXPECT_EQ(raised_by([&] { code = QTP_point_in_body(&entity, c.point, body); }), "");
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(entity, c.entity);
        EXPECT_EQ(DS_traverse_depth(), -1);
    }
    int code = 0;
    node* entity = nullptr;
    // Here the verdict is read from the return value, with the same codes as for the body.
    EXPECT_EQ(QTP_point_in_part(&code, &entity, {0.3, 0.6, 0.4}, as_node(body)), 1);
    EXPECT_EQ(QTP_point_in_part(&code, &entity, {5, 5, 5}, as_node(body)), 2);
}

TEST_F(PointInShell, RegionsMeetingEntities)
{
    // The values combine like bits, 1 for solid and 2 for void. The cube's faces, edges and
    // vertices touch both regions and give 3, while a region gives just its own bit.
    EXPECT_EQ(QTP_regions_of_topol(as_node(cube_face({1, 0, 0}))), 3);
    EXPECT_EQ(QTP_regions_of_topol(as_node(cube_edge({0, 0, 0}, {1, 0, 0}))), 3);
    EXPECT_EQ(QTP_regions_of_topol(as_node(cube_vertex({0, 0, 0}))), 3);
    EXPECT_EQ(QTP_regions_of_topol(as_node(body->region)), 2);
    EXPECT_EQ(QTP_regions_of_topol(as_node(body->region->next)), 1);
}

TEST_F(PointInShell, TheTrackerKeepsTheStrictlyNearestHit)
{
    QTP_ray_hit_callback* handle = nullptr;
    // The last argument is the code held before a hit decides otherwise. Hits are ranked by their
    // distance from the given origin.
    QTP_nearest_hit_init(&handle, {0, 0, 0}, 1);
    FACE_s* f = cube_face({1, 0, 0});
    // The callback returns 0 for a hit it takes and 1 for one it refuses. This hit is at distance
    // 2, and so is the next, which is therefore refused and leaves the first face as best.
    EXPECT_EQ(handle->fn(handle->data, {2, 0, 0}, f, nullptr, QTP_ray_front_to_back), 0);
    EXPECT_EQ(QTP_nearest_hit_result(nullptr, nullptr, nullptr, handle), 1);
    EXPECT_EQ(handle->fn(handle->data, {0, 2, 0}, cube_face({0, 1, 0}), nullptr, QTP_ray_back_to_front), 1)
        << "a hit at the same distance is refused";
    node* best = nullptr;
    vector point{};
    EXPECT_EQ(QTP_nearest_hit_result(nullptr, &best, &point, handle), 1);
    EXPECT_EQ(best, as_node(f));
    // At distance 1 this replaces the earlier hit, but it names a vertex. A crossing at a vertex
    // does not tell the sides apart, so the code is 5 and not a verdict.
    EXPECT_EQ(handle->fn(handle->data, {1, 0, 0}, f, as_node(cube_vertex({1, 0, 0})), QTP_ray_front_to_back), 0);
    EXPECT_EQ(QTP_nearest_hit_result(nullptr, nullptr, nullptr, handle), 5) << "a nearest hit on the boundary";
    // Closeness to the origin outranks the kind of hit: a touching hit further off gives 5, as the
    // next case shows, but at half the resolution the origin itself is on the face and the code is
    // 3.
    const double near = 0.5 * RES_linear();
    EXPECT_EQ(handle->fn(handle->data, {near, 0, 0}, f, nullptr, QTP_ray_touching), 0);
    node* answer = nullptr;
    EXPECT_EQ(QTP_nearest_hit_result(&answer, nullptr, nullptr, handle), 3) << "a hit within RES_linear is on";
    EXPECT_EQ(answer, as_node(f));
    // Takes the address of the handle so that it can also null it, which guards against use after
    // the release.
    QTP_nearest_hit_free(&handle);
    EXPECT_EQ(handle, nullptr);
}

// The verdict of a nearer hit from its kind and the kind of the face fired
// at; a face kind outside 0 to 2 leaves the caller's code.
TEST_F(PointInShell, TheTrackerVerdictFollowsHitKindAndFaceKind)
{
    // Front to back gives 1 for face kind 0 and 2 for kind 1, and back to front swaps them; kind 2
    // gives 1 either way. A touching hit gives 5 even with a kind outside the range.
    struct {
        int hit_kind;
        int face_kind;
        int code;
    } const cases[] = {
        {QTP_ray_front_to_back, 0, 1}, {QTP_ray_front_to_back, 1, 2}, {QTP_ray_front_to_back, 2, 1},
        {QTP_ray_front_to_back, 7, 9}, {QTP_ray_back_to_front, 0, 2}, {QTP_ray_back_to_front, 1, 1},
        {QTP_ray_back_to_front, 2, 1}, {QTP_ray_back_to_front, 7, 9}, {QTP_ray_touching, 7, 5},
    };
    FACE_s* f = cube_face({1, 0, 0});
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "hit kind " << c.hit_kind << ", face kind " << c.face_kind);
        QTP_ray_hit_callback* handle = nullptr;
        // A fresh tracker per row, because a used one would refuse the second hit at distance 2.
        // The starting code 9 is no verdict, so seeing it again means it was left alone.
        QTP_nearest_hit_init(&handle, {0, 0, 0}, 9);
        // Written straight into the tracker's data, as the initialiser takes no face kind.
        static_cast<QTP_nearest_hit_data*>(handle->data)->face_kind = c.face_kind;
        EXPECT_EQ(handle->fn(handle->data, {2, 0, 0}, f, nullptr, c.hit_kind), 0);
        EXPECT_EQ(QTP_nearest_hit_result(nullptr, nullptr, nullptr, handle), c.code);
        QTP_nearest_hit_free(&handle);
    }
}

TEST_F(PointInShell, TheIteratorWalksMarkedFrontFacesThenShellFaces)
{
    DS_traverse_scope marks;
    // The marks below need a claimed bit, so the case stops here if none was free.
    ASSERT_TRUE(marks.claimed());
    FACE_s* marked[2] = {reinterpret_cast<FACE_s*>(cube.faces[1]), reinterpret_cast<FACE_s*>(cube.faces[4])};
    for (FACE_s* f : marked) DS_traverse_set(as_node(f), marks.bit());
    // From the front list's head: the marked front faces in order, kind 0.
    FACE_s* face = front->front_face;
    // Face and kind are both input and output: each call goes on from where the last one stopped,
    // so they must be carried over unchanged between calls.
    int kind = 0;
    QTP_next_marked_face(&face, &kind, marks.bit());
    EXPECT_EQ(face, marked[0]);
    EXPECT_EQ(kind, 0);
    QTP_next_marked_face(&face, &kind, marks.bit());
    EXPECT_EQ(face, marked[1]);
    // Past the front list: the faces of that front shell not in front of
    // it (none: every cube face has the void in front).
    QTP_next_marked_face(&face, &kind, marks.bit());
    EXPECT_EQ(face, nullptr);
    // Kind 1 walks the shell's faces.
    face = back->face;
    // The kind has to match the list the face came from, as it tells the iterator which links to
    // follow. The same two marked faces are then found from the back shell.
    kind = 1;
    QTP_next_marked_face(&face, &kind, marks.bit());
    EXPECT_EQ(face, marked[0]);
    EXPECT_EQ(kind, 1);
    // Cleared while the scope still holds the bit; once it is given back, a later claim could find
    // these faces already marked.
    for (FACE_s* f : marked) DS_traverse_unset(as_node(f), marks.bit());
}

}  // namespace
