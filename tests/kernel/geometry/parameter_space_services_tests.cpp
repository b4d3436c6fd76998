// Small services of parameter spaces: the halfedges of a face along the
// sides of a parameter box, the straight spans and inflections of
// B-curves, and the box and scale of a PARACURVE's Bezier segment.
#include "kernel/geometry/ifa.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/mat.h"
#include "tests/kernel/geometry/eval_fixture.h"
#include "tests/kernel/geometry/face_fixture.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Halfedges on box sides

class BoxSides : public FaceFixture {
protected:
    node* cylinder = nullptr;

    void SetUp() override
    {
        FaceFixture::SetUp();
        // The x axis puts u = 0 at (1, 0, z) and u = pi at (-1, 0, z); half_band counts on this
        // for its corners.
        cylinder = as_node(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, 1.0, '+', DS_temporary, {1, 0, 0}));
    }

    // The cylinder face u in [0, pi], v (height) in [0, 1].
    FACE_s* half_band(std::vector<HALFEDGE_s*>* halfedges)
    {
        FACE_s* f = face(cylinder);
        // In (u, v) the corners are a (0, 0), b (0, 1), c (pi, 1) and d (pi, 0). The loop runs a,
        // d, c, b, so the top arc is walked from c to b, against its circle's direction, which is
        // what its false flag says.
        VERTEX_s* a = vertex({1, 0, 0});
        VERTEX_s* b = vertex({1, 0, 1});
        VERTEX_s* c = vertex({-1, 0, 1});
        VERTEX_s* d = vertex({-1, 0, 0});
        *halfedges = loop(f, {{circle({0, 0, 0}, {0, 0, 1}, 1.0, {1, 0, 0}), a, d, true},
                              {line({-1, 0, 0}, {-1, 0, 1}), d, c, true},
                              {circle({0, 0, 1}, {0, 0, 1}, 1.0, {1, 0, 0}), c, b, false},
                              {line({1, 0, 1}, {1, 0, 0}), b, a, true}});
        return f;
    }
};

// ---------------------------------------------------------------------------
// B-curve shapes

B_CURVE_s* b_curve(int degree, const std::vector<vector>& points, const std::vector<double>& knots,
                   const std::vector<int>& mults)
{
    // Three coordinates per point, in curve order. The multiplicities must add up to points +
    // degree + 1: six points of degree 3 need 10, as in 4 + 1 + 1 + 4.
    std::vector<double> v;
    for (const vector& p : points) v.insert(v.end(), {p.x, p.y, p.z});
    return GDS_create_b_curve(3, degree, static_cast<int>(points.size()), v.data(), static_cast<int>(knots.size()),
                              knots.data(), mults.data(), false, false, false, DS_temporary);
}

// The cvecs at the ends of the whole curve.
struct whole_piece {
    cvec start{};
    cvec end{};
};

whole_piece whole(B_CURVE_s* curve)
{
    whole_piece w;
    node* c = reinterpret_cast<node*>(curve);
    // EXPECT rather than ASSERT, because a fatal assertion can only stand in a function that
    // returns void.
    EXPECT_EQ(QCU_cvec_at_parm(&w.start, nullptr, 0, QCU_b_curve_start_parm(curve), c), 0);
    EXPECT_EQ(QCU_cvec_at_parm(&w.end, nullptr, 0, QCU_b_curve_end_parm(curve), c), 0);
    return w;
}

// ---------------------------------------------------------------------------
// PARACURVE segments

// The cubic Bezier points split at s by de Casteljau: left then right.
std::vector<double> split_cubic(const std::vector<vector>& p, double s, bool right)
{
    // Each row blends neighbours of the row above. For the points of `second` at s = 0.5, p01 is
    // (1.5, 1, 0.5), q0 is (2, 0.75, 0.625) and m is (2.5, 0.4375, 0.8125), the curve's point at
    // s.
    const vector p01 = (1 - s) * p[0] + s * p[1], p12 = (1 - s) * p[1] + s * p[2], p23 = (1 - s) * p[2] + s * p[3];
    const vector q0 = (1 - s) * p01 + s * p12, q1 = (1 - s) * p12 + s * p23;
    const vector m = (1 - s) * q0 + s * q1;
    // Both halves hold m, as the last point of the left and the first of the right, so they join
    // without a gap.
    const std::vector<vector> half = right ? std::vector<vector>{m, q1, p23, p[3]}
                                           : std::vector<vector>{p[0], p01, q0, m};
    std::vector<double> out;
    for (const vector& v : half) out.insert(out.end(), {v.x, v.y, v.z});
    return out;
}

}  // namespace

