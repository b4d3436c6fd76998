// Crossings of blend intervals with the fbbs of other blends on a face of
// the fixture cube: a crossing found and named, degenerate fbbs never
// tested, the neighbours at a type-17 vertex left out, crossings sorted
// along the tested interval or refused when they cannot be ordered, a short
// interval collapsed to a point by a blend of larger tolerance, the types of
// hits and coincidences, adjacency at a convexity joint, and the febb
// interval that reports its crossing and stays linked.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/base/utl.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/icc.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "tests/kernel/blend/blend_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

class BlendCrossings : public BlendCubeFace {
protected:
    void SetUp() override
    {
        BlendCubeFace::SetUp();
        if (HasFatalFailure()) return;
        centre = 0.25 * (corners[0] + corners[1] + corners[2] + corners[3]);
        calls = 0;
        // The first seam replaces the making of fbbs, so the tests can fill them by hand; the
        // second counts the intersections; the null third leaves the ordering as it is.
        BLE_x_fbb_seams seams{&fbb_is_there, &counted_intersect, nullptr};
        BLE__set_x_fbb_seams(&seams);
    }
    // The seams outlive the fixture object, so they are taken off here or they would carry over
    // into the next test. The last two are set by a single test but cleared after each one.
    void TearDown() override
    {
        BLE__set_x_fbb_seams(nullptr);
        BLE__set_between_pvecs_seam(nullptr);
        BLE__set_intersect_approx_seam(nullptr);
        BlendCube::TearDown();
    }

    // Answers that the fbb exists without touching the outputs, which keeps the intervals linked
    // by line_interval in use.
    static int fbb_is_there(BLE_boundary**, node**, HALFEDGE_s*, bool) { return BLE_fbb_ok; }
    // Static because a seam is a plain function pointer and cannot reach the fixture object. SetUp
    // zeroes it, and tests zero it again before a stretch whose calls they count.
    static inline int calls = 0;
    // Counts and then really intersects. A null tol takes the exact intersection; otherwise both
    // intervals get tolerant ends, with the same tol on the ends and along the curves. The four
    // tolerant ends are locals, passed by address for the length of the call.
    static int counted_intersect(ICC_result* results, bounded_curve a, bounded_curve b, node* surface, double tol)
    {
        ++calls;
        if (tol == NULL_DOUBLE) return ICC_intersect_bcurves(results, a, b, surface, null_box, nullptr);
        tol_cvec s1{a.start->curve, a.start->pvec, a.start->t, tol, a.start->pvec};
        tol_cvec e1{a.end->curve, a.end->pvec, a.end->t, tol, a.end->pvec};
        tol_cvec s2{b.start->curve, b.start->pvec, b.start->t, tol, b.start->pvec};
        tol_cvec e2{b.end->curve, b.end->pvec, b.end->t, tol, b.end->pvec};
        return ICC_intersect_tol_bcurves(results, {&s1, &e1, tol}, {&s2, &e2, tol}, surface, null_box, tol);
    }
    // Stands for an ordering that fails: it returns 7 and sets none of its outputs.
    static int cannot_order(int*, int*, cvec*, cvec*, cvec**, int) { return 7; }

    // The blend of P's edge with an empty normal fbb on each segment; its
    // last segment.
    static BLE_segment* blended(HALFEDGE_s* P, double tolerance = NULL_DOUBLE)
    {
        // Null when the blend could not be made, in which case the loop has nothing to visit and
        // the caller's ASSERT reports it.
        BLE_segment* last = blended_with_fbbs(P, false, 5);  // any known type
        for (BLE_segment* s = last != nullptr ? record_of(P)->first : nullptr; s != nullptr; s = s->next)
            s->tolerance = tolerance;
        return last;
    }
    static cvec on_line(node* l, double t) { return cvec_on(l, t); }
    static double gap(vector a, vector b) { return BLE__snapped_length(a - b); }

    vector centre{};
};

TEST_F(BlendCrossings, AnEbbIntervalAcrossAnotherFbbCrossesItUnlessTheFbbIsDegenerate)
{
    HALFEDGE_s* H = hes[0];
    ASSERT_NE(blended(H), nullptr);
    BLE_segment* T = blended(hes[2]);
    ASSERT_NE(T, nullptr);
    // The two diagonals of the face cross at its centre, strictly inside both intervals. The
    // result 2 below means crossed, with the edge of the other blend named; 1 means nothing was
    // crossed.
    line_interval(T->fbb, corners[1], corners[3]);
    BLE_interval* I = line_interval(nullptr, corners[0], corners[2]);

    node* crossed = nullptr;
    EXPECT_EQ(BLE__ebb_intv_x_fbb(&crossed, H, I, F), 2);
    EXPECT_EQ(crossed, reinterpret_cast<node*>(hes[2]->edge));

    {
        SCOPED_TRACE("an interval that only touches the fbb at its own end");
        // Ends exactly on the other diagonal, so the two lines do meet, but at the interval's own
        // end.
        BLE_interval* half = line_interval(nullptr, corners[0], centre);
        crossed = nullptr;
        EXPECT_EQ(BLE__ebb_intv_x_fbb(&crossed, H, half, F), 1);
        EXPECT_EQ(crossed, nullptr);
    }
    {
        SCOPED_TRACE("a degenerate fbb is never tested");
        // Only the type changes and the lines still cross, so zero calls show that the type is
        // looked at before an intersection is tried.
        T->fbb->type = BLE_degen_bound;
        calls = 0;
        EXPECT_EQ(BLE__ebb_intv_x_fbb(&crossed, H, I, F), 1);
        EXPECT_EQ(calls, 0);
    }
}

