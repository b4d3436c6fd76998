// The rigid-transform test: a transform is rigid when its classification
// bits (`TRANSFORM.flag`) hold no scale, reflection or general-affine bit
// and it carries no perspective.
#include "kernel/maths/gtr.h"

bool GTR_transform_is_rigid(const TRANSFORM_s* transform)
{
    if ((transform->flag & (4 | 8 | 16)) != 0) return false;
    const vector p = transform->perspective_vector;
    const bool perspective = p.x != NULL_DOUBLE && (p.x != 0.0 || p.y != 0.0 || p.z != 0.0);
    return !perspective;
}
