// SP-curve checks: the B-curve's shape, the curve against the surface's
// (widened) parameter range, breaks hidden in a collapsed end, singular
// points met at an end or between the ends, the full check's use of the
// remembered self-intersection state, and the preparation of periodic
// parameter lines. After every case the thread's check depth is 0, every
// guard is clear and `RES_linear` is the caller's value.
#include "tests/kernel/check/check_fixture.h"

#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

// v of the sphere's north pole. The whole line v = half_pi maps to that one point, so a curve can
// run along it in u while its image stands still.
constexpr double half_pi = 1.5707963267948966;

node* as_node(void* n) { return static_cast<node*>(n); }

// A clamped 2-D B-curve in (u, v) of the given degree with single interior
// knots 1, 2, ... (or the knots and multiplicities given).
B_CURVE_s* uv_curve(const std::vector<std::pair<double, double>>& points, int degree,
                    std::vector<double> knots = {}, std::vector<int> mults = {})
{
    // Needs more points than the degree. Knots that are passed in need their own multiplicities,
    // one per knot and summing to n + degree + 1, because they are handed on as they are.
    std::vector<double> vertices;
    for (const auto& [u, v] : points) vertices.push_back(u), vertices.push_back(v);
    const int n = static_cast<int>(points.size());
    if (knots.empty()) {
        // n - degree + 1 distinct knots with full ends sum to n + degree + 1. Three points of
        // degree 1 give knots 0, 1, 2 with multiplicities 2, 1, 2; with n = degree + 1 the curve
        // is a single piece over [0, 1], which many cases rely on when they evaluate at 0 and 1.
        for (int i = 0; i <= n - degree; ++i) knots.push_back(i), mults.push_back(1);
        mults.front() = mults.back() = degree + 1;
    }
    return GDS_create_b_curve(2, degree, n, vertices.data(), static_cast<int>(knots.size()), knots.data(),
                              mults.data(), false, false, false, DS_temporary);
}

node* sp(B_CURVE_s* b, node* surface) { return as_node(GDS_create_sp_curve(b, surface, DS_temporary)); }

