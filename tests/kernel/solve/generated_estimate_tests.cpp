// Start parameters on swept and spun surfaces: the closed forms, the
// fall-backs onto the profile samples where a closed form cannot answer,
// the samples' life on the surface node, and the search relaxed back onto
// the surface.
#include "kernel/data/gds_copy.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/mat.h"
#include "tests/kernel/maths/report_capture.h"
#include "tests/kernel/solve/solve_fixture.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// The cosine of 45 degrees: {w, w, 0} and its permutations have length 1, so a parameter along a
// line or sweep in that direction is a true distance. A point 2 away along one of the two axes is
// reached at 2 / w = 2 sqrt(2).
const double w = std::sqrt(0.5);
// The cosine of pi / 6. With a height of 0.5, the sine of pi / 6, it places a point exactly on a
// unit circle, so the expected angles are known in closed form.
const double root3_2 = std::sqrt(3.0) / 2.0;
const vector X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1}, O{0, 0, 0};

node* as_node(void* p) { return static_cast<node*>(p); }

// Fixture for estimates on surfaces that are built so that the right (u, v) can be worked out by
// hand. On both kinds u is the parameter of the profile or section. On a spun surface v is the
// turn about the z axis in radians, while on a swept surface v counts multiples of the sweep
// vector.
class GeneratedEstimate : public Solving {
protected:
    void SetUp() override
    {
        Solving::SetUp();
        // A fatal assertion in the base set-up only returns from that function, so without this
        // check the lines below would run on a session that did not start.
        if (HasFatalFailure()) return;
        RES_set_session_precision(RES_linear());
        REL_reset_su_est_cache(0);
        REL_reset_cu_est_cache(0);
    }

    static node* line(vector root, vector direction) { return as_node(GDS_create_line(root, direction, DS_temporary)); }
    static node* circle(vector centre, vector normal, double radius, vector x_axis)
    {
        return as_node(GDS_create_circle(centre, normal, radius, DS_temporary, x_axis));
    }
    // The sweep is passed on with its own length, which scales v: a height of 3 is v = 3 for the
    // sweep Z but v = 1.5 for {0, 0, 2}.
    static node* swept(node* section, vector sweep)
    {
        return as_node(GDS_create_swept_surf(section, sweep, '+', DS_temporary));
    }
    // The axis is fixed as the z axis through the origin. The defaults leave the x axis and both
    // ends of the profile range unset, and a test may set the start alone.
    static node* spun(node* profile, vector x_axis = null_vector, double start = NULL_DOUBLE,
                      double end = NULL_DOUBLE)
    {
        return as_node(GDS_create_spun_surf(profile, O, Z, start, end, x_axis, '+', DS_temporary));
    }
    // A cubic B-curve in the x-z half-plane, away from the z axis.
    static node* cubic_profile()
    {
        // Four vertices with both knots of multiplicity 4 make a single Bezier span over u from 0
        // to 1. The curve stays in the hull of its vertices, so its distance from the axis lies
        // between 1 and 2.5 and the turn is defined at every u.
        const double vertices[] = {1, 0, 0, 2, 0, 1, 1.5, 0, 2, 2.5, 0, 3};
        const double knots[] = {0, 1};
        const int mults[] = {4, 4};
        return as_node(GDS_create_b_curve(3, 3, 4, vertices, 2, knots, mults, false, false, false, DS_temporary));
    }

    // Clears both outputs, then picks the routine by node type; a surface that is not swept is
    // taken as spun. In these tests code 0 goes with a converged solution, 1 with an estimate, 2
    // and 3 with points on the axis, and 6 with no estimate. Because the outputs are cleared here,
    // a test of what the routine itself writes on failure has to call it directly.
    static int estimate(double* u, double* v, node* surface, vector point)
    {
        *u = *v = NULL_DOUBLE;
        return DS_node_type(surface) == SWEPT_SURF_nt ? REL__parms_for_pvec_by_swept(u, v, surface, point)
                                                      : REL__parms_for_pvec_by_spun(u, v, surface, point, NULL_DOUBLE);
    }

    static vector at(node* surface, double u, double v)
    {
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value; after a failure the returned point means nothing.
        svec s{};
        EXPECT_EQ(QSU_svec_at_parms(&s, nullptr, 0, 0, u, v, surface, false, false), 0);
        return s.pvec;
    }

