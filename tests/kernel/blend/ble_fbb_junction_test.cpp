// Where the fbbs of two blends meet at a vertex, on the imported 10 mm cube
// with exact rolling balls of 2 mm: the vertex types a meeting records; a
// corner where two blended edges of the face x = 10 mm meet an unblended
// third; the edge {x = 10 mm, y = 10 mm} split at mid-height into two
// blended edges, whose blends run on through the joint; and a join that
// fails or unwinds, which leaves the junction's vertex types as they were.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/intersect/ifa.h"
#include "kernel/model/ass.h"
#include "kernel/model/mod.h"
#include "tests/kernel/blend/blend_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <functional>
#include <string>

namespace fbb_junction_tests {

constexpr double junction_side = 0.01;    // the cube's edge, metres
constexpr double junction_range = 0.002;  // the balls' range

void request_ball_on(EDGE_s* edge, double range = junction_range)
{
    write_blend_request(edge, BLE_exact_rb, range);
}

int stored_end_type(const HALFEDGE_s* h)
{
    const BLE_he_data* rec = BLE__he_record(h);
    return rec != nullptr && rec->last != nullptr ? rec->last->vxt : -100;
}

class FbbJunction : public BlendCube {
protected:
    void TearDown() override
    {
        BLE__set_join_segments_seam(nullptr);
        BLE__set_cross_boundary_seam(nullptr);
        BLE__set_join_link_seam(nullptr);
        BlendCube::TearDown();
    }

    // The cube edge whose two vertices share these two coordinates (0 x,
    // 1 y, 2 z) at the cube's far side.
    EDGE_s* edge_at(int c1, int c2) const { return edge_where(c1, c2, junction_side); }

    // Balls on the edges {x = y = 10 mm} and {x = z = 10 mm}, and their
    // halfedges in the face x = 10 mm. Call under ASSERT_NO_FATAL_FAILURE.
    void two_balls(HALFEDGE_s** h1, HALFEDGE_s** h2) const
    {
        EDGE_s* E1 = edge_at(0, 1);
        EDGE_s* E2 = edge_at(0, 2);
        ASSERT_NE(E1, nullptr);
        ASSERT_NE(E2, nullptr);
        ASSERT_NO_FATAL_FAILURE(request_ball_on(E1));
        ASSERT_NO_FATAL_FAILURE(request_ball_on(E2));
        *h1 = in_x_face(E1);
        *h2 = in_x_face(E2);
        ASSERT_NE(*h1, nullptr);
        ASSERT_NE(*h2, nullptr);
    }

    // The edge's halfedge in the face x = 10 mm.
    static HALFEDGE_s* in_x_face(EDGE_s* e)
    {
        if (loop_at_x(e->halfedge, junction_side)) return e->halfedge;
        return loop_at_x(e->halfedge->other, junction_side) ? e->halfedge->other : nullptr;
    }

};

TEST_F(FbbJunction, AMeetingRecordsItsVertexTypeByHowTheBlendsMet)
{
    EDGE_s* E1 = edge_at(0, 1);
    ASSERT_NE(E1, nullptr);
    request_ball_on(E1);
    BLE_parameters p{};
    ASSERT_EQ(BLE_he_blend_parameters(&p, E1->halfedge), BLE_fp_ok);
    BLE_he_data* rec = record_of(E1->halfedge);
    ASSERT_NE(rec, nullptr);
    struct type_case {
        int type;
        bool straight;
        int expected;
    };
    const type_case cases[] = {{3, true, 21},  {15, true, 21}, {4, true, 19},  {12, true, 19}, {25, true, 24},
                               {1, true, 1},   {24, true, 24}, {23, true, 23}, {3, false, 25}, {19, false, 25},
                               {1, false, 25}, {25, false, 25}};
    for (const type_case c : cases) {
        rec->last->vxt = -1;
        EXPECT_EQ(set_meeting_vertex_type(c.type, rec, c.straight), c.expected)
            << c.type << (c.straight ? " straight" : " not straight");
        EXPECT_EQ(rec->last->vxt, c.expected) << "stored at the end of the blend";
    }
}

TEST_F(FbbJunction, BlendsWithoutFbbsHaveNothingToMeet)
{
    HALFEDGE_s *h1 = nullptr, *h2 = nullptr;
    ASSERT_NO_FATAL_FAILURE(two_balls(&h1, &h2));
    BLE_parameters p{};
    ASSERT_EQ(BLE_he_blend_parameters(&p, h1), BLE_fp_ok);
    ASSERT_EQ(BLE_he_blend_parameters(&p, h2), BLE_fp_ok);
    HALFEDGE_s* ending = h1->vertex == h2->other->vertex ? h1 : h2;
    HALFEDGE_s* starting = ending == h1 ? h2 : h1;
    node* failure = nullptr;
    EXPECT_EQ(meet_fbbs_at_vertex(&failure, ending, starting, 25), 2);
    EXPECT_EQ(failure, nullptr);
    EXPECT_EQ(record_of(ending)->last->fbb, nullptr) << "nothing made";
}

// Two blended edges of the face x = 10 mm meet at the corner (10, 10, 10)
// mm, where the third edge is not blended: their fbbs in that face end
// where the two balls' boundaries cross.
TEST_F(FbbJunction, FbbsMeetingAtACornerNeedNoFurtherMeeting)
{
    HALFEDGE_s *h1 = nullptr, *h2 = nullptr;
    ASSERT_NO_FATAL_FAILURE(two_balls(&h1, &h2));
    HALFEDGE_s* ending = h1->vertex == h2->other->vertex ? h1 : h2;
    HALFEDGE_s* starting = ending == h1 ? h2 : h1;
    ASSERT_EQ(ending->vertex, starting->other->vertex);

    int s1 = 0, s2 = 0;
    stopped_at([&] {
        BLE_boundary* fbb = nullptr;
        node* failure = nullptr;
        s1 = BLE_get_he_fbb(&fbb, &failure, ending, false);
        s2 = BLE_get_he_fbb(&fbb, &failure, starting, true);
    });
    ASSERT_EQ(s1, BLE_fbb_ok);
    ASSERT_EQ(s2, BLE_fbb_ok);
    const BLE_segment* U = record_of(ending)->last;
    const BLE_segment* W = record_of(starting)->first;
    const vector corner{junction_side, junction_side - junction_range, junction_side - junction_range};
    EXPECT_TRUE(BLE__coincide(U->fbb->last->end.pvec, corner, 1e-10));
    EXPECT_TRUE(BLE__coincide(W->fbb->first->start.pvec, corner, 1e-10));

    HALFEDGE_s* found = nullptr;
    const int b = classify_end_pair(&found, ending, starting, record_of(ending)->last, record_of(starting)->first);
    const int c = classify_end_pair(&found, starting->other, ending->other, record_of(starting)->first->other,
                                    record_of(ending)->last->other);
    EXPECT_TRUE((b == 4 && c == 1) || (b == 1 && c == 4)) << "classes " << b << " and " << c;

    const BLE_interval* u_last = U->fbb->last;
    const BLE_interval* w_first = W->fbb->first;
    const int t1 = stored_end_type(ending);
    const int t2 = stored_end_type(starting->other);
    node* failure = nullptr;
    EXPECT_EQ(meet_fbbs_at_vertex(&failure, ending, starting, t1), 2);
    EXPECT_EQ(record_of(ending)->last, U);
    EXPECT_EQ(record_of(starting)->first, W);
    EXPECT_EQ(U->fbb->last, u_last);
    EXPECT_EQ(W->fbb->first, w_first);
    EXPECT_EQ(stored_end_type(ending), t1);
    EXPECT_EQ(stored_end_type(starting->other), t2);
}

// ---------------------------------------------------------------------------
// Continuation joins at a vertex of two edges
// ---------------------------------------------------------------------------

class SplitEdgeJunction : public FbbJunction {
protected:
    void SetUp() override
    {
        FbbJunction::SetUp();
        if (HasFatalFailure()) return;
        split_edge_halves halves;
        ASSERT_NO_FATAL_FAILURE(split_blended_edge(&halves, junction_range));
        middle = halves.middle;
        lower = halves.lower;
        upper = halves.upper;
        ASSERT_EQ(lower->forward, upper);
    }

