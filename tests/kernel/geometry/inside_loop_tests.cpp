// The parameter-space loop test: which side of a loop of bounded curves
// test points lie on, and the class of the loop, on planes, cylinders,
// cones, spheres, tori and B-surfaces; agreement with winding numbers on
// random points; tolerant gaps and overlaps; the retry of loop records.
#include "kernel/geometry/qcs.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/res.h"
#include "tests/kernel/geometry/loop_test_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <random>
#include <string>

using loops::as_node;
using loops::builder;

namespace {

// Surfaces in these tests are built on this frame with ex as their reference direction. On the
// plane z = 0 this makes u = x and v = y, so a test can pass the x and y of a model point straight
// to a winding count in (u, v).
constexpr vector ex{1, 0, 0}, ey{0, 1, 0}, ez{0, 0, 1};

// The sense is written after creation because the creator is called without one. It leaves the (u,
// v) parameters as they are and only turns the normal, so the same corners run anticlockwise on
// both senses while the side that counts as inside changes over.
PLANE_s* plane(char sense = '+')
{
    PLANE_s* p = GDS_create_plane({0, 0, 0}, ez, DS_temporary, ex);
    p->sense = sense;
    return p;
}

// A polygon of lines through the (x, y) corners on the plane z = 0.
void polygon(builder& b, const std::vector<std::array<double, 2>>& corners)
{
    // The modulo closes the loop: with four corners the last line runs from corner 3 back to
    // corner 0. Callers therefore give each corner once and must not repeat the first one at the
    // end. Neighbouring lines share exactly the same end coordinates, so these loops have no gaps.
    for (size_t i = 0; i < corners.size(); ++i) {
        const auto& p = corners[i];
        const auto& q = corners[(i + 1) % corners.size()];
        b.line({p[0], p[1], 0}, {q[0], q[1], 0});
    }
}

// A regular n-gon of radius r about (cx, cy), anticlockwise unless `cw`.
std::vector<std::array<double, 2>> ngon(int n, double r, double cx = 0, double cy = 0, bool cw = false,
                                        double phase = 0.3)
{
    std::vector<std::array<double, 2>> c;
    for (int i = 0; i < n; ++i) {
        // Both directions start from the same corner at angle `phase`; `cw` only turns the sign of
        // the step. The radius r reaches to the corners, not to the sides: a triangle of radius 2
        // has its sides only 2 cos(pi / 3) = 1 from the centre, so distance from the centre does
        // not tell whether a point is inside.
        const double a = phase + (cw ? -1 : 1) * two_pi * i / n;
        c.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return c;
}

// The byte expected for a point of winding w about a loop whose own
// winding is `positive` (anticlockwise in (u, v)), on a surface of sense
// '+' (flipped for '-').
unsigned char expected_byte(int w, bool positive, char sense)
{
    // Only zero against non-zero winding matters, so callers may pass 1 for an enclosed point even
    // when the loop is clockwise. Example: a clockwise loop on sense '+' bounds the region around
    // it, so an enclosed point gives inside = false and byte 0, while a far point with w = 0 gives
    // byte 1. On sense '-' the two bytes change places.
    const bool inside = positive ? w != 0 : w == 0;
    return (inside == (sense == '+')) ? 1 : 0;
}

// A flat rational B-surface over about [0, 4] x [0, 4] in z = 0 whose
// parameters run unevenly across it (weights uneven along every side).
node* warped_b_surface()
{
    std::vector<double> vertices;
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b) {
            const double x = a * 4.0 / 3, y = b * 4.0 / 3;
            // The weight goes from 1.0 at a = b = 0 to 2.35 at a = b = 3. Along b it runs 1, 1.1,
            // 1.4, 1.9, which is no constant ratio, so equal steps in parameter are unequal steps
            // across the surface and straight model lines become curved in (u, v).
            const double w = 1.0 + 0.15 * a + 0.1 * b * b;
            // Vertices are stored in homogeneous form, four doubles each: the coordinates already
            // multiplied by the weight, then the weight itself. Leaving out the factor w here
            // would move the control points when the surface is evaluated.
            vertices.push_back(w * (x + 0.3 * std::sin(1.3 * y)));
            vertices.push_back(w * (y + 0.25 * std::sin(0.9 * x)));
            vertices.push_back(0.0);
            vertices.push_back(w);
        }
    // Two knots of multiplicity 4 with degree 3 make a single clamped patch: 4 + 4 - 3 - 1 = 4
    // vertices in each direction. Both parameters run over [0, 1], although the patch is about 4
    // units wide in the model.
    const double knots[] = {0, 1};
    const int mults[] = {4, 4};
    return as_node(GDS_create_b_surface_of_data(3, 3, 4, 4, vertices.data(), 2, 2, knots, knots, mults, mults, false,
                                                false, false, false, true, 4, '+', DS_temporary));
}

// A cubic B-curve from p to q bulging sideways by `bulge` (z = 0).
node* bulging(vector p, vector q, double bulge)
{
    const vector d = q - p;
    // `side` is the chord turned by 90 degrees to the left with its length kept, so `bulge` is a
    // fraction of the chord length. A positive value pushes the curve to the left of travel, which
    // is inwards on an anticlockwise loop. From (0, 0) to (2, 0) with bulge 0.4 the inner vertices
    // lie at y = 0.8 and the middle of the curve at 0.75 * 0.8 = 0.6.
    const vector side{-d.y, d.x, 0};
    const vector a = p + (1.0 / 3) * d + bulge * side, b = p + (2.0 / 3) * d + bulge * side;
    const double vertices[] = {p.x, p.y, 0, a.x, a.y, 0, b.x, b.y, 0, q.x, q.y, 0};
    const double knots[] = {0, 1};
    // The full end multiplicities make the curve start at p for t = 0 and end at q for t = 1.
    // Callers rely on this when they add the curve with the interval 0.0 to 1.0 and expect
    // consecutive curves to meet.
    const int mults[] = {4, 4};
    return as_node(GDS_create_b_curve(3, 3, 4, vertices, 2, knots, mults, false, false, false, DS_temporary));
}

// Adds the arc of the circle about the axis through `centre` along
// `normal` from model point p to model point q (anticlockwise about the
// normal).
void arc(builder& b, vector centre, vector normal, vector p, vector q, bool along = true)
{
    // The radius and the circle's reference direction both come from p, so p lies at the circle's
    // zero angle. The centre has to be on the axis at the height of p, otherwise the circle would
    // not lie in the plane through p across `normal`.
    const vector r = p - centre;
    const double radius = std::sqrt(dot(r, r));
    CIRCLE_s* c = GDS_create_circle(centre, normal, radius, DS_temporary, MAT_normalise(r));
    // The parameters start as null and are filled in by the parameterisation calls below, which
    // find them from the model points.
    cvec a{as_node(c), p, NULL_DOUBLE}, e{as_node(c), q, NULL_DOUBLE};
    QCU_parameterise_cvec(&a, 0);
    QCU_parameterise_cvec(&e, 0);
    // The interval has to increase, so the end parameter is raised by whole turns until it exceeds
    // the start. If q is the same point as p the arc becomes a whole circle. The arc is built from
    // p to q in any case; with `along` false the loop travels it from q back to p, so callers swap
    // the points, not the interval.
    double t1 = e.t;
    while (t1 <= a.t) t1 += two_pi;
    b.add(as_node(c), a.t, t1, along);
}

}  // namespace