    // The point relaxed onto the surface from its estimate record.
    static bool relax(svec* out, int* code, node* surface, vector point)
    {
        REL_su_est_s record;
        REL_est_parms_on_surface(&record, surface, point, 0, NULL_DOUBLE);
        return REL_to_surface(out, code, REL_orthogonal, &record);
    }

    // Null when no samples are attached. Tests use this to tell which path answered: a null result
    // after an estimate shows that the closed form did it alone, a non-null one that the profile
    // was sampled.
    static profile_samples* samples_of(node* surface)
    {
        return static_cast<profile_samples*>(DS_find_ephemeral(surface, REL_estimate_ephemeral));
    }
};

// Only differences between two calls are meaningful, as the count includes whatever else the
// session holds.
long long chunks_in_use()
{
    long long bytes, count, free_chunks, free_bytes, total;
    DS__SA_memory_usage(&bytes, &count, &free_chunks, &free_bytes, &total);
    return count;
}

// The shorter way round between two angles, so values on either side of the seam compare as close.
// For 0.1 and 2 pi - 0.1 the remainder is 2 pi - 0.2, and the result is 0.2.
double angle_gap(double a, double b)
{
    const double d = std::fmod(std::fabs(a - b), two_pi);
    return std::min(d, two_pi - d);
}

TEST_F(GeneratedEstimate, ClosedFormsTable)
{
    // A point (x, y, z) has v = y / w and u = x - y, and its height above the plane is dropped:
    // (3, 2, 0.5) gives v = 2 sqrt(2) and u = 1, while (3, -2, 0) gives u = 5.
    node* plane_sweep = swept(line(O, X), {w, w, 0});
    node* cylinder = swept(circle(O, Z, 1.0, X), Z);
    node* long_cylinder = swept(circle(O, Z, 1.0, X), {0, 0, 2});
    node* tube = spun(line({2, 0, 0}, Z), X);
    // The line is skew to the axis, and at u = sqrt(2) it passes through (1, 1, 1). On the axis no
    // turn brings a point nearer, so u is the plain foot on the unturned line: for (0, 0, 2) it is
    // (-1, 0, 2) . (0, w, w) = 2w = sqrt(2), with v = 0.
    node* hyperboloid = spun(line(X, {0, w, w}));
    node* down_tube = spun(line({2, 0, 0}, {0, 0, -1}));
    // With this normal the circle runs as (3 + cos u, 0, sin u), so distance 3 + root3_2 from the
    // axis at height 0.5 is u = pi / 6.
    node* torus = spun(circle({3, 0, 0}, {0, -1, 0}, 1.0, X));
    // The half circle is (sin u, 0, -cos u): it starts at the lower pole with u = 0 and ends at
    // the upper pole with u = pi, where every v gives the same point.
    node* sphere = spun(circle(O, {0, -1, 0}, 1.0, {0, 0, -1}), X, 0.0, pi);
    struct closed_case {
        const char* name;
        node* surface;
        vector point;
        double u, v;
        int code;
    } cases[] = {
        {"plane: point above the swept line", plane_sweep, {3, 2, 0.5}, 1.0, 2.0 * std::sqrt(2.0), 1},
        {"plane: negative side of the line", plane_sweep, {3, -2, 0}, 5.0, -2.0 * std::sqrt(2.0), 1},
        {"plane: point on the line", plane_sweep, {3, 0, 0}, 3.0, 0.0, 1},
        {"cylinder: sweep along the section's normal", cylinder, {0, 2, 3}, pi / 2, 3.0, 1},
        {"cylinder: sweep of length 2 halves v", long_cylinder, {0, 2, 3}, pi / 2, 1.5, 1},
        {"x_axis: angle 3 pi / 2 is never negative", tube, {0, -2, 1}, 1.0, 1.5 * pi, 1},
        {"x_axis: point on the axis", tube, {0, 0, 1.5}, 1.5, 0.0, 2},
        {"hyperboloid: in the profile's plane", hyperboloid, {1, 1, 1}, std::sqrt(2.0), 0.0, 1},
        {"hyperboloid: a quarter turn", hyperboloid, {-1, 1, 1}, std::sqrt(2.0), pi / 2, 1},
        {"hyperboloid: on the axis", hyperboloid, {0, 0, 2}, std::sqrt(2.0), 0.0, 2},
        {"line parallel to the axis, against it", down_tube, {0, 3, 5}, -5.0, pi / 2, 1},
        {"torus: nearer of two candidates", torus, {0, 3 + root3_2, 0.5}, pi / 6, pi / 2, 1},
        {"sphere: pole at the end", sphere, {0, 0, 1}, pi, 0.0, 3},
        {"sphere: bounded profile", sphere, {0, 2, 0}, pi / 2, pi / 2, 1},
    };
    // v is compared as a plain number and not through angle_gap, so an answer of -pi / 2 in place
    // of 3 pi / 2 fails here.
    for (const auto& c : cases) {
        double u, v;
        EXPECT_EQ(estimate(&u, &v, c.surface, c.point), c.code) << c.name;
        EXPECT_NEAR(u, c.u, 1e-7) << c.name;
        EXPECT_NEAR(v, c.v, 1e-7) << c.name;
    }
}

