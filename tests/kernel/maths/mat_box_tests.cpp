// Boxes and parameter boxes.
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Checks the box and parameter-box routines against worked results, mostly from tables of named
// cases run by one loop per test. Boxes are built as literals or as cubes with the same interval
// on each axis, and results go through a comparison helper or, where a null box is due, a test of
// its six bounds. Outputs are often filled beforehand with values no answer uses, so a bound left
// alone shows up. Some tests reuse a box or interval changed by an earlier call, so the order of
// statements within them matters.
box cube(double low, double high) { return {{low, high}, {low, high}, {low, high}}; }

// A box counts as null here when its six bounds equal NULL_DOUBLE exactly. One ordinary bound is
// enough to fail, so a half-nulled result does not pass.
bool all_null(const box& b)
{
    return b.x.low == NULL_DOUBLE && b.x.high == NULL_DOUBLE && b.y.low == NULL_DOUBLE &&
           b.y.high == NULL_DOUBLE && b.z.low == NULL_DOUBLE && b.z.high == NULL_DOUBLE;
}

// Compares bound by bound, allowing 4 units in the last place. The expectations are not fatal, so
// one call reports each wrong bound under the same name.
void expect_box(const box& got, const box& expected, const char* name)
{
    EXPECT_DOUBLE_EQ(got.x.low, expected.x.low) << name;
    EXPECT_DOUBLE_EQ(got.x.high, expected.x.high) << name;
    EXPECT_DOUBLE_EQ(got.y.low, expected.y.low) << name;
    EXPECT_DOUBLE_EQ(got.y.high, expected.y.high) << name;
    EXPECT_DOUBLE_EQ(got.z.low, expected.z.low) << name;
    EXPECT_DOUBLE_EQ(got.z.high, expected.z.high) << name;
}

TEST(Boxes, GrowingByPoints)
{
    box b = null_box;
    EXPECT_TRUE(MAT_box_add_point(b, {1, 2, 3}));
    expect_box(b, {{1, 1}, {2, 2}, {3, 3}}, "a null box becomes the point");
    // Each axis moves on its own: x 0 lowers the low bound from 1 to 0, y 5 raises the high bound
    // from 2 to 5, and z 3 is already inside.
    MAT_box_add_point(b, {0, 5, 3});
    expect_box(b, {{0, 1}, {2, 5}, {3, 3}}, "then grows");

    const vector points[] = {{1, 1, 1}, {-1, 4, 0}, {2, 0, 2}};
    box c = null_box;
    EXPECT_TRUE(MAT_box_add_points(c, points, 3));
    // The x values 1, -1, 2 give {-1, 2}, the y values 1, 4, 0 give {0, 4} and the z values 1, 0,
    // 2 give {0, 2}.
    expect_box(c, {{-1, 2}, {0, 4}, {0, 2}}, "several points");

    box empty = null_box;
    EXPECT_TRUE(MAT_box_add_points(empty, points, 0));
    EXPECT_TRUE(all_null(empty)) << "no points leave a null box null";
}

TEST(Boxes, UnitingBoxes)
{
    box a = cube(0, 1);
    MAT_box_unite(a, {{-1, 0.5}, {0.5, 3}, {0.2, 0.3}});
    expect_box(a, {{-1, 1}, {0, 3}, {0, 1}}, "union");
    box n = null_box;
    MAT_box_unite(n, cube(0, 1));
    expect_box(n, cube(0, 1), "a null box takes the other");
    // Here a still holds the first union, so the same expected box must come back.
    MAT_box_unite(a, null_box);
    expect_box(a, {{-1, 1}, {0, 3}, {0, 1}}, "a null other changes nothing");

    const box boxes[] = {null_box, cube(0, 1), null_box, cube(2, 3)};
    box all;
    // The output starts uninitialised, so the routine has to set each bound itself rather than
    // grow what it finds.
    MAT_box_of_boxes(all, boxes, 4);
    expect_box(all, cube(0, 3), "union of the non-null boxes");
    // The output now holds cube(0, 3) from the call before. A count of 1 reaches just the leading
    // null box, so the old bounds must be replaced by null ones.
    MAT_box_of_boxes(all, boxes, 1);
    EXPECT_TRUE(all_null(all)) << "only null boxes";
    MAT_box_of_boxes(all, boxes, 0);
    EXPECT_TRUE(all_null(all)) << "no boxes";
}