TEST_F(BlendCrossings, AtAType17VertexTheNeighboursFbbsThereDoNotCount)
{
    HALFEDGE_s* H = hes[1];
    BLE_segment* own = blended(H);
    ASSERT_NE(own, nullptr);
    HALFEDGE_s* before = BLE_previous_he(H);
    ASSERT_EQ(before, hes[0]);
    BLE_segment* T = blended(before);
    ASSERT_NE(T, nullptr);
    // The neighbour's fbb crosses the tested diagonal at the centre, as in the test before. The
    // two queries differ only in own->vxt, so the vertex type alone drops the crossing.
    line_interval(T->fbb, corners[1], corners[3]);
    BLE_interval* I = line_interval(nullptr, corners[0], corners[2]);
    node* crossed = nullptr;
    EXPECT_EQ(BLE__ebb_intv_x_fbb(&crossed, H, I, F), 2) << "counted at another vertex type";
    own->vxt = 17;
    crossed = nullptr;
    EXPECT_EQ(BLE__ebb_intv_x_fbb(&crossed, H, I, F), 1);
    EXPECT_EQ(crossed, nullptr);
}

TEST_F(BlendCrossings, FbbCrossingsComeSortedAlongTheInterval)
{
    HALFEDGE_s* H = hes[0];
    BLE_segment* S = blended(H);
    ASSERT_NE(S, nullptr);
    BLE_interval* I = line_interval(S->fbb, corners[0], corners[2]);
    BLE_segment* T = blended(hes[2]);
    ASSERT_NE(T, nullptr);
    // Two crossings: the one near I's end is found first.
    const vector far = along(corners[0], corners[2], 0.75), near = along(corners[0], corners[2], 0.25);
    const vector side = corners[1] - corners[0];
    // Each line runs parallel to a side of the face through a point of the diagonal, one at 0.75
    // and one at 0.25 of I. The farther is linked first, yet the list must come in order along I.
    line_interval(T->fbb, far - side, far + side);
    line_interval(T->fbb, near - side, near + side);

    BLE_x_pnt* list = nullptr;
    BLE_x_pnt* opening = nullptr;
    BLE_x_pnt* closing = nullptr;
    node* crossed = nullptr;
    ASSERT_EQ(BLE__fbb_intv_x_fbb(&list, &opening, &closing, &crossed, H, S, I, F), 1);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->next, nullptr);
    EXPECT_EQ(list->next->next, nullptr);
    EXPECT_LT(gap(list->at->pvec, near), 1e-9);
    EXPECT_LT(gap(list->next->at->pvec, far), 1e-9);
    EXPECT_EQ(list->he, hes[2]);
    EXPECT_EQ(list->given, I);
    // These two belong to coincident stretches; plain crossings leave them null.
    EXPECT_EQ(opening, nullptr);
    EXPECT_EQ(closing, nullptr);

    // With an ordering that fails, the same query returns 3 and no list at all, in preference to
    // an unsorted one.
    BLE_x_fbb_seams seams{&fbb_is_there, &counted_intersect, &cannot_order};
    BLE__set_x_fbb_seams(&seams);
    report_capture capture;
    EXPECT_EQ(BLE__fbb_intv_x_fbb(&list, &opening, &closing, &crossed, H, S, I, F), 3);
    EXPECT_EQ(list, nullptr);
    // Other reports may be caught as well, so the whole capture is searched for this one.
    bool reported = false;
    for (const captured_report& r : capture.all())
        reported |= r.format == "failed to order cvecs $d" && r.routine == "sort_x_list" && r.file == "BLE_X_FBB";
    EXPECT_TRUE(reported);
}

TEST_F(BlendCrossings, AShortIntervalMetByABlendOfLargerToleranceBecomesAPoint)
{
    HALFEDGE_s* H = hes[0];
    BLE_segment* S = blended(H, 0.0);
    ASSERT_NE(S, nullptr);
    const vector d = MAT_normalise(corners[2] - corners[0]);
    const vector side = MAT_normalise(corners[1] - corners[0]);
    BLE_interval* I = line_interval(S->fbb, centre - 5e-7 * d, centre + 5e-7 * d);
    // An interval of the same blend crossing I in its middle, found first.
    line_interval(S->fbb, centre - 1e-3 * side, centre + 1e-3 * side);
    BLE_segment* T = blended(hes[2], 1e-5);
    ASSERT_NE(T, nullptr);
    line_interval(T->fbb, centre + 2e-6 * side - 1e-3 * d, centre + 2e-6 * side + 1e-3 * d);

    BLE_x_pnt* list = nullptr;
    BLE_x_pnt* opening = nullptr;
    BLE_x_pnt* closing = nullptr;
    node* crossed = nullptr;
    EXPECT_EQ(BLE__fbb_intv_x_fbb(&list, &opening, &closing, &crossed, H, S, I, F), 1);
    EXPECT_EQ(I->type, BLE_pnt_face);
    EXPECT_EQ(I->imp, nullptr);
    EXPECT_EQ(list, nullptr) << "the crossing found before the collapse is dropped";
}

