// Domain-guarded elementary functions and the interval enclosures of dot and
// cross products over boxes.
//
// Invariants:
// - a guarded function never answers a NaN for a finite argument: an argument
//   outside the domain is replaced (by 0 or +-1) and the call goes on;
// - a domain event calls the printer, then the handler, each only when set;
//   both hooks are process-wide and written only by module starts;
// - every interval this module returns has low <= high, except the
//   reciprocal of an interval holding 0, which callers never ask for.
#include "kernel/maths/aga.h"

#include <algorithm>
#include <cmath>

namespace {

AGA_domain_printer domain_printer = nullptr;
AGA_domain_handler domain_handler = nullptr;

template <class... Args>
void domain_event(const char* format, const Args&... args)
{
    if (domain_printer != nullptr) {
        const auto list = UTL_make_args(args...);
        domain_printer(format, list);
    }
    if (domain_handler != nullptr) domain_handler();
}

// The integer part of x, truncated towards zero. Small values go through a
// 32-bit integer; the others are already whole or out of that range.
double truncated(double x)
{
    if (std::fabs(x) < 2147483647.0) return static_cast<double>(static_cast<int>(x));
    return std::trunc(x);
}

// The smallest and largest of s * low and s * high.
interval scaled(double s, const interval& i)
{
    const double a = s * i.low;
    const double b = s * i.high;
    return {std::min(a, b), std::max(a, b)};
}

interval product(const interval& p, const interval& q)
{
    const double c[4] = {p.low * q.low, p.low * q.high, p.high * q.low, p.high * q.high};
    return {std::min({c[0], c[1], c[2], c[3]}), std::max({c[0], c[1], c[2], c[3]})};
}

// The square of an interval as the product of two independent copies: the
// smallest and largest of a^2, ab and b^2.
interval self_product(const interval& x)
{
    const double aa = x.low * x.low;
    const double ab = x.low * x.high;
    const double bb = x.high * x.high;
    return {std::min({aa, ab, bb}), std::max({aa, ab, bb})};
}

bool holds_zero(const interval& i) { return i.low <= 0.0 && 0.0 <= i.high; }

// The smallest and largest |x| over the interval.
interval absolute(const interval& i)
{
    const double a = std::fabs(i.low);
    const double b = std::fabs(i.high);
    if (holds_zero(i)) return {0.0, std::max(a, b)};
    return {std::min(a, b), std::max(a, b)};
}

interval difference(const interval& p, const interval& q) { return {p.low - q.high, p.high - q.low}; }

}  // namespace

void AGA_set_domain_printer(AGA_domain_printer printer) { domain_printer = printer; }

bool AGA_set_domain_handler(AGA_domain_handler handler)
{
    domain_handler = handler;
    return domain_handler != nullptr;
}

double AGA_sqrt(double x)
{
    if (x >= 0.0) return std::sqrt(x);
    if (x >= -1e-6) return 0.0;
    domain_event("*** DOMAIN: sqrt(%f): using 0.0\n", x);
    return 0.0;
}

double AGA_sqrt_unchecked(double x) { return std::sqrt(x); }

double AGA_asin(double x)
{
    if (x >= -1.0 && x <= 1.0) return std::asin(x);
    const double s = x >= 0.0 ? 1.0 : -1.0;
    if (!(std::fabs(x - s) <= 1e-6)) domain_event("*** DOMAIN: asin(%f): using %f\n", x, s);
    return std::asin(s);
}

double AGA_acos(double x)
{
    if (x >= -1.0 && x <= 1.0) return std::acos(x);
    const double s = x >= 0.0 ? 1.0 : -1.0;
    if (!(std::fabs(x - s) <= 1e-6)) domain_event("*** DOMAIN: acos(%f): using %f\n", x, s);
    return std::acos(s);
}

double AGA_ceil(double x)
{
    if (x == NULL_DOUBLE) domain_event("*** DOMAIN: ceil(null)\n");
    const double k = truncated(x);
    return x <= k ? k : k + 1.0;
}

double AGA_floor(double x)
{
    if (x == NULL_DOUBLE) domain_event("*** DOMAIN: floor(null)\n");
    const double k = truncated(x);
    return x < k ? k - 1.0 : k;
}

