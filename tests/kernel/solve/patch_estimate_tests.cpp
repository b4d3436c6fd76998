// Start parameters on surfaces made of Bezier patch trees: projection onto
// a control net, the record of one bicubic patch, composite surfaces and
// their single patches (strict and lax passes, split trees, damaged counts
// and indices), PE surfaces with hand-built trees, and the work memory of
// the walks.
#include "kernel/maths/gtr.h"
#include "kernel/maths/res.h"
#include "tests/kernel/geometry/pe_surface_fixture.h"
#include "tests/kernel/solve/solve_fixture.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using PatchEstimates = Solving;

node* as_node(void* p) { return static_cast<node*>(p); }

// Point j of row i at (j/3, i/3, 0).
std::vector<vector> flat_net()
{
    std::vector<vector> net;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) net.push_back({j / 3.0, i / 3.0, 0.0});
    return net;
}

// The bicubic control points of the flat square [x0, x0 + w] x [y0, y0 + h]
// in z = 0, u along x.
std::vector<double> flat_patch(double x0, double y0, double w = 1.0, double h = 1.0, int order = 4,
                               int dimension = 3)
{
    std::vector<double> v;
    for (int j = 0; j < order; ++j)
        for (int i = 0; i < order; ++i) {
            const double p[3] = {x0 + w * i / (order - 1), y0 + h * j / (order - 1), 0.0};
            const double weight = dimension == 4 ? 2.0 : 1.0;
            for (double c : p) v.push_back(c * weight);
            if (dimension == 4) v.push_back(weight);
        }
    return v;
}

// A flat CPS of 3 x 2 patches, patch (c, r) over [c, c + 1] x [r, r + 1] in
// z = 0. Patch (1, 0)'s tree is split in u at 0.5, the others are single
// leaves.
CPS_s* flat_cps(int order = 4, int dimension = 3)
{
    std::vector<node*> trees;
    std::vector<BASIC_PATCH_s*> whole;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) {
            const std::vector<double> v = flat_patch(c, r, 1, 1, order, dimension);
            BASIC_PATCH_s* patch = GDS_create_basic_patch(dimension, order, order, v.data(), DS_temporary);
            whole.push_back(patch);
            if (c == 1 && r == 0) {
                const std::vector<double> low = flat_patch(1, 0, 0.5, 1, order, dimension);
                const std::vector<double> high = flat_patch(1.5, 0, 0.5, 1, order, dimension);
                trees.push_back(as_node(GDS_create_super_patch(
                    as_node(GDS_create_basic_patch(dimension, order, order, low.data(), DS_temporary)),
                    as_node(GDS_create_basic_patch(dimension, order, order, high.data(), DS_temporary)), 0.5, 'U',
                    DS_temporary)));
            } else {
                trees.push_back(as_node(patch));
            }
        }
    BEZIER_SURF_s* bezier = GDS_create_bezier_surf(static_cast<short>(dimension), 3, 2, static_cast<short>(order),
                                                   static_cast<short>(order), trees.data(), whole.data(), 'V',
                                                   DS_temporary);
    return GDS_create_cps(bezier, nullptr, '+', DS_temporary);
}

// An external PE surface on a named evaluator of the frustrum with a tree
// of 2^levels x 2^levels bicubic patches made from the surface's points and
// derivatives at the corners of each patch (cubic Hermite in Bezier form);
// `amplitude` is the first real of the evaluator's data.
PE_SURF_s* pe_surface_with_tree(const char* name, int levels, double amplitude = 0.0)
{
    PE_SURF_s* surface = foreign_surface(name, nullptr, amplitude);
    surface->props->uint = {0, 1};
    surface->props->vint = {0, 1};

    const auto corner = [&](double u, double v, vector d[4]) {
        svec s{};
        EXPECT_EQ(QSU_svec_at_parms(&s, d, 1, 1, u, v, as_node(surface), false, false), 0);
    };
    const auto patch = [&](double a, double b, double c, double e) {
        vector D[2][2][4];  // [u end][v end][P, Pu, Pv, Puv]
        corner(a, c, D[0][0]);
        corner(b, c, D[1][0]);
        corner(a, e, D[0][1]);
        corner(b, e, D[1][1]);
        const double hu = (b - a) / 3, hv = (e - c) / 3;
        std::vector<double> v(48);
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) {
                const int iu = i < 2 ? 0 : 1, iv = j < 2 ? 0 : 1;
                const double su = i == 1 ? hu : i == 2 ? -hu : 0.0;
                const double sv = j == 1 ? hv : j == 2 ? -hv : 0.0;
                const vector* d = D[iu][iv];
                const vector p = d[0] + su * d[1] + sv * d[2] + (su * sv) * d[3];
                v[3 * (4 * j + i)] = p.x, v[3 * (4 * j + i) + 1] = p.y, v[3 * (4 * j + i) + 2] = p.z;
            }
        return as_node(GDS_create_basic_patch(3, 4, 4, v.data(), DS_temporary));
    };
    // Split in u, then in v, down to the leaves.
    std::function<node*(double, double, double, double, int)> build = [&](double a, double b, double c, double e,
                                                                          int depth) -> node* {
        if (depth == 2 * levels) return patch(a, b, c, e);
        if (depth % 2 == 0) {
            const double m = 0.5 * (a + b);
            return as_node(GDS_create_super_patch(build(a, m, c, e, depth + 1), build(m, b, c, e, depth + 1), m, 'U',
                                                  DS_temporary));
        }
        const double m = 0.5 * (c + e);
        return as_node(GDS_create_super_patch(build(a, b, c, m, depth + 1), build(a, b, m, e, depth + 1), m, 'V',
                                              DS_temporary));
    };
    surface->approx = build(0, 1, 0, 1, 0);
    return surface;
}