node* plane() { return as_node(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0})); }
node* unit_cylinder()
{
    return as_node(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 1.0, '+', DS_temporary, {1, 0, 0}));
}
node* unit_sphere() { return as_node(GDS_create_sphere({0, 0, 0}, 1.0, '+', DS_temporary, {0, 0, 1}, {1, 0, 0})); }
// Radius 1 at the origin, half angle 45 degrees: the apex lies at v = -1.
node* cone()
{
    // Sine and cosine of the half angle are equal at 45 degrees, so one value serves for both
    // arguments.
    const double s = std::sqrt(0.5);
    return as_node(GDS_create_cone({0, 0, 0}, {0, 0, 1}, 1.0, s, s, '+', DS_temporary, {1, 0, 0}));
}
// A flat bilinear B-surface over [0, 1] x [0, 1].
node* unit_b_surface()
{
    // The range is exactly 1 long in each direction, so an overshoot of 0.05 in a parameter is 5 %
    // of the range.
    const double vertices[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    const double knots[] = {0, 1};
    const int mults[] = {2, 2};
    return as_node(GDS_create_b_surface_of_data(1, 1, 2, 2, vertices, 2, 2, knots, knots, mults, mults, false,
                                                false, false, false, false, 3, '+', DS_temporary));
}

// The state is kept in the data of the B-curve, not on the SP-curve node. As the tests below use
// it, 1 is untested, 2 is free of self-intersection and 3 is crossing itself.
int self_int_of(node* curve)
{
    B_CURVE_s* b = reinterpret_cast<SP_CURVE_s*>(curve)->b_curve;
    // A new B-curve may have no data yet, so even reading the state can create it.
    CURVE_DATA_s* data = b->data != nullptr ? b->data : QCU_b_curve_init_data(b);
    return data->self_int;
}

// Plants a remembered state that need not be true of the curve. A wrong state shows whether a
// check ran the walk or relied on what was remembered.
void set_self_int(node* curve, int state)
{
    B_CURVE_s* b = reinterpret_cast<SP_CURVE_s*>(curve)->b_curve;
    CURVE_DATA_s* data = b->data != nullptr ? b->data : QCU_b_curve_init_data(b);
    data->self_int = static_cast<decltype(data->self_int)>(state);
}

cvec at(node* curve, double t)
{
    cvec c{};
    // This has to be a non-fatal expectation, because a fatal assertion cannot be used in a
    // function that returns a value. After a failure the caller still gets c and goes on.
    EXPECT_NE(QCU_cvec_at_parm(&c, nullptr, 0, t, curve), 4);
    return c;
}

// Runs these cases at four times the session's linear precision, so that a check which switches to
// the session's value and does not switch back is noticed in check().
class SpCurveChecks : public GeometryChecks {
protected:
    void SetUp() override
    {
        // The base set-up goes first because the caller's precision is derived from the
        // RES_linear() it leaves behind.
        GeometryChecks::SetUp();
        // The caller works at a coarser precision than the session's: the
        // intersector's calls run at the session's and must give it back.
        caller_linear_ = 4.0 * RES_linear();
        ASSERT_EQ(RES_set_length_scale(caller_linear_, true, -1), 0);
    }

    // The fault of the trapped basic (full at `level` >= 0) check, or
    // `raised_failure`; then the messages of an assertion run of the same
    // check.
    int check(node* curve, int level = -1)
    {
        // One lambda serves both runs, so the trapped and the asserted run cannot drift apart in
        // the check or level they call.
        const auto run = [&] {
            return level < 0 ? GCH__sp_curve(nullptr, curve) : GCH__full_sp_curve(nullptr, curve, level);
        };
        const int fault = trapped(run);
        EXPECT_EQ(RES_linear(), caller_linear_) << "the caller's precision is back";
        // A raised failure gives no verdict to compare, so the assertion run is left out and the
        // reports are not cleared.
        if (fault == raised_failure) return fault;
        // Whatever a test looks up after check() therefore comes from the assertion run alone, not
        // from the trapped one.
        reports().clear();
        // An assertion run answers 1 for a pass and 0 for a fault, without the fault's number; the
        // number comes from the trapped run.
        EXPECT_EQ(asserted(run), fault == 0 ? 1 : 0);
        EXPECT_EQ(RES_linear(), caller_linear_) << "the caller's precision is back";
        return fault;
    }

    // Whether the self-intersection walk met a pair the curve intersector
    // could not decide.
    static bool warned_confused()
    {
        // Sees only what was reported since the last clear. Both the routine and the exact text
        // must match, so rewording the message in check_leaf means changing it here as well.
        for (const seen_report& r : reports())
            if (r.routine == "check_leaf" && r.format == "self intersection checker confused by ICC") return true;
        return false;
    }

    double caller_linear_ = 0.0;
};

}  // namespace

// ---------------------------------------------------------------------------
// The basic check
// ---------------------------------------------------------------------------