class LoopTest : public Evaluation {
protected:
    // Runs fn; a kernel failure under it is a test failure.
    template <class Fn>
    void run_or_fail(Fn&& fn)
    {
        // An empty string means that nothing was raised. FAIL() needs an enclosing function that
        // returns void, so the callables write the class into a captured variable instead of
        // returning it. The tests start that variable at QCS_error, so a call that raises cannot
        // leave behind a class that looks valid.
        const std::string raised = raised_by(fn);
        if (!raised.empty()) FAIL() << "kernel failure: " << raised;
    }
};

TEST_F(LoopTest, LoopsOnPlanesGiveTheirSidesAndClasses)
{
    // The four cases cover both directions on both senses. Turning either one changes the expected
    // class and turning both restores it: clockwise on '-' is positive again, just as
    // anticlockwise on '+' is.
    struct plane_case {
        const char* name;
        char sense;
        bool clockwise;
        QCS_loop_class expected;
    } cases[] = {
        {"anticlockwise on '+'", '+', false, QCS_simple_positive},
        {"anticlockwise on '-'", '-', false, QCS_simple_negative},
        {"clockwise on '+'", '+', true, QCS_simple_negative},
        {"clockwise on '-'", '-', true, QCS_simple_positive},
    };
    for (const auto& k : cases) {
        builder b(as_node(plane(k.sense)));
        polygon(b, k.clockwise ? std::vector<std::array<double, 2>>{{0, 0}, {0, 2}, {3, 2}, {3, 0}}
                               : std::vector<std::array<double, 2>>{{0, 0}, {3, 0}, {3, 2}, {0, 2}});
        std::vector<unsigned char> results;
        QCS_loop_class cls = QCS_error;
        // The point (5, 1) shares its v with the inside of the rectangle and (1.5, -3) shares its
        // u. A line through either of them along a parameter axis crosses two sides, so the
        // crossings have to cancel correctly for the point to come out as outside.
        run_or_fail([&] { cls = b.run(&results, {{1, 1, 0}, {5, 1, 0}, {1.5, -3, 0}}); });
        if (IsSkipped()) return;
        EXPECT_EQ(cls, k.expected) << k.name;
        const bool positive = !k.clockwise;
        EXPECT_EQ(results[0], expected_byte(1, positive, k.sense)) << k.name << ": inside point";
        EXPECT_EQ(results[1], expected_byte(0, positive, k.sense)) << k.name << ": point beside";
        EXPECT_EQ(results[2], expected_byte(0, positive, k.sense)) << k.name << ": point below";
    }
}

TEST_F(LoopTest, CirclesAndBCurvesOnAPlane)
{
    node* p = as_node(plane());
    {
        builder b(p);
        CIRCLE_s* c = GDS_create_circle({1, 1, 0}, ez, 2.0, DS_temporary, ex);
        // One curve closes the loop on its own, its start and end being the same model point at
        // parameters 0 and 2 pi. The circle reaches x = 3 on the line y = 1, so the points at 2.9
        // and 3.1 lie 0.1 on either side of it.
        b.add(as_node(c), 0.0, two_pi);
        std::vector<unsigned char> results;
        QCS_loop_class cls = QCS_error;
        run_or_fail([&] { cls = b.run(&results, {{1, 1, 0}, {2.9, 1, 0}, {3.1, 1, 0}, {-2, -2, 0}}); });
        if (IsSkipped()) return;
        EXPECT_EQ(cls, QCS_simple_positive) << "one whole circle";
        EXPECT_EQ(results, (std::vector<unsigned char>{1, 1, 0, 0}));
    }
    {
        // Four bulging cubic B-curves around the square [0, 2] x [0, 2]; the
        // first bulges inwards.
        builder b(p);
        const vector c[4] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
        for (int i = 0; i < 4; ++i) b.add(bulging(c[i], c[(i + 1) % 4], i == 0 ? 0.4 : -0.3), 0.0, 1.0);
        // The bottom curve rises to y = 0.6 at x = 1, so the first two points (y = 0.05 and 0.5)
        // lie outside although they are inside the square. The right curve reaches x = 2.45 at y =
        // 1, so (2.3, 1) is inside although it is beyond the square. A test against the chords
        // alone would get these three points wrong.
        const std::vector<vector> points{{1, 0.05, 0}, {1, 0.5, 0}, {1, 1, 0}, {2.3, 1, 0}, {1.9, 1, 0}};
        std::vector<unsigned char> results;
        QCS_loop_class cls = QCS_error;
        run_or_fail([&] { cls = b.run(&results, points); });
        if (IsSkipped()) return;
        EXPECT_EQ(cls, QCS_simple_positive);
        for (size_t i = 0; i < points.size(); ++i)
            EXPECT_EQ(results[i], expected_byte(b.winding(points[i].x, points[i].y), true, '+')) << "point " << i;
    }
}

