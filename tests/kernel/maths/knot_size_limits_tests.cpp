// Size limits of knot insertion and degree raising: work sizes counted past
// an int, blocks past what may be taken refused, and results whose counts
// would pass their 16-bit fields refused rather than wrapped.
#include "kernel/construct/bcu.h"
#include "kernel/facet/bcu.h"
#include "kernel/maths/bcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/bsu.h"
#include "tests/kernel/maths/bsurf_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class KnotSizeLimits : public BsurfProps {};

// A clamped curve of `degree` on the knots 0, 0.5 (multiplicity 1), 1:
// degree + 2 vertices of dimension `dim` (all zero).
NURBS_CURVE_s* high_degree_curve(int degree, int dim)
{
    const std::vector<double> vertices(static_cast<std::size_t>(degree + 2) * dim, 0.0);
    return bge_test_curve(degree, dim, false, {{0, 0.5, 1}, {degree + 1, 1, degree + 1}}, vertices);
}

// A clamped degree-1 curve of n vertices on the knots 0 ... n - 1.
NURBS_CURVE_s* long_linear_curve(int n)
{
    bge_test_knots k;
    for (int i = 0; i < n; ++i) {
        k.knots.push_back(i);
        k.mults.push_back(i == 0 || i == n - 1 ? 2 : 1);
    }
    std::vector<double> vertices(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) vertices[i] = i;
    return bge_test_curve(1, 1, false, k, vertices);
}

bool warned(const report_capture& reports, const std::string& text)
{
    for (const captured_report& r : reports.all())
        if (r.format == text) return true;
    return false;
}

}  // namespace

TEST_F(KnotSizeLimits, InsertionWorkSizeIsCountedPastAnInt)
{
    struct row {
        int degree;
        long long w;
        long long doubles;
    };
    const row rows[] = {
        {3, 4, 46},
        // A u row of a surface of 32,767 v vertices of dimension 4.
        {1000, 131068, 2000 + 501501LL * 131068},
        // A curve of the highest degree its fields hold: just inside an int.
        {32766, 4, 65532 + 536854528LL * 4},
        // A u row of 32,767 vertices at that degree.
        {32766, 131068, 65532 + 536854528LL * 131068},
    };
    for (const row& r : rows)
        EXPECT_EQ(BGE_insertion_work_size(r.degree, r.w), r.doubles) << r.degree << " x " << r.w;
}

TEST_F(KnotSizeLimits, WorkBlockPastTheLimitIsNotTaken)
{
    double mine[8] = {};
    struct row {
        const char* name;
        double* given;
        long long given_size;
        long long needed;
        bool expect_block;
        bool expect_given;
    };
    const row rows[] = {
        {"caller's block is big enough", mine, 8, 8, true, true},
        {"caller's block too small: one taken", mine, 8, 9, true, false},
        {"bytes past an int, wrapping to 524,272", nullptr, 0, (1LL << 29) + 65534, false, false},
        {"one past the limit", nullptr, 0, BGE_most_block_doubles + 1, false, false},
        {"a caller's block of any size is used", mine, BGE_most_block_doubles + 1, BGE_most_block_doubles + 1, true,
         true},
    };
    for (const row& r : rows) {
        DS_block_scope owner;
        double* block = BGE_work_block(owner, r.given, r.given_size, r.needed);
        EXPECT_EQ(block != nullptr, r.expect_block) << r.name;
        EXPECT_EQ(block == mine, r.expect_given) << r.name;
    }
}

// Degree 16,383 in dimension 4: the insertion's work block is about 2^29
// doubles, whose bytes wrap an int to a block of 524,272 bytes. Each
// operation must refuse (result 1) rather than take or use such a block.
TEST_F(KnotSizeLimits, HighDegreeCurveOperationsAreRefused)
{
    const int p = 16383;
    NURBS_CURVE_s* c = high_degree_curve(p, 4);
    ASSERT_EQ(BGE_check_nurbs_curve(c), 0);
    const int reals = 4 * (c->n_vertices + 2 * p);
    const int knots = c->n_knots + 4;

    struct row {
        const char* name;
        int (*run)(NURBS_CURVE_s* c, NURBS_CURVE_s* target);
    };
    const row rows[] = {
        {"insert a knot", [](NURBS_CURVE_s* c, NURBS_CURVE_s* target) {
             return BCU_insert_knots(target, c, 0.25, 1, nullptr, 0);
         }},
        {"bezier form", [](NURBS_CURVE_s* c, NURBS_CURVE_s* target) {
             const NURBS_CURVE_s* out = nullptr;
             return BCU_make_bezier_form(&out, target, c, nullptr, 0);
         }},
        {"extract an interval", [](NURBS_CURVE_s* c, NURBS_CURVE_s* target) {
             return BCU_extract_interval(target, c, 0.25, 0.75, true, nullptr, 0, 0);
         }},
        {"raise the degree", [](NURBS_CURVE_s* c, NURBS_CURVE_s* target) {
             return BCU_raise_degree(target, c, 1, nullptr, 0);
         }},
    };
    for (const row& r : rows) {
        NURBS_CURVE_s* target = BGE_create_nurbs_curve(reals, knots);
        int status = -1;
        EXPECT_EQ(raised_by([&] { status = r.run(c, target); }), "") << r.name;
        EXPECT_EQ(status, 1) << r.name;
        BGE_free_nurbs_curve(target);
    }
    BGE_free_nurbs_curve(c);
}

