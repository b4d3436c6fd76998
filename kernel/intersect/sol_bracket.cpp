// Bracketing a minimum of a caller's function of one variable inside a
// closed interval: a first step downhill from the start point, then golden
// and parabolic expansion, with bisection where the slopes already show a
// minimum between two points.
//
// Invariants:
// - every trial point lies in [lo, hi];
// - b is never above a once the first step has ordered them (b downhill);
// - a failed evaluation (negative status) ends the search with 4 at once:
//   no bracket is ever built on values the callback did not give;
// - at most 100 bisections and 200 expansion steps, so every search ends.
#include "kernel/intersect/sol.h"

#include "kernel/base/null_values.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr double golden_ratio = 1.618034;
constexpr double expansion_limit = 100.0;
constexpr double parabola_floor = 1e-10;
constexpr double newton_fraction = 0.1;
constexpr double interval_fraction = 0.001;
constexpr int bisection_cap = 100;
constexpr int expansion_cap = 200;

// A trial point: abscissa, value and first derivative (null when not
// delivered).
struct point {
    double x = NULL_DOUBLE;
    double f = NULL_DOUBLE;
    double d = NULL_DOUBLE;
};

struct bracketer {
    SOL_1d_fn fn;
    void* data;
    double lo, hi;
    bool want_slopes;     // the caller asked for derivatives
    bool slopes_ok = true;  // every derivative asked for was delivered
    double second = NULL_DOUBLE;  // f'' of the last order-2 evaluation

    // Evaluates at x to `order`; false when the callback failed.
    bool evaluate(point* p, double x, int order)
    {
        double values[3] = {NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE};
        int status = -1;
        fn(values, &status, order, x, data);
        if (status < 0) return false;
        p->x = x;
        p->f = values[0];
        p->d = order >= 1 && status >= 1 ? values[1] : NULL_DOUBLE;
        second = order >= 2 && status >= 2 ? values[2] : NULL_DOUBLE;
        if (want_slopes && order >= 1 && status < 1) slopes_ok = false;
        return true;
    }

    double clamp(double x) const { return std::clamp(x, lo, hi); }
};

enum class outcome { bracket, none, failed };

int strict_sign(double d)
{
    if (d == NULL_DOUBLE) return 0;
    const double R = RES_linear();
    return d > R ? 1 : d < -R ? -1 : 0;
}

bool zero_slope(double d) { return d != NULL_DOUBLE && std::fabs(d) <= RES_relative; }

// Halves [left, right] towards a midpoint lower than both ends: `bracket`
// when one is found (the three points written into a, b, c), `none` when a
// midpoint is lower than neither end or the halvings run out.
outcome bisect(bracketer& s, point left, point right, point* a, point* b, point* c)
{
    if (left.x > right.x) std::swap(left, right);
    const int order = s.want_slopes ? 1 : 0;
    for (int i = 0; i < bisection_cap; ++i) {
        point m;
        if (!s.evaluate(&m, 0.5 * (left.x + right.x), order)) return outcome::failed;
        const bool below_left = m.f < left.f, below_right = m.f < right.f;
        if (below_left && below_right) {
            *a = left;
            *b = m;
            *c = right;
            return outcome::bracket;
        }
        if (below_left)
            left = m;
        else if (below_right)
            right = m;
        else
            return outcome::none;
    }
    return outcome::none;
}

// The first step: 0 a bracket, 1 expansion needed, 2 the minimum at an end
// with zero slope, 3 at an end with a non-zero slope, 4 failure.
int first_step(bracketer& s, double x0, point* a, point* b, point* c)
{
    if (!s.evaluate(a, x0, 2)) return 4;
    const double R = RES_linear();
    double h = NULL_DOUBLE;
    if (s.second != NULL_DOUBLE && a->d != NULL_DOUBLE && std::fabs(s.second) > RES_relative) {
        h = -(a->d / std::fabs(s.second)) * newton_fraction;
        if (std::fabs(h) <= RES_relative || x0 + h < s.lo || x0 + h > s.hi) h = NULL_DOUBLE;
    }
    if (h == NULL_DOUBLE) {
        h = interval_fraction * (s.hi - s.lo);
        const double slope = a->d == NULL_DOUBLE ? 0.0 : a->d;
        if (slope > R || std::fabs(s.hi - x0) <= R) h = -h;
    }
    if (!s.evaluate(b, s.clamp(x0 + h), 1)) return 4;
    if (a->f < b->f) std::swap(*a, *b);

    // Slopes of opposite signs already hold a minimum between a and b.
    const int sa = strict_sign(a->d), sb = strict_sign(b->d);
    if ((b->x > a->x && sa < 0 && sb > 0) || (b->x < a->x && sb < 0 && sa > 0)) {
        point p, q, r;
        const outcome o = bisect(s, *a, *b, &p, &q, &r);
        if (o == outcome::failed) return 4;
        if (o == outcome::bracket) {
            *a = p;
            *b = q;
            *c = r;
            return 0;
        }
    }

    const double cx = s.clamp(b->x + golden_ratio * (b->x - a->x));
    if ((RES_equal_relative(b->x, s.lo) || RES_equal_relative(b->x, s.hi)) && RES_equal_relative(cx, b->x)) {
        *a = *b;
        *c = *b;
        return zero_slope(b->d) ? 2 : 3;
    }
    if (!s.evaluate(c, cx, s.want_slopes ? 1 : 0)) return 4;
    if (c->f > b->f && !RES_equal_relative(c->f, b->f) && RES_equal_relative(a->f, b->f)) std::swap(*a, *c);
    return b->f < a->f && b->f < c->f ? 0 : 1;
}

