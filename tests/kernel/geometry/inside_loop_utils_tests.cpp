// The parameter-space tools of the loop test: the classification of a
// surface's parameter space, ray/chord crossings, seam counts and the seam
// end adjustment of chords.
#include "kernel/geometry/qcs.h"
#include "kernel/data/lis.h"
#include "kernel/maths/res.h"
#include "tests/kernel/geometry/loop_test_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <cmath>
#include <string>

using loops::as_node;

namespace {

constexpr vector ex{1, 0, 0}, ey{0, 1, 0}, ez{0, 0, 1};

QCS__ray ray_from(double u, double v, double du, double dv, bool infinite = false)
{
    // The ray is reset first and its own values written afterwards, so that the reset cannot
    // overwrite them. With `infinite` false it reaches forward only; with true it is the whole
    // line through the start, and crossings behind the start count too.
    QCS__ray r{};
    QCS__fresh_ray(&r);
    r.start[0] = u;
    r.start[1] = v;
    r.direction[0] = du;
    r.direction[1] = dv;
    r.infinite = infinite;
    return r;
}

}  // namespace

TEST_F(Evaluation, ParameterSpaceKindsAndLoopTypeRayDirections)
{
    const double s = std::sin(pi / 6), c = std::cos(pi / 6);
    // `kind` and `direction` are compared as plain integers. The names in the table say what each
    // pair stands for, for example kind 3 with direction 2 for the cylinder, where 2 is +v, and
    // direction 4 where there is none.
    struct kind_case {
        const char* name;
        node* surface;
        int kind;
        int direction;
    } cases[] = {
        {"plane: open, +u", as_node(GDS_create_plane({0, 0, 0}, ez, DS_temporary, ex)), 0, 0},
        {"sphere: sphere-like, none", as_node(GDS_create_sphere({0, 0, 0}, 2.0, '+', DS_temporary, ez, ex)), 1, 4},
        {"cylinder: cylinder-like, +v", as_node(GDS_create_cylinder({0, 0, 0}, ez, 1.0, '+', DS_temporary, ex)), 3,
         2},
        {"cone: cone-like, towards the apex", as_node(GDS_create_cone({0, 0, 0}, ez, 1.0, s, c, '+', DS_temporary, ex)),
         4, 3},
        {"torus: doubly closed, none", as_node(GDS_create_torus({0, 0, 0}, ez, 5.0, 1.0, '+', DS_temporary, ex)), 5,
         4},
    };
    for (const auto& k : cases) {
        // The last argument asks for a ray direction that suits a search for the loop's type. The
        // sphere and the torus still get none, even when asked.
        QCS__pspace_info info{};
        const std::string raised = raised_by([&] { QCS__init_pspace_info(&info, k.surface, true); });
        ASSERT_EQ(raised, "") << "the call raised a failure in this routine";
        EXPECT_EQ(info.kind, k.kind) << k.name;
        EXPECT_EQ(info.ray_direction, k.direction) << k.name;
        // The resolutions may not fall below the angular precision, however large the surface's
        // scale is.
        EXPECT_GE(info.u_res, RES_angular()) << k.name;
        EXPECT_GE(info.v_res, RES_angular()) << k.name;
    }
    // Without a request the ray direction stays at none.
    QCS__pspace_info info{};
    // This uses the cylinder through its place in the table, so the order of the cases matters.
    // Without the request only the direction changes; the kind and the periods are still filled
    // in. The direction that is not periodic gets a null period, not zero.
    QCS__init_pspace_info(&info, cases[2].surface, false);
    EXPECT_EQ(info.ray_direction, 4);
    EXPECT_EQ(info.kind, 3);
    EXPECT_FALSE(info.open);
    EXPECT_NEAR(info.u_period, two_pi, 1e-12);
    EXPECT_EQ(info.v_period, NULL_DOUBLE);
}

