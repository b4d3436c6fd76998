// Whether faces meet smoothly along an edge (by the tangency test, or point
// by point along a march against an angle or an offset tolerance) and at a
// vertex (offset points kept together), and what the edge test reports
// back: the agreement of the normals and the tolerance met.
#include "kernel/geometry/qtp.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"
#include "tests/kernel/geometry/face_fixture.h"

#include <cmath>
#include <vector>

namespace {

constexpr double degree = 3.141592653589793 / 180;

class Smoothness : public FaceFixture {
protected:
    static node* plane(vector normal, vector through = {0, 0, 0})
    {
        return as_node(GDS_create_plane(through, MAT_normalise(normal), DS_temporary, null_vector));
    }
    // z = x y as a bilinear B-surface over [-1, 1]^2: it holds the x axis
    // and is tangent to z = 0 there only at the origin.
    static node* twisted()
    {
        const double vertices[] = {-1, -1, 1, -1, 1, -1, 1, -1, -1, 1, 1, 1};
        const double knots[] = {-1, 1};
        const int mults[] = {2, 2};
        return as_node(GDS_create_b_surface_of_data(1, 1, 2, 2, vertices, 2, 2, knots, knots, mults, mults, false,
                                                    false, false, false, false, 3, '+', DS_temporary));
    }

    // An exact edge along a line from `from` to `to` between a face on s1
    // (its halfedge runs along the curve) and a face on s2.
    struct shared_edge {
        HALFEDGE_s* h1;
        HALFEDGE_s* h2;
    };
    shared_edge edge_between(node* s1, node* s2, vector from, vector to, char sense1 = '+', char sense2 = '+')
    {
        auto* e = make<EDGE_s>(EDGE_nt);
        auto* h1 = make<HALFEDGE_s>(HALFEDGE_nt);
        auto* h2 = make<HALFEDGE_s>(HALFEDGE_nt);
        e->curve = line(from, to);
        e->halfedge = h1;
        h1->sense = '+', h2->sense = '-';
        h1->vertex = vertex(to), h2->vertex = vertex(from);
        h1->other = h2, h2->other = h1;
        h1->edge = h2->edge = e;
        h1->loop = one_halfedge_loop(face(s1, sense1), h1);
        h2->loop = one_halfedge_loop(s2 == nullptr ? face(nullptr) : face(s2, sense2), h2);
        return {h1, h2};
    }
    LOOP_s* one_halfedge_loop(FACE_s* f, HALFEDGE_s* h)
    {
        auto* l = make<LOOP_s>(LOOP_nt);
        l->face = f;
        l->halfedge = h;
        f->loop = l;
        h->forward = h->backward = h;
        return l;
    }

