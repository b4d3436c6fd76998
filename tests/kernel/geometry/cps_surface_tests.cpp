// Composite surfaces and their single patches: patch choice by the hands at
// patch lines, extrapolation, rational patches against the B-surface
// evaluator, collapsed sides, and damaged counts and control points.
#include "tests/kernel/geometry/eval_fixture.h"

#include <array>
#include <limits>
#include <utility>
#include <string>
#include <vector>

namespace {

// Compares the evaluation of composite surfaces, and of single patches taken from them, with
// closed formulas or with a B-surface built from the same control points. The builders make Bezier
// patches, gather them in a BEZIER_SURF and wrap that in a CPS, from which GDS_create_parasurf
// picks one patch by column and row. The tests then evaluate through the QSU calls, checking
// return codes as well as points and derivatives. Patch data runs with u fastest, while the
// B-surface data runs with v fastest, so the rational tests fill two arrays.
node* as_node(void* p) { return static_cast<node*>(p); }

void expect_near(vector got, vector want, double tol, const std::string& what)
{
    EXPECT_LE(gap(got, want), tol) << what << ": got (" << got.x << ", " << got.y << ", " << got.z << ") want ("
                                   << want.x << ", " << want.y << ", " << want.z << ")";
}

// Three quadratic-by-linear patches of z = U^2 over U in [0, 3], V in
// [0, 1], the last bent to z = U^2 + 3 (U - 2)^2: C1 across U = 2, its
// second u derivative 2 on the left and 8 on the right.
struct strip {
    CPS_s* cps;
    // In column order: patch i covers U from i to i + 1.
    std::vector<BASIC_PATCH_s*> patches;
};

// The default 18 is 3 by 2 points of three values. `dimension` has to stay 3, because the vertices
// are written with three values a point whatever it says.
strip make_strip(int patch_values = 18, int dimension = 3)
{
    strip out{};
    std::vector<node*> roots;
    for (int i = 0; i < 3; ++i) {
        // Bezier heights of U² on [i, i + 1]. For i = 1 they are 1, 2, 4, and the middle of the
        // patch is (1 + 2·2 + 4) / 4 = 2.25 = 1.5².
        double z[3] = {double(i * i), double(i * i + i), double((i + 1) * (i + 1))};
        // The term 3 (U - 2)² has Bezier heights 0, 0, 3, so it moves just the last one. The
        // starting slope stays 2 (6 - 4) = 4, matching the left patch, while the second derivative
        // becomes 2 (4 - 12 + 12) = 8.
        if (i == 2) z[2] += 3.0;  // 4, 6, 12: the bent patch
        std::vector<double> vertices;
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 3; ++k) vertices.insert(vertices.end(), {i + 0.5 * k, double(j), z[k]});
        BASIC_PATCH_s* patch = GDS_create_basic_patch(dimension, 3, 2, vertices.data(), DS_temporary);
        // A value of 6 gives a patch of 1 by 2 points, while the BEZIER_SURF made below still
        // claims orders 3 and 2.
        if (patch_values < 18) {
            // A patch shorter than its orders, as a damaged file gives it.
            patch = GDS_create_basic_patch(dimension, 1, patch_values / dimension, vertices.data(), DS_temporary);
        }
        out.patches.push_back(patch);
        roots.push_back(as_node(patch));
    }
    BEZIER_SURF_s* bezier = GDS_create_bezier_surf(static_cast<short>(dimension), 3, 1, 3, 2, roots.data(),
                                                   out.patches.data(), 'n', DS_temporary);
    out.cps = GDS_create_cps(bezier, nullptr, '+', DS_temporary);
    return out;
}

// Holds past U = 3 too, where the bent patch simply continues: z_of(3.5) = 12.25 + 6.75 = 19.
double z_of(double u) { return u * u + (u > 2 ? 3 * (u - 2) * (u - 2) : 0.0); }

// The strip marked periodic in u through the u knots of a B-spline form (the
// Bezier form is the one evaluated).
node* cps_periodic_strip()
{
    strip s = make_strip();
    // The control points can stay zero because this form supplies the periodic flag and not the
    // shape.
    std::vector<double> vertices(18, 0.0);
    const double u_knots[6] = {-2, -1, 0, 1, 2, 3}, v_knots[4] = {0, 0, 1, 1};
    s.cps->bspline = GDS_create_bspline_surf(3, 3, 2, 3, 2, vertices.data(), u_knots, true, v_knots, false,
                                             DS_temporary);
    return as_node(s.cps);
}

}  // namespace

