// Splitting a cube edge during recomputation: points near the end vertices
// do not split, pieces carry their parent's tag and fresh smoothness bytes,
// the new vertex its trial point, and the split that would make an eleventh
// piece of one parent is refused.
#include <cmath>
#include <vector>

#include "kernel/base/null_values.h"
#include "kernel/data/lis.h"
#include "tests/kernel/local_ops/lop_fixture.h"

namespace {

// The tests cut the 0.01 long edge between vertices 0 and 1, then count the body's edges and look
// at the data attached to the pieces. One route, split_edge_at_points, takes points given on the
// edge's own curve; the other, split_edge_at_pvec, takes a loose point and two new surfaces and
// gives back the place found on both. A cut shortens the edge in place: its halfedge keeps the
// start at x = 0 and ends at the new vertex, and the new edge follows on the forward link.
// Refusals show in the replace_data record, whose state, stop flag and error list are read after
// the call.
class LopEdgeSplit : public LopFixture {
protected:
    void SetUp() override
    {
        LopFixture::SetUp();
        LOP__init_replace_data(&rd);
        rd.tolerance = NULL_DOUBLE;
        e = edge_between(0, 1);
        // The parent has a smoothness byte before any cut, so a test can see that the parent still
        // has one afterwards and that the piece was given one too.
        auto* byte = static_cast<unsigned char*>(DS_alloc(1, 2, nullptr));
        *byte = 0;
        DS_attach_ephemeral(e, byte, LOP_eph_smoothness);
    }

    void TearDown() override
    {
        // The error list belongs to no partition, so it is freed by hand here, ahead of the base
        // fixture's teardown.
        if (rd.err_topol != nullptr) LIS_free(rd.err_topol);
        LopFixture::TearDown();
    }

    int edge_count() const
    {
        // Walks the body's own edge chain, so pieces made by a split are counted with the cube's
        // 12 edges.
        int count = 0;
        for (const EDGE_s* x = body->edge; x != nullptr; x = x->next) ++count;
        return count;
    }

    // Points along the edge (from vertex 0 along +x) at the given x.
    std::vector<cvec> at_x(std::initializer_list<double> xs) const
    {
        std::vector<cvec> out;
        // Only the position is given; the null parameter marks it as not yet computed. With y = z
        // = 0 the point lies on the edge's old line.
        for (double x : xs) out.push_back({e->curve, {x, 0, 0}, NULL_DOUBLE});
        return out;
    }

    static double distance_between(vector a, vector b)
    {
        const vector d = a - b;
        return std::sqrt(dot(d, d));
    }

