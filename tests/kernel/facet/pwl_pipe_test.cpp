// Pipe-like surfaces in piecewise-linear form: the spine as a pipe of the
// tube radius, and the cross-section arcs of a rolling-ball blend.
#include "kernel/facet/pwl.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "tests/kernel/maths/report_capture.h"
#include "tests/kernel/solve/blend_spine_fixture.h"

#include <cmath>
#include <string>

namespace {

struct held {
    pwl_approximation a;
    ~held() { PWL_delete_approximation(&a); }
};

double distance_from_axis_z(vector p) { return std::hypot(p.x, p.y); }

}  // namespace

using PipeApproximation = BlendSpines;

TEST_F(PipeApproximation, ACylinderIsItsAxisOverTheBoxsVIntervalWidenedByTheRadius)
{
    node* cylinder = as_node(GDS_create_cylinder({1, 2, 3}, {0, 0, 1}, 2.5, '+', DS_temporary, {1, 0, 0}));
    const uvbox box{{0, 1}, {-1, 4}};
    held a{PWL_empty_curve_approximation()};
    ASSERT_EQ(PWL_approximate_pipe(&a.a, cylinder, &box), 1);
    const pwl_full_polyline& p = a.a.curve.polyline;
    ASSERT_EQ(p.n, 1);
    EXPECT_NEAR(a.a.dtol, 2.5 + RES_linear(), 1e-12);
    const vector first = p.points[0], last = p.points[1];
    EXPECT_NEAR(first.x, 1, 1e-12);
    EXPECT_NEAR(first.y, 2, 1e-12);
    EXPECT_NEAR(first.z, 3 - 1, 1e-12);
    EXPECT_NEAR(last.z, 3 + 4, 1e-12);
}

TEST_F(PipeApproximation, ATorusFollowsItsSpineCircleOverTheUInterval)
{
    node* torus = as_node(GDS_create_torus({0, 0, 0}, {0, 0, 1}, 10.0, 2.0, '+', DS_temporary, {1, 0, 0}));
    const uvbox box{{0.0, M_PI / 2}, {0.0, 2 * M_PI}};
    held a{PWL_empty_curve_approximation()};
    ASSERT_EQ(PWL_approximate_pipe(&a.a, torus, &box), 1);
    const pwl_full_polyline& p = a.a.curve.polyline;
    ASSERT_GE(p.n, 2);
    EXPECT_GT(a.a.dtol, 2.0);
    EXPECT_LT(a.a.dtol, 2.0 + 0.5);
    for (int i = 0; i <= p.n; ++i) {
        // Chords cut inside the circle by at most the chord tolerance.
        EXPECT_LE(distance_from_axis_z(p.points[i]), 10.0 + 1e-9);
        EXPECT_GE(distance_from_axis_z(p.points[i]), 10.0 - (a.a.dtol - 2.0) - 1e-9);
        EXPECT_NEAR(p.points[i].z, 0.0, 1e-12);
    }
    // From u = 0 at (10, 0, 0) a quarter turn to (0, 10, 0).
    EXPECT_NEAR(p.points[0].x, 10, 1e-9);
    EXPECT_NEAR(p.points[p.n].y, 10, 1e-9);
}

TEST_F(PipeApproximation, ASurfaceWithoutASpineMakesNoPipe)
{
    node* flat = plane({0, 0, 0}, {0, 0, 1});
    const uvbox box{{0, 1}, {0, 1}};
    held a{PWL_empty_curve_approximation()};
    report_capture reports;
    EXPECT_EQ(PWL_approximate_pipe(&a.a, flat, &box), 0);
    bool reported = false;
    for (const captured_report& r : reports.all()) reported = reported || r.format == "Spine for surface is not defined";
    EXPECT_TRUE(reported);
}

TEST_F(PipeApproximation, ABlendOnALineIsQuarterArcsAlongTheSpine)
{
    // Radius 1 between y = 0 and z = 0: the arcs turn a quarter round the
    // line y = z = 1, from the contact on y = 0 to the one on z = 0.
    node* blend = blend_on(line_spine());
    const uvbox box{{2.0, 8.0}, {0.0, 1.0}};
    held a{PWL_empty_surface_approximation()};
    ASSERT_EQ(PWL_approximate_surface(&a.a, blend, &box), 1);
    const pwl_surface_tail& s = a.a.surface;
    ASSERT_GE(s.n_points, 4);
    EXPECT_EQ(s.n_rows, NULL_INT);
    EXPECT_EQ(s.n_cols, NULL_INT);
    // The columns: every section has the same v values, v low first and v
    // high last; the step 2 acos(1 - dtol / r) at most 0.4 and a quarter
    // turn: at most 20 columns, at least ceil((pi/2) / 0.4) + 1 = 5.
    int columns = 0;
    while (columns < s.n_points && s.u_parms[columns] == s.u_parms[0]) ++columns;
    ASSERT_GE(columns, 5);
    ASSERT_LE(columns, 20);
    ASSERT_EQ(s.n_points % columns, 0);
    const int sections = s.n_points / columns;
    EXPECT_EQ(s.n_triangles, (2 * columns - 2) * (sections - 1));
    EXPECT_EQ(s.u_parms[0], 2.0);
    EXPECT_EQ(s.v_parms[0], 0.0);
    EXPECT_EQ(s.v_parms[columns - 1], 1.0);
    for (int i = 0; i < s.n_points; ++i) {
        const vector p = s.points[i];
        // On the arc of radius 1 about the spine, within the quarter.
        EXPECT_NEAR(from_line(p), 1.0, 1e-9) << i;
        EXPECT_LE(p.y, 1.0 + 1e-9);
        EXPECT_LE(p.z, 1.0 + 1e-9);
        EXPECT_GE(s.u_parms[i], 2.0 - 1e-12);
        EXPECT_LE(s.u_parms[i], 8.0 + 1e-12);
        if (s.v_parms[i] == 0.0 || s.v_parms[i] == 1.0) {
            EXPECT_NEAR(std::min(std::fabs(p.y), std::fabs(p.z)), 0.0, 1e-9) << i;  // a contact
        }
    }
    // The chords of an arc stay within the tolerance of it.
    for (int k = 0; k + 1 < columns; ++k) {
        const vector mid = 0.5 * (s.points[k] + s.points[k + 1]);
        EXPECT_LE(1.0 - from_line(mid), a.a.dtol);
    }
    // Triangles join neighbouring sections and face one way.
    for (int t = 0; t < s.n_triangles; ++t) {
        const int* v = s.triangles[t].vertices;
        for (int c = 0; c < 3; ++c) ASSERT_LT(v[c], s.n_points);
        EXPECT_EQ(s.triangles[t].flag, 0);
    }
}

