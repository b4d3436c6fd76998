// Bounded minimisation of a smooth function of a few variables: BFGS with
// a line search that never leaves the box, alternated with a coordinate-
// wise polishing pass that decides which variables stay free.
//
// Invariants:
// - every point evaluated lies in the box (the line parameter's range is
//   cut by every bound the direction reaches);
// - a variable whose free flag is 0 does not move;
// - vanishing denominators and overflowing products never stop the search:
//   they are replaced (1e10, identity reset, uniform direction);
// - at most 200 BFGS passes per run and n + 1 runs, so every call ends.
#include "kernel/intersect/ics.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/intersect/sol.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* file_label = "ICS_MINIMISE";
constexpr int max_n = ICS_max_variables;
constexpr double tiny = RES_relative;
constexpr double overflow_direction = 1e18;
constexpr double overflow_product = 1e36;
constexpr double vanishing_reciprocal = 1e10;
constexpr int bfgs_pass_cap = 200;

// The caller's problem.
struct problem {
    int n;
    const interval* bounds;
    ICS_function_fn evaluate;
    void* data;
    double tolerance;
    bool use_derivative;
};

// f along the line x + t d, for the one-variable solvers.
struct line {
    const problem* p;
    const double* x;
    const double* d;
};

void point_on_line(double* at, const line& l, double t)
{
    for (int i = 0; i < l.p->n; ++i) at[i] = l.x[i] + t * l.d[i];
}

void line_value(double* values, int* status, int order, double t, void* data)
{
    const auto* l = static_cast<const line*>(data);
    double at[max_n];
    double f[max_n + 1];
    point_on_line(at, *l, t);
    if (!l->p->evaluate(f, l->p->data, at, order >= 1)) {
        *status = -1;
        return;
    }
    values[0] = f[0];
    *status = 0;
    if (order >= 1) {
        double slope = 0.0;
        for (int i = 0; i < l->p->n; ++i) slope += f[i + 1] * l->d[i];
        values[1] = slope;
        *status = 1;
    }
}

int line_slope(double* value, double t, void* data)
{
    double values[3];
    int status = -1;
    line_value(values, &status, 1, t, data);
    if (status < 1) return 1;
    *value = values[1];
    return 0;
}

bool agree(double p, double q) { return RES_equal_relative(p, q); }

// Minimises along `direction` from x inside the box: 0 an interior minimum,
// 1 or 2 settled at a limit of the allowed range (2 also for a range of
// one point), 4 bracketing failed. x moves to the point chosen, `direction`
// becomes the step taken and *value f there (unchanged on 4).
int SOL__line_minimize(double* x, double* value, double* direction, const problem& p)
{
    const int n = p.n;
    double low = -RES_ten_size(), high = RES_ten_size();
    for (int i = 0; i < n; ++i) {
        const double d = direction[i];
        if (std::fabs(d) <= tiny) continue;
        const double t1 = agree(p.bounds[i].low, x[i]) ? 0.0 : (p.bounds[i].low - x[i]) / d;
        const double t2 = agree(p.bounds[i].high, x[i]) ? 0.0 : (p.bounds[i].high - x[i]) / d;
        low = std::max(low, std::min(t1, t2));
        high = std::min(high, std::max(t1, t2));
    }
    const line l{&p, x, direction};
    double t = 0.0;
    int code;
    if (high < low || agree(low, high)) {
        // One point: x already at a bound along the direction (or outside
        // the box, where it stays).
        t = high < low ? 0.0 : low;
        double values[3];
        int status = -1;
        line_value(values, &status, 0, t, const_cast<line*>(&l));
        if (status < 0) return 4;
        *value = values[0];
        code = 2;
    } else {
        double abscissae[3], values[3], slopes[3];
        bool derivatives = true;
        const int bracket =
            SOL_find_bracket_general(abscissae, values, slopes, &derivatives, 0.0, low, high, line_value,
                                     const_cast<line*>(&l));
        if (bracket == 0) {
            bool taken = false;
            if (p.use_derivative && derivatives && slopes[0] < 0.0 && slopes[2] > 0.0) {
                double root = NULL_DOUBLE;
                const double scale = 10.0 * (slopes[2] - slopes[0]) / (abscissae[2] - abscissae[0]);
                if (REL_two_point(&root, abscissae[0], abscissae[2], scale, NULL_DOUBLE, line_slope, &slopes[0],
                                  &slopes[2], true, const_cast<line*>(&l)) == 0) {
                    double f[3];
                    int status = -1;
                    line_value(f, &status, 0, root, const_cast<line*>(&l));
                    if (status >= 0 && f[0] < values[0] && f[0] < values[2]) {
                        t = root;
                        *value = f[0];
                        taken = true;
                    }
                }
            }
            code = 0;
            if (!taken) {
                double minimum = NULL_DOUBLE, at = NULL_DOUBLE;
                code = SOL_brent_minimise(&minimum, &at, abscissae, values, line_value, const_cast<line*>(&l),
                                          p.tolerance);
                if (code != 0) return code;
                t = at;
                *value = minimum;
            }
        } else if (bracket >= 1 && bracket <= 3) {
            static constexpr int codes[] = {0, 2, 0, 1};
            t = abscissae[1];
            *value = values[1];
            code = codes[bracket];
        } else {
            ERR_report("ICS", file_label, "SOL__line_minimize", ERR_mild_internal, 0,
                       "Failed when trying to bracket minimum");
            return 4;
        }
    }
    for (int i = 0; i < n; ++i) {
        direction[i] *= t;
        x[i] += direction[i];
    }
    return code;
}

