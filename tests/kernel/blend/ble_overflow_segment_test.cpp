// The intervals of an fbb holding a point (runs, point intervals, intervals
// on other faces passed over), the partner-side lookup without a partner
// fbb, and the redirection of neighbouring blended edges to a copied blend
// surface, on the imported 10 mm cube.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "tests/kernel/blend/blend_fixture.h"

namespace {

// Each test appends intervals along one shared line to the boundary of a single segment and asks
// which of them hold a given point. The line starts at the origin and runs along x, so an x
// coordinate doubles as the curve parameter and the expected values can be read straight from the
// calls.
class IntervalsAtPoint : public BlendCube {
protected:
    void SetUp() override
    {
        BlendCube::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check faces[0] would be read from a cube that was not set up.
        if (HasFatalFailure()) return;
        face = faces[0];
        other_face = faces[1];
        seg = BLE_create_segment(BLE_convex, nullptr, nullptr);
        // The segment's face is reached through this halfedge; the tests depend on it to tell
        // intervals on the segment's face from those on another.
        seg->face_he = face->loop->halfedge;
        ASSERT_EQ(BLE_seg_face(seg), face);
        line = reinterpret_cast<node*>(GDS_create_line(vector{0, 0, 0}, vector{1, 0, 0}, 3));
        seg->fbb = BLE_create_boundary();
        seg->fbb->type = BLE_normal_bound;
    }

    // Appends an interval on the line from x = a to x = b (a point interval
    // without curve when `point`).
    BLE_interval* add(double a, double b, FACE_s* on, bool point = false)
    {
        // Call order is list order, so tests append in rising x to form runs. A point interval has
        // no curve and no parameters, yet its start and end may still be different points.
        BLE_interval* iv = BLE_create_interval();
        iv->face = on;
        iv->type = point ? BLE_pnt_face : BLE_in_face;
        node* curve = point ? nullptr : line;
        iv->start = cvec{curve, vector{a, 0, 0}, point ? NULL_DOUBLE : a};
        iv->end = cvec{curve, vector{b, 0, 0}, point ? NULL_DOUBLE : b};
        return append_interval(seg->fbb, iv);
    }

