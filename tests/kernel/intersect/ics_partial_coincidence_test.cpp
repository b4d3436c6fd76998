// Partial coincidence of a B-curve with a plane or a cylinder: runs of
// control vertices in the surface turn the first hit inside their stretch
// into the start of a coincident stretch and append its end.
#include "kernel/intersect/ics.h"
#include "kernel/intersect/ics_results.h"

#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Supplies the plane z = 0 and a cylinder of radius 1 about the z axis, and runs the coincidence
// check on a single hit built by hand, so a test controls the hit's kind and parameter directly.
class PartialCoincidence : public DerivedGeometry {
protected:
    // The base set-up has to run before the surfaces are created. Both are made anew for each
    // test, as temporary nodes.
    void SetUp() override
    {
        DerivedGeometry::SetUp();
        plane = as_node(GDS_create_plane(origin, Z, DS_temporary, null_vector));
        cylinder = as_node(GDS_create_cylinder(origin, Z, 1.0, '+', DS_temporary, null_vector));
    }

    // A one-hit list on the curve at t, checked against the surface.
    std::vector<ICS_results> check(node* curve, node* surface, double t, int kind, double t0, double t1)
    {
        // t0 and t1 bound the piece of curve under examination; stretches are clipped to it.
        cvec start = at(curve, t0), end = at(curve, t1);
        ICS_results first{};
        // The writer is tied to the local record, so the appended hit lands in `first`, the head
        // of the list that the check then rewrites in place.
        ICS_result_writer writer = ICS__writer(&first);
        ICS__append_point(&writer, curve, surface, point_of(curve, t), t, kind, 0);
        ICS__partial_coi_check(&first, &start, &end, surface, "ICS_PLANE");
        // The records are copied out because the head lives in this stack frame. Callers should
        // index the vector and not follow `next` in the copies.
        std::vector<ICS_results> all;
        for (const ICS_results* r = &first; r != nullptr; r = r->next) all.push_back(*r);
        return all;
    }

    node* plane = nullptr;
    node* cylinder = nullptr;
};

TEST_F(PartialCoincidence, RunsOfVerticesOnAPlane)
{
    // Cubic, six vertices, spans [0, 1], [1, 2], [2, 3]: vertices 1 to 4 on
    // z = 0 control the span [1, 2] alone.
    node* four = b_curve(3, {0, 0, 1, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0, 5, 0, 1});
    {
        SCOPED_TRACE("four vertices: the crossing becomes kind 2 and the stretch's end kind 7 is appended");
        const auto hits = check(four, plane, 1.0, ICS_front_to_back, 0, 3);
        ASSERT_EQ(hits.size(), 2u);
        // The hit's kind is split in two: its "from" side goes to the start of the stretch and its
        // "to" side to the appended end. The end is therefore "to back" here although the curve's
        // last vertex is at z = 1.
        EXPECT_EQ(hits[0].kind, ICS_coi_begins_from_front);
        EXPECT_DOUBLE_EQ(hits[0].cvec->t, 1.0);
        EXPECT_EQ(hits[1].kind, ICS_coi_ends_to_back);
        EXPECT_DOUBLE_EQ(hits[1].cvec->t, 2.0);
        // The appended record must hold the curve's point at the stretch's end, not a copy of the
        // first hit's point.
        EXPECT_LT(gap(hits[1].cvec->pvec, point_of(four, 2.0)), 1e-12);
        EXPECT_EQ(hits[1].svec->surface, plane);
        EXPECT_EQ(hits[1].flags, 0);
    }
    {
        SCOPED_TRACE("a hit outside every stretch is left alone");
        // The parameter 0.25 lies in the first span, which vertex 0 at z = 1 pulls off the plane.
        const auto hits = check(four, plane, 0.25, ICS_front_to_back, 0, 3);
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].kind, ICS_front_to_back);
    }
    {
        SCOPED_TRACE("a stretch outside the piece shrinks to its end and is ignored");
        // The stretch [1, 2] starts after this piece ends at 0.9, so clipping leaves it no length.
        const auto hits = check(four, plane, 0.5, ICS_touch_front, 0, 0.9);
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].kind, ICS_touch_front);
    }
    {
        SCOPED_TRACE("three vertices change nothing");
        // A cubic span depends on four consecutive vertices, so three in the plane put no span of
        // the curve in it.
        node* three = b_curve(3, {0, 0, 1, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 1, 5, 0, 1});
        const auto hits = check(three, plane, 1.0, ICS_front_to_back, 0, 3);
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].kind, ICS_front_to_back);
    }
}

