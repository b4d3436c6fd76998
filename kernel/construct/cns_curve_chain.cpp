// Parametrisation of a chain of B-curve data before the chain is joined:
// break parameters from 0 to 1 chosen so that consecutive members meet with
// equal first-derivative lengths, optionally pulled onto parameters the
// caller asks for, and every member reparameterised onto its interval.
#include "kernel/construct/cns.h"

#include "kernel/base/null_values.h"
#include "kernel/maths/bcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/res.h"
#include "kernel/maths/vec.h"

#include <cmath>

namespace {

// A first derivative not longer than this cannot scale the next member: the
// factor (or the next divisor) would be infinite or meaningless.
constexpr double shortest_derivative = 1.5987211554602254e-14;

// Breaks on the stack for chains of up to ten members, else in work memory
// given back when the scope ends (an unwind included).
class break_array {
public:
    explicit break_array(int n)
    {
        if (n > stack_breaks) {
            breaks_ = static_cast<double*>(BGE_alloc(n * static_cast<int>(sizeof(double))));
            owned_.reset(breaks_);
        }
    }
    double& operator[](int i) { return breaks_[i]; }

private:
    static constexpr int stack_breaks = 11;
    double local_[stack_breaks]{};
    double* breaks_ = local_;
    DS_block_scope owned_;
};

// The valid parameter range of the data: from the distinct knot where the
// multiplicities summed from the start first exceed the degree to the one
// where those summed from the end do.
void valid_range(const NURBS_CURVE_s* curve, double* start, double* end)
{
    const int a = curve->degree + 1;
    const BGE_mult* m = curve->knot_mult->mult;
    *start = curve->knots->knots[BGE_knot_index_from_start(a, curve->n_knots, m)];
    *end = curve->knots->knots[BGE_knot_index_from_end(a, curve->n_knots, m)];
}

// The length of the first derivative at t, from the right when `on_right`;
// false when the data does not evaluate there.
bool derivative_length(double* length, const NURBS_CURVE_s* curve, double t, bool on_right)
{
    vector d[2];
    if (BCU_de_boor_eval(d, curve, t, on_right, 1) != 0) return false;
    *length = std::sqrt(d[1].x * d[1].x + d[1].y * d[1].y + d[1].z * d[1].z);
    return true;
}

// Fills breaks 0 ... n with the running parameter lengths, each member's
// knot range stretched so that it starts with the derivative length the
// previous member ended with, then normalised to end at 1.
bool derivative_scaled_breaks(break_array& breaks, NURBS_CURVE_s* const* chain, int n)
{
    double s = 0.0, e = 0.0, D = 0.0;
    valid_range(chain[0], &s, &e);
    if (!derivative_length(&D, chain[0], e, false)) return false;
    breaks[0] = 0.0;
    breaks[1] = e - s;
    for (int i = 1; i < n; ++i) {
        // Only a derivative that scales a following member must be usable:
        // the end of the last member (or of a lone one) is never divided by.
        if (!(D > shortest_derivative)) return false;
        valid_range(chain[i], &s, &e);
        double at_start = 0.0, at_end = 0.0;
        if (!derivative_length(&at_start, chain[i], s, true) || !(at_start > shortest_derivative)) return false;
        const double F = at_start / D;
        breaks[i + 1] = breaks[i] + (e - s) * F;
        if (!derivative_length(&at_end, chain[i], e, false)) return false;
        D = at_end / F;
    }
    const double total = breaks[n];
    for (int i = 1; i <= n; ++i) breaks[i] /= total;
    return true;
}

// Pulls the inner breaks onto the sorted requested values, walking the
// values once along the breaks.
void snap_breaks(break_array& breaks, int n, int m, const double* requested, double gap)
{
    const double eps = RES_angular();
    int j = 0;
    for (int k = 1; k < n; ++k) {
        const double b = breaks[k];
        while (j < m && requested[j] < b - eps) ++j;
        double lo = 0.0, hi = 1.0;
        if (j == 0) {
            // No value lies below the break; a first value of 0 leaves no
            // lower value to compare with.
            if (std::fabs(requested[0]) <= eps) continue;
            hi = requested[0];
        } else if (j == m) {
            if (std::fabs(requested[m - 1] - 1.0) <= eps) continue;
            lo = requested[m - 1];
        } else {
            lo = requested[j - 1];
            hi = requested[j];
        }
        CNS__snap_break(&breaks[k], breaks[k - 1], breaks[k + 1], lo, hi, gap);
    }
}

}  // namespace

bool CNS__snap_break(double* b, double previous, double next, double lo, double hi, double gap)
{
    const double eps = RES_angular();
    const bool to_lo = lo > previous + eps && *b - lo <= gap + eps;
    const bool to_hi = hi < next - eps && hi - *b <= gap + eps;
    if (to_lo && to_hi) {
        *b = *b - lo < hi - *b ? lo : hi;
        return true;
    }
    if (to_lo || to_hi) {
        *b = to_lo ? lo : hi;
        return true;
    }
    return false;
}

bool CNS_parametrise_curve_chain(NURBS_CURVE_s* const* chain, int n, int m, const double* requested, double gap)
{
    if (n < 1) return false;
    break_array breaks(n + 1);
    if (!derivative_scaled_breaks(breaks, chain, n)) return false;
    if (m != NULL_INT && m > 0 && requested != nullptr) snap_breaks(breaks, n, m, requested, gap);
    for (int i = 0; i < n; ++i)
        if (BCU_reparameterise(chain[i], breaks[i], i == n - 1 ? 1.0 : breaks[i + 1]) != 0) return false;
    return true;
}
