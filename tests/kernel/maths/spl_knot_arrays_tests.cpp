// Expanded knot arrays: distinct knots and spans, the maps between segment
// positions and parameters, periodic completion and wrapping, and the
// unpacking of received B-spline forms, corrupt ones included.
#include "kernel/maths/spl.h"

#include "kernel/base/null_values.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "tests/kernel/maths/spl_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace spl_test;

namespace {

// Order 3 with four vertices: the valid range runs from index 2 to index 4, so there are two
// segments, [0, 0.5] and [0.5, 1].
const std::vector<double> clamped_quadratic = {0, 0, 0, 0.5, 1, 1, 1};

TEST_F(SplArrays, DistinctKnotsAndSegmentPositions)
{
    const double* k = clamped_quadratic.data();
    EXPECT_EQ(SPL_count_distinct_knots(k, 7, 3), 3);
    // Number 0 gives the last copy of the start value and number 2 the first copy of the end
    // value, so the indices 2 to 4 stay inside the valid range.
    EXPECT_EQ(SPL_nth_distinct_knot(0, 3, k, 7), 2);
    EXPECT_EQ(SPL_nth_distinct_knot(1, 3, k, 7), 3);
    EXPECT_EQ(SPL_nth_distinct_knot(2, 3, k, 7), 4);

    struct {
        // The whole part of s picks the segment and the rest the place in it: 1.5 is halfway
        // through [0.5, 1], hence 0.75. The ends differ: 2.7 is held at the end knot, while -0.5
        // runs on below the start at the first segment's rate, giving -0.25.
        double s, t;
    } const positions[] = {{0.5, 0.25}, {1.5, 0.75}, {2.0, 1.0}, {2.7, 1.0}, {0.0, 0.0}, {-0.5, -0.25}};
    for (const auto& c : positions) EXPECT_DOUBLE_EQ(SPL_knot_at_fraction(c.s, 3, k, 7), c.t) << "s = " << c.s;
    // The inverse map: 0.75 lies (0.75 - 0.5) / 0.5 = 0.5 into segment 1, so 1.5. A parameter on a
    // knot gives a whole number, and the end gives 2, not a wrapped 0.
    EXPECT_DOUBLE_EQ(SPL_fraction_at_parm(0.75, 3, k, 7), 1.5);
    EXPECT_DOUBLE_EQ(SPL_fraction_at_parm(0.5, 3, k, 7), 1.0);
    EXPECT_DOUBLE_EQ(SPL_fraction_at_parm(1.0, 3, k, 7), 2.0);
    EXPECT_DOUBLE_EQ(SPL_fraction_at_parm(0.0, 3, k, 7), 0.0);

    // A double interior knot is one distinct knot; both maps skip its copies.
    const std::vector<double> doubled = {0, 0, 0, 0.5, 0.5, 1, 1, 1};
    EXPECT_EQ(SPL_count_distinct_knots(doubled.data(), 8, 3), 3);
    EXPECT_DOUBLE_EQ(SPL_fraction_at_parm(0.75, 3, doubled.data(), 8), 1.5);
    EXPECT_DOUBLE_EQ(SPL_knot_at_fraction(1.5, 3, doubled.data(), 8), 0.75);

    int count = 0;
    // The result is a new array that the caller must free. No order is passed, so the distinct
    // values come from the whole array, not from a valid range.
    double* distinct = SPL_distinct_knots(&count, doubled.data(), 8);
    EXPECT_EQ(std::vector<double>(distinct, distinct + count), (std::vector<double>{0, 0.5, 1}));
    DS_free(distinct);
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(SplArrays, SpanSearch)
{
    const std::vector<double> doubled = {0, 0, 0, 0, 1, 1, 2, 3, 3, 3, 3};  // cubic, 7 vertices
    struct {
        const char* name;
        double t;
        // The value 1 sits at indices 4 and 5, so [0, 1] is span 3 and [1, 2] is span 5. At t =
        // 1.0 the answer is the span that ends there, so callers cannot rely on t being below
        // knots[span + 1]. The same holds at the end knot, 3.0.
        int span;
    } const cases[] = {
        {"clamped start gives k - 1", 0.0, 3},
        {"inside the first span", 0.5, 3},
        {"double interior knot gives the index before its first copy", 1.0, 3},
        {"just past the double knot", 1.5, 5},
        {"simple knot gives its own index", 2.0, 6},
        {"end knot gives the last span", 3.0, 6},
        {"within the knot tolerance of a simple knot", 2.0 + 1e-13, 6},
    };
    for (const auto& c : cases) EXPECT_EQ(SPL_find_span(c.t, 4, doubled.data(), 11), c.span) << c.name;
    EXPECT_EQ(SPL_knot_span_index(1.5, 4, doubled.data(), 11), 5);

    // Unclamped: the start knot is simple and its span is k - 1.
    const std::vector<double> uniform = {0, 1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(SPL_find_span(3.0, 4, uniform.data(), 8), 3);
    // The end of the range must not give index 4, the knot's own index: with four vertices the
    // last usable span is 3.
    EXPECT_EQ(SPL_find_span(4.0, 4, uniform.data(), 8), 3);
    int first = 0, second = 0;
    SPL_span_vertex_range(&first, &second, 1.5, 4, doubled.data(), 11);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(second, 2);
}

TEST_F(SplArrays, MultiplicityComparesWithTheKnotItself)
{
    const std::vector<double> knots = {0, 0, 1, 1, 1, 2};
    int total = 0, forward = 0;
    // Asked about index 3, the middle of the three ones: the total counts all copies at indices 2
    // to 4, the forward count only those from index 3 onwards.
    SPL_knot_multiplicity(&total, &forward, knots.data(), 6, 3, 2.0);
    EXPECT_EQ(total, 3);
    EXPECT_EQ(forward, 2);

    // Null entries are slots not filled in yet. Two side by side must not count as a double knot,
    // so the entry asked about counts only itself.
    const std::vector<double> with_null = {0, NULL_DOUBLE, NULL_DOUBLE, 1};
    SPL_knot_multiplicity(&total, &forward, with_null.data(), 4, 1, 1.0);
    EXPECT_EQ(total, 1);
    EXPECT_EQ(forward, 1);

    // A run creeping by 0.6 of the tolerance: neighbours are equal, but the
    // third value is 1.2 tolerances from the first and stops the count.
    const double step = 0.6 * RES_angular();
    const std::vector<double> creeping = {0.5, 0.5 + step, 0.5 + 2 * step};
    SPL_knot_multiplicity(&total, &forward, creeping.data(), 3, 0, 1.0);
    // Counting starts at index 0, so the reference is 0.5 itself. Comparing each value with its
    // neighbour would let the run creep on and give 3.
    EXPECT_EQ(total, 2);
    EXPECT_EQ(forward, 2);
}

TEST_F(SplArrays, SnappingAndPullingIntoThePeriod)
{
    SPL_knot_array ka = knot_array({-1, 0, 1, 2, 3, 4});  // order 2: range [0, 3]... of length 3
    const double range = 3.0;
    // Just below the end the result is the start, 0, not the nearby 3, because both are one point
    // of a loop. The tolerance scales with the length of the range: half of it snaps, twice it
    // leaves the value exactly as given.
    EXPECT_EQ(SPL_snap_to_knot(&ka, 2, 3.0 - 0.5 * RES_angular() * range), 0.0);
    EXPECT_EQ(SPL_snap_to_knot(&ka, 2, 3.0 - 2.0 * RES_angular() * range), 3.0 - 2.0 * RES_angular() * range);
    EXPECT_EQ(SPL_snap_to_knot(&ka, 2, 1.5), 1.5);
    DS_free(ka.knots);

    struct {
        const char* name;
        double t, pulled;
        // The number of periods added to t, so it is negative when t comes down: 5.0 - 2 * 2 =
        // 1.0. A value just below the start is moved onto it without adding a period, so its count
        // is 0.
        int periods;
    } const cases[] = {
        {"inside stays", 0.5, 0.5, 0},
        {"just below the period end becomes its start", 2.0 - 1e-13, 0.0, -1},
        {"the period end becomes its start", 2.0, 0.0, -1},
        {"two and a half periods up", 5.0, 1.0, -2},
        {"half a period below", -1.0, 1.0, 1},
        {"just below the start becomes the start", -1e-13, 0.0, 0},
        {"a million periods up jumps", 2e6 + 0.5, 0.5, -1000000},
    };
    for (const auto& c : cases) {
        double t = c.t;
        EXPECT_EQ(SPL_pull_knot_into_period(&t, 0.0, 2.0), c.periods) << c.name;
        EXPECT_NEAR(t, c.pulled, 1e-9) << c.name;
    }
    double t = 7.0;
    // With a period of zero no number of steps can move 7.0, so the call must return 0 and leave t
    // as it was.
    EXPECT_EQ(SPL_pull_knot_into_period(&t, 0.0, 0.0), 0) << "no period: nothing to pull by";
    EXPECT_EQ(t, 7.0);
    t = INFINITY;
    EXPECT_EQ(SPL_pull_knot_into_period(&t, 0.0, 1.0), 0) << "an infinite value is left, not chased";
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(SplArrays, PeriodicCompletion)
{
    const std::vector<double> period = {0, 1, 2, 3, 4};
    const std::vector<double> vertices = {0, 0, 1, 0, 1, 1, 0, 1};  // four 2-d points
    double* knots = nullptr;
    double* wrapped = nullptr;
    int n = 0, nv = 0;
    // Order 4 needs three more knots on each side: 5 + 6 = 11, running from -3 to 7. That calls
    // for 11 - 4 = 7 vertices, the four given ones followed by the first three again.
    SPL_make_periodic_knots(&knots, &n, &wrapped, &nv, period.data(), 5, vertices.data(), 4, 4, 2);
    ASSERT_EQ(n, 11);
    for (int i = 0; i < n; ++i) EXPECT_DOUBLE_EQ(knots[i], i - 3.0) << "knot " << i;
    EXPECT_EQ(SPL_periodic_vertex_count(knots, n, 4), 4);
    ASSERT_EQ(nv, 7);
    for (int i = 0; i < nv; ++i) {
        // The index modulo 4 expresses the wrap: vertices 4, 5 and 6 must equal vertices 0, 1 and
        // 2 exactly.
        EXPECT_EQ(wrapped[2 * i], vertices[2 * (i % 4)]) << "vertex " << i;
        EXPECT_EQ(wrapped[2 * i + 1], vertices[2 * (i % 4) + 1]) << "vertex " << i;
    }
    EXPECT_EQ(SPL_first_wrapped_index(knots, n, 4, 0, 4), 4);
    EXPECT_EQ(SPL_first_wrapped_index(knots, n, 4, 5, 4), 5);
    DS_free(knots);
    DS_free(wrapped);

    // A corner at the period's end: the end knot has three copies and the
    // start one, and the start takes the end's multiplicity.
    SPL_knot_array corner = knot_array({NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE, 0, 1, 2, 3, 4, 4, 4, NULL_DOUBLE}, true);
    // The result, 6, is the number of knots in one period: 1, 2, 3 and three copies of 4. Every
    // entry equals the one six places on less the period 4, so the empty slots become 3 - 4 = -1,
    // 4 - 4 = 0 twice, and 1 + 4 = 5 at the end.
    EXPECT_EQ(SPL_fix_periodic_knots(&corner, 4), 6);
    EXPECT_EQ(knots_of(corner), (std::vector<double>{-1, 0, 0, 0, 1, 2, 3, 4, 4, 4, 5}));
    DS_free(corner.knots);

    // Clamping: a plain array gains end copies, a periodic one its wraps.
    SPL_knot_array plain = knot_array({0, 1, 2});
    // Order 3 needs three copies at each end, so two are added on either side and 3 knots become
    // 7.
    SPL_clamp_knots(&plain, 3);
    EXPECT_EQ(knots_of(plain), (std::vector<double>{0, 0, 0, 1, 2, 2, 2}));
    DS_free(plain.knots);
    SPL_knot_array periodic = knot_array(period, true);
    SPL_clamp_knots(&periodic, 4);
    EXPECT_EQ(periodic.n_knots, 11);
    // The wrapped knot is 1 less the period 4, not another copy of the start value 0.
    EXPECT_EQ(periodic.knots[0], -3.0);
    DS_free(periodic.knots);
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(SplArrays, NormalisingAndTransposing)
{
    std::vector<double> knots = {-2, -2, 2, 6, 6};
    // This one maps the whole array onto [0, 1]: the knots span 8, so 2 becomes (2 + 2) / 8 = 0.5.
    SPL_normalise_knots(knots.data(), 5);
    EXPECT_EQ(knots, (std::vector<double>{0, 0, 0.5, 1, 1}));
    std::vector<double> valid = {0, 1, 3, 5, 6};  // order 2: range [1, 5]
    // Here only the valid range is mapped onto [0, 1], by (t - 1) / 4. The outer knots go through
    // the same map and land outside it: 0 becomes -0.25 and 6 becomes 1.25.
    SPL_normalise_valid_range(valid.data(), 5, false, 2);
    EXPECT_EQ(valid, (std::vector<double>{-0.25, 0, 0.5, 1, 1.25}));

    // Two rows of three 2-d points become three rows of two.
    const std::vector<double> mesh = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // A vertex here is a whole row, so its dimension is 3 points times 2 values. The 2 passed to
    // the transpose is the size of one point, which keeps pairs such as 7, 8 together.
    SPL_vertex_array va = vertex_array(mesh, 6);
    SPL_transpose_vertices(&va, 2);
    EXPECT_EQ(va.n_vertices, 3);
    EXPECT_EQ(va.dim, 4);
    EXPECT_EQ(vertices_of(va), (std::vector<double>{1, 2, 7, 8, 3, 4, 9, 10, 5, 6, 11, 12}));
    // A second transpose with the same point size must restore the layout: 3 rows of 4 values
    // become 2 rows of 6 again.
    SPL_transpose_vertices(&va, 2);
    EXPECT_EQ(va.n_vertices, 2);
    EXPECT_EQ(vertices_of(va), mesh);
    DS_free(va.vertices);
    EXPECT_EQ(live_blocks(), 0);
}

// ---------------------------------------------------------------------------
// Unpacking received forms
// ---------------------------------------------------------------------------

const std::vector<double> cubic_knots = {0, 0, 0, 0, 0.5, 1, 1, 1, 1};
// Five 3-d points, to match nine knots of order 4. The corrupt cases below rely on these sizes: 15
// stored values and 9 stored knots.
const std::vector<double> cubic_vertices = {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0, 4, 1, 0};

TEST_F(SplArrays, UnpacksTheFormsOfCompositeGeometry)
{
    // Temporary nodes created after this mark go when it is cleared. The unpacked arrays are
    // separate blocks that belong to the caller, so they need their own free_arrays.
    node* mark = DS_temp_mark();
    BSPLINE_CURVE_s* b =
        GDS_create_bspline_curve(3, 4, 5, cubic_vertices.data(), cubic_knots.data(), false, DS_temporary);
    // The unpacker is given this outer node, not the B-spline, and has to find its own way down to
    // it.
    CPC_s* cpc = GDS_create_cpc(nullptr, b, DS_temporary);
    SPL_vertex_array va;
    SPL_knot_array ka;
    int order = 0;
    SPL_unpack_bspline(&va, &ka, &order, reinterpret_cast<node*>(cpc));
    EXPECT_EQ(order, 4);
    EXPECT_EQ(va.dim, 3);
    EXPECT_EQ(vertices_of(va), cubic_vertices);
    EXPECT_EQ(knots_of(ka), cubic_knots);
    EXPECT_FALSE(ka.periodic);
    free_arrays(ka, va);

    // Two rows (v) of three columns (u) of 1-d values, quadratic in u and
    // linear in v.
    const std::vector<double> mesh = {1, 2, 3, 4, 5, 6};
    const std::vector<double> u_knots = {0, 0, 0, 1, 1, 1};
    const std::vector<double> v_knots = {0, 0, 1, 1};
    BSPLINE_SURF_s* s =
        GDS_create_bspline_surf(1, 3, 2, 3, 2, mesh.data(), u_knots.data(), false, v_knots.data(), false, DS_temporary);
    CPS_s* cps = GDS_create_cps(nullptr, s, '+', DS_temporary);
    struct {
        // Direction 1 takes each row as one vertex, which is the mesh as stored. Direction 0 takes
        // each column, so the mesh is transposed to 1, 4, 2, 5, 3, 6. Direction 7 gives the order
        // and knots of u but leaves the mesh by rows, so its knot count is not its vertex count
        // plus order.
        int direction, order, n_vertices, dim;
        std::vector<double> vertices, knots;
    } const directions[] = {
        {1, 2, 2, 3, mesh, v_knots},
        {0, 3, 3, 2, {1, 4, 2, 5, 3, 6}, u_knots},
        {7, 3, 2, 3, mesh, u_knots},
    };
    for (const auto& d : directions) {
        SPL_unpack_bspline_surf(&va, &ka, &order, reinterpret_cast<node*>(cps), d.direction);
        EXPECT_EQ(order, d.order) << "direction " << d.direction;
        EXPECT_EQ(va.n_vertices, d.n_vertices) << "direction " << d.direction;
        EXPECT_EQ(va.dim, d.dim) << "direction " << d.direction;
        EXPECT_EQ(vertices_of(va), d.vertices) << "direction " << d.direction;
        EXPECT_EQ(knots_of(ka), d.knots) << "direction " << d.direction;
        // The outputs are overwritten by the next call, so each direction's arrays have to be
        // freed inside the loop.
        free_arrays(ka, va);
    }
    DS_temp_clear(mark);
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(SplArrays, CorruptReceivedFormsAreRefusedWithoutReadingPastThem)
{
    struct {
        const char* name;
        // Applied to a curve that was valid when created. For the not-a-number case, remember that
        // every ordering comparison with such a value is false, so a check that only looks for a
        // decrease would let it pass.
        void (*damage)(BSPLINE_CURVE_s*);
    } const cases[] = {
        {"knot count not vertex count plus order", [](BSPLINE_CURVE_s* b) { b->knot_vector->knot_count = 8; }},
        {"knot count beyond its array", [](BSPLINE_CURVE_s* b) {
             // The other counts are adjusted to agree: 10 = 6 + 4, and 6 * 2 = 12 values fit in
             // the 15 stored. Only the length of the knot array, 9, can reveal this damage.
             b->knot_vector->knot_count = 10;
             b->vertex_count = 6;
             b->vertex_dimension = 2;
         }},
        {"vertex array shorter than its counts", [](BSPLINE_CURVE_s* b) { b->vertex_dimension = 4; }},
        {"vertex count beyond the array", [](BSPLINE_CURVE_s* b) { b->vertex_count = 40; }},
        {"negative order", [](BSPLINE_CURVE_s* b) { b->order = -1; }},
        {"order 0", [](BSPLINE_CURVE_s* b) {
             b->order = 0;
             // Five knots equal five vertices plus order 0, so the count relation holds and the
             // order itself must be refused.
             b->knot_vector->knot_count = 5;
         }},
        {"decreasing knots", [](BSPLINE_CURVE_s* b) { b->knot_vector->knots[4] = 1.5; }},
        {"not-a-number knot", [](BSPLINE_CURVE_s* b) { b->knot_vector->knots[4] = NAN; }},
        {"empty valid range", [](BSPLINE_CURVE_s* b) {
             // All knots become 0. They never decrease and the counts match, but the range from
             // index 3 to index 5 has no length.
             for (int i = 4; i < 9; ++i) b->knot_vector->knots[i] = 0;
         }},
        {"no knot vector", [](BSPLINE_CURVE_s* b) { b->knot_vector = nullptr; }},
        {"no vertices", [](BSPLINE_CURVE_s* b) { b->vertex_count = 0; }},
    };
    for (const auto& c : cases) {
        node* mark = DS_temp_mark();
        BSPLINE_CURVE_s* b =
            GDS_create_bspline_curve(3, 4, 5, cubic_vertices.data(), cubic_knots.data(), false, DS_temporary);
        c.damage(b);
        node* curve = reinterpret_cast<node*>(GDS_create_pcurve(nullptr, b, false, DS_temporary));
        SPL_vertex_array va;
        SPL_knot_array ka;
        int order = 0;
        ERR_record failure;
        // The handler's code is returned when the unpacker raises an error. A normal return gives
        // -1 instead, which shows up as a form accepted by mistake.
        const int code = ERR_protect(
            [&] {
                SPL_unpack_bspline(&va, &ka, &order, curve);
                return -1;
            },
            [&](const ERR_record& r) {
                failure = r;
                return r.code;
            });
        EXPECT_EQ(code, SPL_code_corrupt_data) << c.name;
        EXPECT_EQ(failure.error_class, ERR_exception) << c.name;
        // The refusal must come from the unpacking code's own checks, not from some routine that
        // stumbled over the data later.
        EXPECT_STREQ(failure.file, "SPL_KNOT_ARRAYS") << c.name;
        // The temporary nodes count as live blocks, so they go first. The arrays are not freed
        // here because a refused call hands none over; whatever it allocated on the way must
        // already be released.
        DS_temp_clear(mark);
        EXPECT_EQ(live_blocks(), 0) << c.name << ": the node store's counts are back";
    }

    // A surface whose vertices are fewer than its rows and columns, and one
    // whose row knots do not match its columns.
    const std::vector<double> mesh = {1, 2, 3, 4, 5, 6};
    const std::vector<double> u_knots = {0, 0, 0, 1, 1, 1};
    const std::vector<double> v_knots = {0, 0, 1, 1};
    for (int damage = 0; damage < 2; ++damage) {
        node* mark = DS_temp_mark();
        BSPLINE_SURF_s* s = GDS_create_bspline_surf(1, 3, 2, 3, 2, mesh.data(), u_knots.data(), false,
                                                    v_knots.data(), false, DS_temporary);
        // Three rows of three columns would need 9 values where 6 are stored. In the other case
        // order 2 with three columns needs 5 knots where u has 6.
        if (damage == 0) s->row_count = 3;
        else s->u_order = 2;
        CPS_s* cps = GDS_create_cps(nullptr, s, '+', DS_temporary);
        SPL_vertex_array va;
        SPL_knot_array ka;
        int order = 0;
        const int code = ERR_protect(
            [&] {
                SPL_unpack_bspline_surf(&va, &ka, &order, reinterpret_cast<node*>(cps), 0);
                return -1;
            },
            [](const ERR_record& r) { return r.code; });
        EXPECT_EQ(code, SPL_code_corrupt_data) << "surface damage " << damage;
        DS_temp_clear(mark);
        EXPECT_EQ(live_blocks(), 0);
    }
}

}  // namespace
