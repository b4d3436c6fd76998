// Vertex blend surfaces at the corner (10, 10, 10) mm of the fixture cube,
// its three edges blended by hand-written requests and given hand-built
// fbbs ending where the blend boundaries meet: the chamfer plane through
// the three ends recorded once for the vertex, the chamfer surface of four
// boundary ends (plane or bilinear patch), the surface recorded on a vertex
// answered from any halfedge, the refused vertex types, the range test of
// two rolling balls and the tolerance of a variable-radius surface.
#include "kernel/blend/ble.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/model/ass.h"
#include "tests/kernel/blend/corner_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

class BlendedVertex : public BlendCorner {
protected:
    // Type 9: H1's blend runs into H2's across H's; H1 and H2 differ in
    // range. Each of the three segments ends at the meeting points on its
    // face's surface.
    void blends_of_two_ranges_meeting()
    {
        HALFEDGE_s* hes[3] = {H, round(1), round(2)};
        const double ranges[3] = {corner_range, corner_range, 1.5 * corner_range};
        for (int k = 0; k < 3; ++k) request(hes[k]->edge, BLE_exact_rb, ranges[k]);
        for (HALFEDGE_s* h : hes) {
            ASSERT_NO_FATAL_FAILURE(fbb_ends(h, meeting_point(h), meeting_point(h->other)));
            BLE__he_record(h)->last->blend = BLE__he_face(h)->surface;
        }
        BLE__he_record(H)->last->vxt = 9;
    }
};

TEST_F(BlendedVertex, ThreeChamfersMeetInOnePlaneRecordedForTheCorner)
{
    HALFEDGE_s* hes[3] = {H, round(1), round(2)};
    for (HALFEDGE_s* h : hes) request(h->edge, BLE_chamfer, corner_range);
    for (HALFEDGE_s* h : hes) ASSERT_NO_FATAL_FAILURE(fbb_ends(h, meeting_point(h), meeting_point(h->other)));

    // The blended-edge surfaces count as made: the corner plane only needs
    // them to exist.
    for (HALFEDGE_s* h : hes) BLE__he_record(h)->last->blend = BLE__he_face(h)->surface;
    node* planes[3] = {nullptr, nullptr, nullptr};
    for (int i = 0; i < 3; ++i) {
        bool reversed = true;
        ASSERT_TRUE(BLE__get_blended_vertex(&planes[i], &reversed, hes[i])) << "from halfedge " << i;
        EXPECT_FALSE(reversed);
    }
    ASSERT_NE(planes[0], nullptr);
    EXPECT_EQ(planes[1], planes[0]) << "one surface for the corner";
    EXPECT_EQ(planes[2], planes[0]);
    ASSERT_EQ(DS_node_type(planes[0]), PLANE_nt);
    const auto* plane = reinterpret_cast<const PLANE_s*>(planes[0]);
    const double third = 1.0 / std::sqrt(3.0);
    EXPECT_NEAR(std::fabs(dot(plane->normal, vector{third, third, third})), 1.0, 1e-12);
    // x + y + z = 26 mm through (10, 8, 8), (8, 10, 8) and (8, 8, 10) mm.
    const double offset = dot(plane->pvec, vector{1, 1, 1});
    EXPECT_NEAR(offset, 3 * corner_side - 2 * corner_range, 1e-12);
    const BLE_vertex_blend* vb = static_cast<const BLE_vertex_blend*>(DS_find_ephemeral(V, BLE_vertex_blend_ephemeral));
    ASSERT_NE(vb, nullptr);
    EXPECT_EQ(vb->surface, planes[0]);
    EXPECT_EQ(vb->tolerance, NULL_DOUBLE);
    EXPECT_EQ(vb->centre.x, NULL_DOUBLE) << "centre and normal stay null";
}

