// Faces against a separating plane: two faces of the unit cube meeting
// along an edge, against planes through that edge, clear of both faces and
// lying in one of them; unshared contacts; surfaces that are no plane; a
// shallow cylindrical face that rises across a plane above all its
// vertices; and the control-point test of a face on a B-surface.
#include "kernel/intersect/qtp.h"

#include "kernel/maths/gds.h"
#include "kernel/model/mod.h"
#include "tests/kernel/geometry/ray_cube_fixture.h"
#include "tests/kernel/geometry/surface_shape_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class SeparatingPlane : public RayCube {
protected:
    FACE_s* bottom = nullptr;  // z = 0
    FACE_s* left = nullptr;    // x = 0
    HALFEDGE_s* bottom_half = nullptr;  // the halfedges of the edge (0, 0, 0)-(0, 1, 0)
    HALFEDGE_s* left_half = nullptr;

    void SetUp() override
    {
        RayCube::SetUp();
        if (HasFatalFailure()) return;
        bottom = cube_face({0, 0, -1});
        left = cube_face({-1, 0, 0});
        EDGE_s* shared = cube_edge({0, 0, 0}, {0, 1, 0});
        ASSERT_NE(bottom, nullptr);
        ASSERT_NE(left, nullptr);
        ASSERT_NE(shared, nullptr);
        for (HALFEDGE_s* h : {shared->halfedge, shared->halfedge->other}) {
            if (h->loop->face == bottom) bottom_half = h;
            if (h->loop->face == left) left_half = h;
        }
        ASSERT_NE(bottom_half, nullptr);
        ASSERT_NE(left_half, nullptr);
    }

    PLANE_s* plane(vector at, vector normal)
    {
        const double n = std::sqrt(dot(normal, normal));
        return GDS_create_plane(at, (1.0 / n) * normal, DS_temporary, null_vector);
    }
};

// How much of the contact each face is told about.
// (A face in the plane has all its vertices on it: each must be told.)
enum class told { edge, one_end, nothing, edge_and_bottom_corners };

struct pair_case {
    const char* name;
    vector at;
    vector normal;
    told shared;
    bool swapped;
    int expected;
};

TEST_F(SeparatingPlane, TwoCubeFacesAgainstPlanes)
{
    const double r = std::sqrt(0.5);
    const pair_case cases[] = {
        {"through the edge", {0, 0, 0}, {1, 0, -1}, told::edge, false, QTP_sides_first_positive_second_negative},
        {"through the edge, swapped", {0, 0, 0}, {1, 0, -1}, told::edge, true,
         QTP_sides_first_negative_second_positive},
        {"through the edge, normal reversed", {0, 0, 0}, {-1, 0, 1}, told::edge, false,
         QTP_sides_first_negative_second_positive},
        {"below both faces", {0, 0, -1}, {0, 0, 1}, told::edge, false, QTP_sides_no_answer},
        {"edge on the plane, not told", {0, 0, 0}, {1, 0, -1}, told::nothing, false, QTP_sides_no_answer},
        {"edge on the plane, one end told", {0, 0, 0}, {1, 0, -1}, told::one_end, false, QTP_sides_no_answer},
        {"in the bottom face", {0, 0, 0}, {0, 0, 1}, told::edge_and_bottom_corners, false,
         QTP_sides_first_in_plane_second_positive},
        {"in the bottom face, swapped", {0, 0, 0}, {0, 0, 1}, told::edge_and_bottom_corners, true,
         QTP_sides_second_in_plane_first_positive},
        {"in the bottom face, reversed", {0, 0, 0}, {0, 0, -1}, told::edge_and_bottom_corners, false,
         QTP_sides_first_in_plane_second_negative},
        {"in the bottom face, its far corners not told", {0, 0, 0}, {0, 0, 1}, told::edge, false,
         QTP_sides_no_answer},
        {"crossing the bottom face", {0.5, 0, 0}, {1, 0, -r}, told::edge, false, QTP_sides_no_answer},
    };
    VERTEX_s* origin_vertex = cube_vertex({0, 0, 0});
    ASSERT_NE(origin_vertex, nullptr);
    for (const pair_case& c : cases) {
        SCOPED_TRACE(c.name);
        PLANE_s* p = plane(c.at, c.normal);
        std::vector<HALFEDGE_s*> bh, lh;
        std::vector<VERTEX_s*> bv, lv;
        if (c.shared == told::edge || c.shared == told::edge_and_bottom_corners) bh = {bottom_half}, lh = {left_half};
        if (c.shared == told::edge_and_bottom_corners)
            for (vector corner : {vector{1, 0, 0}, vector{1, 1, 0}}) bv.push_back(cube_vertex(corner));
        if (c.shared == told::one_end) bv = {origin_vertex}, lv = {origin_vertex};
        int answer = 0;
        if (!c.swapped)
            answer = QTP__faces_side_of_surface(bottom, bh.data(), int(bh.size()), bv.data(), int(bv.size()), left,
                                                lh.data(), int(lh.size()), lv.data(), int(lv.size()),
                                                reinterpret_cast<node*>(p));
        else
            answer = QTP__faces_side_of_surface(left, lh.data(), int(lh.size()), lv.data(), int(lv.size()), bottom,
                                                bh.data(), int(bh.size()), bv.data(), int(bv.size()),
                                                reinterpret_cast<node*>(p));
        EXPECT_EQ(answer, c.expected);
    }
}

