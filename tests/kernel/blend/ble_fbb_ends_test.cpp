// Ends of face boundary blocks on the imported 10 mm cube, its edge
// {x = 10 mm, y = 10 mm} blended as an exact rolling ball of 2 mm: the ends
// found round the vertex, the stored end and the forced search, the
// dispatch on vertex types, the shortcuts from an adjoining segment, the
// variable curve end and the end through the backward neighbour, the
// meeting point of two end sides with its met and missed lists, the
// overflow refusals that leave the segment pair as it was, and a partner
// end transfer whose cross curve is not made.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/lis.h"
#include "kernel/maths/gds.h"
#include "kernel/model/ass.h"
#include "tests/kernel/blend/blend_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <cmath>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr double side = 0.01;   // the cube's edge, metres
constexpr double range = 0.002;  // the blend's range

bool near(vector a, vector b) { return BLE__coincide(a, b, 1e-12); }

class FbbEnds : public BlendCube {
protected:
    void SetUp() override
    {
        BlendCube::SetUp();
        if (HasFatalFailure()) return;
        // H: E1's halfedge on the face x = 10 mm.
        ASSERT_NO_FATAL_FAILURE(side_edge_with_ball(&E1, &H, range));
        ASSERT_NO_FATAL_FAILURE(first_segment_of(&seg, H, &parameters));
    }

    // The halfedge of the face x = 10 mm along the edge {x = 10, z = 10 mm}.
    HALFEDGE_s* top_of_face() const
    {
        for (HALFEDGE_s* h = H->forward; h != H; h = h->forward) {
            const vector a = h->vertex->point->pvec;
            const vector b = h->other->vertex->point->pvec;
            if (a.z == side && b.z == side) return h;
        }
        return nullptr;
    }

    BLE_boundary* boundary_ending_at(vector start, vector end, FACE_s* face) const
    {
        BLE_boundary* b = BLE_create_boundary();
        BLE_interval* iv = BLE_create_interval();
        iv->start.pvec = start;
        iv->end.pvec = end;
        iv->face = face;
        iv->owner = b;
        b->first = b->last = iv;
        b->type = BLE_normal_bound;
        return b;
    }

    int start(vector* P, HALFEDGE_s** he, double* tol, BLE_segment* s, int type, bool no_bound = false,
              bounded_curve* curve = nullptr, bool forced = false)
    {
        return BLE__fbb_start(P, he, tol, H, s, type, parameters, curve, no_bound, forced);
    }
    int end(vector* P, HALFEDGE_s** he, double* tol, BLE_segment* s, int type, bool no_bound = false,
            bounded_curve* curve = nullptr, bool forced = false)
    {
        return BLE__fbb_end(P, he, tol, H, s, type, parameters, curve, no_bound, forced);
    }

    EDGE_s* E1 = nullptr;
    HALFEDGE_s* H = nullptr;
    BLE_segment* seg = nullptr;
    BLE_parameters parameters{};
};

// ---------------------------------------------------------------------------
// The ends of the blended edge, found round its vertices
// ---------------------------------------------------------------------------

// On the segment's real bound, the first halfedge met round the face
// holds the crossing at both ends: the top edge (a '-' halfedge starting
// at the corner) at the end, the bottom edge (a '+' halfedge ending at the
// corner) at the start. Searched from its far corner, either edge's
// crossing would be refused and the walk would run on to the other edge,
// swapping the ends.
TEST_F(FbbEnds, EndsOfTheBlendedEdgeMeetTheNeighbouringEdges)
{
    // H runs up its edge; the vertex type is 2 at both ends of both
    // halfedges.
    EXPECT_TRUE(near(H->other->vertex->point->pvec, {side, side, 0}));
    EXPECT_TRUE(near(H->vertex->point->pvec, {side, side, side}));
    for (HALFEDGE_s* h : {H, H->other}) {
        int type = 0;
        ASSERT_EQ(BLE__get_vx_type(&type, h, false), BLE_vxe_ok);
        EXPECT_EQ(type, 2);
    }

    vector P = null_vector;
    HALFEDGE_s* end_he = nullptr;
    double tol = 0;
    int status = 0;
    const std::string stop = stopped_at([&] { status = end(&P, &end_he, &tol, seg, 2); });
    ASSERT_FALSE(!stop.empty()) << "the blend's bound failed in " << stop;
    ASSERT_EQ(status, BLE_fbb_ok);
    EXPECT_TRUE(BLE__coincide(P, {side, side - range, side}, 1e-9)) << P.x << ", " << P.y << ", " << P.z;
    EXPECT_EQ(end_he, top_of_face());
    EXPECT_NEAR(tol, 1e-8, 1e-15) << "the edge's 5e-9 and the segment's 5e-9";
    EXPECT_TRUE(near(seg->end->pvec, P)) << "recorded";
    EXPECT_EQ(seg->end->he, end_he);

    status = start(&P, &end_he, &tol, seg, 2);
    ASSERT_EQ(status, BLE_fbb_ok);
    EXPECT_TRUE(BLE__coincide(P, {side, side - range, 0}, 1e-9)) << P.x << ", " << P.y << ", " << P.z;
    ASSERT_NE(end_he, nullptr);
    EXPECT_EQ(end_he->vertex->point->pvec.z, 0.0);
    EXPECT_EQ(end_he->other->vertex->point->pvec.z, 0.0);

    // The partner, on the face y = 10 mm, runs the other way.
    BLE_segment* partner = seg->other;
    BLE_parameters other_parameters{};
    ASSERT_EQ(BLE_he_blend_parameters(&other_parameters, H->other), BLE_fp_ok);
    ASSERT_EQ(BLE__fbb_start(&P, &end_he, &tol, H->other, partner, 2, other_parameters, nullptr, false, false),
              BLE_fbb_ok);
    EXPECT_TRUE(BLE__coincide(P, {side - range, side, side}, 1e-9)) << P.x << ", " << P.y << ", " << P.z;
    ASSERT_EQ(BLE__fbb_end(&P, &end_he, &tol, H->other, partner, 2, other_parameters, nullptr, false, false),
              BLE_fbb_ok);
    EXPECT_TRUE(BLE__coincide(P, {side - range, side, 0}, 1e-9)) << P.x << ", " << P.y << ", " << P.z;
}

TEST_F(FbbEnds, AStoredEndAnswersAtOnceUnlessTheSearchIsForced)
{
    const vector moved = {side, 0.0042, side};
    HALFEDGE_s* top = top_of_face();
    BLE_set_seg_end(seg, top, moved, 3e-9, false);

    vector P = null_vector;
    HALFEDGE_s* end_he = nullptr;
    double tol = 0;
    EXPECT_EQ(end(&P, &end_he, &tol, seg, 2), BLE_fbb_ok);
    EXPECT_TRUE(near(P, moved)) << "the record's point as it stands, no search";
    EXPECT_EQ(end_he, top);
    EXPECT_EQ(tol, 3e-9);

    // Forced, the record is passed over and an overflow asked for.
    int status = 0;
    const std::string stop = stopped_at([&] { status = end(&P, &end_he, &tol, seg, 2, false, nullptr, true); });
    ASSERT_FALSE(!stop.empty()) << "the forced search failed in " << stop;
    EXPECT_FALSE(status == BLE_fbb_ok && near(P, moved));
}