TEST_F(PipeApproximation, AnEndThatCannotBeEvaluatedTakesTheWholeSpine)
{
    node* blend = blend_on(line_spine());
    const uvbox box{{NULL_DOUBLE, NULL_DOUBLE}, {0.0, 1.0}};
    node* spine = nullptr;
    cvec start{}, end{};
    bool reversed = true;
    ASSERT_TRUE(PWL_blend_spine_piece(&spine, &start, &end, &reversed, blend, box.u));
    EXPECT_FALSE(reversed);
    EXPECT_NEAR(start.pvec.x, 0, 1e-12);
    EXPECT_NEAR(end.pvec.x, 10, 1e-12);
}

TEST_F(PipeApproximation, ParametersArePulledIntoThePeriodFromItsStart)
{
    struct row {
        double t, start, period, want;
    };
    const row rows[] = {
        {0.5, 0.0, 1.0, 0.5},  {1.0, 0.0, 1.0, 0.0},   {-0.25, 0.0, 1.0, 0.75},
        {3.5, 1.0, 2.0, 1.5},  {-7.0, 0.0, 2.0, 1.0},  {5.0, 0.0, NULL_DOUBLE, 5.0},
    };
    for (const row& r : rows) {
        double t = r.t;
        EXPECT_NEAR(PWL_pull_into_period(&t, r.start, r.period), r.want, 1e-12) << r.t;
        EXPECT_NEAR(t, r.want, 1e-12);
    }
}

TEST_F(PipeApproximation, SectionPointsRunFromTheFirstContactToTheSecond)
{
    // A right-angled section of radius 2 about the origin.
    pwl_blend_section s{};
    s.centre = {0, 0, 0};
    s.side_a = {0, -2, 0};
    s.side_b = {0, 0, -2};
    s.angle = M_PI / 2;
    s.a_factor = 0.0;
    s.b_factor = 4.0 / 4.0;
    const vector a = PWL_blend_section_point(&s, 0.0), b = PWL_blend_section_point(&s, 1.0);
    const vector m = PWL_blend_section_point(&s, 0.5);
    EXPECT_NEAR(a.y, -2, 1e-12);
    EXPECT_NEAR(b.z, -2, 1e-12);
    EXPECT_NEAR(m.y, -std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(m.z, -std::sqrt(2.0), 1e-12);
    // Without factors the section is its first contact.
    s.a_factor = s.b_factor = NULL_DOUBLE;
    EXPECT_NEAR(PWL_blend_section_point(&s, 0.7).y, -2, 1e-12);
}

TEST_F(PipeApproximation, ABlendWhoseSpineMarchRunsOutOfStepsMakesNoMesh)
{
    // A blend of radius 5e-8 along the circle of radius 5: chords of the
    // spine within r/2 are about 1e-3 long, so the 7-unit spine needs more
    // steps than the march may take, and the march stops part way.
    const double r = 5e-8;
    const GDS_blend_side y0{plane({0, 0, 0}, {0, 1, 0}), r, NULL_DOUBLE, 'R'};
    const GDS_blend_side z0{plane({0, 0, 0}, {0, 0, 1}), r, NULL_DOUBLE, 'R'};
    node* blend = as_node(
        GDS_create_blended_edge(y0, z0, as_node(circle_spine()), '_', nullptr, nullptr, '+', DS_temporary));
    const uvbox box{{NULL_DOUBLE, NULL_DOUBLE}, {0.0, 1.0}};
    held a{PWL_empty_surface_approximation()};
    report_capture reports;
    EXPECT_EQ(PWL_approximate_blended_edge(&a.a, blend, &box), 0);
    bool stopped = false;
    for (const captured_report& c : reports.all()) stopped = stopped || c.format.find("steps is too many") != std::string::npos;
    EXPECT_TRUE(stopped);
}
