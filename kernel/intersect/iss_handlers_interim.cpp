// Services of other parts of the surface/surface intersector that the
// frame, the gateway and the overseer call: the analytic pair handlers, the
// general method, the polyline method test, the swept and spun tangency
// step, the singular points, phases 2 and 3, the seeds' post-processing,
// the working ranges and the two-pipes road. None is built yet: each
// raises the kernel's "not available yet" failure.
#include "kernel/base/err.h"
#include "kernel/intersect/iss.h"

int ISS__two_spheres(ISS_lists*, ISS_stack*, node*, node*, int) { ERR_not_available_yet("ISS__two_spheres"); }
int ISS__surface_silhouette(ISS_lists*, ISS_stack*, node*, node*, box, int, ISS_seed*)
{
    ERR_not_available_yet("ISS__surface_silhouette");
}
int ISS__plane_swept(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__plane_swept"); }
int ISS__plane_spun(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__plane_spun"); }
int ISS__cylinder_cone(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__cylinder_cone"); }
int ISS__cylinder_torus(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__cylinder_torus"); }
int ISS__cylinder_swept(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__cylinder_swept"); }
int ISS__cylinder_spun(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__cylinder_spun"); }
int ISS__two_cones(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__two_cones"); }
int ISS__cone_sphere(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__cone_sphere"); }
int ISS__cone_torus(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__cone_torus"); }
int ISS__cone_swept(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__cone_swept"); }
int ISS__cone_spun(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__cone_spun"); }
int ISS__torus_sphere(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__torus_sphere"); }
int ISS__sphere_swept(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__sphere_swept"); }
int ISS__sphere_spun(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__sphere_spun"); }
int ISS__two_tori(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__two_tori"); }
int ISS__torus_swept(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__torus_swept"); }
int ISS__torus_spun(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__torus_spun"); }
int ISS__surface_pipe(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__surface_pipe"); }
int ISS__two_pipes(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__two_pipes"); }
int ISS__surface_blended_edge(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__surface_blended_edge"); }
int ISS__two_blended_edges(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__two_blended_edges"); }
int ISS__surface_blend_bound(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__surface_blend_bound"); }
int ISS__surface_offset(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__surface_offset"); }
int ISS__surface_pe(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__surface_pe"); }
int ISS__two_pe(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__two_pe"); }
int ISS__surface_swept(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__surface_swept"); }
int ISS__surface_spun(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__surface_spun"); }
int ISS__two_swept(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__two_swept"); }
int ISS__swept_spun(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__swept_spun"); }
int ISS__two_spun(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__two_spun"); }

bool ISS__old_method_pair(ISS_stack*, node*, node*, uvbox, uvbox) { ERR_not_available_yet("ISS__old_method_pair"); }

bool ISS1__seek_swept_spun(ISS_results*, ISS_lists*, ISS_given_data*, ISS_special_outcome*, ISS_stack*, node*, node*,
                           box, int)
{
    ERR_not_available_yet("ISS1__seek_swept_spun");
}

int ISS__process_sings(ISS_lists*, ISS_given_data*, ISS_stack*, node*, node*, box, int)
{
    ERR_not_available_yet("ISS__process_sings");
}

bool ISS__phase2(ISS_results*, ISS_supp_data*, ISS_special_outcome*, ISS_stack*, ISS_given_data*, node*, node*)
{
    ERR_not_available_yet("ISS__phase2");
}

bool ISS_phase3(ISS_results*, ISS_supp_data*, ISS_stack*, ISS_given_data*, node*, node*)
{
    ERR_not_available_yet("ISS_phase3");
}

bool ISS1__postprocess_seeds(ISS_results*, ISS_stack*, node*, ISS_seeds*)
{
    ERR_not_available_yet("ISS1__postprocess_seeds");
}


bool ISS1__given_point_kink(ISS_terminator*, ISS_supp_data*, ISS_stack*, svec*, svec*)
{
    ERR_not_available_yet("ISS1__given_point_kink");
}

