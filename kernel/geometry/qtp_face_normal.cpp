// Face normals at points: the normalised gradient of the face surface's
// implicit function, turned to the face's side.
#include "kernel/geometry/qtp.h"

#include "kernel/geometry/qsu.h"
#include "kernel/maths/res.h"

#include <cmath>

int QTP_face_normal_at_pvec(vector* normal, vector position, node* face_node)
{
    auto* face = reinterpret_cast<FACE_s*>(face_node);
    if (face->surface == nullptr) return 2;
    double value = NULL_DOUBLE;
    vector gradient{};
    const int result = QSU_function(&value, &gradient, nullptr, face->surface, position, 1, NULL_DOUBLE);
    if (result == 1) {
        const double length = std::sqrt(dot(gradient, gradient));
        if (!(length > RES_angular())) return 4;
        *normal = (face->sense == '-' ? -1.0 / length : 1.0 / length) * gradient;
        return 1;
    }
    if (result == 3) return 4;
    return std::fabs(value) <= RES_linear() ? 3 : 4;
}