TEST_F(BlendedVertex, ARecordedSurfaceIsAnsweredFromEveryHalfedgeWithoutBuilding)
{
    HALFEDGE_s* hes[3] = {H, round(1), round(2)};
    node* plane = reinterpret_cast<node*>(GDS_create_plane(V->point->pvec, {0, 0, 1}, DS_temporary, null_vector));
    BLE__attach_vertex_blend(V, true, plane, 1e-6);
    for (HALFEDGE_s* h : hes) {
        node* s = nullptr;
        bool reversed = false;
        // No blend request at all: only the record can answer.
        EXPECT_TRUE(BLE__get_3d_blend(&s, &reversed, h));
        EXPECT_EQ(s, plane);
        EXPECT_TRUE(reversed);
        s = nullptr;
        reversed = false;
        EXPECT_TRUE(BLE__get_blended_vertex(&s, &reversed, h));
        EXPECT_EQ(s, plane);
        EXPECT_TRUE(reversed);
    }
}

TEST_F(BlendedVertex, VertexTypesOutsideTheFiveConfigurationsAreRefused)
{
    HALFEDGE_s* hes[3] = {H, round(1), round(2)};
    for (HALFEDGE_s* h : hes) request(h->edge, BLE_exact_rb, corner_range);
    BLE_segment* last = BLE_get_he_data(H)->last;
    ASSERT_NE(last, nullptr);
    for (const int type : {1, 5, 23, 29}) {
        SCOPED_TRACE(type);
        last->vxt = type;
        report_capture capture;
        node* s = reinterpret_cast<node*>(V);
        bool reversed = true;
        EXPECT_FALSE(BLE__get_3d_blend(&s, &reversed, H));
        EXPECT_EQ(s, nullptr);
        ASSERT_FALSE(capture.all().empty());
        EXPECT_EQ(capture.all().back().format, "invalid vertex type received");
        EXPECT_EQ(capture.all().back().error_class, ERR_mild_internal);
        EXPECT_EQ(capture.all().back().file, "BLE_BLENDED_VERTEX");
    }
    EXPECT_EQ(DS_find_ephemeral(V, BLE_vertex_blend_ephemeral), nullptr);
}

TEST_F(BlendedVertex, AChamferAtType28HasNoSecondBlendAndGivesNoSurface)
{
    HALFEDGE_s* hes[3] = {H, round(1), round(2)};
    for (HALFEDGE_s* h : hes) request(h->edge, BLE_chamfer, corner_range);
    BLE_get_he_data(H)->last->vxt = 28;
    node* s = reinterpret_cast<node*>(V);
    bool reversed = true;
    EXPECT_FALSE(BLE__get_3d_blend(&s, &reversed, H));
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(DS_find_ephemeral(V, BLE_vertex_blend_ephemeral), nullptr);
}

