// Simplified curves: rational B-curves of constant weights made
// non-rational, straight and circular B-curves made lines and circles (a
// closed straight-looking one kept), SP-curves on planes made lines, the
// retired curve kinds refused with their messages, and the argument left
// as it was.
#include "tests/kernel/construct/derived_geometry_fixture.h"

namespace {

using SimplifiedCurves = DerivedGeometry;

// The cosine of 45 degrees, the middle weight that makes a quadratic with a right-angled control
// polygon an exact quarter circle.
constexpr double root_half = 0.70710678118654752440;

// A quadratic B-curve over the knots 0 and 1 (one Bezier span).
node* quadratic(const std::vector<double>& points, const std::vector<double>& weights)
{
    std::vector<double> vertices;
    for (int i = 0; i < 3; ++i) {
        // The points are given in Cartesian form but stored multiplied by their weight, with the
        // weight as fourth value: (1, 1, 0) at weight w becomes (w, w, 0, w).
        for (int k = 0; k < 3; ++k) vertices.push_back(points[3 * i + k] * weights[i]);
        vertices.push_back(weights[i]);
    }
    const double knots[] = {0, 1};
    // End knots of multiplicity 3, one more than the degree, make the curve start and end at its
    // outer control points. The total of 6 is the 3 vertices plus degree plus one.
    const int mults[] = {3, 3};
    return as_node(
        GDS_create_b_curve(4, 2, 3, vertices.data(), 2, knots, mults, false, false, true, DS_temporary));
}

// An SP-curve on the plane z = 0 whose B-curve runs straight from (u0, v0)
// to (u1, v1).
node* sp_segment(double u0, double v0, double u1, double v1, char sense = '+')
{
    // The parameter curve is held with three coordinates, the third zero.
    const double polygon[] = {u0, v0, 0, u1, v1, 0};
    const double knots[] = {0, 1};
    const int mults[] = {2, 2};
    B_CURVE_s* uv = GDS_create_b_curve(3, 1, 2, polygon, 2, knots, mults, false, false, false, DS_temporary);
    // With the plane's x axis along X and its origin at the origin, the parameters (u, v) are the
    // point (u, v, 0), so expected ends can be written down directly.
    node* plane = as_node(GDS_create_plane(origin, Z, DS_temporary, X));
    SP_CURVE_s* sp = GDS_create_sp_curve(uv, plane, DS_temporary);
    // Set on the finished node: '-' makes the SP-curve run against its B-curve, from (u1, v1) to
    // (u0, v0).
    sp->sense = sense;
    return as_node(sp);
}

}  // namespace

// Both curves have three equal weights, which change no point of the shape. Whether the result is
// a line is then decided by the points alone, here (0, 1, 3) along x, straight but unevenly
// spaced.
TEST_F(SimplifiedCurves, ConstantWeightsAreDividedOutAndStraightOpenCurvesBecomeLines)
{
    struct {
        const char* name;
        std::vector<double> points;
        int type;
    } const cases[] = {
        {"a bent curve of weights 2: a non-rational B-curve", {0, 0, 0, 1, 1, 0, 2, 0, 0}, B_CURVE_nt},
        {"a straight open segment of weights 2: a line", {0, 0, 0, 1, 0, 0, 3, 0, 0}, LINE_nt},
    };
    for (const auto& k : cases) {
        node* rational = b_curve(2, k.points, {2, 2, 2});
        node* simple = CNS_simplified_curve(rational, DS_temporary);
        ASSERT_NE(simple, nullptr) << k.name;
        ASSERT_EQ(DS_node_type(simple), k.type) << k.name;
        // The simplified curve must be a new node: the rational form of the argument is still
        // needed for the comparison below.
        EXPECT_TRUE(reinterpret_cast<B_CURVE_s*>(rational)->nurbs->rational) << k.name << ": argument unchanged";
        if (k.type == B_CURVE_nt) {
            const NURBS_CURVE_s* nurbs = reinterpret_cast<B_CURVE_s*>(simple)->nurbs;
            EXPECT_FALSE(nurbs->rational) << k.name;
            EXPECT_EQ(nurbs->vertex_dim, 3) << k.name;
            // Compared at equal parameters, so the parametrisation must be kept along with the
            // shape.
            for (int i = 0; i <= 10; ++i)
                EXPECT_LT(gap(point_of(simple, i / 10.0), point_of(rational, i / 10.0)), 1e-12)
                    << k.name << ": same shape at " << i / 10.0;
        } else {
            const auto* l = reinterpret_cast<LINE_s*>(simple);
            // A zero cross product accepts a direction either way along the x axis.
            EXPECT_LT(gap(cross(l->direction, X), origin), 1e-12) << k.name;
            // The line may be based at any point of the x axis, so what is checked is that its
            // offset from (1, 0, 0) runs along X.
            EXPECT_LT(gap(cross(l->pvec - vector{1, 0, 0}, X), origin), 1e-12) << k.name;
        }
    }
}

