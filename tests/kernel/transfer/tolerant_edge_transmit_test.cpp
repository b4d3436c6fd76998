// An edge made tolerant by the model keeps its own curve through a write:
// the curve stays out of the file (the fins' curves carry the edge there)
// and is back on the edge afterwards, and the file reads back with the edge
// tolerant on its fin curves.
#include "receive_driver_fixture.h"

#include "kernel/transfer/ds.h"
#include "tests/kernel/transfer/cube_fixture.h"

#include <vector>

namespace {

using receive_test::ReceiveDriver;

class TolerantEdgeTransmit : public ReceiveDriver {};

TEST_F(TolerantEdgeTransmit, TheEdgeCurveComesBackAfterTheWriteAndTheFileReadsBack)
{
    for (const int format : {DS_xmt_format_text, DS_xmt_format_binary}) {
        SCOPED_TRACE(format);
        cube_nodes cube = build_cube(true);
        auto* edge = reinterpret_cast<EDGE_s*>(cube.edges[5]);
        int made = -1;
        ERR_protect([&] { made = MOD_set_edge_tol(nullptr, edge, 1e-5, true, true, false); }, [](const ERR_record&) {});
        ASSERT_EQ(made, 7);
        node* curve = edge->curve;
        ASSERT_NE(curve, nullptr) << "the edge keeps its curve beside its fins' curves";
        ASSERT_NE(edge->halfedge->curve, nullptr);

        ASSERT_EQ(DS_transmit_parts(1, &cube.body, "kept", format, false, 0, false), 0);
        EXPECT_EQ(edge->curve, curve) << "the edge has its own curve again";
        EXPECT_EQ(edge->tolerance, 1e-5);

        std::vector<node*> parts;
        ASSERT_EQ(receive(format == DS_xmt_format_text ? "kept.xmt_txt" : "kept.xmt_bin", format, &parts), 0);
        ASSERT_EQ(parts.size(), 1u);
        int tolerant = 0;
        for (EDGE_s* e = reinterpret_cast<BODY_s*>(parts[0])->edge; e != nullptr; e = e->next)
            if (e->tolerance != NULL_DOUBLE) {
                ++tolerant;
                EXPECT_EQ(e->tolerance, 1e-5);
                ASSERT_NE(e->halfedge, nullptr);
                EXPECT_NE(e->halfedge->curve, nullptr) << "the fins' curves carry the edge";
            }
        EXPECT_EQ(tolerant, 1);
    }
}

}  // namespace