TEST_F(GeneratedEstimate, ProfilesWithoutClosedFormFallBackOnTheSamples)
{
    // A line at right angles to the axis (a flat annulus), a line through the
    // axis (a cone) and a circle at right angles to the axis (a flat ring)
    // leave the closed forms without an answer. The lines start on the axis,
    // so that each point of the surface has one (u, v).
    node* annulus = spun(line({2, 0, 0}, X), null_vector, -2.0, 10.0);
    node* cone = spun(line(O, {w, 0, w}), null_vector, 0.0, 5.0);
    // The ring's point has two answers, so its parameters are left out. Its distance from the axis
    // is sqrt(10 + 6 cos u), which is 3.5 where cos u = 0.375, once on each side of u = 0. Such
    // cases are judged by where the relaxation lands.
    struct fallback_case {
        const char* name;
        node* surface;
        vector point;
        double u, v;  // null: not compared
    } cases[] = {
        {"annulus", annulus, {0, 3, 0}, 1.0, pi / 2},
        {"cone", cone, {0, 2, 2}, NULL_DOUBLE, NULL_DOUBLE},
        {"flat ring", spun(circle({3, 0, 0}, Z, 1.0, X)), {0, 3.5, 0}, NULL_DOUBLE, NULL_DOUBLE},
    };
    for (const auto& c : cases) {
        report_capture reports;
        double u, v;
        const int code = estimate(&u, &v, c.surface, c.point);
        EXPECT_TRUE(code == 0 || code == 1) << c.name << ": code " << code;
        EXPECT_NE(samples_of(c.surface), nullptr) << c.name << ": the samples were searched";
        ASSERT_TRUE(std::isfinite(u) && std::isfinite(v) && u != NULL_DOUBLE) << c.name;
        if (c.u != NULL_DOUBLE) {
            EXPECT_NEAR(u, c.u, 1e-7) << c.name;
            EXPECT_NEAR(angle_gap(v, c.v), 0.0, 1e-7) << c.name;
        }
        svec s{};
        int relaxed = -1;
        // The real demand on an estimate: however rough it is, relaxing from it must come back to
        // the point, which lies on the surface in each case.
        ASSERT_TRUE(relax(&s, &relaxed, c.surface, c.point)) << c.name;
        EXPECT_LE(gap(s.pvec, c.point), RES_linear()) << c.name;
    }

    // From the cone's estimate the relaxation finds the upper nappe.
    svec s{};
    int code = -1;
    ASSERT_TRUE(relax(&s, &code, cone, {0, 2, 2}));
    EXPECT_NEAR(s.u, 2.0 * std::sqrt(2.0), 1e-7);
    EXPECT_NEAR(angle_gap(s.v, pi / 2), 0.0, 1e-7);

    // Unbounded lines are bounded by the model box, which covers the annulus
    // twice: either half of the line answers.
    node* whole = spun(line({2, 0, 0}, X));
    double u = NULL_DOUBLE, v = NULL_DOUBLE;
    const std::string stopped = raised_by([&] { estimate(&u, &v, whole, {0, 3, 0}); });
    ASSERT_FALSE(stopped == "CNS_boxed_curve") << "the call failed in " << stopped;
    ASSERT_EQ(stopped, "");
    EXPECT_LE(gap(at(whole, u, v), {0, 3, 0}), 1e-7) << "(" << u << ", " << v << ")";
}

