// Convexity services at blend ends: the circle test of two contact points
// (a zero radius never passes), the convexity tolerance, and the split of
// a halfedge's last segment pair at its middle.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "tests/kernel/blend/blend_fixture.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

namespace {

using CircleTest = DerivedGeometry;

// Both contact points lie on the same plane at the same place, so in the table only the radii can
// decide the answer.
TEST_F(CircleTest, TwoContactPointsOfOneBall)
{
    node* floor = as_node(GDS_create_plane(origin, Z, DS_temporary, null_vector));
    struct ball_case {
        const char* name;
        double rA, rB;
        bool passes;
    };
    const ball_case cases[] = {
        {"equal radii", 0.1, 0.1, true},
        {"different radii", 0.1, 0.2, false},
        {"zero radii: the last comparison is strict", 0.0, 0.0, false},
    };
    for (const ball_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(circle_test(origin, origin, floor, floor, c.rA, c.rB, 1e-6), c.passes);
    }
    // The points are 1e-5 apart, ten times the 1e-6 passed in, while the equal radii are those of
    // the row that passes; the distance alone causes the refusal.
    EXPECT_FALSE(circle_test(origin, {1e-5, 0, 0}, floor, floor, 0.1, 0.1, 1e-6)) << "points apart";
}

class SegmentSplit : public BlendCube {};

TEST_F(SegmentSplit, ConvexityToleranceOfAnExactEdgeBetweenPlanes)
{
    EXPECT_EQ(BLE_convexity_tolerance(nullptr, nullptr, nullptr), 0.0);
    EXPECT_DOUBLE_EQ(BLE_convexity_tolerance(edges[0]->halfedge, nullptr, nullptr), 1e-8);
}

TEST_F(SegmentSplit, AVariableRadiusNeighbourRaisesTheToleranceOffPlanesOnly)
{
    // Edge 1 carries a variable-radius request with a tolerance of 1e-4.
    const double reals[8] = {0.001, 0.001, 0.001, 0.001, 1e-4, 0, 1, 1};
    const int integers[5] = {BLE_var_rad, 1, 1, 0, 0};
    // A fatal assertion inside a helper only leaves the helper, so this wrapper is needed to stop
    // the test when the fields could not be written.
    ASSERT_NO_FATAL_FAILURE(write_blend_fields(edges[1], reals, integers));
    HALFEDGE_s* neighbour = edges[1]->halfedge;
    HALFEDGE_s* h = edges[0]->halfedge;
    struct tolerance_case {
        const char* name;
        HALFEDGE_s* h;
        HALFEDGE_s* own;
        HALFEDGE_s* across;
        double tolerance;
    };
    // The neighbour offers 1e-4 in three rows. Without a halfedge it lifts the 0 from either side;
    // with a halfedge between planes the result stays at the 1e-8 the edge has without neighbours.
    const tolerance_case cases[] = {
        {"no halfedge: from 0, raised by the own-side neighbour", nullptr, neighbour, nullptr, 1e-4},
        {"no halfedge: from 0, raised by the across neighbour", nullptr, nullptr, neighbour, 1e-4},
        {"no halfedge and no neighbours", nullptr, nullptr, nullptr, 0.0},
        {"both faces of the halfedge planar: never raised", h, neighbour, neighbour, 1e-8},
    };
    for (const tolerance_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(BLE_convexity_tolerance(c.h, c.own, c.across), c.tolerance);
    }
}

TEST_F(SegmentSplit, TheLastPairIsSplitAtTheMiddleAndStaysPaired)
{
    HALFEDGE_s* he = edges[0]->halfedge;
    // The order matters: the blend goes on the edge first, the convexity call follows, and only
    // then is the record fetched and expected to hold one segment.
    write_exact_rolling_ball(edges[0]);
    BLE_get_he_convexity(he, false);
    BLE_he_data* rec = record_of(he);
    ASSERT_NE(rec, nullptr);
    ASSERT_EQ(chain_length(rec), 1);
    // Both ends are read before the split, because afterwards last is the second half and starts
    // at the middle instead of at a.
    const vector a = rec->last->bcurve.start->pvec;
    const vector b = rec->last->bcurve.end->pvec;
    ASSERT_TRUE(BLE_split_last_segment(he, BLE_convex));
    ASSERT_EQ(chain_length(rec), 2);
    ASSERT_EQ(chain_length(rec->other), 2);
    const vector middle = 0.5 * (a + b);
    const vector d1 = rec->last->bcurve.start->pvec - middle;
    const vector d2 = rec->first->bcurve.end->pvec - middle;
    // These are squared distances, so 1e-24 stands for a distance of 1e-12.
    EXPECT_LT(dot(d1, d1), 1e-24);
    EXPECT_LT(dot(d2, d2), 1e-24);
    EXPECT_EQ(rec->last->convexity, BLE_convex);
    EXPECT_EQ(rec->last->other, rec->other->first);
    // With segments s1, s2 here and o1, o2 on the partner, s2 pairs with o1 and s1 with o2.
    // Stepping from s1 to s2, across to o1 and on to its next gives o2, which is the partner of
    // s1.
    for (const BLE_he_data* r : {rec, rec->other})
        for (const BLE_segment* s = r->first; s != nullptr; s = s->next) {
            ASSERT_NE(s->other, nullptr);
            EXPECT_EQ(s->other->other, s);
            if (s->next != nullptr) {
                EXPECT_EQ(s->next->previous, s);
                EXPECT_EQ(s->next->other->next, s->other) << "the partner chain runs the other way";
            }
        }
}

}  // namespace

