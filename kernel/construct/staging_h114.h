#pragma once
#include "kernel/construct/cns.h"
#include "kernel/construct/bge.h"
// ---------------------------------------------------------------------------
// Safe extension limits of surfaces (cns_extension_limit.cpp), knot
// clamping and data renewal of B-geometry (cns_b_geometry_renewal.cpp),
// for the extension of B-curves and B-surfaces
// ---------------------------------------------------------------------------
// Codes of the extension limits: 0 no limit at this end, 1 none could be
// determined, 2 a limit beyond the natural end, 4 the natural end itself
// is the limit, 5 the end must not be passed (no value). The limit is set
// exactly for 2 and 4, else null. Direction 0 u, 1 v; end 0 low, 1 high.
// Nothing is reported.

// The safe limit of one end of one direction of the surface, by its type.
// `closed_flag` goes to the swept and spun cases.
int surface_extension_limit(double* limit, node* surface, int direction, int end, bool closed_flag);

// The limit of the profile direction u of a swept surface (or an offset of
// one) and of a spun surface (or an offset of one).
int swept_extension_limit(double* limit, node* surface, int end, bool closed_flag);
int spun_extension_limit(double* limit, node* surface, int end, bool closed_flag);

// Computes `safe_u_range` and `safe_v_range` of the B-surface's
// SURFACE_DATA once (logged before the store): each end moved out to where
// the surface's extension lines along that side meet, or by 100 times the
// range when they do not, or kept at a corner that cannot be evaluated.
void b_surface_safe_ranges(B_SURFACE_s* surface);

// When the surface has a direction with unclamped knots (types 2, 3) that
// is not closed, replaces its data by the data of its natural region; the
// node is logged, the old data freed, the caches told. Returns 0.
int clamp_b_surface_knots(B_SURFACE_s* surface);

// The same for a B-curve with unclamped knots (closed or not). Returns 0.
int clamp_b_curve_knots(B_CURVE_s* curve);

// Gives the node new, unfilled NURBS data of the sizes asked (vertex
// counts per direction and distinct knot counts), keeping degrees, vertex
// dimension, closed, periodic and rational flags; knot types 1, form 1.
// The old data is freed, the node logged and its caches told.
void renew_b_surface_nurbs(B_SURFACE_s* surface, int n_u_vertices, int n_v_vertices, int n_u_knots,
                           int n_v_knots);
void renew_b_curve_nurbs(B_CURVE_s* curve, int n_vertices, int n_knots);

// ---------------------------------------------------------------------------
// Knot removal from fitted B-curves (cns_crvfit_remove_knots.cpp), the
// plane of a planar B-surface (cns_plane_of_surface.cpp), and SP-curves and
// geometry moved to a coincident surface (cns_sp_substitute_coi_surf.cpp)
// ---------------------------------------------------------------------------

// Thins the knots of the curve within the tolerance (scaled for rational
// data by the smallest weight over one more than the largest point
// length): 0 with *out new workspace data of fewer knots, 1 when nothing
// could be removed (a single Bezier span among them; *out untouched). The
// input is only read.
int CNS_crvfit_remove_knots(NURBS_CURVE_s** out, const NURBS_CURVE_s* curve, double tolerance);

// The plane of the surface: a "PLANE" itself; for a "B_SURFACE" whose
// control points lie in one plane within `RES_linear`, a new plane of the
// allocation kind through its first control point, x axis towards the
// first control point of the last u row; otherwise (also for none or a
// deleted node) null.
node* CNS_plane_of_surface(node* surface, int permanence);

// Re-expresses the SP-curve's control points in the parameters of the
// coincident new surface of the same kind (plane, cylinder, cone, sphere,
// torus) and hangs it on that surface (logged, caches told): true. False,
// with nothing changed, for other kinds or kinds that differ, a rational
// B-curve or one not in two dimensions, spheres whose axes are not
// parallel, or a failing first point. A plane's control points are all
// mapped before any is written; a failing one is the severe report "Oh
// dear", which unwinds with the curve unchanged.
bool CNS_sp_substitute_coi_surf(SP_CURVE_s* sp, node* new_surface);

// Replaces the geometry node by the coincident new one everywhere: in the
// faces or edges on it, in the geometry built on it and, recursively (at
// most 64 levels, else the corrupt-data failure), between their own
// dependents; every node written is logged first and the changes are told
// to the model-change loggers. Then deletes the old node and answers what
// `MOD_delete_geom_and_get_next` answers.
node* CNS_substitute_coi_surface(node* old_node, node* new_node);

// Whether the dependent b may replace a: when b is an offset surface, or
// not both carry an offset surface.
bool CNS_coi_substitute_allowed(node* a, node* b);

// Whether an offset surface is built on the node.
bool CNS_has_offset_owner(node* geometry);

// Moves a node the part holds on its surface (or curve) chain, and then the
// nodes it is built on, to the head of the part's boundary surface (curve)
// chain, logging every node touched; nothing for a node not held there.
void CNS_move_to_boundary_chain(node* geometry, node* part);


// ---------------------------------------------------------------------------
// Points filtered by a plane band (bge_band_filter.cpp)
// ---------------------------------------------------------------------------

struct cvec;
struct svec;

// The callback of `band_point_filter`: called with its data, the point's
// kind, its band class (1 at the low bound, 2 inside, 3 at the high bound),
// the caller's two values a and b, the point record (a cvec or an svec) and
// its signed distance; what it returns is the filter's answer.
using BGE_band_point_fn = int (*)(void* data, int kind, int band_class, double a, double b, const void* point,
                                  double distance);
struct BGE_band_callback {
    BGE_band_point_fn function;
    void* data;
};

// Which points the filter passes over: those outside the box (a null box
// tests nothing), of kind 1 or 2 when asked, and those at the low or high
// bound when asked; the tolerances of the band's low and high bounds.
struct BGE_band_filter {
    box bounds;
    double tol_below;
    double tol_above;
    bool skip_kind_1;
    bool skip_kind_2;
    bool skip_at_low;
    bool skip_at_high;
};

// Hands the point to the callback when the filter lets it through and it
// lies in the band (`band_position` with the filter's tolerances), and
// answers what the callback returns; 1 when the point is passed over.
int band_point_filter(const BGE_band_callback& callback, int kind, double a, double b, const cvec& point,
                      const BGE_plane_band& band, const BGE_band_filter& filter);
int band_point_filter(const BGE_band_callback& callback, int kind, double a, double b, const svec& point,
                      const BGE_plane_band& band, const BGE_band_filter& filter);
