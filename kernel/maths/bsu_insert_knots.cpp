// Knot insertion into "NURBS_SURF" data: one value inserted r times into
// the u or the v knots without changing the surface. Each u row (or v
// column) of the mesh is one vertex of the B-curve insertion.
//
// Invariants:
// - The source is read whole before the target is written: the target may
//   be the source. Permanent target nodes are logged before their first
//   write; a refused insertion writes nothing.
// - The other direction's knots, multiplicities, counts and knot type are
//   copied unchanged; the inserted direction's knot type is reclassified.
#include "kernel/maths/bsu.h"

#include "kernel/base/err.h"
#include "kernel/maths/bge.h"

#include <algorithm>

namespace {

constexpr const char* module_name = "BSU";
constexpr const char* file_label = "BSU_INSERT_KNOTS";

void log_before_write(void* n)
{
    if (n != nullptr) DS_log_if_old(static_cast<node*>(n));
}

int check_u(double t, bool on_right, const void* data)
{
    return BSU__check_in_range(t, on_right, true, NULL_DOUBLE, true, false, static_cast<const NURBS_SURF_s*>(data));
}

int check_v(double t, bool on_right, const void* data)
{
    return BSU__check_in_range(NULL_DOUBLE, true, false, t, on_right, true, static_cast<const NURBS_SURF_s*>(data));
}

int insert_in_direction(NURBS_SURF_s* target, const NURBS_SURF_s* source, double t, int r, bool u_direction,
                        double* work, int work_size)
{
    for (void* n : {static_cast<void*>(target), static_cast<void*>(target->bspline_vertices),
                    static_cast<void*>(target->u_knots), static_cast<void*>(target->u_knot_mult),
                    static_cast<void*>(target->v_knots), static_cast<void*>(target->v_knot_mult)})
        log_before_write(n);

    const NURBS_SURF_s from = *source;
    const int d = from.vertex_dim;
    const int nu = from.n_u_vertices;
    const int nv = from.n_v_vertices;
    BGE_insertion job{};
    const long long vertex_room = DS_variable_length(target->bspline_vertices);
    if (u_direction) {
        job.degree = from.u_degree;
        job.periodic = from.u_periodic;
        job.n_knots = from.n_u_knots;
        job.knots = from.u_knots->knots;
        job.mult = from.u_knot_mult->mult;
        job.n_rows = nu;
        job.source = {from.bspline_vertices->vertices, static_cast<long long>(nv) * d, 1, 0, nv * d};
        job.target = {target->bspline_vertices->vertices, static_cast<long long>(nv) * d, 1, 0, nv * d};
        job.target_rows = nv * d > 0 ? static_cast<int>(vertex_room / (static_cast<long long>(nv) * d)) : 0;
        job.target_knots = target->u_knots->knots;
        job.target_mult = target->u_knot_mult->mult;
        job.target_knot_room = std::min(DS_variable_length(target->u_knots), DS_variable_length(target->u_knot_mult));
        job.routine = "insert_u_knots";
        job.check_in_range = check_u;
    } else {
        job.degree = from.v_degree;
        job.periodic = from.v_periodic;
        job.n_knots = from.n_v_knots;
        job.knots = from.v_knots->knots;
        job.mult = from.v_knot_mult->mult;
        job.n_rows = nv;
        job.source = {from.bspline_vertices->vertices, d, nu, static_cast<long long>(nv) * d, d};
        job.routine = "insert_v_knots";
        job.check_in_range = check_v;
        job.target_knots = target->v_knots->knots;
        job.target_mult = target->v_knot_mult->mult;
        job.target_knot_room = std::min(DS_variable_length(target->v_knots), DS_variable_length(target->v_knot_mult));
    }
    job.wrap = BGE_wrap_kind::by_flag;
    job.module = module_name;
    job.file = file_label;
    job.data = source;

    // A v insertion changes the row stride of the mesh, and the new v count
    // is known only once the insertion is planned: the columns are built in
    // a work mesh of the largest stride (nv + r), read from the source whole
    // before anything of the target changes, and the mesh is then laid out
    // in the target at its final stride. So the target needs room only for
    // the result, which at a range end has no more columns than the source.
    DS_block_scope mesh_block;
    DS_block_scope knot_block;
    int most = nv;
    double* mesh = nullptr;
    if (!u_direction) {
        // More columns than a count holds are refused by the insertion;
        // so is a work mesh past what one block may hold.
        most = static_cast<int>(std::min(static_cast<long long>(nv) + std::max(r, 0), BGE_most_count + 1LL));
        mesh = BGE_work_block(mesh_block, nullptr, 0, static_cast<long long>(nu) * most * d);
        if (mesh == nullptr) {
            ERR_report(module_name, file_label, job.routine, ERR_warning, 0, "knot insertion work block too large");
            return 1;
        }
        job.target = {mesh, d, nu, static_cast<long long>(most) * d, d};
        job.target_rows = most;
        // The knots too are built aside, so that a target found too small
        // below keeps its own knots. No result holds more knots than a
        // count does.
        const int room = std::clamp(job.target_knot_room, 1, BGE_most_count);
        job.target_knot_room = std::min(job.target_knot_room, room);
        auto* knots = static_cast<double*>(BGE_alloc(room * static_cast<int>(sizeof(double) + sizeof(BGE_mult))));
        knot_block.reset(knots);
        job.target_knots = knots;
        job.target_mult = reinterpret_cast<BGE_mult*>(knots + room);
    }
    const int status = BGE_insert_knots_in_direction(&job, t, r, work, work_size);
    if (status != 0) return status;

    if (!u_direction) {
        const int columns = job.new_n_rows;
        if (static_cast<long long>(nu) * columns * d > vertex_room)
            ERR_report(module_name, file_label, job.routine, ERR_severe, 0,
                       "target data too small for the inserted knots");
        double* v = target->bspline_vertices->vertices;
        for (int a = 0; a < nu; ++a)
            for (int b = 0; b < columns; ++b)
                for (int c = 0; c < d; ++c)
                    v[(static_cast<long long>(a) * columns + b) * d + c] =
                        mesh[(static_cast<long long>(a) * most + b) * d + c];
        for (int i = 0; i < job.new_n_knots; ++i) {
            target->v_knots->knots[i] = job.target_knots[i];
            target->v_knot_mult->mult[i] = job.target_mult[i];
        }
    }

    target->u_periodic = from.u_periodic;
    target->v_periodic = from.v_periodic;
    target->u_degree = from.u_degree;
    target->v_degree = from.v_degree;
    target->rational = from.rational;
    target->u_closed = from.u_closed;
    target->v_closed = from.v_closed;
    target->surface_form = from.surface_form;
    target->vertex_dim = from.vertex_dim;
    if (u_direction) {
        if (target != source) {
            for (int i = 0; i < from.n_v_knots; ++i) {
                target->v_knots->knots[i] = from.v_knots->knots[i];
                target->v_knot_mult->mult[i] = from.v_knot_mult->mult[i];
            }
        }
        target->n_v_knots = from.n_v_knots;
        target->v_knot_type = from.v_knot_type;
        target->n_v_vertices = from.n_v_vertices;
        target->n_u_vertices = static_cast<decltype(target->n_u_vertices)>(job.new_n_rows);
        target->n_u_knots = static_cast<decltype(target->n_u_knots)>(job.new_n_knots);
        target->u_knot_type = static_cast<decltype(target->u_knot_type)>(job.knot_type);
    } else {
        if (target != source) {
            for (int i = 0; i < from.n_u_knots; ++i) {
                target->u_knots->knots[i] = from.u_knots->knots[i];
                target->u_knot_mult->mult[i] = from.u_knot_mult->mult[i];
            }
        }
        target->n_u_knots = from.n_u_knots;
        target->u_knot_type = from.u_knot_type;
        target->n_u_vertices = from.n_u_vertices;
        target->n_v_vertices = static_cast<decltype(target->n_v_vertices)>(job.new_n_rows);
        target->n_v_knots = static_cast<decltype(target->n_v_knots)>(job.new_n_knots);
        target->v_knot_type = static_cast<decltype(target->v_knot_type)>(job.knot_type);
    }
    BSU_invalidate_eval_cache(reinterpret_cast<node*>(target));
    return 0;
}

}  // namespace

