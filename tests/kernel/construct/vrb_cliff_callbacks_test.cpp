// The residual callbacks of cliff sections: plain residues and gradients,
// the tilt of a cliff gradient where the two gradients are parallel, the
// missing gradient and the failing distance, and the distances measured
// within the section plane.
#include "kernel/construct/cns.h"
#include "kernel/construct/rel.h"
#include "kernel/maths/res.h"
#include "tests/kernel/construct/vrb_cliff_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

class VrbCliffCallbacks : public VrbCliff {
protected:
    // The step directions a caller set, which the callbacks must keep.
    static constexpr vector step_1{0.6, 0, 0.8}, step_2{0, 0.28, 0.96};

    static REL_iteration_data fresh()
    {
        REL_iteration_data iteration;
        REL_init_iteration_data(&iteration);
        iteration.G_1 = step_1;
        iteration.G_2 = step_2;
        return iteration;
    }
    static int call(REL_point_eval_fn callback, REL_iteration_data* iteration, vector p, CNS_vrb_data* data)
    {
        return callback(iteration, p.x, p.y, p.z, data);
    }
    static void expect_steps_kept(const REL_iteration_data& iteration)
    {
        expect_near(iteration.G_1, step_1, 0.0);
        expect_near(iteration.G_2, step_2, 0.0);
    }
};

TEST_F(VrbCliffCallbacks, TransversalCrossingGivesPlainResiduesAndGradients)
{
    // At (0.5, 0, 0.5): the floor's distance 0.5 less radius 1; the cliff
    // (0, 0, 1.5) lies sqrt(1.25) away along (1, 0, -2)/sqrt(5). For both
    // cliffs side 0 rests on the line x = 2, z = 0 (the floor's edge),
    // distance sqrt(2.5) along (-3, 0, 1)/sqrt(10).
    node* far_edge = line({2, 0, 0}, Y);
    const double r5 = std::sqrt(5.0), r10 = std::sqrt(10.0);
    const vector to_cliff{1 / r5, 0, -2 / r5};
    struct transversal_case {
        const char* name;
        REL_point_eval_fn callback;
        node* cliff_0;
        node* cliff_1;
        double f_1;
        vector grad_1;
        double f_2;
        vector grad_2;
    };
    const transversal_case cases[] = {
        {"no cliff", no_cliff_ext, nullptr, nullptr, -0.5, Z, 0.5 - 1.0, X},
        {"cliff on side 1", rite_cliff_ext, nullptr, cliff, -0.5, Z, std::sqrt(1.25) - 1.0, to_cliff},
        {"cliffs on both sides", double_cliff_ext, far_edge, cliff, std::sqrt(2.5) - 1.0,
         vector{-3 / r10, 0, 1 / r10}, std::sqrt(1.25) - 1.0, to_cliff},
    };
    for (const transversal_case& c : cases) {
        SCOPED_TRACE(c.name);
        CNS_vrb_data* data = cliff_record(cliff_spine, floor, wall_x, c.cliff_0, c.cliff_1);
        REL_iteration_data iteration = fresh();
        ASSERT_EQ(call(c.callback, &iteration, {0.5, 0, 0.5}, data), REL_proceed_normally);
        EXPECT_NEAR(iteration.f_1, c.f_1, 1e-12);
        EXPECT_NEAR(iteration.f_2, c.f_2, 1e-12);
        expect_near(iteration.grad_1, c.grad_1, 1e-12);
        expect_near(iteration.grad_2, c.grad_2, 1e-12);
        expect_steps_kept(iteration);
        CNS_free_vrb_data(data);
    }
}

TEST_F(VrbCliffCallbacks, ExchangedSidesGiveTheMirroredResidues)
{
    CNS_vrb_data* right = cliff_record(cliff_spine, floor, wall_x, nullptr, cliff);
    CNS_vrb_data* left = cliff_record(cliff_spine, wall_x, floor, cliff, nullptr);
    REL_iteration_data a = fresh(), b = fresh();
    const vector p{0.3, 1, 0.7};
    ASSERT_EQ(call(rite_cliff_ext, &a, p, right), REL_proceed_normally);
    ASSERT_EQ(call(left_cliff_ext, &b, p, left), REL_proceed_normally);
    EXPECT_DOUBLE_EQ(a.f_1, b.f_2);
    EXPECT_DOUBLE_EQ(a.f_2, b.f_1);
    expect_near(a.grad_1, b.grad_2, 0.0);
    expect_near(a.grad_2, b.grad_1, 0.0);
    CNS_free_vrb_data(right);
    CNS_free_vrb_data(left);
}

