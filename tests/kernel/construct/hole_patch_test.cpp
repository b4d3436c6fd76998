// Four-sided hole patches: a flat square, a quarter of a cylinder, and the
// vertex limit with and without the 3 x 3 split.
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <numbers>

namespace {

double length_of(vector v) { return std::sqrt(dot(v, v)); }

}  // namespace

class HolePatch : public DerivedGeometry {
protected:
    // The pieces of the four sides, each given by a curve running in the
    // patch direction over [t0, t1]; sides 1 and 2 take their ends swapped,
    // as a ring of boundaries gives them.
    void set_sides(node* const curves[4], const double t0[4], const double t1[4])
    {
        for (int k = 0; k < 4; ++k) {
            ends[k][0] = at(curves[k], t0[k]);
            ends[k][1] = at(curves[k], t1[k]);
            const bool swapped = k == 1 || k == 2;
            pieces[k] = {&ends[k][swapped ? 1 : 0], &ends[k][swapped ? 0 : 1]};
        }
    }
    // A straight B-curve of degree 1 from p to q over [0, 1] in `spans`
    // equal spans.
    static node* straight(vector p, vector q, int spans)
    {
        std::vector<double> points;
        for (int i = 0; i <= spans; ++i) {
            const vector x = p + (double(i) / spans) * (q - p);
            points.insert(points.end(), {x.x, x.y, x.z});
        }
        std::vector<double> knots;
        std::vector<int> mults;
        for (int i = 0; i <= spans; ++i) {
            knots.push_back(double(i) / spans);
            mults.push_back(i == 0 || i == spans ? 2 : 1);
        }
        return as_node(GDS_create_b_curve(3, 1, spans + 1, points.data(), spans + 1, knots.data(), mults.data(),
                                          false, false, false, DS_temporary));
    }
    // The square [0, 1]^2 in z = 0 with straight B-curve sides of `spans`
    // spans on the plane z = 0.
    void square(int spans)
    {
        plane = as_node(GDS_create_plane(origin, Z, DS_temporary, X));
        node* curves[4] = {straight({0, 0, 0}, {1, 0, 0}, spans), straight({0, 0, 0}, {0, 1, 0}, spans),
                           straight({0, 1, 0}, {1, 1, 0}, spans), straight({1, 0, 0}, {1, 1, 0}, spans)};
        const double t0[4] = {0, 0, 0, 0}, t1[4] = {1, 1, 1, 1};
        set_sides(curves, t0, t1);
        for (node*& s : clamps) s = plane;
    }
    int patch(const double* distance, const double* side, int limit, bool split, double angle_scale = 1.0)
    {
        int code = -1;
        const std::string raised = raised_by([&] {
            code = CNS_patch_hole(&result, distance, side, clamps, pieces, angle_scale, limit, split, DS_temporary);
        });
        EXPECT_EQ(raised, "");
        return code;
    }
    // The patch point of side k at s (side 0 v = 0, 1 u = 0, 2 v = 1, 3 u =
    // 1) on a single patch.
    static void side_parms(int k, double s, double* u, double* v)
    {
        *u = k == 1 ? 0 : k == 3 ? 1 : s;
        *v = k == 0 ? 0 : k == 2 ? 1 : s;
    }

    node* plane = nullptr;
    cvec ends[4][2]{};
    CNS_clamp_piece pieces[4]{};
    node* clamps[4]{};
    CNS_patch_result result{};
};

TEST_F(HolePatch, SquareOnPlaneClampsIsOneFlatPatchThroughItsSides)
{
    square(1);
    const double distance[4] = {1e-7, 1e-7, 1e-7, 1e-7}, side[4] = {1e-6, 1e-6, 1e-6, 1e-6};
    ASSERT_EQ(patch(distance, side, NULL_INT, false), 2);
    ASSERT_EQ(result.count, 1);
    node* surface = as_node(result.surfaces[0]);
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i <= 20; ++i) {
            double u = 0, v = 0;
            side_parms(k, i / 20.0, &u, &v);
            EXPECT_LT(length_of(surface_point(surface, u, v) - vector{u, v, 0}), 1e-9) << k << " at " << i;
        }
    EXPECT_NEAR(surface_point(surface, 0.4, 0.7).z, 0.0, 1e-12) << "in z = 0";
}

