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
    bool answer = true;
    ERR_protect(
        [&] {
            answer = MND_mend_entities(outputs(), pointer_list({body}), RES_size_box(), false);
            return 0;
        },
        [&](const ERR_record&) {
            ADD_FAILURE() << "mending unwound";
            return 0;
        });
    EXPECT_FALSE(answer);
    EXPECT_EQ(length(lists[2]), 0) << "no edge is listed failed";
    EXPECT_EQ(length(lists[3]), 0) << "no vertex is listed failed";
}

}  // namespace
