// A part with an intersection edge: the cylinder of shapes_fixture.h with
// its top ring edge on the intersection of the top plane and the cylinder
// (a closed chart behind an 'H' limit, its hvecs carrying points and
// tangents only). The receive fills in both surfaces' parameters of every
// hvec, and a second round through the writer gives the same chart.
#include "receive_driver_fixture.h"

#include "shapes_fixture.h"

#include "kernel/maths/gds.h"
#include "kernel/solve/rel.h"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

using receive_test::ReceiveDriver;

template <class T>
node* N(T* p)
{
    return reinterpret_cast<node*>(p);
}

constexpr int chart_hvecs = 25;  // the last repeats the first

// The built cylinder with its top edge's circle replaced by the
// intersection of the top plane (first) and the cylinder (second).
node* cylinder_with_intersection_edge()
{
    const cylinder_nodes c = build_cylinder();
    auto* edge = reinterpret_cast<EDGE_s*>(c.top_edge);
    auto* circle = reinterpret_cast<CIRCLE_s*>(edge->curve);
    node* top_plane = reinterpret_cast<FACE_s*>(c.top)->surface;
    node* side = reinterpret_cast<FACE_s*>(c.side)->surface;
    std::vector<hvec> h(chart_hvecs);
    for (int k = 0; k < chart_hvecs; ++k) {
        const double a = 2 * std::numbers::pi * (k % (chart_hvecs - 1)) / (chart_hvecs - 1);
        h[k].pvec = {cylinder_radius * std::cos(a), cylinder_radius * std::sin(a), cylinder_height};
        h[k].u[0] = h[k].u[1] = h[k].v[0] = h[k].v[1] = NULL_DOUBLE;
        h[k].tangent = {-std::sin(a), std::cos(a), 0};
        h[k].t = NULL_DOUBLE;
    }
    INTERSECTION_s* curve = GDS_create_intersection(top_plane, side, 'H', &h[0], '_', nullptr, DS_permanent);
    const double errors[2] = {0, 0};
    curve->chart = GDS_create_chart(chart_hvecs, 1e-6, 0.3, errors, 0.0, NULL_DOUBLE, DS_permanent);
    for (int k = 0; k < chart_hvecs; ++k) GDS_hvecs(curve->chart->hvec)[k] = h[k];
    curve->node_id = circle->node_id;
    curve->owner = N(edge);
    curve->sense = '+';
    curve->previous = circle->previous;
    curve->next = circle->next;
    reinterpret_cast<CIRCLE_s*>(circle->previous)->next = N(curve);
    edge->curve = N(curve);
    DS_free(circle);
    return c.body;
}

INTERSECTION_s* intersection_of(node* part)
{
    for (EDGE_s* e = reinterpret_cast<BODY_s*>(part)->edge; e != nullptr; e = e->next)
        if (e->curve != nullptr && DS_node_type(e->curve) == INTERSECTION_nt)
            return reinterpret_cast<INTERSECTION_s*>(e->curve);
    return nullptr;
}

class IntersectionReceive : public ReceiveDriver {
protected:
    // Writes the part under `key` and receives it back: the received part.
    node* round_trip(node* part, const std::string& key)
    {
        EXPECT_EQ(DS_transmit_parts(1, &part, key.c_str(), DS_xmt_format_text, false, 0, false), 0);
        std::vector<node*> parts;
        EXPECT_EQ(receive(key + ".xmt_txt", DS_xmt_format_text, &parts), 0);
        return parts.size() == 1 ? parts[0] : nullptr;
    }
};

TEST_F(IntersectionReceive, EveryChartHvecGetsBothSurfacesParametersAndASecondRoundKeepsThem)
{
    node* first = round_trip(cylinder_with_intersection_edge(), "intersection_edge");
    ASSERT_NE(first, nullptr);
    INTERSECTION_s* curve = intersection_of(first);
    ASSERT_NE(curve, nullptr);
    ASSERT_NE(curve->chart, nullptr);
    ASSERT_EQ(curve->chart->chart_count, chart_hvecs);
    const hvec* h = GDS_hvecs(curve->chart->hvec);
    for (int k = 0; k < chart_hvecs; ++k) {
        SCOPED_TRACE("hvec " + std::to_string(k));
        const double a = 2 * std::numbers::pi * (k % (chart_hvecs - 1)) / (chart_hvecs - 1);
        // The top plane's parameters are x and y; the cylinder's the angle
        // and the height.
        EXPECT_NEAR(h[k].u[0], cylinder_radius * std::cos(a), 1e-15);
        EXPECT_NEAR(h[k].v[0], cylinder_radius * std::sin(a), 1e-15);
        EXPECT_NEAR(h[k].u[1], a, 1e-12);
        EXPECT_NEAR(h[k].v[1], cylinder_height, 1e-15);
        EXPECT_FALSE(vector_is_null(h[k].tangent));
    }
    EXPECT_EQ(GDS_hvecs(curve->start->hvec)[0].u[1], h[0].u[1]) << "the 'H' limit holds hvec 0";

    node* second = round_trip(first, "intersection_edge_again");
    ASSERT_NE(second, nullptr);
    INTERSECTION_s* again = intersection_of(second);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->chart->chart_count, chart_hvecs);
    const hvec* g = GDS_hvecs(again->chart->hvec);
    for (int k = 0; k < chart_hvecs; ++k) {
        SCOPED_TRACE("hvec " + std::to_string(k));
        const double* a = &h[k].pvec.x;
        const double* b = &g[k].pvec.x;
        for (int i = 0; i < 10; ++i) EXPECT_NEAR(a[i], b[i], 1e-15) << "double " << i;
    }
}

TEST_F(IntersectionReceive, PointsOffTheReceivedEdgeRelaxOntoIt)
{
    node* part = round_trip(cylinder_with_intersection_edge(), "intersection_edge_relax");
    ASSERT_NE(part, nullptr);
    INTERSECTION_s* curve = intersection_of(part);
    ASSERT_NE(curve, nullptr);
    // 0.1 mm off the edge: outwards, inwards, above and below, all round.
    const double off = 1e-4;
    const double moves[4][2] = {{off, 0}, {-off, 0}, {0, off}, {0, -off}};
    for (int k = 0; k < 16; ++k) {
        const double a = 2 * std::numbers::pi * (k + 0.3) / 16;
        const double* m = moves[k % 4];
        const vector p{(cylinder_radius + m[0]) * std::cos(a), (cylinder_radius + m[0]) * std::sin(a),
                       cylinder_height + m[1]};
        SCOPED_TRACE("target " + std::to_string(k));
        REL_cu_est_s estimate{};
        REL_est_parm_on_curve(&estimate, N(curve), p);
        cvec out{};
        int code = -1;
        ASSERT_TRUE(REL_to_curve(&out, &code, REL_orthogonal, &estimate, 0));
        EXPECT_EQ(code, REL_cu_converged_normally);
        const vector foot{cylinder_radius * std::cos(a), cylinder_radius * std::sin(a), cylinder_height};
        EXPECT_LE(std::sqrt(dot(out.pvec - foot, out.pvec - foot)), RES_linear());
    }
}

}  // namespace
