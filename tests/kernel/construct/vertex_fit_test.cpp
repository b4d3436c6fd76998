// Fitting a vertex to the ends of the trimmed curves of its edges and fins:
// the mean of the ends with a tolerance that covers them, the old point
// kept while it still fits, and what a vertex without curve ends gives.
#include "tests/kernel/model/tolerant_cube_fixture.h"

#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"

namespace {

using VertexFit = TolerantCube;

// Corner 0 with the curves of its three edges starting at (1e-6, 0, 0),
// (0, 1e-6, 0) and (0, 0, 0): on the lines along x, y and z.
constexpr vector on_x{1e-6, 0, 0}, on_y{0, 1e-6, 0}, on_z{0, 0, 0};

TEST_F(VertexFit, a_vertex_moves_to_the_mean_of_its_curve_ends)
{
    ASSERT_NO_FATAL_FAILURE(trim_corner_edges(on_x, on_y, on_z));
    ASSERT_EQ(CNS_fit_vertex(vertex(0)), 0);
    const vector p = vertex(0)->point->pvec;
    EXPECT_NEAR(p.x, 1e-6 / 3, 1e-15);
    EXPECT_NEAR(p.y, 1e-6 / 3, 1e-15);
    EXPECT_NEAR(p.z, 0, 1e-15);
    EXPECT_NEAR(vertex(0)->tolerance, std::sqrt(5.0) / 3 * 1e-6 + 2e-8, 1e-12);
    EXPECT_NEAR(vertex(0)->tolerance, 7.6536e-7, 1e-10);
    EXPECT_TRUE(TOP_check_body(body).empty()) << TOP_describe(TOP_check_body(body));
}

TEST_F(VertexFit, keeping_the_old_point)
{
    ASSERT_NO_FATAL_FAILURE(trim_corner_edges(on_x, on_y, on_z));
    // A point whose ball already holds every end stays.
    vertex(0)->tolerance = 1e-5;
    POINT_s* old = vertex(0)->point;
    ASSERT_EQ(CNS_fit_vertex_keep_old(vertex(0)), 0);
    EXPECT_EQ(vertex(0)->point, old);
    EXPECT_EQ(vertex(0)->point->pvec.x, 0.0);
    EXPECT_EQ(vertex(0)->tolerance, 1e-5);

    // A point 1e-5 away moves to the mean, with a ball that still holds it.
    vertex(0)->tolerance = NULL_DOUBLE;
    const vector far = {0, 0, 1e-5};
    vertex(0)->point->pvec = far;
    ASSERT_EQ(CNS_fit_vertex_keep_old(vertex(0)), 0);
    const vector p = vertex(0)->point->pvec;
    EXPECT_NEAR(p.x, 1e-6 / 3, 1e-15);
    EXPECT_GE(vertex(0)->tolerance, distance(p, far));
    EXPECT_NEAR(vertex(0)->tolerance, distance(p, far) + 5e-9 + 2e-8, 1e-12);
}

TEST_F(VertexFit, without_curve_ends)
{
    // Plain lines give no ends.
    struct no_ends_case {
        const char* name;
        double tolerance;
        bool point;
        int result;
    };
    for (const no_ends_case c : {no_ends_case{"a point and no tolerance", NULL_DOUBLE, true, 0},
                                 no_ends_case{"a point and a tolerance", 1e-5, true, 2},
                                 no_ends_case{"no point", NULL_DOUBLE, false, 2}}) {
        VERTEX_s* v = vertex(7);
        v->tolerance = c.tolerance;
        if (!c.point) v->point = nullptr;
        EXPECT_EQ(CNS_fit_vertex_keep_old(v), c.result) << c.name;
    }
}

TEST_F(VertexFit, a_fin_curve_that_is_not_trimmed_gives_no_end)
{
    ASSERT_NO_FATAL_FAILURE(trim_corner_edges(on_x, on_y, on_z));
    // A fin curve of another kind, as a received file may hold: a line far
    // from the corner. Read as a trimmed curve it would give garbage ends.
    HALFEDGE_s* fin = edge_between(0, 1)->halfedge;
    node* copy = GDS_plagiarize(edge_between(5, 7)->curve, DS_permanent);
    ASSERT_EQ(DS_node_type(copy), LINE_nt);
    ASSERT_EQ(MOD_affix_geometry(reinterpret_cast<node*>(fin), copy, 0), 1);
    ASSERT_EQ(CNS_fit_vertex(vertex(0)), 0);
    EXPECT_NEAR(vertex(0)->point->pvec.x, 1e-6 / 3, 1e-15);
    EXPECT_NEAR(vertex(0)->tolerance, 7.6536e-7, 1e-10);
}

}  // namespace