bool evaluate_with_gradient(double* f, double* g, const double* x, const problem& p)
{
    double values[max_n + 1];
    if (!p.evaluate(values, p.data, x, true)) return false;
    *f = values[0];
    for (int i = 0; i < p.n; ++i) g[i] = values[i + 1];
    return true;
}

// d = -free H g, or -free g with H reset to the identity when a product
// could overflow.
void next_direction(double* d, double H[max_n][max_n], const double* g, const int* free, int n)
{
    bool overflow = false;
    for (int i = 0; i < n && !overflow; ++i) {
        double sum = 0.0;
        for (int j = 0; j < n; ++j) {
            const double h = std::fabs(H[i][j]);
            if (h > 1.0 && std::fabs(g[j]) >= overflow_product / h) {
                overflow = true;
                break;
            }
            const double term = H[i][j] * g[j];
            if (std::fabs(sum) > overflow_product || std::fabs(term) > overflow_product - std::fabs(sum)) {
                overflow = true;
                break;
            }
            sum += term;
        }
        d[i] = -free[i] * sum;
    }
    if (!overflow) return;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) H[i][j] = i == j ? 1.0 : 0.0;
        d[i] = -free[i] * g[i];
    }
}

// 0 converged, 1 or 2 the line search stopped at a limit, 3 not converged
// in 200 passes, 4 the line search (or an evaluation) failed. x receives
// the last point, *value the last accepted value.
int SOL__min_bfgs_method(double* value, double* x, const double* x0, const int* free, const problem& p)
{
    const int n = p.n;
    double H[max_n][max_n];
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) H[i][j] = i == j ? 1.0 : 0.0;
    std::copy(x0, x0 + n, x);
    double f = 0.0, g[max_n], d[max_n];
    if (!evaluate_with_gradient(&f, g, x, p)) return 4;
    *value = f;
    for (int i = 0; i < n; ++i) d[i] = -free[i] * g[i];
    int status = 3;
    for (int pass = 0; pass < bfgs_pass_cap && status == 3; ++pass) {
        double largest = 0.0;
        for (int i = 0; i < n; ++i) largest = std::max(largest, std::fabs(d[i]));
        if (largest > overflow_direction / n)
            for (int i = 0; i < n; ++i) d[i] /= largest;
        double length = 0.0;
        for (int i = 0; i < n; ++i) length += d[i] * d[i];
        length = std::sqrt(length);
        if (length > tiny) {
            for (int i = 0; i < n; ++i) d[i] /= length;
        } else {
            for (int i = 0; i < n; ++i) d[i] = free[i] / std::sqrt(double(n));
        }

        double moved = *value;
        const int code = SOL__line_minimize(x, &moved, d, p);
        if (code == 1 || code == 2) {
            status = code;
            break;
        }
        if (code != 0) {
            ERR_report("ICS", file_label, "SOL__min_bfgs_method", ERR_mild_internal, 0,
                       " Line minimization failed!");
            status = 4;
            break;
        }
        if (std::fabs(moved - *value) <= p.tolerance) {
            status = 0;
            break;
        }
        double g_new[max_n];
        if (!evaluate_with_gradient(&f, g_new, x, p)) {
            status = 4;
            break;
        }
        *value = moved;
        double y[max_n], Hy[max_n];
        for (int i = 0; i < n; ++i) y[i] = g_new[i] - g[i];
        double a = 0.0, b = 0.0;
        for (int i = 0; i < n; ++i) {
            Hy[i] = 0.0;
            for (int j = 0; j < n; ++j) Hy[i] += H[i][j] * y[j];
            a += d[i] * y[i];
            b += y[i] * Hy[i];
        }
        const double ra = std::fabs(a) > tiny ? 1.0 / a : vanishing_reciprocal;
        const double rb = std::fabs(b) > tiny ? 1.0 / b : vanishing_reciprocal;
        double u[max_n];
        for (int i = 0; i < n; ++i) u[i] = d[i] * ra - Hy[i] * rb;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) H[i][j] += d[i] * d[j] * ra - Hy[i] * Hy[j] * rb + b * u[i] * u[j];
        std::copy(g_new, g_new + n, g);
        next_direction(d, H, g, free, n);
    }
    return status;
}

