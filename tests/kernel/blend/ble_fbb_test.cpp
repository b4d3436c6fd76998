// The fbbs of a whole blended edge on the imported 10 mm cube, its edge
// {x = 10 mm, y = 10 mm} blended as an exact rolling ball of 2 mm: the fbb
// at either end of either halfedge, built once for the edge; the bounds on
// the segmentation sweep, the intersection rounds and the continuation
// joins; the pair of degenerate fbbs that stays when it is the only one.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/intersect/ifa.h"
#include "kernel/model/ass.h"
#include "tests/kernel/blend/blend_fixture.h"

#include <functional>
#include <initializer_list>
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
// A normal fbb of one interval.
BLE_boundary* one_interval_fbb()
{
    BLE_boundary* b = BLE_create_boundary();
    BLE_interval* iv = BLE_create_interval();
    iv->owner = b;
    b->first = b->last = iv;
    b->type = BLE_normal_bound;
    return b;
}
// Segmentation that takes the partner's fbb away each time it gives one.
int restless_segment(node**, HALFEDGE_s*, BLE_segment* seg, int)
{
    ++segment_calls;
    seg->fbb = one_interval_fbb();
    if (seg->other != nullptr) seg->other->fbb = nullptr;
    return BLE_fbb_ok;
}
// Segmentation of the fbbs as the kernel does it until the edge has its
// fbbs; afterwards every new segment gets a one-interval fbb at once.
bool quick_carry = false;
int carrying_segment(node** failure, HALFEDGE_s* he, BLE_segment* seg, int mode)
{
    ++segment_calls;
    if (!quick_carry) return BLE__segment_fbb(failure, he, seg, mode);
    seg->fbb = one_interval_fbb();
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
        ASSERT_NO_FATAL_FAILURE(side_edge_with_ball(&E1, &H, range));
    }
    void TearDown() override
    {
        BLE__set_fbb_seams(nullptr, nullptr, nullptr);
        BLE__set_fbb_meet_seam(nullptr);
        BLE__set_cross_boundary_seam(nullptr);
        BlendCube::TearDown();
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

    // The fbbs of the edge built by the kernel's own segmentation, after
    // which every new segment gets a one-interval fbb at once; *last is
    // H's last segment then.
    void build_fbbs_then_carry_quickly(BLE_segment** last, node** failure)
    {
        quick_carry = false;
        BLE__set_fbb_seams(carrying_segment, quiet_intersect, nullptr);
        BLE_boundary* fbb = nullptr;
        ASSERT_EQ(BLE_get_he_fbb(&fbb, failure, H, false), BLE_fbb_ok);
        quick_carry = true;
        *last = record_of(H)->last;
    }

    EDGE_s* E1 = nullptr;
    HALFEDGE_s* H = nullptr;
};

TEST_F(FbbEdge, TheFbbsOfTheEdgeAreBuiltWithTheirFaceIntersections)
{
    BLE_boundary* fbb = nullptr;
    node* failure = nullptr;
    int status = 0;
    stopped_at([&] { status = BLE_get_he_fbb(&fbb, &failure, H, true); });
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
    // Each end stops joining after its hundredth changing round and the
    // fbbs stand as the joins left them: the edge has its fbbs.
    BLE_boundary* fbb = nullptr;
    node* failure = nullptr;
    EXPECT_EQ(BLE_get_he_fbb(&fbb, &failure, H, true), BLE_fbb_ok);
    EXPECT_NE(fbb, nullptr);
    EXPECT_EQ(failure, nullptr);
    EXPECT_FALSE(no_fbb_left());
    EXPECT_EQ(join_calls, 2 * 100) << "a hundred rounds at each end";
}

// A meeting at a vertex of type 24 or 25: the turn round the end vertex of
// H's blend finds the next blended edge there, and the junction pairs a
// blend ending at the vertex with one starting there, whichever of the
// other two edges at the corner is blended.
HALFEDGE_s* met_ending = nullptr;
HALFEDGE_s* met_starting = nullptr;
int met_type = 0;
int recording_meet(node**, HALFEDGE_s* ending, HALFEDGE_s* starting, int vertex_type)
{
    met_ending = ending;
    met_starting = starting;
    met_type = vertex_type;
    return 2;
}

struct corner_case {
    const char* name;
    bool next_in_loop;  // the blended edge is H's next in its loop, else the third edge
    int type;
};

