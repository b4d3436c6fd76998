// QSU (B-surface part): field accessors of a `B_SURFACE`, each reading its
// "NURBS_SURF" data through the field `nurbs`.
//
// The surface enquiries themselves are in kernel/geometry/qsu.h.
// kernel/README.md maps every prefix.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/maths/vec.h"

int QSU_b_surf_u_degree(const B_SURFACE_s* s);
int QSU_b_surf_v_degree(const B_SURFACE_s* s);
int QSU_b_surf_n_u_vertices(const B_SURFACE_s* s);
int QSU_b_surf_n_v_vertices(const B_SURFACE_s* s);
int QSU_b_surf_n_u_knots(const B_SURFACE_s* s);
int QSU_b_surf_n_v_knots(const B_SURFACE_s* s);
// Multiplicity and value of the indexed distinct knot.
int QSU_b_surf_u_knot_mult(const B_SURFACE_s* s, int index);
int QSU_b_surf_v_knot_mult(const B_SURFACE_s* s, int index);
double QSU_b_surf_u_knot(const B_SURFACE_s* s, int index);
double QSU_b_surf_v_knot(const B_SURFACE_s* s, int index);
// The stored knot-vector kinds.
int QSU_b_surf_u_knot_type(const B_SURFACE_s* s);
int QSU_b_surf_v_knot_type(const B_SURFACE_s* s);
bool QSU_b_surf_u_closed(const B_SURFACE_s* s);
bool QSU_b_surf_v_closed(const B_SURFACE_s* s);
bool QSU_b_surf_u_periodic(const B_SURFACE_s* s);
bool QSU_b_surf_v_periodic(const B_SURFACE_s* s);
bool QSU_b_surf_rational(const B_SURFACE_s* s);
int QSU_b_surf_vertex_dim(const B_SURFACE_s* s);
// The first three values of vertex (u index, v index), divided by the
// fourth when the surface is rational.
void QSU_b_surf_vertex(vector* out, const B_SURFACE_s* s, int u_index, int v_index);
// Ends of the valid parameter ranges.
double QSU_b_surf_u_low(const B_SURFACE_s* s);
double QSU_b_surf_u_high(const B_SURFACE_s* s);
double QSU_b_surf_v_low(const B_SURFACE_s* s);
double QSU_b_surf_v_high(const B_SURFACE_s* s);
// The stored kind, unless it is 1 (unclassified) or `force` is set: then
// the kind computed afresh from the knots (returned, not stored).
int QSU_b_surf_classify_u_knots(const B_SURFACE_s* s, bool force);
int QSU_b_surf_classify_v_knots(const B_SURFACE_s* s, bool force);
// Store the byte, after rollback logging of the data node.
void QSU_b_surf_set_u_knot_type(B_SURFACE_s* s, int value);
void QSU_b_surf_set_v_knot_type(B_SURFACE_s* s, int value);
void QSU_b_surf_set_u_closed(B_SURFACE_s* s, bool value);
void QSU_b_surf_set_v_closed(B_SURFACE_s* s, bool value);

// ---------------------------------------------------------------------------
// Cached properties (qsu_b_surf_data.cpp)
// ---------------------------------------------------------------------------
// End class letters of `u_start` ... `v_end` and their `original_` and
// `extended_` copies, with their class codes: "P" periodic 0; "B" bounded
// 1; "C" closed 1; "D" degenerate (the boundary row of vertices collapses
// to a point) 3; "E" degenerate and closed 3; "I" 2; "?" to be computed 1.
// Stores into a permanent "SURFACE_DATA" are logged first.

// The surface's "SURFACE_DATA", made on first use with its defaults, the
// surface's permanence and the surface as owner (under lock 28).
SURFACE_DATA_s* QSU_b_surf_init_data(B_SURFACE_s* s);

// The class code of that end, computing and storing its letter (and the
// `original_` one while that is "?") when it is "?".
int QSU_b_surf_u_start_class(B_SURFACE_s* s);
int QSU_b_surf_u_end_class(B_SURFACE_s* s);
int QSU_b_surf_v_start_class(B_SURFACE_s* s);
int QSU_b_surf_v_end_class(B_SURFACE_s* s);

