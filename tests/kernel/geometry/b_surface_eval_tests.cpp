// The B-surface kind of the surface evaluator: agreement with the B-spline
// core inside the ranges, the side chosen at the range ends, the linear
// extension beyond them, periodic reduction and the null-parameter report;
// the parameteriser's hidden relaxation ranges, and the SP-curve fast path
// through cached polynomial patches.
#include "tests/kernel/geometry/eval_fixture.h"
#include "tests/kernel/maths/report_capture.h"
#include "kernel/base/pth.h"
#include "kernel/maths/qsu.h"
#include "kernel/solve/rel.h"

#include <vector>

namespace {

std::vector<double> net(int nu, int nv)
{
    std::vector<double> v;
    for (int a = 0; a < nu; ++a)
        for (int b = 0; b < nv; ++b) {
            v.push_back(a + 0.2 * std::sin(b));
            v.push_back(b + 0.3 * std::cos(a));
            v.push_back(std::sin(0.9 * a + 0.4 * b) + 0.1 * a * b);
        }
    return v;
}

// Bicubic, u knots 0, 1, 2.5, 3 (interior knots of multiplicity 1 and 2),
// v knots 0, 0.5, 1.
B_SURFACE_s* bicubic(bool u_periodic = false)
{
    const std::vector<double> vertices = net(7, 5);
    const double uk[] = {0, 1, 2.5, 3}, vk[] = {0, 0.5, 1};
    const int um[] = {4, 1, 2, 4}, vm[] = {4, 1, 4};
    return GDS_create_b_surface_of_data(3, 3, 7, 5, vertices.data(), 4, 3, uk, vk, um, vm, u_periodic, false,
                                        u_periodic, false, false, 3, '+', DS_temporary);
}

// A u-periodic bicubic over uniform knots 0 ... 7: valid u range [3, 4].
B_SURFACE_s* periodic_bicubic()
{
    const std::vector<double> vertices = net(4, 4);
    const double uk[] = {0, 1, 2, 3, 4, 5, 6, 7}, vk[] = {0, 1};
    const int um[] = {1, 1, 1, 1, 1, 1, 1, 1}, vm[] = {4, 4};
    return GDS_create_b_surface_of_data(3, 3, 4, 4, vertices.data(), 8, 2, uk, vk, um, vm, true, false, true, false,
                                        false, 3, '+', DS_temporary);
}

// The core's square array of orders (n, m) at (u, v) on the given sides.
std::vector<vector> core(const B_SURFACE_s* s, double u, double v, int n, int m, bool hu, bool hv,
                         bool triangular = false)
{
    std::vector<vector> out(16);
    BSU_lee_pt_and_deriv(&out[0].x, s->nurbs, u, v, n, m, triangular, hu, hv);
    return out;
}

}  // namespace

TEST_F(Evaluation, BSurfaceInsideItsRangesIsTheCore)
{
    B_SURFACE_s* s = bicubic();
    node* n = reinterpret_cast<node*>(s);
    const double parms[][2] = {{0.3, 0.2}, {1.0, 0.5}, {2.5, 0.7}, {2.9, 0.0}, {0.0, 0.99}};
    for (const auto& p : parms) {
        vector d[9];
        svec at{};
        ASSERT_EQ(QSU_svec_at_parms(&at, d, 2, 2, p[0], p[1], n, false, false), 0);
        const std::vector<vector> expected = core(s, p[0], p[1], 2, 2, true, true);
        for (int k = 0; k < 9; ++k) EXPECT_EQ(d[k], expected[k]) << p[0] << ", " << p[1] << " entry " << k;
        EXPECT_EQ(at.pvec, expected[0]);
        vector t[6];
        ASSERT_EQ(QSU_svec_at_parms(&at, t, 2, 2, p[0], p[1], n, true, false), 0);
        const std::vector<vector> tri = core(s, p[0], p[1], 2, 2, true, true, true);
        for (int k = 0; k < 6; ++k) EXPECT_EQ(t[k], tri[k]) << "triangular entry " << k;
    }
}