// A variable blend without a bound surface ends where its boundary curve
// crosses an edge of the face, found by walking round the face from the
// blended halfedge; a crossing beyond the first edge is kept only where
// the vertex type lets the blend run on.
struct walk_case {
    const char* name;
    int type;
    bool at_start;
    vector from, to;  // the variable boundary curve, a straight line on the face
    int status;
    vector expected;
    int edge;  // the edge crossed: 0 the top {z = 10 mm}, 1 the far {y = 0}, 2 the bottom {z = 0}
};
std::ostream& operator<<(std::ostream& os, const walk_case& c) { return os << c.name; }

class WalkRoundTheFace : public FbbEnds, public ::testing::WithParamInterface<walk_case> {};

TEST_P(WalkRoundTheFace, FindsTheFirstCrossingItMayKeep)
{
    const walk_case& c = GetParam();
    seg->type = BLE_var_rad;
    seg->bound = nullptr;
    const vector d = c.to - c.from;
    const double length = std::sqrt(dot(d, d));
    node* line = reinterpret_cast<node*>(GDS_create_line(c.from, (1.0 / length) * d, DS_temporary));
    BLE_cvec a{line, c.from, 0.0};
    BLE_cvec b{line, c.to, length};
    bounded_curve curve{&a, &b};
    HALFEDGE_s* top = top_of_face();
    HALFEDGE_s* crossed[3] = {top, top->forward, top->forward->forward};

    vector P = null_vector;
    HALFEDGE_s* end_he = nullptr;
    double tol = 0;
    const int status = BLE__end_2(&P, &end_he, &tol, H, parameters, &curve, false, c.type, seg, c.at_start, false,
                                  false, false);
    ASSERT_EQ(status, c.status);
    BLE_seg_end* record = c.at_start ? seg->start : seg->end;
    if (status != BLE_fbb_ok) {
        EXPECT_TRUE(vector_is_null(P)) << "a dropped crossing is cleared";
        EXPECT_EQ(end_he, nullptr);
        EXPECT_TRUE(vector_is_null(record->pvec)) << "nothing recorded";
        return;
    }
    EXPECT_TRUE(BLE__coincide(P, c.expected, 1e-9)) << P.x << " " << P.y << " " << P.z;
    EXPECT_EQ(end_he, crossed[c.edge]);
    EXPECT_NEAR(tol, 1e-8, 1e-15) << "the edge's tolerance and the segment's";
    EXPECT_TRUE(near(record->pvec, P)) << "recorded";
    EXPECT_EQ(record->he, end_he);
}

INSTANTIATE_TEST_SUITE_P(
    VariableBlend, WalkRoundTheFace,
    ::testing::Values(
        walk_case{"the end crosses the next edge", 2, false, {side, 0.008, 0}, {side, 0.008, side}, BLE_fbb_ok,
                  {side, 0.008, side}, 0},
        walk_case{"the start crosses the previous edge", 2, true, {side, 0.008, 0}, {side, 0.008, side}, BLE_fbb_ok,
                  {side, 0.008, 0}, 2},
        walk_case{"the end runs on to the far edge", 2, false, {side, 0.008, 0.002}, {side, -0.002, 0.008},
                  BLE_fbb_ok, {side, 0, 0.0068}, 1},
        walk_case{"type 30 keeps no crossing beyond the first edge", 30, false, {side, 0.008, 0.002},
                  {side, -0.002, 0.008}, BLE_fbb_illegal_ovlp, null_vector, 1},
        walk_case{"nor does type 1", 1, false, {side, 0.008, 0.002}, {side, -0.002, 0.008}, BLE_fbb_illegal_ovlp,
                  null_vector, 1},
        walk_case{"type 30 at its first edge", 30, false, {side, 0.008, 0}, {side, 0.008, side}, BLE_fbb_ok,
                  {side, 0.008, side}, 0}),
    [](const ::testing::TestParamInfo<walk_case>& info) { return "case" + std::to_string(info.index); });

// A walk that reaches the segment's own cliff ends at the cliff boundary's
// vertex when the blend has a bound there, and stops otherwise.
TEST_F(FbbEnds, TheWalkEndsAtTheSegmentsCliff)
{
    seg->type = BLE_var_rad;
    HALFEDGE_s* top = top_of_face();
    seg->cliff = top;
    seg->bound = reinterpret_cast<node*>(GDS_create_plane({0, side - range, 0}, {0, 1, 0}, DS_temporary, {1, 0, 0}));
    vector P = null_vector;
    HALFEDGE_s* end_he = nullptr;
    double tol = 1;
    ASSERT_EQ(BLE__end_2(&P, &end_he, &tol, H, parameters, nullptr, false, 30, seg, false, false, false, false),
              BLE_fbb_ok);
    EXPECT_TRUE(near(P, {side, side, side})) << "the start of the cliff's boundary";
    EXPECT_EQ(end_he, H) << "the halfedge of the record before the cliff's";
    EXPECT_EQ(tol, 0.0) << "an exact cliff vertex gives no tolerance";
    EXPECT_TRUE(near(seg->end->pvec, P));

    // Without a bound the cliff end is refused and the walk stops there.
    seg->bound = nullptr;
    BLE_set_seg_end(seg, nullptr, null_vector, NULL_DOUBLE, false);
    EXPECT_EQ(BLE__end_2(&P, &end_he, &tol, H, parameters, nullptr, false, 30, seg, false, false, false, false),
              BLE_fbb_illegal_ovlp);
    EXPECT_TRUE(vector_is_null(P));
}