TEST_F(BlendCrossings, HitsAreTypedByTheirCrossingCodeAndTheFaceSense)
{
    BLE_interval* I = line_interval(nullptr, corners[0], corners[2]);
    BLE_interval* O = line_interval(nullptr, corners[1], corners[3]);
    // Indexed by crossing code. Turning the face round swaps the types of codes 0 and 1 and of
    // codes 2 and 3; 4 and 5 are unclassified either way.
    const int expected_reversed[6] = {BLE_tan_in_ovlp,  BLE_tan_out_ovlp, BLE_enter_ovlp,
                                      BLE_leave_ovlp,   BLE_unclassified, BLE_unclassified};
    const int expected_plain[6] = {BLE_tan_out_ovlp, BLE_tan_in_ovlp,  BLE_leave_ovlp,
                                   BLE_enter_ovlp,   BLE_unclassified, BLE_unclassified};
    for (bool reversed : {true, false}) {
        for (int code = 0; code < 6; ++code) {
            SCOPED_TRACE(std::string(reversed ? "reversed face, code " : "plain face, code ") + std::to_string(code));
            ICC_result hits{};
            ICC__reset_results(&hits);
            const cvec mid{I->start.curve, centre, NULL_DOUBLE};
            // 5e-9 from I's start, near enough to count as touching its end. Both hits are handed
            // over and only the middle one may come back.
            const cvec near_start{I->start.curve, I->start.pvec + vector{0, 0, 5e-9}, NULL_DOUBLE};
            ICC_add_result(&hits, &mid, &mid, 0, code, 0, 0);
            ICC_add_result(&hits, &near_start, &near_start, 1, code, 1, 0);
            BLE_x_pnt* list = nullptr;
            EXPECT_EQ(hit_x_pnts(&list, &hits, hes[1], I, O, reversed, 0.0), 1) << "the hit at I's start is no crossing";
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(list->type, reversed ? expected_reversed[code] : expected_plain[code]);
            EXPECT_EQ(list->he, hes[1]);
            EXPECT_EQ(list->given, I);
            EXPECT_EQ(list->other, O);
            // The hits are used up: nothing stays chained to the caller's head record.
            EXPECT_EQ(hits.next, nullptr);
        }
    }
}

TEST_F(BlendCrossings, OverlapsGiveCoincidenceMarkers)
{
    const vector a = corners[0], b = corners[2];
    BLE_interval* I = line_interval(nullptr, a, b);
    struct overlap_case {
        const char* name;
        double from, to;  // O along I's line, as fractions of I
        bool opening, closing;
        std::vector<int> pushed;  // from the head of the list
        std::vector<double> at;
    };
    const overlap_case cases[] = {
        {"O enters I", 1.2, 0.6, false, true, {BLE_enter_coi}, {0.6}},
        {"O covers I", 1.2, -0.2, true, true, {}, {}},
        {"O leaves I", 0.4, -0.2, true, false, {BLE_leave_coi}, {0.4}},
        {"O inside I", 0.7, 0.3, false, false, {BLE_leave_coi, BLE_enter_coi}, {0.7, 0.3}},
    };
    for (const overlap_case& c : cases) {
        SCOPED_TRACE(c.name);
        BLE_interval* O = line_interval(nullptr, along(a, b, c.from), along(a, b, c.to));
        BLE_x_pnt* list = nullptr;
        BLE_x_pnt* opening = nullptr;
        BLE_x_pnt* closing = nullptr;
        // Counts the records pushed on the list and not opening or closing, so a full cover gives
        // 0.
        const int n = coincidence_x_pnts(&list, &opening, &closing, hes[1], I, O, nullptr);
        EXPECT_EQ(n, static_cast<int>(c.pushed.size()));
        EXPECT_EQ(opening != nullptr, c.opening);
        EXPECT_EQ(closing != nullptr, c.closing);
        if (opening != nullptr) {
            EXPECT_EQ(opening->type, BLE_enter_coi);
            // No position is given, since the marker stands for I's own start; closing does the
            // same for the end.
            EXPECT_EQ(opening->at, nullptr);
        }
        if (closing != nullptr) {
            EXPECT_EQ(closing->type, BLE_leave_coi);
            EXPECT_EQ(closing->at, nullptr);
        }
        BLE_x_pnt* x = list;
        for (size_t k = 0; k < c.pushed.size(); ++k, x = x->next) {
            ASSERT_NE(x, nullptr);
            EXPECT_EQ(x->type, c.pushed[k]);
            ASSERT_NE(x->at, nullptr);
            EXPECT_LT(gap(x->at->pvec, along(a, b, c.at[k])), 1e-9);
        }
        // The loop took as many records as expected, so a null here means there are no extra ones.
        EXPECT_EQ(x, nullptr);
    }
}

TEST_F(BlendCrossings, IntervalsMeetingEndToStartAtAConvexityJointAreAdjacentOnlyOnDifferentCurves)
{
    HALFEDGE_s* ha = hes[0];
    HALFEDGE_s* hb = hes[1];
    ASSERT_EQ(hb->other->vertex, ha->vertex) << "hb starts where ha ends";
    BLE_segment* sa = blended(ha);
    BLE_segment* sb = blended(hb);
    ASSERT_NE(sa, nullptr);
    ASSERT_NE(sb, nullptr);
    BLE_he_data* rb = BLE__he_record(hb);
    // blended returns the last segment, but the vertex shared with ha is at hb's start, so the
    // first one is the neighbour.
    sb = rb->first;
    ASSERT_NE(sb->fbb, nullptr);
    const vector v = ha->vertex->point->pvec;
    BLE_interval* ia = line_interval(sa->fbb, along(centre, v, 0.1), v);
    sa->vxt = BLE_vxt_convexity_joint;
    {
        SCOPED_TRACE("two lines meeting at the vertex");
        BLE_interval* ib = line_interval(sb->fbb, v, along(v, centre, 0.9) + 0.1 * (corners[1] - corners[3]));
        EXPECT_TRUE(intervals_adjacent(ha, sa, ia, hb, sb, ib));
    }
    {
        SCOPED_TRACE("one line through the vertex");
        sb->fbb = BLE_create_boundary();
        // Carries on ia's line by ia's own length beyond the vertex. The new fbb above leaves out
        // the interval of the previous block, so this one is the first in it.
        BLE_interval* ib = line_interval(sb->fbb, v, v + (v - along(centre, v, 0.1)));
        EXPECT_FALSE(intervals_adjacent(ha, sa, ia, hb, sb, ib));
        // The same pair on one line is adjacent once the vertex is no convexity joint, so here the
        // curves no longer matter.
        sa->vxt = 5;
        EXPECT_TRUE(intervals_adjacent(ha, sa, ia, hb, sb, ib)) << "any other vertex type";
    }
    {
        SCOPED_TRACE("on one halfedge the second must follow the first");
        // Linked after ia in the same fbb and starting where ia ends. Order counts: the same two
        // intervals given the other way round are not adjacent.
        BLE_interval* next = line_interval(sa->fbb, v, v + (v - centre));
        EXPECT_TRUE(intervals_adjacent(ha, sa, ia, ha, sa, next));
        EXPECT_FALSE(intervals_adjacent(ha, sa, next, ha, sa, ia));
    }
}