TEST_F(BoxSides, TheFaceOwnBoxListsItsFourHalfedges)
{
    std::vector<HALFEDGE_s*> halfedges;
    FACE_s* f = half_band(&halfedges);
    IFA_box_side_list list{};
    IFA__init_box_side_list(&list);
    EXPECT_EQ(list.state, 2);
    // The box equals the face's own range, so each of the four halfedges lies on one side of it.
    // ASSERT, as the walk below needs a filled list.
    ASSERT_TRUE(IFA__halfedges_on_box_sides(f, {0, pi}, {0, 1}, &list));
    std::vector<HALFEDGE_s*> listed;
    for (const IFA_box_side_item* item = list.head; item != nullptr; item = item->next) {
        listed.push_back(item->halfedge);
        // The item's is_u tells which parameter `constant` is a value of: the two lines lie at u =
        // 0 or pi, the two arcs at v = 0 or 1. The value 0 fits either kind, so is_u has to pick
        // the test.
        const bool on_u_side = std::fabs(item->constant) < 1e-9 || std::fabs(item->constant - pi) < 1e-9;
        const bool on_v_side = std::fabs(item->constant) < 1e-9 || std::fabs(item->constant - 1) < 1e-9;
        EXPECT_TRUE(item->is_u != 0 ? on_u_side : on_v_side);
    }
    // Walking from the head meets the last halfedge added first; reversing gives the order in
    // which they were found.
    std::reverse(listed.begin(), listed.end());
    EXPECT_EQ(listed, halfedges) << "each put at the head, in loop order";
    // The items are released before the same list is handed to the calls below, which get it
    // without a second init.
    IFA__free_box_side_list(&list);

    // A box over more than 95 % of the period in u: none.
    EXPECT_FALSE(IFA__halfedges_on_box_sides(f, {0, 0.96 * 2 * pi}, {0, 1}, &list));
    // The width asked, 0.96 * 2 pi, is about 6.03 and the limit, 0.95 * 2 pi, about 5.97, so the
    // call answers false and the list stays empty although the box has sides on the face's edges.
    EXPECT_EQ(list.head, nullptr);
    // A box whose sides miss every halfedge, and a null box.
    EXPECT_FALSE(IFA__halfedges_on_box_sides(f, {0.5, 1.5}, {0.25, 0.75}, &list));
    EXPECT_FALSE(IFA__halfedges_on_box_sides(f, null_interval, {0, 1}, &list));
}