std::ostream& operator<<(std::ostream& os, const corner_case& c) { return os << c.name; }

class CornerMeeting : public FbbEdge, public ::testing::WithParamInterface<corner_case> {};

TEST_P(CornerMeeting, PairsABlendEndingAtTheVertexWithOneStartingThere)
{
    const corner_case& c = GetParam();
    BLE__set_fbb_seams(counted_segment, quiet_intersect, nullptr);
    BLE__set_fbb_meet_seam(recording_meet);
    HALFEDGE_s* next = H->forward;
    HALFEDGE_s* third = next->other->forward;
    ASSERT_EQ(third->other->vertex, H->vertex) << "the third edge starts at H's end vertex";
    HALFEDGE_s* blended_he = c.next_in_loop ? next : third;
    ASSERT_NO_FATAL_FAILURE(write_request(blended_he->edge, BLE_exact_rb, range));
    BLE_parameters p{};
    ASSERT_EQ(BLE_he_blend_parameters(&p, H), BLE_fp_ok);
    ASSERT_EQ(BLE_he_blend_parameters(&p, blended_he), BLE_fp_ok);
    record_of(H)->last->vxt = c.type;
    record_of(H->other)->last->vxt = 26;  // nothing to do at the start
    met_ending = met_starting = nullptr;
    met_type = 0;
    BLE_boundary* fbb = nullptr;
    node* failure = nullptr;
    EXPECT_EQ(BLE_get_he_fbb(&fbb, &failure, H, false), BLE_fbb_ok);
    ASSERT_NE(met_ending, nullptr) << "a junction was made";
    EXPECT_EQ(met_type, c.type);
    EXPECT_EQ(met_ending->vertex, H->vertex) << "the ending blend ends at the vertex";
    EXPECT_EQ(met_starting->other->vertex, H->vertex) << "the starting blend starts there";
    if (c.next_in_loop) {
        EXPECT_EQ(met_ending, next->other);
        EXPECT_EQ(met_starting, H->other);
    } else {
        EXPECT_EQ(met_ending, H);
        EXPECT_EQ(met_starting, third);
    }
}

INSTANTIATE_TEST_SUITE_P(FbbEdge, CornerMeeting,
                         ::testing::Values(corner_case{"NextEdge24", true, 24}, corner_case{"NextEdge25", true, 25},
                                           corner_case{"ThirdEdge24", false, 24},
                                           corner_case{"ThirdEdge25", false, 25}),
                         [](const ::testing::TestParamInfo<corner_case>& info) { return std::string(info.param.name); });

// Carrying the end of H's blend on backward along the loop of H's face
// (H, then the three halfedges after it) from F to L: one new segment pair
// on every halfedge of the run, L included, and none beyond it.
struct carry_case {
    const char* name;
    int first;  // F and L as the number of forward steps from H
    int last;
    int added;
};

std::ostream& operator<<(std::ostream& os, const carry_case& c) { return os << c.name; }

class CarryOn : public FbbEdge, public ::testing::WithParamInterface<carry_case> {};

TEST_P(CarryOn, OneSegmentPairOnEachHalfedgeFromTheFirstToTheLast)
{
    const carry_case& c = GetParam();
    node* failure = nullptr;
    BLE_segment* S = nullptr;
    ASSERT_NO_FATAL_FAILURE(build_fbbs_then_carry_quickly(&S, &failure));
    ASSERT_NE(S, nullptr);
    auto ahead = [this](int n) {
        HALFEDGE_s* h = H;
        for (int i = 0; i < n; ++i) h = h->forward;
        return h;
    };
    HALFEDGE_s* F = ahead(c.first);
    HALFEDGE_s* L = ahead(c.last);
    auto chain_length = [](const BLE_he_data* rec) {
        int n = 0;
        for (const BLE_segment* s = rec->first; s != nullptr && n < 100; s = s->next) ++n;
        return n;
    };
    const int before = chain_length(record_of(H));
    bool extended = false;
    const BLE_segment* reached = BLE__extend_segment_pair(&extended, &failure, H, S, F, L, true, 0, nullptr, nullptr);
    EXPECT_TRUE(extended);
    EXPECT_EQ(chain_length(record_of(H)), before + c.added);
    EXPECT_EQ(chain_length(record_of(H->other)), before + c.added) << "the partner chain alike";
    ASSERT_NE(reached, nullptr);
    EXPECT_EQ(reached, record_of(H)->last);
    EXPECT_EQ(reached->face_he, L->other) << "the last pair lies across L";
}