TEST_F(GeneratedEstimate, SweptAlongItsOwnLineHasNoEstimate)
{
    // The sweep is parallel to the line, so every pair with u + 2v = 3 gives the point and none is
    // singled out. The outputs start at 0 and the routine is called without the estimate helper,
    // so the null values seen below must have been written by the routine.
    double u = 0.0, v = 0.0;
    EXPECT_EQ(REL__parms_for_pvec_by_swept(&u, &v, swept(line(O, X), {2, 0, 0}), {3, 0, 0}), 6);
    EXPECT_EQ(u, NULL_DOUBLE);
    EXPECT_EQ(v, NULL_DOUBLE);
}

TEST_F(GeneratedEstimate, SpunCircleCandidates)
{
    // Circle of centre (3, 0, 0) in the x-z plane; with normal (0, 1, 0) the
    // side M = normal x axis points from the axis towards the circle.
    node* toward = spun(circle({3, 0, 0}, Y, 1.0, X));
    node* ball = spun(circle(O, {0, -1, 0}, 1.0, {0, 0, -1}), null_vector, 0.0, pi);
    // A circle touching the axis at the origin, its start (t = 0), with no
    // end parameter: (1 - cos t, 0, -sin t).
    node* touching = spun(circle({1, 0, 0}, {0, -1, 0}, 1.0, {-1, 0, 0}), null_vector, 0.0);
    struct circle_case {
        const char* name;
        node* surface;
        vector point;
        bool handled;
        int code;
        double u, v;  // null: not compared
    } cases[] = {
        {"pole at the start, on the axis", ball, {0, 0, -1}, true, 2, 0.0, NULL_DOUBLE},
        {"equally near candidates give the second", ball, {0.6, 0, 0.8}, true, 1, NULL_DOUBLE, 0.0},
        {"above the circle, over its top", toward, {0, 3, 2}, true, 1, NULL_DOUBLE, pi / 2},
        {"above the circle, beyond its top", toward, {0, 4, 2}, false, 1, NULL_DOUBLE, NULL_DOUBLE},
        {"the point's circle passes through the centre", toward, {0, 3, 0}, false, 1, NULL_DOUBLE, NULL_DOUBLE},
        {"a range without an end parameter keeps t", touching, {0, 1 + root3_2, 0.5}, true, 1, 7 * pi / 6, pi / 2},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of what is expected, so the call has to write the flag for the
        // case to pass.
        bool handled = !c.handled;
        double u = 0.0, v = 0.0;
        const int code = parms_by_spun_circle(&handled, &u, &v, c.surface, c.point);
        EXPECT_EQ(handled, c.handled) << c.name;
        // For an unhandled circle the code and parameters carry no meaning; the values in those
        // rows are only placeholders.
        if (!c.handled) continue;
        EXPECT_EQ(code, c.code) << c.name;
        if (c.u != NULL_DOUBLE) {
            EXPECT_NEAR(u, c.u, 1e-9) << c.name;
        }
        if (c.v != NULL_DOUBLE) {
            EXPECT_NEAR(v, c.v, 1e-9) << c.name;
        }
    }

    // A flat ring has no candidates: unhandled, whatever the outputs.
    bool handled = true;
    double u = 0.0, v = 0.0;
    parms_by_spun_circle(&handled, &u, &v, spun(circle({3, 0, 0}, Z, 1.0, X)), {0, 3.5, 0});
    EXPECT_FALSE(handled);
}

TEST_F(GeneratedEstimate, ClosedBoundedProfileIsCorrectedByAPeriod)
{
    // The profile runs from 5 to 7 through the circle's seam at 2 pi; the
    // point's foot at 0.3 lies one period before the start.
    node* surface = spun(circle({3, 0, 0}, {0, -1, 0}, 1.0, X), X, 5.0, 7.0);
    double u, v;
    const int code = estimate(&u, &v, surface, {3 + std::cos(0.3), 0, std::sin(0.3)});
    EXPECT_EQ(code, 1);
    EXPECT_NEAR(u, 0.3 + two_pi, 1e-9);
    EXPECT_NEAR(v, 0.0, 1e-12);
}