TEST_F(Evaluation, SurfaceClosingThroughItsPolesIsKindSeven)
{
    // Both u rows of the net collapse onto one point: the u ends are
    // degenerate and meet.
    std::vector<double> vertices;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            // The rows a = 0 and a = 2 are three copies of the origin, and only the middle row has
            // extent, starting at (1, 0, 1). Both u ends thus shrink to the same point, which
            // closes the surface in u without an ordinary seam.
            const bool pole = a != 1;
            vertices.push_back(pole ? 0.0 : std::cos(b * 2.0));
            vertices.push_back(pole ? 0.0 : std::sin(b * 2.0));
            vertices.push_back(pole ? 0.0 : 1.0 + b);
        }
    const double knots[] = {0, 1};
    const int mults[] = {3, 3};
    node* surface = as_node(GDS_create_b_surface_of_data(2, 2, 3, 3, vertices.data(), 2, 2, knots, knots, mults,
                                                         mults, false, false, false, false, false, 3, '+',
                                                         DS_temporary));
    QCS__pspace_info info{};
    const std::string raised = raised_by([&] { QCS__init_pspace_info(&info, surface, true); });
    ASSERT_EQ(raised, "") << "the call raised a failure in this routine";
    QSU_p_space_class c{};
    QSU_classify_p_space(&c, surface);
    // The kind can only be 7 if the separate classifier sees both ends as degenerate. If it does
    // not, the test is skipped, because the result would say nothing about the code under test.
    if (c.u_start != QSU_degenerate || c.u_end != QSU_degenerate)
        GTEST_SKIP() << "the B-surface classifier does not mark collapsed rows as degenerate";
    EXPECT_EQ(info.kind, 7);
    // The period is the length of the u range, which is 1 here because the knots run from 0 to 1.
    EXPECT_NEAR(info.u_period, 1.0, 1e-12);
}

TEST_F(Evaluation, ZeroParameterScaleGivesTheAngularPrecision)
{
    // A B-surface collapsed to a point has no length per parameter.
    std::vector<double> vertices(3 * 4, 0.0);
    // The four vertices all become (1, 0, 0), so both first derivatives vanish everywhere and a
    // step in u or v covers no distance.
    for (int i = 0; i < 4; ++i) vertices[3 * i] = 1.0;
    const double knots[] = {0, 1};
    const int mults[] = {2, 2};
    node* surface = as_node(GDS_create_b_surface_of_data(1, 1, 2, 2, vertices.data(), 2, 2, knots, knots, mults,
                                                         mults, false, false, false, false, false, 3, '+',
                                                         DS_temporary));
    double su = NULL_DOUBLE, sv = NULL_DOUBLE;
    const std::string raised = raised_by([&] { QSU_parameter_scale(&su, &sv, surface); });
    ASSERT_EQ(raised, "") << "the call raised a failure in this routine";
    // The case needs a scale that is not positive in at least one direction. If rounding gives two
    // positive scales the test is skipped.
    if (su > 0 && sv > 0) GTEST_SKIP() << "the collapsed surface has positive scales " << su << ", " << sv;
    QCS__pspace_info info{};
    QCS__init_pspace_info(&info, surface, false);
    // Dividing a length by a zero scale would give an infinite resolution, with which any two
    // parameters would count as equal. The angular precision takes its place and keeps later
    // comparisons finite.
    EXPECT_EQ(info.u_res, RES_angular());
    EXPECT_EQ(info.v_res, RES_angular());
    EXPECT_TRUE(std::isfinite(info.u_res) && std::isfinite(info.v_res));
    // Parallel chords are still told apart without overflow.
    EXPECT_TRUE(QCS__chords_parallel(1, 0, 2, 0, info.u_res, info.v_res, RES_angular()));
    EXPECT_FALSE(QCS__chords_parallel(1, 0, 0, 1, info.u_res, info.v_res, RES_angular()));
}

TEST_F(Evaluation, RayChordCrossings)
{
    node* plane = as_node(GDS_create_plane({0, 0, 0}, ez, DS_temporary, ex));
    QCS__loop_data data{};
    data.surface = plane;
    QCS__init_pspace_info(&data.pspace, plane, true);
    // Builds a chord end that carries both its model point and its parameters, with t null because
    // these chords come from no curve.
    auto at = [&](double u, double v) { return QCS__point{loops::point_at(plane, u, v), u, v, NULL_DOUBLE}; };
    // The expected u and v are read only for hits. Two rows show the less obvious rules: a chord
    // lying on the ray gives no crossing at all, and the chord from (4, 0) to (4, 1) has no length
    // in u, so whether the crossing lies on it has to be judged by v = 0.5.
    struct crossing_case {
        const char* name;
        QCS__ray ray;
        QCS__point a, b;
        bool hit;
        bool at_end;
        double u, v;
    } cases[] = {
        {"across the middle", ray_from(0, 0, 1, 0), at(2, -1), at(2, 1), true, false, 2, 0},
        {"parallel, even overlapping", ray_from(0, 0, 1, 0), at(1, 0), at(3, 0), false, false, 0, 0},
        {"at the chord's end", ray_from(0, 0, 1, 1), at(2, 2), at(2, 5), true, true, 2, 2},
        {"behind a finite ray", ray_from(0, 0, -1, 0), at(2, -1), at(2, 1), false, false, 0, 0},
        {"behind, but the ray is a line", ray_from(0, 0, -1, 0, true), at(2, -1), at(2, 1), true, false, 2, 0},
        {"past the chord's end", ray_from(0, 0, 1, 0), at(2, 1), at(2, 3), false, false, 0, 0},
        {"a chord short in u is tested in v", ray_from(0, 0.5, 1, 0), at(4, 0), at(4, 1), true, false, 4, 0.5},
    };
    for (const auto& k : cases) {
        QCS__point out{};
        // Both flags start opposite to what most hits should give for `unreliable` and to the end
        // case for `at_end`, so a flag that the call forgets to write is noticed.
        bool at_end = false, unreliable = true;
        EXPECT_EQ(QCS__find_intersection(&out, &at_end, &unreliable, &k.ray, &k.a, &k.b, &data), k.hit) << k.name;
        if (!k.hit) {
            // A miss has to leave a null model point, not the zeros `out` started with, so that
            // callers can tell it from a crossing at the origin.
            EXPECT_TRUE(vector_is_null(out.pvec)) << k.name;
            continue;
        }
        EXPECT_EQ(at_end, k.at_end) << k.name;
        EXPECT_FALSE(unreliable) << k.name;
        EXPECT_NEAR(out.u, k.u, 1e-12) << k.name;
        EXPECT_NEAR(out.v, k.v, 1e-12) << k.name;
        // The crossing belongs to the chord and not yet to the curve behind it, so it has no curve
        // parameter at this stage.
        EXPECT_EQ(out.t, NULL_DOUBLE) << k.name;
        EXPECT_LT(gap(out.pvec, loops::point_at(plane, k.u, k.v)), 1e-12) << k.name;
    }
}

