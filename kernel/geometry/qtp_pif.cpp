// Point in face: not built yet; raises the kernel's "not available yet"
// failure until the module provides it.
#include "kernel/geometry/qtp.h"

#include "kernel/base/err.h"

void QTP_point_in_face(int*, node**, svec*, int, FACE_s*, const QTP_pif_options*)
{
    ERR_not_available_yet("QTP_point_in_face");
}