TEST_F(Evaluation, BSurfaceRangeEndsAndLinearExtension)
{
    B_SURFACE_s* s = bicubic();
    node* n = reinterpret_cast<node*>(s);
    const double v = 0.3;

    // At the high end, not handed: the last span, from below.
    vector d[9];
    svec at{};
    ASSERT_EQ(QSU_svec_at_parms(&at, d, 2, 2, 3.0, v, n, false, false), 0);
    const std::vector<vector> below = core(s, 3.0, v, 2, 2, false, true);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(d[k], below[k]) << "entry " << k;

    // Handed from above at the high end: the linear continuation.
    ASSERT_EQ(QSU_handed_svec_at_parms(&at, d, 2, 2, 3.0, v, n, false, true, true), 0);
    EXPECT_LT(gap(d[0], below[0]), 1e-14);
    EXPECT_LT(gap(d[1], below[1]), 1e-14);
    EXPECT_EQ(d[2], (vector{0, 0, 0})) << "no second u derivative beyond the end";
    EXPECT_EQ(at.u, 3.0);

    // Half a unit beyond: S + 0.5 S_u, with the v entries continued too.
    ASSERT_EQ(QSU_svec_at_parms(&at, d, 2, 2, 3.5, v, n, false, false), 0);
    EXPECT_LT(gap(d[0], below[0] + 0.5 * below[1]), 1e-13);
    EXPECT_LT(gap(d[1], below[1]), 1e-13);
    EXPECT_EQ(d[2], (vector{0, 0, 0}));
    EXPECT_LT(gap(d[3], below[3] + 0.5 * below[4]), 1e-13);
    EXPECT_LT(gap(d[6], below[6] + 0.5 * below[7]), 1e-13) << "D(0,2) = S_vv + du S_uvv";
    EXPECT_EQ(at.u, 3.5);

    // Beyond both: the bilinear continuation from the corner.
    ASSERT_EQ(QSU_svec_at_parms(&at, d, 1, 1, -0.25, 1.5, n, false, false), 0);
    const std::vector<vector> corner = core(s, 0.0, 1.0, 1, 1, true, false);
    EXPECT_LT(gap(d[0], corner[0] - 0.25 * corner[1] + 0.5 * corner[2] - 0.125 * corner[3]), 1e-13);
    EXPECT_LT(gap(d[1], corner[1] + 0.5 * corner[3]), 1e-13);
    EXPECT_LT(gap(d[2], corner[2] - 0.25 * corner[3]), 1e-13);
    EXPECT_LT(gap(d[3], corner[3]), 1e-13);
}

TEST_F(Evaluation, PeriodicBSurfaceReducesIntoItsPeriod)
{
    B_SURFACE_s* s = periodic_bicubic();
    node* n = reinterpret_cast<node*>(s);
    vector d[4];
    svec at{};
    ASSERT_EQ(QSU_svec_at_parms(&at, d, 1, 1, 3.0 + 3.0 + 0.25, 0.4, n, false, false), 0);
    const std::vector<vector> expected = core(s, 3.25, 0.4, 1, 1, true, true);
    for (int k = 0; k < 4; ++k) EXPECT_LT(gap(d[k], expected[k]), 1e-13) << "entry " << k;
    ASSERT_EQ(QSU_svec_at_parms(&at, d, 1, 1, 3.0 - 2.0 + 0.75, 0.4, n, false, false), 0);
    EXPECT_LT(gap(d[0], core(s, 3.75, 0.4, 1, 1, true, true)[0]), 1e-13);
}

TEST_F(Evaluation, BSurfaceNullParameterIsReported)
{
    B_SURFACE_s* s = bicubic();
    report_capture reports;
    vector point{};
    int status = 0;
    vector d[4];
    QSU__svec_at_parms_b_surface(&point, &status, d, 1, 1, 0.5, NULL_DOUBLE, s, false, false, true, true);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(vector_is_null(point));
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].format, "null parameter: %lf %lf");
    EXPECT_EQ(reports.all()[0].file, "QSU_B_SURFACE_PARAMETER");
}

