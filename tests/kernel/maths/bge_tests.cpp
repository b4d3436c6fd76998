// Knot vectors in multiplicity form, span search, knot location, Bernstein
// evaluation, binomials and the NURBS data checks and resizing.
#include "kernel/maths/bge.h"

#include "tests/kernel/maths/bge_reference.h"
#include "tests/kernel/maths/bge_test_data.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Checks the knot and NURBS routines against hand-worked tables and a reference evaluator. The
// knot vector, span search and Bernstein tests work on local arrays, while the binomial, check and
// resize tests run in a node store and end by expecting no live blocks. Most tables carry a name
// per row that is printed on failure. Tests that expect reports or none open a report_capture
// before the call.
std::vector<BGE_mult> mults(std::initializer_list<int> m) { return {m.begin(), m.end()}; }

TEST(BgeKnotVectors, PositionsSumsAndExtraction)
{
    const auto m = mults({4, 1, 1, 4});
    // Knots are counted with their copies. Four copies are reached at index 0 from the start and
    // at index 3 from the end, and index 1 is the first one past them. The sum takes its last
    // index inclusively: 4 + 1 + 1 = 6.
    EXPECT_EQ(BGE_knot_index_from_start(4, 4, m.data()), 0);
    EXPECT_EQ(BGE_knot_index_from_end(4, 4, m.data()), 3);
    EXPECT_EQ(BGE_knot_index_past(m.data(), 4), 1);
    EXPECT_EQ(BGE_mult_sum(m.data(), 2), 6);

    int first, last, count, first_mult, last_mult;
    // Degree 3 needs four copies up to and including knot 1: one of knot 1 itself and three of the
    // four at knot 0. The same holds mirrored from knot 2, so knots 0 to 3 are taken with end
    // multiplicities of 3.
    BGE_extract_init(m.data(), 3, 1, 2, &first, &last, &count, &first_mult, &last_mult);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(first_mult, 3);
    EXPECT_EQ(last, 3);
    EXPECT_EQ(last_mult, 3);
    EXPECT_EQ(count, 4);

    const double u[] = {0, 1, 2, 3};
    double out[10];
    // Indices 1 to 3 are expanded inclusively to 1, 2, 3, 3, 3, 3, which is six values with the
    // last at out[5].
    EXPECT_EQ(BGE_expand_knots(out, m.data(), u, 1, 3), 6);
    EXPECT_EQ(out[5], 3.0);
}

TEST(BgeKnotVectors, ExtractionBeforeTheValidRangeUnwinds)
{
    const auto m = mults({1, 1, 1, 1, 1, 1, 1, 1});
    int first, last, count, first_mult, last_mult;
    report_capture reports;
    const int code = ERR_protect(
        [&] {
            // Only two copies lie at or before index 1, where degree 3 needs four, so the call
            // must raise an error instead of returning.
            BGE_extract_init(m.data(), 3, 1, 5, &first, &last, &count, &first_mult, &last_mult);
            return 0;
        },
        [](const ERR_record& r) { return r.code; });
    // If nothing were raised, the body's 0 would arrive here and fail the comparison.
    EXPECT_EQ(code, 161);
}

TEST(BgeKnotVectors, Classification)
{
    struct row {
        const char* name;
        std::vector<int> m;
        std::vector<double> u;
        int kind;
    };
    // The most specific kind wins: 4, 1, 1, 4 on even knots is also clamped, yet answers clamped
    // uniform. An interior multiplicity equal to the degree makes the Bezier form, and the last
    // row shows it does not depend on the end multiplicities. Moving one knot from 2 to 2.5 is
    // enough to turn uniform into general.
    const row rows[] = {
        {"clamped uniform", {4, 1, 1, 4}, {0, 1, 2, 3}, BGE_knots_clamped_uniform},
        {"bezier form", {4, 3, 3, 4}, {0, 1, 2, 3}, BGE_knots_bezier},
        {"clamped", {4, 2, 1, 4}, {0, 1, 2, 3}, BGE_knots_clamped},
        {"uniform", {1, 1, 1, 1}, {0, 1, 2, 3}, BGE_knots_uniform},
        {"general", {1, 1, 1, 1}, {0, 1, 2.5, 3}, BGE_knots_general},
        {"bezier with one extra end knot", {1, 3, 3, 1}, {0, 1, 2, 3}, BGE_knots_bezier},
    };
    for (const row& r : rows) {
        std::vector<BGE_mult> m(r.m.begin(), r.m.end());
        EXPECT_EQ(BGE_classify_knots(3, 4, r.u.data(), m.data()), r.kind) << r.name;
    }
}