TEST_F(BlendCrossings, AFebbIntervalAcrossAnFbbIsReportedAndStaysLinked)
{
    HALFEDGE_s* H = hes[0];
    ASSERT_NE(blended(H), nullptr);
    BLE_segment* T = blended(hes[2]);
    ASSERT_NE(T, nullptr);
    line_interval(T->fbb, corners[1], corners[3]);
    node* face_plane = F->surface;
    ASSERT_EQ(DS_node_type(face_plane), PLANE_nt);
    const vector n = reinterpret_cast<PLANE_s*>(face_plane)->normal;
    const vector d = corners[2] - corners[0];
    // The cutting plane stands upright on the face and holds its diagonal, so the two planes meet
    // in the line from corners[0] to corners[2]. P0 and P1, at 0.1 and 0.9 of it, have T's line
    // between them.
    node* cut = reinterpret_cast<node*>(GDS_create_plane(corners[0], MAT_normalise(cross(d, n)), DS_temporary,
                                                          MAT_normalise(d)));
    const vector P0 = along(corners[0], corners[2], 0.1), P1 = along(corners[0], corners[2], 0.9);

    BLE_boundary* febb = BLE_create_boundary();
    node* culprit = nullptr;
    report_capture capture;
    EXPECT_EQ(BLE__febb_interval(&culprit, febb, face_plane, cut, P0, P1, false, BLE_in_face, F, nullptr, H, 1e-7,
                                 1e-7, NULL_DOUBLE, false, false, nullptr, nullptr),
              BLE_febb_x_fbb);
    bool warned = false;
    for (const captured_report& r : capture.all()) warned |= r.format == "febb overlaps fbb";
    EXPECT_TRUE(warned);
    ASSERT_NE(febb->first, nullptr);
    // The crossing is reported by the status, the warning and the culprit, but the interval is
    // linked all the same, so a caller cannot conclude from the status that febb is unchanged.
    EXPECT_EQ(febb->first, febb->last);
    EXPECT_EQ(febb->first->type, BLE_in_face);
    EXPECT_EQ(febb->first->face, F);
    EXPECT_EQ(culprit, reinterpret_cast<node*>(hes[2]->edge));

    {
        SCOPED_TRACE("an in-blend interval is linked without checks");
        calls = 0;
        EXPECT_EQ(BLE__febb_interval(&culprit, febb, face_plane, cut, P0, P1, false, BLE_in_blend, F, nullptr, H, 1e-7,
                                     1e-7, NULL_DOUBLE, true, false, nullptr, nullptr),
                  BLE_febb_ok);
        EXPECT_EQ(calls, 0);
        // The new interval went in front of the first one: this call passes true after the
        // NULL_DOUBLE where the first passed false.
        EXPECT_EQ(febb->first->type, BLE_in_blend);
        EXPECT_EQ(febb->first->next, febb->last);
    }
    {
        SCOPED_TRACE("no curve links nothing");
        // Both ways of finding a curve are made to fail, so the call has none to link.
        BLE__set_between_pvecs_seam([](ISS_segment*, svec*, svec*, svec*, svec*, svec*, svec*, int, int) { return 5; });
        BLE__set_intersect_approx_seam([](ISS_approx_result*, const svec*, const svec*, const svec*, const svec*,
                                          const svec*, const svec*, double, double, int, int) { return 6; });
        BLE_boundary* empty = BLE_create_boundary();
        EXPECT_EQ(BLE__febb_interval(&culprit, empty, face_plane, cut, P0, P1, false, BLE_in_face, F, nullptr, H, 1e-7,
                                     1e-7, NULL_DOUBLE, false, false, nullptr, nullptr),
                  BLE_febb_failure);
        EXPECT_EQ(empty->first, nullptr);
        EXPECT_EQ(empty->last, nullptr);
    }
}

