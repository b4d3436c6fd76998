// Tracing a blend boundary over coplanar faces of the plane z = 0 against a
// cylinder of radius 1 about the line x = 1, z = 0.5: the boundary runs
// along x = 1 + sqrt(3) / 2 across the strips.
#include "tests/kernel/blend/trace_fixture.h"

#include "kernel/base/null_values.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcu.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/gds.h"

#include <cmath>

namespace {

const double x0 = 1.0 + std::sqrt(3.0) / 2.0;

class TraceBoundary : public TraceStrips {
protected:
    void SetUp() override
    {
        TraceStrips::SetUp();
        cylinder = as_node(GDS_create_cylinder({1, 0, 0.5}, {0, 1, 0}, 1.0, '+', DS_temporary, {1, 0, 0}));
        visited = LIS_create(4, 0);
    }

    BLE_trace_request request(FACE_s* start_face, vector start, vector end, bool forward)
    {
        BLE_trace_request q{};
        q.boundary = &traced;
        q.visited = visited;
        q.met = &met;
        q.start_point = start;
        q.start_face = start_face;
        q.tolerance = NULL_DOUBLE;
        q.record = record;
        q.forward = forward;
        q.orientation = 1;  // the curve runs along +y
        q.end_point = end;
        q.end_tolerance = NULL_DOUBLE;
        q.corner_side = 0;
        q.largest_tolerance = NULL_DOUBLE;
        q.box_margin = NULL_DOUBLE;
        q.start_direction = null_vector;
        return q;
    }

    void make_record()
    {
        record = work_record(faces.front(), faces.back(), BLE_exact_rb, cylinder, false);
    }

    // The intervals of the traced boundary in chain order.
    std::vector<BLE_interval*> intervals() const
    {
        std::vector<BLE_interval*> out;
        for (BLE_interval* i = traced != nullptr ? traced->first : nullptr; i != nullptr && out.size() < 100;
             i = i->next)
            out.push_back(i);
        return out;
    }

    // Every interval lies on its face's surface and on the blend surface.
    void expect_on_both_surfaces()
    {
        for (BLE_interval* i : intervals()) {
            for (double f : {0.0, 0.5, 1.0}) {
                const vector p = (1 - f) * i->start.pvec + f * i->end.pvec;
                EXPECT_NEAR(p.z, 0.0, RES_linear());
                EXPECT_NEAR(std::hypot(p.x - 1.0, p.z - 0.5), 1.0, RES_linear());
            }
        }
    }

    node* cylinder = nullptr;
    LIST_s* visited = nullptr;
    BLE_boundary* traced = nullptr;
    BLE_interval* met = nullptr;
    BLE_vertex_work_record* record = nullptr;
};

TEST_F(TraceBoundary, ForwardsOverTwoFacesToTheEndPoint)
{
    make_strips(2, 1.0);
    make_record();
    BLE_trace_request q = request(faces[0], {x0, 0.5, 0}, {x0, 1.5, 0}, true);
    ASSERT_EQ(BLE__trace_boundary(&q), 1);
    const std::vector<BLE_interval*> got = intervals();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]->face, faces[0]);
    EXPECT_EQ(got[1]->face, faces[1]);
    EXPECT_NEAR(got[0]->start.pvec.y, 0.5, 1e-9);
    EXPECT_NEAR(got[0]->end.pvec.y, 1.0, 1e-9);
    EXPECT_NEAR(got[1]->start.pvec.y, 1.0, 1e-9);
    EXPECT_NEAR(got[1]->end.pvec.y, 1.5, 1e-9);
    for (BLE_interval* i : got) {
        EXPECT_EQ(i->type, BLE_in_face);
        EXPECT_NE(i->imp, nullptr);
        EXPECT_NEAR(i->start.pvec.x, x0, 1e-9);
        EXPECT_NEAR(i->end.pvec.x, x0, 1e-9);
        EXPECT_EQ(i->owner, traced);
    }
    EXPECT_EQ(traced->type, BLE_normal_bound);
    EXPECT_EQ(LIS_length(visited), 2);
    EXPECT_EQ(met, nullptr);
    expect_on_both_surfaces();
}