TEST_F(Evaluation, CompositeSurfaceChoosesItsPatchByTheHands)
{
    node* cps = as_node(make_strip().cps);
    svec s{};
    // Second derivatives in triangular form take six entries with the u order rising fastest: P,
    // P_u, P_uu, P_v, P_uv, P_vv. That is why P_v is at index 3.
    vector d[6];
    ASSERT_EQ(QSU_svec_at_parms(&s, d, 2, 2, 0.7, 0.4, cps, true, false), 0);
    expect_near(d[0], {0.7, 0.4, z_of(0.7)}, 1e-14, "point");
    expect_near(d[1], {1, 0, 1.4}, 1e-13, "P_u");
    expect_near(d[2], {0, 0, 2}, 1e-12, "P_uu");
    expect_near(d[3], {0, 1, 0}, 1e-13, "P_v");

    struct hand_case {
        const char* name;
        bool hand_u;
        double p_uu;
    };
    for (const hand_case& c : {hand_case{"from below: column 1 at s = 1", false, 2.0},
                               hand_case{"from above: column 2 at s = 0", true, 8.0}}) {
        vector h[6];
        ASSERT_EQ(QSU_handed_svec_at_parms(&s, h, 2, 2, 2.0, 0.5, cps, true, c.hand_u, true), 0) << c.name;
        // Both columns give the same point at U = 2, so a wrong choice of patch would pass here
        // and show up just in P_uu below.
        expect_near(h[0], {2, 0.5, 4}, 1e-13, c.name);
        expect_near(h[2], {0, 0, c.p_uu}, 1e-12, c.name);
    }

    // Beyond the last column the end patch is extrapolated.
    ASSERT_EQ(QSU_svec_at_parms(&s, nullptr, 0, 0, 3.5, 0.25, cps, false, false), 0);
    expect_near(s.pvec, {3.5, 0.25, z_of(3.5)}, 1e-12, "extrapolated");

    // A single patch runs over [0, 1]^2 on its own patch.
    node* patch = as_node(GDS_create_parasurf(reinterpret_cast<CPS_s*>(cps), 1, 0, '+', DS_temporary));
    ASSERT_EQ(QSU_svec_at_parms(&s, nullptr, 0, 0, 0.5, 0.5, patch, false, false), 0);
    expect_near(s.pvec, {1.5, 0.5, z_of(1.5)}, 1e-14, "parasurf");
}

TEST_F(Evaluation, PeriodicCompositeOutsideItsPeriodTakesThePatchOfTheEquivalentParameter)
{
    // Three columns: u and u + 3k name the same place, from the same side.
    node* cps = cps_periodic_strip();
    struct period_case {
        double u;
        double within;  // the same place in [0, 3]
        bool hand_u;
    };
    // The hand must survive the shift by the period. From below, 0 becomes 3, the end of the last
    // column, and 3 itself stays put. The strip does not close, so x is 0 at one end and 3 at the
    // other, and a wrong side of the seam is plain to see.
    const period_case cases[] = {
        {4.0, 1.0, false},  {5.0, 2.0, false}, {7.0, 1.0, false}, {-1.0, 2.0, false}, {-2.0, 1.0, false},
        {3.0, 3.0, false},  {6.0, 3.0, false}, {0.0, 3.0, false}, {5.0, 2.0, true},   {-1.0, 2.0, true},
        {3.5, 0.5, false},  {-0.25, 2.75, false},
    };
    for (const period_case& c : cases) {
        const std::string name = "u = " + std::to_string(c.u) + (c.hand_u ? " from above" : " from below");
        svec s{};
        vector got[6], want[6];
        ASSERT_EQ(QSU_handed_svec_at_parms(&s, got, 2, 2, c.u, 0.5, cps, true, c.hand_u, true), 0) << name;
        // The expected values come from the same evaluator inside the period, so this loop tests
        // the wrapping alone. The fixed numbers after it tie U = 2 to known values.
        ASSERT_EQ(QSU_handed_svec_at_parms(&s, want, 2, 2, c.within, 0.5, cps, true, c.hand_u, true), 0) << name;
        // Comparing derivatives as well as points matters at U = 2, where the neighbouring columns
        // differ in P_uu. At U = 1 both columns follow U² and agree in all entries.
        for (int k = 0; k < 6; ++k) expect_near(got[k], want[k], 1e-12, name + ", entry " + std::to_string(k));
    }
    // u = 5 from below is column 1 at s = 1 (U = 2), not column 2 at s = 1.
    svec s{};
    vector d[6];
    ASSERT_EQ(QSU_handed_svec_at_parms(&s, d, 2, 2, 5.0, 0.5, cps, true, false, true), 0);
    expect_near(d[0], {2, 0.5, 4}, 1e-13, "u = 5 is U = 2");
    expect_near(d[2], {0, 0, 2}, 1e-12, "u = 5 from below");

    // A parameter that is not finite names no patch.
    node* bounded = as_node(make_strip().cps);
    node* patch = as_node(GDS_create_parasurf(reinterpret_cast<CPS_s*>(cps), 1, 0, '+', DS_temporary));
    // Taking whole periods off an infinity leaves it infinite, and comparisons with a NaN are
    // false, so neither wrapping nor a plain range test yields a column.
    for (const double u : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_EQ(QSU_handed_svec_at_parms(&s, d, 1, 1, u, 0.5, cps, true, false, true), 1) << u;
        EXPECT_EQ(QSU_handed_svec_at_parms(&s, d, 1, 1, 0.5, u, cps, true, true, true), 1) << u;
        EXPECT_EQ(QSU_handed_svec_at_parms(&s, d, 1, 1, u, 0.5, bounded, true, true, true), 1) << u << " bounded";
        EXPECT_EQ(QSU_handed_svec_at_parms(&s, d, 1, 1, 0.5, u, patch, true, true, true), 1) << u << " one patch";
    }
}

