// BGE_BASIS: conversion of polynomial coefficient arrays between the Bezier,
// cubic Hermite, power and start-derivative forms, for runs of curve
// segments and for grids of tensor-product surface patches.
//
// Invariants:
// - Every conversion goes to or from the Bezier form; a pair of kinds
//   neither of which is Bezier goes through it, so the result is always the
//   same polynomial in the new form.
// - Kinds are checked before anything is allocated or written: a kind
//   outside 0 to 3, or the Hermite kind with other than four coefficients
//   in its direction, is a severe internal error.
// - A patch is converted along v first, then along u on its transpose;
//   stored Hermite patches are reordered into tensor order on the way in and
//   back on the way out.
// - Work arrays live on the stack up to 144 doubles, else in work memory
//   freed before return; results are new arrays owned by the caller.
#include "kernel/maths/bge.h"

#include "kernel/base/err.h"
#include "kernel/facet/ren.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* module_name = "BGE";
constexpr const char* file_label = "BGE_BASIS";

// Work arrays of at most this many doubles stay on the stack.
constexpr int stack_doubles = 144;

// Stored Hermite coefficient s sits at tensor position hermite_order[s], and
// the other way round.
constexpr int hermite_order[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};

double* new_doubles(long long count)
{
    return static_cast<double*>(DS_alloc(static_cast<int>(std::max(count, 1LL) * sizeof(double)), 2, nullptr));
}

// Doubles on the stack when they fit, else a work block freed with the
// object.
class work_array {
public:
    explicit work_array(long long count) : data_(count <= stack_doubles ? stack_ : new_doubles(count)) {}
    ~work_array()
    {
        if (data_ != stack_) DS_free(data_);
    }
    work_array(const work_array&) = delete;
    work_array& operator=(const work_array&) = delete;
    double* get() { return data_; }

private:
    double stack_[stack_doubles];
    double* data_;
};

void check_kind(int kind, int n, const char* routine)
{
    if (kind < BGE_basis_bezier || kind > BGE_basis_derivatives)
        ERR_report(module_name, file_label, routine, ERR_severe, 0, "Unknown polynomial basis $d", kind);
    if (kind == BGE_basis_hermite && n != 4)
        ERR_report(module_name, file_label, routine, ERR_severe, 0, "Hermite basis needs 4 coefficients, not $d", n);
}

double* row(double* base, int w, int i) { return base + static_cast<std::size_t>(i) * w; }
const double* row(const double* base, int w, int i) { return base + static_cast<std::size_t>(i) * w; }

// The Bezier form of one segment from any kind (`in` and `out` apart).
void to_bezier(double* out, int from, int w, int n, const double* in)
{
    switch (from) {
    case BGE_basis_hermite: BGE_bezier_from_hermite(out, w, n, in); break;
    case BGE_basis_power: BGE_bezier_from_power(out, w, n, in); break;
    case BGE_basis_derivatives: BGE_bezier_from_derivatives(out, w, n, in); break;
    default: std::memcpy(out, in, sizeof(double) * static_cast<std::size_t>(n) * w); break;
    }
}

// Any kind of one segment from its Bezier form (`in` and `out` apart).
void from_bezier(double* out, int to, int w, int n, const double* in)
{
    switch (to) {
    case BGE_basis_hermite: BGE_hermite_from_bezier(out, w, n, in); break;
    case BGE_basis_power: BGE_power_from_bezier(out, w, n, in); break;
    case BGE_basis_derivatives: BGE_derivatives_from_bezier(out, w, n, in); break;
    default: std::memcpy(out, in, sizeof(double) * static_cast<std::size_t>(n) * w); break;
    }
}