// Without any side tolerance the square's patch is still made: the parts of
// the sum agree within the linear precision, which rounding noise of about
// 1e-16 on the boundary does not exceed.
TEST_F(HolePatch, SquareWithoutSideTolerancesIsStillOneFlatPatch)
{
    const double none[4] = {NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE};
    for (int spans : {1, 4}) {
        SCOPED_TRACE(spans);
        square(spans);
        const int code = patch(none, none, NULL_INT, false);
        EXPECT_TRUE(code == 2 || code == 3) << code;
        ASSERT_EQ(result.count, 1);
        node* surface = as_node(result.surfaces[0]);
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i <= 10; ++i) {
                double u = 0, v = 0;
                side_parms(k, i / 10.0, &u, &v);
                EXPECT_LT(length_of(surface_point(surface, u, v) - vector{u, v, 0}), 1e-9) << k << " at " << i;
            }
    }
}

TEST_F(HolePatch, QuarterCylinderIsMetInPositionAndTangent)
{
    node* cylinder = as_node(GDS_create_cylinder(origin, Z, 1.0, '+', DS_temporary, X));
    const double half_pi = std::numbers::pi / 2;
    node* curves[4] = {circle(origin, Z, 1, X), line({1, 0, 0}, Z), circle({0, 0, 1}, Z, 1, X), line({0, 1, 0}, Z)};
    const double t0[4] = {0, 0, 0, 0}, t1[4] = {half_pi, 1, half_pi, 1};
    set_sides(curves, t0, t1);
    for (node*& s : clamps) s = cylinder;
    const double distance[4] = {1e-4, 1e-4, 1e-4, 1e-4}, side[4] = {1e-3, 1e-3, 1e-3, 1e-3};
    const int code = patch(distance, side, NULL_INT, false, 1.0);
    ASSERT_TRUE(code == 2 || code == 3) << code;
    ASSERT_EQ(result.count, 1);
    node* surface = as_node(result.surfaces[0]);
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i <= 20; ++i) {
            double u = 0, v = 0;
            side_parms(k, i / 20.0, &u, &v);
            svec p{};
            vector d[4];
            ASSERT_EQ(QSU_svec_at_parms(&p, d, 1, 1, u, v, surface, false, false), 0);
            const double radius = std::hypot(p.pvec.x, p.pvec.y);
            EXPECT_LT(std::fabs(radius - 1), 1e-3) << k << " at " << i;
            const vector normal = MAT_normalise(cross(d[1], d[2]));
            const vector radial = MAT_normalise({p.pvec.x, p.pvec.y, 0});
            EXPECT_LT(length_of(cross(normal, radial)), 1e-3) << "tangent along side " << k << " at " << i;
        }
}