TEST_F(Evaluation, BSurfaceSmallEvaluationTest)
{
    B_SURFACE_s* s = bicubic();
    EXPECT_TRUE(QSU_is_simple_surface(reinterpret_cast<node*>(s), 1, 1));
    EXPECT_FALSE(QSU_is_simple_surface(reinterpret_cast<node*>(s), 4, 1)) << "orders above 3";
    EXPECT_FALSE(QSU_is_simple_surface(reinterpret_cast<node*>(s), 10, 10)) << "more than 81 entries";
    EXPECT_TRUE(QSU__b_surface_is_small(s, 2, 2));
}

// The parameteriser relaxes without the surface's own relaxation ranges:
// working intervals that exclude the point's parameters must not confine
// it, and the ranges are back on the surface afterwards, also when the
// second stage unwinds.
TEST_F(Evaluation, BSurfaceParameteriserHidesTheRelaxationRanges)
{
    B_SURFACE_s* s = bicubic();
    node* n = reinterpret_cast<node*>(s);
    auto* range = static_cast<REL_range_s*>(DS_alloc(static_cast<int>(sizeof(REL_range_s)), 2, nullptr));
    const interval none{NULL_DOUBLE, NULL_DOUBLE};
    for (REL_range_slot& slot : range->slot) slot = {none, none, none, none};
    range->slot[PTH_self()] = {{2.6, 3.0}, {0.8, 1.0}, {2.6, 3.0}, {0.8, 1.0}};
    DS_attach_ephemeral(n, range, REL_range_eph_class);

    svec on{};
    ASSERT_EQ(QSU_svec_at_parms(&on, nullptr, 0, 0, 1.3, 0.4, n, false, false), 0);
    svec found = on;
    found.u = found.v = NULL_DOUBLE;
    int answer = -1;
    const std::string raised = raised_by([&] { answer = QSU__parameterise_b_surface(&found, 1.2, 0.45); });
    ASSERT_EQ(raised, "") << "the first relaxation finds a point on the surface";
    EXPECT_EQ(answer, 0);
    EXPECT_NEAR(found.u, 1.3, 1e-7);
    EXPECT_NEAR(found.v, 0.4, 1e-7);
    EXPECT_EQ(DS_find_ephemeral(n, REL_range_eph_class), range) << "ranges back after success";
    EXPECT_EQ(range->slot[PTH_self()].u_working.low, 2.6) << "and unchanged";

    // A point off the surface reaches the box relaxation; the ranges come
    // back whether or not it unwinds.
    svec off = on;
    off.pvec = on.pvec + vector{0.0, 0.0, 0.5};
    off.u = off.v = NULL_DOUBLE;
    const std::string second = raised_by([&] { QSU__parameterise_b_surface(&off, NULL_DOUBLE, NULL_DOUBLE); });
    if (second.empty()) {
        EXPECT_EQ(DS_find_ephemeral(n, REL_range_eph_class), range);
    } else {
        EXPECT_EQ(second, "REL_to_surface_in_box");
        EXPECT_EQ(DS_find_ephemeral(n, REL_range_eph_class), range) << "ranges back after the unwind";
    }
}

