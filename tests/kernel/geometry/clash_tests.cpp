// Clash tests of widened segments and of a widened segment against point,
// line, planar and solid hulls.
#include "tests/kernel/geometry/eval_fixture.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/cns.h"

#include <vector>

namespace {

// Runs tables of named cases through the segment and hull clash routines and compares each result
// with a stored code or flag. A small builder packs planes and corners into temporary hull nodes,
// which the hull table then refers to by pointer. Offsets that probe the tolerance are multiples
// of the linear resolution read at run time, so those rows follow it if it changes. Failures are
// non-fatal and carry the row's name, so one bad row doesn't hide the rest.
constexpr vector ex{1, 0, 0}, ey{0, 1, 0}, ez{0, 0, 1};

// The planes come flattened as pairs, a point followed by its normal, so their vector count must
// be even. Either list may be empty: point and line hulls pass no planes, and the cube passes no
// corners.
HULL_s* make_hull(int dimension, const std::vector<vector>& planes, const std::vector<vector>& corners)
{
    const int n = static_cast<int>(planes.size() + corners.size());
    // The count passed here must cover both lists, because the loops below write that many
    // vectors: the square needs 10 for its five planes plus 4 corners, 14 in all.
    auto* hull = reinterpret_cast<HULL_s*>(DS_alloc_node(HULL_nt, n, DS_temporary, nullptr));
    hull->dimension = dimension;
    hull->plane_count = static_cast<int>(planes.size() / 2);
    hull->corner_count = static_cast<int>(corners.size());
    // One index runs through both loops, which puts the corners straight after the plane pairs, at
    // twice the plane count. For the square, planes fill 0 to 9 and corners 10 to 13.
    int k = 0;
    for (const vector& v : planes) hull->vecs[k++] = v;
    for (const vector& v : corners) hull->vecs[k++] = v;
    return hull;
}

}  // namespace

// The widths of both segments add up: with 0.1 each, an offset of 0.15 clashes and 0.3 does not,
// since the limit is about 0.2. With zero widths, touching ends still clash, while a gap of 3R
// separates them.
TEST_F(Evaluation, WidenedSegmentsClash)
{
    const double R = RES_linear();
    struct {
        const char* name;
        vector p1, p2;
        double w1;
        vector q1, q2;
        double w2;
        // 0 where the segments clash, 2 where they are clear of each other.
        int expected;
    } cases[] = {
        {"collinear, overlapping", {0, 0, 0}, {1, 0, 0}, 0, {0.5, 0, 0}, {2, 0, 0}, 0, 0},
        {"collinear, opposite ways, overlapping", {0, 0, 0}, {1, 0, 0}, 0, {2, 0, 0}, {0.5, 0, 0}, 0, 0},
        {"collinear, one inside the other", {0, 0, 0}, {4, 0, 0}, 0, {3, 0, 0}, {1, 0, 0}, 0, 0},
        {"collinear, a gap of 3R", {0, 0, 0}, {1, 0, 0}, 0, {1 + 3 * R, 0, 0}, {2, 0, 0}, 0, 2},
        {"collinear, opposite ways, a gap of 3R", {0, 0, 0}, {1, 0, 0}, 0, {2, 0, 0}, {1 + 3 * R, 0, 0}, 0, 2},
        {"collinear, touching ends", {0, 0, 0}, {1, 0, 0}, 0, {1, 0, 0}, {2, 0, 0}, 0, 0},
        {"parallel, within the widths", {0, 0, 0}, {1, 0, 0}, 0.1, {0.5, 0.15, 0}, {2, 0.15, 0}, 0.1, 0},
        {"parallel, beyond the widths", {0, 0, 0}, {1, 0, 0}, 0.1, {0.5, 0.3, 0}, {2, 0.3, 0}, 0.1, 2},
        {"crossing inside both", {-1, 0, 0}, {1, 0, 0}, 0, {0, -1, 0}, {0, 1, 0}, 0, 0},
        {"skew, passing within the widths", {-1, 0, 0}, {1, 0, 0}, 0.1, {0, -1, 0.15}, {0, 1, 0.15}, 0.1, 0},
        {"skew, passing beyond the widths", {-1, 0, 0}, {1, 0, 0}, 0.1, {0, -1, 0.3}, {0, 1, 0.3}, 0.1, 2},
        {"lines crossing outside both", {-1, 0, 0}, {1, 0, 0}, 0.1, {3, 1, 0}, {3, 2, 0}, 0.1, 2},
        {"end cap reaches the other segment", {0, 0, 0}, {1, 0, 0}, 0.1, {1.05, -1, 0}, {1.05, 1, 0}, 0.1, 0},
        {"end cap short of the other segment", {0, 0, 0}, {1, 0, 0}, 0.1, {1.25, -1, 0}, {1.25, 1, 0}, 0.1, 2},
        {"the other's end reaches this one", {1.05, -1, 0}, {1.05, 1, 0}, 0.1, {0, 0, 0}, {1, 0, 0}, 0.1, 0},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(CNS_segments_clash(k.p1, k.p2, k.w1, k.q1, k.q2, k.w2), k.expected) << k.name;
        // Exchanging the segments together with their widths must not change the answer.
        EXPECT_EQ(CNS_segments_clash(k.q1, k.q2, k.w2, k.p1, k.p2, k.w1), k.expected) << k.name << ", swapped";
    }
}

