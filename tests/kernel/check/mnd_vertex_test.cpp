// Vertex mending and tidying on the tolerant cube: a corner that fits, a
// corner moved to its mirror point, provisional points, and the
// orientation of shells, of one cube and of two cubes side by side whose
// shells hold no outer one.
#include "tests/kernel/check/mending_fixture.h"

#include "tests/kernel/transfer/cube_fixture.h"

#include <gtest/gtest.h>

namespace {

using MendingVertices = Mending;

TEST_F(MendingVertices, ACornerOnItsEdgesFitsUnlessForced)
{
    VERTEX_s* v = vertex(3);
    POINT_s* old = v->point;
    LIST_s* detached = LIS_create(LIS_pointer_type, LIS_temporary);
    EXPECT_EQ(MND__vertex(detached, v, options), MND_vertex_fits);
    EXPECT_EQ(v->point, old);
    options.force = true;
    EXPECT_EQ(MND__vertex(detached, v, options), MND_vertex_new_point) << "forced, the same point is replaced";
    EXPECT_LT(distance(v->point->pvec, corner(3)), 1e-12);
    ASSERT_EQ(detached->list_length, 1);
    EXPECT_EQ(LIS_pointer_at(detached, 1), reinterpret_cast<node*>(old));
    LIS_free(detached);
}

// Corner 1 at (0.01, 0, 0) moved to (-0.01, 0, 0): its edges meet at the
// mirror image of the moved point, whose coordinates have the same
// magnitudes. Coordinates of opposite signs are different: the corner gets
// the new point.
TEST_F(MendingVertices, APointIsNotTakenForItsMirrorImage)
{
    VERTEX_s* v = vertex(1);
    POINT_s* old = v->point;
    DS_log_if_old(reinterpret_cast<node*>(old));
    old->pvec = {-side, 0.0, 0.0};
    LIST_s* detached = LIS_create(LIS_pointer_type, LIS_temporary);
    EXPECT_EQ(MND__vertex(detached, v, options), MND_vertex_new_point);
    EXPECT_LT(distance(v->point->pvec, corner(1)), 1e-12);
    LIS_free(detached);
}

TEST_F(MendingVertices, AProvisionalPointIsDeletedWhenReplacedAndRemovedAtTheEnd)
{
    VERTEX_s* moved = vertex(2);
    DS_log_if_old(reinterpret_cast<node*>(moved->point));
    moved->point->pvec = corner(2) + vector{1e-4, 0, 0};
    MND__mark_data(moved->point);
    const int moved_tag = DS_tag_of_node(moved->point);
    MND__mark_data(vertex(5)->point);
    LIST_s* detached = LIS_create(LIS_pointer_type, LIS_temporary);
    EXPECT_EQ(MND__vertex(detached, moved, options), MND_vertex_new_point);
    EXPECT_EQ(detached->list_length, 0) << "a provisional point is not handed back";
    EXPECT_EQ(DS_node_of_tag(moved_tag), nullptr);
    EXPECT_FALSE(MND__is_provisional(moved->point));
    MND__remove_provisional_points(body);
    EXPECT_EQ(vertex(5)->point, nullptr) << "a provisional point still marked is removed";
    LIS_free(detached);
}

TEST_F(MendingVertices, OneCubeIsOrientedAndTwoApartHaveNoOuterShell)
{
    EXPECT_TRUE(MND__orient_shells(body));
    const cube_nodes second = build_cube(false, {0.05, 0.0, 0.0});
    ASSERT_EQ(MOD_attach_to_partition(second.body, partition), 1);
    EUL_merge_bodies(body, reinterpret_cast<BODY_s*>(second.body));
    EXPECT_FALSE(MND__orient_shells(body)) << "neither cube holds the other";
}

TEST_F(MendingVertices, ABodyWhoseShellsCannotBeOrientedIsNotReportedMended)
{
    const cube_nodes second = build_cube(false, {0.05, 0.0, 0.0});
    ASSERT_EQ(MOD_attach_to_partition(second.body, partition), 1);
    EUL_merge_bodies(body, reinterpret_cast<BODY_s*>(second.body));
    EXPECT_EQ(mend(pointer_list({body}), false), 0);
    EXPECT_EQ(length(lists[2]), 0) << "no edge is listed failed";
    EXPECT_EQ(length(lists[3]), 0) << "no vertex is listed failed";
}

}  // namespace

namespace {

class MendingDeferredVertices : public Mending {
protected:
    // A vertex loop in the face with a point at p.
    static VERTEX_s* vertex_loop(FACE_s* f, vector p)
    {
        LOOP_s* loop = EUL_make_vertex_loop(f);
        VERTEX_s* v = loop->halfedge->vertex;
        EXPECT_EQ(MOD_attach_geometry(reinterpret_cast<node*>(v), reinterpret_cast<node*>(new_point(p)), 0),
                  MOD_done);
        return v;
    }

