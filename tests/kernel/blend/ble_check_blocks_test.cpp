// The boundary-block checks of a blended cube edge with the finders
// replaced by a seam that answers one status in turn: every status of the
// fbb, febb, sbb and ebb tables records its code with the node the table
// names and fails, statuses without a code fail without an entry, without
// report only status 1 passes, and an unblended segment passes unasked.
#include "kernel/blend/ble.h"

#include "kernel/base/err.h"
#include "kernel/data/lis.h"
#include "kernel/maths/gds.h"
#include "kernel/model/ass.h"
#include "tests/kernel/blend/blend_fixture.h"

#include <cmath>
#include <vector>

namespace {

// What the seam answers: the status and the node handed back.
int seam_status = 1;
node* seam_node = nullptr;
int seam_calls = 0;

int seam_fbb(BLE_boundary**, node** failure, HALFEDGE_s*, bool)
{
    ++seam_calls;
    *failure = seam_node;
    return seam_status;
}
int seam_rescue(node**, HALFEDGE_s*) { return BLE_fbb_failure; }
int seam_block(BLE_boundary**, node** failure, HALFEDGE_s*, BLE_segment*)
{
    ++seam_calls;
    *failure = seam_node;
    return seam_status;
}

const BLE_block_finders check_seam{seam_fbb, seam_rescue, seam_block, seam_block, seam_block};

class CheckBlocks : public BlendCube {
protected:
    void SetUp() override
    {
        BlendCube::SetUp();
        if (HasFatalFailure()) return;
        E = edges[0];
        write_exact_rolling_ball(E);
        H = E->halfedge;
        ASSERT_NO_FATAL_FAILURE(first_segment_of(&seg, H));
        seg->type = BLE_exact_rb;
        seg->other->type = BLE_exact_rb;
        // A face, so that no carry-over is tried for a handed-back node.
        seam_node = reinterpret_cast<node*>(faces[5]);
        BLE__set_block_finders(&check_seam);
        list = LIS_create(LIS_pointer_type, LIS_temporary);
    }
    void TearDown() override
    {
        BLE__set_block_finders(nullptr);
        BlendCube::TearDown();
    }

    static std::vector<BLE_error_entry> entries()
    {
        std::vector<BLE_error_entry> out;
        LIST_s* l = BLE_error_list();
        for (int i = 1; l != nullptr && i <= LIS_length(l); ++i)
            out.push_back(*static_cast<const BLE_error_entry*>(LIS_entry_address(l, i)));
        return out;
    }

    struct expected {
        int status;
        int code;  // 0: no entry
        node* at;
    };

    // Runs the check for each status: true only for status 1, one entry
    // with the code and node, or none.
    template <typename Check>
    void expect_table(const std::vector<expected>& table, Check check)
    {
        for (const expected& e : table) {
            SCOPED_TRACE(testing::Message() << "status " << e.status);
            BLE_reset_error_list();
            seam_status = e.status;
            EXPECT_EQ(check(), e.status == 1);
            const std::vector<BLE_error_entry> got = entries();
            if (e.code == 0) {
                EXPECT_TRUE(got.empty());
                continue;
            }
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].code, e.code);
            EXPECT_EQ(got[0].entity, e.at);
        }
    }

    node* loop_face(HALFEDGE_s* h) const { return reinterpret_cast<node*>(BLE__he_face(h)); }
    node* vertex(HALFEDGE_s* h) const { return reinterpret_cast<node*>(h->vertex); }

    EDGE_s* E = nullptr;
    HALFEDGE_s* H = nullptr;
    BLE_segment* seg = nullptr;
    LIST_s* list = nullptr;
};

TEST_F(CheckBlocks, FbbStatusesRecordTheirCodesWithTheirNodes)
{
    node* f = loop_face(H);
    node* g = loop_face(H->other);
    node* back = seam_node;
    expect_table({{1, 0, nullptr},   {2, 14, nullptr}, {3, 15, nullptr}, {4, 16, f},        {5, 17, f},
                  {6, 18, nullptr},  {7, 19, f},       {8, 20, f},       {9, 21, nullptr},  {10, 38, nullptr},
                  {11, 39, g},       {12, 41, nullptr}, {13, 45, back},  {14, 0, nullptr},  {15, 26, back},
                  {16, 46, back},    {17, 7, back},    {18, 12, back},   {19, 47, back},    {20, 0, nullptr},
                  {0, 0, nullptr}},
                 [&] { return BLE_check_fbb(list, H, true); });
}

