// Splitting a cube edge during recomputation: points near the end vertices
// do not split, pieces carry their parent's tag and fresh smoothness bytes,
// the new vertex its trial point, and the split that would make an eleventh
// piece of one parent is refused.
#include <vector>

#include "kernel/base/null_values.h"
#include "kernel/data/lis.h"
#include "tests/kernel/local_ops/lop_fixture.h"

namespace {

class LopEdgeSplit : public LopFixture {
protected:
    void SetUp() override
    {
        LopFixture::SetUp();
        LOP__init_replace_data(&rd);
        rd.tolerance = NULL_DOUBLE;
        e = edge_between(0, 1);
        auto* byte = static_cast<unsigned char*>(DS_alloc(1, 2, nullptr));
        *byte = 0;
        DS_attach_ephemeral(e, byte, LOP_eph_smoothness);
    }

    void TearDown() override
    {
        if (rd.err_topol != nullptr) LIS_free(rd.err_topol);
        LopFixture::TearDown();
    }

    int edge_count() const
    {
        int count = 0;
        for (const EDGE_s* x = body->edge; x != nullptr; x = x->next) ++count;
        return count;
    }

    // Points along the edge (from vertex 0 along +x) at the given x.
    std::vector<cvec> at_x(std::initializer_list<double> xs) const
    {
        std::vector<cvec> out;
        for (double x : xs) out.push_back({e->curve, {x, 0, 0}, NULL_DOUBLE});
        return out;
    }

    replace_data rd{};
    EDGE_s* e = nullptr;
};

TEST_F(LopEdgeSplit, PointsNearTheEndsSplitNothing)
{
    const double near = RES_session_linear() * 0.9;
    const std::vector<cvec> points = at_x({near, 0.01 - near});
    bool done = false;
    EXPECT_EQ(split_edge_at_points(&rd, &done, e->halfedge, points.data(), nullptr, 2, false), 0);
    EXPECT_FALSE(done);
    EXPECT_EQ(edge_count(), 12);
}

TEST_F(LopEdgeSplit, APieceCarriesItsParentAndTheNewVertexItsTrialPoint)
{
    const std::vector<cvec> points = at_x({0.004});
    bool done = false;
    HALFEDGE_s* he = e->halfedge;
    EXPECT_EQ(split_edge_at_points(&rd, &done, he, points.data(), nullptr, 1, false), 0);
    EXPECT_TRUE(done);
    ASSERT_EQ(edge_count(), 13);
    EDGE_s* piece = he->forward->edge;
    ASSERT_NE(piece, e);
    EXPECT_EQ(LOP_split_parent_tag(piece), DS_tag_of_node(n(e)));
    EXPECT_EQ(LOP_split_parent_tag(e), DS_tag_of_node(n(e))) << "the parent is its own";
    EXPECT_NE(DS_find_ephemeral(e, LOP_eph_smoothness), nullptr);
    EXPECT_NE(DS_find_ephemeral(piece, LOP_eph_smoothness), nullptr);
    const LOP_trial_record* trial = LOP_get_trial_data(n(he->vertex));
    ASSERT_NE(trial, nullptr);
    const vector p = reinterpret_cast<const POINT_s*>(trial->geometry)->pvec;
    EXPECT_NEAR(p.x, 0.004, 1e-12);
    EXPECT_EQ(rd.state, 0);
}

TEST_F(LopEdgeSplit, TheEleventhPieceOfOneParentIsRefused)
{
    add_stored_tags();
    const std::vector<cvec> points =
        at_x({0.001, 0.002, 0.003, 0.004, 0.005, 0.006, 0.007, 0.008, 0.009, 0.0095});
    bool done = false;
    split_edge_at_points(&rd, &done, e->halfedge, points.data(), nullptr, static_cast<int>(points.size()), false);
    EXPECT_EQ(edge_count(), 12 + 9) << "the parent and nine pieces";
    EXPECT_EQ(rd.state, 5);
    EXPECT_EQ(rd.err_topol_full, 1);
}

}  // namespace