TEST_F(Evaluation, CrossingWhereTheSurfaceDoesNotEvaluateKeepsItsParametersAndIsUnreliable)
{
    // A sphere evaluated beyond its pole (v above pi / 2) has no point.
    node* sphere = as_node(GDS_create_sphere({0, 0, 0}, 1.0, '+', DS_temporary, ez, ex));
    svec probe{};
    const int status = QSU_svec_at_parms(&probe, nullptr, 0, 0, 1.0, 2.5, sphere, false, false);
    // The test needs parameters at which the sphere gives no point. If v = 2.5, which is above pi
    // / 2 = 1.57, does yield one, there is nothing to check and the test is skipped.
    if ((status == 0 || status == 3) && !vector_is_null(probe.pvec))
        GTEST_SKIP() << "the sphere evaluates beyond its pole";
    QCS__loop_data data{};
    data.surface = sphere;
    QCS__init_pspace_info(&data.pspace, sphere, false);
    const QCS__ray ray = ray_from(0, 2.5, 1, 0);
    // The chord runs at u = 1 from v = 2 to 3, so the ray along v = 2.5 meets it in the middle.
    // The crossing can be found from the parameters alone, and the null model points are never
    // needed for that.
    const QCS__point a{null_vector, 1.0, 2.0, NULL_DOUBLE}, b{null_vector, 1.0, 3.0, NULL_DOUBLE};
    report_capture reports;
    QCS__point out{};
    bool at_end = true, unreliable = false;
    ASSERT_TRUE(QCS__find_intersection(&out, &at_end, &unreliable, &ray, &a, &b, &data));
    // The crossing is still returned as a hit, with its u and v but no model point. The flag is
    // what tells callers not to build on it.
    EXPECT_TRUE(unreliable);
    EXPECT_FALSE(at_end);
    EXPECT_TRUE(vector_is_null(out.pvec));
    EXPECT_NEAR(out.u, 1.0, 1e-12);
    EXPECT_NEAR(out.v, 2.5, 1e-12);
    ASSERT_FALSE(reports.all().empty());
    EXPECT_EQ(reports.all().back().format, "Svec at parms failed - intersection ignored");
}

