// SPL_INTERPOLATION_SYSTEM: the control points of a cubic B-spline through
// given points at given knots, the choice of parameters by averaged chord
// length, and the tests of interpolation input.
//
// An open interpolation of n points solves m = n + 2 rows: the first and
// last point, one end condition next to each, and one row per interior
// point holding the three basis values non-zero at its knot. A periodic one
// solves n cyclic rows, one per point, and widens its answer to n + 3
// control points so that it closes on itself.
//
// Invariants: the system is tridiagonal (cyclic when periodic); a zero
// pivot, as repeated parameters give, ends the solution with no control
// points rather than with a division by zero; every workspace block is
// freed before returning, on every path.
#include "kernel/maths/spl.h"

#include "kernel/base/null_values.h"
#include "kernel/check/gch.h"
#include "kernel/facet/ren.h"
#include "kernel/maths/bcu.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"

#include <cmath>
#include <cstring>

namespace {

double* new_doubles(int n) { return static_cast<double*>(DS_alloc(static_cast<int>(sizeof(double)) * n, 2, nullptr)); }

// The three basis values non-zero at the start of the span whose local
// knots begin at `first` (order 4), or its derivative of order `derivative`
// at the span's end when `at_end`: four values in `out`.
void cubic_basis(double* out, const double* knots, int first, bool at_end, int derivative)
{
    const double* local = knots + first;
    const double t = at_end ? local[3] : local[2];
    double* basis = BCU_span_basis(t, local, 4, derivative);
    std::memcpy(out, basis + 4 * derivative, sizeof(double) * 4);
    DS_free(basis);
}

void set_row(SPL_interpolation_system* s, int row, double sub, double diag, double super, const double* rhs,
             double scale)
{
    s->sub[row] = sub;
    s->diag[row] = diag;
    s->super[row] = super;
    for (int c = 0; c < s->dim; ++c) s->rhs[row * s->dim + c] = rhs == nullptr ? 0.0 : rhs[c] * scale;
}

// The distance between two points, coordinate differences below `floor`
// taken as 0.
double distance(const double* a, const double* b, int dim, double floor = RES_tiny)
{
    double sum = 0.0;
    for (int c = 0; c < dim; ++c) {
        double d = a[c] - b[c];
        if (std::fabs(d) < floor) d = 0.0;
        sum += d * d;
    }
    return std::sqrt(sum);
}

// Interpolation parameters must increase strictly (beyond the knot
// tolerance): two points at one parameter leave the system singular, and
// its elimination would meet a zero or vanishing pivot.
bool parameters_increase(const double* t, int count)
{
    const double scale = std::fabs(t[count - 1] - t[0]);
    if (!(scale > 0.0) || !std::isfinite(scale)) return false;
    for (int i = 1; i < count; ++i)
        if (!(t[i] - t[i - 1] > RES_angular() * scale)) return false;
    return true;
}

// The input tests take differences below `RES_small` (1e-18) as none.
bool coincide(const double* a, const double* b, int dim) { return distance(a, b, dim, RES_small) <= RES_linear(); }

}  // namespace

void SPL_alloc_interpolation_system(SPL_interpolation_system* system, int m, int dim, bool periodic)
{
    system->m = m;
    system->dim = dim;
    system->periodic = periodic;
    system->sub = new_doubles(m);
    system->diag = new_doubles(m);
    system->super = new_doubles(m);
    system->rhs = new_doubles(m * dim);
}

void SPL_free_interpolation_system(SPL_interpolation_system* system)
{
    for (double** a : {&system->sub, &system->diag, &system->super, &system->rhs}) {
        if (*a != nullptr) DS_free(*a);
        *a = nullptr;
    }
}