TEST_F(BlendCrossings, SortingKeepsOnlyTheRecordsItPlaces)
{
    BLE_interval* I = line_interval(nullptr, corners[0], corners[2]);
    node* l = I->start.curve;
    const double length = gap(corners[0], corners[2]);
    BLE_x_pnt* list = nullptr;
    // Pushed out of order at 0.5, 0.2 and 0.8 of I, to come back as 0.2, 0.5 and 0.8.
    for (double f : {0.5, 0.2, 0.8}) {
        const cvec c = on_line(l, f * length);
        list = new_x_pnt(list, BLE_enter_ovlp, QCU_new_cvec(c.curve, c.pvec, c.t), hes[1], I, I);
    }
    BLE_x_pnt* sorted = sort_x_list(list, 3, &I->start, &I->end);
    std::vector<double> order;
    // The bound of 5 ends the loop if the sorted list runs in a circle; the size check then fails.
    for (BLE_x_pnt* x = sorted; x != nullptr && order.size() < 5; x = x->next)
        order.push_back(gap(x->at->pvec, corners[0]) / length);
    ASSERT_EQ(order.size(), 3u);
    EXPECT_NEAR(order[0], 0.2, 1e-9);
    EXPECT_NEAR(order[1], 0.5, 1e-9);
    EXPECT_NEAR(order[2], 0.8, 1e-9);

    EXPECT_TRUE(point_on_bcurve(&I->start, &I->end, centre + vector{0, 0, 0}, 1e-12));
    // On the line but half a length past the end: the ends limit the test, not just the curve.
    EXPECT_FALSE(point_on_bcurve(&I->start, &I->end, along(corners[0], corners[2], 1.5), 1e-6));
}

}  // namespace

