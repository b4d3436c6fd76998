// Boxed curves: the piece of a line, circle, ellipse or marched curve that
// lies in a box around a reference point, its ends in the curve's own
// direction, and the curve's sense after a march however it ended.
#include "tests/kernel/geometry/eval_fixture.h"

#include "kernel/geometry/cns.h"
#include "kernel/maths/mat.h"

#include <vector>

namespace {

const vector X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};
const box unit_cube{{0, 1}, {0, 1}, {0, 1}};

node* as_node(void* p) { return static_cast<node*>(p); }

cvec at(node* curve, double t)
{
    cvec c{};
    QCU_cvec_at_parm(&c, nullptr, 0, t, curve);
    return c;
}

struct piece {
    int result;
    cvec start, end;
};

piece boxed(node* curve, box b, const cvec* reference)
{
    piece p{-1, {}, {}};
    p.result = CNS_boxed_curve({&p.start, &p.end, curve, b, reference, 0});
    return p;
}

// The angle of a parameter brought into [0, 2 pi).
double angle(double t)
{
    const double a = std::fmod(t, two_pi);
    return a < 0 ? a + two_pi : a;
}

}  // namespace

// ------------------------------------------------------------------ lines

TEST_F(Evaluation, LinesAreClippedToTheBox)
{
    const double m = 5.0 * RES_linear();
    const double grazing = 0.0005;
    struct line_case {
        const char* name;
        vector root, direction;
        int result;
        vector start, end;  // unchecked when the result is 2 or 4
    };
    const line_case cases[] = {
        {"along x through the middle", {0.5, 0.5, 0.5}, X, 0, {0, 0.5, 0.5}, {1, 0.5, 0.5}},
        {"along x backwards: ends by parameter", {0.5, 0.5, 0.5}, -1.0 * X, 0, {1, 0.5, 0.5}, {0, 0.5, 0.5}},
        {"parallel to a face, 2e-8 outside it", {0.5, 0.5, 1 + 2e-8}, X, 2, {}, {}},
        {"parallel to a face, 0.5e-8 outside it", {0.5, 0.5, 1 + 0.5e-8}, X, 0, {0, 0.5, 1 + 0.5e-8},
         {1, 0.5, 1 + 0.5e-8}},
        {"through the edge x = y = 1", {1, 1, 0.5}, MAT_normalise({1, -1, 0}), 3, {1, 1, 0.5}, {1, 1, 0.5}},
        {"passing beside the box", {0, 2, 0.5}, MAT_normalise({1, 1, 0}), 2, {}, {}},
        // Leaving through x = 1 at a grazing angle: that end stays at the
        // margin, the steep one is pulled back onto its face.
        {"leaving a face at a grazing angle", {1 - 1e-5, 0.5, 0.5}, MAT_normalise({grazing, 1, 0}), 0,
         {1 - 1e-5 - 0.5 * grazing, 0, 0.5}, {1 + m, 0.5 + (1e-5 + m) / grazing, 0.5}},
        {"no usable direction component (damaged)", {0.5, 0.5, 0.5}, {1e-12, 0, 0}, 4, {}, {}},
        {"a zero direction (damaged)", {0.5, 0.5, 0.5}, {0, 0, 0}, 4, {}, {}},
    };
    for (const line_case& c : cases) {
        node* line = as_node(GDS_create_line(c.root, c.direction, DS_temporary));
        const piece p = boxed(line, unit_cube, nullptr);
        ASSERT_EQ(p.result, c.result) << c.name;
        if (c.result == 2 || c.result == 4) {
            EXPECT_EQ(p.start.curve, nullptr) << c.name << ": the outputs stay null";
            EXPECT_EQ(p.end.t, NULL_DOUBLE) << c.name;
            continue;
        }
        EXPECT_LE(gap(p.start.pvec, c.start), 1e-12) << c.name << ": start";
        EXPECT_LE(gap(p.end.pvec, c.end), 1e-12) << c.name << ": end";
        for (const cvec* end : {&p.start, &p.end}) {
            EXPECT_EQ(end->curve, line) << c.name;
            EXPECT_LE(gap(end->pvec, c.root + end->t * c.direction), 1e-12) << c.name << ": parameter of the point";
        }
    }
}