    // Both blends with their records and chains.
    void make_chains()
    {
        BLE_parameters p{};
        ASSERT_EQ(BLE_he_blend_parameters(&p, lower), BLE_fp_ok);
        ASSERT_EQ(BLE_he_blend_parameters(&p, upper), BLE_fp_ok);
        ASSERT_EQ(record_of(upper)->backward, record_of(lower));
    }

    // The lower blend's last segment, given a normal fbb of one face
    // interval up the line (10, 10 - r, z) mm from the bottom to the middle.
    BLE_segment* lower_with_fbb_to_middle() const
    {
        BLE_segment* U = record_of(lower)->last;
        BLE_boundary* b = BLE_create_boundary();
        b->type = BLE_normal_bound;
        const cvec from{nullptr, {junction_side, junction_side - junction_range, 0}, NULL_DOUBLE};
        const cvec to{nullptr, {junction_side, junction_side - junction_range, junction_side / 2}, NULL_DOUBLE};
        BLE_add_interval(b, &from, &to, nullptr, nullptr, BLE_in_face, nullptr, BLE__he_face(lower), 1e-8, false);
        U->fbb = b;
        return U;
    }

    VERTEX_s* middle = nullptr;
    HALFEDGE_s* lower = nullptr;  // ends at the middle vertex, in the face x = 10 mm
    HALFEDGE_s* upper = nullptr;  // starts there
};

TEST_F(SplitEdgeJunction, BlendsRunningOnThroughTheJointNeedNoJoin)
{
    int status = 0;
    stopped_at([&] {
        BLE_boundary* fbb = nullptr;
        node* failure = nullptr;
        status = BLE_get_he_fbb(&fbb, &failure, lower, true);
    });
    ASSERT_EQ(status, BLE_fbb_ok);
    const BLE_segment* U = record_of(lower)->last;
    ASSERT_NE(U->fbb, nullptr);
    BLE_boundary* upper_fbb = nullptr;
    node* failure = nullptr;
    ASSERT_EQ(BLE_get_he_fbb(&upper_fbb, &failure, upper, true), BLE_fbb_ok);
    const vector joint{junction_side, junction_side - junction_range, junction_side / 2};
    EXPECT_TRUE(BLE__coincide(U->fbb->last->end.pvec, joint, 1e-8));
    EXPECT_TRUE(BLE__coincide(upper_fbb->first->start.pvec, joint, 1e-8));

    EXPECT_EQ(join_fbbs_at_vertex(&failure, record_of(upper), false, false, true), 2)
        << "same faces and cliffs, no overflow";
    EXPECT_EQ(stored_end_type(lower), BLE_vxt_joint);
    EXPECT_EQ(stored_end_type(upper->other), BLE_vxt_joint);
}

namespace {

int junction_types_seen[2] = {};
int join_segment_calls = 0;
const HALFEDGE_s* seen_lower = nullptr;
const HALFEDGE_s* seen_upper = nullptr;

bool refusing_join(node**, BLE_he_data*, BLE_he_data*, HALFEDGE_s*, cvec*, HALFEDGE_s*, cvec*, bool, bool, bool, bool,
                   bool)
{
    ++join_segment_calls;
    junction_types_seen[0] = stored_end_type(seen_lower);
    junction_types_seen[1] = stored_end_type(seen_upper->other);
    return false;
}

bool unwinding_join(node**, BLE_he_data*, BLE_he_data*, HALFEDGE_s*, cvec*, HALFEDGE_s*, cvec*, bool, bool, bool, bool,
                    bool)
{
    ++join_segment_calls;
    ERR_report("BLE", "BLE_FBB", "join_segments_at_vertex", ERR_severe, 0, "forced");
    return false;
}

}  // namespace

// The lower blend's end is taken out of the join (its fbb has no start on
// the face), so the join has the upper blend's start to carry back.
TEST_F(SplitEdgeJunction, AJoinThatFailsOrUnwindsLeavesTheJunctionsVertexTypes)
{
    ASSERT_NO_FATAL_FAILURE(make_chains());
    lower_with_fbb_to_middle();
    seen_lower = lower;
    seen_upper = upper;
    struct join_case {
        const char* name;
        BLE_join_segments_fn seam;
        bool unwinds;
    };
    for (const join_case c : {join_case{"refused", refusing_join, false}, join_case{"unwinding", unwinding_join, true}}) {
        const int before_lower = 23;
        const int before_upper = 17;
        record_of(lower)->last->vxt = before_lower;
        record_of(upper->other)->last->vxt = before_upper;
        BLE__set_join_segments_seam(c.seam);
        join_segment_calls = 0;
        junction_types_seen[0] = junction_types_seen[1] = 0;
        int status = 0;
        const bool unwound = ERR_protect(
            [&] {
                node* failure = nullptr;
                status = join_fbbs_at_vertex(&failure, record_of(upper), true, false, false);
                return false;
            },
            [](const ERR_record&) { return true; });
        EXPECT_EQ(unwound, c.unwinds) << c.name;
        EXPECT_GE(join_segment_calls, 1) << c.name << ": the chains were to be carried";
        if (!c.unwinds) {
            EXPECT_EQ(status, 3) << c.name;
            EXPECT_EQ(junction_types_seen[0], 24) << "while the join runs";
            EXPECT_EQ(junction_types_seen[1], 24);
        }
        EXPECT_EQ(stored_end_type(lower), before_lower) << c.name;
        EXPECT_EQ(stored_end_type(upper->other), before_upper) << c.name;
    }
}

TEST_F(SplitEdgeJunction, BoundariesOpenAtBothEndsOrMissingNeedNoJoin)
{
    ASSERT_NO_FATAL_FAILURE(make_chains());
    node* failure = nullptr;
    EXPECT_EQ(join_fbbs_at_vertex(&failure, record_of(upper), false, false, true), 2) << "no fbb at the start";
    EXPECT_EQ(join_fbbs_at_vertex(&failure, record_of(upper), true, false, true), 2) << "no fbb at the end";
    EXPECT_EQ(failure, nullptr);
}

}  // namespace fbb_junction_tests

