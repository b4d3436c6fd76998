// Polynomial basis conversion: known values in each direction, round trips,
// conversions between two forms that are not Bezier, Hermite patches, and
// refused kinds.
#include "kernel/maths/bge.h"

#include "tests/kernel/maths/bsurf_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

class BasisConversion : public BsurfProps {
protected:
    // Converts a single segment whose coefficients have w values each. The kinds are 0 Bezier, 1
    // Hermite, 2 power and 3 start derivatives. The returned array belongs to the caller, so it is
    // copied into a vector and freed here, which lets tests check live_blocks.
    std::vector<double> convert(int from, int to, const std::vector<double>& in, int w = 1)
    {
        const int n = static_cast<int>(in.size()) / w;
        double* out = BGE_convert_curve_basis(from, to, w, n, 1, in.data());
        std::vector<double> result(out, out + in.size());
        DS_free(out);
        return result;
    }
};

void expect_near(const std::vector<double>& got, const std::vector<double>& want, double tolerance,
                 const std::string& what)
{
    // A size mismatch leaves the helper before the loop can index past the shorter vector.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tolerance) << what << " [" << i << "]";
}

TEST_F(BasisConversion, KnownCoefficients)
{
    struct {
        const char* name;
        int from, to;
        std::vector<double> in, out;
    } const cases[] = {
        {"Bezier line to Hermite", 0, 1, {0, 1, 2, 3}, {0, 3, 3, 3}},
        {"Hermite line to Bezier", 1, 0, {0, 3, 3, 3}, {0, 1, 2, 3}},
        {"quadratic Bezier to power", 0, 2, {0, 1, 0}, {0, 2, -2}},
        {"quadratic Bezier to start derivatives", 0, 3, {0, 1, 0}, {0, 2, -4}},
        {"quadratic power to Bezier", 2, 0, {1, 1, 1}, {1, 1.5, 3}},
        {"quadratic start derivatives to Bezier", 3, 0, {0, 2, -4}, {0, 1, 0}},
        {"Hermite to power goes through Bezier", 1, 2, {0, 3, 3, 3}, {0, 3, 0, 0}},
        {"power to start derivatives goes through Bezier", 2, 3, {1, 2, 3, 4}, {1, 2, 6, 24}},
        {"start derivatives to Hermite goes through Bezier", 3, 1, {1, 2, 6, 24}, {1, 10, 2, 20}},
        {"same kind copies", 2, 2, {5, 6, 7}, {5, 6, 7}},
    };
    for (const auto& c : cases) expect_near(convert(c.from, c.to, c.in), c.out, 1e-15 * 32, c.name);
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(BasisConversion, RoundTripsThroughEachForm)
{
    // A fixed seed gives the same coefficients on each run, so a failure can be repeated.
    std::mt19937 random(165);
    std::uniform_real_distribution<double> value(-10.0, 10.0);
    for (const int to : {1, 2, 3}) {
        for (const int n : {1, 2, 4, 7}) {
            // The Hermite form exists here just for cubics, that is four coefficients.
            if (to == 1 && n != 4) continue;
            const int w = 3;
            const int segments = 2;
            // Segments lie one after another, each with n coefficients of w values. Using two
            // segments and w = 3 shows up a wrong stride that a single scalar segment would hide.
            std::vector<double> bezier(static_cast<std::size_t>(n) * w * segments);
            for (double& v : bezier) v = value(random);
            // Each conversion returns a new array, so both are freed after the comparison.
            double* there = BGE_convert_curve_basis(0, to, w, n, segments, bezier.data());
            double* back = BGE_convert_curve_basis(to, 0, w, n, segments, there);
            for (std::size_t i = 0; i < bezier.size(); ++i)
                EXPECT_NEAR(back[i], bezier[i], 1e-12 * 10.0) << "kind " << to << ", n " << n << " [" << i << "]";
            DS_free(there);
            DS_free(back);
        }
    }
    EXPECT_EQ(live_blocks(), 0);
}

// The bilinear patch through four 3-d corners and its derivatives.
struct bilinear {
    double c[4][3] = {{0, 0, 0}, {2, 0, 1}, {0, 3, -1}, {2, 3, 4}};  // (u0 v0), (u1 v0), (u0 v1), (u1 v1)
    double at(double u, double v, int x) const
    {
        // The four weights sum to 1, and at a corner one of them is 1 and the rest 0.
        return (1 - u) * (1 - v) * c[0][x] + u * (1 - v) * c[1][x] + (1 - u) * v * c[2][x] + u * v * c[3][x];
    }
    // The u derivative does not depend on u, nor the v derivative on v, which is why each takes
    // one parameter.
    double du(double v, int x) const { return (1 - v) * (c[1][x] - c[0][x]) + v * (c[3][x] - c[2][x]); }
    double dv(double u, int x) const { return (1 - u) * (c[2][x] - c[0][x]) + u * (c[3][x] - c[1][x]); }
    // The mixed derivative is constant over the patch: 0 in x and y, and 4 + 1 - 1 + 0 = 4 in z.
    double twist(int x) const { return c[3][x] - c[2][x] - c[1][x] + c[0][x]; }
};

TEST_F(BasisConversion, HermitePatchOfABilinearSurface)
{
    const bilinear s;
    // Stored grouping: corners, u tangents, v tangents, twists, each in the
    // corner order (v0 u0), (v0 u1), (v1 u0), (v1 u1).
    const double corner_u[4] = {0, 1, 0, 1};
    const double corner_v[4] = {0, 0, 1, 1};
    std::vector<double> hermite;
    for (int group = 0; group < 4; ++group) {
        for (int corner = 0; corner < 4; ++corner) {
            for (int x = 0; x < 3; ++x) {
                const double u = corner_u[corner], v = corner_v[corner];
                const double values[4] = {s.at(u, v, x), s.du(v, x), s.dv(u, x), s.twist(x)};
                // The value lands at group * 12 + corner * 3 + x, 48 in all. The z component of
                // the u tangent at (1, 0) is entry 12 + 3 + 2 = 17.
                hermite.push_back(values[group]);
            }
        }
    }
    // The final false says the input is in the stored grouping; the call further down passes true
    // for tensor order.
    double* bezier = BGE_convert_surface_basis(1, 0, 3, 4, 4, 1, 1, hermite.data(), false);
    // The bilinear surface raised to bicubic: control point (i, j) is the
    // surface at (i / 3, j / 3); v is the slow index.
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            for (int x = 0; x < 3; ++x)
                EXPECT_NEAR(bezier[(j * 4 + i) * 3 + x], s.at(i / 3.0, j / 3.0, x), 1e-14)
                    << "control point " << i << ", " << j;

    // And back to the stored Hermite grouping.
    double* again = BGE_convert_surface_basis(0, 1, 3, 4, 4, 1, 1, bezier, false);
    for (std::size_t i = 0; i < hermite.size(); ++i) EXPECT_NEAR(again[i], hermite[i], 1e-13) << "coefficient " << i;
    DS_free(bezier);
    DS_free(again);

    // In tensor order the same data is first reordered by the caller.
    double* tensor = BGE_hermite_to_tensor(hermite.data(), 4, 4, 3);
    // The same patch in tensor order must give the same control points as the stored grouping did.
    double* from_tensor = BGE_convert_surface_basis(1, 0, 3, 4, 4, 1, 1, tensor, true);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            for (int x = 0; x < 3; ++x)
                EXPECT_NEAR(from_tensor[(j * 4 + i) * 3 + x], s.at(i / 3.0, j / 3.0, x), 1e-14);
    double* stored = BGE_hermite_from_tensor(tensor, 4, 4, 3);
    // Compared exactly, because reordering moves values without arithmetic.
    EXPECT_EQ(std::vector<double>(stored, stored + 48), hermite) << "the reordering is its own inverse";
    DS_free(tensor);
    DS_free(from_tensor);
    DS_free(stored);
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(BasisConversion, SurfacesConvertEveryPatchInBothDirections)
{
    // Two patches side by side (na = 2), quadratic in u and linear in v, of
    // the power form x^i y^j with coefficient (i + 1)(j + 2).
    const int nu = 3, nv = 2, dim = 1;
    std::vector<double> power;
    // Coefficients run with i fastest: patch 0 holds 2, 4, 6, 3, 6, 9. Patch 1 holds twice that,
    // so reading the wrong patch cannot pass.
    for (int patch = 0; patch < 2; ++patch)
        for (int j = 0; j < nv; ++j)
            for (int i = 0; i < nu; ++i) power.push_back((i + 1) * (j + 2) * (patch + 1.0));
    double* bezier = BGE_convert_surface_basis(2, 0, dim, nu, nv, 2, 1, power.data(), false);
    double* derivatives = BGE_convert_surface_basis(2, 3, dim, nu, nv, 2, 1, power.data(), false);
    for (int patch = 0; patch < 2; ++patch) {
        // Corner values of the Bezier patch are the polynomial at the corners.
        const auto value = [&](double u, double v) {
            // For patch 0 the corners are 2 at (0, 0), 12 at (1, 0), 5 at (0, 1) and 30 at (1, 1).
            double sum = 0;
            for (int j = 0; j < nv; ++j)
                for (int i = 0; i < nu; ++i) sum += power[patch * 6 + j * nu + i] * std::pow(u, i) * std::pow(v, j);
            return sum;
        };
        const double* b = bezier + patch * 6;
        // A Bezier patch passes through its corner control points. With three coefficients per row
        // these are entries 0, 2, 3 and 5.
        EXPECT_NEAR(b[0], value(0, 0), 1e-13) << "patch " << patch;
        EXPECT_NEAR(b[2], value(1, 0), 1e-13) << "patch " << patch;
        EXPECT_NEAR(b[3], value(0, 1), 1e-13) << "patch " << patch;
        EXPECT_NEAR(b[5], value(1, 1), 1e-13) << "patch " << patch;
        // Start derivatives d^(i+j) / du^i dv^j = i! j! a_ij.
        const double* d = derivatives + patch * 6;
        // Since i is at most 2 and j at most 1, i! j! is 2 when i is 2 and otherwise 1. In patch 0
        // the coefficient 6 of u^2 becomes the derivative 12.
        for (int j = 0; j < nv; ++j)
            for (int i = 0; i < nu; ++i)
                EXPECT_NEAR(d[j * nu + i], power[patch * 6 + j * nu + i] * (i == 2 ? 2 : 1), 1e-12)
                    << "patch " << patch << " derivative " << i << ", " << j;
    }
    DS_free(bezier);
    DS_free(derivatives);
    EXPECT_EQ(live_blocks(), 0);
}

TEST_F(BasisConversion, BadKindsAreRefused)
{
    const std::vector<double> three = {1, 2, 3};
    // Two rows use a kind outside 0 to 3, and two ask for the Hermite form with a count other than
    // four, once as source and once as target.
    struct {
        const char* name;
        int from, to, n;
    } const cases[] = {
        {"kind 4", 4, 0, 3},
        {"kind -1", 0, -1, 3},
        {"Hermite with three coefficients", 1, 0, 3},
        {"Hermite target with two coefficients", 2, 1, 2},
    };
    for (const auto& c : cases) {
        ERR_record failure;
        // The first callable returns 1 if the conversion comes back at all. A raised failure goes
        // to the second, which keeps the record and returns 0, so 0 means refused.
        const int code = ERR_protect(
            [&] {
                double* out = BGE_convert_curve_basis(c.from, c.to, 1, c.n, 1, three.data());
                DS_free(out);
                return 1;
            },
            [&](const ERR_record& r) {
                failure = r;
                return 0;
            });
        EXPECT_EQ(code, 0) << c.name;
        EXPECT_EQ(failure.error_class, ERR_severe) << c.name;
        EXPECT_STREQ(failure.file, "BGE_BASIS") << c.name;
        // Checked for each row, so a refusal that leaves a block behind is tied to its case.
        EXPECT_EQ(live_blocks(), 0) << c.name;
    }
    // This variant writes into the caller's array, so there is nothing to free. The input has 3
    // values where a 4 by 3 patch would need 12, so the refusal has to come before the
    // coefficients are read.
    double out[16] = {};
    EXPECT_EQ(ERR_protect(
                  [&] {
                      BGE_convert_patch_basis(out, 1, 0, 1, 4, 3, three.data(), true);
                      return 1;
                  },
                  [](const ERR_record&) { return 0; }),
              0)
        << "a Hermite patch needs four coefficients each way";
}

}  // namespace