TEST_F(Evaluation, RationalCompositePatchMatchesTheBSurface)
{
    // A quarter cylinder: a rational quadratic arc in u, linear in v.
    const double w = std::sqrt(0.5);
    const vector arc[3] = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const double weights[3] = {1, w, 1};
    std::vector<double> patch_values, surface_values;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i) {
            const vector p = arc[i] + vector{0, 0, 2.0 * j};
            // Points are stored in homogeneous form, already multiplied by their weight, with the
            // weight last.
            patch_values.insert(patch_values.end(), {p.x * weights[i], p.y * weights[i], p.z * weights[i], weights[i]});
        }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j) {
            const vector p = arc[i] + vector{0, 0, 2.0 * j};
            surface_values.insert(surface_values.end(),
                                  {p.x * weights[i], p.y * weights[i], p.z * weights[i], weights[i]});
        }
    BASIC_PATCH_s* patch = GDS_create_basic_patch(4, 3, 2, patch_values.data(), DS_temporary);
    node* roots[1] = {as_node(patch)};
    BEZIER_SURF_s* bezier = GDS_create_bezier_surf(4, 1, 1, 3, 2, roots, &patch, 'n', DS_temporary);
    node* cps = as_node(GDS_create_cps(bezier, nullptr, '+', DS_temporary));
    const double knots[2] = {0, 1};
    // End multiplicities equal to the orders (3 in u, 2 in v) reduce the B-spline basis to the
    // Bezier one on [0, 1], so equal parameters must give equal derivatives.
    const int u_mults[2] = {3, 3}, v_mults[2] = {2, 2};
    node* b_surface = as_node(GDS_create_b_surface_of_data(2, 1, 3, 2, surface_values.data(), 2, 2, knots, knots,
                                                           u_mults, v_mults, false, false, false, false, true, 4, '+',
                                                           DS_temporary));
    for (const auto& [u, v] : {std::pair{0.3, 0.6}, std::pair{0.9, 0.1}}) {
        vector a[10], b[10];
        svec s{};
        ASSERT_EQ(QSU_svec_at_parms(&s, a, 3, 3, u, v, cps, true, false), 0);
        ASSERT_EQ(QSU_svec_at_parms(&s, b, 3, 3, u, v, b_surface, true, false), 0);
        for (int k = 0; k < 10; ++k) expect_near(a[k], b[k], 1e-12, "entry " + std::to_string(k));
        // Tests against the circle itself, which would expose an error that both evaluators
        // shared.
        EXPECT_NEAR(std::hypot(a[0].x, a[0].y), 1.0, 1e-14) << "on the cylinder";
    }
}

