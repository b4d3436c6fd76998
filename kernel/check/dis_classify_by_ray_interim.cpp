// The point-against-faces ray classification is not built yet.
#include "kernel/check/dis.h"

#include "kernel/base/err.h"

int DIS_classify_point_by_ray(vector, FACE_s*, int, void (*)(FACE_s**, int*, int), int)
{
    ERR_not_available_yet("DIS_classify_point_by_ray");
}