TEST_F(PartialCoincidence, KindsWithoutARewriteAreReportedAndKept)
{
    node* four = b_curve(3, {0, 0, 1, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0, 5, 0, 1});
    report_capture capture;
    // The parameter 1.5 is inside the stretch [1, 2], so the check does reach the hit and has to
    // choose a new kind. Finding none, it also appends no end.
    const auto hits = check(four, plane, 1.5, ICS_undetermined, 0, 3);
    EXPECT_TRUE(reported(capture, "Unexpected ICS sign"));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].kind, ICS_undetermined);
}

TEST_F(PartialCoincidence, AStretchEndingAtThePieceStartSkipsOnlyAStartIntoTheFront)
{
    // Degree 1, one span [0.5 - 6e-12, 0.5 + 7e-12] between two vertices on
    // z = 0: a stretch just longer than the angular precision whose end
    // lies within it of the piece's start at 0.5.
    const double a = 0.5 - 6e-12, b = 0.5 + 7e-12;
    // With degree 1 and the vertices' x equal to the knots, the parameter is the x coordinate. The
    // stretch from a to b is 1.3e-11 long and b is 7e-12 past 0.5.
    const double vertices[] = {0, 0, 1, a, 0, 0, b, 0, 0, 1, 0, 1};
    const double knots[] = {0.0, a, b, 1.0};
    // The multiplicities sum to 6, which is the four vertices plus the degree plus one.
    const int mults[] = {2, 1, 1, 2};
    node* narrow = as_node(GDS_create_b_curve(3, 1, 4, vertices, 4, knots, mults, false, false, false, DS_temporary));
    struct start_case {
        const char* name;
        int kind;
        std::vector<int> kinds;
    };
    const start_case cases[] = {
        {"a start into the front: the run is skipped", ICS_start_to_front, {ICS_start_to_front}},
        {"a start into the back: rewritten, the stretch's end appended", ICS_start_to_back,
         {ICS_start_in_coi, ICS_coi_ends_to_back}},
    };
    for (const start_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The piece starts at 0.5, between a and b, so only the part of the stretch up to b lies
        // in it.
        const auto hits = check(narrow, plane, 0.5, c.kind, 0.5, 1.0);
        ASSERT_EQ(hits.size(), c.kinds.size());
        for (size_t i = 0; i < hits.size(); ++i) EXPECT_EQ(hits[i].kind, c.kinds[i]);
    }
}

TEST_F(PartialCoincidence, OnACylinderOnlyRunsAlongAGeneratorCount)
{
    {
        SCOPED_TRACE("vertices stepping along a generator make a run");
        // Vertices 1 to 4 share x = 1, y = 0 and differ only in z. They lie on one straight line
        // of the cylinder, and so does the span they control.
        node* along = b_curve(3, {2, 0, 0, 1, 0, 1, 1, 0, 2, 1, 0, 3, 1, 0, 4, 2, 0, 5});
        const auto hits = check(along, cylinder, 1.0, ICS_back_to_front, 0, 3);
        ASSERT_EQ(hits.size(), 2u);
        EXPECT_EQ(hits[0].kind, ICS_coi_begins_from_back);
        EXPECT_EQ(hits[1].kind, ICS_coi_ends_to_front);
    }
    {
        SCOPED_TRACE("vertices on the cylinder stepping round it make no run");
        const double c = sin60;
        // Vertices 1 to 4 are all at distance 1 from the axis, for example 0.5^2 + sin60^2 = 1. A
        // curve stays within the hull of its vertices, so between them it runs inside the cylinder
        // and not on it.
        node* round = b_curve(3, {2, 0, 0, 1, 0, 0, 0.5, c, 0, -0.5, c, 0, -1, 0, 0, -2, 0, 0});
        const auto hits = check(round, cylinder, 1.0, ICS_back_to_front, 0, 3);
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].kind, ICS_back_to_front);
    }
}

TEST_F(PartialCoincidence, EntryChecksTheGeneralMethodsHitsWhenAsked)
{
    node* four = b_curve(3, {0, 0, 1, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0, 5, 0, 1});
    // The whole curve is the piece here, so the stretch [1, 2] is not clipped.
    cvec start = at(four, 0), end = at(four, 3);
    ICS_results first{};
    int code = -1;
    RUN_FAILING_ON_RAISE([&] { code = ICS_intersect(&first, &start, &end, plane, null_box, 1, 2, nullptr, nullptr, 1,
                                              nullptr); },
                   "ICS__general");
    ASSERT_EQ(code, ICS_intersections);
    bool begins = false, ends = false;
    // Looks through the whole list, since neither the number nor the order of the hits is fixed by
    // this test. The end of the stretch may have either side.
    for (const ICS_results* r = &first; r != nullptr; r = r->next) {
        begins = begins || r->kind == ICS_coi_begins_from_front;
        ends = ends || r->kind == ICS_coi_ends_to_front || r->kind == ICS_coi_ends_to_back;
    }
    EXPECT_TRUE(begins);
    EXPECT_TRUE(ends);
}

}  // namespace