namespace {

TEST(TangentsParallel, TheFactorDependsOnTheSize)
{
    // Unit tangents whose cross product has length 5e-10.
    const vector a{1, 0, 0};
    // The cross product of a with either vector is 5e-10 long, so only the sign of the dot
    // product, 1 for b and -1 for back, tells the two apart.
    const vector b{1, 5e-10, 0};
    const vector back{-1, 5e-10, 0};
    // The vectors are the same as in the next call; the third argument alone, 0 here and 1 there,
    // turns the refusal into an acceptance.
    EXPECT_FALSE(BLE__tangents_parallel(a, b, 0, true)) << "factor 1000 refuses";
    EXPECT_TRUE(BLE__tangents_parallel(a, b, 1, true)) << "factor 10: equal directions answer the flag";
    EXPECT_FALSE(BLE__tangents_parallel(a, b, 1, false));
    EXPECT_FALSE(BLE__tangents_parallel(a, back, 1, true)) << "opposite directions answer its negation";
    EXPECT_TRUE(BLE__tangents_parallel(a, back, 1, false));
    // Both flags are tried because a pair wrongly taken as parallel would answer the flag or its
    // negation, and so would be true for one of them.
    for (bool same : {true, false}) EXPECT_FALSE(BLE__tangents_parallel(a, {0, 1, 0}, 1, same)) << "perpendicular";
}

TEST_F(SegmentSplit, TangentsOfHalfedgesAtDifferentVerticesOrSquareAreNotParallel)
{
    HALFEDGE_s* A = faces[0]->loop->halfedge;
    // A halfedge's vertex is the one it ends at. The next halfedge leaves that vertex, so its
    // partner runs back and ends there too, which the assertion confirms before the result is
    // relied on.
    HALFEDGE_s* at_same_vertex = A->forward->other;
    ASSERT_EQ(at_same_vertex->vertex, A->vertex);
    for (bool same : {true, false}) {
        EXPECT_FALSE(BLE_he_tangents_parallel(A, at_same_vertex, 1, same)) << "square edges at a corner";
        EXPECT_FALSE(BLE_he_tangents_parallel(A, A->forward, 1, same)) << "different vertices";
    }
}

}  // namespace