TEST_F(TraceBoundary, BackwardsEachIntervalIsLinkedAtTheHead)
{
    make_strips(2, 1.0);
    make_record();
    BLE_trace_request q = request(faces[1], {x0, 1.5, 0}, {x0, 0.5, 0}, false);
    ASSERT_EQ(BLE__trace_boundary(&q), 1);
    const std::vector<BLE_interval*> got = intervals();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]->face, faces[0]) << "the boundary reads from the far end to the start point";
    EXPECT_EQ(got[1]->face, faces[1]);
    EXPECT_NEAR(got[0]->start.pvec.y, 0.5, 1e-9);
    EXPECT_NEAR(got[0]->end.pvec.y, 1.0, 1e-9);
    EXPECT_NEAR(got[1]->start.pvec.y, 1.0, 1e-9);
    EXPECT_NEAR(got[1]->end.pvec.y, 1.5, 1e-9);
    EXPECT_EQ(traced->last, got[1]);
    expect_on_both_surfaces();
}

TEST_F(TraceBoundary, AStartPointOffTheMeetingFailsAtOnce)
{
    make_strips(2, 1.0);
    make_record();
    BLE_trace_request q = request(faces[0], {x0, 0.5, 3e-6}, {x0, 1.5, 0}, true);
    q.tolerance = 1e-6;
    EXPECT_EQ(BLE__trace_boundary(&q), 0);
    EXPECT_TRUE(intervals().empty());
}

TEST_F(TraceBoundary, TenStepsAtMostAreTaken)
{
    struct row {
        const char* what;
        int end_strip;
        int expected;
        size_t expected_intervals;
    };
    const row rows[] = {
        {"the end point on the tenth face", 9, 1, 10},
        {"an eleventh face is needed", 10, 0, 10},
    };
    make_strips(12, 0.2);
    make_record();
    for (const row& r : rows) {
        traced = nullptr;
        BLE_trace_request q = request(faces[0], {x0, 0.1, 0}, {x0, 0.2 * r.end_strip + 0.1, 0}, true);
        EXPECT_EQ(BLE__trace_boundary(&q), r.expected) << r.what;
        EXPECT_EQ(intervals().size(), r.expected_intervals) << r.what << ": intervals made before a failure stay";
    }
}

TEST_F(TraceBoundary, AnotherBoundaryMetAtTheStartPointIsNoMeeting)
{
    make_strips(2, 1.0);
    make_record();
    struct row {
        const char* what;
        double y;  // where the cap interval crosses the boundary line
        int expected;
        size_t expected_intervals;
    };
    const row rows[] = {
        {"crossing at the start point", 0.5, 1, 2},
        {"crossing on the first face: boundary 2 met, on the wrong corner side", 0.8, 4, 1},
    };
    for (const row& r : rows) {
        traced = nullptr;
        met = nullptr;
        record->cap[0] = boundary_of({interval_between({2.5, r.y, 0}, {1.5, r.y, 0})});
        record->cap[1] = nullptr;
        BLE_trace_request q = request(faces[0], {x0, 0.5, 0}, {x0, 1.5, 0}, true);
        q.corner_side = 1;
        EXPECT_EQ(BLE__trace_boundary(&q), r.expected) << r.what;
        EXPECT_EQ(intervals().size(), r.expected_intervals) << r.what;
        if (r.expected == 4) {
            EXPECT_EQ(met, record->cap[0]->first) << r.what;
            ASSERT_FALSE(intervals().empty());
            EXPECT_EQ(intervals()[0]->type, BLE_in_face_ext) << r.what;
            EXPECT_NEAR(intervals()[0]->end.pvec.y, r.y, 1e-9) << r.what;
        } else {
            EXPECT_EQ(met, nullptr) << r.what;
        }
    }
}

