// Blend checks: the ranges, the spine on the offset sides (with the offset
// through a circular side's axis), the limits, the blend bound, and the
// self-intersection search of the full check over the faces on a blend,
// which never passes what it could not search. After every case the
// thread's check depth is 0 and every guard, both blend guards included,
// is clear.
#include "tests/kernel/check/check_fixture.h"
#include "tests/kernel/construct/failure_raised.h"
#include "tests/kernel/geometry/charted_intersection.h"

#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr vector X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};

node* as_node(void* n) { return static_cast<node*>(n); }

BLENDED_EDGE_s* blend_of(node* side_0, double range_0, node* side_1, double range_1, node* spine)
{
    return GDS_create_blended_edge({side_0, range_0, 0.0, 'R'}, {side_1, range_1, 0.0, 'R'}, spine, '_', nullptr,
                                   nullptr, '+', DS_temporary);
}

node* plane_at(vector p, vector normal)
{
    return as_node(GDS_create_plane(p, normal, DS_temporary, MAT_perpendicular(normal)));
}

node* cylinder_about_z(double radius, char sense)
{
    return as_node(GDS_create_cylinder({0, 0, 0}, Z, radius, sense, DS_temporary, X));
}

node* line_along_z(double x) { return as_node(GDS_create_line({x, 0, 0}, Z, DS_temporary)); }

// Between the cylinder of radius 5 about z (range -12: the ball beyond the
// axis, offset distance 12 - 10 = 2) and the plane y = -12 (range 12): the
// ball centres lie on the line x = 7, y = 0.
BLENDED_EDGE_s* beyond_the_axis(double spine_x)
{
    return blend_of(cylinder_about_z(5, '+'), -12, plane_at({0, -12, 0}, Y), 12, line_along_z(spine_x));
}

// A ball of radius r rolling round the unit circle in z = 0, on the plane
// z = -r and inside a cylinder about z (sense '-') whose offset by r holds
// the circle. At radius 2 the contact on the cylinder's side points at the
// circle's centre, and the blend folds: at t = 0 the fold point is
// (-1, 0, 0). At radius 0.5 the ball fits inside the circle's curvature.
BLENDED_EDGE_s* round_the_circle(double r)
{
    node* circle = as_node(GDS_create_circle({0, 0, 0}, Z, 1.0, DS_temporary, X));
    return blend_of(plane_at({0, 0, -r}, Z), r, cylinder_about_z(r > 1 ? 1.0 : 1.0 + r, '-'), r, circle);
}

// The blend as the surface of one face whose parameter box is cached: u
// (the spine parameter) over `u`, v over [0, 1].
FACE_s* face_on(BLENDED_EDGE_s* blend, interval u)
{
    auto* face = reinterpret_cast<FACE_s*>(DS_alloc_node(FACE_nt, 0, DS_temporary, nullptr));
    face->surface = as_node(blend);
    face->u_int = u;
    face->v_int = {0, 1};
    face->next_on_surface = face;
    blend->owner = as_node(face);
    return face;
}

// An hvec of a point, its tangent and parameter, without surface
// parameters.
hvec bare_hvec(vector p, vector tangent, double t)
{
    hvec h{};
    h.pvec = p;
    h.u[0] = h.u[1] = h.v[0] = h.v[1] = NULL_DOUBLE;
    h.tangent = tangent;
    h.t = t;
    return h;
}

// A blend of radius 2 on the charted unit circle. Its second side is a blend bound of no
// blend, which has no distance: sections away from chart points (whose
// contacts come from the sides) cannot be evaluated.
BLENDED_EDGE_s* charted_with_an_unmeasurable_side()
{
    INTERSECTION_s* spine = charted_unit_circle();
    node* bound = as_node(GDS_create_blend_bound(nullptr, 0, '+', DS_temporary));
    return blend_of(plane_at({0, 0, -50}, Z), 2.0, bound, 2.0, as_node(spine));
}