int BSU_insert_knots(NURBS_SURF_s* target, const NURBS_SURF_s* source, double t, int r, bool u_direction,
                     double* work, int work_size)
{
    return insert_in_direction(target, source, t, r, u_direction, work, work_size);
}

void BSU_wrap_u_rows(NURBS_SURF_s* surf, bool back, int s)
{
    log_before_write(surf->bspline_vertices);
    const long long row = static_cast<long long>(surf->n_v_vertices) * surf->vertex_dim;
    const int n = surf->n_u_vertices;
    double* v = surf->bspline_vertices->vertices;
    if (back)
        for (long long i = 0; i < (n - s) * row; ++i) v[i] = v[i + s * row];
    else
        for (long long i = s * row; i < n * row; ++i) v[i] = v[i - s * row];
}

void BSU_wrap_v_columns(NURBS_SURF_s* surf, bool back, int s)
{
    log_before_write(surf->bspline_vertices);
    const int d = surf->vertex_dim;
    const int n = surf->n_v_vertices;
    double* v = surf->bspline_vertices->vertices;
    for (int a = 0; a < surf->n_u_vertices; ++a) {
        double* row = v + static_cast<long long>(a) * n * d;
        if (back)
            for (int i = 0; i < (n - s) * d; ++i) row[i] = row[i + s * d];
        else
            for (int i = s * d; i < n * d; ++i) row[i] = row[i - s * d];
    }
}