TEST_F(Evaluation, StraightSpansOfBCurves)
{
    struct case_t {
        const char* name;
        B_CURVE_s* curve;
        std::vector<interval> expected;
    };
    // A span is straight when the degree + 1 points that shape it are in line. In the first curve
    // span [1, 2] uses points 1 to 4, all at y = 0, while its neighbours each take in an end point
    // at y = 1. In the second the double knots give each span three points of its own: only points
    // 2 to 4 bend, and the touching spans [2, 3] and [3, 4] are reported as one interval.
    const std::vector<case_t> cases = {
        {"a straight middle span",
         b_curve(3, {{0, 1, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 1, 0}}, {0, 1, 2, 3}, {4, 1, 1, 4}),
         {{1, 2}}},
        {"straight, curved, straight, straight",
         b_curve(2,
                 {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}, {5, 0, 0}, {6, 0, 0}, {7, 0, 0}, {8, 0, 0}},
                 {0, 1, 2, 3, 4}, {3, 2, 2, 2, 3}),
         {{0, 1}, {2, 4}}},
        {"no straight span", b_curve(2, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, {0, 1}, {3, 3}), {}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        whole_piece w = whole(c.curve);
        // Starts at a value no answer can have, so a call that leaves the count unwritten fails
        // the comparison.
        int count = -1;
        interval* list = nullptr;
        // The result 1 says that the curve was one the routine handles, not that it found
        // anything: the last case also returns 1, with count 0 and a null list.
        ASSERT_EQ(QCU_b_curve_straight_intervals(&count, &list, &w.start, &w.end), 1);
        ASSERT_EQ(count, static_cast<int>(c.expected.size()));
        EXPECT_EQ(list == nullptr, c.expected.empty());
        for (int i = 0; i < count; ++i) {
            EXPECT_NEAR(list[i].low, c.expected[i].low, 1e-12);
            EXPECT_NEAR(list[i].high, c.expected[i].high, 1e-12);
        }
    }
    node* line = reinterpret_cast<node*>(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary));
    cvec start{line, {0, 0, 0}, 0.0}, end{line, {1, 0, 0}, 1.0};
    int count = -1;
    // Any non-null address will do here; it is never read through, and only shows that the call
    // itself resets the list to null.
    interval* list = reinterpret_cast<interval*>(&count);
    EXPECT_EQ(QCU_b_curve_straight_intervals(&count, &list, &start, &end), 0) << "not a B-curve";
    EXPECT_EQ(count, 0);
    EXPECT_EQ(list, nullptr);
}

TEST_F(Evaluation, InflectionsOfCubicBCurves)
{
    // Outputs are empty for curves that are not non-rational cubics.
    B_CURVE_s* quadratic = b_curve(2, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, {0, 1}, {3, 3});
    whole_piece q = whole(quadratic);
    int straight_count = -1, inflection_count = -1;
    interval* straight = nullptr;
    double* parms = nullptr;
    // A quadratic is turned down with result 0, and the counts must come back as 0 rather than
    // keep their -1.
    EXPECT_EQ(QCU_b_curve_inflections(&straight_count, &straight, &inflection_count, &parms, &q.start, &q.end), 0);
    EXPECT_EQ(straight_count, 0);
    EXPECT_EQ(inflection_count, 0);
    EXPECT_EQ(straight, nullptr);
    EXPECT_EQ(parms, nullptr);

    // The S-shaped cubic inflects at 0.5 only.
    B_CURVE_s* s_curve = b_curve(3, {{0, 0, 0}, {1, 1, 0}, {2, -1, 0}, {3, 0, 0}}, {0, 1}, {4, 4});
    whole_piece w = whole(s_curve);
    int result = -1;
    const std::string stopped = raised_by([&] {
        result = QCU_b_curve_inflections(&straight_count, &straight, &inflection_count, &parms, &w.start, &w.end);
    });
    ASSERT_EQ(stopped, "");
    ASSERT_EQ(result, 1);
    EXPECT_EQ(straight_count, 0);
    // Fatal, because parms[0] is read next.
    ASSERT_EQ(inflection_count, 1);
    // Here x = 3t and y = 3t - 9t^2 + 6t^3, so the bend changes sign where y'' = 36t - 18 is zero,
    // at t = 0.5.
    EXPECT_NEAR(parms[0], 0.5, 1e-9);
}