TEST_F(LoopTest, PeriodicSPCurvesOnAPlaneWalkedByTheirCharts)
{
    // A periodic cubic SP-curve of period 1 round the origin of the plane's
    // (u, v): once whole (from t = 0.1 round to 1.1), and as the piece from
    // t = 0.6 on past its parameter's end to 1.3 closed by a line.
    node* p = as_node(plane());
    std::vector<double> knots;
    // Eleven simple knots from -0.75 to 1.75 suit a cubic with 7 vertices (7 + 3 + 1). The curve
    // proper covers knots 3 to 7, which is t from 0 to 1, and the knots outside that range
    // continue the same spacing, as a periodic curve needs.
    for (int i = -3; i <= 7; ++i) knots.push_back(0.25 * i);
    const double ring[4][2] = {{2, 0}, {0, 2}, {-2, 0}, {0, -2}};
    std::vector<double> vertices;
    // The first three of the four ring vertices are repeated at the end so that the last spans
    // join the first ones smoothly. The curve does not reach the ring itself: at t = 0 it passes
    // through (0, 4/3), and it stays about 1.3 from the origin all the way round.
    for (int i = 0; i < 7; ++i) vertices.insert(vertices.end(), {ring[i % 4][0], ring[i % 4][1]});
    const std::vector<int> mults(11, 1);
    node* sp = as_node(GDS_create_sp_curve(
        GDS_create_b_curve(2, 3, 7, vertices.data(), 11, knots.data(), mults.data(), true, true, false,
                           DS_temporary),
        p, DS_temporary));
    auto point_at_t = [&](double t) {
        cvec c{};
        QCU_cvec_at_parm(&c, nullptr, 0, t, sp);
        return c.pvec;
    };
    const std::vector<vector> points{{0, 0, 0}, {0.9, 0.2, 0}, {-0.5, -0.5, 0}, {1.7, 1.7, 0}, {-3, 0, 0}};
    for (const bool whole : {true, false}) {
        builder b(p);
        if (whole) {
            b.add(sp, 0.1, 1.1);
        } else {
            // The interval is kept increasing and runs past the end of the curve's parameter
            // range, t = 1.3 being the same point as t = 0.3. The closing line cuts a part off the
            // ring, so the expected bytes are taken from the winding count and not from the
            // distance to the origin.
            b.add(sp, 0.6, 1.3);
            b.line(point_at_t(1.3), point_at_t(0.6));
        }
        std::vector<unsigned char> results;
        QCS_loop_class cls = QCS_error;
        run_or_fail([&] { cls = b.run(&results, points); });
        if (IsSkipped()) return;
        EXPECT_EQ(cls, QCS_simple_positive) << (whole ? "whole" : "piece");
        for (size_t i = 0; i < points.size(); ++i)
            EXPECT_EQ(results[i], expected_byte(b.winding(points[i].x, points[i].y), true, '+'))
                << (whole ? "whole" : "piece") << ", point " << i;
    }
}

