// The identity test of a transform: a transform counts as the identity when
// no point of the modelling region moves by more than `RES_linear`. Cheap
// tests on the translation, the scale and the rotation reject most moving
// transforms first; the eight corners of the size box decide the rest, since
// the largest displacement of an affine map over a box is at a corner.
#include "kernel/maths/gtr.h"

#include "kernel/maths/res.h"

#include <cmath>

namespace {

// The snapped squared length: components below the snapping threshold count
// as zero.
double snapped_length_squared(vector v)
{
    const auto snap = [](double c) { return std::fabs(c) < RES_small ? 0.0 : c; };
    const double x = snap(v.x), y = snap(v.y), z = snap(v.z);
    return x * x + y * y + z * z;
}

constexpr double half_root_three = 0.8660254037844386;

}  // namespace

bool MAT_transform_is_identity(const TRANSFORM_s* transform)
{
    const double linear_squared = RES_linear_squared();
    if (snapped_length_squared(transform->translation_vector) > linear_squared) return false;
    if ((transform->flag & GTR_general_bit) == 0) {
        const double angular = RES_angular();
        if (std::fabs(transform->scale - 1.0) * half_root_three > angular) return false;
        const double* r = transform->rotation_matrix;
        if (std::fabs(r[1]) > angular || std::fabs(r[2]) > angular || std::fabs(r[5]) > angular) return false;
    }
    const double h = 0.5 * RES_size();
    for (int corner = 0; corner < 8; ++corner) {
        const vector at{corner < 4 ? -h : h, (corner & 2) == 0 ? -h : h, (corner & 1) == 0 ? -h : h};
        vector moved = at;
        MAT_transform_point(moved, transform);
        if (snapped_length_squared(moved - at) > linear_squared) return false;
    }
    return true;
}