TEST(BgeKnotVectors, PeriodicCompletionAndStep)
{
    double u[16];
    BGE_mult m[16];
    for (int i = 0; i < 11; ++i) {
        u[i] = i - 3;
        m[i] = 1;
    }
    int n = 11;
    // The single knots -3 to 7 already repeat with the period 4 of the range [0, 4], so completion
    // must leave them as they are.
    BGE_complete_periodic_knots(u, m, &n, 4);
    EXPECT_EQ(n, 11);
    for (int i = 0; i < 11; ++i) EXPECT_EQ(u[i], i - 3);

    // This relies on the first call having left the arrays unchanged, so that index 5 is still the
    // knot 2. Its images one period away, -2 and 6, must become double as well. Four copies up to
    // and including 0 are then -2, -2, -1, 0, so -3 drops out; 7 drops out in the same way,
    // leaving 9 knots.
    m[5] = 2;  // a second copy of the knot 2
    n = 11;
    BGE_complete_periodic_knots(u, m, &n, 4);
    const std::vector<double> knots{-2, -1, 0, 1, 2, 3, 4, 5, 6};
    const std::vector<int> expected{2, 1, 1, 1, 2, 1, 1, 1, 2};
    // Fatal on mismatch, because the loop below indexes the nine-entry tables with n.
    ASSERT_EQ(n, 9);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(u[i], knots[i]) << i;
        EXPECT_EQ(m[i], expected[i]) << i;
    }

    // Both outputs start at values the expectations reject, so passing shows that the call wrote
    // them.
    bool last_period = false;
    int step = 0;
    const auto simple = mults({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    BGE_periodic_step(&last_period, &step, simple.data(), 11, 7, 5, 4);
    EXPECT_EQ(step, 4);
    EXPECT_TRUE(last_period);
}

// Span search over distinct knots 0, 1, 2 (clamped cubic, 4 1 4) and a
// periodic uniform cubic on [0, 2].
TEST(BgeSpanSearch, Table)
{
    // The two multiplicities belong to the knots at the ends of the span found, so span 0 expects
    // 4 for knot 0 and 1 for knot 1.
    struct row {
        const char* name;
        bool periodic;
        double t;
        bool on_right;
        int span;
        int left_mult;
        int right_mult;
        bool bezier;
        int warnings;
    };
    // Knot 1 belongs to two spans and on_right chooses between them. Nearness works in one
    // direction only: 1 - 5e-12 from the right already counts as span 1, while 1 + 5e-12 from the
    // left stays in span 1. Parameters outside the range, or on an end approached from outside,
    // answer the nearest span with one warning.
    const row rows[] = {
        {"knot 1 from the left", false, 1.0, false, 0, 4, 1, false, 0},
        {"knot 1 from the right", false, 1.0, true, 1, 1, 4, false, 0},
        {"just past 1 from the right", false, 1.0 + 5e-12, true, 1, 1, 4, false, 0},
        {"just past 1 from the left", false, 1.0 + 5e-12, false, 1, 1, 4, false, 0},
        {"just before 1 from the right", false, 1.0 - 5e-12, true, 1, 1, 4, false, 0},
        {"interior of the first span", false, 0.5, true, 0, 4, 1, false, 0},
        {"low end from the right", false, 0.0, true, 0, 4, 1, false, 0},
        {"below the range", false, -1.0, true, 0, 4, 1, false, 1},
        {"above the range", false, 3.0, false, 1, 1, 4, false, 1},
        {"low end from the left stays inside", false, 0.0, false, 0, 4, 1, false, 1},
        {"high end from the right stays inside", false, 2.0, true, 1, 1, 4, false, 1},
    };
    const double knots[] = {0, 1, 2};
    const auto m = mults({4, 1, 4});
    for (const row& r : rows) {
        // A new capture for each row keeps the warning count from including earlier rows.
        report_capture reports;
        int span = -1, lm = -1, rm = -1;
        // Six local knots are needed for a cubic: three up to the left end of the span and three
        // from its right end on.
        double local[6];
        const bool bezier = BGE_is_bezier_span(&span, local, &lm, &rm, m.data(), knots, 3, 3, 5, r.t, false, r.on_right);
        EXPECT_EQ(span, r.span) << r.name;
        EXPECT_EQ(lm, r.left_mult) << r.name;
        EXPECT_EQ(rm, r.right_mult) << r.name;
        EXPECT_EQ(bezier, r.bezier) << r.name;
        EXPECT_EQ(static_cast<int>(reports.all().size()), r.warnings) << r.name;
        for (const auto& report : reports.all()) EXPECT_EQ(report.error_class, ERR_warning) << r.name;
    }

    // Periodic uniform cubic: distinct knots -3 .. 5, valid range [0, 2].
    double pk[9];
    for (int i = 0; i < 9; ++i) pk[i] = i - 3;
    const auto pm = mults({1, 1, 1, 1, 1, 1, 1, 1, 1});
    struct periodic_row {
        const char* name;
        double t;
        bool on_right;
        double span_left;
    };
    // The period is 2, so 5.0 becomes 1.0 and -0.5 becomes 1.5, both in the span starting at 1. At
    // the seam the side decides: 0 from the left reads as 2 and falls in [1, 2], while 2 from the
    // right reads as 0 and falls in [0, 1].
    const periodic_row prow[] = {
        {"a period beyond wraps to 1", 5.0, true, 1.0},
        {"low end from the left is the period end", 0.0, false, 1.0},
        {"high end from the right is the period start", 2.0, true, 0.0},
        {"below the range wraps", -0.5, true, 1.0},
    };
    for (const periodic_row& r : prow) {
        report_capture reports;
        int span, lm, rm;
        double local[6];
        BGE_is_bezier_span(&span, local, &lm, &rm, pm.data(), pk, 9, 3, 5, r.t, true, r.on_right);
        // The third local knot is the left end of the span, which identifies the span without
        // depending on how it is numbered.
        EXPECT_EQ(local[2], r.span_left) << r.name;
        EXPECT_TRUE(reports.all().empty()) << r.name;
    }
}

TEST(BgeSpanSearch, LocalKnotsAndKnotLocation)
{
    const double knots[] = {0, 1, 2, 3};
    const auto m = mults({3, 1, 2, 3});
    int span, lm, rm;
    double local[4];
    EXPECT_FALSE(BGE_is_bezier_span(&span, local, &lm, &rm, m.data(), knots, 4, 2, 6, 1.5, false, true));
    EXPECT_EQ(span, 1);
    // With copies written out the knots are 0, 0, 0, 1, 2, 2, 3, 3, 3. For degree 2 and t in [1,
    // 2], the two up to the span are 0, 1 and the two from its right end are 2, 2, so the double
    // knot fills both places.
    const double expected[] = {0, 1, 2, 2};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(local[i], expected[i]);

    const double k3[] = {0, 1, 2};
    int index = -1;
    // A miss still answers an index: 0.5 gives 1, the knot above it, and 7.0, beyond them all,
    // gives the last index, 2.
    EXPECT_TRUE(BGE_locate_knot(&index, k3, 3, 1 + 1e-12));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(BGE_locate_knot(&index, k3, 3, 0.5));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(BGE_locate_knot(&index, k3, 3, 7.0));
    EXPECT_EQ(index, 2);
}

TEST(BgeSpanSearch, InPlaceDeBoorAndInsertionKeepTheCurve)
{
    // A non-uniform cubic span; the reference evaluates the whole curve.
    const bge_test_knots k{{0, 1, 2.5, 3, 4}, {4, 1, 1, 1, 4}};
    std::vector<double> vertices;
    for (int i = 0; i < 7; ++i) vertices.insert(vertices.end(), {double(i), std::sin(i), 0.3 * i * i});
    const double t = 2.7;
    int span, lm, rm;
    double local[6];
    std::vector<BGE_mult> m(k.mults.begin(), k.mults.end());
    BGE_is_bezier_span(&span, local, &lm, &rm, m.data(), k.knots.data(), 5, 3, 7, t, false, true);
    const auto expected = bge_reference::curve(3, 3, false, k, vertices, t, true, 0);

    double rows[3 * 12];
    // The span for 2.7 is [2.5, 3] and its index 2 is also that of its first vertex, so values 6
    // to 17, vertices 2 to 5, are copied. A copy is needed because the evaluation overwrites its
    // input.
    for (int i = 0; i < 12; ++i) rows[i] = vertices[span * 3 + i];
    BGE_de_boor_in_place(rows, 3, 3, local, t);
    // The in-place evaluation leaves the point in the first row.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(rows[c], expected[0][c], 1e-12);

    // Inserting t twice: the new knot vector's curve is the same curve.
    double tri[3 * 12];
    for (int i = 0; i < 12; ++i) tri[i] = vertices[span * 3 + i];
    BGE_insert_knot_in_span(tri, 3, 3, local, t, 2);
    bge_test_knots refined{{0, 1, 2.5, t, 3, 4}, {4, 1, 1, 2, 1, 4}};
    // Vertices 0 and 1 are kept, five come from the insertion, and vertices 5 and 6 follow, making
    // 9. Degree 3 then needs 13 knots, which is the sum 4 + 1 + 1 + 2 + 1 + 4 of the refined
    // multiplicities. The last inserted row would repeat vertex 5, so only five rows are taken.
    std::vector<double> new_vertices(vertices.begin(), vertices.begin() + span * 3);
    new_vertices.insert(new_vertices.end(), tri, tri + 5 * 3);
    new_vertices.insert(new_vertices.end(), vertices.begin() + (span + 3) * 3, vertices.end());
    // One parameter lies in each span of the refined knots, including [2.5, 2.7] and [2.7, 3] on
    // the two sides of the inserted knot.
    for (double s : {0.3, 1.7, 2.6, 2.9, 3.5}) {
        const auto a = bge_reference::curve(3, 3, false, k, vertices, s, true, 0);
        const auto b = bge_reference::curve(3, 3, false, refined, new_vertices, s, true, 0);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[0][c], b[0][c], 1e-12) << s;
    }
}

