// The fbbs of a whole blended edge on the imported 10 mm cube, its edge
// {x = 10 mm, y = 10 mm} blended as an exact rolling ball of 2 mm: the fbb
// at either end of either halfedge, built once for the edge; the bounds on
// the segmentation sweep, the intersection rounds and the continuation
// joins; the pair of degenerate fbbs that stays when it is the only one.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/model/ass.h"
#include "tests/kernel/blend/blend_fixture.h"

#include <functional>
#include <string>

namespace fbb_edge_tests {

constexpr double side = 0.01;   // the cube's edge, metres
constexpr double range = 0.002;

bool near(vector a, vector b) { return BLE__coincide(a, b, 1e-9); }

int segment_calls = 0;
int intersect_calls = 0;
int join_calls = 0;

int counted_segment(node** failure, HALFEDGE_s* he, BLE_segment* seg, int mode)
{
    ++segment_calls;
    return BLE__segment_fbb(failure, he, seg, mode);
}
// Intersection that finds every interval already on its face.
int quiet_intersect(node**, bool*, HALFEDGE_s*, BLE_segment*, BLE_boundary*)
{
    ++intersect_calls;
    return BLE_fbb_ok;
}
// Intersection that claims a change on every call.
int restless_intersect(node**, bool* changed, HALFEDGE_s*, BLE_segment*, BLE_boundary*)
{
    ++intersect_calls;
    *changed = true;
    return BLE_fbb_ok;
}
// Segmentation that takes the partner's fbb away each time it gives one.
int restless_segment(node**, HALFEDGE_s*, BLE_segment* seg, int)
{
    ++segment_calls;
    BLE_boundary* b = BLE_create_boundary();
    BLE_interval* iv = BLE_create_interval();
    iv->owner = b;
    b->first = b->last = iv;
    b->type = BLE_normal_bound;
    seg->fbb = b;
    if (seg->other != nullptr) seg->other->fbb = nullptr;
    return BLE_fbb_ok;
}
// A join that reports a change every round.
int restless_join(node**, BLE_he_data*, bool, bool, bool)
{
    ++join_calls;
    return 1;
}

class FbbEdge : public BlendCube {
protected:
    void SetUp() override
    {
        BlendCube::SetUp();
        if (HasFatalFailure()) return;
        segment_calls = intersect_calls = join_calls = 0;
        for (EDGE_s* e : edges) {
            const vector a = e->halfedge->vertex->point->pvec;
            const vector b = e->halfedge->other->vertex->point->pvec;
            if (a.x == side && a.y == side && b.x == side && b.y == side) E1 = e;
        }
        ASSERT_NE(E1, nullptr);
        for (HALFEDGE_s* h : {E1->halfedge, E1->halfedge->other}) {
            const HALFEDGE_s* n = h->forward;
            if (n->vertex->point->pvec.x == side && n->other->vertex->point->pvec.x == side) H = h;
        }
        ASSERT_NE(H, nullptr);
        ATTRIBUTE_s* a = ASS_make_attrib(BLE_blend_attdef());
        const double reals[8] = {range, range, range, range, 0, 0, 1, 1};
        const int integers[5] = {BLE_exact_rb, 1, 1, 0, 0};
        ASS_set_field(a, 0, 8, reals);
        ASS_set_field(a, 1, 5, integers);
        ASSERT_EQ(ASS_attach_attrib(reinterpret_cast<node*>(E1), a), 1);
    }
    void TearDown() override
    {
        BLE__set_fbb_seams(nullptr, nullptr, nullptr);
        BlendCube::TearDown();
    }

    static std::string stopped_at(const std::function<void()>& action)
    {
        return ERR_protect(
            [&] {
                action();
                return std::string();
            },
            [](const ERR_record& r) {
                if (r.code != ERR_code_not_available) {
                    ADD_FAILURE() << "unexpected failure in " << r.routine;
                    return std::string("?");
                }
                return std::string(r.routine);
            });
    }

    // No segment of either chain has an fbb.
    bool no_fbb_left() const
    {
        for (HALFEDGE_s* h : {H, H->other}) {
            const BLE_he_data* rec = record_of(h);
            if (rec == nullptr) continue;
            int n = 0;
            for (const BLE_segment* s = rec->first; s != nullptr && n < 100; s = s->next, ++n)
                if (s->fbb != nullptr) return false;
        }
        return true;
    }

