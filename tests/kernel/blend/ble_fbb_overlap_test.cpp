// Forcing the overlap of a single-segment blend on the imported 10 mm cube,
// its edge {x = 10 mm, y = 10 mm} blended at 2 mm: the refusals (a cliff, a
// next segment, no free end of a forcible vertex type), which leave the
// segment pair as it was, the unclassified start vertex, and the forced
// end reaching the segmentation.
#include "kernel/blend/ble.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/geometry/qtp.h"
#include "kernel/model/ass.h"
#include "tests/kernel/blend/blend_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <string>

namespace {

constexpr double overlap_cube_side = 0.01;

class ForceOverlap : public BlendCubeEdge {
protected:
    void SetUp() override
    {
        BlendCubeEdge::SetUp();
        if (HasFatalFailure()) return;
        write_exact_rolling_ball(E1);
        ASSERT_NO_FATAL_FAILURE(first_segment_of(&seg, H));
    }

    BLE_segment* seg = nullptr;
};

TEST_F(ForceOverlap, RefusalsGiveTwelveAndLeaveThePairAsItWas)
{
    struct refusal {
        const char* name;
        bool cliff;
        bool end_type_14;
        bool end_not_free;
    };
    const refusal cases[] = {
        {"no end of a forcible vertex type", false, false, false},
        {"a cliff on the segment", true, true, false},
        {"the forcible end not free", false, true, true},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        seg->cliff = c.cliff ? H->forward : nullptr;
        seg->vxt = c.end_type_14 ? 14 : 2;
        BLE_set_seg_end(seg, H->other->forward, H->vertex->point->pvec, 1e-8, true);
        int start_type = 0;
        ASSERT_EQ(BLE__get_vx_type(&start_type, H->other, false), 1) << "the start type, worked out and kept";
        expect_failure_puts_back(BLE_fbb_ovlp_loop, seg, [&] { return force_overlap(H, seg, false, c.end_not_free); });
    }
}

TEST_F(ForceOverlap, ASegmentWithANextSegmentGivesTwelve)
{
    ASSERT_TRUE(BLE_split_last_segment(H, BLE_convex));
    BLE_segment* first = record_of(H)->first;
    ASSERT_NE(first->next, nullptr);
    first->next->vxt = 14;
    BLE_set_seg_end(first, H->other->forward, H->vertex->point->pvec, 1e-8, true);
    int start_type = 0;
    ASSERT_EQ(BLE__get_vx_type(&start_type, H->other, false), 1) << "the start type, worked out and kept";
    expect_failure_puts_back(BLE_fbb_ovlp_loop, first, [&] { return force_overlap(H, first, false, false); });
}

TEST_F(ForceOverlap, AnUnclassifiedStartVertexGivesThreeWithAWarning)
{
    // Asked on an unblended halfedge, whose vertex cannot be classified for
    // a blend: the warning and 3 come before any test of the segment.
    HALFEDGE_s* unblended = H->forward;
    ASSERT_FALSE(BLE_he_is_blended(unblended));
    report_capture capture;
    expect_failure_puts_back(3, seg, [&] { return force_overlap(unblended, seg, false, false); });
    bool warned = false;
    for (const captured_report& r : capture.all())
        if (r.routine == "force_overlap" && r.format == "failed to classify vertex error code st $d" &&
            r.error_class == ERR_warning && r.first_real != 1)
            warned = true;
    EXPECT_TRUE(warned);
}

TEST_F(ForceOverlap, AForcibleFreeEndReseatsAndSegmentsThePair)
{
    seg->vxt = 14;
    BLE_set_seg_end(seg, H->other->forward, H->vertex->point->pvec, 1e-8, true);
    int result = 0;
    const std::string stop = ERR_protect(
        [&] {
            result = force_overlap(H, seg, false, false);
            return std::string();
        },
        [](const ERR_record& r) {
            if (r.code != ERR_code_not_available) ADD_FAILURE() << "unexpected failure in " << r.routine;
            return std::string(r.routine);
        });
    ASSERT_FALSE(!stop.empty()) << "the segmentation failed in " << stop;
    EXPECT_NE(result, BLE_fbb_ovlp_loop);
    EXPECT_EQ(record_of(H)->first, seg);
    EXPECT_EQ(record_of(H)->last, seg);
}

}  // namespace

namespace {

// A notch from the blend's start along the edge before the blended
// halfedge: the segment's boundary starts on that edge's curve 2 mm from
// the vertex, the walk begins halfway along the edge across the face.
class NotchReachesEdge : public ForceOverlap {
protected:
    void SetUp() override
    {
        ForceOverlap::SetUp();
        if (HasFatalFailure()) return;
        HALFEDGE_s* before = H->backward;
        // v: the vertex `before` shares with H; u: its other vertex.
        const bool shares_first = before->vertex == H->vertex || before->vertex == H->other->vertex;
        const vector v = (shares_first ? before->vertex : before->other->vertex)->point->pvec;
        const vector u = (shares_first ? before->other->vertex : before->vertex)->point->pvec;
        const vector along = (1.0 / overlap_cube_side) * (u - v);  // unit, away from H
        start_on_edge = v + 0.002 * along;
        seg->fbb = BLE_create_boundary();
        seg->fbb->type = BLE_normal_bound;
        BLE_interval* iv = BLE_create_interval();
        iv->face = BLE_seg_face(seg);
        iv->owner = seg->fbb;
        iv->start.pvec = start_on_edge;
        iv->end.pvec = H->other->vertex->point->pvec;
        seg->fbb->first = seg->fbb->last = iv;
        across = H->forward->forward;
        const vector a = across->vertex->point->pvec;
        const vector b = across->other->vertex->point->pvec;
        mid = cvec{nullptr, 0.5 * (a + b), NULL_DOUBLE};
        bool sense = true;
        cvec s{}, e{};
        mid.curve = QTP_bcurve_of_halfedge(&sense, &s, &e, across, true).start->curve;
    }
    vector start_on_edge{};
    HALFEDGE_s* across = nullptr;
    cvec mid{};
};

TEST_F(NotchReachesEdge, ANotchAlongTheEdgeMeetsTheFaceBoundary)
{
    EXPECT_TRUE(notch_reaches_edge(H, seg, across, &mid, true));
}

TEST_F(NotchReachesEdge, RefusalsAnswerFalse)
{
    // A boundary end off the neighbouring edge's curve.
    seg->fbb->first->start.pvec = start_on_edge + vector{-0.001, -0.001, -0.001};
    EXPECT_FALSE(notch_reaches_edge(H, seg, across, &mid, true));
    seg->fbb->first->start.pvec = start_on_edge;
    // A segment before this one: the blend does not start here.
    BLE_segment other_segment{};
    seg->previous = &other_segment;
    EXPECT_FALSE(notch_reaches_edge(H, seg, across, &mid, true));
    seg->previous = nullptr;
    // Asked on the partner's halfedge, whose face is not the segment's.
    EXPECT_FALSE(notch_reaches_edge(H->other, seg, across, &mid, true));
}

}  // namespace