namespace fbb_junction_tests {

// ---------------------------------------------------------------------------
// The rescue of a failed blend
// ---------------------------------------------------------------------------

class FbbRescue : public FbbJunction {
protected:
    void SetUp() override
    {
        FbbJunction::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(side_edge_with_ball(&E1, &H, junction_range));
        ASSERT_EQ(H, in_x_face(E1));
        BLE_parameters p{};
        ASSERT_EQ(BLE_he_blend_parameters(&p, H), BLE_fp_ok);
        int type = 0;
        ASSERT_EQ(BLE__get_vx_type(&type, H, false), BLE_vxe_ok);
        ASSERT_EQ(BLE__get_vx_type(&type, H->other, false), BLE_vxe_ok);
    }

public:
    EDGE_s* E1 = nullptr;
    HALFEDGE_s* H = nullptr;
};

TEST_F(FbbRescue, BlendsTheRescueDoesNotApplyToAreLeftAsTheyWere)
{
    struct rescue_case {
        const char* name;
        std::function<void(FbbRescue&)> prepare;
    };
    const rescue_case cases[] = {
        {"standing alone at both ends", [](FbbRescue&) {}},
        {"first segment with an fbb",
         [](FbbRescue& t) {
             BLE_boundary* b = BLE_create_boundary();
             b->type = BLE_normal_bound;
             record_of(t.H)->first->fbb = b;
         }},
        {"variable convexity", [](FbbRescue& t) { ASSERT_TRUE(BLE_split_last_segment(t.H, BLE_concave)); }},
        {"cliff-edge blend",
         [](FbbRescue& t) {
             ATTRIBUTE_s* a = ASS_find_attrib(reinterpret_cast<node*>(t.E1), BLE_blend_attdef());
             ASSERT_NE(a, nullptr);
             const int integers[5] = {BLE_cliff_edge, 1, 1, 0, 0};
             ASS_set_field(a, 1, 5, integers);
             ASSERT_EQ(BLE_drawn_blend_type(t.H), BLE_cliff_edge);
         }},
    };
    for (const rescue_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on a fresh pair of chains.
        BLE_segment* W = record_of(H)->first;
        W->fbb = nullptr;
        BLE_insert_segment_pair(W, W->other, record_of(H), record_of(H->other), nullptr, nullptr);
        c.prepare(*this);
        if (HasFatalFailure()) return;
        // Both chains, the types at both ends of the blend and the store.
        node* failure = reinterpret_cast<node*>(1);
        expect_failure_puts_back(BLE_fbb_failure, record_of(H)->first, [&] { return BLE__rescue_fbb(&failure, H); });
        EXPECT_EQ(failure, nullptr) << "cleared on entry";
    }
}

}  // namespace fbb_junction_tests

namespace fbb_junction_tests {

// ---------------------------------------------------------------------------
// Extending a short fbb
// ---------------------------------------------------------------------------

namespace {

int end_searches = 0;

// The far end found where the short fbb (the segment before the new one)
// already ends: no gap at all.
int end_at_own_end(vector* X, HALFEDGE_s** end_he, double* tol, HALFEDGE_s*, BLE_segment* U, bool, bool)
{
    ++end_searches;
    *X = U->previous->fbb->last->end.pvec;
    *end_he = nullptr;
    *tol = 1e-8;
    return BLE_fbb_ok;
}

}  // namespace

// The blend of {x = 10 mm, y = 10 mm} stops short in the face x = 10 mm
// below the corner (10, 10, 10) mm, where the blended edge {y = 10 mm,
// z = 10 mm} comes in.
class ShortFbb : public FbbJunction {
protected:
    void SetUp() override
    {
        FbbJunction::SetUp();
        if (HasFatalFailure()) return;
        prepare(junction_range);
    }
    // The blends, E3's of the given range, and the two hand-made fbbs.
    void prepare(double neighbour_range)
    {
        EDGE_s* E1 = edge_at(0, 1);
        E3 = edge_at(1, 2);
        ASSERT_NE(E1, nullptr);
        ASSERT_NE(E3, nullptr);
        request_ball_on(E1);
        request_ball_on(E3, neighbour_range);
        H = in_x_face(E1);
        ASSERT_NE(H, nullptr);
        ASSERT_EQ(H->vertex->point->pvec.z, junction_side) << "the corner at H's end";
        BLE_parameters p{};
        ASSERT_EQ(BLE_he_blend_parameters(&p, H), BLE_fp_ok);
        ASSERT_EQ(BLE_he_blend_parameters(&p, H->other->backward), BLE_fp_ok);
        S = record_of(H)->last;
        ASSERT_NE(S, nullptr);
        ASSERT_EQ(H->other->backward->edge, E3);
        const double y = junction_side - junction_range;
        const double top = junction_side - junction_range;
        fbb_on(S, {junction_side, y, 0}, {junction_side, y, top}, BLE__he_face(H));
        fbb_on(S->other, {y, junction_side, top}, {y, junction_side, 0}, BLE__he_face(H->other));
    }
    void TearDown() override
    {
        BLE__set_small_fbb_end_seam(nullptr);
        FbbJunction::TearDown();
    }

    static void fbb_on(BLE_segment* seg, vector from, vector to, FACE_s* face)
    {
        BLE_boundary* b = BLE_create_boundary();
        b->type = BLE_normal_bound;
        const cvec a{nullptr, from, NULL_DOUBLE};
        const cvec c{nullptr, to, NULL_DOUBLE};
        BLE_add_interval(b, &a, &c, nullptr, nullptr, BLE_in_face, nullptr, face, 1e-8, false);
        b->segment = seg;
        seg->fbb = b;
        BLE_set_seg_end(seg, nullptr, to, 1e-8, false);
        BLE_set_seg_end(seg, nullptr, from, 1e-8, true);
    }

    // The fixture again from a fresh session, E3's ball of the given range.
    void restart_with_neighbour_range(double range)
    {
        BlendCube::TearDown();
        edges.clear();
        faces.clear();
        vertices.clear();
        BlendCube::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        prepare(range);
    }

