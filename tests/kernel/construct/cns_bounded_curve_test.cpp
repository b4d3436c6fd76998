// Bounded curves covering whole curves: the ends of conics, of open and
// periodic B-curves of either sense, of trimmed curves, and the refusal of a
// null curve; the sweep of a swept surface against its section's plane.
#include "kernel/construct/cns.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/geometry/geometry_fixture.h"
#include "tests/kernel/construct/failure_raised.h"
#include "tests/kernel/geometry/intersection_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

class BoundedCurves : public GeometryEnquiry {
protected:
    // With x_axis along y and radius 2, the point at parameter 0 is {1, 2 + 2, 3} = {1, 4, 3} for
    // either sense. Tests compare against that literal, so a change to the centre, axis or radius
    // here must be carried into them.
    node* circle(char sense)
    {
        auto* c = make<CIRCLE_s>(CIRCLE_nt);
        c->centre = {1, 2, 3};
        c->normal = {0, 0, 1};
        c->x_axis = {0, 1, 0};
        c->radius = 2;
        c->sense = sense;
        return reinterpret_cast<node*>(c);
    }
    // The major axis lies along x, so parameter 0 is at {3, 0, 0}; the sense '-' must not move it.
    node* ellipse()
    {
        auto* e = make<ELLIPSE_s>(ELLIPSE_nt);
        e->centre = {0, 0, 0};
        e->normal = {0, 0, 1};
        e->x_axis = {1, 0, 0};
        e->major_radius = 3;
        e->minor_radius = 1;
        e->sense = '-';
        return reinterpret_cast<node*>(e);
    }
    // An open cubic Bezier B-curve over [0, 1].
    node* open_b_curve(char sense)
    {
        // Four points of three coordinates. Degree 3 needs multiplicities that add up to 4 + 3 + 1
        // = 8; two knots of multiplicity 4 give that and clamp the curve to its first and last
        // points.
        const double vertices[] = {0, 0, 0, 1, 2, 0, 3, 2, 0, 4, 0, 0};
        const double knots[] = {0, 1};
        const int mults[] = {4, 4};
        auto* b = GDS_create_b_curve(3, 3, 4, vertices, 2, knots, mults, false, false, false, DS_temporary);
        // The creating call takes no sense, so it is set on the finished node.
        b->sense = sense;
        return reinterpret_cast<node*>(b);
    }
    // Degree 2 over four vertices that wrap round: five simple knots make four spans, so
    // parameters 0 and 4 name the same point.
    node* periodic_b_curve()
    {
        const double vertices[] = {1, 0, 0, 0, 1, 0, -1, 0, 0, 0, -1, 0};
        const double knots[] = {0, 1, 2, 3, 4};
        const int mults[] = {1, 1, 1, 1, 1};
        return reinterpret_cast<node*>(
            GDS_create_b_curve(3, 2, 4, vertices, 5, knots, mults, true, true, false, DS_temporary));
    }
};

// Compares exactly, with no tolerance: two ends that differ by rounding alone count as different.
bool same_cvec(const cvec& a, const cvec& b) { return a.curve == b.curve && a.pvec == b.pvec && a.t == b.t; }

TEST_F(BoundedCurves, ConicsBoundToTwoEqualCvecsAtZero)
{
    for (const char sense : {'+', '-'}) {
        node* c = circle(sense);
        cvec start{}, end{};
        // The returned pair points at the caller's own cvecs, so it is valid for as long as they
        // are.
        const bounded_curve whole = CNS_bound_whole_curve(&start, &end, c);
        EXPECT_EQ(whole.start, &start);
        EXPECT_EQ(whole.end, &end) << "two distinct cvecs";
        EXPECT_EQ(start.curve, c);
        EXPECT_EQ(start.t, 0.0);
        EXPECT_EQ(start.pvec, (vector{1, 4, 3})) << "centre + radius x_axis, sense " << sense;
        EXPECT_TRUE(same_cvec(start, end));
    }
    node* e = ellipse();
    cvec start{}, end{};
    CNS_bound_whole_curve(&start, &end, e);
    EXPECT_EQ(start.pvec, (vector{3, 0, 0}));
    EXPECT_EQ(start.t, 0.0);
    EXPECT_TRUE(same_cvec(start, end));
}

