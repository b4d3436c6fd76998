// Intersection curves with charts of their own, for the tests of what reads
// an intersection's chart (blends on intersection spines, parameter
// extremes, draft axes).
#pragma once

#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// The intersection of `first` and `second` charted through `path` (each
// hvec with its point, tangent and curve parameter; its parameters on both
// surfaces are filled in here), bounded by its first and last hvec.
inline INTERSECTION_s* charted_intersection(node* first, node* second, std::vector<hvec> path)
{
    for (hvec& h : path) {
        svec on_first{first, h.pvec, NULL_DOUBLE, NULL_DOUBLE}, on_second{second, h.pvec, NULL_DOUBLE, NULL_DOUBLE};
        EXPECT_EQ(QSU_parameterise_svec(&on_first), 0);
        EXPECT_EQ(QSU_parameterise_svec(&on_second), 0);
        h.u[0] = on_first.u, h.v[0] = on_first.v, h.u[1] = on_second.u, h.v[1] = on_second.v;
    }
    INTERSECTION_s* curve = GDS_create_intersection(first, second, 'H', &path.front(), 'H', &path.back(), DS_temporary);
    const double errors[2] = {1e-6, 1e-6};
    curve->chart = GDS_create_chart(static_cast<int>(path.size()), 1e-6, 1e-3, errors, 0.0, 1.0, DS_temporary);
    for (std::size_t k = 0; k < path.size(); ++k) GDS_hvecs(curve->chart->hvec)[k] = path[k];
    return curve;
}

// The unit circle where the cylinder of radius 1 about the z axis (its
// first surface) meets the plane z = 0 (its second), charted at angles -0.5
// to 0.5 in steps of 0.1 (hvec 5 at (1, 0, 0)).
inline INTERSECTION_s* charted_unit_circle()
{
    const vector z{0, 0, 1}, x{1, 0, 0};
    node* cylinder = reinterpret_cast<node*>(GDS_create_cylinder({0, 0, 0}, z, 1.0, '+', DS_temporary, x));
    node* plane = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, z, DS_temporary, x));
    std::vector<hvec> path;
    for (int k = 0; k <= 10; ++k) {
        const double a = -0.5 + 0.1 * k;
        hvec h{};
        h.pvec = {std::cos(a), std::sin(a), 0};
        h.tangent = {-std::sin(a), std::cos(a), 0};
        h.t = a;
        path.push_back(h);
    }
    return charted_intersection(cylinder, plane, path);
}