int temporary_blocks()
{
    DS_statistics_t s{};
    DS_statistics(&s);
    return s.temporary_blocks;
}

struct uv {
    double u, v;
};

}  // namespace

TEST_F(PatchEstimates, ControlNetEstimateProjectsOntoTheNet)
{
    const std::vector<vector> net = flat_net();
    const std::vector<vector> equal(16, vector{0.4, 0.4, 0.4});
    // A bilinear 2 x 2 net, twisted.
    const std::vector<vector> twisted{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}};
    struct net_case {
        const char* name;
        const std::vector<vector>* points;
        int n_s, n_t;
        vector target;
        double tolerance;
        uv want;
    };
    const double r = RES_default_linear;
    const net_case cases[] = {
        {"flat net, point above it", &net, 4, 4, {0.25, 0.6, 0.3}, r, {0.25, 0.6}},
        {"flat net, point on a cell corner", &net, 4, 4, {2 / 3.0, 1 / 3.0, 0}, r, {2 / 3.0, 1 / 3.0}},
        {"flat net, point beyond an edge: clamped", &net, 4, 4, {1.5, 0.5, -2}, r, {1.0, 0.5}},
        {"equal points, far target: the start", &equal, 4, 4, {1, 2, 3}, r, {0.0, 0.0}},
        {"equal points, target on them, no tolerance: the start", &equal, 4, 4, {0.4, 0.4, 0.4}, 0.0, {0.0, 0.0}},
        // Projections win when within the tolerance of the nearest point.
        {"equal points, target on them: the first cell's centre", &equal, 4, 4, {0.4, 0.4, 0.4}, r,
         {1 / 6.0, 1 / 6.0}},
        {"twisted bilinear net, point on its diagonal", &twisted, 2, 2, {0.5, 0.5, 0.25}, r, {0.5, 0.5}},
    };
    for (const net_case& c : cases) {
        double s = -1, t = -1;
        control_net_estimate(&s, &t, c.target, c.points->data(), c.n_s, c.n_t, c.tolerance);
        EXPECT_NEAR(s, c.want.u, 1e-12) << c.name;
        EXPECT_NEAR(t, c.want.v, 1e-12) << c.name;
    }
}