namespace {

// A single rational patch of u_order points along u (a wavy arc in x, y
// with weights 1, 2, 0.5, ...) by two along v (heights 0 and 2), as a CPS
// and as the B-surface of the same data.
std::pair<node*, node*> cps_rational_pair(int u_order)
{
    std::vector<double> patch_values, surface_values;
    // Gives weighted coordinates: i = 2, j = 1 has weight 0.5 and yields {1, 0, 1, 0.5}, the point
    // (2, 0, 2). Both arrays draw on this one function, so they differ in order alone.
    const auto control = [](int i, int j) {
        const double w = i % 3 == 0 ? 1.0 : i % 3 == 1 ? 2.0 : 0.5;
        return std::array<double, 4>{w * i, w * (i % 2 == 0 ? 0.0 : 1.5), w * 2.0 * j, w};
    };
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < u_order; ++i) {
            const auto c = control(i, j);
            patch_values.insert(patch_values.end(), c.begin(), c.end());
        }
    for (int i = 0; i < u_order; ++i)
        for (int j = 0; j < 2; ++j) {
            const auto c = control(i, j);
            surface_values.insert(surface_values.end(), c.begin(), c.end());
        }
    BASIC_PATCH_s* patch = GDS_create_basic_patch(4, u_order, 2, patch_values.data(), DS_temporary);
    node* roots[1] = {as_node(patch)};
    BEZIER_SURF_s* bezier = GDS_create_bezier_surf(4, 1, 1, static_cast<short>(u_order), 2, roots, &patch, 'n',
                                                   DS_temporary);
    const double knots[2] = {0, 1};
    // The u multiplicity has to follow u_order, or the knots would no longer describe a single
    // Bezier span.
    const int u_mults[2] = {u_order, u_order}, v_mults[2] = {2, 2};
    return {as_node(GDS_create_cps(bezier, nullptr, '+', DS_temporary)),
            as_node(GDS_create_b_surface_of_data(u_order - 1, 1, u_order, 2, surface_values.data(), 2, 2, knots,
                                                 knots, u_mults, v_mults, false, false, false, false, true, 4, '+',
                                                 DS_temporary))};
}

}  // namespace

TEST_F(Evaluation, RationalCompositePatchesOfEveryWorkArraySizeMatchTheBSurface)
{
    // Orders 3 and 4 keep every work array on the stack; orders 5 and 8
    // take the rows of homogeneous derivatives from work memory.
    for (const int u_order : {3, 4, 5, 8}) {
        const auto [cps, b_surface] = cps_rational_pair(u_order);
        for (const bool triangular : {true, false}) {
            const std::string name = "u order " + std::to_string(u_order) + (triangular ? " triangular" : " square");
            // Up to third derivatives, the triangular form holds 4 + 3 + 2 + 1 = 10 entries and
            // the square form 4 · 4 = 16. The arrays are sized for the larger.
            const int count = triangular ? 10 : 16;
            vector a[16], b[16];
            svec s{};
            ASSERT_EQ(QSU_svec_at_parms(&s, a, 3, 3, 0.35, 0.7, cps, triangular, false), 0) << name;
            ASSERT_EQ(QSU_svec_at_parms(&s, b, 3, 3, 0.35, 0.7, b_surface, triangular, false), 0) << name;
            for (int k = 0; k < count; ++k) {
                // The tolerance grows with entries longer than 1, where rounding error grows too,
                // and stays absolute for shorter ones so that a zero derivative can still be
                // compared.
                const double scale = std::max(1.0, std::sqrt(dot(b[k], b[k])));
                expect_near(a[k], b[k], 1e-11 * scale, name + ", entry " + std::to_string(k));
            }
        }
    }
}

