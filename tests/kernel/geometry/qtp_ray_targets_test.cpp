// What rays are aimed at and what their hits meet: interior points of faces
// (rectangles, faces with missing geometry, edges without curves, points
// away from the ends of a curve), extents of faces against their surfaces,
// and edge enquiries (a point on an edge, tangency at a vertex, smooth
// chains).
#include "tests/kernel/geometry/ray_cube_fixture.h"

#include "kernel/data/lis.h"
#include "kernel/maths/res.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr double high_weight = 0.573573;
constexpr double low_weight = 0.426427;

class RayTargets : public RayCube {
protected:
    node* cylinder() { return as_node(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 1.0, '+', DS_temporary, {1, 0, 0})); }
    node* plane() { return as_node(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0})); }

    // The face of the cylinder between the circles at z = 0 and z = 2.
    FACE_s* band()
    {
        FACE_s* f = face(cylinder());
        loop(f, {{circle({0, 0, 0}, {0, 0, 1}, 1.0, {1, 0, 0}), nullptr, nullptr, true}});
        loop(f, {{circle({0, 0, 2}, {0, 0, 1}, 1.0, {1, 0, 0}), nullptr, nullptr, false}});
        return f;
    }

    FACE_s* polygon(const std::vector<vector>& corners, std::vector<HALFEDGE_s*>* halfedges = nullptr)
    {
        FACE_s* f = face(plane());
        std::vector<VERTEX_s*> vs;
        for (const vector& p : corners) vs.push_back(vertex(p));
        std::vector<side> sides;
        for (std::size_t i = 0; i < corners.size(); ++i) {
            const std::size_t j = (i + 1) % corners.size();
            sides.push_back({line(corners[i], corners[j]), vs[i], vs[j], true});
        }
        std::vector<HALFEDGE_s*> made = loop(f, sides);
        if (halfedges != nullptr) *halfedges = made;
        return f;
    }

    // Threads the halfedges ending at each vertex of the loop into the
    // vertex's ring, as the model holds them.
    static void ring_vertices(const std::vector<HALFEDGE_s*>& loop)
    {
        for (HALFEDGE_s* h : loop) {
            VERTEX_s* v = h->vertex;
            h->next_at_vx = v->halfedge;
            v->halfedge = h;
            HALFEDGE_s* p = h->other;
            p->next_at_vx = p->vertex->halfedge;
            p->vertex->halfedge = p;
        }
    }
};

TEST_F(RayTargets, RectangularFacesAreAimedAtOffTheirMiddles)
{
    svec point{};
    ASSERT_EQ(QTP_interior_point_of_face(&point, band()), 1);
    EXPECT_NEAR(point.u, high_weight * 2 * std::numbers::pi, 1e-9);
    EXPECT_NEAR(point.v, high_weight * 2, 1e-9);
    EXPECT_NEAR(point.pvec.z, high_weight * 2, 1e-9);

    ASSERT_EQ(QTP_interior_point_of_face(&point, polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}})), 1);
    EXPECT_NEAR(point.pvec.x, high_weight, 1e-9);
    EXPECT_NEAR(point.pvec.y, high_weight, 1e-9);

    // The cube's faces, too.
    ASSERT_EQ(QTP_interior_point_of_face(&point, cube_face({0, 0, -1})), 1);
    EXPECT_NEAR(point.pvec.z, 0, 1e-12);
    EXPECT_GT(point.pvec.x, 0.01);
    EXPECT_LT(point.pvec.x, 0.99);
}

TEST_F(RayTargets, ATriangleIsAimedAtThroughAPlaneSection)
{
    // Not a parameter rectangle: the point comes from the section of the
    // face by a plane across one of its edges.
    svec point{};
    int code = -1;
    const std::string raised = raised_by([&] {
        code = QTP_interior_point_of_face(&point, polygon({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}));
    });
    ASSERT_FALSE(!raised.empty() && raised.rfind("class", 0) != 0) << "the call failed in " << raised;
    ASSERT_EQ(raised, "");
    ASSERT_EQ(code, 1);
    EXPECT_NEAR(point.pvec.z, 0, 1e-12);
    EXPECT_GT(point.pvec.x, 1e-6);
    EXPECT_GT(point.pvec.y, 1e-6);
    EXPECT_LT(point.pvec.x + point.pvec.y, 2 - 1e-6);
}