// The intersector with its single piece flagged.
int flagged_single_piece(ISS_segment* results, ISS_svec_pair** isolated, ISS_svec_pair** terminators, svec* s1,
                         svec* s2, box b, int storage)
{
    const int code = ISS_intersect_at_pvec(results, isolated, terminators, s1, s2, b, storage);
    if (code == 0 && results->next == nullptr) results->check_duplicates = 1;
    return code;
}

TEST_F(TraceBoundary, ASingleFlaggedPieceIsFollowedBothWaysTheStartDirectionChoosing)
{
    BLE__set_trace_intersector_seam(flagged_single_piece);
    // With the orientation flag clear the intersection curve runs along -y;
    // its flipped copy is the second branch.
    make_strips(2, 1.0);
    make_record();
    struct row {
        const char* what;
        vector start_direction;
        int expected;
    };
    const row rows[] = {
        {"the start direction +y puts the flipped copy first", {0, 1, 0}, 1},
        {"no start direction: the first branch leaves over an edge without a face", null_vector, 0},
    };
    for (const row& r : rows) {
        traced = nullptr;
        BLE_trace_request q = request(faces[0], {x0, 0.5, 0}, {x0, 1.5, 0}, true);
        q.orientation = 0;
        q.start_direction = r.start_direction;
        EXPECT_EQ(BLE__trace_boundary(&q), r.expected) << r.what;
        if (r.expected == 1) {
            ASSERT_EQ(intervals().size(), 2u) << r.what;
            EXPECT_NEAR(intervals()[1]->end.pvec.y, 1.5, 1e-9) << r.what;
            expect_on_both_surfaces();
        }
    }
    // Along a start halfedge without a blend surface of its own the flagged
    // piece is refused.
    traced = nullptr;
    record->cap[0] = boundary_of({interval_between({0, 0, 0}, {3, 2, 0})});
    BLE_trace_request q = request(faces[0], {x0, 0.5, 0}, {x0, 1.5, 0}, true);
    q.start_he = faces[0]->loop->halfedge;
    EXPECT_EQ(BLE__trace_boundary(&q), 0);
    EXPECT_TRUE(intervals().empty());
    BLE__set_trace_intersector_seam(nullptr);
}

// A circle of radius 0.6 in the plane z = 0 whose rightmost point is the
// trace's start (x0, 0.5, 0), parameterised so that the start lies at
// 225 degrees; the intersector hands back the whole circle from its
// parameter 0 to its parameter pi / 2, away from the start point.
const double trace_ring_radius = 0.6;
const vector trace_ring_centre{x0 - trace_ring_radius, 0.5, 0};

int whole_ring_from_elsewhere(ISS_segment* results, ISS_svec_pair** isolated, ISS_svec_pair** terminators, svec*,
                              svec*, box, int)
{
    const double h = std::sqrt(0.5);
    node* circle = static_cast<node*>(
        static_cast<void*>(GDS_create_circle(trace_ring_centre, {0, 0, 1}, trace_ring_radius, DS_temporary, {-h, h, 0})));
    *results = ISS_segment{};
    results->start = QCU_new_cvec(circle, trace_ring_centre + trace_ring_radius * vector{-h, h, 0}, 0.0);
    results->end = QCU_new_cvec(circle, trace_ring_centre + trace_ring_radius * vector{-h, -h, 0}, 0.5 * M_PI);
    *isolated = nullptr;
    *terminators = nullptr;
    return 0;
}

TEST_F(TraceBoundary, AOnePointBranchOnAClosedCurveIsIntersectedFromThePoint)
{
    // The branch is tied to the start point as a single point of the
    // circle; its face intersection must be cut at that point so that one
    // piece leaves from it, up to the first strip's top edge at y = 1,
    // beyond which lies the target face.
    BLE__set_trace_intersector_seam(whole_ring_from_elsewhere);
    make_strips(2, 1.0);
    make_record();
    const vector exit{trace_ring_centre.x + std::sqrt(trace_ring_radius * trace_ring_radius - 0.25), 1.0, 0};
    BLE_trace_request q = request(faces[0], {x0, 0.5, 0}, null_vector, true);
    q.target_face = faces[1];
    EXPECT_EQ(BLE__trace_boundary(&q), 1);
    BLE__set_trace_intersector_seam(nullptr);
    const std::vector<BLE_interval*> got = intervals();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]->type, BLE_in_face);
    EXPECT_EQ(got[0]->face, faces[0]);
    ASSERT_NE(got[0]->imp, nullptr);
    EXPECT_NEAR(got[0]->imp->lower->curve_cvec.pvec.x, x0, 1e-9);
    EXPECT_NEAR(got[0]->imp->lower->curve_cvec.pvec.y, 0.5, 1e-9);
    EXPECT_NEAR(got[0]->end.pvec.x, exit.x, 1e-9);
    EXPECT_NEAR(got[0]->end.pvec.y, 1.0, 1e-9);
}

