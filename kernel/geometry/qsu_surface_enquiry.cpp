// Surface enquiries that are not built yet: each raises the kernel's
// "not available yet" failure until its module provides it.
#include "kernel/geometry/qsu.h"

#include "kernel/base/err.h"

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

bool QSU_pseudo_normal(vector*, svec*) { ERR_not_available_yet("QSU_pseudo_normal"); }

bool QSU_surfaces_offset(double*, bool*, node*, node*) { ERR_not_available_yet("QSU_surfaces_offset"); }

void QSU_init_region(QSU_region*) { ERR_not_available_yet("QSU_init_region"); }
void QSU_free_region(QSU_region*) { ERR_not_available_yet("QSU_free_region"); }
int QSU_reg_discontinuities(QSU_parm_line_list*, node*, int, int, interval, interval)
{
    ERR_not_available_yet("QSU_reg_discontinuities");
}

// ---------------------------------------------------------------- normals

// ---------------------------------------------------------------- PE and patch trees

bool QSU_pe_param_props(PE_SURF_s*) { ERR_not_available_yet("QSU_pe_param_props"); }

// Services of other surface enquiries that normals rely on.
QSU_degeneracies QSU_degeneracy_list(node*) { ERR_not_available_yet("QSU_degeneracy_list"); }
void QSU_free_degeneracies(QSU_degeneracies) { ERR_not_available_yet("QSU_free_degeneracies"); }


int QSU_parametric_field(vector*, double*, svec*, vector, int) { ERR_not_available_yet("QSU_parametric_field"); }

// Services that the scales and the blend evaluation call and whose modules
// are not built yet.
int QSU_curvatures(vector*, vector*, double*, double*, svec*, bool) { ERR_not_available_yet("QSU_curvatures"); }

QSU_min_radii_t QSU_min_radii(node*, int, void*, int) { ERR_not_available_yet("QSU_min_radii"); }

int QSU__swept_surf_reg_scales(double*, double*, double*, double*, SWEPT_SURF_s*, double, double, bool)
{
    ERR_not_available_yet("QSU__swept_surf_reg_scales");
}

int QSU__spun_surf_reg_scales(double*, double*, double*, double*, SPUN_SURF_s*, double, double, bool)
{
    ERR_not_available_yet("QSU__spun_surf_reg_scales");
}

int QSU_curve_extremes_along(cvec**, int*, cvec*, cvec*, vector, int)
{
    ERR_not_available_yet("QSU_curve_extremes_along");
}
