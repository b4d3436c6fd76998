// Filing halfedge point pairs of a face blend between two faces of the
// cube, and the radius-side test of a pair between two perpendicular
// planes.
#include "tests/kernel/blend/blend_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include "kernel/base/null_values.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

namespace {

// Shared set-up for filing tests: the two faces that meet at one cube edge form the face pair, and
// two points on that edge, its vertex V and its midpoint M, serve as contact points. Each test
// starts with an empty pair list, since pair is value-initialised.
class BlendPairFiling : public BlendCube {
protected:
    void SetUp() override
    {
        // Has to run first, as edges[0] is read on the next line.
        BlendCube::SetUp();
        he = edges[0]->halfedge;
        data.type = BLE_exact_rb;
        data.range[0] = 0.5;
        data.range[1] = 0.5;
        // With no tolerance of its own the blend is expected to compare points at session
        // precision, which is why the merge test shifts a point by half of that.
        data.tolerance = NULL_DOUBLE;
        blend.data = &data;
        pair.type = BLE_exact_rb;
        // Side 0 is the face he runs in and side 1 the face across the edge; the index 0 or 1 in
        // type[], he[] and pv[] follows this order.
        pair.face[0] = he->loop->face;
        pair.face[1] = he->other->loop->face;
        // V is the end of he, not its start: he->forward leaves from here, and the other halfedge
        // ends at W.
        V = reinterpret_cast<POINT_s*>(he->vertex->point)->pvec;
        const vector W = reinterpret_cast<POINT_s*>(he->other->vertex->point)->pvec;
        M = 0.5 * (V + W);
    }

    // Counts the pairs linked from first_pair. The bound of 100 ends the walk if a wrong link
    // closes the list into a ring, so the test fails instead of hanging. A pair held only in
    // current_pair is not counted.
    int listed() const
    {
        int n = 0;
        for (const BLE_he_point_pair* p = pair.first_pair; p != nullptr && n < 100; p = p->next) ++n;
        return n;
    }

    // Files one pair for he with the arguments that no test here varies held fixed. The point {1,
    // 1, 1} is there because a null one is refused before anything is filed.
    void fill(int entry, int mode, vector left, vector right, VERTEX_s* vertex)
    {
        BLE__fill_he_pair(he, left, right, 0.5, entry, BLE_sp_dir_with, 0, &pair, &blend, mode, nullptr, vertex,
                          vector{1, 1, 1}, false);
    }

    HALFEDGE_s* he = nullptr;
    BLE_face_blend_data data{};
    BLE_face_blend blend{};
    BLE_face_pair pair{};
    vector V{};
    vector M{};
};

// Calls the function directly because fill() cannot pass a null spine point. The refusal must
// leave both the list and current_pair untouched.
TEST_F(BlendPairFiling, NullSpinePointIsRefusedWithAReport)
{
    report_capture reports;
    BLE__fill_he_pair(he, V, M, 0.5, BLE_enter, 0, 0, &pair, &blend, 0, nullptr, nullptr, null_vector, false);
    EXPECT_EQ(pair.first_pair, nullptr);
    EXPECT_EQ(pair.current_pair, nullptr);
    // Must stop the test when it fails, since the lines below index the first report.
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].format, "GIVEN A NULL SPINE_POINT : NOT ALLOWED ANYMORE");
    EXPECT_EQ(reports.all()[0].routine, "BLE__fill_he_pair");
    EXPECT_EQ(reports.all()[0].error_class, ERR_mild_internal);
}

// Two fills at the same place must end as one pair whose side entry and count sum up both: enter
// twice gives enter with count 2, enter and leave cancel to touch with count 0.
TEST_F(BlendPairFiling, FillsAtTheSamePointsMergeIntoOnePair)
{
    struct row {
        int first, second;
        int entry;
        int count;
    };
    const row rows[] = {{BLE_enter, BLE_enter, BLE_enter, 2}, {BLE_enter, BLE_leave, BLE_touch, 0},
                        {BLE_leave, BLE_leave, BLE_leave, 2}};
    for (const row& r : rows) {
        // Empties the list for the next row; otherwise its first fill would merge into the pair
        // the previous row left and the counts would be off.
        pair.first_pair = nullptr;
        fill(r.first, 0, V, M, nullptr);
        ASSERT_EQ(listed(), 1);
        // No vertex was passed to fill(), so the one stored here was found from the position V
        // alone.
        EXPECT_EQ(pair.first_pair->type[0]->vx, he->vertex) << "the vertex at the point is found";
        EXPECT_EQ(pair.first_pair->type[0]->count, 1);
        // The left point moves by half the session precision, so it is not identical but still
        // counts as the same point.
        fill(r.second, 0, V + vector{0.5 * RES_session_linear(), 0, 0}, M, nullptr);
        ASSERT_EQ(listed(), 1) << r.first << " " << r.second;
        EXPECT_EQ(pair.first_pair->type[0]->entry, r.entry);
        EXPECT_EQ(pair.first_pair->type[0]->count, r.count);
    }
    // Apart: a second pair at the head.
    fill(BLE_enter, 0, M, V, nullptr);
    // The last row left one pair at (V, M). With the points swapped each side is half an edge away
    // from it, so nothing merges and the list grows to two.
    EXPECT_EQ(listed(), 2);
}