TEST_F(GeneratedEstimate, SampleSearchRelaxesBackOntoTheSurface)
{
    node* bspline_spun = spun(cubic_profile());
    // The sweep is at 45 degrees to the circle's normal, unlike the cylinders in the closed forms
    // table, so the section has to be sampled.
    node* oblique_sweep = swept(circle(O, Z, 1.0, X), {0, w, w});
    // The ranges stop short of the ends of the cubic, of the circle's seam and of a full turn, so
    // u can be compared directly without allowing for a period.
    struct search_case {
        const char* name;
        node* surface;
        double u_low, u_high, v_low, v_high;
    } cases[] = {
        {"spun cubic B-curve", bspline_spun, 0.02, 0.98, 0.1, 6.1},
        {"circle swept along (0, 1, 1)", oblique_sweep, 0.1, 6.1, -1.5, 1.5},
    };
    for (const auto& c : cases) {
        int solutions = 0;
        for (int i = 0; i < 20; ++i) {
            // 7 and 20 have no common factor, so u takes each of its 20 values once, in mixed
            // order, while v climbs steadily: i = 1 gives step 7 and i = 3 gives step 1. The
            // points are thus spread over the patch instead of lying on its diagonal.
            const double u = c.u_low + (c.u_high - c.u_low) * ((i * 7) % 20) / 19.0;
            const double v = c.v_low + (c.v_high - c.v_low) * i / 19.0;
            const vector point = at(c.surface, u, v);
            double eu, ev;
            const int code = estimate(&eu, &ev, c.surface, point);
            ASSERT_TRUE(code == 0 || code == 1) << c.name << " point " << i;
            REL_su_est_s record;
            REL_est_parms_on_surface(&record, c.surface, point, 0, NULL_DOUBLE);
            // The record is made by a second, separate estimate of the same point, and its
            // solution flag must agree with code 0 from the first.
            EXPECT_EQ(record.solution, code == 0) << c.name << " point " << i;
            solutions += code == 0;
            svec s{};
            int relaxed = -1;
            ASSERT_TRUE(REL_to_surface(&s, &relaxed, REL_orthogonal, &record)) << c.name << " point " << i;
            EXPECT_LE(gap(s.pvec, point), RES_linear()) << c.name << " point " << i;
            EXPECT_NEAR(s.u, u, 1e-6) << c.name << " point " << i;
            // A turn is only defined up to whole turns, but v along a sweep is a length and must
            // match as it stands.
            const double v_error = DS_node_type(c.surface) == SPUN_SURF_nt ? angle_gap(s.v, v) : s.v - v;
            EXPECT_NEAR(v_error, 0.0, 1e-6) << c.name << " point " << i;
        }
        // Without this the loop would also pass if refinement never converged and each point came
        // back with code 1.
        EXPECT_GT(solutions, 0) << c.name << ": some refinement converged onto its point";
    }
}