TEST_F(SeparatingPlane, OnlyAPlaneCanSeparate)
{
    HALFEDGE_s* bh[] = {bottom_half};
    HALFEDGE_s* lh[] = {left_half};
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, {0, 1, 0}, 0.5, '+', DS_temporary, null_vector));
    EXPECT_EQ(QTP__faces_side_of_surface(bottom, bh, 1, nullptr, 0, left, lh, 1, nullptr, 0, cylinder),
              QTP_sides_no_answer);
    EXPECT_EQ(QTP__faces_side_of_surface(bottom, bh, 1, nullptr, 0, left, lh, 1, nullptr, 0, nullptr),
              QTP_sides_no_answer);
}

TEST_F(SeparatingPlane, OneFaceAgainstAPlane)
{
    HALFEDGE_s* lh[] = {left_half};
    // The x = 0 face meets z = 0 only along its told edge.
    EXPECT_EQ(QTP__face_against_plane(left, lh, 1, nullptr, 0, plane({0, 0, 0}, {0, 0, 1})), QTP_face_positive);
    EXPECT_EQ(QTP__face_against_plane(left, lh, 1, nullptr, 0, plane({0, 0, 0}, {0, 0, -1})), QTP_face_negative);
    // Not told of the edge: its vertices on the plane leave it undecided.
    EXPECT_EQ(QTP__face_against_plane(left, nullptr, 0, nullptr, 0, plane({0, 0, 0}, {0, 0, 1})),
              QTP_face_undecided);
    // Wholly clear of a plane that meets it nowhere.
    EXPECT_EQ(QTP__gen_face_against_plane(left, nullptr, 0, nullptr, 0, plane({2, 0, 0}, {1, 0, 0.2})),
              QTP_face_negative);
}

TEST(SeparatingPlaneCones, ClearOfPlaneByAngle)
{
    struct cone_case {
        const char* name;
        vector axis;
        double cosine;
        bool exact;
        bool clear;
    };
    const double c30 = std::cos(std::numbers::pi / 6), c60 = 0.5;
    const cone_case cases[] = {
        {"along the normal, narrow", {0, 0, 1}, c30, false, true},
        {"against the normal, narrow", {0, 0, -1}, c30, false, true},
        {"tilted 45 degrees, 30 wide", {std::sqrt(0.5), 0, std::sqrt(0.5)}, c30, false, true},
        {"tilted 45 degrees, 60 wide", {std::sqrt(0.5), 0, std::sqrt(0.5)}, c60, false, false},
        {"in the plane, a single direction", {1, 0, 0}, 1.0, false, false},
        {"in the plane, a single direction, exact", {1, 0, 0}, 1.0, true, false},
        {"touching parallel, exact", {std::sqrt(0.5), 0, std::sqrt(0.5)}, std::sqrt(0.5), true, true},
        {"touching parallel, not exact", {std::sqrt(0.5), 0, std::sqrt(0.5)}, std::sqrt(0.5), false, false},
        {"every direction", {0, 0, 1}, -1.0, true, false},
        {"half-space wide", {0, 0, 1}, 0.0, true, false},
    };
    PLANE_s plane_record{};
    plane_record.pvec = {0, 0, 0};
    plane_record.normal = {0, 0, 1};
    for (const cone_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QTP__cone_clear_of_plane(c.axis, c.cosine, c.exact, &plane_record), c.clear);
    }
}

