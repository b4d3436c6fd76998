// Shape tests of B-curves: closure at the session's precision (whatever the
// thread's own `RES_linear`), tangent continuity across the join of closed
// curves, the Bezier form of knot vectors, and the straight, planar or
// spatial shape of the control polygon.
#include "tests/kernel/geometry/eval_fixture.h"

#include <string>
#include <vector>

namespace {

const double h = std::sqrt(0.5);

B_CURVE_s* b_curve(int degree, const std::vector<double>& vertices, int dim, const std::vector<double>& knots,
                   const std::vector<int>& mults, bool periodic, bool rational)
{
    // dim counts the stored numbers of a control point, the weight included: the circle's 36
    // numbers at dim 4 are 9 vertices.
    const int n_vertices = static_cast<int>(vertices.size()) / dim;
    return GDS_create_b_curve(dim, degree, n_vertices, vertices.data(), static_cast<int>(knots.size()),
                              knots.data(), mults.data(), periodic, periodic, rational, DS_temporary);
}

// The polyline through the points, degree 1, knots 0, 1, ...
B_CURVE_s* polyline(const std::vector<vector>& points, bool periodic = false)
{
    std::vector<double> v, k;
    std::vector<int> m;
    for (std::size_t i = 0; i < points.size(); ++i) {
        v.insert(v.end(), {points[i].x, points[i].y, points[i].z});
        k.push_back(static_cast<double>(i));
        m.push_back(1);
    }
    // Doubling the end knots clamps the curve and makes the multiplicities add up to the number of
    // points + 2, as degree 1 requires; each point then lies at its own knot. There must be at
    // least two points, or front and back are not separate elements.
    m.front() = m.back() = 2;
    return b_curve(1, v, 3, k, m, periodic, false);
}

// The rational quadratic full circle of radius 1 about z, clamped at 0.
B_CURVE_s* full_circle()
{
    // Each row is x, y and weight. The curve takes the coordinates already multiplied by the
    // weight, so (1, 1, h) goes in as (h, h, 0, h).
    const double p[9][3] = {{1, 0, 1}, {1, 1, h}, {0, 1, 1}, {-1, 1, h}, {-1, 0, 1},
                            {-1, -1, h}, {0, -1, 1}, {1, -1, h}, {1, 0, 1}};
    std::vector<double> v;
    for (const auto& q : p) v.insert(v.end(), {q[0] * q[2], q[1] * q[2], 0.0, q[2]});
    return b_curve(2, v, 4, {0, 1, 2, 3, 4}, {3, 2, 2, 2, 3}, true, true);
}

// A uniform periodic cubic over the hexagon of radius 1: the first three
// control points repeated at the end, every knot single.
B_CURVE_s* uniform_periodic_cubic()
{
    std::vector<double> v;
    for (int i = 0; i < 9; ++i) {
        const double a = (i % 6) * pi / 3;
        v.insert(v.end(), {std::cos(a), std::sin(a), 0.0});
    }
    // Nine control points of degree 3 need 9 + 3 + 1 = 13 knots. The curve runs from knot 3 to
    // knot 9, six spans for the six corners.
    std::vector<double> k;
    for (int i = 0; i < 13; ++i) k.push_back(i);
    return b_curve(3, v, 3, k, std::vector<int>(13, 1), true, false);
}

ERR_record newest_report()
{
    ERR_record r;
    ERR_ask_nth_error(&r, 0);
    return r;
}

}  // namespace

TEST_F(Evaluation, BCurveClosureUsesTheSessionPrecisionAndRestoresTheThreads)
{
    // The thread's own resolution is coarser than the session's: a gap of
    // twice the session precision would pass at the thread's.
    ASSERT_EQ(RES_set_length_scale(1e-6, true, -1), 0);
    const double session = RES_session_linear();
    ASSERT_EQ(session, 1e-8);
    struct row {
        const char* name;
        double gap;
        bool closed;
    };
    const row rows[] = {{"ends meet exactly", 0.0, true},
                        {"ends apart by less than the precision", 0.5 * session, true},
                        {"ends apart by twice the precision", 2 * session, false},
                        {"ends far apart", 0.5, false}};
    for (const row& r : rows) {
        B_CURVE_s* c = polyline({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {r.gap, 0, 0}});
        EXPECT_EQ(QCU_check_b_curve_closed(c), r.closed) << r.name;
        EXPECT_EQ(RES_linear(), 1e-6) << r.name << ": the thread's resolution is put back";
    }
}

TEST_F(Evaluation, BCurveClosureOfACurveThatCannotBeEvaluatedIsReportedAndFalse)
{
    ASSERT_EQ(RES_set_length_scale(1e-6, true, -1), 0);
    // The ends coincide, so only the failed evaluation can make the answer false.
    B_CURVE_s* c = polyline({{0, 0, 0}, {1, 0, 0}, {0, 0, 0}});
    c->nurbs->degree = 0;  // the evaluator refuses degree 0
    // Taken before the call, so that before + 1 below shows one new report and not one left from
    // earlier work.
    const int before = newest_report().sequence;
    EXPECT_FALSE(QCU_check_b_curve_closed(c));
    const ERR_record r = newest_report();
    EXPECT_EQ(r.sequence, before + 1);
    EXPECT_EQ(r.error_class, ERR_mild_internal);
    EXPECT_EQ(std::string(r.routine), "QCU_check_b_curve_closed");
    EXPECT_EQ(RES_linear(), 1e-6);
}

