// CNS (boxes and subdivision trees): the cached subdivision trees of curves
// and surfaces.
//
// The subdivision tree subsystem is not built yet: each function below
// raises the kernel's "not available yet" failure until its module provides
// it.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/base/err.h"
#include "kernel/geometry/qcu.h"

// Deletes the calling thread's cached subdivision tree of the curve, if any.
void CNS_delete_curve_tree(node* curve, void* unused, int flag);

// Deletes the surface's cached subdivision tree, if any.
void CNS_delete_surface_tree(node* surface, void* unused, int flag);

// The piece of the curve inside the box that holds `from` (null: any), into
// the two cvecs: 0 a piece longer than `RES_linear`, 3 a single point,
// other values when the curve misses the box (interim body in
// cns_boxed_curve.cpp until the boxes module provides it).
int CNS_boxed_curve(cvec* start, cvec* end, node* curve, box b, const cvec* from, int flag);

// ---------------------------------------------------------------------------
// Clash tests of widened segments, hulls and Bezier nets (cns_clash.cpp).
// Clash codes: 0 the pieces come within reach of each other, 1 a clash is
// not excluded, 2 apart, 3 (patches only) they meet at one shared corner
// and lie on opposite sides of a plane through it. Tolerance `RES_linear`.
// ---------------------------------------------------------------------------

// The segments p1-p2 widened by w1 and q1-q2 widened by w2: 0, 1 or 2.
// Allocates nothing.
int CNS_segments_clash(vector p1, vector p2, double w1, vector q1, vector q2, double w2);

// The segment p1-p2 widened by w against a convex hull of any dimension:
// 0, 1 or 2 (1 for a dimension it does not know or counts its `vecs` do
// not hold).
int CNS_segment_hull_clash(vector p1, vector p2, double w, const HULL_s* hull);

// The hulls of two Bezier patches (orders and vertex dimensions given),
// refined by their corners: 0 also when two corners coincide, 3 when one
// does and the nets lie on opposite sides of a plane through it; otherwise
// the code of the hull test.
int CNS_patches_clash(BASIC_PATCH_s* first, int u_order1, int v_order1, int dim1, BASIC_PATCH_s* second,
                      int u_order2, int v_order2, int dim2);

// The hull test of two Bezier segments, their hulls made when missing.
int CNS_segments_hulls_clash(BASIC_SEGMENT_s* first, int order1, int dim1, BASIC_SEGMENT_s* second, int order2,
                             int dim2);