TEST_F(VrbCliffCallbacks, ParallelGradientsTiltTheCliffGradientByItsSurface)
{
    // At (0, 0, 1) over the floor, the cliff x = 0, z = 3 lies straight
    // above: its gradient -z is parallel to the floor's. The cliff side's
    // surface is the plane x = a (normal +x), at distance -a; its radius r.
    struct tilt_case {
        const char* name;
        double a, r;
        bool reversed;
        vector grad;
    };
    const double r5 = std::sqrt(5.0);
    const tilt_case cases[] = {
        {"on the surface's offset: only normalised", -2, 2, false, -Z},
        {"inside the offset: weight 1/2", -1, 2, false, vector{1 / r5, 0, -2 / r5}},
        {"zero radius: weight 1", -2, 0, false, vector{M_SQRT1_2, 0, -M_SQRT1_2}},
        {"reversed: the weight changes sign", -1, -2, true, vector{3 / std::sqrt(13.0), 0, 2 / std::sqrt(13.0)}},
    };
    node* high = line({0, 0, 3}, Y);
    for (const tilt_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* surface = as_node(GDS_create_plane({c.a, 0, 0}, X, DS_temporary, Y));
        for (const bool on_side_0 : {false, true}) {
            SCOPED_TRACE(on_side_0 ? "left" : "rite");
            CNS_vrb_data* data = on_side_0 ? cliff_record(cliff_spine, surface, floor, high, nullptr, c.r, 1.0)
                                           : cliff_record(cliff_spine, floor, surface, nullptr, high, 1.0, c.r);
            data->reversed[on_side_0 ? 0 : 1] = c.reversed;
            REL_iteration_data iteration = fresh();
            ASSERT_EQ(call(on_side_0 ? left_cliff_ext : rite_cliff_ext, &iteration, {0, 0, 1}, data),
                      REL_proceed_normally);
            expect_near(on_side_0 ? iteration.grad_1 : iteration.grad_2, c.grad, 1e-12);
            expect_near(on_side_0 ? iteration.grad_2 : iteration.grad_1, Z, 0.0);
            EXPECT_NEAR(on_side_0 ? iteration.f_1 : iteration.f_2, c.reversed ? -2.0 - c.r : 2.0 - c.r, 1e-12);
            expect_steps_kept(iteration);
            CNS_free_vrb_data(data);
        }
    }
}

TEST_F(VrbCliffCallbacks, BothCliffsTiltWhenParallel)
{
    // Cliffs below and above (0, 0, 1): x = 0, z = -1 on the plane x = -1
    // and x = 0, z = 3 on the plane x = -2, radii 2: the lower cliff is
    // 2 away (weight 1/2 from its surface 1 - 2 = -1), the upper on its
    // surface's offset.
    node* low = line({0, 0, -1}, Y);
    node* high = line({0, 0, 3}, Y);
    node* s0 = as_node(GDS_create_plane({-1, 0, 0}, X, DS_temporary, Y));
    node* s1 = as_node(GDS_create_plane({-2, 0, 0}, X, DS_temporary, Y));
    CNS_vrb_data* data = cliff_record(cliff_spine, s0, s1, low, high, 2.0, 2.0);
    REL_iteration_data iteration = fresh();
    ASSERT_EQ(call(double_cliff_ext, &iteration, {0, 0, 1}, data), REL_proceed_normally);
    const double r5 = std::sqrt(5.0);
    expect_near(iteration.grad_1, {1 / r5, 0, 2 / r5}, 1e-12);
    expect_near(iteration.grad_2, -Z, 1e-12);
    EXPECT_NEAR(iteration.f_1, 0.0, 1e-12);
    EXPECT_NEAR(iteration.f_2, 0.0, 1e-12);
    CNS_free_vrb_data(data);
}

