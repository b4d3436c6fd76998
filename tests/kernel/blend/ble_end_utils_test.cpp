// Cross curves of blends: the rolling ball's arc and the chamfer's line at
// the concave corner of a floor and a wall, the far point left null when it
// cannot be found, parameter lines of a B-surface blend with their far end
// across the parameter range, and the blend with its two bound surfaces.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/intersect/coi.h"
#include "tests/kernel/construct/blend_bound_fixture.h"

#include <gtest/gtest.h>

namespace {

class CrossCurves : public BlendBounds {
protected:
    static FACE_s* face_on(node* surface)
    {
        auto* face = reinterpret_cast<FACE_s*>(DS_alloc_node(FACE_nt, 0, DS_temporary, nullptr));
        face->surface = surface;
        face->sense = '+';
        return face;
    }
    static double distance(vector a, vector b) { return std::sqrt(dot(a - b, a - b)); }
    // The plane z = 0 as a bilinear B-surface over [0, 1]^2: u along x, v
    // along y.
    static node* unit_square_b_surface()
    {
        const double v[] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0};
        const double k[] = {0, 1};
        const int m[] = {2, 2};
        return as_node(GDS_create_b_surface_of_data(1, 1, 2, 2, v, 2, 2, k, k, m, m, false, false, false, false, false,
                                                    3, '+', DS_temporary));
    }
};

TEST_F(CrossCurves, ArcAndChamferLineAtTheCornerOfFloorAndWall)
{
    FACE_s* floor = face_on(plane(origin, Z));
    FACE_s* wall = face_on(plane(origin, X));
    const vector P{0.1, 0, 0};
    const vector Q_expected{0, 0, 0.1};
    struct cross_case {
        const char* name;
        bool chamfer, flip;
        vector normal_or_direction;
        vector line_start;
    };
    const double h = root_half;
    const cross_case cases[] = {
        {"arc, flip clear", false, false, {0, -1, 0}, {}},
        {"arc, flip set", false, true, {0, 1, 0}, {}},
        {"chamfer, flip clear: from Q towards P", true, false, {h, 0, -h}, Q_expected},
        {"chamfer, flip set: from P towards Q", true, true, {-h, 0, h}, P},
    };
    for (const cross_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* curve = nullptr;
        vector Q = null_vector;
        ASSERT_TRUE(BLE_make_cross_curve(&curve, &Q, floor, wall, P, c.flip, true, 0.1, 0.1, c.chamfer, true, nullptr,
                                         nullptr));
        EXPECT_LT(distance(Q, Q_expected), 1e-12);
        ASSERT_NE(curve, nullptr);
        if (!c.chamfer) {
            ASSERT_EQ(DS_node_type(curve), CIRCLE_nt);
            const auto* arc = reinterpret_cast<const CIRCLE_s*>(curve);
            EXPECT_LT(distance(arc->centre, {0.1, 0, 0.1}), 1e-12);
            EXPECT_NEAR(arc->radius, 0.1, 1e-12);
            EXPECT_LT(distance(arc->normal, c.normal_or_direction), 1e-12);
        } else {
            ASSERT_EQ(DS_node_type(curve), LINE_nt);
            const auto* line = reinterpret_cast<const LINE_s*>(curve);
            EXPECT_LT(distance(line->pvec, c.line_start), 1e-12);
            EXPECT_LT(distance(line->direction, c.normal_or_direction), 1e-7);
        }
    }
}

TEST_F(CrossCurves, TheRadiusIsTheFirstRangeAndAGivenFarPointIsKept)
{
    FACE_s* floor = face_on(plane(origin, Z));
    FACE_s* wall = face_on(plane(origin, X));
    node* curve = nullptr;
    vector Q{0, 0, 0.2};
    ASSERT_TRUE(BLE_make_cross_curve(&curve, &Q, floor, wall, {0.1, 0, 0}, false, true, 0.1, 0.2, false, false,
                                     nullptr, nullptr));
    EXPECT_LT(distance(Q, {0, 0, 0.2}), 1e-15) << "not asked to find Q";
    ASSERT_EQ(DS_node_type(curve), CIRCLE_nt);
    EXPECT_NEAR(reinterpret_cast<const CIRCLE_s*>(curve)->radius, 0.1, 1e-12);
}

TEST_F(CrossCurves, AFarPointNotFoundIsLeftNull)
{
    FACE_s* floor = face_on(plane(origin, Z));
    FACE_s* bare = face_on(nullptr);
    node* curve = nullptr;
    vector Q{1, 2, 3};
    EXPECT_FALSE(BLE_make_cross_curve(&curve, &Q, floor, bare, {0.1, 0, 0}, false, true, 0.1, 0.1, false, true,
                                      nullptr, nullptr));
    EXPECT_EQ(Q.x, NULL_DOUBLE);
    EXPECT_EQ(curve, nullptr);
}

TEST_F(CrossCurves, ParameterLinesOfABSurfaceBlendEndAcrossTheRange)
{
    node* blend = unit_square_b_surface();
    BLE_segment* seg = BLE_create_segment(BLE_convex, nullptr, nullptr);
    seg->blend = blend;
    BLE_parameters parameters{};
    parameters.type = BLE_exact_rb;
    struct line_case {
        const char* name;
        vector P;
        bool side;
        vector far;
        double along_x;  // the line's direction of travel at P
    };
    const line_case cases[] = {
        {"u = 0.5 is not below the middle: far end at u = 0", {0.5, 0.3, 0}, false, {0, 0.3, 0}, -1},
        {"u below the middle: far end at u = 1", {0.3, 0.3, 0}, false, {1, 0.3, 0}, 1},
        {"the other side flips the other way", {0.3, 0.3, 0}, true, {1, 0.3, 0}, -1},
    };
    for (const line_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* curve = nullptr;
        vector Q = null_vector;
        ASSERT_TRUE(
            BLE_seg_cross_curve(&curve, &Q, nullptr, seg, c.P, parameters, c.side, true, true, NULL_DOUBLE));
        EXPECT_LT(distance(Q, c.far), 1e-9);
        ASSERT_NE(curve, nullptr);
        cvec on{};
        cvec at_far{};
        EXPECT_TRUE(COI_pvec_curve_apprx(&at_far, c.far, curve, 1e-9, false)) << "the line runs to the far end";
        ASSERT_TRUE(COI_pvec_curve_apprx(&on, c.P, curve, 1e-9, false)) << "the line runs through P";
        vector T{};
        ASSERT_EQ(QCU_tangent(&T, &on), 0);
        EXPECT_NEAR(T.x / std::sqrt(dot(T, T)), c.along_x, 1e-9);
    }
}

TEST_F(CrossCurves, TheRollingBallBlendAndItsTwoBounds)
{
    node* floor = plane(origin, Z);
    node* wall = plane(origin, X);
    node* bound_1 = nullptr;
    node* bound_2 = nullptr;
    node* answer = BLE_make_rb_blend_and_bounds(&bound_1, &bound_2, floor, wall, 0.1, 0.1, false, false, DS_temporary);
    EXPECT_EQ(answer, bound_2);
    ASSERT_NE(bound_1, nullptr);
    ASSERT_NE(bound_2, nullptr);
    svec on{};
    EXPECT_TRUE(COI_pvec_surface(&on, {0, 0.5, 0.1}, bound_1)) << "bound 1: where the ball touches the wall";
    EXPECT_TRUE(COI_pvec_surface(&on, {0.1, 0.5, 0}, bound_2)) << "bound 2: where the ball touches the floor";
    EXPECT_FALSE(COI_pvec_surface(&on, {0.2, 0.5, 0}, bound_2));
}

}  // namespace