TEST_F(HolePatch, VertexLimitWithAndWithoutTheSplit)
{
    // Sides 0 and 1 without tolerance take their knots from their curves;
    // sides 2 and 3 fit in one section each.
    const double distance[4] = {NULL_DOUBLE, NULL_DOUBLE, 1e-7, 1e-7};
    const double side[4] = {NULL_DOUBLE, NULL_DOUBLE, 1e-6, 1e-6};
    // Four spans: rows of 10 vertices, 100 within 200.
    square(4);
    const int small = patch(distance, side, 200, true);
    EXPECT_TRUE(small == 2 || small == 3) << small;
    EXPECT_EQ(result.count, 1);

    // Seven spans: rows of 16 vertices, 256 over 225.
    square(7);
    EXPECT_EQ(patch(distance, side, 225, false), 1);
    EXPECT_EQ(result.count, 0) << "nothing made";

    // A limit of 0 puts the first split parameter on 0 (k = 0): the whole
    // patch fails; so does a negative limit (no square root), without a
    // knot read from beyond the row.
    for (const int below_one : {0, -1, -200}) EXPECT_EQ(patch(distance, side, below_one, true), 0) << below_one;

    const int split = patch(distance, side, 200, true);
    ASSERT_TRUE(split == 2 || split == 3) << split;
    ASSERT_EQ(result.count, 9);
    // Cell (f, i) at f + 3 i covers [f/3, (f+1)/3] x [i/3, (i+1)/3].
    for (int i = 0; i < 3; ++i)
        for (int f = 0; f < 3; ++f) {
            node* cell = as_node(result.surfaces[f + 3 * i]);
            ASSERT_NE(cell, nullptr) << f << ", " << i;
            QSU_p_space_class space{};
            QSU_classify_p_space(&space, cell);
            EXPECT_NEAR(space.u.low, f / 3.0, 1e-12);
            EXPECT_NEAR(space.v.high, (i + 1) / 3.0, 1e-12);
            for (double a : {0.0, 0.5, 1.0})
                for (double b : {0.0, 0.5, 1.0}) {
                    const double u = (f + a) / 3, v = (i + b) / 3;
                    EXPECT_LT(length_of(surface_point(cell, u, v) - vector{u, v, 0}), 1e-9)
                        << "cell " << f << ", " << i << " at " << u << ", " << v;
                }
        }
}

// The sides of constant v of the flat square [0, 1]^2 in z = 0 (u along x,
// v along y), clamped by a plane along the side v = 0 only.
class SurfaceVSides : public HolePatch {
protected:
    void SetUp() override
    {
        HolePatch::SetUp();
        if (HasFatalFailure()) return;
        const double corners[12] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0};
        const double knots[2] = {0, 1};
        const int mults[2] = {2, 2};
        B_SURFACE_s* s = nullptr;
        ASSERT_EQ(CNS_b_surface(&s, 1, 1, 2, 2, corners, 2, 2, knots, knots, mults, mults, true, 0, 0, false, false,
                                false, false, false, false, false, false, 3, false, 0, false, 0, '+', DS_temporary),
                  CNS_b_surface_made);
        flat = as_node(s);
        edge = line(origin, X);
        ends[0][0] = at(edge, 0.0);
        ends[0][1] = at(edge, 1.0);
        pieces[0] = {&ends[0][0], &ends[0][1]};
    }
    CNS_patch_clamp clamp_on(node* clamp_surface)
    {
        clamps[0] = clamp_surface;
        return {1, pieces, clamps, 0, nullptr};
    }

    node* flat = nullptr;
    node* edge = nullptr;
};

TEST_F(SurfaceVSides, OnlyTheSideWithPiecesIsFitted)
{
    CNS_patch_clamp none{0, nullptr, nullptr, 0, nullptr};
    CNS_side_curves side0{}, side1{};
    const double tolerances[2] = {1e-6, 1e-6};
    bool ok = false;
    ASSERT_EQ(raised_by([&] {
                  ok = CNS__fit_surface_v_sides(&side0, &side1,
                                                clamp_on(as_node(GDS_create_plane(origin, Z, DS_temporary, X))), none,
                                                flat, tolerances, DS_temporary);
              }),
              "");
    EXPECT_TRUE(ok);
    ASSERT_NE(side0.boundary, nullptr);
    ASSERT_NE(side0.derivative, nullptr);
    EXPECT_EQ(side1.boundary, nullptr);
    EXPECT_EQ(side1.derivative, nullptr);
    for (double s : {0.0, 0.4, 1.0}) {
        EXPECT_LT(length_of(point_of(as_node(side0.boundary), s) - vector{s, 0, 0}), 1e-9) << s;
        EXPECT_LT(length_of(point_of(as_node(side0.derivative), s) - vector{0, -1, 0}), 1e-9)
            << "3 (P - C): the v derivative, negated, at " << s;
    }
}

