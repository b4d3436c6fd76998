// Normal boxes of composite parametric surfaces from their control points:
// the box holds the normals of the surface and not their opposites,
// weights change nothing, and at a singular point on a collapsed side the
// fan around it is boxed; damaged patch indices and points without
// parameters give null boxes.
#include "tests/kernel/geometry/eval_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <random>
#include <string>
#include <vector>

namespace {

node* as_node(void* p) { return reinterpret_cast<node*>(p); }

bool holds(const box& b, vector n, double tol)
{
    return n.x >= b.x.low - tol && n.x <= b.x.high + tol && n.y >= b.y.low - tol && n.y <= b.y.high + tol &&
           n.z >= b.z.low - tol && n.z <= b.z.high + tol;
}

// One patch of orders a x b from points (x, y, z) listed u fastest, with
// the weight w on every point when the dimension is 4.
BASIC_PATCH_s* patch(int a, int b, const std::vector<vector>& points, int dimension = 3, double w = 1.0)
{
    std::vector<double> values;
    for (const vector& p : points) {
        if (dimension == 4) values.insert(values.end(), {w * p.x, w * p.y, w * p.z, w});
        else values.insert(values.end(), {p.x, p.y, p.z});
    }
    return GDS_create_basic_patch(dimension, a, b, values.data(), DS_temporary);
}

// A composite of cols x rows patches, each of orders a x b.
CPS_s* composite(int cols, int rows, int a, int b, std::vector<BASIC_PATCH_s*> patches, int dimension = 3)
{
    std::vector<node*> roots;
    for (BASIC_PATCH_s* p : patches) roots.push_back(as_node(p));
    BEZIER_SURF_s* bezier = GDS_create_bezier_surf(static_cast<short>(dimension), cols, rows, static_cast<short>(a),
                                                   static_cast<short>(b), roots.data(), patches.data(), 'n',
                                                   DS_temporary);
    return GDS_create_cps(bezier, nullptr, '+', DS_temporary);
}

node* single(BASIC_PATCH_s* p, int a, int b, int dimension = 3, short col = 0)
{
    return as_node(GDS_create_parasurf(composite(1, 1, a, b, {p}, dimension), col, 0, '+', DS_temporary));
}

box normal_box(node* surface)
{
    box out = null_box;
    QSU_normal_box(&out, RES_size_box(), surface);
    return out;
}

// A bilinear sheet in the plane z = 0, u along x and v along y.
const std::vector<vector> flat{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};

}  // namespace

TEST_F(Evaluation, FlatPatchBoxHoldsItsNormalAndNotTheOpposite)
{
    const box plain = normal_box(single(patch(2, 2, flat), 2, 2));
    ASSERT_NE(plain.x.low, NULL_DOUBLE);
    EXPECT_TRUE(holds(plain, {0, 0, 1}, 1e-12));
    EXPECT_FALSE(holds(plain, {0, 0, -1}, 0.5));
    for (double w : {1.0, 2.5}) {
        const box weighted = normal_box(single(patch(2, 2, flat, 4, w), 2, 2, 4));
        ASSERT_NE(weighted.x.low, NULL_DOUBLE) << "weight " << w;
        for (int k = 0; k < 6; ++k)
            EXPECT_NEAR((&weighted.x.low)[k], (&plain.x.low)[k], 1e-12) << "weight " << w << " bound " << k;
    }
}

TEST_F(Evaluation, RandomBicubicPatchNormalsLieInItsBox)
{
    std::mt19937 random(146);
    std::uniform_real_distribution<double> wobble(-0.4, 0.4);
    std::vector<vector> points;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) points.push_back({i + wobble(random), j + wobble(random), wobble(random) * 3});
    node* surface = single(patch(4, 4, points), 4, 4);
    const box b = normal_box(surface);
    ASSERT_NE(b.x.low, NULL_DOUBLE);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int outside = 0;
    for (int k = 0; k < 1000; ++k) {
        svec s{};
        ASSERT_EQ(QSU_svec_at_parms(&s, nullptr, 0, 0, unit(random), unit(random), surface, false, false), 0);
        vector n{};
        ASSERT_EQ(QSU_normal(&n, &s, false), 0);
        if (!holds(b, n, 1e-9)) ++outside;
    }
    EXPECT_EQ(outside, 0);
}