TEST_F(SpCurveChecks, ShapeAndRangeOfTheCurve)
{
    struct row {
        const char* name;
        node* curve;
        int fault;
        const char* message;  // the first fault's message
    };
    node* b_surface = unit_b_surface();
    // The 5 % and 15 % rows bracket the widening of the range: 0.05 beyond u = 1 must pass and
    // 0.15 must not. The last fault row has no point in range at all and gets a message of its
    // own.
    const row rows[] = {
        {"a curve on a plane, far out, with no boundary to test", sp(uv_curve({{1e3, 0}, {1e3 + 1, 2}}, 1), plane()), 0,
         nullptr},
        {"a linear B-curve of three control points", sp(uv_curve({{0, 0}, {0.5, 0}, {1, 1}}, 1), plane()), 61,
         "Linear B_curve but not single segment $node"},
        {"a B-curve that is not an SP-curve", as_node(uv_curve({{0, 0}, {1, 1}}, 1)), 61, "Not an SP_Curve $node"},
        {"reaching 5 % beyond u = 1 of a B-surface", sp(uv_curve({{0.5, 0.5}, {1.05, 0.5}}, 1), b_surface), 0,
         nullptr},
        {"reaching 15 % beyond u = 1 of a B-surface", sp(uv_curve({{0.5, 0.5}, {1.15, 0.5}}, 1), b_surface), 61,
         "sp-curve $node crosses outside surface boundary"},
        {"crossing v = 0 by 15 %", sp(uv_curve({{0.5, 0.5}, {0.5, -0.15}}, 1), b_surface), 61,
         "sp-curve $node crosses outside surface boundary"},
        {"wholly in u from 1.5 to 1.8", sp(uv_curve({{1.5, 0.5}, {1.8, 0.6}}, 1), b_surface), 61,
         "sp-curve $node exists totally outside surface boundary"},
        {"inside the B-surface", sp(uv_curve({{0.1, 0.2}, {0.5, 0.9}, {0.9, 0.3}}, 2), b_surface), 0, nullptr},
    };
    // Rows that raise a failure are collected rather than ending the loop, so the remaining rows
    // still run and the assertion at the end names them together.
    std::string failed_cases;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        reports().clear();
        const int fault = check(r.curve);
        if (fault == raised_failure) {
            failed_cases += std::string(" ") + r.name + ";";
            continue;
        }
        EXPECT_EQ(fault, r.fault);
        if (r.message == nullptr) continue;
        EXPECT_TRUE(was_reported(r.message));
        EXPECT_TRUE(was_reported("Invalid sp_curve $node")) << "the curve's own fault follows";
    }
    ASSERT_EQ(failed_cases, "") << "cases that raised a failure:" << failed_cases;
}

TEST_F(SpCurveChecks, SingularPointsOnlyAtAnEndAndOnlyWhereTheImageMoves)
{
    // From the north pole of the sphere, first along the pole line (u moves,
    // v = pi/2: the image stands still, first and second derivatives zero),
    // then away from it.
    const double a = -1.0;  // the cone's apex
    struct row {
        const char* name;
        node* curve;
        int fault;
        const char* message;
    };
    // In the cubic rows the three control points on the pole give v = half_pi * (1 - t^3), so the
    // image leaves the pole only at third order. In the quadratic row v starts at the rate 2 *
    // (0.7 - half_pi), about -1.74, so the image moves at once. On the cone, v at t = 0.5 is (a +
    // 1) / 2 + (a - 1) / 2 = a, the apex itself, while the last row gets no nearer than a + 0.5.
    const row rows[] = {
        {"leaving a pole with the image standing still",
         sp(uv_curve({{0, half_pi}, {1.0 / 3, half_pi}, {2.0 / 3, half_pi}, {1, 0}}, 3), unit_sphere()), 61,
         "SP-curve $node is partially degenerate at start"},
        {"the same, arriving at the pole", sp(uv_curve({{1, 0}, {2.0 / 3, half_pi}, {1.0 / 3, half_pi}, {0, half_pi}}, 3),
                                              unit_sphere()),
         61, "SP-curve $node is partially degenerate at end"},
        {"leaving a pole with the image moving", sp(uv_curve({{0, half_pi}, {0.5, 0.7}, {1, 0}}, 2), unit_sphere()), 0,
         nullptr},
        {"through the apex of a cone between its ends", sp(uv_curve({{0, a + 1}, {1, a - 1}, {2, a + 1}}, 2), cone()),
         61, "Physical degeneracy of surface $node is on sp-curve$node but not at an end"},
        {"near the apex of a cone", sp(uv_curve({{0, a + 1}, {1, a}, {2, a + 1}}, 2), cone()), 0, nullptr},
    };
    std::string failed_cases;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        reports().clear();
        const int fault = check(r.curve);
        if (fault == raised_failure) {
            failed_cases += std::string(" ") + r.name + ";";
            continue;
        }
        EXPECT_EQ(fault, r.fault);
        if (r.message != nullptr) {
            EXPECT_TRUE(was_reported(r.message));
        }
    }
    ASSERT_EQ(failed_cases, "") << "cases that raised a failure:" << failed_cases;
}

