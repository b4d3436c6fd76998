// One knot inserted into a B-surface's own data, in u or v.
//
// Invariants:
// - The arrays are grown before the insertion writes into them: one more
//   row of vertices in the direction, and one more knot (two for periodic
//   data) when the value is new; old values are kept, new entries null.
// - Permanent data is logged before each change; new arrays take the
//   surface's permanence (in its frame when temporary).
// - A knot already at the direction's degree changes nothing.
#include "kernel/facet/bsu.h"

#include "kernel/maths/bge.h"
#include "kernel/maths/bsu.h"
#include "kernel/maths/gds.h"

namespace {

template <class T>
T* new_array(int type, int n, node* owner)
{
    return reinterpret_cast<T*>(DS_alloc_node(type, n, DS_node_permanence(owner), owner));
}

void grow_vertices(NURBS_SURF_s* data, int n_doubles)
{
    const int old = data->n_u_vertices * data->n_v_vertices * data->vertex_dim;
    auto* grown = new_array<BSPLINE_VERTICES_s>(BSPLINE_VERTICES_nt, n_doubles, reinterpret_cast<node*>(data));
    for (int i = 0; i < old; ++i) grown->vertices[i] = data->bspline_vertices->vertices[i];
    for (int i = old; i < n_doubles; ++i) grown->vertices[i] = NULL_DOUBLE;
    BSPLINE_VERTICES_s* replaced = data->bspline_vertices;
    DS_log_if_old(reinterpret_cast<node*>(data));
    data->bspline_vertices = grown;
    DS_free(replaced);
}

void grow_knots(NURBS_SURF_s* data, bool in_u, int n_knots)
{
    KNOT_SET_s*& knots = in_u ? data->u_knots : data->v_knots;
    KNOT_MULT_s*& mult = in_u ? data->u_knot_mult : data->v_knot_mult;
    KNOT_MULT_SUM_s*& sums = in_u ? data->u_knot_mult_sum : data->v_knot_mult_sum;
    const int old = in_u ? data->n_u_knots : data->n_v_knots;
    auto* new_knots = new_array<KNOT_SET_s>(KNOT_SET_nt, n_knots, reinterpret_cast<node*>(data));
    auto* new_mult = new_array<KNOT_MULT_s>(KNOT_MULT_nt, n_knots, reinterpret_cast<node*>(data));
    for (int i = 0; i < n_knots; ++i) {
        new_knots->knots[i] = i < old ? knots->knots[i] : NULL_DOUBLE;
        new_mult->mult[i] = i < old ? mult->mult[i] : static_cast<BGE_mult>(NULL_INT);
    }
    KNOT_SET_s* old_knots = knots;
    KNOT_MULT_s* old_mult = mult;
    KNOT_MULT_SUM_s* old_sums = sums;
    DS_log_if_old(reinterpret_cast<node*>(data));
    knots = new_knots;
    mult = new_mult;
    sums = nullptr;
    DS_free(old_knots);
    DS_free(old_mult);
    if (old_sums != nullptr) DS_free(old_sums);
}

}  // namespace

bool BSU_insert_knot_in_place(B_SURFACE_s* surface, int direction, double t)
{
    NURBS_SURF_s* data = surface->nurbs;
    const bool in_u = direction == 0;
    const int degree = in_u ? data->u_degree : data->v_degree;
    const int n_knots = in_u ? data->n_u_knots : data->n_v_knots;
    const KNOT_SET_s* knots = in_u ? data->u_knots : data->v_knots;
    const KNOT_MULT_s* mult = in_u ? data->u_knot_mult : data->v_knot_mult;
    int index = 0;
    const bool is_knot = BGE_locate_knot(&index, knots->knots, n_knots, t);
    if (is_knot && mult->mult[index] >= degree) return false;

    const int n_dir = in_u ? data->n_u_vertices : data->n_v_vertices;
    const int n_other = in_u ? data->n_v_vertices : data->n_u_vertices;
    grow_vertices(data, (n_dir + 1) * n_other * data->vertex_dim);
    if (!is_knot) grow_knots(data, in_u, n_knots + ((in_u ? data->u_periodic : data->v_periodic) ? 2 : 1));
    BSU_invalidate_eval_cache(reinterpret_cast<node*>(data));
    // A refused insertion leaves the grown arrays with the old counts.
    if (BSU_insert_knots(data, data, t, 1, in_u, nullptr, 0) != 0) return false;
    // Same shape, new spans: caches indexed by span are stale.
    GDS_change(reinterpret_cast<node*>(surface), GDS_change_rebuilt);
    return true;
}
