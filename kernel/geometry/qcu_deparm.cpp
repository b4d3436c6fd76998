// Evaluators of the plain curve kinds: lines, circles, ellipses and
// B-curves, with the B-spline span search and the conversion of homogeneous
// derivatives to Cartesian ones.
//
// Each evaluator returns the point, writes it and n derivatives (d^k P/dt^k)
// into the caller's array of n + 1 vectors when one is given, and sets a
// status: 0 all given, 1 point only, 2 point and first derivative, 3 t
// outside the range (the point extrapolated), 4 failed (nothing written).
// B-curves continue linearly along their end tangents beyond an open end
// and wrap whole periods when periodic. Nothing is cached here.
#include "kernel/geometry/qcu.h"

#include "kernel/base/err.h"
#include "kernel/maths/bcu.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "QCU";
constexpr const char* file_label = "QCU_DEPARM";

// Derivatives 2 to n of a conic from the point and the first derivative:
// d^k = -d^(k-2), the second being -(P - centre).
void conic_higher_derivatives(vector* derivatives, int n, vector offset)
{
    if (n >= 2) derivatives[2] = -offset;
    for (int k = 3; k <= n; ++k) derivatives[k] = -derivatives[k - 2];
}

vector conic_point(vector* derivatives, int n, double t, vector centre, vector normal, vector x_axis, double a,
                   double b)
{
    const vector y_axis = cross(normal, x_axis);
    const double c = std::cos(t), s = std::sin(t);
    const vector offset = (a * c) * x_axis + (b * s) * y_axis;
    const vector point = centre + offset;
    if (derivatives != nullptr && n >= 0) {
        derivatives[0] = point;
        if (n >= 1) derivatives[1] = (-a * s) * x_axis + (b * c) * y_axis;
        conic_higher_derivatives(derivatives, n, offset);
    }
    return point;
}

// The distinct knot at which the running multiplicity sum from the front
// (from the back) first exceeds the degree.
double start_knot(const NURBS_CURVE_s* nurbs)
{
    int sum = 0;
    for (int i = 0; i < nurbs->n_knots; ++i) {
        sum += nurbs->knot_mult->mult[i];
        if (sum > nurbs->degree) return nurbs->knots->knots[i];
    }
    return nurbs->knots->knots[nurbs->n_knots - 1];
}

double end_knot(const NURBS_CURVE_s* nurbs)
{
    int sum = 0;
    for (int i = nurbs->n_knots - 1; i >= 0; --i) {
        sum += nurbs->knot_mult->mult[i];
        if (sum > nurbs->degree) return nurbs->knots->knots[i];
    }
    return nurbs->knots->knots[0];
}

bool nurbs_is_usable(const NURBS_CURVE_s* nurbs)
{
    return nurbs != nullptr && nurbs->knots != nullptr && nurbs->knot_mult != nullptr &&
           nurbs->bspline_vertices != nullptr && nurbs->n_knots >= 2 && nurbs->degree >= 1;
}

} // namespace

double QCU_b_curve_start(const NURBS_CURVE_s* nurbs) { return start_knot(nurbs); }

double QCU_b_curve_end(const NURBS_CURVE_s* nurbs) { return end_knot(nurbs); }

vector QCU__deparm_line(vector* derivatives, int n, double t, node* curve, int* status)
{
    const auto* line = reinterpret_cast<const LINE_s*>(curve);
    const vector point = line->pvec + t * line->direction;
    if (derivatives != nullptr && n >= 0) {
        derivatives[0] = point;
        if (n >= 1) derivatives[1] = line->direction;
        for (int k = 2; k <= n; ++k) derivatives[k] = {0, 0, 0};
    }
    *status = 0;
    return point;
}

vector QCU__deparm_circle(vector* derivatives, int n, double t, node* curve, int* status)
{
    const auto* circle = reinterpret_cast<const CIRCLE_s*>(curve);
    *status = 0;
    return conic_point(derivatives, n, t, circle->centre, circle->normal, circle->x_axis, circle->radius,
                       circle->radius);
}

vector QCU__deparm_ellipse(vector* derivatives, int n, double t, node* curve, int* status)
{
    const auto* ellipse = reinterpret_cast<const ELLIPSE_s*>(curve);
    *status = 0;
    return conic_point(derivatives, n, t, ellipse->centre, ellipse->normal, ellipse->x_axis,
                       ellipse->major_radius, ellipse->minor_radius);
}

