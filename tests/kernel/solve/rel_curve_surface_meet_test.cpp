// The meeting point of a curve and a surface by the kind of each: a line
// and a plane in space, a conic through its plane and a cutting surface, a
// hand-charted intersection of two planes and a cylinder (in space, then on
// the curve within its terminators), and a B-curve with a B-surface in the
// parameters of both.
#include "kernel/maths/mat.h"
#include "tests/kernel/maths/report_capture.h"
#include "tests/kernel/solve/solve_fixture.h"

#include <cmath>
#include <vector>

namespace {

node* as_node(void* p) { return static_cast<node*>(p); }

node* plane(vector root, vector normal)
{
    return as_node(GDS_create_plane(root, normal, DS_temporary, null_vector));
}

// `t` may stay null for a curve that is solved in space, such as a line, circle or intersection; a
// B-curve needs it, and without it the solve is refused.
REL_cu_est_s curve_estimate(node* curve, vector point, double t = NULL_DOUBLE)
{
    REL_cu_est_s e{};
    REL_init_cu_est(&e, curve, nullptr, point, null_vector, t, REL_no_chart_index, nullptr, 2, false);
    return e;
}

// The initial values show what a call wrote: a code of -1 or a null curve or surface means that
// the output was left alone.
struct meeting {
    bool found = false;
    int code = -1;
    cvec on_curve{};
    svec on_surface{};
};

// The estimates are taken by value because the solver is given pointers to them that are not
// const; whatever it does to them stays in this call.
meeting meet(REL_cu_est_s curve, REL_su_est_s surface)
{
    meeting m;
    m.found = REL_to_curve_and_surface(&m.on_curve, &m.on_surface, &m.code, &curve, &surface, 0);
    return m;
}

// The hvec of the x axis, the intersection of the planes y = 0 and z = 0,
// at x.
hvec on_x_axis(double x, node* first, node* second)
{
    // `first` and `second` must come in the order in which the intersection holds its surfaces,
    // since u[k] and v[k] belong to surface k.
    hvec h{};
    h.pvec = {x, 0, 0};
    node* surfaces[2] = {first, second};
    for (int k = 0; k < 2; ++k) {
        svec s{};
        // The surface vector starts from the point with null parameters, and the next call works
        // them out from the position.
        QCU_set_svec(&s, surfaces[k], h.pvec, NULL_DOUBLE, NULL_DOUBLE);
        QSU_parameterise_svec(&s);
        h.u[k] = s.u;
        h.v[k] = s.v;
    }
    // This is the cross product of the normals in the order of the surfaces, (0, 1, 0) x (0, 0, 1)
    // = (1, 0, 0), and also the direction in which the chart runs.
    h.tangent = {1, 0, 0};
    h.t = NULL_DOUBLE;
    return h;
}

// The x axis as an intersection curve charted from `from` to 2 in steps of
// 0.5, its start limit of the given type (a terminator 0.1 before the
// chart for 'T').
node* x_axis(double from, char start_type)
{
    node* y0 = plane({0, 0, 0}, {0, 1, 0});
    node* z0 = plane({0, 0, 0}, {0, 0, 1});
    std::vector<hvec> chart_points;
    // The small margin keeps x = 2 in the chart should the sum round upwards. A start at -2 gives
    // nine points, one at -0.5 gives six.
    for (double x = from; x <= 2.0 + 1e-12; x += 0.5) chart_points.push_back(on_x_axis(x, y0, z0));
    const hvec first = chart_points.front(), last = chart_points.back();
    hvec start[2] = {first, first};
    // Only the first vector of the limit moves to the terminator; the second remains the first
    // chart point. With `from` = -0.5 the terminator is at x = -0.6.
    if (start_type == 'T') start[0] = on_x_axis(from - 0.1, y0, z0);
    hvec end[2] = {last, last};
    INTERSECTION_s* c = GDS_create_intersection(y0, z0, start_type, start, 'L', end, DS_temporary);
    // The parameters are set to null in the limits that the curve now holds, over however many
    // vectors each has, to agree with the chart points.
    for (LIMIT_s* l : {c->start, c->end})
        for (int i = 0; i < DS_variable_length(l); ++i) GDS_hvecs(l->hvec)[i].t = NULL_DOUBLE;
    const double errors[2] = {0, 0};
    // The chart is created for a number of points and filled afterwards, then hung on the curve,
    // which was made without one.
    CHART_s* chart = GDS_create_chart(static_cast<int>(chart_points.size()), 0.0, 0.0, errors, 0.0, NULL_DOUBLE,
                                      DS_temporary);
    for (std::size_t i = 0; i < chart_points.size(); ++i) GDS_hvecs(chart->hvec)[i] = chart_points[i];
    c->chart = chart;
    return as_node(c);
}

}  // namespace

