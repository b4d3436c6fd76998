// Isoparameter curves: the exact lines and circles of the analytic kinds
// against their closed forms, the results for parameters past poles, apexes
// and bounded ends, the kinds without curves, and bounded curves whose
// cvecs sit at the surface points of their bounds.
#include "tests/kernel/geometry/eval_fixture.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcs.h"
#include "kernel/maths/res.h"
#include "tests/kernel/maths/report_capture.h"

namespace {

// Drives QCS_parameter_curve_unb and QCS_parameter_curve over surfaces built on the spot, where
// direction 0 holds u and direction 1 holds v. The tests run tables of cases in a loop and tag
// failures with the row's name, so a new case is usually a new row. Geometry is compared within
// 1e-12, result codes exactly. The tests share the session's linear precision, so the one that
// changes it has to restore it before it ends.
constexpr vector ex{1, 0, 0}, ey{0, 1, 0}, ez{0, 0, 1};

node* as_node(void* p) { return reinterpret_cast<node*>(p); }

// The distance from point p to the line through root along direction.
double off_line(vector p, vector root, vector direction)
{
    // The cross product's length is the distance times the length of direction, so dividing by
    // dot(direction, direction) under the root lets direction have any non-zero length. With d =
    // (3, 4, 0) and direction = (2, 0, 0), x is (0, 0, -8) and the result is sqrt(64 / 4) = 4.
    const vector d = p - root;
    const vector x = cross(d, direction);
    return std::sqrt(dot(x, x) / dot(direction, direction));
}

}  // namespace

