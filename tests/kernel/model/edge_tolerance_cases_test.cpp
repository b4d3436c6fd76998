// Tolerant edges in the less common shapes: a slit edge whose two fins lie
// on one surface, a ring edge without vertices, and an edge with three
// fins, which is refused with the model left as it was.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "kernel/maths/gds.h"
#include "tests/kernel/model/merge_cube_fixture.h"
#include "tests/kernel/model/tolerant_edge_checks.h"
#include "tests/kernel/transfer/shapes_fixture.h"

namespace {

using namespace tolerant_edge_checks;

class EdgeToleranceCases : public MergeCube {
protected:
    static constexpr double tolerance = 1e-5;

    // The edge with one fin on each of the two faces, or null.
    static EDGE_s* edge_of_faces(const FACE_s* a, const FACE_s* b)
    {
        for (const LOOP_s* l = a->loop; l != nullptr; l = l->next) {
            HALFEDGE_s* h = l->halfedge;
            do {
                const HALFEDGE_s* o = h->other;
                if (o != nullptr && o->loop != nullptr && o->loop->face == b) return h->edge;
                h = h->forward;
            } while (h != l->halfedge);
        }
        return nullptr;
    }

    // The trimmed curve's ends are where its basis is at its parameters:
    // a reversed copy whose basis was not turned round fails this.
    static void expect_runs_on_its_basis(TRIMMED_CURVE_s* c)
    {
        for (const auto& [t, p] : {std::pair{c->parm_1, c->point_1}, std::pair{c->parm_2, c->point_2}}) {
            cvec at{};
            ASSERT_NE(QCU_cvec_at_parm(&at, nullptr, 0, t, c->basis_curve), 4);
            EXPECT_LE(gap(at.pvec, p), 1e-9);
        }
    }

    // Starts the test over on a new cube (for the rows of a table that
    // change the cube's shape).
    void fresh_cube()
    {
        TearDown();
        SetUp();
    }

    // The face on the plane z = at.
    FACE_s* face_on_plane_z(double at) const
    {
        for (node* n : cube.faces) {
            auto* f = reinterpret_cast<FACE_s*>(n);
            const auto* p = reinterpret_cast<const PLANE_s*>(f->surface);
            if (std::fabs(p->normal.z) > 0.5 && std::fabs(p->pvec.z - at) < side / 4) return f;
        }
        return nullptr;
    }

