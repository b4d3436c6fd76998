// Reversed curves: new permanent curves along the same points against the
// given curve's defining direction, with sense "+".
#include "kernel/construct/cns.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/geometry/intersection_fixture.h"
#include "tests/kernel/model_partition_start.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// Each test builds a curve, passes it to CNS_reversed_curve and reads the fields of the record
// that comes back, casting it to the same record type as the input. The base fixture supplies the
// plane, the cylinder and the angle-based intersection curves, and SetUp adds a partition and
// world on top. Expected values are mostly compared exactly, since reversing should only negate,
// swap or reorder stored numbers. Evaluating a surface at stored parameters does arithmetic, so
// those checks allow 1e-9.
class ReversedCurves : public IntersectionCurves {
protected:
    void SetUp() override
    {
        // An ASSERT inside the base SetUp returns only from that function, so its failure has to
        // be tested for here before going on.
        IntersectionCurves::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(model_test::start_model_partition(partition, world));
    }
    // Going through void* lets one helper take any curve record, and null too. Nothing checks the
    // type, so the cast back must name the record that was built.
    static node* N(void* p) { return static_cast<node*>(p); }
    // The point of the surface at (u, v).
    static vector point_at(node* surface, double u, double v)
    {
        // ASSERT macros need a void function, hence EXPECT here. A failed evaluation marks the
        // test as failed but still returns s.pvec, which is zero if the call wrote nothing.
        svec s{};
        EXPECT_EQ(QSU_svec_at_parms(&s, nullptr, 0, 0, u, v, surface, false, false), 0);
        return s.pvec;
    }

    PARTITION_s* partition = nullptr;
    WORLD_s* world = nullptr;
};

TEST_F(ReversedCurves, LineReversedTwiceRunsItsFirstWay)
{
    LINE_s* line = GDS_create_line({1, 2, 3}, {0, 0.6, 0.8}, DS_temporary);
    // Sense "-" must not cancel the reversal: the stored direction is negated all the same, so z
    // goes from 0.8 to -0.8, and the second reversal brings it back to 0.8.
    line->sense = '-';
    auto* once = reinterpret_cast<LINE_s*>(CNS_reversed_curve(N(line)));
    ASSERT_NE(once, nullptr);
    EXPECT_EQ(once->direction.z, -0.8);
    auto* twice = reinterpret_cast<LINE_s*>(CNS_reversed_curve(N(once)));
    ASSERT_NE(twice, nullptr);
    // Negating zero may leave -0.0, which compares equal to 0.0.
    EXPECT_EQ(twice->direction.x, 0.0);
    EXPECT_EQ(twice->direction.y, 0.6);
    EXPECT_EQ(twice->direction.z, 0.8);
    EXPECT_EQ(twice->pvec.x, 1.0);
    EXPECT_EQ(twice->sense, '+');
    EXPECT_EQ(DS_node_permanence(twice), DS_permanent);
}

// Only the normal flips. With the x axis kept, the angle still starts at the same point but runs
// the other way: a quarter turn on the circle goes from (0, 2, 1) to (0, -2, 1).
TEST_F(ReversedCurves, CircleAndEllipseTurnTheirNormals)
{
    CIRCLE_s* circle = GDS_create_circle({0, 0, 1}, {0, 0, 1}, 2.0, DS_temporary, {1, 0, 0});
    auto* rc = reinterpret_cast<CIRCLE_s*>(CNS_reversed_curve(N(circle)));
    ASSERT_NE(rc, nullptr);
    EXPECT_EQ(rc->normal.z, -1.0);
    EXPECT_EQ(rc->x_axis.x, 1.0);
    EXPECT_EQ(rc->radius, 2.0);
    ELLIPSE_s* ellipse = GDS_create_ellipse({0, 0, 0}, {0, 1, 0}, 3.0, {1, 0, 0}, 1.0, DS_temporary);
    auto* re = reinterpret_cast<ELLIPSE_s*>(CNS_reversed_curve(N(ellipse)));
    ASSERT_NE(re, nullptr);
    EXPECT_EQ(re->normal.y, -1.0);
    EXPECT_EQ(re->major_radius, 3.0);
    EXPECT_EQ(re->minor_radius, 1.0);
}