TEST_F(Evaluation, CloseCrossingsAreRefinedOntoTheirCurvesWithinTheirPieces)
{
    // A ray along v = 0 on the plane z = 0 meets a chord of the unit circle
    // and, close by, a vertical line; both are refined onto their curves.
    // A chord whose piece runs across the circle's parameter seam (t from
    // 2 pi - 0.3 on to 0.3) must be refined within that piece, not on the
    // far side of the circle, which its raw end parameters would bracket.
    node* plane = as_node(GDS_create_plane({0, 0, 0}, ez, DS_temporary, ex));
    node* circle = as_node(GDS_create_circle({0, 0, 0}, ez, 1.0, DS_temporary, ex));
    QCS__pspace_info info{};
    QCS__init_pspace_info(&info, plane, false);
    // The whole line is used, because the second case meets the circle at u = -1, behind the start
    // at 0.5.
    const QCS__ray ray = ray_from(0.5, 0, 1, 0, true);
    auto on_circle = [&](double t) {
        cvec c{};
        QCU_cvec_at_parm(&c, nullptr, 0, t, circle);
        const auto uv = loops::uv_of(plane, c.pvec);
        return QCS__point{c.pvec, uv[0], uv[1], c.t};
    };
    // In both cases the chord lies at distance cos 0.3 = 0.955 from the centre, and the line at
    // 0.975 is only 0.02 away from it. Across the seam the raw ends 5.98 and 0.3 have their mean
    // at pi, on the far side of the circle at u = -1; the right piece runs from 5.98 to 6.58 and
    // leads to u = 1.
    struct refine_case {
        const char* name;
        double t0, t1;  // the circle chord's end parameters
        double line_u;  // the nearby vertical line
        double expected_u;
    } cases[] = {
        {"piece across the seam", two_pi - 0.3, 0.3, 0.975, 1.0},
        {"piece inside the period", pi - 0.3, pi + 0.3, -0.975, -1.0},
    };
    for (const auto& k : cases) {
        const QCS__point a = on_circle(k.t0), b = on_circle(k.t1);
        // The starting estimate lies on the chord, not on the circle, about 0.045 short of the
        // true crossing. Refinement has to move it outwards by that amount.
        const QCS__point x{loops::point_at(plane, a.u, 0), a.u, 0, NULL_DOUBLE};
        const vector p{k.line_u, -0.1, 0};
        node* line = as_node(GDS_create_line(p, ey, DS_temporary));
        const QCS__point la{p, k.line_u, -0.1, 0.0}, lb{{k.line_u, 0.1, 0}, k.line_u, 0.1, 0.2};
        const QCS__point lx{{k.line_u, 0, 0}, k.line_u, 0, NULL_DOUBLE};
        // The tolerance 0.05 has to cover the distance between chord and arc, which is 1 - cos 0.3
        // = 0.045 at the middle of this piece.
        QCS__crossing on_arc{circle, NULL_DOUBLE, {a, b, 0.05, true}, x, false, false};
        QCS__crossing on_line{line, NULL_DOUBLE, {la, lb, 0.05, true}, lx, false, false};
        LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
        // The list holds pointers to the two local crossings, so the refinement writes its results
        // straight into them. They are read after the list has been freed, which works because the
        // list does not own them.
        LIS_append_pointer(list, &on_arc);
        LIS_append_pointer(list, &on_line);
        QCS__refine_crossings(list, &ray, plane, &info);
        LIS_free(list);
        EXPECT_TRUE(on_arc.refined) << k.name;
        EXPECT_NEAR(on_arc.x_point.u, k.expected_u, 1e-7) << k.name;
        EXPECT_NEAR(on_arc.x_point.v, 0.0, 1e-7) << k.name;
        EXPECT_NEAR(on_line.x_point.u, k.line_u, 1e-9) << k.name;
        EXPECT_FALSE(on_arc.unreliable || on_line.unreliable) << k.name;
    }
}

TEST_F(Evaluation, SeamCountsOfOneDirection)
{
    const double P = two_pi, r = 1e-9, lo = 0, hi = two_pi;
    // A full crossing of the seam counts 2, and a step that only reaches or leaves it counts 1,
    // with the sign giving the direction. So 5.9 to 2 pi and then 0 to 0.5 adds up to 1 + 1 = 2,
    // the same as the single jump from 6.0 to 0.2.
    struct seam_case {
        const char* name;
        double a, b;
        int count;
        double b_after;
    } cases[] = {
        {"no step", 1.0, 1.0 + 1e-10, 0, 1.0 + 1e-10},
        {"the same seam point seen from both sides", 0.0, two_pi, 0, 0.0},
        {"short step onto the low end", 0.5, 0.0, -1, 0.0},
        {"long step onto the low end", 5.0, 0.0, 1, 0.0},
        {"short step onto the high end", 5.9, two_pi, 1, two_pi},
        {"short step off the low end", 0.0, 0.5, 1, 0.5},
        {"short step off the high end", two_pi, 5.9, -1, 5.9},
        {"jump up across the seam", 0.2, 6.0, -2, 6.0},
        {"jump down across the seam", 6.0, 0.2, 2, 0.2},
        {"ordinary step", 1.0, 2.0, 0, 2.0},
    };
    for (const auto& k : cases) {
        // The second parameter is passed by address because it may be rewritten: 2 pi after 0.0
        // becomes 0.0, so that the chord does not appear to jump a whole period.
        double b = k.b;
        EXPECT_EQ(QCS__seam_count(k.a, &b, P, r, lo, hi), k.count) << k.name;
        EXPECT_DOUBLE_EQ(b, k.b_after) << k.name;
    }
    double b = 3.0;
    // A null previous parameter marks the first point of a walk, which has no step to count.
    EXPECT_EQ(QCS__seam_count(NULL_DOUBLE, &b, P, r, lo, hi), 0) << "no previous point";
    EXPECT_EQ(QCS__seam_count(0.1, &b, NULL_DOUBLE, r, lo, hi), 0) << "not periodic";
}

