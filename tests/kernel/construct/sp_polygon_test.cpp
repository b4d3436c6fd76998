// The SP polygon generator: the fit test of a trial piece, quadratic pieces
// between two samples (the quarter circle on a plane, the seam of a
// cylinder, the pole of a sphere), the continuation of the split loop
// (re-basing, seams, degeneracies, the segment limit) and the
// difficult-segment tests (too curved, two-piece bridge, shortness).
#include "kernel/construct/cns.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/res.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr CNS_uv no_uv{NULL_DOUBLE, NULL_DOUBLE};

// Runs fn; fails on any kernel failure.
#define RUN_OR_FAIL(...)                                  \
    do {                                                  \
        ASSERT_EQ(raised_by(__VA_ARGS__), "");            \
    } while (false)

class SpPolygon : public DerivedGeometry {
protected:
    static CNS_sp_options options(double tolerance = 1e-3, bool project_curve = false)
    {
        CNS_sp_options o{};
        CNS_init_sp_options(&o, tolerance, false, project_curve, false, 1, true, no_uv, {0, 0}, true, {0, 1});
        // The driver's copy of the angular tolerance.
        o.angular_tolerance = 8.0 * pi / 180.0;
        return o;
    }

    static node* plane() { return as_node(GDS_create_plane(origin, Z, DS_temporary, X)); }
    static node* cylinder() { return as_node(GDS_create_cylinder(origin, Z, 1.0, '+', DS_temporary, X)); }
    static node* sphere() { return as_node(GDS_create_sphere(origin, 1.0, '+', DS_temporary, Z, X)); }

    // A sample with a position, a direction, unit scales and speed, and both
    // points at p.
    static pspace_sample sample(double t, double u, double v, double du, double dv, vector p)
    {
        pspace_sample s = CNS_empty_sample();
        s.t = t;
        s.target_parm = t;
        s.u = u;
        s.v = v;
        s.du = du;
        s.dv = dv;
        s.su_length = 1.0;
        s.sv_length = 1.0;
        s.tangent_length = 1.0;
        s.curve_point = p;
        s.surface_point = p;
        return s;
    }

    // On the plane z = 0 (u = x, v = y), the unit circle's sample at t.
    static pspace_sample circle_sample(double t)
    {
        const double c = std::cos(t), s = std::sin(t);
        return sample(t, c, s, -s, c, {c, s, 0});
    }

    // A started sampling stack, released at the end of the test.
    struct started_stack {
        std::unique_ptr<CNS_sp_sample_stack> stack = std::make_unique<CNS_sp_sample_stack>();
        bool started = false;
        ~started_stack()
        {
            if (started) CNS_sample_stack_release(stack.get());
        }
        void start(const pspace_sample& s, CNS_uv shift = {0, 0})
        {
            CNS_sample_stack_start(stack.get(), &s, &s, shift);
            started = true;
        }
    };

    struct surface_info {
        CNS_sp_surface_info info{};
        explicit surface_info(node* surface) { CNS_surface_info(&info, surface); }
        ~surface_info() { CNS_free_surface_info(&info); }
    };

    static CNS_polygon_result result(int status, const pspace_sample& first, const pspace_sample& second)
    {
        return {status, 0.0, 0.0, first, second, 0.0, 0.0};
    }
};

// ---------------------------------------------------------------------------
// Shortness, coincidence and the verdict helpers
// ---------------------------------------------------------------------------

TEST_F(SpPolygon, PiecesAreTooShortAtDepthThirtyOrBelowTheMinimumLength)
{
    const double tol = 1e-3;
    struct row {
        const char* name;
        double t1;
        vector p1;
        double speed;  // tangent length of both ends (null: unknown)
        int depth;
        bool too_short;
    };
    const row rows[] = {
        {"a long piece at depth 29 is not short", 1.0, {1, 0, 0}, 1.0, 29, false},
        {"a long piece at depth 30 is short", 1.0, {1, 0, 0}, 1.0, 30, true},
        {"chord and span both below 0.1 tolerance", 0.5e-4, {0.5e-4, 0, 0}, 1.0, 0, true},
        {"a short chord with a long span by speed is not short", 1.0, {0.5e-4, 0, 0}, 1.0, 0, false},
        {"unknown speeds count as 1", 1e-3, {0, 0, 0}, NULL_DOUBLE, 0, false},
        {"unknown speeds count as 1, short span", 1e-5, {0, 0, 0}, NULL_DOUBLE, 0, true},
        {"a zero speed is raised to the floor (tolerance)", 50.0, {0, 0, 0}, 0.0, 0, false},
        {"the floored speed over a small span is short", 50.0 * 1e-3, {0, 0, 0}, 0.0, 0, true},
    };
    for (const row& r : rows) {
        pspace_sample a = sample(0.0, 0, 0, 1, 0, origin);
        pspace_sample b = sample(r.t1, 0, 0, 1, 0, r.p1);
        a.tangent_length = b.tangent_length = r.speed;
        EXPECT_EQ(CNS__segment_too_short(&a, &b, r.depth, tol), r.too_short) << r.name;
    }
    // The minimum never drops below ten times the linear resolution.
    EXPECT_DOUBLE_EQ(CNS__min_segment_length(1e-3), 1e-4);
    EXPECT_DOUBLE_EQ(CNS__min_segment_length(1e-9), 10.0 * RES_linear());
    // The estimate is the larger of the chord and speed x span.
    pspace_sample a = sample(0.0, 0, 0, 1, 0, origin), b = sample(2.0, 0, 0, 1, 0, {3, 0, 0});
    a.tangent_length = 1.0;
    b.tangent_length = 2.0;
    EXPECT_DOUBLE_EQ(CNS__segment_length_estimate(&a, &b, 0.0), 3.0);
    b.curve_point = {1, 0, 0};
    EXPECT_DOUBLE_EQ(CNS__segment_length_estimate(&a, &b, 0.0), 3.0);  // 1.5 x 2
}