TEST_F(Evaluation, PartlyCollapsedCompositeSideIsCountedAndWarned)
{
    // 2 x 2 bilinear patches over [0, 2] x [0, 2]; patch (0, 0) has its
    // u-low side collapsed to the point (0, 0.5, 0).
    std::vector<BASIC_PATCH_s*> patches;
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 2; ++col) {
            std::vector<vector> p;
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i) p.push_back({double(col + i), double(row + j), 0.1 * (col + i) * (row + j)});
            if (col == 0 && row == 0) p[0] = p[2] = {0, 0.5, 0};
            patches.push_back(patch(2, 2, p));
        }
    CPS_s* cps = composite(2, 2, 2, 2, patches);
    const QSU_cps_collapsed_sides_t sides = QSU_cps_collapsed_sides(cps);
    EXPECT_FALSE(sides.u_low) << "collapsed in one patch of two";
    EXPECT_EQ(sides.count[0], 1);
    EXPECT_EQ(sides.count[1] + sides.count[2] + sides.count[3], 0);
    report_capture capture;
    svec point{as_node(cps), {0, 0.5, 0}, 0.0, 0.5};
    box b{};
    QSU__cps_normal_at_sing(&b, cps, &point);
    bool warned = false;
    for (const captured_report& r : capture.all()) warned = warned || r.format == "CPS is partially degenerate u_low";
    EXPECT_TRUE(warned);
}

TEST_F(Evaluation, NormalsAtTheApexOfACollapsedPatch)
{
    // A patch quadratic in u and linear in v whose u-low side meets at the
    // apex (0, 0, 1): the fan there is one triangle, whose normal is the
    // surface's limiting normal at the apex.
    std::vector<vector> p;
    const double angles[2] = {-0.8, 0.8};
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i) {
            const double r = 0.5 * i;
            p.push_back({r * std::cos(angles[j]), r * std::sin(angles[j]), 1 - 0.3 * i * i});
        }
    node* surface = single(patch(3, 2, p), 3, 2);
    svec apex{surface, {0, 0, 1}, 0.0, 0.5};
    box b = null_box;
    QSU__parasurf_normal_at_sing(&b, reinterpret_cast<PARASURF_s*>(surface), &apex);
    ASSERT_NE(b.x.low, NULL_DOUBLE);
    svec near{};
    ASSERT_EQ(QSU_svec_at_parms(&near, nullptr, 0, 0, 1e-4, 0.5, surface, false, false), 0);
    vector n{};
    ASSERT_EQ(QSU_normal(&n, &near, false), 0);
    EXPECT_TRUE(holds(b, n, 1e-3)) << "the limiting normal at the apex";

    struct null_case {
        const char* name;
        node* surface;
        svec point;
    };
    node* outside = single(patch(3, 2, p), 3, 2, 3, 4);
    const null_case cases[] = {
        {"a point off the surface has no parameters", surface, {surface, {5, 5, 5}, NULL_DOUBLE, NULL_DOUBLE}},
        {"a patch index outside the patch array", outside, {outside, {0, 0, 1}, 0.0, 0.5}},
    };
    for (null_case c : cases) {
        box got{};
        QSU__parasurf_normal_at_sing(&got, reinterpret_cast<PARASURF_s*>(c.surface), &c.point);
        EXPECT_EQ(got.x.low, NULL_DOUBLE) << c.name;
    }
    report_capture capture;
    box whole{};
    QSU__parasurf_normal_box(&whole, outside);
    EXPECT_EQ(whole.x.low, NULL_DOUBLE);
    ASSERT_EQ(capture.all().size(), 1u);
    EXPECT_EQ(capture.all()[0].error_class, ERR_mild_internal) << "the bad index is reported";
}
