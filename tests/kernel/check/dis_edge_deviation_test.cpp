// The deviation summary of two edges: the chain of the edges' tolerant
// curves summarised in records of the caller's frame, with nothing else of
// the deviation left behind.
#include "kernel/check/dis.h"

#include "tests/kernel/construct/derived_geometry_fixture.h"
#include "tests/kernel/transfer/cube_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class EdgeDeviation : public DerivedGeometry {
protected:
    // The edge from vertex 2 to vertex 3 of a cube: along x at y = 0.01.
    static EDGE_s* x_edge(const cube_nodes& cube) { return reinterpret_cast<EDGE_s*>(cube.edges[1]); }
};

// Two cubes 1e-5 apart in z: their matching x edges run together along
// their whole length, 1e-5 apart.
TEST_F(EdgeDeviation, matching_edges_of_two_offset_cubes_give_one_summary_of_their_gap)
{
    const cube_nodes lower = build_cube(false);
    const cube_nodes upper = build_cube(false, {0, 0, 1e-5});
    node* mark = DS_temp_mark();
    DIS_edge_deviation_record* d = nullptr;
    RUN_FAILING_ON_RAISE([&] { d = DIS_edge_deviation(x_edge(lower), x_edge(upper), 5, NULL_DOUBLE, false); },
                   "QTP_tol_bcurve_of_edge");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->next, nullptr);
    EXPECT_EQ(d->status, DIS_dev_sampled);
    EXPECT_EQ(d->kind_1, DIS_piece_length);
    EXPECT_EQ(d->kind_2, DIS_piece_length);
    EXPECT_FALSE(d->use_ends_1);
    EXPECT_FALSE(d->use_ends_2);
    ASSERT_NE(d->piece_1.start, nullptr);
    EXPECT_EQ(d->piece_1.start, d->start_1) << "the pieces point at the summary's own ends";
    EXPECT_NEAR(d->piece_2.start->pvec.z, 1e-5, 1e-15);
    ASSERT_EQ(d->n_samples, 5);
    for (int i = 0; i < d->n_samples; ++i) EXPECT_NEAR(d->samples[i].distance, 1e-5, 1e-12) << i;
    EXPECT_EQ(left_after(mark), 2) << "the summary and its samples, and nothing of the chain";
    EXPECT_TRUE(DIS_free_edge_deviation(d));
    EXPECT_EQ(d->samples, nullptr);
    EXPECT_EQ(left_after(mark), 1) << "the head alone stays";
    DS_temp_clear(mark);
}

// Edges of two cubes far apart under a tolerance share no piece.
TEST_F(EdgeDeviation, distant_edges_under_a_tolerance_summarise_as_no_piece)
{
    const cube_nodes one = build_cube(false);
    const cube_nodes other = build_cube(false, {0, 0, 1});
    DIS_edge_deviation_record* d = nullptr;
    RUN_FAILING_ON_RAISE([&] { d = DIS_edge_deviation(x_edge(one), x_edge(other), 5, 1e-6, false); },
                   "QTP_tol_bcurve_of_edge");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->status, DIS_dev_no_piece);
    EXPECT_EQ(d->kind_1, DIS_piece_none);
    EXPECT_EQ(d->start_1, nullptr);
    EXPECT_EQ(d->n_samples, 0);
    EXPECT_TRUE(DIS_free_edge_deviation(d));
}

}  // namespace