TEST_F(SpPolygon, SamplesCoincideByTargetParameterOrSurfacePoint)
{
    const double tol = 1e-3;
    struct row {
        const char* name;
        double target;
        vector point;
        bool coincide;
    };
    const row rows[] = {
        {"same parameter, far apart", 1.0, {5, 0, 0}, true},
        {"parameter within the angular precision", 1.0 + 0.5 * RES_angular(), {5, 0, 0}, true},
        {"other parameter, point just within 0.01 tolerance", 2.0, {0.99e-5, 0, 0}, true},
        {"other parameter, point at 0.01 tolerance", 2.0, {1e-5, 0, 0}, false},
        {"other parameter, far apart", 2.0, {1, 0, 0}, false},
    };
    const pspace_sample a = sample(1.0, 0, 0, 1, 0, origin);
    for (const row& r : rows) {
        pspace_sample b = sample(r.target, 0, 0, 1, 0, r.point);
        EXPECT_EQ(CNS__samples_coincide(&a, &b, tol), r.coincide) << r.name;
    }
    // A tolerance below the resolution: RES_linear decides.
    pspace_sample b = sample(2.0, 0, 0, 1, 0, {0.5 * RES_linear(), 0, 0});
    EXPECT_TRUE(CNS__samples_coincide(&a, &b, 1e-12));
}

TEST_F(SpPolygon, DeviationVerdictsMeasureAgainstTheReference)
{
    CNS_deviation_reference ref{};
    ref.point = origin;
    ref.direction = {2, 0, 0};
    ref.chord_starts[0] = origin;
    ref.chord_ends[0] = {1, 0, 0};
    ref.chord_starts[1] = origin;
    ref.chord_ends[1] = {0, 1, 0};
    ref.fraction = 0.0;
    ref.tolerance = 0.1;
    struct row {
        const char* name;
        vector x;
        int mode;
        bool remove_along;
        bool unfit;
        double distance;
    };
    const row rows[] = {
        {"plain deviation within tolerance", {0.06, 0.08, 0}, 1, false, false, 0.1},
        {"plain deviation beyond tolerance", {0.3, 0.4, 0}, 1, false, true, 0.5},
        {"the component along the direction is removed", {5, 0.05, 0}, 1, true, false, 0.05},
        {"near the end of a chord whose start is at the point", {1.03, 0.04, 0}, 2, false, false, 0.05},
        {"elsewhere the first chord's direction is removed at fraction 0", {7, 0.2, 0}, 2, false, true, 0.2},
    };
    for (const row& r : rows) {
        const CNS_fit_verdict v = CNS__deviation_verdict(r.x, &ref, r.mode, r.remove_along);
        EXPECT_EQ(v.unfit, r.unfit ? 1 : 0) << r.name;
        EXPECT_NEAR(v.distance, r.distance, 1e-12) << r.name;
        EXPECT_NEAR(v.percent, 100.0 * r.distance / ref.tolerance, 1e-9) << r.name;
    }
    // Fraction 1 takes the second chord's direction.
    ref.fraction = 1.0;
    const CNS_fit_verdict v = CNS__deviation_verdict({0.2, 7, 0}, &ref, 2, false);
    EXPECT_NEAR(v.distance, 0.2, 1e-12);

    const vector a{0, 0, 0}, b{2, 4, 6};
    EXPECT_EQ(CNS__interpolate_points_clamped(a, b, 0.5 * RES_relative), a);
    EXPECT_EQ(CNS__interpolate_points_clamped(a, b, 1.0 - 0.5 * RES_relative), b);
    EXPECT_EQ(CNS__interpolate_points_clamped(a, b, 0.25), (vector{0.5, 1, 1.5}));
}

TEST_F(SpPolygon, PiecesBendingTooMuchOnTheSurfaceAreTooCurved)
{
    surface_info plane_info(plane());
    surface_info cylinder_info(cylinder());
    const CNS_sp_surface_info& cyl = cylinder_info.info;
    ASSERT_FALSE(interval_is_null(cyl.uv_box.u));
    const double u_range = cyl.uv_box.u.high - cyl.uv_box.u.low;
    ASSERT_NEAR(u_range, two_pi, 1e-12);

    auto on_cylinder = [](double u, double z) {
        return sample(u, u, z, 1, 0, {std::cos(u), std::sin(u), z});
    };
    struct row {
        const char* name;
        const CNS_sp_surface_info* info;
        pspace_sample a;
        pspace_sample b;
        double tolerance;
        bool too_curved;
    };
    const row rows[] = {
        {"samples nearer than the tolerance, even with opposite normals", &cyl, on_cylinder(0, 0),
         on_cylinder(pi, 0), 2.5, false},
        {"opposite normals", &cyl, on_cylinder(0, 0), on_cylinder(pi, 0), 1e-3, true},
        {"far along a plane", &plane_info.info, sample(0, 0, 0, 1, 0, origin), sample(1, 5, 0, 1, 0, {5, 0, 0}),
         1e-3, false},
        {"a step off the start's tangent plane", &cyl, on_cylinder(0, 0), on_cylinder(0.3, 0), 1e-3, true},
        {"a step within a tenth of the u range", &cyl, on_cylinder(0, 0), on_cylinder(0.6, 0), 0.5, false},
        {"a step over a tenth of the u range", &cyl, on_cylinder(0, 0), on_cylinder(0.7, 0), 0.5, true},
    };
    for (const row& r : rows) {
        CNS_sp_options o = options(r.tolerance);
        EXPECT_EQ(CNS__segment_too_curved(&r.a, &r.b, r.info, &o), r.too_curved) << r.name;
    }
}