TEST_F(GeneratedEstimate, SamplesLiveOnTheSurfaceUntilItChanges)
{
    node* profile = cubic_profile();
    node* surface = spun(profile, null_vector, 0.25, 0.75);
    double u, v;
    ASSERT_NE(estimate(&u, &v, surface, at(surface, 0.5, 1.0)), 6);
    profile_samples* first = samples_of(surface);
    ASSERT_NE(first, nullptr);
    ASSERT_GE(first->count, 2);
    EXPECT_DOUBLE_EQ(profile_samples_array(first)[0].t, 0.25) << "the samples run from start_param";
    EXPECT_DOUBLE_EQ(profile_samples_array(first)[first->count - 1].t, 0.75) << "to end_param";
    for (int i = 1; i < first->count; ++i)
        EXPECT_GT(profile_samples_array(first)[i].t, profile_samples_array(first)[i - 1].t) << "marching order";

    estimate(&u, &v, surface, at(surface, 0.3, 2.0));
    // The same address shows that the profile was not marched again, even though the point is a
    // different one.
    EXPECT_EQ(samples_of(surface), first) << "a second estimate reuses the samples";

    GDS_change(surface, GDS_change_shape);
    EXPECT_EQ(samples_of(surface), nullptr) << "a change of shape frees the samples";
    estimate(&u, &v, surface, at(surface, 0.3, 2.0));
    // Compared with null and not with the first record, since the allocator may hand out the same
    // address again.
    ASSERT_NE(samples_of(surface), nullptr) << "the next estimate marches again";

    node* moved = swept(circle(O, Z, 1.0, X), {0, w, w});
    estimate(&u, &v, moved, at(moved, 1.0, 0.5));
    ASSERT_NE(samples_of(moved), nullptr);
    node* turn = as_node(GTR_create_rotation(O, Z, 1.0, 0.0, DS_temporary));
    // The transform is given a variable of its own, so moved goes on naming the node whose samples
    // are looked up afterwards.
    node* holder = moved;
    ASSERT_TRUE(GTR_transform_surface(holder, reinterpret_cast<TRANSFORM_s*>(turn), DS_temporary, false));
    EXPECT_EQ(samples_of(moved), nullptr) << "a transform in place frees the samples";
    DS_free(turn);

    // Deleting a surface frees its node and its one block of samples.
    const long long with_samples = chunks_in_use();
    GDS_delete_node(surface);
    const long long deleted_with_samples = with_samples - chunks_in_use();
    // A surface made the same way but never estimated, so it has no samples. Comparing the two
    // deletions avoids having to know how many chunks a surface takes: the sampled one must give
    // back exactly one more.
    node* bare = spun(cubic_profile(), null_vector, 0.25, 0.75);
    const long long bare_made = chunks_in_use();
    GDS_delete_node(bare);
    EXPECT_EQ(deleted_with_samples, bare_made - chunks_in_use() + 1);
}

TEST_F(GeneratedEstimate, FewSamplesAreSearchedWithinTheirRecord)
{
    node* surface = spun(cubic_profile());
    const vector point = at(surface, 0.4, 1.0);
    // The samples follow their header in the same block, so this is the size of a record that
    // holds one.
    const int bytes = static_cast<int>(sizeof(profile_samples) + sizeof(REL_profile_sample));
    struct sample_count_case {
        const char* name;
        int count;
        int code;
    } cases[] = {{"one sample is the estimate", 1, 1}, {"no sample gives no estimate", 0, 6}};
    for (const auto& c : cases) {
        report_capture reports;
        // The empty record gets the header alone, so even its first sample would lie beyond the
        // block; the search has to look at the count before it reads.
        auto* record = static_cast<profile_samples*>(DS_alloc(c.count == 0 ? static_cast<int>(sizeof(profile_samples)) : bytes, 0, nullptr));
        record->count = c.count;
        if (c.count == 1) profile_samples_array(record)[0] = {1.0, 0.0, 0.0};
        // Planted where the search looks for samples, the record takes the place of a marched
        // profile, which lets the test choose the count.
        DS_attach_ephemeral(surface, record, REL_estimate_ephemeral);
        double u = -1.0, v = -1.0;
        EXPECT_EQ(seek_estimate(&u, &v, point, surface), c.code) << c.name;
        int marching_reports = 0;
        for (const auto& r : reports.all()) marching_reports += r.format == "Marching has not found estimates for spun surface.";
        if (c.code == 6) {
            EXPECT_EQ(marching_reports, 1) << c.name;
            EXPECT_EQ(u, -1.0) << c.name << ": outputs untouched";
        } else {
            EXPECT_EQ(marching_reports, 0) << c.name;
            // The u returned is the parameter stored with the single sample, its third member,
            // here 0.
            EXPECT_EQ(u, 0.0) << c.name;
        }
        DS_free(record);
    }
}

TEST_F(GeneratedEstimate, FeetOnChords)
{
    // Each sample is a position in two coordinates followed by its parameter. For the first case
    // the foot at 0.5 is a quarter of the way from A to B, so t = 1 + 0.25 * 2 = 1.5. Beyond
    // either end the foot is held at that sample, and the sign of the answer tells which end it
    // was.
    const REL_profile_sample A{0, 0, 1.0}, B{2, 0, 3.0}, tiny{1e-9, 0, 1.5};
    struct chord_case {
        const char* name;
        const REL_profile_sample* first;
        const REL_profile_sample* second;
        double pa, pb;
        int answer;
        double a, t;
    } cases[] = {
        {"inside", &A, &B, 0.5, 1.0, 0, 0.5, 1.5},
        {"before the first sample", &A, &B, -1.0, 1.0, -1, 0.0, 1.0},
        {"past the second sample", &A, &B, 2.5, 1.0, 1, 2.0, 3.0},
        {"a chord shorter than RES_linear gives its first sample", &A, &tiny, 0.5, 1.0, -1, 0.0, 1.0},
    };
    for (const auto& c : cases) {
        double a, b, t;
        EXPECT_EQ(foot_on_chord(&a, &b, &t, c.first, c.second, c.pa, c.pb), c.answer) << c.name;
        EXPECT_DOUBLE_EQ(a, c.a) << c.name;
        EXPECT_DOUBLE_EQ(t, c.t) << c.name;
    }
}