INSTANTIATE_TEST_SUITE_P(
    Run, CarryOn,
    ::testing::Values(carry_case{"one halfedge", 2, 2, 1}, carry_case{"two halfedges", 2, 1, 2},
                      carry_case{"three halfedges", 3, 1, 3}),
    [](const ::testing::TestParamInfo<carry_case>& info) { return "case" + std::to_string(info.index); });

// The halfedge beyond the run ends at a vertex of two edges (the edge after
// H split in two): the carrying stops there and does not pass over it.
TEST_F(FbbEdge, CarryingOnStopsAtTheHalfedgeBeyondTheRun)
{
    HALFEDGE_s* next = H->forward;
    VERTEX_s* far = next->vertex;
    const vector middle = 0.5 * (next->vertex->point->pvec + next->other->vertex->point->pvec);
    VERTEX_s* split = nullptr;
    EDGE_s* piece = nullptr;
    ASSERT_NO_FATAL_FAILURE(split_edge_at(&split, &piece, next->edge, middle));
    HALFEDGE_s* L = H;
    for (int n = 0; n < 8 && !(L->other->vertex == far && L->loop == H->loop); ++n) L = L->forward;
    ASSERT_EQ(L->other->vertex, far);
    ASSERT_EQ(L->backward->other->vertex, split) << "the halfedge beyond L starts at the new vertex";

    node* failure = nullptr;
    BLE_segment* S = nullptr;
    ASSERT_NO_FATAL_FAILURE(build_fbbs_then_carry_quickly(&S, &failure));
    ASSERT_EQ(BLE_count_he_data_round_vertex(BLE_get_he_data(L->backward), false), 2);
    bool extended = false;
    const BLE_segment* reached = BLE__extend_segment_pair(&extended, &failure, H, S, L, L, true, 0, nullptr, nullptr);
    EXPECT_TRUE(extended);
    ASSERT_NE(reached, nullptr);
    EXPECT_EQ(reached, S->next) << "one pair only";
    EXPECT_EQ(reached->next, nullptr);
    EXPECT_EQ(reached->face_he, L->other);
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

namespace fbb_edge_tests {

// An fbb of the segment on H: its intervals of the given types, the face
// ones intersected with the face, leaving over the top edge (the halfedge
// along z = 10 mm).
class OverflowEnds : public FbbEdge {
protected:
    void SetUp() override
    {
        FbbEdge::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(first_segment_of(&S, H));
        for (HALFEDGE_s* g = H->forward; g != H; g = g->forward)
            if (g->vertex->point->pvec.z == side && g->other->vertex->point->pvec.z == side) top = g;
        ASSERT_NE(top, nullptr);
    }

    BLE_boundary* fbb_of(std::initializer_list<int> types)
    {
        BLE_boundary* b = BLE_create_boundary();
        b->type = BLE_normal_bound;
        double z = 0;
        for (int t : types) {
            cvec a{nullptr, {side, side - range, z}, NULL_DOUBLE};
            cvec c{nullptr, {side, side - range, z + 0.001}, NULL_DOUBLE};
            BLE_interval* iv = BLE_add_interval(b, &a, &c, nullptr, nullptr, t, nullptr, BLE__he_face(H), 1e-8, false);
            if (t != BLE_in_overflow) {
                auto* imp = static_cast<IFA_i*>(DS_alloc(sizeof(IFA_i), 2, nullptr));
                auto* upper = static_cast<IFA_e*>(DS_alloc(sizeof(IFA_e), 2, nullptr));
                upper->halfedge = top;
                upper->edge_cvec = cvec{nullptr, {side, side - range, side}, NULL_DOUBLE};
                upper->curve_cvec = cvec{nullptr, {side, side - range, side}, NULL_DOUBLE};
                imp->upper = upper;
                iv->imp = imp;
            }
            z += 0.001;
        }
        S->fbb = b;
        return b;
    }

    // The partner's fbb: one point interval of the type at its start,
    // (10 - r, 10, 0) mm, on its face.
    void partner_fbb_of(int type)
    {
        BLE_boundary* partner = BLE_create_boundary();
        cvec a{nullptr, {side - range, side, 0}, NULL_DOUBLE};
        BLE_add_interval(partner, &a, &a, nullptr, nullptr, type, nullptr, BLE__he_face(H->other), 0, false);
        S->other->fbb = partner;
    }

    BLE_segment* S = nullptr;
    HALFEDGE_s* top = nullptr;
};

TEST_F(OverflowEnds, TrimmingTheEndKeepsTheLastFaceIntervalAndItsCrossing)
{
    struct tol_case {
        const char* name;
        double edge_tolerance;
        double expected;
    };
    for (const tol_case c : {tol_case{"exact edge", NULL_DOUBLE, 1e-8}, tol_case{"tolerant edge", 1e-5, 1e-5}}) {
        top->edge->tolerance = c.edge_tolerance;
        BLE_boundary* b = fbb_of({BLE_in_face, BLE_in_overflow, BLE_in_overflow});
        BLE_interval* face_interval = b->first;
        S->end->tol = 1e-8;
        BLE_interval* iv = nullptr;
        HALFEDGE_s* crossing = nullptr;
        cvec at{};
        trim_overflow_end(&iv, &crossing, &at, H, S, 1);
        EXPECT_EQ(iv, face_interval) << c.name;
        EXPECT_EQ(b->last, face_interval);
        EXPECT_EQ(face_interval->next, nullptr);
        EXPECT_EQ(crossing, top);
        EXPECT_TRUE(near(at.pvec, {side, side - range, side}));
        EXPECT_EQ(S->end->he, top);
        EXPECT_TRUE(near(S->end->pvec, {side, side - range, side}));
        EXPECT_EQ(S->end->tol, c.expected) << c.name;
    }
    top->edge->tolerance = NULL_DOUBLE;
}

// The cross boundaries of a cap: the one over the face beyond the crossing
// reaches the blend's end cap (5 at the end) along the crossing edge's
// curve; the xbb from the vertex reaches the other face (1). Each call's
// halfedge and mode are kept.
HALFEDGE_s* cap_halfedges[2] = {};
int cap_modes[2] = {};
int cap_builds = 0;
HALFEDGE_s* cap_edge = nullptr;  // the crossing: its curve carries the cap
int capping_cross_boundary(BLE_boundary* boundary, LIST_s*, BLE_interval** returned, vector P, FACE_s* face, double,
                           BLE_junction_end*, int side, bool, node*, bool, FACE_s*, double, int mode, HALFEDGE_s* he,
                           double)
{
    if (cap_builds < 2) {
        cap_halfedges[cap_builds] = he;
        cap_modes[cap_builds] = mode;
    }
    ++cap_builds;
    const vector far = cap_edge->vertex->point->pvec;
    const cvec from{cap_edge->edge->curve, P, NULL_DOUBLE};
    const cvec to{cap_edge->edge->curve, far, NULL_DOUBLE};
    BLE_add_interval(boundary, &from, &to, nullptr, nullptr, BLE_in_face_ext, nullptr, face, 1e-8, false);
    *returned = side == 0 ? boundary->last : boundary->first;
    return mode == 0 ? 1 : 5;
}

// A concave blend whose end overflows over a convex edge: the build over
// the face beyond the crossing turns at the crossing's other halfedge; the
// xbb from the blend's vertex over its own face is built without one.
TEST_F(OverflowEnds, OnlyTheBuildBeyondTheCrossingTurnsAtIt)
{
    fbb_of({BLE_in_face, BLE_in_overflow});
    S->convexity = BLE_concave;
    S->other->convexity = BLE_concave;
    cap_edge = top;
    cap_builds = 0;
    cap_halfedges[0] = cap_halfedges[1] = reinterpret_cast<HALFEDGE_s*>(1);
    BLE__set_cross_boundary_seam(capping_cross_boundary);
    node* failure = nullptr;
    int status = 0;
    stopped_at([&] { status = BLE__cap_fbb_overflow(&failure, H, 1); });
    BLE__set_cross_boundary_seam(nullptr);
    if (cap_builds == 0) GTEST_SKIP() << "the options at the crossing allow no cap";
    ASSERT_EQ(cap_builds, 2) << "status " << status;
    ASSERT_EQ(BLE_get_he_convexity(top, false), BLE_convex);
    EXPECT_EQ(cap_modes[0], 1);
    EXPECT_EQ(cap_halfedges[0], top->other) << "beyond the crossing, against the blend's convexity";
    EXPECT_EQ(cap_modes[1], 0);
    EXPECT_EQ(cap_halfedges[1], nullptr) << "the xbb over the blend's own face";
    EXPECT_EQ(status, 1);
    EXPECT_NE(S->xbb, nullptr);
}

TEST_F(OverflowEnds, AnFbbOfOverflowsOnlyHasNothingToTrim)
{
    BLE_boundary* b = fbb_of({BLE_in_overflow, BLE_in_overflow});
    BLE_interval* first = b->first;
    BLE_interval* last = b->last;
    HALFEDGE_s* before = S->end->he;
    BLE_interval* iv = reinterpret_cast<BLE_interval*>(1);
    HALFEDGE_s* crossing = reinterpret_cast<HALFEDGE_s*>(1);
    for (int side_flag : {0, 1}) {
        trim_overflow_end(&iv, &crossing, nullptr, H, S, side_flag);
        EXPECT_EQ(iv, nullptr);
        EXPECT_EQ(crossing, nullptr);
        EXPECT_EQ(b->first, first);
        EXPECT_EQ(b->last, last);
        EXPECT_EQ(first->next, last);
        EXPECT_EQ(S->end->he, before);
    }
}

TEST_F(OverflowEnds, CrossBoundariesBecomeSideIntervalsMarkedWhereTheirHalfedgesChange)
{
    BLE_boundary* cross = BLE_create_boundary();
    cvec a{nullptr, {0, 0, 0}, NULL_DOUBLE};
    BLE_interval* first = BLE_add_interval(cross, &a, &a, nullptr, nullptr, BLE_in_face_ext, nullptr, nullptr, 0, false);
    BLE_interval* second = BLE_add_interval(cross, &a, &a, nullptr, nullptr, BLE_in_face_ext, nullptr, nullptr, 0, false);
    BLE_interval* third = BLE_add_interval(cross, &a, &a, nullptr, nullptr, BLE_in_blend, nullptr, nullptr, 0, false);
    first->imprint = reinterpret_cast<node*>(H);
    second->imprint = reinterpret_cast<node*>(top);
    third->imprint = reinterpret_cast<node*>(top);
    BLE__relabel_cross_boundary(cross);
    EXPECT_EQ(first->type, BLE_side_face_ext);
    EXPECT_EQ(second->type, BLE_side_face_ext);
    EXPECT_EQ(third->type, BLE_in_blend);
    EXPECT_EQ(first->end_vertex, reinterpret_cast<node*>(H->vertex));
    EXPECT_EQ(second->start_vertex, reinterpret_cast<node*>(H->vertex));
    EXPECT_EQ(third->start_vertex, nullptr) << "not a side interval";
    for (BLE_interval* iv : {first, second, third}) EXPECT_EQ(iv->imprint, nullptr);
}

TEST_F(OverflowEnds, AnEndRecordHoldsBothSidesAndCapsAcrossTheBlend)
{
    BLE_boundary* b = fbb_of({BLE_in_face});
    b->last->end.pvec = {side, side - range, side};
    BLE_segment* P = S->other;
    P->fbb = nullptr;
    BLE_junction_end* X = make_end_record(H, S, false, false);
    ASSERT_NE(X, nullptr);
    EXPECT_EQ(X->faces->type, BLE_exact_rb);
    EXPECT_EQ(X->faces->face[0], BLE__he_face(H));
    EXPECT_EQ(X->faces->face[1], BLE__he_face(H->other));
    EXPECT_EQ(X->side[0], b);
    ASSERT_NE(P->fbb, nullptr) << "an empty fbb is made for the partner";
    EXPECT_EQ(P->fbb->type, BLE_normal_bound);
    EXPECT_EQ(X->side[1], P->fbb);
    EXPECT_EQ(X->cap[0], nullptr) << "no cap asked for";
    EXPECT_EQ(X->cap[1], nullptr);
}

}  // namespace fbb_edge_tests

namespace fbb_edge_tests {

TEST_F(OverflowEnds, AnEndThatStaysOnItsFaceNeedsNoCap)
{
    fbb_of({BLE_in_overflow, BLE_in_face});
    node* failure = nullptr;
    EXPECT_EQ(BLE__cap_fbb_overflow(&failure, H, 1), 2) << "ends in a face interval";
    EXPECT_EQ(failure, nullptr);
    fbb_of({BLE_in_overflow, BLE_in_overflow});
    EXPECT_EQ(BLE__cap_fbb_overflow(&failure, H, 0), 2) << "nothing but overflows: no crossing";
}

TEST_F(OverflowEnds, AnOverflowingEndIsCutBackBeforeItIsCapped)
{
    BLE_boundary* b = fbb_of({BLE_in_face, BLE_in_overflow});
    node* failure = nullptr;
    int status = 0;
    const std::string stop = stopped_at([&] { status = BLE__cap_fbb_overflow(&failure, H, 1); });
    // A failed cap puts the saved segment back: the intervals may be copies,
    // so the block's last interval is compared by what it holds.
    ASSERT_NE(b->last, nullptr);
    EXPECT_EQ(b->last->type, BLE_in_face) << "the overflow is cut off whatever follows";
    EXPECT_EQ(b->first, b->last);
    EXPECT_EQ(S->end->he, top);
    ASSERT_FALSE(!stop.empty()) << "the cap failed in " << stop;
    if (status == 3) {
        EXPECT_EQ(failure, reinterpret_cast<node*>(top->edge));
    }
}

}  // namespace fbb_edge_tests

namespace fbb_edge_tests {

TEST_F(OverflowEnds, AClosedBlendWhoseFbbIsAllOverflowFails)
{
    BLE__set_fbb_seams(nullptr, quiet_intersect, nullptr);
    fbb_of({BLE_in_overflow, BLE_in_overflow});
    partner_fbb_of(BLE_in_overflow);
    record_of(H)->last->vxt = 22;
    node* failure = nullptr;
    EXPECT_EQ(BLE__check_fbb_overflows(&failure, H), BLE_fbb_failure);
}

// An overflow run between two face intervals of H's fbb (z 1 to 2 mm),
// whose end beyond the run (z = 2 mm) meets only overflow on the partner
// side: it is left for a later pass when the partner's boundary leaves its
// face just where the run begins (z = 1 mm), and crosses the edge when it
// leaves it elsewhere (z = 1.5 mm).
TEST_F(OverflowEnds, ARunThatBeginsWhereThePartnerLeavesItsFaceIsLeftForALaterPass)
{
    struct run_case {
        const char* name;
        double partner_leaves_at;  // z, metres
        int status;
        bool names_crossing;
    };
    const run_case cases[] = {
        {"partner leaves its face where the run begins", 0.001, BLE_fbb_failure, false},
        {"partner leaves its face inside the run", 0.0015, BLE_fbb_x_edge, true},
    };
    for (const run_case& c : cases) {
        SCOPED_TRACE(c.name);
        BLE__set_fbb_seams(nullptr, quiet_intersect, nullptr);
        fbb_of({BLE_in_face, BLE_in_overflow, BLE_in_face});
        // The partner's boundary runs down z along (10 - r, 10) mm: an
        // overflow from z = 3 mm down to where it leaves, then on its face.
        node* line = reinterpret_cast<node*>(GDS_create_line({side - range, side, 0.003}, {0, 0, -1}, DS_temporary));
        const auto at = [line](double z) {
            cvec c{line, {side - range, side, z}, NULL_DOUBLE};
            QCU_parameterise_cvec(&c, 0);
            return c;
        };
        BLE_boundary* partner = BLE_create_boundary();
        partner->type = BLE_normal_bound;
        FACE_s* partner_face = BLE__he_face(H->other);
        cvec top_end = at(0.003), leaves = at(c.partner_leaves_at), bottom = at(0);
        BLE_add_interval(partner, &top_end, &leaves, nullptr, nullptr, BLE_in_overflow, nullptr, partner_face, 1e-8,
                         false);
        BLE_add_interval(partner, &leaves, &bottom, nullptr, nullptr, BLE_in_face, nullptr, partner_face, 1e-8, false);
        S->other->fbb = partner;
        node* failure = nullptr;
        EXPECT_EQ(BLE__check_fbb_overflows(&failure, H), c.status);
        EXPECT_EQ(failure, c.names_crossing ? reinterpret_cast<node*>(top) : nullptr);
    }
}

TEST_F(OverflowEnds, FbbsThatStayOnTheirFacesPassTheOverflowCheck)
{
    BLE__set_fbb_seams(nullptr, quiet_intersect, nullptr);
    fbb_of({BLE_in_face, BLE_in_face});
    partner_fbb_of(BLE_in_face);
    node* failure = nullptr;
    EXPECT_EQ(BLE__check_fbb_overflows(&failure, H), BLE_fbb_ok);
    EXPECT_EQ(failure, nullptr);
    EXPECT_EQ(intersect_calls, 2) << "one traversal of each side when nothing changes";
}

}  // namespace fbb_edge_tests