// ---------------------------------------------------------------------------
// The split loop's continuation
// ---------------------------------------------------------------------------

TEST_F(SpPolygon, AFittedPieceEndsTheLoopOrRebasesTheNextSegment)
{
    const pspace_sample s = circle_sample(0.0), m = circle_sample(0.3), e = circle_sample(0.6);
    RUN_OR_FAIL([&] {
        const CNS_sp_sample_pair segment = CNS_pair_make(&s, &m, 0, 0, 0, 0);
        const CNS_polygon_result running = result(0, CNS_empty_sample(), CNS_empty_sample());

        // The last pending segment: the loop ends with R's samples.
        CNS_sp_pair_stack segments{};
        CNS_pair_stack_clear(&segments);
        CNS_polygon_result r = result(0, m, m);
        CNS_polygon_result out =
            CNS__continue_after_fit(&segments, &segment, &r, {two_pi, 0}, &running, 0, 2, 1);
        EXPECT_EQ(out.status, 0);
        EXPECT_EQ(out.second.t, m.t);
        EXPECT_EQ(out.shift_u, two_pi);
        // A running result 2 stays the answer.
        const CNS_polygon_result stopped = result(2, s, e);
        EXPECT_EQ(CNS__continue_after_fit(&segments, &segment, &r, {0, 0}, &stopped, 0, 2, 1).status, 2);

        struct row {
            const char* name;
            vector offset;   // of where the piece ended from its planned end
            double du;       // the ended sample's u direction
            bool moved;      // the next segment starts at the ended point
            bool turned;     // the next segment starts with the ended direction
        };
        const double off = 2.0 * RES_linear();
        const row rows[] = {
            {"ended on the planned end", {0, 0, 0}, m.du, false, false},
            {"ended on it with another tangent", {0, 0, 0}, 0.5, false, true},
            {"ended 2 x RES_linear away", {off, 0, 0}, 0.5, true, true},
        };
        for (const row& rw : rows) {
            CNS_pair_stack_clear(&segments);
            const CNS_sp_sample_pair next = CNS_pair_make(&m, &e, 0, 0, 0, 0);
            CNS_pair_stack_push(&segments, &next);
            pspace_sample ended = m;
            ended.surface_point = m.surface_point + rw.offset;
            ended.u += rw.offset.x;
            ended.du = rw.du;
            ended.t = 99.0;  // the planned parameter must stay
            r = result(0, ended, ended);
            out = CNS__continue_after_fit(&segments, &segment, &r, {0, 0}, &running, 0, 1, 1);
            EXPECT_EQ(out.status, 0) << rw.name;
            ASSERT_EQ(CNS_pair_stack_count(&segments), 1) << rw.name;
            const CNS_sp_sample_pair top = CNS_pair_stack_top(&segments);
            EXPECT_EQ(top.first.t, m.t) << rw.name;
            EXPECT_EQ(top.first.curve_point, m.curve_point) << rw.name;
            EXPECT_EQ(top.first.du, rw.turned ? rw.du : m.du) << rw.name;
            EXPECT_EQ(top.first.u, rw.moved ? ended.u : m.u) << rw.name;
            EXPECT_EQ(top.first.surface_point, rw.moved ? ended.surface_point : m.surface_point) << rw.name;
            EXPECT_EQ(top.second.t, e.t) << rw.name;
        }

        // The hundredth segment fails even when its piece fitted.
        CNS_pair_stack_clear(&segments);
        const CNS_sp_sample_pair next = CNS_pair_make(&m, &e, 0, 0, 0, 0);
        CNS_pair_stack_push(&segments, &next);
        r = result(0, m, m);
        EXPECT_EQ(CNS__continue_after_fit(&segments, &segment, &r, {0, 0}, &running, 0, 99, 1).status, 0);
        out = CNS__continue_after_fit(&segments, &segment, &r, {0, 0}, &running, 0, 100, 1);
        EXPECT_EQ(out.status, 7);
        EXPECT_EQ(out.first.t, s.t);
        EXPECT_EQ(out.second.t, m.t);
        EXPECT_TRUE(CNS_pair_stack_empty(&segments));
    });
}

TEST_F(SpPolygon, OtherStatusesEndTheLoop)
{
    const pspace_sample s = circle_sample(0.0), e = circle_sample(0.6);
    RUN_OR_FAIL([&] {
        const CNS_sp_sample_pair segment = CNS_pair_make(&s, &e, 0, 0, 0, 0);
        struct row {
            const char* name;
            int running;
            int piece;
            int answer;
        };
        const row rows[] = {
            {"a full stack while all went well", 0, 1, 1},      {"a failure while all went well", 0, 7, 7},
            {"a re-projected end while all went well", 0, 6, 6}, {"a full stack behind a degeneracy", 2, 1, 1},
            {"a re-projected end behind a degeneracy", 2, 6, 6}, {"an unknown status", 0, 5, 5},
            {"an unknown status behind a degeneracy", 2, 5, 7},
        };
        for (const row& rw : rows) {
            CNS_sp_pair_stack segments{};
            CNS_pair_stack_clear(&segments);
            CNS_pair_stack_push(&segments, &segment);
            const CNS_polygon_result running = result(rw.running, s, e);
            const CNS_polygon_result r = result(rw.piece, e, e);
            const CNS_polygon_result out =
                CNS__continue_after_piece(nullptr, &segments, &segment, &r, {1.5, 2.5}, {0, 0}, &running, 0, 1, 0,
                                          1e-3);
            EXPECT_EQ(out.status, rw.answer) << rw.name;
            EXPECT_EQ(out.shift_u, 1.5) << rw.name;
            EXPECT_EQ(out.shift_v, 2.5) << rw.name;
            EXPECT_TRUE(CNS_pair_stack_empty(&segments)) << rw.name;
        }
    });
}