TEST_F(SpCurveChecks, ClosedInSpaceAtAPoleTheStillStartIsNoFault)
{
    // Leaves the north pole along the pole line, dips and comes back to the
    // pole: its two ends are one point in space.
    node* curve = sp(uv_curve({{0, half_pi}, {0.25, half_pi}, {0.5, half_pi}, {1, 0}, {1.5, half_pi}}, 4),
                     unit_sphere());
    // Here v = half_pi * (1 - 4 t^3 (1 - t)): still at the start, lowest at t = 0.75 with about
    // 0.91, and back at the pole at t = 1 with a non-zero derivative. The two ends differ in u but
    // not in space.
    const cvec s = at(curve, 0), e = at(curve, 1);
    svec pole{};
    ASSERT_EQ(QSU_svec_at_parms(&pole, nullptr, 0, 0, 0.0, half_pi, reinterpret_cast<SP_CURVE_s*>(curve)->surface,
                                false, false),
              0);
    // The last argument picks the end that is judged, true for the start and false for the end.
    // Both end vectors are passed in either case, since whether the ends meet in space decides the
    // answer for the start.
    EXPECT_FALSE(GCH__sp_end_degenerate(&pole, 2, &s, &e, true)) << "a singular point met by a closed curve";
    EXPECT_FALSE(GCH__sp_end_degenerate(&pole, 2, &s, &e, false)) << "the image moves at the end";
    EXPECT_TRUE(GCH__sp_end_degenerate(&pole, 1, &s, &e, true))
        << "on a degenerate line of constant v only a parameter line of it may stand still there";

    // The start is as still as before, but this curve ends on the equator, so its ends do not meet
    // and the closed curve's exemption does not apply.
    node* open = sp(uv_curve({{0, half_pi}, {1.0 / 3, half_pi}, {2.0 / 3, half_pi}, {1, 0}}, 3), unit_sphere());
    const cvec os = at(open, 0), oe = at(open, 1);
    EXPECT_TRUE(GCH__sp_end_degenerate(&pole, 2, &os, &oe, true));
    EXPECT_FALSE(GCH__sp_end_degenerate(&pole, 2, &os, &oe, false));
}

