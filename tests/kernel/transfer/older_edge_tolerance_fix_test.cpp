// The tolerance fix of older files on a cube whose top face carries a
// tolerance and whose edges and vertices carry none: an edge lifted off the
// top face's plane (with its two vertices) by more than the default
// tolerances but within the face's gets the face's tolerance; edges on the
// untouched faces keep none.
#include "receive_driver_fixture.h"

#include "cube_fixture.h"

#include "kernel/maths/gds.h"
#include "kernel/model/top.h"
#include "kernel/transfer/mod.h"

#include <string>
#include <vector>

namespace {

using receive_test::ReceiveDriver;

constexpr double side = 0.01;

class OlderToleranceFix : public ReceiveDriver {};

TEST_F(OlderToleranceFix, AnEdgeOffItsTolerantFaceGetsTheFaceTolerance)
{
    cube_nodes cube = build_cube(false);
    auto* body = reinterpret_cast<BODY_s*>(cube.body);
    auto* top = reinterpret_cast<FACE_s*>(cube.faces[1]);
    top->tolerance = 1e-4;
    // An edge of the top face: both its vertices at z = side.
    EDGE_s* lifted = nullptr;
    for (EDGE_s* e = body->edge; e != nullptr && lifted == nullptr; e = e->next) {
        VERTEX_s* a = e->halfedge->vertex;
        VERTEX_s* b = e->halfedge->other->vertex;
        if (a->point->pvec.z == side && b->point->pvec.z == side && DS_node_type(e->curve) == LINE_nt) lifted = e;
    }
    ASSERT_NE(lifted, nullptr);
    const double lift = 1e-6;
    reinterpret_cast<LINE_s*>(lifted->curve)->pvec.z += lift;
    lifted->halfedge->vertex->point->pvec.z += lift;
    lifted->halfedge->other->vertex->point->pvec.z += lift;
    ASSERT_EQ(MOD_attach_to_partition(cube.body, partition), 1);

    ERR_record stopped{};
    const int code = ERR_protect(
        [&] {
            MOD__rcv_fix_tolerances(body);
            return -1;
        },
        [&](const ERR_record& r) {
            stopped = r;
            return r.code;
        });
    ASSERT_EQ(code, -1) << stopped.routine;
    EXPECT_EQ(lifted->tolerance, 1e-4);
    // Its fins carry curves of their own, on their faces, and its vertices
    // reach as far as the edge.
    for (HALFEDGE_s* fin : {lifted->halfedge, lifted->halfedge->other}) {
        ASSERT_NE(fin->curve, nullptr);
        EXPECT_NE(fin->curve, lifted->curve);
    }
    for (VERTEX_s* v : {lifted->halfedge->vertex, lifted->halfedge->other->vertex}) {
        ASSERT_NE(v->tolerance, NULL_DOUBLE);
        EXPECT_GE(v->tolerance, 1e-4);
    }
    const std::vector<TOP_fault> faults = TOP_check_body(body);
    EXPECT_TRUE(faults.empty()) << (faults.empty() ? "" : faults.front().what);
    for (EDGE_s* e = body->edge; e != nullptr; e = e->next) {
        const bool below_top = e->halfedge->vertex->point->pvec.z < side && e->halfedge->other->vertex->point->pvec.z < side;
        if (below_top) {
            EXPECT_EQ(e->tolerance, NULL_DOUBLE);
        }
    }
}

}  // namespace