TEST_F(KnotSizeLimits, InsertionPastTheCountLimitIsRefused)
{
    // A new knot adds one knot and one vertex: up to 32,767 of each fit.
    struct row {
        int n_vertices;
        int status;
    };
    const row rows[] = {
        {BGE_most_count - 1, 0},
        {BGE_most_count, 1},
    };
    for (const row& r : rows) {
        NURBS_CURVE_s* c = long_linear_curve(r.n_vertices);
        ASSERT_EQ(BGE_check_nurbs_curve(c), 0);
        NURBS_CURVE_s* target = BGE_create_nurbs_curve(r.n_vertices + 2, r.n_vertices + 2);
        report_capture reports;
        EXPECT_EQ(BCU_insert_knots(target, c, 0.5, 1, nullptr, 0), r.status) << r.n_vertices;
        if (r.status == 0) {
            EXPECT_EQ(target->n_vertices, BGE_most_count);
            EXPECT_EQ(target->n_knots, BGE_most_count);
        }
        EXPECT_EQ(warned(reports, "too many knots or vertices after insertion"), r.status != 0) << r.n_vertices;
        BGE_free_nurbs_curve(target);
        BGE_free_nurbs_curve(c);
    }
}

TEST_F(KnotSizeLimits, DegreeRaisingPastTheCountLimitIsRefused)
{
    // Degree 2 with interior knots of multiplicity 2: raising by one adds a
    // vertex per span, 10,924 knots giving 32,770 vertices.
    const int n_knots = 10924;
    bge_test_knots k;
    for (int i = 0; i < n_knots; ++i) {
        k.knots.push_back(i);
        k.mults.push_back(i == 0 || i == n_knots - 1 ? 3 : 2);
    }
    const int n_vertices = 2 * n_knots - 1;
    const std::vector<double> vertices(static_cast<std::size_t>(n_vertices), 1.0);
    NURBS_CURVE_s* c = bge_test_curve(2, 1, false, k, vertices);
    ASSERT_EQ(BGE_check_nurbs_curve(c), 0);
    NURBS_CURVE_s* target = BGE_create_nurbs_curve(n_vertices + n_knots + 8, n_knots + 8);
    report_capture reports;
    EXPECT_EQ(BCU_raise_degree(target, c, 1, nullptr, 0), 1);
    EXPECT_TRUE(warned(reports, "too many vertices after degree raising"));
    BGE_free_nurbs_curve(target);
    BGE_free_nurbs_curve(c);
}

TEST_F(KnotSizeLimits, DegreeRaisingPastTheDegreeLimitIsRefused)
{
    NURBS_CURVE_s* c = bge_test_curve(1, 1, false, {{0, 1}, {2, 2}}, {0, 1});
    NURBS_CURVE_s* target = BGE_create_nurbs_curve(8, 8);
    report_capture reports;
    EXPECT_EQ(BCU_raise_degree(target, c, BGE_most_count, nullptr, 0), 1);
    EXPECT_TRUE(warned(reports, "raised degree too high"));
    BGE_free_nurbs_curve(target);
    BGE_free_nurbs_curve(c);
}

// The same degree in u over a mesh of two v columns: a u insertion's rows
// are 4 doubles wide, its work block about 2^29 doubles.
TEST_F(KnotSizeLimits, HighDegreeSurfaceInsertionIsRefused)
{
    const int p = 16383;
    const std::vector<double> vertices(static_cast<std::size_t>(p + 1) * 2 * 2, 0.0);
    NURBS_SURF_s* s = bge_test_surf(p, 1, 2, false, {{0, 1}, {p + 1, p + 1}}, {{0, 1}, {2, 2}}, vertices);
    ASSERT_EQ(BGE_check_nurbs_surf(s), 0);
    NURBS_SURF_s* target = BGE_create_nurbs_surf(static_cast<int>(vertices.size()) + 4, 4, 4);
    report_capture reports;
    int status = -1;
    EXPECT_EQ(raised_by([&] { status = BSU_insert_knots(target, s, 0.5, 1, true, nullptr, 0); }), "");
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(warned(reports, "knot insertion work block too large"));
    BGE_free_nurbs_surf(target);
    BGE_free_nurbs_surf(s);
}
