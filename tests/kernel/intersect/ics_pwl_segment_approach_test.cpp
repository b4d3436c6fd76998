// Where two segments come within a tolerance: crossing, parallel, skew and
// oblique pairs, the closest-point fractions and their count, and pairs
// that stay apart.
#include "kernel/intersect/ics.h"

#include "tests/kernel/geometry/eval_fixture.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// Compares ICS__segment_approach with fractions worked out by hand for pairs of segments, with t
// as the usual tolerance. The tests reach it through one fixture helper, which hands back the
// record and says through a flag whether the pair met. Two tables hold the pairs that meet and the
// pairs that stay apart; two further tests cover the optional length and the effect of swapping
// the pair. Fractions run from 0 to 1 along a segment, so a stretch of length t on a segment 2
// long counts as t / 2.
constexpr double t = 1e-3;

class SegmentApproach : public Evaluation {
protected:
    // Each call fills a newly zeroed record, so nothing carries over from the case before.
    static ICS_approach approach(bool& met, vector p0, vector p1, vector q0, vector q1, double tolerance = t,
                                 const double* length = nullptr)
    {
        ICS_approach record{};
        met = ICS__segment_approach(&record, p0, p1, q0, q1, tolerance, length);
        return record;
    }
};

struct meeting_case {
    std::string name;
    vector p0, p1, q0, q1;
    interval first, second;  // expected fractions
    double closest_1, closest_2;  // NULL_DOUBLE when not given
    // 2 in the cases that give closest points, 1 in those that leave them null.
    int count;
};

TEST_F(SegmentApproach, RangesAndClosestPointsOfMeetingSegments)
{
    const double d = 0.6e-3;
    // How far a range reaches past the other segment's end when the two run d apart: with d =
    // 0.6e-3 and t = 1e-3, w is 0.8e-3. In the parallel case the second starts at x = 1, so the
    // first's range begins at x = 1 - w, which is fraction 0.5 - w / 2 of its length 2.
    const double w = std::sqrt(t * t - d * d);
    // The two ranges are not measured alike. At 45 degrees the first reaches t * sqrt(2) either
    // side of the crossing, where it is t away from the second's line; the second reaches only t,
    // to the feet of those ends. Over lengths 2 and 2 * sqrt(2) this gives t / sqrt(2) and t / (2
    // * sqrt(2)).
    const std::vector<meeting_case> cases = {
        {"perpendicular through each other's middles", {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0},
         {0.5 - t / 2, 0.5 + t / 2}, {0.5 - t / 2, 0.5 + t / 2}, 0.5, 0.5, 2},
        {"perpendicular, one a tenth of the other", {0, 0, 0}, {10, 0, 0}, {5, -0.5, 0}, {5, 0.5, 0},
         {0.5 - t / 10, 0.5 + t / 10}, {0.5 - t, 0.5 + t}, 0.5, 0.5, 2},
        {"parallel d apart, overlapping over [1, 2]", {0, 0, 0}, {2, 0, 0}, {1, d, 0}, {3, d, 0},
         {0.5 - w / 2, 1}, {0, 0.5 + w / 2}, NULL_DOUBLE, NULL_DOUBLE, 1},
        {"antiparallel d apart, overlapping over [1, 2]", {0, 0, 0}, {2, 0, 0}, {3, 0, d}, {1, 0, d},
         {0.5 - w / 2, 1}, {0.5 - w / 2, 1}, NULL_DOUBLE, NULL_DOUBLE, 1},
        {"parallel at exactly the tolerance", {0, 0, 0}, {1, 0, 0}, {0, t, 0}, {1, t, 0}, {0, 1}, {0, 1},
         NULL_DOUBLE, NULL_DOUBLE, 1},
        {"crossing at 45 degrees at the middles", {-1, 0, 0}, {1, 0, 0}, {-1, -1, 0}, {1, 1, 0},
         {0.5 - t / std::sqrt(2.0), 0.5 + t / std::sqrt(2.0)},
         {0.5 - t / (2 * std::sqrt(2.0)), 0.5 + t / (2 * std::sqrt(2.0))}, 0.5, 0.5, 2},
        {"crossing segments meeting end to end", {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 1, 0},
         {1 - t * std::sqrt(2.0), 1}, {0, 0}, 1, 0, 2},
        // The lines cross half the tolerance before the second's start: the
        // first's range is the stretch whose feet lie within the tolerance
        // of the second, and the closest points are not on both segments.
        {"oblique, lines crossing just before the second's start", {-1, 0, 0}, {1, 0, 0},
         {t / 2 / std::sqrt(2.0), t / 2 / std::sqrt(2.0), 0}, {1, 1, 0},
         {0.5 - t / (2 * std::sqrt(2.0)), 0.5 + t / std::sqrt(2.0)}, {0, (t / 2) / (std::sqrt(2.0) - t / 2)},
         NULL_DOUBLE, NULL_DOUBLE, 1},
    };
    for (const auto& c : cases) {
        bool met = false;
        const ICS_approach r = approach(met, c.p0, c.p1, c.q0, c.q1);
        ASSERT_TRUE(met) << c.name;
        EXPECT_NEAR(r.low_1, c.first.low, 1e-9) << c.name;
        EXPECT_NEAR(r.high_1, c.first.high, 1e-9) << c.name;
        EXPECT_NEAR(r.low_2, c.second.low, 1e-9) << c.name;
        EXPECT_NEAR(r.high_2, c.second.high, 1e-9) << c.name;
        // Null is a marker, not a computed value, so it is compared exactly, and both fractions
        // are null together.
        if (c.closest_1 == NULL_DOUBLE) {
            EXPECT_EQ(r.closest_1, NULL_DOUBLE) << c.name;
            EXPECT_EQ(r.closest_2, NULL_DOUBLE) << c.name;
        } else {
            EXPECT_NEAR(r.closest_1, c.closest_1, 1e-12) << c.name;
            EXPECT_NEAR(r.closest_2, c.closest_2, 1e-12) << c.name;
        }
        EXPECT_EQ(r.count, c.count) << c.name;
        EXPECT_EQ(r.kind, 5) << c.name;
        // The 1e-9 allowance above would let -1e-10 pass for 0; these bounds are exact and would
        // not.
        EXPECT_LE(0.0, r.low_1) << c.name;
        EXPECT_LE(r.low_1, r.high_1) << c.name;
        EXPECT_LE(r.high_1, 1.0) << c.name;
        EXPECT_LE(0.0, r.low_2) << c.name;
        EXPECT_LE(r.low_2, r.high_2) << c.name;
        EXPECT_LE(r.high_2, 1.0) << c.name;
    }
}