TEST_F(PatchEstimates, RecordFromOneBicubicPatch)
{
    const std::vector<double> v = flat_patch(0, 0);
    BASIC_PATCH_s* patch = GDS_create_basic_patch(3, 4, 4, v.data(), DS_temporary);
    node* plane = as_node(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
    const vector target{0.25, 0.6, 0.3};
    REL_su_est_s record{};
    EXPECT_EQ(REL_su_est_from_patch(&record, plane, target, {2, 4}, {0, 1}, patch), &record);
    EXPECT_EQ(record.surface, plane);
    EXPECT_NEAR(record.parms[0], 2.5, 1e-12);
    EXPECT_NEAR(record.parms[1], 0.6, 1e-12);
    EXPECT_EQ(record.relax_pvec, target);
    EXPECT_EQ(record.estimate_pvec, target);
    EXPECT_TRUE(vector_is_null(record.plane_normal));
    EXPECT_FALSE(record.solution);

    // A patch holding fewer than 16 points (a damaged file) gives no estimate.
    BASIC_PATCH_s* short_patch = GDS_create_basic_patch(3, 2, 2, v.data(), DS_temporary);
    REL_su_est_from_patch(&record, plane, target, {2, 4}, {0, 1}, short_patch);
    EXPECT_EQ(record.parms[0], NULL_DOUBLE);
    EXPECT_EQ(record.parms[1], NULL_DOUBLE);
}

TEST_F(PatchEstimates, CompositeSurfaceAboveItsPatchesThroughTheLaxPass)
{
    node* cps = as_node(flat_cps());
    struct cps_case {
        const char* name;
        vector target;
        uv want;
    };
    const cps_case cases[] = {
        {"above patch (1, 0), split in u", {1.3, 0.4, 1}, {1.3, 0.4}},
        {"above the high half of patch (1, 0)", {1.8, 0.1, 2}, {1.8, 0.1}},
        {"above patch (2, 1)", {2.9, 1.5, -1}, {2.9, 1.5}},
        {"beyond the surface's edge", {3.5, 1.5, 1}, {3.0, 1.5}},
    };
    for (const cps_case& c : cases) {
        double u = 0, v = 0;
        REL_est_parms_on_cps(&u, &v, c.target, cps);
        EXPECT_NEAR(u, c.want.u, 1e-12) << c.name;
        EXPECT_NEAR(v, c.want.v, 1e-12) << c.name;
    }

    // Rational patches of order 7: nets evaluated in a frame of their own.
    // The first estimate leaves what the surface caches on first use.
    node* rational = as_node(flat_cps(7, 4));
    double u = 0, v = 0;
    REL_est_parms_on_cps(&u, &v, {1.3, 0.4, 1}, rational);
    const int blocks = temporary_blocks();
    REL_est_parms_on_cps(&u, &v, {1.3, 0.4, 1}, rational);
    EXPECT_NEAR(u, 1.3, 1e-12);
    EXPECT_NEAR(v, 0.4, 1e-12);
    EXPECT_EQ(temporary_blocks(), blocks) << "the net buffer and scratch frames are freed";
}

TEST_F(PatchEstimates, CompositeSurfaceAtItsPoints)
{
    node* cps = as_node(flat_cps());
    double u = 0, v = 0;
    const std::string raised = raised_by([&] { REL_est_parms_on_cps(&u, &v, {1.3, 0.4, 0}, cps); });
    ASSERT_FALSE(raised == "CNS_pvec_in_hull") << "the hull test failed: CNS_pvec_in_hull raised a failure";
    ASSERT_EQ(raised, "");
    EXPECT_NEAR(u, 1.3, 1e-12);
    EXPECT_NEAR(v, 0.4, 1e-12);
    // A patch corner ends the search within RES_linear.
    REL_est_parms_on_cps(&u, &v, {2, 1, 0}, cps);
    EXPECT_NEAR(u, 2.0, 1e-12);
    EXPECT_NEAR(v, 1.0, 1e-12);
}

TEST_F(PatchEstimates, SinglePatchEstimatesAreLocalToThePatch)
{
    CPS_s* cps = flat_cps();
    node* patch = as_node(GDS_create_parasurf(cps, 1, 0, '+', DS_temporary));
    REL_su_est_s estimate{};
    REL_est_parms_on_surface(&estimate, patch, {1.3, 0.4, 1}, 0, NULL_DOUBLE);
    EXPECT_NEAR(estimate.parms[0], 0.3, 1e-12);
    EXPECT_NEAR(estimate.parms[1], 0.4, 1e-12);

    double u = 0, v = 0;
    REL_est_parms_on_parasurf(&u, &v, {2.25, 1.75, -3}, as_node(cps), 2, 1);
    EXPECT_NEAR(u, 0.25, 1e-12);
    EXPECT_NEAR(v, 0.75, 1e-12);

    const std::string raised =
        raised_by([&] { REL_est_parms_on_parasurf(&u, &v, {1.3, 0.4, 0}, as_node(cps), 1, 0); });
    ASSERT_FALSE(raised == "CNS_pvec_in_hull") << "the hull test failed: CNS_pvec_in_hull raised a failure";
    ASSERT_EQ(raised, "");
    EXPECT_NEAR(u, 0.3, 1e-12);
    EXPECT_NEAR(v, 0.4, 1e-12);
}

TEST_F(PatchEstimates, DamagedCompositeDataGivesNullEstimatesWithoutAWalk)
{
    CPS_s* sound = flat_cps();
    CPS_s* wide = flat_cps();
    wide->bezier->vertex_dimension = 5;
    CPS_s* more_columns = flat_cps();
    more_columns->bezier->col_count = 5;  // the arrays hold 3 x 2 patches
    CPS_s* linear = flat_cps();
    linear->bezier->u_order = 1;
    struct damaged_case {
        const char* name;
        node* surface;
        int column, row;
    };
    const damaged_case cases[] = {
        {"column 5 of 3", as_node(GDS_create_parasurf(sound, 5, 0, '+', DS_temporary)), 5, 0},
        {"row -1", as_node(GDS_create_parasurf(sound, 0, -1, '+', DS_temporary)), 0, -1},
        {"row 2 of 2", as_node(GDS_create_parasurf(sound, 0, 2, '+', DS_temporary)), 0, 2},
        {"vertex dimension 5", as_node(GDS_create_parasurf(wide, 1, 0, '+', DS_temporary)), 1, 0},
        {"more columns than patches", as_node(GDS_create_parasurf(more_columns, 4, 1, '+', DS_temporary)), 4, 1},
        {"u order 1", as_node(GDS_create_parasurf(linear, 1, 0, '+', DS_temporary)), 1, 0},
    };
    for (const damaged_case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* parasurf = reinterpret_cast<const PARASURF_s*>(c.surface);
        double u = 0, v = 0;
        ASSERT_EQ(raised_by([&] { REL_est_parms_on_parasurf(&u, &v, {1.3, 0.4, 0}, as_node(parasurf->cps), c.column,
                                                            c.row); }),
                  "");
        EXPECT_EQ(u, NULL_DOUBLE);
        EXPECT_EQ(v, NULL_DOUBLE);
        REL_su_est_s estimate{};
        ASSERT_EQ(raised_by([&] { REL_est_parms_on_surface(&estimate, c.surface, {1.3, 0.4, 0}, 0, NULL_DOUBLE); }),
                  "");
        EXPECT_EQ(estimate.parms[0], NULL_DOUBLE);
    }
    for (CPS_s* damaged : {wide, more_columns, linear}) {
        double u = 0, v = 0;
        ASSERT_EQ(raised_by([&] { REL_est_parms_on_cps(&u, &v, {1.3, 0.4, 0}, as_node(damaged)); }), "");
        EXPECT_EQ(u, NULL_DOUBLE);
    }
}

TEST_F(PatchEstimates, WorkMemoryIsFreedWhenAWalkUnwinds)
{
    node* cps = as_node(flat_cps());
    double u = 0, v = 0;
    // The first walk caches boxes and builds the patches' hulls.
    raised_by([&] { REL_est_parms_on_cps(&u, &v, {1.3, 0.4, 0}, cps); });
    const int blocks = temporary_blocks();
    const std::string raised = raised_by([&] { REL_est_parms_on_cps(&u, &v, {1.3, 0.4, 0}, cps); });
    EXPECT_TRUE(raised == "" || raised == "CNS_pvec_in_hull") << raised;
    EXPECT_EQ(temporary_blocks(), blocks) << "the net buffer is freed on every exit";
}

TEST_F(PatchEstimates, PeSurfaceEstimatesFromItsTree)
{
    // The inclined plane z = u: its bicubic patches are exact, so the
    // estimate of a point off the plane is its foot.
    node* incline = as_node(pe_surface_with_tree("ZEL/incline", 1));
    const double k = 0.5 * std::sqrt(0.5);
    double u = 0, v = 0;
    REL_est_parms_on_pe_surf(&u, &v, {0.3 - k, 0.7, 0.3 + k}, incline);
    EXPECT_NEAR(u, 0.3, 1e-12);
    EXPECT_NEAR(v, 0.7, 1e-12);

    // Without its tree a PE surface has no estimate.
    PE_SURF_s* bare = pe_surface_with_tree("ZEL/incline", 1);
    bare->approx = nullptr;
    REL_est_parms_on_pe_surf(&u, &v, {0.3, 0.7, 0.3}, as_node(bare));
    EXPECT_EQ(u, NULL_DOUBLE);
    EXPECT_EQ(v, NULL_DOUBLE);
}

TEST_F(PatchEstimates, PeSurfacePointsAreEstimatedNearTheirParameters)
{
    // z = 0.1 sin(2 pi u), one period over the unit square, on 4 x 4 patches.
    node* corrugated = as_node(pe_surface_with_tree("ZEL/corrugated", 2, 0.1));
    for (int k = 0; k < 20; ++k) {
        const double u = 0.03 + 0.94 * std::fmod(0.618034 * k, 1.0);
        const double v = 0.03 + 0.94 * std::fmod(0.414214 * k + 0.2, 1.0);
        svec on{};
        ASSERT_EQ(QSU_svec_at_parms(&on, nullptr, 0, 0, u, v, corrugated, false, false), 0);
        REL_su_est_s estimate{};
        const std::string raised =
            raised_by([&] { REL_est_parms_on_surface(&estimate, corrugated, on.pvec, 0, NULL_DOUBLE); });
        ASSERT_FALSE(raised == "CNS_pvec_in_hull") << "the hull test failed: CNS_pvec_in_hull raised a failure";
        ASSERT_EQ(raised, "") << "point " << k;
        // A projection onto control points, a few hundredths of a patch off.
        EXPECT_NEAR(estimate.parms[0], u, 1e-2) << "point " << k;
        EXPECT_NEAR(estimate.parms[1], v, 1e-2) << "point " << k;
    }
}
