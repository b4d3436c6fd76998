// The cyclic order of curves leaving a common point of a surface,
// counterclockwise about the surface's normal and starting with curve 0:
// plain angle sorting, one branch met twice, tangent curves told apart by
// marching, singular points and callers' mistakes.
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"
#include "tests/kernel/geometry/face_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <cmath>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

class CurvesOrder : public FaceFixture {
protected:
    // The frame in which the ordering measures angles in the plane z = 0:
    // angle 0 along `zero`, a quarter turn along `quarter`.
    static vector quarter() { return MAT_perpendicular({0, 0, 1}); }
    static vector zero() { return MAT_normalise(cross(quarter(), {0, 0, 1})); }
    static vector at_angle(double a) { return std::sin(a) * quarter() + std::cos(a) * zero(); }

    node* floor() { return as_node(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, null_vector)); }

    // A piece of `curve` from parameter t0 to t1; `into` when it arrives at
    // the common point at its end.
    void add(node* curve, double t0, double t1, bool into = false, double tolerance = 1e-8)
    {
        cvec a{}, b{};
        ASSERT_LE(QCU_cvec_at_parm(&a, nullptr, 0, t0, curve), 2);
        ASSERT_LE(QCU_cvec_at_parm(&b, nullptr, 0, t1, curve), 2);
        ends.push_back(a);
        ends.push_back(b);
        pieces.push_back({&ends[ends.size() - 2], &ends.back()});
        into_flags.push_back(into ? 1 : 0);
        tolerances.push_back(tolerance);
    }
    // A straight piece of length 0.2 leaving the origin along `direction`.
    void add_ray(vector direction) { add(line({0, 0, 0}, 0.2 * direction), 0.0, 0.2); }

    int run(node* surface, double tolerance = 1e-8, int* ambiguous = nullptr)
    {
        order.assign(pieces.size(), -1);
        std::vector<bool> as_bool(into_flags.begin(), into_flags.end());
        std::unique_ptr<bool[]> into(new bool[pieces.size() + 1]);
        for (std::size_t k = 0; k < pieces.size(); ++k) into[k] = as_bool[k];
        return QCU_curves_order(order.data(), static_cast<int>(pieces.size()), pieces.data(), into.get(), {0, 0, 0},
                                surface, tolerances.data(), tolerance, false, ambiguous);
    }

    std::deque<cvec> ends;  // stable addresses for the pieces
    std::vector<bounded_curve> pieces;
    std::vector<int> into_flags;
    std::vector<double> tolerances;
    std::vector<int> order;
};

TEST_F(CurvesOrder, RaysAreSortedByAngleFromCurveZero)
{
    struct row {
        const char* name;
        std::vector<double> angles;
        std::vector<int> expected;
    };
    const row rows[] = {
        {"already in order", {0.1, 2.0, 4.0}, {0, 1, 2}},
        {"curve 0 last by angle: rotated to the front", {4.0, 0.1, 2.0}, {0, 1, 2}},
        {"second and third swapped", {0.1, 4.0, 2.0}, {0, 2, 1}},
        {"the four axes of the frame", {0.0, 3 * pi / 2, pi, pi / 2}, {0, 3, 2, 1}},
        {"two opposite rays", {1.0, 1.0 + pi}, {0, 1}},
    };
    for (const row& r : rows) {
        ends.clear(), pieces.clear(), into_flags.clear(), tolerances.clear();
        for (double a : r.angles) add_ray(at_angle(a));
        int ambiguous = -1;
        EXPECT_EQ(run(floor(), 1e-8, &ambiguous), 0) << r.name;
        EXPECT_EQ(order, r.expected) << r.name;
        EXPECT_EQ(ambiguous, 0) << r.name;
    }
}

TEST_F(CurvesOrder, APieceArrivingAtThePointIsTakenFromItsEnd)
{
    add_ray(at_angle(0.5));
    node* incoming = line(0.2 * at_angle(2.5), {0, 0, 0});
    add(incoming, 0.0, 0.2, true);
    add_ray(at_angle(1.5));
    EXPECT_EQ(run(floor()), 0);
    EXPECT_EQ(order, (std::vector<int>{0, 2, 1}));
}

TEST_F(CurvesOrder, OneBranchMetTwiceFailsTheOrdering)
{
    node* l = line({0, 0, 0}, 0.2 * at_angle(1.0));
    add(l, 0.0, 0.2, false, 1e-6);
    add(l, 0.0, 0.1, false, 1e-6);
    add_ray(at_angle(3.0));
    EXPECT_EQ(run(floor()), 1);
}

TEST_F(CurvesOrder, TangentCurvesAreOrderedByMarching)
{
    // A line along +x, a circle of radius 0.1 tangent to it at the origin
    // and bending towards +y (or -y), and a line along -x.
    for (const auto& [towards, expected] :
         {std::pair{1.0, std::vector<int>{0, 1, 2}}, std::pair{-1.0, std::vector<int>{0, 2, 1}}}) {
        ends.clear(), pieces.clear(), into_flags.clear(), tolerances.clear();
        add(line({0, 0, 0}, {1, 0, 0}), 0.0, 0.2, false, 1e-5);
        const vector centre{0, 0.1 * towards, 0};
        node* c = as_node(GDS_create_circle(centre, {0, 0, towards}, 0.1, DS_temporary, {0, -towards, 0}));
        add(c, 0.0, pi / 2, false, 1e-5);
        add(line({0, 0, 0}, {-1, 0, 0}), 0.0, 0.2, false, 1e-5);
        ASSERT_NEAR(length(ends[2].pvec), 0.0, 1e-12) << "the circle starts at the origin";
        int ambiguous = -1;
        EXPECT_EQ(run(floor(), 1e-5, &ambiguous), 0) << towards;
        EXPECT_EQ(order, expected) << towards;
        EXPECT_EQ(ambiguous, 0) << towards;
    }
}