// One call with both contact points at M files two pairs: the blend shrinks to nothing there, so
// the place is both entered and left.
TEST_F(BlendPairFiling, CoincidentPointsGiveAnEnterPairAndItsLeaveCopy)
{
    fill(BLE_enter, 0, M, M, nullptr);
    ASSERT_EQ(listed(), 2);
    const BLE_he_point_pair* p = pair.first_pair;
    const BLE_he_point_pair* c = p->next;
    // The pair's own entry tells the two apart; the entries of their sides cannot, as all four are
    // BLE_term.
    EXPECT_EQ(p->entry, BLE_enter);
    EXPECT_EQ(c->entry, BLE_leave);
    EXPECT_EQ(c->previous, p);
    for (const BLE_he_point_pair* q : {p, c}) {
        EXPECT_EQ(q->type[0]->entry, BLE_term);
        EXPECT_EQ(q->type[1]->entry, BLE_term);
    }
    // With shared types, a later merge into one pair would change the count and entry of the other
    // too.
    EXPECT_NE(c->type[0], p->type[0]) << "the copy owns its types";
}

// A single pair (mode 1) whose points coincide is the enter pair, held
// apart from the list, with its leave copy linked after it.
TEST_F(BlendPairFiling, CoincidentSinglePairIsFollowedByItsLeaveCopy)
{
    fill(BLE_enter, 1, M, M, nullptr);
    EXPECT_EQ(listed(), 0) << "a single pair is not listed";
    // In mode 1 the result is reached through current_pair, because first_pair stays null.
    const BLE_he_point_pair* p = pair.current_pair;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->entry, BLE_enter);
    const BLE_he_point_pair* c = p->next;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->entry, BLE_leave);
    EXPECT_EQ(c->previous, p);
    EXPECT_EQ(c->type[0]->entry, BLE_term);
    EXPECT_EQ(c->type[1]->entry, BLE_term);
}

// Fills three times at the points of an existing pair, or apart from it, to show which modes may
// touch the list.
TEST_F(BlendPairFiling, LimitPairOnAFiledOneIsDroppedAndSinglePairsStayApart)
{
    fill(BLE_enter, 0, V, M, nullptr);
    fill(BLE_leave, 2, V, M, nullptr);
    ASSERT_EQ(listed(), 1);
    // Had the mode 2 leave been merged, enter and leave would have cancelled to touch; the
    // unchanged enter shows it was dropped.
    EXPECT_EQ(pair.first_pair->type[0]->entry, BLE_enter);
    fill(BLE_leave, 3, V, M, nullptr);
    EXPECT_EQ(listed(), 1);

    // Mode 1 leaves the list at one pair even though (M, V) matches nothing in it; the new pair is
    // found in current_pair.
    fill(BLE_enter, 1, M, V, nullptr);
    EXPECT_EQ(listed(), 1);
    ASSERT_NE(pair.current_pair, nullptr);
    EXPECT_EQ(pair.current_pair->entry, BLE_enter);
}

// On a closed edge both ends are the same vertex, so a single fill there already stands for two
// crossings, where an ordinary edge gives a count of 1.
TEST_F(BlendPairFiling, CrossingAtTheVertexOfARingEdgeCountsTwo)
{
    HALFEDGE_s ring{};
    HALFEDGE_s ring_other{};
    // Giving both halfedges the same vertex is what makes the edge a ring.
    ring.vertex = he->vertex;
    ring_other.vertex = he->vertex;
    ring.other = &ring_other;
    ring_other.other = &ring;
    BLE__fill_he_pair(&ring, V, M, 0.5, BLE_enter, 0, 0, &pair, &blend, 3, nullptr, he->vertex, vector{1, 1, 1},
                      false);
    ASSERT_EQ(listed(), 1);
    EXPECT_EQ(pair.first_pair->type[0]->count, 2);
    EXPECT_EQ(pair.first_pair->type[0]->position, BLE_transition);
}

