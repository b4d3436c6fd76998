// Polynomial forms of spline spans, the B-surface polynomial patch cache and
// `BSU_polynomial_eval`, and the B-curve polynomial segment cache.
#include "kernel/data/ds.h"
#include "kernel/maths/bcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/bsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/qsu.h"
#include "tests/kernel/maths/bge_reference.h"
#include "tests/kernel/maths/bsurf_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

using namespace bsurf_test;

namespace {

// Checks spline spans rewritten as polynomials in powers of the parameter, and the caches that
// hold them, mostly against independent evaluators. The route under test is to make a cache of
// empty entries for a curve or surface, fill an entry with the coefficients of one knot span,
// evaluate it and free the cache. The coefficients belong to the parameter itself, not to an
// offset from the start of the span. Most tests end by comparing live_blocks with 0, so whatever a
// test makes it must also free, a cache before the curve or surface it serves.
class PolynomialForms : public BsurfProps {};
class PolynomialPatches : public BsurfProps {};
class PolynomialSegments : public BsurfProps {};

// Fills the patch's `C`/`W` from the (pu + 1) x (pv + 1) Bezier patch over
// [ulo, uhi] x [vlo, vhi] through the Bernstein-power matrix, and every
// derivative array the patch keeps by differentiating that power form.
void fill_from_bezier(POLYNOMIAL_PATCH_s* patch, const std::vector<double>& bezier, int dim, bool rational, int pu,
                      int pv, double ulo, double uhi, double vlo, double vhi)
{
    // Paired with the release at the end of the function; both matrices are built from the table
    // in between.
    const double* binomials = BCU_binomial_table(BCU_binomials_get, 9);
    double mu[BGE_power_matrix_size][BGE_power_matrix_size];
    double mv[BGE_power_matrix_size][BGE_power_matrix_size];
    BGE_bernstein_power_matrix(mu, pu, ulo, uhi, false, binomials);
    BGE_bernstein_power_matrix(mv, pv, vlo, vhi, false, binomials);
    // The matrix columns are (x - lo)^j (hi - x)^(n - j) without the division by (hi - lo)^n, so
    // it is made up for here. A bicubic patch over [1, 3] x [-1, 0.5] gets 1 / (8 * 3.375) = 1/27.
    const double scale = 1.0 / (std::pow(uhi - ulo, pu) * std::pow(vhi - vlo, pv));
    // power[(a, b)][i][j]: coefficient of u^i v^j of derivative (a, b), 4 values.
    auto power = [&](int a, int b, int i, int j, int c) {
        // Differentiate u^(i+a) v^(j+b) a and b times.
        double f = 1.0;
        // Gives (i + a)! / i!, the factor left by differentiating a times. For i = 1 and a = 2 it
        // is 3 * 2, since the second derivative of u^3 is 6u.
        for (int k = 0; k < a; ++k) f *= i + a - k;
        for (int k = 0; k < b; ++k) f *= j + b - k;
        double sum = 0.0;
        for (int r = 0; r <= pu; ++r)
            for (int s = 0; s <= pv; ++s) {
                // Vertices are stored with the v index running fastest, dim doubles to a vertex.
                const double* vertex = &bezier[(r * (pv + 1) + s) * dim];
                // Components 0 to 2 are coordinates and 3 is the weight, which a rational vertex
                // holds last. A coordinate the vertex lacks, such as z in a planar rational one,
                // reads as 0. Rational coordinates stay multiplied by their weight.
                const double value = c < 3 ? (c < (rational ? dim - 1 : dim) ? vertex[c] : 0.0) : vertex[dim - 1];
                // The matrix row is the power and the column the Bezier index; the binomials
                // complete the Bernstein polynomials, which the matrix leaves without them.
                sum += mu[i + a][r] * BGE_binomial(pu, r) * mv[j + b][s] * BGE_binomial(pv, s) * value;
            }
        return f * sum * scale;
    };
    // First index: number of u derivatives; second: number of v derivatives. The weight table
    // below must keep the same layout, because one pair (a, b) addresses both.
    VECTOR_VALUES_s* c[3][3] = {{patch->C, patch->Cdv, patch->Cd2v},
                                {patch->Cdu, patch->Cdudv, patch->Cd2vdu},
                                {patch->Cd2u, patch->Cd2udv, patch->Cd2ud2v}};
    REAL_VALUES_s* w[3][3] = {{patch->W, patch->Wdv, patch->Wd2v},
                              {patch->Wdu, patch->Wdudv, patch->Wd2vdu},
                              {patch->Wd2u, patch->Wd2udv, patch->Wd2ud2v}};
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            // A patch holds only the arrays it was made with, so the others are null and are
            // passed over.
            if (c[a][b] == nullptr) continue;
            for (int i = 0; i <= pu - a; ++i)
                for (int j = 0; j <= pv - b; ++j) {
                    // Each v derivative shortens the rows by one coefficient. In a bicubic patch
                    // the entry (1, 0) is at index 4 in C but at index 3 in Cdv.
                    const int k = i * (pv + 1 - b) + j;
                    c[a][b]->values[k] = {power(a, b, i, j, 0), power(a, b, i, j, 1), power(a, b, i, j, 2)};
                    if (w[a][b] != nullptr) w[a][b]->values[k] = power(a, b, i, j, 3);
                }
        }
    BCU_binomial_table(BCU_binomials_release, 0);
}