void SPL_set_end_rows(SPL_interpolation_system* system, const SPL_vertex_array* points, const double* start_vector,
                      int start_code, const double* end_vector, int end_code, const SPL_knot_array* knots)
{
    const int m = system->m;
    const int dim = system->dim;
    const int c = knots->n_knots;
    const double* k = knots->knots;
    double b[4];

    cubic_basis(b, k, 1, false, 0);
    set_row(system, 0, 0.0, b[0], 0.0, points->vertices, 1.0);
    switch (start_code) {
    case SPL_end_derivative:
        cubic_basis(b, k, 1, false, 1);
        set_row(system, 1, b[0], b[1], b[2], start_vector, 1.0 / (k[4] - k[3]));
        break;
    case SPL_end_second_derivative:
        cubic_basis(b, k, 1, false, 2);
        set_row(system, 1, b[0], b[1], b[2], start_vector, 1.0);
        break;
    default:
        cubic_basis(b, k, 1, false, 2);
        set_row(system, 1, b[0], b[1], b[2], nullptr, 1.0);
        break;
    }
    switch (end_code) {
    case SPL_end_derivative:
        cubic_basis(b, k, c - 7, true, 1);
        set_row(system, m - 2, b[1], b[2], b[3], end_vector, 1.0 / (k[c - 4] - k[c - 5]));
        break;
    case SPL_end_second_derivative:
        cubic_basis(b, k, c - 7, true, 2);
        set_row(system, m - 2, b[1], b[2], b[3], end_vector, 1.0);
        break;
    default:
        cubic_basis(b, k, c - 7, true, 2);
        set_row(system, m - 2, b[1], b[2], b[3], nullptr, 1.0);
        break;
    }
    cubic_basis(b, k, c - 7, true, 0);
    set_row(system, m - 1, 0.0, b[3], 0.0, points->vertices + (points->n_vertices - 1) * dim, 1.0);
}

void SPL_set_interior_rows(SPL_interpolation_system* system, const SPL_vertex_array* points,
                           const SPL_knot_array* knots)
{
    const int n = points->n_vertices;
    const int dim = points->dim;
    double b[4];
    if (system->periodic) {
        for (int j = 0; j < n; ++j) {
            cubic_basis(b, knots->knots, j + 1, false, 0);
            set_row(system, j, b[0], b[1], b[2], points->vertices + j * dim, 1.0);
        }
        return;
    }
    for (int j = 1; j <= n - 2; ++j) {
        cubic_basis(b, knots->knots, j + 1, false, 0);
        set_row(system, j + 1, b[0], b[1], b[2], points->vertices + j * dim, 1.0);
    }
}

bool SPL_solve_interpolation_system(SPL_interpolation_system* system)
{
    const bool solved =
        system->periodic
            ? solve_cyclic_tridiagonal(system->rhs, system->sub, system->diag, system->super, system->m, system->dim)
            : solve_tridiagonal(system->rhs, system->sub, system->diag, system->super, system->m, system->dim);
    for (double** a : {&system->sub, &system->diag, &system->super}) {
        DS_free(*a);
        *a = nullptr;
    }
    return solved;
}

SPL_vertex_array* SPL_interpolate_control_points(SPL_vertex_array* result, const SPL_vertex_array* points,
                                                 const double* start_vector, int start_code,
                                                 const double* end_vector, int end_code,
                                                 const SPL_knot_array* knots)
{
    const int n = points->n_vertices;
    const int dim = points->dim;
    const bool periodic = start_code == SPL_end_periodic;
    *result = SPL_vertex_array{nullptr, 0, dim};
    const int m = periodic ? n : n + 2;
    if (n < (periodic ? 3 : 2)) return result;
    // The knots the rows read: n + 6 clamped, n + 7 periodic.
    if (knots->n_knots < (periodic ? n + 7 : n + 6)) return result;
    if (!parameters_increase(knots->knots + 3, periodic ? n + 1 : n)) return result;

    SPL_interpolation_system system;
    SPL_alloc_interpolation_system(&system, m, dim, periodic);
    DS_block_scope rhs(system.rhs);
    if (!periodic) SPL_set_end_rows(&system, points, start_vector, start_code, end_vector, end_code, knots);
    SPL_set_interior_rows(&system, points, knots);
    if (!SPL_solve_interpolation_system(&system)) return result;

    if (!periodic) {
        result->vertices = static_cast<double*>(rhs.release());
        result->n_vertices = m;
        return result;
    }
    double* widened = new_doubles((n + 3) * dim);
    const auto copy = [&](int to, int from) { std::memcpy(widened + to * dim, system.rhs + from * dim, sizeof(double) * dim); };
    copy(0, n - 1);
    for (int i = 0; i < n; ++i) copy(i + 1, i);
    copy(n + 1, 0);
    copy(n + 2, 1);
    result->vertices = widened;
    result->n_vertices = n + 3;
    return result;
}

