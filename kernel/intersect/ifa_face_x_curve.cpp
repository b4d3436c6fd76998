// IFA_FACE_X_CURVE: the entries of face/curve intersection.
#include "kernel/intersect/ifa.h"

#include "kernel/base/err.h"

IFA_result_t IFA_face_x_curve(IFA_i**, FACE_s*, const cvec*, const cvec*, int, const double*, double, HALFEDGE_s*,
                              const unsigned char*, bool, double, double)
{
    ERR_not_available_yet("IFA_face_x_curve");
}
