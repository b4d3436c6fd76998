// Bicubic B-surfaces on a wavy net of control points, for the tests and
// benchmarks of surface enquiries.
#pragma once

#include "kernel/maths/gds.h"

#include <cmath>
#include <vector>

namespace wavy_sheet {

// The net's nu x nv control points, row a along u: (a + 0.2 sin b,
// b + 0.3 cos a, sin(0.9 a + 0.4 b) + 0.1 a b).
inline std::vector<double> net(int nu, int nv)
{
    std::vector<double> vertices;
    for (int a = 0; a < nu; ++a)
        for (int b = 0; b < nv; ++b) {
            vertices.push_back(a + 0.2 * std::sin(b));
            vertices.push_back(b + 0.3 * std::cos(a));
            vertices.push_back(std::sin(0.9 * a + 0.4 * b) + 0.1 * a * b);
        }
    return vertices;
}

// Bicubic over u knots 0, 1, 2.5, 3 and v knots 0, 0.5, 1 (simple interior
// knots) on a 6 x 5 net.
inline B_SURFACE_s* bicubic(char sense, int store)
{
    const std::vector<double> vertices = net(6, 5);
    const double uk[] = {0, 1, 2.5, 3}, vk[] = {0, 0.5, 1};
    const int um[] = {4, 1, 1, 4}, vm[] = {4, 1, 4};
    return GDS_create_b_surface_of_data(3, 3, 6, 5, vertices.data(), 4, 3, uk, vk, um, vm, false, false, false, false,
                                        false, 3, sense, store);
}

// Bicubic of n_spans unit spans each way (knots 0 to n_spans, clamped), on
// an (n_spans + 3) square net.
inline B_SURFACE_s* uniform_bicubic(int n_spans, int store)
{
    const int n = n_spans + 3;
    const std::vector<double> vertices = net(n, n);
    std::vector<double> knots;
    std::vector<int> mults;
    for (int i = 0; i <= n_spans; ++i) {
        knots.push_back(i);
        mults.push_back(i == 0 || i == n_spans ? 4 : 1);
    }
    return GDS_create_b_surface_of_data(3, 3, n, n, vertices.data(), n_spans + 1, n_spans + 1, knots.data(),
                                        knots.data(), mults.data(), mults.data(), false, false, false, false, false, 3,
                                        '+', store);
}

} // namespace wavy_sheet
