// Clash tests of curve pieces and surfaces: the quick "cannot meet" answers
// that spare the curve/surface intersector its work, and the chart walks of
// intersection curves behind them (the circle of radius 2 on z = 0 of the
// intersection fixture, charted at chosen angles).
#include "kernel/intersect/coi.h"

#include "kernel/maths/mat.h"
#include "tests/kernel/geometry/intersection_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr double pi = std::numbers::pi;
constexpr vector X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};

node* as_node(void* p) { return reinterpret_cast<node*>(p); }

// Wraps the clash calls for lines, planes and charted intersection curves. The helpers keep point
// and parameter of a cvec in step, because a piece is given by its two end cvecs alone.
class ClashTests : public IntersectionCurves {
protected:
    // The direction is normalised, so a parameter step of 1 is a length of 1 along the line.
    static node* line(vector root, vector direction)
    {
        return as_node(GDS_create_line(root, MAT_normalise(direction), DS_temporary));
    }
    static cvec on_line(node* l, double t)
    {
        const auto* line = reinterpret_cast<LINE_s*>(l);
        return {l, line->pvec + t * line->direction, t};
    }
    // The x axis is given because it fixes which way u runs in the plane: with normal X and x axis
    // Y, u is the y coordinate and v the z coordinate. The rows with parameter ranges depend on
    // this.
    static node* plane_with(vector p, vector n, vector x_axis)
    {
        return as_node(GDS_create_plane(p, MAT_normalise(n), DS_temporary, x_axis));
    }
    // The cvec at chart point i of the charted curve.
    static cvec at_chart_point(INTERSECTION_s* c, int i)
    {
        return {as_node(c), GDS_hvecs(c->chart->hvec)[i].pvec, QCU_chart_index_to_parameter(i, c->chart)};
    }

    // The end cvecs are taken by value so that their addresses can be passed on. In the expected
    // answers 2 means the two cannot meet, 1 that they may, and 0 that the piece lies on the
    // surface. A null u or v stands for no range.
    static int clash(cvec s, cvec e, node* surface, const interval* u = nullptr, const interval* v = nullptr)
    {
        return COI_clash_curve_surface(&s, &e, surface, u, v);
    }
};

TEST_F(ClashTests, LinesAndCirclesAgainstSurfaces)
{
    node* l = line({-5, 0, 0}, X);
    node* torus = as_node(GDS_create_torus({0, 0, 0}, Z, 2, 1, '+', DS_temporary, null_vector));
    node* unit_cylinder = as_node(GDS_create_cylinder({0, 0, 0}, Z, 1, '+', DS_temporary, null_vector));
    const auto circle = [](vector centre, vector normal, double radius) {
        return as_node(GDS_create_circle(centre, normal, radius, DS_temporary, null_vector));
    };
    // Gives the point at parameter 0. Used as both start and end, it stands for the whole closed
    // circle rather than an empty piece.
    const auto circle_piece = [](node* c) {
        const auto* k = reinterpret_cast<CIRCLE_s*>(c);
        return cvec{c, k->centre + k->radius * k->x_axis, 0.0};
    };
    struct clash_case {
        const char* name;
        cvec start, end;
        node* surface;
        int answer;
    };
    node* outside = circle({5, 0, 0}, Z, 1);
    node* on_axis = circle({0, 0, 3}, Z, 1);
    node* within = circle({0, 0, 3}, Z, 0.5);
    // The nearest point of the circle at x = 5 is 4 from the axis, far beyond the cylinder's
    // radius of 1. The two circles about the axis differ only in radius: 1 lies on the cylinder,
    // 0.5 stays half a unit inside it. The line does cross the torus, at x = -3, -1, 1 and 3, so 1
    // is the only right answer there.
    const clash_case cases[] = {
        {"a line against a torus may meet it (no test for the pair)", on_line(l, 0), on_line(l, 10), torus, 1},
        {"a circle well outside a cylinder cannot meet it", circle_piece(outside), circle_piece(outside),
         unit_cylinder, 2},
        {"a circle about the axis with the cylinder's radius may meet it", circle_piece(on_axis),
         circle_piece(on_axis), unit_cylinder, 1},
        {"a circle about the axis inside the cylinder cannot meet it", circle_piece(within), circle_piece(within),
         unit_cylinder, 2},
    };
    for (const clash_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clash(c.start, c.end, c.surface), c.answer);
    }
}