TEST_F(Evaluation, ALineOfSenseMinusRunsItsOwnWay)
{
    auto* line = GDS_create_line({0.5, 0.5, 0.5}, X, DS_temporary);
    line->sense = '-';
    const piece p = boxed(as_node(line), unit_cube, nullptr);
    ASSERT_EQ(p.result, 0);
    EXPECT_LE(gap(p.start.pvec, {1, 0.5, 0.5}), 1e-12);
    EXPECT_LE(gap(p.end.pvec, {0, 0.5, 0.5}), 1e-12);
    EXPECT_GT(p.start.t, p.end.t);
}

// ------------------------------------------------------------------ conics

TEST_F(Evaluation, CirclesAreCutWhereTheyCrossTheBox)
{
    // The unit circle in z = 0 against a box whose high x is 0.5: the arc
    // inside runs from pi/3 to 5 pi/3 through pi. A slab |x| <= 0.5 cuts it
    // into two arcs, and the reference picks one.
    const box right_cut{{-2, 0.5}, {-2, 2}, {-1, 1}};
    const box slab{{-0.5, 0.5}, {-2, 2}, {-1, 1}};
    struct circle_case {
        const char* name;
        box b;
        double reference;
        char sense;
        double start, end;
    };
    const circle_case cases[] = {
        {"from its point at pi", right_cut, pi, '+', pi / 3, 5 * pi / 3},
        {"from its point at pi, sense '-'", right_cut, pi, '-', 5 * pi / 3, pi / 3},
        {"from a face, heading in", right_cut, pi / 3, '+', pi / 3, 5 * pi / 3},
        {"from a face, heading out", right_cut, 5 * pi / 3, '+', pi / 3, 5 * pi / 3},
        {"from a face, heading in, sense '-'", right_cut, 5 * pi / 3, '-', 5 * pi / 3, pi / 3},
        {"upper arc of a slab", slab, pi / 2, '+', pi / 3, 2 * pi / 3},
        {"lower arc of a slab", slab, 3 * pi / 2, '+', 4 * pi / 3, 5 * pi / 3},
        {"upper arc from its start face", slab, pi / 3, '+', pi / 3, 2 * pi / 3},
    };
    for (const circle_case& c : cases) {
        auto* circle = GDS_create_circle({0, 0, 0}, Z, 1, DS_temporary, X);
        circle->sense = c.sense;
        const cvec reference = at(as_node(circle), c.reference);
        const piece p = boxed(as_node(circle), c.b, &reference);
        ASSERT_EQ(p.result, 0) << c.name;
        EXPECT_NEAR(angle(p.start.t), c.start, 1e-9) << c.name << ": start";
        EXPECT_NEAR(angle(p.end.t), c.end, 1e-9) << c.name << ": end";
        EXPECT_LE(gap(p.start.pvec, {std::cos(c.start), std::sin(c.start), 0}), 1e-9) << c.name;
        EXPECT_LE(gap(p.end.pvec, {std::cos(c.end), std::sin(c.end), 0}), 1e-9) << c.name;
    }
}

TEST_F(Evaluation, CirclesWhollyInsideOrFromOutside)
{
    node* circle = as_node(GDS_create_circle({0, 0, 0}, MAT_normalise({0, 1, 1}), 1, DS_temporary, X));
    const cvec reference = at(circle, 2.0);

    const piece inside = boxed(circle, {{-2, 2}, {-2, 2}, {-2, 2}}, &reference);
    ASSERT_EQ(inside.result, 0);
    for (const cvec* end : {&inside.start, &inside.end}) {
        EXPECT_EQ(gap(end->pvec, reference.pvec), 0.0) << "the reference twice";
        EXPECT_NEAR(end->t, 2.0, 1e-12);
    }

    const piece outside = boxed(circle, {{5, 6}, {-2, 2}, {-2, 2}}, &reference);
    EXPECT_EQ(outside.result, 1);
    EXPECT_EQ(outside.start.curve, nullptr);
    EXPECT_EQ(outside.end.curve, nullptr);
}

