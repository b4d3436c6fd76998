// The plane of a composite parametric curve (CPC) and of a PARACURVE, one
// segment of one, from the dimension of the control points they cover: a
// PARACURVE answers for its own segment only, so a straight segment of a
// twisted composite is a line while the composite is not planar.
#include "kernel/construct/cns.h"
#include "kernel/facet/ren.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/geometry/geometry_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class PlaneOfComposite : public GeometryEnquiry {
protected:
    static node* N(void* p) { return static_cast<node*>(p); }

    // A CPC of cubic Bezier segments, each four points of three values.
    static CPC_s* composite(const std::vector<std::vector<double>>& segments)
    {
        std::vector<node*> nodes;
        for (const auto& s : segments) nodes.push_back(N(GDS_create_basic_segment(3, 4, s.data(), DS_temporary)));
        BEZIER_CURVE_s* bezier =
            GDS_create_bezier_curve(3, static_cast<int>(nodes.size()), 4, nodes.data(), 'U', DS_temporary);
        return GDS_create_cpc(bezier, nullptr, DS_temporary);
    }
};

TEST_F(PlaneOfComposite, TableOfCompositesAndTheirSegments)
{
    // Segments join end to start; "flat" lies in z = 1, "straight" along
    // (1, 1, 0), "twisted" leaves every plane.
    const std::vector<double> flat{0, 0, 1, 1, 2, 1, 2, -1, 1, 3, 0, 1};
    const std::vector<double> flat_on{3, 0, 1, 4, 1, 1, 5, 3, 1, 6, 0, 1};
    const std::vector<double> straight{3, 0, 1, 4, 1, 1, 5, 2, 1, 6, 3, 1};
    const std::vector<double> twisted{0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 1};
    struct plane_case {
        const char* name;
        std::vector<std::vector<double>> segments;
        int segment;  // -1: the whole composite
        int result;
        vector direction;  // the line's direction or the plane's normal, up to sign for a normal
    };
    const double h = std::sqrt(0.5);
    const std::vector<plane_case> cases = {
        {"planar composite", {flat, flat_on}, -1, 1, {0, 0, 1}},
        {"planar segment", {flat, flat_on}, 1, 1, {0, 0, 1}},
        {"straight segment of a planar composite", {flat, straight}, 1, 0, {h, h, 0}},
        {"straight segment of a twisted composite", {twisted, straight}, 1, 0, {h, h, 0}},
        {"twisted composite", {twisted, straight}, -1, 2, {}},
        {"twisted segment", {twisted, straight}, 0, 2, {}},
    };
    for (const plane_case& c : cases) {
        SCOPED_TRACE(c.name);
        CPC_s* cpc = composite(c.segments);
        node* curve = c.segment < 0 ? N(cpc) : N(GDS_create_paracurve(cpc, static_cast<short>(c.segment), DS_temporary));
        const vector first{c.segments[0][0], c.segments[0][1], c.segments[0][2]};
        const cvec ends[2] = {{curve, first, 0}, {curve, first, 1}};
        const bounded_curve piece = CNS_bcurve_of_cvecs(&ends[0], &ends[1]);
        vector point{}, direction{};
        ASSERT_EQ(REN_plane_of_curve(&point, &direction, curve, &piece), c.result);
        if (c.result == 2) {
            EXPECT_TRUE(vector_is_null(point));
            EXPECT_TRUE(vector_is_null(direction));
            continue;
        }
        EXPECT_EQ(point, first) << "a point of the curve";
        if (c.result == 0) {
            EXPECT_NEAR(length(direction - c.direction), 0.0, 1e-12) << "along the curve";
        } else {
            EXPECT_NEAR(std::fabs(dot(direction, c.direction)), 1.0, 1e-12);
        }
    }
}

}  // namespace