// A side whose blend has no bound on the face is degenerate, and its point
// is the ball's contact with the face; the cylinder of a straight ball has
// none, which the first edge met already tells. That code ends the walk
// at once and is passed up: no run round the rest of the face, no overflow
// with another code, nothing recorded.
TEST_F(FbbEnds, ADegenerateSideWithoutItsPointEndsTheWalkWithItsCode)
{
    node* blend = nullptr;
    bool concave = false;
    const std::string stop = stopped_at([&] { BLE__get_blended_edge(&blend, &concave, H, seg); });
    ASSERT_TRUE(stop.empty()) << "the call failed in " << stop;
    ASSERT_NE(seg->blend, nullptr);
    ASSERT_NE(DS_node_type(seg->blend), SPHERE_nt) << "the straight ball's cylinder";
    struct {
        int type;
        bool at_start;
    } cases[] = {{2, false}, {2, true}, {6, false}, {30, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + (c.at_start ? " at the start" : " at the end"));
        seg->bound = nullptr;
        BLE_set_seg_end(seg, nullptr, null_vector, NULL_DOUBLE, c.at_start);
        vector P = {1, 1, 1};
        HALFEDGE_s* end_he = H;
        double tol = 1;
        const int status = BLE__end_2(&P, &end_he, &tol, H, parameters, nullptr, false, c.type, seg, c.at_start,
                                      false, false, false);
        EXPECT_EQ(status, BLE_fbb_dg_bndry);
        EXPECT_TRUE(vector_is_null(P));
        EXPECT_EQ(end_he, nullptr);
        EXPECT_EQ(tol, NULL_DOUBLE);
        const BLE_seg_end* record = c.at_start ? seg->start : seg->end;
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(vector_is_null(record->pvec)) << "nothing recorded";
        EXPECT_EQ(seg->previous, nullptr) << "no overflow pair";
        EXPECT_EQ(seg->next, nullptr);
    }
}

// ---------------------------------------------------------------------------
// Dispatch on the vertex type
// ---------------------------------------------------------------------------

struct refusal {
    const char* name;
    int type;
    bool at_start;
};
std::ostream& operator<<(std::ostream& os, const refusal& r) { return os << r.name; }

class FbbRefusals : public FbbEnds, public ::testing::WithParamInterface<refusal> {};

TEST_P(FbbRefusals, FailWithoutAReportAndLeaveTheOutputsNull)
{
    const refusal& c = GetParam();
    report_capture capture;
    vector P{1, 2, 3};
    HALFEDGE_s* end_he = H;
    double tol = 1;
    const int status = c.at_start ? start(&P, &end_he, &tol, seg, c.type) : end(&P, &end_he, &tol, seg, c.type);
    EXPECT_EQ(status, BLE_fbb_failure);
    EXPECT_TRUE(capture.all().empty());
    EXPECT_TRUE(vector_is_null(P));
    EXPECT_EQ(end_he, nullptr);
    EXPECT_EQ(tol, NULL_DOUBLE);
}

INSTANTIATE_TEST_SUITE_P(VertexTypes, FbbRefusals,
                         ::testing::Values(refusal{"type 7 at the start", 7, true}, refusal{"type 7 at the end", 7, false},
                                           refusal{"type 8 at the start", 8, true}, refusal{"type 8 at the end", 8, false},
                                           refusal{"type 11 at the start", 11, true},
                                           refusal{"type 11 at the end", 11, false},
                                           refusal{"type 16 at the start", 16, true},
                                           refusal{"type 16 at the end", 16, false},
                                           refusal{"type 22 at the end of a lone segment", 22, false},
                                           refusal{"an unknown type 31", 31, true}),
                         [](const ::testing::TestParamInfo<refusal>& info) { return "case" + std::to_string(info.index); });

// ---------------------------------------------------------------------------
// Shortcuts from an adjoining segment
// ---------------------------------------------------------------------------

class SplitChain : public FbbEnds {
protected:
    void SetUp() override
    {
        FbbEnds::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(BLE_split_last_segment(H, BLE_convex));
        first = record_of(H)->first;
        second = first->next;
        ASSERT_NE(second, nullptr);
        ASSERT_EQ(second->next, nullptr);
        ASSERT_NEAR(second->bcurve.start->pvec.z, 0.5 * side, 1e-12);
    }
    BLE_segment* first = nullptr;
    BLE_segment* second = nullptr;
};

TEST_F(SplitChain, TheSecondSegmentStartsAtItsOwnCurveStart)
{
    vector P = null_vector;
    HALFEDGE_s* end_he = H;
    double tol = 0;
    ASSERT_EQ(start(&P, &end_he, &tol, second, 23), BLE_fbb_ok);
    EXPECT_TRUE(near(P, second->bcurve.start->pvec));
    EXPECT_EQ(end_he, nullptr);
    EXPECT_EQ(tol, 5e-9) << "half the session precision of an exact edge";
    ASSERT_EQ(end(&P, &end_he, &tol, first, 23), BLE_fbb_ok);
    EXPECT_TRUE(near(P, first->bcurve.end->pvec));
}

TEST_F(SplitChain, ASetbackBlendTakesTheAdjoiningFbbInstead)
{
    const vector fbb_end = {side, 0.0081, 0.0049};
    first->fbb = boundary_ending_at({side, 0.008, 0}, fbb_end, BLE__he_face(H));
    HALFEDGE_s* across = top_of_face();
    BLE_set_seg_end(first, across, fbb_end, 7e-9, false);
    second->type = BLE_setback;
    parameters.type = BLE_setback;

    vector P = null_vector;
    HALFEDGE_s* end_he = nullptr;
    double tol = 0;
    ASSERT_EQ(start(&P, &end_he, &tol, second, 23), BLE_fbb_ok);
    EXPECT_TRUE(near(P, fbb_end)) << "the end of the adjoining fbb's last interval";
    EXPECT_EQ(end_he, across->other) << "the other of the adjoining end record's halfedge";
    EXPECT_EQ(tol, 7e-9);

    // The first segment's end takes the start of the second's fbb.
    first->type = BLE_setback;
    const vector fbb_start = {side, 0.0082, 0.0051};
    second->fbb = boundary_ending_at(fbb_start, {side, 0.008, side}, BLE__he_face(H));
    BLE_set_seg_end(second, nullptr, fbb_start, 8e-9, true);
    ASSERT_EQ(end(&P, &end_he, &tol, first, 23), BLE_fbb_ok);
    EXPECT_TRUE(near(P, fbb_start));
    EXPECT_EQ(end_he, nullptr) << "the adjoining start record names no halfedge";
    EXPECT_EQ(tol, 8e-9);
}

TEST_F(SplitChain, WithoutAnAdjoiningFbbThePartnersFbbIsCarriedAcross)
{
    parameters.type = BLE_setback;
    first->type = second->type = BLE_setback;
    BLE_segment* partner = second->other;
    // The second segment's partner runs down the face y = 10 mm to z = 5 mm.
    partner->fbb =
        boundary_ending_at({side - range, side, side}, {side - range, side, 0.5 * side}, BLE_seg_face(partner));
    BLE_set_seg_end(partner, nullptr, {side - range, side, 0.5 * side}, 9e-9, false);
    vector P = null_vector;
    HALFEDGE_s* end_he = H;
    double tol = 0;
    ASSERT_EQ(start(&P, &end_he, &tol, second, 23), BLE_fbb_ok);
    EXPECT_TRUE(BLE__coincide(P, {side, side - range, 0.5 * side}, 1e-9)) << P.x << " " << P.y << " " << P.z;
    EXPECT_EQ(end_he, nullptr);
    EXPECT_EQ(tol, 9e-9) << "the partner's end record's";
}

