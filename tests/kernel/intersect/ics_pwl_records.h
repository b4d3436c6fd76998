// Hand-made piecewise-linear approximations for the polyline/triangulation
// tests: a polyline through given points and a grid triangulation of a
// mapped parameter box, each freed with the test's records.
#pragma once

#include "kernel/facet/pwl.h"
#include "kernel/intersect/ics.h"
#include "kernel/maths/gds.h"

#include "tests/kernel/geometry/eval_fixture.h"

#include <functional>
#include <vector>

namespace pwl_records {

// A polyline through the points, its curve parameters 0, 1, 2, ... scaled
// by `step`, on a line node that stands for the curve.
inline pwl_approximation polyline(const std::vector<vector>& points, double dtol = 0.0, double step = 1.0)
{
    pwl_approximation a = PWL_empty_curve_approximation();
    a.geometry = reinterpret_cast<node*>(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary));
    a.dtol = dtol;
    const int n = static_cast<int>(points.size());
    auto* block = static_cast<vector*>(DS_alloc(n * static_cast<int>(sizeof(vector) + sizeof(double)), 2, nullptr));
    a.curve.polyline.points = block;
    a.curve.polyline.parameters = reinterpret_cast<double*>(block + n);
    a.curve.polyline.n = n - 1;
    for (int i = 0; i < n; ++i) {
        block[i] = points[i];
        a.curve.polyline.parameters[i] = step * i;
    }
    a.curve.range = {0.0, step * (n - 1)};
    return a;
}

// The grid of nu by nv vertices at map(u, v) over the parameter box, with
// its triangles (two per cell), on a plane node of the given sense that
// stands for the surface. Periods null unless given.
inline pwl_approximation grid(const std::function<vector(double, double)>& map, interval u, interval v, int nu,
                              int nv, double dtol = 0.0, char sense = '+', double u_period = NULL_DOUBLE,
                              double v_period = NULL_DOUBLE)
{
    pwl_approximation a = PWL_empty_surface_approximation();
    PLANE_s* plane = GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, null_vector);
    plane->sense = sense;
    a.geometry = reinterpret_cast<node*>(plane);
    a.dtol = dtol;
    pwl_surface_tail& s = a.surface;
    s.parameter_box = {u, v};
    s.u_period = u_period;
    s.v_period = v_period;
    PWL_alloc_arrays(&a, nu * nv, 2 * (nu - 1) * (nv - 1));
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            const double pu = u.low + (u.high - u.low) * i / (nu - 1);
            const double pv = v.low + (v.high - v.low) * j / (nv - 1);
            const int k = i * nv + j;
            s.points[k] = map(pu, pv);
            s.u_parms[k] = pu;
            s.v_parms[k] = pv;
        }
    PWL__grid_triangles(&a, nu, nv);
    return a;
}

// The plane z = 0 with u along x and v along y.
inline vector flat(double u, double v) { return {u, v, 0.0}; }

// One triangle with the given corners and parameters (0, 0), (1, 0), (0, 1).
inline pwl_approximation single_triangle(vector a, vector b, vector c)
{
    pwl_approximation t = PWL_empty_surface_approximation();
    t.geometry = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, null_vector));
    PWL_alloc_arrays(&t, 3, 1);
    pwl_surface_tail& s = t.surface;
    s.parameter_box = {{0, 1}, {0, 1}};
    const vector corner[3] = {a, b, c};
    const double us[3] = {0, 1, 0}, vs[3] = {0, 0, 1};
    for (int i = 0; i < 3; ++i) {
        s.points[i] = corner[i];
        s.u_parms[i] = us[i];
        s.v_parms[i] = vs[i];
    }
    s.triangles[0] = {{0, 1, 2}, null_vector, null_vector, NULL_DOUBLE, 0};
    return t;
}

}  // namespace pwl_records
