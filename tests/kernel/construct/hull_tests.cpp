// Convex hull tests: points in hulls of every dimension, boxes against
// hulls, two hulls clashing, touching at a corner or along a face, and
// hulls whose counts do not fit their vectors.
#include "kernel/construct/cns.h"
#include "tests/kernel/geometry/eval_fixture.h"

#include <cmath>
#include <functional>
#include <vector>

namespace {

using Hulls = Evaluation;

constexpr vector ex{1, 0, 0}, ey{0, 1, 0}, ez{0, 0, 1};

HULL_s* make_hull(int dimension, const std::vector<vector>& planes, const std::vector<vector>& corners,
                  int stored_extra = 0)
{
    const int n = static_cast<int>(planes.size() + corners.size());
    auto* hull = reinterpret_cast<HULL_s*>(DS_alloc_node(HULL_nt, n, DS_temporary, nullptr));
    hull->dimension = static_cast<short>(dimension);
    hull->plane_count = static_cast<short>(planes.size() / 2);
    hull->corner_count = static_cast<short>(corners.size() + stored_extra);
    int k = 0;
    for (const vector& v : planes) hull->vecs[k++] = v;
    for (const vector& v : corners) hull->vecs[k++] = v;
    return hull;
}

HULL_s* point_hull(vector p) { return make_hull(0, {}, {p}); }
HULL_s* segment_hull(vector a, vector b) { return make_hull(1, {}, {a, b}); }

// The oriented box at `origin` with sides `a`, `b`, `c` along the unit e1,
// e2 and e3 = e1 x e2, laid out as the Bezier hulls are: planes (K0, e1),
// (K0, e2), (K0, e3), (K7, -e1), (K7, -e2), (K7, -e3); corner k at the high
// end along e1, e2, e3 where bit 0, 1, 2 of k is set.
HULL_s* box_hull(vector origin, vector e1, vector e2, double a, double b, double c)
{
    const vector e3 = cross(e1, e2);
    std::vector<vector> corners;
    for (int k = 0; k < 8; ++k)
        corners.push_back(origin + ((k & 1) ? a : 0.0) * e1 + ((k & 2) ? b : 0.0) * e2 + ((k & 4) ? c : 0.0) * e3);
    const vector k0 = corners[0], k7 = corners[7];
    return make_hull(3, {k0, e1, k0, e2, k0, e3, k7, -1.0 * e1, k7, -1.0 * e2, k7, -1.0 * e3}, corners);
}

HULL_s* cube(vector origin, double side) { return box_hull(origin, ex, ey, side, side, side); }

// The triangle p0 p1 p2 (anticlockwise about `normal`): its own plane,
// then one plane per side with the normal pointing inside.
HULL_s* triangle(vector p0, vector p1, vector p2, vector normal)
{
    const auto inward = [&](vector from, vector to) {
        const vector along = to - from;
        return (1.0 / std::sqrt(dot(along, along))) * cross(normal, along);
    };
    return make_hull(2, {p0, normal, p0, inward(p0, p1), p1, inward(p1, p2), p2, inward(p2, p0)}, {p0, p1, p2});
}

box make_box(double xl, double xh, double yl, double yh, double zl, double zh)
{
    return box{{xl, xh}, {yl, yh}, {zl, zh}};
}

}  // namespace