    EDGE_s* E3 = nullptr;
    HALFEDGE_s* H = nullptr;
    BLE_segment* S = nullptr;
};

TEST_F(ShortFbb, BothSidesEndingOnHalfedgesNeedNothing)
{
    S->end->he = H->forward;
    S->other->start->he = H->other->backward;
    BLE__set_small_fbb_end_seam(end_at_own_end);
    end_searches = 0;
    BLE_boundary* fbb = S->fbb;
    node* failure = nullptr;
    EXPECT_TRUE(BLE__extend_small_fbb(&failure, H, S));
    EXPECT_EQ(record_of(H)->last, S);
    EXPECT_EQ(chain_length(record_of(H)), 1);
    EXPECT_EQ(chain_length(record_of(H->other)), 1);
    EXPECT_EQ(S->fbb, fbb);
    EXPECT_EQ(S->end->he, H->forward);
    EXPECT_EQ(end_searches, 0);
}

// With equal ranges the ball at the corner is a sphere, which has no bound
// on the face: the new side is a point at the short fbb's end, found
// without any end search.
TEST_F(ShortFbb, WithoutABoundOnTheFaceTheNewSideIsAPointAtTheShortEnd)
{
    BLE__set_small_fbb_end_seam(end_at_own_end);
    end_searches = 0;
    const vector short_end = S->fbb->last->end.pvec;
    node* failure = nullptr;
    bool extended = false;
    const std::string stop = stopped_at([&] { extended = BLE__extend_small_fbb(&failure, H, S); });
    ASSERT_FALSE(!stop.empty()) << "the extension failed in " << stop;
    EXPECT_TRUE(extended);
    EXPECT_EQ(end_searches, 0);
    ASSERT_EQ(chain_length(record_of(H)), 2) << "the new pair stays";
    BLE_segment* A = S->next;
    ASSERT_NE(A, nullptr);
    EXPECT_EQ(record_of(H)->last, A);
    EXPECT_EQ(record_of(H->other)->first, A->other);
    EXPECT_EQ(A->other->next, S->other);
    EXPECT_EQ(S->vxt, BLE_vxt_joint);
    EXPECT_NE(A->blend, nullptr);
    for (const BLE_segment* side : {A, A->other}) {
        ASSERT_NE(side->fbb, nullptr);
        EXPECT_EQ(side->fbb->type, BLE_degen_bound);
        ASSERT_NE(side->fbb->first, nullptr);
        EXPECT_EQ(side->fbb->first, side->fbb->last);
        EXPECT_EQ(side->fbb->first->type, BLE_pnt_face);
        EXPECT_TRUE(BLE__coincide(side->fbb->first->start.pvec, short_end, 1e-12));
    }
    EXPECT_EQ(A->end->he, nullptr) << "the short end's halfedge, none";
}

// A neighbouring ball of 3 mm leaves a torus between its blend and the
// face, with a bound there; the end search finds the short end itself.
TEST_F(ShortFbb, AGapOfNoLengthPutsTheShortEndOnTheHalfedgeAtTheVertex)
{
    ASSERT_NO_FATAL_FAILURE(restart_with_neighbour_range(0.003));
    BLE__set_small_fbb_end_seam(end_at_own_end);
    end_searches = 0;
    const int type_before = S->vxt;
    node* failure = nullptr;
    bool extended = false;
    const std::string stop = stopped_at([&] { extended = BLE__extend_small_fbb(&failure, H, S); });
    ASSERT_FALSE(!stop.empty()) << "the extension failed in " << stop;
    EXPECT_TRUE(extended);
    EXPECT_EQ(end_searches, 1);
    EXPECT_EQ(record_of(H)->last, S) << "the new pair is gone";
    EXPECT_EQ(S->next, nullptr);
    EXPECT_EQ(record_of(H->other)->first, S->other);
    EXPECT_EQ(S->other->previous, nullptr);
    EXPECT_EQ(chain_length(record_of(H)), 1);
    EXPECT_EQ(chain_length(record_of(H->other)), 1);
    EXPECT_EQ(S->end->he, H->forward);
    EXPECT_EQ(S->vxt, type_before) << "the end's vertex type is back on S";
}

// With the neighbouring blend recorded as concave the new blend's two
// ranges meet with opposite sense, and the search for the new fbb's far
// end round the vertex has to take the crossing of that sense: it finds
// it on the face's top edge {x = z = 10 mm}, between the short end's
// y = 8 mm and the corner, and writes it into the new segment's end.
TEST_F(ShortFbb, TheFarEndOfOpposedRangesIsFoundOnTheNextEdge)
{
    for (double neighbour : {0.001, 0.0015, 0.003, 0.004}) {
        SCOPED_TRACE(::testing::Message() << "neighbouring ball of " << neighbour * 1000 << " mm");
        ASSERT_NO_FATAL_FAILURE(restart_with_neighbour_range(neighbour));
        BLE_he_data* neighbour_record = BLE_get_he_data(H->other->backward);
        ASSERT_NE(neighbour_record, nullptr);
        ASSERT_NE(neighbour_record->last, nullptr);
        neighbour_record->last->convexity = BLE_concave;
        report_capture reports;
        node* failure = nullptr;
        const std::string stop = stopped_at([&] { BLE__extend_small_fbb(&failure, H, S); });
        ASSERT_TRUE(stop.empty()) << "the call failed in " << stop;
        for (const captured_report& r : reports.all())
            EXPECT_NE(r.format, "failed to find boundary end $d");
        BLE_segment* A = S->next;
        ASSERT_NE(A, nullptr) << "the new pair stays after S";
        ASSERT_NE(A->end, nullptr);
        const vector X = A->end->pvec;
        ASSERT_FALSE(vector_is_null(X));
        EXPECT_NEAR(X.x, junction_side, 1e-9);
        EXPECT_NEAR(X.z, junction_side, 1e-9);
        EXPECT_GT(X.y, junction_side - junction_range);
        EXPECT_LT(X.y, junction_side);
    }
}

TEST_F(ShortFbb, SidesWithoutFbbsCannotBeExtended)
{
    S->other->fbb = nullptr;
    node* failure = nullptr;
    EXPECT_FALSE(BLE__extend_small_fbb(&failure, H, S));
    EXPECT_EQ(chain_length(record_of(H)), 1);
}

// The new fbb's ends are relaxed onto its two surfaces within the
// tolerances they were given (the short end's and the far end's): the
// hand-made short end at (10, 8, 8) mm lies a millimetre from the new
// bound, far beyond either, so no boundary curve is sought from it. Ends
// settled from nothing would be left unrelaxed and handed on as they were.
TEST_F(ShortFbb, AnEndFarFromTheNewSurfacesStopsTheExtensionBeforeACurveIsSought)
{
    for (double short_end_tol : {1e-8, 3e-4}) {
        SCOPED_TRACE(::testing::Message() << "short end tolerance " << short_end_tol);
        ASSERT_NO_FATAL_FAILURE(restart_with_neighbour_range(0.003));
        BLE_get_he_data(H->other->backward)->last->convexity = BLE_concave;
        S->end->tol = short_end_tol;
        node* failure = nullptr;
        bool extended = true;
        const std::string stop = stopped_at([&] { extended = BLE__extend_small_fbb(&failure, H, S); });
        ASSERT_TRUE(stop.empty()) << "the call failed in " << stop;
        EXPECT_FALSE(extended);
        BLE_segment* A = S->next;
        ASSERT_NE(A, nullptr) << "the new pair stays after a failure";
        ASSERT_NE(A->start, nullptr);
        EXPECT_EQ(A->start->tol, short_end_tol) << "the short end's tolerance carried";
        ASSERT_NE(A->fbb, nullptr);
        EXPECT_EQ(A->fbb->type, BLE_no_bound) << "no boundary curve sought";
        EXPECT_EQ(A->fbb->first, nullptr);
    }
}

}  // namespace fbb_junction_tests