TEST_F(ReversedCurves, IntersectionSwapsSurfacesAndRunsItsHvecsBackwards)
{
    const std::vector<double> angles = even_angles(7, 0.3);
    INTERSECTION_s* c = curve(angles);
    auto* r = reinterpret_cast<INTERSECTION_s*>(CNS_reversed_curve(N(c)));
    ASSERT_NE(r, nullptr);
    // The given curve holds the plane first and the cylinder second. The parameter pairs in each
    // hvec must change places too, or the surface evaluations below would miss the points.
    EXPECT_EQ(r->surface[0], cylinder);
    EXPECT_EQ(r->surface[1], plane);
    EXPECT_EQ(r->sense, '+');
    ASSERT_NE(r->chart, nullptr);
    ASSERT_EQ(r->chart->chart_count, 7);
    const hvec* h = GDS_hvecs(r->chart->hvec);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE("hvec " + std::to_string(i));
        // With seven hvecs, h[0] is matched with angles[6] and h[6] with angles[0].
        const hvec given = at_angle(angles[6 - i]);
        EXPECT_EQ(length(h[i].pvec - given.pvec), 0.0);
        // The sum of a tangent and its negation is zero, so a tangent copied unchanged would fail
        // here.
        EXPECT_EQ(length(h[i].tangent + given.tangent), 0.0) << "tangent negated";
        EXPECT_EQ(h[i].t, NULL_DOUBLE);
        EXPECT_LE(length(point_at(r->surface[0], h[i].u[0], h[i].v[0]) - h[i].pvec), 1e-9);
        EXPECT_LE(length(point_at(r->surface[1], h[i].u[1], h[i].v[1]) - h[i].pvec), 1e-9);
    }
    // The limits trade places as well: the new start lies at the last angle with its tangent
    // negated, and the new end at the first.
    const hvec start = GDS_hvecs(r->start->hvec)[0];
    const hvec end = GDS_hvecs(r->end->hvec)[0];
    EXPECT_EQ(length(start.pvec - at_angle(angles.back()).pvec), 0.0);
    EXPECT_EQ(length(start.tangent + at_angle(angles.back()).tangent), 0.0);
    EXPECT_EQ(length(end.pvec - at_angle(angles.front()).pvec), 0.0);
    EXPECT_LE(length(point_at(r->surface[0], start.u[0], start.v[0]) - start.pvec), 1e-9);
    // The given curve is untouched.
    EXPECT_EQ(c->surface[0], plane);
    EXPECT_EQ(length(GDS_hvecs(c->chart->hvec)[0].pvec - at_angle(0).pvec), 0.0);
}

TEST_F(ReversedCurves, ClosedIntersectionKeepsOneStartLimit)
{
    std::vector<double> angles;
    // Nine angles in steps of pi/4 run from 0 to 2 pi, so the last one closes the curve on the
    // first.
    for (int i = 0; i <= 8; ++i) angles.push_back(i * 2 * std::numbers::pi / 8);
    INTERSECTION_s* c = curve(angles, 'H', '_');
    auto* r = reinterpret_cast<INTERSECTION_s*>(CNS_reversed_curve(N(c)));
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->start, nullptr);
    EXPECT_EQ(r->start->type, 'H');
    // A null end and an end sharing the start's record both count as having no separate end.
    EXPECT_TRUE(r->end == nullptr || r->end == r->start) << "no end limit of its own";

    // Without a chart there are no hvecs to turn round, yet a curve must still come back, with its
    // chart null.
    INTERSECTION_s* chartless = curve(even_angles(3, 0.3));
    chartless->chart = nullptr;
    auto* bare = reinterpret_cast<INTERSECTION_s*>(CNS_reversed_curve(N(chartless)));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->chart, nullptr);
}

