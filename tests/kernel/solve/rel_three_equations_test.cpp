// Three implicit equations solved in space: Newton steps by Cramer's rule,
// halving, the degenerate fall-back and the final small step; and the
// point evaluators that give the equations as distances to surfaces.
#include "kernel/maths/mat.h"
#include "tests/kernel/maths/report_capture.h"
#include "tests/kernel/solve/solve_fixture.h"

#include <cmath>

namespace {

node* plane(vector root, vector normal)
{
    return reinterpret_cast<node*>(GDS_create_plane(root, normal, DS_temporary, null_vector));
}

// A point evaluator that counts its calls and hands the rest to another.
struct counted {
    REL_point_eval_fn fn;
    void* data;
    int calls = 0;
};

REL_external counting(REL_iteration_data* work, double x, double y, double z, void* relation_data)
{
    // The solver passes its data pointer through untouched, so the wrapper can take it as its own
    // and give the inner evaluator the pointer that one expects.
    auto* c = static_cast<counted*>(relation_data);
    ++c->calls;
    return c->fn(work, x, y, z, c->data);
}

// Gradients the unit axes; values (x, y, z) at the start and 10 elsewhere,
// so that every step raises the sum.
REL_external rising(REL_iteration_data* work, double x, double y, double z, void* relation_data)
{
    auto* calls = static_cast<int*>(relation_data);
    ++*calls;
    // Exact comparison works because 0.5 is held exactly in binary and the start reaches the
    // evaluator unchanged. Even a step cut to 1/1024 ends at a different number and gets the value
    // 10.
    const bool at_start = x == 0.5 && y == 0.5 && z == 0.5;
    work->f_1 = at_start ? x : 10.0;
    work->f_2 = at_start ? y : 10.0;
    work->f_3 = at_start ? z : 10.0;
    work->grad_1 = {1, 0, 0};
    work->grad_2 = {0, 1, 0};
    work->grad_3 = {0, 0, 1};
    work->status_1 = work->status_2 = work->status_3 = 1;
    return REL_proceed_normally;
}

REL_external always(REL_iteration_data*, double, double, double, void* relation_data)
{
    // The pair holds the fixed answer and the number of calls. Nothing is written to the iteration
    // data, so the solver has only the answer to go by.
    auto* answer = static_cast<std::pair<REL_external, int>*>(relation_data);
    ++answer->second;
    return answer->first;
}

}  // namespace

TEST_F(Solving, ThreeEquationsMeetThreePlanesAfterOneStep)
{
    // The equations are x - 1, y - 2 and z - 3. They are linear with unit gradients, so the first
    // Newton step from the origin lands on the common point.
    node* surfaces[3] = {plane({1, 0, 0}, {1, 0, 0}), plane({0, 2, 0}, {0, 1, 0}), plane({0, 0, 3}, {0, 0, 1})};
    counted c{REL_three_impl_evals, surfaces};
    REL_iteration_data work;
    REL_init_iteration_data(&work);
    vector point = null_vector;
    EXPECT_EQ(REL_to_three_equations(&point, &work, {0, 0, 0}, counting, &c), REL_impl_converged_normally);
    EXPECT_LT(gap(point, {1, 2, 3}), 1e-12);
    // The start, the point after the step and the final small step.
    EXPECT_EQ(c.calls, 3);
    EXPECT_EQ(work.status_3, 1);
}