void QCU__rational_derivs(vector* out, const double* homogeneous, int n)
{
    // e(k): derivatives of 1 / w; C: binomial row, built row by row.
    struct work_array {
        void* block = nullptr;
        ~work_array()
        {
            if (block != nullptr) DS_free(block);
        }
    } work;
    double e_small[4];
    double c_small[4];
    double* e = e_small;
    double* c = c_small;
    if (n + 1 > 4) {
        work.block = DS_alloc(static_cast<int>(sizeof(double)) * 2 * (n + 1), 2, nullptr);
        e = static_cast<double*>(work.block);
        c = e + (n + 1);
    }
    const auto w = [&](int k) { return homogeneous[4 * k + 3]; };
    const double w0 = w(0);
    e[0] = 1.0 / w0;
    // Row j of the binomial triangle is built in place before use in step j.
    c[0] = 1.0;
    for (int j = 1; j <= n; ++j) {
        c[j] = 1.0;
        for (int i = j - 1; i > 0; --i) c[i] += c[i - 1];
        double sum = 0.0;
        for (int i = 0; i < j; ++i) sum += c[i] * w(j - i) * e[i];
        e[j] = -sum / w0;
    }
    // Leibniz: derivative j = sum_i C(j, i) A(i) e(j - i).
    c[0] = 1.0;
    for (int j = 0; j <= n; ++j) {
        if (j > 0) {
            c[j] = 1.0;
            for (int i = j - 1; i > 0; --i) c[i] += c[i - 1];
        }
        vector d{0, 0, 0};
        for (int i = 0; i <= j; ++i) {
            const double* a = homogeneous + 4 * i;
            const double f = c[i] * e[j - i];
            d = d + f * vector{a[0], a[1], a[2]};
        }
        out[j] = d;
    }
}

int QCU__find_span(double t, int order, double low, double high, const double* knots, int knot_count,
                   bool on_right, int* first_knot, int* first_vertex)
{
    const double eps = RES_angular() * std::fabs(high - low);
    const int last = knot_count - order;  // spans h with h < last
    int taken = -1;
    bool first = true;
    for (int h = order - 1; h < last; ++h) {
        const double lo = knots[h], hi = knots[h + 1];
        if (hi - lo <= eps) continue;
        if (t < lo - eps) continue;
        const bool last_span = h == last - 1;
        if (on_right) {
            if (t < hi || (last_span && std::fabs(t - hi) <= eps)) {
                taken = h;
                break;
            }
        } else {
            if ((first && t < hi) || (t > lo && t < hi) || std::fabs(t - hi) <= eps) {
                taken = h;
                break;
            }
        }
        first = false;
    }
    if (taken < 0) return -1;
    *first_knot = taken - order + 2;
    *first_vertex = taken - order + 1;
    return taken;
}

vector QCU__deparm_nurb(vector* derivatives, int n, double t, node* curve, double* t_out, bool on_right,
                        int* status)
{
    if (t == NULL_DOUBLE)
        ERR_report(module_name, file_label, "QCU__deparm_nurb", ERR_exception, 0, "null parameter supplied");
    *status = 4;
    *t_out = t;
    const auto* nurbs = reinterpret_cast<const B_CURVE_s*>(curve)->nurbs;
    if (!nurbs_is_usable(nurbs)) return null_vector;
    vector local[2];
    if (n <= 0 || derivatives == nullptr) n = 0;
    vector* out = derivatives != nullptr ? derivatives : local;

    const double start = start_knot(nurbs);
    const double end = end_knot(nurbs);
    const double angular = RES_angular();
    double offset = 0.0;
    bool extrapolate = false;
    double base = t;
    bool base_on_right = on_right;

    if (nurbs->periodic) {
        const double period = end - start;
        if (!(period > 0)) return null_vector;
        double wrapped = t - std::floor((t - start) / period) * period;
        if (std::fabs(wrapped - start) <= angular && !on_right)
            wrapped += period;
        else if (std::fabs(wrapped - end) <= angular && on_right)
            wrapped -= period;
        *t_out = wrapped;
        base = wrapped;
    } else if (std::fabs(t - end) <= angular) {
        extrapolate = on_right;
        base = end;
        base_on_right = false;
    } else if (std::fabs(t - start) <= angular) {
        extrapolate = !on_right;
        base = start;
        base_on_right = true;
    } else if (t > end) {
        extrapolate = true;
        base = end;
        base_on_right = false;
        offset = t - end;
    } else if (t < start) {
        extrapolate = true;
        base = start;
        base_on_right = true;
        offset = t - start;
    }

    if (!extrapolate) {
        if (BCU_de_boor_eval(out, nurbs, base, base_on_right, n) != 0) return null_vector;
        *status = 0;
        return out[0];
    }
    // Continue along the end tangent.
    vector end_derivs[2];
    if (BCU_de_boor_eval(end_derivs, nurbs, base, base_on_right, 1) != 0) return null_vector;
    const vector point = end_derivs[0] + offset * end_derivs[1];
    out[0] = point;
    if (n >= 1) out[1] = end_derivs[1];
    for (int k = 2; k <= n; ++k) out[k] = {0, 0, 0};
    *status = 0;
    return point;
}

bool QCU_b_curve_fast_eval_ok(B_CURVE_s* curve, int n)
{
    const NURBS_CURVE_s* nurbs = curve->nurbs;
    return nurbs != nullptr && nurbs->degree <= 9 && nurbs->vertex_dim <= 4 && n <= 3;
}