TEST_F(Evaluation, ParacurveSegmentBoxAndScale)
{
    // A two-segment cubic CPC: segment 0 a plain cubic, segment 1 a cubic
    // held as two halves under a super segment.
    const std::vector<vector> second = {{1, 0, 0}, {2, 2, 1}, {3, -1, 0.5}, {4, 0.5, 2}};
    // Ends at (1, 0, 0), where `second` begins, so the two segments join.
    const double first_points[] = {0, 0, 0, 0.3, 0.5, 0, 0.7, -0.5, 0, 1, 0, 0};
    const std::vector<double> left = split_cubic(second, 0.5, false), right = split_cubic(second, 0.5, true);
    node* halves[2] = {reinterpret_cast<node*>(GDS_create_basic_segment(3, 4, left.data(), DS_temporary)),
                       reinterpret_cast<node*>(GDS_create_basic_segment(3, 4, right.data(), DS_temporary))};
    // The split value must be the s given to split_cubic, or the two halves would not trace the
    // single cubic again.
    auto* super = GDS_create_super_segment(halves[0], halves[1], 0.5, DS_temporary);
    node* segments[2] = {reinterpret_cast<node*>(GDS_create_basic_segment(3, 4, first_points, DS_temporary)),
                         reinterpret_cast<node*>(super)};
    BEZIER_CURVE_s* bezier = GDS_create_bezier_curve(3, 2, 4, segments, 'Y', DS_temporary);
    CPC_s* cpc = GDS_create_cpc(bezier, nullptr, DS_temporary);
    // Index 1 picks the super segment; the PARACURVE's own parameter runs from 0 to 1 over that
    // segment alone.
    PARACURVE_s* para = GDS_create_paracurve(cpc, 1, DS_temporary);

    // The box of segment 1 unites its halves' boxes.
    box b = null_box;
    QCU__paracurve_segment_box(&b, para);
    ASSERT_FALSE(interval_is_null(b.x));
    // Lower bound on the box: it has to hold the curve across both halves, and samples on either
    // side of t = 0.5 would show up one that was left out.
    for (int i = 0; i <= 1000; ++i) {
        cvec at{};
        ASSERT_EQ(QCU_cvec_at_parm(&at, nullptr, 0, i / 1000.0, reinterpret_cast<node*>(para)), 0);
        EXPECT_TRUE(MAT_point_near_box(b, 1e-12, at.pvec)) << "t = " << i / 1000.0;
    }
    // Upper bound on the box: de Casteljau points are averages of the original ones, so boxes of
    // the halves cannot pass the box of `second`. In y the halves' points span -0.25 to 1, inside
    // -1 to 2.
    box hull = null_box;
    for (const vector& p : second) MAT_box_add_point(hull, p);
    const std::pair<interval, interval> sides[] = {{b.x, hull.x}, {b.y, hull.y}, {b.z, hull.z}};
    for (const auto& [side, control] : sides) {
        EXPECT_GE(side.low, control.low - 1e-12) << "within the control points' box";
        EXPECT_LE(side.high, control.high + 1e-12) << "within the control points' box";
    }

    // The scale of segment 0 bounds its speed and is cached with it.
    PARACURVE_s* on_first = GDS_create_paracurve(cpc, 0, DS_temporary);
    // Taken on segment 0 since that one is a basic segment, whose t_length is read back below.
    const double scale = QCU__paracurve_segment_scale(on_first);
    ASSERT_NE(scale, NULL_DOUBLE);
    double fastest = 0.0;
    for (int i = 0; i <= 1000; ++i) {
        cvec at{};
        vector d[2];
        ASSERT_EQ(QCU_cvec_at_parm(&at, d, 1, i / 1000.0, reinterpret_cast<node*>(on_first)), 0);
        // d[1] is the first derivative, so its length is the speed. It peaks at both ends, where
        // it is 3 * |(0.3, 0.5)|, about 1.75.
        fastest = std::max(fastest, length(d[1]));
    }
    // The scale is a bound and may exceed the largest speed; the factor only allows for rounding.
    EXPECT_GE(scale, fastest * (1 - 1e-12));
    EXPECT_EQ(reinterpret_cast<BASIC_SEGMENT_s*>(segments[0])->t_length, scale) << "cached with the segment";
    // Exact equality is intended: asking again must give the very same number.
    EXPECT_EQ(QCU__paracurve_segment_scale(on_first), scale);

}

TEST_F(Evaluation, ParacurveOfACompositeWithoutBezierForm)
{
    // A CPC without its Bezier form gets one first.
    box b = null_box;
    CPC_s* bare = GDS_create_cpc(nullptr, nullptr, DS_temporary);
    PARACURVE_s* on_bare = GDS_create_paracurve(bare, 0, DS_temporary);
    // Only the absence of a raised failure is tested; the contents of b are not looked at.
    const std::string stopped = raised_by([&] { QCU__paracurve_segment_box(&b, on_bare); });
    ASSERT_EQ(stopped, "") << "the call raised a failure in this routine";
}
