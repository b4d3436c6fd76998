// Local triangulation of single facets in a plane net, and the flipping of
// diagonals: the net lies on the plane z = 0, whose point at (u, v) is
// (u, v, 0), closed by its black exterior facet.
#include "tests/kernel/facet/net_fixture.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace net_test;
using point = std::pair<double, double>;

double loop_area(fct_loop* loop)
{
    double a = 0;
    for (fct_halfedge* h : ring(loop)) {
        const fct_fvec& s = h->backward->vertex->fvec;
        const fct_fvec& e = h->vertex->fvec;
        a += s.u * e.v - e.u * s.v;
    }
    return a / 2;
}

double facet_area(fct_facet* f)
{
    double a = 0;
    for (fct_loop* l : loops(f)) a += loop_area(l);
    return a;
}

std::vector<fct_facet*> inner_facets(fct_net* net)
{
    std::vector<fct_facet*> out;
    for (fct_facet* f : facets(net))
        if (f->colour != FCT_black) out.push_back(f);
    return out;
}

// How many reports of the routine with the class are among the newest kept.
int reports_of(const char* routine, int error_class)
{
    int n = 0;
    for (int k = 0; k > -ERR_ring_size; --k) {
        ERR_record r;
        ERR_ask_nth_error(&r, k);
        if (r.sequence == 0) break;
        if (std::string(r.routine) == routine && r.error_class == error_class) ++n;
    }
    return n;
}

// Whether a net edge joins the two points.
bool has_edge(fct_net* net, point a, point b)
{
    for (fct_facet* f : facets(net))
        for (fct_loop* l : loops(f))
            for (fct_halfedge* h : ring(l)) {
                const fct_fvec& s = h->backward->vertex->fvec;
                const fct_fvec& e = h->vertex->fvec;
                if (s.u == a.first && s.v == a.second && e.u == b.first && e.v == b.second) return true;
            }
    return false;
}

double largest_cosine(fct_net* net)
{
    double c = -1;
    for (fct_facet* f : inner_facets(net)) {
        fct_halfedge* h = f->loop->halfedge;
        c = std::fmax(c, FCT_triangle_max_cosine(h->vertex->fvec.pvec, h->forward->vertex->fvec.pvec,
                                                 h->backward->vertex->fvec.pvec));
    }
    return c;
}

}  // namespace

class LocalTriangulation : public FacetNet {
protected:
    void SetUp() override
    {
        FacetNet::SetUp();
        fresh_net();
    }

    // A new blank net on the plane.
    void fresh_net()
    {
        net = FCT_new_net();
        auto* plane = xy_plane();
        net->surface = reinterpret_cast<node*>(plane);
        net->su_type = FCT_net_su_cells;
    }

    // One facet with the corners in ring order (anticlockwise), closed.
    fct_facet* polygon(const std::vector<point>& corners, bool imprinted = false)
    {
        std::vector<fct_fvec> f;
        for (auto [u, v] : corners) f.push_back(planar(u, v));
        fct_facet* facet = FCT_make_polygon_facet(net, static_cast<int>(f.size()), nullptr, f.data());
        for (fct_halfedge* h : ring(facet->loop)) h->vertex->imprinted = imprinted;
        EXPECT_NE(FCT_close_net(net), nullptr);
        return facet;
    }

    // Triangles only, each of positive area, covering `area`.
    void expect_triangles_covering(double area, int count)
    {
        expect_net_invariants(net, true);
        double sum = 0;
        const auto inner = inner_facets(net);
        for (fct_facet* f : inner) {
            EXPECT_EQ(loops(f).size(), 1u) << "a triangle has one loop";
            EXPECT_EQ(ring(f->loop).size(), 3u) << "facet " << ring_text(f->loop) << " is a triangle";
            EXPECT_GT(facet_area(f), 0) << "facet " << ring_text(f->loop) << " keeps the net's sense";
            sum += facet_area(f);
        }
        EXPECT_NEAR(sum, area, 1e-12);
        if (count > 0) {
            EXPECT_EQ(static_cast<int>(inner.size()), count);
        }
    }