// Planes y = 0 (side 0) and x = 0 (side 1), the blend on their positive
// sides with range 0.5.
class BlendPairSides : public BlendCube {
protected:
    void SetUp() override
    {
        BlendCube::SetUp();
        // The second argument is the plane normal, so side 0 faces +y and side 1 faces +x.
        planes[0].surface = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 1, 0}, DS_permanent, {1, 0, 0}));
        planes[1].surface = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {1, 0, 0}, DS_permanent, {0, 1, 0}));
        planes[0].sense = '+';
        planes[1].sense = '+';
        data.type = BLE_exact_rb;
        data.range[0] = 0.5;
        data.range[1] = 0.5;
        blend.data = &data;
        pair.type = BLE_exact_rb;
        pair.face[0] = &planes[0];
        pair.face[1] = &planes[1];
        // Both sides need a nonzero special type, because a side with 0 fails the check whatever
        // its points are.
        pair.special[0] = 2;
        pair.special[1] = 2;
    }

    // Tests side 0 with its own contact P and the centre S fixed, so that only the opposite
    // contact Q varies.
    bool side_0(vector Q) { return BLE__check_he_pair_side(P, Q, S, NULL_DOUBLE, 0, &pair, &blend, nullptr); }

    FACE_s planes[2]{};
    BLE_face_blend_data data{};
    BLE_face_blend blend{};
    BLE_face_pair pair{};
    const vector P{0.5, 0, 0};
    // S lies 0.5 from both planes, matching the range: its foot on y = 0 is P, and its foot on x =
    // 0 is {0, 0.5, 0}, the Q that passes.
    const vector S{0.5, 0.5, 0};
};

// The steps build on each other: flip stays 1 and the type stays double chamfer once set, so their
// order matters.
TEST_F(BlendPairSides, RadiusSideTest)
{
    EXPECT_TRUE(side_0({0, 0.5, 0}));
    EXPECT_FALSE(side_0({0, -0.5, 0}));
    pair.flip[0] = 1;
    EXPECT_FALSE(side_0({0, 0.5, 0})) << "flip inverts the radius check";
    // A double chamfer has no radius to check: flip does not come in.
    pair.type = BLE_double_chl;
    // The same Q failed just above with flip set, so only the change of type lets it pass. The
    // mirrored Q still fails, which shows that a check other than the radius one remains.
    EXPECT_TRUE(side_0({0, 0.5, 0}));
    EXPECT_FALSE(side_0({0, -0.5, 0}));
    // A side without special type never passes.
    pair.special[0] = 0;
    EXPECT_FALSE(side_0({0, 0.5, 0}));
}

TEST_F(BlendPairSides, CoincidentPointsPassWithoutEvaluation)
{
    BLE_face_pair bare{};  // no faces: any evaluation would fail
    EXPECT_TRUE(check_radius_side(P, P + vector{0.5 * RES_linear(), 0, 0}, 0.5, 0, NULL_DOUBLE, &bare, &blend));
    // Points 0.5 apart are not coincident, so the faces are needed, and without them the answer is
    // false.
    EXPECT_FALSE(check_radius_side(P, P + vector{0, 0.5, 0}, 0.5, 0, NULL_DOUBLE, &bare, &blend));
}

}  // namespace

namespace {

// Here side 0 is bounded by an edge: pair.halfedge[0] is set, while side 1 stays free. The range
// of 0.002 is twice the tolerance of 0.001.
class BlendPairCliffSide : public BlendCube {
protected:
    void SetUp() override
    {
        BlendCube::SetUp();
        he = edges[0]->halfedge;
        data.type = BLE_exact_rb;
        data.range[0] = 0.002;
        data.range[1] = 0.002;
        data.tolerance = 1e-3;
        blend.data = &data;
        pair.type = BLE_exact_rb;
        pair.face[0] = he->loop->face;
        pair.face[1] = he->other->loop->face;
        pair.halfedge[0] = he;
        const vector a = reinterpret_cast<POINT_s*>(he->vertex->point)->pvec;
        const vector b = reinterpret_cast<POINT_s*>(he->other->vertex->point)->pvec;
        M = 0.5 * (a + b);
        // The cast relies on the cube's faces being planes. The normals come from the surfaces,
        // without regard to the sense of the faces.
        inward = reinterpret_cast<PLANE_s*>(pair.face[1]->surface)->normal;
        outward = reinterpret_cast<PLANE_s*>(pair.face[0]->surface)->normal;
    }