    EDGE_s* E1 = nullptr;
    HALFEDGE_s* H = nullptr;
};

TEST_F(FbbEdge, TheFbbsOfTheEdgeAreBuiltWithTheirFaceIntersections)
{
    BLE_boundary* fbb = nullptr;
    node* failure = nullptr;
    int status = 0;
    const std::string stop = stopped_at([&] { status = BLE_get_he_fbb(&fbb, &failure, H, true); });
    if (!stop.empty()) GTEST_SKIP() << "the fbbs need " << stop;
    ASSERT_EQ(status, BLE_fbb_ok);
    ASSERT_NE(fbb, nullptr);
    ASSERT_NE(fbb->first, nullptr);
    EXPECT_EQ(fbb->first->type, BLE_in_face);
    EXPECT_NE(fbb->first->imp, nullptr) << "intersected with its face";
}

// With the face intersection standing aside (every interval already on
// its face), the fbbs come from the segmentation alone.
TEST_F(FbbEdge, EitherEndOfEitherHalfedgeGivesItsFbbBuiltOnce)
{
    BLE__set_fbb_seams(counted_segment, quiet_intersect, nullptr);
    struct end_case {
        bool partner;
        bool at_start;
    };
    int calls_after_first = -1;
    for (const end_case c : {end_case{false, true}, end_case{false, false}, end_case{true, true}, end_case{true, false}}) {
        HALFEDGE_s* h = c.partner ? H->other : H;
        BLE_boundary* fbb = nullptr;
        node* failure = reinterpret_cast<node*>(1);
        ASSERT_EQ(BLE_get_he_fbb(&fbb, &failure, h, c.at_start), BLE_fbb_ok);
        EXPECT_EQ(failure, nullptr) << "cleared on entry";
        if (calls_after_first < 0) calls_after_first = segment_calls;
        ASSERT_NE(fbb, nullptr);
        EXPECT_EQ(fbb->type, BLE_normal_bound);
        ASSERT_NE(fbb->first, nullptr);
        EXPECT_EQ(fbb->first, fbb->last);
        EXPECT_EQ(fbb->first->face, BLE__he_face(h));
        const vector from = c.partner ? vector{side - range, side, side} : vector{side, side - range, 0};
        const vector to = c.partner ? vector{side - range, side, 0} : vector{side, side - range, side};
        EXPECT_TRUE(near(fbb->first->start.pvec, from));
        EXPECT_TRUE(near(fbb->last->end.pvec, to));
    }
    EXPECT_EQ(segment_calls, calls_after_first) << "later calls build nothing";
    EXPECT_GE(calls_after_first, 2);
}

TEST_F(FbbEdge, ASweepThatNeverSettlesStopsAfterAHundredTraversals)
{
    BLE__set_fbb_seams(restless_segment, quiet_intersect, nullptr);
    BLE_boundary* fbb = nullptr;
    node* failure = nullptr;
    EXPECT_EQ(BLE_get_he_fbb(&fbb, &failure, H, true), BLE_fbb_failure);
    EXPECT_EQ(fbb, nullptr);
    EXPECT_TRUE(no_fbb_left());
    EXPECT_EQ(segment_calls, 2 * 100) << "two segmentations per traversal";
}

TEST_F(FbbEdge, IntersectionRoundsThatNeverSettleStopAfterAHundredTraversals)
{
    BLE__set_fbb_seams(counted_segment, restless_intersect, nullptr);
    BLE_boundary* fbb = nullptr;
    node* failure = nullptr;
    EXPECT_EQ(BLE_get_he_fbb(&fbb, &failure, H, false), BLE_fbb_failure);
    EXPECT_TRUE(no_fbb_left());
    EXPECT_EQ(intersect_calls, 2 * 100) << "one segment a side";
}

TEST_F(FbbEdge, AContinuationJoinThatKeepsChangingStopsAfterAHundredRounds)
{
    BLE__set_fbb_seams(counted_segment, quiet_intersect, restless_join);
    BLE_parameters p{};
    ASSERT_EQ(BLE_he_blend_parameters(&p, H), BLE_fp_ok);
    // Both ends of the blend continue onto the next edge.
    record_of(H)->last->vxt = BLE_vxt_joint;
    record_of(H->other)->last->vxt = BLE_vxt_joint;
    BLE_boundary* fbb = nullptr;
    node* failure = nullptr;
    EXPECT_EQ(BLE_get_he_fbb(&fbb, &failure, H, true), BLE_fbb_failure);
    EXPECT_TRUE(no_fbb_left());
    EXPECT_EQ(join_calls, 100);
}

TEST_F(FbbEdge, TheOnlyPairIsKeptEvenWhenBothFbbsArePoints)
{
    BLE_parameters p{};
    ASSERT_EQ(BLE_he_blend_parameters(&p, H), BLE_fp_ok);
    BLE_segment* S = record_of(H)->first;
    ASSERT_EQ(S->next, nullptr);
    for (BLE_segment* s : {S, S->other}) {
        BLE_boundary* b = BLE_create_boundary();
        cvec at{nullptr, {side, side, 0}, NULL_DOUBLE};
        BLE_add_interval(b, &at, &at, nullptr, nullptr, BLE_pnt_face, nullptr, nullptr, 0, false);
        b->type = BLE_degen_bound;
        s->fbb = b;
    }
    node* failure = nullptr;
    EXPECT_EQ(drop_degenerate_pairs(&failure, H), BLE_fbb_ok);
    EXPECT_EQ(record_of(H)->first, S);
    EXPECT_EQ(record_of(H)->last, S);
    EXPECT_EQ(record_of(H->other)->first, S->other);
    EXPECT_EQ(failure, nullptr);
}

}  // namespace fbb_edge_tests
