// The fbb of one blend segment on the imported 10 mm cube, its edge
// {x = 10 mm, y = 10 mm} blended as an exact rolling ball: the boundary on
// each face between the neighbouring edges, a forced overflow that changes
// nothing, the curve by surface intersection where it is ambiguous, the
// side ranges of a variable-radius blend and the inside-out verdict.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/model/ass.h"
#include "tests/kernel/blend/blend_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <cmath>
#include <functional>
#include <string>

namespace fbb_segment_tests {

constexpr double side = 0.01;  // the cube's edge, metres

bool near(vector a, vector b, double t = 1e-9) { return BLE__coincide(a, b, t); }

std::string text(vector v) { return std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z); }

class FbbSegment : public BlendCubeEdge {
protected:
    void SetUp() override
    {
        BlendCubeEdge::SetUp();
        if (HasFatalFailure()) return;
        H = halfedge_in_x_face(E1, side);
        ASSERT_NE(H, nullptr);
    }

    void blend(double r, int type = BLE_exact_rb)
    {
        ASSERT_NO_FATAL_FAILURE(write_request(E1, type, r));
        ASSERT_NO_FATAL_FAILURE(first_segment_of(&seg, H));
    }

    // The halfedge of face x = 10 mm (or y = 10 mm for the partner) along
    // the edge at height z.
    static HALFEDGE_s* halfedge_at_height(HALFEDGE_s* h, double z)
    {
        for (HALFEDGE_s* g = h->forward; g != h; g = g->forward)
            if (g->vertex->point->pvec.z == z && g->other->vertex->point->pvec.z == z) return g;
        return nullptr;
    }

    BLE_segment* seg = nullptr;
};

// ---------------------------------------------------------------------------
// One segment's fbb
// ---------------------------------------------------------------------------

struct width_case {
    const char* name;
    double range;
};

class FbbOfTheBlendedEdge : public FbbSegment, public ::testing::WithParamInterface<width_case> {};

TEST_P(FbbOfTheBlendedEdge, RunsAlongEachFaceBetweenTheNeighbouringEdges)
{
    const double r = GetParam().range;
    ASSERT_NO_FATAL_FAILURE(blend(r));
    node* failure = nullptr;
    int status = 0;
    const std::string stop = stopped_at([&] { status = BLE__segment_fbb(&failure, H, seg, 1); });
    ASSERT_FALSE(!stop.empty()) << "the fbb failed in " << stop;
    ASSERT_EQ(status, BLE_fbb_ok);
    BLE_boundary* fbb = seg->fbb;
    ASSERT_NE(fbb, nullptr);
    EXPECT_EQ(fbb->type, BLE_normal_bound);
    ASSERT_NE(fbb->first, nullptr);
    EXPECT_EQ(fbb->first, fbb->last) << "one interval";
    const BLE_interval* iv = fbb->first;
    EXPECT_EQ(iv->type, BLE_in_face);
    EXPECT_EQ(iv->face, BLE__he_face(H));
    EXPECT_EQ(iv->owner, fbb);
    EXPECT_TRUE(near(iv->start.pvec, {side, side - r, 0})) << text(iv->start.pvec);
    EXPECT_TRUE(near(iv->end.pvec, {side, side - r, side})) << text(iv->end.pvec);
    EXPECT_EQ(iv->start.t, NULL_DOUBLE) << "the given ends carry no parameter";
    EXPECT_EQ(iv->end.t, NULL_DOUBLE);
    ASSERT_NE(iv->start.curve, nullptr);
    cvec on{};
    EXPECT_TRUE(COI_pvec_curve_apprx(&on, {side, side - r, side / 2}, iv->start.curve, 1e-9, false))
        << "the curve runs through the middle of the face";
    // The segment's records name the neighbouring edges at both ends.
    EXPECT_EQ(seg->start->he, halfedge_at_height(H, 0));
    EXPECT_EQ(seg->end->he, halfedge_at_height(H, side));
    EXPECT_TRUE(near(seg->start->pvec, iv->start.pvec));
    EXPECT_TRUE(near(seg->end->pvec, iv->end.pvec));

    // The partner, on face y = 10 mm, runs the other way.
    status = BLE__segment_fbb(&failure, H->other, seg->other, 1);
    ASSERT_EQ(status, BLE_fbb_ok);
    const BLE_interval* pv = seg->other->fbb->first;
    ASSERT_NE(pv, nullptr);
    EXPECT_TRUE(near(pv->start.pvec, {side - r, side, side})) << text(pv->start.pvec);
    EXPECT_TRUE(near(pv->end.pvec, {side - r, side, 0})) << text(pv->end.pvec);
    EXPECT_EQ(pv->face, BLE__he_face(H->other));
}