TEST_F(Evaluation, DamagedCompositeDataIsRefused)
{
    strip sound = make_strip();
    // The strip has columns 0 to 2 and the single row 0, so column 3 is the first one past the end
    // and row -1, used next, lies just before the start.
    node* outside = as_node(GDS_create_parasurf(sound.cps, 3, 0, '+', DS_temporary));
    node* below = as_node(GDS_create_parasurf(sound.cps, 0, -1, '+', DS_temporary));
    node* short_patches = as_node(make_strip(6).cps);
    // Each altered header gets its own strip, so one kind of damage cannot hide another and
    // `sound` stays intact. The fields are changed after creation, leaving the patches at
    // dimension 3 and v order 2.
    strip wide = make_strip();
    wide.cps->bezier->vertex_dimension = 5;
    strip flat = make_strip();
    flat.cps->bezier->v_order = 1;
    struct damaged_case {
        const char* name;
        node* surface;
    };
    const damaged_case cases[] = {{"PARASURF col beyond its CPS", outside},
                                  {"PARASURF row below its CPS", below},
                                  {"BASIC_PATCH shorter than its orders", as_node(GDS_create_parasurf(
                                                                              reinterpret_cast<CPS_s*>(short_patches), 1,
                                                                              0, '+', DS_temporary))},
                                  {"vertex dimension 5", as_node(GDS_create_parasurf(wide.cps, 0, 0, '+', DS_temporary))},
                                  {"v order 1", as_node(GDS_create_parasurf(flat.cps, 0, 0, '+', DS_temporary))}};
    for (const damaged_case& c : cases) {
        svec s{};
        vector d[3];
        EXPECT_EQ(QSU_svec_at_parms(&s, d, 1, 1, 0.5, 0.5, c.surface, true, false), 1) << c.name;
        // The position is given and u and v are left at NULL_DOUBLE for the call to find. Failure
        // here is code 2, whereas the evaluator above returns 1.
        svec p{c.surface, {0, 0, 0}, NULL_DOUBLE, NULL_DOUBLE};
        EXPECT_EQ(QSU__parameterise_cps(&p), 2) << c.name;
    }
    // These queries have no return code to check, so a column outside the CPS has to show in the
    // answer: a null interval, NULL_DOUBLE, or four false flags.
    box b{};
    QSU_parasurf_box(&b, reinterpret_cast<PARASURF_s*>(outside));
    EXPECT_TRUE(interval_is_null(b.x)) << "no box outside the CPS";
    EXPECT_EQ(QSU_parasurf_u_scale(reinterpret_cast<PARASURF_s*>(outside)), NULL_DOUBLE);
    QSU_side_flags none = QSU_cps_degenerate_sides(reinterpret_cast<PARASURF_s*>(outside));
    EXPECT_FALSE(none.side[0] || none.side[1] || none.side[2] || none.side[3]);
}

TEST_F(Evaluation, CollapsedSidesOfPatchesAndComposites)
{
    // A 3 x 3 patch whose v = 0 row collapses to one point (a pole).
    std::vector<double> control;
    // Row j = 0 repeats (0, 0, 1) three times, while rows 1 and 2 run through (i, j, 0), so the
    // other three sides keep their length.
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            control.insert(control.end(), {j == 0 ? 0.0 : double(i), double(j), j == 0 ? 1.0 : 0.0});
    const QSU_side_flags flags = QSU_patch_degenerate_sides(control.data(), 3, 3, 3);
    EXPECT_FALSE(flags.side[0]);
    EXPECT_FALSE(flags.side[1]);
    // Index 2 is the side v = 0, where the three control points coincide.
    EXPECT_TRUE(flags.side[2]);
    EXPECT_FALSE(flags.side[3]);

    BASIC_PATCH_s* patch = GDS_create_basic_patch(3, 3, 3, control.data(), DS_temporary);
    node* roots[1] = {as_node(patch)};
    BEZIER_SURF_s* bezier = GDS_create_bezier_surf(3, 1, 1, 3, 3, roots, &patch, 'n', DS_temporary);
    auto* cps = GDS_create_cps(bezier, nullptr, '+', DS_temporary);
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, as_node(cps));
    EXPECT_EQ(space.v_start, QSU_degenerate);
    EXPECT_EQ(space.v_end, QSU_bounded);
    EXPECT_EQ(space.u_start, QSU_bounded);
    EXPECT_EQ(space.u.high, 1.0);
    // The collapsed side is also recorded as a letter in the props of the CPS itself, not just in
    // `space`.
    EXPECT_EQ(cps->props->v_start, 'D');

    // This patch is the whole of the one-patch CPS, so the pole must appear on the same side as
    // before.
    QSU_classify_p_space(&space, as_node(GDS_create_parasurf(cps, 0, 0, '+', DS_temporary)));
    EXPECT_EQ(space.v_start, QSU_degenerate);
    EXPECT_EQ(space.u_end, QSU_bounded);

    // A corner point of a patch is parameterised by the corner test.
    svec corner{as_node(GDS_create_parasurf(cps, 0, 0, '+', DS_temporary)), {2, 2, 0}, NULL_DOUBLE, NULL_DOUBLE};
    EXPECT_EQ(QSU__parameterise_cps(&corner), 0);
    EXPECT_EQ(corner.u, 1.0);
    EXPECT_EQ(corner.v, 1.0);
}