TEST_F(Evaluation, WidenedSegmentAgainstHulls)
{
    const double R = RES_linear();
    HULL_s* point = make_hull(0, {}, {{2, 0, 0}});
    // A line hull is given by its two ends alone; the crossing row meets it at (0.5, 0, 0).
    HULL_s* line = make_hull(1, {}, {{0.5, -1, 0}, {0.5, 1, 0}});
    // The unit square in z = 0: its own plane, then four inward sides.
    HULL_s* square = make_hull(2, {{0, 0, 0}, ez, {0, 0, 0}, ex, {1, 0, 0}, -ex, {0, 0, 0}, ey, {0, 1, 0}, -ey},
                               {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    // Normals point into the solid, so the pair (1, 0, 0), -ex keeps the side x <= 1.
    HULL_s* cube = make_hull(3, {{0, 0, 0}, ex, {1, 0, 0}, -ex, {0, 0, 0}, ey, {0, 1, 0}, -ey, {0, 0, 0}, ez,
                                 {0, 0, 1}, -ez},
                             {});
    struct {
        const char* name;
        vector p1, p2;
        double w;
        const HULL_s* hull;
        // 2 means clear of the hull. A hit gives 0 for the point and line hulls, but 1 where the
        // segment passes through the square or the cube.
        int expected;
    } cases[] = {
        {"point beyond the end", {0, 0, 0}, {1, 0, 0}, 0.1, point, 2},
        {"point within R of the end", {0, 0, 0}, {2 - 0.5 * R, 0, 0}, 0, point, 0},
        {"point beside the middle, within w", {0, 0, 0}, {4, 0.05, 0}, 0.1, point, 0},
        {"point beside the middle, beyond w", {0, 0, 0}, {4, 0.5, 0}, 0.1, point, 2},
        {"line hull crossed", {0, 0, 0}, {1, 0, 0}, 0, line, 0},
        {"line hull missed", {0, 0, 1}, {1, 0, 1}, 0.1, line, 2},
        {"above the square", {0, 0, 1}, {1, 1, 1}, 0.1, square, 2},
        {"below the square", {0, 0, -1}, {1, 1, -1}, 0.1, square, 2},
        {"beside the square", {2, 0, 0}, {3, 1, 0}, 0.1, square, 2},
        {"through the square", {0.5, 0.5, -1}, {0.5, 0.5, 1}, 0, square, 1},
        {"outside one face of the cube", {2, -1, 0}, {2, 3, 5}, 0.5, cube, 2},
        {"through the cube", {-1, 0.5, 0.5}, {2, 0.5, 0.5}, 0, cube, 1},
    };
    for (const auto& k : cases) EXPECT_EQ(CNS_segment_hull_clash(k.p1, k.p2, k.w, k.hull), k.expected) << k.name;
}

// The width counts sideways only: a point 0.1 past an end is rejected even with w = 0.5, though
// half of R past it is accepted. When the ends coincide there is no direction, and the distance to
// the common point is held against w instead.
TEST_F(Evaluation, PointNearSegment)
{
    const double R = RES_linear();
    struct {
        const char* name;
        vector x, a, b;
        double w;
        bool expected;
    } cases[] = {
        {"beside the middle within w", {0.5, 0.1, 0}, {0, 0, 0}, {1, 0, 0}, 0.2, true},
        {"beside the middle beyond w + 2R", {0.5, 0.3, 0}, {0, 0, 0}, {1, 0, 0}, 0.2, false},
        {"just past the end, within R", {1 + 0.5 * R, 0, 0}, {0, 0, 0}, {1, 0, 0}, 0, true},
        {"past the end", {1.1, 0, 0}, {0, 0, 0}, {1, 0, 0}, 0.5, false},
        {"before the start", {-0.1, 0, 0}, {0, 0, 0}, {1, 0, 0}, 0.5, false},
        {"ends coincide, point near them", {0.1, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0.2, true},
        {"ends coincide, point far", {1, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0.2, false},
        {"ends coincide, point on them", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0, true},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(CNS_point_near_segment(k.x, k.a, k.b, k.w), k.expected) << k.name;
        // Both entry points must agree on every row, coincident ends included.
        EXPECT_EQ(CNS_pvec_near_segment(k.x, k.a, k.b, k.w), k.expected) << k.name << ", the same body";
    }
}