TEST_F(LoopTest, LoopsOnPeriodicSurfaces)
{
    const double s = std::sin(pi / 6), c = std::cos(pi / 6);
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, ez, 1.0, '+', DS_temporary, ex));
    node* cone = as_node(GDS_create_cone({0, 0, 0}, ez, 1.0, s, c, '+', DS_temporary, ex));
    node* sphere = as_node(GDS_create_sphere({0, 0, 0}, 1.0, '+', DS_temporary, ez, ex));
    {
        // A circle once around the cylinder at height 0 winds; the side
        // above it (to its left in (u, v)) is inside.
        builder b(cylinder);
        // This loop closes in the model, but in (u, v) it ends one period away from its start. It
        // therefore encloses no bounded region of the parameter space and gets a winding class
        // instead of a simple one.
        b.add(as_node(GDS_create_circle({0, 0, 0}, ez, 1.0, DS_temporary, ex)), 0.0, two_pi);
        std::vector<unsigned char> results;
        QCS_loop_class cls = QCS_error;
        run_or_fail([&] { cls = b.run(&results, {{0, 1, 0.5}, {0, -1, -0.5}, {1, 0, 2}}); });
        if (IsSkipped()) return;
        // Either winding class is accepted here. The checks below bind the answers to each other:
        // points above and below must differ, and reversing the circle must swap both the class
        // and the sides.
        EXPECT_TRUE(cls == QCS_winding_positive || cls == QCS_winding_negative) << "class " << cls;
        EXPECT_NE(results[0], results[1]) << "the two sides differ";
        EXPECT_EQ(results[0], results[2]) << "both points above agree";
        // The reversed circle has the other winding class.
        builder r(cylinder);
        r.add(as_node(GDS_create_circle({0, 0, 0}, ez, 1.0, DS_temporary, ex)), 0.0, two_pi, false);
        std::vector<unsigned char> reversed;
        const QCS_loop_class back = r.run(&reversed, {{0, 1, 0.5}, {0, -1, -0.5}, {1, 0, 2}});
        EXPECT_EQ(back, cls == QCS_winding_positive ? QCS_winding_negative : QCS_winding_positive);
        EXPECT_EQ(reversed[0], results[1]);
    }
    {
        // A small patch of the cylinder bounded by two generator lines and
        // two arcs, anticlockwise in (u, v).
        builder b(cylinder);
        const double u0 = 0.5, u1 = 1.5;
        CIRCLE_s* bottom = GDS_create_circle({0, 0, 0}, ez, 1.0, DS_temporary, ex);
        CIRCLE_s* top = GDS_create_circle({0, 0, 1}, ez, 1.0, DS_temporary, ex);
        // The loop goes along the bottom from u0 to u1, up at u1, back along the top and down at
        // u0. The top arc keeps the increasing interval u0 to u1 and is turned round by its flag
        // alone. The test points at u = 1 and u = 3 then lie within and beyond the patch.
        b.add(as_node(bottom), u0, u1);
        b.line({std::cos(u1), std::sin(u1), 0}, {std::cos(u1), std::sin(u1), 1});
        b.add(as_node(top), u0, u1, false);
        b.line({std::cos(u0), std::sin(u0), 1}, {std::cos(u0), std::sin(u0), 0});
        std::vector<unsigned char> results;
        QCS_loop_class cls = QCS_error;
        run_or_fail([&] { cls = b.run(&results, {{std::cos(1.0), std::sin(1.0), 0.5}, {std::cos(3.0), std::sin(3.0), 0.5}}); });
        if (IsSkipped()) return;
        EXPECT_EQ(cls, QCS_simple_positive) << "a patch of the cylinder";
        EXPECT_EQ(results, (std::vector<unsigned char>{1, 0}));
    }
    {
        // The same kind of patch on the cone, away from its apex: two
        // generators and two parallels.
        builder b(cone);
        const auto at = [&](double u, double v) { return loops::point_at(cone, u, v); };
        const double v0 = 0.2, v1 = 0.6;
        // The corners are evaluated on the cone, so the test needs no formula for how v moves
        // along it. Each parallel is centred on the axis at the height of its own corner.
        const vector p00 = at(0.5, v0), p10 = at(1.5, v0), p11 = at(1.5, v1), p01 = at(0.5, v1);
        arc(b, {0, 0, p00.z}, ez, p00, p10);
        b.line(p10, p11);
        arc(b, {0, 0, p01.z}, ez, p01, p11, false);
        b.line(p01, p00);
        std::vector<unsigned char> results;
        QCS_loop_class cls = QCS_error;
        run_or_fail([&] { cls = b.run(&results, {at(1.0, 0.4), at(3.0, 0.4)}); });
        if (IsSkipped()) return;
        const auto mid = loops::uv_of(cone, at(1.0, 0.4));
        // The direction of the loop in (u, v) is measured at a point in the middle of the patch
        // and not assumed. Class and bytes are then expected to agree with that measurement,
        // whichever sign it has.
        const bool positive = b.winding(mid[0], mid[1]) > 0;
        EXPECT_EQ(cls, positive ? QCS_simple_positive : QCS_simple_negative) << "a patch of the cone";
        EXPECT_EQ(results[0], expected_byte(positive ? 1 : -1, positive, '+'));
        EXPECT_EQ(results[1], expected_byte(0, positive, '+'));
    }
    {
        // Any loop on a sphere is unsigned; the two caps of a circle of
        // latitude lie on opposite sides.
        builder b(sphere);
        // At height 0.5 the circle has radius sqrt(0.75), about 0.866. The first test point lies
        // near the top of the sphere; the second is near the bottom and the third on the equator,
        // both below the circle, so the last two must agree. No byte value is fixed, since only
        // the split into two sides is determined.
        const double h = 0.5, r = std::sqrt(1 - h * h);
        b.add(as_node(GDS_create_circle({0, 0, h}, ez, r, DS_temporary, ex)), 0.0, two_pi);
        std::vector<unsigned char> results;
        QCS_loop_class cls = QCS_error;
        run_or_fail([&] { cls = b.run(&results, {{0.1, 0, std::sqrt(0.99)}, {0.1, 0, -std::sqrt(0.99)}, {1, 0, 0}}); });
        if (IsSkipped()) return;
        EXPECT_EQ(cls, QCS_simple_unsigned);
        EXPECT_NE(results[0], results[1]);
        EXPECT_EQ(results[1], results[2]);
    }
}

