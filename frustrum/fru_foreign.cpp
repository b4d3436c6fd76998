// Frustrum foreign-geometry evaluators: two test curves and three test
// surfaces that the kernel finds by name, evaluates with derivatives up to
// the second order and asks for parameter ranges.
//
// The evaluator cell handed to the kernel is the address of one of the
// static records below and nothing else; evaluation and range calls accept
// only such a cell, of the right kind.
#include "frustrum/fru.h"

#include <cmath>
#include <numbers>
#include <string_view>

struct FRU_evaluator {
    std::string_view name;
    bool surface;
    void (*evaluate_curve)(const double* reals, double t, int derivatives, double* out,
                           int* status);
    void (*evaluate_surface)(const double* reals, double u, double v, int nu, int nv,
                             int layout, double* out, int* status);
};

namespace {

constexpr double pi = std::numbers::pi;

void put(double* out, int index, double x, double y, double z)
{
    out[3 * index] = x;
    out[3 * index + 1] = y;
    out[3 * index + 2] = z;
}

// ----- curves: the point, then derivatives 1 and 2 as asked.

void sine_curve(const double* reals, double t, int derivatives, double* out, int* status)
{
    const double a = reals[0];
    const double angle = 2 * pi * t;
    put(out, 0, t, a * std::sin(angle), 0);
    if (derivatives >= 1)
        put(out, 1, 1, 2 * pi * a * std::cos(angle), 0);
    if (derivatives >= 2)
        put(out, 2, 0, -4 * pi * pi * a * std::sin(angle), 0);
    if (derivatives > 2)
        *status = FRU_geom_derivatives_missing;
}

void helix_curve(const double*, double t, int derivatives, double* out, int* status)
{
    const double angle = 4 * pi * t;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    put(out, 0, c, s, t);
    if (derivatives >= 1)
        put(out, 1, -4 * pi * s, 4 * pi * c, 1);
    if (derivatives >= 2)
        put(out, 2, -16 * pi * pi * c, -16 * pi * pi * s, 0);
    if (derivatives > 2)
        *status = FRU_geom_derivatives_missing;
}

// ----- surfaces. Each gives its point and partial derivatives up to the
// second order as (i, j) -> vector; the layout code places them.

struct surface_derivatives {
    double vector[3][3][3];  // [i][j] = d^i/du^i d^j/dv^j P, i + j <= 2
};

void place_surface_derivatives(const surface_derivatives& d, int nu, int nv, int layout,
                               double* out, int* status)
{
    if (layout == FRU_layout_rectangular) {
        for (int j = 0; j <= nv; ++j)
            for (int i = 0; i <= nu && i + j <= 2; ++i)
                put(out, j * (nu + 1) + i, d.vector[i][j][0], d.vector[i][j][1],
                    d.vector[i][j][2]);
        if (nu + nv > 2)
            *status = FRU_geom_derivatives_missing;
        return;
    }
    // Triangular: row j holds the u-orders 0 to nu - j.
    for (int j = 0; j <= nv && j <= nu; ++j)
        for (int i = 0; i <= nu - j && i + j <= 2; ++i)
            put(out, j * (nu + 1) - j * (j - 1) / 2 + i, d.vector[i][j][0], d.vector[i][j][1],
                d.vector[i][j][2]);
    if (nu > 2 || nv > 2)
        *status = FRU_geom_derivatives_missing;
}

// Franke's function F and its partial derivatives up to the second order.
// The o-terms of the derivatives use the coefficients rounded to 0.27551,
// 2.47959, 0.101208 and 0.24796 (the terms of g, l and h are exact), so the
// derivatives lie within about 2e-5 of the exact ones.
surface_derivatives franke_derivatives(double u, double v)
{
    const double gu = 9 * u - 2, gv = 9 * v - 2;
    const double ou = 9 * u + 1, ov = 9 * v + 1;
    const double lu = 9 * u - 7, lv = 9 * v - 3;
    const double hu = 9 * u - 4, hv = 9 * v - 7;
    const double g = std::exp(-(gu * gu + gv * gv) / 4);
    const double o = std::exp(-ou * ou / 49 - ov / 10);
    const double l = std::exp(-(lu * lu + lv * lv) / 4);
    const double h = std::exp(-(hu * hu + hv * hv));

    const double f = 0.75 * g + 0.75 * o + 0.5 * l - 0.2 * h;
    const double fu = -3.375 * gu * g - 0.27551 * ou * o - 2.25 * lu * l + 3.6 * hu * h;
    const double fv = -3.375 * gv * g - 0.675 * o - 2.25 * lv * l + 3.6 * hv * h;
    const double fuu = (15.1875 * gu * gu - 30.375) * g + (0.101208 * ou * ou - 2.47959) * o +
                       (10.125 * lu * lu - 20.25) * l + (-64.8 * hu * hu + 32.4) * h;
    const double fuv = 15.1875 * gu * gv * g + 0.24796 * ou * o + 10.125 * lu * lv * l -
                       64.8 * hu * hv * h;
    const double fvv = (15.1875 * gv * gv - 30.375) * g + 0.6075 * o +
                       (10.125 * lv * lv - 20.25) * l + (-64.8 * hv * hv + 32.4) * h;

    return {{
        {{u, v, f}, {0, 1, fv}, {0, 0, fvv}},
        {{1, 0, fu}, {0, 0, fuv}, {0, 0, 0}},
        {{0, 0, fuu}, {0, 0, 0}, {0, 0, 0}},
    }};
}

void franke_surface(const double*, double u, double v, int nu, int nv, int layout, double* out,
                    int* status)
{
    place_surface_derivatives(franke_derivatives(u, v), nu, nv, layout, out, status);
}

void incline_surface(const double*, double u, double v, int nu, int nv, int layout, double* out,
                     int* status)
{
    const surface_derivatives d = {{
        {{u, v, u}, {0, 1, 0}, {0, 0, 0}},
        {{1, 0, 1}, {0, 0, 0}, {0, 0, 0}},
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    }};
    place_surface_derivatives(d, nu, nv, layout, out, status);
}

void corrugated_surface(const double* reals, double u, double v, int nu, int nv, int layout,
                        double* out, int* status)
{
    const double a = reals[0];
    const double angle = 2 * pi * u;
    const surface_derivatives d = {{
        {{u, v, a * std::sin(angle)}, {0, 1, 0}, {0, 0, 0}},
        {{1, 0, 2 * pi * a * std::cos(angle)}, {0, 0, 0}, {0, 0, 0}},
        {{0, 0, -4 * pi * pi * a * std::sin(angle)}, {0, 0, 0}, {0, 0, 0}},
    }};
    place_surface_derivatives(d, nu, nv, layout, out, status);
}

const FRU_evaluator sine_evaluator{"ZEL/sine", false, sine_curve, nullptr};
const FRU_evaluator helix_evaluator{"ZEL/helix", false, helix_curve, nullptr};
const FRU_evaluator franke_evaluator{"ZEL/franke", true, nullptr, franke_surface};
const FRU_evaluator incline_evaluator{"ZEL/incline", true, nullptr, incline_surface};
const FRU_evaluator corrugated_evaluator{"ZEL/corrugated", true, nullptr, corrugated_surface};

const FRU_evaluator* const all_evaluators[] = {&sine_evaluator, &helix_evaluator,
                                                &franke_evaluator, &incline_evaluator,
                                                &corrugated_evaluator};

// The cell's evaluator when it is one of ours of the kind asked, else null.
const FRU_evaluator* known_evaluator(const FRU_evaluator_cell* cell, bool surface)
{
    if (!cell)
        return nullptr;
    for (const FRU_evaluator* evaluator : all_evaluators)
        if (*cell == evaluator && evaluator->surface == surface)
            return evaluator;
    return nullptr;
}

// A given name of length n matches when it is the first n characters of the
// evaluator's name, without regard to case. An empty name, or one longer than
// the evaluator's, matches none.
bool name_matches(const char* name, int length, std::string_view evaluator_name)
{
    if (!name || length <= 0 || static_cast<std::size_t>(length) > evaluator_name.size())
        return false;
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
    for (int k = length - 1; k >= 0; --k)
        if (upper(name[k]) != upper(evaluator_name[static_cast<std::size_t>(k)]))
            return false;
    return true;
}

bool has_reals(const int* real_count, const double* reals, int wanted)
{
    return real_count && *real_count == wanted && reals;
}

} // namespace