// A strip of a cylinder of radius 10 about the y axis, 10 degrees either
// side of its top, from y = 0 to 1: every vertex lies at height
// 10 cos 10 = 9.848, the top line at 10. Its normals stay within 10
// degrees of z, yet a plane at height 9.9 cuts it.
class ShallowStrip : public SeparatingPlane {
protected:
    FACE_s* strip = nullptr;

    void SetUp() override
    {
        SeparatingPlane::SetUp();
        if (HasFatalFailure()) return;
        const double r = 10, a = 10 * std::numbers::pi / 180;
        const vector p0{-r * std::sin(a), 0, r * std::cos(a)}, p1{r * std::sin(a), 0, r * std::cos(a)};
        const vector q0 = p0 + vector{0, 1, 0}, q1 = p1 + vector{0, 1, 0};
        VERTEX_s* a0 = vertex(p0);
        VERTEX_s* a1 = vertex(p1);
        VERTEX_s* b0 = vertex(q0);
        VERTEX_s* b1 = vertex(q1);
        node* surface = as_node(GDS_create_cylinder({0, 0, 0}, {0, 1, 0}, r, '+', DS_temporary, {0, 0, 1}));
        strip = face(surface);
        loop(strip, {{circle({0, 0, 0}, {0, 1, 0}, r, {0, 0, 1}), a0, a1, true},
                     {line(p1, q1), a1, b1},
                     {circle({0, 1, 0}, {0, 1, 0}, r, {0, 0, 1}), b1, b0, false},
                     {line(q0, p0), b0, a0}});
    }
};

TEST_F(ShallowStrip, RisingAcrossThePlaneInItsMiddleIsNotDecided)
{
    EXPECT_EQ(QTP__gen_face_against_plane(strip, nullptr, 0, nullptr, 0, plane({0, 0, 9.9}, {0, 0, 1})),
              QTP_face_undecided);
    EXPECT_EQ(QTP__face_against_plane(strip, nullptr, 0, nullptr, 0, plane({0, 0, 9.9}, {0, 0, 1})),
              QTP_face_undecided);
}

class BSurfaceFace : public SeparatingPlane {};

TEST_F(BSurfaceFace, ControlPointsOnOneSide)
{
    B_SURFACE_s* sheet = surface_shapes::bicubic();
    FACE_s* f = face(as_node(sheet));
    struct b_case {
        const char* name;
        double height;
        int expected;
    };
    // The control net tells only with exactly one shared halfedge (here one
    // marked as running along the whole low-u side of the sheet); without
    // one it is left to the general test.
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, as_node(sheet));
    bottom_half->pbox = reinterpret_cast<PBOX_s*>(DS_alloc_node(PBOX_nt, 0, DS_temporary, nullptr));
    MOD_mark_halfedge(bottom_half, 'U', '+', {space.u.low, space.u.low}, space.v);
    HALFEDGE_s* one[] = {bottom_half};
    const b_case cases[] = {
        {"far below", -10, QTP_face_positive},
        {"far above", 10, QTP_face_negative},
        {"through the net", 0.5, QTP_face_undecided},
    };
    for (const b_case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.expected != QTP_face_undecided) {
            EXPECT_EQ(QTP__b_face_against_plane(f, one, 1, nullptr, 0, plane({0, 0, c.height}, {0, 0, 1})),
                      c.expected);
        }
        EXPECT_EQ(QTP__b_face_against_plane(f, nullptr, 0, nullptr, 0, plane({0, 0, c.height}, {0, 0, 1})),
                  QTP_face_undecided)
            << "no shared halfedge";
    }
    // Two shared halfedges: the control net cannot leave both rows out.
    HALFEDGE_s* two[] = {bottom_half, left_half};
    EXPECT_EQ(QTP__b_face_against_plane(f, two, 2, nullptr, 0, plane({0, 0, -10}, {0, 0, 1})), QTP_face_undecided);
}

}  // namespace