// The class code of that end of the extended surface: its `extended_`
// letter, copied from the plain end class while it is "?".
int QSU_b_surf_extended_u_start_class(B_SURFACE_s* s);
int QSU_b_surf_extended_u_end_class(B_SURFACE_s* s);
int QSU_b_surf_extended_v_start_class(B_SURFACE_s* s);
int QSU_b_surf_extended_v_end_class(B_SURFACE_s* s);

// True when that boundary row (u ends) or column (v ends) of vertices
// collapses to one point within `RES_session_linear`.
bool QSU_b_surf_u_start_degenerate(const B_SURFACE_s* s);
bool QSU_b_surf_u_end_degenerate(const B_SURFACE_s* s);
bool QSU_b_surf_v_start_degenerate(const B_SURFACE_s* s);
bool QSU_b_surf_v_end_degenerate(const B_SURFACE_s* s);

// The cached bound of the first u (v) derivative over the whole surface,
// computed on first use; `QSU_b_surf_parameter_scales` computes both.
double QSU_b_surf_u_parameter_scale(B_SURFACE_s* s);
double QSU_b_surf_v_parameter_scale(B_SURFACE_s* s);
void QSU_b_surf_parameter_scales(B_SURFACE_s* s);

// Store a recognised form: a new form node with the surface's permanence
// replaces (and frees) the one held, and its letter is set: analytic "P",
// "C", "N", "S"; swept "U", "V", "D"; spun "U", "V"; blend "V". A subtype
// letter outside the form's set becomes its default ("SWEPT_FORM" "=",
// "SWEPT_UV_FORM" "T", "SPUN_FORM" "=").
void QSU_b_surf_set_plane_form(B_SURFACE_s* s, vector pvec, vector normal);
void QSU_b_surf_set_cylinder_form(B_SURFACE_s* s, vector pvec, vector axis, double radius, char sense);
void QSU_b_surf_set_cone_form(B_SURFACE_s* s, vector pvec, vector axis, double radius, double sin_half_angle,
                              double cos_half_angle, char sense);
void QSU_b_surf_set_sphere_form(B_SURFACE_s* s, vector centre, double radius, char sense);
void QSU_b_surf_set_u_swept_form(B_SURFACE_s* s, vector sweep, char subtype);
void QSU_b_surf_set_v_swept_form(B_SURFACE_s* s, vector sweep, char subtype);
void QSU_b_surf_set_uv_swept_form(B_SURFACE_s* s, vector sweep_u, vector sweep_v, char subtype_u,
                                  char subtype_v);
void QSU_b_surf_set_u_spun_form(B_SURFACE_s* s, vector base, vector axis, char subtype);
void QSU_b_surf_set_v_spun_form(B_SURFACE_s* s, vector base, vector axis, char subtype);
void QSU_b_surf_set_pipe_form(B_SURFACE_s* s, double max_radius, double min_radius, char max_radius_bdry,
                              char min_radius_bdry);

// `degeneracy_status` "N": the surface has no degeneracies.
void QSU_b_surf_set_no_degeneracy(B_SURFACE_s* s);
// Puts a new "SU_DEGENERACY" at the head of the list; status "F".
void QSU_b_surf_add_degeneracy(B_SURFACE_s* s, vector pvec, vector normal, interval u_range, interval v_range,
                               int type);

// `BSU_G1_seams` on the surface's data with request 0 (mode 0), 1 (mode
// 1) or 2 (any other mode); results 0 to 7 pass through, any other as 8.
int QSU_b_surf_check_seams(const B_SURFACE_s* s, int mode);

// ---------------------------------------------------------------------------
// Polynomial patch cache (qsu_b_surf_data.cpp)
// ---------------------------------------------------------------------------

// Builds the surface's polynomial patch cache (`BSU_make_polynomial_patches`)
// and stores it in its "SURFACE_DATA", freeing any cache held; true when it
// was built.
bool QSU_b_surf_make_poly_data(B_SURFACE_s* s, int n_patches, int n_derivatives, bool triangular);

// Frees the polynomial patch cache, if any, and clears the pointer (under
// lock 28).
void QSU_b_surf_free_poly_data(B_SURFACE_s* s);

// Marks every cached patch empty; does nothing, and makes no data node,
// when the surface has no cache.
void QSU_b_surf_reset_poly_data(B_SURFACE_s* s);
