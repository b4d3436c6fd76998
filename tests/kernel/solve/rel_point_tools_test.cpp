// The halving point iteration, the triangle, segment and quad-fan
// projections, and stepping within parameter bounds.
#include "tests/kernel/solve/solve_fixture.h"

#include <cmath>

namespace {

// f = x - 1 along G = grad = (1, 0, 0), with scripted overrides.
struct script {
    // Zero-based number of the next evaluation; once an iteration has ended it is the total that
    // the cases compare.
    int calls = 0;
    std::function<REL_external(REL_iteration_data*, double x, int call)> fn;
};

// Writes the default residue and gradients first and then lets the script change them, so an
// override can replace any of them for the same evaluation. From x = 3 the defaults give f = 2 and
// a step of -2, which lands exactly on the zero at x = 1.
REL_external scripted(REL_iteration_data* data, double x, double, double, void* relation_data)
{
    auto* s = static_cast<script*>(relation_data);
    const int call = s->calls++;
    data->grad_1 = data->G_1 = {1.0, 0.0, 0.0};
    data->f_1 = x - 1.0;
    // A nullptr in the case table makes an empty function, which means no override and a normal
    // answer.
    return s->fn ? s->fn(data, x, call) : REL_proceed_normally;
}

}  // namespace

// The result codes met here are 0 for converged, 2 for no usable step, 3 for out of iterations or
// halvings, 4 for stopped and 5 for failed. A plain root needs three evaluations: the start, the
// trial on the zero, and one more at the same point, which cannot lower the residue and so ends
// the iteration.
TEST_F(Solving, TheHalvingIterationEndsByHowItsLastEvaluationAnswered)
{
    struct halving_case {
        const char* name;
        vector start;
        std::function<REL_external(REL_iteration_data*, double, int)> fn;
        int result;
        int calls;
        double x;
    } cases[] = {
        {"a start on the zero converges after two evaluations", {1, 0, 0}, nullptr, 0, 2, 1.0},
        {"a plain root converges", {3, 0, 0}, nullptr, 0, 3, 1.0},
        {"left region at every call runs out of iterations", {3, 0, 0},
         [](REL_iteration_data*, double, int) { return REL_left_region; }, 3, 20, 3.0},
        {"a residue that keeps growing is halved ten times", {3, 0, 0},
         [](REL_iteration_data* d, double, int call) {
             // The start keeps f = 2, while the trials answer 11, 12 and so on, never below it.
             // One start, one full step and ten halvings make the 12 calls, and the point goes
             // back to x = 3.
             if (call > 0) d->f_1 = 10.0 + call;
             return REL_proceed_normally;
         },
         3, 12, 3.0},
        {"a step beyond ten modelling sizes stops", {2e4, 0, 0}, nullptr, 2, 1, 2e4},
        {"a direction across the gradient stops", {3, 0, 0},
         [](REL_iteration_data* d, double, int) {
             // G · grad becomes 0, so moving along G does not change f to first order and no step
             // length follows from it.
             d->G_1 = {0, 1, 0};
             return REL_proceed_normally;
         },
         2, 1, 3.0},
        {"a callback failure gives a null point", {3, 0, 0},
         [](REL_iteration_data*, double, int) { return REL_fail; }, 5, 1, NULL_DOUBLE},
        {"a callback stop stops", {3, 0, 0}, [](REL_iteration_data*, double, int) { return REL_stop; }, 4, 1, 3.0},
        {"a halving that gives the value alone and then leaves the region runs out of halvings", {3, 0, 0},
         [](REL_iteration_data* d, double, int call) {
             // The start answers f = 2 and the full step is refused with f = 10. The first halving
             // gives a value without derivatives, the later ones leave the region, and both kinds
             // use up the same ten halvings, so the count is 12 again.
             if (call == 0) return REL_proceed_normally;
             d->f_1 = 10.0;
             if (call == 1) return REL_proceed_normally;
             return call == 2 ? REL_function_only : REL_left_region;
         },
         3, 12, 3.0},
        {"an answer that takes no step leaves nothing to halve back to", {3, 0, 0},
         [](REL_iteration_data*, double, int call) { return call == 0 ? REL_left_region : REL_proceed_normally; }, 0,
         4, 1.0},
    };
    for (const auto& c : cases) {
        script s{0, c.fn};
        REL_iteration_data data;
        REL_init_iteration_data(&data);
        vector point{};
        EXPECT_EQ(REL_iterate_with_halving(&point, &data, c.start, scripted, &s), c.result) << c.name;
        EXPECT_EQ(s.calls, c.calls) << c.name;
        EXPECT_NEAR(point.x, c.x, 1e-12) << c.name;
    }
}

TEST_F(Solving, AConvergedIterationRestoresTheRecordOfTheRefusedTrial)
{
    script s{0, [](REL_iteration_data* d, double, int call) {
                 d->f_2 = call;  // marks the evaluation that filled the record
                 return REL_proceed_normally;
             }};
    REL_iteration_data data;
    REL_init_iteration_data(&data);
    vector point{};
    EXPECT_EQ(REL_iterate_with_halving(&point, &data, {1, 0, 0}, scripted, &s), 0);
    // The start marks the record with 0 and the refused trial with 1. Reading 0 shows that the
    // record went back together with the point, so its residue and derivatives belong to the
    // accepted evaluation.
    EXPECT_EQ(data.f_2, 0.0) << "the trial at the same point does not lower the residue";
}