// The SP-curve fast path answers from a polynomial patch already cached on
// the B-surface, equal to the surface evaluator, and declines (the caller
// then uses the evaluator) wherever it has no such patch.
TEST_F(Evaluation, SpCurveFastPathUsesOnlyCachedPatches)
{
    B_SURFACE_s* s = bicubic();
    node* n = reinterpret_cast<node*>(s);
    vector d[6];
    EXPECT_FALSE(QCU__sp_fast_surface_point(d, n, 0.3, 0.2, 1)) << "no cache";
    ASSERT_TRUE(QSU_b_surf_make_poly_data(s, 4, 2, true));
    EXPECT_FALSE(QCU__sp_fast_surface_point(d, n, 0.3, 0.2, 1)) << "no patch made for the span yet";

    // Fill the patch of the spans holding (0.3, 0.2), from the right.
    POLYNOMIAL_PATCH_s* patch = nullptr;
    vector scratch[6];
    ASSERT_EQ(BSU_polynomial_eval(scratch, s->data->polynomial_patches, &patch, s->nurbs, 0.3, 0.2, 2, 2, true, true,
                                  true, false),
              0);
    const double parms[][2] = {{0.3, 0.2}, {0.7, 0.45}, {0.0, 0.0}};
    for (const auto& p : parms) {
        SCOPED_TRACE(p[0]);
        ASSERT_TRUE(QCU__sp_fast_surface_point(d, n, p[0], p[1], 2));
        vector e[6];
        svec at{};
        ASSERT_EQ(QSU_svec_at_parms(&at, e, 2, 2, p[0], p[1], n, true, false), 0);
        for (int k = 0; k < 6; ++k) EXPECT_LT(gap(d[k], e[k]), 1e-10) << "entry " << k;
    }
    struct declined {
        const char* name;
        double u, v;
        int n;
    };
    const declined rows[] = {
        {"another u span", 1.5, 0.2, 1},
        {"another v span", 0.3, 0.7, 1},
        {"three derivatives", 0.3, 0.2, 3},
        {"beyond the open low end", -0.2, 0.2, 0},
    };
    for (const declined& r : rows) EXPECT_FALSE(QCU__sp_fast_surface_point(d, n, r.u, r.v, r.n)) << r.name;
    node* plane = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
    EXPECT_FALSE(QCU__sp_fast_surface_point(d, plane, 0.3, 0.2, 0)) << "not a B-surface";

    // An SP-curve through the cached span: the fast entry and the general
    // evaluator agree.
    const double uv[] = {0.1, 0.1, 0, 0.8, 0.4, 0};
    const double knots[] = {0, 1};
    const int mults[] = {2, 2};
    B_CURVE_s* line = GDS_create_b_curve(3, 1, 2, uv, 2, knots, mults, false, false, false, DS_temporary);
    SP_CURVE_s* sp = GDS_create_sp_curve(line, n, DS_temporary);
    vector fast[3], plain[3];
    cvec a{}, b{};
    ASSERT_EQ(QCU_sp_cvec_at_parm_fast(&a, fast, 2, 0.5, sp), 0);
    ASSERT_EQ(QCU_cvec_at_parm(&b, plain, 2, 0.5, reinterpret_cast<node*>(sp)), 0);
    for (int k = 0; k < 3; ++k) EXPECT_LT(gap(fast[k], plain[k]), 1e-10) << "element " << k;
    EXPECT_LT(gap(a.pvec, b.pvec), 1e-12);
}

// Whether an SP-curve may take the fast path: its B-curve of degree at most
// 9 asked for at most three derivatives, on a surface that evaluates
// without work memory.
TEST_F(Evaluation, SpCurveFastEvaluationNeedsASmallCurveOnASimpleSurface)
{
    node* plane = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
    node* offset = reinterpret_cast<node*>(GDS_create_offset_surf(plane, 0.5, '+', DS_temporary));
    const double knots[] = {0, 1};
    const int line_mults[] = {2, 2};
    const double line_uv[] = {0.1, 0.1, 0, 0.8, 0.4, 0};
    B_CURVE_s* line = GDS_create_b_curve(3, 1, 2, line_uv, 2, knots, line_mults, false, false, false, DS_temporary);
    // Degree 10: eleven control points on one Bezier span.
    std::vector<double> high_uv;
    for (int i = 0; i <= 10; ++i) high_uv.insert(high_uv.end(), {0.1 * i, 0.05 * i, 0.0});
    const int high_mults[] = {11, 11};
    B_CURVE_s* high =
        GDS_create_b_curve(3, 10, 11, high_uv.data(), 2, knots, high_mults, false, false, false, DS_temporary);
    struct row {
        const char* name;
        B_CURVE_s* curve;
        node* surface;
        int n;
        bool ok;
    };
    const row rows[] = {
        {"line on a plane, point only", line, plane, 0, true},
        {"line on a plane, three derivatives", line, plane, 3, true},
        {"line on a plane, four derivatives", line, plane, 4, false},
        {"degree 10 on a plane", high, plane, 1, false},
        {"line on an offset surface", line, offset, 1, false},
    };
    for (const row& r : rows) {
        SP_CURVE_s* sp = GDS_create_sp_curve(r.curve, r.surface, DS_temporary);
        EXPECT_EQ(QCU_sp_curve_fast_eval_ok(sp, r.n), r.ok) << r.name;
    }
}