TEST_F(LoopTest, UnsignedLoopsOnATorus)
{
    node* torus = as_node(GDS_create_torus({0, 0, 0}, ez, 5.0, 1.0, '+', DS_temporary, ex));
    std::vector<unsigned char> results;
    {
        // A circle around the tube, away from the u seam.
        builder b(torus);
        const double u = 1.0;
        const vector radial{std::cos(u), std::sin(u), 0}, along{-std::sin(u), std::cos(u), 0};
        // The circle is centred on the torus's middle circle at angle u, with the tangent there as
        // its normal. Cutting a torus along it leaves one connected tube, so the loop has no two
        // sides, which is why the run gets no test points and only the class is checked.
        b.add(as_node(GDS_create_circle(5.0 * radial, along, 1.0, DS_temporary, radial)), 0.0, two_pi);
        QCS_loop_class cls = QCS_error;
        run_or_fail([&] { cls = b.run(&results, {}, false); });
        if (IsSkipped()) return;
        EXPECT_EQ(cls, QCS_single_non_sep);
    }
    {
        // A small loop of two parallels and two tube arcs on the outer
        // side of the tube.
        builder b(torus);
        const auto at = [&](double u, double v) { return loops::point_at(torus, u, v); };
        const double u0 = 0.4, u1 = 0.8, v0 = 0.2, v1 = 0.5;
        const vector p00 = at(u0, v0), p10 = at(u1, v0), p11 = at(u1, v1), p01 = at(u0, v1);
        const auto tube_axis = [](double u) { return vector{-std::sin(u), std::cos(u), 0}; };
        const auto tube_centre = [](double u) { return vector{5 * std::cos(u), 5 * std::sin(u), 0}; };
        arc(b, {0, 0, p00.z}, ez, p00, p10);
        // This finds out whether growing v turns anticlockwise about the tube's axis. `arc` always
        // goes anticlockwise from its first point to its second, so points given in the wrong
        // order would make it cover 2 pi - 0.3 of the tube instead of the short piece of 0.3
        // between v0 and v1.
        const bool forward = dot(cross(p10 - tube_centre(u1), p11 - tube_centre(u1)), tube_axis(u1)) > 0;
        arc(b, tube_centre(u1), tube_axis(u1), forward ? p10 : p11, forward ? p11 : p10, forward);
        arc(b, {0, 0, p01.z}, ez, p01, p11, false);
        // On this side the loop has to run from p01 down to p00, opposite to the arc at u1, hence
        // the negated flag. If `forward` is false the arc is built from p01 to p00 and travelled
        // as it stands; if true it is built from p00 to p01 and travelled backwards.
        arc(b, tube_centre(u0), tube_axis(u0), forward ? p00 : p01, forward ? p01 : p00, !forward);
        QCS_loop_class cls = QCS_error;
        run_or_fail([&] { cls = b.run(&results, {}, false); });
        if (IsSkipped()) return;
        EXPECT_EQ(cls, QCS_separable);
        // The same loop with test points: the one inside it and one on
        // the other side of the tube lie on opposite sides.
        run_or_fail([&] { cls = b.run(&results, {at(0.6, 0.35), at(2.5, 3.0)}, false); });
        if (IsSkipped()) return;
        EXPECT_EQ(cls, QCS_separable);
        EXPECT_NE(results[0], results[1]);
    }
}

TEST_F(LoopTest, WithoutTestPointsTheClassComesAtOnce)
{
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, ez, 1.0, '+', DS_temporary, ex));
    node* sphere = as_node(GDS_create_sphere({0, 0, 0}, 1.0, '+', DS_temporary, ez, ex));
    // No curves at all: nothing is examined.
    EXPECT_EQ(QCS_inside_bcurve_loop(nullptr, nullptr, 0, nullptr, nullptr, nullptr, cylinder, nullptr, 0, false,
                                     nullptr, nullptr, nullptr, true, QCS_flip_disallowed),
              QCS_separable);
    EXPECT_EQ(QCS_inside_bcurve_loop(nullptr, nullptr, 0, nullptr, nullptr, nullptr, sphere, nullptr, 0, true,
                                     nullptr, nullptr, nullptr, true, QCS_flip_disallowed),
              QCS_simple_unsigned);
}

TEST_F(LoopTest, RandomPointsAgreeWithWindingNumbersOnPlanes)
{
    // The fixed seed makes the points the same from run to run with one standard library. The
    // shapes draw from this generator in turn, so adding or moving a shape changes the points of
    // the shapes after it.
    std::mt19937 random(53);
    std::uniform_real_distribution<double> coordinate(-3.0, 3.0);
    node* p = as_node(plane());
    struct shape {
        const char* name;
        int sides;  // 0: a circle in three arcs
        bool clockwise;
    } shapes[] = {{"triangle", 3, false}, {"ten lines", 10, false}, {"eleven lines", 11, true},
                  {"forty lines", 40, false}, {"forty-one lines", 41, true}, {"three arcs", 0, false}};
    for (const auto& sh : shapes) {
        builder b(p);
        if (sh.sides > 0) {
            polygon(b, ngon(sh.sides, 2.0, 0.2, -0.1, sh.clockwise));
        } else {
            CIRCLE_s* c = GDS_create_circle({0.2, -0.1, 0}, ez, 2.0, DS_temporary, ex);
            // The three arcs share one circle node and differ only in their intervals. The last
            // ends at 2 pi, the same model point as the start of the first, so the loop closes
            // without a line.
            for (int i = 0; i < 3; ++i) b.add(as_node(c), two_pi * i / 3, two_pi * (i + 1) / 3);
        }
        std::vector<vector> points;
        // Coordinates between -3 and 3 put points on both sides. A circle of radius 2 covers about
        // 35 % of that square, roughly 9 of 25 points on average.
        for (int i = 0; i < 25; ++i) points.push_back({coordinate(random), coordinate(random), 0});
        std::vector<unsigned char> results;
        QCS_loop_class cls = QCS_error;
        run_or_fail([&] { cls = b.run(&results, points); });
        if (IsSkipped()) return;
        EXPECT_EQ(cls, sh.clockwise ? QCS_simple_negative : QCS_simple_positive) << sh.name;
        for (size_t i = 0; i < points.size(); ++i)
            EXPECT_EQ(results[i], expected_byte(b.winding(points[i].x, points[i].y), !sh.clockwise, '+'))
                << sh.name << ", point (" << points[i].x << ", " << points[i].y << ")";
    }
}