TEST_F(SurfaceVSides, ADerivativeAlongTheClampNormalFailsTheFit)
{
    // The plane y = 0 has the surface's v derivative as its normal.
    node* upright = as_node(GDS_create_plane(origin, Y, DS_temporary, X));
    CNS_patch_clamp none{0, nullptr, nullptr, 0, nullptr};
    CNS_side_curves side0{}, side1{};
    const double tolerances[2] = {1e-6, 1e-6};
    report_capture reports;
    bool ok = true;
    ASSERT_EQ(raised_by([&] {
                  ok = CNS__fit_surface_v_sides(&side0, &side1, clamp_on(upright), none, flat, tolerances,
                                                DS_temporary);
              }),
              "");
    EXPECT_FALSE(ok);
    EXPECT_EQ(side0.boundary, nullptr);
    bool reported = false;
    for (const captured_report& r : reports.all())
        reported = reported || (r.routine == "approx_curve_ext" && r.format.find("too small") != std::string::npos);
    EXPECT_TRUE(reported);
}

// A flat hexagonal hole of radius 1 in z = 0 filled by three sectors: B_k
// at 120 k degrees ends the inner side of sector k, A_k at 120 k + 60
// degrees is its outer corner; first piece k runs from A_k to B_k, second
// piece k from B_k to A_(k-1).
class HoleSectors : public HolePatch {
protected:
    static vector on_circle(double degrees)
    {
        const double r = degrees * std::numbers::pi / 180;
        return {std::cos(r), std::sin(r), 0};
    }
    void hexagon()
    {
        plane = as_node(GDS_create_plane(origin, Z, DS_temporary, X));
        for (int k = 0; k < 3; ++k) {
            const vector A = on_circle(120.0 * k + 60), B = on_circle(120.0 * k),
                         A_before = on_circle(120.0 * (k + 2) + 60);
            node* first = line(A, B - A);
            node* second = line(B, A_before - B);
            hex_ends[k][0] = at(first, 0);
            hex_ends[k][1] = at(first, std::sqrt(dot(B - A, B - A)));
            hex_ends[k][2] = at(second, 0);
            hex_ends[k][3] = at(second, std::sqrt(dot(A_before - B, A_before - B)));
            first_pieces[k] = {&hex_ends[k][0], &hex_ends[k][1]};
            second_pieces[k] = {&hex_ends[k][2], &hex_ends[k][3]};
            hex_clamps[k] = plane;
        }
    }

    cvec hex_ends[3][4]{};
    CNS_clamp_piece first_pieces[3]{}, second_pieces[3]{};
    node* hex_clamps[3]{};
    CNS_patch_result results[3]{};
};

TEST_F(HoleSectors, ThreeSectorsMeetAtTheCentreWithTangentsAHundredAndTwentyDegreesApart)
{
    hexagon();
    const double distance[3] = {1e-6, 1e-6, 1e-6}, side[3] = {1e-5, 1e-5, 1e-5};
    int code = -1;
    ASSERT_EQ(raised_by([&] {
                  code = CNS_patch_hole_sectors(results, 3, distance, side, hex_clamps, first_pieces, second_pieces,
                                                1.0, false, NULL_INT, 0, 0, 0, DS_temporary);
              }),
              "");
    ASSERT_TRUE(code == 2 || code == 3) << code;
    vector tangents[3];
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(results[k].count, 1) << k;
        node* sector = as_node(results[k].surfaces[0]);
        svec p{};
        vector d[4];
        ASSERT_EQ(QSU_svec_at_parms(&p, d, 1, 1, 0, 0, sector, false, false), 0);
        EXPECT_LT(length_of(p.pvec), 1e-9) << "the centre of the flat hexagon";
        tangents[k] = d[2];
        EXPECT_NEAR(d[2].z, 0.0, 1e-9) << "in the tangent plane z = 0";
        EXPECT_NEAR(surface_point(sector, 0.3, 0.6).z, 0.0, 1e-9) << k;
        // The outer corner and the boundary end of the inner side u = 0.
        EXPECT_LT(length_of(surface_point(sector, 1, 1) - on_circle(120.0 * k + 60)), 1e-9) << k;
        EXPECT_LT(length_of(surface_point(sector, 0, 1) - on_circle(120.0 * k)), 1e-9) << k;
    }
    for (int k = 0; k < 3; ++k) {
        const vector a = MAT_normalise(tangents[k]), b = MAT_normalise(tangents[(k + 1) % 3]);
        EXPECT_NEAR(dot(a, b), -0.5, 1e-9) << "120 degrees between " << k << " and the next";
    }
}