TEST_F(CheckBlocks, FebbStatusesRecordTheirCodesWithTheirNodes)
{
    // The first segment's febb fails first: its halfedge is H.
    node* v = vertex(H);
    node* back = seam_node;
    expect_table({{1, 0, nullptr},  {2, 29, v},      {3, 30, v},       {4, 31, back},    {5, 32, v},
                  {6, 33, v},       {7, 34, v},      {8, 35, v},       {9, 36, nullptr}, {10, 37, nullptr},
                  {11, 0, nullptr}, {12, 44, back},  {13, 6, v},       {14, 45, back},   {15, 17, back},
                  {16, 12, back},   {17, 0, nullptr}},
                 [&] { return BLE_check_febbs(list, record_of(H), true); });
}

TEST_F(CheckBlocks, SbbAndEbbStatusesRecordTheirCodesWithTheirNodes)
{
    node* back = seam_node;
    node* v = vertex(H);
    node* bv = vertex(H->backward);
    node* g = loop_face(H->other);
    expect_table({{1, 0, nullptr},  {2, 22, bv},     {3, 23, v},       {4, 24, nullptr}, {5, 25, nullptr},
                  {6, 26, back},    {7, 27, nullptr}, {8, 28, nullptr}, {9, 39, g},      {10, 0, nullptr},
                  {11, 44, back},   {12, 46, back},  {13, 0, nullptr}},
                 [&] { return BLE_check_sbb(H, seg); });
    expect_table({{1, 0, nullptr},  {2, 29, v},      {3, 30, v},       {4, 31, back},    {5, 32, v},
                  {6, 33, v},       {7, 34, v},      {8, 35, v},       {9, 36, nullptr}, {10, 37, nullptr},
                  {11, 0, nullptr}, {12, 44, back},  {13, 0, nullptr}},
                 [&] { return BLE_check_ebb(H, seg); });
}

TEST_F(CheckBlocks, WithoutReportOnlyStatusOnePassesAndNothingIsRecorded)
{
    for (int status = 0; status <= 20; ++status) {
        SCOPED_TRACE(status);
        BLE_reset_error_list();
        seam_status = status;
        EXPECT_EQ(BLE_check_fbb(list, H, false), status == 1);
        EXPECT_EQ(BLE_check_febbs(list, record_of(H), false), status == 1);
        EXPECT_TRUE(entries().empty());
    }
}

TEST_F(CheckBlocks, AnUnblendedSegmentPassesEveryCheckUnasked)
{
    seg->type = BLE_unblended;
    seg->other->type = BLE_unblended;
    seam_status = BLE_fbb_failure;
    seam_calls = 0;
    BLE_reset_error_list();
    EXPECT_TRUE(BLE_check_febbs(list, record_of(H), true));
    EXPECT_TRUE(BLE_check_sbb(H, seg));
    EXPECT_TRUE(BLE_check_ebb(H, seg));
    EXPECT_TRUE(BLE_check_sbb(H->other, seg->other));
    EXPECT_EQ(seam_calls, 0) << "no finder asked";
    EXPECT_TRUE(entries().empty());
}

TEST_F(CheckBlocks, TheEdgeCheckStopsAtTheFirstFailingPhase)
{
    // Every finder answers 1 but the sbb's: the fbb and febb phases pass,
    // the sbb phase records its entry, the ebb phase is not reached.
    struct sbb_fails {
        static int sbb(BLE_boundary**, node** failure, HALFEDGE_s*, BLE_segment*)
        {
            *failure = nullptr;
            return 8;
        }
        static int ebb(BLE_boundary**, node**, HALFEDGE_s*, BLE_segment*)
        {
            ADD_FAILURE() << "the ebb phase was reached";
            return 1;
        }
    };
    const BLE_block_finders finders{seam_fbb, seam_rescue, seam_block, sbb_fails::sbb, sbb_fails::ebb};
    BLE__set_block_finders(&finders);
    seam_status = 1;
    BLE_reset_error_list();
    EXPECT_FALSE(BLE_check_edge_boundaries(list, E));
    const std::vector<BLE_error_entry> got = entries();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, BLE_err_sbb_failure);
}

}  // namespace

namespace {

// Two cube edges made to continue each other at a vertex V: the second
// edge's far vertex W is moved beyond V and the edge put on a line from W
// to V at an angle theta off the first edge's line.
class ContinuedEdges : public BlendCube {
protected:
    void SetUp() override
    {
        BlendCube::SetUp();
        if (HasFatalFailure()) return;
        h1 = edges[0]->halfedge;
        BLE_cvec s{}, e{};
        ASSERT_TRUE(BLE_he_bcurve_ends(&s, &e, h1));
        V = BLE__coincide(h1->vertex->point->pvec, e.pvec, 1e-12) ? h1->vertex : h1->other->vertex;
        a = (1.0 / continued_length(e.pvec - s.pvec)) * (e.pvec - s.pvec);
        for (HALFEDGE_s* h = V->halfedge; h != nullptr; h = h->next_at_vx)
            if (h->edge != nullptr && h->edge != h1->edge && E2 == nullptr) E2 = h->edge;
        ASSERT_NE(E2, nullptr);
        const vector z{0, 0, 1};
        const vector c = cross(a, z);
        m = dot(c, c) > 0.5 ? (1.0 / continued_length(c)) * c : vector{1, 0, 0};
    }