void FRU_lookup_curve(const char* name, const int* name_length, const int*, const int*,
                      const int* real_count, const double* reals, const int*,
                      FRU_evaluator_cell* cell, int* status)
{
    *cell = nullptr;
    *status = FRU_geom_ok;
    if (name_matches(name, *name_length, sine_evaluator.name)) {
        if (has_reals(real_count, reals, 2) && reals[1] > 0)
            *cell = &sine_evaluator;
        else
            *status = FRU_geom_bad_data;
    } else if (name_matches(name, *name_length, helix_evaluator.name)) {
        *cell = &helix_evaluator;
    } else {
        *status = FRU_geom_unknown;
    }
}

void FRU_lookup_surface(const char* name, const int* name_length, const int*, const int*,
                        const int* real_count, const double* reals, const int*,
                        FRU_evaluator_cell* cell, int* status)
{
    *cell = nullptr;
    *status = FRU_geom_ok;
    if (name_matches(name, *name_length, franke_evaluator.name)) {
        *cell = &franke_evaluator;
    } else if (name_matches(name, *name_length, incline_evaluator.name)) {
        *cell = &incline_evaluator;
    } else if (name_matches(name, *name_length, corrugated_evaluator.name)) {
        if (has_reals(real_count, reals, 3) && reals[1] > 0 && reals[2] > 0)
            *cell = &corrugated_evaluator;
        else
            *status = FRU_geom_bad_data;
    } else {
        *status = FRU_geom_unknown;
    }
}

