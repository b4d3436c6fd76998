// Extreme points of bounded curves along a direction: the closed forms of
// lines and circles, and the marched search of a B-curve against dense
// samples of it.
#include "tests/kernel/geometry/eval_fixture.h"

#include "kernel/construct/cns.h"
#include "kernel/maths/mat.h"

#include <vector>

namespace {

const vector X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};

node* as_node(void* p) { return static_cast<node*>(p); }

// The points are copied out of the returned list, so the tests do not hold its pointers. In the
// cases below result 0 comes with listed points, 1 means that the whole piece is level along the
// direction, and 2 that no interior point is highest; 1 and 2 come with an empty list.
struct extreme_answer {
    int result;
    std::vector<vector> points;
};

// The bounds are taken by value because the routine wants their addresses. The length starts at
// -1, so if it is left unset the loop does not run and no list entry is read.
extreme_answer extremes(cvec start, cvec end, vector d, bool all_maxima = false)
{
    cvec** list = nullptr;
    int length = -1;
    extreme_answer out{QCU_extreme_cvec(&list, &length, &start, &end, d.x, d.y, d.z, all_maxima), {}};
    for (int i = 0; i < length; ++i) out.points.push_back(list[i]->pvec);
    return out;
}

// The evaluator's status is dropped, so callers pass parameters that lie in the curve's range.
cvec at(node* curve, double t)
{
    cvec c{};
    QCU_cvec_at_parm(&c, nullptr, 0, t, curve);
    return c;
}

}  // namespace

TEST_F(Evaluation, ExtremesOfLinesAndCircles)
{
    node* line = as_node(GDS_create_line({0, 0, 0}, X, DS_temporary));
    node* flat = as_node(GDS_create_circle({0, 0, 0}, Z, 1, DS_temporary, X));
    const double a = 0.6;
    const vector tilted_normal{0, std::sin(a), std::cos(a)};
    node* tilted = as_node(GDS_create_circle({1, 2, 3}, tilted_normal, 2, DS_temporary, X));
    cvec whole_start{}, whole_end{};
    CNS_bound_whole_curve(&whole_start, &whole_end, tilted);
    cvec flat_start{}, flat_end{};
    CNS_bound_whole_curve(&flat_start, &flat_end, flat);

    struct extreme_case {
        const char* name;
        cvec start, end;
        vector direction;
        int result;
        std::vector<vector> points;
    };
    // The top of the tilted circle along z: the centre plus the radius
    // along the unit part of z in the circle's plane.
    const vector in_plane = MAT_normalise(Z - tilted_normal.z * tilted_normal);
    // The tilted circle's top works out as (1, 2 - 2 cos 0.6, 3 + 2 sin 0.6), about (1, 0.349,
    // 4.129). The two half circles share the direction Y and differ only in whether angle pi / 2
    // lies between their bounds.
    const extreme_case cases[] = {
        {"line along the direction", at(line, 0), at(line, 2), X, 2, {}},
        {"line across the direction", at(line, 0), at(line, 2), Y, 1, {}},
        {"circle whose normal is the direction", flat_start, flat_end, Z, 1, {}},
        {"tilted circle", whole_start, whole_end, Z, 0, {vector{1, 2, 3} + 2.0 * in_plane}},
        {"half circle holding its top", at(flat, 0), at(flat, pi), Y, 0, {Y}},
        {"half circle whose top lies outside it", at(flat, pi), at(flat, two_pi), Y, 2, {}},
    };
    for (const extreme_case& c : cases) {
        const extreme_answer got = extremes(c.start, c.end, c.direction);
        EXPECT_EQ(got.result, c.result) << c.name;
        // The sizes must match before the loop below indexes both lists.
        ASSERT_EQ(got.points.size(), c.points.size()) << c.name;
        for (std::size_t i = 0; i < c.points.size(); ++i) EXPECT_LE(gap(got.points[i], c.points[i]), 1e-12) << c.name;
    }
}

TEST_F(Evaluation, ExtremeOfABCurveIsAtLeastEverySample)
{
    std::vector<double> vertices;
    for (int i = 0; i < 8; ++i) vertices.insert(vertices.end(), {double(i), std::sin(1.3 * i), std::cos(0.7 * i)});
    const double knots[] = {0, 1, 2, 3, 4, 5};
    const int mults[] = {4, 1, 1, 1, 1, 4};
    node* curve = as_node(GDS_create_b_curve(3, 3, 8, vertices.data(), 6, knots, mults, false, false, false,
                                             DS_temporary));
    const vector d = MAT_normalise({0.2, 1, 0.1});
    extreme_answer got{};
    // Both end points are evaluated inside the lambda too, so a failure there is caught along with
    // one from the search.
    const std::string where = raised_by([&] { got = extremes(at(curve, 0), at(curve, 5), d); });
    ASSERT_FALSE(where == "MAR_control") << "curve marching failed: MAR_control raised a failure";
    ASSERT_EQ(where, "");
    ASSERT_EQ(got.result, 0);
    ASSERT_FALSE(got.points.empty());
    const double top = dot(got.points[0], d);
    // The samples are 0.01 apart in the parameter. The slack of RES_linear() allows for a search
    // that settles within the linear precision of the true peak.
    for (int i = 0; i <= 500; ++i) EXPECT_GE(top, dot(at(curve, 5.0 * i / 500).pvec, d) - RES_linear()) << i;
}

TEST_F(Evaluation, TwoEqualPeaksAreBothListedInMarchOrder)
{
    // A quadratic-by-pieces wave with two equal crests at x = 1 and x = 3.
    const double vertices[] = {0, 0, 0, 1, 2, 0, 2, -2, 0, 3, 2, 0, 4, 0, 0};
    // The control polygon is its own mirror image about x = 2, which makes the crests equal. The
    // first span has the Bezier heights 0, 2, 0, so its crest is 2 * 2 * 0.25 = 1 high, and the
    // last span repeats it.
    const double knots[] = {0, 1, 2, 3};
    const int mults[] = {3, 1, 1, 3};
    node* curve = as_node(GDS_create_b_curve(3, 2, 5, vertices, 4, knots, mults, false, false, false, DS_temporary));
    extreme_answer got{};
    // The all_maxima argument keeps its default of false, yet both crests are expected: peaks of
    // equal height are listed without asking for every maximum.
    const std::string where = raised_by([&] { got = extremes(at(curve, 0), at(curve, 3), Y); });
    ASSERT_FALSE(where == "MAR_control") << "curve marching failed: MAR_control raised a failure";
    ASSERT_EQ(where, "");
    ASSERT_EQ(got.result, 0);
    ASSERT_EQ(got.points.size(), 2u);
    EXPECT_LT(got.points[0].x, got.points[1].x) << "in the order the march met them";
    EXPECT_NEAR(got.points[0].y, got.points[1].y, RES_linear());
}
