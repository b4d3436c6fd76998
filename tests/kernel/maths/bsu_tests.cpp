// B-surface evaluation against an independent Cox-de Boor evaluation (both
// schemes, rectangular and triangular, rational and not, in and out of
// per-thread storage), the corner shortcut, the span cache and its
// emptying when surface data is freed or replaced.
#include "kernel/maths/bsu.h"

#include "kernel/maths/bge.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/maths/bge_reference.h"
#include "tests/kernel/maths/bge_test_data.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The knots are held as distinct values with multiplicities. In a rational case vertex_dim counts
// the weight too, so 4 means a weighted point in space and 3 a weighted point in the plane.
struct surface_case {
    const char* name;
    int pu;
    int pv;
    int vertex_dim;
    bool rational;
    bge_test_knots u;
    bge_test_knots v;
};

// The vertex count follows from the knots: the sum of the multiplicities less p + 1.
// Multiplicities 4, 1, 2, 4 at degree 3 give 11 - 4 = 7 vertices, so a new table row needs no
// separate count.
int count_of(const bge_test_knots& k, int p)
{
    int sum = -p - 1;
    for (int m : k.mults) sum += m;
    return sum;
}

// Vertices are laid out with v running fastest, so vertex (a, b) starts at (a * nv + b) *
// vertex_dim. The corner test below depends on this order.
std::vector<double> vertices_for(const surface_case& c)
{
    const int nu = count_of(c.u, c.pu);
    const int nv = count_of(c.v, c.pv);
    std::vector<double> v;
    for (int a = 0; a < nu; ++a)
        for (int b = 0; b < nv; ++b) {
            // The sine keeps the weight between 0.6 and 1.6, so the rational denominator never
            // nears zero.
            const double w = 1.1 + 0.5 * std::sin(1.3 * a + 0.7 * b + 0.2);
            for (int d = 0; d < c.vertex_dim; ++d) {
                const bool weight = c.rational && d == c.vertex_dim - 1;
                const double x = std::cos(0.8 * a + 1.1 * b + d) + 0.3 * a * (d + 1) - 0.2 * b;
                // Rational vertices are stored already multiplied by their weight, with the bare
                // weight in the last place.
                v.push_back(weight ? w : (c.rational ? w * x : x));
            }
        }
    return v;
}

// Rows are picked by index in the tests below: row 0 must stay clamped and non-rational for the
// corner check, and row 3 must stay rational with vertex_dim 4 and keep its first spans wide
// enough for the cache check.
const surface_case surface_cases[] = {
    {"bicubic with interior knots", 3, 3, 3, false, {{0, 1, 2.5, 3}, {4, 1, 2, 4}}, {{0, 0.5, 1}, {4, 1, 4}}},
    {"rational biquadratic Bezier patch", 2, 2, 4, true, {{0, 1}, {3, 3}}, {{0, 2}, {3, 3}}},
    {"rational biquadratic, Bezier spans", 2, 2, 4, true, {{0, 1, 2}, {3, 2, 3}}, {{0, 2}, {3, 3}}},
    {"rational biquadratic, de Boor spans", 2, 2, 4, true, {{0, 0.4, 1}, {3, 1, 3}}, {{0, 1.2, 2}, {3, 1, 3}}},
    {"rational cubic by quadratic", 3, 2, 4, true, {{0, 1, 2}, {4, 1, 4}}, {{0, 1, 3}, {3, 1, 3}}},
    {"linear by quartic", 1, 4, 3, false, {{0, 1, 2}, {2, 1, 2}}, {{0, 0.6, 1}, {5, 2, 5}}},
    {"bilinear", 1, 1, 3, false, {{0, 1}, {2, 2}}, {{0, 1}, {2, 2}}},
    {"2d rational bicubic Bezier", 3, 3, 3, true, {{0, 1}, {4, 4}}, {{0, 1}, {4, 4}}},
    {"uniform unclamped bicubic", 3, 3, 3, false, {{-3, -2, -1, 0, 1, 2, 3, 4}, {1, 1, 1, 1, 1, 1, 1, 1}},
     {{-3, -2, -1, 0, 1, 2, 3, 4.5}, {1, 1, 1, 1, 1, 1, 1, 1}}},
};

// Lists parameters with the side to evaluate from: the second member is true for the right. One
// span from 0 to 1 gives 0 from the right, 0.37, and 1 from the left. An interior knot appears
// once from each side, since derivatives may jump there.
std::vector<std::pair<double, bool>> parameters(const bge_test_knots& k, int p)
{
    std::vector<BGE_mult> m(k.mults.begin(), k.mults.end());
    // The valid range runs between the knots that hold place p + 1 from each end, counted with
    // multiplicity. For the uniform cubic row these are indices 3 and 4, so only the span from 0
    // to 1 is sampled; for a clamped row they are the first and last knots.
    const int lo = BGE_knot_index_from_start(p + 1, static_cast<int>(m.size()), m.data());
    const int hi = BGE_knot_index_from_end(p + 1, static_cast<int>(m.size()), m.data());
    std::vector<std::pair<double, bool>> ts;
    for (int i = lo; i <= hi; ++i) {
        // The low end has no span to its left and the high end none to its right, so each is taken
        // from one side only.
        if (i > lo) ts.push_back({k.knots[i], false});
        if (i < hi) {
            ts.push_back({k.knots[i], true});
            ts.push_back({k.knots[i] + 0.37 * (k.knots[i + 1] - k.knots[i]), true});
        }
    }
    return ts;
}

