// Smoothing of a fitted B-surface across its lines of discontinuity: the
// narrow band around each line is cut out, replaced by a Boolean-sum patch
// that meets the surface on both sides of the band with curvature
// continuity, and the patch's control net is pasted back.
//
// Invariants:
// - the surface handed in is never changed: the work is done on copies;
// - a band that cannot be smoothed is left as it was and the next is tried;
// - every working node (the region, the patch, compatible copies, rows) is
//   deleted on every path; nothing here reports.
#include "kernel/construct/cns.h"

#include "kernel/data/gds_copy.h"
#include "kernel/facet/bsu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

// Deletes the working nodes held, in any order, on every way out.
struct working_nodes {
    node* held[6] = {};
    ~working_nodes()
    {
        for (node* n : held)
            if (n != nullptr) GDS_delete_node(n);
    }
};

// Inserts the knot at distinct index `index` once more when it is single.
bool double_single_knot(B_SURFACE_s* surface, int direction, int index)
{
    const NURBS_SURF_s* s = surface->nurbs;
    const int count = direction == 0 ? s->n_u_knots : s->n_v_knots;
    const BGE_mult* mults = (direction == 0 ? s->u_knot_mult : s->v_knot_mult)->mult;
    const double* knots = (direction == 0 ? s->u_knots : s->v_knots)->knots;
    if (index < 0 || index >= count || mults[index] != 1) return true;
    return BSU_insert_knot_in_place(surface, direction, knots[index]);
}

// Rows k and count - 1 - k of a set from the rows (direction 0) or columns
// (direction 1) of the region's net.
bool fill_rows(CNS_boundary_conditions* set, B_SURFACE_s* region, int direction)
{
    const NURBS_SURF_s* s = region->nurbs;
    const int n = direction == 0 ? s->n_v_vertices : s->n_u_vertices;
    for (int k = 0; k < set->count / 2; ++k)
        if (!CNS__b_surface_row_curve(&set->rows[k], region, direction, k) ||
            !CNS__b_surface_row_curve(&set->rows[set->count - 1 - k], region, direction, n - 1 - k))
            return false;
    return true;
}

// The vertex index of a knot value in one direction: the multiplicities of
// the distinct knots below it (by more than the angular precision), less
// one, or 0 when there are none.
int vertex_index_at(const NURBS_SURF_s* s, int direction, double value)
{
    const int count = direction == 0 ? s->n_u_knots : s->n_v_knots;
    const BGE_mult* mults = (direction == 0 ? s->u_knot_mult : s->v_knot_mult)->mult;
    const double* knots = (direction == 0 ? s->u_knots : s->v_knots)->knots;
    const double angular = RES_angular();
    int sum = 0;
    for (int i = 0; i < count; ++i)
        if (knots[i] < value - angular) sum += mults[i];
    return sum == 0 ? 0 : sum - 1;
}

}  // namespace

bool CNS__discontinuity_at(double x, const QSU_discontinuity_t* list, int count, int kind)
{
    const double angular = RES_angular();
    int seen = 0;
    for (const QSU_discontinuity_t* d = list; d != nullptr && seen < count; d = d->next, ++seen) {
        if (d->direction != kind) continue;
        const double at = kind == 1 ? d->start_u : d->start_v;
        if (std::fabs(at - x) <= angular) return true;
    }
    return false;
}

bool CNS__paste_b_surface_net(node** out, B_SURFACE_s* surface, B_SURFACE_s* patch, double u_low, double u_high,
                              double v_low, double v_high, int perm)
{
    *out = nullptr;
    const NURBS_SURF_s* s = surface->nurbs;
    const NURBS_SURF_s* p = patch->nurbs;
    const int f = vertex_index_at(s, 0, u_low), g = vertex_index_at(s, 0, u_high);
    const int h = vertex_index_at(s, 1, v_low), k = vertex_index_at(s, 1, v_high);
    // The patch must supply every vertex of the region and no more: a net of
    // another size would be read or written outside its bounds.
    if (g >= f && k >= h &&
        (g - f + 1 != p->n_u_vertices || k - h + 1 != p->n_v_vertices || p->vertex_dim != s->vertex_dim ||
         g >= s->n_u_vertices || k >= s->n_v_vertices))
        return false;
    node* copy = GDS_plagiarize(reinterpret_cast<node*>(surface), perm);
    if (g >= f && k >= h) {
        NURBS_SURF_s* c = reinterpret_cast<B_SURFACE_s*>(copy)->nurbs;
        DS_log_if_old(reinterpret_cast<node*>(c->bspline_vertices));
        const int dim = c->vertex_dim, n_v = c->n_v_vertices, patch_n_v = p->n_v_vertices;
        for (int i = f; i <= g; ++i)
            for (int j = h; j <= k; ++j)
                for (int q = 0; q < dim; ++q)
                    c->bspline_vertices->vertices[(i * n_v + j) * dim + q] =
                        p->bspline_vertices->vertices[((i - f) * patch_n_v + (j - h)) * dim + q];
        GDS_change(copy, GDS_change_shape);
    }
    *out = copy;
    return true;
}