    // The kite split along its long diagonal (0, 0)-(4, 0); the diagonal's
    // halfedge that runs from (4, 0) to (0, 0).
    fct_halfedge* split_kite(std::vector<point> corners = {{0, 0}, {2, -0.5}, {4, 0}, {2, 0.5}})
    {
        fct_facet* kite = polygon(corners);
        fct_halfedge* to_far = ending_at(kite->loop, corners[2].first, corners[2].second);
        fct_halfedge* to_near = ending_at(kite->loop, corners[0].first, corners[0].second);
        return FCT_make_edge(kite, to_near, nullptr, to_far, nullptr, true, false);
    }
};

TEST_F(LocalTriangulation, ConvexQuadrilateralClipsTheEarAtItsSmallestU)
{
    fct_facet* quad = polygon({{0, 1}, {2, 0}, {3, 1.5}, {1, 3}});
    FCT__triangulate_facet(quad);
    expect_triangles_covering(4.75, 2);
    EXPECT_TRUE(has_edge(net, {2, 0}, {1, 3}) || has_edge(net, {1, 3}, {2, 0}))
        << "the ear at (0, 1) was clipped: its neighbours are joined";
}

TEST_F(LocalTriangulation, ATriangleIsLeftAsItIs)
{
    fct_facet* t = polygon({{0, 0}, {1, 0}, {0, 1}});
    FCT__triangulate_facet(t);
    expect_triangles_covering(0.5, 1);
}

TEST_F(LocalTriangulation, AnEarHoldingAVertexJoinsItsTipToIt)
{
    // An arrowhead: the ear at (0, 0) holds the notch (1, 0).
    fct_facet* arrow = polygon({{0, 0}, {4, -2}, {1, 0}, {4, 2}});
    FCT__triangulate_facet(arrow);
    expect_triangles_covering(2, 2);
    EXPECT_TRUE(has_edge(net, {0, 0}, {1, 0}) || has_edge(net, {1, 0}, {0, 0}));
}

TEST_F(LocalTriangulation, ACornerThatClippingWouldFoldIsWarnedOfAndJoinedAcross)
{
    // At the lowest vertex (0, 0) clipping would join (2, 1) to (4, 0), whose
    // next side runs straight back along that line: the corner is refused
    // and (0, 0) is joined to the vertex nearest perpendicular, (3, 0.5).
    fct_facet* f = polygon({{0, 0}, {4, 0}, {3, 0.5}, {3, 3}, {2, 1}});
    const int before = reports_of("triangulate_halfedge", ERR_warning);
    FCT__triangulate_facet(f);
    EXPECT_GT(reports_of("triangulate_halfedge", ERR_warning), before) << "the reflex warning";
    EXPECT_EQ(reports_of("FCT__triangulate_facet", ERR_warning), 0) << "and no failure";
    expect_triangles_covering(3.25, 3);
    EXPECT_TRUE(has_edge(net, {0, 0}, {3, 0.5}) || has_edge(net, {3, 0.5}, {0, 0}));
}

TEST_F(LocalTriangulation, AFacetWithAHoleBecomesTrianglesOnly)
{
    fct_facet* f = polygon({{0, 0}, {4, 0}, {4, 4}, {0, 4}});
    square_hole(f, 1, 1, 3, 3);
    ASSERT_NE(FCT_close_net(net), nullptr);
    FCT__triangulate_facet(f);
    EXPECT_EQ(reports_of("FCT__triangulate_facet", ERR_warning), 0);
    expect_triangles_covering(12, 8);
}

TEST_F(LocalTriangulation, SenseMinusNetTriangulatesItsClockwiseFacets)
{
    net->sense = '-';
    fct_facet* quad = polygon({{0, 1}, {1, 3}, {3, 1.5}, {2, 0}});
    FCT__triangulate_facet(quad);
    expect_net_invariants(net, true);
    double sum = 0;
    for (fct_facet* f : inner_facets(net)) {
        EXPECT_EQ(ring(f->loop).size(), 3u);
        EXPECT_LT(facet_area(f), 0) << "clockwise like the net";
        sum += facet_area(f);
    }
    EXPECT_NEAR(sum, -4.75, 1e-12);
}