void FRU_evaluate_curve(const int*, const double* reals, const FRU_evaluator_cell* cell,
                        const double* t, const int* derivatives, double* out, int* status)
{
    *status = FRU_geom_ok;
    const FRU_evaluator* evaluator = known_evaluator(cell, false);
    if (!evaluator) {
        *status = FRU_geom_unknown;
        return;
    }
    if (evaluator == &sine_evaluator && !reals) {
        *status = FRU_geom_bad_data;
        return;
    }
    evaluator->evaluate_curve(reals, *t, *derivatives, out, status);
}

void FRU_evaluate_surface(const int*, const double* reals, const FRU_evaluator_cell* cell,
                          const double* u, const double* v, const int* nu, const int* nv,
                          const int* layout, double* out, int* status)
{
    *status = FRU_geom_ok;
    const FRU_evaluator* evaluator = known_evaluator(cell, true);
    if (!evaluator) {
        *status = FRU_geom_unknown;
        return;
    }
    if (evaluator == &corrugated_evaluator && !reals) {
        *status = FRU_geom_bad_data;
        return;
    }
    evaluator->evaluate_surface(reals, *u, *v, *nu, *nv, *layout, out, status);
}

void FRU_curve_params(const int*, const double* reals, const FRU_evaluator_cell* cell,
                      double* interval, int* flag, int* status)
{
    if (!cell || *cell != &sine_evaluator || !reals) {
        *status = FRU_geom_no_range;
        return;
    }
    interval[0] = 0;
    interval[1] = reals[1];
    *flag = 1;
    *status = FRU_geom_ok;
}

void FRU_surface_params(const int*, const double* reals, const FRU_evaluator_cell* cell,
                        double* intervals, int* flags, int* status)
{
    if (!cell || *cell != &corrugated_evaluator || !reals) {
        *status = FRU_geom_no_range;
        return;
    }
    intervals[0] = 0;
    intervals[1] = reals[1];
    intervals[2] = 0;
    intervals[3] = reals[2];
    flags[0] = 1;
    flags[1] = 1;
    *status = FRU_geom_ok;
}