TEST_F(SpPolygon, SeamCrossingsSplitTheSegmentOrArePassedUp)
{
    const double tol = 1e-3;
    const double sigma = two_pi;
    // A segment from u = 3pi/2 to the seam and on to u = pi/2 in its own period.
    auto on_circle = [](double t, double u) {
        pspace_sample x = sample(t, u, 0.5, 1, 0, {std::cos(t), std::sin(t), 0.5});
        return x;
    };
    const pspace_sample s = on_circle(1.5 * pi, 1.5 * pi), e = on_circle(2.5 * pi, 0.5 * pi);
    const pspace_sample near_seam = on_circle(two_pi, two_pi), far_seam = on_circle(two_pi, 0.0);
    started_stack st;
    RUN_OR_FAIL([&] {
        st.start(s);
        const CNS_sp_sample_pair segment = CNS_pair_make(&s, &e, 0, 0, 0, 0);
        const CNS_polygon_result running = result(0, CNS_empty_sample(), CNS_empty_sample());
        CNS_polygon_result r = result(3, near_seam, far_seam);
        r.seam_shift_u = sigma;

        // One level down, nothing committed: passed up unchanged.
        CNS_sp_pair_stack segments{};
        CNS_pair_stack_clear(&segments);
        CNS_polygon_result out =
            CNS__continue_after_seam(st.stack.get(), &segments, &segment, &r, {0, 0}, &running, 1, 1, 0, tol);
        EXPECT_EQ(out.status, 3);
        EXPECT_EQ(out.first.u, two_pi);
        EXPECT_EQ(out.second.u, 0.0);
        EXPECT_EQ(out.seam_shift_u, sigma);
        EXPECT_EQ(CNS_sample_stack_depth(st.stack.get()), 0);

        // One level down with one point committed: that point is taken back.
        CNS_sample_stack_set_next(st.stack.get(), &near_seam, {0, 0});
        CNS_sample_stack_push(st.stack.get());
        out = CNS__continue_after_seam(st.stack.get(), &segments, &segment, &r, {0, 0}, &running, 1, 1, 1, tol);
        EXPECT_EQ(out.status, 3);
        EXPECT_EQ(CNS_sample_stack_depth(st.stack.get()), 0);

        // At the top level the segment is split at the seam: the near half
        // first, then the far half with the shift.
        out = CNS__continue_after_seam(st.stack.get(), &segments, &segment, &r, {0, 0}, &running, 0, 1, 0, tol);
        EXPECT_EQ(out.status, 0);
        ASSERT_EQ(CNS_pair_stack_count(&segments), 2);
        CNS_sp_sample_pair first = CNS_pair_stack_pop(&segments);
        CNS_sp_sample_pair second = CNS_pair_stack_pop(&segments);
        EXPECT_EQ(first.first.t, s.t);
        EXPECT_EQ(first.second.u, two_pi);
        EXPECT_EQ(first.shift_u, 0.0);
        EXPECT_EQ(second.first.u, 0.0);
        EXPECT_EQ(second.second.t, e.t);
        EXPECT_EQ(second.shift_u, sigma);

        // A seam point at the segment's end: the bridge to the end in the near
        // period, then a segment of no length carrying the shift.
        const CNS_polygon_result at_end = [&] {
            CNS_polygon_result x = result(3, on_circle(2.5 * pi, 2.5 * pi), e);
            x.seam_shift_u = sigma;
            return x;
        }();
        out = CNS__continue_after_seam(st.stack.get(), &segments, &segment, &at_end, {0, 0}, &running, 0, 1, 0, tol);
        ASSERT_EQ(CNS_pair_stack_count(&segments), 2);
        first = CNS_pair_stack_pop(&segments);
        second = CNS_pair_stack_pop(&segments);
        EXPECT_EQ(first.first.t, s.t);
        EXPECT_DOUBLE_EQ(first.second.u, 2.5 * pi);
        EXPECT_EQ(first.shift_u, 0.0);
        EXPECT_EQ(second.first.t, e.t);
        EXPECT_EQ(second.second.t, e.t);
        EXPECT_EQ(second.shift_u, sigma);

        // A segment that starts on the seam keeps its ends and takes the shift.
        const CNS_sp_sample_pair from_seam = CNS_pair_make(&near_seam, &e, 0, 0, 0, 0);
        out = CNS__continue_after_seam(st.stack.get(), &segments, &from_seam, &r, {0, 0}, &running, 0, 1, 0, tol);
        ASSERT_EQ(CNS_pair_stack_count(&segments), 1);
        first = CNS_pair_stack_pop(&segments);
        EXPECT_EQ(first.first.t, near_seam.t);
        EXPECT_EQ(first.second.t, e.t);
        EXPECT_EQ(first.shift_u, sigma);

        // The hundredth segment fails.
        out = CNS__continue_after_seam(st.stack.get(), &segments, &segment, &r, {0, 0}, &running, 0, 100, 0, tol);
        EXPECT_EQ(out.status, 7);
    });
}