    struct answer {
        bool smooth;
        bool agreement;
        double tolerance;
    };
    static answer smooth_edge(shared_edge e, double given, double offset, double angle, bool any_point)
    {
        answer a{false, false, given};
        a.agreement = false;
        bool agreement = false;
        a.smooth = QTP_smooth_edge(&a.tolerance, &agreement, e.h1, e.h2, offset, angle, any_point);
        a.agreement = agreement;
        return a;
    }
};

TEST_F(Smoothness, PlanesAtRightAnglesAreNotSmooth)
{
    const shared_edge e = edge_between(plane({0, 0, 1}), plane({1, 0, 0}), {0, -1, 0}, {0, 1, 0});
    EXPECT_FALSE(smooth_edge(e, 1e-6, NULL_DOUBLE, NULL_DOUBLE, false).smooth) << "marched with a given tolerance";
    bool smooth = true;
    RUN_FAILING_ON_RAISE([&] { smooth = smooth_edge(e, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, false).smooth; },
                   "ISS_classify_pvec");
    EXPECT_FALSE(smooth) << "by the tangency test";
}

TEST_F(Smoothness, ARoundedBlockEdgeIsSmoothWithAgreeingNormals)
{
    node* floor = plane({0, 0, 1});
    node* round = as_node(GDS_create_cylinder({0, 0, 1}, {0, 1, 0}, 1, '-', DS_temporary, {1, 0, 0}));
    const shared_edge e = edge_between(floor, round, {0, -1, 0}, {0, 1, 0});
    const answer marched = smooth_edge(e, 1e-6, NULL_DOUBLE, NULL_DOUBLE, false);
    EXPECT_TRUE(marched.smooth);
    EXPECT_TRUE(marched.agreement);
    EXPECT_EQ(marched.tolerance, NULL_DOUBLE) << "no offset distance, no tolerance out";

    const answer offset = smooth_edge(e, 1e-6, 0.01, NULL_DOUBLE, false);
    EXPECT_TRUE(offset.smooth);
    EXPECT_GE(offset.tolerance, 1e-6) << "never below the tolerance used";

    answer tested{};
    RUN_FAILING_ON_RAISE([&] { tested = smooth_edge(e, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, false); },
                         "ISS_classify_pvec");
    EXPECT_TRUE(tested.smooth);
    EXPECT_TRUE(tested.agreement);
}

TEST_F(Smoothness, TheDefaultAngleIsAFifthOfADegree)
{
    struct row {
        const char* name;
        double lean;  // degrees between the normals
        double angle;
        bool smooth;
    };
    const row rows[] = {
        {"0.1 degrees under the default", 0.1, NULL_DOUBLE, true},
        {"0.3 degrees under the default", 0.3, NULL_DOUBLE, false},
        {"0.3 degrees under half a degree", 0.3, 0.5 * degree, true},
    };
    for (const row& r : rows) {
        node* leaning = plane({std::sin(r.lean * degree), 0, std::cos(r.lean * degree)});
        const shared_edge e = edge_between(plane({0, 0, 1}), leaning, {0, -1, 0}, {0, 1, 0});
        EXPECT_EQ(smooth_edge(e, 1e-6, NULL_DOUBLE, r.angle, false).smooth, r.smooth) << r.name;
    }
}

TEST_F(Smoothness, OppositeNormalsAreSmoothWithoutAgreement)
{
    const shared_edge e = edge_between(plane({0, 0, 1}), plane({0, 0, -1}), {0, -1, 0}, {0, 1, 0});
    const answer a = smooth_edge(e, 1e-6, NULL_DOUBLE, NULL_DOUBLE, false);
    EXPECT_TRUE(a.smooth);
    EXPECT_FALSE(a.agreement);
}

TEST_F(Smoothness, OneTangentPointIsEnoughOnlyWithTheAnyPointFlag)
{
    // The edge starts at the only point where the faces touch.
    const shared_edge e = edge_between(plane({0, 0, 1}), twisted(), {0, 0, 0}, {1, 0, 0});
    EXPECT_TRUE(smooth_edge(e, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, true).smooth);
    EXPECT_FALSE(smooth_edge(e, 1e-6, NULL_DOUBLE, NULL_DOUBLE, false).smooth);
}

TEST_F(Smoothness, AFailureInsideTheMarchIsNotSmooth)
{
    // The second face has no surface: no normal can be had at any point,
    // which stops the march as a passing point would.
    const shared_edge e = edge_between(plane({0, 0, 1}), nullptr, {0, -1, 0}, {0, 1, 0});
    double tolerance = 1e-6;
    bool agreement = false;
    EXPECT_FALSE(QTP_tangent_edge_apprx(&tolerance, &agreement, e.h1, e.h2, NULL_DOUBLE, NULL_DOUBLE, true));
}

TEST_F(Smoothness, ATolerantEdgeNeedsSpCurvesOnItsHalfedges)
{
    const shared_edge e = edge_between(plane({0, 0, 1}), plane({0, 0, 1}), {0, -1, 0}, {0, 1, 0});
    e.h1->edge->tolerance = 1e-5;
    e.h1->curve = line({0, -1, 0}, {0, 1, 0});
    e.h2->curve = line({0, 1, 0}, {0, -1, 0});
    report_capture capture;
    double tolerance = NULL_DOUBLE;
    bool agreement = false;
    EXPECT_FALSE(QTP_smooth_edge(&tolerance, &agreement, e.h1, e.h2, NULL_DOUBLE, NULL_DOUBLE, false));
    bool reported = false;
    for (const captured_report& r : capture.all()) reported |= r.error_class == ERR_mild_internal;
    EXPECT_TRUE(reported);
}

// Vertices: halfedges ending at the vertex, one per face, chained along
// `next_at_vx`.
class VertexSmoothness : public Smoothness {
protected:
    VERTEX_s* star(const std::vector<node*>& surfaces, const std::vector<vector>& ends)
    {
        VERTEX_s* v = vertex({0, 0, 0});
        HALFEDGE_s* previous = nullptr;
        for (std::size_t i = 0; i < surfaces.size(); ++i) {
            const shared_edge e = edge_between(surfaces[i], nullptr, ends[i], {0, 0, 0});
            e.h2->loop = nullptr;
            e.h1->vertex = v;
            if (previous == nullptr)
                v->halfedge = e.h1;
            else
                previous->next_at_vx = e.h1;
            previous = e.h1;
        }
        return v;
    }
};

TEST_F(VertexSmoothness, ABlockCornerIsNotSmoothAFlatStarIs)
{
    VERTEX_s* corner = star({plane({0, 0, -1}), plane({0, -1, 0}), plane({-1, 0, 0})}, {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}});
    EXPECT_FALSE(QTP_smooth_vertex(corner, 0.001));
    VERTEX_s* flat = star({plane({0, 0, 1}), plane({0, 0, 1}), plane({0, 0, 1})}, {{1, 0, 0}, {0, 1, 0}, {-1, -1, 0}});
    EXPECT_TRUE(QTP_smooth_vertex(flat, 0.001));
    EXPECT_TRUE(QTP_smooth_vertex(flat, 10.0));
}

TEST_F(VertexSmoothness, ManyFacesSpillOverTheStackAndAnIsolatedVertexIsNot)
{
    std::vector<node*> surfaces;
    std::vector<vector> ends;
    for (int i = 0; i < 30; ++i) {
        surfaces.push_back(plane({0, 0, 1}));
        ends.push_back({std::cos(i * 0.2), std::sin(i * 0.2), 0});
    }
    EXPECT_TRUE(QTP_smooth_vertex(star(surfaces, ends), 0.01));

    VERTEX_s* lone = vertex({0, 0, 0});
    lone->halfedge = isolated(face(plane({0, 0, 1})), lone);
    EXPECT_FALSE(QTP_smooth_vertex(lone, 0.01));
}

TEST_F(VertexSmoothness, ARingThatDoesNotCloseIsNotSmooth)
{
    VERTEX_s* v = star({plane({0, 0, 1}), plane({0, 0, 1})}, {{1, 0, 0}, {0, 1, 0}});
    v->halfedge->next_at_vx->next_at_vx = v->halfedge;  // loops back instead of ending
    EXPECT_FALSE(QTP_smooth_vertex(v, 0.01));

    // An edge whose ring of halfedges turns back on itself short of its
    // first halfedge.
    VERTEX_s* w = star({plane({0, 0, 1}), plane({0, 0, 1})}, {{1, 0, 0}, {0, 1, 0}});
    HALFEDGE_s* partner = w->halfedge->other;
    auto* stray = make<HALFEDGE_s>(HALFEDGE_nt);
    partner->other = stray;
    stray->other = partner;
    EXPECT_FALSE(QTP_smooth_vertex(w, 0.01));
}

}  // namespace