TEST_F(Solving, ThreeEquationsOnParallelPlanes)
{
    // The capture covers both solves of the test, so the first has to be checked for silence
    // before the second adds its warnings.
    report_capture reports;
    REL_iteration_data work;
    REL_init_iteration_data(&work);
    vector point = null_vector;

    // Two distinct parallel planes: no point lies on both; the Newton step
    // is infinite.
    node* apart[3] = {plane({0, 0, 0}, {1, 0, 0}), plane({1, 0, 0}, {1, 0, 0}), plane({0, 0, 0}, {0, 0, 1})};
    EXPECT_EQ(REL_to_three_equations(&point, &work, {0.3, 0.2, 0.1}, REL_three_impl_evals, apart), REL_impl_singular);
    EXPECT_TRUE(reports.all().empty());

    // The plane x = 1 twice and y = 2: every gradient product vanishes, so
    // the fall-back steps along the first gradient, then along the third,
    // with the warning each time.
    node* twice[3] = {plane({1, 0, 0}, {1, 0, 0}), plane({1, 0, 0}, {1, 0, 0}), plane({0, 2, 0}, {0, 1, 0})};
    // The first solve left its values, gradients and statuses in the work data, so it is set up
    // again before it is used for another system.
    REL_init_iteration_data(&work);
    EXPECT_EQ(REL_to_three_equations(&point, &work, {0, 0, 0.5}, REL_three_impl_evals, twice),
              REL_impl_converged_normally);
    // The first fall-back step brings x from 0 to 1 and the second brings y from 0 to 2. No
    // equation mentions z, so it keeps the 0.5 it started with.
    EXPECT_LT(gap(point, {1, 2, 0.5}), 1e-12);
    int warnings = 0;
    for (const captured_report& r : reports.all()) {
        EXPECT_EQ(r.format, "orthogonality problem");
        EXPECT_EQ(r.file, "REL_GEN_IMPL_THREE_EQNS");
        EXPECT_EQ(r.routine, "REL_to_three_equations");
        EXPECT_EQ(r.error_class, ERR_warning);
        ++warnings;
    }
    // One warning belongs to each of the two fall-back steps; the evaluation that finds the point
    // on the planes adds none.
    EXPECT_EQ(warnings, 2);
}

TEST_F(Solving, ThreeEquationsEndOnWhatTheEvaluatorAnswers)
{
    // An answer of having left the region is retried until the solver gives up after 20 calls,
    // while the other answers end the solve at the first. Only a failure gives a null point; the
    // rest still return one.
    struct answer_case {
        const char* name;
        REL_external answer;
        int result;
        int calls;
        bool null_point;
    } cases[] = {
        {"outside its region every time", REL_left_region, REL_impl_unstable, 20, false},
        {"a missing gradient", REL_function_only, REL_impl_singular, 1, false},
        {"stopped", REL_stop, REL_impl_stopped_by_ext, 1, false},
        {"failed", REL_fail, REL_impl_fail, 1, true},
    };
    for (const answer_case& k : cases) {
        SCOPED_TRACE(k.name);
        // The pair is made anew for each case so that the count starts from 0.
        std::pair<REL_external, int> data{k.answer, 0};
        REL_iteration_data work;
        REL_init_iteration_data(&work);
        vector point{};
        EXPECT_EQ(REL_to_three_equations(&point, &work, {1, 2, 3}, always, &data), k.result);
        EXPECT_EQ(data.second, k.calls);
        EXPECT_EQ(vector_is_null(point), k.null_point);
    }
}

TEST_F(Solving, ThreeEquationsHalveARisingStepAtMostTenTimes)
{
    int calls = 0;
    REL_iteration_data work;
    REL_init_iteration_data(&work);
    vector point = null_vector;
    // The sum is 3 * 0.25 = 0.75 at the start and 300 at every other point, so neither the full
    // step to the origin nor a shortened one can be accepted.
    EXPECT_EQ(REL_to_three_equations(&point, &work, {0.5, 0.5, 0.5}, rising, &calls), REL_impl_unstable);
    // The start, the full step and ten halvings back towards the start.
    EXPECT_EQ(calls, 12);
    // The tenth halving still lies 0.5 / 1024, about 5e-4, from the start in each coordinate. The
    // bound of 1e-15 therefore shows that the accepted point is returned and not the last trial.
    EXPECT_LT(gap(point, {0.5, 0.5, 0.5}), 1e-15);
}

