// Side and end blocks of a blend's sheet on the fixture cube (and, for a
// blend closing on itself, on the fixture cylinder): the sbb kept, taken
// from a degenerate fbb or refused without fbb; the one-edge blend whose
// fbbs cross nothing; a lone point interval, and a short boundary made a
// point where its start misses its face intersection at a touching vertex;
// an fbb running into another blend at its end, and a split that fails
// there; the cleaning of crossing lists; the refusals of an overlap run; the
// merge of an interval along another blend's boundary, alone and in an sbb
// along an edge; a stretch through another blend replaced by the curve
// where the two blend surfaces meet, also round the end of a ring that
// starts and ends inside another blend; two rings on one circle that cannot
// be merged; the ebb's vertex marks, its refusal of an end that runs on into
// a face continuing the blend, and the same end run along the edge round the
// vertex instead.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/intersect/ifa.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "tests/kernel/blend/blend_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// Tests that hang boundaries on the segments by hand and then ask for the sbb or the ebb, so that
// each case has a known geometry. Two seams let a test take over the lookup of an fbb and the
// splitting of an interval. Whatever a test sets there is put back to null after it.
class SideBlocks : public BlendCubeFace {
protected:
    void TearDown() override
    {
        // The seams are set through functions outside this class, so a replacement could still be
        // in force in the next test if it were not cleared here. They are cleared before the base
        // class takes the session down.
        BLE__set_x_fbb_seams(nullptr);
        BLE__set_sbb_split_seam(nullptr);
        BlendCube::TearDown();
    }

    // Answers that the fbb is there and writes neither output. The crossing search then works with
    // the boundary the test has already put into the segment, which need not be one that the
    // blend's parameters would give.
    static int sbb_test_fbb_is_there(BLE_boundary**, node**, HALFEDGE_s*, bool) { return BLE_fbb_ok; }
    // Fails each split by returning null, which is how a test reaches the path where a crossing is
    // found but the interval cannot be cut at it.
    static BLE_interval* sbb_test_split_refused(BLE_interval*, vector, double) { return nullptr; }

    // P's edge blended, each segment of either side given an empty normal
    // fbb and a known vertex type (5: an end with no overlap test); P's
    // last segment.
    static BLE_segment* blended(HALFEDGE_s* P) { return blended_with_fbbs(P, true, 5); }
};

// Three requests on one segment, each relying on the state left by the one before: the first makes
// and keeps the sbb, the second finds it kept although the fbb is gone, and the third has neither
// to work from. The steps cannot be reordered.
TEST_F(SideBlocks, AKeptOrDegenerateFbbIsTheSbbAndAMissingFbbIsAFailure)
{
    BLE_segment* S = blended(hes[0]);
    ASSERT_NE(S, nullptr);
    BLE_boundary* degenerate = S->fbb;
    // Set before the request, so that the later check on the type shows that a degenerate boundary
    // is passed through as it is and not turned into a normal one.
    degenerate->type = BLE_degen_bound;
    BLE_boundary* sbb = nullptr;
    node* failure = nullptr;
    ASSERT_EQ(BLE_get_seg_sbb(&sbb, &failure, hes[0], S), BLE_sbb_ok);
    EXPECT_EQ(sbb, degenerate);
    EXPECT_EQ(S->sbb, degenerate) << "kept in the segment";
    EXPECT_EQ(degenerate->type, BLE_degen_bound);

    S->fbb = nullptr;  // a kept sbb is answered without looking at the fbb
    // Cleared so that the next check passes only if the call writes the kept boundary to its
    // output again.
    sbb = nullptr;
    ASSERT_EQ(BLE_get_seg_sbb(&sbb, &failure, hes[0], S), BLE_sbb_ok);
    EXPECT_EQ(sbb, degenerate);

    // Without this the kept sbb would still be the answer and the missing fbb would go unnoticed.
    S->sbb = nullptr;
    // Given a value that is not null on purpose: the check that it is null afterwards then proves
    // that the call clears it, and not merely that it leaves it alone.
    failure = reinterpret_cast<node*>(hes[0]->edge);
    // Capturing starts after the two successful requests, so the single report counted below
    // belongs to the failing one.
    report_capture reports;
    EXPECT_EQ(BLE_get_seg_sbb(&sbb, &failure, hes[0], S), BLE_sbb_failure);
    EXPECT_EQ(failure, nullptr) << "the failure entity is cleared";
    EXPECT_EQ(S->sbb, nullptr) << "nothing is kept";
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].error_class, ERR_mild_internal);
    EXPECT_EQ(reports.all()[0].file, "BLE_SBB");
    EXPECT_EQ(reports.all()[0].routine, "find_sbb");
    EXPECT_EQ(reports.all()[0].format, "failed to get fbb");
}

// One edge of the cube blended with a rolling ball of 2 mm: its fbbs cross
// no other blend, so each sbb is its fbb, owning every interval, and each
// ebb its febb.
class OneEdgeSideBlocks : public BlendCube {
protected:
    void SetUp() override
    {
        BlendCube::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so control comes
        // back here. Going on would look for edges in a model that may not have been loaded.
        if (HasFatalFailure()) return;
        const double top = 0.01;
        // Lengths are in metres, so 0.01 is 10 mm. The arguments 0 and 1 pick the x and y
        // coordinates, both of which have to equal top along the edge; the edge therefore runs in
        // z.
        E1 = edge_where(0, 1, top);
        ASSERT_NE(E1, nullptr) << "the edge {x = 10 mm, y = 10 mm}";
        ASSERT_NO_FATAL_FAILURE(write_request(E1, BLE_exact_rb, range));
        H = E1->halfedge;
        BLE_boundary* fbb = nullptr;
        node* failure = nullptr;
        // The request comes before the halfedge's record is read, because the segments used by the
        // tests are taken from that record and must exist by then.
        ASSERT_EQ(BLE_get_he_fbb(&fbb, &failure, H, true), BLE_fbb_ok);
        S = BLE__he_record(H)->first;
        ASSERT_NE(S, nullptr);
        // With one segment, S and its partner P stand for the whole blend on their sides of the
        // edge, and a test that looks at these two has looked at all of it.
        ASSERT_EQ(S, BLE__he_record(H)->last) << "one segment";
        P = S->other;
        ASSERT_NE(P, nullptr);
        // Each halfedge has to go with the segment of its own side: H with S, and H->other with
        // S's partner. The febbs are made here because the ebb requests in the tests start from
        // them.
        for (auto [he, seg] : {std::pair{H, S}, std::pair{H->other, P}}) {
            BLE_boundary* febb = nullptr;
            ASSERT_EQ(BLE_get_seg_febb(&febb, &failure, he, seg), BLE_febb_ok);
            // The fbb was asked for on H alone. This confirms that the partner's segment has one
            // by now too, since the tests read it directly.
            ASSERT_NE(seg->fbb, nullptr);
        }
    }

    static constexpr double range = 0.002;
    EDGE_s* E1 = nullptr;
    HALFEDGE_s* H = nullptr;
    BLE_segment* S = nullptr;
    BLE_segment* P = nullptr;
};