    replace_data rd{};
    EDGE_s* e = nullptr;
};

TEST_F(LopEdgeSplit, PointsNearTheEndsSplitNothing)
{
    // Nine tenths of the session's linear resolution puts one point just inside the start and its
    // mirror image just inside the end at x = 0.01, both too close to a vertex to count as
    // separate from it.
    const double near = RES_session_linear() * 0.9;
    const std::vector<cvec> points = at_x({near, 0.01 - near});
    bool done = false;
    // The return value is 0 here and also when a cut is made, so only the done flag and the edge
    // count tell the two apart.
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
    // After the cut at 0.004 the halfedge he covers 0 to 0.004 on the parent, and the next
    // halfedge round the loop lies on the piece from 0.004 to 0.01.
    EDGE_s* piece = he->forward->edge;
    ASSERT_NE(piece, e);
    EXPECT_EQ(LOP_split_parent_tag(piece), DS_tag_of_node(n(e)));
    EXPECT_EQ(LOP_split_parent_tag(e), DS_tag_of_node(n(e))) << "the parent is its own";
    EXPECT_NE(DS_find_ephemeral(e, LOP_eph_smoothness), nullptr);
    EXPECT_NE(DS_find_ephemeral(piece, LOP_eph_smoothness), nullptr);
    const LOP_trial_record* trial = LOP_get_trial_data(n(he->vertex));
    ASSERT_NE(trial, nullptr);
    // The cast holds because the trial geometry of a vertex is a point.
    const vector p = reinterpret_cast<const POINT_s*>(trial->geometry)->pvec;
    EXPECT_NEAR(p.x, 0.004, 1e-12);
    EXPECT_EQ(rd.state, 0);
}

TEST_F(LopEdgeSplit, TheEleventhPieceOfOneParentIsRefused)
{
    // An offer that enters nothing into an empty error list with a maximum of 0 raises the stop
    // flag by itself. Stored tags give the refused edge something to be entered as, so the flag
    // checked below speaks for the refusal.
    add_stored_tags();
    // Ten points ask for eleven pieces. The first nine cuts leave ten edges in place of one, and
    // the cut at 0.0095 is the one refused; the earlier cuts are kept.
    const std::vector<cvec> points =
        at_x({0.001, 0.002, 0.003, 0.004, 0.005, 0.006, 0.007, 0.008, 0.009, 0.0095});
    bool done = false;
    split_edge_at_points(&rd, &done, e->halfedge, points.data(), nullptr, static_cast<int>(points.size()), false);
    EXPECT_EQ(edge_count(), 12 + 9) << "the parent and nine pieces";
    EXPECT_EQ(rd.state, 5);
    EXPECT_EQ(rd.stop_on_failure, 1);
}

// The edge from (0, 0, 0) along +x split where a point taken onto two new
// planes falls: the planes y = -0.001 and z = -0.001 meet in the line that
// the edge becomes.
TEST_F(LopEdgeSplit, SplitAtAPointTakenOntoBothNewSurfaces)
{
    node* below = n(GDS_create_plane({0, 0, -0.001}, {0, 0, -1}, DS_permanent, {1, 0, 0}));
    node* front = n(GDS_create_plane({0, -0.001, 0}, {0, -1, 0}, DS_permanent, {1, 0, 0}));
    // Lies 0.001 beyond the plane below and parallel to it, so the two share no line and no point
    // can be brought onto both.
    node* parallel = n(GDS_create_plane({0, 0, -0.002}, {0, 0, -1}, DS_permanent, {1, 0, 0}));
    HALFEDGE_s* he = e->halfedge;
    const VERTEX_s* far_end = he->vertex;
    // Read before the loop, because the successful case makes he end at the new vertex instead of
    // this one.
    const double x_far = far_end->point->pvec.x;
    struct pvec_case {
        const char* name;
        vector point;
        node* second;
        int result;
        int edges_after;
    };
    for (const pvec_case& c :
         {pvec_case{"at an end: nothing to split", {x_far, 0, 0}, front, LOP_split_not_needed, 12},
          pvec_case{"beyond the edge: entered", {0.02, 0, 0}, front, LOP_split_failed, 12},
          pvec_case{"parallel planes: no pair, entered", {0.004, 0, 0}, parallel, LOP_split_failed, 12},
          // Last: the split changes the edge.
          pvec_case{"inside: split, the new vertex on both planes", {0.004, 0.0002, -0.0003}, front, LOP_split_made, 13}}) {
        SCOPED_TRACE(c.name);
        const int before = edge_count();
        ASSERT_EQ(before, 12);
        // A record of its own for each case keeps the error list of one failure from being taken
        // for that of the next.
        replace_data fresh{};
        LOP__init_replace_data(&fresh);
        fresh.tolerance = NULL_DOUBLE;
        vector made{NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE};
        EXPECT_EQ(split_edge_at_pvec(&fresh, he, c.point, below, c.second, &made), c.result);
        EXPECT_EQ(edge_count(), c.edges_after);
        EXPECT_EQ(fresh.err_topol != nullptr, c.result == LOP_split_failed) << "a failure is entered";
        if (fresh.err_topol != nullptr) LIS_free(fresh.err_topol);
        if (c.result != LOP_split_made) continue;
        // Traced for the point (0.004, 0.0002, -0.0003): x is kept, the front plane sets y to
        // -0.001 and the plane below sets z to -0.001.
        EXPECT_NEAR(made.x, 0.004, 1e-9);
        EXPECT_NEAR(made.y, -0.001, 1e-9);
        EXPECT_NEAR(made.z, -0.001, 1e-9);
        // Old and new positions are held apart: the vertex's own point stays on the uncut line at
        // (0.004, 0, 0), while the place on the new surfaces is only its trial point.
        const LOP_trial_record* trial = LOP_get_trial_data(n(he->vertex));
        ASSERT_NE(trial, nullptr);
        const vector p = reinterpret_cast<const POINT_s*>(trial->geometry)->pvec;
        EXPECT_NEAR(distance_between(p, made), 0, 1e-12);
        EXPECT_NEAR(he->vertex->point->pvec.x, 0.004, 1e-9) << "the split falls on the old line";
        EXPECT_EQ(LOP_split_parent_tag(he->forward->edge), DS_tag_of_node(n(e)));
    }
}

TEST_F(LopEdgeSplit, PairAtPointLiesOnBothSurfacesAndNeedsBoth)
{
    node* below = n(GDS_create_plane({0, 0, -0.001}, {0, 0, -1}, DS_permanent, {1, 0, 0}));
    node* front = n(GDS_create_plane({0, -0.001, 0}, {0, -1, 0}, DS_permanent, {1, 0, 0}));
    svec a{}, b{};
    // The start point is 0.0011 away from either plane. Checking y and z on the first result shows
    // that it lies on the second surface as well as its own, and the distance shows that both
    // results are one place.
    ASSERT_TRUE(pair_at_point(&a, &b, e->halfedge, below, front, {0.005, 0.0001, 0.0001}));
    EXPECT_NEAR(a.pvec.y, -0.001, 1e-9);
    EXPECT_NEAR(a.pvec.z, -0.001, 1e-9);
    EXPECT_NEAR(distance_between(a.pvec, b.pvec), 0, 1e-9);
    EXPECT_FALSE(pair_at_point(&a, &b, e->halfedge, below, nullptr, {0.005, 0, 0})) << "a missing surface";
}

TEST_F(LopEdgeSplit, SplitAtAPointRefusesTheEleventhPiece)
{
    add_stored_tags();
    // Nine points use up the allowance of one parent exactly, so this call succeeds and the next
    // cut is the first to exceed it.
    const std::vector<cvec> points = at_x({0.001, 0.002, 0.003, 0.004, 0.005, 0.006, 0.007, 0.008, 0.009});
    bool done = false;
    split_edge_at_points(&rd, &done, e->halfedge, points.data(), nullptr, static_cast<int>(points.size()), false);
    ASSERT_EQ(edge_count(), 12 + 9) << "the parent and nine pieces";
    // Makes sure that the error state seen below comes from the single cut that follows and not
    // from these nine.
    ASSERT_EQ(rd.err_topol, nullptr);
    node* below = n(GDS_create_plane({0, 0, -0.001}, {0, 0, -1}, DS_permanent, {1, 0, 0}));
    node* front = n(GDS_create_plane({0, -0.001, 0}, {0, -1, 0}, DS_permanent, {1, 0, 0}));
    vector made{};
    // The parent still covers 0 to 0.001, so 0.0005 is well inside it and the number of pieces is
    // the only ground for refusal.
    EXPECT_EQ(split_edge_at_pvec(&rd, e->halfedge, {0.0005, 0, 0}, below, front, &made), LOP_split_failed);
    EXPECT_EQ(edge_count(), 12 + 9);
    EXPECT_EQ(rd.state, 5);
    EXPECT_EQ(rd.stop_on_failure, 1);
}

}  // namespace
