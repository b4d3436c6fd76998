// Pair handlers of surfaces made from other geometry (swept, spun, pipe,
// blended-edge, blend-bound, offset, silhouette and PE surfaces) that the
// gateway and the fall-back call. Not built yet: each raises the kernel's
// "not available yet" failure.
#include "kernel/base/err.h"
#include "kernel/intersect/iss.h"

// Stops any request that reaches one of these pair handlers by passing the handler's own name to
// ERR_not_available_yet, so the failure tells which pair was asked for. The arguments are left
// unnamed because no body reads them: the lists, the stack and both nodes are as the caller left
// them when the failure is raised. The handlers share no state and do not call one another, so
// each can be given a real body on its own.
int ISS__surface_silhouette(ISS_lists*, ISS_stack*, node*, node*, box, int, ISS_seed*)
{
    // No return statement follows, and running off the end of an int function is undefined in C++,
    // so this call must not come back. A body that replaces it has to return a value on each path.
    ERR_not_available_yet("ISS__surface_silhouette");
}
// Both surfaces arrive as plain node pointers, so the compiler cannot catch a caller that swaps
// them.
int ISS__plane_swept(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__plane_swept"); }
int ISS__plane_spun(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__plane_spun"); }
int ISS__cylinder_swept(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__cylinder_swept"); }
int ISS__cylinder_spun(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__cylinder_spun"); }
int ISS__cone_swept(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__cone_swept"); }
int ISS__cone_spun(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__cone_spun"); }
int ISS__sphere_swept(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__sphere_swept"); }
int ISS__sphere_spun(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__sphere_spun"); }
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
// Separate from ISS__surface_pe but with the same parameter types: calling one for the other still
// compiles, and only the name passed on failure tells them apart.
int ISS__pe_surface(ISS_lists*, ISS_stack*, node*, node*, box, int) { ERR_not_available_yet("ISS__pe_surface"); }
