// Sheet edges between two points of a blend surface: a point interval when
// the points nearly coincide, the short way round a cylinder, an SP-curve
// whenever no end tangent is wanted, and end tangents that the SP-curve
// follows.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/maths/res.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Builds a unit cylinder about Z and a plane through the origin, then asks for sheet edges between
// points on them and checks the answer code, the interval type and the shape of the curve. Both
// surfaces are temporary and built afresh in SetUp before each test. The tests work downwards:
// intervals added to a boundary, then the bare curve, then the SP-curve builder, which takes
// surface points already parametrised.
class SheetEdges : public DerivedGeometry {
protected:
    void SetUp() override
    {
        DerivedGeometry::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this check
        // the surfaces would be built on a fixture that is not ready.
        if (HasFatalFailure()) return;
        cylinder = as_node(GDS_create_cylinder(origin, Z, 1.0, '+', DS_temporary, X));
        plane = as_node(GDS_create_plane(origin, Z, DS_temporary, X));
    }

    // The length of the piece by 400 chords over its parameter range.
    static double length_of(const cvec* start, const cvec* end)
    {
        // Only the start's curve is evaluated, so both ends must lie on it; the step is signed, so
        // a falling parameter range works too. Chords never exceed the arc: for 0.383 on radius 1
        // they fall short by about 1.5e-8, well inside the 1e-6 checked below.
        double length = 0;
        vector previous = point_of(start->curve, start->t);
        for (int i = 1; i <= 400; ++i) {
            const vector p = point_of(start->curve, start->t + (end->t - start->t) * i / 400.0);
            length += gap(p, previous);
            previous = p;
        }
        return length;
    }

    node* cylinder = nullptr;
    node* plane = nullptr;
};

TEST_F(SheetEdges, PointsWithinTheTolerancesGiveAPointInterval)
{
    BLE_boundary* b = BLE_create_boundary();
    // The gap of 1.5e-7 is more than either tolerance of 1e-7 but less than their sum, 2e-7.
    const vector P0{1, 0, 0}, P1{1, 0, 1.5e-7};
    EXPECT_EQ(BLE__sheet_edge_interval(b, cylinder, P0, P1, nullptr, false, nullptr, false, nullptr, nullptr, 0, 1e-7,
                                       1e-7, false),
              1);
    ASSERT_NE(b->first, nullptr);
    EXPECT_EQ(b->first->type, BLE_pnt_face);
    EXPECT_EQ(b->first->start.curve, nullptr);
    EXPECT_LT(gap(b->first->end.pvec, P1), 1e-15);

    {
        SCOPED_TRACE("tiny tolerances count as the session precision");
        BLE_boundary* c = BLE_create_boundary();
        // Taken literally, tolerances of 1e-10 would keep points 0.5e-8 apart distinct.
        EXPECT_EQ(BLE__sheet_edge_interval(c, cylinder, P0, {1, 0, 0.5e-8}, nullptr, false, nullptr, false, nullptr,
                                           nullptr, 0, 1e-10, 1e-10, false),
                  1);
        ASSERT_NE(c->first, nullptr);
        EXPECT_EQ(c->first->type, BLE_pnt_face);
    }
}

TEST_F(SheetEdges, OnACylinderTheEdgeRunsTheShortWayRound)
{
    BLE_boundary* b = BLE_create_boundary();
    // On radius 1 the arc length equals the angle: going up from 0.1 to 6.0 takes 5.9, while
    // crossing the seam takes 2 pi - 5.9 = 0.383185.
    const vector P0 = surface_point(cylinder, 0.1, 0.5), P1 = surface_point(cylinder, 6.0, 0.5);
    ASSERT_EQ(BLE__sheet_edge_interval(b, cylinder, P0, P1, nullptr, true, nullptr, true, nullptr, nullptr, 0,
                                       RES_linear(), RES_linear(), true),
              1);
    BLE_interval* i = b->first;
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->type, BLE_in_sheet_edge);
    ASSERT_NE(i->start.curve, nullptr);
    EXPECT_EQ(DS_node_type(i->start.curve), SP_CURVE_nt) << "no end halfedges: always an SP-curve";
    EXPECT_NEAR(length_of(&i->start, &i->end), 2 * M_PI - 5.9, 1e-5);
    EXPECT_NEAR(length_of(&i->start, &i->end), 0.383185, 1e-6);
    EXPECT_LT(gap(i->start.pvec, P0), 1e-9);
    EXPECT_LT(gap(i->end.pvec, P1), 1e-9);
}

TEST_F(SheetEdges, WithoutWantedTangentsTheCurveIsAnSpCurve)
{
    node* curve = nullptr;
    ASSERT_EQ(BLE__sheet_edge_curve(&curve, plane, {0, 0, 0}, {1, 2, 0}, nullptr, false, nullptr, false, nullptr,
                                    nullptr, 0, RES_linear(), RES_linear()),
              1);
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(DS_node_type(curve), SP_CURVE_nt);

    // The second end lies 0.5 above the plane. The variable still holds the curve from the first
    // call, so the null check below shows that a failing call clears it.
    EXPECT_EQ(BLE__sheet_edge_curve(&curve, plane, {0, 0, 0}, {1, 2, 0.5}, nullptr, false, nullptr, false, nullptr,
                                    nullptr, 0, RES_linear(), RES_linear()),
              9)
        << "an end off the surface";
    EXPECT_EQ(curve, nullptr);
}

TEST_F(SheetEdges, TheSpCurveLeavesAlongAWantedTangent)
{
    svec s0{}, s1{}, s2{};
    // The null parameters leave u and v unset; the parametrising loop must fill them before the
    // builder runs.
    QCU_set_svec(&s0, plane, {0, 0, 0}, NULL_DOUBLE, NULL_DOUBLE);
    QCU_set_svec(&s1, plane, {1, 0, 0}, NULL_DOUBLE, NULL_DOUBLE);
    QCU_set_svec(&s2, plane, {0, 1, 0}, NULL_DOUBLE, NULL_DOUBLE);
    for (svec* s : {&s0, &s1, &s2}) ASSERT_EQ(QSU_parameterise_svec(s), 0);
    // T0 stands at 45 degrees to the chord from s0 to s1, so a straight line would give a dot
    // product of only 0.707.
    const vector T0 = MAT_normalise({1, 1, 0});
    BLE_bcurve out{};
    ASSERT_TRUE(sp_sheet_edge_curve(&out, &s0, &s1, &s2, true, T0, false, null_vector));
    cvec start = *out.start;
    vector tangent{};
    ASSERT_EQ(QCU_tangent(&tangent, &start), 0);
    EXPECT_NEAR(dot(MAT_normalise(tangent), T0), 1.0, 1e-9);
    EXPECT_LT(gap(out.end->pvec, {1, 0, 0}), 1e-9);

    {
        SCOPED_TRACE("a help point at the end point spans nothing: no tangent");
        // With the help point on s0 the wanted T0 is dropped, and the curve leaves along the
        // chord, X.
        svec at_start = s0;
        ASSERT_TRUE(sp_sheet_edge_curve(&out, &s0, &s1, &at_start, true, T0, false, null_vector));
        cvec c = *out.start;
        ASSERT_EQ(QCU_tangent(&tangent, &c), 0);
        EXPECT_NEAR(dot(MAT_normalise(tangent), X), 1.0, 1e-9) << "the straight line";
    }
}

}  // namespace
