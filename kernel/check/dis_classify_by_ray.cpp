// The classification of a point against the faces of a component by ray is
// not built yet.
#include "kernel/check/dis.h"

#include "kernel/base/err.h"

int DIS_classify_point_by_ray(DIS_ray_verdict*, vector, FACE_s*, int, DIS_face_iterator, int)
{
    ERR_not_available_yet("DIS_classify_point_by_ray");
}