TEST_F(Solving, ALineMeetsAPlaneInSpace)
{
    // The direction has to be a unit vector. Along it x = y = z, so the plane z = 2 is met at (2,
    // 2, 2); the start lies off both the line and the plane.
    node* line = as_node(GDS_create_line({0, 0, 0}, MAT_normalise({1, 1, 1}), DS_temporary));
    node* z2 = plane({0, 0, 2}, {0, 0, 1});
    const meeting m = meet(curve_estimate(line, {1.5, 1.4, 1.9}), surface_estimate(z2, {1.5, 1.4, 1.9}));
    ASSERT_TRUE(m.found);
    EXPECT_EQ(m.code, REL_cu_su_converged_normally);
    EXPECT_EQ(m.on_curve.curve, line);
    EXPECT_LT(gap(m.on_curve.pvec, {2, 2, 2}), 1e-9);
    // Both entities are solved in space, so the answer carries positions and no parameters.
    EXPECT_EQ(m.on_curve.t, NULL_DOUBLE);
    EXPECT_EQ(m.on_surface.surface, z2);
    EXPECT_LT(gap(m.on_surface.pvec, {2, 2, 2}), 1e-9);
    EXPECT_EQ(m.on_surface.u, NULL_DOUBLE);

    // A line parallel to the plane never meets it.
    node* level = as_node(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary));
    // Each start lies on its own entity, two apart, and no step along the line can close that
    // distance.
    const meeting none = meet(curve_estimate(level, {1, 0, 0}), surface_estimate(z2, {1, 0, 2}));
    EXPECT_FALSE(none.found);
    EXPECT_EQ(none.on_curve.curve, nullptr) << "the outputs stay untouched";
}

TEST_F(Solving, ACircleMeetsASphereThroughItsCuttingSurface)
{
    node* circle = as_node(GDS_create_circle({0, 0, 0}, {0, 0, 1}, 1.0, DS_temporary, null_vector));
    node* sphere = as_node(GDS_create_sphere({1, 0, 0}, 1.0, '+', DS_temporary, null_vector, null_vector));
    // Subtracting x^2 + y^2 = 1 from (x - 1)^2 + y^2 = 1 leaves x = 0.5 and y = +-sqrt(0.75),
    // about 0.866. Starting on either side checks that the solution nearest the start is the one
    // found.
    for (double y : {0.8, -0.8}) {
        SCOPED_TRACE(y);
        meeting m;
        const std::string raised = raised_by([&] {
            m = meet(curve_estimate(circle, {0.6, y, 0}), surface_estimate(sphere, {0.6, y, 0}));
        });
        ASSERT_FALSE(raised == "CNS_intersecting_surface") << "the call failed in " << raised;
        ASSERT_EQ(raised, "");
        ASSERT_TRUE(m.found);
        EXPECT_LT(gap(m.on_curve.pvec, {0.5, std::copysign(std::sqrt(0.75), y), 0}), 1e-9);
        EXPECT_EQ(m.on_curve.curve, circle);
    }
}

TEST_F(Solving, AnIntersectionOfTwoPlanesMeetsACylinderOnTheCurve)
{
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 1.0, '+', DS_temporary, null_vector));
    node* curve = nullptr;
    // Charted from -2 to 2, so that both meeting points, x = 1 and x = -1, lie well inside the
    // curve.
    ASSERT_EQ(raised_by([&] { curve = x_axis(-2.0, 'L'); }), "");
    for (double x : {1.0, -1.0}) {
        SCOPED_TRACE(x);
        // Off the x axis and inside the cylinder, so neither the curve nor the surface is
        // satisfied at the start.
        const vector from{0.8 * x, 0.1, 0.05};
        meeting m;
        const std::string raised =
            raised_by([&] { m = meet(curve_estimate(curve, from), surface_estimate(cylinder, from)); });
        ASSERT_EQ(raised, "");
        ASSERT_TRUE(m.found);
        EXPECT_EQ(m.code, REL_cu_su_converged_normally);
        EXPECT_EQ(m.on_curve.curve, curve);
        EXPECT_LT(gap(m.on_curve.pvec, {x, 0, 0}), 1e-9);
        ASSERT_NE(m.on_curve.t, NULL_DOUBLE) << "parameterised on the curve";
        // Evaluating the curve at the returned parameter must lead back to the meeting point,
        // which ties `t` to `pvec`. The tolerance is looser than that on the point itself.
        cvec again{};
        int status = -1;
        ASSERT_EQ(raised_by([&] { status = QCU_cvec_at_parm(&again, nullptr, 0, m.on_curve.t, curve); }), "");
        ASSERT_EQ(status, 0);
        EXPECT_LT(gap(again.pvec, {x, 0, 0}), 1e-6);
        EXPECT_LT(gap(m.on_surface.pvec, {x, 0, 0}), 1e-9);
    }
}

