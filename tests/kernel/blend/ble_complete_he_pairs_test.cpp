// Completing one-sided point pairs between two faces of the fixture cube
// (the planes y = 0 and x = 0): a ball of radius 2 mm inside the cube
// touches them at (2, 0, z) and (0, 2, z) mm.
#include "tests/kernel/blend/blend_fixture.h"

#include "kernel/base/null_values.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <vector>

namespace {

// The members are wired together once in SetUp: blend.data points at data, so a test may pass
// &pair and &blend straight to the pass, and both must live as long as the fixture.
class CompletePairs : public BlendCube {
protected:
    void SetUp() override
    {
        BlendCube::SetUp();
        // Three consecutive vertices of the outer loop fix the plane of a face: if all three have
        // y = 0, the whole face lies on y = 0. The exact comparison with 0 relies on the cube's
        // corners having coordinates of exactly 0 there.
        for (FACE_s* f : faces) {
            const vector p = reinterpret_cast<POINT_s*>(f->loop->halfedge->vertex->point)->pvec;
            const vector q = reinterpret_cast<POINT_s*>(f->loop->halfedge->forward->vertex->point)->pvec;
            const vector r = reinterpret_cast<POINT_s*>(f->loop->halfedge->forward->forward->vertex->point)->pvec;
            if (p.y == 0 && q.y == 0 && r.y == 0) pair.face[0] = f;
            if (p.x == 0 && q.x == 0 && r.x == 0) pair.face[1] = f;
        }
        // A fatal failure in SetUp keeps the test body from running, so no test works with a
        // half-filled face pair.
        ASSERT_NE(pair.face[0], nullptr);
        ASSERT_NE(pair.face[1], nullptr);
        pair.sense[0] = pair.sense[1] = 1;  // the balls roll inside the cube
        pair.type = BLE_exact_rb;
        data.type = BLE_exact_rb;
        // Lengths are in metres, so 0.002 is the 2 mm radius, the same on both sides.
        data.range[0] = data.range[1] = 0.002;
        data.tolerance = NULL_DOUBLE;
        blend.data = &data;
    }

    // Files a pair at the head of the list: a null point is a missing side.
    BLE_he_point_pair* add(vector left, vector right, int left_entry, int right_entry)
    {
        BLE_he_point_pair* p = BLE__new_he_point_pair();
        p->pv[0] = left;
        p->pv[1] = right;
        p->spine_point = null_vector;
        p->type[0]->entry = left_entry;
        p->type[1]->entry = right_entry;
        p->entry = combine_entries(left_entry, right_entry);
        p->next = pair.first_pair;
        // The old head must point back at the new one. The new pair's own previous is not written
        // here and stays as allocated.
        if (pair.first_pair != nullptr) pair.first_pair->previous = p;
        pair.first_pair = p;
        return p;
    }

    std::vector<BLE_he_point_pair*> listed() const
    {
        std::vector<BLE_he_point_pair*> out;
        // The cap of 100 ends the walk if a faulty merge links the list into a ring; the size
        // checks then fail instead of the test hanging.
        for (BLE_he_point_pair* p = pair.first_pair; p != nullptr && out.size() < 100; p = p->next) out.push_back(p);
        return out;
    }

    static bool near(vector a, vector b) { return std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z) < 1e-12; }

    BLE_face_blend_data data{};
    BLE_face_blend blend{};
    BLE_face_pair pair{};
};

TEST_F(CompletePairs, AnEmptyListSucceedsWithoutMakingAnything)
{
    EXPECT_TRUE(BLE__complete_he_pairs(&pair, &blend));
    EXPECT_EQ(pair.first_pair, nullptr);
}

TEST_F(CompletePairs, TwoComplementaryOneSidedPairsBecomeOneCompletePair)
{
    const vector left{0.002, 0, 0.005}, right{0, 0.002, 0.005};
    // Since add works at the head, the pass meets these pairs in the reverse of the order written
    // here.
    add(left, null_vector, BLE_enter, BLE_unset);
    add(null_vector, right, BLE_unset, BLE_enter);
    // A second ball elsewhere, completed on its own.
    add(vector{0.002, 0, 0.008}, null_vector, BLE_leave, BLE_unset);
    add(null_vector, vector{0, 0.002, 0.008}, BLE_unset, BLE_leave);
    ASSERT_TRUE(BLE__complete_he_pairs(&pair, &blend));
    const std::vector<BLE_he_point_pair*> pairs = listed();
    ASSERT_EQ(pairs.size(), 2u);
    int at_5 = 0;
    for (const BLE_he_point_pair* p : pairs) {
        EXPECT_NE(p->pv[0].x, NULL_DOUBLE);
        EXPECT_NE(p->pv[1].x, NULL_DOUBLE);
        if (near(p->pv[0], left)) {
            ++at_5;
            EXPECT_TRUE(near(p->pv[1], right));
        }
        // Comparing two truth values checks both directions: the head has no predecessor, and a
        // pair further down must have one.
        EXPECT_EQ(p->previous == nullptr, p == pair.first_pair);
    }
    // Without this count the check inside the loop could be skipped for both pairs and the test
    // would still pass.
    EXPECT_EQ(at_5, 1);
}

TEST_F(CompletePairs, APairCompleteBeforeThePassFailsItsBall)
{
    const vector left{0.002, 0, 0.005}, right{0, 0.002, 0.005};
    add(left, null_vector, BLE_enter, BLE_unset);
    add(null_vector, right, BLE_unset, BLE_enter);
    // Filed last, the complete pair heads the list, in front of two halves that would merge if
    // they were alone.
    add(left, right, BLE_enter, BLE_enter);
    EXPECT_FALSE(BLE__complete_he_pairs(&pair, &blend));
    EXPECT_EQ(listed().size(), 3u) << "nothing merged after the failure";
}

TEST_F(CompletePairs, APairCompletedToOnePointBecomesALeaveCopyBeforeTheEnterPair)
{
    // The ball centred 2 mm above the edge x = y = 0 touches both faces
    // where they meet.
    const vector corner{0, 0, 0.005};
    // Both halves carry the same point but opposite entries, enter on the left and leave on the
    // right.
    add(corner, null_vector, BLE_enter, BLE_unset);
    add(null_vector, corner, BLE_unset, BLE_leave);
    ASSERT_TRUE(BLE__complete_he_pairs(&pair, &blend));
    const std::vector<BLE_he_point_pair*> pairs = listed();
    ASSERT_EQ(pairs.size(), 2u);
    // The order is part of the result: the leave pair comes first in the list.
    EXPECT_EQ(pairs[0]->entry, BLE_leave);
    EXPECT_EQ(pairs[1]->entry, BLE_enter);
    for (const BLE_he_point_pair* p : pairs) {
        EXPECT_EQ(p->type[0]->entry, BLE_term);
        EXPECT_EQ(p->type[1]->entry, BLE_term);
        EXPECT_TRUE(near(p->pv[0], corner));
        EXPECT_TRUE(near(p->pv[1], corner));
    }
    // With shared types, changing the entry of one pair would silently change the other.
    EXPECT_NE(pairs[0]->type[0], pairs[1]->type[0]) << "the copy owns its types";
}

}  // namespace
