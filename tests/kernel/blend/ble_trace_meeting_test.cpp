// Whether a boundary trace that meets the fbb it started beside has come
// round to it: the chain of work records, the intervals met, and on a ring
// of one record the section across the blend.
#include "tests/kernel/blend/trace_fixture.h"

#include "kernel/base/null_values.h"
#include "kernel/data/lis.h"

#include <cmath>

namespace {

class FbbMeeting : public TraceCorner {
protected:
    // Face A on z = 0 and face B on x = 0 (no loops), the blend a cylinder
    // of radius 1 about the line x = 1, z = 1 rolling between them: the
    // fbb on A runs along x = 1, z = 0.
    void SetUp() override
    {
        TraceCorner::SetUp();
        face_a = make<FACE_s>(FACE_nt);
        face_a->surface = plane({0, 0, 0}, {0, 0, 1}, {1, 0, 0});
        face_a->sense = '+';
        face_b = make<FACE_s>(FACE_nt);
        face_b->surface = plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
        face_b->sense = '+';
        cylinder = as_node(GDS_create_cylinder({1, 0, 1}, {0, 1, 0}, 1.0, '+', DS_temporary, {0, 0, -1}));
        visited = LIS_create(4, 0);
    }

    FACE_s* face_a = nullptr;
    FACE_s* face_b = nullptr;
    node* cylinder = nullptr;
    LIST_s* visited = nullptr;
};

// The point of the section arc at y = y0 halfway between its ends.
vector arc_middle(double y0)
{
    const double h = std::sqrt(0.5);
    return {1 - h, y0, 1 - h};
}

TEST_F(FbbMeeting, OnAChainThatIsNotARingTheIntervalsAndRecordsDecide)
{
    struct row {
        const char* what;
        double far_y;          // the branch's far end on the fbb line x = 1, z = 0
        bool same_interval;    // the met interval is the found one
        bool start_at_fbb;     // an interval of the fbb ends at the start point
        bool other_record;     // the meeting is on another record of the chain
        bool forward;
        int expected;
    };
    const row rows[] = {
        {"no fbb interval has its leading end at the start point", 2.0, true, false, false, true, 1},
        {"same interval, far end between its start and the start point", 2.0, true, true, false, true, 0},
        {"same interval, far end beyond the start point", 5.0, true, true, false, true, 1},
        {"a later interval, forwards", 5.0, false, true, false, true, 1},
        {"another record reached from the first, index 0 forwards", 5.0, false, true, true, true, 1},
        {"another record reached from the first, index 0 backwards", 5.0, false, true, true, false, 0},
    };
    for (const row& r : rows) {
        BLE_vertex_work_record* first = work_record(face_a, face_b, BLE_exact_rb, cylinder, false);
        BLE_vertex_work_record* second = work_record(face_a, face_b, BLE_exact_rb, cylinder, false);
        first->next = second;
        second->previous = first;
        // The fbb: (1, 0) to (1, 4), then (1, 4) to (1, 8), along y.
        BLE_interval* i1 = interval_between({1, 0, 0}, {1, 4, 0});
        BLE_interval* i2 = interval_between({1, 4, 0}, {1, 8, 0});
        first->side[0] = boundary_of({i1, i2});
        second->side[0] = boundary_of({interval_between({1, 0, 0}, {1, 8, 0})});
        const vector start = r.forward ? (r.start_at_fbb ? vector{1, 4, 0} : vector{1, 3, 0})
                                       : (r.start_at_fbb ? vector{1, 0, 0} : vector{1, 3, 0});
        BLE_interval* met = r.same_interval ? i1 : i2;
        BLE_vertex_work_record* current = r.other_record ? second : first;
        if (r.other_record) met = second->side[0]->first;
        node* line = line_through({0, 0, 0}, {1, r.far_y, 0});
        cvec near{line, {0, 0, 0}, NULL_DOUBLE};
        cvec far{line, {1, r.far_y, 0}, NULL_DOUBLE};
        BLE_boundary* traced = BLE_create_boundary();
        const int got = r.forward ? genuine_fbb_meeting(first, start, 1e-6, current, met, 0, true, visited, traced,
                                                        &near, &far)
                                  : genuine_fbb_meeting(first, start, 1e-6, current, met, 0, false, visited, traced,
                                                        &far, &near);
        EXPECT_EQ(got, r.expected) << r.what;
    }
}

TEST_F(FbbMeeting, OnARingOfOneRecordTheSectionCountsCrossings)
{
    // The found interval runs from y = -1 to the start point at y = 1 (its
    // middle at y = 0 is the section point); the meeting is on the next
    // interval at y = 2. The branch crosses the section arc in its middle.
    const double y0 = 0.0;
    const vector M = arc_middle(y0);
    const vector far_end{1, 2, 0};
    const vector branch_start = 2.0 * M - far_end;
    struct row {
        const char* what;
        bool boundary_has_piece;
        vector piece_a;
        vector piece_b;
        bool branch_from_joint;  // the branch starts where the boundary's piece ends
        int blend_type;
        bool plane_blend;        // a blend without a pipe radius: no section
        int expected;
    };
    const row rows[] = {
        {"the boundary and the branch cross: twice", true, M + vector{0, -1, 0}, M + vector{0, 1, 0}, false,
         BLE_exact_rb, false, 1},
        {"only the branch crosses: once", true, M + vector{0, 0.5, 0}, M + vector{0, 1.5, 0}, false, BLE_exact_rb,
         false, 0},
        {"a crossing at the joint of two pieces counts once", true, M + vector{0, -1, 0}, M, true, BLE_exact_rb,
         false, 0},
        {"no section can be made: accepted", false, {}, {}, false, BLE_exact_rb, true, 1},
    };
    for (const row& r : rows) {
        node* blend = r.plane_blend ? plane({0, 0, 5}, {0, 0, 1}, {1, 0, 0}) : cylinder;
        BLE_vertex_work_record* first = work_record(face_a, face_b, r.blend_type, blend, true);
        BLE_interval* found = interval_between({1, -1, 0}, {1, 1, 0});
        BLE_interval* met = interval_between({1, 1, 0}, {1, 3, 0});
        first->side[0] = boundary_of({found, met});
        BLE_boundary* traced = r.boundary_has_piece ? boundary_of({interval_between(r.piece_a, r.piece_b)})
                                                    : BLE_create_boundary();
        const vector from = r.branch_from_joint ? M : branch_start;
        node* line = line_through(from, far_end);
        cvec s{line, from, 0.0};
        const vector d = far_end - from;
        cvec e{line, far_end, std::sqrt(dot(d, d))};
        EXPECT_EQ(genuine_fbb_meeting(first, {1, 1, 0}, 1e-6, first, met, 0, true, visited, traced, &s, &e),
                  r.expected)
            << r.what;
    }
}

TEST_F(FbbMeeting, OnALongerRingTheWalkBackOverTheVisitedRecordsDecides)
{
    // Three records in a ring; the trace started on the first, the meeting
    // is on the second.
    BLE_vertex_work_record* r[3];
    for (auto& w : r) w = work_record(face_a, face_b, BLE_exact_rb, cylinder, false);
    for (int i = 0; i < 3; ++i) {
        r[i]->next = r[(i + 1) % 3];
        r[(i + 1) % 3]->previous = r[i];
        r[i]->side[0] = boundary_of({interval_between({1, 0, 0}, {1, 4, 0})});
    }
    node* line = line_through({0, 0, 0}, {1, 2, 0});
    cvec near{line, {0, 0, 0}, NULL_DOUBLE};
    cvec far{line, {1, 2, 0}, NULL_DOUBLE};
    BLE_boundary* traced = BLE_create_boundary();
    // Index 0 forwards walks back through neighbour 2 links: the second's
    // neighbour 2 is the first.
    LIS_append_pointer(visited, r[0]);
    EXPECT_EQ(genuine_fbb_meeting(r[0], {1, 4, 0}, 1e-6, r[1], r[1]->side[0]->first, 0, true, visited, traced, &near,
                                  &far),
              1)
        << "the walk from the second record back to the first ends at the first";
    LIST_s* elsewhere = LIS_create(4, 0);
    LIS_append_pointer(elsewhere, r[2]);
    EXPECT_EQ(genuine_fbb_meeting(r[0], {1, 4, 0}, 1e-6, r[1], r[1]->side[0]->first, 0, true, elsewhere, traced,
                                  &near, &far),
              0)
        << "a walk that does not come back to the first record rejects";
}

}  // namespace