TEST(Boxes, Intersecting)
{
    // In the crossed case the larger low is 1 + 5e-9 and the smaller high is 1. The gap is small
    // enough to be closed, and both x bounds become the midpoint 1 + 2.5e-9. A gap of 2e-8 is too
    // wide and empties the box, even if the other two axes overlap.
    const struct {
        const char* name;
        box a, b;
        bool expected;
        box result;  // unused when the result is null
        bool null_result;
    } cases[] = {
        {"overlap", cube(0, 2), cube(1, 3), true, cube(1, 2), false},
        {"crossed by 5e-9 snaps to the middle", cube(0, 1), {{1 + 5e-9, 2}, {0, 1}, {0, 1}}, true,
         {{1 + 2.5e-9, 1 + 2.5e-9}, {0, 1}, {0, 1}}, false},
        {"apart by 2e-8 is empty", cube(0, 1), {{1 + 2e-8, 2}, {0, 1}, {0, 1}}, false, null_box, true},
        {"apart on the last axis only", cube(0, 1), {{0, 1}, {0, 1}, {2, 3}}, false, null_box, true},
        {"null b gives a", cube(0, 1), null_box, true, cube(0, 1), false},
        {"null a gives b", null_box, cube(4, 5), true, cube(4, 5), false},
        {"both null", null_box, null_box, false, null_box, true},
        // Null by their x high alone: the answer is still made null whole.
        {"both null by x high", {{0, NULL_DOUBLE}, {0, 1}, {0, 1}}, {{2, NULL_DOUBLE}, {2, 3}, {2, 3}}, false,
         null_box, true},
    };
    for (const auto& c : cases) {
        // No expected result contains 7 or 8, so an output left unwritten fails on either branch
        // below.
        box out = cube(7, 8);
        EXPECT_EQ(MAT_box_intersect(out, c.a, c.b), c.expected) << c.name;
        if (c.null_result) {
            EXPECT_TRUE(all_null(out)) << c.name;
        } else {
            expect_box(out, c.result, c.name);
        }
    }
    // With the output aliasing the first input, a bound stored too early would spoil a later read
    // of that input.
    box a = cube(0, 2);
    EXPECT_TRUE(MAT_box_intersect(a, a, cube(1, 3))) << "out may be an input";
    expect_box(a, cube(1, 2), "in place");
}

TEST(Boxes, Clashing)
{
    // The rows place the tolerance between 0.5e-8, still a clash, and 2e-8, no clash. One null box
    // clashes with an ordinary box in either argument position, but two null boxes do not clash.
    const struct {
        const char* name;
        box a, b;
        bool expected;
    } cases[] = {
        {"0.5e-8 apart", cube(0, 1), {{1 + 0.5e-8, 2}, {0, 1}, {0, 1}}, true},
        {"2e-8 apart", cube(0, 1), {{0, 1}, {-1, -2e-8}, {0, 1}}, false},
        {"overlapping", cube(0, 1), cube(0.5, 2), true},
        {"a null box and a box", null_box, cube(0, 1), true},
        {"a box and a null box", cube(0, 1), null_box, true},
        {"two null boxes", null_box, null_box, false},
    };
    for (const auto& c : cases) EXPECT_EQ(MAT_boxes_clash(c.a, c.b), c.expected) << c.name;
}