// The knots run from 0 to 1 for both open curves; the sense decides which of the two parameters
// becomes the start.
TEST_F(BoundedCurves, BCurvesRunAlongTheirSense)
{
    struct {
        const char* name;
        node* curve;
        double start_t;
        double end_t;
    } cases[] = {
        {"open, sense +", open_b_curve('+'), 0.0, 1.0},
        {"open, sense -: from the high parameter to the low", open_b_curve('-'), 1.0, 0.0},
    };
    for (const auto& c : cases) {
        cvec start{}, end{};
        // An empty string means that nothing was raised. The assertion stops the test before the
        // cvecs are read after a failure.
        ASSERT_EQ(construct_failure_raised([&] { CNS_bound_whole_curve(&start, &end, c.curve); }), "");
        EXPECT_EQ(start.t, c.start_t) << c.name;
        EXPECT_EQ(end.t, c.end_t) << c.name;
        EXPECT_EQ(start.curve, c.curve) << c.name;
    }
    cvec start{}, end{};
    node* periodic = periodic_b_curve();
    ASSERT_EQ(construct_failure_raised([&] { CNS_bound_whole_curve(&start, &end, periodic); }), "");
    EXPECT_TRUE(same_cvec(start, end)) << "a periodic B-curve has equal ends";
}

TEST_F(BoundedCurves, TrimmedCurveGivesItsTrimPoints)
{
    auto* trimmed = make<TRIMMED_CURVE_s>(TRIMMED_CURVE_nt);
    trimmed->basis_curve = circle('+');
    trimmed->point_1 = {1, 4, 3};
    trimmed->parm_1 = 0.0;
    trimmed->point_2 = {-1, 2, 3};
    // A quarter turn. The circle's second axis is normal x x_axis = {-1, 0, 0}, so the point here
    // is {1 - 2, 2, 3} = {-1, 2, 3}, which agrees with point_2.
    trimmed->parm_2 = 1.5707963267948966;
    trimmed->sense = '-';
    cvec start{}, end{};
    // Remembers the sequence number of the newest error record, so that records left by earlier
    // work are not taken for a report of the call below.
    const int before = [] {
        ERR_record r{};
        ERR_ask_nth_error(&r, 0);
        return r.sequence;
    }();
    // The result is kept and asserted further down, so the search for the report runs even when
    // the call raises.
    const std::string trim_raised =
        construct_failure_raised([&] { CNS_bound_whole_curve(&start, &end, reinterpret_cast<node*>(trimmed)); });
    ERR_record report{};
    bool reported = false;
    // Index 0 is the newest record and negative indices go back in time. At most four records are
    // looked at, and the walk stops at the first one that is not newer than the remembered
    // sequence.
    for (int n = 0; n > -4; --n) {
        ERR_ask_nth_error(&report, n);
        if (report.sequence <= before) break;
        reported = reported || (report.error_class == ERR_mild_internal &&
                                std::string(report.routine) == "CNS_bound_whole_curve");
    }
    EXPECT_TRUE(reported) << "sense '-' is reported as not supported";
    ASSERT_EQ(trim_raised, "") << "bounding the trimmed curve: the trim points of the trimmed curve were not found";
    // The cvec refers to the basis curve and not to the trimmed node that was passed in.
    EXPECT_EQ(start.curve, trimmed->basis_curve) << "sense '-': the start is the high end";
}

class BoundedIntersections : public IntersectionCurves {};

// A closed intersection curve bounds from its one "H" limit to itself,
// whether its end field shares that limit, holds a record of its own or is
// null (as a received curve may hold it).
TEST_F(BoundedIntersections, HLimitBoundsAtItsPointWhateverTheEndHolds)
{
    // Nine angles in steps of 45 degrees, from 0 to a full turn, so the last one comes back to the
    // place of the first and the curve is closed.
    std::vector<double> angles;
    for (int i = 0; i <= 8; ++i) angles.push_back(i * 2 * std::numbers::pi / 8);
    enum class end_field { shared, own, null };
    for (const end_field held : {end_field::shared, end_field::own, end_field::null}) {
        SCOPED_TRACE(static_cast<int>(held));
        // An end type of 'H' gives the end a record of its own, while '_' leaves it sharing the
        // start limit. The null case is built as shared and then has its end field cleared.
        INTERSECTION_s* c = curve(angles, 'H', held == end_field::own ? 'H' : '_');
        if (held == end_field::null) c->end = nullptr;
        cvec start{}, end{};
        CNS_bound_whole_curve(&start, &end, reinterpret_cast<node*>(c));
        const vector s = at_angle(angles.front()).pvec;
        EXPECT_EQ(start.curve, reinterpret_cast<node*>(c));
        EXPECT_EQ(end.curve, reinterpret_cast<node*>(c));
        EXPECT_EQ(start.pvec, s);
        EXPECT_EQ(end.pvec, s);
        // The interval of a curve without an end field is the chart's to
        // give (it may be null); both ends take the same one.
        if (held != end_field::null) {
            EXPECT_NE(start.t, NULL_DOUBLE);
        }
        // This also covers the null case, where both parameters may be NULL_DOUBLE.
        EXPECT_EQ(start.t, end.t);
    }
}