TEST_F(CurvesOrder, CurvesAtAConeApexUseThePseudoNormal)
{
    node* cone = as_node(GDS_create_cone({0, 0, 0}, {0, 0, 1}, 0.0, std::sqrt(0.5), std::sqrt(0.5), '+', DS_temporary,
                                         {1, 0, 0}));
    for (double a : {0.3, 2.5, 4.4}) add_ray(MAT_normalise(at_angle(a) + vector{0, 0, 1}));
    svec apex{};
    QCU_set_svec(&apex, cone, {0, 0, 0}, NULL_DOUBLE, NULL_DOUBLE);
    vector pseudo{};
    ASSERT_TRUE(QSU_pseudo_normal(&pseudo, &apex));
    ASSERT_GT(std::fabs(pseudo.z), 0.9) << "the apex's limiting normal lies along the axis";
    EXPECT_EQ(run(cone), 0);
    EXPECT_EQ(order, pseudo.z > 0 ? (std::vector<int>{0, 1, 2}) : (std::vector<int>{0, 2, 1}));
}

TEST_F(CurvesOrder, FewerThanTwoCurvesIsACallersMistake)
{
    report_capture capture;
    EXPECT_EQ(run(floor()), 0) << "no curves";
    add_ray(at_angle(1.0));
    EXPECT_EQ(run(floor()), 1) << "one curve";
    EXPECT_EQ(order[0], 0);
    ASSERT_EQ(capture.all().size(), 2u);
    EXPECT_EQ(capture.all()[0].format, "How on earth am I going to order $d curves???");
    EXPECT_EQ(capture.all()[0].error_class, ERR_mild_interface);
}

TEST_F(CurvesOrder, APieceThatNeverLeavesThePointCannotBeOrdered)
{
    add_ray(at_angle(1.0));
    add(line({0, 0, 0}, {1, 0, 0}), 0.0, 0.0);
    EXPECT_EQ(run(floor()), 1);
}

// A stub leaving the point beside a line through it, met forwards and
// backwards. Held as a piece of a line or of a straight B-curve its branch
// is ordered between the line's two. Held on a trimmed curve it cannot be:
// a trimmed curve gives neither a handed tangent nor a parameter for the
// finite difference, so its polar point is never found and the ordering
// fails, short or long; the same trimmed curve bounded on its basis curve
// is ordered.
TEST_F(CurvesOrder, AStubOnATrimmedCurveIsOrderedOnlyOnItsBasis)
{
    node* through = line(-0.01 * at_angle(0.0), 0.01 * at_angle(0.0));
    enum holder { plain_line, straight_b_curve, trimmed_line, trimmed_on_basis };
    struct row {
        const char* name;
        holder h;
        double length;
        int result;
    };
    const row rows[] = {
        {"a piece of a line", plain_line, 1e-4, 0},
        {"a straight B-curve", straight_b_curve, 1e-4, 0},
        {"a short trimmed line", trimmed_line, 1e-4, 1},
        {"a long trimmed line", trimmed_line, 0.005, 1},
        {"a short trimmed line bounded on its basis", trimmed_on_basis, 1e-4, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        ends.clear(), pieces.clear(), into_flags.clear(), tolerances.clear();
        const vector tip = r.length * at_angle(1.0);
        cvec a{}, b{};
        if (r.h == straight_b_curve) {
            const double xyz[6] = {0, 0, 0, tip.x, tip.y, tip.z};
            const double knots[2] = {0, 1};
            const int mults[2] = {2, 2};
            node* stub = as_node(GDS_create_b_curve(3, 1, 2, xyz, 2, knots, mults, false, false, false, DS_temporary));
            a = {stub, {0, 0, 0}, 0.0};
            b = {stub, tip, 1.0};
        } else if (r.h == plain_line) {
            node* stub = line({0, 0, 0}, tip);
            a = {stub, {0, 0, 0}, 0.0};
            b = {stub, tip, r.length};
        } else {
            auto* trimmed = GDS_create_trimmed_curve(line({0, 0, 0}, tip), {0, 0, 0}, tip, NULL_DOUBLE, NULL_DOUBLE,
                                                     DS_temporary);
            if (r.h == trimmed_on_basis) {
                CNS_bound_whole_curve(&a, &b, as_node(trimmed));
                ASSERT_NE(a.curve, as_node(trimmed));
            } else {
                a = {as_node(trimmed), {0, 0, 0}, NULL_DOUBLE};
                b = {as_node(trimmed), tip, NULL_DOUBLE};
            }
        }
        ends.push_back(a);
        ends.push_back(b);
        pieces.push_back({&ends[ends.size() - 2], &ends.back()});
        into_flags.push_back(0);
        tolerances.push_back(1e-6);
        add(through, 0.01, 0.02, false, RES_linear() / 2);
        add(through, 0.0, 0.01, true, RES_linear() / 2);
        report_capture capture;
        ASSERT_EQ(run(floor(), 0.0), r.result);
        if (r.result == 0) {
            EXPECT_EQ(order, (std::vector<int>{0, 2, 1}));
            EXPECT_TRUE(capture.all().empty());
        } else {
            ASSERT_FALSE(capture.all().empty());
            EXPECT_EQ(capture.all()[0].format, "Failed to find handed tangent!!!");
            EXPECT_EQ(capture.all()[0].error_class, ERR_mild_internal);
        }
    }
}

}  // namespace