TEST_F(SpPolygon, ADegeneracyStopsThePolygonAndResumesBehindIt)
{
    const double tol = 1e-3;
    const double pole = 0.5 * pi;
    auto on_meridian = [](double t, double u, double v) {
        return sample(t, u, v, 0, 1, {std::cos(v) * std::cos(u), std::cos(v) * std::sin(u), std::sin(v)});
    };
    const pspace_sample s = on_meridian(0.0, 0.0, 0.25 * pi), e = on_meridian(1.0, pi, 0.25 * pi);
    const pspace_sample stop = on_meridian(0.5, 0.0, pole), resume = on_meridian(0.5, pi, pole);
    started_stack st;
    RUN_OR_FAIL([&] {
        st.start(s);
        const CNS_sp_sample_pair segment = CNS_pair_make(&s, &e, 0, 0, 0, 0);
        const CNS_polygon_result running = result(0, CNS_empty_sample(), CNS_empty_sample());
        const CNS_polygon_result r = result(4, stop, resume);
        CNS_sp_pair_stack segments{};
        CNS_pair_stack_clear(&segments);

        // At the top level: status 2, the polygon still to be built up to the
        // stopping sample.
        CNS_polygon_result out = CNS__continue_after_degeneracy(st.stack.get(), &segments, &segment, &r, {0, 0},
                                                                {0, 0}, &running, 0, 1, 0, tol);
        EXPECT_EQ(out.status, 2);
        EXPECT_EQ(out.first.v, pole);
        EXPECT_EQ(out.second.u, pi);
        ASSERT_EQ(CNS_pair_stack_count(&segments), 1);
        const CNS_sp_sample_pair pending = CNS_pair_stack_top(&segments);
        EXPECT_EQ(pending.first.t, s.t);
        EXPECT_EQ(pending.second.v, pole);

        // When the segment starts at the stopping sample the top point moves
        // onto it instead.
        CNS_pair_stack_clear(&segments);
        const CNS_sp_sample_pair at_pole = CNS_pair_make(&stop, &e, 0, 0, 0, 0);
        out = CNS__continue_after_degeneracy(st.stack.get(), &segments, &at_pole, &r, {0, 0}, {0.25, 0},
                                             &running, 0, 1, 0, tol);
        EXPECT_EQ(out.status, 2);
        EXPECT_TRUE(CNS_pair_stack_empty(&segments));
        EXPECT_EQ(CNS_sample_stack_point(st.stack.get(), 0).u, 0.25);
        EXPECT_EQ(CNS_sample_stack_point(st.stack.get(), 0).v, pole);

        // One level down it is passed up as 4.
        out = CNS__continue_after_degeneracy(st.stack.get(), &segments, &segment, &r, {0, 0}, {0, 0}, &running, 1,
                                             1, 0, tol);
        EXPECT_EQ(out.status, 4);
        // A running result that is neither 0 nor 2 fails.
        const CNS_polygon_result odd = result(6, s, s);
        out = CNS__continue_after_degeneracy(st.stack.get(), &segments, &segment, &r, {0, 0}, {0, 0}, &odd, 0, 1,
                                             0, tol);
        EXPECT_EQ(out.status, 7);
    });
}

// ---------------------------------------------------------------------------
// The fit test
// ---------------------------------------------------------------------------

class SpPolygonFit : public SpPolygon {
protected:
    // A degree-2 curve on the plane z = height whose (x, y) is the quadratic
    // piece (0, 0), (0.5, 0.5 + bump), (1, 0) over [0, 1].
    static node* arch(double height, double bump = 0.0)
    {
        return b_curve(2, {0, 0, height, 0.5, 0.5 + bump, height, 1, 0, height});
    }
    static pspace_sample arch_end(double t, double height)
    {
        return sample(t, t, 0, 1, t == 0 ? 1 : -1, {t, 0, height});
    }

    // Places the trial piece (0, 0), (0.5, 0.5), (1, 0) on the stack.
    void place_piece(started_stack& st, const pspace_sample& a, const pspace_sample& b)
    {
        st.start(a);
        CNS_sample_stack_set_next(st.stack.get(), &b, {0, 0});
        CNS_sample_stack_set_mid(st.stack.get(), 0.5, 0.5, 0, 0);
    }
};

TEST_F(SpPolygonFit, TrialPiecesFitWithinEightTenthsOfTheTolerance)
{
    const double tol = 1e-3;
    surface_info info(plane());
    struct row {
        const char* name;
        double height;  // of the curve above the plane
        double bump;    // of the curve's middle control point
        bool project;
        int first_unfit;
    };
    const row rows[] = {
        {"the piece equals the curve", 0.0, 0.0, false, -1},
        {"the curve just within 0.8 x tolerance above", 0.79999 * tol, 0.0, false, -1},
        {"the curve just over 0.8 x tolerance above", 0.8001 * tol, 0.0, false, 0},
        {"the curve 0.5 above, measured from its projection", 0.5, 0.0, true, -1},
        {"the curve 0.5 above, measured directly", 0.5, 0.0, false, 0},
    };
    for (const row& r : rows) {
        started_stack st;
        CNS_sp_options o = options(tol, r.project);
        int answer = -2;
        RUN_OR_FAIL([&] {
            CNS_make_trial_sp_curve(&o, &info.info, 2);
            const pspace_sample a = arch_end(0, r.height), b = arch_end(1, r.height);
            place_piece(st, a, b);
            answer = CNS__first_unfit_fraction(st.stack.get(), &a, &b, arch(r.height, r.bump), false, &info.info, &o);
        });
        EXPECT_EQ(answer, r.first_unfit) << r.name;
    }
}