TEST_F(Solving, ProjectionsOntoTrianglesInterpolateAtTheNearestPoint)
{
    struct tri_case {
        const char* name;
        vector v0, v1, v2, p;
        // The best value is a squared distance: a foot inside at height 3 gives 9, and (3, -1, 0)
        // against V1 = (2, 0, 0) gives 1 + 1 = 2.
        double u, best;
    } cases[] = {
        {"a foot inside", {0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0.5, 0.5, 3}, 0.5, 9.0},
        {"a foot beyond edge V1V2", {0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 0}, 1.0, 2.0},
        {"a foot beyond V1", {0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {3, -1, 0}, 2.0, 2.0},
        {"two coincident vertices make a segment", {0, 0, 0}, {2, 0, 0}, {2, 0, 0}, {1, 1, 0}, 1.0, 1.0},
        {"three collinear vertices make the spanning segment", {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 1, 0}, 2.0, 2.0},
    };
    for (const auto& c : cases) {
        // u is the x coordinate of each vertex.
        double u = NULL_DOUBLE, v = NULL_DOUBLE, best = 1e30;
        // The point and two vertices go in relative to V0, followed by the three u values and then
        // the three v values.
        proj_onto_triangle(&u, &v, &best, c.p - c.v0, c.v1 - c.v0, c.v2 - c.v0, c.v0.x, c.v1.x, c.v2.x, c.v0.y,
                           c.v1.y, c.v2.y);
        EXPECT_NEAR(u, c.u, 1e-12) << c.name;
        EXPECT_NEAR(best, c.best, 1e-12) << c.name;
    }
    // This is the point of the first case, at squared distance 9. A best of 0.5 is already nearer,
    // so the outputs must keep their 7.
    double u = 7.0, v = 7.0, best = 0.5;
    proj_onto_triangle(&u, &v, &best, {0.5, 0.5, 3}, {2, 0, 0}, {0, 2, 0}, 0, 2, 0, 0, 0, 2);
    EXPECT_EQ(u, 7.0) << "only a nearer candidate replaces the best";
}

TEST_F(Solving, AQuadFanSkipsTrianglesBehindTheCentre)
{
    // Each corner's u and v equal its x and y, so the interpolated pair can be read as the foot of
    // the point. (0.25, 0.25, 1) stands over the triangle of the centre and the first two corners,
    // at squared height 1.
    const REL_fan_corner corners[4] = {{{1, 0, 0}, 1, 0}, {{0, 1, 0}, 0, 1}, {{-1, 0, 0}, -1, 0}, {{0, -1, 0}, 0, -1}};
    double u = NULL_DOUBLE, v = NULL_DOUBLE, best = 1e30;
    proj_onto_quad_fan(&u, &v, &best, {0, 0, 0}, 0, 0, corners, {0.25, 0.25, 1});
    EXPECT_NEAR(u, 0.25, 1e-12);
    EXPECT_NEAR(v, 0.25, 1e-12);
    EXPECT_NEAR(best, 1.0, 1e-12);
}

TEST_F(Solving, StepsWithinBoundsStopAtTheNearerBound)
{
    const REL_parm_ends ends[2] = {{3, 3, {0, 1}}, {1, 1, {0, 1}}};
    const double scales[2] = {1, 1};
    struct bound_case {
        const char* name;
        double s0, s1;
        bool hard;
        int result;
        double v0, v1;
    } cases[] = {
        {"a step within the bounds", 0.2, 0.2, false, 2, 0.7, 0.7},
        {"a class-1 end is passed unless hard ends are asked", 0.0, 0.8, false, 2, 0.5, 1.3},
        {"two crossed bounds truncate at the nearer", 1.0, 2.0, true, 0, 0.75, 1.0},
        {"a crossing within RES_linear snaps", 0.5 + 1e-9, 0.0, false, 1, 1.0, 0.5},
    };
    // Result 2 is a full step, 0 a truncated one and 1 a snap onto the bound. With steps 1 and 2
    // from 0.5, the bounds at 1 are met at fractions 0.5 and 0.25; the smaller one scales both,
    // giving 0.75 and 1.0.
    for (const auto& c : cases) {
        double values[2] = {0.5, 0.5};
        const double step[2] = {c.s0, c.s1};
        char flags[2];
        EXPECT_EQ(REL_step_within_bounds(flags, values, ends, scales, step, 2, c.hard), c.result) << c.name;
        EXPECT_NEAR(values[0], c.v0, 1e-12) << c.name;
        EXPECT_NEAR(values[1], c.v1, 1e-12) << c.name;
    }
    // A null pointer leaves that side unbounded, and the return value tells that the value was
    // moved.
    double value = 3.0;
    const double high = 2.0;
    EXPECT_TRUE(REL_clamp_to_interval(&value, nullptr, &high));
    EXPECT_EQ(value, 2.0);
}