    static double continued_length(vector d) { return std::sqrt(dot(d, d)); }

    // Puts E2 on the line from W to V at theta (radians) off continuing h1;
    // the halfedge of E2 that then ends at V.
    HALFEDGE_s* bend(double theta)
    {
        const vector t2 = -std::cos(theta) * a + std::sin(theta) * m;
        const vector p = V->point->pvec;
        VERTEX_s* W = E2->halfedge->vertex == V ? E2->halfedge->other->vertex : E2->halfedge->vertex;
        const vector w = p - 0.01 * t2;
        W->point->pvec = w;
        // The edge's curve runs along its first halfedge, to that
        // halfedge's vertex.
        const bool towards_v = E2->halfedge->vertex == V;
        E2->curve = reinterpret_cast<node*>(GDS_create_line(w, towards_v ? t2 : -1.0 * t2, DS_temporary));
        return halfedge_of_e2_ending_at(p);
    }

    // Puts E2 on an arc of `sweep` radians from W to V, of radius 0.01,
    // whose tangent at V continues h1 straight.
    HALFEDGE_s* arc(double sweep)
    {
        const double r = 0.01;
        const vector p = V->point->pvec;
        const vector c = p + r * m;
        const vector x = (1.0 / r) * (p - c);
        const vector n = cross(m, a);
        const vector y = cross(n, x);
        VERTEX_s* W = E2->halfedge->vertex == V ? E2->halfedge->other->vertex : E2->halfedge->vertex;
        W->point->pvec = c + r * (std::cos(sweep) * x - std::sin(sweep) * y);
        // Forward from W to V about n; from V to W about -n.
        const bool towards_v = E2->halfedge->vertex == V;
        E2->curve = reinterpret_cast<node*>(GDS_create_circle(c, towards_v ? n : -1.0 * n, r, DS_temporary, x));
        return halfedge_of_e2_ending_at(p);
    }

    HALFEDGE_s* halfedge_of_e2_ending_at(vector p)
    {
        for (HALFEDGE_s* h : {E2->halfedge, E2->halfedge->other}) {
            BLE_cvec s{}, e{};
            if (BLE_he_bcurve_ends(&s, &e, h) && BLE__coincide(e.pvec, p, 1e-12)) return h;
        }
        return nullptr;
    }

    HALFEDGE_s* h1 = nullptr;
    VERTEX_s* V = nullptr;
    EDGE_s* E2 = nullptr;
    vector a{}, m{};
};

TEST_F(ContinuedEdges, HalfedgesContinueWithinTheAngle)
{
    const double degree = std::asin(1.0) / 90.0;
    struct bent {
        double theta;
        double angle;
        bool continues;
    };
    for (const bent c : {bent{0, 0, true}, bent{0, 5 * degree, true}, bent{4 * degree, 5 * degree, true},
                         bent{10 * degree, 5 * degree, false}, bent{4 * degree, 0, false}}) {
        SCOPED_TRACE(testing::Message() << "theta " << c.theta / degree << " angle " << c.angle / degree);
        HALFEDGE_s* h2 = bend(c.theta);
        ASSERT_NE(h2, nullptr);
        EXPECT_EQ(BLE_he_ends_continue(h1, h2, c.angle), c.continues);
        EXPECT_EQ(BLE_he_ends_continue(h2, h1, c.angle), c.continues);
    }
    // An arc continues h1 whatever its sweep: its tangent at V is the
    // arc's own, not turned by the chord from its other end.
    for (double sweep : {90 * degree, 180 * degree, 270 * degree, 350 * degree}) {
        SCOPED_TRACE(testing::Message() << "arc of " << sweep / degree);
        HALFEDGE_s* h2 = arc(sweep);
        ASSERT_NE(h2, nullptr);
        EXPECT_TRUE(BLE_he_ends_continue(h1, h2, 5 * degree));
        EXPECT_TRUE(BLE_he_ends_continue(h2, h1, 5 * degree));
    }
    // Two edges meeting square at the vertex do not continue each other.
    HALFEDGE_s* square = nullptr;
    for (HALFEDGE_s* h = V->halfedge; h != nullptr; h = h->next_at_vx)
        if (h->edge != nullptr && h->edge != h1->edge && h->edge != E2) square = h;
    ASSERT_NE(square, nullptr);
    EXPECT_FALSE(BLE_he_ends_continue(h1, square, 5 * degree));
}

}  // namespace