TEST_F(Evaluation, SeamCountsOfParameterLinePolylines)
{
    const double P = two_pi, r = 1e-9, lo = 0, hi = two_pi;
    // Here the direction of travel is given by `sign`, so the length of the step no longer
    // decides. Going up from 3.0 to 1.0 must pass the seam and counts +2, although the two values
    // are less than half a period apart. With sign 0 the curve does not travel along this
    // parameter and nothing is counted.
    struct polyline_case {
        const char* name;
        double l, h;
        int sign;
        bool coincident;
        int count;
        double h_after;
    } cases[] = {
        {"a closed circle going up winds +2", 1.0, 1.0, 1, true, 2, 1.0},
        {"a closed circle going down winds -2", 1.0, 1.0, -1, true, -2, 1.0},
        {"a full period apart is one point", 1.0, 1.0 + two_pi, 1, false, 0, 1.0},
        {"no step", 1.0, 1.0, 1, false, 0, 1.0},
        {"ends on the seam count once", 0.0, 3.0, 1, false, 1, 3.0},
        {"travel along the step", 1.0, 3.0, 1, false, 0, 3.0},
        {"travel against the step crosses the seam", 3.0, 1.0, 1, false, 2, 1.0},
        {"across the curve: a full period apart", 1.0, 1.0 + two_pi, 0, false, 0, 1.0},
        {"across the curve: nothing", 1.0, 2.0, 0, false, 0, 2.0},
    };
    for (const auto& k : cases) {
        double h = k.h;
        EXPECT_EQ(QCS__polyline_seam_count(&h, k.l, P, k.sign, k.coincident, r, lo, hi), k.count) << k.name;
        EXPECT_DOUBLE_EQ(h, k.h_after) << k.name;
    }
    double h = 2.0;
    EXPECT_EQ(QCS__polyline_seam_count(&h, 1.0, NULL_DOUBLE, 1, false, r, lo, hi), 0);
    // The sign is given only while the two directions are close to parallel. (1, 0.9, 0) is 42
    // degrees away and still counts, while (1, 1.1, 0) at 48 degrees gives 0; an opposite
    // direction gives -1.
    EXPECT_EQ(QCS__direction_sign({1, 0, 0}, {1, 0.9, 0}), 1);
    EXPECT_EQ(QCS__direction_sign({1, 0, 0}, {-1, 0.9, 0}), -1);
    EXPECT_EQ(QCS__direction_sign({1, 0, 0}, {1, 1.1, 0}), 0);
}

TEST_F(Evaluation, SeamEndsOfChordsMoveByAPeriod)
{
    const double P = two_pi, lo = 0;
    struct hit_case {
        const char* name;
        int c;
        double a, b;
        double r;
        double a_after, b_after;
        int warnings;
        int failures;
    } cases[] = {
        {"a chord from the seam going backwards", -1, 0.0, 5.5, 1e-9, two_pi, 5.5, 0, 0},
        {"a chord from the seam going forwards stays", 1, 0.0, 0.5, 1e-9, 0.0, 0.5, 0, 0},
        {"a chord onto the high seam going backwards", -1, 0.5, two_pi, 1e-9, 0.5, 0.0, 0, 0},
        {"found after scaling the resolution twice", -1, 5e-8, 5.5, 1e-9, 5e-8 + two_pi, 5.5, 1, 0},
        {"no end near a seam after 15 scalings", 1, 1.0, 0.5, 1e-20, 1.0, 0.5, 0, 1},
    };
    for (const auto& k : cases) {
        // A new capture for each case keeps the counts of warnings and failures from adding up
        // across the table.
        report_capture reports;
        double a = k.a, b = k.b;
        QCS__process_hit(k.c, &a, &b, lo, P, k.r);
        EXPECT_DOUBLE_EQ(a, k.a_after) << k.name;
        EXPECT_DOUBLE_EQ(b, k.b_after) << k.name;
        int warnings = 0, failures = 0;
        for (const auto& rep : reports.all()) {
            if (rep.error_class == ERR_warning) ++warnings;
            if (rep.error_class == ERR_mild_internal) ++failures;
        }
        EXPECT_EQ(warnings, k.warnings) << k.name;
        EXPECT_EQ(failures, k.failures) << k.name;
    }
}