struct apart_case {
    std::string name;
    vector p0, p1, q0, q1;
};

TEST_F(SegmentApproach, SegmentsThatStayApart)
{
    // Skew lines at exactly t count as apart, though the parallel pair at exactly t in the other
    // table meets. A segment of no length is apart even when its point lies on the other segment,
    // as both do here at the origin.
    const std::vector<apart_case> cases = {
        {"skew lines passing at exactly the tolerance", {-1, 0, 0}, {1, 0, 0}, {0, -1, t}, {0, 1, t}},
        {"skew lines passing at twice the tolerance", {-1, 0, 0}, {1, 0, 0}, {0, -1, 2 * t}, {0, 1, 2 * t}},
        {"parallel beyond the tolerance", {0, 0, 0}, {1, 0, 0}, {0, 2 * t, 0}, {1, 2 * t, 0}},
        {"collinear with a gap", {0, 0, 0}, {1, 0, 0}, {1.1, 0, 0}, {2, 0, 0}},
        {"lines crossing beyond the end of the second", {-1, 0, 0}, {1, 0, 0}, {0, 0.5, 0}, {0, 1, 0}},
        {"lines crossing beyond the end of the first", {0, 0, 0}, {1, 0, 0}, {2, -1, 0}, {3, 1, 0}},
        {"first segment of no length", {0, 0, 0}, {0, 0, 0}, {0, -1, 0}, {0, 1, 0}},
        {"second segment of no length", {-1, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected answer, so the call itself has to clear it.
        bool met = true;
        const ICS_approach r = approach(met, c.p0, c.p1, c.q0, c.q1);
        EXPECT_FALSE(met) << c.name;
        EXPECT_EQ(r.low_1, NULL_DOUBLE) << c.name;
        EXPECT_EQ(r.closest_1, NULL_DOUBLE) << c.name;
    }
}

TEST_F(SegmentApproach, GivenLengthOfTheFirstSegmentIsUsed)
{
    // A stated length stands for the computed one; a null one is computed.
    bool met = false;
    // The true length from x = -1 to x = 1, so the expected half range stays t / 2.
    const double given = 2.0;
    ICS_approach r = approach(met, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, t, &given);
    ASSERT_TRUE(met);
    EXPECT_NEAR(r.low_1, 0.5 - t / 2, 1e-12);
    // A null value behind a valid pointer, unlike the null pointer that the helper passes by
    // default.
    const double null_length = NULL_DOUBLE;
    r = approach(met, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, t, &null_length);
    ASSERT_TRUE(met);
    EXPECT_NEAR(r.high_1, 0.5 + t / 2, 1e-12);
}

TEST_F(SegmentApproach, SymmetricInItsSegments)
{
    // Swapping the segments swaps the ranges and the closest fractions.
    const vector p0{0.1, 0.2, 0.0}, p1{1.3, 0.9, 0.0004}, q0{0.2, 1.1, 0.0}, q1{1.0, 0.1, -0.0003};
    bool met_a = false;
    bool met_b = false;
    // The segments cross in x and y and are less than 0.0007 apart in z, well within 0.01.
    const ICS_approach a = approach(met_a, p0, p1, q0, q1, 0.01);
    const ICS_approach b = approach(met_b, q0, q1, p0, p1, 0.01);
    ASSERT_TRUE(met_a);
    ASSERT_TRUE(met_b);
    // Compared crosswise, since the first segment of one call is the second of the other.
    EXPECT_NEAR(a.closest_1, b.closest_2, 1e-12);
    EXPECT_NEAR(a.closest_2, b.closest_1, 1e-12);
    EXPECT_EQ(a.count, 2);
    // Every point of each range lies within the tolerance of the other
    // segment's range, checked at the ends.
    const auto at = [](vector s0, vector s1, double f) { return s0 + f * (s1 - s0); };
    const auto distance_to_segment = [](vector x, vector s0, vector s1) {
        const vector d = s1 - s0;
        double f = dot(x - s0, d) / dot(d, d);
        // Keeps the foot on the segment: f = 1.2 becomes 1, the end s1, where the bare line would
        // give too small a distance.
        f = std::clamp(f, 0.0, 1.0);
        return gap(x, s0 + f * d);
    };
    for (const double f : {a.low_1, a.high_1})
        EXPECT_LE(distance_to_segment(at(p0, p1, f), q0, q1), 0.01 + 1e-9) << f;
    for (const double f : {a.low_2, a.high_2})
        EXPECT_LE(distance_to_segment(at(q0, q1, f), p0, p1), 0.01 + 1e-9) << f;
}

}  // namespace
