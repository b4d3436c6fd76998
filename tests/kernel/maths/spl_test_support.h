// Helpers of the knot-array tests: records filled from tables, a plain
// Cox-de Boor evaluator to compare curves with, and a fixture that counts
// the blocks a test leaves in the node store.
#pragma once

#include "kernel/maths/spl.h"
#include "tests/kernel/maths/bsurf_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace spl_test {

inline std::vector<double> knots_of(const SPL_knot_array& ka) { return {ka.knots, ka.knots + ka.n_knots}; }

inline std::vector<double> vertices_of(const SPL_vertex_array& va)
{
    return {va.vertices, va.vertices + static_cast<std::size_t>(va.n_vertices) * va.dim};
}

inline SPL_knot_array knot_array(const std::vector<double>& knots, bool periodic = false)
{
    SPL_knot_array ka{nullptr, static_cast<int>(knots.size()), periodic};
    SPL_copy_knots(&ka, knots.data());
    return ka;
}

inline SPL_vertex_array vertex_array(const std::vector<double>& values, int dim)
{
    SPL_vertex_array va{nullptr, static_cast<int>(values.size()) / dim, dim};
    SPL_copy_vertices(&va, values.data());
    return va;
}

inline void free_arrays(SPL_knot_array& ka, SPL_vertex_array& va)
{
    DS_free(ka.knots);
    DS_free(va.vertices);
    ka.knots = nullptr;
    va.vertices = nullptr;
}

// The point at t of the B-spline of order k on the knots, by de Boor's
// algorithm on the last non-empty span starting at or below t.
inline std::vector<double> spline_point(const double* knots, int n, int k, const double* vertices, int dim, double t)
{
    const int p = k - 1;
    int span = k - 1;
    for (int i = k - 1; i < n - k; ++i)
        if (knots[i] <= t && knots[i] < knots[i + 1]) span = i;
    std::vector<double> d(static_cast<std::size_t>(k) * dim);
    for (int j = 0; j <= p; ++j)
        std::memcpy(&d[static_cast<std::size_t>(j) * dim], vertices + static_cast<std::size_t>(j + span - p) * dim,
                    sizeof(double) * dim);
    for (int r = 1; r <= p; ++r) {
        for (int j = p; j >= r; --j) {
            const double lo = knots[j + span - p];
            const double alpha = (t - lo) / (knots[j + 1 + span - r] - lo);
            for (int c = 0; c < dim; ++c)
                d[j * dim + c] = (1.0 - alpha) * d[(j - 1) * dim + c] + alpha * d[j * dim + c];
        }
    }
    return {d.begin() + static_cast<std::ptrdiff_t>(p) * dim, d.end()};
}

inline std::vector<double> spline_point(const SPL_knot_array& ka, const SPL_vertex_array& va, int k, double t)
{
    return spline_point(ka.knots, ka.n_knots, k, va.vertices, va.dim, t);
}

// The two B-splines trace the same points, to 1e-12, at 101 parameters over
// the valid range of a (which b must share).
inline void expect_same_spline(const SPL_knot_array& ka, const SPL_vertex_array& va, const SPL_knot_array& kb,
                               const SPL_vertex_array& vb, int k, const std::string& what)
{
    const double lo = ka.knots[k - 1];
    const double hi = ka.knots[ka.n_knots - k];
    ASSERT_NEAR(kb.knots[k - 1], lo, 1e-12) << what;
    ASSERT_NEAR(kb.knots[kb.n_knots - k], hi, 1e-12) << what;
    ASSERT_EQ(va.dim, vb.dim) << what;
    for (int i = 0; i <= 100; ++i) {
        const double t = lo + (hi - lo) * i / 100.0;
        const auto p = spline_point(ka, va, k, t);
        const auto q = spline_point(kb, vb, k, t);
        for (int c = 0; c < va.dim; ++c) EXPECT_NEAR(p[c], q[c], 1e-12) << what << " at t = " << t;
    }
}

}  // namespace spl_test

// A started store with the resolution and the B-spline tables; answers the
// blocks a test has made and not freed.
class SplArrays : public BsurfProps {};