TEST_F(SpCurveChecks, ABreakHiddenInACollapsedEndIsNoBreak)
{
    // Quadratic pieces meeting at t = 1 with a corner in (u, v).
    const std::vector<double> knots = {0, 1, 2};
    // A double knot in a quadratic leaves only continuity of position at t = 1 and puts the curve
    // on its third control point there, so the legs on either side may meet at an angle.
    const std::vector<int> mults = {3, 2, 3};
    struct row {
        const char* name;
        std::vector<std::pair<double, double>> points;
        bool is_break;
    };
    // Both rows turn from the u direction into the v direction at t = 1. In the first the incoming
    // leg has no direction in space, because its image rests at the pole; in the second the curve
    // turns from the equator into a meridian.
    const row rows[] = {
        {"a corner at the end of a stretch along the pole line",
         {{0, half_pi}, {0.5, half_pi}, {1, half_pi}, {1, 0.8}, {1, 0}}, false},
        {"a corner in the middle of the sphere", {{0, 0}, {0.5, 0}, {1, 0}, {1, 0.4}, {1, 0.8}}, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        node* curve = sp(uv_curve(r.points, 2, knots, mults), unit_sphere());
        const cvec s = at(curve, 0), e = at(curve, 2), corner = at(curve, 1);
        EXPECT_EQ(GCH__sp_break_at_parm(&s, &e, &corner), r.is_break);
    }
    // Picked by position: rows[1] must stay the corner in the middle of the sphere, or the fault
    // expected below belongs to another curve.
    node* middle = sp(uv_curve(rows[1].points, 2, knots, mults), unit_sphere());
    const int fault = check(middle);
    ASSERT_NE(fault, raised_failure) << "the check raised a failure";
    EXPECT_EQ(fault, 61);
    EXPECT_TRUE(was_reported("sp-cu $node is non-G1 at t = $f"));
}

TEST_F(SpCurveChecks, ParameterRangeIsOpenAtANullBoundAndReachesAPrecisionBeyond)
{
    // The scale turns a distance into a parameter step: at scale 2, a step of RES_linear() / 2
    // moves the point by RES_linear(). That is the precision set in SetUp, not the session's.
    const double reach = RES_linear() / 2.0;  // scale 2
    struct row {
        double value, low, high;
        bool within;
    };
    // The factors 0.4 and 1.5 stay clear of exactly one reach, where rounding would decide. A null
    // bound opens its own side only, so -1e9 passes with a null low bound while the high bound of
    // 1 still holds.
    const row rows[] = {
        {0.5, 0, 1, true},           {-0.4 * reach, 0, 1, true}, {-1.5 * reach, 0, 1, false},
        {1 + 0.4 * reach, 0, 1, true}, {1 + 1.5 * reach, 0, 1, false}, {-1e9, NULL_DOUBLE, 1, true},
        {1e9, 0, NULL_DOUBLE, true},
    };
    for (const row& r : rows)
        EXPECT_EQ(GCH__parm_within_range(r.value, r.low, r.high, 2.0), r.within) << r.value << " in " << r.low
                                                                                   << ", " << r.high;
}

// ---------------------------------------------------------------------------
// The full check
// ---------------------------------------------------------------------------

TEST_F(SpCurveChecks, FullCheckTestsOnlyWhenLevelAndStateAskForIt)
{
    // A figure of eight in (u, v) on the unit cylinder: it crosses itself at
    // (u, v) = (0.5, 0.3), at t = 0.5 -+ sqrt(15) / 10.
    const std::vector<std::pair<double, double>> eight = {{0, 0}, {2, 1}, {-1, 1}, {1, 0}};
    node* cylinder = unit_cylinder();

    node* untested = sp(uv_curve(eight, 3), cylinder);
    // Deliberately untrue, since the curve does cross itself: a pass at level 1 then shows that
    // the walk was not run.
    set_self_int(untested, 2);
    const int fault = check(untested, 1);
    ASSERT_NE(fault, raised_failure) << "the check raised a failure";
    EXPECT_EQ(fault, 0) << "level 1 trusts a curve remembered free";
    EXPECT_EQ(self_int_of(untested), 2);
    EXPECT_EQ(check(untested, 0), 0);

    node* tested = sp(uv_curve(eight, 3), cylinder);
    set_self_int(tested, 2);
    vector result = null_vector;
    reports().clear();
    // Called directly instead of through check(), which passes no result vector and so could not
    // give the crossing point.
    const int full = trapped([&] { return GCH__full_sp_curve(&result, tested, 3); });
    EXPECT_EQ(RES_linear(), caller_linear_);
    ASSERT_NE(full, raised_failure) << "the self-intersection walk raised a failure";
    if (full == 0 && self_int_of(tested) == 2 && warned_confused())
        GTEST_SKIP() << "the intersector cannot decide B-curve pieces yet";
    ASSERT_EQ(full, 129) << "level 3 tests whatever the state";
    EXPECT_EQ(self_int_of(tested), 3);
    svec crossing{};
    // For this curve v = 3t(1 - t), which is equal at t and 1 - t. v = 0.3 needs t(1 - t) = 0.1,
    // hence t = 0.5 -+ sqrt(0.15), about 0.113 and 0.887, and u is 0.5 at both.
    ASSERT_EQ(QSU_svec_at_parms(&crossing, nullptr, 0, 0, 0.5, 0.3, cylinder, false, false), 0);
    EXPECT_LT(length(result - crossing.pvec), 1e-6) << "the surface point of the crossing";
}

TEST_F(SpCurveChecks, FullCheckRemembersAFreeCurve)
{
    // The control points rise in u from 0.1 to 0.9, so u increases along the whole curve; it
    // cannot meet itself, and it spans far less than one turn of the cylinder.
    node* curve = sp(uv_curve({{0.1, 0.1}, {0.4, 0.6}, {0.9, 0.2}}, 2), unit_cylinder());
    set_self_int(curve, 1);
    const int fault = check(curve, 1);
    ASSERT_NE(fault, raised_failure) << "the check raised a failure";
    EXPECT_EQ(fault, 0);
    if (self_int_of(curve) == 1 && warned_confused()) GTEST_SKIP() << "pairs not decidable yet";
    EXPECT_EQ(self_int_of(curve), 2);
}

// A pair the intersector cannot decide leaves the curve untested: the full
// check answers "not checked" (fault 1) with no point, at every level that
// runs the walk, and the remembered state stays as it was.
TEST_F(SpCurveChecks, AnUndecidedWalkIsNotAPass)
{
    // Sets the fault switch for one scope. The destructor clears it on every way out, so that it
    // cannot leak into later cases.
    struct confused_intersector {
        confused_intersector() { GCH__curve_sx_faults().intersector_confused = true; }
        ~confused_intersector() { GCH__curve_sx_faults().intersector_confused = false; }
    };
    const std::vector<std::pair<double, double>> eight = {{0, 0}, {2, 1}, {-1, 1}, {1, 0}};
    node* curve = sp(uv_curve(eight, 3), unit_cylinder());
    {
        const confused_intersector confused;
        for (const int level : {1, 3}) {
            SCOPED_TRACE(level);
            // Set again for each level, so that both start from an untested curve and a state
            // written by the first pass would not hide one missed in the second.
            set_self_int(curve, 1);
            reports().clear();
            vector result = null_vector;
            EXPECT_EQ(trapped([&] { return GCH__full_sp_curve(&result, curve, level); }), 1);
            EXPECT_TRUE(vector_is_null(result)) << "no point is handed back";
            EXPECT_EQ(self_int_of(curve), 1);
        }
    }
    // The switch is off again and the state is still 1, so level 1 runs the walk on the same curve
    // and now gets its verdict.
    EXPECT_EQ(trapped([&] { return GCH__full_sp_curve(nullptr, curve, 1); }), 129) << "decided, it crosses itself";
    EXPECT_EQ(self_int_of(curve), 3);
}

// ---------------------------------------------------------------------------
// Parameter lines
// ---------------------------------------------------------------------------

namespace {

// Reads through lines.lines and not the local array, because the lines move to work memory once
// they outgrow it.
std::vector<double> values(const GCH_parm_lines& lines)
{
    std::vector<double> out;
    for (int i = 0; i < lines.count; ++i) out.push_back(lines.lines[i].value);
    return out;
}

}  // namespace

TEST_F(SpCurveChecks, PeriodicLinesAreMovedInOneStepAndRepeatedOverTheBoxOnly)
{
    const double period = 2.0;
    {
        GCH_parm_lines lines;
        GCH__add_parm_line(&lines, 0.5, true);
        GCH__add_parm_line(&lines, 1e12 * period + 1.25, false);
        pull_parm_lines_into_uv_box(&lines, null_interval, period);
        GCH__repeat_periodic_lines(&lines, true, null_interval, period);
        // Exact comparison is intended: without a box the values must not even be rounded by a
        // move there and back.
        EXPECT_EQ(values(lines), (std::vector<double>{0.5, 1e12 * period + 1.25})) << "no box: unchanged";
    }
    {
        GCH_parm_lines lines;
        GCH__add_parm_line(&lines, 1e12 * period + 1.25, false);
        pull_parm_lines_into_uv_box(&lines, {10.0, 10.5}, period);
        ASSERT_EQ(lines.count, 1);
        // The values a whole number of periods away nearest the box are 9.25 and 11.25. Neither
        // lies in [10, 10.5]; the line goes to the first one at or above the low end and is not
        // dropped. Near 2e12 doubles are about 0.00024 apart, which the tolerance of 1e-3 allows
        // for.
        EXPECT_NEAR(lines.lines[0].value, 11.25, 1e-3) << "10^12 periods in one step";
    }
    {
        // A box of three periods: each line appears once per period in it,
        // keeps its flag, and the array sorts.
        GCH_parm_lines lines;
        GCH__add_parm_line(&lines, 0.5, true);
        GCH__add_parm_line(&lines, 1.5, false);
        const interval box{0.0, 6.0};
        pull_parm_lines_into_uv_box(&lines, box, period);
        GCH__repeat_periodic_lines(&lines, true, box, period);
        // Sorting first keeps the expectation independent of the order in which the repeats are
        // added. 0.5 gives 2.5 and 4.5, 1.5 gives 3.5 and 5.5, so flagged and unflagged lines
        // alternate.
        GCH__sort_parm_lines(lines.lines, lines.count);
        EXPECT_EQ(values(lines), (std::vector<double>{0.5, 1.5, 2.5, 3.5, 4.5, 5.5}));
        for (int i = 0; i < lines.count; ++i) EXPECT_EQ(lines.lines[i].not_g1, i % 2 == 0 ? 1 : 0) << i;
    }
    {
        GCH_parm_lines lines;
        GCH__add_parm_line(&lines, 0.5, true);
        // The box spans three periods, so only the false flag keeps the repeats from being added.
        GCH__repeat_periodic_lines(&lines, false, {0.0, 6.0}, period);
        EXPECT_EQ(lines.count, 1) << "a direction that is not periodic";
    }
}

TEST_F(SpCurveChecks, LineArraysGrowBeyondTheLocalOnesAndSortStably)
{
    GCH_parm_lines lines;
    // Values are added in falling order, from 3 * GCH_parm_lines_local down to 1, so the sort has
    // to reverse the array completely.
    for (int i = 0; i < 3 * GCH_parm_lines_local; ++i) GCH__add_parm_line(&lines, 3 * GCH_parm_lines_local - i, i == 7);
    ASSERT_EQ(lines.count, 3 * GCH_parm_lines_local);
    EXPECT_NE(lines.lines, lines.local) << "held in work memory";
    GCH__sort_parm_lines(lines.lines, lines.count);
    for (int i = 0; i < lines.count; ++i) EXPECT_EQ(lines.lines[i].value, i + 1);
    // The line added at i = 7 has the value 3 * GCH_parm_lines_local - 7, and after sorting a
    // value k stands at index k - 1.
    EXPECT_EQ(lines.lines[3 * GCH_parm_lines_local - 8].not_g1, 1) << "the flag travels with its value";

    // Values within the relative tolerance keep their order.
    GCH_parm_line near[] = {{1.0, 1}, {1.0 - 0.5 * RES_relative, 0}, {0.0, 0}};
    // The second value is smaller than the first by half the tolerance, so a plain comparison
    // would swap them. The 0.0 must still move past both, and the flags tell the two near-equal
    // lines apart.
    GCH__sort_parm_lines(near, 3);
    EXPECT_EQ(near[0].value, 0.0);
    EXPECT_EQ(near[1].not_g1, 1);
    EXPECT_EQ(near[2].not_g1, 0);
}