TEST(BgeBernstein, ValuesAndDerivativesAgreeWithDeBoor)
{
    // A Bezier curve of each order 2 to 7 is a B-spline with knots 0 and 1.
    for (int order = 2; order <= 7; ++order) {
        std::vector<double> c;
        for (int i = 0; i < order; ++i) c.insert(c.end(), {std::cos(1.3 * i), 0.5 * i - 0.1 * i * i});
        const bge_test_knots k{{0, 1}, {order, order}};
        for (double x : {1e-15, 0.25, 0.5, 0.9, 1.0}) {
            double out[2 * 8];
            BGE_bezier_eval(out, x, c.data(), order, 5, 2, nullptr);
            // At x = 1 there is no span to the right, so the reference is evaluated from the left
            // there. Derivatives above the degree are compared too; for order 2 those from the
            // second on are zero.
            const auto ref = bge_reference::curve(order - 1, 2, false, k, c, x, x < 1.0, 5);
            for (int d = 0; d <= 5; ++d)
                for (int e = 0; e < 2; ++e)
                    EXPECT_NEAR(out[d * 2 + e], ref[d][e], 1e-11 * (1 + std::fabs(ref[d][e])))
                        << "order " << order << " x " << x << " derivative " << d;
        }
    }
    // Near 0 the first coefficient exactly.
    const double cubic[] = {1.0 / 3.0, 2, 5, 7};
    double out[2];
    BGE_bezier_eval(out, 1e-15, cubic, 4, 1, 1, nullptr);
    // Exact equality shows that x is treated as 0: a plain evaluation at 1e-15 would add about
    // 5e-15 to 1/3. The derivative is likewise exactly the degree times the first coefficient
    // difference.
    EXPECT_EQ(out[0], 1.0 / 3.0);
    EXPECT_EQ(out[1], 3 * (2 - 1.0 / 3.0));
}

