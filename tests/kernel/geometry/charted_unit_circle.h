// An intersection curve with a chart of its own, for the tests of blends on
// intersection spines: the unit circle where the cylinder of radius 1 about
// the z axis (its first surface) meets the plane z = 0 (its second),
// charted at angles -0.5 to 0.5 in steps of 0.1 (hvec 5 at (1, 0, 0)), each
// hvec with its parameters on both surfaces.
#pragma once

#include "kernel/geometry/qsu.h"
#include "kernel/maths/gds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

inline INTERSECTION_s* charted_unit_circle()
{
    const vector z{0, 0, 1}, x{1, 0, 0};
    node* cylinder = reinterpret_cast<node*>(GDS_create_cylinder({0, 0, 0}, z, 1.0, '+', DS_temporary, x));
    node* plane = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, z, DS_temporary, x));
    std::vector<hvec> hvecs;
    for (int k = 0; k <= 10; ++k) {
        const double a = -0.5 + 0.1 * k;
        hvec h{};
        h.pvec = {std::cos(a), std::sin(a), 0};
        h.tangent = {-std::sin(a), std::cos(a), 0};
        h.t = a;
        svec on_cylinder{cylinder, h.pvec, NULL_DOUBLE, NULL_DOUBLE}, on_plane{plane, h.pvec, NULL_DOUBLE, NULL_DOUBLE};
        EXPECT_EQ(QSU_parameterise_svec(&on_cylinder), 0);
        EXPECT_EQ(QSU_parameterise_svec(&on_plane), 0);
        h.u[0] = on_cylinder.u, h.v[0] = on_cylinder.v, h.u[1] = on_plane.u, h.v[1] = on_plane.v;
        hvecs.push_back(h);
    }
    INTERSECTION_s* spine =
        GDS_create_intersection(cylinder, plane, 'H', &hvecs.front(), 'H', &hvecs.back(), DS_temporary);
    const double errors[2] = {1e-6, 1e-6};
    spine->chart = GDS_create_chart(11, 1e-6, 1e-3, errors, 0.0, 1.0, DS_temporary);
    for (int k = 0; k <= 10; ++k) GDS_hvecs(spine->chart->hvec)[k] = hvecs[k];
    return spine;
}