INSTANTIATE_TEST_SUITE_P(Ranges, FbbOfTheBlendedEdge,
                         ::testing::Values(width_case{"range_2mm", 0.002}, width_case{"range_6mm", 0.006}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FbbSegment, AForcedOverflowAtACubeCornerIsAnIllegalOverlap)
{
    // Forcing the overflow at the start of the blend along the cube's edge.
    // The start corner is a plain vertex, so the general end case settles
    // it; forced, it skips the stored end and the walk and goes straight to
    // the overflow trials over the edges of face x = 10 mm beyond the next
    // one. Carried over the far edge y = 0 the blend would have to touch
    // the faces y = 0 and y = 10 mm, which face away from each other 10 mm
    // apart, and stopped against that edge as a cliff its end would have
    // to lie on it, 8 mm from the blend's boundary at y = 8 mm: both trials
    // fail, and the end case answers that there is no end on the face and
    // no overflow, which the segment passes on. The warning about a forced overflow that
    // changed nothing belongs to end cases that answer 1 without moving
    // the pair; this one answers 1 only after an overflow, which moves it.
    ASSERT_NO_FATAL_FAILURE(blend(0.002));
    HALFEDGE_s* own = seg->face_he;
    HALFEDGE_s* partner = seg->other->face_he;
    node* failure = nullptr;
    int status = 0;
    report_capture reports;
    const std::string stop = stopped_at([&] { status = BLE__segment_fbb(&failure, H, seg, 4); });
    ASSERT_FALSE(!stop.empty()) << "the fbb failed in " << stop;
    EXPECT_EQ(status, BLE_fbb_illegal_ovlp);
    for (const captured_report& r : reports.all())
        EXPECT_NE(r.format, "Tried to force an overflow,  but failed");
    // The failed trials leave the pair as it was.
    EXPECT_EQ(seg->face_he, own);
    EXPECT_EQ(seg->other->face_he, partner);
    EXPECT_EQ(seg->cliff, nullptr);
    EXPECT_EQ(seg->other->cliff, nullptr);
    EXPECT_EQ(seg->previous, nullptr);
    EXPECT_EQ(seg->next, nullptr);
    EXPECT_EQ(seg->fbb, nullptr);
}

TEST_F(FbbSegment, AnEdgeWithoutRequestHasNothingToSegment)
{
    ASSERT_NO_FATAL_FAILURE(blend(0.002));
    BLE_remove_blend_attrib(E1);
    node* failure = nullptr;
    EXPECT_EQ(BLE__segment_fbb(&failure, H, seg, 1), BLE_fbb_unblended);
    EXPECT_EQ(seg->fbb, nullptr);
}

// ---------------------------------------------------------------------------
// The curve by surface intersection
// ---------------------------------------------------------------------------

// Two unit cylinders about the z and x axes meet in two ellipses, which
// cross at (0, 1, 0) and (0, -1, 0): several curves join those points, and
// without a hint (the segment has no curve to take a middle from) the
// intersector cannot choose. The search box is the face's widened by 2 m,
// round both ellipses.
TEST_F(FbbSegment, TwoCurvesJoiningTheEndsWithoutAHintGiveNoBoundary)
{
    node* first = reinterpret_cast<node*>(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 1, '+', DS_temporary, null_vector));
    node* second =
        reinterpret_cast<node*>(GDS_create_cylinder({0, 0, 0}, {1, 0, 0}, 1, '+', DS_temporary, null_vector));
    BLE_segment* lone = BLE_create_segment(BLE_convex, nullptr, nullptr);
    lone->face_he = H;
    lone->tolerance = 1e-7;
    struct zero_case {
        bool zero_length;
        int status;
        int intervals;
    };
    for (const zero_case& c : {zero_case{false, BLE_fbb_dg_bndry, 0}, zero_case{true, BLE_fbb_ok, 1}}) {
        BLE_boundary* fbb = BLE_create_boundary();
        bool zero = c.zero_length;
        node* failure = nullptr;
        const int status =
            fbb_intersection_curve(&failure, fbb, &zero, H, lone, {0, 1, 0}, {0, -1, 0}, first, second, 2);
        EXPECT_EQ(status, c.status) << "zero-length flag " << c.zero_length;
        int n = 0;
        for (BLE_interval* iv = fbb->first; iv != nullptr && n < 10; iv = iv->next) {
            ++n;
            EXPECT_EQ(iv->type, BLE_in_face);
            EXPECT_EQ(iv->start.curve, nullptr);
            EXPECT_EQ(iv->end.curve, nullptr);
            EXPECT_EQ(iv->start.t, NULL_DOUBLE);
            EXPECT_TRUE(near(iv->start.pvec, {0, 1, 0}));
            EXPECT_TRUE(near(iv->end.pvec, {0, -1, 0}));
            EXPECT_EQ(iv->face, BLE__he_face(H));
            EXPECT_EQ(iv->tolerance, 1e-7);
        }
        EXPECT_EQ(n, c.intervals);
        EXPECT_EQ(failure, nullptr) << "never written";
    }
}