TEST_F(TraceBoundary, AWalkAlongTheStartHalfedgeThatMeetsNoCurveAnswersSevenAtTheTargetFace)
{
    // The walk follows the bottom edge of the first strip; the halfedge
    // after it (the right side) has nothing across it, so the walk cannot
    // climb and the step stops short of any halfedge curve. At the target
    // face that is the trace's own answer, 7; away from it the trace fails.
    struct row {
        const char* what;
        bool target_is_start_face;
        int expected;
    };
    const row rows[] = {
        {"the walk stays on the target face", true, 7},
        {"no target face: the short walk fails", false, 0},
    };
    make_strips(2, 1.0);
    make_record();
    // A point of the fbb gives the search box its extent.
    record->side[0] = boundary_of({interval_between({x0, 0.9, 0}, {x0, 0.9, 0}, BLE_pnt_face, faces[0])});
    HALFEDGE_s* bottom = faces[0]->loop->halfedge;
    for (const row& r : rows) {
        traced = nullptr;
        BLE_trace_request q = request(faces[0], {x0, 0.1, 0}, null_vector, true);
        q.start_he = bottom;
        q.box_margin = 0.05;
        q.target_face = r.target_is_start_face ? faces[0] : nullptr;
        EXPECT_EQ(BLE__trace_boundary(&q), r.expected) << r.what;
        const std::vector<BLE_interval*> got = intervals();
        ASSERT_EQ(got.size(), 1u) << r.what;
        EXPECT_EQ(got[0]->type, BLE_in_face_ext) << r.what;
        EXPECT_EQ(got[0]->face, faces[0]) << r.what;
    }
}

TEST_F(TraceBoundary, AMeetingMovesIntoTheNeighbourRecordOrEndsAtTheFbb)
{
    make_strips(2, 1.0);
    make_record();
    // Record 2 is the first record's neighbour 2, without boundaries.
    BLE_vertex_work_record* neighbour = work_record(faces.front(), faces.back(), BLE_exact_rb, cylinder, false);
    record->previous = neighbour;
    neighbour->next = record;

    // Boundary 2 crossed at y = 0.8 on the second corner side: the trace
    // goes on in the neighbour record from the meeting point.
    record->cap[0] = boundary_of({interval_between({2.5, 0.8, 0}, {1.5, 0.8, 0})});
    BLE_trace_request q = request(faces[0], {x0, 0.5, 0}, {x0, 1.5, 0}, true);
    q.corner_side = 2;
    ASSERT_EQ(BLE__trace_boundary(&q), 1);
    std::vector<BLE_interval*> got = intervals();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_NEAR(got[0]->end.pvec.y, 0.8, 1e-9);
    EXPECT_NEAR(got[1]->start.pvec.y, 0.8, 1e-9);
    EXPECT_EQ(got[1]->face, faces[0]);
    EXPECT_EQ(got[2]->face, faces[1]);
    EXPECT_EQ(met, record->cap[0]->first);
    ASSERT_EQ(LIS_length(visited), 3);
    EXPECT_EQ(LIS_pointer_at(visited, 1), reinterpret_cast<node*>(record));
    EXPECT_EQ(LIS_pointer_at(visited, 2), reinterpret_cast<node*>(neighbour));
    expect_on_both_surfaces();

    // The fbb (boundary 0) crossed at the start point and at y = 0.8: the
    // trace starts beside it, and the later meeting, accepted as genuine,
    // ends the trace with 2.
    traced = nullptr;
    met = nullptr;
    record->cap[0] = nullptr;
    BLE_interval* at_start = interval_between({2.5, 0.5, 0}, {1.5, 0.5, 0});
    BLE_interval* later = interval_between({2.5, 0.8, 0}, {1.5, 0.8, 0});
    record->side[0] = boundary_of({at_start, later});
    BLE_trace_request r = request(faces[0], {x0, 0.5, 0}, {x0, 1.5, 0}, true);
    r.corner_side = 1;
    EXPECT_EQ(BLE__trace_boundary(&r), 2);
    got = intervals();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NEAR(got[0]->end.pvec.y, 0.8, 1e-9);
    EXPECT_EQ(met, later);
}