TEST_F(VrbCliffCallbacks, PointOnTheCliffHasNoGradient)
{
    CNS_vrb_data* data = scene(false);
    REL_iteration_data iteration = fresh();
    ASSERT_EQ(call(rite_cliff_ext, &iteration, {0, 3, 1.5}, data), REL_function_only);
    EXPECT_TRUE(vector_is_null(iteration.grad_1));
    EXPECT_TRUE(vector_is_null(iteration.grad_2));
    EXPECT_NEAR(iteration.f_1, 0.5, 1e-12);
    EXPECT_NEAR(iteration.f_2, -1.0, 1e-12);
    expect_steps_kept(iteration);
    CNS_free_vrb_data(data);
}

TEST_F(VrbCliffCallbacks, FailingDistanceReportsAndFails)
{
    // Measured within the section plane y = 0, a cliff running along x
    // never crosses it.
    node* along_x = line({0, 1, 1.5}, X);
    struct failing_case {
        const char* name;
        REL_point_eval_fn callback;
        bool cliff_0;
    };
    const failing_case cases[] = {{"left_cliff_ext", left_cliff_ext, true},
                                  {"rite_cliff_ext", rite_cliff_ext, false},
                                  {"double_cliff_ext", double_cliff_ext, true}};
    for (const failing_case& c : cases) {
        SCOPED_TRACE(c.name);
        CNS_vrb_data* data = cliff_record(cliff_spine, floor, wall_x, c.cliff_0 ? along_x : nullptr,
                                          c.callback == left_cliff_ext ? nullptr : along_x, 1.0, 1.0, 1);
        vrb_move_rib_plane(data, origin, Y);
        report_capture capture;
        REL_iteration_data iteration = fresh();
        EXPECT_EQ(call(c.callback, &iteration, {0.5, 0, 0.5}, data), REL_fail);
        EXPECT_TRUE(reported(capture, "Failed to evaluate distances & grads - failing"));
        bool by_routine = false;
        for (const captured_report& r : capture.all())
            by_routine = by_routine || (r.routine == c.name && r.file == "CNS_VRB");
        EXPECT_TRUE(by_routine);
        CNS_free_vrb_data(data);
    }
}

TEST_F(VrbCliffCallbacks, InPlaneDistancesAreMeasuredWithinThePlane)
{
    // The plane y = 0; a cliff along (0, 1, 1) through the origin crosses
    // it at the origin, a surface with normal (0, 1, 1) meets it along the
    // x axis. From (0, 0, 1) both are 1 away within the plane (1/sqrt(2) in
    // space), in direction +z.
    node* plane = as_node(GDS_create_plane(origin, Y, DS_temporary, X));
    node* slanted_cliff = line(origin, {0, 1, 1});
    node* slanted = as_node(GDS_create_plane(origin, MAT_normalise({0, 1, 1}), DS_temporary, X));
    const vector p{0, 0, 1};
    struct plane_case {
        const char* name;
        bool cliff, negate;
        double distance;
        vector gradient;
    };
    const plane_case cases[] = {
        {"surface", false, false, 1.0 - 0.25, Z},
        {"cliff", true, false, 1.0 - 0.25, Z},
        {"negated cliff", true, true, -1.0 - 0.25, -Z},
    };
    for (const plane_case& c : cases) {
        SCOPED_TRACE(c.name);
        double d = NULL_DOUBLE;
        vector g = null_vector;
        const bool found = c.cliff ? cliff_plane_distance(&d, &g, p, slanted_cliff, plane, 0.25, c.negate)
                                   : edge_distance(&d, &g, p, slanted, plane, 0.25);
        ASSERT_TRUE(found);
        EXPECT_NEAR(d, c.distance, 1e-9);
        expect_near(g, c.gradient, 1e-9);
    }

    // A record of the disc variant takes these forms.
    CNS_vrb_data* data = cliff_record(cliff_spine, slanted, wall_x, nullptr, slanted_cliff, 0.25, 0.25, 1);
    vrb_move_rib_plane(data, origin, Y);
    REL_iteration_data iteration = fresh();
    ASSERT_EQ(call(rite_cliff_ext, &iteration, p, data), REL_proceed_normally);
    EXPECT_NEAR(iteration.f_1, 0.75, 1e-9);
    EXPECT_NEAR(iteration.f_2, 0.75, 1e-9);
    CNS_free_vrb_data(data);
}

}  // namespace