    static bool reported(const report_capture& capture, const std::string& format)
    {
        for (const captured_report& r : capture.all())
            if (r.format == format) return true;
        return false;
    }
};

// The routines on whose not-available failure setting an edge's tolerance skips.
#define SET_EDGE_TOL_OR_SKIP(result, ...)                                                                   \
    RUN_FAILING_ON_RAISE(([&] { (result) = MOD_set_edge_tol(__VA_ARGS__); }), "CNS_sample_at_parms", "GCH__sp_curve", \
                   "GCH__full_sp_curve")

// A slit edge across the top face: with the new face on the top face's own
// plane both fins lie on one surface, and the second fin takes the first's
// piece turned round; with a copy of the plane each fin gets its own.
TEST_F(EdgeToleranceCases, a_slit_edge_on_one_surface_gives_the_second_fin_the_first_fins_piece_reversed)
{
    for (const bool copied_plane : {false, true}) {
        SCOPED_TRACE(copied_plane ? "two planes" : "one plane on both sides");
        fresh_cube();
        ASSERT_FALSE(HasFatalFailure());
        FACE_s* top = top_face();
        FACE_s* half = split_top_face(copied_plane);
        ASSERT_EQ(half->surface == top->surface, !copied_plane);
        EDGE_s* slit = edge_of_faces(top, half);
        ASSERT_NE(slit, nullptr);
        expect_sound("the split of the top face");
        const counts before = count(body);

        int result = -1;
        SET_EDGE_TOL_OR_SKIP(result, nullptr, slit, tolerance, true, true, true);
        ASSERT_EQ(result, 7);
        EXPECT_EQ(slit->tolerance, tolerance);
        expect_fin_curves(slit, tolerance);
        TRIMMED_CURVE_s* first = fin_curve(slit->halfedge);
        TRIMMED_CURVE_s* second = fin_curve(slit->halfedge->other);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_NE(first->basis_curve, second->basis_curve) << "each fin owns its SP-curve";
        expect_runs_on_its_basis(first);
        expect_runs_on_its_basis(second);
        if (!copied_plane) {
            EXPECT_EQ(gap(first->point_1, second->point_2), 0) << "the same piece, turned round";
            EXPECT_EQ(gap(first->point_2, second->point_1), 0);
        }
        EXPECT_TRUE(count(body) == before) << "one piece per side splits nothing";
        for (VERTEX_s* v : {slit->halfedge->vertex, slit->halfedge->other->vertex})
            EXPECT_GE(v->tolerance, tolerance);
        expect_sound("the slit made tolerant");
    }
}

// The top ring edge of a cylinder (a circle between the top plane and the
// side): both fins get trimmed periodic SP-curves on their own surfaces,
// so the edge stays a ring without a vertex.
TEST_F(EdgeToleranceCases, a_tolerant_circle_ring_edge_gets_periodic_fin_curves_and_no_vertex)
{
    cylinder_nodes cylinder = build_cylinder();
    auto* solid = reinterpret_cast<BODY_s*>(cylinder.body);
    ASSERT_EQ(MOD_attach_to_partition(cylinder.body, partition), 1);
    ASSERT_TRUE(TOP_check_body(solid).empty());
    auto* ring = reinterpret_cast<EDGE_s*>(cylinder.top_edge);
    ASSERT_EQ(ring->halfedge->vertex, nullptr) << "a ring edge has no vertex";

    int result = -1;
    SET_EDGE_TOL_OR_SKIP(result, nullptr, ring, tolerance, true, true, true);
    ASSERT_EQ(result, 7);
    EXPECT_EQ(ring->tolerance, tolerance);
    HALFEDGE_s* fins[2] = {ring->halfedge, ring->halfedge->other};
    TRIMMED_CURVE_s* curves[2] = {fin_curve(fins[0]), fin_curve(fins[1])};
    bool periodic = true;
    for (int k = 0; k < 2; ++k) {
        ASSERT_NE(curves[k], nullptr) << "every fin gets a trimmed curve";
        ASSERT_EQ(DS_node_type(curves[k]->basis_curve), SP_CURVE_nt);
        auto* sp = reinterpret_cast<SP_CURVE_s*>(curves[k]->basis_curve);
        EXPECT_EQ(sp->surface, fins[k]->loop->face->surface);
        periodic = periodic && QCU_sp_curve_is_periodic(sp);
    }
    // A circle gives periodic SP-curves on the plane and on the cylinder:
    // the edge needs no vertex and stays a ring.
    EXPECT_TRUE(periodic) << "both fin curves are periodic SP-curves";
    EXPECT_EQ(ring->halfedge->vertex, nullptr);
    EXPECT_EQ(ring->halfedge->other->vertex, nullptr);
    const std::vector<TOP_fault> faults = TOP_check_body(solid);
    EXPECT_TRUE(faults.empty()) << TOP_describe(faults);
}

// A third fin on a cube edge, alone in a loop of the bottom face: the edge
// is refused (4) with the warning, and nothing of the model changes.
TEST_F(EdgeToleranceCases, an_edge_with_three_fins_is_refused_and_the_model_kept)
{
    EDGE_s* e = edge_between(4, 5);
    HALFEDGE_s* plus = e->halfedge;
    HALFEDGE_s* minus = plus->other;
    FACE_s* bottom = face_on_plane_z(0);
    ASSERT_NE(bottom, nullptr);
    auto* extra = reinterpret_cast<HALFEDGE_s*>(DS_alloc_node(HALFEDGE_nt, 0, DS_permanent, nullptr));
    auto* loop = reinterpret_cast<LOOP_s*>(DS_alloc_node(LOOP_nt, 0, DS_permanent, nullptr));
    extra->edge = e;
    extra->sense = '+';
    extra->vertex = plus->vertex;
    extra->loop = loop;
    extra->forward = extra->backward = extra;
    loop->face = bottom;
    loop->halfedge = extra;
    loop->next = bottom->loop->next;
    bottom->loop->next = loop;
    minus->other = extra;
    extra->other = plus;
    body->body_type = 6;

    const snapshot before = snapshot_of(body);
    report_capture capture;
    LIST_s* new_edges = nullptr;
    int result = -1;
    SET_EDGE_TOL_OR_SKIP(result, &new_edges, e, tolerance, true, true, true);
    EXPECT_EQ(result, 4);
    EXPECT_TRUE(reported(capture, "Attempt to place SP-curves on NMT edge failing.\nEdge is $node"));
    EXPECT_EQ(new_edges, nullptr);
    EXPECT_EQ(e->tolerance, NULL_DOUBLE);
    EXPECT_TRUE(snapshot_of(body) == before) << "tolerances, curves, edges and vertices as before";
    for (const HALFEDGE_s* f : {plus, minus, extra}) EXPECT_EQ(f->curve, nullptr);
}

}  // namespace