TEST_F(Solving, TriplePointGradientMatchesCentralDifferences)
{
    node* sphere = reinterpret_cast<node*>(GDS_create_sphere({0.1, -0.2, 0.3}, 1.5, '+', DS_temporary, null_vector, null_vector));
    node* cylinder =
        reinterpret_cast<node*>(GDS_create_cylinder({0, 0, 0}, MAT_normalise({0.2, 0.1, 1}), 1.2, '+', DS_temporary, null_vector));
    // NULL_DOUBLE as the last value sets no limiting sphere, so the shifted points below cannot
    // fall outside a region.
    REL_impl_impl_data data{{sphere, cylinder}, {null_vector, null_vector}, {1.4, 0.6, -0.5}, NULL_DOUBLE};
    const vector p{1.1, 0.7, 0.4};
    REL_iteration_data work;
    REL_init_iteration_data(&work);
    const std::string raised = raised_by([&] {
        // A fatal assertion inside the lambda leaves the lambda only. What stops the test after a
        // raised error is the checks on the returned string.
        ASSERT_EQ(REL_impl_impl_triple_point(&work, p.x, p.y, p.z, &data), REL_proceed_normally);
    });
    ASSERT_FALSE(!raised.empty() && raised.rfind("class", 0) != 0) << "the call failed in " << raised;
    ASSERT_EQ(raised, "");
    // The gradient is copied before the differences are taken, because the following calls write
    // into the same work data.
    const vector gradient = work.grad_3;
    // With h = 1e-6 the error of a central difference is of the order of h^2 = 1e-12 and the
    // rounding error about 1e-16 / 1e-6 = 1e-10, both well inside the tolerance.
    const double h = 1e-6;
    const vector axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const double exact[3] = {gradient.x, gradient.y, gradient.z};
    for (int i = 0; i < 3; ++i) {
        const vector a = p + h * axes[i], b = p - h * axes[i];
        ASSERT_EQ(REL_impl_impl_triple_point(&work, a.x, a.y, a.z, &data), REL_proceed_normally);
        // The second call overwrites f_3, so the forward value has to be saved first.
        const double fa = work.f_3;
        ASSERT_EQ(REL_impl_impl_triple_point(&work, b.x, b.y, b.z, &data), REL_proceed_normally);
        const double numeric = (fa - work.f_3) / (2 * h);
        // The tolerance is relative for components larger than 1 and absolute below that, so a
        // component near zero does not demand an impossible match.
        EXPECT_NEAR(numeric, exact[i], 1e-6 * std::max(1.0, std::fabs(exact[i]))) << "component " << i;
    }
}

TEST_F(Solving, TwoSurfacePointEvaluatorsKeepToTheirSphere)
{
    node* surfaces[2] = {plane({0, 0, 0}, {1, 0, 0}), plane({0, 0, 0}, {0, 1, 0})};
    // The last value is compared with the squared distance from the centre: at x = 2.5 that is
    // 6.25, beyond 4.0, although 2.5 itself is less than 4.
    REL_impl_impl_data data{{surfaces[0], surfaces[1]}, {{0, 0, 1}, {1, 0, 0}}, {0, 0, 0}, 4.0};
    REL_iteration_data work;
    REL_init_iteration_data(&work);
    for (REL_point_eval_fn fn : {REL_impl_impl_sphere_point, REL_impl_impl_vec_point, REL_impl_impl_triple_point,
                                 REL_impl_impl_second_point}) {
        // The 7 is a mark: if it survives the call, the region was tested before any surface was
        // evaluated.
        work.status_1 = 7;
        EXPECT_EQ(fn(&work, 2.5, 0, 0, &data), REL_left_region);
        EXPECT_EQ(work.status_1, 7) << "nothing is evaluated outside the sphere";
    }
    EXPECT_EQ(REL_impl_impl_vec_point(&work, 0.5, 0.25, 0, &data), REL_proceed_normally);
    EXPECT_DOUBLE_EQ(work.f_1, 0.5);
    EXPECT_DOUBLE_EQ(work.f_2, 0.25);
    // The two evaluators differ in where G_1 and G_2 come from. This one copies the vectors stored
    // in the data, and the sphere evaluator below takes the gradients of the two planes.
    EXPECT_EQ(gap(work.G_1, {0, 0, 1}), 0.0);
    EXPECT_EQ(gap(work.G_2, {1, 0, 0}), 0.0);
    EXPECT_EQ(REL_impl_impl_sphere_point(&work, 0.5, 0.25, 0, &data), REL_proceed_normally);
    EXPECT_EQ(gap(work.G_1, {1, 0, 0}), 0.0);
    EXPECT_EQ(gap(work.G_2, {0, 1, 0}), 0.0);
}

