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
// Curve trees used by marching
// ---------------------------------------------------------------------------

// For a B-curve, makes sure its "CURVE_DATA" exists and builds its
// subdivision tree ("CU_TREE") when the `tree` field is null; other node
// types are left alone. Interim body in cns_subdivision_tree.cpp until the
// subdivision trees are built.
void CNS_ensure_curve_tree(node* curve, int flag);
