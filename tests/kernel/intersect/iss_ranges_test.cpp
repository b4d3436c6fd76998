// Working parameter ranges of the surfaces of a frame and the point tests
// of the phases.
#include "kernel/data/ds.h"
#include "tests/kernel/intersect/iss_fixture.h"

namespace {

// A test that needs a frame pushes one and then asks for a surface's ranges through of(), which
// works on the top of the stack. The push must therefore come first, and a test that loops over
// rows clears the stack before the next push.
class WorkingRanges : public IntersectorFrame {
protected:
    void TearDown() override
    {
        // Some tests push nothing, and a failed ASSERT can leave a frame behind, so the clearing
        // depends on the top and comes before the base teardown.
        if (stack.top != nullptr) ISS_clear_stack(&stack);
        IntersectorFrame::TearDown();
    }

    // Pushes a frame for the two surfaces bounded by the cube [-1, 1]^3.
    void push_boxed(node* s1, node* s2)
    {
        push(s1, s2, ISS_caller_whole);
        // push() takes no box, so it is set in the frame afterwards. It must be there before the
        // first call of of(), because ranges once worked out are kept in the frame.
        stack.top->b = box{{-1, 1}, {-1, 1}, {-1, 1}};
    }

    static node* swept_line(vector direction, vector sweep)
    {
        return n(GDS_create_swept_surf(line({0, 0, 0}, direction), sweep, '+', DS_temporary));
    }