// Expansion from a first step that found no bracket: the codes of the
// bracketing.
int expand(bracketer& s, point* a, point* b, point* c)
{
    const int order = s.want_slopes ? 1 : 0;
    for (int i = 0; i < expansion_cap; ++i) {
        const bool equal_a = RES_equal_relative(b->f, a->f), equal_c = RES_equal_relative(b->f, c->f);
        if (equal_a && equal_c) {
            *a = *b;
            *c = *b;
            return 3;
        }
        point u;
        bool have_u = false;
        double ux;
        if (equal_a || equal_c) {
            ux = s.clamp(c->x + golden_ratio * (c->x - b->x));
        } else {
            const double r = (b->x - a->x) * (b->f - c->f);
            const double q = (b->x - c->x) * (b->f - a->f);
            const double D = std::copysign(std::max(std::fabs(q - r), parabola_floor), q - r);
            ux = b->x - ((b->x - c->x) * q - (b->x - a->x) * r) / (2.0 * D);
            const double ulim = s.clamp(b->x + expansion_limit * (c->x - b->x));
            if ((b->x - ux) * (ux - c->x) > 0.0) {
                if (!s.evaluate(&u, ux, order)) return 4;
                if (u.f < c->f) {
                    *a = *b;
                    *b = u;
                    return 0;
                }
                if (u.f > b->f) {
                    *c = u;
                    return 0;
                }
                ux = s.clamp(c->x + golden_ratio * (c->x - b->x));
            } else if ((c->x - ux) * (ux - ulim) > 0.0) {
                if (!s.evaluate(&u, ux, order)) return 4;
                have_u = true;
                if (u.f < c->f) {
                    double next = u.x + golden_ratio * (u.x - c->x);
                    if ((next - ulim) * (ulim - u.x) >= 0.0) next = ulim;
                    *b = *c;
                    *c = u;
                    ux = next;
                    have_u = false;
                }
            } else if ((ux - ulim) * (ulim - c->x) >= 0.0) {
                ux = ulim;
            } else {
                ux = s.clamp(c->x + golden_ratio * (c->x - b->x));
            }
        }
        if (!have_u && !s.evaluate(&u, s.clamp(ux), order)) return 4;
        *a = *b;
        *b = *c;
        *c = u;
        if (b->f <= c->f && b->f <= a->f) return 0;

        if (b->f > c->f && (c->x == s.lo || c->x == s.hi)) {
            point da, dc;
            if (!s.evaluate(&da, a->x, 1) || !s.evaluate(&dc, c->x, 1)) return 4;
            a->d = da.d;
            c->d = dc.d;
            const double product = a->d != NULL_DOUBLE && c->d != NULL_DOUBLE ? a->d * c->d : 0.0;
            if (std::fabs(product) <= RES_linear() || product > 0.0) {
                const int code = zero_slope(c->d) ? 2 : 1;
                *a = *c;
                *b = *c;
                return code;
            }
            point p, q, r;
            const outcome o = bisect(s, *a, *c, &p, &q, &r);
            if (o != outcome::bracket) return 4;
            *a = p;
            *b = q;
            *c = r;
            return 0;
        }
    }
    return 4;
}

}  // namespace

int SOL_find_bracket_general(double abscissae[3], double values[3], double slopes[3], bool* derivatives, double x0,
                             double lo, double hi, SOL_1d_fn fn, void* data)
{
    const bool want = derivatives != nullptr && *derivatives;
    for (int i = 0; i < 3; ++i) {
        abscissae[i] = NULL_DOUBLE;
        values[i] = NULL_DOUBLE;
        if (want && slopes != nullptr) slopes[i] = NULL_DOUBLE;
    }
    bracketer s{fn, data, std::min(lo, hi), std::max(lo, hi), want};
    point a, b, c;
    int code = first_step(s, std::clamp(x0, s.lo, s.hi), &a, &b, &c);
    switch (code) {
    case 0: break;
    case 1: code = expand(s, &a, &b, &c); break;
    case 2: break;
    case 3: code = 1; break;
    default: code = 4; break;
    }
    if (want && !s.slopes_ok) *derivatives = false;
    if (code == 4) return 4;
    if (a.x > c.x) std::swap(a, c);
    const point ordered[3] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
        abscissae[i] = ordered[i].x;
        values[i] = ordered[i].f;
        if (want && s.slopes_ok && slopes != nullptr) slopes[i] = ordered[i].d;
    }
    return code;
}

int SOL_find_bracket(double bracket[6], double x0, double lo, double hi, SOL_1d_fn fn, void* data)
{
    bool derivatives = false;
    return SOL_find_bracket_general(bracket, bracket + 3, nullptr, &derivatives, x0, lo, hi, fn, data);
}