namespace fbb_junction_tests {

// ---------------------------------------------------------------------------
// Carrying towards a meeting, cutting an fbb, and what a join checks
// ---------------------------------------------------------------------------

class MeetingSteps : public FbbJunction {
protected:
    void SetUp() override
    {
        FbbJunction::SetUp();
        if (HasFatalFailure()) return;
        EDGE_s* E1 = nullptr;
        ASSERT_NO_FATAL_FAILURE(side_edge_with_ball(&E1, &H, junction_range));
        ASSERT_EQ(H, in_x_face(E1));
        BLE_parameters p{};
        ASSERT_EQ(BLE_he_blend_parameters(&p, H), BLE_fp_ok);
        S = record_of(H)->last;
        ASSERT_NE(S, nullptr);
    }

    // An fbb on seg of `n` curve-less face intervals, 1 mm apart up the line
    // (10, 8, z) mm.
    static BLE_boundary* fbb_of(BLE_segment* seg, int n, FACE_s* face)
    {
        BLE_boundary* b = BLE_create_boundary();
        b->type = BLE_normal_bound;
        b->segment = seg;
        for (int i = 0; i < n; ++i) {
            const cvec a{nullptr, {junction_side, junction_side - junction_range, 0.001 * i}, NULL_DOUBLE};
            const cvec c{nullptr, {junction_side, junction_side - junction_range, 0.001 * (i + 1)}, NULL_DOUBLE};
            BLE_add_interval(b, &a, &c, nullptr, nullptr, BLE_in_face, nullptr, face, 1e-8, false);
        }
        seg->fbb = b;
        return b;
    }