// Evaluates at every parameter pair with the given counts and compares all
// requested entries with the reference.
void expect_agreement(const surface_case& c, NURBS_SURF_s* surf, const std::vector<double>& v, int n_u, int n_v,
                      bool triangular)
{
    // Results are points or derivatives in real space, so the weight has no place in them.
    const int d = c.rational ? c.vertex_dim - 1 : c.vertex_dim;
    // Sized for the rectangular layout, which is also large enough for the triangular one.
    std::vector<double> result(static_cast<std::size_t>((n_u + 1) * (n_v + 1) * d));
    for (const auto& [u, u_right] : parameters(c.u, c.pu))
        for (const auto& [w, v_right] : parameters(c.v, c.pv)) {
            ASSERT_EQ(BSU_lee_pt_and_deriv(result.data(), surf, u, w, n_u, n_v, triangular, u_right, v_right), 0);
            const auto ref = bge_reference::surface(c.pu, c.pv, c.vertex_dim, c.rational, c.u, c.v, v, u, w, u_right,
                                                    v_right, n_u, n_v);
            // Entries are packed with the u order running fastest and no gaps. With counts 3 and 3
            // the rectangle has 16 entries and the triangle 10, its rows holding 4, 3, 2 and 1, so
            // the index is counted along instead of computed from i and j.
            int index = 0;
            for (int j = 0; j <= n_v; ++j)
                for (int i = 0; i <= (triangular ? n_u - j : n_u); ++i, ++index)
                    for (int e = 0; e < d; ++e) {
                        const double expected = ref[j][i][e];
                        // Orders above the third carry more rounding, in the
                        // reference as much as here.
                        const double tolerance = i + j <= 3 ? 1e-12 : 1e-10;
                        // The tolerance is absolute for small values and relative for large ones:
                        // 1e-12 allows about 5.1e-11 when the expected value is 50.
                        EXPECT_NEAR(result[index * d + e], expected, tolerance * (1 + std::fabs(expected)))
                            << c.name << " at (" << u << (u_right ? "+" : "-") << ", " << w << (v_right ? "+" : "-")
                            << ") derivative (" << i << ", " << j << ")" << (triangular ? " triangular" : "");
                    }
        }
}

// The surfaces live in a started node store, which checks at stop that every
// hunk went back; `live_blocks` counts what a test left behind.
class BsuLeePtAndDeriv : public BgeNodeStore {};
class BsuEvalCache : public BgeNodeStore {};

TEST_F(BsuLeePtAndDeriv, AgreesWithCoxDeBoor)
{
    BSU_init_eval_cache();
    for (const surface_case& c : surface_cases) {
        const std::vector<double> v = vertices_for(c);
        NURBS_SURF_s* surf = bge_test_surf(c.pu, c.pv, c.vertex_dim, c.rational, c.u, c.v, v);
        // A malformed table row stops here, before its evaluations could fail for a reason that
        // has nothing to do with the evaluator.
        ASSERT_EQ(BGE_check_nurbs_surf(surf), BGE_nurbs_ok) << c.name;
        expect_agreement(c, surf, v, 3, 3, false);
        expect_agreement(c, surf, v, 3, 3, true);
        // Unequal counts, so that mixing up the u and v orders would show.
        expect_agreement(c, surf, v, 1, 2, false);
        // Outside the fit test: work memory, released afterwards.
        expect_agreement(c, surf, v, 4, 1, false);
        // The same through the span cache.
        bge_test_make_permanent(surf);
        expect_agreement(c, surf, v, 1, 1, false);
        BGE_free_nurbs_surf(surf);
    }
    EXPECT_EQ(live_blocks(), 0);
}

// With no derivatives asked for, a corner of a clamped surface is simply a control vertex.
TEST_F(BsuLeePtAndDeriv, CornerShortcutAndTriangularMisuse)
{
    const surface_case& c = surface_cases[0];
    const std::vector<double> v = vertices_for(c);
    NURBS_SURF_s* surf = bge_test_surf(c.pu, c.pv, c.vertex_dim, c.rational, c.u, c.v, v);
    const int nv = surf->n_v_vertices;
    double r[12];
    BSU_lee_pt_and_deriv(r, surf, 0.0, 1.0, 0, 0, false, true, false);
    // Low u and high v select the last vertex of the first row; with 5 vertices in v that is
    // offset 12. The comparison is exact because the vertex is expected unchanged, with no
    // rounding from an evaluation.
    for (int e = 0; e < 3; ++e) EXPECT_EQ(r[e], v[(nv - 1) * 3 + e]);

    report_capture reports;
    // ERR_protect gives back the first callable's result, or the second's if a failure was raised.
    // The triangular request has unequal counts, 2 and 1, and must raise a severe failure.
    const int error_class = ERR_protect(
        [&] { return BSU_lee_pt_and_deriv(r, surf, 0.5, 0.5, 2, 1, true, true, true); },
        [](const ERR_record& record) { return record.error_class; });
    EXPECT_EQ(error_class, ERR_severe);
    BGE_free_nurbs_surf(surf);
}