namespace {

class BlendChainMeeting : public BlendCrossings {
protected:
    // A segment on the face of `face_he` with its end records.
    BLE_segment* segment(HALFEDGE_s* face_he, HALFEDGE_s* start_he, vector start, HALFEDGE_s* end_he, vector end,
                         double tolerance = NULL_DOUBLE)
    {
        // Built without surfaces: the meeting tests need only the face, the two end records and an
        // fbb that starts empty. An end may have no halfedge, and then it does not pair with an
        // end of the other chain even at the same point.
        BLE_segment* s = BLE_create_segment(BLE_convex, nullptr, nullptr);
        s->face_he = face_he;
        s->tolerance = tolerance;
        BLE_set_seg_end(s, start_he, start, NULL_DOUBLE, true);
        BLE_set_seg_end(s, end_he, end, NULL_DOUBLE, false);
        s->fbb = BLE_create_boundary();
        return s;
    }
    static void chain(BLE_segment* a, BLE_segment* b)
    {
        a->next = b;
        b->previous = a;
    }
    struct meeting {
        bool found;
        vector point;
        double tolerance;
        HALFEDGE_s* he_a;
        HALFEDGE_s* he_b;
        BLE_segment* seg_a;
        BLE_segment* seg_b;
        BLE_interval* interval_a;
        BLE_interval* interval_b;
    };
    // The first chain is given from its last segment and the second from its first. For a single
    // segment both arguments are the same.
    static meeting meet(BLE_segment* last_a, BLE_segment* first_a, BLE_segment* first_b, BLE_segment* last_b,
                        vector reference)
    {
        meeting m{};
        m.found = nearest_blend_meeting(&m.point, &m.tolerance, &m.he_a, &m.he_b, &m.seg_a, &m.seg_b, &m.interval_a,
                                        &m.interval_b, last_a, first_a, first_b, last_b, reference);
        return m;
    }
};

TEST_F(BlendChainMeeting, SegmentEndsOnOneEdgeMeetAtTheNearestUniquePoint)
{
    HALFEDGE_s* e = hes[1];
    HALFEDGE_s* f = hes[3];
    const vector X = corners[1], Y = corners[3];
    struct chain_case {
        const char* name;
        vector a_end, b_end;
        HALFEDGE_s* b_he;
        bool found;
        bool point_set;
    };
    // A gap of 5e-9 counts as one point, answered with the middle 2.5e-9 from each; 3e-8 is too
    // far. In the second row the points agree exactly but lie on different edges, which is not
    // enough.
    const chain_case cases[] = {
        {"ends on one edge that coincide", X, X + vector{0, 0, 5e-9}, e->other, true, true},
        {"ends on different edges", X, X, f, false, false},
        {"ends on one edge too far apart", X, X + vector{0, 0, 3e-8}, e->other, false, false},
    };
    for (const chain_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The far ends both lie at Y without a halfedge, so only A's end and B's start can meet.
        BLE_segment* A = segment(hes[0], nullptr, Y, e, c.a_end);
        BLE_segment* B = segment(hes[2]->other, c.b_he, c.b_end, nullptr, Y);
        line_interval(A->fbb, Y, c.a_end);
        const meeting m = meet(A, A, B, B, centre);
        EXPECT_EQ(m.found, c.found);
        EXPECT_EQ(!vector_is_null(m.point), c.point_set);
        if (!c.found) continue;
        EXPECT_LT(gap(m.point, 0.5 * (c.a_end + c.b_end)), 1e-15);
        // Neither segment has a tolerance here, so the linear resolution stands in.
        EXPECT_EQ(m.tolerance, RES_linear());
        EXPECT_EQ(m.seg_a, A);
        EXPECT_EQ(m.seg_b, B);
        EXPECT_EQ(m.he_a, e);
        EXPECT_EQ(m.he_b, e->other);
        EXPECT_EQ(m.interval_a, A->fbb->first) << "the end record pairs with the first interval";
        EXPECT_EQ(m.interval_b, nullptr) << "B's fbb is empty";
    }
}

TEST_F(BlendChainMeeting, TwoEquidistantCandidatesLeaveAPointButNoAnswer)
{
    HALFEDGE_s* e = hes[1];
    HALFEDGE_s* f = hes[3];
    const vector X = corners[1], Y = corners[3];
    BLE_segment* A = segment(hes[0], f, Y, e, X);
    BLE_segment* B1 = segment(hes[2]->other, e->other, X, nullptr, centre);
    BLE_segment* B2 = segment(hes[2]->other, f->other, Y, nullptr, centre);
    chain(B1, B2);
    // The centre is as far from X as from Y, so neither candidate wins. The point is filled in all
    // the same, which means callers have to go by the result and not by the point.
    const meeting m = meet(A, A, B1, B2, centre);
    EXPECT_FALSE(m.found);
    EXPECT_FALSE(vector_is_null(m.point));

    // Moving the reference halfway towards X settles it, and X with B1 is taken.
    const meeting nearer = meet(A, A, B1, B2, along(centre, X, 0.5));
    EXPECT_TRUE(nearer.found);
    EXPECT_LT(gap(nearer.point, X), 1e-15);
    EXPECT_EQ(nearer.seg_b, B1);
}

TEST_F(BlendChainMeeting, ACandidateAtTheBestChangesNothing)
{
    struct offer_case {
        const char* name;
        vector point;
        bool taken;
        bool unique;
        vector best;
    };
    const vector ref{0, 0, 0}, best{1, 0, 0};
    // The best lies at distance 1 and the tolerance is 1e-6. The first row is 0.5e-6 from the best
    // itself and is taken for the same point, so it changes nothing. The second is a different
    // point whose distance also differs by 0.5e-6: it replaces the best and clears unique. The
    // nearer one wins outright and leaves unique true.
    const offer_case cases[] = {
        {"within the tolerance of the best", {1 + 0.5e-6, 0, 0}, false, true, best},
        {"as far from the reference within the tolerance", {0, 1 + 0.5e-6, 0}, true, false, {0, 1 + 0.5e-6, 0}},
        {"nearer", {0.5, 0, 0}, true, true, {0.5, 0, 0}},
        {"farther", {2, 0, 0}, false, true, best},
    };
    BLE_interval* ia = BLE_create_interval();
    BLE_interval* ib = BLE_create_interval();
    for (const offer_case& c : cases) {
        SCOPED_TRACE(c.name);
        bool unique = true;
        vector kept = best;
        BLE_interval* a = nullptr;
        BLE_interval* b = nullptr;
        EXPECT_EQ(keep_nearest_point(&unique, &kept, &a, &b, c.point, ia, ib, 1e-6, ref), c.taken);
        EXPECT_EQ(unique, c.unique);
        EXPECT_LT(gap(kept, c.best), 1e-15);
        EXPECT_EQ(a, c.taken ? ia : nullptr);
    }
    bool unique = true;
    vector none = null_vector;
    BLE_interval* a = nullptr;
    BLE_interval* b = nullptr;
    // A null best accepts its first offer, here at distance 7 from the reference.
    EXPECT_TRUE(keep_nearest_point(&unique, &none, &a, &b, {7, 0, 0}, ia, ib, 1e-6, ref)) << "the first offer";
}

TEST_F(BlendChainMeeting, PointFbbsOnASharedFaceMeetAtTheirMidpoints)
{
    BLE_segment* A = segment(hes[0], nullptr, corners[0], nullptr, corners[1], 2e-6);
    BLE_segment* B = segment(hes[2], nullptr, corners[2], nullptr, corners[3], 2e-6);
    BLE_interval* pa = line_interval(A->fbb, centre, centre + vector{1e-6, 0, 0}, BLE_pnt_face);
    BLE_interval* pb = line_interval(B->fbb, centre + vector{0, 1e-6, 0}, centre + vector{0, 2e-6, 0}, BLE_pnt_face);
    const meeting m = meet(A, A, B, B, corners[0]);
    ASSERT_TRUE(m.found);
    // The midpoints differ by 0.5e-6 in x and 1.5e-6 in y, about 1.58e-6, which is within the
    // summed 4e-6. After both tolerances drop to 0.1e-6 the sum is 0.2e-6 and the same points no
    // longer meet.
    const vector mid_a = centre + vector{0.5e-6, 0, 0}, mid_b = centre + vector{0, 1.5e-6, 0};
    EXPECT_LT(gap(m.point, 0.5 * (mid_a + mid_b)), 1e-15);
    EXPECT_EQ(m.tolerance, 4e-6) << "the summed segment tolerances";
    EXPECT_EQ(m.interval_a, pa);
    EXPECT_EQ(m.interval_b, pb);
    // The meeting came from the fbbs and not from the end records, so there is no halfedge to
    // name.
    EXPECT_EQ(m.he_a, nullptr);

    B->tolerance = 0.1e-6;
    A->tolerance = 0.1e-6;
    EXPECT_FALSE(meet(A, A, B, B, corners[0]).found) << "midpoints apart by more than the summed tolerances";
}

TEST_F(BlendChainMeeting, FaceFbbsMeetWhereTheirCurvesCross)
{
    BLE_segment* A = segment(hes[0], nullptr, corners[0], nullptr, corners[1]);
    BLE_segment* B = segment(hes[2], nullptr, corners[2], nullptr, corners[3]);
    line_interval(A->fbb, corners[0], corners[2]);
    line_interval(B->fbb, corners[1], corners[3]);
    const meeting m = meet(A, A, B, B, corners[0]);
    ASSERT_TRUE(m.found);
    EXPECT_LT(gap(m.point, centre), 1e-9);
}

TEST_F(BlendCrossings, IntersectionCurvesWhoseChartsNowhereClashAreNotIntersected)
{
    // Two branches where a cylinder about z (radius 1) meets one about x
    // (radius 0.5), the second pair moved far along x.
    std::vector<BLE_interval*> pieces;
    for (double shift : {0.0, 10.0}) {
        node* about_z = reinterpret_cast<node*>(
            GDS_create_cylinder({shift, 0, 0}, {0, 0, 1}, 1.0, '+', DS_temporary, {1, 0, 0}));
        node* about_x = reinterpret_cast<node*>(
            GDS_create_cylinder({shift, 0, 0}, {1, 0, 0}, 0.5, '+', DS_temporary, {0, 1, 0}));
        // With y = 0.3 the first cylinder gives x = sqrt(1 - 0.09), about 0.954, and 0.3 and 0.4
        // lie 0.5 from the x axis, so P0 is on both surfaces. P1 mirrors it in y on the same
        // branch.
        const double x = std::sqrt(1 - 0.09);
        const vector P0{shift + x, 0.3, 0.4}, P1{shift + x, -0.3, 0.4};
        BLE_cvec* start = nullptr;
        BLE_cvec* end = nullptr;
        int status = BLE__create_b_curve(&start, &end, about_z, about_x, P0, P1, false, NULL_DOUBLE, NULL_DOUBLE,
                                         false, false);
        // Result 3 is met by asking again with the flag after P1 set; any other failure is caught
        // by the assertion on the status.
        if (status == 3)
            status = BLE__create_b_curve(&start, &end, about_z, about_x, P0, P1, true, NULL_DOUBLE, NULL_DOUBLE,
                                         false, false);
        ASSERT_EQ(status, 1);
        ASSERT_EQ(DS_node_type(start->curve), INTERSECTION_nt);
        pieces.push_back(BLE_add_interval(BLE_create_boundary(), start, end, nullptr, nullptr, BLE_in_face, nullptr,
                                          F, 0, false));
    }
    vector a{}, b{};
    double width = 0;
    EXPECT_TRUE(chart_chord(&a, &b, &width, pieces[0]->start.curve, 0));
    EXPECT_GE(width, 0.0);
    EXPECT_FALSE(chart_chord(&a, &b, &width, pieces[0]->start.curve, -1));

    BLE_x_pnt* list = nullptr;
    BLE_x_pnt* opening = nullptr;
    BLE_x_pnt* closing = nullptr;
    int count = 0;
    calls = 0;
    // The pieces lie 10 apart, so comparing their charts settles it and the intersection is not
    // called. The empty list alone would not show this, which is why calls is checked.
    EXPECT_EQ(intv_x_intv(&list, &opening, &closing, &count, hes[1], pieces[0], pieces[1], F, 0.0), 1);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(list, nullptr);

    // Far away as well, but a line has no chart to compare, so the intersection is called.
    BLE_interval* straight = line_interval(nullptr, {20, 20, 20}, {21, 20, 20});
    intv_x_intv(&list, &opening, &closing, &count, hes[1], pieces[0], straight, F, 0.0);
    EXPECT_EQ(calls, 1) << "a line is always intersected";
}

}  // namespace