    HALFEDGE_s* H = nullptr;
    BLE_segment* S = nullptr;
};

TEST_F(MeetingSteps, CarryingTowardsAMeetingStopsByItsOptionsListsAndStops)
{
    BLE_segment* P = S->other;
    const FACE_s* own[2] = {BLE_seg_face(S), nullptr};
    const FACE_s* across[2] = {BLE_seg_face(P), nullptr};
    const FACE_s* elsewhere[2] = {BLE__he_face(H->forward->other), nullptr};
    struct advance_case {
        const char* name;
        bool end_1;
        bool start_1;
        const FACE_s* const* list_a;
        const FACE_s* const* list_b;
        int n_listed;
        bool stop_at_end;
        int expected;
    };
    const advance_case cases[] = {
        {"nothing to carry", false, false, nullptr, nullptr, 0, false, 1},
        {"both ends want to move", true, true, nullptr, nullptr, 0, false, 5},
        {"already on the listed faces", false, false, own, across, 1, false, 3},
        {"listed faces elsewhere", false, false, elsewhere, across, 1, false, 1},
        {"the end at its stop halfedge", false, false, nullptr, nullptr, 0, true, 4},
    };
    S->end->he = H->forward;
    for (const advance_case& c : cases) {
        bool end_options[9] = {};
        bool start_options[9] = {};
        end_options[1] = c.end_1;
        start_options[1] = c.start_1;
        BLE_segment* out = nullptr;
        node* failure = nullptr;
        const FACE_s* none[2] = {nullptr, nullptr};
        EXPECT_EQ(advance_to_meeting(&failure, &out, S, H, record_of(H), end_options, start_options,
                                     c.list_a != nullptr ? c.list_a : none, c.list_b != nullptr ? c.list_b : none,
                                     c.n_listed, c.stop_at_end ? H->forward : nullptr, nullptr, nullptr,
                                     c.stop_at_end, false, nullptr),
                  c.expected)
            << c.name;
        EXPECT_EQ(out, S) << c.name << ": nothing carried";
        EXPECT_EQ(record_of(H)->last, S) << c.name;
    }
}

TEST_F(MeetingSteps, CuttingAnFbbKeepsItUpToThePointAndRelinksThePairLast)
{
    BLE_boundary* b = fbb_of(S, 3, BLE__he_face(H));
    BLE_interval* middle_interval = b->first->next;
    BLE_segment* P = S->other;
    BLE_boundary* partner_fbb = fbb_of(P, 1, BLE__he_face(H->other));
    P->start->he = H->other->backward;  // the partner's corresponding end is settled
    const vector at{junction_side, junction_side - junction_range, 0.0015};
    BLE_segment* out = nullptr;
    EXPECT_TRUE(cut_fbb_at_point(&out, at, 1e-7, H->forward, S, middle_interval, record_of(H), 0));
    EXPECT_EQ(out, S);
    EXPECT_EQ(b->last, middle_interval);
    EXPECT_EQ(middle_interval->next, nullptr);
    EXPECT_TRUE(BLE__coincide(middle_interval->end.pvec, at, 1e-12)) << "a curve-less end takes the point";
    EXPECT_EQ(middle_interval->imp, nullptr);
    EXPECT_EQ(S->end->he, H->forward);
    EXPECT_TRUE(BLE__coincide(S->end->pvec, at, 1e-12));
    EXPECT_EQ(S->end->tol, 1e-7);
    EXPECT_EQ(record_of(H)->last, S);
    EXPECT_EQ(record_of(H->other)->first, P);
    EXPECT_EQ(P->fbb, partner_fbb) << "the partner's end has its halfedge: left alone";
}

namespace {

bool joining_join(node**, BLE_he_data*, BLE_he_data*, HALFEDGE_s*, cvec*, HALFEDGE_s*, cvec*, bool, bool, bool, bool,
                  bool)
{
    ++join_segment_calls;
    return true;
}

}  // namespace

// After the chains were carried, the partner ends must meet across the
// join: an end on a halfedge needs the other's on its partner halfedge.
TEST_F(SplitEdgeJunction, AJoinWhosePartnerEndsDoNotMeetReportsFour)
{
    ASSERT_NO_FATAL_FAILURE(make_chains());
    BLE_segment* U = lower_with_fbb_to_middle();
    BLE_segment* W = record_of(upper)->first;
    BLE__set_join_segments_seam(joining_join);
    struct partner_case {
        const char* name;
        HALFEDGE_s* w_partner_end;
        HALFEDGE_s* u_partner_start;
        HALFEDGE_s* w_start;
        int expected;
    };
    HALFEDGE_s* across = lower->other;
    const partner_case cases[] = {
        {"only W's partner on a halfedge", across, nullptr, nullptr, 4},
        {"only U's partner on a halfedge", nullptr, across, nullptr, 4},
        {"neither, W's start free", nullptr, nullptr, nullptr, 1},
    };
    for (const partner_case& c : cases) {
        W->other->end->he = c.w_partner_end;
        U->other->start->he = c.u_partner_start;
        W->start->he = c.w_start;
        join_segment_calls = 0;
        node* failure = nullptr;
        EXPECT_EQ(join_fbbs_at_vertex(&failure, record_of(upper), true, false, false), c.expected) << c.name;
        EXPECT_EQ(join_segment_calls, 1) << c.name;
    }
}

// A start whose face intersection enters the face at no halfedge takes
// no part: its fbb goes and stays gone when the join fails.
TEST_F(SplitEdgeJunction, AStartEnteringItsFaceAtNoHalfedgeLosesItsFbb)
{
    ASSERT_NO_FATAL_FAILURE(make_chains());
    BLE_segment* U = record_of(lower)->last;
    BLE_segment* W = record_of(upper)->first;
    const double y = junction_side - junction_range;
    BLE_boundary* u_fbb = BLE_create_boundary();
    u_fbb->type = BLE_normal_bound;
    const cvec a{nullptr, {junction_side, y, 0}, NULL_DOUBLE};
    const cvec m{nullptr, {junction_side, y, junction_side / 2}, NULL_DOUBLE};
    const cvec z{nullptr, {junction_side, y, junction_side}, NULL_DOUBLE};
    BLE_add_interval(u_fbb, &a, &m, nullptr, nullptr, BLE_in_face, nullptr, BLE__he_face(lower), 1e-8, false);
    BLE_add_interval(u_fbb, &m, &m, nullptr, nullptr, BLE_in_overflow, nullptr, BLE__he_face(lower), 1e-8, false);
    U->fbb = u_fbb;
    BLE_boundary* w_fbb = BLE_create_boundary();
    w_fbb->type = BLE_normal_bound;
    BLE_interval* w_first =
        BLE_add_interval(w_fbb, &m, &z, nullptr, nullptr, BLE_in_face, nullptr, BLE__he_face(upper), 1e-8, false);
    auto* imp = static_cast<IFA_i*>(DS_alloc(sizeof(IFA_i), 2, nullptr));
    *imp = IFA_i{};
    w_first->imp = imp;  // met its face, entering at no halfedge
    W->fbb = w_fbb;
    ASSERT_TRUE(BLE_seg_face_in_own_loop(W));
    seen_lower = lower;
    seen_upper = upper;
    BLE__set_join_segments_seam(refusing_join);
    join_segment_calls = 0;
    node* failure = nullptr;
    const int status = join_fbbs_at_vertex(&failure, record_of(upper), false, false, false);
    EXPECT_EQ(W->fbb, nullptr);
    if (join_segment_calls == 0) GTEST_SKIP() << "the cube's blend options allow no carrying";
    EXPECT_EQ(status, 3);
}

namespace {

int cross_builds = 0;
BLE_interval* cross_last = nullptr;
FACE_s* cross_face = nullptr;

// A cross boundary that runs from the point into `cross_face` and stops
// there without meeting the other end: one face-extension interval, still
// holding the halfedge it ran along.
int stopping_cross_boundary(BLE_boundary* boundary, LIST_s*, BLE_interval** returned, vector P, FACE_s*, double,
                            BLE_junction_end*, int side, bool, node*, bool, FACE_s*, double, int, HALFEDGE_s* he,
                            double)
{
    ++cross_builds;
    const cvec at{nullptr, P, NULL_DOUBLE};
    cross_last = BLE_add_interval(boundary, &at, &at, nullptr, nullptr, BLE_in_face_ext, nullptr, cross_face, 1e-8,
                                  false);
    cross_last->imprint = reinterpret_cast<node*>(cross_face);
    *returned = side == 0 ? boundary->last : boundary->first;
    return 3;
}

// The link of a cross boundary into its end records, refused; what it was
// handed is kept.
int links_asked = 0;
bool linked_relabelled = false;
int linked_type = 0;
int refusing_link(BLE_relink_request* request)
{
    ++links_asked;
    linked_relabelled = cross_last != nullptr && request->interval[1] == cross_last && cross_last->imprint == nullptr;
    linked_type = cross_last != nullptr ? cross_last->type : 0;
    return 0;
}

}  // namespace

// The lower blend's boundary leaves its face before the joint; carrying is
// refused, so the join builds a cross boundary from the end of U's fbb. It
// stops on the face beyond the halfedge after the upper piece, whose far
// vertex (the cube's corner) has three edges: the boundary is taken,
// relabelled (its imprint halfedges cleared) and handed to the link, though
// the joint itself has only two edges.
TEST_F(SplitEdgeJunction, ACrossBoundaryStoppingBesideTheBlendsFarCornerIsTaken)
{
    ASSERT_NO_FATAL_FAILURE(make_chains());
    BLE_segment* U = record_of(lower)->last;
    const double y = junction_side - junction_range;
    HALFEDGE_s* crossing = lower->backward;
    ASSERT_EQ(crossing->loop, lower->loop);
    BLE_boundary* u_fbb = BLE_create_boundary();
    u_fbb->type = BLE_normal_bound;
    const cvec a{nullptr, {junction_side, y, 0.001}, NULL_DOUBLE};
    const cvec m{nullptr, {junction_side, y, 0.004}, NULL_DOUBLE};
    BLE_interval* face_part =
        BLE_add_interval(u_fbb, &a, &m, nullptr, nullptr, BLE_in_face, nullptr, BLE__he_face(lower), 1e-8, false);
    BLE_add_interval(u_fbb, &m, &m, nullptr, nullptr, BLE_in_overflow, nullptr, BLE__he_face(lower), 1e-8, false);
    auto* imp = static_cast<IFA_i*>(DS_alloc(sizeof(IFA_i), 2, nullptr));
    *imp = IFA_i{};
    auto* upper_end = static_cast<IFA_e*>(DS_alloc(sizeof(IFA_e), 2, nullptr));
    *upper_end = IFA_e{};
    upper_end->halfedge = crossing;
    upper_end->edge_cvec = m;
    upper_end->curve_cvec = m;
    imp->upper = upper_end;
    face_part->imp = imp;
    U->fbb = u_fbb;

    ASSERT_NE(BLE_he_data_forward(record_of(upper)), nullptr) << "the records round the corner, as the set-up leaves them";
    ASSERT_EQ(BLE_n_edges_at_he_vertex(upper), 3) << "the corner";
    ASSERT_EQ(BLE_n_edges_at_he_vertex(lower), 2) << "the joint";
    cross_face = BLE__he_face(upper->forward->other);
    cross_builds = 0;
    cross_last = nullptr;
    seen_lower = lower;
    seen_upper = upper;
    BLE__set_join_segments_seam(refusing_join);
    BLE__set_cross_boundary_seam(stopping_cross_boundary);
    BLE__set_join_link_seam(refusing_link);
    links_asked = 0;
    linked_relabelled = false;
    linked_type = 0;
    node* failure = nullptr;
    int status = 0;
    stopped_at([&] { status = join_fbbs_at_vertex(&failure, record_of(upper), true, false, true); });
    BLE__set_cross_boundary_seam(nullptr);
    BLE__set_join_link_seam(nullptr);
    ASSERT_EQ(cross_builds, 1) << "built from the end of U's fbb";
    EXPECT_EQ(links_asked, 1) << "taken";
    EXPECT_TRUE(linked_relabelled) << "relabelled before the link";
    EXPECT_EQ(linked_type, BLE_in_face_ext) << "the stopping end stays a face extension";
    EXPECT_EQ(status, 3) << "the link refused, nothing joined";
}

}  // namespace fbb_junction_tests

