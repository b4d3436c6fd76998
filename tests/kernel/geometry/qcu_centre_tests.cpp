// Circles of curves: conics, rational B-curves whose spans are arcs of one
// circle, spans that disagree, and a vertex array shorter than its knots.
#include "kernel/geometry/qcu.h"
#include "kernel/maths/bge.h"
#include "tests/kernel/geometry/geometry_fixture.h"

#include <vector>

namespace {

const double h = std::sqrt(0.5);

class CurveCentre : public GeometryEnquiry {
protected:
    // A rational quadratic B-curve in Bezier form over knots 0 .. spans.
    node* rational_quadratic(const std::vector<double>& vertices, int spans, int n_vertices = -1)
    {
        std::vector<double> knots;
        std::vector<int> mults;
        for (int i = 0; i <= spans; ++i) {
            knots.push_back(i);
            mults.push_back(i == 0 || i == spans ? 3 : 2);
        }
        NURBS_CURVE_s* c = BGE_create_nurbs_curve(static_cast<int>(vertices.size()), static_cast<int>(knots.size()));
        c->degree = 2;
        c->vertex_dim = 4;
        c->n_vertices = static_cast<std::int16_t>(n_vertices >= 0 ? n_vertices : vertices.size() / 4);
        c->n_knots = static_cast<std::int16_t>(knots.size());
        c->rational = true;
        c->periodic = false;
        for (std::size_t i = 0; i < knots.size(); ++i) {
            c->knots->knots[i] = knots[i];
            c->knot_mult->mult[i] = static_cast<BGE_mult>(mults[i]);
        }
        for (std::size_t i = 0; i < vertices.size(); ++i) c->bspline_vertices->vertices[i] = vertices[i];
        c->knot_type = static_cast<unsigned char>(BGE_classify_knots(2, c->n_knots, c->knots->knots, c->knot_mult->mult));
        auto* curve = make<B_CURVE_s>(B_CURVE_nt);
        curve->nurbs = c;
        return reinterpret_cast<node*>(curve);
    }

    // Homogeneous vertex of point p with weight w.
    static void push(std::vector<double>& v, vector p, double w)
    {
        v.insert(v.end(), {w * p.x, w * p.y, w * p.z, w});
    }

    int centre_of(node* curve) { return QCU_centre(&centre, &axis, &radius, curve); }
    void expect_null()
    {
        EXPECT_TRUE(vector_is_null(centre));
        EXPECT_TRUE(vector_is_null(axis));
        EXPECT_EQ(radius, NULL_DOUBLE);
    }

    vector centre, axis;
    double radius = 0;
};

TEST_F(CurveCentre, ConicsGiveTheirOwnCircle)
{
    auto* circle = make<CIRCLE_s>(CIRCLE_nt);
    circle->centre = {1, 2, 3};
    circle->normal = {0, 0, 1};
    circle->x_axis = {1, 0, 0};
    circle->radius = 4;
    circle->sense = '-';
    ASSERT_EQ(centre_of(reinterpret_cast<node*>(circle)), 0);
    EXPECT_EQ(centre, (vector{1, 2, 3}));
    EXPECT_EQ(axis, (vector{0, 0, -1})) << "sense '-' negates the axis";
    EXPECT_EQ(radius, 4);

    auto* ellipse = make<ELLIPSE_s>(ELLIPSE_nt);
    ellipse->centre = {0, 0, 0};
    ellipse->normal = {0, 1, 0};
    ellipse->x_axis = {1, 0, 0};
    ellipse->sense = '+';
    ellipse->major_radius = 2;
    ellipse->minor_radius = 2 * (1 + 1e-15);
    EXPECT_EQ(centre_of(reinterpret_cast<node*>(ellipse)), 0);
    EXPECT_EQ(radius, 2);
    ellipse->minor_radius = 2.002;
    EXPECT_EQ(centre_of(reinterpret_cast<node*>(ellipse)), 1);
    expect_null();

    auto* line = make<LINE_s>(LINE_nt);
    line->pvec = {0, 0, 0};
    line->direction = {1, 0, 0};
    EXPECT_EQ(centre_of(reinterpret_cast<node*>(line)), 1);
    expect_null();
}

// Two quarter arcs of the unit circle about z; then the second arc taken
// from a circle whose centre lies 10 RES_linear away (same join, same
// tangent there).
TEST_F(CurveCentre, BCurveOfArcsOfOneCircle)
{
    std::vector<double> v;
    push(v, {1, 0, 0}, 1);
    push(v, {1, 1, 0}, h);
    push(v, {0, 1, 0}, 1);
    push(v, {-1, 1, 0}, h);
    push(v, {-1, 0, 0}, 1);
    ASSERT_EQ(centre_of(rational_quadratic(v, 2)), 0);
    EXPECT_NEAR(length(centre), 0, 1e-12);
    EXPECT_NEAR(axis.z, 1, 1e-12);
    EXPECT_NEAR(radius, 1, 1e-12);

    const double d = 10 * RES_linear();
    const vector c2{0, -d, 0};
    const double r2 = 1 + d;
    std::vector<double> moved(v.begin(), v.begin() + 12);
    push(moved, c2 + r2 * vector{-1, 1, 0}, h);
    push(moved, c2 + r2 * vector{-1, 0, 0}, 1);
    EXPECT_EQ(centre_of(rational_quadratic(moved, 2)), 1);
    expect_null();

    // Not rational, or not of homogeneous vertices: never circular.
    node* curve = rational_quadratic(v, 2);
    reinterpret_cast<B_CURVE_s*>(curve)->nurbs->rational = false;
    EXPECT_EQ(centre_of(curve), 1);
    curve = rational_quadratic(v, 2);
    reinterpret_cast<B_CURVE_s*>(curve)->nurbs->vertex_dim = 3;
    EXPECT_EQ(centre_of(curve), 1);
}

// Knots that promise three spans over a vertex array of two: the third span
// is reported and the curve is not circular; nothing is read past the array.
TEST_F(CurveCentre, SpanPastTheVertexArrayIsRefused)
{
    std::vector<double> v;
    push(v, {1, 0, 0}, 1);
    push(v, {1, 1, 0}, h);
    push(v, {0, 1, 0}, 1);
    push(v, {-1, 1, 0}, h);
    push(v, {-1, 0, 0}, 1);
    node* curve = rational_quadratic(v, 3, 7);  // claims 7 vertices, holds 5
    EXPECT_EQ(centre_of(curve), 1);
    expect_null();
}

TEST_F(CurveCentre, CompositeCurvesNeedTheirBasicCopies)
{
    auto* bezier = make<BEZIER_CURVE_s>(BEZIER_CURVE_nt, 1);
    bezier->vertex_dimension = 4;
    bezier->order = 3;
    bezier->segment_count = 1;
    auto* cpc = make<CPC_s>(CPC_nt);
    cpc->bezier = bezier;
    cpc->sense = '+';
    int result = -1;
    ASSERT_FALSE(not_available([&] { result = centre_of(reinterpret_cast<node*>(cpc)); }));
    EXPECT_EQ(result, 1);
    bezier->vertex_dimension = 3;
    EXPECT_EQ(centre_of(reinterpret_cast<node*>(cpc)), 1) << "polynomial composite: not circular";
}

} // namespace