void convert_checked(double* out, int from, int to, int w, int n, const double* in)
{
    const long long size = static_cast<long long>(n) * w;
    if (from == to) {
        std::memcpy(out, in, sizeof(double) * static_cast<std::size_t>(size));
    } else if (from == BGE_basis_bezier) {
        from_bezier(out, to, w, n, in);
    } else if (to == BGE_basis_bezier) {
        to_bezier(out, from, w, n, in);
    } else {
        work_array bezier(size);
        to_bezier(bezier.get(), from, w, n, in);
        from_bezier(out, to, w, n, bezier.get());
    }
}

void reorder_hermite(double* out, const double* patch, int dim)
{
    for (int s = 0; s < 16; ++s)
        std::memcpy(row(out, dim, hermite_order[s]), row(patch, dim, s), sizeof(double) * static_cast<std::size_t>(dim));
}

void convert_patch_checked(double* out, int from, int to, int dim, int nu, int nv, const double* in, bool tensor_order)
{
    const long long size = static_cast<long long>(dim) * nu * nv;
    DS_block_scope reordered_block;
    const double* source = in;
    if (from == BGE_basis_hermite && !tensor_order) {
        double* reordered = BGE_hermite_to_tensor(in, nu, nv, dim);
        reordered_block.reset(reordered);
        source = reordered;
    }
    work_array along_v(size);
    work_array transposed(size);
    work_array along_u(size);
    convert_checked(along_v.get(), from, to, nu * dim, nv, source);
    REN_transpose_point_grid(transposed.get(), along_v.get(), dim, nu, nv);
    convert_checked(along_u.get(), from, to, nv * dim, nu, transposed.get());
    REN_transpose_point_grid(out, along_u.get(), dim, nv, nu);
    if (to == BGE_basis_hermite && !tensor_order) {
        double* stored = BGE_hermite_from_tensor(out, nu, nv, dim);
        std::memcpy(out, stored, sizeof(double) * static_cast<std::size_t>(size));
        DS_free(stored);
    }
}

}  // namespace

void BGE_bezier_from_hermite(double* out, int w, int n, const double* in)
{
    check_kind(BGE_basis_hermite, n, "BGE_bezier_from_hermite");
    constexpr double third = 0.3333333333333333;
    for (int i = 0; i < w; ++i) {
        const double p0 = in[i], p1 = in[w + i], t0 = in[2 * w + i], t1 = in[3 * w + i];
        out[i] = p0;
        out[w + i] = (p0 * 3.0 + t0) * third;
        out[2 * w + i] = (p1 * 3.0 - t1) * third;
        out[3 * w + i] = p1;
    }
}

void BGE_hermite_from_bezier(double* out, int w, int n, const double* in)
{
    check_kind(BGE_basis_hermite, n, "BGE_hermite_from_bezier");
    for (int i = 0; i < w; ++i) {
        const double b0 = in[i], b1 = in[w + i], b2 = in[2 * w + i], b3 = in[3 * w + i];
        out[i] = b0;
        out[w + i] = b3;
        out[2 * w + i] = (b1 - b0) * 3.0;
        out[3 * w + i] = (b3 - b2) * 3.0;
    }
}

void BGE_power_from_bezier(double* out, int w, int n, const double* in)
{
    const int d = n - 1;
    double f = 1.0;
    for (int j = 0; j <= d; ++j) {
        double* a = row(out, w, j);
        std::fill(a, a + w, 0.0);
        double g = 1.0;
        for (int i = 0; i <= j; ++i) {
            const double* b = row(in, w, i);
            for (int c = 0; c < w; ++c) a[c] += g * b[c];
            g = -g * (j - i) / (i + 1);
        }
        for (int c = 0; c < w; ++c) a[c] *= f;
        f = -f * (d - j) / (j + 1);
    }
}

void BGE_bezier_from_power(double* out, int w, int n, const double* in)
{
    const int d = n - 1;
    for (int j = 0; j <= d; ++j) {
        double* b = row(out, w, j);
        std::fill(b, b + w, 0.0);
        double h = 1.0;
        for (int i = 0; i <= j; ++i) {
            const double* a = row(in, w, i);
            for (int c = 0; c < w; ++c) b[c] += h * a[c];
            if (i < j) h = h * (j - i) / (d - i);
        }
    }
}