class BlendChecks : public GeometryChecks {
protected:
    static bool mild_report(const std::string& routine, const std::string& message)
    {
        for (const seen_report& r : reports())
            if (r.error_class == ERR_mild_internal && r.routine == routine && r.format == message) return true;
        return false;
    }

    static std::vector<int> fault_codes()
    {
        std::vector<int> codes;
        for (const seen_report& r : reports())
            if (r.routine == "GCH__report") codes.push_back(r.code);
        return codes;
    }

    static int full_check(BLENDED_EDGE_s* blend, vector* result, int full = 1)
    {
        return trapped([&] { return GCH_full_check_blended_edge(result, as_node(blend), full); });
    }
};

bool near_point(vector a, vector b, double tolerance) { return std::sqrt(dot(a - b, a - b)) <= tolerance; }

}  // namespace

TEST_F(BlendChecks, RangesMatchInMagnitude)
{
    EXPECT_EQ(trapped([] { return GCH_check_blend_ranges(0.01, -0.01); }), 0);
    EXPECT_EQ(trapped([] { return GCH_check_blend_ranges(0.01, 0.02); }), 94);
    EXPECT_EQ(trapped([] { return GCH_check_blended_edge(as_node(beyond_the_axis(7))); }), 0);
    BLENDED_EDGE_s* unequal = beyond_the_axis(7);
    unequal->range[1] = 12.5;
    EXPECT_EQ(trapped([&] { return GCH_check_blended_edge(as_node(unequal)); }), 94);
}

TEST_F(BlendChecks, SpineOnTheOffsetSides)
{
    struct spine_case {
        const char* name;
        std::function<BLENDED_EDGE_s*()> make;
        int fault;
    };
    const spine_case cases[] = {
        {"the ball beyond the cylinder's axis: offset 2, spine at x = 7", [] { return beyond_the_axis(7); }, 0},
        {"the same with the spine at x = 17", [] { return beyond_the_axis(17); }, 98},
        {"no spine",
         [] {
             BLENDED_EDGE_s* b = beyond_the_axis(7);
             b->spine = nullptr;
             return b;
         },
         98},
        // Whether a parabola lies on a plane is not told: no proof either
        // way.
        {"a spine whose coincidence with the offsets cannot be told",
         [] {
             node* parabola = DS_alloc_node(PARABOLA_nt, 0, DS_temporary, nullptr);
             return blend_of(plane_at({0, 0, -1}, Z), 1, plane_at({0, -1, 0}, Y), 1, parabola);
         },
         1},
        // Sides that cannot be offset (a blend bound is refused) would fail
        // the test: an intersection spine passes with no offset made.
        {"an intersection spine between sides that have no offsets",
         [] {
             node* bound = as_node(GDS_create_blend_bound(nullptr, 0, '+', DS_temporary));
             return blend_of(bound, 1, bound, 1, charted_with_an_unmeasurable_side()->spine);
         },
         0},
    };
    for (const spine_case& c : cases) {
        SCOPED_TRACE(c.name);
        BLENDED_EDGE_s* blend = c.make();
        EXPECT_EQ(trapped([&] { return GCH_check_blend_spine(as_node(blend)); }), c.fault);
        EXPECT_EQ(trapped([&] { return GCH_check_blended_edge(as_node(blend)); }), c.fault);
    }
}

TEST_F(BlendChecks, SpineTestPassesAtOnceUnderEitherBlendGuard)
{
    BLENDED_EDGE_s* off = beyond_the_axis(17);
    for (int guard : {1, 10}) {
        SCOPED_TRACE(guard);
        const int fault = trapped([&] {
            GCH_guard_scope held(guard);
            return GCH_check_blend_spine(as_node(off));
        });
        EXPECT_EQ(fault, 0);
    }
}