// A gradient counts as degenerate against the session's angular precision,
// not its default: spheres of radius 1 have the gradient (P - C) / 1 there.
TEST_F(Solving, SecondOrderPointJudgesGradientsByTheAngularPrecision)
{
    // The precision belongs to the session and outlives the test. Restoring it in a destructor
    // also covers the early return of a failed fatal assertion, so later tests do not run with
    // 1e-9.
    struct precision_restored {
        ~precision_restored() { RES_set_precision(RES_default_angular); }
    } restore;
    struct row {
        const char* name;
        double precision;
        double offset_1;  // |P - C| of each sphere: its gradient's length
        double offset_2;
        // The point is refused only when both gradients are below the precision: at 1e-9 a pair of
        // 1e-10 fails, but one of 0.5 beside it is enough to proceed.
        REL_external expected;
    } rows[] = {
        {"default precision, gradients 1e-10", RES_default_angular, 1e-10, 1e-10, REL_proceed_normally},
        {"precision 1e-9, both gradients 1e-10", 1e-9, 1e-10, 1e-10, REL_function_only},
        {"precision 1e-9, one gradient 1e-10", 1e-9, 1e-10, 0.5, REL_proceed_normally},
        {"precision 1e-9, gradients 2e-9", 1e-9, 2e-9, 2e-9, REL_proceed_normally},
    };
    const vector p{0.25, 0.5, 0.75};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(RES_set_precision(r.precision), 0);
        // The centres are moved from the point along x for one sphere and along y for the other,
        // so the gradients have the chosen lengths and are never parallel.
        node* spheres[2] = {
            reinterpret_cast<node*>(GDS_create_sphere(p - vector{r.offset_1, 0, 0}, 1.0, '+', DS_temporary,
                                                      null_vector, null_vector)),
            reinterpret_cast<node*>(GDS_create_sphere(p + vector{0, r.offset_2, 0}, 1.0, '+', DS_temporary,
                                                      null_vector, null_vector))};
        REL_impl_impl_data data{{spheres[0], spheres[1]}, {null_vector, null_vector}, p, NULL_DOUBLE};
        REL_iteration_data work;
        REL_init_iteration_data(&work);
        EXPECT_EQ(REL_impl_impl_second_point(&work, p.x, p.y, p.z, &data), r.expected);
        // Both surfaces report order 2 in every row, so REL_function_only comes from the lengths
        // of the gradients and not from an evaluation that stopped early.
        EXPECT_EQ(work.status_1, 2);
        EXPECT_EQ(work.status_2, 2);
    }
}

TEST_F(Solving, ThreeImplicitSurfacesGiveSvecsOnlyWhenOnAllThree)
{
    node* surfaces[3] = {plane({1, 0, 0}, {1, 0, 0}), plane({0, 2, 0}, {0, 1, 0}),
                         reinterpret_cast<node*>(GDS_create_sphere({1, 2, 0}, 3, '+', DS_temporary, null_vector,
                                                                   null_vector))};
    svec out[3] = {};
    int code = -1;
    // The planes meet in the line x = 1, y = 2, which cuts the sphere of radius 3 at z = 3 and z =
    // -3. The start at z = 2 leads to the upper point.
    ASSERT_TRUE(REL_three_impl_point(out, &code, surfaces, {1.5, 2.5, 2}));
    EXPECT_EQ(code, REL_three_su_converged_normally);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(out[i].surface, surfaces[i]);
        EXPECT_LT(gap(out[i].pvec, {1, 2, 3}), 1e-9);
        // The solve works in space and finds no surface parameters, so a caller that needs u and v
        // has to get them separately.
        EXPECT_EQ(out[i].u, NULL_DOUBLE);
    }
    // Parallel planes have no common point: singular and no svecs.
    node* apart[3] = {surfaces[0], plane({2, 0, 0}, {1, 0, 0}), surfaces[2]};
    // A fresh zeroed array is used, since the first one still holds good results and could not
    // show that a singular solve leaves the output unwritten.
    svec none[3] = {};
    EXPECT_FALSE(REL_three_impl_point(none, &code, apart, {1.5, 2.5, 2}));
    EXPECT_EQ(code, REL_three_su_singular);
    EXPECT_EQ(none[0].surface, nullptr);
}