TEST_F(TraceBoundary, AMeetingAtTheEndPointLeavesTheTraceEndedThere)
{
    // The fbb (boundary 0) crosses the boundary at y = 0.8. With the end
    // point beyond it the meeting ends the trace with 2; with the end point
    // on the meeting the trace has reached its end, and that is its answer.
    struct row {
        const char* what;
        double end_y;
        int expected;
    };
    const row rows[] = {
        {"end point beyond the meeting", 1.5, 2},
        {"end point on the meeting", 0.8, 1},
    };
    make_strips(2, 1.0);
    make_record();
    for (const row& w : rows) {
        traced = nullptr;
        met = nullptr;
        BLE_interval* crossing = interval_between({2.5, 0.8, 0}, {1.5, 0.8, 0});
        record->side[0] = boundary_of({crossing});
        BLE_trace_request q = request(faces[0], {x0, 0.5, 0}, {x0, w.end_y, 0}, true);
        q.corner_side = 1;
        EXPECT_EQ(BLE__trace_boundary(&q), w.expected) << w.what;
        const std::vector<BLE_interval*> got = intervals();
        ASSERT_EQ(got.size(), 1u) << w.what;
        EXPECT_NEAR(got[0]->end.pvec.y, 0.8, 1e-9) << w.what;
        EXPECT_EQ(met, crossing) << w.what;
    }
}

TEST_F(TraceBoundary, WorkBoundaryAndTheOtherFaceAtAVertex)
{
    make_strips(3, 1.0);
    make_record();
    record->side[0] = BLE_create_boundary();
    record->side[1] = BLE_create_boundary();
    record->cap[0] = BLE_create_boundary();
    record->cap[1] = BLE_create_boundary();
    EXPECT_EQ(work_boundary(0, record), record->side[0]);
    EXPECT_EQ(work_boundary(1, record), record->side[1]);
    EXPECT_EQ(work_boundary(2, record), record->cap[0]);
    EXPECT_EQ(work_boundary(3, record), record->cap[1]);
    EXPECT_EQ(work_boundary(4, record), nullptr);
    EXPECT_EQ(work_boundary(-1, record), nullptr);

    // Faces A and B of the pair (strips 0 and 2) and the current face are
    // passed over; a second other face stops the walk with 2.
    BLE_other_face_context c{record, faces[1], nullptr};
    EXPECT_EQ(other_face_at_vertex(faces[0], &c), 0);
    EXPECT_EQ(other_face_at_vertex(faces[1], &c), 0);
    EXPECT_EQ(other_face_at_vertex(faces[2], &c), 0);
    EXPECT_EQ(c.found, nullptr);
    FACE_s* extra = face_of(surface, {edge(vertex({0, 0, 0}), vertex({1, 0, 0}))->halfedge});
    FACE_s* another = face_of(surface, {edge(vertex({0, 0, 0}), vertex({1, 0, 0}))->halfedge});
    EXPECT_EQ(other_face_at_vertex(extra, &c), 0);
    EXPECT_EQ(c.found, extra);
    EXPECT_EQ(other_face_at_vertex(extra, &c), 0) << "the same face again is no second face";
    EXPECT_EQ(other_face_at_vertex(another, &c), 2);
}

}  // namespace