namespace {

TEST_F(BlendCrossings, IntervalsWithoutCurveAreNeverIntersected)
{
    HALFEDGE_s* H = hes[0];
    BLE_segment* S = blended(H);
    ASSERT_NE(S, nullptr);
    BLE_segment* T = blended(hes[2]);
    ASSERT_NE(T, nullptr);
    // A point interval made without curve where the tested interval passes.
    const BLE_cvec p{nullptr, centre, NULL_DOUBLE}, q{nullptr, centre + vector{1e-4, 0, 0}, NULL_DOUBLE};
    // Lies at the centre, right on the tested diagonal, so only the null curve can keep it out.
    BLE_add_interval(T->fbb, &p, &q, nullptr, nullptr, BLE_pnt_face, nullptr, F, 0, false);
    BLE_interval* I = line_interval(S->fbb, corners[0], corners[2]);
    calls = 0;
    node* crossed = nullptr;
    EXPECT_EQ(BLE__ebb_intv_x_fbb(&crossed, H, I, F), 1);
    BLE_x_pnt* list = nullptr;
    BLE_x_pnt* opening = nullptr;
    BLE_x_pnt* closing = nullptr;
    EXPECT_EQ(BLE__fbb_intv_x_fbb(&list, &opening, &closing, &crossed, H, S, I, F), 1);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(calls, 0);
    {
        SCOPED_TRACE("nor is a tested interval without curve");
        BLE_interval* bare = BLE_add_interval(BLE_create_boundary(), &p, &q, nullptr, nullptr, BLE_in_face, nullptr,
                                              F, 0, false);
        // Gives T's fbb a real line through the centre, so that this time the tested interval is
        // the one without curve. calls still counts from before and stays 0.
        line_interval(T->fbb, corners[1], corners[3]);
        EXPECT_EQ(BLE__ebb_intv_x_fbb(&crossed, H, bare, F), 1);
        EXPECT_EQ(calls, 0);
    }
}

}  // namespace