namespace fbb_junction_tests {

// The upper piece of the split edge runs on into the lower piece at the
// joint (type 23) and stands alone at the cube's corner: the rescue merges
// it into the lower blend, which is then to carry the boundary on.
TEST_F(SplitEdgeJunction, ARescueThroughAJointUnblendsTheBlendAndLinksPastIt)
{
    ASSERT_NO_FATAL_FAILURE(make_chains());
    int T1 = 0, T2 = 0;
    ASSERT_EQ(BLE__get_vx_type(&T1, upper->other, false), BLE_vxe_ok);
    ASSERT_EQ(BLE__get_vx_type(&T2, upper, false), BLE_vxe_ok);
    ASSERT_EQ(T1, BLE_vxt_joint);
    ASSERT_NE(T2, 1);
    ASSERT_NE(T2, BLE_vxt_joint);
    BLE_he_data* R = record_of(upper);
    BLE_he_data* Q = record_of(upper->other);
    BLE_he_data* before = R->backward;
    BLE_he_data* after = R->forward;
    ASSERT_EQ(before, record_of(lower));
    node* failure = nullptr;
    const std::string stop = stopped_at([&] { BLE__rescue_fbb(&failure, upper); });
    EXPECT_EQ(record_of(lower)->last->vxt, T2) << "the lower blend now ends where the upper one did";
    EXPECT_EQ(before->forward, after) << "the loop's records pass over the upper piece";
    EXPECT_EQ(after->backward, before);
    EXPECT_EQ(R->other, Q);
    for (const BLE_segment* s = R->first; s != nullptr; s = s->next) EXPECT_EQ(s->type, BLE_unblended);
    for (const BLE_segment* s = Q->first; s != nullptr; s = s->next) EXPECT_EQ(s->type, BLE_unblended);
    ASSERT_FALSE(!stop.empty()) << "the neighbour's segmentation failed in " << stop;
}

}  // namespace fbb_junction_tests

namespace fbb_junction_tests {

// The blends of {x = 10, y = 10} mm (H1, ending at the corner (10, 10, 10)
// mm) and {x = 10, z = 10} mm (H2, starting there), their end records set
// by hand.
class EndPairs : public FbbJunction {
protected:
    void SetUp() override
    {
        FbbJunction::SetUp();
        if (HasFatalFailure()) return;
        HALFEDGE_s *a = nullptr, *b = nullptr;
        ASSERT_NO_FATAL_FAILURE(two_balls(&a, &b));
        H1 = a->vertex == b->other->vertex ? a : b;
        H2 = H1 == a ? b : a;
        ASSERT_EQ(H1->forward, H2);
        BLE_parameters p{};
        ASSERT_EQ(BLE_he_blend_parameters(&p, H1), BLE_fp_ok);
        ASSERT_EQ(BLE_he_blend_parameters(&p, H2), BLE_fp_ok);
        U = record_of(H1)->last;
        W = record_of(H2)->first;
        for (BLE_segment* s : {U, W, U->other, W->other}) {
            s->start->he = nullptr;
            s->end->he = nullptr;
        }
    }

    HALFEDGE_s* H1 = nullptr;
    HALFEDGE_s* H2 = nullptr;
    BLE_segment* U = nullptr;
    BLE_segment* W = nullptr;
};

TEST_F(EndPairs, EndPairsAreClassifiedByHowTheirHalfedgesFaceEachOther)
{
    // X: an edge of the face x = 10 mm away from the corner; Y: a halfedge
    // of the loop across X whose partner is not in X's loop.
    HALFEDGE_s* X = H2->forward;
    HALFEDGE_s* Y = nullptr;
    for (HALFEDGE_s* g = X->other->forward; g != X->other; g = g->forward)
        if (g->other->loop != X->loop) Y = g;
    ASSERT_NE(Y, nullptr);
    struct pair_case {
        const char* name;
        HALFEDGE_s* end_he;
        HALFEDGE_s* start_he;
        int expected;
        HALFEDGE_s* found;
    };
    const pair_case cases[] = {
        {"both still at the vertex", H1, H2, 3, nullptr},
        {"across one edge from both sides", X, X->other, 1, X->other},
        {"across the edge one way only", X, Y, 2, X},
        {"only one on a halfedge", X, nullptr, 5, nullptr},
        {"neither on a halfedge, one face", nullptr, nullptr, 4, nullptr},
    };
    for (const pair_case& c : cases) {
        U->end->he = c.end_he;
        W->start->he = c.start_he;
        HALFEDGE_s* found = reinterpret_cast<HALFEDGE_s*>(1);
        EXPECT_EQ(classify_end_pair(&found, H1, H2, U, W), c.expected) << c.name;
        if (c.expected == 1 || c.expected == 2) {
            EXPECT_EQ(found, c.expected == 2 ? X->other : c.found) << c.name;
        } else {
            EXPECT_EQ(found, nullptr) << c.name;
        }
    }
}

TEST_F(EndPairs, BlendsMeetWhenBothPairsMeetOrOneSidesEndsShareAFace)
{
    HALFEDGE_s* X = H2->forward;
    struct meet_case {
        const char* name;
        HALFEDGE_s* u_end;
        HALFEDGE_s* w_start;
        HALFEDGE_s* w_partner_end;
        HALFEDGE_s* u_partner_start;
        bool partners_on_one_face;
        bool meets;
    };
    const meet_case cases[] = {
        {"both sides still at the vertex", H1, H2, H2->other, H1->other, false, true},
        {"across an edge, the partners free on one face", X, X->other, nullptr, nullptr, true, true},
        {"across an edge, the partners free on two faces", X, X->other, nullptr, nullptr, false, false},
        {"neither side on a halfedge", nullptr, nullptr, nullptr, nullptr, true, false},
        {"one end only on a halfedge", X, nullptr, nullptr, nullptr, false, false},
    };
    HALFEDGE_s* own_face_he = U->other->face_he;
    for (const meet_case& c : cases) {
        U->end->he = c.u_end;
        W->start->he = c.w_start;
        W->other->end->he = c.w_partner_end;
        U->other->start->he = c.u_partner_start;
        U->other->face_he = c.partners_on_one_face ? W->other->face_he : own_face_he;
        bool first = true, second = true;
        EXPECT_EQ(ends_meet(&first, &second, H1, H2, record_of(H1), record_of(H2), 25, false), c.meets) << c.name;
    }
}

}  // namespace fbb_junction_tests

