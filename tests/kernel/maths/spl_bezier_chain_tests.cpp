// Bezier chains to B-splines: joint continuity and knot multiplicities,
// knot spacing from speed ratios, closed chains, polylines, the point
// tolerance, and that the B-spline traces every segment over its span.
#include "kernel/maths/spl.h"

#include "kernel/maths/bge.h"
#include "kernel/maths/res.h"
#include "tests/kernel/maths/spl_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace spl_test;

namespace {

// Segment j of a chain of order k at local parameter s.
std::vector<double> segment_point(const SPL_vertex_array& chain, int k, int j, double s)
{
    std::vector<double> out(static_cast<std::size_t>(chain.dim));
    BGE_bezier_eval(out.data(), s, chain.vertices + static_cast<std::size_t>(j) * k * chain.dim, k, 0, chain.dim,
                    nullptr);
    return out;
}

// The B-spline's span j at fraction s equals segment j at s, to 1e-12.
void expect_traces_chain(const SPL_knot_array& ka, const SPL_vertex_array& va, const SPL_vertex_array& chain, int k,
                         const std::string& what)
{
    const int segments = chain.n_vertices / k;
    for (int j = 0; j < segments; ++j) {
        for (int i = 0; i <= 8; ++i) {
            const double s = i / 8.0;
            const double t = SPL_knot_at_fraction(j + s, k, ka.knots, ka.n_knots);
            const auto p = spline_point(ka, va, k, t);
            const auto q = segment_point(chain, k, j, s);
            for (int c = 0; c < chain.dim; ++c)
                EXPECT_NEAR(p[c], q[c], 1e-12) << what << ": segment " << j << " at " << s;
        }
    }
}

// Two cubic 2-d segments; the first is fixed, the second starts at its end.
std::vector<double> two_cubics(double c1x, double c1y, double c2x, double c2y)
{
    return {0, 0, 1, 1, 2, 1, 3, 0, 3, 0, c1x, c1y, c2x, c2y, 6, 0};
}

TEST_F(SplArrays, JointContinuitySetsMultiplicity)
{
    struct {
        const char* name;
        std::vector<double> chain;
        int continuity;
        std::vector<double> knots;
    } const cases[] = {
        {"first and second derivatives match", two_cubics(4, -1, 5, -3), 2, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}},
        {"first derivatives only", two_cubics(4, -1, 5, 0), 1, {0, 0, 0, 0, 0.5, 0.5, 1, 1, 1, 1}},
        {"a corner", two_cubics(4, 1, 5, 0), 0, {0, 0, 0, 0, 0.5, 0.5, 0.5, 1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        SPL_vertex_array chain = vertex_array(c.chain, 2);
        double ratio = 0.0;
        EXPECT_EQ(SPL_joint_continuity(&ratio, &chain, 4, 1), c.continuity) << c.name;
        EXPECT_DOUBLE_EQ(ratio, 1.0) << c.name;
        SPL_vertex_array va;
        SPL_knot_array ka;
        SPL_bezier_to_bspline(&va, &ka, &chain, 4, false);
        EXPECT_FALSE(ka.periodic) << c.name;
        EXPECT_EQ(knots_of(ka), c.knots) << c.name;
        EXPECT_EQ(va.n_vertices, ka.n_knots - 4) << c.name;
        expect_traces_chain(ka, va, chain, 4, c.name);
        free_arrays(ka, va);
        DS_free(chain.vertices);
    }
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(SplArrays, SpeedRatioSetsKnotSpacing)
{
    // First derivatives at the joint of lengths 1 and 2 along x; the right
    // second derivative is four times the left one.
    const std::vector<double> values = {-1, 0, -0.5, 0.3, -1.0 / 3, 0, 0, 0, 0, 0, 2.0 / 3, 0, 2, 1.2, 3, 0};
    SPL_vertex_array chain = vertex_array(values, 2);
    double ratio = 0.0;
    EXPECT_EQ(SPL_joint_continuity(&ratio, &chain, 4, 1), 2);
    EXPECT_NEAR(ratio, 2.0, 1e-12);
    SPL_vertex_array va;
    SPL_knot_array ka;
    SPL_bezier_to_bspline(&va, &ka, &chain, 4, false);
    ASSERT_EQ(ka.n_knots, 9);
    const std::vector<double> expected = {0, 0, 0, 0, 1.0 / 3, 1, 1, 1, 1};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(ka.knots[i], expected[i], 1e-15) << "knot " << i;
    expect_traces_chain(ka, va, chain, 4, "speeds 1 and 2");
    free_arrays(ka, va);
    DS_free(chain.vertices);
    EXPECT_EQ(live_blocks(), 0);
}

// The Bezier segments of the uniform periodic cubic B-spline on the given
// vertices (2-d), one per vertex.
std::vector<double> closed_chain(const std::vector<double>& p)
{
    const int count = static_cast<int>(p.size()) / 2;
    std::vector<double> chain;
    for (int j = 0; j < count; ++j) {
        const double* a = &p[2 * j];
        const double* b = &p[2 * ((j + 1) % count)];
        const double* c = &p[2 * ((j + 2) % count)];
        const double* d = &p[2 * ((j + 3) % count)];
        for (int x = 0; x < 2; ++x) chain.push_back((a[x] + 4 * b[x] + c[x]) / 6);
        for (int x = 0; x < 2; ++x) chain.push_back((2 * b[x] + c[x]) / 3);
        for (int x = 0; x < 2; ++x) chain.push_back((b[x] + 2 * c[x]) / 3);
        for (int x = 0; x < 2; ++x) chain.push_back((b[x] + 4 * c[x] + d[x]) / 6);
    }
    return chain;
}

TEST_F(SplArrays, ClosedSmoothChainIsPeriodic)
{
    SPL_vertex_array chain = vertex_array(closed_chain({1, 0, 0, 1, -1, 0, 0, -1}), 2);
    SPL_vertex_array va;
    SPL_knot_array ka;
    SPL_bezier_to_bspline(&va, &ka, &chain, 4, false);
    EXPECT_TRUE(ka.periodic);
    ASSERT_EQ(ka.n_knots, 11);
    for (int i = 0; i < 11; ++i) EXPECT_NEAR(ka.knots[i], (i - 3) / 4.0, 1e-15) << "simple knot " << i;
    const int m = SPL_periodic_vertex_count(ka.knots, ka.n_knots, 4);
    EXPECT_EQ(m, 4);
    ASSERT_EQ(va.n_vertices, 7);
    for (int i = 0; i + m < va.n_vertices; ++i)
        for (int d = 0; d < 2; ++d) EXPECT_EQ(va.vertices[2 * (i + m) + d], va.vertices[2 * i + d]) << "vertex " << i;
    expect_traces_chain(ka, va, chain, 4, "closed chain");
    free_arrays(ka, va);

    // Told never to be periodic, the same chain is clamped.
    SPL_bezier_to_bspline(&va, &ka, &chain, 4, true);
    EXPECT_FALSE(ka.periodic);
    EXPECT_EQ(knots_of(ka), (std::vector<double>{0, 0, 0, 0, 0.25, 0.5, 0.75, 1, 1, 1, 1}));
    expect_traces_chain(ka, va, chain, 4, "closed chain, never periodic");
    free_arrays(ka, va);
    DS_free(chain.vertices);
    EXPECT_EQ(live_blocks(), 0);
}

// The two halves of a cubic 2-d segment (8 values), one after the other.
std::vector<double> halves(const double* b)
{
    std::vector<double> out(16);
    for (int x = 0; x < 2; ++x) {
        const double p01 = (b[x] + b[2 + x]) / 2, p12 = (b[2 + x] + b[4 + x]) / 2, p23 = (b[4 + x] + b[6 + x]) / 2;
        const double p012 = (p01 + p12) / 2, p123 = (p12 + p23) / 2, mid = (p012 + p123) / 2;
        const double first[4] = {b[x], p01, p012, mid};
        const double second[4] = {mid, p123, p23, b[6 + x]};
        for (int i = 0; i < 4; ++i) {
            out[2 * i + x] = first[i];
            out[8 + 2 * i + x] = second[i];
        }
    }
    return out;
}

TEST_F(SplArrays, ClosedChainWithACornerStretchesToMatchTheClosingSpeed)
{
    // Segments 0 and 1 of a smooth closed chain, a corner, then segments 2
    // and 3 each cut in halves: the halves run at half speed, so the knots
    // after the corner are stretched until the smooth closing joint matches.
    const std::vector<double> whole = closed_chain({1, 0, 0, 1, -1, 0, 0, -1});
    std::vector<double> values(whole.begin(), whole.begin() + 16);
    std::vector<double> third(whole.begin() + 16, whole.begin() + 24);
    third[3] += 0.3;  // turns the start direction of segment 2
    for (const auto& part : {halves(third.data()), halves(whole.data() + 24)})
        values.insert(values.end(), part.begin(), part.end());
    SPL_vertex_array chain = vertex_array(values, 2);
    SPL_vertex_array va;
    SPL_knot_array ka;
    SPL_bezier_to_bspline(&va, &ka, &chain, 4, false);
    EXPECT_TRUE(ka.periodic);
    // Distinct knots 0, 1, 2, 2.5, 3, 3.5 and 4 over the period, normalised
    // by 4: the corner has multiplicity 3, and the joint of the two halved
    // segments 2 by 3, whose second derivative the turned vertex changed, 2.
    const std::vector<double> valid = {0, 0.25, 0.5, 0.5, 0.5, 0.625, 0.75, 0.75, 0.875, 1};
    ASSERT_EQ(ka.n_knots, 16) << testing::PrintToString(knots_of(ka));
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(ka.knots[3 + i], valid[i], 1e-14) << "knot " << 3 + i;
    expect_traces_chain(ka, va, chain, 4, "closed chain with a corner");
    free_arrays(ka, va);
    DS_free(chain.vertices);
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(SplArrays, ClosedChainWhoseSpeedsDoNotCloseUpGetsACornerAtTheClose)
{
    // The start of segment 2 is sped up along its own direction: every
    // joint is still tangent-continuous, but the speed ratios around the
    // loop no longer multiply to 1, and no corner is there to absorb that.
    const std::vector<double> whole = closed_chain({1, 0, 0, 1, -1, 0, 0, -1});
    std::vector<double> values = whole;
    values[16 + 2] += 0.3;
    SPL_vertex_array chain = vertex_array(values, 2);
    double ratio = 0.0;
    ASSERT_EQ(SPL_joint_continuity(&ratio, &chain, 4, 2), 1);
    ASSERT_EQ(SPL_joint_continuity(&ratio, &chain, 4, 0), 2);
    SPL_vertex_array va;
    SPL_knot_array ka;
    SPL_bezier_to_bspline(&va, &ka, &chain, 4, false);
    EXPECT_TRUE(ka.periodic);
    int total = 0, forward = 0;
    SPL_knot_multiplicity(&total, &forward, ka.knots, ka.n_knots, ka.n_knots - 4, 1.0);
    EXPECT_EQ(total, 3) << "the closing joint is a corner";
    expect_traces_chain(ka, va, chain, 4, "speeds that do not close up");
    free_arrays(ka, va);
    DS_free(chain.vertices);
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(SplArrays, PolylinesAndTheJointTolerance)
{
    SPL_vertex_array chain = vertex_array({0, 0, 1, 0, 1, 0, 1, 1, 1, 1, 2, 1}, 2);
    SPL_vertex_array va;
    SPL_knot_array ka;
    SPL_bezier_to_bspline(&va, &ka, &chain, 2, false);
    ASSERT_EQ(ka.n_knots, 6);
    const std::vector<double> expected = {0, 0, 1.0 / 3, 2.0 / 3, 1, 1};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(ka.knots[i], expected[i], 1e-15);
    const std::vector<double> ends = {0, 0, 1, 0, 1, 1, 2, 1};
    ASSERT_EQ(va.n_vertices, 4);
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(va.vertices[i], ends[i], 1e-15) << "the segment end points";
    free_arrays(ka, va);
    DS_free(chain.vertices);

    const double a[3] = {1, 2, 3};
    struct {
        const char* name;
        double offset;
        bool coincide;
    } const cases[] = {{"0.6 RES_linear apart", 0.6, false}, {"0.4 RES_linear apart", 0.4, true}};
    for (const auto& c : cases) {
        const double b[3] = {1, 2 + c.offset * RES_linear(), 3};
        EXPECT_EQ(SPL_points_coincide(a, b, 3), c.coincide) << c.name;
    }
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(SplArrays, ChainCutFromASplineConvertsBack)
{
    // A clamped C2 cubic in 3-d with uneven knots, cut at its knots into
    // Bezier segments by raising each interior knot to multiplicity 3.
    const std::vector<double> knots = {0, 0, 0, 0, 0.3, 1.1, 1.6, 2, 2, 2, 2};
    std::mt19937 random(61);
    std::uniform_real_distribution<double> coordinate(-2.0, 2.0);
    std::vector<double> vertices(21);
    for (double& v : vertices) v = coordinate(random);
    SPL_knot_array ka = knot_array(knots);
    SPL_vertex_array va = vertex_array(vertices, 3);
    const double raise[] = {0.3, 0.3, 1.1, 1.1, 1.6, 1.6};
    SPL_insert_knots(&va, &ka, 4, raise, 6);
    ASSERT_EQ(va.n_vertices, 13);
    std::vector<double> segments;
    for (int j = 0; j < 4; ++j)
        segments.insert(segments.end(), va.vertices + 9 * j, va.vertices + 9 * j + 12);
    free_arrays(ka, va);

    SPL_vertex_array chain = vertex_array(segments, 3);
    SPL_bezier_to_bspline(&va, &ka, &chain, 4, false);
    EXPECT_FALSE(ka.periodic);
    const std::vector<double> expected = {0, 0, 0, 0, 0.15, 0.55, 0.8, 1, 1, 1, 1};
    ASSERT_EQ(ka.n_knots, 11) << "every joint is C2: simple knots";
    for (int i = 0; i < 11; ++i) EXPECT_NEAR(ka.knots[i], expected[i], 1e-14) << "knot " << i;
    expect_traces_chain(ka, va, chain, 4, "C2 chain");
    free_arrays(ka, va);
    DS_free(chain.vertices);
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(SplArrays, ContinuityWorkMemoryIsReleased)
{
    // Twelve values per vertex need derivative rows beyond the stack.
    std::vector<double> values;
    for (int v = 0; v < 8; ++v)
        for (int c = 0; c < 12; ++c) values.push_back(v < 4 ? v + c : v - 1 + c);
    SPL_vertex_array chain = vertex_array(values, 12);
    const int before = live_blocks();
    SPL_knot_array ka;
    SPL_bezier_knot_vector(&ka, &chain, 4, false);
    EXPECT_EQ(live_blocks(), before + 1) << "only the knot array stays";
    EXPECT_EQ(knots_of(ka), (std::vector<double>{0, 0, 0, 0, 0.5, 1, 1, 1, 1}));
    DS_free(ka.knots);
    DS_free(chain.vertices);
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(SplArrays, CorruptChainsAreRefused)
{
    struct {
        const char* name;
        int n_values;
        int k;
    } const cases[] = {
        {"order 1", 8, 1},
        {"seven vertices for order 4", 14, 4},
        {"fewer vertices than the order", 6, 4},
        {"no vertices", 0, 4},
    };
    for (const auto& c : cases) {
        std::vector<double> values(static_cast<std::size_t>(std::max(c.n_values, 2)), 1.0);
        SPL_vertex_array chain = vertex_array(values, 2);
        chain.n_vertices = c.n_values / 2;
        SPL_vertex_array va;
        SPL_knot_array ka;
        ERR_record failure;
        const int code = ERR_protect(
            [&] {
                SPL_bezier_to_bspline(&va, &ka, &chain, c.k, false);
                return -1;
            },
            [&](const ERR_record& r) {
                failure = r;
                return r.code;
            });
        EXPECT_EQ(code, SPL_code_corrupt_data) << c.name;
        EXPECT_EQ(failure.error_class, ERR_exception) << c.name;
        DS_free(chain.vertices);
        EXPECT_EQ(live_blocks(), 0) << c.name;
    }
}

}  // namespace