TEST_F(Evaluation, BCurveG1JoinOfClosedCurves)
{
    struct row {
        const char* name;
        B_CURVE_s* curve;
        bool g1;
    };
    // At the seam the circle arrives and leaves along +y. The triangle arrives along -y and leaves
    // along +x, so its ends meet but its tangents do not agree.
    const row rows[] = {
        {"periodic full circle", full_circle(), true},
        {"uniform periodic cubic (tested on a clamped copy)", uniform_periodic_cubic(), true},
        {"closed triangle with a corner at the seam", polyline({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}}, true),
         false},
    };
    for (const row& r : rows) EXPECT_EQ(QCU_check_b_curve_G1_join(r.curve), r.g1) << r.name;
}

TEST_F(Evaluation, BCurveInBezierFormByKnotTypeOrInteriorMultiplicities)
{
    struct row {
        const char* name;
        int degree;
        std::vector<int> mults;
        int knot_type;
        bool bezier;
    };
    // The interior multiplicity must equal the degree: for degree 2, both 1 and 3 fail. The last
    // row has an interior 1 as well, so its true can come only from the knot type.
    const row rows[] = {
        {"single span", 3, {4, 4}, 1, true},
        {"interior knots of multiplicity degree", 2, {3, 2, 2, 3}, 1, true},
        {"one interior knot short", 2, {3, 2, 1, 3}, 1, false},
        {"interior knot above the degree", 2, {3, 3, 3}, 1, false},
        {"knot type 5 answers without looking", 2, {3, 1, 3}, 5, true},
    };
    for (const row& r : rows) {
        const int n_knots = static_cast<int>(r.mults.size());
        std::vector<double> knots;
        for (int i = 0; i < n_knots; ++i) knots.push_back(i);
        // The multiplicities add up to vertices + degree + 1, solved here for the vertices: 3 + 2
        // + 2 + 3 - 2 - 1 = 7.
        int n_vertices = -r.degree - 1;
        for (int k : r.mults) n_vertices += k;
        std::vector<double> vertices(3 * static_cast<std::size_t>(n_vertices), 0.0);
        B_CURVE_s* c =
            GDS_create_b_curve(3, r.degree, n_vertices, vertices.data(), n_knots, knots.data(), r.mults.data(), false,
                               false, false, DS_temporary);
        c->nurbs->knot_type = static_cast<decltype(c->nurbs->knot_type)>(r.knot_type);
        EXPECT_EQ(QCU_b_curve_is_piecewise_bezier(c->nurbs), r.bezier) << r.name;
    }
}

TEST_F(Evaluation, BCurveDimensionOfTheControlPolygon)
{
    const vector untouched{7, 7, 7};
    struct row {
        const char* name;
        std::vector<vector> points;
        char sense;
        int result;
        // The common direction when the result is 0, the plane's normal when it is 1, and the
        // unchanged start value when it is 2.
        vector direction;
    };
    // Result 2 stands for coincident points as well as for spatial ones. The planar rows fix the
    // sign of the normal too: their first two legs, +x then +y, turn about +z, yet (0, 0, -1) is
    // expected. Offsets of 1e-9 and 0.5e-8 are small enough to count as none.
    const row rows[] = {
        {"all control points coincide", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1 + 1e-9}}, '+', 2, untouched},
        {"straight", {{0, 0, 0}, {1, 0, 0}, {3, 0, 0}}, '+', 0, {1, 0, 0}},
        {"straight, sense -: from the last point towards the first", {{0, 0, 0}, {1, 0, 0}, {3, 0, 0}}, '-', 0,
         {-1, 0, 0}},
        {"straight after a repeated first point", {{0, 0, 0}, {0, 0, 0}, {0, 2, 0}}, '+', 0, {0, 1, 0}},
        {"planar", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {3, -2, 0}}, '+', 1, {0, 0, -1}},
        {"planar within the resolution", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 2, 0.5e-8}}, '+', 1, {0, 0, -1}},
        {"spatial", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 1}}, '+', 2, untouched},
    };
    for (const row& r : rows) {
        B_CURVE_s* c = polyline(r.points);
        c->sense = r.sense;
        // Set again for each row, so that a direction left from the row before cannot pass for an
        // answer of this one.
        vector direction = untouched;
        EXPECT_EQ(QCU__b_curve_dimension(&direction, c), r.result) << r.name;
        EXPECT_LT(gap(direction, r.direction), 1e-12) << r.name;
    }
}

TEST_F(Evaluation, BCurveDimensionOfALineIsReportedAndTwo)
{
    node* line = reinterpret_cast<node*>(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary));
    vector direction{7, 7, 7};
    // The cast hands over a node of another kind, so its type has to be looked at before any
    // B-curve field. The result 2 is the same as for a spatial curve; the report is what tells the
    // two apart.
    EXPECT_EQ(QCU__b_curve_dimension(&direction, reinterpret_cast<B_CURVE_s*>(line)), 2);
    const ERR_record r = newest_report();
    EXPECT_EQ(r.error_class, ERR_mild_internal);
    EXPECT_EQ(std::string(r.routine), "QCU__b_curve_dimension");
    EXPECT_EQ(gap(direction, {7, 7, 7}), 0.0) << "the direction is left as it was";
}