bool CNS__replace_b_surface_region(node** out, node* surface, double u_low, double u_high, double v_low,
                                   double v_high, int v_continuity, int u_continuity, int perm)
{
    *out = nullptr;
    if (surface == nullptr || !DS_validate(surface, B_SURFACE_nt)) return false;
    working_nodes work;
    node*& region_node = work.held[0];
    // Clamped at the region's bounds, so that its ends interpolate there.
    int extraction_flag = 1;
    region_node = CNS_extract_surface_region(surface, {u_low, u_high}, {v_low, v_high}, &extraction_flag,
                                             DS_temporary, 0);
    if (region_node == nullptr || DS_node_type(region_node) != B_SURFACE_nt) return false;
    auto* region = reinterpret_cast<B_SURFACE_s*>(region_node);

    // Knots next to the ends doubled where the second derivative is wanted;
    // a failure spoils the result but the steps go on.
    bool ok = true;
    if (u_continuity == 2) {
        ok = double_single_knot(region, 0, 1) && ok;
        ok = double_single_knot(region, 0, region->nurbs->n_u_knots - 2) && ok;
    }
    if (v_continuity == 2) {
        ok = double_single_knot(region, 1, 1) && ok;
        ok = double_single_knot(region, 1, region->nurbs->n_v_knots - 2) && ok;
    }

    CNS_boundary_conditions sets[2]{};
    CNS__init_boundary_conditions(&sets[0], v_continuity);
    CNS__init_boundary_conditions(&sets[1], u_continuity);
    struct rows_cleanup {
        CNS_boundary_conditions* sets;
        ~rows_cleanup()
        {
            CNS__free_curve_array(sets[0].count, sets[0].rows);
            CNS__free_curve_array(sets[1].count, sets[1].rows);
        }
    } rows_guard{sets};
    if (!fill_rows(&sets[0], region, 0) || !fill_rows(&sets[1], region, 1)) return false;
    CNS__end_derivative_scales(sets[0].start_scales, sets[0].end_scales, sets[1].rows[0], true, true);
    CNS__end_derivative_scales(sets[1].start_scales, sets[1].end_scales, sets[0].rows[0], true, true);

    B_SURFACE_s* patch = nullptr;
    const int summed = CNS__boolean_sum_patch(&patch, sets, false, NULL_DOUBLE, DS_temporary);
    work.held[1] = reinterpret_cast<node*>(patch);
    if (summed != 2 || patch == nullptr) return false;

    B_SURFACE_s* pair[2] = {reinterpret_cast<B_SURFACE_s*>(surface), patch};
    B_SURFACE_s* compatible[2] = {};
    const bool made_compatible =
        CNS__make_b_surfaces_compatible(compatible, pair, 2, u_low, u_high, v_low, v_high);
    work.held[2] = reinterpret_cast<node*>(compatible[0]);
    work.held[3] = reinterpret_cast<node*>(compatible[1]);
    if (!made_compatible) return false;
    node* pasted = nullptr;
    if (!CNS__paste_b_surface_net(&pasted, compatible[0], compatible[1], u_low, u_high, v_low, v_high, perm))
        return false;
    if (!ok) {
        GDS_delete_node(pasted);
        return false;
    }
    *out = pasted;
    return true;
}

int CNS__smooth_b_surface_discontinuities(node** out, node* surface, bool in_u, double scale)
{
    *out = surface;
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    QSU_discontinuity_list list{nullptr, 0};
    if (QSU_reg_discontinuities(&list, surface, 0, 2, space.u, space.v, std::max(scale, 1.0), 1) != 0) {
        QSU_free_discontinuities(list);
        return 0;
    }
    node* current = GDS_copy_with_dependents(surface, DS_temporary);
    const int kind = in_u ? 1 : 2;
    const double angular = RES_angular();
    const interval range = in_u ? space.u : space.v;
    // The discontinuities of an offset, swept or spun surface are those of
    // the geometry under it: the copy has no knots of its own to bound a
    // band, and a region of it cannot be replaced, so it comes back as it is.
    const bool has_knots = DS_node_type(current) == B_SURFACE_nt;
    int seen = 0;
    for (const QSU_discontinuity_t* d = list.head; has_knots && d != nullptr && seen < list.count;
         d = d->next, ++seen) {
        if (d->direction != kind) continue;
        const double t = in_u ? d->start_u : d->start_v;
        if (std::fabs(t - range.low) <= angular || std::fabs(t - range.high) <= angular) continue;
        const double margin = 0.05 * (range.high - range.low);
        double a = t - margin, b = t + margin;

        const NURBS_SURF_s* s = reinterpret_cast<B_SURFACE_s*>(current)->nurbs;
        const int count = in_u ? s->n_u_knots : s->n_v_knots;
        const double* knots = (in_u ? s->u_knots : s->v_knots)->knots;
        int i = 0;
        while (i < count && knots[i] < t - angular) ++i;
        const int lo_index = i < count && std::fabs(knots[i] - t) <= angular ? i - 1 : i;
        if (lo_index < 0 || lo_index >= count || i + 1 >= count) continue;
        const double k_lo = knots[lo_index], k_hi = knots[i + 1];
        if (k_lo <= a || CNS__discontinuity_at(k_lo, list.head, list.count, kind)) a = std::max(a, (k_lo + t) / 2);
        else a = k_lo;
        if (b <= k_hi || CNS__discontinuity_at(k_hi, list.head, list.count, kind)) b = std::min(b, (k_hi + t) / 2);
        else b = k_hi;

        node* replaced = nullptr;
        const bool done = in_u ? CNS__replace_b_surface_region(&replaced, current, a, b, space.v.low, space.v.high, 0,
                                                               2, DS_temporary)
                               : CNS__replace_b_surface_region(&replaced, current, space.u.low, space.u.high, a, b,
                                                               2, 0, DS_temporary);
        if (done) {
            GDS_delete_node(current);
            current = replaced;
        }
    }
    QSU_free_discontinuities(list);
    *out = current;
    return 1;
}