TEST_F(LoopTest, RandomPointsAgreeWithWindingNumbersOnABSurface)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> coordinate(0.3, 3.7);
    node* surface = warped_b_surface();
    // Polygons of lines, and (0 sides) a loop of eight bulging B-curves.
    for (int sides : {4, 11, 41, 0}) {
        builder b(surface);
        if (sides > 0) {
            polygon(b, ngon(sides, 1.4, 2.0, 2.0, false));
        } else {
            const auto c = ngon(8, 1.3, 2.0, 2.0, false);
            // The corners run anticlockwise, so the positive bulge bends the curves inwards and
            // makes the loop concave. A side is about 1 long and moves in by about 0.11, leaving
            // the loop still more than 1 away from its centre.
            for (int i = 0; i < 8; ++i)
                b.add(bulging({c[i][0], c[i][1], 0}, {c[(i + 1) % 8][0], c[(i + 1) % 8][1], 0}, 0.15), 0.0, 1.0);
        }
        std::vector<vector> points;
        for (int i = 0; i < 20; ++i) {
            // The random range divided by 4 gives parameters from 0.075 to 0.925, clear of the
            // patch's edges at 0 and 1. The initialiser list is evaluated from left to right, so u
            // is drawn before v.
            const auto uv = std::array<double, 2>{coordinate(random) / 4, coordinate(random) / 4};
            points.push_back(loops::point_at(surface, uv[0], uv[1]));
        }
        std::vector<unsigned char> results;
        QCS_loop_class cls = QCS_error;
        run_or_fail([&] { cls = b.run(&results, points); });
        if (IsSkipped()) return;
        // The model point (2, 2) lies well within each of these loops, so the sign of its winding
        // gives the direction of the loop in (u, v). That direction need not match the model's,
        // which is why the expected class follows from it.
        const auto centre = loops::uv_of(surface, {2.0, 2.0, 0});
        const bool positive = b.winding(centre[0], centre[1]) > 0;
        EXPECT_EQ(cls, positive ? QCS_simple_positive : QCS_simple_negative) << sides << " sides";
        for (size_t i = 0; i < points.size(); ++i) {
            const auto uv = loops::uv_of(surface, points[i]);
            EXPECT_EQ(results[i], expected_byte(b.winding(uv[0], uv[1]), positive, '+'))
                << sides << " sides, point " << i;
        }
    }
}

TEST_F(LoopTest, GapChordsOfTolerantLoopsAreUnreliable)
{
    node* p = as_node(plane());
    // Loop data with one test ray from (1, 1) along +u.
    QCS__loop_data data{};
    data.surface = p;
    // The null points mean that no chord has been walked yet, so nothing is carried over from an
    // earlier curve.
    data.chord_start = data.chord_end = QCS__null_point;
    QCS__init_pspace_info(&data.pspace, p, true);
    QCS__ray ray{};
    QCS__fresh_ray(&ray);
    ray.start[0] = 1;
    ray.start[1] = 1;
    ray.direction[0] = 1;
    ray.direction[1] = 0;
    ray.infinite = false;
    data.rays = {1, NULL_INT, &ray, QCS_flip_disallowed};
    // The gap runs from (3, 0.9) to (3, 1.1) and crosses the ray's line v = 1 at u = 3. Its
    // parameter t is null because the chord belongs to no curve, and for the same reason the
    // crossing must be marked unreliable.
    const QCS__point a{{3, 0.9, 0}, 3, 0.9, NULL_DOUBLE}, b{{3, 1.1, 0}, 3, 1.1, NULL_DOUBLE};
    QCS__process_gap_chord(&data, &a, &b);
    ASSERT_NE(ray.crossings, nullptr);
    ASSERT_EQ(ray.crossings->list_length, 1);
    // Entries of these lists are counted from 1, so index 1 is the only crossing.
    const auto* x = reinterpret_cast<const QCS__crossing*>(LIS_pointer_at(ray.crossings, 1));
    EXPECT_TRUE(x->unreliable);
    EXPECT_NEAR(x->x_point.u, 3, 1e-12);
    EXPECT_EQ(data.u_winding, 0);

    // A whole loop with a gap of 1.5 vertex tolerances at the middle of its
    // right side still classifies.
    const double s = 1e-4;
    builder loop(p);
    loop.line({0, 0, 0}, {3, 0, 0});
    // The two ends of the gap each lie 0.75 s from (3, 1), within the vertex tolerance s, though
    // they are 1.5 s apart. The test points have v = 1.5 and 0.5, so a line through them along u
    // meets real curves and not the gap.
    loop.line({3, 0, 0}, {3, 1 - 0.75 * s, 0});
    loop.line({3, 1 + 0.75 * s, 0}, {3, 2, 0});
    loop.line({3, 2, 0}, {0, 2, 0});
    loop.line({0, 2, 0}, {0, 0, 0});
    const std::vector<double> curve_tols(5, 1e-8), vertex_tols(5, s);
    std::vector<unsigned char> results;
    QCS_loop_class cls = QCS_error;
    run_or_fail([&] {
        cls = loop.run(&results, {{1, 1.5, 0}, {4, 1.5, 0}, {2, 0.5, 0}}, true, curve_tols.data(),
                       vertex_tols.data());
    });
    if (IsSkipped()) return;
    EXPECT_EQ(cls, QCS_simple_positive);
    EXPECT_EQ(results, (std::vector<unsigned char>{1, 0, 1}));
}

