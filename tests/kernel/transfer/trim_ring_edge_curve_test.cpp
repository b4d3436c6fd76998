// Trimming the curve of a tolerant ring edge: a ring edge has no vertices,
// so its piece is the whole curve; a periodic curve whose whole extent
// cannot be bounded gives no trimmed curve (result 1) rather than one
// between parameters that were never found.
#include "receive_driver_fixture.h"

#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/transfer/cube_fixture.h"

namespace {

using receive_test::ReceiveDriver;

class TrimRingEdgeCurve : public ReceiveDriver {};

TEST_F(TrimRingEdgeCurve, APeriodicCurveThatCannotBeBoundedGivesNoTrimmedCurve)
{
    cube_nodes cube = build_cube(false);
    auto* edge = reinterpret_cast<EDGE_s*>(cube.edges[0]);
    // The edge as a ring edge: its fins name no vertex.
    edge->halfedge->vertex = nullptr;
    edge->halfedge->other->vertex = nullptr;
    edge->tolerance = 1e-5;
    CIRCLE_s* circle = GDS_create_circle({0, 0, 0}, {0, 0, 1}, 0.005, DS_permanent, {1, 0, 0});
    struct trim_ring_case {
        const char* name;
        node* curve;
        int result;
    } cases[] = {
        {"a circle is bounded by its start point", reinterpret_cast<node*>(circle), 0},
        // An offset curve of a circle is periodic, and the bounding of a
        // whole curve has no case for it.
        {"an offset of a circle", reinterpret_cast<node*>(GDS_create_offset_curve(nullptr, reinterpret_cast<node*>(circle), 0.001, DS_permanent)), 1},
    };
    for (const trim_ring_case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.curve, nullptr);
        ASSERT_EQ(QCU_classify_curve(c.curve), 0) << "the curve is periodic";
        TRIMMED_CURVE_s* out = nullptr;
        EXPECT_EQ(MOD__trim_tolerant_edge_curve(&out, c.curve, edge, false, NULL_DOUBLE, NULL_DOUBLE), c.result);
        EXPECT_EQ(out != nullptr, c.result == 0);
        if (out != nullptr) {
            EXPECT_NE(out->parm_1, NULL_DOUBLE);
            EXPECT_NE(out->parm_2, NULL_DOUBLE);
        }
    }
}

}  // namespace
