// Splitting the bottom face's edge along y = 0 (corners 0 and 1) at the
// ends of pieces crossing it: ends gathered into clusters, one vertex per
// cluster, nothing split within an end vertex's ball.
#include "tests/kernel/intersect/imp_fixture.h"

#include "kernel/geometry/qtp.h"

namespace {

class ImpSplit : public ImpCube {
protected:
    // Pieces crossing the edge along y = 0 at each x, all into the face.
    void cross_at(std::initializer_list<double> xs)
    {
        for (double x : xs) {
            piece p = segment({x, -0.005, 0}, {x, 0.004, 0});
            ASSERT_EQ(intersect(bottom, p).size(), 1u);
        }
    }

    // Runs the imprint up to the edge splits; the body's vertex count
    // grown by them.
    int split_vertices()
    {
        const int before = count().vertices;
        IMP_update_face_intervals(bottom);
        IMP_attach_face_ecvecs(bottom);
        int answer = 0;
        EXPECT_TRUE(IMP_start_context(&answer, &context, bottom, 0, 0, degenerate, touched));
        IMP_order_intervals(&context);
        EXPECT_TRUE(IMP_split_face_edges(&context));
        IMP_finish_context(&context);
        expect_sound();
        return count().vertices - before;
    }
};

TEST_F(ImpSplit, exact_ends_are_clustered_only_within_their_tolerances)
{
    struct row {
        const char* what;
        std::vector<double> xs;
        int new_vertices;
    };
    const row rows[] = {
        {"two ends 5e-9 apart: one cluster, one split", {0.001, 0.001 + 5e-9}, 1},
        {"two ends 1.1e-8 apart on a line: two splits", {0.003, 0.003 + 1.1e-8}, 2},
        {"three ends far apart: three splits", {0.0055, 0.0065, 0.0075}, 3},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // A fresh face chain each time: the face's record is detached when
        // an imprint finishes.
        for (double x : r.xs) {
            piece p = segment({x, -0.005, 0}, {x, 0.004, 0});
            intersect(bottom, p);
        }
        EXPECT_EQ(split_vertices(), r.new_vertices);
    }
}

TEST_F(ImpSplit, an_end_within_an_end_vertex_ball_splits_nothing_and_is_chained_there)
{
    piece p = segment({0.002, -0.005, 0}, {0.002, 0.004, 0});
    const std::vector<IFA_i*> got = intersect(bottom, p);
    ASSERT_EQ(got.size(), 1u);
    IFA_e* end = got[0]->lower;
    ASSERT_NE(end->halfedge, nullptr);
    ASSERT_EQ(end->vertex, nullptr);
    // The end moved to 4e-9 from corner 0 (balls of 5e-9 each).
    end->edge_cvec.pvec = end->curve_cvec.pvec = {4e-9, 0, 0};
    ASSERT_EQ(split_vertices(), 0);
    const IFA_e* chain = IMP__vertex_ecvecs(vertex(0));
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->vertex, vertex(0));
}

TEST_F(ImpSplit, split_points_lie_where_the_pieces_cross_the_edge)
{
    for (double x : {0.002, 0.005, 0.008}) {
        piece p = segment({x, -0.005, 0}, {x, 0.005, 0});
        intersect(bottom, p);
    }
    EXPECT_EQ(split_vertices(), 3);
    int found = 0;
    for (VERTEX_s* v = body->vertex; v != nullptr; v = v->next)
        for (double x : {0.002, 0.005, 0.008})
            if (std::fabs(v->point->pvec.x - x) < 1e-12 && std::fabs(v->point->pvec.y) < 1e-12) ++found;
    EXPECT_EQ(found, 3);
    // Every new vertex carries the end split there.
    for (VERTEX_s* v = body->vertex; v != nullptr; v = v->next)
        if (v->point->pvec.y == 0.0 && v->point->pvec.x > 0.001 && v->point->pvec.x < 0.009) {
            const IFA_e* chain = IMP__vertex_ecvecs(v);
            ASSERT_NE(chain, nullptr);
            EXPECT_EQ(chain->vertex, v);
        }
}

}  // namespace