// Every test of the module in one table: each case computes one answer
// (a code, or 1/0 for true/false) and names what it shows.
TEST_F(Hulls, HullTestsAnswerAsTheirCasesSay)
{
    const double r = RES_linear();
    const double s = std::sqrt(0.5);
    HULL_s* unit_cube = cube({0, 0, 0}, 1);
    HULL_s* square_side = make_hull(2, {{0, 0, 0}, ez, {0, 0, 0}, ex, {1, 0, 0}, -1.0 * ex, {0, 0, 0}, ey,
                                        {0, 1, 0}, -1.0 * ey},
                                    {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    HULL_s* flat_triangle = triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, ez);
    HULL_s* segment = segment_hull({0, 0, 0}, {1, 0, 0});
    HULL_s* degenerate_segment = segment_hull({0, 0, 0}, {0, 0, 0});
    // A cube turned 45 degrees about z, beside the unit cube: the slabs of
    // the unit cube separate it, its own slabs do not separate the unit cube.
    HULL_s* turned = box_hull(vector{2.2, 0.5, 0.0} + vector{0, -s, 0}, {s, s, 0}, {-s, s, 0}, 1, 1, 1);

    struct {
        const char* name;
        std::function<int()> answer;
        int expected;
    } cases[] = {
        // A point in a hull, within r.
        {"point hull: the point itself", [&] { return CNS_pvec_in_hull({0.5 * r, 0, 0}, point_hull({0, 0, 0})); }, 1},
        {"point hull: 2r away", [&] { return CNS_pvec_in_hull({2 * r, 0, 0}, point_hull({0, 0, 0})); }, 0},
        {"segment: beside the middle within r", [&] { return CNS_pvec_in_hull({0.5, 0.5 * r, 0}, segment); }, 1},
        {"segment: beside the middle 2r off", [&] { return CNS_pvec_in_hull({0.5, 2 * r, 0}, segment); }, 0},
        {"segment: within r beyond an end", [&] { return CNS_pvec_in_hull({1 + 0.5 * r, 0, 0}, segment); }, 1},
        {"segment: 2r beyond an end", [&] { return CNS_pvec_in_hull({1 + 2 * r, 0, 0}, segment); }, 0},
        {"segment of one point: on it", [&] { return CNS_pvec_in_hull({0, 0.5 * r, 0}, degenerate_segment); }, 1},
        {"square: in it", [&] { return CNS_pvec_in_hull({0.5, 0.5, 0.5 * r}, square_side); }, 1},
        {"square: 2r off its plane", [&] { return CNS_pvec_in_hull({0.5, 0.5, 2 * r}, square_side); }, 0},
        {"square: in its plane, outside a side", [&] { return CNS_pvec_in_hull({1.1, 0.5, 0}, square_side); }, 0},
        {"solid: exactly r outside a face", [&] { return CNS_pvec_in_hull({1 + r, 0.5, 0.5}, unit_cube); }, 1},
        {"solid: 2r outside a face", [&] { return CNS_pvec_in_hull({1 + 2 * r, 0.5, 0.5}, unit_cube); }, 0},
        {"solid: inside", [&] { return CNS_pvec_in_hull({0.5, 0.5, 0.5}, unit_cube); }, 1},

        // A point near a segment.
        {"near segment: beside it", [&] { return CNS_pvec_near_segment({0.5, 0.1, 0}, {0, 0, 0}, {1, 0, 0}, 0.2); }, 1},
        {"near segment: beside the line beyond b by more than r",
         [&] { return CNS_pvec_near_segment({1 + 2 * r, 0.1, 0}, {0, 0, 0}, {1, 0, 0}, 0.2); }, 0},
        {"near segment: within r before a",
         [&] { return CNS_pvec_near_segment({-0.5 * r, 0.1, 0}, {0, 0, 0}, {1, 0, 0}, 0.2); }, 1},
        {"near segment of one point: within radius + 2r",
         [&] { return CNS_pvec_near_segment({0.2 + r, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0.2); }, 1},
        {"near segment of one point: beyond radius + 2r",
         [&] { return CNS_pvec_near_segment({0.2 + 3 * r, 0, 0}, {0, 0, 0}, {0, 0, 0}, 0.2); }, 0},
        // A half-width of -2r + 1e-19 leaves 1e-19 of reach: a point 5e-19 off
        // the line is on it, since such a coordinate difference counts as 0.
        {"near segment: off the line by less than 1e-18 counts as on it",
         [&] { return CNS_pvec_near_segment({0.5, 5e-19, 0}, {0, 0, 0}, {1, 0, 0}, -2 * r + 1e-19); }, 1},

        // A box against a hull.
        {"box: every corner of the hull below it in x",
         [&] { return CNS_box_hull_clash(make_box(1 + 2 * r, 2, 0, 1, 0, 1), unit_cube); }, 2},
        {"box: touching a face within r",
         [&] { return CNS_box_hull_clash(make_box(1 + 0.5 * r, 2, 0, 1, 0, 1), unit_cube); }, 1},
        {"box: overlapping the solid", [&] { return CNS_box_hull_clash(make_box(0.5, 2, 0.5, 2, 0.5, 2), unit_cube); },
         1},
        {"box: beyond a slanted face of the turned cube",
         [&] { return CNS_box_hull_clash(make_box(1.5, 1.6, 1.0, 1.2, 0, 1), turned); }, 2},
        {"box: above the square's plane",
         [&] { return CNS_box_hull_clash(make_box(0, 1, 0, 1, 3 * r, 1), square_side); }, 2},
        {"box: crossing the square's plane",
         [&] { return CNS_box_hull_clash(make_box(0.2, 0.4, 0.2, 0.4, -1, 1), square_side); }, 1},
        {"box: beside the triangle's long side",
         [&] { return CNS_box_hull_clash(make_box(0.6, 1, 0.6, 1, -1, 1), flat_triangle); }, 2},
        {"box: missed by the segment's line",
         [&] { return CNS_box_hull_clash(make_box(0.2, 0.4, 0.5, 0.6, -1, 1), segment_hull({0, 0, 0}, {1, 1, 0})); },
         2},
        {"box: crossed by the segment",
         [&] { return CNS_box_hull_clash(make_box(0.2, 0.6, 0.2, 0.6, -1, 1), segment_hull({0, 0, 0}, {1, 1, 0})); },
         1},

        // Two hulls.
        {"hulls: a point inside a solid", [&] { return CNS_hulls_clash(point_hull({0.5, 0.5, 0.5}), unit_cube); }, 0},
        {"hulls: a solid and a point outside", [&] { return CNS_hulls_clash(unit_cube, point_hull({2, 0.5, 0.5})); },
         2},
        {"hulls: a segment through a solid",
         [&] { return CNS_hulls_clash(segment_hull({-1, 0.5, 0.5}, {2, 0.5, 0.5}), unit_cube); }, 1},
        {"hulls: a segment beside a solid",
         [&] { return CNS_hulls_clash(unit_cube, segment_hull({2, 0, 0}, {2, 1, 5})); }, 2},
        {"hulls: solids 3r apart along a face normal",
         [&] { return CNS_hulls_clash(unit_cube, cube({1 + 3 * r, 0, 0}, 1)); }, 2},
        {"hulls: solids sharing a face", [&] { return CNS_hulls_clash(unit_cube, cube({1, 0, 0}, 1)); }, 0},
        {"hulls: solids sharing a face within r",
         [&] { return CNS_hulls_clash(unit_cube, cube({1 + 0.5 * r, 0, 0}, 1)); }, 0},
        {"hulls: solids overlapping at a corner", [&] { return CNS_hulls_clash(unit_cube, cube({0.9, 0.9, 0.9}, 1)); },
         0},
        {"hulls: solids far apart", [&] { return CNS_hulls_clash(unit_cube, cube({5, 5, 5}, 1)); }, 2},
        {"hulls: centres closer than half the shortest edges",
         [&] { return CNS_hulls_clash(unit_cube, box_hull({0.1, -1, 0.1}, ex, ey, 0.8, 3, 0.8)); }, 0},
        {"hulls: turned solid apart only by the other's slabs",
         [&] { return CNS_hulls_clash(unit_cube, turned); }, 2},
        {"hulls: the same, the other way round", [&] { return CNS_hulls_clash(turned, unit_cube); }, 2},
        {"hulls: flat triangles touching at one corner",
         [&] {
             return CNS_hulls_clash(flat_triangle, triangle({0.5, 0, 0}, {0, -1, 0}, {1, -1, 0}, ez));
         },
         3},
        {"hulls: flat triangles overlapping",
         [&] {
             return CNS_hulls_clash(flat_triangle, triangle({0.2, 0.2, 0}, {2, 0.2, 0}, {0.2, 2, 0}, ez));
         },
         1},
        {"hulls: a triangle lying on the top face of a solid",
         [&] {
             return CNS_hulls_clash(triangle({0.2, 0.2, 1}, {0.8, 0.2, 1}, {0.2, 0.8, 1}, ez), unit_cube);
         },
         4},
        {"hulls: a triangle 2r above a solid",
         [&] {
             return CNS_hulls_clash(triangle({0.2, 0.2, 1 + 2 * r}, {0.8, 0.2, 1 + 2 * r}, {0.2, 0.8, 1 + 2 * r}, ez),
                                    unit_cube);
         },
         2},
        {"hulls: a solid beside a triangle",
         [&] { return CNS_hulls_clash(cube({3, 0, 0}, 1), flat_triangle); }, 2},

        // The steps on their own.
        {"slabs: a corner inside the box",
         [&] { return CNS_box_corners_against_slabs(cube({0.5, 0.5, 0.5}, 1), {0, 0, 0}, ex, ey, 1, 1, 1, r); }, 0},
        {"slabs: all corners beyond one face",
         [&] { return CNS_box_corners_against_slabs(cube({0, 0, 1 + 2 * r}, 1), {0, 0, 0}, ex, ey, 1, 1, 1, r); }, 2},
        {"corners meet plane: a solid across the triangle's plane",
         [&] { return CNS_corners_meet_plane(flat_triangle, cube({0, 0, -0.5}, 1), r); }, 1},
        {"corners meet plane: a solid 2r below it",
         [&] { return CNS_corners_meet_plane(flat_triangle, cube({0, 0, -1 - 2 * r}, 1), r); }, 0},
        {"face against corners: all corners outside the face",
         [&] { return CNS_hull_face_against_corners(nullptr, unit_cube, cube({2, 0, 0}, 1), 3, r); }, 0},
        {"faces against corners: undecided on every face",
         [&] { return CNS_hull_faces_against_corners(nullptr, unit_cube, cube({0.5, 0.5, 0.5}, 1), r); }, 4},
    };
    for (const auto& c : cases) EXPECT_EQ(c.answer(), c.expected) << c.name;
}

TEST_F(Hulls, OneTouchingCornerIsHandedBack)
{
    HULL_s* flat = triangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, ez);
    HULL_s* below = triangle({0.5, 0, 0}, {0, -1, 0}, {1, -1, 0}, ez);
    vector contact{-9, -9, -9};
    EXPECT_EQ(CNS_hull_face_against_corners(&contact, flat, below, 1, RES_linear()), 1);
    EXPECT_LT(gap(contact, {0.5, 0, 0}), 1e-12);
}

// A hull whose corner count runs past its stored vectors, or of an unknown
// dimension, is read nowhere and excludes nothing.
TEST_F(Hulls, HullsThatDoNotFitTheirVectorsExcludeNothing)
{
    HULL_s* far_box = cube({10, 10, 10}, 1);
    struct {
        const char* name;
        HULL_s* hull;
    } cases[] = {
        {"corner count past the vectors", make_hull(3, {}, {{10, 10, 10}}, 1000)},
        {"unknown dimension", make_hull(7, {}, {{10, 10, 10}})},
        {"solid without planes", make_hull(3, {}, {{10, 10, 10}})},
        {"segment of one corner", make_hull(1, {}, {{10, 10, 10}})},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(CNS_pvec_in_hull({0, 0, 0}, c.hull)) << c.name;
        EXPECT_EQ(CNS_box_hull_clash(make_box(0, 1, 0, 1, 0, 1), c.hull), 1) << c.name;
        EXPECT_EQ(CNS_hulls_clash(c.hull, far_box), 1) << c.name;
        EXPECT_EQ(CNS_hulls_clash(far_box, c.hull), 1) << c.name;
    }
    EXPECT_TRUE(CNS_pvec_in_hull({0, 0, 0}, nullptr));
}