namespace {

TEST_F(BlendCrossings, ACrossingPointPrintsItsFields)
{
    BLE_register_printers();
    BLE_interval* I = line_interval(nullptr, corners[0], corners[2]);
    cvec* at = QCU_new_cvec(I->start.curve, centre, 0.5);
    BLE_x_pnt* x = new_x_pnt(nullptr, BLE_enter_ovlp, at, hes[1], I, I);
    static char buffer[16000];
    const auto args = UTL_make_args(static_cast<const void*>(x));
    UTL__vformat(buffer, sizeof buffer, "$BLE_x_pnt", args);
    const std::string text = buffer;
    // rfind with position 0 can match only at the start, so this tests how the text begins.
    EXPECT_EQ(text.rfind("next ", 0), 0u) << text;
    // Fixes the name and number of the type, and that the point follows on a line of its own.
    EXPECT_NE(text.find(", type BLE_enter_ovlp (6)\ncvec pvec "), std::string::npos) << text;
    EXPECT_NE(text.find("\ngiven BLE_interval "), std::string::npos) << text;
    EXPECT_NE(text.find("\nother BLE_interval "), std::string::npos) << text;
    EXPECT_NE(text.find("\nhalfedge "), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');
}

}  // namespace

namespace {

class BlendSheetSurfaces : public BlendCrossings {
protected:
    // An edge of the cube parallel to he's edge sharing no vertex with it.
    HALFEDGE_s* opposite_of(HALFEDGE_s* he)
    {
        const vector a = he->vertex->point->pvec, b = he->other->vertex->point->pvec;
        // Three of a cube's other edges are parallel to a given one without touching it, so the
        // first of them in edges is returned and the order there matters. The absolute value lets
        // the two run in opposite directions.
        for (EDGE_s* e : edges) {
            HALFEDGE_s* h = e->halfedge;
            const vector c = h->vertex->point->pvec, d = h->other->vertex->point->pvec;
            const bool shares = gap(a, c) < 1e-9 || gap(a, d) < 1e-9 || gap(b, c) < 1e-9 || gap(b, d) < 1e-9;
            const double along = std::fabs(dot(MAT_normalise(b - a), MAT_normalise(d - c)));
            if (!shares && along > 1 - 1e-9) return h;
        }
        return nullptr;
    }
};

TEST_F(BlendSheetSurfaces, TwoOppositeEdgesShareTheirDiagonalPlane)
{
    HALFEDGE_s* A = hes[0];
    HALFEDGE_s* B = opposite_of(A);
    ASSERT_NE(B, nullptr);
    // Takes the halfedge on the side away from F.
    if (BLE__he_face(B) == F) B = B->other;
    node* s = common_analytic_surface(A, B);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(DS_node_type(s), PLANE_nt);
    const auto* p = reinterpret_cast<PLANE_s*>(s);
    for (HALFEDGE_s* h : {A, A->other, B, B->other})
        EXPECT_LT(std::fabs(dot(h->vertex->point->pvec - p->pvec, p->normal)), 1e-9) << "holds both edges";
    const auto* face_plane = reinterpret_cast<PLANE_s*>(F->surface);
    EXPECT_LT(std::fabs(dot(p->normal, face_plane->normal)), 1 - 1e-6) << "crosses the face's plane";

    {
        SCOPED_TRACE("one halfedge: the surface cutting its face along it");
        node* cut = common_analytic_surface(A, A);
        ASSERT_NE(cut, nullptr);
        EXPECT_NE(COI_surface_surface(cut, F->surface), 0);
    }
    EXPECT_EQ(common_analytic_surface(A, nullptr), nullptr);
}

}  // namespace

namespace {

TEST_F(BlendSheetSurfaces, WantedTangentsBetweenOppositeEdgesCutAlongTheirCommonPlane)
{
    HALFEDGE_s* A = hes[0];
    HALFEDGE_s* B = opposite_of(A);
    ASSERT_NE(B, nullptr);
    if (BLE__he_face(B) == F) B = B->other;
    const vector a0 = A->vertex->point->pvec, a1 = A->other->vertex->point->pvec;
    const vector b0 = B->vertex->point->pvec, b1 = B->other->vertex->point->pvec;
    const vector P0 = 0.5 * (a0 + a1), P1 = 0.5 * (b0 + b1);
    const vector along_edges = MAT_normalise(a1 - a0);
    // The plane across both edges through their midpoints stands in for a
    // blend surface.
    node* across = reinterpret_cast<node*>(
        GDS_create_plane(P0, along_edges, DS_temporary, MAT_normalise(P1 - P0)));
    const vector P2 = P0 + 0.25 * (P1 - P0);
    // The flip byte chooses the order of the two surfaces for the cut, and
    // the cut runs from P0 to P1 in one order only: in that order it is the
    // cut, in the other the SP-curve stands in for it.
    int kinds[2]{};
    // Both orders are tried without assuming which gives the cut. Whatever the kind of curve, it
    // must run from P0 to P1 along the chord, so the two results agree in their ends and
    // direction.
    for (unsigned char flip : {0, 1}) {
        SCOPED_TRACE(flip);
        BLE_bcurve out{};
        ASSERT_TRUE(make_sheet_edge_curve(&out, P0, P1, across, A, true, B, true, flip, 0, 0, RES_linear(),
                                          RES_linear(), P2));
        ASSERT_NE(out.start, nullptr);
        ASSERT_NE(out.start->curve, nullptr);
        kinds[flip] = DS_node_type(out.start->curve);
        EXPECT_LT(gap(out.start->pvec, P0), 1e-8);
        EXPECT_LT(gap(out.end->pvec, P1), 1e-8);
        EXPECT_TRUE(BLE_bcurve_runs_with_chord(out.start, out.end, P1 - P0, false));
    }
    // Each comparison adds 0 or 1, so the sum of 1 demands exactly one SP-curve among the two.
    EXPECT_EQ((kinds[0] == SP_CURVE_nt) + (kinds[1] == SP_CURVE_nt), 1) << "one cut, one stand-in";

    BLE_bcurve out{};
    // The flags after A and B, true in the loop, are false here, and the SP-curve is then required
    // outright for flip 0.
    ASSERT_TRUE(make_sheet_edge_curve(&out, P0, P1, across, A, false, B, false, 0, 0, 0, RES_linear(), RES_linear(),
                                      P2));
    EXPECT_EQ(DS_node_type(out.start->curve), SP_CURVE_nt) << "no tangent wanted";
}

}  // namespace