TEST_F(Evaluation, AnalyticIsoparameterCurvesMatchTheirClosedForms)
{
    node* plane = as_node(GDS_create_plane({1, 2, 3}, ez, DS_temporary, ex));
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, ez, 2.0, '+', DS_temporary, ex));
    // Sine and cosine of the cone's half angle, 30 degrees. The radius grows by s / c per unit of
    // height, so the section at v = 1 has radius 1 + 0.577 = 1.577.
    const double s = std::sin(pi / 6), c = std::cos(pi / 6);
    node* cone = as_node(GDS_create_cone({0, 0, 0}, ez, 1.0, s, c, '+', DS_temporary, ex));
    node* sphere = as_node(GDS_create_sphere({1, 1, 1}, 3.0, '+', DS_temporary, ez, ex));
    node* torus = as_node(GDS_create_torus({0, 0, 0}, ez, 5.0, 1.0, '+', DS_temporary, ex));

    // The expected line is given by one of its points and a direction. For the plane at (1, 2, 3)
    // with x axis ex, holding u = 2 gives the line through (3, 2, 3) along ey.
    struct line_case {
        const char* name;
        node* surface;
        int direction;
        double parameter;
        vector on_line;  // a point the line passes through
        vector along;
    } lines[] = {
        {"plane, u held", plane, 0, 2.0, {3, 2, 3}, ey},
        {"plane, v held", plane, 1, -1.0, {1, 1, 3}, ex},
        {"cylinder at u = 2 pi + 0.1 is the line at 0.1", cylinder, 0, two_pi + 0.1,
         {2 * std::cos(0.1), 2 * std::sin(0.1), 0}, ez},
        {"cone generator", cone, 0, pi / 2, {0, 1, 0}, {0, s, c}},
    };
    for (const auto& k : lines) {
        node* curve = nullptr;
        ASSERT_EQ(QCS_parameter_curve_unb(&curve, k.surface, k.direction, k.parameter, false, true, DS_temporary), 0)
            << k.name;
        // The cast below is valid only for a LINE_s, so a wrong node type has to end the test
        // here.
        ASSERT_EQ(DS_node_type(curve), LINE_nt) << k.name;
        const auto* line = reinterpret_cast<const LINE_s*>(curve);
        EXPECT_LT(off_line(k.on_line, line->pvec, line->direction), 1e-12) << k.name;
        // A zero cross product accepts either orientation of the line. It would accept a zero
        // direction too, but off_line then divides zero by zero, and the NaN fails the check
        // above.
        EXPECT_LT(gap(cross(line->direction, k.along), {0, 0, 0}), 1e-12) << k.name;
    }

    // Expected values come from the surface's own formula. The sphere latitude at v = pi / 6 has
    // its centre raised by 3 sin(pi / 6) = 1.5 and radius 3 cos(pi / 6) = 2.598; the torus
    // parallel at v = pi / 3 has radius 5 + 0.5.
    struct circle_case {
        const char* name;
        node* surface;
        int direction;
        double parameter;
        vector centre;
        vector normal;
        double radius;
    } circles[] = {
        {"cylinder section", cylinder, 1, 4.0, {0, 0, 4}, ez, 2.0},
        {"cone section above the base", cone, 1, 1.0, {0, 0, 1}, ez, 1.0 + s / c},
        {"sphere equator", sphere, 1, 0.0, {1, 1, 1}, ez, 3.0},
        {"sphere meridian", sphere, 0, pi / 2, {1, 1, 1}, ex, 3.0},
        {"sphere latitude", sphere, 1, pi / 6, {1, 1, 1 + 1.5}, ez, 3.0 * c},
        {"torus tube", torus, 0, pi / 2, {0, 5, 0}, ex, 1.0},
        {"torus outer equator", torus, 1, 0.0, {0, 0, 0}, ez, 6.0},
        {"torus parallel", torus, 1, pi / 3, {0, 0, std::sin(pi / 3)}, ez, 5.0 + std::cos(pi / 3)},
    };
    for (const auto& k : circles) {
        node* curve = nullptr;
        ASSERT_EQ(QCS_parameter_curve_unb(&curve, k.surface, k.direction, k.parameter, false, true, DS_temporary), 0)
            << k.name;
        ASSERT_EQ(DS_node_type(curve), CIRCLE_nt) << k.name;
        const auto* circle = reinterpret_cast<const CIRCLE_s*>(curve);
        EXPECT_LT(gap(circle->centre, k.centre), 1e-12) << k.name;
        EXPECT_LT(gap(cross(circle->normal, k.normal), {0, 0, 0}), 1e-12) << k.name;
        EXPECT_NEAR(circle->radius, k.radius, 1e-12) << k.name;
    }
}

TEST_F(Evaluation, IsoparameterCurvesThatCannotBeMadeSayWhy)
{
    // With base radius 1 and tangent 0.577, the radius reaches zero at v = -1.732. The row at v =
    // -3 is therefore past the apex, where the formula gives a negative radius.
    node* cone = as_node(GDS_create_cone({0, 0, 0}, ez, 1.0, 0.5, std::sqrt(0.75), '+', DS_temporary, ex));
    node* sphere = as_node(GDS_create_sphere({0, 0, 0}, 3.0, '+', DS_temporary, ez, ex));
    node* plane = as_node(GDS_create_plane({0, 0, 0}, ez, DS_temporary, ex));
    node* bound = as_node(GDS_create_blend_bound(plane, 0, '+', DS_temporary));
    node* line = as_node(GDS_create_line({0, 0, 0}, ex, DS_temporary));
    node* swept = as_node(GDS_create_swept_surf(line, ez, '+', DS_temporary));
    // Expected results: 2 when the held parameter lies at or past a pole or beyond the apex, 1
    // when the surface kind has no such curve, 0 when a curve is made.
    struct {
        const char* name;
        node* surface;
        int direction;
        double parameter;
        int expected;
    } cases[] = {
        {"cone section beyond its apex", cone, 1, -3.0, 2},
        {"sphere at its pole", sphere, 1, pi / 2, 2},
        {"sphere past its pole", sphere, 1, pi / 2 + 0.5, 2},
        {"blend bound has none", bound, 0, 0.0, 1},
        {"swept surface asks the extraction", swept, 0, 0.5, 0},
    };
    for (const auto& k : cases) {
        node* curve = nullptr;
        // Starts at a value no row expects, so a call that never assigns it cannot pass for a
        // result.
        int result = -1;
        const std::string raised = raised_by([&] {
            result = QCS_parameter_curve_unb(&curve, k.surface, k.direction, k.parameter, false, true, DS_temporary);
        });
        // A row that raised in one of the two functions named below passes without its result
        // being compared. Text containing "class" falls through to the assertion after this block
        // and fails there.
        if (!raised.empty() && raised.find("class") == std::string::npos) {
            // A surface whose scales or extraction failed.
            EXPECT_TRUE(raised == "QSU_parameter_scale" || raised == "CNS_extracted_curve") << k.name << raised;
            continue;
        }
        ASSERT_EQ(raised, "") << k.name;
        EXPECT_EQ(result, k.expected) << k.name;
    }
}