// Counts the coordinate arrays only; the weight arrays are not included.
int arrays_kept(const POLYNOMIAL_PATCH_s* p)
{
    int n = 0;
    for (const void* a : {static_cast<const void*>(p->C), static_cast<const void*>(p->Cdu),
                          static_cast<const void*>(p->Cdv), static_cast<const void*>(p->Cd2u),
                          static_cast<const void*>(p->Cdudv), static_cast<const void*>(p->Cd2v),
                          static_cast<const void*>(p->Cd2udv), static_cast<const void*>(p->Cd2vdu),
                          static_cast<const void*>(p->Cd2ud2v)})
        n += a != nullptr;
    return n;
}

}  // namespace

TEST_F(PolynomialForms, SpanBasisTables)
{
    struct row {
        const char* name;
        // This is the order, degree plus one. The local knots number 2(k - 1) and t lies in the
        // span between the middle two, such as [0, 1] in the cubic row.
        int k;
        std::vector<double> knots;
        double t;
        int n;
        std::vector<double> want;  // (n + 1) x k
    };
    const row rows[] = {
        {"linear at 0.25", 2, {0, 1}, 0.25, 2, {0.75, 0.25, -1, 1, 0, 0}},
        {"uniform cubic at 0", 4, {-2, -1, 0, 1, 2, 3}, 0.0, 0, {1.0 / 6, 2.0 / 3, 1.0 / 6, 0}},
        {"uniform quadratic at 0.5", 3, {-1, 0, 1, 2}, 0.5, 2, {0.125, 0.75, 0.125, -0.5, 0, 0.5, 1, -2, 1}},
    };
    for (const row& r : rows) {
        // The returned block belongs to the caller and goes back through BGE_free.
        double* basis = BCU_span_basis(r.t, r.knots.data(), r.k, r.n);
        for (std::size_t i = 0; i < r.want.size(); ++i) EXPECT_NEAR(basis[i], r.want[i], 1e-15) << r.name << " " << i;
        BGE_free(basis);
    }

    // A span evaluated from its basis agrees with the curve, derivatives
    // included, and the rows above the degree are zero.
    const curve_case c = curve_cases()[1];
    const std::vector<double> x = bge_reference::expand(c.knots);
    // The span [1, 2.5] starts at expanded knot 4: local knots x[2 .. 7], vertices 1 .. 4.
    double out[5 * 3];
    for (double t : {1.0, 1.4, 2.2, 2.5}) {
        BCU_span_eval(out, t, &x[2], &c.vertices[3], 4, 3, 4);
        // The flag turns false at 2.5 so that the reference stays on the span [1, 2.5] at its
        // upper end. The next span may have other high derivatives at that knot.
        const auto want = bge_reference::curve(3, 3, false, c.knots, c.vertices, t, t < 2.5, 3);
        for (int d = 0; d <= 3; ++d)
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[d * 3 + k], want[d][k], 1e-12) << t << " d" << d;
        for (int k = 0; k < 3; ++k) EXPECT_EQ(out[12 + k], 0.0);
    }
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(PolynomialForms, SpanBasisSizesPastTheStoreLimitAreRefusedBeforeAnythingIsWritten)
{
    // The basis takes (n + 1) k doubles and, above the stack degrees, a
    // work table of (k^2 + 4k) doubles. Each case is past what one block may
    // hold; in 32 bits its size wraps to a negative or to a small count.
    struct row {
        int k, n;
    };
    // In bytes, 23171 * 23171 * 8 is 4295161928, which wraps to 194632 in 32 bits, and 16384 *
    // 16384 * 8 is 2^31, which wraps to a negative. In the last two rows the basis itself is small
    // and the work table is what is too large: for k = 32767 it wraps to 524264.
    const row rows[] = {{23171, 23170}, {16384, 16383}, {16383, 0}, {32767, 2}};
    const double knots[2] = {0.0, 1.0};  // never read: the sizes are refused first
    for (const row& r : rows) {
        const auto failure = ERR_protect(
            [&] {
                // Reached only if the sizes are accepted. The block is then released and the pair
                // of zeros stands for no failure.
                BGE_free(BCU_span_basis(0.5, knots, r.k, r.n));
                return std::pair<int, int>{0, 0};
            },
            [](const ERR_record& e) { return std::pair<int, int>{e.error_class, e.code}; });
        EXPECT_EQ(failure, std::make_pair(ERR_exception, DS_code_too_large)) << "k " << r.k << " n " << r.n;
        EXPECT_EQ(live_blocks(), 0) << "k " << r.k << " n " << r.n;
    }

    // An order above the stack degrees within the limit: its values still
    // sum to 1 and its first derivatives to 0.
    constexpr int k = 40;
    std::vector<double> local(2 * (k - 1));
    // The 78 knots run from -38 to 39, which puts the middle span at [0, 1], around t = 0.3.
    for (std::size_t i = 0; i < local.size(); ++i) local[i] = static_cast<double>(i) - (k - 2);
    double* basis = BCU_span_basis(0.3, local.data(), k, 1);
    double values = 0.0, slopes = 0.0;
    for (int i = 0; i < k; ++i) {
        values += basis[i];
        slopes += basis[k + i];
    }
    EXPECT_NEAR(values, 1.0, 1e-12);
    EXPECT_NEAR(slopes, 0.0, 1e-9);
    BGE_free(basis);
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(PolynomialForms, PowersMatricesAndHorner)
{
    double rows[] = {1, 1, 1, 1, 1, 1};
    // Three rows of two values; row i is multiplied by 2^(i + 1), so even the first row is scaled.
    BCU_scale_by_powers(rows, 2.0, 2, 3);
    EXPECT_EQ(rows[0], 2.0);
    EXPECT_EQ(rows[3], 4.0);
    EXPECT_EQ(rows[5], 8.0);

    const double* binomials = BCU_binomial_table(BCU_binomials_get, 9);
    double m[BGE_power_matrix_size][BGE_power_matrix_size];
    BGE_bernstein_power_matrix(m, 1, 0.0, 1.0, false, binomials);
    // Entries are m[power][column]. Column 0 is 1 - x, hence 1 and -1, and column 1 is x.
    EXPECT_EQ(m[0][0], 1.0);
    EXPECT_EQ(m[0][1], 0.0);
    EXPECT_EQ(m[1][0], -1.0);
    EXPECT_EQ(m[1][1], 1.0);
    // Column j of degree 3 on [2, 5] is (x - 2)^j (5 - x)^(3 - j) in powers of x.
    BGE_bernstein_power_matrix(m, 3, 2.0, 5.0, false, binomials);
    for (double x : {2.0, 3.3, 5.0})
        for (int j = 0; j <= 3; ++j) {
            double value = 0.0;
            // Horner's scheme down a column, from the highest power.
            for (int i = 3; i >= 0; --i) value = value * x + m[i][j];
            EXPECT_NEAR(value, std::pow(x - 2, j) * std::pow(5 - x, 3 - j), 1e-12) << x << " " << j;
        }
    // Normalised: a and b divided by the larger magnitude.
    double n[BGE_power_matrix_size][BGE_power_matrix_size];
    BGE_bernstein_power_matrix(n, 1, 2.0, 4.0, true, binomials);
    // Dividing by 4 turns [2, 4] into [0.5, 1], so column 0 is 1 - x and column 1 is x - 0.5.
    EXPECT_EQ(n[0][0], 1.0);
    EXPECT_EQ(n[0][1], -0.5);
    // Normalising a = b = 0 has nothing to divide by: the matrix of x^j (-x)^(1 - j).
    BGE_bernstein_power_matrix(n, 1, 0.0, 0.0, true, binomials);
    EXPECT_EQ(n[0][0], 0.0);
    EXPECT_EQ(n[1][0], -1.0);
    EXPECT_EQ(n[0][1], 0.0);
    EXPECT_EQ(n[1][1], 1.0);
    EXPECT_NE(raised_by([&] { BGE_bernstein_power_matrix(m, 10, 0.0, 1.0, false, binomials); }), "")
        << "a degree above 9 does not fit the rows";
    BCU_binomial_table(BCU_binomials_release, 0);

    const double c[] = {1, 2, 3, 4};
    double work[2];
    // Rows go with u and columns with v: (1 + 2*3) + 2 * (3 + 4*3) = 37. Exchanging the two
    // parameters would give 38, so a mix-up shows.
    EXPECT_EQ(BSU_poly_patch_value(c, 2, 2, 2.0, 3.0, work), 37.0);
    EXPECT_EQ(BSU_poly_patch_value_by_columns(c, 2, 2, 2.0, 3.0, work), 37.0);
    const vector cv[] = {{1, 0, 1}, {2, 0, 1}, {3, 0, 1}, {4, 1, 1}};
    vector vwork[2];
    vector p{};
    BSU_poly_patch_point(&p, cv, 2, 2, 2.0, 3.0, vwork);
    EXPECT_EQ(p.x, 37.0);
    // In y only the u v coefficient is set, which leaves 2 * 3. In z all four are 1, which gives
    // the sum of the four products.
    EXPECT_EQ(p.y, 6.0);
    EXPECT_EQ(p.z, 1.0 + 3.0 + 2.0 + 6.0);
    BSU_poly_patch_point_by_columns(&p, cv, 2, 2, 2.0, 3.0, vwork);
    EXPECT_EQ(p.x, 37.0);
    const double single[] = {5};
    EXPECT_EQ(BSU_poly_patch_value(single, 1, 1, 9.0, 9.0, work), 5.0);

    // A count of zero or less yields a null pointer rather than an empty block.
    EXPECT_EQ(BGE_alloc_null_reals(0, true), nullptr);
    EXPECT_EQ(BGE_alloc_null_vectors(-1, true), nullptr);
    VECTOR_VALUES_s* vectors = BGE_alloc_null_vectors(3, true);
    EXPECT_EQ(vectors->values[2].z, NULL_DOUBLE);
    REAL_VALUES_s* reals = BGE_alloc_null_reals(2, false);
    EXPECT_EQ(reals->values[1], NULL_DOUBLE);
    // Passing false asked for a permanent node.
    EXPECT_EQ(DS_node_permanence(reals), DS_permanent);
    DS_free(vectors);
    DS_free(reals);
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(PolynomialPatches, MakingAndFreeingTheCache)
{
    NURBS_SURF_s* s = make(surface_cases()[0]);
    const int before = live_blocks();
    POLYNOMIAL_PATCHES_s* cache = nullptr;
    // Zero patches or a negative derivative count is refused with 1, leaving the pointer null and
    // no block behind.
    EXPECT_EQ(BSU_make_polynomial_patches(&cache, 0, 1, false, s), 1);
    EXPECT_EQ(BSU_make_polynomial_patches(&cache, 2, -1, false, s), 1);
    EXPECT_EQ(cache, nullptr);
    EXPECT_EQ(live_blocks(), before) << "nothing made";

    struct row {
        int n_derivatives;
        bool triangular;
        int kept;
        int served;
    };
    // A triangular patch keeps (n + 1)(n + 2)/2 arrays and a rectangular one (n + 1)^2. Orders
    // above 2 are cut to 2, so a request for 5 keeps 9 arrays and serves 2.
    const row rows[] = {{0, false, 1, 0}, {1, true, 3, 1}, {1, false, 4, 1}, {2, true, 6, 2}, {5, false, 9, 2}};
    for (const row& r : rows) {
        ASSERT_EQ(BSU_make_polynomial_patches(&cache, 2, r.n_derivatives, r.triangular, s), 0);
        ASSERT_EQ(cache->n_patches, 2);
        const POLYNOMIAL_PATCH_s* p = cache->patch[1];
        EXPECT_EQ(arrays_kept(p), r.kept) << r.n_derivatives << r.triangular;
        EXPECT_EQ(p->n_derivatives, r.served);
        // An entry that has not been filled has last_used 1 and a null knot index.
        EXPECT_EQ(p->last_used, 1);
        EXPECT_EQ(p->u_knot_index, NULL_INT);
        EXPECT_EQ(p->W, nullptr) << "not rational";
        // A bicubic patch has 4 * 4 = 16 coefficients, and one u derivative leaves 3 * 4 = 12.
        EXPECT_EQ(DS_variable_length(p->Cdu == nullptr ? p->C : p->Cdu), p->Cdu == nullptr ? 16 : 12);
        BSU_free_polynomial_patches(cache);
        EXPECT_EQ(live_blocks(), before);
    }

    // Degrees above 9 have no power form here.
    s->u_degree = 10;
    EXPECT_EQ(BSU_make_polynomial_patches(&cache, 2, 1, false, s), 1);
    // Only the degree field was altered for the refused call; the knots and vertices are still
    // those of degree 3, so it is put back before the surface is freed.
    s->u_degree = 3;
    BGE_free_nurbs_surf(s);
    EXPECT_EQ(live_blocks(), 0);
}

// A patch filled by the test is evaluated through each path and agrees with
// the de Boor evaluator.
TEST_F(PolynomialPatches, EvaluationPathsAgreeWithDeBoor)
{
    std::vector<double> rational_vertices;
    const std::vector<double> plain = bicubic_vertices(4, 4);
    for (int i = 0; i < 16; ++i) {
        // The weights vary between 0.8 and 1.2: vertices 0, 1 and 2 get 0.8, 1.0 and 1.2.
        // Coordinates are stored already multiplied by them.
        const double w = 0.8 + 0.1 * ((i * 7) % 5);
        for (int c = 0; c < 3; ++c) rational_vertices.push_back(w * plain[i * 3 + c]);
        rational_vertices.push_back(w);
    }
    struct patch_case {
        const char* name;
        int dim;
        bool rational;
        std::vector<double> vertices;
    };
    const patch_case cases[] = {{"bicubic", 3, false, plain}, {"rational bicubic", 4, true, rational_vertices}};
    struct path {
        const char* name;
        // This field and the next say what the patch keeps; the remaining ones say what is
        // requested. The last two rows request more than is kept, down to a patch with no
        // derivative arrays that must give second derivatives.
        int n_derivatives;
        bool patch_triangular;
        int n_u, n_v;
        bool triangular;
    };
    const path paths[] = {
        {"unrolled point", 1, true, 0, 0, true},
        {"unrolled first derivatives", 1, true, 1, 1, true},
        {"array, rectangular (2, 2)", 2, false, 2, 2, false},
        {"array, triangular 2", 2, true, 2, 2, true},
        {"derived mixed derivative", 1, true, 1, 1, false},
        {"derived second derivatives", 0, false, 2, 1, false},
    };
    // Two knots of multiplicity 4 make the surface a single span, so its vertices are also the
    // Bezier points that fill_from_bezier expects.
    const bge_test_knots u_knots{{1, 3}, {4, 4}};
    const bge_test_knots v_knots{{-1, 0.5}, {4, 4}};
    for (const patch_case& c : cases) {
        NURBS_SURF_s* s = bge_test_surf(3, 3, c.dim, c.rational, u_knots, v_knots, c.vertices);
        for (const path& p : paths) {
            POLYNOMIAL_PATCHES_s* cache = nullptr;
            ASSERT_EQ(BSU_make_polynomial_patches(&cache, 1, p.n_derivatives, p.patch_triangular, s), 0);
            POLYNOMIAL_PATCH_s* patch = cache->patch[0];
            fill_from_bezier(patch, c.vertices, c.dim, c.rational, 3, 3, 1, 3, -1, 0.5);
            for (double u : {1.0, 1.7, 3.0})
                for (double v : {-1.0, 0.2, 0.5}) {
                    vector got[9];
                    // The filled patch is handed over as the current one, since its knot index and
                    // interval were left unset and no lookup by span could find it. The copy keeps
                    // patch itself from being redirected.
                    POLYNOMIAL_PATCH_s* current = patch;
                    ASSERT_EQ(BSU_polynomial_eval(got, cache, &current, s, u, v, p.n_u, p.n_v, p.triangular, true, true,
                                                  false),
                              0);
                    double want[9 * 3];
                    // The side flags turn false at u = 3 and v = 0.5, the upper ends, where there
                    // is no span to the right.
                    BSU_lee_pt_and_deriv(want, s, u, v, p.n_u, p.n_v, p.triangular, u < 3.0, v < 0.5);
                    // Triangular order 2 gives 6 vectors and rectangular (2, 2) gives 9, the most
                    // that got can hold.
                    const int count = p.triangular ? (p.n_u + 1) * (p.n_u + 2) / 2 : (p.n_u + 1) * (p.n_v + 1);
                    for (int e = 0; e < count; ++e) {
                        const double g[3] = {got[e].x, got[e].y, got[e].z};
                        for (int k = 0; k < 3; ++k)
                            EXPECT_NEAR(g[k], want[e * 3 + k], 1e-12 * (1.0 + std::fabs(want[e * 3 + k])))
                                << c.name << ", " << p.name << " entry " << e << " at " << u << ", " << v;
                    }
                }
            // 0 marks the patch as the one just used.
            EXPECT_EQ(patch->last_used, 0);
            BSU_free_polynomial_patches(cache);
        }
        BGE_free_nurbs_surf(s);
    }
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(PolynomialPatches, RefusalsAndLookups)
{
    NURBS_SURF_s* s = make(surface_cases()[1]);  // bicubic with interior knots
    vector out[4];
    POLYNOMIAL_PATCH_s* current = nullptr;
    // Refusals take three forms here: a missing cache returns 1, a parameter out of range returns
    // 3 with a report, and a malformed request raises.
    EXPECT_EQ(BSU_polynomial_eval(out, nullptr, &current, s, 0.5, 0.5, 1, 1, false, true, true, false), 1);
    EXPECT_EQ(out[3].x, 0.0) << "zeroed before anything else";
    POLYNOMIAL_PATCHES_s* cache = nullptr;
    ASSERT_EQ(BSU_make_polynomial_patches(&cache, 2, 1, false, s), 0);
    report_capture reports;
    // The last argument turns on the range check that u = 4.0 fails.
    EXPECT_EQ(BSU_polynomial_eval(out, cache, &current, s, 4.0, 0.5, 0, 0, false, true, true, true), 3);
    ASSERT_FALSE(reports.all().empty());
    EXPECT_EQ(reports.all().back().format, "parameters not in valid range");
    EXPECT_NE(raised_by([&] { BSU_polynomial_eval(out, cache, &current, s, 0.5, 0.5, 2, 1, true, true, true, false); }),
              "")
        << "a triangular request with unequal counts";
    BSU_free_polynomial_patches(cache);
    BGE_free_nurbs_surf(s);
    EXPECT_EQ(live_blocks(), 0);
}

// Least recently used replacement: spans 1, 2, 1, 3 in u refill span 2's patch.
TEST_F(PolynomialPatches, LeastRecentlyUsedPatchIsRefilled)
{
    NURBS_SURF_s* s = make(surface_cases()[1]);  // bicubic with interior knots
    vector out[1];
    POLYNOMIAL_PATCH_s* current = nullptr;
    POLYNOMIAL_PATCHES_s* cache = nullptr;
    ASSERT_EQ(BSU_make_polynomial_patches(&cache, 2, 0, false, s), 0);
    const std::string stopped = raised_by([&] {
        for (double u : {0.5, 1.5, 0.5, 2.7}) {
            // With no current patch the evaluator has to search the cache, which is what updates
            // the order of use.
            current = nullptr;
            ASSERT_EQ(BSU_polynomial_eval(out, cache, &current, s, u, 0.25, 0, 0, false, true, true, false), 0);
        }
    });
    ASSERT_EQ(stopped, "");
    // The second visit to u = 0.5 finds this patch again and makes the other one the older.
    // Replacing by age of filling instead would have put span 3 here.
    EXPECT_EQ(cache->patch[0]->u_knot_index, 1);
    EXPECT_EQ(cache->patch[1]->u_knot_index, 3);
    BSU_free_polynomial_patches(cache);
    BGE_free_nurbs_surf(s);
}

TEST_F(PolynomialPatches, SurfaceCacheIsMadeResetAndFreed)
{
    B_SURFACE_s* b = GDS_create_b_surface(make(surface_cases()[0]));
    const int before = live_blocks();
    EXPECT_FALSE(QSU_b_surf_make_poly_data(b, 0, 1, false));
    ASSERT_TRUE(QSU_b_surf_make_poly_data(b, 3, 1, true));
    POLYNOMIAL_PATCH_s* patch = b->data->polynomial_patches->patch[2];
    // The patch is marked as used by hand, so the reset can be checked without an evaluation.
    patch->last_used = 0;
    patch->u_knot_index = 1;
    patch->uint = {0, 1};
    patch->u_on_right = true;
    QSU_b_surf_reset_poly_data(b);
    EXPECT_EQ(patch->last_used, 1);
    EXPECT_EQ(patch->u_knot_index, NULL_INT);
    EXPECT_EQ(patch->uint.low, NULL_DOUBLE);
    EXPECT_FALSE(patch->u_on_right);
    // patch pointed into the cache that is replaced here and must not be read after this line.
    ASSERT_TRUE(QSU_b_surf_make_poly_data(b, 2, 0, false)) << "a new cache replaces the old";
    QSU_b_surf_free_poly_data(b);
    EXPECT_EQ(b->data->polynomial_patches, nullptr);
    EXPECT_EQ(live_blocks(), before);

    // Without data or cache the reset does nothing and makes nothing.
    DS_free(b->data);
    b->data = nullptr;
    QSU_b_surf_reset_poly_data(b);
    QSU_b_surf_free_poly_data(b);
    EXPECT_EQ(b->data, nullptr);
    BGE_free_nurbs_surf(b->nurbs);
    DS_free(b);
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(PolynomialPatches, ChangeOfTheSurfaceGetsPastTheReset)
{
    for (bool with_cache : {false, true}) {
        B_SURFACE_s* b = GDS_create_b_surface(make(surface_cases()[0]));
        if (with_cache) {
            ASSERT_TRUE(QSU_b_surf_make_poly_data(b, 2, 1, false));
        }
        // raised_by returns the name of the routine that raised, or an empty string. Keeping it
        // lets the cleanup run before the result is judged.
        const std::string stopped = raised_by([&] { GDS_change(reinterpret_cast<node*>(b), GDS_change_shape); });
        // Called with and without a cache, and before b->data is freed, because the cache is
        // reached through it.
        QSU_b_surf_free_poly_data(b);
        BGE_free_nurbs_surf(b->nurbs);
        DS_free(b->data);
        DS_free(b);
        EXPECT_EQ(stopped, "") << (with_cache ? "with" : "without") << " a cache";
    }
}

TEST_F(PolynomialSegments, MakingAndFreeingTheCache)
{
    NURBS_CURVE_s* circle = make(curve_cases()[0]);  // rational quadratic, vertex_dim 4
    const int before = live_blocks();
    POLYNOMIAL_SEGMENTS_s* cache = nullptr;
    EXPECT_EQ(BCU_create_polynomial_segments(&cache, 0, 1, circle), 1);
    EXPECT_EQ(BCU_create_polynomial_segments(&cache, 1, -1, circle), 1);
    EXPECT_EQ(live_blocks(), before);
    ASSERT_EQ(BCU_create_polynomial_segments(&cache, 2, 5, circle), 0);
    const POLYNOMIAL_SEGMENT_s* entry = cache->segment[1];
    // Five derivatives were requested and two are kept. A quadratic then has 3, 2 and 1
    // coefficients in C, Cdt and Cd2t, and the weight arrays match.
    EXPECT_EQ(entry->n_derivatives, 2);
    EXPECT_EQ(entry->last_used, 1);
    EXPECT_EQ(entry->knot_index, NULL_INT);
    EXPECT_EQ(DS_variable_length(entry->C), 3);
    EXPECT_EQ(DS_variable_length(entry->Cdt), 2);
    EXPECT_EQ(DS_variable_length(entry->Cd2t), 1);
    EXPECT_EQ(DS_variable_length(entry->Wd2t), 1);
    BCU_free_polynomial_segments(cache);
    EXPECT_EQ(live_blocks(), before);

    circle->degree = 10;
    EXPECT_EQ(BCU_create_polynomial_segments(&cache, 1, 0, circle), 1) << "degrees above 9 have no power form here";
    circle->degree = 2;
    BGE_free_nurbs_curve(circle);
    EXPECT_EQ(live_blocks(), 0);
}

// The planar rational quarter circle (x w, y w, w): the weight coefficients
// fill `W` and derive `Wdt` and `Wd2t`.
TEST_F(PolynomialSegments, RationalQuarterCircleInTheWeightArrays)
{
    // The middle vertex is the point (1, 1) with weight r2, stored multiplied by that weight.
    const std::vector<double> bezier{1, 0, 1, r2, r2, r2, 0, 1, 1};
    NURBS_CURVE_s* curve = bge_test_curve(2, 3, true, {{2, 5}, {3, 3}}, bezier);
    POLYNOMIAL_SEGMENTS_s* cache = nullptr;
    ASSERT_EQ(BCU_create_polynomial_segments(&cache, 1, 2, curve), 0);
    POLYNOMIAL_SEGMENT_s* entry = cache->segment[0];
    // The span is [2, 5] rather than [0, 1], so a form left in a local parameter would fail the
    // checks below.
    update_segment_from_Bezier(entry, curve, bezier.data(), 1, 2.0, 5.0);
    auto poly = [](const double* c, int n, double t) {
        double v = 0.0;
        for (int i = n - 1; i >= 0; --i) v = v * t + c[i];
        return v;
    };
    for (double t : {2.0, 2.6, 3.9, 5.0}) {
        double x[3], y[3];
        for (int i = 0; i < 3; ++i) {
            x[i] = entry->C->values[i].x;
            y[i] = entry->C->values[i].y;
            EXPECT_EQ(entry->C->values[i].z, 0.0);
        }
        const double w = poly(entry->W->values, 3, t);
        const double px = poly(x, 3, t) / w;
        const double py = poly(y, 3, t) / w;
        // Holds on the circle whatever the parametrisation, but only if coordinates and weights
        // were converted alike.
        EXPECT_NEAR(px * px + py * py, 1.0, 1e-13) << t;
        // The derivative arrays are the derivatives of the power forms.
        const double h = 1e-6;
        // For a quadratic the central difference is exact apart from rounding, which dividing by
        // 2e-6 raises to roughly 1e-10, well within 1e-7.
        EXPECT_NEAR(poly(entry->Wdt->values, 2, t), (poly(entry->W->values, 3, t + h) - poly(entry->W->values, 3, t - h)) / (2 * h), 1e-7);
        EXPECT_NEAR(entry->Wd2t->values[0], 2.0 * entry->W->values[2], 1e-15);
        EXPECT_NEAR(entry->Cd2t->values[0].x, 2.0 * x[2], 1e-15);
    }

    // An unexpected dimension is reported and leaves the arrays.
    report_capture reports;
    // One coordinate and no weight is a layout the conversion does not handle.
    curve->vertex_dim = 1;
    curve->rational = false;
    const double kept = entry->C->values[0].x;
    update_segment_from_Bezier(entry, curve, bezier.data(), 1, 2.0, 5.0);
    ASSERT_EQ(reports.all().size(), 1u);
    EXPECT_EQ(reports.all()[0].format, "unexpected dim $d");
    EXPECT_EQ(entry->C->values[0].x, kept);
    BCU_free_polynomial_segments(cache);
    BGE_free_nurbs_curve(curve);
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(PolynomialSegments, SegmentFilledFromItsSpan)
{
    NURBS_CURVE_s* curve = make(curve_cases()[1]);
    POLYNOMIAL_SEGMENTS_s* cache = nullptr;
    ASSERT_EQ(BCU_create_polynomial_segments(&cache, 1, 1, curve), 0);
    POLYNOMIAL_SEGMENT_s* entry = cache->segment[0];
    // A span is named by the knot at its upper end, so index 2 below means [1, 2.5].
    EXPECT_EQ(BCU_update_segment(entry, curve, 0, true), 1) << "no span ends at knot 0";
    const std::string stopped = raised_by([&] { ASSERT_EQ(BCU_update_segment(entry, curve, 2, true), 0); });
    // If filling raised, the entry has no coefficients to compare. The cleanup still runs, and the
    // checks at the end then report the failure.
    if (stopped.empty()) {
        vector out[2];
        for (double t : {1.0, 1.8, 2.5}) {
            BCU_de_boor_eval(out, curve, t, t < 2.5, 1);
            double x = 0.0;
            for (int i = 3; i >= 0; --i) x = x * t + entry->C->values[i].x;
            EXPECT_NEAR(x, out[0].x, 1e-12) << t;
        }
        EXPECT_EQ(entry->knot_index, 2);
        EXPECT_EQ(entry->tint.low, 1.0);
    }
    BCU_free_polynomial_segments(cache);
    BGE_free_nurbs_curve(curve);
    EXPECT_EQ(live_blocks(), 0);
    ASSERT_FALSE(stopped == "CNS_bezier_of_span") << "span Bezier points failed: CNS_bezier_of_span raised a failure";
    EXPECT_EQ(stopped, "");
}

// A span is made only where it has Bezier points of its own: inside the
// valid range, and at a degree whose span rows and local knots the segment
// code holds.
TEST_F(PolynomialSegments, SpansOutsideTheRangeOrAboveTheDegreeLimitAreNotMade)
{
    NURBS_CURVE_s* periodic = make(curve_cases()[2]);  // cubic, knots -3 .. 7, range [0, 4]
    POLYNOMIAL_SEGMENTS_s* cache = nullptr;
    ASSERT_EQ(BCU_create_polynomial_segments(&cache, 1, 1, periodic), 0);
    POLYNOMIAL_SEGMENT_s* entry = cache->segment[0];
    // The knots are one apart, so index k has the value k - 3. Spans 4 to 7 cover [0, 1] to [3,
    // 4]; span 3 is [-1, 0] and span 8 is [4, 5], both outside the range.
    struct {
        int k;
        int result;
    } const spans[] = {{1, 1}, {3, 1}, {4, 0}, {7, 0}, {8, 1}, {10, 1}};
    for (const auto& row : spans) {
        // A new capture for each row, since refusing a span must not leave a report either.
        report_capture reports;
        EXPECT_EQ(BCU_update_segment(entry, periodic, row.k, true), row.result) << "k = " << row.k;
        if (row.result == 0) {
            EXPECT_EQ(entry->knot_index, row.k);
        }
        EXPECT_TRUE(reports.all().empty()) << "k = " << row.k;
    }
    BCU_free_polynomial_segments(cache);
    BGE_free_nurbs_curve(periodic);

    // Degree 11: 22 local knots and 12 rows, beyond the segment's arrays.
    NURBS_CURVE_s* high = bge_test_curve(11, 3, false, {{0, 1}, {12, 12}}, std::vector<double>(36, 1.0));
    // The cache maker refuses degrees above 9, so a single entry is allocated and initialised by
    // hand to bring degree 11 to BCU_update_segment.
    auto* lone = reinterpret_cast<POLYNOMIAL_SEGMENT_s*>(DS_alloc_node(POLYNOMIAL_SEGMENT_nt, 0, DS_temporary, nullptr));
    BCU_init_polynomial_segment(lone, 0, 11, false, high, DS_temporary);
    EXPECT_EQ(BCU_update_segment(lone, high, 1, true), 1);
    EXPECT_EQ(lone->last_used, 1) << "the entry stays empty";
    BCU_free_polynomial_segment(lone);
    BGE_free_nurbs_curve(high);
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(PolynomialSegments, ShortSpansAndResultNames)
{
    // All vertices coincide, so no span has any length in space and only the knot gaps 1, 9 and
    // 0.001 can tell them apart.
    NURBS_CURVE_s* c = bge_test_curve(3, 3, false, {{0, 1, 10, 10.001}, {4, 1, 1, 4}}, std::vector<double>(18, 1.0));
    EXPECT_TRUE(BCU_span_too_short(c, 10.0005, true));
    EXPECT_TRUE(BCU_span_too_short(c, 10.0, true)) << "on the right of the knot 10";
    EXPECT_FALSE(BCU_span_too_short(c, 10.0, false)) << "on its left: the span [1, 10]";
    EXPECT_FALSE(BCU_span_too_short(c, 0.5, true));
    BGE_free_nurbs_curve(c);

    char buffer[64];
    // Has to come before the formatting calls, which rely on the $BCU_polynomial escape it
    // registers.
    BCU_register_polynomial_escape();
    UTL_sprintf(buffer, "$BCU_polynomial", 2);
    EXPECT_STREQ(buffer, "BCU_polynomial_out_of_range");
    // A value without a name is printed as a number instead of failing.
    UTL_sprintf(buffer, "$BCU_polynomial", 7);
    EXPECT_STREQ(buffer, "Unknown enum 7");
}
