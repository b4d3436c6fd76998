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
inline void QSU_classify_p_space(QSU_p_space* out, node* surface)
{
    (void)out, (void)surface;
    ERR_not_available_yet("QSU_classify_p_space");
}

// Finds (u, v) of the svec's point on its surface and stores them; 0 on
// success.
inline int QSU_parameterise_svec(svec* s)
{
    (void)s;
    ERR_not_available_yet("QSU_parameterise_svec");
}

// Evaluates the surface at (u, v) into `out`; 0 on success.
inline int QSU_svec_at_parms(svec* out, vector* derivatives, int n_u, int n_v, double u, double v, node* surface)
{
    (void)out, (void)derivatives, (void)n_u, (void)n_v, (void)u, (void)v, (void)surface;
    ERR_not_available_yet("QSU_svec_at_parms");
}

// The tangent (and, when asked, second derivative) of the intersection of
// two surfaces at a common point: 0 on success, 1 or 2 on failure.
inline int QSU_intersection_derivs(vector* tangent, vector* second, svec* first_svec, svec* second_svec,
                                   int count)
{
    (void)tangent, (void)second, (void)first_svec, (void)second_svec, (void)count;
    ERR_not_available_yet("QSU_intersection_derivs");
}

// Calls `fn` on every "BASIC_PATCH" of a patch tree.
inline void QSU_all_basic_patches_do(node* tree, int u_order, int v_order, int vertex_dimension, interval u,
                                     interval v, QSU_patch_fn fn, void* data)
{
    (void)tree, (void)u_order, (void)v_order, (void)vertex_dimension, (void)u, (void)v, (void)fn, (void)data;
    ERR_not_available_yet("QSU_all_basic_patches_do");
}

// Some valid point of the surface with its parameters: 0 when found.
inline int QSU_any_svec(svec*, node*)
{
    ERR_not_available_yet("QSU_any_svec");
}