TEST_F(Evaluation, EllipsesAreCutWhereTheyCrossTheBox)
{
    // Radii 2 and 1, turned 45 degrees in z = 0: x(theta) = sqrt2 cos theta -
    // sin theta / sqrt2 meets x = -sqrt2 at theta = pi, where the q^2 term of
    // the half-angle quadratic vanishes, and at 2 atan 2.
    const double root2 = std::sqrt(2.0);
    const vector x_axis = MAT_normalise({1, 1, 0});
    const box b{{-root2, 3}, {-3, 3}, {-1, 1}};
    for (const char sense : {'+', '-'}) {
        auto* ellipse = GDS_create_ellipse({0, 0, 0}, Z, 2, x_axis, 1, DS_temporary);
        ellipse->sense = sense;
        const cvec reference = at(as_node(ellipse), pi / 2);
        const piece p = boxed(as_node(ellipse), b, &reference);
        ASSERT_EQ(p.result, 0) << sense;
        const cvec& low = sense == '+' ? p.start : p.end;
        const cvec& high = sense == '+' ? p.end : p.start;
        EXPECT_NEAR(angle(low.t), pi, 1e-9) << sense;
        EXPECT_NEAR(angle(high.t), 2 * std::atan(2.0), 1e-9) << sense;
        for (const cvec* end : {&p.start, &p.end}) EXPECT_NEAR(end->pvec.x, -root2, 1e-9) << sense;
    }
}

TEST_F(Evaluation, AnUnknownCurveKindIsReported)
{
    node* parabola = as_node(GDS_create_parabola({0, 0, 0}, Z, X, 1.0, DS_temporary));
    const cvec reference{parabola, {0, 0, 0}, 0.0};
    const piece p = boxed(parabola, unit_cube, &reference);
    EXPECT_EQ(p.result, 4);
    ERR_record last{};
    ERR_last_error(&last);
    EXPECT_EQ(last.error_class, ERR_mild_internal);
    EXPECT_STREQ(last.routine, "CNS_boxed_curve");
}

// ------------------------------------------------------------------ marching

namespace {

// A cubic B-curve from (0.5, 0, 0) to (4, 0, 0), bending a little in y.
node* b_curve()
{
    const double vertices[] = {0.5, 0, 0, 1.5, 0.3, 0, 2.5, -0.3, 0, 4, 0, 0};
    const double knots[] = {0, 1};
    const int mults[] = {4, 4};
    return as_node(GDS_create_b_curve(3, 3, 4, vertices, 2, knots, mults, false, false, false, DS_temporary));
}

}  // namespace

TEST_F(Evaluation, ABCurveEndingInsideTheBoxIsCutAtItsEnd)
{
    const box b{{0, 2}, {-1, 1}, {-1, 1}};
    const double step = 0.2 * (2 + 2 + 2);
    for (const char sense : {'+', '-'}) {
        for (const double from : {0.0, 0.2}) {
            node* curve = b_curve();
            reinterpret_cast<B_CURVE_s*>(curve)->sense = sense;
            const cvec reference = at(curve, from);
            piece p{};
            const std::string raised = raised_by([&] { p = boxed(curve, b, &reference); });
            ASSERT_EQ(raised, "") << sense << from;
            ASSERT_EQ(p.result, 0) << sense << from;
            const cvec& low = sense == '+' ? p.start : p.end;
            const cvec& high = sense == '+' ? p.end : p.start;
            EXPECT_NEAR(low.t, 0.0, 1e-12) << sense << from << ": cut at the curve's own start";
            EXPECT_LE(gap(low.pvec, {0.5, 0, 0}), 1e-12) << sense << from;
            // The first marched point outside the box, at most a step beyond it.
            EXPECT_GT(high.pvec.x, 2.0) << sense << from;
            EXPECT_LT(high.pvec.x, 2.0 + step + 1e-9) << sense << from;
            EXPECT_EQ(reinterpret_cast<B_CURVE_s*>(curve)->sense, sense) << "the sense is as before";
        }
    }
}

