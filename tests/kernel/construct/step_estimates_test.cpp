// Step estimates of the exploration march: the first step from the local
// scales of two surfaces, lowered by a bounded surface's size and held
// above ten times the linear resolution; a silhouette surface counting
// with scale 1; a blend's width across its cross-section; the signed
// advance along a chart point's tangent.
#include "kernel/construct/cns.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "tests/kernel/geometry/eval_fixture.h"
#include "tests/kernel/geometry/surface_shape_fixture.h"

#include <cmath>

namespace {

using surface_shapes::as_node;

hvec at(vector p, vector tangent = null_vector)
{
    hvec h{};
    h.pvec = p;
    h.u[0] = h.u[1] = h.v[0] = h.v[1] = NULL_DOUBLE;
    h.tangent = tangent;
    h.t = NULL_DOUBLE;
    return h;
}

class StepEstimates : public Evaluation {
protected:
    node* plane(double height) { return as_node(GDS_create_plane({0, 0, height}, z_dir, DS_temporary, x_dir)); }
    node* cylinder(double r) { return as_node(GDS_create_cylinder(origin, z_dir, r, '+', DS_temporary, x_dir)); }
};

TEST_F(StepEstimates, WithoutSizeEstimatesTheStepIsTheSmallerLocalScaleAndNeverBelowTenResolutions)
{
    // A plane bends nowhere (ten times the modelling size), a cylinder at
    // its radius; neither is bounded in any direction.
    const struct {
        double radius;
        double step;
    } cases[] = {{0.5, 0.5}, {3.0, 3.0}, {5 * RES_linear(), 10 * RES_linear()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.radius);
        node* p = plane(0.25);
        node* cyl = cylinder(c.radius);
        EXPECT_EQ(surface_size_estimate(nullptr, p), NULL_DOUBLE);
        EXPECT_EQ(surface_size_estimate(nullptr, cyl), NULL_DOUBLE);
        const hvec h = at({c.radius, 0, 0.25});
        EXPECT_NEAR(initial_step_length(&h, p, cyl), c.step, 1e-12);
        EXPECT_NEAR(initial_step_length(&h, cyl, p), c.step, 1e-12);
    }
}

TEST_F(StepEstimates, ABoundedSurfaceLowersTheStepToItsSize)
{
    // The B-spline cylinder of radius 5 runs 2 along its axis (v bounded,
    // u periodic): its size, not its radius, bounds the step.
    node* cyl = as_node(surface_shapes::rational_cylinder(5.0));
    const double size = surface_size_estimate(nullptr, cyl);
    ASSERT_NE(size, NULL_DOUBLE);
    EXPECT_GT(size, 1.0);
    EXPECT_LT(size, 5.0);
    const hvec h = at({5, 0, 0.25});
    EXPECT_NEAR(initial_step_length(&h, plane(0.25), cyl), size, 1e-12);
}

TEST_F(StepEstimates, ASilhouetteSurfaceCountsWithScaleOne)
{
    node* p = plane(0);
    node* silhouette = as_node(GDS_create_silh_surf(cylinder(4.0), GDS_view{true, x_dir}, '+', DS_temporary));
    const hvec h = at({0, 4, 0});
    double step = 0;
    const std::string raised = raised_by([&] { step = initial_step_length(&h, silhouette, p); });
    ASSERT_EQ(raised, "");
    EXPECT_DOUBLE_EQ(step, 1.0);
}

TEST_F(StepEstimates, ABlendedEdgesEstimateIsItsWidthAcrossTheCrossSection)
{
    // A rolling ball of radius 0.5 between the floor z = 0 and the wall
    // x = 0: its contact lines lie 0.5 along each plane from the corner.
    node* floor = plane(0);
    node* wall = as_node(GDS_create_plane(origin, x_dir, DS_temporary, y_dir));
    node* spine = as_node(GDS_create_line({0.5, 0, 0.5}, y_dir, DS_temporary));
    node* blend = as_node(GDS_create_blended_edge({floor, 0.5, 1.0, 'R'}, {wall, 0.5, 1.0, 'R'}, spine, '_', nullptr,
                                                  nullptr, '+', DS_temporary));
    svec on{};
    ASSERT_EQ(QSU_svec_at_parms(&on, nullptr, 0, 0, 1.5, 0.3, blend, false, false), 0);
    EXPECT_NEAR(surface_size_estimate(&on, blend), std::sqrt(0.5), 1e-9);
    on.u = on.v = NULL_DOUBLE;  // found from the point
    EXPECT_NEAR(surface_size_estimate(&on, blend), std::sqrt(0.5), 1e-9);
    // Given parameters beyond the blend's limits give no estimate (the
    // spine is a line, so u gives none either).
    on.u = 1.5;
    on.v = 2.0;
    EXPECT_EQ(surface_size_estimate(&on, blend), NULL_DOUBLE);
}

TEST_F(StepEstimates, TheAdvanceAlongTheTangentIsSignedAndUsesTheTangentAsStored)
{
    const hvec h = at({1, 2, 3}, {0, 2, 0});
    EXPECT_DOUBLE_EQ(distance_along_tangent({5, 4, 3}, &h), 4.0);
    EXPECT_DOUBLE_EQ(distance_along_tangent({1, 1, -7}, &h), -2.0);
    EXPECT_DOUBLE_EQ(distance_along_tangent({9, 2, 3}, &h), 0.0);
}

}  // namespace