TEST(Boxes, Enlarging)
{
    // The centre 0.5 stays and the half-width 0.5 doubles to 1, giving -0.5 to 1.5.
    box b = cube(0, 1);
    EXPECT_TRUE(MAT_box_enlarge(b, 2.0));
    expect_box(b, cube(-0.5, 1.5), "doubled");

    // Doubling 800 asks for a width of 1600, which the cap cuts back. The centre must not shift
    // when that happens, so width and midpoint are checked separately.
    box wide{{0, 800}, {0, 1}, {0, 1}};
    MAT_box_enlarge(wide, 2.0);
    EXPECT_DOUBLE_EQ(wide.x.high - wide.x.low, RES_size()) << "capped at the modelling size";
    EXPECT_DOUBLE_EQ((wide.x.high + wide.x.low) * 0.5, 400.0) << "about its centre";

    box turned = cube(0, 1);
    MAT_box_enlarge(turned, -1.0);
    EXPECT_GT(turned.x.low, turned.x.high) << "a negative factor turns the axis over";
}

TEST(Boxes, DistancesToPoints)
{
    // The distance is the root of the summed squares of the excess on each axis. The edge row
    // gives sqrt(9 + 16) = 5, and the corner row has excesses 1, 2 and 2, giving sqrt(9) = 3.
    const box unit = cube(0, 1);
    const struct {
        const char* name;
        vector p;
        box b;
        double expected;
    } cases[] = {
        {"inside", {0.5, 0.5, 0.5}, unit, 0.0},
        {"beyond one face", {2, 0.5, 0.5}, unit, 1.0},
        {"beyond an edge", {3, 4, 0.5}, {{0, 0}, {0, 0}, {0, 1}}, 5.0},
        {"beyond a corner", {-1, -2, 3}, unit, 3.0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(MAT_point_box_distance(c.p, c.b), c.expected) << c.name;
    EXPECT_EQ(MAT_point_box_distance({2, 0.5, 0.5}, unit), 1.0) << "one excess is exact";

    EXPECT_TRUE(MAT_point_near_box(unit, NULL_DOUBLE, {1e9, 0, 0})) << "a null tolerance accepts every point";
    // The point lies right at the tolerance. In doubles 1.1 - 1 comes out slightly above 0.1, so a
    // bare comparison of that difference with the tolerance would reject it.
    EXPECT_TRUE(MAT_point_near_box(unit, 0.1, {1.1, 0.5, 0.5}));
    EXPECT_FALSE(MAT_point_near_box(unit, 0.1, {1.2, 0.5, 0.5}));
    // An excess of 0.08 on two axes is a distance of about 0.113, past 0.1. With 0.07 it is about
    // 0.099, so the last check accepts.
    EXPECT_FALSE(MAT_point_near_box(unit, 0.1, {1.08, 1.08, 0.5})) << "near on each axis, not in all";
    EXPECT_TRUE(MAT_point_near_box(unit, 0.1, {1.07, 1.07, 0.5}));
}

TEST(Boxes, ImagesAndCorners)
{
    // The matrix is read by rows. Row 0 gives x - y, lowest at 0 - 2 = -2 and highest at 1 - 1 =
    // 0. A negative entry takes the opposite bound, so row 2 turns {-1, 3} into {-3, 1}.
    const double m[9] = {1, -1, 0, 0, 2, 0, 0, 0, -1};
    box out;
    MAT_matrix_times_box(out, m, {{0, 1}, {1, 2}, {-1, 3}});
    expect_box(out, {{-2, 0}, {2, 4}, {-3, 1}}, "matrix image");

    box unit_vectors;
    MAT_normalise_box(unit_vectors, {{1, 2}, {0, 0}, {0, 0}});
    expect_box(unit_vectors, {{1, 1}, {0, 0}, {0, 0}}, "a segment of the x axis");
    // For x = 1 and y from -1 to 1, the normalised x is 1 / sqrt(1 + y * y). It reaches 1 at y =
    // 0, inside the box, so normalising the corners alone would give a high of sqrt(0.5).
    MAT_normalise_box(unit_vectors, {{1, 1}, {-1, 1}, {0, 0}});
    EXPECT_DOUBLE_EQ(unit_vectors.x.low, std::sqrt(0.5));
    EXPECT_DOUBLE_EQ(unit_vectors.x.high, 1.0);
    EXPECT_DOUBLE_EQ(unit_vectors.y.low, -std::sqrt(0.5));
    EXPECT_DOUBLE_EQ(unit_vectors.y.high, std::sqrt(0.5));

    vector corners[8];
    MAT_box_corners(corners, {{0, 1}, {2, 3}, {4, 5}});
    // The order is the low corner, then one axis high (x, y, z), then two high (xy, xz, yz), then
    // the high corner. It is not the order of counting in binary.
    const vector expected[8] = {{0, 2, 4}, {1, 2, 4}, {0, 3, 4}, {0, 2, 5},
                                {1, 3, 4}, {1, 2, 5}, {0, 3, 5}, {1, 3, 5}};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(corners[k], expected[k]) << "corner " << k;
}

TEST(ParameterBoxes, UnitingAndAddingParameters)
{
    // Bounds are null one at a time here: u lacks just its low and the source v just its low, so
    // each bound has to be tested by itself.
    interval u{NULL_DOUBLE, 0.3};
    interval v{0.0, 1.0};
    MAT_uvbox_unite(u, v, {0.2, 0.4}, {NULL_DOUBLE, 2.0});
    EXPECT_EQ(u.low, 0.2) << "a null bound takes the source's";
    EXPECT_EQ(u.high, 0.4) << "the larger high";
    EXPECT_EQ(v.low, 0.0) << "a null source bound changes nothing";
    EXPECT_EQ(v.high, 2.0);

    interval pu = null_interval;
    interval pv{0.5, 0.5};
    MAT_uvbox_add_parms(pu, pv, 0.25, 0.75);
    EXPECT_EQ(pu.low, 0.25);
    EXPECT_EQ(pu.high, 0.25);
    EXPECT_EQ(pv.low, 0.5);
    EXPECT_EQ(pv.high, 0.75);
    // The two parameters are handled independently: the null u is skipped while v still lowers its
    // low bound from 0.5 to 0.1.
    MAT_uvbox_add_parms(pu, pv, NULL_DOUBLE, 0.1);
    EXPECT_EQ(pu.low, 0.25) << "a null parameter never changes a non-null bound";
    EXPECT_EQ(pu.high, 0.25);
    EXPECT_EQ(pv.low, 0.1);
}

TEST(ParameterBoxes, Intersecting)
{
    interval u{7, 7};
    interval v{7, 7};
    EXPECT_TRUE(MAT_uvbox_intersect(u, v, {0, 1}, {0, 1}, {0.5, 2}, {1 + 5e-9, 2}));
    EXPECT_EQ(u.low, 0.5);
    EXPECT_EQ(u.high, 1.0);
    EXPECT_DOUBLE_EQ(v.low, 1 + 2.5e-9) << "snapped";
    EXPECT_DOUBLE_EQ(v.high, 1 + 2.5e-9);

    // The u ranges do overlap in 0.5 to 1. The gap between v highs and lows, 1 against 2, must
    // null the u output as well.
    EXPECT_FALSE(MAT_uvbox_intersect(u, v, {0, 1}, {0, 1}, {0.5, 2}, {2, 3}));
    EXPECT_EQ(u.low, NULL_DOUBLE) << "an empty intersection nulls both";
    EXPECT_EQ(v.high, NULL_DOUBLE);

    u = v = {7, 7};
    EXPECT_FALSE(MAT_uvbox_intersect(u, v, null_interval, null_interval, null_interval, null_interval));
    EXPECT_EQ(u.low, 7.0) << "two null boxes leave the outputs";
    // Unlike MAT_box_intersect, a true answer with one null box does not put the other box into
    // the outputs, which keep their 7s. A caller has to handle that case itself.
    EXPECT_TRUE(MAT_uvbox_intersect(u, v, {0, 1}, {0, 1}, null_interval, null_interval));
    EXPECT_EQ(v.high, 7.0) << "one null box leaves the outputs";
}

}  // namespace
