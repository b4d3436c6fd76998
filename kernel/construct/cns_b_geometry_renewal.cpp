// Knot clamping and data renewal of B-curves and B-surfaces, the services
// of the B-geometry extension: an unclamped knot vector is cut down to the
// natural parameter range before an extension, which then gives the node
// fresh, unfilled NURBS data of the new sizes and fills it itself.
//
// Invariants:
// - The node is logged for rollback before its data pointer changes; the
//   old data is freed and the node's cached data is told of the change
//   (`GDS_change` kind 2).
// - New data takes the node's permanence: made permanent on a permanent
//   node, moved into the node's own frame on a temporary one.
// - Nothing is reported: data whose natural range cannot be extracted is
//   left as it is.
#include "kernel/construct/cns.h"

#include "kernel/construct/bcu.h"
#include "kernel/construct/bsu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/qsu.h"

#include <cstdint>

namespace {

bool unclamped(int knot_type) { return knot_type == BGE_knots_general || knot_type == BGE_knots_uniform; }

int knot_type_of(int stored, int degree, int n_knots, const KNOT_SET_s* knots, const KNOT_MULT_s* mult)
{
    if (stored != BGE_knots_unclassified) return stored;
    return BGE_classify_knots(degree, n_knots, knots->knots, mult->mult);
}

// Puts new data in the node without the soundness check of the geometry
// setters: renewed data is filled by the caller afterwards.
void install_unfilled(node* geometry, NURBS_CURVE_s** slot, NURBS_CURVE_s* data)
{
    BGE_free_nurbs_curve(*slot);
    DS_log_if_old(geometry);
    *slot = data;
}

void install_unfilled(node* geometry, NURBS_SURF_s** slot, NURBS_SURF_s* data)
{
    BGE_free_nurbs_surf(*slot);
    DS_log_if_old(geometry);
    *slot = data;
}

}  // namespace

int clamp_b_surface_knots(B_SURFACE_s* surface)
{
    NURBS_SURF_s* nurbs = surface->nurbs;
    const int u_type =
        knot_type_of(nurbs->u_knot_type, nurbs->u_degree, nurbs->n_u_knots, nurbs->u_knots, nurbs->u_knot_mult);
    const int v_type =
        knot_type_of(nurbs->v_knot_type, nurbs->v_degree, nurbs->n_v_knots, nurbs->v_knots, nurbs->v_knot_mult);
    const bool cut_u = unclamped(u_type) && !QSU_b_surf_u_closed(surface);
    const bool cut_v = unclamped(v_type) && !QSU_b_surf_v_closed(surface);
    if (!cut_u && !cut_v) return 0;

    NURBS_SURF_s* natural = BSU_natural_region(nurbs);
    if (natural == nullptr) return 0;
    GDS_set_b_surface_nurbs(surface, natural);
    GDS_change(reinterpret_cast<node*>(surface), GDS_change_curve_extended);
    return 0;
}

int clamp_b_curve_knots(B_CURVE_s* curve)
{
    NURBS_CURVE_s* nurbs = curve->nurbs;
    const int type = knot_type_of(nurbs->knot_type, nurbs->degree, nurbs->n_knots, nurbs->knots, nurbs->knot_mult);
    if (!unclamped(type)) return 0;

    NURBS_CURVE_s* natural = BCU_natural_interval(nurbs);
    if (natural == nullptr) return 0;
    GDS_set_b_curve_nurbs(curve, natural);
    GDS_change(reinterpret_cast<node*>(curve), GDS_change_curve_extended);
    return 0;
}

void renew_b_surface_nurbs(B_SURFACE_s* surface, int n_u_vertices, int n_v_vertices, int n_u_knots, int n_v_knots)
{
    node* n = reinterpret_cast<node*>(surface);
    const NURBS_SURF_s* old = surface->nurbs;
    NURBS_SURF_s* fresh = BGE_create_nurbs_surf(n_u_vertices * n_v_vertices * old->vertex_dim, n_u_knots, n_v_knots);
    fresh->vertex_dim = old->vertex_dim;
    fresh->u_degree = old->u_degree;
    fresh->v_degree = old->v_degree;
    fresh->u_closed = old->u_closed;
    fresh->v_closed = old->v_closed;
    fresh->u_periodic = old->u_periodic;
    fresh->v_periodic = old->v_periodic;
    fresh->rational = old->rational;
    fresh->n_u_vertices = static_cast<std::int16_t>(n_u_vertices);
    fresh->n_v_vertices = static_cast<std::int16_t>(n_v_vertices);
    fresh->n_u_knots = static_cast<std::int16_t>(n_u_knots);
    fresh->n_v_knots = static_cast<std::int16_t>(n_v_knots);
    fresh->u_knot_type = BGE_knots_unclassified;
    fresh->v_knot_type = BGE_knots_unclassified;
    fresh->surface_form = 1;
    if (DS_node_permanence(n) == DS_permanent) BGE_make_nurbs_surf_permanent(fresh);

    // The caches are told while the old data is still in place: telling
    // them reads the surface's ranges, which the unfilled data lacks.
    GDS_change(n, GDS_change_curve_extended);
    install_unfilled(n, &surface->nurbs, fresh);
    if (DS_node_permanence(n) != DS_permanent) GDS_reincarnate_dependents(n);
}

void renew_b_curve_nurbs(B_CURVE_s* curve, int n_vertices, int n_knots)
{
    node* n = reinterpret_cast<node*>(curve);
    const NURBS_CURVE_s* old = curve->nurbs;
    NURBS_CURVE_s* fresh = BGE_create_nurbs_curve(n_vertices * old->vertex_dim, n_knots);
    fresh->vertex_dim = old->vertex_dim;
    fresh->degree = old->degree;
    fresh->closed = old->closed;
    fresh->periodic = old->periodic;
    fresh->rational = old->rational;
    fresh->n_vertices = static_cast<std::int16_t>(n_vertices);
    fresh->n_knots = static_cast<std::int16_t>(n_knots);
    fresh->knot_type = BGE_knots_unclassified;
    fresh->curve_form = 1;
    if (DS_node_permanence(n) == DS_permanent) BGE_make_nurbs_curve_permanent(fresh);

    GDS_change(n, GDS_change_curve_extended);
    install_unfilled(n, &curve->nurbs, fresh);
    if (DS_node_permanence(n) != DS_permanent) GDS_reincarnate_dependents(n);
}