// Circles of a surface's own radius are made whatever their size: a tiny
// one comes back (result 0), a point circle comes back with its warning and
// result 3; only circles whose radius the held parameter sets are refused
// below tol.
TEST_F(Evaluation, CirclesOfTheSurfacesOwnRadiusAreMadeAndPointCirclesWarned)
{
    const double tiny = 5e-9;     // below tol (1e-8), above 0.1 RES_linear
    const double point = 1e-10;  // below 0.1 RES_linear
    // The direction in each row picks the circle whose radius is the surface's own: v held on the
    // cylinder, u held on the sphere and the torus.
    struct {
        const char* name;
        node* surface;
        int direction;
        double radius;
        int expected;
    } cases[] = {
        {"tiny cylinder section", as_node(GDS_create_cylinder({0, 0, 0}, ez, tiny, '+', DS_temporary, ex)), 1, tiny, 0},
        {"point cylinder section", as_node(GDS_create_cylinder({0, 0, 0}, ez, point, '+', DS_temporary, ex)), 1, point,
         3},
        {"point sphere meridian", as_node(GDS_create_sphere({0, 0, 0}, point, '+', DS_temporary, ez, ex)), 0, point, 3},
        {"point torus tube", as_node(GDS_create_torus({0, 0, 0}, ez, 5.0, point, '+', DS_temporary, ex)), 0, point, 3},
    };
    for (const auto& k : cases) {
        node* curve = nullptr;
        int result = -1;
        // Declared inside the loop and before the call, so that each row sees the reports of its
        // own call only.
        report_capture reports;
        const std::string raised = raised_by([&] {
            result = QCS_parameter_curve_unb(&curve, k.surface, k.direction, 0.0, false, true, DS_temporary);
        });
        ASSERT_EQ(raised, "") << k.name;
        EXPECT_EQ(result, k.expected) << k.name;
        ASSERT_NE(curve, nullptr) << k.name;
        ASSERT_EQ(DS_node_type(curve), CIRCLE_nt) << k.name;
        // Compared exactly, since the radius has to arrive unchanged from the surface, even at
        // 1e-10.
        EXPECT_EQ(reinterpret_cast<const CIRCLE_s*>(curve)->radius, k.radius) << k.name;
        bool warned = false;
        for (const captured_report& r : reports.all())
            warned = warned || (r.error_class == ERR_warning && r.format == "Don't return point circle");
        // Checks both directions: the point circles must give the warning and the tiny one must
        // not.
        EXPECT_EQ(warned, k.expected == 3) << k.name;
    }
}