TEST_F(HoleSectors, ACentreEstimateOnAReferencePointIsWeighedFinitely)
{
    CNS_hole_sector sectors[3]{};
    for (int k = 0; k < 3; ++k) {
        const vector B = on_circle(120.0 * k);
        sectors[k].G[1] = B;  // P(0, 1)
        sectors[k].G[3] = B;  // Pv(0, 1): a unit tangent pointing out
    }
    // Sector 0's weight is 1 / RES_linear, not a division by zero: nothing
    // unwinds and nothing becomes infinite or NaN, whether or not the
    // weighted system can still be solved.
    bool solved = false;
    ASSERT_EQ(raised_by([&] { solved = CNS__sector_centre(sectors, 3, on_circle(0), true); }), "");
    for (int k = 0; k < 3; ++k)
        for (int g : {0, 1, 2, 3, 8, 10}) {
            EXPECT_TRUE(std::isfinite(sectors[k].G[g].x) && std::isfinite(sectors[k].G[g].z)) << k << " " << g;
        }
    // Unweighted, the parabolas fit all three exactly.
    ASSERT_TRUE(CNS__sector_centre(sectors, 3, on_circle(0), false));
    EXPECT_LT(length_of(sectors[0].G[0]), 1e-12) << "the centre";
    for (int k = 0; k < 3; ++k)
        EXPECT_LT(length_of(sectors[k].G[2] - on_circle(120.0 * k)), 1e-12) << "Pv(0, 0) of sector " << k;
    (void)solved;
}

TEST_F(HoleSectors, SectorsOverTheLimitSplitTwoByTwo)
{
    // Every sector's estimate is at least 6 x 6 = 36, over the limit of 30:
    // w = 3, and rows of fewer than 6 distinct knots split at 0.5.
    hexagon();
    const double distance[3] = {1e-6, 1e-6, 1e-6}, side[3] = {1e-5, 1e-5, 1e-5};
    EXPECT_EQ(CNS_patch_hole_sectors(results, 3, distance, side, hex_clamps, first_pieces, second_pieces, 1.0, false,
                                     30, 0, 0, 0, DS_temporary),
              1)
        << "over the limit without split";
    // A negative limit leaves no split knot to choose: the patch fails.
    EXPECT_EQ(raised_by([&] {
                  EXPECT_EQ(CNS_patch_hole_sectors(results, 3, distance, side, hex_clamps, first_pieces, second_pieces,
                                                   1.0, true, -1, 0, 0, 0, DS_temporary),
                            0);
              }),
              "");
    int code = -1;
    ASSERT_EQ(raised_by([&] {
                  code = CNS_patch_hole_sectors(results, 3, distance, side, hex_clamps, first_pieces, second_pieces,
                                                1.0, true, 30, 0, 0, 0, DS_temporary);
              }),
              "");
    ASSERT_TRUE(code == 2 || code == 3) << code;
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(results[k].count, 4) << k;
        for (int cell = 0; cell < 4; ++cell) {
            node* s = as_node(results[k].surfaces[cell]);
            ASSERT_NE(s, nullptr) << k << " " << cell;
            QSU_p_space_class space{};
            QSU_classify_p_space(&space, s);
            EXPECT_NEAR(space.u.low, cell % 2 == 0 ? 0.0 : 0.5, 1e-12) << k << " " << cell;
            EXPECT_NEAR(space.v.low, cell < 2 ? 0.0 : 0.5, 1e-12) << k << " " << cell;
            EXPECT_NEAR(surface_point(s, space.u.low + 0.2, space.v.low + 0.3).z, 0.0, 1e-9) << k << " " << cell;
        }
        EXPECT_LT(length_of(surface_point(as_node(results[k].surfaces[3]), 1, 1) - on_circle(120.0 * k + 60)), 1e-9)
            << "the outer corner of sector " << k;
    }
}