// Follows the cache through its tag: zero means empty, otherwise it is the tag of the data whose
// spans are held. The steps build on each other, so their order matters.
TEST_F(BsuEvalCache, FilledByPermanentDataAndEmptiedWhenItGoes)
{
    BSU_init_eval_cache();
    const surface_case& c = surface_cases[3];
    const std::vector<double> v = vertices_for(c);
    NURBS_SURF_s* surf = bge_test_surf(c.pu, c.pv, c.vertex_dim, c.rational, c.u, c.v, v);
    double first[12];
    double second[12];

    // This result from temporary data is the yardstick for the later ones, which must match it bit
    // for bit.
    BSU_lee_pt_and_deriv(first, surf, 0.2, 0.3, 1, 1, false, true, true);
    EXPECT_EQ(BSU_eval_cache.tag, 0) << "temporary data is not cached";

    const tag surf_tag = bge_test_make_permanent(surf);
    ASSERT_NE(surf_tag, 0);
    BSU_lee_pt_and_deriv(second, surf, 0.2, 0.3, 1, 1, false, true, true);
    EXPECT_EQ(BSU_eval_cache.tag, surf_tag);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(first[i], second[i]);
    // Another point in the same pair of spans, as 0.25 lies below the knot 0.4 and 0.35 below 1.2;
    // the tag must stay.
    BSU_lee_pt_and_deriv(second, surf, 0.25, 0.35, 1, 1, false, true, true);
    EXPECT_EQ(BSU_eval_cache.tag, surf_tag);

    // Freed data takes its spans with it: a new node may reuse the tag.
    BGE_free_nurbs_surf(surf);
    EXPECT_EQ(BSU_eval_cache.tag, 0);

    // Replacing data through its B-surface empties the cache too.
    NURBS_SURF_s* old_data = bge_test_surf(c.pu, c.pv, c.vertex_dim, c.rational, c.u, c.v, v);
    const tag old_tag = bge_test_make_permanent(old_data);
    ASSERT_NE(old_tag, 0);
    auto* surface = reinterpret_cast<B_SURFACE_s*>(DS_alloc_node(B_SURFACE_nt, 0, 3, nullptr));
    surface->nurbs = old_data;
    BSU_lee_pt_and_deriv(second, old_data, 0.2, 0.3, 1, 1, false, true, true);
    EXPECT_EQ(BSU_eval_cache.tag, old_tag);
    NURBS_SURF_s* new_data = bge_test_surf(c.pu, c.pv, c.vertex_dim, c.rational, c.u, c.v, v);
    // The old data is not freed by the test. The setter has to release it, or the block count at
    // the end would not be zero.
    GDS_set_b_surface_nurbs(surface, new_data);
    EXPECT_EQ(BSU_eval_cache.tag, 0);
    EXPECT_EQ(surface->nurbs, new_data);

    // Replacing data by itself keeps it.
    const int live = live_blocks();
    GDS_set_b_surface_nurbs(surface, new_data);
    EXPECT_EQ(surface->nurbs, new_data);
    EXPECT_EQ(live_blocks(), live);
    BSU_lee_pt_and_deriv(second, surface->nurbs, 0.2, 0.3, 1, 1, false, true, true);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(first[i], second[i]);

    // Unsound data is refused and the surface keeps its own.
    NURBS_SURF_s* unsound = bge_test_surf(c.pu, c.pv, c.vertex_dim, c.rational, c.u, c.v, v);
    // Damages one field of otherwise good data. It is put back to 4 before the free below, so that
    // the node is released with the layout it was made with.
    unsound->vertex_dim = 6;
    report_capture reports;
    const int code = ERR_protect([&] { GDS_set_b_surface_nurbs(surface, unsound); return 0; },
                                 [](const ERR_record& record) { return record.code; });
    EXPECT_EQ(code, BGE_nurbs_bad_vertex_dim);
    EXPECT_EQ(surface->nurbs, new_data);
    unsound->vertex_dim = 4;
    // Refused data stays with the caller, so the test has to free it.
    BGE_free_nurbs_surf(unsound);

    // Setting null releases the data held; after that only the surface node itself is left to
    // free.
    GDS_set_b_surface_nurbs(surface, nullptr);
    EXPECT_EQ(surface->nurbs, nullptr);
    DS_free(surface);
    EXPECT_EQ(live_blocks(), 0);
}

}  // namespace