TEST_F(BlendChecks, Limits)
{
    const auto with_limits = [](double start_u, bool end) {
        BLENDED_EDGE_s* b = beyond_the_axis(7);
        hvec s = bare_hvec({7, 0, 0}, {NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE}, NULL_DOUBLE);
        s.u[0] = start_u;
        hvec e = bare_hvec({7, 0, 5}, {NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE}, NULL_DOUBLE);
        BLENDED_EDGE_s* limited = GDS_create_blended_edge({b->surface[0], b->range[0], 0.0, 'R'},
                                                          {b->surface[1], b->range[1], 0.0, 'R'}, b->spine, 'L', &s,
                                                          &e, '+', DS_temporary);
        if (!end) limited->end = nullptr;
        return limited;
    };
    struct limit_case {
        const char* name;
        BLENDED_EDGE_s* blend;
        int fault;
        const char* routine;  // of the mild report, when one is expected
        const char* message;
    };
    BLENDED_EDGE_s* start_only = with_limits(NULL_DOUBLE, true);
    start_only->start = nullptr;
    const limit_case cases[] = {
        {"both limits on the spine, their surface parameters null", with_limits(NULL_DOUBLE, true), 0, nullptr,
         nullptr},
        {"only a start limit", with_limits(NULL_DOUBLE, false), 117, "GCH__blend_limits",
         "1st limit is set but 2nd limit is null."},
        {"only an end limit", start_only, 117, "GCH__blend_limits", "2nd limit set whereas 1st is n't"},
        {"a limit with a surface parameter set", with_limits(0.5, true), 117, "check_limit", "Invalid limit"},
    };
    for (const limit_case& c : cases) {
        SCOPED_TRACE(c.name);
        reports().clear();
        EXPECT_EQ(trapped([&] { return GCH_check_blended_edge(as_node(c.blend)); }), c.fault);
        if (c.message != nullptr) {
            EXPECT_TRUE(mild_report(c.routine, c.message));
        }
    }
    BLENDED_EDGE_s* off_spine = with_limits(NULL_DOUBLE, true);
    GDS_hvecs(off_spine->end->hvec)[0].pvec = {8, 0, 5};
    EXPECT_EQ(trapped([&] { return GCH_check_blended_edge(as_node(off_spine)); }), 52)
        << "a limit off the spine is the point-on-curve fault";
}

TEST_F(BlendChecks, BlendBounds)
{
    node* blend = as_node(beyond_the_axis(7));
    const auto bound = [&](node* of, short side) { return as_node(GDS_create_blend_bound(of, side, '+', DS_temporary)); };
    EXPECT_EQ(trapped([&] { return GCH_check_blend_bound(bound(blend, 0)); }), 0);
    EXPECT_EQ(trapped([&] { return GCH_check_blend_bound(bound(blend, 1)); }), 0);
    EXPECT_EQ(trapped([&] { return GCH_check_blend_bound(bound(blend, 2)); }), 120);
    EXPECT_EQ(trapped([&] { return GCH_check_blend_bound(bound(plane_at({0, 0, 0}, Z), 0)); }), 16)
        << "a bound of a plane";
}

TEST_F(BlendChecks, ParameterSpanTakesTheShorterWayRound)
{
    struct span_case {
        double a, b, period;
        interval span;
    };
    const double tau = 2 * 3.141592653589793;
    const span_case cases[] = {
        {0.5, 0.2, NULL_DOUBLE, {0.2, 0.5}}, {0.2, 0.5, tau, {0.2, 0.5}},       {0.2, 6.0, tau, {6.0, 0.2 + tau}},
        {6.0, 0.2, tau, {6.0, 0.2 + tau}},   {0.5, 0.2, tau, {0.2, 0.5}},
    };
    for (const span_case& c : cases) {
        const interval span = GCH_parameter_span(c.a, c.b, c.period);
        EXPECT_DOUBLE_EQ(span.low, c.span.low) << c.a << " to " << c.b;
        EXPECT_DOUBLE_EQ(span.high, c.span.high) << c.a << " to " << c.b;
    }
}