TEST_F(FbbSegment, IntervalsAreAddedAtTheTailOrTheHead)
{
    BLE_boundary* b = BLE_create_boundary();
    cvec a{nullptr, {0, 0, 0}, NULL_DOUBLE};
    cvec z{nullptr, {1, 0, 0}, NULL_DOUBLE};
    BLE_interval* second = BLE_add_interval(b, &a, &z, nullptr, nullptr, BLE_in_face, nullptr, nullptr, 0.5, false);
    BLE_interval* third = BLE_add_interval(b, &a, &z, nullptr, nullptr, BLE_in_blend, nullptr, nullptr, 0.5, false);
    BLE_interval* first = BLE_add_interval(b, &a, &z, nullptr, nullptr, BLE_pnt_face, nullptr, nullptr, 0.5, true);
    EXPECT_EQ(b->first, first);
    EXPECT_EQ(b->last, third);
    EXPECT_EQ(first->next, second);
    EXPECT_EQ(second->previous, first);
    EXPECT_EQ(second->next, third);
    EXPECT_EQ(third->previous, second);
    EXPECT_EQ(first->previous, nullptr);
    EXPECT_EQ(third->next, nullptr);
    for (BLE_interval* iv : {first, second, third}) EXPECT_EQ(iv->owner, b);
    EXPECT_TRUE(near(second->end.pvec, {1, 0, 0}));
}

// ---------------------------------------------------------------------------
// Side ranges and the inside-out verdict
// ---------------------------------------------------------------------------

struct side_range_case {
    const char* name;
    double range;  // both side ranges as the parameters give them
    double r;
    double d;
};

class SideRanges : public FbbSegment, public ::testing::WithParamInterface<side_range_case> {};

