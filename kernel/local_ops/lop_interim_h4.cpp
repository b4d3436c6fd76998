// Interim body of the curve/surface intersection method of vertex
// recomputation, which the full mode of `LOP__modify_vertex` reaches.
#include "kernel/base/err.h"
#include "kernel/local_ops/lop.h"

int find_trial_vx_geom_with_ics(replace_data*, bool*, HALFEDGE_s*, int, int, bool)
{
    ERR_not_available_yet("find_trial_vx_geom_with_ics");
}
