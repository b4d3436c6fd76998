// Knot insertion into expanded arrays: the counts at the ends and inside,
// several values at once against single insertions, clamping by insertion,
// periodic arrays; every result traces the curve it came from.
#include "kernel/maths/spl.h"

#include "tests/kernel/maths/spl_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace spl_test;

namespace {

// An unclamped uniform cubic in 2-d: valid range [3, 4].
const std::vector<double> uniform_knots = {0, 1, 2, 3, 4, 5, 6, 7};
// Eight knots less order 4 leave four vertices, so these eight numbers are four x, y pairs, and
// the valid range is the single span between knots 3 and 4.
const std::vector<double> uniform_vertices = {0, 0, 1, 2, 3, 1, 4, 3};

// A clamped cubic with one interior knot, in 3-d: valid range [0, 2].
const std::vector<double> clamped_knots = {0, 0, 0, 0, 1, 2, 2, 2, 2};
// Nine knots less order 4 give five vertices of three values each. Both ends already hold four
// copies, so the curve starts at the first vertex and ends at the last.
const std::vector<double> clamped_vertices = {0, 0, 0, 1, 2, 0, 2, -1, 1, 3, 1, 2, 4, 0, 0};

// Plain pair without a destructor: whoever calls make must hand both members to free_arrays, or
// the live_blocks check at the end of the test fails.
struct arrays {
    SPL_knot_array ka;
    SPL_vertex_array va;
};

// Each call builds fresh arrays. Insertion changes its arguments in place, so a test calls this
// once for the arrays it changes and again for the untouched reference.
arrays make(const std::vector<double>& knots, const std::vector<double>& vertices, int dim, bool periodic = false)
{
    return {knot_array(knots, periodic), vertex_array(vertices, dim)};
}

TEST_F(SplArrays, SingleInsertionsKeepTheCurve)
{
    struct {
        const char* name;
        // References to the constants above, not copies; those vectors outlive the table.
        const std::vector<double>& knots;
        const std::vector<double>& vertices;
        int dim;
        double t;
        // Expected growth of both counts. It is 0 at 3.0 and 4.0, the ends of the unclamped range,
        // where the inserted copy takes the place of a knot outside the range instead of
        // lengthening the array.
        int added;
    } const cases[] = {
        {"start knot of an unclamped array keeps both counts", uniform_knots, uniform_vertices, 2, 3.0, 0},
        {"end knot of an unclamped array keeps both counts", uniform_knots, uniform_vertices, 2, 4.0, 0},
        {"interior value of an unclamped array adds one of each", uniform_knots, uniform_vertices, 2, 3.25, 1},
        {"interior value of a clamped array", clamped_knots, clamped_vertices, 3, 0.4, 1},
        {"existing interior knot", clamped_knots, clamped_vertices, 3, 1.0, 1},
        {"value in the last span", clamped_knots, clamped_vertices, 3, 1.9, 1},
    };
    for (const auto& c : cases) {
        arrays before = make(c.knots, c.vertices, c.dim);
        arrays after = make(c.knots, c.vertices, c.dim);
        // Vertices come first and knots second here, while SPL_clamp_by_insertion takes the knots
        // first.
        SPL_insert_knot(&after.va, &after.ka, 4, c.t);
        EXPECT_EQ(after.ka.n_knots, before.ka.n_knots + c.added) << c.name;
        EXPECT_EQ(after.va.n_vertices, before.va.n_vertices + c.added) << c.name;
        // Knots less vertices must stay at the order, 4, whether or not the counts grew;
        // evaluation relies on that relation.
        EXPECT_EQ(after.ka.n_knots - after.va.n_vertices, 4) << c.name;
        // Right counts alone would not show a wrongly blended vertex, so the curves themselves are
        // compared as well.
        expect_same_spline(before.ka, before.va, after.ka, after.va, 4, c.name);
        free_arrays(before.ka, before.va);
        free_arrays(after.ka, after.va);
    }
    EXPECT_EQ(live_blocks(), 0);
}

// The batch call has to agree with a loop of single calls. The values are deliberately not sorted
// in the first case, so callers need not order them.
TEST_F(SplArrays, SeveralInsertionsEqualSingleOnes)
{
    struct {
        const char* name;
        std::vector<double> values;
    } const cases[] = {
        {"three interior values", {0.25, 1.5, 0.75}},
        {"the same value three times", {1.0, 1.0, 1.0}},
        {"an end among others", {0.0, 0.5, 2.0}},
    };
    for (const auto& c : cases) {
        arrays once = make(clamped_knots, clamped_vertices, 3);
        arrays single = make(clamped_knots, clamped_vertices, 3);
        SPL_insert_knots(&once.va, &once.ka, 4, c.values.data(), static_cast<int>(c.values.size()));
        for (const double t : c.values) SPL_insert_knot(&single.va, &single.ka, 4, t);
        // Compared exactly, without a tolerance: the batch must do the same arithmetic in the same
        // order as the single insertions, and a merely equivalent algorithm could fail here by
        // rounding.
        EXPECT_EQ(knots_of(once.ka), knots_of(single.ka)) << c.name;
        EXPECT_EQ(vertices_of(once.va), vertices_of(single.va)) << c.name;
        // Both other pairs have been changed by now, so the reference curve needs a third, fresh
        // pair.
        arrays original = make(clamped_knots, clamped_vertices, 3);
        expect_same_spline(original.ka, original.va, once.ka, once.va, 4, c.name);
        free_arrays(original.ka, original.va);
        free_arrays(once.ka, once.va);
        free_arrays(single.ka, single.va);
    }
    EXPECT_EQ(live_blocks(), 0) << "the spare buffer pair and the old arrays are freed";
}

TEST_F(SplArrays, ClampingByInsertion)
{
    arrays before = make(uniform_knots, uniform_vertices, 2);
    arrays clamped = make(uniform_knots, uniform_vertices, 2);
    // The range is [3, 4] and each end starts with one copy, so three more go in at each end. The
    // knots outside the range disappear, which leaves eight knots and four vertices as before.
    SPL_clamp_by_insertion(&clamped.ka, &clamped.va, 4);
    EXPECT_EQ(knots_of(clamped.ka), (std::vector<double>{3, 3, 3, 3, 4, 4, 4, 4}));
    EXPECT_EQ(clamped.va.n_vertices, 4);
    expect_same_spline(before.ka, before.va, clamped.ka, clamped.va, 4, "clamped uniform cubic");
    // The clamped ends are the curve's end points.
    const auto start = spline_point(before.ka, before.va, 4, 3.0);
    EXPECT_NEAR(clamped.va.vertices[0], start[0], 1e-12);
    EXPECT_NEAR(clamped.va.vertices[1], start[1], 1e-12);

    // Already clamped: nothing changes.
    arrays already = make(clamped_knots, clamped_vertices, 3);
    SPL_clamp_by_insertion(&already.ka, &already.va, 4);
    // Exact equality again: a clamped array must come back with the very same values, not ones
    // recomputed to within rounding.
    EXPECT_EQ(knots_of(already.ka), clamped_knots);
    EXPECT_EQ(vertices_of(already.va), clamped_vertices);
    free_arrays(before.ka, before.va);
    free_arrays(clamped.ka, clamped.va);
    free_arrays(already.ka, already.va);
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(SplArrays, PeriodicInsertionKeepsTheCopies)
{
    // A periodic cubic of five distinct vertices over the period [0, 5].
    const std::vector<double> period = {0, 1, 2, 3, 4, 5};
    const std::vector<double> five = {1, 0, 0.3, 1, -0.8, 0.6, -0.8, -0.6, 0.3, -1};
    double* knots = nullptr;
    double* vertices = nullptr;
    int n = 0, nv = 0;
    // Both output arrays are allocated by the call and owned here. Their contents are copied into
    // vectors and freed at once, so that every case can start from the same completed arrays.
    SPL_make_periodic_knots(&knots, &n, &vertices, &nv, period.data(), 6, five.data(), 5, 4, 2);
    const std::vector<double> full_knots(knots, knots + n);
    const std::vector<double> full_vertices(vertices, vertices + 2 * nv);
    DS_free(knots);
    DS_free(vertices);

    struct {
        const char* name;
        // Values beside the ends, such as 0.5 and 4.5, affect vertices that also exist as wrapped
        // copies, and 0.0 is the same point of the loop as 5.0. Original and copy must change
        // together.
        std::vector<double> values;
    } const cases[] = {
        {"near the start of the period", {0.5}},
        {"near the end of the period", {4.5}},
        {"in the middle", {2.5}},
        {"at an interior knot twice", {2.0, 2.0}},
        {"at the start knot", {0.0}},
        {"several across the period", {0.25, 4.75, 2.5}},
    };
    for (const auto& c : cases) {
        // The vectors carry only numbers, so the periodic flag has to be passed again for the
        // insertion to treat the arrays as a loop.
        arrays before = make(full_knots, full_vertices, 2, true);
        arrays after = make(full_knots, full_vertices, 2, true);
        SPL_insert_knots(&after.va, &after.ka, 4, c.values.data(), static_cast<int>(c.values.size()));
        EXPECT_TRUE(after.ka.periodic) << c.name;
        // Taken after the insertion, because the added knots raise the number of vertices in one
        // period and with it the distance from an entry to its copy.
        const int s = SPL_periodic_vertex_count(after.ka.knots, after.ka.n_knots, 4);
        // The valid range of an order 4 array runs from index 3 to index n_knots - 4; its length
        // is the period, which insertion must leave at 5.
        const double p = after.ka.knots[after.ka.n_knots - 4] - after.ka.knots[3];
        EXPECT_NEAR(p, 5.0, 1e-12) << c.name;
        for (int i = 0; i + s < after.ka.n_knots; ++i)
            EXPECT_NEAR(after.ka.knots[i + s], after.ka.knots[i] + p, 1e-12) << c.name << ": knot " << i;
        // Knots one period apart are compared with a tolerance because adding p rounds, but a
        // wrapped vertex has to be bit for bit the same as its original.
        for (int i = 0; i + s < after.va.n_vertices; ++i)
            for (int d = 0; d < 2; ++d)
                EXPECT_EQ(after.va.vertices[2 * (i + s) + d], after.va.vertices[2 * i + d])
                    << c.name << ": vertex " << i << " and its copy";
        expect_same_spline(before.ka, before.va, after.ka, after.va, 4, c.name);
        free_arrays(before.ka, before.va);
        free_arrays(after.ka, after.va);
    }
    EXPECT_EQ(live_blocks(), 0);
}

}  // namespace