namespace fbb_junction_tests {

// A second attempt whose carrying cannot reach a stop puts everything
// back: both pairs at their chain ends and both provisional vertex types.
TEST_F(EndPairs, AFailedMergePutsBackBothPairsAndBothVertexTypes)
{
    BLE_he_data* Q1 = record_of(H1);
    BLE_he_data* Q2 = record_of(H2);
    Q1->last->vxt = 24;
    Q2->other->last->vxt = 17;
    meeting_option_records options{};
    options.u_end[4] = true;  // U's end would run along as a cliff, but it has no halfedge to run from
    node* failure = nullptr;
    EXPECT_FALSE(merge_meeting_fbbs(&failure, H1, H2, U, W, Q1, Q2, &options, false, 1));
    EXPECT_EQ(Q1->last, U);
    EXPECT_EQ(Q2->first, W);
    EXPECT_EQ(Q1->other->first, U->other);
    EXPECT_EQ(Q2->other->last, W->other);
    EXPECT_EQ(Q1->last->vxt, 24);
    EXPECT_EQ(Q2->other->last->vxt, 17);
}

}  // namespace fbb_junction_tests

namespace fbb_junction_tests {

// The seams of the rescue through an overflowing neighbour below: every
// segmentation gives a plain face fbb (in mode 2 to the partner too), the
// one of the far side puts the near side onto a cliff, and the join gives
// the near side a face interval that met its face across the inside.
BLE_segment* rescue_near_side = nullptr;
HALFEDGE_s* rescue_cliff = nullptr;
int rescue_rebuilds = 0;

BLE_boundary* rescue_fbb_of(const BLE_segment* seg, int type, int imp_type)
{
    BLE_boundary* b = BLE_create_boundary();
    b->type = BLE_normal_bound;
    const cvec from{nullptr, {junction_side, 0.004, 0.006}, NULL_DOUBLE};
    const cvec to{nullptr, {junction_side, 0.004, 0.007}, NULL_DOUBLE};
    BLE_add_interval(b, &from, &to, nullptr, nullptr, type, nullptr, BLE_seg_face(seg), 1e-8, false);
    if (imp_type >= 0) {
        auto* imp = static_cast<IFA_i*>(DS_alloc(sizeof(IFA_i), 2, nullptr));
        *imp = IFA_i{};
        imp->type = static_cast<unsigned char>(imp_type);
        b->first->imp = imp;
    }
    b->segment = const_cast<BLE_segment*>(seg);
    return b;
}

int rescue_segment(node**, HALFEDGE_s*, BLE_segment* seg, int mode)
{
    seg->fbb = rescue_fbb_of(seg, BLE_in_face, -1);
    if (mode == 1 && seg->other == rescue_near_side) rescue_near_side->cliff = rescue_cliff;
    if (mode == 2) {
        ++rescue_rebuilds;
        if (seg->other != nullptr) seg->other->fbb = rescue_fbb_of(seg->other, BLE_in_face, -1);
    }
    return BLE_fbb_ok;
}

int rescue_intersect(node**, bool*, HALFEDGE_s*, BLE_segment*, BLE_boundary*) { return BLE_fbb_ok; }

int rescue_join(node**, BLE_he_data*, bool, bool, bool)
{
    rescue_near_side->fbb = rescue_fbb_of(rescue_near_side, BLE_in_face, IFA_in_face);
    return 1;
}

struct rescue_seams_cleared {
    ~rescue_seams_cleared() { BLE__set_fbb_seams(nullptr, nullptr, nullptr); }
};

// The upper piece of the split edge is recorded as running on into the
// lower piece at its start (type 21), whose fbb overflows there. After the
// join, the rescued side has been put onto a cliff but its face interval
// met the face across the inside, not along an edge: that is no rescue,
// and the last resort then rebuilds the lower blend over the upper's place.
TEST_F(SplitEdgeJunction, ACliffSideOffItsEdgesAfterTheJoinFallsToTheLastResort)
{
    ASSERT_NO_FATAL_FAILURE(make_chains());
    HALFEDGE_s* H = upper;
    BLE_he_data* R = record_of(H);
    BLE_he_data* Q = record_of(H->other);
    ASSERT_NE(R->first, nullptr);
    ASSERT_EQ(R->first->fbb, nullptr);
    Q->last->vxt = 21;  // at the start of H's blend
    R->last->vxt = 2;   // at its end, the cube's corner
    BLE_he_data* N = record_of(lower->other);
    ASSERT_EQ(Q->forward, N);
    BLE_segment* NS = N->first;
    ASSERT_NE(NS, nullptr);
    ASSERT_NE(NS->other, nullptr);
    NS->fbb = rescue_fbb_of(NS, BLE_in_overflow, -1);
    BLE_boundary* tail = rescue_fbb_of(NS, BLE_in_face, -1);
    NS->fbb->first->next = tail->first;
    tail->first->previous = NS->fbb->first;
    tail->first->owner = NS->fbb;
    NS->fbb->last = tail->first;
    NS->other->fbb = rescue_fbb_of(NS->other, BLE_in_face, -1);
    BLE_set_seg_end(NS, nullptr, NS->fbb->first->start.pvec, 1e-8, true);
    BLE_set_seg_end(NS->other, nullptr, NS->other->fbb->last->end.pvec, 1e-8, false);

    BLE_segment* W = R->first;
    rescue_near_side = W->other;
    rescue_cliff = H->forward;
    rescue_rebuilds = 0;
    const rescue_seams_cleared cleared;
    BLE__set_fbb_seams(rescue_segment, rescue_intersect, rescue_join);
    node* failure = nullptr;
    int status = 0;
    const std::string stop = stopped_at([&] { status = BLE__rescue_fbb(&failure, H); });
    ASSERT_TRUE(stop.empty()) << "the call failed in " << stop;
    EXPECT_EQ(rescue_near_side->cliff, rescue_cliff) << "the far side's segmentation put the near side on a cliff";
    EXPECT_EQ(rescue_rebuilds, 1) << "the lower blend rebuilt over the upper's place";
    EXPECT_EQ(W->type, BLE_unblended);
    EXPECT_EQ(W->other->type, BLE_unblended);
    EXPECT_EQ(status, BLE_fbb_ok);
}

}  // namespace fbb_junction_tests
