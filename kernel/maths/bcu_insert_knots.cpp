// Knot insertion into "NURBS_CURVE" data: one value inserted r times in one
// pass, without changing the curve, and the refresh of the wrapped vertices
// of a periodic curve.
//
// Invariants:
// - The source is read whole before the target is written: the target may
//   be the source. Permanent target nodes are logged before their first
//   write; a refused insertion writes nothing.
// - `knot_mult_sum` of the target is not touched; its `knot_type` is the
//   classification of the new knots.
#include "kernel/maths/bcu.h"

#include "kernel/base/err.h"
#include "kernel/maths/bge.h"

#include <algorithm>

namespace {

constexpr const char* module_name = "BCU";
constexpr const char* file_label = "BCU_INSERT_KNOTS";

void log_before_write(void* n)
{
    if (n != nullptr) DS_log_if_old(static_cast<node*>(n));
}

int check_curve_range(double t, bool on_right, const void* data)
{
    return BCU__check_in_range(t, on_right, static_cast<const NURBS_CURVE_s*>(data));
}

}  // namespace

int BCU_insert_knots(NURBS_CURVE_s* target, const NURBS_CURVE_s* source, double t, int r, double* work,
                     int work_size)
{
    log_before_write(target);
    log_before_write(target->bspline_vertices);
    log_before_write(target->knots);
    log_before_write(target->knot_mult);

    const NURBS_CURVE_s from = *source;
    const int d = from.vertex_dim;
    BGE_insertion job{};
    job.degree = from.degree;
    job.periodic = from.periodic;
    job.n_knots = from.n_knots;
    job.knots = from.knots->knots;
    job.mult = from.knot_mult->mult;
    job.n_rows = from.n_vertices;
    job.source = {from.bspline_vertices->vertices, d, 1, d, d};
    job.target = {target->bspline_vertices->vertices, d, 1, d, d};
    job.target_rows = d > 0 ? DS_variable_length(target->bspline_vertices) / d : 0;
    job.target_knots = target->knots->knots;
    job.target_mult = target->knot_mult->mult;
    job.target_knot_room = std::min(DS_variable_length(target->knots), DS_variable_length(target->knot_mult));
    job.wrap = BGE_wrap_kind::by_count;
    job.module = module_name;
    job.file = file_label;
    job.routine = "BCU_insert_knots";
    job.check_in_range = check_curve_range;
    job.data = source;

    const int status = BGE_insert_knots_in_direction(&job, t, r, work, work_size);
    if (status != 0) return status;
    // The insertion refuses counts its 16-bit fields would not hold.
    target->degree = from.degree;
    target->vertex_dim = from.vertex_dim;
    target->periodic = from.periodic;
    target->closed = from.closed;
    target->rational = from.rational;
    target->curve_form = from.curve_form;
    target->n_knots = static_cast<decltype(target->n_knots)>(job.new_n_knots);
    target->n_vertices = static_cast<decltype(target->n_vertices)>(job.new_n_rows);
    target->knot_type = static_cast<decltype(target->knot_type)>(job.knot_type);
    return 0;
}

void BCU_wrap_periodic_vertices(NURBS_CURVE_s* curve, int c, int s)
{
    log_before_write(curve->bspline_vertices);
    const int d = curve->vertex_dim;
    const int n = curve->n_vertices;
    double* v = curve->bspline_vertices->vertices;
    for (int i = 0; i < c; ++i)
        for (int e = 0; e < d; ++e) v[i * d + e] = v[(i + s) * d + e];
    for (int i = c + s; i < n; ++i)
        for (int e = 0; e < d; ++e) v[i * d + e] = v[(i - s) * d + e];
}