    FACE_s* face = nullptr;
    FACE_s* other_face = nullptr;
    BLE_segment* seg = nullptr;
    node* line = nullptr;
};

TEST_F(IntervalsAtPoint, FindsTheRunOfHoldingIntervalsOnTheSegmentsFace)
{
    BLE_interval* a = add(0, 1, face);
    BLE_interval* b = add(1, 2, face);
    add(2, 3, other_face);
    BLE_interval* d = add(3, 4, face);
    BLE_interval *first = nullptr, *last = nullptr;
    cvec c1{}, c2{};
    const double t = RES_linear();

    ASSERT_TRUE(BLE__intervals_at_point(&first, &last, &c1, &c2, seg, vector{0.5, 0, 0}, t));
    EXPECT_EQ(first, a);
    EXPECT_EQ(last, a);
    EXPECT_NEAR(c1.pvec.x, 0.5, 1e-12);

    // x = 1 is both the end of a and the start of b, so both hold it and the run spans the two.
    ASSERT_TRUE(BLE__intervals_at_point(&first, &last, &c1, &c2, seg, vector{1, 0, 0}, t)) << "at a junction";
    EXPECT_EQ(first, a);
    EXPECT_EQ(last, b);

    EXPECT_FALSE(BLE__intervals_at_point(&first, &last, &c1, &c2, seg, vector{2.5, 0, 0}, t))
        << "held only by the interval on another face";
    ASSERT_TRUE(BLE__intervals_at_point(&first, &last, &c1, &c2, seg, vector{3.5, 0, 0}, t));
    EXPECT_EQ(first, d);

    // The previous call left first and last at d, so the nulls below show that a failed lookup
    // clears its outputs.
    EXPECT_FALSE(BLE__intervals_at_point(&first, &last, &c1, &c2, seg, vector{0.5, 1, 0}, t));
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(last, nullptr);
    EXPECT_EQ(c1.curve, nullptr);
}

TEST_F(IntervalsAtPoint, AnIntervalOnAnotherFaceNeitherHoldsNorEndsTheRun)
{
    BLE_interval* a = add(0, 1, face);
    // This interval also lies at x = 1 but between a and c in the list, so a walk from first to
    // last meets it and has to check the face itself.
    add(1, 1, other_face, true);
    BLE_interval* c = add(1, 2, face);
    BLE_interval *first = nullptr, *last = nullptr;
    cvec c1{}, c2{};
    ASSERT_TRUE(BLE__intervals_at_point(&first, &last, &c1, &c2, seg, vector{1, 0, 0}, RES_linear()));
    EXPECT_EQ(first, a);
    EXPECT_EQ(last, c);
}

TEST_F(IntervalsAtPoint, APointIntervalHoldsAPointNearEitherEnd)
{
    BLE_interval* p = add(5, 5.5, face, true);
    BLE_interval *first = nullptr, *last = nullptr;
    cvec c1{}, c2{};
    // The offset of 1e-9 is inside the tolerance of 1e-8 but not zero, so the y of the result
    // tells the queried point from the stored end, whose y is 0.
    const vector near_end{5.5, 1e-9, 0};
    ASSERT_TRUE(BLE__intervals_at_point(&first, &last, &c1, &c2, seg, near_end, 1e-8));
    EXPECT_EQ(first, p);
    EXPECT_EQ(c1.t, NULL_DOUBLE) << "no parameter";
    EXPECT_EQ(c1.pvec.y, 1e-9) << "the point itself";
    EXPECT_TRUE(BLE__intervals_at_point(&first, &last, &c1, &c2, seg, vector{5, 0, 0}, 1e-8)) << "its start";
    EXPECT_FALSE(BLE__intervals_at_point(&first, &last, &c1, &c2, seg, vector{5.25, 0, 0}, 1e-8))
        << "a point interval holds no point between its ends";
}

TEST_F(IntervalsAtPoint, NoPartnerFbbGivesNoPartnerIntervals)
{
    BLE_segment* partner = BLE_create_segment(BLE_convex, nullptr, nullptr);
    seg->other = partner;
    partner->other = seg;
    BLE_parameters parameters{};
    BLE_partner_at_end record{};
    record.seg = seg;
    record.he = seg->face_he;
    record.P = vector{0, 0, 0};
    record.parameters = &parameters;
    // Both start out set, so the nulls expected afterwards prove that the refusal clears them.
    record.first = record.last = add(0, 1, face);
    EXPECT_FALSE(BLE__partner_intervals_at_end(&record));
    EXPECT_EQ(record.first, nullptr);
    EXPECT_EQ(record.last, nullptr);
    EXPECT_TRUE(vector_is_null(record.point));
}

TEST(ReplaceEdgeBlendSurface, RedirectsTheSidesOfBothBlendsThatReferToTheOldSurface)
{
    // There is no fixture here, so the test runs its own session. The block below uses only
    // non-fatal checks, so a failed one still reaches the stop.
    GM_session_start_options o;
    ASSERT_EQ(GM_session_start(&o), 0);
    {
        auto plane = [](vector n) {
            return reinterpret_cast<node*>(GDS_create_plane(vector{0, 0, 0}, n, 3, null_vector));
        };
        node* spine = reinterpret_cast<node*>(GDS_create_line(vector{0, 0, 0}, vector{0, 1, 0}, 3));
        node* old_surface = plane(vector{0, 0, 1});
        node* kept = plane(vector{1, 0, 0});
        // The copy has the same geometry as the old surface, so only the pointers compared below
        // tell them apart.
        node* copy = plane(vector{0, 0, 1});
        auto blend = [&](node* a, node* b) {
            return reinterpret_cast<node*>(GDS_create_blended_edge(GDS_blend_side{a, 1, 1, 'R'},
                                                                   GDS_blend_side{b, 1, 1, 'R'}, spine, '_',
                                                                   nullptr, nullptr, '+', 3));
        };
        BLE_segment* seg = BLE_create_segment(BLE_convex, nullptr, nullptr);
        BLE_segment* partner = BLE_create_segment(BLE_convex, nullptr, nullptr);
        seg->other = partner;
        partner->other = seg;
        // The old surface is on side 0 here and on side 1 of the partner, which covers both sides
        // and both segments.
        seg->blend = blend(old_surface, kept);
        partner->blend = blend(kept, old_surface);
        replace_edge_blend_surface(seg, old_surface, copy);
        // These pointers are read again after later calls, so the checks rely on the blends being
        // changed in place.
        const auto* b1 = reinterpret_cast<BLENDED_EDGE_s*>(seg->blend);
        const auto* b2 = reinterpret_cast<BLENDED_EDGE_s*>(partner->blend);
        EXPECT_EQ(b1->surface[0], copy);
        EXPECT_EQ(b1->surface[1], kept);
        EXPECT_EQ(b2->surface[0], kept);
        EXPECT_EQ(b2->surface[1], copy);
        replace_edge_blend_surface(seg, kept, nullptr);
        EXPECT_EQ(b1->surface[1], nullptr) << "any surface, the null one too";
        // A plane is not a blended edge, so its node must not be read as one.
        partner->blend = plane(vector{0, 1, 0});
        replace_edge_blend_surface(seg, copy, kept) /* a partner without blended edge is passed over */;
        EXPECT_EQ(b1->surface[0], kept);
    }
    EXPECT_EQ(GM_session_stop(), 0);
}

}  // namespace