TEST_F(SplitChain, ADegenerateFbbCannotHaveAnAdjoiningSegment)
{
    report_capture capture;
    vector P = null_vector;
    HALFEDGE_s* end_he = nullptr;
    double tol = 0;
    EXPECT_EQ(start(&P, &end_he, &tol, second, 23, true), BLE_fbb_failure);
    ASSERT_EQ(capture.all().size(), 1u);
    const captured_report& r = capture.all()[0];
    EXPECT_EQ(r.error_class, ERR_mild_internal);
    EXPECT_EQ(r.file, "BLE_FBB_START");
    EXPECT_EQ(r.routine, "BLE__fbb_start");
    EXPECT_EQ(r.format, "Cannot have multiple interval degenerate ( boundary sf ) fbb");
    capture.clear();
    EXPECT_EQ(end(&P, &end_he, &tol, first, 23, true), BLE_fbb_failure);
    ASSERT_EQ(capture.all().size(), 1u);
    EXPECT_EQ(capture.all()[0].file, "BLE_FBB_END");
    EXPECT_EQ(capture.all()[0].routine, "BLE__fbb_end");
}

TEST_F(SplitChain, ARingWrapsRoundItsChainAtType22)
{
    vector P = null_vector;
    HALFEDGE_s* end_he = nullptr;
    double tol = 0;
    // The first segment's start adjoins the chain's last segment, the last
    // segment's end the first: each takes its own curve end.
    ASSERT_EQ(start(&P, &end_he, &tol, first, 22), BLE_fbb_ok);
    EXPECT_TRUE(near(P, first->bcurve.start->pvec));
    ASSERT_EQ(end(&P, &end_he, &tol, second, 22), BLE_fbb_ok);
    EXPECT_TRUE(near(P, second->bcurve.end->pvec)) << "not the refusal of type 22 at an end";
    // Without the wrap the same ends are refused.
    EXPECT_EQ(start(&P, &end_he, &tol, first, 7), BLE_fbb_failure);
}

TEST_F(SplitChain, ConsecutiveCliffsMeetAtTheCliffVertex)
{
    // Setback segments skip the shortcut of one pair of faces; the second
    // segment's cliff is the halfedge before the first's.
    parameters.type = BLE_setback;
    first->type = second->type = BLE_setback;
    HALFEDGE_s* top = top_of_face();
    first->cliff = top->forward;
    second->cliff = top;
    vector P = null_vector;
    HALFEDGE_s* end_he = nullptr;
    double tol = 0;
    ASSERT_EQ(start(&P, &end_he, &tol, second, 23), BLE_fbb_ok);
    EXPECT_EQ(end_he, top->forward) << "the adjoining cliff";
    EXPECT_TRUE(near(P, top->vertex->point->pvec)) << "the end of the cliff's boundary";
    EXPECT_EQ(tol, 5e-9) << "the cliff vertex's, half the session precision when exact";

    // At the end of the first segment the cliffs meet the other way round.
    first->cliff = top;
    second->cliff = top->backward;
    ASSERT_EQ(end(&P, &end_he, &tol, first, 23), BLE_fbb_ok);
    EXPECT_EQ(end_he, top->backward);
    EXPECT_TRUE(near(P, top->other->vertex->point->pvec)) << "the start of the cliff's boundary";
    top->other->vertex->tolerance = 4e-8;
    ASSERT_EQ(end(&P, &end_he, &tol, first, 23), BLE_fbb_ok);
    EXPECT_EQ(tol, 4e-8) << "the tolerance of the cliff's far vertex";
}

// The ends at a vertex of two edges taken across the blend from the
// partner's fbb.
struct partner_end_case {
    const char* name;
    bool at_start;
    int type;
    vector expected;
};
std::ostream& operator<<(std::ostream& os, const partner_end_case& c) { return os << c.name; }

class PartnerFbb : public FbbEnds, public ::testing::WithParamInterface<partner_end_case> {};

TEST_P(PartnerFbb, CarriesThePartnersEndAcrossTheBlend)
{
    const partner_end_case& c = GetParam();
    BLE_segment* partner = seg->other;
    // The partner runs down the face y = 10 mm.
    partner->fbb = boundary_ending_at({side - range, side, side}, {side - range, side, 0}, BLE_seg_face(partner));
    BLE_set_seg_end(partner, nullptr, {side - range, side, side}, 2e-9, true);
    BLE_set_seg_end(partner, nullptr, {side - range, side, 0}, 3e-9, false);
    vector P = null_vector;
    HALFEDGE_s* end_he = H;
    double tol = 0;
    const int status = c.at_start ? start(&P, &end_he, &tol, seg, c.type) : end(&P, &end_he, &tol, seg, c.type);
    ASSERT_EQ(status, BLE_fbb_ok);
    EXPECT_TRUE(BLE__coincide(P, c.expected, 1e-9)) << P.x << " " << P.y << " " << P.z;
    EXPECT_EQ(end_he, nullptr);
    EXPECT_EQ(tol, c.at_start ? 3e-9 : 2e-9) << "the tolerance of the partner's record at this end";
}

INSTANTIATE_TEST_SUITE_P(
    TwoEdgeVertex, PartnerFbb,
    ::testing::Values(partner_end_case{"start of type 23", true, 23, {side, side - range, 0}},
                      partner_end_case{"end of type 23", false, 23, {side, side - range, side}},
                      partner_end_case{"start of a ring, type 22", true, 22, {side, side - range, 0}}),
    [](const ::testing::TestParamInfo<partner_end_case>& info) { return "case" + std::to_string(info.index); });

// ---------------------------------------------------------------------------
// Variable curve end and the end through the backward neighbour
// ---------------------------------------------------------------------------

struct curve_end_case {
    const char* name;
    int type;
    bool at_start;
    double segment_tolerance;
    double expected_tolerance;
};
std::ostream& operator<<(std::ostream& os, const curve_end_case& c) { return os << c.name; }

class VariableCurveEnd : public FbbEnds, public ::testing::WithParamInterface<curve_end_case> {};