// The tests below run in a started node store, which checks at stop that
// every hunk went back; `live_blocks` counts what a test left behind.
class BgeBinomials : public BgeNodeStore {};
class BgeNurbsCheck : public BgeNodeStore {};
class BgeNurbsData : public BgeNodeStore {};

TEST_F(BgeBinomials, TableAndBeyond)
{
    BGE_init_binomial_table();
    // All these coefficients are whole numbers a double holds exactly, so equality is the right
    // test, even for 40 over 25, which does not fit in 32 bits.
    EXPECT_EQ(BGE_binomial(30, 15), 155117520.0);
    EXPECT_EQ(BGE_binomial(30, 29), 30.0);
    EXPECT_EQ(BGE_binomial(25, 12), 5200300.0);
    EXPECT_EQ(BGE_binomial(40, 25), 40225345056.0);
    // Outside the triangle the coefficient is 0, in the table and beyond it.
    const int outside[][2] = {{3, 4}, {3, -1}, {0, 1}, {25, 26}, {30, 31}, {30, -2}, {-1, 0}};
    for (const auto& rc : outside) EXPECT_EQ(BGE_binomial(rc[0], rc[1]), 0.0) << rc[0] << " " << rc[1];
    EXPECT_EQ(BGE_binomial(0, 0), 1.0);
    EXPECT_EQ(live_blocks(), 0);
}

