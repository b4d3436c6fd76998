// Tolerances at blend ends on the imported cube: segment end tolerances,
// end-point tolerances that never fall below the vertex's, and the
// tolerances round a vertex limited by the rows of points given, with a
// caller's buffer shorter than the rows.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "tests/kernel/blend/blend_fixture.h"

#include <vector>

namespace {

class EndTolerances : public BlendCube {
protected:
    // Rows of three points along x for each spacing given.
    static std::vector<vector> rows_spaced(const std::vector<double>& spacings)
    {
        std::vector<vector> rows;
        for (double s : spacings)
            for (int i = 0; i < 3; ++i) rows.push_back({i * s, 0, 0});
        return rows;
    }
};

TEST_F(EndTolerances, SegmentEndsTakeTheSegmentToleranceWithoutHalfedges)
{
    BLE_segment* seg = BLE_create_segment(BLE_convex, nullptr, nullptr);
    seg->tolerance = 2e-6;
    double ts = NULL_DOUBLE, te = NULL_DOUBLE;
    BLE_end_tolerances(&ts, &te, nullptr, seg, nullptr, nullptr);
    EXPECT_EQ(ts, 2e-6);
    EXPECT_EQ(te, 2e-6);
    ts = te = NULL_DOUBLE;
    BLE_end_tolerances(&ts, &te, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(ts, 0.0);
    EXPECT_EQ(te, 0.0);
    HALFEDGE_s* exact = edges[0]->halfedge;
    ts = te = 5e-6;
    BLE_end_tolerances(&ts, &te, nullptr, seg, exact, nullptr);
    EXPECT_EQ(ts, 2e-6) << "an exact edge counts 0.0, raised to the segment's";
    EXPECT_EQ(te, 5e-6);
}

TEST_F(EndTolerances, EndPointTolerancesNeverFallBelowTheVertexTolerance)
{
    auto* record = static_cast<BLE_vertex_blend*>(DS_alloc(sizeof(BLE_vertex_blend), 2, nullptr));
    record->tolerance = 1e-4;
    DS_attach_ephemeral(vertices[0], record, BLE_vertex_blend_ephemeral);
    struct tolerance_case {
        const char* name;
        double a, b;
        double t1, t2;
    };
    const tolerance_case cases[] = {
        {"smaller values given", 1e-6, 2e-6, 1e-4, 1e-4},
        {"larger values given", 1e-3, 2e-3, 1e-3, 2e-3},
        {"none given", NULL_DOUBLE, NULL_DOUBLE, 1e-4, 1e-4},
    };
    for (const tolerance_case& c : cases) {
        SCOPED_TRACE(c.name);
        double t0 = -1, t1 = -1, t2 = -1;
        BLE_end_point_tolerances(&t0, &t1, &t2, reinterpret_cast<node*>(vertices[0]), nullptr, nullptr, nullptr, c.a,
                                 c.b);
        EXPECT_EQ(t0, 1e-4);
        EXPECT_EQ(t1, c.t1);
        EXPECT_EQ(t2, c.t2);
    }
}

TEST_F(EndTolerances, VertexTolerancesAreLimitedByTheRowsRoundTheVertex)
{
    HALFEDGE_s* h = vertices[0]->halfedge;
    ASSERT_EQ(BLE_n_edges_at_he_vertex(h), 3);
    // No request round the corner: the default is 1000 x RES_linear.
    const std::vector<vector> rows = rows_spaced({8e-6, 1.6e-5, 1.6e-3});
    double with_room[3] = {}, short_buffer[3] = {};
    BLE_vertex_edge_tolerances(with_room, h, 3, 3, rows.data(), 3);
    BLE_vertex_edge_tolerances(short_buffer, h, 3, 1, rows.data(), 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(short_buffer[k], with_room[k]) << "a buffer of length 1 holds every row";
        EXPECT_DOUBLE_EQ(with_room[k], 1e-6) << "every halfedge has the first row as itself or a neighbour";
    }
    double no_rows[3] = {};
    BLE_vertex_edge_tolerances(no_rows, h, 3, 0, nullptr, 0);
    for (double t : no_rows) EXPECT_DOUBLE_EQ(t, 1000 * RES_linear()) << "rows missing limit nothing";
}

TEST_F(EndTolerances, AOneEdgeVertexUsesItsOwnRowOnly)
{
    HALFEDGE_s* in_face = faces[0]->loop->halfedge;
    VERTEX_s* tip = EUL_make_edge_vertex(in_face);
    HALFEDGE_s* h = tip->halfedge;
    ASSERT_EQ(BLE_n_edges_at_he_vertex(h), 1);
    const std::vector<vector> rows = rows_spaced({1.6e-5});
    double out[1] = {};
    BLE_vertex_edge_tolerances(out, h, 3, 1, rows.data(), 1);
    EXPECT_DOUBLE_EQ(out[0], 2e-6);
}

TEST_F(EndTolerances, EveryEdgeRequestRoundTheVertexSetsTheDefault)
{
    // A request that is not drawn still limits the default: its tolerance
    // when it counts, else a tenth of its smallest range. Each case takes a
    // corner none of whose edges an earlier case wrote on.
    struct request_case {
        const char* name;
        double range, tolerance;
        double expected;
    };
    const request_case cases[] = {
        {"undrawn range", 2e-5, 0.0, 2e-6},
        {"undrawn tolerance", 1e-3, 3e-6, 3e-6},
    };
    std::vector<EDGE_s*> written;
    const auto untouched = [&](VERTEX_s* v) {
        HALFEDGE_s* h = v->halfedge;
        for (int k = 0; k < 3; ++k, h = BLE_next_he(h)->other)
            for (EDGE_s* e : written)
                if (h->edge == e) return false;
        return true;
    };
    for (const request_case& c : cases) {
        SCOPED_TRACE(c.name);
        VERTEX_s* corner = nullptr;
        for (VERTEX_s* v : vertices)
            if (corner == nullptr && untouched(v)) corner = v;
        ASSERT_NE(corner, nullptr);
        HALFEDGE_s* h = corner->halfedge;
        const double reals[8] = {c.range, c.range, c.range, c.range, c.tolerance, 0, 1, 1};
        const int integers[5] = {BLE_exact_rb, 0, 1, 0, 0};
        ASSERT_NO_FATAL_FAILURE(write_blend_fields(h->edge, reals, integers));
        written.push_back(h->edge);
        double out[3] = {};
        BLE_vertex_edge_tolerances(out, h, 3, 0, nullptr, 0);
        for (double t : out) EXPECT_DOUBLE_EQ(t, c.expected);
    }
}

}  // namespace