namespace {

// The blend of the first edge carried over onto the second, continuing it
// straight, with the finders answering through the seam.
class CarryOver : public ContinuedEdges {
protected:
    void SetUp() override
    {
        ContinuedEdges::SetUp();
        if (HasFatalFailure()) return;
        h2 = bend(0);
        ASSERT_NE(h2, nullptr);
        write_exact_rolling_ball(h1->edge);
        BLE_parameters parameters{};
        ASSERT_EQ(BLE_he_blend_parameters(&parameters, h1), BLE_fp_ok);
        BLE_he_data* rec = record_of(h1);
        ASSERT_NE(rec, nullptr);
        ASSERT_NE(rec->last, nullptr);
        rec->last->fbb = BLE_create_boundary();
        seam_node = reinterpret_cast<node*>(faces[5]);
        seam_status = 1;
        BLE__set_block_finders(&check_seam);
        list = LIS_create(LIS_pointer_type, LIS_temporary);
    }
    void TearDown() override
    {
        BLE__set_block_finders(nullptr);
        ContinuedEdges::TearDown();
    }
    static bool has_request(EDGE_s* e) { return ASS_find_attrib(reinterpret_cast<node*>(e), BLE_blend_attdef()) != nullptr; }

    HALFEDGE_s* h2 = nullptr;
    LIST_s* list = nullptr;
};

TEST_F(CarryOver, TheContinuationGetsAnExactRollingBallOfTheRangeAtTheVertex)
{
    ASSERT_FALSE(has_request(E2));
    EXPECT_TRUE(BLE_carry_blend_over(list, h1, E2, false));
    ASSERT_TRUE(has_request(E2));
    ASSERT_EQ(LIS_length(list), 1);
    EXPECT_EQ(LIS_pointer_at(list, 1), reinterpret_cast<node*>(E2));
    BLE_parameters carried{};
    BLE_he_blend_parameters(&carried, E2->halfedge);
    EXPECT_EQ(carried.type, BLE_exact_rb);
    for (double r : carried.ranges) EXPECT_NEAR(std::abs(r), 0.001, 1e-12);
}

TEST_F(CarryOver, TheRangeCarriedIsTheRequestsNotTheLastSegmentsOwn)
{
    // The segment at the shared vertex was given a range of its own (as the
    // blend fix does where it splits a blend); the continuation still gets
    // the request's.
    record_of(h1)->last->range = 0.004;
    ASSERT_TRUE(BLE_carry_blend_over(list, h1, E2, false));
    BLE_parameters carried{};
    BLE_he_blend_parameters(&carried, E2->halfedge);
    for (double r : carried.ranges) EXPECT_NEAR(std::abs(r), 0.001, 1e-12);
}

TEST_F(CarryOver, AFailingFbbTakesTheRequestOffAgain)
{
    seam_status = BLE_fbb_failure;
    EXPECT_FALSE(BLE_carry_blend_over(list, h1, E2, false));
    EXPECT_FALSE(has_request(E2));
}

TEST_F(CarryOver, ABlendedEdgeAtTheFarVertexRefusesWithoutARequest)
{
    VERTEX_s* far = h2->other->vertex;
    EDGE_s* beside = nullptr;
    for (HALFEDGE_s* h = far->halfedge; h != nullptr; h = h->next_at_vx)
        if (h->edge != nullptr && h->edge != E2 && h->edge != h1->edge) beside = h->edge;
    ASSERT_NE(beside, nullptr);
    write_exact_rolling_ball(beside);
    EXPECT_FALSE(BLE_carry_blend_over(list, h1, E2, false));
    EXPECT_FALSE(has_request(E2));
    EXPECT_EQ(LIS_length(list), 0);
}

}  // namespace

namespace {

// The fbb finder answering 18 with the continuation edge once, then 1.
int carry_calls = 0;
EDGE_s* carry_edge = nullptr;
int adjoin_then_ok(BLE_boundary**, node** failure, HALFEDGE_s*, bool)
{
    if (carry_calls++ > 0) return 1;
    *failure = reinterpret_cast<node*>(carry_edge);
    return 18;
}

TEST_F(CarryOver, AnFbbMeetingAnUnblendedContinuationCarriesTheBlendOverWithoutEntry)
{
    carry_calls = 0;
    carry_edge = E2;
    const BLE_block_finders finders{adjoin_then_ok, seam_rescue, seam_block, seam_block, seam_block};
    BLE__set_block_finders(&finders);
    BLE_reset_error_list();
    EXPECT_TRUE(BLE_check_fbb(list, h1, true));
    EXPECT_TRUE(has_request(E2));
    EXPECT_EQ(LIS_length(BLE_error_list()), 0);
    EXPECT_GE(carry_calls, 2) << "the fbbs found again after the carry-over";
}

}  // namespace
