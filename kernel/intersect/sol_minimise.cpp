// One-dimensional minimisation of a caller's function inside a bracket:
// Brent's method, parabolic interpolation through the three best points
// with a golden-section step whenever the parabola is not to be trusted.
//
// Invariants:
// - the bracket [a, b] only shrinks, and always holds the best point x;
// - x is the lowest value seen, w the second lowest, v the third;
// - at most 102 evaluations are made by one refinement, so a function that
//   never settles ends in failure (4), never in a hang;
// - the caller's outputs are written only on convergence.
#include "kernel/intersect/sol.h"

#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr double golden_fraction = 0.381966;
constexpr int evaluation_cap = 100;

struct tolerances {
    double abscissa;  // absolute, on x
    double relative;  // relative equality of values
    double scale;     // values are divided by it in the value test
};

bool relatively_equal(double p, double q, double rp)
{
    const double ap = std::fabs(p), aq = std::fabs(q);
    if (ap > aq) return std::fabs(1.0 - q / p) <= rp;
    if (aq > ap) return std::fabs(1.0 - p / q) <= rp;
    return p == q;
}

double with_sign(double magnitude, double of) { return of > 0.0 ? magnitude : -magnitude; }

struct brent_state {
    double a, b;        // the bracket
    double x, fx;       // best point
    double w, fw;       // second best
    double v, fv;       // third best
    double d = 0.0;     // the step just taken
    double e = 0.0;     // the step before it
};

// The next step d from x.
void brent_step(brent_state& s, double tol)
{
    const double xm = 0.5 * (s.a + s.b);
    bool parabolic = false;
    if (std::fabs(s.e) > tol) {
        const double t = (s.x - s.w) * (s.fx - s.fv);
        const double r = (s.x - s.v) * (s.fx - s.fw);
        const double Q = 2.0 * (t - r);
        const double P = (s.x - s.w) * t - (s.x - s.v) * r;
        const double e_old = s.e;
        s.e = s.d;
        if (std::fabs(P) < 0.5 * std::fabs(Q) * std::fabs(e_old)) {
            const double vertex = s.x - P / Q;
            if (vertex > s.a && vertex < s.b) {
                parabolic = true;
                s.d = -P / Q;
                const double u = s.x + s.d;
                if (u - s.a < 0.5 * tol || s.b - u < 0.5 * tol) s.d = with_sign(tol, xm - s.x);
            }
        }
    }
    if (!parabolic) {
        s.e = s.x > xm ? s.a - s.x : s.b - s.x;
        s.d = golden_fraction * s.e;
    }
    if (std::fabs(s.d) < tol) s.d = with_sign(tol, s.d);
}

void brent_update(brent_state& s, double u, double fu)
{
    if (fu > s.fx) {
        if (u < s.x)
            s.a = u;
        else if (u > s.x)
            s.b = u;
        if (fu <= s.fw) {
            s.v = s.w;
            s.fv = s.fw;
            s.w = u;
            s.fw = fu;
        } else if (fu <= s.fv) {
            s.v = u;
            s.fv = fu;
        }
        return;
    }
    if (u >= s.x)
        s.a = s.x;
    else
        s.b = s.x;
    s.v = s.w;
    s.fv = s.fw;
    s.w = s.x;
    s.fw = s.fx;
    s.x = u;
    s.fx = fu;
}

int brent(double* minimum, double* at, const double abscissae[3], const double values[3], SOL_1d_fn fn, void* data,
          const tolerances& tol)
{
    brent_state s{};
    s.a = abscissae[0];
    s.b = abscissae[2];
    s.x = abscissae[1];
    s.fx = values[1];
    const bool first_lower = values[0] <= values[2];
    s.w = first_lower ? abscissae[0] : abscissae[2];
    s.fw = first_lower ? values[0] : values[2];
    s.v = first_lower ? abscissae[2] : abscissae[0];
    s.fv = first_lower ? values[2] : values[0];
    for (int count = 0;; ++count) {
        const double xm = 0.5 * (s.a + s.b);
        if (std::fabs(s.x - xm) <= 2.0 * tol.abscissa - 0.5 * (s.b - s.a)) break;
        const double q = std::fabs(tol.scale) > RES_small ? std::fabs(s.fx / tol.scale) : std::fabs(s.fx);
        if (q <= tol.relative) break;
        if (relatively_equal(s.fw, s.fx, tol.relative) && relatively_equal(s.fv, s.fx, tol.relative) &&
            relatively_equal(s.fv, s.fw, tol.relative))
            break;
        brent_step(s, tol.abscissa);
        const double u = s.x + s.d;
        double f[3] = {0.0, 0.0, 0.0};
        int status = -1;
        fn(f, &status, 0, u, data);
        if (status < 0) return 4;
        brent_update(s, u, f[0]);
        if (count > evaluation_cap) return 4;
    }
    *minimum = s.fx;
    *at = s.x;
    return 0;
}

// Evaluates the three bracket points; false when one fails.
bool bracket_values(double values[3], const double abscissae[3], SOL_1d_fn fn, void* data)
{
    for (int i = 0; i < 3; ++i) {
        double f[3] = {0.0, 0.0, 0.0};
        int status = -1;
        fn(f, &status, 0, abscissae[i], data);
        if (status < 0) return false;
        values[i] = f[0];
    }
    return true;
}

}  // namespace

int SOL_brent_minimise(double* minimum, double* at, const double abscissae[3], const double values[3],
                       SOL_1d_fn fn, void* data, double scale)
{
    return brent(minimum, at, abscissae, values, fn, data, {RES_angular(), RES_relative, scale});
}

int ISS_minimise_in_bracket(double* minimum, double* at, const double abscissae[3], SOL_1d_fn fn, void* data,
                            double scale)
{
    double values[3];
    if (!bracket_values(values, abscissae, fn, data)) return 4;
    return SOL_brent_minimise(minimum, at, abscissae, values, fn, data, scale);
}

int SOL_minimum_of_1d_fn(double* minimum, double* at, const double bracket[3], SOL_1d_fn fn, void* data,
                         const double* abscissa_tolerance, const double* value_tolerance, const double* value_scale)
{
    double values[3];
    if (!bracket_values(values, bracket, fn, data)) return 4;
    const tolerances tol{abscissa_tolerance != nullptr ? *abscissa_tolerance : RES_angular(),
                         value_tolerance != nullptr ? *value_tolerance : RES_relative,
                         value_scale != nullptr ? *value_scale : 0.0};
    return brent(minimum, at, bracket, values, fn, data, tol);
}