TEST_F(Solving, AMeetingPointBeyondAnIntersectionsTerminatorIsRefused)
{
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 1.0, '+', DS_temporary, null_vector));
    // Charted from x = -0.5 to an ordinary end: (-1, 0, 0) is off the curve.
    node* ended = nullptr;
    ASSERT_EQ(raised_by([&] { ended = x_axis(-0.5, 'L'); }), "");
    const vector near_end{-0.8, 0.1, 0.05};
    meeting off;
    const std::string off_raised =
        raised_by([&] { off = meet(curve_estimate(ended, near_end), surface_estimate(cylinder, near_end)); });
    // `rfind` from position 0 matches only at the start of the text, so this stops on a raised
    // name that does not begin with "class"; the next line then demands that nothing was raised.
    ASSERT_FALSE(off_raised.rfind("class", 0) != 0 && !off_raised.empty()) << "the call failed in " << off_raised;
    ASSERT_EQ(off_raised, "");
    EXPECT_FALSE(off.found);
    // The meeting point was found in space; only the answer says that it
    // is not on the curve.
    EXPECT_EQ(off.code, REL_cu_su_converged_normally);
    // Charted only from x = -0.5 after a terminator: (-1, 0, 0) lies
    // beyond it.
    node* short_curve = nullptr;
    // The terminator is at x = -0.6, so the start at -0.8 is already past it, as is the solution
    // at -1.
    ASSERT_EQ(raised_by([&] { short_curve = x_axis(-0.5, 'T'); }), "");
    const vector from{-0.8, 0.1, 0.05};
    meeting beyond;
    const std::string raised =
        raised_by([&] { beyond = meet(curve_estimate(short_curve, from), surface_estimate(cylinder, from)); });
    ASSERT_FALSE(raised == "REL_est_parm_on_intersection") << "the call failed in " << raised;
    ASSERT_EQ(raised, "");
    EXPECT_FALSE(beyond.found);
    // The code tells how the solve in space ended, not whether the point is on the curve, so a
    // caller has to test the returned flag. On refusal the curve output is not written.
    EXPECT_EQ(beyond.code, REL_cu_su_converged_normally);
    EXPECT_EQ(beyond.on_curve.curve, nullptr);
}