TEST_F(SpPolygonFit, ACurveThatCannotBeEvaluatedFailsEveryTestWithAReport)
{
    const double tol = 1e-3;
    surface_info info(plane());
    started_stack st;
    CNS_sp_options o = options(tol);
    RUN_OR_FAIL([&] {
        CNS_make_trial_sp_curve(&o, &info.info, 2);
        pspace_sample a = arch_end(0, 0), b = arch_end(1, 0);
        a.t = b.t = NULL_DOUBLE;  // the interpolated parameter is null
        place_piece(st, a, b);
        report_capture reports;
        const CNS_fit_verdict v = CNS__rel_unfit_at_fraction(a, b, arch(0), false, &info.info, &o, 0.5);
        EXPECT_EQ(v.unfit, 1);
        EXPECT_EQ(v.percent, 100.0);
        EXPECT_EQ(v.distance, 0.0);
        int failures = 0;
        for (const captured_report& c : reports.all())
            if (c.format == "Failed to get point on curve for test") {
                ++failures;
                EXPECT_EQ(c.error_class, ERR_mild_internal);
                EXPECT_EQ(c.routine, "CNS__rel_unfit_at_fraction");
            }
        EXPECT_EQ(failures, 1);
        EXPECT_EQ(CNS__first_unfit_fraction(st.stack.get(), &a, &b, arch(0), false, &info.info, &o), 0);
    });
}