TEST_F(GeneratedEstimate, ProfilePointOnTheAxisGivesZeroTurn)
{
    // At u = 0 the profile is on the axis and has no direction to measure a turn from, so 0 is
    // given. At u = 1 it points along x and the point along y, which makes a quarter turn.
    node* surface = spun(line(O, {w, 0, w}));
    EXPECT_EQ(v_parm_for_pvec({0, 2, 2}, 0.0, surface), 0.0);
    EXPECT_NEAR(v_parm_for_pvec({0, 2, 2}, 1.0, surface), pi / 2, 1e-12);
    // The offset from (1, 0, 0) to the point is (0, 0, 3); its product with the sweep is 6, and 6
    // / 4 = 1.5.
    node* sweep = swept(circle(O, Z, 1.0, X), {0, 0, 2});
    EXPECT_NEAR(v_parm_for_pvec({1, 0, 3}, 0.0, sweep), 1.5, 1e-12) << "the offset over the sweep's squared length";
}

TEST_F(GeneratedEstimate, LineThroughTheAxisGivesTheNearerNappe)
{
    // A line through the axis spins a double cone. Its estimate is the
    // nearer foot on the two halves of the line, the half beyond the apex
    // reached by a turn of pi; points on the surface give their own
    // parameters, and no samples are needed.
    const double r2 = std::sqrt(2.0);
    const vector steep = MAT_normalise(vector{1, 2, 3});
    // The apex is at u = -sqrt(2), and below that the line is on the other side of the axis. For
    // (0, 2, -2) the line point is (-2, 0, -2) at u = -3 sqrt(2), which needs a turn of 3 pi / 2
    // to reach +y.
    node* cone = spun(line({1, 0, 1}, {w, 0, w}));
    // The line's root is the apex itself, so the sign of u tells the half. The direction leaves
    // the x-z plane, which checks that v is counted from the profile and not from the x axis.
    node* oblique = spun(line({0, 0, 0.5}, steep));
    struct nappe_case {
        const char* name;
        node* surface;
        vector point;
        double u, v;
    } cases[] = {
        {"profile's own half, unturned", cone, {1, 0, 1}, 0.0, 0.0},
        {"half beyond the apex, unturned", cone, {-1, 0, -1}, -2.0 * r2, 0.0},
        {"half beyond the apex turned by pi", cone, {1, 0, -1}, -2.0 * r2, pi},
        {"half beyond the apex, a quarter turn back", cone, {0, 2, -2}, -3.0 * r2, 1.5 * pi},
        {"own half near the apex, a quarter turn", cone, {0, 0.1, 0.1}, -0.9 * r2, 0.5 * pi},
        {"off the cone, nearer the half beyond", cone, {1, 0, -3}, -3.0 * r2, pi},
        {"oblique line, below the apex", oblique, at(oblique, -1.0, 1.0), -1.0, 1.0},
        {"oblique line, above the apex", oblique, at(oblique, 2.0, 4.0), 2.0, 4.0},
    };
    for (const auto& c : cases) {
        double u, v;
        EXPECT_EQ(estimate(&u, &v, c.surface, c.point), 1) << c.name;
        EXPECT_NEAR(u, c.u, 1e-9) << c.name;
        EXPECT_NEAR(angle_gap(v, c.v), 0.0, 1e-9) << c.name;
        // angle_gap would accept -pi / 2 for 3 pi / 2, or 2 pi for 0, so the half-open range is
        // checked separately.
        EXPECT_TRUE(v >= 0.0 && v < two_pi) << c.name << ": v " << v;
        EXPECT_EQ(samples_of(c.surface), nullptr) << c.name;
    }
}

}  // namespace