double AGA_fmod(double x, double y)
{
    if (x == NULL_DOUBLE || y == NULL_DOUBLE) domain_event("*** DOMAIN: fmod(null): %lf %lf\n", x, y);
    if (std::fabs(y) < 1e-15) {
        domain_event("*** DOMAIN: fmod undefined: y (%g) is near zero\n", y);
        return 0.0;
    }
    if (std::fabs(x) < 1e-15) return 0.0;
    const double q = std::fabs(x) / std::fabs(y);
    const double r = std::fabs(y) * (q - AGA_floor(q));
    return x < 0.0 ? -r : r;
}

double AGA_exponent(double base, double power)
{
    if (base < 0.0) {
        domain_event("*** DOMAIN: AGA_exponent: negative argument: %lf", base);
        base = 0.0;
    }
    return std::pow(base, power);
}

double AGA_int_power(double x, int n)
{
    const double given = x;
    // A number below 1 in size is inverted before powering, so that the
    // squares grow instead of underflowing; one of size 1 or more after.
    if (n < 0 && std::fabs(x) < 1.0 && x != 0.0) x = 1.0 / x;
    double r = 1.0;
    for (int k = n; k != 0; k /= 2) {
        if ((k & 1) != 0) r = r * x;
        x = x * x;
    }
    if (n < 0 && std::fabs(given) >= 1.0 && r != 0.0) return 1.0 / r;
    return r;
}

double AGA_abs(double x) { return std::fabs(x); }

interval AGA_interval_int_power(interval x, int n)
{
    if (n == 0) return {1.0, 1.0};
    if (x.low < 0.0 && 0.0 <= x.high && n % 2 == 0) x = {0.0, std::max(x.high, -x.low)};
    interval r{1.0, 1.0};
    for (long long k = n < 0 ? -static_cast<long long>(n) : n; k != 0; k /= 2) {
        if ((k & 1) != 0) r = product(r, x);
        x = self_product(x);
    }
    if (n < 0) {
        const double a = 1.0 / r.low;
        const double b = 1.0 / r.high;
        return {std::min(a, b), std::max(a, b)};
    }
    return r;
}

interval AGA_box_length(const box& b)
{
    const interval axes[3] = {absolute(b.x), absolute(b.y), absolute(b.z)};
    const bool zero[3] = {holds_zero(b.x), holds_zero(b.y), holds_zero(b.z)};
    double high_sum = 0.0;
    double low_sum = 0.0;
    int away_from_zero = 0;
    int last_away = 0;
    for (int i = 0; i < 3; ++i) {
        high_sum += axes[i].high * axes[i].high;
        low_sum += axes[i].low * axes[i].low;
        if (!zero[i]) {
            ++away_from_zero;
            last_away = i;
        }
    }
    double low = 0.0;
    if (away_from_zero == 1) {
        low = axes[last_away].low;
    } else if (away_from_zero > 1) {
        low = std::sqrt(low_sum);
    }
    return {low, std::sqrt(high_sum)};
}

interval AGA_vector_dot_box(const vector& v, const box& b)
{
    const interval x = scaled(v.x, b.x);
    const interval y = scaled(v.y, b.y);
    const interval z = scaled(v.z, b.z);
    return {x.low + y.low + z.low, x.high + y.high + z.high};
}

interval AGA_box_dot_vector(const box& b, const vector& v) { return AGA_vector_dot_box(v, b); }

interval AGA_box_dot_box(const box& p, const box& q)
{
    const interval x = product(p.x, q.x);
    const interval y = product(p.y, q.y);
    const interval z = product(p.z, q.z);
    return {x.low + y.low + z.low, x.high + y.high + z.high};
}

box AGA_vector_cross_box(const vector& v, const box& b)
{
    // (v x p).x = v.y p.z - v.z p.y, and cyclically.
    return {difference(scaled(v.y, b.z), scaled(v.z, b.y)),
            difference(scaled(v.z, b.x), scaled(v.x, b.z)),
            difference(scaled(v.x, b.y), scaled(v.y, b.x))};
}

box AGA_box_cross_vector(const box& b, const vector& v)
{
    // (p x v).x = p.y v.z - p.z v.y, and cyclically.
    return {difference(scaled(v.z, b.y), scaled(v.y, b.z)),
            difference(scaled(v.x, b.z), scaled(v.z, b.x)),
            difference(scaled(v.y, b.x), scaled(v.x, b.y))};
}