TEST_F(SpPolygonFit, TheFirstUnfitFractionIsReportedInTestOrder)
{
    // A curve that leaves the piece only around 2/3 of its span: the piece's
    // x runs linearly, so a bump of the curve near x = 2/3 is seen first at
    // the third test fraction.
    const double tol = 1e-3;
    surface_info info(plane());
    started_stack st;
    CNS_sp_options o = options(tol);
    // The piece (0, 0), (0.5, 0.5), (1, 0): y = x(1 - x). The curve follows
    // it except for a dip of 5 x tolerance centred on x = 2/3.
    std::vector<double> points;
    const int n = 61;
    for (int i = 0; i < n; ++i) {
        const double x = static_cast<double>(i) / (n - 1);
        const double dip = std::fabs(x - 2.0 / 3.0) < 0.03 ? 5.0 * tol : 0.0;
        points.insert(points.end(), {x, x * (1.0 - x) - dip, 0.0});
    }
    node* dented = b_curve(1, points);
    RUN_OR_FAIL([&] {
        CNS_make_trial_sp_curve(&o, &info.info, 2);
        pspace_sample a = arch_end(0, 0), b = arch_end(1, 0);
        b.t = 60.0;  // the polyline's parameter runs over [0, 60]
        place_piece(st, a, b);
        EXPECT_EQ(CNS__first_unfit_fraction(st.stack.get(), &a, &b, dented, false, &info.info, &o), 2);
    });
    // The split then prefers 2/5, 1/3, 1/2, 4/7, 2/3.
    const double expected[5] = {2.0 / 5.0, 1.0 / 3.0, 1.0 / 2.0, 4.0 / 7.0, 2.0 / 3.0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(CNS__split_fractions[2 + 1][i], expected[i]);
}

// ---------------------------------------------------------------------------
// Pieces between two samples
// ---------------------------------------------------------------------------

TEST_F(SpPolygon, EqualSamplesAndAFullStackAnswerAtOnce)
{
    surface_info info(plane());
    node* curve = circle(origin, Z, 1.0, X);
    const pspace_sample a = circle_sample(0.0), b = circle_sample(0.1);
    started_stack st;
    RUN_OR_FAIL([&] {
        CNS_sp_options o = options();
        CNS_make_trial_sp_curve(&o, &info.info, 2);
        st.start(a);
        // Equal samples: nothing written above the top.
        CNS_sample_stack_set_next(st.stack.get(), &b, {0, 0});
        CNS_polygon_result out = CNS__polygon_between_samples(st.stack.get(), a, a, 0, 0, curve, 1, false,
                                                              &info.info, &o, 0);
        EXPECT_EQ(out.status, 0);
        EXPECT_EQ(CNS_sample_stack_depth(st.stack.get()), 0);
        EXPECT_EQ(CNS_sample_stack_point(st.stack.get(), 2).u, b.u);

        // One free entry: status 1 even for a piece that fits.
        while (st.stack->free > 1) CNS_sample_stack_push(st.stack.get());
        CNS_sample_stack_set_top(st.stack.get(), &a, {0, 0});
        out = CNS__polygon_between_samples(st.stack.get(), a, b, 0, 0, curve, 1, false, &info.info, &o, 0);
        EXPECT_EQ(out.status, 1);
        EXPECT_EQ(out.first.t, a.t);
        EXPECT_EQ(out.second.t, a.t);
    });
}

TEST_F(SpPolygon, AQuarterCircleOnAPlaneIsSplitIntoFourPieces)
{
    surface_info info(plane());
    node* curve = circle(origin, Z, 1.0, X);
    started_stack st;
    RUN_OR_FAIL([&] {
        CNS_sp_options o = options(1e-3);
        CNS_make_trial_sp_curve(&o, &info.info, 2);
        const pspace_sample a = circle_sample(0.0), b = circle_sample(0.5 * pi);
        st.start(a);
        const CNS_polygon_result out =
            CNS__polygon_between_samples(st.stack.get(), a, b, 0, 0, curve, 1, false, &info.info, &o, 0);
        ASSERT_EQ(out.status, 0);
        ASSERT_EQ(CNS_sample_stack_depth(st.stack.get()), 4);
        for (int i = 0; i <= 4; ++i) EXPECT_NEAR(st.stack->parms[1 + i], i * pi / 8.0, 1e-9) << i;
        // Every polygon point on the circle, every piece within 2e-4 of it
        // (a pi/4 piece misses by 3.1e-3).
        for (int i = 0; i <= 4; ++i) {
            const CNS_uv p = st.stack->points[2 * i];
            EXPECT_NEAR(std::hypot(p.u, p.v), 1.0, 1e-9) << i;
        }
        while (CNS_sample_stack_depth(st.stack.get()) > 0) {
            CNS_sample_stack_pop(st.stack.get());
            const int k = CNS_sample_stack_depth(st.stack.get());
            const pspace_sample p = circle_sample(k * pi / 8.0), q = circle_sample((k + 1) * pi / 8.0);
            ASSERT_TRUE(CNS__modify_segment_shell(&o, st.stack.get()));
            for (double f : CNS__test_fractions)
                EXPECT_LT(CNS__rel_unfit_at_fraction(p, q, curve, false, &info.info, &o, f).distance, 2e-4)
                    << k << " " << f;
        }
    });
}

TEST_F(SpPolygon, AStackFilledToItsLastEntryEndsWithStatusOne)
{
    // The quarter circle needs four pieces; with room for only two the
    // generator must stop cleanly (AddressSanitizer watches the writes).
    surface_info info(plane());
    node* curve = circle(origin, Z, 1.0, X);
    started_stack st;
    RUN_OR_FAIL([&] {
        CNS_sp_options o = options(1e-3);
        CNS_make_trial_sp_curve(&o, &info.info, 2);
        const pspace_sample a = circle_sample(0.0), b = circle_sample(0.5 * pi);
        st.start(a);
        while (st.stack->free > 3) CNS_sample_stack_push(st.stack.get());
        CNS_sample_stack_set_top(st.stack.get(), &a, {0, 0});
        const CNS_polygon_result out =
            CNS__polygon_between_samples(st.stack.get(), a, b, 0, 0, curve, 1, false, &info.info, &o, 0);
        EXPECT_EQ(out.status, 1);
        EXPECT_GE(st.stack->free, 0);
    });
}

TEST_F(SpPolygon, ACircleAcrossTheSeamOfACylinderRisesWithoutAJump)
{
    surface_info info(cylinder());
    node* curve = circle({0, 0, 0.5}, Z, 1.0, X);
    auto on_circle = [](double t) {
        const double u = std::fmod(t, two_pi);
        return sample(t, u, 0.5, 1, 0, {std::cos(t), std::sin(t), 0.5});
    };
    started_stack st;
    RUN_OR_FAIL([&] {
        CNS_sp_options o = options(1e-3);
        CNS_make_trial_sp_curve(&o, &info.info, 2);
        const pspace_sample a = on_circle(1.5 * pi), b = on_circle(2.5 * pi);
        st.start(a);
        const CNS_polygon_result out =
            CNS__polygon_between_samples(st.stack.get(), a, b, 0, 0, curve, 1, false, &info.info, &o, 0);
        ASSERT_EQ(out.status, 0);
        EXPECT_NEAR(out.shift_u, two_pi, 1e-12);
        const int depth = CNS_sample_stack_depth(st.stack.get());
        ASSERT_GE(depth, 1);
        double previous = st.stack->points[0].u;
        for (int i = 0; i <= 2 * depth; ++i) {
            const CNS_uv p = st.stack->points[i];
            EXPECT_NEAR(p.v, 0.5, 1e-9) << i;
            EXPECT_GE(p.u, previous - 1e-12) << i;
            EXPECT_LT(p.u - previous, 0.5 * pi) << "a jump at " << i;
            previous = p.u;
        }
        EXPECT_NEAR(st.stack->points[2 * depth].u, 2.5 * pi, 1e-9);
    });
}

TEST_F(SpPolygon, AMeridianOverThePoleStopsThere)
{
    surface_info info(sphere());
    // The great circle through the pole in the plane y = 0: x = cos t, z = sin t.
    node* curve = circle(origin, {0, -1, 0}, 1.0, X);
    auto on_meridian = [](double t) {
        const double c = std::cos(t), s = std::sin(t);
        const bool beyond = t > 0.5 * pi;
        const double u = beyond ? pi : 0.0, v = beyond ? pi - t : t;
        pspace_sample x = sample(t, u, v, 0, beyond ? -1 : 1, {c, 0, s});
        x.su_length = std::cos(v);
        return x;
    };
    started_stack st;
    RUN_OR_FAIL([&] {
        CNS_sp_options o = options(1e-3);
        CNS_make_trial_sp_curve(&o, &info.info, 2);
        const pspace_sample a = on_meridian(0.25 * pi), b = on_meridian(0.75 * pi);
        st.start(a);
        const CNS_polygon_result out =
            CNS__polygon_between_samples(st.stack.get(), a, b, 0, 0, curve, 1, false, &info.info, &o, 0);
        ASSERT_EQ(out.status, 2);
        EXPECT_NEAR(out.first.v, 0.5 * pi, 1e-6);
        EXPECT_NEAR(out.second.v, 0.5 * pi, 1e-6);
        EXPECT_NEAR(std::remainder(out.second.u - pi, two_pi), 0.0, 1e-6);
        // The polygon ends at the pole.
        const CNS_uv top = CNS_sample_stack_point(st.stack.get(), 0);
        EXPECT_NEAR(top.v, 0.5 * pi, 1e-6);
    });
}

// ---------------------------------------------------------------------------
// Difficult segments
// ---------------------------------------------------------------------------

TEST_F(SpPolygon, APieceAcrossTheCylinderSeamIsAnsweredAsACrossing)
{
    surface_info info(cylinder());
    node* curve = circle({0, 0, 0.5}, Z, 1.0, X);
    auto on_circle = [](double t, double u) {
        return sample(t, u, 0.5, 1, 0, {std::cos(t), std::sin(t), 0.5});
    };
    started_stack st;
    RUN_OR_FAIL([&] {
        CNS_sp_options o = options(1e-3);
        CNS_make_trial_sp_curve(&o, &info.info, 2);
        // A short piece from just before the seam to just after it, the end
        // in its own period.
        const pspace_sample a = on_circle(two_pi - 0.01, two_pi - 0.01), b = on_circle(two_pi + 0.01, 0.01);
        st.start(a);
        const CNS_polygon_result out =
            CNS__resolve_difficult_segment(st.stack.get(), 2, a, b, 0, 0, curve, false, 1, &info.info, &o);
        ASSERT_EQ(out.status, 3);
        EXPECT_EQ(out.first.surface_point, out.second.surface_point);
        EXPECT_EQ(out.first.v, out.second.v);
        EXPECT_NEAR(std::fabs(out.first.u - out.second.u), two_pi, 1e-9);
        EXPECT_NEAR(std::fabs(out.seam_shift_u), two_pi, 1e-9);
        EXPECT_EQ(out.shift_u, 0.0);
        EXPECT_EQ(CNS_sample_stack_depth(st.stack.get()), 0);
    });
}

TEST_F(SpPolygon, TwoPieceBridgesMeetWithOneTangent)
{
    // On the plane, from (0, 0) heading along u to (1, 1) arriving along u:
    // one quadratic cannot do it, two G1 pieces can.
    const double tol = 1e-3;
    surface_info info(plane());
    // The curve: the two-piece path itself, as a degree-2 B-curve of two
    // spans (0,0) (0.5,0) (0.5,0.5) (0.5,1) (1,1).
    node* curve = b_curve(2, {0, 0, 0, 0.5, 0, 0, 0.5, 1, 0, 1, 1, 0});
    started_stack st;
    RUN_OR_FAIL([&] {
        CNS_sp_options o = options(tol);
        CNS_make_trial_sp_curve(&o, &info.info, 2);
        pspace_sample a = sample(0, 0, 0, 1, 0, origin), b = sample(2, 1, 1, 1, 0, {1, 1, 0});
        st.start(a);
        CNS_sample_stack_set_next(st.stack.get(), &b, {0, 0});
        ASSERT_TRUE(CNS__fit_two_piece_g1(st.stack.get(), &a, &b, 0, 0, curve, false, &info.info, &o));
        // The first piece is committed, the second written above the top.
        EXPECT_EQ(CNS_sample_stack_depth(st.stack.get()), 1);
        const CNS_uv c1 = st.stack->points[1], m = st.stack->points[2], c2 = CNS_sample_stack_point(st.stack.get(), 1);
        EXPECT_NEAR(m.u, 0.5, 1e-12);
        EXPECT_NEAR(m.v, 0.5, 1e-12);
        // C1, M and C2 lie on one line: the pieces share the tangent at M.
        EXPECT_NEAR((m.u - c1.u) * (c2.v - m.v) - (m.v - c1.v) * (c2.u - m.u), 0.0, 1e-12);
        EXPECT_EQ(CNS_sample_stack_point(st.stack.get(), 2).u, 1.0);
    });
}

TEST_F(SpPolygon, AnEndTangentAcrossTheChordGetsALegFromTheTolerance)
{
    // The chord runs along u from (0, 0) to (1, 0); the end arrives along v,
    // at right angles to it, where |dS/du| x |dS/dv| = 4: its leg is
    // 0.5 x tolerance / sqrt(4), so C2 = (1, -tolerance / 4). The start's leg
    // is h / cos = 0.25, so C1 = (0.25, 0). The curve is the bridge itself:
    // the two-span quadratic on (0, 0), C1, C2, (1, 0).
    const double tol = 1e-3;
    surface_info info(plane());
    node* curve = b_curve(2, {0, 0, 0, 0.25, 0, 0, 1, -0.25 * tol, 0, 1, 0, 0});
    started_stack st;
    RUN_OR_FAIL([&] {
        CNS_sp_options o = options(tol);
        CNS_make_trial_sp_curve(&o, &info.info, 2);
        pspace_sample a = sample(0, 0, 0, 1, 0, origin), b = sample(2, 1, 0, 0, 1, {1, 0, 0});
        b.su_length = 4.0;
        b.sv_length = 1.0;
        st.start(a);
        CNS_sample_stack_set_next(st.stack.get(), &b, {0, 0});
        ASSERT_TRUE(CNS__fit_two_piece_g1(st.stack.get(), &a, &b, 0, 0, curve, false, &info.info, &o));
        ASSERT_EQ(CNS_sample_stack_depth(st.stack.get()), 1);
        EXPECT_NEAR(st.stack->points[1].u, 0.25, 1e-15);
        const CNS_uv c2 = CNS_sample_stack_point(st.stack.get(), 1);
        EXPECT_NEAR(c2.u, 1.0, 1e-15);
        EXPECT_NEAR(c2.v, -0.25 * tol, 1e-15);
        CNS_sample_stack_pop(st.stack.get());

        // Without a scale no leg can be made across the chord: refused, and
        // nothing is left committed.
        b.su_length = 0.0;
        EXPECT_FALSE(CNS__fit_two_piece_g1(st.stack.get(), &a, &b, 0, 0, curve, false, &info.info, &o));
        EXPECT_EQ(CNS_sample_stack_depth(st.stack.get()), 0);
    });
}

}  // namespace