TEST_F(BlendedVertex, AChamferCornerIsAPlaneWhenItsFourEndsAreCoplanarElseABilinearPatch)
{
    HALFEDGE_s* hes[3] = {H, round(1), round(2)};
    for (HALFEDGE_s* h : hes) request(h->edge, BLE_chamfer, corner_range);
    // V1 = H1 and V2 = H2 seen from H: P0 and P1 at H1's end, P2 and P3 at H2's.
    const vector P0 = meeting_point(hes[1]), P1 = meeting_point(hes[1]->other);
    const vector P2 = meeting_point(hes[2]), P3 = meeting_point(hes[2]->other);
    const struct {
        const char* name;
        vector p3;
        bool plane;
    } cases[] = {
        {"four ends on x + y + z = 26 mm", P3, true},
        {"the fourth end lifted off the plane", P3 + vector{0.0005, 0.0005, 0.0005}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(fbb_ends(hes[1], P0, P1));
        ASSERT_NO_FATAL_FAILURE(fbb_ends(hes[2], P2, c.p3));
        for (const bool F : {false, true}) {
            node* s = nullptr;
            double tolerance = 1.0;
            ASSERT_TRUE(chamfer_vertex_surface(&s, &tolerance, H, F));
            EXPECT_EQ(tolerance, 0.0);
            ASSERT_NE(s, nullptr);
            if (c.plane) {
                ASSERT_EQ(DS_node_type(s), PLANE_nt);
                const auto* p = reinterpret_cast<const PLANE_s*>(s);
                const vector u = MAT_normalise(cross(MAT_normalise(P1 - P0), MAT_normalise(P2 - P1)));
                EXPECT_NEAR(dot(p->normal, u), F ? 1.0 : -1.0, 1e-12) << "flipped unless F";
                EXPECT_NEAR(dot(p->pvec - P1, u), 0.0, 1e-12);
            } else {
                EXPECT_EQ(DS_node_type(s), B_SURFACE_nt);
            }
        }
    }
}

TEST_F(BlendedVertex, RollingBallRangesDifferOnlyBeyondTheLinearResolution)
{
    const auto params = [](int type, double r) {
        BLE_parameters p{};
        p.type = type;
        for (double& x : p.ranges) x = r;
        p.tolerance = NULL_DOUBLE;
        return p;
    };
    HALFEDGE_s* HB = round(1);
    const struct {
        const char* name;
        BLE_parameters a, b;
        bool differ;
    } cases[] = {
        {"equal rolling balls", params(BLE_exact_rb, corner_range), params(BLE_exact_rb, corner_range), false},
        {"a difference below RES_linear", params(BLE_exact_rb, corner_range), params(BLE_exact_rb, corner_range + 5e-9), false},
        {"a variable blend against a wider ball", params(BLE_var_rad, corner_range), params(BLE_exact_rb, 0.003), true},
        {"a chamfer never needs a variable radius", params(BLE_chamfer, corner_range), params(BLE_exact_rb, 0.003), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ranges_differ(&c.a, H, &c.b, HB), c.differ);
        EXPECT_EQ(ranges_differ(&c.b, HB, &c.a, H), c.differ);
    }

    // The requests are compared, not a side range stored in a segment.
    BLE_get_he_convexity(H, false);
    BLE_segment* last = record_of(H) != nullptr ? record_of(H)->last : nullptr;
    ASSERT_NE(last, nullptr);
    const double kept = last->range;
    last->range = 3 * corner_range;
    const BLE_parameters a = params(BLE_exact_rb, corner_range), b = params(BLE_exact_rb, corner_range);
    EXPECT_FALSE(ranges_differ(&a, H, &b, HB));
    EXPECT_FALSE(ranges_differ(&b, HB, &a, H));
    last->range = kept;
}

TEST_F(BlendedVertex, TheVariableRadiusToleranceComesFromTheBlendsOrTheRanges)
{
    const double none = NULL_DOUBLE;
    const struct {
        const char* name;
        double tolerances[3];
        double ranges[6];
        double expected;
    } cases[] = {
        {"no blend tolerance, ranges 0.2 and 0.3: a thousand RES_linear", {none, none, none},
         {0.2, 0.3, none, 0.2, 0.3, none}, 1000 * RES_linear()},
        {"small ranges: a tenth of the smallest", {none, none, none}, {5e-5, 5e-5, 5e-5, -5e-5, 5e-5, 5e-5}, 5e-6},
        {"a blend tolerance wins", {1e-6, none, none}, {0.2, 0.3, none, 0.2, 0.3, none}, 1e-6},
        {"the least tolerance above RES_linear", {3e-6, 1e-9, 2e-6}, {0.2, 0.3, 0.2, 0.2, 0.3, 0.2}, 2e-6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(BLE__vrb_tolerance(c.tolerances, c.ranges), c.expected);
    }
}

}  // namespace

namespace {

TEST_F(BlendedVertex, ABlendRunningOnPastTheCornerIsARollingBallRecordedAtBothVertices)
{
    // Type 28: H's blend runs on into H1's; H2's edge is not blended, so the
    // face of H2 bounds the surface, which also closes the blend at the far
    // vertex of the edge after H.
    HALFEDGE_s* H1 = round(1);
    HALFEDGE_s* H2 = round(2);
    for (HALFEDGE_s* h : {H, H1}) request(h->edge, BLE_exact_rb, corner_range);
    ASSERT_FALSE(BLE_he_is_blended(H2));
    BLE__he_record(H)->last->vxt = 28;
    node* s = nullptr;
    bool reversed = true;
    ASSERT_TRUE(BLE__get_3d_blend(&s, &reversed, H));
    ASSERT_NE(s, nullptr);
    // Between two planes the rolling ball sweeps a cylinder of its range,
    // its axis along the line where the two faces meet.
    ASSERT_EQ(DS_node_type(s), CYLINDER_nt);
    const auto* cylinder = reinterpret_cast<const CYLINDER_s*>(s);
    EXPECT_NEAR(cylinder->radius, corner_range, 1e-12);
    const vector across = cross(outward_normal(BLE__he_face(H)), outward_normal(BLE__he_face(H2)));
    EXPECT_NEAR(std::fabs(dot(cylinder->axis, across)), 1.0, 1e-9);
    EXPECT_FALSE(reversed) << "a convex blend";
    const auto* here = static_cast<const BLE_vertex_blend*>(DS_find_ephemeral(V, BLE_vertex_blend_ephemeral));
    ASSERT_NE(here, nullptr);
    EXPECT_EQ(here->surface, s);
    VERTEX_s* far = BLE_he_data_forward(BLE__he_record(H))->he->vertex;
    ASSERT_NE(far, V);
    const auto* there = static_cast<const BLE_vertex_blend*>(DS_find_ephemeral(far, BLE_vertex_blend_ephemeral));
    ASSERT_NE(there, nullptr) << "the second vertex shares the surface";
    EXPECT_EQ(there->surface, s);

    node* again = nullptr;
    EXPECT_TRUE(BLE__get_3d_blend(&again, &reversed, H1));
    EXPECT_EQ(again, s);
}

}  // namespace

namespace {

TEST_F(BlendedVertex, BlendsOfDifferentRangesMeetOnAVariableRadiusSurface)
{
    ASSERT_NO_FATAL_FAILURE(blends_of_two_ranges_meeting());
    node* s = nullptr;
    bool reversed = true;
    const bool made = BLE__get_3d_blend(&s, &reversed, H);
    ASSERT_TRUE(made);
    EXPECT_FALSE(reversed) << "convex blends";
    const auto* vb = static_cast<const BLE_vertex_blend*>(DS_find_ephemeral(V, BLE_vertex_blend_ephemeral));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(DS_node_type(s), B_SURFACE_nt) << "a variable-radius surface fitted along the spine";
    ASSERT_NE(vb, nullptr);
    EXPECT_EQ(vb->surface, s);
    EXPECT_NE(vb->tolerance, NULL_DOUBLE) << "the variable-radius tolerance is kept";
}

TEST_F(BlendedVertex, TheVariableRadiusToleranceReadsTheRequestsRanges)
{
    // As above, with a small side range stored in the segment of H (the
    // other blend): the tolerance comes from the requests' ranges, here a
    // thousand RES_linear, not from the stored range.
    ASSERT_NO_FATAL_FAILURE(blends_of_two_ranges_meeting());
    BLE__he_record(H)->last->range = 2e-5;
    node* s = nullptr;
    bool reversed = true;
    ASSERT_TRUE(BLE__get_3d_blend(&s, &reversed, H));
    const auto* vb = static_cast<const BLE_vertex_blend*>(DS_find_ephemeral(V, BLE_vertex_blend_ephemeral));
    ASSERT_NE(vb, nullptr);
    EXPECT_DOUBLE_EQ(vb->tolerance, std::min(1000 * RES_linear(), 0.1 * corner_range));
}

}  // namespace

namespace {

TEST_F(BlendedVertex, ChamfersRunningOnPastTheCornerMeetOnTheChamferSurfaceOfTheOtherTwo)
{
    // Type 17: H's chamfer runs on into H1's; H2's is the other blend, and
    // the four boundary ends after it (of H and H1) lie in one plane.
    HALFEDGE_s* hes[3] = {H, round(1), round(2)};
    for (HALFEDGE_s* h : hes) request(h->edge, BLE_chamfer, corner_range);
    for (HALFEDGE_s* h : hes) {
        ASSERT_NO_FATAL_FAILURE(fbb_ends(h, meeting_point(h), meeting_point(h->other)));
        BLE__he_record(h)->last->blend = BLE__he_face(h)->surface;
    }
    BLE__he_record(H)->last->vxt = 17;
    node* s = nullptr;
    bool reversed = true;
    ASSERT_TRUE(BLE__get_3d_blend(&s, &reversed, H));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(DS_node_type(s), PLANE_nt);
    EXPECT_FALSE(reversed);
    const auto* vb = static_cast<const BLE_vertex_blend*>(DS_find_ephemeral(V, BLE_vertex_blend_ephemeral));
    ASSERT_NE(vb, nullptr);
    EXPECT_EQ(vb->surface, s);
    EXPECT_EQ(vb->tolerance, 0.0) << "a chamfer surface is exact";
}

}  // namespace
