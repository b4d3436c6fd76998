// Surface enquiries that are not built yet: each raises the kernel's
// "not available yet" failure until its module provides it.
#include "kernel/geometry/qsu.h"

#include "kernel/base/err.h"

int QSU_intersection_derivs(vector* tangent, vector* second, svec* first_svec, svec* second_svec,
                                   int count)
{
    ERR_not_available_yet("QSU_intersection_derivs");
}

void QSU_all_basic_patches_do(node* tree, int u_order, int v_order, int vertex_dimension, interval u,
                                     interval v, QSU_patch_fn fn, void* data)
{
    ERR_not_available_yet("QSU_all_basic_patches_do");
}

int QSU_any_svec(svec*, node*)
{
    ERR_not_available_yet("QSU_any_svec");
}

int QSU__spun_surf_function(double*, vector*, double*, node*, vector, int, double)
{
    ERR_not_available_yet("QSU__spun_surf_function");
}

int QSU__spun_surf_distance(double*, vector*, double*, node*, vector, int, double)
{
    ERR_not_available_yet("QSU__spun_surf_distance");
}

int QSU__swept_surf_function(double*, vector*, double*, node*, vector, int)
{
    ERR_not_available_yet("QSU__swept_surf_function");
}

int QSU__swept_surf_distance(double*, vector*, double*, node*, vector, int)
{
    ERR_not_available_yet("QSU__swept_surf_distance");
}

int QSU_silh_surf_function(double*, vector*, double*, node*, vector, int, void*)
{
    ERR_not_available_yet("QSU_silh_surf_function");
}

int QSU_silh_surf_distance(double*, vector*, double*, node*, vector, int, void*)
{
    ERR_not_available_yet("QSU_silh_surf_distance");
}

int QSU__blended_edge_function(double*, vector*, double*, char*, node*, vector, int)
{
    ERR_not_available_yet("QSU__blended_edge_function");
}

int QSU__blended_edge_distance(double*, vector*, double*, char*, node*, vector, int, double)
{
    ERR_not_available_yet("QSU__blended_edge_distance");
}

int QSU_edge_boundary_function(double*, vector*, double*, node*, vector, int, void*)
{
    ERR_not_available_yet("QSU_edge_boundary_function");
}

int QSU_edge_boundary_distance(double*, vector*, double*, node*, vector, int, void*)
{
    ERR_not_available_yet("QSU_edge_boundary_distance");
}

void QSU_parameter_scale(double*, double*, node*) { ERR_not_available_yet("QSU_parameter_scale"); }

int QSU_normal(vector*, svec*, bool) { ERR_not_available_yet("QSU_normal"); }

int QSU_blend_underlying_distance(char*, double*, vector*, double*, node*, int, vector, int, double)
{
    ERR_not_available_yet("QSU_blend_underlying_distance");
}

int QSU_parametric_field(vector*, double*, svec*, vector, int) { ERR_not_available_yet("QSU_parametric_field"); }
