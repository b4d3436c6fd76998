// The side of a halfedge's face that a direction points to: mid-edge on
// either side, along the face's normal, at either vertex of the halfedge
// (the walk round the vertex), a halfedge whose partner lies on the same
// face, a surface that is not simple, and a ring edge on a cylinder band.
#include "tests/kernel/geometry/ray_cube_fixture.h"

#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/res.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class HalfedgeSense : public RayCube {
protected:
    // The top face's halfedge on the edge along x at y = 0.
    HALFEDGE_s* top_front_halfedge(FACE_s* top) const
    {
        EDGE_s* e = cube_edge({0, 0, 1}, {1, 0, 1});
        if (e == nullptr) return nullptr;
        HALFEDGE_s* h = e->halfedge;
        return h->loop != nullptr && h->loop->face == top ? h : h->other;
    }

    int sense(FACE_s* f, HALFEDGE_s* h, vector at, vector d)
    {
        cvec c{h->edge->curve, at, NULL_DOUBLE};
        QCU_parameterise_cvec(&c, 0);
        EXPECT_NE(c.t, NULL_DOUBLE);
        int answer = -1;
        const std::string raised = raised_by([&] { answer = QSU__halfedge_sense(f, h, &c, d); });
        EXPECT_EQ(raised, "");
        return answer;
    }
};

TEST_F(HalfedgeSense, BlockTopFaceAtMidEdgeAndAtItsVertices)
{
    FACE_s* top = cube_face({0, 0, 1});
    ASSERT_NE(top, nullptr);
    HALFEDGE_s* h = top_front_halfedge(top);
    ASSERT_NE(h, nullptr);
    const vector end = h->vertex->point->pvec;
    const vector start = h->other->vertex->point->pvec;
    // The halfedge runs with its face on its left seen from outside: from
    // (0, 0, 1) to (1, 0, 1) along +x.
    ASSERT_EQ(start.x, 0.0);
    ASSERT_EQ(end.x, 1.0);
    const vector inward{0, 1, 0}, outward{0, -1, 0}, up{0, 0, 1};
    struct {
        const char* name;
        vector at;
        vector direction;
        int answer;
    } cases[] = {
        {"mid-edge, towards the face", {0.5, 0, 1}, inward, 0},
        {"mid-edge, away from the face", {0.5, 0, 1}, outward, 1},
        {"mid-edge, slanting into the face", {0.5, 0, 1}, {0.3, 1, 0.2}, 0},
        {"mid-edge, along the normal", {0.5, 0, 1}, up, 1},
        {"mid-edge, against the normal", {0.5, 0, 1}, {0, 0, -3}, 1},
        {"end vertex, towards the face", end, inward, 0},
        {"end vertex, away from the face", end, outward, 1},
        {"end vertex, on past the corner", end, {1, 0, 0}, 1},
        {"end vertex, along the normal", end, up, 1},
        {"end vertex, along the corner's diagonal (tangents cancel)", end, {1, 1, 0}, 2},
        {"start vertex, towards the face", start, inward, 0},
        {"start vertex, away from the face", start, outward, 1},
        {"start vertex, back past the corner", start, {-1, 0, 0}, 1},
        {"start vertex, along the corner's diagonal", start, {-1, 1, 0}, 2},
        {"a zero direction", {0.5, 0, 1}, {0, 0, 0}, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(sense(top, h, c.at, c.direction), c.answer) << c.name;
}

TEST_F(HalfedgeSense, PartnerOnTheSameFaceAndSurfacesThatAreNotSimple)
{
    FACE_s* top = cube_face({0, 0, 1});
    HALFEDGE_s* h = top_front_halfedge(top);
    ASSERT_NE(h, nullptr);

    // The partner moved into a loop of the same face, as on a seam: 0
    // whatever the direction.
    LOOP_s* kept = h->other->loop;
    h->other->loop = top->loop;
    EXPECT_EQ(sense(top, h, {0.5, 0, 1}, {0, -1, 0}), 0);
    EXPECT_EQ(sense(top, h, {0.5, 0, 1}, {0, 0, 1}), 0);
    h->other->loop = kept;

    // A face on a torus is not simple: undecided before anything else.
    node* plane = top->surface;
    top->surface = as_node(GDS_create_torus({0, 0, 0}, {0, 0, 1}, 2.0, 0.5, '+', DS_temporary, {1, 0, 0}));
    EXPECT_EQ(sense(top, h, {0.5, 0, 1}, {0, 1, 0}), 2);
    top->surface = plane;
}

TEST_F(HalfedgeSense, RingEdgeOfACylinderBand)
{
    // A band of the cylinder of radius 1 about z between z = 0 and z = 1;
    // its bottom halfedge runs along its circle so that the band is on its
    // left seen from outside.
    node* s = as_node(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 1.0, '+', DS_temporary, {1, 0, 0}));
    FACE_s* band = face(s);
    const auto bottom = loop(band, {{circle({0, 0, 0}, {0, 0, 1}, 1.0, {1, 0, 0}), nullptr, nullptr, true}});
    loop(band, {{circle({0, 0, 1}, {0, 0, 1}, 1.0, {1, 0, 0}), nullptr, nullptr, false}});
    HALFEDGE_s* h = bottom.front();
    struct {
        const char* name;
        vector direction;
        int answer;
    } cases[] = {
        {"up the band", {0, 0, 1}, 0},
        {"down off the band", {0, 0, -1}, 1},
        {"out along the normal", {1, 0, 0}, 1},
        {"along the halfedge itself (counted towards the face)", {0, 1, 0}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(sense(band, h, {1, 0, 0}, c.direction), c.answer) << c.name;
}

}  // namespace