    HALFEDGE_s* he = nullptr;
    BLE_face_blend_data data{};
    BLE_face_blend blend{};
    BLE_face_pair pair{};
    vector M{};
    vector inward{};
    vector outward{};
};

TEST_F(BlendPairCliffSide, FlipInvertsTheCliffSideTest)
{
    pair.special[0] = 1;
    for (const vector S : {M - 0.002 * outward + 0.002 * inward, M + 0.002 * inward, M - 0.002 * inward}) {
        pair.flip[0] = 0;
        // The plain answer itself is not asserted, only that flip inverts it and that the full
        // check agrees with it.
        const bool plain = check_edge_blend_side(M, S, 0, &pair, &blend, nullptr);
        pair.flip[0] = 1;
        EXPECT_EQ(check_edge_blend_side(M, S, 0, &pair, &blend, nullptr), !plain);
        pair.flip[0] = 0;
        // With both contacts at M the radius check has nothing to reject, so the edge test alone
        // decides.
        EXPECT_EQ(BLE__check_he_pair_side(M, M, S, NULL_DOUBLE, 0, &pair, &blend, nullptr), plain);
    }
}

TEST_F(BlendPairCliffSide, CrossingDirection)
{
    const vector S = M + 0.002 * (inward - outward);
    for (int special : {0, 1}) {
        pair.special[0] = special;
        // Contact points closer than the blend tolerance: no direction to
        // speak of, the assumed one.
        EXPECT_EQ(BLE__crossing_direction(M, M + 0.0001 * inward, S, NULL_DOUBLE, &pair, 0, &blend, nullptr), 1);
    }
    pair.special[0] = 0;
    // At 0.004 the contacts are four times the tolerance apart, so a real direction is worked out.
    const vector Q = M + 0.004 * inward;
    const int plain = BLE__crossing_direction(M, Q, S, NULL_DOUBLE, &pair, 0, &blend, nullptr);
    // Needed besides the sum below, because 0 and 3 would also add up to 3.
    ASSERT_NE(plain, 0);
    pair.flip[0] = 1;
    const int flipped = BLE__crossing_direction(M, Q, S, NULL_DOUBLE, &pair, 0, &blend, nullptr);
    EXPECT_EQ(plain + flipped, 3) << "flip gives the opposite direction";
    pair.halfedge[0] = nullptr;
    // Without a bounding halfedge there is nothing to cross, so the answer is 0.
    EXPECT_EQ(BLE__crossing_direction(M, Q, S, NULL_DOUBLE, &pair, 0, &blend, nullptr), 0);
}

}  // namespace

namespace {

using BlendClassifySide = BlendPairFiling;

// One pair is reused for all calls, so each call must also clear what the one before it stored.
TEST_F(BlendClassifySide, PositionOfAPointOnItsFace)
{
    FACE_s* F = pair.face[0];
    // he ends at V, so the difference is the next side of the square; half of it added to the edge
    // midpoint M gives the middle of the face.
    const vector centre = M + 0.5 * (reinterpret_cast<POINT_s*>(he->forward->vertex->point)->pvec - V);
    BLE_he_point_pair* p = BLE__new_he_point_pair();

    classify_side_point(p, centre, 0, &pair, &blend);
    EXPECT_EQ(p->type[0]->position, BLE_inside);
    EXPECT_EQ(p->he[0], nullptr);

    classify_side_point(p, M, 0, &pair, &blend);
    EXPECT_EQ(p->type[0]->position, BLE_he_unset);
    EXPECT_EQ(p->he[0], he) << "the halfedge of the edge in this face";
    EXPECT_EQ(p->type[0]->vx, nullptr);

    classify_side_point(p, V, 0, &pair, &blend);
    EXPECT_EQ(p->type[0]->position, BLE_he_unset);
    EXPECT_EQ(p->type[0]->vx, he->vertex);
    ASSERT_NE(p->he[0], nullptr);
    // Two halfedges of this face meet at the vertex, so the test accepts either, as long as it
    // lies in F.
    EXPECT_EQ(p->he[0]->loop->face, F);

    // A bounded side: inside counts as outside, the vertex at h's end gives
    // h's forward, a point on h's edge stays inside.
    pair.halfedge[0] = he;
    classify_side_point(p, centre, 0, &pair, &blend);
    EXPECT_EQ(p->type[0]->position, BLE_outside);
    classify_side_point(p, V, 0, &pair, &blend);
    EXPECT_EQ(p->he[0], he->forward);
    EXPECT_EQ(p->type[0]->position, BLE_he_unset);
    classify_side_point(p, M, 0, &pair, &blend);
    // The previous call stored he->forward here, so null shows that the halfedge was reset.
    EXPECT_EQ(p->he[0], nullptr);
    EXPECT_EQ(p->type[0]->position, BLE_inside);
}

}  // namespace
