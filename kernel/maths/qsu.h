// QSU (B-surface part): field accessors of a `B_SURFACE`, each reading its
// "NURBS_SURF" data through the field `nurbs`.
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