TEST_F(Evaluation, ChordsAcrossSeamsAreSplitIntoContinuousPieces)
{
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, ez, 1.0, '+', DS_temporary, ex));
    QCS__pspace_info info{};
    QCS__init_pspace_info(&info, cylinder, true);
    const QCS__point a{{1, 0, 0}, 6.0, 0.0, NULL_DOUBLE}, b{{1, 0, 1}, 0.2, 1.0, NULL_DOUBLE};
    QCS__chord chords[3];
    bool on_seam = true;
    // The jump holds one seam count for u and one for v. The 2 matches what a step from 6.0 down
    // to 0.2 counts: one full crossing upwards.
    const int jump[2] = {2, 0};
    ASSERT_EQ(QCS__split_chord(chords, &on_seam, &a, &b, jump, 0.0, true, &info), 2);
    EXPECT_FALSE(on_seam);
    // The chord is made continuous by letting it leave the period: it runs from 6.0 to 6.48, and
    // its copy from -0.28 to 0.2. A ray near either end of the period then meets one of the two,
    // where the raw chord from 6.0 to 0.2 would cut across the whole range.
    EXPECT_NEAR(chords[0].end.u, 0.2 + two_pi, 1e-12) << "the continuous chord";
    EXPECT_NEAR(chords[1].start.u, 6.0 - two_pi, 1e-12) << "its copy one period back";
    EXPECT_NEAR(chords[1].end.u, 0.2, 1e-12);

    const QCS__point s1{{1, 0, 0}, 0.0, 0.0, NULL_DOUBLE}, s2{{1, 0, 1}, 0.0, 1.0, NULL_DOUBLE};
    // There is no jump here, as both ends lie at u = 0. The split comes from lying on the seam
    // itself, which is also the line u = 2 pi, so rays arriving from the other side need the copy
    // there.
    const int none[2] = {0, 0};
    ASSERT_EQ(QCS__split_chord(chords, &on_seam, &s1, &s2, none, 0.0, true, &info), 2);
    EXPECT_TRUE(on_seam) << "a chord along the seam";
    EXPECT_NEAR(chords[1].start.u, two_pi, 1e-12) << "with its copy on the other side";

    node* plane = as_node(GDS_create_plane({0, 0, 0}, ez, DS_temporary, ex));
    // The same `info` is filled again for the plane, so the periods of the cylinder have to be
    // gone for the chord to stay whole.
    QCS__init_pspace_info(&info, plane, true);
    EXPECT_EQ(QCS__split_chord(chords, &on_seam, &a, &b, none, 0.0, true, &info), 1) << "a plane has no seams";
    EXPECT_FALSE(on_seam);
}

TEST_F(Evaluation, SPCurvesOnTheLoopsOwnSurfaceAreWalkedByTheirCharts)
{
    // A cubic SP-curve on the plane z = 0 from (0, 0) to (4, 0), sagging to
    // v = -1.5, crossed by a ray coming down u = 2.2. Its chords are those of
    // its chart, each with the chart's chordal error as `ctol`, in either
    // sense of the curve.
    node* plane = as_node(GDS_create_plane({0, 0, 0}, ez, DS_temporary, ex));
    // The vertices are (u, v) pairs: (0, 0), (1, -2), (3, -2) and (4, 0). The lowest point is at u
    // = 2 with v = 0.75 * -2 = -1.5.
    const double vertices[] = {0, 0, 1, -2, 3, -2, 4, 0};
    const double knots[] = {0, 1};
    const int mults[] = {4, 4};
    for (const char sense : {'+', '-'}) {
        SP_CURVE_s* sp = GDS_create_sp_curve(
            GDS_create_b_curve(2, 3, 4, vertices, 2, knots, mults, false, false, false, DS_temporary), plane,
            DS_temporary);
        sp->sense = sense;
        cvec low{as_node(sp), loops::point_at(plane, 0, 0), 0.0}, high{as_node(sp), loops::point_at(plane, 4, 0), 1.0};
        // The ends are handed over in the order of travel, so for sense '-' the piece starts at
        // (4, 0) and ends at (0, 0).
        const bounded_curve piece = sense == '+' ? CNS_bcurve_of_cvecs(&low, &high) : CNS_bcurve_of_cvecs(&high, &low);
        QCS__loop_data data{};
        data.surface = plane;
        QCS__init_pspace_info(&data.pspace, plane, false);
        data.chord_start = data.chord_end = QCS__null_point;
        svec test{plane, loops::point_at(plane, 2.2, 2), 2.2, 2};
        svec* tests[] = {&test};
        data.test_svecs = tests;
        data.n_test_svecs = 1;
        QCS__ray ray = ray_from(2.2, 2, 0, -1);
        // The list is made here and the crossing in it is allocated during the walk. Both are
        // released by hand at the end of the pass, the crossing first, because its address is read
        // from the list.
        ray.crossings = LIS_create(LIS_pointer_type, LIS_temporary);
        data.rays = {1, NULL_INT, &ray, QCS_flip_disallowed};
        QCS__bc_approx approx{as_node(sp), NULL_DOUBLE, true, nullptr, QCS__null_point, QCS__null_point,
                              QCS__non_parm_line, 2};
        const QCS__loop_inputs in{nullptr, &piece, 1, nullptr, nullptr, nullptr, false, nullptr, nullptr, nullptr,
                                  true};
        ASSERT_TRUE(QCS__fire_rays_at_bcurves(&data, &approx, &in, false)) << sense;
        ASSERT_NE(sp->chart, nullptr) << sense;
        const int n = sp->chart->chart_count;
        const hvec* h = GDS_hvecs(sp->chart->hvec);
        // A chord end has to match a chart entry to within 1e-12 in both parameters. This shows
        // that the walk uses the stored points of the chart and does not place its own along the
        // curve.
        auto is_entry = [&](const QCS__point& p) {
            for (int i = 0; i < n; ++i)
                if (std::fabs(p.u - h[i].u[0]) < 1e-12 && std::fabs(p.v - h[i].v[0]) < 1e-12) return true;
            return false;
        };
        ASSERT_EQ(ray.crossings->list_length, 1) << sense;
        const auto* x = reinterpret_cast<const QCS__crossing*>(LIS_pointer_at(ray.crossings, 1));
        // The comparison is exact because the error is meant to be taken over from the chart, not
        // worked out again.
        EXPECT_EQ(x->chord.ctol, sp->chart->chordal_error) << sense;
        EXPECT_TRUE(is_entry(x->chord.start) && is_entry(x->chord.end)) << sense;
        // The chord runs with the bounded curve: from u = 0 to u = 4 first.
        EXPECT_EQ(x->chord.start.u < x->chord.end.u, sense == '+') << sense;
        EXPECT_NEAR(x->x_point.u, 2.2, 1e-12) << sense;
        DS_free(LIS_pointer_at(ray.crossings, 1));
        LIS_free(ray.crossings);
    }
}