// The checks that data entering a geometry node passes.
TEST_F(BgeNurbsCheck, FaultTable)
{
    struct row {
        const char* name;
        void (*spoil)(NURBS_CURVE_s*);
        int fault;
    };
    // Several rows adjust more than one field so that only the named fault remains. With 6
    // vertices the last multiplicity rises to 5, as 4 + 1 + 5 = 6 + 3 + 1, leaving the 15-value
    // array as the fault. The unclamped row keeps the sum at 2 + 3 + 4 = 9, so only the knot type
    // is wrong. In the rational rows the weights sit at indices 2, 5, 8, 11 and 14.
    const row rows[] = {
        {"sound data", [](NURBS_CURVE_s*) {}, BGE_nurbs_ok},
        {"vertex_dim 5", [](NURBS_CURVE_s* c) { c->vertex_dim = 5; }, BGE_nurbs_bad_vertex_dim},
        {"rational vertex_dim 1", [](NURBS_CURVE_s* c) { c->vertex_dim = 1; c->rational = true; }, BGE_nurbs_bad_vertex_dim},
        {"more vertices than the array holds", [](NURBS_CURVE_s* c) { c->n_vertices = 6; c->knot_mult->mult[2] = 5; c->knot_type = BGE_knots_general; }, BGE_nurbs_short_array},
        {"more knots than the arrays hold", [](NURBS_CURVE_s* c) { c->n_knots = 4; }, BGE_nurbs_short_array},
        {"zero multiplicity", [](NURBS_CURVE_s* c) { c->knot_mult->mult[1] = 0; }, BGE_nurbs_bad_multiplicity},
        {"multiplicities one short", [](NURBS_CURVE_s* c) { c->knot_mult->mult[2] = 3; }, BGE_nurbs_bad_mult_sum},
        {"repeated knot", [](NURBS_CURVE_s* c) { c->knots->knots[1] = 0.0; }, BGE_nurbs_knots_not_increasing},
        {"degree above the vertices", [](NURBS_CURVE_s* c) { c->degree = 5; }, BGE_nurbs_bad_counts},
        {"knot_type 7", [](NURBS_CURVE_s* c) { c->knot_type = 7; }, BGE_nurbs_bad_knot_type},
        {"clamped kind on unclamped knots",
         [](NURBS_CURVE_s* c) { c->knot_mult->mult[0] = 2; c->knot_mult->mult[1] = 3; }, BGE_nurbs_bad_knot_type},
        {"missing vertices", [](NURBS_CURVE_s* c) { DS_free(c->bspline_vertices); c->bspline_vertices = nullptr; }, BGE_nurbs_missing_array},
        // Read as rational 2-D points with weight last: every weight 1.
        {"rational, weights 1", [](NURBS_CURVE_s* c) { c->rational = true; }, BGE_nurbs_ok},
        {"rational, a zero weight", [](NURBS_CURVE_s* c) { c->rational = true; c->bspline_vertices->vertices[5] = 0.0; }, BGE_nurbs_bad_weight},
        {"rational, a negative weight", [](NURBS_CURVE_s* c) { c->rational = true; c->bspline_vertices->vertices[8] = -1.0; }, BGE_nurbs_bad_weight},
        {"rational, an infinite last weight", [](NURBS_CURVE_s* c) { c->rational = true; c->bspline_vertices->vertices[14] = HUGE_VAL; }, BGE_nurbs_bad_weight},
        {"rational, a NaN weight", [](NURBS_CURVE_s* c) { c->rational = true; c->bspline_vertices->vertices[2] = std::nan(""); }, BGE_nurbs_bad_weight},
    };
    for (const row& r : rows) {
        // Each row starts from fresh sound data: five vertices of three values, and multiplicities
        // that sum to 5 + 3 + 1 = 9.
        NURBS_CURVE_s* c = bge_test_curve(3, 3, false, {{0, 1, 2}, {4, 1, 4}}, std::vector<double>(15, 1.0));
        r.spoil(c);
        EXPECT_EQ(BGE_check_nurbs_curve(c), r.fault) << r.name;
        BGE_free_nurbs_curve(c);
    }

    // A quadratic whose multiplicities leave no span in the valid range.
    NURBS_CURVE_s* empty = bge_test_curve(2, 1, false, {{0, 1, 2}, {1, 3, 2}}, std::vector<double>(3, 1.0));
    // The general kind makes no demand on the multiplicities, so the empty range is what gets
    // reported.
    empty->knot_type = BGE_knots_general;
    EXPECT_EQ(BGE_check_nurbs_curve(empty), BGE_nurbs_empty_range);
    BGE_free_nurbs_curve(empty);
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(BgeNurbsData, ResizeKeepsValuesAndDropsSums)
{
    NURBS_CURVE_s* c = bge_test_curve(1, 2, false, {{0, 1}, {2, 2}}, {1, 2, 3, 4});
    EXPECT_EQ(live_blocks(), 4) << "the data node and its three arrays";
    c->knot_mult_sum = reinterpret_cast<KNOT_MULT_SUM_s*>(DS_alloc_node(KNOT_MULT_SUM_nt, 2, 3, nullptr));
    EXPECT_EQ(live_blocks(), 5);
    // Only the arrays grow, to 8 values and 3 knots; the old entries are kept and the new ones are
    // null. The counts in the node stay as they were, so n_knots is still 2 and a caller must fill
    // the new entries before raising it. The multiplicity sums are dropped, so whoever needs them
    // must build them again.
    BGE_resize_nurbs_curve(c, 8, 3);
    EXPECT_EQ(DS_variable_length(reinterpret_cast<node*>(c->bspline_vertices)), 8);
    EXPECT_EQ(c->bspline_vertices->vertices[3], 4.0);
    EXPECT_EQ(c->bspline_vertices->vertices[4], NULL_DOUBLE);
    EXPECT_EQ(c->knots->knots[1], 1.0);
    EXPECT_EQ(c->knots->knots[2], NULL_DOUBLE);
    EXPECT_EQ(c->knot_mult->mult[2], NULL_INT);
    EXPECT_EQ(c->n_knots, 2);
    EXPECT_EQ(c->knot_mult_sum, nullptr);

    // Counts not above the present sizes change nothing.
    BSPLINE_VERTICES_s* kept = c->bspline_vertices;
    BGE_resize_nurbs_curve(c, NULL_INT, 1);
    // Comparing the pointer shows that the array was not reallocated, which equal contents alone
    // would not prove.
    EXPECT_EQ(c->bspline_vertices, kept);
    BGE_free_nurbs_curve(c);
    EXPECT_EQ(live_blocks(), 0);
}

}  // namespace