TEST_F(Evaluation, AClosedBCurveWhollyInsideComesBackWhole)
{
    // A periodic quadratic round the ring of four points at distance 1
    // from the origin (two vertices repeated to close it), inside [-2, 2]^3.
    const double ring[4][3] = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
    std::vector<double> vertices;
    for (int i = 0; i < 6; ++i) vertices.insert(vertices.end(), ring[i % 4], ring[i % 4] + 3);
    const double knots[] = {-2, -1, 0, 1, 2, 3, 4, 5, 6};
    const int mults[] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    node* curve =
        as_node(GDS_create_b_curve(3, 2, 6, vertices.data(), 9, knots, mults, true, true, false, DS_temporary));
    ASSERT_EQ(QCU_classify_curve(curve), QCU_periodic);
    const cvec reference = at(curve, 1.5);
    ASSERT_EQ(reference.curve, curve);
    piece p{};
    const std::string raised = raised_by([&] { p = boxed(curve, {{-2, 2}, {-2, 2}, {-2, 2}}, &reference); });
    ASSERT_EQ(raised, "");
    ASSERT_EQ(p.result, 0);
    EXPECT_LE(gap(p.start.pvec, reference.pvec), 1e-12);
    EXPECT_LE(gap(p.end.pvec, reference.pvec), 1e-12);

    // Cut by x <= 0: each march ends at its first point beyond x = 0, one
    // on each side of the reference.
    const cvec left = at(curve, 2.0);
    ASSERT_LT(left.pvec.x, 0.0);
    const std::string cut_raised = raised_by([&] { p = boxed(curve, {{-2, 0}, {-2, 2}, {-2, 2}}, &left); });
    ASSERT_EQ(cut_raised, "");
    ASSERT_EQ(p.result, 0);
    EXPECT_GT(p.start.pvec.x, 0.0);
    EXPECT_GT(p.end.pvec.x, 0.0);
    EXPECT_LT(p.start.t, left.t) << "the piece runs through the reference";
    EXPECT_GT(p.end.t, left.t) << "the piece runs through the reference";
}

TEST_F(Evaluation, TheSenseIsRestoredWhenAMarchUnwinds)
{
    // The circle where z = 0 cuts a cylinder, as an intersection curve with
    // a chart over half a turn. Its march is the first to run against the
    // parameter, with the sense flipped; whatever ends it, the sense is
    // '+' again afterwards.
    node* plane = as_node(GDS_create_plane({0, 0, 0}, Z, DS_temporary, null_vector));
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, Z, 1, '+', DS_temporary, null_vector));
    auto at_angle = [](double a) {
        hvec h{};
        h.pvec = {std::cos(a), std::sin(a), 0};
        h.u[0] = h.pvec.x, h.v[0] = h.pvec.y;
        h.u[1] = a, h.v[1] = 0;
        h.tangent = {-std::sin(a), std::cos(a), 0};
        h.t = NULL_DOUBLE;
        return h;
    };
    const int n = 9;
    hvec first[2] = {at_angle(0), at_angle(0)};
    hvec last[2] = {at_angle(pi), at_angle(pi)};
    INTERSECTION_s* curve = GDS_create_intersection(plane, cylinder, 'L', first, 'L', last, DS_temporary);
    const double errors[2] = {0, 0};
    CHART_s* chart = GDS_create_chart(n, 0.0, 0.0, errors, 0.0, NULL_DOUBLE, DS_temporary);
    for (int i = 0; i < n; ++i) GDS_hvecs(chart->hvec)[i] = at_angle(pi * i / (n - 1));
    curve->chart = chart;

    cvec reference{as_node(curve), at_angle(pi / 2).pvec, NULL_DOUBLE};
    QCU_parameterise_cvec(&reference, 0);
    ASSERT_NE(reference.t, NULL_DOUBLE);
    const box b{{-0.5, 0.5}, {-2, 2}, {-1, 1}};
    piece p{};
    const std::string raised = raised_by([&] { p = boxed(as_node(curve), b, &reference); });
    EXPECT_EQ(curve->sense, '+') << "after " << (raised.empty() ? "a march that ended" : raised);
    if (raised.empty()) {
        EXPECT_EQ(p.result, 0);
    }
}
