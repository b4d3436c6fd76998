// Curves and bounded pieces shared by the tests of regional boxes, boxes of
// bounded curves and derivative bounds: lines, circle and ellipse arcs,
// B-curve pieces (open, periodic, rational) and dense samples of a piece.
#pragma once

#include "kernel/maths/mat.h"
#include "tests/kernel/geometry/eval_fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace pieces {

inline LINE_s* line() { return GDS_create_line({1, 2, 3}, MAT_normalise({1, -2, 0.5}), DS_temporary); }

inline CIRCLE_s* circle()
{
    return GDS_create_circle({1, -1, 3}, MAT_normalise({0.3, 0.2, 1}), 2.0, DS_temporary, null_vector);
}

inline ELLIPSE_s* ellipse()
{
    const vector normal = MAT_normalise({0.1, 1, 0.4});
    const vector x_axis = MAT_normalise(cross(normal, {0, 0, 1}));
    return GDS_create_ellipse({0, 2, -1}, normal, 3.0, x_axis, 1.25, DS_temporary);
}

// A clamped cubic over [0, 5] with single interior knots.
inline B_CURVE_s* open_cubic()
{
    const double vertices[] = {0, 0, 0, 1, 2, 0.5, 2, -1, 1, 3, 3, 0, 4, 0, -1, 5, 2, 0, 6, 1, 1, 7, 0, 0};
    const double knots[] = {0, 1, 2, 3, 4, 5};
    const int mults[] = {4, 1, 1, 1, 1, 4};
    return GDS_create_b_curve(3, 3, 8, vertices, 6, knots, mults, false, false, false, DS_temporary);
}

// A periodic cubic over the range [3, 9] (period 6) through six distinct
// control points, the first three repeated at the end.
inline B_CURVE_s* periodic_cubic()
{
    const double ring[6][3] = {{2, 0, 0}, {1, 2, 0.5}, {-1, 2, 0}, {-2, 0, -0.5}, {-1, -2, 0}, {1, -2, 0.5}};
    std::vector<double> vertices;
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 3; ++j) vertices.push_back(ring[i % 6][j]);
    std::vector<double> knots;
    std::vector<int> mults;
    for (int i = 0; i <= 12; ++i) knots.push_back(i), mults.push_back(1);
    return GDS_create_b_curve(3, 3, 9, vertices.data(), 13, knots.data(), mults.data(), true, true, false,
                              DS_temporary);
}

// A rational quadratic quarter of the unit circle, homogeneous points.
inline B_CURVE_s* rational_quarter_circle()
{
    const double w = std::sqrt(0.5);
    const double vertices[] = {1, 0, 0, 1, w, w, 0, w, 0, 1, 0, 1};
    const double knots[] = {0, 1};
    const int mults[] = {3, 3};
    return GDS_create_b_curve(4, 2, 3, vertices, 2, knots, mults, false, false, true, DS_temporary);
}

struct piece {
    std::string name;
    node* curve;
    double t0;
    double t1;
    bool rational;
};

inline std::vector<piece> table()
{
    auto n = [](auto* c) { return reinterpret_cast<node*>(c); };
    node* c = n(circle());
    node* e = n(ellipse());
    node* b = n(open_cubic());
    node* p = n(periodic_cubic());
    return {
        {"line", n(line()), -1.5, 2.0, false},
        {"half circle", c, 0.0, pi, false},
        {"circle quarter turn about pi/2", c, pi / 4, 3 * pi / 4, false},
        {"whole circle", c, 0.0, two_pi, false},
        {"half ellipse", e, 0.0, pi, false},
        {"ellipse quarter turn about pi/2", e, pi / 4, 3 * pi / 4, false},
        {"whole ellipse", e, 1.0, 1.0 + two_pi, false},
        {"b-curve one span", b, 2.0, 3.0, false},
        {"b-curve inside spans", b, 1.3, 3.7, false},
        {"whole b-curve", b, 0.0, 5.0, false},
        {"periodic b-curve inside", p, 4.2, 7.9, false},
        {"periodic b-curve across the seam", p, 7.5, 10.5, false},
        {"rational quarter circle", n(rational_quarter_circle()), 0.0, 1.0, true},
    };
}

// The point (and first derivative) at each of `count` + 1 parameters of
// [t0, t1], evaluated through the curve evaluator.
inline std::vector<std::pair<vector, vector>> samples(node* curve, double t0, double t1, int count = 400)
{
    std::vector<std::pair<vector, vector>> out;
    for (int i = 0; i <= count; ++i) {
        const double t = t0 + (t1 - t0) * i / count;
        cvec at{};
        vector d[2];
        if (QCU_cvec_at_parm(&at, d, 1, t, curve) != 4) out.push_back({d[0], d[1]});
    }
    return out;
}

inline bool holds(const box& b, vector p, double tol = 1e-9)
{
    return p.x >= b.x.low - tol && p.x <= b.x.high + tol && p.y >= b.y.low - tol && p.y <= b.y.high + tol &&
           p.z >= b.z.low - tol && p.z <= b.z.high + tol;
}

}  // namespace pieces