TEST_F(OneEdgeSideBlocks, EachSbbIsItsFbbOwningEveryIntervalAndEachEbbItsFebb)
{
    // A ball of radius 2 mm touching two perpendicular faces meets each of them 2 mm from their
    // common edge, so the boundary lies at 0.01 - 0.002 = 0.008 in the coordinate that varies
    // across the face.
    const double top = 0.01, inner = top - range;
    for (auto [he, seg] : {std::pair{H, S}, std::pair{H->other, P}}) {
        BLE_boundary* fbb = seg->fbb;
        // Owners are wiped first, so an owner found later must have been set by the sbb request
        // and cannot be left over from making the fbb.
        for (BLE_interval* i : BLE_intervals_of(fbb)) i->owner = nullptr;
        BLE_boundary* sbb = nullptr;
        node* failure = nullptr;
        ASSERT_EQ(BLE_get_seg_sbb(&sbb, &failure, he, seg), BLE_sbb_ok);
        EXPECT_EQ(sbb, fbb) << "the same node";
        EXPECT_EQ(seg->sbb, fbb);
        EXPECT_EQ(sbb->type, BLE_normal_bound);
        const auto intervals = BLE_intervals_of(sbb);
        ASSERT_FALSE(intervals.empty());
        for (BLE_interval* i : intervals) {
            EXPECT_EQ(i->owner, sbb);
            EXPECT_EQ(i->type, BLE_in_face);
            EXPECT_NE(i->imp, nullptr) << "intersected with its face";
            EXPECT_EQ(i->face, BLE__he_face(he));
        }
        // The boundary runs the height of the cube at 2 mm from the edge.
        const vector from = intervals.front()->start.pvec;
        const vector to = intervals.back()->end.pvec;
        for (const vector& p : {from, to}) {
            // One side's face lies at x = 0.01 with its boundary at y = 0.008, and the other
            // side's has the two swapped. Taking the smaller and the larger coordinate lets one
            // pair of checks serve both sides.
            EXPECT_NEAR(std::min(p.x, p.y), inner, 1e-9);
            EXPECT_NEAR(std::max(p.x, p.y), top, 1e-9);
        }
        // The two sides may run in opposite directions along z, so only the size of the difference
        // is compared, not its sign.
        EXPECT_NEAR(std::fabs(from.z - to.z), top, 1e-9);

        BLE_boundary* ebb = nullptr;
        ASSERT_EQ(BLE_get_seg_ebb(&ebb, &failure, he, seg), BLE_ebb_ok);
        EXPECT_EQ(ebb, seg->febb) << "the same node";
        EXPECT_EQ(seg->ebb, ebb);
        for (BLE_interval* i : BLE_intervals_of(ebb)) {
            // Intervals of other types are let through without a check, as the requirement of a
            // face intersection is made here for intervals lying in the face.
            if (i->type == BLE_in_face) {
                EXPECT_NE(i->imp, nullptr);
            }
        }
    }
}

// The fbb is cut down by hand to one interval of no length. The request must notice this by
// itself: the boundary's type is not touched here, and is expected to come back degenerate.
TEST_F(OneEdgeSideBlocks, ALonePointIntervalMakesTheSbbDegenerate)
{
    BLE_boundary* fbb = S->fbb;
    BLE_interval* only = fbb->first;
    ASSERT_NE(only, nullptr);
    // End and type are changed together, since a point interval has equal ends. The face
    // intersection is dropped as well because it was made for the full length.
    only->end = only->start;
    only->type = BLE_pnt_face;
    only->imp = nullptr;
    // Any further intervals are cut off, and last is moved to match. A boundary whose last is not
    // the end of its chain would be inconsistent for code that walks it from either end.
    only->next = nullptr;
    fbb->last = only;
    BLE_boundary* sbb = nullptr;
    node* failure = nullptr;
    ASSERT_EQ(BLE_get_seg_sbb(&sbb, &failure, H, S), BLE_sbb_ok);
    EXPECT_EQ(sbb, fbb);
    EXPECT_EQ(sbb->type, BLE_degen_bound);
    EXPECT_EQ(BLE_intervals_of(sbb).size(), 1u);
}

