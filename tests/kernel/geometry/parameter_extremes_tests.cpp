// Parameter extremes of bounded curves on surfaces: the turning points in
// u and v of open and closed pieces, the cvecs at the least and greatest u
// and v, intersection curves asked on either of their surfaces (or a copy
// of one) with a step in which u turns, straight B-curves along parameter
// lines of a sheet in and past its range, and a march that starts on the
// seam of a closed B-surface and runs towards lower values, which is
// marched again from the other seam value.
#include "tests/kernel/geometry/charted_intersection.h"
#include "tests/kernel/geometry/face_fixture.h"
#include "tests/kernel/geometry/surface_shape_fixture.h"

#include "kernel/data/lis.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

class ParameterExtremes : public FaceFixture {
protected:
    cvec at(node* curve, double t)
    {
        cvec c{};
        EXPECT_LE(QCU_cvec_at_parm(&c, nullptr, 0, t, curve), 2);
        return c;
    }

    // QCS_bcurve_extremes of the piece from `start` to `end` on `surface`:
    // its u and v ranges, whether they are exact, the surface the point was
    // followed on, and that the call answered without raising.
    struct extremes {
        interval u{}, v{};
        bool exact = false;
        node* followed = nullptr;
    };
    static extremes extremes_on(node* surface, cvec start, cvec end)
    {
        extremes out;
        svec point{};
        point.surface = surface;
        bool ok = false;
        const std::string raised =
            raised_by([&] { ok = QCS_bcurve_extremes(&out.u, &out.v, &out.exact, &point, &start, &end, false); });
        EXPECT_EQ(raised, "");
        EXPECT_TRUE(ok);
        out.followed = point.surface;
        return out;
    }

    static std::vector<cvec*> entries(LIST_s* list)
    {
        std::vector<cvec*> out;
        for (int i = 1; i <= list->list_length; ++i) out.push_back(reinterpret_cast<cvec*>(LIS_pointer_at(list, i)));
        return out;
    }
};