TEST_F(ClashTests, LineOnASpunCylinder)
{
    // The spun line x = 1 about z: a cylinder of radius 1; its u runs along
    // the profile, its v round the axis.
    node* profile = line({1, 0, 0}, Z);
    node* spun =
        as_node(GDS_create_spun_surf(profile, {0, 0, 0}, Z, NULL_DOUBLE, NULL_DOUBLE, X, '+', DS_temporary));
    ASSERT_NE(spun, nullptr);
    node* on = line({1, 0, 0}, Z);
    // A full turn in v excludes nothing, so the u range alone decides the rows that pass ranges.
    const interval whole_turn{0, 2 * pi};
    struct spun_case {
        const char* name;
        double t0, t1;
        interval u;
        bool ranges;
        int answer;
    };
    // The profile starts at z = 0 with a unit direction, so u equals z and the piece covers u from
    // 0 to 1. The range [5, 6] misses that and [-1, 2] contains it. With ranges the answer for the
    // same piece is 1, not the 0 given without them.
    const spun_case cases[] = {
        {"lying on it without ranges", 0, 1, {}, false, 0},
        {"its u range beyond the piece", 0, 1, {5, 6}, true, 2},
        {"its u range about the piece", 0, 1, {-1, 2}, true, 1},
    };
    for (const spun_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clash(on_line(on, c.t0), on_line(on, c.t1), spun, c.ranges ? &c.u : nullptr,
                        c.ranges ? &whole_turn : nullptr),
                  c.answer);
    }
    {
        SCOPED_TRACE("a parallel line off the cylinder");
        // At distance 2 from the axis this line keeps a unit clear of the cylinder of radius 1
        // along its whole length.
        node* off = line({2, 0, 0}, Z);
        EXPECT_EQ(clash(on_line(off, 0), on_line(off, 1), spun), 2);
    }
    {
        // The same cylinder limited to u in [0, 10]: a u range reaching past
        // both limits cannot be evaluated at its ends, and the piece at
        // z in [5, 6], well inside it, is not excluded on the strength of
        // points never found.
        node* limited = as_node(GDS_create_spun_surf(line({1, 0, 0}, Z), {0, 0, 0}, Z, 0.0, 10.0, X, '+',
                                                     DS_temporary));
        ASSERT_NE(limited, nullptr);
        const interval past_limits{-5, 20};
        node* higher = line({1, 0, 5}, Z);
        SCOPED_TRACE("a u range whose ends lie outside the surface's own limits");
        EXPECT_EQ(clash(on_line(higher, 0), on_line(higher, 1), limited, &past_limits, &whole_turn), 1);
    }
}

TEST_F(ClashTests, LineAlongASweepIsDecidedByItsMiddle)
{
    // The section line y = 0 swept by (0, 0, 3), not a unit vector: the
    // plane y = 0.
    node* section = line({0, 0, 0}, X);
    node* swept = as_node(GDS_create_swept_surf(section, {0, 0, 3}, '+', DS_temporary));
    node* in_it = line({0, 0, 0}, Z);
    node* beside = line({0, 1, 0}, Z);
    EXPECT_EQ(clash(on_line(in_it, 0), on_line(in_it, 1), swept), 1);
    EXPECT_EQ(clash(on_line(beside, 0), on_line(beside, 1), swept), 2);
    // With a zero sweep vector the answer falls back to "may meet", although the same line was
    // excluded from the proper sweep just above.
    node* no_sweep = as_node(GDS_create_swept_surf(section, {0, 0, 0}, '+', DS_temporary));
    EXPECT_EQ(clash(on_line(beside, 0), on_line(beside, 1), no_sweep), 1);
}

TEST_F(ClashTests, IntersectionCurveAgainstPlanes)
{
    // The upper half of the circle, charted every 30 degrees.
    INTERSECTION_s* arc = curve(even_angles(7, pi / 6));
    // Seven points 30 degrees apart run from 0 to 180 degrees, so index 6 is the last chart point
    // and the piece is the whole chart.
    const cvec s = at_chart_point(arc, 0), e = at_chart_point(arc, 6);
    const interval u{-1, 1}, v{-1, 1};
    struct plane_case {
        const char* name;
        node* plane;
        bool ranges;
        int answer;
    };
    // The arc meets x = 0 at (0, 2, 0), its chart point at 90 degrees. The chords on either side
    // of it join y = 1.73 to y = 2. In this plane u is y, so both ends of each of these chords lie
    // past u = 1 and the rectangle [-1, 1] x [-1, 1] is never reached. Without the ranges the same
    // plane is crossed.
    const plane_case cases[] = {
        {"wholly above z = 1", plane_with({0, 0, 1}, Z, X), false, 2},
        {"wholly on one side of y = -0.5", plane_with({0, -0.5, 0}, Y, X), false, 2},
        {"crossing x = 0", plane_with({0, 0, 0}, X, Y), false, 1},
        {"crossing x = 0 where both chord ends lie past the same side of the rectangle",
         plane_with({0, 0, 0}, X, Y), true, 2},
    };
    for (const plane_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clash(s, e, c.plane, c.ranges ? &u : nullptr, c.ranges ? &v : nullptr), c.answer);
    }
}

