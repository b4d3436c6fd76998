// Curves sharing one end point: settled as meeting nowhere else by their
// tangent cones and planes, or left to the general intersector.
#include "kernel/solve/mar.h"

#include "kernel/base/null_values.h"
#include "kernel/intersect/icc.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/geometry/geometry_fixture.h"

namespace {

// Puts pairs of short curve pieces through curves_meet_only_at_vertex and checks its verdict and,
// once, the ICC_result it fills in. Each piece is a curve with two end cvecs, and the ends alone
// bound it. A false answer claims nothing about the pair beyond its being unsettled.
class VertexMeet : public GeometryEnquiry {
protected:
    static node* line(vector from, vector to)
    {
        // The direction is scaled to unit length, so {2, 0, 0} and {1, 0, 0} from one point give
        // the same line. The two points must differ, or the division is by zero.
        const vector d = to - from;
        return reinterpret_cast<node*>(GDS_create_line(from, (1.0 / length(d)) * d, DS_temporary));
    }
    static cvec at(node* curve, vector p) { return {curve, p, NULL_DOUBLE}; }
};

TEST_F(VertexMeet, TwoLinesFromOnePointMeetOnlyThereAndAreRecordedWithTheirEndCodes)
{
    node* a = line({0, 0, 0}, {1, 0, 0});
    node* b = line({0, 0, 0}, {0, 1, 0});
    const cvec a0 = at(a, {0, 0, 0}), a1 = at(a, {1, 0, 0});
    // The ends of b are passed far end first, so the shared point is its second end and the two
    // position codes must differ.
    const cvec b0 = at(b, {0, 1, 0}), b1 = at(b, {0, 0, 0});
    ICC_result result{};
    ASSERT_TRUE(curves_meet_only_at_vertex({0, 0, 0}, &a0, &a1, &b0, &b1, nullptr, &result));
    EXPECT_EQ(result.at_ends, 3);
    EXPECT_EQ(result.position_1, 1);  // the start of the first
    EXPECT_EQ(result.position_2, 2);  // the end of the second
    EXPECT_EQ(result.crossing, 4);
    EXPECT_EQ(result.next, nullptr);
}

TEST_F(VertexMeet, UnsettledPairsAreLeftToTheIntersector)
{
    node* a = line({0, 0, 0}, {1, 0, 0});
    node* same = line({0, 0, 0}, {2, 0, 0});
    const cvec a0 = at(a, {0, 0, 0}), a1 = at(a, {1, 0, 0});
    const cvec s0 = at(same, {0, 0, 0}), s1 = at(same, {2, 0, 0});
    EXPECT_FALSE(curves_meet_only_at_vertex({0, 0, 0}, &a0, &a1, &s0, &s1, nullptr, nullptr)) << "coincident lines";

    // The reference direction {-1, 0, 0} from centre {1, 0, 0} at radius 1 starts the circle at
    // the origin, which is the vertex.
    node* c1 = reinterpret_cast<node*>(GDS_create_circle({1, 0, 0}, {0, 0, 1}, 1, DS_temporary, {-1, 0, 0}));
    node* c2 = reinterpret_cast<node*>(GDS_create_circle({0, 1, 0}, {1, 0, 0}, 1, DS_temporary, {0, -1, 0}));
    const cvec p0 = at(c1, {0, 0, 0}), p1 = at(c1, {0, 0, 0});
    const cvec q0 = at(c2, {0, 0, 0}), q1 = at(c2, {0, 0, 0});
    EXPECT_FALSE(curves_meet_only_at_vertex({0, 0, 0}, &p0, &p1, &q0, &q1, nullptr, nullptr)) << "two closed curves";

    node* far = line({5, 5, 5}, {6, 5, 5});
    const cvec f0 = at(far, {5, 5, 5}), f1 = at(far, {6, 5, 5});
    EXPECT_FALSE(curves_meet_only_at_vertex({0, 0, 0}, &a0, &a1, &f0, &f1, nullptr, nullptr)) << "no shared end";
}

TEST_F(VertexMeet, AClosedPlanarCurveAndAPieceLeavingItsPlaneSteeply)
{
    node* circle = reinterpret_cast<node*>(GDS_create_circle({1, 0, 0}, {0, 0, 1}, 1, DS_temporary, {-1, 0, 0}));
    const cvec c0 = at(circle, {0, 0, 0}), c1 = at(circle, {0, 0, 0});
    struct row {
        vector to;
        bool settled;
    };
    // A line's cone is its direction: it must rise from the circle's plane
    // by more than 0.1 rad.
    const row rows[] = {{{0, 0, 1}, true}, {{1, 0, 0.5}, true}, {{1, 0, 0.05}, false}};
    // The slopes are 90 degrees, atan(0.5) = 0.46 rad and atan(0.05) = 0.05 rad, so only the last
    // falls under the limit.
    for (const row& r : rows) {
        node* piece = line({0, 0, 0}, r.to);
        const cvec l0 = at(piece, {0, 0, 0}), l1 = at(piece, r.to);
        EXPECT_EQ(curves_meet_only_at_vertex({0, 0, 0}, &c0, &c1, &l0, &l1, nullptr, nullptr), r.settled)
            << r.to.x << " " << r.to.z;
    }
}

}  // namespace