void BGE_derivatives_from_bezier(double* out, int w, int n, const double* in)
{
    const int d = n - 1;
    double f = 1.0;
    for (int j = 0; j <= d; ++j) {
        double* derivative = row(out, w, j);
        std::fill(derivative, derivative + w, 0.0);
        double g = 1.0;
        for (int i = 0; i <= j; ++i) {
            const double* b = row(in, w, i);
            for (int c = 0; c < w; ++c) derivative[c] += g * b[c];
            g = -g * (j - i) / (i + 1);
        }
        for (int c = 0; c < w; ++c) derivative[c] *= f;
        f = (j - d) * f;
    }
}

void BGE_bezier_from_derivatives(double* out, int w, int n, const double* in)
{
    const int d = n - 1;
    for (int j = 0; j <= d; ++j) {
        double* b = row(out, w, j);
        std::fill(b, b + w, 0.0);
        double factor = 1.0;
        for (int i = 0; i <= j; ++i) {
            const double* derivative = row(in, w, i);
            for (int c = 0; c < w; ++c) b[c] += factor * derivative[c];
            if (i < j) factor = factor * (j - i) / ((d - i) * (i + 1.0));
        }
    }
}

void BGE_convert_basis(double* out, int from, int to, int w, int n, const double* in)
{
    check_kind(from, n, "BGE_convert_basis");
    check_kind(to, n, "BGE_convert_basis");
    convert_checked(out, from, to, w, n, in);
}

double* BGE_convert_curve_basis(int from, int to, int w, int n, int n_segments, const double* coefficients)
{
    check_kind(from, n, "BGE_convert_curve_basis");
    check_kind(to, n, "BGE_convert_curve_basis");
    const long long segment = static_cast<long long>(n) * w;
    double* out = new_doubles(segment * std::max(n_segments, 0));
    for (int s = 0; s < n_segments; ++s)
        convert_checked(out + s * segment, from, to, w, n, coefficients + s * segment);
    return out;
}

double* BGE_hermite_to_tensor(const double* patch, int nu, int nv, int dim)
{
    check_kind(BGE_basis_hermite, nu, "BGE_hermite_to_tensor");
    check_kind(BGE_basis_hermite, nv, "BGE_hermite_to_tensor");
    double* out = new_doubles(16LL * dim);
    reorder_hermite(out, patch, dim);
    return out;
}

double* BGE_hermite_from_tensor(const double* patch, int nu, int nv, int dim)
{
    // The reordering is its own inverse.
    return BGE_hermite_to_tensor(patch, nu, nv, dim);
}

void BGE_convert_patch_basis(double* out, int from, int to, int dim, int nu, int nv, const double* in,
                             bool tensor_order)
{
    for (const int n : {nu, nv}) {
        check_kind(from, n, "BGE_convert_patch_basis");
        check_kind(to, n, "BGE_convert_patch_basis");
    }
    convert_patch_checked(out, from, to, dim, nu, nv, in, tensor_order);
}

double* BGE_convert_surface_basis(int from, int to, int dim, int nu, int nv, int na, int nb,
                                  const double* coefficients, bool tensor_order)
{
    for (const int n : {nu, nv}) {
        check_kind(from, n, "BGE_convert_surface_basis");
        check_kind(to, n, "BGE_convert_surface_basis");
    }
    const long long patch = static_cast<long long>(dim) * nu * nv;
    const long long patches = static_cast<long long>(std::max(na, 0)) * std::max(nb, 0);
    double* out = new_doubles(patch * patches);
    for (long long p = 0; p < patches; ++p)
        convert_patch_checked(out + p * patch, from, to, dim, nu, nv, coefficients + p * patch, tensor_order);
    return out;
}