TEST_F(ClashTests, IntersectionCurveAgainstACylinder)
{
    INTERSECTION_s* arc = curve(even_angles(7, pi / 6));
    const cvec s = at_chart_point(arc, 0), e = at_chart_point(arc, 6);
    node* far = as_node(GDS_create_cylinder({10, 0, 0}, Z, 1, '+', DS_temporary, null_vector));
    // The axis passes through the chart point at 90 degrees, (0, 2, 0), while its neighbours at 60
    // and 120 degrees lie 1.04 away, outside the radius of 0.5. The far cylinder starts at x = 9,
    // and the arc reaches only x = 2.
    node* through = as_node(GDS_create_cylinder({0, 2, 0}, Z, 0.5, '+', DS_temporary, null_vector));
    EXPECT_EQ(clash(s, e, far), 2);
    EXPECT_EQ(clash(s, e, through), 1);
}

TEST_F(ClashTests, PeriodicChartWalks)
{
    // The whole circle: thirteen hvecs, the last repeating the first.
    INTERSECTION_s* whole = curve(even_angles(13, pi / 6));
    // Going on past the last hvec makes sense only for a periodic curve, so the rest of the test
    // depends on this class.
    ASSERT_EQ(QCU_classify_curve(as_node(whole)), QCU_periodic);
    node* near_x = plane_with({1.9, 0, 0}, X, Y);
    {
        SCOPED_TRACE("a piece from 300 to 60 degrees runs on past the chart's end and crosses x = 1.9");
        // Index 10 is 300 degrees and index 2 is 60 degrees, so the start index is above the end
        // index and the walk has to go round by 360 degrees. There x rises from 1.73 to 2 and
        // passes 1.9. Swapping the ends selects the other part of the circle, where x is at most
        // 1.
        EXPECT_EQ(clash(at_chart_point(whole, 10), at_chart_point(whole, 2), near_x), 1);
    }
    {
        SCOPED_TRACE("the piece from 60 to 300 degrees stays clear of it");
        EXPECT_EQ(clash(at_chart_point(whole, 2), at_chart_point(whole, 10), near_x), 2);
    }
    {
        SCOPED_TRACE("a periodic chart of one hvec has nothing to walk: may meet");
        INTERSECTION_s* single = curve({0.0});
        ASSERT_EQ(QCU_classify_curve(as_node(single)), QCU_periodic);
        const cvec p = at_chart_point(single, 0);
        // The point lies a full unit below the plane, yet the answer is 1: without a chord there
        // is nothing to prove that the two stay apart.
        EXPECT_EQ(clash(p, p, plane_with({0, 0, 1}, Z, X)), 1);
    }
}

TEST_F(ClashTests, CurvePairs)
{
    INTERSECTION_s* arc = curve(even_angles(7, pi / 6));
    cvec s = at_chart_point(arc, 0), e = at_chart_point(arc, 6);
    node* high = line({0, 0, 1}, X);
    node* across = line({0, -5, 0}, Y);
    // The calls take the addresses of the cvecs, so each end needs a named variable.
    cvec h0 = on_line(high, 0), h1 = on_line(high, 1), a0 = on_line(across, 0), a1 = on_line(across, 1);
    EXPECT_EQ(COI_clash_curves(&h0, &h1, &s, &e), 2);
    EXPECT_EQ(COI_clash_curves(&s, &e, &a0, &a1), 1);
    EXPECT_EQ(COI_clash_curves(&s, &e, &s, &e), 1);
    // These two line pieces are well apart, one at z = 1 and the other at z = 0 with y from -5 to
    // -4, and still the answer is 1. An answer of 1 says only that meeting was not ruled out. The
    // same holds for the arc against the second line, which shares its plane z = 0 but comes no
    // nearer than y = -4.
    EXPECT_EQ(COI_clash_curves(&h0, &h1, &a0, &a1), 1);
}

}  // namespace