TEST_F(LoopTest, OverlappingCurvesOfTolerantLoopsAreTrimmed)
{
    node* p = as_node(plane());
    const double s = 1e-5;
    builder loop(p);
    // The first line ends at x = 1 + s and the second starts at 1 - s, so they overlap by 2 s =
    // 2e-5 while each end stays about one vertex tolerance from (1, 0).
    loop.line({0, 0, 0}, {1 + s, 0, 0});
    loop.line({1 - s, 0, 0}, {2, 0, 0});
    loop.line({2, 0, 0}, {2, 1, 0});
    loop.line({2, 1, 0}, {0, 1, 0});
    loop.line({0, 1, 0}, {0, 0, 0});
    const std::vector<double> curve_tols(5, 1e-8), vertex_tols(5, s);
    report_capture reports;
    std::vector<unsigned char> results;
    QCS_loop_class cls = QCS_error;
    run_or_fail([&] {
        cls = loop.run(&results, {{1, 0.5, 0}, {3, 0.5, 0}}, true, curve_tols.data(), vertex_tols.data());
    });
    if (IsSkipped()) return;
    EXPECT_EQ(cls, QCS_simple_positive);
    EXPECT_EQ(results, (std::vector<unsigned char>{1, 0}));
    bool trimmed = false;
    for (const auto& r : reports.all())
        if (r.format == "Trimmed back start in overlap case $=bounded_curve") trimmed = true;
    EXPECT_TRUE(trimmed);
    // The second curve's start now lies on the end of the first.
    EXPECT_LT(gap(loop.bcurves[1].start->pvec, {1 + s, 0, 0}), 1e-9);
}

TEST_F(LoopTest, LoopRecordsRetryOnceWithoutTheRetryOption)
{
    node* p = as_node(plane());
    builder b(p);
    polygon(b, {{0, 0}, {3, 0}, {3, 2}, {0, 2}});
    auto* face = reinterpret_cast<FACE_s*>(DS_alloc_node(FACE_nt, 0, DS_temporary, nullptr));
    // The face has sense '-', yet the class expected below is the one for an anticlockwise loop on
    // the '+' plane p. In this call the sides follow the surface handed in and are not turned by
    // the face.
    face->sense = '-';
    auto* loop = reinterpret_cast<LOOP_s*>(DS_alloc_node(LOOP_nt, 0, DS_temporary, nullptr));
    loop->face = face;
    QTP_loop_data record{};
    record.loop = loop;
    record.count = 4;
    // The record only points into the builder's arrays. The builder has to outlive it, and adding
    // curves after this could move those arrays and leave the pointers dangling.
    record.bcurves = b.bcurves.data();
    record.senses = b.senses.data();
    record.u_intervals = b.us.data();
    record.v_intervals = b.vs.data();
    svec point{p, {1, 1, 0}, NULL_DOUBLE, NULL_DOUBLE};
    svec* points[] = {&point};
    // The value 9 is neither of the two answers, so a byte that was never written shows up in the
    // comparison.
    unsigned char result = 9;
    QCS_loop_class cls = QCS_error;
    run_or_fail([&] { cls = QCS_inside_loop_data(&result, points, &record, 1, p, true, true); });
    if (IsSkipped()) return;
    EXPECT_EQ(cls, QCS_simple_positive);
    EXPECT_EQ(result, 1);

    // Without result bytes no ray can be resolved: the first answer fails
    // and the test runs once more, failing again.
    report_capture reports;
    cls = QCS_inside_loop_data(nullptr, points, &record, 1, p, true, true);
    EXPECT_EQ(cls, QCS_intn_failed);
    int failures = 0;
    for (const auto& r : reports.all())
        if (r.format == "Failed to resolve all rays") ++failures;
    // One report comes from the first attempt and one from its single repeat. A third would mean
    // that the repeat can start itself again, and only one that no repeat took place.
    EXPECT_EQ(failures, 2);

    // A pair of loops: an outer square and a hole inside it.
    builder hole(p);
    // These corners run up, right and down, which is clockwise and so opposite to the outer
    // square. A point in the hole is then enclosed once in each direction and belongs to the
    // outside of the pair.
    polygon(hole, {{1, 0.5}, {1, 1.5}, {2, 1.5}, {2, 0.5}});
    // The copy keeps the loop node and the count of 4, which is right only because the hole also
    // has four lines. The pointers to the curve data are then replaced one by one.
    QTP_loop_data inner = record;
    inner.bcurves = hole.bcurves.data();
    inner.senses = hole.senses.data();
    inner.u_intervals = hole.us.data();
    inner.v_intervals = hole.vs.data();
    std::vector<double> tols(4, NULL_DOUBLE);
    record.edge_tolerances = inner.edge_tolerances = tols.data();
    record.vertex_tolerances = inner.vertex_tolerances = tols.data();
    svec a{p, {0.5, 1, 0}, NULL_DOUBLE, NULL_DOUBLE}, c{p, {1.5, 1, 0}, NULL_DOUBLE, NULL_DOUBLE};
    svec* pair_points[] = {&a, &c};
    unsigned char pair[2] = {9, 9};
    QCS_inside_loop_pair(pair, pair_points, 2, p, &record, &inner, false, true);
    EXPECT_EQ(pair[0], 1) << "between the loops";
    EXPECT_EQ(pair[1], 0) << "inside the hole";
}