TEST_F(ReversedCurves, HStartLimitStaysTheOnlyLimitWhateverEndRecordIsHeld)
{
    std::vector<double> angles;
    for (int i = 0; i <= 8; ++i) angles.push_back(i * 2 * std::numbers::pi / 8);
    // A separate end record beside the "H" start: another "H", or a plain
    // limit.
    for (const char end_type : {'H', 'L'}) {
        SCOPED_TRACE(std::string("end limit type ") + end_type);
        INTERSECTION_s* c = curve(angles, 'H', end_type);
        ASSERT_NE(c->end, nullptr);
        // Makes sure the fixture really built two records; a shared one would not exercise this
        // case.
        ASSERT_NE(c->end, c->start);
        auto* r = reinterpret_cast<INTERSECTION_s*>(CNS_reversed_curve(N(c)));
        ASSERT_NE(r, nullptr);
        ASSERT_NE(r->start, nullptr);
        EXPECT_EQ(r->start->type, 'H');
        EXPECT_TRUE(r->end == nullptr || r->end == r->start) << "no end limit of its own";
        const hvec start = GDS_hvecs(r->start->hvec)[0];
        // Unlike the open curve, whose new start comes from the last angle, an "H" start keeps its
        // own point at angle 0 and only its tangent is negated.
        EXPECT_EQ(length(start.pvec - at_angle(angles.front()).pvec), 0.0);
        EXPECT_EQ(length(start.tangent + at_angle(angles.front()).tangent), 0.0);
    }
}

TEST_F(ReversedCurves, BCurveAndSpCurveReverseTheirData)
{
    const double vertices[] = {0, 0, 0, 1, 2, 0, 3, 2, 0, 4, 0, 0};
    const double knots[] = {0, 1};
    const int multiplicities[] = {4, 4};
    B_CURVE_s* b = GDS_create_b_curve(3, 3, 4, vertices, 2, knots, multiplicities, false, false, false, DS_temporary);
    auto* rb = reinterpret_cast<B_CURVE_s*>(CNS_reversed_curve(N(b)));
    ASSERT_NE(rb, nullptr);
    ASSERT_NE(rb->nurbs, nullptr);
    // Vertices are packed three doubles each and reversed as whole points: (4, 0, 0) comes first,
    // v[3] is the x of (3, 2, 0), and v[9] is the x of the old first point.
    const double* v = rb->nurbs->bspline_vertices->vertices;
    EXPECT_EQ(v[0], 4.0);
    EXPECT_EQ(v[3], 3.0);
    EXPECT_EQ(v[9], 0.0);
    EXPECT_EQ(b->nurbs->bspline_vertices->vertices[0], 0.0) << "the given data is untouched";
    EXPECT_EQ(DS_node_permanence(rb), DS_permanent);

    // Two (u, v) pairs, so the stride is two: after reversal index 0 holds the u of (1, 2) and
    // index 2 the u of (0, 0). The surface stays as given, since only the parameter curve turns
    // round.
    const double uv[] = {0, 0, 1, 2};
    SP_CURVE_s* sp = GDS_create_sp_curve(
        GDS_create_b_curve(2, 1, 2, uv, 2, knots, std::vector<int>{2, 2}.data(), false, false, false, DS_temporary),
        plane, DS_temporary);
    auto* rsp = reinterpret_cast<SP_CURVE_s*>(CNS_reversed_curve(N(sp)));
    ASSERT_NE(rsp, nullptr);
    EXPECT_EQ(rsp->surface, plane);
    ASSERT_NE(rsp->b_curve, nullptr);
    EXPECT_EQ(rsp->b_curve->nurbs->bspline_vertices->vertices[0], 1.0);
    EXPECT_EQ(rsp->b_curve->nurbs->bspline_vertices->vertices[2], 0.0);
}

// A curve type that isn't handled gives null just as a null input does, so callers must test the
// result before using it.
TEST_F(ReversedCurves, OtherCurvesGiveNull)
{
    PARABOLA_s* p = GDS_create_parabola({0, 0, 0}, {0, 0, 1}, {1, 0, 0}, 1.0, DS_temporary);
    EXPECT_EQ(CNS_reversed_curve(N(p)), nullptr);
    EXPECT_EQ(CNS_reversed_curve(nullptr), nullptr);
}

}  // namespace