double SPL_mean_row_distance(const double* a, const double* b, int dim)
{
    const int count = dim / 3;
    if (count < 1) return 0.0;
    double sum = 0.0;
    for (int i = 0; i < count; ++i) sum += distance(a + 3 * i, b + 3 * i, 3);
    return sum / count;
}

bool SPL_chord_parameters(SPL_knot_array* parameters, const SPL_vertex_array* points, bool closed, int kind)
{
    *parameters = SPL_knot_array{};
    const int n = points->n_vertices;
    if (n < 1) return false;
    const double* cartesian = points->vertices;
    int dim = points->dim;
    DS_block_scope converted;
    if (kind == 4) {
        const int per_entry = points->dim / 4;
        double* c = new_doubles(n * per_entry * 3);
        converted.reset(c);
        REN_points_from_homogeneous(c, points->vertices, n * per_entry, 4);
        cartesian = c;
        dim = per_entry * 3;
    }
    const int count = closed ? n + 1 : n;
    double* t = new_doubles(count);
    DS_block_scope values(t);
    t[0] = 0.0;
    for (int i = 1; i < n; ++i) t[i] = t[i - 1] + SPL_mean_row_distance(cartesian + (i - 1) * dim, cartesian + i * dim, dim);
    if (closed) t[n] = t[n - 1] + SPL_mean_row_distance(cartesian + (n - 1) * dim, cartesian, dim);
    const double total = t[count - 1] - t[0];
    // Coincident points give no length to share out.
    if (!(total > 0.0) || !std::isfinite(total)) return false;
    for (int i = 0; i < count; ++i) t[i] = (t[i] - t[0]) / total;
    t[count - 1] = 1.0;
    parameters->knots = static_cast<double*>(values.release());
    parameters->n_knots = count;
    parameters->periodic = closed;
    return true;
}

bool SPL_bad_end_code(int code) { return code < 0 || code > 2; }

bool SPL_end_codes_disagree(int start_code, int end_code)
{
    return (start_code == SPL_end_periodic) != (end_code == SPL_end_periodic);
}

bool SPL_points_coincide(const double* points, int n, int dim, bool closed)
{
    for (int i = 1; i < n; ++i)
        if (coincide(points + (i - 1) * dim, points + i * dim, dim)) return true;
    return closed && n > 1 && coincide(points + (n - 1) * dim, points, dim);
}

bool SPL__invalid_pvecs(const double* points, int n, int dim)
{
    const int fault = GCH_check_handler("SPL", "SPL__invalid_pvecs", [&] {
        for (int i = 0; i < n; ++i) {
            const double* p = points + i * dim;
            if (!GCH_check_in_size_box({p[0], dim > 1 ? p[1] : 0.0, dim > 2 ? p[2] : 0.0})) return false;
        }
        return true;
    });
    return fault != 0;
}

bool SPL_derivative_too_long(const double* vector, int dim)
{
    double sum = 0.0;
    for (int c = 0; c < dim; ++c) sum += vector[c] * vector[c];
    return std::sqrt(sum) > 0.5 * RES_size();
}

bool SPL_parameters_repeat(const double* parameters, int n)
{
    if (n < 2) return false;
    const double scale = parameters[n - 1] - parameters[0];
    for (int i = 0; i < n; ++i) {
        int total = 0, forward = 0;
        SPL_knot_multiplicity(&total, &forward, parameters, n, i, scale);
        if (total != 1) return true;
    }
    return false;
}

bool SPL_parameters_valid(const double* parameters, int n)
{
    if (n < 2 || parameters[0] == parameters[n - 1]) return false;
    for (int i = 1; i < n; ++i)
        if (parameters[i] < parameters[i - 1]) return false;
    return !SPL_parameters_repeat(parameters, n);
}

bool SPL_bad_dimension(int dim) { return dim != 2 && dim != 3; }