// The same geometry is run twice, once with a working split and once with a refused one. Both
// requests must fail to give an sbb, but with different statuses, so a caller can tell an illegal
// overlap from an internal failure.
TEST_F(SideBlocks, AnFbbEnteringAnotherBlendInItsLastIntervalIsStoppedAndAFailedSplitIsAFailure)
{
    HALFEDGE_s* H = hes[0];
    BLE_segment* S = blended(H);
    BLE_segment* T = blended(hes[2]);
    ASSERT_NE(S, nullptr);
    ASSERT_NE(T, nullptr);
    // Just the first seam is replaced; the other two entries are null.
    const BLE_x_fbb_seams seams{&sbb_test_fbb_is_there, nullptr, nullptr};
    BLE__set_x_fbb_seams(&seams);
    // T's boundary runs across the face; S's runs from one corner into it
    // and stops inside T's blend.
    const vector a = along(corners[0], corners[2], 0.1), b = along(corners[0], corners[2], 0.6);
    // T's line passes through the diagonal at fraction 0.5 and extends one side length of the face
    // to either side of it. S's interval runs from 0.1 to 0.6, so it meets T's line once and goes
    // on for another tenth of the diagonal before it ends.
    const vector m = along(corners[0], corners[2], 0.5), side = corners[1] - corners[0];
    line_interval(T->fbb, m - side, m + side);
    const struct {
        const char* name;
        bool refuse_split;
        int status;
        const char* message;  // the report expected, or null
    } rows[] = {
        {"the split made", false, BLE_sbb_illegal_ovlp, "overlaps stopped by blend type"},
        {"the split refused", true, BLE_sbb_failure, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Everything S holds is made anew for each row, because a successful split changes the fbb
        // in place and would leave the second row with two intervals instead of one.
        S->sbb = nullptr;
        S->fbb = BLE_create_boundary();
        S->fbb->type = BLE_normal_bound;
        BLE_interval* I = line_interval(S->fbb, a, b);
        // Oriented so that the one crossing enters T's blend.
        BLE_x_pnt* probe = nullptr;
        // The crossing search is called directly first, just to learn which way the crossing goes.
        // The direction depends on how the two lines are turned relative to the face, so the test
        // finds it out instead of assuming it.
        BLE_x_pnt* opening = nullptr;
        BLE_x_pnt* closing = nullptr;
        node* crossed = nullptr;
        ASSERT_EQ(BLE__fbb_intv_x_fbb(&probe, &opening, &closing, &crossed, H, S, I, F), 1);
        ASSERT_NE(probe, nullptr);
        // Run backwards, from 0.6 to 0.1, the interval still crosses at 0.5, but an entry becomes
        // a leaving and the other way round. A new boundary is used so that the first attempt does
        // not stay in the list.
        if (probe->type != BLE_enter_ovlp) {
            S->fbb = BLE_create_boundary();
            S->fbb->type = BLE_normal_bound;
            I = line_interval(S->fbb, b, a);
        }
        // Set for each row, null included, so that the choice made for one row does not carry over
        // to the next.
        BLE__set_sbb_split_seam(row.refuse_split ? &sbb_test_split_refused : nullptr);
        report_capture reports;
        BLE_boundary* sbb = nullptr;
        node* failure = nullptr;
        EXPECT_EQ(BLE_get_seg_sbb(&sbb, &failure, H, S), row.status);
        // A request that fails keeps nothing in the segment, so a later request starts afresh and
        // does not pick up a half-made boundary.
        EXPECT_EQ(S->sbb, nullptr);
        bool reported = false;
        // Searches for the expected message among all the reports and does not limit their number.
        // A row without a message never sets the flag, so for the refused split other reports are
        // tolerated.
        for (const auto& r : reports.all()) reported = reported || (row.message != nullptr && r.format == row.message);
        EXPECT_EQ(reported, row.message != nullptr);
        if (!row.refuse_split) {
            // The cut is made in the fbb itself and stays there although the request was refused:
            // the interval from 0.1 to 0.6 has become two that meet at 0.5, or the same in
            // reverse.
            EXPECT_EQ(BLE_intervals_of(S->fbb).size(), 2u) << "cut where it enters";
        }
    }
}

// The boundary enters the other blend once and leaves it once, with a whole interval in between.
// The test follows each of the five original intervals by address, to see which are kept, which
// are shortened and which is replaced.
TEST_F(SideBlocks, AStretchThroughAnotherBlendIsReplacedByTheCurveWhereTheTwoBlendSurfacesMeet)
{
    HALFEDGE_s* H = hes[0];
    BLE_segment* S = blended(H);
    BLE_segment* T = blended(hes[2]);
    ASSERT_NE(S, nullptr);
    ASSERT_NE(T, nullptr);
    const BLE_x_fbb_seams seams{&sbb_test_fbb_is_there, nullptr, nullptr};
    BLE__set_x_fbb_seams(&seams);
    // S's boundary: five pieces along the diagonal; T's boundary crosses
    // it inside the second piece and again inside the fourth.
    const vector from = corners[0], to = corners[2];
    // The pieces are 0.05 to 0.2, 0.2 to 0.4, 0.4 to 0.6, 0.6 to 0.8 and 0.8 to 0.95. With
    // crossings at 0.3 and 0.7, the second and fourth are cut, the third lies wholly inside the
    // other blend, and the outer two are not touched.
    const double cuts[6] = {0.05, 0.2, 0.4, 0.6, 0.8, 0.95};
    for (int k = 0; k < 5; ++k) line_interval(S->fbb, along(from, to, cuts[k]), along(from, to, cuts[k + 1]));
    // The addresses are noted before the request, as the list itself is changed by it.
    const auto given = BLE_intervals_of(S->fbb);
    const vector side = corners[1] - corners[0];
    const vector enter = along(from, to, 0.3), leave = along(from, to, 0.7);
    // Each of T's pieces is turned so that the first crossing enters T's
    // blend and the second leaves it.
    const std::tuple<vector, int, BLE_interval*> crossings[] = {{enter, BLE_enter_ovlp, given[1]},
                                                                 {leave, BLE_leave_ovlp, given[3]}};
    for (const auto& [at, wanted, piece] : crossings) {
        line_interval(T->fbb, at - side, at + side);
        BLE_x_pnt *probe = nullptr, *opening = nullptr, *closing = nullptr;
        node* crossed = nullptr;
        // On the second pass T already holds the line through 0.3, but the piece probed runs from
        // 0.6 to 0.8 and cannot meet it. One crossing is therefore expected on both passes.
        ASSERT_EQ(BLE__fbb_intv_x_fbb(&probe, &opening, &closing, &crossed, H, S, piece, F), 1);
        ASSERT_NE(probe, nullptr);
        if (probe->type != wanted) {
            // Rebuild the piece the other way round.
            BLE_interval* dropped = T->fbb->last;
            // Takes the piece just added off the end of the list. If it was the sole piece, first
            // has to be cleared too, otherwise it would still point at the dropped interval.
            T->fbb->last = dropped->previous;
            if (T->fbb->last != nullptr) T->fbb->last->next = nullptr;
            else T->fbb->first = nullptr;
            line_interval(T->fbb, at + side, at - side);
        }
    }
    // The blends' surfaces: S's the face's plane, T's a plane across it
    // through the diagonal, so that they meet along the diagonal.
    const vector normal = reinterpret_cast<PLANE_s*>(F->surface)->normal;
    // The surfaces are put in place by hand, so that their intersection is a line known
    // beforehand. T's plane contains the diagonal and the face's normal, so the replacement curve
    // falls on the stretch it replaces and must end at the two crossings exactly.
    S->blend = F->surface;
    T->blend = reinterpret_cast<node*>(
        GDS_create_plane(from, MAT_normalise(cross(normal, to - from)), DS_temporary, MAT_normalise(to - from)));

    BLE_boundary* sbb = nullptr;
    node* failure = nullptr;
    ASSERT_EQ(BLE_get_seg_sbb(&sbb, &failure, H, S), BLE_sbb_ok);
    EXPECT_EQ(sbb, S->fbb);
    const auto pieces = BLE_intervals_of(sbb);
    // The number is five again but the set has changed: one interval was removed and one was added
    // between the two that were cut.
    ASSERT_EQ(pieces.size(), 5u);
    EXPECT_EQ(pieces[0], given[0]);
    EXPECT_EQ(pieces[1], given[1]) << "the entering piece keeps its start";
    EXPECT_EQ(std::find(pieces.begin(), pieces.end(), given[2]), pieces.end()) << "the piece inside is gone";
    BLE_interval* run = pieces[2];
    EXPECT_EQ(run->type, BLE_in_blend);
    // An interval in another blend records the halfedge of that blend, which is how later steps
    // can find the neighbour it runs along.
    EXPECT_EQ(run->other, reinterpret_cast<node*>(hes[2]));
    EXPECT_LE(BLE__snapped_length(run->start.pvec - enter), 1e-8);
    EXPECT_LE(BLE__snapped_length(run->end.pvec - leave), 1e-8);
    EXPECT_LE(BLE__snapped_length(pieces[1]->end.pvec - enter), 1e-8);
    EXPECT_LE(BLE__snapped_length(pieces[3]->start.pvec - leave), 1e-8);
    EXPECT_EQ(pieces[4], given[4]);
    for (BLE_interval* i : pieces) {
        EXPECT_EQ(i->owner, sbb);
        if (i->type == BLE_in_face) {
            // The second and fourth pieces changed their ends, so an intersection computed for the
            // old length would no longer fit them.
            EXPECT_NE(i->imp, nullptr) << "intersected with the face again";
        }
    }
    EXPECT_EQ(sbb->type, BLE_normal_bound);
}

// Each row gives a list of two crossings and the types expected to remain after tidying. What
// decides the outcome is whether the two are near each other, whether their halfedges are the same
// or neighbours, and which types meet.
TEST_F(SideBlocks, TidyingMergesNearCrossingsOfOneBlend)
{
    BLE_interval* I = line_interval(nullptr, corners[0], corners[2]);
    const vector p = along(corners[0], corners[2], 0.5), q = along(corners[0], corners[2], 0.8);
    // The offset of 1e-10 is not zero, so two crossings count as near by a tolerance and not
    // because their coordinates are equal.
    const vector close_to_p = p + vector{1e-10, 0, 0};
    HALFEDGE_s* K = hes[1];
    HALFEDGE_s* far_blend = hes[3];  // neither K nor a neighbour of it
    ASSERT_NE(far_blend, K->forward);
    ASSERT_NE(far_blend, K->backward);
    struct entry {
        int type;
        bool near;  // at p (else at q)
        HALFEDGE_s* he;
    };
    const struct {
        const char* name;
        std::vector<entry> given;
        std::vector<int> kept;  // the types left, in order
    } rows[] = {
        {"a leaving and an entering crossing of one blend become one tangent",
         {{BLE_leave_ovlp, true, K}, {BLE_enter_ovlp, true, K}},
         {BLE_tan_out_ovlp}},
        {"two alike keep their type", {{BLE_enter_ovlp, true, K}, {BLE_enter_ovlp, true, K}}, {BLE_enter_ovlp}},
        {"a crossing of the next halfedge counts as the same blend",
         {{BLE_enter_ovlp, true, K}, {BLE_leave_ovlp, true, K->forward}},
         {BLE_tan_out_ovlp}},
        {"an unclassified one near another is dropped",
         {{BLE_enter_ovlp, true, K}, {BLE_unclassified, true, K}},
         {BLE_enter_ovlp}},
        {"a tangent one with a near neighbour is dropped",
         {{BLE_tan_out_ovlp, true, K}, {BLE_enter_ovlp, true, far_blend}},
         {BLE_enter_ovlp}},
        {"a coincidence pair is put leaving first",
         {{BLE_enter_coi, true, K}, {BLE_leave_coi, true, K}},
         {BLE_leave_coi, BLE_enter_coi}},
        {"a coincidence crossing wins over a plain one",
         {{BLE_enter_ovlp, true, K}, {BLE_leave_coi, true, K}},
         {BLE_leave_coi}},
        {"crossings of unrelated blends stay", {{BLE_enter_ovlp, true, K}, {BLE_leave_ovlp, true, far_blend}},
         {BLE_enter_ovlp, BLE_leave_ovlp}},
        {"crossings apart stay, an unclassified one too",
         {{BLE_enter_ovlp, true, K}, {BLE_unclassified, false, K}},
         {BLE_enter_ovlp, BLE_unclassified}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BLE_x_pnt* list = nullptr;
        // Each new crossing is put in front of the list so far, so the entries are taken from the
        // last to the first to give the list the order written in the row. The last entry gets the
        // shifted position when it is marked near, and an earlier one gets p itself.
        for (auto it = row.given.rbegin(); it != row.given.rend(); ++it) {
            const vector at = it->near ? (it == row.given.rbegin() ? close_to_p : p) : q;
            // The parameter is left at the null value, so the position is given by its point. Both
            // intervals are the same one here, as the rows differ in type, place and halfedge
            // alone.
            list = new_x_pnt(list, it->type, QCU_new_cvec(I->start.curve, at, NULL_DOUBLE), it->he, I, I);
        }
        tidy_crossings(&list);
        std::vector<int> kept;
        // Stops at ten entries, so that a list accidentally linked into a ring fails the
        // comparison instead of hanging the test.
        for (BLE_x_pnt* x = list; x != nullptr && kept.size() < 10; x = x->next) kept.push_back(x->type);
        EXPECT_EQ(kept, row.kept);
    }
}

// Each row breaks one of the conditions for closing a run and keeps the rest as far as it can. All
// of them must give the same status, so the row's name is what tells a reader which condition was
// at stake.
TEST_F(SideBlocks, AnOverlapRunIsClosedOnlyBetweenAnEntryAndALeavingOfOneOtherBlend)
{
    HALFEDGE_s* H = hes[0];
    BLE_segment* S = blended(H);
    BLE_segment* T = blended(hes[2]);
    BLE_segment* U = blended(hes[1]);
    ASSERT_NE(S, nullptr);
    ASSERT_NE(T, nullptr);
    ASSERT_NE(U, nullptr);
    BLE_interval* I = line_interval(S->fbb, corners[0], corners[2]);
    // O and N lie on the same line but are held by different blends. A row that passes N under
    // hes[2] thus has sound geometry and fails on ownership alone.
    BLE_interval* O = line_interval(T->fbb, corners[1], corners[3]);
    BLE_interval* N = line_interval(U->fbb, corners[1], corners[3]);
    // The lookup goes by membership in the segments of the given halfedge. The same interval is
    // found under hes[2] and not under hes[1], where an identical line is held.
    EXPECT_EQ(segment_holding_interval(hes[2], O), T);
    EXPECT_EQ(segment_holding_interval(hes[1], O), nullptr);
    cvec* at = QCU_new_cvec(I->start.curve, along(corners[0], corners[2], 0.5), NULL_DOUBLE);
    // Each crossing is a list of its own, with nothing after it, and all of them share one
    // position. Place therefore plays no part in the refusals.
    auto crossing = [&](int type, HALFEDGE_s* he, BLE_interval* other) {
        return new_x_pnt(nullptr, type, at, he, I, other);
    };
    const struct {
        const char* name;
        BLE_x_pnt* xs;
        BLE_x_pnt* xe;
    } rows[] = {
        {"the run does not start with an entry", crossing(BLE_leave_ovlp, hes[2], O),
         crossing(BLE_leave_ovlp, hes[2], O)},
        {"the run does not end with a leaving", crossing(BLE_enter_ovlp, hes[2], O),
         crossing(BLE_enter_ovlp, hes[2], O)},
        {"the two crossings are of different blends", crossing(BLE_enter_ovlp, hes[2], O),
         crossing(BLE_leave_ovlp, hes[1], N)},
        {"the other blend is the next halfedge's", crossing(BLE_enter_ovlp, hes[1], N),
         crossing(BLE_leave_ovlp, hes[1], N)},
        {"the other interval is in no segment of that blend", crossing(BLE_enter_ovlp, hes[2], N),
         crossing(BLE_leave_ovlp, hes[2], N)},
        {"no blend surface is made", crossing(BLE_tan_in_ovlp, hes[2], O), crossing(BLE_tan_in_ovlp, hes[2], O)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(close_overlap_run(S->fbb, H, S, I, row.xs, row.xe), BLE_sbb_illegal_ovlp);
        EXPECT_EQ(I->type, BLE_in_face) << "the interval is left alone";
    }
}

// J lies between two other intervals in an sbb, and K overlaps it by a different amount in each
// row. Besides the types, the test checks that the chain stays joined to both neighbours and that
// the pieces together still cover J from end to end.
TEST_F(SideBlocks, AnIntervalAlongAnotherBlendsBoundaryIsCutAtItsEndsAndMarkedAsInThatBlend)
{
    const vector a = corners[0], b = corners[1];
    const struct {
        const char* name;
        double from, to;  // K's ends along J, as fractions
        std::vector<int> types;
    } rows[] = {
        {"K in the middle of J", 0.25, 0.75, {BLE_in_face, BLE_in_blend, BLE_in_face}},
        {"K over the start of J", 0.0, 0.5, {BLE_in_blend, BLE_in_face}},
        {"K over the whole of J", 0.0, 1.0, {BLE_in_blend}},
        {"K beside J's line", -1, -1, {BLE_in_face}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BLE_boundary* sbb = BLE_create_boundary();
        BLE_interval* before = line_interval(sbb, corners[3], a);
        BLE_interval* J = line_interval(sbb, a, b);
        J->imp = reinterpret_cast<IFA_i*>(J);  // any: a cut interval drops it
        BLE_interval* after = line_interval(sbb, b, corners[2]);
        const vector offset = row.from < 0 ? 0.001 * MAT_normalise(corners[3] - a) : vector{0, 0, 0};
        BLE_interval* K = row.from < 0 ? line_interval(nullptr, a + offset, b + offset)
                                       : line_interval(nullptr, along(a, b, row.from), along(a, b, row.to));
        bool merged = false;
        // Passed by address because J may end up in the middle or may no longer start the stretch.
        // The caller has to go on from the first piece, wherever that is.
        BLE_interval* cursor = J;
        // The return value says that the step succeeded, and merged says whether anything was
        // changed. For the parallel line the call succeeds with merged false.
        EXPECT_TRUE(merge_coincident_interval(&merged, sbb, &cursor, K, hes[2]));
        EXPECT_EQ(merged, row.from >= 0);
        const auto pieces = BLE_intervals_of(sbb);
        // The two neighbours are added to the expected pieces. With K from 0.25 to 0.75, J becomes
        // three intervals and the sbb has five; with K over the whole of J it stays one and the
        // sbb has three.
        ASSERT_EQ(pieces.size(), row.types.size() + 2);
        EXPECT_EQ(pieces.front(), before);
        EXPECT_EQ(pieces.back(), after);
        EXPECT_EQ(cursor, pieces[1]) << "the cursor on the first piece";
        for (size_t k = 0; k < row.types.size(); ++k) {
            BLE_interval* piece = pieces[k + 1];
            EXPECT_EQ(piece->type, row.types[k]) << "piece " << k;
            EXPECT_EQ(piece->owner, sbb);
            if (piece->type == BLE_in_blend) {
                EXPECT_EQ(piece->other, reinterpret_cast<node*>(hes[2]));
            }
            if (merged) {
                EXPECT_EQ(piece->imp, nullptr) << "a cut or merged interval has no face intersection";
            } else {
                // J's intersection pointer was set to J's own address, a value that is just
                // compared here. Finding it again shows that the interval was passed over without
                // being rebuilt.
                EXPECT_EQ(piece->imp, reinterpret_cast<IFA_i*>(J)) << "untouched";
            }
            if (k > 0) {
                // Here pieces[k] is the interval before the current one, so this checks that
                // neighbouring pieces join without a gap. The first and last ends are checked
                // against J's ends after the loop.
                EXPECT_LE(BLE__snapped_length(pieces[k]->end.pvec - piece->start.pvec), 1e-9);
            }
        }
        EXPECT_LE(BLE__snapped_length(pieces[1]->start.pvec - a), 1e-9);
        EXPECT_LE(BLE__snapped_length(pieces[row.types.size()]->end.pvec - b), 1e-9);
    }
}

// Two intervals meet at a corner and just one of them knows which vertex lies there. The request
// has to copy this across the joint, and it must work in both directions.
TEST_F(SideBlocks, NeighbouringEbbIntervalsAgreeOnTheVertexBetweenThem)
{
    BLE_segment* S = blended(hes[0]);
    ASSERT_NE(S, nullptr);
    VERTEX_s* v = hes[0]->vertex;
    const struct {
        const char* name;
        bool first_knows;  // the first interval knows its end vertex, else the second its start
    } rows[] = {{"the first knows it", true}, {"the second knows it", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The previous row has left its ebb in the segment. It is cleared together with the febb
        // so that this row's result comes from the new intervals.
        S->ebb = nullptr;
        S->febb = BLE_create_boundary();
        S->febb->type = BLE_normal_bound;
        BLE_interval* one = line_interval(S->febb, corners[0], corners[1], BLE_in_blend);
        BLE_interval* two = line_interval(S->febb, corners[1], corners[2], BLE_in_blend);
        (row.first_knows ? one->end_vertex : two->start_vertex) = reinterpret_cast<node*>(v);
        BLE_boundary* ebb = nullptr;
        node* failure = nullptr;
        ASSERT_EQ(BLE_get_seg_ebb(&ebb, &failure, hes[0], S), BLE_ebb_ok);
        EXPECT_EQ(ebb, S->febb);
        EXPECT_EQ(S->ebb, ebb);
        EXPECT_EQ(one->end_vertex, reinterpret_cast<node*>(v));
        EXPECT_EQ(two->start_vertex, reinterpret_cast<node*>(v));
        // The outer ends have no neighbour that knows a vertex. They must stay null, so a vertex
        // is passed on at the joint it belongs to and nowhere else.
        EXPECT_EQ(one->start_vertex, nullptr);
        EXPECT_EQ(two->end_vertex, nullptr);
    }

    // With the febb gone as well there is nothing to make an ebb from. The request must report a
    // failure and keep nothing.
    S->ebb = nullptr;
    S->febb = nullptr;
    BLE_boundary* ebb = nullptr;
    node* failure = nullptr;
    EXPECT_EQ(BLE_get_seg_ebb(&ebb, &failure, hes[0], S), BLE_ebb_failure) << "no febb";
    EXPECT_EQ(S->ebb, nullptr);
}

// Both rows have the same geometry and differ in the convexity of the blend alone, so a difference
// in the result can come from nothing else.
TEST_F(SideBlocks, AnEbbRunningOnIntoAFaceThatContinuesTheBlendIsRefusedWithItsEdge)
{
    HALFEDGE_s* H = hes[0];
    BLE_segment* S = blended(H);
    ASSERT_NE(S, nullptr);
    // The end interval runs along the edge of E; the face beyond carries
    // the blend's own surface.
    HALFEDGE_s* E = hes[1];
    FACE_s* beyond = BLE__he_face(E->other);
    ASSERT_NE(beyond, nullptr);
    // The blend is given this face's surface just below. The face must not be reversed, as
    // otherwise its outward side would be opposite to the surface's normal and the two rows would
    // change places.
    ASSERT_FALSE(BLE_face_reversed(beyond));
    S->blend = beyond->surface;
    auto* along_edge = static_cast<IFA_i*>(DS_alloc(sizeof(IFA_i), 2, nullptr));
    auto* lower = static_cast<IFA_e*>(DS_alloc(sizeof(IFA_e), 2, nullptr));
    lower->halfedge = E;
    along_edge->lower = lower;
    // Together with the halfedge in lower, this type says that the end interval lies along E,
    // which is what leads the request to look at the face across E.
    along_edge->type = IFA_on_edge;
    const struct {
        const char* name;
        int convexity;
        int status;
    } rows[] = {
        {"a convex blend bends away from the face", BLE_convex, BLE_ebb_ok},
        {"a concave blend would run on into it", BLE_concave, BLE_ebb_x_edge},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        S->convexity = row.convexity;
        S->ebb = nullptr;
        S->febb = BLE_create_boundary();
        S->febb->type = BLE_normal_bound;
        // Runs from E's start, which is the vertex of E->other, to E's own vertex at its end, so
        // the interval has the direction of E.
        BLE_interval* I = line_interval(S->febb, E->other->vertex->point->pvec, E->vertex->point->pvec);
        I->imp = along_edge;
        BLE_boundary* ebb = nullptr;
        node* failure = nullptr;
        EXPECT_EQ(BLE_get_seg_ebb(&ebb, &failure, H, S), row.status);
        // On refusal the failure entity is the edge that the end would cross, so a caller can
        // point at the place. On success it has to be null.
        EXPECT_EQ(failure, row.status == BLE_ebb_ok ? nullptr : reinterpret_cast<node*>(E->edge));
        EXPECT_EQ(S->ebb != nullptr, row.status == BLE_ebb_ok);
    }
}

}  // namespace

namespace {

// A face intersection interval of the kind with the given ends.
IFA_i* sbb_test_imp(unsigned char type, HALFEDGE_s* lower_he, VERTEX_s* lower_vx, HALFEDGE_s* upper_he,
                    VERTEX_s* upper_vx)
{
    auto* i = static_cast<IFA_i*>(DS_alloc(sizeof(IFA_i), 2, nullptr));
    auto* lo = static_cast<IFA_e*>(DS_alloc(sizeof(IFA_e), 2, nullptr));
    auto* up = static_cast<IFA_e*>(DS_alloc(sizeof(IFA_e), 2, nullptr));
    *lo = IFA_e{};
    *up = IFA_e{};
    // The lower end describes where the interval starts and the upper end where it stops. Either
    // may name a halfedge, a vertex or neither, and a null argument means that nothing is known
    // there.
    lo->halfedge = lower_he;
    lo->vertex = lower_vx;
    up->halfedge = upper_he;
    up->vertex = upper_vx;
    lo->tolerance = up->tolerance = NULL_DOUBLE;
    i->lower = lo;
    i->upper = up;
    i->type = type;
    return i;
}

// The boundary is far shorter than the distance to its recorded face intersection. Whether it is
// then reduced to a point depends on the vertex type at the start of the blend and, for type 15,
// on how the partner's febb ends.
TEST_F(SideBlocks, AShortBoundaryWhoseStartMissesItsFaceIntersectionAtATouchingVertexBecomesAPoint)
{
    HALFEDGE_s* H = hes[0];
    BLE_segment* S = blended(H);
    ASSERT_NE(S, nullptr);
    BLE_segment* start_keeper = BLE__he_record(H->other)->last;  // holds the type at the start of H's blend
    const vector p = along(corners[0], corners[2], 0.5);
    const struct {
        const char* name;
        int start_type;
        bool partner_febb_in_blend;
        int bound;
    } rows[] = {
        {"type 3 touches", 3, false, BLE_degen_bound},
        {"type 27 touches", 27, false, BLE_degen_bound},
        {"type 15 touches when the partner's febb ends in a blend", 15, true, BLE_degen_bound},
        {"type 15 does not otherwise", 15, false, BLE_normal_bound},
        {"type 2 does not", 2, false, BLE_normal_bound},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        start_keeper->vxt = row.start_type;
        // With no halfedge in the start record, no overlap check is made at that end. The types in
        // the table can then be tried for their effect on the short boundary alone.
        S->start->he = nullptr;
        // The two rows of type 15 differ in this boundary alone. It has to be removed for each
        // row, or the second of them would still find the one made for the first.
        S->other->febb = nullptr;
        if (row.partner_febb_in_blend) {
            S->other->febb = BLE_create_boundary();
            S->other->febb->type = BLE_normal_bound;
            line_interval(S->other->febb, corners[0], corners[1], BLE_in_blend);
        }
        S->sbb = nullptr;
        S->fbb = BLE_create_boundary();
        S->fbb->type = BLE_normal_bound;
        // Ends 1e-9 apart; its face intersection starts well away.
        BLE_interval* I = line_interval(S->fbb, p, p + vector{1e-9, 0, 0});
        I->imp = sbb_test_imp(IFA_in_face, nullptr, nullptr, nullptr, nullptr);
        // The intersection starts at a corner, half a diagonal from p, which is about 7.07 mm on a
        // face of 10 mm. Its other end is put at p, 1e-9 from the interval's end, so the start is
        // the end that misses.
        I->imp->lower->curve_cvec.pvec = corners[0];
        I->imp->upper->curve_cvec.pvec = p;
        BLE_boundary* sbb = nullptr;
        node* failure = nullptr;
        ASSERT_EQ(BLE_get_seg_sbb(&sbb, &failure, H, S), BLE_sbb_ok);
        EXPECT_EQ(sbb->type, row.bound);
        EXPECT_EQ(I->type, row.bound == BLE_degen_bound ? BLE_pnt_face : BLE_in_face);
        EXPECT_EQ(I->imp == nullptr, row.bound == BLE_degen_bound) << "a touched end drops its face intersection";
    }
}

// The set-up is the one that a concave blend is refused for, with one way out added: both sides
// end along edges that meet at the corner. The rows differ in whether the partner's side also
// meets its edge at the right vertex.
TEST_F(SideBlocks, AnEndRunningOnIntoAFaceIsRunAlongTheEdgeWhereBothSidesFollowEdgesRoundTheVertex)
{
    HALFEDGE_s* H = hes[0];
    BLE_segment* S = blended(H);
    ASSERT_NE(S, nullptr);
    BLE_segment* P = S->other;
    HALFEDGE_s* E = hes[1];
    S->blend = BLE__he_face(E->other)->surface;
    S->convexity = BLE_concave;  // the blend would run on into E's other face
    // Round the corner: S's side ends along e, the partner's begins along d,
    // and the end can run along g between them.
    HALFEDGE_s* turn = hes[2];
    // The three are the opposite halfedges of turn and of its two neighbours in the loop, so they
    // belong to the faces round about and not to the face that turn is on.
    HALFEDGE_s* e = turn->forward->other;
    HALFEDGE_s* d = turn->backward->other;
    HALFEDGE_s* g = turn->other;
    // The vertex at the end of d's edge's own halfedge, taken from its other
    // when d's sense is '+'.
    HALFEDGE_s* own = d->edge->halfedge;
    VERTEX_s* d_vertex = (d->sense == '+' ? own->other : own)->vertex;
    const struct {
        const char* name;
        bool partner_at_its_vertex;
        int status;
    } rows[] = {
        {"both sides meet the edges at their vertices", true, BLE_ebb_ok},
        {"the partner's side leaves its edge elsewhere", false, BLE_ebb_x_edge},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        S->ebb = nullptr;
        // Both sbbs are filled in by hand, as the way round the vertex is judged from the last
        // intervals of this side and the first of the partner's. They are made anew for each row
        // because the successful row removes intervals from them.
        S->sbb = BLE_create_boundary();
        S->sbb->type = BLE_normal_bound;
        BLE_interval* U1 = line_interval(S->sbb, corners[0], corners[1]);
        // S's side comes to the vertex of e in the face and then follows e. The interval before
        // the stretch along the edge must stop at that vertex, which is why the vertex is recorded
        // at its upper end.
        U1->imp = sbb_test_imp(IFA_in_face, nullptr, nullptr, nullptr, e->vertex);
        line_interval(S->sbb, corners[1], corners[2])->imp = sbb_test_imp(IFA_on_edge, nullptr, nullptr, e, nullptr);
        P->sbb = BLE_create_boundary();
        P->sbb->type = BLE_normal_bound;
        // The partner's side is the mirror image: its first interval follows d and its second
        // starts in the face. The second one's lower end therefore carries the vertex, and it is
        // the single value that changes between the rows.
        line_interval(P->sbb, corners[2], corners[3])->imp = sbb_test_imp(IFA_on_edge, d, nullptr, nullptr, nullptr);
        BLE_interval* U2 = line_interval(P->sbb, corners[3], corners[0]);
        U2->imp = sbb_test_imp(IFA_in_face, nullptr, row.partner_at_its_vertex ? d_vertex : nullptr, nullptr, nullptr);
        S->febb = BLE_create_boundary();
        S->febb->type = BLE_normal_bound;
        BLE_interval* I = line_interval(S->febb, E->other->vertex->point->pvec, E->vertex->point->pvec);
        I->imp = sbb_test_imp(IFA_on_edge, E, nullptr, nullptr, nullptr);

        BLE_boundary* ebb = nullptr;
        node* failure = nullptr;
        EXPECT_EQ(BLE_get_seg_ebb(&ebb, &failure, H, S), row.status);
        if (row.status == BLE_ebb_ok) {
            EXPECT_EQ(failure, nullptr);
            EXPECT_EQ(S->ebb, S->febb);
            // Once the end itself runs along g, the two stretches along edges are no longer part
            // of the sides. Each sbb goes from two intervals to one, and the links at the cut ends
            // must be null.
            EXPECT_EQ(S->sbb->last, U1) << "the stretch along the edge leaves the sbb";
            EXPECT_EQ(U1->next, nullptr);
            EXPECT_EQ(P->sbb->first, U2) << "and the partner's";
            EXPECT_EQ(U2->previous, nullptr);
            // The end interval is the same node as before but has been moved: it now lies in the
            // face of g and runs from g's start to its end, no longer along E.
            EXPECT_EQ(I->face, BLE__he_face(g));
            EXPECT_LE(BLE__snapped_length(I->start.pvec - g->other->vertex->point->pvec), 1e-9) << "along g";
            EXPECT_LE(BLE__snapped_length(I->end.pvec - g->vertex->point->pvec), 1e-9);
            EXPECT_NE(I->imp, nullptr) << "intersected with g's face";
        } else {
            EXPECT_EQ(failure, reinterpret_cast<node*>(E->edge));
            EXPECT_EQ(S->ebb, nullptr);
            // A refusal must come before anything is changed. All intervals are still in place and
            // the end interval is still in its old face.
            EXPECT_EQ(BLE_intervals_of(S->sbb).size(), 2u) << "the sbbs are left alone";
            EXPECT_EQ(BLE_intervals_of(P->sbb).size(), 2u);
            EXPECT_EQ(I->face, F);
        }
    }
}

// The neighbour is on the other face at this edge, so its boundary and S's interval share the edge
// without sharing a face. The shared stretch has to be found from the geometry and cut out of S's
// interval.
TEST_F(SideBlocks, AnSbbIntervalAlongAnEdgeTakesTheStretchWhereABlendBeyondTheEdgeRunsAlongIt)
{
    HALFEDGE_s* H = hes[0];
    BLE_segment* S = blended(H);
    ASSERT_NE(S, nullptr);
    // A blend on the face beyond H's edge whose boundary runs along the
    // middle of that edge.
    HALFEDGE_s* h = H->other->forward;
    BLE_segment* T = blended(h);
    ASSERT_NE(T, nullptr);
    ASSERT_NE(BLE__he_face(h), F);
    const vector a = H->other->vertex->point->pvec, b = H->vertex->point->pvec;
    // The fractions count from b, so 0.7 to 0.3 from there is 0.3 to 0.7 counted from a. K thus
    // covers the middle four tenths of the edge in the same direction as S's interval.
    BLE_interval* K = line_interval(BLE__he_record(h)->first->fbb, along(b, a, 0.7), along(b, a, 0.3));
    // The helper was given no face, and K belongs to the face across the edge, so the face is set
    // explicitly.
    K->face = BLE__he_face(h);
    // S's side runs the whole edge.
    BLE_interval* I = line_interval(S->fbb, a, b);
    // Both ends name H, which marks the whole interval as lying on H's edge. Without this it would
    // be an ordinary interval in the face.
    I->imp = sbb_test_imp(IFA_on_edge, H, nullptr, H, nullptr);

    BLE_boundary* sbb = nullptr;
    node* failure = nullptr;
    ASSERT_EQ(BLE_get_seg_sbb(&sbb, &failure, H, S), BLE_sbb_ok);
    EXPECT_EQ(failure, nullptr);
    const auto pieces = BLE_intervals_of(sbb);
    // The edge is divided at 0.3 and 0.7, giving 0 to 0.3, 0.3 to 0.7 and 0.7 to 1. Just the
    // middle one is in the other blend.
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[1], I) << "the interval keeps the stretch it shares, a new one takes its start";
    EXPECT_EQ(pieces[0]->type, BLE_in_face);
    EXPECT_EQ(pieces[1]->type, BLE_in_blend);
    EXPECT_EQ(pieces[1]->other, reinterpret_cast<node*>(h));
    EXPECT_EQ(pieces[1]->imp, nullptr);
    EXPECT_EQ(pieces[2]->type, BLE_in_face);
    EXPECT_LE(BLE__snapped_length(pieces[1]->start.pvec - along(a, b, 0.3)), 1e-9);
    EXPECT_LE(BLE__snapped_length(pieces[1]->end.pvec - along(a, b, 0.7)), 1e-9);
    for (BLE_interval* piece : {pieces[0], pieces[2]}) {
        EXPECT_EQ(piece->face, F);
        EXPECT_NE(piece->imp, nullptr) << "the cut pieces are intersected with the face again";
    }
    for (BLE_interval* piece : pieces) EXPECT_EQ(piece->owner, sbb);
}

// The fixture cylinder: its side face has two loops, each a circular edge
// without vertices, so each blend on such an edge closes on itself.
class RingSideBlocks : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(start_session_with_cylinder());
        // Goes through the tags until it meets a face with a second loop. On a cylinder that is
        // the side, as each flat end is bounded by one circle. Tags without a node are skipped.
        for (int t = 1; t <= DS_highest_tag() && side == nullptr; ++t) {
            node* n = DS_node_of_tag(t);
            if (n == nullptr || DS_node_type(n) != FACE_nt) continue;
            auto* f = reinterpret_cast<FACE_s*>(n);
            if (f->loop != nullptr && f->loop->next != nullptr) side = f;
        }
        ASSERT_NE(side, nullptr);
        ASSERT_EQ(DS_node_type(side->surface), CYLINDER_nt);
        H = side->loop->halfedge;
        K = side->loop->next->halfedge;
        ASSERT_EQ(H->forward, H) << "a loop of one edge";
    }
    void TearDown() override
    {
        // The seams are released while the session is still running, before it is stopped.
        BLE__set_x_fbb_seams(nullptr);
        EXPECT_EQ(GM_session_stop(), 0);
    }

    static int ring_test_fbb_is_there(BLE_boundary**, node**, HALFEDGE_s*, bool) { return BLE_fbb_ok; }

    // Both rings blended by a rolling ball of 1 mm, each segment given an
    // empty normal fbb, and the side's frame: its cylinder, the rings'
    // circles, the axis, the centre between the circles and the x axis.
    struct ring_frame {
        BLE_segment* S;  // the first segment of H's ring
        BLE_segment* T;  // and of K's
        const CYLINDER_s* cylinder;
        const CIRCLE_s* top;
        const CIRCLE_s* bottom;
        vector axis, centre, x;
    };
    // Call under ASSERT_NO_FATAL_FAILURE.
    void blend_both_rings(ring_frame* f) const
    {
        for (auto [he, out] : {std::pair{H, &f->S}, std::pair{K, &f->T}}) {
            // 5: an end with no overlap test.
            ASSERT_NE(blended_with_fbbs(he, true, 5), nullptr);
            *out = BLE__he_record(he)->first;
        }
        // Static, so that the table still exists when the tests make their requests, which is
        // after this function has returned.
        static const BLE_x_fbb_seams seams{&ring_test_fbb_is_there, nullptr, nullptr};
        BLE__set_x_fbb_seams(&seams);
        f->cylinder = reinterpret_cast<const CYLINDER_s*>(side->surface);
        f->top = reinterpret_cast<const CIRCLE_s*>(H->edge->curve);
        f->bottom = reinterpret_cast<const CIRCLE_s*>(K->edge->curve);
        ASSERT_EQ(DS_node_type(H->edge->curve), CIRCLE_nt);
        f->axis = MAT_normalise(f->cylinder->axis);
        // Halfway between the two circles, so a ring drawn round this point lies well away from
        // both edges.
        f->centre = 0.5 * (f->top->centre + f->bottom->centre);
        f->x = MAT_normalise(f->cylinder->x_axis);
    }

    FACE_s* side = nullptr;
    HALFEDGE_s* H = nullptr;
    HALFEDGE_s* K = nullptr;
};

// The start of the ring lies inside the other blend, so the first crossing along the boundary is a
// leaving and the last is an entry. The run to be replaced goes over the closing point, from the
// last crossing on to the first.
TEST_F(RingSideBlocks, ABoundaryStartingAndEndingInsideAnotherBlendClosesTheRunRoundItsEnd)
{
    ring_frame f{};
    ASSERT_NO_FATAL_FAILURE(blend_both_rings(&f));
    BLE_segment* S = f.S;
    BLE_segment* T = f.T;
    const vector axis = f.axis, centre = f.centre, x = f.x;
    const double r = f.cylinder->radius;
    // Completes a right-handed frame with x and the axis, so that at(0) lies on x and angles grow
    // the same way as the parameter of the circle made below from the same axis and x.
    const vector y = cross(axis, x);
    auto at = [&](double angle) { return centre + r * (std::cos(angle) * x + std::sin(angle) * y); };
    // S's ring round the middle of the side in two halves; T's boundary
    // two pieces along the side, crossing the ring at 5.5 and at 0.8.
    node* ring = reinterpret_cast<node*>(GDS_create_circle(centre, axis, r, DS_temporary, x));
    const double pi = std::acos(-1.0);
    // The halves run from 0 to pi and from pi to 2 pi. The crossing at 0.8 falls in the first and
    // the one at 5.5 in the second, leaving the part inside the other blend from 5.5 over 2 pi to
    // 0.8, about 1.58 radians.
    const double cuts[3] = {0, pi, 2 * pi};
    for (int k = 0; k < 2; ++k) {
        const cvec s = cvec_on(ring, cuts[k]), e = cvec_on(ring, cuts[k + 1]);
        BLE_add_interval(S->fbb, &s, &e, nullptr, nullptr, BLE_in_face, nullptr, side, 0, false);
    }
    const auto halves = BLE_intervals_of(S->fbb);
    // A quarter of the distance between the circles, taken both ways from the middle ring. Each
    // line therefore crosses the ring once and stops short of the edges.
    const double height = 0.25 * BLE__snapped_length(f.top->centre - f.bottom->centre);
    auto generator = [&](double angle, bool up) {
        const vector a = at(angle) - height * axis, b = at(angle) + height * axis;
        return line_interval_on(T->fbb, side, up ? a : b, up ? b : a);
    };
    const double enter = 5.5, leave = 0.8;
    const struct {
        double angle;
        int wanted;
        BLE_interval* half;
    } crossings[] = {{leave, BLE_leave_ovlp, halves[0]}, {enter, BLE_enter_ovlp, halves[1]}};
    for (const auto& c : crossings) {
        BLE_interval* O = generator(c.angle, true);
        BLE_x_pnt *probe = nullptr, *opening = nullptr, *closing = nullptr;
        node* crossed = nullptr;
        ASSERT_EQ(BLE__fbb_intv_x_fbb(&probe, &opening, &closing, &crossed, H, S, c.half, side), 1);
        ASSERT_NE(probe, nullptr);
        if (probe->type == c.wanted) continue;
        // Turned the other way round.
        T->fbb->last = O->previous;
        if (O->previous != nullptr) O->previous->next = nullptr;
        else T->fbb->first = nullptr;
        generator(c.angle, false);
    }
    S->blend = side->surface;
    // A plane through the centre across the axis cuts the cylinder in the very circle of S's ring.
    // The curve where the two surfaces meet thus passes through both crossings.
    T->blend = reinterpret_cast<node*>(GDS_create_plane(centre, axis, DS_temporary, x));

    BLE_boundary* sbb = nullptr;
    node* failure = nullptr;
    ASSERT_EQ(BLE_get_seg_sbb(&sbb, &failure, H, S), BLE_sbb_ok);
    const auto pieces = BLE_intervals_of(sbb);
    // Neither half lies wholly inside the other blend, so both are kept and shortened: 0.8 to pi
    // and pi to 5.5. The third interval is the new run, added after them.
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0], halves[0]);
    EXPECT_LE(BLE__snapped_length(pieces[0]->start.pvec - at(leave)), 1e-8) << "the boundary starts where it leaves";
    EXPECT_EQ(pieces[1], halves[1]);
    EXPECT_LE(BLE__snapped_length(pieces[1]->end.pvec - at(enter)), 1e-8);
    BLE_interval* run = pieces[2];
    EXPECT_EQ(run->type, BLE_in_blend);
    EXPECT_EQ(run->other, reinterpret_cast<node*>(K));
    EXPECT_EQ(run->imp, nullptr);
    EXPECT_LE(BLE__snapped_length(run->start.pvec - at(enter)), 1e-8);
    EXPECT_LE(BLE__snapped_length(run->end.pvec - at(leave)), 1e-8) << "round the end back to the start";
    // The run is put at the end of the list, so the boundary now starts where it leaves the other
    // blend and still closes, as the run's end is the first interval's start.
    EXPECT_EQ(sbb->last, run);
}

