// The bicubic sheet S(u, v) = (u, v, f(u, v)) over [0, 1]^2 whose control
// heights are below, with the bare hvec (a position and nothing else) of an
// intersection chart before it is parametrised: the fixture of the tests and
// benchmark of intersection charts' parameters.
#pragma once

#include "kernel/maths/gds.h"

#include <cmath>
#include <vector>

namespace height_sheet {

// Heights of the bicubic sheet's control points, row i along u.
inline constexpr double heights[4][4] = {
    {0.00, 0.10, -0.05, 0.20}, {0.15, 0.30, 0.25, 0.05}, {-0.10, 0.20, 0.40, 0.10}, {0.05, -0.15, 0.10, 0.30}};

inline double bernstein(int i, double s)
{
    const double c[4] = {1, 3, 3, 1};
    return c[i] * std::pow(s, i) * std::pow(1 - s, 3 - i);
}

// The sheet's height over (u, v), summed from its control points.
inline double f(double u, double v)
{
    double z = 0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) z += heights[i][j] * bernstein(i, u) * bernstein(j, v);
    return z;
}

// The sheet as one bicubic patch in the given store.
inline node* sheet(int store)
{
    std::vector<double> net;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            net.push_back(i / 3.0);
            net.push_back(j / 3.0);
            net.push_back(heights[i][j]);
        }
    const double knots[] = {0, 1};
    const int mults[] = {4, 4};
    return reinterpret_cast<node*>(GDS_create_b_surface_of_data(
        3, 3, 4, 4, net.data(), 2, 2, knots, knots, mults, mults, false, false, false, false, false, 3, '+', store));
}

// An hvec at p with every parameter, the tangent and t unset.
inline hvec bare(vector p)
{
    hvec h{};
    h.pvec = p;
    h.u[0] = h.u[1] = h.v[0] = h.v[1] = NULL_DOUBLE;
    h.tangent = null_vector;
    h.t = NULL_DOUBLE;
    return h;
}

} // namespace height_sheet