    // The face whose plane has this normal and passes through the point.
    FACE_s* face_on(vector normal, vector through) const
    {
        for (int i = 0; i < 6; ++i) {
            const auto* plane = reinterpret_cast<const PLANE_s*>(face(i)->surface);
            if (std::fabs(dot(plane->normal, normal)) > 0.99 && std::fabs(dot(through - plane->pvec, plane->normal)) < 1e-12)
                return face(i);
        }
        return nullptr;
    }
};

TEST_F(MendingDeferredVertices, AVertexLoopInAPlaneIsRelaxedOntoIt)
{
    FACE_s* bottom = face_on({0, 0, 1}, corner(0));
    ASSERT_NE(bottom, nullptr);
    VERTEX_s* on = vertex_loop(bottom, {0.005, 0.005, 0.0});
    VERTEX_s* off = vertex_loop(bottom, {0.002, 0.003, 1e-4});
    LIST_s* deferred = pointer_list({on, off});
    MND__mend_deferred_vertices(outputs(), deferred, false);
    EXPECT_EQ(length(lists[3]), 0);
    ASSERT_EQ(length(lists[1]), 1) << "only the vertex off the plane moves";
    EXPECT_EQ(LIS_pointer_at(lists[1], 1), reinterpret_cast<node*>(off));
    EXPECT_NEAR(off->point->pvec.z, 0.0, 1e-12);
    EXPECT_NEAR(on->point->pvec.x, 0.005, 1e-15);
}

TEST_F(MendingDeferredVertices, TwoDeferredVerticesAtOnePointLeaveOne)
{
    FACE_s* bottom = face_on({0, 0, 1}, corner(0));
    ASSERT_NE(bottom, nullptr);
    VERTEX_s* first = vertex_loop(bottom, {0.005, 0.005, 0.0});
    VERTEX_s* second = vertex_loop(bottom, {0.005, 0.005, 0.0});
    const int second_tag = DS_tag_of_node(second);
    MND__mend_deferred_vertices(outputs(), pointer_list({first, second}), false);
    EXPECT_EQ(length(lists[3]), 0);
    EXPECT_EQ(DS_node_of_tag(second_tag), nullptr) << "the later vertex loop is killed";
    EXPECT_NE(first->point, nullptr);
}

// Vertex loops without a point are handed back as mended whatever their
// face: in a face without a surface (which would count as fitting) and in
// a plane where the relaxation has no point to start from.
TEST_F(MendingDeferredVertices, AVertexLoopWithoutAPointIsListedMended)
{
    FACE_s* bottom = face_on({0, 0, 1}, corner(0));
    FACE_s* top = face_on({0, 0, 1}, corner(4));
    ASSERT_NE(bottom, nullptr);
    ASSERT_NE(top, nullptr);
    ASSERT_NE(top, bottom);
    ASSERT_EQ(MOD_release_geometry(reinterpret_cast<node*>(top), false), 1);
    VERTEX_s* in_rubber = EUL_make_vertex_loop(top)->halfedge->vertex;
    VERTEX_s* in_plane = EUL_make_vertex_loop(bottom)->halfedge->vertex;
    ASSERT_EQ(in_rubber->point, nullptr);
    ASSERT_EQ(in_plane->point, nullptr);
    MND__mend_deferred_vertices(outputs(), pointer_list({in_rubber, in_plane}), false);
    EXPECT_EQ(length(lists[3]), 0) << "no vertex is listed failed";
    ASSERT_EQ(length(lists[1]), 2);
    const std::vector<void*> mended = entries(lists[1]);
    for (VERTEX_s* v : {in_rubber, in_plane})
        EXPECT_NE(std::find(mended.begin(), mended.end(), reinterpret_cast<void*>(v)), mended.end());
}

// The top front edge without a curve between two faces without surfaces
// cannot be mended: the vertex loop deferred in the bottom face is then
// recorded failed with code 2 as well.
TEST_F(MendingDeferredVertices, AFailureRecordsEveryDeferredVertexFailed)
{
    EDGE_s* e = edge_between(4, 5);
    for (HALFEDGE_s* h : {e->halfedge, e->halfedge->other})
        ASSERT_EQ(MOD_release_geometry(reinterpret_cast<node*>(h->loop->face), false), 1);
    ASSERT_EQ(MOD_release_geometry(reinterpret_cast<node*>(e), false), MOD_done);
    VERTEX_s* loop_vertex = vertex_loop(face_on({0, 0, 1}, corner(0)), {0.005, 0.005, 0.0});
    EXPECT_EQ(mend(pointer_list({body}), false), 0);
    const std::vector<void*> failed_edges = length(lists[2]) == 0 ? std::vector<void*>{} : entries(lists[2]);
    EXPECT_NE(std::find(failed_edges.begin(), failed_edges.end(), reinterpret_cast<void*>(e)), failed_edges.end());
    ASSERT_GT(length(lists[3]), 0);
    const std::vector<void*> failed = entries(lists[3]);
    const auto at = std::find(failed.begin(), failed.end(), reinterpret_cast<void*>(loop_vertex));
    ASSERT_NE(at, failed.end()) << "the deferred vertex is listed failed";
    int code = -1;
    LIS_read_entries(&code, lists[5], static_cast<int>(at - failed.begin()) + 1, 1);
    EXPECT_EQ(code, MND_vertex_failed);
}

}  // namespace