    struct ranges {
        interval u;
        interval v;
    };
    ranges of(node* surface)
    {
        ranges r{};
        ISS2_surface_ranges(&r.u, &r.v, &stack, surface);
        return r;
    }
};

TEST_F(WorkingRanges, PlaneKeepsNullRanges)
{
    node* p = plane({0, 0, 0}, z_dir);
    push_boxed(p, cylinder({0, 0, 0}, z_dir, 0.5));
    const ranges r = of(p);
    EXPECT_TRUE(interval_is_null(r.u));
    EXPECT_TRUE(interval_is_null(r.v));
}

TEST_F(WorkingRanges, CylinderAxialRangeOnlyAgainstACylinder)
{
    struct row {
        const char* name;
        node* other;
        bool finite;
    };
    // The cylinder under test is the same in each row and only the kind of the other surface
    // changes, so a difference in the v range comes from that surface alone.
    const row rows[] = {
        {"other a cylinder", cylinder({0, 0, 0}, x_dir, 0.3), true},
        {"other a plane", plane({0, 0, 0}, x_dir), false},
        {"other a sphere", sphere({0, 0, 0}, 0.7), false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // The root at z = 0.25 shifts v against z: the box's ends -1 and 1 lie at v = -1.25 and
        // 0.75. With the extension the range is [-2.25, 1.75], which a range measured from the
        // origin would not match.
        node* c = cylinder({0, 0, 0.25}, z_dir, 0.5);
        push_boxed(c, r.other);
        const ranges got = of(c);
        if (r.finite) {
            // The box's axial extent from the root, 1 (twice the radius)
            // beyond it at both ends.
            EXPECT_NEAR(got.v.low, -1.25 - 1.0, 1e-9);
            EXPECT_NEAR(got.v.high, 0.75 + 1.0, 1e-9);
        } else {
            EXPECT_TRUE(interval_is_null(got.v));
        }
        // The next row needs a frame of its own, as this one holds the ranges of this row's
        // cylinder.
        ISS_clear_stack(&stack);
    }
}

TEST_F(WorkingRanges, SweptLineRanges)
{
    const double big = RES_ten_size();
    struct row {
        const char* name;
        vector direction;
        vector sweep;
        interval u;
    };
    // A point is u * direction + v * sweep. With the two parallel or opposite, a change in u can
    // be undone by v, so the box cannot bound u and the size limit stands in. With x_dir swept
    // along z_dir the point is (u, 0, v), and the box's x extent [-1, 1] is the u range.
    const row rows[] = {
        {"parallel to the sweep", z_dir, z_dir, {-big, big}},
        {"opposite to the sweep", z_dir, -1.0 * z_dir, {-big, big}},
        {"square to the sweep", x_dir, z_dir, {-1, 1}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        node* s = swept_line(r.direction, r.sweep);
        ASSERT_NE(s, nullptr);
        push_boxed(s, plane({0, 0, 0}, x_dir));
        const ranges got = of(s);
        EXPECT_NEAR(got.u.low, r.u.low, 1e-9);
        EXPECT_NEAR(got.u.high, r.u.high, 1e-9);
        ISS_clear_stack(&stack);
    }
}

TEST_F(WorkingRanges, RangesAreReusedFromTheFrame)
{
    node* a = cylinder({0, 0, 0}, z_dir, 0.5);
    // The second cylinder gives the first a finite v range: [-1, 1] from the box, extended by 1 at
    // both ends to [-2, 2].
    node* b = cylinder({0, 0, 0}, x_dir, 0.5);
    push_boxed(a, b);
    const ranges first = of(a);
    ASSERT_FALSE(interval_is_null(stack.top->ranges_1.u));
    EXPECT_EQ(stack.top->ranges_1.v.low, first.v.low);
    // A later request in the frame takes what the frame holds.
    stack.top->ranges_1.v = {-0.125, 0.125};
    // The box would give [-2, 2] again, so getting 0.125 at either end shows that the frame's
    // values were used and nothing was worked out anew.
    const ranges again = of(a);
    EXPECT_EQ(again.v.low, -0.125);
    EXPECT_EQ(again.v.high, 0.125);
}

TEST_F(WorkingRanges, UnfixableRangeIsReportedAndStaysNull)
{
    report_capture reports;
    interval u = null_interval;
    // An empty string from raised_by means that no error was raised: a sphere without a u range
    // ends in a report, and the caller gets its interval back null.
    ASSERT_EQ(raised_by([&] { fixup_u_range(&u, sphere({0, 0, 0}, 1.0), box{{-1, 1}, {-1, 1}, {-1, 1}}); }), "");
    EXPECT_TRUE(interval_is_null(u));
    EXPECT_EQ(count_of(reports, "No code to fix u range for surface $=node"), 1);
}

TEST_F(WorkingRanges, ParametersInRanges)
{
    node* c = cylinder({0, 0, 0}, z_dir, 1.0);
    node* s = sphere({0, 0, 0}, 1.0);
    const double half = pi / 2;
    struct row {
        const char* name;
        node* surface;
        double u, v;
        interval u_range, v_range;
        bool inside;
    };
    // A u below its range is tried one period up: 0.5 - two_pi becomes 0.5, inside [0, 1]. A u
    // above is not brought down, so 0.5 + two_pi is outside. The v of a cylinder gets no such
    // shift, although -1 - two_pi plus a period would be -1. At v = half on the sphere every u is
    // the same point, so u = 3 passes, but v must still lie in its own range.
    const row rows[] = {
        {"inside", c, 0.5, 0.0, {0, 1}, {-1, 1}, true},
        {"null ends impose nothing", c, 0.5, 50.0, {0, 1}, null_interval, true},
        {"v beyond", c, 0.5, 1.5, {0, 1}, {-1, 1}, false},
        {"one period below", c, 0.5 - two_pi, 0.0, {0, 1}, {-1, 1}, true},
        {"one period above", c, 0.5 + two_pi, 0.0, {0, 1}, {-1, 1}, false},
        {"not periodic along the axis", c, 0.5, -1.0 - two_pi, {0, 1}, {-1, 1}, false},
        {"on a sphere's pole whatever u", s, 3.0, half, {0, 1}, {0, half}, true},
        {"near but off the pole", s, 3.0, half - 0.1, {0, 1}, {0, half}, false},
        {"pole outside the range", s, 3.0, half, {0, 1}, {-half, 0}, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(ISS2_parms_in_ranges(r.u, r.v, r.u_range, r.v_range, r.surface), r.inside);
    }
}

TEST_F(WorkingRanges, KnownPointsOfTheResults)
{
    node* c = cylinder({0, 0, 0}, z_dir, 1.0);
    node* p = plane({0, 0, 0}, x_dir);
    svec on_1 = at(c, {1, 0, 0}), on_2 = at(p, {1, 0, 0});
    ISS_svec_pair isolated{&on_1, &on_2, nullptr, 0};
    ISS_results results{};
    results.isolated_points = &isolated;
    // The match is by distance: a tenth of the linear resolution away is the same point, ten times
    // the resolution is another.
    EXPECT_TRUE(ISS2_point_known(nullptr, &results, {1, 0, 0.1 * RES_linear()}));
    EXPECT_FALSE(ISS2_point_known(nullptr, &results, {1, 0, 10 * RES_linear()}));
    // With the isolated list emptied, only the terminator list can give the answer.
    results.isolated_points = nullptr;
    results.terminator_points = &isolated;
    EXPECT_TRUE(ISS2_point_known(nullptr, &results, {1, 0, 0}));
}

}  // namespace

namespace {

vector surface_point(node* surface, double u, double v)
{
    svec s{};
    QSU_svec_at_parms(&s, nullptr, 0, 0, u, v, surface, false, false);
    return s.pvec;
}

double distance(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

vector curve_point(node* curve, double t)
{
    cvec c{};
    QCU_cvec_at_parm(&c, nullptr, 0, t, curve);
    return c.pvec;
}

// Straight lines in the parameter spaces of surfaces of each kind of
// parameter space: the curve runs from the first pair at 0 to the second
// at 1 and stays straight in (u, v) between them.
TEST_F(WorkingRanges, ParameterLinesAsSpCurves)
{
    struct row {
        const char* name;
        node* surface;
        double u0, v0, u1, v1;
    };
    const row rows[] = {
        {"plane, oblique", plane({0, 0, 0}, z_dir), -1.0, 0.5, 2.0, -1.5},
        {"cylinder, along the axis", cylinder({0, 0, 0}, z_dir, 0.5), 1.0, -1.0, 1.0, 2.0},
        {"cylinder, helical", cylinder({0, 0, 0}, z_dir, 0.5), 0.5, 0.0, 2.5, 1.0},
        {"sphere, along a meridian", sphere({0, 0, 0}, 0.7), 1.0, -0.5, 1.0, 0.5},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        SP_CURVE_s* line = ISS2_sp_line(r.u0, r.v0, r.u1, r.v1, r.surface, DS_temporary);
        ASSERT_NE(line, nullptr);
        node* curve = reinterpret_cast<node*>(line);
        EXPECT_EQ(line->surface, r.surface);
        // The inner values matter: on the helical row a straight chord in space would agree at 0
        // and 1 but leave the cylinder at 0.25 and 0.5. There t = 0.25 must give the point at
        // (1.0, 0.25).
        for (double t : {0.0, 0.25, 0.5, 1.0}) {
            const vector expected = surface_point(r.surface, r.u0 + t * (r.u1 - r.u0), r.v0 + t * (r.v1 - r.v0));
            EXPECT_LT(distance(curve_point(curve, t), expected), 1e-9) << "t = " << t;
        }

        const bounded_curve whole = ISS2_bounded_sp_line(r.u0, r.v0, r.u1, r.v1, r.surface, DS_temporary);
        ASSERT_NE(whole.start, nullptr);
        ASSERT_NE(whole.end, nullptr);
        EXPECT_EQ(DS_node_type(whole.start->curve), SP_CURVE_nt);
        EXPECT_EQ(whole.start->curve, whole.end->curve);
        EXPECT_LT(distance(whole.start->pvec, surface_point(r.surface, r.u0, r.v0)), 1e-9);
        EXPECT_LT(distance(whole.end->pvec, surface_point(r.surface, r.u1, r.v1)), 1e-9);
        // Both ends are separate blocks that the caller frees; the curve they share is not freed
        // with them here.
        DS_free(const_cast<cvec*>(whole.start));
        DS_free(const_cast<cvec*>(whole.end));
    }
}

}  // namespace
