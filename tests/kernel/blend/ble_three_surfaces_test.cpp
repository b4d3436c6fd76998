// Points on three surfaces and on two: the relaxation's answers for each
// code of the three-surface relaxation (through a seam in its place), the
// tangent fall-back's box, the unit distance gradient and the middle of two
// common points of a cylinder and a plane.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/solve/rel.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs the three-surface relaxation and its helpers on planes, spheres and cylinders made as
// temporary geometry for each test. Some tests let the relaxation itself run; others install a
// static function in its place, so that any pair of success flag and code can be produced at will.
// Such a test first fills the static answer values, then calls the blend code, which reads them
// through the installed function. That state outlives a single test, so the teardown takes the
// function out again.
class ThreeSurfaces : public DerivedGeometry {
protected:
    void TearDown() override
    {
        // The setter takes no object, so a function left installed would still answer in later
        // tests, and ThreePlanesMeetAtOnePoint would get a canned point.
        BLE__set_relax_3_sf_seam(nullptr);
        DerivedGeometry::TearDown();
    }

    static node* plane(vector p, vector n) { return as_node(GDS_create_plane(p, MAT_normalise(n), DS_temporary, null_vector)); }
    static node* sphere(vector centre, double radius)
    {
        return as_node(GDS_create_sphere(centre, radius, '+', DS_temporary, Z, X));
    }
    static node* cylinder(vector p, vector axis, double radius)
    {
        return as_node(GDS_create_cylinder(p, MAT_normalise(axis), radius, '+', DS_temporary, X));
    }

    // What the seam answers in place of the relaxation.
    static inline bool seam_succeeds = false;
    static inline int seam_code = 0;
    static inline vector seam_point{};
    // The points are written even when the answer is failure, so the failing rows of the table
    // also show that P does not take them.
    static bool seam(svec* first, svec* second, svec* third, int* status, const REL_su_est_s* estimates, int)
    {
        svec* const out[3] = {first, second, third};
        for (int i = 0; i < 3; ++i) *out[i] = svec{estimates[i].surface, seam_point, NULL_DOUBLE, NULL_DOUBLE};
        *status = seam_code;
        return seam_succeeds;
    }
};

TEST_F(ThreeSurfaces, ThreePlanesMeetAtOnePoint)
{
    // The start lies 1, 2 and 3 away from the planes, so an unmoved point cannot pass.
    vector P = origin;
    EXPECT_EQ(BLE__relax_to_3_sf(&P, plane({1, 0, 0}, X), plane({0, 2, 0}, Y), plane({0, 0, 3}, Z), nullptr, false),
              0);
    EXPECT_LT(gap(P, {1, 2, 3}), 1e-9);
}

TEST_F(ThreeSurfaces, EachRelaxationCodeHasItsAnswer)
{
    // The field moved tells whether P ends at the seam's point or keeps its start. The start (1,
    // 2, 3.5) is 0.5 off z = 3, while (1, 2, 3) is on all three planes. Code 5 gives 2 even from
    // that common point, whereas code 8 from there is accepted with a warning.
    struct relaxation_case {
        const char* name;
        bool succeeds;
        int code;
        vector start;
        int result;
        bool moved;
        int warnings;
    };
    // The planes x = 1, y = 2 and z = 3; the seam answers (5, 5, 5).
    const relaxation_case cases[] = {
        {"converged normally", true, 0, {1, 2, 3.5}, 0, true, 0},
        {"converged with code 3", true, 3, {1, 2, 3.5}, 0, true, 0},
        {"tangential with the fall-back off", true, 4, {1, 2, 3.5}, 1, false, 0},
        {"another code of success", true, 1, {1, 2, 3.5}, 1, false, 0},
        {"failure with code 5", false, 5, {1, 2, 3}, 2, false, 0},
        {"failure at a point on all three", false, 8, {1, 2, 3}, 0, false, 1},
        {"failure off one surface", false, 8, {1, 2, 3.5}, 1, false, 0},
    };
    node* x1 = plane({1, 0, 0}, X);
    node* y2 = plane({0, 2, 0}, Y);
    node* z3 = plane({0, 0, 3}, Z);
    BLE__set_relax_3_sf_seam(&seam);
    // This point is on none of the planes, so finding it in P proves that it was copied from the
    // seam.
    seam_point = {5, 5, 5};
    for (const relaxation_case& c : cases) {
        SCOPED_TRACE(c.name);
        seam_succeeds = c.succeeds;
        seam_code = c.code;
        // A fresh capture for each row keeps one row's warning out of the next row's count.
        report_capture capture;
        vector P = c.start;
        EXPECT_EQ(BLE__relax_to_3_sf(&P, x1, y2, z3, nullptr, false), c.result);
        EXPECT_LT(gap(P, c.moved ? seam_point : c.start), 1e-15);
        int warnings = 0;
        for (const captured_report& r : capture.all()) {
            EXPECT_EQ(r.error_class, ERR_warning);
            EXPECT_EQ(r.format, "Relaxation to 3 surfaces failed.\nAll 3 are COI with given point, say we succeeded "
                                "and hope.");
            ++warnings;
        }
        // The loop above checks nothing when no report came, so the count is what catches a
        // missing warning.
        EXPECT_EQ(warnings, c.warnings);
    }
}