// On the plane z = 0 with x axis along x, u is x and v is y.
TEST_F(ParameterExtremes, TurningPointsAndExtremeCvecsOfCirclesOnAPlane)
{
    node* plane = as_node(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
    node* circle = as_node(GDS_create_circle({0, 0, 0}, {0, 0, 1}, 1.0, DS_temporary, {1, 0, 0}));
    // The march's turning point is the last march point before the turn:
    // within one step of the true turn.
    const double step = 0.1;
    struct row {
        const char* name;
        double t0, t1;
        std::vector<vector> u_turns, v_turns;  // in march order
        vector u_min, u_max, v_min, v_max;
    } rows[] = {
        {"left half circle: u turns at x = -1, v runs down; both lists end with the piece's ends",
         pi / 2, 3 * pi / 2,
         {{-1, 0, 0}, {0, 1, 0}, {0, -1, 0}}, {{0, 1, 0}, {0, -1, 0}},
         {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 1, 0}},
        {"whole circle from x = 1: u turns at x = -1 and, closing, at its start; v turns at its top and bottom",
         0, 2 * pi,
         {{-1, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {0, -1, 0}},
         {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        cvec start = at(circle, r.t0), end = at(circle, r.t1);
        svec point{};
        point.surface = plane;
        cvec u_min{}, u_max{}, v_min{}, v_max{};
        LIST_s* u_turns = nullptr;
        LIST_s* v_turns = nullptr;
        bool exact = false;
        bool ok = false;
        const std::string raised = raised_by([&] {
            ok = QCS_bcurve_extreme_cvecs(&u_min, &u_max, &v_min, &v_max, &u_turns, &v_turns, &exact, &point, &start,
                                          &end);
        });
        ASSERT_EQ(raised, "");
        ASSERT_TRUE(ok);
        EXPECT_FALSE(exact);
        const auto check = [&](const std::vector<cvec*>& got, const std::vector<vector>& want, const char* what) {
            ASSERT_EQ(got.size(), want.size()) << what;
            for (std::size_t i = 0; i < want.size(); ++i) {
                EXPECT_EQ(got[i]->curve, circle) << what << " " << i;
                EXPECT_LT(length(got[i]->pvec - want[i]), step) << what << " " << i;
                cvec again = at(circle, got[i]->t);
                EXPECT_LT(length(again.pvec - got[i]->pvec), 1e-12) << what << " " << i << ": t and point agree";
            }
        };
        check(entries(u_turns), r.u_turns, "u turns");
        check(entries(v_turns), r.v_turns, "v turns");
        EXPECT_LT(length(u_min.pvec - r.u_min), step);
        EXPECT_LT(length(u_max.pvec - r.u_max), step);
        EXPECT_LT(length(v_min.pvec - r.v_min), step);
        EXPECT_LT(length(v_max.pvec - r.v_max), step);
    }
}

// The flat B-surface z = 1 over x, y in [-2, 2], u = (x + 2) / 4 and
// v = (y + 2) / 4.
node* extremes_flat_b_surface()
{
    std::vector<double> vertices;
    for (double x : {-2.0, 2.0})
        for (double y : {-2.0, 2.0}) vertices.insert(vertices.end(), {x, y, 1.0});
    const double knots[] = {0, 1};
    const int multiplicities[] = {2, 2};
    return surface_shapes::as_node(GDS_create_b_surface_of_data(1, 1, 2, 2, vertices.data(), 2, 2, knots, knots,
                                                                multiplicities, multiplicities, false, false, false,
                                                                false, false, 3, '+', DS_temporary));
}

// The unit circle at z = 1 where the flat B-surface (first surface) meets
// the rational B-spline cylinder (second), charted at the angles (its
// curve parameter), each chart point with its parameters on both.
INTERSECTION_s* extremes_charted_circle(node* flat, node* cylinder, const std::vector<double>& angles)
{
    std::vector<hvec> hvecs;
    for (double a : angles) {
        hvec h{};
        h.pvec = {std::cos(a), std::sin(a), 1};
        h.tangent = {-std::sin(a), std::cos(a), 0};
        h.t = a;
        hvecs.push_back(h);
    }
    return charted_intersection(flat, cylinder, hvecs);
}

// The arc of the circle from angle pi - 0.45 to pi + 0.45, charted every
// 0.3, so that no march point falls at angle pi, where u of the flat
// surface turns (least u, 0.25, at x = -1). Asked on the flat surface, on
// a copy of it and on the cylinder.
TEST_F(ParameterExtremes, IntersectionCurvesOnEitherSurfaceAndStepsInWhichAParameterTurns)
{
    node* flat = extremes_flat_b_surface();
    node* copy = extremes_flat_b_surface();
    node* cylinder = as_node(surface_shapes::rational_cylinder(1.0));
    const double a0 = pi - 0.45, a1 = pi + 0.45;
    INTERSECTION_s* curve = extremes_charted_circle(flat, cylinder, {a0, pi - 0.15, pi + 0.15, a1});
    const auto flat_u = [](double a) { return (std::cos(a) + 2) / 4; };
    const auto flat_v = [](double a) { return (std::sin(a) + 2) / 4; };
    svec cylinder_start{cylinder, {std::cos(a0), std::sin(a0), 1}, NULL_DOUBLE, NULL_DOUBLE};
    svec cylinder_end{cylinder, {std::cos(a1), std::sin(a1), 1}, NULL_DOUBLE, NULL_DOUBLE};
    ASSERT_EQ(QSU_parameterise_svec(&cylinder_start), 0);
    ASSERT_EQ(QSU_parameterise_svec(&cylinder_end), 0);
    struct row {
        const char* name;
        node* asked;
        node* followed;  // the surface of the returned point
        interval u, v;
    } rows[] = {
        {"the flat surface: the step over angle pi is split at its middle, so the least u is the true one", flat,
         flat, {0.25, flat_u(a0)}, {flat_v(a1), flat_v(a0)}},
        {"a copy of the flat surface: followed on the curve's own surface", copy, flat, {0.25, flat_u(a0)},
         {flat_v(a1), flat_v(a0)}},
        {"the cylinder: u runs one way, v stays at the middle", cylinder, cylinder,
         {cylinder_start.u, cylinder_end.u}, {0.5, 0.5}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        cvec start{surface_shapes::as_node(curve), {std::cos(a0), std::sin(a0), 1}, a0};
        cvec end{surface_shapes::as_node(curve), {std::cos(a1), std::sin(a1), 1}, a1};
        const auto [u, v, exact, followed] = extremes_on(r.asked, start, end);
        EXPECT_EQ(followed, r.followed);
        EXPECT_NEAR(u.low, r.u.low, 1e-5);
        EXPECT_NEAR(u.high, r.u.high, 1e-5);
        EXPECT_NEAR(v.low, r.v.low, 1e-5);
        EXPECT_NEAR(v.high, r.v.high, 1e-5);
        // The ranges hold the curve.
        EXPECT_LE(u.low, r.u.low + 1e-9);
        EXPECT_GE(u.high, r.u.high - 1e-9);
        EXPECT_LE(v.low, r.v.low + 1e-9);
        EXPECT_GE(v.high, r.v.high - 1e-9);
    }
}

// Straight B-curves along parameter lines of the flat sheet z = 0 over the
// unit square (u = x, v = y), parameterised by the running parameter, also
// past the sheet's ends, where the surface is evaluated outside its range
// and the point found afresh. Each is recognised as its line, with the
// exact flag and the running parameter's span.
TEST_F(ParameterExtremes, BCurvesAlongParameterLinesOfASheetInAndPastItsRange)
{
    std::vector<double> vertices;
    for (double x : {0.0, 1.0})
        for (double y : {0.0, 1.0}) vertices.insert(vertices.end(), {x, y, 0.0});
    const double knots[] = {0, 1};
    const int multiplicities[] = {2, 2};
    node* sheet = as_node(GDS_create_b_surface_of_data(1, 1, 2, 2, vertices.data(), 2, 2, knots, knots,
                                                       multiplicities, multiplicities, false, false, false, false,
                                                       false, 3, '+', DS_temporary));
    struct row {
        const char* name;
        vector a, b;  // the ends, at parameters t0 and t1
        double t0, t1;
        interval u, v;
    } rows[] = {
        {"u = 0.5 inside the sheet", {0.5, 0.2, 0}, {0.5, 0.8, 0}, 0.2, 0.8, {0.5, 0.5}, {0.2, 0.8}},
        {"u = 0.5 running past v = 1", {0.5, 0.5, 0}, {0.5, 1.5, 0}, 0.5, 1.5, {0.5, 0.5}, {0.5, 1.5}},
        {"u = 0.5 starting before v = 0", {0.5, -0.5, 0}, {0.5, 0.5, 0}, -0.5, 0.5, {0.5, 0.5}, {-0.5, 0.5}},
        {"v = 0.5 running past u = 1", {0.5, 0.5, 0}, {1.5, 0.5, 0}, 0.5, 1.5, {0.5, 1.5}, {0.5, 0.5}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const double ends[] = {r.a.x, r.a.y, r.a.z, r.b.x, r.b.y, r.b.z};
        const double range[] = {r.t0, r.t1};
        node* line = as_node(GDS_create_b_curve(3, 1, 2, ends, 2, range, multiplicities, false, false, false,
                                                DS_temporary));
        const auto [u, v, exact, followed] = extremes_on(sheet, {line, r.a, r.t0}, {line, r.b, r.t1});
        EXPECT_TRUE(exact);
        EXPECT_NEAR(u.low, r.u.low, 1e-9);
        EXPECT_NEAR(u.high, r.u.high, 1e-9);
        EXPECT_NEAR(v.low, r.v.low, 1e-9);
        EXPECT_NEAR(v.high, r.v.high, 1e-9);
    }
}

// A rational cylinder whose u runs once round the axis over [0, 4] is
// closed in u but not periodic; its seam is at u = 0 (and 4), the points
// (1, 0, z). Quarter circles at z = 1 leave the seam either way.
TEST_F(ParameterExtremes, MarchesLeavingTheSeamOfAClosedSurfaceEitherWay)
{
    node* cylinder = as_node(surface_shapes::rational_cylinder(1.0));
    struct row {
        const char* name;
        vector normal;  // the quarter from (1, 0, 1) runs towards -y about -z
        interval u;
    } rows[] = {
        {"towards higher u", {0, 0, 1}, {0, 1}},
        {"towards lower u: marched again from u = 4", {0, 0, -1}, {3, 4}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        node* circle = as_node(GDS_create_circle({0, 0, 1}, r.normal, 1.0, DS_temporary, {1, 0, 0}));
        const auto [u, v, exact, followed] = extremes_on(cylinder, at(circle, 0.0), at(circle, pi / 2));
        EXPECT_NEAR(u.low, r.u.low, 1e-6);
        EXPECT_NEAR(u.high, r.u.high, 1e-6);
        EXPECT_NEAR(v.low, 0.5, 1e-6);
        EXPECT_NEAR(v.high, 0.5, 1e-6);
        EXPECT_EQ(RES_linear(), RES_default_linear);
    }
}

}  // namespace

namespace {

// A planar quadratic patch whose u = 0 column and v = 0 row both collapse
// on the origin: the corner (0, 0) is a degenerate end of u and of v at
// once. A line leaving the corner along the diagonal u = v starts with
// neither parameter known; the march fills both, so neither range reaches
// back to the corner's 0 unless the line really passes it.
TEST_F(ParameterExtremes, ALineLeavingACornerDegenerateInBothDirections)
{
    std::vector<double> vertices;
    const vector grid[3][3] = {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
                               {{0, 0, 0}, {0.5, 0.5, 0}, {0.5, 1, 0}},
                               {{0, 0, 0}, {1, 0.5, 0}, {1, 1, 0}}};
    for (const auto& column : grid)
        for (const vector& p : column) vertices.insert(vertices.end(), {p.x, p.y, p.z});
    const double knots[] = {0, 1};
    const int multiplicities[] = {3, 3};
    node* corner = as_node(GDS_create_b_surface_of_data(2, 2, 3, 3, vertices.data(), 2, 2, knots, knots,
                                                        multiplicities, multiplicities, false, false, false, false,
                                                        false, 3, '+', DS_temporary));
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, corner);
    ASSERT_EQ(space.u_start, QSU_degenerate);
    ASSERT_EQ(space.v_start, QSU_degenerate);
    const vector a{0, 0, 0}, b{0.375, 0.375, 0};  // b is the patch at (0.5, 0.5)
    const double ends[] = {a.x, a.y, a.z, b.x, b.y, b.z};
    const double range[] = {0, 1};
    const int line_multiplicities[] = {2, 2};
    node* line = as_node(GDS_create_b_curve(3, 1, 2, ends, 2, range, line_multiplicities, false, false, false,
                                            DS_temporary));
    const auto [u, v, exact, followed] = extremes_on(corner, {line, a, 0.0}, {line, b, 1.0});
    EXPECT_FALSE(exact);
    // The diagonal is symmetric in u and v, and so are its ranges: both
    // begin at the first march point past the corner.
    EXPECT_NEAR(u.low, v.low, 1e-9);
    EXPECT_NEAR(u.high, v.high, 1e-9);
    EXPECT_GT(u.low, 0.1);
    EXPECT_NEAR(u.high, 0.5, 1e-6);
}

}  // namespace
