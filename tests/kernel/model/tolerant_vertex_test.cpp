// Tolerant vertices on a geometric cube: the tolerance a vertex or an edge
// needs, setting and clearing a vertex tolerance (which trims and untrims
// the curves of its edges), the refusals that change nothing, and the
// too-short test of an edge.
#include "tests/kernel/model/tolerant_cube_fixture.h"

#include <algorithm>

#include "kernel/data/gds_copy.h"
#include "kernel/data/lis.h"
#include "kernel/maths/gds.h"

namespace {

using VertexTolerance = TolerantCube;

// What a refusal must leave alone: every tolerance and the curve of every
// edge (node and type).
struct state {
    std::vector<double> tolerances;
    std::vector<node*> curves;
    bool operator==(const state&) const = default;
};

state state_of(const BODY_s* body)
{
    state s;
    for (const VERTEX_s* v = body->vertex; v != nullptr; v = v->next) s.tolerances.push_back(v->tolerance);
    for (const EDGE_s* e = body->edge; e != nullptr; e = e->next) {
        s.tolerances.push_back(e->tolerance);
        s.curves.push_back(e->curve);
    }
    return s;
}

TEST_F(VertexTolerance, the_tolerance_a_vertex_or_an_edge_needs)
{
    double t = 0;
    EXPECT_EQ(MOD_vertex_tol_needed(&t, vertex(0)), 7);
    EXPECT_NEAR(t, 1e-7, 1e-15) << "an exact corner needs the floor of 10 x RES_linear";

    // The corner moved 1e-6 along the outward normal of the bottom face
    // (z = 0): 1e-6 from that face and from the ends of two edge lines.
    vertex(0)->point->pvec = {0, 0, -1e-6};
    EXPECT_EQ(MOD_vertex_tol_needed(&t, vertex(0)), 7);
    EXPECT_NEAR(t, 1.1e-6, 1e-12) << "a measured distance is multiplied by 1.1";

    // An edge tolerance at the vertex raises it.
    edge_between(0, 1)->tolerance = 5e-6;
    EXPECT_EQ(MOD_vertex_tol_needed(&t, vertex(0)), 7);
    EXPECT_NEAR(t, 5e-6, 1e-15);
    edge_between(0, 1)->tolerance = NULL_DOUBLE;

    // A neighbour whose ball is within reach gives 6.
    vertex(1)->tolerance = side;
    EXPECT_EQ(MOD_vertex_tol_needed(&t, vertex(0)), 6);
    vertex(1)->tolerance = NULL_DOUBLE;
    vertex(0)->point->pvec = corner(0);

    EXPECT_EQ(MOD_edge_tol_needed(&t, edge_between(0, 1)), 7);
    EXPECT_NEAR(t, 1e-7, 1e-15) << "an exact edge needs the floor of 10 x RES_linear";
    // The line of the edge along x at y = z = 0 moved 1e-6 below the
    // bottom face: still in the plane of the face y = 0.
    auto* line = reinterpret_cast<LINE_s*>(edge_between(0, 1)->curve);
    line->pvec.z = -1e-6;
    EXPECT_EQ(MOD_edge_tol_needed(&t, edge_between(0, 1)), 7);
    EXPECT_NEAR(t, 3e-6, 1e-12) << "a measured distance is multiplied by 3";
}

TEST_F(VertexTolerance, setting_a_tolerance_trims_the_edges_at_the_vertex)
{
    // The corner's point 5e-6 off the corner of its edge lines.
    vertex(0)->point->pvec = {-3e-6, 4e-6, 0};
    ASSERT_EQ(MOD_set_vertex_tol(vertex(0), 1e-5), 7);
    EXPECT_EQ(vertex(0)->tolerance, 1e-5);
    const std::vector<EDGE_s*> at = edges_at(0);
    for (node* n : cube.edges) {
        auto* e = reinterpret_cast<EDGE_s*>(n);
        const bool trimmed = std::find(at.begin(), at.end(), e) != at.end();
        ASSERT_EQ(curve_type(e), trimmed ? TRIMMED_CURVE_nt : LINE_nt);
        if (!trimmed) continue;
        auto* t = reinterpret_cast<TRIMMED_CURVE_s*>(e->curve);
        EXPECT_EQ(DS_node_type(t->basis_curve), LINE_nt);
        // The edge runs away from vertex 0: its start is at the corner.
        vector start{}, end{};
        QCU_trimmed_curve_start(&start, t);
        QCU_trimmed_curve_end(&end, t);
        EXPECT_LE(distance(start, vertex(0)->point->pvec), 1e-5);
        EXPECT_LE(distance(end, e->halfedge->vertex->point->pvec), 1e-12) << "the exact end stays where it was";
    }
    EXPECT_TRUE(TOP_check_body(body).empty()) << TOP_describe(TOP_check_body(body));

    // A larger tolerance leaves trimmed curves of line bases alone.
    const node* before = edge_between(0, 1)->curve;
    ASSERT_EQ(MOD_set_vertex_tol(vertex(0), 2e-5), 7);
    EXPECT_EQ(edge_between(0, 1)->curve, before);
}

TEST_F(VertexTolerance, refusals_change_nothing)
{
    EDGE_s* tolerant = edge_between(0, 1);
    tolerant->tolerance = 1e-5;
    ASSERT_EQ(MOD_set_vertex_tol(vertex(0), 3e-5), 7);
    const state before = state_of(body);

    struct refusal {
        const char* name;
        double tolerance;
    };
    for (const refusal r : {refusal{"below the tolerance of an edge at the vertex", 1e-6},
                            refusal{"clearing while an edge at the vertex is tolerant", NULL_DOUBLE}}) {
        EXPECT_EQ(MOD_set_vertex_tol(vertex(0), r.tolerance), 2) << r.name;
        EXPECT_TRUE(state_of(body) == before) << r.name;
    }
    EXPECT_EQ(MOD_set_vertex_tol(vertex(0), 1e-5), 7) << "equal to the edge tolerance is allowed";
}

TEST_F(VertexTolerance, clearing_untrims_an_edge_only_when_its_other_end_is_exact)
{
    ASSERT_EQ(MOD_set_vertex_tol(vertex(0), 1e-5), 7);
    ASSERT_EQ(MOD_set_vertex_tol(vertex(1), 1e-5), 7);
    ASSERT_EQ(MOD_set_vertex_tol(vertex(0), NULL_DOUBLE), 7);
    EXPECT_EQ(vertex(0)->tolerance, NULL_DOUBLE);

    struct expectation {
        int a, b, type;
    };
    for (const expectation x : {expectation{0, 1, TRIMMED_CURVE_nt}, expectation{0, 2, LINE_nt},
                                expectation{0, 4, LINE_nt}, expectation{1, 3, TRIMMED_CURVE_nt}}) {
        EXPECT_EQ(curve_type(edge_between(x.a, x.b)), x.type) << "edge " << x.a << "-" << x.b;
    }
    // The line is back on the edge it came from, owned by it.
    auto* line = reinterpret_cast<LINE_s*>(edge_between(0, 2)->curve);
    EXPECT_EQ(line->owner, reinterpret_cast<node*>(edge_between(0, 2)));
    EXPECT_TRUE(TOP_check_body(body).empty()) << TOP_describe(TOP_check_body(body));

    ASSERT_EQ(MOD_set_vertex_tol(vertex(1), NULL_DOUBLE), 7);
    EXPECT_EQ(curve_type(edge_between(0, 1)), LINE_nt) << "both ends exact again";
    EXPECT_EQ(body->curve, nullptr) << "no curve is left over on the body's construction chain";
}

// A trimmed edge curve that other geometry uses (here a swept surface made
// of it) cannot be deleted, so clearing the vertex tolerance leaves the edge
// its trimmed curve; the edge beside it, whose trimmed curve nothing else
// uses, gets its line back.
TEST_F(VertexTolerance, clearing_keeps_a_trimmed_curve_that_other_geometry_uses)
{
    ASSERT_EQ(MOD_set_vertex_tol(vertex(0), 1e-5), 7);
    EDGE_s* used = edge_between(0, 2);
    EDGE_s* unused = edge_between(0, 4);
    ASSERT_EQ(curve_type(used), TRIMMED_CURVE_nt);
    ASSERT_EQ(curve_type(unused), TRIMMED_CURVE_nt);
    node* trimmed = used->curve;
    auto* swept = reinterpret_cast<node*>(GDS_create_swept_surf(trimmed, {0, 0, 1}, '+', DS_permanent));
    MOD_attach_geometric_owner(trimmed, swept);
    ASSERT_EQ(GDS_count_owners(trimmed), 1);

    ASSERT_EQ(MOD_set_vertex_tol(vertex(0), NULL_DOUBLE), 7);
    EXPECT_EQ(used->curve, trimmed) << "the used trimmed curve stays on its edge";
    EXPECT_EQ(curve_type(unused), LINE_nt);
}

TEST_F(VertexTolerance, an_edge_is_too_short_for_large_tolerances_at_its_ends)
{
    EDGE_s* e = edge_between(0, 1);
    struct too_short_case {
        const char* name;
        double vertex_tolerance, tolerance;
        int result;
    };
    for (const too_short_case c : {too_short_case{"exact ends, tolerance 0: the default", NULL_DOUBLE, 0.0, 7},
                                   too_short_case{"exact ends, small tolerance", NULL_DOUBLE, 1e-6, 7},
                                   too_short_case{"balls that meet along the edge", 0.006, 0.0, 6},
                                   too_short_case{"a tolerance as long as the edge", NULL_DOUBLE, 0.02, 6}}) {
        vertex(0)->tolerance = c.vertex_tolerance;
        vertex(1)->tolerance = c.vertex_tolerance;
        EXPECT_EQ(MOD_check_edge_ends(e, c.tolerance, false), c.result) << c.name;
    }
}

TEST_F(VertexTolerance, surfaced_faces_round_a_vertex)
{
    LIST_s* faces = nullptr;
    EXPECT_FALSE(MOD_surfaced_faces_at_vertex(&faces, vertex(0))) << "every face has a surface";
    EXPECT_NE(DS_find_ephemeral(vertex(0), MOD_seen_vertex_ephemeral), nullptr) << "the vertex is marked seen";
    LIS_free(faces);

    face(0)->surface = nullptr;  // the bottom face, at vertex 0
    ASSERT_TRUE(MOD_surfaced_faces_at_vertex(&faces, vertex(0)));
    EXPECT_EQ(faces->list_length, 2) << "the two other faces at the corner, once each";
    LIS_free(faces);
}

}  // namespace
