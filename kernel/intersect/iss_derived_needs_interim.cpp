// Services of the special step (PE boundaries, blend helpers) that the
// derived-surface handlers call. Not built yet: each raises the kernel's
// "not available yet" failure.
#include "kernel/base/err.h"
#include "kernel/intersect/iss.h"

void ISS__test_boundaries(ISS_lists*, ISS_given_data*, vector*, ISS_stack*, node*, node*, box, int, int)
{
    ERR_not_available_yet("ISS__test_boundaries");
}
int ISS__b_edge_face_surf(ISS_lists*, ISS_stack*, node*, node*, box, int, int)
{
    ERR_not_available_yet("ISS__b_edge_face_surf");
}
int ISS__surface_b_edge_ellipse(node**, node*, node*, int, int, int)
{
    ERR_not_available_yet("ISS__surface_b_edge_ellipse");
}
int ISS_blend_bound_general(ISS_lists*, ISS_stack*, node*, node*, node*, box, int, int)
{
    ERR_not_available_yet("ISS_blend_bound_general");
}