TEST_F(SimplifiedCurves, RationalQuarterCircleBecomesItsCircle)
{
    // Control points (1, 0), (1, 1) and (0, 1), the middle one at weight 1/sqrt 2: the unit
    // circle's first quadrant.
    node* quarter = quadratic({1, 0, 0, 1, 1, 0, 0, 1, 0}, {1, root_half, 1});
    node* simple = CNS_simplified_curve(quarter, DS_temporary);
    ASSERT_NE(simple, nullptr);
    ASSERT_EQ(DS_node_type(simple), CIRCLE_nt);
    const auto* c = reinterpret_cast<CIRCLE_s*>(simple);
    EXPECT_NEAR(c->radius, 1.0, 1e-12);
    EXPECT_LT(gap(c->centre, origin), 1e-12);
    EXPECT_LT(gap(cross(c->normal, Z), origin), 1e-12);
}

TEST_F(SimplifiedCurves, ClosedStraightLookingCurveIsNoLine)
{
    // The polygon goes from 0 to 1 and back to 0 on the x axis. Its points are collinear, so a
    // test of straightness alone would pass it, but an unbounded line can't stand for a curve that
    // returns to its start.
    node* there_and_back = b_curve(1, {0, 0, 0, 1, 0, 0, 0, 0, 0});
    QCU_b_curve_set_closed(reinterpret_cast<B_CURVE_s*>(there_and_back), true);
    node* simple = CNS_simplified_curve(there_and_back, DS_temporary);
    // Either no result or some other kind is accepted; just the line is ruled out.
    EXPECT_TRUE(simple == nullptr || DS_node_type(simple) != LINE_nt);
}

TEST_F(SimplifiedCurves, SpCurvesOnAPlaneBecomeLinesUnlessTheyHaveNoLength)
{
    struct {
        const char* name;
        node* curve;
        bool line;
        vector start, end;
    } const cases[] = {
        {"a diagonal segment", sp_segment(0, 0, 1, 1), true, {0, 0, 0}, {1, 1, 0}},
        {"a diagonal segment run backwards", sp_segment(0, 0, 2, 1, '-'), true, {2, 1, 0}, {0, 0, 0}},
        {"a segment along u", sp_segment(0, 0.5, 2, 0.5), true, {0, 0.5, 0}, {2, 0.5, 0}},
        {"equal end points", sp_segment(0.5, 0.5, 0.5, 0.5), false, origin, origin},
    };
    for (const auto& k : cases) {
        node* simple = nullptr;
        ASSERT_EQ(raised_by([&] { simple = CNS_simplified_curve(k.curve, DS_temporary); }), "");
        // Equal end points give no direction for a line, so the answer is null, and it must come
        // without a failure being raised.
        if (!k.line) {
            EXPECT_EQ(simple, nullptr) << k.name;
            continue;
        }
        ASSERT_NE(simple, nullptr) << k.name;
        ASSERT_EQ(DS_node_type(simple), LINE_nt) << k.name;
        const auto* l = reinterpret_cast<LINE_s*>(simple);
        // The line's own sense can reverse its direction, so the two are combined before
        // comparing. For the '-' case the run is from (2, 1) to (0, 0), opposite to the B-curve.
        const vector along = l->sense == '-' ? -l->direction : l->direction;
        EXPECT_LT(gap(along, MAT_normalise(k.end - k.start)), 1e-12) << k.name << ": runs the SP-curve's way";
        // The base point may lie anywhere on the line; the start is on it when its offset from the
        // base point is parallel to the direction.
        EXPECT_LT(gap(cross(k.start - l->pvec, l->direction), origin), 1e-12) << k.name;
    }
}

TEST_F(SimplifiedCurves, RetiredKindsAreReportedAndOthersGiveNothing)
{
    struct {
        const char* name;
        node* curve;
        const char* message;
    } const cases[] = {
        {"a paracurve", DS_alloc_node(PARACURVE_nt, 0, DS_temporary, nullptr), "Can no longer simplify a Paracurve"},
        {"a composite curve", DS_alloc_node(CPC_nt, 0, DS_temporary, nullptr), "Can no longer simplify a CPC"},
        {"a line", line(origin, X), nullptr},
        {"a circle", circle(origin, Z, 1, X), nullptr},
        {"a non-rational cubic", b_curve(3, {0, 0, 0, 1, 1, 0, 2, -1, 0, 3, 0, 1}), nullptr},
    };
    for (const auto& k : cases) {
        // A new capture for each case, so that a message from an earlier one can't satisfy this
        // one.
        report_capture capture;
        // The retired nodes are bare allocations that the test never fills in, so they have to be
        // refused by type before their fields are used.
        EXPECT_EQ(CNS_simplified_curve(k.curve, DS_temporary), nullptr) << k.name;
        if (k.message != nullptr) {
            EXPECT_TRUE(reported(capture, k.message)) << k.name;
        }
    }
}