// A curve whose limits carry their parameters has its interval without a
// chart: one that cannot be made (two parallel planes) does not stop the
// bound.
TEST_F(BoundedIntersections, LimitsWithParametersBoundWithoutAChart)
{
    // The planes z = 0 and z = 1 have the same normal and do not meet, so no chart can be computed
    // from them.
    node* low_plane = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, null_vector));
    node* high_plane = reinterpret_cast<node*>(GDS_create_plane({0, 0, 1}, {0, 0, 1}, DS_temporary, null_vector));
    hvec first = at_angle(0.0), last = at_angle(1.0);
    first.t = 0.0;
    // The parameter 2.0 differs from the angle 1.0, so finding it in end.t shows that it was read
    // from the limit.
    last.t = 2.0;
    // Both entries hold the same hvec, so the expected result does not depend on which of them is
    // read.
    hvec start_limit[2] = {first, first};
    hvec end_limit[2] = {last, last};
    INTERSECTION_s* c =
        GDS_create_intersection(low_plane, high_plane, 'L', start_limit, 'L', end_limit, DS_temporary);
    // A chart present at this stage would supply the interval itself and the test would prove
    // nothing.
    ASSERT_EQ(c->chart, nullptr);
    cvec start{}, end{};
    std::string failure;
    // ERR_protect returns the body's value when nothing is raised and the handler's value
    // otherwise, so false means a normal return and true an unwind.
    const bool unwound = ERR_protect(
        [&] {
            CNS_bound_whole_curve(&start, &end, reinterpret_cast<node*>(c));
            return false;
        },
        [&](const ERR_record& r) {
            failure = r.routine;
            return true;
        });
    ASSERT_FALSE(unwound) << "bounding a curve whose limits carry parameters unwound in " << failure;
    EXPECT_EQ(start.curve, reinterpret_cast<node*>(c));
    EXPECT_EQ(start.pvec, first.pvec);
    EXPECT_EQ(start.t, 0.0);
    EXPECT_EQ(end.curve, reinterpret_cast<node*>(c));
    EXPECT_EQ(end.pvec, last.pvec);
    EXPECT_EQ(end.t, 2.0);
}

TEST_F(BoundedCurves, NullCurveIsAnException)
{
    cvec start{}, end{};
    // The starting value -1 is replaced in the handler, so the final comparison also depends on
    // the handler having run.
    int error_class = -1;
    const bool unwound = ERR_protect(
        [&] {
            CNS_bound_whole_curve(&start, &end, nullptr);
            return false;
        },
        [&](const ERR_record& r) {
            error_class = r.error_class;
            EXPECT_STREQ(r.module, "CNS");
            EXPECT_STREQ(r.routine, "CNS_bound_whole_curve");
            return true;
        });
    EXPECT_TRUE(unwound);
    EXPECT_EQ(error_class, ERR_exception);
}

TEST_F(BoundedCurves, SweepNormalToACircularSection)
{
    auto* swept = make<SWEPT_SURF_s>(SWEPT_SURF_nt);
    swept->section = circle('+');
    // The sweep is parallel to the circle's normal but has length 2: its direction counts, not its
    // length.
    swept->sweep = {0, 0, 2};
    EXPECT_TRUE(CNS_sweep_normal_to_profile(swept)) << "swept along the circle's normal";
    // A tilt of 0.01 in 2, about 0.3 degrees, is already too much to count as normal.
    swept->sweep = {0, 0.01, 2};
    EXPECT_FALSE(CNS_sweep_normal_to_profile(swept)) << "a tilted sweep";
}

}  // namespace

namespace {

TEST_F(BoundedCurves, SpunProfileBetweenItsParameters)
{
    auto* spun = make<SPUN_SURF_s>(SPUN_SURF_nt);
    spun->profile = circle('+');
    spun->start_param = NULL_DOUBLE;
    spun->end_param = 1.5707963267948966;
    cvec start{}, end{};
    ASSERT_EQ(construct_failure_raised([&] { CNS_spun_profile_bcurve(&start, &end, spun); }), "");
    EXPECT_EQ(start.t, 0.0) << "the profile's own start stands in for the missing end";
    EXPECT_EQ(start.pvec, (vector{1, 4, 3}));
    EXPECT_EQ(end.t, spun->end_param);
    // The cosine of a rounded quarter turn is not exactly zero, so this point needs a tolerance.
    // At parameter 0 the sine and cosine are exact, and the start point is compared exactly.
    EXPECT_LT(length(end.pvec - vector{-1, 2, 3}), 1e-14) << "the point at end_param";

    spun->start_param = NULL_DOUBLE;
    spun->end_param = NULL_DOUBLE;
    // The cvecs still hold the quarter arc from above, so equal ends here show that they were
    // written again.
    const bounded_curve whole = CNS_spun_profile_bcurve(&start, &end, spun);
    EXPECT_EQ(whole.start, &start);
    EXPECT_TRUE(same_cvec(start, end)) << "neither end: the whole circle";
}

}  // namespace