TEST_F(Evaluation, RaysAgainstCurveBoxes)
{
    // The box covers u from 2 to 3 and v from -1 to 1. The ray from (0, 3) along u stays at v = 3,
    // two above the box, while a ray that starts within the box clashes whatever its direction.
    const interval u{2, 3}, v{-1, 1};
    struct box_case {
        const char* name;
        QCS__ray ray;
        bool clashes;
    } cases[] = {
        {"pointing at the box", ray_from(0, 0, 1, 0), true},
        {"pointing away", ray_from(0, 0, -1, 0), false},
        {"pointing away, but a line", ray_from(0, 0, -1, 0, true), true},
        {"passing beside it", ray_from(0, 3, 1, 0), false},
        {"starting inside it", ray_from(2.5, 0, 0, 1), true},
    };
    for (const auto& k : cases) EXPECT_EQ(QCS__ray_clashes_box(&k.ray, u, v), k.clashes) << k.name;
}

TEST_F(Evaluation, PointsShiftByAPeriodTowardsAReference)
{
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, ez, 1.0, '+', DS_temporary, ex));
    QCS__pspace_info info{};
    QCS__init_pspace_info(&info, cylinder, false);
    // The distance from 6.2 to 0.1 is 6.1, more than half a period, so one period is taken off and
    // u becomes -0.08, only 0.18 from the reference. The result may lie outside the surface's own
    // range. In v the points are far apart on purpose, to show that nothing moves without a
    // period.
    QCS__point p{null_vector, 6.2, 0.5, NULL_DOUBLE};
    const QCS__point ref{null_vector, 0.1, 100.0, NULL_DOUBLE};
    QCS__shift_point_by_period(&p, &ref, &info);
    EXPECT_NEAR(p.u, 6.2 - two_pi, 1e-12);
    EXPECT_EQ(p.v, 0.5) << "v is not periodic";
}