TEST_F(ThreeSurfaces, TheTangentFallBackLooksOnlyInItsBox)
{
    // w = sqrt(2 * 1e-8 * 1e4) = 0.0141421: the corner of z = 0, x = 0 and
    // y = 0 lies in the box about (0.01, 0, 0) and outside the one about
    // (0.015, 0, 0).
    node* floor = plane(origin, Z);
    node* wall_x = plane(origin, X);
    node* wall_y = plane(origin, Y);
    auto on = [](node* s, vector p) { return svec{s, p, NULL_DOUBLE, NULL_DOUBLE}; };
    {
        // The other two points already sit at the corner in both blocks, so the first point alone
        // decides: 0.01 is within w, 0.015 is not.
        svec a = on(floor, {0.01, 0, 0}), b = on(wall_x, origin), c = on(wall_y, origin);
        vector P{};
        EXPECT_TRUE(BLE_three_surface_tangent_point(&P, &a, &b, &c));
        EXPECT_LT(gap(P, origin), 1e-9);
    }
    {
        svec a = on(floor, {0.015, 0, 0}), b = on(wall_x, origin), c = on(wall_y, origin);
        vector P{};
        EXPECT_FALSE(BLE_three_surface_tangent_point(&P, &a, &b, &c));
        // P began as (0, 0, 0), which is the corner itself. Only the null value shows that the
        // failure was written out.
        EXPECT_EQ(P.x, NULL_DOUBLE);
    }
    {
        SCOPED_TRACE("a tangential relaxation with the fall-back on moves the point");
        BLE__set_relax_3_sf_seam(&seam);
        seam_succeeds = true;
        seam_code = 4;
        // P and the seam's answer are the same point, 0.01 from the corner, so reaching the corner
        // must be the work of the fall-back.
        seam_point = {0.01, 0, 0};
        vector P{0.01, 0, 0};
        EXPECT_EQ(BLE__relax_to_3_sf(&P, floor, wall_x, wall_y, nullptr, true), 0);
        EXPECT_LT(gap(P, origin), 1e-9);
    }
}

TEST_F(ThreeSurfaces, UnitDistanceGradient)
{
    // The length of (3, 4, 12) is sqrt(9 + 16 + 144) = 13. The gradient points away from the
    // centre, so the radius does not enter into it.
    BLE_distance_gradient data{{}, {3, 4, 12}, sphere(origin, 1)};
    EXPECT_EQ(BLE_unit_distance_gradient(&data), 1);
    EXPECT_LT(gap(data.gradient, (1.0 / 13.0) * vector{3, 4, 12}), 1e-12);
}

TEST_F(ThreeSurfaces, MiddleOfTwoPointsOnACylinderAndAPlane)
{
    node* round = cylinder(origin, Z, 1);
    node* floor = plane(origin, Z);
    const svec A1{round, {1, 0, 0}, NULL_DOUBLE, NULL_DOUBLE}, B1{floor, {1, 0, 0}, NULL_DOUBLE, NULL_DOUBLE};
    const svec A2{round, {0, 1, 0}, NULL_DOUBLE, NULL_DOUBLE}, B2{floor, {0, 1, 0}, NULL_DOUBLE, NULL_DOUBLE};
    svec A{}, B{};
    ASSERT_TRUE(BLE_mid_point_on_two_surfaces(&A, &B, &A1, &B1, &A2, &B2));
    // The chord's middle (0.5, 0.5, 0) is in the plane but about 0.29 inside the cylinder. The
    // expected point is the middle of the arc, at 45 degrees, where both coordinates are 0.7071.
    const double h = std::sqrt(0.5);
    EXPECT_LT(gap(A.pvec, {h, h, 0}), 1e-7);
    EXPECT_LT(gap(B.pvec, {h, h, 0}), 1e-7);
    EXPECT_EQ(A.surface, round);
    EXPECT_EQ(B.surface, floor);
}

}  // namespace