// The two boundaries coincide all the way round, so there is no crossing to enter or leave by. The
// test checks what is left behind when such a pair is neither merged nor treated as an overlap.
TEST_F(RingSideBlocks, TwoRingsOnOneCircleAreLeftInTheFaceAndRefusedWhenTheyCannotBeMerged)
{
    ring_frame f{};
    ASSERT_NO_FATAL_FAILURE(blend_both_rings(&f));
    BLE_segment* S = f.S;
    BLE_segment* T = f.T;
    const double pi = std::acos(-1.0);
    // Both boundaries run once round the same circle, from different
    // starts.
    auto whole_ring = [&](BLE_boundary* b, double from) {
        // A new circle is made for each boundary. They agree in geometry but are different nodes,
        // so comparing the nodes would not show that the rings coincide.
        node* ring =
            reinterpret_cast<node*>(GDS_create_circle(f.centre, f.axis, f.cylinder->radius, DS_temporary, f.x));
        // Each ring spans a full turn, from 0 to 2 pi and from 1 to 1 + 2 pi. They cover the same
        // points, but their closing points are one radian apart.
        const cvec s = cvec_on(ring, from), e = cvec_on(ring, from + 2 * pi);
        return BLE_add_interval(b, &s, &e, nullptr, nullptr, BLE_in_face, nullptr, side, 0, false);
    };
    BLE_interval* I = whole_ring(S->fbb, 0.0);
    whole_ring(T->fbb, 1.0);
    // The blends do not end at vertices of type 22 here, so they are not
    // merged.
    BLE_boundary* sbb = nullptr;
    node* failure = nullptr;
    EXPECT_EQ(BLE_get_seg_sbb(&sbb, &failure, H, S), BLE_sbb_failure);
    EXPECT_EQ(S->sbb, nullptr);
    const auto pieces = BLE_intervals_of(S->fbb);
    // The cut falls at angle 1, which divides S's ring into 0 to 1 and 1 to 2 pi. It remains in
    // the fbb although the request fails, and the original interval keeps the first part.
    ASSERT_EQ(pieces.size(), 2u) << "cut where the other ring starts";
    EXPECT_EQ(pieces[0], I);
    for (BLE_interval* piece : pieces) {
        EXPECT_EQ(piece->type, BLE_in_face) << "a ring on the other ring is not marked as lying in its blend";
        EXPECT_EQ(piece->imp, nullptr);
    }
    // A record whose forward is itself belongs to a blend that stands alone. A merge would have
    // joined it to the other ring's record, so this shows that the refusal came before any
    // linking.
    EXPECT_EQ(BLE__he_record(H)->forward, BLE__he_record(H)) << "the records are not linked";
}

}  // namespace
