// QSU: surface evaluation, parameterisation and enquiries.
//
// The surface evaluation and enquiry subsystems are not built yet: each
// function below raises the kernel's "not available yet" failure until its
// module provides it.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/base/err.h"
#include "kernel/maths/vec.h"

// A point on a surface: the surface node, the point and its parameters.
struct svec {
    node* surface;
    vector pvec;
    double u;
    double v;
};

// The parameter space of a surface, per direction: the class of each end
// and the natural interval.
struct QSU_p_space {
    int u_start;
    int u_end;
    int v_start;
    int v_end;
    interval u;
    interval v;
};

// Callback of `QSU_all_basic_patches_do`, called with each "BASIC_PATCH".
using QSU_patch_fn = void (*)(BASIC_PATCH_s* patch, void* data);

// Classifies the surface's parameter space; for a B-surface this records
// the end class letters in its "SURFACE_DATA".
void QSU_classify_p_space(QSU_p_space* out, node* surface);

// Finds (u, v) of the svec's point on its surface and stores them; 0 on
// success.
int QSU_parameterise_svec(svec* s);

// Evaluates the surface at (u, v) into `out`; 0 on success.
int QSU_svec_at_parms(svec* out, vector* derivatives, int n_u, int n_v, double u, double v, node* surface);

// The tangent (and, when asked, second derivative) of the intersection of
// two surfaces at a common point: 0 on success, 1 or 2 on failure.
int QSU_intersection_derivs(vector* tangent, vector* second, svec* first_svec, svec* second_svec,
                                   int count);

// Calls `fn` on every "BASIC_PATCH" of a patch tree.
void QSU_all_basic_patches_do(node* tree, int u_order, int v_order, int vertex_dimension, interval u,
                                     interval v, QSU_patch_fn fn, void* data);

// Some valid point of the surface with its parameters: 0 when found.
int QSU_any_svec(svec*, node*);