TEST_P(VariableCurveEnd, TakesTheCurveEndWithTheSegmentTolerance)
{
    const curve_end_case& c = GetParam();
    seg->type = BLE_var_rad;
    parameters.type = BLE_var_rad;
    seg->tolerance = c.segment_tolerance;
    BLE_cvec a{nullptr, {side, 0.0079, 0}, 0.0};
    BLE_cvec b{nullptr, {side, 0.0077, side}, 1.0};
    bounded_curve curve{&a, &b};
    vector P = null_vector;
    HALFEDGE_s* end_he = H;
    double tol = 1;
    const int status = c.at_start ? start(&P, &end_he, &tol, seg, c.type, false, &curve)
                                  : end(&P, &end_he, &tol, seg, c.type, false, &curve);
    ASSERT_EQ(status, BLE_fbb_ok);
    EXPECT_TRUE(near(P, c.at_start ? a.pvec : b.pvec));
    EXPECT_EQ(end_he, nullptr);
    EXPECT_EQ(tol, c.expected_tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    VertexTypes, VariableCurveEnd,
    ::testing::Values(curve_end_case{"start type 5 without a neighbour's fbb, tolerance unset", 5, true, NULL_DOUBLE, 0.0},
                      curve_end_case{"end type 5", 5, false, 4e-9, 4e-9},
                      curve_end_case{"start type 13, before the partner transfer", 13, true, 4e-9, 4e-9},
                      curve_end_case{"end type 13", 13, false, NULL_DOUBLE, 0.0},
                      curve_end_case{"end type 17, before the partner transfer", 17, false, 2e-9, 2e-9}),
    [](const ::testing::TestParamInfo<curve_end_case>& info) { return "case" + std::to_string(info.index); });

TEST_F(FbbEnds, TheStartThroughTheBackwardNeighbourTakesItsFbbEnd)
{
    // The record before H's round the face serves whether the two records
    // are linked yet or only found through the halfedge before H.
    for (const bool linked : {true, false}) {
        SCOPED_TRACE(linked ? "records linked" : "records not linked yet");
        record_of(H)->backward = nullptr;
        BLE_he_data* back = BLE_he_data_backward(record_of(H));
        ASSERT_NE(back, nullptr);
        BLE_get_he_convexity(back->he, false);
        ASSERT_NE(back->last, nullptr);
        ASSERT_EQ(seg->eph, record_of(H));
        record_of(H)->backward = linked ? back : nullptr;
        // A cliff on the neighbour keeps its fbb out of the general end case,
        // so only the neighbour's own fbb end can give the corner.
        back->last->cliff = back->he->backward;
        const vector corner = {side, linked ? 0.0079 : 0.0078, 0};
        back->last->fbb = boundary_ending_at({side, 0, 0}, corner, BLE__he_face(back->he));
        const double t = linked ? 6e-9 : 7e-9;
        BLE_set_seg_end(back->last, nullptr, corner, t, false);
        for (int type : {5, 17}) {
            vector P = null_vector;
            HALFEDGE_s* end_he = H;
            double tol = 0;
            ASSERT_EQ(start(&P, &end_he, &tol, seg, type), BLE_fbb_ok) << type;
            EXPECT_TRUE(near(P, corner)) << type;
            EXPECT_EQ(end_he, nullptr);
            EXPECT_EQ(tol, t);
        }
        back->last->cliff = nullptr;
    }
}

// ---------------------------------------------------------------------------
// The partner end transfer
// ---------------------------------------------------------------------------

bool no_cross_curve(node**, vector* Q, FACE_s*, FACE_s*, vector, bool, bool, double, double, bool, bool, node*, node*)
{
    *Q = null_vector;
    return false;
}

class NoCrossCurve : public FbbEnds {
protected:
    void TearDown() override
    {
        BLE__set_fbb_cross_curve_seam(nullptr);
        FbbEnds::TearDown();
    }
};

TEST_F(NoCrossCurve, APartnerEndTransferWithoutItsCrossCurveFails)
{
    BLE__set_fbb_cross_curve_seam(&no_cross_curve);
    for (auto [type, at_start] : {std::pair{13, true}, std::pair{17, false}}) {
        vector P = null_vector;
        HALFEDGE_s* end_he = nullptr;
        double tol = 0;
        int status = 0;
        const std::string stop = stopped_at([&] {
            status = at_start ? start(&P, &end_he, &tol, seg, type) : end(&P, &end_he, &tol, seg, type);
        });
        ASSERT_FALSE(!stop.empty()) << "the partner's opposite end failed in " << stop;
        // The partner's end beside its unblended neighbour fails already
        // (9, or 17 when the blend would run on round the corner); either
        // way no point is handed on.
        EXPECT_TRUE(status == BLE_fbb_failure || status == 17) << status;
        EXPECT_TRUE(vector_is_null(P)) << "never an fbb from an unset point";
    }
}

// ---------------------------------------------------------------------------
// The meeting point of two end sides
// ---------------------------------------------------------------------------

class EndSides : public FbbEnds {
protected:
    node* plane_y(double y) const
    {
        return reinterpret_cast<node*>(GDS_create_plane({0, y, 0}, {0, 1, 0}, DS_temporary, {1, 0, 0}));
    }
    static bool holds(LIST_s* list, const HALFEDGE_s* he)
    {
        if (list == nullptr) return false;
        for (int i = 0; i <= LIS_length(list); ++i)
            if (reinterpret_cast<const void*>(LIS_pointer_at(list, i)) == he) return true;
        return false;
    }
};

TEST_F(EndSides, TwoSidesOnOneSurfaceDoNotMeet)
{
    node* S = plane_y(side - range);
    BLE_end_side* s1 = make_end_side(H, seg, false, nullptr, nullptr, S, false, nullptr);
    BLE_end_side* s2 = make_end_side(top_of_face(), nullptr, false, nullptr, nullptr, S, false, nullptr);
    vector P = null_vector;
    double tol = 0;
    EXPECT_EQ(find_end_pt(&P, &tol, s1, s2, 1e-8, false, nullptr, false, false, false), BLE_fbb_failure);
    EXPECT_EQ(find_end_pt(&P, &tol, s1, nullptr, 1e-8, false, nullptr, false, false, false), BLE_fbb_failure)
        << "a missing side";
}

TEST_F(EndSides, ABareEdgeCurveLandsInTheMetOrMissedList)
{
    HALFEDGE_s* top = top_of_face();
    ASSERT_NE(top, nullptr);
    BLE_cvec cs{}, ce{};
    ASSERT_TRUE(BLE_he_bcurve_ends(&cs, &ce, top));
    BLE_end_side* curve = make_end_side(top, nullptr, true, &cs, &ce, nullptr, false, nullptr);

    // The plane stands in for the segment's bound and is oriented like it
    // (its normal the partner face's). With the end choice clear, as the
    // walk round the face asks, the top edge's crossing out of the blend's
    // side is met.
    BLE_end_side* meets = make_end_side(H, seg, false, nullptr, nullptr, plane_y(side - range), false, nullptr);
    vector P = null_vector;
    double tol = 0;
    ASSERT_EQ(find_end_pt(&P, &tol, meets, curve, 1e-8, false, nullptr, false, false, false), BLE_fbb_ok);
    EXPECT_TRUE(BLE__coincide(P, {side, side - range, side}, 1e-9));
    EXPECT_EQ(tol, 1e-8) << "the search tolerance";
    EXPECT_TRUE(holds(seg->part_edge_hes, top)) << "met";
    EXPECT_FALSE(holds(seg->whole_edge_hes, top));

    // The end choice set wants the crossing into the blend's side: the top
    // edge has none, so it is missed.
    EXPECT_EQ(find_end_pt(&P, &tol, meets, curve, 1e-8, false, nullptr, false, false, true), BLE_fbb_failure);
    EXPECT_TRUE(holds(seg->whole_edge_hes, top)) << "missed";

    BLE_end_side* misses = make_end_side(H, seg, false, nullptr, nullptr, plane_y(2 * side), false, nullptr);
    EXPECT_EQ(find_end_pt(&P, &tol, misses, curve, 1e-8, false, nullptr, false, false, false), BLE_fbb_failure);
    EXPECT_TRUE(holds(seg->whole_edge_hes, top)) << "missed";
}

TEST_F(EndSides, TwoDegenerateSidesMeetAtTheirMidPoint)
{
    // Two segments with a blend surface but no bound: degenerate sides,
    // each with its own point on its ball, the balls 5e-9 apart along y.
    auto ball = [](vector centre) {
        return reinterpret_cast<node*>(
            GDS_create_sphere(centre, range, '+', DS_temporary, {0, 0, 1}, {1, 0, 0}));
    };
    const vector c1 = {side - range, side - range, 0.5 * side};
    const vector c2 = c1 + vector{0, 5e-9, 0};
    seg->blend = ball(c1);
    seg->bound = nullptr;
    BLE_segment* twin = BLE_create_segment(seg->convexity, seg->bcurve.start, seg->bcurve.end);
    twin->face_he = seg->face_he;
    twin->type = seg->type;
    twin->other = seg->other;
    twin->blend = ball(c2);
    BLE_end_side* s1 = make_end_side(H, seg, false, nullptr, nullptr, nullptr, false, nullptr);
    BLE_end_side* s2 = make_end_side(H, twin, false, nullptr, nullptr, nullptr, false, nullptr);
    vector P = null_vector;
    double tol = 0;
    int status = 0;
    stopped_at([&] { status = find_end_pt(&P, &tol, s1, s2, 1e-8, false, nullptr, false, false, false); });
    ASSERT_EQ(status, BLE_fbb_ok);
    // Each point lies a range from its centre across the face's plane x.
    EXPECT_NEAR(P.y, 0.5 * (c1.y + c2.y), 1e-12);
    EXPECT_NEAR(P.z, c1.z, 1e-12);
    EXPECT_NEAR(std::fabs(P.x - c1.x), range, 1e-12);
    EXPECT_EQ(tol, 1e-8);

    // Apart by more than the linear resolution they do not meet.
    twin->blend = ball(c1 + vector{0, 1e-6, 0});
    EXPECT_EQ(find_end_pt(&P, &tol, s1, s2, 1e-8, false, nullptr, false, false, false), BLE_fbb_failure);
}

// Two surface sides that cross: their common point with the face's plane,
// relaxed from the estimate; the relaxation's failures are reported.
bool relaxation_without_parameters(svec*, svec*, svec*, int* status, const REL_su_est_s*, int)
{
    *status = 5;
    return false;
}
bool relaxation_failing(svec*, svec*, svec*, int* status, const REL_su_est_s*, int)
{
    *status = 1;
    return false;
}

struct relaxation_case {
    const char* name;
    BLE_relax_3_sf_fn seam;
    int status;
    const char* report;  // null: none
};
std::ostream& operator<<(std::ostream& os, const relaxation_case& c) { return os << c.name; }

class CrossingSides : public EndSides, public ::testing::WithParamInterface<relaxation_case> {
protected:
    void TearDown() override
    {
        BLE__set_relax_3_sf_seam(nullptr);
        EndSides::TearDown();
    }
};

TEST_P(CrossingSides, RelaxOntoTheFace)
{
    const relaxation_case& c = GetParam();
    BLE__set_relax_3_sf_seam(c.seam);
    HALFEDGE_s* top = top_of_face();
    node* across = reinterpret_cast<node*>(GDS_create_plane({0, 0, side}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
    BLE_end_side* s1 = make_end_side(H, seg, false, nullptr, nullptr, plane_y(side - range), false, nullptr);
    BLE_end_side* s2 = make_end_side(top, nullptr, false, nullptr, nullptr, across, false, nullptr);
    report_capture capture;
    vector P = null_vector;
    double tol = 0;
    EXPECT_EQ(find_end_pt(&P, &tol, s1, s2, 2e-8, false, nullptr, false, false, false), c.status);
    if (c.report == nullptr) {
        EXPECT_TRUE(BLE__coincide(P, {side, side - range, side}, 1e-9)) << P.x << " " << P.y << " " << P.z;
        EXPECT_EQ(tol, 2e-8);
        EXPECT_FALSE(holds(seg->part_edge_hes, top)) << "no meeting routine reported a hit";
        return;
    }
    ASSERT_EQ(capture.all().size(), 1u);
    EXPECT_EQ(capture.all()[0].format, c.report);
    EXPECT_EQ(capture.all()[0].routine, "find_end_pt");
}

INSTANTIATE_TEST_SUITE_P(
    Relaxation, CrossingSides,
    ::testing::Values(relaxation_case{"relaxed", nullptr, BLE_fbb_ok, nullptr},
                      relaxation_case{"no parameters", &relaxation_without_parameters, BLE_fbb_parm_failure,
                                      "failed to parm relax to start of fbb"},
                      relaxation_case{"no point", &relaxation_failing, BLE_fbb_failure,
                                      "failed to relax to start of fbb"}),
    [](const ::testing::TestParamInfo<relaxation_case>& info) { return "case" + std::to_string(info.index); });

TEST_F(EndSides, TwoCliffsInTurnMeetAtTheirVertex)
{
    HALFEDGE_s* top = top_of_face();
    seg->cliff = top;
    seg->other->cliff = BLE_previous_he(top);
    BLE_end_side* s1 = make_end_side(H, seg, false, nullptr, nullptr, plane_y(side - range), false, nullptr);
    BLE_end_side* s2 = make_end_side(H->other, seg->other, false, nullptr, nullptr, plane_y(side), false, nullptr);
    vector P = null_vector;
    double tol = 0;
    ASSERT_EQ(find_end_pt(&P, &tol, s1, s2, 1e-8, false, nullptr, false, false, false), BLE_fbb_ok);
    EXPECT_TRUE(near(P, seg->other->cliff->vertex->point->pvec)) << "the second cliff's vertex at an end";
    EXPECT_EQ(tol, 5e-9);
    seg->other->cliff = BLE_next_he(top);
    ASSERT_EQ(find_end_pt(&P, &tol, s1, s2, 1e-8, true, nullptr, false, false, false), BLE_fbb_ok);
    EXPECT_TRUE(near(P, top->vertex->point->pvec)) << "the first cliff's vertex at a start";
}

// Side 1 a straight boundary curve on the face x = 10 mm stopping 20 um
// short of the top edge: the curves do not meet, but a vertex of side 2
// whose tolerance stands out from its edge's may stand in for the end.
TEST_F(EndSides, AVertexOfLargeToleranceStandsInForTheMeeting)
{
    seg->type = BLE_var_rad;
    const vector from = {side, 0.0095, 0};
    const vector to = {side, 0.0095, side - 2e-5};
    node* line = reinterpret_cast<node*>(GDS_create_line(from, {0, 0, 1}, DS_temporary));
    BLE_cvec a{line, from, 0.0};
    BLE_cvec b{line, to, side - 2e-5};
    BLE_end_side* boundary = make_end_side(H, seg, true, &a, &b, nullptr, false, nullptr);
    HALFEDGE_s* top = top_of_face();
    BLE_cvec cs{}, ce{};
    ASSERT_TRUE(BLE_he_bcurve_ends(&cs, &ce, top));
    VERTEX_s* corner = H->vertex;  // (10, 10, 10) mm, 0.5 mm from the curve's end
    BLE_end_side* edge = make_end_side(top, nullptr, true, &cs, &ce, nullptr, false, corner);

    vector P = null_vector;
    double tol = 0;
    EXPECT_EQ(find_end_pt(&P, &tol, boundary, edge, 1e-8, false, nullptr, false, false, false), BLE_fbb_failure)
        << "an exact vertex does not stand in";
    corner->tolerance = 1e-3;
    ASSERT_EQ(find_end_pt(&P, &tol, boundary, edge, 1e-8, false, nullptr, false, false, false), BLE_fbb_ok);
    EXPECT_EQ(tol, 1e-3) << "the vertex tolerance";
    EXPECT_NEAR(P.x, side, 1e-12);
    EXPECT_NEAR(P.y, 0.0095, 1e-12) << "on side 1's curve";
    EXPECT_GE(P.z, 0.0);
    EXPECT_LE(P.z, side - 2e-5 + 1e-12);
}

// The start estimate of a relaxation without partner ends or side ranges
// on both sides.
TEST_F(SplitChain, TheEstimateFollowsTheStoredRangeOrTheBoundary)
{
    BLE_parameters p{};
    ASSERT_EQ(BLE_he_blend_parameters(&p, H), BLE_fp_ok);
    vector E = null_vector;
    // Without a stored range: the end of the halfedge's boundary here.
    estimate_end_pt(&E, true, first, nullptr, H, nullptr, &p, nullptr, false);
    EXPECT_TRUE(near(E, {side, side, 0}));
    estimate_end_pt(&E, false, second, nullptr, H, nullptr, &p, nullptr, false);
    EXPECT_TRUE(near(E, {side, side, side}));

    // With one: the end of the fbb of the segment beside, or else the
    // boundary along the segment's face halfedge.
    const vector joint = {side, 0.0081, 0.005};
    first->range = -range;
    second->fbb = boundary_ending_at(joint, {side, 0.0081, side}, BLE__he_face(H));
    EXPECT_TRUE(near(estimate_end_pt(&E, true, first, nullptr, H, nullptr, &p, nullptr, false), joint));
    second->range = -range;
    first->fbb = boundary_ending_at({side, 0.0081, 0}, joint, BLE__he_face(H));
    EXPECT_TRUE(near(estimate_end_pt(&E, false, second, nullptr, H, nullptr, &p, nullptr, false), joint));
    second->fbb = nullptr;
    EXPECT_TRUE(near(estimate_end_pt(&E, true, second, nullptr, H, nullptr, &p, nullptr, false), {side, side, 0}))
        << "no segment beside at the start";
}

// ---------------------------------------------------------------------------
// Overflow
// ---------------------------------------------------------------------------

TEST_F(FbbEnds, AnOverflowTrialNeedsANewHalfedge)
{
    report_capture capture;
    vector P = null_vector;
    HALFEDGE_s* end_he = nullptr;
    double tol = 0;
    EXPECT_FALSE(find_oflow_pt(&P, &end_he, &tol, H, parameters, nullptr, seg, false, nullptr, false, false));
    ASSERT_EQ(capture.all().size(), 1u);
    EXPECT_EQ(capture.all()[0].format, "no new he for blend data");
    EXPECT_EQ(capture.all()[0].routine, "find_oflow_pt");
    EXPECT_EQ(capture.all()[0].file, "BLE_FBB_START");
    EXPECT_EQ(capture.all()[0].error_class, ERR_mild_internal);
}

struct no_overflow_case {
    const char* name;
    int type;
    bool split;        // two segments in the chain
    bool two_records;  // the face's records reduced to two round the vertex
};
std::ostream& operator<<(std::ostream& os, const no_overflow_case& c) { return os << c.name; }

class NoOverflow : public FbbEnds, public ::testing::WithParamInterface<no_overflow_case> {};

TEST_P(NoOverflow, GivesFiveAndLeavesThePairAsItWas)
{
    const no_overflow_case& c = GetParam();
    if (c.split) {
        ASSERT_TRUE(BLE_split_last_segment(H, BLE_convex));
    }
    BLE_segment* s = c.split ? record_of(H)->last : seg;
    BLE_he_data* own = record_of(H);
    if (c.two_records) {
        BLE_he_data* r2 = BLE_get_he_data(H->forward);
        BLE_link_he_data(own, r2);
        BLE_link_he_data(r2, own);
    }
    vector P = null_vector;
    HALFEDGE_s* end_he = nullptr;
    double tol = 0;
    // Forced: the walk is skipped and an overflow is asked for at once.
    expect_failure_puts_back(BLE_fbb_illegal_ovlp, s, [&] {
        return BLE__end_2(&P, &end_he, &tol, H, parameters, nullptr, false, c.type, s, false, false, true, false);
    });
    EXPECT_EQ(own->last, s);
    EXPECT_EQ(own->other->first, s->other);
    EXPECT_TRUE(vector_is_null(s->end->pvec)) << "nothing recorded";
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, NoOverflow,
    ::testing::Values(no_overflow_case{"two records round the vertex", 2, false, true},
                      no_overflow_case{"a two-segment blend", 2, true, false},
                      no_overflow_case{"vertex type 30", 30, false, false},
                      no_overflow_case{"vertex type 1", 1, false, false}),
    [](const ::testing::TestParamInfo<no_overflow_case>& info) { return "case" + std::to_string(info.index); });

// Overflows whose trials the test answers: which trials run, in which
// sweep, and what a success leaves in the segment chain. The cube's face
// x = 10 mm has four edges, so its records are relinked where a run needs
// a record the cube does not give.
struct fbb_ends_trial {
    HALFEDGE_s* new_he;
    bool cliff;
};
std::vector<fbb_ends_trial> fbb_ends_trials;
bool fbb_ends_carry_succeeds = false;
bool fbb_ends_cliff_succeeds = false;

bool fbb_ends_answered_trial(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s*, BLE_parameters,
                             bounded_curve*, BLE_segment*, bool, HALFEDGE_s* new_he, bool cliff, bool)
{
    fbb_ends_trials.push_back({new_he, cliff});
    if (!(cliff ? fbb_ends_cliff_succeeds : fbb_ends_carry_succeeds)) return false;
    *P = new_he->vertex->point->pvec;
    *end_he = new_he;
    *tol = 0;
    return true;
}

class AnsweredOverflow : public FbbEnds {
protected:
    void SetUp() override
    {
        FbbEnds::SetUp();
        fbb_ends_trials.clear();
        fbb_ends_carry_succeeds = fbb_ends_cliff_succeeds = false;
        BLE__set_oflow_trial_seam(&fbb_ends_answered_trial);
    }
    void TearDown() override
    {
        BLE__set_oflow_trial_seam(nullptr);
        FbbEnds::TearDown();
    }
};

// A crossing of the far edge {y = 0} refused there (its record made a lone
// one round its vertex) limits the overflow to that record and leaves the
// first sweep out. The far edge is not blended; its segment chain, which
// it has only once its convexity has been asked, gives the curve the cliff
// trial of the third sweep is judged against, so that trial runs after the
// second sweep's carry-on trial has failed.
TEST_F(AnsweredOverflow, TheThirdSweepTriesAnUnblendedHalfedgeAsACliff)
{
    // A ball of half the cube's width, rolling on the face y = 10 mm,
    // touches the far edge: that edge can be a cliff.
    ASSERT_NO_FATAL_FAILURE(write_request(E1, BLE_exact_rb, 0.005));
    seg->type = BLE_var_rad;
    seg->bound = nullptr;
    const vector from{side, 0.008, 0.002}, to{side, -0.002, 0.008};
    const vector d = to - from;
    const double length = std::sqrt(dot(d, d));
    node* line = reinterpret_cast<node*>(GDS_create_line(from, (1.0 / length) * d, DS_temporary));
    BLE_cvec a{line, from, 0.0};
    BLE_cvec b{line, to, length};
    bounded_curve curve{&a, &b};
    HALFEDGE_s* far_he = top_of_face()->forward;
    BLE_he_data* far_rec = BLE_get_he_data(far_he);
    ASSERT_FALSE(BLE_he_is_blended(far_he));
    BLE_link_he_data(far_rec->other, far_rec);
    ASSERT_EQ(BLE_count_he_data_round_vertex(far_rec, false), 1);

    fbb_ends_cliff_succeeds = true;
    vector P = null_vector;
    HALFEDGE_s* end_he = nullptr;
    double tol = 1;
    int status = 0;
    const std::string stop = stopped_at([&] {
        status = BLE__end_2(&P, &end_he, &tol, H, parameters, &curve, false, 2, seg, false, false, false, false);
    });
    ASSERT_TRUE(stop.empty()) << "the call failed in " << stop;
    ASSERT_EQ(fbb_ends_trials.size(), 2u);
    EXPECT_EQ(fbb_ends_trials[0].new_he, far_he);
    EXPECT_FALSE(fbb_ends_trials[0].cliff) << "the second sweep carries on first";
    EXPECT_EQ(fbb_ends_trials[1].new_he, far_he);
    EXPECT_TRUE(fbb_ends_trials[1].cliff);
    ASSERT_NE(far_rec->first, nullptr);
    EXPECT_EQ(far_rec->first->type, BLE_unblended);
    ASSERT_EQ(status, BLE_fbb_ok);
    EXPECT_EQ(end_he, far_he);
    EXPECT_TRUE(near(seg->end->pvec, P)) << "recorded";
    EXPECT_EQ(record_of(H)->last, seg) << "these sweeps place no segment pairs";
}

// A first-sweep carry-on over the far edge, its limit the bottom edge {z =
// 0} one record on (a record spliced in before the segment's own), leaves
// a new pair for the bottom edge: the own segment on the face across it,
// with no cliff of its own, the partner a copy of the partner's halfedges.
TEST_F(AnsweredOverflow, ACarriedOnOverflowPlacesAPairWithoutACliffForEachRecordPassed)
{
    // Rolling only: no cliff options on the blended edge.
    ASSERT_NO_FATAL_FAILURE(write_request(E1, BLE_exact_rb, range, 0x100));
    HALFEDGE_s* top = top_of_face();
    HALFEDGE_s* far_he = top->forward;
    HALFEDGE_s* bottom = far_he->forward;
    ASSERT_EQ(bottom->forward, H);
    BLE_he_data* own = record_of(H);
    // Every record met is made before the splice, which a record made later
    // would undo by linking itself to its neighbours.
    for (HALFEDGE_s* h : {top, far_he}) BLE_get_he_data(h);
    BLE_he_data* bottom_rec = BLE_get_he_data(bottom);
    BLE_he_data* spliced = BLE_get_he_data(top->other->forward);
    BLE_link_he_data(bottom_rec, spliced);
    BLE_link_he_data(spliced, own);
    // The corner between the far and bottom edges lets the blend roll on
    // when the third edge there is taken as smooth.
    HALFEDGE_s* third = far_he->other->backward;
    ASSERT_NE(third, nullptr);
    BLE_get_he_convexity(third, false);
    ASSERT_NE(record_of(third), nullptr);
    ASSERT_NE(record_of(third)->last, nullptr);
    record_of(third)->last->convexity = BLE_tangent;
    HALFEDGE_s* old_cliff = top->other->backward;
    seg->cliff = old_cliff;
    BLE_segment* partner = seg->other;

    fbb_ends_carry_succeeds = true;
    vector P = null_vector;
    HALFEDGE_s* end_he = nullptr;
    double tol = 1;
    int status = 0;
    const std::string stop = stopped_at([&] {
        status = BLE__end_2(&P, &end_he, &tol, H, parameters, nullptr, false, 2, seg, false, false, true, false);
    });
    ASSERT_TRUE(stop.empty()) << "the call failed in " << stop;
    ASSERT_EQ(fbb_ends_trials.size(), 1u);
    EXPECT_EQ(fbb_ends_trials[0].new_he, far_he);
    EXPECT_FALSE(fbb_ends_trials[0].cliff);
    ASSERT_EQ(status, BLE_fbb_ok);
    BLE_segment* placed = seg->next;
    ASSERT_NE(placed, nullptr) << "a pair for the bottom edge, after the segment at its end";
    EXPECT_EQ(placed->next, nullptr) << "one record passed, one pair";
    EXPECT_EQ(placed->face_he, bottom->other);
    EXPECT_EQ(placed->cliff, nullptr) << "the segment's cliff " << old_cliff << " is not carried to the new face";
    ASSERT_NE(placed->other, nullptr);
    EXPECT_EQ(placed->other->face_he, partner->face_he);
    EXPECT_EQ(placed->other->cliff, partner->cliff);
}

}  // namespace
