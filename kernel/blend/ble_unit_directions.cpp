// BLE_UNIT_DIRECTIONS: the unit directions in a plane that satisfy a linear
// condition (the points of the unit circle on a line) or a homogeneous
// quadratic one (C x^2 + B x y + A y^2 = 0), as the corner-boundary code
// asks for conjugate directions.
//
// Kept true: a direction set is four slots of (x, y); a slot without a
// direction holds the null double in both values; the arrays are left
// alone when every direction is a solution.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/maths/aga.h"

#include <cmath>

namespace {

constexpr double relative_tolerance = 1.5987211554602254e-14;

void set_null(double* xs, double* ys, int from, int count)
{
    for (int i = from; i < from + count; ++i) xs[i] = ys[i] = NULL_DOUBLE;
}

// The directions on the line a x + b y = 0 into slots `at` and `at` + 1,
// null when the line misses the circle.
void directions_on_line(double* xs, double* ys, int at, double a, double b)
{
    int count = 0;
    line_x_unit_circle(xs + at, ys + at, &count, a, b, 0.0);
    if (count == 0) set_null(xs, ys, at, 2);
}

}  // namespace

void line_x_unit_circle(double* xs, double* ys, int* count, double a, double b, double c)
{
    const double f = a * a + b * b;
    const double h = f - c * c;
    *count = 0;
    if (h < 0.0 || f <= 0.0) return;
    const double l = AGA_sqrt(h);
    xs[0] = (b * l - a * c) / f;
    ys[0] = (-b * c - a * l) / f;
    xs[1] = (-a * c - b * l) / f;
    ys[1] = (a * l - b * c) / f;
    *count = 2;
}

bool BLE__quadratic_unit_directions(double* xs, double* ys, double A, double B, double C)
{
    const double e = relative_tolerance;
    if (std::fabs(A) <= e && std::fabs(B) <= e && std::fabs(C) <= e) return true;
    if (std::fabs(A) <= e) {
        directions_on_line(xs, ys, 0, C, B);
        xs[2] = 0.0;
        ys[2] = 1.0;
        xs[3] = 0.0;
        ys[3] = -1.0;
        return false;
    }
    const double D = B * B / 4.0 - A * C;
    if (D < 0.0) {
        set_null(xs, ys, 0, 4);
        return false;
    }
    const double s = AGA_sqrt(D);
    directions_on_line(xs, ys, 0, B / 2.0 + s, A);
    directions_on_line(xs, ys, 2, B / 2.0 - s, A);
    return false;
}