TEST_F(Solving, ABCurveMeetsABSurfaceInTheParametersOfBoth)
{
    // With full knots at both ends this is x = t, z = t^2 - 0.25, which crosses z = 0 at t = 0.5.
    // The start below is the curve's point at t = 0.4, with z = 0.16 - 0.25 = -0.09.
    const double cv[] = {0, 0, -0.25, 0.5, 0, -0.25, 1, 0, 0.75};
    const double k[] = {0, 1};
    const int cm[] = {3, 3};
    node* curve = as_node(GDS_create_b_curve(3, 2, 3, cv, 2, k, cm, false, false, false, DS_temporary));
    // The patch covers -1 to 1 in x and y at z = 0, so u = (y + 1) / 2 and v = (x + 1) / 2. The
    // meeting point (0.5, 0, 0) therefore has u = 0.5 and v = 0.75.
    const double sv[] = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0};
    const int sm[] = {2, 2};
    node* flat = as_node(GDS_create_b_surface_of_data(1, 1, 2, 2, sv, 2, 2, k, k, sm, sm, false, false, false, false,
                                                      false, 3, '+', DS_temporary));
    const vector from{0.4, 0, 0.16 - 0.25};
    // The B-surface's u runs along y, its v along x.
    const meeting m = meet(curve_estimate(curve, from, 0.4), surface_estimate(flat, from, 0.5, 0.7));
    ASSERT_TRUE(m.found);
    EXPECT_EQ(m.code, REL_cu_su_converged_normally);
    EXPECT_NEAR(m.on_curve.t, 0.5, 1e-9);
    EXPECT_LT(gap(m.on_curve.pvec, {0.5, 0, 0}), 1e-9);
    EXPECT_EQ(m.on_surface.surface, flat);
    EXPECT_NEAR(m.on_surface.u, 0.5, 1e-9);
    EXPECT_NEAR(m.on_surface.v, 0.75, 1e-9);
    EXPECT_LT(gap(m.on_surface.pvec, {0.5, 0, 0}), 1e-9);

    // Created after the successful solve, so it sees only the refusals below.
    report_capture reports;
    // One missing surface parameter is refused with the same message as two; the curve parameter
    // has a message of its own.
    const struct {
        const char* name;
        double t, u, v;
        const char* message;
    } missing[] = {
        {"no surface parameters", 0.4, NULL_DOUBLE, NULL_DOUBLE, "No surface estimate parameters"},
        {"no v", 0.4, 0.7, NULL_DOUBLE, "No surface estimate parameters"},
        {"no curve parameter", NULL_DOUBLE, 0.7, 0.5, "No curve estimate parameter"},
    };
    for (const auto& c : missing) {
        SCOPED_TRACE(c.name);
        // The capture outlives a row, so it is emptied before each one to keep the count at one.
        reports.clear();
        const meeting none = meet(curve_estimate(curve, from, c.t), surface_estimate(flat, from, c.v, c.u));
        EXPECT_FALSE(none.found);
        // A refusal for want of parameters does write the code, so it can be told from the initial
        // -1.
        EXPECT_EQ(none.code, REL_cu_su_fail);
        ASSERT_EQ(reports.all().size(), 1u) << "no solve runs";
        EXPECT_EQ(reports.all()[0].format, c.message);
        EXPECT_EQ(reports.all()[0].file, "REL_SPECIAL_CU_SU");
        EXPECT_EQ(reports.all()[0].routine, "relax_general");
    }
}

TEST_F(Solving, ACurveMeetsAnImplicitSurfaceOnItsParameter)
{
    const double cv[] = {0, 0, -0.25, 0.5, 0, -0.25, 1, 0, 0.75};
    const double k[] = {0, 1};
    const int cm[] = {3, 3};
    // The same parabola as in the test before, this time against a surface for which no parameters
    // are given.
    node* curve = as_node(GDS_create_b_curve(3, 2, 3, cv, 2, k, cm, false, false, false, DS_temporary));
    node* sphere = as_node(GDS_create_sphere({0, 0, 0.75}, 1.0, '+', DS_temporary, null_vector, null_vector));
    // (t, 0, t^2 - 0.25) meets the sphere where t^2 + (t^2 - 1)^2 = 1: t = 1.
    const meeting m = meet(curve_estimate(curve, {0.9, 0, 0.56}, 0.9), surface_estimate(sphere, {0.9, 0, 0.56}));
    ASSERT_TRUE(m.found);
    EXPECT_EQ(m.code, REL_cu_su_converged_normally);
    // The equation has roots at t = 0 and t = 1; the start at 0.9 leads to the latter. It is the
    // end of the knot range, yet the code is that of ordinary convergence.
    EXPECT_NEAR(m.on_curve.t, 1.0, 1e-9);
    EXPECT_LT(gap(m.on_curve.pvec, {1, 0, 0.75}), 1e-9);
    EXPECT_LT(gap(m.on_surface.pvec, {1, 0, 0.75}), 1e-9);

    // The relation has no second derivative.
    REL_gen_header header{};
    REL_init_gen_header(&header, 1, 2, 1, NULL_DOUBLE);
    REL_gen_workspace ws;
    REL_init_gen_workspace(&ws);
    node* geometry[3] = {curve, sphere, nullptr};
    double t[1] = {0.5};
    report_capture reports;
    // The evaluator is called directly, without the solver around it, with the curve first and the
    // surface second in `geometry` and the curve's parameter as its one variable.
    EXPECT_EQ(REL_cu_su_parm_impl_evals(&ws, &header, t, geometry, nullptr, REL_second), REL_fail);
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].format, "Second derivative of function not implemented");
}
