// Isoparameter curves for rendering: lines of constant parameter extracted
// from a cylinder either way round, the isoparameter records of halfedges,
// and surface normals at rendering points.
#include "tests/kernel/geometry/face_loop_fixture.h"

#include "kernel/facet/ren.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

// Extracts curves of constant parameter from a cylinder, and checks the records that describe
// them, those of halfedges on plane faces, and surface normals at the ends of such curves. A
// record keeps its range low end first and tells the running direction in a separate flag, so the
// tests check both together. The fixture restores default options before each test.
constexpr double pi = std::numbers::pi;
constexpr vector O{0, 0, 0}, X{1, 0, 0}, Z{0, 0, 1};

class IsoparameterCurves : public FaceLoops {
protected:
    void SetUp() override
    {
        FaceLoops::SetUp();
        REN_set_options(REN_options{});
    }

    // The radius is 2 and X marks u = 0, so parameters (u, v) give the point (2 cos u, 2 sin u,
    // v).
    static node* cylinder() { return as_node(GDS_create_cylinder(O, Z, 2, '+', DS_temporary, X)); }

    static double distance(vector a, vector b)
    {
        const vector d = a - b;
        return std::sqrt(dot(d, d));
    }
};

TEST_F(IsoparameterCurves, AParallelOfACylinderRunsFromTheFirstValueTowardsTheSecond)
{
    const struct {
        const char* name;
        double a, b;
        bool increasing;
        vector start, end;
    } cases[] = {
        {"a below b", 0, pi / 2, true, {2, 0, 3}, {0, 2, 3}},
        {"a above b", pi / 2, 0, false, {0, 2, 3}, {2, 0, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        node* surface = cylinder();
        REN_isoparameter record{};
        // With false the second parameter is held, here at v = 3, and u runs from a to b. For a =
        // pi / 2 and b = 0 the curve starts at (0, 2, 3), yet the range still reads 0 to pi / 2.
        ren_curve* curve = REN_qcs_extract(&record, surface, false, 3.0, c.a, c.b);
        ASSERT_NE(curve, nullptr);
        EXPECT_EQ(record.iso_kind, REN_iso_extracted);
        EXPECT_FALSE(record.u_or_v);
        EXPECT_EQ(record.increasing, c.increasing);
        EXPECT_EQ(record.value, 3.0);
        EXPECT_EQ(record.range.low, 0.0) << "the range is low end first";
        EXPECT_EQ(record.range.high, pi / 2);
        EXPECT_LT(distance(curve->start.pvec, c.start), 1e-9);
        EXPECT_LT(distance(curve->end.pvec, c.end), 1e-9);
        EXPECT_EQ(curve->transform, nullptr);
        const auto* circle = reinterpret_cast<const CIRCLE_s*>(curve->start.curve);
        ASSERT_EQ(DS_node_type(circle), CIRCLE_nt);
        EXPECT_EQ(circle->sense, c.increasing ? '+' : '-') << "a line run backwards has its sense flipped";
    }
}

TEST_F(IsoparameterCurves, RecordsOfHalfedges)
{
    FACE_s* square = face(plane());
    LOOP_s* loop = polygon_loop(square, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    const REN_isoparameter along_x = REN_halfedge_isoparameter(loop->halfedge);
    EXPECT_EQ(along_x.iso_kind, REN_iso_extracted);
    EXPECT_FALSE(along_x.u_or_v) << "v is constant along the plane's x axis";
    EXPECT_EQ(along_x.value, 0.0);
    EXPECT_TRUE(along_x.increasing);
    // Two steps on, the halfedge runs from (1, 1, 0) to (0, 1, 0): v stays at 1 while u falls from
    // 1 to 0.
    const REN_isoparameter back = REN_halfedge_isoparameter(loop->halfedge->forward->forward);
    EXPECT_EQ(back.iso_kind, REN_iso_extracted);
    EXPECT_FALSE(back.increasing) << "it runs towards decreasing u";

    FACE_s* triangle = face(plane());
    LOOP_s* slanted = polygon_loop(triangle, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    // This side runs from (1, 0, 0) to (0, 1, 0), so both parameters change and the value and
    // range are left null.
    const REN_isoparameter diagonal = REN_halfedge_isoparameter(slanted->halfedge->forward);
    EXPECT_EQ(diagonal.iso_kind, REN_iso_not_isoparameter);
    EXPECT_EQ(diagonal.value, NULL_DOUBLE);
    EXPECT_EQ(diagonal.range.low, NULL_DOUBLE);
    EXPECT_EQ(diagonal.range.high, NULL_DOUBLE);
}

TEST_F(IsoparameterCurves, NormalsAtRenderingPoints)
{
    node* surface = cylinder();
    REN_isoparameter record{};
    ren_curve* curve = REN_qcs_extract(&record, surface, false, 1.0, 0, pi);
    ASSERT_NE(curve, nullptr);
    ren_cvec* start = nullptr;
    ren_cvec* end = nullptr;
    REN_end_cvecs(&start, &end, curve);
    const vector n = REN_normal_at_ren_cvec(start, surface);
    EXPECT_LT(distance(n, X), 1e-9) << "the cylinder's normal points away from its axis";

    // A second cylinder of the same shape, so the curve's end still lies on it. Outward at (-2, 0,
    // 1) would be -X; the flipped sense turns it into X.
    node* other = cylinder();
    reinterpret_cast<CYLINDER_s*>(other)->sense = '-';
    const vector m = REN_normal_at_ren_cvec(end, other);
    EXPECT_LT(distance(m, X), 1e-9) << "at (-2, 0, 1) the reversed cylinder's normal points to the axis";
}

}  // namespace
