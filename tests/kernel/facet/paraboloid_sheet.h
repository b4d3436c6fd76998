// The sheet z = (x^2 + y^2) / 400 mm over 100 by 100 mm as one bicubic
// patch, in metres (z = 2.5 (x^2 + y^2)): a doubly curved surface for the
// faceter's net tests and benchmarks; and sheets z = f(x) + f(y) over the
// same square for any cubic f.
#pragma once

#include "kernel/maths/gds.h"

#include <vector>

// The sheet z = f(x) + f(y) over 100 by 100 mm (in metres) as one bicubic
// patch, f the cubic whose Bezier values over [-0.05, 0.05] are `c`.
inline B_SURFACE_s* separable_cubic_sheet(const double (&c)[4], int store)
{
    const double a = -0.05, b = 0.05;
    std::vector<double> vertices;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            vertices.push_back(a + (b - a) * i / 3);
            vertices.push_back(a + (b - a) * j / 3);
            vertices.push_back(c[i] + c[j]);
        }
    const double knots[2] = {0, 1};
    const int mults[2] = {4, 4};
    return GDS_create_b_surface_of_data(3, 3, 4, 4, vertices.data(), 2, 2, knots, knots, mults, mults, false, false,
                                        false, false, false, 3, '+', store);
}

inline B_SURFACE_s* paraboloid_sheet(int store)
{
    const double a = -0.05, b = 0.05;
    const auto g = [](double x) { return 2.5 * x * x; };
    // Quadratic Bezier values of g over [a, b], raised to cubic.
    const double q0 = g(a), q1 = g(a) + 5.0 * a * (b - a) / 2, q2 = g(b);
    const double c[4] = {q0, (q0 + 2 * q1) / 3, (2 * q1 + q2) / 3, q2};
    return separable_cubic_sheet(c, store);
}