TEST_F(LocalTriangulation, ADiagonalBetweenImprintedVerticesIsSplitAtItsSurfaceMidPoint)
{
    fct_facet* square = polygon({{0, 0}, {2, 0}, {2, 2}, {0, 2}}, true);
    FCT__triangulate_facet(square);
    expect_triangles_covering(4, 4);
    for (fct_facet* f : inner_facets(net)) {
        fct_halfedge* at_mid = ending_at(f->loop, 1, 1);
        ASSERT_NE(at_mid, nullptr) << "every triangle meets the mid vertex: " << ring_text(f->loop);
        const vector p = at_mid->vertex->fvec.pvec;
        EXPECT_NEAR(p.x, 1, 1e-12);
        EXPECT_NEAR(p.y, 1, 1e-12);
        EXPECT_NEAR(p.z, 0, 1e-12) << "the mid vertex is a surface point";
        EXPECT_FALSE(at_mid->vertex->imprinted);
    }
}

TEST_F(LocalTriangulation, FacetsThatDefeatTheTestsEndInTheWarningWithTheNetWhole)
{
    // A ring that meets itself, a clockwise square in a net of
    // sense '+', and a spiral winding twice round: each sweep ends (the
    // pops are bounded too) in "Something went wrong with local
    // triangulation", leaving a consistent, partly triangulated net.
    std::vector<point> spiral;
    for (int k = 0; k < 40; ++k) {
        const double a = 4 * 3.141592653589793 * k / 40, r = 1 + 0.5 * k / 40;
        spiral.push_back({r * std::cos(a), r * std::sin(a)});
    }
    const std::pair<const char*, std::vector<point>> cases[] = {
        {"ring through one point twice", {{0, 0}, {4, 0}, {2, 2}, {4, 4}, {0, 4}, {2, 2}}},
        {"clockwise square", {{0, 0}, {0, 4}, {4, 4}, {4, 0}}},
        {"spiral winding twice", spiral},
    };
    for (const auto& [name, corners] : cases) {
        SCOPED_TRACE(name);
        fresh_net();
        fct_facet* f = polygon(corners, true);
        const int before = reports_of("FCT__triangulate_facet", ERR_warning);
        FCT__triangulate_facet(f);
        EXPECT_EQ(reports_of("FCT__triangulate_facet", ERR_warning), before + 1);
        expect_net_invariants(net, true);
    }
}

TEST_F(LocalTriangulation, KiteFlipsOnceToItsShortDiagonal)
{
    split_kite();
    EXPECT_NEAR(largest_cosine(net), 0.97014, 1e-5);
    EXPECT_EQ(FCT_flip_edges(net), 1);
    expect_triangles_covering(2, 2);
    EXPECT_NEAR(largest_cosine(net), 0.88235, 1e-5);
    EXPECT_TRUE(has_edge(net, {2, -0.5}, {2, 0.5}) || has_edge(net, {2, 0.5}, {2, -0.5}));
    EXPECT_EQ(FCT_flip_edges(net), 0) << "nothing left to improve";
}

TEST_F(LocalTriangulation, PairsThatMustNotFlipAreLeft)
{
    struct flip_case {
        const char* name;
        std::vector<point> corners;
        bool imprint_far_corners;
        bool knot_on_diagonal;
    };
    // A dart split along (0, 0)-(1, 0): its other diagonal would make
    // triangles facing opposite ways.
    const flip_case cases[] = {
        {"flipped normals meet at more than 60 degrees", {{0, 0}, {3, -1}, {1, 0}, {3, 1}}, false, false},
        {"both far corners imprinted", {{0, 0}, {2, -0.5}, {4, 0}, {2, 0.5}}, true, false},
        {"the diagonal carries a knot", {{0, 0}, {2, -0.5}, {4, 0}, {2, 0.5}}, false, true},
    };
    fct_knot knot{};
    for (const flip_case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_net();
        fct_halfedge* diagonal = split_kite(c.corners);
        if (c.imprint_far_corners) {
            diagonal->forward->vertex->imprinted = true;
            diagonal->other->forward->vertex->imprinted = true;
        }
        if (c.knot_on_diagonal) diagonal->knot = &knot;
        EXPECT_EQ(FCT_flip_edges(net), 0);
        EXPECT_EQ(diagonal->vertex->fvec.u, c.corners[0].first) << "the diagonal stays";
        expect_net_invariants(net, true);
    }
}