// A curve's point on the surface comes from the curve's own evaluation; an
// obsolete SP-curve asked beyond its chain answers status 3 with no point,
// and that must fail rather than give a point the cvec never held.
TEST_F(Evaluation, CurvePointOnTheSurfaceNeedsTheEvaluatedPoint)
{
    node* plane = as_node(GDS_create_plane({0, 0, 0}, ez, DS_temporary, ex));
    // The 4 is the number of doubles stored behind the node: one segment of order 2 has two
    // vertices with u and v each. It has to agree with the segment count and order set below.
    auto* chain = reinterpret_cast<OBSOLETE_SP_CURVE_s*>(DS_alloc_node(OBSOLETE_SP_CURVE_nt, 4, DS_temporary, nullptr));
    chain->segment_count = 1;
    chain->order = 2;
    chain->surface = plane;
    chain->sense = '+';
    // The single segment is a straight line in (u, v) from (0.5, 0.5) to (1.5, 0.5), so t = 0.5
    // gives (1.0, 0.5). With just one segment, t = 2.0 lies past the end of the chain.
    const double uv[4] = {0.5, 0.5, 1.5, 0.5};
    for (int i = 0; i < 4; ++i) chain->bezier_vertices[i] = uv[i];
    struct point_case {
        const char* name;
        double t;
        bool found;
        QCS__point expected;
    } cases[] = {
        {"inside the chain", 0.5, true, {{1.0, 0.5, 0.0}, 1.0, 0.5, 0.5}},
        {"beyond the chain (status 3, no point)", 2.0, false, QCS__null_point},
    };
    for (const point_case& c : cases) {
        report_capture reports;
        QCS__point out{};
        EXPECT_EQ(QCS__point_at_parm(&out, as_node(chain), plane, c.t), c.found) << c.name;
        if (!c.found) {
            EXPECT_TRUE(vector_is_null(out.pvec)) << c.name;
            // `out` starts as zeros, so finding nulls here shows that the failing call itself
            // clears the point.
            EXPECT_EQ(out.u, NULL_DOUBLE) << c.name;
            continue;
        }
        EXPECT_LT(std::sqrt(dot(out.pvec - c.expected.pvec, out.pvec - c.expected.pvec)), 1e-12) << c.name;
        EXPECT_NEAR(out.u, c.expected.u, 1e-12) << c.name;
        EXPECT_NEAR(out.v, c.expected.v, 1e-12) << c.name;
        EXPECT_EQ(out.t, c.expected.t) << c.name;
    }
}

// A curve that evaluates its point but answers one of the finer statuses
// (1 or 2) gives no point on the surface. A parameter line of a ring blend
// between facing planes, held at a contact, lies on the upper plane; just
// past its end (within the linear resolution) the line takes its end point
// with the end derivative, which the blend cannot give, and answers 1.
TEST_F(Evaluation, CurvePointOnTheSurfaceRefusesTheFinerEvaluationStatuses)
{
    const double r = 0.5;
    node* floor = as_node(GDS_create_plane({0, 0, 0}, ez, DS_temporary, ex));
    node* ceiling = as_node(GDS_create_plane({0, 0, 2 * r}, {0, 0, -1}, DS_temporary, ex));
    // The planes are 2 r = 1 apart and face each other, so a ball of radius 0.5 whose centre runs
    // along this circle at half height touches both. The contact with the upper plane is at z = 1.
    node* spine = as_node(GDS_create_circle({0, 0, r}, ez, 3.0, DS_temporary, ex));
    node* blend = as_node(GDS_create_blended_edge({floor, r, 0.0, 'R'}, {ceiling, r, 0.0, 'R'}, spine, '_', nullptr,
                                                  nullptr, '+', DS_temporary));
    // Holding v = 0, u running over [1, 2].
    const double reals[3] = {0.0, 1.0, 2.0};
    const int ints[1] = {1};
    INT_PE_DATA_s* data = GDS_create_int_pe_data(1, 3, reals, 1, ints, DS_temporary);
    node* geometry[1] = {blend};
    PE_CURVE_s* line = GDS_create_pe_curve(as_node(data), 'I', nullptr, nullptr, 1, geometry, '+', DS_temporary);
    // The scale is set by hand on the new curve, so that its parameter changes at the same rate as
    // u.
    line->parameter_scale = 1.0;
    struct status_case {
        const char* name;
        double t;
        int status;
        bool found;
    } cases[] = {
        {"inside the line", 0.5, 0, true},
        {"just past its end (status 1)", 1.0 + 1e-12, 1, false},
    };
    for (const status_case& c : cases) {
        SCOPED_TRACE(c.name);
        cvec at{};
        // The status is checked on the curve itself first, together with its point. This shows
        // that the curve has a good point even with status 1, so the refusal below comes from the
        // status and not from a missing point.
        ASSERT_EQ(QCU_cvec_at_parm(&at, nullptr, 0, c.t, as_node(line)), c.status);
        EXPECT_NEAR(at.pvec.z, 2 * r, 1e-9) << "on the upper plane";
        report_capture reports;
        QCS__point out{};
        EXPECT_EQ(QCS__point_at_parm(&out, as_node(line), ceiling, c.t), c.found);
        if (c.found) {
            EXPECT_LT(std::sqrt(dot(out.pvec - at.pvec, out.pvec - at.pvec)), 1e-9);
            EXPECT_EQ(out.t, c.t);
        } else {
            EXPECT_TRUE(vector_is_null(out.pvec));
            EXPECT_EQ(out.u, NULL_DOUBLE);
        }
    }
}