TEST_F(LoopTest, CurvesWithAUIntervalButNoVIntervalAreWalked)
{
    // Were such boxes trusted, their null v bounds would keep every ray off
    // the curves and no point could be decided. The curves come with
    // polylines of their two ends (and their middles as cached targets).
    node* p = as_node(plane());
    builder b(p);
    const std::vector<std::array<double, 2>> corners{{0, 0}, {3, 0}, {3, 2}, {0, 2}};
    polygon(b, corners);
    // Only the v intervals are made null while the u intervals stay valid. A check of the u
    // interval alone would therefore take these boxes as usable.
    for (interval& v : b.vs) v = null_interval;
    std::vector<std::vector<double>> lines;
    for (size_t i = 0; i < corners.size(); ++i) {
        const auto& a = corners[i];
        const auto& c = corners[(i + 1) % corners.size()];
        const cvec* s = b.bcurves[i].start;
        const cvec* e = b.bcurves[i].end;
        // Each record is seven doubles: the model point, u, v, t and one more value, which is 0.0
        // for the start and null for the other two. For the first line the model points are (0, 0,
        // 0), (3, 0, 0) and then the middle (1.5, 0, 0), 21 doubles in all.
        lines.push_back({a[0], a[1], 0, a[0], a[1], s->t, 0.0,                                       //
                         c[0], c[1], 0, c[0], c[1], e->t, NULL_DOUBLE,                               //
                         (a[0] + c[0]) / 2, (a[1] + c[1]) / 2, 0, (a[0] + c[0]) / 2, (a[1] + c[1]) / 2,  //
                         (s->t + e->t) / 2, NULL_DOUBLE});
    }
    std::vector<const double*> polylines;
    // These are bare pointers into `lines`, so `lines` has to stay alive and unchanged until the
    // call has returned.
    for (const auto& l : lines) polylines.push_back(l.data());
    svec points[3] = {{p, {1, 1, 0}, NULL_DOUBLE, NULL_DOUBLE},
                      {p, {4, 1, 0}, NULL_DOUBLE, NULL_DOUBLE},
                      {p, {1, 3, 0}, NULL_DOUBLE, NULL_DOUBLE}};
    svec* pointers[3] = {&points[0], &points[1], &points[2]};
    unsigned char results[3] = {9, 9, 9};
    QCS_loop_class cls = QCS_error;
    run_or_fail([&] {
        cls = QCS_inside_bcurve_loop(results, b.bcurves.data(), 4, nullptr, b.us.data(), b.vs.data(), p, pointers,
                                     3, true, nullptr, nullptr, polylines.data(), true, QCS_flip_disallowed);
    });
    if (IsSkipped()) return;
    EXPECT_EQ(cls, QCS_simple_positive);
    EXPECT_EQ(results[0], 1);
    EXPECT_EQ(results[1], 0);
    EXPECT_EQ(results[2], 0);
}

TEST(InsideLoopPairMerge, TheFirstLoopsTablesThenTheSecondsInAllSixColumns)
{
    // Only the second loop is tolerant: the merged tolerance columns still
    // hold the first loop's stored values in its places.
    cvec ends[3]{};
    bounded_curve curves_a[2]{}, curves_b[1]{};
    curves_a[0].start = &ends[0];
    curves_a[1].start = &ends[1];
    curves_b[0].start = &ends[2];
    unsigned char senses_a[2] = {1, 0}, senses_b[1] = {1};
    interval u_a[2] = {{0, 1}, {1, 2}}, u_b[1] = {{5, 6}};
    interval v_a[2] = {{0, 0.5}, {0.5, 1}}, v_b[1] = {{7, 8}};
    const double half = 0.5 * RES_session_linear();
    double edge_a[2] = {half, half}, edge_b[1] = {1e-4};
    double vertex_a[2] = {half, half}, vertex_b[1] = {2e-4};
    QTP_loop_data first{}, second{};
    first.count = 2, second.count = 1;
    first.bcurves = curves_a, second.bcurves = curves_b;
    first.senses = senses_a, second.senses = senses_b;
    first.u_intervals = u_a, second.u_intervals = u_b;
    first.v_intervals = v_a, second.v_intervals = v_b;
    first.edge_tolerances = edge_a, second.edge_tolerances = edge_b;
    first.vertex_tolerances = vertex_a, second.vertex_tolerances = vertex_b;
    // The first record keeps its flag at 0, but its two `half` values are still expected in the
    // merged columns. Leaving them out would shift the second loop's tolerances onto the wrong
    // curves or leave zeros in their place.
    second.tolerant = 1;
    bounded_curve curves[3]{};
    unsigned char flags[3] = {9, 9, 9};
    interval us[3]{}, vs[3]{};
    double edges[3] = {0, 0, 0}, vertices[3] = {0, 0, 0};
    // Curve k of the second loop lands at first.count + k, so its only curve takes place 2. The
    // size 3 passed in is the sum of both counts, and each of the six output arrays has that many
    // entries.
    QCS__merge_loop_bcurves(curves, flags, us, vs, edges, vertices, 3, &first, &second);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(curves[k].start, &ends[k]) << "curve " << k;
    EXPECT_EQ((std::vector<int>{flags[0], flags[1], flags[2]}), (std::vector<int>{1, 0, 1}));
    // One value per boundary is enough here: us[2] and vs[2] come from the second loop's first
    // entry, and vs[1] is the last entry of the first loop.
    EXPECT_EQ(us[2].low, 5.0);
    EXPECT_EQ(vs[1].high, 1.0);
    EXPECT_EQ(vs[2].low, 7.0);
    EXPECT_EQ((std::vector<double>{edges[0], edges[1], edges[2]}), (std::vector<double>{half, half, 1e-4}));
    EXPECT_EQ((std::vector<double>{vertices[0], vertices[1], vertices[2]}), (std::vector<double>{half, half, 2e-4}));
}