TEST_F(BlendChecks, SelfIntersectionOnAFaceOfTheBlend)
{
    vector result = null_vector;
    BLENDED_EDGE_s* folding = round_the_circle(2.0);
    face_on(folding, {-0.5, 0.5});
    ASSERT_EQ(trapped([&] { return GCH_check_blended_edge(as_node(folding)); }), 0) << "a sound blend";
    EXPECT_EQ(full_check(folding, &result), 129);
    EXPECT_TRUE(near_point(result, {-1, 0, 0}, 1e-9)) << "the fold point";
    EXPECT_EQ(full_check(folding, &result, 0), 0) << "no search unless asked for";

    BLENDED_EDGE_s* fitting = round_the_circle(0.5);
    face_on(fitting, {-0.5, 0.5});
    EXPECT_EQ(full_check(fitting, &result), 0);
    EXPECT_TRUE(vector_is_null(result));
}

TEST_F(BlendChecks, ABlendFailingItsBasicCheckFailsTheFullCheck)
{
    BLENDED_EDGE_s* fitting = round_the_circle(0.5);
    face_on(fitting, {-0.5, 0.5});
    fitting->range[1] = 0.6;
    EXPECT_EQ(asserted([&] { return GCH_full_check_blended_edge(nullptr, as_node(fitting), 1); }), 0);
    EXPECT_EQ(fault_codes(), (std::vector<int>{94, 117})) << "the search itself finds nothing";
}

TEST_F(BlendChecks, WhatTheSearchCouldNotReachIsNotPassed)
{
    vector result = null_vector;
    EXPECT_EQ(full_check(beyond_the_axis(7), &result), 1) << "a sound blend on no face";
    EXPECT_EQ(full_check(beyond_the_axis(7), &result, 0), 0);

    BLENDED_EDGE_s* boxless = round_the_circle(0.5);
    face_on(boxless, {-0.5, 0.5})->surface = nullptr;
    EXPECT_EQ(full_check(boxless, &result), 1) << "a face without a parameter box";

    // Between chart points the section's contacts come from the sides, and
    // the second side has no distance.
    BLENDED_EDGE_s* charted = charted_with_an_unmeasurable_side();
    face_on(charted, {0.01, 0.05});
    vector fold = null_vector;
    int answer = -1;
    bool regular = true;
    const std::string raised = construct_failure_raised([&] {
        answer = QSU_blend_fold_check(&fold, as_node(charted), 0.01, NULL_INT, false, NULL_DOUBLE, NULL_DOUBLE);
        regular = QSU_blend_regular_at(as_node(charted), 0.01, NULL_INT, false, nullptr);
    });
    ASSERT_EQ(raised, "") << "the fold check on the blend";
    EXPECT_EQ(answer, QSU_fold_not_evaluated);
    EXPECT_FALSE(regular);
    EXPECT_EQ(full_check(charted, &result), 1);
}

// A face box whose high u lies past a chart point, however little, has its
// high end tested as well as the chart points; its low end is tested only
// when it lies past its chart point by more than the linear resolution.
// At chart points this blend's contacts come from the chart and it does not
// fold; away from them its sections cannot be evaluated (its second side
// has no distance), so an end that is tested leaves the search untested.
TEST_F(BlendChecks, FaceBoxEndsPastAChartPoint)
{
    const double chart_6 = -0.5 + 0.1 * 6;  // the parameter of chart hvec 6
    struct box_case {
        const char* what;
        interval u;
        int fault;
    };
    const box_case cases[] = {
        {"both ends at chart points", {0.0, chart_6}, 0},
        {"high end past its chart point within the resolution", {0.0, chart_6 + 0.1 * RES_linear()}, 1},
        {"low end past its chart point within the resolution", {0.1 * RES_linear(), chart_6}, 0},
        {"low end past its chart point beyond the resolution", {2 * RES_linear(), chart_6}, 1},
    };
    for (const box_case& c : cases) {
        // Opposite ranges put the contact of the chart's cylinder outside
        // the circle: no fold there.
        node* bound = as_node(GDS_create_blend_bound(nullptr, 0, '+', DS_temporary));
        BLENDED_EDGE_s* charted = blend_of(plane_at({0, 0, -50}, Z), 2.0, bound, -2.0, as_node(charted_unit_circle()));
        face_on(charted, c.u);
        vector result = null_vector;
        EXPECT_EQ(full_check(charted, &result), c.fault) << c.what;
    }
}
