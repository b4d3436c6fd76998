// COI: coincidence of points and curves with curves and surfaces.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/geometry/qtp.h"

// COI: whether a point lies on a curve (a null tolerance means `RES_linear`).
bool COI_pvec_curve(vector point, node* curve, double tolerance);

// COI: whether a point lies on a surface within a tolerance.
bool COI_pvec_surface_apprx(vector point, node* surface, double tolerance);

// QTP and COI: the tolerant bounded curve of a fin (work memory), whether it
// lies on a surface within a tolerance, and the pull of one of its ends
// (0 start, 1 end) along the curve by the vertex tolerance (true when it
// moved).
bool COI_bcurve_surface_apprx(QTP_tol_bcurve* curve, node* surface, double tolerance, int flag);

// COI: whether the point lies in the box grown by the tolerance (null:
// `RES_linear`); false for a null box (not built yet).
bool COI_pvec_in_box(vector point, const box& b, double tolerance);

// COI: true when the two surfaces are the same surface within the tolerance
// (null: `RES_linear`).
bool COI_duplicate_surface(node* first, node* second, double tolerance);

// COI: whether the point lies on the surface; the svec then holds its u
// and v.
bool COI_pvec_surface(svec* out, vector point, node* surface);

// COI: whether two surfaces coincide at `RES_linear`: 0 with the same
// orientation (the same node included), 1 with opposite orientations, 2 or
// 3 when not found to coincide.
int COI_surface_surface(node* first, node* second);