TEST_F(RayTargets, FacesWithMissingGeometryGiveNoPoint)
{
    svec point{};
    std::vector<HALFEDGE_s*> sides;
    FACE_s* triangle = polygon({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, &sides);
    sides[1]->vertex->point = nullptr;
    EXPECT_EQ(QTP_interior_point_of_face(&point, triangle), 2) << "a vertex without a point";

    FACE_s* other = polygon({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, &sides);
    sides[0]->edge->curve = nullptr;
    EXPECT_EQ(QTP_interior_point_of_face(&point, other), 2) << "an edge without a curve";
    std::string raised;
    int answer = 0;
    raised = raised_by([&] { answer = interior_point_from_edge(&point, sides[0]->edge, other); });
    EXPECT_EQ(raised, "");
    EXPECT_EQ(answer, 3) << "no curve to cut across is no point, after the report";
}

TEST_F(RayTargets, APointAwayFromTheEndsOfACurve)
{
    node* l = line({0, 0, 0}, {1, 0, 0});
    const cvec start{l, {0, 0, 0}, 0.0};
    const cvec end{l, {1, 0, 0}, 1.0};
    cvec point{};
    ASSERT_TRUE(QTP__point_away_from_ends(&point, {&start, &end}, 0.1, 0.1));
    EXPECT_NEAR(point.pvec.x, high_weight, 1e-12);
    // The first trial lies within the end's tolerance: the interval is
    // split in the ratio of the tolerances.
    ASSERT_TRUE(QTP__point_away_from_ends(&point, {&start, &end}, 0.45, 0.45));
    EXPECT_NEAR(point.pvec.x, 0.5, 1e-12);
    EXPECT_FALSE(QTP__point_away_from_ends(&point, {&start, &end}, 0.6, 0.6)) << "no room between the ends";
}

TEST_F(RayTargets, FacesOnPlanesNeverRunOutsideTheirSurfaces)
{
    interval u{}, v{};
    EXPECT_EQ(QTP_face_outside_surface(&u, &v, cube_face({1, 0, 0})), 0);
    EXPECT_TRUE(interval_is_null(u));
    EXPECT_FALSE(QTP_face_has_tolerant_edge(cube_face({1, 0, 0})));
    cube_edge({1, 0, 0}, {1, 1, 0})->tolerance = 1e-5;
    EXPECT_TRUE(QTP_face_has_tolerant_edge(cube_face({1, 0, 0})));
}

TEST_F(RayTargets, PointsAgainstACubeEdge)
{
    EDGE_s* edge = cube_edge({0, 0, 0}, {1, 0, 0});
    struct {
        const char* name;
        vector point;
        int code;
        VERTEX_s* vertex;
    } cases[] = {
        {"at the end vertex", {1, 0, 0}, QTP_on_edge_vertex, cube_vertex({1, 0, 0})},
        {"at the start vertex", {0, 0, 0}, QTP_on_edge_vertex, cube_vertex({0, 0, 0})},
        {"in the middle", {0.5, 0, 0}, QTP_on_edge_interior, nullptr},
        {"beside the box", {0.5, 0.5, 0}, QTP_on_edge_off, nullptr},
        {"past the end on the line", {1.5, 0, 0}, QTP_on_edge_off, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VERTEX_s* vertex = reinterpret_cast<VERTEX_s*>(this);
        EXPECT_EQ(QTP_pvec_on_edge(&vertex, c.point, NULL_DOUBLE, edge), c.code);
        EXPECT_EQ(vertex, c.vertex);
    }
    cube_vertex({1, 0, 0})->point = nullptr;
    VERTEX_s* vertex = nullptr;
    EXPECT_EQ(QTP_pvec_on_edge(&vertex, {0.5, 0, 0}, NULL_DOUBLE, edge), QTP_on_edge_no_geometry);
}

// A tolerant edge from B to A whose only curve is that of its '-' halfedge,
// a straight B-curve from A to B: against the edge's bounded curve, a point
// at either end is at that end's own vertex, and the halfedge's curve keeps
// its sense.
TEST_F(RayTargets, PointsAgainstATolerantEdgeWhoseCurveRunsAgainstIt)
{
    const vector a{0, 0, 0}, b{2, 0, 0};
    const double points[] = {a.x, a.y, a.z, b.x, b.y, b.z};
    const double knots[] = {0, 1};
    const int mults[] = {2, 2};
    node* curve = as_node(GDS_create_b_curve(3, 1, 2, points, 2, knots, mults, false, false, false, DS_temporary));
    VERTEX_s* at_a = vertex(a);
    VERTEX_s* at_b = vertex(b);
    FACE_s* f = face(plane());
    HALFEDGE_s* h = loop(f, {{nullptr, at_a, at_b, false}}).front();
    h->curve = curve;
    EDGE_s* edge = h->edge;
    edge->tolerance = 1e-5;
    ASSERT_EQ(edge->halfedge->other->vertex, at_b) << "the edge starts at B";
    const int sense_at = DS_field_offset(DS_node_type(curve), "sense");
    ASSERT_GE(sense_at, 0);
    const char sense = *(reinterpret_cast<const char*>(curve) + sense_at);
    struct {
        const char* name;
        vector point;
        int code;
        VERTEX_s* vertex;
    } cases[] = {
        {"at the edge's start", b, 3, at_b},
        {"at the edge's end", a, 3, at_a},
        {"in the middle", {1, 0, 0}, 1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VERTEX_s* found = reinterpret_cast<VERTEX_s*>(this);
        cvec at{nullptr, c.point, NULL_DOUBLE};
        EXPECT_EQ(QTP__point_on_edge_bcurve(&found, &at, edge), c.code);
        EXPECT_EQ(found, c.vertex);
        EXPECT_EQ(*(reinterpret_cast<const char*>(curve) + sense_at), sense) << "the halfedge's curve is left alone";
    }
}

TEST_F(RayTargets, TangencyOfEdgesAtAVertex)
{
    // A straight run (0,0) - (1,0) - (2,0) and a right-angle corner at (2,0).
    std::vector<HALFEDGE_s*> sides;
    polygon({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}}, &sides);
    EDGE_s* first = sides[0]->edge;
    EDGE_s* second = sides[1]->edge;
    EDGE_s* third = sides[2]->edge;
    EXPECT_EQ(QTP_edges_tangent_at_vertex(first, true, second, false), 1) << "in line";
    EXPECT_EQ(QTP_edges_tangent_at_vertex(second, true, third, false), 0) << "at a right angle";
    EXPECT_EQ(QTP_edges_tangent_at_vertex(first, false, second, false), 2) << "different vertices";
}

TEST_F(RayTargets, CubeEdgesAreConvexAndChainOnlyThemselves)
{
    // Every edge of the cube, from either of its halfedges, and the chain
    // of edges of the same convexity from it (the corners stop it).
    for (node* n : cube.edges) {
        auto* e = reinterpret_cast<EDGE_s*>(n);
        std::string raised = raised_by([&] {
            EXPECT_EQ(QTP__edge_convexity(e->halfedge), QTP__convex);
            EXPECT_EQ(QTP__edge_convexity(e->halfedge->other), QTP__convex);
        });
        EXPECT_EQ(raised, "");
        LIST_s* chain = nullptr;
        raised = raised_by([&] { EXPECT_EQ(QTP_smooth_edge_chain(&chain, e, 0.0, true), 1); });
        EXPECT_EQ(raised, "");
        ASSERT_NE(chain, nullptr);
        EXPECT_EQ(chain->list_length, 1);
    }
    // A face without a surface leaves its edges without a class, and no
    // chain grows from them.
    EDGE_s* e = cube_edge({0, 0, 0}, {1, 0, 0});
    e->halfedge->loop->face->surface = nullptr;
    EXPECT_EQ(QTP__edge_convexity(e->halfedge), QTP__cvx_error);
    LIST_s* chain = nullptr;
    EXPECT_EQ(QTP_smooth_edge_chain(&chain, e, 0.0, true), 3);
    EXPECT_EQ(chain->list_length, 1);
}

TEST_F(RayTargets, ARingOfTangentArcsIsOneChain)
{
    const double r = 1.0;
    std::vector<vector> corners{{r, 0, 0}, {0, r, 0}, {-r, 0, 0}, {0, -r, 0}};
    FACE_s* f = face(plane());
    std::vector<VERTEX_s*> vs;
    for (const vector& p : corners) vs.push_back(vertex(p));
    node* c = circle({0, 0, 0}, {0, 0, 1}, r, {1, 0, 0});
    std::vector<side> arcs;
    for (int i = 0; i < 4; ++i) arcs.push_back({c, vs[i], vs[(i + 1) % 4], true});
    const std::vector<HALFEDGE_s*> ring = loop(f, arcs);
    ring_vertices(ring);
    LIST_s* chain = nullptr;
    EXPECT_EQ(QTP_smooth_edge_chain(&chain, ring[0]->edge, 0.0, false), 1);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->list_length, 4);
    for (HALFEDGE_s* h : ring) EXPECT_NE(LIS_index_of_entry(chain, 0, &h->edge), NULL_INT);

    // The corner of a square stops the chain both ways.
    std::vector<HALFEDGE_s*> square;
    polygon({{5, 0, 0}, {6, 0, 0}, {6, 1, 0}, {5, 1, 0}}, &square);
    ring_vertices(square);
    EXPECT_EQ(QTP_smooth_edge_chain(&chain, square[0]->edge, 0.0, false), 1);
    EXPECT_EQ(chain->list_length, 1);
}

}  // namespace
