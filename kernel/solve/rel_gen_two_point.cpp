// A bracketing root finder of one-parameter functions: regula falsi with
// the Illinois modification for at most 20 steps, then bisection for at
// most 40 more.
//
// Invariants:
// - the bracket [a, b] always holds values of opposite sign (a keeps the
//   sign s of the value at the start);
// - the search ends as soon as the bracket is shorter than half of
//   RES_linear in model space (its width times the scale).
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr int falsi_steps = 20;
constexpr int bisection_steps = 40;

double secant_or_middle(double fa, double fb, double a, double b)
{
    if (std::fabs(fa - fb) <= RES_relative) return 0.5 * (a + b);
    return (b * fa - a * fb) / (fa - fb);
}

int failure_code(int answer) { return answer == 1 ? 1 : 3; }

}  // namespace

double REL__two_point_next(double fa, double fb, double a, double b, bool interpolate)
{
    if (interpolate) return secant_or_middle(fa, fb, a, b);
    double lo = a, hi = b, flo = fa, fhi = fb;
    if (lo > hi) {
        std::swap(lo, hi);
        std::swap(flo, fhi);
    }
    const double k = AGA_floor(lo) + 1.0;
    int whole = 0;
    for (double w = k; w < hi && whole < 3; w += 1.0) ++whole;
    const double x = secant_or_middle(flo, fhi, lo, hi);
    if (whole == 0) return x;
    if (whole == 1) return k;
    const double f = AGA_floor(x);
    const double c = AGA_ceil(x);
    if (c - x <= x - f) {
        if (c < hi) return c;
    } else if (f > lo) {
        return f;
    }
    return x;
}

int REL_two_point(double* root, double a, double b, double scale, double tolerance, REL_two_point_fn fn,
                  const double* fa_given, const double* fb_given, bool interpolate, void* data)
{
    const double tol = tolerance == NULL_DOUBLE ? 0.0 : tolerance;
    double fa = 0.0, fb = 0.0;
    if (fa_given != nullptr && *fa_given != NULL_DOUBLE) {
        fa = *fa_given;
    } else if (const int answer = fn(&fa, a, data); answer != 0) {
        *root = 0.5 * (a + b);
        return failure_code(answer);
    }
    if (fb_given != nullptr && *fb_given != NULL_DOUBLE) {
        fb = *fb_given;
    } else if (const int answer = fn(&fb, b, data); answer != 0) {
        *root = 0.5 * (a + b);
        return failure_code(answer);
    }

    const double s = fa >= 0.0 ? 1.0 : -1.0;
    if (s * fb > RES_relative && std::fabs(fa) > RES_relative && std::fabs(fb) > RES_relative) {
        ERR_report("REL", "REL_GEN_TWO_POINT", "REL_two_point", ERR_mild_interface, 0,
                   "Initial interval doesn't bracket a root");
        return 3;
    }

    double x = a, fx = fa;
    double previous_new_value = NULL_DOUBLE;
    for (int phase = 0; phase < 2; ++phase) {
        const int steps = phase == 0 ? falsi_steps : bisection_steps;
        double previous_x = NULL_DOUBLE;
        for (int step = 0; step < steps; ++step) {
            if (0.5 * RES_linear() >= scale * std::fabs(b - a)) {
                *root = secant_or_middle(fa, fb, a, b);
                return 0;
            }
            if (std::fabs(fx) <= tol) {
                *root = x;
                return 0;
            }
            if (step > 0 && x == previous_x) {
                *root = x;
                return 0;
            }
            previous_x = x;
            x = phase == 0 ? REL__two_point_next(fa, fb, a, b, interpolate) : 0.5 * (a + b);
            if (const int answer = fn(&fx, x, data); answer != 0) {
                *root = x;
                return failure_code(answer);
            }
            const bool same_sign_as_a = (fx >= 0.0 ? 1.0 : -1.0) == s;
            if (same_sign_as_a) {
                a = x;
                fa = fx;
            } else {
                b = x;
                fb = fx;
            }
            if (phase == 0 && previous_new_value != NULL_DOUBLE &&
                (fx >= 0.0) == (previous_new_value >= 0.0)) {
                // Illinois: the end that stayed put has its value halved.
                if (same_sign_as_a)
                    fb *= 0.5;
                else
                    fa *= 0.5;
            }
            if (phase == 0) previous_new_value = fx;
        }
    }
    return 2;
}
