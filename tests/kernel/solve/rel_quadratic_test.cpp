// The quadratic two-equation solver on two equations written directly in
// space: crossing planes, touching and missing spheres, an evaluator that
// stops at once and one whose steps never shrink; and its step analysis for
// nearly touching surfaces.
#include "kernel/maths/res.h"
#include "tests/kernel/solve/solve_fixture.h"

#include <functional>

namespace {

// A plane n·p = c, or a sphere |p - centre| = radius, as a signed distance
// with gradient and Hessian.
struct shape {
    bool sphere;
    vector n_or_centre;
    double c_or_radius;

    void fill(vector p, double* f, vector* g, double* H) const
    {
        for (int i = 0; i < 9; ++i) H[i] = 0.0;
        if (!sphere) {
            *f = dot(n_or_centre, p) - c_or_radius;
            *g = n_or_centre;
            return;
        }
        const vector d = p - n_or_centre;
        const double r = std::sqrt(dot(d, d));
        *f = r - c_or_radius;
        *g = (1.0 / r) * d;
        const double u[3] = {g->x, g->y, g->z};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) H[3 * i + j] = ((i == j ? 1.0 : 0.0) - u[i] * u[j]) / r;
    }
};

struct pair_of_shapes {
    shape first, second;
    int evaluations = 0;
};

REL_external shapes_eval(REL_iteration_data* data, double x, double y, double z, void* context)
{
    auto* pair = static_cast<pair_of_shapes*>(context);
    ++pair->evaluations;
    const vector p{x, y, z};
    pair->first.fill(p, &data->f_1, &data->grad_1, data->H_1);
    pair->second.fill(p, &data->f_2, &data->grad_2, data->H_2);
    data->status_1 = data->status_2 = 2;
    return REL_proceed_normally;
}

REL_external stop_eval(REL_iteration_data*, double, double, double, void*) { return REL_stop; }

// Residues that never fall: every step is a full unit long.
REL_external restless_eval(REL_iteration_data* data, double, double, double, void*)
{
    data->f_1 = data->f_2 = 1.0;
    data->grad_1 = {1, 0, 0};
    data->grad_2 = {0, 1, 0};
    for (int i = 0; i < 9; ++i) data->H_1[i] = data->H_2[i] = 0.0;
    data->status_1 = data->status_2 = 2;
    return REL_proceed_normally;
}

class QuadraticSolver : public Solving {
protected:
    int solve(vector* point, vector start, REL_point_eval_fn fn, void* context)
    {
        REL_init_iteration_data(&data);
        return REL__q_two_eqns(point, &data, start, fn, context);
    }
    REL_iteration_data data{};
};

TEST_F(QuadraticSolver, TwoPlanesAtRightAnglesGiveASingleRootAfterOneStep)
{
    pair_of_shapes planes{{false, {1, 0, 0}, 0.0}, {false, {0, 1, 0}, 0.0}};
    vector point{};
    EXPECT_EQ(solve(&point, {0.3, 0.4, 0.5}, shapes_eval, &planes), REL__q_impl_single_root);
    EXPECT_NEAR(gap(point, {0, 0, 0.5}), 0.0, 1e-15);
    // The start, the point after the step, and the trial of the last small step.
    EXPECT_EQ(planes.evaluations, 3);
}

TEST_F(QuadraticSolver, SpheresAndTheirTouchingPoint)
{
    struct sphere_case {
        const char* name;
        double centres_apart;
        vector start;
        vector expected;
    };
    const sphere_case cases[] = {
        // Parallel normals with opposite senses: a step along the common
        // normal onto the touching point, then a local minimum there.
        {"touching", 2.0, {0.9, 0, 0}, {1, 0, 0}},
        // A gap of 0.1: no direction across the normal curves towards a
        // root, so the solver stays in the middle of the gap.
        {"missing", 2.1, {1.05, 0, 0}, {1.05, 0, 0}},
    };
    for (const sphere_case& c : cases) {
        SCOPED_TRACE(c.name);
        pair_of_shapes spheres{{true, {0, 0, 0}, 1.0}, {true, {c.centres_apart, 0, 0}, 1.0}};
        vector point{};
        EXPECT_EQ(solve(&point, c.start, shapes_eval, &spheres), REL__q_impl_local_min);
        EXPECT_NEAR(gap(point, c.expected), 0.0, 1e-12);
    }
}

TEST_F(QuadraticSolver, AnEvaluatorStoppingAtOnceLeavesTheStart)
{
    vector point{};
    EXPECT_EQ(solve(&point, {1, 2, 3}, stop_eval, nullptr), REL__q_impl_stopped_by_ext);
    EXPECT_EQ(point, (vector{1, 2, 3}));
}

TEST_F(QuadraticSolver, TwentyStepsAboveHalfTheResolutionAreUnstable)
{
    vector point{};
    EXPECT_EQ(solve(&point, {0, 0, 0}, restless_eval, nullptr), REL__q_impl_unstable);
    EXPECT_NEAR(gap(point, {-20, -20, 0}), 0.0, 1e-12);
}

TEST_F(QuadraticSolver, BothEquationsSingularIsAnEvaluatorFault)
{
    REL_init_iteration_data(&data);
    data.f_1 = data.f_2 = 1.0;
    data.grad_1 = data.grad_2 = {1, 0, 0};
    data.status_1 = data.status_2 = 1;  // no second derivatives
    vector step{};
    bool tangent = true, no_descent = true;
    EXPECT_EQ(REL__q_calc_step(&step, &tangent, &no_descent, &data), 1);
    EXPECT_FALSE(tangent);
    EXPECT_FALSE(no_descent);
    ERR_record last{};
    ERR_ask_nth_error(&last, 0);
    EXPECT_STREQ(last.routine, "REL__q_calc_step");

    // One singular equation: the other one's own Newton step.
    data.status_2 = 2;
    data.f_2 = 0.5;
    data.grad_2 = {0, 2, 0};
    EXPECT_EQ(REL__q_calc_step(&step, &tangent, &no_descent, &data), 3);
    EXPECT_NEAR(gap(step, {0, -0.25, 0}), 0.0, 1e-15);
}

TEST_F(QuadraticSolver, TangencyStepByCurvatureAcrossTheNormal)
{
    const vector S{0, 0, 2};
    struct tangency_case {
        const char* name;
        double d;
        vector D;
        double H[9];
        int answer;
        vector v;
    };
    const tangency_case cases[] = {
        // Flat across the normal and no slope: nothing to step along.
        {"flat, no slope", 0.1, {0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0}, 5, null_vector},
        // Flat: the linear step along the slope.
        {"flat, sloped", 0.1, {0.5, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0}, 1, {-0.2, 0, 0}},
        // Curved both ways: the stationary point of the model.
        {"curved", 0.1, {0.5, 0.2, 0}, {2, 0, 0, 0, 1, 0, 0, 0, 0}, 4, {-0.25, -0.2, 0}},
    };
    for (const tangency_case& c : cases) {
        SCOPED_TRACE(c.name);
        vector v{};
        EXPECT_EQ(tangency_step(&v, c.d, c.D, c.H, S), c.answer);
        if (vector_is_null(c.v)) {
            EXPECT_TRUE(vector_is_null(v));
        } else {
            EXPECT_NEAR(gap(v, c.v), 0.0, 1e-12);
        }
    }
}

}  // namespace