TEST_P(SideRanges, AVariableBlendTakesItsLargestRadiiWhenTheyAgreeInSign)
{
    ASSERT_NO_FATAL_FAILURE(blend(0.2));
    ATTRIBUTE_s* a = ASS_find_attrib(reinterpret_cast<node*>(E1), BLE_blend_attdef());
    ASSERT_NE(a, nullptr);
    const double vectors[6] = {0.3, 0.25, 0, 0.1, 0.35, 0};
    ASS_set_field(a, 3, 2, vectors);
    seg->convexity = BLE_convex;
    ASSERT_FALSE(BLE_face_reversed(BLE_seg_face(seg)));
    ASSERT_FALSE(BLE_face_reversed(BLE_seg_face(seg->other)));
    BLE_parameters p{};
    p.type = BLE_var_rad;
    // Ranges whose side ranges on this edge come out with the case's sign.
    for (double& v : p.ranges) v = 0.2;
    const double r0 = BLE_he_side_range(&p, H, false, nullptr);
    ASSERT_NEAR(std::fabs(r0), 0.2, 1e-12);
    if ((r0 < 0) != (GetParam().range < 0))
        for (double& v : p.ranges) v = -0.2;
    ASSERT_NEAR(BLE_he_side_range(&p, H, false, nullptr), GetParam().range, 1e-12);
    ASSERT_NEAR(BLE_he_side_range(&p, H->other, true, nullptr), GetParam().range, 1e-12);
    double r = 0, d = 0;
    BLE__seg_side_ranges(&r, &d, H, seg, &p);
    EXPECT_NEAR(r, GetParam().r, 1e-12);
    EXPECT_NEAR(d, GetParam().d, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Signs, SideRanges,
                         ::testing::Values(side_range_case{"negative_ranges_take_the_radii", -0.2, -0.3, -0.35},
                                           side_range_case{"positive_ranges_are_kept", 0.2, 0.2, 0.2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FbbSegment, PlanarFacesNeverTurnInsideOut)
{
    ASSERT_NO_FATAL_FAILURE(blend(0.002));
    BLE_parameters p{};
    ASSERT_EQ(BLE_he_blend_parameters(&p, H), BLE_fp_ok);
    node* face = reinterpret_cast<node*>(1);
    EXPECT_EQ(BLE__fbb_inside_out(&face, H, seg, p), BLE_fbb_failure);
    EXPECT_EQ(face, nullptr);
}

}  // namespace fbb_segment_tests

namespace fbb_segment_tests {

// The fixture cylinder of radius 5 mm: a blend on its side face reaching
// the radius on the face's concave or convex side turns the face inside out.
TEST(FbbInsideOut, ABlendAsWideAsTheFacesRadiusTurnsItInsideOut)
{
    ASSERT_NO_FATAL_FAILURE(start_session_with_cylinder());
    EDGE_s* edge = first_edge_in_store();
    ASSERT_NE(edge, nullptr);
    HALFEDGE_s* he = nullptr;
    for (HALFEDGE_s* h : {edge->halfedge, edge->halfedge->other}) {
        FACE_s* f = BLE__he_face(h);
        if (f != nullptr && f->surface != nullptr && DS_node_type(f->surface) == CYLINDER_nt) he = h;
    }
    ASSERT_NE(he, nullptr);
    FACE_s* side_face = BLE__he_face(he);
    const QSU_min_radii_t radii = QSU_min_radii(side_face->surface, 0, nullptr, 0);
    const bool concave_side = radii.concave_radius != NULL_DOUBLE;
    const double radius = concave_side ? radii.concave_radius : radii.convex_radius;
    ASSERT_NE(radius, NULL_DOUBLE) << "the cylinder reports its radius on one side";
    EXPECT_NEAR(radius, 0.005, 1e-12);

    BLE_segment* seg = BLE_create_segment(BLE_concave, nullptr, nullptr);
    seg->face_he = he;
    BLE_segment* partner = BLE_create_segment(BLE_concave, nullptr, nullptr);
    partner->face_he = he->other;
    seg->other = partner;
    partner->other = seg;
    struct width {
        double magnitude;
        int status;
    };
    for (const width w : {width{0.005, BLE_fbb_inside_out}, width{0.0049, BLE_fbb_failure}}) {
        BLE_parameters p{};
        p.type = BLE_exact_rb;
        for (double& v : p.ranges) v = w.magnitude;
        // Signed so that the range on the side face points to its bending side.
        const double r = BLE_he_side_range(&p, he, false, nullptr);
        if ((r > 0) != concave_side)
            for (double& v : p.ranges) v = -w.magnitude;
        node* face = nullptr;
        EXPECT_EQ(BLE__fbb_inside_out(&face, he, seg, p), w.status) << w.magnitude;
        EXPECT_EQ(face, w.status == BLE_fbb_inside_out ? reinterpret_cast<node*>(side_face) : nullptr);
    }
    EXPECT_EQ(GM_session_stop(), 0);
}

}  // namespace fbb_segment_tests

namespace fbb_segment_tests {

// Whether an fbb whose ends meet is a point, on E1's segment (free at both
// ends, on an edge between two vertices).
TEST_F(FbbSegment, WhetherAnFbbWhoseEndsMeetIsAPoint)
{
    ASSERT_NO_FATAL_FAILURE(blend(0.002));
    node* line = reinterpret_cast<node*>(GDS_create_line({side, 0, 0}, {0, 0, 1}, DS_temporary));
    struct zero_case {
        const char* name;
        bool no_bound;
        int intervals;
        double gap;  // between the fbb's first start and last end
        bool with_curve;
        bool decided;
        bool point;
    };
    const zero_case cases[] = {
        {"no bound, one interval, ends met", true, 1, 0, false, true, true},
        {"no bound, two intervals", true, 2, 0, false, false, true},
        {"ends apart, with a curve", false, 1, 1e-3, true, true, false},
        {"ends apart, no curve", false, 1, 1e-3, false, false, false},
        {"ends met, no curve", false, 1, 0, false, true, true},
        {"ends met, open curve", false, 1, 0, true, true, true},
    };
    for (const zero_case& c : cases) {
        BLE_boundary* b = BLE_create_boundary();
        for (int i = 0; i < c.intervals; ++i) {
            const bool last = i == c.intervals - 1;
            cvec from{c.with_curve ? line : nullptr, {side, 0, 0}, NULL_DOUBLE};
            cvec to{c.with_curve ? line : nullptr, {side, 0, last ? c.gap : 0}, NULL_DOUBLE};
            BLE_add_interval(b, &from, &to, nullptr, nullptr, BLE_in_face, nullptr, BLE__he_face(H), 0, false);
        }
        seg->fbb = b;
        bool point = !c.point;
        const bool decided = zero_length_fbb(&point, H, seg, c.no_bound, 1e-6);
        EXPECT_EQ(decided, c.decided) << c.name;
        EXPECT_EQ(point, c.point) << c.name;
    }
}

}  // namespace fbb_segment_tests