// Two sweeps of line searches along every coordinate (a variable fixed
// for BFGS is tried again here, so one stuck at a bound keeps saying so);
// sets the free flags for the next run and answers 0, 1, 2 or 3 (see the header), 4
// when f cannot be evaluated at x or a line search of the second sweep
// failed.
int polish(double* x, double* value, int* free, const problem& p)
{
    const int n = p.n;
    double saved[max_n];
    std::copy(x, x + n, saved);
    double f = 0.0;
    {
        double values[max_n + 1];
        if (!p.evaluate(values, p.data, x, false)) return 4;
        f = values[0];
    }
    int codes[max_n] = {};
    double after[2] = {f, f};
    for (int sweep = 0; sweep < 2; ++sweep) {
        for (int i = 0; i < n; ++i) {
            double e[max_n] = {};
            e[i] = 1.0;
            const int code = SOL__line_minimize(x, &f, e, p);
            if (sweep == 1) codes[i] = code;
        }
        after[sweep] = f;
    }
    *value = after[1];
    // A coordinate whose line search failed was not minimised along.
    for (int i = 0; i < n; ++i)
        if (codes[i] == 4) return 4;
    int result = after[1] - after[0] >= p.tolerance ? 3 : 0;
    for (int i = 0; i < n; ++i) {
        free[i] = 1;
        if (codes[i] == 2) {
            free[i] = 0;
            result = 2;
        } else if (std::fabs(x[i] - saved[i]) > tiny) {
            if (codes[i] == 1 && result != 2) result = 1;
        } else {
            free[i] = 0;
        }
    }
    return result;
}

}  // namespace

int ICS_minimise_with_restarts(double* value, double* x, int n, const interval* bounds, const double* x0,
                               ICS_function_fn evaluate, void* data, double tolerance, bool use_derivative)
{
    if (n < 1 || n > max_n) {
        ERR_report("ICS", file_label, "ICS_minimise_with_restarts", ERR_severe, 0,
                   "Number of variables $d outside 1 to 10", n);
    }
    const problem p{n, bounds, evaluate, data, tolerance, use_derivative};
    double start[max_n];
    std::copy(x0, x0 + n, start);
    int free[max_n];
    std::fill(free, free + n, 1);
    int code = 4;
    for (int run = 0; run <= n; ++run) {
        double first = NULL_DOUBLE, second = NULL_DOUBLE;
        if (SOL__min_bfgs_method(&first, x, start, free, p) == 4 && first == NULL_DOUBLE) return 4;
        code = polish(x, &second, free, p);
        if (code == 4) return 4;
        *value = second;
        std::copy(x, x + n, start);
        if (first - second <= tolerance) break;
    }
    return code;
}
