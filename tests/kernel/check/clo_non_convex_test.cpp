// Inside/outside classification of a closest point on a body that is not
// convex: an L-shaped block, whose box holds points outside the block. At a
// convex corner (three edges at right angles, where the faces' mean normal
// and the edges' mean direction lie on one axis) the side the query point
// lies on decides, not the corner's convexity alone.
#include "kernel/check/clo.h"
#include "tests/kernel/geometry/ray_cube_fixture.h"

// The polyhedron builder of the faceter's scaling bodies.
#include "tests/kernel/facet/scaling_bodies_fixture.cpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

// [0, 200] x [0, 100] x [0, 100] and [0, 100] x [100, 200] x [0, 100]: an L
// in x and y, 100 deep in z; its box is [0, 200] x [0, 200] x [0, 100].
node* l_block()
{
    const std::vector<vector> outline{{0, 0, 0}, {200, 0, 0}, {200, 100, 0}, {100, 100, 0}, {100, 200, 0}, {0, 200, 0}};
    std::vector<vector> positions;
    for (const double z : {0.0, 100.0})
        for (const vector& p : outline) positions.push_back({p.x, p.y, z});
    polyhedron_builder b(positions);
    b.add_face({5, 4, 3, 2, 1, 0});
    b.add_face({6, 7, 8, 9, 10, 11});
    for (int i = 0; i < 6; ++i) {
        const int next = (i + 1) % 6;
        b.add_face({i, next, 6 + next, 6 + i});
    }
    return b.finish();
}

VERTEX_s* vertex_at(node* body, vector at)
{
    for (VERTEX_s* v = reinterpret_cast<BODY_s*>(body)->vertex; v != nullptr; v = v->next)
        if (length(v->point->pvec - at) < 1e-9) return v;
    return nullptr;
}

class NonConvexClassification : public RayCube {};

TEST_F(NonConvexClassification, AConvexCornerOfAnLShapedBlockTakesTheSideOfThePoint)
{
    node* body = l_block();
    const vector corner{200, 100, 100};
    VERTEX_s* vertex = vertex_at(body, corner);
    ASSERT_NE(vertex, nullptr);
    struct {
        const char* name;
        vector P;
        int inside;
    } cases[] = {
        {"in the notch, within the box: outside the block", {190, 150, 90}, CLO_not_inside},
        {"on the box's side beyond the corner: outside the block", {200, 150, 100}, CLO_not_inside},
        {"within the block, under the corner", {190, 90, 90}, CLO_inside},
        {"beyond the box", {210, 110, 110}, CLO_not_inside},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CLO_solution s{};
        CLO_write_solution(&s, CLO_point_kind, &corner, true, CLO_not_classified, body, nullptr);
        s.sub_topology = reinterpret_cast<node*>(vertex);
        CLO_classify_solution(&s, c.P);
        EXPECT_EQ(s.inside, c.inside);
    }
}

}  // namespace
