// The pipe tee of shapes_fixture.h written without the chart of its
// intersection edge (its "H" limit hvec carrying both cylinders'
// parameters): the receive marches the chart, closed from the limit back to
// it and on both cylinders.
#include "receive_driver_fixture.h"

#include "shapes_fixture.h"

#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"

#include <cmath>

namespace {

INTERSECTION_s* intersection_of(node* part)
{
    // Edges may have no curve, so that is tested before the type is asked for. The first match is
    // returned, or null if no edge lies on an intersection.
    for (EDGE_s* e = reinterpret_cast<BODY_s*>(part)->edge; e != nullptr; e = e->next)
        if (e->curve != nullptr && DS_node_type(e->curve) == INTERSECTION_nt)
            return reinterpret_cast<INTERSECTION_s*>(e->curve);
    return nullptr;
}

// Distance from the x axis less the radius, so zero on the main pipe; the branch below runs along
// z in the same way.
double off_main(vector p) { return std::fabs(std::hypot(p.y, p.z) - pipe_tee_main_radius); }
double off_branch(vector p) { return std::fabs(std::hypot(p.x, p.y) - pipe_tee_branch_radius); }

class TeeWithoutChart : public receive_test::ReceiveDriver {};

TEST_F(TeeWithoutChart, ReceivesWithAClosedChartMarchedOnBothCylinders)
{
    node* tee = build_pipe_tee();
    INTERSECTION_s* built = intersection_of(tee);
    ASSERT_NE(built, nullptr);
    CHART_s* chart = built->chart;
    // Detached before it is freed, so the transmit does not follow a dangling pointer.
    built->chart = nullptr;
    DS_free(chart);
    // A reference, so the parameters set below go into the limit stored in the node and from there
    // into the file.
    hvec& limit = GDS_hvecs(built->start->hvec)[0];
    for (int k = 0; k < 2; ++k) {
        svec on{};
        // NULL_DOUBLE marks u and v as not yet known; the next call works them out from the point.
        QCU_set_svec(&on, built->surface[k], limit.pvec, NULL_DOUBLE, NULL_DOUBLE);
        ASSERT_EQ(QSU_parameterise_svec(&on), 0);
        limit.u[k] = on.u;
        limit.v[k] = on.v;
    }
    ASSERT_EQ(DS_transmit_parts(1, &tee, "tee_without_chart", DS_xmt_format_text, false, 0, false), 0);

    std::vector<node*> received;
    ASSERT_EQ(receive("tee_without_chart.xmt_txt", DS_xmt_format_text, &received), 0);
    ASSERT_EQ(received.size(), 1u);
    INTERSECTION_s* curve = intersection_of(received[0]);
    ASSERT_NE(curve, nullptr);
    ASSERT_NE(curve->chart, nullptr) << "the receive charts it";
    EXPECT_EQ(DS_node_permanence(curve->chart), DS_permanent);
    EXPECT_EQ(curve->start->type, 'H');
    // Start and end are one limit node, which is how the closed curve is held.
    EXPECT_EQ(curve->end, curve->start);
    const int n = QCU_chart_count(curve->chart);
    // Keeps the loop at the end from passing on a chart of hardly any points.
    ASSERT_GE(n, 17);
    const hvec* h = GDS_hvecs(curve->chart->hvec);
    const vector start = GDS_hvecs(curve->start->hvec)[0].pvec;
    const auto gap = [](vector a, vector b) { return std::sqrt(dot(a - b, a - b)); };
    EXPECT_LT(gap(h[0].pvec, start), RES_linear()) << "from the limit";
    // The closing point is stored again: entry 0 and entry n - 1 both lie at the limit.
    EXPECT_LT(gap(h[n - 1].pvec, start), RES_linear()) << "back to it";
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        EXPECT_LT(off_main(h[i].pvec), RES_linear());
        EXPECT_LT(off_branch(h[i].pvec), RES_linear());
    }
}

}  // namespace