TEST_F(Evaluation, SessionPrecisionIsPutBackOnEveryExit)
{
    // Differs from the default, so a call that reset the precision to the default instead of the
    // caller's value would be caught.
    const double caller = 1e-5;
    ASSERT_EQ(RES_set_length_scale(caller, true, -1), 0);
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, ez, 2.0, '+', DS_temporary, ex));
    node* curve = nullptr;
    EXPECT_EQ(QCS_parameter_curve_unb(&curve, cylinder, 1, 0.0, false, true, DS_temporary), 0);
    EXPECT_EQ(RES_linear(), caller);
    // An unwinding extraction leaves the caller's precision too.
    node* line = as_node(GDS_create_line({0, 0, 0}, ex, DS_temporary));
    node* swept = as_node(GDS_create_swept_surf(line, ez, '+', DS_temporary));
    // Whether this call raises is left open; only the precision afterwards matters.
    raised_by([&] { QCS_parameter_curve_unb(&curve, swept, 0, 0.0, false, true, DS_temporary); });
    EXPECT_EQ(RES_linear(), caller);
    // The checks since the precision was set are all EXPECT, so a failing one still reaches this
    // line and later tests start from the default.
    RES_set_length_scale(RES_default_linear, true, -1);
}

TEST_F(Evaluation, BoundedIsoparameterCurvesHaveTheirEndsOnTheSurface)
{
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, ez, 2.0, '+', DS_temporary, ex));
    node* torus = as_node(GDS_create_torus({0, 0, 0}, ez, 5.0, 1.0, '+', DS_temporary, ex));
    struct {
        const char* name;
        node* surface;
        int direction;
        double parameter, start, end;
    } cases[] = {
        {"cylinder generator", cylinder, 0, 0.3, -1.0, 2.5},
        {"cylinder section", cylinder, 1, 1.5, 0.2, 1.0},
        {"torus tube", torus, 0, 1.0, 0.5, 2.0},
        {"torus parallel", torus, 1, 0.4, -1.0, 1.0},
    };
    for (const auto& k : cases) {
        bounded_curve piece{};
        cvec a{}, b{};
        ASSERT_EQ(QCS_parameter_curve(&piece, k.surface, k.direction, k.parameter, k.start, k.end, DS_temporary, &a, &b),
                  0)
            << k.name;
        // The piece points at the caller's cvecs, so a and b have to outlive it.
        EXPECT_EQ(piece.start, &a);
        EXPECT_EQ(piece.end, &b);
        for (const auto& [c, at] : {std::pair{&a, k.start}, std::pair{&b, k.end}}) {
            svec s{};
            // The held parameter goes to the slot that direction names and the bound to the other.
            // For the torus tube, u stays 1.0 while v is 0.5 at a and 2.0 at b.
            const double u = k.direction == 0 ? k.parameter : at, v = k.direction == 0 ? at : k.parameter;
            ASSERT_EQ(QSU_svec_at_parms(&s, nullptr, 0, 0, u, v, k.surface, false, false), 0);
            EXPECT_LT(gap(c->pvec, s.pvec), 1e-12) << k.name;
            EXPECT_EQ(c->t, NULL_DOUBLE) << k.name << ": analytic curves leave t to be found";
        }
    }

    // Both bounds null: the whole curve.
    bounded_curve whole{};
    cvec a{}, b{};
    ASSERT_EQ(QCS_parameter_curve(&whole, cylinder, 1, 0.0, NULL_DOUBLE, NULL_DOUBLE, DS_temporary, &a, &b), 0);
    EXPECT_EQ(DS_node_type(a.curve), CIRCLE_nt);
    EXPECT_LT(gap(a.pvec, b.pvec), 1e-12) << "a closed curve bounded whole starts where it ends";

    // A null parameter is refused with a returning report.
    report_capture capture;
    EXPECT_EQ(QCS_parameter_curve(&whole, cylinder, 1, NULL_DOUBLE, 0.0, 1.0, DS_temporary, &a, &b), 2);
    // Stops the test when the list is empty, before its first element is read.
    ASSERT_EQ(capture.all().size(), 1u);
    EXPECT_EQ(capture.all()[0].error_class, ERR_mild_interface);
    EXPECT_EQ(capture.all()[0].format, "null parameter");
}
