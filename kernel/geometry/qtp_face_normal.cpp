// Face normals at points: not built yet; raises the kernel's "not available
// yet" failure until the module provides it.
#include "kernel/geometry/qtp.h"

#include "kernel/base/err.h"

int QTP_face_normal_at_pvec(vector* normal, vector position, node* face)
{
    ERR_not_available_yet("QTP_face_normal_at_pvec");
}

