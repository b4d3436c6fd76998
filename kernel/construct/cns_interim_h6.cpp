// Interim bodies of construction services that the vertex blend code calls
// and that are built elsewhere: each raises "not available yet".
#include "kernel/construct/cns.h"

node* CNS_blended_vertex(int*, node*, node*, node*, GDS_blend_side*, GDS_blend_side*, GDS_blend_side*, const double*,
                         int)
{
    ERR_not_available_yet("CNS_blended_vertex");
}
