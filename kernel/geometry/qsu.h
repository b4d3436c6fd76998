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

// ---------------------------------------------------------------- fields
// Implicit functions and signed distances of surfaces. A field answers 0
// (value only), 1 (value and gradient) or 2 (value, gradient and the nine
// second derivatives row by row) and never more than the order asked; 3 is
// failure. Values are positive on the side of the oriented normal. `offset`
// (the null double for none) views the surface offset by that amount.

// How deep chains of offset and derived geometry are followed before an
// enquiry gives up (curves then answer status 4, fields 3).
inline constexpr int QSU_geometry_depth_limit = 64;

// Counts one level of a chain of derived geometry on the calling thread
// while it lives; `entered` is false (nothing counted) beyond the limit.
struct QSU_depth_guard {
    QSU_depth_guard();
    ~QSU_depth_guard();
    QSU_depth_guard(const QSU_depth_guard&) = delete;
    QSU_depth_guard& operator=(const QSU_depth_guard&) = delete;
    bool entered;
};

// The implicit function of the surface at p: 0 to 2 as above, 3 for a kind
// without a field. An order outside 0 to 2 reaching the fall-back on the
// distance raises a severe internal error.
int QSU_function(double* value, vector* gradient, double* second, node* surface, vector p, int order,
                 double offset);

// The signed distance of p from the surface: 0 to 2 as above, 3 for a kind
// without a field; `exact` is set to 1 for a Euclidean distance and 0 for a
// field that only has the surface as zero set and the right sign.
int QSU_distance(char* exact, double* distance, vector* gradient, double* second, node* surface, vector p,
                 int order, double offset);

// `QSU_function`'s fall-back on `QSU_distance` (sense already applied);
// raises a severe internal error for an order outside 0 to 2.
int use_distance(double* value, vector* gradient, double* second, node* surface, vector p, int order,
                 double offset);

// Interval bounds of the implicit function of a PLANE, CYLINDER or SPHERE
// over an axis box: the value, three gradient and nine second-derivative
// intervals as far as the result says; 3 for any other kind.
int QSU_box_function(interval* value, interval* gradient, interval* second, node* surface, const box& b,
                     int order);

// The closed-form fields of the elementary surfaces, for sense '+'. They
// never fail; at an axis, centre, apex or vertex they give the value only.
int QSU__plane_distance(double* value, vector* gradient, double* second, node* surface, vector p, int order);
int QSU__plane_function(double* value, vector* gradient, double* second, node* surface, vector p, int order);
int QSU__cylinder_distance(double* value, vector* gradient, double* second, node* surface, vector p, int order);
int QSU__cylinder_function(double* value, vector* gradient, double* second, node* surface, vector p, int order);
int QSU__cone_distance(double* value, vector* gradient, double* second, node* surface, vector p, int order);
int QSU__cone_function(double* value, vector* gradient, double* second, node* surface, vector p, int order);
int QSU__sphere_distance(double* value, vector* gradient, double* second, node* surface, vector p, int order);
int QSU__sphere_function(double* value, vector* gradient, double* second, node* surface, vector p, int order);
int QSU__torus_distance(double* value, vector* gradient, double* second, node* surface, vector p, int order);
int QSU__torus_function(double* value, vector* gradient, double* second, node* surface, vector p, int order);

// Interval forms of the plane, cylinder and sphere functions over a box
// (sense '+'); the sphere gives the value only for a box within tolerance
// of its centre.
int QSU__plane_box_function(interval* value, interval* gradient, interval* second, node* surface, const box& b,
                            int order);
int QSU__cylinder_box_function(interval* value, interval* gradient, interval* second, node* surface,
                               const box& b, int order);
int QSU__sphere_box_function(interval* value, interval* gradient, interval* second, node* surface,
                             const box& b, int order);

// The fields of the generated, blend and parametric kinds (not built yet:
// each raises the "not available yet" failure). `cache` is a field cache
// of the blend-boundary and silhouette fields, null for none.
int QSU__spun_surf_function(double* value, vector* gradient, double* second, node* surface, vector p, int order,
                            double offset);
int QSU__spun_surf_distance(double* value, vector* gradient, double* second, node* surface, vector p, int order,
                            double offset);
int QSU__swept_surf_function(double* value, vector* gradient, double* second, node* surface, vector p,
                             int order);
int QSU__swept_surf_distance(double* value, vector* gradient, double* second, node* surface, vector p,
                             int order);
int QSU_silh_surf_function(double* value, vector* gradient, double* second, node* surface, vector p, int order,
                           void* cache);
int QSU_silh_surf_distance(double* value, vector* gradient, double* second, node* surface, vector p, int order,
                           void* cache);
int QSU__blended_edge_function(double* value, vector* gradient, double* second, char* end_flag, node* surface,
                               vector p, int order);
int QSU__blended_edge_distance(double* value, vector* gradient, double* second, char* end_flag, node* surface,
                               vector p, int order, double offset);
int QSU_edge_boundary_function(double* value, vector* gradient, double* second, node* blend_bound, vector p,
                               int order, void* cache);
int QSU_edge_boundary_distance(double* value, vector* gradient, double* second, node* blend_bound, vector p,
                               int order, void* cache);
int QSU__parametric_function(double* value, vector* gradient, double* second, node* surface, vector p,
                             int order, double offset);
int QSU__parametric_distance(double* value, vector* gradient, double* second, node* surface, vector p,
                             int order, double offset, double u_hint, double v_hint);
